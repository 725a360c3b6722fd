// Structural edits below the document level, copies (import, document and
// node clones), document-wide searches, XPath selection and DTD validation.
#pragma once

#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"

// Declares C entry points that work directly on libxml2 nodes and documents. The editing calls
// name a parent or a reference node together with the node to place, the query calls hand back a
// QbxXmlNodeList, and the validation calls take an error handler with its userData. An XPath
// selection can also take a resolver that maps the prefixes used in the expression to URIs.
QBX_EXTERN_C_BEGIN

typedef struct QbxXmlXpathNSResolver {
  // The array is flat: with size 2 it holds four pointers, entries[0] and entries[2] being
  // prefixes, entries[1] and entries[3] their URIs.
  const xmlChar** entries;  // prefix, URI, prefix, URI, ...
  // Counts pairs, so the array is twice as long as this number.
  int32_t size;             // number of pairs
} QbxXmlXpathNSResolver;

QBX_API xmlNodePtr qbxXmlNodeInsertBeforeChild(xmlNodePtr parent, xmlNodePtr newChild, xmlNodePtr refChild);
QBX_API xmlNodePtr qbxXmlNodeInsertAfterChild(xmlNodePtr parent, xmlNodePtr newChild, xmlNodePtr refChild);
QBX_API xmlNodePtr qbxXmlNodeAddPreviousSibling(xmlNodePtr node, xmlNodePtr newNode);
QBX_API xmlNodePtr qbxXmlNodeAddNextSibling(xmlNodePtr node, xmlNodePtr newNode);
QBX_API xmlNodePtr qbxXmlNodePrependChild(xmlNodePtr parent, xmlNodePtr newChild);
QBX_API xmlNodePtr qbxXmlNodeAppendChild(xmlNodePtr parent, xmlNodePtr newChild);
QBX_API xmlNodePtr qbxXmlNodeReplaceChild(xmlNodePtr parent, xmlNodePtr newChild, xmlNodePtr oldChild);
QBX_API xmlNodePtr qbxXmlNodeRemoveChild(xmlNodePtr parent, xmlNodePtr oldChild);
QBX_API xmlNodePtr qbxXmlNodeRemoveAllChildren(xmlNodePtr parent);
QBX_API xmlNodePtr qbxXmlNodeClone(xmlNodePtr node, int deep);

QBX_API xmlNodePtr qbxXmlDocImportNode(xmlDocPtr doc, xmlNodePtr node, int deep);
QBX_API xmlDocPtr qbxXmlDocClone(xmlDocPtr doc);
QBX_API QbxXmlNodeList* qbxXmlDocGetElementsByTagName(xmlDocPtr doc, const xmlChar* name);
QBX_API QbxXmlNodeList* qbxXmlDocGetElementsByTagNameNS(xmlDocPtr doc, const xmlChar* uri, const xmlChar* localName);
QBX_API QbxXmlNodeList* qbxXmlDocSelectByXPath(xmlDocPtr doc, xmlNodePtr contextNode, const xmlChar* expression,
                                               QbxXmlXpathNSResolver* resolver, int* code);
QBX_API int qbxXmlDocDTDValidate(xmlDocPtr doc, QbxXmlErrorHandler handler, void* userData);
QBX_API int qbxXmlDocDTDValidateOneElement(xmlDocPtr doc, xmlNodePtr element, QbxXmlErrorHandler handler,
                                           void* userData);

QBX_EXTERN_C_END
