// C-string utilities: case-insensitive comparison, CHAR/VARCHAR copies,
// positions, tokenizers, bounded copies, LIKE and MATCHES.
#include "myStrUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mbSwitches.h"

namespace {

using qbxtest::MbSwitches;

int sign(int v) { return (v > 0) - (v < 0); }

TEST(MyStrUtil, CaseInsensitiveComparison) {
  MbSwitches sw;
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},
      {"abc", "abd", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"", "\xC3\xA9", -1},
      {"Stra\xC3\x9F" "e", "STRASSE", 1},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 0},
      {"\xC3\xA9", "e", 1},
      {"\xFF", "a", -1},         // invalid a
      {"\xC3\xA9", "\xFF", 1},   // invalid b after a valid character
      {"[", "a", -1},            // ASCII folds to lower case: '[' < 'a'
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(mystrcasecmp(c.a, c.b)), c.sign) << c.a << " / " << c.b;
  }
  const char* same = "\xFF";
  EXPECT_EQ(mystrcasecmp(same, same), 0);

  EXPECT_EQ(mystrncasecmp("abcX", "ABCy", 3), 0);
  EXPECT_NE(mystrncasecmp("abcX", "ABCy", 4), 0);
  EXPECT_EQ(mystrncasecmp("a", "b", 0), 0);
  EXPECT_EQ(mystrncasecmp("\xC3\xA9x", "\xC3\x89y", 2), 0);  // n counts a's bytes
  EXPECT_LT(mystrncasecmp("", "\xC3\xA9", 5), 0);             // a ended, b valid
  EXPECT_EQ(mystrncasecmp("\xFF", "\xFE", 5), 0);             // both invalid
  EXPECT_GT(mystrncasecmp("\xC3\xA9", "\xFF", 5), 0);         // invalid b
  EXPECT_EQ(mystrncasecmp("ab", "AB", 10), 0);
  EXPECT_LT(mystrncasecmp("ab", "ABc", 10), 0);
}

TEST(MyStrUtil, Lengths) {
  MbSwitches sw;
  EXPECT_EQ(mystrclippedlen("ab  "), 2);
  EXPECT_EQ(mystrclippedlen("  "), 0);
  EXPECT_EQ(mystrclippedlen("a\tb\t"), 4);  // only blanks are clipped
  EXPECT_EQ(mystrCharLen("a\xC3\xA9\xE6\x97\xA5"), 3);
  EXPECT_EQ(mystrCharLen("ab\xFF" "cd"), 2);
  EXPECT_EQ(mystrClippedCharLen("\xC3\xA9\xC3\xA9  "), 2);
}

