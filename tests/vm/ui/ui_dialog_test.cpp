// The ui.Dialog methods and their companion built-ins called through their
// rows of the built-in table as compiled code calls them (the object first,
// then the arguments in signature order, lists with their markers), over
// DIALOG blocks built with the block built-ins on the "two" and "arrays" forms.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "myAssign.h"
#include "myConv.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "ndialog_rowcall.h"
#include "vm_builtins.h"
#include "windowtest.h"

namespace {

using rowcall::Arg;
using ndtest::IntRecord;
using wintest::S;

// What a call gave back: whether it had a result, NULL or the text of it.
struct Result {
  // Stays false both for a method without a result and for a call that could not be invoked.
  bool has = false;
  bool null = false;
  std::string text;
  // An empty text converts to 0, so NULL and a missing result also read as 0; a test that must
  // tell them apart looks at has or null.
  int number() const { return std::atoi(text.c_str()); }
};

// Fixture that calls dialog built-ins by their signature text and keeps each dialog it creates
// alive until the test ends. Tests build a block with create() or inputTwo(), often set the
// dialog's state fields by hand instead of running its event loop, then make one call and compare
// the raised codes, the status and the dialog's fields.
class UiDialog : public rowcall::DialogWindows {
 protected:
  void SetUp() override {
    DialogWindows::SetUp();
    // The type slot the virtual machine fills when it registers the class.
    savedType_ = Dialog__fieldType;
    Dialog__fieldType = &objectType_;
    open("w", 1, 1, 24, 70);
  }
  // The dialogs are released while the windows and the type slot are still in place; the slot gets
  // its old value back last. The interrupt flag is global, so it is cleared here for the tests
  // that follow a cancel.
  void TearDown() override {
    for (Dialog* d : held_) myobj_release(d);
    held_.clear();
    qbx_intflag = 0;
    DialogWindows::TearDown();
    Dialog__fieldType = savedType_;
  }


  // Invokes the row with this signature and turns its result, if there is one, into a Result.
  // raised() is left to the caller, which therefore sees the codes of all calls since it last
  // asked.
  Result call(const char* signature, std::vector<Arg> args) {
    Result r;
    int results = calls_.invoke(signature, std::move(args));
    // A negative count means there is nothing to pop, so the blank Result is returned before the
    // stack is touched.
    if (results < 0) return r;
    r.has = results > 0;
    if (r.has) {
      Field* v = nullptr;
      qbx_popFieldP(&v);
      // For an object result only whether the pointer is NULL is recorded; the text stays empty.
      if (v->type && v->type->ftType == T_ObjectP) {
        r.null = *static_cast<void**>(v->data) == nullptr;
      } else if (!(r.null = field_is_null(v))) {
        MyString* s = field_to_string(v);
        r.text.assign(s->chars, static_cast<size_t>(s->len));
      }
    }
    // The text has been copied into the Result by now, so nothing in it depends on the stack or
    // its temporary strings.
    mystack_release(64);
    return r;
  }
  // A new DIALOG block, held by the test.
  Dialog* create() {
    // Calls the handler directly with no arguments, because call() reduces an object result to
    // whether it is NULL and the pointer itself is needed here.
    const UsrFunction* f = rowcall::row("rts_dialog_create()ui.Dialog");
    f->handler(0);
    MyObject* o = nullptr;
    qbx_popObjectP(&o);
    Dialog* d = reinterpret_cast<Dialog*>(o);
    EXPECT_NE(d, nullptr);
    if (d) {
      myobj_retain(d);  // before the stack lets go of the only other reference
      held_.push_back(d);
    }
    mystack_release(64);
    return d;
  }
  // INPUT BY NAME name, qty, code over the "two" form.
  Dialog* inputTwo() {
    show("two");
    Dialog* d = create();
    call("rts_dialog_addInput(d:ui.Dialog, targetList:AnyType[], formFieldList:AnyType[])",
         {Arg::dialog(d), Arg::list({Arg::var(&name_.f), Arg::var(&qty_.f), Arg::var(&code_.f)}),
          Arg::list({Arg::text("name"), Arg::text("qty"), Arg::text("code")})});
    EXPECT_EQ(raised(), std::vector<int>{});
    // The block is never started in these tests, so its current group is set by hand to the first
    // one.
    d->currGroup = d->groups;
    return d;
  }
  // Looks a field up by name and reports a missing one under that name. It uses EXPECT because
  // ASSERT can only be used in functions that return void.
  static FieldEdit* edit(Dialog* d, const char* name) {
    FieldEdit* e = fieldByName(d, name);
    EXPECT_NE(e, nullptr) << name;
    return e;
  }

