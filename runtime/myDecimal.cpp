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
//
// Division is written twice: place by place, as the long division is defined,
// and on whole numbers in 128-bit integers, six quotient digits per estimate,
// which finds the same digits in a fraction of the time (see divideBlock and
// divideWide for why they agree). The second serves where the compiler has
// 128-bit integers; tests hold both to the same model.
#include "myDecimal.h"

#include <stdio.h>
#include <string.h>

#include <array>
#include <bit>
#include <type_traits>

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

// The n first digits of src into acc, every other place 0.
inline void copyDigits(dec_acc_t* acc, const dec_t* src, int n) {
  memcpy(acc->dgts, src->dgts, DECMAXDGTS);
  memset(acc->dgts + DECMAXDGTS, 0, DECACCDGTS - DECMAXDGTS);
  for (int i = n; i < DECMAXDGTS; ++i) acc->dgts[i] = 0;
}

// pdeccopy: a value into an accumulator, at most 16 digits; a value without
// digits gets exponent 0, so that it aligns nowhere in an addition.
void accCopy(const dec_t* src, dec_acc_t* acc) {
  int n = clipDigits(src->ndgts);
  copyDigits(acc, src, n);
  acc->pos = src->pos;
  acc->exp = n == 0 ? 0 : src->exp;
  acc->ndgts = static_cast<int16_t>(n);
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
  // Places k to m - 1 meet a digit of the smaller operand; the places before
  // k only pass the carry on, and stop changing once it is spent.
  int carry = 0;
  if (bigPos == smallPos) {
    for (int p = m - 1; p >= 0; --p) {
      int v = acc.dgts[p] + (p >= k ? sm.dgts[p - k] : 0) + carry;
      carry = v >= 100;
      acc.dgts[p] = static_cast<unsigned char>(v - (100 & -carry));
      if (p <= k && carry == 0) break;
    }
  } else {
    for (int p = m - 1; p >= 0; --p) {
      int v = acc.dgts[p] - (p >= k ? sm.dgts[p - k] : 0) + carry;
      carry = v >> 31;  // -1 when the place borrows
      acc.dgts[p] = static_cast<unsigned char>(v + (100 & carry));
      if (p <= k && carry == 0) break;
    }
  }
  // The larger magnitude comes first, so the final carry is never a borrow.
  return finish(&acc, carry, r);
}

// t * b subtracted from the remainder window R with b's first digit at place j.
// Places past the window are not kept: their running amount is carried on
// rounded up, so the window never holds more than the true remainder.
// Returns false when a borrow is left, R then being partly overwritten.
// R[-1] must be readable (and 0 before the first place).
bool subtractMultiple(unsigned char* R, int j, const dec_acc_t& b, int t) {
  unsigned c = 0;
  int i = b.ndgts - 1;
  for (; i >= 0 && j + i >= kDivWindow; --i) {
    unsigned amount = t * b.dgts[i] + c;
    unsigned q = amount / 100;
    c = q + (amount != q * 100);
  }
  for (; i >= 0; --i) {
    unsigned amount = t * b.dgts[i] + c;
    unsigned q = amount / 100;
    int x = R[j + i] - static_cast<int>(amount - q * 100);
    int borrow = x >> 31;  // -1 when the place borrows one more
    R[j + i] = static_cast<unsigned char>(x + (100 & borrow));
    c = q - borrow;
  }
  if (c == 0) return true;
  if (R[j - 1] < c) return false;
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
  copyDigits(acc, src, n);
  acc->exp = src->exp;
  acc->pos = src->pos;
  acc->ndgts = static_cast<int16_t>(n);
}

// Integer decimal digits of a nonzero normalised value.
inline int integerDigits(const dec_t* d) { return 2 * d->exp - (d->dgts[0] < 10 ? 1 : 0); }

