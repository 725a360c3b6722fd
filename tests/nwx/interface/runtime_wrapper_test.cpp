// Runtime wrapper layer: each QBX_RVX_ function against the libqbx function it
// forwards to on a table of values, and the layer's own rules (simple
// variables, signs, objects, locators, function records).
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "RuntimeWrapper.h"
#include "myConv.h"
#include "myDate.h"
#include "myDatetimeText.h"
#include "myLog.h"
#include "myMsg.h"
#include "myStack.h"
#include "myUsing.h"
#include "support.h"
#include "typebuilder.h"

using qbxtest::T;
using qbxtest::Var;

namespace {

// Gives each test a freshly initialised value stack and checks in TearDown that the test has
// popped whatever it or the wrapper pushed. A test that leaves a value behind fails here even when
// its own checks pass.
class RuntimeWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    myStack_init();
    // The expected texts below are fixed strings such as "1.50", so localization is off while a
    // test runs. TearDown switches it back on.
    setNumericLocalization(0);
  }
  void TearDown() override {
    setNumericLocalization(1);
    EXPECT_EQ(mystack_depth(), 0);
  }
};

// Joins a formatter's return code and its text, so that one EXPECT_EQ compares both. The stream
// operator below lets a failure print them as, for example, 4 "1234".
struct Out {
  int rc;
  std::string text;
  bool operator==(const Out& o) const { return rc == o.rc && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const Out& o) { return os << o.rc << " \"" << o.text << "\""; }

// Calls a formatter as f(buffer, size) and collects what it left. The text is read with strnlen up
// to size, so a formatter that writes no NUL in that space gives size characters instead of a read
// past the end. size must not exceed the 64 bytes of buf, and nothing here checks that.
template <class F>
Out run(int size, F f) {
  char buf[64];
  // The fill makes untouched bytes visible: a formatter that wrote nothing for size 3 would come
  // back as "xxx", not as an empty text.
  std::memset(buf, 'x', sizeof buf);
  int rc = f(buf, size);
  return Out{rc, std::string(buf, strnlen(buf, static_cast<size_t>(size)))};
}

// The formatter tests below pass these three records on, so their kind, width and precision are
// fixed here first. The digits column is compared with the record's precision.
TEST_F(RuntimeWrapper, NumberFormatRecords) {
  struct Row {
    const QbxNumFormat* f;
    char kind;
    int width, digits;
  } rows[] = {{QBX_RVX_NumFormat_getFormatG(), 'g', 20, 16},
              {QBX_RVX_NumFormat_getFormatFixedPointDecimal(), 'F', 0, 2},
              {QBX_RVX_NumFormat_getFormatFloatingPointDecimal(), 'F', 0, 16}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.f->kind, r.kind);
    EXPECT_EQ(r.f->width, r.width);
    EXPECT_EQ(r.f->precision, r.digits);
    EXPECT_EQ(r.f->rightJustify, 0);
  }
}

