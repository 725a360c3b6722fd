// util.Regexp and the myregex_ functions: first matches, groups and positions
// checked against pcre2test on the same patterns and subjects, the
// successive-match loop, substitution, errors of the library, and the
// pattern cache of the myregex_ functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "myMultiByte.h"
#include "myRegex.h"
#include "support.h"
#include "utilTestSupport.h"

using namespace utiltest;

namespace {

// Compares util.Regexp and the myregex_ functions with reports read from pcre2test, and with
// results written out by hand. Tests compile patterns through compile(), pass the object and a
// subject to the handlers, and read raised errors with takeRaised, which hands over what has
// gathered since it was last asked. The fixture owns the compiled objects and releases them before
// the base TearDown runs. runPcre2test returns its reports in the order of the blocks, which lets
// tests pair them by index.
class RegexpTest : public UtilTest {
 protected:
  qbxtest::MbSwitches mb{4};  // UTF-8, lengths in characters
  std::vector<MyObject*> objects;
  void TearDown() override {
    for (MyObject* o : objects) myobj_release(o);
    UtilTest::TearDown();
  }
  // A pattern that fails to compile gives a null object; it is returned but not stored, so the
  // release loop only sees real objects. The caller borrows the pointer until TearDown.
  MyObject* compile(const std::string& pattern) {
    MyObject* o = callObject(util_Regexp_compile, {pattern});
    if (o) objects.push_back(o);
    return o;
  }
  std::string method(Handler h, const std::string& pattern, const std::string& subject) {
    return call1(h, {compile(pattern), subject});
  }
};

// ---- Against pcre2test -------------------------------------------------------

// Decodes pcre2test's output escapes: \x{hh..} a code point, \xhh a byte.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // The test i + 2 < s.size() asks for at least one character after the x. For \x{e9} with i at
    // 0, close is 5, the digits are the 2 characters from index 3, and myuctomb writes the
    // character's bytes; i = close lets the loop step past the brace.
    if (s[i] == '\\' && i + 2 < s.size() && s[i + 1] == 'x') {
      if (s[i + 2] == '{') {
        size_t close = s.find('}', i);
        uint32_t cp = static_cast<uint32_t>(std::stoul(s.substr(i + 3, close - i - 3), nullptr, 16));
        char buf[8];
        int n = myuctomb(buf, cp);
        out.append(buf, static_cast<size_t>(n));
        i = close;
        continue;
      }
      // Two digits follow the x directly here, so the escape is four characters long: three are
      // skipped here and the loop's i++ takes the fourth.
      out += static_cast<char>(std::stoul(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

// What pcre2test reports for one pattern and one subject.
struct Reference {
  std::vector<std::string> groups;  // empty: no match; "NULL" for unset groups
  std::string rest;                 // the subject after the match
  std::string replaced;             // result of a replacement, when one was asked
  std::string error;                // compile or match failure text
};

// Runs pcre2test once on blocks of "/pattern/modifiers" and one subject line.
std::vector<Reference> runPcre2test(const std::vector<std::pair<std::string, std::string>>& blocks) {
  std::string dir = qbxtest::tempDir();
  std::string in;
  // A data line loses its surrounding blanks; a final backslash is dropped,
  // which is how an empty subject is written.
  for (auto& [pattern, subject] : blocks) in += pattern + "\n    " + (subject.empty() ? "\\" : subject) + "\n\n";
  qbxtest::writeFile(dir + "/in", in);
  std::string cmd = "pcre2test -q " + dir + "/in " + dir + "/out 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()) == -1, false);
  std::istringstream lines(qbxtest::readFile(dir + "/out"));
  std::vector<Reference> refs;
  std::string line;
  // Reads lines such as " 0: b" (number, colon, text) and " 0+ c" (the rest after the match). Just
  // one blank after the sign is dropped, so blanks that belong to the matched text survive.
  std::regex group(R"(^ *(\d+)([:+]) ?(.*)$)");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!line.empty() && line[0] == '/') {
      refs.emplace_back();
    } else if (refs.empty() || line.rfind("    ", 0) == 0) {
      // Echoed subjects keep their four blanks. They have to go before the regex is tried, since
      // it accepts leading blanks and would take a subject such as "12: x" for a group.
      continue;
    } else if (line.rfind("Failed: ", 0) == 0) {
      // The search starts at 8, the length of "Failed: ", so it finds the colon after the error
      // number or offset and keeps just the message: "Failed: error -47: match limit exceeded"
      // gives "match limit exceeded".
      refs.back().error = line.substr(line.find(": ", 8) + 2);
    } else if (std::regex_match(line, m, group)) {
      std::string text = m[3] == "<unset>" ? "NULL" : unescape(m[3]);
      // A '+' line carries the rest. In a block whose pattern line asks for replace=, the number
      // before the colon counts replacements and the text is the substituted subject; elsewhere it
      // is a group number, and groups arrive in order from 0, so push_back keeps the index equal
      // to the number.
      if (m[2] == "+")
        refs.back().rest = text;
      else if (refs.back().replaced.empty() && blocks[refs.size() - 1].first.find("replace=") != std::string::npos)
        refs.back().replaced = text;
      else
        refs.back().groups.push_back(text);
    }
  }
  return refs;
}

TEST(Pcre2test, IsInstalled) { EXPECT_EQ(std::system("pcre2test -version >/dev/null 2>&1"), 0); }

TEST_F(RegexpTest, FirstMatchAndGroupsAgreeWithPcre2test) {
  struct Case {
    const char* pattern;
    const char* subject;
  } cases[] = {
      {"(a)|(b)", "b"},
      {"(a)|(b)", "xa"},
      {"b*", "abc"},
      {"x", "axb"},
      {"x", "\xC3\xA9xb"},
      {"(\\d+)-(\\d+)", "call 555-1234 now"},
      {"(?<y>\\d{4})-(?<m>\\d\\d)", "on 2024-05-17"},
      {"\\w+", "\xC3\xA9t\xC3\xA9 chaud"},
      {"[[:alpha:]]+", "42 \xCE\xB1\xCE\xB2\xCE\xB3 x"},
      {"(?i)\xC3\x89T\xC3\x89", "un \xC3\xA9t\xC3\xA9"},
      {"\\bcat\\b", "concat cat"},
      {"^$", ""},
      {"a(?=b)", "acab"},
      {"(?<=\xE2\x82\xAC)\\d+", "cost \xE2\x82\xAC" "12"},
      {"(x)?y", "zy"},
      {"\\p{Lu}\\p{Ll}+", "hello W\xC3\xB6rld"},
      {".", "\xF0\x9F\x98\x80!"},
      {"(a|ab)(c|bcd)(d*)", "abcd"},
      {"q", "no match here"},
      {"(\\s+)x$", "trail   x"},
  };
  std::vector<std::pair<std::string, std::string>> blocks;
  // utf and ucp make \w, \d and [[:alpha:]] follow Unicode properties, aftertext adds the '+'
  // line, and allcaptures lists unset groups at the end too: for (a)|(b) on "xa" group 2 would
  // otherwise be left out, and the joined text a|a|NULL could not be built.
  for (const Case& c : cases) blocks.push_back({std::string("/") + c.pattern + "/utf,ucp,aftertext,allcaptures", c.subject});
  std::vector<Reference> refs = runPcre2test(blocks);
  ASSERT_EQ(refs.size(), std::size(cases));
  for (size_t i = 0; i < refs.size(); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
    MyObject* r = compile(c.pattern);
    ASSERT_NE(r, nullptr);
    std::string expect;
    for (size_t g = 0; g < refs[i].groups.size(); g++) expect += (g ? "|" : "") + refs[i].groups[g];
    EXPECT_EQ(call1(util_Regexp_getSubmatch, {r, c.subject}), expect);
    std::vector<std::string> index = call(util_Regexp_getMatchIndex, {r, c.subject});
    if (refs[i].groups.empty()) {
      EXPECT_EQ(index, (std::vector<std::string>{"NULL", "NULL"}));
      EXPECT_EQ(call1(util_Regexp_matches, {r, c.subject}), "0");
      continue;
    }
    // Positions in characters: the match ends where the rest begins.
    int chars = mymbs_charIndex(c.subject, static_cast<int>(std::strlen(c.subject)));
    // For x on "éxb" there are 3 characters and the rest has 1, so end is 2 and start is 2 - 1 + 1
    // = 2. For b* on "abc" the match is empty and the rest has 3, so end is 0 and start is 1: an
    // empty match ends one before it starts.
    int end = chars - mymbs_charIndex(refs[i].rest.c_str(), static_cast<int>(refs[i].rest.size()));
    int start = end - mymbs_charIndex(refs[i].groups[0].c_str(), static_cast<int>(refs[i].groups[0].size())) + 1;
    EXPECT_EQ(index, (std::vector<std::string>{std::to_string(start), std::to_string(end)}));
    EXPECT_EQ(call1(util_Regexp_matches, {r, c.subject}), "1");
    EXPECT_EQ(call1(util_Regexp_getMatch, {r, c.subject}), refs[i].groups[0]);
  }
  EXPECT_EQ(takeRaised(), "");
}

TEST_F(RegexpTest, SubstitutionAgreesWithPcre2test) {
  struct Case {
    const char* pattern;
    const char* subject;
    const char* replacement;
  } cases[] = {
      // (pcre2test reads a replacement starting with "[" as a buffer size)
      {"(o)", "foo", "<$1>"},
      {"(\\w+)@(\\w+)", "mail bob@host and al@srv", "${2}:$1"},
      {"(a)|(b)", "abab", "<$1$2>"},
      {"o", "foo", "$9"},
      {"(\\w)(\\w*)", "hello world", "\\u$1$2"},
      {"\xC3\xA9", "\xC3\xA9t\xC3\xA9", "e"},
      {"(x)?y", "yxy", "(${1:+set:unset})"},
      {"\\s+", "a  b\tc", "_"},
      {"z", "none", "Q"},
  };
  std::vector<std::pair<std::string, std::string>> blocks;
  const std::string mods = "/utf,ucp,substitute_extended,substitute_unset_empty,substitute_unknown_unset";
  for (const Case& c : cases) {
    blocks.push_back({std::string("/") + c.pattern + mods + ",replace=" + c.replacement, c.subject});
    blocks.push_back({std::string("/") + c.pattern + mods + ",global,replace=" + c.replacement, c.subject});
  }
  std::vector<Reference> refs = runPcre2test(blocks);
  ASSERT_EQ(refs.size(), blocks.size());
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject + " with " + c.replacement);
    MyObject* r = compile(c.pattern);
    EXPECT_EQ(call1(util_Regexp_replaceFirst, {r, c.subject, c.replacement}), refs[2 * i].replaced);
    EXPECT_EQ(call1(util_Regexp_replaceAll, {r, c.subject, c.replacement}), refs[2 * i + 1].replaced);
    MyString* all = myregex_replace(mystr_create(c.subject), mystr_create(c.pattern), mystr_create(c.replacement), 1);
    EXPECT_STREQ(all->chars, refs[2 * i + 1].replaced.c_str());
  }
  EXPECT_EQ(takeRaised(), "");
}

