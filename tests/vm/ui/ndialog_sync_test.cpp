// What a dialog does when the program returns from a trigger's code: array
// lengths taken from the program arrays (over the arrays form), the current
// field reloaded with its cursor kept, a table resized by the front end, the
// padded position conversions against a reference model, and trees rebuilt
// from their rows (over a synthetic tree Table).
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "myAssign.h"
#include "myLog.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "support.h"
#include "windowtest.h"

namespace {

using ndtest::IntRecord;
using ndtest::readInt;
using ndtest::Var;
using ndtest::writeInt;
using wintest::attr;
using wintest::S;

class Sync : public wintest::Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    open("w", 1, 1, 24, 80);
    show("arrays");
    form = window_getForm(window_current);
    ASSERT_NE(form, nullptr);
  }
  void TearDown() override {
    while (firstDialog) freeDialog(firstDialog);
    dialog_arrCount = dialog_arrCurr = dialog_scrLine = 0;
    ui_type = 1;
    Windows::TearDown();
  }
  Dialog* dialog() {
    Dialog* d = detachAll(N_Dialog, 1);
    d->exitStatus = 0;
    return d;
  }
  static void fill(Var& v, int from, int to, int firstId) {
    if (qbxArray_getLength(&v.f) < to) qbxArray_setLength(&v.f, to);
    for (int i = from; i < to; i++) {
      Field e = v.at(i), m;
      field_get_member(&e, 0, &m);
      writeInt(m, firstId + i - from);
    }
  }
  // A display (or input) array over the items table whose n rows carry the ids 1 to n.
  NArray* items(Dialog* d, Var& v, int n, int input = 0) {
    qbxArray_setLength(&v.f, n);
    fill(v, 0, n, 1);
    dialog_arrCount = n;
    EXPECT_EQ(addArray(d, S("items"), &v.f, input), 0);
    NArray* na = d->arrays;
    d->currArray = na;
    return na;
  }
  static std::string value(FieldEdit* e, int slot) { return attr(edit_getValueNodeAt(e, slot), "value"); }
  static std::vector<std::string> page(NArray* na, int n) {
    std::vector<std::string> out;
    for (int s = 0; s < n; s++) out.push_back(value(na->columns, s));
    return out;
  }

  Form* form = nullptr;
  IntRecord rec2{2};
};

TEST_F(Sync, RowsAppendedBehindAnEmptyDisplayArrayShowWithCurrentRowOne) {
  Var v(&rec2.array);
  Dialog* d = dialog();
  NArray* na = items(d, v, 0);
  na->currRow = 0;
  EXPECT_EQ(syncArrayLength(na), 0);
  EXPECT_EQ(na->currRow, -1);  // an empty display array has no current row

  fill(v, 0, 3, 1);  // the trigger's code appends three rows
  d->currState = DS_INTERACTIVE;
  reloadDialog(d);
  EXPECT_EQ(na->arrCount, 3);
  EXPECT_EQ(na->currRow, 0);
  EXPECT_EQ(attr(na->table, "size"), "3");
  EXPECT_EQ(page(na, 4), (std::vector<std::string>{"1", "2", "3", ""}));
  updateRowGlobals(d);
  EXPECT_EQ(dialog_arrCurr, 1);
  EXPECT_EQ(dialog_arrCount, 3);
}

TEST_F(Sync, ATreeShowsItsRowsFromTheStart) {
  // Rows {name, id, parent id}: 10 ( 20 ), 30.
  qbxOpenForm(S("treelist"), S("treelist"));
  wintest::Lists none({{}});
  ASSERT_EQ(qbxDisplayForm(S("treelist"), none[0]), 0);
  IntRecord rec3{3};
  Var v(&rec3.array);
  const int32_t rows[][3] = {{10, 1, QBX_NULL_INT}, {20, 2, 1}, {30, 3, QBX_NULL_INT}};
  qbxArray_setLength(&v.f, 3);
  for (int i = 0; i < 3; i++) {
    Field e = v.at(i), m;
    for (int c = 0; c < 3; c++) {
      field_get_member(&e, c, &m);
      writeInt(m, rows[i][c]);
    }
  }
  Dialog* d = dialog();
  dialog_arrCount = 3;
  ASSERT_EQ(addArray(d, S("nodes"), &v.f, 0), 0);
  NArray* na = d->arrays;
  ASSERT_NE(na->tree, nullptr);
  EXPECT_EQ(na->tree->treeSize, 2);  // the child stays folded
  EXPECT_EQ(attr(na->table, "size"), "2");
  EXPECT_EQ(mydom_getChildCount(na->tree->treeInfo), 2);
  EXPECT_EQ(attr(na->tree->treeInfo->firstChild, "hasChildren"), "1");
  EXPECT_EQ(na->tree->currentNode, na->tree->nodes[0]);
  EXPECT_EQ(na->currRow, 0);
}

