// Runtime set-up of a program: name, directory, arguments, search path, localized strings,
// standard streams and the signal handlers that set INT_FLAG and QUIT_FLAG or record an end,
// which the interpreter runs on the program's thread.
#include "myRuntime.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "myAlloc.h"
#include "myConfig.h"
#include "myFileName.h"
#include "myIo.h"
#include "myLocalStr.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myWait.h"
#include "myos.h"
#include "qbxcallback.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "vm_builtins.h"
#include "vm_exception.h"
#include "vm_interp.h"
#include "vm_neighbours.h"

extern "C" {

MyString* runtime_programName = nullptr;
char* runtime_appDir = nullptr;
char* runtime_appDir2 = nullptr;
int runtime_argc = 0;
char** runtime_argv = nullptr;
MyString* runtime_formPath = nullptr;
void (*runtime_sigintHandler)(void) = nullptr;
void (*runtime_sigquitHandler)(void) = nullptr;
volatile int runtime_intCount = 0;
int runtime_closeappflag = 0;

}  // extern "C"

namespace {

// Written by the DEFER statements and OPTIONS; read by the signal handlers.
volatile sig_atomic_t g_deferQuit = 0;
volatile sig_atomic_t g_deferInterrupt = 0;
volatile sig_atomic_t g_sqlInterrupt = 0;
MyString* g_terminateHandler = nullptr;  // ON TERMINATE SIGNAL CALL name
MyString* g_closeHandler = nullptr;      // ON CLOSE APPLICATION: name, "+CONTINUE" or "+STOP"
bool g_initialised = false;

// Ends the program with the debugger core's exit when it is linked in.
void exitProgram(int status) {
  if (vm_exit) {
    vm_exit(status);
    return;
  }
  std::exit(status);
}

void freeArgv() {
  if (!runtime_argv) return;
  for (int i = 0; i <= runtime_argc; i++) myFree(runtime_argv[i]);
  myFree(runtime_argv);
  runtime_argv = nullptr;
  runtime_argc = 0;
}

// Search path for forms, resources and localized strings.
void buildFormPath(const char* resourcePath, bool withProgramDir) {
  std::string path;
  if (resourcePath && *resourcePath) {
    path = resourcePath;
    path += ':';
  }
  path += fn_localName("lib")->chars;
  if (withProgramDir && runtime_appDir) {
    bool present = false;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      if (path.compare(start, end - start, runtime_appDir) == 0 && std::strlen(runtime_appDir) == end - start)
        present = true;
      start = end + 1;
    }
    if (!present) {
      path += ':';
      path += runtime_appDir;
    }
  }
  s_ass(&runtime_formPath, mystr_create(path.c_str()));
}

void loadLocalizationFiles() {
  int warn = config_getValueInt("qbxrun.localization.warnKeyNotFound");
  int n = config_getValueInt("qbxrun.localization.file.count");
  const char* path = runtime_formPath ? runtime_formPath->chars : "";
  for (int i = 1; i <= n; i++) {
    char key[64];
    std::snprintf(key, sizeof key, "qbxrun.localization.file.%d.name", i);
    const char* name = config_getValue(key);
    if (name && *name) kvf_open(name, path, warn, 1);
  }
  if (runtime_programName) kvf_open(runtime_programName->chars, path, warn, 0);
  kvf_open("default", path, warn, 0);
}

