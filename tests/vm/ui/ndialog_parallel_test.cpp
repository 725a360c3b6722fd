// Parallel dialogs: START DIALOG in two windows over the "two" form, served
// by qbx_eventLoop with front-end events fed as protocol lines. The dialogs'
// 4GL functions are stand-ins behind the invoke hook that record which one
// ran, with which trigger number and in which window.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "ndialog_rowcall.h"
#include "vm_builtins.h"
#include "windowtest.h"

namespace {

using wintest::S;

// What a stand-in dialog function saw when it ran.
struct Ran {
  int function;
  int accu;
  std::string window;
};

QbxFunction g_functions[2];
std::vector<Ran>* g_runs = nullptr;
std::function<void(int)>* g_body = nullptr;

int standIn(QbxFunction* f, int argc) {
  EXPECT_EQ(argc, 0);
  int which = static_cast<int>(f - g_functions);
  g_runs->push_back({which, rtsAccu, window_current && window_current->name ? window_current->name->chars : ""});
  if (*g_body) (*g_body)(which);
  return 0;
}

class Parallel : public rowcall::DialogWindows {
 protected:
  void SetUp() override {
    DialogWindows::SetUp();
    savedInvoke_ = qbxFunction_invoke;
    qbxFunction_invoke = standIn;
    g_runs = &runs_;
    g_body = &body_;
    open("w1", 1, 1, 10, 40);
    show("f1");
    open("w2", 12, 1, 10, 40);
    show("f2");
  }
  void TearDown() override {
    for (Dialog* d = firstDialog; d;) {
      Dialog* next = d->next;
      if (!(d->flags & DLG_TERMINATED)) closeDialog(d, 1);
      d = next;
    }
    parallel_releaseTerminated();
    while (firstDialog) freeDialog(firstDialog);
    qbxFunction_invoke = savedInvoke_;
    g_runs = nullptr;
    g_body = nullptr;
    DialogWindows::TearDown();
  }

  void show(const char* name) {
    qbxOpenForm(S(name), S("two"));
    wintest::Lists a({{}});
    ASSERT_EQ(qbxDisplayForm(S(name), a[0]), 0);
  }
  void select(const char* window) { window_select(lookupWindow(S(window))); }

  // rtsAccu after the row's handler; its INTEGER result goes to last_.
  int call(const char* signature) {
    int accu = calls_.call(signature);
    last_ = calls_.last;
    return accu;
  }
  int eventLoop() {
    call("qbx_eventLoop()INTEGER");
    return last_;
  }

  // START DIALOG in the window: an INPUT of qty and code whose function is
  // stand-in `function`, with ON ACTION for each name (triggers from 1).
  Dialog* start(const char* window, int function, std::vector<const char*> actions, Field* qty, Field* code) {
    select(window);
    EXPECT_EQ(call("rts_startDialog()"), -2);
    Dialog* d = firstDialog;
    EXPECT_TRUE((d->attachFlags & DLG_STARTED) && (d->attachFlags & DLG_ATTACH_PENDING));
    EXPECT_TRUE((d->options & DLG_UNBUFFERED) && (d->kindFlags & DLG_IS_MD));
    // The set-up of the dialog function: the attach records the running
    // function, which the stand-in takes the place of here.
    d->attachFlags &= static_cast<uint8_t>(~DLG_ATTACH_PENDING);
    d->boundFunction = &g_functions[function];
    qbx_pushRef(qty);
    qbx_pushRef(code);
    qbx_pushStr("qty");
    qbx_pushStr("code");
    MyStackCell* pushed = mystack_top;
    fieldlist fields, targets;
    fieldlist_init(&fields, 2);
    fieldlist_init(&targets, 2);
    MyStackCell* popped = mystack_top;
    mystack_top = pushed;  // the lists' values stay put while the fields are bound
    EXPECT_EQ(addFields(d, &targets, &fields, 0, nullptr), 0);
    mystack_top = popped;
    for (const char* a : actions) EXPECT_EQ(dialog_blockAction(d, a, nullptr), 0);
    return d;
  }

  static void event(const std::string& body) { rowcall::event(body); }
  static std::string nodeId(DomNode* n) { return rowcall::nodeId(n); }
  static void action(Dialog* d, const char* name) {
    ActionPeer* p = peerByName(d->actionPeers, name);
    ASSERT_NE(p, nullptr) << name;
    event("{ActionEvent 0 {{idRef \"" + nodeId(p->guiNode) + "\"}} {}}");
  }
  void switchTo(const char* window) {
    event("{ConfigureEvent 0 {{idRef \"0\"} {currentWindow \"" + nodeId(windowNode(window)) + "\"}} {}}");
  }
  static std::string current() { return window_current && window_current->name ? window_current->name->chars : ""; }

  std::vector<Ran> runs_;
  std::function<void(int)> body_;
  rowcall::Caller calls_;
  int last_ = 0;
  ndtest::Var qty1_{&FT_int}, code1_{&FT_int}, qty2_{&FT_int}, code2_{&FT_int};

