// Window, form and display statements in a program run by qbxrun with a
// front end attached: the window's tree is written by the program itself and
// compared with the expected one.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "support.h"

namespace {

struct Result {
  int status;
  std::string out, err;
};

const std::string& dir() {
  static const std::string d = qbxtest::tempDir();
  return d;
}

std::string assemble(const std::string& name) {
  std::string text = qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/" + name + ".qasm");
  qbxasm::Bytes b = qbxasm::assemble(text);
  std::string path = dir() + "/" + name + ".42m";
  qbxtest::writeFile(path, std::string(b.begin(), b.end()));
  return path;
}

Result run(const std::string& module) {
  std::string out = dir() + "/out", err = dir() + "/err";
  std::string cmd = "env QBXLDPATH=" + dir() + ":" QBX_TEST_BINARY_DIR "/tests/e2e QBXRESOURCEPATH=" QBX_TEST_SOURCE_DIR
                    "/vm/ui/forms " QBX_TEST_QBXDIR "/bin/qbxrun -e uitestext " +
                    module + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
}

TEST(WindowProgram, StatementsBuildTheWindowsTree) {
  Result r = run(assemble("winprog"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/golden/winprog.out")) << r.err;
}

// A fatal error with a front end connected is shown once through the
// qbx_winMessage function of the library module qbxdialog (a stand-in here).
TEST(WindowProgram, FatalErrorIsShownThroughTheDialogModule) {
  assemble("qbxdialog");
  Result r = run(assemble("winfatal"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("-1147"), std::string::npos) << r.err;
  if (!dlsym(RTLD_DEFAULT, "stoppedNotification")) GTEST_SKIP() << "no stop notification in this build";
  size_t first = r.out.find("qbx_winMessage: ERROR: ");
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("qbx_winMessage: ", first + 1), std::string::npos) << "shown once";
}

}  // namespace
