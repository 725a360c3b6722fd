// StAX serializer (webservice::StaxSerializer): writes one 4GL variable as
// one XML element, with its attributes and descendants, through a StAX
// writer, following the XML mapping attributes of the variable's type.
//
// Design. The one instance of the process is bound by each caller to its
// own writer, string cache and attachment table (init), then writes one
// variable per serialize call. A private dispatch by type code sends each
// value to the writer of its kind (scalar, object, wrapped array, list,
// attribute wildcard, and the record forms of StaxSerializerRecord.cpp);
// every writer returns -1 on failure (its text kept for
// getLastErrorDescription), 0 when it wrote nothing, 1 when it wrote. Names
// and namespaces go to the writer through the caller's string cache, so a
// repeated name is converted once. Generated prefixes ("vxm%i"), the object
// being written and the error text are state of the serializer, not of the
// process, and every formatted text is bounded.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CoreInterface.h"
#include "FieldTypeInfo.h"
#include "QbxXmlStaxWriter.h"
#include "StaxStackTrace.h"
#include "TypeInterface.h"
#include "XMLImplementation.h"
#include "qbx_export.h"

namespace webservice {

class WSSessionReference;
class XMLDictionnary;
class XSDSerializer;

class QBX_API StaxSerializer : private StaxStackTrace {
 public:
  explicit StaxSerializer(XMLImplementation* implementation);
  ~StaxSerializer() override;

  // Binds the serializer to a target; wsaToAddress (UTF-8) is the address
  // of endpoint references without one; prefixes count from firstPrefix.
  void init(XOPInterface* xop, QbxXmlStaxWriter* writer, XMLDictionnary* dictionary, const char* wsaToAddress,
            unsigned int firstPrefix);
  // Writes the value as one element: -1 failure, 0 nothing written, 1 written.
  int serialize(const FieldInterface& value, const char* name, const char* ns, WSStyle style);
  // The session whose endpoint references are written with sealed reference
  // parameters (webservice/WSSessionReference.h); null for none. init
  // clears it: only the SOAP engine that sets it after init writes sealed.
  void setSessionReference(const WSSessionReference* session) { _session = session; }
  const char* getLastErrorDescription() const override;

 private:
  // A type as resolved once per call (FieldTypeInfo.h).
  using Type = FieldTypeInfo;
  using Value = FieldInterface;

  int serialize(const Type& type, const Value& value, const char* name, const char* ns, bool nillableDefault);
  int serializePrimitive(const Type& type, const Value& value, const char* name, const char* ns, bool nillableDefault);
  int serializeObject(const Type& type, const Value& value, const char* name, const char* ns, bool nillableDefault);
  int serializeList(const Type& type, const Value& value, const char* name, const char* ns, bool nillableDefault);
  int serializeArray(const Type& type, const Value& value, const char* name, const char* ns, bool nillableDefault);
  int serializeAnyAttribute(const Type& type, const Value& value, const char* name, const char* ns, bool);
  int serializeRecord(const Type& type, const Value& value, const char* name, const char* ns, bool nillableDefault);
  int serializeSequenceOrAll(const Type& type, const Value& value, const char* name, const char* ns, bool nested,
                             bool nillableDefault);
  int serializeChoice(const Type& type, const Value& value, const char* name, const char* ns, bool nested,
                      bool nillableDefault);
  int serializeInheritedChoice(const Type& type, const Value& value, const char* name, const char* ns,
                               bool nillableDefault);
  int serializeComplexType(const Type& type, const Value& value, const char* name, const char* ns,
                           bool nillableDefault);
  int serializeW3CEndpointReference(const Type& type, const Value& value, const char* name, const char* ns, bool);
  int writeSealedReferenceParameters(const Value& params);

  // Shared steps.
  int openElement(const char* name, const char* ns, bool empty);
  int writeNil(const Type& type, const char* name, const char* ns);
  int nullRule(const Type& type, bool nillableDefault, const char* name, const char* ns, const char* message);
  int setXSIType(const Type& type);
  int writeXSIType(const char* typeName, const char* typeNs);
  int declareMissing(const char* ns);
  int bindMissing(const char* ns);
  int memberPass1(const Type& type, const Value& value, int i, const char* attributeNs);
  int scalarText(const Type& type, const Value& value, bool viaXOP, std::string& text, const char* convMsg,
                 const char* charsetMsg, const char* facetMsg, const char* name);
  int selectorValue(const Type& memberType, const Value& member, int count, int own, const char* kind,
                    const char* name);
  const xmlChar* getNextPrefix();
  // A name or namespace in the dictionary: X for texts that stay in place
  // for the whole call (type attributes, member names, the call's arguments,
  // literals), remembered by address until the call ends; lookupText for
  // any other text (values, formatted prefixes).
  const xmlChar* X(const char* text);
  const xmlChar* lookupText(const char* text);
  void forgetNames();
  static int computeListDynamicSize(const Value& value);
  static int computeListStaticSize(const Value& value);
  int writerError();
  int setErrorMsg(const char* text);
  int setErrorMsg(const char* format, const char* a);
  int setErrorMsg(const char* format, const char* a, const char* b);
  static int writeObjectXSIType(QbxXmlStaxWriter* writer, void* self);

  XMLImplementation* _implementation;
  XSDSerializer* _xsdSerializer;
  std::string _errorMessage;
  XMLDictionnary* _dictionary = nullptr;
  int _prefixCounter = 1;
  QbxXmlStaxWriter* _writer = nullptr;
  bool _xsdNamespacesBound = false;
  bool _savedSmartEnding = false;
  WSStyle _style = Document;
  int _depth = 0;
  std::string _wsaToAddress;
  bool _hasWsaToAddress = false;
  XOPInterface* _xop = nullptr;
  const WSSessionReference* _session = nullptr;
  // The last generated prefix, and the type of the object being written
  // (read by the object callback): per serializer, not per process.
  char _prefix[24] = {0};
  const Type* _objectType = nullptr;
  bool _callbackFailed = false;
  // The types of the value being written, resolved once for the call.
  FieldTypeInfoCache _types;
  std::vector<std::pair<const char*, const xmlChar*>> _names = decltype(_names)(64);
  size_t _namesUsed = 0;
  std::string _scalarText;
  // The UTF-8 form of the value's text, the area kept from value to value.
  xmlChar* _utf8 = nullptr;
  size_t _utf8Capacity = 0;
};

}  // namespace webservice
