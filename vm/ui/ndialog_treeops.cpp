// Tree arrays in the dialog engine (ndialog family): the tree set-up of a
// display array whose Table is a tree, the sort of each level, a row inserted
// as a node, the state a rebuilt node structure takes over from the old one,
// and the scroll that shows the children of an expanded node.
//
// Design. The node structure itself (building from rows, folding, tree
// items) lives with the tree records; here are the operations the engine
// runs on it. Sorting a level relinks the display-order chain only, so the
// program order stays available for going back to it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Edit.h"
#include "Gui.h"
#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myLog.h"
#include "myStrUtil.h"
#include "ndialog.h"
#include "ndialog_engine.h"

#define NDIALOG_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_treeops", __LINE__, "%s", #cond))

namespace {

Field member(NArray* na, int p, int col) {
  Field el, m;
  NDIALOG_ASSERT(narray_element(na, p, &el) == 0);
  if (el.type->ftType != T_Struct) {
    NDIALOG_ASSERT(col == 0);
    return el;
  }
  field_get_member(&el, col, &m);
  return m;
}

void release(DomNode** slot) {
  if (*slot) mydom_nodeRelease(*slot);
  *slot = nullptr;
}

// Takes a node's item out of the tree, with the items of its whole subtree.
void dropItems(NArray* na, TreeNode* n) {
  // Detaching the top item takes the items below it out of the document tree, so for the
  // descendants only the references remain to be released.
  if (n->treeItem && n->treeItem->parent) mydom_removeChild(n->treeItem->parent, n->treeItem);
  release(&n->treeItem);
  n->row = -1;
  releaseTreeItems(na, n->firstChild);
}

const char* attrText(DomNode* node, MyString* name, const char* def) {
  MyString* v = mydom_getAttr(node, name);
  return v ? v->chars : def;
}

// The copy belongs to the caller; for the tree images, freeTree frees it.
MyString* attrCopy(DomNode* node, MyString* name) {
  MyString* v = mydom_getAttr(node, name);
  MyString* copy = nullptr;
  if (v) s_ass(&copy, v);
  return copy;
}

bool sameName(const char* column, const char* wanted) {
  // A missing or empty wanted name matches no column, which leaves optional columns at -1. Case is
  // ignored.
  return wanted && *wanted && column && mystrcasecmp(column, wanted) == 0;
}

// Forgets the current node when it lies in the subtree of n.
void forgetCurrent(NTree* t, TreeNode* n) {
  // The walk ends as soon as the current node has been cleared.
  if (t->currentNode == n) t->currentNode = nullptr;
  for (TreeNode* c = n->firstChild; c && t->currentNode; c = c->next) forgetCurrent(t, c);
}

bool sameId(MyString* a, MyString* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a->chars, b->chars) == 0;
}

}  // namespace

