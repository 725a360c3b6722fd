// Tests of DATETIME and INTERVAL values: qualifiers and value layout, moving
// between qualifiers, and the arithmetic and comparisons, with a pinned clock.
#include "myDatetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "myDate.h"
#include "support.h"

namespace {

// 2024-06-15 12:00:00.25 UTC.
double pinnedClock() { return 1718452800.25; }

// gtest builds a fresh fixture per test and destroys it after TearDown, so the cleanup in TearDown
// still runs with the test's own environment, and env_ gives the variables back afterwards.
class DatetimeEnv : public ::testing::Test {
 public:
  qbxtest::ScopedEnv env_;  // the variables the test sets, given back at its end
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    // The C library takes the zone from TZ when tzset runs, so this has to follow the change of
    // the variable.
    tzset();
    env_.unset("DBDATE");
    // With the clock pinned to 2024-06-15, values that lack a year, month or day are filled from a
    // known date. AssignAndExtend and Comparisons depend on this.
    dateClockHook = pinnedClock;
    _myDate_cleanup();
  }
  void TearDown() override {
    // The hook is a global pointer, so it is cleared here to keep the pinned time out of tests
    // that do not use this fixture.
    dateClockHook = nullptr;
    _myDate_cleanup();
  }
};

// The first argument counts the decimal digits of the whole value, and the digits of the leading
// unit follow from it. YEAR TO SECOND is 4 for the year plus five units of 2, which makes 14.
constexpr uint16_t kYearToSecond = DTQ_MAKE(14, DTU_YEAR, DTU_SECOND);
constexpr uint16_t kYearToDay = DTQ_MAKE(8, DTU_YEAR, DTU_DAY);
constexpr uint16_t kHourToMinute = DTQ_MAKE(4, DTU_HOUR, DTU_MINUTE);
constexpr uint16_t kDayToSecond = DTQ_MAKE(8, DTU_DAY, DTU_SECOND);  // DAY(2)
constexpr uint16_t kYearToMonth = DTQ_MAKE(6, DTU_YEAR, DTU_MONTH);  // YEAR(4)

// The decimal text of a value's number, e.g. "-53000" or "123040506.5".
std::string decText(const datetime_value& v) {
  // The number is held in base 100: dgts has ndgts digits, exp says how many of them stand before
  // the point, and pos is 1 for plus, 0 for minus and -1 for NULL.
  const dec_t& d = v.value;
  if (d.pos == -1) return "NULL";
  if (d.ndgts == 0) return "0";
  std::string digits;
  // A base-100 digit always gives two characters, so 5 becomes "05" and the later digits stay in
  // their places.
  for (int i = 0; i < d.ndgts; i++) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", d.dgts[i]);
    digits += b;
  }
  // Low zero digits may be absent from the record and are padded back up to the point: digits 10
  // 20 with exp 3 give "1020", then "102000".
  int point = 2 * d.exp;  // decimal digits before the point
  while (static_cast<int>(digits.size()) < point) digits += '0';
  // A value below 1 has no digit before the point. Zeros are put in front until one is there:
  // digit 5 with exp 0 is "05", becomes "005" with the point after the first character, and prints
  // as 0.05.
  while (point <= 0) {
    digits.insert(0, "0");
    point++;
  }
  std::string s = digits.substr(0, static_cast<size_t>(point));
  std::string frac = digits.substr(static_cast<size_t>(point));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  // Leading zeros go, but the last digit stays even when it is zero. If no other digit is found
  // the search gives npos, and the min with size - 1 keeps one "0".
  s.erase(0, std::min(s.find_first_not_of('0'), s.size() - 1));
  if (!frac.empty()) s += "." + frac;
  return (d.pos == 0 ? "-" : "") + s;
}

// Builds a DATETIME. Units outside the qualifier still need valid arguments, so callers pass 0, 1,
// 1 as the date of a time-only value. The check is an EXPECT because gtest's ASSERT macros cannot
// be used in a function that returns a value.
datetime_value dt(uint16_t q, int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  datetime_value v{};
  v.qualifier = q;
  EXPECT_EQ(datetimeSetUnits(&v, y, mo, d, h, mi, s, us), 0);
  return v;
}