// ---- Signals ------------------------------------------------------------
//
// The handlers only record what happened (flags of sig_atomic_t, a bit of
// the interpreter's control byte, the SQL driver's interrupt of a running
// statement): a handler that ran the program's end or a 4GL function would
// run it inside whatever the signal interrupted, a malloc or a SQLite call
// holding its lock among them. The interpreter calls runtime_takeSignals at
// its next instruction boundary, and the end (status 1, with the exit
// handlers) or the terminate function runs there on the program's thread.
// Every wait of the program's thread follows one rule (myWait.h): it ends at
// a due end and runs the terminate function, then goes on.
//
// Design. SIGTERM, and SIGINT and SIGQUIT while they are not deferred, are
// installed without SA_RESTART, so a blocking call they land in fails with
// EINTR and its wait sees what they recorded. A deferred SIGINT or SIGQUIT
// only sets its flag: it is installed with SA_RESTART, so a call inside a
// library (SQLite, OpenSSL, libxml2, stdio) that it interrupts goes on. A
// signal that lands just before a wait begins, or in a long built-in call,
// is not seen there at once: the last resort, a timer armed by the handler that
// records an end, cuts the program's blocking call again every few
// milliseconds until the end begins, and ends the process as the hang-up
// does when the end has not begun within qbxrun.signalEndTimeout (a long
// built-in call, a wait that retries on its own).

enum Phase : int { kRunning, kInTerminate, kEnding };

volatile sig_atomic_t g_endPending = 0;   // an end with status 1 is due
volatile sig_atomic_t g_callPending = 0;  // the terminate function is due
volatile sig_atomic_t g_hasTerminate = 0;  // ON TERMINATE SIGNAL names a function
volatile sig_atomic_t g_phase = kRunning;
volatile sig_atomic_t g_handlerDepth = 0;  // > 0 while a handler of this file runs
// The thread the program runs on: a process signal that another thread took
// goes on to it, since only its waits hold the end back.
pthread_t g_programThread;
volatile sig_atomic_t g_programThreadKnown = 0;

bool forwardToProgram(int sig) {
  if (!g_programThreadKnown || pthread_equal(pthread_self(), g_programThread)) return false;
  pthread_kill(g_programThread, sig);
  return true;
}

// The last resort: a timer of the monotonic clock, made when the handlers are
// installed (timer_create is not async-signal-safe; timer_settime and
// clock_gettime are). Once armed it raises lastResortSignal() every
// kKickNs until the end begins: each one cuts the blocking call the program's
// thread may have entered just after its wait looked for a due end, so that
// wait sees the end within a tick; once qbxrun.signalEndTimeout has passed
// the process ends. A real-time signal, so that a program or a library that
// uses SIGALRM (alarm, setitimer) keeps it.
timer_t g_lastResort;
volatile sig_atomic_t g_lastResortMade = 0;
volatile sig_atomic_t g_lastResortArmed = 0;
struct timespec g_lastResortAfter = {5, 0};
struct timespec g_lastResortAt = {0, 0};  // monotonic time the process ends at
constexpr long kKickNs = 20 * 1000 * 1000;
constexpr double kSignalEndMaxSeconds = 1e9;  // about 31 years

int lastResortSignal() { return SIGRTMIN + 4; }

void armLastResort() {
  if (!g_lastResortMade || g_lastResortArmed) return;
  g_lastResortArmed = 1;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long ns = now.tv_nsec + g_lastResortAfter.tv_nsec;
  g_lastResortAt.tv_sec = now.tv_sec + g_lastResortAfter.tv_sec + ns / 1000000000L;
  g_lastResortAt.tv_nsec = ns % 1000000000L;
  struct itimerspec when {};
  when.it_value.tv_nsec = kKickNs;
  when.it_interval.tv_nsec = kKickNs;
  timer_settime(g_lastResort, 0, &when, nullptr);
}

void disarmLastResort() {
  if (!g_lastResortMade) return;
  struct itimerspec off {};
  timer_settime(g_lastResort, 0, &off, nullptr);
  g_lastResortArmed = 0;
}

// Records an end with status 1 and cuts short what the program waits in.
// A signal's request while an end is due or runs (its exit handlers, the
// server's wait for its answers) ends the process at once, as a further
// SIGTERM does: a wait of the end that looks at held signals would not see
// this one, which its handler took.
void requestEnd() {
  if (g_endPending && g_handlerDepth > 0) {
    if (qbx_hangupHook) qbx_hangupHook();
    _exit(1);
  }
  armLastResort();
  g_endPending = 1;
  qbx_signalEnd = 1;
  if (qbxsql_interruptForEnd) qbxsql_interruptForEnd();
  vm_setSignalled();
}

