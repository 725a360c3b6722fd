// util.Date, util.Datetime and util.Interval: format-driven parsing and
// formatting, local time, UTC and seconds since the epoch, and the leap-year
// test. None raises: a failure leaves its status in STATUS and gives NULL.
#include <cmath>
#include <cstring>

#include "myConv.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myDatetimeClock.h"
#include "myDatetimeFormat.h"
#include "myDecimal.h"
#include "myDecimalConv.h"
#include "myField.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "util_table.h"

namespace {

constexpr uint16_t kYearToFraction5 = 0x130F;
constexpr uint16_t kYearToFraction3 = 0x110D;
constexpr uint16_t kYearToFraction2 = 0x100C;
constexpr uint16_t kDayToFraction2 = 0x114C;  // INTERVAL DAY(9) TO FRACTION(2)
// The formatters are given this capacity while each buffer is one byte larger, so a terminator
// still fits if the capacity counts the text alone.
constexpr int kFormatCapacity = 256;

// Releases the argument slots that the results do not take over: two arguments and one result
// release 1. A method with no arguments cannot end here with one result, since the count would be
// -1.
int done(int argc, int results) {
  mystack_release(argc - results);
  return results;
}

// A NULL string reads as the empty text, so callers cannot tell the two apart. Arguments come off
// the stack last first, which is why the format is popped before the text.
const char* popText() {
  MyString* s;
  qbx_popMyStringP(&s);
  return s->chars ? s->chars : "";
}

// Zero and positive codes leave qbx_status as it was, so callers may pass a code on without
// testing it first.
void fail(int status) {
  if (status < 0) qbx_status = status;
}

// A DATETIME (or INTERVAL) argument keeps its own qualifier; any other value
// is converted to the fallback qualifier. A value that does not convert
// leaves its status and reads as NULL.
void popTime(datetime_value* v, uint16_t fallback, bool interval) {
  Field* f;
  qbx_popFieldP(&f);
  uint32_t own = interval ? T_Interval : T_Datetime;
  std::memset(v, 0, sizeof *v);
  if (f->type->ftType == own) {
    std::memcpy(v, f->data, sizeof *v);
    return;
  }
  v->qualifier = fallback;
  // A NULL field gets the code 1: it is not zero, so the value is set to NULL below, and it is not
  // negative, so fail records no status.
  int rc = field_is_null(f) ? 1 : interval ? field_to_interval(f, v) : field_to_datetime(f, v);
  if (rc != 0) {
    fail(rc);
    datetimeSetNull(v);
    v->qualifier = fallback;
  }
}

void pushNullDatetime(uint16_t qualifier) {
  datetime_value v{};
  v.qualifier = qualifier;
  datetimeSetNull(&v);
  qbx_pushDatetime(&v);
}

void pushNullInterval(uint16_t qualifier) {
  datetime_value v{};
  v.qualifier = qualifier;
  intervalSetNull(&v);
  qbx_pushInterval(&v);
}

// A formatted text: NULL when empty or on failure.
void pushFormatted(int rc, const char* text) {
  fail(rc);
  // The code is tested before the buffer, so whatever a failed formatter left in the buffer is not
  // read.
  if (rc < 0 || !*text)
    qbx_pushNull();
  else
    qbx_pushStr(text);
}

// Time-zone shift of a DATETIME argument into its own qualifier.
int shift(int argc, int (*convert)(datetime_value*, const datetime_value*)) {
  UTIL_CHECK_ARGC("util_datetime", argc, 1);
  datetime_value v;
  popTime(&v, kYearToFraction2, false);
  datetime_value r{};
  r.qualifier = v.qualifier;
  // A NULL argument skips the conversion with code 0, so a status that popTime has just recorded
  // is kept.
  int rc = datetimeIsNull(&v) ? 0 : convert(&r, &v);
  if (datetimeIsNull(&v) || rc < 0) {
    fail(rc);
    pushNullDatetime(v.qualifier);
  } else {
    qbx_pushDatetime(&r);
  }
  return done(argc, 1);
}

}  // namespace

