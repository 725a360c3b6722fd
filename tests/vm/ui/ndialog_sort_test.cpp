// Array sorting and find: the visual order built by a column sort, the row
// search behind find and filter, the type-ahead seek timed by a test clock,
// the find dialog of the library module qbxfind, and the row filter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "GuiLayer.h"
#include "myAssign.h"
#include "myConv.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "qbxasm.h"
#include "qbxlib.h"
#include "support.h"
#include "vm_interp.h"

namespace {

using ndtest::S;
using ndtest::Var;

constexpr int32_t kNull = QBX_NULL_INT;

struct Row {
  const char* name;  // null: NULL
  int32_t n;
};

// RECORD name STRING, n INTEGER, code STRING and a dynamic array of it.
struct TextRecord {
  FieldMember members[3] = {{8, &FT_String, const_cast<char*>("name")},
                            {16, &FT_int, const_cast<char*>("n")},
                            {24, &FT_String, const_cast<char*>("code")}};
  FieldType type{T_Struct, 32, 3, nullptr, members, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  FieldType array{T_DArray, 8, 0, &type, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

double g_now = 100;
double testClock() { return g_now; }

class SortFind : public ndtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    dialog_seekClock = testClock;
    resetSeek();
  }
  void TearDown() override {
    resetSeek();
    dialog_seekClock = savedClock_;
    for (StringBuffer* b : buffers_) StringBuffer_free(b);
    DialogTest::TearDown();
  }

  // Gives the columns a value list of bufferSize slots and a text buffer, so
  // that the page can be shown.
  void page() {
    for (FieldEdit* e : colsList()) {
      e->valueList = child(e->formField, N_ValueList);
      for (int i = 0; i < na->bufferSize; i++) child(e->valueList, N_Value);
      e->buffer = StringBuffer_create();
      buffers_.push_back(e->buffer);
    }
  }
  // The text slot s of column c shows.
  std::string shown(int c, int s) {
    const char* v = mydom_getAttrSS(mydom_getChildByIndex(cols[c]->valueList, s), "value");
    std::string t = v ? v : "(none)";
    return t.substr(t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
  }

  // A display array over a table of three columns "name", "n", "code".
  NArray* build(const std::vector<Row>& rows) {
    var_ = std::make_unique<Var>(&rec_.array);
    for (size_t i = 0; i < rows.size(); i++) {
      Field e = var_->at(static_cast<int>(i));
      Field m;
      field_get_member(&e, 0, &m);
      if (rows[i].name) field_assign_str(&m, rows[i].name);
      field_get_member(&e, 1, &m);
      ndtest::writeInt(m, rows[i].n);
      field_get_member(&e, 2, &m);
      field_assign_str(&m, ("c" + std::to_string(i)).c_str());
    }
    table = child(child(formNode, N_Grid), N_Table);
    const char* names[] = {"name", "n", "code"};
    const char* titles[] = {"Name", "Number", "Code"};
    FieldEdit* last = nullptr;
    Dialog* d = newDialog();
    na = newNArray(d);
    for (int c = 0; c < 3; c++) {
      DomNode* col = child(table, N_TableColumn);
      mydom_setAttrS(col, A_colName, names[c]);
      mydom_setAttrS(col, A_text, titles[c]);
      FieldEdit* e = newEdit(col);
      cols[c] = e;
      (last ? last->next : na->columns) = e;
      last = e;
    }
    na->programArray = var_->f;
    na->arrCount = static_cast<int>(rows.size());
    na->pageSize = na->bufferSize = 10;
    na->flags = NARR_READONLY;
    mydom_nodeRetain(table);
    na->table = table;
    mydom_nodeRetain(table);
    na->scrollable = table;
    d->currArray = na;
    return na;
  }

  std::vector<int> order() {
    std::vector<int> v;
    int n = visibleCount(na);
    for (int i = 0; i < n; i++) v.push_back(programIndexOf(na, i));
    return v;
  }
  void setFind(const char* text, int ignoreCase, int column, int wrap) {
    s_ass(&na->filterText, S(text));
    na->findIgnoreCase = ignoreCase;
    na->findColumn = column;
    na->findWrap = wrap;
  }
  std::vector<FieldEdit*> colsList() { return {cols[0], cols[1], cols[2]}; }
  std::string attr(const char* name) {
    const char* v = mydom_getAttrSS(table, name);
    return v ? v : "(none)";
  }

  DomNode* table = nullptr;
  NArray* na = nullptr;
  FieldEdit* cols[3] = {};

 private:
  TextRecord rec_;
  std::unique_ptr<Var> var_;
  double (*savedClock_)(void) = dialog_seekClock;
  std::vector<StringBuffer*> buffers_;
};

// Names "n29" down to "n00": sorting by name reverses the program order.
std::vector<Row> countdown(int n) {
  static std::vector<std::string> names;
  names.clear();
  for (int i = n - 1; i >= 0; i--) names.push_back((i < 10 ? "n0" : "n") + std::to_string(i));
  std::vector<Row> rows;
  for (int i = 0; i < n; i++) rows.push_back({names[i].c_str(), i});
  return rows;
}

const std::vector<Row> kPeople = {{"bob", 3}, {nullptr, 7}, {"al", 3}, {"bob", kNull}, {"cy", 1}, {nullptr, 3}};

TEST_F(SortFind, SortIsStableWithNullsFirstAscendingAndLastDescending) {
  struct Case {
    int column, descending;
    std::vector<int> order;
  } cases[] = {
      {0, 0, {1, 5, 2, 0, 3, 4}},  // NULL, NULL, al, bob, bob, cy
      {0, 1, {4, 0, 3, 2, 1, 5}},  // equal keys keep program order descending too
      {1, 0, {3, 4, 0, 2, 5, 1}},
      {1, 1, {1, 0, 2, 5, 4, 3}},
  };
  for (const Case& c : cases) {
    build(kPeople);
    sortRows(na, c.column, c.descending);
    EXPECT_EQ(order(), c.order) << c.column << "/" << c.descending;
    EXPECT_EQ(attr("sortColumn"), std::to_string(c.column));
    EXPECT_EQ(attr("sortType"), c.descending ? "desc" : "asc");
    freeRecords(na->dialog);
  }
}

TEST_F(SortFind, CurrentRowStaysOnItsProgramRow) {
  build(kPeople);
  na->currRow = 4;  // "cy"
  sortRows(na, 0, 0);
  EXPECT_EQ(na->currRow, 5);
  EXPECT_EQ(attr("currentRow"), "5");
  sortRows(na, 1, 1);
  EXPECT_EQ(programIndexOf(na, na->currRow), 4);
  // Back to program order: the index goes.
  sortRows(na, -1, 0);
  EXPECT_EQ(na->s2f, nullptr);
  EXPECT_EQ(na->currRow, 4);
  EXPECT_EQ(attr("sortColumn"), "-1");
  EXPECT_EQ(attr("sortType"), "");
}

TEST_F(SortFind, UnsortableColumnsLeaveTheRowsUnsorted) {
  build(kPeople);
  mydom_setAttrI(cols[1]->formField, A_unsortable, 1);
  sortRows(na, 1, 0);
  EXPECT_EQ(na->sortColumn, -1);
  EXPECT_EQ(na->s2f, nullptr);
  EXPECT_EQ(attr("sortColumn"), "-1");
  EXPECT_EQ(attr("sortType"), "");
  sortRows(na, 3, 0);  // no such column
  EXPECT_EQ(na->s2f, nullptr);

  // A table with unsortableColumns keeps whatever order it had.
  sortRows(na, 0, 0);
  std::vector<int> before = order();
  mydom_setAttrI(table, A_unsortableColumns, 1);
  sort(na, 2, 1);
  EXPECT_EQ(order(), before);
  EXPECT_EQ(attr("sortColumn"), "-1");
  EXPECT_EQ(attr("sortType"), "");
}

TEST_F(SortFind, SortRedisplaysThePageAndBringsTheCurrentRowIntoViewBeforeTheWait) {
  std::vector<Row> rows = countdown(30);
  build(rows);
  page();
  const char* savedKey = dialog_currentRowVisibleAfterSort;
  struct Case {
    bool waited;
    const char* key;
    int offset;
  } cases[] = {{false, nullptr, 20}, {true, nullptr, 0}, {true, "1", 20}, {true, "0", 0}};
  for (const Case& c : cases) {
    sortRows(na, -1, 0);
    na->arrOffs = 0;
    na->currRow = 0;  // "n29"
    na->dialog->flags = c.waited ? DLG_WAITING : 0;
    dialog_currentRowVisibleAfterSort = c.key;
    sort(na, 0, 0);
    EXPECT_EQ(na->currRow, 29);
    EXPECT_EQ(na->arrOffs, c.offset) << c.waited << (c.key ? c.key : "-");
    EXPECT_EQ(shown(0, 0), c.offset ? "n20" : "n00");
    EXPECT_EQ(shown(1, 0), c.offset ? "9" : "29");
  }
  dialog_currentRowVisibleAfterSort = savedKey;
}

TEST_F(SortFind, PagedArraysAreNeverSortedHere) {
  build(kPeople);
  na->flags |= NARR_FILL_BUFFER;
  EXPECT_DEATH(sortRows(na, 0, 0), "haveFillBuffer");
  sort(newNArray(na->dialog), 0, 0);  // an array without table: nothing
}

TEST_F(SortFind, RowSearch) {
  build({{"Alpha", 12}, {"beta", 42}, {"gamma", 7}, {"ALPHABET", 420}, {nullptr, 5}});
  mydom_setAttrI(cols[2]->formField, A_hidden, 1);  // "code" is hidden
  struct Case {
    const char* text;
    int ignoreCase, column, wrap, start, next, found;
  } cases[] = {
      {"alpha", 1, 0, 1, 0, 0, 0},   // ignoring case
      {"alpha", 0, 0, 1, 0, 0, -1},  // exact bytes: "Alpha" and "ALPHABET" do not hold it
      {"ALPHA", 0, 0, 0, 1, 0, 3},
      {"alpha", 1, 0, 1, 0, 1, 3},   // next: from the row after
      {"alpha", 1, 0, 1, 3, 1, 0},   // past the last row: wraps round
      {"alpha", 1, 0, 0, 3, 1, -1},  // wrap off: stops at the last row
      {"42", 1, 0, 1, 0, 0, 1},      // numbers by their text
      {"42", 1, 2, 1, 0, 0, 1},      // in the chosen column
      {"42", 1, 1, 1, 0, 0, -1},     // not in another one
      {"c2", 1, 0, 1, 0, 0, -1},     // a hidden column is not searched
      {"c2", 1, 3, 1, 0, 0, 2},      // unless chosen
      {"a", 1, -1, 1, 2, 0, 2},      // no column chosen yet means any
  };
  for (const Case& c : cases) {
    setFind(c.text, c.ignoreCase, c.column, c.wrap);
    FieldEdit* found = nullptr;
    EXPECT_EQ(findInRow(na, c.start, c.next, nullptr, c.wrap, &found), c.found) << c.text << " " << c.start;
    if (c.found >= 0) {
      EXPECT_NE(found, nullptr);
    }
  }
  // A sorted array is searched in the order shown.
  sortRows(na, 1, 1);
  setFind("alpha", 1, 0, 0);
  EXPECT_EQ(programIndexOf(na, findInRow(na, 0, 0, nullptr, 0, nullptr)), 3);
}

TEST_F(SortFind, FieldByFieldSearchGoesOnInTheSameRow) {
  build({{"xa", 1}, {"b", 2}});
  na->flags = NARR_INPUT;
  mydom_setAttrS(cols[2]->formField, A_text, "Code");
  FieldEdit* found = nullptr;
  setFind("c", 1, 0, 1);
  // From the name field of row 0, the code "c0" in the same row comes next.
  EXPECT_EQ(findInRow(na, 0, 1, cols[0], 1, &found), 0);
  EXPECT_EQ(found, cols[2]);
  // After the last field of the row, the next row.
  EXPECT_EQ(findInRow(na, 0, 1, cols[2], 1, &found), 1);
  EXPECT_EQ(found, cols[2]);
  // The row field order follows tabIndex: code before name.
  mydom_setAttrI(cols[2]->formField, A_tabIndex, 1);
  mydom_setAttrI(cols[0]->formField, A_tabIndex, 2);
  setFind("x", 1, 0, 0);
  EXPECT_EQ(findInRow(na, 0, 1, cols[0], 0, &found), -1);  // name now comes last
  EXPECT_EQ(findInRow(na, 0, 1, cols[2], 0, &found), 0);
  EXPECT_EQ(found, cols[0]);
}

TEST_F(SortFind, ComboBoxCellsAreSearchedByTheirItemText) {
  build({{"r ", 1}, {"g", 2}, {"zz", 3}});
  DomNode* combo = child(cols[0]->formField, N_ComboBox);
  cols[0]->widget = combo;
  const char* items[][2] = {{"r", "Red"}, {"g", "Green"}};
  for (auto& it : items) {
    DomNode* item = child(combo, N_Item);
    mydom_setAttrS(item, A_name, it[0]);
    mydom_setAttrS(item, A_text, it[1]);
  }
  setFind("re", 1, 1, 0);
  EXPECT_EQ(findInRow(na, 0, 0, nullptr, 0, nullptr), 0);  // "r " is item "r": Red
  EXPECT_EQ(findInRow(na, 0, 1, nullptr, 0, nullptr), 1);  // Green
  setFind("zz", 1, 1, 0);
  EXPECT_EQ(findInRow(na, 0, 0, nullptr, 0, nullptr), -1);  // no item: nothing shown
}

TEST_F(SortFind, FindNextWithoutAFindDoesNothing) {
  build(kPeople);
  na->currRow = 2;
  EXPECT_LT(findInArray(na, 1), -1);
  s_ass(&na->filterText, S(""));
  EXPECT_LT(findInArray(na, 0), -1);
  EXPECT_EQ(na->currRow, 2);
}

TEST_F(SortFind, FindGoesToTheRowFoundOrShowsNothingFound) {
  build(countdown(12));
  page();
  Dialog* d = na->dialog;
  na->currRow = 0;
  setFind("N05", 1, 0, 0);
  EXPECT_EQ(findInArray(na, 0), 6);
  EXPECT_EQ(d->zz_event, ZZ_ROW);
  EXPECT_EQ(na->requestedRow, 6);
  // With wrap-around off, nothing past the last row: the current row stays
  // and the error line says so (through a front end that accepts anything).
  GuiDriver quiet{};
  quiet.connect = [] { return 0; };
  quiet.nodeAdded = quiet.nodeUpdated = quiet.nodeRemoved = [](DomNode*) {};
  quiet.screenWidth = 80;
  quiet.screenHeight = 25;
  GuiDriver* savedDriver = guiDriver;
  guiDriver = &quiet;
  na->currRow = 7;
  na->requestedRow = -1;
  d->zz_event = 0;
  EXPECT_EQ(findInArray(na, 1), -1);
  EXPECT_EQ(na->requestedRow, -1);
  EXPECT_EQ(d->zz_event, 0);
  DomNode* message = nullptr;
  for (DomNode* n = root->firstChild; n; n = n->next)
    if (n->tagName == N_Message) message = n;
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(mydom_getAttrSS(message, "type"), "error");
  myWindow_cleanup();
  guiDriver = savedDriver;
  na->findWrap = 1;
  EXPECT_EQ(findInArray(na, 1), 6);
}

TEST_F(SortFind, TypeAheadSeek) {
  build({{"Anna", 1}, {"bert", 2}, {"Bob", 3}, {"carl", 4}, {"bo", 5}, {"Al", 6}});
  Dialog* d = na->dialog;
  na->currRow = 0;
  struct Step {
    char key;
    double at;
    int row;  // the row the seek goes to; -1 none
  } steps[] = {
      {'b', 0.0, 1},   // from the row after the current one
      {'o', 0.5, 2},   // "bo" within 0.7 s: from the current row on
      {'o', 1.0, -1},  // "boo": nothing
      {'b', 1.2, 2},   // the letters were forgotten: "b" from the current row on
      {'b', 1.5, 4},   // the same letter again: the next row beginning with it
      {'a', 3.0, 5},   // after 0.7 s a fresh start, wrapping round
  };
  for (const Step& s : steps) {
    g_now = 100 + s.at;
    int row = seekTarget(d, s.key, nullptr);
    EXPECT_EQ(row, s.row) << s.key << "@" << s.at;
    if (row >= 0) na->currRow = row;
  }
  // The seek asks for the row it found.
  g_now += 1;
  na->requestedRow = -1;
  EXPECT_EQ(seekRow(d, 'B', nullptr), 1);
  EXPECT_EQ(na->requestedRow, 1);
  EXPECT_EQ(d->zz_event, ZZ_ROW);
}

TEST_F(SortFind, SeekKeysAndArraysItDoesNotTake) {
  build({{"Anna", 1}, {"bert", 2}});
  Dialog* d = na->dialog;
  na->currRow = 0;
  EXPECT_EQ(seekTarget(d, 2000, nullptr), -3);  // Up
  EXPECT_EQ(seekTarget(d, 0, "ab"), -3);        // not one character
  EXPECT_EQ(seekTarget(d, 0, "b"), 1);          // a key text of one character
  // A one-letter accelerator on an active action turns the seek off.
  ActionPeer* p = addActionPeer(d, S("bold"), 0);
  mydom_setAttrS(p->guiNode, A_acceleratorName, "b");
  mydom_setAttrI(p->guiNode, A_active, 1);
  EXPECT_EQ(seekRow(d, 'b', nullptr), 0);
  mydom_setAttrI(p->guiNode, A_active, 0);
  EXPECT_EQ(seekTarget(d, 'a', nullptr), 0);
  mydom_setAttrS(p->guiNode, A_acceleratorName, "control-b");  // a named key, not a letter
  mydom_setAttrI(p->guiNode, A_active, 1);
  g_now += 1;
  EXPECT_GE(seekTarget(d, 'b', nullptr), 0);
  // Input arrays and paged arrays do not seek.
  na->flags = NARR_INPUT;
  EXPECT_EQ(seekTarget(d, 'b', nullptr), -3);
  na->flags = NARR_READONLY | NARR_FILL_BUFFER;
  EXPECT_EQ(seekTarget(d, 'b', nullptr), -3);
}

TEST_F(SortFind, SeekComparesTheSortColumn) {
  build({{"x", 1}, {"y", 2}, {"z", 3}});
  Dialog* d = na->dialog;
  na->currRow = 0;
  sortRows(na, 2, 1);  // by "code", descending: c2, c1, c0
  na->currRow = 0;
  EXPECT_EQ(seekTarget(d, 'c', nullptr), 1);
  EXPECT_EQ(seekTarget(d, 'y', nullptr), -1);  // the name column does not count now
  // A sort column that cannot be searched finds nothing.
  mydom_setAttrI(cols[2]->formField, A_hidden, 1);
  g_now += 1;
  EXPECT_EQ(seekTarget(d, 'c', nullptr), -1);
}

// ---------------------------------------------------------------- filter

TEST_F(SortFind, FilterHidingTheCurrentRowKeepsItAsTheSavedRow) {
  build({{"apple", 1}, {"pear", 2}, {"grape", 3}, {"plum", 4}});
  na->currRow = 1;  // pear
  filterRows(na, S("ap"));
  EXPECT_EQ(order(), (std::vector<int>{0, 2}));
  EXPECT_EQ(na->filteredCount, 2);
  EXPECT_EQ(std::vector<int>(na->s2f, na->s2f + 4), (std::vector<int>{0, 2, -1, -1}));
  EXPECT_EQ(na->currRow, -1);
  EXPECT_EQ(programIndexOf(na, na->currRow), 1);  // what arr_curr reports
  EXPECT_EQ(attr("filter"), "ap");
  EXPECT_EQ(na->findWrap, 0);  // the find no longer wraps round
  filterRows(na, S(""));
  EXPECT_EQ(na->currRow, 1);
  EXPECT_EQ(na->s2f, nullptr);
  EXPECT_EQ(na->filterText, nullptr);
  EXPECT_EQ(visibleCount(na), 4);
  EXPECT_EQ(attr("filter"), "");

  // A current row that passes stays current at its new visual place.
  na->currRow = 3;
  filterRows(na, S("P"));
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3}));  // ignoring case by default
  na->findIgnoreCase = 0;
  filterRows(na, S("p"));
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3}));
  filterRows(na, S("pl"));
  EXPECT_EQ(order(), (std::vector<int>{0, 3}));
  EXPECT_EQ(na->currRow, 1);
}

