// DATETIME and INTERVAL standard text (the form that assignment to and from
// text, DISPLAY, concatenation, the SQL driver and the web services use).
//
// Writing goes through the broken-down form: a DATETIME's units are written
// zero-padded with their separators, an INTERVAL's leading unit takes the
// units above it and stands right-aligned after a sign position. Reading is
// one scanner (dtScanAsc) shared by the lenient and the strict forms; it
// leaves a two-digit year and a time-zone suffix marked in its result, and
// datetimeCvAscCommon expands the year and moves the instant to local time.
// Every error leaves the value NULL and is returned, never raised.
#include "myDatetimeText.h"

#include <cstring>

#include "myDate.h"
#include "myDatetimeClock.h"

namespace {

constexpr int kErrLeadTooLong = -1261;
constexpr int kErrSeparator = -1262;
constexpr int kErrRange = -1263;
constexpr int kErrExtra = -1264;

// Separator written and expected before each unit code (0: none).
constexpr char kSeparator[16] = {0, 0, '-', 0, '-', 0, ' ', 0, ':', 0, ':', '.', 0, 0, 0, 0};
// Width of a DATETIME's standard text from YEAR to each end unit.
constexpr int kWidth[16] = {4, 4, 7, 7, 10, 10, 13, 13, 16, 16, 19, 21, 22, 23, 24, 25};

// dtPartValue: the value of a unit from parts, a DATETIME month counted 1-12.
int64_t dtPartValue(const dtParts* p, int unit, bool isInterval) {
  int64_t v = *dtUnitField(const_cast<dtParts*>(p), unit);
  if (!isInterval && unit == DTU_MONTH) v += 1;
  return v;
}

// The INTERVAL leading unit with every unit above it folded in.
int64_t foldedLeading(const dtParts* p, int s) {
  int64_t years = p->tm.tm_year, months = p->tm.tm_mon, days = p->tm.tm_mday;
  int64_t hours = p->tm.tm_hour, minutes = p->tm.tm_min, seconds = p->tm.tm_sec;
  switch (s) {
    case DTU_YEAR: return years;
    case DTU_MONTH: return months + 12 * years;
    case DTU_DAY: return days;
    case DTU_HOUR: return hours + 24 * days;
    case DTU_MINUTE: return minutes + 60 * (hours + 24 * days);
    default: return seconds + 60 * (minutes + 60 * (hours + 24 * days));
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What the scanner found besides the units.
struct ScanResult {
  bool yearMarked = false;  // a year of at most two digits, to be expanded
  bool utc = false;         // 'Z', or an offset of 0
  bool hasOffset = false;
  int64_t offsetSeconds = 0;
};

// dtScanAsc: the standard text parser (see the header comment of the file).
int dtScanAsc(const char* text, uint16_t q, bool isInterval, bool strict, dtParts* parts, ScanResult* out) {
  std::memset(parts, 0, sizeof *parts);
  parts->sign = 1;
  if (!isInterval) parts->tm.tm_mday = 1;
  const char* t = text ? text : "";
  while (isBlank(*t)) t++;
  if (*t == '\0') {
    parts->isNull = 1;
    return 0;
  }
  if (isInterval && *t == '-') {
    parts->sign = -1;
    t++;
  }
  int s = DTQ_START(q), e = DTQ_END(q);
  int lead = DTQ_LEADING(q);
  bool first = true;
  for (int u = s; u <= e && u <= DTU_SECOND; u += 2) {
    if (!first) {
      bool ok = *t == kSeparator[u] || (!isInterval && u == DTU_HOUR && *t == 'T');
      if (!ok) return kErrSeparator;
      t++;
    }
    if (!isDigit(*t)) return kErrSeparator;
    // A leading unit has at most 9 digits whatever a malformed length says.
    int maxDigits = first ? (lead > 9 ? 9 : lead) : 2;
    int64_t v = 0;
    int n = 0;
    while (isDigit(*t) && n < maxDigits) {
      v = v * 10 + (*t++ - '0');
      n++;
    }
    if (isDigit(*t)) return first ? kErrLeadTooLong : kErrRange;
    if (!isInterval && u == DTU_YEAR && n <= 2 && v < 100) out->yearMarked = true;
    if (!isInterval && u == DTU_MONTH) v -= 1;
    *dtUnitField(parts, u) = static_cast<int>(v);
    first = false;
  }

  bool readFraction = strict ? e >= DTU_FRAC1 : e >= DTU_SECOND;
  if (readFraction) {
    if (s >= DTU_FRAC1) {
      // Nothing but zero may stand before the point of a pure fraction.
      int n = 0;
      bool nonZero = false;
      while (isDigit(*t)) {
        if (*t != '0') nonZero = true;
        t++;
        n++;
      }
      if (nonZero || n > 5) return kErrRange;
    }
    if (*t == '.') {
      t++;
      if (!isDigit(*t)) return kErrSeparator;
      int keep = e >= DTU_FRAC1 ? e - DTU_SECOND : 0;
      int32_t usec = 0, scale = 100000;
      int n = 0;
      while (isDigit(*t) && n < keep) {
        usec += (*t++ - '0') * scale;
        scale /= 10;
        n++;
      }
      // Digits beyond the qualifier: dropped, or left to fail when strict.
      if (!strict)
        while (isDigit(*t)) t++;
      parts->usec = usec;
    }
  }

  if (!isInterval && e >= DTU_HOUR) {
    if (*t == 'Z') {
      out->utc = true;
      t++;
    } else if (*t == '+' || *t == '-') {
      int sign = *t == '-' ? -1 : 1;
      if (isDigit(t[1]) && isDigit(t[2])) {
        int hh = (t[1] - '0') * 10 + (t[2] - '0');
        int mm = 0;
        t += 3;
        const char* m = *t == ':' ? t + 1 : t;
        if (isDigit(m[0]) && isDigit(m[1])) {
          mm = (m[0] - '0') * 10 + (m[1] - '0');
          t = m + 2;
        }
        int64_t minutes = static_cast<int64_t>(hh) * 60 + mm;
        if (minutes == 0) {
          out->utc = true;
        } else {
          out->hasOffset = true;
          out->offsetSeconds = sign * minutes * 60;
        }
      } else {
        // A sign without its two digits marks UTC but stays unread, so the
        // text fails below as having extra characters.
        out->utc = true;
      }
    }
  }

  while (isBlank(*t)) t++;
  if (*t != '\0') return kErrExtra;
  return 0;
}

void setNullValue(datetime_value* v) {
  std::memset(&v->value, 0, sizeof v->value);
  datetimeSetNull(v);
}

// datetimeCvAscCommon: parse, expand a two-digit year, build, shift the zone.
int datetimeCvAscCommon(const char* text, datetime_value* v, int century, bool strict) {
  uint16_t q = v->qualifier != 0 ? v->qualifier : DTQ_DEFAULT;
  v->qualifier = q;
  dtParts parts;
  ScanResult scan;
  int rc = dtScanAsc(text, q, false, strict, &parts, &scan);
  if (rc != 0 || parts.isNull) {
    setNullValue(v);
    return rc;
  }
  if (scan.yearMarked) {
    dtParts ref;
    dtNowParts(&ref);
    dtFillUnits(&ref, q);
    // Units the text left out take their least values before the check.
    dtParts filled = parts;
    dtFillUnits(&filled, q);
    struct tm y = filled.tm;
    if (tmExpandY2toY4(&y, century, &ref.tm) != 0) {
      setNullValue(v);
      return kErrRange;
    }
    parts.tm.tm_year = y.tm_year;
  }
  rc = dtFromParts(&parts, v, q, 0);
  if (rc != 0) return rc;
  if (scan.utc) return datetimeToLocalTime(v, v);
  if (scan.hasOffset) {
    dtParts p;
    dtToParts(&p, q, &v->value, 0);
    dtFillUnits(&p, q);
    int64_t seconds = dtPartsToEpoch(&p) - scan.offsetSeconds;
    dtParts local;
    if (dtEpochToParts(&local, seconds, p.usec, 0) != 0) {
      setNullValue(v);
      return kErrRange;
    }
    return dtFromParts(&local, v, q, 0);
  }
  return 0;
}

int intervalCvAscCommon(const char* text, datetime_value* v, bool strict) {
  uint16_t q = v->qualifier;
  dtParts parts;
  ScanResult scan;
  int rc = dtScanAsc(text, q, true, strict, &parts, &scan);
  if (rc != 0 || parts.isNull) {
    setNullValue(v);
    return rc;
  }
  return dtFromParts(&parts, v, q, 1);
}

// Decimal digits of v, zero-padded to at least width; returns their count.
int putDigits(char* out, int64_t v, int width) {
  char rev[24];
  int k = 0;
  do {
    rev[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && k < 20);
  while (k < width) rev[k++] = '0';
  for (int i = 0; i < k; i++) out[i] = rev[k - 1 - i];
  return k;
}

void stars(char* buf, int size) {
  if (size <= 0) return;
  std::memset(buf, '*', static_cast<size_t>(size - 1));
  buf[size - 1] = '\0';
}

}  // namespace

extern "C" {

int dtPartsToAsc(const dtParts* parts, uint16_t q, int isInterval, char* buf, int size) {
  if (parts->isNull) {
    if (size > 0) buf[0] = '\0';
    return 0;
  }
  int s = DTQ_START(q), e = DTQ_END(q);
  // A leading unit holds at most 9 digits; a malformed length cannot widen
  // the text beyond that.
  int lead = DTQ_LEADING(q);
  lead = lead < 0 ? 0 : (lead > 9 ? 9 : lead);
  // Built in a local array with hand-written digits: this text is on the
  // path of every DISPLAY and concatenation of a DATETIME.
  char text[64];
  int n = 0;
  if (s <= DTU_SECOND) {
    if (isInterval) {
      // Sign position and number, right-aligned in leading digits + 1.
      int64_t v = foldedLeading(parts, s);
      char digits[24];
      int k = putDigits(digits, v < 0 ? 0 : v, 1);
      for (int pad = lead - k; pad > 0; pad--) text[n++] = ' ';
      text[n++] = parts->sign < 0 ? '-' : ' ';
      std::memcpy(text + n, digits, static_cast<size_t>(k));
      n += k;
    } else {
      int64_t v = dtPartValue(parts, s, false);
      n += putDigits(text + n, v < 0 ? 0 : v, lead);
    }
    for (int u = s + 2; u <= e && u <= DTU_SECOND; u += 2) {
      text[n++] = kSeparator[u];
      int64_t v = dtPartValue(parts, u, isInterval != 0);
      n += putDigits(text + n, v < 0 ? 0 : v % 100, 2);
    }
  } else if (isInterval) {
    text[n++] = parts->sign < 0 ? '-' : ' ';
  }
  if (e >= DTU_FRAC1) {
    char six[8];
    putDigits(six, parts->usec < 0 ? 0 : parts->usec % 1000000, 6);
    text[n++] = '.';
    for (int i = 0; i < e - DTU_SECOND; i++) text[n++] = six[i];
  }
  text[n] = '\0';
  if (n < size) {
    std::memcpy(buf, text, static_cast<size_t>(n) + 1);
    return n;
  }
  stars(buf, size);
  return -1;
}

int datetimeToAsc(const datetime_value* v, char* buf, int size) {
  uint16_t q = v->qualifier != 0 ? v->qualifier : DTQ_DEFAULT;
  dtParts p;
  dtToParts(&p, q, &v->value, 0);
  dtFillUnits(&p, q);
  return dtPartsToAsc(&p, q, 0, buf, size);
}

int intervalToAsc(const datetime_value* v, char* buf, int size) {
  dtParts p;
  dtToParts(&p, v->qualifier, &v->value, 1);
  return dtPartsToAsc(&p, v->qualifier, 1, buf, size);
}

int datetimeCvAsc(const char* text, datetime_value* v, int century) {
  return datetimeCvAscCommon(text, v, century, false);
}
int datetimeCvAscC(const char* text, datetime_value* v, int century) {
  return datetimeCvAscCommon(text, v, century, true);
}
int intervalCvAsc(const char* text, datetime_value* v) { return intervalCvAscCommon(text, v, false); }
int intervalCvAscC(const char* text, datetime_value* v) { return intervalCvAscCommon(text, v, true); }

int datetimeFormatWidth(uint16_t q, int isInterval) {
  int s = DTQ_START(q), e = DTQ_END(q);
  int w = s >= DTU_FRAC1 ? kWidth[e] - 19 : DTQ_LEADING(q) + kWidth[e] - kWidth[s];
  return w + (isInterval ? 1 : 0);
}

}  // extern "C"
