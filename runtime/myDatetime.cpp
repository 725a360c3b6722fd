// DATETIME and INTERVAL values: qualifiers, the value record, the broken-down
// form, moving between qualifiers, and the arithmetic and comparisons.
//
// A value is a qualifier word and a dec_t whose base-100 digits are the unit
// fields: SECOND is always the units digit, each unit above it takes one
// base-100 digit, the leading unit as many as its precision needs, and the
// fraction of the second sits after the point. Every computation first breaks
// a value into dtParts (one integer per unit), works there with explicit
// carries, and builds the value back for a qualifier, checking each unit's
// range and an INTERVAL's leading precision on the way. Errors are returned,
// never raised; the value is left NULL on every error.
#include "myDatetime.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "myDate.h"

extern "C" {
const char dtUnitNames[16][12] = {"YEAR",   "", "MONTH",       "", "DAY",         "",         "HOUR",        "",
                                  "MINUTE", "", "SECOND",      "FRACTION(1)", "FRACTION(2)", "FRACTION", "FRACTION(4)",
                                  "FRACTION(5)"};

int* dtUnitField(dtParts* parts, int unit) {
  switch (unit) {
    case DTU_YEAR: return &parts->tm.tm_year;
    case DTU_MONTH: return &parts->tm.tm_mon;
    case DTU_DAY: return &parts->tm.tm_mday;
    case DTU_HOUR: return &parts->tm.tm_hour;
    case DTU_MINUTE: return &parts->tm.tm_min;
    default: return &parts->tm.tm_sec;
  }
}
}

static_assert(sizeof(datetime_value) == 24, "datetime_value is 24 bytes");

