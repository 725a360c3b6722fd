// Tests of the DATETIME and INTERVAL standard text, the clock conversions and
// the %-directive formats, in UTC with a pinned clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "myDate.h"
#include "myDatetime.h"
#include "myDatetimeClock.h"
#include "myDatetimeFormat.h"
#include "myDatetimeText.h"
#include "support.h"

namespace {

// 2024-06-15 12:00:00.25 UTC, a Saturday.
double pinnedClock() { return 1718452800.25; }

class DatetimeText : public ::testing::Test {
 public:
  qbxtest::ScopedEnv env_;  // the variables the test sets, given back at its end
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    tzset();
    env_.unset("DBDATE");
    env_.unset("DBCENTURY");
    dateClockHook = pinnedClock;
    _myDate_cleanup();
  }
  void TearDown() override {
    dateClockHook = nullptr;
    _myDate_cleanup();
  }
};

constexpr uint16_t kYearToSecond = DTQ_MAKE(14, DTU_YEAR, DTU_SECOND);
constexpr uint16_t kYearToFrac3 = DTQ_DEFAULT;
constexpr uint16_t kYearToFrac5 = DTQ_MAKE(19, DTU_YEAR, DTU_FRAC5);
constexpr uint16_t kYearToDay = DTQ_MAKE(8, DTU_YEAR, DTU_DAY);
constexpr uint16_t kMonthToDay = DTQ_MAKE(4, DTU_MONTH, DTU_DAY);
constexpr uint16_t kHourToMinute = DTQ_MAKE(4, DTU_HOUR, DTU_MINUTE);
constexpr uint16_t kHourToSecond = DTQ_MAKE(6, DTU_HOUR, DTU_SECOND);
constexpr uint16_t kFracToFrac3 = DTQ_MAKE(3, DTU_FRAC1, DTU_FRAC3);
constexpr uint16_t kIvDay3ToSecond = 0x094a;
constexpr uint16_t kIvDay2ToSecond = DTQ_MAKE(8, DTU_DAY, DTU_SECOND);
constexpr uint16_t kIvHour2ToMinute = DTQ_MAKE(4, DTU_HOUR, DTU_MINUTE);
constexpr uint16_t kIvHour3ToMinute = DTQ_MAKE(5, DTU_HOUR, DTU_MINUTE);
constexpr uint16_t kIvMinute3ToSecond = DTQ_MAKE(5, DTU_MINUTE, DTU_SECOND);
constexpr uint16_t kIvYear4ToMonth = 0x0602;
constexpr uint16_t kIvHour9ToMinute = DTQ_MAKE(11, DTU_HOUR, DTU_MINUTE);

std::string dtText(const datetime_value& v) {
  char buf[64];
  datetimeToAsc(&v, buf, sizeof buf);
  return buf;
}
std::string ivText(const datetime_value& v) {
  char buf[64];
  intervalToAsc(&v, buf, sizeof buf);
  return buf;
}

datetime_value dt(const char* s, uint16_t q) {
  datetime_value v{};
  v.qualifier = q;
  EXPECT_EQ(datetimeCvAsc(s, &v, 0), 0) << s;
  return v;
}
datetime_value iv(const char* s, uint16_t q) {
  datetime_value v{};
  v.qualifier = q;
  EXPECT_EQ(intervalCvAsc(s, &v), 0) << s;
  return v;
}

TEST_F(DatetimeText, Writing) {
  EXPECT_EQ(dtText(dt("2024-01-05 10:20:30.123", kYearToFrac3)), "2024-01-05 10:20:30.123");
  EXPECT_EQ(dtText(dt("10:20", kHourToMinute)), "10:20");
  EXPECT_EQ(dtText(dt("0002-03-04", kYearToDay)), "0002-03-04");
  EXPECT_EQ(ivText(iv("1 02:03:04", kIvDay3ToSecond)), "   1 02:03:04");
  EXPECT_EQ(ivText(iv("-5:30", kIvHour2ToMinute)), " -5:30");
  EXPECT_EQ(ivText(iv("125:30", kIvMinute3ToSecond)), " 125:30");
  EXPECT_EQ(ivText(iv("-12-03", kIvYear4ToMonth)), "  -12-03");
  EXPECT_EQ(dtText(dt(".5", kFracToFrac3)), ".500");

  // An INTERVAL moved to a later leading unit folds the units above it.
  datetime_value a = iv("1 02:03:04", kIvDay2ToSecond), b{};
  b.qualifier = kIvHour3ToMinute;
  ASSERT_EQ(intervalAssign(&b, &a), 0);
  EXPECT_EQ(ivText(b), "  26:03");

  // Too small a buffer: size - 1 asterisks and -1.
  char small[10];
  datetime_value v = dt("2024-01-05 10:20:30", kYearToSecond);
  EXPECT_EQ(datetimeToAsc(&v, small, sizeof small), -1);
  EXPECT_STREQ(small, "*********");
  char exact[20];
  EXPECT_EQ(datetimeToAsc(&v, exact, sizeof exact), 19);

  datetime_value null{};
  null.qualifier = kYearToSecond;
  datetimeSetNull(&null);
  EXPECT_EQ(datetimeToAsc(&null, exact, sizeof exact), 0);
  EXPECT_STREQ(exact, "");

  EXPECT_EQ(datetimeFormatWidth(kYearToSecond, 0), 19);
  EXPECT_EQ(datetimeFormatWidth(kYearToFrac3, 0), 23);
  EXPECT_EQ(datetimeFormatWidth(kHourToMinute, 0), 5);
  EXPECT_EQ(datetimeFormatWidth(kFracToFrac3, 0), 4);
  EXPECT_EQ(datetimeFormatWidth(kIvDay3ToSecond, 1), 13);
  EXPECT_EQ(datetimeFormatWidth(kIvHour2ToMinute, 1), 6);
}