// Quotient digits by the place-by-place long division: 18 steps over a
// remainder window of 18 places (q->exp lowered for leading zero steps).
void divideByPlaces(const dec_t* a, const dec_acc_t& div, dec_acc_t* q) {
  int qn = 0;
  // The window with a place before it (R[-1]) and one after it, both 0.
  unsigned char window[kDivWindow + 2] = {0};
  unsigned char* R = window + 1;
  for (int i = 0, n = clipDigits(a->ndgts); i < n; ++i) R[i] = a->dgts[i];
  // 0 only for a malformed divisor with leading zero digits: the estimate
  // then starts at 99 and the corrections find the digit.
  const int v = div.dgts[0] * 100 + div.dgts[1] > 0 ? div.dgts[0] * 100 + div.dgts[1] : 1;
  for (int j = 0; j < kDivWindow; ++j) {
    // An 18th digit is computed only to be dropped by the rounding.
    if (qn == 17) break;
    int t = (R[j - 1] * 10000 + R[j] * 100 + R[j + 1] + 1) / v;
    if (t > 99) t = 99;
    while (t != 0) {
      unsigned char saved[sizeof window];
      memcpy(saved, window, sizeof window);
      if (subtractMultiple(R, j, div, t)) break;
      memcpy(window, saved, sizeof window);  // the estimate was too high
      --t;
    }
    if (t == 0 && qn == 0)
      --q->exp;  // leading zero of the quotient: the step still counts
    else
      q->dgts[qn++] = static_cast<unsigned char>(t);
  }
  q->ndgts = static_cast<int16_t>(qn);
}

#ifdef __SIZEOF_INT128__
using u128 = unsigned __int128;

constexpr uint64_t pow100u(int k) {
  uint64_t p = 1;
  for (int i = 0; i < k; ++i) p *= 100;
  return p;
}

// 100^k * 2^e as a double (k >= 0; exact up to 100^11, a few ulps beyond).
constexpr double pow100x2(int k, int e) {
  double p = 1.0;
  for (int i = 0; i < k; ++i) p *= 100.0;
  for (int i = 0; i < e; ++i) p *= 2.0;
  return p;
}

// The divisor as a 16-digit whole number: a shorter divisor is padded with
// zero digits, which changes nothing (every step only sees D / 100^f, and the
// padding digits are 0 in every share past the window). With it the divisor
// digits past the window at step j are always the last f = j - 2.
struct WideDivisor {
  u128 D;
  uint64_t H, L;  // digits 0-7 and 8-15, each as a whole number below 10^16
  double invD;
};

// Eight base-100 digits (first digit in the lowest byte) as a whole number.
inline uint64_t eightDigits(uint64_t x) {
  x = (x & 0x00FF00FF00FF00FFull) * 100 + ((x >> 8) & 0x00FF00FF00FF00FFull);
  x = (x & 0x0000FFFF0000FFFFull) * 10000 + ((x >> 16) & 0x0000FFFF0000FFFFull);
  return (x & 0xFFFFFFFFull) * 100000000 + (x >> 32);
}

// The n first digits of d as two 8-digit halves; false when a digit is above
// 99 or the first one is 0 (a malformed record, left to the places method).
inline bool wideDigits(const dec_t* d, int n, uint64_t* hi, uint64_t* lo) {
  uint64_t w[2];
  memcpy(w, d->dgts, sizeof w);
  // Little-endian bytes: digit i sits in byte i.
  w[0] = n >= 8 ? w[0] : w[0] & ((uint64_t{1} << (8 * n)) - 1);
  w[1] = n >= 16 ? w[1] : (n <= 8 ? 0 : w[1] & ((uint64_t{1} << (8 * (n - 8))) - 1));
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
  constexpr uint64_t kTo100 = 0x1C1C1C1C1C1C1C1Cull;  // 100 + 28 reaches bit 7
  const uint64_t over = ((((w[0] & kLow7) + kTo100) | w[0]) | (((w[1] & kLow7) + kTo100) | w[1])) & kHigh;
  if (over != 0 || d->dgts[0] == 0) return false;
  *hi = eightDigits(w[0]);
  *lo = eightDigits(w[1]);
  return true;
}

// floor(D / 100^f) for the divisor part inside the window at step f + 2.
template <int F, typename Word>
inline Word divisorHead(const WideDivisor& d) {
  constexpr int m = 16 - F;  // digits kept
  if constexpr (m <= 8) {
    return static_cast<Word>(d.H / pow100u(8 - m));
  } else {
    return static_cast<Word>(static_cast<u128>(d.H) * pow100u(m - 8) + d.L / pow100u(16 - m));
  }
}

// (D mod 100^f) / 100^f in 32-bit fixed point, for f from 9 on: within
// 2^-18 below and one unit plus 2^-18 above the true value (a few roundings
// of a double), and 0 only when the digits past the window are all 0.
template <int F>
inline uint64_t divisorTailUnit(const WideDivisor& d) {
  const double tail = static_cast<double>(d.H % pow100u(F - 8)) * 1e16 + static_cast<double>(d.L);
  constexpr double scale = 4294967296.0 / pow100x2(F, 0);
  return static_cast<uint64_t>(tail * scale) + (tail != 0.0);
}

