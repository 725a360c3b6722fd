// Control blocks and ATTRIBUTES of the interactive statements, the named
// dialog attributes of DIALOG blocks and ui.Dialog, and the hook that lets
// a program function see every new dialog.
//
// A classic statement hands its control blocks over as a list of integer
// codes, some followed by their values; each block's trigger number is its
// 1-based position in that list. Its ATTRIBUTES arrive as (code, value)
// pairs. Both lists are decoded straight into the dialog under construction.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "aui.h"
#include "myConv.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "qbxlib.h"
#include "ui_internal.h"
#include "vm_exception.h"

// Fills in the triggers, actions, flags and limits of a Dialog from two field lists or from one
// named attribute at a time. bindControlBlocks numbers the blocks, stores each number where the
// engine looks for that trigger, then runs the registered hook and reads its changes back from the
// DOM. setAttr and setDialogAttribute cover much the same settings through shared helpers, but the
// first works on d->currArray and skips what does not apply, while the second works on d->arrays
// and raises an error. The hook in g_bindHook outlives the dialogs and must be registered before
// the blocks of a dialog are bound.
#define CONTROLS_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_controls", __LINE__, "%s", #cond))

namespace {

// The hook registered by qbx_bind_new_dialog (one per process).
QbxFunction* g_bindHook = nullptr;

using uihelp::rtrim;
using uihelp::textOf;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool sameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The next value of a control-block list as text; a missing value is a
// list the compiler did not write.
std::string nextText(fieldlist* list) {
  Field* f = fieldlist_next(list);
  CONTROLS_ASSERT(f != NULL);
  return textOf(f);
}

// A missing or null field reads as 0, because v keeps its starting value.
int intOf(Field* f) {
  int v = 0;
  if (f && !field_is_null(f)) field_to_int(f, &v);
  return v;
}

// Array triggers go to the head of d->arrays, so the array must be attached before the blocks are
// bound; without one this is an internal error.
NArray* triggerArray(Dialog* d) {
  NArray* na = d->arrays;
  CONTROLS_ASSERT(na != NULL);
  return na;
}

// Returns -1 for a code that needs more than its number stored. Codes 12 and 28 also fill an array
// trigger slot, but need extra setup and are left to the switch in bindControlBlocks.
int arrayTriggerSlot(int code) {
  switch (code) {
    case 2: return NA_BEFORE_DELETE;
    case 4: return NA_BEFORE_ROW;
    case 5: return NA_BEFORE_INSERT;
    case 7: return NA_AFTER_DELETE;
    case 9: return NA_AFTER_ROW;
    case 10: return NA_AFTER_INSERT;
    case 15: return NA_ON_ROW_CHANGE;
    case 17: return NA_ON_EXPAND;
    case 18: return NA_ON_COLLAPSE;
    case 19: return NA_ON_DRAG_START;
    case 20: return NA_ON_DRAG_ENTER;
    case 21: return NA_ON_DRAG_OVER;
    case 22: return NA_ON_DROP;
    case 23: return NA_ON_DRAG_FINISHED;
    case 30: return NA_ON_SORT;
    default: return -1;
  }
}

// Row action blocks: code -> (predefined kind, row action slot).
bool rowActionOf(int code, int* kind, int* slot) {
  switch (code) {
    case 24: *kind = PA_INSERT, *slot = RA_INSERT; return true;
    case 25: *kind = PA_UPDATE, *slot = RA_UPDATE; return true;
    case 26: *kind = PA_DELETE, *slot = RA_DELETE; return true;
    case 27: *kind = PA_APPEND, *slot = RA_APPEND; return true;
    default: return false;
  }
}

// The NARR_NO_* bits forbid something, so callers pass "value == 0" for them; NARR_AUTO_APPEND and
// NARR_KEEP_CURRENT_ROW are set when the value is on.
void setPermission(NArray* na, uint8_t bit, bool on) {
  na->permissions = static_cast<uint8_t>(on ? (na->permissions | bit) : (na->permissions & ~bit));
}

// MAXCOUNT: never negative, and never beyond the length of a static array.
void setMaxCount(NArray* na, int t) {
  if (t < 0) t = 0;
  FieldType* type = na->programArray.type;
  // A limit that is too large is dropped, not cut down: with ftDim 10, a request for 12 leaves
  // maxCount as it was, while -3 is stored as 0.
  if (type && type->ftType == T_Array && t > type->ftDim) return;
  na->maxCount = t;
}

DomNode* doubleClickNode(NArray* na) {
  for (DomNode* n : {na->table, na->scrollable})
    if (n && (n->tagName == N_Table || n->tagName == N_ScrollGrid)) return n;
  return nullptr;
}

// Callers return right after this, before changing anything, so a refused attribute leaves the
// dialog as it was.
void raiseNotApplicable() {
  qbx_setErrMsg("");
  vm_exception(VM_EXC_ERROR, -8112);
}

}  // namespace

