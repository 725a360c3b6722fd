// Array rows, sort index and row binding (ndialog family): the NArray record
// of a screen array, the map between visual and program rows, the sort
// comparison, the binding of a row to the column edits, paged counts,
// selection flags, row permissions and column aggregates.
//
// Design. Visual rows are what the user sees (after sorting, filtering or
// tree folding); program rows index the program array. s2f maps the first to
// the second and exists only once the array was sorted or is a tree: without
// it both are the same. Insert and delete keep s2f in step with the program
// array so a sorted view survives row edits without sorting again.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Edit.h"
#include "Gui.h"
#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myLog.h"
#include "myOperators.h"
#include "myStack.h"
#include "ndialog.h"

// The condition is evaluated in every build, and callers put working calls such as narray_element
// inside it. Turning the macro into an empty debug check would leave the fields those calls fill
// unset.
#define NDIALOG_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_array", __LINE__, "%s", #cond))

namespace {

QBX_ALLOC_POOL(g_arrayPool, "NArray");

int treeOrVisibleCount(NArray* na) { return na->tree ? na->tree->treeSize : visibleCount(na); }

// Either mark is enough: the flag or a registered trigger. bindRow looks only at the flag when it
// picks an index, while bindCurrentRow looks only at the trigger.
bool pagedArray(NArray* na) { return (na->flags & NARR_FILL_BUFFER) || na->triggers[NA_ON_FILL_BUFFER] != 0; }

// The display format of a column (its view's format attribute), or null.
const char* columnFormat(FieldEdit* e) {
  DomNode* view = e->view ? e->view : (e->formField ? e->formField->firstChild : nullptr);
  MyString* f = view ? mydom_getAttr(view, A_format) : nullptr;
  return f && f->len ? f->chars : nullptr;
}

DomNode* rowInfoAt(NArray* na, int line) {
  return na->rowInfoList ? mydom_getChildByIndex(na->rowInfoList, line) : nullptr;
}

// These types can be ordered but not added up, so evalAggregate accepts them for min and max and
// skips a sum or avg on them.
bool allowsMinMaxOnly(unsigned c) {
  return c == T_String || c == T_Char || c == T_Datetime || c == T_Varchar || c == T_Date;
}

bool allowsAll(unsigned c) {
  return c == T_Interval || c == T_short || c == T_int || c == T_float || c == T_double || c == T_decimal ||
         c == T_money || c == T_tinyint || c == T_bigint;
}

}  // namespace