TEST_F(Sync, StaticAndPagedArraysKeepTheirCount) {
  FieldType fixed{T_Array, 30 * rec2.type.ftSize, 30, &rec2.type, nullptr, nullptr, 8, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr};
  Var s(&fixed);
  dialog_arrCount = 5;
  Dialog* d = dialog();
  ASSERT_EQ(addArray(d, S("items"), &s.f, 0), 0);
  EXPECT_NE(syncArrayLength(d->arrays), 0);
  EXPECT_EQ(d->arrays->arrCount, 5);

  Var v(&rec2.array);
  Dialog* d2 = dialog();
  NArray* na = items(d2, v, 10);
  na->triggers[NA_ON_FILL_BUFFER] = 1;
  na->flags |= NARR_FILL_BUFFER;
  na->arrCount = 100;  // the program array holds only the page
  EXPECT_EQ(syncArrayLength(na), 0);
  EXPECT_EQ(na->arrCount, 100);
}

TEST_F(Sync, RowsDeletedFromTheCurrentRowOfAnInputArray) {
  struct Case {
    const char* what;
    int current, length;
    int row;
    bool reentered;
  } cases[] = {
      {"rows at and after the current row", 6, 4, 3, true},
      {"rows after the current row", 2, 4, 2, false},
      {"every row", 6, 0, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Var v(&rec2.array);
    Dialog* d = dialog();
    NArray* na = items(d, v, 10, 1);
    na->currRow = c.current;
    d->currState = DS_INTERACTIVE;
    d->level = DL_FIELD;
    d->currField = na->columns;
    d->inputFlags |= DLG_IN_FIELD;
    qbxArray_setLength(&v.f, c.length);
    EXPECT_EQ(syncArrayLength(na), 0);
    EXPECT_EQ(na->arrCount, c.length);
    EXPECT_EQ(na->currRow, c.row);
    EXPECT_EQ(attr(na->table, "size"), std::to_string(c.length));
    EXPECT_EQ(value(na->columns, c.length), "");  // the deleted rows are gone from the page
    if (c.reentered) {
      // The row level is entered again: BEFORE ROW of the new current row comes next.
      EXPECT_EQ(d->level, DL_ROW);
      EXPECT_EQ(d->currState, DS_BEFORE_DIALOG);
      EXPECT_EQ(d->currField, nullptr);
      EXPECT_FALSE(d->inputFlags & DLG_IN_FIELD);
    } else {
      EXPECT_EQ(d->level, DL_FIELD);
      EXPECT_EQ(d->currField, na->columns);
    }
    freeDialog(d);
  }
}

TEST_F(Sync, AGrownSortedArrayIsSortedAgain) {
  Var v(&rec2.array);
  Dialog* d = dialog();
  NArray* na = items(d, v, 5);
  d->flags |= DLG_WAITING;
  sort(na, 0, 1);  // ids descending: 5 4 3 2 1
  na->currRow = 1;
  EXPECT_EQ(page(na, 3), (std::vector<std::string>{"5", "4", "3"}));
  fill(v, 5, 7, 6);  // ids 6 and 7 appended
  syncArrayLength(na);
  EXPECT_EQ(na->arrCount, 7);
  EXPECT_EQ(page(na, 8), (std::vector<std::string>{"7", "6", "5", "4", "3", "2", "1", ""}));
  EXPECT_EQ(na->currRow, 1);  // the same visual position
  EXPECT_EQ(attr(na->table, "currentRow"), "1");
  EXPECT_EQ(attr(na->table, "sortColumn"), "0");
}

TEST_F(Sync, TheCurrentFieldIsReloadedWithItsCursorKept) {
  struct Case {
    const char* what;
    int textMode;
    int inputFlags;
    const char* before;  // the field's text when the trigger began
    int cursor;
    const char* value;   // the variable after the trigger
    const char* shown;
    int newCursor;
  } cases[] = {
      {"graphical: padded up to the cursor", 0, 0, "abcdefgh", 6, "ab", "ab    ", 6},
      {"graphical: characters of two bytes", 0, 0, "abcdefgh", 3, "\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9 ", 3},
      {"graphical: a longer value is not padded", 0, 0, "ab", 1, "xyz", "xyz", 1},
      {"text: byte offset to characters and back", 1, 0, "\xC3\xA9\xC3\xA9\xC3\xA9", 4, "x", "x ", 2},
      {"text: the new offset in a wider text", 1, 0, "ab", 1, "\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9", 2},
      {"the user's typing stays", 0, DLG_IN_FIELD | DLG_MODIFIED, "typed", 2, "new", "typed", 2},
      {"unless the program asked for the reload", 0, DLG_IN_FIELD | DLG_MODIFIED | DLG_RELOAD_FIELD, "typed", 2,
       "new", "new", 2},
      {"or the typing was assigned", 0, DLG_IN_FIELD | DLG_MODIFIED | DLG_ASSIGNED, "typed", 1, "new", "new", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Var a(&FT_String), b(&FT_String);
    Dialog* d = dialog();
    fieldlist targets, fields;
    // Both lists pushed, then taken from the top as compiled code does.
    qbx_pushRef(&a.f);
    qbx_pushRef(&b.f);
    qbx_pushMyStringP(S("f1"));
    qbx_pushMyStringP(S("f2"));
    fieldlist_init(&fields, 2);
    fieldlist_init(&targets, 2);
    ASSERT_EQ(addFields(d, &targets, &fields, 0, nullptr), 0);
    mystack_release(64);
    FieldEdit* f1 = d->edits;
    FieldEdit* f2 = f1->next;
    ASSERT_NE(f2, nullptr);
    d->currField = f1;
    f1->flags2 |= EDIT_F2_ACTIVE;
    mystrb_setS(f1->buffer, c.before);
    edit_setValueS(f1, c.before);
    f1->cursor = c.cursor;
    d->inputFlags = static_cast<uint8_t>(c.inputFlags);
    field_assign_str(&a.f, c.value);
    field_assign_str(&b.f, "other");
    ui_type = c.textMode ? 0 : 1;
    reloadDialog(d);
    ui_type = 1;
    EXPECT_EQ(std::string(f1->buffer->str), c.shown);
    EXPECT_EQ(attr(f1->formField, "value"), c.shown);
    EXPECT_EQ(f1->cursor, c.newCursor);
    EXPECT_EQ(attr(f2->formField, "value"), "other");
    freeDialog(d);
  }
}

TEST_F(Sync, ATallerTableShowsMoreRowsAndAPagedArrayAsksForAFill) {
  Var v(&rec2.array);
  Dialog* d = dialog();
  NArray* na = items(d, v, 30);
  form->settingsSeen = 1;  // the stored settings were applied: no scroll back to the top
  na->arrOffs = 25;
  na->currRow = 27;
  checkPageSizes(d);  // nothing changed yet
  EXPECT_EQ(na->pageSize, 10);
  static int n = 0;
  auto resize = [&](int size) {
    recording::state().events.push_back("event _om " + std::to_string(++n) + " {} {{ConfigureEvent 0 {{idRef \"" +
                                        std::to_string(gui_nodeId(na->table)) + "\"} {pageSize \"" +
                                        std::to_string(size) + "\"} {bufferSize \"" + std::to_string(size) +
                                        "\"}} {}}}");
    DomNode* e = gui_waitForEvent();
    ASSERT_NE(e, nullptr);
    parseEvent(d, e);
  };
  resize(15);
  EXPECT_EQ(na->pageSize, 15);
  EXPECT_EQ(na->bufferSize, 15);
  EXPECT_EQ(na->arrOffs, 15);  // the last page ends at the last row
  EXPECT_EQ(attr(na->table, "offset"), "15");
  EXPECT_EQ(value(na->columns, 0), "16");
  EXPECT_EQ(value(na->columns, 14), "30");
  EXPECT_FALSE(d->inputFlags & DLG_LENGTHS_CHANGED);

  // Paged with a count not known yet: the count grows by the new page, a fill is due.
  na->triggers[NA_ON_FILL_BUFFER] = 1;
  na->flags |= NARR_FILL_BUFFER | NARR_OPEN_COUNT;
  na->fetchedRows = 20;
  na->arrCount = 30;
  na->arrOffs = 10;
  resize(20);
  EXPECT_EQ(na->pageSize, 20);
  EXPECT_EQ(na->arrCount, 40);
  EXPECT_TRUE(na->flags & NARR_FILL_DUE);
  EXPECT_TRUE(d->inputFlags & DLG_LENGTHS_CHANGED);
  // Checked again (after the find dialog, say) with nothing changed: no new fill.
  na->flags &= ~NARR_FILL_DUE;
  checkPageSizes(d);
  EXPECT_FALSE(na->flags & NARR_FILL_DUE);
}

TEST(SyncPositions, PaddedConversionsAgreeWithTheReferenceModel) {
  const std::string file = qbxtest::tempDir() + "/padding_cases.txt";
  const std::string cmd = std::string("python3 ") + QBX_TEST_SOURCE_DIR + "/ref/mbpadding_ref.py 2000 20261215 " + file;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "reference model failed: " << cmd;
  std::ifstream in(file);
  std::string line;
  int cases = 0, failures = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, hex;
    int position = 0, want = 0;
    fields >> kind >> hex >> position >> want;
    std::string text;
    if (hex != "-")
      for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    int got = kind == "byte" ? byteIndexPadding(text.c_str(), position) : charIndexPadding(text.c_str(), position);
    cases++;
    if (got != want && ++failures <= 20) ADD_FAILURE() << line << " -> " << got;
  }
  EXPECT_EQ(cases, 4000);
  EXPECT_EQ(failures, 0);
  // The cases of the description, and a null text.
  EXPECT_EQ(byteIndexPadding("ab", 5), 5);
  EXPECT_EQ(byteIndexPadding("\xC3\xA9x", 1), 2);
  EXPECT_EQ(charIndexPadding("ab", 7), 7);
  EXPECT_EQ(byteIndexPadding(nullptr, 3), 3);
  EXPECT_EQ(charIndexPadding(nullptr, 3), 3);
}

// ---------------------------------------------------------------- trees

constexpr int32_t N = QBX_NULL_INT;

struct Row {
  int32_t name, id, parent;
};

class SyncTree : public ndtest::DialogTest {
 protected:
  void TearDown() override {
    for (FieldEdit* e : cols_) StringBuffer_free(e->buffer);
    DialogTest::TearDown();
  }
  // A display array over a tree Table with the columns name, id, parentid.
  NArray* tree(const std::vector<Row>& rows) {
    na = newTreeTable({"name", "id", "parentid"}, cols_);
    tableNode = na->table;
    treeInfo = tableNode->firstChild;
    var_ = std::make_unique<Var>(&rec_.array);
    na->programArray = var_->f;
    set(rows);
    na->arrCount = static_cast<int>(rows.size());
    EXPECT_EQ(initializeTree(na), 0);
    a2t(na, -1, na->tree->superRoot);
    buildTreeInfo(na);
    return na;
  }
  // The program array holds these rows (as the trigger's code leaves it).
  void set(const std::vector<Row>& rows) {
    qbxArray_setLength(&var_->f, static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); i++) {
      Field e = var_->at(static_cast<int>(i));
      const int32_t v[] = {rows[i].name, rows[i].id, rows[i].parent};
      for (int c = 0; c < 3; c++) {
        Field m;
        field_get_member(&e, c, &m);
        writeInt(m, v[c]);
      }
    }
  }
  TreeNode* node(int row) { return na->tree->nodes[row]; }
  std::vector<int> visible() { return std::vector<int>(na->s2f, na->s2f + na->tree->treeSize); }

  DomNode* tableNode = nullptr;
  DomNode* treeInfo = nullptr;
  NArray* na = nullptr;

 private:
  IntRecord rec_{3};
  std::unique_ptr<Var> var_;
  std::vector<FieldEdit*> cols_;
};

