// Time, temporary-file and string utilities (the NWXUtils_ family).
//
// NWXUtils_CheckFormat runs a small pattern language used to check the
// lexical form of numbers, dates, times and durations: character classes
// "[a|b]" and "[0-9]", brace groups of "||"-separated alternatives, optional
// "(...)" groups and literals, each class or literal with an optional "+",
// "?" or "*". Matching is greedy and never backtracks; a group's
// alternatives are tried in order and the first that matches a prefix wins.
#include "NWXUtils.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// These buffers hold results that callers receive by pointer, so a result has to be copied before
// another call writes the same buffer.
char g_tmpPath[4096];
// Exactly a sign, "hh:mm" and the NUL.
char g_zoneSuffix[7];
char g_rfc822[128];
// Position and end of the text being split by NWXUtils_StringToken. They persist between calls, so
// only one text can be split at a time.
char* g_tokenPos = nullptr;
char* g_tokenEnd = nullptr;

const int kMonthLength[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                 {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
// Indexed by tm_wday, where Sunday is 0, so the order must stay. kMonths follows tm_mon in the
// same way.
const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ---- NWXUtils_CheckFormat

// A set of bytes as 256 bits: a class is built for every class of the
// pattern at every check, so it must be cheap to clear and copy.
struct CharClass {
  uint64_t bits[4] = {};
  void add(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // The top two bits of the byte pick the word and the low six the bit: 'a' is 97, so word 1,
    // bit 33. Without the unsigned cast, bytes above 127 would give a negative index where char is
    // signed.
    bits[u >> 6] |= uint64_t{1} << (u & 63);
  }
  bool has(char c) const {
    unsigned char u = static_cast<unsigned char>(c);
    return (bits[u >> 6] >> (u & 63)) & 1;
  }
};

// Parses the class opening at p ("["); end receives the position after "]".
// false when the pattern is malformed.
bool parseClass(const char* p, const char* pe, CharClass& cls, const char** end) {
  const char* i = p + 1;
  // The character after the first member decides the form: "[a|b]" is read as alternatives,
  // "[0-9]" as ranges.
  if (p + 2 < pe && p[2] == '|') {
    // Alternatives form: single characters separated by "|".
    for (;;) {
      if (i >= pe) return false;
      cls.add(*i);
      i++;
      if (i < pe && *i == '|') {
        i++;
        continue;
      }
      if (i < pe && *i == ']') {
        *end = i + 1;
        return true;
      }
      return false;
    }
  }
  // Ranges form: "a-b" pairs one after the other.
  CharClass ranges;
  int n = 0;
  // Pairs may follow each other: "[0-9a-f]" runs this loop twice and collects 16 characters.
  while (i + 2 < pe && *i != ']' && i[1] == '-') {
    // The bounds compare as signed values, so bytes from 0x80 up sort below ASCII. The int counter
    // lets a range ending at 127 terminate.
    signed char lo = static_cast<signed char>(i[0]), hi = static_cast<signed char>(i[2]);
    for (int c = lo; c <= hi; c++) ranges.add(static_cast<char>(c));
    i += 3;
    n++;
  }
  // The ranges count only when the pairs reach "]" exactly. "[0-9x]" stops at "x", drops what was
  // collected and falls through to the empty class.
  if (n > 0 && i < pe && *i == ']') {
    cls = ranges;
    *end = i + 1;
    return true;
  }
  // Anything else is an empty class ending at the first "]".
  for (i = p + 1; i < pe && *i != ']'; i++) {
  }
  if (i >= pe) return false;
  *end = i + 1;
  return true;
}

// Advances t over what one pattern element accepts; false means a required character is absent.
// The test for NUL comes before the class test because a range may contain byte 0, and matching
// must not run past the end of the text.
template <class Member>
bool consume(char quantifier, const char*& t, Member in) {
  switch (quantifier) {
    case '?':
      if (*t && in(*t)) t++;
      return true;
    case '*':
      while (*t && in(*t)) t++;
      return true;
    case '+':
      if (!*t || !in(*t)) return false;
      while (*t && in(*t)) t++;
      return true;
    default:
      if (!*t || !in(*t)) return false;
      t++;
      return true;
  }
}

// Returns 0 for no quantifier, which consume treats as exactly one character.
char quantifierAt(const char* q, const char* pe) {
  return (q < pe && (*q == '+' || *q == '?' || *q == '*')) ? *q : 0;
}

const char* findIn(const char* p, const char* pe, char c) {
  for (; p < pe; p++)
    if (*p == c) return p;
  return nullptr;
}

// Matches the pattern [p, pe) against a prefix of t; *tEnd receives the end
// of the matched prefix.
bool matchPrefix(const char* p, const char* pe, const char* t, const char** tEnd) {
  // t is a local copy, and *tEnd is written only on success, so a failed attempt leaves the
  // caller's position unchanged.
  while (p < pe) {
    if (*p == '[') {
      CharClass cls;
      const char* after;
      if (!parseClass(p, pe, cls, &after)) return false;
      char q = quantifierAt(after, pe);
      if (!consume(q, t, [&](char c) { return cls.has(c); })) return false;
      p = after + (q ? 1 : 0);
    } else if (*p == '{') {
      // The first "}" closes the group, so brace groups cannot be nested, nor can a class inside
      // one contain "}".
      const char* close = findIn(p + 1, pe, '}');
      if (!close) return false;
      const char* alt = p + 1;
      bool matched = false;
      while (!matched) {
        const char* sep = alt;
        while (sep + 1 < close && !(sep[0] == '|' && sep[1] == '|')) sep++;
        const char* altEnd = (sep + 1 < close) ? sep : close;
        const char* e;
        // A matched alternative is never revisited, so longer ones must come first. With
        // "{[0-9]+||[0-9]+.[0-9]+}" and "1.5", the first alternative takes "1" and ".5" is left
        // over, so NWXUtils_CheckFormat returns 0.
        if (matchPrefix(alt, altEnd, t, &e)) {
          t = e;
          matched = true;
        } else if (altEnd == close) {
          return false;
        } else {
          // Skips both bars. If they stand directly before "}", the next alternative is empty and
          // matches without consuming anything.
          alt = altEnd + 2;
        }
      }
      // No quantifier is looked for after a group: a "+" here is matched as a literal.
      p = close + 1;
    } else if (*p == '(') {
      const char* close = findIn(p + 1, pe, ')');
      if (!close) return false;
      const char* e;
      // A group that fails partway consumes nothing, and matching goes on after ")" from the same
      // place in the text.
      if (matchPrefix(p + 1, close, t, &e)) t = e;
      p = close + 1;
    } else {
      char lit = *p;
      char q = quantifierAt(p + 1, pe);
      if (!consume(q, t, [&](char c) { return c == lit; })) return false;
      p += q ? 2 : 1;
    }
  }
  *tEnd = t;
  return true;
}

// ---- Trimming

char* trim(char* text, const char* set) {
  if (!text) return nullptr;
  if (!*text) return text;
  char* start = text;
  while (*start && std::strchr(set, *start)) start++;
  if (!*start) return nullptr;
  char* end = start + std::strlen(start);
  while (end > start && std::strchr(set, end[-1])) end--;
  *end = '\0';
  return start;
}

// A zone suffix starts at a sign followed by digits and ":".
bool zoneSignAt(const char* p) {
  const char* q = p + 1;
  while (std::isdigit(static_cast<unsigned char>(*q))) q++;
  return q > p + 1 && *q == ':';
}

// With skipFirst, a sign at the very start of the text is passed over.
const char* lastZoneSign(const char* text, char sign, bool skipFirst) {
  const char* found = nullptr;
  for (const char* p = text; *p; p++)
    if (*p == sign && !(skipFirst && p == text) && zoneSignAt(p)) found = p;
  return found;
}

// Takes seconds east of UTC: 19800 gives "+05:30" and -18000 gives "-05:00". The remainders keep
// both numbers to two digits so that the text fits the buffer.
void formatZone(long secondsEast) {
  char sign = secondsEast >= 0 ? '+' : '-';
  long a = secondsEast < 0 ? -secondsEast : secondsEast;
  std::snprintf(g_zoneSuffix, sizeof g_zoneSuffix, "%c%02ld:%02ld", sign, (a / 3600) % 24, (a / 60) % 60);
}

// Converts calendar numbering to struct tm, which counts years from 1900 and months from 0. Ranges
// are not checked here; mktime and timegm normalize the fields.
struct tm fields(int year, int month, int day, int hour, int minute, int second, int isdst) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = isdst;
  return t;
}

}  // namespace

