// Key dispatch and the predefined actions over the arrays form: keys fed as
// KeyEvents to an INPUT built through its row (OPTIONS keys, help key), and
// the navigation and row actions on display and input arrays.
#include "myLog.h"
#include "ndialog_fixture.h"
#include "ndialog_rowcall.h"

namespace {

using ndtest::IntRecord;
using ndtest::Var;
using ndtest::writeInt;
using rowcall::Arg;
using wintest::S;

// Each test starts with the "arrays" form open in window "w". Tests either build a real INPUT with
// input() and run it on queued keys with wait(), or make a dialog with array() and call the action
// code directly, where the result can be read from the event and requested row left in the dialog.
class KeyDispatch : public rowcall::DialogWindows {
 protected:
  void SetUp() override {
    DialogWindows::SetUp();
    open("w", 1, 1, 24, 80);
    show("arrays");
  }
  void TearDown() override {
    // The INPUT's object is released before the loop, which then takes down dialogs still linked,
    // such as those of array(). The loop ends only because freeDialog unlinks the head of the
    // list.
    if (id_) myobj_release(id_);
    id_ = nullptr;
    while (firstDialog) freeDialog(firstDialog);
    dialog_arrCount = 0;
    mydialog_init();
    // Back to the graphical front end, because a test here sets ui_type to 0 and the variable is
    // global.
    ui_type = 1;
    recording::state().events.clear();
    DialogWindows::TearDown();
  }

  // INPUT BY NAME f1, f2 with the given control blocks.
  Dialog* input(std::vector<Arg> blocks) {
    // The Field points at id_ itself, so the call stores the new dialog's pointer there. wait()
    // later hands the same variable back to the runtime.
    Field id{&id_, &objectType_};
    calls_.call(
        "rts_input(id:Object, tl:AnyType[], wod:SMALLINT, fl:AnyType[], actions:AnyType[], attr:AnyType[])",
        {Arg::var(&id), Arg::list({Arg::var(&f1_.f), Arg::var(&f2_.f)}), Arg::integer(0),
         Arg::list({Arg::text("f1"), Arg::text("f2")}), Arg::list(std::move(blocks)), Arg::list({})});
    return static_cast<Dialog*>(id_);
  }
  // Runs the dialog on the queued events and returns what ended it: the number of a control block,
  // or -1 when it was accepted or interrupted.
  int wait() {
    Field id{&id_, &objectType_};
    return calls_.call("rts_dialog_waitOld(id:Object)", {Arg::var(&id)});
  }

  // A dialog over the items table with n rows; input array when asked.
  Dialog* array(int n, bool inputArray) {
    // The current row is 2 so that there is room on both sides: a step down asks for row 3 and a
    // step up for row 1. A display array gets no current field, which makes Tab fall back to a row
    // move. Callers need n of at least 3.
    Dialog* d = detachAll(N_Dialog, 1);
    d->exitStatus = 0;
    qbxArray_setLength(&rows_.f, n);
    EXPECT_EQ(addArray(d, S("items"), &rows_.f, inputArray ? 1 : 0), 0);
    d->currArray = d->arrays;
    if (inputArray) d->currField = d->arrays->columns;
    d->arrays->currRow = 2;
    return d;
  }
  static ActionPeer* predefined(Dialog* d, int kind) { return newPredefinedAction(d, kind)->peer; }
  // The text of the error line, or "" when none is shown.
  std::string errorLine() {
    // Only direct children of the root are searched.
    for (DomNode* c = root->firstChild; c; c = c->next)
      if (c->tagName == N_Message && wintest::attr(c, "type") == "error") return wintest::attr(c, "text");
    return "";
  }

