// PROMPT, INPUT ARRAY and the function-style dialog built-ins, called
// through their rows of the built-in table as compiled code calls them,
// over the "two" and "arrays" forms with front-end events fed as protocol
// lines.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "myMultiByte.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "ndialog_rowcall.h"
#include "recording_driver.h"
#include "vm_builtins.h"
#include "windowtest.h"

namespace {

using rowcall::Arg;
using ndtest::IntRecord;
using wintest::S;

const char* const kInputArray =
    "rts_inputArray(id:Object, target:AnyType, wod:SMALLINT, formField:STRING, actions:AnyType[], attr:AnyType[])";
const char* const kPrompt =
    "rts_prompt(txt:AnyType[], da:AnyType[], forChar:SMALLINT, t:AnyType, ia:AnyType[], actions:AnyType[])";

class Legacy : public rowcall::DialogWindows {
 protected:
  void SetUp() override {
    DialogWindows::SetUp();
    open("w", 1, 1, 20, 60);
    show("two");
    savedUtf8_ = myUTF8;
    savedChars_ = QBX_LOGICAL_CHARS;
    savedOrder_ = dialog_constrainedOrder;
    myUTF8 = 1;
  }
  void TearDown() override {
    if (id_) myobj_release(id_);
    id_ = nullptr;
    while (firstDialog) freeDialog(firstDialog);
    recording::state().events.clear();
    dialog_arrCount = dialog_arrCurr = dialog_scrLine = 0;
    myUTF8 = savedUtf8_;
    QBX_LOGICAL_CHARS = savedChars_;
    dialog_constrainedOrder = savedOrder_;
    DialogWindows::TearDown();
  }


  // The row's handler over the arguments; rtsAccu afterwards. An integer
  // result goes to last_, a text result to text_ ("<null>" for NULL).
  int call(const char* signature, std::vector<Arg> args) {
    rtsAccu = -9999;
    int results = calls_.invoke(signature, std::move(args));
    if (results < 0) return -9999;
    if (results) {
      std::string sig = signature;
      if (sig.size() > 6 && sig.compare(sig.size() - 6, 6, "STRING") == 0) {
        MyString* s = nullptr;
        qbx_popMyStringP(&s);
        text_ = !s || (s->flags & MYSTR_QBXNULL) ? "<null>" : std::string(s->chars, static_cast<size_t>(s->len));
      } else {
        qbx_popInt(&last_);
      }
    }
    mystack_release(64);
    return rtsAccu;
  }
  int value(const char* signature, std::vector<Arg> args = {}) {
    call(signature, std::move(args));
    return last_;
  }
  std::string textOf(const char* signature, std::vector<Arg> args = {}) {
    call(signature, std::move(args));
    return text_;
  }
  Field idField() { return Field{&id_, &objectType_}; }
  Dialog* dialog() { return static_cast<Dialog*>(id_); }

  // INPUT BY NAME qty, code with the given control blocks.
  Dialog* input(std::vector<Arg> blocks) {
    Field id = idField();
    call("rts_input(id:Object, tl:AnyType[], wod:SMALLINT, fl:AnyType[], actions:AnyType[], attr:AnyType[])",
         {Arg::var(&id), Arg::list({Arg::var(&qty_.f), Arg::var(&code_.f)}), Arg::small(0),
          Arg::list({Arg::text("qty"), Arg::text("code")}), Arg::list(std::move(blocks)), Arg::list({})});
    return dialog();
  }
  // INPUT ARRAY rows FROM items.* over the "arrays" form.
  Dialog* inputArray(Field* rows, std::vector<Arg> blocks, std::vector<Arg> attributes = {}) {
    show("arrays");
    Field id = idField();
    call(kInputArray, {Arg::var(&id), Arg::var(rows), Arg::small(1), Arg::text("items"),
                       Arg::list(std::move(blocks)), Arg::list(std::move(attributes))});
    return dialog();
  }
  int waitOld() {
    Field id = idField();
    return call("rts_dialog_waitOld(id:Object)", {Arg::var(&id)});
  }
  static void event(const std::string& body) { rowcall::event(body); }
  static std::string nodeId(DomNode* n) { return rowcall::nodeId(n); }
  static void focus(FieldEdit* e) {
    event("{ConfigureEvent 0 {{idRef \"" + nodeId(e->formField) + "\"} {cursor \"0\"}} {}}");
  }
  static void action(Dialog* d, const char* name) {
    ActionPeer* p = peerByName(d->actionPeers, name);
    ASSERT_NE(p, nullptr) << name;
    event("{ActionEvent 0 {{idRef \"" + nodeId(p->guiNode) + "\"}} {}}");
  }

