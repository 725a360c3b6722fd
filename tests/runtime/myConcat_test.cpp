// Concatenation buffer: number profiles, NULL renderings, fixed buffers that drop what does not
// fit, growing buffers past the inline area, and COLUMN padding.
#include <gtest/gtest.h>

#include <string>

#include "myConcat.h"
#include "myString.h"
#include "opSupport.h"

using namespace optest;

namespace {

// Runs one buffer through its whole life: set up, append the values in order, copy the text,
// delete. The copy must come before the delete, which leaves text null, as the check confirms.
std::string concat(int profile, int size, std::vector<Var> values) {
  ConcatBuffer b;
  initConcatBuffer(&b, profile, size);
  for (auto& v : values) appendFieldToConcatBuffer(&b, &v.f);
  std::string out = b.text;
  deleteConcatBuffer(&b);
  EXPECT_EQ(b.text, nullptr);
  return out;
}

// References made by str() are kept here until the test's end frees them, after the last concat
// has read them.
std::vector<MyString*> g_strings;

Var str(const char* text) {
  Var v(FT_String);
  MyString* s = nullptr;
  s_ass(&s, mystr_create(text));
  g_strings.push_back(s);
  std::memcpy(v.data, &s, sizeof s);
  return v;
}

Var column(int c) {
  Var v = ofType(T_Column, 4);
  std::memcpy(v.data, &c, 4);
  return v;
}

TEST(Concat, ProfilesNullsAndColumns) {
  Var x = str("x");
  // Profile 2 pads numbers to full width: nine blanks and 42 make 11 characters. Profile 1 drops
  // the padding.
  EXPECT_EQ(concat(2, 0, {I(42), x}), "         42x");
  EXPECT_EQ(concat(1, 0, {I(42), x}), "42x");
  EXPECT_EQ(concat(2, 0, {S(QBX_NULL_SHORT)}), "      ");
  EXPECT_EQ(concat(1, 0, {S(QBX_NULL_SHORT)}), "");
  EXPECT_EQ(concat(1, 5, {str("abcdefg"), str("z")}), "abcde");
  // Padding stops just before the column: three letters and six blanks fill nine places, so the
  // next text would start at 10. A newline restarts the count.
  EXPECT_EQ(concat(1, 0, {str("abc"), column(10)}), "abc      ");
  EXPECT_EQ(concat(1, 0, {str("abc\n"), column(10)}), "abc\n         ");
  std::string longText(600, 'q');
  EXPECT_EQ(concat(1, 0, {str(longText.c_str()), str("!")}), longText + "!") << "a growing buffer never cuts";
  for (MyString*& p : g_strings) s_free(&p);
  g_strings.clear();
}

}  // namespace
