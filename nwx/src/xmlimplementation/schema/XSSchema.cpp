// One xsd:schema element: construction, node factories, attribute writers,
// imports and unique type names.
#include "schema/XSSchema.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLHelper.h"
#include "XMLImplementation.h"

namespace webservice {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The UTF-8 form of a locale text, released at the end of the scope.
struct Utf8 {
  // A null text and a failed conversion both leave text null, so callers have one test for the two
  // cases.
  explicit Utf8(const char* t) : text(t ? qbxXmlCreateXmlString(t) : nullptr) {}
  ~Utf8() { qbxXmlReleaseXmlString(text); }
  // A copy would release the same text twice.
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;
  xmlChar* text;
};

// Compares namespace and local name, so the prefix used in the document does not matter. An
// element without a namespace does not match.
bool isXsdElement(xmlNodePtr node, const char* localName) {
  if (!node || node->type != XML_ELEMENT_NODE) return false;
  const xmlChar* ns = qbxXmlNodeGetNamespaceURI(node);
  const xmlChar* name = qbxXmlNodeGetLocalName(node);
  return ns && name && xmlStrEqual(ns, xml_ns_xmlschema) && xmlStrEqual(name, X(localName));
}

}  // namespace

// If the element cannot be made, the record stays without one; declare, add and the import methods
// test for that. The prefix is kept after the target namespace has converted, so a schema without
// a namespace has a null getPrefix, which addRef relies on.
XSSchema::XSSchema(xmlDocPtr doc, const char* prefixText, const char* ns, bool elementQ, bool attributeQ, bool owns)
    : document(doc), attributeQualified(attributeQ), elementQualified(elementQ), ownsDocument(owns) {
  schemaElement = qbxXmlNewDocElementNS(document, X(xml_str_xsd), X(xml_ns_2001_xsd), X("schema"));
  if (!schemaElement) return;
  if (elementQualified) qbxXmlNodeSetAttribute(schemaElement, X("elementFormDefault"), X("qualified"));
  if (attributeQualified) qbxXmlNodeSetAttribute(schemaElement, X("attributeFormDefault"), X("qualified"));
  // A new element has no scope but its own: "xsd" is declared on it.
  declare(X(xml_str_xsd), X(xml_ns_2001_xsd));
  if (!ns) return;
  Utf8 u(ns);
  Utf8 p(prefixText);
  if (!u.text) return;
  if (p.text) prefix = reinterpret_cast<const char*>(p.text);
  qbxXmlNodeSetAttribute(schemaElement, X("targetNamespace"), u.text);
  if (!prefix.empty()) declare(getPrefix(), u.text);
  // Points at the attribute value inside the element, not at a copy. Other schemas use this
  // pointer as an import table key, so the attribute must not be rewritten later.
  targetNamespace = qbxXmlNodeGetAttribute(schemaElement, X("targetNamespace"));
}

XSSchema::~XSSchema() {
  // An element never attached to a document goes with the record.
  if (schemaElement && !schemaElement->parent) qbxXmlNodeRelease(schemaElement);
  // The document goes last, since an unattached element still refers to it. An attached element is
  // left to its document.
  if (ownsDocument && document) qbxXmlDocRelease(document);
}

// Prefixes inside attribute values, such as the type "p:Order", are plain text to libxml2. They
// must therefore be declared on the schema element explicitly for those names to resolve.
bool XSSchema::declare(const xmlChar* p, const xmlChar* ns) {
  if (!schemaElement || !ns) return false;
  return qbxXmlDocDeclareNamespace(document, schemaElement, p, ns) != 0;
}

// ---------------------------------------------------------------------------
// Factories

xmlNodePtr XSSchema::createNode(const char* localName) {
  return qbxXmlNewDocElementNS(document, X(xml_str_xsd), xml_ns_xmlschema, X(localName));
}

// A null name gives an anonymous type, to be placed inside a declaration.
xmlNodePtr XSSchema::createSimpleType(const xmlChar* name) {
  xmlNodePtr n = createNode("simpleType");
  if (n && name) qbxXmlNodeSetAttribute(n, X("name"), name);
  return n;
}

