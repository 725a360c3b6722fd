// Character-set names and Chinese conversion: the codeset alias file, the
// character-set report, and the GBK <-> Big5 converters with their results.
#include "myCharset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support.h"

namespace {

struct Converted {
  int rc;
  std::string out;
  size_t inLeft;
};

Converted run(int (*fn)(const char**, size_t*, char**, size_t*), const std::string& input, size_t space) {
  std::string buffer(space, '\0');
  const char* in = input.data();
  size_t inLeft = input.size();
  char* out = buffer.data();
  size_t outLeft = space;
  int rc = fn(&in, &inLeft, &out, &outLeft);
  EXPECT_EQ(in, input.data() + (input.size() - inLeft)) << "input pointer and count move together";
  EXPECT_EQ(out - buffer.data(), static_cast<long>(space - outLeft)) << "output pointer and count move together";
  return {rc, buffer.substr(0, space - outLeft), inLeft};
}

TEST(MyCharset, SimplifiedToTraditional) {
  struct Case {
    std::string in;
    size_t space;
    int rc;
    std::string out;
    size_t inLeft;
  } cases[] = {
      {"\xB9\xFA", 8, 0, "\xB0\xEA", 0},              // guo: simplified -> traditional form
      {"\xB0\xA1", 8, 0, "\xB0\xDA", 0},
      {"\xA1\xA1", 8, 0, "\xA1\x40", 0},              // ideographic space
      {"abc", 8, 0, "abc", 0},
      {"a\xB9\xFA" "b", 8, 0, "a\xB0\xEA" "b", 0},
      {"ab\xB9", 8, MYCONV_INCOMPLETE, "ab", 1},      // lone lead byte stays unconsumed
      {"\xB9\xFA", 1, MYCONV_E2BIG, "", 2},           // no room for the pair
      {"ab", 1, MYCONV_E2BIG, "a", 1},
      {"\x80\x41", 8, MYCONV_EILSEQ, "", 2},          // outside the lead range
      {"\xFF\x41", 8, MYCONV_EILSEQ, "", 2},
      {"\xB9\x30", 8, MYCONV_EILSEQ, "", 2},          // trail byte below the range
      {"\xA2\xA1", 8, 0, "\xA1\xBC", 0},              // no equivalent: replacement pair
  };
  for (const Case& c : cases) {
    Converted r = run(myChineseSimp2Trad, c.in, c.space);
    EXPECT_EQ(r.rc, c.rc) << testing::PrintToString(c.in);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(r.inLeft, c.inLeft) << testing::PrintToString(c.in);
  }
}

TEST(MyCharset, TraditionalToSimplified) {
  struct Case {
    std::string in;
    size_t space;
    int rc;
    std::string out;
    size_t inLeft;
  } cases[] = {
      {"\xB0\xEA", 8, 0, "\xB9\xFA", 0},
      {"\xA4\x40", 8, 0, "\xD2\xBB", 0},  // yi
      {"\xA1\x40", 8, 0, "\xA1\xA1", 0},
      {"x\xA4\x40y", 8, 0, "x\xD2\xBBy", 0},
      {"\xA4", 8, MYCONV_INCOMPLETE, "", 1},
      {"\xA4\x7F", 8, MYCONV_EILSEQ, "", 2},  // between the two trail ranges
      {"\xA4\xA0", 8, MYCONV_EILSEQ, "", 2},
      {"\xA4\x40", 1, MYCONV_E2BIG, "", 2},
      {"\x81\x40", 8, 0, "\xA1\xF5", 0},      // user-defined area: replacement pair
  };
  for (const Case& c : cases) {
    Converted r = run(myChineseTrad2Simp, c.in, c.space);
    EXPECT_EQ(r.rc, c.rc) << testing::PrintToString(c.in);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(r.inLeft, c.inLeft) << testing::PrintToString(c.in);
  }
}

TEST(MyCharset, RoundTripOfCommonCharacters) {
  // A few frequent characters whose traditional form maps back to the same
  // simplified one.
  const std::string simplified = "\xD6\xD0\xB9\xFA\xC8\xCB\xC3\xF1\xD1\xA7\xCF\xB0";  // zhong guo ren min xue xi
  Converted trad = run(myChineseSimp2Trad, simplified, 64);
  ASSERT_EQ(trad.rc, 0);
  EXPECT_EQ(trad.out.size(), simplified.size());
  Converted back = run(myChineseTrad2Simp, trad.out, 64);
  ASSERT_EQ(back.rc, 0);
  EXPECT_EQ(back.out, simplified);
}

}  // namespace
