// Hash tables: hashing and probing, load limit and rebuilds, markers,
// iteration, and a randomized comparison with std::unordered_map.
#include "myHash.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Owns the key texts of a test, which the table does not copy.
struct Keys {
  std::vector<std::unique_ptr<std::string>> texts;
  const char* operator()(const std::string& s) {
    texts.push_back(std::make_unique<std::string>(s));
    return texts.back()->c_str();
  }
};

struct HashFixture : testing::Test {
  MyHash* h = MyHash_create();
  Keys keys;
  ~HashFixture() override { MyHash_free(h); }
  void insertN(int n, const char* prefix = "k") {
    for (int i = 0; i < n; i++) myhash_insert(h, keys(prefix + std::to_string(i)), h);
  }
};

// The hash is byte + 9 * hash over the key up to its NUL, whatever the
// key's length against the eight bytes the loop takes at once, with bytes
// above 127 (up to 0xFF) taken unsigned.
TEST(MyHash, HashIsTheByteSumOfEveryLength) {
  std::string key;
  for (int n = 0; n <= 40; n++) {
    uint32_t expect = 0;
    for (unsigned char c : key) expect = c + 9u * expect;
    EXPECT_EQ(myhash_hash(key.c_str()), expect) << n;
    std::string cut = key + '\0' + "tail";
    EXPECT_EQ(myhash_hash(cut.c_str()), expect) << n;
    key += static_cast<char>(n % 3 == 0 ? 0xFF - n : ' ' + 2 * n);
  }
}

TEST_F(HashFixture, HashSlotAndStepOfAbc) {
  EXPECT_EQ(myhash_hash("abc"), 8838u);
  EXPECT_EQ(h->size, 193);
  EXPECT_EQ(myhash_set(h, "abc", nullptr), 153);
  EXPECT_EQ(myhash_hash(""), 0u);
  EXPECT_EQ(myhash_set(h, "", h), 0);  // the empty key: slot 0
  EXPECT_EQ(myhash_get(h, ""), h);

  // A key that collides with abc at 153 is placed one step (7) further.
  MyHash* h2 = MyHash_create();
  std::string other;
  for (char a = 'a'; a <= 'z' && other.empty(); a++)
    for (char b = 'a'; b <= 'z' && other.empty(); b++)
      for (char c = 'a'; c <= 'z'; c++) {
        std::string k{a, b, c};
        if (k != "abc" && myhash_hash(k.c_str()) % 193 == 153) {
          other = k;
          break;
        }
      }
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(myhash_set(h2, other.c_str(), nullptr), 153);
  EXPECT_EQ(myhash_set(h2, "abc", nullptr), 160);
  MyHash_free(h2);
}

TEST_F(HashFixture, GrowsAtTheThresholdInsert) {
  insertN(97);
  EXPECT_EQ(h->size, 193);
  EXPECT_EQ(h->countValid, 97);
  myhash_insert(h, "the98th", h);  // 97 > 193/2: rebuilt first
  EXPECT_EQ(h->size, 389);
  EXPECT_EQ(h->primeIndex, 3);
  EXPECT_EQ(h->countValid, 98);
  for (int i = 0; i < 97; i++) EXPECT_EQ(myhash_get(h, ("k" + std::to_string(i)).c_str()), h);
}

TEST_F(HashFixture, RebuildGrowsOrOnlyDropsMarkers) {
  // 97 filed slots is the most a 193-slot table reaches (removals keep the
  // sum of live entries and markers), so the next insertion rebuilds.
  struct Case {
    int live, deleted, expectSize, expectValid;
  } cases[] = {{60, 37, 389, 61}, {37, 60, 193, 38}};
  for (const Case& c : cases) {
    MyHash_free(h);
    h = MyHash_create();
    insertN(c.live + c.deleted);
    for (int i = 0; i < c.deleted; i++) myhash_remove(h, ("k" + std::to_string(i)).c_str());
    EXPECT_EQ(h->countValid, c.live);
    EXPECT_EQ(h->countDeleted, c.deleted);
    myhash_insert(h, "new", h);
    EXPECT_EQ(h->size, c.expectSize) << c.live;
    EXPECT_EQ(h->countDeleted, 0);
    EXPECT_EQ(h->countValid, c.expectValid);
    for (int i = 0; i < c.live + c.deleted; i++)
      EXPECT_EQ(myhash_get(h, ("k" + std::to_string(i)).c_str()), i < c.deleted ? nullptr : h);
  }
}

