// The interactive built-ins called through their rows of the built-in table
// as compiled code calls them (arguments pushed in signature order, lists
// with their markers, the handler, then rtsAccu read), over the "two" and
// "arrays" forms with front-end events fed as protocol lines.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "myAssign.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "ndialog_rowcall.h"
#include "vm_builtins.h"
#include "windowtest.h"

namespace {

using rowcall::Arg;
using ndtest::IntRecord;
using wintest::attr;
using wintest::S;

// Common ground for the tests: window "w" with the form "two", and helpers that start a statement,
// queue front-end events and wait. Events are only queued by action() and configure(); the next
// waitOld() works through them and returns the number of the control block to run, 32767 when
// nothing is left to do, or -1 when the dialog has ended. id_ and id2_ stand for the program's
// statement variables, the second one for a nested statement.
class Waits : public rowcall::DialogWindows {
 protected:
  void SetUp() override {
    DialogWindows::SetUp();
    open("w", 1, 1, 20, 60);
    show("two");
  }
  // A test may end with its dialog still open, so the objects are released while the window still
  // exists, before the base class tears down. The row globals outlive a test and go back to 0, or
  // the next test would begin with this one's rows.
  void TearDown() override {
    for (void** slot : {&id_, &id2_}) {
      if (*slot) myobj_release(*slot);
      *slot = nullptr;
    }
    dialog_arrCount = dialog_arrCurr = dialog_scrLine = 0;
    DialogWindows::TearDown();
  }


  // The row's handler over the arguments; what it left in rtsAccu.
  int call(const char* signature, std::vector<Arg> args) {
    // Two results come out of one call: the accumulator is returned here, while the value of a
    // function such as arr_count is kept in last_. Each call overwrites last_, so read it before
    // the next one.
    int accu = calls_.call(signature, std::move(args));
    last_ = calls_.last;
    return accu;
  }
  // The Field points at the slot itself, so a handler stores the dialog pointer straight into id_
  // or id2_ and can set it back to null.
  Field idField(void** slot) { return Field{slot, &objectType_}; }

  // INPUT BY NAME qty, code with the given control blocks (ON ACTION go is block 1).
  Dialog* input(std::vector<Arg> blocks, void** slot = nullptr, int withoutDefaults = 0) {
    if (!slot) slot = &id_;
    Field id = idField(slot);
    // The arguments must follow the order of the signature. The variables and the field names are
    // parallel lists: qty_ belongs to "qty", code_ to "code".
    call("rts_input(id:Object, tl:AnyType[], wod:SMALLINT, fl:AnyType[], actions:AnyType[], attr:AnyType[])",
         {Arg::var(&id), Arg::list({Arg::var(&qty_.f), Arg::var(&code_.f)}), Arg::small(withoutDefaults),
          Arg::list({Arg::text("qty"), Arg::text("code")}), Arg::list(std::move(blocks)), Arg::list({})});
    // Read only after the call, since the handler fills the slot. It is null if the statement
    // could not be built, which is why the tests check the pointer before using it.
    return static_cast<Dialog*>(*slot);
  }
  int waitOld(void** slot = nullptr) {
    // The variable goes in by reference because the wait that finishes a dialog also sets it to
    // null.
    Field id = idField(slot ? slot : &id_);
    return call("rts_dialog_waitOld(id:Object)", {Arg::var(&id)});
  }
  static void event(const std::string& body) { rowcall::event(body); }
  static std::string nodeId(DomNode* n) { return rowcall::nodeId(n); }
  static void configure(FieldEdit* e, const std::string& attributes) {
    // The event names the field by the node id of its form field; attributes are passed on in
    // protocol form, for example {value "12"}, and more than one may follow each other.
    event("{ConfigureEvent 0 {{idRef \"" + nodeId(e->formField) + "\"} " + attributes + "} {}}");
  }
  static void action(Dialog* d, const char* name) {
    ActionPeer* p = peerByName(d->actionPeers, name);
    // A failed ASSERT leaves only this helper, not the test: no event is queued then, and the
    // following wait fails as well.
    ASSERT_NE(p, nullptr) << name;
    event("{ActionEvent 0 {{idRef \"" + nodeId(p->guiNode) + "\"}} {}}");
  }

