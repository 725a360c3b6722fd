// Screen arrays bound over a real form (the arrays fixture): the table and
// screen-record bindings, the ScrollArea of plain form fields, the errors of
// binding, field lists, multi-row selection, activation, the record type of a
// dynamic dialog; then row moves and paging over 100 rows with a page of 10,
// leaving a row, appending, cell attributes and paged mode.
#include <cstring>
#include <string>
#include <vector>

#include "myAssign.h"
#include "myLog.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "windowtest.h"
#include "logdetail.h"

namespace {

using ndtest::IntRecord;
using ndtest::readInt;
using ndtest::Var;
using ndtest::writeInt;
using wintest::attr;
using wintest::S;

using logdetail::g_detail;
using logdetail::kDetailOnly;

// Runs array dialogs over a real form: SetUp opens a 24 by 80 window and shows the form, dialog()
// makes a dialog on it, and items() binds a filled program array. The tests then set engine fields
// directly and call single engine steps, reading the results from the record fields and from
// attributes of the form's nodes. Dialogs that a test doesn't free stay in the engine's list until
// TearDown.
class Arrays : public wintest::Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    mylogSetRt(&kDetailOnly);
    open("w", 1, 1, 24, 80);
    show("arrays");
    form = window_getForm(window_current);
    ASSERT_NE(form, nullptr);
  }
  // Dialogs are freed before the base teardown, because freeing one also changes the form's node
  // tree, as the ScrollArea test shows. The loop relies on freeDialog taking the dialog out of the
  // list headed by firstDialog.
  void TearDown() override {
    while (firstDialog) freeDialog(firstDialog);
    // The client name and version are global and are set by the ScrollArea test; without this
    // release a later test would run as that client.
    if (guiDriver) {
      s_free(&guiDriver->name);
      s_free(&guiDriver->version);
    }
    dialog_arrCount = 0;
    mylogSetRt(nullptr);
    Windows::TearDown();
  }
  Dialog* dialog() {
    Dialog* d = detachAll(N_Dialog, 1);
    d->exitStatus = 0;
    return d;
  }
  // Searches this form only. It serves table columns such as "id" and plain fields such as "f1"
  // alike, since both carry a colName.
  DomNode* field(const char* colName) {
    return findNodeByAttribute(form->guiNode, A_colName, colName);
  }
  // A display (or input) array over the items table with n rows whose first member is the row number.
  NArray* items(Dialog* d, Var& v, int n, int input = 0) {
    // The length has to be set before the elements are written. With n = 0 the loop does nothing
    // and the array is bound empty, as the append test needs.
    qbxArray_setLength(&v.f, n);
    for (int i = 0; i < n; i++) {
      Field e = v.at(i);
      Field m;
      field_get_member(&e, 0, &m);
      writeInt(m, i + 1);
    }
    // This is an EXPECT and not an ASSERT because a GoogleTest ASSERT can only be used in a
    // function returning void.
    EXPECT_EQ(addArray(d, S("items"), &v.f, input), 0);
    NArray* na = d->arrays;
    // changeRowEvent, leaveRow and updateRowGlobals are given just the dialog, so the array they
    // work on has to be made current here.
    d->currArray = na;
    return na;
  }
  // The slot counts from the top of the visible page, not from the start of the array: at offset
  // 10, slot 0 shows row 11.
  static std::string value(FieldEdit* e, int slot) { return attr(edit_getValueNodeAt(e, slot), "value"); }

  Form* form = nullptr;
  // Two INTEGER members match the two columns of the items table. The type sits in the fixture so
  // that it outlives the dialogs TearDown frees.
  IntRecord rec2{2};
};

// ---------------------------------------------------------------- binding

