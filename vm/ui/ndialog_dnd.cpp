// Drag and drop in the dialog engine (ndialog family): the phases the front
// end reports as DragDropEvent nodes, the DragDropInfo node the engine
// answers through, the endings of the drag-and-drop triggers, the ui.DragDrop
// class the program works with inside those triggers, and the move of the
// dragged rows or tree nodes the engine does itself (dropInternal).
//
// Design. At most one drag-and-drop operation exists at a time: the object
// in dialog_dragDrop, created by a drag start or by a drag entering from
// outside, freed when the drag ends. The program may keep a reference to the
// object beyond that; its methods then find no current operation. The
// front end is outside the runtime: an event that names no cell where one is
// needed, or a parent that is no tree node, is ignored with a message, like
// every other malformed front-end event.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myArray.h"
#include "myAssign.h"
#include "myLog.h"
#include "myStack.h"
#include "ndialog_engine.h"
#include "qbxlib.h"
#include "vm_exception.h"

#define DND_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_dnd", __LINE__, "%s", #cond))
#define DND_CHECK_ARGC(argc, n) \
  ((argc) == (n) ? (void)0 : msgInternalError("ndialog_dnd", __LINE__, "%s", "argc==" #n))

namespace {

// One line for the trace and one for standard error: the event goes unused.
void ignored(const char* what) {
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.dndEvent: %s\n", what);
  std::fprintf(stderr, "front-end event ignored: %s\n", what);
}

void trace(const char* what, const char* type) {
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.dndEvent %s: %s\n", type, what);
}

bool is(const char* text, const char* word) { return text && std::strcmp(text, word) == 0; }

const char* textOf(MyString* s) { return s && !(s->flags & MYSTR_QBXNULL) ? s->chars : nullptr; }

// The current operation; none is an internal error.
DragDrop* current() {
  if (!dialog_dragDrop) msgInternalError("ndialog_dnd", __LINE__, "%s", "dragDrop != NULL");
  return dialog_dragDrop;
}

bool alive(Dialog* d) {
  for (Dialog* x = firstDialog; x; x = x->next)
    if (x == d) return true;
  return false;
}

// Called when the last holder of an object the engine already let go of
// releases it: the model's release frees it with its strings.
void releaseObject(void* object) {
  DragDrop* dd = static_cast<DragDrop*>(object);
  DragDrop* saved = dialog_dragDrop;
  DND_ASSERT(dd != saved);
  dd->refCount = 1;
  dialog_dragDrop = dd;
  releaseDragDrop();
  dialog_dragDrop = saved;
}

// A new current operation with a new DragDropInfo node under the root; the
// previous one, if any, is let go first.
DragDrop* create() {
  releaseDragDrop();
  DND_ASSERT(ui_document != NULL && ui_document->root != NULL);
  DomNode* node = mydom_createNode(ui_document, N_DragDropInfo);
  mydom_appendChild(ui_document->root, node);
  DragDrop* dd = dragDrop_create(node);
  dd->myClass = &DragDrop__myClass;
  dialog_dragDrop = dd;
  return dd;
}

void setText(MyString** slot, MyString* attribute, const char* text) {
  if (text)
    s_ass(slot, mystr_create(text));
  else
    s_free(slot);
  mydom_setAttrS(current()->node, attribute, text ? text : "");
}

// The drag is accepted: possible operation, accepted flag and, when the
// program set no MIME type, the source's selection as plain text.
void accept(DragDrop* dd) {
  if (mystr_equalsS(dd->operation, "move")) mydom_setAttrI(dd->node, A_dndCanMove, 1);
  if (mystr_equalsS(dd->operation, "copy")) mydom_setAttrI(dd->node, A_dndCanCopy, 1);
  mydom_setAttrI(dd->node, A_dndAccepted, 1);
  if (dd->mimeType) return;
  s_ass(&dd->mimeType, mystr_create("text/plain"));
  s_free(&dd->buffer);
  if (dd->sourceArray) {
    // Held here: the string channel the selection is written through lets go of its own reference.
    StringBuffer* text = StringBuffer_create();
    myobj_retain(text);
    if (selectionToString(dd->sourceArray, text)) s_ass(&dd->buffer, mystr_createN(text->str, text->len));
    myobj_release(text);
  }
  mydom_setAttrS(dd->node, A_dndMimeTypes, dd->mimeType->chars);
  mydom_setAttrS(dd->node, A_dndBuffer, textOf(dd->buffer) ? dd->buffer->chars : "");
}

// The rows being dragged out of an array: every selected row with multi-row
// selection, else the current row (array indexes, ascending).
std::vector<int> draggedRows(NArray* na) {
  std::vector<int> rows;
  if (na->flags2 & NARR_MULTI_SELECT) {
    for (int i = 0; i < na->arrCount; i++)
      if (isRowSelected(na, i)) rows.push_back(i);
  } else if (na->currRow >= 0) {
    int p = programIndexOf(na, na->currRow);
    if (p >= 0 && p < na->arrCount) rows.push_back(p);
  }
  return rows;
}

TreeNode* treeNodeAt(NArray* na, int p) {
  NTree* t = na->tree;
  return t && p >= 0 && p < t->nodeCount && p < na->arrCount ? t->nodes[p] : nullptr;
}

int subtreeRows(TreeNode* n) { return subtreeSize(n->firstChild); }

// Only a tree dragged onto itself has invalid places: inside the subtree of
// a dragged node.
bool validLocation(NArray* na, DragDrop* dd) {
  if (!na->tree || na != dd->sourceArray) return true;
  int t = dd->locationRow - 1;
  for (int i : draggedRows(na)) {
    TreeNode* n = treeNodeAt(na, i);
    if (!n) continue;
    int s = subtreeRows(n);
    if (!(t <= i || t >= i + s)) return false;
  }
  return true;
}

// The drop row of a dragOver or drop event into dd, with the parent a tree
// event names (a dragOver without one: the top level; a drop without one
// keeps the parent of the last dragOver); false (event ignored) when the
// event names no cell of the array's table, or a parent that is no tree node.
bool readLocation(NArray* na, DomNode* e, DragDrop* dd, bool over) {
  DomNode* v = refNode(e);
  if (!v || v->tagName != N_Value || !v->parent || v->parent->tagName != N_ValueList) {
    ignored("drag-and-drop location is no cell of a table");
    return false;
  }
  int parent = over ? 0 : dd->locationParent;
  if (na->tree && mydom_getAttr(e, A_dndParentIdRef)) {
    int id = mydom_getAttrIDef(e, A_dndParentIdRef, 0);
    parent = 0;
    if (id > 0) {
      TreeNode* n = nodeById(na, id);
      if (!n) {
        ignored("dndParentIdRef names no tree node");
        return false;
      }
      parent = n->programRow + 1;
    }
  }
  dd->locationRow = event_getLocationRow(na, e);
  dd->locationParent = parent;
  mydom_setAttrI(dd->node, A_dndIdRef, gui_nodeId(v));
  return true;
}

void report(Dialog* d, NArray* na, int state) {
  d->dragDropArray = na;
  d->currState = state;
}

// ---------------------------------------------------------------- moves

// Moves count bytes starting at from to the place before index to.
void moveBytes(uint8_t* bytes, int from, int to, int count) {
  if (to > from)
    std::rotate(bytes + from, bytes + from + count, bytes + to);
  else if (to < from)
    std::rotate(bytes + to, bytes + from, bytes + from + count);
}

// The rows [f, f + n) of the program array, the selection bytes and the
// cell attributes go to the place before index t.
void moveRows(NArray* na, int f, int t, int n) {
  qbxArray_moveRange(&na->programArray, f, t, n);
  if (na->cellAttributesRef) qbxArray_moveRange(na->cellAttributesRef, f, t, n);
  if (na->selection) {
    growSelection(&na->selection, &na->selectionCapacity, na->arrCount);
    moveBytes(na->selection, f, t, n);
  }
}

// Moves node x with its subtree under parent p, before sibling b (or as p's
// last child); the rows moved.
int relink(NArray* na, TreeNode* x, TreeNode* p, TreeNode* b) {
  NTree* tree = na->tree;
  int f = x->programRow;
  int n = subtreeRows(x);
  int t = b ? b->programRow : (p == tree->superRoot ? na->arrCount : p->programRow + subtreeRows(p));
  if (t > f && t < f + n) return 0;
  copyParentId(na, f, p == tree->superRoot ? -1 : p->programRow);
  moveRows(na, f, t, n);
  TreeNode* old = x->parent;
  unlinkTreeNode(x);
  if (b) {
    insertTreeNodeBefore(x, b);
  } else {
    if (p != tree->superRoot) p->flags |= TN_HAS_CHILDREN;
    appendTreeChild(na, x, p);
  }
  // A parent left without children folds, unless the program data tells.
  if (old && old != tree->superRoot && !old->firstChild && tree->isNodeColumn < 0)
    old->flags &= static_cast<uint8_t>(~(TN_HAS_CHILDREN | TN_EXPANDED));
  renumberTree(na->arrCount, tree);
  return n;
}

// The tree items are built again for the new order and the page shown.
void treeMoved(NArray* na, TreeNode* last) {
  clearTreeInfo(na);
  buildTreeInfo(na);
  if (last) {
    na->tree->currentNode = last;
    int v = visualIndexOf(na, last->programRow);
    if (v >= 0) na->currRow = v;
  }
}

// A sibling of the place that is not being moved itself.
TreeNode* notMoving(TreeNode* b, const std::vector<TreeNode*>& moving) {
  while (b && std::find(moving.begin(), moving.end(), b) != moving.end()) b = b->next;
  return b;
}

bool ancestorIn(TreeNode* n, const std::vector<TreeNode*>& set) {
  for (TreeNode* a = n->parent; a; a = a->parent)
    if (std::find(set.begin(), set.end(), a) != set.end()) return true;
  return false;
}

// Multi-row selection in a flat array: the selected rows end up together
// before index t, in their former order.
void moveSelectedRows(NArray* na, int t) {
  int moved = 0;
  for (int j = 0; j < t - moved;) {
    if (isRowSelected(na, j)) {
      moveRow(na, j, t);
      moved++;
    } else {
      j++;
    }
  }
  for (int j = t; j < na->arrCount; j++)
    if (isRowSelected(na, j)) moveRow(na, j, t++);
}

// Multi-row selection in a tree: every selected node (with its subtree; nodes
// inside a selected subtree go with it) to index t under the node at p.
void moveSelectedNodes(NArray* na, int t, int p) {
  NTree* tree = na->tree;
  std::vector<TreeNode*> selected;
  for (int i : draggedRows(na))
    if (TreeNode* n = treeNodeAt(na, i)) selected.push_back(n);
  std::vector<TreeNode*> moving;
  for (TreeNode* n : selected)
    if (!ancestorIn(n, selected)) moving.push_back(n);
  if (moving.empty()) return;
  TreeNode* parent = p >= 0 ? treeNodeAt(na, p) : tree->superRoot;
  if (!parent) return;
  TreeNode* before = t == p ? nullptr : treeNodeAt(na, t);
  if (before && before->parent != parent) {
    std::fprintf(stderr, "moveNode: invalid arguments\n");
    return;
  }
  if (t == p && tree->isNodeColumn >= 0) {
    Field el, m;
    DND_ASSERT(narray_element(na, p, &el) == 0);
    field_get_member(&el, tree->isNodeColumn, &m);
    field_cv_int(&m, 1);
  }
  before = notMoving(before, moving);
  TreeNode* last = nullptr;
  for (TreeNode* x : moving) {
    int m = relink(na, x, parent, before);
    if (!(m > 0)) msgInternalError("ndialog_dnd", __LINE__, "%s", "m > 0");
    last = x;
  }
  treeMoved(na, last);
}

// ---------------------------------------------------------------- methods

DragDrop* popSelf() {
  DragDrop* self = nullptr;
  qbx_popDragDropP(&self);
  if (!self) {
    vm_exception(VM_EXC_ERROR, -8083);
    return nullptr;
  }
  return current();
}

// A popped text argument, kept apart from the stack cell it came from.
struct Text {
  bool null = true;
  std::string s;
  const char* c() const { return null ? nullptr : s.c_str(); }
};

Text popText() {
  MyString* s = nullptr;
  qbx_popMyStringP(&s);
  Text t;
  if (textOf(s)) {
    t.null = false;
    t.s.assign(s->chars, static_cast<size_t>(s->len));
  }
  return t;
}

void pushString(MyString* s) {
  if (textOf(s))
    qbx_pushMyStringP(s);
  else
    qbx_pushNull();
}

}  // namespace

extern "C" {

FieldType* DragDrop__fieldType = nullptr;
const MyClass DragDrop__myClass = {"ui.DragDrop", releaseObject, &DragDrop__fieldType, 0};

void qbx_pushDragDropP(DragDrop* dd) {
  if (dd) {
    qbx_pushObj(dd);
    return;
  }
  if (!DragDrop__fieldType) {
    qbx_pushNull();
    return;
  }
  MyObject* none = nullptr;
  Field f = {&none, DragDrop__fieldType};
  qbx_pushFieldP(&f);
}

void qbx_popDragDropP(DragDrop** out) {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  if (o && o->myClass != &DragDrop__myClass) msgError(-1260);
  *out = reinterpret_cast<DragDrop*>(o);
}

// ---------------------------------------------------------------- events

void dndEvent(Dialog* d, NArray* na, DomNode* e, const char* type) {
  DragDrop* dd = dialog_dragDrop;
  MyString* op = mydom_getAttr(e, A_dndOperation);
  if (is(type, "dragStart")) {
    if (na != d->currArray) {
      trace("not the current array", type);
      releaseDragDrop();
      return;
    }
    dd = create();
    dd->sourceArray = na;
    setDndOperation(dd->node, "move");
    if (na->triggers[NA_ON_DRAG_START] > 0)
      report(d, na, DS_ON_DRAG_START);
    else
      accept(dd);
  } else if (is(type, "dragFinished")) {
    if (dd && dd->sourceArray == na && na->triggers[NA_ON_DRAG_FINISHED] > 0) {
      if (op) setDndOperation(dd->node, op->chars);
      report(d, na, DS_ON_DRAG_FINISHED);
    } else {
      releaseDragDrop();
    }
  } else if (is(type, "dragEnter")) {
    if (!dd) dd = create();
    dd->locationParent = 0;
    dd->flags &= static_cast<uint8_t>(~DND_ACCEPTED_ON_ENTER);
    if (DomNode* ref = refNode(e)) mydom_setAttrI(dd->node, A_dndIdRef, gui_nodeId(ref));
    if (na->triggers[NA_ON_DROP] > 0) {
      setDndOperation(dd->node, op ? op->chars : "move");
      MyString* types = mydom_getAttr(e, A_dndMimeTypes);
      if (types)
        s_ass(&dd->mimeType, types);
      else
        s_free(&dd->mimeType);
      if (na->triggers[NA_ON_DRAG_ENTER] > 0) {
        report(d, na, DS_ON_DRAG_ENTER);
      } else {
        dd->flags |= DND_ACCEPTED_ON_ENTER;
        mydom_setAttrI(dd->node, A_dndAccepted, 1);
      }
    } else {
      setDndOperation(dd->node, nullptr);
      mydom_setAttrI(dd->node, A_dndAccepted, 0);
    }
  } else if (is(type, "dragOver")) {
    if (!dd) return;
    if (!readLocation(na, e, dd, true)) return;
    if ((dd->flags & DND_ACCEPTED_ON_ENTER) && validLocation(na, dd)) {
      if (op) setDndOperation(dd->node, op->chars);
      if (na->triggers[NA_ON_DRAG_OVER] > 0) {
        dd->dropDialog = d;
        report(d, na, DS_ON_DRAG_OVER);
      }
    }
  } else if (is(type, "drop")) {
    if (!dd) return;
    if (!readLocation(na, e, dd, false)) return;
    if (na->triggers[NA_ON_DROP] > 0 && dd->operation && validLocation(na, dd)) {
      MyString* buffer = mydom_getAttr(e, A_dndBuffer);
      if (buffer)
        s_ass(&dd->buffer, buffer);
      else
        s_free(&dd->buffer);
      dd->dropDialog = d;
      report(d, na, DS_ON_DROP);
    } else if (!dd->sourceArray) {
      releaseDragDrop();
    }
  } else if (is(type, "dragLeave")) {
    if (dd && !dd->sourceArray) releaseDragDrop();
  } else {
    ignored("unknown dndEventType");
  }
}

void dropDragDropOf(Dialog* d) {
  DragDrop* dd = dialog_dragDrop;
  if (!dd) return;
  // A drag from outside belongs to the dialog it is over; a drag of the
  // program's own rows to the dialog it started from, whose "dragFinished"
  // would otherwise never come.
  bool own = dd->sourceArray ? dd->sourceArray->dialog == d : dd->dropDialog == d || d->dragDropArray != nullptr;
  if (own)
    releaseDragDrop();
  else if (dd->dropDialog == d)
    dd->dropDialog = nullptr;
}

void finishDragDrop(Dialog* d) {
  DragDrop* dd = current();
  switch (d->currState) {
    case DS_ON_DRAG_START:
      if (dd->operation)
        accept(dd);
      else
        releaseDragDrop();
      break;
    case DS_ON_DRAG_FINISHED: releaseDragDrop(); break;
    case DS_ON_DRAG_ENTER:
      if (dd->operation)
        dd->flags |= DND_ACCEPTED_ON_ENTER;
      else
        dd->flags &= static_cast<uint8_t>(~DND_ACCEPTED_ON_ENTER);
      mydom_setAttrI(dd->node, A_dndAccepted, dd->operation ? 1 : 0);
      break;
    case DS_ON_DROP:
      if (!dd->sourceArray) {
        ui_refresh();
        releaseDragDrop();
      }
      break;
    case DS_ON_DRAG_OVER: mydom_setAttrI(dd->node, A_dndAccepted, dd->operation ? 1 : 0); break;
    default: break;
  }
}

// ---------------------------------------------------------------- moves

void moveRow(NArray* na, int f, int t) {
  if (t == f || t < 0 || t > na->arrCount || f < 0 || f >= na->arrCount) return;
  int to = f < t ? t - 1 : t;
  if (to == f) return;
  qbxArray_moveElement(&na->programArray, f, to);
  if (na->cellAttributesRef) qbxArray_moveElement(na->cellAttributesRef, f, to);
  if (na->selection) {
    growSelection(&na->selection, &na->selectionCapacity, na->arrCount);
    moveBytes(na->selection, f, t, 1);
  }
  if (na->s2f) {
    sortIndex_deleteElement(na, f);
    na->arrCount--;
    sortIndex_insertElement(na, to);
    na->arrCount++;
  }
  na->currRow = visualIndexOf(na, to);
}

int moveNode(NArray* na, int f, int t, int p) {
  NTree* tree = na->tree;
  TreeNode* x = treeNodeAt(na, f);
  DND_ASSERT(x != NULL);
  int n = subtreeRows(x);
  if (f == t) return n;
  if (t > f && t < f + n) return 0;
  TreeNode* parent = p >= 0 ? treeNodeAt(na, p) : tree->superRoot;
  TreeNode* before = t == p ? nullptr : treeNodeAt(na, t);
  if (!parent || (before && before->parent != parent)) {
    std::fprintf(stderr, "moveNode: invalid arguments\n");
    return 0;
  }
  if (t == p && tree->isNodeColumn >= 0) {
    Field el, m;
    DND_ASSERT(narray_element(na, p, &el) == 0);
    field_get_member(&el, tree->isNodeColumn, &m);
    field_cv_int(&m, 1);
  }
  int moved = relink(na, x, parent, before);
  if (moved > 0) {
    treeMoved(na, x);
    refreshArray(na);
  }
  return moved;
}

// ---------------------------------------------------------------- ui.DragDrop

int DragDrop_dropInternal(int argc) {
  DND_CHECK_ARGC(argc, 1);
  DragDrop* dd = popSelf();
  if (!dd) return 0;
  Dialog* d = dd->dropDialog;
  if (!d || !alive(d) || d->currState != DS_ON_DROP) {
    qbx_status = -8094;
    vm_exception(VM_EXC_ERROR, -8094);
    return 0;
  }
  NArray* na = d->dragDropArray;
  if (na && na == dd->sourceArray) {
    int t = dd->locationRow - 1;
    if (na->flags2 & NARR_MULTI_SELECT) {
      if (!na->tree) {
        moveSelectedRows(na, t);
      } else if (validLocation(na, dd)) {
        moveSelectedNodes(na, t, dd->locationParent - 1);
      }
    } else if (na->currRow >= 0) {
      int f = programIndexOf(na, na->currRow);
      if (na->tree)
        moveNode(na, f, t, dd->locationParent - 1);
      else
        moveRow(na, f, t);
    }
    refreshArray(na);
  }
  qbx_status = 0;
  return 0;
}

int DragDrop_getLocationRow(int argc) {
  DND_CHECK_ARGC(argc, 1);
  if (DragDrop* dd = popSelf())
    qbx_pushInt(dd->locationRow);
  else
    qbx_pushNull();
  return 1;
}

int DragDrop_getLocationParent(int argc) {
  DND_CHECK_ARGC(argc, 1);
  if (DragDrop* dd = popSelf())
    qbx_pushInt(dd->locationParent);
  else
    qbx_pushNull();
  return 1;
}

int DragDrop_selectMimeType(int argc) {
  DND_CHECK_ARGC(argc, 2);
  Text arg = popText();
  const char* wanted = arg.c();
  DragDrop* dd = popSelf();
  if (!dd) {
    qbx_pushNull();
    return 1;
  }
  int found = 0;
  const char* offered = textOf(dd->mimeType);
  if (wanted && offered) {
    size_t len = std::strlen(wanted);
    for (const char* line = offered; line && !found;) {
      const char* end = std::strchr(line, '\n');
      size_t n = end ? static_cast<size_t>(end - line) : std::strlen(line);
      found = n == len && std::strncmp(line, wanted, n) == 0;
      line = end ? end + 1 : nullptr;
    }
  }
  if (found) mydom_setAttrS(dd->node, A_dndRequiredMimeType, wanted);
  qbx_pushInt(found);
  return 1;
}

int DragDrop_getSelectedMimeType(int argc) {
  DND_CHECK_ARGC(argc, 1);
  DragDrop* dd = popSelf();
  pushString(dd ? mydom_getAttr(dd->node, A_dndRequiredMimeType) : nullptr);
  return 1;
}

int DragDrop_setMimeType(int argc) {
  DND_CHECK_ARGC(argc, 2);
  Text arg = popText();
  const char* text = arg.c();
  if (DragDrop* dd = popSelf()) setText(&dd->mimeType, A_dndMimeTypes, text);
  return 0;
}

int DragDrop_getBuffer(int argc) {
  DND_CHECK_ARGC(argc, 1);
  DragDrop* dd = popSelf();
  pushString(dd ? dd->buffer : nullptr);
  return 1;
}

int DragDrop_setBuffer(int argc) {
  DND_CHECK_ARGC(argc, 2);
  Text arg = popText();
  const char* text = arg.c();
  if (DragDrop* dd = popSelf()) setText(&dd->buffer, A_dndBuffer, text);
  return 0;
}

int DragDrop_getOperation(int argc) {
  DND_CHECK_ARGC(argc, 1);
  DragDrop* dd = popSelf();
  pushString(dd ? dd->operation : nullptr);
  return 1;
}

int DragDrop_setOperation(int argc) {
  DND_CHECK_ARGC(argc, 2);
  Text arg = popText();
  const char* text = arg.c();
  if (DragDrop* dd = popSelf()) setDndOperation(dd->node, text);
  return 0;
}

int DragDrop_addPossibleOperation(int argc) {
  DND_CHECK_ARGC(argc, 2);
  Text arg = popText();
  const char* text = arg.c();
  DragDrop* dd = popSelf();
  if (!dd) return 0;
  if (is(text, "move")) mydom_setAttrI(dd->node, A_dndCanMove, 1);
  if (is(text, "copy")) mydom_setAttrI(dd->node, A_dndCanCopy, 1);
  return 0;
}

int DragDrop_setFeedback(int argc) {
  DND_CHECK_ARGC(argc, 2);
  Text arg = popText();
  const char* text = arg.c();
  DragDrop* dd = popSelf();
  if (!dd) return 0;
  bool known = is(text, "insert") || is(text, "select") || is(text, "insert_after") || is(text, "all");
  mydom_setAttrS(dd->node, A_dndFeedback, known ? text : "insert");
  return 0;
}

}  // extern "C"
