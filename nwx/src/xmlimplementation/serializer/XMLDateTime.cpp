// DATE and DATETIME value mappers: writers, readers, qualifiers and facets.
//
// Design. Every conversion goes through a working value of the XSD type's
// canonical qualifier: a writer assigns the value to it (the runtime fills
// missing leading units from the current date and drops or zeroes the
// others), shifts it to UTC when asked, formats it and shapes the text; a
// reader sets it from the text, shifts it from the text's zone to local
// time and only then assigns it to the target, so a refused text leaves the
// target as it was. Texts are built in fixed buffers: a written text is at
// most 35 characters.
#include "XMLDateTime.h"

#include <cstring>
#include <iterator>
#include <string>

#include "NWXUtils.h"
#include "XMLImplementation.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

// Encoded qualifiers: digit count << 8 | start unit << 4 | end unit.
constexpr int kYear = 0, kMonth = 2, kDay = 4, kHour = 6, kSecond = 10;
constexpr int qualifier(int start, int end) {
  return ((start == kYear ? 4 : 2) + end - start) << 8 | start << 4 | end;
}
constexpr int kYearToFraction5 = qualifier(kYear, 15);
constexpr int kYearToSecond = qualifier(kYear, kSecond);
constexpr int kHourToFraction5 = qualifier(kHour, 15);
constexpr int kHourToSecond = qualifier(kHour, kSecond);
constexpr int kYearToDay = qualifier(kYear, kDay);
constexpr int kYearToYear = qualifier(kYear, kYear);
constexpr int kYearToMonth = qualifier(kYear, kMonth);
constexpr int kMonthToMonth = qualifier(kMonth, kMonth);
constexpr int kMonthToDay = qualifier(kMonth, kDay);
constexpr int kDayToDay = qualifier(kDay, kDay);
static_assert(kYearToFraction5 == 4879 && kYearToSecond == 3594 && kHourToFraction5 == 2927 &&
              kHourToSecond == 1642 && kYearToDay == 2052 && kYearToYear == 1024 && kYearToMonth == 1538 &&
              kMonthToMonth == 546 && kMonthToDay == 1060 && kDayToDay == 580);

// The lexical forms.
#define QBX_XML_ZONE "({Z||[+|-][0-9][0-9]:[0-9][0-9]})"
#define QBX_XML_YMD "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]"
#define QBX_XML_HMS "[0-9][0-9]:[0-9][0-9]:[0-9][0-9](.[0-9]*)"
constexpr const char* kDatePattern = QBX_XML_YMD QBX_XML_ZONE;
constexpr const char* kDateTimePattern = QBX_XML_YMD "T" QBX_XML_HMS QBX_XML_ZONE;
constexpr const char* kTimePattern = QBX_XML_HMS QBX_XML_ZONE;
constexpr const char* kYearPattern = "[0-9][0-9][0-9][0-9]" QBX_XML_ZONE;
constexpr const char* kYearMonthPattern = "[0-9][0-9][0-9][0-9]-[0-9][0-9]" QBX_XML_ZONE;
constexpr const char* kMonthPattern = "--[0-9][0-9]" QBX_XML_ZONE;
constexpr const char* kMonthLongPattern = "--[0-9][0-9]--" QBX_XML_ZONE;
constexpr const char* kMonthDayPattern = "--[0-9][0-9]-[0-9][0-9]" QBX_XML_ZONE;
constexpr const char* kDayPattern = "---[0-9][0-9]" QBX_XML_ZONE;
#undef QBX_XML_ZONE
#undef QBX_XML_YMD
#undef QBX_XML_HMS

// How a writer shapes the runtime's text.
enum class Shape { AsIs, DateT, Month, MonthDay, Day };

// The end unit of a DATETIME type is a FRACTION.
bool endsInFraction(const FieldInterface& value) { return (value.getTypeInterface().getEncoded() & 0xf) > kSecond; }

