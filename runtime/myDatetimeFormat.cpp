// DATETIME and INTERVAL formats with %-directives (util.Datetime and
// util.Interval format and parse), with the fixed English names of myLcTime.
//
// The writers expand directives into a std::string and copy at most the
// caller's capacity; the parsers walk format and text together, reading each
// directive's field into a dtParts record and noting which units they met, so
// that the value's qualifier follows from the format alone. Composite
// directives (%D, %T, %c ...) are their expansions, handled by recursion.
// Errors leave the value NULL and are returned, never raised.
#include "myDatetimeFormat.h"

#include <cctype>
#include <cstring>
#include <string>

#include "myDate.h"

extern "C" {
// The order is load-bearing: writer and scanners reach these entries by literal offsets such as 7
// + weekday or 26 + month, and scanName returns positions within a range, so Sunday must stay 0
// and January 0. Inserting an entry shifts every offset after it.
const char* const myLcTime[44] = {
    "Sunday",   "Monday",  "Tuesday", "Wednesday", "Thursday", "Friday",   "Saturday",
    "Sun",      "Mon",     "Tue",     "Wed",       "Thu",      "Fri",      "Sat",
    "January",  "February", "March",  "April",     "May",      "June",     "July",
    "August",   "September", "October", "November", "December",
    "Jan",      "Feb",     "Mar",     "Apr",       "May",      "Jun",      "Jul",
    "Aug",      "Sep",     "Oct",     "Nov",       "Dec",
    "AM",       "PM",
    "%a %b %d %H:%M:%S %Y", "%m/%d/%y", "%H:%M:%S", "%I:%M:%S %p"};
}

