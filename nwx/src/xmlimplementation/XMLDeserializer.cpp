// DOM deserializer: the entry points and the dispatch over the codec table,
// scalar texts (XOP, swaRef, xsi:type, facets), nil attributes, attribute
// wildcards and the name checks of SOAP-ENC arrays, lists and records.
#include "XMLDeserializer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "FunctionInterface.h"
#include "PooledString.h"
#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "XMLComplexType.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "XMLQName.h"
#include "XSDSerializer.h"
#include "webservice/WSEngine.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

const xmlChar* X(const char* t) { return reinterpret_cast<const xmlChar*>(t); }
const char* C(const xmlChar* t) { return reinterpret_cast<const char*>(t); }

// Two nulls are not the same here; where absent names should match, the caller has to test for
// that itself.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

bool isArray(int code) { return code == F::TYPE_DYNAMIC_ARRAY || code == F::TYPE_STATIC_ARRAY; }

// Throws a pointer, as the codecs do throughout; the catcher owns the exception and deletes it, as
// XMLList::decodeList does.
[[noreturn]] void fail(_error code, const char* format, const char* argument = nullptr) {
  throw new XMLDeserializationException(code, format, argument);
}

// An XMLQName released with the object.
struct QName {
  explicit QName(XMLQName* q) : q(q) {}
  ~QName() {
    if (q) q->release();
  }
  QName(const QName&) = delete;
  QName& operator=(const QName&) = delete;
  const char* ns() const { return q ? q->getNamespaceURI() : nullptr; }
  const char* local() const { return q ? q->getLocalName() : nullptr; }
  XMLQName* q;
};

// A locale text released with the object.
struct Locale {
  explicit Locale(LocaleString* s) : s(s) {}
  ~Locale() {
    if (s) s->release();
  }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  const char* text() const { return s ? s->getText() : nullptr; }
  LocaleString* s;
};

// Recognizes the three generations of the schema-instance namespace that readNil also reads.
bool isXsiNamespace(const xmlChar* ns) {
  return ns && (same(C(ns), xml_ns_2001_xsi) || same(C(ns), xml_ns_2000_xsi) || same(C(ns), xml_ns_1999_xsi));
}

// A size of an arrayType: decimal digits only, at most limit. A sign, hex
// digits or a size over the limit give -1 (an empty piece reads 0).
long parseSize(const char* p, const char* end, long limit) {
  long v = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
    // Tested after each digit, so a long run of digits stops early. With a limit of 1000, "12345"
    // is given up at 1234.
    if (v > limit) return -1;
  }
  return v;
}

}  // namespace

XMLDeserializer::XMLDeserializer(XMLImplementation* owner, int m)
    : XMLBaseSerializer(owner, m), scalarDeserializer(owner->xsdDeserializer), currentRecordType(FieldTypeInterface::Null) {}

XMLDeserializer::~XMLDeserializer() = default;

// ---------------------------------------------------------------------------
// Entry points