TEST_F(DatetimeText, Reading) {
  struct Case {
    bool interval;
    uint16_t q;
    const char* text;
    int rcLenient;
    int rcStrict;
    const char* result;  // of the lenient form; "NULL" for NULL
  };
  const Case cases[] = {
      {false, kYearToSecond, "2024-01-05T10:20:30", 0, 0, "2024-01-05 10:20:30"},
      {false, kYearToSecond, "  2024-01-05 10:20:30  ", 0, 0, "2024-01-05 10:20:30"},
      {false, kYearToFrac3, "2024-01-05 10:20:30.1239", 0, -1264, "2024-01-05 10:20:30.123"},
      {false, kYearToFrac3, "2024-01-05 10:20:30", 0, 0, "2024-01-05 10:20:30.000"},
      {false, kYearToSecond, "2024-01-05 10:20:30.5", 0, -1264, "2024-01-05 10:20:30"},
      {false, kYearToSecond, "2024-01-05 10:20:30.", -1262, -1264, "NULL"},
      {false, kYearToFrac5, "2024-1-5 1:2:3.00042", 0, 0, "2024-01-05 01:02:03.00042"},
      {false, kYearToDay, "24-01-05", 0, 0, "2024-01-05"},
      {false, kYearToDay, "12345-01-01", -1261, -1261, "NULL"},
      {false, kYearToDay, "2024-13-01", -1263, -1263, "NULL"},
      {false, kYearToDay, "2023-02-29", -1263, -1263, "NULL"},
      {false, kYearToDay, "2024/01/05", -1262, -1262, "NULL"},
      {false, kYearToDay, "2024-01-", -1262, -1262, "NULL"},
      {false, kYearToDay, "2024-01-05 10", -1264, -1264, "NULL"},
      {false, kYearToDay, "2024-01-05Z", -1264, -1264, "NULL"},
      {false, kMonthToDay, "02-29", 0, 0, "02-29"},
      {false, kHourToSecond, "10:20:3", 0, 0, "10:20:03"},
      {false, kHourToSecond, "10:20:300", -1263, -1263, "NULL"},
      {false, kHourToSecond, "24:00:00", -1263, -1263, "NULL"},
      {false, kHourToSecond, "10:20:30+1", -1264, -1264, "NULL"},
      {false, kFracToFrac3, "0.25", 0, 0, ".250"},
      {false, kFracToFrac3, "1.5", -1263, -1263, "NULL"},
      {false, kYearToSecond, "   ", 0, 0, "NULL"},
      {true, kIvHour2ToMinute, "1:5", 0, 0, "  1:05"},
      {true, kIvHour2ToMinute, "-0:30", 0, 0, " -0:30"},
      {true, kIvHour2ToMinute, "100:00", -1261, -1261, "NULL"},
      {true, kIvHour2ToMinute, "1:60", -1263, -1263, "NULL"},
      {true, kIvDay2ToSecond, "5T10:20:30", -1262, -1262, "NULL"},
      {true, kIvDay3ToSecond, "123 04:05:06.5", 0, -1264, " 123 04:05:06"},
      {true, kIvMinute3ToSecond, "125:30", 0, 0, " 125:30"},
      {true, kIvYear4ToMonth, "2024-11", 0, 0, " 2024-11"},
      {true, kIvYear4ToMonth, "1-12", -1263, -1263, "NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (bool strict : {false, true}) {
      datetime_value v{};
      v.qualifier = c.q;
      int rc = c.interval ? (strict ? intervalCvAscC(c.text, &v) : intervalCvAsc(c.text, &v))
                          : (strict ? datetimeCvAscC(c.text, &v, 'R') : datetimeCvAsc(c.text, &v, 'R'));
      EXPECT_EQ(rc, strict ? c.rcStrict : c.rcLenient) << (strict ? "strict" : "lenient");
      if (rc != 0) {
        EXPECT_TRUE(datetimeIsNull(&v));
      }
      if (!strict) {
        std::string got = datetimeIsNull(&v) ? "NULL" : c.interval ? ivText(v) : dtText(v);
        EXPECT_EQ(got, c.result);
      }
    }
  }
}

