// The dialog state machine: nextState walks a dialog from where it stands to
// the next point the program must hear of (a trigger state), to INTERACTIVE
// (the dialog waits for the user) or to the end. It never waits itself.
#include <climits>
#include <cstdio>
#include <cstring>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myArray.h"
#include "myConv.h"
#include "myKeyLabel.h"
#include "myLog.h"
#include "myWindow.h"
#include "ndialog_engine.h"

// The macro is an expression that tests cond once and, on failure, passes its source text to
// msgInternalError. It contains no return, so the statements after it must still be reached with
// the failed condition in mind.
#define STATE_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("../ui/ndialog", __LINE__, "%s", #cond))

extern "C" {
// The window asked of the program by ON FILL BUFFER: bufferStart is the 1-based first row and
// bufferLength the number of rows. checkFillBuffer sets both before it reports the state, and
// later compares bufferStart with the array's offset to see whether the window has moved.
int32_t bufferStart = 0;
int32_t bufferLength = 0;
}

namespace {

// fputs adds no line end, so the text has to bring its own.
void trace(const char* text) {
  if (dialog_traceEnabled) std::fputs(text, stderr);
}

// dialogState is cast without a check, so it must hold either null or an NGroup.
NGroup* groupOf(FieldEdit* e) { return e ? static_cast<NGroup*>(e->dialogState) : nullptr; }

// Action items belong to no group here and give null. enterItem relies on this: moving to such an
// item does not count as leaving the current sub-dialog.
NGroup* itemGroup(NTabItem* t) {
  if (!t) return nullptr;
  if (t->type == TI_ARRAY) return static_cast<NArray*>(t->object)->group;
  if (t->type == TI_FIELD) return groupOf(static_cast<FieldEdit*>(t->object));
  return nullptr;
}

bool isMenu(Dialog* d) { return (d->kindFlags & DLG_IS_MENU) != 0; }
bool isMD(Dialog* d) { return (d->kindFlags & DLG_IS_MD) != 0; }
bool fieldFocus(NArray* na) { return (na->flags & NARR_INPUT) != 0; }
// mayAppendRow is asked last, after the read-only flag and the auto-append permission have let the
// array through.
bool acceptsAutoAppend(NArray* na) {
  return !(na->flags & NARR_READONLY) && (na->permissions & NARR_AUTO_APPEND) && mayAppendRow(na);
}

// The type is tested along with the pointer because object is untyped and its meaning depends on
// the item's type. An array outside the tab order gives null.
NTabItem* itemOfArray(Dialog* d, NArray* na) {
  for (NTabItem* t = d->tabItems; t; t = t->next)
    if (t->type == TI_ARRAY && t->object == na) return t;
  return nullptr;
}

NTabItem* itemOfPeer(Dialog* d, ActionPeer* p) {
  for (NTabItem* t = d->tabItems; t; t = t->next)
    if (t->type == TI_ACTION && t->object == p) return t;
  return nullptr;
}

// The first entry field of the array's row, or none.
FieldEdit* firstEntryColumn(NArray* na) {
  for (FieldEdit* c = na->columns; c; c = c->next)
    if (edit_isEntry(c)) return c;
  return nullptr;
}

// The touched marks decide later whether an appended row is dropped again and whether a field
// counts as changed, so a newly entered row has to start without them.
void untouchRow(NArray* na) {
  for (FieldEdit* c = na->columns; c; c = c->next) edit_setTouched(c, 0);
}

// Before-values: the field's text as shown (a query field's typed text); a
// NULL value is kept as an empty text marked with a leading 0x01 byte.
void keepBefore(Dialog* d, FieldEdit* e) {
  // One buffer per dialog, created on first use and overwritten for each field. It therefore holds
  // the before-value of a single field, the one last passed to this function.
  if (!d->textBefore) d->textBefore = StringBuffer_create();
  if (e->flags2 & EDIT_F2_QUERY) {
    getFieldValue(nullptr, d->textBefore, e);
    return;
  }
  // A field without a target variable is treated like one whose value is NULL.
  if (!e->target.data || field_is_null(&e->target)) {
    // The marker keeps NULL apart from an empty string. valueChanged looks at the first byte, so a
    // value going from NULL to "" counts as a change although both show as empty.
    mystrb_setS(d->textBefore, "\x01");
    return;
  }
  MyString* s = field_to_string(&e->target);
  mystrb_setS(d->textBefore, s ? s->chars : "");
}

// A query field is compared by its typed text alone. Other fields must first be marked as touched,
// so a value set by the program without that mark is no user change.
bool valueChanged(Dialog* d, FieldEdit* e) {
  const char* before = d->textBefore ? d->textBefore->str : "";
  if (e->flags2 & EDIT_F2_QUERY) {
    MyString* v = edit_getValue(e);
    return std::strcmp(before, v ? v->chars : "") != 0;
  }
  if (!edit_getTouched(e)) return false;
  bool wasNull = before[0] == '\x01';
  bool isNull = !e->target.data || field_is_null(&e->target);
  // When either side is NULL the answer is whether just one of them is. This also keeps
  // field_to_string from being called for a NULL or missing target.
  if (wasNull || isNull) return wasNull != isNull;
  MyString* s = field_to_string(&e->target);
  return std::strcmp(before, s ? s->chars : "") != 0;
}

// The dialog leaves the FIELD level: the input picture comes off the text
// (a text the user changed is compared with the bare picture).
void leaveFieldLevel(Dialog* d) {
  // DLG_MODIFIED still describes the field being left at this point; stepField clears it when the
  // next field is entered.
  if (d->currField) edit_clearPicture(d->currField, (d->inputFlags & DLG_MODIFIED) ? 1 : 0);
}

// ---------------------------------------------------------------- first call

bool hasActionNamed(Dialog* d, const char* name) {
  // The names are compared exactly, case included, first among the dialog's own actions and then
  // among those of its groups. Actions without a name are passed over.
  for (NAction* a = d->actions; a; a = a->next)
    if (a->name && std::strcmp(a->name->chars, name) == 0) return true;
  for (NGroup* g = d->groups; g; g = g->next)
    for (NAction* a = g->actions; a; a = a->next)
      if (a->name && std::strcmp(a->name->chars, name) == 0) return true;
  return false;
}

void addTableActions(Dialog* d) {
  for (NArray* na = d->arrays; na; na = na->next) {
    // The node that gets the row actions is the array's Table or, failing that, a ScrollGrid whose
    // wantFixedPageSize is explicitly 0. The attribute's default of 1 rules the grid out.
    DomNode* table = na->table && na->table->tagName == N_Table ? na->table : nullptr;
    if (!table && na->scrollable && na->scrollable->tagName == N_ScrollGrid &&
        mydom_getAttrIDef(na->scrollable, A_wantFixedPageSize, 1) == 0)
      table = na->scrollable;
    if (!table || !na->group) continue;
    for (NAction* a = na->group->actions; a; a = a->next) {
      if (!(a->flags & NACT_ROW_BOUND) || !a->peer) continue;
      // The container is created with the first row-bound action, so a table without such actions
      // gets none. The array keeps a pointer to it and so holds a reference of its own.
      if (!na->tableActions) {
        na->tableActions = mydom_createChild(table, N_TableActions);
        mydom_nodeRetain(na->tableActions);
      }
      DomNode* n = mydom_createChild(na->tableActions, N_TableAction);
      // The action owns one reference to its row node. The old one is given back before the
      // pointer is overwritten, and the new one is retained below.
      if (a->rowNode) mydom_nodeRelease(a->rowNode);
      a->rowNode = n;
      mydom_nodeRetain(n);
      if (a->name) mydom_setAttr(n, A_name, a->name);
      DomNode* an = a->peer->guiNode;
      if (ui_v3 && an) mydom_setAttrI(n, A_actionIdRef, gui_nodeId(an));
      mydom_setAttrI(n, A_rowBound, 1);
      // A text set on the action itself wins over the one on its view's node. If neither exists
      // the attribute is left out; the image follows the same rule.
      MyString* text = a->overrides[NACT_TEXT] ? a->overrides[NACT_TEXT] : an ? mydom_getAttr(an, A_text) : nullptr;
      if (text) mydom_setAttr(n, A_text, text);
      MyString* image = a->overrides[NACT_IMAGE] ? a->overrides[NACT_IMAGE] : an ? mydom_getAttr(an, A_image) : nullptr;
      if (image) mydom_setAttr(n, A_image, image);
    }
  }
}

// Settles how many rows the array starts with and which is current. There are three cases: paged
// arrays filled through ON FILL BUFFER, editable arrays, and read-only arrays that show what the
// program array holds.
void initArray(NArray* na) {
  Field* pa = na->arrayRef ? na->arrayRef : &na->programArray;
  bool fixed = pa->data && qbxArray_isFixed(pa);
  int length = pa->data ? qbxArray_getLength(pa) : 0;
  bool paged = na->triggers[NA_ON_FILL_BUFFER] > 0;
  bool open = false;
  if (paged) {
    // An open count means that the total is not known yet. Two pages are assumed to begin with, so
    // a page size of 10 gives 20 rows until checkFillBuffer learns more from what is delivered.
    open = na->arrCount == -1 || (na->flags & NARR_OPEN_COUNT);
    if (open) {
      na->flags |= NARR_OPEN_COUNT;
      na->arrCount = 2 * na->pageSize;
    }
  } else if (!(na->flags & NARR_READONLY)) {
    // Unless the group is flagged as without defaults, input starts on an empty list. A dynamic
    // array is emptied as well; a fixed one keeps its storage and just counts as having no rows.
    if (!(na->group && (na->group->groupFlags & GROUP_WITHOUT_DEFAULTS))) {
      if (pa->data && !fixed) qbxArray_setLength(pa, 0);
      na->arrCount = 0;
    } else {
      // A dynamic array's length is its row count. A fixed array's length is its capacity, so it
      // can only lower the count: capacity 100 with a count of 5 stays at 5, capacity 3 gives 3.
      if (!fixed || length < na->arrCount) na->arrCount = length;
      // A negative maxCount means no limit. Otherwise surplus rows are cut from a dynamic program
      // array too, so that its length and arrCount agree.
      if (na->maxCount >= 0 && na->maxCount < na->arrCount) {
        na->arrCount = na->maxCount;
        if (pa->data && !fixed) qbxArray_setLength(pa, na->maxCount);
      }
      if (na->arrCount > 0 && na->currRow == -1) na->currRow = 0;
    }
  } else {
    // A fixed array keeps a given count that fits its capacity; in the other cases the length is
    // taken. A count of -1 passes this test and becomes 0 below.
    if (!(fixed && na->arrCount <= length)) na->arrCount = length;
  }
  if (na->arrCount < 0) na->arrCount = 0;
  // With no rows there is no current row, unless a row may be appended automatically. In that case
  // stepRow moves to row 0 and creates it.
  if (na->arrCount == 0 && !acceptsAutoAppend(na)) na->currRow = -1;
  if (paged) {
    // The rows are not there yet. NARR_FILL_DUE and DLG_LENGTHS_CHANGED together make the loop in
    // nextState report ON FILL BUFFER for this array before it takes the first step on any level.
    na->flags |= NARR_FILL_BUFFER | NARR_FILL_DUE;
    na->dialog->inputFlags |= DLG_LENGTHS_CHANGED;
    // A paged array holds just a window of its rows, so without an ON SORT trigger its columns are
    // marked as unsortable.
    if (na->triggers[NA_ON_SORT] <= 0 && na->table) mydom_setAttrI(na->table, A_unsortableColumns, 1);
    if (open) na->arrCount = 2 * na->pageSize;
  } else {
    // A sort column already present on the table is applied to the initial rows, ascending unless
    // the type is exactly "desc". With no rows to sort the attributes are reset instead.
    if (na->table && mydom_getAttrIDef(na->table, A_sortColumn, -1) >= 0) {
      int column = mydom_getAttrIDef(na->table, A_sortColumn, -1);
      if (na->arrCount > 0) {
        MyString* type = mydom_getAttr(na->table, A_sortType);
        sort(na, column, type && std::strcmp(type->chars, "desc") == 0);
      } else {
        setSortAttributes(na->table, -1, 0);
      }
    }
    refreshArray(na);
  }
  resetSelectionToCurrentRow(na);
}

// One-time preparation before the first state is reported. DLG_INITIALIZED is set at the end and
// keeps nextState from calling this again, which would empty input arrays a second time.
void firstCall(Dialog* d) {
  // A single action named "find" or "findnext" anywhere in the dialog keeps both predefined
  // actions away from all arrays.
  if (ui_type != 0 && d->arrays && !hasActionNamed(d, "find") && !hasActionNamed(d, "findnext")) {
    NGroup* saved = d->currGroup;
    for (NArray* na = d->arrays; na; na = na->next) {
      if (na->triggers[NA_ON_FILL_BUFFER] > 0) continue;
      // currGroup is switched to the array's group while its two actions are created, and put back
      // after the loop.
      d->currGroup = na->group;
      na->rowActions[RA_FIND] = newPredefinedAction(d, PA_FIND);
      na->rowActions[RA_FINDNEXT] = newPredefinedAction(d, PA_FINDNEXT);
    }
    d->currGroup = saved;
  }
  if (!d->actionViews || dialogActionViewsChanged(d)) qualifyTableActionNames(d);
  if (ui_isMobile) addTableActions(d);
  for (FieldEdit* e = d->edits; e; e = e->next) {
    NGroup* g = groupOf(e);
    // Defaults go into the target variables first and the fields are loaded from them afterwards.
    // Groups without defaults skip the first step, so their fields show the values the program
    // brought along.
    if (!(g && (g->groupFlags & GROUP_WITHOUT_DEFAULTS))) edit_initTarget(e);
    edit_loadTarget(e);
  }
  // No sub-dialog has been entered yet. The null makes enterItem call beforeGroup for the first
  // item.
  d->currGroup = nullptr;
  for (NArray* na = d->arrays; na; na = na->next) initArray(na);
  d->flags |= DLG_INITIALIZED;
}

// ---------------------------------------------------------------- fill buffer

// Returns true when ON FILL BUFFER is to be reported.
bool checkFillBuffer(Dialog* d) {
  // The program has returned from filling this array. Its delivery is evaluated first; after that
  // the loop below looks for the next array whose fill is due.
  if (NArray* na = d->fillBufferArray) {
    if (d->kindFlags & DLG_IS_DYNAMIC) na->currRow = d->rowBeforeFill;
    if (na->flags & NARR_OPEN_COUNT) {
      // The number of rows that was asked for, worked out again in the same way as bufferLength:
      // the buffer size, cut to the rows left after the offset.
      int n = na->bufferSize;
      if (n > na->arrCount - na->arrOffs) n = na->arrCount - na->arrOffs;
      Field* pa = na->arrayRef ? na->arrayRef : &na->programArray;
      int delivered = pa->data ? qbxArray_getLength(pa) : 0;
      // A short delivery marks the end of the data. With offset 20, page size 10 and 3 rows
      // delivered, the total becomes 23 and the offset goes back to 13 to fill the last page. Row
      // 14 is then needed where 21 was asked for, so another fill falls due.
      if (delivered < n) {
        na->flags &= ~NARR_OPEN_COUNT;
        na->arrCount = na->arrOffs + delivered;
        if (na->arrOffs > 0 && delivered < na->pageSize) {
          int offs = na->arrCount - na->pageSize;
          na->arrOffs = offs < 0 ? 0 : offs;
        }
        if (na->arrOffs + 1 != bufferStart) na->flags |= NARR_FILL_DUE;
      } else {
        // A full delivery means there may be more. fetchedRows keeps the furthest row reached and
        // the count stays one page beyond it: offset 20 with 20 rows gives 40 fetched and a count
        // of 50. Scrolling back does not lower it.
        if (na->fetchedRows < na->arrOffs + n) na->fetchedRows = na->arrOffs + n;
        na->arrCount = na->fetchedRows > 0 ? na->fetchedRows + na->pageSize : 2 * na->pageSize;
      }
    }
    refreshArray(na);
    d->fillBufferArray = nullptr;
  }
  // With several arrays due one after another, the state is already DS_ON_FILL_BUFFER here. Saving
  // that would lose the state the dialog has to return to.
  if (d->currState != DS_ON_FILL_BUFFER) d->stateBeforeFill = d->currState;
  for (NArray* na = d->arrays; na; na = na->next) {
    if (!(na->flags & NARR_FILL_DUE)) continue;
    d->fillBufferArray = na;
    d->currState = DS_ON_FILL_BUFFER;
    d->rowBeforeFill = na->currRow;
    // The mark is cleared when the request goes out, so that a short delivery can set it again for
    // the moved window.
    na->flags &= ~NARR_FILL_DUE;
    bufferStart = na->arrOffs + 1;
    bufferLength = na->bufferSize;
    if (bufferLength > na->arrCount - na->arrOffs) bufferLength = na->arrCount - na->arrOffs;
    Field* pa = na->arrayRef ? na->arrayRef : &na->programArray;
    // A dynamic array is emptied before the program fills it, because its length afterwards is
    // read as the number of rows delivered.
    if (pa->data && !qbxArray_isFixed(pa)) qbxArray_setLength(pa, 0);
    return true;
  }
  // Nothing is due any more: the interrupted state comes back and nextState goes on with the level
  // it was about to step.
  d->inputFlags &= ~DLG_LENGTHS_CHANGED;
  d->currState = d->stateBeforeFill;
  return false;
}

// ---------------------------------------------------------------- DIALOG level

// The entry field nearest to the current one above (up) or below (down):
// dx² + 16·dy² of the field positions, the first strictly better one wins.
FieldEdit* nearestVertical(Dialog* d) {
  FieldEdit* cur = d->currField;
  if (!cur) return nullptr;
  bool up = (d->inputFlags & DLG_BACKWARDS) != 0;
  int x0 = edit_getPosX(cur), y0 = edit_getPosY(cur);
  // If no field qualifies, the current one is returned and the focus stays where it is.
  FieldEdit* best = cur;
  // The start value is also a limit: a field straight below is considered up to 79 units away (16
  // * 6241 = 99856), but not at 80 (102400).
  long bestMetric = 100000;
  for (FieldEdit* e = d->edits; e; e = e->next) {
    if (e == cur || !edit_isEntry(e)) continue;
    int dy = edit_getPosY(e) - y0;
    // Fields at the same vertical position are skipped in both directions.
    if (up ? dy >= 0 : dy <= 0) continue;
    long dx = edit_getPosX(e) - x0;
    // Vertical distance weighs four times as much as horizontal. A field 1 down and 10 across
    // scores 116 and beats one 3 straight down, which scores 144.
    long metric = dx * dx + 16L * dy * dy;
    if (metric < bestMetric) {
      bestMetric = metric;
      best = e;
    }
  }
  return best;
}

bool leave(Dialog* d, bool withGroup);

// Enters an item; true when a BEFORE or AFTER of a sub-dialog is to be reported.
bool enterItem(Dialog* d, NTabItem* item) {
  if (!d->currGroup) {
    // A result of 1 means that a state is to be reported first. The item is parked in nextGroup,
    // and the ZZ_GROUP_ENTERED case of stepDialog enters it later.
    if (beforeGroup(d, item) == 1) {
      d->nextGroup = item;
      return true;
    }
  } else if (item->type != TI_ACTION && isMD(d) && itemGroup(item) && itemGroup(item) != d->currGroup) {
    int left = leaveGroup(d, itemGroup(item));
    if (left == 1) {
      d->nextGroup = item;
      return true;
    }
    // A field of the sub-dialog failed its check: the focus goes there
    // (already requested), not to the item asked for.
    if (left < 0) return false;
  }
  // DS_INIT leads the field, row and action steps into their entry branch, which sets up the new
  // item and finds its first state.
  d->currItem = item;
  d->currState = DS_INIT;
  switch (item->type) {
    case TI_ARRAY:
      d->currArray = static_cast<NArray*>(item->object);
      d->level = DL_ROW;
      break;
    case TI_FIELD:
      d->currField = static_cast<FieldEdit*>(item->object);
      clearFocus();
      d->level = DL_FIELD;
      break;
    default:
      d->currAction = static_cast<ActionPeer*>(item->object);
      d->level = DL_ACTION;
      break;
  }
  return false;
}

// For moves that count as fresh navigation: the cursor is reset before the field is entered.
// Callers that go to enterItem directly leave it alone.
bool enterFieldItem(Dialog* d, NTabItem* item) {
  if (item->type == TI_FIELD) resetCursor(static_cast<FieldEdit*>(item->object));
  return enterItem(d, item);
}

bool hasMenu(Dialog* d) { return isMenu(d) || (d->kindFlags & DLG_HAS_MENU); }

// No further item: end the dialog, or go to its menu. True to return.
bool leave(Dialog* d, bool withGroup) {
  // withGroup is false when the sub-dialog has just been left, so that it is not left twice.
  if (withGroup && d->currGroup && isMD(d)) {
    int r = leaveGroup(d, nullptr);
    if (r == 1) {
      d->nextGroup = nullptr;
      return true;
    }
  }
  // A dialog with a menu does not end here. The pending event is kept and the loop goes on in
  // stepAction.
  if (hasMenu(d)) {
    d->level = DL_ACTION;
    return false;
  }
  d->zz_event = ZZ_NONE;
  // The item with the focus is remembered as targetItem before the pointers are cleared, so that
  // stepEnd can bring the dialog back to it after AFTER DIALOG. The array is looked at before the
  // field, because inside a row both are set and the array is what stands in the tab order.
  if (isMD(d)) {
    NTabItem* focus = nullptr;
    if (d->currArray) focus = itemOfArray(d, d->currArray);
    else if (d->currField) focus = tabItemOfEdit(d->tabItems, d->currField);
    else if (d->currAction) focus = itemOfPeer(d, d->currAction);
    d->targetItem = focus;
    d->currItem = nullptr;
    d->currArray = nullptr;
    d->currField = nullptr;
    d->currAction = nullptr;
  }
  d->level = DL_END;
  return false;
}

// Only a field can refuse entry; arrays and actions count as enterable.
bool isEntryItem(NTabItem* t) {
  return t->type != TI_FIELD || edit_isEntry(static_cast<FieldEdit*>(t->object));
}

// One step through the tab order in the move's direction.
NTabItem* stepItem(Dialog* d) { return (d->inputFlags & DLG_BACKWARDS) ? prevItem(d) : nextItem(d); }

// Decides from the pending event where the dialog goes next. A result of false means that the loop
// in nextState carries on at the level chosen here; true means that currState is to be reported.
bool stepDialog(Dialog* d) {
  d->inputFlags &= ~DLG_IN_FIELD;
  switch (d->zz_event) {
    case ZZ_TAB: {
      d->zz_event = ZZ_NONE;
      if (isMenu(d) && !d->currItem) return leave(d, true);
      NTabItem* item = nullptr;
      if (d->fieldOrder == DLG_ORDER_UNCONSTRAINED && (d->inputFlags & DLG_VERTICAL) && d->currField) {
        FieldEdit* e = nearestVertical(d);
        item = tabItemOfEdit(d->tabItems, e);
      } else {
        item = stepItem(d);
      }
      if (item) return enterFieldItem(d, item);
      if (isMenu(d)) {
        d->currItem = nullptr;
        d->focusAction = nullptr;
        return leave(d, true);
      }
      // The tab order has no further item, so outside a menu moving past its end accepts the
      // dialog.
      dialog_accept(d);
      return false;
    }
    case ZZ_TARGET: {
      NTabItem* target = d->targetItem;
      if (!target) return leave(d, true);
      if ((d->navFlags & DLG_NAV_JUMP_TO_TARGET) && !isEntryItem(target)) {
        // stepItem works from the dialog's current item, so the target stands in for it briefly to
        // find the item following a no-entry target.
        NTabItem* saved = d->currItem;
        d->currItem = target;
        NTabItem* after = stepItem(d);
        d->currItem = saved;
        if (after) {
          d->targetItem = target = after;
        } else {
          // No item follows, so the walk is dropped and the target itself is entered below.
          d->navFlags &= ~DLG_NAV_WALK_TO_TARGET;
        }
      }
      // A walk enters the fields in between one at a time. Going from field 1 to field 4 passes 2
      // and 3, and ZZ_TARGET stays pending, so stepField takes each from BEFORE FIELD straight to
      // AFTER FIELD. Once the next step is the target, the walk ends below.
      if ((d->navFlags & DLG_NAV_WALK_TO_TARGET) && d->currItem && d->currItem != target) {
        NTabItem* on = stepItem(d);
        if (on && on != target) return enterFieldItem(d, on);
      }
      d->navFlags &= ~(DLG_NAV_JUMP_TO_TARGET | DLG_NAV_WALK_TO_TARGET);
      d->zz_event = ZZ_NONE;
      d->targetItem = nullptr;
      return enterFieldItem(d, target);
    }
    case ZZ_ROW:
    case ZZ_APPEND: {
      // The event is not cleared in this case, since stepRow still has to see a pending ZZ_APPEND.
      if (!d->currItem) {
        STATE_ASSERT(d->currArray != NULL);
        d->currItem = itemOfArray(d, d->currArray);
        clearFocus();
      }
      return enterItem(d, d->currItem);
    }
    case ZZ_MENU_OPTION:
    case ZZ_ROW_FIELD: {
      d->currState = DS_INIT;
      d->zz_event = ZZ_NONE;
      // A target item takes precedence. Without one the move stays within the current array, whose
      // nextField must already name the column to enter.
      if (NTabItem* t = d->targetItem) {
        d->targetItem = nullptr;
        return enterItem(d, t);
      }
      STATE_ASSERT(d->currArray != NULL && d->currArray->nextField != NULL);
      if (!d->currItem) d->currItem = itemOfArray(d, d->currArray);
      return enterItem(d, d->currItem);
    }
    case ZZ_ACCEPT: {
      d->zz_event = ZZ_NONE;
      // Accepting depends on the checks of the entry fields. The first one reported as bad takes
      // the focus and the dialog goes on; cancelling below skips these checks.
      FieldEdit* bad = checkEntryFields(d, d->edits);
      if (bad) {
        resetCursor(bad);
        if (!isMD(d)) d->inputFlags |= DLG_SKIP_BEFORE_FIELD;
        return enterItem(d, tabItemOfEdit(d->tabItems, bad));
      }
      return leave(d, true);
    }
    case ZZ_CANCEL:
      d->zz_event = ZZ_NONE;
      return leave(d, true);
    case ZZ_GROUP_LEFT:
      d->zz_event = ZZ_NONE;
      d->currGroup = nullptr;
      d->currItem = nullptr;
      // nextGroup holds the item for whose sake the sub-dialog was left. It is null when leave()
      // was ending the dialog, which then continues without leaving the group again.
      if (d->nextGroup && beforeGroup(d, d->nextGroup) == 1) return true;
      return leave(d, false);
    case ZZ_GROUP_ENTERED: {
      d->zz_event = ZZ_NONE;
      STATE_ASSERT(d->nextGroup != NULL);
      // nextGroup is cleared before the item is entered, because enterItem may store a new value
      // in it.
      NTabItem* t = d->nextGroup;
      d->nextGroup = nullptr;
      return enterItem(d, t);
    }
    default: {
      if (d->currState == DS_BEFORE_DIALOG) d->currState = DS_INIT;
      d->zz_event = ZZ_NONE;
      // No event is pending, as after BEFORE DIALOG: the dialog starts on its first item, or ends
      // if it has none.
      NTabItem* t = firstItem(d, 0);
      if (!t) return leave(d, true);
      if (t->type == TI_FIELD) {
        resetCursor(static_cast<FieldEdit*>(t->object));
        d->lastEdit = static_cast<FieldEdit*>(t->object);
      }
      return enterItem(d, t);
    }
  }
}

// ---------------------------------------------------------------- FIELD level

void leaveToReturnLevel(Dialog* d) {
  leaveFieldLevel(d);
  // enterRowField sets returnLevel, so a column of a row goes back to the row level with the event
  // still pending, and stepRow handles it as interactive. The level is used once and then cleared;
  // a plain field goes back to the dialog level.
  if (d->returnLevel) {
    d->level = d->returnLevel;
    d->returnLevel = 0;
    d->currState = DS_INTERACTIVE;
    d->currItem = itemOfArray(d, d->currArray);
  } else {
    d->level = DL_DIALOG;
  }
}

// Leaves a field that takes no input like a TAB; true: AFTER FIELD is reported.
void noEntryNext(Dialog* d, const char* why) {
  d->zz_event = ZZ_TAB;
  trace(why);
  d->inputFlags &= ~DLG_IN_FIELD;
  d->currState = DS_AFTER_FIELD;
}

bool stepField(Dialog* d) {
  FieldEdit* e = d->currField;
  STATE_ASSERT(d->currField != NULL);
  // These two events leave the field at once, without validation and without AFTER FIELD.
  if (d->zz_event == ZZ_ROW_FIELD || d->zz_event == ZZ_CANCEL) {
    leaveToReturnLevel(d);
    return false;
  }
  // currState is the state reported last, so each case runs after the program has dealt with that
  // trigger and chooses what follows it.
  switch (d->currState) {
    case DS_BEFORE_FIELD: {
      if (DomNode* c = currentCompleter(d)) mydom_setAttrI(c, A_size, 0);
      d->inputFlags |= DLG_IN_FIELD;
      // The program asked to move on during BEFORE FIELD. The user had no chance to type, so AFTER
      // FIELD follows without validation.
      if (d->zz_event == ZZ_TARGET || d->zz_event == ZZ_COLUMN_CLICK || d->zz_event == ZZ_ACCEPT) {
        d->currState = DS_AFTER_FIELD;
        return true;
      }
      if (edit_isEntry(e)) {
        // The before-value is taken after BEFORE FIELD has run, so a value the program assigned
        // there is not mistaken for a change by the user.
        keepBefore(d, e);
        d->currState = DS_INTERACTIVE;
        d->lastNavKey = 0;
        d->lastNavField = nullptr;
        edit_loadTargetBF(e);
        return true;
      }
      // A field without entry passes the move on. If a navigation key led to this field, that key
      // is applied again so the direction is kept; otherwise a TAB is assumed.
      if (d->lastNavField == e && d->lastNavKey) {
        int key = d->lastNavKey;
        if ((key == 2000 || key == 2001) && d->lastNavRow >= 0) changeRowEvent(d, d->lastNavRow, 0);
        else useKey(d, qbxKeyName(key));
      } else {
        d->zz_event = ZZ_TAB;
        trace("uitrace: -- NOENTRY: tab\n");
      }
      d->inputFlags &= ~DLG_IN_FIELD;
      d->currState = DS_AFTER_FIELD;
      return true;
    }
    case DS_INTERACTIVE:
    case DS_ON_ACTION: {
      int ev = d->zz_event;
      if (ev == ZZ_ACTION) {
        d->zz_event = ZZ_NONE;
        d->currState = DS_ON_ACTION;
        return true;
      }
      if (ev == ZZ_VALUE_CHANGED) {
        d->zz_event = ZZ_NONE;
        // An input that is not yet valid is not reported: the field stays interactive and no ON
        // CHANGE follows.
        if (edit_getInputStatus(e, 0) != 0) {
          d->currState = DS_INTERACTIVE;
          return true;
        }
        // The before-value moves up to the new value, so the same change is not found again when
        // the field is left.
        keepBefore(d, e);
        d->currState = DS_ON_CHANGE;
        return true;
      }
      // Deleting the row makes the field's content irrelevant, so there is no validation.
      // ZZ_DELETE stays pending, and stepRow answers it with BEFORE DELETE.
      if (ev == ZZ_DELETE) {
        d->inputFlags &= ~DLG_IN_FIELD;
        leaveToReturnLevel(d);
        return false;
      }
      if (ev == ZZ_NONE) {
        // The program may have switched off entry while handling an action. The user cannot stay
        // in such a field, so it is left as if by TAB.
        if (edit_isEntry(e)) {
          d->currState = DS_INTERACTIVE;
          return true;
        }
        noEntryNext(d, "uitrace: -- NOENTRY\n");
        return true;
      }
      // The remaining events want to leave the field, which takes a valid input. If validation
      // fails, the event is dropped and the focus stays.
      int status = validateCurrentField(d);
      if (status != 0) {
        d->zz_event = ZZ_NONE;
        d->currState = DS_INTERACTIVE;
        return true;
      }
      // ON CHANGE comes before AFTER FIELD. The event that wanted to leave stays pending through
      // both and is carried out afterwards.
      if (valueChanged(d, e) && !wantsImmediateChange(d, e)) {
        keepBefore(d, e);
        d->currState = DS_ON_CHANGE;
        return true;
      }
      d->inputFlags &= ~DLG_IN_FIELD;
      d->currState = DS_AFTER_FIELD;
      return true;
    }
    case DS_ON_CHANGE:
      // The aggregates are computed after the ON CHANGE code has run, so values it assigned are
      // included.
      if (d->currArray && (d->currArray->flags2 & NARR_AGGREGATES)) evalAggregate(d->currArray);
      if (d->zz_event == ZZ_VALUE_CHANGED) {
        d->zz_event = ZZ_NONE;
        keepBefore(d, e);
        d->currState = DS_INTERACTIVE;
        return true;
      }
      d->inputFlags &= ~DLG_IN_FIELD;
      d->currState = DS_AFTER_FIELD;
      return true;
    case DS_AFTER_FIELD:
      leaveToReturnLevel(d);
      return false;
    default:
      d->inputFlags &= ~DLG_MODIFIED;
      d->enteredField = e;
      d->currAction = nullptr;
      d->focusAction = nullptr;
      d->currState = DS_BEFORE_FIELD;
      return true;
  }
}

// ---------------------------------------------------------------- ACTION level

bool optionUsable(Dialog* d, NTabItem* t) { return t && tabItemFocusable(d, t, 0) && t->tabIndex >= 1; }

bool stepAction(Dialog* d) {
  int ev = d->zz_event;
  switch (d->currState) {
    case DS_INTERACTIVE:
      if (ev == ZZ_ACTION) {
        d->zz_event = ZZ_NONE;
        if (isMenu(d) && d->currAction && d->currAction->guiNode && !(d->currAction->flags & PEER_KEY))
          mydom_setAttrI(d->guiNode, A_selection, gui_nodeId(d->currAction->guiNode));
        d->currState = DS_ON_ACTION;
        return true;
      }
      // These events lead away from the action. They stay pending, and stepDialog carries them
      // out.
      if (ev == ZZ_TAB || ev == ZZ_TARGET || ev == ZZ_ACCEPT) {
        d->level = DL_DIALOG;
        return false;
      }
      if (ev == ZZ_MENU_OPTION) {
        d->zz_event = ZZ_NONE;
        return true;
      }
      d->focusAction = d->currAction;
      return true;
    case DS_ON_ACTION: {
      if (ev == ZZ_MENU_OPTION) d->zz_event = ev = ZZ_NONE;
      if (ev == ZZ_TAB || ev == ZZ_TARGET || ev == ZZ_ACCEPT) {
        d->level = DL_DIALOG;
        return false;
      }
      // Such a menu is over after one action. On the END level stepEnd then keeps answering with
      // DS_CLOSED.
      if (isMenu(d) && (d->kindFlags & DLG_CLOSES_AFTER_ACTION)) {
        d->level = DL_END;
        d->currState = DS_CLOSED;
        return true;
      }
      if (!isMenu(d)) {
        d->currState = DS_INTERACTIVE;
        return true;
      }
      // The action may have made its own option unusable. The menu then moves on to the next one,
      // as if by TAB.
      if (d->currItem) {
        if (optionUsable(d, d->currItem)) {
          d->currState = DS_INTERACTIVE;
          return true;
        }
        d->level = DL_DIALOG;
        d->zz_event = ZZ_TAB;
        return false;
      }
      d->currState = DS_INTERACTIVE;
      // Without a current option, the first usable one in tab order gets the focus. If there is
      // none, the menu still becomes interactive.
      for (NTabItem* t = d->tabItems; t; t = t->next) {
        if (t->type != TI_ACTION || !optionUsable(d, t)) continue;
        d->currItem = t;
        d->focusAction = d->currAction = static_cast<ActionPeer*>(t->object);
        if (d->currAction->guiNode && ui_document)
          mydom_setAttrI(ui_document->root, A_focus, gui_nodeId(d->currAction->guiNode));
        break;
      }
      return true;
    }
    default:
      d->inputFlags &= ~DLG_IN_FIELD;
      d->currState = DS_INTERACTIVE;
      d->focusAction = d->currAction;
      // Field and array must be cleared here because leave() looks at them before the action when
      // it remembers the focus.
      d->currField = nullptr;
      d->currArray = nullptr;
      d->enteredField = nullptr;
      return true;
  }
}

// ---------------------------------------------------------------- ROW level

void clearRowEntry(Dialog* d) {
  d->inputFlags &= ~DLG_IN_FIELD;
  d->enteredField = nullptr;
  d->currAction = nullptr;
  d->focusAction = nullptr;
  d->currField = nullptr;
  d->zz_event = ZZ_NONE;
}

void enterRow(Dialog* d, NArray* na) {
  // Without a current row there is no BEFORE ROW; the empty array is interactive straight away.
  d->currState = na->currRow >= 0 ? DS_BEFORE_ROW : DS_INTERACTIVE;
  if (!(na->flags & NARR_READONLY)) {
    untouchRow(na);
    if (na->currRow >= 0) {
      saveFieldValues(na->columns);
      // Every column's text is this row's: a column the user does not enter
      // must not carry the text of the row left before into this one.
      for (FieldEdit* c = na->columns; c; c = c->next)
        if (c->target.data) edit_loadTarget(c);
    }
  }
  if (na->group) na->group->groupFlags |= GROUP_WITHOUT_DEFAULTS;
  clearRowEntry(d);
}

// Whether the row appended last is still untouched (it goes again).
bool untouchedAppendedLastRow(NArray* na) {
  // The appended mark alone does not settle it: the row must also be the last one and have no
  // touched column.
  if (!(na->flags & NARR_APPENDED) || na->currRow != na->arrCount - 1) return false;
  for (FieldEdit* c = na->columns; c; c = c->next)
    if (edit_getTouched(c)) return false;
  return true;
}

bool leaveRowOrDropAppended(Dialog* d, NArray* na) {
  // An appended row nobody typed into is removed without the checks of leaveRow. AFTER ROW is
  // still reported, and the pending event is handled after it.
  if (untouchedAppendedLastRow(na)) {
    deleteCurrentRow(na, 0);
    na->flags &= ~NARR_APPENDED;
    d->currState = DS_AFTER_ROW;
    return true;
  }
  return leaveRow(d) != 0;
}

bool enterRowField(Dialog* d, NArray* na) {
  FieldEdit* first = firstEntryColumn(na);
  // Input in a row needs at least one column that takes entry; without one the focus would have
  // nowhere to go, so this is fatal.
  if (!first) qbx_fatal("ndialog", __LINE__, -8092);
  d->level = DL_FIELD;
  d->returnLevel = DL_ROW;
  // nextField is a one-time request for a column. It is cleared here, so the next row starts on
  // its first entry column unless a column is asked for again.
  if (na->nextField) {
    d->currField = na->nextField;
    na->nextField = nullptr;
  } else {
    d->currField = first;
    d->lastEdit = first;
  }
  d->currState = DS_INIT;
  if ((na->flags & NARR_READONLY) && na->table) mydom_setAttrI(na->table, A_currentRow, na->currRow);
  return false;
}

bool stepRow(Dialog* d) {
  NArray* na = d->currArray;
  STATE_ASSERT(d->currArray != NULL);
  int ev = d->zz_event;
  switch (d->currState) {
    case DS_INIT:
      // Row 0 does not exist yet; moving there makes the test below append it.
      if (na->arrCount == 0 && acceptsAutoAppend(na)) na->currRow = 0;
      [[fallthrough]];
    default:
      setCurrRow(d, na);
      // Reaching the row needs other lengths or another window. The state is left as it is, so
      // after checkFillBuffer has finished, the loop comes back to this same case.
      if (d->inputFlags & DLG_LENGTHS_CHANGED) return false;
      na->requestedRow = -1;
      if (d->level == DL_DIALOG) return false;
      if (d->zz_event == ZZ_APPEND ||
          ((na->currRow >= na->arrCount || na->arrCount == 0) && acceptsAutoAppend(na))) {
        appendRow(na);
        untouchRow(na);
      } else if (na->currRow >= na->arrCount) {
        na->currRow = na->arrCount - 1;
        na->flags &= ~NARR_APPENDED;
      }
      enterRow(d, na);
      return true;
    case DS_BEFORE_INSERT:
      if (na->group) na->group->groupFlags &= ~GROUP_WITHOUT_DEFAULTS;
      na->flags |= NARR_APPENDED;
      [[fallthrough]];
    case DS_BEFORE_ROW:
      if (na->table && na->currRow >= 0) mydom_setAttrI(na->table, A_currentRow, na->currRow);
      if (ev == ZZ_TARGET || ev == ZZ_ACCEPT || ev == ZZ_CANCEL) return leaveRowOrDropAppended(d, na);
      if (fieldFocus(na)) {
        // The append left pending by AFTER ROW is used up here, so a new row reports BEFORE ROW
        // first and BEFORE INSERT second.
        if (ev == ZZ_APPEND) {
          d->zz_event = ZZ_NONE;
          initNewRow(na);
          d->currState = DS_BEFORE_INSERT;
          return true;
        }
        if (na->currRow >= 0) return enterRowField(d, na);
      }
      d->currState = DS_INTERACTIVE;
      return true;
    case DS_INTERACTIVE:
    case DS_ON_ACTION:
      // There is no row to leave, so the insert or append creates one directly, without the way
      // through AFTER ROW.
      if (d->currState == DS_ON_ACTION && na->currRow < 0 && (ev == ZZ_INSERT || ev == ZZ_APPEND)) {
        d->zz_event = ZZ_NONE;
        appendRow(na);
        enterRow(d, na);
        return true;
      }
      if (fieldFocus(na) && (d->currState == DS_INTERACTIVE || na->currRow >= 0)) {
        if (ev == ZZ_COLUMN_CLICK || ev == ZZ_ROW_FIELD) {
          // During a walk a column click stays pending, so that stepField passes through the field
          // instead of stopping in it.
          if (ev == ZZ_ROW_FIELD || !(d->navFlags & DLG_NAV_WALK_TO_TARGET)) d->zz_event = ZZ_NONE;
          return enterRowField(d, na);
        }
        if (ev == ZZ_TAB && na->currRow >= 0 && d->currField) {
          // The next (previous) field of the row; after the last one the
          // next (previous) row, entered on its first (last) field. Without
          // such a row the focus stays in the field.
          bool back = (d->inputFlags & DLG_BACKWARDS) != 0;
          FieldEdit* f = back ? prevColumn(d) : nextColumn(d);
          d->zz_event = ZZ_NONE;
          if (f) {
            na->nextField = f;
            return enterRowField(d, na);
          }
          int row = na->currRow + (back ? -1 : 1);
          // With 5 rows, TAB after the last column of row 4 asks for row 5. That is allowed if the
          // array may append a row; otherwise the focus returns to the same field.
          bool append = row >= rowCount(na) && !(na->flags & NARR_READONLY) &&
                        (na->permissions & NARR_AUTO_APPEND) && mayAppendRow(na);
          if (row < 0 || (row >= rowCount(na) && !append)) {
            na->nextField = d->currField;
            return enterRowField(d, na);
          }
          changeRowEvent(d, row, 0);
          na->nextField = back ? lastColumn(na) : firstColumn(na);
          // changeRowEvent may have replaced the event, and the switch below has to act on the new
          // one.
          ev = d->zz_event;
        }
      }
      switch (ev) {
        case ZZ_TAB:
        case ZZ_TARGET:
        case ZZ_ACCEPT:
        case ZZ_INSERT:
        case ZZ_APPEND:
          return leaveRowOrDropAppended(d, na);
        case ZZ_ROW:
          return leaveRowOrDropAppended(d, na);
        case ZZ_ACTION:
          d->zz_event = ZZ_NONE;
          d->currState = DS_ON_ACTION;
          return true;
        case ZZ_CANCEL:
          // Cancelling drops an untouched appended row and skips the checks of leaveRow.
          if (untouchedAppendedLastRow(na)) deleteCurrentRow(na, 0);
          na->flags &= ~NARR_APPENDED;
          d->currState = DS_AFTER_ROW;
          return true;
        case ZZ_DELETE:
          // ZZ_DELETE stays pending while BEFORE DELETE is reported. The row is removed
          // afterwards, and only if the event is still there or has become ZZ_ROW_FIELD.
          d->currState = DS_BEFORE_DELETE;
          return true;
        default:
          d->currState = DS_INTERACTIVE;
          return true;
      }
    case DS_AFTER_ROW:
      // An action held back until the row was left is reported before the pending event is looked
      // at.
      if (ActionPeer* p = d->deferredAction) {
        d->currAction = p;
        d->currState = DS_ON_ACTION;
        return true;
      }
      if (ev == ZZ_INSERT) {
        d->zz_event = ZZ_NONE;
        if (canInsertRow(na)) {
          insertRowAtCurrent(na);
          d->currState = DS_BEFORE_INSERT;
        } else {
          // The insert is not possible, so the same row is entered again on the field that had the
          // focus.
          na->nextField = d->currField;
          d->currState = DS_BEFORE_ROW;
        }
        return true;
      }
      if (ev == ZZ_APPEND) {
        appendRow(na);
        enterRow(d, na);
        // The append stays pending through BEFORE ROW, which then reports
        // BEFORE INSERT for the new row of an array with field focus.
        if (fieldFocus(na)) d->zz_event = ZZ_APPEND;
        return true;
      }
      if (ev == ZZ_ROW_FIELD) {
        d->zz_event = ZZ_NONE;
        if (fieldFocus(na)) return enterRowField(d, na);
        d->currState = DS_INTERACTIVE;
        return true;
      }
      if (ev == ZZ_DELETE) {
        d->zz_event = ZZ_NONE;
        // After a deletion the current row may lie behind the end. If 2 rows remain and the
        // current row is 2, a row is appended where that is allowed, otherwise row 1 becomes
        // current. With none left the array is simply interactive.
        if (na->currRow >= na->arrCount || na->arrCount == 0) {
          if (acceptsAutoAppend(na)) {
            appendRow(na);
          } else {
            na->currRow = na->arrCount - 1;
            if (na->currRow < 0) {
              d->currState = DS_INTERACTIVE;
              return true;
            }
          }
        }
        enterRow(d, na);
        return true;
      }
      d->level = DL_DIALOG;
      // The array itself is being left, so nothing may return to its row level. A current row
      // behind the end goes back by one, except on an empty array that would append again on
      // entry.
      if ((d->targetItem && d->targetItem != d->currItem) || ev == ZZ_TAB) {
        d->returnLevel = 0;
        if (!(na->flags & NARR_READONLY) && na->currRow >= na->arrCount &&
            !(na->arrCount == 0 && acceptsAutoAppend(na))) {
          na->currRow--;
          refreshArray(na);
        }
      }
      return false;
    case DS_BEFORE_DELETE:
      if (ev == ZZ_DELETE || ev == ZZ_ROW_FIELD) {
        d->zz_event = ZZ_NONE;
        // The column is noted before the deletion, so that the row entered next starts in the same
        // one.
        FieldEdit* keep = d->currField;
        deleteCurrentRow(na, 1);
        if (ev == ZZ_DELETE && na->arrCount > 0) na->nextField = keep;
        d->currState = DS_AFTER_DELETE;
        return true;
      }
      // The deletion was called off during BEFORE DELETE. The row goes back to its field by way of
      // the BEFORE ROW handling, called directly so that BEFORE ROW is not reported a second time.
      d->inputFlags |= DLG_SKIP_BEFORE_FIELD;
      na->nextField = d->currField;
      d->currState = DS_BEFORE_ROW;
      return stepRow(d);
    case DS_AFTER_DELETE:
      na->flags &= ~NARR_APPENDED;
      d->currState = DS_AFTER_ROW;
      return true;
    case DS_AFTER_INSERT:
    case DS_ON_ROW_CHANGE:
      d->currState = DS_AFTER_ROW;
      return true;
    case DS_ON_SELECTION_CHANGE:
      d->currState = DS_INTERACTIVE;
      return true;
  }
}

// ---------------------------------------------------------------- END level

bool stepEnd(Dialog* d) {
  // The end is final: further calls report the same state again.
  if (d->currState == DS_CLOSED || d->currState == DS_POST_MORTEM) return true;
  if (d->currState == DS_AFTER_DIALOG) {
    if (!isMD(d)) {
      if (d->currArray) {
        d->level = DL_ROW;
        // The row level re-enters the row, and enterRow clears currField. The field is therefore
        // saved in nextField first, so the dialog resumes where it stood.
        if (!d->currArray->nextField) d->currArray->nextField = d->currField;
        return false;
      }
      if (d->currField) {
        d->level = DL_FIELD;
        d->currState = DS_INTERACTIVE;
        return false;
      }
    } else if (d->targetItem) {
      d->level = DL_DIALOG;
      d->zz_event = ZZ_TARGET;
      return false;
    }
    d->currState = DS_CLOSED;
    return true;
  }
  if (d->exitStatus == 0)
    for (FieldEdit* e = d->edits; e; e = e->next) edit_loadTarget(e);
  // Without an AFTER DIALOG trigger the dialog closes at once.
  d->currState = d->afterDialogTrigger > 0 ? DS_AFTER_DIALOG : DS_CLOSED;
  return true;
}

}  // namespace