extern "C" {

// ---- Temporary files

char* NWXUtils_GetTempPath(char* area, int size) {
  if (!area || size <= 0) return area;
  const char* dir = std::getenv("TMPDIR");
  // An empty value takes the fallback too, so the other branch has a last character to look at.
  if (!dir || !*dir) {
    std::snprintf(area, static_cast<size_t>(size), "/tmp/");
  } else {
    size_t n = std::strlen(dir);
    std::snprintf(area, static_cast<size_t>(size), "%s%s", dir, dir[n - 1] == '\\' ? "" : "/");
  }
  return area;
}

// Tries base, then base_1, base_2 and so on, until a name can be created. The empty file stays on
// disk; nothing here removes it.
const char* NWXUtils_GetUniqueTmpFile(const char* base, const char* extension) {
  if (!base) return nullptr;
  char dir[4096];
  NWXUtils_GetTempPath(dir, sizeof dir);
  for (int i = 0; i < 100000; i++) {
    int n;
    if (i == 0)
      n = extension ? std::snprintf(g_tmpPath, sizeof g_tmpPath, "%s%s.%s", dir, base, extension)
                    : std::snprintf(g_tmpPath, sizeof g_tmpPath, "%s%s", dir, base);
    else
      n = extension ? std::snprintf(g_tmpPath, sizeof g_tmpPath, "%s%s_%d.%s", dir, base, i, extension)
                    : std::snprintf(g_tmpPath, sizeof g_tmpPath, "%s%s_%d", dir, base, i);
    // A truncated path would name a different file, so it counts as failure.
    if (n < 0 || static_cast<size_t>(n) >= sizeof g_tmpPath) return nullptr;
    // Creating the file exclusively reserves the name: nobody can slip a
    // file or a link in between the test and the use.
    int fd = open(g_tmpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return g_tmpPath;
    }
    // Only a name already taken is worth another number; an error such as a missing directory
    // would recur for each of them.
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// ---- Time

long NWXUtils_GetTZ(void) {
  tzset();
  return timezone;
}

// Nonzero when the zone has daylight-saving rules at all, not when they are in force now.
int NWXUtils_GetDayLight(void) {
  tzset();
  return daylight;
}

int NWXUtils_IsLocalTimeInSummerTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1900) return 0;
  // The -1 makes mktime work out whether daylight-saving time applies and store the answer in
  // tm_isdst, which is read below.
  struct tm t = fields(year, month, day, hour, minute, second, -1);
  if (mktime(&t) == static_cast<time_t>(-1)) return 0;
  return t.tm_isdst > 0 ? 1 : 0;
}

// Each field given as -1 is taken from the current local time, read once so that all the defaults
// belong to the same instant.
int NWXUtils_IsLocalTimeInSummerTimeExtended(int year, int month, int day, int hour, int minute, int second) {
  time_t now = time(nullptr);
  struct tm cur {};
  localtime_r(&now, &cur);
  return NWXUtils_IsLocalTimeInSummerTime(year == -1 ? cur.tm_year + 1900 : year, month == -1 ? cur.tm_mon + 1 : month,
                                          day == -1 ? cur.tm_mday : day, hour == -1 ? cur.tm_hour : hour,
                                          minute == -1 ? cur.tm_min : minute, second == -1 ? cur.tm_sec : second);
}

// The fields are a UTC time: whether local time at that instant is
// daylight-saving time.
int NWXUtils_IsUTCTimeInSummerTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1900) return 0;
  // timegm reads the fields as UTC, and localtime_r then supplies the daylight flag for that
  // instant.
  struct tm t = fields(year, month, day, hour, minute, second, 0);
  time_t when = timegm(&t);
  if (when == static_cast<time_t>(-1)) return 0;
  struct tm local {};
  if (!localtime_r(&when, &local)) return 0;
  return local.tm_isdst > 0 ? 1 : 0;
}