TEST_F(RegexpTest, LibraryErrorsRaiseTheirErrorWithPcre2Message) {
  // The second pattern sets its own match limit of 500. The nested a+ can divide the run of a's in
  // a huge number of ways, and the final b makes $ fail for them, so the limit is hit before the
  // search ends.
  std::vector<Reference> refs = runPcre2test({{"/a(/utf", "a"}, {"/(*LIMIT_MATCH=500)(a+)+$/utf", "aaaaaaaaaaaaaaaaaaaab"}});
  ASSERT_EQ(refs.size(), 2u);
  ASSERT_NE(refs[0].error, "");
  ASSERT_EQ(refs[1].error, "match limit exceeded");

  // A pattern that does not compile: NULL and -8136 carrying PCRE2's message.
  EXPECT_EQ(compile("a("), nullptr);
  EXPECT_EQ(takeRaised(), "32772:-8136");
  EXPECT_NE(refs[0].error.find(errMsg()), std::string::npos) << refs[0].error << " / " << errMsg();
  EXPECT_EQ(errMsg(), "missing closing parenthesis");
  EXPECT_EQ(myregex_matches(mystr_create("a"), mystr_create("a(")), 0);
  EXPECT_EQ(myregex_replace(mystr_create("a"), mystr_create("a("), mystr_create("x"), 1), nullptr);
  // Both calls fail on the same pattern text, and both raise: a failed compile is reported again
  // on the next use.
  EXPECT_EQ(takeRaised(), "32772:-8136 32772:-8136");

  // An exhausted match limit is an error, never "no match".
  const std::string bomb = "(*LIMIT_MATCH=500)(a+)+$", subject = "aaaaaaaaaaaaaaaaaaaab";
  MyObject* r = compile(bomb);
  for (Handler h : {util_Regexp_matches, util_Regexp_getMatch, util_Regexp_getMatchAll, util_Regexp_split}) {
    call1(h, {r, subject});
    EXPECT_EQ(takeRaised(), "32772:-8137");
    EXPECT_EQ(errMsg(), refs[1].error);
  }
  EXPECT_EQ(call1(util_Regexp_replaceAll, {r, subject, "x"}), "");
  EXPECT_EQ(takeRaised(), "32772:-8137");
  EXPECT_EQ(myregex_matches(mystr_create(subject.c_str()), mystr_create(bomb.c_str())), 0);
  EXPECT_EQ(takeRaised(), "32772:-8137");

  // A malformed replacement: the empty text and -8137.
  EXPECT_EQ(call1(util_Regexp_replaceFirst, {compile("o"), "foo", "${"}), "");
  EXPECT_EQ(takeRaised(), "32772:-8137");
  EXPECT_NE(errMsg(), "");
}