bool XMLDeserializer::deserializeNode(XOPInterface* x, xmlDocPtr, const char* name, const char* ns,
                                      xmlNodePtr element, const FieldInterface& value, WSStyle s, bool unqualified) {
  if (!element) fail(XMLCodecError, "Node: no node found");
  // A null field means that the caller expects no content: an element without child elements
  // passes, one with children is an error.
  if (value == FieldInterface::Null) {
    if (qbxXmlNodeHelperGetFirstChildElement(element)) fail(XMLCodecError, "Node: expected no node");
    return true;
  }
  F type = value.getTypeInterface();
  // Names set on the type win over those the caller passes.
  const char* expectedName = type.getXMLNamedAttribute(F::XML_Name, name);
  const char* expectedNs = type.getXMLNamedAttribute(F::XML_Namespace, ns);
  bool flag = type.hasAttribute(F::XML_ElementNillable);
  HrefsOfRun run(hrefs);
  // The run state is set afresh below: no open record, an empty name path, depth 0 and no items
  // read. The item limit therefore applies to one call of this method, and the record of an outer
  // run is put back at the end.
  F savedRecord = currentRecordType;
  currentRecordType = F::Null;
  initTypeNameGenerator(nullptr);
  topNamespace = expectedNs;
  depth = 0;
  style = s;
  unqualifiedParts = unqualified;
  xop = x;
  itemsRead = 0;
  int consumed = 0;
  // The element name is not checked here for an inherited choice, and the codec gets the caller's
  // names as they came instead of those of the type.
  if (type.getXSNodeTypeAttribute(mode) == XS_InheritedChoice) {
    deserialize(consumed, element, type, ns, name, value, flag);
  } else {
    if (!XMLHelper::CheckNodeNameAndNamespace(qbxXmlNodeGetNamespaceURI(element), qbxXmlNodeGetLocalName(element),
                                              expectedNs, expectedName))
      throw new XMLDeserializationException(XMLCodecError, "Node: element '%s' in namespace '%s' not found",
                                            expectedName, expectedNs ? expectedNs : "");
    deserialize(consumed, element, type, expectedNs, expectedName, value, flag);
  }
  currentRecordType = savedRecord;
  return true;
}

bool XMLDeserializer::deserializeDoc(const char* name, const char* ns, xmlDocPtr document,
                                     const FieldInterface& value, WSStyle s, XOPInterface* x) {
  xmlNodePtr root = document ? qbxXmlDocGetRootElement(document) : nullptr;
  // A missing document or root is reported as false, while a root with the wrong name throws from
  // deserializeNode.
  if (!root) return false;
  return deserializeNode(x, document, name, ns, root, value, s, false);
}

xmlNodePtr XMLDeserializer::deprecatedDeserialize(xmlNodePtr parent, const char* ns, const char* name,
                                                  const FieldInterface& value, bool byPosition) {
  HrefsOfRun run(hrefs);
  topNamespace = nullptr;
  style = RPC;
  depth = 0;
  // Together with the RPC style and depth 0 this makes deserialize drop the namespace of the value
  // itself. The lookup of the element below still uses the expected namespace.
  unqualifiedParts = true;
  xop = nullptr;
  itemsRead = 0;
  F type = value.getTypeInterface();
  const char* expectedName = type.getXMLNamedAttribute(F::XML_Name, name);
  const char* expectedNs = type.getXMLNamedAttribute(F::XML_Namespace, ns);
  // By position, the first child element is taken whatever its name is; otherwise the child is
  // searched by name and namespace.
  xmlNodePtr element = byPosition ? qbxXmlNodeHelperGetFirstChildElement(parent)
                                  : XMLHelper::GetChildElementByName(parent, expectedNs, expectedName);
  element = followHref(element);
  int consumed = 0;
  return deserialize(consumed, element, type, expectedNs, expectedName, value, false);
}

// ---------------------------------------------------------------------------
// Dispatch

