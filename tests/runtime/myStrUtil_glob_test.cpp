// MATCHES against SQLite's glob matcher (sqlite3_strglob) on generated
// pattern/text pairs, over the subset both define the same way.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "mbSwitches.h"
#include "myStrUtil.h"

namespace {

// Characters of one to four bytes, none a blank or a glob metacharacter.
const std::vector<std::string> alphabet = {"a", "b", "c", "\xC3\xA9", "\xC3\xBF", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"};

// Glob semantics differ from MATCHES only where MATCHES lets a blank past the
// text's end match, where trailing blanks are ignored, and for "]" right after
// "[": the generator avoids blanks in texts and literals, and puts a blank into
// every negated bracket expression so that the blank past the end never
// matches anything.
struct Gen {
  std::mt19937 rng{20240611};
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  const std::string& ch() { return alphabet[static_cast<size_t>(pick(static_cast<int>(alphabet.size())))]; }

  std::string bracket(const std::string& hold) {
    bool negate = pick(3) == 0;
    std::string s = negate ? "[^ " : "[";
    int members = 1 + pick(3);
    for (int i = 0; i < members; i++) {
      if (pick(3) == 0) {
        std::string x = ch(), y = ch();
        // Only ordered ranges: SQLite also matches the first end of a reversed one.
        if (x > y) std::swap(x, y);
        s += x + "-" + y;
      } else {
        s += (!hold.empty() && pick(2)) ? hold : ch();
      }
    }
    return s + "]";
  }

  std::string text() {
    std::string t;
    for (int n = pick(9); n > 0; n--) t += ch();
    return t;
  }

  std::string randomPattern() {
    std::string p;
    for (int n = pick(7); n > 0; n--) {
      switch (pick(5)) {
        case 0: p += "*"; break;
        case 1: p += "?"; break;
        case 2: p += bracket(""); break;
        default: p += ch();
      }
    }
    return p;
  }

  // A pattern built from the text, so that a good share of pairs match.
  std::string derivedPattern(const std::vector<std::string>& chars) {
    std::string p;
    for (size_t i = 0; i < chars.size(); i++) {
      switch (pick(8)) {
        case 0: p += "?"; break;
        case 1: p += "*"; break;
        case 2: p += bracket(chars[i]); break;
        case 3: p += "*"; i += static_cast<size_t>(pick(3)); break;  // skip some
        case 4: p += ch(); break;                                    // likely a mismatch
        default: p += chars[i];
      }
    }
    if (pick(4) == 0) p += "*";
    return p;
  }
};

std::vector<std::string> split(const std::string& t) {
  std::vector<std::string> out;
  for (size_t i = 0; i < t.size();) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    size_t l = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    out.push_back(t.substr(i, l));
    i += l;
  }
  return out;
}

TEST(MyStrUtilGlob, MatchesAgreesWithSqliteGlob) {
  qbxtest::MbSwitches sw;
  Gen g;
  int matched = 0, total = 0;
  for (int i = 0; i < 6000; i++) {
    std::string t = g.text();
    std::string p = (i % 2) ? g.randomPattern() : g.derivedPattern(split(t));
    int want = sqlite3_strglob(p.c_str(), t.c_str()) == 0 ? 1 : 0;
    int got = mystrmatches(p.c_str(), t.c_str(), 0);
    ASSERT_EQ(got, want) << "'" << t << "' MATCHES '" << p << "'";
    matched += want;
    total++;
  }
  // Both outcomes must be well represented for the comparison to mean anything.
  EXPECT_GT(matched, total / 10);
  EXPECT_LT(matched, total * 9 / 10);
}

}  // namespace