TEST_F(Arrays, BindsTheTableColumnsOfAScreenRecord) {
  // The three spellings must find the same screen record: a trailing ".*" is accepted and case is
  // ignored.
  for (const char* name : {"items", "items.*", "ITEMS"}) {
    SCOPED_TRACE(name);
    Var v(&rec2.array);
    // Seven rows are fewer than the page of 10, so a mix-up of arrCount with pageSize or
    // bufferSize would show.
    qbxArray_setLength(&v.f, 7);
    for (int input : {0, 1}) {
      Dialog* d = dialog();
      ASSERT_EQ(addArray(d, S(name), &v.f, input), 0);
      NArray* na = d->arrays;
      DomNode* table = field("id")->parent;
      EXPECT_EQ(na->table, table);
      EXPECT_EQ(na->scrollable, table);
      EXPECT_EQ(na->pageSize, 10);
      EXPECT_EQ(na->bufferSize, 10);
      EXPECT_EQ(na->arrCount, 7);
      // Exactly one of the two flags may be set: NARR_INPUT for input 1, NARR_READONLY for input
      // 0.
      EXPECT_EQ(na->flags & (NARR_READONLY | NARR_INPUT), input ? NARR_INPUT : NARR_READONLY);
      EXPECT_FALSE(na->flags & NARR_PLAIN_FIELDS);
      ASSERT_NE(na->columns, nullptr);
      ASSERT_NE(na->columns->next, nullptr);
      EXPECT_EQ(na->columns->next->next, nullptr);
      EXPECT_EQ(na->columns->formField, field("id"));
      // Binding stamps the form field with the dialog's id. The same stamp is what later makes a
      // second use of the field in this dialog an error.
      EXPECT_EQ(attr(field("name"), "dirty"), std::to_string(d->id));
      EXPECT_EQ(d->tabItems->type, TI_ARRAY);
      EXPECT_EQ(na->group->groupFlags & (GROUP_WITHOUT_DEFAULTS | GROUP_ARRAY), GROUP_WITHOUT_DEFAULTS | GROUP_ARRAY);
      EXPECT_EQ(attr(table, "offset"), "0");
      freeDialog(d);
    }
  }
}