TEST_F(DatetimeText, TwoDigitYearsFollowTheCentury) {
  // With the clock in 2024: 99 is 2099 in the current century, 1999 in the past one.
  struct Case {
    int century;
    const char* result;
  };
  for (const Case& c : {Case{'R', "2099-12-31"}, Case{'P', "1999-12-31"}, Case{'C', "1999-12-31"},
                        Case{'F', "2099-12-31"}}) {
    datetime_value v{};
    v.qualifier = kYearToDay;
    ASSERT_EQ(datetimeCvAsc("99-12-31", &v, c.century), 0);
    EXPECT_EQ(dtText(v), c.result) << static_cast<char>(c.century);
  }
  // A three-digit year is taken as it is.
  EXPECT_EQ(dtText(dt("099-12-31", kYearToDay)), "0099-12-31");
}

TEST_F(DatetimeText, Clock) {
  datetime_value v{};
  ASSERT_EQ(datetimeCurrent(&v), 0);
  EXPECT_EQ(v.qualifier, kYearToFrac3);
  EXPECT_EQ(dtText(v), "2024-06-15 12:00:00.250");
  datetime_value u{};
  u.qualifier = kHourToSecond;
  ASSERT_EQ(datetimeCurrentAsUTC(&u), 0);
  EXPECT_EQ(dtText(u), "12:00:00");

  struct Epoch {
    double seconds;
    int rc;
    const char* text;
  };
  const Epoch epochs[] = {
      {0, 0, "1970-01-01 00:00:00.000"},
      {-0.5, 0, "1969-12-31 23:59:59.500"},
      {-1.5, 0, "1969-12-31 23:59:58.500"},
      {1.0009, 0, "1970-01-01 00:00:01.000"},
      {2147483648.0, 0, "2038-01-19 03:14:08.000"},
      {-62135596800.0, 0, "0001-01-01 00:00:00.000"},
      {253402300799.0, 0, "9999-12-31 23:59:59.000"},
      {253402300800.0, -1263, "NULL"},
      {1e300, -1263, "NULL"},
      {INFINITY, -1263, "NULL"},
      {NAN, 0, "NULL"},
  };
  for (const Epoch& e : epochs) {
    SCOPED_TRACE(e.seconds);
    datetime_value x{};
    EXPECT_EQ(datetimeEpochToLocal(&x, e.seconds), e.rc);
    EXPECT_EQ(datetimeIsNull(&x) ? "NULL" : dtText(x), e.text);
  }
  datetime_value m{};
  ASSERT_EQ(datetimeEpochMicroSecondsToLocal(&m, -1), 0);
  EXPECT_EQ(dtText(m), "1969-12-31 23:59:59.999");
  ASSERT_EQ(datetimeEpochMicroSecondsToLocal(&m, INT64_MIN), 0);
  EXPECT_TRUE(datetimeIsNull(&m));

  // A value without a date counts from today.
  datetime_value hm = dt("10:20", kHourToMinute);
  EXPECT_EQ(datetimeToEpoch(&hm), 1718446800.0);
  datetime_value frac = dt("2024-06-15 10:20:00.125", kYearToFrac3);
  EXPECT_EQ(datetimeToEpoch(&frac), 1718446800.125);
  datetime_value null{};
  null.qualifier = kYearToSecond;
  datetimeSetNull(&null);
  EXPECT_TRUE(std::isnan(datetimeToEpoch(&null)));

  // The zone shifts keep the fraction and take the target's qualifier.
  datetime_value src = dt("2024-06-15 10:20:30.123", kYearToFrac3), dst{};
  dst.qualifier = kHourToSecond;
  ASSERT_EQ(datetimeToGMT(&dst, &src), 0);
  EXPECT_EQ(dtText(dst), "10:20:30");
  datetime_value same{};
  ASSERT_EQ(datetimeToLocalTime(&same, &src), 0);
  EXPECT_EQ(same.qualifier, kYearToFrac3);
  EXPECT_EQ(dtText(same), "2024-06-15 10:20:30.123");
}