// Keeps errno and counts the handler's depth around a handler's body.
struct InHandler {
  int saved = errno;
  InHandler() { g_handlerDepth = g_handlerDepth + 1; }
  ~InHandler() {
    g_handlerDepth = g_handlerDepth - 1;
    errno = saved;
  }
};

void onInterrupt(int sig) {
  if (forwardToProgram(sig)) return;
  InHandler in;
  runtime_intCount = runtime_intCount + 1;
  if (runtime_sigintHandler) runtime_sigintHandler();
}

void onQuit(int sig) {
  if (forwardToProgram(sig)) return;
  InHandler in;
  runtime_intCount = runtime_intCount + 1;
  if (runtime_sigquitHandler) runtime_sigquitHandler();
}

// qbxrun.ignoreDebuggerEvent, read when the handlers are installed: a profile
// lookup allocates, which a signal handler must not do.
volatile sig_atomic_t g_ignoreDebuggerEvent = 0;

void onTrap(int) {
  InHandler in;
  runtime_intCount = runtime_intCount + 1;
  if (g_ignoreDebuggerEvent) return;
  if (vm_attachDebugger) vm_attachDebugger(0);
}

// The hang-up ends the process at once; the clients of the program's
// servers first learn that their exchanges are cut (qbx_hangupHook).
void onHangup(int sig) {
  signal(sig, SIG_DFL);
  if (qbx_hangupHook) qbx_hangupHook();
  _exit(1);
}

// A tick of the last resort: while the end has not begun, its return cuts
// the call the program's thread blocks in (installed without SA_RESTART);
// once the time is up the process ends as at the hang-up. Once the end runs
// it has its own bounds.
void onLastResort(int sig) {
  if (forwardToProgram(sig)) return;
  if ((g_phase == kEnding && !qbx_endWaitsForCommands) || !g_endPending) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (now.tv_sec < g_lastResortAt.tv_sec ||
      (now.tv_sec == g_lastResortAt.tv_sec && now.tv_nsec < g_lastResortAt.tv_nsec))
    return;
  static const char kLine[] = "The program ends: its end did not begin in time after the signal.\n";
  ssize_t ignored = write(2, kLine, sizeof kLine - 1);
  (void)ignored;
  if (qbx_hangupHook) qbx_hangupHook();
  _exit(1);
}

// A second termination request while an end is due or runs (its exit
// handlers, a listener's wait for its answers) ends the process at once.
// With a terminate function, a second request that comes before the function
// could start (the program still in a SQL statement, or the function itself
// still running and a call already due) asks for the end: an operator's
// repeated SIGTERM always ends the program. A request while the function
// runs calls it once more when it returns.
void onTerminate(int sig) {
  if (forwardToProgram(sig)) return;
  if (g_endPending) {
    // The clients of the program's servers learn that their answers are cut.
    if (qbx_hangupHook) qbx_hangupHook();
    _exit(1);
  }
  InHandler in;
  // The end's wait for its commands runs no terminate function: the request
  // ends the program there.
  if (g_hasTerminate && !g_callPending && !qbx_endWaitsForCommands) {
    g_callPending = 1;
    qbx_terminateDue = 1;
    vm_setSignalled();
  } else {
    requestEnd();
  }
}

// Installs a handler that stays installed after it runs; restart marks
// system calls that are resumed rather than failed with EINTR.
void install(int sig, void (*handler)(int), bool restart) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = restart ? SA_RESTART : 0;
  sigaction(sig, &sa, nullptr);
}

// SIGINT and SIGQUIT: restarted only while deferred (see Design above).
void installInterrupts() {
  install(SIGINT, onInterrupt, g_deferInterrupt != 0);
  install(SIGQUIT, onQuit, g_deferQuit != 0);
}

