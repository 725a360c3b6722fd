// DATETIME and INTERVAL formats with %-directives in the manner of strftime and
// strptime, with the fixed English names of myLcTime.
#pragma once

#include "myDatetime.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// 0-6 "Sunday".., 7-13 "Sun".., 14-25 "January".., 26-37 "Jan".., 38 "AM",
// 39 "PM", 40 date-and-time, 41 date, 42 time, 43 12-hour time formats.
QBX_API extern const char* const myLcTime[44];

// Writers: at most capacity characters and a NUL into buf (capacity + 1
// bytes); longer output is cut. NULL gives "".
QBX_API int datetimeToFmtAsc(const datetime_value* v, const char* format, char* buf, int capacity);  // 0, -1276
QBX_API int intervalToFmtAsc(const datetime_value* v, const char* format, char* buf, int capacity);  // 0, -1276, -1277, -1265, -4711

// Parsers: the value's qualifier is set from the format; NULL on error.
// 0, -1263, -1265, -1276, -1277 (and -4711 for an INTERVAL format).
QBX_API int datetimeCvFmtAsc(const char* text, const char* format, datetime_value* v);
QBX_API int intervalCvFmtAsc(const char* text, const char* format, datetime_value* v);

QBX_EXTERN_C_END
