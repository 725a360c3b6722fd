// DOM serializer: the dispatch over the codec table, node creation with
// generated prefixes, xsi:type and SOAP-ENC attributes, scalar texts.
#include "XMLSerializer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "FunctionInterface.h"
#include "PooledString.h"
#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLComplexType.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "XSDManager.h"
#include "XSDSerializer.h"
#include "XMLSimpleType.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

// Only the pointer type changes here. A text still in the locale encoding has to go through Utf8
// before the DOM calls get it.
const xmlChar* X(const char* t) { return reinterpret_cast<const xmlChar*>(t); }

// The UTF-8 form of a locale text, released with the object.
struct Utf8 {
  // A null text stays null instead of being converted, so an optional text can be passed in and
  // the member tested afterwards.
  explicit Utf8(const char* t) : text(t ? qbxXmlCreateXmlString(t) : nullptr) {}
  ~Utf8() { qbxXmlReleaseXmlString(text); }
  // Copying is barred because both objects would release the same string in their destructors.
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;
  xmlChar* text;
};

bool isArray(int code) { return code == F::TYPE_DYNAMIC_ARRAY || code == F::TYPE_STATIC_ARRAY; }

}  // namespace

XMLBaseSerializer::XMLBaseSerializer(XMLImplementation* owner, int m)
    : mode(static_cast<EncodingMode>(m)), implementation(owner), codecs(nullptr) {
  // The check comes before the table lookup, so that m indexes complexTypes only as Encoded or
  // Literal.
  if (m != Encoded && m != Literal)
    throw new XMLSerializationException(XMLDriverError, "4GL to XML serialization failed : no mapping found");
  codecs = owner->complexTypes[m];
}

XMLBaseSerializer::~XMLBaseSerializer() = default;

XMLSerializer::XMLSerializer(XMLImplementation* owner, int m)
    : XMLBaseSerializer(owner, m), scalarSerializer(owner->xsdSerializer) {}

// The host copy is the one thing the serializer owns. The codec table and the scalar serializer
// are borrowed from the XMLImplementation, and document and root belong to the run's caller.
XMLSerializer::~XMLSerializer() { qbxXmlReleaseXmlString(host); }

void XMLSerializer::setHost(const xmlChar* text) {
  // The old copy is released before the new text is duplicated, so text must not point into the
  // current host.
  qbxXmlReleaseXmlString(host);
  host = text ? qbxXmlDuplicateXmlString(text) : nullptr;
}

// ---------------------------------------------------------------------------
// Entry points

xmlNodePtr XMLSerializer::serializeNode(XOPInterface* x, xmlDocPtr doc, const char* name, const char* ns,
                                        const FieldInterface& value, WSStyle s, bool unqualified) {
  // The serializer is reused from run to run. A flag left set by the last run would keep the new
  // root from getting its xsd, xsi or SOAP-ENC declarations.
  xsdDeclared = soapEncDeclared = false;
  document = doc;
  root = nullptr;
  style = s;
  depth = 0;
  topNamespace = ns;
  unqualifiedParts = unqualified;
  xop = x;
  initTypeNameGenerator(nullptr);
  // A null field gives a bare element: no codec runs, so it gets neither content nor a type
  // annotation.
  if (value == FieldInterface::Null) return createDOMElement(nullptr, ns, name);
  // A failure part way leaves the top element detached, owned by no
  // document: it is freed before the caller sees the exception.
  try {
    return serialize(nullptr, ns, name, value, false);
  } catch (...) {
    // The failed call returned no node, so the run's root is the only handle on what was built.
    dropDetached(nullptr);
    throw;
  }
}