TEST_F(SyncTree, ARebuildKeepsExpandedAndSelectedStates) {
  const std::vector<Row> rows = {{0, 1, N}, {0, 2, 1}, {0, 3, 2}, {0, 4, 1}, {0, 5, N}};
  tree(rows);
  na->flags2 |= NARR_MULTI_SELECT;
  setNodeExpanded(na, node(0), 1);
  setNodeExpanded(na, node(1), 1);
  node(3)->flags |= TN_SELECTED;
  buildTreeInfo(na);
  na->currRow = 2;  // id 3
  DomNode* item3 = node(2)->treeItem;
  DomNode* item5 = node(4)->treeItem;
  ASSERT_NE(item5, nullptr);

  // The trigger's code appends a child under id 5.
  std::vector<Row> grown = rows;
  grown.push_back({0, 6, 5});
  set(grown);
  EXPECT_EQ(syncArrayLength(na), 0);
  EXPECT_EQ(na->arrCount, 6);
  EXPECT_TRUE(node(0)->flags & TN_EXPANDED);
  EXPECT_TRUE(node(1)->flags & TN_EXPANDED);
  EXPECT_FALSE(node(4)->flags & TN_EXPANDED);
  EXPECT_TRUE(node(3)->flags & TN_SELECTED);
  EXPECT_EQ(std::vector<int>(na->selection, na->selection + 6), (std::vector<int>{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(na->tree->currentNode, node(2));
  EXPECT_EQ(na->currRow, 2);
  EXPECT_EQ(node(2)->treeItem, item3);  // the items go on
  EXPECT_EQ(node(4)->treeItem, item5);
  EXPECT_STREQ(mydom_getAttrSS(item5, "hasChildren"), "1");
  EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4}));

  // The same rows once more (the length unchanged): a rebuild changes nothing.
  EXPECT_EQ(reloadTree(na), 1);
  EXPECT_TRUE(node(1)->flags & TN_EXPANDED);
  EXPECT_TRUE(node(3)->flags & TN_SELECTED);
  EXPECT_EQ(node(2)->treeItem, item3);

  // The current row's row deleted: the node now at its index becomes current.
  grown.erase(grown.begin() + 2);
  set(grown);
  syncArrayLength(na);
  EXPECT_EQ(na->arrCount, 5);
  EXPECT_TRUE(node(2)->flags & TN_SELECTED);  // id 4
  EXPECT_EQ(na->tree->currentNode, node(2));
  EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(mydom_getChildCount(node(1)->treeItem), 0);  // the item of id 3 left the tree
}

