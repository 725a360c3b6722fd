// DATETIME and INTERVAL values: qualifiers, the value record, the broken-down
// form, moving between qualifiers, and the arithmetic and comparisons.
#pragma once

#include <stdint.h>
#include <time.h>

#include "myDecimal.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Unit codes of a qualifier. The odd codes below 11 name no unit; 11-15 are
// FRACTION(1) to FRACTION(5) (FRACTION alone is FRACTION(3)).
enum {
  DTU_YEAR = 0,
  DTU_MONTH = 2,
  DTU_DAY = 4,
  DTU_HOUR = 6,
  DTU_MINUTE = 8,
  DTU_SECOND = 10,
  DTU_FRAC1 = 11,
  DTU_FRAC2 = 12,
  DTU_FRAC3 = 13,
  DTU_FRAC4 = 14,
  DTU_FRAC5 = 15
};

// Qualifier word: length (total digits) << 8 | start unit << 4 | end unit.
#define DTQ_LEN(q) (((q) >> 8) & 0xff)
#define DTQ_START(q) (((q) >> 4) & 0xf)
#define DTQ_END(q) ((q) & 0xf)
#define DTQ_MAKE(len, start, end) ((uint16_t)(((len) << 8) | ((start) << 4) | (end)))
// Digits of the leading (start) unit.
#define DTQ_LEADING(q) (DTQ_LEN(q) - (DTQ_END(q) - DTQ_START(q)))
// DATETIME YEAR TO FRACTION(3), the qualifier of a DATETIME whose word is 0.
#define DTQ_DEFAULT 0x110d

// Names of the units by code, in entries of 12 characters ("" for odd codes).
QBX_API extern const char dtUnitNames[16][12];

// DATETIME and INTERVAL value: the qualifier, then the unit fields as one
// decimal number whose units digit is SECOND and whose fraction is the
// fraction of the second. NULL: value.pos -1. An INTERVAL carries its sign in
// value.pos; a DATETIME is never negative.
typedef struct datetime_value {
  uint16_t qualifier;
  dec_t value;
} datetime_value;

// Broken-down form in which every computation is done. tm holds seconds to
// year (tm_mon 0-11 and the full year for a DATETIME; counts of each unit for
// an INTERVAL), then microseconds, the sign (1 or -1) and the NULL flag.
typedef struct dtParts {
  struct tm tm;
  int32_t usec;
  int32_t sign;
  int32_t isNull;
} dtParts;

// Timestamp record filled by datetimeToTimeStamp.
typedef struct dtTimeStamp {
  int16_t year;
  int16_t month;
  int16_t day;
  int16_t hour;
  int16_t minute;
  int16_t second;
  int32_t usec;
} dtTimeStamp;

// Qualifier checks and NULL.
QBX_API int datetimeCheckQualifier(const uint16_t* qualifier);
QBX_API int datetimeIsNull(const datetime_value* v);
QBX_API int intervalIsNull(const datetime_value* v);
QBX_API void datetimeSetNull(datetime_value* v);
QBX_API void intervalSetNull(datetime_value* v);

// The broken-down form (shared with the standard text, the %-formats and the
// clock conversions).
QBX_API void dtToParts(dtParts* parts, uint16_t qualifier, const dec_t* value, int normalise);
QBX_API int dtFromParts(const dtParts* parts, datetime_value* value, uint16_t qualifier, int isInterval);
QBX_API void dtFillUnits(dtParts* parts, uint16_t qualifier);
QBX_API int intervalFoldLeading(dtParts* parts, uint16_t qualifier);
// The parts field holding a unit up to SECOND (any later unit gives the seconds).
QBX_API int* dtUnitField(dtParts* parts, int unit);

// Moving between qualifiers and types.
QBX_API int datetimeAssign(datetime_value* target, const datetime_value* source);
QBX_API int datetimeExtend(const datetime_value* source, datetime_value* target);
QBX_API int intervalAssign(datetime_value* target, const datetime_value* source);
QBX_API int dateToDatetime(int32_t date, datetime_value* target);
QBX_API int datetimeToDate(int32_t* date, const datetime_value* source);

// Unit values.
QBX_API int datetimeSetUnits(datetime_value* v, int year, int month, int day, int hour, int minute, int second,
                             int usec);
QBX_API void datetimeGetUnits(const datetime_value* v, int* year, int* month, int* day, int* hour, int* minute,
                              int* second, int* usec);
QBX_API int datetimeToTimeStamp(const datetime_value* v, dtTimeStamp* ts);
QBX_API int intervalSetUnits(datetime_value* v, int years, int months, int days, int hours, int minutes, int seconds,
                             int usec);
QBX_API void intervalGetUnits(const datetime_value* v, int* years, int* months, int* days, int* hours, int* minutes,
                              int* seconds, int* usec);
QBX_API int intervalToMSU(const datetime_value* v, int* result, unsigned* usec);
QBX_API int intervalUnits(datetime_value* result, const dec_t* n, uint16_t qualifier);
QBX_API void datetimeDebug(const datetime_value* v);
QBX_API void intervalDebug(const datetime_value* v);

// Arithmetic and comparison.
QBX_API int datetimeAdd(const datetime_value* dt, const datetime_value* iv, datetime_value* result);
QBX_API int datetimeSubIn(const datetime_value* dt, const datetime_value* iv, datetime_value* result);
QBX_API int datetimeSubDt(const datetime_value* a, const datetime_value* b, datetime_value* result);
QBX_API int datetimeSubDt2(const datetime_value* a, const datetime_value* b, datetime_value* result);
QBX_API int intervalAdd(const datetime_value* a, const datetime_value* b, datetime_value* result);
QBX_API int intervalSub(const datetime_value* a, const datetime_value* b, datetime_value* result);
QBX_API int intervalMul(const datetime_value* a, double x, datetime_value* result);
QBX_API int intervalDivDbl(const datetime_value* a, double x, datetime_value* result);
QBX_API int intervalDivInv(const datetime_value* a, const datetime_value* b, double* result);
QBX_API int datetimeCmp(const datetime_value* a, const datetime_value* b);
QBX_API int intervalCmp(const datetime_value* a, const datetime_value* b);

QBX_EXTERN_C_END