// Frees what a failed serializeDoc built: the detached top node and the run's
// root when it is another detached node. Attached nodes go with the document.
void XMLSerializer::dropDetached(xmlNodePtr node) {
  // The comparison with node keeps one element from being released twice when it is both the root
  // and the result. The parent tests leave nodes alone that already hang in a tree.
  if (root && root != node && !root->parent) qbxXmlNodeRelease(root);
  if (node && !node->parent) qbxXmlNodeRelease(node);
  // Clearing root makes a second call harmless: when serializeNode fails, its own handler has
  // already run before the one in serializeDoc calls this again.
  root = nullptr;
}

// Returns null when the document or the node cannot be made or the append fails. It throws when
// the value yields a node that cannot stand at the top of a document, such as a text or an
// attribute. On success the caller receives the document with the node attached.
xmlDocPtr XMLSerializer::serializeDoc(const char* name, const char* ns, const FieldInterface& value, WSStyle s,
                                      XOPInterface* x) {
  xmlDocPtr doc = qbxXmlNewDoc();
  if (!doc) return nullptr;
  xmlNodePtr node;
  try {
    node = serializeNode(x, doc, name, ns, value, s, false);
  } catch (XMLSerializationException*) {
    dropDetached(nullptr);
    qbxXmlDocRelease(doc);
    throw;
  }
  if (node && (node->type == XML_ELEMENT_NODE || node->type == XML_PI_NODE || node->type == XML_COMMENT_NODE)) {
    if (qbxXmlDocAppendNode(doc, node)) return doc;
    // The append failed, so the node is not part of the tree and releasing the document alone
    // would not free it.
    dropDetached(node);
    qbxXmlDocRelease(doc);
    return nullptr;
  }
  // This also covers a null node: a root that was created before the codec gave up is still
  // released.
  dropDetached(node);
  qbxXmlDocRelease(doc);
  if (!node) return nullptr;
  throw new XMLSerializationException(XMLDriverError, "4GL to XML serialization failed: there is no root element");
}

xmlNodePtr XMLSerializer::deprecatedSerialize(xmlNodePtr parent, const char* ns, const char* name,
                                              const FieldInterface& value) {
  // Document and root both come from the parent, so namespace declarations land on the caller's
  // existing element rather than on the new one.
  document = parent ? qbxXmlNodeGetOwnerDocument(parent) : nullptr;
  root = parent;
  topNamespace = nullptr;
  style = RPC;
  depth = 0;
  unqualifiedParts = true;
  xop = nullptr;
  return serialize(parent, ns, name, value, false);
}

// ---------------------------------------------------------------------------
// Dispatch

xmlNodePtr XMLSerializer::serialize(xmlNodePtr parent, const char* ns, const char* name, const FieldInterface& value,
                                    bool flag) {
  F type = value.getTypeInterface();
  const char* elementName = type.getXMLNamedAttribute(F::XML_Name, name);
  // Only records raise depth, so depth 1 means the direct members of the outermost record. With
  // RPC style and unqualified parts, a message record at depth 0 keeps its namespace, its part p
  // at depth 1 gets none, and a member of a record p, at depth 2, is again resolved by the branch
  // below.
  if (style == RPC && unqualifiedParts && depth == 1)
    ns = nullptr;
  else if (type.getXMLNodeTypeAttribute(mode) != F::Node_Any)
    ns = type.getXMLNamedAttribute(F::XML_Namespace, ns);
  int code = type.getType();
  // Every type code that is not a record, array or object goes to the primitive codec.
  int kind = code == F::TYPE_RECORD  ? XMLImplementation::Kind_Record
             : isArray(code)         ? XMLImplementation::Kind_Array
             : code == F::TYPE_OBJECT ? XMLImplementation::Kind_Object
                                      : XMLImplementation::Kind_Primitive;
  XMLComplexType* codec = codecs[kind];
  if (!codec) throw new XMLSerializationException(XMLDriverError, "no mapping found");
  if (kind == XMLImplementation::Kind_Record || kind == XMLImplementation::Kind_Array) {
    // The name and depth must be in place while the codec runs, because it calls back into
    // serialize for nested values. They are undone in reverse order afterwards. If the codec
    // throws, depth stays raised until an entry point sets it to 0 for the next run.
    pushTypeName(elementName);
    if (kind == XMLImplementation::Kind_Record) depth++;
    xmlNodePtr r = codec->serialize(*this, parent, ns, elementName, type, value, flag);
    if (kind == XMLImplementation::Kind_Record) depth--;
    popTypeName();
    return r;
  }
  return codec->serialize(*this, parent, ns, elementName, type, value, flag);
}

