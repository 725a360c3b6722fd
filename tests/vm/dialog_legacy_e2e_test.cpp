// INPUT ARRAY and PROMPT programs run by qbxrun as users run them: against
// the line-mode front end (extension uilineext) fed with scripted events,
// and on the text terminal in a tmux pane.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "ui/ptytest.h"
#include "qbxasm.h"
#include "qbxrun_e2e.h"
#include "support.h"
#include "ui/tmuxtest.h"

namespace {

using e2e::Result;
using e2e::assemble;

// Runs tests/vm/e2e/<name>.qasm against the line-mode front end, which hands
// out one line of events per wait (node ids as the program creates them).
Result runLine(const std::string& name, const std::string& events) {
  return e2e::run(name, events, QBX_E2E_FORMS);
}

std::string action(int id) { return "{ActionEvent 0 {{idRef \"" + std::to_string(id) + "\"}} {}}"; }

// INPUT ARRAY over three rows: BEFORE ROW reports each row entered; the
// program's action moves to row 3 with qbx_set_arr_curr, where BEFORE ROW
// comes again; accept ends the statement with the rows kept.
TEST(LegacyDialogPrograms, InputArrayMovesToTheRowTheProgramSets) {
  // Action nodes of the dialog: accept 62, go 72.
  Result r = runLine("inarr", "event _om 1 {} {" + action(72) + "}\nevent _om 2 {} {" + action(62) + "}\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "row           1 of           3\n"
            "row           3 of           3\n"
            "end           0          0          3\n")
      << r.err;
  EXPECT_NE(r.log.find("{dialogType \"InputArray\"}"), std::string::npos) << r.log;
}

std::string line(int n, const std::string& events) {
  return "event _om " + std::to_string(n) + " {} {" + events + "}\n";
}

// Action nodes of the INPUT ARRAY dialogs below: accept 62, insert 69,
// append 70; the id column is TableColumn 6.
const std::string kAccept = action(62), kInsert = action(69), kAppend = action(70);
const std::string kTypeInId = "{ConfigureEvent 0 {{idRef \"6\"} {value \"99\"}} {}}";

// The user inserts a row before row 1 (insert action), deletes it with the
// delete key, appends a row (append action), types into it and accepts:
// AFTER DELETE and AFTER INSERT report their rows and the array ends with
// the three rows and the appended one.
TEST(LegacyDialogPrograms, InputArrayInsertDeleteAppendThroughActionsAndKeys) {
  Result r = runLine("inarrkeys", line(1, kInsert) + line(2, "{KeyEvent 0 {{idRef \"0\"} {keyName \"delete\"}} {}}") +
                                      line(3, kAppend) + line(4, kTypeInId + " " + kAccept));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "row           1 of           3\n"
            "after delete           1 of           3\n"
            "row           1 of           3\n"
            "row           4 of           3\n"
            "after insert           4 of           4\n"
            "end           0          0          4\n")
      << r.err;
}

// An ON INSERT block that sets INT_FLAG and STATUS: its code sees the new
// row, which goes again once the code returns; INT_FLAG and STATUS are back
// to what they were before the action.
TEST(LegacyDialogPrograms, OnInsertSettingIntFlagRemovesTheNewRow) {
  Result r = runLine("inarroninsert", line(1, kInsert) + line(2, kAccept));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 99),
            "row           1 of           3\n"
            "on insert           1 of           4\n"
            "row           1 of           3\n")
      << r.out << r.err;
  const std::string end = "end           0          0          3\n";
  ASSERT_GE(r.out.size(), end.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out << r.err;
}

// CANCEL INSERT in BEFORE INSERT of the only row of an empty AUTO APPEND
// array keeps the row: the input goes on in it, and what is typed there is
// the array's one row at the end. The untouched row offered at the start
// goes when the user inserts or appends; an append enters its new row
// (BEFORE ROW) before BEFORE INSERT.
TEST(LegacyDialogPrograms, CancelInsertKeepsTheOnlyRowOfAnAutoAppendArray) {
  struct {
    const char* how;
    std::string event, out;
  } cases[] = {
      {"insert", kInsert,
       "row           1 of           0\n"
       "before insert           1 of           1\n"
       "end           0          0          1\n"},
      {"append", kAppend,
       "row           1 of           0\n"
       "row           1 of           0\n"
       "before insert           1 of           1\n"
       "end           0          0          1\n"},
  };
  for (const auto& c : cases) {
    Result r = runLine("inarrcancel", line(1, c.event) + line(2, kTypeInId + " " + kAccept));
    EXPECT_EQ(r.status, 0) << c.how << r.err;
    EXPECT_EQ(r.out, c.out) << c.how << r.err;
  }
}