xmlNodePtr XMLDeserializer::deserialize(int& consumed, xmlNodePtr node, const FieldTypeInterface& type,
                                        const char* ns, const char* name, const FieldInterface& value, bool flag) {
  // Records raise the depth, so the members inside one keep their namespace. Arrays do not raise
  // it: the items of a top-level array are still at depth 0 and reach their codec without a
  // namespace too.
  if (style == RPC && unqualifiedParts && depth == 0) ns = nullptr;
  // The codec is chosen by the value's own type; the type argument is passed through to the codec.
  int code = value.getTypeInterface().getType();
  int kind = code == F::TYPE_RECORD   ? XMLImplementation::Kind_Record
             : isArray(code)          ? XMLImplementation::Kind_Array
             : code == F::TYPE_OBJECT ? XMLImplementation::Kind_Object
                                      : XMLImplementation::Kind_Primitive;
  XMLComplexType* codec = codecs[kind];
  if (!codec) throw new XMLDeserializationException(XMLDriverError, "no mapping found");
  // The run state of a level is put back when the level ends, also by an
  // error: a caller that goes on (a choice trying its next alternative)
  // must not see the failed level's record.
  struct Level {
    XMLDeserializer& d;
    bool record;
    F saved;
    Level(XMLDeserializer& d, const char* name, bool record, const F& type)
        : d(d), record(record), saved(d.currentRecordType) {
      // The name path grows for arrays as well as records, because anonymous types inside either
      // are named by it. Depth and current record change for records alone.
      d.pushTypeName(name);
      if (!record) return;
      d.depth++;
      d.currentRecordType = type;
    }
    // Undoes exactly what the constructor did. Each push needs its pop, or the anonymous names
    // computed later in the run would carry a stale prefix.
    ~Level() {
      if (record) {
        d.depth--;
        d.currentRecordType = saved;
      }
      d.popTypeName();
    }
  };
  // Scalars and objects are read without a level, so they see the path, depth and record of the
  // value around them.
  if (kind == XMLImplementation::Kind_Record || kind == XMLImplementation::Kind_Array) {
    Level level(*this, name, kind == XMLImplementation::Kind_Record, type);
    return codec->deserialize(consumed, *this, node, type, ns, name, value, flag);
  }
  return codec->deserialize(consumed, *this, node, type, ns, name, value, flag);
}

// One counter serves the whole run: the items of dynamic arrays and lists, nested ones included,
// and of attribute wildcards add up. Static arrays are bounded by their declared size and do not
// call this.
void XMLDeserializer::countItem(const char* kind, const char* name) {
  int limit = implementation->maxDeserializedItems;
  // The limit itself is still accepted: with a limit of 3 the third item passes and the fourth
  // throws.
  if (++itemsRead <= limit) return;
  char text[16];
  // The number is passed as text because it fills a "%s" of the format. With kind "List" the
  // format reads "List '%s': more than %s items".
  std::snprintf(text, sizeof text, "%d", limit);
  std::string format = std::string(kind) + " '%s': more than %s items";
  throw new XMLDeserializationException(XMLCodecError, format.c_str(), name, text);
}

// ---------------------------------------------------------------------------
// Scalar texts

int XMLDeserializer::decodeSimpleType(const FieldTypeInterface& type, FieldTypeInterface::XMLNodeType kind,
                                      xmlNodePtr node, const FieldInterface& constValue, const char* name) {
  FieldInterface value = constValue;
  XSDDeserializer* codec = scalarDeserializer;
  // Asked before the text is read: an element whose content is an Include child does not begin
  // with a text node, and deserializeElement would refuse it.
  if (xop && kind == F::Node_Element) {
    if (const xmlChar* href = deserializeXOPElement(node)) {
      if (std::strncmp(C(href), "cid:", 4) != 0) fail(XMLCodecError, "'%s' XOP href malformed", name);
      // The four characters of "cid:" are cut off, so "cid:part1" looks up "part1".
      Locale id(LocaleString::Create(href + 4));
      return codec->convertFromXOP(type, id.text(), value, xop) ? 1 : 0;
    }
  }
  const xmlChar* raw;
  switch (kind) {
    case F::Node_Base: raw = deserializeText(node); break;
    case F::Node_Attribute: raw = deserializeAttribute(node); break;
    case F::Node_Element: raw = deserializeElement(node); break;
    // Other node kinds carry no scalar text; the value is left as it is and nothing counts as
    // read.
    default: return 0;
  }
  // White space is handled first because the "cid:" test, the conversion and the text facets below
  // all work on the resulting text.
  const unsigned char* text = codec->handleWhiteSpaceFacet(type, raw);
  // A swaRef value has to be a reference, so a missing text is an error here and not a NULL.
  // Element base texts are excluded.
  if (xop && kind != F::Node_Base && type.hasSwaRefAttribute()) {
    if (!text || std::strncmp(C(text), "cid:", 4) != 0)
      fail(XMLCodecError, kind == F::Node_Element ? "Element '%s' swaRef malformed cid" : "Attribute '%s' swaRef malformed cid",
           name);
    Locale id(LocaleString::Create(text + 4));
    return codec->convertFromXOP(type, id.text(), value, xop) ? 1 : 0;
  }
  // A result of false is not an error: the text then goes through the ordinary conversion below.
  if (xop && kind == F::Node_Element && text && codec->convertBinaryFromXOP(type, C(text), value, xop)) return 1;
  // A text the locale cannot represent makes the value NULL.
  Locale locale(text && *text ? LocaleString::Create(text) : nullptr);
  // The locale text is also absent for an empty text, so text is tested once more. An empty text
  // goes on to the conversion; only a failed one ends here, and it counts as read.
  if (text && *text && !locale.s) {
    value.setNull();
    return 1;
  }
  if (kind == F::Node_Element) {
    QName q(XMLHelper::GetType(node));
    if (q.q && XMLHelper::HasValidXSDNamespace(q.ns())) {
      // Three outcomes: a negative result is an error, 1 means that the value was set by its
      // xsi:type, and another result falls through to the conversion by the declared type.
      int r = codec->polymorphicConvertFromXML(q.local(), type, locale.text(), value);
      if (r < 0) fail(XMLDriverError, "'%s' Polymorphic deserialization failed", name);
      if (r == 1) return 1;
    }
  }
  // Facets are checked twice: on the text before the conversion and on the converted value after
  // it, since the second check needs the value to be set.
  if (!codec->checkFacet(type, text)) fail(XMLCodecError, "'%s' facet constraint error", name);
  int result = codec->convertFromXML(type, locale.text(), value) ? 1 : 0;
  if (!codec->checkFieldFacet(type, value)) fail(XMLCodecError, "'%s' facet constraint error", name);
  return result;
}

