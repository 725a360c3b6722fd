// Dialog fields: lookup by name with and without table prefix, field trigger
// registration, fields of dynamic dialogs, the empty CONSTRUCT condition,
// the tab order of table columns, cursor conversions and display words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiLayer.h"
#include "myLog.h"
#include "myAssign.h"
#include "myConv.h"
#include "myMultiByte.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "qbxlib.h"
#include "vm_exception.h"

namespace {

using ndtest::S;

// This is a reference to the fixture's list, so errors raised later show up here. Codes accumulate
// within a test, and a test that checks several calls clears the list between them.
std::vector<int>& g_raised = ndtest::raised();

// Tests here build their own form tree under a grid: formField() makes the nodes, edit() wraps one
// in a field record, and link() chains records into the list that the lookup functions search. No
// state machine is run; each function is called directly on the records. Fields that must go
// through edit_free are put in owned_, which TearDown empties.
class DialogFields : public ndtest::RaisingDialogTest {
 protected:
  void SetUp() override {
    ndtest::RaisingDialogTest::SetUp();
    // The character semantics are a process-wide setting that the cursor test changes, so the
    // value found here is put back in TearDown.
    savedChars_ = QBX_LOGICAL_CHARS;
    grid = child(formNode, N_Grid);
  }
  void TearDown() override {
    // owned_ holds the fields one by one while tests chain them freely, so each is cut from its
    // neighbour before it is freed.
    for (FieldEdit* e : owned_) {
      e->next = nullptr;
      edit_free(e);
    }
    QBX_LOGICAL_CHARS = savedChars_;
    ndtest::RaisingDialogTest::TearDown();
  }

  // A form field with an Edit view; fieldId given to be reachable through a Link.
  DomNode* formField(DomNode* parent, const char* col, const char* fieldId = nullptr) {
    DomNode* ff = child(parent, N_FormField);
    mydom_setAttrS(ff, A_colName, col);
    if (fieldId) mydom_setAttrS(ff, A_fieldId, fieldId);
    child(ff, N_Edit);
    return ff;
  }
  FieldEdit* edit(DomNode* ff, NGroup* g = nullptr) {
    FieldEdit* e = newEdit(ff);
    // The view is taken to be the first child, which is why formField() puts the Edit node
    // directly under the field.
    e->view = ff->firstChild;
    e->flags2 = EDIT_F2_ACTIVE;
    e->dialogState = g;
    return e;
  }
  static FieldEdit* link(std::vector<FieldEdit*> list) {
    // Writing i + 1 < size() keeps an empty list out of the loop, where size() - 1 would wrap
    // round. The last next is cleared explicitly because the same fields are linked again in other
    // cases and may still point into an older chain.
    for (size_t i = 0; i + 1 < list.size(); i++) list[i]->next = list[i + 1];
    if (!list.empty()) list.back()->next = nullptr;
    return list.empty() ? nullptr : list[0];
  }

  DomNode* grid = nullptr;
  std::vector<FieldEdit*> owned_;  // freed with edit_free