// INPUT ARRAY on a screen record whose fields are all NOENTRY: no trigger
// runs, the statement ends at once and no dialog ever reaches the front end.
TEST(LegacyDialogPrograms, InputArrayOfNoEntryFieldsReturnsWithoutDialog) {
  Result r = runLine("inarrnoentry", "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "end           0          0          3\n") << r.err;
  EXPECT_EQ(r.log.find("Dialog"), std::string::npos) << r.log;
}

// PROMPT FOR CHAR: its own one-line "Prompt" window as wide as the text and
// one character, an Edit of width 1 with autoNext after the text; the
// character typed is stored once the prompt ends.
TEST(LegacyDialogPrograms, PromptForCharStoresTheCharacter) {
  // FormField 25 holds the input; accept is Action 27.
  Result r = runLine("promptgui",
                     "event _om 1 {} {{ConfigureEvent 0 {{idRef \"25\"} {value \"y\"}} {}} " + action(27) + "}\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "answer y status           0\n") << r.err;
  for (const char* part :
       {"{name \"Prompt\"}", "{width \"11\"} {height \"1\"} {style \"dialog\"}",
        "{Label 24 {{text \"Continue? \"} {posX \"0\"} {posY \"0\"} {width \"10\"} {gridWidth \"10\"}} {}}",
        "{Edit 26 {{posX \"10\"} {posY \"0\"} {width \"1\"} {gridWidth \"1\"} {autoNext \"1\"}"})
    EXPECT_NE(r.log.find(part), std::string::npos) << part << "\n" << r.log;
  // The front end gone while prompting: its status is raised, nothing stored.
  r = runLine("promptgui", "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "answer   status       -6302\n") << r.err;
}

std::string shell(const std::string& cmd) { return tmuxtest::run(cmd); }

using tmuxtest::waitFor;

// Runs tests/vm/e2e/<name>.qasm on the text terminal in an 80x25 tmux pane;
// the screen is captured through shows().
class Pane {
 public:
  explicit Pane(const std::string& name) {
    char dir[] = "/tmp/qbxpromptXXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    std::string module = assemble(dir_, name);
    tmux_ = "tmux -S " + dir_ + "/s -f /dev/null ";
    std::string program = std::string("env TERM=qbxansi80 TERMCAP=") + ptytest::fixtures() +
                          "termcap QBXGUI=0 ASAN_OPTIONS=detect_leaks=0 " QBX_TEST_QBXDIR "/bin/qbxrun " + module +
                          "; echo exit $?; sleep 600";
    started_ = std::system((tmux_ + "new-session -d -x 80 -y 25 '" + program + "'").c_str()) == 0;
  }
  ~Pane() {
    if (!dir_.empty()) {
      std::system((tmux_ + "kill-server 2>/dev/null").c_str());
      std::system(("rm -rf " + dir_).c_str());
    }
  }
  bool started() const { return started_; }
  bool shows(const std::string& text) {
    return waitFor([&] {
      screen = shell(tmux_ + "capture-pane -p 2>/dev/null");
      return screen.find(text) != std::string::npos;
    });
  }
  void keys(const char* k) { std::system((tmux_ + "send-keys " + k).c_str()); }
  std::string screen;

 private:
  std::string dir_, tmux_;
  bool started_ = false;
};

// On the 80-column text terminal a PROMPT text of 80 characters does not
// fit: -1146 is raised and the prompt shows nothing.
TEST(LegacyDialogPrograms, PromptAsWideAsTheConsoleShowsNothing) {
  if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  Pane pane("prompt80");
  ASSERT_TRUE(pane.started());
  EXPECT_TRUE(pane.shows("status       -1146")) << pane.screen;
  EXPECT_NE(pane.screen.find("start"), std::string::npos) << pane.screen;
  EXPECT_EQ(pane.screen.find("xxxxxxxxxx"), std::string::npos) << pane.screen;
  pane.keys("q");
  EXPECT_TRUE(pane.shows("exit 0")) << pane.screen;
}

// PROMPT FOR CHAR on the text terminal: the prompt shows on the prompt
// line and one key ends it with that character stored (the key dispatch
// takes the autoNext of its one-character field).
TEST(LegacyDialogPrograms, PromptForCharEndsAfterOneCharacter) {
  if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  Pane pane("promptchar");
  ASSERT_TRUE(pane.started());
  EXPECT_TRUE(pane.shows("Answer:")) << pane.screen;
  pane.keys("y");
  EXPECT_TRUE(pane.shows("got y status           0")) << pane.screen;
  pane.keys("q");
  EXPECT_TRUE(pane.shows("exit 0")) << pane.screen;
}

}  // namespace