// ---------------------------------------------------------------------------
// Namespaces and nodes

std::string XMLSerializer::getNamespacePrefix(const xmlChar* ns) {
  // A prefix already bound at the root is reused, so one namespace does not collect several
  // aliases.
  if (root && ns)
    if (const xmlChar* p = qbxXmlNodeLookupPrefix(root, ns)) return reinterpret_cast<const char*>(p);
  // Each call that finds no binding takes a new number from the document, for example 3 for
  // "vxm3". Callers therefore declare the prefix right after getting it; otherwise the next lookup
  // would miss it and draw another one.
  int n = qbxXmlDocGetNextAlias(document);
  if (n < 0) return std::string();
  // "vxm", at most ten digits of a 32-bit int and the terminator need 14 bytes, so the text is not
  // cut.
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "vxm%d", n);
  return buffer;
}

bool XMLSerializer::declareNamespace(const xmlChar* prefix, const xmlChar* ns) {
  // False also means that nothing had to be done, so callers ignore the result. For the first
  // element of a run there is no root yet; that element is then created with its prefix and
  // namespace directly.
  if (!root || !ns || qbxXmlNodeLookupPrefix(root, ns)) return false;
  return qbxXmlDocDeclareNamespace(document, root, prefix, ns) != 0;
}

xmlNodePtr XMLSerializer::createDOMElement(xmlNodePtr parent, const char* ns, const char* name) {
  if (!name) return nullptr;
  Utf8 n(name);
  if (!n.text) return nullptr;
  xmlNodePtr element;
  if (ns) {
    Utf8 u(ns);
    if (!u.text) return nullptr;
    std::string prefix = getNamespacePrefix(u.text);
    // Without a prefix the element is refused, since creating it unqualified would change its
    // name.
    if (prefix.empty()) return nullptr;
    declareNamespace(X(prefix.c_str()), u.text);
    element = qbxXmlNewDocElementNS(document, X(prefix.c_str()), u.text, n.text);
  } else {
    element = qbxXmlNewDocElement(document, n.text);
  }
  if (!element) return nullptr;
  // An element with a parent never becomes the root, and a later parentless one does not replace
  // it. All declarations of a run thus stay on one node. A parentless element is returned
  // detached, for the caller to attach.
  if (parent)
    qbxXmlNodeAppendChild(parent, element);
  else if (!root)
    root = element;
  return element;
}

// With a null element the attribute is still created and returned detached, so a codec can fill in
// its value first or place it itself.
xmlNodePtr XMLSerializer::createDOMAttribute(xmlNodePtr element, const char* ns, const char* name) {
  if (!name) return nullptr;
  Utf8 n(name);
  if (!n.text) return nullptr;
  xmlAttrPtr attribute;
  if (!ns) {
    attribute = qbxXmlNewDocAttribute(document, n.text);
    if (attribute && element) qbxXmlNodeSetAttributeNode(element, reinterpret_cast<xmlNodePtr>(attribute));
    return reinterpret_cast<xmlNodePtr>(attribute);
  }
  Utf8 u(ns);
  if (!u.text) return nullptr;
  // The xml prefix is bound to this namespace by the XML namespaces standard and needs no
  // declaration, so no alias is drawn for it.
  if (std::strcmp(ns, xml_ns_xml) == 0) {
    attribute = qbxXmlNewDocAttributeNS(document, X("xml"), u.text, n.text);
  } else {
    std::string prefix = getNamespacePrefix(u.text);
    if (prefix.empty()) return nullptr;
    declareNamespace(X(prefix.c_str()), u.text);
    attribute = qbxXmlNewDocAttributeNS(document, X(prefix.c_str()), u.text, n.text);
  }
  if (attribute && element) qbxXmlNodeSetAttributeNodeNS(element, reinterpret_cast<xmlNodePtr>(attribute));
  return reinterpret_cast<xmlNodePtr>(attribute);
}

