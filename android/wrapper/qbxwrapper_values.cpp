// Natives of the value classes of com.vexmoor.qbx.lang: formatting with USING
// patterns, TEXT and BYTE objects, DATETIME, INTERVAL, DATE and DECIMAL. Each
// value lives inside its Java object (the qbxj_ services of the Java bridge).
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "myBlob.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myDatetimeText.h"
#include "myDecimal.h"
#include "myDecimalConv.h"
#include "myJava.h"
#include "myNumConv.h"
#include "myStringBuffer.h"
#include "myUsing.h"
#include "qbx_export.h"
#include "qbxlib.h"
#include "qbxwrapper.h"

using qbxwrapper::newUtf8String;
using qbxwrapper::utf8Of;

namespace {

// A work area for a text produced from a pattern: never smaller than the
// usual one, and large enough for what the pattern can produce.
std::vector<char> workArea(size_t minimum, const std::string& pattern) {
  // The pattern's length takes over from 112 bytes on: 4 * 112 + 64 is 512, just above the 511 the
  // callers ask for, while a 10-byte pattern gives 104 and keeps the 511. The area starts
  // zero-filled, so it reads as an empty text until a formatter writes to it.
  return std::vector<char>(std::max(minimum, 4 * pattern.size() + 64), '\0');
}

// Packs the digit count above bit 8, the start unit in bits 4 to 7 and the end unit in bits 0 to
// 3. Whole units lie two codes apart and take two digits each, so the difference of the codes
// counts the digits after the first unit; a year adds two more for its four digits. Start 4 and
// end 8 give 6 digits and the value 0x648.
int datetimeQualifier(int start, int end) { return ((end - start + 2 + (start == DTU_YEAR ? 2 : 0)) << 8) | start << 4 | end; }
// Here the leading unit has as many digits as precision says, in place of the fixed two or four of
// a DATETIME. Start 4, precision 6 and end 10 give 6 + 10 - 4 = 12 digits, packed as 0xC4A.
int intervalQualifier(int start, int precision, int end) { return ((precision + end - start) << 8) | start << 4 | end; }

// Whole units have the even codes 0 to 10, so an odd code in that range is refused; the fraction
// codes follow one by one, a step per digit.
bool validUnit(int u) { return (u >= 0 && u <= 10 && u % 2 == 0) || (u >= DTU_FRAC1 && u <= DTU_FRAC5); }

// A fraction may end the range but not start it. Equal units pass, as in DAY TO DAY.
bool validDatetime(int start, int end) { return validUnit(start) && validUnit(end) && start <= end && start <= DTU_SECOND; }

// An INTERVAL stays within YEAR TO MONTH or within DAY TO FRACTION.
bool validInterval(int start, int precision, int end) {
  // The last test refuses a range that crosses from months to days: for MONTH TO DAY the start
  // side is true and the end side false.
  return validDatetime(start, end) && precision >= 1 && precision <= 9 && (start <= DTU_MONTH) == (end <= DTU_MONTH);
}

// The caller vouches for the qualifier: it is either built from constants or from units that
// passed validDatetime.
jobject newDateTime(JNIEnv* env, int qualifier, const std::string& text) {
  datetime_value v{};
  // Must precede the conversion, which learns only from the value itself which units the text is
  // to fill.
  v.qualifier = static_cast<uint16_t>(qualifier);
  datetimeCvAsc(text.c_str(), &v, 0);
  return qbxj_NewQbxDateTime(env, &v);
}

// Units that form no valid range still give an object, a NULL INTERVAL of DAY(6) TO FRACTION(3),
// not a null reference. The leading precision is 6 in both branches, since the Java callers pass
// none.
jobject newInterval(JNIEnv* env, int start, int end, const std::string& text) {
  datetime_value v{};
  if (validInterval(start, 6, end)) {
    v.qualifier = static_cast<uint16_t>(intervalQualifier(start, 6, end));
    intervalCvAsc(text.c_str(), &v);
  } else {
    v.qualifier = static_cast<uint16_t>(intervalQualifier(DTU_DAY, 6, DTU_FRAC3));
    intervalSetNull(&v);
  }
  return qbxj_NewQbxInterval(env, &v);
}

// A missing locator gives an empty Java string, so toString of a blob does not return null for it.
jstring blobText(JNIEnv* env, MyLocator* loc) {
  if (!loc) return newUtf8String(env, "");
  StringBuffer* sb = StringBuffer_create();
  myloc_toBuffer(loc, sb);
  // Built from the buffer's own length, so a NUL inside the content does not cut it short. The
  // bytes are copied here, which is why the buffer can be freed before the return.
  jstring s = newUtf8String(env, std::string(sb->str, static_cast<size_t>(sb->len)));
  StringBuffer_free(sb);
  return s;
}

// A new TEXT (isByte 0) or BYTE (1) in memory holding the text; an empty
// text, or for BYTE a text that is not hexadecimal, gives NULL.
jobject newBlob(JNIEnv* env, jstring s, int isByte) {
  MyLocator* loc = nullptr;
  myloc_locateInMemory(&loc, isByte);
  // The temporary string lives until the end of this statement, long enough for the call. A null
  // Java string arrives as "" and so gives NULL as well.
  myloc_assignAsc(loc, utf8Of(env, s).c_str());
  // The new object takes over the locator's reference.
  return isByte ? qbxj_NewQbxByteBlob(env, loc) : qbxj_NewQbxTextBlob(env, loc);
}

// The plain numeric text of a DECIMAL: as many digits as it has, no
// thousands separator, a point for the decimal point.
std::string decimalText(const dec_t* d) {
  char buf[64] = "";
  // Off for the conversion only, so that the text has a point whatever the localized separator is.
  // The second call sets it to 1 without looking at the earlier state; a return added between the
  // two would leave it off.
  setNumericLocalization(0);
  // The third-last argument has the packing of QbxDecimal.encodeTypeQualifier, precision above bit
  // 8 and scale below, so the precision here is 32.
  decimalToAsc(buf, sizeof buf, d, (32 << 8) | 255, nullptr);
  setNumericLocalization(1);
  const char* p = buf;
  while (*p == ' ') p++;
  // Zeros are trimmed only after a point: "100" stays as it is and "2.50" becomes "2.5". A text
  // with an exponent is left alone, because trimming would turn "1.5e10" into "1.5e1". The point
  // itself stops the loop, so the text cannot run empty.
  std::string text = p;
  // A whole number is written without a fraction ("-17", not "-17.0").
  if (text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos) {
    while (text.back() == '0') text.pop_back();
    // Reached with a point at the end only when the whole fraction was zeros, as in "-17.0".
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

extern "C" {

// ---- QbxFormat ---------------------------------------------------------------

QBX_API void JNICALL Java_com_vexmoor_qbx_lang_QbxFormat_initIDs(JNIEnv* env, jclass) {
  // Starts the runtime before handing it the Java environment, the order QbxRun's main uses too.
  // The other initIDs functions in this file are empty, so the value classes get no such setup
  // from their own.
  qbxlib_init(1);
  qbxvm_setJavaVM(env);
}

// The part after the double underscore is JNI's encoding of the parameter types, needed because
// format is overloaded in Java. It has to change together with the Java signature, or the method
// is no longer found.
QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxFormat_format__ILjava_lang_String_2(JNIEnv* env, jclass, jint value,
                                                                                        jstring pattern) {
  std::string p = utf8Of(env, pattern);
  std::vector<char> buf = workArea(511, p);
  strFormatInt(buf.data(), static_cast<int>(buf.size()), p.c_str(), value);
  return newUtf8String(env, buf.data());
}

QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxFormat_format__DLjava_lang_String_2(JNIEnv* env, jclass,
                                                                                        jdouble value, jstring pattern) {
  std::string p = utf8Of(env, pattern);
  std::vector<char> buf = workArea(511, p);
  strFormatDbl(buf.data(), static_cast<int>(buf.size()), p.c_str(), value);
  return newUtf8String(env, buf.data());
}

QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxFormat_format__Lcom_vexmoor_qbx_lang_QbxDecimal_2Ljava_lang_String_2(
    JNIEnv* env, jclass, jobject value, jstring pattern) {
  dec_t d{};
  // A pos of -1 marks NULL. Set before the bridge is asked, so a value it does not fill in is
  // formatted as NULL and not as zero.
  d.pos = -1;
  qbxj_getDecimal(env, value, &d);
  std::string p = utf8Of(env, pattern);
  std::vector<char> buf = workArea(511, p);
  strFormatDecimal(buf.data(), static_cast<int>(buf.size()), p.c_str(), &d);
  return newUtf8String(env, buf.data());
}

QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxFormat_format__Lcom_vexmoor_qbx_lang_QbxDate_2Ljava_lang_String_2(
    JNIEnv* env, jclass, jobject value, jstring pattern) {
  // Starts as NULL for the same reason: day number 0 would be an ordinary date.
  int32_t day = QBX_NULL_DATE;
  qbxj_getDate(env, value, &day);
  std::string p = utf8Of(env, pattern);
  std::vector<char> buf = workArea(511, p);
  dateToStringF(buf.data(), static_cast<int>(buf.size()), day, p.c_str());
  return newUtf8String(env, buf.data());
}

// ---- QbxTextBlob and QbxByteBlob -------------------------------------------------

QBX_API void JNICALL Java_com_vexmoor_qbx_lang_QbxTextBlob_initIDs(JNIEnv*, jclass) {}
QBX_API void JNICALL Java_com_vexmoor_qbx_lang_QbxTextBlob_dispose(JNIEnv* env, jobject self) { qbxj_disposeTextBlob(env, self); }
QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxTextBlob_toString(JNIEnv* env, jobject self) {
  return blobText(env, qbxj_getTextBlob(env, self, nullptr));
}
QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxTextBlob_valueOf(JNIEnv* env, jclass, jstring s) { return newBlob(env, s, 0); }

QBX_API void JNICALL Java_com_vexmoor_qbx_lang_QbxByteBlob_initIDs(JNIEnv*, jclass) {}
QBX_API void JNICALL Java_com_vexmoor_qbx_lang_QbxByteBlob_dispose(JNIEnv* env, jobject self) { qbxj_disposeByteBlob(env, self); }
QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxByteBlob_toString(JNIEnv* env, jobject self) {
  return blobText(env, qbxj_getByteBlob(env, self, nullptr));
}
QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxByteBlob_valueOf(JNIEnv* env, jclass, jstring s) { return newBlob(env, s, 1); }

// ---- QbxDateTime -------------------------------------------------------------------

QBX_API void JNICALL Java_com_vexmoor_qbx_lang_QbxDateTime_initIDs(JNIEnv*, jclass) {}

QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxDateTime_toString(JNIEnv* env, jobject self) {
  datetime_value v{};
  // The qualifier comes first, so that the NULL set next already has a type.
  v.qualifier = DTQ_DEFAULT;
  datetimeSetNull(&v);
  qbxj_getDateTime(env, self, &v);
  char buf[101] = "";
  datetimeToAsc(&v, buf, sizeof buf);
  return newUtf8String(env, buf);
}

QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxDateTime_valueOf__J(JNIEnv* env, jclass, jlong ms) {
  // Whole seconds rounded down, so an instant before 1970 keeps a fraction
  // between 0 and 999 milliseconds.
  int64_t seconds = ms / 1000;
  // Division truncates toward zero, so -1 ms gives 0 seconds and -1 ms here; the correction below
  // makes that -1 second and 999 ms.
  int64_t millis = ms % 1000;
  if (millis < 0) {
    seconds -= 1;
    millis += 1000;
  }
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  datetime_value v{};
  v.qualifier = static_cast<uint16_t>(datetimeQualifier(DTU_YEAR, DTU_FRAC3));
  // The result is local time in the process's time zone, not UTC. struct tm counts years from 1900
  // and months from 0, hence the additions, and the fraction is passed in microseconds: 999 ms
  // becomes 999000. An instant that localtime_r cannot represent gives NULL.
  if (localtime_r(&t, &tm))
    datetimeSetUnits(&v, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     static_cast<int>(millis) * 1000);
  else
    datetimeSetNull(&v);
  return qbxj_NewQbxDateTime(env, &v);
}

QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxDateTime_valueOf__Ljava_lang_String_2(JNIEnv* env, jclass, jstring s) {
  return newDateTime(env, datetimeQualifier(DTU_YEAR, DTU_FRAC3), utf8Of(env, s));
}

QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxDateTime_valueOf__Ljava_lang_String_2II(JNIEnv* env, jclass, jstring s,
                                                                                            jint start, jint end) {
  // Checked before packing, because a unit outside 0 to 15 would spill into the neighbouring bits
  // of the qualifier. Bad units give a NULL DATETIME of the default qualifier.
  if (!validDatetime(start, end)) {
    datetime_value v{};
    v.qualifier = DTQ_DEFAULT;
    datetimeSetNull(&v);
    return qbxj_NewQbxDateTime(env, &v);
  }
  return newDateTime(env, datetimeQualifier(start, end), utf8Of(env, s));
}

// Gives Java the same packing that valueOf stores in the value for these units.
QBX_API jint JNICALL Java_com_vexmoor_qbx_lang_QbxDateTime_encodeTypeQualifier(JNIEnv*, jclass, jint start, jint end) {
  return datetimeQualifier(start, end);
}

// ---- QbxInterval -------------------------------------------------------------------

QBX_API void JNICALL Java_com_vexmoor_qbx_lang_QbxInterval_initIDs(JNIEnv*, jclass) {}

QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxInterval_toString(JNIEnv* env, jobject self) {
  datetime_value v{};
  v.qualifier = static_cast<uint16_t>(intervalQualifier(DTU_DAY, 6, DTU_FRAC3));
  intervalSetNull(&v);
  qbxj_getInterval(env, self, &v);
  char buf[101] = "";
  intervalToAsc(&v, buf, sizeof buf);
  return newUtf8String(env, buf);
}

QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxInterval_valueOf__Ljava_lang_String_2II(JNIEnv* env, jclass, jstring s,
                                                                                            jint start, jint end) {
  return newInterval(env, start, end, utf8Of(env, s));
}

QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxInterval_valueOf__Ljava_lang_String_2(JNIEnv* env, jclass, jstring s) {
  return newInterval(env, DTU_DAY, DTU_FRAC3, utf8Of(env, s));
}

// The precision is the caller's choice here, whereas valueOf builds its values with 6; only a
// precision of 6 gives the qualifier of such a value.
QBX_API jint JNICALL Java_com_vexmoor_qbx_lang_QbxInterval_encodeTypeQualifier(JNIEnv*, jclass, jint start, jint precision,
                                                                              jint end) {
  return intervalQualifier(start, precision, end);
}

// ---- QbxDate -------------------------------------------------------------------------

QBX_API void JNICALL Java_com_vexmoor_qbx_lang_QbxDate_initIDs(JNIEnv*, jclass) {}

QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxDate_toString(JNIEnv* env, jobject self) {
  int32_t day = QBX_NULL_DATE;
  qbxj_getDate(env, self, &day);
  char buf[63] = "";
  // The same pattern as in valueOf, so the text made here can be read back there.
  dateToStringF(buf, sizeof buf, day, "YYYY-MM-DD");
  return newUtf8String(env, buf);
}

QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxDate_valueOf(JNIEnv* env, jclass, jstring s) {
  int32_t day = QBX_NULL_DATE;
  // A failed conversion resets day, so whatever the call left in it does not reach the new object.
  // The result is then a NULL date, not a Java exception.
  if (strToDate(utf8Of(env, s).c_str(), &day, "YYYY-MM-DD", 0) != 0) day = QBX_NULL_DATE;
  return qbxj_NewQbxDate(env, &day);
}

// ---- QbxDecimal ----------------------------------------------------------------------

QBX_API void JNICALL Java_com_vexmoor_qbx_lang_QbxDecimal_initIDs(JNIEnv*, jclass) {}

QBX_API jstring JNICALL Java_com_vexmoor_qbx_lang_QbxDecimal_toString(JNIEnv* env, jobject self) {
  dec_t d{};
  d.pos = -1;
  qbxj_getDecimal(env, self, &d);
  return newUtf8String(env, decimalText(&d));
}

QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxDecimal_valueOf__Ljava_lang_String_2(JNIEnv* env, jclass, jstring s) {
  dec_t d{};
  std::string text = utf8Of(env, s);
  setNumericLocalization(0);
  // Failure only marks the value as NULL and does not return, so localization is switched back on
  // in either case.
  if (strToDecimal(text.c_str(), &d) != 0) d.pos = -1;
  setNumericLocalization(1);
  return qbxj_NewQbxDecimal(env, &d);
}

QBX_API jobject JNICALL Java_com_vexmoor_qbx_lang_QbxDecimal_valueOf__I(JNIEnv* env, jclass, jint i) {
  dec_t d{};
  pdeccvint(i, &d);
  return qbxj_NewQbxDecimal(env, &d);
}

QBX_API jint JNICALL Java_com_vexmoor_qbx_lang_QbxDecimal_intValue(JNIEnv* env, jobject self) {
  dec_t d{};
  d.pos = -1;
  qbxj_getDecimal(env, self, &d);
  // The conversion can succeed and still deliver the runtime's NULL integer, so both the status
  // and the value are tested. Java callers cannot tell a NULL from a real 0 by this result.
  int32_t out = 0;
  // NULL and values outside the int range give 0.
  if (pdectoint(&d, &out) != 0 || out == QBX_NULL_INT) return 0;
  return out;
}

QBX_API jint JNICALL Java_com_vexmoor_qbx_lang_QbxDecimal_encodeTypeQualifier(JNIEnv*, jclass, jint precision, jint scale) {
  // Precision 10 and scale 2 give 10 * 256 + 2 = 2562.
  return (precision << 8) + scale;
}

}  // extern "C"