TEST_F(SyncTree, RowsAppearingInAnEmptyTreeSelectTheFirstNode) {
  tree({});
  EXPECT_EQ(na->tree->treeSize, 0);
  set({{0, 7, N}, {0, 8, 7}, {0, 9, N}});
  syncArrayLength(na);
  EXPECT_EQ(na->tree->treeSize, 2);
  EXPECT_EQ(na->tree->currentNode, node(0));
  EXPECT_EQ(na->currRow, 0);
  EXPECT_EQ(mydom_getChildCount(treeInfo), 2);
}

TEST_F(SyncTree, ASortedTreeIsSortedAgain) {
  tree({{3, 1, N}, {1, 2, N}});
  sortRows(na, 0, 1);  // names descending
  EXPECT_EQ(visible(), (std::vector<int>{0, 1}));
  set({{3, 1, N}, {1, 2, N}, {5, 3, N}, {2, 4, N}});
  syncArrayLength(na);
  EXPECT_EQ(visible(), (std::vector<int>{2, 0, 3, 1}));
  EXPECT_EQ(mydom_getChildByIndex(treeInfo, 0), node(2)->treeItem);  // items in display order
}

// The dialog of the tree as it comes back from a trigger (buffered).
Dialog* returning(NArray* na, DialogState state) {
  Dialog* d = na->dialog;
  d->flags |= DLG_INITIALIZED;
  d->currArray = na;
  d->currState = state;
  return d;
}

