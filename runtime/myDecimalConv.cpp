// DECIMAL conversions and mathematical functions (dec_t to and from machine
// integers and floats, ecvt/fcvt digit strings, sqrt, exp, ln and powers).
//
// Integers convert exactly through their base-100 digits; floating values
// pass through the shortest round-trip decimal digits of the number-text
// family, so 0.1 becomes exactly 0.1. The mathematical functions iterate in
// DECIMAL arithmetic itself (Newton for the square root, the Taylor series for
// e^f with e^n by integer powers, the atanh series after repeated square roots
// for the logarithm), each step rounded by its operation: results are the
// ones these iterations give, not correctly rounded values. Every failure is
// returned as -6806 with a NULL result; nothing here raises.
#include "myDecimalConv.h"

#include <cmath>
#include <cstring>

// DECIMAL to double and the round-trip digit strings of doubles and floats
// live with the number text conversions.
#include "myNumConv.h"

namespace {

constexpr int kErrOverflow = -1200;
constexpr int kErrShort = -1214;
constexpr int kErrInt = -1215;
constexpr int kErrBigint = -1284;
constexpr int kErrTinyint = -8097;
constexpr int kErrMath = -6806;

// Largest INTEGER and BIGINT as base-100 digit rows.
constexpr unsigned char kIntMax[5] = {21, 47, 48, 36, 47};
constexpr unsigned char kBigintMax[10] = {9, 22, 33, 72, 3, 68, 54, 77, 58, 7};

// Room of the static digit-string buffers: more digits than a dec_t holds
// are only padding, so requests are cut to this.
constexpr int kCvtMax = 128;
char g_ecvt[kCvtMax + 1];
char g_fcvt[kCvtMax + 1];

bool isNull(const dec_t* d) { return d->pos == -1 || (d->pos == 0 && d->ndgts == 0); }

void setNull(dec_t* d) {
  std::memset(d, 0, sizeof *d);
  d->pos = DECPOSNULL;
}

// An unsigned magnitude into base-100 digits, low-order zero digits not stored.
void fromMagnitude(uint64_t m, bool negative, dec_t* r) {
  if (m == 0) {
    pdeczero(r);
    return;
  }
  unsigned char low[12] = {0};
  int n = 0;
  while (m != 0) {
    low[n++] = static_cast<unsigned char>(m % 100);
    m /= 100;
  }
  std::memset(r, 0, sizeof *r);
  r->pos = negative ? 0 : 1;
  r->exp = static_cast<int16_t>(n);
  int first = 0;
  while (low[first] == 0) first++;  // trailing zero digits of the value
  int nd = n - first;
  for (int i = 0; i < nd; i++) r->dgts[i] = low[n - 1 - i];
  r->ndgts = static_cast<int16_t>(nd);
}

}  // namespace

// ecvt digits and the point position into a dec_t.
extern "C" int pdectodigits(const char* digits, int decpt, int sign, dec_t* r) {
  std::memset(r, 0, sizeof *r);
  int exp = decpt > 0 ? (decpt + 1) / 2 : decpt / 2;
  size_t len = std::strlen(digits);
  size_t i = 0;
  int nd = 0;
  // With an odd point position the first base-100 digit holds one decimal digit.
  if ((decpt & 1) != 0 && i < len) r->dgts[nd++] = static_cast<unsigned char>(digits[i++] - '0');
  while (i < len && nd < DECMAXDGTS) {
    int hi = digits[i++] - '0';
    int lo = i < len ? digits[i++] - '0' : 0;
    r->dgts[nd++] = static_cast<unsigned char>(hi * 10 + lo);
  }
  while (nd > 0 && r->dgts[nd - 1] == 0) nd--;
  if (nd == 0 || exp < -64) {
    pdeczero(r);
    return 0;
  }
  if (exp >= 64) {
    setNull(r);
    return kErrOverflow;
  }
  r->exp = static_cast<int16_t>(exp);
  r->pos = sign ? 0 : 1;
  r->ndgts = static_cast<int16_t>(nd);
  pdecnormalize(r);
  return 0;
}