  rowcall::Caller calls_;
  void* id_ = nullptr;
  void* id2_ = nullptr;
  ndtest::Var qty_{&FT_int};
  ndtest::Var code_{&FT_int};
  int last_ = 0;
};

TEST_F(Waits, ProgramActionsComeBackAsTheirNumbersThenFinished) {
  // Blocks are numbered by their place in this list, not by their kind: 11 with "go" is block 1,
  // and 1 with "code" (BEFORE FIELD code) is block 2. The waits below return these numbers.
  Dialog* d = input({Arg::integer(11), Arg::text("go"), Arg::integer(1), Arg::text("code")});
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(qbx_status, 0);
  action(d, "go");
  EXPECT_EQ(waitOld(), 1);
  // A cursor set in the second field stands for the user moving there, which makes BEFORE FIELD
  // code due at the next wait.
  event("{ConfigureEvent 0 {{idRef \"" + nodeId(d->edits->next->formField) + "\"} {cursor \"0\"}} {}}");
  EXPECT_EQ(waitOld(), 2);  // BEFORE FIELD code
  EXPECT_STREQ(edit_getColName(firstDialog->enteredField), "code");
  // The answer is in last_, not in the accumulator. "CODE" matches the field code, so case does
  // not count; below, "formonly.qty" is a field of the dialog but not the current one and gives 0.
  EXPECT_EQ(call("qbx_dialog_infield(name:STRING)INTEGER", {Arg::text("CODE")}), -9999);
  EXPECT_EQ(last_, 1);
  call("qbx_dialog_infield(name:STRING)INTEGER", {Arg::text("formonly.qty")});
  EXPECT_EQ(last_, 0);
  // No block was given for "accept", yet the dialog has this action by itself. It ends the input,
  // so the wait gives -1 and clears the variable.
  action(d, "accept");
  EXPECT_EQ(waitOld(), -1);
  EXPECT_EQ(id_, nullptr);
  // A statement variable without a dialog is finished at once.
  EXPECT_EQ(waitOld(), -1);
}

TEST_F(Waits, EmptyQueueEndsTheWaitWith32767) {
  Dialog* d = input({Arg::integer(11), Arg::text("go")});
  ASSERT_NE(d, nullptr);
  // With no event queued there is neither a block to run nor an end to report. The dialog stays
  // open, so it takes an explicit destroy to clear the variable and take it out of the firstDialog
  // chain.
  EXPECT_EQ(waitOld(), 32767);
  EXPECT_NE(id_, nullptr);
  Field id = idField(&id_);
  call("rts_dialog_destroy(id:Object)", {Arg::var(&id)});
  EXPECT_EQ(id_, nullptr);
  EXPECT_EQ(firstDialog, nullptr);
}

TEST_F(Waits, FieldsAllNoEntryEndAtTheFirstWait) {
  // Must come before input(): whether a field can be entered is looked at while the dialog is
  // built. With none left it is closed at once, but the object stays until the first wait reports
  // -1.
  for (const char* c : {"qty", "code"}) mydom_setAttrI(findNodeByAttribute(window_current->guiNode, A_colName, c), A_noEntry, 1);
  Dialog* d = input({});
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->currState, DS_CLOSED);
  EXPECT_EQ(waitOld(), -1);
  EXPECT_EQ(id_, nullptr);
}

TEST_F(Waits, BuildErrorsAreRaisedAndLeaveTheVariableNull) {
  Field id = idField(&id_);
  // Called directly because input() always names qty and code, and this case needs a field the
  // form does not have. The error must be raised exactly once and no half-built dialog may stay
  // linked.
  call("rts_input(id:Object, tl:AnyType[], wod:SMALLINT, fl:AnyType[], actions:AnyType[], attr:AnyType[])",
       {Arg::var(&id), Arg::list({Arg::var(&qty_.f)}), Arg::small(0), Arg::list({Arg::text("nosuch")}),
        Arg::list({}), Arg::list({})});
  EXPECT_EQ(id_, nullptr);
  EXPECT_EQ(qbx_status, -1102);
  EXPECT_EQ(raised(), std::vector<int>{-1102});
  EXPECT_EQ(firstDialog, nullptr);
}

TEST_F(Waits, LastKey) {
  struct Case {
    int code;
    const char* text;
    int expected;
  } cases[] = {{2016, nullptr, 2016}, {0, "x", 'x'}, {0, "", 0}, {0, nullptr, 0}};
  for (const Case& c : cases) {
    dialog_lastKeyCode = c.code;
    s_ass(&dialog_lastKeyText, c.text ? S(c.text) : nullptr);
    // A key code other than 0 wins; otherwise the first character of the text is the answer, so 0
    // with "x" gives the code of 'x'. Empty and null text both give 0.
    call("qbx_lastkey()SMALLINT", {});
    EXPECT_EQ(last_, c.expected) << c.code << " " << (c.text ? c.text : "null");
  }
}

