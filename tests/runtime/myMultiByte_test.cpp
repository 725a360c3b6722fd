// Multi-byte text: codec, positions, whole-character cutting, case, widths.
#include "myMultiByte.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>
#include <memory>
#include <string>

#include "mbSwitches.h"

namespace {

using qbxtest::MbSwitches;

std::string utf8(uint32_t cp) {
  char buf[8];
  int n = my_wcToUtf8(buf, static_cast<wchar_t>(cp));
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// A heap copy of exactly strlen + 1 bytes, so any read or write past the
// text's NUL is caught by the address sanitizer.
std::unique_ptr<char[]> exact(const std::string& s) {
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

TEST(MyMultiByte, Utf8LengthValidatesLeadAndFollowingBytes) {
  struct Case {
    const char* bytes;
    int max;
    int len;
  } cases[] = {
      {"\xC3\xA9", 6, 2},           {"\xC3" "A", 6, -1},          {"\xF0\x9F\x98\x80", 6, 4},
      {"\xF0\x9F\x98\x80", 3, -1},  {"A", 6, 1},                   {"A", 0, -1},
      {"", 6, 0},                   {"\x80", 6, -1},               {"\xBF", 6, -1},
      {"\xFE", 6, -1},              {"\xFF", 6, -1},               {"\xF8\x88\x80\x80\x80", 6, 5},
      {"\xFC\x84\x80\x80\x80\x80", 6, 6}, {"\xE6\x97", 6, -1},      // cut short by the NUL
      {"\xED\xA0\x80", 6, 3},       // a surrogate is not rejected
      {"\xC0\x80", 6, 2},           // nor an overlong form
  };
  for (const Case& c : cases) {
    auto p = exact(c.bytes);
    EXPECT_EQ(my_utf8Len(p.get(), c.max), c.len) << c.bytes;
  }
  EXPECT_EQ(my_utf8Len(nullptr, 6), 0);
}

TEST(MyMultiByte, CodecRoundTripsEveryLengthAndRejectsWhatItCannotEncode) {
  const uint32_t cps[] = {0x41, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0x10000,
                          0x1F600, 0x10FFFF, 0x1FFFFF, 0x200000, 0x3FFFFFF, 0x4000000, 0x7FFFFFFF};
  const int lens[] = {1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6};
  for (size_t i = 0; i < std::size(cps); i++) {
    std::string s = utf8(cps[i]);
    ASSERT_EQ(static_cast<int>(s.size()), lens[i]) << std::hex << cps[i];
    uint32_t uc = 0;
    wchar_t wc = 0;
    EXPECT_EQ(my_utf8ToUc(&uc, s.c_str(), 6), lens[i]);
    EXPECT_EQ(my_utf8ToWc(&wc, s.c_str(), 6), lens[i]);
    EXPECT_EQ(uc, cps[i]);
    EXPECT_EQ(static_cast<uint32_t>(wc), cps[i]);
  }
  char buf[8];
  EXPECT_EQ(my_wcToUtf8(buf, static_cast<wchar_t>(0x80000000u)), -1);
  EXPECT_EQ(my_wcToUtf8(nullptr, 0x41), 0);

  uint32_t out = 77;
  EXPECT_EQ(my_utf8ToUc(&out, "\xC3" "A", 6), -1);
  EXPECT_EQ(out, 77u);  // unchanged on an invalid sequence
  EXPECT_EQ(my_utf8ToUc(&out, "", 6), 0);
  EXPECT_EQ(out, 0u);
  out = 77;
  EXPECT_EQ(my_utf8ToUc(&out, nullptr, 6), 0);
  EXPECT_EQ(out, 77u);

  MbSwitches sw;
  EXPECT_EQ(myuctomb(buf, 0xE9), 2);
  EXPECT_EQ(std::string(buf, 2), "\xC3\xA9");
}

TEST(MyMultiByte, ClassificationTreatsNonAsciiAsLetters) {
  MbSwitches sw;
  EXPECT_TRUE(mymbc_isdigit("7"));
  EXPECT_FALSE(mymbc_isdigit("a"));
  EXPECT_TRUE(mymbc_isalpha("\xC3\xA9"));
  EXPECT_TRUE(mymbc_isalnum("\xE6\x97\xA5"));
  EXPECT_FALSE(mymbc_isalnum("-"));
  EXPECT_TRUE(mymbc_isspace(" "));
  EXPECT_TRUE(mymbc_isspace("\xE3\x80\x80"));  // U+3000 ideographic space
  EXPECT_FALSE(mymbc_isspace("\xC2\xA0x"));     // no-break space is not a space
  EXPECT_FALSE(mymbc_isspace("\xE3\x80"));      // truncated sequence
}

TEST(MyMultiByte, PositionsCountWholeCharacters) {
  MbSwitches sw;
  const char* t = "a\xC3\xA9\xE6\x97\xA5" "b";  // a é 日 b
  EXPECT_EQ(mymbs_byteIndex(t, 0), 0);
  EXPECT_EQ(mymbs_byteIndex(t, -3), 0);
  EXPECT_EQ(mymbs_byteIndex(t, 2), 3);
  EXPECT_EQ(mymbs_byteIndex(t, 3), 6);
  EXPECT_EQ(mymbs_byteIndex(t, 99), 7);
  EXPECT_EQ(mymbs_byteIndex("a\xFF" "bc", 3), 1);  // stops at the invalid byte
  EXPECT_EQ(mymbs_charIndex(t, 2), 2);             // é starts within 2 bytes
  EXPECT_EQ(mymbs_charIndex(t, 3), 2);
  EXPECT_EQ(mymbs_charIndex(t, 4), 3);
  EXPECT_EQ(mymbs_charIndex(t, 99), 4);
  EXPECT_EQ(mymbs_charIndex(t, 0), 0);

  MbSwitches single(1, false);
  EXPECT_EQ(mymbs_byteIndex(t, 99), 99);
  EXPECT_EQ(mymbs_charIndex(t, 5), 5);
}

TEST(MyMultiByte, SubstringBlanksSplitCharactersAndStopsAtEndOrInvalid) {
  MbSwitches sw(1);
  struct Case {
    const char* src;
    int start, n;
    const char* want;
  } cases[] = {
      {"a\xC3\xA9 b", 2, 2, "  "},            // tail of é, then the text's blank
      {"a\xC3\xA9 b", 0, 2, "a "},            // é runs over the end of the copy
      {"a\xC3\xA9 b", 1, 2, "\xC3\xA9"},
      {"a\xC3\xA9 b", 1, 3, "\xC3\xA9 "},
      {"a\xC3\xA9 b", 2, 1, " "},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 1, 5, "  \xE6\x9C\xAC"},  // 日本 from inside 日
      {"\xE6\x97\xA5\xE6\x9C\xAC", 1, 4, "    "},               // and 本 runs over
      {"\xE6\x97\xA5\xE6\x9C\xAC", 1, 1, " "},
      {"ab", 1, 5, "b"},                      // the text ends inside the range
      {"ab", 2, 5, ""},
      {"ab", 5, 1, ""},                       // and before start
      {"a\xFF" "bc", 0, 4, "a"},              // invalid inside the range: cut
      {"\xFF" "abc", 1, 2, ""},               // invalid before start: empty
      {"a\xE6\x97", 0, 5, "a"},               // truncated sequence at the end
      {"abc", 0, 0, ""},
  };
  for (const Case& c : cases) {
    auto src = exact(c.src);
    char dst[32];
    memset(dst, 'X', sizeof dst);
    int n = mymbs_substr(dst, src.get(), c.start, c.n);
    EXPECT_STREQ(dst, c.want) << c.src << " " << c.start << "," << c.n;
    EXPECT_EQ(n, static_cast<int>(strlen(c.want)));
  }

  MbSwitches single(1, false);
  char dst[16];
  mymbs_substr(dst, "a\xC3\xA9 b", 2, 2);
  EXPECT_STREQ(dst, "\xA9 ");  // bytes are characters
}

TEST(MyMultiByte, CharacterSemanticsSubstringAndTruncate) {
  MbSwitches sw(4);
  char dst[32];
  const char* t = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E" "x";  // 日本語x
  EXPECT_EQ(mymbs_substr_x(dst, t, 1, 2), 6);
  EXPECT_STREQ(dst, "\xE6\x9C\xAC\xE8\xAA\x9E");
  EXPECT_EQ(mymbs_substr_x(dst, t, 3, 9), 1);
  EXPECT_STREQ(dst, "x");
  EXPECT_EQ(mymbs_substr_x(dst, t, 5, 1), 0);
  EXPECT_EQ(mymbs_substr_x(dst, "a\xFF" "b", 0, 3), 1);  // stops at the invalid byte
  EXPECT_EQ(mymbs_substr_x(dst, "a\xFF" "b", 2, 1), 0);  // cannot skip past it
  EXPECT_STREQ(dst, "");

  char buf[32];
  strcpy(buf, t);
  mymbs_truncate_x(buf, 2);
  EXPECT_STREQ(buf, "\xE6\x97\xA5\xE6\x9C\xAC");
  strcpy(buf, "ab\xFF" "cd");
  mymbs_truncate_x(buf, 3);
  EXPECT_STREQ(buf, "ab");

  MbSwitches bytes(1);
  strcpy(buf, t);
  mymbs_truncate_x(buf, 4);  // byte semantics: blanks the split 本
  EXPECT_STREQ(buf, "\xE6\x97\xA5 ");
}

TEST(MyMultiByte, TruncateKeepsNBytesEndingOnAWholeCharacter) {
  MbSwitches sw;
  struct Case {
    const char* text;
    int n;
    const char* want;
  } cases[] = {
      {"a\xC3\xA9 b", 2, "a "},
      {"a\xC3\xA9 b", 3, "a\xC3\xA9"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4, "\xE6\x97\xA5 "},
      {"a\xFF" "bc", 3, "a  "},  // an invalid sequence before the cut becomes blanks
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    auto buf = exact(c.text);
    mymbs_truncate(buf.get(), c.n);
    EXPECT_STREQ(buf.get(), c.want) << c.text;
  }
  auto shortText = exact("ab");
  mymbs_truncate(shortText.get(), 10);  // nothing written past the text
  EXPECT_STREQ(shortText.get(), "ab");
}

TEST(MyMultiByte, CharAtAndDiscardIllegalBytes) {
  MbSwitches sw;
  char dst[8];
  EXPECT_EQ(mymbs_charat(dst, "a\xC3\xA9", 1), 2);
  EXPECT_STREQ(dst, "\xC3\xA9");
  EXPECT_EQ(mymbs_charat(dst, "a\xC3\xA9", 2), -1);
  EXPECT_STREQ(dst, " ");
  EXPECT_EQ(mymbs_charat(dst, "a\xC3\xA9", 3), 0);
  EXPECT_STREQ(dst, "");
  EXPECT_EQ(mymbs_charat(dst, "a", 5), 0);  // past the end: nothing read there

  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\x41\xFF\x42", "A?B"},
      {"\xC3", "?"},
      {"\xC3\xA9\xE6\x97", "\xC3\xA9??"},
      {"\xE6\x97\xA5", "\xE6\x97\xA5"},
      {"\x80\x80x", "??x"},
  };
  for (const Case& c : cases) {
    auto buf = exact(c.in);
    mymbs_discardIllegalBytes(buf.get());
    EXPECT_STREQ(buf.get(), c.out);
  }
}

TEST(MyMultiByte, CaseConversionByCharacterWhateverTheProcessLocale) {
  MbSwitches sw;
  setlocale(LC_ALL, "C");  // the conversion must not rely on the process locale
  struct Case {
    const char* src;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"h\xC3\xA9llo W\xC3\xB6rld", "H\xC3\x89LLO W\xC3\x96RLD", "h\xC3\xA9llo w\xC3\xB6rld"},
      {"Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", "stra\xC3\x9F" "e"},    // ß has no single upper
      {"\xCE\xB1\xCE\x92\xCE\xB3", "\xCE\x91\xCE\x92\xCE\x93", "\xCE\xB1\xCE\xB2\xCE\xB3"},  // αΒγ
      {"\xE6\x97\xA5" "a", "\xE6\x97\xA5" "A", "\xE6\x97\xA5" "a"},
      {"\x61\xFF\x62", "A", "a"},                                      // stops at the invalid byte
      {"", "", ""},
  };
  for (const Case& c : cases) {
    char buf[64];
    EXPECT_STREQ(mymbs_toupper(buf, c.src), c.upper) << c.src;
    EXPECT_STREQ(mymbs_tolower(buf, c.src), c.lower) << c.src;
    strcpy(buf, c.src);  // in place
    EXPECT_STREQ(mymbs_toupper(buf, buf), c.upper);
  }
  // A character whose other case takes more bytes (ɐ U+0250 -> Ɐ U+2C6F),
  // converted in place, must not overwrite what follows it.
  char grow[32] = "\xC9\x90\xC9\x90x";
  EXPECT_STREQ(mymbs_toupper(grow, grow), "\xE2\xB1\xAF\xE2\xB1\xAFX");

