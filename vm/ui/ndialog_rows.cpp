// Row navigation, row display and paged mode (ndialog family): moves of the
// current row and of the visible page, what leaving a row reports, appending,
// the rows shown from the program array, cell attributes written to the
// tree, and the row globals that arr_count, arr_curr and scr_line report.
//
// Design. Moves are requested here (zz_event, requested row, pending offset)
// and applied by setCurrRow once the state machine carries the request out.
// In paged mode (ON FILL BUFFER) the program array holds only the page:
// setOffset marks a fill as due instead of redisplaying, and the page is
// shown only once the program has supplied its rows, so no stale row shows.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myArray.h"
#include "myConv.h"
#include "myAssign.h"
#include "myLog.h"
#include "myOperators.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"

// Carries row and page moves of a screen array from request to display. changeRowEvent and
// changeRowOffsetEvent only record a target in the array and an event in the dialog, leaveRow
// picks the state that runs for the row being left, and setCurrRow then makes the target current
// and applies the pending offset. Offset changes go through setOffset, which either redraws by way
// of refreshArray and displayRow or marks a fill. Rows are visual and count from 0: programIndexOf
// turns one into a program array index, and subtracting arrOffs gives its screen slot.
#define ROWS_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_rows", __LINE__, "%s", #cond))

namespace {

bool graphical() { return ui_type != 0; }

// Either the flag or the trigger alone makes an array paged, so test through this function and not
// through the flag.
bool paged(NArray* na) { return (na->flags & NARR_FILL_BUFFER) || na->triggers[NA_ON_FILL_BUFFER] != 0; }

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
  if (!dialog_traceEnabled) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
}

const char* chars(MyString* s) { return s && s->chars ? s->chars : ""; }

// Slots are bounded by bufferSize, the number of slots refreshArray fills, while page moves step
// by pageSize.
bool inPage(NArray* na, int slot) { return slot >= 0 && slot < na->bufferSize; }

// The value a column's row had when it was entered, or null.
Field* entryValue(FieldEdit* e) { return e->work1; }

bool sameValue(Field* a, Field* b) {
  // Nulls are settled before the stack comparison: two nulls count as equal, and one null differs
  // from any value.
  bool na = field_is_null(a), nb = field_is_null(b);
  if (na || nb) return na == nb;
  qbx_pushFieldP(a);
  qbx_pushFieldP(b);
  rts_Op2Eq();
  int eq = 0;
  qbx_popInt(&eq);
  return eq != 0;
}

// The cell-attribute texts of one row: member by member, element by element,
// or one text for every column; false when the element gives none.
bool cellTexts(NArray* na, int v, std::vector<std::string>& out) {
  // An attribute array set by reference takes precedence over the one held in the array itself.
  Field* attrs = na->cellAttributesRef ? na->cellAttributesRef : &na->cellAttributes;
  if (!attrs->type || !attrs->data) return false;
  int s = v - na->arrOffs;
  // A paged attribute array is indexed by slot: with arrOffs 20, visual row 23 reads element 3.
  // Otherwise the index is the program row behind the visual row, so attributes follow their row
  // through a sort.
  int idx = paged(na) ? s : programIndexOf(na, v);
  if (idx < 0 || idx >= qbxArray_getLength(attrs)) return false;
  Field el;
  if (qbxArray_getElement(attrs, idx, &el) != 0) return false;
  auto textOf = [](Field* f) {
    // A null yields an empty text instead of being dropped, because applyRowAttributes pairs text
    // i with column i.
    if (field_is_null(f)) return std::string();
    MyString* t = nullptr;
    s_ass(&t, field_to_string(f));
    std::string r(chars(t));
    s_free(&t);
    return r;
  };
  switch (el.type->ftType) {
    case T_Struct: {
      StructIterator it;
      for (Field* m = si_init(&it, &el); m; m = si_next(&it)) out.push_back(textOf(m));
      return true;
    }
    case T_DArray: {
      int n = qbxArray_getLength(&el);
      for (int i = 0; i < n; i++) {
        Field x;
        if (qbxArray_getElement(&el, i, &x) == 0) out.push_back(textOf(&x));
      }
      return true;
    }
    case T_String: {
      // The single text is repeated once per column, so the caller can index it like the other two
      // forms.
      std::string t = textOf(&el);
      for (FieldEdit* e = na->columns; e; e = e->next) out.push_back(t);
      return true;
    }
    default: return false;
  }
}

}  // namespace