TEST_F(Arrays, BindingErrors) {
  // The items record has two fields, so one member and three members miss the count from either
  // side; both give -1109.
  IntRecord rec1(1), rec3(3);
  struct Case {
    const char* what;
    const char* name;
    FieldType* type;
    bool withForm;
    int status;
    const char* detail;
  } cases[] = {
      {"no current form", "items", &rec2.array, false, -1114, nullptr},
      {"unknown screen record", "nosuch", &rec2.array, true, -1108, "nosuch"},
      {"the name .* itself", ".*", &rec2.array, true, -1108, ".*"},
      {"more members than fields", "items", &rec3.array, true, -1109, nullptr},
      {"more fields than members", "items", &rec1.array, true, -1109, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Var v(c.type);
    Dialog* d = dialog();
    // The form is only hidden for the addArray call and is put back before freeDialog, so the
    // dialog is released with the form it was created on.
    Form* keep = d->form;
    if (!c.withForm) d->form = nullptr;
    EXPECT_EQ(addArray(d, S(c.name), &v.f, 0), c.status);
    // A null detail means that only the status is checked, not the message text.
    if (c.detail) {
      EXPECT_STREQ(qbx_getErrMsg(), c.detail);
    }
    d->form = keep;
    freeDialog(d);
  }
}

// A record of plain fields has no table, so binding may add a ScrollArea node around the fields to
// make them scrollable. The cases show the two reasons for adding none: one particular client
// below version 2.50, and fields that don't share a container. The version limit doesn't hold for
// other clients, as the 2.10 case shows.
TEST_F(Arrays, ScrollAreaOverPlainFormFields) {
  struct Case {
    const char* what;
    const char* client;
    const char* version;
    const char* record;
    bool area;
  } cases[] = {
      {"no client named", nullptr, nullptr, "quad", true},
      {"RWY 2.49", "RWY", "2.49.07", "quad", false},
      {"RWY 2.50", "RWY", "2.50.01", "quad", true},
      {"another client below 2.50", "GDC", "2.10", "quad", true},
      {"one field in another container", nullptr, nullptr, "split", false},
  };
  IntRecord rec4(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both values are assigned in each round, null included, so the client of the previous case
    // doesn't carry over.
    s_ass(&guiDriver->name, c.client ? S(c.client) : nullptr);
    s_ass(&guiDriver->version, c.version ? S(c.version) : nullptr);
    // "quad" has four fields and "split" two; a record type of the wrong size would end in -1109
    // before the area is considered.
    Var v(std::strcmp(c.record, "quad") == 0 ? &rec4.array : &rec2.array);
    Dialog* d = dialog();
    ASSERT_EQ(addArray(d, S(c.record), &v.f, 0), 0);
    NArray* na = d->arrays;
    EXPECT_TRUE(na->flags & NARR_PLAIN_FIELDS);
    EXPECT_EQ(na->table, nullptr);
    DomNode* grid = field("qa")->parent;
    DomNode* area = findNodeByType(grid, N_ScrollArea);
    if (!c.area) {
      EXPECT_EQ(area, nullptr);
      // Without an area the array is still bound, but it has no node to scroll.
      EXPECT_EQ(na->scrollable, nullptr);
    } else {
      ASSERT_NE(area, nullptr);
      EXPECT_EQ(area->parent, grid);
      EXPECT_EQ(na->scrollable, area);
      EXPECT_EQ(attr(area, "name"), "quad");
      EXPECT_EQ(attr(area, "posX"), "2");
      EXPECT_EQ(attr(area, "posY"), "12");
      EXPECT_EQ(attr(area, "gridWidth"), "12");   // columns 2 to 13
      EXPECT_EQ(attr(area, "gridHeight"), "4");   // lines 12 to 15
      // The box is four lines high, yet its fields together show a single array row, so the page
      // is 1.
      EXPECT_EQ(attr(area, "pageSize"), "1");
    }
    freeDialog(d);
    // Freeing the dialog must take the added node out of the form again; otherwise the next case
    // could find this one's area.
    EXPECT_EQ(findNodeByType(grid, N_ScrollArea), nullptr);
  }
}

TEST_F(Arrays, NestedRecordBindsItsLeafMembers) {
  // RECORD a INTEGER, r RECORD b INTEGER, c INTEGER END RECORD, d INTEGER
  IntRecord inner(2);
  // Offsets are counted from the start of the record. The nested record sits at 16, and d follows
  // directly after it at 16 plus the nested size, which is why the outer size is that offset plus
  // 4.
  std::vector<FieldMember> members = {{8, &FT_int, const_cast<char*>("a")},
                                      {16, &inner.type, const_cast<char*>("r")},
                                      {16 + inner.type.ftSize, &FT_int, const_cast<char*>("d")}};
  FieldType outer{T_Struct, 20 + inner.type.ftSize, 3, nullptr, members.data(), nullptr, 8, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr};
  FieldType array{T_DArray, 8, 0, &outer, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr};
  Var v(&array);
  qbxArray_setLength(&v.f, 2);
  Dialog* d = dialog();
  ASSERT_EQ(addArray(d, S("quad"), &v.f, 1), 0);
  NArray* na = d->arrays;
  ASSERT_NE(na->flatType, nullptr);
  // The outer type has three members, but flattening replaces r by b and c, which gives four, one
  // for each field of "quad".
  EXPECT_EQ(na->flatType->ftDim, 4);
  // Binding row 1 points the target of each column at the second element, so the addresses below
  // are compared with that row's data.
  bindRow(na, 1);
  Field row = v.at(1);
  // Members of the nested record add their own offset to its 16: b is at 16 + 8 = 24 and c at 16 +
  // 12 = 28.
  const int offsets[] = {8, 16 + 8, 16 + 12, 16 + inner.type.ftSize};
  int i = 0;
  for (FieldEdit* e = na->columns; e; e = e->next, i++)
    EXPECT_EQ(static_cast<char*>(e->target.data), static_cast<char*>(row.data) + offsets[i]) << i;
  // Proves that the loop saw all four columns; with an empty column list it would have passed
  // without checking anything.
  EXPECT_EQ(i, 4);
}

TEST_F(Arrays, AFieldTakesPartOnceInADialog) {
  Var v(&rec2.array);
  Var a(&FT_int), b(&FT_int);
  // Adds one plain field to the dialog the way a statement would, from lists on the stack. Each
  // fieldlist_init takes the value just pushed, so the target goes with the first list and the
  // field name with the second.
  auto input = [&](Dialog* d, const char* name) {
    fieldlist targets, fields;
    qbx_pushFieldP(&a.f);
    fieldlist_init(&targets, 1);
    qbx_pushMyStringP(S(name));
    fieldlist_init(&fields, 1);
    FieldEdit* first = nullptr;
    int r = addFields(d, &targets, &fields, 0, &first);
    mystack_release(64);
    return r;
  };
  Dialog* d1 = dialog();
  EXPECT_EQ(input(d1, "f1"), 0);
  EXPECT_EQ(d1->edits->formField, field("f1"));
  EXPECT_EQ(d1->tabItems->type, TI_FIELD);
  // f1 already carries the id of d1, so the second use is refused, and the error text names the
  // field.
  EXPECT_EQ(input(d1, "f1"), -8090);
  EXPECT_STREQ(qbx_getErrMsg(), "f1");
  EXPECT_EQ(addArray(d1, S("items"), &v.f, 0), 0);
  EXPECT_EQ(addArray(d1, S("items"), &v.f, 0), -8090);
  // An array is checked column by column, so the conflict is reported for its first column and not
  // for the screen record.
  EXPECT_STREQ(qbx_getErrMsg(), "id");
  // Another dialog stamps its own number: no conflict.
  Dialog* d2 = dialog();
  EXPECT_EQ(input(d2, "f1"), 0);
  EXPECT_EQ(addArray(d2, S("items"), &v.f, 0), 0);
  // An unknown field has its own status, distinct from the -8090 of a field used twice.
  EXPECT_EQ(input(d2, "nosuch"), -1102);
}

TEST_F(Arrays, MultiRowSelectionOnlyOnDisplayArraysOfATable) {
  Var v(&rec2.array);
  Dialog* d = dialog();
  NArray* in = items(d, v, 3, 1);
  // An input array is refused even though it has a table.
  EXPECT_EQ(setMultiRowSelection(in, 1), -8093);
  Dialog* d2 = dialog();
  NArray* na = items(d2, v, 3, 0);
  DomNode* table = na->table;
  EXPECT_EQ(setMultiRowSelection(na, 1), 0);
  // Switching on twice is accepted and must leave the mode on.
  EXPECT_EQ(setMultiRowSelection(na, 1), 0);
  EXPECT_EQ(attr(table, "multiRowSelection"), "1");
  ASSERT_NE(na->rowInfoList, nullptr);
  // The row info nodes follow the page of 10, not the three rows of the array.
  EXPECT_EQ(mydom_getChildCount(na->rowInfoList), 10);
  setRowSelected(na, 2, 1);
  EXPECT_EQ(isRowSelected(na, 2), 1);
  // Switching off drops the stored selection. From then on the current row counts as the one
  // selected row, so row 1 is selected below and row 2, chosen before, is not.
  EXPECT_EQ(setMultiRowSelection(na, 0), 0);
  EXPECT_EQ(na->selection, nullptr);
  EXPECT_EQ(attr(table, "multiRowSelection"), "0");
  na->currRow = 1;
  EXPECT_EQ(isRowSelected(na, 1), 1);
  EXPECT_EQ(isRowSelected(na, 2), 0);
}

// A table and a plain field are put in one dialog, because activation marks them differently: the
// table with its array kind, the field as Input.
TEST_F(Arrays, ActivationMarksTheNodes) {
  Var v(&rec2.array);
  Var a(&FT_int);
  Dialog* d = dialog();
  NArray* na = items(d, v, 3, 0);
  qbx_pushFieldP(&a.f);
  fieldlist targets, fields;
  fieldlist_init(&targets, 1);
  qbx_pushMyStringP(S("f1"));
  fieldlist_init(&fields, 1);
  // The last argument, which would return the first new edit, may be null.
  ASSERT_EQ(addFields(d, &targets, &fields, 0, nullptr), 0);
  setDialogActive(d, 1);
  EXPECT_EQ(attr(na->table, "dialogType"), "DisplayArray");
  EXPECT_EQ(attr(na->table, "active"), "1");
  EXPECT_EQ(attr(na->table, "canDrag"), "0");
  EXPECT_EQ(attr(field("id"), "active"), "1");
  EXPECT_EQ(attr(field("f1"), "dialogType"), "Input");
  EXPECT_EQ(attr(field("f1"), "active"), "1");
  EXPECT_EQ(attr(d->guiNode, "active"), "1");
  EXPECT_TRUE(d->activeFlags & DLG_ACTIVE);
  setDialogActive(d, 0);
  // Deactivation writes "0" and doesn't remove the attribute. The dirty stamp stays, so the fields
  // remain taken by this dialog.
  for (DomNode* n : {na->table, field("id"), field("f1"), d->guiNode}) EXPECT_EQ(attr(n, "active"), "0");
  EXPECT_EQ(attr(field("f1"), "dirty"), std::to_string(d->id));
  EXPECT_FALSE(d->activeFlags & DLG_ACTIVE);
}

TEST_F(Arrays, ArrayTypeFromAFieldDescription) {
  // Each row of the description gives a member name and a type name; the two STRING members lie at
  // 8 and 16, making 24 bytes.
  std::vector<FieldMember> members = {{8, &FT_String, const_cast<char*>("name")},
                                      {16, &FT_String, const_cast<char*>("type")}};
  FieldType record{T_Struct, 24, 2, nullptr, members.data(), nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr};
  FieldType array{T_DArray, 8, 0, &record, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  auto describe = [&](Var& v, std::vector<std::pair<const char*, const char*>> rows) {
    qbxArray_setLength(&v.f, static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); i++) {
      Field e = v.at(static_cast<int>(i)), m;
      field_get_member(&e, 0, &m);
      field_assign_str(&m, rows[i].first);
      field_get_member(&e, 1, &m);
      field_assign_str(&m, rows[i].second);
    }
  };
  Var good(&array);
  describe(good, {{"id", "INTEGER"}, {"name", "STRING"}});
  // The caller owns the result and gives it back with arrayFrom_free.
  Field* made = arrayFrom(&good.f);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->type->ftType, static_cast<uint32_t>(T_DArray));
  FieldType* el = made->type->ftElementType;
  ASSERT_EQ(el->ftDim, 2);
  EXPECT_STREQ(el->ftMemberList[0].name, "id");
  EXPECT_EQ(el->ftMemberList[0].type->ftType, static_cast<uint32_t>(T_int));
  EXPECT_EQ(el->ftMemberList[1].type->ftType, static_cast<uint32_t>(T_String));
  // The type is built at run time, so its offsets must keep the alignment that members written by
  // hand would have.
  EXPECT_EQ(el->ftMemberList[1].offset % 4, 0);
  EXPECT_EQ(qbxArray_getLength(made), 0);
  // A real row with a string in it shows that the made type can be used for storage, and gives
  // arrayFrom_free an element to release.
  ASSERT_EQ(qbxArray_appendElement(made), 0);
  Field row, m;
  ASSERT_EQ(qbxArray_getElement(made, 0, &row), 0);
  field_get_member(&row, 1, &m);
  field_assign_str(&m, "x");
  arrayFrom_free(made);

  Var bad(&array);
  describe(bad, {{"id", "INTEGER"}, {"x", "NOSUCHTYPE"}});
  // An unknown type name gives null without raising an exception, unlike the two cases below.
  EXPECT_EQ(arrayFrom(&bad.f), nullptr);
  EXPECT_TRUE(raised().empty());

  Var empty(&array);
  EXPECT_EQ(arrayFrom(&empty.f), nullptr);
  Var scalar(&FT_int);
  EXPECT_EQ(arrayFrom(&scalar.f), nullptr);
  // One exception for the empty description and one for the value that isn't an array.
  EXPECT_EQ(raised(), (std::vector<int>{-8112, -8112}));
}