// A null text, or one that cannot be converted, gives an empty text node instead of no node.
xmlNodePtr XMLSerializer::createDOMText(xmlNodePtr parent, const char* text) {
  Utf8 u(text);
  xmlNodePtr node = qbxXmlNewDocText(document, u.text ? u.text : X(""));
  if (node && parent) qbxXmlNodeAppendChild(parent, node);
  return node;
}

// The host is already held as xmlChar, so it goes in without the conversion that createDOMText
// makes.
xmlNodePtr XMLSerializer::createHostDOMText(xmlNodePtr parent) {
  xmlNodePtr node = qbxXmlNewDocText(document, host ? host : X(""));
  if (node && parent) qbxXmlNodeAppendChild(parent, node);
  return node;
}

xmlNodePtr XMLSerializer::createSoapEncodingDOMElement(xmlNodePtr parent, const char* ns, const char* name) {
  xmlNodePtr element = createDOMElement(parent, ns, name);
  // The encodingStyle attribute is written only under a known SOAP 1.1 or 1.2 envelope. When
  // setEnvelope has given no namespace, the result is a plain element.
  if (element && envelopeNamespace &&
      (std::strcmp(envelopeNamespace, xml_ns_soap11_envelope) == 0 ||
       std::strcmp(envelopeNamespace, xml_ns_soap12_envelope) == 0))
    qbxXmlNodeSetAttributeNS(element, X("SOAP-ENV"), X(envelopeNamespace), X("encodingStyle"),
                             X(xml_ns_soap_encoding));
  return element;
}

void XMLSerializer::declareXsdXsi() {
  // Without a root the flag stays false, so a later call, once the root exists, still makes the
  // declarations.
  if (xsdDeclared || !root) return;
  xsdDeclared = true;
  qbxXmlDocDeclareNamespace(document, root, X("xsd"), X(xml_ns_2001_xsd));
  qbxXmlDocDeclareNamespace(document, root, X("xsi"), X(xml_ns_2001_xsi));
}

void XMLSerializer::declareSoapEnc() {
  if (soapEncDeclared || !root) return;
  soapEncDeclared = true;
  qbxXmlDocDeclareNamespace(document, root, X("SOAP-ENC"), X(xml_ns_soap_encoding));
}

// The attribute's value is a qualified name held as plain text, so its prefix has to be bound on
// the root explicitly; no node carries it. A type Order in a namespace bound to vxm1 gives
// xsi:type="vxm1:Order".
void XMLSerializer::setType(xmlNodePtr node, const char* ns, const char* typeName) {
  if (!node || !ns || !typeName) return;
  // This runs before the prefix lookup so that a built-in type finds "xsd" already bound and is
  // written as xsd:string, not with a generated alias.
  declareXsdXsi();
  Utf8 u(ns), t(typeName);
  if (!u.text || !t.text) return;
  std::string prefix = getNamespacePrefix(u.text);
  if (prefix.empty()) return;
  declareNamespace(X(prefix.c_str()), u.text);
  std::string value = prefix + ":" + reinterpret_cast<const char*>(t.text);
  qbxXmlNodeSetAttributeNS(node, X("xsi"), X(xml_ns_2001_xsi), X("type"), X(value.c_str()));
}

// ---------------------------------------------------------------------------
// Scalar texts

