// DECIMAL arithmetic, rounding and fitting: table tests of the base-100 rules.
// Values are written as decimal text and packed into digits by a test helper.
#include "myDecimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "decimal_test_util.h"

namespace {

using qbxtest::dec;
using qbxtest::decText;
using qbxtest::raw;

dec_t nullDec() {
  dec_t d = dec("0");
  d.pos = -1;
  return d;
}

TEST(MyDecimal, RepresentationAndNormalisation) {
  EXPECT_EQ(raw(dec("1")), "exp:1 pos:1 [1]");
  EXPECT_EQ(raw(dec("123.4")), "exp:2 pos:1 [1 23 40]");
  EXPECT_EQ(raw(dec("0.0123")), "exp:0 pos:1 [1 23]");
  EXPECT_EQ(raw(dec("100")), "exp:2 pos:1 [1]");
  EXPECT_EQ(sizeof(dec_t), 22u);

  dec_t d{};
  d.exp = 3, d.pos = 0, d.ndgts = 5;
  const unsigned char digits[] = {0, 0, 1, 23, 0};
  memcpy(d.dgts, digits, 5);
  d.dgts[7] = 42;  // garbage past ndgts is cleared
  pdecnormalize(&d);
  EXPECT_EQ(raw(d), "exp:1 pos:0 [1 23]");
  EXPECT_EQ(d.dgts[7], 0);

  d = dec("5");
  d.dgts[0] = 0;  // all digits zero: the value is zero, positive
  d.pos = 0;
  pdecnormalize(&d);
  EXPECT_EQ(raw(d), "exp:-64 pos:1 []");
  EXPECT_TRUE(pdeciszero(&d));

  d = nullDec();
  pdecnormalize(&d);
  EXPECT_TRUE(pdecisnull(&d));
}

TEST(MyDecimal, NullZeroAndIntegralPredicates) {
  dec_t d = dec("0");
  EXPECT_TRUE(pdeciszero(&d));
  EXPECT_FALSE(pdecisnull(&d));
  d.pos = 0;  // a sign word 0 without digits reads as NULL
  EXPECT_TRUE(pdecisnull(&d));
  d = nullDec();
  EXPECT_TRUE(pdecisnull(&d));
  EXPECT_FALSE(pdecisintegral(&d));
  for (auto [text, integral] : std::vector<std::pair<const char*, int>>{
           {"0", 1}, {"1200", 1}, {"-7", 1}, {"1.5", 0}, {"0.01", 0}, {"123456789012345678901234567890", 1}}) {
    d = dec(text);
    EXPECT_EQ(pdecisintegral(&d), integral) << text;
  }
}

struct BinCase {
  char op;
  const char* a;
  const char* b;
  const char* expected;  // decimal text or "NULL"
  int status;
};

int apply(char op, const dec_t* a, const dec_t* b, dec_t* r) {
  switch (op) {
    case '+': return pdecadd(a, b, r);
    case '-': return pdecsub(a, b, r);
    case '*': return pdecmul(a, b, r);
    default: return pdecdiv(a, b, r);
  }
}

TEST(MyDecimal, FourOperationsTable) {
  const BinCase cases[] = {
      {'+', "1.25", "2.5", "3.75", 0},
      {'+', "-1.25", "2.5", "1.25", 0},
      {'+', "99.99", "0.01", "100", 0},
      {'-', "5", "0", "5", 0},  // the flipped sign of a zero must not read as NULL
      {'-', "0", "5", "-5", 0},
      {'-', "0", "0", "0", 0},
      {'*', "-12", "12", "-144", 0},
      {'*', "0.01", "0.01", "0.0001", 0},
      {'*', "0", "-5", "0", 0},
      {'/', "1", "8", "0.125", 0},
      {'/', "-144", "12", "-12", 0},
      {'/', "0", "7", "0", 0},
      // 32 significant digits are kept; the 33rd and 34th round the 32nd.
      {'+', "1E32", "50", "100000000000000000000000000000100", 0},
      {'+', "1E32", "49", "1E32", 0},
      // Aligned on the larger operand: the cancelled leading digit keeps its
      // place among the 17, so the nines round up.
      {'-', "1E32", "1", "1E32", 0},
      {'+', "1E30", "1", "1000000000000000000000000000001", 0},
      // An operand 17 or more base-100 places below the other has no effect.
      {'+', "1E40", "1", "1E40", 0},
      {'+', "1E40", "99", "1E40", 0},
      {'-', "1.1", "1.1", "0", 0},
      // Range: overflow at exponent 64, silent underflow below -64.
      {'*', "1E63", "1E63", "NULL", -1200},
      {'*', "1E-100", "1E-100", "0", 0},
      {'+', "9.9999999999999999999999999999999E125", "1E94", "NULL", -1200},
      {'/', "1E100", "1E-100", "NULL", -1200},
      {'/', "1E-100", "1E100", "0", 0},
      // Division by zero: status and a zero quotient.
      {'/', "1", "0", "0", -1202},
      {'/', "-3.5", "0", "0", -1202},
  };
  for (const BinCase& c : cases) {
    dec_t a = dec(c.a), b = dec(c.b), r;
    int st = apply(c.op, &a, &b, &r);
    EXPECT_EQ(st, c.status) << c.a << c.op << c.b;
    EXPECT_EQ(decText(r), decText(dec(c.expected))) << c.a << c.op << c.b;
    if (decText(r) == "0") {
      EXPECT_EQ(raw(r), "exp:-64 pos:1 []") << c.a << c.op << c.b;
    }
  }
}

// The whole-number division finds several quotient digits per estimate and
// settles the rounded-up share of the divisor digits past the window apart
// when it lies at or next to a whole number. Divisors built for those cases
// (a 50/25/75/20 digit somewhere, then zeros, then a last 1 or 99, so that
// twice or four times the share is a whole number or just above one; a first
// digit 1, where the last estimates overshoot most) must give the digits of
// the place-by-place long division, record for record.
TEST(MyDecimal, WholeNumberDivisionMatchesPlacesOnSharesNearWholeNumbers) {
  uint32_t seed = 20240611;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  int cases = 0, mismatches = 0;
  for (int at = 1; at < 16; ++at) {
    for (int mid : {50, 25, 75, 20}) {
      for (int last : {0, 1, 99}) {
        for (int lead : {1, 7, 99}) {
          for (int k = 0; k < 24; ++k) {
            dec_t b{};
            b.exp = static_cast<int16_t>(1 + k % 3), b.pos = 1;
            b.dgts[0] = static_cast<unsigned char>(lead);
            b.dgts[at] = static_cast<unsigned char>(mid);
            b.ndgts = static_cast<int16_t>(at + 1);
            if (last != 0 && at < 15) b.dgts[15] = static_cast<unsigned char>(last), b.ndgts = 16;
            dec_t a{};
            a.exp = 2, a.pos = static_cast<int16_t>(k & 1);
            a.ndgts = static_cast<int16_t>(1 + next() % 16);
            for (int i = 0; i < a.ndgts; ++i) a.dgts[i] = static_cast<unsigned char>(k % 4 == 0 ? 99 : next() % 100);
            if (a.dgts[0] == 0) a.dgts[0] = 1;
            if (a.dgts[a.ndgts - 1] == 0) a.dgts[a.ndgts - 1] = 3;
            dec_t wide, places;
            memset(&wide, 0x5A, sizeof wide);
            memset(&places, 0x5A, sizeof places);
            const int ws = pdecdiv(&a, &b, &wide), ps = pdecdivDigits(&a, &b, &places);
            ++cases;
            if (ws != ps || memcmp(&wide, &places, sizeof wide) != 0) {
              if (++mismatches <= 5) ADD_FAILURE() << raw(a) << " / " << raw(b) << ": " << raw(wide) << " vs " << raw(places);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << cases;
}

// Quotients where one unit of the window, the rounded-up share of the divisor
// digits past it at a late step, changes the digits: the share is a whole
// number (kept) or just above one (rounded up).
TEST(MyDecimal, DivisionSharePastTheWindowTable) {
  struct Record {
    int exp, pos;
    std::vector<int> digits;
  };
  auto make = [](const Record& r) {
    dec_t d{};
    d.exp = static_cast<int16_t>(r.exp), d.pos = static_cast<int16_t>(r.pos);
    d.ndgts = static_cast<int16_t>(r.digits.size());
    for (size_t i = 0; i < r.digits.size(); ++i) d.dgts[i] = static_cast<unsigned char>(r.digits[i]);
    return d;
  };
  const std::vector<int> nines8(8, 99);
  const struct {
    Record a, b, want;
  } cases[] = {
      {{-3, 0, {50}}, {3, 1, nines8}, {-6, 0, {50, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 1}}},
      {{-2, 1, {1, 99, 99, 99, 99, 99, 99, 99, 99, 0, 0, 0, 99, 0, 99, 99}},
       {-2, 1, {1, 99, 99, 99, 99, 99, 99, 99, 99, 0, 0, 0, 99, 0, 99}},
       {1, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50}}},
      {{5, 0, {1}},
       {-4, 1, {1, 99, 0, 0, 0, 99, 99, 99, 99, 99, 99, 99, 6}},
       {9, 0, {50, 25, 12, 56, 2, 88, 88, 16, 6, 58, 85, 58, 37, 70, 32, 71}}},
      {{1, 1, {39, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}},
       {1, 1, {39, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 98}},
       {1, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}}},
      {{1, 1, {21, 65, 42, 83, 50, 55, 78, 42, 29, 2, 52, 83, 85, 57, 7, 21}},
       {1, 1, {25, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
       {0, 1, {86, 61, 69, 60, 78, 83, 92, 11, 48, 25, 88, 38, 90, 51, 50, 99}}},
  };
  for (const auto& c : cases) {
    const dec_t a = make(c.a), b = make(c.b), want = make(c.want);
    dec_t r;
    memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(pdecdiv(&a, &b, &r), 0);
    EXPECT_EQ(raw(r), raw(want)) << raw(a) << " / " << raw(b);
    EXPECT_EQ(memcmp(&r, &want, sizeof r), 0) << raw(a) << " / " << raw(b);
  }
}

TEST(MyDecimal, ThirdsRoundAtTheSeventeenthDigit) {
  dec_t one = dec("1"), two = dec("2"), three = dec("3"), r;
  ASSERT_EQ(pdecdiv(&one, &three, &r), 0);
  EXPECT_EQ(raw(r), "exp:0 pos:1 [33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33]");
  ASSERT_EQ(pdecdiv(&two, &three, &r), 0);
  EXPECT_EQ(raw(r), "exp:0 pos:1 [66 66 66 66 66 66 66 66 66 66 66 66 66 66 66 67]");
  // 1/3 * 3 does not come back to 1: 0.99...99 with 32 nines.
  pdecdiv(&one, &three, &r);
  pdecmul(&r, &three, &r);
  EXPECT_EQ(decText(r), "0.99999999999999999999999999999999");
  // The negative quotient rounds on the magnitude.
  dec_t mtwo = dec("-2");
  pdecdiv(&mtwo, &three, &r);
  EXPECT_EQ(decText(r), "-0.66666666666666666666666666666667");
}

TEST(MyDecimal, NullOperandsGiveNullWithoutError) {
  dec_t n = nullDec(), one = dec("1"), r;
  for (char op : {'+', '-', '*', '/'}) {
    r = dec("7");
    EXPECT_EQ(apply(op, &n, &one, &r), 0);
    EXPECT_TRUE(pdecisnull(&r)) << op;
    r = dec("7");
    EXPECT_EQ(apply(op, &one, &n, &r), 0);
    EXPECT_TRUE(pdecisnull(&r)) << op;
  }
  r = dec("7");
  EXPECT_EQ(pdecpow(&n, 3, &r), 0);
  EXPECT_TRUE(pdecisnull(&r));
  r = dec("7");
  EXPECT_EQ(pdecround(&n, &r, 2), 0);
  EXPECT_TRUE(pdecisnull(&r));
  r = n;
  EXPECT_EQ(pdectrunc(&r, 2), 0);
  EXPECT_TRUE(pdecisnull(&r));
  EXPECT_EQ(decPostAssign(&r, 5 * 256 + 2), 0);
  EXPECT_TRUE(pdecisnull(&r));
}

TEST(MyDecimal, ResultMayBeAnOperand) {
  dec_t a = dec("12.5"), b = dec("0.5");
  pdecadd(&a, &b, &a);
  EXPECT_EQ(decText(a), "13");
  pdecmul(&a, &a, &a);
  EXPECT_EQ(decText(a), "169");
  pdecdiv(&a, &a, &a);
  EXPECT_EQ(decText(a), "1");
  pdecsub(&b, &b, &b);
  EXPECT_EQ(raw(b), "exp:-64 pos:1 []");
}

TEST(MyDecimal, IntegerPower) {
  struct {
    const char* x;
    int32_t n;
    const char* expected;
    int status;
  } cases[] = {
      {"2", 10, "1024", 0},
      {"2", -2, "0.25", 0},
      {"-2", 3, "-8", 0},
      {"-2", 4, "16", 0},
      {"0", 0, "1", 0},
      {"1.5", 1, "1.5", 0},
      {"10", 125, "1E125", 0},
      {"1.1", 7, "1.9487171", 0},
      // A failure inside is reported, not returned as success.
      {"0", -1, "0", -1202},
      {"10", 126, "NULL", -1200},
      {"2", 1000, "NULL", -1200},
      {"1E-100", -2, "NULL", -1200},
      {"7", INT32_MIN, "NULL", 0},
  };
  for (const auto& c : cases) {
    dec_t x = dec(c.x), r;
    EXPECT_EQ(pdecpow(&x, c.n, &r), c.status) << c.x << "**" << c.n;
    EXPECT_EQ(decText(r), decText(dec(c.expected))) << c.x << "**" << c.n;
  }
  // The squaring order fixes the last digit: 3**-5 rounds 1/3 first.
  dec_t x = dec("3"), r, third;
  dec_t one = dec("1");
  pdecdiv(&one, &x, &third);
  pdecpow(&x, -5, &r);
  dec_t sq, q, fifth;
  pdecmul(&third, &third, &sq);   // r*r
  pdecmul(&sq, &sq, &q);          // (r*r)^2 with p = r
  pdecmul(&q, &third, &fifth);
  EXPECT_EQ(raw(r), raw(fifth));
}

TEST(MyDecimal, CompareAndNegate) {
  struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"0", "0.00", 0}, {"1", "2", -1}, {"-1", "0", -1}, {"0", "-1", 1}, {"0", "1E-120", -1},
      {"-1.5", "-1.25", -1}, {"1.25", "1.2", 1}, {"100", "99.999", 1}, {"-100", "-99.999", -1},
      {"12.5", "12.5", 0},
  };
  for (const auto& c : cases) {
    dec_t a = dec(c.a), b = dec(c.b);
    EXPECT_EQ(pdeccmp(&a, &b), c.expected) << c.a << " <=> " << c.b;
  }
  dec_t n = nullDec(), one = dec("1");
  EXPECT_EQ(pdeccmp(&n, &one), -2);
  EXPECT_EQ(pdeccmp(&one, &n), -2);
  EXPECT_EQ(pdeccmp(&n, &n), -2);

  dec_t r;
  EXPECT_EQ(pdecneg(&one, &r), 1);
  EXPECT_EQ(decText(r), "-1");
  pdecneg(&r, &r);
  EXPECT_EQ(decText(r), "1");
  dec_t z = dec("0");
  pdecneg(&z, &r);
  EXPECT_EQ(raw(r), "exp:-64 pos:1 []");
  pdecneg(&n, &r);
  EXPECT_EQ(r.pos, -1);
}

TEST(MyDecimal, RoundTable) {
  struct {
    const char* v;
    int s;
    const char* expected;
    int status;
  } cases[] = {
      {"2.5", 0, "3", 0},
      {"-2.5", 0, "-3", 0},
      {"2.49", 0, "2", 0},
      {"0.004", 1, "0", 0},
      {"0.005", 2, "0.01", 0},
      {"0.0096", 1, "0", 0},
      {"0.0096", 3, "0.01", 0},
      {"99.96", 1, "100", 0},
      {"99.94", 1, "99.9", 0},
      {"1234", -2, "1200", 0},
      {"1250", -2, "1300", 0},
      {"96", -1, "100", 0},
      {"950", -3, "1000", 0},
      {"950", -4, "0", 0},
      {"9500", -5, "0", 0},
      {"1.23456", 10, "1.23456", 0},
      {"0", 2, "0", 0},
      // Carried past 10^126: overflow.
      {"9.9E125", -125, "NULL", -1200},
  };
  for (const auto& c : cases) {
    dec_t v = dec(c.v), r;
    EXPECT_EQ(pdecround(&v, &r, c.s), c.status) << c.v << " @" << c.s;
    EXPECT_EQ(decText(r), decText(dec(c.expected))) << c.v << " @" << c.s;
  }
}

TEST(MyDecimal, TruncateTable) {
  struct {
    const char* v;
    int s;
    const char* expected;
  } cases[] = {
      {"-1.99", 0, "-1"},    {"1.99", -1, "1.99"}, {"1.99", 1, "1.9"},   {"0.001", 2, "0"},
      {"123.456", 2, "123.45"}, {"123.456", 5, "123.456"}, {"0.709", 1, "0.7"}, {"1E40", 0, "1E40"},
      {"0.5", 0, "0"},
  };
  for (const auto& c : cases) {
    dec_t v = dec(c.v);
    EXPECT_EQ(pdectrunc(&v, c.s), 0);
    EXPECT_EQ(decText(v), decText(dec(c.expected))) << c.v << " @" << c.s;
    if (decText(v) == "0") {
      EXPECT_EQ(raw(v), "exp:-64 pos:1 []");
    }
  }
}

constexpr int dim(int p, int s) { return p * 256 + s; }

TEST(MyDecimal, DeclaredPrecisionTable) {
  struct {
    const char* v;
    int typeDim;
    const char* expected;
    int status;
  } cases[] = {
      {"123.456", dim(5, 2), "123.46", 0},
      {"-123.455", dim(5, 2), "-123.46", 0},
      {"1234.5", dim(5, 2), "NULL", -1226},
      {"999.995", dim(5, 2), "NULL", -1226},  // rounds to 1000.00 first
      {"99.995", dim(5, 2), "100", 0},
      {"0.004", dim(5, 2), "0", 0},
      {"0.0001", dim(5, 0), "0", 0},
      {"99999", dim(5, 0), "99999", 0},
      {"100000", dim(5, 0), "NULL", -1226},
      {"9", dim(2, 2), "NULL", -1226},
      {"0.99", dim(2, 2), "0.99", 0},
      {"12345678901234567890.123", dim(32, 2), "12345678901234567890.12", 0},
      // Floating DECIMAL(p): p significant digits at any position.
      {"456.7", dim(2, 255), "460", 0},
      {"456.7", dim(3, 255), "457", 0},
      {"45.67", dim(3, 255), "45.7", 0},
      {"123456", dim(3, 255), "123000", 0},
      {"0.0012345", dim(3, 255), "0.00123", 0},
      {"0.0012355", dim(4, 255), "0.001236", 0},
      {"9.999", dim(3, 255), "10", 0},
      {"99.99", dim(3, 255), "100", 0},
      {"1.2345678901234567890123456789012", dim(16, 255), "1.234567890123457", 0},
      {"1E120", dim(2, 255), "1E120", 0},
      // A carry past 10^126 is an overflow, not a value out of range.
      {"9.99E125", dim(2, 255), "NULL", -1200},
      // No declared type: unchanged.
      {"123.456", 0, "123.456", 0},
  };
  for (const auto& c : cases) {
    dec_t v = dec(c.v);
    EXPECT_EQ(decPostAssign(&v, c.typeDim), c.status) << c.v << " /" << c.typeDim;
    EXPECT_EQ(decText(v), decText(dec(c.expected))) << c.v << " /" << c.typeDim;
  }
}

// A sum or difference assigned to a DECIMAL(p,s) gives, digit for digit and
// with the same status, what the addition followed by the assignment's
// fitting gives: random values of up to 20 digits at scales around the
// type's, of both signs, including results too large for the type.
TEST(MyDecimal, AddAssignMatchesAddThenFit) {
  // Sums whose places carry (a place summing to exactly 100 among them), a
  // carry out of the top place, into and past the type's integer digits.
  const char* carries[][2] = {{"0.37", "0.63"},         {"99.99", "0.01"},       {"0.01", "0.01"},
                              {"9999.99", "9999.99"},   {"1234.56", "8765.44"},  {"-50.5", "-49.5"},
                              {"99999999999999.99", "0.01"}, {"9999999999999999.99", "0.01"},
                              {"1000000", "0.5"},        {"0.0001", "0.9999"}};
  for (const auto& c : carries)
    for (int typeDim : {dim(16, 2), dim(18, 0), dim(10, 4), dim(32, 2), dim(4, 2)}) {
      dec_t a = dec(c[0]), b = dec(c[1]), want, got;
      int st = pdecadd(&a, &b, &want);
      if (st == 0) st = decPostAssign(&want, typeDim);
      EXPECT_EQ(decAddAssign(&a, &b, 0, typeDim, &got), st) << c[0] << " + " << c[1] << " /" << typeDim;
      if (st == 0) {
        EXPECT_EQ(raw(got), raw(want)) << c[0] << " + " << c[1] << " /" << typeDim;
      }
    }
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
  };
  const int dims[] = {dim(16, 2), dim(5, 2), dim(18, 0), dim(20, 0), dim(10, 4), dim(16, 3), dim(3, 255), dim(32, 2), 0};
  for (int turn = 0; turn < 20000; turn++) {
    auto value = [&] {
      std::string t = next() % 2 ? "-" : "";
      int whole = (int)(next() % 19), frac = (int)(next() % 6);
      t += whole ? "" : "0";
      for (int i = 0; i < whole; i++) t += char('0' + (i == 0 ? 1 + next() % 9 : next() % 10));
      if (frac) {
        t += ".";
        for (int i = 0; i < frac; i++) t += char('0' + next() % 10);
      }
      return dec(t);
    };
    dec_t a = value(), b = value();
    if (turn % 97 == 0) b = nullDec();
    int typeDim = dims[turn % (sizeof dims / sizeof dims[0])];
    for (int subtract = 0; subtract < 2; subtract++) {
      dec_t want, got;
      int st = subtract ? pdecsub(&a, &b, &want) : pdecadd(&a, &b, &want);
      if (st == 0) st = decPostAssign(&want, typeDim);
      EXPECT_EQ(decAddAssign(&a, &b, subtract, typeDim, &got), st) << decText(a) << " " << decText(b);
      // A NULL's other fields mean nothing.
      if (want.pos < 0) EXPECT_LT(got.pos, 0) << decText(a) << " " << decText(b);
      else EXPECT_EQ(raw(got), raw(want)) << decText(a) << (subtract ? " - " : " + ") << decText(b) << " /" << typeDim;
    }
  }
}

// decFromUnits against the text of the same value read and fitted to the type:
// units around every power of ten up to 2^64 - 1, every place count, both
// signs, types whose integer part is one digit too small, just right or wide.
TEST(MyDecimal, FromUnitsMatchesTextThenFit) {
  std::vector<uint64_t> units = {0,       1,       7,       99,      100,     101,
                                 1234,    10203,   990000,  1000100, 1020304, 5000050,
                                 18446744073709551615ull};
  for (uint64_t p10 = 10; p10 <= 1000000000000000000ull; p10 *= 10)
    for (uint64_t u : {p10 - 1, p10, p10 + 1, p10 * 3 + 70}) units.push_back(u);
  const int dims[] = {dim(16, 2), dim(5, 2), dim(18, 0), dim(20, 0), dim(32, 18), dim(10, 4), dim(32, 16), dim(3, 3), dim(31, 17)};
  for (uint64_t u : units) {
    std::string digits = std::to_string(u);
    for (int places = 0; places <= 9; places++) {
      // digits with 2 * places of them after the point.
      std::string t = std::string(2 * places + 1 > (int)digits.size() ? 2 * places + 1 - digits.size() : 0, '0') + digits;
      if (places) t.insert(t.size() - 2 * places, ".");
      for (int negative = 0; negative < 2; negative++) {
        for (int typeDim : dims) {
          if ((typeDim & 0xFF) < 2 * places) continue;
          dec_t want = dec((negative ? "-" : "") + t);
          int st = decPostAssign(&want, typeDim);
          dec_t got;
          std::memset(&got, 0x5A, sizeof got);
          dec_t before = got;
          EXPECT_EQ(decFromUnits(u, negative, places, typeDim, &got), st) << t << " /" << typeDim;
          if (st != 0)
            EXPECT_EQ(std::memcmp(&got, &before, sizeof got), 0) << "untouched: " << t << " /" << typeDim;
          else
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                << (negative ? "-" : "") << t << " /" << typeDim << ": " << raw(got) << " vs " << raw(want);
        }
      }
    }
  }
}

// decToUnits against the text: a value of the type's scale and range gives
// its units with the sign, and decFromUnits of them gives the same record
// back; more decimals, a value of p - s + 1 integer digits, NULL (both
// forms), floating and odd scales and precisions above 18 give 0.
TEST(MyDecimal, ToUnitsMatchesTheTextAndComesBack) {
  struct Case {
    const char* text;
    int typeDim;
    int ok;
    int64_t units;
  };
  const Case cases[] = {
      {"0", dim(16, 2), 1, 0},
      {"1.25", dim(16, 2), 1, 125},
      {"-1.25", dim(16, 2), 1, -125},
      {"99999999999999.99", dim(16, 2), 1, 9999999999999999},
      {"100000000000000", dim(16, 2), 0, 0},
      {"1.234", dim(16, 2), 0, 0},
      {"999.99", dim(5, 2), 1, 99999},
      {"-999.99", dim(5, 2), 1, -99999},
      {"1000", dim(5, 2), 0, 0},
      {"999999999999999999", dim(18, 0), 1, 999999999999999999},
      {"-999999999999999999", dim(18, 0), 1, -999999999999999999},
      {"0.0001", dim(4, 4), 1, 1},
      {"0.9999", dim(4, 4), 1, 9999},
      {"1", dim(4, 4), 0, 0},
      {"0.000001", dim(18, 18), 1, 1000000000000},
      {"123400", dim(9, 0), 1, 123400},
      {"1.5", dim(10, 3), 0, 0},
      {"1.5", dim(20, 2), 0, 0},
      {"1.5", dim(16, 255), 0, 0},
      {"1.5", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " /" + std::to_string(c.typeDim));
    const dec_t d = dec(c.text);
    int64_t u = 42;
    ASSERT_EQ(decToUnits(&d, c.typeDim, &u), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(u, c.units);
    dec_t back;
    ASSERT_EQ(decFromUnits(u < 0 ? 0 - (uint64_t)u : (uint64_t)u, u < 0, (c.typeDim & 0xFF) / 2, c.typeDim, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0) << raw(back) << " vs " << raw(d);
  }
  dec_t null = dec("1.25");
  null.pos = DECPOSNULL;
  int64_t u = 42;
  EXPECT_EQ(decToUnits(&null, dim(16, 2), &u), 0);
  null.pos = 0;
  null.ndgts = 0;
  EXPECT_EQ(decToUnits(&null, dim(16, 2), &u), 0);
  EXPECT_EQ(u, 42);
}

TEST(MyDecimal, DebugPrints) {
  dec_t d = dec("-123.4");
  testing::internal::CaptureStdout();
  pdec_debug(&d);
  dec_acc_t acc{};
  acc.exp = 1, acc.pos = 1, acc.ndgts = 18;
  acc.dgts[17] = 7;
  pdecacc_debug(&acc);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "exp:2 ndgts:3 pos:0 dgts:  1 23 40\n"
            "exp:1 ndgts:18 pos:1 dgts:  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  7\n");
}

TEST(MyDecimal, Constants) {
  EXPECT_EQ(raw(pdec_e), "exp:1 pos:1 [2 71 82 81 82 84 59 4 52 35 36 2 87 47 13 0]");
  EXPECT_EQ(decText(pdec_1_10), "1.1");
  EXPECT_EQ(decText(pdec_0_90), "0.9");
  EXPECT_EQ(decText(pdec_half), "0.5");
  EXPECT_EQ(decText(pdec_two), "2");
  EXPECT_EQ(raw(pdec_one), "exp:1 pos:1 [1]");
  EXPECT_EQ(raw(pdec_zero), "exp:-64 pos:1 []");
}

}  // namespace

namespace {

// Records that no operation produces (digits above 99, counts out of range,
// leading zero digits) may still arrive from C extensions: every operation
// must end without touching memory outside the records.
TEST(MyDecimal, MalformedRecordsNeverCrash) {
  std::vector<dec_t> odd;
  for (int16_t n : {int16_t(-5), int16_t(3), int16_t(16), int16_t(40)}) {
    for (unsigned char fill : {0, 99, 150, 255}) {
      dec_t d{};
      d.exp = 63, d.pos = 1, d.ndgts = n;
      memset(d.dgts, fill, sizeof d.dgts);
      odd.push_back(d);
      d.dgts[0] = 0, d.exp = -64, d.pos = 0;
      odd.push_back(d);
    }
  }
  odd.push_back(qbxtest::dec("12.5"));
  for (const dec_t& a : odd) {
    for (const dec_t& b : odd) {
      dec_t r;
      pdecadd(&a, &b, &r);
      pdecsub(&a, &b, &r);
      pdecmul(&a, &b, &r);
      pdecdiv(&a, &b, &r);
      pdecdivDigits(&a, &b, &r);
      pdeccmp(&a, &b);
    }
    dec_t r, c = a;
    pdecpow(&a, 5, &r);
    pdecround(&a, &r, 3);
    pdectrunc(&c, 3);
    c = a;
    decPostAssign(&c, 5 * 256 + 2);
    c = a;
    decPostAssign(&c, 5 * 256 + 255);
    c = a;
    pdecnormalize(&c);
    EXPECT_LE(c.ndgts, 16);
  }
}

}  // namespace
