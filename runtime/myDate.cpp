// DATE values: day numbers, the calendar, DBDATE and DBCENTURY, date text.
// A DATE is a signed 32-bit day number, 0 = 31 December 1899 (a Sunday).
//
// The calendar is the proleptic Gregorian one from year 1 to 9999. Day numbers
// are counted from year 0 with the usual leap rules and shifted by 693960 so
// that 1 January 1900 is day 1. The two settings (DBDATE: field order, year
// digits and separator of date text; DBCENTURY: how two-digit years expand)
// are read from the environment once per process, on first use.
//
// The tm records here hold the full year in tm_year (not year - 1900).
#include "myDate.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "myAlloc.h"
#include "myLog.h"
#include "myos.h"

namespace {

constexpr int kMonthLen[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
constexpr int kDaysBefore[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
// Day number of 1 January of year 0 (virtual) relative to 31 December 1899.
constexpr int64_t kDayShift = 693960;

constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
constexpr const char kMonthAbbr[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr const char kDayAbbr[] = "SunMonTueWedThuFriSat";

// Process-wide settings, filled on first use.
struct DateSettings {
  bool read = false;
  char century[2] = "";     // R, C, F or P; empty until DBCENTURY names one
  char letters[8] = "";     // DBDATE letters, upper case, "C1" appended in era mode
  char pattern[16] = "";    // display pattern, e.g. "MM/DD/YYYY"
  bool era = false;         // era calendar (year 1 = 1912)
};
DateSettings g_settings;

char g_sysTime[16];

int64_t daysBeforeYear(int64_t y) {
  // Days from the virtual 1 January of year 0 up to 1 January of year y,
  // shifted so that the result is a day number minus 1.
  return y * 365 + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 - kDayShift;
}

int yearLength(int64_t y) { return dateIsLeapYear(static_cast<int>(y)) ? 366 : 365; }

void readDbCentury() {
  const char* v = myos_getenv("DBCENTURY");
  if (v == nullptr || *v == '\0') {
    std::strcpy(g_settings.century, "R");
    return;
  }
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
  if (c == 'R' || c == 'C' || c == 'F' || c == 'P') {
    g_settings.century[0] = c;
    g_settings.century[1] = '\0';
  }
  // Any other value keeps the setting as it was.
}

// Builds letters and pattern from a DBDATE value; false when it is invalid.
bool parseDbDate(const char* v, DateSettings& s) {
  std::string value = v;
  s.era = false;
  if (value.size() == 7 && (value[5] == 'C' || value[5] == 'c') && value[6] == '1') {
    s.era = true;
    value.resize(5);
  }
  if (value.size() != 4 && value.size() != 5) return false;
  char sep = '/';
  if (value.size() == 5) {
    char c = value[4];
    if (c == '0')
      sep = '\0';
    else if (c == '-' || c == '.' || c == '/')
      sep = c;
  }
  std::string letters, pattern;
  bool seenM = false, seenD = false, seenY = false;
  for (size_t i = 0; i < value.size(); i++) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(value[i])));
    letters += c;
    std::string element;
    if (c == 'M') {
      if (seenM) return false;
      seenM = true;
      element = "MM";
    } else if (c == 'D') {
      if (seenD) return false;
      seenD = true;
      element = "DD";
    } else if (c == 'Y') {
      if (seenY || i + 1 >= value.size()) return false;
      char d = value[i + 1];
      if (!(d == '2' || d == '4' || (s.era && d == '3'))) return false;
      seenY = true;
      element.assign(static_cast<size_t>(d - '0'), 'Y');
      letters += d;
      i++;
    } else {
      continue;  // the separator itself
    }
    if (!pattern.empty() && sep) pattern += sep;
    pattern += element;
  }
  if (!seenM || !seenD || !seenY) return false;
  if (s.era) {
    letters += "C1";
    pattern += "C1";
  }
  std::snprintf(s.letters, sizeof s.letters, "%s", letters.c_str());
  std::snprintf(s.pattern, sizeof s.pattern, "%s", pattern.c_str());
  return true;
}

void readDbDate() {
  const char* v = myos_getenv("DBDATE");
  if (v == nullptr || *v == '\0') v = "MDY4/";
  if (!parseDbDate(v, g_settings)) {
    std::strcpy(g_settings.letters, "MDY4/");
    std::strcpy(g_settings.pattern, "MM/DD/YYYY");
    g_settings.era = false;
    msgError(-1212);
  }
}

const DateSettings& settings() {
  if (!g_settings.read) {
    g_settings.read = true;
    readDbCentury();
    readDbDate();
  }
  return g_settings;
}

int eraYear(int year) { return year >= 1912 ? year - 1911 : year - 1912; }

// Date of a tm as a day number (tm assumed valid).
int64_t tmDays(const struct tm* tm) { return _daysSince1900(tm); }

}  // namespace

