// Array sorting and find (ndialog family): the local sort of a screen array
// through its sort index, the find dialog of the library module qbxfind with
// the row search behind it, and the type-ahead seek of display arrays.
//
// Design. Sorting never moves the program array: it builds s2f (visual row to
// program row) with the row comparison sortCompare, whose ties fall back on
// the program row, so the order is fully determined in both directions. The
// row search serves the find actions and the row filter alike: it returns the
// first row at or past a start whose display text holds the filter text. The
// seek keeps the letters typed in quick succession in one process-wide
// buffer, timed by a clock that tests replace.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myStrUtil.h"
#include "myWindow.h"
#include "myos.h"
#include "ndialog.h"
#include "ndialog_engine.h"
#include "qbxlib.h"

// Orders the rows of a screen array and finds rows in it by text. sort has sortRows rebuild the
// visual order around the unchanged current record and then redraws. callQbxfind stores the user's
// search settings in the array and hands over to findInArray, while seekRow turns single keys into
// a growing prefix. Neither search moves the cursor itself: both request a move through
// changeRowEvent, or reset the selection when a display array is already on the row. Outside a
// tree the searches walk visual rows, so hits come in the order shown on screen.
#define NDIALOG_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_sort", __LINE__, "%s", #cond))

namespace {

double systemClock() { return myos_getClock(); }

// The letters typed so far and when the last one came (0: no seek under way).
char g_seekBuffer[20];
double g_seekTime = 0;

// A column without a form field counts as hidden, so searches over all columns pass it by.
bool visibleField(FieldEdit* e) { return e->formField && mydom_getAttrI(e->formField, A_hidden) == 0; }

// The columns in screen-record order with their positions.
std::vector<FieldEdit*> columnList(NArray* na) {
  std::vector<FieldEdit*> v;
  for (FieldEdit* e = na->columns; e; e = e->next) v.push_back(e);
  return v;
}

// The row field order: screen-record order, the fields carrying a tabIndex
// put in the order of their tabIndex among the places such fields hold.
std::vector<FieldEdit*> rowFieldOrder(NArray* na) {
  std::vector<FieldEdit*> v = columnList(na);
  // Columns without a tabIndex keep their places. With tabIndex 3 on the first column, none on the
  // second and 1 on the third, places 0 and 2 are refilled and the order becomes third, second,
  // first.
  std::vector<size_t> places;
  std::vector<FieldEdit*> indexed;
  for (size_t i = 0; i < v.size(); i++)
    if (v[i]->formField && mydom_getAttr(v[i]->formField, A_tabIndex)) {
      places.push_back(i);
      indexed.push_back(v[i]);
    }
  // The sort is stable, so columns with equal tabIndex stay in screen-record order.
  std::stable_sort(indexed.begin(), indexed.end(), [](FieldEdit* a, FieldEdit* b) {
    return mydom_getAttrI(a->formField, A_tabIndex) < mydom_getAttrI(b->formField, A_tabIndex);
  });
  for (size_t k = 0; k < places.size(); k++) v[places[k]] = indexed[k];
  return v;
}

int positionOf(const std::vector<FieldEdit*>& columns, FieldEdit* e) {
  for (size_t i = 0; i < columns.size(); i++)
    if (columns[i] == e) return static_cast<int>(i);
  return -1;
}

// Member i of the element (the element itself when it is not a RECORD and i is 0).
bool memberOf(Field* el, int i, Field* out) {
  if (el->type->ftType != T_Struct) {
    if (i != 0) return false;
    *out = *el;
    return true;
  }
  // The index is checked against the member count because there can be more columns than members.
  if (i < 0 || i >= el->type->ftDim) return false;
  field_get_member(el, i, out);
  return true;
}

bool isText(unsigned code) { return code == T_String || code == T_Char || code == T_Varchar; }

bool isFormatted(unsigned code) {
  return code == T_short || code == T_int || code == T_Date || code == T_float || code == T_double ||
         code == T_decimal || code == T_money || code == T_tinyint || code == T_bigint;
}

std::string lower(const char* s) {
  // Lower case can take more bytes than the original in a multibyte text, so four bytes per input
  // byte plus a terminator are set aside, and the result is then cut to its real length.
  std::string out(std::strlen(s) * 4 + 1, '\0');
  mymbs_tolower(out.data(), s);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool contains(MyString* text, const char* wanted, bool ignoreCase) {
  // A value without a display text matches nothing.
  if (!text) return false;
  if (!ignoreCase) return std::strstr(text->chars, wanted) != nullptr;
  return lower(text->chars).find(lower(wanted)) != std::string::npos;
}

// Number of rows the search walks: program rows of a tree, else visual rows.
int searchCount(NArray* na) { return na->tree ? na->arrCount : visibleCount(na); }

// Whether the row holds the text; the matching field goes to *found. With
// after set, only the fields past it count.
bool rowMatches(NArray* na, int row, FieldEdit* after, FieldEdit** found) {
  // In a tree the row is already a program row, which lets the search reach rows in collapsed
  // branches. Otherwise it is a visual row and must be converted.
  int p = na->tree ? row : programIndexOf(na, row);
  if (p < 0 || p >= na->arrCount) return false;
  Field el;
  if (narray_element(na, p, &el) != 0) return false;
  std::vector<FieldEdit*> columns = columnList(na);
  if (columns.empty()) return false;
  const char* wanted = na->filterText->chars;
  bool ignoreCase = na->findIgnoreCase != 0;
  auto test = [&](FieldEdit* e, int memberIndex) {
    Field v;
    if (el.type->ftType != T_Struct) {
      // An element that is not a record has a single value, which belongs to the first column.
      if (e != columns[0]) return false;
      v = el;
    } else if (!memberOf(&el, memberIndex, &v)) {
      return false;
    }
    if (contains(findDisplayText(e, &v), wanted, ignoreCase)) {
      if (found) *found = e;
      return true;
    }
    return false;
  };
  if (na->findColumn > 0) {
    // findColumn counts from 1, and 0 stands for all columns. A number beyond the last column
    // matches nothing.
    if (na->findColumn > static_cast<int>(columns.size())) return false;
    FieldEdit* e = columns[na->findColumn - 1];
    if (after && positionOf(columns, after) >= na->findColumn - 1) return false;
    return test(e, na->findColumn - 1);
  }
  // Input arrays are searched in field order, so that going on after a field means the same as
  // moving on from it. Display arrays use record order.
  std::vector<FieldEdit*> order = (na->flags & NARR_INPUT) ? rowFieldOrder(na) : columns;
  size_t first = 0;
  if (after) {
    auto at = std::find(order.begin(), order.end(), after);
    // If the start field is not among the columns, nothing is left to search in this row.
    first = at == order.end() ? order.size() : static_cast<size_t>(at - order.begin()) + 1;
  }
  for (size_t i = first; i < order.size(); i++) {
    FieldEdit* e = order[i];
    if (!visibleField(e)) continue;
    // The member is looked up by record position, not by its place in the search order, because
    // members follow the columns.
    if (test(e, positionOf(columns, e))) return true;
  }
  return false;
}

// The row's text for the seek: the member when given, else every visible field.
bool seekMatches(NArray* na, int v, int memberIndex, const char* typed) {
  int p = programIndexOf(na, v);
  if (p < 0 || p >= na->arrCount) return false;
  Field el;
  if (narray_element(na, p, &el) != 0) return false;
  size_t n = std::strlen(typed);
  auto starts = [&](Field* f) {
    // Only character columns take part in the seek; numbers and dates do not match.
    if (!isText(f->type->ftType)) return false;
    MyString* s = field_is_null(f) ? nullptr : field_to_string(f);
    // Compares the beginning of the text without regard to case. A null counts as an empty text.
    return mystrncasecmp(s ? s->chars : "", typed, static_cast<int>(n)) == 0;
  };
  Field m;
  if (memberIndex >= 0) return memberOf(&el, memberIndex, &m) && starts(&m);
  int i = 0;
  for (FieldEdit* e = na->columns; e; e = e->next, i++)
    if (visibleField(e) && memberOf(&el, i, &m) && starts(&m)) return true;
  return false;
}

bool pagedArray(NArray* na) { return (na->flags & NARR_FILL_BUFFER) || na->triggers[NA_ON_FILL_BUFFER] != 0; }

// The number of characters of a text (0 for an invalid one).
int charCount(const char* s) {
  int n = 0;
  std::mbstate_t st{};
  size_t len = std::strlen(s);
  while (len > 0) {
    size_t k = std::mbrlen(s, len, &st);
    // mbrlen reports invalid and incomplete sequences as huge values, so k > len catches both.
    if (k == 0 || k > len) return 0;
    s += k;
    len -= k;
    n++;
  }
  return n;
}

// Whether an active action of the dialog has a one-letter accelerator.
bool letterAccelerator(Dialog* d) {
  MyString* attrs[] = {A_acceleratorName, A_acceleratorName2, A_acceleratorName3, A_acceleratorName4};
  for (ActionPeer* p = d->actionPeers; p; p = p->next) {
    // Inactive actions are passed over, since only an active one makes seekTarget give up the
    // letter keys.
    if (!p->guiNode || mydom_getAttrI(p->guiNode, A_active) == 0) continue;
    for (MyString* a : attrs)
      if (singleCharAccelerator(p->guiNode, a)) return true;
  }
  return false;
}

}  // namespace

extern "C" {

double (*dialog_seekClock)(void) = systemClock;

// ---------------------------------------------------------------- sort

void sortRows(NArray* na, int column, int descending) {
  DomNode* table = na->table;
  if (!table) return;
  // A paged program array holds one page only, so there is no complete set of rows to sort.
  if (na->flags & NARR_FILL_BUFFER) msgInternalError("ndialog_sort", __LINE__, "%s", "!na->haveFillBuffer");
  if (mydom_getAttrI(table, A_unsortableColumns) != 0) {
    setSortAttributes(table, -1, 0);
    return;
  }
  // Remembered as a program row, because the visual number loses its meaning once the order
  // changes. If s2f goes from {2, 0, 1} to {0, 2, 1}, the cursor on program row 0 moves from
  // visual row 1 to 0.
  int current = na->currRow >= 0 && na->currRow < na->arrCount ? programIndexOf(na, na->currRow) : -1;
  int member = column >= 0 ? sortColumnIndex(table, na->columns, column) : -1;
  // A column without a matching member is treated like -1, which brings back the program order.
  if (member < 0) column = -1;
  na->sortColumn = column;
  if (descending)
    na->flags |= NARR_DESCENDING;
  else
    na->flags &= ~NARR_DESCENDING;
  if (column >= 0) {
    if (na->tree) {
      sortTree(na, na->tree->superRoot->firstChild);
    } else if (na->arrCount > 0) {
      if (!na->s2f || na->s2fLength < na->arrCount) resetSortIndex(na);
      na->s2fLength = na->arrCount;
      // The index starts as the identity, so it holds each program row exactly once and sorting
      // merely rearranges it.
      for (int i = 0; i < na->arrCount; i++) na->s2f[i] = i;
      // sortCompare receives only two row numbers, so the array, member and direction reach it
      // through these globals. They must be set before the sort, and a nested sort from within the
      // comparison would overwrite them.
      dialog_sortArray = na;
      dialog_sortColumn = member;
      dialog_sortDirection = descending ? -1 : 1;
      std::sort(na->s2f, na->s2f + na->arrCount, [](int a, int b) { return sortCompare(&a, &b) < 0; });
      dialog_sortArray = nullptr;
    }
  } else if (na->tree) {
    TreeNode* root = na->tree->superRoot;
    root->childSorted = root->firstChild;
    restoreProgramOrder(root->firstChild);
  } else {
    // Without s2f the visual order is the program order, so dropping the index undoes the sort.
    myFree(na->s2f);
    na->s2f = nullptr;
    na->s2fLength = 0;
  }
  if (na->tree) {
    // The tree's row list has to be rebuilt before visualIndexOf is asked for the new position of
    // the current row.
    clearTreeInfo(na);
    buildTreeInfo(na);
  }
  na->currRow = current >= 0 ? visualIndexOf(na, current) : -1;
  setSortAttributes(table, column, descending);
  mydom_setAttrI(table, A_currentRow, na->currRow);
}

void sort(NArray* na, int column, int descending) {
  if (!na->table) return;
  sortRows(na, column, descending);
  // sortRows changed no order in this case, so there is nothing to redraw.
  if (mydom_getAttrI(na->table, A_unsortableColumns) != 0) return;
  // The setting forces scrolling to the current row. Without it, the page follows only when there
  // is no dialog or DLG_WAITING is not set.
  bool keepVisible = (dialog_currentRowVisibleAfterSort && std::atoi(dialog_currentRowVisibleAfterSort) != 0) ||
                     !(na->dialog && (na->dialog->flags & DLG_WAITING));
  if (keepVisible) ensureCurrentRowVisible(na);
  // Needed even after the call above, which redraws only when the offset changes; a sort can
  // change the rows under the same offset.
  refreshArray(na);
}

// ---------------------------------------------------------------- find

MyString* findDisplayText(FieldEdit* e, Field* value) {
  unsigned code = value->type->ftType;
  // A combo box shows the text of an item, not the stored value, so the search has to look at that
  // text: a value 1 whose item reads Open is found by typing Open.
  if (e && e->widget && e->widget->tagName == N_ComboBox) {
    MyString* v = field_is_null(value) ? nullptr : field_to_string(value);
    // Trailing spaces are cut from the value and from the item names, so a padded CHAR value still
    // finds its item.
    std::string key = v ? v->chars : "";
    while (!key.empty() && key.back() == ' ') key.pop_back();
    for (DomNode* item = e->widget->firstChild; item; item = item->next) {
      if (item->tagName != N_Item) continue;
      MyString* name = mydom_getAttr(item, A_name);
      std::string n = name ? name->chars : "";
      while (!n.empty() && n.back() == ' ') n.pop_back();
      if (n == key) {
        MyString* text = mydom_getAttr(item, A_text);
        return text ? text : mystr_create("");
      }
    }
    // A value without an item has no text on the screen, so it counts as empty.
    return mystr_create("");
  }
  if (isText(code)) return field_is_null(value) ? mystr_create("") : field_to_string(value);
  if (code == T_Datetime || code == T_Interval) return field_to_string(value);
  if (isFormatted(code)) {
    // Numbers and dates are searched as the field's format shows them, within 80 characters plus
    // the terminator.
    char text[81];
    const char* format = e ? edit_getFormat(e) : nullptr;
    if (format && *format)
      field_format(text, sizeof text, value, format);
    else
      field_to_asc(value, text, sizeof text);
    return mystr_create(text);
  }
  // Other types have no searchable text; contains takes the null as no match.
  return nullptr;
}

// Returns the matching row in the numbering of searchCount, or -1. With next set, the search goes
// on past the start position instead of including it.
int findInRow(NArray* na, int start, int next, FieldEdit* startField, int wrap, FieldEdit** found) {
  if (!na->filterText || na->filterText->len == 0) return -1;
  if (na->findColumn < 0) na->findColumn = 0;
  int n = searchCount(na);
  // Without a current row the search begins at the first row.
  if (start < 0) {
    // next is cleared as well, or the first row would be skipped.
    start = 0;
    next = 0;
  }
  FieldEdit* after = nullptr;
  int first = start;
  if (next) {
    // In an input array searched over all columns, the next hit may be in the same row, so the row
    // is kept and only fields past startField count. In other cases the search goes on with the
    // following row.
    if ((na->flags & NARR_INPUT) && na->findColumn == 0 && startField)
      after = startField;
    else
      first = start + 1;
  }
  for (int r = first; r < n; r++) {
    // The start field limits only the first row visited; later rows are searched in full.
    if (rowMatches(na, r, r == first ? after : nullptr, found)) return r;
  }
  if (wrap) {
    // Wrapping covers the rows before the first one visited. With 5 rows and a next search from
    // row 3, row 4 comes first and then rows 0 to 3. After the last row, first equals n and the
    // second loop covers all rows.
    int end = first < n ? first : n;
    for (int r = 0; r < end; r++)
      if (rowMatches(na, r, nullptr, found)) return r;
  }
  return -1;
}

// Returns the visual row found, -1 after reporting that nothing was found, or -2 when there is no
// text to look for. callQbxfind repeats its dialog only on -1.
int findInArray(NArray* na, int next) {
  if (!na->filterText || na->filterText->len == 0) return -2;
  Dialog* d = na->dialog;
  // findPosition marks a hit in a field that could not take the cursor, so the next search goes on
  // from there and not from the field with the cursor. It is used once and then cleared.
  FieldEdit* startField = na->findPosition ? na->findPosition : (d ? d->currField : nullptr);
  na->findPosition = nullptr;
  int start = na->currRow;
  // searchCount and rowMatches use program rows for a tree, so the start must be converted too;
  // the result is converted back below.
  if (na->tree && start >= 0) start = programIndexOf(na, start);
  FieldEdit* matched = nullptr;
  int row = findInRow(na, start, next, startField, na->findWrap, &matched);
  if (row < 0) {
    showError(d ? &d->currField : nullptr, -8105);
    return -1;
  }
  int visual = row;
  if (na->tree) {
    visual = visualIndexOf(na, row);
    // A hit inside a collapsed branch has no visual row until its parents are expanded.
    if (visual < 0) {
      expandParents(na, row);
      visual = visualIndexOf(na, row);
      if (visual < 0) msgInternalError("ndialog_sort", __LINE__, "%s", "r >= 0");
    }
  }
  if (na->flags & NARR_INPUT) {
    FieldEdit* focus = nullptr;
    // Only an entry field can take the cursor. A hit in another field is announced by its title,
    // and its position is kept for the next search.
    if (matched && edit_isEntry(matched)) {
      focus = matched;
    } else if (matched) {
      MyString* text = matched->formField ? mydom_getAttr(matched->formField, A_text) : nullptr;
      std::string message = std::string("Found in ") + (text ? text->chars : "");
      window_displayError(message.c_str(), 16);
      na->findPosition = matched;
    }
    // On the current row only the field changes, so no row move is requested and the row is not
    // left.
    if (visual == na->currRow) {
      if (focus && d) clickOnColumnEvent(d, focus);
    } else {
      // nextField survives the request because changeRowEvent is called with keepField 0.
      if (focus) na->nextField = focus;
      if (d) changeRowEvent(d, visual, 0);
    }
  } else if (visual == na->currRow) {
    resetSelectionToCurrentRow(na);
  } else if (d) {
    changeRowEvent(d, visual, 0);
  }
  return visual;
}

void callQbxfind(NArray* na) {
  Module* m = vm_importModule("qbxfind", nullptr);
  if (!m) msgInternalError("ndialog_sort", __LINE__, "%s", "m != NULL");
  vm_linkModule(m, 1);
  QbxFunction* f = qbxModule_lookupFunction(m, "qbxfind");
  if (!f) return;
  // Both counts are tied to the five pushes and four pops below and must change with them.
  NDIALOG_ASSERT(f->nPar == 5);
  NDIALOG_ASSERT(f->nRet == 4);
  Field* a = vm_lookupVariable(m, "columns");
  NDIALOG_ASSERT(a != NULL);
  qbxArray_clear(a);
  bool columnListed = false;
  if (na->table) {
    std::vector<FieldEdit*> columns = columnList(na);
    for (FieldEdit* e : rowFieldOrder(na)) {
      MyString* text = e->formField ? mydom_getAttr(e->formField, A_text) : nullptr;
      if (!visibleField(e) || !text) continue;
      // Columns are listed in field order but numbered by record position from 1, so the number
      // that comes back can be used as findColumn directly.
      int position = positionOf(columns, e) + 1;
      int index = qbxArray_getLength(a);
      NDIALOG_ASSERT(qbxArray_appendElement(a) == 0);
      Field el, number, title;
      NDIALOG_ASSERT(qbxArray_getElement(a, index, &el) == 0);
      if (memberOf(&el, 0, &number)) field_cv_int(&number, position);
      if (memberOf(&el, 1, &title)) field_assign_str(&title, text->chars);
      if (position == na->findColumn) columnListed = true;
    }
  }
  // A column remembered from an earlier search that is no longer offered falls back to all
  // columns.
  if (!columnListed) na->findColumn = 0;
  na->findPosition = nullptr;
  Dialog* d = na->dialog;
  // repeat is 0 for the first round and 1 after a search without a hit, so the dialog function can
  // tell the two apart.
  for (int repeat = 0;; repeat = 1) {
    int savedInterrupt = qbx_intflag;
    // Cleared so that after the call the flag tells whether this dialog was interrupted. The
    // program's own value is put back on each way out.
    qbx_intflag = 0;
    qbx_pushStr(na->filterText ? na->filterText->chars : "");
    qbx_pushInt(na->findIgnoreCase);
    qbx_pushInt(na->findWrap);
    qbx_pushInt(na->findColumn);
    qbx_pushInt(repeat);
    int n = qbxFunction_invoke(f, 5);
    if (!(n == 4 || n == 0))
      msgInternalError("ndialog_sort", __LINE__, "%s", "(n = qbxFunction_invoke(f, 5)) == 4 || n == 0");
    if (n == 0) {
      // A cancelled dialog leaves the program's interrupt flag as it was.
      qbx_intflag = savedInterrupt;
      return;
    }
    if (d) {
      checkPageSizes(d);
      setDialogActive(d, 1);
    }
    rtsAccu = 0;
    int column = 0, wrap = 0, ignoreCase = 0;
    // Results come off the stack in reverse order: column, wrap, case setting and, last, the text.
    qbx_popInt(&column);
    qbx_popInt(&wrap);
    qbx_popInt(&ignoreCase);
    char* text = nullptr;
    qbx_popStr(&text);
    na->findColumn = column;
    na->findWrap = wrap;
    na->findIgnoreCase = ignoreCase;
    s_ass(&na->filterText, mystr_create(text ? text : ""));
    bool interrupted = qbx_intflag != 0;
    qbx_intflag = savedInterrupt;
    // The settings were stored before this test, so an interrupted dialog still leaves them for
    // the next search.
    if (interrupted) return;
    // Without a text to look for there is nothing to repeat.
    if (findInArray(na, 0) != -1) return;
  }
}

// ---------------------------------------------------------------- type-ahead seek

void resetSeek(void) {
  g_seekTime = 0;
  g_seekBuffer[0] = 0;
}

// Returns the visual row, -1 without a match, or -2 when the sorted column is hidden or has no
// field.
int trySeekRow(NArray* na, const char* typed, int from) {
  int member = -1;
  // In a sorted table only the sort column is compared, so the typed letters follow the visible
  // order.
  if (na->table && na->sortColumn >= 0) {
    FieldEdit* e = nullptr;
    int i = 0;
    // The sort column counts only the table column children; i advances for those alone because
    // the tag test comes first.
    for (DomNode* c = na->table->firstChild; c; c = c->next)
      if (c->tagName == N_TableColumn && i++ == na->sortColumn)
        for (FieldEdit* x = na->columns; x; x = x->next)
          if (x->formField == c) e = x;
    if (!e || !visibleField(e)) return -2;
    member = positionOf(columnList(na), e);
  }
  int n = visibleCount(na);
  if (na->tree) n = na->tree->treeSize;
  if (from < 0) from = 0;
  // Searches from the start row to the end and then from the top. With the cursor on the last of 4
  // rows, from can be 4: the first loop is empty and the second covers rows 0 to 3.
  for (int v = from; v < n; v++)
    if (seekMatches(na, v, member, typed)) return v;
  for (int v = 0; v < from && v < n; v++)
    if (seekMatches(na, v, member, typed)) return v;
  return -1;
}

// Returns the row to go to, -1 when no row matches, or -3 when the key is not for the seek at all.
int seekTarget(Dialog* d, int code, const char* text) {
  NArray* na = d ? d->currArray : nullptr;
  // A key arrives either as a single-byte code or, with a code of 0 or less, as a text that must
  // hold exactly one character.
  bool printable = (code >= 32 && code <= 255) || (code <= 0 && text && charCount(text) == 1);
  int rows = na ? (na->tree ? na->tree->treeSize : visibleCount(na)) : 0;
  if (!printable || !na || !(na->flags & NARR_READONLY) || pagedArray(na) || rows <= 0 || letterAccelerator(d)) {
    // A key that is not for the seek also ends the one under way, so the next letter starts
    // afresh.
    g_seekTime = 0;
    return -3;
  }
  char typed[8];
  if (code >= 32 && code <= 255) {
    typed[0] = static_cast<char>(code);
    typed[1] = 0;
  } else {
    std::snprintf(typed, sizeof typed, "%s", text);
  }
  double now = dialog_seekClock();
  int from;
  // After more than 0.7 seconds the letter starts a new text, searched from the row after the
  // current one, so a letter typed slowly again and again steps through its matches.
  if (g_seekTime == 0 || now - g_seekTime > 0.7) {
    std::snprintf(g_seekBuffer, sizeof g_seekBuffer, "%s", typed);
    from = na->currRow + 1;
  } else if (std::strcmp(typed, g_seekBuffer) != 0) {
    size_t used = std::strlen(g_seekBuffer), add = std::strlen(typed);
    // A letter that no longer fits is dropped, and the search goes on with the text so far.
    if (used + add < sizeof g_seekBuffer) std::memcpy(g_seekBuffer + used, typed, add + 1);
    // A longer text may still match the current row, so that row is included: b followed by e
    // looks for be from where b stopped.
    from = na->currRow;
  } else {
    // Repeating the only letter typed so far does not extend the text but goes on to the next
    // match.
    from = na->currRow + 1;
  }
  g_seekTime = now;
  int v = trySeekRow(na, g_seekBuffer, from);
  if (v < 0) {
    // The time is kept while the text is emptied: a letter typed soon after starts a new text, but
    // its search includes the current row.
    g_seekBuffer[0] = 0;
    return -1;
  }
  return v;
}

// Returns 0 when the key is left to others and 1 when it was used up, even if no row matched and
// an error was shown.
int seekRow(Dialog* d, int code, const char* text) {
  int v = seekTarget(d, code, text);
  if (v == -3) return 0;
  NArray* na = d->currArray;
  if (v < 0)
    showError(&d->currField, -8105);
  else if (v == na->currRow)
    resetSelectionToCurrentRow(na);
  else
    changeRowEvent(d, v, 0);
  return 1;
}

}  // extern "C"
