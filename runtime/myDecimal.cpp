// DECIMAL arithmetic (keeps the base-100 dec_t records of DECIMAL and MONEY values).
// Add, subtract, multiply, divide, integer power, compare, round, truncate and fit to DECIMAL(p,s).
//
// Design: every operation builds its result in a local accumulator (dec_acc_t)
// of 20 digit places and hands it to finish(), which rounds it half up on the
// magnitude to 16 base-100 digits from at most 17 computed ones, normalises it
// and applies the exponent range. The operations are deliberately not exact
// decimal arithmetic: an addition is aligned on the larger operand and sees at
// most 17 places, a product keeps 18 places, a quotient 18 steps over an
// 18-place remainder window. Stored values and the results programs print
// depend on these widths, so they are part of the contract, not tuning knobs.
// Nothing allocates; results may share their record with an operand.
#include "myDecimal.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr int kErrOverflow = -1200;   // exponent reached 64
constexpr int kErrDivZero = -1202;    // division by zero
constexpr int kErrNoFit = -1226;      // integer part larger than DECIMAL(p,s) allows
constexpr int kExpMax = 63;
constexpr int kExpMin = -64;
constexpr int kDivWindow = 18;        // remainder places and quotient steps

inline int clipDigits(int n) { return n < 0 ? 0 : (n > DECMAXDGTS ? DECMAXDGTS : n); }

inline void setNull(dec_t* d) { d->pos = DECPOSNULL; }

inline bool isNull(const dec_t* d) { return d->pos < 0 || (d->pos == 0 && d->ndgts == 0); }

// pdeccopy: a value into an accumulator, at most 16 digits; a value without
// digits gets exponent 0, so that it aligns nowhere in an addition.
void accCopy(const dec_t* src, dec_acc_t* acc) {
  int n = clipDigits(src->ndgts);
  memset(acc->dgts, 0, sizeof acc->dgts);
  acc->pos = src->pos;
  if (n == 0) {
    acc->exp = 0;
    acc->ndgts = 0;
    return;
  }
  acc->exp = src->exp;
  acc->ndgts = static_cast<int16_t>(n);
  memcpy(acc->dgts, src->dgts, n);
}

// pdecfinish: accumulator plus leading carry c to a rounded, normalised dec_t.
// With checkRange false the exponent is left as it is (the caller checks).
int finish(dec_acc_t* acc, int c, dec_t* r, bool checkRange = true) {
  int n = acc->ndgts < 0 ? 0 : (acc->ndgts > 17 ? 17 : acc->ndgts);
  if (c >= 1) {
    // The leading carry takes the first place; a 17th digit is pushed out.
    memmove(acc->dgts + 1, acc->dgts, n == 17 ? 16 : n);
    if (n < 17) ++n;
    acc->dgts[0] = static_cast<unsigned char>(c);
    ++acc->exp;
  }
  if (n == 17) {
    // Half up on the magnitude at the 17th digit; the carry runs back and the
    // digits that reach 100 fall away.
    if (acc->dgts[16] >= 50) {
      int i = 15;
      for (;;) {
        if (++acc->dgts[i] < 100) break;
        acc->dgts[i] = 0;
        if (i == 0) {
          acc->dgts[0] = 1;
          ++acc->exp;
          break;
        }
        --i;
      }
      n = i + 1;
    } else {
      n = 16;
    }
  }
  r->exp = acc->exp;
  r->pos = acc->pos;
  r->ndgts = static_cast<int16_t>(n);
  memcpy(r->dgts, acc->dgts, DECMAXDGTS);
  pdecnormalize(r);
  if (!checkRange) return 0;
  if (r->exp > kExpMax) {
    setNull(r);
    return kErrOverflow;
  }
  if (r->exp < kExpMin) pdeczero(r);
  return 0;
}

