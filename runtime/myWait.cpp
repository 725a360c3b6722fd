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

}  // namespace

extern "C" {

void qbxwait_check(void) {
  if ((qbx_signalEnd == 1 || qbx_terminateDue) && qbx_takeSignals) qbx_takeSignals();
}

int qbxwait_retry(void) {
  qbxwait_check();
  return qbx_signalEnd == 0;
}

int qbxwait_poll(int fd, short events, int timeoutMs) {
  long long deadline = timeoutMs >= 0 ? nowMs() + timeoutMs : 0;
  qbxwait_check();
  for (;;) {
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

}  // extern "C"