// ceil(q * (D mod 100^f) / 100^f) when it lies at or next to the whole
// number n: exact products decide.
template <int F>
[[gnu::noinline, gnu::cold]] uint64_t exactTailShare(const WideDivisor& d, uint64_t q, uint64_t n) {
  const u128 P = static_cast<u128>(pow100u(F - 8)) * pow100u(8);
  const u128 tail = static_cast<u128>(d.H % pow100u(F - 8)) * pow100u(8) + d.L;
  return tail * q > P * n ? n + 1 : n;
}

// What step J subtracts from the window for quotient digit q:
// ceil(q * D / 100^f), the divisor digits inside the window exactly and the
// f digits past it as a share rounded up.
template <int J, typename Word>
inline Word stepAmount(const WideDivisor& d, uint64_t q) {
  constexpr int f = J - 2;
  if constexpr (f <= 0) {
    return static_cast<Word>(d.D * (q * pow100u(-f)));
  } else {
    uint64_t c;
    if constexpr (f <= 8) {
      constexpr uint64_t P = pow100u(f);  // q * tail < 2^61
      c = (q * (d.L % P) + P - 1) / P;
    } else {
      // share is within 100 units below and 1 above q times the true share
      // (and 0 only when that is), so its whole part is certain unless the
      // interval [share - 100, share + 1] holds a whole number.
      const uint64_t share = q * divisorTailUnit<f>(d);
      const uint64_t lo = share - (share < 100 ? share : 100), hi = share + 1;
      c = share != 0 ? (hi >> 32) + 1 : 0;
      if ((lo >> 32) != (hi >> 32)) [[unlikely]]
        c = exactTailShare<f>(d, q, hi >> 32);
    }
    return divisorHead<f, Word>(d) * static_cast<Word>(q) + static_cast<Word>(c);
  }
}

template <int... I>
struct Seq {};
template <int N, int... I>
struct MakeSeq : MakeSeq<N - 1, N - 1, I...> {};
template <int... I>
struct MakeSeq<0, I...> {
  using type = Seq<I...>;
};

// Quotient digits of steps J to J + K - 1 at once. The steps subtract
// ceil(q_j * D / 100^f_j) from the window (the rounded-up borrow of the
// divisor digits past it), and step j's digit is the largest that keeps the
// window from going below 0. Let Q be the K digits as one number: Q is at
// most Y = floor(W * 100^f_last / D) (the digits of exact long division),
// and the digits of any number Y' whose steps all fit in W (their amounts
// sum to at most W) are, digit by digit, never above the long division's, so
// Q is the largest such Y'. A double estimate of Y, taken just high, is
// checked by one exact sum and lowered until it fits; it nearly always fits
// at once. The window W is a u128 or, from step 10 on (W < 100^9), a
// uint64_t.
template <int J, int K, typename Word, int... I>
inline void divideBlock(const WideDivisor& d, Word& W, unsigned char* out, Seq<I...>) {
  static_assert(K >= 2 && K <= 6 && J + K <= kDivWindow, "block shape");
  // W < 100^(19 - J); converting only its top 62 bits loses a part of Y far
  // below the estimate's margin.
  constexpr int bound = J == 0 ? 120 : static_cast<int>(6.643856189774724 * (19 - J)) + 1;
  constexpr int shift = std::is_same_v<Word, uint64_t> || bound <= 62 ? 0 : bound - 62;
  constexpr int yBits = static_cast<int>(6.643856189774724 * K) + 1;
  constexpr int fracBits = 51 - yBits;  // Y * 2^fracBits stays below 2^51
  constexpr uint64_t margin = 32;       // units of 2^-fracBits: many times the estimate's error
  constexpr uint64_t yMax = pow100u(K) - 1;
  const double est = static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(W >> shift))) *
                     (d.invD * pow100x2(J + K - 3, fracBits + shift));
  uint64_t Y = (static_cast<uint64_t>(static_cast<int64_t>(est)) + margin) >> fracBits;
  if (Y > yMax) Y = yMax;
  for (;;) {
    uint64_t q[K];
    ((q[I] = Y / pow100u(K - 1 - I) % 100), ...);
    const Word T = (stepAmount<J + I, Word>(d, q[I]) + ...);
    if (T <= W) {
      W -= T;
      ((out[I] = static_cast<unsigned char>(q[I])), ...);
      return;
    }
    --Y;  // ends: Y = 0 always fits
  }
}

