// Utility library: List, HashTable and the character-set converter, whose
// output is compared with the iconv command on the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Converter.h"
#include "HashTable.h"
#include "List.h"
#include "nwx_test_util.h"

namespace {

// countRelease adds one per call and never touches its argument, so it can act as the release
// function for addresses of stack ints. Nothing resets the counter by itself, so a test sets it to
// 0 before counting.
int g_released;
void countRelease(void*) { g_released++; }
void freeValue(void* v) { std::free(v); }
void freeKey(const char* k) { std::free(const_cast<char*>(k)); }
const char* dupKey(void*, const char* k) { return strdup(k); }
void* dupValue(void* v) { return strdup(static_cast<char*>(v)); }

TEST(List, GrowthRemovalAndRelease) {
  List* l = ListCreate();
  // Only the addresses of these ints go into the list, so their values are never set or read.
  int items[40];
  for (int i = 0; i < 15; i++) ListAddElement(l, &items[i]);
  // Fifteen elements still fit a capacity of 16. The sixteenth doubles it to 32, so the array
  // grows as soon as it would be full and not when a seventeenth element arrives.
  EXPECT_EQ(l->capacity, 16);
  ListAddElement(l, &items[15]);
  EXPECT_EQ(l->capacity, 32);
  EXPECT_EQ(ListSize(l), 16);
  ListRemoveFirstElement(l, nullptr);
  EXPECT_EQ(ListElementAt(l, 0), &items[1]);
  ListRemoveLastElement(l, nullptr);
  EXPECT_EQ(ListElementAt(l, ListSize(l) - 1), &items[14]);
  int n = -1;
  EXPECT_EQ(ListAsArray(l, &n)[0], &items[1]);
  // Sixteen elements less the first and the last leave 14, items[1] to items[14]. The count comes
  // back through n, which starts at -1 so that a missed write would show.
  EXPECT_EQ(n, 14);
  List* c = ListCopy(l, nullptr);
  EXPECT_EQ(c->capacity, l->capacity);
  EXPECT_EQ(ListElementAt(c, 13), &items[14]);
  g_released = 0;
  // Replacing an element hands the old one to the release function, which gives 1. The copy still
  // has 14 elements, so releasing it brings the counter to 15.
  ListSetElementAt(c, 0, &items[30], countRelease);
  EXPECT_EQ(g_released, 1);
  ListRelease(&c, countRelease);
  EXPECT_EQ(g_released, 15);
  EXPECT_EQ(c, nullptr);
  ListClear(l, nullptr);
  EXPECT_EQ(ListAsArray(l, &n), nullptr);
  EXPECT_EQ(n, 0);
  ListRemoveFirstElement(l, countRelease);  // empty: nothing happens
  ListRelease(&l, nullptr);
}

TEST(HashTable, PutSetOrderAndCopy) {
  HashTable* t = HashTableCreate();
  std::vector<std::string> keys;
  for (int i = 0; i < 100; i++) {
    keys.push_back("h" + std::to_string(i * 31));
    // Put answers 1 for a new key. Key and value are heap copies, so the table must later be
    // cleared or released with freeKey and freeValue.
    ASSERT_EQ(HashTablePut(t, keys.back().c_str(), strdup(keys.back().c_str()), dupKey), 1);
  }
  EXPECT_GT(t->capacity, 37u);
  std::vector<std::string> seen;
  // The walk has to give the keys in the order they were put in, even though the table has grown
  // on the way.
  for (HashTableEntry* e = HashTableBegin(t); e != HashTableEnd(t); e = HashTableNext(e))
    seen.push_back(HashTableIteratorKey(e));
  EXPECT_EQ(seen, keys);
  char* other = strdup("other");
  // Put on an existing key answers 0 and keeps the old value, so other still belongs to the test.
  // Set answers 0 as well, but frees the old value and stores other, which the table then owns.
  EXPECT_EQ(HashTablePut(t, "h31", other, dupKey), 0);
  EXPECT_STREQ(static_cast<char*>(HashTableGet(t, "h31")), "h31");
  EXPECT_EQ(HashTableSet(t, "h31", other, dupKey, freeValue), 0);
  EXPECT_STREQ(static_cast<char*>(HashTableGet(t, "h31")), "other");
  EXPECT_EQ(HashTableGet(t, "missing"), nullptr);
  // Walking with HashTableNext leaves the table as it was.
  EXPECT_EQ(HashTablePut(t, "after-walk", strdup("x"), dupKey), 1);
  EXPECT_EQ(HashTableSize(t), 101);
  // Keys and values are both duplicated, so each table has its own strings and both can be
  // released with the freeing functions without a double free.
  HashTable* c = HashTableCopy(t, dupKey, dupValue);
  EXPECT_EQ(c->capacity, t->capacity);
  EXPECT_STREQ(static_cast<char*>(HashTableGet(c, "after-walk")), "x");
  EXPECT_NE(HashTableBegin(c)->key, HashTableBegin(t)->key);
  HashTableRelease(&c, freeKey, freeValue);
  EXPECT_EQ(c, nullptr);
  HashTableClear(t, freeKey, freeValue);
  EXPECT_EQ(HashTableSize(t), 0);
  EXPECT_EQ(HashTableBegin(t), nullptr);
  // The literal key and the null value own no heap memory, so the last release gets no freeing
  // functions.
  EXPECT_EQ(HashTablePut(t, "k", nullptr, nullptr), 1);
  EXPECT_EQ(HashTablePut(t, nullptr, nullptr, nullptr), -1);
  HashTableRelease(&t, nullptr, nullptr);
}

TEST(HashTable, CollidingKeysKeepMemoryBounded) {
  HashTable* t = HashTableCreate();
  std::vector<std::string> keys;
  // Each of the 12 bits picks one of two letter pairs, which gives 4096 different keys of equal
  // length. For bits = 5, bits 0 and 2 are set, so the key begins BTAzBT and goes on with nine
  // times Az.
  for (int bits = 0; bits < 4096; bits++) {
    std::string k;
    for (int b = 0; b < 12; b++) k += (bits >> b & 1) ? "BT" : "Az";
    keys.push_back(k + "-cookie");
  }
  for (const auto& k : keys) ASSERT_EQ(HashTablePut(t, k.c_str(), nullptr, dupKey), 1);
  // For 4096 keys the bound allows about 4.6 slots per key; a table that answered every collision
  // by growing would exceed it.
  EXPECT_LE(t->capacity, 18782u);
  std::vector<std::string> seen;
  for (HashTableEntry* e = HashTableBegin(t); e; e = HashTableNext(e)) seen.push_back(e->key);
  EXPECT_EQ(seen, keys);
  for (const auto& k : keys) ASSERT_EQ(HashTablePut(t, k.c_str(), nullptr, dupKey), 0);
  HashTableRelease(&t, freeKey, nullptr);
}

// Bytes of every Latin-1 letter and sign, as UTF-8.
std::string latin1AsUtf8() {
  std::string s = "plain ASCII; ";
  // A code point up to 0xFF takes two UTF-8 bytes, the top two bits in the first and the low six
  // in the second. 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
  for (int c = 0xA0; c <= 0xFF; c++) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(Converter, MatchesTheIconvCommand) {
  Converter c = ConverterCreate("UTF-8", "ISO-8859-1");
  ASSERT_NE(c, nullptr);
  std::string in = latin1AsUtf8();
  char* out = ConverterTranslateAll(c, in.data(), in.size());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out), nwxtest::run("iconv -f UTF-8 -t ISO-8859-1", in));
  std::free(out);
  // Empty input yields an allocated empty string, which the caller frees. Null is kept for
  // failure, so the two can be told apart.
  char* empty = ConverterTranslateAll(c, "", 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  std::free(empty);
  EXPECT_EQ(ConverterTranslateAll(c, "a\xc3(", 3), nullptr);  // invalid
  EXPECT_EQ(ConverterTranslateAll(c, "a\xc3", 2), nullptr);   // incomplete
  EXPECT_EQ(ConverterRelease(&c), 0);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(ConverterRelease(&c), 0);
  EXPECT_EQ(ConverterCreate("UTF-8", "NO-SUCH-SET"), nullptr);
  EXPECT_EQ(ConverterTranslateAll(nullptr, "a", 1), nullptr);
  // Growth: each Latin-1 byte becomes two UTF-8 bytes.
  Converter back = ConverterCreate("ISO-8859-1", "UTF-8");
  // Byte 0xE9 becomes 0xC3 0xA9, so 5000 bytes in must give 10000 out and the result has to
  // outgrow the input size.
  std::string latin(5000, '\xe9');
  char* wide = ConverterTranslateAll(back, latin.data(), latin.size());
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::string(wide), nwxtest::run("iconv -f ISO-8859-1 -t UTF-8", latin));
  std::free(wide);
  ConverterRelease(&back);
}