bool XMLSerializer::encodeSimpleType(const FieldTypeInterface& type, FieldTypeInterface::XMLNodeType kind,
                                     xmlNodePtr node, const FieldInterface& value) {
  // With an XOP handler present, the value is first offered as an attachment. A null reference
  // means it was not taken, and the value is written inline below.
  if (xop) {
    if (LocaleString* ref = scalarSerializer->convertToXOP(type, value, xop)) {
      Utf8 u(ref->getText());
      // The locale string is released only after Utf8 has made its own copy of the text.
      ref->release();
      // A swaRef type carries the reference as ordinary text, so it fits an element or an
      // attribute. The other form needs a child element and works only on an element.
      if (type.hasSwaRefAttribute()) {
        if (kind == F::Node_Element) return serializeElement(node, u.text);
        if (kind == F::Node_Attribute) return serializeAttribute(node, u.text);
        return false;
      }
      return serializeXOPElement(node, u.text);
    }
  }
  LocaleString* text = scalarSerializer->convertToXML(type, value);
  if (!text) return false;
  Utf8 u(text->getText());
  text->release();
  if (!u.text) return false;
  if (kind != F::Node_Base && kind != F::Node_Attribute && kind != F::Node_Element) return false;
  // White space is handled before the facets are checked, because they apply to the normalized
  // text. A failed check returns false before the node is touched.
  const unsigned char* t = scalarSerializer->handleWhiteSpaceFacet(type, u.text);
  if (!scalarSerializer->checkFacet(type, t) || !scalarSerializer->checkFieldFacet(type, value)) return false;
  if (kind == F::Node_Base) return serializeText(node, t);
  if (kind == F::Node_Attribute) return serializeAttribute(node, t);
  return serializeElement(node, t);
}

bool XMLSerializer::serializeXOPElement(xmlNodePtr element, const xmlChar* href) {
  // The reference is a child element, so attribute and text nodes are refused.
  if (!element || element->type != XML_ELEMENT_NODE || !href) return false;
  xmlNodePtr include = qbxXmlNewDocElementNS(document, X("xop"), X(xml_ns_xop), X("Include"));
  if (!include) return false;
  qbxXmlNodeSetAttribute(include, X("href"), href);
  return qbxXmlNodeAppendChild(element, include) != nullptr;
}

bool XMLSerializer::serializeElement(xmlNodePtr element, const xmlChar* text) {
  if (!element || element->type != XML_ELEMENT_NODE || !text) return false;
  // An empty text counts as success and leaves the element without a text child.
  if (!*text) return true;
  xmlNodePtr node = qbxXmlNewDocText(document, text);
  return node && qbxXmlNodeAppendChild(element, node) != nullptr;
}

bool XMLSerializer::serializeAttribute(xmlNodePtr attribute, const xmlChar* text) {
  if (!attribute || attribute->type != XML_ATTRIBUTE_NODE || !text) return false;
  if (*text) qbxXmlNodeSetNodeValue(attribute, text);
  return true;
}

bool XMLSerializer::serializeText(xmlNodePtr textNode, const xmlChar* text) {
  if (!textNode || textNode->type != XML_TEXT_NODE || !text) return false;
  if (!*text) return true;
  // A text that validation refuses returns false and leaves the node's old value in place.
  if (!qbxXmlValidateXMLString(text)) return false;
  qbxXmlNodeSetNodeValue(textNode, text);
  return true;
}

// ---------------------------------------------------------------------------
// Type annotation and nil elements

const char* XMLBaseSerializer::xsdTypeName(const FieldTypeInterface& type) const {
  // An XSD type set on the variable itself wins over the one its simple-type mapper would choose.
  int a = type.getXSDAttribute();
  if (a == F::XSD_None) {
    int code = type.getType();
    if (code < 1 || code > 17) return "anyType";
    XMLSimpleType* m = implementation->getSimpleType(code);
    if (!m) return "";
    a = m->getXSDType(type);
  }
  if (a == 37) return "";
  const char* n = XSDManager::XSDName(a);
  return n ? n : "";
}