TEST_F(Waits, RowGlobalsOfADisplayArray) {
  show("arrays");
  IntRecord rec(2);
  // A fixed array of 30 elements, its size being 30 times that of one record. The count has to
  // come from set_count: 25 of the 30 rows are in use.
  FieldType fixed{T_Array, 30 * rec.type.ftSize, 30, &rec.type, nullptr, nullptr, 8, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr};
  ndtest::Var rows(&fixed);
  call("set_count(count:INTEGER)", {Arg::integer(25)});
  Field id = idField(&id_);
  call("rts_displayArray(id:Object, target:AnyType, formField:STRING, actions:AnyType[], attr:AnyType[])",
       {Arg::var(&id), Arg::var(&rows.f), Arg::text("items"), Arg::list({}), Arg::list({})});
  Dialog* d = static_cast<Dialog*>(id_);
  ASSERT_NE(d, nullptr);
  NArray* na = d->currArray;
  ASSERT_NE(na, nullptr);
  EXPECT_EQ(na->arrCount, 25);
  // State and row are set by hand instead of through events, so that updateRowGlobals is tested
  // alone. No current row is -1 inside and 0 for the program.
  d->currState = DS_BEFORE_ROW;
  na->currRow = -1;
  updateRowGlobals(d);
  call("arr_curr()INTEGER", {});
  EXPECT_EQ(last_, 0);
  call("arr_count()INTEGER", {});
  EXPECT_EQ(last_, 25);
  // Rows count from 0 inside and from 1 for the program: row 12 gives arr_curr 13, and with 10
  // rows scrolled off above it scr_line is 12 - 10 + 1 = 3.
  na->currRow = 12;
  na->arrOffs = 10;
  updateRowGlobals(d);
  call("arr_curr()INTEGER", {});
  EXPECT_EQ(last_, 13);
  call("scr_line()INTEGER", {});
  EXPECT_EQ(last_, 3);
}

TEST_F(Waits, AttachRequestAndItsAccumulator) {
  Dialog* d = input({});
  ASSERT_NE(d, nullptr);
  // The call only leaves a request behind: -2 in the accumulator and the pending flag on the
  // dialog that is open.
  EXPECT_EQ(call("rts_attachDialog()", {}), -2);
  EXPECT_TRUE(d->attachFlags & DLG_ATTACH_PENDING);
}

TEST_F(Waits, InputIsLostWhenTheCurrentFieldIsHiddenWhileWaiting) {
  Dialog* d = input({});
  ASSERT_NE(d, nullptr);
  FieldEdit* qty = d->edits;
  // Both events are queued before the wait, which takes them in this order, so the typed 12 is
  // still unsaved input when its field disappears.
  configure(qty, "{value \"12\"}");   // the user types into qty
  configure(qty, "{hidden \"1\"}");   // then the field goes out of sight
  EXPECT_EQ(waitOld(), 32767);
  DomNode* m = findNodeByAttribute(ui_document->root, A_type, "error");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(attr(m, "text"), "Input lost");
  EXPECT_EQ(attr(qty->formField, "value"), "");
  EXPECT_FALSE(edit_getTouched(qty));
  EXPECT_TRUE(field_is_null(&qty_.f));       // nothing typed reached the variable
  EXPECT_EQ(d->currField, qty->next);        // the input moved on to code
  EXPECT_FALSE(d->inputFlags & DLG_MODIFIED);
}