// Builds an INTERVAL from non-negative units; intervalSetUnits refuses a negative one, as
// UnitRangesAndDates shows, so the sign is set on the decimal afterwards.
datetime_value iv(uint16_t q, int sign, int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  datetime_value v{};
  v.qualifier = q;
  EXPECT_EQ(intervalSetUnits(&v, y, mo, d, h, mi, s, us), 0);
  // A zero has no digits and keeps its plus sign, because pos 0 without digits is not a normal
  // zero; ValueLayout shows such a record being read as NULL.
  if (sign < 0 && v.value.ndgts) v.value.pos = 0;
  return v;
}

// All seven units side by side, so that one comparison checks a full result and shows units that
// should have stayed zero.
struct Units {
  int y, mo, d, h, mi, s, us;
  bool operator==(const Units&) const = default;
};
// gtest finds this operator and uses it to print both sides when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Units& u) {
  return o << u.y << "-" << u.mo << "-" << u.d << " " << u.h << ":" << u.mi << ":" << u.s << "." << u.us;
}
Units units(const datetime_value& v) {
  Units u;
  datetimeGetUnits(&v, &u.y, &u.mo, &u.d, &u.h, &u.mi, &u.s, &u.us);
  return u;
}
// The interval counterpart of units(). The tests call it on positive results and check negative
// ones through decText, where the sign is visible.
Units ivUnits(const datetime_value& v) {
  Units u;
  intervalGetUnits(&v, &u.y, &u.mo, &u.d, &u.h, &u.mi, &u.s, &u.us);
  return u;
}