extern "C" {

// Reads an optional sign and the leading digits and ignores the rest; null text or text without
// digits gives 0. Values out of range end at the nearest int limit instead of wrapping.
int dialog_readDecimal(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    // Digits stop counting once v reaches 2147483648, which keeps v far from overflowing a long
    // long. "99999999999" stops at 9999999999 and is then cut to 2147483647.
    if (v < 2147483648LL) v = v * 10 + (*p - '0');
    p++;
  }
  // The sign is applied before the limits are checked, so "-2147483648" comes through exactly,
  // while the same digits without the sign become 2147483647.
  if (negative) v = -v;
  if (v > 2147483647LL) v = 2147483647LL;
  if (v < -2147483648LL) v = -2147483648LL;
  return static_cast<int>(v);
}

void dialog_setFillBufferTrigger(NArray* na, int trigger) {
  na->triggers[NA_ON_FILL_BUFFER] = trigger;
  na->flags |= NARR_FILL_BUFFER | NARR_FILL_DUE;
  if (na->dialog) na->dialog->inputFlags |= DLG_LENGTHS_CHANGED;
  // A negative count means it is not known yet. The test sees arrCount as it stands at this call;
  // a count attribute applied later replaces arrCount but leaves NARR_OPEN_COUNT alone.
  if ((na->flags & NARR_OPEN_COUNT) || na->arrCount < 0) {
    // The count stays undetermined: the fills let it grow page by page until one comes back short.
    na->flags |= NARR_OPEN_COUNT;
    // Starts with two pages' worth of rows: a page size of 10 gives a first count of 20.
    na->arrCount = 2 * na->pageSize;
  }
}

// Takes a new predefined action of this kind and turns it into a list action that carries the
// program's trigger number. The pointer kept in rowActions lets setDialogAttribute remove the
// action when the row operation is forbidden.
NAction* dialog_addRowAction(Dialog* d, NArray* na, int kind, int slot, int trigger) {
  NAction* a = newPredefinedAction(d, kind);
  a->flags |= NACT_LIST_ACTION;
  a->predefined = 0;
  a->trigger = trigger;
  na->rowActions[slot] = a;
  return a;
}