  rowcall::Caller calls_;
  void* id_ = nullptr;
  Var f1_{&FT_int};
  Var f2_{&FT_int};
  // Must stay declared before rows_, whose type points into it. Members are destroyed in reverse
  // order, so the array is freed while its type still exists.
  IntRecord rec_{2};
  Var rows_{&rec_.array};
};

TEST_F(KeyDispatch, AcceptKeyOfTheOptionsActsAsAccept) {
  dialog_acceptKey = 3009;  // OPTIONS ACCEPT KEY F10
  ASSERT_NE(input({}), nullptr);
  rowcall::keyEvent("Escape");  // no longer the accept key
  rowcall::keyEvent("F10");
  EXPECT_EQ(wait(), -1);
  // An empty queue proves that Escape was passed over: had it ended the INPUT, the F10 event would
  // still be waiting.
  EXPECT_TRUE(recording::state().events.empty());
  calls_.call("qbx_lastkey()SMALLINT", {});
  // The last key is reported as 2016, the code of the accept action, and not as 3009, the key that
  // was pressed.
  EXPECT_EQ(calls_.last, 2016);
}

TEST_F(KeyDispatch, TypedKeysGoToTheCurrentField) {
  ASSERT_NE(input({}), nullptr);
  // "4" and "2" build 42 in f1, Tab moves to f2, and Escape, still the accept key here, also
  // stores the pending "7".
  for (const char* k : {"4", "2", "Tab", "7", "Escape"}) rowcall::keyEvent(k);
  EXPECT_EQ(wait(), -1);
  EXPECT_EQ(ndtest::readInt(f1_.f), 42);
  EXPECT_EQ(ndtest::readInt(f2_.f), 7);
  calls_.call("qbx_lastkey()SMALLINT", {});
  EXPECT_EQ(calls_.last, 2016);
}

TEST_F(KeyDispatch, HelpKeyWithoutHelpActsAsTheHelpKeyCode) {
  ASSERT_NE(input({Arg::integer(0), Arg::text("HELP")}), nullptr);  // ON KEY (HELP): block 1
  rowcall::keyEvent("Control-w");
  EXPECT_EQ(wait(), 1);
}

TEST_F(KeyDispatch, InterruptKeySetsIntFlag) {
  ASSERT_NE(input({}), nullptr);
  // An interrupt ends wait() with -1 just as an accept does, so only this flag tells them apart.
  // It is global, hence cleared before and after.
  qbx_intflag = 0;
  rowcall::keyEvent("Control-c");  // the cancel key
  EXPECT_EQ(wait(), -1);
  EXPECT_EQ(qbx_intflag, 1);
  qbx_intflag = 0;
}

TEST_F(KeyDispatch, NavigationKeys) {
  struct Case {
    bool inputArray;
    int code;
    int event;
    int requestedRow;
    bool backwards;
  } cases[] = {
      {false, 13, ZZ_ROW, 3, false},   // Return in a display array: next row
      {true, 13, ZZ_TAB, -1, false},   // ... in an input array: as Tab
      {false, 9, ZZ_ROW, 3, false},    // Tab without a field: next row
      {true, 2003, ZZ_TAB, -1, false},
      {false, 2000, ZZ_ROW, 1, false},
      {true, 2000, ZZ_ROW, 1, false},
      {true, 2022, ZZ_TAB, -1, true},
      {false, 2001, ZZ_ROW, 3, false},
      {false, 47, ZZ_NONE, -1, false},  // "/" on a graphical front end: nothing
      {false, 2010, ZZ_NONE, -1, false},
  };
  for (const Case& c : cases) {
    Dialog* d = array(20, c.inputArray);
    // -1 marks that no row was asked for, and it must survive the cases that tab or do nothing.
    d->arrays->requestedRow = -1;
    navigateKey(d, c.code);
    EXPECT_EQ(d->zz_event, c.event) << c.code << " " << c.inputArray;
    EXPECT_EQ(d->arrays->requestedRow, c.requestedRow) << c.code;
    EXPECT_EQ((d->inputFlags & DLG_BACKWARDS) != 0, c.backwards) << c.code;
    freeDialog(d);
  }
}

TEST_F(KeyDispatch, SlashStartsTheFindDialogOnlyOnTheTextTerminal) {
  Dialog* d = array(20, false);
  ui_type = 0;
  // The failed assertion shows that the find path was entered. It happens in the death test's
  // child process, so this process goes on with its dialog intact.
  EXPECT_DEATH(navigateKey(d, 47), "m != NULL");  // the find dialog's module is looked for
}

TEST_F(KeyDispatch, LeftOnTheFirstFieldGoesToTheLastFieldOfThePreviousRow) {
  Dialog* d = array(20, true);
  NArray* na = d->arrays;
  ActionPeer* left = predefined(d, PA_LEFT);
  d->currField = firstColumn(na);
  runPredefinedAction(d, left);
  EXPECT_EQ(d->zz_event, ZZ_ROW);
  EXPECT_EQ(na->requestedRow, 1);
  EXPECT_EQ(na->nextField, lastColumn(na));
  // Cleared so that the second result cannot be left over from the first.
  d->zz_event = ZZ_NONE;
  d->currField = lastColumn(na);
  runPredefinedAction(d, left);
  EXPECT_EQ(d->zz_event, ZZ_TAB);
  EXPECT_TRUE(d->inputFlags & DLG_BACKWARDS);
}

TEST_F(KeyDispatch, RowActionsWithoutRoomReport1307) {
  // Three records fill this array, so a count of 3 leaves no room and a count of 2 leaves one free
  // slot.
  FieldType fixed{T_Array, 3 * rec_.type.ftSize, 3, &rec_.type, nullptr, nullptr, 8, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr};
  Var full(&fixed);
  struct Case {
    int count;  // rows given by set_count
    int kind;
    int event;
  } cases[] = {{3, PA_INSERT, ZZ_NONE}, {3, PA_APPEND, ZZ_NONE}, {2, PA_INSERT, ZZ_INSERT}, {2, PA_APPEND, ZZ_APPEND}};
  for (const Case& c : cases) {
    // An error line left by an earlier case would break the cases that expect none.
    window_closeError();
    dialog_arrCount = c.count;
    Dialog* d = detachAll(N_Dialog, 1);
    ASSERT_EQ(addArray(d, S("items"), &full.f, 1), 0);
    NArray* na = d->arrays;
    d->currArray = na;
    na->currRow = 1;
    ActionPeer* p = predefined(d, c.kind);
    runPredefinedAction(d, p);
    EXPECT_EQ(d->zz_event, c.event) << c.count << " " << c.kind;
    EXPECT_EQ(na->currRow, 1);
    if (c.event == ZZ_NONE)
      EXPECT_NE(errorLine(), "") << c.kind;
    else
      EXPECT_EQ(errorLine(), "") << c.kind;
    freeDialog(d);
  }
  // A display array never has room for a new row.
  window_closeError();
  // These rows are in a dynamic array, so the refusal comes from the display mode and not from a
  // size limit.
  Dialog* d = array(5, false);
  runPredefinedAction(d, predefined(d, PA_INSERT));
  EXPECT_EQ(d->zz_event, ZZ_NONE);
  EXPECT_NE(errorLine(), "");
}

TEST_F(KeyDispatch, RowMovesOfThePredefinedActions) {
  struct Case {
    int kind;
    int requestedRow;
    int lastKey;
  } cases[] = {{PA_NEXTROW, 3, 0}, {PA_PREVROW, 1, 0}, {PA_FIRSTROW, 0, 2000}, {PA_LASTROW, 19, 2001}};
  for (const Case& c : cases) {
    dialog_lastKeyCode = 0;
    Dialog* d = array(20, false);
    runPredefinedAction(d, predefined(d, c.kind));
    EXPECT_EQ(d->zz_event, ZZ_ROW) << c.kind;
    EXPECT_EQ(d->arrays->requestedRow, c.requestedRow) << c.kind;
    EXPECT_TRUE(d->arrays->flags2 & NARR_ROW_CHANGED);
    EXPECT_EQ(dialog_lastKeyCode, c.lastKey) << c.kind;
    freeDialog(d);
  }
}


TEST_F(KeyDispatch, EditCopyHandsTheSelectedRowsToTheFrontEnd) {
  Dialog* d = array(3, false);
  for (int i = 0; i < 3; i++) {
    Field e = rows_.at(i);
    for (int k = 0; k < 2; k++) {
      Field m;
      field_get_member(&e, k, &m);
      // Row i holds i+1 and ten times that: 1 and 10, 2 and 20, 3 and 30.
      writeInt(m, (i + 1) * (k ? 10 : 1));
    }
  }
  NArray* na = d->arrays;
  na->flags2 |= NARR_MULTI_SELECT;  // rows 1 and 3 selected
  // The selection must be grown to three entries before it is indexed.
  growSelection(&na->selection, &na->selectionCapacity, 3);
  na->selection[0] = na->selection[2] = 1;
  // The front end's reply is queued first, since nothing can supply it while the action is
  // running.
  rowcall::event("{FunctionCallEvent 1 {{result \"0\"}} {}}");
  int before = gui_removalCount();
  runPredefinedAction(d, predefined(d, PA_EDITCOPY));
  ASSERT_EQ(gui_removalCount(), before + 1);
  // The call node is gone from the tree once answered, so it is read from the record of removals,
  // at the index the count had before the action.
  DomNode* call = gui_removalAt(before);
  EXPECT_EQ(call->tagName, N_FunctionCall);
  EXPECT_EQ(wintest::attr(call, "moduleName"), "standard");
  EXPECT_EQ(wintest::attr(call, "name"), "cbset");
  EXPECT_EQ(wintest::attr(call, "paramCount"), "1");
  EXPECT_EQ(wintest::attr(call, "returnCount"), "0");
  // Columns are separated by a tab and each row ends with a newline; row 2 is not selected and is
  // left out.
  EXPECT_EQ(wintest::attr(call->firstChild, "value"), "1\t10\n3\t30\n");
}

}  // namespace