// 17 quotient digits from step J0 on (J0 = 1 when step 0 gives a leading 0).
template <int J0>
void divideBlocks(const WideDivisor& d, u128 W, unsigned char* out) {
  divideBlock<J0, 6>(d, W, out, MakeSeq<6>::type{});
  divideBlock<J0 + 6, 6>(d, W, out + 6, MakeSeq<6>::type{});
  uint64_t narrow = static_cast<uint64_t>(W);  // below 100^7 after step 12
  divideBlock<J0 + 12, 5>(d, narrow, out + 12, MakeSeq<5>::type{});
}

// The same quotient digits as divideByPlaces, computed on whole numbers. The
// window is W (place 17 the unit); step j subtracts q * D / 100^(j - 2),
// rounded up. Step 0 gives 0 exactly when the dividend's digits are below the
// divisor's, and then step 1 does not, so the 17 digits kept come from steps
// 0-16 or 1-17. False for malformed digits (q untouched).
bool divideWide(const dec_t* a, const dec_t* b, dec_acc_t* q) {
  WideDivisor d;
  uint64_t aHi, aLo;
  const int na = clipDigits(a->ndgts), nb = clipDigits(b->ndgts);
  if (na == 0 || nb == 0 || !wideDigits(a, na, &aHi, &aLo) || !wideDigits(b, nb, &d.H, &d.L)) return false;
  constexpr uint64_t k1e16 = 10000000000000000ull;
  d.D = static_cast<u128>(d.H) * k1e16 + d.L;
  const u128 A = static_cast<u128>(aHi) * k1e16 + aLo;
  d.invD = 1.0 / (static_cast<double>(d.H) * 1e16 + static_cast<double>(d.L));
  const u128 W = A * 10000;
  if (A < d.D) {
    --q->exp;
    divideBlocks<1>(d, W, q->dgts);
  } else {
    divideBlocks<0>(d, W, q->dgts);
  }
  q->ndgts = 17;
  return true;
}
#endif

int divide(const dec_t* a, const dec_t* b, dec_t* r, bool wide) {
  if (isNull(a) || isNull(b)) {
    setNull(r);
    return 0;
  }
  if (clipDigits(b->ndgts) == 0) {
    pdeczero(r);
    return kErrDivZero;
  }
  dec_acc_t q;
  memset(q.dgts, 0, sizeof q.dgts);
  q.exp = static_cast<int16_t>(a->exp - b->exp + 1);
  q.pos = a->pos == b->pos ? 1 : 0;
#ifdef __SIZEOF_INT128__
  if (wide && divideWide(a, b, &q)) return finish(&q, 0, r);
#endif
  (void)wide;
  dec_acc_t div;
  accCopy(b, &div);
  divideByPlaces(a, div, &q);
  return finish(&q, 0, r);
}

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
  // Row by row with carries, the accumulator ends up holding exactly the sum
  // of the products a[i] * b[j] with i + j below L; summing them by place
  // first and carrying once gives the same digits with far fewer divisions.
  uint32_t place[18] = {0};
  for (int i = 0; i < na; ++i) {
    const uint32_t ai = a->dgts[i];
    const int jEnd = nb < L - i ? nb : L - i;
    for (int j = 0; j < jEnd; ++j) place[i + j] += ai * b->dgts[j];
  }
  dec_acc_t acc;
  memset(acc.dgts, 0, sizeof acc.dgts);
  uint32_t carry = 0;
  for (int p = L - 1; p >= 0; --p) {
    uint32_t v = place[p] + carry;
    carry = v / 100;
    acc.dgts[p] = static_cast<unsigned char>(v - carry * 100);
  }
  const int lead = static_cast<int>(carry);
  acc.exp = static_cast<int16_t>(a->exp + b->exp - 1);
  acc.pos = a->pos == b->pos ? 1 : 0;
  acc.ndgts = static_cast<int16_t>(L);
  return finish(&acc, lead, r);
}

int pdecdiv(const dec_t* a, const dec_t* b, dec_t* r) { return divide(a, b, r, true); }

int pdecdivDigits(const dec_t* a, const dec_t* b, dec_t* r) { return divide(a, b, r, false); }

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