  rowcall::Caller calls_;
  void* id_ = nullptr;
  ndtest::Var qty_{&FT_int};
  ndtest::Var code_{&FT_int};
  int last_ = 0;
  std::string text_;
  int savedUtf8_ = 0, savedChars_ = 0, savedOrder_ = 0;
};

// Every built-in answers its "none" value without a dialog and changes nothing.
TEST_F(Legacy, WithoutDialog) {
  ASSERT_EQ(firstDialog, nullptr);
  EXPECT_EQ(value("qbx_getcursor()INTEGER"), -1);
  EXPECT_EQ(value("qbx_dialog_getcursor()INTEGER"), -1);
  EXPECT_EQ(value("qbx_dialog_getselectionend()INTEGER"), -1);
  EXPECT_EQ(value("qbx_buffertouched()INTEGER"), 0);
  EXPECT_EQ(textOf("qbx_dialog_getfieldname()STRING"), "");
  EXPECT_EQ(textOf("qbx_dialog_getbuffer()STRING"), "");
  EXPECT_EQ(textOf("qbx_dialog_getkeylabel(keyName:STRING)STRING", {Arg::text("F5")}), "<null>");
  call("qbx_dialog_setbuffer(value:STRING)", {Arg::text("x")});
  call("qbx_dialog_setcursor(x:INTEGER)", {Arg::integer(2)});
  call("qbx_set_arr_curr(row:INTEGER)", {Arg::integer(2)});
  call("qbx_dialog_setcurrline(screenLine:INTEGER, row:INTEGER)", {Arg::integer(1), Arg::integer(2)});
  call("qbx_dialog_setkeylabel(keyName:STRING, text:STRING)", {Arg::text("F5"), Arg::text("x")});
  EXPECT_TRUE(raised().empty());
}

// The entered field's cursor, selection, name and text in the program's
// units: under byte semantics on a graphical front end a two-byte character
// before the cursor counts twice.
TEST_F(Legacy, EnteredFieldInProgramUnits) {
  QBX_LOGICAL_CHARS = 1;
  Dialog* d = input({Arg::integer(1), Arg::text("code")});
  ASSERT_NE(d, nullptr);
  FieldEdit* code = d->edits->next;
  focus(code);
  ASSERT_EQ(waitOld(), 1);  // BEFORE FIELD code
  ASSERT_EQ(firstDialog->enteredField, code);
  edit_setValueS(code, "\xC3\xA9" "ab");
  code->cursor = 1;  // past the first character, as the front end reports it
  code->cursor2 = -1;
  EXPECT_EQ(value("qbx_getcursor()INTEGER"), 3);
  EXPECT_EQ(value("qbx_dialog_getcursor()INTEGER"), 3);
  EXPECT_EQ(value("qbx_dialog_getselectionend()INTEGER"), 0);
  EXPECT_EQ(textOf("qbx_dialog_getfieldname()STRING"), "code");
  EXPECT_EQ(textOf("qbx_dialog_getbuffer()STRING"), "\xC3\xA9" "ab");
  EXPECT_EQ(value("qbx_buffertouched()INTEGER"), 0);

  call("qbx_dialog_setcursor(x:INTEGER)", {Arg::integer(4)});  // before "b"
  EXPECT_EQ(code->cursor, 2);
  EXPECT_EQ(code->cursor2, 2);
  EXPECT_EQ(value("qbx_dialog_getselectionend()INTEGER"), 4);
  call("qbx_dialog_setselection(start:INTEGER, end:INTEGER)", {Arg::integer(1), Arg::integer(3)});
  EXPECT_EQ(code->cursor, 0);
  EXPECT_EQ(code->cursor2, 1);
  call("qbx_dialog_setcursor(x:INTEGER)", {Arg::integer(0)});  // positions from 1 only
  EXPECT_EQ(code->cursor, 0);

  // Under character semantics the stored position is the program's.
  QBX_LOGICAL_CHARS = 4;
  code->cursor = 1;
  EXPECT_EQ(value("qbx_getcursor()INTEGER"), 2);
}

// SETBUFFER replaces the current field's text, cut to the field, and marks
// the input modified; an unbuffered dialog also assigns the variable.
TEST_F(Legacy, SetBufferOnTheCurrentField) {
  Dialog* d = input({Arg::integer(1), Arg::text("qty")});
  ASSERT_NE(d, nullptr);
  d->options |= DLG_UNBUFFERED;
  FieldEdit* qty = d->edits;
  focus(qty);
  ASSERT_EQ(waitOld(), 1);
  ASSERT_EQ(d->currField, qty);
  int width = qty->displayWidth;
  ASSERT_GT(width, 0);
  call("qbx_dialog_setbuffer(value:STRING)", {Arg::text("42")});
  EXPECT_EQ(value("qbx_buffertouched()INTEGER"), 1);
  EXPECT_EQ(textOf("qbx_dialog_getbuffer()STRING"), "42");
  EXPECT_EQ(ndtest::readInt(qty_.f), 42);
  EXPECT_TRUE(edit_getTouched(qty));
  std::string longer(static_cast<size_t>(width) + 5, '7');
  call("qbx_dialog_setbuffer(value:STRING)", {Arg::text(longer.c_str())});
  EXPECT_EQ(static_cast<int>(textOf("qbx_dialog_getbuffer()STRING").size()), width);
}

// Key labels reach the predefined or key action bound to a special key; an
// empty text hides it; a printable key or an unknown name finds nothing.
TEST_F(Legacy, KeyLabels) {
  Dialog* d = input({Arg::integer(0), Arg::text("F5")});
  ASSERT_NE(d, nullptr);
  ActionPeer* f5 = nullptr;
  for (ActionPeer* p = d->actionPeers; p; p = p->next)
    if (p->keyCount > 0 && p->keys[0] == 3004) f5 = p;
  ASSERT_NE(f5, nullptr);
  call("qbx_dialog_setkeylabel(keyName:STRING, text:STRING)", {Arg::text("f5"), Arg::text("Refresh")});
  EXPECT_EQ(textOf("qbx_dialog_getkeylabel(keyName:STRING)STRING", {Arg::text("F5")}), "Refresh");
  EXPECT_FALSE(f5->actionModel->flags & NACT_HIDDEN);
  call("qbx_dialog_setkeylabel(keyName:STRING, text:STRING)", {Arg::text("F5"), Arg::text("")});
  EXPECT_TRUE(f5->actionModel->flags & NACT_HIDDEN);
  EXPECT_EQ(textOf("qbx_dialog_getkeylabel(keyName:STRING)STRING", {Arg::text("F5")}), "");
  for (const char* name : {"a", "nosuchkey", "F9"}) {
    call("qbx_dialog_setkeylabel(keyName:STRING, text:STRING)", {Arg::text(name), Arg::text("x")});
    EXPECT_EQ(textOf("qbx_dialog_getkeylabel(keyName:STRING)STRING", {Arg::text(name)}), "<null>") << name;
  }
  // The accept action answers its key.
  call("qbx_dialog_setkeylabel(keyName:STRING, text:STRING)", {Arg::text("accept"), Arg::text("OK")});
  EXPECT_EQ(textOf("qbx_dialog_getkeylabel(keyName:STRING)STRING", {Arg::text("accept")}), "OK");
}

// A schema made again in the process interns its names anew: a hot key's
// accelerator set after that goes under the new name, as before.
TEST_F(Legacy, HotKeysAfterTheSchemaIsMadeAgain) {
  ASSERT_NE(input({Arg::integer(0), Arg::text("F5")}), nullptr);
  TearDown();
  aui_cleanup();
  SetUp();
  Dialog* d = input({Arg::integer(0), Arg::text("F5")});
  ASSERT_NE(d, nullptr);
  ActionPeer* f5 = nullptr;
  for (ActionPeer* p = d->actionPeers; p; p = p->next)
    if (p->keyCount > 0 && p->keys[0] == 3004) f5 = p;
  ASSERT_TRUE(f5 && f5->guiNode);
  EXPECT_STREQ(mydom_getAttrSS(f5->guiNode, "acceleratorName"), "F5");
}

TEST_F(Legacy, FieldOrderSetting) {
  call("qbx_dialog_setfieldorder(constrained:BOOLEAN)", {Arg::integer(1)});
  EXPECT_EQ(dialog_constrainedOrder, 1);
  call("qbx_dialog_setfieldorder(constrained:BOOLEAN)", {Arg::integer(0)});
  EXPECT_EQ(dialog_constrainedOrder, 0);
}

// The page an ON FILL BUFFER asks for.
TEST_F(Legacy, FillBufferPage) {
  show("arrays");
  IntRecord rec(2);
  ndtest::Var rows(&rec.array);
  Field id = idField();
  call("rts_displayArray(id:Object, target:AnyType, formField:STRING, actions:AnyType[], attr:AnyType[])",
       {Arg::var(&id), Arg::var(&rows.f), Arg::text("items"), Arg::list({Arg::integer(12)}),
        Arg::list({Arg::integer(17), Arg::integer(25)})});
  Dialog* d = dialog();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(waitOld(), 1);
  EXPECT_EQ(d->currState, DS_ON_FILL_BUFFER);
  EXPECT_EQ(value("qbx_dialog_getbufferstart()INTEGER"), bufferStart);
  EXPECT_EQ(value("qbx_dialog_getbufferlength()INTEGER"), bufferLength);
  EXPECT_EQ(bufferStart, 1);
  EXPECT_EQ(bufferLength, 10);
}

// qbx_set_arr_curr in BEFORE ROW moves to that row: BEFORE ROW comes again
// on it; one past the last row starts an append when appending is allowed.
TEST_F(Legacy, SetArrCurrInBeforeRow) {
  IntRecord rec(2);
  ndtest::Var rows(&rec.array);
  qbxArray_setLength(&rows.f, 5);
  Dialog* d = inputArray(&rows.f, {Arg::integer(4)});  // BEFORE ROW
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->kindFlags & DLG_IS_INPUT_ARRAY);
  ASSERT_EQ(waitOld(), 1);
  EXPECT_EQ(value("arr_curr()INTEGER"), 1);
  call("qbx_set_arr_curr(row:INTEGER)", {Arg::integer(4)});
  EXPECT_EQ(d->currState, DS_INTERACTIVE);
  EXPECT_TRUE(d->currArray->flags2 & NARR_ROW_CHANGED);
  ASSERT_EQ(waitOld(), 1);
  EXPECT_EQ(d->currState, DS_BEFORE_ROW);
  EXPECT_EQ(value("arr_curr()INTEGER"), 4);
  // The current row again: nothing happens.
  call("qbx_set_arr_curr(row:INTEGER)", {Arg::integer(4)});
  EXPECT_EQ(d->currState, DS_BEFORE_ROW);
  call("qbx_set_arr_curr(row:INTEGER)", {Arg::integer(value("arr_count()INTEGER") + 1)});
  EXPECT_EQ(d->zz_event, ZZ_APPEND);
  EXPECT_EQ(d->currState, DS_INTERACTIVE);
}

