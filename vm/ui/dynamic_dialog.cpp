// Dynamic dialogs (ndialog family): the ui.Dialog class methods that build a
// dialog at run time from field descriptions (name and type as data), the
// methods that add sub-dialogs and triggers to it, read and write its field
// values, and run it event by event: nextEvent returns the name of the next
// event ("BEFORE FIELD qty", "ON ACTION go", ...) instead of a trigger number.
//
// Every trigger a dynamic dialog registers has the number 4711 (ON ACTION:
// 1): the number only tells the state machine that a trigger exists.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "aui.h"
#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myLog.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "qbxlib.h"
#include "uiClasses.h"
#include "ui_internal.h"
#include "vm_exception.h"

#define DYNAMIC_ARGC(argc, n) \
  ((argc) == (n) ? (void)0 : msgInternalError("ndialog_dynamic", __LINE__, "%s", "argc==" #n))

namespace {

constexpr int kTrigger = 4711;
constexpr int kActionTrigger = 1;

void raise(int status, const char* detail) {
  qbx_setErrMsg(detail ? detail : "");
  qbx_status = status;
  vm_exception(VM_EXC_ERROR, status);
}

bool isDynamic(Dialog* d) { return (d->kindFlags & DLG_IS_DYNAMIC) != 0; }
bool isMultiple(Dialog* d) { return (d->kindFlags & DLG_IS_MD) != 0; }

// The object of a method reserved to dynamic dialogs: NULL raises -8083, any
// other dialog -8116; both give none. No terminated test.
Dialog* dynamicSelf(Dialog* self) {
  if (!self) {
    vm_exception(VM_EXC_ERROR, -8083);
    return nullptr;
  }
  if (!isDynamic(self)) {
    raise(-8116, "");
    return nullptr;
  }
  return self;
}

void pushText(const std::string& text) { qbx_pushQuote(text.c_str(), static_cast<int>(text.size())); }

// The object of a text-returning method reserved to dynamic dialogs, popped;
// without one the result is pushed already: "" for another dialog, NULL for
// a NULL object.
Dialog* popTextSelf() {
  Dialog* self = nullptr;
  qbx_popDialogP(&self);
  Dialog* d = dynamicSelf(self);
  if (!d) {
    if (self)
      pushText("");
    else
      qbx_pushNull();
  }
  return d;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// ---------------------------------------------------------------- building

Dialog* createDialog(bool multiple) {
  Dialog* d = detachAll(N_Dialog, 1);
  if (!d) return nullptr;
  d->afterDialogTrigger = kTrigger;
  d->kindFlags |= DLG_IS_DYNAMIC;
  if (multiple) d->kindFlags |= DLG_IS_MD;
  return d;
}

// An INPUT or CONSTRUCT sub-dialog over the described fields.
void addFieldsGroup(Dialog* d, Field* fields, bool construct, const std::string* name) {
  NGroup* g = newGroup(d);
  g->groupFlags |= GROUP_WITHOUT_DEFAULTS;
  g->kind = construct ? DLG_KIND_CONSTRUCT : DLG_KIND_INPUT;
  if (name) s_ass(&g->name, mystr_create(name->c_str()));
  d->options |= DLG_UNBUFFERED;
  createDynamicFields(d, fields, construct ? 1 : 0);
}

bool isDescriptionList(Field* f) {
  return f && f->type && (f->type->ftType == T_Array || f->type->ftType == T_DArray) && qbxArray_getLength(f) > 0;
}

// An array sub-dialog over a new program array of records built from the
// descriptions, on the screen record; the new array or none.
NArray* addArrayGroup(Dialog* d, Field* fields, const std::string& screenRecord, bool input) {
  bool listOk = isDescriptionList(fields);
  Field* rows = arrayFrom(fields);
  if (!rows) {
    if (listOk)
      raise(-8112, "");  // arrayFrom raised it already for a bad list
    else
      qbx_status = -8112;
    return nullptr;
  }
  std::string record = screenRecord;
  while (!record.empty() && record.back() == ' ') record.pop_back();
  int r = addArray(d, mystr_getUnique((record + ".*").c_str()), rows, input ? 1 : 0);
  if (r != 0) {
    arrayFrom_free(rows);
    qbx_status = r;
    vm_exception(VM_EXC_ERROR, r);
    return nullptr;
  }
  NArray* na = d->arrays;
  na->arrCount = 0;
  addArrayActions(d, na);
  na->dynamicArray = rows;
  if (na->group) na->group->kind = input ? DLG_KIND_INPUT : DLG_KIND_DISPLAY;
  if (input) d->options |= DLG_UNBUFFERED;
  return na;
}

// Pops the arguments of a creating or adding method: the description list
// (and the screen record or name when asked), then the dialog for an adding
// method.
struct Popped {
  MyStackCell* before = nullptr;
  Field* fields = nullptr;
  std::string text;
  Dialog* self = nullptr;
};

Popped popArgs(bool withText, bool withSelf) {
  Popped p;
  p.before = mystack_top;
  if (withText) p.text = uihelp::clipped(uihelp::popString());
  qbx_popFieldP(&p.fields);
  if (withSelf) qbx_popDialogP(&p.self);
  return p;
}

// A creating class method's result: the dialog, or NULL when it could not
// be created. The reference of its creation goes to the stack.
void pushDialog(Dialog* d) {
  if (!d) {
    qbx_pushNull();
    return;
  }
  qbx_pushObj(d);
  myobj_release(d);
}

int createFields(int argc, bool construct) {
  DYNAMIC_ARGC(argc, 1);
  Popped p = popArgs(false, false);
  Dialog* d;
  {
    uihelp::KeepPopped keep(p.before);
    d = createDialog(false);
    if (d) {
      d->kind = construct ? DLG_KIND_CONSTRUCT : DLG_KIND_INPUT;
      addFieldsGroup(d, p.fields, construct, nullptr);
    }
  }
  pushDialog(d);
  return 1;
}

int createArray(int argc, bool input) {
  DYNAMIC_ARGC(argc, 2);
  Popped p = popArgs(true, false);
  Dialog* d;
  {
    uihelp::KeepPopped keep(p.before);
    d = createDialog(false);
    if (d) {
      d->kind = input ? DLG_KIND_INPUT : DLG_KIND_DISPLAY;
      if (!input) d->kindFlags |= DLG_IS_DISPLAY_ARRAY;
      if (NArray* na = addArrayGroup(d, p.fields, p.text, input)) d->currArray = na;
    }
  }
  pushDialog(d);
  return 1;
}

// The adding methods: a multiple dialog only (-8116 otherwise).
Dialog* multipleSelf(Dialog* self) {
  Dialog* d = dialog_methodDialog(self);
  if (!d) return nullptr;
  if (!isMultiple(d)) {
    raise(-8116, "");
    return nullptr;
  }
  return d;
}

int addFields(int argc, bool construct) {
  DYNAMIC_ARGC(argc, 3);
  Popped p = popArgs(true, true);
  uihelp::KeepPopped keep(p.before);
  if (Dialog* d = multipleSelf(p.self)) addFieldsGroup(d, p.fields, construct, &p.text);
  return 0;
}

int addArrayTo(int argc, bool input) {
  DYNAMIC_ARGC(argc, 3);
  Popped p = popArgs(true, true);
  uihelp::KeepPopped keep(p.before);
  if (Dialog* d = multipleSelf(p.self)) addArrayGroup(d, p.fields, p.text, input);
  return 0;
}

// ---------------------------------------------------------------- triggers

// The dialog's first array when this dialog bound it (a dynamic array).
NArray* boundArray(Dialog* d) {
  NArray* na = d->arrays;
  return na && na->dynamicArray ? na : nullptr;
}

struct RowAction {
  const char* text;
  int kind;
  int slot;
};

const RowAction kRowActions[] = {
    {"ON INSERT", PA_INSERT, RA_INSERT},
    {"ON APPEND", PA_APPEND, RA_APPEND},
    {"ON DELETE", PA_DELETE, RA_DELETE},
    {"ON UPDATE", PA_UPDATE, RA_UPDATE},
};

// 0, or the error to raise (its text set).
int addTrigger(Dialog* d, const std::string& trigger) {
  std::string t = trigger;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  std::string key = upper(t);
  NArray* bound = boundArray(d);
  bool displayArray = bound && (bound->flags & NARR_READONLY);
  for (const RowAction& a : kRowActions) {
    if (key != a.text) continue;
    if (!displayArray) return -8112;
    dialog_addRowAction(d, bound, a.kind, a.slot, kTrigger);
    return 0;
  }
  if (key == "ON FILL BUFFER") {
    if (!displayArray) return -8112;
    dialog_setFillBufferTrigger(bound, kTrigger);
    return 0;
  }
  if (key == "ON SORT") {
    if (!bound) return -8112;
    bound->triggers[NA_ON_SORT] = kTrigger;
    return 0;
  }
  if (key.rfind("ON ACTION ", 0) == 0) {
    std::string name = t.substr(10);
    size_t b = name.find_first_not_of(' ');
    name = b == std::string::npos ? std::string() : name.substr(b);
    if (name.empty()) return -8112;
    int r = addActionTrigger(d, name.c_str(), kActionTrigger, nullptr);
    if (r != 0) return r;
    if (NAction* a = actionByName(d, name.c_str())) a->flags |= NACT_ADDED_TRIGGER;
    return 0;
  }
  bool idle = key.rfind("ON IDLE ", 0) == 0;
  bool timer = key.rfind("ON TIMER ", 0) == 0;
  if (idle || timer) {
    if (isMultiple(d) && d->groups) return -8112;
    int seconds = dialog_readDecimal(t.c_str() + (idle ? 8 : 9));
    if (seconds <= 0) return -8112;
    NAction* a = idle ? newIdleAction(d, kTrigger, seconds) : newTimerAction(d, kTrigger, seconds);
    if (a) a->flags |= NACT_ADDED_TRIGGER;
    return 0;
  }
  return -8112;
}

// ---------------------------------------------------------------- field values

// The row of an array field's value: the current row when the array has it
// (and, paged, in its buffer); -1 otherwise.
int availableRow(NArray* na) {
  int row = na->currRow;
  if (row < 0 || row >= na->arrCount) return -1;
  if (na->flags & NARR_FILL_BUFFER) {
    int d = row - na->arrOffs;
    if (d < 0 || d >= na->bufferSize) return -1;
  }
  return row;
}

// The field's variable; none for an array field without an available row.
Field* variableOf(FieldEdit* e) {
  auto* na = static_cast<NArray*>(e->array);
  if (na) {
    int row = availableRow(na);
    if (row < 0) return nullptr;
    bindRow(na, row);
  }
  return e->target.type ? &e->target : nullptr;
}

bool isQuery(FieldEdit* e) { return (e->flags2 & EDIT_F2_QUERY) != 0; }

std::string typedText(FieldEdit* e) {
  if (e->buffer && e->buffer->str) return std::string(e->buffer->str, static_cast<size_t>(e->buffer->len));
  return std::string();
}

// Pops the field name, then the object, of a field-value getter: the field
// of that name (none without the dialog or such a field); the name and the
// dialog in *name and *dialog.
FieldEdit* popNamedField(std::string* name, Dialog** dialog) {
  *name = uihelp::clipped(uihelp::popString());
  Dialog* self = nullptr;
  qbx_popDialogP(&self);
  *dialog = dialog_methodDialog(self);
  return *dialog ? fieldByName(*dialog, name->c_str()) : nullptr;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- class methods

int Dialog_C_createInputByName(int argc) { return createFields(argc, false); }

int Dialog_C_createConstructByName(int argc) { return createFields(argc, true); }

int Dialog_C_createDisplayArrayTo(int argc) { return createArray(argc, false); }

int Dialog_C_createInputArrayFrom(int argc) { return createArray(argc, true); }

int Dialog_C_createMultipleDialog(int argc) {
  DYNAMIC_ARGC(argc, 0);
  Dialog* d = createDialog(true);
  if (d) d->kind = DLG_KIND_DIALOG;
  pushDialog(d);
  return 1;
}

// ---------------------------------------------------------------- building methods

int Dialog_addInputByName(int argc) { return addFields(argc, false); }

int Dialog_addConstructByName(int argc) { return addFields(argc, true); }

int Dialog_addDisplayArrayTo(int argc) { return addArrayTo(argc, false); }

int Dialog_addInputArrayFrom(int argc) { return addArrayTo(argc, true); }

int Dialog_addTrigger(int argc) {
  DYNAMIC_ARGC(argc, 2);
  std::string trigger = uihelp::clipped(uihelp::popString());
  Dialog* self = nullptr;
  qbx_popDialogP(&self);
  Dialog* d = dialog_methodDialog(self);
  if (!d) return 0;
  if (!isDynamic(d)) {
    raise(-8116, "");
    return 0;
  }
  int r = addTrigger(d, trigger);
  if (r == -8112)
    raise(-8112, "");
  else if (r != 0) {
    qbx_status = r;
    vm_exception(VM_EXC_ERROR, r);
  }
  return 0;
}

// ---------------------------------------------------------------- field values

int Dialog_getFieldValue(int argc) {
  DYNAMIC_ARGC(argc, 2);
  std::string name;
  Dialog* d = nullptr;
  FieldEdit* e = popNamedField(&name, &d);
  if (d && !e) raise(-1373, name.c_str());
  if (!e) {
    qbx_pushNull();
    return 1;
  }
  if (isQuery(e)) {
    pushText(typedText(e));
    return 1;
  }
  Field* v = variableOf(e);
  if (v)
    qbx_pushFieldP(v);
  else
    qbx_pushNull();
  return 1;
}

int Dialog_setFieldValue(int argc) {
  DYNAMIC_ARGC(argc, 3);
  MyStackCell* before = mystack_top;
  Field* value = nullptr;
  qbx_popFieldP(&value);
  std::string name = uihelp::clipped(uihelp::popString());
  Dialog* self = nullptr;
  qbx_popDialogP(&self);
  uihelp::KeepPopped keep(before);
  Dialog* d = dialog_methodDialog(self);
  if (!d) return 0;
  FieldEdit* e = fieldByName(d, name.c_str());
  if (!e) {
    raise(-1373, name.c_str());
    return 0;
  }
  if (isQuery(e)) {
    std::string text;
    if (value && !field_is_null(value)) {
      MyString* s = nullptr;
      s_ass(&s, field_to_string(value));
      text = s ? std::string(s->chars, static_cast<size_t>(s->len)) : std::string();
      s_free(&s);
    }
    if (!e->buffer) e->buffer = StringBuffer_create();
    mystrb_setS(e->buffer, text.c_str());
    if (e->formField) edit_setValueS(e, text.c_str());
  } else {
    Field* v = variableOf(e);
    if (!v) {
      raise(-8129, "");
      return 0;
    }
    if (value)
      field_assign_field(v, value);
    else
      field_init_null(v);
  }
  d->flags |= DLG_REFRESH_PENDING;
  return 0;
}

int Dialog_getQueryFromField(int argc) {
  DYNAMIC_ARGC(argc, 2);
  std::string name;
  Dialog* d = nullptr;
  FieldEdit* e = popNamedField(&name, &d);
  if (d && (!e || !isQuery(e))) {
    raise(-1373, name.c_str());
    e = nullptr;
  }
  if (!e) {
    qbx_pushNull();
    return 1;
  }
  StringBuffer* condition = StringBuffer_create();
  myobj_retain(condition);
  int r = edit_makeQuery(e, condition);
  if (r != 0) {
    qbx_status = r;
    vm_exception(VM_EXC_ERROR, r);
    qbx_pushNull();
  } else {
    pushText(condition->str ? std::string(condition->str, static_cast<size_t>(condition->len)) : std::string());
  }
  myobj_release(condition);
  return 1;
}

// ---------------------------------------------------------------- running

int Dialog_nextEvent(int argc) {
  DYNAMIC_ARGC(argc, 1);
  Dialog* d = popTextSelf();
  if (!d) return 1;
  myobj_retain(d);
  d->exitStatus = 0;
  if (!(d->flags & DLG_TERMINATED)) {
    returnFromAction(d);
    rtsAccu = 0;
    for (;;) {
      if (d->currState != DS_CLOSED) nextStateX(d);
      if (d->exitStatus != 0) break;
      // The front end went away without a status: no event is left.
      if (d->trigger == 32767) {
        d->trigger = 0;
        myobj_release(d);
        pushText("");
        return 1;
      }
      if (d->currState == DS_ON_ACTION && d->currAction) {
        NAction* model = d->currAction->actionModel;
        if (!model || model->trigger < 1) {
          runPredefinedAction(d, d->currAction);
          continue;
        }
        if (model->flags & NACT_LIST_ACTION) beforeSpecialAction(d);
      }
      updateRowGlobals(d);
      if (dialog_traceEnabled) traceDialogState(d);
      if (!isMultiple(d) && (d->currState == DS_BEFORE || d->currState == DS_AFTER)) continue;
      if (d->currState == DS_BEFORE_ROW && d->currArray && d->currArray->currRow >= 0)
        applyRowAttributes(d->currArray, d->currArray->currRow);
      break;
    }
    if (d->exitStatus != 0) {
      qbx_status = d->exitStatus;
      vm_exception(VM_EXC_ERROR, d->exitStatus);
    }
  }
  char event[256];
  _eventName(d, event, 0);
  myobj_release(d);
  pushText(event);
  return 1;
}

int Dialog_getEventDescription(int argc) {
  DYNAMIC_ARGC(argc, 1);
  Dialog* d = popTextSelf();
  if (!d) return 1;
  char event[256];
  _eventName(d, event, 1);
  pushText(event);
  return 1;
}

int Dialog_close(int argc) {
  DYNAMIC_ARGC(argc, 1);
  Dialog* self = nullptr;
  qbx_popDialogP(&self);
  Dialog* d = dynamicSelf(self);
  if (d && !(d->flags & DLG_TERMINATED)) closeDialog(d, 0);
  return 0;
}

}  // extern "C"
