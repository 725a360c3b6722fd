// Row insertion, deletion and selection over the items table of the arrays
// form (id INTEGER, name STRING): rows the program inserts and deletes with
// the current row, sort index, selection bytes, cell attributes and page kept
// in step; the current row set by the program; cell attributes; multi-row
// selection and its tab-separated text (read back with Python's csv module);
// the list actions of a display array with their STATUS and INT_FLAG; CANCEL
// INSERT and CANCEL DELETE; tree nodes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "myAssign.h"
#include "myConv.h"
#include "myLog.h"
#include "myStringBuffer.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "qbxlib.h"
#include "windowtest.h"
#include "logdetail.h"

namespace {

using ndtest::readInt;
using ndtest::Var;
using ndtest::member;
using ndtest::writeInt;
using wintest::attr;
using wintest::S;

// Stands for a NULL id in the expected lists: ids() puts it in for a NULL field, and items() given
// it stores a NULL id.
constexpr int kNull = QBX_NULL_INT;

// RECORD id INTEGER, name STRING and a dynamic array of it.
struct ItemRecord {
  // The id lies at byte 8 and the name at byte 16 of a 24-byte element;
  // UserInsertAndDeleteShiftTheScreenLines relies on the 8 when it checks where the id column
  // points.
  FieldMember members[2] = {{8, &FT_int, const_cast<char*>("id")}, {16, &FT_String, const_cast<char*>("name")}};
  FieldType type{T_Struct, 24, 2, nullptr, members, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // The element type is the type member of this same object, so an ItemRecord must stay in place
  // while an array made from it lives. A copy would still point into the original.
  FieldType array{T_DArray, 8, 0, &type, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

using logdetail::g_detail;
using logdetail::kDetailOnly;

// Fixture for an items array with no event loop running: items() builds a dialog with one array,
// and the tests set the state, level and current row by hand before calling the engine functions
// directly. The array data belongs to the fixture and the dialog only refers to it, which fixes
// the order of clean-up.
class RowOps : public wintest::Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    mylogSetRt(&kDetailOnly);
    open("w", 1, 1, 24, 80);
    show("arrays");
    form = window_getForm(window_current);
    ASSERT_NE(form, nullptr);
    // STATUS and INT_FLAG are globals that the list action tests overwrite; TearDown puts these
    // values back so that no test passes its own on to the next.
    savedStatus_ = qbx_status;
    savedIntFlag_ = qbx_intflag;
  }
  void TearDown() override {
    // Drops what a test that stopped early may have left on the runtime stack.
    mystack_release(64);
    while (firstDialog) freeDialog(firstDialog);
    // The dialogs are freed before this, since an array may still refer to attrs_. The type is
    // null unless a test made the attribute array, and then there is nothing to free.
    if (attrs_.type) field_auto_free(&attrs_);
    dialog_arrCount = dialog_arrCurr = dialog_scrLine = 0;
    qbx_status = savedStatus_;
    qbx_intflag = savedIntFlag_;
    mylogSetRt(nullptr);
    Windows::TearDown();
  }
  Dialog* dialog() {
    Dialog* d = detachAll(N_Dialog, 1);
    d->exitStatus = 0;
    return d;
  }
  // Gives the form's own node of a column, where tests set defaultValue, tabIndex or hidden. What
  // a row shows is in the value nodes, which shown() reads.
  DomNode* field(const char* colName) { return findNodeByAttribute(form->guiNode, A_colName, colName); }

  // An array over the items table with these ids (names "n<id>"), current row 0.
  NArray* items(const std::vector<int>& ids, int input = 0) {
    // Replacing v_ destroys the array of an earlier call, to which the earlier dialog still
    // refers. A test that calls items() more than once therefore frees the dialog d before the
    // next call.
    v_ = std::make_unique<Var>(&rec_.array);
    qbxArray_setLength(&v_->f, static_cast<int>(ids.size()));
    for (size_t i = 0; i < ids.size(); i++) {
      Field e = v_->at(static_cast<int>(i)), m;
      field_get_member(&e, 0, &m);
      writeInt(m, ids[i]);
      field_get_member(&e, 1, &m);
      // The name is filled even when the id is NULL, so a NULL id in the list does not make the
      // whole row NULL.
      field_assign_str(&m, ("n" + std::to_string(ids[i])).c_str());
    }
    d = dialog();
    // input 0 makes a display array and 1 an input array. The check is an EXPECT because ASSERT
    // macros need a function returning void.
    EXPECT_EQ(addArray(d, S("items"), &v_->f, input), 0);
    na = d->arrays;
    d->currArray = na;
    // currRow is a zero-based visual index, with -1 meaning that there is no current row.
    na->currRow = ids.empty() ? -1 : 0;
    // Writes the rows into the value nodes; without it shown() would have nothing of the new array
    // to read.
    refreshArray(na);
    return na;
  }
  // The ids of the program rows (kNull for NULL).
  std::vector<int> ids() {
    // Reads the program's array and not the screen, so the result is in program order whatever the
    // sort.
    std::vector<int> out;
    for (int i = 0; i < qbxArray_getLength(&v_->f); i++) {
      Field e = v_->at(i), m;
      field_get_member(&e, 0, &m);
      out.push_back(field_is_null(&m) ? kNull : readInt(m));
    }
    return out;
  }
  // The ids in visual order.
  std::vector<int> visualIds() {
    std::vector<int> all = ids(), out;
    // Walks the visual rows and maps each to its program row. With ids 10, 20, 30, 40 sorted
    // descending, visual row 0 is program row 3, so the first id returned is 40.
    for (int v = 0; v < rowCount(na); v++) out.push_back(all[static_cast<size_t>(programIndexOf(na, v))]);
    return out;
  }
  // currRow counts visual rows while ids() counts program rows, hence the mapping. Call it only
  // while there is a current row, as the vector is indexed without a check.
  int currentId() { return ids()[static_cast<size_t>(programIndexOf(na, na->currRow))]; }
  // What the id column shows on screen line s.
  std::string shown(int s) { return attr(edit_getValueNodeAt(na->columns, s), "value"); }
  std::string name(int row) {
    Field e = v_->at(row), m;
    field_get_member(&e, 1, &m);
    if (field_is_null(&m)) return "<null>";
    MyString* t = nullptr;
    // Holds the converted text while it is copied into a std::string, and releases it afterwards.
    s_ass(&t, field_to_string(&m));
    std::string r = t->chars;
    s_free(&t);
    return r;
  }
  // A null text makes the name NULL, which name() reads back as "<null>".
  void setName(int row, const char* text) {
    Field e = v_->at(row), m;
    field_get_member(&e, 1, &m);
    if (text)
      field_assign_str(&m, text);
    else
      field_init_null(&m);
  }
  // Cell attributes: one text per row, held by the test.
  void cellTexts(const std::vector<const char*>& texts) {
    // attrs_ keeps its data in attrsStorage_, so both are members and live as long as the array
    // refers to them.
    makeDynamicArrayOfString(&attrs_, &attrsStorage_);
    qbxArray_setLength(&attrs_, static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); i++) {
      Field t;
      qbxArray_getElement(&attrs_, static_cast<int>(i), &t);
      // A null entry is skipped and its element stays NULL, which means no attribute for that row.
      if (texts[i]) field_assign_str(&t, texts[i]);
    }
    // The array works on attrs_ itself: insertRow and deleteRow shift its elements along with the
    // rows, which is why cellTextsNow() can read the outcome from attrs_.
    setArrayAttributes(na, &attrs_);
  }
  std::vector<std::string> cellTextsNow() {
    std::vector<std::string> out;
    for (int i = 0; i < qbxArray_getLength(&attrs_); i++) {
      Field t;
      qbxArray_getElement(&attrs_, i, &t);
      // The element's data is the address of a string pointer, hence the double indirection. NULL
      // reads as an empty text.
      out.push_back(field_is_null(&t) ? "" : std::string((*static_cast<MyString**>(t.data))->chars));
    }
    return out;
  }
  std::vector<int> selected() {
    std::vector<int> out;
    for (int i = 0; i < na->arrCount; i++) out.push_back(isRowSelected(na, i));
    return out;
  }
  // The built-in called as compiled code calls it: the dialog object pushed by value.
  static void callWithDialog(int (*builtin)(int), Dialog* d) {
    FieldType objectType{};
    objectType.ftType = T_ObjectP;
    objectType.ftSize = objectType.ftAlign = sizeof(void*);
    void* object = d;
    // The field's data is the address of the object pointer, as in a ui.Dialog variable. object
    // and objectType are locals that outlive the call of the built-in.
    Field f{&object, &objectType};
    qbx_pushFieldP(&f);
    // The 1 is the number of arguments pushed.
    builtin(1);
    mystack_release(64);
  }