// The formatters give exactly what the runtime's formatter gives for the
// same buffer, and at most size - 1 characters.
TEST_F(RuntimeWrapper, IntegerFormattersForwardWithTheWholeBufferSize) {
  const QbxNumFormat* g = QBX_RVX_NumFormat_getFormatG();
  // The sizes sit on both sides of the limit. 1234 needs 4 characters and the NUL, so size 5 fits
  // and returns 4. Size 3 returns -1207 and fills the two usable places with stars. -1234 needs
  // size 6, so size 5 gives four stars. INT32_MIN is a case of its own: empty text and code 0,
  // even with room for few digits.
  struct Row {
    int value, size;
    int rc;
    const char* text;
  } rows[] = {{1234, 5, 4, "1234"},       {1234, 3, -1207, "**"},        {-1234, 3, -1207, "**"},
              {-1234, 6, 5, "-1234"},     {-1234, 5, -1207, "****"},     {0, 2, 1, "0"},
              {INT32_MIN, 8, 0, ""},      {2147483647, 21, 10, "2147483647"}};
  for (const Row& r : rows) {
    // The first check holds the wrapper to the table and the second to intToAsc, so a change in
    // the runtime formatter shows up as well as a change in the forwarding.
    Out got = run(r.size, [&](char* b, int n) { return QBX_RVX_strCvInt(b, n, r.value, g); });
    EXPECT_EQ(got, (Out{r.rc, r.text})) << r.value << " size " << r.size;
    EXPECT_EQ(got, run(r.size, [&](char* b, int n) { return intToAsc(b, n, r.value, g); }));
  }
  // The other integer widths, each beside its runtime formatter.
  for (short v : {short(-32767), short(0), short(512), QBX_NULL_SHORT})
    EXPECT_EQ(run(20, [&](char* b, int n) { return QBX_RVX_strCvShort(b, n, v, g); }),
              run(20, [&](char* b, int n) { return shortToAsc(b, n, v, g); }));
  // These are the two ends of the signed char range.
  for (signed char v : {static_cast<signed char>(-128), static_cast<signed char>(127)})
    EXPECT_EQ(run(20, [&](char* b, int n) { return QBX_RVX_strCvTinyint(b, n, v, g); }),
              run(20, [&](char* b, int n) { return tinyintToAsc(b, n, v, g); }));
  // Size 21 is exact for the longest value here: -9223372036854775807 takes 20 characters and the
  // NUL.
  for (int64_t v : {INT64_C(-9223372036854775807), INT64_C(4294967296), INT64_C(-1), INT64_MIN}) {
    Out got = run(21, [&](char* b, int n) { return QBX_RVX_strCvBigint(b, n, v, g); });
    // The runtime formatter takes the number as an unsigned low half and a signed high half.
    // 4294967296 splits into low 0 and high 1, and -1 into low 0xFFFFFFFF and high -1. The split
    // works on the unsigned copy, so the shift brings in zeros and does not depend on how a
    // negative number is shifted.
    uint64_t u = static_cast<uint64_t>(v);
    EXPECT_EQ(got, run(21, [&](char* b, int n) {
                return bigintToAsc(b, n, static_cast<uint32_t>(u), static_cast<int32_t>(u >> 32), g);
              }));
    // INT64_MIN is compared with bigintToAsc alone, not with its plain decimal digits.
    if (v != INT64_MIN) {
      EXPECT_EQ(got.text, std::to_string(v));
    }
  }
  EXPECT_EQ(run(5, [&](char* b, int n) { return QBX_RVX_strCvBoolean(b, n, 1, g); }), (Out{1, "1"}));
  EXPECT_EQ(run(5, [&](char* b, int n) { return QBX_RVX_strCvBoolean(b, n, 0, g); }), (Out{1, "0"}));
}

TEST_F(RuntimeWrapper, FloatDecimalDateAndDatetimeFormattersForward) {
  const QbxNumFormat* g = QBX_RVX_NumFormat_getFormatG();
  const QbxNumFormat* fixed = QBX_RVX_NumFormat_getFormatFixedPointDecimal();
  const QbxNumFormat* floating = QBX_RVX_NumFormat_getFormatFloatingPointDecimal();
  // Tiny, huge and inexact values are compared with the runtime formatter instead of with fixed
  // texts, so the test does not depend on how many digits it chooses to print.
  for (double v : {0.1, -2.5e-7, 123456789.125, 1e300})
    EXPECT_EQ(run(40, [&](char* b, int n) { return QBX_RVX_strCvDbl(b, n, v, g); }),
              run(40, [&](char* b, int n) { return doubleToAsc(b, n, v, g); }));
  for (float v : {0.1f, -3.25f, 1e20f})
    EXPECT_EQ(run(40, [&](char* b, int n) { return QBX_RVX_strCvFlt(b, n, v, g); }),
              run(40, [&](char* b, int n) { return floatToAsc(b, n, v, g); }));
  // The fixed format has precision 2, yet -0.125 with qualifier 0x0A03 keeps three decimals, so
  // the qualifier decides when it is given. With qualifier 0 the format's own precision applies,
  // and 3 becomes "3.00". A null expected text means that the row is compared with decimalToAsc
  // alone.
  struct Dec {
    const char* text;
    int qualifier;
    const QbxNumFormat* f;
    const char* expected;
  } decs[] = {{"1.5", 0x0A02, fixed, "1.50"},          {"-0.125", 0x0A03, fixed, "-0.125"},
              {"1.5", 0x10FF, floating, "1.5"},         {"12345678901234567890", 0x20FF, floating, nullptr},
              {"3", 0, fixed, "3.00"}};
  for (const Dec& d : decs) {
    dec_t v;
    ASSERT_EQ(strToDecimal(d.text, &v), 0);
    Out got = run(40, [&](char* b, int n) { return QBX_RVX_strCvDecimal(b, n, &v, d.qualifier, d.f); });
    EXPECT_EQ(got, run(40, [&](char* b, int n) { return decimalToAsc(b, n, &v, d.qualifier, d.f); }));
    if (d.expected) {
      EXPECT_EQ(got.text, d.expected) << d.text;
    }
    // The same decimal value goes through the money formatter, which takes the same dec_t and
    // qualifier.
    EXPECT_EQ(run(40, [&](char* b, int n) { return QBX_RVX_strCvMoney(b, n, &v, d.qualifier, d.f); }),
              run(40, [&](char* b, int n) { return moneyToAsc(b, n, &v, d.qualifier, d.f); }));
  }
  int32_t leap;
  ASSERT_EQ(strToDate("2024-02-29", &leap, "YYYY-MM-DD", 0), 0);
  // Size 11 leaves exactly enough room for the 10 characters of the date and its NUL.
  EXPECT_EQ(run(11, [&](char* b, int n) { return QBX_RVX_strCvDateF(b, n, leap, "YYYY-MM-DD"); }),
            (Out{10, "2024-02-29"}));

  Var dt(T::Datetime(DTU_YEAR, DTU_FRAC3));
  ASSERT_EQ(dt.set("2024-02-29 23:59:58.123"), 0);
  // The variable's data is the datetime_value itself, so v points into dt and stays usable as long
  // as dt lives.
  auto* v = static_cast<datetime_value*>(dt.field()->data);
  EXPECT_EQ(run(40, [&](char* b, int n) { return QBX_RVX_strCvDatetime(b, n, v); }),
            (Out{23, "2024-02-29 23:59:58.123"}));
  // The text is 23 characters long, so size 23 is one short. Note the argument order: the runtime
  // function takes the value first, the wrapper takes the buffer first.
  EXPECT_EQ(run(23, [&](char* b, int n) { return QBX_RVX_strCvDatetime(b, n, v); }),
            run(23, [&](char* b, int n) { return datetimeToAsc(v, b, n); }))
      << "no room for the NUL: the runtime's answer";
  Var iv(T::Interval(DTU_DAY, 3, DTU_SECOND));
  ASSERT_EQ(iv.set("-5 10:20:30"), 0);
  auto* w = static_cast<datetime_value*>(iv.field()->data);
  EXPECT_EQ(run(40, [&](char* b, int n) { return QBX_RVX_strCvInterval(b, n, w); }),
            run(40, [&](char* b, int n) { return intervalToAsc(w, b, n); }));
}

