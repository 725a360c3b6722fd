// Tree arrays (ndialog family): the TreeNode records built from a flat
// program array whose rows name their parents, the folding of that tree into
// the visible rows, and the TreeItem nodes the front end needs.
//
// Design. The program array stays flat, in depth-first order; nodes[p] is the
// node of program row p. Each node keeps two sibling chains: program order
// (next, firstChild) and display order (nextSorted, childSorted), the second
// rewritten by sorting. Folding walks the display order and writes the sort
// index s2f, so visual row v shows program row s2f[v]. TreeItem nodes are
// made lazily around the buffer; items of folded or far nodes stay with row
// -1.
#include <cstring>

#include "Edit.h"
#include "Gui.h"
#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myLog.h"
#include "myOperators.h"
#include "ndialog.h"
#include "ndialog_engine.h"

// The condition is evaluated exactly once whether or not it holds, and callers rely on that:
// member fills its Field through the narray_element call inside it. Compiling the macro out would
// drop such calls.
#define NDIALOG_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_tree", __LINE__, "%s", #cond))

namespace {

QBX_ALLOC_POOL(g_treePool, "NTree");
QBX_ALLOC_POOL(g_nodePool, "TreeNode");

TreeNode* allocNode() { return static_cast<TreeNode*>(my_malloc_x(&g_nodePool, sizeof(TreeNode))); }

// Member col of program row p.
Field member(NArray* na, int p, int col) {
  Field el, m;
  NDIALOG_ASSERT(narray_element(na, p, &el) == 0);
  // An element that is not a struct has no members, so it stands for its own single column and col
  // has to be 0.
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

// Keeps the node's row and the item's A_row attribute equal. A node without an item still records
// the row; -1 means that it is on no buffer line.
void setItemRow(TreeNode* t, int row) {
  t->row = row;
  if (t->treeItem) mydom_setAttrI(t->treeItem, A_row, row);
}

DomNode* valueNodeAt(FieldEdit* e, int line) {
  if (!e->valueList) return e->formField;
  return mydom_getChildByIndex(e->valueList, line);
}

// The image the name column shows for a node when there is no image column;
// null when nothing is to be written.
const char* nameImage(NTree* t, TreeNode* n) {
  // With both node images set, an unfolded node shows imageExpanded, a folded one imageCollapsed,
  // and a leaf imageLeaf or a blank. With only imageLeaf set, nodes with children get the blank.
  // The blank matters because null skips the write, which would leave the image of the buffer
  // line's previous node in place.
  bool node = (n->flags & TN_HAS_CHILDREN) != 0;
  if (t->imageExpanded && t->imageCollapsed) {
    if (node) return ((n->flags & TN_EXPANDED) ? t->imageExpanded : t->imageCollapsed)->chars;
    return t->imageLeaf ? t->imageLeaf->chars : " ";
  }
  if (t->imageLeaf) return node ? " " : t->imageLeaf->chars;
  return nullptr;
}

// Numbers depth first, a node before its children, and returns the next unused number. For A with
// children B and C, followed by D, the rows become A 0, B 1, C 2, D 3.
int numberNodes(TreeNode* list, TreeNode** nodes, int i) {
  for (TreeNode* n = list; n; n = n->next) {
    nodes[i] = n;
    n->programRow = i++;
    i = numberNodes(n->firstChild, nodes, i);
  }
  return i;
}

// Removes node from the chain starting at *head linked through field.
template <TreeNode* TreeNode::*link>
void unchain(TreeNode** head, TreeNode* node) {
  // x points at the link that leads to the node, so removing the head needs no special case.
  TreeNode** x = head;
  while (*x && *x != node) x = &((*x)->*link);
  NDIALOG_ASSERT(x != NULL && *x != NULL);
  *x = node->*link;
}

template <TreeNode* TreeNode::*link>
void chainBefore(TreeNode** head, TreeNode* node, TreeNode* before) {
  TreeNode** x = head;
  while (*x && *x != before) x = &((*x)->*link);
  NDIALOG_ASSERT(*x == before);
  node->*link = before;
  *x = node;
}

}  // namespace

extern "C" {

TreeNode* newTreeNode(void) { return allocNode(); }

NTree* newTree(NArray* na, DomNode* treeInfo) {
  NTree* t = static_cast<NTree*>(my_malloc_x(&g_treePool, sizeof(NTree)));
  t->superRoot = allocNode();
  // The super root stands above the top-level nodes and has no program row, hence the -1 values.
  // It is marked expanded and is the parent that top-level nodes are compared with.
  t->superRoot->row = -1;
  t->superRoot->programRow = -1;
  t->superRoot->flags = TN_EXPANDED;
  if (treeInfo) mydom_nodeRetain(treeInfo);
  t->treeInfo = treeInfo;
  t->expandedColumn = t->isNodeColumn = t->imageColumn = -1;
  t->nodeCount = na->arrCount > 0 ? na->arrCount : 0;
  t->nodes = static_cast<TreeNode**>(myMallocZero(sizeof(TreeNode*) * (t->nodeCount + 1)));
  na->tree = t;
  return t;
}

void freeTree(NTree* t) {
  if (!t) return;
  // The super root has no siblings, so freeing the list that starts at it takes the whole tree
  // along.
  freeTreeNodes(t->superRoot);
  release(&t->treeInfo);
  s_free(&t->imageExpanded);
  s_free(&t->imageCollapsed);
  s_free(&t->imageLeaf);
  myFree(t->nodes);
  my_free_x(&g_treePool, t);
}

// Makes the rows after p whose parent id equals the id of row p into children of parent, and
// returns the first row that does not belong there. A negative p builds the top level, keyed by
// the parent id of row 0. With ids 1, 2, 3, 4 and parent ids 0, 1, 1, 0, row 0 is top level, the
// call for row 0 takes rows 1 and 2 and returns 3, and row 3 matches the top key 0 again.
int a2t(NArray* na, int p, TreeNode* parent) {
  NTree* t = na->tree;
  if (p < 0 && na->arrCount <= 0) return 0;
  Field key = p >= 0 ? member(na, p, t->idColumn) : member(na, 0, t->parentIdColumn);
  int i = p + 1;
  TreeNode* first = parent->firstChild;
  TreeNode* tail = nullptr;
  for (TreeNode* x = first; x; x = x->next) tail = x;
  for (;;) {
    while (i < na->arrCount) {
      Field pid = member(na, i, t->parentIdColumn);
      // Two null ids count as a match, so top-level rows may leave their parent id null.
      bool bothNull = field_is_null(&key) && field_is_null(&pid);
      if (bothNull || field_compare(&key, &pid) == 0) {
        TreeNode* n = allocNode();
        n->parent = parent;
        n->row = -1;
        Field id = member(na, i, t->idColumn);
        s_ass(&n->id, field_to_string(&id));
        if (t->isNodeColumn >= 0) {
          Field v = member(na, i, t->isNodeColumn);
          if (fieldToInt(&v) == 1) n->flags |= TN_HAS_CHILDREN;
        }
        if (t->expandedColumn >= 0) {
          Field v = member(na, i, t->expandedColumn);
          char b = 0;
          if (field_to_boolean(&v, &b) == 0 && b == 1) n->flags |= TN_EXPANDED;
        }
        n->programRow = i;
        if (i < t->nodeCount) t->nodes[i] = n;
        if (tail) {
          tail->next = n;
          tail->nextSorted = n;
        } else {
          first = n;
        }
        tail = n;
        i++;
        continue;
      }
      // The row straight after p has another parent, so p is a leaf.
      if (i == p + 1) break;
      if (!tail) msgInternalError("ndialog_tree", __LINE__, "%s", "prev");
      // A non-matching row can only start the children of the last node added. If that node
      // already has its children, the row belongs to a level further up, and the caller goes on
      // with it.
      if (tail->firstChild) break;
      int e = a2t(na, i - 1, tail);
      if (e > i)
        i = e;
      else
        break;
    }
    parent->firstChild = first;
    parent->childSorted = first;
    if (first) parent->flags |= TN_HAS_CHILDREN;
    if (p >= 0 || i >= na->arrCount) return i;
    // Rows whose parent id matches no earlier row start further top-level nodes.
    key = member(na, i, t->parentIdColumn);
  }
}

// Counts the rows a list shows, plus one for the node that owns it, so callers holding a bare list
// subtract 1. For an expanded node with three folded children, followed by a folded node, the
// result is 1 + 4 + 1 = 6, which is 5 rows.
int visibleSubtreeCount(TreeNode* list) {
  int n = 1;
  for (TreeNode* x = list; x; x = x->next)
    n += (x->flags & TN_EXPANDED) ? visibleSubtreeCount(x->firstChild) : 1;
  return n;
}

// Counts folded nodes too, and adds one for the owner of the list as visibleSubtreeCount does.
int subtreeSize(TreeNode* list) {
  int n = 1;
  for (TreeNode* x = list; x; x = x->next) n += subtreeSize(x->firstChild);
  return n;
}

// Refolds the tree after a change of structure, order or expansion: it updates treeSize, pulls the
// offset back into range and rewrites s2f. Without a tree it does nothing.
void buildTreeInfo(NArray* na) {
  NTree* t = na->tree;
  if (!t) return;
  if (!na->s2f || na->s2fLength < na->arrCount) resetSortIndex(na);
  t->treeSize = visibleSubtreeCount(t->superRoot->firstChild) - 1;
  // The largest offset that still fills the page. With 5 visible rows and a page of 3, d is 2, so
  // an offset of 4 drops to 2; a tree shorter than the page goes to 0.
  int d = t->treeSize - na->pageSize;
  if (d < na->arrOffs) {
    na->arrOffs = d > 0 ? d : 0;
    setArrayAttribute(na, A_offset, na->arrOffs);
  }
  // The first count followed the program chain and this one follows the display chain, so a
  // difference means the two have come apart.
  if (syncExpandedList(na, t->superRoot->childSorted, 0) != t->treeSize)
    msgInternalError("ndialog_tree", __LINE__, "%s", "syncExpandedList(na, tree->superRoot->childSorted, 0) == tree->treeSize");
  setArrayAttribute(na, A_size, t->treeSize);
}

// Writes the display order from visual row v on and returns the next free visual row. Nodes inside
// the buffer window get an item with its buffer line; existing items outside it are set to -1.
int syncExpandedList(NArray* na, TreeNode* list, int v) {
  NTree* t = na->tree;
  bool b = false;
  for (TreeNode* n = list; n; n = n->nextSorted) {
    bool in = v >= na->arrOffs && v < na->arrOffs + na->bufferSize;
    // b says that the previous node of this level was in the window, so the sibling that follows
    // it gets an item as well, though its row stays -1 when it lies outside.
    if ((in || b) && !n->treeItem) {
      // Items are appended under their parent, so the first window row needs the items of its
      // ancestors and earlier siblings made before its own.
      if (v == na->arrOffs)
        ensureTreeItem(na, n);
      else
        createTreeItem(na, n);
    }
    b = in;
    if (n->treeItem) {
      int r = v - na->arrOffs;
      if (!in) {
        if (n->row != -1) setItemRow(n, -1);
      } else {
        if (n->row != r) setItemRow(n, r);
        if (t->imageColumn < 0 && t->nameEdit) {
          const char* image = nameImage(t, n);
          DomNode* value = image ? valueNodeAt(t->nameEdit, r) : nullptr;
          if (value) mydom_setAttrS(value, A_image, image);
        }
        if (na->flags2 & NARR_MULTI_SELECT) {
          DomNode* info = r < na->bufferSize && na->rowInfoList ? mydom_getChildByIndex(na->rowInfoList, r) : nullptr;
          if (info) mydom_setAttrI(info, A_selected, (n->flags & TN_SELECTED) ? 1 : 0);
        }
      }
    }
    NDIALOG_ASSERT(v < na->s2fLength);
    na->s2f[v] = n->programRow;
    v++;
    if (n->flags & TN_HAS_CHILDREN) {
      if (n->flags & TN_EXPANDED)
        v = syncExpandedList(na, n->childSorted, v);
      else
        clearRows(na, n->firstChild);
    }
  }
  return v;
}

// Searches just the visible rows, by way of s2f, so a node under a folded parent is not found and
// gives null.
TreeNode* nodeById(NArray* na, int id) {
  NTree* t = na->tree;
  for (int i = 0; i < t->treeSize; i++) {
    int p = na->s2f[i];
    TreeNode* n = p >= 0 && p < na->arrCount && p < t->nodeCount ? t->nodes[p] : nullptr;
    if (!n) msgInternalError("ndialog_tree", __LINE__, "%s", "(t = treeNode(na, na->s2f[i]))");
    if (n->treeItem && gui_nodeId(n->treeItem) == id) return n;
  }
  return nullptr;
}

// Records the state in the flag, the item, the expanded column and the image. It leaves s2f and
// treeSize alone; buildTreeInfo has to run before the visible rows follow.
void setNodeExpanded(NArray* na, TreeNode* n, int e) {
  NDIALOG_ASSERT(n->parent != NULL);
  n->flags = static_cast<uint8_t>(e ? n->flags | TN_EXPANDED : n->flags & ~TN_EXPANDED);
  if (n->treeItem) mydom_setAttrI(n->treeItem, A_expanded, e ? 1 : 0);
  if (na->tree->expandedColumn >= 0) {
    Field m = member(na, n->programRow, na->tree->expandedColumn);
    field_cv_int(&m, e ? 1 : 0);
  }
  updateNodeImage(na, n);
}

void expandAll(NArray* na, TreeNode* list, int e) {
  for (TreeNode* n = list; n; n = n->next) {
    if (!(n->flags & TN_HAS_CHILDREN)) continue;
    if (((n->flags & TN_EXPANDED) != 0) != (e != 0)) setNodeExpanded(na, n, e);
    expandAll(na, n->firstChild, e);
  }
}

void createTreeItem(NArray* na, TreeNode* n) {
  NTree* t = na->tree;
  TreeNode* parent = n->parent;
  bool top = parent == t->superRoot;
  if (!top && !parent->treeItem) ensureTreeItem(na, parent);
  DomNode* under = top ? t->treeInfo : parent->treeItem;
  NDIALOG_ASSERT(under != NULL);
  DomNode* item = mydom_createNode(under->document, N_TreeItem);
  // The node holds its own reference to the item, which the release helper gives back later.
  mydom_nodeRetain(item);
  release(&n->treeItem);
  n->treeItem = item;
  mydom_appendChild(under, item);
  setItemRow(n, -1);
  if (n->flags & TN_HAS_CHILDREN) mydom_setAttrI(item, A_hasChildren, 1);
  if (n->flags & TN_EXPANDED) mydom_setAttrI(item, A_expanded, 1);
  updateNodeImage(na, n);
}

// Makes the missing items of this level in display order, from the first sibling through the one
// after n, once the parent has its item. Starting at n would append earlier siblings behind it
// later.
void ensureTreeItem(NArray* na, TreeNode* n) {
  if (n->treeItem) return;
  TreeNode* parent = n->parent;
  if (parent != na->tree->superRoot) ensureTreeItem(na, parent);
  TreeNode* stop = n->nextSorted;
  for (TreeNode* c = parent->childSorted; c; c = c->nextSorted) {
    if (!c->treeItem) createTreeItem(na, c);
    if (c == stop) break;
  }
}

// Writes the image into the image column of the program row. Trees without such a column get their
// image from syncExpandedList instead.
void updateNodeImage(NArray* na, TreeNode* n) {
  NTree* t = na->tree;
  if (!n->parent || t->imageColumn < 0) return;
  MyString* image;
  if (n->flags & TN_HAS_CHILDREN) {
    if (!t->imageExpanded || !t->imageCollapsed) return;
    image = (n->flags & TN_EXPANDED) ? t->imageExpanded : t->imageCollapsed;
  } else {
    image = t->imageLeaf;
  }
  if (!image) return;
  Field m = member(na, n->programRow, t->imageColumn);
  field_assign_str(&m, image->chars);
}

int isOutsideSubtree(NArray* na, int row, int other) {
  NTree* t = na->tree;
  NDIALOG_ASSERT(row >= 0 && row < t->nodeCount && t->nodes[row] != NULL);
  // The size includes the node itself. For row 4 with three descendants it is 4, so rows 5 to 7
  // are inside, while 4 and 8 count as outside. This needs programRow numbers in depth-first
  // order.
  int s = subtreeSize(t->nodes[row]->firstChild);
  return other <= row || other >= row + s;
}

void copyParentId(NArray* na, int row, int parentRow) {
  NTree* t = na->tree;
  Field target = member(na, row, t->parentIdColumn);
  // A negative parentRow means top level, whose key is the parent id of row 0, as in a2t.
  Field source = parentRow >= 0 ? member(na, parentRow, t->idColumn) : member(na, 0, t->parentIdColumn);
  if (target.data == source.data) return;
  field_assign_field(&target, &source);
}

// Takes n out of both chains with its subtree still attached. The parent's flags stay as they
// were.
TreeNode* unlinkTreeNode(TreeNode* n) {
  TreeNode* parent = n->parent;
  if (parent) {
    unchain<&TreeNode::next>(&parent->firstChild, n);
    unchain<&TreeNode::nextSorted>(&parent->childSorted, n);
  }
  n->next = nullptr;
  n->nextSorted = nullptr;
  n->parent = nullptr;
  return n;
}

// The node lands ahead of before in both chains. before has to be another node that has a parent.
TreeNode* insertTreeNodeBefore(TreeNode* n, TreeNode* before) {
  unlinkTreeNode(n);
  TreeNode* parent = before->parent;
  NDIALOG_ASSERT(parent != NULL);
  chainBefore<&TreeNode::next>(&parent->firstChild, n, before);
  chainBefore<&TreeNode::nextSorted>(&parent->childSorted, n, before);
  n->parent = parent;
  return n;
}

// Needed after a change of structure: programRow and nodes[] are rewritten from the program chain,
// so the rows of the program array must already lie in that order.
void renumberTree(int count, NTree* t) {
  myFree(t->nodes);
  t->nodeCount = count;
  t->nodes = static_cast<TreeNode**>(myMallocZero(sizeof(TreeNode*) * (count + 1)));
  NDIALOG_ASSERT(subtreeSize(t->superRoot->firstChild) - 1 <= count);
  numberNodes(t->superRoot->firstChild, t->nodes, 0);
}

// Resets the levels below each listed node, but not the childSorted of the list's own parent.
// Passing the super root covers the top level too.
void restoreProgramOrder(TreeNode* list) {
  for (TreeNode* n = list; n; n = n->next) {
    n->nextSorted = n->next;
    n->childSorted = n->firstChild;
    restoreProgramOrder(n->firstChild);
  }
}

void clearRows(NArray* na, TreeNode* list) {
  for (TreeNode* n = list; n; n = n->next) {
    if (n->row != -1) setItemRow(n, -1);
    clearRows(na, n->firstChild);
  }
}

// Gives up the references without detaching items from their parent item, so callers first remove
// the topmost item.
void releaseTreeItems(NArray* na, TreeNode* list) {
  for (TreeNode* n = list; n; n = n->next) {
    release(&n->treeItem);
    releaseTreeItems(na, n->firstChild);
  }
}

void clearTreeInfo(NArray* na) {
  NTree* t = na->tree;
  if (t->treeInfo)
    while (DomNode* c = t->treeInfo->firstChild) mydom_removeChild(t->treeInfo, c);
  releaseTreeItems(na, t->superRoot->firstChild);
}

// Follows the program chain alone; each node is on the display chain as well and would be freed
// twice if both were walked.
void freeTreeNodes(TreeNode* list) {
  while (TreeNode* n = list) {
    list = n->next;
    freeTreeNodes(n->firstChild);
    s_free(&n->id);
    release(&n->treeItem);
    my_free_x(&g_nodePool, n);
  }
}

}  // extern "C"
