// The scalar codec: facets of lexical texts, and the conversions by type or
// by XSD type name over the settings object's mapper tables.
#include "XSDSerializer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "NWXUtils.h"
#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "XMLImplementation.h"
#include "XMLSimpleType.h"
#include "XSDManager.h"
#include "XSPatternManager.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;
// Sizes count characters without the terminator, since each allocation adds one byte for it.
constexpr unsigned kBufferSize = 256;
// The gap between the two limits keeps a buffer of middling size from being reallocated for each
// short text: only one above 1024 is shrunk.
constexpr unsigned kShrinkAbove = 1024;

F::XSDAttribute asXsd(int x) { return static_cast<F::XSDAttribute>(x); }

// Whether the text is one of the "|"-separated values of the facet, "||"
// standing for a "|" inside a value. An empty list holds no value.
bool inEnumeration(const char* facet, const unsigned char* text) {
  // A null text matches no value, so an enumeration facet rejects it.
  if (!text) return false;
  std::string value;
  auto matches = [&]() {
    // The list is converted piece by piece because the text to compare is UTF-8. A piece that
    // cannot be converted counts as no match.
    xmlChar* utf8 = qbxXmlCreateXmlString(value.c_str());
    bool equal = utf8 && qbxXmlStrcmp(utf8, text) == 0;
    qbxXmlReleaseXmlString(utf8);
    return equal;
  };
  // The loop has no end condition because the terminator also closes the last value, which must
  // still be compared. For "a||b|c" the values tried are "a|b" and then "c".
  for (const char* p = facet;; p++) {
    // This test has to come before the separator test, or a doubled bar would split the value in
    // two.
    if (*p == '|' && p[1] == '|') {
      value += '|';
      p++;
      continue;
    }
    if (*p == '|' || *p == '\0') {
      // Empty pieces (a leading, trailing or lone separator) are no values.
      if (!value.empty()) {
        if (matches()) return true;
      }
      value.clear();
      // Leaves before p++ can step past the terminator.
      if (*p == '\0') break;
      continue;
    }
    value += *p;
  }
  return false;
}

// The digit counts of a decimal text: false when it is no decimal number.
bool countDigits(const unsigned char* text, int& total, int& fraction) {
  const unsigned char* p = text ? text : reinterpret_cast<const unsigned char*>("");
  // The sign and the leading zeros are skipped and do not count as digits. "-0012.3400" gives
  // integer 2 and fraction 2, so total 4; "0.05" gives integer 0 and fraction 2, so total 2.
  if (*p == '+' || *p == '-') p++;
  while (*p == '0') p++;
  int integer = 0;
  while (*p >= '0' && *p <= '9') {
    integer++;
    p++;
  }
  fraction = 0;
  if (*p == '.') {
    p++;
    // A point needs at least one character after it, so "5." is refused.
    if (!*p) return false;
    int digits = 0, counted = 0;
    for (; *p; p++) {
      if (*p < '0' || *p > '9') return false;
      digits++;
      // Remembers the position of the last nonzero digit, so zeros between digits count: "3400"
      // ends with 2, "304" with 3.
      if (*p != '0') counted = digits;  // trailing zeros are not counted
    }
    fraction = counted;
  }
  // Anything left after the integer part, such as an exponent or a blank, makes the text no
  // decimal.
  if (*p) return false;
  total = integer + fraction;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Base: working buffer and facets

XSDBaseSerializer::XSDBaseSerializer(XMLImplementation* o)
    : owner(o),
      mappers(o->simpleTypes),
      polyTable(&o->xsdManager),
      patterns(&o->patternManager),
      buffer(static_cast<unsigned char*>(std::malloc(kBufferSize + 1))),
      capacity(kBufferSize) {
  // The buffer is the only thing the codec owns; the tables and the pattern cache belong to the
  // settings object, which must outlive it. A failed allocation here is tolerated, as
  // reallocBuffer tries again.
  if (buffer) buffer[0] = 0;
}

XSDBaseSerializer::~XSDBaseSerializer() { std::free(buffer); }

// Gives null for a code outside 1 to kTypeSlots - 1 or an empty slot; the conversions take that as
// failure.
XMLSimpleType* XSDBaseSerializer::mapperOf(const FieldTypeInterface& type) const {
  int code = type.getType();
  return code > 0 && code < XMLImplementation::kTypeSlots ? mappers[code] : nullptr;
}

// After a 2000-byte text the capacity is 2000; a 300-byte text keeps it, a 10-byte one brings it
// back to 256. The text must not lie in the buffer itself, which may be freed before the copy.
unsigned char* XSDBaseSerializer::reallocBuffer(const unsigned char* text) {
  size_t n = text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
  unsigned wanted = capacity;
  if (n > capacity)
    wanted = static_cast<unsigned>(n);
  else if (n < kBufferSize && capacity > kShrinkAbove)
    wanted = kBufferSize;
  if (wanted != capacity || !buffer) {
    auto* fresh = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(wanted) + 1));
    // The old buffer and capacity are still intact here, so the codec stays usable after a failed
    // allocation.
    if (!fresh) return nullptr;
    std::free(buffer);
    buffer = fresh;
    capacity = wanted;
  }
  std::memcpy(buffer, text ? text : reinterpret_cast<const unsigned char*>(""), n + 1);
  return buffer;
}

