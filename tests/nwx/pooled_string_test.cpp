// Pooled locale and UTF-8 strings: zone boundaries, conversion growth,
// invalid input and free-list reuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Converter.h"
#include "PooledString.h"

using webservice::LocaleString;
using webservice::UnicodeString;

namespace {

// A Latin-1 locale, so that conversions change the byte counts.
class PooledStrings : public testing::Test {
 protected:
  // The asserts are fatal, so a test body does not run when the converter or a pool fails to
  // start.
  void SetUp() override {
    ASSERT_EQ(ConverterDefaultInitialize("ISO-8859-1"), 1);
    ASSERT_TRUE(UnicodeString::Initialize());
    ASSERT_TRUE(LocaleString::Initialize());
  }
  // Undoes SetUp in reverse order. It also runs after the test that has terminated both pools
  // itself, so a second Terminate must do no harm.
  void TearDown() override {
    LocaleString::Terminate();
    UnicodeString::Terminate();
    ConverterDefaultFinalize();
  }
};

TEST_F(PooledStrings, ZoneBoundaries) {
  struct Case {
    size_t len;
    bool pooledLarge;  // returns to the larger-zone list on release
  } cases[] = {{255, false}, {256, true}, {512, true}, {600, false}};
  for (const auto& c : cases) {
    std::string text(c.len, 'x');
    LocaleString* s = LocaleString::Create(text.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->getText()), text);
    // Texts up to 255 bytes share one small zone size; a longer text gets a zone of exactly its
    // length.
    EXPECT_EQ(MemZonePool<char>::zoneSize(s->text), c.len <= 255 ? 255u : c.len);
    // Counted while the string still holds its zone, so the release alone accounts for the
    // difference. Zones of 256 and 512 come back to the list, the one of 600 does not.
    unsigned before = LocaleString::memZonePool->freeCount(true);
    s->release();
    EXPECT_EQ(LocaleString::memZonePool->freeCount(true), before + (c.pooledLarge ? 1 : 0)) << c.len;
  }
  // A UTF-8 text of 255 bytes already needs a larger zone (byte length + 1).
  std::string u(255, 'u');
  UnicodeString* us = UnicodeString::Create(reinterpret_cast<const unsigned char*>(u.c_str()));
  EXPECT_EQ(MemZonePool<unsigned char>::zoneSize(us->text), 256u);
  us->release();
}

TEST_F(PooledStrings, ConversionGrowsAndShrinks) {
  // 200 accented Latin-1 letters become 400 UTF-8 bytes: a larger zone.
  std::string latin(200, '\xe9');
  // The overload tells the encoding: plain char is locale text, unsigned char is UTF-8. Each 0xE9
  // byte becomes the two bytes C3 A9.
  UnicodeString* u = UnicodeString::Create(latin.c_str());
  ASSERT_NE(u, nullptr);
  std::string want;
  for (int i = 0; i < 200; i++) want += "\xc3\xa9";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(u->getText())), want);
  // Only a minimum is checked, as the size chosen when growing is not fixed here.
  EXPECT_GE(MemZonePool<unsigned char>::zoneSize(u->text), 400u);
  // And back: 300 UTF-8 bytes give 150 Latin-1 bytes in place.
  std::string utf8(want.substr(0, 300));
  // Cutting at 300 bytes leaves 150 whole two-byte characters, so no sequence is broken.
  LocaleString* l = LocaleString::Create(reinterpret_cast<const unsigned char*>(utf8.c_str()));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(std::string(l->getText()), std::string(150, '\xe9'));
  // The zone keeps the size taken for the input, 300 bytes and one more, though the result fills
  // only 150.
  EXPECT_EQ(MemZonePool<char>::zoneSize(l->text), 301u);
  u->release();
  l->release();
}

TEST_F(PooledStrings, NullAndInvalidInput) {
  // The casts pick the overload, which a bare nullptr would leave ambiguous. Null input still
  // yields a string object, an empty one that has to be released.
  LocaleString* e1 = LocaleString::Create(static_cast<const char*>(nullptr));
  LocaleString* e2 = LocaleString::Create(static_cast<const unsigned char*>(nullptr));
  UnicodeString* e3 = UnicodeString::Create(static_cast<const char*>(nullptr));
  UnicodeString* e4 = UnicodeString::Create(static_cast<const unsigned char*>(nullptr));
  for (const char* t : {e1->getText(), e2->getText()}) EXPECT_STREQ(t, "");
  for (const unsigned char* t : {e3->getText(), e4->getText()}) EXPECT_EQ(t[0], 0);
  EXPECT_EQ(e1->findIndex('a'), -1);
  EXPECT_EQ(e1->findLastIndex('a'), -1);
  e1->release();
  e2->release();
  e3->release();
  e4->release();
  // The literal is split because the hex escape would otherwise take "abc" as further digits. An
  // invalid first byte leaves nothing to keep, so the result is null.
  EXPECT_EQ(LocaleString::Create(reinterpret_cast<const unsigned char*>("\xff" "abc")), nullptr);
  // C3 needs a continuation byte and '(' is none. Conversion stops there and keeps the valid
  // prefix "ab"; the rest is dropped.
  LocaleString* partial = LocaleString::Create(reinterpret_cast<const unsigned char*>("ab\xc3(cd"));
  ASSERT_NE(partial, nullptr);
  EXPECT_STREQ(partial->getText(), "ab");
  partial->release();
  // A locale character UTF-8 cannot take does not exist in Latin-1; an
  // unmappable UTF-8 character does exist the other way.
  EXPECT_EQ(LocaleString::Create(reinterpret_cast<const unsigned char*>("\xe2\x82\xac")), nullptr);
}