TEST_F(SyncTree, ATreeTakenOverByANewerStatementIsBuiltAgainOnReturn) {
  const std::vector<Row> rows = {{0, 1, N}, {0, 2, 1}, {0, 3, N}};
  tree(rows);
  setNodeExpanded(na, node(0), 1);
  buildTreeInfo(na);
  na->currRow = 2;  // id 3
  // A statement run by the trigger showed its own rows in the table and left its item there.
  while (DomNode* c = treeInfo->firstChild) mydom_removeChild(treeInfo, c);
  child(treeInfo, N_TreeItem);
  // ... and the trigger's code appended a top-level row with a child.
  std::vector<Row> grown = rows;
  grown.push_back({0, 4, N});
  grown.push_back({0, 5, 4});
  set(grown);

  Dialog* d = returning(na, DS_ON_ACTION);
  returnFromAction(d);
  EXPECT_EQ(na->arrCount, 5);
  ASSERT_EQ(mydom_getChildCount(treeInfo), 3);  // only this tree's top-level items
  EXPECT_EQ(mydom_getChildByIndex(treeInfo, 0), node(0)->treeItem);
  EXPECT_EQ(mydom_getChildByIndex(treeInfo, 1), node(2)->treeItem);
  EXPECT_EQ(mydom_getChildByIndex(treeInfo, 2), node(3)->treeItem);
  EXPECT_TRUE(node(0)->flags & TN_EXPANDED);  // states kept by id
  EXPECT_EQ(mydom_getChildCount(node(0)->treeItem), 1);
  EXPECT_STREQ(mydom_getAttrSS(node(3)->treeItem, "hasChildren"), "1");
  EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_STREQ(mydom_getAttrSS(tableNode, "size"), "4");
  EXPECT_EQ(na->tree->currentNode, node(2));

  // A tree nobody else touched is not built again: its items stay.
  DomNode* first = node(0)->treeItem;
  returnFromAction(d);
  EXPECT_EQ(node(0)->treeItem, first);
  EXPECT_EQ(mydom_getChildCount(treeInfo), 3);
}

