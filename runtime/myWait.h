// Waits of the program's thread and the signals that cut them.
//
// One rule for every blocking call the runtime makes on the program's thread
// (a read, a write, an accept, a connect's poll, the open of a FIFO, the
// wait for a command): when an end is due (qbx_signalEnd) the wait ends and
// the end runs; when the terminate function is due (qbx_terminateDue) it
// runs and the wait goes on; any other signal (a deferred interrupt, the
// debugger's) lets the wait go on. While the end itself runs, a signal that
// cuts a wait fails it, so the end is never held by the waits it makes.
#pragma once

#include <sys/types.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Before a blocking call: runs the end or the terminate function when due.
QBX_API void qbxwait_check(void);
// After a blocking call failed with EINTR: runs what is due (an end does not
// return) and tells whether to make the call again (1) or to fail it (0: the
// end runs, or no interpreter takes the end).
QBX_API int qbxwait_retry(void);
// Waits until fd has one of events, for at most timeoutMs (-1: no limit):
// 1 ready, 0 time up, -1 error (errno set).
QBX_API int qbxwait_poll(int fd, short events, int timeoutMs);
// Waits for the child pid to end: the waitpid result (-1 with errno EINTR
// when the end cut the wait).
QBX_API pid_t qbxwait_pid(pid_t pid, int* status);
// As qbxwait_poll, but returns 2 as soon as the terminate function ran in
// the wait, so that the caller looks at its objects again before waiting on.
QBX_API int qbxwait_pollTurn(int fd, short events, int timeoutMs);

// Holds the waits of the program's thread (nested holds count) and lets
// them go; qbxwait_held is nonzero while held.
QBX_API void qbxwait_hold(void);
QBX_API void qbxwait_unhold(void);
QBX_API int qbxwait_held(void);
// Forgets every hold (a new run of the interpreter in the same process).
QBX_API void qbxwait_resetHolds(void);
// How many times the terminate function ran so far: a primitive that
// compares it before and after a wait knows whether 4GL code ran.
QBX_API unsigned qbxwait_turns(void);
// Counts a run of the terminate function (called by the runtime that runs
// it): the function may also stay due, while it runs itself or while an
// error of the program is pending, and then no turn is counted.
QBX_API void qbxwait_countTurn(void);

// Nonzero once DEFER INTERRUPT ran: a SIGINT only sets INT_FLAG, and a wait
// it lands in goes on (the server's wait for its answers at the end too).
QBX_API extern volatile int qbxwait_interruptDeferred;

QBX_EXTERN_C_END

#ifdef __cplusplus
// Holds the waits for the scope's life.
struct QbxWaitHold {
  explicit QbxWaitHold(bool on = true) : on_(on) {
    if (on_) qbxwait_hold();
  }
  ~QbxWaitHold() {
    if (on_) qbxwait_unhold();
  }
  QbxWaitHold(const QbxWaitHold&) = delete;
  QbxWaitHold& operator=(const QbxWaitHold&) = delete;

 private:
  bool on_;
};
#endif
