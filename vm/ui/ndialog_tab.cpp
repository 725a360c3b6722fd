// Tab order, field focus and field navigation: the order in which the items
// of a dialog take the focus, the moves between items and between the
// columns of the current row, clicks, value changes from the front end and
// the checks made when a field or a sub-dialog is left.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myConv.h"
#include "myLog.h"
#include "myWindow.h"
#include "ndialog_engine.h"

// The condition's own text is passed as an argument and not as the format, so a percent sign in it
// would do no harm.
#define TAB_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog", __LINE__, "%s", #cond))

namespace {

// Gives an empty string for a null field or one without a column name, so the trace output can
// print the result directly.
const char* colName(FieldEdit* e) {
  const char* n = e ? edit_getColName(e) : nullptr;
  return n ? n : "";
}

NGroup* groupOf(FieldEdit* e) { return e ? static_cast<NGroup*>(e->dialogState) : nullptr; }
bool isMenu(Dialog* d) { return (d->kindFlags & DLG_IS_MENU) != 0; }
bool isPrompt(Dialog* d) { return (d->kindFlags & DLG_IS_PROMPT) != 0; }
bool anyField(Dialog*) { return dialog_anyFieldMode != 0; }

// A field without a form node and a node without the attribute both give 0, which the order treats
// as having no place.
int formTabIndex(FieldEdit* e) { return e->formField ? mydom_getAttrIDef(e->formField, A_tabIndex, 0) : 0; }

bool isMenuCommand(NTabItem* t) {
  return t->type == TI_ACTION && (static_cast<ActionPeer*>(t->object)->flags & PEER_MENU_OPTION);
}

// The test above 0 leaves out both -1 (not numbered yet) and 0 (no place in the order).
bool candidate(Dialog* d, NTabItem* t) { return t->tabIndex > 0 && tabItemFocusable(d, t, dialog_anyFieldMode); }

// Both bounds are exclusive, and among equal indices the first in the list wins. With items 1, 2
// and 5, the smallest above 2 is 5 and the largest below 2 is 1; null means there is none.
NTabItem* itemWithIndex(Dialog* d, int below, int above, bool largest) {
  NTabItem* best = nullptr;
  for (NTabItem* t = d->tabItems; t; t = t->next) {
    if (!candidate(d, t) || t->tabIndex <= above || t->tabIndex >= below) continue;
    if (!best || (largest ? t->tabIndex > best->tabIndex : t->tabIndex < best->tabIndex)) best = t;
  }
  return best;
}

bool wraps(Dialog* d) { return anyField(d) || isMenu(d) || window_isInputWrap(); }

bool columnCandidate(Dialog* d, FieldEdit* c) { return anyField(d) || edit_isEntry(c); }

// Column tab index: the form's index, 0 when negative or for non-entry columns.
int columnIndex(Dialog* d, FieldEdit* c) {
  // The 0 keeps such a column out of the searches by form order, which accept only indices above 0
  // or above a starting index that is itself at least 0.
  if (!anyField(d) && !edit_isEntry(c)) return 0;
  int i = formTabIndex(c);
  return i < 0 ? 0 : i;
}

}  // namespace