// ---- The successive-match loop and positions ---------------------------------

TEST_F(RegexpTest, LoopRefusesAnEmptyMatchWhereTheLastOneEnded) {
  // In "abc", b* matches empty at offset 0, then b from 1 to 2. At 2 an empty match would sit
  // where the last one ended and is refused, so the next one is empty at 3. Hence the positions
  // 1|0, 2|2 and 4|3.
  MyObject* r = compile("b*");
  EXPECT_EQ(call1(util_Regexp_getMatchAll, {r, "abc"}), "|b|");
  EXPECT_EQ(call1(util_Regexp_getMatchIndexAll, {r, "abc"}), "1|0|2|2|4|3");
  // Three matches cut four pieces: the empty text before the first match, a, c, and the empty text
  // after the last.
  EXPECT_EQ(call1(util_Regexp_split, {r, "abc"}), "|a|c|");
  EXPECT_EQ(call1(util_Regexp_getSubmatchAll, {r, "abc"}), "[]|[b]|[]");
  // The exported split fills the caller's array the same way.
  void* storage;
  Field pieces;
  makeDynamicArrayOfString(&pieces, &storage);
  myregex_split(mystr_create("abc"), mystr_create("b*"), &pieces);
  EXPECT_EQ(show(&pieces), "|a|c|");
  myregex_split(mystr_create("x,y"), mystr_create("("), &pieces);  // left alone
  EXPECT_EQ(show(&pieces), "|a|c|");
  EXPECT_EQ(takeRaised(), "32772:-8136");
  field_auto_free(&pieces);

  MyObject* kv = compile("(\\w)=(\\d)?");
  // (\d)? takes no part in the match "b=", so its text is NULL here and both of its positions are
  // NULL below, while b= itself spans characters 5 to 6.
  EXPECT_EQ(call1(util_Regexp_getSubmatchAll, {kv, "a=1,b=,c=3"}), "[a=1|a|1]|[b=|b|NULL]|[c=3|c|3]");
  EXPECT_EQ(call1(util_Regexp_getSubmatchIndexAll, {kv, "a=1,b=,c=3"}),
            "[1|3|1|1|3|3]|[5|6|5|5|NULL|NULL]|[8|10|8|8|10|10]");
  EXPECT_EQ(call1(util_Regexp_split, {compile(","), "no commas"}), "no commas");
  EXPECT_EQ(call1(util_Regexp_getMatchAll, {compile(","), "no commas"}), "");
  EXPECT_EQ(takeRaised(), "");
}