extern "C" {

// Upper bound for visual rows, and so the limit for range checks on currRow and requestedRow.
// Under a filter it can be smaller than arrCount, which counts program rows.
int rowCount(NArray* na) {
  if (na->tree) return na->tree->treeSize;
  return (na->flags2 & NARR_FILTER_ACTIVE) ? na->filteredCount : na->arrCount;
}

// The saved touched flag counts as much as the current one, so a field whose touched state was put
// aside still gets its row checked.
int rowNeedsCheck(FieldEdit* columns) {
  for (FieldEdit* e = columns; e; e = e->next)
    if (edit_getTouched(e) || (e->flags2 & EDIT_F2_SAVED_TOUCHED)) return 1;
  return 0;
}

// ---------------------------------------------------------------- globals

void updateRowGlobals(Dialog* d) {
  NArray* a = d->currArray;
  // In these two states the globals describe the array the trigger runs for, which need not be the
  // current one.
  if (d->currState == DS_ON_FILL_BUFFER)
    a = d->fillBufferArray;
  else if (d->currState == DS_ON_SELECTION_CHANGE)
    a = d->currentSelectionChanged;
  // With no array to report on, the three globals keep their previous values.
  if (!a) return;
  int count = a->arrCount;
  // appendRow has already counted the new row, so BEFORE ROW reports the count without it:
  // appending to 4 rows makes arrCount 5, and 4 is reported.
  if (d->currState == DS_BEFORE_ROW && (a->flags & NARR_APPENDED)) count--;
  int row, line;
  int c = a->currRow;
  if (c >= 0) {
    // A row at or past the end has no program row behind it, so its number is passed on
    // unconverted.
    row = c < rowCount(a) ? programIndexOf(a, c) : c;
    line = c - a->arrOffs;
  } else if ((a->flags & NARR_READONLY) && a->programArray.type && a->programArray.type->ftType == T_Array) {
    // A read-only static array without a current row reports 1 for both arr_curr and scr_line once
    // 1 is added below.
    row = 0;
    line = 0;
  } else if (c == -1) {
    // When the filter hides the current row, currRow is -1 and filterRow holds its program row:
    // filterRow 6 gives arr_curr 7. Without a filter the result is 0.
    row = (a->flags2 & NARR_FILTER_ACTIVE) ? a->filterRow : -1;
    line = -1 - a->arrOffs;
  } else {
    row = c;
    line = c - a->arrOffs;
  }
  dialog_arrCount = count;
  dialog_arrCurr = row + 1;
  dialog_scrLine = line + 1;
}

// ---------------------------------------------------------------- move requests

void changeRowEvent(Dialog* d, int r, int keepField) {
  NArray* a = d->currArray;
  ROWS_ASSERT(a != NULL);
  trace("ndialog.changeRowEvent row:%d\n", r);
  // A move past the last row turns into an append when that is allowed. requestedRow is left alone
  // then, since appendRow sets the current row itself.
  if (r >= rowCount(a) && (a->permissions & NARR_AUTO_APPEND) && mayAppendRow(a)) {
    trace("ndialog.appendEvent\n");
    d->zz_event = ZZ_APPEND;
    return;
  }
  // An out-of-range row is still recorded as a request. The callers below pass -1 on purpose, so
  // that setCurrRow turns the move down and keeps the current row.
  d->zz_event = ZZ_ROW;
  a->flags2 &= ~NARR_ROW_CHANGED;
  a->requestedRow = r;
  // Drops an offset left from an earlier page move, which setCurrRow would otherwise apply to this
  // one.
  a->pendingOffset = -1;
  if (keepField && d->currField) {
    a->nextField = d->currField;
    resetCursor(d->currField);
  }
}

void changeRowOffsetEvent(Dialog* d, int direction) {
  NArray* a = d->currArray;
  ROWS_ASSERT(a != NULL);
  int o = a->arrOffs, c = a->currRow, p = a->pageSize, n = rowCount(a);
  int offset, target;
  if (direction >= 0) {
    // Going forward, the cursor keeps its line where it can and stops at the last row: offset 10,
    // page 5, 17 rows and row 14 give offset 15 and row 16. When no further page exists, the move
    // is requested as row -1.
    offset = o + p;
    if (offset >= n) return changeRowEvent(d, -1, 1);
    target = std::min(c + p, n - 1);
  } else {
    if (o <= 0) return changeRowEvent(d, -1, 1);
    // Going back, the offset stops at 0 and the cursor keeps its line: offset 3, page 5 and row 4
    // give offset 0 and row 1.
    offset = std::max(o - p, 0);
    target = offset + (c - o);
  }
  if (target == c) return changeRowEvent(d, -1, 1);
  trace("ndialog.changeRowOffsetEvent row:%d offset:%d\n", target, offset);
  // The request is written out here because changeRowEvent would reset pendingOffset to -1.
  d->zz_event = ZZ_ROW;
  a->requestedRow = target;
  a->flags2 &= ~NARR_ROW_CHANGED;
  a->nextField = d->currField;
  a->pendingOffset = offset;
}

// Returns 1 with currState set to the state that follows, or 0 when a field fails its check and
// the cursor has to stay in the row.
int leaveRow(Dialog* d) {
  NArray* a = d->currArray;
  ROWS_ASSERT(a != NULL);
  if ((a->flags & NARR_READONLY) || a->currRow < 0) {
    d->currState = DS_AFTER_ROW;
    return 1;
  }
  bool appended = (a->flags & NARR_APPENDED) != 0;
  // An existing row that nobody touched skips the check, but an appended row is checked even when
  // untouched.
  if (appended || rowNeedsCheck(a->columns)) {
    if (FieldEdit* e = checkEntryFields(d, a->columns)) {
      if (!(d->kindFlags & DLG_IS_MD)) d->inputFlags |= DLG_SKIP_BEFORE_FIELD;
      resetCursor(e);
      MyString* col = e->formField ? mydom_getAttr(e->formField, A_colName) : nullptr;
      trace("(ndialog.changeColumnEvent %s)\n", chars(col));
      // Replaces the row move with a move to the failing field.
      d->zz_event = ZZ_COLUMN;
      a->nextField = e;
      return 0;
    }
  }
  if (appended) {
    // Clearing the flag makes AFTER INSERT run once: the next call treats the row as an existing
    // one.
    a->flags &= ~NARR_APPENDED;
    d->currState = DS_AFTER_INSERT;
    return 1;
  }
  // Being touched is not enough for ON ROW CHANGE; the value must differ from the one at entry. A
  // field changed from 5 to 7 and back to 5 leads straight to AFTER ROW.
  for (FieldEdit* e = a->columns; e; e = e->next) {
    if (!edit_getTouched(e) && !(e->flags2 & EDIT_F2_SAVED_TOUCHED)) continue;
    Field* before = entryValue(e);
    if (!before || !e->target.data) continue;
    if (!sameValue(before, &e->target)) {
      d->currState = DS_ON_ROW_CHANGE;
      return 1;
    }
  }
  d->currState = DS_AFTER_ROW;
  return 1;
}

// ---------------------------------------------------------------- appending

int mayAppendRow(NArray* na) {
  if (na->flags & NARR_READONLY) return 0;
  // Even with appending forbidden, an empty array accepts its first row, unless inserting is
  // forbidden as well.
  if ((na->permissions & NARR_NO_APPEND) && !(na->arrCount == 0 && !(na->permissions & NARR_NO_INSERT))) return 0;
  // A negative maxCount means no explicit limit: a dynamic array can grow, while a static one ends
  // at its declared length.
  if (na->maxCount < 0) {
    if (na->programArray.type->ftType == T_DArray) return 1;
    return na->arrCount < qbxArray_getLength(&na->programArray);
  }
  return na->arrCount < na->maxCount;
}

void appendRow(NArray* na) {
  if (na->programArray.type->ftType == T_DArray) {
    int length = qbxArray_getLength(&na->programArray);
    // Grows only when the array is too short: with 3 rows, length 3 becomes 4, while length 5
    // stays and the existing element is used.
    if (length <= na->arrCount) qbxArray_setLength(&na->programArray, na->arrCount + 1);
  }
  Field* attrs = na->cellAttributesRef ? na->cellAttributesRef : &na->cellAttributes;
  if (attrs->type && attrs->data && attrs->type->ftType == T_DArray && qbxArray_getLength(attrs) <= na->arrCount)
    qbxArray_setLength(attrs, na->arrCount + 1);
  // Must come before the increment, while arrCount is still the program index of the new row.
  sortIndex_insertElement(na, na->arrCount);
  na->arrCount++;
  // Must follow the increment, because rowCount reads arrCount when there is neither a tree nor a
  // filter.
  na->currRow = rowCount(na) - 1;
  setArrayAttribute(na, A_size, na->arrCount);
  ensureCurrentRowVisible(na);
  evalAggregate(na);
  bindRow(na, na->currRow);
  // leaveRow relies on this flag to force the field check and to run AFTER INSERT.
  na->flags |= NARR_APPENDED;
}

// ---------------------------------------------------------------- applying moves

void setCurrRow(Dialog* d, NArray* a) {
  int r = a->requestedRow;
  // A negative row means no request unless the event is ZZ_ROW; with that event it is a move to be
  // refused.
  if (d->zz_event != ZZ_ROW && r < 0) return;
  trace("ndialog.setCurrRow %s %d\n", chars(d->currArray ? d->currArray->name : nullptr), r);
  if (r < 0 || r >= rowCount(a)) {
    // A refused move leaves currRow unchanged. Only the text interface reports it as an error.
    if (!graphical()) showError(&d->currField, -1309);
  } else {
    a->currRow = r;
    ensureCurrentRowVisible(a);
    bindCurrentRow(a);
  }
  if (a->flags2 & NARR_ROW_CHANGED) {
    a->flags2 &= ~NARR_ROW_CHANGED;
    resetSelectionToCurrentRow(a);
  }
  // Applied last, so the offset of a page move wins over the one chosen for visibility. With page
  // 5 and row 16, the text interface first scrolls to 12, and a pending 15 then makes row 16 the
  // second line.
  if (a->pendingOffset >= 0) {
    int offset = a->pendingOffset;
    a->pendingOffset = -1;
    setOffset(a, offset);
  }
}

void ensureCurrentRowVisible(NArray* a) {
  int o = a->arrOffs, c = a->currRow, p = a->pageSize;
  if (graphical()) {
    // Besides showing the current row, this pulls the page back when rows run out below it: offset
    // 10, row 12, 13 rows and page 5 give 8. With fewer rows than the page holds the result can be
    // negative, which setOffset raises to 0.
    int v = std::max(std::min({o, c, a->arrCount - p}), c - p + 1);
    setOffset(a, v);
  } else if (c >= o + p) {
    // The text interface scrolls just far enough: row 15 with offset 10 and page 5 gives offset
    // 11.
    setOffset(a, c + 1 - p);
  } else if (c < o) {
    setOffset(a, c);
  }
  // Needed even when the offset did not change, since setOffset then returns without binding
  // anything.
  if (!(a->flags & NARR_READONLY) && c >= 0 && c < a->arrCount) bindRow(a, c);
  setArrayAttribute(a, A_currentRow, c);
}

void setOffset(NArray* a, int v) {
  if (v < 0) v = 0;
  if (v == a->arrOffs) return;
  trace("ndialog.setOffset old:%d new:%d\n", a->arrOffs, v);
  a->arrOffs = v;
  setArrayAttribute(a, A_offset, v);
  if (paged(a)) {
    a->flags |= NARR_FILL_DUE;
    if (a->dialog) a->dialog->inputFlags |= DLG_LENGTHS_CHANGED;
    return;
  }
  if (a->tree) buildTreeInfo(a);
  refreshArray(a);
}

// ---------------------------------------------------------------- display

void refreshArray(NArray* a) {
  if (paged(a)) {
    // The last page may be short: 23 rows, offset 20 and a buffer of 5 need 3 elements. With fewer
    // supplied, the display is left as it is.
    int need = std::min(a->arrCount - a->arrOffs, a->bufferSize);
    if (qbxArray_getLength(&a->programArray) < need) return;
  }
  Dialog* d = a->dialog;
  // Text being typed into the current field is not in the program variable yet, and loading the
  // rows below would overwrite it. It is copied here and put back after the redraw, unless
  // DLG_ASSIGNED is set.
  bool keep = d && d->currArray == a && (d->inputFlags & DLG_IN_FIELD) && (d->inputFlags & DLG_MODIFIED) &&
              !(d->inputFlags & DLG_ASSIGNED);
  std::string kept;
  if (keep) {
    ROWS_ASSERT(d->currField != NULL);
    kept = d->currField->buffer && d->currField->buffer->str ? d->currField->buffer->str : "";
  }
  // Runs over the whole buffer, past the last row too, because displayRow blanks the slots that
  // have no row.
  for (int v = a->arrOffs; v < a->arrOffs + a->bufferSize; v++) displayRow(a, v);
  bool input = !(a->flags & NARR_READONLY);
  // The loop leaves the columns loaded with another row's values. Displaying the current row once
  // more reloads its own, even when it lies outside the visible page.
  if (input && a->currRow >= 0 && a->currRow < rowCount(a)) displayRow(a, a->currRow);
  evalAggregate(a);
  setArrayAttribute(a, A_size, rowCount(a));
  setArrayAttribute(a, A_offset, a->arrOffs);
  setArrayAttribute(a, A_currentRow, a->currRow);
  if (a->table) mydom_setAttrI(a->table, A_multiRowSelection, (a->flags2 & NARR_MULTI_SELECT) ? 1 : 0);
  if (keep) {
    mystrb_setS(d->currField->buffer, kept.c_str());
    edit_setValueS(d->currField, kept.c_str());
  }
  bindCurrentRow(a);
}

void displayRow(NArray* a, int v) {
  int s = v - a->arrOffs;
  // Without paging, a row outside the buffer is still bound and loaded. With paging it is not,
  // because the program array has no element for it.
  if (v >= 0 && v < rowCount(a) && (!paged(a) || inPage(a, s))) {
    bindRow(a, v);
    for (FieldEdit* e = a->columns; e; e = e->next) edit_loadTarget(e);
    if (a->columns && (a->columns->flags2 & EDIT_F2_NOWRITE)) return;
    // Selection is stored by program row but shown by slot, hence the conversion.
    if ((a->flags2 & NARR_MULTI_SELECT) && inPage(a, s) && a->rowInfoList)
      if (DomNode* ri = mydom_getChildByIndex(a->rowInfoList, s))
        mydom_setAttrI(ri, A_selected, isRowSelected(a, programIndexOf(a, v)));
    applyRowAttributes(a, v);
    return;
  }
  if (!inPage(a, s)) return;
  // Blanks a slot without a row, so that text and colours of an earlier row do not linger: 3 rows
  // in 5 slots clear slots 3 and 4.
  for (FieldEdit* e = a->columns; e; e = e->next) {
    edit_setValueAt(e, "", s);
    edit_setAttributeAt(e, s, 0, nullptr);
  }
  if (a->rowInfoList)
    if (DomNode* ri = mydom_getChildByIndex(a->rowInfoList, s)) mydom_setAttrI(ri, A_selected, 0);
}

void applyRowAttributes(NArray* a, int v) {
  int s = v - a->arrOffs;
  if (!inPage(a, s)) return;
  std::vector<std::string> texts;
  bool have = cellTexts(a, v, texts);
  size_t i = 0;
  for (FieldEdit* e = a->columns; e; e = e->next, i++) {
    int mask = 0;
    MyString* colour = nullptr;
    if (have) {
      // A column beyond the supplied texts keeps an empty mask and falls back to the field's own
      // attributes.
      if (i < texts.size()) parseDisplayAttributes(texts[i].c_str(), &mask, &colour);
    } else if (e->widget && mydom_getAttr(e->widget, A_colorCondition)) {
      // With no text from the program, a field that has a colour condition keeps what its slot
      // already shows.
      continue;
    }
    edit_setAttributeAt(e, s, mask, colour ? colour->chars : nullptr);
    s_free(&colour);
  }
}

// Cell attributes: the value node of the slot (or the widget) gets the mask's
// attributes together with the field's own, and the given colour or the
// field's own; attributes the node carries are written back to the field's
// own when the mask no longer has them.
void edit_setAttributeAt(FieldEdit* e, int s, int m, const char* c) {
  DomNode* widget = e->widget ? e->widget : e->view;
  DomNode* target = e->valueList ? edit_getValueNodeAt(e, s) : widget;
  if (!target) return;
  // Both tables run in the same order, and names[i] belongs to bits[i]. The five bits add up to
  // the 0xF8 tested below, so a new entry must change the two tables, the loops and that mask.
  static MyString* const* const names[] = {&A_reverse, &A_underline, &A_blink, &A_bold, &A_dim};
  static const int bits[] = {16, 32, 8, 64, 128};
  bool carries[5];
  bool any = false;
  for (int i = 0; i < 5; i++) any |= carries[i] = mydom_getAttr(target, *names[i]) != nullptr;
  bool carriesColour = mydom_getAttr(target, A_color) != nullptr;
  // Leaves the tree untouched when there is nothing to set and nothing to take back.
  if (!(m & 0xF8) && !any && !carriesColour && !c) return;
  bool own[5] = {false, false, false, false, false};
  std::string ownColour;
  bool haveOwnColour = false;
  if (widget) {
    if (e->valueList) {
      for (int i = 0; i < 5; i++) own[i] = mydom_getAttrIDef(widget, *names[i], 0) != 0;
      if (MyString* col = mydom_getAttr(widget, A_color)) ownColour = chars(col), haveOwnColour = col->len > 0;
    } else {
      // Without a value list the node written to is the widget itself, so its own attributes are
      // saved before the first change. Later calls read the saved value and do not mistake a row's
      // attributes for the field's own.
      if (!mydom_getAttr(widget, A_ttyAttr)) mydom_setAttrI(widget, A_ttyAttr, gui_getCRUH(widget));
      int w = mydom_getAttrIDef(widget, A_ttyAttr, GUI_NOATTR);
      if (w != GUI_NOATTR) {
        // The low three bits hold the colour and the higher ones the flags: 34 is colour 2 with
        // underline (32).
        if (const char* name = gui_colorNum2Name(w & 7)) ownColour = name, haveOwnColour = *name != 0;
        for (int i = 0; i < 5; i++) own[i] = (w & bits[i]) != 0;
      }
    }
  }
  for (int i = 0; i < 5; i++) {
    bool on = (m & bits[i]) || own[i];
    // An attribute that is off is written only where the node already carries it.
    if (on || carries[i]) mydom_setAttrB(target, *names[i], on);
  }
  if (c || haveOwnColour)
    mydom_setAttrS(target, A_color, c ? c : ownColour.c_str());
  else if (carriesColour)
    mydom_removeAttr(target, A_color);
}

void resetSort(NArray* a) {
  if (a->table) {
    mydom_setAttrI(a->table, A_sortColumn, -1);
    mydom_setAttrS(a->table, A_sortType, "");
  }
  if (a->s2f) {
    // The current row must be converted while s2f still exists: with s2f {2, 0, 1}, visual row 0
    // becomes row 2 once the order is gone.
    if (a->currRow == -1 && (a->flags2 & NARR_FILTER_ACTIVE))
      a->currRow = a->filterRow;
    else
      a->currRow = programIndexOf(a, a->currRow);
    myFree(a->s2f);
    a->s2f = nullptr;
    a->s2fLength = 0;
  }
  a->sortColumn = -1;
}

// The index is a program row, not a visual one. Without multiple selection, the current row is the
// only one that counts as selected.
int isRowSelected(NArray* a, int i) {
  if (i < 0 || i >= a->arrCount) return 0;
  // Rows beyond the allocated selection count as not selected.
  if (a->flags2 & NARR_MULTI_SELECT) return i < a->selectionCapacity && a->selection ? a->selection[i] : 0;
  int cur = (a->currRow == -1 && (a->flags2 & NARR_FILTER_ACTIVE)) ? a->filterRow : programIndexOf(a, a->currRow);
  return i == cur ? 1 : 0;
}

}  // extern "C"
