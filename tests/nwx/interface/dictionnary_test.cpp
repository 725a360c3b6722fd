// String caches: identity of what they hand out, one conversion per text
// (seen by switching the default converters between two lookups), growth,
// reset, and the unrepresentable-character flag of lookupErr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Converter.h"
#include "Dictionnary.h"

using webservice::QBXDictionnary;
using webservice::XMLDictionnary;

namespace {

const unsigned char* X(const char* s) { return reinterpret_cast<const unsigned char*>(s); }
std::string S(const unsigned char* s) { return s ? reinterpret_cast<const char*>(s) : "<null>"; }

// The default converters started for Latin-1, so that conversions change bytes.
class StringCaches : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ConverterDefaultInitialize("ISO-8859-1")); }
  void TearDown() override { ConverterDefaultFinalize(); }
  // Restarts the default converters for another locale charset.
  static void switchTo(const char* charset) {
    ConverterDefaultFinalize();
    ASSERT_TRUE(ConverterDefaultInitialize(charset));
    char* e = ConverterDefaultTranslateAllFromUTF8ToLCP("\xc3\xa9", 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e), std::string("UTF-8") == charset ? "\xc3\xa9" : "\xe9");
    std::free(e);
  }
};

TEST_F(StringCaches, ReadingSideConvertsEachTextOnce) {
  QBXDictionnary d;
  EXPECT_EQ(d.size, 293u);
  EXPECT_EQ(d.lookup(nullptr), nullptr);
  MyString* first = d.lookup(X("caf\xc3\xa9"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first->chars, first->len), "caf\xe9");
  EXPECT_EQ(first, mystr_create("caf\xe9"));  // the interned string
  // With UTF-8 as locale charset a new conversion would give other bytes:
  // the second lookup hands back the cached string unchanged.
  switchTo("UTF-8");
  EXPECT_EQ(d.lookup(X("caf\xc3\xa9")), first);
  EXPECT_EQ(d.count, 1u);
  d.reset();
  EXPECT_EQ(d.count, 0u);
  MyString* again = d.lookup(X("caf\xc3\xa9"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again->chars, again->len), "caf\xc3\xa9");
}

TEST_F(StringCaches, WritingSideConvertsEachStringOnce) {
  XMLDictionnary d;
  EXPECT_EQ(d.lookup(static_cast<MyString*>(nullptr)), nullptr);
  EXPECT_EQ(d.lookup(mystr_create("")), nullptr);
  unsigned char* empty = d.lookup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(S(empty), "");
  unsigned char* t = d.lookup(mystr_create("na\xefve"));
  EXPECT_EQ(S(t), "na\xc3\xafve");
  EXPECT_EQ(d.lookup("na\xefve"), t);  // C text and string share the entry
  switchTo("UTF-8");
  EXPECT_EQ(d.lookup(mystr_create("na\xefve")), t);
  EXPECT_EQ(d.count, 2u);
  d.reset();
  EXPECT_EQ(d.count, 0u);
  // Converted again, now under UTF-8, where the byte 0xEF alone is no
  // character: the text is no longer the Latin-1 reading.
  EXPECT_NE(S(d.lookup(mystr_create("na\xefve"))), "na\xc3\xafve");
  EXPECT_EQ(S(d.lookup("plain")), "plain");
}

TEST_F(StringCaches, GrowFrom293To431AndKeepTheSizeOnReset) {
  QBXDictionnary r;
  XMLDictionnary w;
  for (int i = 0; i < 221; i++) {
    std::string k = "element" + std::to_string(i);
    ASSERT_NE(r.lookup(X(k.c_str())), nullptr);
    ASSERT_NE(w.lookup(k.c_str()), nullptr);
  }
  EXPECT_GE(r.size, 431u);
  EXPECT_GE(w.size, 431u);
  for (int i = 0; i < 221; i++) {  // every entry still found after growth
    std::string k = "element" + std::to_string(i);
    EXPECT_EQ(r.lookup(X(k.c_str())), mystr_create(k.c_str()));
  }
  EXPECT_EQ(r.count, 221u);
  uint32_t grown = r.size;
  r.reset();
  w.reset();
  EXPECT_EQ(r.size, grown);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(w.count, 0u);
}

// A character Latin-1 cannot hold is reported on every lookup of the text,
// including the ones the cache answers, until the cache is reset.
TEST_F(StringCaches, UnrepresentableCharacterReportedOnEveryLookup) {
  QBXDictionnary d;
  struct Case {
    const char* text;
    unsigned char flag;
  } cases[] = {{"plain", 0}, {"caf\xc3\xa9", 0}, {"x\xe2\x82\xac" "5", 1}, {"y\xe2\x82\xac" "6", 1}};
  for (int round = 0; round < 2; round++) {
    for (const Case& c : cases) {
      unsigned char flag = 7;
      MyString* s = d.lookupErr(X(c.text), flag);
      ASSERT_NE(s, nullptr) << c.text;
      EXPECT_EQ(flag, c.flag) << c.text << " round " << round;
    }
  }
  // Met first by lookup, the text still reports its character.
  ASSERT_NE(d.lookup(X("z\xe2\x82\xac")), nullptr);
  unsigned char flag = 7;
  EXPECT_NE(d.lookupErr(X("z\xe2\x82\xac"), flag), nullptr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(d.lookupErr(nullptr, flag), nullptr);
  EXPECT_EQ(flag, 0);
  d.reset();
  EXPECT_NE(d.lookupErr(X("x\xe2\x82\xac" "5"), flag), nullptr);
  EXPECT_EQ(flag, 1);
  EXPECT_NE(d.lookupErr(X("plain"), flag), nullptr);
  EXPECT_EQ(flag, 0);
}

}  // namespace
