// Number text conversions: the number scanner and the default display text of numbers.
// Every parse goes through one scanner into a DigitText; every display leaves from one.
//
// Design: a DigitText (up to 32 significant decimal digits, a decimal exponent,
// a sign, a NULL flag) sits between texts and every numeric type. Parsing scans
// the text once into it and then checks the target's range on the digits, so
// all types agree on what a text means. Display turns DECIMAL digits directly,
// and binary floats through the shortest round-trip digit search (myecvt), into
// a DigitText that one formatter prints in fixed, general or exponent form.
#include "myNumConv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "myConfig.h"
#include "myField.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myUsing.h"

namespace {

// Reported for text that is not a number, and also by digits_toDecimal when the exponent is too
// large for a decimal.
constexpr int kErrNoScan = -1213;
// Reported by the display side when the buffer or the allowed width cannot hold the number.
constexpr int kErrWidth = -1207;

// A DigitText means 0.DIGITS times ten to the exponent, so the exponent counts the digits before
// the decimal point: 123.45 is "12345" with exponent 3, and 0.005 is "5" with exponent -2. Zero
// has one form, with no digits, exponent 0 and a positive sign, and the rounding, range and
// display code tests ndigits == 0 to recognise it.
void digitsZero(DigitText* d) {
  d->digits[0] = '\0';
  d->ndigits = 0;
  d->exponent = 0;
  d->positive = 1;
  d->isNull = 0;
}

void digitsNull(DigitText* d) {
  digitsZero(d);
  d->isNull = 1;
}

// Drop trailing zeros; a digit string left empty is zero.
void digitsTrim(DigitText* d) {
  while (d->ndigits > 0 && d->digits[d->ndigits - 1] == '0') d->ndigits--;
  d->digits[d->ndigits] = '\0';
  if (d->ndigits == 0) {
    // Resetting the exponent and sign here removes what the scan of a text such as "-0.00" left
    // behind, so that zero keeps its single form.
    d->exponent = 0;
    d->positive = 1;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipBlanks(const char* p) {
  while (*p == ' ') p++;
  return p;
}

// The digit text with a decimal exponent, as the C library's strtod reads it.
void digitsToCText(const DigitText* d, char* buf, int size) {
  if (d->ndigits == 0) {
    std::snprintf(buf, size, "0");
    return;
  }
  // The mantissa is written as a whole number, so no decimal point appears and the C library's
  // locale cannot misread it. For example, "12345" with exponent 3 becomes 12345e-2.
  std::snprintf(buf, size, "%s%se%d", d->positive ? "" : "-", d->digits, d->exponent - d->ndigits);
}

// The value of the first `exponent` digits (fraction dropped), as a magnitude.
// Callers have bounded the exponent so the result fits.
uint64_t digitsIntPart(const DigitText* d) {
  uint64_t v = 0;
  // Positions past the stored digits count as zeros, because trailing zeros were trimmed: 1200 is
  // held as "12" with exponent 4 and is rebuilt here as 1200. An exponent of zero or less gives 0.
  for (int i = 0; i < d->exponent; i++) v = v * 10 + (i < d->ndigits ? (uint64_t)(d->digits[i] - '0') : 0);
  return v;
}

// Range check of the integer parsers: the limit has `limitDigits` digits.
bool digitsExceed(const DigitText* d, const char* limitDigits) {
  int len = (int)std::strlen(limitDigits);
  // The exponent is the number of integer digits, so differing lengths settle the comparison
  // before any digit is looked at.
  if (d->exponent > len) return true;
  if (d->exponent < len) return false;
  // With equal integer lengths, text order is numeric order, and trimmed trailing zeros sort
  // correctly as a shorter prefix. Fraction digits take part too: against "32767", the digits of
  // 32767.5 are "327675" and exceed the limit. The sign is not considered, so -32768 is also out
  // of range for strToShort.
  return std::strcmp(d->digits, limitDigits) > 0;
}

int scanForInteger(const char* text, DigitText* d) {
  int rc = digits_scan(text ? text : "", d, 0);
  return rc;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// The scanner

int digits_scan(const char* text, DigitText* d, int withCurrency) {
  // The separators and currency symbols come from the process-wide current format, so the same
  // text can scan differently after that pointer changes. On an error return the DigitText may be
  // half filled, and callers must test the result code before using it.
  const NumericFormat* nf = myNumConv_current;
  digitsZero(d);
  const char* p = skipBlanks(text);
  // An empty or all-blank text is NULL and succeeds; it is not an error.
  if (*p == '\0') {
    d->isNull = 1;
    return 0;
  }
  // The currency symbol is optional. Only a text whose first byte matches it must go on to match
  // the whole symbol, otherwise the scan fails.
  if (withCurrency && nf->frontLen > 0 && *p == nf->frontCurrency[0]) {
    if (std::strncmp(p, nf->frontCurrency, nf->frontLen) != 0) return kErrNoScan;
    p = skipBlanks(p + nf->frontLen);
  }
  if (*p == '+') p++;
  if (*p == '-') {
    d->positive = 0;
    p++;
  }
  if (*p == '\0') return kErrNoScan;

  const char dec = nf->decimal[0];
  const char thou = nf->thousands[0];
  bool seenPoint = false, anyDigit = false;
  for (;; p++) {
    char c = *p;
    // Thousands separators are skipped wherever they occur, without checking the grouping, so with
    // a comma as separator "1,2,3" reads as 123. The decimal character is tested first and wins if
    // both are the same. The tests against NUL keep an empty separator from matching the end of
    // the text.
    if (isDigit(c)) {
      anyDigit = true;
      if (c == '0' && d->ndigits == 0) {
        // Leading zeros are not stored; after the point they scale the value.
        if (seenPoint) d->exponent--;
        continue;
      }
      // Digits beyond the capacity are dropped without rounding, but the exponent below still
      // counts those before the point, so the magnitude stays right.
      if (d->ndigits < DIGITTEXT_MAX) d->digits[d->ndigits++] = c;
      if (!seenPoint) d->exponent++;
    } else if (c == dec && c != '\0') {
      if (seenPoint) return kErrNoScan;
      seenPoint = true;
    } else if (c == thou && c != '\0') {
      continue;
    } else {
      break;
    }
  }
  if (!anyDigit) return kErrNoScan;
  d->digits[d->ndigits] = '\0';

  if (*p == 'e' || *p == 'E') {
    // The position moves past the exponent only when digits follow the letter. A bare "1e" leaves
    // the scan at the letter, and the end-of-text check below then rejects it.
    const char* q = p + 1;
    int sign = 1;
    if (*q == '+' || *q == '-') {
      if (!isDigit(q[1])) return kErrNoScan;
      sign = *q == '-' ? -1 : 1;
      q++;
    }
    if (isDigit(*q)) {
      long e = 0;
      // Bounded so that an absurd exponent text cannot overflow the counter;
      // every value that large is out of every type's range anyway.
      for (; isDigit(*q); q++)
        if (e < 100000) e = e * 10 + (*q - '0');
      d->exponent += (int)(sign * e);
      p = q;
    }
  }

  p = skipBlanks(p);
  if (withCurrency && nf->backCurrency && nf->backLen > 0 && *p == nf->backCurrency[0]) {
    if (std::strncmp(p, nf->backCurrency, nf->backLen) != 0) return kErrNoScan;
    p = skipBlanks(p + nf->backLen);
  }
  // Anything left after the number, its optional symbol and blanks makes the whole text invalid.
  if (*p != '\0') return kErrNoScan;
  digitsTrim(d);
  return 0;
}

// ---------------------------------------------------------------------------
// Digit strings from and to values

void digits_fromDecimal(const dec_t* v, DigitText* d) {
  digitsZero(d);
  if (pdecisnull(v)) {
    d->isNull = 1;
    return;
  }
  if (v->ndgts <= 0) return;
  // The decimal holds base-100 digits with a base-100 exponent, hence the doubling. A zero in the
  // tens place of the first pair is not stored and lowers the exponent by one: the pairs 1, 23
  // with exponent 1 start at 2 and end as "123" with exponent 1, which is 1.23.
  d->exponent = 2 * v->exp;
  int n = 0;
  for (int i = 0; i < v->ndgts && i < DECMAXDGTS; i++) {
    int hi = v->dgts[i] / 10, lo = v->dgts[i] % 10;
    if (n == 0 && hi == 0) {
      d->exponent--;
      if (lo == 0) {
        d->exponent--;
        continue;
      }
    } else {
      d->digits[n++] = (char)('0' + hi);
    }
    d->digits[n++] = (char)('0' + lo);
  }
  d->ndigits = n;
  d->positive = v->pos != 0;
  digitsTrim(d);
}

int digits_toDecimal(const DigitText* d, dec_t* out) {
  std::memset(out, 0, sizeof *out);
  if (d->isNull) {
    out->pos = DECPOSNULL;
    return 0;
  }
  // Values too large for the exponent range become NULL with an error, while values too small
  // become zero and succeed.
  if (d->exponent > 126) {
    out->pos = DECPOSNULL;
    return kErrNoScan;
  }
  if (d->ndigits == 0 || d->exponent < -129) {
    pdeczero(out);
    return 0;
  }
  int i = 0, n = 0;
  int e = d->exponent;
  // Base-100 pairs must line up with the decimal point. With an odd exponent the first digit gets
  // a slot of its own: "12345" with exponent 3 gives the pairs 1, 23, 45 with exponent 2. The
  // division is exact for negative odd exponents as well, since e + 1 is even.
  if (e % 2 != 0) {
    out->exp = (int16_t)((e + 1) / 2);
    out->dgts[n++] = (unsigned char)(d->digits[i++] - '0');
  } else {
    out->exp = (int16_t)(e / 2);
  }
  // Digits that find no free slot are cut off, not rounded; a lone last digit is the tens half of
  // its pair, so 5 is stored as 50.
  while (i < d->ndigits && n < DECMAXDGTS) {
    int hi = d->digits[i++] - '0';
    int lo = i < d->ndigits ? d->digits[i++] - '0' : 0;
    out->dgts[n++] = (unsigned char)(hi * 10 + lo);
  }
  while (n > 0 && out->dgts[n - 1] == 0) n--;
  out->ndgts = (int16_t)n;
  out->pos = d->positive ? 1 : 0;
  return 0;
}

void digits_fromInt64(int64_t value, DigitText* d) {
  digitsZero(d);
  if (value == 0) return;
  char tmp[24];
  // The magnitude is negated in unsigned arithmetic because the lowest int64_t has no positive
  // counterpart and negating it as signed would overflow.
  uint64_t mag = value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
  int n = std::snprintf(tmp, sizeof tmp, "%llu", (unsigned long long)mag);
  std::memcpy(d->digits, tmp, n + 1);
  d->ndigits = n;
  d->exponent = n;
  d->positive = value >= 0;
  digitsTrim(d);
}

// The text lives in the buffer shared by myecvt and myecvtf, so it is copied here before another
// call can replace it. The point position they return has the same meaning as the exponent.
static void digitsFromEcvt(const char* text, int decpt, int sign, DigitText* d) {
  digitsZero(d);
  int n = (int)std::strlen(text);
  if (n > DIGITTEXT_MAX) n = DIGITTEXT_MAX;
  std::memcpy(d->digits, text, n);
  d->ndigits = n;
  d->exponent = decpt;
  d->positive = !sign;
  digitsTrim(d);
}

// NaN stands for NULL. Infinity comes back from myecvt as zeros and would look like 0, which is
// why doubleToAsc tests the value for infinity before it formats.
void digits_fromDouble(double value, DigitText* d) {
  if (std::isnan(value)) {
    digitsNull(d);
    return;
  }
  int decpt, sign;
  const char* t = myecvt(value, 17, &decpt, &sign);
  digitsFromEcvt(t, decpt, sign, d);
}

void digits_fromFloat(float value, DigitText* d) {
  if (std::isnan(value)) {
    digitsNull(d);
    return;
  }
  int decpt, sign;
  const char* t = myecvtf(value, 8, &decpt, &sign);
  digitsFromEcvt(t, decpt, sign, d);
}

// Rounds the magnitude half up to n fraction digits; n may be negative to round left of the point.
// k is the number of digits kept: 9.996 with n = 2 keeps 3 of "9996", the 6 carries through all
// the nines, and the result is "1" with exponent 2, which is 10.
void digits_round(DigitText* d, int n) {
  if (d->isNull || d->ndigits == 0) return;
  int k = n + d->exponent;
  if (k >= d->ndigits) return;
  // Below zero, even the first digit lies to the right of the rounding position, so the result is
  // zero. At exactly zero the first digit still decides, and 0.6 rounded to no fraction digits
  // becomes 1.
  if (k < 0) {
    digitsZero(d);
    return;
  }
  // This has to be read before the terminator overwrites the digit on the next lines.
  bool up = d->digits[k] >= '5';
  d->ndigits = k;
  d->digits[k] = '\0';
  if (up) {
    int i = k - 1;
    while (i >= 0 && d->digits[i] == '9') d->digits[i--] = '0';
    if (i < 0) {
      // Carry out of the first digit: the value is a power of ten.
      d->digits[0] = '1';
      d->digits[1] = '\0';
      d->ndigits = 1;
      d->exponent++;
      return;
    }
    d->digits[i]++;
  }
  digitsTrim(d);
}

// ---------------------------------------------------------------------------
// Parsing entry points

int strToShort(const char* text, short* out) {
  DigitText d;
  int rc = scanForInteger(text, &d);
  if (rc != 0 || d.isNull) {
    *out = QBX_NULL_SHORT;
    return rc;
  }
  if (digitsExceed(&d, "32767")) {
    *out = QBX_NULL_SHORT;
    return -1214;
  }
  int64_t v = (int64_t)digitsIntPart(&d);
  *out = (short)(d.positive ? v : -v);
  return 0;
}

int strToInt(const char* text, int* out) {
  DigitText d;
  int rc = scanForInteger(text, &d);
  if (rc != 0 || d.isNull) {
    *out = QBX_NULL_INT;
    return rc;
  }
  if (digitsExceed(&d, "2147483647")) {
    *out = QBX_NULL_INT;
    return -1215;
  }
  int64_t v = (int64_t)digitsIntPart(&d);
  *out = (int)(d.positive ? v : -v);
  return 0;
}

int strToBigint(const char* text, int64_t* out) {
  DigitText d;
  int rc = scanForInteger(text, &d);
  if (rc != 0 || d.isNull) {
    *out = QBX_NULL_BIGINT;
    return rc;
  }
  if (digitsExceed(&d, "9223372036854775807")) {
    *out = QBX_NULL_BIGINT;
    return -1284;
  }
  uint64_t v = digitsIntPart(&d);
  *out = d.positive ? (int64_t)v : -(int64_t)v;
  return 0;
}

int strToTinyint(const char* text, signed char* out) {
  DigitText d;
  int rc = scanForInteger(text, &d);
  *out = 0;  // TINYINT has no NULL
  if (rc != 0 || d.isNull) return rc;
  // Three integer digits at most keep the conversion small; the real limits are then tested on the
  // signed value, so -128 is accepted here.
  if (d.exponent > 3) return -8097;
  int64_t v = (int64_t)digitsIntPart(&d);
  if (!d.positive) v = -v;
  if (v < -128 || v > 127) return -8097;
  *out = (signed char)v;
  return 0;
}

int strToDouble(const char* text, double* out) {
  DigitText d;
  int rc = digits_scan(text ? text : "", &d, 0);
  if (rc != 0 || d.isNull) {
    doubleSetNan(out);
    return rc;
  }
  char buf[64];
  digitsToCText(&d, buf, sizeof buf);
  double v = std::strtod(buf, nullptr);
  if (std::isnan(v)) {
    doubleSetNan(out);
    return kErrNoScan;
  }
  // Overflow becomes NULL with its own error code, whereas a value too small for the type is
  // accepted as strtod returns it.
  if (std::isinf(v)) {
    doubleSetNan(out);
    return -1223;
  }
  *out = v;
  return 0;
}

int strToFloat(const char* text, float* out) {
  DigitText d;
  int rc = digits_scan(text ? text : "", &d, 0);
  if (rc != 0 || d.isNull) {
    floatSetNan(out);
    return rc;
  }
  char buf[64];
  digitsToCText(&d, buf, sizeof buf);
  // strtof rounds once, straight to single precision.
  float v = std::strtof(buf, nullptr);
  if (std::isnan(v)) {
    floatSetNan(out);
    return kErrNoScan;
  }
  if (std::isinf(v)) {
    floatSetNan(out);
    return -1222;
  }
  *out = v;
  return 0;
}

// The digits are handed back through d because strToDecimalT derives the precision and scale from
// them after the conversion.
static int strToDecimalWith(const char* text, dec_t* out, int withCurrency, DigitText* d) {
  int rc = digits_scan(text ? text : "", d, withCurrency);
  if (rc != 0) {
    std::memset(out, 0, sizeof *out);
    out->pos = DECPOSNULL;
    return rc;
  }
  return digits_toDecimal(d, out);
}

int strToDecimal(const char* text, dec_t* out) {
  DigitText d;
  return strToDecimalWith(text, out, 0, &d);
}

int strToMoney(const char* text, dec_t* out) {
  DigitText d;
  return strToDecimalWith(text, out, 1, &d);
}

int strToDecimalT(const char* text, dec_t* out) {
  // The process-wide format is swapped for the plain one during the scan and must be restored
  // before any return, or later conversions would use the wrong separators.
  const NumericFormat* saved = myNumConv_current;
  myNumConv_current = &myNumConv_plain;
  DigitText d;
  int rc = strToDecimalWith(text, out, 0, &d);
  myNumConv_current = saved;
  if (rc != 0 || d.isNull) return rc;
  if (d.ndigits == 0) return 256;
  // The result packs precision and scale as the qualifier that decimalToAsc takes apart. For
  // "123.45" the scale is 5 - 3 = 2 and the precision 3 + 2 = 5, giving 1282. Zero returns 256,
  // meaning precision 1 and scale 0; NULL returns 0, and errors are negative.
  int scale = d.ndigits - d.exponent;
  if (scale < 0) scale = 0;
  if (scale > 32) scale = 32;
  int intDigits = d.exponent > 0 ? d.exponent : 0;
  int prec = intDigits + scale;
  if (prec > 32) prec = 32;
  return prec * 256 + scale;
}

int decimalToDouble(const dec_t* value, double* out) {
  DigitText d;
  digits_fromDecimal(value, &d);
  if (d.isNull) {
    doubleSetNan(out);
    return 0;
  }
  char buf[64];
  digitsToCText(&d, buf, sizeof buf);
  double v = std::strtod(buf, nullptr);
  if (!std::isfinite(v))
    doubleSetNan(out);
  else
    *out = v;
  return 0;
}

// ---------------------------------------------------------------------------
// Shortest round-trip digits

}  // extern "C"

namespace {

// Shared by myecvt and myecvtf, so a returned text is valid only until the next call of either.
char ecvtBuf[64];

// Split a C exponent-notation text ("-1.2345e+02") into its mantissa digits
// and its exponent.
int splitE(const char* text, const char* end, char* digits) {
  const char* s = text;
  if (*s == '-') s++;
  int n = 0;
  for (; s < end && *s != 'e'; s++)
    if (isDigit(*s)) digits[n++] = *s;
  digits[n] = '\0';
  int e = 0;
  // std::from_chars accepts a minus sign but no plus sign, so a plus is stepped over first.
  if (s < end && *s == 'e') std::from_chars(s + 1 + (s[1] == '+'), end, e);
  return e;
}

// Print with p significant digits in exponent notation (correctly rounded,
// as printf's %.*e); returns the exponent, the mantissa digits in digits.
template <typename T>
int printE(T value, int p, char* digits, char* text, char** textEnd) {
  auto r = std::to_chars(text, text + 47, value, std::chars_format::scientific, p - 1);
  *textEnd = r.ptr;
  return splitE(text, r.ptr, digits);
}

template <typename T>
bool roundTrips(const char* text, const char* end, T value) {
  T back;
  auto r = std::from_chars(text, end, back);
  return r.ec == std::errc() && back == value;
}

template <typename T>
char* ecvtCommon(T value, int ndigit, int* decpt, int* sign) {
  constexpr bool single = sizeof(T) == sizeof(float);
  char digits[48], text[48];
  char* end;
  int exp10 = 0;
  *sign = value < 0;
  if (ndigit > (int)sizeof ecvtBuf - 1) ndigit = (int)sizeof ecvtBuf - 1;
  if (!std::isfinite(value)) {
    // No digit string exists; callers display NULL or an overflow first.
    std::memset(ecvtBuf, '0', ndigit);
    ecvtBuf[ndigit] = '\0';
    *decpt = 0;
    return ecvtBuf;
  }
  // Bounds of the search for each type. With 0.1 the shortest text has one digit and is taken at
  // once; 0.1 + 0.2 as a double needs 17 digits, so 16 is tried, fails to read back, and 17 is
  // used.
  const int lo = single ? 6 : 15, hi = single ? 8 : 17;
  if (ndigit > lo) {
    // Every text of at most lo digits reads back to the value it came from,
    // so when the shortest round-trip text has at most lo digits it is the
    // lo-digit text without its trailing zeros: the first step of the search.
    auto r = std::to_chars(text, text + 47, value, std::chars_format::scientific);
    exp10 = splitE(text, r.ptr, digits);
    if ((int)std::strlen(digits) > lo) {
      int last = ndigit < hi ? ndigit : hi;
      for (int p = lo + 1; p <= last; p++) {
        exp10 = printE(value, p, digits, text, &end);
        // The last permitted precision is taken without a round-trip test.
        if (p == last || roundTrips(text, end, value)) break;
      }
    }
  } else {
    exp10 = printE(value, ndigit < 2 ? 2 : ndigit, digits, text, &end);
  }
  int n = (int)std::strlen(digits);
  // The result has exactly ndigit characters, padded with zeros on the right, and callers that
  // want the short form trim them.
  for (int i = 0; i < ndigit; i++) ecvtBuf[i] = i < n ? digits[i] : '0';
  ecvtBuf[ndigit] = '\0';
  *decpt = exp10 + 1;
  return ecvtBuf;
}

}  // namespace

extern "C" {

char* myecvt(double value, int ndigit, int* decpt, int* sign) {
  return ecvtCommon<double>(value, ndigit, decpt, sign);
}

char* myecvtf(float value, int ndigit, int* decpt, int* sign) {
  return ecvtCommon<float>(value, ndigit, decpt, sign);
}

// Ten buffers are used in turn, so a result stays intact through the next nine calls and several
// can appear in one expression.
const char* myitoa(int value) {
  static char bufs[10][16];
  static int next = 0;
  char* b = bufs[next];
  next = (next + 1) % 10;
  std::snprintf(b, sizeof bufs[0], "%d", value);
  return b;
}

// ---------------------------------------------------------------------------
// Integer display

static int integerToAsc(char* buf, int size, const char* text, const AscFormat* format) {
  if (size < 1) return kErrWidth;
  // A format width counts only when it is non-zero and fits the buffer; otherwise the whole buffer
  // less its NUL is available.
  int width = (format && format->width && format->width < size) ? format->width : size - 1;
  int len = (int)std::strlen(text);
  if (len > width) {
    // On overflow the stars fill the entire buffer, not just the requested width.
    std::memset(buf, '*', size - 1);
    buf[size - 1] = '\0';
    return kErrWidth;
  }
  // Only right justification pads: "42" in width 5 gets three leading blanks and returns 5, while
  // left-justified text gets no trailing blanks.
  int pad = (format && format->rightJustify) ? width - len : 0;
  std::memset(buf, ' ', pad);
  std::memcpy(buf + pad, text, len + 1);
  return pad + len;
}

// An integer NULL shows as empty text even when right justification is asked for, unlike
// formatNumber, which fills the width with blanks.
static int emptyText(char* buf, int size) {
  if (size > 0) buf[0] = '\0';
  return 0;
}

int tinyintToAsc(char* buf, int size, signed char value, const AscFormat* format) {
  char t[8];
  *std::to_chars(t, t + sizeof t - 1, (int)value).ptr = '\0';
  return integerToAsc(buf, size, t, format);
}

int shortToAsc(char* buf, int size, short value, const AscFormat* format) {
  if (value == QBX_NULL_SHORT) return emptyText(buf, size);
  char t[8];
  *std::to_chars(t, t + sizeof t - 1, (int)value).ptr = '\0';
  return integerToAsc(buf, size, t, format);
}

int intToAsc(char* buf, int size, int value, const AscFormat* format) {
  if (value == QBX_NULL_INT) return emptyText(buf, size);
  char t[16];
  *std::to_chars(t, t + sizeof t - 1, value).ptr = '\0';
  return integerToAsc(buf, size, t, format);
}

int bigintToAsc(char* buf, int size, uint32_t low, int32_t high, const AscFormat* format) {
  // The low half is unsigned, so its top bit is not extended into the high half when the two are
  // joined.
  int64_t v = (int64_t)(((uint64_t)(uint32_t)high << 32) | low);
  if (v == QBX_NULL_BIGINT) return emptyText(buf, size);
  char t[24];
  *std::to_chars(t, t + sizeof t - 1, v).ptr = '\0';
  return integerToAsc(buf, size, t, format);
}

int booleanToAsc(char* buf, int size, unsigned char value, const AscFormat* format) {
  if (value == QBX_NULL_BOOLEAN) return emptyText(buf, size);
  char t[8];
  *std::to_chars(t, t + sizeof t - 1, (int)value).ptr = '\0';
  return integerToAsc(buf, size, t, format);
}

// ---------------------------------------------------------------------------
// The number formatter: fixed, general and exponent forms of a digit string

namespace {

// put does not check for space; the 79-column cap in formatNumber keeps the text within the array.
struct Out {
  char text[128];
  int len = 0;
  void put(char c) { text[len++] = c; }
  void puts(const char* s) {
    while (*s) put(*s++);
  }
};

int formatE(DigitText d, int width, Out* o) {
  const char dec = myNumConv_current->decimal[0];
  int e = d.exponent;
  // Significant digits that fit: the point, the letter and a three-digit exponent take 5 columns,
  // and a sign takes one more. One column returns when the exponent has two digits, and one is
  // reserved for a negative exponent. For 1.5e-10 in width 14 this gives 14 - 5 + 1 - 1 = 9.
  int sig = width - 5 - (d.positive ? 0 : 1) + ((e >= -98 && e <= 100) ? 1 : 0) - (e < 2 ? 1 : 0);
  if (sig <= 0) return kErrWidth;
  // Subtracting the exponent turns a count of significant digits into the fraction digits
  // digits_round expects. A carry can change the exponent, so it is read again afterwards.
  digits_round(&d, sig - d.exponent);
  e = d.exponent;
  if (!d.positive) o->put('-');
  o->put(d.ndigits > 0 ? d.digits[0] : '0');
  if (d.ndigits > 1) {
    o->put(dec);
    o->puts(d.digits + 1);
  }
  o->put('e');
  int x = e - 1;
  if (d.ndigits == 0) x = 0;
  if (x < 0) o->put('-');
  char t[16];
  std::snprintf(t, sizeof t, "%02d", x < 0 ? -x : x);
  o->puts(t);
  return 0;
}

// The integer digits, then `frac` fraction digits (or every remaining
// significant digit when frac is negative).
void putFixed(const DigitText& d, int frac, Out* o) {
  const char dec = myNumConv_current->decimal[0];
  int e = d.exponent;
  if (!d.positive) o->put('-');
  if (e < 1) {
    o->put('0');
  } else {
    for (int i = 0; i < e; i++) o->put(i < d.ndigits ? d.digits[i] : '0');
  }
  if (frac == 0) return;
  o->put(dec);
  int written = 0;
  // Negative positions are the zeros between the point and the first stored digit: "5" with
  // exponent -2 starts at -2 and writes 0.005.
  for (int i = e; (frac < 0 ? i < d.ndigits : written < frac); i++, written++)
    o->put(i < 0 ? '0' : (i < d.ndigits ? d.digits[i] : '0'));
}

int formatF(DigitText d, int w, int scale, Out* o) {
  QBX_ASSERT(scale >= 0);
  int room = w - (d.positive ? 0 : 1);
  if (room < 1) return kErrWidth;
  int e = d.exponent;
  int minFrac = scale < d.ndigits - e ? scale : d.ndigits - e;
  // Exponent form is used when the integer digits do not fit, or when a tiny number's fraction
  // would fill the available room.
  if (e > room || (room >= 6 && e < -3 && minFrac + 1 >= room)) return formatE(d, w, o);
  int f = room - (e > 1 ? e : 1) - 1;
  if (scale < f) f = scale;
  if (f < 0) f = 0;
  digits_round(&d, f);
  // Rounding can add an integer digit and cost a fraction digit. In width 5 with scale 2, 999.96
  // is first given one fraction digit, rounds to 1000, and must then drop the fraction, since
  // "1000.0" needs 6 columns.
  if (d.exponent > e) {
    e = d.exponent;
    if ((e > 1 ? e : 1) > room) return formatE(d, w, o);
    int f2 = room - (e > 1 ? e : 1) - 1;
    if (f2 < f) f = f2 < 0 ? 0 : f2;
  }
  // Rounding to zero drops the sign: the room computed above still holds.
  putFixed(d, f, o);
  return 0;
}

int formatG(DigitText d, int w, int prec, Out* o) {
  QBX_ASSERT(prec > 0);
  int room = w - (d.positive ? 0 : 1);
  if (room < 1) return kErrWidth;
  int e = d.exponent;
  // Large values switch to exponent form once the integer digits exceed the precision by more than
  // 5: with precision 7, 1e11 is still written out but 1e12 is not.
  if (e > room || prec + 5 < e) return formatE(d, w, o);
  // Small values switch when the digits do not fit or below 1e-7, so 1e-7 is written out and 1e-8
  // is not. The attempt goes into a separate buffer, and the fixed form below is used if it fails.
  if (room > 5 && e < -3 && (d.ndigits - e + 1 >= room || e < -6)) {
    Out tryE;
    if (formatE(d, w, &tryE) == 0) {
      *o = tryE;
      return 0;
    }
  }
  int f = room - (e > 1 ? e : 1) - 1;
  if (f < 0) f = 0;
  digits_round(&d, f);
  e = d.exponent;
  if ((e > 1 ? e : 1) > room) return formatE(d, w, o);
  DigitText intOnly = d;
  putFixed(intOnly, 0, o);
  // A fraction needs at least two more columns, the point and one digit. Whole numbers get ".0"
  // when these are free, so 5 shows as 5.0.
  if (o->len + 2 <= w) {
    if (d.ndigits > e) {
      Out frac;
      putFixed(d, -1, &frac);
      o->len = 0;
      for (int i = 0; i < frac.len; i++) o->put(frac.text[i]);
    } else {
      o->put(myNumConv_current->decimal[0]);
      o->put('0');
    }
  }
  return 0;
}

// Format a digit string: kind 'f'/'X' fixed with scale prec, 'g' general with
// precision prec. Returns the text length or -1207 (empty text).
int formatNumber(const DigitText& d, char* buf, int size, char kind, int width, int prec, int rightJustify,
                 bool currency) {
  if (size < 1) return kErrWidth;
  // Clearing the text first means each later error return leaves an empty string.
  buf[0] = '\0';
  const NumericFormat* nf = myNumConv_current;
  int n = 0;
  if (currency) n = nf->totalLen - (QBX_LOGICAL_CHARS > 1 ? nf->extraBytes : 0);
  // Width limits the number alone; the columns of the currency symbols are taken from the buffer's
  // room beforehand and come on top of it.
  int room = (size - 1 < 79 ? size - 1 : 79) - n;
  int w = (width && width < room) ? width : room;
  if (w < 0) return kErrWidth;
  if (d.isNull) {
    if (!rightJustify) return 0;
    std::memset(buf, ' ', w + n);
    buf[w + n] = '\0';
    return w + n;
  }
  Out o;
  int rc = (kind == 'g') ? formatG(d, w, prec, &o) : formatF(d, w, prec, &o);
  if (rc < 0) return rc;
  QBX_ASSERT(o.len <= w);
  int pad = rightJustify ? w - o.len : 0;
  QBX_ASSERT(pad >= 0);
  char* p = buf;
  std::memset(p, ' ', pad);
  p += pad;
  if (currency && nf->frontLen) {
    std::memcpy(p, nf->frontCurrency, nf->frontLen);
    p += nf->frontLen;
  }
  std::memcpy(p, o.text, o.len);
  p += o.len;
  if (currency && nf->backCurrency && nf->backLen) {
    std::memcpy(p, nf->backCurrency, nf->backLen);
    p += nf->backLen;
  }
  *p = '\0';
  return (int)(p - buf);
}

bool wantsFixed(const AscFormat* f) { return f && (f->kind == 'f' || f->kind == 'X'); }
int justify(const AscFormat* f) { return f ? f->rightJustify : 0; }

}  // namespace

int decimalToAsc(char* buf, int size, const dec_t* value, int qualifier, const AscFormat* format) {
  DigitText d;
  digits_fromDecimal(value, &d);
  if (qualifier == 0) return formatNumber(d, buf, size, 'f', 18, 2, justify(format), false);
  int p = (qualifier >> 8) & 0xff, s = qualifier & 0xff;
  // Room for the digits, a sign and a point, plus a leading zero when all digits are fraction
  // digits: precision 5 and scale 2 give 7, enough for -123.45. Of the format, only the kind and
  // justification are used here, not its width.
  int width = p + 2 + (p == s ? 1 : 0);
  // A scale byte of 255 marks a decimal without a fixed scale, which gets 5 more columns for an
  // exponent.
  if (s != 255) return formatNumber(d, buf, size, 'f', width, s, justify(format), false);
  width += 5;
  if (qbxrun_decToCharScale2 || wantsFixed(format)) return formatNumber(d, buf, size, 'f', width, 2, justify(format), false);
  // formatG asserts a positive precision, hence the minimum of 1.
  return formatNumber(d, buf, size, 'g', width, p > 0 ? p : 1, justify(format), false);
}

int moneyToAsc(char* buf, int size, const dec_t* value, int qualifier, const AscFormat* format) {
  DigitText d;
  digits_fromDecimal(value, &d);
  if (qualifier == 0) return formatNumber(d, buf, size, 'f', 18, 2, justify(format), true);
  int p = (qualifier >> 8) & 0xff, s = qualifier & 0xff;
  int width = p + 2 + (p == s ? 1 : 0);
  if (s == 255) {
    // Money without a fixed scale takes the scale of the current format and stays in fixed form,
    // where decimalToAsc would choose the general one.
    s = myNumConv_current->moneyScale;
    width += 5;
  }
  return formatNumber(d, buf, size, 'f', width, s, justify(format), true);
}

int floatToAsc(char* buf, int size, float value, const AscFormat* format) {
  DigitText d;
  digits_fromFloat(value, &d);
  // Must come before formatting, because the digits of an infinity are all zeros and would be
  // shown as 0.
  if (std::isinf(value)) {
    if (size > 0) buf[0] = '\0';
    return kErrWidth;
  }
  if (qbxrun_floatToCharScale2 || wantsFixed(format)) return formatNumber(d, buf, size, 'f', 14, 2, justify(format), false);
  int prec = (d.isNull || d.ndigits < 8) ? 7 : 8;
  return formatNumber(d, buf, size, 'g', 14, prec, justify(format), false);
}

int doubleToAsc(char* buf, int size, double value, const AscFormat* format) {
  DigitText d;
  digits_fromDouble(value, &d);
  if (std::isinf(value)) {
    if (size > 0) buf[0] = '\0';
    return kErrWidth;
  }
  if (qbxrun_floatToCharScale2 || wantsFixed(format)) return formatNumber(d, buf, size, 'f', 14, 2, justify(format), false);
  // The precision only moves the switch to exponent form in formatG, from more than 21 integer
  // digits to more than 22; it does not cut digits.
  int prec = (d.isNull || d.ndigits <= 16) ? 16 : 17;
  return formatNumber(d, buf, size, 'g', 23, prec, justify(format), false);
}

}  // extern "C"
