// Profile store: precedence of the installation profile, the QBXPROFILE list
// and the per-program defaults; line syntax; environment settings; errors.
// Each scenario runs in its own process: loading happens once per process.
#include "myConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>
#include <algorithm>

#include "qbxlib.h"
#include "support.h"

namespace {

const std::string kFixtures = std::string(QBX_TEST_SOURCE_DIR) + "/runtime/fixtures/myConfig";

// Checks run in the child process of a death test, where a failed EXPECT would not reach the
// parent. A mismatch therefore prints both values and exits with 3, which fails the parent's check
// for exit code 0. A null result is turned into "(null)", so an absent key can be told from an
// empty value.
#define CHECK_VALUE(key, expected)                                                                 \
  do {                                                                                             \
    const char* v_ = config_getValue(key);                                                         \
    std::string got_ = v_ ? v_ : "(null)";                                                         \
    if (got_ != (expected)) {                                                                      \
      std::fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", key, got_.c_str(), (expected)); \
      std::exit(3);                                                                                \
    }                                                                                              \
  } while (0)

// Sets the whole environment before qbxlib_init, overwriting inherited values. A null list removes
// QBXPROFILE, so a value from the developer's shell cannot change the result.
void startWith(const char* profileList) {
  setenv("QBXDIR", (kFixtures + "/qbxdir").c_str(), 1);
  setenv("QBXTEST_DEFAULTS", kFixtures.c_str(), 1);
  setenv("QBXTEST_A", "alpha", 1);
  unsetenv("QBXTEST_UNSET");
  if (profileList)
    setenv("QBXPROFILE", profileList, 1);
  else
    unsetenv("QBXPROFILE");
  qbxlib_init(1);
}

// The walk follows the files, the same in every process: first the keys of
// the installation profile in their order.
bool walkStartsWithTheInstallationProfile() {
  const std::vector<std::string> first{"gui.service", "gui.quoted", "flag.on", "flag.off", "num.neg", "a", "b"};
  std::vector<std::string> walked;
  for (char** slot = config_getFirst(); slot; slot = config_getNext(slot)) walked.push_back(*slot);
  // The size test must come first: std::equal reads as many entries from walked as first holds.
  // Only the beginning is compared, so keys from later files may follow.
  return walked.size() >= first.size() && std::equal(first.begin(), first.end(), walked.begin());
}

// Each check has its own exit code, so the status in a failure report tells which one broke: 3 is
// a value, 4 the integer reading, 5 and 6 the environment, 7 and 10 the walk, 8 the second load
// and 9 the state after cleanup. The list has an empty entry between its two files, which must not
// stop the load.
TEST(MyConfig, SettingsAndPrecedence) {
  EXPECT_EXIT(
      {
        std::string list = kFixtures + "/extra1::" + kFixtures + "/extra2";
        startWith(list.c_str());
        config_loadQbxprofile("/some/where/prog.42r");
        CHECK_VALUE("gui.service", "yes");
        CHECK_VALUE("GUI.QUOTED", "Yes");
        CHECK_VALUE("flag.on", "1");
        CHECK_VALUE("flag.off", "0");
        CHECK_VALUE("num.neg", "-5");
        CHECK_VALUE("a", "1");
        CHECK_VALUE("b", "2");
        CHECK_VALUE("empty.value", "");
        CHECK_VALUE("DBI.Default.Driver", "dbmlite");
        CHECK_VALUE("key.control-a.text", "ctrl a");
        CHECK_VALUE("qbxrun.localization.file.1.name", "one.42s");
        CHECK_VALUE("hash.value", "#");
        CHECK_VALUE("rest", "(null)");
        CHECK_VALUE("only.first", "1");
        CHECK_VALUE("layered", "program");  // system < first < second < per-program
        CHECK_VALUE("absent.key", "(null)");
        if (config_getValueInt("num.neg") != -5 || config_getValueInt("gui.service") != 0) std::exit(4);
        const char* env = std::getenv("QbxTestPath");
        if (!env || std::string(env) != "alpha::x$:$9") std::exit(5);
        if (std::getenv("QBXTESTUPPER")) std::exit(6);  // only the exact lower-case family sets variables
        CHECK_VALUE("mobile.environment.qbxtestupper", "set");
        std::set<std::string> keys;
        for (char** slot = config_getFirst(); slot; slot = config_getNext(slot)) keys.insert(*slot);
        if (!keys.count("dbi.default.driver") || !keys.count("layered") || keys.count("Gui.Service")) std::exit(7);
        if (!walkStartsWithTheInstallationProfile()) std::exit(10);
        if (config_loadQbxprofile("other") != 0) std::exit(8);  // loads once
        qbxlib_cleanup();
        CHECK_VALUE("layered", "(null)");
        if (config_getFirst()) std::exit(9);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// With no profile list and no per-program file, nothing overrides the installation profile, so
// "layered" keeps its lowest-ranking value.
TEST(MyConfig, WithoutListOrProgramFile) {
  EXPECT_EXIT(
      {
        startWith(nullptr);
        config_loadQbxprofile("nofile");  // a missing per-program file is no error
        CHECK_VALUE("layered", "system");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A profile file that must stop the program with the given error.
void expectFatal(const std::string& content, const char* error) {
  // The same path is rewritten for each case; the file has to be complete before the child process
  // starts and loads it.
  std::string path = std::string(QBX_TEST_BINARY_DIR) + "/myConfig_bad_profile";
  qbxtest::writeFile(path, content);
  // The error text is a regular expression matched against the child's stderr, hence the escaped
  // parentheses in the callers. The block has no exit of its own: if loading returned normally,
  // the death test would fail.
  EXPECT_EXIT(
      {
        startWith(path.c_str());
        config_loadQbxprofile("prog");
      },
      testing::ExitedWithCode(1), error)
      << content;
}

TEST(MyConfig, SyntaxErrorsStopTheProgram) {
  expectFatal("ok = 1\nlonely.key\n", "ERROR\\(-6330\\)");
  expectFatal("key.Control-a.text = 1\n", "ERROR\\(-6330\\)");
  expectFatal("= 1\n", "ERROR\\(-6330\\)");
  expectFatal("a.5x = 1\n", "ERROR\\(-6330\\)");
  // This line is well formed, so the error differs from the syntax cases. It depends on startWith
  // having unset QBXTEST_UNSET.
  expectFatal("qbxrun.defaults = \"$QBXTEST_UNSET/dir\"\n", "ERROR\\(-6325\\)");
}

// A file named in the list or the installation profile must exist, each with its own error number,
// unlike the optional per-program file.
TEST(MyConfig, MissingFilesStopTheProgram) {
  EXPECT_EXIT(
      {
        startWith("/nonexistent/profile");
        config_loadQbxprofile("prog");
      },
      testing::ExitedWithCode(1), "ERROR\\(-6324\\)");
  // startWith has already initialised the library with the fixture directory, so the test changes
  // QBXDIR, cleans up and initialises again before loading.
  EXPECT_EXIT(
      {
        startWith(nullptr);
        setenv("QBXDIR", "/nonexistent", 1);
        qbxlib_cleanup();
        qbxlib_init(1);
        config_loadQbxprofile("prog");
      },
      testing::ExitedWithCode(1), "ERROR\\(-6323\\)");
}

}  // namespace
