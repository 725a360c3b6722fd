// The MENU program (tests/vm/e2e/menu.qasm) run by qbxrun on the text
// terminal inside a tmux pane of 32 columns (QBXGUI=0): the ring menu pages
// with " ... ", typed letters choose options (two options beginning alike
// only move the focus and show the "Select:" line, BackSpace removes a
// letter), Control-x fires the ON KEY clause. Every byte the program writes
// is recorded with pipe-pane; the lines its DISPLAY statements wrote are
// compared with the expected trigger numbers and statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qbxasm.h"
#include "support.h"
#include "tmuxtest.h"

namespace {

using tmuxtest::run;

using tmuxtest::waitFor;

// The lines of the recorded output that DISPLAY wrote: every escape
// sequence ends a line, then only numbers, statuses and "end" are kept.
std::vector<std::string> displayed(const std::string& raw) {
  static const std::regex shown("^ *(-?[0-9]+|status +-?[0-9]+|end)$");
  return tmuxtest::displayed(raw, shown);
}

constexpr const char* kTermcap =
    "qbxansi32|ANSI screen of 32 columns:\\\n"
    "\t:am:co#32:li#12:cm=\\E[%i%d;%dH:ce=\\E[K:cl=\\E[H\\E[J:do=^J:\\\n"
    "\t:so=\\E[7m:se=\\E[27m:md=\\E[1m:ul=\\E[4m:me=\\E[0m:\\\n"
    "\t:ku=\\E[A:kd=\\E[B:kl=\\E[D:kr=\\E[C:\n";

TEST(MenuTmux, LettersKeysAndPagesOfTheRingMenu) {
  if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  char dir[] = "/tmp/qbxmenuXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir, sock = d + "/s", module = d + "/menu.42m", log = d + "/pane.log";
  qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/menu.qasm"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  qbxtest::writeFile(d + "/termcap", kTermcap);
  std::string tmux = "tmux -S " + sock + " -f /dev/null ";
  // The program starts once pipe-pane records the pane; the pane stays
  // after it ends, to show its status, until the server is killed.
  std::string program = tmuxtest::gate(tmux) + "env TERM=qbxansi32 TERMCAP=" + d +
                        "/termcap QBXGUI=0 ASAN_OPTIONS=detect_leaks=0 " QBX_TEST_QBXDIR "/bin/qbxrun " + module +
                        "; echo exit $?; sleep 600";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 32 -y 12 '" + program + "'").c_str()), 0);
  ASSERT_EQ(std::system((tmux + "pipe-pane -o 'cat >> " + log + "'").c_str()), 0);
  ASSERT_TRUE(tmuxtest::openGate(tmux));
  std::string screen;
  auto shows = [&](const std::string& text) {
    return waitFor([&] {
      screen = run(tmux + "capture-pane -p 2>/dev/null");
      return screen.find(text) != std::string::npos;
    });
  };
  auto lines = [&] { return displayed(qbxtest::readFile(log)); };
  auto displays = [&](size_t n) {
    return qbxtest::waitForFile(log, [&](const std::string& c) { return displayed(c).size() >= n; });
  };
  auto key = [&](const char* k) { std::system((tmux + "send-keys " + k).c_str()); };

  // The title and the options that fit, the rest behind " ... "; the comment of the focused option.
  EXPECT_TRUE(shows("Main:   Add  Alter  go  ...\nAdd a row\n")) << screen;
  EXPECT_TRUE(displays(1));
  key("a");  // "Add" and "Alter": the focus moves to Alter, nothing runs
  EXPECT_TRUE(shows("Select: a  Add Alter")) << screen;
  key("BSpace");
  EXPECT_TRUE(waitFor([&] {
    screen = run(tmux + "capture-pane -p 2>/dev/null");
    return screen.find("Select:") == std::string::npos;
  })) << screen;
  struct Step {
    const char* keys;
    size_t lines;  // DISPLAY lines written so far
  } steps[] = {{"a", 1}, {"l", 2}, {"g", 3}, {"C-x", 4}, {"h", 6}, {"n", 9}};
  for (const Step& s : steps) {
    key(s.keys);
    EXPECT_TRUE(displays(s.lines)) << s.keys;
  }
  EXPECT_EQ(lines().size(), 9u);  // "a" alone ran nothing
  for (int i = 0; i < 3; i++) key("Right");
  EXPECT_TRUE(shows("Main: ...  hide  next  ...")) << screen;
  key("e");
  EXPECT_TRUE(shows("exit 0")) << screen;
  std::vector<std::string> want = {"          1", "          3",        "          4",        "          5",
                                   "          6", "status       -1168", "          7",        "status       -1140",
                                   "status           0", "          8", "end"};
  EXPECT_EQ(lines(), want);
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  std::system(("rm -rf " + d).c_str());
}

}  // namespace
