// INPUT ARRAY's built-in and the function-style built-ins that trigger code
// calls to look at and change the newest dialog: the field being edited (its
// text, cursor and selection in the program's length semantics), the row of
// its current array, key labels, the fill-buffer page and the default field
// order. Without a dialog each of them does nothing and gives its "none" value.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Edit.h"
#include "GuiLayer.h"
#include "aui.h"
#include "myArray.h"
#include "myKeyLabel.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "qbxlib.h"
#include "ui_internal.h"
#include "vm_builtins.h"

// Stands before the pops because each built-in takes a fixed number of values, and another count
// would leave the stack out of step.
#define LEGACY_ARGC(argc, n) \
  ((argc) == (n) ? (void)0 : msgInternalError("../ui/ndialog", __LINE__, "%s", "argc==" #n))
#define LEGACY_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_legacy", __LINE__, "%s", #cond))

namespace {

using uihelp::raiseStatus;
using uihelp::clearSlot;


// This is the entered field, which can differ from currField; qbx_dialog_setbuffer works on
// currField instead.
FieldEdit* enteredField() { return firstDialog ? firstDialog->enteredField : nullptr; }

int popInteger() {
  int v = 0;
  qbx_popInt(&v);
  return v;
}

// A STRING result (an empty text stays an empty text, not NULL).
void pushText(const char* text) { qbx_pushMyStringP(mystr_create(text)); }

// A program position (1-based) written into the stored unit of the field.
int toStored(FieldEdit* e, int x) { return programToViewCursor(e, x); }

// The action a key name reaches: the first predefined or key action of the
// newest dialog bound to that special key.
ActionPeer* keyAction(const char* keyName) {
  Dialog* d = firstDialog;
  if (!d || !keyName || !*keyName) return nullptr;
  // A single character names a printable key, never a special one.
  if (std::strlen(keyName) == 1) return nullptr;
  int code = qbxKeyNumber(keyName);
  // Lets through 1 to 31, such as Tab at 9, and codes from 2000 up.
  if (code <= 0 || (code >= 32 && code < 2000)) return nullptr;
  for (ActionPeer* p = d->actionPeers; p; p = p->next) {
    if (!(p->flags & (PEER_PREDEFINED | PEER_KEY))) continue;
    // The second bound keeps the loop inside the keys array whatever keyCount says.
    for (int i = 0; i < p->keyCount && i < PEER_MAX_KEYS; i++)
      if (p->keys[i] == code) return p;
  }
  return nullptr;
}

NTabItem* arrayItem(Dialog* d, NArray* na) {
  for (NTabItem* t = d->tabItems; t; t = t->next)
    if (t->type == TI_ARRAY && t->object == na) return t;
  return nullptr;
}

// The page offset that shows visual row on screen line scrLine.
int offsetFor(NArray* na, int row, int scrLine) {
  return std::max(row - na->pageSize + 1, std::min({row, na->arrCount - na->pageSize, row - scrLine}));
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- INPUT ARRAY

int rts_inputArray(int argc) {
  LEGACY_ARGC(argc, 6);
  fieldlist attributes, actions;
  // The two lists are popped in the reverse of the order they were pushed, so these calls cannot
  // be swapped.
  qbx_popArgList(&attributes);
  qbx_popArgList(&actions);
  ArrayStatementArgs a{};
  Dialog* d = startArrayStatement(&a, 1, 1);
  if (!d) return 0;
  MyObject** slot = a.slot;
  const short wod = a.wod;
  d->kind = DLG_KIND_INPUT;
  d->kindFlags |= DLG_IS_INPUT_ARRAY;
  // A failure here skips the whole setup, and a failure of bindControlBlocks further down ends in
  // the same abandonBuild call.
  int status = addArray(d, a.name, &a.array, 1);
  s_free(&a.name);
  qbx_status = status;
  if (status == 0) {
    NArray* na = d->arrays;
    if (na->group) {
      if (wod & 1)
        na->group->groupFlags |= GROUP_WITHOUT_DEFAULTS;
      else
        na->group->groupFlags &= ~GROUP_WITHOUT_DEFAULTS;
    }
    d->currArray = na;
    setAttr(d, &attributes);
    // An empty array that does not append a row by itself has no row to stand on, so the current
    // row is -1.
    if (na->arrCount == 0 && !(na->permissions & NARR_AUTO_APPEND)) na->currRow = -1;
    if (!(d->options & DLG_NO_ACCEPT_ACTION)) newPredefinedAction(d, PA_ACCEPT);
    // One option leaves out both cancel and close, since close falls back on cancel when it runs.
    if (!(d->options & DLG_NO_CANCEL_ACTION)) {
      newPredefinedAction(d, PA_CANCEL);
      newPredefinedAction(d, PA_CLOSE);
    }
    addArrayActions(d, na);
    if (na->group && na->group->help) newPredefinedAction(d, PA_HELP);
    // Comes last, so the predefined actions already exist when the program's blocks are bound.
    status = bindControlBlocks(d, &actions);
    qbx_status = status;
  }
  if (status != 0) {
    abandonBuild(d, status, slot);
    return 0;
  }
  d->exitStatus = 0;
  NArray* na = d->currArray;
  if (na->triggers[NA_ON_FILL_BUFFER] != 0)
    msgInternalError("ndialog_legacy", __LINE__, "%s", "na->onFillBufferEvent == 0");
  bool entry = false;
  // The search stops at the first column that accepts input; one is enough to keep the dialog.
  for (FieldEdit* e = na->columns; e && !entry; e = e->next) entry = edit_isEntry(e) != 0;
  if (!entry) {
    // Nothing to input: the statement ends at once, without a dialog.
    freeDialog(d);
    clearSlot(slot);
    return 0;
  }
  clearSlot(slot);
  if (slot) *slot = reinterpret_cast<MyObject*>(d);
  return 0;
}

// ---------------------------------------------------------------- rows

void setCurrLine(Dialog* d, int idx, int scrLine) {
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.setCurrLine idx=%d scrLine=%d\n", idx, scrLine);
  // idx and scrLine count from 0, and a negative scrLine means that no screen line is asked for.
  // The method brings the array size up to date, translates the row, takes the dialog back to row
  // level, and then requests a row change or an append.
  NArray* na = d->currArray;
  if (!na) return;
  FieldType* type = na->programArray.type;
  bool isStatic = type && type->ftType == T_Array;
  // Program code may have resized a dynamic array since the last look, so its length is read again
  // before idx is checked against it. Static arrays and fill-buffer arrays keep the count they
  // have.
  if (!isStatic && !(na->flags & NARR_FILL_BUFFER) && type) {
    int length = qbxArray_getLength(&na->programArray);
    if (length != na->arrCount) {
      na->arrCount = length;
      setArrayAttribute(na, A_size, length);
      if (na->tree) reloadTree(na);
    }
  }
  // An idx outside the array stays as it is, so that arrCount can still mean the row after the
  // last one below.
  int row = idx >= 0 && idx < na->arrCount ? visualIndexOf(na, idx) : idx;
  // On the row that is already current only the page may scroll; no row change is fired.
  if (row == na->currRow && d->currState != DS_AFTER_ROW) {
    if (scrLine >= 0) setOffset(na, offsetFor(na, row, scrLine));
    return;
  }
  // The row lies in a collapsed branch and has no visual position until its parents are expanded,
  // so the position is asked for again.
  if (na->tree && idx >= 0 && idx < na->arrCount && row < 0) {
    expandParents(na, idx);
    row = visualIndexOf(na, idx);
  }
  // A row change starts from row level, so the field is left and the array's tab item becomes
  // current. During an action block the level stays as it is.
  if (d->level == DL_FIELD && d->currState != DS_ON_ACTION) {
    d->level = DL_ROW;
    d->currState = DS_INTERACTIVE;
    if (NTabItem* t = arrayItem(d, na)) d->currItem = t;
  } else if (d->level == DL_ROW) {
    switch (d->currState) {
      // The row being inserted is marked as appended, and then the block is left like the others
      // below.
      case DS_BEFORE_INSERT:
        na->flags |= NARR_APPENDED;
        [[fallthrough]];
      case DS_BEFORE_ROW:
      case DS_BEFORE_DELETE:
      case DS_AFTER_INSERT:
        d->currState = DS_INTERACTIVE;
        d->returnLevel = 0;
        break;
      default: break;
    }
  }
  if (row >= 0 && row < na->arrCount) {
    changeRowEvent(d, row, 0);
    na->flags2 |= NARR_ROW_CHANGED;
    if (scrLine >= 0) na->pendingOffset = std::max(0, offsetFor(na, row, scrLine));
  } else if (row == na->arrCount && mayAppendRow(na)) {
    // The row after the last asks for a new row, so an earlier row request is dropped first.
    // Before the dialog has started no event is posted and only the row number is stored.
    na->requestedRow = -1;
    na->pendingOffset = -1;
    na->flags2 &= ~NARR_ROW_CHANGED;
    if (d->currState != DS_BEFORE_DIALOG)
      d->zz_event = ZZ_APPEND;
    else
      na->currRow = row;
  }
}

int qbx_dialog_setcurrline(int argc) {
  LEGACY_ARGC(argc, 2);
  // The row lies on top of the stack, with the screen line below it. Both count from 1, so a
  // screen line of 0 becomes -1, meaning none.
  int row = popInteger();
  int screenLine = popInteger();
  if (firstDialog) setCurrLine(firstDialog, row - 1, screenLine - 1);
  return 0;
}

int qbx_set_arr_curr(int argc) {
  LEGACY_ARGC(argc, 1);
  int row = popInteger();
  if (firstDialog) setCurrLine(firstDialog, row - 1, -1);
  return 0;
}

// ---------------------------------------------------------------- fill-buffer page

int qbx_dialog_getbufferstart(int argc) {
  LEGACY_ARGC(argc, 0);
  qbx_pushInt(firstDialog ? bufferStart : 0);
  return 1;
}

int qbx_dialog_getbufferlength(int argc) {
  LEGACY_ARGC(argc, 0);
  qbx_pushInt(firstDialog ? bufferLength : 0);
  return 1;
}

// ---------------------------------------------------------------- the entered field

int qbx_buffertouched(int argc) {
  LEGACY_ARGC(argc, 0);
  qbx_pushInt(firstDialog && (firstDialog->inputFlags & DLG_MODIFIED) ? 1 : 0);
  return 1;
}

int qbx_getcursor(int argc) {
  LEGACY_ARGC(argc, 0);
  FieldEdit* e = enteredField();
  qbx_pushInt(e ? viewToProgramCursor(e, e->cursor) : -1);
  return 1;
}

int qbx_dialog_getcursor(int argc) { return qbx_getcursor(argc); }

int qbx_dialog_getselectionend(int argc) {
  LEGACY_ARGC(argc, 0);
  FieldEdit* e = enteredField();
  int r = -1;
  // A field without a selection gives 0, which differs from the -1 given without a field.
  if (e) r = e->cursor2 < 0 ? 0 : viewToProgramCursor(e, e->cursor2);
  qbx_pushInt(r);
  return 1;
}

int qbx_dialog_getfieldname(int argc) {
  LEGACY_ARGC(argc, 0);
  FieldEdit* e = enteredField();
  const char* name = e ? edit_getColName(e) : nullptr;
  pushText(name ? name : "");
  return 1;
}

int qbx_dialog_setcursor(int argc) {
  LEGACY_ARGC(argc, 1);
  int x = popInteger();
  FieldEdit* e = enteredField();
  // Program positions start at 1, so 0 and negative values are ignored.
  if (!e || x <= 0) return 0;
  int c = toStored(e, x);
  // Passing the same position twice sets the cursor without selecting text.
  edit_setCursor(e, c, c);
  return 0;
}

int qbx_dialog_setselection(int argc) {
  LEGACY_ARGC(argc, 2);
  // The end was pushed last and so comes off first.
  int end = popInteger();
  int start = popInteger();
  FieldEdit* e = enteredField();
  if (!e || start <= 0) return 0;
  edit_setCursor(e, toStored(e, start), toStored(e, end));
  return 0;
}

int qbx_dialog_getbuffer(int argc) {
  LEGACY_ARGC(argc, 0);
  FieldEdit* e = enteredField();
  if (!e) {
    pushText("");
    return 1;
  }
  Dialog* d = firstDialog;
  // While the current field is modified its buffer holds the newest text; otherwise the value is
  // read from the form field.
  if (e == d->currField && (d->inputFlags & DLG_MODIFIED) && e->buffer && e->buffer->str) {
    pushText(e->buffer->str);
  } else {
    MyString* v = e->formField ? edit_getValue(e) : nullptr;
    pushText(v ? v->chars : "");
  }
  return 1;
}

int qbx_dialog_setbuffer(int argc) {
  LEGACY_ARGC(argc, 1);
  MyString* value = nullptr;
  qbx_popMyStringP(&value);
  Dialog* d = firstDialog;
  FieldEdit* e = d ? d->currField : nullptr;
  if (!e) return 0;
  if (!e->buffer) e->buffer = StringBuffer_create();
  // NULL is written as an empty text.
  mystrb_setS(e->buffer, value && !(value->flags & MYSTR_QBXNULL) ? value->chars : "");
  // The width is cut before the buffer is copied into the field, so the field never receives more
  // than the cut text.
  edit_truncateWidth(e);
  edit_setValueS(e, e->buffer->str ? e->buffer->str : "");
  edit_selectAllText(e);
  edit_setTouched(e, 1);
  d->inputFlags |= DLG_MODIFIED;
  // In an unbuffered dialog the target is updated at once, and DLG_ASSIGNED records that; query
  // fields are left out.
  if ((d->options & DLG_UNBUFFERED) && !(e->flags2 & EDIT_F2_QUERY)) {
    edit_unloadTarget(e);
    d->inputFlags |= DLG_ASSIGNED;
  }
  return 0;
}

// ---------------------------------------------------------------- settings

int qbx_dialog_setfieldorder(int argc) {
  LEGACY_ARGC(argc, 1);
  int constrained = popInteger();
  // The setting is shared by all dialogs and needs none to be open; a nonzero value is stored as
  // 1.
  dialog_constrainedOrder = constrained != 0 ? 1 : 0;
  return 0;
}

int qbx_dialog_setkeylabel(int argc) {
  LEGACY_ARGC(argc, 2);
  MyString* text = nullptr;
  qbx_popMyStringP(&text);
  char* keyName = nullptr;
  qbx_popStrClipped(&keyName);
  ActionPeer* p = keyAction(keyName);
  if (!p) return 0;
  // NULL removes the label. NULL and an empty text both also hide the action, and for NULL the
  // node gets the blank string.
  MyString* label = text && !(text->flags & MYSTR_QBXNULL) ? mystr_create(text->chars) : nullptr;
  s_ass(&p->label, label);
  if ((!label || label->len == 0) && p->actionModel) p->actionModel->flags |= NACT_HIDDEN;
  if (p->guiNode) mydom_setAttr(p->guiNode, A_text, label ? label : mystr_getBlank());
  return 0;
}

int qbx_dialog_getkeylabel(int argc) {
  LEGACY_ARGC(argc, 1);
  char* keyName = nullptr;
  qbx_popStrClipped(&keyName);
  ActionPeer* p = keyAction(keyName);
  // The label is read from the node, not from the peer, and NULL is returned when there is no
  // action, node or text.
  MyString* t = p && p->guiNode ? mydom_getAttr(p->guiNode, A_text) : nullptr;
  if (t)
    qbx_pushMyStringP(t);
  else
    qbx_pushNull();
  return 1;
}

}  // extern "C"