// ---------------------------------------------------------------- rows

TEST_F(Arrays, PagingOverAHundredRows) {
  struct Step {
    const char* what;
    int textMode;
    int offset, row;       // before
    int direction;         // page move (+1 / -1), or 0: a move to target
    int target;
    int newOffset, newRow;
  } steps[] = {
      {"page down", 1, 0, 5, +1, 0, 10, 15},
      {"page up", 1, 10, 15, -1, 0, 0, 5},
      {"page down on the last page stays", 0, 90, 95, +1, 0, 90, 95},
      {"page up on the first page stays", 0, 0, 3, -1, 0, 0, 3},
      {"graphical move to row 95 shows it last", 0, 0, 0, 0, 95, 86, 95},
      {"graphical page never passes the last row", 0, 95, 95, 0, 95, 90, 95},
      {"text mode move down past the page", 1, 0, 0, 0, 95, 86, 95},
      {"text mode move up before the page", 1, 50, 55, 0, 20, 20, 20},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Var v(&rec2.array);
    Dialog* d = dialog();
    NArray* na = items(d, v, 100);
    // Offset and row are set directly, which writes nothing to the table node. That is why the
    // node's attributes are compared below only when the step changes the value.
    na->arrOffs = s.offset;
    na->currRow = s.row;
    // 0 is text mode and 1 graphical. The variable is global, so it goes back to 1 right after the
    // move.
    ui_type = s.textMode ? 0 : 1;
    if (s.direction)
      changeRowOffsetEvent(d, s.direction);
    else
      changeRowEvent(d, s.target, 0);
    // Both calls only record the request as an event; the move itself happens in setCurrRow.
    EXPECT_EQ(d->zz_event, ZZ_ROW);
    setCurrRow(d, na);
    ui_type = 1;
    EXPECT_EQ(na->arrOffs, s.newOffset);
    EXPECT_EQ(na->currRow, s.newRow);
    if (s.newOffset != s.offset) {
      EXPECT_EQ(attr(na->table, "offset"), std::to_string(s.newOffset));
    }
    if (s.newRow != s.row) {
      EXPECT_EQ(attr(na->table, "currentRow"), std::to_string(s.newRow));
    }
    freeDialog(d);
  }
}