namespace {

constexpr int kErrRange = -1263;
constexpr int kErrPrecision = -1265;
constexpr int kErrDirective = -1276;
constexpr int kErrMismatch = -1277;
constexpr int kErrMixed = -4711;

constexpr int kDateTimeFormat = 40, kDateFormat = 41, kTimeFormat = 42, kTime12Format = 43;

// Expansion of a composite directive, or null.
const char* expansion(char c) {
  switch (c) {
    case 'D':
    case 'x': return myLcTime[kDateFormat];
    case 'R': return "%H:%M";
    case 'T':
    case 'X': return myLcTime[kTimeFormat];
    case 'r': return myLcTime[kTime12Format];
    case 'c': return myLcTime[kDateTimeFormat];
    default: return nullptr;
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

void putNumber(std::string& out, int64_t v, int width, char pad) {
  // A number wider than its field keeps its last digits.
  int64_t mod = 1;
  for (int i = 0; i < width; i++) mod *= 10;
  // The sign is lost here, so the INTERVAL writer puts its '-' before the leading unit itself.
  // With width 2, 2024 comes out as 24 and 5 as "05", or " 5" with a blank pad.
  if (v < 0) v = -v;
  v %= mod;
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), pad);
  out += digits;
}

// dtPutFraction: '.' and the first n digits of the microseconds, truncated.
void putFraction(std::string& out, int32_t usec, int n) {
  char six[8];
  // The modulus holds the number to six digits, which with the NUL fit the buffer. 123456
  // microseconds with n = 3 give ".123".
  std::snprintf(six, sizeof six, "%06d", usec < 0 ? 0 : usec % 1000000);
  out += '.';
  out.append(six, static_cast<size_t>(n));
}

// Digits of a %F directive: 3, or 1-5 when a digit follows; advances f.
int fractionDigits(const char*& f) {
  // Only 1-5 are taken as a count. In "%F6" the 6 stays in the format as an ordinary character
  // after three digits.
  if (*f >= '1' && *f <= '5') return *f++ - '0';
  return 3;
}

// Works on a copy, so the caller's parts stay as they are. A date that tmCheck refuses gives 0,
// which prints as Sunday; a caller that must tell the two apart checks the date first, as
// datetimeCvFmtAsc does.
int weekdayOf(const struct tm& tm) {
  struct tm t = tm;
  if (tmCheck(&t) != 0) return 0;
  return dateWeekday(_daysSince1900(&t));
}

// dtPutFormat: the DATETIME writer over filled parts.
int dtPutFormat(const dtParts* p, const char* fmt, std::string& out) {
  const struct tm& tm = p->tm;
  for (const char* f = fmt; *f;) {
    if (*f != '%') {
      out += *f++;
      continue;
    }
    f++;
    // A '%' that ends the format yields NUL here, which no case matches, so it returns the
    // directive error instead of reading past the end.
    char c = *f ? *f++ : '\0';
    // The 'i' modifier is accepted only before Y or y and changes nothing: %iY acts as %Y.
    if (c == 'i') {
      c = *f ? *f++ : '\0';
      if (c != 'Y' && c != 'y') return kErrDirective;
    }
    if (const char* exp = expansion(c)) {
      int rc = dtPutFormat(p, exp, out);
      if (rc != 0) return rc;
      continue;
    }
    switch (c) {
      case '%': out += '%'; break;
      case 'a': out += myLcTime[7 + weekdayOf(tm)]; break;
      case 'A': out += myLcTime[weekdayOf(tm)]; break;
      case 'b':
      case 'h': out += myLcTime[26 + tm.tm_mon % 12]; break;
      case 'B': out += myLcTime[14 + tm.tm_mon % 12]; break;
      case 'C': putNumber(out, tm.tm_year / 100, 2, '0'); break;
      case 'd': putNumber(out, tm.tm_mday, 2, '0'); break;
      case 'e': putNumber(out, tm.tm_mday, 2, ' '); break;
      case 'F': putFraction(out, p->usec, fractionDigits(f)); break;
      case 'H': putNumber(out, tm.tm_hour, 2, '0'); break;
      // Hours 0 and 12 both print as 12, and 13 prints as 01; %p tells the halves of the day
      // apart.
      case 'I': putNumber(out, tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, 2, '0'); break;
      case 'M': putNumber(out, tm.tm_min, 2, '0'); break;
      case 'S': putNumber(out, tm.tm_sec, 2, '0'); break;
      case 'm': putNumber(out, tm.tm_mon + 1, 2, '0'); break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'p': out += myLcTime[tm.tm_hour < 12 ? 38 : 39]; break;
      case 'w': putNumber(out, weekdayOf(tm), 1, '0'); break;
      case 'Y': putNumber(out, tm.tm_year, 4, '0'); break;
      case 'y': putNumber(out, tm.tm_year % 100, 2, '0'); break;
      default: return kErrDirective;
    }
  }
  return 0;
}

void copyOut(const std::string& s, char* buf, int capacity) {
  // A negative capacity leaves buf untouched, while 0 still writes the NUL.
  if (capacity < 0) return;
  size_t n = s.size() < static_cast<size_t>(capacity) ? s.size() : static_cast<size_t>(capacity);
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

// Parsing state shared by the DATETIME and INTERVAL parsers.
struct Scan {
  const char* t;
  dtParts parts;
  // The two bounds start crossed, so the first unit met normally sets both. A fraction moves only
  // maxUnit, because its code lies above SECOND: a format with %F alone describes SECOND TO
  // FRACTION(5).
  int minUnit = DTU_SECOND;  // smallest unit code met
  int maxUnit = DTU_YEAR;    // largest unit code met
  int weekday = -1;
  int century = 0;
  // Lets %C and %y stand in either order: %C keeps the two digits that an earlier %y has read.
  bool yearRead = false;
  void met(int unit) {
    if (unit < minUnit) minUnit = unit;
    if (unit > maxUnit) maxUnit = unit;
  }
};

// dtScanNumber: a field of 2, 4 or 9 characters by the maximum; leading
// blanks count toward the width but cannot fill it.
int scanNumber(Scan& s, int64_t min, int64_t max, int64_t* out) {
  // The width, not the text, ends a field, so "%Y%m%d" splits "20240131" into 2024, 01 and 31
  // without separators. It also bounds v to nine digits, which fit the int fields the callers cast
  // to.
  int width = max < 100 ? 2 : (max < 10000 ? 4 : 9);
  int used = 0;
  // Stopping one short of the width leaves room for a digit: with width 2, " 5" reads as 5 but two
  // blanks before the 5 are a mismatch.
  while (isBlank(*s.t) && used < width - 1) {
    s.t++;
    used++;
  }
  if (!isDigit(*s.t)) return kErrMismatch;
  int64_t v = 0;
  while (isDigit(*s.t) && used < width) {
    v = v * 10 + (*s.t++ - '0');
    used++;
  }
  if (v < min || v > max) return kErrRange;
  *out = v;
  return 0;
}

// dtScanFraction: '.', then up to n digits as microseconds, tenths first.
int scanFraction(Scan& s, int n) {
  if (*s.t != '.') return kErrMismatch;
  s.t++;
  if (!isDigit(*s.t)) return kErrMismatch;
  int32_t usec = 0, scale = 100000;
  // ".25" gives 2 * 100000 + 5 * 10000 = 250000. Digits past n stay unread, and the next format
  // character or the end-of-text check has to account for them.
  for (int i = 0; i < n && isDigit(*s.t); i++) {
    usec += (*s.t++ - '0') * scale;
    scale /= 10;
  }
  s.parts.usec = usec;
  return 0;
}

// A name from entries [first, first + count) of myLcTime, any case; the
// longest match wins. Returns the index within the range, or -1.
int scanName(Scan& s, int first, int count) {
  int best = -1;
  size_t bestLen = 0;
  for (int i = 0; i < count; i++) {
    const char* name = myLcTime[first + i];
    size_t n = std::strlen(name);
    if (n > bestLen && strncasecmp(s.t, name, n) == 0) {
      best = i;
      bestLen = n;
    }
  }
  // The cursor moves only on a match, so a caller can try the full names and then the
  // abbreviations at the same place.
  if (best >= 0) s.t += bestLen;
  return best;
}

int scanSpace(Scan& s) {
  // %n and %t need at least one whitespace character of any kind, whereas a blank in the format
  // also matches nothing at all.
  if (!std::isspace(static_cast<unsigned char>(*s.t))) return kErrMismatch;
  while (std::isspace(static_cast<unsigned char>(*s.t))) s.t++;
  return 0;
}

// Matches an ordinary format character: a blank skips any blanks.
int scanLiteral(Scan& s, char c) {
  if (isBlank(c)) {
    while (isBlank(*s.t)) s.t++;
    return 0;
  }
  if (*s.t != c) return kErrMismatch;
  s.t++;
  return 0;
}

// dtScanFormat: the DATETIME parser over one format (recursive for composites).
int dtScanFormat(Scan& s, const char* fmt) {
  struct tm& tm = s.parts.tm;
  for (const char* f = fmt; *f;) {
    if (*f != '%') {
      int rc = scanLiteral(s, *f++);
      if (rc != 0) return rc;
      continue;
    }
    f++;
    char c = *f ? *f++ : '\0';
    if (c == 'i') {
      c = *f ? *f++ : '\0';
      if (c != 'Y' && c != 'y') return kErrDirective;
    }
    if (const char* exp = expansion(c)) {
      int rc = dtScanFormat(s, exp);
      if (rc != 0) return rc;
      continue;
    }
    int64_t v = 0;
    int rc = 0;
    switch (c) {
      case '%': rc = scanLiteral(s, '%'); break;
      case 'a':
      case 'A': {
        // Full names go first: matching "Mon" first in "Monday" would leave "day" to fail against
        // the rest of the format.
        int full = scanName(s, 0, 7);
        int wd = full >= 0 ? full : scanName(s, 7, 7);
        if (wd < 0) return kErrMismatch;
        s.weekday = wd;
        break;
      }
      case 'b':
      case 'B':
      case 'h': {
        int full = scanName(s, 14, 12);
        int m = full >= 0 ? full : scanName(s, 26, 12);
        if (m < 0) return kErrMismatch;
        tm.tm_mon = m;
        s.met(DTU_MONTH);
        break;
      }
      case 'C':
        if ((rc = scanNumber(s, 0, 99, &v)) != 0) return rc;
        s.century = static_cast<int>(v);
        // After %y has read 24 as 2024, a %C of 19 gives 24 + 1900 = 1924.
        tm.tm_year = (s.yearRead ? tm.tm_year % 100 : 0) + 100 * s.century;
        s.yearRead = true;
        s.met(DTU_YEAR);
        break;
      case 'd':
      case 'e':
        if ((rc = scanNumber(s, 1, 31, &v)) != 0) return rc;
        tm.tm_mday = static_cast<int>(v);
        s.met(DTU_DAY);
        break;
      case 'F':
        if ((rc = scanFraction(s, fractionDigits(f))) != 0) return rc;
        // The end unit is FRACTION(5) however many digits the directive asks for or the text
        // holds.
        s.met(DTU_FRAC5);
        break;
      case 'H':
        if ((rc = scanNumber(s, 0, 23, &v)) != 0) return rc;
        tm.tm_hour = static_cast<int>(v);
        s.met(DTU_HOUR);
        break;
      case 'I':
        if ((rc = scanNumber(s, 1, 12, &v)) != 0) return rc;
        // 12 becomes 0 so that %p can simply add 12 for PM: 12 PM ends as 12 and 12 AM as 0.
        tm.tm_hour = v == 12 ? 0 : static_cast<int>(v);
        s.met(DTU_HOUR);
        break;
      case 'M':
      case 'S':
        if ((rc = scanNumber(s, 0, 59, &v)) != 0) return rc;
        (c == 'M' ? tm.tm_min : tm.tm_sec) = static_cast<int>(v);
        s.met(c == 'M' ? DTU_MINUTE : DTU_SECOND);
        break;
      case 'm':
        if ((rc = scanNumber(s, 1, 12, &v)) != 0) return rc;
        tm.tm_mon = static_cast<int>(v) - 1;
        s.met(DTU_MONTH);
        break;
      case 'n':
      case 't':
        if ((rc = scanSpace(s)) != 0) return rc;
        break;
      case 'p': {
        int ampm = scanName(s, 38, 2);
        // %p adjusts the hour read so far, so the hour directive has to stand before it; a later
        // one would overwrite the result. An hour above 12, possible with %H, contradicts the
        // marker and is refused.
        if (ampm < 0 || tm.tm_hour > 12) return kErrMismatch;
        if (ampm == 0 && tm.tm_hour == 12) tm.tm_hour = 0;
        if (ampm == 1 && tm.tm_hour < 12) tm.tm_hour += 12;
        s.met(DTU_HOUR);
        break;
      }
      case 'w':
        if ((rc = scanNumber(s, 0, 6, &v)) != 0) return rc;
        // The weekday is only noted. It adds no unit to the qualifier, and datetimeCvFmtAsc
        // compares it with the date once all fields are in.
        s.weekday = static_cast<int>(v);
        break;
      case 'Y':
        if ((rc = scanNumber(s, 0, 9999, &v)) != 0) return rc;
        tm.tm_year = static_cast<int>(v);
        s.yearRead = true;
        s.met(DTU_YEAR);
        break;
      case 'y':
        if ((rc = scanNumber(s, 0, 99, &v)) != 0) return rc;
        // Without a nonzero century from %C the year falls in 2000-2099, so 99 is 2099; the
        // current date plays no part.
        tm.tm_year = static_cast<int>(v) + (s.century != 0 ? 100 * s.century : 2000);
        s.yearRead = true;
        s.met(DTU_YEAR);
        break;
      default: return kErrDirective;
    }
  }
  return 0;
}

// Leaves the qualifier alone, so a text that fails after the qualifier was derived gives a NULL
// that carries it.
void setNullValue(datetime_value* v) {
  std::memset(&v->value, 0, sizeof v->value);
  datetimeSetNull(v);
}

// intervalFormatQualifier: the units of an INTERVAL format, leading precision
// 9; *lead receives the leading directive's letter.
int intervalFormatQualifier(const char* fmt, uint16_t* q, char* lead) {
  int minUnit = 99, maxUnit = -1;
  bool first = true;
  *lead = 0;
  for (const char* f = fmt; *f; f++) {
    if (*f != '%' || f[1] == '\0') continue;
    // Stepping onto the letter consumes it, so in "%%H" the second '%' does not start a directive
    // and H is plain text. Letters that name no unit are skipped here; the writer and parser loops
    // judge them.
    char c = *++f;
    int unit;
    switch (c) {
      case 'Y': unit = DTU_YEAR; break;
      case 'm': unit = DTU_MONTH; break;
      case 'd': unit = DTU_DAY; break;
      case 'H': unit = DTU_HOUR; break;
      case 'M': unit = DTU_MINUTE; break;
      case 'S': unit = DTU_SECOND; break;
      // A fraction that comes before any other unit is anchored at SECOND, with the line below
      // extending the end to FRACTION(5).
      case 'F': unit = first ? DTU_SECOND : DTU_FRAC5; break;
      default: continue;
    }
    if (c == 'F' && first) maxUnit = maxUnit > DTU_FRAC5 ? maxUnit : DTU_FRAC5;
    first = false;
    // The lead is the largest unit, wherever it stands in the format: "%M %H" has lead H.
    if (unit < minUnit) {
      minUnit = unit;
      *lead = c;
    }
    if (unit > maxUnit) maxUnit = unit;
  }
  if (maxUnit < 0) return kErrMismatch;
  // Unit codes grow from YEAR to FRACTION, so comparing the two ends is enough to find a
  // year-month unit together with a day-time one.
  if (minUnit <= DTU_MONTH && maxUnit >= DTU_DAY) return kErrMixed;
  *q = DTQ_MAKE(9 + maxUnit - minUnit, minUnit, maxUnit);
  return 0;
}

bool yearMonthClass(uint16_t q) { return DTQ_END(q) <= DTU_MONTH; }

}  // namespace

extern "C" {

int datetimeToFmtAsc(const datetime_value* v, const char* format, char* buf, int capacity) {
  // Emptying buf first means that a NULL value and each error return below leave an empty string.
  copyOut("", buf, capacity);
  if (datetimeIsNull(v)) return 0;
  uint16_t q = v->qualifier != 0 ? v->qualifier : DTQ_DEFAULT;
  dtParts p;
  dtToParts(&p, q, &v->value, 0);
  dtFillUnits(&p, q);
  std::string out;
  int rc = dtPutFormat(&p, format ? format : "", out);
  if (rc != 0) return rc;
  copyOut(out, buf, capacity);
  return 0;
}

int datetimeCvFmtAsc(const char* text, const char* format, datetime_value* v) {
  // Set to NULL before anything is read, so the early error returns need no cleanup.
  setNullValue(v);
  if (text == nullptr || *text == '\0') return 0;
  const char* fmt = format && *format ? format : myLcTime[kDateTimeFormat];
  Scan s;
  s.t = text;
  std::memset(&s.parts, 0, sizeof s.parts);
  s.parts.sign = 1;
  // Days count from 1, so a format without %d, such as "%Y-%m", needs this start value; a zeroed
  // month already means January.
  s.parts.tm.tm_mday = 1;
  int rc = dtScanFormat(s, fmt);
  if (rc != 0) return rc;
  while (isBlank(*s.t)) s.t++;
  if (*s.t != '\0') return kErrMismatch;
  int start = s.minUnit, end = s.maxUnit;
  // Two digits per unit, two more for a four-digit year, one per fraction digit: YEAR TO DAY is 4
  // - 0 + 2 + 2 = 8. A format that meets no unit leaves the bounds crossed and the length
  // negative, hence the clamp below.
  int len = end - start + 2 + (start == DTU_YEAR ? 2 : 0);
  uint16_t q = DTQ_MAKE(len < 0 ? 0 : len, start, end);
  v->qualifier = q;
  if (s.weekday >= 0) {
    // The missing units are filled in on a copy, so the value itself is built from what the text
    // gave. "Mon 2024-01-31" is a mismatch, since that day is a Wednesday.
    dtParts filled = s.parts;
    dtFillUnits(&filled, q);
    if (tmCheck(&filled.tm) != 0) return kErrRange;
    if (weekdayOf(filled.tm) != s.weekday) return kErrMismatch;
  }
  return dtFromParts(&s.parts, v, q, 0);
}

int intervalToFmtAsc(const datetime_value* v, const char* format, char* buf, int capacity) {
  copyOut("", buf, capacity);
  if (format == nullptr || *format == '\0') return 0;
  uint16_t q;
  char lead;
  // The format is judged before the value, so a format without units or with mixed classes is
  // reported even for a NULL.
  int rc = intervalFormatQualifier(format, &q, &lead);
  if (rc != 0) return rc;
  if (yearMonthClass(q) != yearMonthClass(v->qualifier)) return kErrMismatch;
  if (intervalIsNull(v)) return 0;
  dtParts p;
  dtToParts(&p, v->qualifier, &v->value, 1);
  // The fold gets the format's qualifier, not the value's own, because the fields printed below
  // are the format's.
  if (intervalFoldLeading(&p, q) != 0) return kErrPrecision;
  std::string out;
  for (const char* f = format; *f;) {
    if (*f != '%') {
      out += *f++;
      continue;
    }
    f++;
    char c = *f ? *f++ : '\0';
    int64_t value;
    switch (c) {
      case '%': out += '%'; continue;
      case 'n': out += '\n'; continue;
      case 't': out += '\t'; continue;
      case 'F': putFraction(out, p.usec, fractionDigits(f)); continue;
      case 'Y': value = p.tm.tm_year; break;
      case 'm': value = p.tm.tm_mon; break;
      case 'd': value = p.tm.tm_mday; break;
      case 'H': value = p.tm.tm_hour; break;
      case 'M': value = p.tm.tm_min; break;
      case 'S': value = p.tm.tm_sec; break;
      default: return kErrDirective;
    }
    // The leading unit carries the sign and all its digits, the others exactly two: minus 125
    // hours 4 minutes under "%H:%M" is "-125:04".
    if (c == lead) {
      if (p.sign < 0) out += '-';
      out += std::to_string(value);
    } else {
      putNumber(out, value, 2, '0');
    }
  }
  copyOut(out, buf, capacity);
  return 0;
}

int intervalCvFmtAsc(const char* text, const char* format, datetime_value* v) {
  setNullValue(v);
  if (text == nullptr || *text == '\0') return 0;
  // Unlike the DATETIME parser there is no default format, but an empty text has already returned
  // as NULL.
  if (format == nullptr || *format == '\0') return kErrMismatch;
  uint16_t q;
  char lead;
  int rc = intervalFormatQualifier(format, &q, &lead);
  if (rc != 0) return rc;
  v->qualifier = q;
  Scan s;
  s.t = text;
  std::memset(&s.parts, 0, sizeof s.parts);
  s.parts.sign = 1;
  while (isBlank(*s.t)) s.t++;
  // One sign covers the whole INTERVAL and is taken before the format is walked, so it precedes
  // even literal text. The fields stay non-negative and the sign is applied at the end.
  bool negative = *s.t == '-';
  if (negative) s.t++;
  struct tm& tm = s.parts.tm;
  for (const char* f = format; *f;) {
    if (*f != '%') {
      if ((rc = scanLiteral(s, *f++)) != 0) return rc;
      continue;
    }
    f++;
    char c = *f ? *f++ : '\0';
    int64_t v64 = 0;
    int* field = nullptr;
    int64_t max = 999999999;
    switch (c) {
      case '%': rc = scanLiteral(s, '%'); break;
      case 'n':
      case 't': rc = scanSpace(s); break;
      case 'F': rc = scanFraction(s, fractionDigits(f)); break;
      case 'Y': field = &tm.tm_year; break;
      case 'd': field = &tm.tm_mday; break;
      case 'm': field = &tm.tm_mon, max = 11; break;
      case 'H': field = &tm.tm_hour, max = 23; break;
      case 'M': field = &tm.tm_min, max = 59; break;
      case 'S': field = &tm.tm_sec, max = 59; break;
      default: return kErrDirective;
    }
    if (rc != 0) return rc;
    if (field) {
      // The leading unit escapes its calendar limit, so "%M:%S" reads "125:30". It then takes up
      // to nine digits, so a separator has to follow it: "%H%M" would read all of "1230" as hours.
      if (c == lead) max = 999999999;
      if ((rc = scanNumber(s, 0, max, &v64)) != 0) return rc;
      *field = static_cast<int>(v64);
    }
  }
  while (isBlank(*s.t)) s.t++;
  if (*s.t != '\0') return kErrMismatch;
  if (negative) s.parts.sign = -1;
  return dtFromParts(&s.parts, v, q, 1);
}

}  // extern "C"
