// Number text conversions: scanner, typed parsers, digit strings and default display.
#include "myNumConv.h"

#include <gtest/gtest.h>

#include "support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "myConfig.h"
#include "myField.h"
#include "myUsing.h"
#include "numEnv.h"

using qbxtest::NumEnv;

namespace {

// Checks the conversions between number text and the runtime's numeric types in both directions.
// Text is scanned into a DigitText of plain digits and a decimal exponent, which digits_round can
// shorten; the typed parsers and the display functions are tested against fixed tables, and the
// shortest digits of doubles against Python. NumEnv sets the separators and currency for its
// scope, so it must be alive while a conversion runs. The qbxrun_ switches are globals and are put
// back by hand after use.
std::string digitsOf(const char* text, int* rc = nullptr) {
  DigitText d;
  int r = digits_scan(text, &d, 0);
  if (rc) *rc = r;
  // The scan result is checked first, since the fields of d are only meaningful after success;
  // blank text succeeds and is told apart by isNull.
  if (r != 0) return "ERR";
  if (d.isNull) return "NULL";
  char buf[80];
  // The value reads as 0.digits times ten to the exponent: 1,234.5 gives "12345 e4", that is
  // 0.12345 * 10^4. Zero has no digits and counts as positive, so it prints as " e0" even for
  // "-0".
  std::snprintf(buf, sizeof buf, "%s%s e%d", d.positive ? "" : "-", d.digits, d.exponent);
  return buf;
}

// Grouping commas are skipped whatever the group size, and trailing zeros are dropped, so 1.5E3 is
// "15 e4". Blank text is null, while a lone sign, an unfinished exponent or a blank inside the
// number is an error. "+-7" is accepted, "- 5" is not.
TEST(NumConvScan, DefaultSettingsTable) {
  NumEnv env(nullptr, nullptr);
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"1,234.5", "12345 e4"},   {"1,2,3,4.5", "12345 e4"}, {"  42  ", "42 e2"},
      {"-0.0050", "-5 e-2"},     {"+-7", "-7 e1"},          {"000", " e0"},
      {"-0", " e0"},             {"1.5E3", "15 e4"},        {"1.5e+3", "15 e4"},
      {"25e-1", "25 e1"},        {"   ", "NULL"},            {"", "NULL"},
      {"-", "ERR"},              {"+", "ERR"},              {"12e", "ERR"},
      {"12e+", "ERR"},           {"1.2.3", "ERR"},          {"12a", "ERR"},
      {".", "ERR"},              {"- 5", "ERR"},            {"1 2", "ERR"},
      {".5", "5 e0"},            {"5.", "5 e1"},
  };
  for (const Case& c : cases) EXPECT_EQ(digitsOf(c.text), c.want) << c.text;
}

// Digits beyond 32 are lost, but the exponent still counts all 40, so the magnitude is right. The
// 33rd digit is 3, so cutting and rounding give the same text here.
TEST(NumConvScan, FortyDigitIntegerKeepsExponent) {
  DigitText d;
  ASSERT_EQ(digits_scan("1234567890123456789012345678901234567891", &d, 0), 0);
  EXPECT_EQ(d.exponent, 40);
  EXPECT_EQ(d.ndigits, 32);
  EXPECT_STREQ(d.digits, "12345678901234567890123456789012");
}

TEST(NumConvScan, LocalizedSeparators) {
  NumEnv env(":.:,:", nullptr);
  // The setting swaps the roles: the point groups and the comma separates decimals.
  EXPECT_EQ(digitsOf("1.234,5"), "12345 e4");
  EXPECT_EQ(digitsOf("1,2,3"), "ERR");  // a second decimal separator
}