// A page down from offset 90 has no further page. The text mode pass comes first, so its error has
// to be gone before the graphical pass looks for one.
TEST_F(Arrays, MoveBeyondTheRowsShowsAnErrorOnlyInTextMode) {
  for (int textMode : {1, 0}) {
    SCOPED_TRACE(textMode);
    Var v(&rec2.array);
    Dialog* d = dialog();
    NArray* na = items(d, v, 100);
    na->arrOffs = 90;
    na->currRow = 95;
    ui_type = textMode ? 0 : 1;
    changeRowOffsetEvent(d, +1);
    // -1 stands for no requested row, so setCurrRow keeps the array on row 95.
    EXPECT_EQ(na->requestedRow, -1);
    setCurrRow(d, na);
    ui_type = 1;
    EXPECT_EQ(na->currRow, 95);
    DomNode* m = findNodeByAttribute(ui_document->root, A_type, "error");
    std::string shown = m ? attr(m, "text") : "";
    if (textMode)
      EXPECT_NE(shown, "") << "error -1309 on the error line";
    else
      EXPECT_EQ(shown, "");
    // Closes the error line; otherwise the second round would find the message of the first.
    window_closeError();
    freeDialog(d);
  }
}

// The globals count from 1 while the record counts from 0: row 14 gives 15, and with offset 10 the
// screen line is 14 - 10 + 1 = 5.
TEST_F(Arrays, RowGlobals) {
  Var v(&rec2.array);
  Dialog* d = dialog();
  NArray* na = items(d, v, 30);
  na->arrOffs = 10;
  na->currRow = 14;
  d->currState = DS_BEFORE_ROW;
  updateRowGlobals(d);
  EXPECT_EQ(dialog_arrCount, 30);
  EXPECT_EQ(dialog_arrCurr, 15);
  EXPECT_EQ(dialog_scrLine, 5);
  na->flags |= NARR_APPENDED;
  updateRowGlobals(d);
  // A row appended but not yet confirmed is left out of the count, so 30 becomes 29.
  EXPECT_EQ(dialog_arrCount, 29);
  na->flags &= ~NARR_APPENDED;
  // With no current row, -1 turns into 0 for both the row and the screen line.
  na->currRow = -1;
  na->arrOffs = 0;
  updateRowGlobals(d);
  EXPECT_EQ(dialog_arrCurr, 0);
  EXPECT_EQ(dialog_scrLine, 0);
}