extern "C" {

void nextState(Dialog* d) {
  if (!(d->flags & DLG_INITIALIZED)) firstCall(d);
  for (;;) {
    // Checked before each step, so a due fill can interrupt any level. checkFillBuffer puts the
    // old state back when it is done, and the level goes on from there.
    if ((d->inputFlags & DLG_LENGTHS_CHANGED) && checkFillBuffer(d)) return;
    bool done = false;
    switch (d->level) {
      case DL_START:
        // The first call reports BEFORE DIALOG; the second finds that state set and moves on to
        // the dialog level.
        if (d->currState == DS_BEFORE_DIALOG) {
          d->level = DL_DIALOG;
        } else {
          d->currState = DS_BEFORE_DIALOG;
          done = true;
        }
        break;
      case DL_DIALOG:
        done = stepDialog(d);
        break;
      case DL_FIELD:
        done = stepField(d);
        break;
      case DL_ACTION:
        done = stepAction(d);
        break;
      case DL_ROW:
        done = stepRow(d);
        break;
      default:
        done = stepEnd(d);
        break;
    }
    // A step that returns false must have changed the level, the state or the event, since the
    // loop runs again without handing control to the program.
    if (done) {
      if (dialog_traceEnabled) traceDialogState(d);
      return;
    }
  }
}

}  // extern "C"