TEST(NumConvParse, IntegerRanges) {
  NumEnv env(nullptr, nullptr);
  short s;
  // Every failure stores null as well as returning a code: -1214 for range, -1213 for text that is
  // no number. Blank text also stores null but returns 0.
  EXPECT_EQ(strToShort("32768", &s), -1214);
  EXPECT_EQ(s, QBX_NULL_SHORT);
  // Refused although a 16-bit short could hold it; the smallest accepted value is -32767. strToInt
  // likewise refuses -2147483648.
  EXPECT_EQ(strToShort("-32768", &s), -1214);
  // The limit is tested before the fraction is cut off: 32767.4 is above 32767 and fails, while
  // 32766.9 passes and becomes 32766.
  EXPECT_EQ(strToShort("32767.4", &s), -1214);
  EXPECT_EQ(strToShort("32766.9", &s), 0);
  EXPECT_EQ(s, 32766);
  EXPECT_EQ(strToShort("-32767", &s), 0);
  EXPECT_EQ(s, -32767);
  EXPECT_EQ(strToShort("abc", &s), -1213);
  EXPECT_EQ(s, QBX_NULL_SHORT);
  EXPECT_EQ(strToShort("   ", &s), 0);
  EXPECT_EQ(s, QBX_NULL_SHORT);

  int i;
  EXPECT_EQ(strToInt("2147483647", &i), 0);
  EXPECT_EQ(i, 2147483647);
  EXPECT_EQ(strToInt("-2147483648", &i), -1215);
  EXPECT_EQ(i, QBX_NULL_INT);
  // The exponent is applied before the fraction is dropped, so this is -1900 and not -1000.
  EXPECT_EQ(strToInt("-1.9e3", &i), 0);
  EXPECT_EQ(i, -1900);
  EXPECT_EQ(strToInt("0.999", &i), 0);
  EXPECT_EQ(i, 0);

  int64_t b;
  EXPECT_EQ(strToBigint("9223372036854775807", &b), 0);
  EXPECT_EQ(b, INT64_MAX);
  EXPECT_EQ(strToBigint("-9223372036854775807", &b), 0);
  EXPECT_EQ(b, -INT64_MAX);
  EXPECT_EQ(strToBigint("9223372036854775808", &b), -1284);
  EXPECT_EQ(b, QBX_NULL_BIGINT);

  signed char t = 5;
  // Here the fraction goes first, so 127.9 fits as 127, unlike 32767.4 for a short.
  EXPECT_EQ(strToTinyint("127.9", &t), 0);
  EXPECT_EQ(t, 127);
  EXPECT_EQ(strToTinyint("-128", &t), 0);
  EXPECT_EQ(t, -128);
  for (const char* bad : {"128", "1000", "-129"}) {
    // Preset to a value other than 0, to show that a failed call overwrites the target. Errors and
    // blank text both leave 0, and -128 is an ordinary value.
    t = 5;
    EXPECT_EQ(strToTinyint(bad, &t), -8097) << bad;
    EXPECT_EQ(t, 0);
  }
  t = 5;
  EXPECT_EQ(strToTinyint("  ", &t), 0);
  EXPECT_EQ(t, 0);
}

TEST(NumConvParse, FloatsAndDecimals) {
  NumEnv env(nullptr, nullptr);
  double d;
  EXPECT_EQ(strToDouble("1,234.5", &d), 0);
  EXPECT_EQ(d, 1234.5);
  EXPECT_EQ(strToDouble("-1e-3", &d), 0);
  EXPECT_EQ(d, -0.001);
  // Above the largest double, about 1.8e308. Overflow has its own code, yet leaves NaN just as
  // malformed text does.
  EXPECT_EQ(strToDouble("1e400", &d), -1223);
  EXPECT_TRUE(std::isnan(d));
  EXPECT_EQ(strToDouble("x", &d), -1213);
  EXPECT_TRUE(std::isnan(d));
  float f;
  EXPECT_EQ(strToFloat("1e39", &f), -1222);
  EXPECT_TRUE(std::isnan(f));
  EXPECT_EQ(strToFloat("0.1", &f), 0);
  EXPECT_EQ(f, 0.1f);

  dec_t v;
  EXPECT_EQ(strToDecimal("123.45", &v), 0);
  // Digits are stored in base 100 with the point in front: 0.01 23 45 * 100^2 is 123.45. An odd
  // number of integer digits leaves the first pair half filled, hence the leading 1.
  EXPECT_EQ(v.exp, 2);
  EXPECT_EQ(v.pos, 1);
  ASSERT_EQ(v.ndgts, 3);
  EXPECT_EQ(v.dgts[0], 1);
  EXPECT_EQ(v.dgts[1], 23);
  EXPECT_EQ(v.dgts[2], 45);
  EXPECT_EQ(strToDecimal("-0.05", &v), 0);  // even exponent -1 → odd
  EXPECT_EQ(v.pos, 0);
  EXPECT_EQ(v.exp, 0);
  ASSERT_EQ(v.ndgts, 1);
  EXPECT_EQ(v.dgts[0], 5);
  EXPECT_EQ(strToDecimal("1e127", &v), -1213);
  EXPECT_TRUE(pdecisnull(&v));
  // 126 integer digits make 63 base-100 pairs, the largest exponent accepted. 1e126 has 127
  // digits, would need a 64th pair and is refused.
  EXPECT_EQ(strToDecimal("1e125", &v), 0);  // 126 integer digits
  EXPECT_EQ(v.exp, 63);
  EXPECT_EQ(strToDecimal("1e126", &v), -1213);
  EXPECT_EQ(strToDecimal("1e-129", &v), 0);
  EXPECT_EQ(v.exp, -64);
  // Too small to be stored, which is not an error: the result is zero with return code 0, in
  // contrast to overflow.
  EXPECT_EQ(strToDecimal("1e-131", &v), 0);
  EXPECT_TRUE(pdeciszero(&v));

  EXPECT_EQ(strToMoney("$12.50", &v), 0);
  EXPECT_EQ(strToMoney("$ 12.50", &v), 0);
  // With the default currency the symbol is accepted only in front, with or without a blank after
  // it.
  EXPECT_EQ(strToMoney("12.50$", &v), -1213);
  EXPECT_EQ(strToMoney("#12", &v), -1213);

  // A successful result packs precision * 256 + scale: "1200" has four digits and no decimals,
  // "0.05" gives precision 2 and scale 2. Trailing zeros after the point do not count, so "1.50"
  // has scale 1.
  EXPECT_EQ(strToDecimalT("1200", &v), 4 * 256 + 0);
  EXPECT_EQ(strToDecimalT("12.5", &v), 3 * 256 + 1);
  EXPECT_EQ(strToDecimalT("0.05", &v), 2 * 256 + 2);
  EXPECT_EQ(strToDecimalT("0", &v), 256);
  EXPECT_EQ(strToDecimalT("1.50", &v), 2 * 256 + 1);

  double back;
  strToDecimal("-123.456", &v);
  EXPECT_EQ(decimalToDouble(&v, &back), 0);
  EXPECT_EQ(back, -123.456);
  // A null decimal turns into NaN, the null of the floating types.
  v.pos = DECPOSNULL;
  decimalToDouble(&v, &back);
  EXPECT_TRUE(std::isnan(back));
}