// ---------------------------------------------------------------------------
// %-directive formats

std::string fmt(const datetime_value& v, const char* f, int* rc = nullptr, int capacity = 80) {
  char buf[128];
  int r = datetimeToFmtAsc(&v, f, buf, capacity);
  if (rc) *rc = r;
  return buf;
}

TEST_F(DatetimeText, FormatWriter) {
  datetime_value v = dt("2024-01-05 10:20:30.12345", kYearToFrac5);  // a Friday
  struct Case {
    const char* format;
    const char* text;
  };
  const Case cases[] = {
      {"%d/%m/%Y %H:%M:%S%F2", "05/01/2024 10:20:30.12"},
      {"%a %A %b %h %B", "Fri Friday Jan Jan January"},
      {"%c", "Fri Jan 05 10:20:30 2024"},
      {"%D|%x|%R|%T|%X", "01/05/24|01/05/24|10:20|10:20:30|10:20:30"},
      {"%r %p %I", "10:20:30 AM AM 10"},
      {"%C %y %iy %iY %Y", "20 24 24 2024 2024"},
      {"[%e] %w %%%n%t", "[ 5] 5 %\n\t"},
      {"%F %F1 %F5", ".123 .1 .12345"},
      {"no directives", "no directives"},
  };
  for (const Case& c : cases) {
    int rc = 1;
    EXPECT_EQ(fmt(v, c.format, &rc), c.text) << c.format;
    EXPECT_EQ(rc, 0);
  }
  datetime_value pm = dt("2024-12-31 00:05:00", kYearToSecond);
  EXPECT_EQ(fmt(pm, "%I %p %a"), "12 AM Tue");
  pm = dt("2024-12-31 12:05:00", kYearToSecond);
  EXPECT_EQ(fmt(pm, "%I %p"), "12 PM");
  pm = dt("0007-12-31 23:05:00", kYearToSecond);
  EXPECT_EQ(fmt(pm, "%I %p %Y %C"), "11 PM 0007 00");

  // Unknown directives empty the buffer; output longer than the capacity is cut.
  int rc = 0;
  EXPECT_EQ(fmt(v, "%Y %q", &rc), "");
  EXPECT_EQ(rc, -1276);
  EXPECT_EQ(fmt(v, "%Y %iq", &rc), "");
  EXPECT_EQ(rc, -1276);
  EXPECT_EQ(fmt(v, "%Y%", &rc), "");
  EXPECT_EQ(rc, -1276);
  EXPECT_EQ(fmt(v, "%Y-%m-%d", &rc, 7), "2024-01");
  EXPECT_EQ(rc, 0);

  // Units outside the qualifier come from today (2024-06-15) or their least value.
  EXPECT_EQ(fmt(dt("10:20", kHourToMinute), "%Y-%m-%d %H:%M:%S"), "2024-06-15 10:20:00");
  datetime_value null{};
  null.qualifier = kYearToSecond;
  datetimeSetNull(&null);
  EXPECT_EQ(fmt(null, "%Y", &rc), "");
  EXPECT_EQ(rc, 0);
}

