// Counted strings: interning identity, the NULL and blank strings, the
// reference rule, pool balance, the derived texts and the ASCII mark.
#include "myString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myHash.h"
#include "myMultiByte.h"
#include "myStrUtil.h"
#include "mbSwitches.h"

namespace {

// Walks the linked list of allocation pools and returns the first whose name matches, or nullptr
// when no pool of that name is listed.
AllocPool* poolNamed(const char* name) {
  for (AllocPool* p = my_allocPools(); p; p = p->next)
    if (std::strcmp(p->name, name) == 0) return p;
  return nullptr;
}

// Strings allocated minus strings freed, or 0 while the pool is not there. Strings that nobody
// ever held stay allocated after a test, so the tests compare two readings instead of expecting an
// absolute number.
int liveStrings() {
  AllocPool* p = poolNamed("MyString");
  return p ? p->allocCount - p->freeCount : 0;
}

// Creating a string takes no reference; only s_ass, s_create and the release functions move
// refCount. The text is exactly 10 bytes long, so cutting the longer text at 10 finds the same
// instance.
TEST(MyString, EqualTextsShareOneInstanceUntilTheLastRelease) {
  std::string t1 = "abc-unique", t2 = "abc-unique";
  MyString* a = mystr_create(t1.c_str());
  EXPECT_EQ(mystr_create(t2.c_str()), a);
  EXPECT_EQ(mystr_createN("abc-unique and more", 10), a);
  EXPECT_EQ(a->len, 10);
  EXPECT_EQ(a->flags, MYSTR_INTERNED);
  EXPECT_NE(a->chars, t1.c_str());  // a private copy

  MyString *x = nullptr, *y = nullptr;
  s_ass(&x, a);
  s_ass(&y, a);
  // Two slots hold the string, so the count is 2; the three create calls above added nothing.
  EXPECT_EQ(a->refCount, 2);
  s_free(&x);
  EXPECT_EQ(x, nullptr);
  EXPECT_EQ(mystr_create("abc-unique"), a);  // one reference left: kept
  // Read while y still holds the last reference, so the release below must lower it by exactly
  // one.
  int before = liveStrings();
  s_free(&y);  // 1 -> 0: freed and removed from the table
  EXPECT_EQ(liveStrings(), before - 1);
  // The old instance is gone, and its address may be reused, so a new instance is shown by its
  // count of 0 and by the pool count rising again, not by comparing pointers.
  MyString* again = mystr_create("abc-unique");
  EXPECT_EQ(again->refCount, 0);
  EXPECT_EQ(liveStrings(), before);
  // Taking and dropping one reference (0 -> 1 -> 0) frees the string, so this test leaves nothing
  // behind.
  s_ass(&x, again);
  s_free(&x);
}

// Only the step from 1 to 0 frees. Here the count goes from 0 to -1, so the string stays allocated
// and in the table, and s remains valid for the checks after the release.
TEST(MyString, ReleasingAnUnheldStringOnlyLowersTheCount) {
  MyString* s = mystr_create("never-held");
  MyString* slot = s;
  int before = liveStrings();
  s_free(&slot);
  EXPECT_EQ(s->refCount, -1);
  EXPECT_EQ(liveStrings(), before);
  EXPECT_EQ(mystr_create("never-held"), s);
}

// Both strings have length 0 and the text "", so only the pointer or the flags tell them apart.
// mystr_create and mystr_createN map empty input to the blank string, mystr_createQbx maps it to
// the NULL string, and all other text goes to the same interned instances.
TEST(MyString, NullStringIsDistinctFromTheBlankString) {
  MyString* blank = mystr_getBlank();
  MyString* null = mystr_createQbxNull();
  EXPECT_NE(blank, null);
  EXPECT_EQ(mystr_create(""), blank);
  EXPECT_EQ(mystr_create(nullptr), blank);
  EXPECT_EQ(mystr_createN("xyz", 0), blank);
  EXPECT_EQ(mystr_createQbx(""), null);
  EXPECT_EQ(mystr_createQbx(nullptr), null);
  EXPECT_EQ(null->flags, MYSTR_QBXNULL);
  EXPECT_EQ(null->len, 0);
  EXPECT_STREQ(null->chars, "");
  EXPECT_EQ(mystr_createQbx("x"), mystr_create("x"));
  // Equality goes by the text, so the NULL string equals the blank one although the instances
  // differ; a null pointer equals neither.
  EXPECT_TRUE(mystr_equals(null, blank));
  EXPECT_FALSE(mystr_equals(null, nullptr));
  EXPECT_FALSE(mystr_equals(mystr_create("a"), mystr_create("b")));
  // Trimming keeps NULL a NULL; blanks-only texts give the blank string.
  EXPECT_EQ(mystr_trim(null), null);
  EXPECT_EQ(mystr_trimRight(null), null);
  EXPECT_EQ(mystr_trimWhiteSpace(mystr_create("  ")), blank);
  EXPECT_EQ(mystr_trim(mystr_create("   ")), blank);
}

TEST(MyString, ConstantStringsPointAtTheCallersText) {
  // The string points into this array instead of copying it, so the array has to outlive the
  // string; static storage guarantees that.
  static const char text[] = "constant-text-1";
  MyString* s = mystr_createConst(text);
  EXPECT_EQ(s->chars, text);
  EXPECT_EQ(s->flags, MYSTR_INTERNED | MYSTR_CONST);
  EXPECT_EQ(mystr_create("constant-text-1"), s);
  MyString* existing = mystr_create("constant-text-2");
  static const char text2[] = "constant-text-2";
  // The first instance made for a text wins: the result is the copy made by mystr_create and does
  // not point at text2.
  EXPECT_EQ(mystr_createConst(text2), existing);  // already interned
  MyString* slot = nullptr;
  s_ass(&slot, s);
  s_free(&slot);
  EXPECT_NE(mystr_create("constant-text-1"), nullptr);
}

// Stresses replacement in occupied slots. Each call that stores into a slot must release what the
// slot held before, or the final count would differ from the one read at the start.
TEST(MyString, PoolCountersReturnToZeroAfterABalancedWorkload) {
  int before = liveStrings();
  std::vector<MyString*> held(500, nullptr);
  for (int round = 0; round < 3; round++)
    for (size_t i = 0; i < held.size(); i++) {
      // 31 and 700 have no common factor, so the 500 numbers of a round are all different. From
      // the second round on, the slot already holds a string.
      s_create(&held[i], ("id" + std::to_string(i * 31 % 700)).c_str());
      // The target is the source slot itself when i is 0 or 250 (250 * 7 % 500 = 250). The joined
      // text is built before s_ass releases the old string, so the source is still alive when it
      // is read.
      s_ass(&held[(i * 7) % held.size()], mystr_appendS(held[i], "_x"));
    }
  MyString *padded = nullptr, *trimmed = nullptr;
  s_create(&padded, "  padded  ");
  s_ass(&trimmed, mystr_trim(padded));
  EXPECT_STREQ(trimmed->chars, "padded");
  s_free(&trimmed);
  s_free(&padded);
  // Iterates by reference so that s_free clears the slot in the vector and not a copy of the
  // pointer.
  for (MyString*& s : held) s_free(&s);
  EXPECT_EQ(liveStrings(), before);

  // stringList_free releases every node's string.
  StringList* head = nullptr;
  for (int i = 0; i < 3; i++) {
    // The node has to be zeroed because s_create treats str as a slot that may already hold a
    // string to release.
    StringList* n = static_cast<StringList*>(myMallocZero(sizeof(StringList)));
    s_create(&n->str, ("node" + std::to_string(i)).c_str());
    n->next = head;
    head = n;
  }
  stringList_free(head);
  EXPECT_EQ(liveStrings(), before);
}

TEST(MyString, CleanupFreesTheLibraryStringsAndForgetsTheTable) {
  // Both library strings are created before the count is read, so the cleanup lowers it by exactly
  // 2. The string in kept has a reference and is not freed.
  MyString* blank = mystr_getBlank();
  mystr_createQbxNull();
  MyString* kept = nullptr;
  s_create(&kept, "survives-cleanup");
  int before = liveStrings();
  _myString_cleanup();
  EXPECT_EQ(liveStrings(), before - 2);
  // A new table: the same text makes a new instance; freeing the old one
  // must not remove the new one's entry.
  MyString* fresh = mystr_create("survives-cleanup");
  EXPECT_NE(fresh, kept);
  // The old instance goes from 1 to 0 here. Its text is also the key of the new instance, so
  // removal from the table has to go by identity and not by text alone.
  s_free(&kept);
  EXPECT_EQ(mystr_create("survives-cleanup"), fresh);
  // The blank string is made again on demand. The pointer taken before the cleanup is stale, so it
  // is not compared.
  EXPECT_NE(mystr_getBlank(), nullptr);
  (void)blank;
}

// Positions count from 0. A position outside the text gives 0 for a character and -1 for a search,
// and the length itself (6) is already outside.
TEST(MyString, Queries) {
  MyString* s = mystr_create("abcabc");
  EXPECT_EQ(mystr_getCharAt(s, 0), 'a');
  EXPECT_EQ(mystr_getCharAt(s, 6), 0);
  EXPECT_EQ(mystr_getCharAt(s, -1), 0);
  // The search starts at the given position: from 2 the match at 1 is passed over and the one at 4
  // is found.
  EXPECT_EQ(mystr_getIndexOfStr(s, mystr_create("bc"), 2), 4);
  EXPECT_EQ(mystr_getIndexOfStr(s, mystr_create("bc"), 0), 1);
  // An empty search text is never found, unlike with strstr.
  EXPECT_EQ(mystr_getIndexOfStr(s, mystr_getBlank(), 0), -1);
  EXPECT_EQ(mystr_getIndexOfStr(s, nullptr, 0), -1);
  EXPECT_EQ(mystr_getIndexOfStr(s, mystr_create("bc"), 6), -1);
  EXPECT_EQ(mystr_getIndexOfStr(s, mystr_create("bc"), -1), -1);
  EXPECT_EQ(mystr_getIndexOfStr(s, mystr_create("cd"), 0), -1);
  EXPECT_EQ(mystr_getIndexOf(s, 'c', 3), 5);
  EXPECT_EQ(mystr_getIndexOf(s, 'c', 6), -1);
  EXPECT_EQ(mystr_getIndexOf(s, 'z', 0), -1);
  EXPECT_EQ(mystr_getLastIndexOf(s, 'a'), 3);
  EXPECT_EQ(mystr_getLastIndexOf(s, 'z'), -1);
  EXPECT_TRUE(mystr_equalsS(s, "abcabc"));
  EXPECT_FALSE(mystr_equalsS(s, nullptr));
  EXPECT_LT(mystr_compare(mystr_create("ab"), s), 0);
  EXPECT_GT(mystr_compare(mystr_create("\xc3\xa9"), s), 0);  // bytes are unsigned
  // A null argument compares as 0, while mystr_equalsS gives false for null, so a result of 0
  // alone does not prove equal texts.
  EXPECT_EQ(mystr_compare(s, nullptr), 0);
  EXPECT_EQ(mystrlen("four"), 4);
  EXPECT_EQ(mystrlen(nullptr), 0);
}

// The plain trims remove blanks only and keep tabs; the WhiteSpace forms also remove tabs, line
// ends and control bytes such as 0x01.
TEST(MyString, TrimFamily) {
  struct Case {
    MyString* (*fn)(MyString*);
    const char *in, *out;
  } cases[] = {
      {mystr_trimRight, "  a b  ", "  a b"}, {mystr_trimLeft, "  a b  ", "a b  "},
      {mystr_trim, "  a b  ", "a b"},       {mystr_trim, "\ta\t", "\ta\t"},
      {mystr_trimWhiteSpace, "\t a\n", "a"}, {mystr_trimLeftWhiteSpace, "\r\nx ", "x "},
      {mystr_trimRightWhiteSpace, " x\x01", " x"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.fn(mystr_create(c.in))->chars, c.out) << c.in;
  MyString* plain = mystr_create("plain");
  // With nothing to cut, the result is the same instance.
  EXPECT_EQ(mystr_trim(plain), plain);
  EXPECT_EQ(mystr_trimRight(nullptr), nullptr);
  EXPECT_EQ(mystr_trimLeft(mystr_getBlank()), mystr_getBlank());
}

TEST(MyString, QuoteAppendValueOf) {
  EXPECT_EQ(mystr_quote(nullptr), mystr_getBlank());
  // Quoting the blank string gives two quote characters, while quoting a null pointer gives the
  // blank string itself.
  EXPECT_STREQ(mystr_quote(mystr_getBlank())->chars, "\"\"");
  EXPECT_STREQ(mystr_quote(mystr_create("\t\""))->chars, "\"\\t\\\"\"");
  EXPECT_STREQ(mystr_quote(mystr_create("a\\b\nc\r"))->chars, "\"a\\\\b\\nc\\r\"");
  std::string longText(1500, '"');  // the longest form needs a heap area
  // Each of the 1500 quotes becomes two bytes and the enclosing pair adds two: 1500 * 2 + 2 =
  // 3002.
  EXPECT_EQ(mystr_quote(mystr_create(longText.c_str()))->len, 3002);

  MyString* ab = mystr_append(mystr_create("a"), mystr_create("b"));
  EXPECT_EQ(ab, mystr_create("ab"));
  EXPECT_EQ(mystr_appendS(ab, "c"), mystr_create("abc"));
  EXPECT_EQ(mystr_appendS(ab, nullptr), ab);
  EXPECT_EQ(mystr_appendChar(ab, 'z'), mystr_create("abz"));
  EXPECT_EQ(mystr_append(nullptr, ab), ab);
  // The smallest int is written as a subtraction because 2147483648 does not fit an int. It is the
  // one value whose negation overflows.
  EXPECT_EQ(mystr_valueOfInt(-2147483647 - 1), mystr_create("-2147483648"));
}

// Both bounds are inclusive, so 1 to 3 gives three bytes. An end one below the start is an empty
// range and gives the blank string; an end further below gives nullptr.
TEST(MyString, SubStringWithASingleByteSet) {
  qbxtest::MbSwitches singleByte(0, false);  // whatever an earlier test started
  mymb_cmax = 0;
  MyString* s = mystr_create("abcdef");
  EXPECT_EQ(mystr_subString(s, 3, 2), mystr_getBlank());
  EXPECT_EQ(mystr_subString(s, 1, 3), mystr_create("bcd"));
  EXPECT_EQ(mystr_subString(s, 0, 5), s);
  // Here an end at or past the length gives nullptr; with the multi-byte switches on, such an end
  // is cut to the text instead.
  EXPECT_EQ(mystr_subString(s, 2, 6), nullptr);  // end not below len
  EXPECT_EQ(mystr_subString(s, 3, 1), nullptr);
}

// Tab stops are eight columns apart. After "a" a tab gives 7 blanks; after "12345678" the column
// is already on a stop, so the tab gives a full 8.
TEST(MyString, ExpandTabs) {
  MyString* plain = mystr_create("no tabs");
  EXPECT_EQ(mystr_expandTabs(plain), plain);
  EXPECT_EQ(mystr_expandTabs(mystr_create("a\tb")), mystr_create("a       b"));
  EXPECT_EQ(mystr_expandTabs(mystr_create("12345678\tx\t")), mystr_create("12345678        x       "));
}

}  // namespace

// The ASCII mark: decided from the bytes at the first question (a NUL or a
// byte of 128 or more anywhere, in the eight-byte steps or the tail, makes
// a text not ASCII), and given to the texts cut or case-mapped from one.
TEST(MyString, AsciiMarkFollowsTheBytes) {
  std::string base = "abcdefghijklmnopq";  // 17 bytes: two steps and a tail
  EXPECT_TRUE(mystr_isAscii(mystr_create(base.c_str())));
  EXPECT_TRUE(mystr_isAscii(mystr_getBlank()));
  // Puts the bad byte at each of the 17 positions in turn, so every byte of both steps and the
  // tail is tested. 0x80 is the lowest value that must be refused.
  for (size_t at = 0; at < base.size(); at++) {
    for (unsigned char bad : {0x80, 0xC3, 0xFF}) {
      std::string t = base;
      t[at] = static_cast<char>(bad);
      EXPECT_FALSE(mystr_isAscii(mystr_create(t.c_str()))) << at << " " << int(bad);
    }
  }
  EXPECT_TRUE(mystr_isAscii(mystr_create("\x01\x7f")));
  MyString* s = mystr_create("  ASCII text  ");
  // Has to run before s is asked: trimming hands on a mark that is already known but does not scan
  // the text itself.
  MyString* t = mystr_trim(s);
  EXPECT_FALSE(t->flags & MYSTR_ASCII_KNOWN);  // s was not asked yet
  EXPECT_TRUE(mystr_isAscii(s));
  int savedMb = mymb_ismb, savedMax = mymb_cmax;
  mymb_ismb = 1, mymb_cmax = 6;  // ASCII maps to ASCII (a single-byte locale may map it elsewhere)
  // By now s is marked, so the mark passes through the trim and then through the case conversion.
  MyString* u = mystr_toLowerCase(mystr_trimLeft(s));
  mymb_ismb = savedMb, mymb_cmax = savedMax;
  // One bit says that the question was decided, the other holds the answer, so both must be set.
  EXPECT_EQ(u->flags & (MYSTR_ASCII_KNOWN | MYSTR_ASCII), MYSTR_ASCII_KNOWN | MYSTR_ASCII);
  EXPECT_STREQ(u->chars, "ascii text  ");
  MyString* m = mystr_create("  h\xc3\xa9llo  ");
  EXPECT_FALSE(mystr_isAscii(mystr_trim(m)));
}

// ASCII texts take a table for case and byte counts for positions; the
// results are those of the general character functions, under character
// and byte semantics, with a multi-byte and a single-byte character set.
TEST(MyString, AsciiTextsGiveWhatTheCharacterFunctionsGive) {
  int savedLogical = QBX_LOGICAL_CHARS, savedMb = mymb_ismb, savedMax = mymb_cmax;
  std::string all;
  for (int c = 1; c < 128; c++) all += static_cast<char>(c);
  for (int mb : {1, 0}) {
    for (int logical : {4, 1}) {
      SCOPED_TRACE(std::to_string(mb) + " " + std::to_string(logical));
      mymb_ismb = mb, mymb_cmax = mb ? 6 : 1, QBX_LOGICAL_CHARS = logical;
      for (const std::string& text : {all, std::string("Mixed Case 123 zZ aA {`@[")}) {
        MyString* s = mystr_create(text.c_str());
        // Room for six bytes per character, the largest mymb_cmax used here, and the closing NUL.
        std::vector<char> up(text.size() * 6 + 1), low(text.size() * 6 + 1);
        mymbs_toupper(up.data(), text.c_str());
        mymbs_tolower(low.data(), text.c_str());
        EXPECT_STREQ(mystr_toUpperCase(s)->chars, up.data());
        EXPECT_STREQ(mystr_toLowerCase(s)->chars, low.data());
      }
      MyString* s = mystr_create("the quick brown fox");
      MyString* fox = mystr_create("fox");
      // The text has 19 bytes and "fox" starts at 16, so the range covers a negative start, the
      // last start that still matches, and starts past the end.
      for (int from = -1; from <= 21; from++) {
        // The expected value comes from the byte search: the start is turned into a byte position
        // and a hit back into a character position. 0 and -1 need no conversion.
        int expect = mystr_getIndexOfStr(s, fox, from > 0 ? mystrByteIdx(s->chars, from) : from);
        EXPECT_EQ(mystr_getIndexOfStr_x(s, fox, from), expect > 0 ? mystrCharIdx(s->chars, expect) : expect);
      }
      for (int start = -1; start <= 21; start++) {
        // Begins two below start, so each start meets an invalid range (start - 2), an empty one
        // (start - 1) and then growing ones past the end.
        for (int end = start - 2; end <= 22; end++) {
          MyString* got = mystr_subString_x(s, start, end);
          if (logical > 1) {
            // The general character path: whole characters from start, as many as the range holds.
            if (start < 0 || end < start - 1) {
              EXPECT_EQ(got, nullptr);
              continue;
            }
            int b = mystrByteIdx(s->chars, start);
            // The end is inclusive, hence the + 1: for 4 to 8, b is 4 and n is 5, which gives
            // "quick".
            int n = mystrByteIdx(s->chars + b, end - start + 1);
            ASSERT_NE(got, nullptr) << start << " " << end;
            EXPECT_EQ(std::string(got->chars), std::string(s->chars + b, (size_t)n)) << start << " " << end;
          }
        }
      }
    }
  }
  // These switches are global to the process, so later tests would run under the last combination
  // if they were not put back.
  QBX_LOGICAL_CHARS = savedLogical, mymb_ismb = savedMb, mymb_cmax = savedMax;
}