TEST(NumConvParse, DecimalTextUsesPlainSettings) {
  NumEnv env(":.:,:", nullptr);
  dec_t v;
  // strToDecimalT reads the point as decimal separator whatever the settings say; strToDecimal and
  // decimalToAsc follow them and use the comma.
  EXPECT_EQ(strToDecimalT("12.5", &v), 3 * 256 + 1);
  EXPECT_EQ(strToDecimal("12,5", &v), 0);
  char buf[32];
  decimalToAsc(buf, sizeof buf, &v, 0x0502, nullptr);
  EXPECT_STREQ(buf, "12,50");
}

// The second value is the number of places kept after the point; a negative one rounds to its
// left, so 123 to -1 becomes 120, "12 e3". A carry can lengthen the number: 99.995 becomes 100, "1
// e3". More places than the number has change nothing.
TEST(NumConvDigits, RoundingHalfAwayFromZero) {
  struct Case {
    const char* text;
    int n;
    const char* want;
  } cases[] = {
      {"0.005", 2, "1 e-1"}, {"99.995", 2, "1 e3"},  {"-2.5", 0, "-3 e1"},  {"0.4", 0, " e0"},
      {"0.5", 0, "1 e1"},    {"0.0004", 2, " e0"},   {"123", -1, "12 e3"},  {"1.25", 5, "125 e1"},
  };
  for (const Case& c : cases) {
    DigitText d;
    ASSERT_EQ(digits_scan(c.text, &d, 0), 0);
    digits_round(&d, c.n);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s%s e%d", d.positive ? "" : "-", d.digits, d.exponent);
    EXPECT_STREQ(buf, c.want) << c.text << " to " << c.n;
  }
}