namespace {

constexpr int64_t kDayShift = 693960;  // day number + this = days since the virtual year 0
constexpr int64_t kMaxLeading = 999999999;

bool isYearMonth(uint16_t q) { return DTQ_END(q) <= DTU_MONTH; }
int leadingDigits(uint16_t q) { return DTQ_LEADING(q); }
// Base-100 exponent of a value built for qualifier q: SECOND is digit E - 1.
int valueExp(uint16_t q) { return (DTQ_LEN(q) - DTQ_END(q) + 11) / 2; }
// Base-100 index (counted from the first digit of a value of exponent E) of
// the low digit of an even unit up to SECOND.
int unitIndex(int unit, int E) { return E - 1 - (DTU_SECOND - unit) / 2; }

int64_t maxForPrecision(int p) {
  if (p <= 0) return 0;
  int64_t m = 1;
  for (int i = 0; i < p && i < 18; i++) m *= 10;
  return m - 1;
}

void clearParts(dtParts* p) {
  std::memset(p, 0, sizeof *p);
  p->sign = 1;
}

int digitAt(const dec_t* v, int E, int i) {
  int j = i - (E - v->exp);
  return (j >= 0 && j < v->ndgts && j < DECMAXDGTS) ? v->dgts[j] : 0;
}

bool decIsNull(const dec_t* v) { return v->pos == -1 || (v->pos == 0 && v->ndgts == 0); }

void setNull(datetime_value* v) {
  v->value.pos = -1;
  v->value.exp = 0;
  v->value.ndgts = 0;
}

void nullResult(datetime_value* v, uint16_t q) {
  std::memset(&v->value, 0, sizeof v->value);
  v->qualifier = q;
  setNull(v);
}

// Carries seconds into minutes, minutes into hours, hours into days and
// months into years; days never carry into months. Works in 64 bits and
// reports false when a unit no longer fits an int.
bool normaliseParts(dtParts* p) {
  int64_t s = p->tm.tm_sec, mi = p->tm.tm_min, h = p->tm.tm_hour, d = p->tm.tm_mday, mo = p->tm.tm_mon,
          y = p->tm.tm_year;
  mi += s / 60;
  s %= 60;
  h += mi / 60;
  mi %= 60;
  d += h / 24;
  h %= 24;
  y += mo / 12;
  mo %= 12;
  if (d > INT32_MAX || y > INT32_MAX) return false;
  p->tm.tm_sec = static_cast<int>(s);
  p->tm.tm_min = static_cast<int>(mi);
  p->tm.tm_hour = static_cast<int>(h);
  p->tm.tm_mday = static_cast<int>(d);
  p->tm.tm_mon = static_cast<int>(mo);
  p->tm.tm_year = static_cast<int>(y);
  return true;
}

// The local date and time of now, with its microseconds.
void nowParts(dtParts* p) {
  clearParts(p);
  double clock = dateClock();
  double whole = std::floor(clock);
  time_t t = static_cast<time_t>(whole);
  struct tm local {};
  localtime_r(&t, &local);
  p->tm = local;
  p->tm.tm_year = local.tm_year + 1900;
  p->usec = static_cast<int32_t>((clock - whole) * 1000000.0);
  if (p->usec > 999999) p->usec = 999999;
}

// Compares two parts records field by field (see dtPartsCmp below).
int partsCmp(const dtParts* a, const dtParts* b, bool useSign) {
  if (useSign && a->sign != b->sign) return a->sign - b->sign;
  const int av[7] = {a->tm.tm_year, a->tm.tm_mon, a->tm.tm_mday, a->tm.tm_hour, a->tm.tm_min, a->tm.tm_sec, a->usec};
  const int bv[7] = {b->tm.tm_year, b->tm.tm_mon, b->tm.tm_mday, b->tm.tm_hour, b->tm.tm_min, b->tm.tm_sec, b->usec};
  for (int i = 0; i < 7; i++) {
    if (av[i] != bv[i]) return (av[i] > bv[i] ? 1 : -1) * (useSign ? a->sign : 1);
  }
  return 0;
}

int dtPartsCmp(const dtParts* a, const dtParts* b) { return partsCmp(a, b, true); }

int64_t floorDiv(int64_t v, int64_t m) { return v >= 0 ? v / m : -((-v + m - 1) / m); }

// Signed addition r = a + b with explicit carries (see the file comment).
// False when a field no longer fits an int.
bool dtPartsAdd(const dtParts* a, const dtParts* b, dtParts* r) {
  const dtParts* base = partsCmp(a, b, false) >= 0 ? a : b;
  const dtParts* add = base == a ? b : a;
  int64_t s = a->sign == b->sign ? 1 : -1;
  dtParts out = *base;
  int64_t carry = 0;
  auto step = [&](int64_t baseValue, int64_t addValue, int64_t modulo) {
    int64_t v = baseValue + s * addValue + carry;
    carry = floorDiv(v, modulo);
    return v - carry * modulo;
  };
  out.usec = static_cast<int32_t>(step(base->usec, add->usec, 1000000));
  out.tm.tm_sec = static_cast<int>(step(base->tm.tm_sec, add->tm.tm_sec, 60));
  out.tm.tm_min = static_cast<int>(step(base->tm.tm_min, add->tm.tm_min, 60));
  out.tm.tm_hour = static_cast<int>(step(base->tm.tm_hour, add->tm.tm_hour, 24));
  int64_t days = static_cast<int64_t>(base->tm.tm_mday) + s * add->tm.tm_mday + carry;
  carry = 0;
  out.tm.tm_mon = static_cast<int>(step(base->tm.tm_mon, add->tm.tm_mon, 12));
  int64_t years = static_cast<int64_t>(base->tm.tm_year) + s * add->tm.tm_year + carry;
  days = days < 0 ? -days : days;
  years = years < 0 ? -years : years;
  if (days > INT32_MAX || years > INT32_MAX) return false;
  out.tm.tm_mday = static_cast<int>(days);
  out.tm.tm_year = static_cast<int>(years);
  *r = out;
  return true;
}

bool dtPartsSub(const dtParts* a, const dtParts* b, dtParts* r) {
  dtParts nb = *b;
  nb.sign = -nb.sign;
  return dtPartsAdd(a, &nb, r);
}

// Parts of a value, DATETIME units filled from now and least values.
void filledParts(dtParts* p, const datetime_value* v) {
  uint16_t q = v->qualifier ? v->qualifier : DTQ_DEFAULT;
  dtToParts(p, q, &v->value, 0);
  dtFillUnits(p, q);
}

void intervalParts(dtParts* p, const datetime_value* v) { dtToParts(p, v->qualifier, &v->value, 1); }

// Absolute form of DATETIME parts for subtraction: day-time qualifiers count
// days by day number (year and month 0), year-month ones keep year and month.
void dtAbsParts(dtParts* p, bool dayTime, bool dated) {
  if (dayTime) {
    if (dated) p->tm.tm_mday = _daysSince1900(&p->tm);
    p->tm.tm_year = 0;
    p->tm.tm_mon = 0;
  } else {
    p->tm.tm_mday = 0;
    p->tm.tm_hour = p->tm.tm_min = p->tm.tm_sec = 0;
    p->usec = 0;
  }
}

// Seconds of a day-time INTERVAL's parts, without the microseconds.
double partsSeconds(const dtParts* p) {
  return ((static_cast<double>(p->tm.tm_mday) * 24 + p->tm.tm_hour) * 60 + p->tm.tm_min) * 60 + p->tm.tm_sec;
}

// INTERVAL times x into a result of the value's units with leading precision p.
int intervalScale(const datetime_value* value, datetime_value* result, double x, int p) {
  uint16_t q = value->qualifier;
  int s = DTQ_START(q), e = DTQ_END(q);
  uint16_t rq = DTQ_MAKE(p + (e - s), s, e);
  dtParts parts;
  intervalParts(&parts, value);
  if (parts.isNull || std::isnan(x)) {
    nullResult(result, rq);
    return 0;
  }
  if (std::isinf(x)) {
    nullResult(result, rq);
    return -1265;
  }
  dtParts r;
  clearParts(&r);
  if (!isYearMonth(q)) {
    int sign = parts.sign;
    if (x < 0) {
      sign = -sign;
      x = -x;
    }
    double W;
    double F = std::modf(partsSeconds(&parts) * x, &W);
    double g = parts.usec * x + F * 1000000.0;
    double gWhole = std::floor(g / 1000000.0);
    double seconds = W + gWhole;
    // The leading unit can hold at most nine digits; check before any
    // conversion to an integer type.
    double unitSeconds = s <= DTU_DAY ? 86400 : s == DTU_HOUR ? 3600 : s == DTU_MINUTE ? 60 : 1;
    if (!(std::floor(seconds / unitSeconds) <= kMaxLeading)) {
      nullResult(result, rq);
      return -1265;
    }
    int64_t total = static_cast<int64_t>(seconds);
    r.usec = static_cast<int32_t>(g - gWhole * 1000000.0);
    if (r.usec > 999999) r.usec = 999999;
    r.tm.tm_sec = static_cast<int>(total % 60);
    total /= 60;
    r.tm.tm_min = static_cast<int>(total % 60);
    total /= 60;
    r.tm.tm_hour = static_cast<int>(total % 24);
    r.tm.tm_mday = static_cast<int>(total / 24);
    r.sign = sign;
  } else {
    double m = std::trunc((static_cast<double>(parts.tm.tm_mon) + 12.0 * parts.tm.tm_year) * parts.sign * x);
    if (!(std::fabs(m) <= 12.0 * kMaxLeading)) {
      nullResult(result, rq);
      return -1265;
    }
    int64_t mm = static_cast<int64_t>(m);
    r.sign = mm < 0 ? -1 : 1;
    mm = mm < 0 ? -mm : mm;
    r.tm.tm_year = static_cast<int>(mm / 12);
    r.tm.tm_mon = static_cast<int>(mm % 12);
  }
  return dtFromParts(&r, result, rq, 1);
}

void debugLine(const char* tag, const datetime_value* v, bool interval) {
  uint16_t q = v->qualifier;
  int start = DTQ_START(q);
  if (interval && start > 11) start = 11;
  std::fprintf(stderr, "%s:%4x S:%2d E:%2d L:%2d %2d %2d ", tag, q, start, DTQ_END(q), DTQ_LEN(q), v->value.ndgts,
               v->value.exp);
  for (int i = 0; i < v->value.ndgts && i < DECMAXDGTS; i++) std::fprintf(stderr, " %2d", v->value.dgts[i]);
  std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Qualifiers and NULL

int datetimeCheckQualifier(const uint16_t* qualifier) {
  auto valid = [](int u) { return u >= 11 || (u % 2 == 0 && u <= 10); };
  int s = DTQ_START(*qualifier), e = DTQ_END(*qualifier);
  return e >= s && valid(s) && valid(e) ? 1 : 0;
}

int datetimeIsNull(const datetime_value* v) { return decIsNull(&v->value) ? 1 : 0; }
int intervalIsNull(const datetime_value* v) { return decIsNull(&v->value) ? 1 : 0; }
void datetimeSetNull(datetime_value* v) { setNull(v); }
void intervalSetNull(datetime_value* v) { setNull(v); }

// ---------------------------------------------------------------------------
// The broken-down form

void dtToParts(dtParts* parts, uint16_t q, const dec_t* value, int normalise) {
  clearParts(parts);
  if (decIsNull(value)) {
    parts->isNull = 1;
    return;
  }
  int s = DTQ_START(q), e = DTQ_END(q);
  int E = valueExp(q);
  if (s <= DTU_SECOND) {
    int k = (leadingDigits(q) + 1) / 2;
    int low = unitIndex(s, E);
    int64_t lead = 0;
    for (int i = low - k + 1; i <= low; i++) lead = lead * 100 + digitAt(value, E, i);
    *dtUnitField(parts, s) = static_cast<int>(lead > INT32_MAX ? INT32_MAX : lead);
    for (int u = s + 2; u <= e && u <= DTU_SECOND; u += 2) *dtUnitField(parts, u) = digitAt(value, E, unitIndex(u, E));
  }
  if (e >= DTU_FRAC1) parts->usec = digitAt(value, E, E) * 10000 + digitAt(value, E, E + 1) * 100 + digitAt(value, E, E + 2);
  if (!normalise && s <= DTU_MONTH && e >= DTU_MONTH) parts->tm.tm_mon -= 1;
  parts->sign = value->pos == 0 ? -1 : 1;
  if (normalise) normaliseParts(parts);
}

void dtFillUnits(dtParts* parts, uint16_t q) {
  if (parts->isNull) return;
  int s = DTQ_START(q), e = DTQ_END(q);
  if (s > DTU_YEAR) {
    dtParts now;
    nowParts(&now);
    for (int u = DTU_YEAR; u < s && u <= DTU_SECOND; u += 2) *dtUnitField(parts, u) = *dtUnitField(&now, u);
  }
  if (e < DTU_MONTH) parts->tm.tm_mon = 0;
  if (e < DTU_DAY) parts->tm.tm_mday = 1;
  if (e < DTU_HOUR) parts->tm.tm_hour = 0;
  if (e < DTU_MINUTE) parts->tm.tm_min = 0;
  if (e < DTU_SECOND) parts->tm.tm_sec = 0;
  if (e < DTU_FRAC1) parts->usec = 0;
}

int intervalFoldLeading(dtParts* p, uint16_t q) {
  int s = DTQ_START(q);
  int64_t max = maxForPrecision(leadingDigits(q));
  int64_t v;
  switch (s) {
    case DTU_YEAR:
      v = p->tm.tm_year;
      break;
    case DTU_MONTH:
      v = static_cast<int64_t>(p->tm.tm_mon) + 12 * static_cast<int64_t>(p->tm.tm_year);
      p->tm.tm_year = 0;
      break;
    case DTU_DAY:
      v = p->tm.tm_mday;
      break;
    default: {
      v = static_cast<int64_t>(p->tm.tm_mday) * 24 + p->tm.tm_hour;
      p->tm.tm_mday = 0;
      if (s >= DTU_MINUTE) {
        v = v * 60 + p->tm.tm_min;
        p->tm.tm_hour = 0;
      }
      if (s >= DTU_SECOND) {
        v = v * 60 + p->tm.tm_sec;
        p->tm.tm_min = 0;
      }
      if (s > DTU_SECOND) {
        // A span that starts at a fraction of a second has no room for whole
        // seconds: they would be lost.
        if (v != 0) return -1265;
        return 0;
      }
      break;
    }
  }
  if (v < 0 || v > max) return -1265;
  *dtUnitField(p, s) = static_cast<int>(v);
  return 0;
}

int dtFromParts(const dtParts* parts, datetime_value* value, uint16_t q, int isInterval) {
  nullResult(value, q);
  if (parts->isNull) return 0;
  int s = DTQ_START(q), e = DTQ_END(q);
  int E = valueExp(q);
  int lead = leadingDigits(q);
  if (!datetimeCheckQualifier(&q) || lead < 0 || lead > 9 || E < 0 || E > 13) return -1263;
  dtParts p = *parts;
  if (isInterval) {
    int rc = intervalFoldLeading(&p, q);
    if (rc != 0) return rc;
  } else {
    // Only the date units the qualifier holds are checked; the year of a
    // value without YEAR is 4, a leap year, so that February 29 passes.
    struct tm check {};
    check.tm_year = s == DTU_YEAR ? p.tm.tm_year : 4;
    check.tm_mon = s <= DTU_MONTH && e >= DTU_MONTH ? p.tm.tm_mon : 0;
    check.tm_mday = s <= DTU_DAY && e >= DTU_DAY ? p.tm.tm_mday : 1;
    if (s <= DTU_DAY && tmCheck(&check) != 0) return -1263;
  }
  // Range of every unit below the leading one (and of the leading one of a
  // DATETIME); an INTERVAL's leading unit was bounded by its precision.
  for (int u = s; u <= e && u <= DTU_SECOND; u += 2) {
    int v = *dtUnitField(&p, u);
    if (v < 0) return -1263;
    if (isInterval && u == s) continue;
    int limit = u == DTU_MONTH ? 12 : u == DTU_HOUR ? 24 : (u == DTU_MINUTE || u == DTU_SECOND) ? 60 : -1;
    if (limit > 0 && v >= limit) return -1263;
  }
  if (p.usec < 0 || p.usec > 999999) return -1263;

  unsigned char buf[20] = {0};
  if (s <= DTU_SECOND) {
    int k = (lead + 1) / 2;
    int low = unitIndex(s, E);
    int64_t v = *dtUnitField(&p, s);
    if (!isInterval && s == DTU_MONTH) v += 1;
    for (int t = 0; t < k; t++) {
      if (low - t >= 0) buf[low - t] = static_cast<unsigned char>(v % 100);
      v /= 100;
    }
    for (int u = s + 2; u <= e && u <= DTU_SECOND; u += 2) {
      int v2 = *dtUnitField(&p, u);
      if (!isInterval && u == DTU_MONTH) v2 += 1;
      buf[unitIndex(u, E)] = static_cast<unsigned char>(v2);
    }
  }
  if (e >= DTU_FRAC1) {
    int n = e - DTU_SECOND;
    int f5 = p.usec / 10;  // five decimal digits of the fraction
    int cut = 1;
    for (int i = n; i < 5; i++) cut *= 10;
    f5 = f5 / cut * cut;
    buf[E] = static_cast<unsigned char>(f5 / 1000);
    buf[E + 1] = static_cast<unsigned char>(f5 / 10 % 100);
    buf[E + 2] = static_cast<unsigned char>(f5 % 10 * 10);
  }
  dec_t d{};
  d.exp = static_cast<int16_t>(E);
  d.pos = static_cast<int16_t>(p.sign == -1 && isInterval ? 0 : 1);
  int nd = E + 3 > DECMAXDGTS ? DECMAXDGTS : E + 3;
  d.ndgts = static_cast<int16_t>(nd);
  std::memcpy(d.dgts, buf, static_cast<size_t>(nd));
  pdecnormalize(&d);
  value->value = d;
  return 0;
}

// ---------------------------------------------------------------------------
// Moving between qualifiers and types

int datetimeExtend(const datetime_value* source, datetime_value* target) {
  uint16_t tq = target->qualifier ? target->qualifier : DTQ_DEFAULT;
  uint16_t sq = source->qualifier ? source->qualifier : DTQ_DEFAULT;
  if (sq == tq) {
    *target = *source;
    target->qualifier = tq;
    return 0;
  }
  dtParts p;
  filledParts(&p, source);
  return dtFromParts(&p, target, tq, 0);
}

int datetimeAssign(datetime_value* target, const datetime_value* source) {
  datetimeExtend(source, target);
  return 0;
}

int intervalAssign(datetime_value* target, const datetime_value* source) {
  uint16_t tq = target->qualifier;
  if (source->qualifier == tq) {
    *target = *source;
    return 0;
  }
  if (isYearMonth(source->qualifier) != isYearMonth(tq)) {
    nullResult(target, tq);
    return -1266;
  }
  dtParts p;
  intervalParts(&p, source);
  return dtFromParts(&p, target, tq, 1);
}

int dateToDatetime(int32_t date, datetime_value* target) {
  uint16_t q = target->qualifier ? target->qualifier : DTQ_DEFAULT;
  dtParts p;
  clearParts(&p);
  if (date == DATE_NULL) {
    nullResult(target, q);
    return 0;
  }
  dateToTm(date, &p.tm);
  p.tm.tm_wday = p.tm.tm_yday = 0;
  return dtFromParts(&p, target, q, 0);
}

int datetimeToDate(int32_t* date, const datetime_value* source) {
  dtParts p;
  filledParts(&p, source);
  if (p.isNull) {
    *date = DATE_NULL;
    return 0;
  }
  return tm2Date(date, &p.tm);
}

// ---------------------------------------------------------------------------
// Unit values

int datetimeSetUnits(datetime_value* v, int year, int month, int day, int hour, int minute, int second, int usec) {
  uint16_t q = v->qualifier ? v->qualifier : DTQ_DEFAULT;
  int s = DTQ_START(q), e = DTQ_END(q);
  dtParts p;
  clearParts(&p);
  p.tm.tm_year = s == DTU_YEAR ? year : 4;
  p.tm.tm_mon = s <= DTU_MONTH && e >= DTU_MONTH ? month - 1 : 0;
  p.tm.tm_mday = s <= DTU_DAY && e >= DTU_DAY ? day : 1;
  p.tm.tm_hour = hour;
  p.tm.tm_min = minute;
  p.tm.tm_sec = second;
  p.usec = usec;
  if (tmCheck(&p.tm) != 0) {
    nullResult(v, q);
    return -1;
  }
  dtFromParts(&p, v, q, 0);
  return 0;
}

void datetimeGetUnits(const datetime_value* v, int* year, int* month, int* day, int* hour, int* minute, int* second,
                      int* usec) {
  dtParts p;
  filledParts(&p, v);
  *year = p.tm.tm_year;
  *month = p.isNull ? 0 : p.tm.tm_mon + 1;
  *day = p.tm.tm_mday;
  *hour = p.tm.tm_hour;
  *minute = p.tm.tm_min;
  *second = p.tm.tm_sec;
  *usec = p.usec;
}

int datetimeToTimeStamp(const datetime_value* v, dtTimeStamp* ts) {
  uint16_t q = v->qualifier ? v->qualifier : DTQ_DEFAULT;
  int s = DTQ_START(q), e = DTQ_END(q);
  dtParts p;
  dtToParts(&p, q, &v->value, 0);
  std::memset(ts, 0, sizeof *ts);
  if (p.isNull) return 0;
  ts->year = static_cast<int16_t>(s == DTU_YEAR ? p.tm.tm_year : 1900);
  ts->month = static_cast<int16_t>(s <= DTU_MONTH && e >= DTU_MONTH ? p.tm.tm_mon + 1 : 1);
  ts->day = static_cast<int16_t>(s <= DTU_DAY && e >= DTU_DAY ? p.tm.tm_mday : 1);
  ts->hour = static_cast<int16_t>(p.tm.tm_hour);
  ts->minute = static_cast<int16_t>(p.tm.tm_min);
  ts->second = static_cast<int16_t>(p.tm.tm_sec);
  ts->usec = p.usec;
  return p.usec;
}

int intervalSetUnits(datetime_value* v, int years, int months, int days, int hours, int minutes, int seconds,
                     int usec) {
  uint16_t q = v->qualifier;
  dtParts p;
  clearParts(&p);
  p.tm.tm_year = years;
  p.tm.tm_mon = months;
  p.tm.tm_mday = days;
  p.tm.tm_hour = hours;
  p.tm.tm_min = minutes;
  p.tm.tm_sec = seconds;
  p.usec = usec;
  if (years < 0 || months < 0 || days < 0 || hours < 0 || minutes < 0 || seconds < 0 || usec < 0 || usec > 999999 ||
      !normaliseParts(&p) || dtFromParts(&p, v, q, 1) != 0) {
    nullResult(v, q);
    return -1;
  }
  return 0;
}

void intervalGetUnits(const datetime_value* v, int* years, int* months, int* days, int* hours, int* minutes,
                      int* seconds, int* usec) {
  dtParts p;
  intervalParts(&p, v);
  if (!p.isNull) intervalFoldLeading(&p, v->qualifier);
  *years = p.tm.tm_year;
  *months = p.tm.tm_mon;
  *days = p.tm.tm_mday;
  *hours = p.tm.tm_hour;
  *minutes = p.tm.tm_min;
  *seconds = p.tm.tm_sec;
  *usec = p.usec;
}

int intervalToMSU(const datetime_value* v, int* result, unsigned* usec) {
  dtParts p;
  intervalParts(&p, v);
  *result = 0;
  *usec = 0;
  if (p.isNull) return -1;
  int64_t total;
  if (isYearMonth(v->qualifier)) {
    total = static_cast<int64_t>(p.tm.tm_year) * 12 + p.tm.tm_mon;
  } else {
    total = ((static_cast<int64_t>(p.tm.tm_mday) * 24 + p.tm.tm_hour) * 60 + p.tm.tm_min) * 60 + p.tm.tm_sec;
    *usec = static_cast<unsigned>(p.usec);
  }
  // A span whose total does not fit 32 bits is reported, never cut.
  if (total > INT32_MAX) {
    *usec = 0;
    return -1265;
  }
  *result = static_cast<int>(total) * p.sign;
  return 0;
}

int intervalUnits(datetime_value* result, const dec_t* n, uint16_t q) {
  if (decIsNull(n)) {
    nullResult(result, q);
    return 0;
  }
  int s = DTQ_START(q), e = DTQ_END(q);
  if (e >= DTU_FRAC1) {
    // n is a number of seconds, kept as it is; an integer part beyond what
    // the qualifier holds would be lost, so it is an error.
    dtParts p;
    dtToParts(&p, q, n, 1);
    int rc = dtFromParts(&p, result, q, 1);
    if (rc == 0 && n->ndgts != 0 && n->exp > valueExp(q)) rc = -1265;
    if (rc != 0) {
      nullResult(result, q);
      return rc;
    }
    result->value = *n;
    return 0;
  }
  // The integer part of n, fraction dropped; more than ten digits cannot fit
  // any leading precision.
  int64_t whole = 0;
  if (n->exp > 5) {
    nullResult(result, q);
    return -1265;
  }
  for (int i = 0; i < n->exp; i++) whole = whole * 100 + (i < n->ndgts ? n->dgts[i] : 0);
  dtParts p;
  clearParts(&p);
  p.sign = n->pos == 0 ? -1 : 1;
  if (whole > kMaxLeading) {
    nullResult(result, q);
    return -1265;
  }
  *dtUnitField(&p, s <= DTU_SECOND ? s : DTU_SECOND) = static_cast<int>(whole);
  return dtFromParts(&p, result, q, 1);
}

void datetimeDebug(const datetime_value* v) { debugLine("datetime", v, false); }
void intervalDebug(const datetime_value* v) { debugLine("IV", v, true); }

// ---------------------------------------------------------------------------
// Arithmetic and comparison

int datetimeAdd(const datetime_value* dt, const datetime_value* iv, datetime_value* result) {
  uint16_t q = dt->qualifier ? dt->qualifier : DTQ_DEFAULT;
  dtParts a, b, r;
  filledParts(&a, dt);
  intervalParts(&b, iv);
  if (a.isNull || b.isNull) {
    nullResult(result, q);
    return 0;
  }
  if (b.tm.tm_year != 0 || b.tm.tm_mon != 0) {
    // Month arithmetic; a day past the end of the new month becomes its last day.
    if (!dtPartsAdd(&a, &b, &r) || r.sign != 1 || r.tm.tm_year < 1 || r.tm.tm_year > 9999) {
      nullResult(result, q);
      return -1267;
    }
    int last = dateMonthLen(r.tm.tm_mon, dateIsLeapYear(r.tm.tm_year));
    if (r.tm.tm_mday > last) r.tm.tm_mday = last;
    if (tmCheck(&r.tm) != 0) {
      nullResult(result, q);
      return -1267;
    }
  } else {
    // Day arithmetic on the day count, so hours carry into days across months.
    a.tm.tm_mday = static_cast<int>(_daysSince1900(&a.tm) + kDayShift);
    a.tm.tm_year = a.tm.tm_mon = 0;
    if (!dtPartsAdd(&a, &b, &r) || r.sign != 1) {
      nullResult(result, q);
      return -1204;
    }
    int64_t n = static_cast<int64_t>(r.tm.tm_mday) - kDayShift;
    if (n < -693594 || n > 2958464) {
      nullResult(result, q);
      return -1204;
    }
    struct tm t;
    dateToTm(static_cast<int32_t>(n), &t);
    r.tm.tm_year = t.tm_year;
    r.tm.tm_mon = t.tm_mon;
    r.tm.tm_mday = t.tm_mday;
  }
  r.sign = 1;
  return dtFromParts(&r, result, q, 0);
}

int datetimeSubIn(const datetime_value* dt, const datetime_value* iv, datetime_value* result) {
  datetime_value neg = *iv;
  if (!decIsNull(&neg.value) && neg.value.ndgts != 0) neg.value.pos ^= 1;
  return datetimeAdd(dt, &neg, result);
}

int datetimeSubDt(const datetime_value* a, const datetime_value* b, datetime_value* result) {
  uint16_t aq = a->qualifier ? a->qualifier : DTQ_DEFAULT;
  uint16_t bq = b->qualifier ? b->qualifier : DTQ_DEFAULT;
  int s = DTQ_START(aq), e = DTQ_END(aq);
  uint16_t rq;
  if (e >= DTU_DAY) {
    if (s == DTU_YEAR)
      rq = DTQ_MAKE(8 + (e - DTU_DAY), DTU_DAY, e);
    else if (s == DTU_MONTH)
      rq = DTQ_MAKE(4 + (e - DTU_DAY), DTU_DAY, e);
    else
      rq = DTQ_MAKE(2 + (e - s), s, e);
  } else {
    rq = s == DTU_YEAR ? DTQ_MAKE(4 + (e - DTU_YEAR), DTU_YEAR, e) : DTQ_MAKE(2, DTU_MONTH, DTU_MONTH);
  }
  dtParts pa, pb, r;
  bool dayTime = e >= DTU_DAY;
  if (s >= DTU_DAY && DTQ_START(bq) != DTU_YEAR) {
    // Only the units present count: no date is taken from today.
    dtToParts(&pa, aq, &a->value, 0);
    dtToParts(&pb, bq, &b->value, 0);
    dtAbsParts(&pa, dayTime, false);
    dtAbsParts(&pb, dayTime, false);
  } else {
    filledParts(&pa, a);
    filledParts(&pb, b);
    dtAbsParts(&pa, dayTime, true);
    dtAbsParts(&pb, dayTime, true);
  }
  if (pa.isNull || pb.isNull) {
    nullResult(result, rq);
    return 0;
  }
  if (!dtPartsSub(&pa, &pb, &r)) {
    nullResult(result, rq);
    return -1265;
  }
  return dtFromParts(&r, result, rq, 1);
}

int datetimeSubDt2(const datetime_value* a, const datetime_value* b, datetime_value* result) {
  uint16_t aq = a->qualifier ? a->qualifier : DTQ_DEFAULT;
  uint16_t rq = result->qualifier;
  bool dayTime = DTQ_END(aq) >= DTU_DAY;
  if (dayTime == isYearMonth(rq)) {
    nullResult(result, rq);
    return -1266;
  }
  if (datetimeIsNull(a) || datetimeIsNull(b)) {
    nullResult(result, rq);
    return 0;
  }
  datetime_value bx{};
  bx.qualifier = aq;
  int rc = datetimeExtend(b, &bx);
  if (rc != 0) {
    nullResult(result, rq);
    return rc;
  }
  dtParts pa, pb, r;
  filledParts(&pa, a);
  filledParts(&pb, &bx);
  dtAbsParts(&pa, dayTime, true);
  dtAbsParts(&pb, dayTime, true);
  if (!dtPartsSub(&pa, &pb, &r)) {
    nullResult(result, rq);
    return -1265;
  }
  return dtFromParts(&r, result, rq, 1);
}

static int intervalAddSub(const datetime_value* a, const datetime_value* b, datetime_value* result, bool sub) {
  uint16_t q = a->qualifier;
  dtParts pa, pb, r;
  intervalParts(&pa, a);
  intervalParts(&pb, b);
  if (pa.isNull || pb.isNull) {
    nullResult(result, q);
    return 0;
  }
  if (!(sub ? dtPartsSub(&pa, &pb, &r) : dtPartsAdd(&pa, &pb, &r))) {
    nullResult(result, q);
    return -1265;
  }
  return dtFromParts(&r, result, q, 1);
}

int intervalAdd(const datetime_value* a, const datetime_value* b, datetime_value* result) {
  return intervalAddSub(a, b, result, false);
}

int intervalSub(const datetime_value* a, const datetime_value* b, datetime_value* result) {
  return intervalAddSub(a, b, result, true);
}

int intervalMul(const datetime_value* a, double x, datetime_value* result) { return intervalScale(a, result, x, 9); }

int intervalDivDbl(const datetime_value* a, double x, datetime_value* result) {
  if (x == 0) {
    nullResult(result, a->qualifier);
    return -1202;
  }
  return intervalScale(a, result, 1.0 / x, leadingDigits(a->qualifier));
}

int intervalDivInv(const datetime_value* a, const datetime_value* b, double* result) {
  *result = std::nan("");
  if (isYearMonth(a->qualifier) != isYearMonth(b->qualifier)) return -1266;
  dtParts pa, pb;
  intervalParts(&pa, a);
  intervalParts(&pb, b);
  if (pa.isNull || pb.isNull) return 0;
  auto total = [&](const dtParts& p) {
    if (isYearMonth(a->qualifier)) return p.sign * (p.tm.tm_mon + 12.0 * p.tm.tm_year);
    return p.sign * (partsSeconds(&p) + p.usec / 1000000.0);
  };
  double divisor = total(pb);
  if (divisor == 0) return -1202;
  *result = total(pa) / divisor;
  return 0;
}

int datetimeCmp(const datetime_value* a, const datetime_value* b) {
  dtParts pa, pb;
  filledParts(&pa, a);
  filledParts(&pb, b);
  if (pa.isNull || pb.isNull) return 0;
  return dtPartsCmp(&pa, &pb);
}

int intervalCmp(const datetime_value* a, const datetime_value* b) {
  dtParts pa, pb;
  intervalParts(&pa, a);
  intervalParts(&pb, b);
  if (pa.isNull || pb.isNull) return 0;
  return dtPartsCmp(&pa, &pb);
}

}  // extern "C"