TEST_F(PooledStrings, SearchesSubstringsAndAppends) {
  LocaleString* s = LocaleString::Create("a/b/c");
  EXPECT_EQ(s->findIndex('/'), 1);
  EXPECT_EQ(s->findLastIndex('/'), 3);
  EXPECT_EQ(s->findLastIndex('a'), 0);
  // Both bounds are zero-based and inclusive: positions 2 to 4 of "a/b/c" are "b/c". An end beyond
  // the text is clipped, as the next call shows.
  LocaleString* sub = s->subString(2, 4);
  EXPECT_STREQ(sub->getText(), "b/c");
  LocaleString* beyond = s->subString(3, 100);
  EXPECT_STREQ(beyond->getText(), "/c");
  LocaleString* dup = s->duplicate();
  dup->toUpper();
  EXPECT_STREQ(dup->getText(), "A/B/C");
  for (LocaleString* x : {s, sub, beyond, dup}) x->release();

  auto U = [](const char* t) { return reinterpret_cast<const unsigned char*>(t); };
  UnicodeString* u = UnicodeString::Create(U("\xc3\xa9t\xc3\xa9"));
  // Indexes count characters, not bytes: "t" is at 1 although its byte offset is 2, and the last
  // accented letter is at 2 although it starts at byte 3.
  EXPECT_EQ(u->findIndex(U("t")), 1);
  EXPECT_EQ(u->findLastIndex(U("\xc3\xa9")), 2);
  UnicodeString* us = u->subString(0, 1);  // two characters from byte 0
  EXPECT_STREQ(reinterpret_cast<const char*>(us->getText()), "\xc3\xa9t");
  // Appends one character, here three bytes long.
  EXPECT_TRUE(us->catChar(U("\xe2\x82\xac")));
  EXPECT_STREQ(reinterpret_cast<const char*>(us->getText()), "\xc3\xa9t\xe2\x82\xac");
  std::string longer(400, 'z');
  // Exceeds the 255-byte zone, so the string has to move to a larger one and keep its earlier
  // text.
  EXPECT_TRUE(us->catString(U(longer.c_str())));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(us->getText())), "\xc3\xa9t\xe2\x82\xac" + longer);
  EXPECT_TRUE(us->copyString(U("short")));
  EXPECT_STREQ(reinterpret_cast<const char*>(us->getText()), "short");
  UnicodeString* ud = us->duplicate();
  EXPECT_STREQ(reinterpret_cast<const char*>(ud->getText()), "short");
  for (UnicodeString* x : {u, us, ud}) x->release();
}

TEST_F(PooledStrings, FreeListReuseAndLateRelease) {
  // Initialize fills the free list with 32 objects. Forty strings therefore empty it and need
  // eight more, and all forty stay on the list after release.
  EXPECT_EQ(LocaleString::freeListCount(), 32u);
  std::vector<LocaleString*> held;
  for (int i = 0; i < 40; i++) held.push_back(LocaleString::Create("x"));
  EXPECT_EQ(LocaleString::freeListCount(), 0u);
  for (LocaleString* s : held) s->release();
  EXPECT_EQ(LocaleString::freeListCount(), 40u);
  LocaleString* again = LocaleString::Create("y");
  // Compares addresses only; the object behind held.back() was already released.
  EXPECT_EQ(again, held.back());  // the last released comes first
  again->release();
  // A string still held at Terminate can be released afterwards.
  LocaleString* late = LocaleString::Create(std::string(300, 'l').c_str());
  // The 300-byte string has a larger zone and this one a small zone, so a late release is tried
  // for both kinds.
  UnicodeString* lateU = UnicodeString::Create(reinterpret_cast<const unsigned char*>("late"));
  LocaleString::Terminate();
  UnicodeString::Terminate();
  late->release();
  lateU->release();
  // Create works without a pool too.
  LocaleString* unpooled = LocaleString::Create("works");
  EXPECT_STREQ(unpooled->getText(), "works");
  unpooled->release();
}

// Strings made before the pool starts (or after it stops) have zones of
// exactly their size: taking a longer text must grow them.
TEST(PooledStringsWithoutPool, LongerTextsGetRoom) {
  // Holds whether this test runs before or after the fixture's tests, because their TearDown ends
  // the pool.
  ASSERT_EQ(LocaleString::memZonePool, nullptr);
  LocaleString* source = LocaleString::Create("abcdefgh");
  LocaleString* sub = source->subString(1, 6);
  EXPECT_STREQ(sub->getText(), "bcdefg");
  LocaleString* empty = LocaleString::Create();
  // Must give room for 40 characters and the terminator written at index 40.
  char* room = empty->prepare(40);
  ASSERT_NE(room, nullptr);
  std::memset(room, 'z', 40);
  room[40] = '\0';
  EXPECT_EQ(empty->length(), 40u);
  UnicodeString* u = UnicodeString::Create(reinterpret_cast<const unsigned char*>("abcdefgh"));
  // Positions 2 to 5, both included, are "cdef".
  UnicodeString* usub = u->subString(2, 5);
  EXPECT_STREQ(reinterpret_cast<const char*>(usub->getText()), "cdef");
  for (LocaleString* l : {source, sub, empty}) l->release();
  u->release();
  usub->release();
}

}  // namespace