// Returns 0, or the first error code a block produces; in that case the remaining blocks are not
// read and the hook is not called.
int bindControlBlocks(Dialog* d, fieldlist* blocks) {
  int i = 0;
  int r = 0;
  while (Field* c = fieldlist_next(blocks)) {
    int code = intOf(c);
    // Counts blocks, not list entries, since each case consumes its own values. The list 3, 1,
    // "name", 8 gives the before-dialog trigger 1, the before-field trigger 2 and the after-dialog
    // trigger 3.
    i++;
    int slot = arrayTriggerSlot(code);
    if (slot >= 0) {
      triggerArray(d)->triggers[slot] = i;
      continue;
    }
    int kind = 0, rowSlot = 0;
    if (rowActionOf(code, &kind, &rowSlot)) {
      dialog_addRowAction(d, triggerArray(d), kind, rowSlot, i);
      continue;
    }
    switch (code) {
      case 0: addKeyActions(d, nextText(blocks).c_str(), i); break;
      case 1: r = setBeforeFieldTrigger(d, nextText(blocks).c_str(), i); break;
      case 3: d->beforeDialogTrigger = i; break;
      case 6: r = setAfterFieldTrigger(d, nextText(blocks).c_str(), i); break;
      case 8: d->afterDialogTrigger = i; break;
      case 11: r = addActionTrigger(d, nextText(blocks).c_str(), i, nullptr); break;
      case 12: {
        NArray* na = triggerArray(d);
        // A tree cannot be filled page by page through this trigger, so the statement is refused
        // with -8098.
        if (na->tree)
          r = -8098;
        else
          dialog_setFillBufferTrigger(na, i);
        break;
      }
      case 13: newIdleAction(d, i, dialog_readDecimal(nextText(blocks).c_str())); break;
      case 14: r = setOnChangeTrigger(d, nextText(blocks).c_str(), i); break;
      case 16: {
        // Two separate statements fix the reading order, name first and then field; as arguments
        // of one call the order would be unspecified.
        std::string name = nextText(blocks);
        std::string field = nextText(blocks);
        r = addActionTrigger(d, name.c_str(), i, field.c_str());
        break;
      }
      case 28: {
        NArray* na = triggerArray(d);
        na->triggers[NA_ON_SELECTION_CHANGE] = i;
        // The selection trigger also switches the array to multi-row selection.
        setMultiRowSelection(na, 1);
        break;
      }
      case 29: newTimerAction(d, i, dialog_readDecimal(nextText(blocks).c_str())); break;
      default: msgInternalError("ndialog_controls", __LINE__, "control block code %d", code);
    }
    if (r != 0) return r;
  }
  // Runs after all blocks are bound, so the hook sees the finished set of actions, and before the
  // loop below, which picks up what it changed in the nodes.
  if (g_bindHook && d->guiNode) {
    qbx_pushDomNodeP(d->guiNode);
    if (qbxFunction_invoke(g_bindHook, 1) < 0)
      msgInternalError("ndialog_controls", __LINE__, "%s", "the dialog binding hook failed");
  }
  // The engine keeps its own copy of label and hidden state, so both are taken from the DOM again.
  // An action whose node has no hidden attribute keeps its flag.
  for (ActionPeer* p = d->actionPeers; p; p = p->next) {
    if (!p->guiNode) continue;
    s_ass(&p->label, mydom_getAttr(p->guiNode, A_text));
    if (p->actionModel && mydom_getAttr(p->guiNode, A_hidden)) {
      NAction* a = p->actionModel;
      bool hidden = mydom_getAttrIDef(p->guiNode, A_hidden, 0) != 0;
      a->flags = static_cast<uint8_t>(hidden ? (a->flags | NACT_HIDDEN) : (a->flags & ~NACT_HIDDEN));
    }
  }
  return 0;
}

