// Value helpers the drivers share (dates, BOOLEAN and character copies, DATETIME fractions).
#pragma once

#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

QBX_API int field_assignDateFmt(Field* f, const char* text, int order, const char* format);
QBX_API int field_assignIsoDateFmt(Field* f, const char* text);
QBX_API int field_booleanToChar1(Field* f, char* out);
QBX_API int fieldType_isCharString(int code);
QBX_API int field_charToBuffer(Field* f, char* out);
QBX_API int scaleToTUFrac(int precision);
QBX_API int datetimeFracStrToFracNum(const char* text);

QBX_EXTERN_C_END
