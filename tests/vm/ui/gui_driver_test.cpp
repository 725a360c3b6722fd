// The driver layer against the recording driver: what one refresh hands the
// driver and in which order, and the generic handling of the event wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "GuiLayer.h"
#include "myKeyLabel.h"
#include "myStack.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "recording_driver.h"
#include "uitest.h"

namespace {

using Calls = std::vector<std::string>;

// The recording driver writes down each call as a line: "begin", "-id", "+id Type", "~id", "end".
// It also hands out the event lines a test has queued. Unlike refresh(), it names a changed node
// without its attributes.
class GuiDriverLayer : public uitest::UiTree {
 protected:
  // The driver is installed on ui_document, so the base SetUp has to run first. The three
  // variables are globals that an earlier test may have left set.
  void SetUp() override {
    UiTree::SetUp();
    recording::install(ui_document);
    lastEventIsMessage = 0;
    ui_status = 0;
    qbx_intflag = 0;
  }
  // Closing the document disconnects the driver and drops its event; the
  // fixture's pool check sees what would be left.
  void TearDown() override {
    UiTree::TearDown();
    EXPECT_EQ(guiDriver, nullptr);
  }
  Calls& calls() { return recording::state().calls; }
  std::string id(DomNode* n) { return std::to_string(gui_nodeId(n)); }
  // Queues raw lines for the driver to hand out one after the other; a single line may carry
  // several events.
  void events(std::initializer_list<std::string> lines) {
    for (const std::string& l : lines) recording::state().events.push_back(l);
  }
};

TEST_F(GuiDriverLayer, RefreshOrderRemovalsAdditionsUpdatesRootLast) {
  DomNode* w = child(root, N_Window);
  DomNode* gone = child(w, N_Message);
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(calls(), (Calls{"begin", "+0 UserInterface", "end"}));
  calls().clear();

  // The root is changed first on purpose: its line still comes last, after the removal, the
  // addition and the window's change.
  mydom_setAttrS(root, A_text, "t");
  mydom_setAttrS(w, A_text, "w");
  // Taken while the node is still in the tree, because the refresh frees it.
  std::string goneId = id(gone);
  mydom_removeChild(w, gone);
  DomNode* form = child(w, N_Form);
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(calls(), (Calls{"begin", "-" + goneId, "+" + id(form) + " Form", "~" + id(w), "~0", "end"}));
  EXPECT_EQ(gui_nodeState(root), GUI_STATE_CLEAN);
  EXPECT_EQ(gui_nodeState(form), GUI_STATE_CLEAN);
}

TEST_F(GuiDriverLayer, EmptyRefreshUnlessTheLastEventCameFromTheMessageServer) {
  ui_update();
  calls().clear();
  EXPECT_EQ(ui_update(), 0);
  EXPECT_EQ(calls(), (Calls{"begin", "end"}));
  calls().clear();
  // With this flag set and nothing to send, even the "begin" and "end" pair is left out.
  lastEventIsMessage = 1;
  EXPECT_EQ(ui_update(), 0);
  EXPECT_TRUE(calls().empty());
  // The recording driver returns this from the end of a refresh, and ui_update passes it on.
  recording::state().endResult = -6301;
  mydom_setAttrS(root, A_text, "x");
  EXPECT_EQ(ui_update(), -6301);  // a change is sent all the same
}

TEST_F(GuiDriverLayer, RuntimeStatusMarksOnlyOnChange) {
  // Clears the root's new state first, so that the mark checked next can only come from the
  // status.
  ui_update();
  ui_setRuntimeStatus(1);
  EXPECT_EQ(gui_nodeState(root), GUI_STATE_CHANGED);
  ui_update();
  ui_setRuntimeStatus(1);
  EXPECT_EQ(gui_nodeState(root), GUI_STATE_CLEAN);
  ui_setRuntimeStatus(7);
  EXPECT_STREQ(mydom_getAttrSS(root, "runtimeStatus"), "processing");
}

// SLEEP first sends the text console's pending changes, while it shows windows only.
TEST_F(GuiDriverLayer, SleepRefreshesTheConsoleInWindowMode) {
  myStack_init();
  ui_update();
  int32_t type = ui_type;
  ui_type = 0;
  // The first pass leaves its change unsent. The second sets a different text, so it is a real
  // change, and one "~0" covers both.
  for (int windowMode : {0, 1}) {
    calls().clear();
    ui_isWindowMode = windowMode;
    mydom_setAttrS(root, A_text, windowMode ? "window" : "line");
    // rts_sleep takes the time from the runtime stack, which is why myStack_init is called above;
    // 0 keeps the test from waiting.
    qbx_pushInt(0);
    EXPECT_EQ(rts_sleep(1), 0);
    EXPECT_EQ(calls(), windowMode ? (Calls{"begin", "~0", "end"}) : Calls{}) << windowMode;
  }
  ui_type = type;
  ui_isWindowMode = 0;
}

TEST_F(GuiDriverLayer, TwoEventsOfOneLineAreHandedOutInTurn) {
  events({"event _om 1 {} {{ActionEvent 0 {{idRef \"0\"}} {}} {FunctionCallEvent 1 {{result 0}} {}}}"});
  DomNode* e1 = gui_waitForEvent();
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(e1->tagName, N_ActionEvent);
  EXPECT_EQ(calls().front(), "begin");
  calls().clear();
  // The second event of the line is already waiting here, before anything asks for it.
  ASSERT_NE(gui_havePendingEvent(), nullptr);
  DomNode* e2 = gui_waitForEvent();
  ASSERT_NE(e2, nullptr);
  EXPECT_EQ(e2->tagName, N_FunctionCallEvent);
  EXPECT_TRUE(calls().empty());  // a pending event skips the refresh
}

TEST_F(GuiDriverLayer, RefreshFailureEndsTheWaitWithoutEvent) {
  events({"event _om 1 {} {{ActionEvent 0 {} {}}}"});
  recording::state().endResult = -6301;
  EXPECT_EQ(gui_waitForEvent(), nullptr);
  EXPECT_EQ(ui_status, -6301);
  recording::state().endResult = 0;
  // The failed wait did not use up the event: once the refresh succeeds the same line is
  // delivered, and ui_status goes back to 0.
  EXPECT_NE(gui_waitForEvent(), nullptr);
  EXPECT_EQ(ui_status, 0);
}

TEST_F(GuiDriverLayer, KeyEvents) {
  // With F5 as the cancel key, the wait reports F5 as KEY_interrupt and raises qbx_intflag. F6
  // passes through unchanged.
  dialog_cancelKey = qbxKeyNumber("F5");
  events({"event _om 1 {} {{KeyEvent 0 {{keyName \"F5\"}} {}}}", "event _om 2 {} {{KeyEvent 0 {{keyName \"F6\"}} {}}}",
          "event _om 3 {} {{KeyEvent 0 {{keyName \"KEY_interrupt\"}} {}}}"});
  DomNode* e = gui_waitForEvent();
  EXPECT_STREQ(mydom_getAttrSS(e, "keyName"), "KEY_interrupt");
  EXPECT_EQ(qbx_intflag, 1);
  // Reset by hand, so that the check after F6 shows that F6 does not raise it.
  qbx_intflag = 0;
  e = gui_waitForEvent();
  EXPECT_STREQ(mydom_getAttrSS(e, "keyName"), "F6");
  EXPECT_EQ(qbx_intflag, 0);
  gui_waitForEvent();
  EXPECT_EQ(qbx_intflag, 1);
  // The key is a global, so it must not stay F5 for the tests that follow.
  dialog_cancelKey = 3;
}

// The console names key 2011 "interrupt": the wait takes it as the interrupt
// key all the same.
TEST_F(GuiDriverLayer, InterruptKeyUnderEitherName) {
  events({"event _om 1 {} {{KeyEvent 0 {{keyName \"interrupt\"}} {}}}"});
  DomNode* e = gui_waitForEvent();
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(mydom_getAttrSS(e, "keyName"), "KEY_interrupt");
  EXPECT_EQ(qbx_intflag, 1);
  qbx_intflag = 0;
}

TEST_F(GuiDriverLayer, ConfigureEventSizesTablesWithinBounds) {
  DomNode* grid = child(child(child(root, N_Window), N_Form), N_Grid);
  DomNode* table = child(grid, N_Table);
  DomNode* col = child(table, N_TableColumn);
  std::string tid = id(table);
  // The first event grows the column's list to 20 values and sets the page size to 10. The second
  // brings only a page size, so the 20 values stay. The third asks for far too many and is cut to
  // GUI_MAX_BUFFERSIZE.
  events({"event _om 1 {} {{ConfigureEvent 0 {{idRef \"" + tid + "\"} {bufferSize \"20\"} {pageSize \"10\"}} {}}}",
          "event _om 2 {} {{ConfigureEvent 0 {{idRef \"" + tid + "\"} {pageSize \"7\"}} {}}}",
          "event _om 3 {} {{ConfigureEvent 0 {{idRef \"" + tid + "\"} {bufferSize \"2000000000\"}} {}}}"});
  gui_waitForEvent();
  EXPECT_EQ(mydom_getAttrI(table, A_pageSize), 10);
  EXPECT_EQ(mydom_getChildCount(formField_getValueList(col)), 20);
  gui_waitForEvent();
  EXPECT_EQ(mydom_getAttrI(table, A_pageSize), 7);
  EXPECT_EQ(mydom_getChildCount(formField_getValueList(col)), 20);
  gui_waitForEvent();
  EXPECT_EQ(mydom_getChildCount(formField_getValueList(col)), GUI_MAX_BUFFERSIZE);
}

TEST_F(GuiDriverLayer, NoEventWhenTheDriverHasNone) {
  // With no queued line the wait returns null instead of blocking.
  EXPECT_EQ(gui_waitForEvent(), nullptr);
}

using GuiDriverLayerDeath = GuiDriverLayer;

TEST_F(GuiDriverLayerDeath, DestroyEventStopsWithTheFrontEndsMessage) {
  events({"event _om 1 {} {{DestroyEvent 0 {{message \"front end closed\"}} {}}}"});
  // The program ends inside the wait; the event is not returned to the caller.
  EXPECT_EXIT(gui_waitForEvent(), testing::ExitedWithCode(1), "-6313.*|front end closed");
}

TEST(GuiInitDeath, QbxguiOutOfRangeStops) {
  aui_init();
  setenv("QBXGUI", "3", 1);
  EXPECT_EXIT(Gui_init(), testing::ExitedWithCode(1), "6312");
  setenv("QBXGUI", "", 1);  // the console, whose driver is installed when the program first refreshes
  // The child reports through its exit code, since this process cannot see its variables: 0 if the
  // console is chosen and no driver is installed yet, 2 otherwise.
  EXPECT_EXIT(
      {
        Gui_init();
        std::exit(ui_type == 0 && guiDriver == nullptr ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
  // The environment is shared by all tests of the process, so the variable is taken out again.
  unsetenv("QBXGUI");
}

}  // namespace
