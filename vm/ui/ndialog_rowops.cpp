// Row insertion, deletion and selection (ndialog family): rows and tree nodes
// the program adds or removes through ui.Dialog, the user's insert and delete
// in an INPUT ARRAY, the list actions of a DISPLAY ARRAY (ON INSERT, ON
// APPEND, ON DELETE, ON UPDATE) with their saved STATUS and INT_FLAG, CANCEL
// INSERT and CANCEL DELETE, cell attributes and multi-row selection.
//
// Design. Every change touches five things that must stay in step: the
// program array, the sort index s2f, the selection bytes, the cell-attribute
// array and the screen. The helpers below change the first four together for
// one program row; the operations then fix the current row and redisplay.
// Tree arrays keep their rows in depth-first order, so a node with its
// subtree is a run of consecutive program rows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Edit.h"
#include "Gui.h"
#include "myArray.h"
#include "myAssign.h"
#include "myChannel.h"
#include "myLog.h"
#include "myStack.h"
#include "myStringBuffer.h"
#include "ndialog.h"
#include "ndialog_engine.h"
#include "qbxlib.h"
#include "vm_interp.h"

// The condition is evaluated in every build, so an operand with a side effect is allowed;
// selectionToString opens its string channel inside one.
#define ROWOPS_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_rowops", __LINE__, "%s", #cond))

