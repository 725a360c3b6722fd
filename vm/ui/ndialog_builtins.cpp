// The built-ins of the interactive statements (ndialog family): INPUT,
// CONSTRUCT and DISPLAY ARRAY build their dialog into the statement's hidden
// variable; the two waits run a dialog to its next trigger and leave its
// number in rtsAccu (-1 once the statement ends); the small built-ins read
// what the dialogs recorded (last key, row globals, INFIELD).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "qbxlib.h"
#include "ui_internal.h"
#include "vm_builtins.h"

// Builds and runs the dialogs behind interactive statements. A builder pops its arguments, gets a
// fresh dialog from detachAll, binds fields or an array, and lets finishBuild add the actions and
// store the dialog in the statement's variable. A wait then steps that dialog until a trigger is
// due and reports it in rtsAccu, and the program runs the trigger and waits again. Parallel
// dialogs work the other way round: stepParallelDialogs walks the list from firstDialog and calls
// the trigger functions itself. Row globals are refreshed before program code runs, so the small
// built-ins read current values.
#define DIALOG_ARGC(argc, n) \
  ((argc) == (n) ? (void)0 : msgInternalError("../ui/ndialog", __LINE__, "%s", "argc==" #n))
// The condition is evaluated exactly once and is not compiled out, so calls with effects, such as
// qbxFunction_invoke, can stand inside it.
#define BUILTINS_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("../ui/ndialog", __LINE__, "%s", #cond))

namespace {

using uihelp::raiseStatus;
using uihelp::clearSlot;


// What the variable held before is released first; then the pointer is moved in without a retain.
void storeDialog(MyObject** slot, Dialog* d) {
  clearSlot(slot);
  if (slot) *slot = reinterpret_cast<MyObject*>(d);  // the dialog's own reference goes to the variable
}

// An empty variable gives null. The class is checked before the cast, since the variable holds a
// plain object.
Dialog* dialogIn(MyObject** slot) {
  MyObject* o = slot ? *slot : nullptr;
  if (!o) return nullptr;
  BUILTINS_ASSERT(o->myClass == &Dialog__myClass);
  return reinterpret_cast<Dialog*>(o);
}

// Steps 3 to 7 of the classic builders once the fields or the array are bound.
void finishBuild(MyObject** slot, Dialog* d, int status, fieldlist* actions, fieldlist* attributes, int wod,
                 Field* query) {
  // status is the result of binding the fields or the array. On failure the setup is skipped, and
  // the second test below catches both that failure and one from bindControlBlocks.
  if (status == 0) {
    // A negative wod means the statement has no such choice: CONSTRUCT and DISPLAY ARRAY pass -1.
    // Otherwise bit 0 decides, so 1 sets the flag and 0 clears it.
    if (wod >= 0 && d->groups) {
      if (wod & 1)
        d->groups->groupFlags |= GROUP_WITHOUT_DEFAULTS;
      else
        d->groups->groupFlags &= ~GROUP_WITHOUT_DEFAULTS;
    }
    // Attributes come before the accept and cancel tests, so what setAttr changes in d->options
    // still counts there.
    setAttr(d, attributes);
    if (!(d->options & DLG_NO_ACCEPT_ACTION)) newPredefinedAction(d, PA_ACCEPT);
    if (!(d->options & DLG_NO_CANCEL_ACTION)) {
      newPredefinedAction(d, PA_CANCEL);
      newPredefinedAction(d, PA_CLOSE);
    }
    if ((d->kindFlags & DLG_IS_DISPLAY_ARRAY) && d->currArray) addArrayActions(d, d->currArray);
    if (d->groups && d->groups->help) newPredefinedAction(d, PA_HELP);
    status = bindControlBlocks(d, actions);
    qbx_status = status;
  }
  if (status != 0) {
    abandonBuild(d, status, slot);
    return;
  }
  if (!(d->kindFlags & DLG_IS_DISPLAY_ARRAY)) {
    // A form without a single entry field has nothing to edit, so the dialog starts out closed and
    // the waits do not step it.
    bool entry = false;
    for (FieldEdit* e = d->edits; e && !entry; e = e->next) entry = edit_isEntry(e) != 0;
    if (!entry) d->currState = DS_CLOSED;
  } else if (d->currArray) {
    for (FieldEdit* e = d->currArray->columns; e; e = e->next) edit_setTouched(e, 1);
  }
  if (query && d->groups) d->groups->queryVariable = *query;
  d->exitStatus = 0;
  // The variable receives the dialog as the last step, so it never holds one that is half built.
  storeDialog(slot, d);
}

// Closing comes before the variable lets go of the dialog, since clearing may drop the last
// reference.
void endStatement(MyObject** slot, Dialog* d) {
  if (!(d->flags & DLG_TERMINATED)) closeDialog(d, 0);
  clearSlot(slot);
}

// 1 when name (a column, or table.column, any case) is the newest dialog's last entered field.
int isInField(const std::string& text) {
  // No dialog, or a dialog in which no field was entered yet, answers 0.
  Dialog* d = firstDialog;
  FieldEdit* f = d ? d->enteredField : nullptr;
  if (!f) return 0;
  std::string name = text;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string table, column = name;
  // Splits at the first dot: "Orders.Qty " has become "orders.qty" by now and gives table "orders"
  // and column "qty". Without a dot the table stays empty, and the column matches whatever its
  // table is.
  size_t dot = name.find('.');
  if (dot != std::string::npos) table = name.substr(0, dot), column = name.substr(dot + 1);
  auto lower = [](const char* s) {
    std::string r = s ? s : "";
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
  };
  if (!table.empty() && lower(edit_getTabName(f)) != table) return 0;
  return lower(edit_getColName(f)) == column ? 1 : 0;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- classic builders

int rts_input(int argc) {
  // The arguments are popped in reverse order of the call, with the statement's variable last. If
  // no dialog can be made, the variable is cleared, so the next wait finds nothing and gives -1.
  DIALOG_ARGC(argc, 6);
  fieldlist attributes, actions, fields, targets;
  qbx_popArgList(&attributes);
  qbx_popArgList(&actions);
  qbx_popArgList(&fields);
  short wod = 0;
  qbx_popShort(&wod);
  qbx_popArgList(&targets);
  MyObject** slot = nullptr;
  qbx_popObjectPP(&slot);
  Dialog* d = detachAll(N_Dialog, 1);
  if (!d) {
    clearSlot(slot);
    return 0;
  }
  d->kind = DLG_KIND_INPUT;
  int status = addFields(d, &targets, &fields, 0, nullptr);
  qbx_status = status;
  finishBuild(slot, d, status, &actions, &attributes, wod, nullptr);
  return 0;
}

int rts_construct(int argc) {
  DIALOG_ARGC(argc, 6);
  fieldlist attributes, actions, fields, columns;
  qbx_popArgList(&attributes);
  qbx_popArgList(&actions);
  qbx_popArgList(&fields);
  qbx_popArgList(&columns);
  Field* query = nullptr;
  qbx_popFieldP(&query);
  // The query field is copied before the dialog is made; finishBuild copies it on into the group
  // once the build has succeeded.
  Field keep = query ? *query : Field{};
  MyObject** slot = nullptr;
  qbx_popObjectPP(&slot);
  Dialog* d = detachAll(N_Dialog, 1);
  if (!d) {
    clearSlot(slot);
    return 0;
  }
  d->kind = DLG_KIND_CONSTRUCT;
  int status = addFields(d, &columns, &fields, 1, nullptr);
  qbx_status = status;
  finishBuild(slot, d, status, &actions, &attributes, -1, query ? &keep : nullptr);
  return 0;
}

int rts_displayArray(int argc) {
  DIALOG_ARGC(argc, 5);
  fieldlist attributes, actions;
  qbx_popArgList(&attributes);
  qbx_popArgList(&actions);
  ArrayStatementArgs a{};
  // Pops the remaining three arguments. On null it has already freed the name and cleared the
  // variable, so there is nothing left to undo here.
  Dialog* d = startArrayStatement(&a, 0, 2);
  if (!d) return 0;
  d->kind = DLG_KIND_DISPLAY;
  d->kindFlags |= DLG_IS_DISPLAY_ARRAY;
  int status = addArray(d, a.name, &a.array, 0);
  s_free(&a.name);
  // finishBuild adds the row actions and marks the columns through currArray, so it must be set
  // before that call.
  if (status == 0) d->currArray = d->arrays;
  qbx_status = status;
  finishBuild(a.slot, d, status, &actions, &attributes, -1, nullptr);
  return 0;
}

// The dialog is not yet in the variable here, so clearSlot just drops what was there before. The
// caller must not use d afterwards.
void abandonBuild(Dialog* d, int status, MyObject** slot) {
  raiseStatus(status);
  closeDialog(d, 1);
  freeDialogOnSetupError(d);
  clearSlot(slot);
}

// Takes the arguments that array statements share; wod is popped between the record name and the
// array just when withDefaults is set. On success the caller owns a->name and must free it.
Dialog* startArrayStatement(ArrayStatementArgs* a, int withDefaults, int mode) {
  MyString* record = nullptr;
  qbx_popMyStringP(&record);
  s_ass(&a->name, record);
  if (withDefaults) qbx_popShort(&a->wod);
  Field* target = nullptr;
  qbx_popFieldP(&target);
  a->array = target ? *target : Field{};
  qbx_popObjectPP(&a->slot);
  Dialog* d = detachAll(N_Dialog, mode);
  if (!d) {
    s_free(&a->name);
    clearSlot(a->slot);
  }
  return d;
}

// ---------------------------------------------------------------- waits

int runUntilTrigger(Dialog* d) {
  // Ends the action reported by the previous wait, so it must come before any new step.
  returnFromAction(d);
  if (d->kindFlags & DLG_IS_MENU) prepareMenu(d);
  d->trigger = 0;
  while (d->trigger == 0) {
    if (d->currState != DS_CLOSED) nextStateX(d);
    if (d->exitStatus != 0) return d->exitStatus;
    updateRowGlobals(d);
    if (d->trigger == 32767) break;
    if (d->currState == DS_ON_ACTION) {
      ActionPeer* a = d->currAction;
      BUILTINS_ASSERT(a != NULL);
      // An action chosen without a key takes the first of its own keys as the last key, so
      // qbx_lastkey still has a code to report. Menus are left out.
      if (!(d->kindFlags & DLG_IS_MENU) && dialog_lastKeyCode == 0 && a->keyCount > 0) dialog_lastKeyCode = a->keys[0];
      NAction* model = a->actionModel;
      int trigger = model ? model->trigger : 0;
      // Without a trigger of the program the built-in behaviour runs, and the loop goes on unless
      // that set d->trigger.
      if (trigger < 1) {
        runPredefinedAction(d, a);
      } else {
        d->trigger = trigger;
        // A cancel action that has its own trigger still marks the interrupt, both for the program
        // in qbx_intflag and in the dialog's flags.
        if (a->flags & PEER_CANCEL) {
          qbx_intflag = 1;
          d->flags |= DLG_INTERRUPTED;
        }
        if (model->flags & NACT_LIST_ACTION) beforeSpecialAction(d);
      }
    } else {
      d->trigger = getTrigger(d);
    }
    if (dialog_traceEnabled) traceDialogState(d);
  }
  return 0;
}

int rts_dialog_waitOld(int argc) {
  DIALOG_ARGC(argc, 1);
  MyObject** slot = nullptr;
  qbx_popObjectPP(&slot);
  Dialog* d = dialogIn(slot);
  if (!d) {
    rtsAccu = -1;
    return 0;
  }
  // An error raised by the wait below leaves the dialog in the variable. If the program carries on
  // and waits again, the kept exit status ends the statement here with -1.
  if (d->exitStatus != 0) {
    rtsAccu = -1;
    endStatement(slot, d);
    return 0;
  }
  int r = window_connect(0);
  if (r != 0) {
    raiseStatus(r);
    return 0;
  }
  r = runUntilTrigger(d);
  if (r != 0) {
    raiseStatus(r);
    return 0;
  }
  rtsAccu = d->trigger;
  // A positive number is a trigger for the program to run, and the dialog stays alive. Anything
  // else ends the statement and empties the variable.
  if (rtsAccu > 0) return 0;
  endStatement(slot, d);
  return 0;
}

int rts_dialog_wait(int argc) {
  DIALOG_ARGC(argc, 1);
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  if (!d || (d->flags & DLG_TERMINATED)) {
    rtsAccu = -1;
    return 0;
  }
  returnFromAction(d);
  // Cleared first, because a predefined action may set rtsAccu itself, and the loop tests that to
  // know when to stop.
  rtsAccu = 0;
  for (;;) {
    if (d->currState != DS_CLOSED) nextStateX(d);
    qbx_status = d->exitStatus;
    if (d->exitStatus != 0) {
      raiseStatus(d->exitStatus);
      return 0;
    }
    if (d->currState == DS_ON_ACTION && d->currAction) {
      NAction* model = d->currAction->actionModel;
      if (!model || model->trigger < 1) {
        runPredefinedAction(d, d->currAction);
        if (rtsAccu != 0) break;
        continue;
      }
      if (model->flags & NACT_LIST_ACTION) beforeSpecialAction(d);
    }
    rtsAccu = getTrigger(d);
    updateRowGlobals(d);
    if (dialog_traceEnabled) traceDialogState(d);
    // An interactive dialog returns to the program even without a trigger, so a result of 0 means
    // nothing to run yet and the program waits again.
    if (d->currState == DS_INTERACTIVE) break;
    if (rtsAccu != 0) break;
  }
  NGroup* g = static_cast<NGroup*>(triggerOwner(d));
  // The trigger belongs to a group added by an attached function, whose numbers start again at 1.
  // The block's own trigger 1 would be confused with it, so that function is called here with the
  // number still in rtsAccu, and the program then sees 0, or -1 if the dialog was ended meanwhile.
  if (rtsAccu > 0 && g && g->function && g->function != d->boundFunction) {
    auto* f = static_cast<QbxFunction*>(g->function);
    BUILTINS_ASSERT(qbxFunction_invoke(f, 0) == 0);
    rtsAccu = (d->flags & DLG_TERMINATED) ? -1 : 0;
  }
  return 0;
}

int rts_dialog_destroy(int argc) {
  DIALOG_ARGC(argc, 1);
  MyObject** slot = nullptr;
  qbx_popObjectPP(&slot);
  Dialog* d = dialogIn(slot);
  if (d) endStatement(slot, d);
  return 0;
}

// Marks the newest dialog so that the next sub-dialog added to it, through testAttach, is bound to
// the function then running. The -2 in rtsAccu cannot be mistaken for a trigger number or the -1
// of an ended dialog.
int rts_attachDialog(int argc) {
  DIALOG_ARGC(argc, 0);
  Dialog* d = firstDialog;
  BUILTINS_ASSERT((d = firstDialog) != NULL);
  d->attachFlags |= DLG_ATTACH_PENDING;
  rtsAccu = -2;
  return 0;
}

int rts_dialog_getDragDrop(int argc) {
  DIALOG_ARGC(argc, 0);
  BUILTINS_ASSERT(dialog_dragDrop != NULL);
  qbx_pushObj(dialog_dragDrop);
  return 1;
}

// ---------------------------------------------------------------- small built-ins

int qbx_lastkey(int argc) {
  DIALOG_ARGC(argc, 0);
  int code = dialog_lastKeyCode;
  // Without a key code, the first character of the typed text is decoded, which may take several
  // bytes: in a UTF-8 locale the two bytes of "é" give 233. An invalid or incomplete sequence
  // turns negative in the cast to int and fails the assertion.
  if (code == 0 && dialog_lastKeyText && dialog_lastKeyText->len > 0) {
    wchar_t wc = 0;
    int n = static_cast<int>(std::mbrtowc(&wc, dialog_lastKeyText->chars, dialog_lastKeyText->len, nullptr));
    BUILTINS_ASSERT(n > 0);
    code = static_cast<int>(wc);
  }
  qbx_pushShort(code);
  return 1;
}

int rts_dialog_infield(int argc) {
  DIALOG_ARGC(argc, 1);
  char* name = nullptr;
  qbx_popStrClipped(&name);
  // Resets the status, which is the one difference from qbx_dialog_infield.
  qbx_status = 0;
  qbx_pushInt(isInField(name ? name : ""));
  return 1;
}

int qbx_dialog_infield(int argc) {
  DIALOG_ARGC(argc, 1);
  char* name = nullptr;
  qbx_popStrClipped(&name);
  qbx_pushInt(isInField(name ? name : ""));
  return 1;
}

int arr_count(int argc) {
  DIALOG_ARGC(argc, 0);
  qbx_pushInt(dialog_arrCount);
  return 1;
}

int arr_curr(int argc) {
  DIALOG_ARGC(argc, 0);
  qbx_pushInt(dialog_arrCurr);
  return 1;
}

int scr_line(int argc) {
  DIALOG_ARGC(argc, 0);
  qbx_pushInt(dialog_scrLine);
  return 1;
}

int set_count(int argc) {
  DIALOG_ARGC(argc, 1);
  int n = 0;
  qbx_popInt(&n);
  dialog_arrCount = n;
  return 0;
}

// ---------------------------------------------------------------- parallel dialogs

int runParallelTrigger(Dialog* d) {
  if (dialog_traceEnabled) traceDialogState(d);
  if (d->currState == DS_ON_ACTION && d->currAction && d->currAction->actionModel &&
      (d->currAction->actionModel->flags & NACT_LIST_ACTION))
    beforeSpecialAction(d);
  rtsAccu = getTrigger(d);
  if (rtsAccu < 1) return 0;
  Window* previous = window_current;
  // The called function may end this dialog, and d is still read afterwards, so a reference is
  // held until the last line.
  myobj_retain(d);
  if (d->window) window_select(d->window);
  auto* f = static_cast<QbxFunction*>(actionHandler(d));
  BUILTINS_ASSERT(f != NULL);
  updateRowGlobals(d);
  // Cleared just before the call so that its value afterwards tells whether the function chose a
  // window itself; if so, the previous window is not restored.
  currentWindowIs_seen = 0;
  dialogsSuspended = 0;
  BUILTINS_ASSERT(qbxFunction_invoke(f, 0) == 0);
  if (dialogsSuspended) {
    dialogsSuspended = 0;
    // The function suspended the parallel dialogs, so the forms of those that are started,
    // uncovered and still open are brought back.
    for (Dialog* x = firstDialog; x; x = x->next)
      if ((x->attachFlags & DLG_STARTED) && !x->coveringDialog && !(x->flags & DLG_TERMINATED) &&
          x->currState != DS_CLOSED && x->window)
        window_reactivateForm(x->window, x->form);
  }
  if (!(d->flags & DLG_TERMINATED)) returnFromAction(d);
  // The function may have changed data that other dialogs show, so those still open and without an
  // error are reloaded; d itself was handled by returnFromAction.
  for (Dialog* x = firstDialog; x; x = x->next)
    if (x != d && (x->attachFlags & DLG_STARTED) && !x->coveringDialog && !(x->flags & DLG_TERMINATED) &&
        x->currState != DS_CLOSED && x->exitStatus == 0)
      reloadDialog(x);
  if (!currentWindowIs_seen && previous) window_select(previous);
  myobj_release(d);
  return 1;
}

static void activate(Dialog* d) {
  if (d->window) window_reactivateForm(d->window, d->form);
  setDialogActive(d, 1);
}

// Returns 1 as soon as a trigger function has run, 2 when at least one dialog is waiting for
// input, and 0 when there is nothing to wait for.
int stepParallelDialogs(void) {
  int result = 0;
  for (Dialog* d = firstDialog; d;) {
    // The successor is read early because d may be closed before the loop moves on.
    Dialog* next = d->next;
    if (!(d->attachFlags & DLG_STARTED) || d->coveringDialog || (d->flags & DLG_TERMINATED)) {
      d = next;
      continue;
    }
    while (!(d->flags & DLG_TERMINATED) && d->currState != DS_CLOSED) {
      // The dialog waits for the user unless an accept is pending, which has to be worked through
      // first.
      if (d->currState == DS_INTERACTIVE && d->zz_event != ZZ_ACCEPT) {
        activate(d);
        result = 2;
        break;
      }
      nextState(d);
      if (d->currState == DS_CLOSED) {
        closeDialog(d, 0);
        break;
      }
      // Goes back to the test at the top of the loop, which either activates the dialog or keeps
      // stepping for a pending accept.
      if (d->currState == DS_INTERACTIVE) continue;
      // Program code has run and may have opened or closed dialogs, so the saved next could be
      // stale; the walk stops and the following call starts again from firstDialog.
      if (runParallelTrigger(d)) return 1;
    }
    d = next;
  }
  return result;
}

}  // extern "C"
