// The interactive programs of tests/vm/e2e (INPUT, CONSTRUCT, DISPLAY ARRAY,
// DIALOG block) run by qbxrun on the text terminal inside a tmux pane
// (QBXGUI=0, TERM=qbxansi80 from the termcap fixture): keys are typed as a
// user types them, every byte the program writes is recorded with pipe-pane,
// and the lines its DISPLAY statements wrote (trigger numbers, values,
// queries and rows) are compared with the expected ones. The forms of
// tests/vm/e2e/forms/tty (screen layouts with screen arrays) come first on
// the form path: a text terminal needs a screen layout.
#include <gtest/gtest.h>
#include <unistd.h>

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

#include "ptytest.h"
#include "qbxasm.h"
#include "support.h"
#include "tmuxtest.h"

namespace {

using tmuxtest::run;

using tmuxtest::waitFor;

// The lines of the recorded output that DISPLAY wrote: every escape sequence
// ends a line; kept are right-aligned numbers (trigger numbers, arr_curr)
// and the lines the programs start with a word of their own or a row.
std::vector<std::string> displayed(const std::string& raw) {
  static const std::regex shown(
      "^( +-?[0-9]+)+$|^(input|noentry|query|status|array|focus|dialog) .*$|^[0-9]+\\|[0-9]+\\|[a-z]+$");
  return tmuxtest::displayed(raw, shown);
}

// One program in a tmux pane of 80 x 25.
class Pane {
 public:
  Pane(const std::string& program, const std::string& args = "") {
    char dir[] = "/tmp/qbxdlgXXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    std::string module = dir_ + "/" + program + ".42m";
    qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/" + program + ".qasm"));
    qbxtest::writeFile(module, std::string(b.begin(), b.end()));
    tmux_ = "tmux -S " + dir_ + "/s -f /dev/null ";
    std::string forms = QBX_TEST_SOURCE_DIR "/vm/e2e/forms";
    // The program starts once pipe-pane records the pane; the pane stays
    // after it ends, to show its status, until the server is killed.
    std::string cmd = tmuxtest::gate(tmux_) + "cd " + dir_ + " && env TERM=qbxansi80 TERMCAP=" + ptytest::fixtures() +
                      "termcap QBXGUI=0 QBXRESOURCEPATH=" + forms + "/tty:" + forms +
                      " ASAN_OPTIONS=detect_leaks=0 " QBX_TEST_QBXDIR "/bin/qbxrun " + module + " " + args +
                      " 2>" + dir_ + "/err; echo exit $?; sleep 600";
    started_ = std::system((tmux_ + "new-session -d -x 80 -y 25 '" + cmd + "'").c_str()) == 0 &&
               std::system((tmux_ + "pipe-pane -o 'cat >> " + dir_ + "/pane.log'").c_str()) == 0 &&
               tmuxtest::openGate(tmux_);
  }
  ~Pane() {
    std::system((tmux_ + "kill-server 2>/dev/null").c_str());
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  bool started() const { return started_; }
  const std::string& dir() const { return dir_; }

  void keys(const std::string& k) { std::system((tmux_ + "send-keys " + k).c_str()); }
  std::vector<std::string> lines() const { return displayed(qbxtest::readFile(dir_ + "/pane.log")); }
  // Waits until the DISPLAY statements wrote n lines (the pane's record grows).
  bool displays(size_t n) const {
    return qbxtest::waitForFile(dir_ + "/pane.log",
                                [&](const std::string& c) { return displayed(c).size() >= n; });
  }
  bool shows(const std::string& text) {
    return waitFor([&] {
      screen_ = run(tmux_ + "capture-pane -p 2>/dev/null");
      return screen_.find(text) != std::string::npos;
    });
  }
  // Types the keys, then waits for n DISPLAY lines in all.
  bool step(const std::string& k, size_t n) {
    keys(k);
    return displays(n);
  }
  std::string report() const {
    std::string r = "screen:\n" + screen_ + "\nstderr:\n" + qbxtest::readFile(dir_ + "/err") + "\nlines:\n";
    for (const std::string& l : lines()) r += l + "\n";
    return r;
  }

 private:
  std::string dir_, tmux_, screen_;
  bool started_ = false;
};

using tmuxtest::haveTmux;

// INPUT BY NAME name, qty: the name typed, Tab to qty (BEFORE FIELD: 1), the
// quantity typed, Escape accepts (AFTER INPUT: 3); the values are in the
// variables; the INPUT of NOENTRY fields only ends at once.
TEST(DialogProgramsTmux, InputTypedOnTheConsole) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Pane p("input");
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.shows("Name [")) << p.report();
  EXPECT_TRUE(p.step("A l i c e Tab", 1)) << p.report();
  EXPECT_TRUE(p.step("4 2 Escape", 4)) << p.report();
  EXPECT_TRUE(p.shows("exit 0")) << p.report();
  std::vector<std::string> want = {"          1", "          3", "input Alice|         42|          0",
                                   "noentry           0"};
  EXPECT_EQ(p.lines(), want) << p.report();
}