TEST_F(DatetimeText, FormatParser) {
  struct Case {
    const char* text;
    const char* format;
    int rc;
    uint16_t q;
    const char* result;
  };
  const Case cases[] = {
      {"Fri Jan 05 10:20:30 2024", "", 0, kYearToSecond, "2024-01-05 10:20:30"},
      {"Sat Jan 05 10:20:30 2024", "", -1277, kYearToSecond, "NULL"},
      {"friday JANUARY 5 10:20:30 2024", "%A %B %d %T %Y", 0, kYearToSecond, "2024-01-05 10:20:30"},
      {"05/01/2024 10:20:30.12", "%d/%m/%Y %H:%M:%S%F2", 0, kYearToFrac5, "2024-01-05 10:20:30.12000"},
      {"10:20", "%H:%M", 0, kHourToMinute, "10:20"},
      {" 7:05 pm", "%I:%M %p", 0, kHourToMinute, "19:05"},
      {"  7:05 pm", "%I:%M %p", -1277, kHourToMinute, "NULL"},  // blanks cannot fill the field
      {"12:05 AM", "%I:%M %p", 0, kHourToMinute, "00:05"},
      {"13:05 PM", "%H:%M %p", -1277, kHourToMinute, "NULL"},
      {"01/05/24", "%D", 0, kYearToDay, "2024-01-05"},
      {"19 99-12-31", "%C %y-%m-%d", 0, kYearToDay, "1999-12-31"},
      {"2024-02-30", "%Y-%m-%d", -1263, kYearToDay, "NULL"},
      {"2024-13-01", "%Y-%m-%d", -1263, kYearToDay, "NULL"},
      {"2024-1x-01", "%Y-%m-%d", -1277, kYearToDay, "NULL"},
      {"2024-01-05 extra", "%Y-%m-%d", -1277, kYearToDay, "NULL"},
      {"2024-01-05   ", "%Y-%m-%d", 0, kYearToDay, "2024-01-05"},
      {"2024 01 05", "%Y %m %d", 0, kYearToDay, "2024-01-05"},
      {"20240105", "%Y%m%d", 0, kYearToDay, "2024-01-05"},
      {"2024\n\t01", "%Y%n%m", 0, DTQ_MAKE(6, DTU_YEAR, DTU_MONTH), "2024-01"},
      {"2024 5", "%Y %w", -1277, 0, "NULL"},
      {"2024", "%Y %q", -1276, 0, "NULL"},
      {"", "%Y", 0, 0, "NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.format);
    datetime_value v{};
    EXPECT_EQ(datetimeCvFmtAsc(c.text, c.format, &v), c.rc);
    if (c.rc == 0 && c.q != 0) {
      EXPECT_EQ(v.qualifier, c.q);
    }
    EXPECT_EQ(datetimeIsNull(&v) ? "NULL" : dtText(v), c.result);
  }
  // Writing and reading back through the same format gives the same value.
  datetime_value v = dt("2024-01-05 10:20:30.12345", kYearToFrac5), back{};
  const char* f = "%a, %d %B %Y %I:%M:%S%F5 %p";
  ASSERT_EQ(datetimeCvFmtAsc(fmt(v, f).c_str(), f, &back), 0);
  EXPECT_EQ(dtText(back), dtText(v));
}

TEST_F(DatetimeText, IntervalFormats) {
  datetime_value v = iv("-1 02:03:04.5", DTQ_MAKE(13, DTU_DAY, DTU_FRAC5));
  char buf[64];
  struct Case {
    const char* format;
    int rc;
    const char* text;
  };
  const Case cases[] = {
      {"%H:%M", 0, "-26:03"},
      {"%d %H:%M:%S%F3", 0, "-1 02:03:04.500"},
      {"%M min %S s", 0, "-1563 min 04 s"},
      {"%S%F1", 0, "-93784.5"},
      {"%Y-%m", -1277, ""},
      {"%d %m", -4711, ""},
      {"%H %q", -1276, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intervalToFmtAsc(&v, c.format, buf, 63), c.rc) << c.format;
    EXPECT_STREQ(buf, c.text) << c.format;
  }
  datetime_value ym = iv("3-04", kIvYear4ToMonth);
  EXPECT_EQ(intervalToFmtAsc(&ym, "%m months", buf, 63), 0);
  EXPECT_STREQ(buf, "40 months");
  datetime_value big = iv("999999999", DTQ_MAKE(9, DTU_DAY, DTU_DAY));
  EXPECT_EQ(intervalToFmtAsc(&big, "%H", buf, 63), -1265);

  struct Parse {
    const char* text;
    const char* format;
    int rc;
    const char* result;
  };
  const Parse parses[] = {
      {"-0:00", "%H:%M", 0, "         0:00"},
      {"-26:03", "%H:%M", 0, "       -26:03"},
      {"26:60", "%H:%M", -1263, "NULL"},
      {"1 02:03:04.5", "%d %H:%M:%S%F", 0, "         1 02:03:04.50000"},
      {"3-11", "%Y-%m", 0, "         3-11"},
      {"3-12", "%Y-%m", -1263, "NULL"},
      {"3 x", "%Y-%m", -1277, "NULL"},
      {"3", "%Y %q", -1276, "NULL"},
      {"3", "", -1277, "NULL"},
      {"3", "%d-%m", -4711, "NULL"},
      {"", "%H", 0, "NULL"},
  };
  for (const Parse& p : parses) {
    SCOPED_TRACE(std::string(p.text) + " / " + p.format);
    datetime_value r{};
    EXPECT_EQ(intervalCvFmtAsc(p.text, p.format, &r), p.rc);
    EXPECT_EQ(intervalIsNull(&r) ? "NULL" : ivText(r), p.result);
  }
  datetime_value r{};
  ASSERT_EQ(intervalCvFmtAsc("-0:00", "%H:%M", &r), 0);
  EXPECT_EQ(r.qualifier, kIvHour9ToMinute);
}

}  // namespace