namespace {

void raise(int r) {
  qbx_status = r;
  vm_exception(VM_EXC_ERROR, r);
}

// A paged array shows rows the program fills in on demand, by flag or by an ON FILL BUFFER
// trigger. Its row numbers are used directly, without the sort index, and its elements are not
// initialised or deleted as rows of the list.
bool paged(NArray* na) { return (na->flags & NARR_FILL_BUFFER) || na->triggers[NA_ON_FILL_BUFFER] != 0; }

bool isStatic(NArray* na) { return na->programArray.type && na->programArray.type->ftType == T_Array; }

// The cell-attribute array, or null when the array has none.
Field* cellAttributes(NArray* na) {
  Field* f = na->cellAttributesRef;
  return f && f->type && f->data ? f : nullptr;
}

// Room for one more row: MAXCOUNT, or the length of a static array.
bool roomForRow(NArray* na) {
  // A negative maxCount sets no limit here; hasRoom then has the last word.
  if (na->maxCount >= 0 && na->arrCount >= na->maxCount) return false;
  return hasRoom(na) != 0;
}

// One row more at program row a in the program array, the selection bytes and
// the cell attributes (the sort index is the caller's, it depends on the case).
bool insertElement(NArray* na, int a) {
  // The program array goes first because it is the step that can fail: on false nothing has
  // changed, and arrCount is still the caller's to raise.
  if (qbxArray_insertElement(&na->programArray, a) != 0) return false;
  // With multi-row selection on, the call is made even while no selection bytes exist yet.
  if (na->selection || (na->flags2 & NARR_MULTI_SELECT)) selectionInsertRow(na, a);
  // The attribute array may be shorter than the program array. With 3 attribute rows, inserting at
  // row 3 extends it, while inserting at row 5 leaves it alone since no attribute has to move.
  if (Field* attrs = cellAttributes(na))
    if (a <= qbxArray_getLength(attrs) || qbxArray_isFixed(attrs)) qbxArray_insertElement(attrs, a);
  return true;
}

// Program row a leaves the program array, the selection bytes and the cell attributes.
void deleteElement(NArray* na, int a) {
  // Neither arrCount nor the sort index is touched, so the caller must adjust both. The attribute
  // test is strict here because the element has to exist to be deleted.
  qbxArray_deleteElement(&na->programArray, a);
  if (na->selection) selectionDeleteRow(na, a);
  if (Field* attrs = cellAttributes(na))
    if (a < qbxArray_getLength(attrs)) qbxArray_deleteElement(attrs, a);
}

// The node of the current row of a tree, or the tree's current node.
TreeNode* currentTreeNode(NArray* na) {
  // Row operations take this node before they change the structure: row numbers shift with an
  // insertion or deletion, but the node pointer still leads to the same record afterwards.
  NTree* t = na->tree;
  if (na->currRow >= 0 && na->currRow < t->treeSize) {
    int p = programIndexOf(na, na->currRow);
    if (p >= 0 && p < t->nodeCount && t->nodes[p]) return t->nodes[p];
  }
  return t->currentNode;
}

TreeNode* treeNodeAt(NArray* na, int p) {
  NTree* t = na->tree;
  return t && p >= 0 && p < t->nodeCount ? t->nodes[p] : nullptr;
}

// Builds the tree's nodes again from the program array (an empty or a
// one-row tree: nothing of the old structure is kept).
void rebuildTree(NArray* na) {
  NTree* t = na->tree;
  // The display information is cleared while the nodes still exist, then the nodes are freed. The
  // super root itself survives and is used again, so its child links must be reset before a2t
  // hangs new nodes on it.
  clearTreeInfo(na);
  freeTreeNodes(t->superRoot->firstChild);
  t->superRoot->firstChild = t->superRoot->childSorted = nullptr;
  t->superRoot->flags = TN_EXPANDED;
  t->currentNode = nullptr;
  renumberTree(na->arrCount, t);
  if (na->arrCount > 0) a2t(na, -1, t->superRoot);
  renumberTree(na->arrCount, t);
  // An existing sort index is kept if it covers arrCount rows; otherwise it is replaced before the
  // display information is built.
  if (!na->s2f || na->s2fLength < na->arrCount) resetSortIndex(na);
  buildTreeInfo(na);
}

// The first tree node of an empty tree: element 0 with its selection byte.
int firstTreeNode(NArray* na) {
  // The count must be 1 before rebuildTree runs, since that reads the program array only when
  // arrCount is above 0. Returns 0, the program row of the new node, or -1 when the element could
  // not be inserted.
  if (!insertElement(na, 0)) return -1;
  na->arrCount = 1;
  na->currRow = 0;
  rebuildTree(na);
  refreshArray(na);
  return 0;
}

// The visual row whose node is n (after a rebuild), -1 when hidden.
int visualOfNode(NArray* na, TreeNode* n) { return n ? visualIndexOf(na, n->programRow) : -1; }

// Which list action (RA_INSERT, RA_APPEND, RA_DELETE, RA_UPDATE) the peer runs, -1 when none.
int listActionKind(Dialog* d, ActionPeer* peer) {
  // The actions registered with the current array are compared first, by peer or by model. Only
  // then does the name decide, so slots and names must keep the same order.
  if (!peer) return -1;
  NArray* na = d->currArray;
  static const int slots[] = {RA_INSERT, RA_APPEND, RA_DELETE, RA_UPDATE};
  if (na)
    for (int s : slots)
      if (NAction* a = na->rowActions[s])
        if (a->peer == peer || a == peer->actionModel) return s;
  static const char* const names[] = {"insert", "append", "delete", "update"};
  for (int i = 0; i < 4; i++)
    if (peer->name && std::strcmp(peer->name->chars, names[i]) == 0) return slots[i];
  return -1;
}

// The node holding the display of a field at a screen line.
DomNode* valueNode(FieldEdit* e, int line) { return e->valueList ? edit_getValueNodeAt(e, line) : e->formField; }

// The field's own node: its default display.
DomNode* ownNode(FieldEdit* e) { return e->widget ? e->widget : e->view; }

// Either node may carry the mark, so both are looked at.
bool passwordField(FieldEdit* e) {
  for (DomNode* n : {e->widget, e->view})
    if (n && mydom_getAttrIDef(n, A_isPassword, 0)) return true;
  return false;
}

// Clamps the page offset to the rows there are.
void clampOffset(NArray* na) {
  // With 12 rows and a page of 5 the largest offset is 7, so 10 becomes 7; with 3 rows it would be
  // -2 and becomes 0. The attribute is sent only when the offset really changes.
  int most = na->arrCount - na->pageSize;
  int o = std::min(na->arrOffs, most);
  if (o < 0) o = 0;
  if (o != na->arrOffs) {
    na->arrOffs = o;
    setArrayAttribute(na, A_offset, o);
  }
}

void requestCurrentRow(Dialog* d, NArray* na) {
  // Skipped unless this is the dialog's current array and the row is among those shown; after the
  // last row is deleted currRow is -1 and no event is made.
  if (d->currArray == na && na->currRow >= 0 && na->currRow < rowCount(na)) changeRowEvent(d, na->currRow, 0);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- program-driven rows

void insertRow(NArray* na, int i) {
  // The row i is a 0-based program row, and i equal to arrCount appends. A full array or a row out
  // of range is ignored without an error.
  if (!roomForRow(na) || i < 0 || i > na->arrCount) return;
  if (na->tree) {
    if (i < na->arrCount)
      insertNode(na, i);
    else
      appendNode(na, -1);
    return;
  }
  if (!insertElement(na, i)) return;
  // The sort index follows only after the element is in, so a failed insertion leaves array, index
  // and count in step.
  sortIndex_insertElement(na, i);
  na->arrCount++;
  // The new row is counted as passing an active filter.
  if (na->flags2 & NARR_FILTER_ACTIVE) na->filteredCount++;
  // The visual position is asked for after the sort index knows the row. A current row at or below
  // it moves down to stay on its record: with currRow 4 and the new row at 2, currRow becomes 5.
  int v = visualIndexOf(na, i);
  if (na->currRow >= 0 && v >= 0 && na->currRow >= v) na->currRow++;
  if (!paged(na) && v >= 0) {
    // The columns must point at the new row before edit_initTarget works on their targets.
    bindRow(na, v);
    for (FieldEdit* e = na->columns; e; e = e->next) edit_initTarget(e);
  }
  refreshArray(na);
}

// For a tree this adds a top-level node, as insertRow passes -1 for the parent.
void dialog_appendRow(NArray* na) { insertRow(na, na->arrCount); }

void deleteRow(NArray* na, int i) {
  if (i < 0 || i >= na->arrCount) return;
  if (na->tree) {
    // Only a leaf is deleted this way; a node with children is refused with a warning, because
    // deleteNode would take its whole subtree along.
    TreeNode* n = treeNodeAt(na, i);
    if (n && n->firstChild) {
      std::fputs("WARNING: ui.Dialog.deleteRow(): called for a Tree\n", stderr);
      return;
    }
    deleteNode(na, i);
    return;
  }
  // Position and shown count are read before the removal, because afterwards the sort index no
  // longer knows the row.
  int v = visualIndexOf(na, i);
  int shown = rowCount(na);
  deleteElement(na, i);
  sortIndex_deleteElement(na, i);
  if ((na->flags2 & NARR_FILTER_ACTIVE) && v >= 0) na->filteredCount--;
  na->arrCount--;
  // When the current row itself goes, the next row slides into its place and currRow stays, except
  // at the end: of 5 shown rows, deleting row 4 makes row 3 current. Deleting the only row leaves
  // -1.
  if (v >= 0 && v == na->currRow) {
    if (v == shown - 1) na->currRow--;
    if (na->dialog) restartArrayInput(na->dialog, na);
  } else if (v >= 0 && v < na->currRow) {
    na->currRow--;
  } else if (v < 0 && na->currRow == -1 && na->filterRow > i) {
    // filterRow remembers a current row that the filter hides, as a program row, so it shifts with
    // the program array.
    na->filterRow--;
  }
  clampOffset(na);
  refreshArray(na);
}

void deleteAllRows(NArray* na) {
  // A static array cannot shrink, so each of its elements is set to null; a dynamic one is cut to
  // length 0. The cell attributes are treated the same way below.
  if (isStatic(na)) {
    Field e;
    for (int p = 0; p < na->programArray.type->ftDim; p++)
      if (qbxArray_getElement(&na->programArray, p, &e) == 0) field_init_null(&e);
  } else if (na->programArray.type) {
    qbxArray_setLength(&na->programArray, 0);
  }
  // The whole capacity is cleared, not just arrCount bytes, so no mark is left for rows added
  // later.
  if (na->selection) std::memset(na->selection, 0, static_cast<size_t>(na->selectionCapacity));
  if (Field* attrs = cellAttributes(na)) {
    if (qbxArray_isFixed(attrs)) {
      Field e;
      for (int p = 0; p < attrs->type->ftDim; p++)
        if (qbxArray_getElement(attrs, p, &e) == 0) field_init_null(&e);
    } else {
      qbxArray_setLength(attrs, 0);
    }
  }
  // Counters, filter row, offset and current row are all reset before the index, the tree and the
  // screen are rebuilt from them. The input restarts last, on an array that is already consistent.
  na->arrCount = 0;
  na->filteredCount = 0;
  na->filterRow = -1;
  na->arrOffs = 0;
  na->currRow = -1;
  if (na->s2f) resetSortIndex(na);
  setArrayAttribute(na, A_offset, 0);
  if (na->tree)
    rebuildTree(na);
  else
    refreshArray(na);
  if (na->dialog) restartArrayInput(na->dialog, na);
}

// ---------------------------------------------------------------- tree nodes

int appendNode(NArray* na, int p) {
  // p is the parent's program row, and a negative p means top level; in an empty tree p is
  // ignored. Returns the program row of the new node, or -1.
  NTree* t = na->tree;
  if (!t || !roomForRow(na)) return -1;
  if (na->arrCount == 0) return firstTreeNode(na);
  TreeNode* parent = p < 0 ? t->superRoot : treeNodeAt(na, p);
  if (!parent) return -1;
  TreeNode* current = currentTreeNode(na);
  // The size counts the parent itself along with its descendants, so the new node lands right
  // after the subtree: a parent at row 3 with two descendants has size 3 and the new row is 6.
  // This keeps the depth-first order.
  int r = p < 0 ? na->arrCount : p + subtreeSize(parent->firstChild);
  insertTreeRow(na, r, parent, nullptr);
  // Brings currRow back to the node that was current before the rows shifted.
  if (current) na->currRow = visualOfNode(na, current);
  refreshArray(na);
  return r;
}

// The new node becomes a sibling directly before node i and takes over its program row. The screen
// is not refreshed here: beforeOnInsert still has to set the current row, while insertNode
// refreshes at once.
int userInsertNode(NArray* na, int i) {
  NTree* t = na->tree;
  if (!t || !roomForRow(na)) return -1;
  if (na->arrCount == 0) return firstTreeNode(na);
  TreeNode* before = treeNodeAt(na, i);
  if (!before) return -1;
  TreeNode* current = currentTreeNode(na);
  insertTreeRow(na, i, before->parent, before);
  if (current) na->currRow = visualOfNode(na, current);
  return i;
}

int insertNode(NArray* na, int i) {
  int r = userInsertNode(na, i);
  if (r >= 0) refreshArray(na);
  return r;
}

// Removes the node with its subtree. The rows go first, then the nodes, then the numbering and
// display information are rebuilt, and only then can a new current row be looked up.
void deleteNode(NArray* na, int i) {
  NTree* t = na->tree;
  TreeNode* n = treeNodeAt(na, i);
  if (!n) return;
  int count = subtreeSize(n->firstChild);
  TreeNode* parent = n->parent;
  TreeNode* current = currentTreeNode(na);
  // Kept because the visual row is needed after the tree has changed, when the current node may be
  // gone.
  int currentRow = na->currRow;
  bool inside = false;
  // Walks up from the current node to learn whether it lies below n. This must happen while the
  // parent links still exist.
  for (TreeNode* x = current ? current->parent : nullptr; x && !inside; x = x->parent) inside = x == n;
  // Always deletes at i, since the next row of the subtree moves up into that place: for i 4 and
  // count 3 the former rows 4, 5 and 6 go.
  for (int k = 0; k < count; k++) deleteElement(na, i);
  na->arrCount -= count;
  if (n->treeItem && n->treeItem->parent) mydom_removeChild(n->treeItem->parent, n->treeItem);
  unlinkTreeNode(n);
  // Cleared before the nodes are freed, so the tree never points to a freed node.
  if (t->currentNode == n || inside) t->currentNode = nullptr;
  freeTreeNodes(n);
  // A parent that lost its last child stops being shown as expandable, unless a column of the
  // program array states whether a node has children; then that value stands.
  if (parent && parent != t->superRoot && !parent->firstChild && t->isNodeColumn < 0) {
    parent->flags &= ~TN_HAS_CHILDREN;
    if (parent->treeItem) mydom_setAttrI(parent->treeItem, A_hasChildren, 0);
    updateNodeImage(na, parent);
  }
  renumberTree(na->arrCount, t);
  buildTreeInfo(na);
  // If the current node was below the deleted one, the deleted node's parent becomes current. At
  // top level there is no such parent, and the next case applies.
  if (inside && parent != t->superRoot) {
    na->currRow = visualOfNode(na, parent);
    t->currentNode = parent;
  } else if (current == n || inside) {
    // Keeps the same visual position, limited to the last row: with currentRow 6 and 5 rows left
    // it becomes 4, and in an emptied tree -1.
    na->currRow = std::min(currentRow, t->treeSize - 1);
    t->currentNode = na->currRow >= 0 ? treeNodeAt(na, programIndexOf(na, na->currRow)) : nullptr;
  } else if (current) {
    na->currRow = visualOfNode(na, current);
  }
  clampOffset(na);
  refreshArray(na);
}

void expandParents(NArray* na, int i) {
  NTree* t = na->tree;
  TreeNode* n = treeNodeAt(na, i);
  if (!n) return;
  bool expanded = false;
  // Opens each collapsed ancestor, since one closed level is enough to hide the node. The display
  // information is built once after the loop, and only if something was opened.
  for (TreeNode* a = n->parent; a && a != t->superRoot; a = a->parent)
    if ((a->flags & TN_HAS_CHILDREN) && !(a->flags & TN_EXPANDED)) {
      setNodeExpanded(na, a, 1);
      expanded = true;
    }
  if (expanded) {
    buildTreeInfo(na);
    na->currRow = visualIndexOf(na, i);
    refreshArray(na);
  }
  // The node becomes the tree's current one even if nothing had to be opened; currRow is then left
  // to the caller.
  t->currentNode = n;
}

// ---------------------------------------------------------------- current row

void setCurrentRow(NArray* na, int row) {
  // The row is 1-based here, while currRow is 0-based.
  Dialog* d = na->dialog;
  // Before a dynamic dialog has started, or while its buffer is being filled, the requested row is
  // taken as given: the array grows to hold it, and no sort or filter mapping is applied.
  if (d && (d->kindFlags & DLG_IS_DYNAMIC) && (d->currState == DS_INIT || d->currState == DS_ON_FILL_BUFFER)) {
    if (row > na->arrCount) {
      qbxArray_setLength(&na->programArray, row);
      na->arrCount = row;
    }
    na->currRow = row - 1;
    setArrayAttribute(na, A_currentRow, na->currRow);
    return;
  }
  bool dynamic = na->programArray.type && na->programArray.type->ftType == T_DArray;
  // The program may have changed the length of its dynamic array, so the dialog's count is brought
  // in line before the row is checked against it.
  if (d && dynamic && !paged(na) && qbxArray_getLength(&na->programArray) != na->arrCount) resizeArray(d, na);
  int count = isStatic(na) || paged(na) || !dynamic ? na->arrCount : qbxArray_getLength(&na->programArray);
  // Too large a row becomes the last one, too small a row the first. With count 0, row 5 becomes
  // 0, then 1, which exceeds the count, and the call ends without a change.
  if (row > count) row = count;
  if (row < 1) row = 1;
  if (row > count) return;
  int p = row - 1;
  if (na->tree) {
    // The ancestors must be open first, otherwise the visual index of the node would be -1.
    expandParents(na, p);
    na->currRow = visualIndexOf(na, p);
  } else {
    na->currRow = paged(na) ? p : visualIndexOf(na, p);
    // A row hidden by the filter cannot be current on the screen, so its program row is remembered
    // instead.
    if (na->currRow < 0 && (na->flags2 & NARR_FILTER_ACTIVE)) na->filterRow = p;
  }
  if (na->currRow >= 0) ensureCurrentRowVisible(na);
  resetSelectionToCurrentRow(na);
  if (d && (d->kindFlags & DLG_IS_DYNAMIC)) setArrayAttribute(na, A_currentRow, na->currRow);
}

// ---------------------------------------------------------------- cell attributes

void setArrayAttributes(NArray* na, Field* attrs) {
  // A null value that is no array removes the attributes; any other value that is no array is a
  // fatal error.
  bool none = !attrs || !attrs->type || !attrs->data ||
              (attrs->type->ftType != T_Array && attrs->type->ftType != T_DArray && field_is_null(attrs));
  if (none) {
    na->cellAttributes = Field{};
    na->cellAttributesRef = nullptr;
  } else {
    if (attrs->type->ftType != T_Array && attrs->type->ftType != T_DArray) qbx_fatal("ndialog_rowops", __LINE__, -1260);
    // The reference points to the array's own copy of the Field, so the caller's Field object need
    // not outlive the call.
    na->cellAttributes = *attrs;
    na->cellAttributesRef = &na->cellAttributes;
  }
  // In an unbuffered dialog the refresh is not done here.
  if (!na->dialog || !(na->dialog->options & DLG_UNBUFFERED)) refreshArray(na);
}

void setCellAttributes(Dialog* d, Field* attrs) {
  NArray* na = d->currArray;
  if (!na && d->currState == DS_BEFORE_DIALOG)
    for (NArray* a = d->arrays; a; a = a->next) na = a;  // the first array the dialog declared
  if (na) setArrayAttributes(na, attrs);
}

// ---------------------------------------------------------------- selection

int setSelectionMode(NArray* na, int mode) {
  int r = setMultiRowSelection(na, mode);
  if (r != 0) raise(r);
  return r;
}

int setSelectionRange(NArray* na, int start, int end, int value) {
  // Start and end are 1-based and inclusive: 2 to 4 marks program rows 1, 2 and 3. An end of -1
  // means the last row, so on an empty array it becomes 0 and the range is rejected with -8095.
  // Checks come first, so a rejected call marks nothing.
  if (end == -1) end = na->arrCount;
  if (!(na->flags2 & NARR_MULTI_SELECT) || start < 1 || end < start || end > na->arrCount) {
    raise(-8095);
    return -8095;
  }
  for (int r = start - 1; r < end; r++) setRowSelected(na, r, value ? 1 : 0);
  return 0;
}

// Returns 1 when out holds text to hand over and 0 when there is none to give. The buffer is
// emptied in either case, so nothing old remains in it.
int selectionToString(NArray* na, StringBuffer* out) {
  mystrb_clear(out);
  if (paged(na)) return 0;
  Dialog* d = na->dialog;
  // In this mode the result is the text of the current field alone, and a password field gives
  // nothing.
  if ((na->flags & NARR_READONLY) && (na->flags & NARR_INPUT)) {
    FieldEdit* e = d ? d->currField : nullptr;
    if (!e || passwordField(e) || na->currRow < 0) return 0;
    MyString* text = edit_getValueString(e);
    if (text) mystrb_appendSN(out, text->chars, text->len);
    return 1;
  }
  int n = 0;
  ColumnOrder* order = getFieldPos2(na->columns, &n);
  std::vector<int> members;  // of the columns taking part, in tab order
  bool password = false;
  for (int k = 0; k < n; k++) {
    FieldEdit* e = order[k].field;
    DomNode* f = e->formField;
    if (!f || (f->tagName != N_TableColumn && f->tagName != N_Matrix && f->tagName != N_FormField)) continue;
    // Hidden columns are left out before the password test, so only a visible password column
    // blocks the result.
    if (mydom_getAttrIDef(f, A_hidden, 0)) continue;
    if (passwordField(e)) password = true;
    members.push_back(order[k].position);
  }
  myFree(order);
  // One password column withholds all rows, not just its own values.
  if (password) return 0;
  MyChannel* c = MyChannel_create();
  myobj_retain(c);
  mychnl_setDelimiter(c, "TSV");
  ROWOPS_ASSERT(mychnl_openString(c, out, "w") == 0);
  // Goes through the rows as shown, so the text follows the sort order and leaves out filtered
  // rows. Selection bytes belong to program rows, hence the mapping before the test.
  for (int v = 0; v < rowCount(na); v++) {
    int p = programIndexOf(na, v);
    if (!isRowSelected(na, p)) continue;
    Field el;
    if (narray_element(na, p, &el) != 0) continue;
    for (int member : members) {
      Field m = el;
      // An element that is no record is written as it is; otherwise the column's member is picked
      // from it.
      if (el.type->ftType == T_Struct) field_get_member(&el, member, &m);
      mychnl_writeField(c, &m);
    }
    mychnl_writeLn(c);
  }
  mychnl_flush(c);
  mychnl_close(c);
  myobj_release(c);
  return 1;
}

// ---------------------------------------------------------------- user insertion and deletion

void insertRowAtCurrent(NArray* na) {
  // The new row takes the place of the current one, which moves down by one; currRow keeps its
  // number and so means the new row afterwards. In an empty list that number is 0.
  int a;
  if (na->currRow < 0) {
    na->currRow = 0;
    a = 0;
  } else {
    a = programIndexOf(na, na->currRow);
  }
  if (!insertElement(na, a)) return;
  sortIndex_insertElement(na, a);
  na->arrCount++;
  if (na->flags2 & NARR_FILTER_ACTIVE) na->filteredCount++;
  resetSelectionToCurrentRow(na);
  setArrayAttribute(na, A_size, rowCount(na));
  int s = na->currRow - na->arrOffs;
  if (s >= 0 && s < na->pageSize) {
    // Inserting a row can affect the aggregates, so the whole array is refreshed instead of
    // shifting lines.
    if (na->flags2 & NARR_AGGREGATES) {
      refreshArray(na);
    } else {
      // Runs from the bottom up so that no line is overwritten before it has been copied: with 5
      // lines and s 1 it copies 3 to 4, 2 to 3 and 1 to 2. Line s itself is drawn by initNewRow.
      for (int line = na->pageSize - 1; line > s; line--)
        for (FieldEdit* e = na->columns; e; e = e->next)
          if (e->valueList) copyValueNodeAttributes(ownNode(e), valueNode(e, line), valueNode(e, line - 1));
    }
  }
  ensureCurrentRowVisible(na);
  initNewRow(na);
}

void initNewRow(NArray* na) {
  if (na->currRow < 0 || na->currRow >= na->arrCount) return;
  // Binding comes first, because the loop writes through the columns' targets and would otherwise
  // initialise another row.
  bindCurrentRow(na);
  for (FieldEdit* e = na->columns; e; e = e->next) {
    edit_initTarget(e);
    // The initial values are not user input, so the fields count as untouched.
    edit_setTouched(e, 0);
  }
  displayRow(na, na->currRow);
}

// keepPosition leaves currRow alone even when the last shown row goes. CANCEL INSERT uses it and
// corrects the row itself.
void deleteCurrentRow(NArray* na, int keepPosition) {
  int v = na->currRow;
  int shown = rowCount(na);
  if (v < 0 || v >= shown) return;
  int a = programIndexOf(na, v);
  // The last element of a static array stays as it is, and the lower arrCount alone puts it
  // outside the list.
  if (!(isStatic(na) && a == na->programArray.type->ftDim - 1)) qbxArray_deleteElement(&na->programArray, a);
  if (na->selection) selectionDeleteRow(na, a);
  if (Field* attrs = cellAttributes(na))
    if (a < qbxArray_getLength(attrs)) qbxArray_deleteElement(attrs, a);
  sortIndex_deleteElement(na, a);
  if (!keepPosition && v == shown - 1) na->currRow--;
  na->arrCount--;
  if (na->flags2 & NARR_FILTER_ACTIVE) na->filteredCount--;
  resetSelectionToCurrentRow(na);
  setArrayAttribute(na, A_size, rowCount(na));
  // The screen line of the deleted row, counted from the top of the page; outside the page no line
  // has to move.
  int s = v - na->arrOffs;
  if (s >= 0 && s < na->pageSize) {
    for (FieldEdit* e = na->columns; e; e = e->next) {
      if (!e->valueList) {
        if (s != 0) msgInternalError("ndialog_rowops", __LINE__, "%s", "screenRow == 0");
        edit_setValueS(e, "");
        continue;
      }
      // Runs from the top down, the opposite of the insertion: with 5 lines and s 1 it copies 2 to
      // 1, 3 to 2 and 4 to 3. The last line has no source on the screen and is drawn from the data
      // below.
      for (int line = s; line < na->pageSize - 1; line++)
        copyValueNodeAttributes(ownNode(e), valueNode(e, line), valueNode(e, line + 1));
    }
    displayRow(na, na->arrOffs + na->pageSize - 1);
  }
  ensureCurrentRowVisible(na);
  // Every line of the page may now show another row, so the row attributes are applied again to
  // all of them.
  for (int line = 0; line < na->pageSize; line++) applyRowAttributes(na, na->arrOffs + line);
  evalAggregate(na);
  bindCurrentRow(na);
}

void copyValueNodeAttributes(DomNode* fallback, DomNode* dst, DomNode* src) {
  if (!dst) return;
  copyOrBlankAttribute(dst, src, A_value);
  copyOrBlankAttribute(dst, src, A_image);
  MyString* const looks[] = {A_color, A_reverse, A_underline, A_blink, A_bold, A_dim};
  auto carries = [&](DomNode* n) {
    if (!n) return false;
    for (MyString* a : looks)
      if (mydom_getAttr(n, a)) return true;
    return false;
  };
  // Colours and styles come from src if it has any. If only dst has some, they would belong to the
  // row that left the line, so the column's own node supplies the defaults. If neither has any,
  // nothing is written.
  DomNode* from = src;
  if (!carries(src)) {
    if (!carries(dst)) return;
    from = fallback;
  }
  for (MyString* a : looks) copyOrBlankAttribute(dst, from, a);
}

// ---------------------------------------------------------------- list actions

void beforeSpecialAction(Dialog* d) {
  NArray* na = d->currArray;
  switch (listActionKind(d, d->currAction)) {
    case RA_INSERT: beforeOnInsert(d, 0); return;
    case RA_APPEND: beforeOnInsert(d, 1); return;
    case RA_UPDATE:
      ROWOPS_ASSERT(na != NULL);
      if (na->currRow >= 0 && na->currRow < rowCount(na)) {
        // The row is shown and bound before its values are saved, so that endListAction can undo
        // an update that the trigger refuses.
        ensureCurrentRowVisible(na);
        dialog_scrLine = na->currRow - na->arrOffs + 1;
        displayRow(na, na->currRow);
        bindRow(na, na->currRow);
        saveFieldValues(na->columns);
      }
      [[fallthrough]];
    case RA_DELETE:
      // Both variables start at 0, so a nonzero value after the trigger means that it refused. The
      // program's former values come back when the action ends.
      d->savedStatus = qbx_status;
      d->savedIntFlag = qbx_intflag;
      qbx_status = 0;
      qbx_intflag = 0;
      return;
    default: return;
  }
}

void beforeOnInsert(Dialog* d, int append) {
  // Runs twice for one action. The first call parks the action and sends the dialog through AFTER
  // ROW for the row being left; the second finds it parked, clears it and does the insertion.
  if (!d->deferredAction) {
    d->deferredAction = d->currAction;
    d->currState = DS_AFTER_ROW;
    d->trigger = getTrigger(d);
    return;
  }
  d->deferredAction = nullptr;
  NArray* na = d->currArray;
  ROWOPS_ASSERT(na != NULL);
  if (!append) {
    if (na->tree) {
      int v = na->currRow;
      int at = v >= 0 ? programIndexOf(na, v) : 0;
      if (userInsertNode(na, at) < 0) msgInternalError("ndialog_rowops", __LINE__, "%s", "userInsertNode(na, idx) >= 0");
      // userInsertNode made currRow follow the old node, say from 3 to 4. Setting it back to 3
      // makes the new node current, since it was inserted directly before.
      na->currRow = v >= 0 ? v : 0;
      ensureCurrentRowVisible(na);
      resetSelectionToCurrentRow(na);
      refreshArray(na);
    } else {
      insertRowAtCurrent(na);
    }
  } else {
    if (na->tree) {
      // The new node becomes the last child of the current node, or a top-level node when there is
      // no current row.
      int parent = na->currRow >= 0 ? programIndexOf(na, na->currRow) : -1;
      int r = appendNode(na, parent);
      if (r < 0) msgInternalError("ndialog_rowops", __LINE__, "%s", "appendNode(na, idx) >= 0");
      // The parent may be collapsed; without opening it the new node would have no visual row.
      expandParents(na, r);
      na->currRow = visualIndexOf(na, r);
      refreshArray(na);
    } else {
      appendRow(na);
    }
    resetSelectionToCurrentRow(na);
    na->flags &= ~NARR_APPENDED;
  }
  int row = na->currRow >= 0 ? programIndexOf(na, na->currRow) : -1;
  if (row < 0) msgInternalError("ndialog_rowops", __LINE__, "%s", "arrayIndex(na, na->currRow) >= 0");
  // The trigger sees 1-based numbers: with currRow 7 and offset 5 the screen line is 3. They are
  // set after the insertion so that they describe the new row.
  dialog_scrLine = na->currRow - na->arrOffs + 1;
  dialog_arrCurr = row + 1;
  dialog_arrCount = na->arrCount;
  d->savedStatus = qbx_status;
  d->savedIntFlag = qbx_intflag;
  qbx_status = 0;
  qbx_intflag = 0;
}

void endInsertAction(Dialog* d, int append) {
  NArray* na = d->currArray;
  ROWOPS_ASSERT(na != NULL);
  // The trigger refused, so the row that beforeOnInsert added is taken out again.
  if (qbx_status != 0 || qbx_intflag != 0) {
    if (na->tree) {
      TreeNode* n = currentTreeNode(na);
      if (n) {
        // A cancelled child hands the current row to its parent before it is deleted. The node was
        // fetched beforehand, so deleteNode still gets the new one.
        if (append && n->parent && n->parent != na->tree->superRoot) na->currRow = visualOfNode(na, n->parent);
        deleteNode(na, n->programRow);
      }
    } else {
      deleteCurrentRow(na, 0);
    }
  }
  qbx_status = d->savedStatus;
  qbx_intflag = d->savedIntFlag;
  requestCurrentRow(d, na);
  d->currState = DS_AFTER_ROW;
}

void endListAction(Dialog* d) {
  NArray* na = d->currArray;
  int kind = listActionKind(d, d->currAction);
  if (!na || kind < 0) return;
  switch (kind) {
    case RA_INSERT:
    case RA_APPEND: endInsertAction(d, kind == RA_APPEND); break;
    case RA_DELETE: {
      // Must be read before the saved values are restored, as they overwrite the trigger's answer.
      bool refused = qbx_status != 0 || qbx_intflag != 0;
      qbx_status = d->savedStatus;
      qbx_intflag = d->savedIntFlag;
      if (refused || na->currRow < 0) break;
      if (na->tree) {
        if (TreeNode* n = currentTreeNode(na)) deleteNode(na, n->programRow);
      } else if (paged(na)) {
        // The program array of a paged list holds only the buffer, so no element is deleted: the
        // count drops and the buffer is marked to be filled again.
        na->arrCount--;
        if (na->currRow >= na->arrCount) na->currRow = na->arrCount - 1;
        setArrayAttribute(na, A_size, na->arrCount);
        na->flags |= NARR_FILL_DUE;
        d->inputFlags |= DLG_LENGTHS_CHANGED;
      } else {
        deleteCurrentRow(na, 0);
      }
      // Only a deletion that took place asks for the new current row and leaves through AFTER ROW;
      // a refused one goes straight to the redisplay at the end.
      requestCurrentRow(d, na);
      d->currState = DS_AFTER_ROW;
      break;
    }
    case RA_UPDATE:
      // After a refused update the saved values are written back into the row, which must be bound
      // again first.
      if ((qbx_status != 0 || qbx_intflag != 0) && na->currRow >= 0 && na->currRow < rowCount(na)) {
        bindRow(na, na->currRow);
        for (FieldEdit* e = na->columns; e; e = e->next)
          if (e->work1 && e->target.data) field_assign_field(&e->target, e->work1);
      }
      qbx_status = d->savedStatus;
      qbx_intflag = d->savedIntFlag;
      break;
  }
  // Reached by every list action, whether refused or not, so the current row, selection and
  // aggregates match the data afterwards.
  if (na->currRow >= 0 && na->currRow < rowCount(na)) {
    if (!paged(na)) displayRow(na, na->currRow);
    ensureCurrentRowVisible(na);
  }
  resetSelectionToCurrentRow(na);
  evalAggregate(na);
}

// ---------------------------------------------------------------- CANCEL INSERT, CANCEL DELETE

int rts_dialog_cancelInsert(int argc) {
  ROWOPS_ASSERT(argc == 1);
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  NArray* na = d ? d->currArray : nullptr;
  if (!na || (d->currState != DS_BEFORE_INSERT && d->currState != DS_AFTER_INSERT)) return 0;
  bool autoAppend = (na->permissions & NARR_AUTO_APPEND) && mayAppendRow(na);
  // Removing the only row would lead at once to a new automatic row, so the cancellation is
  // ignored.
  if (d->currState == DS_BEFORE_INSERT && na->arrCount == 1 && autoAppend) return 0;
  d->zz_event = ZZ_NONE;
  d->currState = DS_INIT;
  na->flags &= ~NARR_APPENDED;
  na->requestedRow = -1;
  // With keepPosition set, currRow stays and the following row moves into it. If the row was the
  // last, currRow now equals arrCount and steps back: from 3 rows with currRow 2, it ends at 1.
  if (na->arrCount > 0) deleteCurrentRow(na, 1);
  if (na->currRow == na->arrCount) na->currRow--;
  // An emptied list that may append by itself gets an append event; otherwise the dialog stays
  // without a row.
  if (na->arrCount > 0)
    ensureCurrentRowVisible(na);
  else if ((na->permissions & NARR_AUTO_APPEND) && mayAppendRow(na))
    d->zz_event = ZZ_APPEND;
  return 0;
}

int rts_dialog_cancelDelete(int argc) {
  ROWOPS_ASSERT(argc == 1);
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  // Only a deletion still pending as an event is dropped; no row has to be restored, and in other
  // states the call does nothing.
  if (d && d->zz_event == ZZ_DELETE) d->zz_event = ZZ_NONE;
  return 0;
}

}  // extern "C"
