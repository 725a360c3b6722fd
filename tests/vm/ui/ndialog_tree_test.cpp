// Tree arrays: the tree built from rows naming their parents, folding into
// visible rows, tree items around the buffer, expansion written back into
// the program array, and moves with renumbering.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ndialog_fixture.h"

namespace {

using ndtest::IntRecord;
using ndtest::readInt;
using ndtest::S;
using ndtest::Var;
using ndtest::member;
using ndtest::writeInt;

// Null as a parent id puts a row at the top level.
constexpr int32_t N = QBX_NULL_INT;
// Column numbers of the program array, in the order build() writes them. IMAGE is the fifth column
// and build() leaves it alone, so it stays null until a test has an image written there.
enum { ID, PARENT, ISNODE, EXPANDED, IMAGE };

// The members follow the first four column numbers, since build() copies them by position.
struct Row {
  int32_t id, parent, isNode, expanded;
};

class TreeArray : public ndtest::DialogTest {
 protected:
  // A tree array over rows {id, parent id, is-node, expanded}, built and folded.
  NArray* build(const std::vector<Row>& rows, int bufferSize = 10, int pageSize = 10) {
    // Replaces the array of an earlier build, so cell() reads the rows of the latest build only.
    var_ = std::make_unique<Var>(&rec_.array);
    for (size_t i = 0; i < rows.size(); i++) {
      Field e = var_->at(static_cast<int>(i));
      const int32_t values[] = {rows[i].id, rows[i].parent, rows[i].isNode, rows[i].expanded};
      for (int c = 0; c < 4; c++) writeInt(member(e, c), values[c]);
    }
    DomNode* table = child(child(formNode, N_Grid), N_Table);
    treeInfo = child(table, N_TreeInfo);
    NArray* na = newNArray(newDialog());
    na->programArray = var_->f;
    na->arrCount = static_cast<int>(rows.size());
    na->bufferSize = bufferSize;
    na->pageSize = pageSize;
    // The table node is stored in two fields, and each holds its own reference, hence one retain
    // before each assignment.
    mydom_nodeRetain(table);
    na->scrollable = table;
    mydom_nodeRetain(table);
    na->table = table;
    NTree* t = newTree(na, treeInfo);
    // The column numbers have to be in place before a2t, which finds each row's parent through
    // them. The image column and the name edit are left for the test that needs them.
    t->idColumn = ID, t->parentIdColumn = PARENT, t->isNodeColumn = ISNODE, t->expandedColumn = EXPANDED;
    a2t(na, -1, t->superRoot);
    buildTreeInfo(na);
    return na;
  }
  // Reads the program array and not the nodes, so it shows whether a change of the tree was
  // written back.
  int32_t cell(int row, int c) { return readInt(member(var_->at(row), c)); }

  // The tree in program order as "1(2,3),4".
  static std::string shape(TreeNode* list) {
    // Follows the program order links (firstChild, next), not the sorted ones. Each nested call
    // starts with its own empty string, so the first child gets no comma: for 1 with children 2
    // and 3, the inner call returns "2,3" and the outer one makes "1(2,3)".
    std::string s;
    for (TreeNode* n = list; n; n = n->next) {
      if (!s.empty()) s += ",";
      s += n->id->chars;
      if (n->firstChild) s += "(" + shape(n->firstChild) + ")";
    }
    return s;
  }
  // Maps visible rows to program rows. Only the first treeSize entries count, so the copy stops
  // there.
  static std::vector<int> s2f(NArray* na) { return std::vector<int>(na->s2f, na->s2f + na->tree->treeSize); }
  static TreeNode* node(NArray* na, int row) { return na->tree->nodes[row]; }
  // -99 means the node has no item at all, while -1 is the row of an item that exists but lies
  // outside the buffer or under a folded parent.
  static int itemRow(TreeNode* n) { return n->treeItem ? mydom_getAttrI(n->treeItem, A_row) : -99; }

  DomNode* treeInfo = nullptr;

