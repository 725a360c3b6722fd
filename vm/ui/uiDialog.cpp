// The ui.Dialog class: the methods 4GL code calls on a running dialog (field
// buffers and flags, validation, accept and cancel, the current item and
// rows, rows and tree nodes, selection, cell attributes, actions, the focus,
// the completer) and the companion built-ins the compiler emits for
// FIELD_TOUCHED, GET_FLDBUF and the node index of ON EXPAND / ON COLLAPSE.
//
// Calling rules shared by the methods: a NULL object raises -8083 (a method
// with a result then gives NULL), a terminated dialog sets STATUS and raises
// -8100 (the result is NULL or 0), otherwise STATUS is 0 before the method
// acts. The action methods leave STATUS alone.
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
#include "ui_internal.h"
#include "vm_exception.h"

// Connects the program's stack calls to the dialog engine. A method pops its arguments last to
// first, then the dialog, and a shared helper decides whether the dialog can be used and what to
// push if not; the work is done by engine functions or by the dialog_ functions here, which also
// serve the compiler's built-ins. Row numbers are mostly 1-based in programs and 0-based in the
// engine, and the conversion is made at this border. Field lists are walked with a callback per
// field, and a setter hands its value to the callback through the global
// dialog_fieldCallbackValue.
#define UID_CHECK_ARGC(argc, n) \
  ((argc) == (n) ? (void)0 : msgInternalError("uiDialog", __LINE__, "%s", "argc==" #n))
#define UID_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("uiDialog", __LINE__, "%s", #cond))

namespace {

// The detail is stored before the exception is raised, so that whoever handles the error already
// finds its text.
void raiseWith(int r, const char* detail) {
  qbx_setErrMsg(detail ? detail : "");
  vm_exception(VM_EXC_ERROR, r);
}

using uihelp::rtrim;

// NULL becomes an empty string, so callers of this helper cannot tell a NULL argument from an
// empty one.
std::string popText() {
  char* t = nullptr;
  qbx_popStrClipped(&t);
  return t ? std::string(t) : std::string();
}

int popInteger() {
  int v = 0;
  qbx_popInt(&v);
  return v;
}

// Reduces the popped value to exactly 0 or 1.
int popFlag() {
  char b = 0;
  qbx_popBoolean(&b);
  return b != 0;
}

// The text of a name-list entry: a screen field reference gives its name.
std::string entryText(Field* f) {
  if (!f || !f->type) return std::string();
  // The data of a screen field reference is a pointer to the name, so it is read directly here,
  // before the NULL test and the text conversion meant for ordinary values.
  if (f->type->ftType == T_ScrFld) {
    const char* name = *static_cast<const char* const*>(f->data);
    return rtrim(name ? name : "");
  }
  if (field_is_null(f)) return std::string();
  MyString* s = field_to_string(f);
  return rtrim(s ? std::string(s->chars, static_cast<size_t>(s->len)) : std::string());
}

// Result kinds of a method, for what it gives back when it cannot act.
enum Result { NONE, NULLABLE, ZERO };

// NONE pushes nothing: a method without a result must leave the stack as its caller expects, also
// after an error.
void pushFailed(Result r) {
  if (r == NULLABLE) qbx_pushNull();
  if (r == ZERO) qbx_pushInt(0);
}

// Pops the method's object (the hidden first argument, popped last).
Dialog* popSelf(Result r) {
  Dialog* self = nullptr;
  qbx_popDialogP(&self);
  Dialog* d = dialog_methodDialog(self);
  // For a method with a result, a NULL object gives NULL even if its kind is ZERO, while a
  // terminated dialog gives the kind asked for. The failure value is pushed here, so the caller
  // must return at once with its normal result count and push nothing more.
  if (!d) pushFailed(self ? r : (r == NONE ? NONE : NULLABLE));
  return d;
}

// ... and the array named by the method's name argument; -1108 when none.
NArray* popSelfArray(const std::string& name, Result r) {
  Dialog* d = popSelf(r);
  if (!d) return nullptr;
  // An unknown array name pushes the failure value here, just as popSelf does, so callers treat a
  // null return the same way in both cases.
  NArray* na = dialog_arrayNamed(d, name.c_str());
  if (!na) pushFailed(r);
  return na;
}

// The object of an action method: -8083 / -8100 without touching STATUS.
Dialog* popActionSelf() {
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  if (!d) {
    vm_exception(VM_EXC_ERROR, -8083);
    return nullptr;
  }
  // Tested here and not through dialog_methodDialog, because the action methods must leave STATUS
  // as it was.
  if (d->flags & DLG_TERMINATED) {
    vm_exception(VM_EXC_ERROR, -8100);
    return nullptr;
  }
  return d;
}

// ---------------------------------------------------------------- per-field methods

// The list walk of the per-field methods: each entry names fields (a name,
// "*" or "sr.*"); one that names nothing raises -1373 and ends the walk
// (STATUS too for the setters). Getters stop at the first non-zero result.
int walkFields(Dialog* d, fieldlist* list, int (*op)(Dialog*, FieldEdit*), bool setter) {
  // The entries are handled in list order, and fields before a wrong entry have already been
  // processed when the error is raised. With "a", "nosuch", "b" the callback runs for a, then
  // -1373 is raised and b is left alone.
  while (Field* f = fieldlist_next(list)) {
    std::string entry = entryText(f);
    int error = 0;
    int r = forEachField(d, entry.c_str(), op, &error);
    if (error) {
      // Only setters report the error in STATUS as well; for the getters the exception alone
      // carries it.
      if (setter) qbx_status = error;
      raiseWith(error, entry.c_str());
      return 0;
    }
    if (r) return r;
  }
  return 0;
}

int touchedOp(Dialog* d, FieldEdit* e) { return getTouchedCallback(d, e); }

// Returns 0 whatever happens, because a non-zero result would end the walk at the first field and
// leave the rest of the list unset.
int setTouchedOp(Dialog* d, FieldEdit* e) {
  setTouchedCallback(d, e);
  return 0;
}

int setActiveOp(Dialog* d, FieldEdit* e) {
  setFieldActiveCallback(d, e);
  return 0;
}

int validateOp(Dialog* d, FieldEdit* e) { return dialog_validateField(d, e); }

// Pops (list, value) of a per-field setter and applies op with that value.
int fieldSetter(int argc, int (*op)(Dialog*, FieldEdit*)) {
  UID_CHECK_ARGC(argc, 3);
  int value = popFlag();
  // Taken after the flag is popped and before the list is, so that it marks the stack with the
  // list cells still on it. The guard below needs this mark while the list is being walked.
  MyStackCell* before = mystack_top;
  fieldlist list;
  qbx_popArgList(&list);
  Dialog* d = popSelf(NONE);
  if (!d) return 0;
  uihelp::KeepPopped keep(before);
  // The callback signature has no room for a value, so it travels in this global. It must be set
  // before the walk starts.
  dialog_fieldCallbackValue = value;
  walkFields(d, &list, op, true);
  return 0;
}

// ---------------------------------------------------------------- action methods

NAction* namedAction(Dialog* d, const std::string& name) {
  // After an unknown name the caller gets null with the error already reported, and must stop
  // without raising another.
  NAction* a = actionByName(d, name.c_str());
  if (!a) actionNotFound(name.c_str());
  return a;
}

// Pops the action name, then the object, of an action method: the action
// (none once an error is raised), its dialog in *self.
NAction* popNamedAction(Dialog** self) {
  std::string name = popText();
  Dialog* d = popActionSelf();
  *self = d;
  return d ? namedAction(d, name) : nullptr;
}

// The object of the methods that take it from any state: NULL raises -8083;
// STATUS cleared otherwise.
Dialog* popAnySelf() {
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  if (!d) {
    vm_exception(VM_EXC_ERROR, -8083);
    return nullptr;
  }
  qbx_status = 0;
  return d;
}

// setActionText / Image / Comment: the action's own value shown by its views.
int actionValue(int argc, MyString* attribute, int overrideSlot, int savedSlot) {
  UID_CHECK_ARGC(argc, 3);
  MyString* popped = nullptr;
  qbx_popMyStringP(&popped);
  // Held while the name and the object are popped: a string keeps its count
  // after its text pointer, so it is held with s_ass, not as an object.
  MyString* value = nullptr;
  // Both slots belong together: one on the action holds the program's value, one on the peer holds
  // what was there before. The hold must last until setActionAttribute is done with the string.
  s_ass(&value, popped);
  Dialog* d = nullptr;
  NAction* a = popNamedAction(&d);
  if (a && a->peer)
    setActionAttribute(d, a->peer, value, attribute, &a->overrides[overrideSlot], &a->peer->saved[savedSlot]);
  s_free(&value);
  return 0;
}

// Per-array methods without result taking (name, integer).
int arrayIntMethod(int argc, void (*op)(NArray*, int), int shift) {
  // The shift turns a program row number into an engine index. insertRow with 3 and shift -1 calls
  // op with 2; an array length is a count and goes through with shift 0.
  UID_CHECK_ARGC(argc, 3);
  int n = popInteger();
  std::string name = popText();
  NArray* na = popSelfArray(name, NONE);
  if (na) op(na, n + shift);
  return 0;
}

// The attribute array argument: a NULL value stands for none.
Field* attributesArgument(Field* f) {
  if (!f || !f->type) return nullptr;
  int t = f->type->ftType;
  // The NULL test is made only for non-array types; an array is handed on as it is, even an empty
  // one.
  if (t != T_Array && t != T_DArray && field_is_null(f)) return nullptr;
  return f;
}

}  // namespace

extern "C" {

void qbx_pushDialogP(Dialog* d) {
  if (d) {
    qbx_pushObj(d);
    return;
  }
  // The NULL dialog is pushed as a typed object when the class's field type is known, and as a
  // plain NULL before that.
  if (!Dialog__fieldType) {
    qbx_pushNull();
    return;
  }
  MyObject* none = nullptr;
  Field f = {&none, Dialog__fieldType};
  qbx_pushFieldP(&f);
}

DomNode* dialog_recordView(Dialog* d, const char* name) {
  DomNode* top = d && d->form ? d->form->guiNode : nullptr;
  if (!top || !name) return nullptr;
  // Visits the nodes below the form in document order without recursion: down to the first child
  // if there is one, otherwise up until a node has a next sibling. Climbing back to top ends the
  // loop, so siblings of the form are not searched.
  for (DomNode* n = top->firstChild; n && n != top;) {
    if (n->tagName == N_RecordView) {
      MyString* t = mydom_getAttr(n, A_tabName);
      // Table names are compared without regard to case.
      if (t && strcasecmp(t->chars, name) == 0) return n;
    }
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n != top && !n->next) n = n->parent;
    if (n != top) n = n->next;
  }
  return nullptr;
}

// Returns 0 when the field is valid or has nothing to check, otherwise the error number, after
// showing the message and putting the focus on the field. That makes it usable as a walk callback:
// the first invalid field ends the walk.
int dialog_validateField(Dialog* d, FieldEdit* e) {
  if (!edit_isEntry(e)) return 0;
  // A field of an array without rows has no value to check, so an empty array passes.
  if (NArray* na = static_cast<NArray*>(e->array); na && na->arrCount == 0) return 0;
  int r = 0;
  // The typed text is converted into the program variable first, and a failed conversion is the
  // error reported. Query fields and fields without a buffer skip this and go straight to the
  // input rules.
  if (!(e->flags2 & EDIT_F2_QUERY) && e->buffer) r = edit_unloadTarget(e);
  if (r == 0) {
    // A field in an array reaches its group through the array; for a field outside one,
    // dialogState is the group itself.
    NGroup* g = e->array ? static_cast<NArray*>(e->array)->group : static_cast<NGroup*>(e->dialogState);
    r = edit_getInputStatus(e, g && (g->groupFlags & GROUP_WITHOUT_DEFAULTS) ? 0 : 1);
  }
  if (r == 0) return 0;
  showError(&d->currField, r);
  // nextStateX would otherwise start the pending action as soon as it finds the dialog
  // interactive, although the input it was to act on has just failed.
  d->pendingAction = nullptr;
  focusField(d, e);
  return r;
}

// The form of the name depends on where the user is. In array "sr" it is "sr", or "sr.price" when
// a column is known; a single field gives "price", or "table.price" in a dynamic dialog; otherwise
// it is the action's name. Null means there is no current item.
MyString* dialog_currentItem(Dialog* d) {
  std::string item;
  if (NArray* na = d->currArray) {
    item = na->name ? na->name->chars : "";
    FieldEdit* f = nullptr;
    if (!(na->flags & NARR_READONLY)) {
      // During DS_BEFORE the entered field is left out, so only the array's name is given in that
      // state.
      if (d->enteredField && d->currState != DS_BEFORE) f = d->enteredField;
    } else {
      f = d->currField;
    }
    if (f) item = item + "." + edit_getColName(f);
    return mystr_create(item.c_str());
  }
  if (FieldEdit* f = d->currField) {
    const char* col = edit_getColName(f);
    if (d->kindFlags & DLG_IS_DYNAMIC) {
      const char* tab = edit_getTabName(f);
      item = std::string(tab ? tab : "") + "." + col;
    } else {
      item = col;
    }
    return mystr_create(item.c_str());
  }
  // Menus track their position in currAction, other dialogs in focusAction.
  ActionPeer* p = (d->kindFlags & DLG_IS_MENU) ? d->currAction : d->focusAction;
  return p && p->guiNode ? mydom_getAttr(p->guiNode, A_name) : nullptr;
}

// Works in two stages: first it finds the target field from a keyword or a name, then it moves
// there. The keywords ignore case. If a keyword leads to no field, nothing happens; an unknown
// name is an error.
void dialog_nextField(Dialog* d, const char* nameIn) {
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.nextfield %s\n", nameIn ? nameIn : "");
  std::string name = rtrim(nameIn ? nameIn : "");
  FieldEdit* e = nullptr;
  if (strcasecmp(name.c_str(), "+NEXT") == 0 || strcasecmp(name.c_str(), "+PREV") == 0) {
    bool forward = strcasecmp(name.c_str(), "+NEXT") == 0;
    // Changes how the engine's searches below pick fields, and is global. It has to go back to 0
    // after them, so no return may be added in between.
    dialog_anyFieldMode = 1;
    NArray* na = d->currArray;
    // Inside an input array the step goes from column to column; elsewhere it goes along the tab
    // items, where an array counts as one item and is entered at its first column.
    if (na && (na->flags & NARR_INPUT) && d->currField) {
      e = forward ? nextColumn(d) : prevColumn(d);
    } else if (NTabItem* t = forward ? nextItem(d) : prevItem(d)) {
      if (t->type == TI_ARRAY) {
        e = firstColumn(static_cast<NArray*>(t->object));
      } else {
        UID_ASSERT(t->type == TI_FIELD);
        e = static_cast<FieldEdit*>(t->object);
      }
    }
    dialog_anyFieldMode = 0;
  } else if (strcasecmp(name.c_str(), "+CURR") == 0) {
    e = d->currField;
    if (!e && d->currArray) e = firstColumn(d->currArray);
  } else {
    e = fieldByName(d, name.c_str());
    if (!e) {
      // The error is recorded three ways: in the dialog's exit status, in STATUS and as an
      // exception. returnFromAction also looks at exitStatus and does not reload the dialog when
      // it is set.
      d->exitStatus = -1119;
      qbx_status = -1119;
      raiseWith(-1119, name.c_str());
      return;
    }
  }
  if (!e) return;
  if (d->currState == DS_AFTER_ROW || d->currState == DS_AFTER_DELETE) {
    NArray* na = d->currArray;
    // The row may be gone by now. With three rows left and currRow 3 (0-based), there is no record
    // to put the focus in, so the request is dropped.
    if (na && na->currRow >= na->arrCount) return;
  }
  // Events still waiting were meant for the old position and must not act on the new field. ON
  // CHANGE is the exception and keeps them.
  if (d->currState != DS_ON_CHANGE) dropPendingEvents();
  NGroup* g = e->array ? static_cast<NArray*>(e->array)->group : static_cast<NGroup*>(e->dialogState);
  // Moving to another group of a multiple dialog goes through changeField0, not focusField, which
  // serves moves within the group. The tree's focus is set to 0 meanwhile; nextStateX writes the
  // real node id before it waits again.
  if ((d->kindFlags & DLG_IS_MD) && g && g != d->currGroup) {
    changeField0(d, e);
    if (ui_document && ui_document->root) mydom_setAttrI(ui_document->root, A_focus, 0);
    // A dialog that was already at its end level is brought back to the dialog level, since there
    // is now a field to go to.
    if (d->level == DL_END) d->level = DL_DIALOG;
  } else {
    focusField(d, e);
  }
}

void dialog_setActionAttribute(Dialog* d, const char* name, const char* attribute, const char* value) {
  // Attributes are accepted only while the dialog is being set up; in any other state, or without
  // a dialog, -8116 is raised and nothing changes.
  if (!d || d->currState != DS_INIT) {
    raiseWith(-8116, "");
    return;
  }
  NAction* a = actionByName(d, name);
  UID_ASSERT(a != NULL);
  ActionPeer* p = a->peer;
  UID_ASSERT(p != NULL);
  // A null value stays null and is passed on as such; an empty text is a value of its own.
  MyString* v = value ? mystr_create(value) : nullptr;
  // Each row ties an attribute name to its tree attribute and to the two slots that belong to it.
  // An attribute that needs nothing beyond setActionAttribute can be added with one more row.
  struct Slot {
    const char* name;
    MyString* attr;
    int override;
    int saved;
  } const slots[] = {
      {"image", A_image, NACT_IMAGE, PEER_SAVED_IMAGE},
      {"comment", A_comment, NACT_COMMENT, PEER_SAVED_COMMENT},
      {"acceleratorName", A_acceleratorName, NACT_ACCELERATOR, PEER_SAVED_ACCELERATOR},
      {"validate", A_validate, NACT_VALIDATE, PEER_SAVED_VALIDATE},
      {"contextMenu", A_contextMenu, NACT_CONTEXTMENU, PEER_SAVED_CONTEXTMENU},
  };
  bool done = true;
  // Attribute names are compared exactly, case included.
  if (std::strcmp(attribute, "rowBound") == 0) {
    a->flags |= NACT_ROW_BOUND;
  } else if (std::strcmp(attribute, "disclosureIndicator") == 0) {
    if (p->guiNode) mydom_setAttrB(p->guiNode, A_disclosureIndicator, 1);
  } else if (std::strcmp(attribute, "text") == 0) {
    if (d->kindFlags & DLG_IS_MD) {
      // The action's own text is saved once, with its name as a fallback. If it has neither, a
      // NULL string is stored: that still fills the slot, so a second call does not save again
      // over the first.
      if (!p->saved[PEER_SAVED_TEXT]) {
        MyString* own = p->guiNode ? mydom_getAttr(p->guiNode, A_text) : nullptr;
        if (!own && p->guiNode) own = mydom_getAttr(p->guiNode, A_name);
        s_ass(&p->saved[PEER_SAVED_TEXT], own ? own : mystr_createQbxNull());
      }
      // A null value is stored as a NULL string, which keeps the slot filled and so differs from
      // an action without an override.
      s_ass(&a->overrides[NACT_TEXT], v ? v : mystr_createQbxNull());
    } else if (p->guiNode) {
      // Outside a multiple dialog no override is kept; the text is written straight to the
      // action's node.
      mydom_setAttrS(p->guiNode, A_text, value ? value : "");
    }
  } else if (std::strcmp(attribute, "defaultView") == 0) {
    setActionDefaultView(d, a, value ? value : "");
  } else {
    // Cleared only for the table search, so the branches above count as handled and a name found
    // nowhere raises -8112.
    done = false;
    for (const Slot& s : slots)
      if (std::strcmp(attribute, s.name) == 0) {
        setActionAttribute(d, p, v, s.attr, &a->overrides[s.override], &p->saved[s.saved]);
        done = true;
      }
  }
  if (!done) raiseWith(-8112, attribute);
}

void dialog_setCompleterItems(Dialog* d, Field* items) {
  // Without a completer on the current field there is nothing to fill, and the call ends silently.
  DomNode* c = currentCompleter(d);
  if (!c) return;
  if (!items || !items->type || (items->type->ftType != T_Array && items->type->ftType != T_DArray) ||
      field_is_null(items)) {
    // Anything other than a non-null array empties the list through its size alone; the item nodes
    // stay for later use.
    mydom_setAttrI(c, A_size, 0);
    return;
  }
  int n = qbxArray_getLength(items);
  if (n > 50) msgError(-8114);
  // Existing Item nodes are reused in order and new ones are created only when they run out. After
  // five items, a call with three rewrites the first three and sets the size to 3; the other two
  // nodes remain but lie beyond the size.
  DomNode* item = c->firstChild;
  for (int i = 0; i < n; i++) {
    while (item && item->tagName != N_Item) item = item->next;
    if (!item) {
      item = mydom_createNode(c->document ? c->document : ui_document, N_Item);
      mydom_appendChild(c, item);
    }
    Field element{};
    std::string text;
    // An element that cannot be read or is NULL still takes its place, with an empty text, so
    // positions match the program's array.
    if (qbxArray_getElement(items, i, &element) == 0 && !field_is_null(&element)) {
      MyString* s = field_to_string(&element);
      if (s) text.assign(s->chars, static_cast<size_t>(s->len));
    }
    mydom_setAttrS(item, A_text, text.c_str());
    item = item->next;
  }
  // Written last, when the texts up to n are in place.
  mydom_setAttrI(c, A_size, n);
}

int dialog_nodeIndex(Dialog* d) {
  // The index is known only while an ON EXPAND or ON COLLAPSE trigger runs, since returnFromAction
  // resets both the state and treeEventArray. At other times the answer is 0, which is no valid
  // row.
  if (!d || (d->currState != DS_ON_EXPAND && d->currState != DS_ON_COLLAPSE)) return 0;
  NArray* na = d->treeEventArray;
  if (!na || !na->tree || !na->tree->engineWord) return 0;
  return static_cast<TreeNode*>(na->tree->engineWord)->programRow + 1;
}

// ---------------------------------------------------------------- methods

int Dialog_accept(int argc) {
  UID_CHECK_ARGC(argc, 1);
  if (Dialog* d = popSelf(NONE)) dialog_accept(d);
  return 0;
}

int Dialog_cancel(int argc) {
  UID_CHECK_ARGC(argc, 1);
  Dialog* d = popSelf(NONE);
  if (!d) return 0;
  // The navigation record, the interrupt flag and the last key are set before cancelEvent runs, so
  // it finds no trace of an earlier key or row.
  d->lastNavKey = 0;
  d->lastNavRow = -1;
  qbx_intflag = 1;
  dialog_lastKeyCode = 2011;
  s_free(&dialog_lastKeyText);
  cancelEvent(d);
  return 0;
}

int Dialog_C_getCurrent(int argc) {
  UID_CHECK_ARGC(argc, 0);
  // The head of the list is the current dialog; with an empty list the program gets a NULL object.
  qbx_pushDialogP(firstDialog);
  return 1;
}

int Dialog_getFieldBuffer(int argc) {
  UID_CHECK_ARGC(argc, 2);
  std::string name = popText();
  Dialog* d = popSelf(NULLABLE);
  if (!d) return 1;
  qbx_pushStr(getFieldBuffer(d, name.c_str()));
  return 1;
}

int Dialog_getFieldTouched(int argc) {
  UID_CHECK_ARGC(argc, 2);
  MyStackCell* before = mystack_top;
  fieldlist list;
  qbx_popArgList(&list);
  Dialog* d = popSelf(ZERO);
  if (!d) return 1;
  int r;
  {
    // The inner block ends the guard before the result is pushed onto the same stack.
    uihelp::KeepPopped keep(before);
    r = walkFields(d, &list, touchedOp, false);
  }
  qbx_pushInt(r ? 1 : 0);
  return 1;
}

int Dialog_setFieldTouched(int argc) { return fieldSetter(argc, setTouchedOp); }

int Dialog_setFieldActive(int argc) { return fieldSetter(argc, setActiveOp); }

int Dialog_validate(int argc) {
  UID_CHECK_ARGC(argc, 2);
  MyStackCell* before = mystack_top;
  fieldlist list;
  qbx_popArgList(&list);
  Dialog* d = popSelf(ZERO);
  if (!d) return 1;
  // The current field is checked first, because its text may still be only in the buffer. If that
  // fails, its error number is the result and the list is not walked.
  int r = d->currField ? validateCurrentField(d) : 0;
  if (r == 0) {
    uihelp::KeepPopped keep(before);
    r = walkFields(d, &list, validateOp, false);
  }
  qbx_pushInt(r);
  return 1;
}

int Dialog_getCurrentItem(int argc) {
  UID_CHECK_ARGC(argc, 1);
  Dialog* d = popSelf(NULLABLE);
  if (!d) return 1;
  MyString* item = dialog_currentItem(d);
  if (item)
    qbx_pushMyStringP(item);
  else
    qbx_pushNull();
  return 1;
}

int Dialog_getCurrentRow(int argc) {
  UID_CHECK_ARGC(argc, 2);
  std::string name = popText();
  NArray* na = popSelfArray(name, ZERO);
  if (!na) return 1;
  // currRow is the row as shown, the program wants the record's own number. If the first shown row
  // holds the record at program index 4, the result is 5. Without a current row it is 0.
  qbx_pushInt(na->currRow < 0 ? 0 : programIndexOf(na, na->currRow) + 1);
  return 1;
}

int Dialog_getArrayLength(int argc) {
  UID_CHECK_ARGC(argc, 2);
  std::string name = popText();
  NArray* na = popSelfArray(name, ZERO);
  // When there is no array, popSelfArray has already pushed the result, so 1 is returned in both
  // cases.
  if (na) qbx_pushInt(na->arrCount);
  return 1;
}

int Dialog_setArrayLength(int argc) { return arrayIntMethod(argc, setArrayCount, 0); }

int Dialog_setCurrentRow(int argc) { return arrayIntMethod(argc, setCurrentRow, 0); }

int Dialog_insertRow(int argc) { return arrayIntMethod(argc, insertRow, -1); }

int Dialog_deleteRow(int argc) { return arrayIntMethod(argc, deleteRow, -1); }

int Dialog_insertNode(int argc) {
  UID_CHECK_ARGC(argc, 3);
  int index = popInteger();
  std::string name = popText();
  if (NArray* na = popSelfArray(name, NONE)) insertNode(na, index - 1);
  return 0;
}

int Dialog_deleteNode(int argc) { return arrayIntMethod(argc, deleteNode, -1); }

int Dialog_setSelectionMode(int argc) {
  UID_CHECK_ARGC(argc, 3);
  int mode = popInteger();
  std::string name = popText();
  if (NArray* na = popSelfArray(name, NONE)) setSelectionMode(na, mode);
  return 0;
}

int Dialog_appendRow(int argc) {
  UID_CHECK_ARGC(argc, 2);
  std::string name = popText();
  if (NArray* na = popSelfArray(name, NONE)) dialog_appendRow(na);
  return 0;
}

int Dialog_deleteAllRows(int argc) {
  UID_CHECK_ARGC(argc, 2);
  std::string name = popText();
  if (NArray* na = popSelfArray(name, NONE)) deleteAllRows(na);
  return 0;
}

int Dialog_appendNode(int argc) {
  UID_CHECK_ARGC(argc, 3);
  int parent = popInteger();
  std::string name = popText();
  NArray* na = popSelfArray(name, ZERO);
  if (!na) return 1;
  // The parent number is turned into an index, so 0 is passed on as -1. The result goes the other
  // way: index 4 is returned as 5, and a negative result as 0.
  int r = appendNode(na, parent - 1);
  qbx_pushInt(r < 0 ? 0 : r + 1);
  return 1;
}

int Dialog_setArrayAttributes(int argc) {
  UID_CHECK_ARGC(argc, 3);
  Field* attributes = nullptr;
  qbx_popFieldP(&attributes);
  std::string name = popText();
  // A NULL argument reaches the engine as a null pointer, which stands for "no attributes".
  if (NArray* na = popSelfArray(name, NONE)) setArrayAttributes(na, attributesArgument(attributes));
  return 0;
}

int Dialog_setCellAttributes(int argc) {
  UID_CHECK_ARGC(argc, 2);
  Field* attributes = nullptr;
  qbx_popFieldP(&attributes);
  if (Dialog* d = popSelf(NONE)) setCellAttributes(d, attributesArgument(attributes));
  return 0;
}

int Dialog_setSelectionRange(int argc) {
  UID_CHECK_ARGC(argc, 5);
  int value = popInteger();
  int end = popInteger();
  int start = popInteger();
  std::string name = popText();
  if (NArray* na = popSelfArray(name, NONE)) setSelectionRange(na, start, end, value);
  return 0;
}

int Dialog_isRowSelected(int argc) {
  UID_CHECK_ARGC(argc, 3);
  int row = popInteger();
  std::string name = popText();
  NArray* na = popSelfArray(name, ZERO);
  // Row 1 of the program is index 0 in the engine.
  if (na) qbx_pushInt(isRowSelected(na, row - 1));
  return 1;
}

int Dialog_selectionToString(int argc) {
  UID_CHECK_ARGC(argc, 2);
  std::string name = popText();
  NArray* na = popSelfArray(name, NULLABLE);
  if (!na) return 1;
  StringBuffer* text = StringBuffer_create();
  // Held for the length of the call. The release must come after the push, because qbx_pushStr is
  // given a pointer into the buffer.
  myobj_retain(text);
  if (selectionToString(na, text))
    qbx_pushStr(text->str ? text->str : "");
  else
    qbx_pushNull();
  myobj_release(text);
  return 1;
}

int Dialog_nextField(int argc) {
  UID_CHECK_ARGC(argc, 2);
  std::string name = popText();
  if (Dialog* d = popSelf(NONE)) dialog_nextField(d, name.c_str());
  return 0;
}

int Dialog_getForm(int argc) {
  UID_CHECK_ARGC(argc, 1);
  Dialog* d = popSelf(NULLABLE);
  if (!d) return 1;
  qbx_pushFormP(d->window ? window_getForm(d->window) : nullptr);
  return 1;
}

int Dialog_setActionActive(int argc) {
  UID_CHECK_ARGC(argc, 3);
  int active = popFlag();
  Dialog* d = nullptr;
  NAction* a = popNamedAction(&d);
  if (!a) return 0;
  // An action is active when both the program and the context allow it. Switching it on sets
  // NACT_ACTIVE only if NACT_CONTEXT_ON is set. Switching it off leaves the context bit alone, so
  // a later switch-on can make the action active again at once.
  if (active) {
    a->flags |= NACT_PROGRAM_ON;
    if (a->flags & NACT_CONTEXT_ON) a->flags |= NACT_ACTIVE;
  } else {
    a->flags &= static_cast<uint8_t>(~(NACT_PROGRAM_ON | NACT_ACTIVE));
  }
  return 0;
}

int Dialog_setActionHidden(int argc) {
  UID_CHECK_ARGC(argc, 3);
  int hidden = popFlag();
  Dialog* d = nullptr;
  NAction* a = popNamedAction(&d);
  if (!a) return 0;
  // Changes the action's flag only; no tree node is touched here.
  if (hidden)
    a->flags |= NACT_HIDDEN;
  else
    a->flags &= static_cast<uint8_t>(~NACT_HIDDEN);
  return 0;
}

// The attribute and both slot numbers must name the same property, otherwise one property's saved
// value would end up in another.
int Dialog_setActionText(int argc) { return actionValue(argc, A_text, NACT_TEXT, PEER_SAVED_TEXT); }

int Dialog_setActionImage(int argc) { return actionValue(argc, A_image, NACT_IMAGE, PEER_SAVED_IMAGE); }

int Dialog_setActionComment(int argc) { return actionValue(argc, A_comment, NACT_COMMENT, PEER_SAVED_COMMENT); }

int Dialog_setActionAttribute(int argc) {
  UID_CHECK_ARGC(argc, 4);
  std::string value = popText();
  std::string attribute = popText();
  std::string name = popText();
  // Takes the dialog without the check for a terminated one, since the state test in
  // dialog_setActionAttribute decides. The value passed on is never null, as popText turns NULL
  // into an empty text.
  Dialog* d = popAnySelf();
  if (!d) return 0;
  dialog_setActionAttribute(d, name.c_str(), attribute.c_str(), value.c_str());
  return 0;
}

int Dialog_setCompleterItems(int argc) {
  UID_CHECK_ARGC(argc, 2);
  Field* items = nullptr;
  qbx_popFieldP(&items);
  Dialog* d = popAnySelf();
  if (!d) return 0;
  dialog_setCompleterItems(d, items);
  return 0;
}

// ---------------------------------------------------------------- companions

int rts_dialog_fieldTouched(int argc) {
  UID_CHECK_ARGC(argc, 2);
  MyStackCell* before = mystack_top;
  fieldlist list;
  qbx_popArgList(&list);
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  qbx_status = 0;
  int r = 0;
  // Unlike the method, the built-in raises nothing for a NULL dialog and answers 0.
  if (d) {
    uihelp::KeepPopped keep(before);
    while (Field* f = fieldlist_next(&list)) {
      std::string entry = entryText(f);
      // Passing no error pointer means that an entry naming no field is not reported here; the
      // walk goes on with the next one.
      if ((r = forEachField(d, entry.c_str(), touchedOp, nullptr)) != 0) break;
    }
  }
  qbx_pushInt(r ? 1 : 0);
  return 1;
}

int rts_dialog_getFieldBuffer(int argc) {
  UID_CHECK_ARGC(argc, 2);
  std::string name = popText();
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  qbx_status = 0;
  // Without a dialog the result is an empty text, not NULL.
  qbx_pushStr(d ? getFieldBuffer(d, name.c_str()) : "");
  return 1;
}

int rts_dialog_getFieldBuffer2(int argc) {
  UID_CHECK_ARGC(argc, 3);
  MyStackCell* before = mystack_top;
  fieldlist vars, names;
  qbx_popArgList(&vars);
  // The variables were pushed last and so come off first. Both lists must be popped before the
  // dialog can be reached.
  qbx_popArgList(&names);
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  if (!d) return 0;
  uihelp::KeepPopped keep(before);
  // The buffer of one field into the next variable; false when the variables ran out.
  auto assignNext = [&](const char* field) {
    Field* v = fieldlist_next(&vars);
    if (!v) return false;
    field_assign_str(v, getFieldBuffer(d, field));
    return true;
  };
  while (Field* f = fieldlist_next(&names)) {
    std::string name = entryText(f);
    // "sr.*" is cut to "sr" and stands for the columns of that record in tree order, each taking
    // one variable. With columns a and b and the names "sr.*", "c", the third variable receives c.
    if (!name.empty() && name.back() == '*') {
      std::string record = name.substr(0, name.size() - 1);
      if (!record.empty() && record.back() == '.') record.pop_back();
      DomNode* rv = dialog_recordView(d, record.c_str());
      // An unknown record uses up no variable, so the next name is assigned to the variable this
      // one would have started with.
      if (!rv) continue;
      for (DomNode* link = rv->firstChild; link; link = link->next) {
        MyString* col = mydom_getAttr(link, A_colName);
        if (col && !assignNext(col->chars)) return 0;
      }
    } else if (!assignNext(name.c_str())) {
      return 0;
    }
  }
  return 0;
}

int rts_dialog_getNodeIndex(int argc) {
  UID_CHECK_ARGC(argc, 1);
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  // Needs no NULL test here: dialog_nodeIndex answers 0 for a null dialog.
  qbx_pushInt(dialog_nodeIndex(d));
  return 1;
}

int rts_dialog_action_set_attribute(int argc) {
  UID_CHECK_ARGC(argc, 4);
  std::string value = popText();
  std::string attribute = popText();
  std::string name = popText();
  Dialog* d = nullptr;
  qbx_popDialogP(&d);
  // A null dialog is passed on as it is and raises -8116 there, where the method form raises
  // -8083.
  dialog_setActionAttribute(d, name.c_str(), attribute.c_str(), value.c_str());
  return 0;
}

}  // extern "C"
