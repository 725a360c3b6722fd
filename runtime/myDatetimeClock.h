// DATETIME clock, epoch and time-zone conversions: now in local time or UTC,
// seconds and microseconds since 1970-01-01 00:00:00 UTC, local time <-> UTC.
#pragma once

#include <stdint.h>

#include "myDatetime.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Now into v; a qualifier 0 becomes YEAR TO FRACTION(3). 0 or -1263.
QBX_API int datetimeCurrent(datetime_value* v);
QBX_API int datetimeCurrentAsUTC(datetime_value* v);

// The local date and time of an instant given in seconds (NaN gives NULL) or
// in microseconds (INT64_MIN gives NULL) since the epoch; a qualifier 0
// becomes YEAR TO FRACTION(3). Epoch seconds are 64-bit: no year-2038 limit.
// 0, or -1263 when the instant has no local date within years 1-9999.
QBX_API int datetimeEpochToLocal(datetime_value* v, double seconds);
QBX_API int datetimeEpochMicroSecondsToLocal(datetime_value* v, int64_t usec);

// Seconds since the epoch of a value read as local time; NaN for NULL or when
// the local time cannot be converted.
QBX_API double datetimeToEpoch(const datetime_value* v);

// Time-zone shifts. The target's qualifier (0: the source's) shapes the
// result. 0, or -1263 (the target NULL).
QBX_API int datetimeToLocalTime(datetime_value* target, const datetime_value* source);  // source in UTC
QBX_API int datetimeToGMT(datetime_value* target, const datetime_value* source);        // source in local time

// The local (or UTC) date and time of now into parts, with microseconds.
QBX_API void dtNowParts(dtParts* parts);
QBX_API void dtNowPartsUTC(dtParts* parts);
// Seconds since the epoch of parts read as UTC (a full date, month 0-11).
QBX_API int64_t dtPartsToEpoch(const dtParts* parts);
// Parts of the local (isUtc 0) or UTC date and time of an instant; 0, or -1
// when the C library cannot convert it.
QBX_API int dtEpochToParts(dtParts* parts, int64_t seconds, int32_t usec, int isUtc);

QBX_EXTERN_C_END
