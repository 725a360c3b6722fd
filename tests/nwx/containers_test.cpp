// Container templates: buffers, vectors, the Hash and Hash2 tables and the
// zone pool, with the key placement under the process key.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "HashInstances.h"
#include "MemZonePool.h"
#include "VxmBuffer.h"
#include "myHash.h"
#include "nwx_test_util.h"

namespace {

using TextHash = Hash<const char*, int, ConstCharKeyContainer, NoValueContainer<int>, StreamedKeyAlgorithm<const char*>>;
using TextHash2 = Hash2<const char*, int, ConstCharKeyContainer, NoValueContainer<int>, StreamedKeyAlgorithm<const char*>>;

template <class T>
std::vector<std::string> keysInOrder(const T& t) {
  std::vector<std::string> out;
  for (auto it = t.begin(), end = t.end(); it != end; ++it) out.push_back(it.key());
  return out;
}

// Keys whose five positions in a table of the given size are all equal to
// the first key's: found by search.
std::vector<std::string> samePositions(uint32_t size, size_t n) {
  std::map<std::vector<uint32_t>, std::vector<std::string>> groups;
  using A = StreamedKeyAlgorithm<const char*>;
  for (int i = 0; i < 400000; i++) {
    std::string k = "k" + std::to_string(i);
    uint32_t h = A::First(k.c_str()), s = A::Step(k.c_str()) % size;
    if (s == 0) s = 1;
    std::vector<uint32_t> positions;
    for (uint32_t p = 0; p < 5; p++) positions.push_back((h + p * s) % size);  // as the table computes them
    auto& g = groups[positions];
    g.push_back(k);
    if (g.size() == n) return g;
  }
  return {};
}

TEST(VxmBuffer, GrowsBy256OrToWhatIsNeeded) {
  struct Case {
    uint32_t have, add, capacity;
  } cases[] = {{200, 55, 256}, {200, 56, 512}, {200, 500, 700}, {0, 0, 256}};
  for (const auto& c : cases) {
    VxmBuffer<char> b;
    std::string fill(c.have, 'a'), more(c.add, 'b');
    ASSERT_TRUE(b.append(fill.data(), c.have));
    ASSERT_TRUE(b.append(more.data(), c.add));
    EXPECT_EQ(b.capacity, c.capacity) << c.have << "+" << c.add;
    EXPECT_EQ(std::string(b.data, b.length), fill + more);
  }
  VxmBuffer<unsigned char> src(16);
  src.append(reinterpret_cast<const unsigned char*>("xyz"), 3);
  VxmBuffer<unsigned char> copy(src);
  EXPECT_EQ(copy.capacity, 16u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.data), copy.length), "xyz");
}

TEST(Vector, GrowsBy16AndReleasesOwnedElements) {
  Vector<char*, StringContainer> v;
  for (int i = 0; i < 17; i++) {
    ASSERT_TRUE(v.append(strdup(std::to_string(i).c_str())));
    EXPECT_EQ(v.capacity, i < 16 ? 16u : 32u);
  }
  EXPECT_STREQ(v[16], "16");
  EXPECT_EQ(v.size(), 17u);  // the elements are freed by the destructor (ASan checks)
}

// Positions come from the process's keyed hash (each process its own, as
// the runtime's tests show), of the lower-case bytes where case is ignored
// and of a counted string's bytes as of its C text; the step follows the
// whole hash, so keys of one first position in a table take different steps.
TEST(Hash, PositionsFollowTheProcessKey) {
  using A = StreamedKeyAlgorithm<const char*>;
  using N = StreamedNoCaseKeyAlgorithm<const char*>;
  for (const std::string& k : std::vector<std::string>{"", "a", "Content-Type", "\xe9t\xe9", std::string(300, 'Z')}) {
    EXPECT_EQ(A::First(k.c_str()), myhash_hash(k.c_str())) << k;
    EXPECT_EQ(QBXDictKeyAlgorithm::First(reinterpret_cast<const xmlChar*>(k.c_str())), myhash_hash(k.c_str()));
    std::string lower = k;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(N::First(k.c_str()), myhash_hash(lower.c_str())) << k;
    EXPECT_EQ(N::Step(k.c_str()), A::Step(lower.c_str())) << k;
  }
  MyString* ms = mystr_getUnique("\xe9t\xe9");
  EXPECT_EQ(XMLDictKeyAlgorithm::First(ms), A::First("\xe9t\xe9"));
  EXPECT_EQ(XMLDictKeyAlgorithm::Step(ms), A::Step("\xe9t\xe9"));
  std::map<uint32_t, std::set<uint32_t>> steps;  // first position in 37 slots -> steps
  for (int i = 0; i < 2000; i++) {
    std::string k = "k" + std::to_string(i);
    steps[A::First(k.c_str()) % 37].insert(A::Step(k.c_str()) % 37);
  }
  for (const auto& [h, s] : steps) EXPECT_GT(s.size(), 10u) << "first position " << h;
}

