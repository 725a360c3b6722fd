// Date and time built-ins: TODAY, CURRENT, TIME, EXTEND, MDY, DATE, DAY, MONTH,
// YEAR, WEEKDAY, DATETIME and INTERVAL literals read from text, and UNITS.
// "Now" comes from the date clock, so tests can pin it.
#include <cstring>
#include <string>

#include "myConv.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myDatetimeClock.h"
#include "myDatetimeText.h"
#include "myDecimal.h"
#include "myLog.h"
#include "myStack.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "vm_builtins.h"

namespace {

constexpr uint16_t kHourToSecond = 0x66A;

// A qualifier taken from a SMALLINT argument; 0 means YEAR TO FRACTION(3).
uint16_t qualifierOf(short q) { return q == 0 || q == QBX_NULL_SHORT ? DTQ_DEFAULT : static_cast<uint16_t>(q); }

// DAY, MONTH, YEAR and WEEKDAY: one part of the date, NULL for a NULL date.
int datePart(int (*part)(int32_t)) {
  int d = 0;
  qbx_popDate(&d);
  mystack_release(1);
  qbx_pushShort(d == DATE_NULL ? QBX_NULL_SHORT : part(d));
  return 1;
}

// A DATETIME or INTERVAL of qualifier q read from text (NULL when unreadable).
int fromText(int (*reader)(const char*, datetime_value*), void (*push)(const datetime_value*)) {
  short q = 0;
  qbx_popShort(&q);
  char* src;
  qbx_popStr(&src);
  datetime_value v{};
  v.qualifier = static_cast<uint16_t>(q);
  reader(src, &v);
  mystack_release(2);
  push(&v);
  return 1;
}

int readDatetime(const char* text, datetime_value* v) { return datetimeCvAsc(text, v, 0); }

}  // namespace

extern "C" {

int rts_today(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbx_pushDate(dateSysDate());
  return 1;
}

int rts_current(int argc) {
  VM_CHECK_ARGC(argc, 1);
  short q = 0;
  qbx_popShort(&q);
  datetime_value v{};
  v.qualifier = qualifierOf(q);
  datetimeCurrent(&v);
  mystack_release(1);
  qbx_pushDatetime(&v);
  return 1;
}

int rts_time(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbx_pushStr(dateSysTime());
  return 1;
}

int rts_time1(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  datetime_value v{};
  v.qualifier = kHourToSecond;
  field_to_datetime(f, &v);
  mystack_release(1);
  qbx_pushDatetime(&v);
  return 1;
}

int rts_extend(int argc) {
  VM_CHECK_ARGC(argc, 2);
  short q = 0;
  qbx_popShort(&q);
  Field* f;
  qbx_popFieldP(&f);
  datetime_value v{};
  v.qualifier = qualifierOf(q);
  field_to_datetime(f, &v);
  mystack_release(2);
  qbx_pushDatetime(&v);
  return 1;
}

// MDY(m, d, y): STATUS receives the check's code; an invalid date is NULL.
int rts_mdy(int argc) {
  VM_CHECK_ARGC(argc, 3);
  short y = 0, d = 0, m = 0;
  qbx_popShortNull(&y);
  qbx_popShortNull(&d);
  qbx_popShortNull(&m);
  mystack_release(3);
  int32_t date = DATE_NULL;
  int status = 0;
  if (y != QBX_NULL_SHORT && d != QBX_NULL_SHORT && m != QBX_NULL_SHORT) {
    status = mdyToDate(&date, m, d, y);
    if (status != 0) date = DATE_NULL;
  }
  qbx_status = status;
  qbx_pushDate(date);
  return 1;
}

// DATE(expr): STATUS receives the conversion's code; a failure is NULL.
int rts_date(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  int date = DATE_NULL;
  int status = field_is_null(f) ? 0 : field_to_date(f, &date);
  if (status != 0 || field_is_null(f)) date = DATE_NULL;
  mystack_release(1);
  qbx_status = status;
  qbx_pushDate(date);
  return 1;
}

int rts_getDate(int argc) {
  VM_CHECK_ARGC(argc, 0);
  char text[64];
  dateToStringF(text, sizeof text, dateSysDate(), "ddd mmm dd yyyy");
  qbx_pushStr(text);
  return 1;
}

int rts_day(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return datePart(dateDay);
}

int rts_month(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return datePart(dateMonth);
}

int rts_year(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return datePart(dateYear);
}

int rts_weekday(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return datePart(dateWeekday);
}

int rts_datetime(int argc) {
  VM_CHECK_ARGC(argc, 2);
  return fromText(readDatetime, qbx_pushDatetime);
}

int rts_interval(int argc) {
  VM_CHECK_ARGC(argc, 2);
  return fromText(intervalCvAsc, qbx_pushInterval);
}

// u UNITS unit: NULL when u is NULL.
int rts_units(int argc) {
  VM_CHECK_ARGC(argc, 2);
  short q = 0;
  qbx_popShort(&q);
  dec_t u;
  qbx_popDecimal(&u);
  datetime_value v{};
  v.qualifier = static_cast<uint16_t>(q);
  intervalUnits(&v, &u, static_cast<uint16_t>(q));
  mystack_release(2);
  qbx_pushInterval(&v);
  return 1;
}

}  // extern "C"
