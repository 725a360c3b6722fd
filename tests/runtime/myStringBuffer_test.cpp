// String buffers: growth, insert/replace edge cases, in-place editing and the
// queries; the class descriptor and the pool balance.
#include "myStringBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each TEST_F gets its own buffer, created before the test body and freed in the destructor, so no
// case inherits text or capacity from another test.
struct BufferFixture : testing::Test {
  StringBuffer* b = StringBuffer_create();
  ~BufferFixture() override { StringBuffer_free(b); }
  // Built from len rather than up to the first NUL, so a len that disagrees with the bytes makes
  // the comparison fail.
  std::string text() const { return std::string(b->str, static_cast<size_t>(b->len)); }
  void set(const char* t) { mystrb_setS(b, t); }
};

TEST(StringBuffer, GrowthSizes) {
  // The sizes fit this rule: text that fits leaves the capacity alone, otherwise it doubles, and
  // if that is still too small it becomes the needed length plus 64. So 64 goes to 128 for 65
  // bytes, while 10 goes to 100 + 64 = 164 and 0 to 1 + 64 = 65. The 64/64 case shows that
  // capacity does not count the terminating NUL.
  struct Case {
    int capacity, append, expect;
  } cases[] = {{64, 65, 128}, {10, 100, 164}, {64, 64, 64}, {0, 1, 65}};
  for (const Case& c : cases) {
    StringBuffer* b = StringBuffer_createN(c.capacity);
    std::string bytes(static_cast<size_t>(c.append), 'x');
    mystrb_appendS(b, bytes.c_str());
    EXPECT_EQ(b->capacity, c.expect) << c.capacity << "+" << c.append;
    EXPECT_EQ(b->len, c.append);
    EXPECT_EQ(b->str[b->len], '\0');
    StringBuffer_free(b);
  }
  StringBuffer* b = StringBuffer_create();
  EXPECT_EQ(b->capacity, 64);
  EXPECT_EQ(b->hdr.refCount, 0);
  EXPECT_EQ(b->hdr.myClass, &StringBuffer__myClass);
  EXPECT_STREQ(StringBuffer__myClass.name, "base.StringBuffer");
  EXPECT_EQ(StringBuffer__myClass.typeSlot, &StringBuffer__fieldType);
  // The count starts at 0, so the slot holds the only reference. Once it is cleared b is gone,
  // which is why no StringBuffer_free(b) follows.
  void* slot = nullptr;
  myobj_assign(&slot, b);     // one reference ...
  myobj_assign(&slot, nullptr);  // ... released through the class: freed (sanitizer checks)
  StringBuffer_free(nullptr);
}

TEST_F(BufferFixture, AppendAndSet) {
  mystrb_appendS(b, "ab");
  mystrb_appendS(b, nullptr);
  mystrb_append(b, mystr_create("cd"));
  mystrb_append(b, nullptr);
  mystrb_appendChar(b, 'e');
  mystrb_appendI(b, -42);
  mystrb_appendSN(b, "xyz", 2);
  mystrb_appendSN(b, nullptr, 3);
  EXPECT_EQ(text(), "abcde-42xy");
  // Source and destination are one buffer, so the length to copy has to be the one from before the
  // append: 10 bytes become 20.
  mystrb_appendB(b, b);  // its own text
  EXPECT_EQ(text(), "abcde-42xyabcde-42xy");
  mystrb_setB(b, b);
  EXPECT_EQ(text(), "abcde-42xyabcde-42xy");
  // The source lies inside the storage being overwritten, so its 10 bytes must survive the copy to
  // the front.
  mystrb_setS(b, b->str + 10);  // a tail of its own text
  EXPECT_EQ(text(), "abcde-42xy");
  int cap = b->capacity;
  mystrb_clear(b);
  EXPECT_EQ(b->len, 0);
  EXPECT_EQ(b->capacity, cap);
  mystrb_set(b, mystr_create("s"));
  EXPECT_EQ(text(), "s");
  EXPECT_EQ(mystrb_toString(b), mystr_create("s"));
}

TEST_F(BufferFixture, InsertEdges) {
  mystrb_insertAt(b, 0, mystr_create("x"));  // empty buffer: nothing
  EXPECT_EQ(text(), "");
  set("abc");
  mystrb_insertAt(b, 3, mystr_create("x"));  // at len: nothing
  EXPECT_EQ(text(), "abc");
  mystrb_insertAt(b, 1, mystr_create("XY"));
  EXPECT_EQ(text(), "aXYbc");
  // Unlike the string insert, a character insert accepts pos equal to len. The text then grows
  // from 5 to 7 bytes, which leaves 9 out of range.
  mystrb_insertCharAt(b, 5, '!');  // at len: appends
  mystrb_insertCharAt(b, 0, '<');
  mystrb_insertCharAt(b, 9, '?');  // beyond: nothing
  mystrb_insertCharAt(b, -1, '?');
  EXPECT_EQ(text(), "<aXYbc!");
}

TEST_F(BufferFixture, ReplaceAtEdges) {
  struct Case {
    const char* in;
    int pos, n;
    const char *with, *out;
  } cases[] = {
      {"abcdef", 0, 0, "s", "abcdef"},   // 0 bytes at 0: nothing
      {"abcdef", 2, 0, "s", "abscdef"},  // 0 bytes later: inserts
      {"abcdef", 1, 2, "XYZ", "aXYZdef"},
      {"abcdef", 4, 2, "", "abcd"},
      {"abcdef", 4, 2, nullptr, "abcd"},  // null deletes
      {"abcdef", 6, 0, "s", "abcdefs"},   // at the end: pos + n = len
      {"abcdef", 5, 2, "s", "abcdef"},    // past the end
      {"abcdef", -1, 2, "s", "abcdef"},
      {"abcdef", 1, -1, "s", "abcdef"},
  };
  for (const Case& c : cases) {
    set(c.in);
    // A range is accepted only if pos and n are not negative and pos + n is at most len: 5 + 2 = 7
    // exceeds 6, so the text stays as it was.
    mystrb_replaceAt(b, c.pos, c.n, c.with ? mystr_create(c.with) : nullptr);
    EXPECT_EQ(text(), c.out) << c.pos << "," << c.n;
  }
}