// Null means that there is no Include child and the caller goes on with the plain text. An Include
// without href is an error, because the content it stands for cannot be found.
const xmlChar* XMLDeserializer::deserializeXOPElement(xmlNodePtr element) {
  if (!element || element->type != XML_ELEMENT_NODE) return nullptr;
  xmlNodePtr include = qbxXmlNodeHelperGetChildElementByNameNS(element, X(xml_ns_xop), X("Include"));
  if (!include) return nullptr;
  const xmlChar* href = qbxXmlNodeGetAttribute(include, X("href"));
  if (!href) fail(XMLDriverError, "XOP not href attribute found");
  return href;
}

const xmlChar* XMLDeserializer::deserializeElement(xmlNodePtr element) {
  xmlNodePtr first = element ? qbxXmlNodeGetFirstChild(element) : nullptr;
  // An element without children gives null, not an empty text; decodeSimpleType passes that null
  // on to the facet checks and the conversion.
  if (!first) return nullptr;
  // An entity the document type does not declare (under an external subset
  // that is not read) stays a reference: the value's text is not whole, and
  // the body is refused with the parser's reason rather than read without it.
  for (xmlNodePtr c = first; c; c = c->next)
    if (c->type == XML_ENTITY_REF_NODE && !c->children) fail(XMLCodecError, "Entity '%s' not defined", C(c->name));
  // Content that begins with another kind of node, such as a child element or a comment, is
  // refused.
  if (first->type != XML_TEXT_NODE && first->type != XML_CDATA_SECTION_NODE)
    fail(XMLDriverError, "No Text Node to deserialize element");
  return qbxXmlNodeGetNodeValue(first);
}

const xmlChar* XMLDeserializer::deserializeAttribute(xmlNodePtr attribute) { return qbxXmlNodeGetNodeValue(attribute); }

const xmlChar* XMLDeserializer::deserializeText(xmlNodePtr node) {
  // Unlike in deserializeElement, a missing node is an error here and not an empty value.
  if (!node || (node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE))
    fail(XMLDriverError, "No Text Node to deserialize Text Node");
  return qbxXmlNodeGetNodeValue(node);
}

// ---------------------------------------------------------------------------
// Nil attributes and xsi:type