  Form* form = nullptr;
  // d and na point to the dialog and array of the latest items() call. Once a test has freed d
  // both are stale until items() runs again.
  Dialog* d = nullptr;
  NArray* na = nullptr;
  ItemRecord rec_;
  std::unique_ptr<Var> v_;
  Field attrs_{};
  void* attrsStorage_ = nullptr;
  int savedStatus_ = 0, savedIntFlag_ = 0;
};

// ---------------------------------------------------------------- program-driven rows

TEST_F(RowOps, InsertRowKeepsTheCurrentRowOnItsData) {
  // after lists the expected ids in program order and currRow the expected position. Example:
  // inserting at 1 with current row 2 (id 3) gives 1, NULL, 2, 3, 4, 5, and id 3 is now at 3.
  // Inserting at 4 leaves the current row at 2. An index of -1 or 6 on five rows changes nothing.
  struct Case {
    const char* what;
    int at;           // -9: dialog_appendRow
    int current;
    std::vector<int> after;
    int currRow;
  } cases[] = {
      {"before the current row", 1, 2, {1, kNull, 2, 3, 4, 5}, 3},
      {"at the current row", 2, 2, {1, 2, kNull, 3, 4, 5}, 3},
      {"after the current row", 4, 2, {1, 2, 3, 4, kNull, 5}, 2},
      {"appended", -9, 4, {1, 2, 3, 4, 5, kNull}, 4},
      {"index below 0", -1, 2, {1, 2, 3, 4, 5}, 2},
      {"index past the end", 6, 2, {1, 2, 3, 4, 5}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    items({1, 2, 3, 4, 5});
    na->currRow = c.current;
    // Taken before the insertion because the position may change; the rule under test is that the
    // same id is current afterwards.
    int currentBefore = currentId();
    if (c.at == -9)
      dialog_appendRow(na);
    else
      insertRow(na, c.at);
    EXPECT_EQ(ids(), c.after);
    EXPECT_EQ(na->arrCount, static_cast<int>(c.after.size()));
    EXPECT_EQ(na->currRow, c.currRow);
    EXPECT_EQ(currentId(), currentBefore);
    EXPECT_EQ(attr(na->table, "size"), std::to_string(c.after.size()));
    // Every screen line is compared, so a row shifted in the program array but not redrawn is
    // noticed. A NULL id shows as an empty value.
    for (size_t s = 0; s < c.after.size(); s++)
      EXPECT_EQ(shown(static_cast<int>(s)), c.after[s] == kNull ? "" : std::to_string(c.after[s])) << s;
    freeDialog(d);
  }
}

TEST_F(RowOps, InsertedRowTakesTheFieldDefault) {
  // The default is an attribute of the form field. The new row gets it as its name, while the old
  // row 1 moves to 2 with its own name.
  mydom_setAttrS(field("name"), A_defaultValue, "fresh");
  items({1, 2});
  insertRow(na, 1);
  EXPECT_EQ(name(1), "fresh");
  EXPECT_EQ(name(2), "n2");
}

TEST_F(RowOps, DeleteRowMovesTheCurrentRow) {
  // When the current row is deleted the position stays and the next row moves under it: deleting
  // row 2 of 1..5 makes id 4 current at 2. When it was the last row the position goes one up, from
  // 4 to 3. A deletion before it lowers the position from 2 to 1 and id 3 stays current.
  struct Case {
    const char* what;
    int at, current;
    std::vector<int> after;
    int currRow, currentId;
  } cases[] = {
      {"the current last row", 4, 4, {1, 2, 3, 4}, 3, 4},
      {"the current middle row", 2, 2, {1, 2, 4, 5}, 2, 4},
      {"before the current row", 0, 2, {2, 3, 4, 5}, 1, 3},
      {"after the current row", 3, 2, {1, 2, 3, 5}, 2, 3},
      {"index below 0", -1, 2, {1, 2, 3, 4, 5}, 2, 3},
      {"index past the end", 5, 2, {1, 2, 3, 4, 5}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    items({1, 2, 3, 4, 5});
    na->currRow = c.current;
    deleteRow(na, c.at);
    EXPECT_EQ(ids(), c.after);
    EXPECT_EQ(na->arrCount, static_cast<int>(c.after.size()));
    EXPECT_EQ(na->currRow, c.currRow);
    EXPECT_EQ(currentId(), c.currentId);
    EXPECT_EQ(shown(static_cast<int>(c.after.size())), "");
    freeDialog(d);
  }
}

TEST_F(RowOps, SelectionAndCellAttributesFollowTheRows) {
  items({1, 2, 3, 4});
  ASSERT_EQ(setSelectionMode(na, 1), 0);
  cellTexts({"red", "blue", "green", "bold"});
  // Marks row 2, which carries "green". Inserting at 1 moves both to 3, with an unselected row and
  // a NULL attribute in the gap; deleting row 0 brings both back to 2.
  setRowSelected(na, 2, 1);
  insertRow(na, 1);
  EXPECT_EQ(selected(), (std::vector<int>{0, 0, 0, 1, 0}));
  EXPECT_EQ(cellTextsNow(), (std::vector<std::string>{"red", "", "blue", "green", "bold"}));
  EXPECT_EQ(attr(edit_getValueNodeAt(na->columns, 3), "color"), "green");
  deleteRow(na, 0);
  EXPECT_EQ(selected(), (std::vector<int>{0, 0, 1, 0}));
  EXPECT_EQ(cellTextsNow(), (std::vector<std::string>{"", "blue", "green", "bold"}));
  EXPECT_EQ(attr(edit_getValueNodeAt(na->columns, 2), "color"), "green");
  // Empties the program's array and the attribute array as well as the dialog's own counts, and
  // leaves no current row.
  deleteAllRows(na);
  EXPECT_EQ(na->arrCount, 0);
  EXPECT_EQ(na->currRow, -1);
  EXPECT_EQ(qbxArray_getLength(&v_->f), 0);
  EXPECT_EQ(qbxArray_getLength(&attrs_), 0);
  EXPECT_EQ(shown(0), "");
  EXPECT_EQ(attr(na->table, "size"), "0");
}

TEST_F(RowOps, DeletingTheCurrentInputRowReturnsToTheRowLevel) {
  items({1, 2, 3}, 1);
  // Puts the dialog where it would be with the cursor in the id field of row 0.
  d->currState = DS_INTERACTIVE;
  d->level = DL_FIELD;
  d->currField = na->columns;
  d->inputFlags |= DLG_IN_FIELD;
  // The field being edited goes with its row, so the dialog has to drop back to the row level and
  // let go of the field. Row 2 moves up and becomes current.
  deleteRow(na, 0);
  EXPECT_EQ(d->level, DL_ROW);
  EXPECT_EQ(d->currField, nullptr);
  EXPECT_FALSE(d->inputFlags & DLG_IN_FIELD);
  EXPECT_EQ(currentId(), 2);
}

TEST_F(RowOps, SortedArrayInsertsAtTheDisplacedRowAndAppendsLast) {
  items({10, 20, 30, 40});
  // The second argument is the column and the third asks for descending order. Only the visual
  // order changes; the program's array stays 10, 20, 30, 40.
  sortRows(na, 0, 1);  // id descending
  ASSERT_EQ(visualIds(), (std::vector<int>{40, 30, 20, 10}));
  na->currRow = 1;  // 30
  insertRow(na, 1);  // before program row 1 (20): takes 20's visual place
  EXPECT_EQ(visualIds(), (std::vector<int>{40, 30, kNull, 20, 10}));
  EXPECT_EQ(currentId(), 30);
  // An appended row goes last in both orders and is not sorted in, although the array is sorted.
  dialog_appendRow(na);
  EXPECT_EQ(visualIds(), (std::vector<int>{40, 30, kNull, 20, 10, kNull}));
  EXPECT_EQ(ids(), (std::vector<int>{10, kNull, 20, 30, 40, kNull}));
  for (int s = 0; s < 6; s++) {
    int id = visualIds()[static_cast<size_t>(s)];
    EXPECT_EQ(shown(s), id == kNull ? "" : std::to_string(id)) << s;
  }
  // The index is a program row. 30 stood at visual place 1, and the position is kept, so the NULL
  // row that follows it becomes current.
  deleteRow(na, 3);  // 30, the current row
  EXPECT_EQ(visualIds(), (std::vector<int>{40, kNull, 20, 10, kNull}));
  EXPECT_EQ(na->currRow, 1);
  // Program rows are now 10, NULL, 20, 40, NULL; the program's row 1 is 10, shown fourth.
  setCurrentRow(na, 1);
  EXPECT_EQ(programIndexOf(na, na->currRow), 0);
  EXPECT_EQ(currentId(), 10);
  EXPECT_EQ(na->currRow, 3);
  // setCurrentRow counts program rows from 1. Values below 1 end on the first program row, and 99
  // with five rows ends on the last, program index 4.
  for (int row : {0, -5}) {
    setCurrentRow(na, row);
    EXPECT_EQ(programIndexOf(na, na->currRow), 0);
  }
  setCurrentRow(na, 99);
  EXPECT_EQ(programIndexOf(na, na->currRow), 4);
}

// ---------------------------------------------------------------- cell attributes

TEST_F(RowOps, CellAttributesOfTheCurrentArray) {
  items({1, 2});
  na->currRow = 0;
  // With no current array the call has no target while the dialog is interactive. In the BEFORE
  // DIALOG state the same call reaches the dialog's array even so.
  d->currArray = nullptr;
  d->currState = DS_INTERACTIVE;
  makeDynamicArrayOfString(&attrs_, &attrsStorage_);
  qbxArray_setLength(&attrs_, 2);
  Field t;
  qbxArray_getElement(&attrs_, 0, &t);
  field_assign_str(&t, "reverse");
  setCellAttributes(d, &attrs_);
  EXPECT_EQ(na->cellAttributesRef, nullptr) << "no current array outside BEFORE DIALOG: nothing";
  EXPECT_EQ(attr(edit_getValueNodeAt(na->columns, 0), "reverse"), "<none>");
  d->currState = DS_BEFORE_DIALOG;
  setCellAttributes(d, &attrs_);
  // The reference points at the array's own descriptor, not at the caller's attrs_ variable; null
  // means that no attributes are set.
  EXPECT_EQ(na->cellAttributesRef, &na->cellAttributes);
  EXPECT_EQ(attr(edit_getValueNodeAt(na->columns, 0), "reverse"), "1");
  setCellAttributes(d, nullptr);
  EXPECT_EQ(na->cellAttributesRef, nullptr);
  EXPECT_EQ(attr(edit_getValueNodeAt(na->columns, 0), "reverse"), "0");
}

TEST_F(RowOps, CellAttributesMustBeAnArray) {
  items({1});
  Var scalar(&FT_int);
  writeInt(scalar.f, 3);
  // The statement runs in a child process which has to end with 1260 in its error output, so the
  // array of this process is untouched.
  EXPECT_DEATH(setArrayAttributes(na, &scalar.f), "1260");
}

// ---------------------------------------------------------------- selection

TEST_F(RowOps, SelectionErrors) {
  items({1, 2, 3}, 1);
  EXPECT_EQ(setSelectionMode(na, 1), -8093);
  // Reading the raised errors also empties the list, as the later check finds the -8095 errors
  // alone.
  EXPECT_EQ(raised(), (std::vector<int>{-8093}));
  freeDialog(d);
  items({1, 2, 3});
  EXPECT_EQ(setSelectionRange(na, 1, 1, 1), -8095) << "without multi-row selection";
  ASSERT_EQ(setSelectionMode(na, 1), 0);
  // Ranges count rows from 1 and include both ends. With three rows these fail for a start of 0, a
  // start after the end, an end past the last row, and a start of -1.
  struct Range {
    int start, end;
  } bad[] = {{0, 2}, {3, 2}, {1, 4}, {-1, -1}};
  for (const Range& r : bad) EXPECT_EQ(setSelectionRange(na, r.start, r.end, 1), -8095) << r.start << ".." << r.end;
  // Five errors: one from the call without multi-row selection and one for each of the four bad
  // ranges.
  EXPECT_EQ(raised(), (std::vector<int>(5, -8095)));
  EXPECT_EQ(setSelectionRange(na, 2, 3, 1), 0);
  EXPECT_EQ(selected(), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(attr(mydom_getChildByIndex(na->rowInfoList, 2), "selected"), "1");
  EXPECT_EQ(setSelectionRange(na, 3, 3, 0), 0);
  EXPECT_EQ(selected(), (std::vector<int>{0, 1, 0}));
  // A row past the end counts as not selected and raises nothing.
  EXPECT_EQ(isRowSelected(na, 7), 0);
}

// Parses TSV text with Python's csv module (tab dialect) into lines of fields joined by '|'.
std::vector<std::string> parsedByPython(const std::string& text) {
  // The process id keeps test processes running side by side from sharing the file.
  std::string path = ::testing::TempDir() + "rowops_selection." + std::to_string(getpid()) + ".tsv";
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // Python opens it. Binary mode keeps the line ends as written.
  std::ofstream(path, std::ios::binary) << text;
  // newline='' leaves line ends inside quoted fields to the csv module. They are printed as <NL>,
  // so that one record stays one line of output.
  std::string cmd = "python3 -c \"import csv,sys\nfor r in csv.reader(open(sys.argv[1], newline=''), "
                    "dialect='excel-tab'): print('|'.join(x.replace(chr(10), '<NL>') for x in r))\" " +
                    path;
  std::vector<std::string> lines;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return lines;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    std::string l(buf);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(l);
  }
  // A status other than 0 means that Python was missing or could not parse the text.
  EXPECT_EQ(pclose(p), 0);
  std::remove(path.c_str());
  return lines;
}

TEST_F(RowOps, SelectionAsTabSeparatedTextInVisualOrder) {
  items({1, 2, 3, 4});
  // The names cover what the format must quote or leave empty: a tab, double quotes, NULL and a
  // line break.
  setName(0, "tab\there");
  setName(1, "say \"hi\"");
  setName(2, nullptr);
  setName(3, "two\nlines");
  sortRows(na, 0, 1);  // id descending: 4, 3, 2, 1
  ASSERT_EQ(setSelectionMode(na, 1), 0);
  StringBuffer* out = StringBuffer_create();
  myobj_retain(out);
  // Having no row selected is no error: the result is still 1, with an empty text.
  EXPECT_EQ(selectionToString(na, out), 1);
  EXPECT_EQ(std::string(out->str, static_cast<size_t>(out->len)), "") << "no row selected";
  // An end of -1 stands for the last row, so this selects all four.
  ASSERT_EQ(setSelectionRange(na, 1, -1, 1), 0);
  EXPECT_EQ(selected(), (std::vector<int>{1, 1, 1, 1}));
  // The buffer is used again without being cleared; each call replaces the earlier text, or the
  // records below would pile up.
  ASSERT_EQ(selectionToString(na, out), 1);
  std::string text(out->str, static_cast<size_t>(out->len));
  // Records follow the visual order, 4 down to 1, and the NULL name gives an empty field.
  EXPECT_EQ(parsedByPython(text), (std::vector<std::string>{"4|two<NL>lines", "3|", "2|say \"hi\"", "1|tab\there"}));
  // tabIndex order: the name column first; a hidden column takes no part.
  mydom_setAttrI(field("name"), A_tabIndex, 1);
  mydom_setAttrI(field("id"), A_tabIndex, 2);
  ASSERT_EQ(selectionToString(na, out), 1);
  text.assign(out->str, static_cast<size_t>(out->len));
  EXPECT_EQ(parsedByPython(text), (std::vector<std::string>{"two<NL>lines|4", "|3", "say \"hi\"|2", "tab\there|1"}));
  mydom_setAttrI(field("name"), A_hidden, 1);
  ASSERT_EQ(selectionToString(na, out), 1);
  text.assign(out->str, static_cast<size_t>(out->len));
  // With one visible column nothing needs quoting, so the raw text can be compared: each record
  // ends with a line feed and no tab is left over.
  EXPECT_EQ(text, "4\n3\n2\n1\n");
  // A password column: no text at all.
  mydom_setAttrI(field("name"), A_hidden, 0);
  ASSERT_NE(na->columns->next->widget, nullptr);
  // The name column is visible again at this point, so the result 0 comes from the password
  // setting alone.
  mydom_setAttrI(na->columns->next->widget, A_isPassword, 1);
  EXPECT_EQ(selectionToString(na, out), 0);
  myobj_release(out);
}

// ---------------------------------------------------------------- list actions

class ListActions : public RowOps {
 protected:
  // A display array of 1, 2, 3 on row 1 with the list action of that kind chosen.
  void choose(int kind, int slot) {
    items({1, 2, 3});
    na->currRow = 1;
    // Gives the array an AFTER ROW trigger, which makes an insert or append wait until the row
    // being left has been reported.
    na->triggers[NA_AFTER_ROW] = 4;
    NAction* a = dialog_addRowAction(d, na, kind, slot, 7);
    d->currAction = a->peer;
    d->currState = DS_ON_ACTION;
    // A value the engine would not set by itself here, so finding 5 again after the action shows
    // that STATUS was saved and restored.
    qbx_status = 5;
    qbx_intflag = 0;
  }
  // The two calls around the AFTER ROW the row being left reports first.
  void prepareInsert() {
    // Called twice on purpose. The first call finds the AFTER ROW trigger, switches to that state
    // and keeps the action in deferredAction. The second, with the action put back as current,
    // adds the row and clears deferredAction.
    beforeSpecialAction(d);
    EXPECT_EQ(d->currState, DS_AFTER_ROW);
    EXPECT_EQ(d->trigger, 4);
    EXPECT_EQ(na->arrCount, 3) << "nothing inserted before AFTER ROW";
    // The state machine reports the deferred action once AFTER ROW ran.
    d->currAction = d->deferredAction;
    d->currState = DS_ON_ACTION;
    beforeSpecialAction(d);
    EXPECT_EQ(d->deferredAction, nullptr);
    // STATUS goes from 5 to 0 before the trigger's code runs, so that a value found afterwards
    // comes from that code.
    EXPECT_EQ(qbx_status, 0);
    EXPECT_EQ(qbx_intflag, 0);
  }
};

TEST_F(ListActions, OnInsertAndOnAppendKeepOrDropTheNewRow) {
  // The new row is kept when the trigger's code leaves both STATUS and INT_FLAG at 0; either one
  // set removes it. arrCurr is the one-based row seen during the trigger: 2 for an insert at
  // current index 1, and 4 for an append to three rows.
  struct Case {
    const char* what;
    int kind, slot;
    int setStatus, setIntFlag;
    std::vector<int> kept;
    int arrCurr;
  } cases[] = {
      {"insert kept", PA_INSERT, RA_INSERT, 0, 0, {1, kNull, 2, 3}, 2},
      {"insert refused by INT_FLAG", PA_INSERT, RA_INSERT, 0, 1, {1, 2, 3}, 2},
      {"insert refused by STATUS", PA_INSERT, RA_INSERT, -100, 0, {1, 2, 3}, 2},
      {"append kept", PA_APPEND, RA_APPEND, 0, 0, {1, 2, 3, kNull}, 4},
      {"append refused by INT_FLAG", PA_APPEND, RA_APPEND, 0, 1, {1, 2, 3}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    choose(c.kind, c.slot);
    prepareInsert();
    EXPECT_EQ(na->arrCount, 4);
    // During the trigger the row already exists, empty and current, so the program's code can fill
    // it.
    EXPECT_EQ(dialog_arrCurr, c.arrCurr);
    EXPECT_EQ(dialog_arrCount, 4);
    EXPECT_EQ(currentId(), kNull);
    qbx_status = c.setStatus;  // the trigger's code
    qbx_intflag = c.setIntFlag;
    endListAction(d);
    EXPECT_EQ(ids(), c.kept);
    EXPECT_EQ(na->arrCount, static_cast<int>(c.kept.size()));
    EXPECT_EQ(qbx_status, 5) << "STATUS as before the action";
    EXPECT_EQ(qbx_intflag, 0) << "INT_FLAG as before the action";
    EXPECT_EQ(d->currState, DS_AFTER_ROW);
    // The dialog is left with a row event that asks for the row already current.
    EXPECT_EQ(d->zz_event, ZZ_ROW);
    EXPECT_EQ(na->requestedRow, na->currRow);
    freeDialog(d);
  }
}

TEST_F(ListActions, OnDeleteAndOnUpdate) {
  for (int refuse : {0, 1}) {
    SCOPED_TRACE(refuse);
    choose(PA_DELETE, RA_DELETE);
    qbx_intflag = 0;
    // One call is enough here, since a delete does not wait for AFTER ROW as an insert does.
    beforeSpecialAction(d);
    EXPECT_EQ(qbx_status, 0);
    qbx_intflag = refuse;
    endListAction(d);
    // endListAction removes row 2 when INT_FLAG is 0. Its place is kept, so id 3 becomes current;
    // a refused delete leaves id 2 current.
    EXPECT_EQ(ids(), refuse ? (std::vector<int>{1, 2, 3}) : (std::vector<int>{1, 3}));
    EXPECT_EQ(qbx_status, 5);
    EXPECT_EQ(qbx_intflag, 0);
    EXPECT_EQ(currentId(), refuse ? 2 : 3);
    freeDialog(d);

    choose(PA_UPDATE, RA_UPDATE);
    beforeSpecialAction(d);
    EXPECT_EQ(dialog_scrLine, 2);
    setName(1, "edited");  // the trigger's code changes the row
    qbx_intflag = refuse;
    endListAction(d);
    // A refused update brings back the name the row had before the trigger's code changed it, in
    // the program's array and on the screen.
    EXPECT_EQ(name(1), refuse ? "n2" : "edited");
    EXPECT_EQ(shown(1), "2");
    EXPECT_EQ(attr(edit_getValueNodeAt(na->columns->next, 1), "value"), refuse ? "n2" : "edited");
    EXPECT_EQ(qbx_status, 5);
    EXPECT_EQ(qbx_intflag, 0);
    freeDialog(d);
  }
}

// ---------------------------------------------------------------- user insert and delete, CANCEL INSERT / DELETE

TEST_F(RowOps, UserInsertAndDeleteShiftTheScreenLines) {
  items({1, 2, 3}, 1);
  na->currRow = 1;
  DomNode* line2 = edit_getValueNodeAt(na->columns, 2);
  mydom_setAttrS(line2, A_color, "red");
  insertRowAtCurrent(na);
  EXPECT_EQ(ids(), (std::vector<int>{1, kNull, 2, 3}));
  EXPECT_EQ(na->currRow, 1);
  EXPECT_EQ(shown(1), "");
  EXPECT_EQ(shown(2), "2");
  EXPECT_EQ(shown(3), "3");
  EXPECT_EQ(attr(edit_getValueNodeAt(na->columns, 3), "color"), "red") << "line 2's look moved down with it";
  // The id column must now point into the new row 1, at the id's offset of 8 bytes; otherwise
  // input would go into another row.
  EXPECT_EQ(na->columns->target.data, v_->at(1).data ? static_cast<char*>(v_->at(1).data) + 8 : nullptr);
  deleteCurrentRow(na, 0);
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(shown(1), "2");
  EXPECT_EQ(shown(2), "3");
  EXPECT_EQ(shown(3), "");
  EXPECT_EQ(attr(na->table, "size"), "3");
  na->currRow = 2;
  deleteCurrentRow(na, 0);
  EXPECT_EQ(na->currRow, 1) << "the last row deleted: one up";
  // Two rows are left here. Deleting row 1 with a second argument of 1 leaves the position at 1
  // although one row remains; with 0, as above, it would have moved up.
  na->currRow = 1;
  deleteCurrentRow(na, 1);
  EXPECT_EQ(na->currRow, 1) << "position kept";
}

TEST_F(RowOps, CancelInsert) {
  // permissions holds the array's AUTO APPEND bit, and newState and event are what the call must
  // leave behind. Example: rows 1, 2, NULL at position 2 after the insert become 1, 2 with
  // position 1 and state DS_INIT. Outside the insert states nothing changes.
  struct Case {
    const char* what;
    std::vector<int> rows;
    int current, state, permissions;
    std::vector<int> after;
    int currRow, newState, event;
  } cases[] = {
      {"only row, AUTO APPEND: kept", {kNull}, 0, DS_BEFORE_INSERT, NARR_AUTO_APPEND, {kNull}, 0, DS_BEFORE_INSERT,
       ZZ_NONE},
      {"only row without AUTO APPEND", {kNull}, 0, DS_BEFORE_INSERT, 0, {}, -1, DS_INIT, ZZ_NONE},
      {"last row after insert", {1, 2, kNull}, 2, DS_AFTER_INSERT, NARR_AUTO_APPEND, {1, 2}, 1, DS_INIT, ZZ_NONE},
      {"inserted in the middle", {1, kNull, 2}, 1, DS_BEFORE_INSERT, NARR_AUTO_APPEND, {1, 2}, 1, DS_INIT, ZZ_NONE},
      {"not while inserting", {1, 2}, 1, DS_BEFORE_ROW, NARR_AUTO_APPEND, {1, 2}, 1, DS_BEFORE_ROW, ZZ_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    items(c.rows, 1);
    na->currRow = c.current;
    na->permissions = static_cast<uint8_t>(c.permissions);
    na->flags |= NARR_APPENDED;
    d->currState = c.state;
    callWithDialog(rts_dialog_cancelInsert, d);
    EXPECT_EQ(ids(), c.after);
    EXPECT_EQ(na->currRow, c.currRow);
    EXPECT_EQ(d->currState, c.newState);
    EXPECT_EQ(d->zz_event, c.event);
    freeDialog(d);
  }
  // The last row gone under AUTO APPEND: a new empty row is offered at once.
  items({kNull}, 1);
  d->currState = DS_AFTER_INSERT;
  // Unlike the first case above, the state is after the insert. The row is removed and ZZ_APPEND
  // is left pending, with the permissions as addArray set them.
  callWithDialog(rts_dialog_cancelInsert, d);
  EXPECT_EQ(na->arrCount, 0);
  EXPECT_EQ(d->zz_event, ZZ_APPEND);
}

TEST_F(RowOps, CancelDelete) {
  items({1, 2}, 1);
  // Withdraws a pending delete and nothing else: a pending ZZ_TAB has to survive the same call.
  d->zz_event = ZZ_DELETE;
  callWithDialog(rts_dialog_cancelDelete, d);
  EXPECT_EQ(d->zz_event, ZZ_NONE);
  d->zz_event = ZZ_TAB;
  callWithDialog(rts_dialog_cancelDelete, d);
  EXPECT_EQ(d->zz_event, ZZ_TAB);
}

TEST_F(RowOps, CopyValueNodeAttributes) {
  DomNode* fallback = mydom_createNode(ui_document, N_Edit);
  DomNode* src = mydom_createNode(ui_document, N_Value);
  DomNode* dst = mydom_createNode(ui_document, N_Value);
  // The nodes hang in no tree, so the test holds a reference to each until the end.
  for (DomNode* n : {fallback, src, dst}) mydom_nodeRetain(n);
  mydom_setAttrS(fallback, A_color, "blue");
  mydom_setAttrS(src, A_value, "x");
  mydom_setAttrS(dst, A_image, "pic");
  mydom_setAttrS(dst, A_reverse, "1");
  // The value comes from src. The look comes from src if it has one, else from fallback, and what
  // dst had of its own, here image and reverse, is cleared.
  copyValueNodeAttributes(fallback, dst, src);
  EXPECT_EQ(attr(dst, "value"), "x");
  EXPECT_EQ(attr(dst, "image"), "");
  EXPECT_EQ(attr(dst, "color"), "blue") << "src has no look: the field's own";
  EXPECT_EQ(attr(dst, "reverse"), "");
  mydom_setAttrS(src, A_color, "red");
  copyValueNodeAttributes(fallback, dst, src);
  EXPECT_EQ(attr(dst, "color"), "red");
  for (DomNode* n : {fallback, src, dst}) mydom_nodeRelease(n);
}

// ---------------------------------------------------------------- tree nodes

constexpr int32_t N = QBX_NULL_INT;

// A display array over a tree Table with columns name, id, parentid, isnode,
// exp; rows {name, id, parent id, is-node, expanded}.
class TreeRows : public ndtest::DialogTest {
 protected:
  void TearDown() override {
    // The column buffers are freed here, while the columns still exist, before the base class
    // clears up the rest.
    for (FieldEdit* e : cols_) StringBuffer_free(e->buffer);
    DialogTest::TearDown();
  }
  NArray* tree(const std::vector<std::vector<int32_t>>& rows, bool flagColumns) {
    na = newTreeTable({"name", "id", "parentid", "isnode", "exp"}, cols_);
    table_ = na->table;
    // With these two columns named, the program's data says whether a row is a node and whether it
    // is expanded; without them the engine has to work it out from the children.
    if (flagColumns) {
      mydom_setAttrS(table_, A_isNodeColumn, "isnode");
      mydom_setAttrS(table_, A_expandedColumn, "exp");
    }
    var_ = std::make_unique<Var>(&rec_.array);
    qbxArray_setLength(&var_->f, static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); i++)
      for (int c = 0; c < 5; c++) writeInt(member(var_->at(static_cast<int>(i)), c), rows[i][static_cast<size_t>(c)]);
    // Copies the descriptor, not the rows: na and var_ share the data, so cell() sees what the
    // node functions change.
    na->programArray = var_->f;
    na->arrCount = static_cast<int>(rows.size());
    // The order matters: this creates na->tree, a2t then hangs the rows below its super root,
    // starting at the top level with -1, and buildTreeInfo makes the nodes for the front end from
    // that tree.
    EXPECT_EQ(initializeTree(na), 0);
    a2t(na, -1, na->tree->superRoot);
    buildTreeInfo(na);
    return na;
  }
  int32_t cell(int row, int c) { return readInt(member(var_->at(row), c)); }
  std::vector<int> idColumn() {
    std::vector<int> out;
    for (int i = 0; i < na->arrCount; i++) out.push_back(cell(i, 1));
    return out;
  }
  // Writes the ids with children in brackets, so 1(2,3),4 is node 1 with children 2 and 3,
  // followed by node 4. A node without an id prints as a question mark.
  static std::string shape(TreeNode* list) {
    std::string s;
    for (TreeNode* n = list; n; n = n->next) {
      if (!s.empty()) s += ",";
      s += n->id && n->id->len ? n->id->chars : "?";
      if (n->firstChild) s += "(" + shape(n->firstChild) + ")";
    }
    return s;
  }
  std::string shape() { return shape(na->tree->superRoot->firstChild); }
  // Indexed by program row, not by visual row.
  TreeNode* node(int row) { return na->tree->nodes[row]; }

  NArray* na = nullptr;
  DomNode* table_ = nullptr;

 private:
  ndtest::IntRecord rec_{5};
  std::unique_ptr<Var> var_;
  std::vector<FieldEdit*> cols_;
};

TEST_F(TreeRows, DeleteRowOfANodeWithChildrenOnlyWarns) {
  tree({{10, 1, N, 0, 1}, {20, 2, 1, 0, 0}, {30, 3, 1, 0, 0}, {40, 4, N, 0, 0}}, false);
  testing::internal::CaptureStderr();
  // Row 0 has the children 2 and 3, so deleteRow refuses it and the warning is the sole effect;
  // all four rows stay.
  deleteRow(na, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: ui.Dialog.deleteRow(): called for a Tree\n");
  EXPECT_EQ(na->arrCount, 4);
  EXPECT_EQ(shape(), "1(2,3),4");
  deleteRow(na, 1);  // a leaf goes as a node
  EXPECT_EQ(shape(), "1(3),4");
  EXPECT_EQ(idColumn(), (std::vector<int>{1, 3, 4}));
  // Three rows are left, so 3 is the first index past the end; both calls change nothing.
  for (int bad : {-1, 3}) deleteRow(na, bad);
  EXPECT_EQ(na->arrCount, 3);
}

TEST_F(TreeRows, DeleteNodeTakesItsSubtreeAndTheCurrentRowGoesUp) {
  // 1 ( 2 ( 5 ), 3 ), 4; all expanded.
  tree({{10, 1, N, 1, 1}, {20, 2, 1, 1, 1}, {50, 5, 2, 0, 0}, {30, 3, 1, 0, 0}, {40, 4, N, 0, 0}}, true);
  ASSERT_EQ(na->tree->treeSize, 5);
  na->currRow = visualIndexOf(na, 2);  // node 5, inside the subtree of 2
  // Removes program rows 1 and 2, node 2 and its child 5, leaving 1, 3, 4. The current node 5 was
  // inside that subtree.
  deleteNode(na, 1);
  EXPECT_EQ(idColumn(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(shape(), "1(3),4");
  EXPECT_EQ(na->tree->treeSize, 3);
  EXPECT_EQ(programIndexOf(na, na->currRow), 0) << "the current row goes to the deleted node's parent";
  EXPECT_EQ(na->tree->currentNode, node(0));
  EXPECT_EQ(attr(table_, "size"), "3");
  // The last child of 1 goes: the isnode column keeps it a node.
  deleteNode(na, 1);
  EXPECT_TRUE(node(0)->flags & TN_HAS_CHILDREN);
  // Two rows are left, so 2 is already out of range, and such indexes are ignored.
  for (int bad : {-1, 2, 9}) deleteNode(na, bad);
  EXPECT_EQ(na->arrCount, 2);
}

TEST_F(TreeRows, LastChildGoneClearsHasChildrenWithoutAnIsNodeColumn) {
  tree({{10, 1, N, 0, 1}, {20, 2, 1, 0, 0}, {40, 4, N, 0, 0}}, false);
  // Here the deleted node is itself the current row and node 4 follows it, so the position stays
  // at 1.
  na->currRow = 1;  // node 2 itself
  ASSERT_NE(node(0)->treeItem, nullptr);
  EXPECT_EQ(attr(node(0)->treeItem, "hasChildren"), "1");
  deleteNode(na, 1);
  // With no isnode column to say otherwise, a node without children stops being shown as a parent,
  // both in its flags and in the front end's item.
  EXPECT_FALSE(node(0)->flags & TN_HAS_CHILDREN);
  EXPECT_EQ(attr(node(0)->treeItem, "hasChildren"), "0");
  EXPECT_EQ(na->currRow, 1) << "same visual place: node 4";
  EXPECT_EQ(programIndexOf(na, na->currRow), 1);
  EXPECT_EQ(mydom_getChildCount(na->tree->treeInfo), 2);
}

TEST_F(TreeRows, AppendAndInsertNodes) {
  tree({{10, 1, N, 0, 1}, {20, 2, 1, 0, 0}, {40, 4, N, 0, 0}}, false);
  na->currRow = 2;  // node 4
  // The new row goes to index 2, behind child 2 of node 1, and pushes node 4 from 2 to 3.
  EXPECT_EQ(appendNode(na, 0), 2) << "after the subtree of row 0";
  EXPECT_EQ(cell(2, 2), 1) << "the new row names its parent";
  EXPECT_EQ(programIndexOf(na, na->currRow), 3) << "the current row keeps its node";
  // Takes the place of the row at 3, so node 4 moves on to row 4, and the new row becomes its
  // sibling.
  EXPECT_EQ(insertNode(na, 3), 3) << "before node 4, at the top level";
  EXPECT_EQ(cell(4, 1), 4);
  EXPECT_EQ(na->arrCount, 5);
  // A parent of -1 means the top level, so the row goes to the very end, index 5.
  EXPECT_EQ(appendNode(na, -1), 5);
  EXPECT_EQ(na->arrCount, 6);
  // Rows that do not exist give -1 and add nothing.
  for (int bad : {9, -2}) EXPECT_EQ(insertNode(na, bad), -1);
  EXPECT_EQ(appendNode(na, 9), -1);
  deleteAllRows(na);
  EXPECT_EQ(na->arrCount, 0);
  EXPECT_EQ(na->tree->treeSize, 0);
  EXPECT_EQ(mydom_getChildCount(na->tree->treeInfo), 0);
  EXPECT_EQ(appendNode(na, -1), 0) << "the first node of an empty tree";
  EXPECT_EQ(na->arrCount, 1);
  EXPECT_EQ(na->tree->treeSize, 1);
  // The first node of an emptied tree becomes the current row.
  EXPECT_EQ(na->currRow, 0);
}

}  // namespace
