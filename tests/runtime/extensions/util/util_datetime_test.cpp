// util.Date, util.Datetime and util.Interval: vectors of parsing, formatting
// and epoch conversions with the STATUS each leaves, in two time zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "myDate.h"
#include "support.h"
#include "utilTestSupport.h"

using namespace utiltest;

namespace {

// Dates display in the default form (DBDATE unset) and the zone is UTC
// unless a test chooses another; both are given back at the end.
class DatetimeTest : public UtilTest {
 protected:
  // Holds the changes to DBDATE and TZ for the length of one test.
  qbxtest::ScopedEnv env_;
  void SetUp() override {
    UtilTest::SetUp();
    env_.unset("DBDATE");
    _myDate_cleanup();
    zone("UTC");
  }
  void TearDown() override {
    UtilTest::TearDown();
    _myDate_cleanup();
  }
  void zone(const char* tz) {
    // The C library takes the zone from TZ when tzset runs, so setting the variable alone could
    // leave local time computed in the previous zone.
    env_.set("TZ", tz);
    tzset();
  }
};

// The result of a handler as the argument of the next one.
Arg result(Handler h, std::vector<Arg> args) {
  // Nothing runs here: h and args are copied into a closure that runs when the outer call pushes
  // its arguments. The inner handler's single return value then stays on the stack as the outer
  // handler's argument, keeping its own type instead of passing through text.
  return Arg(std::function<void()>([h, args] {
    for (const Arg& a : args) push(a);
    ASSERT_EQ(h(static_cast<int>(args.size())), 1);
  }));
}

Arg date(int y, int m, int d) {
  // Pushes a typed DATE, not text. Mind the order: this helper takes year, month, day, while
  // mdyToDate takes month, day, year.
  return Arg(std::function<void()>([=] {
    int32_t v;
    mdyToDate(&v, m, d, y);
    qbx_pushDate(v);
  }));
}

TEST_F(DatetimeTest, LeapYears) {
  EXPECT_EQ(call1(util_Date_isLeapYear, {2000}), "1");
  EXPECT_EQ(call1(util_Date_isLeapYear, {1900}), "0");
  EXPECT_EQ(call1(util_Date_isLeapYear, {2024}), "1");
  EXPECT_EQ(call1(util_Date_isLeapYear, {2023}), "0");
  // The expected value is itself a call, so this fixes only that a null year answers as year 0
  // does.
  EXPECT_EQ(call1(util_Date_isLeapYear, {Arg::null()}), call1(util_Date_isLeapYear, {0}));
}

TEST_F(DatetimeTest, ParseAndFormatWithStatus) {
  struct Case {
    Handler h;
    std::vector<Arg> args;
    const char* result;
    int status;  // 77: left as it was
  } cases[] = {
      {util_Date_parse, {"12/31/1999", "MM/DD/YYYY"}, "12/31/1999", 77},
      {util_Date_parse, {"31.12.1999", "DD.MM.YYYY"}, "12/31/1999", 77},
      {util_Date_parse, {"13/01/2024", "MM/DD/YYYY"}, "NULL", -1205},
      {util_Date_parse, {"02/30/2024", "MM/DD/YYYY"}, "NULL", -1206},
      {util_Datetime_parse, {"2024-01-05 10:11:12", "%Y-%m-%d %H:%M:%S"}, "2024-01-05 10:11:12", 77},
      {util_Datetime_parse, {"10:11", "%H:%M"}, "10:11", 77},
      {util_Datetime_parse, {"2024-01-05 extra", "%Y-%m-%d"}, "NULL", -1277},
      {util_Datetime_parse, {"2024-02-30", "%Y-%m-%d"}, "NULL", -1263},
      {util_Datetime_parse, {"", "%Y"}, "NULL", 77},
      {util_Datetime_format, {result(util_Datetime_parse, {"2024-01-05 10:11:12", "%Y-%m-%d %H:%M:%S"}), "%d/%m/%Y %Hh"},
       "05/01/2024 10h", 77},
      // A DATE becomes YEAR TO FRACTION(2) first: the time is zero.
      {util_Datetime_format, {date(2024, 1, 5), "%Y-%m-%d %H:%M:%S"}, "2024-01-05 00:00:00", 77},
      {util_Datetime_format, {"2024-01-05 10:11:12.34", "%S%F2"}, "12.34", 77},
      {util_Datetime_format, {date(2024, 1, 5), "%q"}, "NULL", -1276},
      {util_Datetime_format, {Arg::null(), "%Y"}, "NULL", 77},
      {util_Interval_parse, {"26:03", "%H:%M"}, "26:03", 77},
      {util_Interval_parse, {"3 x", "%Y-%m"}, "NULL", -1277},
      {util_Interval_parse, {"", "%H"}, "NULL", 77},
      {util_Interval_format, {result(util_Interval_parse, {"-26:03", "%H:%M"}), "%H hours %M"}, "-26 hours 03", 77},
      {util_Interval_format, {result(util_Interval_parse, {"3-11", "%Y-%m"}), "%d"}, "NULL", -1277},
  };
  for (auto& c : cases) {
    // The preset 77 tells a handler that leaves STATUS alone from one that sets it to 0.
    qbx_status = 77;
    std::string r = call1(c.h, c.args);
    // Leading blanks are cut before comparing. A wholly blank result would give npos and make
    // substr throw, so each row expects visible text, "NULL" included.
    EXPECT_EQ(r.substr(r.find_first_not_of(' ')), c.result);
    EXPECT_EQ(qbx_status, c.status) << c.result;
  }
  // Bad input in the rows above reports through STATUS alone; none of it raises an exception.
  EXPECT_EQ(takeRaised(), "");
}

TEST_F(DatetimeTest, EpochSecondsInTwoZones) {
  EXPECT_EQ(call1(util_Datetime_fromSecondsSinceEpoch, {0.0}), "1970-01-01 00:00:00.000");
  EXPECT_EQ(call1(util_Datetime_fromSecondsSinceEpoch, {1.5}), "1970-01-01 00:00:01.500");
  EXPECT_EQ(call1(util_Datetime_fromSecondsSinceEpoch, {"1700000000.123"}), "2023-11-14 22:13:20.123");
  EXPECT_EQ(call1(util_Datetime_fromSecondsSinceEpoch, {Arg::null()}), "NULL");
  for (const char* tz : {"UTC", "Europe/Berlin"}) {
    zone(tz);
    SCOPED_TRACE(tz);
    for (const char* x : {"0", "1.5", "1700000000.123", "-86400.25", "951782400.999"}) {
      std::string back = call1(util_Datetime_toSecondsSinceEpoch, {result(util_Datetime_fromSecondsSinceEpoch, {x})});
      // The seconds come back through a value with three decimals, hence a tolerance of half a
      // millisecond. The negative input covers times before 1970.
      EXPECT_NEAR(std::stod(back), std::stod(x), 0.0005) << x;
    }
    // UTC and back, outside a daylight-saving change.
    Arg summer = "2024-07-01 12:30:00.25";
    EXPECT_EQ(call1(util_Datetime_toUTC, {result(util_Datetime_toLocalTime, {summer})}), "2024-07-01 12:30:00.25");
  }
  // The loop leaves Europe/Berlin in force. Epoch 0 therefore reads 01:00, July adds two hours
  // (12:30 to 14:30) and January takes one off (12:30 to 11:30).
  EXPECT_EQ(call1(util_Datetime_fromSecondsSinceEpoch, {0.0}), "1970-01-01 01:00:00.000");
  EXPECT_EQ(call1(util_Datetime_toLocalTime, {"2024-07-01 12:30:00.25"}), "2024-07-01 14:30:00.25");
  EXPECT_EQ(call1(util_Datetime_toUTC, {"2024-01-01 12:30:00.25"}), "2024-01-01 11:30:00.25");
  EXPECT_EQ(call1(util_Datetime_toUTC, {Arg::null()}), "NULL");
  EXPECT_EQ(call1(util_Datetime_toSecondsSinceEpoch, {Arg::null()}), "NULL");
  // Now in UTC, against the C library's clock.
  double now = std::stod(call1(util_Datetime_toSecondsSinceEpoch, {result(util_Datetime_toLocalTime, {result(util_Datetime_getCurrentAsUTC, {})})}));
  // toSecondsSinceEpoch reads its argument as local time, so the UTC clock value goes through
  // toLocalTime first. Without that step the result would be one or two hours off in Berlin, far
  // beyond the five seconds allowed for the run.
  EXPECT_NEAR(now, static_cast<double>(std::time(nullptr)), 5.0);
  EXPECT_EQ(takeRaised(), "");
}

}  // namespace
