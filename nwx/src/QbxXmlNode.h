// Operations on single nodes of the XML library's documents: names and
// values, navigation, attributes with namespace declarations shown as
// attribute nodes, namespace lookups and element lists.
#pragma once

#include "QbxXmlDomApi.h"

// Declares a C interface over libxml2 trees in which elements, attributes, declarations and DTD
// nodes all travel as xmlNodePtr. Because one pointer type serves them all, the compiler cannot
// tell an attribute from an element, and the parameter name (node, attribute, dtdNode) is what
// says which kind is wanted. Text passes as xmlChar strings, which libxml2 holds in UTF-8, so a
// plain char string needs a cast and must already be in that encoding.
QBX_EXTERN_C_BEGIN

// The declaration attribute of a declaration of el, made on first request.
QBX_API xmlNodePtr _qbxXmlNodeDeclarationAttribute(xmlNodePtr el, xmlNsPtr ns);
QBX_API xmlDocPtr qbxXmlNodeGetOwnerDocument(xmlNodePtr node);
// The const results are for reading. Prefix and value have setters below; the local name and the
// namespace URI have none here.
QBX_API const xmlChar* qbxXmlNodeGetLocalName(xmlNodePtr node);
QBX_API const xmlChar* qbxXmlNodeGetPrefix(xmlNodePtr node);
QBX_API const xmlChar* qbxXmlNodeGetNamespaceURI(xmlNodePtr node);
QBX_API int qbxXmlNodeSetPrefix(xmlNodePtr node, const xmlChar* prefix);
QBX_API const xmlChar* qbxXmlNodeGetNodeValue(xmlNodePtr node);
QBX_API int qbxXmlNodeSetNodeValue(xmlNodePtr node, const xmlChar* value);

