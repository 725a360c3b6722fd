// MENU programs run by qbxrun against the line-mode front end (extension
// uilineext, no events).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "support.h"

namespace {

// The menu-binding hook is called with the Menu node once the clauses are
// read: it sees the title and the one option, not yet the help action.
TEST(MenuPrograms, BindingHookSeesEachNewMenu) {
  static const std::string dir = qbxtest::tempDir();
  std::string module = dir + "/menubind.42m";
  qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/menubind.qasm"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  std::string out = dir + "/out", err = dir + "/err", ev = dir + "/events";
  qbxtest::writeFile(ev, "");
  std::string cmd = "cd " + dir + " && env QBXLDPATH=" QBX_TEST_BINARY_DIR "/tests/e2e QBX_TEST_UILOG=" + dir +
                    "/ui.log QBX_TEST_UIEVENTS=" + ev + " " QBX_TEST_QBXDIR "/bin/qbxrun -e uilineext " + module +
                    " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << qbxtest::readFile(err);
  EXPECT_EQ(qbxtest::readFile(out), "bound Main           1\ndone\n") << qbxtest::readFile(err);
}

}  // namespace