const unsigned char* XSDBaseSerializer::handleWhiteSpaceFacet(const FieldTypeInterface& type,
                                                              const unsigned char* text) {
  // Null can also come back for a non-null text, when the buffer cannot be allocated.
  if (!text) return nullptr;
  const char* mode = type.getXSFacetAttribute(F::XSD_WhiteSpace, nullptr);
  if (!mode) return text;
  bool replace = std::strcmp(mode, "replace") == 0, collapse = std::strcmp(mode, "collapse") == 0;
  if (!replace && !collapse) return text;
  // The facet functions edit in place, so they work on a copy and the caller's text stays
  // unchanged.
  unsigned char* b = reallocBuffer(text);
  if (!b) return nullptr;
  if (replace)
    qbxXmlWhiteSpaceReplace(b, 0);
  else
    qbxXmlWhiteSpaceCollapse(b, 0);
  return b;
}

// Facets are checked in turn and the first one violated decides. The whitespace facet is not
// applied here, so the caller passes the text already run through handleWhiteSpaceFacet if it is
// to count.
bool XSDBaseSerializer::checkFacet(const FieldTypeInterface& type, const unsigned char* text) {
  if (!type.hasFacetAttributes()) return true;
  const char* length = type.getXSFacetAttribute(F::XSD_Length, nullptr);
  const char* maxLength = type.getXSFacetAttribute(F::XSD_MaxLength, nullptr);
  const char* minLength = type.getXSFacetAttribute(F::XSD_MinLength, nullptr);
  if (length || maxLength || minLength) {
    long count = text ? qbxXmlNbCharacters(text) : 0;
    // For binary values the length facets count bytes, not characters: 8 hex digits are compared
    // as 4.
    if (type.getType() == F::TYPE_BYTE) count = static_cast<int>(type.getXSDAttribute()) == xsd::hexBinary ? count / 2 : count * 3 / 4;
    if (length && count != NWXUtils_ParseLong(length, nullptr)) return false;
    if (maxLength && count > NWXUtils_ParseLong(maxLength, nullptr)) return false;
    if (minLength && count < NWXUtils_ParseLong(minLength, nullptr)) return false;
  }
  if (const char* list = type.getXSFacetAttribute(F::XSD_Enumeration, nullptr))
    if (!inEnumeration(list, text)) return false;
  if (const char* pattern = type.getXSFacetAttribute(F::XSD_Pattern, nullptr)) {
    QbxXmlRegEx* e = patterns->findRegularExpression(pattern);
    // A pattern that did not compile comes back as null and rejects every text.
    if (!e || !text || qbxXmlRegExValidate(e, text) != 1) return false;
  }
  const char* totalDigits = type.getXSFacetAttribute(F::XSD_TotalDigits, nullptr);
  const char* fractionDigits = type.getXSFacetAttribute(F::XSD_FractionDigits, nullptr);
  // Without a digit facet the text need not be a number, so countDigits must not get to refuse it.
  if (!totalDigits && !fractionDigits) return true;
  int total = 0, fraction = 0;
  if (!countDigits(text, total, fraction)) return false;
  if (totalDigits && total > NWXUtils_ParseLong(totalDigits, nullptr)) return false;
  if (fractionDigits && fraction > NWXUtils_ParseLong(fractionDigits, nullptr)) return false;
  return true;
}

bool XSDBaseSerializer::checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const {
  XMLSimpleType* m = mapperOf(type);
  // The mapper judges the value itself, where checkFacet judges its text.
  return !m || m->checkFieldFacet(type, value);
}

// ---------------------------------------------------------------------------
// Value to text

LocaleString* XSDSerializer::convertToXML(const FieldTypeInterface& type, const FieldInterface& value) {
  XMLSimpleType* m = mapperOf(type);
  if (!m) return nullptr;
  LocaleString* out = LocaleString::Create();
  if (!out) return nullptr;
  // On success ownership of the string passes to the caller; on failure it is released here.
  if (m->convertToXML(type.getXSDAttribute(), value, out)) return out;
  out->release();
  return nullptr;
}