TEST_F(HashFixture, DeletedSlotOnTheProbePathIsReused) {
  // Two keys with the same first slot: the second lies one step behind.
  std::map<uint32_t, std::string> bySlot;
  std::string first, second;
  for (int i = 0; second.empty(); i++) {
    std::string k = "x" + std::to_string(i);
    auto [it, fresh] = bySlot.emplace(myhash_hash(k.c_str()) % 193, k);
    if (!fresh) first = it->second, second = k;
  }
  int slotFirst = myhash_set(h, first.c_str(), nullptr);
  int slotSecond = myhash_set(h, second.c_str(), nullptr);
  EXPECT_NE(slotFirst, slotSecond);
  myhash_remove(h, first.c_str());
  EXPECT_EQ(h->status[slotFirst], MYHASH_DELETED);
  EXPECT_EQ(myhash_get(h, second.c_str()), nullptr);  // still found through the marker
  EXPECT_EQ(h->status[slotSecond], VALIDCELL);
  // A third key with the same first slot reuses the marker.
  std::string third;
  for (int i = 0; third.empty(); i++) {
    std::string k = "y" + std::to_string(i);
    if (myhash_hash(k.c_str()) % 193 == static_cast<uint32_t>(slotFirst)) third = k;
  }
  EXPECT_EQ(myhash_set(h, third.c_str(), h), slotFirst);
  EXPECT_EQ(h->countDeleted, 0);
}

TEST_F(HashFixture, InsertKeepsSetReplacesNullKeysIgnored) {
  std::string k1 = "key", k2 = "key";
  int a = 1, b = 2;
  myhash_insert(h, k1.c_str(), &a);
  myhash_insert(h, k2.c_str(), &b);
  EXPECT_EQ(myhash_get(h, "key"), &a);
  char** cell = myhash_first(h);
  EXPECT_EQ(*cell, k1.c_str());
  EXPECT_EQ(myhash_set(h, k2.c_str(), &b), cell - h->key);
  EXPECT_EQ(myhash_get(h, "key"), &b);
  EXPECT_EQ(*cell, k2.c_str());  // the key pointer is replaced too
  EXPECT_EQ(myhash_get(h, "KEY"), nullptr);  // case-sensitive

  myhash_insert(h, nullptr, &a);
  EXPECT_EQ(myhash_set(h, nullptr, &a), 0);
  myhash_remove(h, nullptr);
  myhash_remove(h, "absent");
  EXPECT_EQ(myhash_get(h, nullptr), nullptr);
  EXPECT_EQ(h->countValid, 1);
  EXPECT_EQ(h->countDeleted, 0);

  // Removal by value: only the entry that holds it.
  EXPECT_EQ(myhash_removeValue(h, "key", &a), 0);
  EXPECT_EQ(myhash_removeValue(h, "absent", &b), 0);
  EXPECT_EQ(myhash_removeValue(h, nullptr, &b), 0);
  EXPECT_EQ(myhash_get(h, "key"), &b);
  EXPECT_EQ(myhash_removeValue(h, "key", &b), 1);
  EXPECT_EQ(myhash_get(h, "key"), nullptr);
  EXPECT_EQ(h->countValid, 0);
  EXPECT_EQ(h->countDeleted, 1);
}

TEST_F(HashFixture, TryClaimsThenSetcellFills) {
  void** cell = myhash_try(h, "name");
  EXPECT_EQ(*cell, nullptr);
  EXPECT_EQ(h->countValid, 1);
  static char owned[] = "name";
  myhash_setcell(h, cell, owned, owned);
  EXPECT_EQ(myhash_try(h, "name"), cell);
  EXPECT_EQ(*cell, owned);
  EXPECT_EQ(h->key[cell - h->content], owned);
}