TEST_F(Legacy, SetCurrLineCases) {
  IntRecord rec(2);
  ndtest::Var rows(&rec.array);
  qbxArray_setLength(&rows.f, 30);
  // INSERT ROW = FALSE, APPEND ROW = FALSE: no append.
  Dialog* d = inputArray(&rows.f, {Arg::integer(4)}, {Arg::integer(19), Arg::integer(0), Arg::integer(20),
                                                     Arg::integer(0)});
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(waitOld(), 1);
  NArray* na = d->currArray;
  call("qbx_set_arr_curr(row:INTEGER)", {Arg::integer(31)});
  EXPECT_EQ(d->zz_event, ZZ_NONE);
  EXPECT_EQ(d->currState, DS_INTERACTIVE);
  // Row 15 on screen line 3 of a 10-line page: the page starts at row 13;
  // row 25 there would pass the last page, which starts at row 21.
  call("qbx_dialog_setcurrline(screenLine:INTEGER, row:INTEGER)", {Arg::integer(3), Arg::integer(15)});
  EXPECT_EQ(na->requestedRow, 14);
  EXPECT_EQ(na->pendingOffset, 12);
  call("qbx_dialog_setcurrline(screenLine:INTEGER, row:INTEGER)", {Arg::integer(3), Arg::integer(25)});
  EXPECT_EQ(na->requestedRow, 24);
  EXPECT_EQ(na->pendingOffset, 20);
  // The program array grew meanwhile: the count follows it.
  qbxArray_setLength(&rows.f, 40);
  call("qbx_set_arr_curr(row:INTEGER)", {Arg::integer(35)});
  EXPECT_EQ(na->arrCount, 40);
  EXPECT_EQ(na->requestedRow, 34);
}

