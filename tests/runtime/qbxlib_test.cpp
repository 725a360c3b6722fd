// Library start and clean-up: one start per process until clean-up, the
// missing installation directory, the clean-up order, banner and usage.
#include "qbxlib.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "myCharset.h"
#include "myFileName.h"
#include "myMultiByte.h"
#include "support.h"

namespace {

// Starts and stops the runtime library and checks its global state, its clean-up order and the
// texts it prints. Starting changes process-wide state and the tests alter QBXDIR, so whatever
// calls qbxlib_init runs inside EXPECT_EXIT, in a child whose changes vanish with it. Numbered
// exit codes in those children tell which check failed. The list kept here is shared between the
// clean-up trace hook and the test that prints it.
std::vector<std::string>& steps() {
  static std::vector<std::string> s;
  return s;
}

TEST(QbxLib, StartsOncePerProcessUntilCleanUp) {
  EXPECT_EXIT(
      {
        setenv("QBXDIR", "/first", 1);
        qbxlib_init(1);
        if (QBX_LOGICAL_CHARS != 4 || mymb_ismb != 1 || mymb_cmax != 6) std::exit(2);
        setenv("QBXDIR", "/second", 1);
        if (qbxlib_init(0) != 1) std::exit(3);  // the second call changes nothing
        if (std::string(qbx_topDir) != "/first" || std::string(std::getenv("QBXDIR")) != "/second") std::exit(4);
        qbxlib_cleanup();
        if (qbxlib_init(1) == 1) std::exit(5);  // clean-up lets the library start again
        if (std::string(qbx_topDir) != "/second") std::exit(6);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(QbxLib, MissingInstallationDirectoryStops) {
  // An empty QBXDIR is treated like an unset one, which the second case covers.
  EXPECT_EXIT(
      {
        setenv("QBXDIR", "", 1);
        qbxlib_init(1);
      },
      testing::ExitedWithCode(1), "QBXDIR is not set\\.");
  EXPECT_EXIT(
      {
        unsetenv("QBXDIR");
        qbxlib_init(1);
      },
      testing::ExitedWithCode(1), "QBXDIR is not set\\.");
}

TEST(QbxLib, CleanUpOrder) {
  steps().clear();
  // The lambda captures nothing and so reaches the list through steps().
  qbxlib_cleanupTrace = [](const char* step, int linked) {
    steps().push_back(std::string(step) + (linked ? "" : " (not linked)"));
  };
  // Clean-up fills the child's copy of the list and the parent's stays empty, so the child prints
  // it to standard error for the pattern to match. Names followed by .* may carry the " (not
  // linked)" suffix; the others must be linked.
  EXPECT_EXIT(
      {
        setenv("QBXDIR", QBX_TEST_QBXDIR, 1);
        qbxlib_init(1);
        qbxlib_cleanup();
        std::string all;
        for (const std::string& s : steps()) all += s + "\n";
        std::fputs(all.c_str(), stderr);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "^_myStack_cleanup.*\n_myPCode_cleanup.*\nmyLStr_cleanup.*\n_myKeyLabel_cleanup.*\n"
      "_mySocket_cleanup\n_myProfile_cleanup\n_myFileName_cleanup\n_mytmpfile_cleanup\n"
      "_myNumConv_cleanup.*\n_myMessage_cleanup\n_myString_cleanup\n$");
  // The hook was set in this process, not in the child, and would stay active for later tests.
  qbxlib_cleanupTrace = nullptr;
}

TEST(QbxLib, VersionBanner) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(qbxPrintVersion("qbxrun", "The runtime."), 0);
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 tests for a prefix, leaving the target text after it open.
  EXPECT_EQ(out.rfind("qbxrun 4.01.01 rev-f4262d03\nThe runtime.\nTarget ", 0), 0u) << out;
  EXPECT_NE(out.find("\n\n"), std::string::npos);
  EXPECT_NE(std::string(_qbx_copyright()), "");
}

TEST(QbxLib, ShowUsageChoosesTheStreamByStatus) {
  std::string out = std::string(QBX_TEST_BINARY_DIR) + "/qbxlib_usage.txt";
  // EXPECT_EXIT sees only standard error, so descriptor 1 is pointed at a file that the parent
  // reads afterwards. The flush comes first so that older buffered output doesn't land in that
  // file. "^$" demands that status 0 leaves standard error empty.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        setenv("QBXDIR", QBX_TEST_QBXDIR, 1);
        qbxlib_init(1);
        qbxShowUsage(-1338, 0);
      },
      testing::ExitedWithCode(0), "^$");
  EXPECT_NE(qbxtest::readFile(out), "");
  // With a non-zero status the usage text must go to standard error instead.
  EXPECT_EXIT(
      {
        setenv("QBXDIR", QBX_TEST_QBXDIR, 1);
        qbxlib_init(1);
        qbxShowUsage(-1338, 2);
      },
      testing::ExitedWithCode(2), ".+");
}

TEST(QbxLib, CodesetNameAndReport) {
  const std::string fixtures = std::string(QBX_TEST_SOURCE_DIR) + "/runtime/fixtures/myConfig";
  EXPECT_EXIT(
      {
        setenv("QBXDIR", (fixtures + "/alias").c_str(), 1);
        qbxlib_init(1);
        if (std::string(mycodesetname()) != "utf8-alias") std::exit(2);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^$");
  // Without a readable alias file the name falls back to UTF-8. The complaint is expected once
  // although mycodesetname is called twice. qbxPrintInfo(1) prints the same three lines as
  // qbxPrintInfo(0) and adds the length semantics.
  EXPECT_EXIT(
      {
        setenv("QBXDIR", "/nonexistent", 1);
        qbxlib_init(1);
        mycodesetname();
        if (std::string(mycodesetname()) != "UTF-8") std::exit(2);
        qbxPrintInfo(0);
        qbxPrintInfo(1);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "^The file QBXDIR/etc/charmap.alias can not be read.\n"
      "Charmap      : UTF-8\nMultibyte    : yes\nStateless    : yes\n"
      "Charmap      : UTF-8\nMultibyte    : yes\nStateless    : yes\nLength Semantics : CHAR\n$");
}

}  // namespace