 private:
  int (*savedInvoke_)(QbxFunction*, int) = nullptr;
};

TEST_F(Parallel, NoStartedDialogEndsAtOnce) {
  EXPECT_EQ(eventLoop(), 0);
  EXPECT_TRUE(runs_.empty());
}

// Each window's dialog is served when the front end works there: the
// current window switched by the front end, or an action of the other
// window's dialog, which selects that window.
TEST_F(Parallel, TwoWindowsEachServedWhereTheFrontEndWorks) {
  Dialog* a = start("w1", 0, {"go"}, &qty1_.f, &code1_.f);
  Dialog* b = start("w2", 1, {"go", "stop"}, &qty2_.f, &code2_.f);
  EXPECT_EQ(b->coveredDialog, nullptr);  // another window: nothing covered
  EXPECT_EQ(a->coveringDialog, nullptr);
  action(b, "stop");
  EXPECT_EQ(eventLoop(), 1);
  switchTo("w1");
  action(a, "go");
  EXPECT_EQ(eventLoop(), 1);
  action(b, "go");
  EXPECT_EQ(eventLoop(), 1);
  ASSERT_EQ(runs_.size(), 3u);
  EXPECT_EQ(runs_[0].function, 1);
  EXPECT_EQ(runs_[0].accu, 2);
  EXPECT_EQ(runs_[0].window, "w2");
  EXPECT_EQ(runs_[1].function, 0);
  EXPECT_EQ(runs_[1].accu, 1);
  EXPECT_EQ(runs_[1].window, "w1");
  EXPECT_EQ(runs_[2].function, 1);
  EXPECT_EQ(runs_[2].accu, 1);
  EXPECT_EQ(runs_[2].window, "w2");
  EXPECT_EQ(current(), "w2");
  EXPECT_EQ(firstDialog, b);
  // No event left: the front end is gone, nothing more to serve.
  EXPECT_EQ(eventLoop(), 0);
}

// A second dialog started in the same window covers the first, which is
// inactive and not served until the second ends.
TEST_F(Parallel, SecondDialogInTheSameWindowCoversTheFirst) {
  Dialog* a = start("w1", 0, {"go"}, &qty1_.f, &code1_.f);
  Dialog* b = start("w1", 1, {"go", "end"}, &qty2_.f, &code2_.f);
  EXPECT_EQ(b->coveredDialog, a);
  EXPECT_EQ(a->coveringDialog, b);
  EXPECT_FALSE(a->activeFlags & DLG_ACTIVE);
  // TERMINATE DIALOG from the second dialog's trigger, then the p-code's close.
  body_ = [&](int which) {
    if (which == 1 && rtsAccu == 2) {
      EXPECT_EQ(call("rts_terminateDialog()"), -3);
      closeDialog(firstDialog, 0);
    }
  };
  action(b, "go");
  EXPECT_EQ(eventLoop(), 1);
  action(b, "end");
  EXPECT_EQ(eventLoop(), 1);
  EXPECT_EQ(a->coveringDialog, nullptr);
  action(a, "go");
  EXPECT_EQ(eventLoop(), 1);
  ASSERT_EQ(runs_.size(), 3u);
  EXPECT_EQ(runs_[0].function, 1);
  EXPECT_EQ(runs_[1].function, 1);
  EXPECT_EQ(runs_[2].function, 0);
  EXPECT_TRUE(a->activeFlags & DLG_ACTIVE);
  EXPECT_EQ(firstDialog, a);
  EXPECT_EQ(a->next, nullptr);
}

// The current window has no live dialog: the first live dialog of another
// window is served and its window selected.
// With dialog tracing on, the start and the change of window are traced.
TEST_F(Parallel, OtherWindowServedWhenTheCurrentHasNoDialog) {
  dialog_traceEnabled = 1;
  testing::internal::CaptureStderr();
  start("w1", 0, {"go"}, &qty1_.f, &code1_.f);
  select("w2");
  Dialog* a = firstDialog;
  action(a, "go");
  EXPECT_EQ(eventLoop(), 1);
  std::string trace = testing::internal::GetCapturedStderr();
  dialog_traceEnabled = 0;
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0].window, "w1");
  EXPECT_EQ(current(), "w1");
  for (const char* line : {"*** rts_startDialog:", " window:w1\n", "*** dialogByCurrentWindow:",
                           " current_window:w1\n"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

// An action without trigger is carried out inside the loop, which then
// waits for the next event without returning to the program: a cancel ends
// the first window's dialog, then the second window's action runs.
TEST_F(Parallel, ActionWithoutTriggerRunsInsideTheLoop) {
  Dialog* a = start("w1", 0, {"go"}, &qty1_.f, &code1_.f);
  newPredefinedAction(a, PA_CANCEL);
  myobj_retain(a);  // held by the test past its end
  Dialog* b = start("w2", 1, {"go"}, &qty2_.f, &code2_.f);
  select("w1");
  action(a, "cancel");
  action(b, "go");
  EXPECT_EQ(eventLoop(), 1);
  EXPECT_EQ(qbx_intflag, 1);
  qbx_intflag = 0;
  EXPECT_TRUE(a->flags & DLG_TERMINATED);
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0].function, 1);
  EXPECT_EQ(firstDialog, b);
  EXPECT_EQ(b->next, nullptr);
  myobj_release(a);
}

// A front end that ends a dialog with an error: qbx_eventLoop raises it and gives 0.
TEST_F(Parallel, FrontEndEndingADialogRaisesItsStatus) {
  start("w1", 0, {"go"}, &qty1_.f, &code1_.f);
  raised();
  recording::state().endResult = -6300;  // the refresh before the wait fails: the front end is lost
  EXPECT_EQ(eventLoop(), 0);
  recording::state().endResult = 0;
  ui_status = 0;
  EXPECT_EQ(qbx_status, -6300);
  EXPECT_EQ(raised(), std::vector<int>{-6300});
  EXPECT_TRUE(runs_.empty());
}

}  // namespace
