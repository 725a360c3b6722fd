// om.DomDocument: documents made empty, from a file or from a text, and the
// node factories and copy that work in one document. Every change goes through
// the document's operation table, so the user-interface document checks it.
#include <utility>
#include <vector>

#include "om_internal.h"

#define SRC "om/DomDocument"

namespace {

DomDocument* popSelf() {
  DomDocument* d = nullptr;
  qbx_popDomDocumentP(&d);
  if (!d) om::raiseNullObject();
  return d;
}

// A detached copy of src made in doc: attributes in order and, when deep,
// every child below it. Walks with its own stack, so depth costs no C stack.
DomNode* copyNode(DomDocument* doc, DomNode* src, bool deep) {
  DomNode* top = mydom_createNode(doc, src->tagName);
  if (!top) return nullptr;
  std::vector<std::pair<DomNode*, DomNode*>> work{{src, top}};
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    for (DomAttribute* a = from->firstAttr; a; a = a->next) mydom_setAttr(to, a->name, a->value);
    if (!deep) continue;
    for (DomNode* c = from->firstChild; c; c = c->next) {
      DomNode* n = mydom_createNode(doc, c->tagName);
      if (!n) continue;
      if (mydom_appendChild(to, n) != 0) {
        // Refused by the table: nothing holds it.
        if (n->refCount <= 0 && !n->parent) DomNode_free(n);
        continue;
      }
      work.emplace_back(c, n);
    }
  }
  return top;
}

}  // namespace

extern "C" {

int om_DomDocument_C_create(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  MyString* tag;
  qbx_popMyStringP(&tag);
  DomDocument* d = DomDocument_create();
  DomNode* root = mydom_createNode(d, tag);
  if (root) {
    d->root = root;
    root->refCount = 1;
  }
  qbx_pushDomDocumentP(d);
  return 1;
}

static int createFrom(bool file, int failure) {
  MyString* source;
  qbx_popMyStringP(&source);
  DomDocument* d = DomDocument_create();
  myobj_retain(d);
  DomNode* root = file ? mydom_loadXML(d, nullptr, source) : mydom_parse(d, nullptr, source);
  if (!root) {
    myobj_release(d);
    qbx_status = failure;
    qbx_pushDomDocumentP(nullptr);
    return 1;
  }
  qbx_status = 0;
  qbx_pushDomDocumentP(d);
  myobj_release(d);
  return 1;
}

int om_DomDocument_C_createFromXmlFile(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  return createFrom(true, -8022);
}

int om_DomDocument_C_createFromString(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  return createFrom(false, -8050);
}

int om_DomDocument_X_getDocumentElement(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  DomDocument* d = popSelf();
  qbx_pushDomNodeP(d ? d->root : nullptr);
  return 1;
}

int om_DomDocument_X_getElementById(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  int id = 0;
  qbx_popInt(&id);
  DomDocument* d = popSelf();
  qbx_pushDomNodeP(d ? mydom_getElementById(d, id) : nullptr);
  return 1;
}

static int createWith(DomNode* (*make)(DomDocument*, MyString*)) {
  MyString* text;
  qbx_popMyStringP(&text);
  DomDocument* d = popSelf();
  qbx_pushDomNodeP(d ? make(d, text) : nullptr);
  return 1;
}

int om_DomDocument_X_createElement(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  return createWith(mydom_createNode);
}

int om_DomDocument_X_createChars(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  return createWith(mydom_createChars);
}

int om_DomDocument_X_createEntity(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  return createWith(mydom_createEntity);
}

int om_DomDocument_X_removeElement(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  DomNode* old = nullptr;
  qbx_popDomNodeP(&old);
  DomDocument* d = popSelf();
  if (d && old) mydom_removeElement(d, old);
  return 0;
}

int om_DomDocument_X_copy(int argc) {
  OM_CHECK_ARGC(argc, 3, SRC);
  int deep = 0;
  qbx_popInt(&deep);
  DomNode* old = nullptr;
  qbx_popDomNodeP(&old);
  DomDocument* d = popSelf();
  qbx_pushDomNodeP(d && old ? copyNode(d, old, deep != 0) : nullptr);
  return 1;
}

}  // extern "C"
