// DATETIME clock, epoch and time-zone conversions (connects DATETIME values
// with the wall clock and the C library's local-time and UTC conversions).
//
// Local time is whatever the process's time-zone setting makes of localtime_r
// and mktime; nothing here reads zone files. Epoch seconds are carried in 64
// bits end to end (time_t is 64-bit on every platform we build for), so
// instants before 1901 and after 2038 convert like any other; only instants
// whose local date leaves years 1-9999 fail. Fractions of a second travel
// beside the seconds as microseconds 0-999999, never inside a double that the
// C library would see.
#include "myDatetimeClock.h"

#include <cmath>
#include <cstring>

#include "myDate.h"

static_assert(sizeof(time_t) >= 8, "epoch seconds must not stop at 2038");

namespace {

constexpr int kErrRange = -1263;
// Whole seconds whose microseconds still fit an int64 (far beyond year 9999).
constexpr double kMaxEpochSeconds = 9.0e12;

void clearParts(dtParts* p) {
  std::memset(p, 0, sizeof *p);
  p->sign = 1;
}

uint16_t qualifierOr(uint16_t q, uint16_t fallback) { return q != 0 ? q : fallback; }

void setNullValue(datetime_value* v, uint16_t q) {
  std::memset(&v->value, 0, sizeof v->value);
  v->qualifier = q;
  datetimeSetNull(v);
}

// Parts of a DATETIME with the units outside its qualifier filled in.
void filledParts(dtParts* p, const datetime_value* v) {
  uint16_t q = qualifierOr(v->qualifier, DTQ_DEFAULT);
  dtToParts(p, q, &v->value, 0);
  dtFillUnits(p, q);
}

// The local-time inverse with the library deciding daylight saving. A
// sentinel weekday tells a failure from the valid instant -1.
bool localToEpoch(const dtParts* p, int64_t* seconds) {
  struct tm tm = p->tm;
  tm.tm_year -= 1900;
  tm.tm_isdst = -1;
  tm.tm_wday = -1;
  time_t t = mktime(&tm);
  if (tm.tm_wday == -1) return false;
  *seconds = static_cast<int64_t>(t);
  return true;
}

// Builds v from an instant, keeping the given microseconds.
int fromEpoch(datetime_value* v, uint16_t q, int64_t seconds, int32_t usec, int isUtc) {
  dtParts p;
  if (dtEpochToParts(&p, seconds, usec, isUtc) != 0) {
    setNullValue(v, q);
    return kErrRange;
  }
  return dtFromParts(&p, v, q, 0);
}

}  // namespace

extern "C" {

int dtEpochToParts(dtParts* parts, int64_t seconds, int32_t usec, int isUtc) {
  clearParts(parts);
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if ((isUtc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)) == nullptr) return -1;
  parts->tm = tm;
  parts->tm.tm_year = tm.tm_year + 1900;
  parts->usec = usec;
  return 0;
}

static void nowParts(dtParts* parts, int isUtc) {
  double clock = dateClock();
  double whole = std::floor(clock);
  int32_t usec = static_cast<int32_t>((clock - whole) * 1000000.0);
  if (usec > 999999) usec = 999999;
  if (dtEpochToParts(parts, static_cast<int64_t>(whole), usec, isUtc) != 0) parts->isNull = 1;
}

void dtNowParts(dtParts* parts) { nowParts(parts, 0); }
void dtNowPartsUTC(dtParts* parts) { nowParts(parts, 1); }

int64_t dtPartsToEpoch(const dtParts* p) {
  // Plain calendar day numbers: 1970 is never an era year here.
  int64_t days = static_cast<int64_t>(_daysSince1900(&p->tm)) - DATE_EPOCH_DAY;
  return days * 86400 + static_cast<int64_t>(p->tm.tm_hour) * 3600 + static_cast<int64_t>(p->tm.tm_min) * 60 +
         p->tm.tm_sec;
}

int datetimeCurrent(datetime_value* v) {
  uint16_t q = qualifierOr(v->qualifier, DTQ_DEFAULT);
  dtParts p;
  dtNowParts(&p);
  return dtFromParts(&p, v, q, 0);
}

int datetimeCurrentAsUTC(datetime_value* v) {
  uint16_t q = qualifierOr(v->qualifier, DTQ_DEFAULT);
  dtParts p;
  dtNowPartsUTC(&p);
  return dtFromParts(&p, v, q, 0);
}

int datetimeEpochToLocal(datetime_value* v, double x) {
  uint16_t q = qualifierOr(v->qualifier, DTQ_DEFAULT);
  if (std::isnan(x)) {
    setNullValue(v, q);
    return 0;
  }
  if (!(std::fabs(x) < kMaxEpochSeconds)) {
    setNullValue(v, q);
    return kErrRange;
  }
  // The remainder keeps the dividend's sign; a negative one borrows a second,
  // so -1.5 is -2 seconds and 500000 microseconds.
  int64_t r = static_cast<int64_t>(x * 1000000.0) % 1000000;
  int64_t seconds = static_cast<int64_t>(x);
  if (r < 0) {
    seconds -= 1;
    r += 1000000;
  }
  return fromEpoch(v, q, seconds, static_cast<int32_t>(r), 0);
}

int datetimeEpochMicroSecondsToLocal(datetime_value* v, int64_t usec) {
  uint16_t q = qualifierOr(v->qualifier, DTQ_DEFAULT);
  if (usec == INT64_MIN) {
    setNullValue(v, q);
    return 0;
  }
  int64_t seconds = usec / 1000000;
  int64_t r = usec % 1000000;
  if (r < 0) {
    seconds -= 1;
    r += 1000000;
  }
  return fromEpoch(v, q, seconds, static_cast<int32_t>(r), 0);
}

double datetimeToEpoch(const datetime_value* v) {
  if (datetimeIsNull(v)) return std::nan("");
  dtParts p;
  filledParts(&p, v);
  int64_t seconds;
  if (!localToEpoch(&p, &seconds)) return std::nan("");
  return static_cast<double>(seconds) + p.usec / 1000000.0;
}

int datetimeToLocalTime(datetime_value* target, const datetime_value* source) {
  uint16_t q = qualifierOr(target->qualifier, qualifierOr(source->qualifier, DTQ_DEFAULT));
  if (datetimeIsNull(source)) {
    setNullValue(target, q);
    return 0;
  }
  dtParts p;
  filledParts(&p, source);
  return fromEpoch(target, q, dtPartsToEpoch(&p), p.usec, 0);
}

int datetimeToGMT(datetime_value* target, const datetime_value* source) {
  uint16_t q = qualifierOr(target->qualifier, qualifierOr(source->qualifier, DTQ_DEFAULT));
  if (datetimeIsNull(source)) {
    setNullValue(target, q);
    return 0;
  }
  dtParts p;
  filledParts(&p, source);
  int64_t seconds;
  if (!localToEpoch(&p, &seconds)) {
    setNullValue(target, q);
    return kErrRange;
  }
  return fromEpoch(target, q, seconds, p.usec, 1);
}

}  // extern "C"