 private:
  IntRecord rec_{5};
  std::unique_ptr<Var> var_;
};

TEST_F(TreeArray, RowsBecomeATree) {
  struct Case {
    std::vector<Row> rows;
    const char* shape;
  } cases[] = {
      {{{1, N, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {4, N, 0, 0}}, "1(2,3),4"},
      // A parent id that names no earlier row starts another top-level node.
      {{{1, N, 0, 0}, {2, 1, 0, 0}, {3, 99, 0, 0}, {4, 3, 0, 0}}, "1(2),3(4)"},
      {{{1, 0, 0, 0}, {2, 1, 0, 0}, {3, 2, 0, 0}, {4, 3, 0, 0}, {5, 0, 0, 0}}, "1(2(3(4))),5"},
      {{{7, N, 0, 0}}, "7"},
  };
  for (const Case& c : cases) {
    NArray* na = build(c.rows);
    EXPECT_EQ(shape(na->tree->superRoot->firstChild), c.shape);
    for (size_t i = 0; i < c.rows.size(); i++) EXPECT_EQ(node(na, static_cast<int>(i))->programRow, static_cast<int>(i));
    // This case's records go before the next build replaces the array they were built on.
    freeRecords(na->dialog);
  }
}

TEST_F(TreeArray, IsNodeWithoutChildrenShowsAsANode) {
  NArray* na = build({{1, N, 1, 0}, {2, N, 0, 0}});
  TreeNode* lonely = node(na, 0);
  EXPECT_TRUE(lonely->flags & TN_HAS_CHILDREN);
  EXPECT_EQ(lonely->firstChild, nullptr);
  EXPECT_STREQ(mydom_getAttrSS(lonely->treeItem, "hasChildren"), "1");
  // A plain leaf gets no hasChildren attribute at all, rather than "0".
  EXPECT_EQ(mydom_getAttrSS(node(na, 1)->treeItem, "hasChildren"), nullptr);
  EXPECT_EQ(na->tree->treeSize, 2);
}

TEST_F(TreeArray, CollapseDropsTheVisibleDescendants) {
  NArray* na = build({{1, N, 0, 1}, {2, 1, 0, 1}, {3, 2, 0, 0}, {4, 1, 0, 0}, {5, N, 0, 0}});
  EXPECT_EQ(na->tree->treeSize, 5);
  EXPECT_EQ(s2f(na), (std::vector<int>{0, 1, 2, 3, 4}));
  for (int r = 0; r < 5; r++) EXPECT_EQ(itemRow(node(na, r)), r);
  EXPECT_STREQ(mydom_getAttrSS(na->table, "size"), "5");
  // Items hang under their parent's item, top-level ones under TreeInfo.
  EXPECT_EQ(node(na, 2)->treeItem->parent, node(na, 1)->treeItem);
  EXPECT_EQ(node(na, 4)->treeItem->parent, treeInfo);

  // Folding takes two steps: setNodeExpanded changes the node's state, then buildTreeInfo
  // recomputes the visible rows and the items. Ids 2, 3 and 4 drop out, which leaves program rows
  // 0 and 4; the hidden nodes keep their items, now with row -1.
  setNodeExpanded(na, node(na, 0), 0);
  buildTreeInfo(na);
  EXPECT_EQ(na->tree->treeSize, 2);
  EXPECT_EQ(s2f(na), (std::vector<int>{0, 4}));
  const int rows[] = {0, -1, -1, -1, 1};
  for (int r = 0; r < 5; r++) EXPECT_EQ(itemRow(node(na, r)), rows[r]) << r;
  EXPECT_STREQ(mydom_getAttrSS(node(na, 0)->treeItem, "expanded"), "0");
  EXPECT_EQ(cell(0, EXPANDED), 0);
  EXPECT_STREQ(mydom_getAttrSS(na->table, "size"), "2");
  EXPECT_EQ(visualIndexOf(na, 4), 1);
  EXPECT_EQ(visualIndexOf(na, 2), -1);
}

TEST_F(TreeArray, ItemsAroundTheBuffer) {
  std::vector<Row> rows;
  for (int i = 1; i <= 15; i++) rows.push_back({i, N, 0, 0});
  NArray* na = build(rows, 10, 10);
  for (int r = 0; r < 10; r++) EXPECT_EQ(itemRow(node(na, r)), r);
  EXPECT_EQ(itemRow(node(na, 10)), -1);  // the first node after the buffer has an item
  EXPECT_EQ(node(na, 11)->treeItem, nullptr);
  // Ten items for the buffer plus the one behind it.
  EXPECT_EQ(mydom_getChildCount(treeInfo), 11);

  // Scrolled: the first node of the buffer brings its siblings' items along up to its next one.
  clearTreeInfo(na);
  EXPECT_EQ(mydom_getChildCount(treeInfo), 0);
  // A page of 10 from offset 12 would pass the end of 15 rows, so the offset falls back to 15 - 10
  // = 5 and program rows 5 to 14 become buffer rows 0 to 9.
  na->arrOffs = 12;
  buildTreeInfo(na);
  EXPECT_EQ(na->arrOffs, 5);  // no page beyond the end
  EXPECT_STREQ(mydom_getAttrSS(na->table, "offset"), "5");
  EXPECT_EQ(itemRow(node(na, 5)), 0);
  EXPECT_EQ(itemRow(node(na, 14)), 9);
  EXPECT_EQ(itemRow(node(na, 0)), -1);  // made by the walk up to the buffer's first node
}

TEST_F(TreeArray, ExpandAllWritesTheExpandedColumn) {
  NArray* na = build({{1, N, 0, 0}, {2, 1, 0, 0}, {3, 2, 0, 0}, {4, N, 0, 0}, {5, N, 1, 0}});
  EXPECT_EQ(na->tree->treeSize, 3);
  expandAll(na, na->tree->superRoot->firstChild, 1);
  // Only nodes that can have children are marked: ids 1 and 2 have some, and id 5 is flagged as a
  // node. The leaves 3 and 4 keep 0. The column is written at once, before buildTreeInfo unfolds
  // the rows.
  const int expanded[] = {1, 1, 0, 0, 1};
  for (int r = 0; r < 5; r++) EXPECT_EQ(cell(r, EXPANDED), expanded[r]) << r;
  buildTreeInfo(na);
  EXPECT_EQ(na->tree->treeSize, 5);
  EXPECT_STREQ(mydom_getAttrSS(node(na, 1)->treeItem, "expanded"), "1");
  expandAll(na, na->tree->superRoot->firstChild, 0);
  for (int r = 0; r < 5; r++) EXPECT_EQ(cell(r, EXPANDED), 0) << r;
}

TEST_F(TreeArray, LookupsAndSubtrees) {
  NArray* na = build({{1, N, 0, 1}, {2, 1, 0, 1}, {3, 2, 0, 0}, {4, 1, 0, 0}, {5, N, 0, 0}});
  EXPECT_EQ(nodeById(na, gui_nodeId(node(na, 3)->treeItem)), node(na, 3));
  EXPECT_EQ(nodeById(na, 123456), nullptr);
  // Both counts take a list of children and add one for the node that owns it: ids 2, 3 and 4 give
  // 3 + 1 = 4, and the five visible nodes give 5 + 1 = 6.
  EXPECT_EQ(subtreeSize(node(na, 0)->firstChild), 4);
  EXPECT_EQ(visibleSubtreeCount(na->tree->superRoot->firstChild), 6);
  struct Case {
    int row, other;
    // A row counts as outside its own subtree, and so does its ancestor: {0, 0} and {2, 1} are
    // both true.
    bool outside;
  } cases[] = {{0, 0, true}, {0, 1, false}, {0, 3, false}, {0, 4, true}, {1, 2, false}, {1, 3, true}, {2, 1, true}};
  for (const Case& c : cases) EXPECT_EQ(isOutsideSubtree(na, c.row, c.other) != 0, c.outside) << c.row << c.other;

  copyParentId(na, 4, 1);  // row 4 now names row 1 (id 2) as parent
  EXPECT_EQ(cell(4, PARENT), 2);
  copyParentId(na, 3, -1);  // the top level's parent id
  EXPECT_EQ(cell(3, PARENT), N);

  // Visible row 1 now points past the five nodes. No item has the id -5, so the search goes on
  // beyond row 0 and meets the bad entry. The death test runs in a child process.
  na->s2f[1] = 9;
  EXPECT_DEATH(nodeById(na, -5), "treeNode");
}

TEST_F(TreeArray, MovesAndRenumbering) {
  NArray* na = build({{1, N, 0, 1}, {2, 1, 0, 0}, {3, 1, 0, 0}, {4, N, 0, 0}});
  TreeNode* n4 = node(na, 3);
  insertTreeNodeBefore(n4, node(na, 2));  // 4 moves under 1, before 3
  EXPECT_EQ(shape(na->tree->superRoot->firstChild), "1(2,4,3)");
  EXPECT_EQ(n4->parent, node(na, 0));
  // The move changes only the links. Renumbering puts nodes and programRow back in program order,
  // so from here on node(na, 2) is id 4 and node(na, 3) is id 3.
  renumberTree(4, na->tree);
  const char* ids[] = {"1", "2", "4", "3"};
  for (int r = 0; r < 4; r++) {
    EXPECT_STREQ(node(na, r)->id->chars, ids[r]);
    EXPECT_EQ(node(na, r)->programRow, r);
  }
  // Sorted display order is rewritten back to program order.
  TreeNode* n1 = node(na, 0);
  // Fakes a sorted order of 3, 2 that leaves out id 4, so the restore must rebuild the whole chain
  // from the program order links.
  n1->childSorted = node(na, 3);
  node(na, 3)->nextSorted = node(na, 1);
  node(na, 1)->nextSorted = nullptr;
  restoreProgramOrder(na->tree->superRoot);
  EXPECT_EQ(n1->childSorted, node(na, 1));
  EXPECT_EQ(node(na, 1)->nextSorted, node(na, 2));
  TreeNode* loose = unlinkTreeNode(node(na, 2));
  EXPECT_EQ(shape(na->tree->superRoot->firstChild), "1(2,3)");
  EXPECT_EQ(loose->parent, nullptr);
  freeTreeNodes(loose);
  // The array still holds the pointer just freed, so the entry is cleared before anything walks
  // the nodes again.
  na->tree->nodes[2] = nullptr;
}

TEST_F(TreeArray, ImagesFollowExpansion) {
  // Without an image column the name column's value nodes show the images.
  NArray* na = build({{1, N, 0, 1}, {2, 1, 0, 0}, {3, 2, 0, 0}, {4, N, 0, 0}});
  DomNode* column = child(na->table, N_TableColumn);
  DomNode* values = child(column, N_ValueList);
  for (int i = 0; i < 10; i++) child(values, N_Value);
  FieldEdit* name = newEdit(column);
  name->valueList = values;
  NTree* t = na->tree;
  t->nameEdit = name;
  auto images = [&] {
    std::string s;
    for (int i = 0; i < 4; i++) {
      const char* v = mydom_getAttrSS(mydom_getChildByIndex(values, i), "image");
      s += std::string(v ? v : "-") + "|";
    }
    return s;
  };
  // Id 2 is folded, so the visible rows are 1 (expanded), 2 (collapsed) and 4 (leaf). The fourth
  // value has no row and keeps its mark.
  struct Case {
    const char *expanded, *collapsed, *leaf, *shown;
  } cases[] = {
      {"open", "shut", "leaf", "open|shut|leaf|-|"},
      {"open", "shut", nullptr, "open|shut| |-|"},
      {nullptr, nullptr, "leaf", " | |leaf|-|"},
  };
  for (const Case& c : cases) {
    // The "-" mark tells a value that was not written from one that was given a blank because its
    // image is missing.
    for (int i = 0; i < 4; i++) mydom_setAttrS(mydom_getChildByIndex(values, i), A_image, "-");
    s_ass(&t->imageExpanded, c.expanded ? S(c.expanded) : nullptr);
    s_ass(&t->imageCollapsed, c.collapsed ? S(c.collapsed) : nullptr);
    s_ass(&t->imageLeaf, c.leaf ? S(c.leaf) : nullptr);
    buildTreeInfo(na);
    EXPECT_EQ(images(), c.shown);
  }
  t->nameEdit = nullptr;

  // With an image column the program array receives the image of each node.
  t->imageColumn = IMAGE;
  s_ass(&t->imageExpanded, S("7"));
  s_ass(&t->imageCollapsed, S("8"));
  s_ass(&t->imageLeaf, S("9"));
  // Id 2 starts out collapsed, so it is expanded first to make the second call a real change; the
  // image of the last state, 8, is what stays.
  setNodeExpanded(na, node(na, 1), 1);
  setNodeExpanded(na, node(na, 1), 0);
  EXPECT_EQ(cell(1, IMAGE), 8);
  // Id 1 is expanded already, yet its image is still written.
  setNodeExpanded(na, node(na, 0), 1);
  EXPECT_EQ(cell(0, IMAGE), 7);
  updateNodeImage(na, node(na, 2));
  EXPECT_EQ(cell(2, IMAGE), 9);
  s_free(&t->imageLeaf);
  updateNodeImage(na, node(na, 3));  // no leaf image: nothing written
  EXPECT_EQ(cell(3, IMAGE), N);
}

}  // namespace
