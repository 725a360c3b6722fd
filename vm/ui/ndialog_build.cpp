// The built-ins a DIALOG block is compiled into: create the dialog, add its
// sub-dialogs, triggers, actions and settings one call at a time, and close
// it; the attach check of sub-dialog functions; the small ui.Dialog methods
// that read the sort state and the row mappings of an array.
//
// Every trigger of a DIALOG block takes the next number of the dialog's
// triggerCount; inside a function attached with SUBDIALOG the count starts
// again at 1 and is given back when additions outside that function resume.
#include <strings.h>

#include <cstring>
#include <string>

#include "Edit.h"
#include "GuiLayer.h"
#include "aui.h"
#include "myLog.h"
#include "myPCode.h"
#include "myStack.h"
#include "ndialog_engine.h"
#include "qbxlib.h"
#include "uiClasses.h"
#include "ui_internal.h"
#include "vm_exception.h"
#include "vm_interp.h"

// Lets a compiled DIALOG block build its dialog step by step and lets programs query array sorting
// and row order. The rts_dialog_ entry points pop their arguments last one first, fetch the dialog
// through popBlockDialog and hand the work to the engine or to a dialog_block helper. Adding a
// sub-dialog goes through testAttach first, because that call decides which trigger count and
// which bound function apply to what follows. Triggers and actions then draw their numbers from
// d->triggerCount, and array triggers land on the head of d->arrays, so a sub-dialog has to be
// added before its own triggers.
#define BUILD_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_build", __LINE__, "%s", #cond))
#define BUILD_CHECK_ARGC(argc, n) \
  ((argc) == (n) ? (void)0 : msgInternalError("ndialog_build", __LINE__, "%s", "argc==" #n))

namespace {

// The trigger count of the dialog while an attached function adds its own.
int32_t g_savedTriggerCount = 0;

// Sets qbx_status as well as raising, so the program can read the code after the exception.
void raise(int r) {
  qbx_status = r;
  vm_exception(VM_EXC_ERROR, r);
}

// The detail goes in before the exception, so that it is in place when the error is handled; a
// null detail clears it.
void raiseWith(int r, const char* detail) {
  qbx_setErrMsg(detail ? detail : "");
  raise(r);
}

// Both a missing string and one flagged as null come back empty. The characters are copied by
// length, so the result no longer depends on the popped value.
std::string popText() {
  MyString* s = nullptr;
  qbx_popMyStringP(&s);
  if (!s || (s->flags & MYSTR_QBXNULL)) return std::string();
  return std::string(s->chars, static_cast<size_t>(s->len));
}

int popInteger() {
  int v = 0;
  qbx_popInt(&v);
  return v;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool terminated(Dialog* d) { return (d->flags & DLG_TERMINATED) != 0; }

// The dialog argument of a DIALOG block built-in: null or terminated gives
// -8100 and no dialog.
Dialog* popBlockDialog() {
  // The error is already raised when this returns null, so callers just return 0 with nothing
  // pushed.
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  if (!d || terminated(d)) {
    raise(-8100);
    return nullptr;
  }
  return d;
}

// The object of a ui.Dialog method: null gives -8083, terminated -8100.
Dialog* methodDialog(Dialog* d) {
  if (!d) {
    vm_exception(VM_EXC_ERROR, -8083);
    return nullptr;
  }
  if (terminated(d)) {
    raise(-8100);
    return nullptr;
  }
  // Success clears the status left by an earlier call; popBlockDialog does not do this, so block
  // built-ins that need a clean status reset it themselves.
  qbx_status = 0;
  return d;
}

// The head of d->arrays counts as the array being built. An array trigger that arrives before any
// array was added is an internal error, not a program error.
NArray* currentArray(Dialog* d) {
  NArray* na = d->arrays;
  BUILD_ASSERT(na != NULL);
  return na;
}

// The array of a screen record, ignoring case; -1108 naming it when none.
NArray* arrayNamed(Dialog* d, const std::string& name) {
  // Trailing blanks are dropped before comparing, so "sr_items  " finds an array named "SR_ITEMS".
  // Arrays without a name are skipped.
  std::string want = rtrim(name);
  for (NArray* na = d->arrays; na; na = na->next)
    if (na->name && strcasecmp(na->name->chars, want.c_str()) == 0) return na;
  raiseWith(-1108, want.c_str());
  return nullptr;
}

struct NamedSlot {
  const char* name;
  int slot;
};

// Triggers that need nothing more than their number stored in NArray::triggers.
// ON_SELECTION_CHANGE and ON_FILL_BUFFER are handled apart in dialog_blockTrigger because they do
// further work on the array.
const NamedSlot kArrayTriggers[] = {
    {"BEFORE_DELETE", NA_BEFORE_DELETE}, {"AFTER_DELETE", NA_AFTER_DELETE},
    {"BEFORE_INSERT", NA_BEFORE_INSERT}, {"AFTER_INSERT", NA_AFTER_INSERT},
    {"BEFORE_ROW", NA_BEFORE_ROW},       {"AFTER_ROW", NA_AFTER_ROW},
    {"ON_ROW_CHANGE", NA_ON_ROW_CHANGE}, {"ON_SORT", NA_ON_SORT},
    {"ON_DRAG_START", NA_ON_DRAG_START}, {"ON_DRAG_FINISHED", NA_ON_DRAG_FINISHED},
    {"ON_DRAG_ENTER", NA_ON_DRAG_ENTER}, {"ON_DROP", NA_ON_DROP},
    {"ON_DRAG_OVER", NA_ON_DRAG_OVER},   {"ON_EXPAND", NA_ON_EXPAND},
    {"ON_COLLAPSE", NA_ON_COLLAPSE},
};

// A row action needs two values: the kind of predefined action and the slot it fills. Both are
// passed on to dialog_addRowAction.
struct RowActionName {
  const char* name;
  int kind;
  int slot;
};

const RowActionName kRowActions[] = {
    {"ON_INSERT", PA_INSERT, RA_INSERT},
    {"ON_APPEND", PA_APPEND, RA_APPEND},
    {"ON_UPDATE", PA_UPDATE, RA_UPDATE},
    {"ON_DELETE", PA_DELETE, RA_DELETE},
};

// A blank name finds nothing, so the setters for help, comment and accelerator quietly do nothing
// for it.
ActionPeer* namedPeer(Dialog* d, const std::string& name) {
  std::string n = rtrim(name);
  return n.empty() ? nullptr : peerByName(d->actionPeers, n.c_str());
}

}  // namespace

extern "C" {

// Must run before a sub-dialog is added. It returns 0, or -8108 when the current function is
// already attached; the caller raises the error. Example: with 3 triggers in the block, an
// attached function numbers its own 1 and 2; the next sub-dialog added outside it restores 3, so
// the trigger after that gets 4.
int testAttach(Dialog* d) {
  if (d->attachFlags & DLG_ATTACH_PENDING) {
    // The count is saved just when no function is bound yet. With two attached functions in a row,
    // the count still in d belongs to the first function, and saving it would lose the block's own
    // count.
    if (!d->boundFunction) g_savedTriggerCount = d->triggerCount;
    // The pending mark serves one addition; rts_attachDialog sets it again for the next attached
    // function.
    d->attachFlags &= static_cast<uint8_t>(~DLG_ATTACH_PENDING);
    d->triggerCount = 0;
    // The function now running is the one being attached, and it must be flagged as a dialog
    // function.
    QbxFunction* f = vm_currentFunction();
    if (!f || !f->functionI || !(f->functionI->flags & QBX_FUNCI_DIALOG))
      msgInternalError("ndialog_build", __LINE__, "%s", "f->functionI->isDialog");
    // One function may own groups just once among d and the dialogs that follow it in the list. A
    // match closes d unless it is already terminated, and the function's name becomes the error
    // detail.
    for (Dialog* o = d; o; o = o->next)
      for (NGroup* g = o->groups; g; g = g->next)
        if (g->function == f) {
          if (!terminated(d)) closeDialog(d, 1);
          qbx_setErrMsg(f->name);
          return -8108;
        }
    d->boundFunction = f;
    return 0;
  }
  // No attach is pending, so this addition belongs to the block itself: the binding ends and the
  // saved count comes back.
  if (d->boundFunction) {
    d->boundFunction = nullptr;
    d->triggerCount = g_savedTriggerCount;
  }
  return 0;
}

// Leaves exactly one result on the stack in both cases: the new dialog, or null when detachAll
// gives none.
int rts_dialog_create(int argc) {
  BUILD_CHECK_ARGC(argc, 0);
  Dialog* d = detachAll(N_Dialog, 1);
  if (!d) {
    qbx_pushNull();
    return 1;
  }
  d->kindFlags |= DLG_IS_MD;
  d->exitStatus = 0;
  qbx_pushObj(d);
  myobj_release(d);  // the stack holds it now: the creation's reference would never go
  return 1;
}

// INPUT and CONSTRUCT sub-dialogs share their binding; CONSTRUCT then ties
// the new sub-dialog's result to the query variable.
static int addFieldsBlock(int argc, int query) {
  // CONSTRUCT has one argument more, the query variable, which lies between the field lists and
  // the dialog.
  BUILD_CHECK_ARGC(argc, query ? 4 : 3);
  // The stack top has to be noted before the first pop, since KeepPopped is given the old top for
  // the duration of addFields.
  MyStackCell* before = mystack_top;
  fieldlist formFields, targets;
  qbx_popArgList(&formFields);
  qbx_popArgList(&targets);
  Field result{};
  if (query) {
    Field* q = nullptr;
    qbx_popFieldP(&q);
    result = *q;
  }
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  qbx_status = 0;
  int r = testAttach(d);
  if (r == 0) {
    // The inner scope ends the KeepPopped guard as soon as the fields are added, before any error
    // is raised.
    uihelp::KeepPopped keep(before);
    r = addFields(d, &targets, &formFields, query, nullptr);
  }
  // The head of d->groups is taken as the sub-dialog just added, so this must follow a successful
  // addFields directly.
  if (r == 0 && query && d->groups) d->groups->queryVariable = result;
  if (r != 0) raise(r);
  return 0;
}

int rts_dialog_addInput(int argc) { return addFieldsBlock(argc, 0); }

int rts_dialog_addQuery(int argc) { return addFieldsBlock(argc, 1); }

// Works like addFieldsBlock for arrays; input tells INPUT ARRAY (1) from DISPLAY ARRAY (0). The
// predefined row actions come last, since they need the array that addArray has put at the head of
// d->arrays.
static int addArrayBlock(int argc, int input) {
  BUILD_CHECK_ARGC(argc, 3);
  MyStackCell* before = mystack_top;
  Field* variable = nullptr;
  qbx_popFieldP(&variable);
  std::string screenRecord = popText();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  qbx_status = 0;
  int r = testAttach(d);
  if (r == 0) {
    uihelp::KeepPopped keep(before);
    r = addArray(d, mystr_getUnique(screenRecord.c_str()), variable, input);
  }
  if (r == 0) addArrayActions(d, d->arrays);
  if (r != 0) raise(r);
  return 0;
}

int rts_dialog_addDisplayArray(int argc) { return addArrayBlock(argc, 0); }

int rts_dialog_addInputArray(int argc) { return addArrayBlock(argc, 1); }

int rts_dialog_addMenu(int argc) {
  BUILD_CHECK_ARGC(argc, 1);
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  // A MENU is meant for dialogs with DLG_STARTED set; for others -8350 is reported.
  if (!(d->attachFlags & DLG_STARTED)) msgError1(-8350, "sub-dialog kind of MENU");
  int r = testAttach(d);
  if (r != 0) {
    raise(r);
    return 0;
  }
  d->kindFlags |= DLG_HAS_MENU;
  return 0;
}

// Takes the next number and stores it where the named trigger belongs. Names are matched exactly,
// in upper case with underscores. Returns 0 or an error code that the caller raises; the number is
// used up even when an error comes back.
int dialog_blockTrigger(Dialog* d, const char* trigger, const char* fields) {
  int n = ++d->triggerCount;
  qbx_status = 0;
  std::string t = trigger ? trigger : "";
  const char* formField = fields ? fields : "";
  int r = 0;
  if (t == "BEFORE_FIELD") {
    r = setBeforeFieldTrigger(d, formField, n);
  } else if (t == "AFTER_FIELD") {
    r = setAfterFieldTrigger(d, formField, n);
  } else if (t == "ON_CHANGE") {
    r = setOnChangeTrigger(d, formField, n);
  } else if (t == "ON_KEY") {
    addKeyActions(d, formField, n);
  } else if (t == "ON_SELECTION_CHANGE") {
    NArray* na = currentArray(d);
    na->triggers[NA_ON_SELECTION_CHANGE] = n;
    r = setMultiRowSelection(na, 1);
  } else if (t == "ON_FILL_BUFFER") {
    NArray* na = currentArray(d);
    // A tree array cannot have a fill buffer trigger, so it gives -8098 and nothing is stored.
    if (na->tree)
      r = -8098;
    else
      dialog_setFillBufferTrigger(na, n);
  } else if (t == "BEFORE_DIALOG" || t == "BEFORE_MENU") {
    d->beforeDialogTrigger = n;
  } else if (t == "AFTER_DIALOG") {
    d->afterDialogTrigger = n;
  } else if (t == "BEFORE_INPUT" || t == "AFTER_INPUT") {
    // The number goes to the newest group, so these two triggers must follow the sub-dialog they
    // belong to.
    NGroup* g = d->groups;
    BUILD_ASSERT(g != NULL);
    (t == "BEFORE_INPUT" ? g->beforeTrigger : g->afterTrigger) = n;
  } else {
    bool done = false;
    for (const NamedSlot& s : kArrayTriggers)
      if (t == s.name) {
        currentArray(d)->triggers[s.slot] = n;
        done = true;
      }
    for (const RowActionName& a : kRowActions)
      if (t == a.name) {
        dialog_addRowAction(d, currentArray(d), a.kind, a.slot, n);
        done = true;
      }
    // The compiler supplies the trigger names, so an unknown one is an internal error rather than
    // one to raise to the program.
    if (!done) msgInternalError("ndialog_build", __LINE__, "unknown trigger '%s'", t.c_str());
  }
  return r;
}

int rts_dialog_addTrigger(int argc) {
  BUILD_CHECK_ARGC(argc, 3);
  std::string formField = popText();
  std::string trigger = popText();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  int r = dialog_blockTrigger(d, trigger.c_str(), formField.c_str());
  if (r != 0) raise(r);
  return 0;
}

// A null field means a plain action; a field that is not null, even an empty one, means an action
// tied to a field, which leaves the close action alone.
int dialog_blockAction(Dialog* d, const char* name, const char* field) {
  int n = ++d->triggerCount;
  std::string action = rtrim(name ? name : "");
  if (field) return addActionTrigger(d, action.c_str(), n, rtrim(field).c_str());
  int r = addActionTrigger(d, action.c_str(), n, nullptr);
  // The window's close button answers a block's ON ACTION cancel unless the
  // block has its own close.
  if (r == 0 && action == "cancel") {
    // A close peer may exist without an action model, meaning no trigger is tied to it yet, so
    // both are tested. Cancel and close share n: if cancel is the block's trigger 5, closing the
    // window also yields 5.
    ActionPeer* close = peerByName(d->actionPeers, "close");
    if (!close || !close->actionModel) r = addActionTrigger(d, "close", n, nullptr);
  }
  return r;
}

int rts_dialog_addAction(int argc) {
  BUILD_CHECK_ARGC(argc, 2);
  std::string name = popText();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  int r = dialog_blockAction(d, name.c_str(), nullptr);
  if (r != 0) raise(r);
  return 0;
}

int rts_dialog_addActionInfield(int argc) {
  BUILD_CHECK_ARGC(argc, 3);
  std::string field = popText();
  std::string name = popText();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  int r = dialog_blockAction(d, name.c_str(), field.c_str());
  if (r != 0) raise(r);
  return 0;
}

int rts_dialog_addMenuCommand(int argc) {
  BUILD_CHECK_ARGC(argc, 2);
  std::string text = popText();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  newMenuCommandAction(d, text.c_str(), ++d->triggerCount);
  return 0;
}

// Idle and timer actions draw from the same count as the other triggers, so their place in the
// block decides their number.
void dialog_blockIdle(Dialog* d, int seconds, int timer) {
  int n = ++d->triggerCount;
  if (timer)
    newTimerAction(d, n, seconds);
  else
    newIdleAction(d, n, seconds);
}

static int addIdleBlock(int argc, bool timer) {
  BUILD_CHECK_ARGC(argc, 2);
  int seconds = popInteger();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  dialog_blockIdle(d, seconds, timer);
  return 0;
}

int rts_dialog_addOnIdle(int argc) { return addIdleBlock(argc, false); }

int rts_dialog_addOnTimer(int argc) { return addIdleBlock(argc, true); }

// An unknown action name changes nothing, not even the help action. Otherwise the predefined help
// action is added along with the first help number, and DLG_HELP_ADDED keeps later calls from
// adding it again.
int rts_dialog_setActionHelp(int argc) {
  BUILD_CHECK_ARGC(argc, 3);
  int help = popInteger();
  std::string name = popText();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  ActionPeer* p = namedPeer(d, name);
  if (!p) return 0;
  if (p->guiNode) mydom_setAttrI(p->guiNode, A_helpNum, help);
  if (!(d->activeFlags & DLG_HELP_ADDED)) {
    newPredefinedAction(d, PA_HELP);
    d->activeFlags |= DLG_HELP_ADDED;
  }
  return 0;
}

int rts_dialog_setActionComment(int argc) {
  BUILD_CHECK_ARGC(argc, 3);
  std::string comment = popText();
  std::string name = popText();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  ActionPeer* p = namedPeer(d, name);
  if (p && p->guiNode) mydom_setAttrS(p->guiNode, A_comment, comment.c_str());
  return 0;
}

int rts_dialog_setActionAccelerator(int argc) {
  BUILD_CHECK_ARGC(argc, 3);
  std::string keys = popText();
  std::string name = popText();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  if (ActionPeer* p = namedPeer(d, name)) addHotKeys(p, keys.c_str());
  return 0;
}

int rts_dialog_setAttribute(int argc) {
  BUILD_CHECK_ARGC(argc, 3);
  std::string value = popText();
  std::string attr = popText();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  setDialogAttribute(d, rtrim(attr).c_str(), value.c_str());
  return 0;
}

// Only FORM is recognised: any other mode leaves the order as it is.
void dialog_blockFieldOrder(Dialog* d, const char* mode) {
  if (rtrim(mode ? mode : "") == "FORM") d->fieldOrder = DLG_ORDER_FORM;
}

int rts_dialog_setFieldOrder(int argc) {
  BUILD_CHECK_ARGC(argc, 2);
  std::string mode = popText();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  dialog_blockFieldOrder(d, mode.c_str());
  return 0;
}

int rts_dialog_setUnbuffered(int argc) {
  BUILD_CHECK_ARGC(argc, 2);
  int mode = popInteger();
  Dialog* d = popBlockDialog();
  if (!d) return 0;
  // Sets or clears the one bit and leaves the other options untouched; any mode but 0 counts as
  // on.
  d->options = static_cast<uint8_t>(mode != 0 ? (d->options | DLG_UNBUFFERED) : (d->options & ~DLG_UNBUFFERED));
  return 0;
}

// Unlike the other block built-ins it accepts a null or already terminated dialog silently, so
// closing twice does no harm.
int rts_dialog_close(int argc) {
  BUILD_CHECK_ARGC(argc, 1);
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  if (d && !terminated(d)) closeDialog(d, 0);
  return 0;
}

// ---------------------------------------------------------------- ui.Dialog methods

int Dialog_setDialogAttribute(int argc) {
  BUILD_CHECK_ARGC(argc, 3);
  std::string value = popText();
  std::string attr = popText();
  Dialog* self = nullptr;
  qbx_popDialogP(&self);
  Dialog* d = methodDialog(self);
  if (!d) return 0;
  // Attributes may be changed just while the dialog is still in DS_INIT; after that the call
  // raises -8116.
  if (d->currState != DS_INIT) {
    raiseWith(-8116, "");
    return 0;
  }
  setDialogAttribute(d, rtrim(attr).c_str(), value.c_str());
  return 0;
}

// Takes no dialog object: it changes the global dialog_unbuffered, stored as 0 or 1.
int Dialog_C_setDefaultUnbuffered(int argc) {
  BUILD_CHECK_ARGC(argc, 1);
  char on = 0;
  qbx_popBoolean(&on);
  dialog_unbuffered = on ? 1 : 0;
  return 0;
}

NArray* dialog_arrayNamed(Dialog* d, const char* name) { return arrayNamed(d, name ? name : ""); }

// An array without a table, or a table without a sort type, counts as not reversed.
int dialog_sortReverse(NArray* na) {
  MyString* type = na->table ? mydom_getAttr(na->table, A_sortType) : nullptr;
  return type && std::strcmp(type->chars, "desc") == 0;
}

// Gives the column name of the sorted column, or null when there is no table, no sort column or no
// such column.
MyString* dialog_sortKey(NArray* na) {
  if (!na->table) return nullptr;
  int column = mydom_getAttrIDef(na->table, A_sortColumn, -1);
  if (column < 0) return nullptr;
  // sortColumn counts from 0 over the TableColumn children alone; i grows just on those. With
  // sortColumn 1 and the children other, column, column, the third child is the match.
  int i = 0;
  for (DomNode* c = na->table->firstChild; c; c = c->next)
    if (c->tagName == N_TableColumn && i++ == column) return mydom_getAttr(c, A_colName);
  return nullptr;
}

// The program counts rows from 1 and the engine from 0. Row 3 is looked up as 2; an answer of 0
// becomes 1, and a negative answer, no visual position, becomes 0.
int dialog_arrayToVisual(NArray* na, int arrayIndex) {
  int v = visualIndexOf(na, arrayIndex - 1);
  return v >= 0 ? v + 1 : 0;
}

// Converts like dialog_arrayToVisual, but a row that cannot be mapped gives back the visual index
// it was asked for instead of 0.
int dialog_visualToArray(NArray* na, int visualIndex) {
  int p = programIndexOf(na, visualIndex - 1);
  return p >= 0 ? p + 1 : visualIndex;
}

// Pops the dialog object and the screen-array name of a method: a NULL
// dialog raises -8083, pushes the NULL result and gives false; otherwise the
// named array of the dialog, or none.
static bool popDialogArray(NArray** na) {
  // On false the result is already on the stack, so the caller must return 1 without pushing, and
  // *na is not set. On true *na may still be null, after a raised -8100 or -1108, and the caller
  // pushes its own fallback.
  std::string name = popText();
  Dialog* self = nullptr;
  qbx_popDialogP(&self);
  if (!self) {
    vm_exception(VM_EXC_ERROR, -8083);
    qbx_pushNull();
    return false;
  }
  Dialog* d = methodDialog(self);
  *na = d ? arrayNamed(d, name) : nullptr;
  return true;
}

int Dialog_isSortReverse(int argc) {
  BUILD_CHECK_ARGC(argc, 2);
  NArray* na;
  if (popDialogArray(&na)) qbx_pushInt(na ? dialog_sortReverse(na) : 0);
  return 1;
}

int Dialog_getSortKey(int argc) {
  BUILD_CHECK_ARGC(argc, 2);
  NArray* na;
  if (!popDialogArray(&na)) return 1;
  MyString* key = na ? dialog_sortKey(na) : nullptr;
  if (key)
    qbx_pushMyStringP(key);
  else
    qbx_pushNull();
  return 1;
}

// Both mappings are 1-based for the program; a dialog or array that cannot
// answer gives the index back.
static int mapIndex(int argc, bool toVisual) {
  // The index was pushed last, so it is popped before popDialogArray takes the array name and the
  // dialog.
  BUILD_CHECK_ARGC(argc, 3);
  int index = popInteger();
  NArray* na;
  if (!popDialogArray(&na)) return 1;
  int result = index;
  if (na) result = toVisual ? dialog_arrayToVisual(na, index) : dialog_visualToArray(na, index);
  qbx_pushInt(result);
  return 1;
}

Dialog* dialog_methodDialog(Dialog* self) { return methodDialog(self); }

int Dialog_arrayToVisualIndex(int argc) { return mapIndex(argc, true); }

int Dialog_visualToArrayIndex(int argc) { return mapIndex(argc, false); }

}  // extern "C"
