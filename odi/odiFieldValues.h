// Value helpers the drivers share (dates and decimals, BOOLEAN and character
// copies, BYTE and TEXT values in pieces, DATETIME fractions).
#pragma once

#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

QBX_API int field_assignDateFmt(Field* f, const char* text, int order, const char* format);
QBX_API int field_assignIsoDateFmt(Field* f, const char* text);
// The text read as a DECIMAL in the plain number form, assigned as a DECIMAL of
// precisionScale (precision<<8|scale): the assignment's result, or the parse
// error with the variable untouched.
QBX_API int field_assignIsoDecimalFmt(Field* f, const char* text, int precisionScale);
QBX_API int field_booleanToChar1(Field* f, char* out);
QBX_API int fieldType_isCharString(int code);
QBX_API int field_charToBuffer(Field* f, char* out);
// Reads a BYTE or TEXT variable in pieces of at most maxPiece bytes (TEXT:
// whole characters). step 0 starts, any other positive step goes on, -1 ends
// and frees. Results: 0 more pieces follow, 1 last piece, -1 NULL value, -2
// the value's file cannot be opened. The piece stays valid until the next call.
QBX_API int field_getNextLocPiece(Field* f, int step, int maxPiece, const char** piece, int* length);
QBX_API int scaleToTUFrac(int precision);
QBX_API int datetimeFracStrToFracNum(const char* text);

QBX_EXTERN_C_END