// CONSTRUCT typed on the console: nothing (" 1=1"), a value, a range, a
// list and a pattern, each accepted with Escape and run through the SQLite
// driver; the interrupt key cancels (INT_FLAG) and ends the loop.
TEST(DialogProgramsTmux, ConstructQueriesOnTheConsole) {
  if (!haveTmux() || run("command -v sqlite3").empty()) GTEST_SKIP() << "tmux or sqlite3 is not installed";
  char dir[] = "/tmp/qbxdbXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string db = std::string(dir) + "/fixture.db";
  ASSERT_EQ(std::system(("sqlite3 " + db +
                         " \"create table t (id integer, c integer, s varchar(10)); insert into t values "
                         "(1, 5, 'apple'), (2, 3, 'banana'), (3, 5, 'cherry'), (4, 7, 'apricot'), "
                         "(5, 9, 'date'), (6, 5, 'elder'), (7, 2, 'fig'), (8, 6, 'grape');\"")
                            .c_str()),
            0);
  {
    Pane p("construct", db);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.shows("Id [")) << p.report();
    struct Step {
      const char* keys;
      size_t lines;
    } steps[] = {{"Escape", 11}, {"Tab 5 Escape", 17}, {"2 : 5 Escape", 24}, {"Tab 3 '|' 7 Escape", 29},
                 {"Tab Tab a p '*' Escape", 34}, {"C-c", 35}};
    for (const Step& s : steps) EXPECT_TRUE(p.step(s.keys, s.lines)) << s.keys << "\n" << p.report();
    EXPECT_TRUE(p.shows("exit 0")) << p.report();
    std::vector<std::string> want = {
        "          1", "query [ 1=1]", "1|5|apple", "2|3|banana", "3|5|cherry", "4|7|apricot", "5|9|date",
        "6|5|elder", "7|2|fig", "8|6|grape", "status           0",
        "          1", "query [c=5]", "1|5|apple", "3|5|cherry", "6|5|elder", "status           0",
        "          1", "query [id between 2 and 5]", "2|3|banana", "3|5|cherry", "4|7|apricot", "5|9|date",
        "status           0",
        "          1", "query [c in (3,7)]", "2|3|banana", "4|7|apricot", "status           0",
        "          1", "query [s like 'ap%']", "1|5|apple", "4|7|apricot", "status           0",
        "          1"};
    EXPECT_EQ(p.lines(), want) << p.report();
  }
  std::system((std::string("rm -rf ") + dir).c_str());
}

// DISPLAY ARRAY of 100 rows on a screen array: BEFORE ROW (1) on entry and
// after Down, F5 fires ON KEY (F5) (3), Escape accepts; then the array with
// FOCUSONFIELD, where a typed letter only searches the rows and changes
// nothing, and Right and Left go field by field across the end of a row
// (BEFORE ROW: 4).
TEST(DialogProgramsTmux, DisplayArrayKeys) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Pane p("disparr");
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.shows("[item1     ]")) << p.report();
  EXPECT_TRUE(p.displays(1)) << p.report();
  struct Step {
    const char* keys;
    size_t lines;
  } steps[] = {{"Down", 2}, {"F5", 3}, {"Down", 4}, {"Escape", 6}, {"x Right Right", 7}, {"Left", 8},
               {"Escape", 9}};
  for (const Step& s : steps) EXPECT_TRUE(p.step(s.keys, s.lines)) << s.keys << "\n" << p.report();
  EXPECT_TRUE(p.shows("exit 0")) << p.report();
  std::vector<std::string> want = {"          1          1", "          1          2", "          3          2",
                                   "          1          3", "array           0          3",
                                   "          4          1", "          4          2",
                                   "          4          1", "focus item1|item2"};
  EXPECT_EQ(p.lines(), want) << p.report();
}

// The DIALOG block on the console: BEFORE DIALOG (1), Tab from name to qty
// (BEFORE FIELD: 4), Tab on into the screen array (BEFORE ROW: 5), Down (5),
// the interrupt key fires ON ACTION cancel (3) with INT_FLAG set; the second
// run ends the same way.
TEST(DialogProgramsTmux, DialogBlockTabAndInterrupt) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Pane p("dialog");
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.displays(1)) << p.report();
  struct Step {
    const char* keys;
    size_t lines;
  } steps[] = {{"B o b Tab", 2}, {"7 Tab", 3}, {"Down", 4}, {"C-c", 7}, {"C-c", 9}};
  for (const Step& s : steps) EXPECT_TRUE(p.step(s.keys, s.lines)) << s.keys << "\n" << p.report();
  EXPECT_TRUE(p.shows("exit 0")) << p.report();
  std::vector<std::string> want = {"          1",        "          4", "          5          1",
                                   "          5          2", "          3", "dialog Bob|          7|          1",
                                   "          1",        "          3", "dialog |           |          1"};
  EXPECT_EQ(p.lines(), want) << p.report();
}

}  // namespace