// The sources are tried in order: the variable's own XML type, then, with useType set, its schema
// type name, then the built-in XSD type. A name counts only together with its namespace. Without
// useType, a variable that names no XML type is annotated only when its XSD attribute is 3.
void XMLSerializer::annotate(xmlNodePtr element, const FieldTypeInterface& type) {
  const char* name = type.getXMLNamedAttribute(F::XML_Type, nullptr);
  const char* ns = type.getXMLNamedAttribute(F::XML_TypeNamespace, nullptr);
  if (name && ns) return setType(element, ns, name);
  if (implementation->useType) {
    name = type.getXMLNamedAttribute(F::XS_TypeName, nullptr);
    ns = type.getXMLNamedAttribute(F::XS_TypeNamespace, nullptr);
    if (name && ns) return setType(element, ns, name);
    int code = type.getType();
    // A record or array that reaches this point has no complete type name, and no built-in type
    // describes it, so it stays without xsi:type.
    if (code == F::TYPE_RECORD || isArray(code)) return;
    const char* builtin = xsdTypeName(type);
    // NOTATION and a type without mapper have no name: no xsi:type.
    if (*builtin) setType(element, xml_ns_2001_xsd, builtin);
    return;
  }
  if (type.getXSDAttribute() == 3) setType(element, xml_ns_2001_xsd, "anyType");
}

xmlNodePtr XMLSerializer::nilElement(xmlNodePtr parent, const char* ns, const char* name,
                                     const FieldTypeInterface& type) {
  xmlNodePtr element = createDOMElement(parent, ns, name);
  if (!element) return nullptr;
  annotate(element, type);
  // annotate may return without setting a type, so the xsi prefix is declared here in any case
  // before it is used.
  declareXsdXsi();
  qbxXmlNodeSetAttributeNS(element, X("xsi"), X(xml_ns_2001_xsi), X("nil"), X("true"));
  return element;
}

// ---------------------------------------------------------------------------
// Attribute wildcards

xmlNodePtr XMLSerializer::serializeAnyAttribute(xmlNodePtr element, const char* ns, const char* name,
                                                const FieldInterface& array) {
  // Each array element is read by position as a record of three members: namespace, name and
  // value. A null array returns null, while an empty one returns the element unchanged.
  F type = array.getTypeInterface();
  if (type.getType() != F::TYPE_DYNAMIC_ARRAY)
    throw new XMLSerializationException(XMLCodecError, "AnyAttribute '%s': only dynamic arrays are supported", name);
  if (type.getArrayInterface().getDimension() != 1)
    throw new XMLSerializationException(XMLCodecError, "AnyAttribute '%s': only one dimentional arrays are supported",
                                        name);
  if (array.isNull()) return nullptr;
  // The array's xmlnamespace is the wildcard constraint HandleWildcard
  // reads; the target namespace is the enclosing one.
  const char* target = ns;
  int n = array.getDynamicArrayNbElements(1);
  for (int i = 0; i < n; ++i) {
    FieldInterface row = array.createArrayElement(i);
    FieldInterface m0 = row.createRecordMember(0), m1 = row.createRecordMember(1), m2 = row.createRecordMember(2);
    // The destructor releases the three members before the row they were taken from, and it also
    // runs when one of the checks below throws.
    struct Views {
      FieldInterface* v[4];
      ~Views() {
        for (FieldInterface* f : v) f->destroy();
      }
    } views{{&m2, &m1, &m0, &row}};
    if (m1.isNull())
      throw new XMLSerializationException(XMLCodecError, "AnyAttribute '%s': attribute name is null", name);
    // A null namespace stays null. It is still tested against the wildcard, and if accepted it
    // gives an unqualified attribute.
    Utf8 attrNs(m0.isNull() ? nullptr : m0.getString());
    if (!XMLHelper::HandleWildcard(type, attrNs.text, target))
      throw new XMLSerializationException(XMLCodecError,
                                          "AnyAttribute '%s': attribute namespace doesn't match expected namespace",
                                          name);
    Utf8 attrName(m1.getString());
    // A null value is written as an empty attribute, whereas a null name is an error.
    Utf8 attrValue(m2.isNull() ? "" : m2.getString());
    const xmlChar* v = attrValue.text ? attrValue.text : X("");
    if (!attrName.text) continue;
    if (attrNs.text) {
      std::string prefix = getNamespacePrefix(attrNs.text);
      if (prefix.empty()) continue;
      declareNamespace(X(prefix.c_str()), attrNs.text);
      qbxXmlNodeSetAttributeNS(element, X(prefix.c_str()), attrNs.text, attrName.text, v);
    } else {
      qbxXmlNodeSetAttribute(element, attrName.text, v);
    }
  }
  return element;
}

