// Hash tables: the keyed hash against Python's SipHash-1-3 and from process
// to process, probing, load limit and rebuilds, markers, iteration, and a
// randomized comparison with std::unordered_map.
#include "myHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

// SipHash-1-3 against Python's hash of bytes, which is SipHash-1-3 under the
// key of PYTHONHASHSEED: 0 gives the key zero. Lengths 1 to 40 cover every
// tail of the last word, one to five whole words, and bytes above 127.
TEST(MyHash, SipHashMatchesPython) {
  std::vector<std::string> texts;
  std::string text;
  for (int n = 1; n <= 40; n++) {
    text += static_cast<char>(n % 3 == 0 ? 0xFF - n : ' ' + 2 * n);
    texts.push_back(text);
  }
  std::string script = "import sys\nfor line in sys.stdin.buffer.read().split(b'\\n')[:-1]:\n"
                       "  print(hash(bytes.fromhex(line.decode())) & 0xFFFFFFFFFFFFFFFF)\n";
  std::string input;
  for (const std::string& t : texts) {
    for (unsigned char c : t) input += "0123456789abcdef"[c >> 4], input += "0123456789abcdef"[c & 15];
    input += '\n';
  }
  std::string in = testing::TempDir() + "myhash_sip_in";
  {
    FILE* f = std::fopen(in.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(input.c_str(), f);
    std::fclose(f);
  }
  std::string command = "PYTHONHASHSEED=0 python3 -c \"" + script + "\" <" + in;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[64];
  size_t i = 0;
  for (; std::fgets(line, sizeof line, p); i++) {
    ASSERT_LT(i, texts.size());
    uint64_t want = std::strtoull(line, nullptr, 10);
    // Python turns -1, its error mark, into -2.
    uint64_t got = myhash_siphash13(texts[i].data(), texts[i].size(), 0, 0);
    if (got == ~uint64_t{0}) got--;
    EXPECT_EQ(got, want) << "length " << texts[i].size();
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(i, texts.size());
  std::remove(in.c_str());
}

// The table's hash is the keyed hash folded to 32 bits: the same for a key
// throughout the process, ending at the key's NUL.
TEST(MyHash, HashStopsAtTheNulAndStaysTheSame) {
  for (const char* key : {"", "abc", "a somewhat longer key of several words"}) {
    uint32_t h = myhash_hash(key);
    EXPECT_EQ(myhash_hash(key), h);
    std::string cut = std::string(key) + '\0' + "tail";
    EXPECT_EQ(myhash_hash(cut.c_str()), h) << key;
  }
  EXPECT_NE(myhash_hash("ab"), myhash_hash("bY")) << "equal under a plain byte sum";
}

// Hashes of this process, one per key, as text.
std::string hashesOfThisProcess() {
  std::string out;
  for (const char* key : {"", "abc", "ab", "bY", "id_1", "customer-42"}) out += std::to_string(myhash_hash(key)) + ",";
  return out;
}

// A fresh process draws a key of its own: a death test's statement runs in
// the test program started again, which compares its hashes with these.
TEST(MyHashDeathTest, EachProcessHashesUnderItsOwnKey) {
  // The started program runs this test from its start: it keeps the value.
  setenv("QBX_TEST_PARENT_HASHES", hashesOfThisProcess().c_str(), 0);
  EXPECT_EXIT(std::exit(hashesOfThisProcess() == std::getenv("QBX_TEST_PARENT_HASHES") ? 3 : 0),
              testing::ExitedWithCode(0), "");
  unsetenv("QBX_TEST_PARENT_HASHES");
}

TEST_F(HashFixture, SlotAndStepFollowTheHash) {
  EXPECT_EQ(h->size, 193);
  EXPECT_EQ(myhash_set(h, "abc", nullptr), static_cast<int>(myhash_hash("abc") % 193));
  // The empty key is a key (in a table of its own: under some process keys
  // it shares abc's first slot).
  MyHash* e = MyHash_create();
  EXPECT_EQ(myhash_set(e, "", h), static_cast<int>(myhash_hash("") % 193));
  EXPECT_EQ(myhash_get(e, ""), h);
  MyHash_free(e);

  // A key that collides with abc in its first slot is placed one step further.
  MyHash* h2 = MyHash_create();
  const uint32_t hash = myhash_hash("abc");
  std::string other;
  for (int i = 0; other.empty(); i++) {
    std::string k = "o" + std::to_string(i);
    if (myhash_hash(k.c_str()) % 193 == hash % 193) other = k;
  }
  EXPECT_EQ(myhash_set(h2, other.c_str(), nullptr), static_cast<int>(hash % 193));
  EXPECT_EQ(myhash_set(h2, "abc", nullptr), static_cast<int>((hash % 193 + hash % 192 + 1) % 193));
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
  // Two keys of one 32-bit hash, found among a few hundred thousand.
  std::unordered_map<uint32_t, std::string> byHash;
  std::string ab, bY;
  for (int i = 0; ab.empty(); i++) {
    std::string k = "e" + std::to_string(i);
    auto [it, fresh] = byHash.emplace(myhash_hash(k.c_str()), k);
    if (!fresh) ab = it->second, bY = k;
  }
  ASSERT_EQ(myhash_hash(ab.c_str()), myhash_hash(bY.c_str()));
  for (bool grow : {false, true}) {
    MyHash* h = MyHash_create();
    Keys keys;
    myhash_insert(h, ab.c_str(), std::malloc(1));
    myhash_insert(h, bY.c_str(), std::malloc(2));
    // Without growth the markers must outnumber the live entries when the
    // rebuild comes, however many new keys reuse a marker on the way.
    int filler = grow ? 95 : 90, removed = grow ? 10 : 90;
    for (int i = 0; i < filler; i++) myhash_insert(h, keys("k" + std::to_string(i)), std::malloc(3));
    for (int i = 0; i < removed; i++) {
      const std::string k = "k" + std::to_string(i);
      std::free(myhash_get(h, k.c_str()));
      myhash_remove(h, k.c_str());
    }
    void* abValue = myhash_get(h, ab.c_str());
    void* bYValue = myhash_get(h, bY.c_str());
    int added = 0;
    while (h->countDeleted > 0 && added < 200) myhash_insert(h, keys("n" + std::to_string(added++)), std::malloc(4));
    EXPECT_EQ(h->countDeleted, 0);  // a rebuild happened
    EXPECT_EQ(h->size, grow ? 389 : 193) << grow;
    EXPECT_EQ(h->countValid, 2 + filler - removed + added);
    EXPECT_EQ(myhash_get(h, ab.c_str()), abValue);
    EXPECT_EQ(myhash_get(h, bY.c_str()), bYValue);
    EXPECT_NE(abValue, bYValue);
    myhash_remove(h, ab.c_str());
    EXPECT_EQ(myhash_get(h, ab.c_str()), nullptr);
    EXPECT_EQ(myhash_get(h, bY.c_str()), bYValue);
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