TEST_F(SortFind, FilterShowsThePassingRowsOnThePage) {
  build(countdown(30));
  page();
  na->currRow = 12;  // "n17"
  setFilter(na, S("n1"));
  EXPECT_EQ(attr("size"), "10");
  EXPECT_EQ(shown(0, 0), "n19");
  EXPECT_EQ(shown(0, 9), "n10");
  EXPECT_EQ(na->currRow, 2);
  setFilter(na, S(""));
  EXPECT_EQ(attr("size"), "30");
  EXPECT_EQ(na->currRow, 12);
  EXPECT_EQ(na->arrOffs, 3);  // the current row is in view again
  EXPECT_EQ(shown(0, 0), "n26");
}

TEST_F(SortFind, FilterColumnsAndEmptyResults) {
  build({{"n12", 3}, {"x", 12}, {"y", 4}});
  na->findColumn = 2;  // chosen in the find dialog: only "n"
  filterRows(na, S("12"));
  EXPECT_EQ(order(), (std::vector<int>{1}));
  na->findColumn = 0;
  filterRows(na, S("12"));
  EXPECT_EQ(order(), (std::vector<int>{0, 1}));
  filterRows(na, S("nothing"));
  EXPECT_EQ(na->filteredCount, 0);
  EXPECT_EQ(visibleCount(na), 0);
  EXPECT_EQ(na->currRow, -1);
}

