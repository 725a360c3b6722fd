// Epoch and time-zone conversions under the process's own zone. CTest runs
// this suite once per zone (TZ=UTC, Europe/Berlin, America/New_York), each in
// its own process, because the C library caches the zone it read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "myDate.h"
#include "myDatetime.h"
#include "myDatetimeClock.h"
#include "myDatetimeText.h"
#include "support.h"

namespace {

class DatetimeZone : public ::testing::Test {
 public:
  qbxtest::ScopedEnv env_;  // the variables the test sets, given back at its end
 protected:
  void SetUp() override {
    // Outside the per-zone runs the suite runs as UTC.
    if (std::getenv("TZ") == nullptr) env_.set("TZ", "UTC");
    tzset();
    zone = std::getenv("TZ");
  }
  std::string zone;
};

constexpr uint16_t kYearToSecond = DTQ_MAKE(14, DTU_YEAR, DTU_SECOND);
constexpr uint16_t kYearToFrac3 = DTQ_DEFAULT;
constexpr uint16_t kYearToFrac5 = DTQ_MAKE(19, DTU_YEAR, DTU_FRAC5);

std::string text(const datetime_value& v) {
  char buf[64];
  datetimeToAsc(&v, buf, sizeof buf);
  return buf;
}

datetime_value parse(const char* s, uint16_t q) {
  datetime_value v{};
  v.qualifier = q;
  EXPECT_EQ(datetimeCvAsc(s, &v, 0), 0) << s;
  return v;
}

// Instants around the daylight-saving changes of 2024 in Europe and North
// America, before 1970, and past 2038, with their local times per zone
// (from Python's zoneinfo).
struct Instant {
  double epoch;
  const char* utc;
  const char* berlin;
  const char* newYork;
  bool ambiguous[3];  // local time repeated by a fall-back change (UTC, Berlin, New York)
};
const Instant kInstants[] = {
    {1711846799, "2024-03-31 00:59:59.000", "2024-03-31 01:59:59.000", "2024-03-30 20:59:59.000", {}},
    {1711846800, "2024-03-31 01:00:00.000", "2024-03-31 03:00:00.000", "2024-03-30 21:00:00.000", {}},
    {1729990799, "2024-10-27 00:59:59.000", "2024-10-27 02:59:59.000", "2024-10-26 20:59:59.000", {false, true, false}},
    {1729990800, "2024-10-27 01:00:00.000", "2024-10-27 02:00:00.000", "2024-10-26 21:00:00.000", {false, true, false}},
    {1710053999, "2024-03-10 06:59:59.000", "2024-03-10 07:59:59.000", "2024-03-10 01:59:59.000", {}},
    {1710054000, "2024-03-10 07:00:00.000", "2024-03-10 08:00:00.000", "2024-03-10 03:00:00.000", {}},
    {1730613599, "2024-11-03 05:59:59.000", "2024-11-03 06:59:59.000", "2024-11-03 01:59:59.000", {false, false, true}},
    {1730613600, "2024-11-03 06:00:00.000", "2024-11-03 07:00:00.000", "2024-11-03 01:00:00.000", {false, false, true}},
    {-631152000, "1950-01-01 00:00:00.000", "1950-01-01 01:00:00.000", "1949-12-31 19:00:00.000", {}},
    {-173059200, "1964-07-08 00:00:00.000", "1964-07-08 01:00:00.000", "1964-07-07 20:00:00.000", {}},
    {-2208988800, "1900-01-01 00:00:00.000", "1900-01-01 01:00:00.000", "1899-12-31 19:00:00.000", {}},
    {-0.5, "1969-12-31 23:59:59.500", "1970-01-01 00:59:59.500", "1969-12-31 18:59:59.500", {}},
    {1719835200, "2024-07-01 12:00:00.000", "2024-07-01 14:00:00.000", "2024-07-01 08:00:00.000", {}},
    {2147483648, "2038-01-19 03:14:08.000", "2038-01-19 04:14:08.000", "2038-01-18 22:14:08.000", {}},
    {4102444800, "2100-01-01 00:00:00.000", "2100-01-01 01:00:00.000", "2099-12-31 19:00:00.000", {}},
};

int zoneIndex(const std::string& zone) {
  if (zone == "UTC") return 0;
  if (zone == "Europe/Berlin") return 1;
  if (zone == "America/New_York") return 2;
  return -1;
}

TEST_F(DatetimeZone, EpochRoundTrips) {
  int z = zoneIndex(zone);
  for (const Instant& in : kInstants) {
    SCOPED_TRACE(std::to_string(in.epoch) + " in " + zone);
    datetime_value v{};
    ASSERT_EQ(datetimeEpochToLocal(&v, in.epoch), 0);
    EXPECT_EQ(v.qualifier, kYearToFrac3);
    if (z >= 0) {
      EXPECT_EQ(text(v), z == 0 ? in.utc : z == 1 ? in.berlin : in.newYork);
    }
    double back = datetimeToEpoch(&v);
    if (z >= 0 && in.ambiguous[z]) {
      // The repeated hour reads back as one of its two instants.
      EXPECT_TRUE(back == in.epoch || std::fabs(back - in.epoch) == 3600) << back;
    } else {
      EXPECT_EQ(back, in.epoch);
    }

    // The same instant as microseconds.
    datetime_value m{};
    m.qualifier = kYearToFrac5;
    ASSERT_EQ(datetimeEpochMicroSecondsToLocal(&m, static_cast<int64_t>(in.epoch * 1000000)), 0);
    EXPECT_EQ(text(m).substr(0, 23), text(v));

    // UTC -> local -> UTC returns the UTC wall time outside repeated hours.
    datetime_value utc = parse(in.utc, kYearToFrac3), local{}, again{};
    ASSERT_EQ(datetimeToLocalTime(&local, &utc), 0);
    EXPECT_EQ(text(local), text(v));
    ASSERT_EQ(datetimeToGMT(&again, &local), 0);
    if (z < 0 || !in.ambiguous[z]) {
      EXPECT_EQ(text(again), in.utc);
    }
  }
}

TEST_F(DatetimeZone, ZoneSuffixes) {
  // Every suffix names one instant, shown in local time.
  struct Case {
    const char* text;
    double epoch;
  };
  const Case cases[] = {
      {"2024-01-05 10:20:30Z", 1704450030},       {"2024-01-05 10:20:30+00:00", 1704450030},
      {"2024-01-05 10:20:30+01:00", 1704446430},  {"2024-01-05 10:20:30+0100", 1704446430},
      {"2024-01-05 10:20:30-05:30", 1704469830},  {"2024-01-05T10:20:30+01", 1704446430},
      {"2024-03-31 01:30:00Z", 1711848600},       {"1960-06-01 12:00:00+02:00", -302450400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    datetime_value v = parse(c.text, kYearToSecond);
    datetime_value fromEpoch{};
    fromEpoch.qualifier = kYearToSecond;
    ASSERT_EQ(datetimeEpochToLocal(&fromEpoch, c.epoch), 0);
    EXPECT_EQ(text(v), text(fromEpoch));
  }
}

TEST_F(DatetimeZone, LocalTimesInAGap) {
  // 02:30 on the spring-forward night does not exist in Berlin or New York;
  // the C library maps it to an instant within an hour of 01:30 local.
  datetime_value v = parse("2024-03-31 02:30:00", kYearToSecond);
  double e = datetimeToEpoch(&v);
  ASSERT_FALSE(std::isnan(e));
  datetime_value early = parse("2024-03-31 01:30:00", kYearToSecond);
  double base = datetimeToEpoch(&early);
  EXPECT_GE(e - base, 3600);
  EXPECT_LE(e - base, 7200);
}

}  // namespace