extern "C" {

// A comparison function of the qsort kind receives two element pointers and no context, so
// sortCompare reads the array, the column and the direction from these globals. They must be set
// before sorting starts and stay unchanged until it ends. The direction is a factor: 1 for
// ascending, -1 for descending.
NArray* dialog_sortArray = nullptr;
int32_t dialog_sortColumn = 0;
int32_t dialog_sortDirection = 1;

NArray* newNArray(Dialog* d) {
  NArray* na = static_cast<NArray*>(my_malloc_x(&g_arrayPool, sizeof(NArray)));
  na->maxCount = -1;
  na->pendingOffset = -1;
  na->currRow = -1;
  na->requestedRow = -1;
  na->sortColumn = -1;
  na->permissions = NARR_AUTO_APPEND;
  na->findIgnoreCase = 1;
  na->findWrap = 1;
  na->findColumn = -1;
  na->dialog = d;
  if (d) {
    na->next = d->arrays;
    d->arrays = na;
  }
  return na;
}

// The column edits and a self-made dynamic array are not released here. freeArrayCompanions does
// that and reads this record, so it has to run first.
void freeNArray(NArray* na) {
  if (na->tree) freeTree(na->tree);
  myFree(na->s2f);
  myFree(na->selection);
  for (DomNode** n : {&na->rowInfoList, &na->tableActions, &na->table, &na->scrollable})
    if (*n) mydom_nodeRelease(*n), *n = nullptr;
  s_free(&na->name);
  s_free(&na->filterText);
  // Only the member list and the type record belong to the flat type. The member names and member
  // types it points to are shared with the program's element type and must not be freed here. The
  // list goes first because it is reached through the type.
  myFree(na->flatType ? na->flatType->ftMemberList : nullptr);
  myFree(na->flatType);
  my_free_x(&g_arrayPool, na);
}

// Reads the element with program index p. With a flat type the data pointer stays the same and
// only the type is swapped, which works because the flat offsets count from the start of the whole
// element. On a nonzero result the type is left alone.
int narray_element(NArray* na, int p, Field* out) {
  int rc = qbxArray_getElement(&na->programArray, p, out);
  if (rc == 0 && na->flatType) out->type = na->flatType;
  return rc;
}

// ---------------------------------------------------------------- rows

int visibleCount(NArray* na) { return (na->flags2 & NARR_FILTER_ACTIVE) ? na->filteredCount : na->arrCount; }

// Searches s2f from the top, so the cost grows with the number of visible rows. A result of -1
// means the program row is not shown at the moment; without s2f, p comes back unchecked.
int visualIndexOf(NArray* na, int p) {
  if (!na->s2f) return p;
  int n = treeOrVisibleCount(na);
  for (int v = 0; v < n && v < na->s2fLength; v++)
    if (na->s2f[v] == p) return v;
  return -1;
}

// An index outside the visible range comes back unchanged instead of as an error, so callers such
// as bindRow check the result. With an active filter, -1 stands for the row kept in filterRow.
int programIndexOf(NArray* na, int v) {
  if (v == -1 && (na->flags2 & NARR_FILTER_ACTIVE)) return na->filterRow;
  if (na->s2f && v >= 0 && v < treeOrVisibleCount(na) && v < na->s2fLength) return na->s2f[v];
  return v;
}

// The new index is filled with zeros, not with the identity, so the caller must write every entry
// before it is used. An empty array still gets one slot, because a non-null s2f is what marks the
// array as having an index.
void resetSortIndex(NArray* na) {
  myFree(na->s2f);
  na->s2f = static_cast<int32_t*>(myMallocZero(sizeof(int32_t) * (na->arrCount > 0 ? na->arrCount : 1)));
  na->s2fLength = na->arrCount;
}

// Must run before arrCount is raised, since n is taken as the old count. Entries at or above a
// move up by one, and the new row is placed just before the row that held index a. With s2f
// {2,0,1} and a = 1 the result is {3,0,1,2}.
void sortIndex_insertElement(NArray* na, int a) {
  if (!na->s2f) return;
  int n = na->arrCount;
  int32_t* fresh = static_cast<int32_t*>(myMallocZero(sizeof(int32_t) * (n + 1)));
  // A row appended to the program array has no row to stand in front of, so it goes to the last
  // visual position whatever the sort order is.
  if (a == n) {
    std::memcpy(fresh, na->s2f, sizeof(int32_t) * (na->s2fLength < n ? na->s2fLength : n));
    fresh[n] = n;
  } else {
    int k = 0;
    int walk = na->s2fLength < n ? na->s2fLength : n;
    for (int v = 0; v < walk; v++) {
      int x = na->s2f[v];
      if (x == a) {
        NDIALOG_ASSERT(k == 0);
        fresh[v + k] = a;
        k = 1;
      }
      fresh[v + k] = x >= a ? x + 1 : x;
    }
    // In a tree the row that held index a may be folded away and missing from s2f, so only arrays
    // without a tree must have found it.
    if (!na->tree) NDIALOG_ASSERT(k == 1);
  }
  myFree(na->s2f);
  na->s2f = fresh;
  na->s2fLength = na->arrCount + 1;
}

// Must run while the counts still include the row. Entries above a move down by one and the entry
// for a drops out: {2,0,1} with a = 1 becomes {1,0}, the length becomes 2 and the freed slot is
// set to S2F_END.
void sortIndex_deleteElement(NArray* na, int a) {
  if (!na->s2f) return;
  int n = treeOrVisibleCount(na);
  int walk = na->s2fLength < n ? na->s2fLength : n;
  int32_t* fresh = static_cast<int32_t*>(myMallocZero(sizeof(int32_t) * (n > 0 ? n : 1)));
  int k = 0;
  for (int v = 0; v < walk; v++) {
    int x = na->s2f[v];
    if (x == a) {
      NDIALOG_ASSERT(k == 0);
      k = 1;
      continue;
    }
    fresh[v - k] = x > a ? x - 1 : x;
  }
  if (k == 1) {
    na->s2fLength = n - 1;
    if (n > 0) fresh[n - 1] = S2F_END;
  } else {
    // A row missing from the index was not visible, which is accepted only under an active filter.
    // The length then stays the same, but the remaining entries have still been shifted to the new
    // program indexes.
    if (!(na->flags2 & NARR_FILTER_ACTIVE)) msgInternalError("ndialog_array", __LINE__, "%s", "na->filterActive");
  }
  myFree(na->s2f);
  na->s2f = fresh;
}

int sortCompare(const void* x, const void* y) {
  int a = *static_cast<const int*>(x);
  int b = *static_cast<const int*>(y);
  NArray* na = dialog_sortArray;
  Field ea, eb;
  NDIALOG_ASSERT(narray_element(na, a, &ea) == 0 && narray_element(na, b, &eb) == 0);
  Field va = ea, vb = eb;
  // For record elements only the sort column's member is compared. An array of simple values
  // compares the elements themselves and ignores dialog_sortColumn.
  if (ea.type->ftType == T_Struct) {
    field_get_member(&ea, dialog_sortColumn, &va);
    field_get_member(&eb, dialog_sortColumn, &vb);
  }
  int c = field_collate(&va, &vb);
  // When the collation gives no answer because of nulls, a null sorts below a value: it comes
  // first ascending and last descending. Two nulls count as equal and go on to the tie rule.
  if (c == FIELD_CMP_UNKNOWN) c = field_is_null(&vb) - field_is_null(&va);
  // Equal values fall back to program order, which makes the result repeatable even with an
  // unstable sort. The direction is not applied, so ties keep program order in a descending sort
  // too.
  if (c == 0) return a - b;
  return (c < 0 ? -1 : 1) * dialog_sortDirection;
}

void setSortAttributes(DomNode* node, int column, int descending) {
  mydom_setAttrI(node, A_sortColumn, column);
  mydom_setAttrS(node, A_sortType, column < 0 ? "" : descending ? "desc" : "asc");
}

// The counter drops only on TableColumn children, so other nodes in the table, such as a
// RowInfoList, do not shift the numbering.
static DomNode* nthTableColumn(DomNode* table, int n) {
  for (DomNode* c = table->firstChild; c; c = c->next)
    if (c->tagName == N_TableColumn && n-- == 0) return c;
  return nullptr;
}

// Translates a position among the table's columns into a position in the edit list, as the two
// orders need not agree. The result is -1 for a missing column, an unsortable one, or one without
// an edit.
int sortColumnIndex(DomNode* table, FieldEdit* columns, int n) {
  DomNode* col = table ? nthTableColumn(table, n) : nullptr;
  if (!col || mydom_getAttrI(col, A_unsortable) != 0) return -1;
  int i = 0;
  for (FieldEdit* e = columns; e; e = e->next, i++)
    if (e->formField == col) return i;
  return -1;
}

// With a table, n counts TableColumn nodes; without one it counts the edits themselves. Finding
// nothing is an internal error, and the function relies on msgInternalError not returning, as no
// value follows it.
FieldEdit* editByColno(DomNode* table, FieldEdit* columns, int n) {
  if (table) {
    DomNode* col = nthTableColumn(table, n);
    for (FieldEdit* e = columns; e && col; e = e->next)
      if (e->formField == col) return e;
  } else {
    for (FieldEdit* e = columns; e; e = e->next)
      if (n-- == 0) return e;
  }
  msgInternalError("ndialog_array", __LINE__, "%s", "0");
}

void bindRow(NArray* na, int v) {
  if (v < 0 || v >= na->arrCount)
    msgInternalError("ndialog_array", __LINE__, "%s", "vIdx >= 0 && vIdx < na->arrCount");
  // The row's distance from the first buffered row. With arrOffs 40, visual row 43 gives 3, which
  // becomes the valueIndex of every column bound below.
  int d = v - na->arrOffs;
  bool off = d < 0 || d >= na->bufferSize;
  // A paged program array holds just the buffered rows, so it is indexed by the distance from the
  // offset. Otherwise the whole array is there and the visual row goes through the sort index.
  int idx = (na->flags & NARR_FILL_BUFFER) ? d : programIndexOf(na, v);
  if (idx < 0 || idx >= na->arrCount) {
    std::fprintf(stderr, "*** %s: a:%d v:%d n:%d\n", "bindRow", idx, v, na->arrCount);
    msgInternalError("ndialog_array", __LINE__, "%s", "idx >= 0 && idx < na->arrCount");
  }
  Field el;
  NDIALOG_ASSERT(narray_element(na, idx, &el) == 0);
  StructIterator it;
  FieldEdit* e = na->columns;
  for (Field* m = si_init(&it, &el); m && e; m = si_next(&it), e = e->next) {
    e->target = *m;
    e->valueIndex = d;
    // A row outside the buffer is still bound, so its values can be read and edited, but its edits
    // are marked not to write to a screen line. The mark must be cleared again when the row is
    // back inside.
    if (off)
      e->flags2 |= EDIT_F2_NOWRITE;
    else
      e->flags2 &= ~EDIT_F2_NOWRITE;
  }
}

void bindCurrentRow(NArray* na) {
  if (na->currRow < 0 || na->currRow >= na->arrCount) return;
  // A current row that was scrolled out of the buffer has no data in a paged array. Without this
  // return, bindRow would stop with an internal error on a negative index.
  if (na->triggers[NA_ON_FILL_BUFFER]) {
    int d = na->currRow - na->arrOffs;
    if (d < 0 || d >= na->bufferSize) return;
  }
  bindRow(na, na->currRow);
}

// Compares the address the first column is bound to with the address of the current row's first
// member now. They differ once the program has moved rows, so the caller knows the edits need
// binding again. A row that no longer exists also counts as moved.
int boundRecordMoved(NArray* na) {
  FieldEdit* first = na->columns;
  if ((na->flags & NARR_READONLY) || pagedArray(na) || na->currRow < 0 || !first || !first->target.data) return 0;
  int length = qbxArray_getLength(&na->programArray);
  int idx = na->currRow < na->arrCount ? programIndexOf(na, na->currRow) : -1;
  Field el;
  if (idx < 0 || idx >= length || narray_element(na, idx, &el) != 0) return 1;
  StructIterator it;
  Field* m = si_init(&it, &el);
  return m && m->data != first->target.data ? 1 : 0;
}

// ---------------------------------------------------------------- counts and attributes

void setArrayCount(NArray* na, int n) {
  // Without paging only a dynamic array can change its length here; for other arrays the call has
  // no effect. Neither case raises the change flags at the end.
  if (!pagedArray(na)) {
    if (na->dynamicArray) {
      qbxArray_setLength(na->dynamicArray, n);
      na->arrCount = n;
    }
    return;
  }
  if (n == -1) {
    na->flags |= NARR_OPEN_COUNT;
    // With an unknown total, two pages are assumed so there is something to scroll to: a page size
    // of 10 gives 20 rows.
    na->arrCount = 2 * na->pageSize;
    na->fetchedRows = 0;
    na->currRow = 0;
    na->arrOffs = 0;
    myFree(na->selection);
    na->selection = nullptr;
    na->selectionCapacity = 0;
  } else {
    na->flags &= ~NARR_OPEN_COUNT;
    if (n < 0) n = 0;
    int oldCount = na->arrCount;
    int oldOffs = na->arrOffs;
    // Marks past the old count may be left from a time when the array was longer. They are cleared
    // before those rows become visible again, or new rows would show up selected.
    if (na->selection && n > oldCount && oldCount < na->selectionCapacity)
      std::memset(na->selection + oldCount, 0, na->selectionCapacity - oldCount);
    // Keeps the last page full: 25 rows with a page size of 10 allow an offset of at most 15. When
    // the rows do not fill one page the result is negative, and the next line sets it to 0.
    if (na->arrOffs > n - na->pageSize) na->arrOffs = n - na->pageSize;
    if (na->arrOffs < 0) na->arrOffs = 0;
    na->arrCount = n;
    // The order matters for an empty array: the row is first raised to 0 and then lowered to n -
    // 1, which leaves -1, meaning no current row.
    if (na->currRow < 0) na->currRow = 0;
    if (na->currRow >= n) na->currRow = n - 1;
    if (na->dialog && na->dialog->currState == DS_ON_FILL_BUFFER) {
      // During the fill trigger the rows are counted from the offset it was started with, hence
      // oldOffs. With n = 45 and an offset of 40 the program array must hold 5 rows.
      int want = n - oldOffs;
      if (want > qbxArray_getLength(&na->programArray)) qbxArray_setLength(&na->programArray, want);
      if (n <= oldCount && na->arrOffs == oldOffs) return;
    }
  }
  na->flags |= NARR_COUNT_CHANGED;
  if (na->dialog) na->dialog->inputFlags |= DLG_LENGTHS_CHANGED;
}

void setArrayAttribute(NArray* na, MyString* attribute, int value) {
  if (attribute == A_size) value = treeOrVisibleCount(na);
  if (na->scrollable) mydom_setAttrI(na->scrollable, attribute, value);
  if (na->table || (na->flags & NARR_PLAIN_FIELDS)) return;
  // In a display array that lets the user move between fields, only the focused column gets the
  // current row; the other columns get -1.
  bool currentOnly = attribute == A_currentRow && (na->flags & NARR_READONLY) && (na->flags & NARR_INPUT);
  FieldEdit* cur = na->dialog ? na->dialog->currField : nullptr;
  for (FieldEdit* e = na->columns; e; e = e->next) {
    if (!e->formField) continue;
    mydom_setAttrI(e->formField, attribute, currentOnly && e != cur ? -1 : value);
  }
}

// ---------------------------------------------------------------- selection

void growSelection(uint8_t** flags, int32_t* capacity, int needed) {
  // Grows with 64 flags to spare, so adding rows one by one does not reallocate each time. The
  // added part is cleared, because realloc leaves it undefined.
  if (needed <= *capacity) return;
  int size = needed + 64;
  *flags = static_cast<uint8_t*>(myRealloc(*flags, size));
  std::memset(*flags + *capacity, 0, size - *capacity);
  *capacity = size;
}

// The flags are indexed by program row. All later flags move down by one, and the last slot is
// cleared so that it does not repeat its neighbour.
void selectionDeleteRow(NArray* na, int r) {
  growSelection(&na->selection, &na->selectionCapacity, na->arrCount);
  if (r >= 0 && r + 1 < na->selectionCapacity)
    std::memmove(na->selection + r, na->selection + r + 1, na->selectionCapacity - r - 1);
  if (na->selectionCapacity > 0) na->selection[na->selectionCapacity - 1] = 0;
  if (na->triggers[NA_ON_SELECTION_CHANGE]) {
    na->flags2 |= NARR_SELECTION_CHANGED;
    if (na->dialog) na->dialog->flags |= DLG_SELECTION_PENDING;
  }
}

void selectionInsertRow(NArray* na, int r) {
  // Room for one more row is made first, so the shift below pushes out only a spare slot and not
  // the mark of the last row.
  growSelection(&na->selection, &na->selectionCapacity, na->arrCount + 1);
  if (r < 0 || r >= na->selectionCapacity) return;
  std::memmove(na->selection + r + 1, na->selection + r, na->selectionCapacity - r - 1);
  na->selection[r] = 0;
}

void setRowSelected(NArray* na, int r, int s) {
  growSelection(&na->selection, &na->selectionCapacity, r + 1);
  if (na->selection[r] == s) return;
  na->selection[r] = static_cast<uint8_t>(s);
  if (na->tree && r < na->tree->nodeCount && na->tree->nodes[r]) {
    TreeNode* t = na->tree->nodes[r];
    t->flags = static_cast<uint8_t>(s ? t->flags | TN_SELECTED : t->flags & ~TN_SELECTED);
  }
  int vIdx = visualIndexOf(na, r);
  // A row that is not shown has the visual index -1 and fails this test, as the offset is not
  // negative. It keeps its mark in the flags and gets no node update.
  if (vIdx >= na->arrOffs && vIdx < na->arrOffs + na->pageSize) {
    DomNode* node = rowInfoAt(na, vIdx - na->arrOffs);
    if (!node)
      msgInternalError("ndialog_array", __LINE__, "%s", "(node = getRowInfoNodeAt(na, vIdx - na->arrOffs))");
    mydom_setAttrI(node, A_selected, s);
  }
  if (na->triggers[NA_ON_SELECTION_CHANGE]) {
    na->flags2 |= NARR_SELECTION_CHANGED;
    if (na->dialog) na->dialog->flags |= DLG_SELECTION_PENDING;
  }
}

// ---------------------------------------------------------------- permissions

int hasRoom(NArray* na) {
  // Only a static array has a fixed number of elements; any other type can take another row.
  if (na->programArray.type && na->programArray.type->ftType == T_Array)
    return na->arrCount < na->programArray.type->ftDim;
  return 1;
}

int canInsertRow(NArray* na) {
  if ((na->flags & NARR_READONLY) || (na->permissions & NARR_NO_INSERT)) return 0;
  return na->maxCount >= 0 ? na->arrCount < na->maxCount : hasRoom(na);
}

int canAppendRow(NArray* na) {
  if (na->flags & NARR_READONLY) return 0;
  // Where appending is forbidden, an empty array may still take its first row as long as inserting
  // is allowed, because there is no row to insert in front of.
  if ((na->permissions & NARR_NO_APPEND) && (na->arrCount > 0 || (na->permissions & NARR_NO_INSERT))) return 0;
  return na->maxCount >= 0 ? na->arrCount < na->maxCount : hasRoom(na);
}

// Sends the current input array back to the start of its dialog by resetting the state, so the
// next step begins again. An array that is read-only or not current is left alone, as is a dialog
// already in that state.
void restartArrayInput(Dialog* d, NArray* na) {
  if (na != d->currArray || (na->flags & NARR_READONLY) || d->currState == DS_BEFORE_DIALOG) return;
  d->currField = nullptr;
  d->returnLevel = 0;
  d->inputFlags &= ~DLG_IN_FIELD;
  d->level = 4;
  d->currState = DS_BEFORE_DIALOG;
  na->flags &= ~NARR_APPENDED;
}

// ---------------------------------------------------------------- aggregates

void evalAggregate(NArray* na) {
  if (!(na->flags2 & NARR_AGGREGATES) || !na->columns) return;
  int i = 0;
  for (FieldEdit* e = na->columns; e; e = e->next, i++) {
    MyString* kind = e->formField ? mydom_getAttr(e->formField, A_aggregateType) : nullptr;
    // An aggregate of kind "program" is left untouched here, so a value set elsewhere is not
    // overwritten.
    if (!kind || mystr_equalsS(kind, "program")) continue;
    if (mystr_equalsS(kind, "count")) {
      mydom_setAttrI(e->formField, A_aggregateValue, na->arrCount);
      continue;
    }
    bool sum = mystr_equalsS(kind, "sum"), avg = mystr_equalsS(kind, "avg");
    bool min = mystr_equalsS(kind, "min"), max = mystr_equalsS(kind, "max");
    if (!sum && !avg && !min && !max) continue;
    // The column's type: that of its member in the element type.
    FieldType* et = na->flatType ? na->flatType
                                 : (na->programArray.type ? na->programArray.type->ftElementType : nullptr);
    if (!et) continue;
    FieldType* ct = et;
    if (et->ftType == T_Struct) {
      // Column i belongs to member i of the element type. That holds for nested records because
      // the flat type lists their members one by one.
      if (i >= et->ftDim) continue;
      ct = et->ftMemberList[i].type;
    } else if (i != 0) {
      msgInternalError("ndialog_array", __LINE__, "%s", "column == 0");
    }
    unsigned code = ct->ftType;
    if (!(allowsAll(code) || (allowsMinMaxOnly(code) && (min || max)))) continue;
    // The running value has the column's own type and starts as null. It stays null when the
    // column has no values, and the display text is then empty.
    Field* acc = dfield_create(ct);
    field_init_null(acc);
    Field el, v;
    for (int p = 0; p < na->arrCount; p++) {
      NDIALOG_ASSERT(narray_element(na, p, &el) == 0);
      if (el.type->ftType == T_Struct)
        field_get_member(&el, i, &v);
      else
        v = el;
      if (field_is_null(&v)) continue;
      if (sum || avg) {
        // The first value is copied, since adding to a null would give null again.
        if (field_is_null(acc)) {
          field_assign_field(acc, &v);
        } else {
          qbx_pushFieldP(acc);
          qbx_pushFieldP(&v);
          rts_Op2Pl();
          field_assign_field(acc, mystack_pop());
        }
      } else {
        int c = field_compare(acc, &v);
        if (field_is_null(acc) || (min && c > 0) || (max && c < 0)) field_assign_field(acc, &v);
      }
    }
    if (avg && na->arrCount > 0) {
      qbx_pushFieldP(acc);
      qbx_pushInt(na->arrCount);
      rts_Op2Di();
      field_assign_field(acc, mystack_pop());
    }
    char text[256];
    const char* format = columnFormat(e);
    if (field_is_null(acc))
      text[0] = 0;
    else if (format)
      field_format(text, sizeof text, acc, format);
    else
      field_to_asc(acc, text, sizeof text);
    // Numbers are shown without the blanks their display width pads them with.
    const char* t = text;
    while (*t == ' ') t++;
    mydom_setAttrS(e->formField, A_aggregateValue, t);
    dfield_free(acc);
  }
}

// ---------------------------------------------------------------- flat records

int _flatRecordLength(FieldType* t) {
  // Counts leaf members only: a record of a, r(b, c) and d has three members but a flat length of
  // 4.
  NDIALOG_ASSERT(t->ftType == T_Struct);
  int n = 0;
  for (int i = 0; i < t->ftDim; i++) {
    FieldType* m = t->ftMemberList[i].type;
    n += m->ftType == T_Struct ? _flatRecordLength(m) : 1;
  }
  return n;
}

// Writes the leaves in declaration order; out needs room for _flatRecordLength(t) entries. Offsets
// add up on the way down: a member at offset 8 in a record at offset 16 gets 24. Types and names
// are shared, not copied.
int _flatRecordMembers(FieldType* t, FieldMember* out, int offset) {
  int n = 0;
  for (int i = 0; i < t->ftDim; i++) {
    const FieldMember& m = t->ftMemberList[i];
    if (m.type->ftType == T_Struct) {
      n += _flatRecordMembers(m.type, out + n, offset + m.offset);
    } else {
      out[n].offset = offset + m.offset;
      out[n].type = m.type;
      out[n].name = m.name;
      n++;
    }
  }
  return n;
}

DomNode* variableFieldScrollGrid(DomNode** slot) {
  DomNode* n = slot ? *slot : nullptr;
  // The grid qualifies only when the attribute is explicitly 0; a missing attribute reads as 1 and
  // gives null.
  if (n && n->tagName == N_ScrollGrid && mydom_getAttrIDef(n, A_wantFixedPageSize, 1) == 0) return n;
  return nullptr;
}

}  // extern "C"