TEST_F(RegexpTest, PositionsCountCharactersOrBytes) {
  MyObject* r = compile("x");
  EXPECT_EQ(call(util_Regexp_getMatchIndex, {r, "axb"}), (std::vector<std::string>{"2", "2"}));
  EXPECT_EQ(call(util_Regexp_getMatchIndex, {r, "\xC3\xA9xb"}), (std::vector<std::string>{"2", "2"}));
  MyObject* groups = compile("(a)|(b)");
  EXPECT_EQ(call1(util_Regexp_getSubmatch, {groups, "b"}), "b|NULL|b");
  EXPECT_EQ(call1(util_Regexp_getSubmatchIndex, {groups, "b"}), "1|1|NULL|NULL|1|1");
  EXPECT_EQ(call1(util_Regexp_getSubmatchIndex, {groups, "zzz"}), "");
  // Many matches in a long multi-byte subject, and a group before the match.
  std::string longText;
  for (int i = 0; i < 2000; i++) longText += "\xC3\xA9x";
  std::string all = call1(util_Regexp_getMatchIndexAll, {r, longText});
  EXPECT_EQ(all.substr(0, 8), "2|2|4|4|");
  EXPECT_EQ(all.substr(all.size() - 9), "4000|4000");
  // Group 1 lies inside the lookbehind, so it covers character 2 while the match starts at 3.
  // Converting offsets to characters has to cope with a group that starts before its match.
  EXPECT_EQ(call1(util_Regexp_getSubmatchIndex, {compile("(?<=(\xC3\xA9))x"), "\xC3\xA9\xC3\xA9x"}), "3|3|2|2");
  {
    qbxtest::MbSwitches bytes(1);  // UTF-8, lengths in bytes
    // r was compiled under the outer setting, so the unit of positions is chosen when the method
    // runs. The two bytes of é put x at 3.
    EXPECT_EQ(call(util_Regexp_getMatchIndex, {r, "\xC3\xA9xb"}), (std::vector<std::string>{"3", "3"}));
  }
  // Invalid UTF-8 in the subject reads as no match, without an error.
  EXPECT_EQ(call1(util_Regexp_matches, {r, "x\xFF"}), "0");
  EXPECT_EQ(call1(util_Regexp_split, {r, "axb\xFF"}), "axb\xFF");
  EXPECT_EQ(takeRaised(), "");
}

