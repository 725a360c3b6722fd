// DATE and DATETIME value mappers: DATE as XSD date; DATETIME as dateTime,
// time, date and the Gregorian parts gYear, gYearMonth, gMonth, gMonthDay
// and gDay, chosen by the qualifier unless the type names one.
//
// Writers apply the settings ignoreTimezone and utc of XMLImplementation
// (a zone suffix, a shift to UTC); readers of dateTime and time shift a
// zoned text to local time unless ignoreTimezone is set; the date and
// Gregorian-part readers drop any zone.
#pragma once

#include "XMLSimpleType.h"

namespace webservice {

class QBX_API XMLDate : public XMLSimpleType {
 public:
  static constexpr const int* support = XMLSimpleTypeSupport::XMLDate;
  ~XMLDate() override;
  const int* getSupportedXSDType(int& count) const override;
  XSDAttribute getXSDType(const FieldTypeInterface& type) const override;
  FieldInterface createVariable(XSDAttribute xsdType) const override;
  bool convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const override;
  bool convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const override;
  // Facet texts are dates YYYY-MM-DD.
  bool checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const override;

  static bool DateToXMLDate(const FieldInterface& value, LocaleString* out);
  static bool XMLDateToDate(const LocaleString* in, FieldInterface& value);
};

class QBX_API XMLDateTime : public XMLSimpleType {
 public:
  static constexpr const int* support = XMLSimpleTypeSupport::XMLDateTime;
  // Room of the working copy of a dateTime or time facet text and of its
  // zone part; longer texts are no literal and fail the check.
  static constexpr int kFacetRoom = 75;
  static constexpr int kZoneRoom = 15;

  ~XMLDateTime() override;
  const int* getSupportedXSDType(int& count) const override;
  // By the qualifier of the DATETIME type; 0 for qualifiers no XSD type has.
  XSDAttribute getXSDType(const FieldTypeInterface& type) const override;
  FieldInterface createVariable(XSDAttribute xsdType) const override;
  bool convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const override;
  bool convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const override;
  bool checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const override;

  // The canonical DATETIME qualifier of an XSD type (1 counts as dateTime),
  // or -1.
  static int CanonicalQualifier(int xsdType);

  static bool DateTimeToXMLDateTime(const FieldInterface& value, LocaleString* out);
  static bool DateTimeToXMLTime(const FieldInterface& value, LocaleString* out);
  static bool DateTimeToXMLDate(const FieldInterface& value, LocaleString* out);
  static bool DateTimeToXMLYear(const FieldInterface& value, LocaleString* out);
  static bool DateTimeToXMLYearMonth(const FieldInterface& value, LocaleString* out);
  static bool DateTimeToXMLMonth(const FieldInterface& value, LocaleString* out);
  static bool DateTimeToXMLMonthDay(const FieldInterface& value, LocaleString* out);
  static bool DateTimeToXMLDay(const FieldInterface& value, LocaleString* out);
  static bool XMLDateTimeToDateTime(const LocaleString* in, FieldInterface& value);
  static bool XMLTimeToDateTime(const LocaleString* in, FieldInterface& value);
  static bool XMLDateToDateTime(const LocaleString* in, FieldInterface& value);
  static bool XMLYearToDateTime(const LocaleString* in, FieldInterface& value);
  static bool XMLYearMonthToDateTime(const LocaleString* in, FieldInterface& value);
  static bool XMLMonthToDateTime(const LocaleString* in, FieldInterface& value);
  static bool XMLMonthDayToDateTime(const LocaleString* in, FieldInterface& value);
  static bool XMLDayToDateTime(const LocaleString* in, FieldInterface& value);
};

}  // namespace webservice
