// Vectors and string tokenizers: growth and removal, index errors, and the
// token sequences with and without empty tokens and with escapes.
#include "myVector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The vector stores bare pointers. The elements here are local variables and parts of items, so
// the vector must not free them.
TEST(MyVector, GrowsByAHundredAndKeepsOrderOnRemoval) {
  myvector* v = myvector_create();
  EXPECT_EQ(v->elements, nullptr);
  std::vector<int> items(101);
  for (int i = 0; i < 100; i++) myvector_addElement(v, &items[i]);
  // The first hundred elements fill the first block exactly; the next one adds another hundred.
  EXPECT_EQ(v->capacity, 100);
  myvector_addElement(v, &items[100]);
  EXPECT_EQ(v->capacity, 200);
  EXPECT_EQ(myvector_size(v), 101);
  EXPECT_EQ(myvector_elementAt(v, 100), &items[100]);
  myvector_free(v);

  int a, b, c, absent;
  v = myvector_create();
  for (int* p : {&a, &b, &c}) myvector_addElement(v, p);
  // Removing b moves c down from index 2 to index 1.
  myvector_removeElement(v, &b);
  myvector_removeElement(v, &absent);  // not there: ignored
  EXPECT_EQ(myvector_size(v), 2);
  EXPECT_EQ(myvector_elementAt(v, 0), &a);
  EXPECT_EQ(myvector_elementAt(v, 1), &c);
  // Reads the array directly because index 2 is past the size and myvector_elementAt would end the
  // program. The freed slot must be cleared.
  EXPECT_EQ(v->elements[2], nullptr);
  myvector_addElement(v, nullptr);
  // Null is a valid element, so removing it works while one is stored; with none stored it is an
  // internal error, as the next test shows.
  myvector_removeElement(v, nullptr);  // a null element that is there
  EXPECT_EQ(myvector_size(v), 2);
  myvector_free(v);
  myvector_free(nullptr);
}

TEST(MyVectorDeathTest, IndexAndNullRemovalAreInternalErrors) {
  myvector* v = myvector_create();
  int a;
  myvector_addElement(v, &a);
  // The failing call runs in a child process, so v stays usable here for the next checks and the
  // final free. Index 1 equals the size and is the first invalid one.
  EXPECT_EXIT(myvector_elementAt(v, 1), testing::ExitedWithCode(1),
              "INTERNAL ERROR:.*myVector.*index >= 0 && index < v->theSize");
  EXPECT_EXIT(myvector_elementAt(v, -1), testing::ExitedWithCode(1), "INTERNAL ERROR:");
  EXPECT_EXIT(myvector_removeElement(v, nullptr), testing::ExitedWithCode(1), "INTERNAL ERROR:.*element != 0");
  myvector_free(v);
}

// All tokens of a tokenizer, read with nextToken; checks nextTokenS agrees.
std::vector<std::string> tokens(const char* text, const char* delims, const char* escape, int withNulls) {
  // A tokenizer is used up by reading, so each of the two passes needs a fresh one built from the
  // same arguments.
  auto make = [&] {
    return st_createExt(text ? mystr_create(text) : nullptr, delims ? mystr_create(delims) : nullptr,
                        escape ? mystr_create(escape) : nullptr, withNulls);
  };
  std::vector<std::string> out, outS;
  StringTokenizer* t = make();
  while (MyString* s = st_nextToken(t)) out.emplace_back(s->chars);
  // Asking again after the end still gives null.
  EXPECT_EQ(st_nextToken(t), nullptr);
  EXPECT_EQ(st_hasMoreTokens(t), 0);
  st_free(t);
  t = make();
  while (const char* s = st_nextTokenS(t)) outS.emplace_back(s);
  st_free(t);
  EXPECT_EQ(out, outS);
  return out;
}

using V = std::vector<std::string>;

