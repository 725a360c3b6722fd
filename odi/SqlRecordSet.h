// Scroll-cursor record sets: the row cache of a scroll cursor. Row bytes live
// in a temporary file, memory holds one small item per row.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct SqlRecordSetItem {
  int64_t offset;  // where the row's bytes begin in the file
  int32_t length;  // bytes of the row
  struct SqlRecordSetItem* next;
  struct SqlRecordSetItem* previous;
} SqlRecordSetItem;

typedef struct SqlRecordSet {
  int32_t initialised;       // 1 from initialisation until release
  SqlRecordSetItem* first;
  SqlRecordSetItem* last;
  SqlRecordSetItem* current;
  int32_t position;          // 1-based position of the current row, 0 when none
  FILE* file;                // bytes of all rows, appended in order
  int32_t rowCount;
} SqlRecordSet;

// Result of a file that cannot be written or read (addRow, getCurrentRow).
#define SQLRS_IO_ERROR (-3)

QBX_API SqlRecordSet* SqlRecordSet_create(void);
QBX_API int SqlRecordSet_initialize(SqlRecordSet* rs);
QBX_API int SqlRecordSet_clear(SqlRecordSet* rs);
QBX_API int SqlRecordSet_release(SqlRecordSet* rs);
QBX_API void SqlRecordSet_delete(SqlRecordSet* rs);
QBX_API int SqlRecordSet_getRowCount(SqlRecordSet* rs);
QBX_API int SqlRecordSet_getCurrentPos(SqlRecordSet* rs);
QBX_API int SqlRecordSet_onLastRow(SqlRecordSet* rs);
QBX_API int SqlRecordSet_onFirstRow(SqlRecordSet* rs);
QBX_API int SqlRecordSet_addRow(SqlRecordSet* rs, const void* row, int length);
QBX_API int SqlRecordSet_moveToFirst(SqlRecordSet* rs);
QBX_API int SqlRecordSet_moveToLast(SqlRecordSet* rs);
QBX_API int SqlRecordSet_moveToNext(SqlRecordSet* rs);
QBX_API int SqlRecordSet_moveToPrevious(SqlRecordSet* rs);
QBX_API int SqlRecordSet_moveAbsolute(SqlRecordSet* rs, int n);
QBX_API int SqlRecordSet_moveRelative(SqlRecordSet* rs, int n);
// size: in, the buffer's size; out, the row's length. A row longer than the
// buffer gives -1 and sets the size to the length needed, so that the caller
// can grow its buffer and read again.
QBX_API int SqlRecordSet_getCurrentRow(SqlRecordSet* rs, void* buffer, int* size);

QBX_EXTERN_C_END