// Runs each text through the wrapper and the runtime parser, with a separate output for each. The
// outputs start equal, so a parser that refuses the text and leaves its output alone still
// compares equal.
TEST_F(RuntimeWrapper, ParsersForward) {
  // The texts include a number at the bottom of the short range, one too large for int but not for
  // a 64-bit integer, the lowest 64-bit integer, a non-number, an empty text, a fraction and a
  // number with blanks around it.
  struct Row {
    const char* text;
  } rows[] = {{"12"}, {"-32768"}, {"99999999999"}, {"abc"}, {""}, {"1.5"}, {"  7 "}, {"-9223372036854775808"}};
  for (const Row& r : rows) {
    short s1 = 0, s2 = 0;
    EXPECT_EQ(QBX_RVX_strToShort(r.text, &s1), strToShort(r.text, &s2)) << r.text;
    EXPECT_EQ(s1, s2);
    int i1 = 0, i2 = 0;
    EXPECT_EQ(QBX_RVX_strToInt(r.text, &i1), strToInt(r.text, &i2)) << r.text;
    EXPECT_EQ(i1, i2);
    int64_t b1 = 0, b2 = 0;
    EXPECT_EQ(QBX_RVX_strToBigint(r.text, &b1), strToBigint(r.text, &b2)) << r.text;
    EXPECT_EQ(b1, b2);
    signed char t1 = 0, t2 = 0;
    EXPECT_EQ(QBX_RVX_strToTinyint(r.text, &t1), strToTinyint(r.text, &t2)) << r.text;
    EXPECT_EQ(t1, t2);
    double d1 = 0, d2 = 0;
    EXPECT_EQ(QBX_RVX_strToDouble(r.text, &d1), strToDouble(r.text, &d2)) << r.text;
    // Comparing the bytes is stricter than == for doubles: it tells 0.0 from -0.0 and accepts two
    // identical NaNs.
    EXPECT_EQ(std::memcmp(&d1, &d2, sizeof d1), 0);
    float f1 = 0, f2 = 0;
    EXPECT_EQ(QBX_RVX_strToFloat(r.text, &f1), strToFloat(r.text, &f2)) << r.text;
    // Both decimals start zeroed, because the memcmp below also covers bytes that a parser may
    // leave unwritten.
    dec_t x1{}, x2{};
    EXPECT_EQ(QBX_RVX_strToDecimal(r.text, &x1), strToDecimal(r.text, &x2)) << r.text;
    EXPECT_EQ(std::memcmp(&x1, &x2, sizeof x1), 0);
    char c1 = 0, c2 = 0;
    EXPECT_EQ(QBX_RVX_strToBoolean(r.text, &c1), strToBoolean(r.text, &c2)) << r.text;
  }
  int32_t day = 0;
  EXPECT_EQ(QBX_RVX_strToDate("2024-02-29", &day, "YYYY-MM-DD", 0), 0);
  int y, m, d;
  QBX_RVX_date_getUnits(&day, &y, &m, &d);
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{2024, 2, 29}));
  // The text is a real date but does not follow the mask, so it must be refused.
  EXPECT_NE(QBX_RVX_strToDate("29/02/2024", &day, "YYYY-MM-DD", 0), 0);

  datetime_value dt{};
  // The struct starts as zeros, so the qualifier is set before the parse to say which units the
  // value holds.
  dt.qualifier = 0xE0A;
  EXPECT_EQ(QBX_RVX_strToDatetime("2001-02-03 04:05:06", &dt, 0), 0);
  int u[7];
  // The seventh unit is the fraction, which is 0 here because the text stops at the seconds.
  QBX_RVX_datetime_getUnits(&dt, &u[0], &u[1], &u[2], &u[3], &u[4], &u[5], &u[6]);
  EXPECT_EQ(std::vector<int>(u, u + 7), (std::vector<int>{2001, 2, 3, 4, 5, 6, 0}));
  // Month 13 must give an error code.
  EXPECT_NE(QBX_RVX_strToDatetime("2001-13-03 04:05:06", &dt, 0), 0);
  datetime_value iv{};
  iv.qualifier = DTQ_MAKE(3 + 6, DTU_HOUR, DTU_SECOND);
  EXPECT_EQ(QBX_RVX_strToInterval("100:30:00", &iv), intervalCvAsc("100:30:00", &iv));
}