TEST(Hash, GrowsThroughThePrimesThenDoublesKeepingOrder) {
  TextHash t;
  std::vector<uint32_t> sizes = {t.size};
  std::vector<std::string> keys;
  for (int i = 0; i < 15000; i++) {
    keys.push_back("key" + std::to_string(i * 7919));
    ASSERT_EQ(t.put(keys.back().c_str(), i), 1);
    if (t.size != sizes.back()) sizes.push_back(t.size);
  }
  // Each growth takes the next size of the chain, or skips one at which
  // some entry would find its five positions taken.
  std::vector<uint32_t> chain = {37, 79, 149, 293, 431, 587, 829, 1171, 2341, 4691, 9391};
  for (uint32_t s = 18782; s < 1000000; s *= 2) chain.push_back(s);
  size_t at = 0;
  for (uint32_t s : sizes) {
    while (at < chain.size() && chain[at] != s) at++;
    ASSERT_LT(at, chain.size()) << "size " << s << " out of the chain";
  }
  EXPECT_TRUE(sizes[1] == 79u || sizes[1] == 149u) << sizes[1];  // the first growth: the next prime, or one more
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 18782u), sizes.end());
  EXPECT_EQ(keysInOrder(t), keys);
  for (size_t i = 0; i < keys.size(); i++) {
    int v = -1;
    ASSERT_TRUE(t.get(keys[i].c_str(), &v));
    EXPECT_EQ(v, static_cast<int>(i));
  }
  EXPECT_EQ(t.put(keys[5].c_str(), 99), 0);
  int v;
  t.get(keys[5].c_str(), &v);
  EXPECT_EQ(v, 5);
}

TEST(Hash, IteratorContinuesAfterGrowth) {
  TextHash t;
  std::vector<std::string> keys;
  for (int i = 0; i < 20; i++) keys.push_back("a" + std::to_string(i));
  for (const auto& k : keys) t.put(k.c_str(), 0);
  auto it = t.begin();
  for (int i = 0; i < 10; i++) ++it;
  EXPECT_EQ(std::string(it.key()), "a10");
  for (int i = 20; i < 400; i++) {
    keys.push_back("a" + std::to_string(i));
    t.put(keys.back().c_str(), 0);
  }
  ASSERT_GT(t.size, 37u);
  EXPECT_EQ(std::string(it.key()), "a10");
  ++it;
  EXPECT_EQ(std::string(it.key()), "a11");
}

TEST(Hash, FiveKeysOnTheSamePositionsGrowAnAlmostEmptyTable) {
  auto same = samePositions(37, 6);
  ASSERT_EQ(same.size(), 6u);
  TextHash t;
  for (int i = 0; i < 5; i++) ASSERT_EQ(t.put(same[i].c_str(), i), 1);
  EXPECT_EQ(t.size, 37u);
  ASSERT_EQ(t.put(same[5].c_str(), 5), 1);
  EXPECT_GT(t.size, 37u);
  EXPECT_EQ(keysInOrder(t), same);
  // Keys whose step is a multiple of the size still take five positions:
  // five of one first position fit without growth.
  std::map<uint32_t, std::vector<std::string>> zeroStep;
  using A = StreamedKeyAlgorithm<const char*>;
  std::vector<std::string> five;
  for (int i = 0; i < 2000000 && five.empty(); i++) {
    std::string k = "z" + std::to_string(i);
    if (A::Step(k.c_str()) % 37 != 0) continue;
    auto& g = zeroStep[A::First(k.c_str()) % 37];
    g.push_back(k);
    if (g.size() == 5) five = g;
  }
  ASSERT_EQ(five.size(), 5u);
  TextHash z;
  for (int i = 0; i < 5; i++) ASSERT_EQ(z.put(five[i].c_str(), i), 1);
  EXPECT_EQ(z.size, 37u);
  for (int i = 0; i < 5; i++) EXPECT_TRUE(z.get(five[i].c_str()));
  // The empty key is a key like any other.
  TextHash e;
  EXPECT_EQ(e.put("", 1), 1);
  EXPECT_EQ(e.put("", 2), 0);
  int v = 0;
  EXPECT_TRUE(e.get("", &v));
  EXPECT_EQ(v, 1);
}