  rowcall::Caller calls_;
  FieldType* savedType_ = nullptr;
  // Each entry owns one reference, taken in create() and dropped in TearDown, so a dialog can
  // still be inspected after the program has closed it.
  std::vector<Dialog*> held_;
  // The variables inputTwo() binds to the form fields; they are members so that they still exist
  // after that helper returns.
  ndtest::Var name_{&FT_String};
  ndtest::Var qty_{&FT_int};
  ndtest::Var code_{&FT_int};
};

// Every method: NULL object → -8083 (a result is NULL); terminated dialog →
// -8100 with STATUS (the action methods leave STATUS alone); the two methods
// that make no terminated test answer otherwise.
TEST_F(UiDialog, CommonRulesForEveryMethod) {
  show("two");
  Dialog* closed = create();
  // Closing sets the terminated flag, but the reference held by the test keeps the object valid
  // for the whole table below.
  call("rts_dialog_close(d:ui.Dialog)", {Arg::dialog(closed)});
  ASSERT_TRUE(closed->flags & DLG_TERMINATED);
  ndtest::Var any(&FT_int);
  auto L = [] { return Arg::list({Arg::text("qty")}); };
  enum Status { SETS, KEEPS };
  struct Case {
    const char* signature;
    std::vector<Arg> args;
    // SETS means the call writes the status, KEEPS that it leaves the earlier value alone; this
    // applies to the call on the terminated dialog.
    Status status;
    int terminatedError;  // 0: nothing raised
  };
  // The arguments leave out the object, which the loop puts in front. Two rows differ from the
  // rest: setActionAttribute raises -8116 because the dialog is past its start, and
  // setCompleterItems raises nothing.
  const std::vector<Case> cases = {
      {"ui.Dialog.accept()", {}, SETS, -8100},
      {"ui.Dialog.cancel()", {}, SETS, -8100},
      {"ui.Dialog.getFieldBuffer(name:STRING)STRING", {Arg::text("qty")}, SETS, -8100},
      {"ui.Dialog.getFieldTouched(formFieldList:AnyType[])INTEGER", {L()}, SETS, -8100},
      {"ui.Dialog.setFieldTouched(formFieldList:AnyType[], val:BOOLEAN)", {L(), Arg::flag(1)}, SETS, -8100},
      {"ui.Dialog.validate(formFieldList:AnyType[])INTEGER", {L()}, SETS, -8100},
      {"ui.Dialog.setFieldActive(formFieldList:AnyType[], val:BOOLEAN)", {L(), Arg::flag(1)}, SETS, -8100},
      {"ui.Dialog.getCurrentItem()STRING", {}, SETS, -8100},
      {"ui.Dialog.getCurrentRow(name:STRING)INTEGER", {Arg::text("items")}, SETS, -8100},
      {"ui.Dialog.getArrayLength(name:STRING)INTEGER", {Arg::text("items")}, SETS, -8100},
      {"ui.Dialog.setArrayLength(name:STRING, length:INTEGER)", {Arg::text("items"), Arg::integer(3)}, SETS, -8100},
      {"ui.Dialog.setCurrentRow(name:STRING, row:INTEGER)", {Arg::text("items"), Arg::integer(1)}, SETS, -8100},
      {"ui.Dialog.insertRow(name:STRING, index:INTEGER)", {Arg::text("items"), Arg::integer(1)}, SETS, -8100},
      {"ui.Dialog.appendRow(name:STRING)", {Arg::text("items")}, SETS, -8100},
      {"ui.Dialog.deleteRow(name:STRING, index:INTEGER)", {Arg::text("items"), Arg::integer(1)}, SETS, -8100},
      {"ui.Dialog.deleteAllRows(name:STRING)", {Arg::text("items")}, SETS, -8100},
      {"ui.Dialog.insertNode(name:STRING, index:INTEGER)", {Arg::text("items"), Arg::integer(1)}, SETS, -8100},
      {"ui.Dialog.appendNode(name:STRING, parentIndex:INTEGER)INTEGER", {Arg::text("items"), Arg::integer(0)}, SETS,
       -8100},
      {"ui.Dialog.deleteNode(name:STRING, index:INTEGER)", {Arg::text("items"), Arg::integer(1)}, SETS, -8100},
      {"ui.Dialog.setArrayAttributes(name:STRING, attributes:AnyType)", {Arg::text("items"), Arg::var(&any.f)}, SETS,
       -8100},
      {"ui.Dialog.setCellAttributes(attributes:AnyType)", {Arg::var(&any.f)}, SETS, -8100},
      {"ui.Dialog.setSelectionMode(name:STRING, mode:INTEGER)", {Arg::text("items"), Arg::integer(1)}, SETS, -8100},
      {"ui.Dialog.setSelectionRange(name:STRING, start:INTEGER, end:INTEGER, value:INTEGER)",
       {Arg::text("items"), Arg::integer(1), Arg::integer(-1), Arg::integer(1)}, SETS, -8100},
      {"ui.Dialog.isRowSelected(name:STRING, row:INTEGER)INTEGER", {Arg::text("items"), Arg::integer(1)}, SETS, -8100},
      {"ui.Dialog.selectionToString(name:STRING)STRING", {Arg::text("items")}, SETS, -8100},
      {"ui.Dialog.nextField(name:STRING)", {Arg::text("qty")}, SETS, -8100},
      {"ui.Dialog.getForm()ui.Form", {}, SETS, -8100},
      {"ui.Dialog.setActionActive(name:STRING, active:BOOLEAN)", {Arg::text("go"), Arg::flag(1)}, KEEPS, -8100},
      {"ui.Dialog.setActionHidden(name:STRING, hidden:BOOLEAN)", {Arg::text("go"), Arg::flag(1)}, KEEPS, -8100},
      {"ui.Dialog.setActionText(name:STRING, text:STRING)", {Arg::text("go"), Arg::text("Go")}, KEEPS, -8100},
      {"ui.Dialog.setActionImage(name:STRING, image:STRING)", {Arg::text("go"), Arg::text("go.png")}, KEEPS, -8100},
      {"ui.Dialog.setActionComment(name:STRING, comment:STRING)", {Arg::text("go"), Arg::text("c")}, KEEPS, -8100},
      {"ui.Dialog.setActionAttribute(name:STRING, attrName:STRING, attrValue:STRING)",
       {Arg::text("go"), Arg::text("text"), Arg::text("Go")}, SETS, -8116},
      {"ui.Dialog.setCompleterItems(items:AnyType)", {Arg::var(&any.f)}, SETS, 0},
  };
  for (const Case& c : cases) {
    // The first argument is the object: NULL for the first call, then replaced by the closed
    // dialog so that both calls use the same remaining arguments.
    std::vector<Arg> args = {Arg::dialog(nullptr)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = call(c.signature, args);
    EXPECT_EQ(raised(), std::vector<int>{-8083}) << c.signature;
    if (r.has) {
      EXPECT_TRUE(r.null) << c.signature;
    }

    args[0] = Arg::dialog(closed);
    // A value that none of the expected outcomes uses, so an untouched status can be told from one
    // set to 0 or to an error.
    qbx_status = 77;
    r = call(c.signature, args);
    std::vector<int> expected;
    if (c.terminatedError) expected.push_back(c.terminatedError);
    EXPECT_EQ(raised(), expected) << c.signature;
    // For example, accept leaves -8100, setActionText leaves 77, and setActionAttribute leaves 0
    // even though it raised -8116.
    int status = c.status == KEEPS ? 77 : c.terminatedError == -8100 ? -8100 : 0;
    EXPECT_EQ(qbx_status, status) << c.signature;
    // On a terminated dialog a getter may answer NULL or zero, and both are accepted; on a NULL
    // object above only NULL is.
    if (r.has) {
      EXPECT_TRUE(r.null || r.text == "0") << c.signature << " " << r.text;
    }
  }
  // The class method gives the newest dialog or NULL.
  Result current = call("ui.Dialog.getCurrent()ui.Dialog", {});
  // The only dialog this test created has been closed, and a closed dialog no longer counts as
  // current.
  EXPECT_TRUE(current.null);
}

// GET_FLDBUF: a CONSTRUCT field gives its typed criteria without trailing
// blanks, through the method, the screen-field companion and the
// record-wide companion into variables.
TEST_F(UiDialog, FieldBuffersOfAConstructTrimmed) {
  show("two");
  Dialog* d = create();
  ndtest::Var where(&FT_String);
  call("rts_dialog_addQuery(d:ui.Dialog, query:AnyType, columnNameList:AnyType[], formFieldList:AnyType[])",
       {Arg::dialog(d), Arg::var(&where.f), Arg::list({Arg::text("name"), Arg::text("qty")}),
        Arg::list({Arg::text("name"), Arg::text("qty")})});
  ASSERT_EQ(raised(), std::vector<int>{});
  // The criteria are put straight into the edits, with trailing blanks that the getters must
  // remove.
  edit_setValueS(edit(d, "qty"), ">5   ");
  edit_setValueS(edit(d, "name"), "a*  ");
  Result r = call("ui.Dialog.getFieldBuffer(name:STRING)STRING", {Arg::dialog(d), Arg::text("qty")});
  EXPECT_EQ(r.text, ">5");
  EXPECT_EQ(qbx_status, 0);
  r = call("ui.Dialog.getFieldBuffer(name:STRING)STRING", {Arg::dialog(d), Arg::text("nosuch")});
  // The text is empty for NULL as well as for an empty string, so this accepts either; what
  // matters is that an unknown field raises no error.
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(raised(), std::vector<int>{});
  r = call("rts_dialog_getFieldBuffer(dialog:ui.Dialog, sf:ui.SF)STRING", {Arg::dialog(d), Arg::text("name")});
  EXPECT_EQ(r.text, "a*");

  // "sr.*" fills name, qty, code in the record's order; an unknown record is
  // skipped; the walk stops when the variables run out.
  ndtest::Var v1(&FT_String), v2(&FT_String), v3(&FT_String), v4(&FT_String);
  field_assign_str(&v4.f, "untouched");
  // After the unknown record is dropped the names give four values, qty, name, qty and code, for
  // three variables. So v1 is ">5", v2 "a*" and v3 ">5" again, while code finds no variable left;
  // v4 is not in the list passed.
  call("rts_dialog_getFieldBuffer2(d:ui.Dialog, sList:AnyType[], vList:AnyType[])",
       {Arg::dialog(d), Arg::list({Arg::text("nosuch.*"), Arg::text("qty"), Arg::text("sr.*")}),
        Arg::list({Arg::var(&v1.f), Arg::var(&v2.f), Arg::var(&v3.f)})});
  EXPECT_EQ(raised(), std::vector<int>{});
  auto text = [](Field* f) { return std::string(field_to_string(f)->chars); };
  EXPECT_EQ(text(&v1.f), ">5");
  EXPECT_EQ(text(&v2.f), "a*");
  EXPECT_EQ(text(&v3.f), ">5");
  EXPECT_EQ(text(&v4.f), "untouched");
}

TEST_F(UiDialog, TouchedFlagsByNameListsAndUnknownNames) {
  Dialog* d = inputTwo();
  const char* get = "ui.Dialog.getFieldTouched(formFieldList:AnyType[])INTEGER";
  const char* set = "ui.Dialog.setFieldTouched(formFieldList:AnyType[], val:BOOLEAN)";
  EXPECT_EQ(call(get, {Arg::dialog(d), Arg::list({Arg::text("sr.*")})}).number(), 0);
  call(set, {Arg::dialog(d), Arg::list({Arg::text("code")}), Arg::flag(1)});
  EXPECT_EQ(raised(), std::vector<int>{});
  EXPECT_EQ(call(get, {Arg::dialog(d), Arg::list({Arg::text("sr.*")})}).number(), 1);
  // The answer is 1 as soon as one listed field is touched. Only code is, so name and qty together
  // give 0 while "sr.*" and "*", which include code, give 1.
  EXPECT_EQ(call(get, {Arg::dialog(d), Arg::list({Arg::text("name"), Arg::text("qty")})}).number(), 0);
  EXPECT_EQ(call(get, {Arg::dialog(d), Arg::list({Arg::text("*")})}).number(), 1);

  // A screen record or a field that does not exist: -1373 naming it.
  Result r = call(get, {Arg::dialog(d), Arg::list({Arg::text("nosuch.*"), Arg::text("code")})});
  EXPECT_EQ(raised(), std::vector<int>{-1373});
  EXPECT_EQ(r.number(), 0);
  // The call is not all or nothing: qty, listed before the unknown name, keeps its new flag.
  call(set, {Arg::dialog(d), Arg::list({Arg::text("qty"), Arg::text("nosuch"), Arg::text("name")}), Arg::flag(1)});
  EXPECT_EQ(raised(), std::vector<int>{-1373});
  EXPECT_EQ(qbx_status, -1373);
  EXPECT_TRUE(edit_getTouched(edit(d, "qty")));
  EXPECT_FALSE(edit_getTouched(edit(d, "name")));  // the walk ended at the unknown name

  // FIELD_TOUCHED skips unknown names without error.
  r = call("rts_dialog_fieldTouched(dialog:ui.Dialog, fList:AnyType[])INTEGER",
           {Arg::dialog(d), Arg::list({Arg::text("nosuch"), Arg::text("nosuch.*"), Arg::text("code")})});
  EXPECT_EQ(raised(), std::vector<int>{});
  // The two unknown names are passed over and code, touched near the start of the test, gives the
  // 1.
  EXPECT_EQ(r.number(), 1);
  EXPECT_EQ(qbx_status, 0);
}

TEST_F(UiDialog, DeactivatingATouchedFieldKeepsItModified) {
  Dialog* d = inputTwo();
  FieldEdit* qty = edit(d, "qty");
  // The field must be touched before it is deactivated, since it is the deactivation that makes
  // the dialog remember the change.
  call("ui.Dialog.setFieldTouched(formFieldList:AnyType[], val:BOOLEAN)",
       {Arg::dialog(d), Arg::list({Arg::text("qty")}), Arg::flag(1)});
  call("ui.Dialog.setFieldActive(formFieldList:AnyType[], val:BOOLEAN)",
       {Arg::dialog(d), Arg::list({Arg::text("qty")}), Arg::flag(0)});
  EXPECT_EQ(raised(), std::vector<int>{});
  // The default is the opposite of the expected value here and in the check after reactivation, so
  // a missing attribute cannot pass for a correct one.
  EXPECT_EQ(mydom_getAttrIDef(qty->formField, A_active, 1), 0);
  EXPECT_FALSE(qty->flags2 & EDIT_F2_ACTIVE);
  // The node's flag goes, the dialog still knows the field was modified.
  call("ui.Dialog.setFieldTouched(formFieldList:AnyType[], val:BOOLEAN)",
       {Arg::dialog(d), Arg::list({Arg::text("qty")}), Arg::flag(0)});
  EXPECT_FALSE(edit_getTouched(qty));
  // No field has its touched flag any more, so the 1 can only come from what the dialog recorded
  // when qty was deactivated.
  EXPECT_EQ(anyFieldModified(d->edits), 1);
  call("ui.Dialog.setFieldActive(formFieldList:AnyType[], val:BOOLEAN)",
       {Arg::dialog(d), Arg::list({Arg::text("sr.*")}), Arg::flag(1)});
  EXPECT_EQ(mydom_getAttrIDef(qty->formField, A_active, 0), 1);
  EXPECT_TRUE(edit(d, "code")->flags2 & EDIT_F2_ACTIVE);
}

// validate: the first failing field of the list gives its error, which is
// shown, and takes the focus; the fields after it are not asked.
TEST_F(UiDialog, ValidateStopsAtTheFirstFailingField) {
  Dialog* d = inputTwo();
  setDialogActive(d, 1);
  // Only qty and code are required. Name passes although it is empty, qty fails first, and code,
  // which would fail too, is never reached.
  for (const char* n : {"qty", "code"}) mydom_setAttrI(edit(d, n)->formField, A_required, 1);
  const char* validate = "ui.Dialog.validate(formFieldList:AnyType[])INTEGER";
  Result r = call(validate, {Arg::dialog(d), Arg::list({Arg::text("name"), Arg::text("qty"), Arg::text("code")})});
  EXPECT_EQ(raised(), std::vector<int>{});
  // The validation error is the method's result and is not raised, unlike the unknown field name
  // further down, which is raised and gives 0.
  EXPECT_EQ(r.number(), -1305);
  ASSERT_NE(d->targetItem, nullptr);
  EXPECT_EQ(d->targetItem->object, edit(d, "qty"));
  EXPECT_EQ(d->zz_event, ZZ_TARGET);
  // Without a failing field: 0, and the focus stays where it was.
  d->targetItem = nullptr;
  d->zz_event = ZZ_NONE;
  r = call(validate, {Arg::dialog(d), Arg::list({Arg::text("name")})});
  EXPECT_EQ(r.number(), 0);
  EXPECT_EQ(d->targetItem, nullptr);
  r = call(validate, {Arg::dialog(d), Arg::list({Arg::text("nosuch")})});
  EXPECT_EQ(raised(), std::vector<int>{-1373});
  EXPECT_EQ(r.number(), 0);
}

TEST_F(UiDialog, CurrentItemByState) {
  show("arrays");
  IntRecord rec(2);
  ndtest::Var rows(&rec.array);
  Dialog* d = create();
  call("rts_dialog_addInputArray(d:ui.Dialog, formField:STRING, variable:AnyType)",
       {Arg::dialog(d), Arg::text("items"), Arg::var(&rows.f)});
  ndtest::Var f1(&FT_int);
  call("rts_dialog_addInput(d:ui.Dialog, targetList:AnyType[], formFieldList:AnyType[])",
       {Arg::dialog(d), Arg::list({Arg::var(&f1.f)}), Arg::list({Arg::text("f1")})});
  ASSERT_EQ(raised(), std::vector<int>{});
  // Finds the "items" array among the first two entries of the list: the second is tried if there
  // is one, and the head is taken when its name does not match.
  NArray* na = d->arrays->next ? d->arrays->next : d->arrays;
  if (!na->name || std::strcmp(na->name->chars, "items") != 0) na = d->arrays;
  FieldEdit* id = fieldInList(na->columns, "id");
  FieldEdit* name = fieldInList(na->columns, "name");
  ASSERT_NE(id, nullptr);
  struct Case {
    NArray* array;
    int state;
    FieldEdit* current;
    FieldEdit* entered;
    const char* expected;  // null: NULL
  } cases[] = {
      {na, DS_BEFORE_ROW, id, nullptr, "items"},  // no BEFORE FIELD yet
      {na, DS_BEFORE_FIELD, name, name, "items.name"},
      {na, DS_BEFORE, name, name, "items"},
      {nullptr, DS_BEFORE_FIELD, edit(d, "f1"), edit(d, "f1"), "f1"},
      {nullptr, DS_INTERACTIVE, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // The position is written directly into the dialog, so each state can be tested without
    // running the block up to it.
    d->currArray = c.array;
    d->currState = c.state;
    d->currField = c.current;
    d->enteredField = c.entered;
    Result r = call("ui.Dialog.getCurrentItem()STRING", {Arg::dialog(d)});
    if (c.expected)
      EXPECT_EQ(r.text, c.expected) << c.state;
    else
      EXPECT_TRUE(r.null);
  }
  // The hand-set position is taken back before the array methods are called.
  d->currArray = nullptr;
  d->currField = d->enteredField = nullptr;
  // Array reads: row count and the current row through the sort index.
  Result r = call("ui.Dialog.getArrayLength(name:STRING)INTEGER", {Arg::dialog(d), Arg::text("ITEMS")});
  EXPECT_EQ(r.number(), 0);
  r = call("ui.Dialog.getCurrentRow(name:STRING)INTEGER", {Arg::dialog(d), Arg::text("nope")});
  EXPECT_EQ(raised(), std::vector<int>{-1108});
  EXPECT_EQ(r.number(), 0);
}

// NEXT FIELD: "+CURR" enters the current field again, "+NEXT" the next
// one, an unknown name is -1119 (also the dialog's exit status).
TEST_F(UiDialog, NextFieldMovesTheFocus) {
  Dialog* d = inputTwo();
  setDialogActive(d, 1);
  FieldEdit* qty = edit(d, "qty");
  // The relative moves follow this order, in which qty lies between name and code; that is why
  // "+PREV" must reach name and "+NEXT" code.
  computeTabOrder(d);
  const char* next = "ui.Dialog.nextField(name:STRING)";
  struct Case {
    const char* name;
    const char* target;
  } cases[] = {{"+CURR", "qty"}, {"+NEXT", "code"}, {"+PREV", "name"}, {"name", "name"}, {"formonly.code", "code"}};
  for (const Case& c : cases) {
    // Every case starts again from qty, because a successful call clears the current field and
    // leaves a target behind.
    d->currState = DS_INTERACTIVE;
    d->currField = qty;
    d->currItem = tabItemOfEdit(d->tabItems, qty);
    d->targetItem = nullptr;
    call(next, {Arg::dialog(d), Arg::text(c.name)});
    EXPECT_EQ(raised(), std::vector<int>{}) << c.name;
    ASSERT_NE(d->targetItem, nullptr) << c.name;
    EXPECT_STREQ(edit_getColName(static_cast<FieldEdit*>(d->targetItem->object)), c.target) << c.name;
    EXPECT_EQ(d->zz_event, ZZ_TARGET) << c.name;
    EXPECT_EQ(d->currField, nullptr) << c.name;
  }
  EXPECT_EQ(dialog_anyFieldMode, 0);
  call(next, {Arg::dialog(d), Arg::text("nosuch")});
  EXPECT_EQ(raised(), std::vector<int>{-1119});
  EXPECT_EQ(qbx_status, -1119);
  // An unknown name is recorded in three places: the raised code, the status and the dialog's own
  // exit status.
  EXPECT_EQ(d->exitStatus, -1119);
}

TEST_F(UiDialog, ActionsByNameAndTheirAttributesBeforeTheStart) {
  Dialog* d = inputTwo();
  call("rts_dialog_addAction(d:ui.Dialog, name:STRING)", {Arg::dialog(d), Arg::text("go")});
  ASSERT_EQ(raised(), std::vector<int>{});
  NAction* go = actionByName(d, "go");
  ASSERT_NE(go, nullptr);
  const char* attr = "ui.Dialog.setActionAttribute(name:STRING, attrName:STRING, attrValue:STRING)";
  // A DIALOG block keeps the node's own text (its name when it has none) and the program's text.
  call(attr, {Arg::dialog(d), Arg::text("go"), Arg::text("text"), Arg::text("Go!")});
  call(attr, {Arg::dialog(d), Arg::text("go"), Arg::text("rowBound"), Arg::text("")});
  call(attr, {Arg::dialog(d), Arg::text("go"), Arg::text("image"), Arg::text("go.png")});
  EXPECT_EQ(raised(), std::vector<int>{});
  ASSERT_NE(go->overrides[NACT_TEXT], nullptr);
  EXPECT_STREQ(go->overrides[NACT_TEXT]->chars, "Go!");
  ASSERT_NE(go->peer->saved[PEER_SAVED_TEXT], nullptr);
  // The node has no text of its own, so its name "go" is what is saved, while "Go!" is kept apart
  // as the program's override.
  EXPECT_STREQ(go->peer->saved[PEER_SAVED_TEXT]->chars, "go");
  EXPECT_STREQ(go->overrides[NACT_IMAGE]->chars, "go.png");
  EXPECT_TRUE(go->flags & NACT_ROW_BOUND);
  call(attr, {Arg::dialog(d), Arg::text("go"), Arg::text("bogus"), Arg::text("1")});
  EXPECT_EQ(raised(), std::vector<int>{-8112});

  // Once the dialog began: -8116, also through the companion.
  d->currState = DS_BEFORE_DIALOG;
  call(attr, {Arg::dialog(d), Arg::text("go"), Arg::text("text"), Arg::text("Late")});
  call("rts_dialog_action_set_attribute(d:ui.Dialog, name:STRING, attrName:STRING, attrValue:STRING)",
       {Arg::dialog(d), Arg::text("go"), Arg::text("text"), Arg::text("Late")});
  EXPECT_EQ(raised(), (std::vector<int>{-8116, -8116}));
  EXPECT_STREQ(go->overrides[NACT_TEXT]->chars, "Go!");

  // Activation by the program: enabled only while the engine allows it too.
  qbx_status = 5;
  const char* active = "ui.Dialog.setActionActive(name:STRING, active:BOOLEAN)";
  call(active, {Arg::dialog(d), Arg::text("go"), Arg::flag(0)});
  // Three bits work together: the program's wish, the engine's permission, and the active bit,
  // which needs both. Switching off by the program clears the wish and the active bit.
  EXPECT_FALSE(go->flags & (NACT_ACTIVE | NACT_PROGRAM_ON));
  // Takes the engine's permission away by hand. The program's request below is then remembered,
  // but the action stays inactive.
  go->flags &= static_cast<uint8_t>(~NACT_CONTEXT_ON);
  call(active, {Arg::dialog(d), Arg::text("go"), Arg::flag(1)});
  EXPECT_EQ(go->flags & (NACT_ACTIVE | NACT_PROGRAM_ON), NACT_PROGRAM_ON);
  go->flags |= NACT_CONTEXT_ON;
  // Setting the permission bit by hand does not alter the active bit, so the method is called
  // again to have it worked out from both.
  call(active, {Arg::dialog(d), Arg::text("go"), Arg::flag(1)});
  EXPECT_TRUE(go->flags & NACT_ACTIVE);
  call("ui.Dialog.setActionHidden(name:STRING, hidden:BOOLEAN)", {Arg::dialog(d), Arg::text("go"), Arg::flag(1)});
  EXPECT_TRUE(go->flags & NACT_HIDDEN);
  // Still the 5 set before the first activation: neither setActionActive nor setActionHidden
  // writes the status.
  EXPECT_EQ(qbx_status, 5);
  call(active, {Arg::dialog(d), Arg::text("gone"), Arg::flag(1)});
  EXPECT_EQ(raised(), std::vector<int>{-8089});
}

// The completer of the current field: items become Item texts and the size;
// NULL empties it; more than 50 items end the program.
TEST_F(UiDialog, CompleterItems) {
  Dialog* d = inputTwo();
  FieldEdit* qty = edit(d, "qty");
  ASSERT_NE(qty->view, nullptr);
  DomNode* completer = mydom_createNode(ui_document, N_Completer);
  ASSERT_EQ(qty->view->firstChild, nullptr);
  // The completer node is attached by hand below the field's view. The method is given no field
  // name and reaches it through the dialog's current field, set next.
  ASSERT_EQ(mydom_appendChild(qty->view, completer), 0);
  d->currField = qty;
  FieldType strings{T_DArray, 8, 0, &FT_String, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr};
  ndtest::Var items(&strings);
  // One-letter texts a, b and c, so that joining the item texts below checks their order as well
  // as their number.
  for (int i = 0; i < 3; i++) {
    Field e = items.at(i);
    field_assign_str(&e, std::string(1, static_cast<char>('a' + i)).c_str());
  }
  const char* set = "ui.Dialog.setCompleterItems(items:AnyType)";
  call(set, {Arg::dialog(d), Arg::var(&items.f)});
  EXPECT_EQ(raised(), std::vector<int>{});
  // The default of -1 makes a missing size attribute fail, here and in the check for 0 below.
  EXPECT_EQ(mydom_getAttrIDef(completer, A_size, -1), 3);
  std::string texts;
  for (DomNode* c = completer->firstChild; c; c = c->next) texts += mydom_getAttr(c, A_text)->chars;
  EXPECT_EQ(texts, "abc");

  // A variable that was never assigned serves as the NULL argument.
  ndtest::Var none(&FT_String);
  call(set, {Arg::dialog(d), Arg::var(&none.f)});
  // The size attribute says how many items are in use, so the child nodes alone must not be
  // counted as the current list.
  EXPECT_EQ(mydom_getAttrIDef(completer, A_size, -1), 0);
  int children = 0;
  for (DomNode* c = completer->firstChild; c; c = c->next) children++;
  EXPECT_EQ(children, 3);  // surplus items stay

  // Elements 3 to 50 are added to the first three, which makes 51, one more than the limit.
  for (int i = 3; i < 51; i++) {
    Field e = items.at(i);
    field_assign_str(&e, "x");
  }
  // The call runs in a child process, so its exit does not end the test program; the pattern is
  // looked for in what that process writes to standard error.
  EXPECT_DEATH(call(set, {Arg::dialog(d), Arg::var(&items.f)}), "8114");
}

TEST_F(UiDialog, NodeIndexOutsideExpandAndCollapseIsZero) {
  Dialog* d = inputTwo();
  const char* index = "rts_dialog_getNodeIndex(d:ui.Dialog)INTEGER";
  for (int state : {DS_INIT, DS_BEFORE_ROW, DS_ON_EXPAND}) {
    d->currState = state;  // ON EXPAND without a tree event array: none either
    EXPECT_EQ(call(index, {Arg::dialog(d)}).number(), 0) << state;
  }
  // Unlike the methods in the table of common rules, this companion answers 0 for a NULL object
  // and raises nothing.
  EXPECT_EQ(call(index, {Arg::dialog(nullptr)}).number(), 0);
  EXPECT_EQ(raised(), std::vector<int>{});
}

// accept asks for the ACCEPT step; cancel sets INT_FLAG, the last key and
// the cancel event; getCurrent gives the newest dialog.
TEST_F(UiDialog, AcceptCancelAndCurrent) {
  Dialog* d = inputTwo();
  d->currState = DS_INTERACTIVE;
  call("ui.Dialog.accept()", {Arg::dialog(d)});
  // Accepting only leaves an event for the dialog to act on; the cancel below then replaces it
  // with its own.
  EXPECT_EQ(d->zz_event, ZZ_ACCEPT);
  EXPECT_EQ(qbx_status, 0);
  call("ui.Dialog.cancel()", {Arg::dialog(d)});
  EXPECT_EQ(qbx_intflag, 1);
  EXPECT_EQ(dialog_lastKeyCode, 2011);
  EXPECT_EQ(d->zz_event, ZZ_CANCEL);
  EXPECT_EQ(d->lastNavRow, -1);
  EXPECT_EQ(qbx_status, 0);
  Result r = call("ui.Dialog.getCurrent()ui.Dialog", {});
  // The dialog is still open, so it counts as current. Which dialog came back is not compared,
  // since call() keeps only whether an object is NULL.
  EXPECT_FALSE(r.null);
}

}  // namespace
