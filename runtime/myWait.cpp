// Waits of the program's thread and the signals that cut them.
//
// Design. The signal handlers only record (qbx_signalEnd, qbx_terminateDue);
// what they recorded runs through qbx_takeSignals, which the interpreter
// fills. A blocking call learns of a signal by failing with EINTR: SIGTERM,
// and SIGINT and SIGQUIT while they are not deferred, are installed without
// SA_RESTART, and poll and waitpid fail so whatever the flags. A signal that
// comes between the check before a call and the call itself is not seen by
// that call: the last resort's timer, armed with the end, cuts the call again
// every few milliseconds until the end begins (vm/base/myRuntime.cpp).
//
// The terminate function runs from qbxwait_check only while no primitive
// holds the waits and no error of the program is pending; otherwise it stays
// due (the interpreter's control byte stays set) and the interpreter runs it
// at its next instruction boundary where neither holds.
// Each run counts a turn, so that a primitive that let it run looks at its
// objects again (myIo.cpp: a reader or writer the function freed is closed
// and kept until the read or write under way fails and frees it).
#include "myWait.h"

#include <poll.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>

#include "qbxlib.h"

namespace {

long long nowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Only the program's thread waits by these rules.
int g_holds = 0;
unsigned g_turns = 0;

int pollFor(int fd, short events, int timeoutMs, bool stopAtTurn) {
  long long deadline = timeoutMs >= 0 ? nowMs() + timeoutMs : 0;
  unsigned turns = g_turns;
  qbxwait_check();
  for (;;) {
    if (stopAtTurn && turns != g_turns) return 2;
    int ms = -1;
    if (timeoutMs >= 0) {
      long long left = deadline - nowMs();
      ms = left > 0 ? static_cast<int>(left) : 0;
    }
    struct pollfd p = {fd, events, 0};
    int r = poll(&p, 1, ms);
    if (r >= 0) return r > 0 ? 1 : 0;
    if (errno != EINTR || !qbxwait_retry()) return -1;
  }
}

}  // namespace

extern "C" {

void qbxwait_check(void) {
  if (!qbx_takeSignals) return;
  if (qbx_signalEnd == 1) qbx_takeSignals();  // does not return
  // The runtime counts a turn for each run of the function (it may stay
  // due: while it runs itself, or while an error of the program is pending).
  if (qbx_terminateDue && g_holds == 0) qbx_takeSignals();
}

int qbxwait_retry(void) {
  qbxwait_check();
  return qbx_signalEnd == 0;
}

int qbxwait_poll(int fd, short events, int timeoutMs) { return pollFor(fd, events, timeoutMs, false); }

int qbxwait_pollTurn(int fd, short events, int timeoutMs) { return pollFor(fd, events, timeoutMs, true); }

pid_t qbxwait_pid(pid_t pid, int* status) {
  qbxwait_check();
  for (;;) {
    pid_t r = waitpid(pid, status, 0);
    if (r >= 0 || errno != EINTR) return r;
    if (!qbxwait_retry()) {
      errno = EINTR;
      return -1;
    }
  }
}

void qbxwait_hold(void) { g_holds++; }
void qbxwait_unhold(void) {
  if (g_holds > 0) g_holds--;
}
int qbxwait_held(void) { return g_holds; }
void qbxwait_resetHolds(void) { g_holds = 0; }
unsigned qbxwait_turns(void) { return g_turns; }
void qbxwait_countTurn(void) { g_turns++; }
volatile int qbxwait_interruptDeferred = 0;

}  // extern "C"
