// Entry points whose families are not built yet. Each stops the program with
// an internal error naming itself, so a call can never pass silently.
#include <cstdio>
#include <cstdlib>

#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myDictionary.h"
#include "myDate.h"
#include "myLog.h"
#include "myPCode.h"
#include "extensions/util/util_json.h"
#include "extensions/util/util_table.h"

#define QBX_NOT_BUILT(name) msgInternalError(__FILE__, __LINE__, "%s is not built yet", name)

extern "C" {

// util package classes: dates, integers, mathematics, strings and regular expressions.
static void Regexp_release(void*) { QBX_NOT_BUILT("util.Regexp"); }
static FieldType* Regexp__fieldType = nullptr;
const MyClass Regexp__myClass = {"util.Regexp", Regexp_release, &Regexp__fieldType, 0};
int util_Date_isLeapYear(int) { QBX_NOT_BUILT("util.Date.isLeapYear"); }
int util_Date_parse(int) { QBX_NOT_BUILT("util.Date.parse"); }
int util_Datetime_format(int) { QBX_NOT_BUILT("util.Datetime.format"); }
int util_Datetime_fromSecondsSinceEpoch(int) { QBX_NOT_BUILT("util.Datetime.fromSecondsSinceEpoch"); }
int util_Datetime_getCurrentAsUTC(int) { QBX_NOT_BUILT("util.Datetime.getCurrentAsUTC"); }
int util_Datetime_parse(int) { QBX_NOT_BUILT("util.Datetime.parse"); }
int util_Datetime_toLocalTime(int) { QBX_NOT_BUILT("util.Datetime.toLocalTime"); }
int util_Datetime_toSecondsSinceEpoch(int) { QBX_NOT_BUILT("util.Datetime.toSecondsSinceEpoch"); }
int util_Datetime_toUTC(int) { QBX_NOT_BUILT("util.Datetime.toUTC"); }
int util_Integer_abs(int) { QBX_NOT_BUILT("util.Integer.abs"); }
int util_Integer_and(int) { QBX_NOT_BUILT("util.Integer.and"); }
int util_Integer_andNot(int) { QBX_NOT_BUILT("util.Integer.andNot"); }
int util_Integer_clearBit(int) { QBX_NOT_BUILT("util.Integer.clearBit"); }
int util_Integer_not(int) { QBX_NOT_BUILT("util.Integer.not"); }
int util_Integer_or(int) { QBX_NOT_BUILT("util.Integer.or"); }
int util_Integer_parseBinaryString(int) { QBX_NOT_BUILT("util.Integer.parseBinaryString"); }
int util_Integer_parseHexString(int) { QBX_NOT_BUILT("util.Integer.parseHexString"); }
int util_Integer_setBit(int) { QBX_NOT_BUILT("util.Integer.setBit"); }
int util_Integer_shiftLeft(int) { QBX_NOT_BUILT("util.Integer.shiftLeft"); }
int util_Integer_shiftRight(int) { QBX_NOT_BUILT("util.Integer.shiftRight"); }
int util_Integer_testBit(int) { QBX_NOT_BUILT("util.Integer.testBit"); }
int util_Integer_toBinaryString(int) { QBX_NOT_BUILT("util.Integer.toBinaryString"); }
int util_Integer_toHexString(int) { QBX_NOT_BUILT("util.Integer.toHexString"); }
int util_Integer_xor(int) { QBX_NOT_BUILT("util.Integer.xor"); }
int util_Interval_format(int) { QBX_NOT_BUILT("util.Interval.format"); }
int util_Interval_parse(int) { QBX_NOT_BUILT("util.Interval.parse"); }
int util_Math_acos(int) { QBX_NOT_BUILT("util.Math.acos"); }
int util_Math_asin(int) { QBX_NOT_BUILT("util.Math.asin"); }
int util_Math_atan(int) { QBX_NOT_BUILT("util.Math.atan"); }
int util_Math_atan2(int) { QBX_NOT_BUILT("util.Math.atan2"); }
int util_Math_cos(int) { QBX_NOT_BUILT("util.Math.cos"); }
int util_Math_exp(int) { QBX_NOT_BUILT("util.Math.exp"); }
int util_Math_log(int) { QBX_NOT_BUILT("util.Math.log"); }
int util_Math_pi(int) { QBX_NOT_BUILT("util.Math.pi"); }
int util_Math_pow(int) { QBX_NOT_BUILT("util.Math.pow"); }
int util_Math_rand(int) { QBX_NOT_BUILT("util.Math.rand"); }
int util_Math_sin(int) { QBX_NOT_BUILT("util.Math.sin"); }
int util_Math_sqrt(int) { QBX_NOT_BUILT("util.Math.sqrt"); }
int util_Math_srand(int) { QBX_NOT_BUILT("util.Math.srand"); }
int util_Math_tan(int) { QBX_NOT_BUILT("util.Math.tan"); }
int util_Math_toDegrees(int) { QBX_NOT_BUILT("util.Math.toDegrees"); }
int util_Math_toRadians(int) { QBX_NOT_BUILT("util.Math.toRadians"); }
int util_Regexp_compile(int) { QBX_NOT_BUILT("util.Regexp.compile"); }
int util_Regexp_getMatch(int) { QBX_NOT_BUILT("util.Regexp.getMatch"); }
int util_Regexp_getMatchAll(int) { QBX_NOT_BUILT("util.Regexp.getMatchAll"); }
int util_Regexp_getMatchIndex(int) { QBX_NOT_BUILT("util.Regexp.getMatchIndex"); }
int util_Regexp_getMatchIndexAll(int) { QBX_NOT_BUILT("util.Regexp.getMatchIndexAll"); }
int util_Regexp_getSubmatch(int) { QBX_NOT_BUILT("util.Regexp.getSubmatch"); }
int util_Regexp_getSubmatchAll(int) { QBX_NOT_BUILT("util.Regexp.getSubmatchAll"); }
int util_Regexp_getSubmatchIndex(int) { QBX_NOT_BUILT("util.Regexp.getSubmatchIndex"); }
int util_Regexp_getSubmatchIndexAll(int) { QBX_NOT_BUILT("util.Regexp.getSubmatchIndexAll"); }
int util_Regexp_matches(int) { QBX_NOT_BUILT("util.Regexp.matches"); }
int util_Regexp_replaceAll(int) { QBX_NOT_BUILT("util.Regexp.replaceAll"); }
int util_Regexp_replaceFirst(int) { QBX_NOT_BUILT("util.Regexp.replaceFirst"); }
int util_Regexp_split(int) { QBX_NOT_BUILT("util.Regexp.split"); }
int util_Strings_base64Decode(int) { QBX_NOT_BUILT("util.Strings.base64Decode"); }
int util_Strings_base64DecodeToHexString(int) { QBX_NOT_BUILT("util.Strings.base64DecodeToHexString"); }
int util_Strings_base64DecodeToString(int) { QBX_NOT_BUILT("util.Strings.base64DecodeToString"); }
int util_Strings_base64Encode(int) { QBX_NOT_BUILT("util.Strings.base64Encode"); }
int util_Strings_base64EncodeFromHexString(int) { QBX_NOT_BUILT("util.Strings.base64EncodeFromHexString"); }
int util_Strings_base64EncodeFromString(int) { QBX_NOT_BUILT("util.Strings.base64EncodeFromString"); }
int util_Strings_urlDecode(int) { QBX_NOT_BUILT("util.Strings.urlDecode"); }
int util_Strings_urlEncode(int) { QBX_NOT_BUILT("util.Strings.urlEncode"); }


}  // extern "C"