// ---------------------------------------------------------------------------
// SOAP-ENC array attributes

void XMLSerializer::setSoapEncAttribute(xmlNodePtr node, const char* attribute, const xmlChar* value) {
  declareSoapEnc();
  qbxXmlNodeSetAttributeNS(node, X("SOAP-ENC"), X(xml_ns_soap_encoding), X(attribute), value);
}

// Writes the element type and the sizes as one text: a record type Item in a namespace bound to
// vxm1, with sizes 2 and 3, gives "vxm1:Item[2,3]". The sizes array must hold one entry for each
// dimension.
void XMLSerializer::setSOAPSection5ArrayType(xmlNodePtr node, const ArrayInterface& arrayType, const char* ns,
                                             const int* sizes) {
  F elem = arrayType.getTypeInterface();
  std::string typeName;
  const char* typeNs = ns;
  if (elem.getType() == F::TYPE_RECORD) {
    // The SOAP server's table names the record types it described; types
    // it does not bind are named as without a table.
    const char* boundName = compatibilityHelper ? compatibilityHelper->getSchemaName(elem) : nullptr;
    if (boundName) {
      typeName = boundName;
      typeNs = compatibilityHelper->getSchemaNS(elem);
    } else {
      const char* xsName = elem.getXMLNamedAttribute(F::XS_TypeName, nullptr);
      // The namespace falls back from the record's own attribute to the caller's ns, and then to
      // the namespace the run started with.
      typeNs = elem.getXMLNamedAttribute(F::XS_TypeNamespace, ns);
      typeName = xsName ? xsName : anonymousTypeName(elem);
      if (!typeNs) typeNs = topNamespace;
    }
  } else {
    typeName = xsdTypeName(elem);
    typeNs = xml_ns_2001_xsd;
    // Declared before the prefix lookup, as in setType, so that the built-in type is written with
    // "xsd".
    declareXsdXsi();
  }
  // Without a namespace no prefix can be chosen: the array gets no arrayType
  // rather than one with an unbound prefix.
  if (!typeNs) return;
  std::string dims = "[";
  for (int d = 0; d < arrayType.getDimension(); ++d) {
    if (d) dims += ',';
    dims += std::to_string(sizes[d]);
  }
  dims += ']';
  declareSoapEnc();
  Utf8 u(typeNs), t(typeName.c_str());
  if (!u.text || !t.text) return;
  std::string prefix = getNamespacePrefix(u.text);
  if (prefix.empty()) return;
  declareNamespace(X(prefix.c_str()), u.text);
  std::string value = prefix + ":" + reinterpret_cast<const char*>(t.text) + dims;
  setSoapEncAttribute(node, "arrayType", X(value.c_str()));
}

void XMLSerializer::setSOAPSection5ArrayPosition(xmlNodePtr node, const char* text) {
  Utf8 u(text);
  // If the text gives no UTF-8 form, the attribute is left out instead of being written empty.
  if (u.text) setSoapEncAttribute(node, "position", u.text);
}

void XMLSerializer::setSOAPSection5ArrayOffset(xmlNodePtr node, const char* text) {
  Utf8 u(text);
  if (u.text) setSoapEncAttribute(node, "offset", u.text);
}

}  // namespace webservice