// Seconds from QBXSIGNALENDTIMEOUT, else qbxrun.signalEndTimeout, else 5
// (runtime_signalEndSeconds).
void readLastResortTime() {
  const char* text = std::getenv("QBXSIGNALENDTIMEOUT");
  if (!text || !*text) text = config_getValue("qbxrun.signalEndTimeout");
  double seconds = runtime_signalEndSeconds(text);
  g_lastResortAfter.tv_sec = static_cast<time_t>(seconds);
  g_lastResortAfter.tv_nsec = static_cast<long>((seconds - static_cast<double>(g_lastResortAfter.tv_sec)) * 1e9);
  if (g_lastResortAfter.tv_sec == 0 && g_lastResortAfter.tv_nsec == 0) g_lastResortAfter.tv_nsec = 1;
}

void makeLastResort() {
  readLastResortTime();
  if (g_lastResortMade) return;
  install(lastResortSignal(), onLastResort, false);
  struct sigevent ev {};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = lastResortSignal();
  g_lastResortMade = timer_create(CLOCK_MONOTONIC, &ev, &g_lastResort) == 0;
}

void installSignals() {
  g_programThread = pthread_self();
  g_programThreadKnown = 1;
  makeLastResort();
  struct sigaction old;
  sigaction(SIGHUP, nullptr, &old);
  if (old.sa_handler != SIG_IGN) install(SIGHUP, onHangup, false);
  // Crash signals keep the default action: the process ends with them.
  installInterrupts();
  install(SIGURG, onInterrupt, true);
  install(SIGUSR1, onInterrupt, true);
  g_ignoreDebuggerEvent = config_getValueInt("qbxrun.ignoreDebuggerEvent") != 0;
  install(SIGTRAP, onTrap, true);
  install(SIGIO, SIG_IGN, true);
  install(SIGPIPE, SIG_IGN, true);
  install(SIGTERM, onTerminate, false);
}

// A request of the interrupt or quit default: recorded from a handler, acted
// on at once on the program's own path (a front end's interrupt message read
// between instructions).
void endFromRequest() {
  if (g_handlerDepth > 0 || runtime_signalDepth > 0)
    requestEnd();
  else
    exitProgram(1);
}

// Runs the terminate or close function of that name: no arguments (NULL for
// any it declares), and what it returns goes nowhere, so the stack is the
// program's again. A name that is no function is the call's -1338.
void callHandler(const char* name) {
  QbxFunction* f = qbxFunction_lookup(name);
  if (!f || !f->functionI) {
    int returned = qbx_call4gl(name, 0);
    if (returned > 0) mystack_decrN(returned);
    return;
  }
  qbxFunction_callBack(f, 0, 0);
}

// Calls the terminate function. What the program reads of its last
// statement (STATUS, SQLCA) is as the statement left it, whatever the
// function ran: the function comes between two of the program's
// instructions, not as one of its statements.
void runTerminateFunction() {
  if (!g_terminateHandler || !qbx_call4gl) return;
  int32_t status = qbx_status;
  qbxsql_sqlca_t ca = qbxsql_sqlca;
  qbxsql_sqlca_lc3_t caChars = qbxsql_sqlca_lc3;
  // It may come inside a WHENEVER CALL handler, but is none of its code.
  int inHandler = vm_swapWheneverCall(0);
  callHandler(g_terminateHandler->chars);
  vm_swapWheneverCall(inHandler);
  if (vm_flags & VM_FLAG_EXCEPTION) {
    // An error the function raised (WHENEVER ... RAISE) has no 4GL caller
    // to go to: it ends the program, as one raised out of MAIN does, and
    // never becomes an error of the statement the program was running.
    vm_errorStop(vm_ip, vm_exceptionStatus);
    return;
  }
  qbx_status = status;
  qbxsql_sqlca = ca;
  qbxsql_sqlca_lc3 = caChars;
}

}  // namespace

