// Conversions of variables: machine values, truth, display text, USING, widths, INCLUDE lists.
#include "myConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "mbSwitches.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myNumConv.h"
#include "myString.h"
#include "support.h"
#include "numEnv.h"

using qbxtest::NumEnv;

namespace {

// A variable of a plain type with its own storage.
struct Var {
  // Large and aligned enough for each value the helpers below copy in, up to the 41 bytes of a
  // VARCHAR. It starts zeroed, so short texts stay terminated.
  alignas(8) unsigned char data[64] = {};
  FieldType type = {};
  Field f = {data, &type};
  Var(int code, int size, int dim = 0) {
    type.ftType = code;
    type.ftSize = size;
    // For decimals the high byte is the precision and the low byte the scale: 0x0502 means five
    // digits, two of them after the point. A low byte of 0xFF stands for no fixed scale. For
    // intervals the same member carries the qualifier.
    type.ftDim = dim;
  }
  Field* operator->() { return &f; }
  Field* get() { return &f; }
};

Var varInt(int32_t v) {
  Var x(T_int, 4);
  std::memcpy(x.data, &v, 4);
  return x;
}
Var varShort(int16_t v) {
  Var x(T_short, 2);
  std::memcpy(x.data, &v, 2);
  return x;
}
Var varDouble(double v) {
  Var x(T_double, 8);
  std::memcpy(x.data, &v, 8);
  return x;
}
Var varFloat(float v) {
  Var x(T_float, 4);
  std::memcpy(x.data, &v, 4);
  return x;
}
Var varBigint(int64_t v) {
  Var x(T_bigint, 8);
  std::memcpy(x.data, &v, 8);
  return x;
}
// Serves both one-byte types, with the code choosing between them. Passing (int8_t)255 stores the
// byte 0xFF, which the display test uses as a NULL BOOLEAN.
Var varByte(int code, int8_t v) {
  Var x(code, 1);
  x.data[0] = (unsigned char)v;
  return x;
}
// Builds a blank-padded CHAR: varChar("ab", 5) holds "ab" and three blanks, and its size of 6
// includes the terminator. The text must not be longer than n. An empty text puts the terminator
// first, giving an empty string instead of a run of blanks.
Var varChar(const char* text, int n) {
  Var x(T_Char, n + 1);
  std::memset(x.data, ' ', n);
  std::memcpy(x.data, text, std::strlen(text));
  x.data[n] = 0;
  if (!*text) x.data[0] = 0;
  return x;
}
Var varVarchar(const char* text) {
  Var x(T_Varchar, 41);
  std::strcpy((char*)x.data, text);
  return x;
}
// The dimension is only recorded in the type. The stored value keeps the digits as parsed, so
// "3.5" with scale 2 becomes "3.50" in the conversion under test, not here.
Var varDecimal(const char* text, int dim, int code = T_decimal) {
  Var x(code, 22, dim);
  dec_t d;
  EXPECT_GE(strToDecimalT(text, &d), 0);
  std::memcpy(x.data, &d, sizeof d);
  return x;
}
Var varDate(int32_t v) {
  Var x(T_Date, 4);
  std::memcpy(x.data, &v, 4);
  return x;
}

// A STRING variable; keeps one reference to its string.
struct StrVar {
  MyString* s = nullptr;
  FieldType type = {};
  // The field's data is the address of the pointer s, not the characters, so the conversions have
  // to go through the reference.
  Field f = {&s, &type};
  explicit StrVar(const char* text) {
    type.ftType = T_String;
    type.ftSize = sizeof(void*);
    // A null text leaves s null, the NULL STRING of the tests; an empty text still creates a
    // string object.
    if (text) s_ass(&s, mystr_create(text));
  }
  ~StrVar() { s_free(&s); }
};

TEST(ConvMachine, IntegerTargets) {
  NumEnv env(nullptr, nullptr);
  short s;
  int i;
  Var big = varInt(40000);
  // SMALLINT overflow reports an error yet keeps the low 16 bits: 40000 - 65536 = -25536. The
  // INTEGER and BIGINT targets below become NULL instead.
  EXPECT_EQ(field_to_short(big.get(), &s), -1214);
  EXPECT_EQ(s, (short)(40000 - 65536));
  Var hi = varInt(32767), lo = varInt(-32767), nul = varInt(QBX_NULL_INT);
  EXPECT_EQ(field_to_short(hi.get(), &s), 0);
  EXPECT_EQ(s, 32767);
  EXPECT_EQ(field_to_short(lo.get(), &s), 0);
  EXPECT_EQ(field_to_short(nul.get(), &s), 0);
  EXPECT_EQ(s, QBX_NULL_SHORT);

  // The fraction is cut before the range counts: 2147483647.5 still fits as 2147483647, while
  // 2147483648.0 is refused.
  Var d1 = varDouble(2147483647.5), d2 = varDouble(2147483648.0), d3 = varDouble(-2147483647.9);
  EXPECT_EQ(field_to_int(d1.get(), &i), 0);
  EXPECT_EQ(i, 2147483647);
  EXPECT_EQ(field_to_int(d2.get(), &i), -1215);
  EXPECT_EQ(i, QBX_NULL_INT);
  EXPECT_EQ(field_to_int(d3.get(), &i), 0);
  EXPECT_EQ(i, -2147483647);
  Var b1 = varBigint(INT64_C(2147483648)), b2 = varBigint(-2147483647);
  EXPECT_EQ(field_to_int(b1.get(), &i), -1215);
  EXPECT_EQ(field_to_int(b2.get(), &i), 0);
  EXPECT_EQ(i, -2147483647);
  Var t = varByte(T_tinyint, -5), bo = varByte(T_boolean, 1);
  EXPECT_EQ(field_to_int(t.get(), &i), 0);
  EXPECT_EQ(i, -5);
  EXPECT_EQ(field_to_int(bo.get(), &i), 0);
  EXPECT_EQ(i, 1);
  Var c = varChar("  12.9 ", 10), bad = varChar("x1", 4);
  EXPECT_EQ(field_to_int(c.get(), &i), 0);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(field_to_int(bad.get(), &i), -1213);
  EXPECT_EQ(i, QBX_NULL_INT);
  StrVar nullRef(nullptr);
  EXPECT_EQ(field_to_int(&nullRef.f, &i), 0);
  EXPECT_EQ(i, QBX_NULL_INT);
  Var nd = varDouble(NAN);
  // The NAN above is only a starting value; this call writes the library's own NULL pattern over
  // it.
  doubleSetNan((double*)nd.data);
  EXPECT_EQ(field_to_int(nd.get(), &i), 0);  // a NULL source is NULL, not out of range
  EXPECT_EQ(i, QBX_NULL_INT);

  signed char tc;
  // TINYINT compares before cutting, so 127.5 is refused although its whole part fits. On error
  // the low byte stays: 300 - 256 = 44. A NULL source gives 0 without an error.
  Var f1 = varDouble(127.5), f2 = varDouble(127.0), i1 = varInt(300);
  EXPECT_EQ(field_to_tinyint(f1.get(), &tc), -8097);
  EXPECT_EQ(field_to_tinyint(f2.get(), &tc), 0);
  EXPECT_EQ(tc, 127);
  EXPECT_EQ(field_to_tinyint(i1.get(), &tc), -8097);
  EXPECT_EQ(tc, (signed char)44);
  EXPECT_EQ(field_to_tinyint(nul.get(), &tc), 0);
  EXPECT_EQ(tc, 0);

  int64_t b;
  // 1e19 lies above the largest 64-bit integer, about 9.22e18.
  Var huge = varDouble(1e19), neg = varShort(-7);
  EXPECT_EQ(field_to_bigint(huge.get(), &b), -1284);
  EXPECT_EQ(b, QBX_NULL_BIGINT);
  EXPECT_EQ(field_to_bigint(neg.get(), &b), 0);
  EXPECT_EQ(b, -7);
}

TEST(ConvMachine, FloatBooleanDateTargets) {
  NumEnv env(nullptr, nullptr);
  float f;
  double d;
  // A FLOAT ends near 3.4e38, so 1e39 becomes infinity together with the error, not NULL.
  Var big = varDouble(1e39);
  EXPECT_EQ(field_to_float(big.get(), &f), -1222);
  EXPECT_TRUE(std::isinf(f));
  Var c = varVarchar("1,234.5");
  EXPECT_EQ(field_to_double(c.get(), &d), 0);
  EXPECT_EQ(d, 1234.5);
  Var bi = varBigint(INT64_C(1) << 40);
  EXPECT_EQ(field_to_double(bi.get(), &d), 0);
  EXPECT_EQ(d, std::ldexp(1.0, 40));

  char b;
  struct {
    const char* text;
    int rc;
    int want;
  } texts[] = {{"7", 0, 1}, {"0", 0, 0}, {"0.4", 0, 0}, {"yes", -8115, QBX_NULL_BOOLEAN}, {"", 0, QBX_NULL_BOOLEAN}};
  // Text is judged by its whole part, so "0.4" is false, whereas the DECIMAL 0.01 and the FLOAT
  // 0.5 below are true. Text that is no number is an error and gives NULL.
  for (auto& t : texts) {
    EXPECT_EQ(strToBoolean(t.text, &b), t.rc) << t.text;
    // The cast is needed where char is signed: a NULL byte of 0xFF would otherwise compare as -1.
    EXPECT_EQ((unsigned char)b, t.want) << t.text;
  }
  Var z = varDecimal("0", 0x0502), nz = varDecimal("0.01", 0x0502), fl = varFloat(0.5f);
  EXPECT_EQ(field_to_boolean(z.get(), &b), 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(field_to_boolean(nz.get(), &b), 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(field_to_boolean(fl.get(), &b), 0);
  EXPECT_EQ(b, 1);

  int day;
  // INTEGER sources are held to years 1 to 9999: day 2958464 is still in 9999, and the next one is
  // refused and leaves a NULL date.
  Var over = varInt(2958465), last = varInt(2958464), first = varInt(-693594), sm = varShort(-32000);
  EXPECT_EQ(field_to_date(over.get(), &day), -1210);
  EXPECT_EQ(day, QBX_NULL_DATE);
  EXPECT_EQ(field_to_date(last.get(), &day), 0);
  EXPECT_EQ(dateYear(day), 9999);
  EXPECT_EQ(field_to_date(first.get(), &day), 0);
  EXPECT_EQ(dateYear(day), 1);
  EXPECT_EQ(field_to_date(sm.get(), &day), 0);  // SMALLINT: unchecked day number
  EXPECT_EQ(day, -32000);
  Var dbl = varDouble(45000.7);
  EXPECT_EQ(field_to_date(dbl.get(), &day), 0);
  EXPECT_EQ(day, 45000);
}

TEST(ConvMachine, DecimalTargetsFromTextAndDecimals) {
  // Here the currency sign is "DM" and the comma is the decimal sign, so the point in "1.234,5"
  // only groups digits.
  NumEnv env(nullptr, "DM,");
  dec_t v;
  Var c = varChar("DM 1.234,5", 12);
  EXPECT_EQ(field_to_money(c.get(), &v), 0);
  // The result is wrapped in a DECIMAL variable of scale 2 so that its display can be checked:
  // 1234.5 shows as "1234,50", without grouping.
  Var back(T_decimal, 22, 0x0A02);
  std::memcpy(back.data, &v, sizeof v);
  char buf[32];
  EXPECT_EQ(field_to_asc(back.get(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "1234,50");
  EXPECT_EQ(field_to_decimal(c.get(), &v), -1213);  // DECIMAL does not read currency
  // v held 1234.5 from the call before; a failed conversion must overwrite it with NULL.
  EXPECT_TRUE(pdecisnull(&v));
  Var m = varDecimal("5", 0x1002, T_money);
  EXPECT_EQ(field_to_decimal(m.get(), &v), 0);
  EXPECT_EQ(pdeccmp(&v, &pdec_zero), 1);
}

// Truth has three results: 1, 0 and -32768 for NULL. Text that is no number counts as true, even
// when it is only blanks, unlike in strToBoolean, which reports an error for "yes".
TEST(ConvMachine, TruthValues) {
  Var abc = varChar("abc", 5), zero = varChar("0", 3), blanks = varChar("  ", 2);
  Var nul = varInt(QBX_NULL_INT), two = varInt(2), dz = varDecimal("0", 0x0502);
  Var tf = varByte(T_boolean, 0), tt = varByte(T_boolean, 1);
  StrVar empty("");
  EXPECT_EQ(field_is_true(abc.get()), 1);
  EXPECT_EQ(field_is_true(zero.get()), 0);
  EXPECT_EQ(field_is_true(blanks.get()), 1);
  EXPECT_EQ(field_is_true(nul.get()), -32768);
  EXPECT_EQ(field_is_true(two.get()), 1);
  EXPECT_EQ(field_is_true(dz.get()), 0);
  EXPECT_EQ(field_is_true(tf.get()), 0);
  EXPECT_EQ(field_is_true(tt.get()), 1);
  // The short forms return the value itself and have no error code; NULL comes back as 0.
  EXPECT_EQ(fieldToInt(nul.get()), 0);
  EXPECT_EQ(fieldToShort(two.get()), 2);
}

// These calls end the process, so each needs a death test.
TEST(ConvMachine, FatalForTypesWithoutConversion) {
  Var rec(T_Struct, 8);
  int i;
  EXPECT_EXIT(field_to_int(rec.get(), &i), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(field_is_true(rec.get()), ::testing::ExitedWithCode(1), "");
}

TEST(ConvMachine, IntervalFromOtherTypesIsAnError) {
  datetime_value iv;
  // The caller sets the target's qualifier before the conversion; a failed call must still leave
  // the interval NULL.
  iv.qualifier = 0x66A;
  Var date = varDate(1000), money = varDecimal("1", 0x1002, T_money);
  EXPECT_EQ(field_to_interval(date.get(), &iv), -1260);
  EXPECT_TRUE(intervalIsNull(&iv));
  EXPECT_EQ(field_to_interval(money.get(), &iv), -1260);
}

// The size passed on may be smaller than the real buffer, to test cutting, but must lie between 1
// and 128: with size 0 the conversion writes nothing and buf would be returned uninitialised.
std::string asc(Field* f, int size = 64, int* rc = nullptr) {
  char buf[128];
  int r = field_to_asc(f, buf, size);
  if (rc) *rc = r;
  return buf;
}

TEST(ConvText, DisplayTable) {
  NumEnv env(nullptr, nullptr);
  Var i = varInt(-42), s = varShort(7), nul = varInt(QBX_NULL_INT), b = varBigint(-INT64_MAX);
  Var t = varByte(T_tinyint, -128), bo = varByte(T_boolean, 1), bn = varByte(T_boolean, (int8_t)255);
  Var d = varDecimal("3.5", 0x0502), m = varDecimal("12.5", 0x1002, T_money), fl = varFloat(0.1f);
  Var db = varDouble(1.5e-8), c = varChar("ab", 5), vc = varVarchar("xyz");
  StrVar str("hello"), nullStr(nullptr);
  EXPECT_EQ(asc(i.get()), "-42");
  EXPECT_EQ(asc(s.get()), "7");
  EXPECT_EQ(asc(nul.get()), "");
  EXPECT_EQ(asc(b.get()), "-9223372036854775807");
  EXPECT_EQ(asc(t.get()), "-128");
  EXPECT_EQ(asc(bo.get()), "1");
  EXPECT_EQ(asc(bn.get()), "");
  EXPECT_EQ(asc(d.get()), "3.50");
  EXPECT_EQ(asc(m.get()), "$12.50");
  EXPECT_EQ(asc(fl.get()), "0.1");
  EXPECT_EQ(asc(db.get()), "1.5e-08");
  EXPECT_EQ(asc(c.get()), "ab   ");
  EXPECT_EQ(asc(vc.get()), "xyz");
  EXPECT_EQ(asc(&str.f), "hello");
  EXPECT_EQ(asc(&nullStr.f), "");
  // The size includes the terminator, so 3 leaves room for two characters. Text is cut without an
  // error, but a number that does not fit is replaced by asterisks and reported, since cut digits
  // would read as another number.
  EXPECT_EQ(asc(&str.f, 3), "he");
  EXPECT_EQ(asc(c.get(), 3), "ab");
  int rc;
  Var wide = varInt(123456);
  EXPECT_EQ(asc(wide.get(), 4, &rc), "***");
  EXPECT_EQ(rc, -1207);

  char buf[8] = "keep";
  // Size 0 must leave the buffer untouched; size 1 has room for the terminator alone.
  EXPECT_EQ(field_to_asc(i.get(), buf, 0), 0);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(field_to_asc(i.get(), buf, 1), 0);
  EXPECT_STREQ(buf, "");

  char big[32];
  EXPECT_STREQ(field_to_a(vc.get(), big, sizeof big), "xyz");
  EXPECT_STREQ(field_to_a(&nullStr.f, big, sizeof big), "");
  EXPECT_STREQ(field_to_a(i.get(), nullptr, 0), "");
  EXPECT_STREQ(field_to_a(i.get(), big, sizeof big), "-42");

  // A STRING hands back its own object, not a copy. Other types yield a string with their display
  // text, and NULL yields one flagged as NULL.
  EXPECT_EQ(field_to_string(&str.f), str.s);
  EXPECT_TRUE(field_to_string(&nullStr.f)->flags & MYSTR_QBXNULL);
  EXPECT_STREQ(field_to_string(i.get())->chars, "-42");
  EXPECT_TRUE(field_to_string(nul.get())->flags & MYSTR_QBXNULL);
}

TEST(ConvText, DateDisplayUsesDbdate) {
  qbxtest::ScopedEnv dbdate("DBDATE", "MDY4/");
  // DBDATE must be set before this call, so that the date settings are built from it. The display
  // width of 10 below follows from it: two digits, two digits, four digits and two slashes.
  myDate_init();
  int32_t day;
  ASSERT_EQ(mdyToDate(&day, 12, 31, 1999), 0);
  Var d = varDate(day);
  EXPECT_EQ(asc(d.get()), "12/31/1999");
  char buf[32];
  EXPECT_EQ(field_format(buf, sizeof buf, d.get(), "yyyy-mm-dd"), 0);
  EXPECT_STREQ(buf, "1999-12-31");
  EXPECT_EQ(field_format_len(d.get()), 10);
  _myDate_cleanup();
}

TEST(ConvText, UsingByType) {
  NumEnv env(nullptr, nullptr);
  char buf[32];
  Var i = varInt(1234), nul = varInt(QBX_NULL_INT), d = varDecimal("-1234.567", 0x0A03);
  Var c = varChar("12.5", 6), bad = varChar("abc", 3), fl = varFloat(2.5f), db = varDouble(-0.125);
  Var big = varBigint(INT64_C(123456789012)), bo = varByte(T_boolean, 1);
  // The result is as wide as the pattern: a NULL gives eight blanks for "#,###.##". Digits beyond
  // the pattern are rounded, so -1234.567 shows as "-1,234.57". In "$$$.&&" the sign floats to the
  // first digit, giving "$12.50".
  struct {
    Field* f;
    const char* pattern;
    const char* want;
  } cases[] = {
      {i.get(), "#,###.##", "1,234.00"},  {nul.get(), "#,###.##", "        "}, {d.get(), "-#,###.##", "-1,234.57"},
      {c.get(), "$$$.&&", "$12.50"},      {fl.get(), "##.#", " 2.5"},          {db.get(), "-#.###", "- .125"},
      {big.get(), "#########&&&", "123456789012"}, {bo.get(), "&&", "01"},    {i.get(), "", ""},
  };
  for (auto& t : cases) {
    field_format(buf, sizeof buf, t.f, t.pattern);
    EXPECT_STREQ(buf, t.want) << t.pattern;
  }
  // Text that is no number reports the error and still fills the pattern's width with blanks.
  EXPECT_EQ(field_format(buf, sizeof buf, bad.get(), "###"), -1213);
  EXPECT_STREQ(buf, "   ");
  // A buffer of 4 leaves three pattern places, too few for 1234. The size of 8 below just holds
  // seven places and the terminator.
  EXPECT_EQ(field_format(buf, 4, i.get(), "######"), -1);  // pattern cut to the buffer
  EXPECT_STREQ(buf, "***");
  EXPECT_EQ(field_format(buf, 8, i.get(), "#######"), 0);
  EXPECT_STREQ(buf, "   1234");
}

TEST(ConvText, DisplayWidths) {
  qbxtest::MbSwitches bytes(1, false);  // a CHAR's width counts bytes
  NumEnv env(nullptr, "DM,");
  Var d1 = varDecimal("1", 0x0A02), d2 = varDecimal("0", 0x0505), d3 = varDecimal("1", 0x0AFF), d0 = varDecimal("1", 0);
  Var m = varDecimal("1", 0x0A02, T_money);
  StrVar nullStr(nullptr), str("four");
  Var c = varChar("x", 12), i = varInt(1), s = varShort(1), b = varBigint(1), t = varByte(T_tinyint, 1);
  // DECIMAL(10,2) needs ten digits, a sign and a point, so 12. When the scale equals the precision
  // there is one more place: 5 + 3 = 8. With no fixed scale the width is 10 + 7 = 17.
  EXPECT_EQ(field_format_len(d1.get()), 12);
  EXPECT_EQ(field_format_len(d2.get()), 8);
  EXPECT_EQ(field_format_len(d3.get()), 17);
  EXPECT_EQ(field_format_len(d0.get()), 18);
  EXPECT_EQ(field_format_len(m.get()), 14);  // plus "DM"
  EXPECT_EQ(field_format_len(&nullStr.f), 6);
  EXPECT_EQ(field_format_len(&str.f), 4);
  // The edit width of a STRING is 0 although its display width is 4; for an INTEGER both are 11.
  EXPECT_EQ(field_edit_len(&str.f), 0);
  // The type size is 13 because varChar adds the terminator, which the width leaves out.
  EXPECT_EQ(field_format_len(c.get()), 12);
  // Integer widths are the longest digit count plus a sign: 10 + 1, 5 + 1, 19 + 1 and 3 + 1.
  EXPECT_EQ(field_format_len(i.get()), 11);
  EXPECT_EQ(field_format_len(s.get()), 6);
  EXPECT_EQ(field_format_len(b.get()), 20);
  EXPECT_EQ(field_format_len(t.get()), 4);
  EXPECT_EQ(field_edit_len(i.get()), 11);
}

// The shorter text is compared as if filled with blanks. A tab (9) sorts below a blank (32), so
// "abc" plus a tab is less than "abc". Bytes compare as unsigned: 0xE9 ranks above "e" (0x65).
TEST(ConvTests, ClippedComparison) {
  struct {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"abc", "abc   ", 0}, {"abc", "abcd", -1}, {"abc\t", "abc", -1}, {"abc", "abc\t", 1},
      {"b", "abc", 1},      {"", "  ", 0},       {"\xe9", "e", 1},     {"abc ", "abc", 0},
  };
  for (auto& c : cases) EXPECT_EQ(mystrcmp_clipped(c.a, c.b), c.want) << c.a << "|" << c.b;
}

TEST(ConvTests, IncludeListsOfNumbers) {
  NumEnv env(":.:,:", nullptr);  // item texts are read with the plain settings
  Var d = varDouble(3.0), dn = varDouble(0);
  doubleSetNan((double*)dn.data);
  EXPECT_EQ(field_test_range(d.get(), "1:5|10"), 1);
  EXPECT_EQ(field_test_range(d.get(), "3.0"), 1);
  EXPECT_EQ(field_test_range(d.get(), "1.5:2.5|4"), 0);
  // An item that cannot be read is skipped, not an error: "abc|3" still matches through its second
  // item, while "abc" alone matches nothing. A missing or empty list accepts the value.
  EXPECT_EQ(field_test_range(d.get(), "abc|3"), 1);
  EXPECT_EQ(field_test_range(d.get(), "abc"), 0);
  EXPECT_EQ(field_test_range(d.get(), nullptr), 1);
  EXPECT_EQ(field_test_range(d.get(), ""), 1);
  // NULL passes only when the list has an empty item, whether at the start, at the end or between
  // two bars.
  EXPECT_EQ(field_test_range(dn.get(), "1:5|10"), 0);
  EXPECT_EQ(field_test_range(dn.get(), "|1:5"), 1);
  EXPECT_EQ(field_test_range(dn.get(), "1:5|"), 1);
  EXPECT_EQ(field_test_range(dn.get(), "1||5"), 1);
  EXPECT_EQ(myNumConv_current->decimal[0], ',');  // the localized record is back

  // Both ends of a range belong to it, so 1 and 5 pass and 5.01 does not. Items compare by value,
  // so "12.50" equals 12.5.
  for (const char* v : {"1", "3", "5", "10", "12.50"}) {
    Var x = varDecimal(v, 0x0502);
    EXPECT_EQ(field_test_range(x.get(), "1:5|10|12.5"), 1) << v;
  }
  for (const char* v : {"0", "6", "5.01"}) {
    Var x = varDecimal(v, 0x0502);
    EXPECT_EQ(field_test_range(x.get(), "1:5|10"), 0) << v;
  }
}

// The first operand's qualifier wins when both are intervals; otherwise the one interval supplies
// it, and without any the result is 0.
TEST(ConvTests, IntervalQualifierOfAPair) {
  Var a(T_Interval, 24, 0x66A), b(T_Interval, 24, 0x602), i = varInt(1);
  // The qualifier is set in the value as well as in the type, so that the two agree.
  reinterpret_cast<datetime_value*>(a.data)->qualifier = 0x66A;
  reinterpret_cast<datetime_value*>(b.data)->qualifier = 0x602;
  EXPECT_EQ(getInQ(a.get(), b.get()), 0x66A);
  EXPECT_EQ(getInQ(i.get(), b.get()), 0x602);
  EXPECT_EQ(getInQ(i.get(), i.get()), 0);
}

}  // namespace
