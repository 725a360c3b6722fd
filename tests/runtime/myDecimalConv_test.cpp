// Tests of DECIMAL conversions to and from integers, the ecvt/fcvt digit
// strings, and sqrt/exp/ln/power against Python's decimal module.
#include "myDecimalConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "decimal_test_util.h"
#include "support.h"

using qbxtest::dec;
using qbxtest::decText;
using qbxtest::raw;

namespace {

TEST(DecimalConv, IntegersIn) {
  dec_t d;
  pdeccvint(1200, &d);
  EXPECT_EQ(raw(d), "exp:2 pos:1 [12]");  // the low zero digit is not stored
  pdeccvint(-7, &d);
  EXPECT_EQ(raw(d), "exp:1 pos:0 [7]");
  pdeccvint(0, &d);
  // Zero has one fixed form: no digits, a plus sign and the exponent -64.
  EXPECT_EQ(raw(d), "exp:-64 pos:1 []");
  pdeccvint(2147483647, &d);
  EXPECT_EQ(raw(d), "exp:5 pos:1 [21 47 48 36 47]");
  // The smallest value of each integer type stands for NULL, so it turns into a NULL decimal. That
  // is why the lowest usable numbers below are -32767 and -INT64_MAX.
  pdeccvint(INT32_MIN, &d);
  EXPECT_EQ(d.pos, -1);
  pdeccvshort(-32767, &d);
  EXPECT_EQ(decText(d), "-32767");
  pdeccvshort(INT16_MIN, &d);
  EXPECT_EQ(d.pos, -1);
  pdeccvbigint(INT64_MAX, &d);
  EXPECT_EQ(raw(d), "exp:10 pos:1 [9 22 33 72 3 68 54 77 58 7]");
  pdeccvbigint(-INT64_MAX, &d);
  EXPECT_EQ(decText(d), "-9223372036854775807");
  pdeccvbigint(INT64_MIN, &d);
  EXPECT_EQ(d.pos, -1);
  pdeccvboolean(1, &d);
  EXPECT_EQ(decText(d), "1");
  pdeccvboolean(0, &d);
  EXPECT_EQ(decText(d), "0");
  // A byte that is neither 0 nor 1 becomes NULL here, not true.
  pdeccvboolean(255, &d);
  EXPECT_EQ(d.pos, -1);
}

// decpt is the number of decimal digits before the point, and pairs are formed outward from the
// point. With decpt 3, 12345 is 123.45 and its first digit stands alone: 1, 23, 45. With decpt 0,
// a lone 5 is 0.5 and fills its pair as 50.
TEST(DecimalConv, DigitsGroupedFromThePoint) {
  struct Case {
    const char* digits;
    int decpt;
    int sign;
    int rc;
    const char* raw;
  };
  const Case cases[] = {
      {"12345000000000000", 3, 0, 0, "exp:2 pos:1 [1 23 45]"},
      {"50000000000000000", -1, 0, 0, "exp:0 pos:1 [5]"},          // 0.05
      {"5", 0, 1, 0, "exp:0 pos:0 [50]"},                          // -0.5
      {"12345678901234567", 17, 0, 0, "exp:9 pos:1 [1 23 45 67 89 1 23 45 67]"},
      {"10000000000000000", 2, 0, 0, "exp:1 pos:1 [10]"},
      {"1", -127, 0, 0, "exp:-63 pos:1 [1]"},                      // 1e-128
      {"1", -129, 0, 0, "exp:-64 pos:1 [1]"},                      // 1e-130, the least exponent
      {"1", -131, 0, 0, "exp:-64 pos:1 []"},                       // below the range: zero
      {"1", 127, 0, -1200, "NULL"},
      {"00000", 3, 0, 0, "exp:-64 pos:1 []"},
  };
  // The range is uneven in how it fails: "1" with decpt 127 is 1e126, which would need exp 64 and
  // gives -1200, while a number too small becomes zero with return code 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + " " + std::to_string(c.decpt));
    dec_t d;
    EXPECT_EQ(pdectodigits(c.digits, c.decpt, c.sign, &d), c.rc);
    EXPECT_EQ(d.pos == -1 ? "NULL" : raw(d), c.raw);
  }
}

