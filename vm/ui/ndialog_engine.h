// The dialog engine: what the interactive statements, the wait loop and the
// ui.Dialog class call of one another. The records live in ndialog.h; this
// header gathers the engine's own operations, one section per family.
#pragma once

#include "ndialog.h"

QBX_EXTERN_C_BEGIN

// ---------------------------------------------------------------- dialog object, dialog list, state machine, event intake


// ---------------------------------------------------------------- actions, hot keys, action views, tab order and focus


// ---------------------------------------------------------------- interactive built-ins, wait loop, return from triggers


// ---------------------------------------------------------------- screen arrays, field lists, rows and paged mode


// ---------------------------------------------------------------- control blocks, attributes, DIALOG block construction


// ---------------------------------------------------------------- sorting, find, row filter, tree arrays


// ---------------------------------------------------------------- action synchronisation, dialog fields (model side)


// ---------------------------------------------------------------- pictures, key editing, CONSTRUCT conditions

// Key editing of a field in text mode: one key (its code and, for a typed
// character, its UTF-8 text) applied to the edit buffer; the buffer is written
// back into the tree. Results: 4 buffer changed, 0 handled, 1 not for the field,
// 2 character does not fit the picture, 3 field full, or -1303, -1353, -1360.
QBX_API int edit_useKey(struct FieldEdit* edit, int keyCode, const char* keyText);
// Lays the buffer over the view's picture; 0 when the field has no picture, 1 when laid.
QBX_API int edit_applyPicture(struct FieldEdit* edit, int placeCursor);
// With compare: a buffer showing only the picture's literals makes the target NULL
// (then reloaded); without: the target is reloaded. Nothing for query fields or
// fields without picture.
QBX_API void edit_clearPicture(struct FieldEdit* edit, int compare);
QBX_API void edit_setCursor(struct FieldEdit* edit, int cursor, int cursor2);
QBX_API int edit_isAutoNextCond(struct FieldEdit* edit);
// Display text of a number or date, with a USING format when given; the length,
// or a negative value when the text does not fit size.
QBX_API int edit_numberToAsc(char* buffer, int size, Field* value, const char* format);

// The SQL condition of a query field's typed criteria, written into buffer
// (cleared first; left alone for a field without column name). Returns 0 or -1304.
QBX_API int edit_makeQuery(struct FieldEdit* edit, struct StringBuffer* buffer);


QBX_EXTERN_C_END