bool writeTemporal(const FieldInterface& value, LocaleString* out, F::TypeInterface type, int q, Shape shape,
                   const char* pattern) {
  const XMLImplementation* settings = XMLImplementation::GetInstance();
  FieldInterface work = FieldInterface::createField(type, q);
  if (!work.getField()) return false;
  bool ok;
  if (type == F::TYPE_DATETIME && !settings->ignoreTimezone && settings->utc) {
    // Shifted with all its units before it is cut to the XSD type's: the
    // offset is the one in force at the value's own date, and the hours
    // carry into the date.
    FieldInterface full = FieldInterface::createField(F::TYPE_DATETIME, kYearToFraction5);
    ok = full.getField() && full.assign(value);
    if (ok) RunnerInterface::ConvertLocaleToUTC(full);
    ok = ok && work.assign(full);
    full.destroy();
  } else {
    ok = work.assign(value);
  }
  char text[48];
  if (ok) ok = work.toString(text, sizeof text);
  work.destroy();
  if (!ok) return false;
  char shaped[64];
  size_t n = std::strlen(text);
  switch (shape) {
    case Shape::AsIs: std::memcpy(shaped, text, n + 1); break;
    case Shape::DateT: {
      char* blank = std::strchr(text, ' ');
      if (!blank) return false;
      *blank = 'T';
      std::memcpy(shaped, text, n + 1);
      break;
    }
    case Shape::Month:
      if (n < 2) return false;
      std::memcpy(shaped, "--", 2);
      std::memcpy(shaped + 2, text, 2);
      shaped[4] = '\0';
      break;
    case Shape::MonthDay:
      std::memcpy(shaped, "--", 2);
      std::memcpy(shaped + 2, text, n + 1);
      break;
    case Shape::Day:
      std::memcpy(shaped, "---", 3);
      std::memcpy(shaped + 3, text, n + 1);
      break;
  }
  if (!settings->ignoreTimezone) {
    // The zone of the value passed in, not of the shifted working value.
    const char* zone = settings->utc ? "Z" : RunnerInterface::ComputeLocaleTimeZone(value);
    size_t used = std::strlen(shaped), z = zone ? std::strlen(zone) : 0;
    if (used + z >= sizeof shaped) return false;
    std::memcpy(shaped + used, zone ? zone : "", z + 1);
  }
  return NWXUtils_CheckFormat(pattern, shaped) && XMLSimpleType::WriteText(out, shaped);
}

// Shifts a working value read from a text with a zone to local time: from
// UTC for "Z", else from the zone's offset (the local one when the text had
// none). Nothing happens under ignoreTimezone.
bool shiftToLocal(FieldInterface work, bool utcZone, const char* zone) {
  if (XMLImplementation::GetInstance()->ignoreTimezone) return true;
  if (utcZone) {
    RunnerInterface::ConvertUTCToLocale(work);
    return true;
  }
  if (!RunnerInterface::ConvertLocaleToGMT0(work, zone)) return false;
  RunnerInterface::ConvertGMT0ToLocale(work);
  return true;
}

// Sets a new working value of the qualifier from the text, shifts it when
// zoned and assigns it to the target.
bool assignThrough(FieldInterface& value, F::TypeInterface type, int q, const char* text, bool shift, bool utcZone,
                   const char* zone) {
  FieldInterface work = FieldInterface::createField(type, q);
  if (!work.getField()) return false;
  bool ok = work.assignString(text) && (!shift || shiftToLocal(work, utcZone, zone)) &&
            XMLSimpleType::AssignKeeping(value, work);
  work.destroy();
  return ok;
}

// Splits the zone off a dateTime or time text (the date part, when there is
// one, ends at the first blank): "Z" means UTC, else the last "-" after the
// date part or the last "+" starts the zone.
void splitZone(std::string& s, bool hasDate, bool& utcZone, std::string& zone) {
  utcZone = false;
  zone.clear();
  size_t z = s.find('Z');
  if (z != std::string::npos) {
    s.resize(z);
    utcZone = true;
    return;
  }
  size_t from = hasDate ? s.find(' ') : 0;
  size_t m = s.rfind('-');
  if (m != std::string::npos && (from == std::string::npos || m < from)) m = std::string::npos;
  if (m == std::string::npos) m = s.rfind('+');
  if (m == std::string::npos) return;
  zone = s.substr(m);
  s.resize(m);
}