// An INPUT ARRAY whose fields all take no input has no dialog: the
// statement ends at once, without an error.
TEST_F(Legacy, InputArrayWithoutEntryFields) {
  show("arrays");
  for (const char* c : {"id", "name"})
    mydom_setAttrI(findNodeByAttribute(window_current->guiNode, A_colName, c), A_noEntry, 1);
  IntRecord rec(2);
  ndtest::Var rows(&rec.array);
  Field id = idField();
  call(kInputArray, {Arg::var(&id), Arg::var(&rows.f), Arg::small(0), Arg::text("items"), Arg::list({}),
                     Arg::list({})});
  EXPECT_EQ(id_, nullptr);
  EXPECT_EQ(firstDialog, nullptr);
  EXPECT_EQ(qbx_status, 0);
  EXPECT_TRUE(raised().empty());
  EXPECT_EQ(waitOld(), -1);
}

TEST_F(Legacy, InputArrayBuildErrors) {
  IntRecord rec(2);
  ndtest::Var rows(&rec.array);
  show("arrays");
  Field id = idField();
  call(kInputArray, {Arg::var(&id), Arg::var(&rows.f), Arg::small(0), Arg::text("nosuch"), Arg::list({}),
                     Arg::list({})});
  EXPECT_EQ(id_, nullptr);
  EXPECT_EQ(raised(), std::vector<int>{-1108});
  EXPECT_EQ(firstDialog, nullptr);
}