int XMLDeserializer::readNil(xmlNodePtr element) {
  const xmlChar* local = qbxXmlNodeGetLocalName(element);
  // The 2001 attribute decides alone when it is present; the older "null" attributes are then not
  // looked at.
  if (const xmlChar* v = qbxXmlNodeGetAttributeNS(element, X(xml_ns_2001_xsi), X("nil"))) {
    if (same(C(v), "false") || same(C(v), "0")) return 0;
    if (same(C(v), "true") || same(C(v), "1")) return 1;
    throw new XMLDeserializationException(
        XMLDriverError, "Error on XML node '%s': the value of the 'nil' attribute is incorrect", local);
  }
  // The older attribute takes "0" and "1" only, so "true", which is accepted for nil above, is an
  // error here.
  const xmlChar* v = qbxXmlNodeGetAttributeNS(element, X(xml_ns_1999_xsi), X("null"));
  if (!v) v = qbxXmlNodeGetAttributeNS(element, X(xml_ns_2000_xsi), X("null"));
  if (!v) return 0;
  if (same(C(v), "0")) return 0;
  if (same(C(v), "1")) return 1;
  throw new XMLDeserializationException(
      XMLDriverError, "Error on XML node '%s': the value of the 'null' attribute is incorrect", local);
}

// Tells whether the element's xsi:type fits the type. The rules go from strict to loose: a type
// with an explicit XML type needs an exact match, and otherwise an absent xsi:type passes.
bool XMLDeserializer::xsiTypeMatches(xmlNodePtr element, const FieldTypeInterface& type) {
  QName q(XMLHelper::GetType(element));
  const char* xmlType = type.getXMLNamedAttribute(F::XML_Type, nullptr);
  const char* xmlTypeNs = type.getXMLNamedAttribute(F::XML_TypeNamespace, nullptr);
  // This holds even when useType is off, and an element without xsi:type fails.
  if (xmlType && xmlTypeNs) return q.q && same(q.ns(), xmlTypeNs) && same(q.local(), xmlType);
  if (!implementation->useType || !q.q) return true;
  const char* xsName = type.getXMLNamedAttribute(F::XS_TypeName, nullptr);
  const char* xsNs = type.getXMLNamedAttribute(F::XS_TypeNamespace, nullptr);
  if (xsName && xsNs) return same(q.ns(), xsNs) && same(q.local(), xsName);
  int code = type.getType();
  // A record or array without a schema name has nothing an xsi:type could be compared with, so an
  // element that carries one is refused.
  if (code == F::TYPE_RECORD || isArray(code)) return false;
  // A scalar is compared by its XML Schema name, in whichever of the accepted schema namespaces;
  // "int" in a foreign namespace does not match.
  if (!XMLHelper::HasValidXSDNamespace(q.ns())) return false;
  // NOTATION has no name: any XML Schema type is left to the mapper.
  const char* expected = xsdTypeName(type);
  return !*expected || same(q.local(), expected);
}

// ---------------------------------------------------------------------------
// Attribute wildcards

