// base.String methods and the LIKE / MATCHES operators through their handlers: positions under
// character and byte semantics on multi-byte text, NULL receivers, trimming, regular expressions.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "myArray.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "qbxlib.h"

namespace {

// Status codes passed to vm_exception while recordRaise is installed. It lives at namespace scope
// because the hook is a plain function pointer that cannot carry the fixture with it. SetUp
// empties it, so a test sees only the codes it raised itself.
std::vector<int> g_raised;
void recordRaise(int, int status) { g_raised.push_back(status); }

// push recognises this marker by its address, so a table has to use kNull itself and not a literal
// spelled the same way. On the way back popText turns it into a std::string, and there it is
// compared by content.
const char* kNull = "<null>";

class StringMethods : public ::testing::Test {
 protected:
  // The hook is saved after the library is initialised, so TearDown puts back what was in place at
  // that moment. recordRaise returns to its caller, which lets a test look at the result a handler
  // leaves behind after raising an error.
  void SetUp() override {
    qbxlib_init(1);
    myStack_init();
    saved = vm_exception;
    vm_exception = recordRaise;
    g_raised.clear();
    logical = QBX_LOGICAL_CHARS;
  }
  // Both globals go back to their saved values because tests overwrite them freely. The depth
  // check makes each test account for the whole stack: a handler that leaves an argument behind,
  // or a result nobody popped, fails here.
  void TearDown() override {
    vm_exception = saved;
    QBX_LOGICAL_CHARS = logical;
    EXPECT_EQ(mystack_depth(), 0);
  }
  static void push(const char* s) {
    if (s == kNull)
      qbx_pushMyStringP(mystr_createQbxNull());
    else
      qbx_pushMyStringP(mystr_create(s));  // "" is the blank string
  }
  // NULL and the blank string may both have no characters, so the flag decides first: NULL comes
  // back as kNull and blank as "". The text is built from len and does not depend on a terminator.
  static std::string popText() {
    MyString* s;
    qbx_popMyStringP(&s);
    return (s->flags & MYSTR_QBXNULL) ? kNull : std::string(s->chars, s->len);
  }
  static int popInt() {
    int n;
    qbx_popInt(&n);
    return n;
  }
  void (*saved)(int, int) = nullptr;
  int logical = 0;
};

// One counting mode: the value stored in QBX_LOGICAL_CHARS, and a name that only serves the
// failure trace.
struct Semantics {
  int logicalChars;
  const char* name;
};
const Semantics kChars{4, "characters"}, kBytes{1, "bytes"};

// Positions on "héllo" (é is two bytes): the same call under both semantics.
TEST_F(StringMethods, PositionsOnMultiByteText) {
  // In bytes "héllo" is h=1, é=2-3, l=4, l=5, o=6, so byte range 3..4 starts in the middle of é
  // and gives a blank and "l". A start below 1 or an end before the start gives NULL. Under
  // character semantics an end of 6 is accepted and cut, while 7 gives NULL. getCharAt uses only
  // the start, which is why 3..2 still reads "l".
  struct Case {
    Semantics sem;
    int start, end;
    const char* sub;   // subString(start, end)
    const char* at;    // getCharAt(start)
  } cases[] = {
      {kChars, 2, 3, "él", "é"},      {kBytes, 2, 3, "é", "é"},
      {kChars, 1, 1, "h", "h"},       {kBytes, 3, 4, " l", " "},  // half a character reads as a blank
      {kChars, 4, 6, "lo", "l"},      {kBytes, 5, 6, "lo", "l"},  // beyond the last character: cut at the end
      {kChars, 6, 6, "", kNull},      {kBytes, 6, 6, "o", "o"},   // position 6 lies past the 5 characters
      {kChars, 0, 2, kNull, kNull},   {kBytes, 7, 7, kNull, kNull},
      {kChars, 3, 2, kNull, "l"},     {kChars, 2, 7, kNull, "é"},
      {kChars, INT_MIN, INT_MAX, kNull, kNull}, {kBytes, INT_MAX, INT_MAX, kNull, kNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sem.name) + " " + std::to_string(c.start) + ".." + std::to_string(c.end));
    QBX_LOGICAL_CHARS = c.sem.logicalChars;
    push("héllo");
    qbx_pushInt(c.start);
    qbx_pushInt(c.end);
    // The count passed to a handler includes the receiver, which is pushed first. The handler
    // answers with the number of results it left, so the assertion stops the test before popText
    // could pop something that is not there.
    ASSERT_EQ(String_subString(3), 1);
    EXPECT_EQ(popText(), c.sub);
    // The first call consumed its operands, so the receiver is pushed afresh.
    push("héllo");
    qbx_pushInt(c.start);
    ASSERT_EQ(String_getCharAt(2), 1);
    EXPECT_EQ(popText(), c.at);
  }
}