TEST(MyStrUtil, ExpandAndTruncatedUnderBothSemantics) {
  {
    MbSwitches sw(4);
    char buf[4 * 4 + 1] = "\xC3\xA9" "a";  // CHAR(4) holding two characters
    EXPECT_EQ(mystrExpandLen(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "\xC3\xA9" "a  ");
    char full[2 * 4 + 1] = "\xE6\x97\xA5\xE6\x9C\xAC";
    EXPECT_EQ(mystrExpandLen(full, sizeof full), 6);
    EXPECT_STREQ(full, "\xE6\x97\xA5\xE6\x9C\xAC");

    char t[32] = "\xE6\x97\xA5\xE6\x9C\xAC   ";
    EXPECT_EQ(mystrTruncated(t, 2), 0);  // only blanks cut off
    EXPECT_STREQ(t, "\xE6\x97\xA5\xE6\x9C\xAC");
    strcpy(t, "ab c");
    EXPECT_EQ(mystrTruncated(t, 2), 1);
    EXPECT_STREQ(t, "ab");
    strcpy(t, "a\xFF");
    EXPECT_EQ(mystrTruncated(t, 5), 1);  // the invalid tail is cut off
  }
  MbSwitches bytes(1);
  char buf[6] = "ab";
  EXPECT_EQ(mystrExpandLen(buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "ab   ");
}

// CHAR padding against a walk of one character at a time (my_utf8Len, as
// the padding counts them): ASCII runs longer than a word, a multi-byte or
// invalid byte or a NUL at every place around a word's end, texts longer
// than the declared characters, storages whose end cuts a word; in
// character semantics with UTF-8 known and not yet known (cmax 0), in a
// single-byte set and in byte semantics. The whole storage must match.
TEST(MyStrUtil, ExpandLenMatchesTheCharacterWalk) {
  auto reference = [](std::string buf, int size) {
    int declared = (size - 1) / (QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1);
    int pos = 0, count = 0;
    for (;;) {
      if (count >= declared) break;
      int l = !mymb_ismb ? (buf[(size_t)pos] ? 1 : 0) : my_utf8Len(buf.data() + pos, mymb_cmax);
      if (l <= 0) break;
      pos += l;
      count++;
    }
    int blanks = std::min(declared - count, size - 1 - pos);
    int len;
    if (QBX_LOGICAL_CHARS < 2) {
      len = (int)strnlen(buf.data(), (size_t)size - 1);
      if (len < declared) buf.replace((size_t)len, (size_t)(declared - len), (size_t)(declared - len), ' ');
      len = std::max(len, declared);
      buf[(size_t)len] = '\0';
    } else if (blanks <= 0) {
      len = (int)std::strlen(buf.data());
    } else {
      buf.replace((size_t)pos, (size_t)blanks, (size_t)blanks, ' ');
      buf[(size_t)(pos + blanks)] = '\0';
      len = pos + blanks;
    }
    return std::make_pair(len, buf);
  };
  const std::string ascii = "the quick brown fox jumps over the lazy dog!";
  std::vector<std::string> texts = {"", "a", ascii.substr(0, 7), ascii.substr(0, 8), ascii.substr(0, 9),
                                    ascii.substr(0, 16), ascii, "\xC3\xA9t\xC3\xA9"};
  for (size_t at = 0; at < 20; at++)
    for (const char* odd : {"\xC3\xA9", "\xE6\x97\xA5", "\xFF", "\x80"}) texts.push_back(ascii.substr(0, at) + odd + ascii.substr(at, 12));
  struct Mode {
    int logical;
    bool multiByte;
    int cmax;
  } modes[] = {{4, true, 6}, {4, true, 0}, {2, true, 6}, {4, false, 1}, {1, true, 6}, {1, false, 1}};
  for (const Mode& m : modes) {
    MbSwitches sw(m.logical, m.multiByte);
    mymb_cmax = m.cmax;
    for (int chars : {1, 5, 8, 9, 16, 17, 30}) {
      int size = chars * (m.logical > 0 ? m.logical : 1) + 1;
      for (const std::string& text : texts) {
        // The storage holds the text cut to it, then leftovers of an earlier value.
        std::string buf(text.substr(0, (size_t)size - 1));
        buf.resize((size_t)size, '\0');
        for (size_t i = std::min(text.size() + 1, (size_t)size); i < (size_t)size; i++) buf[i] = 'x';
        auto want = reference(buf, size);
        std::string got = buf;
        EXPECT_EQ(mystrExpandLen(got.data(), size), want.first) << m.logical << "/" << m.cmax << " " << chars << " " << text;
        EXPECT_EQ(got, want.second) << m.logical << "/" << m.cmax << " " << chars << " " << text;
      }
    }
  }
}

TEST(MyStrUtil, CopyIntoCharAndVarcharStorage) {
  struct Case {
    int logical;
    bool multiByte;
    bool fix;
    int length;
    const char* src;
    const char* want;
  } cases[] = {
      // single-byte set: bytes
      {1, false, true, 4, "ab", "ab  "},
      {1, false, false, 4, "ab", "ab"},
      {1, false, true, 2, "abcd", "ab"},
      // multi-byte, byte semantics: whole characters while they fit
      {1, true, true, 4, "a\xC3\xA9", "a\xC3\xA9 "},
      {1, true, false, 4, "a\xC3\xA9", "a\xC3\xA9"},
      {1, true, true, 2, "a\xC3\xA9", "a "},  // é does not fit: a blank
      {1, true, false, 2, "a\xC3\xA9", "a "},  // for VARCHAR too
      {1, true, true, 4, "a\xFF" "b", "a   "},
      {1, true, false, 4, "a\xFF" "b", "a"},
      // multi-byte, character semantics: characters
      {4, true, true, 3, "\xE6\x97\xA5" "a", "\xE6\x97\xA5" "a "},
      {4, true, false, 3, "\xE6\x97\xA5" "a", "\xE6\x97\xA5" "a"},
      {4, true, true, 1, "\xE6\x97\xA5" "a", "\xE6\x97\xA5"},
      {4, true, true, 3, "a\xFF", "a"},  // no blanks after an invalid sequence
      {4, true, true, 0, "abc", ""},
  };
  for (const Case& c : cases) {
    MbSwitches sw(c.logical, c.multiByte);
    std::vector<char> dst(static_cast<size_t>(c.length * c.logical + 1), 'X');
    int n = c.fix ? mystrCopyToFixChar(dst.data(), c.length, c.src)
                  : mystrCopyToVarChar(dst.data(), c.length, c.src);
    EXPECT_STREQ(dst.data(), c.want) << c.src << " len " << c.length << " lc " << c.logical;
    EXPECT_EQ(n, static_cast<int>(strlen(c.want)));
  }
  // 6-byte forms are accepted by the codec but never overrun the storage.
  MbSwitches sw(4);
  std::vector<char> dst(2 * 4 + 1, 'X');
  const char* six = "\xFC\x84\x80\x80\x80\x80\xFC\x84\x80\x80\x80\x80";
  EXPECT_EQ(mystrCopyToFixChar(dst.data(), 2, six), 6);  // the second one would not fit the 8 bytes
  EXPECT_EQ(std::string(dst.data()), std::string(six, 6));
}

// The copy in character semantics against a walk of one character at a time:
// ASCII runs of every length up to past a word, a multi-byte, invalid or
// continuation byte at every place, cut by every declared length.
TEST(MyStrUtil, CopyInCharacterSemanticsMatchesTheCharacterWalk) {
  auto reference = [](const std::string& src, int length, bool pad) {
    const int room = length * QBX_LOGICAL_CHARS;
    std::string out;
    int count = 0;
    size_t pos = 0;
    for (; count < length; count++) {
      // A byte 1-127 is a character of its own, whatever the longest form.
      unsigned char b = static_cast<unsigned char>(src.c_str()[pos]);
      int l = b >= 1 && b <= 127 ? 1 : my_utf8Len(src.c_str() + pos, mymb_cmax);
      if (l < 0 || (int)out.size() + l > room) return out;  // no blanks after an invalid sequence
      if (l == 0) break;
      out.append(src, pos, (size_t)l);
      pos += (size_t)l;
    }
    if (pad) out.append((size_t)std::min(length - count, room - (int)out.size()), ' ');
    return out;
  };
  const std::string ascii = "customer 1234567 of the quick brown fox";
  std::vector<std::string> texts;
  for (size_t n = 0; n <= 20; n++) texts.push_back(ascii.substr(0, n));
  for (size_t at = 0; at < 20; at++)
    for (const char* odd : {"\xC3\xA9", "\xE6\x97\xA5", "\xFF", "\x80", "\x7F"})
      texts.push_back(ascii.substr(0, at) + odd + ascii.substr(at, 12));
  for (int cmax : {6, 0}) {
    MbSwitches sw(4, true);
    mymb_cmax = cmax;
    for (int length : {1, 7, 8, 9, 15, 16, 17, 30}) {
      for (const std::string& text : texts) {
        for (bool pad : {false, true}) {
          std::vector<char> dst(static_cast<size_t>(length * 4 + 1), 'X');
          int n = pad ? mystrCopyToFixChar(dst.data(), length, text.c_str())
                      : mystrCopyToVarChar(dst.data(), length, text.c_str());
          std::string want = reference(text, length, pad);
          EXPECT_EQ(std::string(dst.data()), want) << text << " len " << length << " pad " << pad << " cmax " << cmax;
          EXPECT_EQ(n, (int)want.size()) << text << " len " << length;
        }
      }
    }
  }
}

TEST(MyStrUtil, PositionsAndCharacterSearch) {
  MbSwitches sw;
  const char* t = "a\xC3\xA9\xE6\x97\xA5" "b";
  EXPECT_EQ(mystrByteIdx(t, 2), 3);
  EXPECT_EQ(mystrByteIdx(t, 0), 0);
  EXPECT_EQ(mystrByteIdx(t, 10), 7);
  EXPECT_EQ(mystrByteIdx("a\xFF" "b", 3), 1);
  EXPECT_EQ(mystrCharIdx(t, 2), 2);
  EXPECT_EQ(mystrCharIdx(t, 100), 4);
  EXPECT_EQ(mystrchr(t, 'b'), t + 6);
  EXPECT_EQ(mystrchr(t, 0xA9), nullptr);  // inside é: never found
  EXPECT_EQ(mystrchr(t, 0), nullptr);
  EXPECT_EQ(mystrchr("a\xFF" "b", 'b'), nullptr);
  MbSwitches single(1, false);
  EXPECT_EQ(mystrchr(t, 0xA9), t + 2);
}

TEST(MyStrUtil, Tokenizers) {
  MbSwitches sw;
  std::vector<std::string> got;
  char dst[64];
  const char* cur = "a,b,";
  while (char* tok = mystrtok(dst, &cur, ',')) got.emplace_back(tok);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", ""}));

  got.clear();
  cur = "x\\,y,\xC3\xA9\\\\z,end\\";  // escapes: \, \\ and a trailing backslash
  while (char* tok = mystrtok(dst, &cur, ',')) got.emplace_back(tok);
  EXPECT_EQ(got, (std::vector<std::string>{"x,y", "\xC3\xA9\\z", "end"}));

  got.clear();
  cur = "ab\xFF" "c,d";  // an invalid sequence ends the token and the text
  while (char* tok = mystrtok(dst, &cur, ',')) got.emplace_back(tok);
  EXPECT_EQ(got, (std::vector<std::string>{"ab"}));

  got.clear();
  char in2[] = "a,b,";
  char* c2 = in2;
  while (char* tok = mystrtok2(&c2, ',')) got.emplace_back(tok);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));

  got.clear();
  char in3[] = "p\\,q,,r";
  c2 = in3;
  while (char* tok = mystrtok2(&c2, ',')) got.emplace_back(tok);
  EXPECT_EQ(got, (std::vector<std::string>{"p,q", "", "r"}));

  got.clear();
  char in4[] = ",,a,,b\\,c,";
  c2 = in4;
  while (char* tok = mystrtok_r(&c2, ',')) got.emplace_back(tok);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b\\", "c"}));  // no escapes here

  got.clear();
  char in5[] = "ab\xFF" "c,d";
  c2 = in5;
  while (char* tok = mystrtok_r(&c2, ',')) got.emplace_back(tok);
  EXPECT_EQ(got, (std::vector<std::string>{"ab"}));
}

