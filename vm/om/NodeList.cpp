// om.NodeList: the read-only result of a node selection. It holds its
// document and each of its nodes, so nodes removed from the tree stay usable.
#include "om_internal.h"

#define SRC "om/NodeList"

namespace {

NodeList* popSelf() {
  NodeList* l = nullptr;
  qbx_popNodeListP(&l);
  if (!l) om::raiseNullObject();
  return l;
}

int length(const NodeList* l) { return l->nodes ? myvector_size(l->nodes) : 0; }

}  // namespace

extern "C" {

int om_NodeList_X_getLength(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  NodeList* l = popSelf();
  if (l)
    qbx_pushInt(length(l));
  else
    qbx_pushNull();
  return 1;
}

int om_NodeList_X_item(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  int index = 0;
  qbx_popInt(&index);
  NodeList* l = popSelf();
  DomNode* n = nullptr;
  if (l && index >= 1 && index <= length(l)) n = static_cast<DomNode*>(myvector_elementAt(l->nodes, index - 1));
  qbx_pushDomNodeP(n);
  return 1;
}

}  // extern "C"