TEST_F(StringMethods, LengthAndIndexOfCountBySemantics) {
  // The index and the start are positions counted from 1, and 0 means not found. The first "l" of
  // "héllo" is at 3 in characters and at 4 in bytes. An empty search text, a start of 0 and a
  // start past the end all give 0, and a NULL receiver gives 0 for the index and the length.
  struct Case {
    Semantics sem;
    const char* s;
    const char* find;
    int from, index, length;
  } cases[] = {
      {kChars, "héllo", "l", 1, 3, 5}, {kBytes, "héllo", "l", 1, 4, 6},
      {kChars, "héllo", "o", 5, 5, 5}, {kBytes, "héllo", "o", 5, 6, 6},
      {kChars, "héllo", "é", 2, 2, 5}, {kChars, "héllo", "h", 2, 0, 5},
      {kChars, "abc", "c", 1, 3, 3},   {kChars, "abc", "c", 4, 0, 3},
      {kChars, "abc", "", 1, 0, 3},    {kChars, "abc", "a", 0, 0, 3},
      {kChars, "abc", "a", INT_MAX, 0, 3}, {kChars, kNull, "a", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sem.name) + " " + c.s + " / " + c.find);
    QBX_LOGICAL_CHARS = c.sem.logicalChars;
    push(c.s);
    push(c.find);
    qbx_pushInt(c.from);
    ASSERT_EQ(String_getIndexOf(3), 1);
    EXPECT_EQ(popInt(), c.index);
    push(c.s);
    ASSERT_EQ(String_getLength(1), 1);
    EXPECT_EQ(popInt(), c.length);
  }
}

// Methods of the receiver alone: NULL stays NULL, stripping everything gives the blank string.
TEST_F(StringMethods, ReceiverOnlyMethods) {
  // The plain trim methods take blanks only, so "\ta\t" passes through unchanged, while the
  // WhiteSpace ones also take tabs and line ends. expandTabs fills up to the next multiple of 8
  // columns: after "x" that is 7 blanks, and after the 8 characters "12345678" it is a full 8.
  struct Case {
    int (*method)(int);
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {String_trim, "trim", "  a b  ", "a b"},
      {String_trim, "trim", "   ", ""},
      {String_trim, "trim", kNull, kNull},
      {String_trim, "trim", "\ta\t", "\ta\t"},
      {String_trimLeft, "trimLeft", "  a  ", "a  "},
      {String_trimRight, "trimRight", "  a  ", "  a"},
      {String_trimWhiteSpace, "trimWhiteSpace", "\t\n a \r", "a"},
      {String_trimWhiteSpace, "trimWhiteSpace", "\t\n", ""},
      {String_trimLeftWhiteSpace, "trimLeftWhiteSpace", "\ta\t", "a\t"},
      {String_trimRightWhiteSpace, "trimRightWhiteSpace", "\ta\t", "\ta"},
      {String_expandTabs, "expandTabs", "x\ty", "x       y"},
      {String_expandTabs, "expandTabs", "12345678\ty", "12345678        y"},
      {String_toUpperCase, "toUpperCase", "héllo", "HÉLLO"},
      {String_toLowerCase, "toLowerCase", "HÉLLO", "héllo"},
      {String_toUpperCase, "toUpperCase", kNull, kNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "(" + c.in + ")");
    push(c.in);
    ASSERT_EQ(c.method(1), 1);
    EXPECT_EQ(popText(), c.out);
  }
}

