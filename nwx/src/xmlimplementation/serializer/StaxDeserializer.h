// StAX deserializer (webservice::StaxDeserializer): reads one 4GL variable
// from the current position of a StAX reader, following the XML mapping
// attributes of the variable's type; the reading counterpart of the StAX
// serializer. Request bodies of web services reach it: it parses untrusted
// input.
//
// Design. The one instance of the process is bound by each caller to its
// own reader, string cache and attachment table (init), then reads one
// variable per deserialize call. A private dispatch by type sends each value
// to the reader of its kind: scalars and objects here, records in
// StaxDeserializerRecord.cpp, wrapped arrays, lists and attribute wildcards
// in StaxDeserializerArray.cpp. Every reader returns -1 on failure (its text
// kept for getLastErrorDescription), 0 when it read nothing, 1 when it read.
//
// All readers keep one positioning contract: an element-form variable is
// read from the START_ELEMENT the reader stands on; after 1 the reader
// stands on the first tag after the element; after 0 it has, as a rule, not
// moved; attribute forms never move it. Every move goes through next,
// nextTag or nextSibling, which count the moves, so a reader of a run of
// elements can tell an item that consumed nothing and stop instead of
// looping. Names and namespaces become 4GL strings through the caller's
// cache (a name repeats, so it is converted once) and are compared byte for
// byte; value texts are converted directly, so distinct values do not fill
// the cache. The items of one array are limited by the
// settings object's maxDeserializedItems.
#pragma once

#include <string>

#include "CoreInterface.h"
#include "FieldTypeInfo.h"
#include "QbxXmlStaxReader.h"
#include "StaxStackTrace.h"
#include "TypeInterface.h"
#include "XMLImplementation.h"
#include "qbx_export.h"

struct MyString;

namespace webservice {

// A member or element of the value being read, kept in the reading
// function's frame: no handle object is made and freed per value.
struct MemberView {
  MemberView(const FieldInterface& record, int i) : v(record.recordMemberIn(i, storage)) {}
  MemberView(const MemberView&) = delete;
  MemberView& operator=(const MemberView&) = delete;
  Field storage;  // before v, which points into it
  FieldInterface v;
};

struct ElementView {
  ElementView(const FieldInterface& array, int i) : v(array.arrayElementIn(i, storage)) {}
  ElementView(const ElementView&) = delete;
  ElementView& operator=(const ElementView&) = delete;
  Field storage;
  FieldInterface v;
};

class QBXDictionnary;
class XSDDeserializer;

class QBX_API StaxDeserializer : private StaxStackTrace {
 public:
  explicit StaxDeserializer(XMLImplementation* implementation);
  ~StaxDeserializer() override;

  // Binds the deserializer to a reader; the last error text stays.
  StaxDeserializer* init(XOPInterface* xop, QbxXmlStaxReader* reader, QBXDictionnary* dictionary);
  // Reads the value from the element the reader stands on: -1 failure, 0
  // nothing read, 1 read.
  int deserialize(const FieldInterface& value, const char* name, const char* ns, WSStyle style);
  const char* getLastErrorDescription() const override;

 private:
  using Type = FieldTypeInterface;
  using Value = FieldInterface;

  int deserialize(const Type& type, Value value, const char* name, const char* ns, bool nillableDefault);
  int deserializePrimitive(const Type& type, Value value, const char* name, const char* ns, bool nillableDefault);
  int deserializeObject(const Type& type, Value value, const char* name, const char* ns, bool nillableDefault);
  int deserializeArray(const Type& type, Value value, const char* name, const char* ns, bool nillableDefault);
  int deserializeList(const Type& type, Value value, const char* name, const char* ns, bool nillableDefault);
  int deserializeAnyAttribute(const Type& type, Value value, const char* name, const char* ns, bool nillableDefault);
  int deserializeRecord(const Type& type, Value value, const char* name, const char* ns, bool nillableDefault);
  int deserializeSequence(const Type& type, Value value, const char* name, const char* ns, bool nillableDefault,
                          bool complexType);
  int deserializeAll(const Type& type, Value value, const char* name, const char* ns, bool nillableDefault);
  int deserializeChoice(const Type& type, Value value, const char* name, const char* ns, bool nillableDefault);
  int deserializeSimpleContent(const Type& type, Value value, const char* name, const char* ns,
                               bool nillableDefault);
  int deserializeInheritedChoice(const Type& type, Value value, const char* name, const char* ns,
                                 bool nillableDefault);
  int deserializeNestedSequence(const Type& type, Value value, const char* name, const char* ns,
                                bool nillableDefault);
  int deserializeNestedChoice(const Type& type, Value value, const char* name, const char* ns,
                              bool nillableDefault);
  int deserializeNestedAll(const Type& type, Value value, const char* name, const char* ns, bool nillableDefault);
  bool checkRecord(const Type& type, unsigned int first, const char* ns);
  bool checkList(const Type& type, const char* name, const char* ns);

