// Scroll-cursor record sets (SqlRecordSet_ family).
//
// Design. A driver that reads its result forwards appends each row here and
// then moves freely among the cached rows. The rows' bytes are appended to one
// temporary file (removed when closed); each row keeps one list item with its
// file offset and length. Moves walk the doubly linked list: ABSOLUTE from the
// first row, RELATIVE from the current one. Every write is flushed, and a
// failing write or read is reported (SQLRS_IO_ERROR) rather than leaving a row
// that points at bytes the file does not hold.
#include "SqlRecordSet.h"

#include <sys/types.h>

#include "myAlloc.h"
#include "myFileName.h"

static QBX_ALLOC_POOL(g_setPool, "SqlRecordSet");
static QBX_ALLOC_POOL(g_itemPool, "SqlRecordSetItem");

extern "C" {

SqlRecordSet* SqlRecordSet_create(void) {
  return static_cast<SqlRecordSet*>(my_malloc_x(&g_setPool, sizeof(SqlRecordSet)));
}

int SqlRecordSet_initialize(SqlRecordSet* rs) {
  if (rs->initialised) return 0;
  rs->initialised = 1;
  if (rs->file) return 0;
  rs->file = mytmpfile();
  return rs->file ? 0 : -2;
}

int SqlRecordSet_clear(SqlRecordSet* rs) {
  for (SqlRecordSetItem* it = rs->first; it;) {
    SqlRecordSetItem* next = it->next;
    my_free_x(&g_itemPool, it);
    it = next;
  }
  rs->first = rs->last = rs->current = nullptr;
  rs->position = 0;
  rs->rowCount = 0;
  return 0;
}

int SqlRecordSet_release(SqlRecordSet* rs) {
  if (!rs->initialised) return 0;
  SqlRecordSet_clear(rs);
  if (rs->file) mytmpfclose(rs->file);
  rs->file = nullptr;
  rs->initialised = 0;
  return 0;
}

void SqlRecordSet_delete(SqlRecordSet* rs) {
  if (!rs) return;
  SqlRecordSet_release(rs);
  my_free_x(&g_setPool, rs);
}

int SqlRecordSet_getRowCount(SqlRecordSet* rs) { return rs->rowCount; }
int SqlRecordSet_getCurrentPos(SqlRecordSet* rs) { return rs->position; }
int SqlRecordSet_onLastRow(SqlRecordSet* rs) { return rs->rowCount > 0 && rs->current == rs->last; }
int SqlRecordSet_onFirstRow(SqlRecordSet* rs) { return rs->rowCount > 0 && rs->current == rs->first; }

int SqlRecordSet_addRow(SqlRecordSet* rs, const void* row, int length) {
  if (!rs->file) return -1;
  if (length < 0) return -1;
  if (fseeko(rs->file, 0, SEEK_END) != 0) return SQLRS_IO_ERROR;
  off_t offset = ftello(rs->file);
  if (offset < 0) return SQLRS_IO_ERROR;
  if (length > 0 && fwrite(row, 1, (size_t)length, rs->file) != (size_t)length) {
    clearerr(rs->file);
    return SQLRS_IO_ERROR;
  }
  if (fflush(rs->file) != 0) {
    clearerr(rs->file);
    return SQLRS_IO_ERROR;
  }
  auto* it = static_cast<SqlRecordSetItem*>(my_malloc_x(&g_itemPool, sizeof(SqlRecordSetItem)));
  it->offset = offset;
  it->length = length;
  it->previous = rs->last;
  if (rs->last) rs->last->next = it;
  else rs->first = it;
  rs->last = it;
  rs->current = it;
  rs->rowCount++;
  rs->position = rs->rowCount;
  return 0;
}

int SqlRecordSet_moveToFirst(SqlRecordSet* rs) {
  if (rs->current == rs->first) return 0;
  rs->current = rs->first;
  rs->position = 1;
  return 1;
}

int SqlRecordSet_moveToLast(SqlRecordSet* rs) {
  if (rs->current == rs->last) return 0;
  rs->current = rs->last;
  rs->position = rs->rowCount;
  return 1;
}

int SqlRecordSet_moveToNext(SqlRecordSet* rs) {
  if (!rs->current || !rs->current->next) return 0;
  rs->current = rs->current->next;
  rs->position++;
  return 1;
}

int SqlRecordSet_moveToPrevious(SqlRecordSet* rs) {
  if (!rs->current || !rs->current->previous) return 0;
  rs->current = rs->current->previous;
  rs->position--;
  return 1;
}

int SqlRecordSet_moveAbsolute(SqlRecordSet* rs, int n) {
  if (!rs->file) return -1;
  if (n < 1 || n > rs->rowCount) return 0;
  SqlRecordSetItem* it = rs->first;
  for (int i = 1; i < n; i++) it = it->next;
  rs->current = it;
  rs->position = n;
  return 1;
}

int SqlRecordSet_moveRelative(SqlRecordSet* rs, int n) {
  if (!rs->file) return -1;
  SqlRecordSetItem* it = rs->current;
  if (!it) return 0;
  for (int i = 0; it && i < n; i++) it = it->next;
  for (int i = 0; it && i > n; i--) it = it->previous;
  if (!it) return 0;
  rs->current = it;
  rs->position += n;
  return 1;
}

int SqlRecordSet_getCurrentRow(SqlRecordSet* rs, void* buffer, int* size) {
  SqlRecordSetItem* it = rs->current;
  if (!it || !rs->file) return -1;
  if (it->length > *size) {
    *size = it->length;
    return -1;
  }
  *size = it->length;
  if (it->length == 0) return 0;
  if (fseeko(rs->file, (off_t)it->offset, SEEK_SET) != 0) return SQLRS_IO_ERROR;
  if (fread(buffer, 1, (size_t)it->length, rs->file) != (size_t)it->length) {
    clearerr(rs->file);
    return SQLRS_IO_ERROR;
  }
  return 0;
}

}  // extern "C"