// The state after a row depends on whether a value differs, not on whether the user typed: 4
// retyped as 4 goes straight to AFTER ROW, 4 replaced by 7 goes to ON ROW CHANGE. An empty text
// counts as NULL.
TEST_F(Arrays, LeavingAnInputRow) {
  struct Case {
    const char* what;
    bool startNull;
    int start;
    bool touch;
    const char* typed;
    int state;
  } cases[] = {
      {"untouched", false, 4, false, nullptr, DS_AFTER_ROW},
      {"changed", false, 4, true, "7", DS_ON_ROW_CHANGE},
      {"changed back", false, 4, true, "4", DS_AFTER_ROW},
      {"NULL to NULL", true, 0, true, "", DS_AFTER_ROW},
      {"NULL to a value", true, 0, true, "3", DS_ON_ROW_CHANGE},
      {"a value to NULL", false, 4, true, "", DS_ON_ROW_CHANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Var v(&rec2.array);
    Dialog* d = dialog();
    NArray* na = items(d, v, 5, 1);
    Field row = v.at(2), m;
    field_get_member(&row, 1, &m);
    if (c.startNull)
      field_init_null(&m);
    else
      writeInt(m, c.start);
    na->currRow = 2;
    // The order matters: bindRow points the edits at row 2, edit_loadTarget fetches the value, and
    // saveFieldValues keeps it for comparison. Saved after the typing, the old value would be lost
    // and no change would be seen.
    bindRow(na, 2);
    FieldEdit* second = na->columns->next;
    edit_loadTarget(second);
    saveFieldValues(na->columns);
    if (c.touch) {
      // Stands in for the user's typing: text in the buffer plus the touched mark. The target
      // still holds the old value until the row is left.
      mystrb_setS(second->buffer, c.typed);
      edit_setTouched(second, 1);
    }
    EXPECT_EQ(leaveRow(d), 1);
    EXPECT_EQ(d->currState, c.state);
    freeDialog(d);
  }
}

TEST_F(Arrays, AppendedRowReportsAfterInsertOnce) {
  Var v(&rec2.array);
  Dialog* d = dialog();
  NArray* na = items(d, v, 0, 1);
  ASSERT_TRUE(mayAppendRow(na));
  // Row 0 of an empty array equals the row count, so the move becomes a request to append.
  changeRowEvent(d, 0, 0);
  EXPECT_EQ(d->zz_event, ZZ_APPEND);
  appendRow(na);
  // Appending has to keep the record's count and the length of the program's own array in step.
  EXPECT_EQ(na->arrCount, 1);
  EXPECT_EQ(na->currRow, 0);
  EXPECT_EQ(qbxArray_getLength(&v.f), 1);
  EXPECT_EQ(attr(na->table, "size"), "1");
  EXPECT_EQ(leaveRow(d), 1);
  EXPECT_EQ(d->currState, DS_AFTER_INSERT);
  // The flag is what makes the first leaveRow report the insert. It is cleared there, so leaving
  // the same row again is an ordinary AFTER ROW.
  EXPECT_FALSE(na->flags & NARR_APPENDED);
  EXPECT_EQ(leaveRow(d), 1);
  EXPECT_EQ(d->currState, DS_AFTER_ROW);
}

// Appending needs an input array, room in a static array and a count below MAXCOUNT, where -1
// means no limit. Refused appending has one exception: an empty array may still get its first row
// if inserting is allowed.
TEST_F(Arrays, AppendRules) {
  IntRecord rec(2);
  // A static array of three elements, so two rows leave room for one more and three leave none.
  FieldType fixed{T_Array, 3 * rec.type.ftSize, 3, &rec.type, nullptr, nullptr, 8, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr};
  struct Case {
    const char* what;
    bool dynamic;
    int input;
    int rows;
    int permissions;
    int maxCount;
    int may;
  } cases[] = {
      {"display array", true, 0, 0, NARR_AUTO_APPEND, -1, 0},
      {"dynamic", true, 1, 5, NARR_AUTO_APPEND, -1, 1},
      {"append refused, empty, insert allowed", true, 1, 0, NARR_NO_APPEND, -1, 1},
      {"append refused, empty, insert refused", true, 1, 0, NARR_NO_APPEND | NARR_NO_INSERT, -1, 0},
      {"append refused with rows", true, 1, 1, NARR_NO_APPEND, -1, 0},
      {"static with room", false, 1, 2, NARR_AUTO_APPEND, -1, 1},
      {"static full", false, 1, 3, NARR_AUTO_APPEND, -1, 0},
      {"below MAXCOUNT", true, 1, 1, NARR_AUTO_APPEND, 2, 1},
      {"at MAXCOUNT", true, 1, 2, NARR_AUTO_APPEND, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Var v(c.dynamic ? &rec.array : &fixed);
    if (c.dynamic) qbxArray_setLength(&v.f, c.rows);
    // A static array can't tell how many of its elements are in use, so its row count comes from
    // this global. It must be set before addArray reads it.
    dialog_arrCount = c.rows;
    Dialog* d = dialog();
    ASSERT_EQ(addArray(d, S("items"), &v.f, c.input), 0);
    NArray* na = d->arrays;
    d->currArray = na;
    EXPECT_EQ(na->arrCount, c.rows);
    // Overrides the permissions given by binding, so that the case alone decides.
    na->permissions = static_cast<uint8_t>(c.permissions);
    na->maxCount = c.maxCount;
    EXPECT_EQ(mayAppendRow(na), c.may);
    freeDialog(d);
  }
}

TEST_F(Arrays, CellAttributesAndTheirReset) {
  Var v(&rec2.array);
  Dialog* d = dialog();
  NArray* na = items(d, v, 3);
  void* storage = nullptr;
  Field texts;
  makeDynamicArrayOfString(&texts, &storage);
  qbxArray_setLength(&texts, 3);
  Field t;
  qbxArray_getElement(&texts, 1, &t);
  field_assign_str(&t, "reverse RED");
  // A plain copy of the descriptor: the dialog's array and the local variable now share the same
  // storage.
  na->cellAttributes = texts;
  refreshArray(na);
  // One text per row applies to the whole row. The text was set for row 1 only, so the second
  // column shows it there and row 0 stays without attributes.
  DomNode* cell = edit_getValueNodeAt(na->columns->next, 1);
  EXPECT_EQ(attr(cell, "reverse"), "1");
  EXPECT_EQ(attr(cell, "color"), "RED");
  DomNode* other = edit_getValueNodeAt(na->columns, 0);
  EXPECT_EQ(attr(other, "reverse"), "<none>");
  field_assign_str(&t, "");
  applyRowAttributes(na, 1);
  // The two attributes are reset differently: reverse is written as "0", while color is removed
  // from the node.
  EXPECT_EQ(attr(cell, "reverse"), "0");
  EXPECT_EQ(attr(cell, "color"), "<none>");
  EXPECT_EQ(value(na->columns, 2), "3");
  // Slot 5 lies on the page but past the three rows, so it must be blank.
  EXPECT_EQ(value(na->columns, 5), "");
  field_auto_free(&texts);
  // The storage is already released, so the shared copy has to be cleared before TearDown frees
  // the dialog.
  na->cellAttributes = Field{};
}

TEST_F(Arrays, PagedModeShowsRowsOnlyAfterTheFill) {
  Var v(&rec2.array);
  Dialog* d = dialog();
  NArray* na = items(d, v, 10);
  // Sets paged mode by hand: a trigger for filling, the flag, and a total of 100 rows while the
  // program array holds just the ten of one page.
  na->triggers[NA_ON_FILL_BUFFER] = 1;
  na->flags |= NARR_FILL_BUFFER;
  na->arrCount = 100;
  refreshArray(na);
  EXPECT_EQ(value(na->columns, 0), "1");
  // In paged mode a new offset only marks the fill as due. The program's array still has the old
  // page, so showing it at offset 10 would put wrong rows on the screen.
  setOffset(na, 10);
  EXPECT_TRUE(na->flags & NARR_FILL_DUE);
  EXPECT_TRUE(d->inputFlags & DLG_LENGTHS_CHANGED);
  EXPECT_EQ(attr(na->table, "offset"), "10");
  EXPECT_EQ(value(na->columns, 0), "1");   // nothing redisplayed before the fill
  qbxArray_setLength(&v.f, 0);
  // An empty array while a fill is due keeps the old page on display and doesn't blank it.
  refreshArray(na);                         // the program has not supplied the page yet
  EXPECT_EQ(value(na->columns, 0), "1");
  qbxArray_setLength(&v.f, 10);
  // Element 0 of the program array is now row 11 of the whole, so slots 0 to 9 must show 11 to 20.
  for (int i = 0; i < 10; i++) {
    Field e = v.at(i), m;
    field_get_member(&e, 0, &m);
    writeInt(m, 11 + i);
  }
  refreshArray(na);
  EXPECT_EQ(value(na->columns, 0), "11");
  EXPECT_EQ(value(na->columns, 9), "20");
}

}  // namespace
