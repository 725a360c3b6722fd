// DOM documents and nodes (mydom_ family): the runtime's in-memory XML tree,
// every change of which goes through the replaceable operation table that its
// document carries; selection by tag or path, loading from XML and writing back.
#pragma once

#include <stdint.h>

#include "myAlloc.h"
#include "myString.h"
#include "myVector.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

struct SaxDocumentHandler;

// Status values of the table operations.
#define MYDOM_E_NOTCHILD (-8000)  // the reference child (or child to remove) is not a child of the parent
#define MYDOM_E_OTHERDOC (-8001)  // the nodes belong to different documents
#define MYDOM_E_NULL (-8002)      // a node argument is null
#define MYDOM_E_LEAF (-8003)      // a text or entity node cannot take children
#define MYDOM_E_CYCLE (-8005)     // the new child is the parent or one of its ancestors
#define MYDOM_E_TEXTATTR (-8025)  // a text node takes no attribute but "@chars"

// Deepest element nesting the XML loader accepts: deeper input is refused
// with a message instead of building a tree too deep to walk.
#define MYDOM_MAX_DEPTH 1000

typedef struct DomNode DomNode;
typedef struct DomDocument DomDocument;
typedef struct DomAttribute DomAttribute;
typedef struct NodeProxy NodeProxy;

// The 14 operations every change of a tree goes through, in slot order.
typedef struct DomOperations {
  DomAttribute* (*setAttr)(DomNode* node, MyString* name, MyString* value);
  int (*removeAttr)(DomNode* node, MyString* name);
  int (*insertBefore)(DomNode* parent, DomNode* child, DomNode* ref);
  int (*replaceChild)(DomNode* parent, DomNode* child, DomNode* old);
  int (*removeChild)(DomNode* parent, DomNode* child);
  int (*appendChild)(DomNode* parent, DomNode* child);
  DomNode* (*createNode)(DomDocument* doc, MyString* tag);
  void (*removeElement)(DomDocument* doc, DomNode* node);
  DomNode* (*createChars)(DomDocument* doc, MyString* text);
  DomNode* (*createEntity)(DomDocument* doc, MyString* name);
  DomNode* (*getElementById)(DomDocument* doc, int id);
  int (*hasLocalizedStrings)(DomDocument* doc);
  void (*freeDocument)(DomDocument* doc);
  void (*freeNode)(DomNode* node);
} DomOperations;

// The object of class om.DomDocument.
struct DomDocument {
  MyObject hdr;
  DomNode* root;              // counted, or null
  const DomOperations* ops;   // mydom_baseVMT unless a layer replaced it before the first node
};

struct DomNode {
  int32_t refCount;
  NodeProxy* object;          // the om.DomNode standing for this node, or null
  const DomOperations* ops;   // copied from the document at creation
  MyString* tagName;          // counted; "@chars" for text, "@entity" for entity references
  DomDocument* document;      // not counted
  DomNode* parent;
  DomNode* next;
  DomNode* firstChild;
  DomNode* lastChild;
  DomAttribute* firstAttr;
  // Words of a layer that replaces the table (zero at creation, never read here).
  void* layerEntry;
  int32_t layerState;
  int32_t layerFlags;
};

struct DomAttribute {
  MyString* name;             // counted; compared by identity
  MyString* value;            // counted
  DomAttribute* next;
  // Words of a layer that replaces the table (zero at creation, never read here).
  void* layerEntry;
  int32_t layerState;
  int32_t layerFlags;
};

// The object of class om.DomNode: holds one reference on its node and one on its document.
struct NodeProxy {
  MyObject hdr;
  DomNode* node;
};

// The object of class om.NodeList.
typedef struct NodeList {
  MyObject hdr;
  DomDocument* document;      // counted
  myvector* nodes;            // each element holds one reference; null until the caller stores one
} NodeList;

QBX_API extern const DomOperations mydom_baseVMT;
QBX_API extern int32_t mydom_errno;

QBX_API extern const MyClass DomDocument__myClass;
QBX_API extern const MyClass DomNode__myClass;
QBX_API extern const MyClass NodeList__myClass;
QBX_API extern struct FieldType* DomDocument__fieldType;
QBX_API extern struct FieldType* NodeList__fieldType;

