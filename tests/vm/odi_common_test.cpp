// The behaviour drivers share: last-error conventions, the sqlca fill, SQLSTATE
// and message slots, stop and the exit handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ODI_common.h"
#include "qbxlib.h"
#include "support.h"

namespace {

int g_closed = 0;
// Takes conn off the connection list itself as well as counting the call, so the stop test can
// check both the number of closes and the empty list. The connections here are addresses of plain
// ints and are never dereferenced.
int closeOne(void* conn) {
  g_closed++;
  odi::removeConnection(conn);
  return 0;
}

class OdiCommon : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxlib_init(1);
    // Static because createDriver hands back this very address instead of a copy, so the table has
    // to outlive SetUp.
    static ODI_Driver table{};
    table.version = ODI_INTERFACE_VERSION;
    ASSERT_EQ(odi::createDriver(&table), &table);
    odi::state().closeConnection = closeOne;
    odi::lastReset();
    g_closed = 0;
  }
  void TearDown() override { odi::releaseDriver(); }
  static std::string text(MyString* s) { return s ? s->chars : "<null>"; }
};

TEST_F(OdiCommon, SqlStateAndMessageFollowTheLastOperation) {
  struct Case {
    int code;
    const char* state;
    const char* message;
    const char* wantState;
    const char* wantMessage;
  } cases[] = {
      {0, nullptr, nullptr, "00000", "<null>"},
      {100, nullptr, nullptr, "02000", "<null>"},
      {-201, nullptr, "syntax error", "HY000", "syntax error"},
      {0, "01I09", nullptr, "01I09", "<null>"},
  };
  for (const Case& c : cases) {
    odi::lastReset();
    EXPECT_EQ(odi::lastSet(c.code, 0, c.state, c.message), c.code);
    EXPECT_EQ(text(odi::getSqlState()), c.wantState);
    EXPECT_EQ(text(odi::getErrMessage()), c.wantMessage);
  }
  odi::lastReset();
  // A refusal has no native error behind it: the native code becomes -1 and the state HY000.
  EXPECT_EQ(odi::lastRefuse(-1803), -1803);
  EXPECT_EQ(text(odi::getSqlState()), "HY000");
  EXPECT_EQ(odi::state().last.nativeCode, -1);
  EXPECT_EQ(odi::getSqlMessage(-1803), nullptr);
}

TEST_F(OdiCommon, SqlcaFill) {
  qbxsql_sqlca_t ca{};
  SqlLastError& e = odi::state().last;
  // sqlerrd[1] carries the native code if it is not 0, else the serial: -7 beats serial 42. A
  // serial is passed on up to 2147483646; 2147483647 and 5000000000 both come out as -1.
  struct Case {
    int native;
    int64_t serial;
    int rows;
    int wantErrd2;
  } cases[] = {{0, 42, 3, 42}, {-7, 42, 0, -7}, {0, 2147483646LL, 1, 2147483646}, {0, 2147483647LL, 1, -1},
               {0, 5000000000LL, 1, -1}};
  for (const Case& c : cases) {
    odi::lastReset();
    e.nativeCode = c.native;
    e.serial = c.serial;
    e.rows = c.rows;
    odi::getSqlca(&ca);
    EXPECT_EQ(ca.sqlerrd[1], c.wantErrd2);
    EXPECT_EQ(ca.sqlerrd[2], c.rows);
    EXPECT_STREQ(ca.sqlawarn, "       ");
  }
  // Seven flags and the closing NUL make the 8 bytes.
  std::memcpy(e.warnings, "W  W   ", 8);
  odi::getSqlca(&ca);
  EXPECT_STREQ(ca.sqlawarn, "W  W   ");
}

TEST_F(OdiCommon, StopClosesEveryConnectionUnlessExiting) {
  int a = 0, b = 0;
  odi::addConnection(&a);
  odi::addConnection(&b);
  odi::state().current = &b;
  // New connections go to the front of the list.
  EXPECT_EQ(odi::state().connections.front(), &b);
  qbxsql_debugLevel = 3;
  std::string err = qbxtest::captureStderr([] { EXPECT_EQ(odi::stop(), 0); });
  EXPECT_THAT(err, testing::MatchesRegex(" \\| ODI_common:[0-9]+\\(3\\)  : ODI_Stop\\(\\) called, canUseDBLib = 1\n"));
  EXPECT_EQ(g_closed, 2);
  EXPECT_TRUE(odi::state().connections.empty());
  EXPECT_EQ(odi::state().current, nullptr);

  // Once exitCleanup has run, stop still returns 0 but closes nothing: the count stays at 2 and
  // the connection stays listed. It is a local variable's address, so the test unlinks it before
  // returning.
  odi::addConnection(&a);
  qbxsql_debugLevel = 0;
  odi::exitCleanup();
  EXPECT_EQ(odi::stop(), 0);
  EXPECT_EQ(g_closed, 2);
  EXPECT_EQ(odi::state().connections.size(), 1u);
  odi::removeConnection(&a);
}

}  // namespace