xmlNodePtr XSSchema::createComplexType(bool mixed) {
  xmlNodePtr n = createNode("complexType");
  if (n && mixed) qbxXmlNodeSetAttribute(n, X("mixed"), X("true"));
  return n;
}

// The argument must really be an xmlChar pointer: a plain char pointer would convert to bool and
// select the overload for mixed content.
xmlNodePtr XSSchema::createComplexType(const xmlChar* name) {
  xmlNodePtr n = createNode("complexType");
  if (n && name) qbxXmlNodeSetAttribute(n, X("name"), name);
  return n;
}

xmlNodePtr XSSchema::createAnnotation(const char* text) {
  Utf8 u(text);
  if (!u.text) return nullptr;
  xmlNodePtr annotation = createNode("annotation");
  xmlNodePtr documentation = createNode("documentation");
  xmlNodePtr t = qbxXmlNewDocText(document, u.text);
  // The nodes are linked after all three exist, so on failure each one made is still separate and
  // is released by itself.
  if (!annotation || !documentation || !t) {
    if (annotation) qbxXmlNodeRelease(annotation);
    if (documentation) qbxXmlNodeRelease(documentation);
    if (t) qbxXmlNodeRelease(t);
    return nullptr;
  }
  qbxXmlNodeAppendChild(documentation, t);
  qbxXmlNodeAppendChild(annotation, documentation);
  return annotation;
}

xmlNodePtr XSSchema::createElement() { return createNode("element"); }
xmlNodePtr XSSchema::createAttribute() { return createNode("attribute"); }
xmlNodePtr XSSchema::createSequence() { return createNode("sequence"); }
xmlNodePtr XSSchema::createAll() { return createNode("all"); }
xmlNodePtr XSSchema::createChoice() { return createNode("choice"); }
xmlNodePtr XSSchema::createSimpleContent() { return createNode("simpleContent"); }
xmlNodePtr XSSchema::createComplexContent() { return createNode("complexContent"); }
xmlNodePtr XSSchema::createExtension() { return createNode("extension"); }

namespace {

void setProcessContents(xmlNodePtr n) {
  static const char* const kValues[] = {nullptr, "skip", "lax", "strict"};
  int pc = XMLImplementation::GetInstance()->getProcessContents();
  // The setting is an index: 1 writes "skip", 2 "lax" and 3 "strict". For 0 or a value out of
  // range no attribute is written, and XML Schema then takes "strict".
  if (pc > 0 && pc < 4) qbxXmlNodeSetAttribute(n, X("processContents"), X(kValues[pc]));
}

}  // namespace

xmlNodePtr XSSchema::createAny(const xmlChar* ns) {
  xmlNodePtr n = createNode("any");
  if (!n) return n;
  // Without this attribute XML Schema accepts elements of any namespace.
  if (ns) qbxXmlNodeSetAttribute(n, X("namespace"), ns);
  setProcessContents(n);
  return n;
}

xmlNodePtr XSSchema::createAnyAttribute(const xmlChar* ns) {
  xmlNodePtr n = createNode("anyAttribute");
  if (!n) return n;
  if (ns) qbxXmlNodeSetAttribute(n, X("namespace"), ns);
  setProcessContents(n);
  return n;
}

// A restriction is not handed out without its base: if the name is null or cannot be set, the node
// is released and null returned. Prefix "soap-enc" with name "Array" gives the base
// "soap-enc:Array".
xmlNodePtr XSSchema::createRestriction(const xmlChar* p, const xmlChar* name) {
  xmlNodePtr n = createNode("restriction");
  if (n && !setQName(n, "base", p, name)) {
    qbxXmlNodeRelease(n);
    return nullptr;
  }
  return n;
}

// The facet is the name of the element itself: "maxLength" with value "10" makes an xsd:maxLength
// element whose value attribute is 10.
xmlNodePtr XSSchema::createFacet(const xmlChar* facet, const xmlChar* value) {
  if (!facet) return nullptr;
  xmlNodePtr n = qbxXmlNewDocElementNS(document, X(xml_str_xsd), xml_ns_xmlschema, facet);
  if (n && value) qbxXmlNodeSetAttribute(n, X("value"), value);
  return n;
}