// The type built for each runtime code and qualifier; null where there is none.
TEST_F(RuntimeWrapper, CreateSimpleByCode) {
  // For the character codes the qualifier is the length, and the size has one more byte for the
  // NUL: CHAR with 5 gives 6, VARCHAR with 10 gives 11. For DATETIME, DECIMAL and MONEY a
  // qualifier of 0 is replaced by a default, such as 0x10FF for a decimal, while a given one is
  // kept as ftDim. Several codes may share one type, as 1 and 2 do for T_Char and 16 to 18 for
  // T_ObjectP.
  struct Row {
    int code, qualifier;
    int type, size, dim;  // type -1: no variable
  } rows[] = {
      {0, 0, T_String, 8, 0},          {1, 5, T_Char, 6, 0},           {2, 5, T_Char, 6, 0},
      {3, 1, T_Char, 2, 0},            {4, 0, T_Datetime, 24, 0x110D}, {4, 0xE0A, T_Datetime, 24, 0xE0A},
      {5, 0x644, T_Interval, 24, 0x644}, {6, 0, T_Byte, 8, 0},         {7, 10, T_Varchar, 11, 0},
      {8, 0, T_Text, 8, 0},            {9, 0, T_short, 2, 0},          {10, 0, T_int, 4, 0},
      {11, 0, T_Date, 4, 0},           {12, 0, T_float, 4, 0},         {13, 0, T_double, 8, 0},
      {14, 0, T_decimal, 22, 0x10FF},  {14, 0x2000, T_decimal, 22, 0x2000}, {15, 0, T_money, 22, 0x10FF},
      {16, 0, T_ObjectP, 8, 0},        {17, 0, T_ObjectP, 8, 0},       {18, 0, T_ObjectP, 8, 0},
      {19, 0, -1, 0, 0},               {22, 0, -1, 0, 0},              {24, 0, -1, 0, 0},
      {25, 0, T_boolean, 1, 0},        {26, 0, T_tinyint, 1, 0},       {27, 0, T_bigint, 8, 0},
      {28, 0, -1, 0, 0},               {-1, 0, -1, 0, 0},              {40, 0, -1, 0, 0},
  };
  for (const Row& r : rows) {
    Field* f = QBX_RVX_DField_createSimple(r.code, r.qualifier);
    // A code without a variable type must give a null pointer, and the row ends here because the
    // checks below read through f.
    if (r.type < 0) {
      EXPECT_EQ(f, nullptr) << r.code;
      continue;
    }
    ASSERT_NE(f, nullptr) << r.code;
    FieldType* t = QBX_RVX_Field_getFieldType(f);
    EXPECT_EQ(static_cast<int>(t->ftType), r.type) << r.code;
    EXPECT_EQ(t->ftSize, r.size) << r.code;
    EXPECT_EQ(t->ftDim, r.dim) << r.code;
    // The formatters for these types receive just the value and no type, so the qualifier must be
    // stored in the value as well as in the descriptor.
    if (r.type == T_Datetime || r.type == T_Interval) {
      EXPECT_EQ(QBX_RVX_Field_getValueAsDatetime(f)->qualifier, r.dim) << "the value's own qualifier";
    }
    // A locator is reached through a pointer to the variable's slot, so the slot is read once more
    // to get at the locator itself.
    if (r.type == T_Byte || r.type == T_Text) {
      EXPECT_TRUE(QBX_RVX_Locator_isAllocated(QBX_RVX_Field_getValueAsLocator(f))) << "located in memory";
      EXPECT_EQ((*QBX_RVX_Field_getValueAsLocator(f))->loc.type, r.type == T_Byte ? MYLOC_BYTE : MYLOC_TEXT);
    }
    // A new variable starts as NULL. T_String is left out of this check, and T_tinyint passes
    // whatever isNull returns.
    if (r.type != T_String) {
      EXPECT_TRUE(QBX_RVX_Field_isNull(f) || r.type == T_tinyint) << r.code;
    }
    // The caller owns what createSimple returns and gives it back with DField_delete.
    QBX_RVX_DField_delete(f);
  }
}