// A table whose key algorithm a sender could compute (a fixed streamed
// hash): keys built from blocks "Az" and "BT", which leave the same first
// number, and a common tail of seven bytes, which fixes the step, share
// their five positions at every size. Such keys once doubled a table without
// end; the overflow list keeps memory in proportion to the entries whatever
// the algorithm.
struct FixedAlgorithm {
  static uint32_t First(const char* k) {
    uint32_t h = 0;
    for (; *k; k++) h = 38u * h + (h >> 24) + static_cast<uint32_t>(static_cast<signed char>(*k));
    return h;
  }
  static uint32_t Step(const char* k) {
    uint32_t s = 0;
    for (; *k; k++) s = (s << 5) | static_cast<uint32_t>(static_cast<signed char>(*k));
    return s;
  }
};

TEST(Hash, KeysCollidingAtEverySizeKeepMemoryBounded) {
  using A = FixedAlgorithm;
  using TextHash = Hash<const char*, int, ConstCharKeyContainer, NoValueContainer<int>, FixedAlgorithm>;
  using TextHash2 = Hash2<const char*, int, ConstCharKeyContainer, NoValueContainer<int>, FixedAlgorithm>;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<std::string>> groups;
  for (int bits = 0; bits < (1 << 14); bits++) {
    std::string k;
    for (int b = 0; b < 14; b++) k += (bits >> b & 1) ? "BT" : "Az";
    k += "-header";
    groups[{A::First(k.c_str()), A::Step(k.c_str())}].push_back(k);
  }
  const std::vector<std::string>* flood = nullptr;
  for (const auto& g : groups)
    if (!flood || g.second.size() > flood->size()) flood = &g.second;
  ASSERT_GE(flood->size(), 2000u);
  TextHash t;
  TextHash2 t2;
  for (size_t i = 0; i < 2000; i++) {
    ASSERT_EQ(t.put((*flood)[i].c_str(), static_cast<int>(i)), 1);
    ASSERT_EQ(t2.put((*flood)[i].c_str(), static_cast<int>(i)), 1);
  }
  EXPECT_LE(t.size, 18782u);
  EXPECT_LE(t2.size, 18782u);
  std::vector<std::string> want(flood->begin(), flood->begin() + 2000);
  EXPECT_EQ(keysInOrder(t), want);
  for (size_t i = 0; i < 2000; i += 97) {
    int v = -1;
    EXPECT_TRUE(t.get((*flood)[i].c_str(), &v));
    EXPECT_EQ(v, static_cast<int>(i));
    EXPECT_EQ(t.put((*flood)[i].c_str(), 0), 0);
    EXPECT_EQ(t2.remove((*flood)[i].c_str()), 1);
    EXPECT_FALSE(t2.get((*flood)[i].c_str()));
  }
  TextHash copy(t);
  EXPECT_EQ(keysInOrder(copy), want);
}

TEST(Hash, CaseRulesAndOwnedValues) {
  StringNoCaseCharHashContainer nocase;
  char* first = strdup("text/xml");
  char* second = strdup("other");
  EXPECT_EQ(nocase.put("XML", first), 1);
  EXPECT_EQ(nocase.put("xml", second), 0);  // refused: the value stays ours
  std::free(second);
  char* v = nullptr;
  EXPECT_TRUE(nocase.get("Xml", &v));
  EXPECT_STREQ(v, "text/xml");
  CharHash<const char*> exact;
  EXPECT_EQ(exact.put("XML", "a"), 1);
  EXPECT_EQ(exact.put("xml", "b"), 1);
  EXPECT_EQ(exact.getCount(), 2u);
  // Copies duplicate keys and owned values, in the same slots and order.
  StringNoCaseCharHashContainer copy(nocase);
  EXPECT_TRUE(copy.get("xml", &v));
  EXPECT_STREQ(v, "text/xml");
  EXPECT_NE(v, first);
}

