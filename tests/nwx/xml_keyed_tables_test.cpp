// Tables keyed by names from documents: 20,000 keys built to share one
// bucket of libstdc++'s fixed-seed std::hash (the SOAP-encoding id table,
// the document's namespace index) or the five positions of the library's
// former streamed hash (the string caches of the StAX codecs), each read
// in a child under a CPU bound beside a normal read.
//
// Design. libstdc++ hashes bytes with MurmurHash64A under the seed
// 0xc70f6907, whose steps can be undone: for a 24-byte key whose first and
// last eight bytes are chosen, the middle eight that give any wanted hash
// are computed, and kept when they are printable. Such keys share their
// whole hash, so they share a bucket at every table size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Dictionnary.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "XMLHelper.h"
#include "myString.h"
#include "xml_fixture.h"

namespace {

constexpr uint64_t kMul = 0xc6a4a7935bd1e995ull;
constexpr uint64_t kSeed = 0xc70f6907ull;
constexpr int kKeys = 20000;
constexpr int kIds = 40000;  // a bucket walk costs less per key here: more keys show it
constexpr int kCpuSeconds = 3;  // linear work takes a small fraction of it (widened under the sanitizers)

uint64_t inverseOf(uint64_t a) {  // of an odd number, modulo 2^64 (Newton's steps)
  uint64_t x = a;
  for (int i = 0; i < 6; i++) x *= 2 - a * x;
  return x;
}

uint64_t shiftMix(uint64_t v) { return v ^ (v >> 47); }  // its own inverse
uint64_t load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Pieces of 16 bytes that take the hash's state from `from` to `to`: eight
// bytes (`head`, then counter bytes) and the eight computed to land on
// `to`, kept when they are printable and hold none of < & " (attribute
// values, namespace names).
std::vector<std::string> piecesBetween(uint64_t from, uint64_t to, const std::string& head, int count) {
  static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.";  // 64
  bool allowed[256] = {};
  for (int c = 0x21; c < 0x7f; c++) allowed[c] = c != '<' && c != '&' && c != '"';
  const uint64_t inv = inverseOf(kMul);
  std::vector<std::string> out;
  char first[8];
  std::memcpy(first, head.data(), head.size());
  for (uint64_t n = 0; static_cast<int>(out.size()) < count; n++) {
    for (size_t i = head.size(), k = 0; i < 8; i++, k += 6) first[i] = digits[(n >> k) & 63];
    uint64_t h1 = (from ^ (shiftMix(load8(first) * kMul) * kMul)) * kMul;
    // The block m whose mix shiftMix(m * mul) * mul is (to * inv) ^ h1.
    uint64_t second = shiftMix(((to * inv) ^ h1) * inv) * inv;
    int i = 0;
    while (i < 8 && allowed[(second >> (8 * i)) & 0xff]) i++;
    if (i < 8) continue;
    std::string piece(first, 8);
    piece.append(reinterpret_cast<const char*>(&second), 8);  // little-endian, as load8 reads it
    out.push_back(piece);
  }
  return out;
}

// 32-byte keys of one std::hash, starting with `head`: each is one of m
// first pieces (from the start state to a middle state) and one of m
// second pieces (from there to one end state).
std::vector<std::string> keysOfOneStdHash(const std::string& head, int count) {
  int m = 1;
  while (m * m < count) m++;
  const uint64_t middle = 0x0123456789abcdefull, end = 0xfedcba9876543210ull;
  std::vector<std::string> a = piecesBetween(kSeed ^ (32 * kMul), middle, head, m);
  std::vector<std::string> b = piecesBetween(middle, end, "", m);
  std::vector<std::string> out;
  for (int i = 0; static_cast<int>(out.size()) < count; i++) out.push_back(a[i / m] + b[i % m]);
  return out;
}

// The keys of one std::hash for ids, and namespace names whose index key
// ("1", the prefix "p", NUL, the name) has one std::hash.
const std::vector<std::string>& collidingIds() {
  static const std::vector<std::string> keys = keysOfOneStdHash("", kIds);
  return keys;
}
const std::vector<std::string>& collidingNamespaceNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const std::string& k : keysOfOneStdHash(std::string("1p\0", 3), kKeys)) out.push_back(k.substr(3));
    return out;
  }();
  return names;
}

// Element names of 15 blocks "Az" or "BT" and one tail: one first position
// and one step of the library's former streamed hash at every table size.
std::vector<std::string> collidingNames() {
  std::vector<std::string> out;
  for (int bits = 0; static_cast<int>(out.size()) < kKeys; bits++) {
    std::string k;
    for (int b = 0; b < 15; b++) k += (bits >> b & 1) ? "BT" : "Az";
    out.push_back(k + "-e");
  }
  return out;
}

std::vector<std::string> randomLike(const std::vector<std::string>& shape) {
  std::vector<std::string> out;
  for (size_t i = 0; i < shape.size(); i++) {
    std::string k = shape[i];
    std::string n = std::to_string(i * 7919 + 13);
    k.replace(k.size() - n.size(), n.size(), n);
    out.push_back(k);
  }
  return out;
}

