// Debug blocks of the web-services library in the device log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "NWXLog.h"
#include "android_log.h"

// The variable is consulted while the process runs: the first call leaves the captured log empty,
// and the second writes its block after setenv.
TEST(NwxLog, DebugBlockOnlyWithQbxWsDebug) {
  qbx_androidlog_capture(1);
  qbx_androidlog_clear();
  unsetenv("QBXWSDEBUG");
  NWX_WS_DEBUG("HTTP", "quiet %d", 1);
  EXPECT_EQ(std::string(qbx_androidlog_captured()), "");
  setenv("QBXWSDEBUG", "2", 1);
  // Must stay directly above the macro call, because the expected tag contains that call's line
  // number.
  int line = __LINE__ + 1;
  NWX_WS_DEBUG("HTTP", "sent %d bytes", 42);
  nwx_securityLog(7, "key %s", "loaded");
  unsetenv("QBXWSDEBUG");
  std::string tag = "E/QBX:WS:log_test.cpp:" + std::to_string(line) + ": ";
  EXPECT_EQ(std::string(qbx_androidlog_captured()),
            tag + "\nWS-DEBUG (HTTP)\n" + tag + "sent 42 bytes\n" + tag + "\nWS-DEBUG END\n\n" +
                "E/NWX:Security:7: key loaded\n");
  qbx_androidlog_capture(0);
}
