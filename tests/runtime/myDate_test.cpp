// Tests of DATE values: the calendar against an independent civil-date model,
// the DBDATE and DBCENTURY settings with a pinned clock, and date text.
#include "myDate.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// 2024-06-15 12:00:00 UTC, a Saturday.
double pinnedClock() { return 1718452800.0; }

// Environment and settings for one test; the process runs in UTC so that the
// pinned instant has one local date.
class DateEnv : public ::testing::Test {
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
    env_.unset("DBDATE");
    env_.unset("DBCENTURY");
    dateClockHook = nullptr;
    _myDate_cleanup();
  }
  void use(const char* dbdate, const char* dbcentury) {
    if (dbdate) env_.set("DBDATE", dbdate); else env_.unset("DBDATE");
    if (dbcentury) env_.set("DBCENTURY", dbcentury); else env_.unset("DBCENTURY");
    _myDate_cleanup();
  }
};

int32_t ymd(int y, int m, int d) {
  int32_t r;
  EXPECT_EQ(mdyToDate(&r, m, d, y), 0) << y << "-" << m << "-" << d;
  return r;
}

std::string fmt(int32_t date, const char* pattern, int size = 64) {
  char buf[64];
  dateToStringF(buf, size, date, pattern);
  return buf;
}

// Every day of the calendar: its number equals the civil-day count of the C++
// calendar shifted to 31 December 1899 (the same as Python's
// date.toordinal() - 693595), in both directions, weekday and day of year included.
TEST_F(DateEnv, EveryDayMatchesCivilCalendar) {
  using namespace std::chrono;
  const sys_days base = sys_days{year{1899} / December / 31};
  int32_t expected = -693594;  // 0001-01-01
  int failures = 0;
  for (int y = 1; y <= 9999 && failures < 5; y++) {
    int yday = 0;
    for (unsigned m = 1; m <= 12; m++) {
      unsigned last = static_cast<unsigned>((year{y} / month{m} / std::chrono::last).day());
      for (unsigned d = 1; d <= last; d++, expected++, yday++) {
        sys_days sd{year{y} / month{m} / day{d}};
        int32_t civil = static_cast<int32_t>((sd - base).count());
        struct tm tm {};
        tm.tm_year = y;
        tm.tm_mon = static_cast<int>(m) - 1;
        tm.tm_mday = static_cast<int>(d);
        int32_t n;
        bool ok = tm2Date(&n, &tm) == 0 && n == civil && n == expected;
        struct tm back;
        dateToTm(civil, &back);
        ok = ok && back.tm_year == y && back.tm_mon == tm.tm_mon && back.tm_mday == tm.tm_mday &&
             back.tm_yday == yday && back.tm_wday == static_cast<int>(weekday{sd}.c_encoding()) &&
             dateWeekday(civil) == back.tm_wday;
        if (!ok) {
          ADD_FAILURE() << "day " << y << "-" << m << "-" << d << " civil " << civil << " got " << n;
          failures++;
        }
      }
    }
  }
  EXPECT_EQ(expected, 2958465);
}

TEST_F(DateEnv, KnownDaysAndAccessors) {
  // Values from Python: date(y, m, d).toordinal() - 693595, isoweekday() % 7.
  EXPECT_EQ(ymd(1, 1, 1), -693594);
  EXPECT_EQ(ymd(9999, 12, 31), 2958464);
  EXPECT_EQ(ymd(1900, 1, 1), 1);
  EXPECT_EQ(ymd(2024, 1, 5), 45295);
  EXPECT_EQ(dateWeekday(0), 0);
  EXPECT_EQ(dateWeekday(2958464), 5);
  EXPECT_EQ(dateWeekday(-693594), 1);
  EXPECT_EQ(dateYear(45295), 2024);
  EXPECT_EQ(dateMonth(45295), 1);
  EXPECT_EQ(dateDay(45295), 5);
  for (auto f : {dateYear, dateMonth, dateDay, dateWeekday}) EXPECT_EQ(f(DATE_NULL), -32768);
  int m, d, y;
  dateToMdy(0, &m, &d, &y);
  EXPECT_EQ(m * 10000 + d * 100 + y % 100, 123199);
  dateToMdy(DATE_NULL, &m, &d, &y);
  EXPECT_EQ(m + d + y, 0);
  struct tm tm;
  dateToTm(DATE_NULL, &tm);
  EXPECT_EQ(tm.tm_mday, 1);
  EXPECT_EQ(tm.tm_year, 0);
  // Far outside the calendar: no crash, no undefined arithmetic.
  dateToTm(INT32_MAX, &tm);
  dateToTm(INT32_MIN + 1, &tm);
}