extern "C" {

int util_Date_isLeapYear(int argc) {
  UTIL_CHECK_ARGC("util_datetime", argc, 1);
  int year = 0;
  qbx_popInt(&year);  // NULL reads as 0
  qbx_pushInt(dateIsLeapYear(year) ? 1 : 0);
  return 1;
}

int util_Date_parse(int argc) {
  UTIL_CHECK_ARGC("util_datetime", argc, 2);
  const char* format = popText();
  const char* text = popText();
  int32_t date = 0;
  fail(strToDate(text, &date, format, 'C'));
  qbx_pushDate(date);
  return done(argc, 1);
}

int util_Datetime_parse(int argc) {
  UTIL_CHECK_ARGC("util_datetime", argc, 2);
  const char* format = popText();
  const char* text = popText();
  datetime_value v{};
  v.qualifier = kYearToFraction5;
  // An empty text is not parsed. The code stays 0, so the result is NULL without a status being
  // recorded.
  int rc = *text ? datetimeCvFmtAsc(text, format, &v) : 0;
  if (!*text || rc < 0) {
    fail(rc);
    pushNullDatetime(rc < 0 || !v.qualifier ? kYearToFraction5 : v.qualifier);
  } else {
    qbx_pushDatetime(&v);
  }
  return done(argc, 1);
}

int util_Datetime_format(int argc) {
  UTIL_CHECK_ARGC("util_datetime", argc, 2);
  const char* format = popText();
  datetime_value v;
  popTime(&v, kYearToFraction2, false);
  char text[kFormatCapacity + 1];
  pushFormatted(datetimeToFmtAsc(&v, format, text, kFormatCapacity), text);
  return done(argc, 1);
}

int util_Datetime_getCurrentAsUTC(int argc) {
  UTIL_CHECK_ARGC("util_datetime", argc, 0);
  datetime_value v{};
  v.qualifier = kYearToFraction5;
  int rc = datetimeCurrentAsUTC(&v);
  if (rc < 0) {
    fail(rc);
    pushNullDatetime(kYearToFraction5);
  } else {
    qbx_pushDatetime(&v);
  }
  return 1;
}

int util_Datetime_fromSecondsSinceEpoch(int argc) {
  UTIL_CHECK_ARGC("util_datetime", argc, 1);
  dec_t seconds;
  qbx_popDecimal(&seconds);
  // INT64_MIN marks the absence of a value. It survives when the argument is NULL, which skips the
  // conversion below and pushes NULL with no status.
  int64_t usec = INT64_MIN;
  int rc = 0;
  if (!pdecisnull(&seconds)) {
    // A zero has no digits and keeps its exponent. Otherwise 1.5 seconds becomes 1500000
    // microseconds by moving the exponent alone, with no decimal multiplication.
    if (seconds.ndgts > 0) seconds.exp += 3;  // times 1000000: three base-100 digits
    rc = pdectobigint(&seconds, &usec);
  }
  datetime_value v{};
  v.qualifier = kYearToFraction3;
  if (rc == 0 && usec != INT64_MIN) rc = datetimeEpochMicroSecondsToLocal(&v, usec);
  if (rc < 0 || usec == INT64_MIN) {
    fail(rc);
    pushNullDatetime(kYearToFraction3);
  } else {
    qbx_pushDatetime(&v);
  }
  return done(argc, 1);
}

int util_Datetime_toSecondsSinceEpoch(int argc) {
  UTIL_CHECK_ARGC("util_datetime", argc, 1);
  datetime_value v;
  popTime(&v, kYearToFraction2, false);
  double seconds = datetimeToEpoch(&v);
  // Whichever NaN datetimeToEpoch returns is replaced by the one doubleSetNan stores, so the
  // result has a single representation. A NaN differs even from itself, hence isnan and not a
  // comparison.
  if (std::isnan(seconds)) doubleSetNan(&seconds);
  qbx_pushDouble(seconds);
  return done(argc, 1);
}

int util_Datetime_toLocalTime(int argc) { return shift(argc, datetimeToLocalTime); }
int util_Datetime_toUTC(int argc) { return shift(argc, datetimeToGMT); }

int util_Interval_parse(int argc) {
  UTIL_CHECK_ARGC("util_datetime", argc, 2);
  const char* format = popText();
  const char* text = popText();
  datetime_value v{};
  int rc = *text ? intervalCvFmtAsc(text, format, &v) : 0;
  if (!*text || rc < 0) {
    fail(rc);
    // No qualifier was preset, so one found here was set by the parser and is kept for the NULL.
    // An empty text leaves it 0 and takes the fallback.
    pushNullInterval(v.qualifier ? v.qualifier : kDayToFraction2);
  } else {
    qbx_pushInterval(&v);
  }
  return done(argc, 1);
}

int util_Interval_format(int argc) {
  UTIL_CHECK_ARGC("util_datetime", argc, 2);
  const char* format = popText();
  datetime_value v;
  popTime(&v, kDayToFraction2, true);
  char text[kFormatCapacity + 1];
  pushFormatted(intervalToFmtAsc(&v, format, text, kFormatCapacity), text);
  return done(argc, 1);
}

}  // extern "C"