// ---------------------------------------------------------------------------
// Attribute writers

bool XSSchema::setQName(xmlNodePtr node, const char* attribute, const xmlChar* p, const xmlChar* name) {
  // A null prefix gives the bare name. The prefix is not checked here, so the caller has to see
  // that it is declared, mostly through importSchema.
  if (!node || !name) return false;
  std::string qname;
  if (p) {
    qname = reinterpret_cast<const char*>(p);
    qname += ':';
  }
  qname += reinterpret_cast<const char*>(name);
  return qbxXmlNodeSetAttribute(node, X(attribute), X(qname.c_str())) != 0;
}

bool XSSchema::addName(xmlNodePtr node, const char* name, const char* ns) {
  Utf8 u(name);
  if (!node || !u.text || !qbxXmlNodeSetAttribute(node, X("name"), u.text)) return false;
  // The form attribute is written where the declaration differs from the schema's default. With
  // qualified elements, an element without namespace gets "unqualified"; with unqualified ones, an
  // element with a namespace gets "qualified". Nodes other than elements and attributes just get
  // the name.
  bool qualifiedDefault;
  if (isXsdElement(node, "element"))
    qualifiedDefault = elementQualified;
  else if (isXsdElement(node, "attribute"))
    qualifiedDefault = attributeQualified;
  else
    return true;
  if (qualifiedDefault && !ns) return qbxXmlNodeSetAttribute(node, X("form"), X("unqualified")) != 0;
  if (!qualifiedDefault && ns) return qbxXmlNodeSetAttribute(node, X("form"), X("qualified")) != 0;
  return true;
}

bool XSSchema::addTNSSchemaType(xmlNodePtr node, const xmlChar* name, const XSSchema* schema) {
  // A null schema means this one, unlike in addBase, where it means a name without prefix.
  const XSSchema* owner = schema ? schema : this;
  return setQName(node, "type", owner->getPrefix(), name);
}

bool XSSchema::addXSDSchemaType(xmlNodePtr node, const char* name) {
  Utf8 u(name);
  return u.text && setQName(node, "type", X(xml_str_xsd), u.text);
}

bool XSSchema::addBase(xmlNodePtr node, const xmlChar* name, const XSSchema* schema) {
  return setQName(node, "base", schema ? schema->getPrefix() : nullptr, name);
}

bool XSSchema::addRef(xmlNodePtr node, const xmlChar* name, const XSSchema* schema) {
  // A reference needs a prefix: a schema without target namespace has none.
  if (!schema || !schema->getPrefix()) return false;
  return setQName(node, "ref", schema->getPrefix(), name);
}

// The prefix "xml" is bound by the XML standard itself and needs no declaration. The matching
// import is written separately by importXMLNS.
bool XSSchema::addXMLRef(xmlNodePtr node, const char* name) {
  Utf8 u(name);
  return u.text && setQName(node, "ref", X("xml"), u.text);
}

bool XSSchema::addSwaRefSchemaType(xmlNodePtr node) {
  // The flag keeps the declaration and the import to one per schema, however many nodes use the
  // type.
  if (!swaRefImported) {
    declare(X("swaRef"), X(xml_ns_swaRef));
    prependImport(X(xml_ns_swaRef), xml_schemaLocation_swaRef);
    swaRefImported = true;
  }
  return setQName(node, "type", X("swaRef"), X("swaRef"));
}

bool XSSchema::addMimeExpectedContentTypes(xmlNodePtr node, const char* types) {
  Utf8 u(types);
  if (!node || !u.text) return false;
  // The prefix is declared at the first use; later calls find it on the schema element.
  if (!qbxXmlNodeLookupPrefix(schemaElement, X(xml_ns_xmime))) declare(X("xmime"), X(xml_ns_xmime));
  return qbxXmlNodeSetAttributeNS(node, X("xmime"), X(xml_ns_xmime), X("expectedContentTypes"), u.text) != 0;
}

// ---------------------------------------------------------------------------
// Schema level

xmlNodePtr XSSchema::add(xmlNodePtr node) {
  if (schemaElement && node) qbxXmlNodeAppendChild(schemaElement, node);
  return node;
}

