// Array rows: the sort index and its upkeep on insert and delete, the sort
// comparison, row binding, paged counts, selection flags, the attributes of
// the screen array, row permissions, aggregates and flat records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ndialog_fixture.h"

namespace {

using ndtest::IntRecord;
using ndtest::readInt;
using ndtest::S;
using ndtest::Var;
using ndtest::writeInt;

// The null INT, mixed with real values in the sorting and aggregate tests.
constexpr int32_t kNull = QBX_NULL_INT;

class ArrayRows : public ndtest::DialogTest {
 protected:
  // Copies n raw entries without looking at s2fLength, so a test can also see the end mark behind
  // the last valid one.
  static std::vector<int> index(NArray* na, int n) { return std::vector<int>(na->s2f, na->s2f + n); }
  // Entry i of s2f is the program row shown at position i. The count is set before the reset, so
  // that the index has room for the entries written afterwards.
  static void setIndex(NArray* na, const std::vector<int>& v) {
    na->arrCount = static_cast<int>(v.size());
    resetSortIndex(na);
    for (size_t i = 0; i < v.size(); i++) na->s2f[i] = v[i];
  }
  // Fills column c of rows 0..n-1.
  static void column(Var& v, int c, const std::vector<int32_t>& values) {
    // Goes through the runtime's own element and member access, so the values sit where the code
    // under test looks for them.
    for (size_t i = 0; i < values.size(); i++) {
      Field m;
      Field e = v.at(static_cast<int>(i));
      field_get_member(&e, c, &m);
      writeInt(m, values[i]);
    }
  }
  // Each call adds a new grid and table to the form, so a test that needs the same table twice
  // must keep the pointer.
  DomNode* table() { return child(child(formNode, N_Grid), N_Table); }
};

TEST_F(ArrayRows, SortIndexFollowsInsertAndDelete) {
  NArray* na = newNArray(newDialog());
  EXPECT_EQ(visualIndexOf(na, 2), 2);  // no index: rows are in program order
  // Inserting does not create an index: an unsorted array stays without one.
  sortIndex_insertElement(na, 0);
  EXPECT_EQ(na->s2f, nullptr);

  setIndex(na, {2, 0, 1});
  // Entries from 2 upwards move up by one, so the old 2 becomes 3, and the new 2 is put just
  // before it: {2, 0, 1} becomes {2, 3, 0, 1}.
  sortIndex_insertElement(na, 2);  // the new row takes the place of the old row 2
  EXPECT_EQ(index(na, 4), (std::vector<int>{2, 3, 0, 1}));
  EXPECT_EQ(na->s2fLength, 4);
  // The index functions maintain s2fLength, but the row count is left to the caller.
  na->arrCount = 4;
  // The two lookups are inverse directions: program row 3 stands at position 1, and position 2
  // shows program row 0.
  EXPECT_EQ(visualIndexOf(na, 3), 1);
  EXPECT_EQ(programIndexOf(na, 2), 0);

  // Entry 0 drops out and the larger ones move down by one: {2, 3, 0, 1} becomes {1, 2, 0}, with
  // S2F_END in the freed place.
  sortIndex_deleteElement(na, 0);
  EXPECT_EQ(index(na, 4), (std::vector<int>{1, 2, 0, S2F_END}));
  EXPECT_EQ(na->s2fLength, 3);
  na->arrCount = 3;

  // Row 3 equals the current count, so there is no old row to take the place of and it goes to the
  // end.
  sortIndex_insertElement(na, 3);  // append
  EXPECT_EQ(index(na, 4), (std::vector<int>{1, 2, 0, 3}));

  // A row the filter hides is not in the index: deleting it keeps the others.
  setIndex(na, {2, 0});
  // Three rows of which two pass the filter: row 1 is missing from the index, and it is also the
  // current row.
  na->arrCount = 3;
  na->filteredCount = 2;
  na->flags2 = NARR_FILTER_ACTIVE;
  na->filterRow = 1;
  // Nothing is removed from the index, but the numbers above 1 still have to close the gap, so 2
  // becomes 1.
  sortIndex_deleteElement(na, 1);
  EXPECT_EQ(index(na, 2), (std::vector<int>{1, 0}));
  // Position -1 stands for the filtered-out current row and gives filterRow.
  EXPECT_EQ(programIndexOf(na, -1), 1);
}

TEST_F(ArrayRows, SortIndexInconsistenciesAreInternalErrors) {
  NArray* na = newNArray(newDialog());
  setIndex(na, {1, 0, 2});
  // A row missing from the index is acceptable only under a filter, and none is active here.
  EXPECT_DEATH(sortIndex_deleteElement(na, 5), "na->filterActive");
  // Row 1 is listed twice, which trips the check on a second match. In the next case row 1 is not
  // listed at all, so the count of matches ends at 0 instead of 1.
  setIndex(na, {1, 1, 2});
  EXPECT_DEATH(sortIndex_insertElement(na, 1), "k == 0");
  setIndex(na, {0, 0, 2});
  EXPECT_DEATH(sortIndex_insertElement(na, 1), "k == 1");
}

TEST_F(ArrayRows, SortIsStableWithNullsLowest) {
  IntRecord rec(2);
  Var v(&rec.array);
  column(v, 1, {3, kNull, 1, 3, kNull});
  NArray* na = newNArray(newDialog());
  na->programArray = v.f;
  na->arrCount = 5;
  // qsort passes no context to its comparison function, so array, column and direction travel in
  // globals that must be set before the call.
  dialog_sortArray = na;
  dialog_sortColumn = 1;
  struct Case {
    int direction;
    std::vector<int> order;
  } cases[] = {{1, {1, 4, 2, 0, 3}}, {-1, {0, 3, 2, 1, 4}}};
  // Rows 1 and 4 are null, row 2 holds 1, rows 0 and 3 hold 3. Descending is not the ascending
  // order reversed: equal rows keep their program order in both directions.
  for (const Case& c : cases) {
    std::vector<int> rows = {0, 1, 2, 3, 4};
    dialog_sortDirection = c.direction;
    // qsort does not promise stability, so the comparison itself has to settle ties by row number.
    std::qsort(rows.data(), rows.size(), sizeof(int), sortCompare);
    EXPECT_EQ(rows, c.order) << c.direction;
  }
  // The global must not go on pointing at this test's array.
  dialog_sortArray = nullptr;
}

TEST_F(ArrayRows, SortColumnsOfATable) {
  DomNode* t = table();
  DomNode* cols[3];
  for (DomNode*& c : cols) c = child(t, N_TableColumn);
  child(t, N_RowInfoList);  // other children are skipped
  mydom_setAttrI(cols[1], A_unsortable, 1);
  // The edits are chained as e2, e0, e1, unlike the columns, so a table column number and a list
  // position cannot be confused unnoticed.
  FieldEdit* e2 = newEdit(cols[2]);
  FieldEdit* e0 = newEdit(cols[0]);
  FieldEdit* e1 = newEdit(cols[1]);
  e2->next = e0;
  e0->next = e1;
  // Table column 0 belongs to e0, which is second in the list, hence 1. Column 1 is unsortable and
  // column 3 does not exist; both give -1.
  EXPECT_EQ(sortColumnIndex(t, e2, 0), 1);
  EXPECT_EQ(sortColumnIndex(t, e2, 1), -1);
  EXPECT_EQ(sortColumnIndex(t, e2, 2), 0);
  EXPECT_EQ(sortColumnIndex(t, e2, 3), -1);
  EXPECT_EQ(editByColno(t, e2, 1), e1);
  // Without a table the number is simply a position in the edit list.
  EXPECT_EQ(editByColno(nullptr, e2, 1), e0);
  setSortAttributes(t, 2, 1);
  EXPECT_STREQ(mydom_getAttrSS(t, "sortType"), "desc");
  // Column -1 means unsorted: the sort type is emptied although the direction passed is still 1.
  setSortAttributes(t, -1, 1);
  EXPECT_STREQ(mydom_getAttrSS(t, "sortType"), "");
  EXPECT_STREQ(mydom_getAttrSS(t, "sortColumn"), "-1");
}

TEST_F(ArrayRows, BindRowPointsTheColumnsAtTheRow) {
  IntRecord rec(2);
  Var v(&rec.array);
  column(v, 0, {10, 20, 30});
  column(v, 1, {11, 21, 31});
  NArray* na = newNArray(newDialog());
  na->programArray = v.f;
  na->arrCount = 3;
  na->bufferSize = 2;
  na->arrOffs = 1;
  FieldEdit* a = newEdit(nullptr);
  FieldEdit* b = newEdit(nullptr);
  a->next = b;
  na->columns = a;
  // Visual row 1 is program row 0, row 2 is program row 1 and row 0 is program row 2, which gives
  // the values expected below.
  setIndex(na, {2, 0, 1});
  struct Case {
    int v, line, a, b;
    bool off;
  } cases[] = {{1, 0, 10, 11, false}, {2, 1, 20, 21, false}, {0, -1, 30, 31, true}};
  for (const Case& c : cases) {
    // Starts from the opposite of the expected flag, so the test sees bindRow both set and clear
    // it.
    a->flags2 = c.off ? 0 : EDIT_F2_NOWRITE;
    bindRow(na, c.v);
    EXPECT_EQ(readInt(a->target), c.a) << c.v;
    EXPECT_EQ(readInt(b->target), c.b) << c.v;
    EXPECT_EQ(a->valueIndex, c.line);
    EXPECT_EQ((a->flags2 & EDIT_F2_NOWRITE) != 0, c.off);
  }
  // Paged: the program array holds the buffer only.
  na->flags = NARR_FILL_BUFFER;
  // Visual row 2 less the offset 1 is element 1 of the buffer, which holds 20.
  bindRow(na, 2);
  EXPECT_EQ(readInt(a->target), 20);
  // Current row 0 lies above offset 1, so its data is not in the buffer.
  na->currRow = 0;
  na->triggers[NA_ON_FILL_BUFFER] = 1;
  // Emptied first, as the earlier binding would otherwise hide the fact that nothing was bound.
  a->target = Field{};
  bindCurrentRow(na);  // off the page of a paged array: not bound
  EXPECT_EQ(a->target.data, nullptr);
  // bindRow takes an existing row for granted; the range has to be checked before calling it.
  EXPECT_DEATH(bindRow(na, 3), "vIdx >= 0 && vIdx < na->arrCount");
}

TEST_F(ArrayRows, PagedCounts) {
  struct Case {
    // n is the count passed in. With 32 rows the current row 35 falls back to 31 and the offset to
    // 32 - 10 = 22. A missing current row becomes 0 once there are rows, and -5 is treated as 0
    // rows.
    int pageSize, count, offs, curr, n;
    int wantCount, wantOffs, wantCurr;
    bool open;
  } cases[] = {
      {10, 50, 30, 35, -1, 20, 0, 0, true},     // open count: two pages
      {10, 50, 30, 35, 32, 32, 22, 31, false},  // shrinking keeps the last page full
      {10, 50, 3, 5, 8, 8, 0, 5, false},        // but never below 0
      {10, 50, 30, -1, 100, 100, 30, 0, false},
      {10, 50, 0, 0, -5, 0, 0, -1, false},
  };
  Dialog* d = newDialog();
  for (const Case& c : cases) {
    NArray* na = newNArray(d);
    na->triggers[NA_ON_FILL_BUFFER] = 1;
    na->pageSize = c.pageSize, na->arrCount = c.count, na->arrOffs = c.offs, na->currRow = c.curr;
    // Set beforehand, so that a definite count is seen to clear it.
    na->flags = NARR_OPEN_COUNT;
    // Gives the array selection flags to lose: an open count drops them, a definite one keeps
    // them.
    growSelection(&na->selection, &na->selectionCapacity, c.count);
    // The dialog is shared by all cases, so the change mark is cleared to be proved anew each
    // time.
    d->inputFlags = 0;
    setArrayCount(na, c.n);
    EXPECT_EQ(na->arrCount, c.wantCount) << c.n;
    EXPECT_EQ(na->arrOffs, c.wantOffs) << c.n;
    EXPECT_EQ(na->currRow, c.wantCurr) << c.n;
    EXPECT_EQ((na->flags & NARR_OPEN_COUNT) != 0, c.open) << c.n;
    EXPECT_EQ(na->selection == nullptr, c.open) << c.n;
    EXPECT_TRUE(na->flags & NARR_COUNT_CHANGED);
    EXPECT_TRUE(d->inputFlags & DLG_LENGTHS_CHANGED);
  }
}

TEST_F(ArrayRows, CountsOfOtherArrays) {
  IntRecord rec(1);
  Var v(&rec.array);
  NArray* na = newNArray(newDialog());
  na->programArray = v.f;
  na->arrCount = 4;
  setArrayCount(na, 9);  // a program's own array keeps its count
  EXPECT_EQ(na->arrCount, 4);
  EXPECT_EQ(na->flags, 0);
  // Setting dynamicArray is what makes the count follow: the row count and the length of the
  // program's array then change together.
  na->dynamicArray = &v.f;  // an array a dynamic dialog made follows it
  setArrayCount(na, 6);
  EXPECT_EQ(na->arrCount, 6);
  EXPECT_EQ(qbxArray_getLength(&v.f), 6);

  // During ON FILL BUFFER the program array grows to the rows asked for.
  NArray* paged = newNArray(na->dialog);
  Var buffer(&rec.array);
  paged->programArray = buffer.f;
  paged->flags = NARR_FILL_BUFFER;
  // Offset 5 and a new count of 12 leave 12 - 5 = 7 rows to fill, more than the page size of 5.
  paged->pageSize = 5, paged->arrCount = 10, paged->arrOffs = 5;
  paged->dialog->currState = DS_ON_FILL_BUFFER;
  setArrayCount(paged, 12);
  EXPECT_EQ(qbxArray_getLength(&buffer.f), 7);
  EXPECT_TRUE(paged->flags & NARR_COUNT_CHANGED);
  // Clears the change mark; repeating the same count must not set it again.
  paged->flags = NARR_FILL_BUFFER;
  setArrayCount(paged, 12);  // nothing changed: nothing to send
  EXPECT_FALSE(paged->flags & NARR_COUNT_CHANGED);
}

TEST_F(ArrayRows, Permissions) {
  // A static array of three INTs. It limits the rows through its type alone, as the cases using it
  // have no maxCount.
  FieldType static3{T_Array, 12, 3, &FT_int, nullptr, nullptr, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  struct Case {
    uint16_t flags;
    uint8_t permissions;
    int count, maxCount;
    bool fixed3;
    bool insert, append;
  } cases[] = {
      {NARR_INPUT, NARR_NO_APPEND, 0, -1, false, true, true},  // empty: append still allowed
      {NARR_INPUT, NARR_NO_APPEND | NARR_NO_INSERT, 0, -1, false, false, false},
      {NARR_INPUT, NARR_NO_APPEND, 2, -1, false, true, false},
      {NARR_INPUT, NARR_NO_INSERT, 2, -1, false, false, true},
      {NARR_READONLY, 0, 0, -1, false, false, false},
      {NARR_INPUT, 0, 3, 3, false, false, false},
      {NARR_INPUT, 0, 2, 3, false, true, true},
      {NARR_INPUT, 0, 3, -1, true, false, false},
      {NARR_INPUT, 0, 2, -1, true, true, true},
  };
  NArray* na = newNArray(newDialog());
  for (const Case& c : cases) {
    // One array serves all cases, so everything the two checks depend on is set anew each time.
    na->flags = c.flags, na->permissions = c.permissions, na->arrCount = c.count, na->maxCount = c.maxCount;
    na->programArray = Field{nullptr, c.fixed3 ? &static3 : nullptr};
    EXPECT_EQ(canInsertRow(na) != 0, c.insert) << &c - cases;
    EXPECT_EQ(canAppendRow(na) != 0, c.append) << &c - cases;
  }
}

// The average counts the null row in its divisor: (2 + 4) / 3 = 2, not 3. The other kinds skip
// nulls, a sum of nothing but nulls is empty, and the count is the number of rows.
TEST_F(ArrayRows, Aggregates) {
  IntRecord rec(6);
  Var v(&rec.array);
  column(v, 0, {2, kNull, 4});
  column(v, 1, {1, 2, 3});
  column(v, 2, {5, kNull, 3});
  column(v, 3, {5, 9, kNull});
  column(v, 5, {kNull, kNull, kNull});
  DomNode* t = table();
  const char* kinds[] = {"avg", "sum", "min", "max", "count", "sum"};
  FieldEdit* prev = nullptr;
  NArray* na = newNArray(newDialog());
  for (const char* k : kinds) {
    DomNode* col = child(t, N_TableColumn);
    mydom_setAttrS(col, A_aggregateType, k);
    FieldEdit* e = newEdit(col);
    (prev ? prev->next : na->columns) = e;
    prev = e;
  }
  DomNode* programmed = child(t, N_TableColumn);
  // A "program" aggregate is calculated by the program, so evaluation must leave its value alone.
  mydom_setAttrS(programmed, A_aggregateType, "program");
  mydom_setAttrS(programmed, A_aggregateValue, "mine");
  prev->next = newEdit(programmed);
  na->programArray = v.f;
  na->arrCount = 3;
  // Without NARR_AGGREGATES the attribute is not even created, hence a null pointer rather than an
  // empty string.
  evalAggregate(na);  // not marked as having aggregates: nothing
  EXPECT_EQ(mydom_getAttrSS(na->columns->formField, "aggregateValue"), nullptr);
  na->flags2 = NARR_AGGREGATES;
  evalAggregate(na);
  const char* want[] = {"2", "6", "3", "9", "3", "", "mine"};
  int i = 0;
  for (FieldEdit* e = na->columns; e; e = e->next, i++)
    EXPECT_STREQ(mydom_getAttrSS(e->formField, "aggregateValue"), want[i]) << i;
  // Without rows the average becomes empty, replacing the earlier "2", while the count becomes
  // "0".
  na->arrCount = 0;  // no rows: nothing to add up
  evalAggregate(na);
  EXPECT_STREQ(mydom_getAttrSS(na->columns->formField, "aggregateValue"), "");
  EXPECT_STREQ(mydom_getAttrSS(na->columns->next->next->next->next->formField, "aggregateValue"), "0");
}

TEST_F(ArrayRows, SelectionFlags) {
  DomNode* t = table();
  DomNode* infos = child(t, N_RowInfoList);
  for (int i = 0; i < 3; i++) child(infos, N_RowInfo);
  Dialog* d = newDialog();
  NArray* na = newNArray(d);
  na->rowInfoList = infos;
  mydom_nodeRetain(infos);
  // The page covers rows 2 to 4, so row 3 is shown by RowInfo 1.
  na->arrCount = 6, na->pageSize = 3, na->arrOffs = 2;
  setRowSelected(na, 3, 1);  // on the page: its RowInfo shows it
  EXPECT_STREQ(mydom_getAttrSS(mydom_getChildByIndex(infos, 1), "selected"), "1");
  EXPECT_FALSE(d->flags & DLG_SELECTION_PENDING);  // no ON SELECTION CHANGE
  na->triggers[NA_ON_SELECTION_CHANGE] = 4;
  // Row 0 has no RowInfo, but with a trigger set the change is still recorded in the array and
  // made pending in the dialog.
  setRowSelected(na, 0, 1);  // off the page
  EXPECT_TRUE(na->flags2 & NARR_SELECTION_CHANGED);
  EXPECT_TRUE(d->flags & DLG_SELECTION_PENDING);
  // Rows 0 and 3 are selected. Inserting at 1 moves the second mark to 4; deleting row 0 removes
  // its mark and brings the other back to 3.
  selectionInsertRow(na, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(na->selection), 6), std::string("\1\0\0\0\1\0", 6));
  selectionDeleteRow(na, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(na->selection), 6), std::string("\0\0\0\1\0\0", 6));
  EXPECT_GE(na->selectionCapacity, 64);
  // The field is cleared together with the reference it held. Row 2 is on the page, so selecting
  // it needs a RowInfo list and fails without one.
  na->rowInfoList = nullptr;
  mydom_nodeRelease(infos);
  EXPECT_DEATH(setRowSelected(na, 2, 1), "getRowInfoNodeAt");
}

