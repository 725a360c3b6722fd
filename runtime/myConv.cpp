// Conversions and text forms of values: any variable to a machine value, text or counted string.
// Every conversion returns 0 or a negative error number of the language and leaves NULL on error.
//
// Design: this file only chooses, per source type code, which parser, printer
// or arithmetic conversion of the type families applies, and what happens at
// the edges (ranges, NULL, types that cannot convert). Source codes without a
// conversion end the program with -1260; the INTERVAL conversion returns it.
#include "myConv.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "myBlob.h"
#include "myBytes.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myDatetimeText.h"
#include "myDecimal.h"
#include "myDecimalConv.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myNumConv.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "myUsing.h"

// Entry points of the locator and Java value bridge families, named as those
// families export them.
extern "C" {
// The callers below take a zero return from the unbox calls as success and any other value as "the
// object has no such value".
int qbx_unboxDecimal(MyObject* obj, dec_t* out);
int qbx_unboxDate(MyObject* obj, int32_t* out);
int qbx_unboxDateTime(MyObject* obj, datetime_value* out);
int qbx_unboxInterval(MyObject* obj, datetime_value* out);
int qbx_unboxString(MyObject* obj, MyString** out);
int qbx_objectToAsc(char* buffer, int size, MyObject* obj);
}

namespace {

constexpr int kCannotConvert = -1260;

using qbxbytes::load;
using qbxbytes::store;

// Being noreturn, it lets a conversion function end in this call without a return value after it.
[[noreturn]] void cannotConvert() { msgError(kCannotConvert); }

int code(Field* f) { return (int)f->type->ftType; }

// A BYTE value as its text: two lowercase hexadecimal digits a byte.
std::string byteHex(MyLocator* loc) {
  // The digits are copied into the result before the buffer is freed, so the caller has no buffer
  // to release.
  StringBuffer* sb = StringBuffer_create();
  myloc_toBuffer(loc, sb);
  std::string hex(sb->str, (size_t)sb->len);
  StringBuffer_free(sb);
  return hex;
}

bool isText(int c) { return c == T_String || c == T_Char || c == T_Varchar; }

// The text of a text variable; a STRING with a null reference is "".
const char* textOf(Field* f) {
  // A STRING variable's data holds a reference to a MyString, while the data of CHAR and VARCHAR
  // is the characters themselves.
  if (code(f) == T_String) {
    MyString* s = load<MyString*>(f->data);
    return s ? s->chars : "";
  }
  return static_cast<const char*>(f->data);
}

MyObject* objectOf(Field* f) { return load<MyObject*>(f->data); }

// Kept at 1 or more because callers divide by it.
int logicalChars() { return QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1; }

// The integer value of an integer-like source (integers, DATE, bytes, BIGINT).
bool integerValue(Field* f, int64_t* v) {
  // BOOLEAN and TINYINT are both read as a signed byte, so the byte 0xFF gives -1. When the result
  // is false, *v is not set, and the caller must go on to the next type family.
  switch (code(f)) {
    case T_short: *v = load<int16_t>(f->data); return true;
    case T_int: case T_Date: *v = load<int32_t>(f->data); return true;
    case T_boolean: case T_tinyint: *v = load<int8_t>(f->data); return true;
    case T_bigint: *v = load<int64_t>(f->data); return true;
    default: return false;
  }
}

bool floatValue(Field* f, double* v) {
  switch (code(f)) {
    case T_float: *v = load<float>(f->data); return true;
    case T_double: *v = load<double>(f->data); return true;
    default: return false;
  }
}

bool isDecimal(int c) { return c == T_decimal || c == T_money; }

const dec_t* decOf(Field* f) { return static_cast<const dec_t*>(f->data); }

// Keep QBX_LOGICAL_CHARS at 1 for the span of a byte-length call.
struct ByteSemantics {
  // The initializer runs before the constructor body, so the old value is caught before 1 is
  // stored; the destructor puts it back on return.
  int32_t saved = QBX_LOGICAL_CHARS;
  ByteSemantics() { QBX_LOGICAL_CHARS = 1; }
  ~ByteSemantics() { QBX_LOGICAL_CHARS = saved; }
};

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// To machine values

int field_to_int(Field* f, int* out) {
  // NULL is a successful conversion: the result is the NULL value and the return is 0. A caller
  // that needs a real number must therefore test both the return code and the value.
  if (field_is_null(f)) {
    *out = QBX_NULL_INT;
    return 0;
  }
  int c = code(f);
  int64_t iv;
  double dv;
  if (isText(c)) return strToInt(textOf(f), out);
  // BIGINT must be handled before integerValue, which also accepts it and would let the cast below
  // drop the high bits without an error.
  if (c == T_bigint) {
    iv = load<int64_t>(f->data);
    // The lower bound is exclusive: -2147483647 converts, while -2147483648 gives NULL and -1215.
    if (iv > INT32_MIN && iv <= INT32_MAX) {
      *out = (int)iv;
      return 0;
    }
    *out = QBX_NULL_INT;
    return -1215;
  }
  if (integerValue(f, &iv)) {
    *out = (int)iv;
    return 0;
  }
  if (floatValue(f, &dv)) {
    // The test comes before the cast because casting an out-of-range double is undefined in C++.
    // Both bounds are exact doubles, so 2147483647.9 still passes and becomes 2147483647, and a
    // NaN fails the comparisons.
    if (dv > -2147483648.0 && dv < 2147483648.0) {
      *out = (int)dv;  // truncation toward zero
      return 0;
    }
    *out = QBX_NULL_INT;
    return -1215;
  }
  if (isDecimal(c)) return pdectoint(decOf(f), out);
  cannotConvert();
}

int field_to_short(Field* f, short* out) {
  int v;
  // The value goes through INTEGER first, so an error found there, such as -1215, is passed on
  // with a NULL result.
  int rc = field_to_int(f, &v);
  if (rc != 0 || v == QBX_NULL_INT) {
    *out = QBX_NULL_SHORT;
    return rc;
  }
  *out = (short)(uint16_t)(uint32_t)v;
  // Out of range, the caller gets the low 16 bits together with the error: 40000 stores -25536 and
  // returns -1214. The value -32768 also counts as out of range.
  return (v >= -32767 && v <= 32767) ? 0 : -1214;
}

int field_to_tinyint(Field* f, signed char* out) {
  *out = 0;
  if (field_is_null(f)) return 0;  // TINYINT has no NULL
  int c = code(f);
  int64_t iv;
  double dv;
  if (isText(c)) return strToTinyint(textOf(f), out);
  if (c == T_boolean || c == T_tinyint) {
    *out = load<int8_t>(f->data);
    return 0;
  }
  if (integerValue(f, &iv)) {
    *out = (signed char)(uint8_t)(uint64_t)iv;
    // As with SMALLINT, the low bits stay in the result beside the error: 300 stores 44 and
    // returns -8097.
    return (iv >= -128 && iv <= 127) ? 0 : -8097;
  }
  if (floatValue(f, &dv)) {
    // The low bits of the truncated value; values beyond 64 bits have none.
    if (dv > -9.2e18 && dv < 9.2e18) *out = (signed char)(uint8_t)(uint64_t)(int64_t)dv;
    // The range is tested on the value before its fraction is dropped.
    return (dv >= -128.0 && dv <= 127.0) ? 0 : -8097;
  }
  if (isDecimal(c)) return pdectotinyint(decOf(f), out);
  cannotConvert();
}

int field_to_bigint(Field* f, int64_t* out) {
  if (field_is_null(f)) {
    *out = QBX_NULL_BIGINT;
    return 0;
  }
  int c = code(f);
  int64_t iv;
  double dv;
  if (isText(c)) return strToBigint(textOf(f), out);
  if (integerValue(f, &iv)) {
    *out = iv;
    return 0;
  }
  if (floatValue(f, &dv)) {
    // The bounds are -2^63 and 2^63, both exact as doubles. Each is exclusive, which keeps the
    // cast below defined.
    if (dv > -9223372036854775808.0 && dv < 9223372036854775808.0) {
      *out = (int64_t)dv;
      return 0;
    }
    *out = QBX_NULL_BIGINT;
    return -1284;
  }
  if (isDecimal(c)) return pdectobigint(decOf(f), out);
  cannotConvert();
}

int field_to_float(Field* f, float* out) {
  if (field_is_null(f)) {
    // The NULL of the floating types is a NaN, so the result cannot be checked for NULL with an
    // equality test.
    floatSetNan(out);
    return 0;
  }
  int c = code(f);
  int64_t iv;
  if (isText(c)) return strToFloat(textOf(f), out);
  if (c == T_float) {
    *out = load<float>(f->data);
    return 0;
  }
  if (c == T_double) {
    double d = load<double>(f->data);
    *out = (float)d;
    // Narrowing a finite double beyond the float range gives infinity: 1e300 returns -1222 with
    // infinity in the result. An infinity that was already in the source is passed on without an
    // error.
    return (std::isinf(*out) && !std::isinf(d)) ? -1222 : 0;
  }
  if (integerValue(f, &iv)) {
    *out = (float)iv;
    return 0;
  }
  if (isDecimal(c)) return pdectoflt(decOf(f), out);
  cannotConvert();
}

int field_to_double(Field* f, double* out) {
  if (field_is_null(f)) {
    doubleSetNan(out);
    return 0;
  }
  int c = code(f);
  int64_t iv;
  double dv;
  if (isText(c)) return strToDouble(textOf(f), out);
  if (floatValue(f, &dv)) {
    *out = dv;
    return 0;
  }
  if (integerValue(f, &iv)) {
    *out = (double)iv;
    return 0;
  }
  if (isDecimal(c)) return pdectodbl(decOf(f), out);
  cannotConvert();
}

// Shared by DECIMAL and MONEY; the money flag matters only for text sources, where it selects the
// parser.
static int toDecimal(Field* f, dec_t* out, bool money) {
  int c = code(f);
  // Objects skip the NULL test here and are left to the unbox call. For the other types NULL is a
  // zeroed dec_t whose pos is DECPOSNULL.
  if (field_is_null(f) && c != T_ObjectP) {
    std::memset(out, 0, sizeof *out);
    out->pos = DECPOSNULL;
    return 0;
  }
  switch (c) {
    case T_String: case T_Char: case T_Varchar:
      return money ? strToMoney(textOf(f), out) : strToDecimal(textOf(f), out);
    case T_short: return pdeccvshort(load<int16_t>(f->data), out);
    // A DATE converts as its stored day number.
    case T_int: case T_Date: return pdeccvint(load<int32_t>(f->data), out);
    case T_float: return pdeccvflt(load<float>(f->data), out);
    case T_double: return pdeccvdbl(load<double>(f->data), out);
    case T_decimal: case T_money: std::memcpy(out, f->data, sizeof *out); return 0;
    case T_boolean: return pdeccvboolean(load<uint8_t>(f->data), out);
    case T_tinyint: return pdeccvint(load<int8_t>(f->data), out);
    case T_bigint: return pdeccvbigint(load<int64_t>(f->data), out);
    case T_ObjectP:
      if (qbx_unboxDecimal(objectOf(f), out) != 0) cannotConvert();
      return 0;
    default: cannotConvert();
  }
}

int field_to_decimal(Field* f, dec_t* out) { return toDecimal(f, out, false); }
int field_to_money(Field* f, dec_t* out) { return toDecimal(f, out, true); }

int strToBoolean(const char* text, char* out) {
  int v;
  // The text is read as an integer first, so "0" gives 0 and "5" gives 1. Whatever error strToInt
  // reports, the caller sees -8115 and a NULL result.
  if (strToInt(text, &v) != 0) {
    *out = (char)QBX_NULL_BOOLEAN;
    return -8115;
  }
  if (v == QBX_NULL_INT) {
    *out = (char)QBX_NULL_BOOLEAN;
    return 0;
  }
  *out = v != 0;
  return 0;
}

int field_to_boolean(Field* f, char* out) {
  if (field_is_null(f)) {
    *out = (char)QBX_NULL_BOOLEAN;
    return 0;
  }
  int c = code(f);
  int64_t iv;
  double dv;
  if (isText(c)) return strToBoolean(textOf(f), out);
  // Tested before integerValue, which also accepts BOOLEAN: here the stored byte is copied as it
  // is instead of being reduced to 0 or 1.
  if (c == T_boolean) {
    *out = (char)load<uint8_t>(f->data);
    return 0;
  }
  if (integerValue(f, &iv)) {
    *out = iv != 0;
    return 0;
  }
  if (floatValue(f, &dv)) {
    *out = dv != 0.0;
    return 0;
  }
  if (isDecimal(c)) {
    *out = !pdeciszero(decOf(f));
    return 0;
  }
  cannotConvert();
}

int field_to_date(Field* f, int* out) {
  int c = code(f);
  if (c != T_ObjectP && field_is_null(f)) {
    *out = QBX_NULL_DATE;
    return 0;
  }
  switch (c) {
    case T_String: case T_Char: case T_Varchar: return my_strdate(textOf(f), out, 0);
    case T_Datetime: return datetimeToDate(out, static_cast<const datetime_value*>(f->data));
    // The whole SMALLINT range lies inside the day limits tested below, so no check is needed; the
    // same holds for the one-byte types.
    case T_short: *out = load<int16_t>(f->data); return 0;
    case T_boolean: case T_tinyint: *out = load<int8_t>(f->data); return 0;
    case T_int: case T_Date: case T_float: case T_double: case T_decimal: case T_money: case T_bigint: {
      int v;
      // The field_to_int error is not passed on: a DECIMAL or BIGINT too large for INTEGER gives
      // -1210, just like a day number outside the limits. A fraction is cut off, so the FLOAT
      // 45000.5 gives day 45000.
      if (field_to_int(f, &v) != 0 || v == QBX_NULL_INT || v < -693594 || v > 2958464) {
        *out = QBX_NULL_DATE;
        return -1210;
      }
      *out = v;
      return 0;
    }
    case T_ObjectP:
      if (qbx_unboxDate(objectOf(f), out) != 0) cannotConvert();
      return 0;
    default: cannotConvert();
  }
}

int field_to_datetime(Field* f, datetime_value* out) {
  int c = code(f);
  // NULL is accepted just for source types that can convert. A NULL INTEGER, for example, goes on
  // to the switch and ends the program as a non-NULL one does.
  if (c != T_ObjectP && field_is_null(f) && (isText(c) || c == T_Datetime || c == T_Date)) {
    datetimeSetNull(out);
    return 0;
  }
  switch (c) {
    case T_String: case T_Char: case T_Varchar: return datetimeCvAsc(textOf(f), out, 0);
    case T_Datetime: return datetimeAssign(out, static_cast<const datetime_value*>(f->data));
    case T_Date: return dateToDatetime(load<int32_t>(f->data), out);
    case T_ObjectP:
      if (qbx_unboxDateTime(objectOf(f), out) != 0) cannotConvert();
      return 0;
    default: cannotConvert();
  }
}

// A number of seconds as an INTERVAL of the result's qualifier.
static int secondsToInterval(const dec_t* seconds, datetime_value* out) {
  // The seconds are first placed in a temporary with a wide qualifier, and intervalAssign then
  // carries them over to the result. An error in the first step leaves the result NULL.
  datetime_value tmp;
  std::memset(&tmp, 0, sizeof tmp);
  tmp.qualifier = 0xEAF;  // SECOND(9) TO FRACTION(5)
  int rc = intervalUnits(&tmp, seconds, 0xEAF);
  if (rc != 0) {
    intervalSetNull(out);
    return rc;
  }
  return intervalAssign(out, &tmp);
}

int field_to_interval(Field* f, datetime_value* out) {
  int c = code(f);
  switch (c) {
    case T_String: case T_Char: case T_Varchar:
      // The NULL test is repeated inside the cases, not made once at the top, so that a source
      // type without a conversion returns the error even when its value is NULL.
      if (field_is_null(f)) {
        intervalSetNull(out);
        return 0;
      }
      return intervalCvAsc(textOf(f), out);
    case T_Interval: return intervalAssign(out, static_cast<const datetime_value*>(f->data));
    case T_short: case T_int: case T_float: case T_double: case T_decimal: case T_tinyint: case T_bigint: {
      if (field_is_null(f)) {
        intervalSetNull(out);
        return 0;
      }
      dec_t d;
      int rc = field_to_decimal(f, &d);
      if (rc != 0) {
        intervalSetNull(out);
        return rc;
      }
      return secondsToInterval(&d, out);
    }
    case T_ObjectP: {
      // An object is tried as an INTERVAL first and then as a number of seconds. If it is neither,
      // field_to_decimal ends the program instead of returning.
      if (qbx_unboxInterval(objectOf(f), out) == 0) return 0;
      dec_t d;
      int rc = field_to_decimal(f, &d);
      if (rc != 0) {
        intervalSetNull(out);
        return rc;
      }
      return secondsToInterval(&d, out);
    }
    default:
      // MONEY, DATE, DATETIME and BOOLEAN sources are among those that end up here.
      intervalSetNull(out);
      return kCannotConvert;
  }
}

// NULL and every returned conversion error become 0, so the caller cannot tell them from a real
// zero. A type without a conversion still ends the program, unless its value is NULL.
int fieldToInt(Field* f) {
  int v;
  if (field_is_null(f)) return 0;
  if (field_to_int(f, &v) != 0 || v == QBX_NULL_INT) return 0;
  return v;
}

short fieldToShort(Field* f) {
  short v;
  if (field_is_null(f)) return 0;
  if (field_to_short(f, &v) != 0 || v == QBX_NULL_SHORT) return 0;
  return v;
}

int field_is_true(Field* f) {
  // The NULL answer is nonzero, so a plain C truth test would take it for true; callers have to
  // check for -32768 first.
  if (field_is_null(f)) return -32768;
  int c = code(f);
  int64_t iv;
  double dv;
  if (isText(c)) {
    const char* t = textOf(f);
    // Only a text whose first byte is a digit is judged by its number: "0" is false and "12" is
    // true, and one that fails to convert is false. Other texts are true unless empty, so " 0"
    // with its leading blank is true.
    if (t[0] >= '0' && t[0] <= '9') return fieldToInt(f) != 0;
    return t[0] != '\0';
  }
  if (c == T_boolean) return load<uint8_t>(f->data);
  if (integerValue(f, &iv)) return iv != 0;
  if (floatValue(f, &dv)) return dv != 0.0;
  if (isDecimal(c)) return !pdeciszero(decOf(f));
  cannotConvert();
}

// ---------------------------------------------------------------------------
// To text

int field_to_asc_x(Field* f, char* buffer, int size) {
  // With no room at all the buffer must not be touched. From the next line on it holds a
  // terminated text, so the early returns leave it empty.
  if (size < 1) return 0;
  buffer[0] = '\0';
  if (f->data == nullptr || size == 1) return 0;
  int c = code(f);
  if (c != T_ObjectP && field_is_null(f)) return 0;
  const int lc = logicalChars();
  // The size as the printers see it, in characters plus the NUL. With a size of 31 and 3 bytes a
  // character it is 30 / 3 + 1 = 11; with 1 byte a character it equals size.
  const int room = (size - 1) / lc + 1;
  int rc = 0;
  switch (c) {
    case T_String: {
      MyString* s = load<MyString*>(f->data);
      int n = s->len < size - 1 ? s->len : size - 1;
      std::memcpy(buffer, s->chars, n);
      buffer[n] = '\0';
      // The copy above cuts at a byte, which can split a multibyte character, and it may hold more
      // characters than the target allows. With size 31 and lc 3, a text of 11 bytes already gives
      // 33 >= 31 and is checked against the limit of 10.
      if (mymb_ismb && lc * s->len >= size) mymbs_truncate_x(buffer, (size - 1) / lc);
      return 0;
    }
    case T_Char: case T_Varchar: {
      const char* t = static_cast<const char*>(f->data);
      // The scan is bounded by size, so a long text is not read to its end. A result equal to size
      // means that no NUL was found in that span and the text must be cut.
      size_t len = strnlen(t, (size_t)size);
      if ((int)len < size) {
        std::memcpy(buffer, t, len + 1);
        // In character semantics the target holds (size - 1) / lc characters
        // however many bytes they take: a longer text is cut as a STRING is,
        // even when its bytes would fit the storage.
        if (lc > 1 && mymb_ismb && lc * (int)len >= size) mymbs_truncate_x(buffer, (size - 1) / lc);
      } else {
        std::memcpy(buffer, t, size - 1);
        buffer[size - 1] = '\0';
        mymbs_truncate_x(buffer, (size - 1) / lc);
      }
      return 0;
    }
    case T_Datetime: rc = datetimeToAsc(static_cast<const datetime_value*>(f->data), buffer, room); break;
    case T_Interval: rc = intervalToAsc(static_cast<const datetime_value*>(f->data), buffer, room); break;
    case T_Byte: {
      std::string hex = byteHex(load<MyLocator*>(f->data));
      // Hexadecimal digits are cut by bytes without regard to lc, and the cut may fall between the
      // two digits of a byte.
      size_t n = hex.size() < (size_t)(size - 1) ? hex.size() : (size_t)(size - 1);
      std::memcpy(buffer, hex.data(), n);
      buffer[n] = '\0';
      return 0;
    }
    case T_Text: rc = myloc_toAsc(load<MyLocator*>(f->data), buffer, room); break;
    case T_short: rc = shortToAsc(buffer, room, load<int16_t>(f->data), nullptr); break;
    case T_int: rc = intToAsc(buffer, room, load<int32_t>(f->data), nullptr); break;
    case T_float: rc = floatToAsc(buffer, room, load<float>(f->data), nullptr); break;
    case T_double: rc = doubleToAsc(buffer, room, load<double>(f->data), nullptr); break;
    case T_boolean: rc = booleanToAsc(buffer, room, load<uint8_t>(f->data), nullptr); break;
    case T_tinyint: rc = tinyintToAsc(buffer, room, load<int8_t>(f->data), nullptr); break;
    case T_bigint: {
      uint64_t v = load<uint64_t>(f->data);
      // The printer takes the value as an unsigned low half and a signed high half: -1 is passed
      // as 0xFFFFFFFF and -1.
      rc = bigintToAsc(buffer, room, (uint32_t)v, (int32_t)(v >> 32), nullptr);
      break;
    }
    case T_decimal: rc = decimalToAsc(buffer, room, decOf(f), f->type->ftDim, nullptr); break;
    case T_money: rc = moneyToAsc(buffer, room, decOf(f), f->type->ftDim, nullptr); break;
    case T_Date: rc = dateToString(buffer, room, load<int32_t>(f->data)); break;
    // Objects get the byte size, not the character count in room.
    case T_ObjectP: rc = qbx_objectToAsc(buffer, size, objectOf(f)); break;
    default: cannotConvert();
  }
  // A positive return from a printer is not an error and is reported as 0.
  return rc < 0 ? rc : 0;
}

int field_to_asc(Field* f, char* buffer, int size) {
  // With one byte a character, room equals size in the call below: a buffer of 31 takes 30 bytes
  // of text even where character semantics would allow 10 characters.
  ByteSemantics bytes;
  return field_to_asc_x(f, buffer, size);
}

const char* field_to_a(Field* f, char* buffer, int size) {
  int c = code(f);
  // For text types the result points into the variable's own storage and the buffer stays
  // untouched, so callers must use the returned pointer. It is good only while the variable keeps
  // that text.
  if (isText(c)) return textOf(f);
  if (!buffer) return "";
  field_to_asc(f, buffer, size);
  return buffer;
}

MyString* field_to_string(Field* f) {
  switch (code(f)) {
    case T_Byte: {
      MyLocator* loc = load<MyLocator*>(f->data);
      return myloc_isNull(loc) ? mystr_createQbxNull() : mystr_create(byteHex(loc).c_str());
    }
    case T_Text: {
      MyLocator* loc = load<MyLocator*>(f->data);
      int len = myloc_length(loc);
      // One more byte than the length, for the NUL.
      std::vector<char> text((size_t)len + 1);
      myloc_toAsc(loc, text.data(), len + 1);
      return mystr_create(text.data());
    }
    case T_ObjectP: {
      MyString* s = nullptr;
      if (qbx_unboxString(objectOf(f), &s) != 0 || !s) return mystr_createQbxNull();
      return s;
    }
    case T_String: {
      MyString* s = load<MyString*>(f->data);
      // The variable's own MyString is returned, not a copy, whereas BYTE and TEXT build a new
      // one.
      return s ? s : mystr_createQbxNull();
    }
    default: {
      // The buffer serves only non-text types. A CHAR longer than 160 bytes is not cut, since
      // field_to_a returns its storage directly. An empty text becomes the NULL string.
      char buf[160];
      const char* t = field_to_a(f, buf, sizeof buf);
      return *t ? mystr_create(t) : mystr_createQbxNull();
    }
  }
}

int field_format(char* buffer, int size, Field* f, const char* pattern) {
  if (size < 1) return 0;
  buffer[0] = '\0';
  if (!pattern || !*pattern) return 0;
  int n = (int)std::strlen(pattern);
  // The pattern is cut to what the buffer can hold, which also bounds the blank fills below. For a
  // NULL value "###.##" gives six blanks in a buffer of 10, but three in a buffer of 4.
  if (n > size - 1) n = size - 1;
  std::string pat(pattern, (size_t)n);
  if (field_is_null(f)) {
    std::memset(buffer, ' ', n);
    buffer[n] = '\0';
    return 0;
  }
  int c = code(f);
  switch (c) {
    case T_String: case T_Char: case T_Varchar: case T_decimal: case T_money: {
      dec_t d;
      // A decimal is copied and the comma expression sets rc to 0; a text has to be parsed and may
      // fail.
      int rc = isDecimal(c) ? (std::memcpy(&d, f->data, sizeof d), 0) : strToDecimal(textOf(f), &d);
      if (rc != 0) {
        // A text that does not read as a number shows as blanks.
        std::memset(buffer, ' ', n);
        buffer[n] = '\0';
        return rc;
      }
      return strFormatDecimal(buffer, size, pat.c_str(), &d);
    }
    case T_short: return strFormatInt(buffer, size, pat.c_str(), load<int16_t>(f->data));
    case T_int: return strFormatInt(buffer, size, pat.c_str(), load<int32_t>(f->data));
    case T_boolean: case T_tinyint: return strFormatInt(buffer, size, pat.c_str(), load<int8_t>(f->data));
    case T_bigint: {
      uint64_t v = load<uint64_t>(f->data);
      return strFormatBigint(buffer, size, pat.c_str(), (uint32_t)v, (int32_t)(v >> 32));
    }
    case T_float: return strFormatFlt(buffer, size, pat.c_str(), load<float>(f->data));
    case T_double: return strFormatDbl(buffer, size, pat.c_str(), load<double>(f->data));
    case T_Date: {
      int rc = dateToStringF(buffer, size, load<int32_t>(f->data), pat.c_str());
      return rc < 0 ? rc : 0;
    }
    // The remaining types have no pattern form: the buffer stays empty and the call succeeds.
    default: return 0;
  }
}

static int decimalWidth(int dim) {
  if (dim == 0) return 18;
  // The high byte is the precision and the low byte the scale. DECIMAL(10,2) is 0x0A02 and needs
  // 10 + 2 = 12, for sign and point. DECIMAL(5,5) needs 8, as in "-0.12345", where a zero stands
  // before the point.
  int p = (dim >> 8) & 0xff, s = dim & 0xff;
  return p + 2 + (p == s ? 1 : 0) + (s == 255 ? 5 : 0);
}

int field_format_len(Field* f) {
  FieldType* t = f->type;
  switch (t->ftType) {
    case T_String: {
      MyString* s = load<MyString*>(f->data);
      return s ? s->len : 6;
    }
    // The declared size includes the NUL and counts bytes: 31 bytes at 3 bytes a character give a
    // width of 10.
    case T_Char: case T_Varchar: return (t->ftSize - 1) / logicalChars();
    case T_Datetime: return datetimeFormatWidth(t->ftDim, 0);
    case T_Interval: return datetimeFormatWidth(t->ftDim, 1);
    case T_Text: return myloc_length(load<MyLocator*>(f->data));
    case T_Byte: return 2 * myloc_length(load<MyLocator*>(f->data));
    // The fixed integer widths fit the longest value with its sign: "-32767" takes 6,
    // "-2147483647" takes 11, "-128" takes 4 and "-9223372036854775807" takes 20.
    case T_short: return 6;
    case T_int: return 11;
    case T_Date: return dateFormatWidth();
    case T_float: return 14;
    case T_double: return 23;
    case T_decimal: return decimalWidth(t->ftDim);
    case T_money: return decimalWidth(t->ftDim) + getCurrencyLen();
    case T_ObjectP: return 80;
    case T_Column: return load<int32_t>(f->data);
    case T_boolean: return 1;
    case T_tinyint: return 4;
    case T_bigint: return 20;
    default: return 0;
  }
}

// A STRING reports 0 here, not the length of its current text as field_format_len does.
int field_edit_len(Field* f) { return code(f) == T_String ? 0 : field_format_len(f); }

// ---------------------------------------------------------------------------
// Tests

int mystrcmp_clipped(const char* a, const char* b) {
  // Bytes are compared unsigned, so those above 127 sort after ASCII whatever the signedness of
  // char.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p && *p == *q) p++, q++;
  if (*p && *q) return *p < *q ? -1 : 1;
  // One text ended: the rest of the other decides by its first non-blank.
  int sign = *p ? 1 : -1;
  const unsigned char* rest = *p ? p : q;
  while (*rest == ' ') rest++;
  if (!*rest) return 0;
  // The shorter text compares as if padded with blanks. "ab" equals "ab  ", is less than "abc",
  // and is greater than "ab" followed by a tab, because a tab sorts below a blank.
  return *rest < ' ' ? -sign : sign;
}

int field_compareS(Field* f, const char* text) {
  // The text is wrapped as a temporary CHAR variable on the stack, without copying it. The size
  // counts the NUL, so "abc" gets 4.
  FieldType t;
  std::memset(&t, 0, sizeof t);
  t.ftType = T_Char;
  t.ftSize = (int32_t)std::strlen(text) + 1;
  Field s = {const_cast<char*>(text), &t};
  return field_compare(f, &s);
}

int getInQ(Field* left, Field* right) {
  // The left operand's qualifier wins when both are intervals; 0 means that neither is one.
  if (code(left) == T_Interval) return static_cast<datetime_value*>(left->data)->qualifier;
  if (code(right) == T_Interval) return static_cast<datetime_value*>(right->data)->qualifier;
  return 0;
}

// Comparison of a value with one INCLUDE item text: -1, 0, 1, or -32768.
static int compareItem(Field* f, const std::string& item) {
  int c = code(f);
  if (c == T_float || c == T_double) {
    double v, w;
    field_to_double(f, &v);
    // Items are read under localization 0, not the program's current number format. The saved
    // pointer is put back right after the parse, so later conversions see the former format.
    const NumericFormat* saved = myNumConv_current;
    setNumericLocalization(0);
    strToDouble(item.c_str(), &w);
    myNumConv_current = saved;
    if (std::isnan(w)) return -1;  // an unreadable item counts as above
    return v < w ? -1 : (v > w ? 1 : 0);
  }
  if (isDecimal(c)) {
    dec_t w;
    strToDecimalT(item.c_str(), &w);
    int r = pdeccmp(decOf(f), &w);
    // The -2 of pdeccmp is mapped to the code for "no comparison", since as a plain negative it
    // would read as "below the item".
    return r == -2 ? -32768 : r;
  }
  return field_compareS(f, item.c_str());
}

// Items are separated by '|', and each is a single value or lo:hi with both ends included. With
// "1:5|9|", 3 passes through the range and 9 by equality, 7 is refused, and NULL passes because of
// the empty last item. Without a list every value passes.
int field_test_range(Field* f, const char* list) {
  if (!list || !*list) return 1;
  const bool isNull = field_is_null(f);
  std::string all(list);
  size_t start = 0;
  for (;;) {
    size_t bar = all.find('|', start);
    std::string item = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (item.empty()) {
      if (isNull) return 1;
    } else if (!isNull) {
      size_t colon = item.find(':');
      // Without a colon the position is npos and the whole item becomes the single value to match.
      std::string lo = item.substr(0, colon);
      int r = compareItem(f, lo);
      if (r == 0) return 1;
      // Above the lower value is enough to go on only when the item is a range; a single value
      // must be equal.
      if (r > 0 && r != -32768 && colon != std::string::npos) {
        int h = compareItem(f, item.substr(colon + 1));
        // The code -32768 is itself below zero and would pass as "within the upper bound" if it
        // were not excluded.
        if (h != -32768 && h <= 0) return 1;
      }
    }
    // The test comes after the item is handled, so the text behind the last bar is also examined,
    // even when it is empty.
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return 0;
}

}  // extern "C"