extern "C" {

volatile int runtime_signalDepth = 0;

void runtime_defaultInterrupt(void) {
  qbx_intflag = 1;
  if (!g_deferInterrupt) {
    endFromRequest();
  } else if (g_sqlInterrupt && qbxsql_interrupt) {
    qbxsql_interrupt();
  }
}

void runtime_defaultQuit(void) {
  qbx_quitflag = 1;
  if (!g_deferQuit) endFromRequest();
}

double runtime_signalEndSeconds(const char* text) {
  char* end = nullptr;
  double seconds = text ? std::strtod(text, &end) : 0;
  if (!text || end == text || *end || !(seconds > 0)) return 5;
  // Past the bound the timer's seconds could not hold the value: it means
  // "never" as well as the bound does.
  return seconds > kSignalEndMaxSeconds ? kSignalEndMaxSeconds : seconds;
}

void runtime_takeSignals(void) {
  for (;;) {
    if (g_endPending) {
      // Once: 4GL code the end runs comes back here.
      if (g_phase == kEnding) return;
      g_phase = kEnding;
      disarmLastResort();
      qbx_signalEnd = 2;
      exitProgram(1);
      return;
    }
    // A request during the terminate function waits until it returns.
    if (!g_callPending || g_phase != kRunning) return;
    // 4GL code that a primitive runs while it holds its objects (myWait.h)
    // leaves the function to the next instruction after the primitive; an
    // error not yet handled is the program's, which its WHENEVER handles as
    // without the signal before the function runs.
    if (qbxwait_held() || (vm_flags & VM_FLAG_EXCEPTION)) {
      vm_setSignalled();
      return;
    }
    g_callPending = 0;
    qbx_terminateDue = 0;
    g_phase = kInTerminate;
    runTerminateFunction();
    g_phase = kRunning;
    qbxwait_countTurn();
  }
}

void runtime_setProgramArgs(int count, char** args, int withName) {
  char* keptName = nullptr;
  if (!withName && runtime_argv) {
    keptName = runtime_argv[0];
    runtime_argv[0] = nullptr;
  }
  freeArgv();
  if (count < 0) count = 0;
  if (withName) {
    runtime_argv = static_cast<char**>(myMallocZero(sizeof(char*) * (count + 2)));
    for (int i = 0; i < count; i++) runtime_argv[i] = myStrdup(args[i] ? args[i] : "");
    runtime_argc = count > 0 ? count - 1 : 0;
  } else {
    runtime_argv = static_cast<char**>(myMallocZero(sizeof(char*) * (count + 2)));
    runtime_argv[0] = keptName ? keptName : myStrdup("");
    for (int i = 0; i < count; i++) runtime_argv[i + 1] = myStrdup(args[i] ? args[i] : "");
    runtime_argc = count;
  }
}

void myRuntime_init(int argc, char** argv) {
  if (g_initialised) return;
  g_initialised = true;
  runtime_setProgramArgs(argc, argv, 1);

  const char* operand = argc > 0 && argv[0] ? argv[0] : "";
  MyString* name = mystr_create(operand);
  const char* ext = fn_extension(operand);
  if (std::strcmp(ext, "42r") == 0 || std::strcmp(ext, "42m") == 0) name = fn_rootName(name);
  s_ass(&runtime_programName, fn_tail(name));

  char full[4096];
  myos_fullpath(full, operand, sizeof full);
  myFree(runtime_appDir);
  myFree(runtime_appDir2);
  runtime_appDir = myStrdup(myos_dirname(full));
  size_t len = std::strlen(runtime_appDir);
  runtime_appDir2 = static_cast<char*>(myMalloc(len + 2));
  std::memcpy(runtime_appDir2, runtime_appDir, len + 1);
  if (len <= 4093 && (len == 0 || runtime_appDir[len - 1] != '/')) std::strcat(runtime_appDir2, "/");

  if (runtime_out) BufferedWriter_free(runtime_out);
  runtime_out = bw_stdout();
  bw_setAutoFlush(runtime_out);
  if (runtime_in) BufferedReader_free(runtime_in);
  runtime_in = br_stdin();
  // The runtime's own references: a channel on the standard streams that
  // closes releases only its own.
  runtime_out->refCount = 1;
  runtime_in->refCount = 1;

  runtime_sigintHandler = runtime_defaultInterrupt;
  runtime_sigquitHandler = runtime_defaultQuit;
  qbx_takeSignals = runtime_takeSignals;

  // QBXRESOURCEPATH wins even when empty; DBPATH only when it is unset.
  const char* resource = std::getenv("QBXRESOURCEPATH");
  if (!resource) resource = std::getenv("DBPATH");
  buildFormPath(resource, true);

  loadLocalizationFiles();
  installSignals();
}

void deferQuit(void) {
  g_deferQuit = 1;
  if (g_programThreadKnown) installInterrupts();
}

void deferInterrupt(void) {
  g_deferInterrupt = 1;
  qbxwait_interruptDeferred = 1;
  if (g_programThreadKnown) installInterrupts();
}

int runtime_deferred(int sig) {
  if (sig == SIGINT) return g_deferInterrupt != 0;
  if (sig == SIGQUIT) return g_deferQuit != 0;
  return 0;
}

void setSqlInterrupt(int on) {
  g_sqlInterrupt = on;
  if (qbxsql_setInterrupt) qbxsql_setInterrupt(on);
}

void qbxSetTerminateHandler(MyString* name) {
  s_ass(&g_terminateHandler, name);
  g_hasTerminate = g_terminateHandler != nullptr;
  install(SIGTERM, onTerminate, false);
}

void qbxSetCloseHandler(MyString* setting) { s_ass(&g_closeHandler, setting); }

void runtime_handleCloseApplication(int) {
  if (runtime_closeappflag == 1) return;
  runtime_closeappflag = 1;
  if (g_closeHandler && !mystr_equalsS(g_closeHandler, "+CONTINUE") && !mystr_equalsS(g_closeHandler, "+STOP") &&
      qbx_call4gl)
    callHandler(g_closeHandler->chars);
  // The status stays 1 (the program did not reach its end); the line says why.
  std::fputs("The program ends: the front end closed the application.\n", stderr);
  std::fflush(stderr);
  exitProgram(1);
}

void myRuntime_reset(void) {
  qbx_intflag = 0;
  g_deferQuit = 0;
  g_deferInterrupt = 0;
  qbxwait_interruptDeferred = 0;
  g_sqlInterrupt = 0;
  qbx_quitflag = 0;
  qbx_status = 0;
  mylog_close();
  g_hasTerminate = 0;
  s_free(&g_terminateHandler);
  s_free(&g_closeHandler);
  // A run that follows in this process starts without the last one's end.
  g_endPending = 0;
  g_callPending = 0;
  qbx_terminateDue = 0;
  g_phase = kRunning;
  qbx_signalEnd = 0;
  qbxwait_resetHolds();
  disarmLastResort();
  if (g_programThreadKnown) installInterrupts();
}

void myRuntime_cleanup(void) {
  mylog_close();
  g_hasTerminate = 0;
  g_programThreadKnown = 0;
  s_free(&g_terminateHandler);
  s_free(&g_closeHandler);
  s_free(&runtime_formPath);
  freeArgv();
  if (runtime_in) BufferedReader_free(runtime_in);
  if (runtime_out) BufferedWriter_free(runtime_out);
  runtime_in = nullptr;
  runtime_out = nullptr;
  s_free(&runtime_programName);
  myFree(runtime_appDir);
  myFree(runtime_appDir2);
  runtime_appDir = nullptr;
  runtime_appDir2 = nullptr;
  g_initialised = false;
}

int Application_C_reloadResources(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyString* path;
  qbx_popMyStringP(&path);
  const char* text = (path && !(path->flags & MYSTR_QBXNULL)) ? path->chars : "";
  myLStr_cleanup();
  setenv("QBXRESOURCEPATH", text, 1);
  buildFormPath(text, false);
  loadLocalizationFiles();
  // Before the user interface starts there is no document to refresh; its
  // start loads the action defaults along the new path.
  if (ui_reloadActionDefaults) ui_reloadActionDefaults();
  return 0;
}

}  // extern "C"
