// INTERVAL value mapper: durations written from the interval's units and
// read into a working interval of the text's own leading unit and
// precision, which the runtime then assigns to the target.
//
// Design. The runtime's units of an interval fold everything above the
// qualifier's leading unit into it, so a writer writes exactly the numbers
// it gets. A reader cannot know the leading precision from the target: it
// takes it from the text (the characters between "P" and the leading
// unit's letter), builds an INTERVAL of that leading unit down to MONTH or
// FRACTION(5), stores the carried units and assigns the result; the target
// is changed only by that assignment. Numbers of more than nine digits and
// precisions beyond nine fit no INTERVAL and are refused before any
// arithmetic.
#include "XMLInterval.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "NWXUtils.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

constexpr int kYear = 0, kMonth = 2, kDay = 4, kHour = 6, kMinute = 8, kSecond = 10, kFraction5 = 15;

constexpr int intervalQualifier(int leading, int start, int end) { return (leading + end - start) << 8 | start << 4 | end; }
static_assert(intervalQualifier(2, kDay, kFraction5) == 3407, "DAY(2) TO FRACTION(5)");

constexpr const char* kYearMonthPattern = "-?P([0-9]*Y)([0-9]*M)";
constexpr const char* kDayTimePattern = "-?P([0-9]*D)T?([0-9]*H)([0-9]*M)({[0-9]*S||[0-9]*.[0-9]*S})";

// The number whose last digit stands just before the letter at `at` (0
// when no digit does); false when it has more digits than any interval
// holds.
bool numberBefore(const char* text, const char* at, int& value) {
  const char* p = at;
  while (p > text && p[-1] >= '0' && p[-1] <= '9') p--;
  if (at - p > XMLInterval::kMaxLeadingDigits) return false;
  value = 0;
  for (; p < at; p++) value = value * 10 + (*p - '0');
  return true;
}

// The working interval of the leading unit with the text's precision; the
// Null handle when the precision fits no qualifier.
FieldInterface workingInterval(int leading, int start, int end) {
  if (leading < 1) return FieldInterface::Null;
  if (leading > XMLInterval::kMaxLeadingDigits) leading = XMLInterval::kMaxLeadingDigits;
  return FieldInterface::createField(F::TYPE_INTERVAL, intervalQualifier(leading, start, end));
}

// Stores the units into the working interval and assigns it to the target.
bool assignUnits(FieldInterface work, FieldInterface& value, int sign, int y, int mo, int d, int h, int mi, int s,
                 int f) {
  if (!work.getField()) return false;
  // A zero duration has no sign: -PT0S is the zero interval.
  if (!(y || mo || d || h || mi || s || f)) sign = 1;
  bool ok = work.setUnits(sign, y, mo, d, h, mi, s, f) && XMLSimpleType::AssignKeeping(value, work);
  work.destroy();
  return ok;
}

bool readYearMonth(const char* text, FieldInterface& value) {
  int sign = text[0] == '-' ? -1 : 1;
  int end = value.getTypeInterface().getEncoded() & 0xf;
  if (end != kYear && end != kMonth) return false;
  const char* p = std::strchr(text, 'P');
  const char* y = std::strchr(text, 'Y');
  const char* m = std::strchr(text, 'M');
  if (!y && !m) return false;
  int years = 0, months = 0;
  if ((y && !numberBefore(text, y, years)) || (m && !numberBefore(text, m, months))) return false;
  if (months >= 12) {
    years += months / 12;
    months %= 12;
  }
  int start = y ? kYear : kMonth;
  int leading = static_cast<int>((y ? y : m) - p - 1);
  return assignUnits(workingInterval(leading, start, kMonth), value, sign, years, months, 0, 0, 0, 0, 0);
}

