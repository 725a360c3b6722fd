// Type handles (webservice::FieldTypeInterface and its views) and the type
// attributes through which 4GL programs put XML, REST and JSON options on types.
//
// Design. A type handle is one pointer to the runtime's type descriptor and
// owns nothing. On top of the runtime's 32 type codes the library works with
// its own 22-value TypeInterface. Every option is an attribute {name, value}
// of the descriptor's null-terminated attribute list; names are interned
// strings, so RunnerInterface::CreateAttributes interns the vocabulary of
// TypeAttributeList.h once and every query compares names by identity. Values
// are read as text, except "nested" and "inherited", compared by identity too.
// Queries never fail: an absent list, an absent attribute or an enumeration
// value out of range give the answer for "nothing found".
#pragma once

#include "TypeAttributeList.h"
#include "myField.h"
#include "myPCode.h"
#include "myString.h"
#include "qbx_export.h"

template <class T>
class VxmBuffer;
template <class V>
class CharHash;
struct _xmlDoc;

namespace webservice {

// How a SOAP body is written: section-5 encoded or literal.
enum EncodingMode : int { Encoded = 0, Literal = 1 };

// Record forms, read from a RECORD type's attributes (7, 8 and 9 are not produced).
enum XSNodeType : int {
  XS_None = 0,
  XS_All = 1,
  XS_Choice = 2,
  XS_Sequence = 3,
  XS_NestedAll = 4,
  XS_NestedChoice = 5,
  XS_NestedSequence = 6,
  XS_SimpleContent = 10,
  XS_ComplexType = 11,
  XS_InheritedChoice = 12,
  XS_W3CEndpointReference = 13
};

// Index of each interned attribute name, in interning order.
enum TypeAttributeId : int {
#define QBX_TA_ENUM(name) TA_##name,
  QBX_TYPE_ATTRIBUTES(QBX_TA_ENUM)
#undef QBX_TA_ENUM
  TA_Count
};
static_assert(TA_Count == 117, "the type-attribute vocabulary has 117 names");

class ArrayInterface;
class DictionaryInterface;
class MemberInterface;

using Member = FieldMember;

class QBX_API FieldTypeInterface {
 public:
  enum TypeInterface : int {
    TYPE_NONE = 0,
    TYPE_SMALLINT = 1,
    TYPE_INTEGER = 2,
    TYPE_SMALLFLOAT = 3,
    TYPE_FLOAT = 4,
    TYPE_DECIMAL = 5,
    TYPE_MONEY = 6,
    TYPE_DATE = 7,
    TYPE_DATETIME = 8,
    TYPE_INTERVAL = 9,
    TYPE_CHAR = 10,
    TYPE_VARCHAR = 11,
    TYPE_STRING = 12,
    TYPE_TEXT = 13,
    TYPE_BYTE = 14,
    TYPE_BOOLEAN = 15,
    TYPE_TINYINT = 16,
    TYPE_BIGINT = 17,
    TYPE_RECORD = 18,
    TYPE_DYNAMIC_ARRAY = 19,
    TYPE_STATIC_ARRAY = 20,
    TYPE_OBJECT = 21,
    TYPE_DICTIONARY = 22
  };
  enum XMLAttribute : int {
    XML_None = 0,
    XML_Optional = 1,
    XML_List = 2,
    XML_Selector = 3,
    XML_AnyAttribute = 4,
    XML_Nillable = 5,
    XML_ElementNillable = 6
  };
  enum XMLNamedAttribute : int {
    XML_Name = 0,
    XML_Namespace = 1,
    XML_Type = 2,
    XML_TypeNamespace = 3,
    XS_TypeName = 4,
    XS_TypeNamespace = 5,
    XML_ElementNamespace = 6,
    XML_AttributeNamespace = 7,
    XML_OptimizedContent = 8
  };
  enum XSFacetAttribute : int {
    XSD_Length = 0,
    XSD_MinLength = 1,
    XSD_MaxLength = 2,
    XSD_MinInclusive = 3,
    XSD_MaxInclusive = 4,
    XSD_MinExclusive = 5,
    XSD_MaxExclusive = 6,
    XSD_TotalDigits = 7,
    XSD_FractionDigits = 8,
    XSD_Pattern = 9,
    XSD_WhiteSpace = 10,
    XSD_Enumeration = 11
  };
  enum XMLNodeType : int { Node_Attribute = 0, Node_Base = 1, Node_Element = 2, Node_Any = 3, Node_AnyAttribute = 4 };
  enum WSParamAttribute : int {
    WS_Param = 0,
    WS_Query = 1,
    WS_Header = 2,
    WS_Cookie = 3,
    WS_Optional = 4,
    WS_Context = 5,
    WS_Info = 6
  };
  enum WSNamedParamAttribute : int {
    WS_Media = 0,
    WS_Name = 1,
    WS_Error = 2,
    WS_Scope = 3,
    WS_Description = 4,
    JSON_Name = 5,
    JSON_Null = 6,
    WS_Version = 7,
    WS_VersionMode = 8,
    WS_Attachment = 9
  };
  enum JSONSchemaAttribute : int { JSON_SchemaOneOf = 0, JSON_SchemaSelector = 1 };
  // 1 none, 2 .. 47 the XML Schema built-in types in the order of TypeAttributeList.h.
  enum XSDAttribute : int { XSD_None = 1, XSD_First = 2, XSD_Last = 47 };

