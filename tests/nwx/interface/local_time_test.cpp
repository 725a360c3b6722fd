// DATETIME values between UTC and local time, run by CTest once per zone
// (TZ=UTC, Europe/Paris, America/New_York, Asia/Kolkata) in its own process,
// since the C library reads the zone once; compared with Python's zoneinfo
// under the same TZ. Dates are kept away from the summer-time changes, where
// the fixed-offset rule and the zone database may differ by design.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "CoreInterface.h"
#include "myDatetime.h"
#include "myStack.h"
#include "../nwx_test_util.h"
#include "typebuilder.h"

using qbxtest::T;
using qbxtest::Var;
using webservice::FieldInterface;
using webservice::RunnerInterface;

namespace {

TEST(NwxLocalTime, ConversionsAgreeWithZoneinfo) {
  const char* zone = std::getenv("TZ");
  if (!zone || !*zone) GTEST_SKIP() << "run by CTest with TZ set";
  const char* utc[] = {"2024-01-15 10:00:00", "2024-07-01 10:00:00", "2024-07-01 23:30:00", "2023-12-31 22:00:00",
                       "2024-02-29 03:15:00", "2024-10-15 00:00:00"};
  std::ostringstream list;
  for (const char* t : utc) list << '"' << t << "\",";
  std::string py = nwxtest::run(
      "python3 -c 'import os\n"
      "from datetime import datetime, timezone\n"
      "from zoneinfo import ZoneInfo\n"
      "z = ZoneInfo(os.environ[\"TZ\"])\n"
      "for t in [" + list.str() + "]:\n"
      "  d = datetime.fromisoformat(t).replace(tzinfo=timezone.utc).astimezone(z)\n"
      "  o = int(d.utcoffset().total_seconds()) // 60\n"
      "  print(d.strftime(\"%Y-%m-%d %H:%M:%S\"))\n"
      "  print(\"%s%02d:%02d\" % (\"+\" if o >= 0 else \"-\", abs(o) // 60, abs(o) % 60))'");
  std::istringstream in(py);
  for (const char* t : utc) {
    std::string local, offset;
    ASSERT_TRUE(std::getline(in, local)) << py;
    ASSERT_TRUE(std::getline(in, offset));
    Var a(T::Datetime(DTU_YEAR, DTU_SECOND)), b(T::Datetime(DTU_YEAR, DTU_SECOND));
    ASSERT_EQ(a.set(t), 0);
    ASSERT_EQ(b.set(t), 0);
    EXPECT_TRUE(RunnerInterface::ConvertUTCToLocale(FieldInterface(a, false)));
    EXPECT_EQ(a.text(), local) << zone << " " << t;
    EXPECT_TRUE(RunnerInterface::ConvertGMT0ToLocale(FieldInterface(b, false)));
    EXPECT_EQ(b.text(), local) << zone << " " << t;
    EXPECT_STREQ(RunnerInterface::ComputeLocaleTimeZone(FieldInterface(a, false)), offset.c_str()) << zone << " " << t;
    EXPECT_TRUE(RunnerInterface::ConvertLocaleToUTC(FieldInterface(a, false)));
    EXPECT_EQ(a.text(), t) << zone;
    // The local zone of the value as ConvertLocaleToGMT0's default.
    ASSERT_EQ(b.set(local.c_str()), 0);
    EXPECT_TRUE(RunnerInterface::ConvertLocaleToGMT0(FieldInterface(b, false), nullptr));
    EXPECT_EQ(b.text(), t) << zone;
  }
  // Only DATETIME values change.
  Var date(T::Date()), nullTime(T::Datetime(DTU_YEAR, DTU_SECOND));
  ASSERT_EQ(date.set("2024-07-01"), 0);
  EXPECT_FALSE(RunnerInterface::ConvertUTCToLocale(FieldInterface(date, false)));
  EXPECT_FALSE(RunnerInterface::ConvertLocaleToUTC(FieldInterface(nullTime, false)));
  EXPECT_EQ(date.text().empty(), false);
}

}  // namespace
