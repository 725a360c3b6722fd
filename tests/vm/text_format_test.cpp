// SFMT, USING, ASCII, ORD, LSTR, the multi-byte measures and the comma list of LET through their
// handlers: placeholder errors, NULLs, character and byte semantics, targets of every length kind.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "myDate.h"
#include "support.h"
#include "myNumConv.h"
#include "myField.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "qbxlib.h"

namespace {

std::vector<int> g_raised;
void recordRaise(int, int status) { g_raised.push_back(status); }

const char* kNull = "<null>";

// A value pushed as an argument.
struct Value {
  enum Kind { Str, Int, Null, NullStr, Date, Dec } kind;
  const char* text = nullptr;
  int i = 0;
  void push() const {
    switch (kind) {
      case Str: qbx_pushMyStringP(mystr_create(text)); break;
      case Int: qbx_pushInt(i); break;
      case Null: qbx_pushNull(); break;  // a NULL SMALLINT, as the NULL literal
      case NullStr: qbx_pushMyStringP(mystr_createQbxNull()); break;
      case Date: qbx_pushDate(i); break;
      case Dec: {
        dec_t d;
        strToDecimal(text, &d);
        qbx_pushDecimal(&d);
        break;
      }
    }
  }
};
Value S(const char* t) { return {Value::Str, t}; }
Value I(int i) { return {Value::Int, nullptr, i}; }
Value N() { return {Value::Null}; }
Value NS() { return {Value::NullStr}; }
Value D(int m, int d, int y) {
  int32_t day;
  mdyToDate(&day, m, d, y);
  return {Value::Date, nullptr, day};
}
Value Dec(const char* t) { return {Value::Dec, t}; }

// Dates display in the default form (DBDATE unset).
class TextFormat : public ::testing::Test {
 protected:
  qbxtest::ScopedEnv env_{"DBDATE", nullptr};
  void SetUp() override {
    _myDate_cleanup();
    qbxlib_init(1);
    myStack_init();
    saved = vm_exception;
    vm_exception = recordRaise;
    g_raised.clear();
    logical = QBX_LOGICAL_CHARS;
  }
  void TearDown() override {
    vm_exception = saved;
    QBX_LOGICAL_CHARS = logical;
    EXPECT_EQ(mystack_depth(), 0);
    _myDate_cleanup();  // read again under the DBDATE of before
  }
  // The values, then the list marker grouping them, as genList leaves them.
  void pushList(const std::vector<Value>& values) {
    for (const Value& v : values) v.push();
    list.ftType = T_List;
    list.ftSize = (int32_t)values.size();
    marker = Field{nullptr, &list};
    qbx_pushRef(&marker);
  }
  static std::string popText() {
    MyString* s;
    qbx_popMyStringP(&s);
    return (s->flags & MYSTR_QBXNULL) ? kNull : std::string(s->chars, s->len);
  }
  static int popInt() {
    int n;
    return qbx_popIntNull(&n) == 0 && n == QBX_NULL_INT ? INT_MIN : n;
  }
  FieldType list{};
  Field marker{};
  void (*saved)(int, int) = nullptr;
  int logical = 0;
};

TEST_F(TextFormat, Sfmt) {
  struct Case {
    const char* pattern;
    std::vector<Value> values;
    const char* out;
    int error;
  } cases[] = {
      {"%1 of %2", {I(3), I(10)}, "3 of 10", 0},
      {"100%%", {}, "100%", 0},
      {"%1%1", {S("ab")}, "abab", 0},
      {"%10!", {I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), S("ten")}, "ten!", 0},
      {"%1 and %2", {S("x"), N()}, "x and ", 0},
      {"%1", {D(12, 31, 2024)}, "12/31/2024", 0},
      {"é%1é", {Dec("1.50")}, "é1.5é", 0},
      {"", {I(1)}, "", 0},
      {"%3", {I(1)}, kNull, -8017},
      {"%0", {I(1)}, kNull, -8017},
      {"%99999999999", {I(1)}, kNull, -8017},  // ten digits read, far beyond the list
      {"50%", {}, kNull, -8018},
      {"%x", {I(1)}, kNull, -8018},
      {"%(nosuch)", {}, kNull, -8018},
      {"%(errno", {}, kNull, -8018},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    g_raised.clear();
    qbx_pushMyStringP(mystr_create(c.pattern));
    pushList(c.values);
    ASSERT_EQ(rts_sfmt(2), 1);
    EXPECT_EQ(popText(), c.out);
    EXPECT_EQ(g_raised, c.error ? std::vector<int>{c.error} : std::vector<int>{});
  }
  // The error directives name the last error's details; errno reads as a number.
  g_raised.clear();
  qbx_pushMyStringP(mystr_create("[%(ERRNO)][%(errorline)]"));
  pushList({});
  rts_sfmt(2);
  std::string t = popText();
  EXPECT_TRUE(t.size() > 4 && t.front() == '[' && t.back() == ']') << t;
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(TextFormat, UsingThroughTheBuiltin) {
  struct Case {
    Value v;
    const char* format;
    const char* out;
  } cases[] = {
      {I(1234), "#,###.##", "1,234.00"},
      {Dec("-12.5"), "-$###.##", "-$ 12.50"},
      {S("42"), "&&&&", "0042"},
      {N(), "###", "   "},             // NULL: blanks as long as the format
      {I(5), "", kNull},                // an empty result is NULL
      {S("abc"), "###", "   "},         // a text that is not a number shows as blanks
      {I(123456), "###", "***"},        // too wide: stars
      {D(3, 4, 2025), "dd/mm/yyyy", "04/03/2025"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    c.v.push();
    qbx_pushMyStringP(mystr_create(c.format));
    ASSERT_EQ(rts_using(2), 1);
    EXPECT_EQ(popText(), c.out);
  }
}

TEST_F(TextFormat, AsciiAndOrdUnderBothSemantics) {
  struct Case {
    int logicalChars;
    int code;
    const char* ascii;
  } cases[] = {
      {4, 0, " "},    {4, 65, "A"},         {4, 233, "é"},      {4, 0x20AC, "€"},
      {4, -191, "A"}, {4, 0x110000, kNull}, {4, 0xD800, kNull}, {4, -256, kNull},
      {1, 65, "A"},   {1, 321, "A"},        {1, 256, kNull},    {1, 0, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.logicalChars) + ":" + std::to_string(c.code));
    QBX_LOGICAL_CHARS = c.logicalChars;
    qbx_pushInt(c.code);
    ASSERT_EQ(rts_ascii(1), 1);
    EXPECT_EQ(popText(), c.ascii);
  }
  struct OrdCase {
    int logicalChars;
    Value v;
    int ord;
  } ords[] = {
      {4, S("A"), 65}, {4, S("éa"), 233}, {1, S("éa"), 0xC3}, {4, S("\xff"), 0},
      {4, S(""), 0},   {1, S(""), 0},     {4, N(), INT_MIN},  {4, I(42), '4'},
  };
  for (const OrdCase& c : ords) {
    SCOPED_TRACE(c.logicalChars);
    QBX_LOGICAL_CHARS = c.logicalChars;
    c.v.push();
    ASSERT_EQ(rts_ord(1), 1);
    EXPECT_EQ(popInt(), c.ord);
  }
}

TEST_F(TextFormat, MultiByteMeasuresAndLstr) {
  struct Case {
    const char* text;
    int mblen, width;
  } cases[] = {{"a", 1, 1}, {"é", 2, 1}, {"€x", 3, 2}, {"日本", 3, 4}, {"", 0, 0}, {"\x80", -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    qbx_pushMyStringP(mystr_create(c.text));
    qbx_mblen(1);
    EXPECT_EQ(popInt(), c.mblen);
    qbx_pushMyStringP(mystr_create(c.text));
    qbx_width(1);
    EXPECT_EQ(popInt(), c.width);
  }
  // Without string files LSTR gives the key back.
  qbx_pushMyStringP(mystr_create("greeting.key"));
  rts_lstr(1);
  EXPECT_EQ(popText(), "greeting.key");
}

// LET dst = v1, v2, ... into CHAR, VARCHAR and STRING targets.
TEST_F(TextFormat, CommaConcatenationFollowsTheTarget) {
  struct Case {
    int code;  // T_Char, T_Varchar or T_String
    int length;
    std::vector<Value> values;
    const char* out;
  } cases[] = {
      {T_Char, 4, {S("abc"), S("def")}, "abcd"},
      {T_Char, 8, {S("ab"), NS(), S("c")}, "abc     "},
      {T_Char, 8, {S("ab"), N(), S("c")}, "ab      "},  // a NULL number keeps its width
      {T_Varchar, 16, {S("n="), I(7)}, "n=          7"},
      {T_Varchar, 5, {S("n="), S("1234")}, "n=123"},
      {T_String, 0, {S("n="), I(7)}, "n=          7"},
      {T_String, 0, {S("on "), D(1, 2, 2025)}, "on 01/02/2025"},
      {T_String, 0, {S("é"), S("€")}, "é€"},
      {T_Char, 2, {S("é€x")}, "é€"},  // two characters, whatever their bytes
      {T_String, 0, {N(), N()}, "            "},
      {T_String, 0, {NS(), S("a"), NS()}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    FieldType t{};
    t.ftType = (uint32_t)c.code;
    t.ftSize = c.code == T_String ? (int32_t)sizeof(void*) : c.length * QBX_LOGICAL_CHARS + 1;
    alignas(8) char storage[256] = {0};
    Field dst{storage, &t};
    field_init_null(&dst);
    qbx_pushRef(&dst);
    pushList(c.values);
    ASSERT_EQ(rts_doCat(2), 0);
    qbx_pushFieldP(&dst);
    EXPECT_EQ(popText(), c.out);
    if (c.code == T_String) field_init_null(&dst);
  }
}

}  // namespace