QBX_API xmlNodePtr qbxXmlNodeGetFirstChild(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeGetLastChild(xmlNodePtr node);
QBX_API int qbxXmlNodeHasChildNodes(xmlNodePtr node);
QBX_API int qbxXmlNodeGetChildCount(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeGetChildItem(xmlNodePtr node, int i);
QBX_API xmlNodePtr qbxXmlNodeGetNextSibling(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeGetPreviousSibling(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeGetParentNode(xmlNodePtr node);
// Under libxml2's default parsing, line breaks and indentation between tags become text nodes, so
// the first child of an indented element is usually text, not an element.
QBX_API xmlNodePtr qbxXmlNodeHelperGetFirstChildElement(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeHelperGetLastChildElement(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeHelperGetNextSiblingElement(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeHelperGetPreviousSiblingElement(xmlNodePtr node);
QBX_API int qbxXmlNodeHelperGetChildElementCount(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeHelperGetFirstChildText(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeHelperGetNextElement(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeHelperGetPreviousElement(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeHelperGetNextText(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeHelperGetChildElementByName(xmlNodePtr node, const xmlChar* name);
QBX_API xmlNodePtr qbxXmlNodeHelperGetChildElementByNameNS(xmlNodePtr node, const xmlChar* uri, const xmlChar* localName);

QBX_API int qbxXmlNodeIsLinked(xmlNodePtr node);
QBX_API int qbxXmlNodeBelongsToAnotherNode(xmlNodePtr node);
QBX_API int qbxXmlNodeIsAttached(xmlNodePtr node);

QBX_API int qbxXmlNodeHasAttributes(xmlNodePtr node);
QBX_API int qbxXmlNodeGetAttributesCount(xmlNodePtr node);
// libxml2 keeps declarations in an element's nsDef list and ordinary attributes in its properties
// list, so an element with xmlns:p and y has one entry in each.
QBX_API int qbxXmlNodeHelperGetAttributesCountWithoutNamespaceDeclaration(xmlNodePtr node);
QBX_API xmlNodePtr qbxXmlNodeGetAttributeItem(xmlNodePtr node, int i);
QBX_API int qbxXmlNodeHasAttribute(xmlNodePtr node, const xmlChar* name);
// The local name comes before the URI here, while the other namespace-aware attribute calls take
// the URI first. Both are const xmlChar*, so swapped arguments still compile.
QBX_API int qbxXmlNodeHasAttributeNS(xmlNodePtr node, const xmlChar* localName, const xmlChar* uri);
QBX_API const xmlChar* qbxXmlNodeGetAttribute(xmlNodePtr node, const xmlChar* name);
QBX_API const xmlChar* qbxXmlNodeGetAttributeNS(xmlNodePtr node, const xmlChar* uri, const xmlChar* localName);
QBX_API xmlNodePtr qbxXmlNodeGetAttributeNode(xmlNodePtr node, const xmlChar* name);
QBX_API xmlNodePtr qbxXmlNodeGetAttributeNodeNS(xmlNodePtr node, const xmlChar* uri, const xmlChar* localName);
QBX_API int qbxXmlNodeSetAttribute(xmlNodePtr node, const xmlChar* name, const xmlChar* value);
QBX_API int qbxXmlNodeSetAttributeNS(xmlNodePtr node, const xmlChar* prefix, const xmlChar* uri, const xmlChar* localName,
                                     const xmlChar* value);
// An xmlAttr shares only its leading fields, up to ns, with xmlNode. Code that holds one as
// xmlNodePtr may read its type, name, parent or doc, but not content or properties.
QBX_API xmlNodePtr qbxXmlNodeSetAttributeNode(xmlNodePtr node, xmlNodePtr attribute);
QBX_API xmlNodePtr qbxXmlNodeSetAttributeNodeNS(xmlNodePtr node, xmlNodePtr attribute);
QBX_API int qbxXmlNodeSetIdAttribute(xmlNodePtr node, const xmlChar* name, int isId);
QBX_API int qbxXmlNodeSetIdAttributeNS(xmlNodePtr node, const xmlChar* uri, const xmlChar* localName, int isId);
// Takes the attribute itself, where the two calls above take the element that carries it.
QBX_API int qbxXmlNodeSetIdAttributeNode(xmlNodePtr attribute, int isId);
QBX_API int qbxXmlNodeRemoveAttribute(xmlNodePtr node, const xmlChar* name);
QBX_API int qbxXmlNodeRemoveAttributeNS(xmlNodePtr node, const xmlChar* uri, const xmlChar* localName);
QBX_API const xmlChar* qbxXmlNodeHelperLookupAttributeValue(xmlNodePtr node, const xmlChar* name);
QBX_API const xmlChar* qbxXmlNodeHelperLookupAttributeNSValue(xmlNodePtr node, const xmlChar* uri, const xmlChar* localName);

QBX_API const xmlChar* qbxXmlNodeLookupNamespaceURI(xmlNodePtr node, const xmlChar* prefix);
QBX_API const xmlChar* qbxXmlNodeLookupPrefix(xmlNodePtr node, const xmlChar* uri);
QBX_API int qbxXmlNodeIsDefaultNamespace(xmlNodePtr node, const xmlChar* uri);
QBX_API xmlNodePtr qbxXmlNodeHelperLookupParentNode(xmlNodePtr node, const xmlChar* uri, const xmlChar* localName);

QBX_API QbxXmlNodeList* qbxXmlNodeGetElementsByTagName(xmlNodePtr node, const xmlChar* name);
QBX_API QbxXmlNodeList* qbxXmlNodeGetElementsByTagNameNS(xmlNodePtr node, const xmlChar* uri, const xmlChar* localName);

// An xmlDtdPtr has to be cast for this call; xmlDtd begins with the same fields as xmlNode, up to
// doc.
QBX_API xmlEntityPtr qbxXmlNodeGetEntity(xmlNodePtr dtdNode, const xmlChar* name);
QBX_API const xmlChar* qbxXmlNodeGetPublicID(xmlNodePtr node);
QBX_API const xmlChar* qbxXmlNodeGetSystemID(xmlNodePtr node);

QBX_EXTERN_C_END
