// Parallel dialogs (ndialog family): START DIALOG creates a dialog that runs
// beside the others, usually one per window; TERMINATE DIALOG ends the one
// whose trigger runs; qbx_eventLoop serves them: it advances every started
// dialog as far as it goes without the user, waits for the user in the
// dialog of the current window (or any other live one) and runs the trigger
// that becomes due through the dialog's 4GL function.
//
// Ownership. No program variable holds a started dialog: the reference its
// creation gives stays with the list of started dialogs kept here and is let
// go once the dialog is terminated (closed on CLOSED, by TERMINATE DIALOG or
// by the end of the dialog that it covers).
#include <cstdio>
#include <vector>

#include "Edit.h"
#include "GuiLayer.h"
#include "aui.h"
#include "myLog.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "qbxlib.h"
#include "ui_internal.h"

#define PARALLEL_ARGC(argc, n) \
  ((argc) == (n) ? (void)0 : msgInternalError("../ui/ndialog", __LINE__, "%s", "argc==" #n))

namespace {

// The started dialogs whose creation reference is held here.
std::vector<Dialog*> g_started;

const char* windowName(Window* w) { return w && w->name ? w->name->chars : ""; }

bool live(Dialog* d) {
  return (d->attachFlags & DLG_STARTED) && !d->coveringDialog && !(d->flags & DLG_TERMINATED) &&
         d->currState != DS_CLOSED;
}

// The dialog to serve: the first live dialog of the current window, else the first live one.
Dialog* dialogToServe() {
  for (Dialog* d = firstDialog; d; d = d->next)
    if (live(d) && d->window == window_current) return d;
  for (Dialog* d = firstDialog; d; d = d->next)
    if (live(d)) return d;
  return nullptr;
}

using uihelp::raiseStatus;

}  // namespace

extern "C" {

void parallel_releaseTerminated(void) {
  for (size_t i = 0; i < g_started.size();) {
    Dialog* d = g_started[i];
    if (!(d->flags & DLG_TERMINATED)) {
      i++;
      continue;
    }
    g_started.erase(g_started.begin() + static_cast<long>(i));
    myobj_release(d);
  }
}

void* actionHandler(Dialog* d) {
  if (NGroup* g = triggerGroup(d))
    if (g->function) return g->function;
  if (d->boundFunction) return d->boundFunction;
  // Dialog-level triggers (BEFORE DIALOG, AFTER DIALOG, actions of no
  // sub-dialog) belong to the function that built the first sub-dialog.
  void* f = nullptr;
  for (NGroup* g = d->groups; g; g = g->next)
    if (g->function) f = g->function;
  return f;
}

int rts_startDialog(int argc) {
  PARALLEL_ARGC(argc, 0);
  parallel_releaseTerminated();
  Dialog* d = detachAll(N_Dialog, 0);
  if (!d) return 0;
  if (dialog_traceEnabled) {
    std::fprintf(stderr, "*** %s:%d ", "rts_startDialog", __LINE__);
    std::fprintf(stderr, " id:%d window:%s\n", d->id, windowName(d->window));
  }
  d->kindFlags |= DLG_IS_MD;
  d->attachFlags |= DLG_ATTACH_PENDING | DLG_STARTED;
  d->options |= DLG_UNBUFFERED;
  d->exitStatus = 0;
  Dialog* older = d->next;
  if (older && older->window && older->window == window_current) {
    d->coveredDialog = older;
    setDialogActive(older, 0);
    older->coveringDialog = d;
  }
  g_started.push_back(d);
  rtsAccu = TRIGGER_START_DIALOG;
  return 0;
}

int rts_terminateDialog(int argc) {
  PARALLEL_ARGC(argc, 0);
  rtsAccu = TRIGGER_TERMINATE_DIALOG;
  return 0;
}

// One pass of the loop of qbx_eventLoop on the dialog to serve: 1 when a
// trigger ran or the dialog came back interactive, 0 when the loop goes on,
// -1 when it ends with 0.
static int serve(Dialog* d) {
  if (d->window != window_current) {
    if (dialog_traceEnabled) {
      std::fprintf(stderr, "*** %s:%d ", "dialogByCurrentWindow", __LINE__);
      std::fprintf(stderr, " current_window:%s\n", windowName(d->window));
    }
    window_select(d->window);
  }
  makeFirstDialog(d);
  if (d->currState != DS_CLOSED) {
    Dialog* s = nextStateX(d);
    if (s) d = s;
  }
  if (d->exitStatus != 0) {
    raiseStatus(d->exitStatus);
    return -1;
  }
  // The front end went away without a status: nothing is left to serve.
  if (d->trigger == 32767) {
    d->trigger = 0;
    return -1;
  }
  switch (d->currState) {
    case DS_ON_ACTION: {
      ActionPeer* a = d->currAction;
      NAction* model = a ? a->actionModel : nullptr;
      if (a && (!model || model->trigger < 1)) {
        runPredefinedAction(d, a);
        return 0;
      }
      return runParallelTrigger(d) ? 1 : 0;
    }
    case DS_CLOSED:
      if (!(d->flags & DLG_TERMINATED)) closeDialog(d, 0);
      return 0;
    case DS_INTERACTIVE:
      return 1;
    default:
      return runParallelTrigger(d) ? 1 : 0;
  }
}

int qbx_eventLoop(int argc) {
  PARALLEL_ARGC(argc, 0);
  parallel_releaseTerminated();
  int result = stepParallelDialogs();
  while (result == 2) {
    Dialog* d = window_current ? dialogToServe() : nullptr;
    if (!d) {
      result = 0;
      break;
    }
    int r = serve(d);
    if (r != 0) {
      result = r > 0 ? 1 : 0;
      break;
    }
    result = stepParallelDialogs();
  }
  parallel_releaseTerminated();
  qbx_pushInt(result);
  return 1;
}

}  // extern "C"
