// One xsd:schema element of a schema builder (webservice::XSSchema): its
// target namespace and prefix, the named types and imports it already holds,
// and the factories and attribute writers every schema builder goes through.
//
// Design. The record wraps an xsd:schema element of a DOM document it does
// not own (unless told so); the creator appends the element where it
// belongs. Every node the factories make is an element of the XML Schema
// namespace with the prefix "xsd", unattached: the caller appends it. Names
// and namespaces taken from 4GL type attributes are locale texts and are
// converted to UTF-8 here; texts read back from documents are UTF-8 already.
// The named-type table keys point at the nodes' own name attribute values,
// the import table keys at the other record's target namespace, so neither
// table owns anything. Qualified names are composed per call, and a unique
// type name is kept in a string that grows with it: no name is ever cut.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "HashInstances.h"
#include "qbx_export.h"

namespace webservice {

// Namespaces and schema documents of the standards the schemas refer to.
inline constexpr char xml_str_xsd[] = "xsd";
inline constexpr char xml_ns_xmlns[] = "http://www.w3.org/XML/1998/namespace";
inline constexpr char xml_schemaLocation_xmlns[] = "http://www.w3.org/2001/xml.xsd";
inline constexpr char xml_schemaLocation_wsa[] = "http://www.w3.org/2006/03/addressing/ws-addr.xsd";
inline constexpr char xml_ns_swaRef[] = "http://ws-i.org/profiles/basic/1.1/xsd";
inline constexpr char xml_schemaLocation_swaRef[] = "http://ws-i.org/profiles/basic/1.1/swaref.xsd";
inline constexpr char xml_ns_xmime[] = "http://www.w3.org/2005/05/xmlmime";
inline constexpr char xml_ns_soap_enc[] = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr char xml_ns_wsdl[] = "http://schemas.xmlsoap.org/wsdl/";

class QBX_API XSSchema {
 public:
  // prefix and targetNamespace are locale texts or null; without a target
  // namespace the prefix is ignored.
  XSSchema(xmlDocPtr document, const char* prefix, const char* targetNamespace, bool elementQualified,
           bool attributeQualified, bool ownsDocument);
  ~XSSchema();
  XSSchema(const XSSchema&) = delete;
  XSSchema& operator=(const XSSchema&) = delete;

  // Node factories (UTF-8 names unless said otherwise); null when the
  // library cannot make the node.
  xmlNodePtr createSimpleType(const xmlChar* name);
  xmlNodePtr createComplexType(bool mixed);
  xmlNodePtr createComplexType(const xmlChar* name);
  // text is a locale text.
  xmlNodePtr createAnnotation(const char* text);
  xmlNodePtr createElement();
  xmlNodePtr createAttribute();
  xmlNodePtr createAny(const xmlChar* ns);
  xmlNodePtr createAnyAttribute(const xmlChar* ns);
  xmlNodePtr createSequence();
  xmlNodePtr createAll();
  xmlNodePtr createChoice();
  xmlNodePtr createSimpleContent();
  xmlNodePtr createComplexContent();
  xmlNodePtr createExtension();
  xmlNodePtr createRestriction(const xmlChar* prefix, const xmlChar* name);
  xmlNodePtr createFacet(const xmlChar* facet, const xmlChar* value);

  // Attribute writers; false when a locale text does not convert or the
  // attribute cannot be set.
  bool addName(xmlNodePtr node, const char* name, const char* ns);
  bool addTNSSchemaType(xmlNodePtr node, const xmlChar* name, const XSSchema* schema);
  bool addXSDSchemaType(xmlNodePtr node, const char* name);
  bool addBase(xmlNodePtr node, const xmlChar* name, const XSSchema* schema);
  bool addRef(xmlNodePtr node, const xmlChar* name, const XSSchema* schema);
  bool addXMLRef(xmlNodePtr node, const char* name);
  bool addSwaRefSchemaType(xmlNodePtr node);
  bool addMimeExpectedContentTypes(xmlNodePtr node, const char* types);

  // Appends the node as last child of the schema element; returns it.
  xmlNodePtr add(xmlNodePtr node);
  void importSchema(XSSchema* other);
  void importXMLNS();
  void importWSAddressing();
  void addSOAPEncoding();
  bool checkRootElementNode(xmlNodePtr node) const;
  // A UTF-8 type name (from a locale name) not yet in the named-type table,
  // valid until the next call; null when the name does not convert or no
  // free name can be formed.
  const xmlChar* generateUniqueTypeName(const char* name);

  // The named type of that UTF-8 name, or null; enters a type under its own
  // name attribute value.
  xmlNodePtr findType(const xmlChar* name) const;
  void enterType(xmlNodePtr typeNode);
  // The named types, in the order they were entered.
  const NoKeyDOMCharHash<xmlNodePtr>& types() const { return typeTable; }

  xmlDocPtr getDocument() const { return document; }
  xmlNodePtr getSchemaElement() const { return schemaElement; }
  const xmlChar* getPrefix() const { return prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str()); }
  const xmlChar* getTargetNamespace() const { return targetNamespace; }
  bool isElementQualified() const { return elementQualified; }
  bool isAttributeQualified() const { return attributeQualified; }
  unsigned typeCount() const { return typeTable.getCount(); }

 private:
  xmlNodePtr createNode(const char* localName);
  bool setQName(xmlNodePtr node, const char* attribute, const xmlChar* prefix, const xmlChar* name);
  void prependImport(const xmlChar* ns, const char* location);
  bool declare(const xmlChar* prefix, const xmlChar* ns);

  xmlDocPtr document;
  xmlNodePtr schemaElement = nullptr;
  NoKeyDOMCharHash<xmlNodePtr> typeTable;
  NoKeyDOMCharHash<XSSchema*> importTable;
  std::string prefix;
  const xmlChar* targetNamespace = nullptr;
  bool attributeQualified;
  bool elementQualified;
  bool soapEncodingDeclared = false;
  bool swaRefImported = false;
  bool ownsDocument;
  bool xmlNamespaceImported = false;
  bool addressingImported = false;
  int nameCounter = 0;
  std::string uniqueName;
};

}  // namespace webservice