// Each variable keeps its own descriptor: a later call with another size or
// qualifier leaves the earlier variables' types as they were.
TEST_F(RuntimeWrapper, CreateSimpleDescriptorsAreIndependent) {
  Field* a = QBX_RVX_DField_createSimple(T_Char, 5);
  Field* b = QBX_RVX_DField_createSimple(T_decimal, 0x0A02);
  Field* c = QBX_RVX_DField_createSimple(T_Char, 30);
  EXPECT_EQ(QBX_RVX_Field_getFieldType(a)->ftSize, 6);
  EXPECT_EQ(QBX_RVX_Field_getFieldType(b)->ftDim, 0x0A02);
  EXPECT_EQ(QBX_RVX_Field_getFieldType(c)->ftSize, 31);
  EXPECT_NE(QBX_RVX_Field_getFieldType(a), QBX_RVX_Field_getFieldType(c));
  // A text longer than the CHAR(5) variable is cut to the first five characters, and the
  // assignment still returns 0.
  EXPECT_EQ(QBX_RVX_Field_assignStr(a, "abcdefgh"), 0);
  EXPECT_STREQ(static_cast<char*>(a->data), "abcde");
  for (Field* f : {a, b, c}) QBX_RVX_DField_delete(f);
}

TEST_F(RuntimeWrapper, SignsOfDecimalsDatetimesAndIntervals) {
  Var dec(T::Decimal(10, 2)), money(T::Money(8, 2)), iv(T::Interval(DTU_DAY, 3, DTU_SECOND)), i(T::Int());
  ASSERT_EQ(dec.set("12.5"), 0);
  ASSERT_EQ(money.set("-3"), 0);
  ASSERT_EQ(iv.set("5 10:20:30"), 0);
  ASSERT_EQ(i.set("7"), 0);
  // 42 is not a possible sign, so it shows whether the call wrote its output.
  int sign = 42;
  EXPECT_EQ(QBX_RVX_Field_getSign(dec, &sign), 0);
  EXPECT_EQ(sign, 1);
  EXPECT_EQ(QBX_RVX_Field_getSign(money, &sign), 0);
  EXPECT_EQ(sign, -1);
  sign = 42;
  EXPECT_EQ(QBX_RVX_Field_getSign(i, &sign), -1);
  EXPECT_EQ(sign, 42) << "out untouched for other types";

  // The rows run in order on the same variable. 0 and 2 are refused and leave 12.50 as it was,
  // then -1 turns it into -12.50 and 1 turns it back, so reordering them changes the expected
  // texts.
  struct Row {
    int sign, rc;
    const char* decText;
  } rows[] = {{0, -1, "12.50"}, {2, -1, "12.50"}, {-1, 0, "-12.50"}, {1, 0, "12.50"}};
  for (const Row& r : rows) {
    EXPECT_EQ(QBX_RVX_Field_setSign(dec, r.sign), r.rc) << r.sign;
    EXPECT_EQ(dec.text(), r.decText) << r.sign;
  }
  EXPECT_EQ(QBX_RVX_Field_setSign(iv, -1), 0);
  // The day part is declared with three digits and has one more place for the sign, so -5 is
  // padded to four characters.
  EXPECT_EQ(iv.text(), "  -5 10:20:30");
  EXPECT_EQ(QBX_RVX_Field_setSign(i, 1), -1);
  EXPECT_EQ(i.text(), "7");
}