// Fractions are cut toward zero, so 2147483647.9 still fits and -0.7 gives 0. INT32_MIN and
// INT16_MIN mean NULL, so -2147483648 and -32768 are out of range for their types, while -128 is
// an ordinary tinyint.
TEST(DecimalConv, IntegersOut) {
  struct Case {
    const char* value;
    int rcInt;
    int32_t asInt;
    int rcShort;
    int16_t asShort;
    int rcTiny;
    int asTiny;
  };
  // A number too large for short or tinyint but within int leaves its low bits along with the
  // error: 1200 is 0x4B0, and its low byte 0xB0 reads as -80. Beyond int, short gets INT16_MIN and
  // tinyint 0.
  const Case cases[] = {
      {"2147483647.9", 0, 2147483647, -1214, -1, -8097, -1},
      {"-2147483647", 0, -2147483647, -1214, 1, -8097, 1},
      {"-2147483648", -1215, INT32_MIN, -1214, INT16_MIN, -8097, 0},
      {"2147490000", -1215, INT32_MIN, -1214, INT16_MIN, -8097, 0},
      {"1E20", -1215, INT32_MIN, -1214, INT16_MIN, -8097, 0},
      {"-0.7", 0, 0, 0, 0, 0, 0},
      {"32767.99", 0, 32767, 0, 32767, -8097, -1},
      {"32768", 0, 32768, -1214, INT16_MIN, -8097, 0},
      {"-32768", 0, -32768, -1214, INT16_MIN, -8097, 0},
      {"127.5", 0, 127, 0, 127, 0, 127},
      {"-128", 0, -128, 0, -128, 0, -128},
      {"128", 0, 128, 0, 128, -8097, -128},
      {"1200", 0, 1200, 0, 1200, -8097, -80},
      {"0", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    dec_t d = dec(c.value);
    // Outputs start at 1, so a row that expects 0 or a NULL marker fails if the call writes
    // nothing.
    int32_t i = 1;
    int16_t s = 1;
    signed char t = 1;
    EXPECT_EQ(pdectoint(&d, &i), c.rcInt);
    EXPECT_EQ(i, c.asInt);
    EXPECT_EQ(pdectoshort(&d, &s), c.rcShort);
    EXPECT_EQ(s, c.asShort);
    EXPECT_EQ(pdectotinyint(&d, &t), c.rcTiny);
    EXPECT_EQ(t, c.asTiny);
  }
  dec_t null = dec("NULL");
  int32_t i = 0;
  int16_t s = 0;
  signed char t = 9;
  int64_t b = 0;
  EXPECT_EQ(pdectoint(&null, &i), 0);
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_EQ(pdectoshort(&null, &s), 0);
  EXPECT_EQ(s, INT16_MIN);
  EXPECT_EQ(pdectotinyint(&null, &t), 0);
  // Tinyint has no NULL marker, so NULL arrives as a plain 0 with return code 0.
  EXPECT_EQ(t, 0);
  EXPECT_EQ(pdectobigint(&null, &b), 0);
  EXPECT_EQ(b, INT64_MIN);
}

TEST(DecimalConv, Bigint) {
  struct Case {
    const char* value;
    int rc;
    int64_t out;
  };
  // INT64_MIN is the NULL marker, so -9223372036854775808 is refused although the type could hold
  // it.
  const Case cases[] = {
      {"9223372036854775807.99", 0, INT64_MAX},
      {"-9223372036854775807", 0, -INT64_MAX},
      {"9223372036854775808", -1284, INT64_MIN},
      {"-9223372036854775808", -1284, INT64_MIN},
      {"1E19", -1284, INT64_MIN},
      {"123456789012.5", 0, 123456789012},
      {"-0.01", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    dec_t d = dec(c.value);
    int64_t out = 1;
    EXPECT_EQ(pdectobigint(&d, &out), c.rc);
    EXPECT_EQ(out, c.out);
  }
  // Every integer comes back unchanged through a DECIMAL.
  for (int64_t v : {int64_t{1}, int64_t{-99}, int64_t{100}, int64_t{4611686018427387904}, INT64_MAX, -INT64_MAX}) {
    // 100 is stored as the single digit 1 with exp 2, so the way back has to restore the zeros
    // that the first conversion dropped.
    dec_t d;
    pdeccvbigint(v, &d);
    int64_t back = 0;
    EXPECT_EQ(pdectobigint(&d, &back), 0);
    EXPECT_EQ(back, v);
  }
}

// For ecvt, n counts significant digits; for fcvt it counts places after the point. decpt places
// the point relative to the text: "123" with -2 is 0.00123. A negative n rounds before the point,
// so 1234.5 with -2 gives "12" with decpt 4, which is 1200.
TEST(DecimalConv, EcvtFcvt) {
  struct Case {
    bool e;  // pdececvt, else pdecfcvt
    const char* value;
    int n;
    const char* text;
    int decpt;
    int sign;
  };
  const Case cases[] = {
      {false, "3.14159", 2, "314", 1, 0},
      {true, "0.001234", 3, "123", -2, 0},
      {false, "0", 2, "00", 0, 0},
      {false, "0.004", 0, "0", 0, 0},
      {false, "0.004", 2, "00", 0, 0},
      {false, "0.04", 3, "40", -1, 0},
      {true, "-123.456", 5, "12346", 3, 1},
      {true, "5", 4, "5000", 1, 0},
      {false, "1234.5", -2, "12", 4, 0},
      {false, "-0.5", 0, "1", 1, 1},
      // Rounding that adds a digit moves the point: 9.99 is 10 and 99.96 is 100.0.
      {true, "9.99", 1, "1", 2, 0},
      {false, "9.99", 1, "100", 2, 0},
      {false, "99.96", 1, "1000", 3, 0},
      {true, "0.0999", 2, "10", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.e ? "ecvt " : "fcvt ") + c.value + " " + std::to_string(c.n));
    dec_t d = dec(c.value);
    // 77 is not an expected result in the table, so a value left unwritten shows up.
    int decpt = 77, sign = 77;
    const char* text = c.e ? pdececvt(&d, c.n, &decpt, &sign) : pdecfcvt(&d, c.n, &decpt, &sign);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(decpt, c.decpt);
    EXPECT_EQ(sign, c.sign);
  }
  // The sign pointer is optional, and a huge count is cut to the buffer.
  dec_t d = dec("1.5");
  int decpt = 0;
  EXPECT_STREQ(pdececvt(&d, 3, &decpt, nullptr), "150");
  EXPECT_EQ(std::string(pdecfcvt(&d, 100000, &decpt, nullptr)).size(), 128u);
}

TEST(DecimalMath, StatedValues) {
  dec_t r;
  dec_t x = dec("4");
  EXPECT_EQ(pdecsqrt(&x, &r), 0);
  EXPECT_EQ(raw(r), "exp:1 pos:1 [2]");
  x = dec("0");
  EXPECT_EQ(pdecsqrt(&x, &r), 0);
  EXPECT_EQ(decText(r), "0");
  x = dec("-1");
  // An argument outside the function's domain gives -6806 and also sets the result to NULL.
  EXPECT_EQ(pdecsqrt(&x, &r), -6806);
  EXPECT_EQ(r.pos, -1);

  x = dec("0");
  EXPECT_EQ(pdecexp(&x, &r), 0);
  EXPECT_EQ(decText(r), "1");
  x = dec("1");
  EXPECT_EQ(pdecexp(&x, &r), 0);
  EXPECT_EQ(decText(r), "2.7182818284590452353602874713");
  // e to the power 1 must match the stored constant digit for digit.
  EXPECT_EQ(decText(r), decText(pdec_e));
  // e^400 does not fit a DECIMAL: an error, not a NULL passed off as success.
  x = dec("400");
  EXPECT_EQ(pdecexp(&x, &r), -6806);
  EXPECT_EQ(r.pos, -1);
  x = dec("-400");
  EXPECT_EQ(pdecexp(&x, &r), 0);  // underflows to zero
  EXPECT_EQ(decText(r), "0");
  x = dec("3E9");
  // 3E9 is beyond the range of a 32-bit int, so an exponent that large has to be refused and not
  // wrapped.
  EXPECT_EQ(pdecexp(&x, &r), -6806);

  x = dec("1");
  EXPECT_EQ(pdeclogn(&x, &r), 0);
  EXPECT_EQ(decText(r), "0");
  x = dec("0");
  EXPECT_EQ(pdeclogn(&x, &r), -6806);
  EXPECT_EQ(r.pos, -1);
  x = dec("-2");
  EXPECT_EQ(pdeclogn(&x, &r), -6806);

  struct Pow {
    const char* x;
    const char* y;
    int rc;
    const char* result;
  };
  // A negative base works with a whole exponent and fails with a fractional one. 2 ** 100 must be
  // exact in all 31 digits. Base 0 is accepted with 2 but not with 0.5 or -1, and a NULL on either
  // side gives NULL with return code 0.
  const Pow pows[] = {
      {"-8", "3", 0, "-512"},
      {"-8", "0.5", -6806, "NULL"},
      {"2", "100", 0, "1267650600228229401496703205376"},
      {"0", "2", 0, "0"},
      {"0", "0.5", -6806, "NULL"},
      {"0", "-1", -6806, "NULL"},
      {"10", "200", -6806, "NULL"},
      {"2", "1E10", -6806, "NULL"},
      {"1.5", "0", 0, "1"},
      {"NULL", "2", 0, "NULL"},
      {"2", "NULL", 0, "NULL"},
  };
  for (const Pow& p : pows) {
    SCOPED_TRACE(std::string(p.x) + " ** " + p.y);
    dec_t a = dec(p.x), b = dec(p.y);
    EXPECT_EQ(pdecpower(&a, &b, &r), p.rc);
    EXPECT_EQ(decText(r), p.result);
  }
  // NULL in, NULL out, and the result may share the argument's record.
  for (int (*f)(const dec_t*, dec_t*) : {pdecsqrt, pdecexp, pdeclogn}) {
    // n is argument and result at once, so the functions must be done with the input before they
    // overwrite it.
    dec_t n = dec("NULL");
    EXPECT_EQ(f(&n, &n), 0);
    EXPECT_EQ(n.pos, -1);
  }
  x = dec("16");
  EXPECT_EQ(pdecsqrt(&x, &x), 0);
  EXPECT_EQ(decText(x), "4");
}

// |got - want| / |want| <= tol, computed in DECIMAL arithmetic.
bool closeTo(const dec_t& got, const dec_t& want, const char* tol, std::string* why) {
  // want is the divisor, so it must not be zero.
  dec_t diff, rel, limit = dec(tol);
  pdecsub(&got, &want, &diff);
  // Setting pos from 0 to 1 turns a negative number into its absolute value; a NULL, pos -1, is
  // left as it is.
  if (diff.pos == 0) diff.pos = 1;
  pdecdiv(&diff, &want, &rel);
  // The quotient can be negative again, because want itself may be, as with the logarithm of a
  // number below 1.
  if (rel.pos == 0) rel.pos = 1;
  *why = "got " + decText(got) + " want " + decText(want) + " relative error " + decText(rel);
  return pdeccmp(&rel, &limit) <= 0;
}

// Results against Python's decimal module at 60 digits: the square root and
// the logarithm agree to about 29 significant digits; e^x and x^y carry the
// e constant's 28 decimal places into e^n, so their bound grows with |n|.
TEST(DecimalMath, AgainstReference) {
  std::ifstream in(std::string(QBX_TEST_SOURCE_DIR) + "/runtime/fixtures/decimal/math.txt");
  // Without the fixture file the loop would check nothing, so the test stops here.
  ASSERT_TRUE(in.good());
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // A line holds the function name, its argument and the expected result; power has a second
    // argument before the result.
    std::istringstream ls(line);
    std::string fn, a, b, want;
    ls >> fn >> a;
    if (fn == "power") ls >> b;
    ls >> want;
    SCOPED_TRACE(line);
    // The other functions have no second argument, so y gets a 0 that they do not use.
    dec_t x = dec(a), y = dec(b.empty() ? "0" : b), r;
    // e is held to 28 decimal places (relative error below 2.5e-29), and
    // e^n multiplies that error n times.
    auto eBound = [](double n) {
      // The buffer is static because its address outlives the call. The next call overwrites it,
      // so one bound is in use at a time.
      static char buf[32];
      // The added 1 keeps the bound above zero for n = 0. For n = 9 it is 10 * 2.5e-29, written as
      // 2.500E-28.
      std::snprintf(buf, sizeof buf, "%.3E", (std::fabs(n) + 1) * 2.5e-29);
      return buf;
    };
    const char* tol = "1E-29";
    if (fn == "sqrt") {
      ASSERT_EQ(pdecsqrt(&x, &r), 0);
    } else if (fn == "ln") {
      ASSERT_EQ(pdeclogn(&x, &r), 0);
      tol = "5E-29";
    } else if (fn == "exp") {
      ASSERT_EQ(pdecexp(&x, &r), 0);
      tol = eBound(std::stod(a));
    } else {
      ASSERT_EQ(pdecpower(&x, &y, &r), 0);
      // x^y is e^(y * ln x), so that product takes the place of n in the bound. Taking the
      // logarithm requires x to be positive.
      tol = eBound(std::stod(b) * std::log(std::stod(a)));
    }
    std::string why;
    EXPECT_TRUE(closeTo(r, dec(want), tol, &why)) << why;
    checked++;
  }
  // Guards against a fixture that was cut short or holds little but comments, which would
  // otherwise pass.
  EXPECT_GT(checked, 40);
}

}  // namespace