TEST_F(DatetimeEnv, QualifiersAndNames) {
  EXPECT_EQ(DTQ_DEFAULT, DTQ_MAKE(17, DTU_YEAR, DTU_FRAC3));
  EXPECT_EQ(kYearToSecond, 0x0e0a);
  // The high byte holds the digit count, the next four bits the first unit and the low four bits
  // the last one. Here 9 digits run from unit 4, DAY, to unit 10, SECOND.
  EXPECT_EQ(DTQ_MAKE(9, DTU_DAY, DTU_SECOND), 0x094a);
  EXPECT_EQ(kYearToMonth, 0x0602);
  // The leading precision is what remains after two digits for each later unit: 9 less 6 for HOUR,
  // MINUTE and SECOND leaves DAY(3).
  EXPECT_EQ(DTQ_LEADING(0x094a), 3);
  // The refused qualifiers run backwards, from DAY to YEAR, or use the odd codes 1 and 3, which
  // fall between the units of the date part.
  struct Case { uint16_t q; int ok; } cases[] = {
      {0x110d, 1}, {0x0e0a, 1}, {DTQ_MAKE(2, DTU_FRAC1, DTU_FRAC2), 1}, {DTQ_MAKE(4, DTU_DAY, DTU_YEAR), 0},
      {DTQ_MAKE(4, 1, DTU_DAY), 0}, {DTQ_MAKE(4, DTU_YEAR, 3), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(datetimeCheckQualifier(&c.q), c.ok) << std::hex << c.q;
  EXPECT_STREQ(dtUnitNames[DTU_FRAC3], "FRACTION");
  EXPECT_STREQ(dtUnitNames[DTU_FRAC2], "FRACTION(2)");
  EXPECT_STREQ(dtUnitNames[DTU_MINUTE], "MINUTE");
  EXPECT_STREQ(dtUnitNames[3], "");
}

TEST_F(DatetimeEnv, ValueLayout) {
  EXPECT_EQ(decText(dt(kYearToSecond, 2024, 1, 5, 10, 20, 30)), "20240105102030");
  // Units below the last one are still present as zero pairs down to SECOND, so the decimal point
  // always follows the seconds and values with different qualifiers line up.
  EXPECT_EQ(decText(dt(kYearToDay, 2024, 1, 5)), "20240105000000");
  EXPECT_EQ(decText(iv(kHourToMinute, -1, 0, 0, 0, 5, 30)), "-53000");
  // The leading unit may take more than two digits: 123 days, then 04, 05 and 06.
  EXPECT_EQ(decText(iv(DTQ_MAKE(9, DTU_DAY, DTU_SECOND), 1, 0, 0, 123, 4, 5, 6)), "123040506");
  EXPECT_EQ(decText(iv(DTQ_MAKE(14, DTU_DAY, DTU_FRAC5), 1, 0, 0, 123, 4, 5, 6, 500000)), "123040506.5");
  // INTERVAL MINUTE(3) TO SECOND 125:30 keeps 125 minutes in the leading unit.
  datetime_value m = iv(DTQ_MAKE(5, DTU_MINUTE, DTU_SECOND), 1, 0, 0, 0, 0, 125, 30);
  EXPECT_EQ(decText(m), "12530");
  // Fractions keep their first n digits.
  EXPECT_EQ(decText(dt(DTQ_MAKE(4, DTU_SECOND, DTU_FRAC2), 0, 1, 1, 0, 0, 7, 567891)), "7.56");
  // The microseconds 567891 are cut, not rounded. Two places give 56 where rounding would give 57,
  // and five places give 56789.
  EXPECT_EQ(decText(dt(DTQ_MAKE(7, DTU_SECOND, DTU_FRAC5), 0, 1, 1, 0, 0, 7, 567891)), "7.56789");
  datetime_value f = dt(DTQ_DEFAULT, 2024, 1, 5, 10, 20, 30, 123456);
  // The default qualifier ends at three fraction digits, so 123456 microseconds come back as
  // 123000.
  EXPECT_EQ(units(f), (Units{2024, 1, 5, 10, 20, 30, 123000}));
  // NULL keeps the qualifier.
  datetimeSetNull(&f);
  EXPECT_TRUE(datetimeIsNull(&f));
  EXPECT_EQ(f.qualifier, DTQ_DEFAULT);
  datetime_value z{};
  // A zeroed record has pos 0 and no digits, and it counts as NULL.
  z.value.pos = 0;
  EXPECT_TRUE(intervalIsNull(&z));
}

TEST_F(DatetimeEnv, UnitRangesAndDates) {
  datetime_value v{};
  v.qualifier = DTQ_MAKE(4, DTU_MONTH, DTU_DAY);
  EXPECT_EQ(datetimeSetUnits(&v, 0, 2, 29, 0, 0, 0, 0), 0);  // checked against year 4
  EXPECT_EQ(units(v).d, 29);
  // No year has a February 30, so the call fails, and it also leaves the value NULL instead of
  // keeping the earlier February 29.
  EXPECT_EQ(datetimeSetUnits(&v, 0, 2, 30, 0, 0, 0, 0), -1);
  EXPECT_TRUE(datetimeIsNull(&v));
  v.qualifier = kYearToSecond;
  // A bad date returns -1 but hour 24 returns 0 with a NULL value, so the return code alone does
  // not tell whether a value was stored.
  EXPECT_EQ(datetimeSetUnits(&v, 2024, 1, 1, 24, 0, 0, 0), 0);  // the time unit leaves it NULL
  EXPECT_TRUE(datetimeIsNull(&v));
  v.qualifier = kHourToMinute;
  EXPECT_EQ(intervalSetUnits(&v, 0, 0, 0, 100, 0, 0, 0), -1);  // HOUR(2)
  // Units after the leading one may exceed their normal range and are carried upward: 1 hour and
  // 90 minutes become 2:30.
  EXPECT_EQ(intervalSetUnits(&v, 0, 0, 0, 1, 90, 0, 0), 0);    // carried into hours
  EXPECT_EQ(ivUnits(v), (Units{0, 0, 0, 2, 30, 0, 0}));
  EXPECT_EQ(intervalSetUnits(&v, 0, 0, 0, -1, 0, 0, 0), -1);
}

TEST_F(DatetimeEnv, AssignAndExtend) {
  // HOUR TO MINUTE into YEAR TO SECOND takes today's date.
  datetime_value src = dt(kHourToMinute, 0, 1, 1, 10, 20);
  datetime_value dst{};
  // The target's qualifier is an input: it decides which units are kept, filled or dropped, so it
  // must be set before the call.
  dst.qualifier = kYearToSecond;
  EXPECT_EQ(datetimeAssign(&dst, &src), 0);
  EXPECT_EQ(units(dst), (Units{2024, 6, 15, 10, 20, 0, 0}));
  datetime_value full = dt(kYearToSecond, 2024, 1, 5, 10, 20, 30);
  datetime_value hm{};
  hm.qualifier = kHourToMinute;
  EXPECT_EQ(datetimeExtend(&full, &hm), 0);
  // Going to fewer units drops the 30 seconds, and the seconds pair reads as zero.
  EXPECT_EQ(decText(hm), "102000");
  // DAY TO DAY 31 extended into June (today's month) does not exist.
  datetime_value d31 = dt(DTQ_MAKE(2, DTU_DAY, DTU_DAY), 0, 1, 31);
  datetime_value ymd{};
  ymd.qualifier = kYearToDay;
  EXPECT_EQ(datetimeExtend(&d31, &ymd), -1263);
  EXPECT_TRUE(datetimeIsNull(&ymd));
  // DATE to and from DATETIME.
  int32_t day;
  // An ASSERT, because the checks below use day and would mean nothing without it.
  ASSERT_EQ(mdyToDate(&day, 1, 5, 2024), 0);
  datetime_value fromDate{};
  fromDate.qualifier = kYearToSecond;
  EXPECT_EQ(dateToDatetime(day, &fromDate), 0);
  EXPECT_EQ(decText(fromDate), "20240105000000");
  int32_t back;
  // The time of day is dropped: 10:20:30 on January 5 gives the same day number as the date alone.
  EXPECT_EQ(datetimeToDate(&back, &full), 0);
  EXPECT_EQ(back, day);
  // NULL passes through both directions as NULL with return code 0, so it is not an error.
  EXPECT_EQ(dateToDatetime(DATE_NULL, &fromDate), 0);
  EXPECT_TRUE(datetimeIsNull(&fromDate));
  EXPECT_EQ(datetimeToDate(&back, &fromDate), 0);
  EXPECT_EQ(back, DATE_NULL);
  dtTimeStamp ts;
  datetime_value hms = dt(DTQ_MAKE(6, DTU_HOUR, DTU_SECOND), 0, 1, 1, 10, 20, 30);
  EXPECT_EQ(datetimeToTimeStamp(&hms, &ts), 0);
  // A missing date becomes 1900-01-01 in a time stamp, unlike datetimeAssign, which takes it from
  // the clock. The fields are packed into one number so a single check covers three.
  EXPECT_EQ(ts.year * 10000 + ts.month * 100 + ts.day, 19000101);
  EXPECT_EQ(ts.hour * 10000 + ts.minute * 100 + ts.second, 102030);
}

TEST_F(DatetimeEnv, IntervalAssignFoldsAndChecks) {
  // The source is 1 day 02:03:04. Converting folds the higher units into the target's leading one:
  // 26 hours 03 minutes, or 26 * 60 + 3 = 1563 minutes and 4 seconds.
  datetime_value src = iv(kDayToSecond, 1, 0, 0, 1, 2, 3, 4);
  struct Case { uint16_t q; int rc; std::string text; } cases[] = {
      {DTQ_MAKE(5, DTU_HOUR, DTU_MINUTE), 0, "260300"},      // HOUR(3) TO MINUTE: seconds dropped
      {DTQ_MAKE(3, DTU_HOUR, DTU_MINUTE), -1265, "NULL"},    // HOUR(1) TO MINUTE
      {kYearToMonth, -1266, "NULL"},
      {DTQ_MAKE(9, DTU_MINUTE, DTU_SECOND), 0, "156304"},    // MINUTE(5) TO SECOND
      {DTQ_MAKE(2, DTU_DAY, DTU_DAY), 0, "1000000"},
  };
  // HOUR(1) cannot hold 26 and gives -1265. YEAR TO MONTH gives -1266, because days have no fixed
  // length in months.
  for (const Case& c : cases) {
    datetime_value t{};
    t.qualifier = c.q;
    EXPECT_EQ(intervalAssign(&t, &src), c.rc) << std::hex << c.q;
    EXPECT_EQ(decText(t), c.text) << std::hex << c.q;
    // The target keeps its qualifier even when the assignment fails and the value becomes NULL.
    EXPECT_EQ(t.qualifier, c.q);
  }
  int total;
  unsigned us;
  EXPECT_EQ(intervalToMSU(&src, &total, &us), 0);
  // Day-time intervals are counted in seconds: 86400 + 7200 + 180 + 4 = 93784.
  EXPECT_EQ(total, 93784);
  datetime_value ym = iv(kYearToMonth, -1, 1, 6, 0);
  EXPECT_EQ(intervalToMSU(&ym, &total, &us), 0);
  // Year-month intervals are counted in months instead, so 1 year 6 months with a minus sign is
  // -18. The caller has to know the class of the interval to read the total.
  EXPECT_EQ(total, -18);
  datetime_value big = iv(DTQ_MAKE(9, DTU_DAY, DTU_DAY), 1, 0, 0, 999999999);
  // 999999999 days are about 8.6E13 seconds, far more than an int total can hold.
  EXPECT_EQ(intervalToMSU(&big, &total, &us), -1265);
}

TEST_F(DatetimeEnv, IntervalUnits) {
  // Builds a decimal from pairs of characters, one pair per base-100 digit, so the string needs an
  // even length. "012345" with exp 3 is digits 1, 23, 45, which is 12345.
  auto decOf = [](const char* digits, int exp, int pos) {
    dec_t d{};
    d.exp = static_cast<int16_t>(exp);
    d.pos = static_cast<int16_t>(pos);
    for (int i = 0; digits[2 * i]; i++) d.dgts[d.ndgts++] = static_cast<unsigned char>((digits[2 * i] - '0') * 10 + digits[2 * i + 1] - '0');
    return d;
  };
  datetime_value r{};
  dec_t n45 = decOf("45", 1, 1);
  EXPECT_EQ(intervalUnits(&r, &n45, DTQ_MAKE(2, DTU_DAY, DTU_DAY)), 0);
  EXPECT_EQ(ivUnits(r).d, 45);
  // 12345 days do not fit DAY(2): an error, never 45 days.
  dec_t n12345 = decOf("012345", 3, 1);
  EXPECT_EQ(intervalUnits(&r, &n12345, DTQ_MAKE(2, DTU_DAY, DTU_DAY)), -1265);
  EXPECT_TRUE(intervalIsNull(&r));
  // 1000 days do not fit DAY(3) either, though two base-100 digits would hold them.
  dec_t n1000 = decOf("10", 2, 1);
  EXPECT_EQ(intervalUnits(&r, &n1000, DTQ_MAKE(3, DTU_DAY, DTU_DAY)), -1265);
  dec_t neg = decOf("9050", 1, 0);  // -90.5 hours: the fraction is dropped
  EXPECT_EQ(intervalUnits(&r, &neg, DTQ_MAKE(3, DTU_HOUR, DTU_HOUR)), 0);
  EXPECT_EQ(decText(r), "-900000");
  dec_t half = decOf("50", 0, 1);
  // With a fraction-only qualifier the number counts seconds, so 0.5 is half a second.
  EXPECT_EQ(intervalUnits(&r, &half, DTQ_MAKE(3, DTU_FRAC1, DTU_FRAC3)), 0);
  EXPECT_EQ(decText(r), "0.5");
  // A fraction-only qualifier has no place for whole seconds, so 45 is refused.
  EXPECT_EQ(intervalUnits(&r, &n45, DTQ_MAKE(3, DTU_FRAC1, DTU_FRAC3)), -1265);
}

TEST_F(DatetimeEnv, DatetimePlusInterval) {
  const uint16_t oneMonthQ = DTQ_MAKE(2, DTU_MONTH, DTU_MONTH), oneYearQ = DTQ_MAKE(4, DTU_YEAR, DTU_YEAR);
  const uint16_t hourQ = DTQ_MAKE(2, DTU_HOUR, DTU_HOUR), dayQ = DTQ_MAKE(2, DTU_DAY, DTU_DAY);
  // Month steps keep the day and cut it to the end of a shorter month: January 31 plus one month
  // is February 29 in 2024 and 28 in 2023. Day and time steps carry through instead. Leaving the
  // years 1 to 9999 gives -1204 for day steps and -1267 for month steps.
  struct Case {
    datetime_value a;
    datetime_value b;
    bool subtract;
    int rc;
    // Compared only when rc is 0; failing rows fill it with zeros.
    Units expect;
  } cases[] = {
      {dt(kYearToDay, 2024, 1, 31), iv(oneMonthQ, 1, 0, 1, 0), false, 0, {2024, 2, 29, 0, 0, 0, 0}},
      {dt(kYearToDay, 2023, 1, 31), iv(oneMonthQ, 1, 0, 1, 0), false, 0, {2023, 2, 28, 0, 0, 0, 0}},
      {dt(kYearToDay, 2024, 2, 29), iv(oneYearQ, 1, 1, 0, 0), false, 0, {2025, 2, 28, 0, 0, 0, 0}},
      {dt(kYearToDay, 2024, 3, 31), iv(oneMonthQ, 1, 0, 1, 0), true, 0, {2024, 2, 29, 0, 0, 0, 0}},
      {dt(kYearToDay, 2024, 1, 15), iv(kYearToMonth, 1, 1, 11, 0), false, 0, {2025, 12, 15, 0, 0, 0, 0}},
      {dt(kYearToDay, 2024, 1, 15), iv(kYearToMonth, -1, 0, 13, 0), false, 0, {2022, 12, 15, 0, 0, 0, 0}},
      {dt(kYearToSecond, 2024, 3, 1, 0, 30), iv(hourQ, 1, 0, 0, 0, 1), true, 0, {2024, 2, 29, 23, 30, 0, 0}},
      {dt(kYearToSecond, 2024, 12, 31, 23, 59, 59), iv(kDayToSecond, 1, 0, 0, 0, 0, 0, 1), false, 0,
       {2025, 1, 1, 0, 0, 0, 0}},
      {dt(kYearToSecond, 2024, 1, 1), iv(kDayToSecond, -1, 0, 0, 1, 0, 0, 1), false, 0,
       {2023, 12, 30, 23, 59, 59, 0}},
      {dt(kYearToDay, 9999, 12, 31), iv(dayQ, 1, 0, 0, 1), false, -1204, {0, 0, 0, 0, 0, 0, 0}},
      {dt(kYearToDay, 1, 1, 1), iv(dayQ, 1, 0, 0, 1), true, -1204, {0, 0, 0, 0, 0, 0, 0}},
      {dt(kYearToDay, 1, 1, 1), iv(oneMonthQ, 1, 0, 1, 0), true, -1267, {0, 0, 0, 0, 0, 0, 0}},
      {dt(kYearToDay, 9999, 12, 1), iv(oneYearQ, 1, 1, 0, 0), false, -1267, {0, 0, 0, 0, 0, 0, 0}},
  };
  int i = 0;
  for (const Case& c : cases) {
    datetime_value r{};
    int rc = c.subtract ? datetimeSubIn(&c.a, &c.b, &r) : datetimeAdd(&c.a, &c.b, &r);
    EXPECT_EQ(rc, c.rc) << "case " << i;
    // r starts with a zero qualifier, so this shows that the call sets it from the first operand,
    // on failure too.
    EXPECT_EQ(r.qualifier, c.a.qualifier) << "case " << i;
    if (c.rc == 0) {
      EXPECT_EQ(units(r), c.expect) << "case " << i;
    } else {
      EXPECT_TRUE(datetimeIsNull(&r)) << "case " << i;
    }
    i++;
  }
  // A NULL operand gives NULL and 0.
  datetime_value n = dt(kYearToDay, 2024, 1, 1), r{};
  datetime_value nullIv = iv(dayQ, 1, 0, 0, 1);
  intervalSetNull(&nullIv);
  EXPECT_EQ(datetimeAdd(&n, &nullIv, &r), 0);
  EXPECT_TRUE(datetimeIsNull(&r));
}

TEST_F(DatetimeEnv, DatetimeMinusDatetime) {
  datetime_value r{};
  datetime_value a = dt(kYearToSecond, 2024, 1, 2), b = dt(kYearToSecond, 2024, 1, 1, 12);
  EXPECT_EQ(datetimeSubDt(&a, &b, &r), 0);
  // The result keeps the 14 digits of the operands, which makes it DAY(8) TO SECOND: 14 less 6 for
  // the three later units.
  EXPECT_EQ(r.qualifier, DTQ_MAKE(14, DTU_DAY, DTU_SECOND));
  EXPECT_EQ(decText(r), "120000");
  EXPECT_EQ(datetimeSubDt(&b, &a, &r), 0);
  EXPECT_EQ(decText(r), "-120000");
  // HOUR TO MINUTE: only the units present count.
  datetime_value h1 = dt(kHourToMinute, 0, 1, 1, 10), h2 = dt(kHourToMinute, 0, 1, 1, 9, 30);
  EXPECT_EQ(datetimeSubDt(&h1, &h2, &r), 0);
  EXPECT_EQ(r.qualifier, kHourToMinute);
  EXPECT_EQ(decText(r), "3000");
  // Year-month qualifiers.
  datetime_value m1 = dt(kYearToMonth, 2024, 5, 1), m2 = dt(kYearToMonth, 2023, 7, 1);
  EXPECT_EQ(datetimeSubDt(&m1, &m2, &r), 0);
  EXPECT_EQ(r.qualifier, DTQ_MAKE(6, DTU_YEAR, DTU_MONTH));
  // From July 2023 to May 2024 is 10 months, which stays below one year.
  EXPECT_EQ(ivUnits(r), (Units{0, 10, 0, 0, 0, 0, 0}));
  // Leading precision exceeded: DAY(2) TO HOUR against a date long ago.
  datetime_value dh = dt(DTQ_MAKE(4, DTU_DAY, DTU_HOUR), 0, 1, 15, 10);
  datetime_value old = dt(DTQ_MAKE(10, DTU_YEAR, DTU_HOUR), 1900, 1, 1, 0);
  // DAY(2) holds at most 99 days, while the way back to 1900 is some 45,000.
  EXPECT_EQ(datetimeSubDt(&dh, &old, &r), -1265);
  EXPECT_TRUE(intervalIsNull(&r));
  // With a result qualifier.
  r = {};
  // datetimeSubDt chooses the result qualifier itself; datetimeSubDt2 reads it from the result
  // record, so it must be set before the call.
  r.qualifier = DTQ_MAKE(6, DTU_HOUR, DTU_SECOND);  // HOUR(2) TO SECOND
  EXPECT_EQ(datetimeSubDt2(&a, &b, &r), 0);
  EXPECT_EQ(decText(r), "120000");
  r.qualifier = kYearToMonth;
  EXPECT_EQ(datetimeSubDt2(&a, &b, &r), -1266);
  r.qualifier = DTQ_MAKE(8, DTU_MINUTE, DTU_SECOND);  // MINUTE(6) TO SECOND
  EXPECT_EQ(datetimeSubDt2(&a, &b, &r), 0);
  // The 12 hours between a and b become 720 minutes and 00 seconds.
  EXPECT_EQ(decText(r), "72000");
  r.qualifier = DTQ_MAKE(3, DTU_MINUTE, DTU_MINUTE);  // MINUTE(3): 720 does fit
  EXPECT_EQ(datetimeSubDt2(&a, &b, &r), 0);
  r.qualifier = DTQ_MAKE(2, DTU_MINUTE, DTU_MINUTE);
  // 720 needs three digits, and two are available.
  EXPECT_EQ(datetimeSubDt2(&a, &b, &r), -1265);
}

TEST_F(DatetimeEnv, IntervalPlusMinus) {
  datetime_value r{};
  datetime_value a = iv(kDayToSecond, 1, 0, 0, 0, 23, 59, 59), b = iv(kDayToSecond, 1, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(intervalAdd(&a, &b, &r), 0);
  EXPECT_EQ(ivUnits(r), (Units{0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(intervalSub(&b, &a, &r), 0);
  // 1 second minus 23:59:59 crosses zero, and the sign applies to the whole 23:59:58.
  EXPECT_EQ(decText(r), "-235958");
  datetime_value ym1 = iv(kYearToMonth, 1, 1, 6, 0), ym2 = iv(kYearToMonth, 1, 0, 9, 0);
  EXPECT_EQ(intervalAdd(&ym1, &ym2, &r), 0);
  EXPECT_EQ(ivUnits(r), (Units{2, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(intervalSub(&ym2, &ym1, &r), 0);
  EXPECT_EQ(decText(r), "-900000000");  // units below MONTH down to SECOND are zero
  // The sum does not fit HOUR(2): an error, not a NULL reported as success.
  datetime_value h99 = iv(kHourToMinute, 1, 0, 0, 0, 99, 0), h1 = iv(kHourToMinute, 1, 0, 0, 0, 1, 0);
  EXPECT_EQ(intervalAdd(&h99, &h1, &r), -1265);
  EXPECT_TRUE(intervalIsNull(&r));
}

TEST_F(DatetimeEnv, IntervalScaleAndDivide) {
  datetime_value r{};
  datetime_value hm = iv(kHourToMinute, 1, 0, 0, 0, 1, 30);
  // The base is 90 minutes. Times 2.5 it is 225 minutes, or 3:45. Times 1/90 it must be one full
  // minute, although 1/90 has no exact double.
  struct Case { double x; std::string text; } cases[] = {{2.5, "34500"}, {-1, "-13000"}, {0, "0"}, {1.0 / 90, "100"}};
  for (const Case& c : cases) {
    EXPECT_EQ(intervalMul(&hm, c.x, &r), 0) << c.x;
    // Multiplying widens the leading unit to nine digits, HOUR(9) TO MINUTE, so a larger product
    // has room.
    EXPECT_EQ(r.qualifier, DTQ_MAKE(11, DTU_HOUR, DTU_MINUTE)) << c.x;
    EXPECT_EQ(decText(r), c.text) << c.x;
  }
  datetime_value ym = iv(kYearToMonth, 1, 1, 6, 0);
  EXPECT_EQ(intervalMul(&ym, 0.5, &r), 0);
  EXPECT_EQ(ivUnits(r), (Units{0, 9, 0, 0, 0, 0, 0}));
  datetime_value frac = iv(DTQ_MAKE(11, DTU_DAY, DTU_FRAC3), 1, 0, 0, 0, 0, 0, 1, 500000);
  EXPECT_EQ(intervalMul(&frac, 3, &r), 0);
  EXPECT_EQ(decText(r), "4.5");
  // Overflow of the leading unit.
  datetime_value big = iv(DTQ_MAKE(9, DTU_DAY, DTU_DAY), 1, 0, 0, 999999999);
  EXPECT_EQ(intervalMul(&big, 2, &r), -1265);
  EXPECT_TRUE(intervalIsNull(&r));
  EXPECT_EQ(intervalMul(&big, INFINITY, &r), -1265);
  EXPECT_EQ(intervalDivDbl(&hm, 2, &r), 0);
  // Division keeps the qualifier of its operand, so the quotient has to fit HOUR(2), as the 150
  // hours below do not.
  EXPECT_EQ(r.qualifier, kHourToMinute);
  EXPECT_EQ(decText(r), "4500");
  EXPECT_EQ(intervalDivDbl(&hm, 0.01, &r), -1265);  // 150 hours in HOUR(2)
  EXPECT_EQ(intervalDivDbl(&hm, 0, &r), -1202);
  EXPECT_TRUE(intervalIsNull(&r));

  double q;
  datetime_value day = iv(kDayToSecond, 1, 0, 0, 1), six = iv(DTQ_MAKE(2, DTU_HOUR, DTU_HOUR), 1, 0, 0, 0, 6);
  // The operands may have different qualifiers as long as both are day-time: 24 hours by 6 hours
  // is 4.
  EXPECT_EQ(intervalDivInv(&day, &six, &q), 0);
  EXPECT_DOUBLE_EQ(q, 4.0);
  EXPECT_EQ(intervalDivInv(&ym, &day, &q), -1266);
  // The quotient is a double and has no NULL, so NaN marks the failure.
  EXPECT_TRUE(std::isnan(q));
  datetime_value zero = iv(kDayToSecond, 1, 0, 0, 0);
  EXPECT_EQ(intervalDivInv(&day, &zero, &q), -1202);
  EXPECT_TRUE(std::isnan(q));
  EXPECT_EQ(intervalDivInv(&ym, &ym, &q), 0);
  EXPECT_DOUBLE_EQ(q, 1.0);
}

TEST_F(DatetimeEnv, Comparisons) {
  datetime_value m1 = iv(kHourToMinute, -1, 0, 0, 0, 1, 0), p30 = iv(kHourToMinute, 1, 0, 0, 0, 0, 30);
  datetime_value m2 = iv(kHourToMinute, -1, 0, 0, 0, 2, 0);
  // The signs must count: by size alone, one hour would come out above 30 minutes.
  EXPECT_LT(intervalCmp(&m1, &p30), 0);
  EXPECT_LT(intervalCmp(&m2, &m1), 0);
  EXPECT_GT(intervalCmp(&p30, &m1), 0);
  datetime_value d90 = iv(DTQ_MAKE(4, DTU_MINUTE, DTU_MINUTE), 1, 0, 0, 0, 0, 90);
  datetime_value h130 = iv(kHourToMinute, 1, 0, 0, 0, 1, 30);
  // Values are compared by length of time, not by their stored digits: 90 minutes equal 1:30.
  EXPECT_EQ(intervalCmp(&d90, &h130), 0);
  datetime_value a = dt(kYearToSecond, 2024, 6, 15, 10), b = dt(kHourToMinute, 0, 1, 1, 10, 1);
  EXPECT_LT(datetimeCmp(&a, &b), 0);  // b is today at 10:01
  EXPECT_EQ(datetimeCmp(&a, &a), 0);
  datetimeSetNull(&b);
  // A comparison with NULL gives 0, the same as equality, so a caller that must tell them apart
  // has to test for NULL first.
  EXPECT_EQ(datetimeCmp(&a, &b), 0);
}

TEST_F(DatetimeEnv, DebugLines) {
  datetime_value v = dt(kHourToMinute, 0, 1, 1, 10, 20);
  std::string out = qbxtest::captureStderr([&] { datetimeDebug(&v); });
  // The qualifier prints in hex, followed by its start, end and digit count. The digit count 2,
  // exponent 3 and digits 10 20 of the number come next; the zero seconds are not stored.
  EXPECT_EQ(out, "datetime: 468 S: 6 E: 8 L: 4  2  3  10 20\n");
}

}  // namespace
