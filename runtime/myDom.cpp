// DOM documents, nodes and the base operation table.
//
// Design. Every change of a tree goes through a table of 14 operations; the
// document carries one and each node copies it at creation, so a layer that
// installs its own table right after creating the document (the user-interface
// tree) sees every change and can call the base slots below for the work
// itself. The base slots call each other through the node's table too (append
// detaches through removeChild, replace is insert then remove, freeNode removes
// its children), so a wrapping layer sees those steps as well. Reads never go
// through the table.
//
// References: a parent holds one on each child, the document one on its root,
// proxies, node lists and selection vectors one per node. A node starts at 0.
// Changes are checked before anything moves: a refused insert leaves the node
// where it was, and a node can never become its own ancestor.
#include "myDom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "myAttrIndex.h"
#include "myLog.h"
#include "myStack.h"

namespace {

QBX_ALLOC_POOL(documentPool, "DomDocument");
QBX_ALLOC_POOL(nodePool, "DomNode");
QBX_ALLOC_POOL(attributePool, "DomAttribute");
QBX_ALLOC_POOL(proxyPool, "NodeProxy");
QBX_ALLOC_POOL(nodeListPool, "NodeList");

MyString* g_chars = nullptr;   // "@chars", held while documents exist
MyString* g_entity = nullptr;  // "@entity"

#define DOM_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("myDom", __LINE__, "%s", #cond))

bool isLeaf(const DomNode* n) { return n->tagName == g_chars || n->tagName == g_entity; }

// Whether node is anc or lies below it. A childless anc has nothing below
// it, which spares the walk up in the common case of a new node.
bool isSelfOrBelow(const DomNode* node, const DomNode* anc) {
  if (!anc->firstChild) return node == anc;
  for (const DomNode* p = node; p; p = p->parent)
    if (p == anc) return true;
  return false;
}

DomNode* newNode(DomDocument* doc, MyString* tag) {
  auto* n = static_cast<DomNode*>(my_malloc_x(&nodePool, sizeof(DomNode)));
  std::memset(n, 0, sizeof *n);
  n->document = doc;
  n->ops = doc->ops;
  s_ass(&n->tagName, tag);
  return n;
}

// Unlinks child from parent (known to be its parent).
void unlink(DomNode* parent, DomNode* child) {
  DomNode* prev = nullptr;
  for (DomNode* c = parent->firstChild; c != child; c = c->next) prev = c;
  if (prev)
    prev->next = child->next;
  else
    parent->firstChild = child->next;
  if (parent->lastChild == child) parent->lastChild = prev;
  child->next = nullptr;
  child->parent = nullptr;
}

// Detaches child from its present parent through that parent's table.
void detach(DomNode* child) {
  if (child->parent) child->parent->ops->removeChild(child->parent, child);
}

// Name index of the nodes with many attributes (kept for the process: nodes
// may be freed by a document released at exit).
AttrIndex<DomAttribute>& attrIndex() {
  static auto* index = new AttrIndex<DomAttribute>();
  return *index;
}

// ---- the base operations

DomAttribute* baseSetAttr(DomNode* node, MyString* name, MyString* value) {
  mydom_errno = 0;
  DomAttribute* last = nullptr;
  AttrIndex<DomAttribute>::Table* index = attrIndex().find(node);
  if (index) {
    if (DomAttribute* a = name ? AttrIndex<DomAttribute>::lookup(index, name) : nullptr) {
      DOM_ASSERT(value != NULL);
      s_ass(&a->value, value);
      return a;
    }
    last = index->last;
  } else {
    int count = 0;
    for (DomAttribute* a = node->firstAttr; a; a = a->next, count++) {
      if (a->name == name && name) {
        DOM_ASSERT(value != NULL);
        s_ass(&a->value, value);
        return a;
      }
      last = a;
    }
    if (count >= AttrIndex<DomAttribute>::kFrom) index = &attrIndex().build(node, node->firstAttr);
  }
  if (node->tagName == g_chars && name != g_chars) {
    mydom_errno = MYDOM_E_TEXTATTR;
    return nullptr;
  }
  DOM_ASSERT(name != NULL);
  DOM_ASSERT(value != NULL);
  auto* a = static_cast<DomAttribute*>(my_malloc_x(&attributePool, sizeof(DomAttribute)));
  std::memset(a, 0, sizeof *a);
  s_ass(&a->name, name);
  s_ass(&a->value, value);
  if (last)
    last->next = a;
  else
    node->firstAttr = a;
  if (index) {
    index->byName.emplace(name, a);
    index->last = a;
  }
  return a;
}

void freeAttribute(DomAttribute* a) {
  s_free(&a->name);
  s_free(&a->value);
  my_free_x(&attributePool, a);
}

int baseRemoveAttr(DomNode* node, MyString* name) {
  DomAttribute* prev = nullptr;
  for (DomAttribute* a = node->firstAttr; a; prev = a, a = a->next) {
    if (a->name != name) continue;
    if (prev)
      prev->next = a->next;
    else
      node->firstAttr = a->next;
    if (AttrIndex<DomAttribute>::Table* index = attrIndex().find(node)) {
      index->byName.erase(name);
      if (index->last == a) index->last = prev;
    }
    freeAttribute(a);
    break;
  }
  return 0;
}

int baseRemoveChild(DomNode* parent, DomNode* child) {
  if (!parent || !child) return MYDOM_E_NULL;
  if (!parent->firstChild || child->parent != parent) return MYDOM_E_NOTCHILD;
  unlink(parent, child);
  mydom_nodeRelease(child);
  return 0;
}

int baseAppendChild(DomNode* parent, DomNode* child) {
  if (!child || !parent) return MYDOM_E_NULL;
  if (child->document != parent->document) return MYDOM_E_OTHERDOC;
  if (isLeaf(parent)) return MYDOM_E_LEAF;
  if (isSelfOrBelow(parent, child)) return MYDOM_E_CYCLE;
  // The reference is taken first: detaching may drop the child's last one.
  child->refCount++;
  detach(child);
  if (parent->lastChild)
    parent->lastChild->next = child;
  else
    parent->firstChild = child;
  parent->lastChild = child;
  child->parent = parent;
  return 0;
}

int baseInsertBefore(DomNode* parent, DomNode* child, DomNode* ref) {
  if (!parent || !child || !ref) return MYDOM_E_NULL;
  if (child->document != parent->document) return MYDOM_E_OTHERDOC;
  if (child == ref) return 0;
  // Refused before anything moves: the child stays where it was.
  if (ref->parent != parent) return MYDOM_E_NOTCHILD;
  if (isSelfOrBelow(parent, child)) return MYDOM_E_CYCLE;
  child->refCount++;
  detach(child);
  DomNode* prev = nullptr;
  for (DomNode* c = parent->firstChild; c != ref; c = c->next) prev = c;
  child->next = ref;
  if (prev)
    prev->next = child;
  else
    parent->firstChild = child;
  child->parent = parent;
  return 0;
}

int baseReplaceChild(DomNode* parent, DomNode* child, DomNode* old) {
  // Replacing a node by itself keeps it (insert-then-remove would drop it).
  if (child && child == old) return old->parent == parent ? 0 : MYDOM_E_NOTCHILD;
  if (!parent) return MYDOM_E_NULL;
  int r = parent->ops->insertBefore(parent, child, old);
  if (r) return r;
  return parent->ops->removeChild(parent, old);
}

DomNode* baseCreateNode(DomDocument* doc, MyString* tag) { return newNode(doc, tag); }

void baseRemoveElement(DomDocument*, DomNode* node) {
  if (node && node->parent) node->parent->ops->removeChild(node->parent, node);
}

DomNode* createLeaf(DomDocument* doc, MyString* tag, MyString* text) {
  DomNode* n = newNode(doc, tag);
  n->ops->setAttr(n, tag, text ? text : mystr_getBlank());
  return n;
}

DomNode* baseCreateChars(DomDocument* doc, MyString* text) { return createLeaf(doc, g_chars, text); }

DomNode* baseCreateEntity(DomDocument* doc, MyString* name) { return createLeaf(doc, g_entity, name); }

DomNode* baseGetElementById(DomDocument*, int) { return nullptr; }

int baseHasLocalizedStrings(DomDocument*) { return 0; }

void baseFreeDocument(DomDocument* doc) {
  DomNode* root = doc->root;
  doc->root = nullptr;
  if (root) mydom_nodeRelease(root);
  my_free_x(&documentPool, doc);
  if (documentPool.allocCount == documentPool.freeCount) {
    s_free(&g_chars);
    s_free(&g_entity);
  }
}

void baseFreeNode(DomNode* node) {
  DOM_ASSERT(!node->parent);
  DOM_ASSERT(!node->next);
  while (node->firstChild) node->ops->removeChild(node, node->firstChild);
  attrIndex().drop(node);
  for (DomAttribute* a = node->firstAttr; a;) {
    DomAttribute* next = a->next;
    freeAttribute(a);
    a = next;
  }
  s_free(&node->tagName);
  my_free_x(&nodePool, node);
}

void releaseProxy(void* object) {
  auto* p = static_cast<NodeProxy*>(object);
  DomNode* node = p->node;
  DomDocument* doc = node ? node->document : nullptr;
  if (node) node->object = nullptr;
  p->node = nullptr;
  if (node) mydom_nodeRelease(node);
  if (doc) mydom_docRelease(doc);
  my_free_x(&proxyPool, p);
}

// Pushes an object of a class, or a null object of the class's type.
void pushObjectOf(const MyClass* cls, void* object) {
  if (object) {
    qbx_pushObj(object);
    return;
  }
  FieldType* t = cls->typeSlot ? *cls->typeSlot : nullptr;
  if (!t) {
    qbx_pushNull();
    return;
  }
  MyObject* none = nullptr;
  Field f = {&none, t};
  qbx_pushFieldP(&f);
}

MyObject* popObjectOf(const MyClass* cls) {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  if (o && o->myClass != cls) msgError(-1260);
  return o;
}

}  // namespace

