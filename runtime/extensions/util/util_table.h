// The util package's function table and class list, and the handlers they
// point at. The package lives in libqbx and is registered by the extension
// loader when a module names the extension "util".
#pragma once

#include "myLog.h"
#include "myPCode_reader.h"
#include "qbx_export.h"

// Argument-count check of a handler: an internal error naming the package
// source and the expected count ("argc==1").
#define UTIL_CHECK_ARGC(source, argc, n) \
  ((argc) == (n) ? (void)0 : msgInternalError(source, __LINE__, "%s", "argc==" #n))

// Declares the handlers behind the util package's methods, which share one shape: an argument
// count in, an int out. The argument values and their types do not appear in a signature, so a
// handler has to check the count itself, and UTIL_CHECK_ARGC serves for that. The identical
// signatures let a single function pointer type hold any of these handlers. They also mean the
// compiler cannot notice when two of them are swapped in a table.
QBX_EXTERN_C_BEGIN

QBX_API int util_Date_isLeapYear(int argc);
// For a handler expecting one argument, UTIL_CHECK_ARGC(source, argc, 1) does nothing when argc is
// 1; when argc is 2 it calls msgInternalError with the text "argc==1". The count is turned into
// text as written, so a literal gives the clearest message. The check yields no value and does not
// itself return from the handler.
QBX_API int util_Date_parse(int argc);
QBX_API int util_Datetime_format(int argc);
QBX_API int util_Datetime_fromSecondsSinceEpoch(int argc);
QBX_API int util_Datetime_getCurrentAsUTC(int argc);
QBX_API int util_Datetime_parse(int argc);
QBX_API int util_Datetime_toLocalTime(int argc);
QBX_API int util_Datetime_toSecondsSinceEpoch(int argc);
QBX_API int util_Datetime_toUTC(int argc);
QBX_API int util_Integer_abs(int argc);
QBX_API int util_Integer_and(int argc);
QBX_API int util_Integer_andNot(int argc);
QBX_API int util_Integer_clearBit(int argc);
QBX_API int util_Integer_not(int argc);
QBX_API int util_Integer_or(int argc);
QBX_API int util_Integer_parseBinaryString(int argc);
QBX_API int util_Integer_parseHexString(int argc);
QBX_API int util_Integer_setBit(int argc);
QBX_API int util_Integer_shiftLeft(int argc);
QBX_API int util_Integer_shiftRight(int argc);
QBX_API int util_Integer_testBit(int argc);
QBX_API int util_Integer_toBinaryString(int argc);
QBX_API int util_Integer_toHexString(int argc);
QBX_API int util_Integer_xor(int argc);
QBX_API int util_Interval_format(int argc);
// The class part of the name is what keeps this apart from the other parse handlers: functions
// with C linkage cannot be overloaded, and their parameter lists are the same anyway.
QBX_API int util_Interval_parse(int argc);
QBX_API int util_JSON_format(int argc);
QBX_API int util_JSON_parse(int argc);
QBX_API int util_JSON_proposeType(int argc);
QBX_API int util_JSON_stringify(int argc);
QBX_API int util_JSON_stringifyOmitNulls(int argc);
QBX_API int util_JSONArray_create(int argc);
QBX_API int util_JSONArray_fromQBX(int argc);
QBX_API int util_JSONArray_get(int argc);
QBX_API int util_JSONArray_getLength(int argc);
QBX_API int util_JSONArray_getType(int argc);
QBX_API int util_JSONArray_parse(int argc);
QBX_API int util_JSONArray_put(int argc);
QBX_API int util_JSONArray_remove(int argc);
QBX_API int util_JSONArray_toQBX(int argc);
QBX_API int util_JSONArray_toString(int argc);
// Each JSONArray operation has a counterpart here under the same method name; has and name exist
// for JSONObject only. A change to a shared operation usually concerns both sets.
QBX_API int util_JSONObject_create(int argc);
QBX_API int util_JSONObject_fromQBX(int argc);
QBX_API int util_JSONObject_get(int argc);
QBX_API int util_JSONObject_getLength(int argc);
QBX_API int util_JSONObject_getType(int argc);
QBX_API int util_JSONObject_has(int argc);
QBX_API int util_JSONObject_name(int argc);
QBX_API int util_JSONObject_parse(int argc);
QBX_API int util_JSONObject_put(int argc);
QBX_API int util_JSONObject_remove(int argc);
QBX_API int util_JSONObject_toQBX(int argc);
QBX_API int util_JSONObject_toString(int argc);
QBX_API int util_Math_acos(int argc);
QBX_API int util_Math_asin(int argc);
QBX_API int util_Math_atan(int argc);
QBX_API int util_Math_atan2(int argc);
QBX_API int util_Math_cos(int argc);
QBX_API int util_Math_exp(int argc);
QBX_API int util_Math_log(int argc);
QBX_API int util_Math_pi(int argc);
QBX_API int util_Math_pow(int argc);
QBX_API int util_Math_rand(int argc);
QBX_API int util_Math_sin(int argc);
QBX_API int util_Math_sqrt(int argc);
QBX_API int util_Math_srand(int argc);
QBX_API int util_Math_tan(int argc);
QBX_API int util_Math_toDegrees(int argc);
QBX_API int util_Math_toRadians(int argc);
QBX_API int util_Regexp_compile(int argc);
// The eight get handlers combine three choices: match or submatch, with or without Index, with or
// without All. A new variant therefore needs its own name, not a flag in the signature.
QBX_API int util_Regexp_getMatch(int argc);
QBX_API int util_Regexp_getMatchAll(int argc);
QBX_API int util_Regexp_getMatchIndex(int argc);
QBX_API int util_Regexp_getMatchIndexAll(int argc);
QBX_API int util_Regexp_getSubmatch(int argc);
QBX_API int util_Regexp_getSubmatchAll(int argc);
QBX_API int util_Regexp_getSubmatchIndex(int argc);
QBX_API int util_Regexp_getSubmatchIndexAll(int argc);
QBX_API int util_Regexp_matches(int argc);
QBX_API int util_Regexp_replaceAll(int argc);
QBX_API int util_Regexp_replaceFirst(int argc);
QBX_API int util_Regexp_split(int argc);
QBX_API int util_Strings_base64Decode(int argc);
QBX_API int util_Strings_base64DecodeToHexString(int argc);
QBX_API int util_Strings_base64DecodeToString(int argc);
QBX_API int util_Strings_base64Encode(int argc);
QBX_API int util_Strings_base64EncodeFromHexString(int argc);
// Text and hex string input have separate entry points, since argc tells a handler how many
// arguments there are but not their type.
QBX_API int util_Strings_base64EncodeFromString(int argc);
QBX_API int util_Strings_urlDecode(int argc);
QBX_API int util_Strings_urlEncode(int argc);
QBX_EXTERN_C_END