TEST(Converter, StepResults) {
  Converter c = ConverterCreate("UTF-8", "ISO-8859-1");
  // The results separate the ways a step ends: 0 for all input converted, 2 for output full, -1
  // for an invalid byte and -2 for input that ends inside a sequence. In each case the pointers
  // stop after the last whole character.
  struct Case {
    std::string in;
    size_t room;
    int result;
    size_t consumed, written;
  } cases[] = {
      {"\xc3\xa9", 0, 2, 0, 0},       // output full: the input bytes left
      {"ab\xc3\xa9", 2, 2, 2, 2},     // stops before the character that does not fit
      {"ab\xc3", 8, -2, 2, 2},        // ends inside a sequence
      {"a\xff" "b", 8, -1, 1, 1},     // invalid byte
      {"ab\xc3\xa9", 8, 0, 4, 3},     // done
  };
  for (const auto& k : cases) {
    char area[8] = {};
    const char* in = k.in.data();
    size_t inLeft = k.in.size();
    char* out = area;
    size_t outLeft = k.room;
    EXPECT_EQ(ConverterTranslate(c, &in, &inLeft, &out, &outLeft), k.result) << nwxtest::hex(k.in);
    EXPECT_EQ(static_cast<size_t>(in - k.in.data()), k.consumed) << nwxtest::hex(k.in);
    EXPECT_EQ(static_cast<size_t>(out - area), k.written) << nwxtest::hex(k.in);
  }
  // An output area of one byte on a two-byte character: full, nothing moved.
  Converter same = ConverterCreate("UTF-8", "UTF-16LE");
  const char* in = "\xc3\xa9";
  size_t inLeft = 2, outLeft = 1;
  char area[2];
  char* out = area;
  EXPECT_GT(ConverterTranslate(same, &in, &inLeft, &out, &outLeft), 0);
  EXPECT_EQ(inLeft, 2u);
  EXPECT_EQ(out, area);
  EXPECT_EQ(ConverterTranslate(nullptr, &in, &inLeft, &out, &outLeft), -1);
  ConverterRelease(&same);
  ConverterRelease(&c);
}