TEST_F(BufferFixture, ReplaceOccurrences) {
  // A positive count limits the replacements, 0 means no limit and a negative one replaces
  // nothing; done is the number returned. Replaced text is not scanned again: "aaaa" with "aa" to
  // "a" stops at "aa" after 2. Replacing a string by itself reports 0.
  struct Case {
    const char *in, *old, *with;
    int count;
    const char* out;
    int done;
  } cases[] = {
      {"a-b-c", "-", "+", 1, "a+b-c", 1},   {"a-b-c", "-", "+", 0, "a+b+c", 2},
      {"a-b-c", "-", "+", -1, "a-b-c", 0},  {"a-b-c", "", "+", 0, "a-b-c", 0},
      {"aaaa", "aa", "a", 0, "aa", 2},       {"aaa", "a", "aa", 0, "aaaaaa", 3},
      {"xx", "x", "", 0, "", 2},             {"abab", "ab", "ab", 0, "abab", 0},
      {"", "a", "b", 0, "", 0},              {"hello", "l", "LL", 5, "heLLLLo", 2},
  };
  for (const Case& c : cases) {
    set(c.in);
    EXPECT_EQ(mystrb_replace(b, mystr_create(c.old), mystr_create(c.with), c.count), c.done) << c.in;
    EXPECT_EQ(text(), c.out) << c.in << " " << c.old << "->" << c.with;
  }
}

TEST_F(BufferFixture, TruncateTrimQuoteExpand) {
  set("abcdef");
  mystrb_truncate(b, 6);
  mystrb_truncate(b, -1);
  EXPECT_EQ(text(), "abcdef");
  mystrb_truncate(b, 2);
  EXPECT_EQ(text(), "ab");
  mystrb_deleteCharAt(b, 0);
  mystrb_deleteCharAt(b, 1);  // beyond: nothing
  EXPECT_EQ(text(), "b");

  // The white space variants also strip tabs, line ends and control bytes such as 0x01.
  struct Case {
    void (*fn)(StringBuffer*);
    const char *in, *out;
  } trims[] = {{mystrb_trim, "  a b  ", "a b"},           {mystrb_trimLeft, "  a ", "a "},
               {mystrb_trimRight, "  a ", "  a"},         {mystrb_trim, "    ", ""},
               {mystrb_trimWhiteSpace, "\t\na\r ", "a"},  {mystrb_trimLeftWhiteSpace, "\x01x", "x"},
               {mystrb_trimRightWhiteSpace, "x\t", "x"}};
  for (const Case& c : trims) {
    set(c.in);
    c.fn(b);
    EXPECT_EQ(text(), c.out) << c.in;
  }

  set("a\t\"b\\");
  mystrb_quote(b);
  EXPECT_EQ(text(), "\"a\t\\\"b\\\\\"");  // TAB unchanged, unlike mystr_quote
  mystrb_quote(nullptr);
  // Every quote gains a backslash and two quotes enclose the result: 600 * 2 + 2 = 1202 bytes, far
  // beyond the initial capacity of 64.
  std::string big(600, '"');
  set(big.c_str());
  mystrb_quote(b);
  EXPECT_EQ(b->len, 1202);

  set("a\tb");
  // A tab fills up to the next multiple of 8 columns, so it yields 7 blanks after "a" but 8 at the
  // start.
  mystrb_expandTabs(b);
  EXPECT_EQ(text(), "a       b");
  set("\t");
  mystrb_expandTabs(b);
  EXPECT_EQ(text(), "        ");
  set("ab");
  mystrb_expandLen(b, 5);
  EXPECT_EQ(text(), "ab   ");
  // A length below the current one never shortens the text.
  mystrb_expandLen(b, 3);
  EXPECT_EQ(text(), "ab   ");
}

TEST_F(BufferFixture, Queries) {
  set("abcabc");
  EXPECT_EQ(mystrb_getCharAt(b, 2), 'c');
  EXPECT_EQ(mystrb_getCharAt(b, 6), 0);
  // The search starts at offset 2, but the result counts from the start of the buffer. A negative
  // start finds nothing.
  EXPECT_EQ(mystrb_getIndexOf(b, 'b', 2), 4);
  EXPECT_EQ(mystrb_getIndexOf(b, 'b', -1), -1);
  EXPECT_EQ(mystrb_getLastIndexOf(b, 'a'), 3);
  EXPECT_EQ(mystrb_getIndexOfStr(b, mystr_create("ca"), 0), 2);
  EXPECT_EQ(mystrb_getIndexOfStr(b, mystr_create("bc"), 2), 4);
  EXPECT_EQ(mystrb_getIndexOfStr(b, mystr_getBlank(), 0), -1);
  EXPECT_EQ(mystrb_getIndexOfStr(b, mystr_create("bc"), 6), -1);
  EXPECT_TRUE(mystrb_equals(b, mystr_create("abcabc")));
  // A prefix is not equal, whichever side is the shorter one.
  EXPECT_FALSE(mystrb_equals(b, mystr_create("abcab")));
  EXPECT_TRUE(mystrb_equalsS(b, "abcabc"));
  EXPECT_FALSE(mystrb_equalsS(b, "abcabcd"));
}

}  // namespace