xmlNodePtr XMLDeserializer::deserializeAnyAttribute(int& consumed, xmlNodePtr element, const FieldTypeInterface& type,
                                                    const char* ns, const char* name, const FieldInterface& constValue,
                                                    const std::vector<xmlNodePtr>& taken) {
  // Counts the rows stored and is also the index of the next row.
  consumed = 0;
  if (type.getType() != F::TYPE_DYNAMIC_ARRAY)
    fail(XMLCodecError, "AnyAttribute '%s': only dynamic arrays are supported", name);
  if (type.getArrayInterface().getDimension() != 1)
    fail(XMLCodecError, "AnyAttribute '%s': only one dimentional arrays are supported", name);
  FieldInterface value = constValue;
  // Emptied first, so an element without wildcard attributes leaves the array NULL.
  value.setDynamicArrayNbElements(1, 0);
  value.setNull();
  // Plain attributes only: namespace declarations are never wildcard content.
  for (xmlAttrPtr a = element ? element->properties : nullptr; a; a = a->next) {
    // The cast relies on the layout of libxml2, where an attribute begins with the same fields as
    // a node, so the node functions can read its name and namespace.
    xmlNodePtr node = reinterpret_cast<xmlNodePtr>(a);
    const xmlChar* uri = qbxXmlNodeGetNamespaceURI(node);
    // Attributes of the xml and schema-instance namespaces, such as xml:lang or xsi:type, belong
    // to the markup itself and are not stored.
    if ((uri && same(C(uri), xml_ns_xml)) || isXsiNamespace(uri)) continue;
    bool used = false;
    // Attributes in taken are recognized by node identity, not by name, so the caller has to pass
    // nodes of this same element.
    for (xmlNodePtr t : taken) used = used || t == node;
    if (used) continue;
    // The same rule as when writing: the enclosing namespace is the target.
    if (!XMLHelper::HandleWildcard(type, uri, ns))
      fail(XMLCodecError, "AnyAttribute '%s': attribute namespace doesn't match expected namespace", name);
    // Counted before the row is made, so that an attribute over the limit throws before the array
    // grows.
    countItem("AnyAttribute", name);
    // consumed advances only for stored attributes, so skipped ones leave no empty rows.
    FieldInterface row = value.createArrayElement(consumed);
    // The element type has to be a record whose first three members take the namespace, the name
    // and the value, in this order.
    FieldInterface m0 = row.createRecordMember(0), m1 = row.createRecordMember(1), m2 = row.createRecordMember(2);
    // An error is remembered and not thrown at once, because a throw would pass by the destroy
    // calls below and leave the four views behind.
    const char* error = nullptr;
    Locale lns(uri ? LocaleString::Create(uri) : nullptr);
    Locale lname(LocaleString::Create(qbxXmlNodeGetLocalName(node)));
    const xmlChar* v = qbxXmlNodeGetNodeValue(node);
    Locale lvalue(v ? LocaleString::Create(v) : nullptr);
    if (!uri)
      m0.setNull();
    else if (!lns.s || !m0.assignString(lns.text()))
      error = "AnyAttribute '%s': cannot assign attribute namespace";
    if (!error && (!lname.s || !m1.assignString(lname.text()))) error = "AnyAttribute '%s': cannot assign attribute name";
    if (!error) {
      // The value is treated more leniently than the names: if its conversion yields no locale
      // text, an empty one is stored, while a namespace or name without locale text is an error.
      if (!v)
        m2.setNull();
      else if (!m2.assignString(lvalue.s ? lvalue.text() : ""))
        error = "AnyAttribute '%s': cannot assign attribute value";
    }
    // The member views are given up before the row they were made from.
    m2.destroy();
    m1.destroy();
    m0.destroy();
    row.destroy();
    if (error) fail(XMLCodecError, error, name);
    consumed++;
  }
  return element;
}

// ---------------------------------------------------------------------------
// SOAP-ENC arrayType