  static FieldTypeInterface Null;

  explicit FieldTypeInterface(FieldType* type = nullptr) : type_(type) {}

  bool operator==(const FieldTypeInterface& o) const { return type_ == o.type_; }
  bool operator!=(const FieldTypeInterface& o) const { return type_ != o.type_; }
  FieldType* getFieldType() const { return type_; }

  // Descriptor fields.
  TypeInterface getType() const;
  static int toRunnerType(TypeInterface type);
  bool isSimpleType() const;
  const char* getName() const;
  FieldTypeInterface getCloneOf() const;
  int getDimension() const;
  int getEncoded() const;
  int getSize() const;  // storage size in bytes
  // CHAR, VARCHAR: the declared length, as clients are told it (the storage
  // holds QBX_LOGICAL_CHARS bytes per character under character semantics).
  int getCharLength() const;
  int getDecimalTotalPrecision() const;
  int getDecimalFractionPrecision() const;
  int getDatetimeStart() const;
  int getDatetimeEnd() const;
  ArrayInterface getArrayInterface() const;
  DictionaryInterface getDictInterface() const;
  MemberInterface getMemberInterface() const;

  // Attributes.
  bool hasAttribute(XMLAttribute attribute) const;
  XMLAttribute getNillableOrOptionalAttribute(bool nillableByDefault) const;
  bool hasNamedAttribute(XMLNamedAttribute attribute) const;
  const char* getXMLNamedAttribute(XMLNamedAttribute attribute, const char* defaultValue) const;
  bool hasSwaRefAttribute() const;
  bool isList() const;
  bool isNested() const;
  XSDAttribute getXSDAttribute() const;
  XMLNodeType getXMLNodeTypeAttribute(EncodingMode mode) const;
  XSNodeType getXSNodeTypeAttribute(EncodingMode mode) const;
  bool hasFacetAttributes() const;
  const char* getXSFacetAttribute(XSFacetAttribute facet, const char* defaultValue) const;
  bool hasWSParamAttribute(WSParamAttribute attribute) const;
  const char* getWSNamedParamAttribute(WSNamedParamAttribute attribute) const;
  bool hasJSONSchemaAttribute(JSONSchemaAttribute attribute) const;

  // Default media of REST operations: "json", "xml" or "both".
  static bool setWSDefaultMedia(const char* keyword);
  static const char* getWSDefaultMedia();
  const char* getWSDefaultConsumeMedia() const;
  const char* getWSDefaultProduceMedia() const;

  // The first attribute of the list with that interned name, or null.
  const QbxAttribute* findAttribute(TypeAttributeId id) const;

 private:
  FieldType* type_;
};

class QBX_API ArrayInterface {
 public:
  static ArrayInterface Null;
  explicit ArrayInterface(FieldType* type = nullptr) : type_(type) {}
  bool operator==(const ArrayInterface& o) const { return type_ == o.type_; }
  bool operator!=(const ArrayInterface& o) const { return type_ != o.type_; }

  bool isDynamic() const;
  int getDimension() const;
  FieldTypeInterface getTypeInterface() const;
  FieldTypeInterface getTypeInterfaceWithDim() const;
  int getNbElements(int dim) const;

 private:
  FieldType* type_;
};

class QBX_API DictionaryInterface {
 public:
  static DictionaryInterface Null;
  explicit DictionaryInterface(FieldType* type = nullptr) : type_(type) {}
  bool operator==(const DictionaryInterface& o) const { return type_ == o.type_; }
  bool operator!=(const DictionaryInterface& o) const { return type_ != o.type_; }