// Creation and release.
QBX_API DomDocument* DomDocument_create(void);
QBX_API void DomDocument_free(DomDocument* doc);
QBX_API void DomNode_free(DomNode* node);
// Counted references on nodes and documents: a release at zero frees.
QBX_API void mydom_nodeRetain(DomNode* node);
QBX_API void mydom_nodeRelease(DomNode* node);
QBX_API void mydom_docRelease(DomDocument* doc);

// Through the document's table.
QBX_API DomNode* mydom_createNode(DomDocument* doc, MyString* tag);
QBX_API DomNode* mydom_createChars(DomDocument* doc, MyString* text);
QBX_API DomNode* mydom_createEntity(DomDocument* doc, MyString* name);
QBX_API void mydom_removeElement(DomDocument* doc, DomNode* node);
QBX_API DomNode* mydom_getElementById(DomDocument* doc, int id);
QBX_API DomNode* mydom_createChild(DomNode* parent, MyString* tag);

// Through the node's table.
QBX_API DomAttribute* mydom_setAttr(DomNode* node, MyString* name, MyString* value);
QBX_API int mydom_removeAttr(DomNode* node, MyString* name);
QBX_API int mydom_insertBefore(DomNode* parent, DomNode* child, DomNode* ref);
QBX_API int mydom_replaceChild(DomNode* parent, DomNode* child, DomNode* old);
QBX_API int mydom_removeChild(DomNode* parent, DomNode* child);
QBX_API int mydom_appendChild(DomNode* parent, DomNode* child);
QBX_API DomAttribute* mydom_setAttrS(DomNode* node, MyString* name, const char* text);
QBX_API DomAttribute* mydom_setAttrI(DomNode* node, MyString* name, int n);
QBX_API DomAttribute* mydom_setAttrB(DomNode* node, MyString* name, int flag);

// Read access.
QBX_API int mydom_getChildCount(DomNode* node);
QBX_API DomNode* mydom_getChildByIndex(DomNode* node, int i);
QBX_API DomNode* mydom_getLastChild(DomNode* node);
QBX_API DomNode* mydom_getPrevious(DomNode* node);
QBX_API DomAttribute* mydom_getAttrNode(DomNode* node, MyString* name);
QBX_API MyString* mydom_getAttr(DomNode* node, MyString* name);
QBX_API MyString* mydom_getAttrS(DomNode* node, const char* name);
QBX_API const char* mydom_getAttrSS(DomNode* node, const char* name);
QBX_API int mydom_getAttrI(DomNode* node, MyString* name);
QBX_API int mydom_getAttrIDef(DomNode* node, MyString* name, int def);
QBX_API int mydom_testAttributeS(DomNode* node, MyString* name, const char* text);
QBX_API int mydom_testAttribute(DomNode* node, MyString* name, MyString* value);

// Language objects on the value stack.
QBX_API void qbx_pushDomDocumentP(DomDocument* doc);
QBX_API void qbx_popDomDocumentP(DomDocument** doc);
QBX_API void qbx_pushNodeProxyP(NodeProxy* proxy);
QBX_API void qbx_popNodeProxyP(NodeProxy** proxy);
QBX_API void qbx_pushDomNodeP(DomNode* node);
QBX_API void qbx_popDomNodeP(DomNode** node);
QBX_API NodeList* NodeList_create(DomDocument* doc);
QBX_API void NodeList_free(NodeList* list);

// Selection: new vectors whose elements each hold one reference.
QBX_API myvector* mydom_selectByTagName(DomNode* node, MyString* tag);
QBX_API myvector* mydom_selectByPath(DomNode* node, const char* path);
// Releases the nodes of a selection vector and frees it.
QBX_API void mydom_freeSelection(myvector* nodes);

// Loading and writing.
QBX_API DomNode* mydom_loadXML(DomDocument* doc, DomNode* parent, MyString* fileName);
QBX_API DomNode* mydom_parse(DomDocument* doc, DomNode* parent, MyString* text);
// mydom_write returns 0, or the status of the first event the handler refused
// (the walk stops there); mydom_writeXml -1 when the file cannot be created.
QBX_API int mydom_write(DomNode* node, struct SaxDocumentHandler* handler);
QBX_API int mydom_writeXml(DomNode* node, MyString* fileName);
QBX_API MyString* mydom_toString(DomNode* node);

QBX_EXTERN_C_END