int XMLDeserializer::checkSOAPSection5ArrayType(xmlNodePtr element, const ArrayInterface& arrayType, const char* ns,
                                                int* sizes, std::string* typeName, std::string* typeNamespace) {
  // The local name still holds the sizes: for "xsd:int[2,3]" it is "int[2,3]". The result is the
  // number of dimensions, here 2, or -1 when the type does not fit. A malformed or refused size
  // throws.
  QName q(XMLSOAPEncodingHelper::GetArrayType(element));
  F elem = arrayType.getTypeInterface();
  std::string expectedName;
  const char* expectedNs = nullptr;
  if (elem.getType() == F::TYPE_RECORD) {
    // Named as the serializer names it: the SOAP server's table first.
    const char* boundName = compatibilityHelper ? compatibilityHelper->getSchemaName(elem) : nullptr;
    if (boundName) {
      expectedName = boundName;
      expectedNs = compatibilityHelper->getSchemaNS(elem);
    } else {
      const char* xsName = elem.getXMLNamedAttribute(F::XS_TypeName, nullptr);
      // Without a schema name the type is named by its path, so inside "order_lines" the expected
      // name is "order_lines_item". The namespace falls back to ns and then to that of the top
      // element.
      expectedNs = elem.getXMLNamedAttribute(F::XS_TypeNamespace, ns);
      expectedName = xsName ? xsName : anonymousTypeName(elem);
      if (!expectedNs) expectedNs = topNamespace;
    }
    // The second test lets two absent namespaces match, which same alone would refuse.
    if (!same(q.ns(), expectedNs) && !(q.ns() == nullptr && expectedNs == nullptr)) return -1;
  } else if (const char* xsName = elem.getXMLNamedAttribute(F::XS_TypeName, nullptr)) {
    expectedName = xsName;
    expectedNs = elem.getXMLNamedAttribute(F::XS_TypeNamespace, ns);
  } else {
    int code = elem.getType();
    WSEngine* engine = WSEngine::Instance();
    // When the engine's flags put sizes into the WSDL, these scalars are types of their own there
    // and are named by their path like an anonymous record. With the flags off they go by their
    // XML Schema name.
    bool sized = (engine->wsdlDecimalSize && code == F::TYPE_DECIMAL) ||
                 (engine->wsdlStringSize && (code == F::TYPE_CHAR || code == F::TYPE_VARCHAR));
    if (sized) {
      expectedName = anonymousTypeName(elem);
      expectedNs = topNamespace;
    } else {
      expectedName = xsdTypeName(elem);
      if (!XMLHelper::HasValidXSDNamespace(q.ns())) return -1;
      // The sender may use any schema namespace HasValidXSDNamespace accepts; the one handed back
      // to the caller is that of 2001.
      expectedNs = xml_ns_2001_xsd;
    }
  }
  const char* rest = q.local() ? q.local() : "";
  const char* open = std::strchr(rest, '[');
  if (!open) fail(XMLDriverError, "Bad SOAP-ENC Array type value");
  // The name before "[" passes when it is the expected name or its beginning.
  size_t length = static_cast<size_t>(open - rest);
  if (length > expectedName.size() || expectedName.compare(0, length, rest, length) != 0) return -1;
  // Searching for the last bracket keeps a nested form such as "int[][2]" in one piece; its inner
  // bracket then reaches parseSize, which refuses it.
  const char* close = std::strrchr(open, ']');
  if (!close) fail(XMLDriverError, "Bad SOAP-ENC Array type value");
  sizes[0] = sizes[1] = sizes[2] = 0;
  long limit = implementation->maxDeserializedItems;
  int pieces = 0;
  // The product bounds the number of positions of the whole box, not just the single sizes. With a
  // limit of 1000, the sizes 10, 20 and 30 each pass, but the product goes 10, 200, 6000 and is
  // refused.
  long product = 1;
  for (const char* p = open + 1;; ++pieces) {
    const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(close - p)));
    const char* end = comma ? comma : close;
    long size = parseSize(p, end, limit);
    if (size < 0) fail(XMLCodecError, "SOAP-ENC Array: size in SOAP-ENC:arrayType refused");
    // sizes has room for three. Further pieces are still checked and counted, so that the
    // dimension test below can refuse them.
    if (pieces < 3) sizes[pieces] = static_cast<int>(size);
    // A size of 0, which an empty piece gives as well, is left out; it would hold the product at 0
    // and hide the sizes after it.
    if (size > 0) product *= size;
    if (product > limit) fail(XMLCodecError, "SOAP-ENC Array: size in SOAP-ENC:arrayType refused");
    if (!comma) {
      // The break skips the loop's own increment, so the last piece is counted here: "[2,3]" gives
      // 2, and "[]" gives 1 with a size of 0.
      ++pieces;
      break;
    }
    p = comma + 1;
  }
  if (pieces != arrayType.getDimension()) fail(XMLDriverError, "SOAP-ENC Array bad dimension");
  // Both outputs are set only when the whole arrayType was accepted, and each may be left out by
  // passing null.
  if (typeName) *typeName = expectedName;
  if (typeNamespace) *typeNamespace = expectedNs ? expectedNs : "";
  return pieces;
}