TEST_F(Legacy, InputArrayWithFillBufferStops) {
  IntRecord rec(2);
  ndtest::Var rows(&rec.array);
  EXPECT_DEATH(inputArray(&rows.f, {Arg::integer(12)}), "onFillBufferEvent");
}

// ---------------------------------------------------------------- PROMPT

// The text does not fit the window on the text terminal: -1146, the
// prompt is not run and its window is gone; the variable keeps its value.
TEST_F(Legacy, PromptTooLongForTheTextTerminal) {
  ui_type = 0;
  ndtest::Var answer(&FT_int);
  ndtest::writeInt(answer.f, 7);
  std::string text(60, 'x');  // the current window is 60 columns wide
  call(kPrompt, {Arg::list({Arg::text(text.c_str())}), Arg::list({}), Arg::small(0), Arg::var(&answer.f),
                 Arg::list({}), Arg::list({})});
  ui_type = 1;
  EXPECT_EQ(raised(), std::vector<int>{-1146});
  EXPECT_EQ(qbx_status, -1146);
  EXPECT_EQ(firstDialog, nullptr);
  EXPECT_EQ(lookupWindow(mystr_getUnique("Prompt")), nullptr);
  EXPECT_EQ(window_current, lookupWindow(S("w")));
  EXPECT_EQ(ndtest::readInt(answer.f), 7);
}