  char buf[32];
  EXPECT_STREQ(mymbs_capitalize(buf, "hELLO"), "Hello");
  EXPECT_STREQ(mymbs_capitalize(buf, "\xC3\xA9MILE ZOLA"), "\xC3\x89mile zola");
  EXPECT_STREQ(mymbs_capitalize(buf, "\xFF" "abc"), "");

  EXPECT_TRUE(mymbc_iseqIgnoreCase("\xC3\xA9", "\xC3\x89"));
  EXPECT_TRUE(mymbc_iseqIgnoreCase("a", "A"));
  EXPECT_FALSE(mymbc_iseqIgnoreCase("a", "b"));
  EXPECT_FALSE(mymbc_iseqIgnoreCase("\xFF", "\xC3\xA9"));
  EXPECT_TRUE(mymbc_iseqIgnoreCase("\xFF", "\xFF"));
  EXPECT_LT(mymbc_cmpIgnoreCase("a", "B"), 0);
  EXPECT_GT(mymbc_cmpIgnoreCase("\xC3\xA9", "E"), 0);
  EXPECT_GT(mymbc_cmpIgnoreCase("\xFF", "\xF4\x8F\xBF\xBF"), 0);  // invalid sorts last

  MbSwitches single(1, false);
  EXPECT_STREQ(mymbs_toupper(buf, "ab\xC3\xA9"), "AB\xC3\xA9");  // bytes via toupper
}