void setAttr(Dialog* d, fieldlist* attributes) {
  for (;;) {
    Field* c = fieldlist_next(attributes);
    if (!c) return;
    // The value is taken before anything is skipped, so the list stays aligned on pairs. A null
    // value leaves the setting at its current state.
    Field* value = fieldlist_next(attributes);
    CONTROLS_ASSERT(value != NULL);
    if (field_is_null(value)) continue;
    int code = intOf(c);
    std::string s = rtrim(textOf(value));
    int t = intOf(value);
    NGroup* g = d->groups;
    NArray* na = d->currArray;
    FieldEdit* first = d->edits;
    switch (code) {
      case 3: {
        // The first attribute replaces GUI_NOATTR; later ones add their bits to those already set.
        // The combined value then goes to the array's columns, or to the dialog's own fields if
        // there is no current array.
        d->ttyAttr = d->ttyAttr == GUI_NOATTR ? t : (t | d->ttyAttr);
        for (FieldEdit* e = na ? na->columns : d->edits; e; e = e->next) setTtyAttr(e, d->ttyAttr, 0, d->window);
        break;
      }
      case 5:
        if (g) g->help = t;
        break;
      case 16:
        // Only the lowest bit of the value counts, so no other group flag can be set by it.
        if (g) g->groupFlags = static_cast<uint8_t>((g->groupFlags & ~GROUP_WITHOUT_DEFAULTS) | (t & 1));
        break;
      case 17:
        if (na) na->arrCount = t;
        break;
      case 18:
        if (na) setMaxCount(na, t);
        break;
      case 19:
        if (na) setPermission(na, NARR_NO_INSERT, t == 0);
        break;
      case 20:
        if (na) setPermission(na, NARR_NO_APPEND, t == 0);
        break;
      case 21:
        if (na) setPermission(na, NARR_NO_DELETE, t == 0);
        break;
      case 22:
        if (first && first->widget) mydom_setAttrS(first->widget, A_century, s.c_str());
        break;
      case 24:
        if (first && first->widget) mydom_setAttrS(first->widget, A_format, s.c_str());
        break;
      case 25:
        if (first && first->widget) mydom_setAttrS(first->widget, A_picture, s.c_str());
        break;
      case 26:
        if (!first) break;
        if (first->widget) mydom_setAttrS(first->widget, A_shift, s.c_str());
        // The widget gets the text as given, but the engine's own shift flags react only to the
        // exact lower-case words.
        if (s == "up") first->flags |= EDIT_F_UPSHIFT;
        if (s == "down") first->flags |= EDIT_F_DOWNSHIFT;
        break;
      case 27:
        d->options = static_cast<uint8_t>(t != 0 ? (d->options | DLG_UNBUFFERED) : (d->options & ~DLG_UNBUFFERED));
        break;
      case 28: d->fieldOrder = t; break;
      case 29:
        if (na) setPermission(na, NARR_KEEP_CURRENT_ROW, t & 1);
        break;
      case 31:
        // The attribute says whether the action is wanted while the option says it is suppressed,
        // so 0 sets the bit. Code 32 works the same way.
        d->options = static_cast<uint8_t>(t == 0 ? (d->options | DLG_NO_ACCEPT_ACTION)
                                                 : (d->options & ~DLG_NO_ACCEPT_ACTION));
        break;
      case 32:
        d->options = static_cast<uint8_t>(t == 0 ? (d->options | DLG_NO_CANCEL_ACTION)
                                                 : (d->options & ~DLG_NO_CANCEL_ACTION));
        break;
      case 33:
        if (na) setPermission(na, NARR_AUTO_APPEND, t != 0);
        break;
      case 34:
        if (g) s_ass(&g->name, mystr_getUnique(lower(s).c_str()));
        break;
      case 35:
        if (na) {
          if (DomNode* n = doubleClickNode(na)) mydom_setAttrS(n, A_doubleClick, s.c_str());
        }
        break;
      case 38:
        // Unlike the other array attributes here, this one is not skipped when there is no current
        // array.
        CONTROLS_ASSERT(na != NULL);
        setFocusOnField(na);
        break;
      // Known codes with no effect at this point; they are listed so that the default case reports
      // only unknown ones.
      case 4: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 23:
      case 30: case 36: case 37:
        break;
      default: msgInternalError("ndialog_controls", __LINE__, "attribute code %d", code);
    }
  }
}