// The value of d in units of 100^-f as an integer below 10^18, when it has
// no digit past those units.
constexpr int64_t kPow100[] = {1,           100,           10000,           1000000,          100000000,
                               10000000000, 1000000000000, 100000000000000, 10000000000000000, 1000000000000000000};

static bool unitsOf(const dec_t* d, int f, int64_t* out) {
  const int n = clipDigits(d->ndgts);
  const int places = d->exp + f;  // base-100 places down to the unit
  if (n == 0 || n > places || places > 9) return false;
  // A digit above 99 (never made by the arithmetic) gives up: g + 28 then
  // reaches bit 7.
  const unsigned char* g = d->dgts;
  uint64_t v = 0;
  unsigned bad = 0;
  for (int i = 0; i < n; ++i) {
    bad |= g[i] + 28u;
    v = v * 100 + g[i];
  }
  if (bad & ~0x7Fu) return false;
  *out = static_cast<int64_t>(v) * kPow100[places - n];  // the places past the digits are 0
  return true;
}

// Four base-100 digits of x < 10^8, most significant first.
static inline void fourDigits(uint32_t x, unsigned char* d) {
  const uint32_t hi = x / 10000, lo = x % 10000;
  d[0] = static_cast<unsigned char>(hi / 100);
  d[1] = static_cast<unsigned char>(hi % 100);
  d[2] = static_cast<unsigned char>(lo / 100);
  d[3] = static_cast<unsigned char>(lo % 100);
}

int decFromUnits(uint64_t units, int negative, int places, int typeDim, dec_t* r) {
  const int p = (typeDim >> 8) & 0xFF;
  const int s = typeDim & 0xFF;
  if (units == 0) {
    pdeczero(r);
    return 0;
  }
  if (units < 100000000u) {
    // Four digits at most, as the bytes of one word in their order in
    // memory: the first and last that are not zero from the word's ends.
    static_assert(std::endian::native == std::endian::little, "digit i is byte i of the word");
    const uint32_t x = static_cast<uint32_t>(units);
    const uint32_t hi = x / 10000, lo = x % 10000;
    const uint32_t w = (hi / 100) | (hi % 100) << 8 | (lo / 100) << 16 | (lo % 100) << 24;
    const unsigned first = static_cast<unsigned>(__builtin_ctz(w)) >> 3;
    const unsigned last = 3 - (static_cast<unsigned>(__builtin_clz(w)) >> 3);
    dec_t t;
    t.pos = negative ? 0 : 1;
    t.exp = static_cast<int16_t>(4 - static_cast<int>(first) - places);
    t.ndgts = static_cast<int16_t>(last - first + 1);
    const uint32_t digits = w >> (8 * first);
    memcpy(t.dgts, &digits, 4);
    memset(t.dgts + 4, 0, sizeof t.dgts - 4);
    if (integerDigits(&t) > p - s) return kErrNoFit;
    *r = t;
    return 0;
  }
  // Twelve base-100 digits hold every larger units (below 10^20), then
  // sixteen zero bytes: the digits from the first one that is not zero are
  // copied in one fixed-size move, and the trailing zero digits cut.
  unsigned char D[28];
  memset(D + 12, 0, 16);
  int first;
  const uint64_t high = units / 100000000u;
  fourDigits(static_cast<uint32_t>(units % 100000000u), D + 8);
  if (high < 100000000u) {
    const uint32_t x = static_cast<uint32_t>(high);
    fourDigits(x, D + 4);
    first = 4 + (x < 1000000u) + (x < 10000u) + (x < 100u);
  } else {
    const uint32_t x = static_cast<uint32_t>(high / 100000000u);  // below 10^4
    fourDigits(static_cast<uint32_t>(high % 100000000u), D + 4);
    fourDigits(x, D);
    first = (x < 1000000u) + (x < 10000u) + (x < 100u);
  }
  int last = 11;
  while (D[last] == 0) --last;
  dec_t t;
  t.pos = negative ? 0 : 1;
  t.exp = static_cast<int16_t>(12 - first - places);
  t.ndgts = static_cast<int16_t>(last - first + 1);
  memcpy(t.dgts, D + first, sizeof t.dgts);
  if (integerDigits(&t) > p - s) return kErrNoFit;
  *r = t;
  return 0;
}