// Shares its buffer with NWXUtils_GetSummerTimeZone: copy one result before asking for the other.
const char* NWXUtils_GetWinterTimeZone(void) {
  formatZone(-NWXUtils_GetTZ());
  return g_zoneSuffix;
}

const char* NWXUtils_GetSummerTimeZone(void) {
  // Adds a fixed hour to the standard offset, whether or not the zone observes summer time: UTC+1
  // gives "+02:00".
  formatZone(-NWXUtils_GetTZ() + 3600);
  return g_zoneSuffix;
}

// Cuts the text at its zone sign and returns the part of the zone from its colon: "10:00:00+02:00"
// becomes "10:00:00" and the result is ":00". Null means no numeric zone was found and the text is
// unchanged.
char* NWXUtils_IgnoreTimeZone(char* text) {
  if (!text) return nullptr;
  const char* sign = lastZoneSign(text, '+', true);
  if (!sign) {
    const char* lastMinus = std::strrchr(text, '-');
    // The only minus is the leading one, so there is no zone to cut.
    if (lastMinus == text) return text;
    sign = lastZoneSign(text, '-', true);
  }
  if (!sign) return nullptr;
  char* s = text + (sign - text);
  *s = '\0';
  return std::strchr(s + 1, ':');
}

// Returns a pointer into text, not a copy. "Z" is looked for first, then a plus zone, then a minus
// zone.
const char* NWXUtils_GetTimeZone(const char* text) {
  if (!text) return nullptr;
  if (const char* z = std::strchr(text, 'Z')) return z;
  if (const char* plus = lastZoneSign(text, '+', false)) return plus;
  const char* minus = lastZoneSign(text, '-', false);
  if (!minus) return nullptr;
  const char* blank = std::strchr(text, ' ');
  // A minus before the first blank lies in the date part and is not taken as a zone.
  if (blank && minus < blank) return nullptr;
  return minus;
}