TEST_F(ArrayRows, ArrayAttributes) {
  DomNode* t = table();
  Dialog* d = newDialog();
  NArray* na = newNArray(d);
  na->scrollable = t;
  // scrollable and table are two separate holders of the same node, so each gets its own
  // reference.
  mydom_nodeRetain(t);
  na->table = t;
  mydom_nodeRetain(t);
  na->arrCount = 8, na->filteredCount = 3, na->flags2 = NARR_FILTER_ACTIVE;
  // The 99 is ignored: with a filter active the visible count is filteredCount, 3, and not the 8
  // rows of the array.
  setArrayAttribute(na, A_size, 99);  // the size is always the visible count
  EXPECT_STREQ(mydom_getAttrSS(t, "size"), "3");

  // A screen record repeated on lines: its fields take the attribute.
  DomNode* grid = child(formNode, N_Grid);
  DomNode* f1 = child(grid, N_Matrix);
  DomNode* f2 = child(grid, N_Matrix);
  NArray* sr = newNArray(d);
  FieldEdit* e1 = newEdit(f1);
  FieldEdit* e2 = newEdit(f2);
  e1->next = e2;
  sr->columns = e1;
  setArrayAttribute(sr, A_offset, 4);
  EXPECT_STREQ(mydom_getAttrSS(f2, "offset"), "4");
  sr->flags = NARR_READONLY | NARR_INPUT;
  // With both flags set, the current row is written to the current field alone and the other
  // fields get -1.
  d->currField = e2;
  setArrayAttribute(sr, A_currentRow, 2);
  EXPECT_STREQ(mydom_getAttrSS(f1, "currentRow"), "-1");
  EXPECT_STREQ(mydom_getAttrSS(f2, "currentRow"), "2");
}

