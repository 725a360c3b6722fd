// The process state check of every test program: what a test changes in the
// process and leaves so is a fault, because the next test in the same run
// meets it (ctest runs each test alone, a developer runs the program whole).
// The state is taken when a test (or a suite, for its SetUpTestSuite and
// TearDownTestSuite) starts and compared when it ends; a difference fails the
// test, names what changed, and is put back. A run of one test is not
// checked.
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support.h"

extern char** environ;

namespace qbxtest {

namespace {

struct ProcessState {
  std::map<std::string, std::string> env;
  std::string cwd;
  struct sigaction actions[NSIG] = {};
  bool hasAction[NSIG] = {};
  sigset_t blocked{};
  mode_t mask = 0;
  std::string locale;

  static ProcessState take() {
    ProcessState s;
    for (char** e = environ; e && *e; e++) {
      const char* eq = std::strchr(*e, '=');
      if (eq) s.env.emplace(std::string(*e, static_cast<size_t>(eq - *e)), eq + 1);
    }
    char buf[4096];
    s.cwd = getcwd(buf, sizeof buf) ? buf : "";
    for (int sig = 1; sig < NSIG; sig++) {
      if (sig == SIGKILL || sig == SIGSTOP) continue;
      s.hasAction[sig] = sigaction(sig, nullptr, &s.actions[sig]) == 0;
    }
    sigprocmask(SIG_BLOCK, nullptr, &s.blocked);
    s.mask = umask(0);
    umask(s.mask);
    const char* l = setlocale(LC_ALL, nullptr);
    s.locale = l ? l : "";
    return s;
  }

  // The same handler with the same flags; the flags of the default and the
  // ignoring disposition do not count, nor the restorer flag the C library
  // adds to every disposition it sets (system() sets SIGINT's and back).
  static bool sameAction(const struct sigaction& a, const struct sigaction& b) {
    if (a.sa_handler != b.sa_handler) return false;
    if (a.sa_handler == SIG_DFL || a.sa_handler == SIG_IGN) return true;
    return (a.sa_flags & ~kRestorer) == (b.sa_flags & ~kRestorer);
  }
#ifdef SA_RESTORER
  static constexpr int kRestorer = SA_RESTORER;
#else
  static constexpr int kRestorer = 0x04000000;
#endif

  // What differs from BEFORE, one line each; BEFORE is put back.
  std::string restore(const ProcessState& before) const {
    std::ostringstream out;
    for (const auto& [name, value] : before.env) {
      auto it = env.find(name);
      if (it == env.end())
        out << "  environment " << name << ": was \"" << value << "\", now unset\n";
      else if (it->second != value)
        out << "  environment " << name << ": was \"" << value << "\", now \"" << it->second << "\"\n";
      else
        continue;
      setenv(name.c_str(), value.c_str(), 1);
    }
    for (const auto& [name, value] : env) {
      if (before.env.count(name)) continue;
      out << "  environment " << name << ": was unset, now \"" << value << "\"\n";
      unsetenv(name.c_str());
    }
    if (cwd != before.cwd) {
      out << "  current folder: was " << before.cwd << ", now " << cwd << "\n";
      if (chdir(before.cwd.c_str()) != 0) out << "  (could not go back)\n";
    }
    for (int sig = 1; sig < NSIG; sig++) {
      if (!before.hasAction[sig] || !hasAction[sig] || sameAction(before.actions[sig], actions[sig])) continue;
      out << "  disposition of signal " << sig << " (" << strsignal(sig) << ")\n";
      sigaction(sig, &before.actions[sig], nullptr);
    }
    for (int sig = 1; sig < NSIG; sig++) {
      if (sigismember(&blocked, sig) == sigismember(&before.blocked, sig)) continue;
      out << "  signal " << sig << " (" << strsignal(sig) << ") "
          << (sigismember(&blocked, sig) ? "left blocked" : "left unblocked") << "\n";
    }
    sigprocmask(SIG_SETMASK, &before.blocked, nullptr);
    if (mask != before.mask) {
      out << "  file creation mask: was " << std::oct << before.mask << ", now " << mask << std::dec << "\n";
      umask(before.mask);
    }
    if (locale != before.locale) {
      out << "  locale: was \"" << before.locale << "\", now \"" << locale << "\"\n";
      setlocale(LC_ALL, before.locale.c_str());
    }
    return out.str();
  }
};

class ProcessStateCheck : public testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const testing::UnitTest& unit) override;
  void OnTestSuiteStart(const testing::TestSuite&) override {
    if (on_) suite_ = ProcessState::take();
  }
  void OnTestStart(const testing::TestInfo&) override {
    if (on_) test_ = ProcessState::take();
  }

  // Runs before the result printer (end events go to the listeners in
  // reverse order), so the failure shows under the test's own name.
  void OnTestEnd(const testing::TestInfo&) override {
    if (!on_) return;
    std::string changed = ProcessState::take().restore(test_);
    if (!changed.empty()) ADD_FAILURE() << "the test left the process changed (now put back):\n" << changed;
  }

  void OnTestSuiteEnd(const testing::TestSuite& suite) override {
    if (!on_) return;
    std::string changed = ProcessState::take().restore(suite_);
    if (!changed.empty())
      ADD_FAILURE() << "the test suite " << suite.name() << " left the process changed (now put back):\n" << changed;
  }

 private:
  bool on_ = false;
  ProcessState suite_, test_;
};

}  // namespace

void installProcessStateCheck() {
  testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateCheck);
}

void ProcessStateCheck::OnTestProgramStart(const testing::UnitTest& unit) {
  // A run of one test (as ctest starts them) has no next test to meet it.
  on_ = unit.test_to_run_count() > 1;
}

}  // namespace qbxtest