// Magnitude order, ignoring signs; zero (no digits) is below everything.
int cmpMagnitude(const dec_t* a, const dec_t* b) {
  int na = clipDigits(a->ndgts), nb = clipDigits(b->ndgts);
  if (na == 0 || nb == 0) return (na > 0) - (nb > 0);
  if (a->exp != b->exp) return a->exp > b->exp ? 1 : -1;
  int n = na < nb ? na : nb;
  for (int i = 0; i < n; ++i) {
    if (a->dgts[i] != b->dgts[i]) return a->dgts[i] > b->dgts[i] ? 1 : -1;
  }
  return (na > nb) - (na < nb);
}

// a + b where b carries the sign bpos (flipped for a subtraction).
int addSigned(const dec_t* a, const dec_t* b, int bpos, dec_t* r) {
  const dec_t* big = a;
  const dec_t* small = b;
  int bigPos = a->pos, smallPos = bpos;
  if (cmpMagnitude(a, b) < 0) {
    big = b;
    small = a;
    bigPos = bpos;
    smallPos = a->pos;
  }
  dec_acc_t acc, sm;
  accCopy(big, &acc);
  accCopy(small, &sm);
  acc.pos = static_cast<int16_t>(bigPos);
  int k = acc.exp - sm.exp;
  if (k > DECMAXDGTS) {
    // The smaller operand lies entirely beyond the 17 places: no effect.
    *r = *big;
    r->pos = static_cast<int16_t>(bigPos);
    return 0;
  }
  int m = k + sm.ndgts;
  if (m > 17) m = 17;
  if (acc.ndgts < m) acc.ndgts = static_cast<int16_t>(m);
  int carry = 0;
  const bool same = bigPos == smallPos;
  for (int p = m - 1; p >= 0; --p) {
    int i = p - k;
    int d = i >= 0 ? sm.dgts[i] : 0;  // i <= 16 here; places past ndgts are 0
    int v = same ? acc.dgts[p] + d + carry : acc.dgts[p] - d + carry;
    if (v < 0) {
      v += 100;
      carry = -1;
    } else if (v > 99) {
      v -= 100;
      carry = 1;
    } else {
      carry = 0;
    }
    acc.dgts[p] = static_cast<unsigned char>(v);
  }
  // The larger magnitude comes first, so the final carry is never a borrow.
  return finish(&acc, carry, r);
}

// t * b subtracted from the remainder window R with b's first digit at place j.
// Places past the window are not kept: their running amount is carried on
// rounded up, so the window never holds more than the true remainder.
// Returns false when a borrow is left, R then being partly overwritten.
bool subtractMultiple(unsigned char* R, int j, const dec_acc_t& b, int t) {
  int c = 0;
  for (int i = b.ndgts - 1; i >= 0; --i) {
    int p = j + i;
    int amount = t * b.dgts[i] + c;
    if (p >= kDivWindow) {
      c = amount / 100 + (amount % 100 != 0);
      continue;
    }
    int x = R[p] - amount;
    if (x < 0) {
      c = (99 - x) / 100;
      x += 100 * c;
    } else {
      c = 0;
    }
    R[p] = static_cast<unsigned char>(x);
  }
  if (c == 0) return true;
  if (j == 0 || R[j - 1] < c) return false;
  R[j - 1] = static_cast<unsigned char>(R[j - 1] - c);
  return true;
}

// Rounds the digits of acc (count n) at index k: keepTens keeps the tens of
// digit k, else digit k goes (becomes 0 or 100). The carry runs back; past the
// first digit the value becomes 1 with the exponent raised.
int roundAt(dec_acc_t* acc, int k, bool keepTens, dec_t* r, bool checkRange) {
  int d = acc->dgts[k];
  d = keepTens ? (d + 5) / 10 * 10 : (d + 50) / 100 * 100;
  acc->dgts[k] = static_cast<unsigned char>(d);
  int last = k;
  int carry = 0;
  while (acc->dgts[last] == 100) {
    acc->dgts[last] = 0;
    if (last == 0) {
      carry = 1;
      last = -1;
      break;
    }
    --last;
    ++acc->dgts[last];
  }
  acc->ndgts = static_cast<int16_t>(last + 1);
  return finish(acc, carry, r, checkRange);
}