 private:
  int32_t savedChars_ = 0;
};

// table.column names: the table part decides only for fields named with one;
// a plain form field takes it only when the form resolves the whole name to it.
TEST_F(DialogFields, LookupByTableAndColumn) {
  // The form offers a column known as customer.name and a plain field city with id 7. The record
  // view's link refers to that id, so the form resolves formonly.city to the same plain field.
  DomNode* table = child(grid, N_Table);
  mydom_setAttrS(table, A_tabName, "customer");
  DomNode* nameCol = child(table, N_TableColumn);
  mydom_setAttrS(nameCol, A_colName, "name");
  DomNode* city = formField(grid, "city", "7");
  DomNode* rv = child(formNode, N_RecordView);
  mydom_setAttrS(rv, A_tabName, "formonly");
  DomNode* l = child(rv, N_Link);
  mydom_setAttrS(l, A_colName, "city");
  mydom_setAttrS(l, A_fieldIdRef, "7");

  FieldEdit* qualified = edit(nameCol);
  qualified->peer = table;
  qualified->flags |= EDIT_F_QUALIFIED;
  FieldEdit* plain = edit(city);
  FieldEdit* list = link({qualified, plain});
  // The two lookups part on orders.city. fieldInList ignores the table part for a field that is
  // not marked qualified and returns city; fieldInListOfForm asks the form, which does not know
  // the name, and returns null. orders.name fails in both because the qualified field belongs to
  // customer.
  struct Case {
    const char* name;
    FieldEdit* inList;
    FieldEdit* ofForm;
  } cases[] = {{"customer.name", qualified, qualified},
               {"CUSTOMER.Name", qualified, qualified},
               {"orders.name", nullptr, nullptr},
               {"name", qualified, qualified},
               {"city", plain, plain},
               {"formonly.city", plain, plain},
               {"orders.city", plain, nullptr},
               {"zip", nullptr, nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(fieldInList(list, c.name), c.inList) << c.name;
    EXPECT_EQ(fieldInListOfForm(list, c.name, form.get()), c.ofForm) << c.name;
  }
  EXPECT_EQ(fieldByNodeId(nullptr, list, gui_nodeId(city)), plain);
  EXPECT_EQ(fieldByNodeId(nullptr, list, gui_nodeId(grid)), nullptr);
}

// One name in two sub-dialogs and in an array: the current sub-dialog wins,
// otherwise the last match.
TEST_F(DialogFields, LookupPrefersTheCurrentGroup) {
  Dialog* d = newDialog();
  NGroup* g1 = newGroup(d);
  NGroup* g2 = newGroup(d);
  NGroup* g3 = newGroup(d);
  FieldEdit* a1 = edit(formField(grid, "a"), g1);
  FieldEdit* a2 = edit(formField(grid, "a"), g2);
  d->edits = link({a1, a2});
  NArray* na = newNArray(d);
  na->group = g3;
  FieldEdit* col = edit(formField(grid, "a"), g3);
  na->columns = col;
  // With no current group, fieldByName returns the first match, a1, and fieldOfCurrentGroup finds
  // nothing. This differs from a current group that has no such field, checked after the loop,
  // where the array's column is returned.
  struct Case {
    NGroup* current;
    FieldEdit* byName;
    FieldEdit* ofGroup;
  } cases[] = {{g1, a1, a1}, {g2, a2, a2}, {g3, col, col}, {nullptr, a1, nullptr}};
  for (const Case& c : cases) {
    d->currGroup = c.current;
    EXPECT_EQ(fieldByName(d, "a"), c.byName);
    EXPECT_EQ(fieldOfCurrentGroup(d, "a"), c.ofGroup);
  }
  d->currGroup = newGroup(d);  // a group without fields: the last match
  EXPECT_EQ(fieldByName(d, "a"), col);
  EXPECT_EQ(fieldByName(d, "b"), nullptr);

  // isCurrentFieldNamed takes no dialog and works on firstDialog, so d has to be placed there
  // first.
  firstDialog = d;
  d->currField = a2;
  EXPECT_TRUE(isCurrentFieldNamed("A"));
  EXPECT_FALSE(isCurrentFieldNamed("b"));
  EXPECT_FALSE(isCurrentFieldNamed("t.a"));  // a table part the field does not have

  s_ass(&na->name, S("sr"));
  // Array names are compared without regard to case. A miss returns null and also raises -1108
  // with the name as its message.
  EXPECT_EQ(arrayByName(d->arrays, "SR"), na);
  EXPECT_EQ(arrayByName(d->arrays, "nosuch"), nullptr);
  EXPECT_EQ(g_raised, std::vector<int>{-1108});
  EXPECT_STREQ(qbx_getErrMsg(), "nosuch");
}

TEST_F(DialogFields, FieldTriggers) {
  Dialog* d = newDialog();
  NGroup* g = newGroup(d);
  FieldEdit* a = edit(formField(grid, "a"), g);
  FieldEdit* b = edit(formField(grid, "b"), g);
  d->edits = link({a, b});
  // The list is split at blanks, and leading, doubled and trailing ones do not count as names.
  EXPECT_EQ(setBeforeFieldTrigger(d, " a  b ", 4), 0);
  EXPECT_EQ(a->beforeField, 4);
  EXPECT_EQ(b->beforeField, 4);
  EXPECT_EQ(setAfterFieldTrigger(d, "b zz a", 5), -1129);
  EXPECT_STREQ(qbx_getErrMsg(), "zz");
  EXPECT_EQ(b->afterField, 5);  // the words before the bad one keep it
  EXPECT_EQ(a->afterField, 0);
  // An unknown name gives -8015 here but -1129 for the field triggers. In both the code is
  // returned and the message set, but nothing is raised.
  EXPECT_EQ(setOnChangeTrigger(d, "a yy", 6), -8015);
  EXPECT_EQ(a->onChange, 6);
  EXPECT_STREQ(qbx_getErrMsg(), "yy");
  EXPECT_TRUE(g_raised.empty());
}

// ARRAY OF RECORD name STRING, type STRING, as ui.Dialog.createInputByName takes it.
using Rows = std::vector<std::pair<const char*, const char*>>;

// The type descriptors are built by hand: a 24-byte record with strings at offsets 8 and 16, and a
// dynamic array of it. They point at one another inside the object, so the members must stay in
// this order and a FieldSpecs must not be copied, or the copy would point into the original.
struct FieldSpecs {
  FieldMember members[2] = {{8, &FT_String, const_cast<char*>("name")}, {16, &FT_String, const_cast<char*>("type")}};
  FieldType record{T_Struct, 24, 2, nullptr, members, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr};
  FieldType array{T_DArray, 8, 0, &record, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr};
  ndtest::Var var{&array};
  explicit FieldSpecs(const Rows& rows) {
    for (size_t i = 0; i < rows.size(); i++) {
      Field e = var.at(static_cast<int>(i));
      Field m{};
      // m is used twice: member 0 receives the name and member 1 the type of row i.
      field_get_member(&e, 0, &m);
      field_assign_str(&m, rows[i].first);
      field_get_member(&e, 1, &m);
      field_assign_str(&m, rows[i].second);
    }
  }
};

TEST_F(DialogFields, DynamicFields) {
  formField(grid, "city");
  formField(grid, "zip");
  Dialog* d = newDialog();
  NGroup* g = newGroup(d);
  {
    FieldSpecs specs(Rows{{"city", "VARCHAR(20)"}, {"zip", "INTEGER"}});
    // Starting from -1 makes sure that the 0 checked below was set by the call.
    qbx_status = -1;
    createDynamicFields(d, &specs.var.f, 0);
    EXPECT_TRUE(g_raised.empty());
    EXPECT_EQ(qbx_status, 0);
    ASSERT_NE(d->edits, nullptr);
    ASSERT_NE(d->edits->next, nullptr);
    EXPECT_EQ(d->edits->next, d->lastEdit);
    EXPECT_STREQ(edit_getColName(d->edits), "city");
    EXPECT_STREQ(edit_getColName(d->lastEdit), "zip");
    EXPECT_EQ(d->lastEdit->target.type->ftType, static_cast<uint32_t>(T_int));
    EXPECT_EQ(d->edits->dialogState, g);
    ASSERT_NE(d->tabItems, nullptr);
    EXPECT_EQ(d->tabItems->object, d->edits);
    // The dirty attribute of the form field carries the id of the dialog using it. Here it is d's;
    // once the second dialog takes zip it holds that dialog's id.
    EXPECT_EQ(mydom_getAttrIDef(d->edits->formField, A_dirty, -1), d->id);
  }
  {
    FieldSpecs again(Rows{{"zip", "INTEGER"}});  // used twice in one dialog
    createDynamicFields(d, &again.var.f, 0);
    EXPECT_EQ(g_raised, std::vector<int>{-8090});
    EXPECT_STREQ(qbx_getErrMsg(), "zip");
    EXPECT_EQ(qbx_status, -8090);
    // The rejected field is not added: zip from the first call is still the last in the list.
    EXPECT_EQ(d->lastEdit->next, nullptr);
  }
  owned_.push_back(d->edits);
  owned_.push_back(d->lastEdit);
  {
    Dialog* second = newDialog();  // another dialog may use the same form field
    FieldSpecs specs(Rows{{"zip", "INTEGER"}});
    g_raised.clear();
    // The last argument 1 makes query fields, where 0 in the other calls makes input fields.
    createDynamicFields(second, &specs.var.f, 1);
    EXPECT_TRUE(g_raised.empty());
    ASSERT_NE(second->edits, nullptr);
    EXPECT_EQ(second->edits->flags2 & EDIT_F2_QUERY, EDIT_F2_QUERY);
    EXPECT_EQ(mydom_getAttrIDef(second->edits->formField, A_dirty, -1), second->id);
    owned_.push_back(second->edits);
  }

  // An empty list and an unknown type share -8112; a dialog without a form gives -1114 and a name
  // missing from the form -1102. In each case the code is both raised and left in qbx_status, and
  // the dialog gets no field.
  struct Bad {
    Rows rows;
    bool withForm;
    int error;
  } bad[] = {{{}, true, -8112}, {{{"city", "NOSUCHTYPE"}}, true, -8112}, {{{"city", "INTEGER"}}, false, -1114},
             {{{"nofield", "INTEGER"}}, true, -1102}};
  for (const Bad& b : bad) {
    Dialog* other = newDialog();
    if (!b.withForm) other->form = nullptr;
    g_raised.clear();
    FieldSpecs specs(b.rows);
    createDynamicFields(other, &specs.var.f, 0);
    EXPECT_EQ(g_raised, std::vector<int>{b.error}) << b.error;
    EXPECT_EQ(qbx_status, b.error);
    EXPECT_EQ(other->edits, nullptr);
  }
}

// The conditions of a sub-dialog's query fields joined with " and "; fields of
// other sub-dialogs and empty criteria left out; nothing at all gives " 1=1".
TEST_F(DialogFields, ConstructCondition) {
  Dialog* d = newDialog();
  NGroup* mine = newGroup(d);
  NGroup* other = newGroup(d);
  auto queryField = [&](const char* col, NGroup* g, const char* typed) {
    DomNode* ff = formField(grid, col);
    mydom_setAttrS(ff, A_sqlType, "INTEGER");
    FieldEdit* e = edit_createQueryField(col);
    mydom_nodeRetain(ff);
    e->formField = ff;
    e->dialogState = g;
    edit_initTarget(e);
    mydom_setAttrS(ff, A_value, typed);  // what the user typed
    owned_.push_back(e);
    return e;
  };
  FieldEdit* a = queryField("a", mine, "5");
  FieldEdit* b = queryField("b", other, "7");
  FieldEdit* c = queryField("c", mine, "");
  FieldEdit* e = queryField("e", mine, ">2");
  FieldEdit* input = edit(formField(grid, "f"), mine);  // not a query field
  ndtest::Var where(&FT_String);
  // The group writes its condition into this variable. The variable is local to the test, so
  // queryVariable is emptied at the end and the group does not keep a reference to storage that is
  // gone.
  mine->queryVariable = where.f;
  struct Case {
    std::vector<FieldEdit*> fields;
    const char* condition;
  } cases[] = {{{a, b, c, e, input}, "a=5 and e>2"}, {{b, c, input}, " 1=1"}, {{}, " 1=1"}};
  // In the first case a gives a=5 and e gives e>2, while b belongs to the other group, c is empty
  // and f is not a query field. The second case keeps just those three, so nothing is left to
  // join.
  for (const Case& k : cases) {
    buildConstructQuery(link(k.fields), mine);
    EXPECT_STREQ(field_to_string(&where.f)->chars, k.condition);
  }
  for (FieldEdit* f : owned_) f->next = nullptr;
  mine->queryVariable = Field{};
}

// Tab indexes (none, 3, none, 1): the two indexed columns swap places.
TEST_F(DialogFields, ColumnTabOrder) {
  struct Case {
    std::vector<int> tabIndexes;
    std::vector<int> order;
  } cases[] = {{{0, 3, 0, 1}, {0, 3, 2, 1}},
               {{0, 0, 0}, {0, 1, 2}},
               {{2, 1, 2}, {1, 0, 2}},
               {{5, 0, 0, 4, 4}, {3, 1, 2, 4, 0}},
               {{}, {}}};
  // Columns without an index keep their places; the indexed ones are sorted among the places they
  // hold. For 5, 0, 0, 4, 4 the places are 0, 3 and 4, and the sorted columns are 3, 4 and 0,
  // which gives 3, 1, 2, 4, 0. Equal indexes keep their original order.
  for (const Case& c : cases) {
    std::vector<FieldEdit*> cols;
    for (int t : c.tabIndexes) {
      DomNode* ff = formField(grid, "c");
      if (t) mydom_setAttrI(ff, A_tabIndex, t);
      cols.push_back(edit(ff));
    }
    // Starting from -1 shows that the count is set for an empty list too. The array belongs to the
    // caller, who releases it with myFree.
    int n = -1;
    ColumnOrder* order = getFieldPos2(link(cols), &n);
    ASSERT_EQ(n, static_cast<int>(c.order.size()));
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(order[i].field, cols[c.order[i]]) << i;
      EXPECT_EQ(order[i].position, c.order[i]) << i;
      EXPECT_EQ(order[i].tabIndex, c.tabIndexes[c.order[i]]) << i;
    }
    myFree(order);
  }
}

TEST_F(DialogFields, SearchableColumnsAndTabIndexes) {
  DomNode* hidden = formField(grid, "h");
  mydom_setAttrI(hidden, A_hidden, 1);
  DomNode* check = child(grid, N_FormField);
  child(check, N_CheckBox);
  FieldEdit* inactive = edit(formField(grid, "i"));
  inactive->flags2 = 0;
  FieldEdit* plain = edit(formField(grid, "p"));
  mydom_setAttrI(plain->formField, A_tabIndex, -4);
  EXPECT_FALSE(isSearchableColumn(edit(hidden)));
  EXPECT_FALSE(isSearchableColumn(edit(check)));
  EXPECT_FALSE(isSearchableColumn(inactive));
  EXPECT_TRUE(isSearchableColumn(plain));
  EXPECT_EQ(effectiveTabIndex(plain), 0);  // negative raised to 0
  mydom_setAttrI(plain->formField, A_tabIndex, 6);
  EXPECT_EQ(effectiveTabIndex(plain), 6);
  EXPECT_EQ(effectiveTabIndex(inactive), 0);
  // The computed index goes both into the record and onto the node, so the two are checked
  // together.
  setFieldTabIndexRt(plain, 9);
  EXPECT_EQ(plain->tabIndex, 9);
  EXPECT_EQ(mydom_getAttrIDef(plain->formField, A_tabIndexRt, -1), 9);
}

// Program positions count characters with character semantics, bytes with
// byte semantics; the view counts characters with a front end and bytes on
// the terminal.
TEST_F(DialogFields, CursorConversions) {
  FieldEdit* f = edit(formField(grid, "a"));
  f->flags2 |= EDIT_F2_NOWRITE;
  f->buffer = StringBuffer_create();
  myobj_retain(f->buffer);
  // The literal is split because a hex escape takes all the hex digits that follow it, and a and b
  // are hex digits.
  mystrb_setS(f->buffer, "\xc3\xa9" "ab");  // "éab": the first character takes two bytes
  // Program positions start at 1 and view positions at 0. The text has bytes 0 and 1 for the first
  // character, 2 for a and 3 for b. With a front end and byte semantics, program position 3 is
  // byte offset 2, which is character 1.
  struct Case {
    int uiType;
    int logical;
    int program;
    int view;
  } cases[] = {{1, 4, 3, 2},   // front end, characters: unchanged
               {1, 1, 3, 1},   // front end, bytes: byte 2 is character 1
               {0, 1, 3, 2},   // terminal, bytes: unchanged
               {0, 4, 2, 2},   // terminal, characters: character 1 starts at byte 2
               {1, 1, 0, -1}}; // before the text
  for (const Case& c : cases) {
    ui_type = c.uiType;
    QBX_LOGICAL_CHARS = c.logical;
    EXPECT_EQ(programToViewCursor(f, c.program), c.view) << c.uiType << " " << c.logical;
    // A position before the text gives -1 and has no way back, so that case is converted in one
    // direction only.
    if (c.view >= 0) {
      EXPECT_EQ(viewToProgramCursor(f, c.view), c.program) << c.uiType << " " << c.logical;
    }
  }
  // The test holds its own reference to the buffer, so it is released here and the pointer cleared
  // before the field goes on being used.
  myobj_release(f->buffer);
  f->buffer = nullptr;

  f->flags |= EDIT_F_MULTILINE;
  resetCursor(f);
  EXPECT_EQ(mydom_getAttrIDef(f->formField, A_cursor2, -9), 0);
  f->flags &= ~EDIT_F_MULTILINE;
  // After a reset cursor2 is 0 in a multi-line field and -1 in any other. The default -9 would
  // show that the attribute had not been set.
  resetCursor(f);
  EXPECT_EQ(mydom_getAttrIDef(f->formField, A_cursor, -9), 0);
  EXPECT_EQ(mydom_getAttrIDef(f->formField, A_cursor2, -9), -1);
}

TEST_F(DialogFields, DisplayWordsAndCaselessFind) {
  // Attribute words set bits in the mask whatever their case, and a colour word is handed back as
  // text. Of two colours the last wins, so "green blue" gives blue; without a colour the pointer
  // stays null.
  struct Case {
    const char* text;
    int mask;
    const char* other;
  } cases[] = {{"REVERSE bold", 80, nullptr},
               {"red  Underline blink", 40, "red"},
               {"dim green blue", 128, "blue"},
               {"", 0, nullptr}};
  for (const Case& c : cases) {
    int mask = 0;
    MyString* other = nullptr;
    parseDisplayAttributes(c.text, &mask, &other);
    EXPECT_EQ(mask, c.mask) << c.text;
    EXPECT_STREQ(other ? other->chars : nullptr, c.other) << c.text;
    s_free(&other);
  }

  EXPECT_EQ(findIgnoreCase("Hello World", "WORLD"), 6);
  // The two accented letters take two bytes each, so the offset is 2 + 1 + 2 + 1 = 6 where
  // counting characters would give 4.
  EXPECT_EQ(findIgnoreCase("\xc3\x89t\xc3\xa9 OK", "ok"), 6);  // "Été OK": bytes of the text
  EXPECT_EQ(findIgnoreCase("abc", "x"), -1);

  DomNode* values = child(child(child(grid, N_Table), N_TableColumn), N_ValueList);
  DomNode* src = child(values, N_Value);
  DomNode* dst = child(values, N_Value);
  mydom_setAttrS(src, A_color, "red");
  mydom_setAttrI(dst, A_bold, 1);
  EXPECT_TRUE(hasDisplayAttribute(src->firstAttr));
  // The three calls show three outcomes: color is copied, bold is blanked because only the target
  // has it, and reverse is not created because neither node has it.
  copyOrBlankAttribute(dst, src, A_color);
  copyOrBlankAttribute(dst, src, A_bold);
  copyOrBlankAttribute(dst, src, A_reverse);
  EXPECT_STREQ(mydom_getAttrSS(dst, "color"), "red");
  EXPECT_STREQ(mydom_getAttrSS(dst, "bold"), "");
  EXPECT_EQ(mydom_getAttr(dst, A_reverse), nullptr);
  mydom_removeAttr(src, A_color);
  EXPECT_FALSE(hasDisplayAttribute(src->firstAttr));
}

// A field deactivated after the user touched it still counts as modified.
TEST_F(DialogFields, ModifiedSurvivesDeactivation) {
  Dialog* d = newDialog();
  FieldEdit* f = edit(formField(grid, "a"));
  EXPECT_FALSE(anyFieldModified(f));
  mydom_setAttrI(f->formField, A_touched, 1);
  EXPECT_TRUE(anyFieldModified(f));
  // The callbacks take their argument from this global, which has to be set before each call: 0
  // deactivates the field here, and 1 marks it touched below.
  dialog_fieldCallbackValue = 0;
  setFieldActiveCallback(d, f);
  EXPECT_FALSE(edit_isEntry(f));
  EXPECT_TRUE(anyFieldModified(f));
  EXPECT_EQ(mydom_getAttrIDef(f->formField, A_active, -1), 0);
  dialog_fieldCallbackValue = 1;
  setTouchedCallback(d, f);
  EXPECT_EQ(getTouchedCallback(d, f), 1);
}

}  // namespace