extern "C" {

// Expects TreeInfo as the first child of the Table. It attaches a new tree to the array, finds the
// column that shows the node names and resolves the special columns by name. The id and parent id
// columns are required; without them it sets the form name as error text and returns -8099.
int initializeTree(NArray* na) {
  DomNode* table = na->table;
  DomNode* info = table ? table->firstChild : nullptr;
  if (!info || info->tagName != N_TreeInfo)
    msgInternalError("ndialog_treeops", __LINE__, "%s", "treeInfo->tagName == N_TreeInfo");
  NTree* t = newTree(na, info);
  const char* expandedName = attrText(table, A_expandedColumn, nullptr);
  const char* isNodeName = attrText(table, A_isNodeColumn, nullptr);
  const char* idName = attrText(table, A_idColumn, "id");
  const char* parentName = attrText(table, A_parentIdColumn, "parentid");
  DomNode* first = nullptr;
  for (DomNode* c = table->firstChild; c && !first; c = c->next)
    if (c->tagName == N_TableColumn) first = c;
  // The name column is the one whose form field is the first TableColumn of the table.
  for (FieldEdit* e = na->columns; e && first; e = e->next)
    if (e->formField == first) t->nameEdit = e;
  if (!t->nameEdit) msgInternalError("ndialog_treeops", __LINE__, "%s", "tree->nameEdit != NULL");
  while (DomNode* c = info->firstChild) mydom_removeChild(info, c);
  t->expandedColumn = t->isNodeColumn = t->idColumn = t->parentIdColumn = t->imageColumn = -1;
  t->imageExpanded = attrCopy(table, A_imageExpanded);
  t->imageCollapsed = attrCopy(table, A_imageCollapsed);
  t->imageLeaf = attrCopy(table, A_imageLeaf);
  int n = 0;
  // n counts the columns in list order and is later used as the member index into a row, so the
  // columns and the struct members must run in parallel.
  for (FieldEdit* e = na->columns; e; e = e->next, n++) {
    const char* name = edit_getColName(e);
    if (sameName(name, isNodeName)) t->isNodeColumn = n;
    if (sameName(name, expandedName)) t->expandedColumn = n;
    if (sameName(name, idName)) t->idColumn = n;
    if (sameName(name, parentName)) t->parentIdColumn = n;
    if (e->imageOf == t->nameEdit) t->imageColumn = n;
  }
  if (t->idColumn < 0 || t->parentIdColumn < 0) {
    DomNode* form = table;
    while (form && form->tagName != N_Form) form = form->parent;
    qbx_setErrMsg(form ? attrText(form, A_name, "") : "");
    return -8099;
  }
  return 0;
}

// Sorts one level and then each level below it. list has to be the head of the program chain,
// since that chain is read and only childSorted and nextSorted are rewritten. Without a sort
// column the display order becomes the program order.
void sortTree(NArray* na, TreeNode* list) {
  if (!list) return;
  TreeNode* parent = list->parent;
  NDIALOG_ASSERT(parent != NULL);
  std::vector<TreeNode*> nodes;
  for (TreeNode* x = list; x; x = x->next) nodes.push_back(x);
  int member = na->sortColumn >= 0 ? sortColumnIndex(na->table, na->columns, na->sortColumn) : -1;
  if (member >= 0) {
    NArray* savedArray = dialog_sortArray;
    // The comparison receives just two program rows, so the array, column and direction are handed
    // over in globals set before the sort.
    dialog_sortArray = na;
    dialog_sortColumn = member;
    dialog_sortDirection = (na->flags & NARR_DESCENDING) ? -1 : 1;
    std::sort(nodes.begin(), nodes.end(), [](TreeNode* a, TreeNode* b) {
      return sortCompare(&a->programRow, &b->programRow) < 0;
    });
    dialog_sortArray = savedArray;
  }
  parent->childSorted = nodes[0];
  for (size_t i = 0; i < nodes.size(); i++) nodes[i]->nextSorted = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
  for (TreeNode* x = list; x; x = x->next) sortTree(na, x->firstChild);
}

// Adds n as the last child in both chains, which are walked separately because sorting can give
// them different last nodes.
void appendTreeChild(NArray* na, TreeNode* n, TreeNode* p) {
  NTree* t = na->tree;
  if (n->parent) unlinkTreeNode(n);
  n->next = n->nextSorted = nullptr;
  if (p->firstChild) {
    TreeNode* last = p->firstChild;
    while (last->next) last = last->next;
    last->next = n;
  } else {
    p->firstChild = n;
    // A first child turns a leaf into a node with children. The flag, the item and the isNode
    // column are updated together, so a later build from the rows reads the same state. The super
    // root is left out as it has no row.
    if (p != t->superRoot && !(p->flags & TN_HAS_CHILDREN)) {
      p->flags |= TN_HAS_CHILDREN;
      if (p->treeItem) mydom_setAttrI(p->treeItem, A_hasChildren, 1);
      if (t->isNodeColumn >= 0) {
        Field m = member(na, p->programRow, t->isNodeColumn);
        field_cv_int(&m, 1);
      }
    }
  }
  n->parent = p;
  TreeNode** x = &p->childSorted;
  while (*x) x = &(*x)->nextSorted;
  *x = n;
}

// Inserts program row r and its node, before b if given, otherwise as the last child of p or of
// the top level. The row must exist and the old programRow values must be shifted before member
// reads any row, and the renumbering must come before buildTreeInfo, which writes programRow into
// s2f.
void insertTreeRow(NArray* na, int r, TreeNode* p, TreeNode* b) {
  NTree* t = na->tree;
  // Taken before the insertion, while the visual row still maps to the old program row.
  int current = na->currRow >= 0 ? programIndexOf(na, na->currRow) : -1;
  NDIALOG_ASSERT(qbxArray_insertElement(&na->programArray, r) == 0);
  if (na->flags2 & NARR_MULTI_SELECT) selectionInsertRow(na, r);
  if (na->cellAttributesRef) qbxArray_insertElement(na->cellAttributesRef, r);
  na->arrCount++;
  if (current >= r) na->currRow++;
  // Rows from r on moved one place down in the program array.
  for (int i = 0; i < t->nodeCount; i++)
    if (t->nodes[i] && t->nodes[i]->programRow >= r) t->nodes[i]->programRow++;
  if (p && p != t->superRoot) {
    // The shift above has already moved p->programRow if p lay at or after r, so this reads the
    // parent's id from the right row.
    Field target = member(na, r, t->parentIdColumn);
    Field source = member(na, p->programRow, t->idColumn);
    field_assign_field(&target, &source);
  }
  TreeNode* n = newTreeNode();
  n->row = -1;
  n->programRow = r;
  Field id = member(na, r, t->idColumn);
  s_ass(&n->id, field_to_string(&id));
  if (b) {
    insertTreeNodeBefore(n, b);
    // New items are appended at the end of their parent, so the items of b and the siblings after
    // it are dropped and made again behind the new one.
    for (TreeNode* s = b; s; s = s->nextSorted) dropItems(na, s);
  } else {
    appendTreeChild(na, n, p ? p : t->superRoot);
  }
  renumberTree(na->arrCount, t);
  buildTreeInfo(na);
}

// Carries state from the old list o to the rebuilt list n, pairing nodes by position and not by
// id. Items move across even when the ids differ, so the front end keeps its nodes. Returns 1 when
// the tree has to be shown anew, for instance after a differing id or a differing number of nodes.
int syncTreeNodes(NArray* na, TreeNode* o, TreeNode* n) {
  NTree* t = na->tree;
  int changed = 0;
  for (; o && n; o = o->next, n = n->next) {
    n->row = o->row;
    // An old node without an id takes the new one and so counts as the same node.
    if (!o->id && n->id) s_ass(&o->id, n->id);
    if (sameId(o->id, n->id)) {
      n->flags = static_cast<uint8_t>((n->flags & ~TN_SELECTED) | (o->flags & TN_SELECTED));
      // Without an expanded column the old node is the only record of the folding, so its state is
      // kept. With one, the new data decides and a difference is reported.
      if (t->expandedColumn < 0)
        n->flags = static_cast<uint8_t>((n->flags & ~TN_EXPANDED) | (o->flags & TN_EXPANDED));
      else if ((n->flags ^ o->flags) & TN_EXPANDED)
        changed = 1;
      if (t->currentNode == o) t->currentNode = n;
    } else {
      changed = 1;
    }
    release(&n->treeItem);
    n->treeItem = o->treeItem;
    // The reference has moved to n; clearing it here keeps the release of the old node from
    // dropping it a second time.
    o->treeItem = nullptr;
    // Compared after the merge, so state taken over from o no longer shows as a difference.
    uint8_t differ = static_cast<uint8_t>(n->flags ^ o->flags);
    if (n->treeItem) {
      if (differ & TN_EXPANDED) {
        mydom_setAttrI(n->treeItem, A_expanded, (n->flags & TN_EXPANDED) ? 1 : 0);
        if (differ & TN_HAS_CHILDREN) mydom_setAttrI(n->treeItem, A_hasChildren, (n->flags & TN_HAS_CHILDREN) ? 1 : 0);
        updateNodeImage(na, n);
        changed = 1;
      } else if (differ & TN_HAS_CHILDREN) {
        mydom_setAttrI(n->treeItem, A_hasChildren, (n->flags & TN_HAS_CHILDREN) ? 1 : 0);
        updateNodeImage(na, n);
        changed = 1;
      }
    }
    changed |= syncTreeNodes(na, o->firstChild, n->firstChild);
  }
  // Old nodes left over have no partner: their items go, and the current node is cleared if it
  // lies below them.
  for (; o; o = o->next) {
    forgetCurrent(t, o);
    dropItems(na, o);
    changed = 1;
  }
  for (; n; n = n->next) {
    syncTreeNodes(na, nullptr, n->firstChild);
    changed = 1;
  }
  return changed;
}

void ensureChildrenVisible(NArray* na, TreeNode* n) {
  // The count includes n itself, so v + count is the visual row just after its last visible
  // descendant.
  int count = (n->flags & TN_EXPANDED) ? visibleSubtreeCount(n->firstChild) : 1;
  int v = visualIndexOf(na, n->programRow);
  if (na->arrOffs + na->pageSize >= v + count) return;
  // Scrolls just far enough to show the last child, but never past n. With a page of 10 and n at
  // row 7, 5 folded children give min(13 - 10, 7) = 3; with 20 children it is min(28 - 10, 7) = 7,
  // which puts n on the top line.
  int offset = std::min(v + count - na->pageSize, v);
  if (offset != na->arrOffs) setOffset(na, offset);
}

}  // extern "C"