TEST(Converter, DefaultPairIsCountedAndCharIsTheRuntimeCodeSet) {
  // "char" stands for the runtime's code set, UTF-8 on this build, not the
  // C library's idea of an unset locale.
  EXPECT_STREQ(ConverterResolveName("char"), "UTF-8");
  EXPECT_STREQ(ConverterResolveName(nullptr), "UTF-8");
  // The first call opens the pair and fixes its charset; the second only raises the count and its
  // name is not used. Two Finalize calls are therefore needed before the pair is closed.
  ASSERT_EQ(ConverterDefaultInitialize("ISO-8859-1"), 1);
  EXPECT_STREQ(ConverterResolveName(nullptr), "ISO-8859-1");
  EXPECT_EQ(ConverterDefaultInitialize("ignored"), 1);
  EXPECT_EQ(ConverterDefaultFinalize(), 0);
  char* u = ConverterDefaultTranslateAllFromLCPToUTF8("caf\xe9", 4);  // still open
  ASSERT_NE(u, nullptr);
  EXPECT_STREQ(u, "caf\xc3\xa9");
  char* l = ConverterDefaultTranslateAllFromUTF8ToLCP(u, std::strlen(u));
  EXPECT_STREQ(l, "caf\xe9");
  std::free(u);
  std::free(l);
  EXPECT_EQ(ConverterDefaultFinalize(), 0);
  EXPECT_EQ(ConverterDefaultTranslateAllFromLCPToUTF8("a", 1), nullptr);  // closed
  const char* in = "a";
  size_t inLeft = 1, outLeft = 4;
  char area[4];
  char* out = area;
  EXPECT_EQ(ConverterDefaultTranslateFromLCPToUTF8(&in, &inLeft, &out, &outLeft), -1);
  ASSERT_EQ(ConverterDefaultInitialize(nullptr), 1);
  // A null charset name stands for the default one, as in ConverterResolveName above.
  Converter c = ConverterCreate(nullptr, "UTF-16LE");
  EXPECT_NE(c, nullptr);
  ConverterRelease(&c);
  ConverterDefaultFinalize();
}

}  // namespace