TEST_F(DateEnv, CalendarChecks) {
  EXPECT_EQ(dateIsLeapYear(1900), 0);
  EXPECT_EQ(dateIsLeapYear(2000), 1);
  EXPECT_EQ(dateIsLeapYear(2024), 1);
  EXPECT_EQ(dateMonthLen(1, 1), 29);
  struct Case { int y, m, d, rc; } cases[] = {
      {1900, 2, 29, -1206}, {2000, 2, 29, 0}, {0, 1, 1, -1204}, {10000, 1, 1, -1204},
      {2024, 13, 1, -1205}, {2024, 0, 1, -1205}, {2024, 4, 31, -1206}, {2024, 4, 0, -1206},
  };
  for (const Case& c : cases) {
    int32_t r = 7;
    EXPECT_EQ(mdyToDate(&r, c.m, c.d, c.y), c.rc) << c.y << "-" << c.m << "-" << c.d;
    if (c.rc != 0) {
      EXPECT_EQ(r, DATE_NULL);
    }
  }
}

TEST_F(DateEnv, TodayAndNowFollowTheClock) {
  EXPECT_EQ(dateSysDate(), ymd(2024, 6, 15));
  EXPECT_STREQ(dateSysTime(), "12:00:00");
}

TEST_F(DateEnv, DbDateSettings) {
  struct Case { const char* value; const char* letters; const char* pattern; int era; } cases[] = {
      {nullptr, "MDY4/", "MM/DD/YYYY", 0}, {"", "MDY4/", "MM/DD/YYYY", 0},
      {"DMY2-", "DMY2-", "DD-MM-YY", 0},   {"Y4MD0", "Y4MD0", "YYYYMMDD", 0},
      {"dmy4", "DMY4", "DD/MM/YYYY", 0},   {"Y4MD.", "Y4MD.", "YYYY.MM.DD", 0},
      {"MDY4x", "MDY4X", "MM/DD/YYYY", 0}, {"Y3MD/C1", "Y3MD/C1", "YYY/MM/DDC1", 1},
      {"Y3MD/c1", "Y3MD/C1", "YYY/MM/DDC1", 1},
  };
  for (const Case& c : cases) {
    use(c.value, nullptr);
    EXPECT_STREQ(getDbDate(), c.letters) << (c.value ? c.value : "(unset)");
    EXPECT_STREQ(dateDisplayPattern(), c.pattern);
    EXPECT_EQ(dateEraMode(), c.era);
    EXPECT_EQ(dateFormatWidth(), static_cast<int>(std::string(c.pattern).size()));
  }
}

TEST_F(DateEnv, DbDateIsReadOnce) {
  use("DMY4-", nullptr);
  EXPECT_STREQ(getDbDate(), "DMY4-");
  env_.set("DBDATE", "Y4MD0");
  EXPECT_STREQ(getDbDate(), "DMY4-");
}

TEST_F(DateEnv, InvalidDbDateIsFatal) {
  for (const char* bad : {"MDY", "MDY4/XY", "MMY4", "MDY3", "MD4/", "MDY4/C", "DY4-"}) {
    use(bad, nullptr);
    EXPECT_EXIT(myDate_init(), ::testing::ExitedWithCode(1), "-1212") << bad;
  }
}

TEST_F(DateEnv, DbCenturySettings) {
  struct Case { const char* value; const char* letter; } cases[] = {
      {nullptr, "R"}, {"", "R"}, {"c", "C"}, {"Future", "F"}, {"P", "P"}, {"x", ""},
  };
  for (const Case& c : cases) {
    use(nullptr, c.value);
    EXPECT_STREQ(getDbCentury(), c.letter) << (c.value ? c.value : "(unset)");
  }
}