TEST(MyStrUtil, BoundedCopies) {
  char buf[6];
  memset(buf, 'X', sizeof buf);
  mystrlcpy(buf, "ab", sizeof buf);
  EXPECT_EQ(std::string(buf, 6), std::string("ab\0\0\0\0", 6));  // filled with NULs
  mystrlcpy(buf, "abcdefgh", sizeof buf);
  EXPECT_STREQ(buf, "abcde");
  mystrlcat(buf, "z", sizeof buf);
  EXPECT_STREQ(buf, "abcde");
  strcpy(buf, "ab");
  mystrlcat(buf, "cdefg", sizeof buf);
  EXPECT_STREQ(buf, "abcde");
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  mystrlcat(unterminated, "x", sizeof unterminated);  // nothing written
  EXPECT_EQ(std::string(unterminated, 4), "abcd");
}

struct PatternCase {
  const char* text;
  const char* pattern;
  int escape;
  int want;
};

TEST(MyStrUtil, Like) {
  MbSwitches sw;
  const PatternCase cases[] = {
      {"abc", "abc   ", 0, 1},
      {"abc   ", "abc", 0, 1},
      {"", "   ", 0, 1},
      {"", "", 0, 1},
      {"abc", "ab_", 0, 1},
      {"ab", "ab_", 0, 0},
      {"ab", "a%b", 0, 1},
      {"abc", "abc %", 0, 1},  // the blank is matched past the text's end
      {"ab", "a% %", 0, 0},
      {"a%b", "a\\%b", '\\', 1},
      {"axb", "a\\%b", '\\', 0},
      {"a_b", "a\\_b", '\\', 1},
      {"axb", "a\\_b", '\\', 0},
      {"a\\", "a\\", '\\', 1},  // an escape as the last character is literal
      {"a\\b", "a\\\\b", '\\', 1},
      {"a!%b", "a!%b", '!', 0},
      {"a%b", "a!%b", '!', 1},
      {"ABC", "abc", 0, 0},  // case-sensitive
      {"abcabd", "%abd", 0, 1},
      {"aaa", "%%%a%%", 0, 1},
      {"aXbYc", "a%b%c", 0, 1},
      {"aXbYd", "a%b%c", 0, 0},
      {"", "%", 0, 1},
      {"", "_", 0, 0},
      {"", "%_", 0, 0},
      {"\xC3\xA9t\xC3\xA9", "_t_", 0, 1},
      {"\xC3\xA9t\xC3\xA9", "%\xC3\xA9", 0, 1},
      {"[a]", "[a]", 0, 1},  // no brackets in LIKE
      {"a*?", "a*?", 0, 1},
      {"abc", "a%", 0, 1},
      {"xabc", "a%", 0, 0},
      {"a\xFF" "b", "a_b", 0, 1},  // an invalid byte is one character
      {"x\xC3y\xC3\xA9", "%\xC3\xA9", 0, 1},  // a lone lead byte before the real é
      {"a\xC3" "b", "%\xC3" "b", 0, 1},
      {"\xC3\xA9\xA9", "%\xA9", 0, 1},       // the stray continuation byte at the end
      {"\xC3\xA9", "%\xA9", 0, 0},            // never the inside of é
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(mystrlike(c.pattern, c.text, c.escape), c.want) << "'" << c.text << "' LIKE '" << c.pattern << "'";
  }
}