  // Scalar forms.
  int scalarElement(const Type& type, Value& value, const char* name, const char* ns, bool nillableDefault);
  int scalarAttribute(const Type& type, Value& value, const char* name, const char* ns);
  int baseText(const Type& type, Value& value, const char* name);

  // Shared steps of the element forms.
  int absentElement(const Type& type, Value& value, const char* name, const char* ns);
  int buildXSITypeQName();
  int xsiTypeTest(const Type& type, const char* name, const char* message, bool scalar,
                  const char* kind = nullptr);
  int nilState();
  int nilTest(const Type& type, Value& value, bool nillableDefault, const char* name, const char* message,
              const char* kind = nullptr);
  bool sameName(const unsigned char* text, const char* want);
  bool elementMatches(const char* name, const char* ns);
  bool inheritedChoiceMatches(const Type& member, bool resolved);
  // Record openings: the shared steps, the empty test and the attribute
  // members; the count of attributes no member took.
  int openRecord(const Type& type, Value& value, const char* name, const char* ns, bool nillableDefault,
                 const char* kind, bool& empty);
  int readAttributeMember(const Type& type, Value& value, int i, const char* attributeNs, bool simpleContent,
                          int& unmatched);
  int unmatchedAttributes();
  int endElementForm(const char* name, bool stepPast);
  int readMember(const Type& type, Value& value, int i, const char* name, const char* ns, bool nillableDefault);
  // Whether an array or list may create item p (a DYNAMIC ARRAY stops at
  // the settings object's limit); -1 with the kind's message when not.
  int checkGrowth(bool dynamic, int p, const char* kind, const char* name);
  void setSelector(const Type& type, Value& value, int selector, int position);

  // Reader moves (counted) and queries.
  int event();
  int next();
  int nextTag();
  int nextSibling();
  bool isEmpty();
  bool refusedForEntity(const char* name);
  MyString* lookup(const unsigned char* text);
  // The resolved XML mapping of a type, made once per public call; the
  // last one is kept at hand, as one function asks several questions of
  // the same type in a row.
  const FieldTypeInfo& ti(const Type& type) {
    if (type.getFieldType() != _lastType) {
      _lastInfo = &_types.get(type);
      _lastType = type.getFieldType();
    }
    return *_lastInfo;
  }

  int setErrorMsg(const char* text);
  int setErrorMsg(const char* format, const char* a);
  int setErrorMsg(const char* format, const char* a, const char* b);

  XMLImplementation* _implementation;
  XSDDeserializer* _xsdDeserializer;
  std::string _errorMessage;
  QBXDictionnary* _dictionary = nullptr;
  QbxXmlStaxReader* _reader = nullptr;
  MyString* _xsiTypeName = nullptr;
  MyString* _xsiTypeNamespace = nullptr;
  WSStyle _style = Document;
  int _depth = 0;
  unsigned int _attributeIndex = 0;
  Type _currentRecordType;
  XOPInterface* _xop = nullptr;
  // Reader moves made since the object was built: a group item that
  // returns without a move has consumed nothing.
  unsigned long _moves = 0;
  // Resolved types of the current public call (emptied when the outermost
  // call ends: types do not outlive a program).
  FieldTypeInfoCache _types;
  FieldType* _lastType = nullptr;
  const FieldTypeInfo* _lastInfo = nullptr;
  int _calls = 0;
  // The conversion area of value texts (malloc'd, grown as needed).
  char* _text = nullptr;
  size_t _textCapacity = 0;
};

}  // namespace webservice