// dateTime and time texts. Fractions beyond five digits are cut; a dot
// without digits is dropped.
bool readClock(const LocaleString* in, FieldInterface& value, bool hasDate) {
  if (!in || !in->getText()) return false;
  if (!NWXUtils_CheckFormat(hasDate ? kDateTimePattern : kTimePattern, in->getText())) return false;
  std::string s = in->getText();
  if (hasDate) s[s.find('T')] = ' ';
  bool utcZone;
  std::string zone;
  splitZone(s, hasDate, utcZone, zone);
  int end = kSecond;
  size_t dot = s.find('.');
  if (dot != std::string::npos) {
    size_t digits = s.size() - dot - 1;
    if (digits > 5) {
      s.resize(dot + 6);
      digits = 5;
    }
    if (digits == 0) s.resize(dot);
    end = kSecond + static_cast<int>(digits);
  }
  int q = qualifier(hasDate ? kYear : kHour, end);
  return assignThrough(value, F::TYPE_DATETIME, q, s.c_str(), true, utcZone, zone.c_str());
}

// date and the Gregorian parts: the leading dashes and any zone go; no
// shift is made.
bool readDatePart(const LocaleString* in, FieldInterface& value, int x, F::TypeInterface type, int q) {
  if (!in || !in->getText()) return false;
  const char* text = in->getText();
  std::string s = text;
  switch (x) {
    case xsd::gMonth:
      if (NWXUtils_CheckFormat(kMonthLongPattern, text))
        s.erase(4, 2);
      else if (!NWXUtils_CheckFormat(kMonthPattern, text))
        return false;
      s.erase(0, 2);
      break;
    case xsd::gMonthDay:
      if (!NWXUtils_CheckFormat(kMonthDayPattern, text)) return false;
      s.erase(0, 2);
      break;
    case xsd::gDay:
      if (!NWXUtils_CheckFormat(kDayPattern, text)) return false;
      s.erase(0, 3);
      break;
    case xsd::gYear:
      if (!NWXUtils_CheckFormat(kYearPattern, text)) return false;
      break;
    case xsd::gYearMonth:
      if (!NWXUtils_CheckFormat(kYearMonthPattern, text)) return false;
      break;
    default:
      if (!NWXUtils_CheckFormat(kDatePattern, text)) return false;
      break;
  }
  size_t n = s.size();
  if (n > 0 && s[n - 1] == 'Z')
    s.resize(n - 1);
  else if (n >= 6 && (s[n - 6] == '+' || s[n - 6] == '-') && s[n - 3] == ':')
    s.resize(n - 6);
  return assignThrough(value, type, q, s.c_str(), false, false, nullptr);
}

// A dateTime or time facet text made ready for the runtime: zone split off
// and shifted as a read text would be, ".00000" added without a fraction.
FieldInterface clockFacetBound(const char* text, int q) {
  size_t n = std::strlen(text);
  if (n >= static_cast<size_t>(XMLDateTime::kFacetRoom)) return FieldInterface();
  std::string s(text, n);
  bool utcZone;
  std::string zone;
  splitZone(s, s.find(' ') != std::string::npos, utcZone, zone);
  if (zone.size() >= static_cast<size_t>(XMLDateTime::kZoneRoom)) return FieldInterface();
  if (s.find('.') == std::string::npos) s += ".00000";
  FieldInterface bound = FieldInterface::createField(F::TYPE_DATETIME, q);
  if (!bound.getField()) return bound;
  if (!bound.assignString(s.c_str()) || !shiftToLocal(bound, utcZone, zone.c_str())) bound.destroy();
  return bound;
}

FieldInterface plainBound(const char* text, F::TypeInterface type, int q) {
  FieldInterface bound = FieldInterface::createField(type, q);
  if (bound.getField() && !bound.assignString(text)) bound.destroy();
  return bound;
}

}  // namespace

// ---------------------------------------------------------------------------
// DATE

XMLDate::~XMLDate() = default;

const int* XMLDate::getSupportedXSDType(int& count) const {
  count = static_cast<int>(std::size(XMLSimpleTypeSupport::XMLDate));
  return support;
}

XMLSimpleType::XSDAttribute XMLDate::getXSDType(const FieldTypeInterface&) const {
  return static_cast<XSDAttribute>(xsd::date);
}

FieldInterface XMLDate::createVariable(XSDAttribute xsdType) const {
  if (xsdType != F::XSD_None && static_cast<int>(xsdType) != xsd::date) return FieldInterface::Null;
  return FieldInterface::createField(F::TYPE_DATE, 0);
}