void valueToAcc(const dec_t* src, dec_acc_t* acc) {
  int n = clipDigits(src->ndgts);
  memset(acc->dgts, 0, sizeof acc->dgts);
  memcpy(acc->dgts, src->dgts, n);
  acc->exp = src->exp;
  acc->pos = src->pos;
  acc->ndgts = static_cast<int16_t>(n);
}

// Integer decimal digits of a nonzero normalised value.
inline int integerDigits(const dec_t* d) { return 2 * d->exp - (d->dgts[0] < 10 ? 1 : 0); }

}  // namespace

extern "C" {

const dec_t pdec_e = {1, 1, 16, {2, 71, 82, 81, 82, 84, 59, 4, 52, 35, 36, 2, 87, 47, 13, 0}};
const dec_t pdec_1_10 = {1, 1, 2, {1, 10}};
const dec_t pdec_0_90 = {0, 1, 1, {90}};
const dec_t pdec_half = {0, 1, 1, {50}};
const dec_t pdec_two = {1, 1, 1, {2}};
const dec_t pdec_one = {1, 1, 1, {1}};
const dec_t pdec_zero = {kExpMin, 1, 0, {0}};

void pdeczero(dec_t* d) {
  d->exp = kExpMin;
  d->pos = 1;
  d->ndgts = 0;
  memset(d->dgts, 0, sizeof d->dgts);
}

int pdecisnull(const dec_t* d) { return isNull(d); }

int pdeciszero(const dec_t* d) { return d->pos == 1 && d->ndgts == 0; }

int pdecisintegral(const dec_t* d) {
  if (isNull(d)) return 0;
  return d->ndgts == 0 || d->ndgts <= d->exp;
}

void pdecnormalize(dec_t* d) {
  if (d->pos < 0) return;  // NULL stays NULL: its other fields mean nothing
  int n = clipDigits(d->ndgts);
  int lead = 0;
  while (lead < n && d->dgts[lead] == 0) ++lead;
  if (lead == n) {
    pdeczero(d);
    return;
  }
  if (lead > 0) {
    memmove(d->dgts, d->dgts + lead, n - lead);
    n -= lead;
    d->exp = static_cast<int16_t>(d->exp - lead);
  }
  memset(d->dgts + n, 0, DECMAXDGTS - n);
  while (d->dgts[n - 1] == 0) --n;  // stops: the first digit is not 0
  d->ndgts = static_cast<int16_t>(n);
}

int pdecadd(const dec_t* a, const dec_t* b, dec_t* r) {
  if (isNull(a) || isNull(b)) {
    setNull(r);
    return 0;
  }
  return addSigned(a, b, b->pos, r);
}

int pdecsub(const dec_t* a, const dec_t* b, dec_t* r) {
  // NULL is judged on b itself: the flipped sign of a zero b must not read as NULL.
  if (isNull(a) || isNull(b)) {
    setNull(r);
    return 0;
  }
  return addSigned(a, b, b->pos ^ 1, r);
}

int pdecmul(const dec_t* a, const dec_t* b, dec_t* r) {
  if (isNull(a) || isNull(b)) {
    setNull(r);
    return 0;
  }
  const int na = clipDigits(a->ndgts), nb = clipDigits(b->ndgts);
  const int L = na + nb < 18 ? na + nb : 18;  // products from place 18 on are dropped
  dec_acc_t acc;
  memset(acc.dgts, 0, sizeof acc.dgts);
  int lead = 0;
  for (int i = na - 1; i >= 0; --i) {
    const int ai = a->dgts[i];
    int carry = 0;
    int j = nb - 1;
    if (i + j >= L) j = L - 1 - i;  // skipped products do not touch the carry
    for (; j >= 0; --j) {
      int v = acc.dgts[i + j] + ai * b->dgts[j] + carry;
      carry = v / 100;
      acc.dgts[i + j] = static_cast<unsigned char>(v - carry * 100);
    }
    if (i > 0)
      acc.dgts[i - 1] = static_cast<unsigned char>(carry);
    else
      lead = carry;
  }
  acc.exp = static_cast<int16_t>(a->exp + b->exp - 1);
  acc.pos = a->pos == b->pos ? 1 : 0;
  acc.ndgts = static_cast<int16_t>(L);
  return finish(&acc, lead, r);
}

int pdecdiv(const dec_t* a, const dec_t* b, dec_t* r) {
  if (isNull(a) || isNull(b)) {
    setNull(r);
    return 0;
  }
  dec_acc_t div;
  accCopy(b, &div);
  if (div.ndgts == 0) {
    pdeczero(r);
    return kErrDivZero;
  }
  dec_acc_t q;
  memset(q.dgts, 0, sizeof q.dgts);
  q.exp = static_cast<int16_t>(a->exp - b->exp + 1);
  q.pos = a->pos == b->pos ? 1 : 0;
  int qn = 0;
  unsigned char R[kDivWindow + 1] = {0};  // one spare place reads as 0
  memcpy(R, a->dgts, clipDigits(a->ndgts));
  const int v = div.dgts[0] * 100 + div.dgts[1];
  for (int j = 0; j < kDivWindow; ++j) {
    int prev = j > 0 ? R[j - 1] : 0;
    int t = (prev * 10000 + R[j] * 100 + R[j + 1] + 1) / v;
    if (t > 99) t = 99;
    while (t != 0) {
      unsigned char saved[kDivWindow + 1];
      memcpy(saved, R, sizeof saved);
      if (subtractMultiple(R, j, div, t)) break;
      memcpy(R, saved, sizeof saved);  // the estimate was too high
      --t;
    }
    if (t == 0 && qn == 0)
      --q.exp;  // leading zero of the quotient: the step still counts
    else
      q.dgts[qn++] = static_cast<unsigned char>(t);
  }
  q.ndgts = static_cast<int16_t>(qn);
  return finish(&q, 0, r);
}

int pdecpow(const dec_t* x, int32_t n, dec_t* r) {
  if (n == INT32_MIN || isNull(x)) {
    setNull(r);
    return 0;
  }
  if (n == 0) {
    *r = pdec_one;
    return 0;
  }
  // A failure inside is reported: an overflow leaves r NULL with -1200, a
  // zero base with a negative power leaves r zero with -1202.
  int status = 0;
  dec_t base;
  if (n < 0) {
    status = pdecdiv(&pdec_one, x, &base);
    if (status == kErrOverflow) {
      setNull(r);
      return status;
    }
    n = -n;
  } else {
    base = *x;
  }
  dec_t p = pdec_one;
  uint32_t e = static_cast<uint32_t>(n);
  for (;;) {
    while (e >= 2 && e % 2 == 0) {
      if (pdecmul(&base, &base, &base)) goto overflow;
      e /= 2;
    }
    if (e < 2) {
      if (pdecmul(&base, &p, &base)) goto overflow;
      break;
    }
    if (pdecmul(&base, &p, &p)) goto overflow;
    if (pdecmul(&base, &base, &base)) goto overflow;
    e = (e - 1) / 2;
  }
  *r = base;
  return status;
overflow:
  setNull(r);
  return kErrOverflow;
}

int pdeccmp(const dec_t* a, const dec_t* b) {
  if (isNull(a) || isNull(b)) return -2;
  if (a->pos != b->pos) return a->pos == 1 ? 1 : -1;
  int m = cmpMagnitude(a, b);
  return a->pos == 1 ? m : -m;
}

int pdecneg(const dec_t* src, dec_t* dst) {
  *dst = *src;
  if (dst->ndgts != 0 && dst->pos >= 0) dst->pos ^= 1;
  return 1;
}

static void printDigits(int exp, int ndgts, int pos, const unsigned char* dgts, int places) {
  printf("exp:%d ndgts:%d pos:%d dgts:", exp, ndgts, pos);
  int n = ndgts < 0 ? 0 : (ndgts > places ? places : ndgts);
  for (int i = 0; i < n; ++i) printf(" %2d", dgts[i]);
  printf("\n");
}

void pdec_debug(const dec_t* d) { printDigits(d->exp, d->ndgts, d->pos, d->dgts, DECMAXDGTS); }

void pdecacc_debug(const dec_acc_t* d) { printDigits(d->exp, d->ndgts, d->pos, d->dgts, DECACCDGTS); }

int pdecround(const dec_t* src, dec_t* dst, int s) {
  if (isNull(src)) {
    setNull(dst);
    return 0;
  }
  const int n = clipDigits(src->ndgts);
  const int k = src->exp + (s >> 1);  // floor(s / 2), also for negative s
  if (k >= n) {
    *dst = *src;
    return 0;
  }
  if (k < 0) {
    pdeczero(dst);
    return 0;
  }
  dec_acc_t acc;
  valueToAcc(src, &acc);
  return roundAt(&acc, k, (s & 1) != 0, dst, true);
}

int pdectrunc(dec_t* d, int s) {
  if (s < 0 || isNull(d)) return 0;
  const int n = clipDigits(d->ndgts);
  const long k = d->exp + (s / 2L + s % 2) - 1;  // last digit kept; (s + 1) / 2 without overflow
  if (k >= n) return 0;
  if (k < 0) {
    pdeczero(d);
    return 0;
  }
  if (s & 1) d->dgts[k] = static_cast<unsigned char>(d->dgts[k] / 10 * 10);
  memset(d->dgts + k + 1, 0, DECMAXDGTS - (k + 1));
  int m = static_cast<int>(k) + 1;
  while (m > 0 && d->dgts[m - 1] == 0) --m;
  if (m == 0) {
    pdeczero(d);
    return 0;
  }
  d->ndgts = static_cast<int16_t>(m);
  return 0;
}

int decPostAssign(dec_t* d, int typeDim) {
  if (typeDim == 0 || isNull(d)) return 0;
  const int p = (typeDim >> 8) & 0xFF;
  const int s = typeDim & 0xFF;
  const int n = clipDigits(d->ndgts);
  if (n == 0) return 0;  // zero fits every type
  dec_acc_t acc;
  if (s == 255) {
    // Floating DECIMAL(p): p significant decimal digits. A first base-100
    // digit below 10 holds one decimal digit, which shifts the cut by half.
    int k;
    bool keepTens;
    if (d->dgts[0] < 10) {
      keepTens = p % 2 == 0;
      k = keepTens ? p / 2 : (p + 1) / 2;
    } else {
      keepTens = p % 2 == 1;
      k = keepTens ? (p - 1) / 2 : p / 2;
    }
    if (k >= n) return 0;
    valueToAcc(d, &acc);
    // A carry past 10^126 cannot be held: report the overflow rather than
    // store a value outside the range of the type.
    return roundAt(&acc, k, keepTens, d, true);
  }
  const int k = d->exp + s / 2;
  if (k < 0) {
    pdeczero(d);
    return 0;
  }
  if (k < n) {
    valueToAcc(d, &acc);
    roundAt(&acc, k, (s & 1) != 0, d, false);
    if (pdeciszero(d)) return 0;
  }
  if (integerDigits(d) > p - s) {
    setNull(d);
    return kErrNoFit;
  }
  if (d->exp > kExpMax) {  // only reachable with a precision beyond 127 digits
    setNull(d);
    return kErrOverflow;
  }
  return 0;
}

}  // extern "C"