TEST_F(Waits, ANestedInputLeavesTheOuterFieldsBufferedOrUnbuffered) {
  struct Case {
    bool unbuffered;
    const char* qty;  // the current field
    const char* code;
  } cases[] = {
      {false, "42", "7"},  // buffered: the typed text stays, the other field shows its variable
      {true, "5", "7"},    // unbuffered: every field shows its variable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unbuffered ? "unbuffered" : "buffered");
    // Both cases use the same variables, and the 5 and 7 of the first would otherwise be there
    // when the second starts.
    field_init_null(&qty_.f);
    field_init_null(&code_.f);
    Dialog* outer = input({Arg::integer(11), Arg::text("go")});
    ASSERT_NE(outer, nullptr);
    // Set on the finished dialog in place of an UNBUFFERED attribute, and before any event is
    // handled.
    if (c.unbuffered) outer->options |= DLG_UNBUFFERED;
    FieldEdit* qty = outer->edits;
    FieldEdit* code = qty->next;
    configure(qty, "{value \"42\"}");
    action(outer, "go");
    ASSERT_EQ(waitOld(), 1);
    // The trigger's code sets both variables and runs an INPUT of its own.
    ndtest::writeInt(qty_.f, 5);
    ndtest::writeInt(code_.f, 7);
    // Last argument 1 is WITHOUT DEFAULTS: the inner input starts from 5 and 7 instead of
    // replacing them. It runs over id2_, so id_ keeps the outer dialog.
    Dialog* inner = input({}, &id2_, 1);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(outer->activeFlags & DLG_SUSPENDED_SAVED);
    action(inner, "accept");
    EXPECT_EQ(waitOld(&id2_), -1);
    EXPECT_EQ(firstDialog, outer);
    EXPECT_EQ(waitOld(), 32767);  // back in the outer INPUT
    EXPECT_EQ(attr(qty->formField, "value"), c.qty);
    EXPECT_EQ(attr(code->formField, "value"), c.code);
    // The variable keeps the trigger's 5 in both cases, even where the buffered field still shows
    // the typed 42.
    EXPECT_EQ(ndtest::readInt(qty_.f), 5);
    EXPECT_FALSE(outer->activeFlags & (DLG_SUSPENDED_SAVED | DLG_SUSPENDED));
    Field id = idField(&id_);
    call("rts_dialog_destroy(id:Object)", {Arg::var(&id)});
  }
}

TEST_F(Waits, AShortFillFixesTheRowCount) {
  show("arrays");
  IntRecord rec(2);
  struct Case {
    int delivered;
    int count;
    bool open;
  } cases[] = {
      {10, 20, true},  // a full page: one more page is assumed behind it
      {4, 4, false},   // fewer rows than asked for: the end of the data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delivered);
    ndtest::Var rows(&rec.array);
    Field id = idField(&id_);
    // ON FILL BUFFER, ATTRIBUTES(COUNT = -1): the row count is not known.
    call("rts_displayArray(id:Object, target:AnyType, formField:STRING, actions:AnyType[], attr:AnyType[])",
         {Arg::var(&id), Arg::var(&rows.f), Arg::text("items"), Arg::list({Arg::integer(12)}),
          Arg::list({Arg::integer(17), Arg::integer(-1)})});
    Dialog* d = static_cast<Dialog*>(id_);
    ASSERT_NE(d, nullptr);
    NArray* na = d->currArray;
    ASSERT_NE(na, nullptr);
    // The first wait asks for data before anything else: block 1 is to deliver 10 rows from row 1
    // on. The count already stands at 20, a guess of two pages.
    EXPECT_EQ(waitOld(), 1);  // ON FILL BUFFER
    EXPECT_EQ(bufferStart, 1);
    EXPECT_EQ(bufferLength, 10);
    EXPECT_EQ(na->arrCount, 20);
    // The length of the array tells the runtime how many rows came. The next wait compares it with
    // the 10 asked for: 10 leaves the count open at 20, while 4 fixes it at 4.
    qbxArray_setLength(&rows.f, c.delivered);
    for (int i = 0; i < c.delivered; i++) {
      Field e{}, m{};
      ASSERT_EQ(qbxArray_getElement(&rows.f, i, &e), 0);
      field_get_member(&e, 0, &m);
      ndtest::writeInt(m, 100 + i);
    }
    EXPECT_EQ(waitOld(), 32767);
    EXPECT_EQ(na->arrCount, c.count);
    EXPECT_EQ(bool(na->flags & NARR_OPEN_COUNT), c.open);
    EXPECT_EQ(attr(na->table, "size"), std::to_string(c.count));
    FieldEdit* first = na->columns;
    EXPECT_EQ(attr(edit_getValueNodeAt(first, 0), "value"), "100");
    EXPECT_EQ(attr(edit_getValueNodeAt(first, c.delivered - 1), "value"), std::to_string(100 + c.delivered - 1));
    // Only the short fill leaves a line on the page without a row; it must be blank.
    if (c.delivered < 10) {
      EXPECT_EQ(attr(edit_getValueNodeAt(first, c.delivered), "value"), "");
    }
    call("arr_count()INTEGER", {});
    EXPECT_EQ(last_, c.count);
    call("rts_dialog_destroy(id:Object)", {Arg::var(&id)});
  }
}