TEST(MyStrUtil, Matches) {
  MbSwitches sw;
  const PatternCase cases[] = {
      {"b", "[a-c]", 0, 1},
      {"d", "[a-c]", 0, 0},
      {"d", "[^a-c]", 0, 1},
      {"b", "[^a-c]", 0, 0},
      {"abc", "abc[^x]", 0, 1},  // the negated expression past the end holds the blank
      {"x", "[]", 0, 0},
      {"x", "[^]", 0, 1},
      {"x", "[^", 0, 1},
      {"x", "[", 0, 0},
      {"", "[", 0, 1},
      {"b", "[ab", 0, 1},    // unclosed: the members read so far decide
      {"c", "[ab", 0, 0},
      {"\xC3\xA9", "?", 0, 1},
      {"\xC3\xA9", "??", 0, 0},
      {"\xC3\xA9", "[\xC3\xA0-\xC3\xAF]", 0, 1},  // code-point range à-ï
      {"\xE6\x97\xA5", "[a-z]", 0, 0},
      {"-", "[a-]", 0, 1},
      {"-", "[-a]", 0, 1},
      {"b", "[a-]", 0, 0},
      {"\\", "[\\]", '\\', 1},  // no escape inside brackets
      {"a*b", "a\\*b", '\\', 1},
      {"axb", "a\\*b", '\\', 0},
      {"a?b", "a\\?b", '\\', 1},
      {"a[b", "a\\[b", '\\', 1},
      {"abc", "a*", 0, 1},
      {"abc", "*c", 0, 1},
      {"abc", "*b", 0, 0},
      {"abc", "*b*", 0, 1},
      {"abc", "a?c", 0, 1},
      {"abcabcabd", "*abd", 0, 1},
      {"ab", "ab[c ]", 0, 1},  // a blank member matches past the end
      {"ABC", "abc", 0, 0},
      {"file.4gl", "*.4gl", 0, 1},
      {"file.42m", "*.4[a-z]?", 0, 0},
      {"file.4gl", "*.4[a-z]?", 0, 1},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(mystrmatches(c.pattern, c.text, c.escape), c.want) << "'" << c.text << "' MATCHES '" << c.pattern << "'";
  }
}