// Two-digit years against the pinned today, 2024-06-15.
TEST_F(DateEnv, TwoDigitYearExpansion) {
  struct Case { int y, m, d; int mode; int expectYear; } cases[] = {
      {74, 1, 1, 'C', 2074},   {75, 12, 31, 'C', 1975}, {24, 6, 15, 'C', 2024}, {99, 12, 31, 'R', 2099},
      {24, 6, 15, 'F', 2124},  {24, 6, 16, 'F', 2024},  {24, 6, 14, 'F', 2124}, {24, 6, 15, 'P', 1924},
      {24, 6, 14, 'P', 2024},  {24, 6, 16, 'P', 1924},  {74, 1, 1, 'c', 2074},  {5, 1, 1, 'R', 2005},
  };
  for (const Case& c : cases) {
    struct tm tm {};
    tm.tm_year = c.y;
    tm.tm_mon = c.m - 1;
    tm.tm_mday = c.d;
    EXPECT_EQ(tmExpandY2toY4(&tm, c.mode, nullptr), 0);
    EXPECT_EQ(tm.tm_year, c.expectYear) << c.y << "-" << c.m << "-" << c.d << " " << char(c.mode);
  }
  // The mode comes from DBCENTURY when none is given.
  use(nullptr, "P");
  struct tm tm {};
  tm.tm_year = 30;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  EXPECT_EQ(tmExpandY2toY4(&tm, 0, nullptr), 0);
  EXPECT_EQ(tm.tm_year, 1930);
  // A date that does not exist in the reference's century.
  tm = {};
  tm.tm_year = 23;
  tm.tm_mon = 1;
  tm.tm_mday = 29;
  EXPECT_EQ(tmExpandY2toY4(&tm, 'R', nullptr), -1);
  // An explicit reference replaces today.
  struct tm ref {};
  ref.tm_year = 1950;
  ref.tm_mon = 0;
  ref.tm_mday = 1;
  tm = {};
  tm.tm_year = 49;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  EXPECT_EQ(tmExpandY2toY4(&tm, 'F', &ref), 0);
  EXPECT_EQ(tm.tm_year, 2049);
}

TEST_F(DateEnv, EraMode) {
  const int32_t d1911 = ymd(1911, 6, 1), d2024 = ymd(2024, 1, 5);
  use("Y3MD/C1", nullptr);
  int32_t r;
  EXPECT_EQ(mdyToDate(&r, 1, 5, 113), 0);
  EXPECT_EQ(r, d2024);
  EXPECT_EQ(mdyToDate(&r, 6, 1, -1), 0);
  EXPECT_EQ(r, d1911);
  EXPECT_EQ(mdyToDate(&r, 1, 5, 0), 0);
  EXPECT_EQ(r, DATE_NULL);
  EXPECT_EQ(dateYear(d2024), 113);
  EXPECT_EQ(dateYear(d1911), -1);
  char buf[32];
  dateToString(buf, sizeof buf, d2024);
  EXPECT_STREQ(buf, "113/01/05");
  dateToString(buf, sizeof buf, d1911);
  EXPECT_STREQ(buf, "-01/06/01");
  struct Case { const char* text; int rc; int32_t date; } cases[] = {
      {"-1/06/01", 0, d1911}, {"113/01/05", 0, d2024}, {"1130105", 0, d2024},
      {"0/01/05", -1218, DATE_NULL}, {"113//01/05", -1218, DATE_NULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strToDate(c.text, &r, nullptr, 0), c.rc) << c.text;
    EXPECT_EQ(r, c.date) << c.text;
  }
}