TEST_F(Waits, RowsATriggerAppendsShowInAnUnbufferedDisplayArray) {
  show("arrays");
  IntRecord rec(2);
  ndtest::Var rows(&rec.array);
  Field id = idField(&id_);
  // ON ACTION add, ATTRIBUTES(UNBUFFERED) over an empty array.
  call("rts_displayArray(id:Object, target:AnyType, formField:STRING, actions:AnyType[], attr:AnyType[])",
       {Arg::var(&id), Arg::var(&rows.f), Arg::text("items"), Arg::list({Arg::integer(11), Arg::text("add")}),
        Arg::list({Arg::integer(27), Arg::integer(1)})});
  Dialog* d = static_cast<Dialog*>(id_);
  ASSERT_NE(d, nullptr);
  NArray* na = d->currArray;
  action(d, "add");
  ASSERT_EQ(waitOld(), 1);
  // The action alone changes nothing. The trigger's rows are noticed by the wait that follows it,
  // which takes the count from 0 to 3 and makes the first row current.
  EXPECT_EQ(na->arrCount, 0);
  qbxArray_setLength(&rows.f, 3);
  for (int i = 0; i < 3; i++) {
    Field e{}, m{};
    ASSERT_EQ(qbxArray_getElement(&rows.f, i, &e), 0);
    field_get_member(&e, 0, &m);
    ndtest::writeInt(m, 10 * (i + 1));
  }
  EXPECT_EQ(waitOld(), 32767);
  EXPECT_EQ(na->arrCount, 3);
  EXPECT_EQ(attr(na->table, "size"), "3");
  EXPECT_EQ(attr(edit_getValueNodeAt(na->columns, 2), "value"), "30");
  call("arr_curr()INTEGER", {});
  EXPECT_EQ(last_, 1);
  call("rts_dialog_destroy(id:Object)", {Arg::var(&id)});
}

TEST_F(Waits, AfterANestedStatementABufferedArrayFollowsItsProgramArray) {
  show("arrays");
  IntRecord rec(2);
  ndtest::Var rows(&rec.array);
  // Row i gets base + 10 * i in its first member, so filling again with 3 rows in place of 2
  // repeats 10 and 20 and adds only 30.
  auto fill = [](ndtest::Var& v, int n, int base) {
    qbxArray_setLength(&v.f, n);
    for (int i = 0; i < n; i++) {
      Field e{}, m{};
      ASSERT_EQ(qbxArray_getElement(&v.f, i, &e), 0);
      field_get_member(&e, 0, &m);
      ndtest::writeInt(m, base + 10 * i);
    }
  };
  fill(rows, 2, 10);
  const char* displayArray =
      "rts_displayArray(id:Object, target:AnyType, formField:STRING, actions:AnyType[], attr:AnyType[])";
  Field id = idField(&id_);
  call(displayArray, {Arg::var(&id), Arg::var(&rows.f), Arg::text("items"),
                      Arg::list({Arg::integer(11), Arg::text("add")}), Arg::list({})});
  Dialog* outer = static_cast<Dialog*>(id_);
  ASSERT_NE(outer, nullptr);
  NArray* na = outer->currArray;
  action(outer, "add");
  ASSERT_EQ(waitOld(), 1);
  EXPECT_EQ(na->arrCount, 2);
  // The trigger's code appends a row, then runs an INPUT of its own.
  fill(rows, 3, 10);
  Field id2 = idField(&id2_);
  call("rts_input(id:Object, tl:AnyType[], wod:SMALLINT, fl:AnyType[], actions:AnyType[], attr:AnyType[])",
       {Arg::var(&id2), Arg::list({Arg::var(&qty_.f)}), Arg::small(1), Arg::list({Arg::text("f1")}),
        Arg::list({}), Arg::list({})});
  Dialog* inner = static_cast<Dialog*>(id2_);
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(outer->activeFlags & DLG_SUSPENDED_SAVED);
  action(inner, "accept");
  EXPECT_EQ(waitOld(&id2_), -1);
  // No UNBUFFERED here, unlike the test before: it is the return from the nested statement that
  // makes the outer array read its program array again, so count, table size and cells all show
  // the third row.
  EXPECT_EQ(waitOld(), 32767);  // back in the outer DISPLAY ARRAY (buffered)
  EXPECT_EQ(na->arrCount, 3);
  EXPECT_EQ(attr(na->table, "size"), "3");
  EXPECT_EQ(attr(edit_getValueNodeAt(na->columns, 0), "value"), "10");
  EXPECT_EQ(attr(edit_getValueNodeAt(na->columns, 2), "value"), "30");
  call("arr_count()INTEGER", {});
  EXPECT_EQ(last_, 3);
  call("rts_dialog_destroy(id:Object)", {Arg::var(&id)});
}

}  // namespace
