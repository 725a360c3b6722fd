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
#include "support.h"

namespace {

struct Result {
  int status;
  std::string out, err, log;
};

std::string assemble(const std::string& dir, const std::string& name) {
  std::string module = dir + "/" + name + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/" + name + ".qasm"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  return module;
}

// Runs tests/vm/e2e/<name>.qasm against the line-mode front end, which hands
// out one line of events per wait (node ids as the program creates them).
Result runLine(const std::string& name, const std::string& events) {
  static const std::string dir = qbxtest::tempDir();
  std::string module = assemble(dir, name);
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

std::string shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 200; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// On the 80-column text terminal a PROMPT text of 80 characters does not
// fit: -1146 is raised and the prompt shows nothing.
TEST(LegacyDialogPrograms, PromptAsWideAsTheConsoleShowsNothing) {
  if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  char dir[] = "/tmp/qbxpromptXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string sock = std::string(dir) + "/s";
  std::string module = assemble(dir, "prompt80");
  std::string tmux = "tmux -S " + sock + " -f /dev/null ";
  std::string program = std::string("env TERM=qbxansi80 TERMCAP=") + ptytest::fixtures() +
                        "termcap QBXGUI=0 ASAN_OPTIONS=detect_leaks=0 " QBX_TEST_QBXDIR "/bin/qbxrun " + module +
                        "; echo exit $?; sleep 30";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 25 '" + program + "'").c_str()), 0);
  std::string screen;
  auto shows = [&](const std::string& text) {
    return waitFor([&] {
      screen = shell(tmux + "capture-pane -p 2>/dev/null");
      return screen.find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(shows("status       -1146")) << screen;
  EXPECT_NE(screen.find("start"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("xxxxxxxxxx"), std::string::npos) << screen;
  std::system((tmux + "send-keys q").c_str());
  EXPECT_TRUE(shows("exit 0")) << screen;
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
