// Entry of every test program: death tests fork a fresh child ("threadsafe"),
// and every test must leave the process as it found it.
#include <gtest/gtest.h>
#include <signal.h>

#include "support.h"

namespace {

// A program started under nohup, or as a background job of a shell, inherits
// signals set to be ignored (and a launcher may leave some blocked); the tests
// send hangups and interrupts to themselves and to their children and expect
// what a terminal's session gives. CTest starts each test that way already.
// Handlers installed before main (the sanitizers') stay.
void startFromDefaultSignals() {
  for (int sig = 1; sig < NSIG; sig++) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  startFromDefaultSignals();
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  qbxtest::installProcessStateCheck();
  return RUN_ALL_TESTS();
}