void setDialogAttribute(Dialog* d, const char* name, const char* value) {
  const char* n = name ? name : "";
  // A null value reads as 0, so it forbids INSERT ROW just as "0" does.
  int v = dialog_readDecimal(value);
  NGroup* g = d->groups;
  NArray* na = d->arrays;
  // An array outside the dialog's first group counts as no array, and the attributes that need one
  // are then refused.
  if (na && na->group != g) na = nullptr;
  // A read-only array refuses the row editing attributes, while DOUBLECLICK and FOCUSONFIELD
  // require one.
  bool display = na && (na->flags & NARR_READONLY);
  struct RowPermission {
    const char* name;
    uint8_t bit;
    int slot;
  };
  static const RowPermission rows[] = {
      {"INSERT ROW", NARR_NO_INSERT, RA_INSERT},
      {"APPEND ROW", NARR_NO_APPEND, RA_APPEND},
      {"DELETE ROW", NARR_NO_DELETE, RA_DELETE},
  };
  for (const RowPermission& p : rows) {
    if (!sameName(n, p.name)) continue;
    if (!na || display) return raiseNotApplicable();
    setPermission(na, p.bit, v == 0);
    // Forbidding the operation also removes its row action. Allowing it again only clears the
    // permission bit and creates no action.
    if (v == 0) removeAction(d, &na->rowActions[p.slot]);
    return;
  }
  if (sameName(n, "AUTO APPEND")) {
    if (!na || display) return raiseNotApplicable();
    setPermission(na, NARR_AUTO_APPEND, v != 0);
  } else if (sameName(n, "KEEP CURRENT ROW")) {
    if (!na) return raiseNotApplicable();
    setPermission(na, NARR_KEEP_CURRENT_ROW, v != 0);
  } else if (sameName(n, "MAXCOUNT")) {
    if (!na || display) return raiseNotApplicable();
    setMaxCount(na, v);
  } else if (sameName(n, "COUNT")) {
    if (!na) return raiseNotApplicable();
    na->arrCount = v;
  } else if (sameName(n, "WITHOUT DEFAULTS")) {
    if (g) g->groupFlags = static_cast<uint8_t>((g->groupFlags & ~GROUP_WITHOUT_DEFAULTS) | (v != 0 ? 1 : 0));
  } else if (sameName(n, "HELP")) {
    if (g) g->help = v;
    newPredefinedAction(d, PA_HELP);
  } else if (sameName(n, "NAME")) {
    if (g) s_ass(&g->name, mystr_getUnique(lower(value ? value : "").c_str()));
  } else if (sameName(n, "DOUBLECLICK")) {
    if (!na || !display) return raiseNotApplicable();
    if (DomNode* node = doubleClickNode(na)) mydom_setAttrS(node, A_doubleClick, value ? value : "");
  } else if (sameName(n, "DETAILACTION") || sameName(n, "ACCESSORYTYPE")) {
    // Accepted for the mobile front ends' sake; nothing to do here.
  } else if (sameName(n, "FOCUSONFIELD")) {
    if (!na || !display) return raiseNotApplicable();
    setFocusOnField(na);
  } else if (sameName(n, "FIELD ORDER")) {
    // Only the three modes below are accepted, in upper or lower case; a null or empty value is
    // refused too.
    std::string mode = rtrim(value ? value : "");
    if (sameName(mode.c_str(), "FORM"))
      d->fieldOrder = DLG_ORDER_FORM;
    else if (sameName(mode.c_str(), "UNCONSTRAINED"))
      d->fieldOrder = DLG_ORDER_UNCONSTRAINED;
    else if (sameName(mode.c_str(), "CONSTRAINED"))
      d->fieldOrder = DLG_ORDER_CONSTRAINED;
    else
      return raiseNotApplicable();
  } else if (sameName(n, "UNBUFFERED")) {
    d->options = static_cast<uint8_t>(v != 0 ? (d->options | DLG_UNBUFFERED) : (d->options & ~DLG_UNBUFFERED));
  } else {
    msgError1(-8088, n);
  }
}

// Returns 1 when the hook is registered. An empty or unknown name returns 0 and keeps the previous
// hook.
int dialog_setBindHook(const char* name) {
  if (!name || !*name) return 0;
  QbxFunction* f = qbxFunction_lookupPR(name, 1, 0);
  if (!f) {
    QbxFunction* any = vm_findFunctionLt(name);
    // The fallback accepts only a function with one parameter and no result, because
    // bindControlBlocks pushes just the dialog node and pops nothing afterwards.
    if (any && any->nPar == 1 && any->nRet == 0) f = any;
  }
  if (!f) return 0;
  g_bindHook = f;
  return 1;
}

int qbx_bind_new_dialog(int argc) {
  if (argc != 1) msgInternalError("ndialog_controls", __LINE__, "%s", "argc==1");
  MyString* s = nullptr;
  qbx_popMyStringP(&s);
  std::string name = uihelp::clipped(s);
  // The result is not used, so a name that matches no function raises no error here.
  dialog_setBindHook(name.c_str());
  return 0;
}

}  // extern "C"