TEST(MyStrUtil, MatcherStaysLinearOnLongRunsAndReadsNothingPastTheText) {
  MbSwitches sw;
  // A pattern that defeats naive backtracking: each "*a" would try every split.
  std::string text(4000, 'a');
  std::string pattern;
  for (int i = 0; i < 50; i++) pattern += "*a";
  EXPECT_EQ(mystrmatches((pattern + "b").c_str(), text.c_str(), 0), 0);
  EXPECT_EQ(mystrmatches(pattern.c_str(), text.c_str(), 0), 1);

  // Truncated sequences at the ends of pattern and text, in exact-size blocks.
  auto exact = [](const char* s) {
    std::unique_ptr<char[]> p(new char[strlen(s) + 1]);
    strcpy(p.get(), s);
    return p;
  };
  auto t = exact("ab\xE6\x97");
  auto p = exact("ab\xE6\x97");
  EXPECT_EQ(mystrmatches(p.get(), t.get(), 0), 1);
  EXPECT_EQ(mystrlike(exact("%\xE6").get(), t.get(), 0), 0);
  EXPECT_EQ(mystrmatches(exact("[\xE6").get(), exact("\xE6").get(), 0), 1);
  EXPECT_EQ(mystrmatches(exact("ab??").get(), t.get(), 0), 1);  // two invalid bytes, two characters
}

}  // namespace