bool XMLDate::convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const {
  return (xsdType == F::XSD_None || static_cast<int>(xsdType) == xsd::date) && DateToXMLDate(value, out);
}

bool XMLDate::convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const {
  return in && (xsdType == F::XSD_None || static_cast<int>(xsdType) == xsd::date) && XMLDateToDate(in, value);
}

bool XMLDate::checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const {
  return CheckValueFacets(type, value, [](const char* text) { return plainBound(text, F::TYPE_DATE, 0); });
}

bool XMLDate::DateToXMLDate(const FieldInterface& value, LocaleString* out) {
  return writeTemporal(value, out, F::TYPE_DATE, 0, Shape::AsIs, kDatePattern);
}

bool XMLDate::XMLDateToDate(const LocaleString* in, FieldInterface& value) {
  return readDatePart(in, value, xsd::date, F::TYPE_DATE, 0);
}

// ---------------------------------------------------------------------------
// DATETIME

XMLDateTime::~XMLDateTime() = default;

const int* XMLDateTime::getSupportedXSDType(int& count) const {
  count = static_cast<int>(std::size(XMLSimpleTypeSupport::XMLDateTime));
  return support;
}

XMLSimpleType::XSDAttribute XMLDateTime::getXSDType(const FieldTypeInterface& type) const {
  int q = type.getEncoded();
  int start = q >> 4 & 0xf, end = q & 0xf;
  int x = 0;
  if (start == kYear)
    x = end == kYear ? xsd::gYear : end == kMonth ? xsd::gYearMonth : end == kDay ? xsd::date : xsd::dateTime;
  else if (start == kMonth)
    x = end == kMonth ? xsd::gMonth : end == kDay ? xsd::gMonthDay : 0;
  else if (start == kDay)
    x = end == kDay ? xsd::gDay : 0;
  else if (start == kHour)
    x = xsd::time;
  // Only the unit ranges a DATETIME type can have.
  if (end < start || (end & 1 && end < 11)) x = 0;
  return static_cast<XSDAttribute>(x);
}

int XMLDateTime::CanonicalQualifier(int xsdType) {
  switch (xsdType) {
    case F::XSD_None:
    case xsd::dateTime: return kYearToFraction5;
    case xsd::time: return kHourToFraction5;
    case xsd::date: return kYearToDay;
    case xsd::gYear: return kYearToYear;
    case xsd::gYearMonth: return kYearToMonth;
    case xsd::gMonth: return kMonthToMonth;
    case xsd::gMonthDay: return kMonthToDay;
    case xsd::gDay: return kDayToDay;
    default: return -1;
  }
}

FieldInterface XMLDateTime::createVariable(XSDAttribute xsdType) const {
  int q = CanonicalQualifier(xsdType);
  return q < 0 ? FieldInterface::Null : FieldInterface::createField(F::TYPE_DATETIME, q);
}

bool XMLDateTime::convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const {
  int x = xsdType == F::XSD_None ? getXSDType(value.getTypeInterface()) : xsdType;
  switch (x) {
    case xsd::date: return DateTimeToXMLDate(value, out);
    case xsd::dateTime: return DateTimeToXMLDateTime(value, out);
    case xsd::gDay: return DateTimeToXMLDay(value, out);
    case xsd::gMonth: return DateTimeToXMLMonth(value, out);
    case xsd::gMonthDay: return DateTimeToXMLMonthDay(value, out);
    case xsd::gYear: return DateTimeToXMLYear(value, out);
    case xsd::gYearMonth: return DateTimeToXMLYearMonth(value, out);
    case xsd::time: return DateTimeToXMLTime(value, out);
    default: return false;
  }
}

bool XMLDateTime::convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const {
  if (!in) return false;
  int x = xsdType == F::XSD_None ? getXSDType(value.getTypeInterface()) : xsdType;
  switch (x) {
    case xsd::date: return XMLDateToDateTime(in, value);
    case xsd::dateTime: return XMLDateTimeToDateTime(in, value);
    case xsd::gDay: return XMLDayToDateTime(in, value);
    case xsd::gMonth: return XMLMonthToDateTime(in, value);
    case xsd::gMonthDay: return XMLMonthDayToDateTime(in, value);
    case xsd::gYear: return XMLYearToDateTime(in, value);
    case xsd::gYearMonth: return XMLYearMonthToDateTime(in, value);
    case xsd::time: return XMLTimeToDateTime(in, value);
    default: return false;
  }
}