bool readDayTime(const char* text, FieldInterface& value) {
  int sign = text[0] == '-' ? -1 : 1;
  const char* p = std::strchr(text, 'P');
  const char* t = std::strchr(text, 'T');
  const char* d = std::strchr(text, 'D');
  const char* h = std::strchr(text, 'H');
  const char* m = std::strchr(text, 'M');
  const char* s = std::strchr(text, 'S');
  if ((m || h || s) && !t) return false;
  int q = value.getTypeInterface().getEncoded();
  if ((q >> 4 & 0xf) < kDay || (q & 0xf) < kDay) return false;
  int days = 0, hours = 0, minutes = 0, seconds = 0, fraction = 0;
  if (s) {
    const char* dot = std::strchr(text, '.');
    if (dot) {
      // Millionths: up to six digits scaled, further digits cut.
      int n = static_cast<int>(s - dot - 1);
      for (int i = 0; i < 6; i++) fraction = fraction * 10 + (i < n ? dot[1 + i] - '0' : 0);
      if (!numberBefore(text, dot, seconds)) return false;
    } else if (!numberBefore(text, s, seconds)) {
      return false;
    }
  }
  if ((m && !numberBefore(text, m, minutes)) || (h && !numberBefore(text, h, hours)) ||
      (d && !numberBefore(text, d, days)))
    return false;
  const char* lead = d ? d : h ? h : m ? m : s;
  if (!lead) return false;
  int start = d ? kDay : h ? kHour : m ? kMinute : kSecond;
  // Carries at exactly 60 and 24; every number has at most nine digits, so
  // no sum overflows.
  if (seconds >= 60) {
    minutes += seconds / 60;
    seconds %= 60;
  }
  if (minutes >= 60) {
    hours += minutes / 60;
    minutes %= 60;
  }
  if (hours >= 24) {
    days += hours / 24;
    hours %= 24;
  }
  int leading = static_cast<int>(lead - p - 1);
  return assignUnits(workingInterval(leading, start, kFraction5), value, sign, 0, 0, days, hours, minutes, seconds,
                     fraction);
}

}  // namespace

XMLInterval::~XMLInterval() = default;

const int* XMLInterval::getSupportedXSDType(int& count) const {
  count = static_cast<int>(std::size(XMLSimpleTypeSupport::XMLInterval));
  return support;
}

XMLSimpleType::XSDAttribute XMLInterval::getXSDType(const FieldTypeInterface&) const {
  return static_cast<XSDAttribute>(xsd::duration);
}

FieldInterface XMLInterval::createVariable(XSDAttribute xsdType) const {
  if (xsdType != F::XSD_None && static_cast<int>(xsdType) != xsd::duration) return FieldInterface::Null;
  return FieldInterface::createField(F::TYPE_INTERVAL, intervalQualifier(2, kDay, kFraction5));
}

bool XMLInterval::convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const {
  return (xsdType == F::XSD_None || static_cast<int>(xsdType) == xsd::duration) && IntervalToXMLDuration(value, out);
}

bool XMLInterval::convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const {
  return in && (xsdType == F::XSD_None || static_cast<int>(xsdType) == xsd::duration) &&
         XMLDurationToInterval(in, value);
}

bool XMLInterval::checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const {
  int q = type.getDimension();
  return CheckValueFacets(type, value, [q](const char* text) {
    FieldInterface bound = FieldInterface::createField(F::TYPE_INTERVAL, q);
    if (bound.getField() && !bound.assignString(text)) bound.destroy();
    return bound;
  });
}

// A NULL interval has no duration: the callers write NULL values as nil or
// leave them out before they come here.
bool XMLInterval::IntervalToXMLDuration(const FieldInterface& value, LocaleString* out) {
  int sign, y, mo, d, h, mi, s, f;
  if (value.isNull() || !value.getUnits(sign, y, mo, d, h, mi, s, f)) return false;
  bool yearMonth = y || mo, dayTime = d || h || mi || s || f;
  if (yearMonth && dayTime) return false;
  if (!yearMonth && !dayTime) {
    // Zero: the zero of the interval's own class, a duration every XML
    // Schema reader takes.
    int start = value.getTypeInterface().getEncoded() >> 4 & 0xf;
    return WriteText(out, start <= kMonth ? "P0M" : "PT0S");
  }
  char text[128];
  int n = std::snprintf(text, sizeof text, "%sP", sign < 0 ? "-" : "");
  // A number and its letter; nine digits and a letter always fit.
  auto add = [&](int number, char letter) {
    if (number) n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%i%c", number, letter);
  };
  add(y, 'Y');
  add(mo, 'M');
  add(d, 'D');
  if (h || mi || s || f) text[n++] = 'T';
  add(h, 'H');
  add(mi, 'M');
  if (f) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06d", f % 1000000);
    for (int i = 5; i > 0 && digits[i] == '0'; i--) digits[i] = '\0';
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%i.%sS", s, digits);
  } else {
    add(s, 'S');
  }
  text[n] = '\0';
  if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return false;
  return NWXUtils_CheckFormat(yearMonth ? kYearMonthPattern : kDayTimePattern, text) && WriteText(out, text);
}

bool XMLInterval::XMLDurationToInterval(const LocaleString* in, FieldInterface& value) {
  if (!in || !in->getText()) return false;
  const char* text = in->getText();
  if (NWXUtils_CheckFormat(kYearMonthPattern, text)) return readYearMonth(text, value);
  if (!NWXUtils_CheckFormat(kDayTimePattern, text)) return false;
  return readDayTime(text, value);
}

}  // namespace webservice