TEST_F(ArrayRows, RestartArrayInput) {
  Dialog* d = newDialog();
  NArray* na = newNArray(d);
  NArray* other = newNArray(d);
  d->currArray = na;
  d->currState = DS_INTERACTIVE;
  d->currField = newEdit(nullptr);
  d->inputFlags = DLG_IN_FIELD | DLG_BACKWARDS;
  d->returnLevel = 2;
  na->flags = NARR_APPENDED | NARR_INPUT;
  // Array input restarts only for the dialog's current array; for another one nothing moves.
  restartArrayInput(d, other);  // not the current array
  EXPECT_EQ(d->currState, DS_INTERACTIVE);
  // Sends the dialog back to its first state and forgets field, return level and the appended
  // mark. The direction flag and the array's input mode survive.
  restartArrayInput(d, na);
  EXPECT_EQ(d->currState, DS_BEFORE_DIALOG);
  EXPECT_EQ(d->level, 4);
  EXPECT_EQ(d->returnLevel, 0);
  EXPECT_EQ(d->currField, nullptr);
  EXPECT_EQ(d->inputFlags, DLG_BACKWARDS);
  EXPECT_EQ(na->flags, NARR_INPUT);
}

TEST_F(ArrayRows, FlatRecordMembers) {
  // RECORD a INT, r RECORD b INT, c INT END RECORD, d INT
  FieldMember inner[] = {{8, &FT_int, const_cast<char*>("b")}, {12, &FT_int, const_cast<char*>("c")}};
  // The nested record starts at 16 in the outer one, so b is found at 16 + 8 = 24 and c at 16 + 12
  // = 28. The record r itself gets no entry.
  FieldType innerType{T_Struct, 16, 2, nullptr, inner, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  FieldMember outer[] = {{8, &FT_int, const_cast<char*>("a")},
                         {16, &innerType, const_cast<char*>("r")},
                         {32, &FT_int, const_cast<char*>("d")}};
  FieldType outerType{T_Struct, 40, 3, nullptr, outer, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(_flatRecordLength(&outerType), 4);
  FieldMember flat[4];
  // The last argument is the index to start at and the result is the next free one, so the caller
  // must size the array with _flatRecordLength first.
  ASSERT_EQ(_flatRecordMembers(&outerType, flat, 0), 4);
  const int offsets[] = {8, 24, 28, 32};
  const char* names[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(flat[i].offset, offsets[i]);
    EXPECT_STREQ(flat[i].name, names[i]);
  }
  EXPECT_DEATH(_flatRecordLength(&FT_int), "t->ftType == T_Struct");
}

TEST_F(ArrayRows, VariableScrollGrid) {
  DomNode* sg = child(formNode, N_ScrollGrid);
  DomNode* slot = sg;
  EXPECT_EQ(variableFieldScrollGrid(&slot), nullptr);  // fixed page size by default
  // The attribute has to be present and 0; a missing one counts as fixed.
  mydom_setAttrI(sg, A_wantFixedPageSize, 0);
  EXPECT_EQ(variableFieldScrollGrid(&slot), sg);
  // A table is refused whatever its attributes, since only a scroll grid qualifies.
  slot = table();
  EXPECT_EQ(variableFieldScrollGrid(&slot), nullptr);
}

}  // namespace