TEST(Hash2, RemovalKeepsLaterKeysFoundAndRefusesDuplicates) {
  auto same = samePositions(37, 3);
  ASSERT_EQ(same.size(), 3u);
  TextHash2 t;
  for (int i = 0; i < 3; i++) t.put(same[i].c_str(), i);
  // Removing the key at the first position leaves a hole before the others.
  EXPECT_EQ(t.remove(same[0].c_str()), 1);
  EXPECT_EQ(t.remove(same[0].c_str()), 0);
  int v = -1;
  EXPECT_TRUE(t.get(same[2].c_str(), &v));
  EXPECT_EQ(v, 2);
  // Putting a present key after the hole is refused, not stored twice.
  EXPECT_EQ(t.put(same[2].c_str(), 9), 0);
  EXPECT_EQ(t.getCount(), 2u);
  EXPECT_EQ(keysInOrder(t), (std::vector<std::string>{same[1], same[2]}));
  EXPECT_EQ(t.put(same[0].c_str(), 0), 1);
  EXPECT_EQ(keysInOrder(t), (std::vector<std::string>{same[1], same[2], same[0]}));
  // Removing the head and the tail relinks the order.
  t.remove(same[1].c_str());
  t.remove(same[0].c_str());
  EXPECT_EQ(keysInOrder(t), (std::vector<std::string>{same[2]}));
  uint32_t size = t.size;
  t.clear();
  EXPECT_EQ(t.getCount(), 0u);
  EXPECT_EQ(t.size, size);
  EXPECT_TRUE(keysInOrder(t).empty());
  EXPECT_EQ(t.put("again", 1), 1);
}

TEST(Hash2, RandomOperationsAgreeWithUnorderedMap) {
  std::mt19937 rng(20261215);
  TextHash2 t;
  std::unordered_map<std::string, int> model;
  std::vector<std::string> order;
  for (int step = 0; step < 60000; step++) {
    std::string k = "k" + std::to_string(rng() % 3000);
    int op = static_cast<int>(rng() % 10);
    if (op < 5) {
      int r = t.put(k.c_str(), step);
      bool added = model.emplace(k, step).second;
      ASSERT_EQ(r, added ? 1 : 0) << k;
      if (added) order.push_back(k);
    } else if (op < 8) {
      int v = -1;
      auto it = model.find(k);
      ASSERT_EQ(t.get(k.c_str(), &v), it != model.end()) << k;
      if (it != model.end()) {
        ASSERT_EQ(v, it->second);
      }
    } else {
      ASSERT_EQ(t.remove(k.c_str()), static_cast<int>(model.erase(k))) << k;
      order.erase(std::remove(order.begin(), order.end(), k), order.end());
    }
  }
  EXPECT_EQ(t.getCount(), model.size());
  EXPECT_EQ(keysInOrder(t), order);
}

TEST(MemZonePool, StandardLargeFirstFitAndUnpooledZones) {
  MemZonePool<char> pool(255, 512);
  char* s = pool.retrieveMemZone(255);
  EXPECT_EQ(MemZonePool<char>::zoneSize(s), 255u);
  pool.releaseMemZone(s);
  EXPECT_EQ(pool.retrieveMemZone(10), s);  // reused from the standard list
  pool.releaseMemZone(s);
  char* z[3] = {pool.retrieveMemZone(300), pool.retrieveMemZone(400), pool.retrieveMemZone(500)};
  // Pushed on the front: release in reverse to have 300, 400, 500 in list order.
  for (int i = 2; i >= 0; i--) pool.releaseMemZone(z[i]);
  EXPECT_EQ(pool.retrieveMemZone(450), z[2]);
  EXPECT_EQ(pool.freeCount(true), 2u);
  EXPECT_EQ(pool.retrieveMemZone(256), z[0]);
  pool.releaseMemZone(z[0]);
  pool.releaseMemZone(z[2]);
  char* big = pool.retrieveMemZone(513);
  EXPECT_EQ(MemZonePool<char>::zoneSize(big), 513u);
  pool.releaseMemZone(big);  // freed, not pooled
  EXPECT_EQ(pool.freeCount(true), 3u);
  pool.freeAll();
}

}  // namespace