// With empty tokens kept, n delimiters give n + 1 tokens, so "," gives two empty ones; without
// them, neighbouring delimiters act as one. An empty text gives no token in either mode. An escape
// makes the next byte ordinary and is itself dropped.
TEST(StringTokenizer, TokenSequences) {
  struct Case {
    const char *text, *delims, *escape;
    int withNulls;
    V expect;
  } cases[] = {
      {":a::b:", ":", nullptr, 0, {"a", "b"}},
      {":a::b:", ":", nullptr, 1, {"", "a", "", "b", ""}},
      {"a,,b", ",", nullptr, 1, {"a", "", "b"}},
      {"a,", ",", nullptr, 1, {"a", ""}},
      {",", ",", nullptr, 1, {"", ""}},
      {",", ",", nullptr, 0, {}},
      {"a b\tc", " \t", nullptr, 0, {"a", "b", "c"}},
      {"a\\,b,c", ",", "\\", 0, {"a,b", "c"}},
      {"a\\\\,b", ",", "\\", 0, {"a\\", "b"}},
      {"ab\\", ",", "\\", 0, {"ab"}},  // escape at the very end is dropped
      {",\\,x,", ",", "\\", 1, {"", ",x", ""}},
      {"abc", "", nullptr, 0, {}},  // no delimiters: no token at all
      {"abc", nullptr, nullptr, 1, {}},
      {"", ",", nullptr, 1, {}},
      {nullptr, ",", nullptr, 0, {}},
      {"solo", ",", nullptr, 1, {"solo"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tokens(c.text, c.delims, c.escape, c.withNulls), c.expect)
        << (c.text ? c.text : "(null)") << " withNulls=" << c.withNulls;
}

TEST(StringTokenizer, CountTokensLeavesThePendingToken) {
  StringTokenizer* t = st_createCE(mystr_create("x;y\\;z;w"), ';', '\\');
  EXPECT_EQ(st_countTokens(t), 3);
  // Looking for more tokens reads one ahead and keeps it pending; the counts below must include it
  // without using it up.
  EXPECT_EQ(st_hasMoreTokens(t), 1);  // x now pending
  EXPECT_EQ(st_countTokens(t), 3);    // counts the pending one too
  EXPECT_EQ(st_countTokens(t), 3);
  EXPECT_STREQ(st_nextToken(t)->chars, "x");
  EXPECT_EQ(st_countTokens(t), 2);
  EXPECT_STREQ(st_nextTokenS(t), "y;z");
  // Tokens are interned, so comparing pointers is enough.
  EXPECT_EQ(st_nextToken(t), mystr_create("w"));
  EXPECT_EQ(st_countTokens(t), 0);
  st_free(t);

  t = st_createC(mystr_create("a"), 0);  // a NUL delimiter: no delimiter bytes
  EXPECT_EQ(st_countTokens(t), 0);
  st_free(t);
}

TEST(StringTokenizer, IsAnObjectThatHoldsItsStrings) {
  MyString* source = nullptr;
  s_create(&source, "held-source,x");
  StringTokenizer* t = st_create(source, mystr_create(","));
  EXPECT_EQ(t->hdr.myClass, &StringTokenizer__myClass);
  EXPECT_STREQ(StringTokenizer__myClass.name, "base.StringTokenizer");
  EXPECT_EQ(t->hdr.refCount, 0);
  // Nothing is scanned at creation: the position lies before the text, and needScan leaves the
  // work to the first request.
  EXPECT_EQ(t->position, -1);
  EXPECT_EQ(t->needScan, 1);
  // One reference belongs to the local slot and one to the tokenizer.
  EXPECT_EQ(source->refCount, 2);
  MyString* token = st_nextToken(t);
  EXPECT_EQ(token->refCount, 1);  // held by the tokenizer until the next call
  void* slot = nullptr;
  // The tokenizer starts at 0 references. The slot raises that to 1, and clearing the slot drops
  // it back to 0, which frees the tokenizer and with it its hold on source. After that, t and
  // token must not be used.
  myobj_assign(&slot, t);
  myobj_assign(&slot, nullptr);  // released through the class: st_free
  EXPECT_EQ(source->refCount, 1);
  s_free(&source);
  st_free(nullptr);
}

}  // namespace