TEST_F(StringMethods, AppendAndEquality) {
  // NULL behaves as empty text here: NULL with "x" appended is "x", NULL with NULL is the blank
  // string and not NULL, and NULL equals "". Both comparisons therefore answer 1 or 0 in these
  // rows, even for NULL operands.
  struct Case {
    const char* a;
    const char* b;
    const char* appended;
    int equals, equalsIgnoreCase;
  } cases[] = {
      {"ab", "cd", "abcd", 0, 0},   {"abc", "abc", "abcabc", 1, 1}, {"Héllo", "hÉLLO", "HéllohÉLLO", 0, 1},
      {kNull, "x", "x", 0, 0},      {kNull, "", "", 1, 1},          {kNull, kNull, "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    push(c.a);
    push(c.b);
    String_append(2);
    EXPECT_EQ(popText(), c.appended);
    push(c.a);
    push(c.b);
    String_equals(2);
    EXPECT_EQ(popInt(), c.equals);
    push(c.a);
    push(c.b);
    String_equalsIgnoreCase(2);
    EXPECT_EQ(popInt(), c.equalsIgnoreCase);
  }
}

// Pops the array that String_split leaves and copies it into a vector that gtest can compare and
// print. Elements are numbered from 0, and the data of each one is the address of a MyString
// pointer, hence the cast and the extra dereference.
std::vector<std::string> popArray() {
  Field* f;
  qbx_popFieldP(&f);
  std::vector<std::string> out;
  int n = qbxArray_getLength(f);
  for (int i = 0; i < n; i++) {
    Field e;
    qbxArray_getElement(f, i, &e);
    MyString* s = *static_cast<MyString**>(e.data);
    out.push_back(s ? std::string(s->chars, s->len) : kNull);
  }
  return out;
}

TEST_F(StringMethods, RegularExpressions) {
  // "b*" on "abc" matches empty before a, then b, then empty at the end, giving "-a-c-" and four
  // pieces. Blank pieces are kept, also at the end: "foo" split at "o" gives "f", "", "". A group
  // the pattern lacks, such as $9, inserts nothing. A NULL receiver is matched as empty text, so
  // "^$" finds it.
  struct Case {
    const char* s;
    const char* regex;
    const char* with;
    int matches;
    const char* first;
    const char* all;
    std::vector<std::string> split;
  } cases[] = {
      {"foo", "(o)", "[$1]", 1, "f[o]o", "f[o][o]", {"f", "", ""}},
      {"abc", "b*", "-", 1, "-abc", "-a-c-", {"", "a", "c", ""}},
      {"a1b22c", "[0-9]+", "", 1, "ab22c", "abc", {"a", "b", "c"}},
      {"abc", "x", "y", 0, "abc", "abc", {"abc"}},
      {"abc", "(b)", "$9", 1, "ac", "ac", {"a", "c"}},
      {"héllo", "^h.l", "X", 1, "Xlo", "Xlo", {"", "lo"}},  // é is one character
      {kNull, "^$", "e", 1, "e", "e", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " ~ " + c.regex);
    push(c.s);
    push(c.regex);
    String_matches(2);
    char b;
    qbx_popBoolean(&b);
    EXPECT_EQ(b, c.matches);
    push(c.s);
    push(c.regex);
    push(c.with);
    String_replaceFirst(3);
    EXPECT_EQ(popText(), c.first);
    push(c.s);
    push(c.regex);
    push(c.with);
    String_replaceAll(3);
    EXPECT_EQ(popText(), c.all);
    push(c.s);
    push(c.regex);
    String_split(2);
    EXPECT_EQ(popArray(), c.split);
  }
  // Neither a pattern without a match nor a reference to a missing group counts as an error.
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(StringMethods, RegularExpressionErrors) {
  // A pattern that does not compile raises an error, yet each handler still leaves a result of its
  // usual type: FALSE, NULL or an empty array. These have to be popped like any other.
  push("abc");
  push("a(");
  String_matches(2);
  char b;
  qbx_popBoolean(&b);
  EXPECT_EQ(b, 0);
  push("abc");
  push("a(");
  push("x");
  String_replaceAll(3);
  EXPECT_EQ(popText(), kNull);
  push("abc");
  push("a(");
  String_split(2);
  EXPECT_TRUE(popArray().empty());
  // One code per call, so a handler that raised twice or not at all would show here.
  EXPECT_EQ(g_raised, (std::vector<int>{-8136, -8136, -8136}));
  // A replacement PCRE2 cannot read fails the substitution: the blank string.
  g_raised.clear();
  push("abc");
  push("b");
  push("${1");
  String_replaceFirst(3);
  EXPECT_EQ(popText(), "");
  EXPECT_EQ(g_raised, (std::vector<int>{-8137}));
}

TEST_F(StringMethods, LikeAndMatches) {
  // Trailing blanks of the text do not prevent a match, and a blank text or pattern gives NULL,
  // not 0. Without ESCAPE the backslash is the escape character in both operators. An empty ESCAPE
  // turns escaping off, so in the pattern a\b% the backslash stands for itself.
  struct Case {
    int (*op)(int);
    const char* text;
    const char* pattern;
    const char* escape;  // nullptr: the form without ESCAPE
    int result;          // -1: NULL
  } cases[] = {
      {rts_matches, "abc", "a*", nullptr, 1},        {rts_matches, "abc ", "abc", nullptr, 1},
      {rts_matches, "", "*", nullptr, -1},           {rts_matches, "abc", "", nullptr, -1},
      {rts_matches, "a*c", "a\\*c", nullptr, 1},     {rts_matches, "abc", "a\\*c", nullptr, 0},
      {rts_matches, "b", "[a-c]", nullptr, 1},       {rts_matches, "b", "[^a-c]", nullptr, 0},
      {rts_matches, "héllo", "h?llo", nullptr, 1},   {rts_like, "abc", "a_c", nullptr, 1},
      {rts_like, "ABC", "abc", nullptr, 0},          {rts_like, "héllo", "h_llo", nullptr, 1},
      {rts_like, "a%c", "a\\%c", nullptr, 1},        {rts_like, "abc", "a\\%c", nullptr, 0},
      {rts_likeEsc, "50%", "50!%", "!", 1},          {rts_likeEsc, "500", "50!%", "!", 0},
      {rts_likeEsc, "a\\bc", "a\\b%", "", 1},        {rts_matchesEsc, "a?", "a!?", "!", 1},
      {rts_matchesEsc, "ab", "a!?", "!", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " vs " + c.pattern);
    push(c.text);
    push(c.pattern);
    if (c.escape) push(c.escape);
    ASSERT_EQ(c.op(c.escape ? 3 : 2), 1);
    // The result has three states, so it is popped as a short that can hold NULL, and NULL is
    // mapped to -1 to keep it apart from 0.
    short r;
    qbx_popShortNull(&r);
    EXPECT_EQ(r == QBX_NULL_SHORT ? -1 : r, c.result);
  }
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. No operands
// are pushed, as the call is expected to stop on its count.
TEST(StringMethodsDeathTest, WrongArgumentCountNamesTheExpectedCount) {
  EXPECT_EXIT(String_subString(2), testing::ExitedWithCode(1), "INTERNAL ERROR:base_string.*argc==3");
  EXPECT_EXIT(rts_likeEsc(2), testing::ExitedWithCode(1), "INTERNAL ERROR:base_string.*argc==3");
}

}  // namespace