// ---------------------------------------------------------------------------
// Name checks of lists and records

bool XMLDeserializer::checkList(const FieldTypeInterface& listType, xmlNodePtr element, const char* memberName,
                                const char* ns) {
  F elem = listType.getArrayInterface().getTypeInterface();
  // A list has no element of its own, so the element is compared with the name of its items, which
  // defaults to the member's name.
  const char* expectedName = elem.getXMLNamedAttribute(F::XML_Name, memberName);
  const char* expectedNs =
      elem.getXMLNodeTypeAttribute(mode) == F::Node_Any ? ns : elem.getXMLNamedAttribute(F::XML_Namespace, ns);
  return XMLHelper::CheckNodeNameAndNamespace(qbxXmlNodeGetNamespaceURI(element), qbxXmlNodeGetLocalName(element),
                                              expectedNs, expectedName);
}

// Tells whether the element could begin one of the record's members, starting at member from. It
// looks at names and xsi:type only and reads no value, so it can be asked before choosing what to
// deserialize.
bool XMLDeserializer::checkRecord(const FieldTypeInterface& recordType, int from, xmlNodePtr element, const char* ns) {
  MemberInterface members = recordType.getMemberInterface();
  int n = recordType.getDimension();
  for (int i = from < 0 ? 0 : from; i < n; ++i) {
    F member = members.getTypeInterface(i);
    const char* memberName = members.getName(i);
    F::XMLNodeType kind = member.getXMLNodeTypeAttribute(mode);
    // Attribute and text members cannot be the start of an element and are passed over.
    if (kind != F::Node_Element && kind != F::Node_Any) continue;
    bool match;
    if (member.hasAttribute(F::XML_List)) {
      match = checkList(member, element, memberName, ns);
    } else if (member.getXSNodeTypeAttribute(mode) == XS_InheritedChoice) {
      // An inherited choice is recognized by xsi:type, not by element name. The rules follow
      // xsiTypeMatches, except that a scalar without an XML Schema name does not match an element
      // that has an xsi:type.
      QName q(XMLHelper::GetType(element));
      const char* xmlType = member.getXMLNamedAttribute(F::XML_Type, nullptr);
      const char* xmlTypeNs = member.getXMLNamedAttribute(F::XML_TypeNamespace, nullptr);
      const char* xsName = member.getXMLNamedAttribute(F::XS_TypeName, nullptr);
      const char* xsNs = member.getXMLNamedAttribute(F::XS_TypeNamespace, nullptr);
      int code = member.getType();
      if (xmlType && xmlTypeNs) {
        match = q.q && same(q.ns(), xmlTypeNs) && same(q.local(), xmlType);
      } else if (!implementation->useType) {
        // With useType off there is nothing to tell the elements apart by, so any element matches
        // and the search ends at this member.
        match = true;
      } else if (xsName && xsNs) {
        match = !q.q || (same(q.ns(), xsNs) && same(q.local(), xsName));
      } else if (code == F::TYPE_RECORD || isArray(code)) {
        // Such a type has no name to compare, so it fits only an element without xsi:type.
        match = !q.q;
      } else {
        const char* expected = xsdTypeName(member);
        match = !q.q || (XMLHelper::HasValidXSDNamespace(q.ns()) && *expected && same(q.local(), expected));
      }
    } else if (member.isNested()) {
      // A nested record has no element of its own: the element has to fit one of its members,
      // looked at from the first one whatever from was.
      match = checkRecord(member, 0, element, ns);
    } else {
      match = XMLHelper::CheckNodeNameAndNamespace(qbxXmlNodeGetNamespaceURI(element), qbxXmlNodeGetLocalName(element),
                                                   member.getXMLNamedAttribute(F::XML_Namespace, ns),
                                                   member.getXMLNamedAttribute(F::XML_Name, memberName));
    }
    // The first fitting member decides; those after it are not tried.
    if (match) return true;
  }
  return false;
}

}  // namespace webservice
