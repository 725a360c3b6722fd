// Row filter (ndialog family): a table, or a ScrollGrid that scrolls freely,
// shows only the rows whose text holds the filter text.
//
// Design. The filter is the find function's row search run over every row:
// while it is active s2f lists the passing program rows in program order,
// then -1 up to arrCount, and the visible count is the number that passed.
// A current row the filter hides is kept as the saved row, so clearing the
// filter makes it current again. Trees are never filtered.
#include <cstring>

#include "Gui.h"
#include "myAlloc.h"
#include "ndialog.h"
#include "ndialog_engine.h"

namespace {

DomNode* filterNode(NArray* na) {
  if (na->table) return na->table;
  return variableFieldScrollGrid(&na->scrollable);
}

}  // namespace

extern "C" {

void filterRows(NArray* na, MyString* filter) {
  const char* text = filter ? filter->chars : nullptr;
  DomNode* node = filterNode(na);
  if (!node || na->tree) return;
  if (text && *text) {
    int c = programIndexOf(na, na->currRow);
    if (!na->s2f || na->s2fLength < na->arrCount) resetSortIndex(na);
    na->s2fLength = na->arrCount;
    for (int i = 0; i < na->arrCount; i++) na->s2f[i] = i;
    s_ass(&na->filterText, mystr_create(text));
    na->flags2 |= NARR_FILTER_ACTIVE;
    na->findWrap = 0;
    // Every row takes part in the search; the matches then fill the index in order.
    na->filteredCount = na->arrCount;
    int count = 0;
    for (int r = findInRow(na, 0, 0, nullptr, 0, nullptr); r >= 0 && r < na->arrCount;) {
      na->s2f[count++] = r;
      int next = findInRow(na, r, 1, nullptr, 0, nullptr);
      if (next <= r) break;
      r = next;
    }
    for (int i = count; i < na->arrCount; i++) na->s2f[i] = -1;
    na->filteredCount = count;
    na->currRow = c >= 0 ? visualIndexOf(na, c) : -1;
    if (na->currRow < 0) na->filterRow = c;
  } else {
    na->currRow = programIndexOf(na, na->currRow);
    myFree(na->s2f);
    na->s2f = nullptr;
    na->s2fLength = 0;
    na->flags2 &= ~NARR_FILTER_ACTIVE;
    na->filteredCount = 0;
    s_free(&na->filterText);
  }
  mydom_setAttrS(node, A_filter, text ? text : "");
}

void setFilter(NArray* na, MyString* filter) {
  DomNode* node = filterNode(na);
  if (!node || na->tree) return;
  filterRows(na, filter);
  refreshArray(na);
  if (!filter || filter->len == 0) ensureCurrentRowVisible(na);
}

}  // extern "C"
