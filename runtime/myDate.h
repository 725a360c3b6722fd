// DATE values: day numbers, the calendar, DBDATE and DBCENTURY, date text.
// A DATE is a signed 32-bit day number, 0 = 31 December 1899 (a Sunday).
#pragma once

#include <stdint.h>
#include <time.h>

#include "qbx_export.h"

// The DATE NULL: the least 32-bit integer.
#ifndef DATE_NULL
#define DATE_NULL INT32_MIN
#endif

// Day number of 1 January 1970, the first day of the epoch.
#define DATE_EPOCH_DAY 25568

QBX_EXTERN_C_BEGIN

// Every function here works on the C library's struct tm with one difference:
// tm_year holds the full year (2024), not an offset from 1900. Months are 0-11.

// Clock behind "now" (today, the reference of two-digit years, the units a
// DATETIME takes from the present): seconds since 1970 as a double. Tests pin
// it; null means the wall clock (myos_getClock).
QBX_API extern double (*dateClockHook)(void);
// The clock through the hook: seconds since 1970.
QBX_API double dateClock(void);

// Calendar.
QBX_API int dateIsLeapYear(int year);
QBX_API int dateMonthLen(int month, int leap);
QBX_API int tmCheck(const struct tm* tm);
QBX_API int _daysSince1900(const struct tm* tm);
QBX_API int tm2Date(int32_t* result, const struct tm* tm);
QBX_API int mdyToDate(int32_t* result, int month, int day, int year);
QBX_API void dateToTm(int32_t date, struct tm* tm);
QBX_API void dateToMdy(int32_t date, int* month, int* day, int* year);
QBX_API int dateYear(int32_t date);
QBX_API int dateMonth(int32_t date);
QBX_API int dateDay(int32_t date);
QBX_API int dateWeekday(int32_t date);

// Today and now, in local time.
QBX_API int32_t dateSysDate(void);
QBX_API char* dateSysTime(void);
QBX_API void dateNowTm(struct tm* tm);

// Two-digit years and the settings.
QBX_API int tmExpandY2toY4(struct tm* tm, int century, const struct tm* reference);
QBX_API void myDate_init(void);
QBX_API void _myDate_cleanup(void);
QBX_API const char* getDbCentury(void);
QBX_API const char* getDbDate(void);
QBX_API const char* dateDisplayPattern(void);
QBX_API int dateEraMode(void);

// Date text through a pattern (null pattern = the DBDATE display pattern).
QBX_API int dateFormatWidth(void);
QBX_API int dateToStringF(char* buffer, int size, int32_t date, const char* pattern);
QBX_API int dateToString(char* buffer, int size, int32_t date);
QBX_API int strToDate(const char* text, int32_t* result, const char* pattern, int century);
QBX_API int my_strdate(const char* text, int32_t* result, int century);

QBX_EXTERN_C_END