LocaleString* XSDSerializer::convertToXML(const char* xsdName, const FieldTypeInterface&,
                                          const FieldInterface& value) {
  if (!xsdName) return nullptr;
  // An unknown name gives 0, for which the table lookup returns null, so it needs no test of its
  // own. The name must carry no prefix: "int" gives 25, "xsd:int" gives 0.
  int x = XSDManager::in_word_set(xsdName, static_cast<unsigned>(std::strlen(xsdName)));
  XMLSimpleType* m = polyTable->get(x);
  if (!m) return nullptr;
  LocaleString* out = LocaleString::Create();
  if (!out) return nullptr;
  if (m->convertToXML(asXsd(x), value, out)) return out;
  out->release();
  return nullptr;
}

// The type's mapper decides; null covers a missing mapper as well as a refused conversion.
LocaleString* XSDSerializer::convertToXOP(const FieldTypeInterface& type, const FieldInterface& value,
                                          XOPInterface* xop) {
  XMLSimpleType* m = mapperOf(type);
  if (!m) return nullptr;
  LocaleString* out = LocaleString::Create();
  if (!out) return nullptr;
  if (m->convertToXOP(type, value, out, xop)) return out;
  out->release();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Text to value

bool XSDDeserializer::convertFromXML(const FieldTypeInterface& type, const char* text, FieldInterface& value) {
  XMLSimpleType* m = mapperOf(type);
  if (!m) return false;
  // The mappers only read the text: a view of it, no pooled copy.
  LocaleString::View in(text ? text : "");
  return m->convertFromXML(type.getXSDAttribute(), in.get(), value);
}

// The named XSD type alone picks mapper and conversion; the target's declared type is not
// consulted.
bool XSDDeserializer::convertFromXML(const char* xsdName, const char* text, FieldInterface& value) {
  if (!xsdName) return false;
  int x = XSDManager::in_word_set(xsdName, static_cast<unsigned>(std::strlen(xsdName)));
  XMLSimpleType* m = polyTable->get(x);
  if (!m) return false;
  LocaleString::View in(text ? text : "");
  return m->convertFromXML(asXsd(x), in.get(), value);
}

bool XSDDeserializer::convertFromXOP(const FieldTypeInterface& type, const char* contentId, FieldInterface& value,
                                     XOPInterface* xop) {
  XMLSimpleType* m = mapperOf(type);
  if (!m) return false;
  // A null content id is passed on as an empty string. The string is released whether or not the
  // conversion succeeds.
  LocaleString* in = LocaleString::Create(contentId ? contentId : "");
  if (!in) return false;
  bool ok = m->convertFromXOP(type, in, value, xop);
  in->release();
  return ok;
}

bool XSDDeserializer::convertBinaryFromXOP(const FieldTypeInterface& type, const char* text, FieldInterface& value,
                                           XOPInterface* xop) {
  XMLSimpleType* m = mapperOf(type);
  // The text goes to the mapper as it is, null included, unlike in the other conversions.
  return m && m->convertBinaryFromXOP(type, text, value, xop);
}

int XSDDeserializer::polymorphicConvertFromXML(const char* xsdName, const FieldTypeInterface& type,
                                               const char* text, FieldInterface& value) {
  int code = type.getType();
  // TEXT and BYTE targets are left to the normal reading whatever type is named.
  if (code == F::TYPE_TEXT || code == F::TYPE_BYTE || !xsdName) return 0;
  int x = XSDManager::in_word_set(xsdName, static_cast<unsigned>(std::strlen(xsdName)));
  if (!x) return 0;
  XMLSimpleType* m = polyTable->get(x);
  // When the named type leads to the target's own mapper, the normal reading does the job with the
  // target's own XSD attribute.
  if (!m || m == mapperOf(type)) return 0;
  // The text is read into a temporary variable of the named type, so a text that does not convert
  // leaves the target untouched.
  FieldInterface v = m->createVariable(asXsd(x));
  if (!v.getField()) return 0;
  int result = -1;
  LocaleString::View in(text ? text : "");
  if (m->convertFromXML(asXsd(x), in.get(), v)) {
    // The runtime's assignment rules decide what the target keeps.
    value.assign(v);
    result = 1;
  }
  // Past its creation check the temporary is destroyed on success and failure alike, and only
  // after the assignment has read it.
  v.destroy();
  return result;
}

}  // namespace webservice