TEST_F(RegexpTest, ReplaceAllWithEmptyMatches) {
  // An empty match at the start is replaced once, in front of the subject.
  EXPECT_EQ(call1(util_Regexp_replaceAll, {compile("b*"), "abc", "-"}), "-a-c-");
  EXPECT_EQ(call1(util_Regexp_replaceAll, {compile("^"), "abc", ">"}), ">abc");
  EXPECT_EQ(call1(util_Regexp_replaceAll, {compile("x*"), "", "!"}), "!");
  EXPECT_EQ(call1(util_Regexp_replaceFirst, {compile("(o)"), "foo", "[$1]"}), "f[o]o");
  EXPECT_EQ(call1(util_Regexp_replaceAll, {compile("(o)"), "foo", "[$1]"}), "f[o][o]");
  // A result longer than the first output buffer.
  std::string big(5000, 'a');
  EXPECT_EQ(call1(util_Regexp_replaceAll, {compile("a"), big, "bcd"}).size(), 15000u);
  EXPECT_EQ(takeRaised(), "");
}

TEST_F(RegexpTest, NullObjectRaisesAndGivesNullResults) {
  for (Handler h : {util_Regexp_matches, util_Regexp_getMatch, util_Regexp_getMatchAll, util_Regexp_getSubmatch,
                    util_Regexp_getSubmatchIndexAll, util_Regexp_split}) {
    EXPECT_EQ(call1(h, {Arg::null(), "abc"}), "NULL");
    EXPECT_EQ(takeRaised(), "4:-8083");
  }
  EXPECT_EQ(call(util_Regexp_getMatchIndex, {Arg::null(), "abc"}), (std::vector<std::string>{"NULL", "NULL"}));
  EXPECT_EQ(call1(util_Regexp_replaceAll, {Arg::null(), "abc", "x"}), "NULL");
  EXPECT_EQ(takeRaised(), "4:-8083 4:-8083");
}

TEST_F(RegexpTest, WrongArgumentCountEndsTheProgram) {
  EXPECT_EXIT(util_Regexp_matches(3), testing::ExitedWithCode(1), "Regexp.*argc==2");
}

// ---- The pattern cache of the myregex_ functions ---------------------------------

TEST_F(RegexpTest, CachedPatternsFollowTheCharacterSet) {
  MyString* dot = mystr_create("^.$");
  MyString* e = mystr_create("\xC3\xA9");
  EXPECT_EQ(myregex_matches(e, dot), 1);
  {
    qbxtest::MbSwitches single(1, false);  // a single-byte character set: é is two characters
    // The same pattern object is used under both settings. The dot covers one byte here, so ^.$
    // fails on the two bytes of é; reusing the form compiled for UTF-8 would give 1.
    EXPECT_EQ(myregex_matches(e, dot), 0);
  }
  EXPECT_EQ(myregex_matches(e, dot), 1);
  // More patterns than the cache keeps, then the first ones again.
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < 100; i++) {
      std::string n = std::to_string(i);
      // A match and a near miss are asked of each pattern: k7 must match ^k7$ and k7x must not, so
      // a cached entry belonging to another pattern shows up.
      ASSERT_EQ(myregex_matches(mystr_create(("k" + n).c_str()), mystr_create(("^k" + n + "$").c_str())), 1) << n;
      ASSERT_EQ(myregex_matches(mystr_create(("k" + n + "x").c_str()), mystr_create(("^k" + n + "$").c_str())), 0) << n;
    }
  MyString* r = myregex_replace(mystr_create("a.b.c"), mystr_create("\\."), mystr_create("/"), 0);
  EXPECT_STREQ(r->chars, "a/b.c");
  EXPECT_EQ(takeRaised(), "");
}

}  // namespace