// A graphical front end: PROMPT FOR CHAR lays a one-character Edit with
// autoNext after the text, answers the value typed and ends on accept.
DomNode* (*g_wait)() = nullptr;
std::string g_promptTree;
const char* g_fire = "accept";
DomNode* promptWait() {
  Dialog* d = firstDialog;
  if (d && (d->kindFlags & DLG_IS_PROMPT) && d->currField && g_promptTree.empty()) {
    DomNode* ff = d->currField->formField;
    DomNode* edit = ff->firstChild;
    DomNode* label = ff->parent->firstChild;
    g_promptTree = wintest::attr(label, "text") + "|" + wintest::attr(edit, "posX") + "|" +
                   wintest::attr(edit, "width") + "|" + wintest::attr(edit, "autoNext") + "|" +
                   wintest::attr(d->window->guiNode, "name") + "|" + wintest::attr(d->window->guiNode, "style") +
                   "|" + wintest::attr(d->window->guiNode, "width");
    recording::state().events.push_back("event _om 900 {} {{ConfigureEvent 0 {{idRef \"" +
                                        std::to_string(gui_nodeId(ff)) + "\"} {value \"y\"}} {}}}");
    ActionPeer* accept = peerByName(d->actionPeers, g_fire);
    recording::state().events.push_back("event _om 901 {} {{ActionEvent 0 {{idRef \"" +
                                        std::to_string(gui_nodeId(accept->guiNode)) + "\"}} {}}}");
  }
  return g_wait();
}

TEST_F(Legacy, PromptForCharOnAGraphicalFrontEnd) {
  QBX_LOGICAL_CHARS = 1;
  FieldType charType{T_Char, 2, 1, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr};
  ndtest::Var answer(&charType);
  g_wait = guiDriver->waitForEvent;
  guiDriver->waitForEvent = promptWait;
  g_promptTree.clear();
  call(kPrompt, {Arg::list({Arg::text("Continue? ")}), Arg::list({}), Arg::small(1), Arg::var(&answer.f),
                 Arg::list({}), Arg::list({})});
  guiDriver->waitForEvent = g_wait;
  EXPECT_EQ(g_promptTree, "Continue? |10|1|1|Prompt|dialog|11");
  EXPECT_TRUE(raised().empty());
  EXPECT_EQ(qbx_status, 0);
  EXPECT_EQ(std::string(static_cast<char*>(answer.f.data), 1), "y");
  EXPECT_EQ(firstDialog, nullptr);
  EXPECT_EQ(lookupWindow(mystr_getUnique("Prompt")), nullptr);
  EXPECT_EQ(rtsAccu, 0);

  // An ON ACTION clause ends the prompt too: its number comes back, the
  // value typed is stored.
  g_promptTree.clear();
  g_fire = "go";
  guiDriver->waitForEvent = promptWait;
  std::memcpy(answer.f.data, "n", 2);
  call(kPrompt, {Arg::list({Arg::text("Continue? ")}), Arg::list({}), Arg::small(1), Arg::var(&answer.f),
                 Arg::list({}), Arg::list({Arg::integer(11), Arg::text("go")})});
  guiDriver->waitForEvent = g_wait;
  g_fire = "accept";
  EXPECT_EQ(rtsAccu, 1);
  EXPECT_EQ(std::string(static_cast<char*>(answer.f.data), 1), "y");
  EXPECT_EQ(firstDialog, nullptr);
}

}  // namespace
