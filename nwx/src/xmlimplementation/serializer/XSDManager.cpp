// XSD type names: the perfect hash of in_word_set and its slot table, both
// built and checked at compile time from the one list of names.
#include "XSDManager.h"

#include <array>
#include <cstring>

namespace webservice {

namespace {

// The 46 names in XSDAttribute order (2 .. 47). NOTATION is spelt as the
// 4GL attribute list has it; the lookup ignores case anyway.
constexpr const char* kNames[XSDManager::kCount] = {
    "anySimpleType", "anyType", "anyURI", "base64Binary", "boolean", "byte", "date", "dateTime", "decimal",
    "double", "duration", "ENTITIES", "ENTITY", "float", "gDay", "gMonth", "gMonthDay", "gYear", "gYearMonth",
    "hexBinary", "ID", "IDREF", "IDREFS", "int", "integer", "language", "long", "NCName", "Name",
    "negativeInteger", "NMTOKEN", "NMTOKENS", "nonNegativeInteger", "nonPositiveInteger", "normalizedString",
    "Notation", "positiveInteger", "QName", "short", "string", "time", "token", "unsignedByte", "unsignedInt",
    "unsignedLong", "unsignedShort"};

constexpr int kSlots = 70;
constexpr unsigned kMinLength = 2, kMaxLength = 18;

// Letter weights, the same for both cases; every other byte weighs 70.
constexpr std::array<unsigned char, 257> makeWeights() {
  constexpr unsigned char letters[26] = {0, 5,  30, 10, 25, 0, 20, 30, 0,  5,  70, 15, 30,
                                         0, 25, 25, 30, 70, 5, 20, 5,  20, 70, 70, 0,  5};
  std::array<unsigned char, 257> a{};
  for (auto& w : a) w = 70;
  for (int i = 0; i < 26; i++) {
    a['a' + i] = letters[i];
    a['A' + i] = letters[i];
  }
  return a;
}
constexpr std::array<unsigned char, 257> kWeights = makeWeights();

constexpr unsigned constexprLength(const char* s) {
  unsigned n = 0;
  while (s[n]) n++;
  return n;
}

constexpr unsigned hashOf(const char* s, unsigned len) {
  unsigned h = len + kWeights[static_cast<unsigned char>(s[0])];
  if (len >= 4) h += kWeights[static_cast<unsigned char>(s[3]) + 1u];
  if (len >= 9) h += kWeights[static_cast<unsigned char>(s[8])];
  return h;
}

struct Slot {
  const char* name;
  int xsdType;
};

// Slot table; building it fails to compile when two names share a slot or
// one falls outside the table.
constexpr std::array<Slot, kSlots> makeSlots() {
  std::array<Slot, kSlots> t{};
  for (auto& s : t) s = {"", 0};
  for (int i = 0; i < XSDManager::kCount; i++) {
    unsigned len = constexprLength(kNames[i]);
    unsigned h = hashOf(kNames[i], len);
    if (len < kMinLength || len > kMaxLength || h >= kSlots || t[h].xsdType != 0) throw "XSD name hash collision";
    t[h] = {kNames[i], i + 2};
  }
  return t;
}
constexpr std::array<Slot, kSlots> kTable = makeSlots();

inline unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

XSDManager::XSDManager() {
  for (XMLSimpleType*& e : table) e = nullptr;
}

XSDManager::~XSDManager() = default;

int XSDManager::in_word_set(const char* text, unsigned int len) {
  if (!text || len < kMinLength || len > kMaxLength) return 0;
  unsigned h = hashOf(text, len);
  if (h >= kSlots) return 0;
  const Slot& s = kTable[h];
  if (((static_cast<unsigned char>(text[0]) ^ static_cast<unsigned char>(s.name[0])) & ~0x20u) != 0) return 0;
  for (unsigned i = 0; i < len; i++) {
    // The slot's name ends early: the lengths differ.
    if (!s.name[i] || lower(static_cast<unsigned char>(text[i])) != lower(static_cast<unsigned char>(s.name[i])))
      return 0;
  }
  return s.name[len] == '\0' ? s.xsdType : 0;
}

const char* XSDManager::XSDName(int xsdType) {
  if (xsdType < 2 || xsdType >= 2 + kCount) return nullptr;
  // XML Schema spells it in capitals.
  if (xsdType == 37) return "NOTATION";
  return kNames[xsdType - 2];
}

}  // namespace webservice
