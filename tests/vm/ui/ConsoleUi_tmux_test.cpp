// Console driver in a real terminal: this test program runs itself inside a
// tmux pane of 80x25 (TERM and TERMCAP set to the fixture entry), draws a
// window, a form, a message and an error with QBXGUI=0 and waits for keys;
// the pane is captured and compared with a golden screen, Control-P there
// writes the dump file, and "q" ends the program.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "ConsoleUi.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "ptytest.h"
#include "qbxasm.h"
#include "support.h"
#include "tmuxtest.h"

namespace {

using tmuxtest::run;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Trailing blanks of every line cut, trailing empty lines dropped.
std::string trimmed(const std::string& text) {
  std::stringstream in(text);
  std::string line, out, pending;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) {
      pending += "\n";
      continue;
    }
    out += pending + line + "\n";
    pending.clear();
  }
  return out;
}

using tmuxtest::waitFor;

// Runs inside the pane (started by the test below).
TEST(ConsoleTmux, DISABLED_Program) {
  aui_init();
  Gui_init();
  ASSERT_EQ(gui_connect(), 0);
  DomNode* root = ui_document->root;
  DomNode* w = mydom_createChild(root, N_Window);
  mydom_setAttrI(w, A_posX, 0);
  mydom_setAttrI(w, A_posY, 2);
  mydom_setAttrI(w, A_width, 40);
  mydom_setAttrI(w, A_height, 8);
  mydom_setAttrI(w, A_border, 1);
  mydom_setAttrI(root, A_currentWindow, gui_nodeId(w));
  DomNode* form = mydom_createChild(w, N_Form);
  mydom_setAttrS(form, A_delimiters, "<>");
  DomNode* scr = mydom_createChild(form, N_Screen);
  const char* labels[] = {"Customer:", "City:"};
  const char* values[] = {"Smith & Co", "Lyon"};
  for (int i = 0; i < 2; i++) {
    DomNode* label = mydom_createChild(scr, N_Label);
    mydom_setAttrS(label, A_text, labels[i]);
    mydom_setAttrI(label, A_posX, 1);
    mydom_setAttrI(label, A_posY, 1 + i);
    DomNode* f = mydom_createChild(scr, N_FormField);
    mydom_setAttrS(f, A_value, values[i]);
    DomNode* e = mydom_createChild(f, N_Edit);
    mydom_setAttrI(e, A_posX, 12);
    mydom_setAttrI(e, A_posY, 1 + i);
    mydom_setAttrI(e, A_width, 12);
    mydom_setAttrI(e, A_underline, 1);
  }
  // DISPLAY AT writes labels into the window's screen.
  DomNode* at = mydom_createChild(scr, N_Label);
  mydom_setAttrS(at, A_text, "Displayed at 5,3");
  mydom_setAttrI(at, A_posX, 3);
  mydom_setAttrI(at, A_posY, 5);
  mydom_setAttrI(at, A_bold, 1);
  DomNode* msg = mydom_createChild(w, N_Message);
  mydom_setAttrS(msg, A_text, "Press q to end");
  mydom_setAttrI(msg, A_posY, 7);
  DomNode* err = mydom_createChild(w, N_Message);
  mydom_setAttrS(err, A_type, "error");
  mydom_setAttrS(err, A_text, "Bad value");
  mydom_setAttrI(err, A_posY, 24);
  mydom_setAttrI(err, A_count, 1);
  for (;;) {
    DomNode* e = gui_waitForEvent();
    if (!e) break;
    const char* key = mydom_getAttrSS(e, "keyName");
    if (key && std::string(key) == "q") break;
  }
  Gui_cleanup();
}

TEST(ConsoleTmux, DrawsInARealTerminal) {
  if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  char dir[] = "/tmp/qbxtmuxXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string sock = std::string(dir) + "/s";
  std::string dump = std::string(dir) + "/screen.txt";
  std::string tmux = "tmux -S " + sock + " -f /dev/null ";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const char* qbxdir = std::getenv("QBXDIR");
  std::string program = std::string("env TERM=qbxansi80 TERMCAP=") + ptytest::fixtures() + "termcap QBXGUI=0 DBSCREENOUT=" +
                        dump + " QBXDIR=" + (qbxdir ? qbxdir : QBX_TEST_QBXDIR) +
                        " ASAN_OPTIONS=detect_leaks=0 " + self +
                        " --gtest_also_run_disabled_tests --gtest_filter=ConsoleTmux.DISABLED_Program";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 25 '" + program + "'").c_str()), 0);
  std::string screen;
  bool drawn = waitFor([&] {
    screen = run(tmux + "capture-pane -p 2>/dev/null");
    return screen.find("Bad value") != std::string::npos;
  });
  std::string golden = readFile(std::string(QBX_TEST_SOURCE_DIR) + "/vm/ui/fixtures/console_tmux.golden");
  EXPECT_TRUE(drawn) << screen;
  EXPECT_EQ(trimmed(screen), golden);
  // Attributes: the error line in reverse, the field values underlined.
  std::string coloured = run(tmux + "capture-pane -p -e");
  EXPECT_NE(coloured.find("\033[7mBad value"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("\033[4mSmith & Co"), std::string::npos) << coloured;
  // Control-P writes the dump: the same picture.
  std::system((tmux + "send-keys C-p").c_str());
  EXPECT_TRUE(qbxtest::waitForFile(dump, [](const std::string& c) { return c.size() >= 25 * 81; }));
  EXPECT_EQ(trimmed(readFile(dump)), golden);
  std::system((tmux + "send-keys q").c_str());
  EXPECT_TRUE(waitFor([&] { return run(tmux + "list-sessions 2>/dev/null").empty(); }));
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  std::remove(dump.c_str());
  std::remove(sock.c_str());
  rmdir(dir);
}

// A program run by qbxrun in the terminal reads keys with qbx_getkey: each
// key's code shows on the screen, "q" ends the program.
TEST(ConsoleTmux, ProgramReadsKeys) {
  if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  char dir[] = "/tmp/qbxtmuxXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string sock = std::string(dir) + "/s", module = std::string(dir) + "/getkeys.42m";
  qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/getkeys.qasm"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  std::string tmux = "tmux -S " + sock + " -f /dev/null ";
  std::string program = std::string("env TERM=qbxansi80 TERMCAP=") + ptytest::fixtures() +
                        "termcap QBXGUI=0 ASAN_OPTIONS=detect_leaks=0 " QBX_TEST_QBXDIR "/bin/qbxrun " + module +
                        "; echo exit $?; sleep 600";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 25 '" + program + "'").c_str()), 0);
  std::string screen;
  auto shows = [&](const std::string& text) {
    return waitFor([&] {
      screen = run(tmux + "capture-pane -p 2>/dev/null");
      return screen.find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(shows("Press keys, q ends")) << screen;
  struct Key {
    const char* sent;
    const char* shown;
  } keys[] = {{"a", "key          97"}, {"F3", "key        3002"}, {"Up", "key        2000"}, {"C-a", "key           1"}};
  for (const Key& k : keys) {
    std::system((tmux + "send-keys " + k.sent).c_str());
    EXPECT_TRUE(shows(k.shown)) << k.sent << "\n" << screen;
  }
  std::system((tmux + "send-keys q").c_str());
  EXPECT_TRUE(shows("exit 0")) << screen;
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