TEST_F(SyncTree, ChildrenLoadedByOnExpandComeIntoView) {
  struct Case {
    bool loadedBefore;
    int offset;
  } cases[] = {
      {false, 5},  // the trigger loads the children: the node and its 5 children fill the page's end
      {true, 0},   // the children were there already: the page stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loadedBefore);
    std::vector<Row> rows;
    for (int i = 1; i <= 10; i++) rows.push_back({0, i, N});  // id 10 is the page's last row
    std::vector<Row> loaded = rows;
    for (int i = 11; i <= 15; i++) loaded.push_back({0, i, 10});
    tree(c.loadedBefore ? loaded : rows);
    TreeNode* x = node(9);
    x->flags |= TN_HAS_CHILDREN;
    setNodeExpanded(na, x, 1);  // the user expanded it: ON EXPAND
    buildTreeInfo(na);
    na->tree->engineWord = x;
    Dialog* d = returning(na, DS_ON_EXPAND);
    d->treeEventArray = na;
    set(loaded);
    returnFromAction(d);
    EXPECT_EQ(na->arrCount, 15);
    EXPECT_EQ(na->tree->treeSize, 15);
    EXPECT_EQ(na->arrOffs, c.offset);
    EXPECT_STREQ(mydom_getAttrSS(tableNode, "offset"), std::to_string(c.offset).c_str());
    EXPECT_EQ(d->currState, DS_INTERACTIVE);
    EXPECT_EQ(d->treeEventArray, nullptr);
  }
}

TEST_F(SyncTree, ChildrenDeletedByOnCollapseLeaveTheTree) {
  const std::vector<Row> rows = {{0, 1, N}, {0, 2, 1}, {0, 3, 1}, {0, 4, N}};
  tree(rows);
  setNodeExpanded(na, node(0), 1);
  buildTreeInfo(na);
  setNodeExpanded(na, node(0), 0);  // the user collapsed it: ON COLLAPSE
  buildTreeInfo(na);
  na->tree->engineWord = node(0);
  const std::vector<Row> left = {{0, 1, N}, {0, 4, N}};
  set(left);
  // Built from a row count the program array no longer has: refused, the tree stays.
  EXPECT_EQ(reloadTree(na), 0);
  EXPECT_EQ(na->tree->nodeCount, 4);

  Dialog* d = returning(na, DS_ON_COLLAPSE);
  d->treeEventArray = na;
  returnFromAction(d);
  EXPECT_EQ(na->arrCount, 2);
  EXPECT_EQ(visible(), (std::vector<int>{0, 1}));
  EXPECT_EQ(node(0)->firstChild, nullptr);
  EXPECT_STREQ(mydom_getAttrSS(node(0)->treeItem, "hasChildren"), "0");
  EXPECT_EQ(na->tree->engineWord, node(0));  // the event's node is the rebuilt one, not a freed one
  EXPECT_EQ(d->currState, DS_INTERACTIVE);
}

}  // namespace
