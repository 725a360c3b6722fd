// Type handles and type attributes: the library's type codes, the descriptor
// fields and every attribute query (see TypeInterface.h for the design).
#include "TypeInterface.h"

#include <strings.h>

#include <cstring>

#include "myLog.h"

namespace webservice {

namespace {

// Interned attribute names, by TypeAttributeId; null outside
// CreateAttributes .. ReleaseAttributes.
MyString* g_names[TA_Count];

// Stringizes the same X-macro list that defines the TA_ enumerators, so an id indexes its own text
// here and its interned string in g_names.
const char* const kNameTexts[TA_Count] = {
#define QBX_TA_TEXT(name) #name,
    QBX_TYPE_ATTRIBUTES(QBX_TA_TEXT)
#undef QBX_TA_TEXT
};

// Runtime code of each library type (index: library type - 1).
const int kRunnerType[22] = {T_short, T_int,   T_float,   T_double,  T_decimal, T_money,   T_Date,  T_Datetime,
                             T_Interval, T_Char, T_Varchar, T_String, T_Text,   T_Byte,    T_boolean, T_tinyint,
                             T_bigint, T_Struct, T_DArray, T_Array,  T_ObjectP, T_Dictionary};

// Library type of each runtime code 0 .. 28; the codes above read as 0.
const int kLibraryType[29] = {12, 10, 10, 10, 8, 9, 14, 11, 13, 1, 2, 7, 3, 4, 5, 6, 18, 19, 21, 0, 0, 0, 0, 0, 20,
                              15, 16, 17, 22};

// Slot 0 stands for "no attribute" and holds TA_Count, which is one past the end of g_names. It
// must not reach find(), so hasAttribute rejects values below 1 before it indexes.
const TypeAttributeId kXMLAttribute[7] = {TA_Count, TA_xmloptional, TA_xmllist, TA_xmlselector,
                                          TA_xmlanyattribute, TA_xmlnillable, TA_xmlelementnillable};
const TypeAttributeId kNamed[9] = {TA_xmlname,         TA_xmlnamespace,         TA_xmltype,
                                   TA_xmltypenamespace, TA_xstypename,           TA_xstypenamespace,
                                   TA_xmlelementnamespace, TA_xmlattributenamespace, TA_xmloptimizedcontent};
const TypeAttributeId kFacet[12] = {TA_xsdlength,       TA_xsdminlength,      TA_xsdmaxlength,  TA_xsdmininclusive,
                                    TA_xsdmaxinclusive, TA_xsdminexclusive,   TA_xsdmaxexclusive, TA_xsdtotaldigits,
                                    TA_xsdfractiondigits, TA_xsdpattern,      TA_xsdwhitespace, TA_xsdenumeration};
// These enumerators do not follow the vocabulary order (wsoptional comes much later there), so an
// explicit table is needed instead of adding an offset as getXSDAttribute does.
const TypeAttributeId kWSParam[7] = {TA_wsparam,    TA_wsquery,   TA_wsheader, TA_wscookie,
                                     TA_wsoptional, TA_wscontext, TA_wsinfo};
const TypeAttributeId kWSNamedParam[10] = {TA_wsmedia,     TA_wsname,    TA_wserror,   TA_wsscope,
                                           TA_wsdescription, TA_json_name, TA_json_null, TA_wsversion,
                                           TA_wsversionmode, TA_wsattachment};
const TypeAttributeId kJSONSchema[2] = {TA_jsonschemaoneof, TA_jsonschemaselector};

// Holds as long as the XSD names stay one unbroken run in the vocabulary; getXSDAttribute turns
// positions in that run straight into enumerators.
constexpr int kXSDCount = TA_xsdunsignedshort - TA_xsdanysimpletype + 1;
static_assert(kXSDCount == 46, "XSDAttribute 2 .. 47 are the first 46 names");

// Default media of REST operations.
const char kJson[] = "application/json";
const char kXml[] = "application/xml";
const char kBoth[] = "application/json,application/xml";
const char* g_defaultMedia = kJson;

// Compares addresses, not text, so it relies on equal names being the same interned MyString. The
// test of g_names[id] keeps a null name from matching before CreateAttributes has run.
inline bool is(const QbxAttribute* a, TypeAttributeId id) { return g_names[id] && a->name == g_names[id]; }
inline bool valueIs(const QbxAttribute* a, TypeAttributeId id) { return g_names[id] && a->value == g_names[id]; }
inline bool hasValue(const QbxAttribute* a) { return a->value && a->value->len > 0; }
inline const char* valueText(const QbxAttribute* a) { return a->value ? a->value->chars : ""; }

// Accepts a null type and a type without attributes, so callers may pass cloneOf unchecked. The id
// is not checked here and must be below TA_Count. With duplicates, the first entry in the list
// wins.
const QbxAttribute* find(const FieldType* t, TypeAttributeId id) {
  if (!t || !t->ftAttr || !g_names[id]) return nullptr;
  for (QbxAttribute** p = t->ftAttr; *p; p++)
    if ((*p)->name == g_names[id]) return *p;
  return nullptr;
}

inline bool isArrayCode(uint32_t code) { return code == T_DArray || code == T_Array; }

}  // namespace

FieldTypeInterface FieldTypeInterface::Null;
ArrayInterface ArrayInterface::Null;
DictionaryInterface DictionaryInterface::Null;
MemberInterface MemberInterface::Null;

// ---------------------------------------------------------------------------
// Descriptor fields

FieldTypeInterface::TypeInterface FieldTypeInterface::getType() const {
  // Read as unsigned, a negative code turns into a large number and fails the same single range
  // test as one that is too high; both give 0.
  uint32_t code = type_->ftType;
  return static_cast<TypeInterface>(code < 29 ? kLibraryType[code] : 0);
}

// Not an exact inverse of getType(): runtime codes 1, 2 and 3 all read as library type 10, and 10
// comes back as T_Char. An unknown type gives -1.
int FieldTypeInterface::toRunnerType(TypeInterface type) {
  return (type >= 1 && type <= 22) ? kRunnerType[type - 1] : -1;
}

// Rules out records and arrays, nothing else; objects and dictionaries count as simple here.
bool FieldTypeInterface::isSimpleType() const {
  uint32_t code = type_->ftType;
  return code != T_Struct && code != T_DArray && code != T_Array;
}

const char* FieldTypeInterface::getName() const { return type_->name; }

FieldTypeInterface FieldTypeInterface::getCloneOf() const { return FieldTypeInterface(type_->cloneOf); }

// ftDim changes meaning with the type: member count for a record, element count for an array,
// packed qualifier for decimals and datetimes. The getters do not check the type, so the caller
// must know it first.
int FieldTypeInterface::getDimension() const { return type_->ftDim; }
int FieldTypeInterface::getEncoded() const { return type_->ftDim; }
int FieldTypeInterface::getSize() const { return type_->ftSize; }
int FieldTypeInterface::getCharLength() const { return fieldtypeCharLength(type_); }
// The qualifier packs total digits in bits 8 to 15 and the scale in bits 0 to 7. For example, 2562
// (10 * 256 + 2) means 10 digits, 2 of them decimals.
int FieldTypeInterface::getDecimalTotalPrecision() const { return (type_->ftDim >> 8) & 0xff; }

int FieldTypeInterface::getDecimalFractionPrecision() const {
  int scale = type_->ftDim & 0xff;
  // A scale byte of 255 means no fixed number of decimals and is reported as -1, so callers must
  // not use the result as a digit count without testing it.
  return scale == 255 ? -1 : scale;
}

// The start unit sits in bits 4 to 7 and the end unit in bits 0 to 3: a qualifier of 74 (4 * 16 +
// 10) starts at unit 4 and ends at unit 10.
int FieldTypeInterface::getDatetimeStart() const { return (type_->ftDim >> 4) & 0xf; }
int FieldTypeInterface::getDatetimeEnd() const { return type_->ftDim & 0xf; }

ArrayInterface FieldTypeInterface::getArrayInterface() const { return ArrayInterface(type_); }
DictionaryInterface FieldTypeInterface::getDictInterface() const { return DictionaryInterface(type_); }
// Meant for record types. The view gets the member list without its length; the number of members
// stays in ftDim.
MemberInterface FieldTypeInterface::getMemberInterface() const { return MemberInterface(type_->ftMemberList); }

// ---------------------------------------------------------------------------
// Attributes

const QbxAttribute* FieldTypeInterface::findAttribute(TypeAttributeId id) const {
  return id >= 0 && id < TA_Count ? find(type_, id) : nullptr;
}

bool FieldTypeInterface::hasAttribute(XMLAttribute attribute) const {
  if (attribute < 1 || attribute > 6) return false;
  // These two have a meaning on arrays alone, so on other types they are reported as absent even
  // if written. isList() makes no such check.
  if ((attribute == XML_List || attribute == XML_AnyAttribute) && !isArrayCode(type_->ftType)) return false;
  return find(type_, kXMLAttribute[attribute]) != nullptr;
}

// xmloptional alone gives optional, xmlnillable alone nillable; together the
// nillable wins only when it carries a value (whatever its text).
FieldTypeInterface::XMLAttribute FieldTypeInterface::getNillableOrOptionalAttribute(bool nillableByDefault) const {
  // Zero means neither attribute has been seen yet; the caller's default is used if it is still
  // zero after the loop.
  int r = 0;
  bool valued = false;
  if (type_->ftAttr)
    for (QbxAttribute** p = type_->ftAttr; *p; p++) {
      if (is(*p, TA_xmloptional)) {
        // Keeps an earlier nillable that carries a value, and otherwise replaces it. Together with
        // the test in the other branch, this makes the result the same whichever of the two
        // attributes comes first.
        if (!(r != 0 && valued)) r = XML_Optional;
      } else if (is(*p, TA_xmlnillable)) {
        valued = hasValue(*p);
        if (r == 0 || valued) r = XML_Nillable;
      }
    }
  if (r) return static_cast<XMLAttribute>(r);
  return nillableByDefault ? XML_Nillable : XML_None;
}

bool FieldTypeInterface::hasNamedAttribute(XMLNamedAttribute attribute) const {
  return attribute >= 0 && attribute <= 8 && find(type_, kNamed[attribute]) != nullptr;
}

const char* FieldTypeInterface::getXMLNamedAttribute(XMLNamedAttribute attribute, const char* defaultValue) const {
  // Null has two causes: an enumerator out of range, or an attribute present with an empty value.
  // A missing attribute, or one without a value, gives the default instead, so callers can tell
  // "set to empty" from "not set".
  if (attribute < 0 || attribute > 8) return nullptr;
  const QbxAttribute* a = find(type_, kNamed[attribute]);
  if (!a || !a->value) return defaultValue;
  return a->value->len > 0 ? a->value->chars : nullptr;
}

bool FieldTypeInterface::hasSwaRefAttribute() const {
  if (type_->ftType != T_String) return false;
  const QbxAttribute* a = find(type_, TA_xmloptimizedcontent);
  return a && hasValue(a) && strcasecmp(a->value->chars, "swaRef") == 0;
}

bool FieldTypeInterface::isList() const { return find(type_, TA_xmllist) != nullptr; }

// xscomplextype counts whatever its value, a choice when nested or inherited, a sequence or all
// group when nested. A plain xmlsequence does not end the search, so a later attribute may still
// match.
bool FieldTypeInterface::isNested() const {
  if (!type_->ftAttr) return false;
  for (QbxAttribute** p = type_->ftAttr; *p; p++) {
    const QbxAttribute* a = *p;
    if (is(a, TA_xscomplextype)) return true;
    if (is(a, TA_xmlchoice) && (valueIs(a, TA_nested) || valueIs(a, TA_inherited))) return true;
    if ((is(a, TA_xmlsequence) || is(a, TA_xmlall)) && valueIs(a, TA_nested)) return true;
  }
  return false;
}

// Attributes that start with "xsd" but name no built-in type (the facets) are passed over.
FieldTypeInterface::XSDAttribute FieldTypeInterface::getXSDAttribute() const {
  // Before CreateAttributes the prefix string is null and must not reach the index call below.
  if (!type_->ftAttr || !g_names[TA_xsd]) return XSD_None;
  for (QbxAttribute** p = type_->ftAttr; *p; p++) {
    MyString* name = (*p)->name;
    // Index 0 means the name begins with "xsd"; other names are skipped without the 46
    // comparisons.
    if (!name || mystr_getIndexOfStr(name, g_names[TA_xsd], 0) != 0) continue;
    // The position in the vocabulary gives the enumerator: xsdboolean is at i = 4, so with
    // XSD_First at 2 the result is 6.
    for (int i = 0; i < kXSDCount; i++)
      if (name == g_names[TA_xsdanysimpletype + i]) return static_cast<XSDAttribute>(XSD_First + i);
  }
  return XSD_None;
}

FieldTypeInterface::XMLNodeType FieldTypeInterface::getXMLNodeTypeAttribute(EncodingMode mode) const {
  // For objects and arrays the type settles the answer in every encoding mode. Other types have
  // their attributes read in Literal mode alone.
  switch (type_->ftType) {
    case T_ObjectP: return find(type_, TA_xmlany) ? Node_Any : Node_Element;
    case T_Array: return Node_Element;
    case T_DArray: return find(type_, TA_xmlanyattribute) ? Node_AnyAttribute : Node_Element;
    default: break;
  }
  if (mode != Literal || !type_->ftAttr) return Node_Element;
  // The first node kind in the list decides, so the order of the attributes matters when a type
  // carries several.
  for (QbxAttribute** p = type_->ftAttr; *p; p++) {
    if (is(*p, TA_xmlbase)) return Node_Base;
    if (is(*p, TA_xmlattribute)) return Node_Attribute;
    if (is(*p, TA_xmlelement)) return Node_Element;
    if (is(*p, TA_xmlany)) return Node_Any;
  }
  return Node_Element;
}

XSNodeType FieldTypeInterface::getXSNodeTypeAttribute(EncodingMode mode) const {
  if (type_->ftType != T_Struct) return XS_None;
  // Counts members marked xmlbase, in Literal mode only. A second one makes the record invalid at
  // once, before its own attributes are looked at.
  int bases = 0;
  if (mode == Literal) {
    for (int i = 0; i < type_->ftDim; i++)
      if (FieldTypeInterface(type_->ftMemberList[i].type).getXMLNodeTypeAttribute(Literal) == Node_Base &&
          ++bases > 1)
        return XS_None;
  }
  if (type_->ftAttr)
    for (QbxAttribute** p = type_->ftAttr; *p; p++) {
      const QbxAttribute* a = *p;
      XSNodeType form;
      // Returns ahead of the base-member test at the end of the loop, but takes effect only if no
      // form attribute precedes it in the list.
      if (mode == Literal && is(a, TA_w3cendpointreference)) return XS_W3CEndpointReference;
      if (is(a, TA_xmlall))
        form = valueIs(a, TA_nested) ? XS_NestedAll : XS_All;
      else if (is(a, TA_xscomplextype))
        form = XS_ComplexType;
      else if (is(a, TA_xmlchoice))
        form = valueIs(a, TA_nested) ? XS_NestedChoice : valueIs(a, TA_inherited) ? XS_InheritedChoice : XS_Choice;
      else if (is(a, TA_xmlsequence))
        form = valueIs(a, TA_nested) ? XS_NestedSequence : XS_Sequence;
      else if (is(a, TA_xmlsimplecontent))
        return (mode == Literal && bases == 1) ? XS_SimpleContent : XS_None;
      else
        continue;
      // A record with a base member is only valid as simpleContent.
      return bases == 1 ? XS_None : form;
    }
  // No form attribute was found: a record is a sequence by default, but one with a base member has
  // no valid form without xmlsimplecontent.
  return bases == 1 ? XS_None : XS_Sequence;
}

// Presence is enough, even with an empty value, whereas getXSFacetAttribute falls back to its
// default in that case.
bool FieldTypeInterface::hasFacetAttributes() const {
  for (TypeAttributeId id : kFacet)
    if (find(type_, id)) return true;
  return false;
}

const char* FieldTypeInterface::getXSFacetAttribute(XSFacetAttribute facet, const char* defaultValue) const {
  if (facet < 0 || facet > 11) return nullptr;
  const QbxAttribute* a = find(type_, kFacet[facet]);
  return a && hasValue(a) ? a->value->chars : defaultValue;
}

bool FieldTypeInterface::hasWSParamAttribute(WSParamAttribute attribute) const {
  return attribute >= 0 && attribute <= 6 && find(type_, kWSParam[attribute]) != nullptr;
}

const char* FieldTypeInterface::getWSNamedParamAttribute(WSNamedParamAttribute attribute) const {
  if (attribute < 0 || attribute > 9) return nullptr;
  const QbxAttribute* a = find(type_, kWSNamedParam[attribute]);
  // Null means the attribute is absent; an attribute written without a value gives an empty
  // string, so flags such as json_null can be detected by a non-null result.
  return a ? valueText(a) : nullptr;
}

bool FieldTypeInterface::hasJSONSchemaAttribute(JSONSchemaAttribute attribute) const {
  if (attribute != 0 && attribute != 1) return false;
  // Also looks at the type this one was cloned from, one level up and no further.
  return find(type_, kJSONSchema[attribute]) || find(type_->cloneOf, kJSONSchema[attribute]);
}

// The setting is shared by the whole process. A null or unknown keyword returns false and leaves
// the current media as it was; case is ignored.
bool FieldTypeInterface::setWSDefaultMedia(const char* keyword) {
  if (!keyword) return false;
  if (strcasecmp(keyword, "json") == 0)
    g_defaultMedia = kJson;
  else if (strcasecmp(keyword, "xml") == 0)
    g_defaultMedia = kXml;
  else if (strcasecmp(keyword, "both") == 0)
    g_defaultMedia = kBoth;
  else
    return false;
  return true;
}

const char* FieldTypeInterface::getWSDefaultMedia() {
  // Comparing addresses is enough because g_defaultMedia is set to nothing but these three
  // constants.
  if (g_defaultMedia == kJson) return "json";
  if (g_defaultMedia == kXml) return "xml";
  if (g_defaultMedia == kBoth) return "both";
  return nullptr;
}

const char* FieldTypeInterface::getWSDefaultConsumeMedia() const {
  switch (getType()) {
    case TYPE_NONE: return nullptr;
    case TYPE_STRING: return find(type_, TA_wsattachment) ? "*/*" : "text/plain";
    case TYPE_BYTE: return "*/*";
    case TYPE_RECORD: case TYPE_DYNAMIC_ARRAY: case TYPE_STATIC_ARRAY: case TYPE_DICTIONARY: return g_defaultMedia;
    // An object type without a class name, or of any class but these two, follows the process
    // default.
    case TYPE_OBJECT: {
      const char* cls = type_->ftClass ? type_->ftClass->name : nullptr;
      if (cls && std::strcmp(cls, "xml.DomDocument") == 0) return kXml;
      if (cls && std::strcmp(cls, "util.JSONObject") == 0) return kJson;
      return g_defaultMedia;
    }
    default: return "text/plain";
  }
}

// Both directions share one rule, so a change to the consume defaults changes what operations
// produce as well.
const char* FieldTypeInterface::getWSDefaultProduceMedia() const { return getWSDefaultConsumeMedia(); }

// ---------------------------------------------------------------------------
// Views

bool ArrayInterface::isDynamic() const { return type_->ftType == T_DArray; }

// Each array level links to the next through ftElementType; an array of arrays of integers counts
// 2.
int ArrayInterface::getDimension() const {
  int n = 0;
  for (FieldType* t = type_; t && isArrayCode(t->ftType); t = t->ftElementType) n++;
  return n;
}

FieldTypeInterface ArrayInterface::getTypeInterface() const {
  // Strips every array level, while getTypeInterfaceWithDim strips one: for an array of arrays of
  // integers, this gives the integer type and the other gives the inner array.
  FieldType* t = type_;
  while (t && isArrayCode(t->ftType)) t = t->ftElementType;
  return FieldTypeInterface(t);
}

FieldTypeInterface ArrayInterface::getTypeInterfaceWithDim() const { return FieldTypeInterface(type_->ftElementType); }

int ArrayInterface::getNbElements(int dim) const {
  if (dim < 1)
    msgInternalError(__FILE__, __LINE__, "webservice::ArrayInterface::getNbElements: assertion dim>0 failed");
  FieldType* t = type_;
  // Levels count from 1, the outermost. For dim = 1 the loop takes no step and type_ itself is
  // read; dim = 2 follows one link.
  for (int i = 1; i < dim && t; i++) t = t->ftElementType;
  return t ? t->ftDim : 0;
}

FieldTypeInterface DictionaryInterface::getTypeInterface() const {
  return type_ && type_->ftType == T_Dictionary ? FieldTypeInterface(type_->ftElementType) : FieldTypeInterface::Null;
}

MemberInterface::~MemberInterface() = default;

// The index is not checked: it must be from 0 to the record's ftDim - 1, the range
// getXSNodeTypeAttribute walks.
FieldTypeInterface MemberInterface::getTypeInterface(int i) const { return FieldTypeInterface(members_[i].type); }
const char* MemberInterface::getName(int i) const { return members_[i].name; }

// ---------------------------------------------------------------------------
// The vocabulary

void RunnerInterface::CreateAttributes() {
  // Must run before attribute queries: until then the names are null, and lookups report
  // attributes as absent instead of failing.
  for (int i = 0; i < TA_Count; i++) s_create(&g_names[i], kNameTexts[i]);
}

// The text of FieldInterface::getString belongs to each handle, so only the
// names are left to release here.
void RunnerInterface::ReleaseAttributes() {
  // The null test lets this run even if CreateAttributes never did.
  for (int i = 0; i < TA_Count; i++)
    if (g_names[i]) s_free(&g_names[i]);
}

MyString* RunnerInterface::AttributeName(TypeAttributeId id) {
  return id >= 0 && id < TA_Count ? g_names[id] : nullptr;
}

}  // namespace webservice