// The working type is the canonical DATETIME of the variable's qualifier;
// a qualifier without XSD type fails, facets or not.
bool XMLDateTime::checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const {
  int x = getXSDType(type);
  if (x == 0) return false;
  int q = CanonicalQualifier(x);
  bool clock = x == xsd::dateTime || x == xsd::time;
  return CheckValueFacets(type, value, [&](const char* text) {
    return clock ? clockFacetBound(text, q) : plainBound(text, F::TYPE_DATETIME, q);
  });
}

bool XMLDateTime::DateTimeToXMLDateTime(const FieldInterface& value, LocaleString* out) {
  int q = endsInFraction(value) ? kYearToFraction5 : kYearToSecond;
  return writeTemporal(value, out, F::TYPE_DATETIME, q, Shape::DateT, kDateTimePattern);
}

bool XMLDateTime::DateTimeToXMLTime(const FieldInterface& value, LocaleString* out) {
  int q = endsInFraction(value) ? kHourToFraction5 : kHourToSecond;
  return writeTemporal(value, out, F::TYPE_DATETIME, q, Shape::AsIs, kTimePattern);
}

bool XMLDateTime::DateTimeToXMLDate(const FieldInterface& value, LocaleString* out) {
  return writeTemporal(value, out, F::TYPE_DATETIME, kYearToDay, Shape::AsIs, kDatePattern);
}

bool XMLDateTime::DateTimeToXMLYear(const FieldInterface& value, LocaleString* out) {
  return writeTemporal(value, out, F::TYPE_DATETIME, kYearToYear, Shape::AsIs, kYearPattern);
}

bool XMLDateTime::DateTimeToXMLYearMonth(const FieldInterface& value, LocaleString* out) {
  return writeTemporal(value, out, F::TYPE_DATETIME, kYearToMonth, Shape::AsIs, kYearMonthPattern);
}

bool XMLDateTime::DateTimeToXMLMonth(const FieldInterface& value, LocaleString* out) {
  return writeTemporal(value, out, F::TYPE_DATETIME, kMonthToMonth, Shape::Month, kMonthPattern);
}

bool XMLDateTime::DateTimeToXMLMonthDay(const FieldInterface& value, LocaleString* out) {
  return writeTemporal(value, out, F::TYPE_DATETIME, kMonthToDay, Shape::MonthDay, kMonthDayPattern);
}

bool XMLDateTime::DateTimeToXMLDay(const FieldInterface& value, LocaleString* out) {
  return writeTemporal(value, out, F::TYPE_DATETIME, kDayToDay, Shape::Day, kDayPattern);
}

bool XMLDateTime::XMLDateTimeToDateTime(const LocaleString* in, FieldInterface& value) {
  return readClock(in, value, true);
}

bool XMLDateTime::XMLTimeToDateTime(const LocaleString* in, FieldInterface& value) {
  return readClock(in, value, false);
}

bool XMLDateTime::XMLDateToDateTime(const LocaleString* in, FieldInterface& value) {
  return readDatePart(in, value, xsd::date, F::TYPE_DATETIME, kYearToDay);
}

bool XMLDateTime::XMLYearToDateTime(const LocaleString* in, FieldInterface& value) {
  return readDatePart(in, value, xsd::gYear, F::TYPE_DATETIME, kYearToYear);
}

bool XMLDateTime::XMLYearMonthToDateTime(const LocaleString* in, FieldInterface& value) {
  return readDatePart(in, value, xsd::gYearMonth, F::TYPE_DATETIME, kYearToMonth);
}

bool XMLDateTime::XMLMonthToDateTime(const LocaleString* in, FieldInterface& value) {
  return readDatePart(in, value, xsd::gMonth, F::TYPE_DATETIME, kMonthToMonth);
}

bool XMLDateTime::XMLMonthDayToDateTime(const LocaleString* in, FieldInterface& value) {
  return readDatePart(in, value, xsd::gMonthDay, F::TYPE_DATETIME, kMonthToDay);
}

bool XMLDateTime::XMLDayToDateTime(const LocaleString* in, FieldInterface& value) {
  return readDatePart(in, value, xsd::gDay, F::TYPE_DATETIME, kDayToDay);
}

}  // namespace webservice
