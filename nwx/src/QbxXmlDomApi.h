// Document model of the XML library: libxml2 documents and nodes as handles,
// a private record per document with its interned namespace table, node
// types as callers see them, user data, node lists and the document rules.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "QbxXml.h"

QBX_EXTERN_C_BEGIN

typedef int (*QbxXmlUserDataReleaseCallback)(xmlNodePtr node);

typedef struct QbxXmlDocPrivate {
  void* userData;
  int32_t nextAlias;
  xmlNsPtr nsTable;
  int32_t nsCount;
  uint32_t flags;  // bit 0: some node received a user-data cell
  QbxXmlUserDataReleaseCallback releaseCallback;
  int32_t freeHolds;   // readers walking the tree: node frees wait while > 0
  void* pendingFrees;  // the nodes whose free waits, unlinked
  void* nsIndex;       // the records of nsTable by (prefix, URI), once the table has grown; owned
} QbxXmlDocPrivate;

typedef struct QbxXmlNodeUserData {
  void* userData;
} QbxXmlNodeUserData;

// The node list has the layout of libxml2's XPath node set.
typedef xmlNodeSet QbxXmlNodeList;

QBX_API xmlNsPtr _qbxXmlDocNSTableLookup(xmlDocPtr doc, const xmlChar* prefix, const xmlChar* uri);
QBX_API int qbxXmlDocDeclareNamespace(xmlDocPtr doc, xmlNodePtr element, const xmlChar* prefix, const xmlChar* uri);
// The namespace compatibility rule: 1 when the element may declare (prefix, value).
QBX_API int _qbxXmlNsCompatible(xmlNodePtr element, const xmlChar* prefix, const xmlChar* value);

QBX_API xmlDocPtr qbxXmlNewDoc(void);
QBX_API xmlDocPtr qbxXmlNewDocNS(const xmlChar* prefix, const xmlChar* uri, const xmlChar* name);
QBX_API void _qbxXmlInitDocHandler(xmlDocPtr doc);
QBX_API void qbxXmlDocRelease(xmlDocPtr doc);
QBX_API xmlNodePtr qbxXmlDocGetFirstNode(xmlDocPtr doc);
QBX_API xmlNodePtr qbxXmlDocGetLastNode(xmlDocPtr doc);
QBX_API xmlNodePtr qbxXmlDocGetRootElement(xmlDocPtr doc);
QBX_API xmlNodePtr qbxXmlDocGetDocumentTypeNode(xmlDocPtr doc);
QBX_API xmlNodePtr qbxXmlDocGetDocumentNode(xmlDocPtr doc);
QBX_API void qbxXmlDocSetVersion(xmlDocPtr doc, const xmlChar* version);
QBX_API const xmlChar* qbxXmlDocGetVersion(xmlDocPtr doc);
QBX_API int qbxXmlDocSetEncoding(xmlDocPtr doc, const xmlChar* name);
QBX_API const xmlChar* qbxXmlDocGetEncoding(xmlDocPtr doc);
QBX_API void qbxXmlDocSetStandalone(xmlDocPtr doc, int value);
QBX_API int qbxXmlDocGetStandalone(xmlDocPtr doc);
QBX_API void qbxXmlDocSetUserData(xmlDocPtr doc, int key, void* pointer);
QBX_API void* qbxXmlDocGetUserData(xmlDocPtr doc, int key);
QBX_API void qbxXmlDocUserDataCallback(xmlDocPtr doc, QbxXmlUserDataReleaseCallback callback);
// A reader walking the document's own nodes holds their frees: while held, a
// released node is unlinked and kept, and freed when the last hold ends (or
// with the document), so the reader never stands on freed memory.
QBX_API void qbxXmlDocHoldFrees(xmlDocPtr doc);
QBX_API void qbxXmlDocAllowFrees(xmlDocPtr doc);
QBX_API int qbxXmlDocGetNextAlias(xmlDocPtr doc);
QBX_API void qbxXmlDocResetAlias(xmlDocPtr doc);
QBX_API xmlNodePtr qbxXmlDocGetElementById(xmlDocPtr doc, const xmlChar* value);
QBX_API xmlNodePtr qbxXmlDocRenameNode(xmlDocPtr doc, xmlNodePtr node, const xmlChar* prefix, const xmlChar* uri,
                                       const xmlChar* name);

QBX_API xmlNodePtr qbxXmlNewDocComment(xmlDocPtr doc, const xmlChar* text);
QBX_API xmlNodePtr qbxXmlNewDocText(xmlDocPtr doc, const xmlChar* text);
QBX_API xmlNodePtr qbxXmlNewDocCData(xmlDocPtr doc, const xmlChar* text);
QBX_API xmlNodePtr qbxXmlNewDocEntityRef(xmlDocPtr doc, const xmlChar* name);
QBX_API xmlNodePtr qbxXmlNewDocPI(xmlDocPtr doc, const xmlChar* target, const xmlChar* data);
QBX_API xmlNodePtr qbxXmlNewDocElement(xmlDocPtr doc, const xmlChar* name);
QBX_API xmlNodePtr qbxXmlNewDocElementNS(xmlDocPtr doc, const xmlChar* prefix, const xmlChar* uri, const xmlChar* name);
QBX_API xmlNodePtr qbxXmlNewDocFragment(xmlDocPtr doc);
QBX_API xmlNodePtr qbxXmlNewDocDocumentType(xmlDocPtr doc, const xmlChar* name, const xmlChar* publicId,
                                            const xmlChar* systemId, const xmlChar* internalSubset);
QBX_API xmlAttrPtr qbxXmlNewDocAttribute(xmlDocPtr doc, const xmlChar* name);
QBX_API xmlAttrPtr qbxXmlNewDocAttributeNS(xmlDocPtr doc, const xmlChar* prefix, const xmlChar* uri, const xmlChar* name);

QBX_API xmlNodePtr qbxXmlDocAppendNode(xmlDocPtr doc, xmlNodePtr newChild);
QBX_API xmlNodePtr qbxXmlDocPrependNode(xmlDocPtr doc, xmlNodePtr newChild);
QBX_API xmlNodePtr qbxXmlDocInsertBeforeNode(xmlDocPtr doc, xmlNodePtr newChild, xmlNodePtr refChild);
QBX_API xmlNodePtr qbxXmlDocInsertAfterNode(xmlDocPtr doc, xmlNodePtr newChild, xmlNodePtr refChild);
QBX_API xmlNodePtr qbxXmlDocRemoveNode(xmlDocPtr doc, xmlNodePtr oldChild);

QBX_API QbxXmlNodeList* qbxXmlNodeListCreate(int n);
QBX_API void qbxXmlNodeListSetItem(QbxXmlNodeList* list, int i, xmlNodePtr node);
QBX_API int qbxXmlNodeListGetCount(QbxXmlNodeList* list);
QBX_API xmlNodePtr qbxXmlNodeListGetItem(QbxXmlNodeList* list, int i);
QBX_API void qbxXmlNodeListRelease(QbxXmlNodeList** list);

// Node operations the document model relies on.
QBX_API int qbxXmlNodeGetNodeType(xmlNodePtr node);
QBX_API QbxXmlNodeUserData* qbxXmlNodeSetUserData(xmlNodePtr node, int key, void* pointer);
QBX_API void* qbxXmlNodeGetUserData(xmlNodePtr node, int key);
QBX_API void qbxXmlNodeRelease(xmlNodePtr node);

QBX_EXTERN_C_END