void XSSchema::prependImport(const xmlChar* ns, const char* location) {
  xmlNodePtr import = createNode("import");
  if (!import) return;
  qbxXmlNodeSetAttribute(import, X("namespace"), ns);
  if (location) qbxXmlNodeSetAttribute(import, X("schemaLocation"), X(location));
  // XML Schema wants imports before types and declarations. Putting them first keeps that order
  // even when types were added earlier; the latest import comes first.
  qbxXmlNodePrependChild(schemaElement, import);
}

// Makes the other schema's prefix usable in this one. Nothing is done for the schema itself, for
// one without target namespace, or for one already in the table. The table key is the other
// record's own namespace text, so that record must live as long as this table is used.
void XSSchema::importSchema(XSSchema* other) {
  if (!other || other == this || !schemaElement) return;
  const xmlChar* ns = other->targetNamespace;
  if (!ns || ns == targetNamespace) return;
  if (importTable.get(ns)) return;
  declare(other->getPrefix(), ns);
  prependImport(ns, nullptr);
  importTable.put(ns, other);
}

void XSSchema::importXMLNS() {
  if (xmlNamespaceImported || !schemaElement) return;
  prependImport(X(xml_ns_xmlns), xml_schemaLocation_xmlns);
  xmlNamespaceImported = true;
}

void XSSchema::importWSAddressing() {
  if (addressingImported || !schemaElement) return;
  prependImport(X(xml_ns_wsa), xml_schemaLocation_wsa);
  addressingImported = true;
}

void XSSchema::addSOAPEncoding() {
  if (soapEncodingDeclared) return;
  declare(X("soap-enc"), X(xml_ns_soap_enc));
  declare(X("wsdl"), X(xml_ns_wsdl));
  soapEncodingDeclared = true;
}

// Looks at the direct children of the schema element, and there at element declarations by name. A
// node already added would match itself, so the check belongs before add.
bool XSSchema::checkRootElementNode(xmlNodePtr node) const {
  const xmlChar* name = node ? qbxXmlNodeGetAttribute(node, X("name")) : nullptr;
  if (!name || !schemaElement) return false;
  for (xmlNodePtr c = schemaElement->children; c; c = c->next) {
    if (!isXsdElement(c, "element")) continue;
    const xmlChar* other = qbxXmlNodeGetAttribute(c, X("name"));
    if (other && std::strcmp(reinterpret_cast<const char*>(other), reinterpret_cast<const char*>(name)) == 0)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Named types

xmlNodePtr XSSchema::findType(const xmlChar* name) const {
  xmlNodePtr node = nullptr;
  if (name) typeTable.get(name, &node);
  return node;
}

// The name attribute must be set before this call and left alone after it, because the table key
// is its value. A type without a name is not entered.
void XSSchema::enterType(xmlNodePtr typeNode) {
  const xmlChar* name = typeNode ? qbxXmlNodeGetAttribute(typeNode, X("name")) : nullptr;
  if (name) typeTable.put(name, typeNode);
}

// The name is free but not reserved: until the caller sets it on a type and calls enterType, the
// next call can return the same one.
const xmlChar* XSSchema::generateUniqueTypeName(const char* name) {
  if (!name) return nullptr;
  Utf8 u(name);
  if (!u.text) return nullptr;
  uniqueName = reinterpret_cast<const char*>(u.text);
  while (findType(X(uniqueName.c_str()))) {
    // The counter only grows; past its range no further name can be made.
    if (nameCounter == INT32_MAX) return nullptr;
    // The counter is shared by all names of the schema and not reset. If "Order" is taken the
    // first try is "Order1"; a later clash on "Item" starts at "Item2".
    nameCounter++;
    // The suffix is ASCII digits: appended to the converted name it gives
    // the conversion of the locale name followed by the same digits.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%i", nameCounter);
    // Starts again from the plain name, so the second try is "Order2" and not "Order12".
    uniqueName = reinterpret_cast<const char*>(u.text);
    uniqueName += digits;
  }
  return X(uniqueName.c_str());
}

}  // namespace webservice