extern "C" {

int32_t dialog_anyFieldMode = 0;

int edit_isNotEditable(FieldEdit* e) {
  // True only for a column of an array that carries both flags; a field outside an array gives
  // false.
  NArray* na = e ? static_cast<NArray*>(e->array) : nullptr;
  return na && (na->flags & NARR_READONLY) && (na->flags & NARR_INPUT);
}

// ---------------------------------------------------------------- tab order

void computeTabOrder(Dialog* d) {
  // The order is worked out once and kept, so new items or changed form indices have no effect
  // until DLG_TAB_ORDER_KNOWN is cleared.
  if (d->flags & DLG_TAB_ORDER_KNOWN) return;
  d->flags |= DLG_TAB_ORDER_KNOWN;
  if (isMenu(d)) {
    int n = 0;
    for (NTabItem* t = d->tabItems; t; t = t->next) {
      if (t->type != TI_ACTION) continue;
      ActionPeer* p = static_cast<ActionPeer*>(t->object);
      // A skipped key action uses up no number and keeps the tab index it had.
      if ((p->flags & PEER_KEY) && !actionTabTest(p)) continue;
      t->tabIndex = ++n;
      setPeerTabIndexRt(p, n);
    }
    return;
  }
  // Holds the highest index given so far, so whatever the form leaves unnumbered is placed after
  // it.
  int m = 0;
  bool form = d->fieldOrder == DLG_ORDER_FORM;
  // -1 means not numbered yet. It must differ from 0, which a form can give: a field with 0 is not
  // numbered below and stays out of the order.
  for (NTabItem* t = d->tabItems; t; t = t->next) t->tabIndex = -1;
  if (form) {
    for (NTabItem* t = d->tabItems; t; t = t->next) {
      if (t->type == TI_FIELD) {
        FieldEdit* e = static_cast<FieldEdit*>(t->object);
        t->tabIndex = formTabIndex(e);
        setFieldTabIndexRt(e, t->tabIndex);
        if (t->tabIndex > m) m = t->tabIndex;
      } else if (t->type == TI_ARRAY) {
        // The array takes the first nonzero index in column order, not the smallest: columns with
        // 0, 4 and 3 give the array 4, and m becomes at least 4.
        t->tabIndex = 0;
        for (FieldEdit* c = static_cast<NArray*>(t->object)->columns; c; c = c->next) {
          int i = formTabIndex(c);
          setFieldTabIndexRt(c, i);
          if (i > m) m = i;
          if (t->tabIndex == 0 && i != 0) t->tabIndex = i;
        }
      } else if (isMenuCommand(t)) {
        ActionPeer* p = static_cast<ActionPeer*>(t->object);
        // Only the first button view counts. Without one the command stays at -1 and is numbered
        // in the last loop; a button with index 0 leaves it at 0, out of the order.
        int i = -1;
        for (int v = 0; v < p->viewCount; v++)
          if (p->views[v]->tagName == N_Button) {
            i = mydom_getAttrIDef(p->views[v], A_tabIndex, 0);
            break;
          }
        t->tabIndex = i;
        if (i >= 0) setPeerTabIndexRt(p, i);
        if (i > m) m = i;
      }
    }
  }
  // Fields and arrays not numbered yet follow in the order they were added
  // (numbering all arrays before the fields would put a DISPLAY ARRAY ahead
  // of the INPUT declared before it in a DIALOG block).
  for (NTabItem* t = d->tabItems; t; t = t->next) {
    // Each column gets a number of its own and the array takes the first of them. A field, an
    // array of two unnumbered columns and another field, with m at 0, get 1, 2 and 3, and 4; the
    // array itself gets 2.
    if (t->type == TI_ARRAY) {
      for (FieldEdit* c = static_cast<NArray*>(t->object)->columns; c; c = c->next) {
        if (c->tabIndex >= 0) continue;
        setFieldTabIndexRt(c, ++m);
        if (t->tabIndex <= 0) t->tabIndex = m;
      }
    } else if (t->type == TI_FIELD && t->tabIndex < 0) {
      t->tabIndex = ++m;
      setFieldTabIndexRt(static_cast<FieldEdit*>(t->object), m);
    }
  }
  // Commands come in a loop of their own so that they follow the fields and columns, wherever they
  // stand in the list.
  for (NTabItem* t = d->tabItems; t; t = t->next) {
    if (!isMenuCommand(t) || t->tabIndex >= 0) continue;
    t->tabIndex = ++m;
    setPeerTabIndexRt(static_cast<ActionPeer*>(t->object), m);
  }
}

NTabItem* firstItem(Dialog* d, int anyFieldFlag) {
  computeTabOrder(d);
  // The focus test is left out only when the order is not the form's and the caller passed a
  // nonzero flag.
  bool check = d->fieldOrder == DLG_ORDER_FORM || !anyFieldFlag;
  NTabItem* best = nullptr;
  for (NTabItem* t = d->tabItems; t; t = t->next) {
    if (t->tabIndex <= 0 || (check && !tabItemFocusable(d, t, anyFieldFlag))) continue;
    if (!best || t->tabIndex < best->tabIndex) best = t;
  }
  // The fallback is the head of the list, which may have no positive index and may not be
  // focusable; null is returned only for a dialog without items.
  return best ? best : d->tabItems;
}

NTabItem* nextItem(Dialog* d) {
  computeTabOrder(d);
  NTabItem* ref = d->currItem;
  // While a sub-dialog is being entered or a multiple dialog is ending, the move starts from the
  // recorded item instead of the current one.
  if (d->currState == DS_BEFORE) ref = d->nextGroup;
  else if (d->currState == DS_AFTER_DIALOG && (d->kindFlags & DLG_IS_MD)) ref = d->targetItem;
  // Without a reference the first item counts as the current one, so the search finds the item
  // after it.
  if (!ref) ref = firstItem(d, 0);
  int from = ref ? ref->tabIndex : 0;
  if (NTabItem* t = itemWithIndex(d, INT_MAX, from, false)) return t;
  // Null tells the caller that there is no item to go on to.
  if (isPrompt(d) || !wraps(d)) return nullptr;
  NTabItem* t = firstItem(d, 0);
  if (!t) return nullptr;
  // firstItem may have fallen back to an item that cannot take the focus, so it is tested again
  // here, except for menus.
  if (isMenu(d) || tabItemFocusable(d, t, dialog_anyFieldMode)) return t;
  return nullptr;
}

NTabItem* prevItem(Dialog* d) {
  computeTabOrder(d);
  // Finds the starting index by state, much as nextItem does, and then takes the largest index
  // below it.
  int from;
  if (d->currState == DS_BEFORE) {
    TAB_ASSERT(d->nextGroup != NULL);
    from = d->nextGroup->tabIndex;
  } else if (d->currState == DS_BEFORE_DIALOG) {
    NTabItem* f = firstItem(d, 0);
    from = f ? f->tabIndex : 0;
  } else if (d->currState == DS_AFTER_DIALOG && (d->kindFlags & DLG_IS_MD)) {
    NTabItem* f = d->targetItem ? d->targetItem : firstItem(d, 0);
    from = f ? f->tabIndex : 0;
  } else {
    TAB_ASSERT(d->currItem != NULL);
    from = d->currItem->tabIndex;
  }
  if (NTabItem* t = itemWithIndex(d, from, 0, true)) return t;
  // Unlike nextItem, which returns null here, a dialog that does not wrap stays on its current
  // item.
  if (isPrompt(d) || !wraps(d)) return d->currItem;
  // Wrapping backwards takes the largest index of all focusable items; the result is null when
  // none has a positive index.
  return itemWithIndex(d, INT_MAX, 0, true);
}

// ---------------------------------------------------------------- columns

FieldEdit* firstColumn(NArray* na) {
  Dialog* d = na->dialog;
  // Outside the form's order the first column is simply the head of the list, whether it can be
  // entered or not.
  if (d->fieldOrder != DLG_ORDER_FORM) return na->columns;
  FieldEdit* best = nullptr;
  for (FieldEdit* c = na->columns; c; c = c->next) {
    int i = columnIndex(d, c);
    if (columnCandidate(d, c) && i > 0 && (!best || i < columnIndex(d, best))) best = c;
  }
  if (best) return best;
  // No usable column has a positive index: the first entry column is taken, and failing that the
  // head of the list, so the result is null only for an array without columns.
  for (FieldEdit* c = na->columns; c; c = c->next)
    if (edit_isEntry(c)) return c;
  return na->columns;
}

FieldEdit* lastColumn(NArray* na) {
  Dialog* d = na->dialog;
  FieldEdit* best = nullptr;
  if (d->fieldOrder == DLG_ORDER_FORM)
    for (FieldEdit* c = na->columns; c; c = c->next) {
      int i = columnIndex(d, c);
      if (columnCandidate(d, c) && i > 0 && (!best || i > columnIndex(d, best))) best = c;
    }
  if (best) return best;
  // Reached outside the form's order or when no column has a usable index: the last of the list,
  // without a test for entry.
  for (FieldEdit* c = na->columns; c; c = c->next) best = c;
  return best;
}

FieldEdit* nextColumn(Dialog* d) {
  NArray* na = d->currArray;
  TAB_ASSERT(na != NULL);
  // While the sub-dialog is being entered, or when there is no current field, the move starts from
  // the first column.
  FieldEdit* ref = d->currState == DS_BEFORE || !d->currField ? firstColumn(na) : d->currField;
  TAB_ASSERT(ref != NULL);
  FieldEdit* found = nullptr;
  if (d->fieldOrder == DLG_ORDER_FORM) {
    // A starting column with index 0 lies before all numbered ones, so the search then gives the
    // lowest index.
    int from = columnIndex(d, ref);
    for (FieldEdit* c = na->columns; c; c = c->next) {
      int i = columnIndex(d, c);
      if (i > from && (!found || i < columnIndex(d, found))) found = c;
    }
  } else {
    for (FieldEdit* c = ref->next; c && !found; c = c->next)
      if (columnCandidate(d, c)) found = c;
  }
  // Only the any-field mode wraps around within the row; otherwise null tells the caller that the
  // row has no further column.
  if (!found && anyField(d)) found = firstColumn(na);
  return found;
}

FieldEdit* prevColumn(Dialog* d) {
  NArray* na = d->currArray;
  TAB_ASSERT(na != NULL);
  FieldEdit* ref = d->currState == DS_BEFORE || !d->currField ? firstColumn(na) : d->currField;
  TAB_ASSERT(ref != NULL);
  FieldEdit* found = nullptr;
  if (d->fieldOrder == DLG_ORDER_FORM) {
    int from = columnIndex(d, ref);
    // A column without an index counts as lying past the end: with the others at 2 and 5, going
    // back from it leads to 5.
    if (from == 0) from = INT_MAX;
    for (FieldEdit* c = na->columns; c; c = c->next) {
      int i = columnIndex(d, c);
      if (i > 0 && i < from && (!found || i > columnIndex(d, found))) found = c;
    }
  } else {
    // The walk runs from the head and overwrites the result until it meets the starting column,
    // which leaves the nearest candidate before it.
    for (FieldEdit* c = na->columns; c && c != ref; c = c->next)
      if (columnCandidate(d, c)) found = c;
  }
  if (!found && anyField(d)) found = lastColumn(na);
  return found;
}

// ---------------------------------------------------------------- moves

void nextItemEvent(Dialog* d, NTabItem* item) {
  if (dialog_traceEnabled) {
    const char* name = "";
    if (item->type == TI_ARRAY) {
      MyString* n = static_cast<NArray*>(item->object)->name;
      name = n ? n->chars : "";
    } else if (item->type == TI_FIELD) {
      name = colName(static_cast<FieldEdit*>(item->object));
    } else {
      MyString* n = static_cast<ActionPeer*>(item->object)->name;
      name = n ? n->chars : "";
    }
    std::fprintf(stderr, "ndialog.nextItemEvent %s\n", name);
  }
  d->targetItem = item;
  // Flags left from an earlier field move would otherwise also govern the move to this item.
  d->navFlags &= ~(DLG_NAV_WALK_TO_TARGET | DLG_NAV_JUMP_TO_TARGET);
  d->zz_event = ZZ_TARGET;
  clearFocus();
}

// An element that is not in the list gives -1 and so compares as lying before every listed one.
static int positionIn(FieldEdit* list, FieldEdit* e) {
  int i = 0;
  for (FieldEdit* c = list; c; c = c->next, i++)
    if (c == e) return i;
  return -1;
}

void changeField0(Dialog* d, FieldEdit* e) {
  TAB_ASSERT(e != NULL);
  NTabItem* item = tabItemOfEdit(d->tabItems, e);
  // The sub-dialog is already being left, so only the item to enter next is recorded and no new
  // event is raised.
  if (d->currState == DS_AFTER) {
    d->nextGroup = item;
    return;
  }
  if (d->currField) fieldMoveDirection(d, e);
  // The item is used without a null test: the field must belong to one of the dialog's tab items.
  if (item->type == TI_ARRAY) {
    NArray* na = static_cast<NArray*>(item->object);
    if (item != d->currItem) {
      // An array shown as plain fields is entered at the row on display, which is the one at the
      // array's offset.
      if ((na->flags & NARR_PLAIN_FIELDS) && na->currRow != na->arrOffs) na->currRow = na->arrOffs;
      nextItemEvent(d, item);
      // The item is only the array, so the column that was asked for is noted on the array itself.
      if (!(na->flags & NARR_READONLY)) na->nextField = e;
    } else if (!(na->flags & NARR_READONLY)) {
      clickOnColumnEvent(d, e);
    }
    return;
  }
  d->targetItem = item;
  d->navFlags |= DLG_NAV_JUMP_TO_TARGET;
  d->zz_event = ZZ_TARGET;
  NArray* ca = d->currArray;
  bool focusOnField = ca && (ca->flags & NARR_READONLY) && (ca->flags & NARR_INPUT);
  if (d->fieldOrder == DLG_ORDER_CONSTRAINED && !(d->kindFlags & DLG_IS_MD) && dialog_constrainedOrder &&
      !focusOnField) {
    // In constrained order the walk flag is set beside the jump flag, with the direction taken
    // from the places in the field list: from place 4 to place 1 goes backwards, from 1 to 4
    // forwards.
    d->navFlags |= DLG_NAV_WALK_TO_TARGET;
    if (d->currField && positionIn(d->edits, e) < positionIn(d->edits, d->currField))
      d->inputFlags |= DLG_BACKWARDS;
    else
      d->inputFlags &= ~DLG_BACKWARDS;
    d->inputFlags &= ~DLG_VERTICAL;
  }
}

NTabItem* clickOnFieldEvent(Dialog* d, FieldEdit* e, DomNode* event) {
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.clickOnFieldEvent %s\n", colName(e));
  NArray* na = static_cast<NArray*>(e->array);
  bool displayColumn = na && (na->flags & NARR_READONLY);
  // A field that cannot be entered is refused unless it is a column of a read-only array; null
  // means that the click changed nothing.
  if (!edit_isEntry(e) && !displayColumn) return nullptr;
  if (e != d->currField) changeField0(d, e);
  // Done after the field change, and also when the click falls in the current field, where just
  // the cursor moves.
  applyCursorFromEvent(e, event);
  return tabItemOfEdit(d->tabItems, e);
}

NTabItem* focusField(Dialog* d, FieldEdit* e) {
  d->pendingAction = nullptr;
  resetCursor(e);
  clearFocus();
  NTabItem* item = tabItemOfEdit(d->tabItems, e);
  if (item->type == TI_ARRAY) {
    NArray* na = static_cast<NArray*>(item->object);
    // In an input array that is already current, the move stays within the row. Before the row is
    // entered the field is set directly; later an event asks for it. Other arrays go on to the
    // full restart below.
    if (na->flags & NARR_INPUT) {
      na->nextField = e;
      d->lastNavField = e;
      if (na == d->currArray) {
        if (d->currState == DS_BEFORE_ROW) {
          d->currField = e;
          d->lastNavField = nullptr;
        } else {
          d->zz_event = ZZ_ROW_FIELD;
          if (d->currState == DS_BEFORE_FIELD) d->lastNavField = nullptr;
        }
        return item;
      }
    }
  }
  d->navFlags &= ~(DLG_NAV_WALK_TO_TARGET | DLG_NAV_JUMP_TO_TARGET);
  d->targetItem = item;
  d->zz_event = ZZ_TARGET;
  // From here the dialog starts over towards the target: with the current item, field and array
  // dropped and the state back at DS_INIT, nothing of the old position remains.
  d->currItem = nullptr;
  d->currField = nullptr;
  d->currState = DS_INIT;
  d->level = DL_DIALOG;
  if (NArray* ca = d->currArray) {
    ca->requestedRow = -1;
    d->currArray = nullptr;
  }
  return item;
}

// ---------------------------------------------------------------- checks

int checkFieldOnLeave(Dialog* d, FieldEdit* e) {
  if (!edit_isEntry(e)) return 0;
  NArray* na = static_cast<NArray*>(e->array);
  // An array without rows has no value to check.
  if (na && na->arrCount == 0) return 0;
  int status = fieldInputStatus(e);
  if (status == 0) return 0;
  // On failure the focus goes back to the field and the pending action is dropped; the status
  // tells the caller to stop leaving.
  showError(&d->currField, status);
  d->pendingAction = nullptr;
  focusField(d, e);
  return status;
}

// Returns 0 when the field may be left, otherwise the error, with the dialog set back to
// interactive input. Query fields are checked by building their condition, changed fields by
// assigning them, and unchanged ones by their input status.
int validateCurrentField(Dialog* d) {
  FieldEdit* e = d->currField;
  if (!e || edit_isNotEditable(e) || (e->formField && gui_nodeIsHidden(e->formField))) return 0;
  int error = 0;
  if (e->flags2 & EDIT_F2_QUERY) {
    // This buffer serves only to find out whether the input is valid; its text is discarded.
    StringBuffer* q = StringBuffer_create();
    error = edit_makeQuery(e, q);
    StringBuffer_free(q);
    if (error == 0) {
      if ((d->options & DLG_UNBUFFERED) && d->exitStatus == 0)
        for (NGroup* g = d->groups; g; g = g->next)
          if (g->queryVariable.data) buildConstructQuery(d->edits, g);
      return 0;
    }
  } else if (d->inputFlags & DLG_MODIFIED) {
    // The input has already reached the variable; a second call must not convert and assign it
    // again.
    if (d->inputFlags & DLG_ASSIGNED) return 0;
    error = edit_unloadTarget(e);
    if (error == 0) {
      d->inputFlags |= DLG_ASSIGNED;
      // Reloading shows the value as the variable now holds it; with a completer active the typed
      // text is left alone.
      if (!currentCompleter(d)) edit_loadTarget(e);
      return 0;
    }
  } else {
    error = edit_getInputStatus(e, 1);
    if (error == 0 || error == -1305) return 0;
    // This status is let pass when the field has no variable or the variable is null.
    if (error == -1301 && (!e->target.data || field_is_null(&e->target))) return 0;
  }
  showError(&d->currField, error);
  d->pendingAction = nullptr;
  d->currState = DS_INTERACTIVE;
  if (error != -8138) resetCursor(e);
  if (d->currArray) ensureCurrentRowVisible(d->currArray);
  return error;
}

int dialog_accept(Dialog* d) {
  if (dialog_traceEnabled) std::fputs("ndialog.accept\n", stderr);
  int error = validateCurrentField(d);
  if (error) return error;
  // Accepting takes two passes. The first only raises the event; the check of all entry fields
  // waits until the dialog has reached DS_AFTER_DIALOG.
  if (d->currState != DS_AFTER_DIALOG) {
    d->zz_event = ZZ_ACCEPT;
    return 0;
  }
  // A failing field becomes the new target and the result is still 0, so 0 does not tell the
  // caller that the dialog has ended.
  FieldEdit* bad = checkEntryFields(d, d->edits);
  if (bad) {
    if (!(d->kindFlags & DLG_IS_MD)) d->inputFlags |= DLG_SKIP_BEFORE_FIELD;
    resetCursor(bad);
    nextItemEvent(d, tabItemOfEdit(d->tabItems, bad));
    return 0;
  }
  d->currState = DS_CANCEL;
  return 0;
}

void setFieldValueFromEvent(Dialog* d, FieldEdit* e, const char* text) {
  bool locked = (e->widget && mydom_getAttrIDef(e->widget, A_notEditable, 0) != 0) || edit_isNotEditable(e);
  if (locked) {
    // The text is copied first and then set again by way of two other values, so the sequence
    // holds a real change even when the old text is empty.
    std::string old = e->buffer ? e->buffer->str : "";
    edit_setValueS(e, "@");
    edit_setValueS(e, "");
    edit_setValueS(e, old.c_str());
    showError(&d->currField, -8111);
    return;
  }
  edit_setValueS(e, text);
  edit_setTouched(e, 1);
  e->flags2 |= EDIT_F2_PENDING;
  if (!e->buffer) e->buffer = StringBuffer_create();
  mystrb_setS(e->buffer, text);
  // Setting the one flag and clearing the other makes validateCurrentField assign the new text,
  // even if an earlier one had been assigned.
  d->inputFlags |= DLG_MODIFIED;
  d->inputFlags &= ~DLG_ASSIGNED;
  if (e == d->currField && wantsImmediateChange(d, e)) {
    // A date field raises the event only once its text can be assigned, so a half-typed date does
    // not.
    bool dateEdit = e->view && e->view->tagName == N_DateEdit;
    if (!dateEdit || edit_isAssignableInput(e)) d->zz_event = ZZ_VALUE_CHANGED;
  }
}

void mydialog_notifyDisplayTo(DomNode* node) {
  Dialog* d = firstDialog;
  if (!d || !d->currField || d->currField->formField != node) return;
  // With this flag reloadDialog reloads the field even over typed text that has not been assigned.
  d->inputFlags |= DLG_RELOAD_FIELD;
  edit_selectAllText(d->currField);
}

// ---------------------------------------------------------------- sub-dialogs

int beforeGroup(Dialog* d, NTabItem* t) {
  // Returns 1 when another sub-dialog is entered; 0 for an action or for an item of the current
  // group, where nothing changes.
  NGroup* g;
  if (t->type == TI_ARRAY) g = static_cast<NArray*>(t->object)->group;
  else if (t->type == TI_FIELD) g = groupOf(static_cast<FieldEdit*>(t->object));
  else return 0;
  if (g == d->currGroup) return 0;
  d->currGroup = g;
  d->currState = DS_BEFORE;
  // The touched marks start afresh on each entry, so they tell only what was changed since then.
  for (FieldEdit* e = d->edits; e; e = e->next)
    if (groupOf(e) == g) edit_setTouched(e, 0);
  d->zz_event = ZZ_GROUP_ENTERED;
  d->currField = nullptr;
  if (t->type == TI_ARRAY) {
    d->currArray = static_cast<NArray*>(t->object);
    setCurrRow(d, d->currArray);
  } else {
    d->currArray = nullptr;
  }
  return 1;
}

int leaveGroup(Dialog* d, NGroup* g) {
  // Returns 0 when there is nothing to leave, 1 when the group is left, and -1 when a field fails
  // its check; the focus is then already back on that field.
  NGroup* cur = d->currGroup;
  if (!cur || g == cur) return 0;
  // After an interrupt the fields are not checked and the query variable becomes null instead of
  // receiving a condition.
  if (d->flags & DLG_INTERRUPTED) {
    if (cur->queryVariable.data) field_init_null(&cur->queryVariable);
  } else {
    for (FieldEdit* e = d->edits; e; e = e->next)
      if (groupOf(e) == cur && checkFieldOnLeave(d, e) != 0) return -1;
    if (d->exitStatus == 0 && cur->queryVariable.data) buildConstructQuery(d->edits, cur);
  }
  // In this state changeField0 only records the next item, so a further field change does not
  // disturb the leaving.
  d->currState = DS_AFTER;
  d->zz_event = ZZ_GROUP_LEFT;
  return 1;
}

// ---------------------------------------------------------------- field texts and lists

const char* getFieldBuffer(Dialog* d, const char* name) {
  // The result lies in the dialog's scratch buffer and holds only until the next call. An unknown
  // name gives an empty text, a null dialog gives null.
  if (!d) return nullptr;
  FieldEdit* e = fieldInList(d->edits, name);
  for (NArray* na = d->arrays; na && !e; na = na->next) e = fieldInList(na->columns, name);
  if (!d->scratchText) d->scratchText = StringBuffer_create();
  if (!e) {
    mystrb_clear(d->scratchText);
    return d->scratchText->str;
  }
  // Typed text that may not have reached the field's value yet takes precedence for the current
  // field.
  if (e == d->currField && (d->inputFlags & DLG_MODIFIED) && e->buffer) {
    mystrb_setS(d->scratchText, e->buffer->str);
  } else {
    MyString* v = edit_getValue(e);
    mystrb_setS(d->scratchText, v ? v->chars : "");
  }
  // Trailing blanks are cut: two letters followed by two blanks go from length 4 to 2, and a text
  // of blanks becomes empty.
  int n = d->scratchText->len;
  while (n > 0 && d->scratchText->str[n - 1] == ' ') n--;
  mystrb_setSN(d->scratchText, d->scratchText->str, n);
  return d->scratchText->str;
}

// Stops at the first nonzero result of the operation and returns it. A failed lookup also returns
// 0, so a caller that must tell the two apart has to pass error and read it.
int forEachField(Dialog* d, const char* pattern, int (*operation)(Dialog*, FieldEdit*), int* error) {
  if (error) *error = 0;
  size_t n = std::strlen(pattern);
  if (std::strcmp(pattern, "*") == 0) {
    for (FieldEdit* e = d->edits; e; e = e->next)
      if (int r = operation(d, e)) return r;
    for (NArray* na = d->arrays; na; na = na->next)
      for (FieldEdit* c = na->columns; c; c = c->next)
        if (int r = operation(d, c)) return r;
    return 0;
  }
  // The length test also keeps an empty pattern from being read before its start. The pattern
  // "rec.*" loses first the star and then the dot, leaving "rec".
  if (n > 1 && pattern[n - 1] == '*') {
    std::string record(pattern, n - 1);
    if (!record.empty() && record.back() == '.') record.pop_back();
    DomNode* rv = dialog_recordView(d, record.c_str());
    if (!rv) {
      if (error) *error = -1373;
      qbx_setErrMsg(pattern);
      return 0;
    }
    for (DomNode* link = rv->firstChild; link; link = link->next) {
      MyString* col = mydom_getAttr(link, A_colName);
      FieldEdit* e = col ? fieldByName(d, col->chars) : nullptr;
      // A column of the record that has no field in this dialog is passed over without an error.
      if (!e) continue;
      if (int r = operation(d, e)) return r;
    }
    return 0;
  }
  FieldEdit* e;
  // With error given, an unknown name is reported; without it the lists are searched directly and
  // a missing field is silently ignored.
  if (error) {
    e = fieldByName(d, pattern);
    if (!e) {
      *error = -1373;
      qbx_setErrMsg(pattern);
      return 0;
    }
  } else {
    e = fieldInList(d->edits, pattern);
    for (NArray* na = d->arrays; na && !e; na = na->next) e = fieldInList(na->columns, pattern);
    if (!e) return 0;
  }
  return operation(d, e);
}

}  // extern "C"
