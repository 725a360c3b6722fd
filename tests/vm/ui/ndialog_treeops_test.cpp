// Tree arrays in the engine: the tree set-up from the Table's attributes,
// sorting within each level, rows inserted as nodes, and a rebuilt node
// structure taking over the state of the old one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "myArray.h"
#include "myLog.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "logdetail.h"

namespace {

using ndtest::IntRecord;
using ndtest::readInt;
using ndtest::S;
using ndtest::Var;
using ndtest::member;
using ndtest::writeInt;

constexpr int32_t N = QBX_NULL_INT;
enum { NAME, ID, PARENT, ISNODE, EXPANDED };

struct Row {
  int32_t name, id, parent, isNode, expanded;
};

using logdetail::g_detail;
using logdetail::kDetailOnly;

class TreeOps : public ndtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    mylogSetRt(&kDetailOnly);
  }
  void TearDown() override {
    mylogSetRt(nullptr);
    for (FieldEdit* e : cols) StringBuffer_free(e->buffer);
    DialogTest::TearDown();
  }
  // A display array over a tree Table whose columns carry these names.
  NArray* table(const std::vector<const char*>& names) {
    na = newTreeTable(names, cols);
    tableNode = na->table;
    treeInfo = tableNode->firstChild;
    return na;
  }

  // A tree over rows {name, id, parent id, is-node, expanded}, set up and folded.
  NArray* tree(const std::vector<Row>& rows, bool withFlags = true) {
    table({"name", "id", "parentid", "isnode", "exp"});
    if (withFlags) {
      mydom_setAttrS(tableNode, A_isNodeColumn, "isnode");
      mydom_setAttrS(tableNode, A_expandedColumn, "exp");
    }
    var_ = std::make_unique<Var>(&rec_.array);
    for (size_t i = 0; i < rows.size(); i++) {
      Field e = var_->at(static_cast<int>(i));
      const int32_t v[] = {rows[i].name, rows[i].id, rows[i].parent, rows[i].isNode, rows[i].expanded};
      for (int c = 0; c < 5; c++) writeInt(member(e, c), v[c]);
    }
    na->programArray = var_->f;
    na->arrCount = static_cast<int>(rows.size());
    EXPECT_EQ(initializeTree(na), 0);
    a2t(na, -1, na->tree->superRoot);
    buildTreeInfo(na);
    return na;
  }
  int32_t cell(int row, int c) { return readInt(member(var_->at(row), c)); }
  TreeNode* node(int row) { return na->tree->nodes[row]; }
  std::vector<int> visible() { return std::vector<int>(na->s2f, na->s2f + na->tree->treeSize); }
  static std::string shape(TreeNode* list) {
    std::string s;
    for (TreeNode* n = list; n; n = n->next) {
      if (!s.empty()) s += ",";
      s += n->id && n->id->len ? n->id->chars : "?";
      if (n->firstChild) s += "(" + shape(n->firstChild) + ")";
    }
    return s;
  }

  DomNode* tableNode = nullptr;
  DomNode* treeInfo = nullptr;
  NArray* na = nullptr;
  std::vector<FieldEdit*> cols;

 private:
  IntRecord rec_{5};
  std::unique_ptr<Var> var_;
};

TEST_F(TreeOps, SetUpFindsTheColumnsByName) {
  struct Case {
    std::vector<const char*> names;
    const char *idColumn, *parentIdColumn;
    int rc, id, parent;
  } cases[] = {
      {{"name", "id", "parentid"}, nullptr, nullptr, 0, 1, 2},      // default names
      {{"name", "ParentId", "ID"}, nullptr, nullptr, 0, 2, 1},      // names are case-blind
      {{"name", "key", "up"}, "key", "up", 0, 1, 2},
      {{"name", "key", "other"}, "key", nullptr, -8099, 1, -1},     // idColumn alone
      {{"name", "id", "up"}, nullptr, nullptr, -8099, 1, -1},
  };
  mydom_setAttrS(formNode, A_name, "customers");
  for (const Case& c : cases) {
    table(c.names);
    if (c.idColumn) mydom_setAttrS(tableNode, A_idColumn, c.idColumn);
    if (c.parentIdColumn) mydom_setAttrS(tableNode, A_parentIdColumn, c.parentIdColumn);
    child(treeInfo, N_TreeItem);  // left from before: goes
    EXPECT_EQ(initializeTree(na), c.rc) << c.names[1];
    NTree* t = na->tree;
    EXPECT_EQ(t->idColumn, c.id);
    EXPECT_EQ(t->parentIdColumn, c.parent);
    EXPECT_EQ(t->nameEdit, cols[cols.size() - c.names.size()]);
    EXPECT_EQ(t->isNodeColumn, -1);
    EXPECT_EQ(mydom_getChildCount(treeInfo), 0);
    if (c.rc) {
      EXPECT_STREQ(qbx_getErrMsg(), "customers");
    }
    freeRecords(na->dialog);
  }
}