namespace {

// Which action items take the focus: menu options with a visible view, a
// single-view action of a multiple dialog, and none in other dialogs.
TEST_F(DialogFields, FocusableActionItems) {
  // views is the number of buttons attached to the peer, and hiddenView hides every one of them.
  // model says whether an action stands behind the peer, and activeModel whether that action is
  // active.
  struct Case {
    uint8_t kindFlags;
    uint16_t peerFlags;
    uint8_t flags2;
    int views;
    bool hiddenView;
    bool model;
    bool activeModel;
    bool focusable;
  } cases[] = {
      {DLG_IS_MENU, PEER_MENU_OPTION, PEER_VIEW_AUTO, 1, false, true, true, true},
      {DLG_IS_MENU, PEER_MENU_OPTION, PEER_VIEW_AUTO, 1, true, true, true, false},
      {DLG_IS_MENU, PEER_MENU_OPTION, PEER_VIEW_AUTO, 1, false, false, false, false},
      {DLG_IS_MENU, PEER_MENU_OPTION, PEER_VIEW_AUTO, 1, false, true, false, false},
      {DLG_IS_MD, PEER_NAMED, PEER_VIEW_AUTO, 1, false, true, true, true},
      {DLG_IS_MD, PEER_NAMED, PEER_VIEW_AUTO, 2, false, true, true, false},
      {0, PEER_NAMED, PEER_VIEW_AUTO, 1, false, true, true, false},
      {DLG_IS_MENU, PEER_NAMED, PEER_VIEW_NO, 1, false, true, true, true},
      {DLG_IS_MENU, PEER_NAMED, PEER_VIEW_AUTO | PEER_REAL_VIEW, 1, false, true, true, false},
  };
  // A menu option needs an action that is present and active as well as a view that is not hidden.
  // In a multiple dialog the same named action is focusable with one view but not with two, and
  // with no kind flag it is not focusable at all.
  for (const Case& c : cases) {
    Dialog* d = newDialog(c.kindFlags & DLG_IS_MENU ? N_Menu : N_Dialog);
    d->kindFlags = c.kindFlags;
    ActionPeer* p = addActionPeer(d, S("go"), 0);
    // The peer flags are added to those addActionPeer has set, while flags2 is replaced outright
    // so that the case alone decides how views are treated.
    p->flags |= c.peerFlags;
    p->flags2 = c.flags2;
    DomNode* g = child(formNode, N_Grid);
    for (int i = 0; i < c.views; i++) {
      DomNode* b = child(g, N_Button);
      if (c.hiddenView) mydom_setAttrI(b, A_hidden, 1);
      peer_addView(p, b);
    }
    if (c.model) {
      d->actions = newNAction(nullptr, S("go"), 1);
      // Clearing the bit separates an inactive action from a missing one; both must keep the item
      // out of the focus order.
      if (!c.activeModel) d->actions->flags &= ~NACT_ACTIVE;
      p->actionModel = d->actions;
    }
    // The tab item refers to the peer, not to the action, so the missing-action case still has an
    // item to ask about.
    NTabItem* item = newTabItem(&d->tabItems, p, TI_ACTION);
    EXPECT_EQ(tabItemFocusable(d, item, 0) != 0, c.focusable) << int(c.kindFlags) << " " << c.peerFlags << " "
                                                             << c.views << c.hiddenView << c.model << c.activeModel;
    freeRecords(d);
  }
}

}  // namespace
