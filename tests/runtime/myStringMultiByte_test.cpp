// Counted strings and string buffers over UTF-8 text: case conversion (also
// when the other case takes more bytes), whole-character substrings,
// character positions and display widths.
#include <gtest/gtest.h>

#include <string>

#include "mbSwitches.h"
#include "myString.h"
#include "myStringBuffer.h"

namespace {

using qbxtest::MbSwitches;

// U+0250 (2 bytes) upper-cases to U+2C6F (3 bytes); U+023A (2 bytes)
// lower-cases to U+2C65 (3 bytes).
const std::string kTurnedA = "\xc9\x90", kTurnedAUpper = "\xe2\xb1\xaf";
const std::string kAStroke = "\xc8\xba", kAStrokeLower = "\xe2\xb1\xa5";

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

TEST(MyStringMultiByte, CaseConversion) {
  MbSwitches mb;
  MyString* upper = mystr_create("ALREADY UPPER");
  EXPECT_EQ(mystr_toUpperCase(upper), upper);
  EXPECT_EQ(mystr_toLowerCase(mystr_create("MiXeD \xc3\x89t\xc3\xa9")), mystr_create("mixed \xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(mystr_toUpperCase(mystr_create("a\xff" "b")), mystr_create("A"));  // stops at the invalid byte
  // Longer in bytes after conversion, also beyond the local working area.
  for (int n : {3, 600}) {
    MyString* s = mystr_create(repeat(kTurnedA, n).c_str());
    EXPECT_EQ(mystr_toUpperCase(s), mystr_create(repeat(kTurnedAUpper, n).c_str())) << n;
  }
  EXPECT_EQ(mystr_toUpperCase(nullptr), nullptr);
  EXPECT_TRUE(mystr_equalsIgnoreCase(mystr_create("\xc3\x89T\xc3\x89"), mystr_create("\xc3\xa9t\xc3\xa9")));
  EXPECT_TRUE(mystr_equalsIgnoreCaseS(mystr_create("AbC"), "aBc"));
  EXPECT_FALSE(mystr_equalsIgnoreCaseS(mystr_create("AbC"), nullptr));
  EXPECT_EQ(mystr_compareIgnoreCase(mystr_create("abc"), mystr_create("ABC")), 0);
}

// In-place conversion must grow the buffer when the converted text is
// longer; len follows the new text.
TEST(MyStringMultiByte, BufferCaseConversionGrowsTheBuffer) {
  MbSwitches mb;
  struct Case {
    std::string in, out;
    void (*fn)(StringBuffer*);
  } cases[] = {
      {repeat(kTurnedA, 10), repeat(kTurnedAUpper, 10), mystrb_toUpperCase},
      {repeat(kAStroke, 700), repeat(kAStrokeLower, 700), mystrb_toLowerCase},
      {"x" + kTurnedA + "y", "X" + kTurnedAUpper + "Y", mystrb_toUpperCase},
      {"ab\xff" "cd", "AB", mystrb_toUpperCase},  // the conversion ends at an invalid byte
  };
  for (const Case& c : cases) {
    StringBuffer* b = StringBuffer_createN(static_cast<int>(c.in.size()));  // exactly full
    mystrb_setS(b, c.in.c_str());
    c.fn(b);
    EXPECT_EQ(std::string(b->str), c.out);
    EXPECT_EQ(b->len, static_cast<int>(c.out.size()));
    EXPECT_GE(b->capacity, b->len);
    StringBuffer_free(b);
  }
}

TEST(MyStringMultiByte, SubStrings) {
  MbSwitches mb;
  MyString* s = mystr_create("a\xc3\xa9 b");  // a, é, blank, b
  EXPECT_EQ(mystr_subString(s, 2, 3), mystr_create("  "));  // the tail of é becomes a blank
  EXPECT_EQ(mystr_subString(s, 0, 1), mystr_create("a "));
  EXPECT_EQ(mystr_subString(s, 3, 10), mystr_create(" b"));  // cut at the end
  EXPECT_EQ(mystr_subString(s, 9, 12), mystr_getBlank());
  EXPECT_EQ(mystr_subString(s, 3, 2), mystr_getBlank());
  // Character positions under character semantics, bytes under byte semantics.
  EXPECT_EQ(mystr_subString_x(s, 1, 2), mystr_create("\xc3\xa9 "));
  EXPECT_EQ(mystr_subString_x(s, 2, 1), mystr_getBlank());
  EXPECT_EQ(mystr_subString_x(s, 2, 40), mystr_create(" b"));
  EXPECT_EQ(mystr_getIndexOfStr_x(s, mystr_create("b"), 1), 3);
  EXPECT_EQ(mystr_getIndexOfStr_x(s, mystr_create("b"), 4), -1);
  {
    MbSwitches bytes(1);
    EXPECT_EQ(mystr_subString_x(s, 1, 2), mystr_create("\xc3\xa9"));
    EXPECT_EQ(mystr_getIndexOfStr_x(s, mystr_create("b"), 1), 4);
  }
  StringBuffer* b = StringBuffer_create();
  mystrb_setS(b, "a\xc3\xa9 b");
  EXPECT_EQ(mystrb_subString(b, 2, 3), mystr_create("  "));
  EXPECT_EQ(mystrb_subString_x(b, 1, 1), mystr_create("\xc3\xa9"));
  EXPECT_EQ(mystrb_getIndexOfStr_x(b, mystr_create(" "), 0), 2);
  StringBuffer_free(b);
}

TEST(MyStringMultiByte, BufferCharacterEditing) {
  MbSwitches mb;
  StringBuffer* b = StringBuffer_create();
  mystrb_appendMBChar(b, "\xe6\x97\xa5rest");  // one character: 日
  mystrb_appendMBChar(b, "\xff");              // invalid: nothing
  mystrb_appendMBChar(b, "");
  EXPECT_STREQ(b->str, "\xe6\x97\xa5");
  EXPECT_EQ(mystrb_insertMBCharAt(b, 0, "\xc3\xa9x"), 2);
  EXPECT_EQ(mystrb_insertMBCharAt(b, 99, "x"), 0);
  EXPECT_EQ(mystrb_insertMBCharAt(b, 0, "\xc3"), 0);
  EXPECT_STREQ(b->str, "\xc3\xa9\xe6\x97\xa5");
  mystrb_deleteCharAt(b, 2);  // removes the whole 日
  EXPECT_STREQ(b->str, "\xc3\xa9");
  EXPECT_EQ(b->len, 2);

  // replaceAt_x counts characters; too few characters after pos: nothing.
  struct Case {
    int pos, n;
    const char* out;
  } cases[] = {{1, 1, "aX\xc3\xa9\xe6\x97\xa5"}, {1, 3, "aX"}, {1, 4, "a\xc3\xa9\xc3\xa9\xe6\x97\xa5"},
               {4, 0, "a\xc3\xa9\xc3\xa9\xe6\x97\xa5X"}, {-1, 1, "a\xc3\xa9\xc3\xa9\xe6\x97\xa5"}};
  for (const Case& c : cases) {
    mystrb_setS(b, "a\xc3\xa9\xc3\xa9\xe6\x97\xa5");
    mystrb_replaceAt_x(b, c.pos, c.n, mystr_create("X"));
    EXPECT_STREQ(b->str, c.out) << c.pos << "," << c.n;
  }
  EXPECT_TRUE(mystrb_equalsIgnoreCase(b, mystr_create("A\xc3\x89\xc3\x89\xe6\x97\xa5")));
  EXPECT_TRUE(mystrb_equalsIgnoreCaseS(b, "A\xc3\xa9\xc3\x89\xe6\x97\xa5"));
  StringBuffer_free(b);
}

TEST(MyStringMultiByte, WidthAndLength) {
  MbSwitches mb;
  StringBuffer* b = StringBuffer_create();
  const char* wide3 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 日本語: width 2 each
  struct Case {
    int width, length, measureOnly, logical, result;
  } cases[] = {
      {4, 0, 0, 4, 6},  // two of three double-width characters
      {5, 0, 0, 4, 6},  // the third would straddle
      {0, 0, 0, 4, 9},  // no limits: unchanged
      {0, 2, 0, 4, 6},  // two characters
      {0, 4, 0, 1, 3},  // four bytes under byte semantics: one whole character
      {6, 1, 0, 4, 3},  // the length limits first
      {4, 0, 1, 4, 6},  // measure only
  };
  for (const Case& c : cases) {
    MbSwitches sem(c.logical);
    mystrb_setS(b, wide3);
    EXPECT_EQ(mystrb_truncateWidth(b, c.width, c.length, c.measureOnly), c.result) << c.width << "/" << c.length;
    EXPECT_EQ(b->len, c.measureOnly ? 9 : c.result);
  }
  mystrb_setS(b, "\xe6\x97\xa5");
  mystrb_expandWidth(b, 5);
  EXPECT_STREQ(b->str, "\xe6\x97\xa5   ");
  mystrb_expandWidth(b, 1);
  EXPECT_EQ(b->len, 6);
  StringBuffer_free(b);
}

}  // namespace