TEST(NumConvDisplay, Integers) {
  char buf[16];
  AscFormat right6 = {'d', 6, 0, 1};
  EXPECT_EQ(intToAsc(buf, sizeof buf, 42, &right6), 6);
  EXPECT_STREQ(buf, "    42");
  AscFormat w1 = {'d', 1, 0, 0};
  EXPECT_EQ(intToAsc(buf, sizeof buf, 42, &w1), -1207);
  // On overflow the whole buffer is filled, 15 stars and the NUL in 16 bytes, and not just the
  // requested width of 1. The text therefore depends on the buffer size.
  EXPECT_STREQ(buf, "***************");
  EXPECT_EQ(intToAsc(buf, sizeof buf, QBX_NULL_INT, nullptr), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(shortToAsc(buf, sizeof buf, -32767, nullptr), 6);
  EXPECT_STREQ(buf, "-32767");
  // The value arrives as low word, then high word; together they make 2^63 - 1, whose 19 digits do
  // not fit into 8 bytes.
  EXPECT_EQ(bigintToAsc(buf, 8, 0xFFFFFFFFu, 0x7FFFFFFF, nullptr), -1207);
  EXPECT_STREQ(buf, "*******");
  char big[24];
  EXPECT_EQ(bigintToAsc(big, sizeof big, 0xFFFFFFFFu, 0x7FFFFFFF, nullptr), 19);
  EXPECT_STREQ(big, "9223372036854775807");
  EXPECT_EQ(booleanToAsc(buf, sizeof buf, 1, nullptr), 1);
  EXPECT_EQ(booleanToAsc(buf, sizeof buf, QBX_NULL_BOOLEAN, nullptr), 0);
  EXPECT_EQ(tinyintToAsc(buf, sizeof buf, -128, nullptr), 4);
  EXPECT_STREQ(myitoa(-2147483647), "-2147483647");
}

std::string dec(const char* text, int qualifier, const AscFormat* f = nullptr) {
  dec_t v;
  if (!text) {
    std::memset(&v, 0, sizeof v);
    // A null decimal is marked by pos alone; the other fields are zeroed so that nothing
    // uninitialised is passed on.
    v.pos = DECPOSNULL;
  } else {
    EXPECT_EQ(strToDecimal(text, &v), 0) << text;
  }
  char buf[100];
  int rc = decimalToAsc(buf, sizeof buf, &v, qualifier, f);
  return rc < 0 ? "ERR" + std::to_string(rc) : std::string(buf);
}

// The qualifier holds the precision in its high byte and the scale in its low byte; 0xFF there
// means floating scale. Rounding may exceed the precision without an error: 99.999 at 0x0402 shows
// 100.00. A value rounded to zero loses its sign, as -0.001 does. With floating scale, small
// values go to exponent form: 0.00001 stays plain, 0.00000001 does not.
TEST(NumConvDisplay, DecimalTable) {
  NumEnv env(nullptr, nullptr);
  AscFormat rj = {'d', 0, 0, 1};
  struct Case {
    const char* text;
    int q;
    const char* want;
  } cases[] = {
      {"3.5", 0x0502, "3.50"},
      {"-0.5", 0x0202, "-0.50"},
      {"12", 0, "12.00"},
      {"1234567890123456", 0, "1234567890123456.0"},
      {"12345678901234567", 0, "12345678901234567"},
      {"123456789012345678", 0, "123456789012345678"},
      {"1234567890123456789", 0, "1.2345678901235e18"},
      {"99.999", 0x0402, "100.00"},
      {"0.00001", 0x10FF, "0.00001"},
      {"0.00000001", 0x10FF, "1e-08"},
      {"-0.000000012345", 0x10FF, "-1.2345e-08"},
      {"0.0001", 0x10FF, "0.0001"},
      {"123.456", 0x10FF, "123.456"},
      {"100", 0x10FF, "100.0"},
      {"0", 0x10FF, "0.0"},
      {"0", 0x0502, "0.00"},
      {"-7", 0x0300, "-7"},
      {"1e30", 0x10FF, "1e30"},
      {"-0.001", 0x0502, "0.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(dec(c.text, c.q), c.want) << c.text << " q " << std::hex << c.q;
  // Width 0 with right justification takes the default width, here precision 5 plus 2, so a null
  // fills the same seven columns with blanks.
  EXPECT_EQ(dec("3.5", 0x0502, &rj), "   3.50");
  EXPECT_EQ(dec(nullptr, 0x0502, &rj), "       ");
  EXPECT_EQ(dec(nullptr, 0x0502), "");
}

TEST(NumConvDisplay, FloatingScaleDecimalOneThird) {
  NumEnv env(nullptr, nullptr);
  dec_t one, three, third;
  strToDecimal("1", &one);
  strToDecimal("3", &three);
  ASSERT_EQ(pdecdiv(&one, &three, &third), 0);
  char buf[64];
  decimalToAsc(buf, sizeof buf, &third, 0x10FF, nullptr);
  EXPECT_STREQ(buf, "0.333333333333333333333");  // width 16 + 2 + 5
  qbxrun_decToCharScale2 = 1;
  decimalToAsc(buf, sizeof buf, &third, 0x10FF, nullptr);
  // Reset before the check, so that a failure here cannot leave the switch on for later
  // conversions.
  qbxrun_decToCharScale2 = 0;
  EXPECT_STREQ(buf, "0.33");
  AscFormat f = {'f', 0, 0, 0};
  decimalToAsc(buf, sizeof buf, &third, 0x10FF, &f);
  // The 'f' format gives two decimals by itself, with the switch off.
  EXPECT_STREQ(buf, "0.33");
}

std::string dbl(double v, const AscFormat* f = nullptr) {
  char buf[64];
  int rc = doubleToAsc(buf, sizeof buf, v, f);
  return rc < 0 ? "ERR" : std::string(buf);
}

TEST(NumConvDisplay, DoubleAndFloatTable) {
  NumEnv env(nullptr, nullptr);
  EXPECT_EQ(dbl(0.1), "0.1");
  EXPECT_EQ(dbl(5.0), "5.0");
  EXPECT_EQ(dbl(1e300), "1e300");
  // Plain notation reaches eight decimals here; 1.5e-8 would need nine and turns to exponent form.
  EXPECT_EQ(dbl(1.5e-7), "0.00000015");
  EXPECT_EQ(dbl(1.5e-8), "1.5e-08");
  EXPECT_EQ(dbl(-2.5), "-2.5");
  EXPECT_EQ(dbl(0.0), "0.0");
  EXPECT_EQ(dbl(1.0 / 3), "0.3333333333333333");
  // Digits are the fewest that read back as the same double: this sum needs 17, while 0.1 needs
  // one.
  EXPECT_EQ(dbl(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(dbl(123456789012.0), "123456789012.0");
  EXPECT_EQ(dbl(1e22), "1e22");
  EXPECT_EQ(dbl(-1e-300), "-1e-300");
  double nan;
  doubleSetNan(&nan);
  // NaN stands for null and is shown as empty text, not as a word.
  EXPECT_EQ(dbl(nan), "");
  AscFormat f = {'f', 0, 0, 0};
  EXPECT_EQ(dbl(2.345, &f), "2.35");
  qbxrun_floatToCharScale2 = 1;
  EXPECT_EQ(dbl(2.0), "2.00");
  qbxrun_floatToCharScale2 = 0;

  char buf[32];
  floatToAsc(buf, sizeof buf, 0.1f, nullptr);
  // The search for the shortest digits is done in float precision. Widened to double first, 0.1f
  // would show the digits of 0.10000000149.
  EXPECT_STREQ(buf, "0.1");
  floatToAsc(buf, sizeof buf, 1.0f / 3, nullptr);
  EXPECT_STREQ(buf, "0.33333334");
  floatToAsc(buf, sizeof buf, 3e30f, nullptr);
  EXPECT_STREQ(buf, "3e30");
}

TEST(NumConvDisplay, Money) {
  dec_t v;
  char buf[40];
  {
    NumEnv env(nullptr, nullptr);
    strToDecimal("12.5", &v);
    moneyToAsc(buf, sizeof buf, &v, 0x1002, nullptr);
    EXPECT_STREQ(buf, "$12.50");
    moneyToAsc(buf, sizeof buf, &v, 0x10FF, nullptr);  // floating scale shows 2
    EXPECT_STREQ(buf, "$12.50");
    AscFormat rj = {'d', 0, 0, 1};
    // One column more than a decimal of the same qualifier: precision 6 plus 3 makes 9.
    EXPECT_EQ(moneyToAsc(buf, sizeof buf, &v, 0x0602, &rj), 9);
    EXPECT_STREQ(buf, "   $12.50");
  }
  {
    // Text before the separator is the leading symbol, text after it the trailing one, as in
    // ",EUR" below. The separator applies to parsing as well, so the input is written "12,5".
    NumEnv env(nullptr, "DM,");
    strToDecimal("12,5", &v);
    moneyToAsc(buf, sizeof buf, &v, 0x1002, nullptr);
    EXPECT_STREQ(buf, "DM12,50");
  }
  {
    NumEnv env(nullptr, ",EUR");
    strToMoney("12,5 EUR", &v);
    moneyToAsc(buf, sizeof buf, &v, 0x1002, nullptr);
    EXPECT_STREQ(buf, "12,50EUR");
  }
}

TEST(NumConvEcvt, PaddingAndPositions) {
  int decpt, sign;
  // Padding is done with zeros after the shortest digits, not with further digits of the binary
  // value: plain 17-digit formatting of 0.1 would end in 1. One third likewise ends in 0 after
  // sixteen 3s.
  EXPECT_STREQ(myecvt(0.1, 17, &decpt, &sign), "10000000000000000");
  EXPECT_EQ(decpt, 0);
  EXPECT_EQ(sign, 0);
  EXPECT_STREQ(myecvt(-1234.5, 6, &decpt, &sign), "123450");
  EXPECT_EQ(decpt, 4);
  EXPECT_EQ(sign, 1);
  EXPECT_STREQ(myecvt(1.0 / 3, 17, &decpt, &sign), "33333333333333330");
  EXPECT_STREQ(myecvt(2.0 / 3, 3, &decpt, &sign), "667");
  EXPECT_STREQ(myecvtf(0.1f, 8, &decpt, &sign), "10000000");
  // 2^24 + 1 has no float representation, so the literal itself is already 16777216.
  EXPECT_STREQ(myecvtf(16777217.0f, 8, &decpt, &sign), "16777216");
  EXPECT_EQ(decpt, 8);
}

// The shortest round-trip digits agree with Python's repr on random doubles;
// where no 16-digit text that is the correctly rounded one round-trips, the
// search ends at 17 digits, which must then be Python's %.17g digits.
TEST(NumConvEcvt, AgreesWithPythonRepr) {
  // A fixed seed gives the same doubles on each run, so a mismatch can be reproduced.
  std::mt19937_64 rng(20240611);
  const int kCount = 100000;
  std::string dir = qbxtest::tempDir();
  std::string in = dir + "/qbx_ecvt_in.txt";
  std::vector<double> values;
  values.reserve(kCount);
  FILE* fp = std::fopen(in.c_str(), "w");
  ASSERT_TRUE(fp);
  while ((int)values.size() < kCount) {
    uint64_t bits = rng();
    double v;
    // Half random bit patterns (every exponent), half plain decimals-ish values.
    if (values.size() % 2) {
      std::memcpy(&v, &bits, sizeof v);
    } else {
      // The shift leaves 44 bits, which a double holds exactly, and the division adds up to 11
      // decimals.
      v = (double)(int64_t)(bits >> 20) / std::pow(10.0, (double)(bits % 12));
    }
    // Infinities and NaNs have no digits to compare. Skipping one leaves the size unchanged, so
    // another bit pattern is drawn for the same place.
    if (!std::isfinite(v)) continue;
    values.push_back(v);
    // Hexadecimal floating text carries the exact value to Python, with no decimal rounding on the
    // way.
    std::fprintf(fp, "%a\n", v);
  }
  // Closing flushes the file, which must be complete before the script started below reads it.
  std::fclose(fp);
  std::string cmd = std::string("python3 ") + QBX_TEST_SOURCE_DIR + "/ref/float_digits.py " + in;
  FILE* py = popen(cmd.c_str(), "r");
  ASSERT_TRUE(py);
  char line[128];
  int checked = 0, mismatches = 0, fallbacks = 0;
  for (double v : values) {
    // The script's lines are matched to the values by position alone, so missing output ends the
    // test at once.
    ASSERT_TRUE(std::fgets(line, sizeof line, py));
    char repr[64], g17[64];
    int reprExp, g17Exp;
    ASSERT_EQ(std::sscanf(line, "%63s %d %63s %d", repr, &reprExp, g17, &g17Exp), 4);
    DigitText d;
    digits_fromDouble(v, &d);
    // Zero has no digits in DigitText; it is mapped to the "0" with exponent 0 expected from the
    // reference.
    std::string ours = d.ndigits ? d.digits : "0";
    int ourExp = d.ndigits ? d.exponent : 0;
    if (ours == repr && ourExp == reprExp) {
      checked++;
    } else if (ours == g17 && ourExp == g17Exp && std::strlen(repr) == 16) {
      // Counted apart, and only if repr has exactly 16 digits; 17-digit output where repr is
      // shorter than that is a mismatch.
      fallbacks++;
    } else if (mismatches++ < 5) {
      // Only the first five mismatches are printed, but the increment in the condition counts them
      // all.
      ADD_FAILURE() << std::hexfloat << v << ": ours " << ours << " e" << ourExp << ", repr " << repr << " e"
                    << reprExp;
    }
  }
  pclose(py);
  EXPECT_EQ(mismatches, 0);
  // Together with the line above, this shows that each value landed in one of the two accepted
  // groups.
  EXPECT_EQ(checked + fallbacks, kCount);
  std::printf("float digits: %d equal to repr, %d at 17 digits where repr has 16\n", checked, fallbacks);
}

}  // namespace