TEST_F(HashFixture, IterationVisitsEveryEntryInSlotOrder) {
  EXPECT_EQ(myhash_first(h), nullptr);
  insertN(150);
  for (int i = 0; i < 150; i += 3) myhash_remove(h, ("k" + std::to_string(i)).c_str());
  std::vector<std::string> seen;
  char** prev = nullptr;
  for (char** c = myhash_first(h); c; c = myhash_next(h, c)) {
    if (prev) {
      EXPECT_GT(c, prev);
    }
    seen.push_back(*c);
    prev = c;
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(static_cast<int>(seen.size()), h->countValid);
  EXPECT_EQ(myhash_next(h, nullptr), nullptr);
}

// Slots keep their key's hash: keys of one hash stay apart (the text decides),
// and a rebuild in place (markers dropped, same size) leaves no stale key or
// value behind — MyHash_freeX frees every value slot, so a stale one is a
// double free under the sanitizer build.
TEST(MyHash, EqualHashesAndRebuildInPlace) {
  ASSERT_EQ(myhash_hash("ab"), myhash_hash("bY"));  // 97 * 9 + 98 == 98 * 9 + 89
  for (bool grow : {false, true}) {
    MyHash* h = MyHash_create();
    Keys keys;
    myhash_insert(h, "ab", std::malloc(1));
    myhash_insert(h, "bY", std::malloc(2));
    int filler = grow ? 95 : 60, removed = grow ? 10 : 60;
    for (int i = 0; i < filler; i++) myhash_insert(h, keys("k" + std::to_string(i)), std::malloc(3));
    for (int i = 0; i < removed; i++) {
      const std::string k = "k" + std::to_string(i);
      std::free(myhash_get(h, k.c_str()));
      myhash_remove(h, k.c_str());
    }
    void* abValue = myhash_get(h, "ab");
    void* bYValue = myhash_get(h, "bY");
    for (int i = 0; i < 40; i++) myhash_insert(h, keys("n" + std::to_string(i)), std::malloc(4));
    EXPECT_EQ(h->size, grow ? 389 : 193) << grow;
    EXPECT_EQ(h->countDeleted, 0);  // a rebuild happened
    EXPECT_EQ(h->countValid, 2 + filler - removed + 40);
    EXPECT_EQ(myhash_get(h, "ab"), abValue);
    EXPECT_EQ(myhash_get(h, "bY"), bYValue);
    EXPECT_NE(abValue, bYValue);
    myhash_remove(h, "ab");
    EXPECT_EQ(myhash_get(h, "ab"), nullptr);
    EXPECT_EQ(myhash_get(h, "bY"), bYValue);
    std::free(abValue);
    int seen = 0;
    for (char** k = myhash_first(h); k; k = myhash_next(h, k)) seen++;
    EXPECT_EQ(seen, h->countValid);
    MyHash_freeX(h);
  }
}

TEST(MyHash, FreeXFreesValues) {
  MyHash* h = MyHash_create();
  myhash_insert(h, "a", std::malloc(10));
  myhash_insert(h, "b", nullptr);
  MyHash_freeX(h);  // the sanitizer build reports a leak otherwise
  MyHash_free(nullptr);
  MyHash_freeX(nullptr);
}

// Random insert/set/remove/get traffic against std::unordered_map; keys are
// drawn from a small set so removals and reuse of markers are frequent.
TEST(MyHash, MatchesUnorderedMapUnderRandomTraffic) {
  std::mt19937 rng(42);
  std::vector<std::string> universe;
  for (int i = 0; i < 3000; i++) universe.push_back("id_" + std::to_string(i * 7919 % 10007));
  MyHash* h = MyHash_create();
  std::unordered_map<std::string, void*> ref;
  for (int step = 0; step < 200000; step++) {
    const std::string& k = universe[rng() % (step < 100000 ? 400 : universe.size())];
    void* v = reinterpret_cast<void*>(static_cast<uintptr_t>(step + 1));
    switch (rng() % 4) {
      case 0:
        myhash_insert(h, k.c_str(), v);
        ref.emplace(k, v);
        break;
      case 1:
        myhash_set(h, k.c_str(), v);
        ref[k] = v;
        break;
      case 2:
        myhash_remove(h, k.c_str());
        ref.erase(k);
        break;
      default: {
        auto it = ref.find(k);
        ASSERT_EQ(myhash_get(h, k.c_str()), it == ref.end() ? nullptr : it->second) << step;
      }
    }
    ASSERT_EQ(h->countValid, static_cast<int>(ref.size()));
    ASSERT_LE(h->countValid + h->countDeleted, h->size / 2 + 1);
  }
  MyHash_free(h);
}

TEST(MyHashDeathTest, PreconditionsAreInternalErrors) {
  MyHash* h = MyHash_create();
  EXPECT_EXIT(myhash_try(h, nullptr), testing::ExitedWithCode(1), "INTERNAL ERROR:.*key != NULL");
  void* foreign = nullptr;
  EXPECT_EXIT(myhash_setcell(h, &foreign, "k", nullptr), testing::ExitedWithCode(1), "INTERNAL ERROR:");
  void** unclaimed = &h->content[5];
  EXPECT_EXIT(myhash_setcell(h, unclaimed, "k", nullptr), testing::ExitedWithCode(1), "VALIDCELL");
  MyHash_free(h);
}

}  // namespace