TEST_F(DateEnv, Formatting) {
  int32_t d = ymd(2024, 1, 1);
  struct Case { int32_t date; const char* pattern; int size; const char* out; } cases[] = {
      {d, "DDD, MMM DD YYYY", 64, "Mon, Jan 01 2024"},
      {d, "dd.mm.yy", 64, "01.01.24"},
      {d, "YYY-M-D", 64, "024-M-D"},
      {d, "YYYYY", 64, "2024Y"},
      {DATE_NULL, "MM/DD/YYYY", 64, "          "},
      {d, "MM/DD/YYYY", 8, "*******"},
      {d, "MM/DD/YYYY", 11, "01/01/2024"},
      {d, "", 64, ""},
      {ymd(2024, 1, 5), "YYYY/MM/DDC1", 64, "0113/01/05"},
      {ymd(2024, 1, 5), "YY/MM/DDc1", 64, "113/01/05"},
      {ymd(2024, 1, 5), "YY/MM/DDC1", 9, ""},  // 113 makes it one longer than the buffer
      {ymd(1811, 1, 5), "YYY/MM/DDC1", 64, "*********"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt(c.date, c.pattern, c.size), c.out) << c.pattern;
  char buf[16];
  EXPECT_EQ(dateToString(buf, sizeof buf, 1), 10);
  EXPECT_STREQ(buf, "01/01/1900");
}

TEST_F(DateEnv, ParsingFreeForm) {
  struct Case { const char* text; const char* pattern; int rc; int y, m, d; } cases[] = {
      {"12/31/99", nullptr, 0, 2099, 12, 31},
      {"Jan 5 2024", "MM/DD/YYYY", 0, 2024, 1, 5},
      {"5 January 2024", "DD/MM/YYYY", 0, 2024, 1, 5},
      {"5 janv. 2024", "DD/MM/YYYY", 0, 2024, 1, 5},
      {"20240105", "YYYYMMDD", 0, 2024, 1, 5},
      {"2024-01-05", "YYYY-MM-DD", 0, 2024, 1, 5},
      {"  1/5/2024  ", nullptr, 0, 2024, 1, 5},
      {"12/311999", nullptr, 0, 1999, 12, 31},
      {"12311999", nullptr, 0, 1999, 12, 31},
      {"123199", nullptr, 0, 2099, 12, 31},
      {"1231 1999", nullptr, 0, 1999, 12, 31},
      {"2024 0105", "YYYY/MM/DD", 0, 2024, 1, 5},
      {"202401 05", "YYYY/MM/DD", 0, 2024, 1, 5},
      {"05 011999", "DD/MM/YYYY", 0, 1999, 1, 5},
      {"Fri, Jan 05, 2024", "MMM DD YYYY", 0, 2024, 1, 5},
      {"0105 Feb", "DD/YY/MM", 0, 2005, 2, 1},
      {"12//31/1999", nullptr, -1218, 0, 0, 0},
      {"12/31/1999/", nullptr, -1218, 0, 0, 0},
      {"13/01/2024", "MM/DD/YYYY", -1205, 0, 0, 0},
      {"02/30/2024", nullptr, -1206, 0, 0, 0},
      {"02/29/23", nullptr, -1206, 0, 0, 0},
      {"1/2/3/4", nullptr, -1218, 0, 0, 0},
      {"1/2", nullptr, -1218, 0, 0, 0},
      {"1234567", nullptr, -1218, 0, 0, 0},
      {"123/1/2024", nullptr, -1218, 0, 0, 0},
      {"1/1/12345", nullptr, -1218, 0, 0, 0},
      {"1/1/0000", nullptr, -1204, 0, 0, 0},
      {"Jan 5 2024", "DD/MM/YYYY", -1218, 0, 0, 0},
      {"1/1/2024", "MM/YYYY", -1218, 0, 0, 0},
      {"99999999999999999999", nullptr, -1218, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t r = 0;
    EXPECT_EQ(strToDate(c.text, &r, c.pattern, 0), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(r, ymd(c.y, c.m, c.d)) << c.text;
    } else {
      EXPECT_EQ(r, DATE_NULL) << c.text;
    }
  }
  int32_t r = 0;
  EXPECT_EQ(strToDate("   ", &r, nullptr, 0), 0);
  EXPECT_EQ(r, DATE_NULL);
  EXPECT_EQ(strToDate("1/1/30", &r, nullptr, 'P'), 0);
  EXPECT_EQ(r, ymd(1930, 1, 1));
}

TEST_F(DateEnv, ParsingStrictForm) {
  struct Case { const char* text; int rc; } cases[] = {
      {"12/31/1999", 0}, {"12311999", 0}, {"12/31/1999  ", 0}, {"12/311999", -1218},
      {"12 / 31 / 1999", -1218}, {"/12/31/1999", -1218}, {"12/31 1999", 0}, {"12/31/1999x", -1218},
  };
  for (const Case& c : cases) {
    int32_t r = 0;
    EXPECT_EQ(my_strdate(c.text, &r, 0), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(r, ymd(1999, 12, 31)) << c.text;
    }
  }
  use("DMY4-", nullptr);
  int32_t r;
  EXPECT_EQ(my_strdate("31-12-1999", &r, 0), 0);
  EXPECT_EQ(r, ymd(1999, 12, 31));
}

}  // namespace

namespace {

// Day numbers written by Python (tests/ref/date_ordinals.py).
TEST_F(DateEnv, MatchesPythonOrdinals) {
  std::ifstream in(std::string(QBX_TEST_SOURCE_DIR) + "/runtime/fixtures/date/ordinals.txt");
  ASSERT_TRUE(in.good());
  int y, m, d, n, wd, lines = 0;
  while (in >> y >> m >> d >> n >> wd) {
    int32_t r;
    ASSERT_EQ(mdyToDate(&r, m, d, y), 0);
    ASSERT_EQ(r, n) << y << "-" << m << "-" << d;
    ASSERT_EQ(dateWeekday(r), wd) << y << "-" << m << "-" << d;
    int mm, dd, yy;
    dateToMdy(n, &mm, &dd, &yy);
    ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
    lines++;
  }
  EXPECT_GT(lines, 5000);
}

}  // namespace