namespace {

// Floating conversions go through the round-trip digits of the number text
// family (myecvt, decimalToDouble); these run once that family is linked in
// place of its stand-ins.
TEST(DecimalConvFloat, DoublesAndFloats) {
  struct Case {
    double x;
    int rc;
    const char* text;
  };
  // Overflow and infinity give -1200, a number too small becomes zero, and NaN becomes NULL
  // without an error. Negative zero loses its sign. The last literal is 2^53 + 1, which a double
  // cannot hold, so it is already ...992 before the conversion.
  const Case cases[] = {
      {0.1, 0, "0.1"},          {123.45, 0, "123.45"},      {-2.5e-7, 0, "-0.00000025"},
      {0.0, 0, "0"},            {-0.0, 0, "0"},             {1e300, -1200, "NULL"},
      {1e-300, 0, "0"},         {INFINITY, -1200, "NULL"},  {NAN, 0, "NULL"},
      {9007199254740993.0, 0, "9007199254740992"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    dec_t d;
    EXPECT_EQ(pdeccvdbl(c.x, &d), c.rc);
    EXPECT_EQ(decText(d), c.text);
  }
  dec_t f;
  EXPECT_EQ(pdeccvflt(0.1f, &f), 0);
  // Widened to double, 0.1f is about 0.10000000149, so the digits must be chosen at float
  // precision to give 0.1.
  EXPECT_EQ(decText(f), "0.1");
  double back = 0;
  dec_t tenth = dec("0.1");
  EXPECT_EQ(pdectodbl(&tenth, &back), 0);
  // Exact equality is intended: the decimal 0.1 must give the very double that the literal does.
  EXPECT_EQ(back, 0.1);
  float fb = 0;
  EXPECT_EQ(pdectoflt(&tenth, &fb), 0);
  EXPECT_EQ(fb, 0.1f);
  dec_t null = dec("NULL");
  EXPECT_EQ(pdectodbl(&null, &back), 0);
  // NULL has no double of its own and comes out as NaN, the reverse of the NaN row above.
  EXPECT_TRUE(std::isnan(back));
}

}  // namespace