TEST_F(SortFind, TreesAreNotFiltered) {
  build({{"a", 1}, {"b", 2}});
  newTree(na, nullptr);
  filterRows(na, S("a"));
  EXPECT_EQ(na->flags2 & NARR_FILTER_ACTIVE, 0);
  EXPECT_EQ(na->s2f, nullptr);
  EXPECT_EQ(attr("filter"), "(none)");
  setFilter(na, S("a"));
  EXPECT_EQ(attr("filter"), "(none)");
}

// ---------------------------------------------------------------- find dialog

// Stand-in of the library module: records its arguments and returns nothing
// (the user cancelled), after setting INT_FLAG as a cancel does.
const char* kQbxfind = R"(module qbxfind
  type integer
  type string
  type record 0 number 1 title
  type array 0 2
  modvar columns 3
  modvar gotText 1
  modvar gotCase 0
  modvar gotWrap 0
  modvar gotColumn 0
  modvar gotRepeat 0
  function qbxfind
    npar 5
    nret 4
    local t 1
    local c 0
    local w 0
    local k 0
    local r 0
    code
      popArg 4
      popArg 3
      popArg 2
      popArg 1
      popArg 0
      pushMod 1
      pushLoc 0
      assF
      pushMod 2
      pushLoc 1
      assF
      pushMod 3
      pushLoc 2
      assF
      pushMod 4
      pushLoc 3
      assF
      pushMod 5
      pushLoc 4
      assF
      ret
    end
  end