namespace {

// DECIMAL to a signed integer of up to exp base-100 digits, checked against
// the largest value's digit row. false on overflow.
bool toInteger(const dec_t* d, const unsigned char* maxRow, int maxExp, int64_t* out) {
  *out = 0;
  if (d->ndgts == 0 || d->exp <= 0) return true;
  if (d->exp > maxExp) return false;
  if (d->exp == maxExp) {
    int n = d->ndgts < maxExp ? d->ndgts : maxExp;
    for (int i = 0; i < n; i++) {
      if (d->dgts[i] != maxRow[i]) {
        if (d->dgts[i] > maxRow[i]) return false;
        break;
      }
    }
  }
  uint64_t v = 0;
  for (int i = 0; i < d->exp; i++) v = v * 100 + (i < d->ndgts ? d->dgts[i] : 0);
  *out = d->pos == 0 ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

// Decimal digits of a value as ecvt writes them: the first base-100 digit as
// one character when below 10, every other digit as two (pdecdigits).
int writeDigits(const dec_t* d, char* out, int room) {
  int n = 0;
  for (int i = 0; i < d->ndgts && i < DECMAXDGTS && n + 2 <= room; i++) {
    int v = d->dgts[i];
    if (i == 0 && v < 10) {
      out[n++] = static_cast<char>('0' + v);
    } else {
      out[n++] = static_cast<char>('0' + v / 10);
      out[n++] = static_cast<char>('0' + v % 10);
    }
  }
  out[n] = '\0';
  return n;
}

int pointOf(const dec_t* d) { return d->ndgts == 0 ? 0 : 2 * d->exp - (d->dgts[0] <= 9 ? 1 : 0); }

// Pads text with '0' to exactly count characters (cut when longer).
void padTo(char* text, int count) {
  int n = static_cast<int>(std::strlen(text));
  while (n < count) text[n++] = '0';
  text[count] = '\0';
}

int clampCount(int n) { return n < 0 ? 0 : (n > kCvtMax ? kCvtMax : n); }

// The power of ten 10^k as a dec_t.
int powerOfTen(int k, dec_t* r) {
  dec_t ten;
  pdeccvint(10, &ten);
  return pdecpow(&ten, k, r);
}

bool same(const dec_t* a, const dec_t* b) { return pdeccmp(a, b) == 0; }

int mathFail(dec_t* r) {
  setNull(r);
  return kErrMath;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Into a dec_t

int pdeccvlong(int32_t i, dec_t* r) {
  int64_t v = i;
  fromMagnitude(static_cast<uint64_t>(v < 0 ? -v : v), v < 0, r);
  return 0;
}

int pdeccvint(int32_t i, dec_t* r) {
  if (i == INT32_MIN) {
    setNull(r);
    return 0;
  }
  return pdeccvlong(i, r);
}

int pdeccvshort(int16_t i, dec_t* r) {
  if (i == INT16_MIN) {
    setNull(r);
    return 0;
  }
  return pdeccvlong(i, r);
}

int pdeccvbigint(int64_t i, dec_t* r) {
  if (i == INT64_MIN) {
    setNull(r);
    return 0;
  }
  fromMagnitude(i < 0 ? static_cast<uint64_t>(-i) : static_cast<uint64_t>(i), i < 0, r);
  return 0;
}

int pdeccvboolean(unsigned char b, dec_t* r) {
  if (b == 255) {
    setNull(r);
    return 0;
  }
  if (b != 0) return pdeccvlong(1, r);
  pdeczero(r);
  return 0;
}

int pdeccvdbl(double x, dec_t* r) {
  if (std::isnan(x)) {
    setNull(r);
    return 0;
  }
  if (x == 0) {
    pdeczero(r);
    return 0;
  }
  // An infinite double is larger than any DECIMAL.
  if (std::isinf(x)) {
    setNull(r);
    return kErrOverflow;
  }
  int decpt = 0, sign = 0;
  const char* digits = myecvt(x, 17, &decpt, &sign);
  return pdectodigits(digits, decpt, sign, r);
}

int pdeccvflt(float x, dec_t* r) {
  if (std::isnan(x)) {
    setNull(r);
    return 0;
  }
  if (x == 0) {
    pdeczero(r);
    return 0;
  }
  if (std::isinf(x)) {
    setNull(r);
    return kErrOverflow;
  }
  int decpt = 0, sign = 0;
  const char* digits = myecvtf(x, 8, &decpt, &sign);
  return pdectodigits(digits, decpt, sign, r);
}

// ---------------------------------------------------------------------------
// Out of a dec_t

int pdectoint(const dec_t* d, int32_t* out) {
  if (isNull(d)) {
    *out = INT32_MIN;
    return 0;
  }
  int64_t v;
  if (!toInteger(d, kIntMax, 5, &v)) {
    *out = INT32_MIN;
    return kErrInt;
  }
  *out = static_cast<int32_t>(v);
  return 0;
}

int pdectobigint(const dec_t* d, int64_t* out) {
  if (isNull(d)) {
    *out = INT64_MIN;
    return 0;
  }
  int64_t v;
  if (!toInteger(d, kBigintMax, 10, &v)) {
    *out = INT64_MIN;
    return kErrBigint;
  }
  *out = v;
  return 0;
}

int pdectoshort(const dec_t* d, int16_t* out) {
  if (isNull(d)) {
    *out = INT16_MIN;
    return 0;
  }
  int32_t v;
  if (pdectoint(d, &v) != 0) {
    *out = INT16_MIN;
    return kErrShort;
  }
  *out = static_cast<int16_t>(v);
  return v < -32767 || v > 32767 ? kErrShort : 0;
}

int pdectotinyint(const dec_t* d, signed char* out) {
  if (isNull(d)) {
    *out = 0;
    return 0;
  }
  int32_t v;
  if (pdectoint(d, &v) != 0) {
    *out = 0;
    return kErrTinyint;
  }
  *out = static_cast<signed char>(v);
  return v < -128 || v > 127 ? kErrTinyint : 0;
}

int pdectodbl(const dec_t* d, double* out) {
  decimalToDouble(d, out);
  return 0;
}

int pdectoflt(const dec_t* d, float* out) {
  double v;
  decimalToDouble(d, &v);
  *out = static_cast<float>(v);
  return 0;
}

// ---------------------------------------------------------------------------
// Digit strings

char* pdececvt(const dec_t* d, int ndigit, int* decpt, int* sign) {
  if (sign) *sign = d->pos == 0 ? 1 : 0;
  int count = clampCount(ndigit);
  *decpt = pointOf(d);
  dec_t rounded;
  if (isNull(d) || d->ndgts == 0 || pdecround(d, &rounded, count - *decpt) != 0) pdeczero(&rounded);
  // Rounding that adds a leading digit (9.99 to one digit is 10) moves the
  // point; it is taken from the rounded value so the text reads right.
  if (rounded.ndgts != 0) *decpt = pointOf(&rounded);
  writeDigits(&rounded, g_ecvt, kCvtMax);
  padTo(g_ecvt, count);
  return g_ecvt;
}

char* pdecfcvt(const dec_t* d, int ndec, int* decpt, int* sign) {
  if (sign) *sign = d->pos == 0 ? 1 : 0;
  *decpt = pointOf(d);
  dec_t rounded;
  if (isNull(d) || d->ndgts == 0 || pdecround(d, &rounded, ndec) != 0) pdeczero(&rounded);
  // As in pdececvt: the point of the rounded value; a value rounded away to
  // zero has no digits and its point is 0.
  *decpt = pointOf(&rounded);
  writeDigits(&rounded, g_fcvt, kCvtMax);
  int count = ndec + *decpt;
  if (count <= 0) {
    std::strcpy(g_fcvt, "0");
    *decpt = 0;
    return g_fcvt;
  }
  padTo(g_fcvt, clampCount(count));
  if (g_fcvt[0] == '\0') {
    std::strcpy(g_fcvt, "0");
    *decpt = 0;
  }
  return g_fcvt;
}

// ---------------------------------------------------------------------------
// Mathematical functions

// Newton steps r = (r + x / r) / 2 from est until a step repeats its input,
// at most 100. false when an operation fails; *converged tells whether the
// last step repeated.
bool newtonSqrt(const dec_t* x, dec_t* est, bool* converged) {
  *converged = false;
  for (int step = 0; step < 100; step++) {
    dec_t t, next;
    if (pdecdiv(x, est, &t) != 0 || pdecadd(est, &t, &next) != 0 || pdecmul(&next, &pdec_half, &next) != 0 ||
        isNull(&next))
      return false;
    *converged = same(&next, est);
    *est = next;
    if (*converged) break;
  }
  return true;
}

// A first guess of the root's magnitude: 2 or 6 times 10^(exp-1) by the
// parity of the count u of integer decimal digits (u < 0 below 0.1).
bool magnitudeGuess(const dec_t* x, dec_t* est) {
  int u = 2 * x->exp - (x->dgts[0] < 10 ? 1 : 0);
  dec_t scale, k;
  if (powerOfTen(x->exp - 1, &scale) != 0 || isNull(&scale)) return false;
  pdeccvint(u % 2 == 0 ? 6 : 2, &k);
  return pdecmul(&k, &scale, est) == 0;
}

int pdecsqrt(const dec_t* xin, dec_t* r) {
  dec_t x = *xin;
  if (isNull(&x)) {
    setNull(r);
    return 0;
  }
  if (x.ndgts == 0) {
    pdeczero(r);
    return 0;
  }
  if (x.pos == 0) return mathFail(r);
  dec_t est;
  if (x.exp <= 0) {
    dec_t ten;
    pdeccvint(10, &ten);
    if (pdecmul(&x, &ten, &est) != 0) return mathFail(r);
  } else if (!magnitudeGuess(&x, &est)) {
    return mathFail(r);
  }
  bool converged;
  if (!newtonSqrt(&x, &est, &converged)) return mathFail(r);
  // Below about 1e-62 the guess 10x lies so far above the root that 100
  // halving steps do not reach it; start again from the root's magnitude
  // rather than return a value that is not the root.
  if (!converged && x.exp <= 0) {
    if (!magnitudeGuess(&x, &est) || !newtonSqrt(&x, &est, &converged)) return mathFail(r);
  }
  *r = est;
  return 0;
}

int pdecexp(const dec_t* xin, dec_t* r) {
  dec_t x = *xin;
  if (isNull(&x)) {
    setNull(r);
    return 0;
  }
  dec_t n = x, f;
  pdectrunc(&n, 0);
  int32_t whole;
  if (pdecsub(&x, &n, &f) != 0 || pdectoint(&n, &whole) != 0) return mathFail(r);
  // e^n overflowing a DECIMAL is an error, not a NULL passed off as a result.
  dec_t p;
  if (pdecpow(&pdec_e, whole, &p) != 0 || isNull(&p)) return mathFail(r);
  dec_t sum = pdec_one, fact = pdec_one;
  for (int32_t i = 1; i <= 50; i++) {
    dec_t di, term, prev = sum;
    pdeccvint(i, &di);
    if (pdecmul(&fact, &di, &fact) != 0 || pdecpow(&f, i, &term) != 0 || pdecdiv(&term, &fact, &term) != 0 ||
        pdecadd(&sum, &term, &sum) != 0)
      return mathFail(r);
    if (same(&sum, &prev)) break;
  }
  if (pdecmul(&p, &sum, r) != 0 || isNull(r)) return mathFail(r);
  return 0;
}

int pdeclogn(const dec_t* xin, dec_t* r) {
  dec_t x = *xin;
  if (isNull(&x)) {
    setNull(r);
    return 0;
  }
  if (x.ndgts == 0 || x.pos == 0) return mathFail(r);
  // Square roots bring p near 1, where the series converges fast; each one
  // doubles the factor q (which starts at the series' own factor 2).
  dec_t p = x, q = pdec_two;
  while (pdeccmp(&p, &pdec_0_90) <= 0) {
    if (pdecsqrt(&p, &p) != 0 || pdecmul(&q, &pdec_two, &q) != 0) return mathFail(r);
  }
  while (pdeccmp(&p, &pdec_1_10) >= 0) {
    if (pdecsqrt(&p, &p) != 0 || pdecmul(&q, &pdec_two, &q) != 0) return mathFail(r);
  }
  // ln p = 2 (y + y^3/3 + y^5/5 + ...), y = (p - 1) / (p + 1).
  dec_t num, den, y;
  if (pdecsub(&p, &pdec_one, &num) != 0 || pdecadd(&p, &pdec_one, &den) != 0 || pdecdiv(&num, &den, &y) != 0)
    return mathFail(r);
  dec_t sum = y, t = y, y2;
  if (pdecmul(&y, &y, &y2) != 0) return mathFail(r);
  int32_t k = 1;
  for (int step = 0; step < 100; step++) {
    dec_t prev = sum, dk, term;
    k += 2;
    pdeccvint(k, &dk);
    if (pdecmul(&t, &y2, &t) != 0 || pdecdiv(&t, &dk, &term) != 0) return mathFail(r);
    if (pdeciszero(&term)) break;
    if (pdecadd(&sum, &term, &sum) != 0) return mathFail(r);
    if (same(&sum, &prev)) break;
  }
  if (pdecmul(&sum, &q, r) != 0 || isNull(r)) return mathFail(r);
  return 0;
}

int pdecpower(const dec_t* xin, const dec_t* yin, dec_t* r) {
  dec_t x = *xin, y = *yin;
  if (isNull(&x) || isNull(&y)) {
    setNull(r);
    return 0;
  }
  if (pdecisintegral(&y)) {
    int32_t n;
    if (pdectoint(&y, &n) != 0) return mathFail(r);
    // Overflow and 0 to a negative power are errors of the function.
    if (pdecpow(&x, n, r) != 0 || isNull(r)) return mathFail(r);
    return 0;
  }
  if (x.pos == 0) return mathFail(r);
  dec_t lnx, prod;
  if (pdeclogn(&x, &lnx) != 0 || pdecmul(&y, &lnx, &prod) != 0 || isNull(&prod)) return mathFail(r);
  return pdecexp(&prod, r);
}

}  // extern "C"