  FieldTypeInterface getTypeInterface() const;

 private:
  FieldType* type_;
};

// Rows of a member table (a RECORD's members, a function's locals); the
// caller keeps the index below the owner's count.
class QBX_API MemberInterface {
 public:
  static MemberInterface Null;
  explicit MemberInterface(Member* members = nullptr) : members_(members) {}
  MemberInterface(const MemberInterface&) = default;
  MemberInterface& operator=(const MemberInterface&) = default;
  virtual ~MemberInterface();
  bool operator==(const MemberInterface& o) const { return members_ == o.members_; }
  bool operator!=(const MemberInterface& o) const { return members_ != o.members_; }

  FieldTypeInterface getTypeInterface(int i) const;
  const char* getName(int i) const;

 private:
  Member* members_;
};

class FieldInterface;
class FunctionInterface;

// The runtime bridge: start and stop of the binding (the attribute
// vocabulary and the range statics of FieldInterface) and everything else the
// engines and codecs need from the running program (RunnerInterface.cpp).
class QBX_API RunnerInterface {
 public:
  static void CreateAttributes();
  static void ReleaseAttributes();
  static void CreateGlobalFields();
  static void ReleaseGlobalFields();

  // The interned name of an attribute (null before CreateAttributes).
  static MyString* AttributeName(TypeAttributeId id);

  // Calls by name with the arguments already stacked.
  static int CallQbx(const char* name, int nargs);
  // -1 when the function is missing or takes another number of parameters.
  static int CallUsrFunction(const char* name, int nargs);
  // Forgets the function CallUsrFunction found last; called whenever the
  // program's modules are reset, as the record may be gone.
  static void ResetFunctionCache();
  static void PrintErrMsg(int number, const char* text);

  // Profile entries.
  static const char* GetResource(const char* key);
  static const char** GetFirstResource();
  static const char** GetNextResource(const char** slot);

  // True when the program was interrupted or asked to quit, or a signal
  // asked it to end.
  static bool CheckIntOrQuitFlag();
  // 0, 1 once a signal asked the program to end, 2 once that end runs.
  static int SignalEndsProgram();
  static bool TerminateFunctionDue();
  // The same as the transport's interruption callback (1 or 0).
  static int InterruptCheck() { return CheckIntOrQuitFlag() ? 1 : 0; }

  // REST API versions.
  static bool CheckUrlVersion(VxmBuffer<char>& path, const char* version);
  static bool CheckVersion(const FunctionInterface& function, const char* version);
  static void CollectVersions(Module* module, CharHash<const char*>& names);
  // The "wsversion" of the module's first public variable whose type has
  // one, mode its "wsversionmode"; null (mode untouched) when none has.
  static const char* GetVersionParameters(Module* module, const char*& mode);

  // Runs a handler that takes and returns an xml.DomDocument object; the
  // result is the returned object's document (the object owns it), null when
  // the handler does not return exactly one such object. A Null handler gives
  // the document back unchanged; a document object that cannot be made gives
  // null without running the handler.
  static _xmlDoc* ExecuteXMLDocCallback(const FunctionInterface& handler, _xmlDoc* document);
  // The same for a handler taking two texts (NULL for a null pointer).
  static _xmlDoc* ExecuteMetadataCallback(const FunctionInterface& handler, const char* first, const char* second);

  // NULL tests and resets over whole values.
  static void ResetField(FieldInterface value);
  static void SetDynamicArrayLengthToZero(FieldInterface value);
  static bool IsNull(const FieldInterface& value);
  static bool HasFieldTypeXOP(const FieldTypeInterface& type, bool optimized);

  // DATETIME values between UTC and the C library's local time, in place:
  // the standard offset of the zone, one hour more in summer time. True when
  // a DATETIME value was changed.
  static bool ConvertGMT0ToLocale(FieldInterface value);
  static bool ConvertUTCToLocale(FieldInterface value);
  static bool ConvertLocaleToUTC(FieldInterface value);
  // The C library's local time zone as a zone text: sign, hours, ":", minutes.
  static const char* ComputeLocaleTimeZone(FieldInterface value);
  // Turns a local DATETIME in the zone (the local one when null or empty)
  // into UTC; false when the zone text is not "+hh[:mm]" or "-hh[:mm]" (at
  // most 23 characters) or the value is no DATETIME.
  static bool ConvertLocaleToGMT0(FieldInterface value, const char* zone);
};

}  // namespace webservice
