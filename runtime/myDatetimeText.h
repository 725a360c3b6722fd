// DATETIME and INTERVAL standard text: 2024-01-05 10:20:30.123 and, after a
// sign position, 1 02:03:04; writing, reading (with a time-zone suffix) and widths.
#pragma once

#include <stdint.h>

#include "myDatetime.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Standard text into buf (size bytes with the NUL): its length, or -1 when it
// does not fit (buf then holds size - 1 asterisks). NULL gives "".
QBX_API int datetimeToAsc(const datetime_value* v, char* buf, int size);
QBX_API int intervalToAsc(const datetime_value* v, char* buf, int size);

// Standard text into a value whose qualifier is set. century: a DBCENTURY
// letter for two-digit years, 0 for the setting. The "C" forms are strict
// (extra fraction digits are an error). 0 or -1261..-1265; NULL on error.
QBX_API int datetimeCvAsc(const char* text, datetime_value* v, int century);
QBX_API int datetimeCvAscC(const char* text, datetime_value* v, int century);
QBX_API int intervalCvAsc(const char* text, datetime_value* v);
QBX_API int intervalCvAscC(const char* text, datetime_value* v);

// Width of the standard text of a qualifier.
QBX_API int datetimeFormatWidth(uint16_t qualifier, int isInterval);

// Standard text of parts (DATETIME parts filled, INTERVAL parts normalised).
QBX_API int dtPartsToAsc(const dtParts* parts, uint16_t qualifier, int isInterval, char* buf, int size);

QBX_EXTERN_C_END