extern "C" {

const DomOperations mydom_baseVMT = {
    baseSetAttr,      baseRemoveAttr,    baseInsertBefore,   baseReplaceChild,        baseRemoveChild,
    baseAppendChild,  baseCreateNode,    baseRemoveElement,  baseCreateChars,         baseCreateEntity,
    baseGetElementById, baseHasLocalizedStrings, baseFreeDocument, baseFreeNode,
};

int32_t mydom_errno = 0;

FieldType* DomDocument__fieldType = nullptr;
FieldType* NodeList__fieldType = nullptr;
static FieldType* DomNode__fieldType = nullptr;

const MyClass DomDocument__myClass = {"om.DomDocument", [](void* o) { DomDocument_free(static_cast<DomDocument*>(o)); },
                                      &DomDocument__fieldType, 0};
const MyClass DomNode__myClass = {"om.DomNode", releaseProxy, &DomNode__fieldType, 0};
const MyClass NodeList__myClass = {"om.NodeList", [](void* o) { NodeList_free(static_cast<NodeList*>(o)); },
                                   &NodeList__fieldType, 0};

DomDocument* DomDocument_create(void) {
  if (!g_chars) s_ass(&g_chars, mystr_create("@chars"));
  if (!g_entity) s_ass(&g_entity, mystr_create("@entity"));
  auto* d = static_cast<DomDocument*>(my_malloc_x(&documentPool, sizeof(DomDocument)));
  std::memset(d, 0, sizeof *d);
  d->hdr.myClass = &DomDocument__myClass;
  d->ops = &mydom_baseVMT;
  return d;
}

void DomDocument_free(DomDocument* doc) {
  if (doc) doc->ops->freeDocument(doc);
}

// Freeing a node releases its children, which may free them in turn. Nodes
// that fall to zero while a free is under way wait in a list that the
// outermost call empties, so freeing a tree takes the same stack however deep
// the tree is.
void DomNode_free(DomNode* node) {
  static std::vector<DomNode*> pending;
  static bool freeing = false;
  if (!node) return;
  if (freeing) {
    pending.push_back(node);
    return;
  }
  freeing = true;
  node->ops->freeNode(node);
  while (!pending.empty()) {
    DomNode* n = pending.back();
    pending.pop_back();
    n->ops->freeNode(n);
  }
  freeing = false;
}

void mydom_nodeRetain(DomNode* node) {
  if (node) node->refCount++;
}

void mydom_nodeRelease(DomNode* node) {
  if (node && --node->refCount <= 0) DomNode_free(node);
}

void mydom_docRelease(DomDocument* doc) {
  if (doc && --doc->hdr.refCount <= 0) DomDocument_free(doc);
}

DomNode* mydom_createNode(DomDocument* doc, MyString* tag) { return doc->ops->createNode(doc, tag); }
DomNode* mydom_createChars(DomDocument* doc, MyString* text) { return doc->ops->createChars(doc, text); }
DomNode* mydom_createEntity(DomDocument* doc, MyString* name) { return doc->ops->createEntity(doc, name); }
void mydom_removeElement(DomDocument* doc, DomNode* node) { doc->ops->removeElement(doc, node); }
DomNode* mydom_getElementById(DomDocument* doc, int id) { return doc->ops->getElementById(doc, id); }

DomNode* mydom_createChild(DomNode* parent, MyString* tag) {
  DOM_ASSERT(parent->document);
  DomNode* n = mydom_createNode(parent->document, tag);
  if (n && parent->ops->appendChild(parent, n) != 0) {
    DomNode_free(n);
    return nullptr;
  }
  return n;
}

DomAttribute* mydom_setAttr(DomNode* node, MyString* name, MyString* value) {
  return node->ops->setAttr(node, name, value);
}
int mydom_removeAttr(DomNode* node, MyString* name) { return node->ops->removeAttr(node, name); }

int mydom_insertBefore(DomNode* parent, DomNode* child, DomNode* ref) {
  if (!parent) return MYDOM_E_NULL;
  return parent->ops->insertBefore(parent, child, ref);
}
int mydom_replaceChild(DomNode* parent, DomNode* child, DomNode* old) {
  if (!parent) return MYDOM_E_NULL;
  return parent->ops->replaceChild(parent, child, old);
}
int mydom_removeChild(DomNode* parent, DomNode* child) {
  if (!parent) return MYDOM_E_NULL;
  return parent->ops->removeChild(parent, child);
}
int mydom_appendChild(DomNode* parent, DomNode* child) {
  if (!parent) return MYDOM_E_NULL;
  return parent->ops->appendChild(parent, child);
}

// The convenience setters hold their temporary string across the call and
// release it after, so a refused value does not linger in the intern table.
static DomAttribute* setWithTemp(DomNode* node, MyString* name, MyString* value) {
  MyString* tmp = nullptr;
  s_ass(&tmp, value);
  DomAttribute* a = mydom_setAttr(node, name, tmp);
  s_free(&tmp);
  return a;
}

DomAttribute* mydom_setAttrS(DomNode* node, MyString* name, const char* text) {
  return setWithTemp(node, name, mystr_create(text));
}
DomAttribute* mydom_setAttrI(DomNode* node, MyString* name, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", n);
  return setWithTemp(node, name, mystr_create(buf));
}
DomAttribute* mydom_setAttrB(DomNode* node, MyString* name, int flag) {
  return setWithTemp(node, name, mystr_create(flag ? "1" : "0"));
}

int mydom_getChildCount(DomNode* node) {
  int n = 0;
  for (DomNode* c = node->firstChild; c; c = c->next) n++;
  return n;
}

DomNode* mydom_getChildByIndex(DomNode* node, int i) {
  if (i < 0) return nullptr;
  DomNode* c = node->firstChild;
  while (c && i-- > 0) c = c->next;
  return c;
}

DomNode* mydom_getLastChild(DomNode* node) {
  DomNode* c = node->firstChild;
  while (c && c->next) c = c->next;
  return c;
}

DomNode* mydom_getPrevious(DomNode* node) {
  if (!node->parent) return nullptr;
  DomNode* prev = nullptr;
  for (DomNode* c = node->parent->firstChild; c && c != node; c = c->next) prev = c;
  return prev;
}

DomAttribute* mydom_getAttrNode(DomNode* node, MyString* name) {
  if (AttrIndex<DomAttribute>::Table* index = attrIndex().find(node))
    return name ? AttrIndex<DomAttribute>::lookup(index, name) : nullptr;
  for (DomAttribute* a = node->firstAttr; a; a = a->next)
    if (a->name == name) return a;
  return nullptr;
}

MyString* mydom_getAttr(DomNode* node, MyString* name) {
  DomAttribute* a = mydom_getAttrNode(node, name);
  return a ? a->value : nullptr;
}

MyString* mydom_getAttrS(DomNode* node, const char* name) {
  for (DomAttribute* a = node->firstAttr; a; a = a->next)
    if (std::strcmp(a->name->chars, name) == 0) return a->value;
  return nullptr;
}

const char* mydom_getAttrSS(DomNode* node, const char* name) {
  MyString* v = mydom_getAttrS(node, name);
  return v ? v->chars : nullptr;
}

int mydom_getAttrI(DomNode* node, MyString* name) { return mydom_getAttrIDef(node, name, 0); }

int mydom_getAttrIDef(DomNode* node, MyString* name, int def) {
  MyString* v = mydom_getAttr(node, name);
  return v ? std::atoi(v->chars) : def;
}

int mydom_testAttributeS(DomNode* node, MyString* name, const char* text) {
  MyString* v = mydom_getAttr(node, name);
  return v && text && std::strcmp(v->chars, text) == 0 ? 1 : 0;
}

int mydom_testAttribute(DomNode* node, MyString* name, MyString* value) {
  return value ? mydom_testAttributeS(node, name, value->chars) : 0;
}

void qbx_pushDomDocumentP(DomDocument* doc) { pushObjectOf(&DomDocument__myClass, doc); }

void qbx_popDomDocumentP(DomDocument** doc) {
  *doc = reinterpret_cast<DomDocument*>(popObjectOf(&DomDocument__myClass));
}

void qbx_pushNodeProxyP(NodeProxy* proxy) { pushObjectOf(&DomNode__myClass, proxy); }

void qbx_popNodeProxyP(NodeProxy** proxy) { *proxy = reinterpret_cast<NodeProxy*>(popObjectOf(&DomNode__myClass)); }

void qbx_pushDomNodeP(DomNode* node) {
  if (!node) {
    qbx_pushNodeProxyP(nullptr);
    return;
  }
  if (!node->object) {
    auto* p = static_cast<NodeProxy*>(my_malloc_x(&proxyPool, sizeof(NodeProxy)));
    std::memset(p, 0, sizeof *p);
    p->hdr.myClass = &DomNode__myClass;
    myobj_retain(node->document);
    node->refCount++;
    p->node = node;
    node->object = p;
  }
  qbx_pushNodeProxyP(node->object);
}

void qbx_popDomNodeP(DomNode** node) {
  NodeProxy* p = nullptr;
  qbx_popNodeProxyP(&p);
  *node = p ? p->node : nullptr;
}

NodeList* NodeList_create(DomDocument* doc) {
  auto* l = static_cast<NodeList*>(my_malloc_x(&nodeListPool, sizeof(NodeList)));
  std::memset(l, 0, sizeof *l);
  l->hdr.myClass = &NodeList__myClass;
  myobj_retain(doc);
  l->document = doc;
  return l;
}

void mydom_freeSelection(myvector* nodes) {
  if (!nodes) return;
  for (int i = myvector_size(nodes) - 1; i >= 0; i--) mydom_nodeRelease(static_cast<DomNode*>(myvector_elementAt(nodes, i)));
  myvector_free(nodes);
}

void NodeList_free(NodeList* list) {
  if (!list) return;
  DomDocument* doc = list->document;
  list->document = nullptr;
  // The nodes go before the document: the last of them may hold it alive.
  mydom_freeSelection(list->nodes);
  list->nodes = nullptr;
  if (doc) mydom_docRelease(doc);
  my_free_x(&nodeListPool, list);
}

}  // extern "C"