class XmlKeyedTables : public xmltest::XmlFixture {};

TEST_F(XmlKeyedTables, CollidingKeysShareOneStdHash) {
  for (const auto* keys : {&collidingIds(), &collidingNamespaceNames()}) {
    const std::string prefix = keys == &collidingIds() ? "" : std::string("1p\0", 3);
    const size_t first = std::hash<std::string>{}(prefix + keys->front());
    EXPECT_EQ(std::hash<std::string>{}(prefix + keys->back()), first);
    EXPECT_NE(keys->front(), keys->back());
  }
}

// SOAP encoding: 40,000 elements of colliding ids under the root, and a
// reference to the last of them, resolved through the table of one walk;
// then an ordinary document.
TEST_F(XmlKeyedTables, EncodedReferencesAmongCollidingIdsResolveWithinTheBound) {
  const std::vector<std::string> random = randomLike(collidingIds());
  for (const auto* ids : {&collidingIds(), &random}) {
    std::string doc = "<r>";
    for (const std::string& id : *ids) doc += "<e id=\"" + id + "\"/>";
    doc += "<x href=\"#" + ids->back() + "\"/></r>";
    EXPECT_TRUE(xmltest::endsWithinCpu(kCpuSeconds, [&] {
      xmlDocPtr d = qbxXmlBuilderParseFromString(builder, doc.c_str(), nullptr);
      if (!d) return false;
      xmlNodePtr root = xmlDocGetRootElement(d);
      xmlNodePtr x = root->last;
      webservice::XMLHrefTable table;
      xmlNodePtr target = table.resolve(x);
      bool ok = target && target->next == x;
      qbxXmlDocRelease(d);
      return ok;
    })) << (ids == &random ? "random" : "colliding");
  }
  xmlDocPtr d = qbxXmlBuilderParseFromString(builder, "<r><e id=\"a\"/><x href=\"#a\"/></r>", nullptr);
  ASSERT_NE(d, nullptr);
  webservice::XMLHrefTable table;
  EXPECT_EQ(table.resolve(xmlDocGetRootElement(d)->last), xmlDocGetRootElement(d)->children);
  qbxXmlDocRelease(d);
}

// 20,000 namespace declarations whose index keys collide, and as many of
// the same shape that do not: each read by the tree builder, then an
// ordinary document.
TEST_F(XmlKeyedTables, CollidingNamespaceDeclarationsReadWithinTheBound) {
  const std::vector<std::string> random = randomLike(collidingNamespaceNames());
  for (const auto* names : {&collidingNamespaceNames(), &random}) {
    std::string doc = "<r>";
    for (const std::string& n : *names) doc += "<p:e xmlns:p=\"" + n + "\"/>";
    doc += "</r>";
    EXPECT_TRUE(xmltest::endsWithinCpu(kCpuSeconds, [&] {
      xmlDocPtr d = qbxXmlBuilderParseFromString(builder, doc.c_str(), nullptr);
      if (!d) return false;
      xmlNodePtr last = xmlDocGetRootElement(d)->last;
      bool ok = last && last->ns && std::string(reinterpret_cast<const char*>(last->ns->href)) == names->back();
      qbxXmlDocRelease(d);
      return ok;
    })) << (names == &random ? "random" : "colliding");
  }
  xmlDocPtr d = qbxXmlBuilderParseFromString(builder, "<p:r xmlns:p=\"urn:p\"/>", nullptr);
  EXPECT_NE(d, nullptr);
  qbxXmlDocRelease(d);
}

// The string caches of the StAX codecs: 20,000 names that shared their
// positions in the former hash, each converted once and found again, both
// ways; the cache answers an ordinary name after them.
TEST_F(XmlKeyedTables, StringCachesOfCollidingNamesWithinTheBound) {
  const std::vector<std::string> colliding = collidingNames();
  const std::vector<std::string> random = randomLike(colliding);
  for (const auto* names : {&colliding, &random}) {
    EXPECT_TRUE(xmltest::endsWithinCpu(kCpuSeconds, [&] {
      webservice::QBXDictionnary reading;
      webservice::XMLDictionnary writing;
      for (int pass = 0; pass < 2; pass++)
        for (const std::string& n : *names) {
          MyString* s = reading.lookup(reinterpret_cast<const unsigned char*>(n.c_str()));
          if (!s || n != s->chars) return false;
          const unsigned char* back = writing.lookup(s);
          if (!back || n != reinterpret_cast<const char*>(back)) return false;
        }
      MyString* plain = reading.lookup(reinterpret_cast<const unsigned char*>("plain"));
      return plain && std::string(plain->chars) == "plain" && reading.getCount() == names->size() + 1;
    })) << (names == &random ? "random" : "colliding");
  }
}

}  // namespace