namespace {

// One step of a conversion: its result, the input left and the bytes written.
struct StepResult {
  int r;
  size_t inLeft;
  std::string out;
  bool operator==(const StepResult& o) const { return r == o.r && inLeft == o.inLeft && out == o.out; }
};

// The step is a template parameter so that plain functions and capturing lambdas run through the
// same code. The output kept is just what lies between the start of the area and the place where
// the step left its pointer.
template <class Step>
StepResult runStep(Step step, const std::string& text, size_t room) {
  const char* in = text.data();
  size_t inLeft = text.size(), outLeft = room;
  std::string area(room + 1, '\x7f');
  char* out = area.data();
  int r = step(&in, &inLeft, &out, &outLeft);
  return {r, inLeft, area.substr(0, static_cast<size_t>(out - area.data()))};
}

}  // namespace

// The default pair copies ASCII (and, in a UTF-8 locale, well-formed UTF-8)
// itself: every step gives what iconv gives, byte for byte, for texts with
// bad, truncated and out-of-range sequences and for every output size.
TEST(Converter, DefaultPairStepsAreIconvSteps) {
  // Some literals are split after a \x escape because the escape would otherwise swallow following
  // hex digits: in "\xa9" "0123" the digits must stay text.
  const std::vector<std::string> texts = {
      "",
      "plain ascii <&> 123",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 end",  // 2, 3 and 4 bytes
      "caf\xe9 \xa4",                                   // Latin-9 bytes, bad UTF-8
      "a\xed\xa0\x80z",                                 // surrogate
      "a\xc0\x80z",                                     // overlong
      "a\xe0\x80\x80z",                                 // overlong, 3 bytes
      "a\xf4\x90\x80\x80z",                             // above U+10FFFF
      "a\xf8\x88\x80\x80\x80z",                         // 5-byte form
      "ab\xe2\x82",                                     // truncated at the end
      "\xef\xbf\xbf\xee\x80\x80",                       // noncharacter, private use
      // Bytes read eight at a time: a sequence before, at and after a word's end.
      "0123456\xc3\xa9" "0123456789abcdef",
      "01234567\xc3\xa9" "89abcdefghijklmnop\xe9",
      "0123456789abcdefg\xed\xa0\x80" "0123456789",
  };
  for (const char* charset : {"UTF-8", "ISO-8859-15", "ANSI_X3.4-1968", "EUC-JP"}) {
    ASSERT_EQ(ConverterDefaultInitialize(charset), 1) << charset;
    // If the pair were still open from elsewhere, Initialize would only count and keep the older
    // charset, and the comparison below would run against the wrong converters.
    ASSERT_STREQ(ConverterResolveName(nullptr), charset) << "the default pair was already open";
    Converter toUtf8 = ConverterCreate(charset, "UTF-8"), fromUtf8 = ConverterCreate("UTF-8", charset);
    ASSERT_NE(toUtf8, nullptr);
    ASSERT_NE(fromUtf8, nullptr);
    // Binds a converter so that it has the same four-pointer signature as the default pair's
    // steps.
    auto viaIconv = [](Converter c) {
      return [c](const char** i, size_t* il, char** o, size_t* ol) { return ConverterTranslate(c, i, il, o, ol); };
    };
    for (const std::string& text : texts) {
      // A text of 5 bytes is tried with 0 to 21 bytes of room, so the output runs out at every
      // possible place, inside multi-byte characters too, and the largest rooms let the whole text
      // through.
      for (size_t room = 0; room <= 4 * text.size() + 1; room++) {
        SCOPED_TRACE(std::string(charset) + " text \"" + text + "\" room " + std::to_string(room));
        EXPECT_TRUE(runStep(ConverterDefaultTranslateFromLCPToUTF8, text, room) == runStep(viaIconv(toUtf8), text, room));
        EXPECT_TRUE(runStep(ConverterDefaultTranslateFromUTF8ToLCP, text, room) ==
                    runStep(viaIconv(fromUtf8), text, room));
      }
    }
    ConverterRelease(&toUtf8);
    ConverterRelease(&fromUtf8);
    // The pair must be closed before the next charset, or the next Initialize would keep this one.
    ConverterDefaultFinalize();
  }
}