int decToUnits(const dec_t* d, int typeDim, int64_t* units) {
  const int p = (typeDim >> 8) & 0xFF;
  const int s = typeDim & 0xFF;
  if (typeDim == 0 || s == 255 || (s & 1) != 0 || s > p || p > 18 || isNull(d)) return 0;
  int64_t v;
  if (clipDigits(d->ndgts) == 0) {
    v = 0;
  } else {
    const int64_t limit = kPow100[p / 2] * (p & 1 ? 10 : 1);  // 10^p units: 10^(p - s) of the value
    if (!unitsOf(d, s / 2, &v) || v >= limit) return 0;
  }
  *units = d->pos == 0 ? -v : v;
  return 1;
}

// The sum of two non-zero values of one sign, each a whole number of the
// units 100^-f, added place by place in base 100: the record decFromUnits
// makes of the sum of their units (normalised, the digits after the last one
// zero), when it fits DECIMAL(p,s) of typeDim. False (nothing written) for
// a zero operand, a digit above 99, a place past the units, a sum of more
// places than the work array holds, or one that does not fit.
static bool addWholeUnits(const dec_t* a, const dec_t* b, int f, int typeDim, dec_t* r) {
  const int na = clipDigits(a->ndgts), nb = clipDigits(b->ndgts);
  if (na == 0 || nb == 0 || a->exp - na < -f || b->exp - nb < -f) return false;
  // R[j] is the place of weight 100^(top - j), R[0] the carry out of the top.
  constexpr int kPlaces = 24;
  const int top = a->exp > b->exp ? a->exp : b->exp;
  const int len = top + f;  // places from 100^(top - 1) down to 100^-f
  if (len >= kPlaces) return false;
  unsigned char R[kPlaces + 16] = {0};
  unsigned bad = 0;
  for (int i = 0, j = 1 + top - a->exp; i < na; ++i) {
    bad |= a->dgts[i] + 28u;
    R[j + i] = a->dgts[i];
  }
  for (int i = 0, j = 1 + top - b->exp; i < nb; ++i) {
    bad |= b->dgts[i] + 28u;
    R[j + i] = static_cast<unsigned char>(R[j + i] + b->dgts[i]);
  }
  if (bad & ~0x7Fu) return false;  // a digit above 99 (see unitsOf)
  for (int j = len; j > 0; --j)
    if (R[j] >= 100) {
      R[j] = static_cast<unsigned char>(R[j] - 100);
      R[j - 1]++;
    }
  int first = 0;
  while (first <= len && R[first] == 0) ++first;
  int last = len;
  while (last > first && R[last] == 0) --last;
  if (first > len || last - first + 1 > static_cast<int>(sizeof r->dgts)) return false;
  dec_t t;
  t.pos = a->pos == 0 ? 0 : 1;
  t.exp = static_cast<int16_t>(top + 1 - first);
  t.ndgts = static_cast<int16_t>(last - first + 1);
  // R holds zeros after `last` (up to `len` by the scan, past it never
  // written): the sixteen bytes from `first` end in the zero digits a record keeps.
  memcpy(t.dgts, R + first, sizeof t.dgts);
  if (integerDigits(&t) > ((typeDim >> 8) & 0xFF) - (typeDim & 0xFF)) return false;
  *r = t;
  return true;
}

int decAddAssign(const dec_t* a, const dec_t* b, int subtract, int typeDim, dec_t* r) {
  const int s = typeDim & 0xFF;
  const int bpos = subtract ? (b->pos ^ 1) : b->pos;
  // Two values of the same sign (after a subtraction's flip), each a whole
  // number of the type's units: their sum on integers has exactly the digits
  // the general path gives, and fits the type unless its integer part is
  // too large (that case and every other one take the general path).
  if (typeDim != 0 && s != 255 && (s & 1) == 0 && a->pos >= 0 && b->pos >= 0 && a->pos == bpos) {
    const int f = s / 2;
    if (addWholeUnits(a, b, f, typeDim, r)) return 0;
    int64_t va, vb;
    // The sum is below 2 * 10^18.
    if (unitsOf(a, f, &va) && unitsOf(b, f, &vb) &&
        decFromUnits(static_cast<uint64_t>(va) + static_cast<uint64_t>(vb), a->pos == 0, f, typeDim, r) == 0)
      return 0;
  }
  dec_t res;
  int st = subtract ? pdecsub(a, b, &res) : pdecadd(a, b, &res);
  if (st == 0) st = decPostAssign(&res, typeDim);
  *r = res;
  return st;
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
