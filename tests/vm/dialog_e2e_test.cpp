// Programs using the dialog settings, run by qbxrun as users run them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "support.h"

namespace {

struct Result {
  int status;
  std::string out, err;
};

Result run(const std::string& name) {
  static const std::string dir = qbxtest::tempDir();
  std::string module = dir + "/" + name + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/" + name + ".qasm"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  std::string out = dir + "/out", err = dir + "/err";
  std::string cmd = QBX_TEST_QBXDIR "/bin/qbxrun " + module + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
}

// The new-dialog hook named with and without a function of that name, and
// the default UNBUFFERED mode of later dialogs.
TEST(DialogPrograms, SettingsBeforeAnyDialog) {
  Result r = run("dialogset");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "settings taken\n");
}

}  // namespace