TEST(MyMultiByte, DisplayWidthOfWideAndCombiningCharacters) {
  MbSwitches sw;
  struct Case {
    uint32_t cp;
    int width;
  } cases[] = {
      {0x41, 1},     {0xE9, 1},     {0xAD, 0},      {0x300, 0},     {0x36F, 0},     {0x370, 1},
      {0x483, 0},    {0x488, 0},    // Me
      {0x200B, 0},   {0x200F, 0},   {0x2010, 1},    {0xFEFF, 0},    {0x1100, 2},    {0x115F, 2},
      {0x1160, 1},   {0x3000, 2},   {0x303E, 2},    {0x303F, 1},    {0x3041, 2},    {0x3096, 2},
      {0x3097, 1},   {0x3099, 2},   {0x309A, 2},    {0x30FF, 2},    {0x4E00, 2},    {0x9FD5, 2},
      {0x9FD6, 1},   {0xAC00, 2},   {0xD7A3, 2},    {0xD7A4, 1},    {0xFF01, 2},    {0xFF60, 2},
      {0xFF61, 1},   {0xFFE0, 2},   {0xFFE6, 2},    {0xFFE7, 1},    {0x1F300, 2},   {0x1F320, 2},
      {0x1F321, 1},  {0x1F600, 2},  {0x20000, 2},   {0x2A6D6, 2},   {0x2A6D7, 1},   {0x2FFFF, 1},
      {0x30000, 1},  {0x10FFFF, 1}, {0x7FFFFFFF, 1},
  };
  for (const Case& c : cases) {
    std::string s = utf8(c.cp);
    EXPECT_EQ(mymbc_width(s.c_str()), c.width) << std::hex << c.cp;
    int len;
    EXPECT_EQ(mymbc_widthLen(s.c_str(), &len), c.width);
    EXPECT_EQ(len, static_cast<int>(s.size()));
  }
  EXPECT_EQ(mymbc_width(""), 1);
  EXPECT_EQ(mymbc_width("\xFF"), 1);
  EXPECT_EQ(mymbc_width("\xE6\x97"), 1);  // truncated: invalid

  EXPECT_EQ(mymbs_width("\xE6\x97\xA5\xE6\x9C\xAC"), 4);  // 日本
  EXPECT_EQ(mymbs_width("e\xCC\x81"), 1);                 // e + U+0301
  EXPECT_EQ(mymbs_width("ab\xFF\xE6\x97\xA5"), 2);        // stops at the invalid byte
  EXPECT_EQ(mymbs_width(""), 0);

  const char* jp = "\xE6\x97\xA5\xE6\x9C\xAC";
  EXPECT_EQ(mymbs_xToIndex(jp, 0), 0);
  EXPECT_EQ(mymbs_xToIndex(jp, 1), 3);  // a straddling wide character is taken whole
  EXPECT_EQ(mymbs_xToIndex(jp, 2), 3);
  EXPECT_EQ(mymbs_xToIndex(jp, 3), 6);
  EXPECT_EQ(mymbs_xToIndex(jp, 9), 6);
  EXPECT_EQ(mymbs_indexToX(jp, 0), 0);
  EXPECT_EQ(mymbs_indexToX(jp, 3), 2);
  EXPECT_EQ(mymbs_indexToX(jp, 6), 4);
  EXPECT_EQ(mymbs_indexToX("ab", 5), 5);            // past the end one column per byte
  EXPECT_EQ(mymbs_indexToX("a\xFF\xE6\x97\xA5", 5), 5);

  MbSwitches single(1, false);
  EXPECT_EQ(mymbs_width(jp), 6);
  EXPECT_EQ(mymbc_width(jp), 1);
}

}  // namespace