int NWXUtils_IsDateLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Months count from 0 here, unlike in the summer-time functions: (1, 1) is February of a leap
// year, 29. A month out of range gives 0.
int NWXUtils_GetMonthLength(int month, int leap) {
  if (month < 0 || month > 11) return 0;
  return kMonthLength[leap ? 1 : 0][month];
}

// Formatted from the English name tables: the same text as strftime in the
// "C" locale, whatever locale the process has.
const char* NWXUtils_DateToRFC822(time_t t) {
  struct tm u {};
  // A time whose year does not fit struct tm gives an empty string, not null.
  if (!gmtime_r(&t, &u)) {
    g_rfc822[0] = '\0';
    return g_rfc822;
  }
  std::snprintf(g_rfc822, sizeof g_rfc822, "%s, %02d %s %d %02d:%02d:%02d GMT", kDays[u.tm_wday], u.tm_mday,
                kMonths[u.tm_mon], u.tm_year + 1900, u.tm_hour, u.tm_min, u.tm_sec);
  return g_rfc822;
}

// Returns 0 on failure, which is also the value of the epoch itself. "Fri, 02 Jan 1970 00:00:00
// GMT" gives 86400.
time_t NWXUtils_RFC822ToDate(const char* text) {
  if (!text) return 0;
  char day[4] = {}, month[4] = {};
  unsigned mday, year, hour, minute, second;
  // Seven is the number of converted fields; the closing "GMT" is not counted, so its absence goes
  // unnoticed.
  if (std::sscanf(text, "%3s, %u %3s %u %u:%u:%u GMT", day, &mday, month, &year, &hour, &minute, &second) < 7)
    return 0;
  int wd = -1, mon = -1;
  for (int i = 0; i < 7; i++)
    if (std::strncmp(day, kDays[i], 3) == 0) wd = i;
  for (int i = 0; i < 12; i++)
    if (std::strncmp(month, kMonths[i], 3) == 0) mon = i;
  // The weekday must be a known name but is not compared with the date. Second 60 admits a leap
  // second, and timegm rolls 31 April over to 1 May.
  if (wd < 0 || mon < 0 || year < 1900 || year > 9999 || mday > 31 || hour > 23 || minute > 59 || second > 60) return 0;
  // The date is UTC: converted without the local zone at all.
  struct tm t = fields(static_cast<int>(year), mon + 1, static_cast<int>(mday), static_cast<int>(hour),
                       static_cast<int>(minute), static_cast<int>(second), 0);
  time_t r = timegm(&t);
  return r == static_cast<time_t>(-1) ? 0 : r;
}