end
)";

TEST_F(SortFind, FindDialogReturningNothingEndsTheFind) {
  std::string dir = qbxtest::tempDir();
  MyString* savedPath0 = nullptr;
  s_ass(&savedPath0, vm_program.modulePath);
  s_ass(&vm_program.modulePath, S(dir.c_str()));
  build({{"a", 1}});
  // Without the module the installation is broken: the program stops.
  EXPECT_DEATH(callQbxfind(na), "m != NULL");
  freeRecords(na->dialog);
  s_ass(&vm_program.modulePath, savedPath0);
  s_free(&savedPath0);

  qbxasm::Bytes b = qbxasm::assemble(kQbxfind);
  qbxtest::writeFile(dir + "/qbxfind.42m", std::string(b.begin(), b.end()));
  MyString* savedPath = nullptr;
  s_ass(&savedPath, vm_program.modulePath);
  s_ass(&vm_program.modulePath, S(dir.c_str()));
  auto savedInvoke = qbxFunction_invoke;
  qbxFunction_invoke = vm_interpreteD_impl;
  auto savedFlags = vm_program.flags;
  vm_program.flags |= QBX_PROG_EXECUTE;  // modules get the storage of their variables

  build({{"a", 1}, {"b", 2}});
  mydom_setAttrI(cols[1]->formField, A_hidden, 1);  // not offered
  mydom_setAttrS(cols[2]->formField, A_text, "Code");
  s_ass(&na->filterText, S("a"));
  na->findColumn = 2;  // not offered: becomes "any"
  qbx_intflag = 1;
  callQbxfind(na);
  EXPECT_EQ(qbx_intflag, 1);
  EXPECT_EQ(na->currRow, -1);

  Module* m = vm_moduleForName("qbxfind");
  auto number = [&](const char* name) { return fieldToInt(vm_lookupVariable(m, name)); };
  EXPECT_STREQ(field_to_string(vm_lookupVariable(m, "gotText"))->chars, "a");
  EXPECT_EQ(number("gotCase"), 1);
  EXPECT_EQ(number("gotWrap"), 1);
  EXPECT_EQ(number("gotColumn"), 0);
  EXPECT_EQ(number("gotRepeat"), 0);
  Field* columns = vm_lookupVariable(m, "columns");
  ASSERT_EQ(qbxArray_getLength(columns), 2);
  std::string listed;
  for (int i = 0; i < 2; i++) {
    Field e, num, title;
    qbxArray_getElement(columns, i, &e);
    field_get_member(&e, 0, &num);
    field_get_member(&e, 1, &title);
    listed += std::to_string(fieldToInt(&num)) + ":" + field_to_string(&title)->chars + " ";
  }
  EXPECT_EQ(listed, "1:Name 3:Code ");

  qbx_intflag = 0;
  qbxFunction_invoke = savedInvoke;
  vm_program.flags = savedFlags;
  s_ass(&vm_program.modulePath, savedPath);
  s_free(&savedPath);
}

}  // namespace
