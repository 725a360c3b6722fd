// Synchronisation after program code (ndialog family): when the program comes
// back from a trigger, the dialog brings its picture in line with the data
// the code may have changed: the fields from their variables, the length of
// every screen array from its program array, trees rebuilt from their rows,
// the page size the front end reported, and the current field reloaded with
// its cursor kept.
//
// Design. The program array is the truth: its length becomes the array's
// row count (paged and static arrays excepted), a tree is built anew from the
// rows and takes over the state of the old nodes by id, and the page is
// redisplayed last. Cursor positions cross from bytes to characters and back
// with the padding conversions, which count positions past the end of the
// text as one blank each, so that a shorter new value keeps the cursor where
// it was, padded with blanks.
#include <cstdio>
#include <cstring>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myArray.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myWindow.h"
#include "ndialog_engine.h"

namespace {

bool paged(NArray* na) { return (na->flags & NARR_FILL_BUFFER) || na->triggers[NA_ON_FILL_BUFFER] != 0; }

Field* programArray(NArray* na) { return na->arrayRef ? na->arrayRef : &na->programArray; }

const char* chars(MyString* s) { return s && s->chars ? s->chars : ""; }

const char* bufferText(FieldEdit* e) { return e->buffer && e->buffer->str ? e->buffer->str : ""; }

// The length check; *rebuilt tells whether a tree was built again on the way.
int syncLength(NArray* na, bool* rebuilt) {
  *rebuilt = false;
  Field* pa = programArray(na);
  if (!pa->type || !pa->data) return 0;
  if (qbxArray_isFixed(pa)) return 1;
  if (paged(na)) return 0;
  int length = qbxArray_getLength(pa);
  if (na->arrCount == length) {
    if (length == 0 && (na->flags & NARR_READONLY)) na->currRow = -1;
    return 0;
  }
  int old = na->arrCount;
  na->arrCount = length;
  if (old <= 0) {
    na->currRow = 0;
  } else if (na->currRow >= length) {
    na->currRow = length - 1;
    if (!(na->flags & NARR_READONLY) && na->dialog) restartArrayInput(na->dialog, na);
  }
  if (na->flags2 & NARR_FILTER_ACTIVE) {
    // The text is held apart: applying the filter assigns the array's own copy.
    MyString* text = nullptr;
    s_ass(&text, na->filterText);
    setFilter(na, text);
    s_free(&text);
    return 0;
  }
  if (na->tree) {
    reloadTree(na);
    *rebuilt = true;
  } else if (na->sortColumn >= 0 && na->table) {
    int row = na->currRow;
    sortRows(na, na->sortColumn, (na->flags & NARR_DESCENDING) ? 1 : 0);
    na->currRow = row;
    ensureCurrentRowVisible(na);
  }
  refreshArray(na);
  return 0;
}

// The node of the tree's engine word when it is one of the tree's nodes
// (compared by address only: a stale word is never read through).
TreeNode* markedNode(NTree* t) {
  if (!t->engineWord || !t->nodes) return nullptr;
  for (int p = 0; p < t->nodeCount; p++)
    if (t->nodes[p] == t->engineWord) return t->nodes[p];
  return nullptr;
}

bool sameId(MyString* a, MyString* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a->chars, b->chars) == 0;
}

// The node with this id, preferably at this program row.
TreeNode* nodeWithId(NTree* t, int row, MyString* id) {
  if (row >= 0 && row < t->nodeCount && t->nodes[row] && sameId(t->nodes[row]->id, id)) return t->nodes[row];
  for (int p = 0; p < t->nodeCount; p++)
    if (t->nodes[p] && sameId(t->nodes[p]->id, id)) return t->nodes[p];
  return nullptr;
}

int countNodes(TreeNode* list) {
  int n = 0;
  for (TreeNode* x = list; x; x = x->next) n += 1 + countNodes(x->firstChild);
  return n;
}

}  // namespace