double NWXUtils_GetTimeSinceEpoch(void) {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// ---- Strings

int NWXUtils_IsNumeric(const char* text, int allowSign) {
  if (!text) return 0;
  if (allowSign && (*text == '+' || *text == '-')) text++;
  for (; *text; text++)
    if (!std::isdigit(static_cast<unsigned char>(*text))) return 0;
  return 1;
}

char* NWXUtils_ToLower(char* text) {
  if (text)
    for (char* p = text; *p; p++) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

char* NWXUtils_ToUpper(char* text) {
  if (text)
    for (char* p = text; *p; p++) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

char* NWXUtils_RemoveBlanks(char* text) { return trim(text, " \t"); }
// Strips any mix of both quote characters from each end; they need not pair up.
char* NWXUtils_RemoveQuotes(char* text) { return trim(text, "\"'"); }
char* NWXUtils_RemoveNewLines(char* text) { return trim(text, "\n"); }

int NWXUtils_CheckFormat(const char* pattern, const char* text) {
  if (!pattern || !text) return 0;
  const char* end;
  if (!matchPrefix(pattern, pattern + std::strlen(pattern), text, &end)) return 0;
  // matchPrefix accepts a prefix, so the whole text matches only if nothing is left.
  return *end == '\0' ? 1 : 0;
}

// Takes a pointer to a digit and walks back to the start of its number: at the "3" of "abc123" it
// gives 123. A non-digit must precede the number in the same buffer, as that is what stops the
// walk.
int NWXUtils_ParseReverseInt(const char* position) {
  if (!position || !std::isdigit(static_cast<unsigned char>(*position))) return 0;
  const char* p = position;
  while (std::isdigit(static_cast<unsigned char>(p[-1]))) p--;
  // Unsigned arithmetic makes an overlong number wrap around, where signed overflow would be
  // undefined.
  uint32_t v = 0;
  for (; p <= position; p++) v = v * 10u + static_cast<uint32_t>(*p - '0');
  return static_cast<int>(v);
}

// end points at the last character to read, not past it: "123456" with end at text + 2 gives 123.
// A null end reads up to the NUL. Characters are not checked, so the caller must pass digits after
// the optional sign.
int NWXUtils_ParseLong(const char* text, const char* end) {
  if (!text) return 0;
  bool negative = false;
  const char* p = text;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    p++;
  }
  if (end && end < p) return 0;
  uint32_t v = 0;
  for (; *p && (!end || p <= end); p++) v = v * 10u + static_cast<uint32_t>(*p - '0');
  return static_cast<int>(negative ? 0u - v : v);
}

// Pass the text once, then null for each further token. The text is modified: with separator ","
// and escape "\", the text "a\,b,c" yields "a,b" and then "c". Neighbouring separators give an
// empty token, but a separator at the very end gives none.
char* NWXUtils_StringToken(char* text, char separator, char escape) {
  if (text) {
    g_tokenPos = text;
    g_tokenEnd = text + std::strlen(text);
  }
  if (!g_tokenPos || g_tokenPos >= g_tokenEnd || !*g_tokenPos) return nullptr;
  char* start = g_tokenPos;
  for (char* p = start; p < g_tokenEnd; p++) {
    if (*p == escape && escape != separator && p + 1 < g_tokenEnd && p[1] == separator) {
      // The escape goes; the separator stays in the token.
      std::memmove(p, p + 1, static_cast<size_t>(g_tokenEnd - p));
      // The text is now one byte shorter, its NUL having moved along. p stands on the kept
      // separator, and the loop's increment steps over it.
      g_tokenEnd--;
      continue;
    }
    if (*p == separator) {
      *p = '\0';
      g_tokenPos = p + 1;
      return start;
    }
  }
  g_tokenPos = g_tokenEnd;
  return *start ? start : nullptr;
}

// Unlike the standard strtok_r, it keeps empty tokens: "a,,b" gives "a", "" and "b", and "a,"
// gives "a" and "". A null *state marks the end.
char* NWXUtils_Strtok_r(char* text, const char* delimiters, char** state) {
  if (!state) return nullptr;
  if (text) *state = text;
  char* start = *state;
  if (!start) return nullptr;
  char* p = std::strpbrk(start, delimiters);
  if (p) {
    *p = '\0';
    *state = p + 1;
  } else {
    *state = nullptr;
  }
  return start;
}

const char* libqbxutils_version(void) { return "qbxutils 1.0 (" __DATE__ ")"; }

}  // extern "C"
