// Row list actions in a program run by qbxrun against the line-mode front end
// (extension uilineext), events fed from a file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qbxasm.h"
#include "support.h"

namespace {

struct Result {
  int status;
  std::string out, err, log;
};

// Assembles tests/vm/e2e/<name>.qasm and runs it with these front-end event lines.
Result run(const std::string& name, const std::string& events) {
  static const std::string dir = qbxtest::tempDir();
  std::string module = dir + "/" + name + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/" + name + ".qasm"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  std::string out = dir + "/out", err = dir + "/err", log = dir + "/ui.log", ev = dir + "/events";
  std::remove(log.c_str());
  qbxtest::writeFile(ev, events);
  std::string cmd = "cd " + dir + " && env QBXLDPATH=" QBX_TEST_BINARY_DIR "/tests/e2e QBX_TEST_UILOG=" + log +
                    " QBX_TEST_UIEVENTS=" + ev + " QBXRESOURCEPATH=" QBX_TEST_SOURCE_DIR "/vm/ui/forms " +
                    QBX_TEST_QBXDIR "/bin/qbxrun -e uilineext " + module + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err),
          qbxtest::readFile(log)};
}

// The user chooses insert on an empty display array: the row exists while
// the ON INSERT code runs, which refuses it with INT_FLAG; the row goes and
// INT_FLAG is back to 0. CANCEL INSERT and CANCEL DELETE outside an insert
// or a delete change nothing.
TEST(RowPrograms, OnInsertRefusedByIntFlag) {
  Result r = run("listins", "event _om 1 {} {{ActionEvent 0 {{idRef \"37\"}} {}}}\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "insert           1           1           0\n"
            "after           0           0\n"
            "cancelled           0\n");
  EXPECT_NE(r.log.find("{Action 37 {{name \"insert\"}"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("{un 5 {{size \"0\"} {currentRow \"-1\"}}}"), std::string::npos) << r.log;
}

}  // namespace