extern "C" {

double (*dateClockHook)(void) = nullptr;

double dateClock(void) { return dateClockHook ? dateClockHook() : myos_getClock(); }

int dateIsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int dateMonthLen(int month, int leap) {
  QBX_ASSERT(month >= 0 && month < 12);
  return kMonthLen[leap ? 1 : 0][month];
}

int tmCheck(const struct tm* tm) {
  if (tm->tm_year < 1 || tm->tm_year > 9999) return -1204;
  if (tm->tm_mon < 0 || tm->tm_mon > 11) return -1205;
  if (tm->tm_mday < 1 || tm->tm_mday > dateMonthLen(tm->tm_mon, dateIsLeapYear(tm->tm_year))) return -1206;
  return 0;
}

int _daysSince1900(const struct tm* tm) {
  // No check by contract; the month is clamped only so the table look-up
  // cannot leave its bounds.
  int64_t y = tm->tm_year;
  int m = tm->tm_mon < 0 ? 0 : (tm->tm_mon > 11 ? 11 : tm->tm_mon);
  int64_t n = daysBeforeYear(y) + 1 + kDaysBefore[dateIsLeapYear(tm->tm_year)][m] + tm->tm_mday - 1;
  return static_cast<int>(n);
}

int tm2Date(int32_t* result, const struct tm* tm) {
  int rc = tmCheck(tm);
  if (rc != 0) {
    *result = DATE_NULL;
    return rc;
  }
  *result = _daysSince1900(tm);
  return 0;
}

int mdyToDate(int32_t* result, int month, int day, int year) {
  if (settings().era) {
    if (year == 0) {
      *result = DATE_NULL;
      return 0;
    }
    year += year > 0 ? 1911 : 1912;
  }
  struct tm tm {};
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  tm.tm_year = year;
  return tm2Date(result, &tm);
}

void dateToTm(int32_t date, struct tm* tm) {
  std::memset(tm, 0, sizeof *tm);
  tm->tm_isdst = -1;
  if (date == DATE_NULL) {
    tm->tm_mday = 1;
    return;
  }
  int64_t n = date;
  int wd = static_cast<int>(n % 7);
  tm->tm_wday = wd < 0 ? wd + 7 : wd;
  int64_t y = static_cast<int64_t>((static_cast<double>(n) + kDayShift) / 365.2425);
  int64_t doy = n - (daysBeforeYear(y) + 1);
  if (doy >= yearLength(y)) {
    doy -= yearLength(y);
    y++;
  } else if (doy < 0) {
    doy += yearLength(y - 1);
    y--;
  }
  int leap = dateIsLeapYear(static_cast<int>(y));
  int m = 11;
  while (m > 0 && kDaysBefore[leap][m] > doy) m--;
  tm->tm_year = static_cast<int>(y);
  tm->tm_mon = m;
  tm->tm_mday = static_cast<int>(doy - kDaysBefore[leap][m] + 1);
  tm->tm_yday = static_cast<int>(doy);
}

void dateToMdy(int32_t date, int* month, int* day, int* year) {
  if (date == DATE_NULL) {
    *month = *day = *year = 0;
    return;
  }
  struct tm tm;
  dateToTm(date, &tm);
  *month = tm.tm_mon + 1;
  *day = tm.tm_mday;
  *year = tm.tm_year;
}

int dateYear(int32_t date) {
  if (date == DATE_NULL) return -32768;
  struct tm tm;
  dateToTm(date, &tm);
  return settings().era ? eraYear(tm.tm_year) : tm.tm_year;
}

int dateMonth(int32_t date) {
  if (date == DATE_NULL) return -32768;
  struct tm tm;
  dateToTm(date, &tm);
  return tm.tm_mon + 1;
}

int dateDay(int32_t date) {
  if (date == DATE_NULL) return -32768;
  struct tm tm;
  dateToTm(date, &tm);
  return tm.tm_mday;
}

int dateWeekday(int32_t date) {
  if (date == DATE_NULL) return -32768;
  int wd = static_cast<int>(static_cast<int64_t>(date) % 7);
  return wd < 0 ? wd + 7 : wd;
}

void dateNowTm(struct tm* tm) {
  time_t t = static_cast<time_t>(std::floor(dateClock()));
  struct tm local {};
  localtime_r(&t, &local);
  *tm = local;
  tm->tm_year = local.tm_year + 1900;
  tm->tm_isdst = -1;
}

int32_t dateSysDate(void) {
  struct tm tm;
  dateNowTm(&tm);
  int32_t d;
  tm2Date(&d, &tm);
  return d;
}

char* dateSysTime(void) {
  struct tm tm;
  dateNowTm(&tm);
  std::snprintf(g_sysTime, sizeof g_sysTime, "%2.2d:%2.2d:%2.2d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return g_sysTime;
}

int tmExpandY2toY4(struct tm* tm, int century, const struct tm* reference) {
  int mode = century ? std::toupper(century) : settings().century[0];
  struct tm now;
  if (reference == nullptr) {
    dateNowTm(&now);
    reference = &now;
  }
  tm->tm_year += reference->tm_year / 100 * 100;
  if (tmCheck(tm) != 0) return -1;
  int64_t refDay = tmDays(reference);
  int64_t diff = tmDays(tm) - refDay;
  switch (mode) {
    case 'F':
      if (diff <= 0) tm->tm_year += 100;
      return tmCheck(tm);
    case 'P':
      if (diff >= 0) tm->tm_year -= 100;
      return tmCheck(tm);
    case 'C': {
      // The century nearer to the reference wins; the other one wins a tie.
      int step = diff <= 0 ? 100 : -100;
      tm->tm_year += step;
      bool keep = false;
      if (tmCheck(tm) == 0) {
        int64_t dist = tmDays(tm) - refDay;
        keep = diff <= 0 ? dist <= -diff : -dist <= diff;
      }
      if (!keep) tm->tm_year -= step;
      return 0;
    }
    default:
      return 0;
  }
}

void myDate_init(void) { settings(); }

void _myDate_cleanup(void) { g_settings = DateSettings(); }

const char* getDbCentury(void) { return settings().century; }
const char* getDbDate(void) { return settings().letters; }
const char* dateDisplayPattern(void) { return settings().pattern; }
int dateEraMode(void) { return settings().era ? 1 : 0; }

}  // extern "C"

// ---------------------------------------------------------------------------
// Date text through a pattern: DD, MM, YYYY and friends, month names, era years.

namespace {

bool endsWithC1(const char* p, size_t n) { return n >= 3 && (p[n - 2] == 'C' || p[n - 2] == 'c') && p[n - 1] == '1'; }

// Run of the same letter (either case) starting at p, at most max long.
size_t letterRun(const char* p, char upper) {
  size_t n = 0;
  while (std::toupper(static_cast<unsigned char>(p[n])) == upper) n++;
  return n;
}

// The last `width` digits of a non-negative number, zero padded.
std::string lastDigits(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  std::string s = buf;
  return s.substr(s.size() - static_cast<size_t>(width));
}

}  // namespace

extern "C" {

int dateFormatWidth(void) { return static_cast<int>(std::strlen(settings().pattern)); }

int dateToStringF(char* buffer, int size, int32_t date, const char* pattern) {
  if (size <= 0) return 0;
  if (pattern == nullptr) pattern = settings().pattern;
  settings();
  size_t plen = std::strlen(pattern);
  bool era = false;
  if (endsWithC1(pattern, plen)) {
    era = true;
    plen -= 2;
  }
  if (date == DATE_NULL) {
    size_t n = plen < static_cast<size_t>(size) ? plen : static_cast<size_t>(size - 1);
    std::memset(buffer, ' ', n);
    buffer[n] = '\0';
    return static_cast<int>(n);
  }
  if (plen == 0) {
    buffer[0] = '\0';
    return 0;
  }
  if (plen >= static_cast<size_t>(size)) {
    std::memset(buffer, '*', static_cast<size_t>(size - 1));
    buffer[size - 1] = '\0';
    return size - 1;
  }
  struct tm tm;
  dateToTm(date, &tm);
  int year = era ? eraYear(tm.tm_year) : tm.tm_year;
  std::string out;
  for (size_t i = 0; i < plen;) {
    const char* p = pattern + i;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    size_t run = (c == 'D' || c == 'M' || c == 'Y') ? letterRun(p, c) : 0;
    if (i + run > plen) run = plen - i;
    if (c == 'D' && run >= 3) {
      out.append(kDayAbbr + 3 * tm.tm_wday, 3);
      i += 3;
    } else if (c == 'D' && run == 2) {
      out += lastDigits(tm.tm_mday, 2);
      i += 2;
    } else if (c == 'M' && run >= 3) {
      out.append(kMonthAbbr + 3 * tm.tm_mon, 3);
      i += 3;
    } else if (c == 'M' && run == 2) {
      out += lastDigits(tm.tm_mon + 1, 2);
      i += 2;
    } else if (c == 'Y' && run >= 2) {
      int width = run >= 4 ? 4 : static_cast<int>(run);
      if (era && width == 2 && std::abs(year) >= 100) width = 3;
      std::string digits = lastDigits(std::abs(year), width);
      if (year < 0) {
        // The minus sign takes the place of a leading zero; without one the
        // year does not fit and the whole text becomes asterisks.
        if (digits[0] != '0') {
          std::memset(buffer, '*', plen);
          buffer[plen] = '\0';
          return static_cast<int>(plen);
        }
        digits[0] = '-';
      }
      out += digits;
      i += static_cast<size_t>(run >= 4 ? 4 : run);
    } else {
      out += *p;
      i++;
    }
  }
  if (out.size() >= static_cast<size_t>(size)) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return static_cast<int>(out.size());
}

int dateToString(char* buffer, int size, int32_t date) { return dateToStringF(buffer, size, date, nullptr); }

}  // extern "C"

namespace {

enum Place : char { kNone = 0, kDay = 'D', kMonth = 'M', kYear = 'Y' };

// A piece of the text that fills one or more places: a run of digits or a
// month name (already turned into its two digits).
struct Token {
  std::string digits;
  bool monthName = false;
  bool negative = false;  // era-year minus sign in front of the digits
  int sepBefore = 0;      // separators between the previous token and this one
};

bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Month (0-11) whose name starts with the three letters at p, or -1.
int monthNameAt(const char* p) {
  for (int m = 0; m < 12; m++) {
    const char* name = kMonthNames[m];
    bool match = true;
    for (int i = 0; i < 3 && match; i++)
      match = std::tolower(static_cast<unsigned char>(p[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (match) return m;
  }
  return -1;
}

// The field order of a pattern: up to three places, D, M or Y.
void patternOrder(const char* pattern, Place order[3], bool* era) {
  order[0] = order[1] = order[2] = kNone;
  bool haveD = false, haveM = false, haveY = false;
  int filled = 0;
  *era = false;
  const char* p = pattern;
  while (*p) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    size_t run = letterRun(p, c);
    if (run == 0) run = 1;
    if (filled < 3) {
      if (c == 'D' && run == 2 && !haveD) {
        haveD = true;
        order[filled++] = kDay;
      } else if (c == 'M' && (run == 2 || run == 3) && !haveM) {
        haveM = true;
        order[filled++] = kMonth;
      } else if (c == 'Y' && run >= 2 && run <= 4 && !haveY) {
        haveY = true;
        order[filled++] = kYear;
      }
      if (filled == 3) {
        const char* q = p + run;
        if ((q[0] == 'C' || q[0] == 'c') && q[1] == '1') *era = true;
      }
    }
    p += run;
  }
}

// Digits a place takes from a run-together field: D and M two, Y the rest.
int placeWidth(Place p, size_t fieldLen, int otherPlaces) { return p == kYear ? static_cast<int>(fieldLen) - 2 * otherPlaces : 2; }

// Splits one field over consecutive places [first, first + count).
bool splitField(const std::string& field, const Place order[3], int first, int count, std::string values[3]) {
  size_t at = 0;
  for (int k = first; k < first + count; k++) {
    int w = placeWidth(order[k], field.size(), count - 1);
    if (w <= 0) return false;
    values[k] = field.substr(at, static_cast<size_t>(w));
    at += static_cast<size_t>(w);
  }
  return at == field.size();
}

int dateParse(const char* text, int32_t* result, const char* pattern, int century, bool strict) {
  *result = DATE_NULL;
  const char* p = text;
  while (*p == ' ') p++;
  if (*p == '\0') return 0;
  // Trailing blanks are padding (CHAR values), never a separator.
  size_t len = std::strlen(p);
  while (len > 0 && p[len - 1] == ' ') len--;
  std::string s(p, len);

  Place order[3];
  bool era;
  patternOrder(pattern, order, &era);

  Token tokens[3];
  int ntok = 0;
  int sepLeading = 0, sepPending = 0;
  int monthPlace = -1;
  std::string monthDigits;
  bool signPending = false;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (isDigit(c)) {
      if (ntok == 3) return -1218;
      size_t j = i;
      while (j < s.size() && isDigit(s[j])) j++;
      Token& t = tokens[ntok];
      t.digits = s.substr(i, j - i);
      t.negative = signPending;
      t.sepBefore = sepPending;
      if (ntok == 0) sepLeading = sepPending;
      signPending = false;
      sepPending = 0;
      ntok++;
      i = j;
      continue;
    }
    if (isAlpha(c)) {
      size_t j = i;
      while (j < s.size() && isAlpha(s[j])) j++;
      int m = (monthPlace < 0 && j - i >= 3) ? monthNameAt(s.c_str() + i) : -1;
      if (m < 0) {
        sepPending++;  // letters that name no month separate fields
        i = j;
        continue;
      }
      // Take the letters that go on matching the month's full name.
      size_t k = i + 3;
      const char* name = kMonthNames[m];
      size_t nlen = std::strlen(name);
      while (k < s.size() && k - i < nlen &&
             std::tolower(static_cast<unsigned char>(s[k])) == std::tolower(static_cast<unsigned char>(name[k - i])))
        k++;
      // Where the month goes: the current place, or after one field that the
      // month follows directly in the order.
      if (ntok == 3) return -1218;
      int place = -1;
      size_t firstLen = ntok >= 1 ? tokens[0].digits.size() : 0;
      if (order[ntok] == kMonth && (ntok != 1 || firstLen <= (order[0] == kYear ? 4u : 2u)))
        place = ntok;
      else if (ntok == 1 && order[2] == kMonth && (firstLen == 4 || firstLen == 6))
        place = 2;
      if (place < 0) return -1218;
      monthPlace = place;
      char md[12];
      std::snprintf(md, sizeof md, "%02d", m + 1);
      Token& t = tokens[ntok];
      t.digits = md;
      t.monthName = true;
      t.sepBefore = sepPending;
      if (ntok == 0) sepLeading = sepPending;
      sepPending = 0;
      ntok++;
      i = k;
      continue;
    }
    // Era years may carry a minus sign: at the start or right after a
    // separator, before a digit, when the field it opens is the year.
    if (era && c == '-' && i + 1 < s.size() && isDigit(s[i + 1]) && (i == 0 || !isDigit(s[i - 1]) ) &&
        ntok < 3 && order[ntok] == kYear && !signPending) {
      signPending = true;
      i++;
      continue;
    }
    // A separator: a blank run or any other single character.
    if (c == ' ') {
      while (i < s.size() && s[i] == ' ') i++;
    } else {
      i++;
    }
    sepPending++;
    if (ntok > 0) {
      size_t j = i;
      while (j < s.size() && s[j] == ' ') j++;
      bool eraSign = era && j + 1 < s.size() && s[j] == '-' && isDigit(s[j + 1]) && ntok < 3 && order[ntok] == kYear;
      if (!(j < s.size() && (isAlpha(s[j]) || isDigit(s[j]))) && !eraSign) return -1218;
    }
  }
  int sepTrailing = sepPending;
  if (signPending) return -1218;

  // Map tokens to places.
  std::string values[3];
  bool negativeYear = false;
  int gaps[2] = {-1, -1};  // separators between consecutive places
  int nnum = ntok - (monthPlace >= 0 ? 1 : 0);
  if (ntok == 3) {
    // One token per place, the month name at its own place.
    int t = 0;
    for (int k = 0; k < 3; k++) {
      values[k] = tokens[t].digits;
      if (order[k] == kYear) negativeYear = tokens[t].negative;
      if (k > 0) gaps[k - 1] = tokens[t].sepBefore;
      t++;
    }
    if (monthPlace >= 0 && !tokens[monthPlace].monthName) return -1218;
  } else if (ntok == 2 && monthPlace == 2 && tokens[1].monthName) {
    // A run-together field before the month: it holds places 0 and 1.
    if (!splitField(tokens[0].digits, order, 0, 2, values)) return -1218;
    values[2] = tokens[1].digits;
    negativeYear = tokens[0].negative && order[0] == kYear;
    gaps[0] = 0;
    gaps[1] = tokens[1].sepBefore;
  } else if (ntok == 2) {
    // One token holds two places.
    const Token& a = tokens[0];
    const Token& b = tokens[1];
    size_t la = a.digits.size(), lb = b.digits.size();
    bool firstDouble = false, chosen = false;
    if (!a.monthName && !b.monthName) {
      if (order[0] == kYear && lb == 4 && la <= 4) {
        firstDouble = false;
        chosen = true;
      } else if (order[2] == kYear && la == 4 && lb <= 4) {
        firstDouble = true;
        chosen = true;
      } else {
        auto yearWidth = [&](size_t l) { return l == 4 || l == 6 || (era && l == 5); };
        if ((order[0] == kYear || order[1] == kYear) && yearWidth(la) && lb <= 2) {
          firstDouble = true;
          chosen = true;
        } else if ((order[1] == kYear || order[2] == kYear) && yearWidth(lb) && la <= 2) {
          firstDouble = false;
          chosen = true;
        }
      }
    } else if (a.monthName && order[0] == kMonth) {
      firstDouble = false;
      chosen = true;
    }
    if (!chosen) return -1218;
    if (firstDouble) {
      if (!splitField(a.digits, order, 0, 2, values)) return -1218;
      values[2] = b.digits;
      negativeYear = (order[0] == kYear && a.negative) || (order[2] == kYear && b.negative);
      gaps[0] = 0;
      gaps[1] = b.sepBefore;
    } else {
      values[0] = a.digits;
      if (!splitField(b.digits, order, 1, 2, values)) return -1218;
      negativeYear = (order[0] == kYear && a.negative) || (order[1] == kYear && b.negative);
      gaps[0] = b.sepBefore;
      gaps[1] = 0;
    }
  } else if (ntok == 1 && nnum == 1) {
    size_t l = tokens[0].digits.size();
    if (!(l == 6 || l == 8 || (era && l == 7))) return -1218;
    if (!splitField(tokens[0].digits, order, 0, 3, values)) return -1218;
    negativeYear = tokens[0].negative && order[0] == kYear;
    gaps[0] = gaps[1] = 0;
  } else {
    return -1218;
  }

  if (strict) {
    if (sepLeading != 0 || sepTrailing != 0) return -1218;
    if (!((gaps[0] == 1 && gaps[1] == 1) || (gaps[0] == 0 && gaps[1] == 0))) return -1218;
  }

  int day = -1, month = -1, year = -1;
  size_t yearLen = 0;
  for (int k = 0; k < 3; k++) {
    const std::string& v = values[k];
    size_t maxLen = order[k] == kYear ? 4 : 2;
    if (order[k] == kNone || v.empty() || v.size() > maxLen) return -1218;
    int n = std::stoi(v);
    if (order[k] == kDay) day = n;
    if (order[k] == kMonth) month = n;
    if (order[k] == kYear) {
      year = n;
      yearLen = v.size();
    }
  }
  struct tm tm {};
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  if (era) {
    if (negativeYear) year = -year;
    if (year == 0) return -1218;
    tm.tm_year = year + (year > 0 ? 1911 : 1912);
  } else {
    tm.tm_year = year;
    if (yearLen <= 2) tmExpandY2toY4(&tm, century, nullptr);
  }
  return tm2Date(result, &tm);
}

}  // namespace

extern "C" {

int strToDate(const char* text, int32_t* result, const char* pattern, int century) {
  const char* pat = pattern ? pattern : settings().pattern;
  return dateParse(text ? text : "", result, pat, century, false);
}

int my_strdate(const char* text, int32_t* result, int century) {
  return dateParse(text ? text : "", result, settings().pattern, century, true);
}

}  // extern "C"