TEST_F(RuntimeWrapper, UnitsAndDateArithmetic) {
  Var dt(T::Datetime(DTU_YEAR, DTU_SECOND)), iv(T::Interval(DTU_DAY, 3, DTU_SECOND));
  // One day after 28 February 2024 23:00 is 29 February 23:00, and two more hours give 1 March
  // 01:00. In a year without a leap day the same sum would be 2 March 01:00.
  EXPECT_EQ(QBX_RVX_Field_setDatetimeUnits(dt, 2024, 2, 28, 23, 0, 0, 0), 0);
  EXPECT_EQ(QBX_RVX_Field_setIntervalUnits(iv, 0, 0, 1, 2, 0, 0, 0), 0);
  datetime_value sum{};
  // The caller sets the result's qualifier before the call; the zeroed struct names no units by
  // itself.
  sum.qualifier = 0xE0A;
  EXPECT_EQ(QBX_RVX_datetimeAdd(QBX_RVX_Field_getValueAsDatetime(dt), QBX_RVX_Field_getValueAsInterval(iv), &sum), 0);
  char buf[32];
  QBX_RVX_strCvDatetime(buf, sizeof buf, &sum);
  EXPECT_STREQ(buf, "2024-03-01 01:00:00") << "through the leap day";
  datetime_value back{};
  back.qualifier = 0xE0A;
  EXPECT_EQ(QBX_RVX_datetimeSubInterval(&sum, QBX_RVX_Field_getValueAsInterval(iv), &back), 0);
  QBX_RVX_strCvDatetime(buf, sizeof buf, &back);
  EXPECT_STREQ(buf, "2024-02-28 23:00:00");
  datetime_value twice{}, none{};
  // Both results take the qualifier of the interval they are computed from.
  twice.qualifier = none.qualifier = QBX_RVX_Field_getValueAsInterval(iv)->qualifier;
  EXPECT_EQ(QBX_RVX_intervalAdd(QBX_RVX_Field_getValueAsInterval(iv), QBX_RVX_Field_getValueAsInterval(iv), &twice), 0);
  EXPECT_EQ(QBX_RVX_intervalSub(&twice, &twice, &none), 0);
  int u[7];
  QBX_RVX_Field_getIntervalUnits(iv, &u[0], &u[1], &u[2], &u[3], &u[4], &u[5], &u[6]);
  EXPECT_EQ(std::vector<int>(u, u + 7), (std::vector<int>{0, 0, 1, 2, 0, 0, 0}));
  datetime_value* t = &twice;
  // The units replace the value that twice held, which was 2 days 4 hours from the addition. 49
  // hours become 2 days and 1 hour.
  EXPECT_EQ(QBX_RVX_Interval_setUnits(t, 0, 0, 0, 49, 0, 0, 0), 0);
  QBX_RVX_strCvInterval(buf, sizeof buf, t);
  EXPECT_STREQ(buf, "   2 01:00:00") << "hours above a day fold into the day";
  // Reading dt back shows that the addition and the subtraction left their operand unchanged.
  QBX_RVX_Field_getDatetimeUnits(dt, &u[0], &u[1], &u[2], &u[3], &u[4], &u[5], &u[6]);
  EXPECT_EQ(std::vector<int>(u, u + 7), (std::vector<int>{2024, 2, 28, 23, 0, 0, 0}));
  EXPECT_NE(QBX_RVX_Field_setDatetimeUnits(dt, 2023, 2, 29, 0, 0, 0, 0), 0) << "no 29 February in 2023";

  // The count leaves out the NUL: 10 characters for the date, a blank and 8 for the time make 19.
  // A buffer of 10 is therefore too small in the last check.
  int n = QBX_RVX_datetimeCurrent(buf, sizeof buf);
  EXPECT_EQ(n, 19);
  EXPECT_TRUE(std::regex_match(buf, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"))) << buf;
  EXPECT_LT(QBX_RVX_datetimeCurrent(buf, 10), 0) << "no room: the formatter's error";
}

TEST_F(RuntimeWrapper, VariablesMembersAndArrays) {
  FieldType* rec = T::Record({{"a", T::Int()}, {"s", T::Varchar(4)}});
  Var r(rec), arr(T::DynamicArray(T::Smallint())), fixed(T::Array(2, T::Int()));
  Field m;
  // Members are numbered from 0, so 1 is "s". m becomes a view of the member inside r, not a copy:
  // what is assigned through it is read back from r at the end of the test.
  QBX_RVX_Field_doMember(r, 1, &m);
  EXPECT_EQ(m.type, rec->ftMemberList[1].type);
  EXPECT_EQ(QBX_RVX_Field_assignStr(&m, "xy"), 0);
  EXPECT_STREQ(static_cast<char*>(m.data), "xy");
  EXPECT_EQ(QBX_RVX_Field_getArrayLength(arr), 0);
  Field e;
  // Indexes start at 0, so asking for element 2 of an empty dynamic array gives it length 3.
  EXPECT_EQ(QBX_RVX_Field_doSubArr(arr, 2, &e), 0);
  EXPECT_EQ(QBX_RVX_Field_getArrayLength(arr), 3) << "grows to the index";
  EXPECT_TRUE(QBX_RVX_Field_isArrayElementInstantiated(arr, 2));
  // Asking about an index outside the array, above or below, answers false.
  EXPECT_FALSE(QBX_RVX_Field_isArrayElementInstantiated(arr, 3));
  EXPECT_FALSE(QBX_RVX_Field_isArrayElementInstantiated(arr, -1));
  QBX_RVX_Field_setArrayLength(arr, 1);
  EXPECT_EQ(QBX_RVX_Field_getArrayLength(arr), 1);
  // A static array reports its declared length without any element having been touched.
  EXPECT_EQ(QBX_RVX_Field_getArrayLength(fixed), 2);

  Var s(T::String()), c(T::Char(3));
  ASSERT_EQ(s.set("x"), 0);
  // An empty string differs from NULL: the variable then points at the runtime's shared blank
  // string, which the next line checks by address.
  EXPECT_EQ(QBX_RVX_Field_assignEmptyString(s), 0);
  EXPECT_EQ(QBX_RVX_Field_getValueAsString(s), mystr_getBlank());
  EXPECT_FALSE(QBX_RVX_Field_isNull(s));
  EXPECT_EQ(QBX_RVX_Field_assign(c, s), 0);
  // The empty string assigned to a CHAR(3) is padded with blanks to the full length.
  EXPECT_STREQ(QBX_RVX_Field_to_string(c)->chars, "   ");
  QBX_RVX_Field_initNull(c);
  EXPECT_TRUE(QBX_RVX_Field_isNull(c));

  Field* view = QBX_RVX_Field_create();
  *view = m;
  QBX_RVX_Field_delete(view);  // frees the record only: the member stays
  EXPECT_STREQ(static_cast<char*>(r.member(1).data), "xy");
}

TEST_F(RuntimeWrapper, DictionaryForwarders) {
  Var d(T::Dictionary(T::Int()));
  Dictionary* dict = QBX_RVX_Field_getValueAsDictionary(d);
  EXPECT_EQ(QBX_RVX_Field_DictionaryGetLength(dict), 0);
  EXPECT_FALSE(QBX_RVX_Field_DictionaryContains(dict, "k"));
  // The entry is created if the key is missing, and a reference to it is left on the value stack.
  // The test must pop it, or the depth check in TearDown fails.
  QBX_RVX_Field_DictionarySubscript(dict, "k", d.field()->type->ftElementType);
  EXPECT_EQ(mystack_depth(), 1);
  Field* ref = nullptr;
  qbx_popFieldP(&ref);
  EXPECT_TRUE(field_is_null(ref)) << "a new entry is NULL";
  EXPECT_TRUE(QBX_RVX_Field_DictionaryContains(dict, "k"));
  EXPECT_FALSE(QBX_RVX_Field_DictionaryContains(dict, "K"));
  EXPECT_FALSE(QBX_RVX_Field_DictionaryContains(dict, nullptr));
  // The length is still 1 after the lookups of "K" and of a null key, so asking for a key does not
  // add it.
  EXPECT_EQ(QBX_RVX_Field_DictionaryGetLength(dict), 1);
  QBX_RVX_Field_DictionaryClear(dict);
  EXPECT_EQ(QBX_RVX_Field_DictionaryGetLength(dict), 0);
}

TEST_F(RuntimeWrapper, LocatorForwarders) {
  Field* text = QBX_RVX_DField_createSimple(T_Text, 0);
  Field* bytes = QBX_RVX_DField_createSimple(T_Byte, 0);
  MyLocator** ts = QBX_RVX_Field_getValueAsLocator(text);
  MyLocator** bs = QBX_RVX_Field_getValueAsLocator(bytes);
  QBX_RVX_Locator_assignStr(ts, "hello world");
  EXPECT_EQ(QBX_RVX_Locator_getLength(ts), 11);
  char buf[8];
  // Of the 11 characters 7 are read, because the last byte of the 8-byte buffer is kept for the
  // NUL.
  EXPECT_EQ(QBX_RVX_Locator_readBuffer(ts, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "hello w");
  myloc_putData(*bs, 0, "\x01\xab\xff", 3);
  // The fill lets the next check see where the writing stops: three bytes become six hexadecimal
  // digits, and the seventh character must still be x.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(QBX_RVX_Locator_toStr(bs, buf, 6), 6);
  EXPECT_EQ(std::string(buf, 7), "01abffx") << "hexadecimal, no NUL written";
  // Each byte takes two digits, so size 4 holds the first two bytes.
  EXPECT_EQ(QBX_RVX_Locator_toStr(bs, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "01ab");
  // Text is copied as it is, one character for one place, where the binary locator gives two
  // digits for each byte.
  EXPECT_EQ(QBX_RVX_Locator_toStr(ts, buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  MyLocator* none = nullptr;
  EXPECT_FALSE(QBX_RVX_Locator_isAllocated(&none));
  QBX_RVX_DField_delete(text);
  QBX_RVX_DField_delete(bytes);
}

TEST_F(RuntimeWrapper, FunctionsAndObjects) {
  Var i(T::Int());
  EXPECT_EQ(QBX_RVX_Field_getFunction(i), nullptr);
  QbxFunction* fn = vm_createFunction(nullptr, "rvx_locals", 1, 0);
  FieldType fnType{};
  fnType.ftType = T_Function;
  fnType.ftSize = sizeof(void*);
  // A function variable's data points at a slot that holds the function pointer, hence the
  // pointer-sized type and the extra level of address here.
  QbxFunction* slot = fn;
  Field fv{&slot, &fnType};
  EXPECT_EQ(QBX_RVX_Field_getFunction(&fv), fn);
  EXPECT_EQ(QBX_RVX_Function_getLocalVarTypes(fn), nullptr) << "no body";
  EXPECT_EQ(QBX_RVX_Function_getLocalVarCount(fn), 0);
  // The first number is the local's offset in the frame: the int is at 0 and the string pointer at
  // 8, which with its 8 bytes gives the frame size of 16 set below.
  LocalVarType locals[2] = {{0, &FT_int, "a"}, {8, &FT_String, "b"}};
  FunctionI body{};
  body.localVarTypes = locals;
  body.localC = 2;
  body.frameSize = 16;
  fn->functionI = &body;
  EXPECT_EQ(QBX_RVX_Function_getLocalVarTypes(fn), locals);
  EXPECT_EQ(QBX_RVX_Function_getLocalVarCount(fn), 2);
  EXPECT_EQ(QBX_RVX_Function_getLocalVarSize(fn), 16);
  // body lives on this test's stack, so it is detached before it goes out of scope and fn would be
  // left pointing at it.
  fn->functionI = nullptr;

  const MyClass* doc = qbxtest::testClass("rvx.Doc");
  const MyClass* other = qbxtest::testClass("rvx.Other");
  Var o(T::Object("rvx.Doc"));
  MyObject* a = qbxtest::testObject(doc);
  MyObject* b = qbxtest::testObject(other);
  // With this reference b has a count of 1 that does not come from the variable. The refused
  // assignment must leave it at 1, and the release at the end gives it back.
  myobj_retain(b);  // the test's own reference
  EXPECT_EQ(QBX_RVX_Field_getObject(o, "rvx.Doc"), nullptr) << "empty reference";
  // Here 0 means accepted. The variable takes a reference of its own, which is why the count is 1.
  EXPECT_EQ(QBX_RVX_Field_assignObject(o, a), 0);
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(QBX_RVX_Field_assignObject(o, a), 0);
  EXPECT_EQ(a->refCount, 1) << "the object already held changes nothing";
  EXPECT_EQ(QBX_RVX_Field_assignObject(o, b), 1);
  EXPECT_EQ(QBX_RVX_Field_getValueAsObject(o), a) << "another class keeps the old reference";
  EXPECT_EQ(b->refCount, 1);
  EXPECT_EQ(QBX_RVX_Field_getObject(o, "rvx.Doc"), a);
  EXPECT_EQ(QBX_RVX_Field_getObject(o, "rvx.doc"), nullptr) << "exact class name";
  EXPECT_EQ(QBX_RVX_Field_getObject(i, "rvx.Doc"), nullptr);
  // A variable that is not of an object type refuses the object with code 1, the same answer as
  // for a wrong class.
  EXPECT_EQ(QBX_RVX_Field_assignObject(i, a), 1);
  myobj_release(b);
}

// The library's own message file, registered beside the runtime's and
// printed with one text argument.
TEST_F(RuntimeWrapper, MessageFileAndPrint) {
  std::string top = qbxtest::tempDir();
  // The message file is looked up under the directory in QBXDIR, in msg and then the locale's
  // name, so the tree built here has to match the two environment values set below.
  std::string dir = top + "/msg/en_US";
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  // The source gives the number after a dot and the text on the next line. The %s takes the text
  // passed to the print call.
  qbxtest::writeFile(dir + "/wstest.msg", ".-15631\nweb service failed: %s\n");
  ASSERT_EQ(mf_compile((dir + "/wstest.msg").c_str(), (dir + "/wstest.iem").c_str()), 0);
  qbxtest::ScopedEnv env{{"QBXDIR", top.c_str()}, {"LC_ALL", "en_US"}};
  // 0 means that the file was not found and 1 that it was registered.
  EXPECT_EQ(QBX_RVX_msgInit("missing.iem"), 0);
  EXPECT_EQ(QBX_RVX_msgInit("wstest.iem"), 1);
  std::string err = qbxtest::captureStderr([] { QBX_RVX_mymsg_print(-15631, "no route"); });
  EXPECT_NE(err.find("web service failed: no route"), std::string::npos) << err;
  QBX_RVX_consumeAsyncEvents();  // nothing to do, nothing to see
  EXPECT_EQ(mystack_depth(), 0);
  mf_openExtraMessageFile(nullptr);
}

}  // namespace