extern "C" {

int byteIndexPadding(const char* text, int charIndex) {
  const char* p = text ? text : "";
  int bytes = 0, chars = 0;
  while (p[bytes] && chars < charIndex) {
    int n = my_utf8Len(p + bytes, 6);
    bytes += n > 0 ? n : 1;
    chars++;
  }
  return bytes + (charIndex - chars);
}

int charIndexPadding(const char* text, int byteOffset) {
  const char* p = text ? text : "";
  int bytes = 0, chars = 0;
  while (p[bytes] && bytes < byteOffset) {
    int n = my_utf8Len(p + bytes, 6);
    bytes += n > 0 ? n : 1;
    chars++;
  }
  return chars + (byteOffset > bytes ? byteOffset - bytes : 0);
}

int syncArrayLength(NArray* na) {
  bool rebuilt;
  return syncLength(na, &rebuilt);
}

int reloadTree(NArray* na) {
  NTree* t = na->tree;
  if (!t) return 0;
  TreeNode* old = t->superRoot;
  TreeNode** oldNodes = t->nodes;
  int oldCount = t->nodeCount;
  int former = na->currRow >= 0 ? programIndexOf(na, na->currRow) : -1;
  // Rows the program array no longer holds cannot be built (a row count not
  // yet taken from the program array).
  Field* pa = programArray(na);
  if (pa->type && pa->data && qbxArray_getLength(pa) < na->arrCount) return 0;
  // The node of a pending tree event moves to its successor with the same id.
  TreeNode* marked = markedNode(t);
  int markedRow = marked ? marked->programRow : -1;

  TreeNode* fresh = newTreeNode();
  fresh->flags = TN_HAS_CHILDREN | TN_EXPANDED;
  fresh->row = fresh->programRow = -1;
  int count = na->arrCount > 0 ? na->arrCount : 0;
  t->nodeCount = count;
  t->nodes = static_cast<TreeNode**>(myMallocZero(sizeof(TreeNode*) * (count + 1)));
  if (count > 0) a2t(na, -1, fresh);
  if (countNodes(fresh->firstChild) != count) {
    freeTreeNodes(fresh);
    myFree(t->nodes);
    t->nodes = oldNodes;
    t->nodeCount = oldCount;
    return 0;
  }
  MyString* markedId = nullptr;
  if (marked) s_ass(&markedId, marked->id);
  TreeNode* select = !old || !old->firstChild ? fresh->firstChild : nullptr;
  // The new nodes take over the screen slots, items, selected and expanded
  // states of the old nodes with the same ids.
  if (old) syncTreeNodes(na, old->firstChild, fresh->firstChild);
  t->currentNode = nullptr;
  freeTreeNodes(old);
  myFree(oldNodes);
  t->superRoot = fresh;
  t->engineWord = marked ? nodeWithId(t, markedRow, markedId) : nullptr;
  s_free(&markedId);

  if (na->flags2 & NARR_MULTI_SELECT) {
    growSelection(&na->selection, &na->selectionCapacity, count);
    for (int p = 0; p < count; p++)
      na->selection[p] = t->nodes[p] && (t->nodes[p]->flags & TN_SELECTED) ? 1 : 0;
  }
  if (na->sortColumn >= 0) {
    int member = na->table ? sortColumnIndex(na->table, na->columns, na->sortColumn) : -1;
    if (member >= 0) sortTree(na, fresh->firstChild);
    // Items follow the display order: made again in the sorted order.
    clearTreeInfo(na);
  }
  buildTreeInfo(na);

  if (select) {
    t->currentNode = select;
    na->currRow = visualIndexOf(na, select->programRow);
  } else if (former >= 0 && former < t->nodeCount && t->nodes[former]) {
    t->currentNode = t->nodes[former];
  } else {
    na->currRow = -1;
  }
  return 1;
}

void resizeArray(Dialog* d, NArray* na) {
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.resizeArray %s\n", chars(na->name));
  if (na->columns) {
    na->pageSize = edit_getPageSize(na->columns);
    na->bufferSize = edit_getBufferSize(na->columns);
  }
  if (na->arrOffs > na->arrCount - na->pageSize) {
    int offset = na->arrCount - na->pageSize;
    na->arrOffs = offset > 0 ? offset : 0;
    setArrayAttribute(na, A_offset, na->arrOffs);
  }
  if (!paged(na)) {
    if (na->tree) buildTreeInfo(na);
    refreshArray(na);
    return;
  }
  if (na->flags & NARR_OPEN_COUNT) na->arrCount = na->fetchedRows > 0 ? na->fetchedRows + na->pageSize : 2 * na->pageSize;
  na->flags |= NARR_FILL_DUE;
  Dialog* owner = d ? d : na->dialog;
  if (owner) owner->inputFlags |= DLG_LENGTHS_CHANGED;
}

void checkPageSizes(Dialog* d) {
  for (NArray* na = d->arrays; na; na = na->next) {
    if (!na->columns) continue;
    if (edit_getPageSize(na->columns) != na->pageSize || edit_getBufferSize(na->columns) != na->bufferSize)
      resizeArray(d, na);
  }
}

void syncArrayRows(NArray* na) {
  bool rebuilt = false;
  syncLength(na, &rebuilt);
  if (na->tree && !rebuilt) reloadTree(na);
}

int reloadChangedTrees(Dialog* d) {
  int changed = 0;
  for (NArray* na = d->arrays; na; na = na->next) {
    NTree* t = na->tree;
    if (!t || !t->treeInfo) continue;
    TreeNode* first = t->superRoot ? t->superRoot->childSorted : nullptr;
    if (t->treeInfo->firstChild == (first ? first->treeItem : nullptr)) continue;
    // The items under TreeInfo are not this tree's any more: they all go,
    // and the nodes built again make their own (states kept by id).
    clearTreeInfo(na);
    syncArrayRows(na);
    refreshArray(na);
    changed = 1;
  }
  if (changed && d->currArray) syncArrayLength(d->currArray);
  return changed;
}

int expandedNodeUnloaded(NArray* na) {
  TreeNode* n = na && na->tree ? markedNode(na->tree) : nullptr;
  return n && !n->firstChild ? 1 : 0;
}

void showLoadedChildren(NArray* na) {
  TreeNode* n = na && na->tree ? markedNode(na->tree) : nullptr;
  if (n && n->firstChild && (n->flags & TN_EXPANDED)) ensureChildrenVisible(na, n);
}

void reloadDialog(Dialog* d) {
  for (FieldEdit* e = d->edits; e; e = e->next)
    if (e != d->currField) edit_loadTarget(e);
  for (NArray* na = d->arrays; na; na = na->next) {
    if (na->columns) {
      na->pageSize = edit_getPageSize(na->columns);
      na->bufferSize = edit_getBufferSize(na->columns);
    }
    syncArrayRows(na);
    refreshArray(na);
  }
  FieldEdit* f = d->currField;
  if (!f) return;
  uint8_t in = d->inputFlags;
  bool typing = (in & DLG_IN_FIELD) && (in & DLG_MODIFIED) && !(in & DLG_ASSIGNED);
  if (typing && !(in & DLG_RELOAD_FIELD)) return;
  bool text = ui_type == 0;
  int position = f->cursor;
  if (text && position >= 0) position = charIndexPadding(bufferText(f), position);
  edit_loadTarget(f);
  if (!(f->flags2 & EDIT_F2_ACTIVE) || position < 0 || !f->buffer) return;
  int offset = byteIndexPadding(bufferText(f), position);
  if (f->buffer->len < offset) {
    mystrb_expandLen(f->buffer, offset);
    edit_setValueS(f, bufferText(f));
  }
  if (text) f->cursor = offset;
}

}  // extern "C"
