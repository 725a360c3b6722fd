// Time, temporary-file and string utilities of the web-services library's
// utility library. Results in static storage stay valid until the next call
// of the same function; everything runs on the virtual machine's thread.
#pragma once

#include <time.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Temporary files.
QBX_API char* NWXUtils_GetTempPath(char* area, int size);
// A path of the temporary directory that did not exist and now names a new
// empty file of this process (created exclusively, mode 0600); null when
// none could be created.
QBX_API const char* NWXUtils_GetUniqueTmpFile(const char* base, const char* extension);

// Time.
QBX_API long NWXUtils_GetTZ(void);
QBX_API int NWXUtils_GetDayLight(void);
QBX_API int NWXUtils_IsLocalTimeInSummerTime(int year, int month, int day, int hour, int minute, int second);
QBX_API int NWXUtils_IsLocalTimeInSummerTimeExtended(int year, int month, int day, int hour, int minute, int second);
QBX_API int NWXUtils_IsUTCTimeInSummerTime(int year, int month, int day, int hour, int minute, int second);
QBX_API const char* NWXUtils_GetWinterTimeZone(void);
QBX_API const char* NWXUtils_GetSummerTimeZone(void);
QBX_API char* NWXUtils_IgnoreTimeZone(char* text);
QBX_API const char* NWXUtils_GetTimeZone(const char* text);
QBX_API int NWXUtils_IsDateLeapYear(int year);
QBX_API int NWXUtils_GetMonthLength(int month, int leap);
QBX_API const char* NWXUtils_DateToRFC822(time_t time);
QBX_API time_t NWXUtils_RFC822ToDate(const char* text);
QBX_API double NWXUtils_GetTimeSinceEpoch(void);

// Strings, changed in place.
QBX_API int NWXUtils_IsNumeric(const char* text, int allowSign);
QBX_API char* NWXUtils_ToLower(char* text);
QBX_API char* NWXUtils_ToUpper(char* text);
QBX_API char* NWXUtils_RemoveBlanks(char* text);
QBX_API char* NWXUtils_RemoveQuotes(char* text);
QBX_API char* NWXUtils_RemoveNewLines(char* text);
QBX_API int NWXUtils_CheckFormat(const char* pattern, const char* text);
QBX_API int NWXUtils_ParseReverseInt(const char* position);
QBX_API int NWXUtils_ParseLong(const char* text, const char* end);
QBX_API char* NWXUtils_StringToken(char* text, char separator, char escape);
QBX_API char* NWXUtils_Strtok_r(char* text, const char* delimiters, char** state);

QBX_API const char* libqbxutils_version(void);

QBX_EXTERN_C_END
