// Simple-type mapper interface (webservice::XMLSimpleType): the base of the
// value mappers, each turning one 4GL scalar type into the lexical text of
// XML Schema built-in types and back.
//
// A mapper is stateless: its virtual table is all there is, every operation
// is const, and failures are false results without messages (the callers
// report them). The slots below are in their fixed order. Each mapper class
// declares, in its static `support` array, the XSD types it can write and
// read in the order the registry offers them; the arrays of all sixteen
// mappers stand in XMLSimpleTypeSupport below, so that the registry and the
// mappers agree on one table. The value 1 (no xsd attribute) is in no array:
// every mapper serves it as its default XSD type.
#pragma once

#include <cstddef>

#include "CoreInterface.h"
#include "PooledString.h"
#include "TypeInterface.h"
#include "qbx_export.h"

namespace webservice {

class XOPInterface;

// The XSDAttribute values of the XML Schema built-in types (1 is none).
namespace xsd {
enum Type : int {
  anySimpleType = 2,
  anyType = 3,
  anyURI = 4,
  base64Binary = 5,
  boolean = 6,
  byte = 7,
  date = 8,
  dateTime = 9,
  decimal = 10,
  double_ = 11,
  duration = 12,
  ENTITIES = 13,
  ENTITY = 14,
  float_ = 15,
  gDay = 16,
  gMonth = 17,
  gMonthDay = 18,
  gYear = 19,
  gYearMonth = 20,
  hexBinary = 21,
  ID = 22,
  IDREF = 23,
  IDREFS = 24,
  int_ = 25,
  integer = 26,
  language = 27,
  long_ = 28,
  NCName = 29,
  Name = 30,
  negativeInteger = 31,
  NMTOKEN = 32,
  NMTOKENS = 33,
  nonNegativeInteger = 34,
  nonPositiveInteger = 35,
  normalizedString = 36,
  NOTATION = 37,
  positiveInteger = 38,
  QName = 39,
  short_ = 40,
  string = 41,
  time = 42,
  token = 43,
  unsignedByte = 44,
  unsignedInt = 45,
  unsignedLong = 46,
  unsignedShort = 47
};
}  // namespace xsd

class QBX_API XMLSimpleType {
 public:
  using XSDAttribute = FieldTypeInterface::XSDAttribute;

  virtual ~XMLSimpleType();
  // The support array: its length in count, its first element as result.
  virtual const int* getSupportedXSDType(int& count) const = 0;
  // The XSD type written for a variable of this type when it names none.
  virtual XSDAttribute getXSDType(const FieldTypeInterface& type) const = 0;
  // A new owning value handle fit for the XSD type, or a copy of Null.
  virtual FieldInterface createVariable(XSDAttribute xsdType) const = 0;
  virtual bool convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const = 0;
  virtual bool convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const = 0;
  // Attachments: false means "not as an attachment" (the caller writes the
  // value inline) or, reading, "not recorded".
  virtual bool convertToXOP(const FieldTypeInterface& type, const FieldInterface& value, LocaleString* out,
                            XOPInterface* xop) const;
  virtual bool convertFromXOP(const FieldTypeInterface& type, const LocaleString* contentId, FieldInterface& value,
                              XOPInterface* xop) const;
  virtual bool convertBinaryFromXOP(const FieldTypeInterface& type, const char* text, FieldInterface& value,
                                    XOPInterface* xop) const;
  // The value facets of the type, as the mapper checks them.
  virtual bool checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const = 0;

  // True when the support array of a mapper holds the XSD type, or it is 1.
  static bool Serves(const int* support, int count, int xsdType);

  // Replaces the output's text by len bytes of text; false when memory ran out.
  static bool WriteText(LocaleString* out, const char* text, size_t len);
  static bool WriteText(LocaleString* out, const char* text);

  // Assigns the source to the value through a copy of the value's own type,
  // so that an assignment the runtime refuses (a number too large for the
  // target's precision) leaves the value as it was.
  static bool AssignKeeping(FieldInterface& value, const FieldInterface& source);

  // The value facets of a type, in their fixed order (min inclusive, min
  // exclusive, max inclusive, max exclusive), each only when the type has
  // it. bound(facetText) gives a new owned value holding the bound, or a
  // Null handle when the text cannot be read (the check then fails); it is
  // destroyed after its test.
  template <class Bound>
  static bool CheckValueFacets(const FieldTypeInterface& type, const FieldInterface& value, Bound bound);
};

template <class Bound>
bool XMLSimpleType::CheckValueFacets(const FieldTypeInterface& type, const FieldInterface& value, Bound bound) {
  using F = FieldTypeInterface;
  static const F::XSFacetAttribute kOrder[] = {F::XSD_MinInclusive, F::XSD_MinExclusive, F::XSD_MaxInclusive,
                                               F::XSD_MaxExclusive};
  for (F::XSFacetAttribute facet : kOrder) {
    const char* text = type.getXSFacetAttribute(facet, nullptr);
    if (!text) continue;
    FieldInterface limit = bound(text);
    if (!limit.getField()) return false;
    bool ok = false;
    switch (facet) {
      case F::XSD_MinInclusive: ok = !(value < limit); break;
      case F::XSD_MinExclusive: ok = !(value <= limit); break;
      case F::XSD_MaxInclusive: ok = !(value > limit); break;
      default: ok = !(value >= limit); break;
    }
    limit.destroy();
    if (!ok) return false;
  }
  return true;
}

// The support arrays of the sixteen mappers, in registry order.
namespace XMLSimpleTypeSupport {
using namespace xsd;
inline constexpr int XMLBoolean[] = {boolean};
inline constexpr int XMLTinyint[] = {boolean, byte};
inline constexpr int XMLSmallint[] = {short_, boolean, byte, unsignedByte};
inline constexpr int XMLInteger[] = {int_, unsignedShort, boolean};
inline constexpr int XMLBigint[] = {long_, int_, unsignedInt, short_, unsignedShort, byte, unsignedByte, boolean};
inline constexpr int XMLSmallfloat[] = {float_};
inline constexpr int XMLFloat[] = {double_};
inline constexpr int XMLDecimal[] = {decimal,           long_,           integer,     nonPositiveInteger, negativeInteger,
                                     nonNegativeInteger, positiveInteger, unsignedLong, unsignedInt};
inline constexpr int XMLChar[] = {string};
inline constexpr int XMLVarChar[] = {string, anySimpleType, anyType, anyURI, QName, normalizedString, token, language, Name, NMTOKEN, NMTOKENS, NCName, ID, IDREF, IDREFS, ENTITY, ENTITIES};
inline constexpr int XMLString[] = {string, anySimpleType, anyType, anyURI, QName, normalizedString, token, language, Name, NMTOKEN, NMTOKENS, NCName, ID, IDREF, IDREFS, ENTITY, ENTITIES};
inline constexpr int XMLText[] = {string};
inline constexpr int XMLByte[] = {base64Binary, hexBinary};
inline constexpr int XMLDate[] = {date};
inline constexpr int XMLDateTime[] = {dateTime, time, gYear, date, gYearMonth, gMonth, gMonthDay, gDay};
inline constexpr int XMLInterval[] = {duration};
}  // namespace XMLSimpleTypeSupport

}  // namespace webservice