TEST_F(TreeOps, SetUpReadsFlagColumnsImagesAndTheImageColumn) {
  table({"name", "img", "id", "parentid", "node", "open"});
  mydom_setAttrS(tableNode, A_isNodeColumn, "node");
  mydom_setAttrS(tableNode, A_expandedColumn, "open");
  mydom_setAttrS(tableNode, A_imageLeaf, "leaf.png");
  cols[1]->imageOf = cols[0];  // "img" shows the image of the name column
  ASSERT_EQ(initializeTree(na), 0);
  NTree* t = na->tree;
  EXPECT_EQ(t->isNodeColumn, 4);
  EXPECT_EQ(t->expandedColumn, 5);
  EXPECT_EQ(t->imageColumn, 1);
  EXPECT_STREQ(t->imageLeaf->chars, "leaf.png");
  EXPECT_EQ(t->imageExpanded, nullptr);
  EXPECT_EQ(t->treeInfo, treeInfo);
}

TEST_F(TreeOps, SortWithinEachLevelKeepsProgramOrderAmongEquals) {
  // Rows in program order: 1(5), 2(7) with children 4(9), 5(9), 6(1), then 3(5).
  tree({{5, 1, N, 0, 0}, {7, 2, N, 0, 1}, {9, 4, 2, 0, 0}, {9, 5, 2, 0, 0}, {1, 6, 2, 0, 0}, {5, 3, N, 0, 0}});
  EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  na->currRow = 3;  // id 5
  struct Case {
    int column, descending;
    std::vector<int> rows;
  } cases[] = {
      {0, 1, {1, 2, 3, 4, 0, 5}},
      {0, 0, {0, 5, 1, 4, 2, 3}},
      {-1, 0, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    sortRows(na, c.column, c.descending);
    EXPECT_EQ(visible(), c.rows) << c.column << "/" << c.descending;
    EXPECT_EQ(programIndexOf(na, na->currRow), 3);
    // The front end's items follow the display order.
    DomNode* item = mydom_getChildByIndex(treeInfo, 0);
    EXPECT_EQ(item, node(c.rows[0])->treeItem);
  }
  EXPECT_EQ(shape(na->tree->superRoot->firstChild), "1,2(4,5,6),3");  // program order untouched
}

TEST_F(TreeOps, ChildUnderALeafMakesItANode) {
  tree({{10, 1, N, 0, 1}, {20, 2, 1, 0, 0}, {30, 3, N, 0, 0}});
  TreeNode* leaf = node(2);
  EXPECT_FALSE(leaf->flags & TN_HAS_CHILDREN);
  insertTreeRow(na, 3, leaf, nullptr);
  EXPECT_EQ(na->arrCount, 4);
  EXPECT_EQ(cell(3, PARENT), 3);    // the new row names its parent
  EXPECT_EQ(cell(2, ISNODE), 1);    // the leaf's row now says it is a node
  EXPECT_TRUE(node(2)->flags & TN_HAS_CHILDREN);
  EXPECT_STREQ(mydom_getAttrSS(node(2)->treeItem, "hasChildren"), "1");
  EXPECT_EQ(node(3)->parent, node(2));
  EXPECT_EQ(na->tree->treeSize, 3);  // under a collapsed node it stays out of sight

  // Inserted before a sibling: placed there in both orders, the items rebuilt in order.
  na->currRow = 2;  // row 2 (id 3) moves down to row 3
  insertTreeRow(na, 1, node(0), node(1));
  EXPECT_EQ(na->currRow, 3);
  EXPECT_EQ(shape(na->tree->superRoot->firstChild), "1(?,2),3(?)");
  EXPECT_EQ(cell(1, PARENT), 1);
  for (int r = 0; r < 5; r++) EXPECT_EQ(node(r)->programRow, r);
  DomNode* parentItem = node(0)->treeItem;
  ASSERT_EQ(mydom_getChildCount(parentItem), 2);
  EXPECT_EQ(mydom_getChildByIndex(parentItem, 0), node(1)->treeItem);
  EXPECT_EQ(mydom_getChildByIndex(parentItem, 1), node(2)->treeItem);
  EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(TreeOps, RebuildKeepsExpandedAndSelectedStates) {
  // Without an expanded column, expansion lives only in the nodes.
  tree({{0, 1, N, 0, 0}, {0, 2, 1, 0, 0}, {0, 3, 2, 0, 0}, {0, 4, 1, 0, 0}, {0, 5, N, 0, 0}}, false);
  NTree* t = na->tree;
  setNodeExpanded(na, node(0), 1);
  setNodeExpanded(na, node(1), 1);
  node(3)->flags |= TN_SELECTED;
  t->currentNode = node(2);
  buildTreeInfo(na);
  DomNode* item3 = node(2)->treeItem;

  auto rebuild = [&] {
    TreeNode* old = t->superRoot;
    TreeNode* fresh = newTreeNode();
    fresh->flags = TN_EXPANDED;
    fresh->row = fresh->programRow = -1;
    myFree(t->nodes);
    t->nodeCount = na->arrCount;
    t->nodes = static_cast<TreeNode**>(myMallocZero(sizeof(TreeNode*) * (t->nodeCount + 1)));
    a2t(na, -1, fresh);
    int changed = syncTreeNodes(na, old->firstChild, fresh->firstChild);
    t->superRoot = fresh;
    freeTreeNodes(old);
    buildTreeInfo(na);
    return changed;
  };
  EXPECT_EQ(rebuild(), 0);
  EXPECT_TRUE(node(0)->flags & TN_EXPANDED);
  EXPECT_TRUE(node(1)->flags & TN_EXPANDED);
  EXPECT_TRUE(node(3)->flags & TN_SELECTED);
  EXPECT_FALSE(node(4)->flags & TN_SELECTED);
  EXPECT_EQ(t->currentNode, node(2));
  EXPECT_EQ(node(2)->treeItem, item3);  // the item goes on
  EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4}));

  // A row deleted under node 1: the rest keep their state, the change shows.
  qbxArray_deleteElement(&na->programArray, 2);
  na->arrCount--;
  EXPECT_EQ(rebuild(), 1);
  EXPECT_TRUE(node(0)->flags & TN_EXPANDED);
  EXPECT_TRUE(node(2)->flags & TN_SELECTED);  // id 4
  EXPECT_EQ(t->currentNode, nullptr);         // the current node went with its row
  EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(TreeOps, ExpandingTheLastNodeOfThePageScrollsItsChildrenIntoView) {
  struct Case {
    int children, offset;
  } cases[] = {{5, 5}, {20, 9}};  // all five children show; twenty: the node goes to the top
  for (const Case& c : cases) {
    std::vector<Row> rows;
    for (int i = 1; i <= 10; i++) rows.push_back({0, i, N, 0, 0});
    for (int i = 0; i < c.children; i++) rows.push_back({0, 100 + i, 10, 0, 0});
    tree(rows);
    EXPECT_EQ(na->tree->treeSize, 10);
    setNodeExpanded(na, node(9), 1);
    buildTreeInfo(na);
    ensureChildrenVisible(na, node(9));
    EXPECT_EQ(na->arrOffs, c.offset) << c.children;
    EXPECT_EQ(node(9)->row, 9 - c.offset);
    freeRecords(na->dialog);
  }
}

TEST_F(TreeOps, ExpandedChildrenAlreadyInViewDoNotScroll) {
  std::vector<Row> rows;
  for (int i = 1; i <= 5; i++) rows.push_back({0, i, N, 0, 0});
  rows.push_back({0, 9, 5, 0, 0});
  tree(rows);
  setNodeExpanded(na, node(4), 1);
  buildTreeInfo(na);
  ensureChildrenVisible(na, node(4));  // rows 4 and 5 fit in the page
  EXPECT_EQ(na->arrOffs, 0);
}

}  // namespace
