// INTERVAL value mapper: INTERVAL values as XSD durations, year-month
// intervals with year and month numbers only, day-time intervals with day,
// hour, minute and second numbers only.
#pragma once

#include "XMLSimpleType.h"

namespace webservice {

class QBX_API XMLInterval : public XMLSimpleType {
 public:
  static constexpr const int* support = XMLSimpleTypeSupport::XMLInterval;
  // The largest leading precision of an INTERVAL qualifier, and so the most
  // digits a duration number may have.
  static constexpr int kMaxLeadingDigits = 9;

  ~XMLInterval() override;
  const int* getSupportedXSDType(int& count) const override;
  XSDAttribute getXSDType(const FieldTypeInterface& type) const override;
  // An INTERVAL DAY(2) TO FRACTION(5) for 1 and duration.
  FieldInterface createVariable(XSDAttribute xsdType) const override;
  bool convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const override;
  bool convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const override;
  // Facet texts are 4GL INTERVAL literals of the variable's qualifier.
  bool checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const override;

  // A zero interval is written PT0S (day-time) or P0M (year-month); every
  // valid zero duration is read.
  static bool IntervalToXMLDuration(const FieldInterface& value, LocaleString* out);
  static bool XMLDurationToInterval(const LocaleString* in, FieldInterface& value);
};

}  // namespace webservice
