// Program control built-ins: the command line (NUM_ARGS, ARG_VAL), the program log
// (STARTLOG, ERRORLOG), the DEFER statements, RUN, EXIT PROGRAM, SLEEP, the
// environment and profile, error texts, the help file and key labels.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myAssign.h"
#include "myConfig.h"
#include "myFileName.h"
#include "myIo.h"
#include "myKeyLabel.h"
#include "myLog.h"
#include "myMsg.h"
#include "myos.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "vm.h"
#include "vm_interp.h"
#include "vm_neighbours.h"
#include "vm_prof.h"
#include "myRuntime.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "vm_builtins.h"

extern "C" {

int qbx_num_args(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbx_pushShort(runtime_argc);
  return 1;
}

int qbx_arg_val(int argc) {
  VM_CHECK_ARGC(argc, 1);
  int index;
  qbx_popInt(&index);
  if (index < 0 || index > runtime_argc || !runtime_argv) {
    qbx_pushMyStringP(mystr_createQbxNull());
    return 1;
  }
  qbx_pushStr(runtime_argv[index]);
  return 1;
}

int qbx_startlog(int argc) {
  VM_CHECK_ARGC(argc, 1);
  char* path;
  qbx_popStrClipped(&path);
  mylog_start(path);
  return 0;
}

int qbx_errorlog(int argc) {
  VM_CHECK_ARGC(argc, 1);
  char* text;
  qbx_popStr(&text);
  mylog_log(text);
  return 0;
}

int rts_deferInterrupt(int argc) {
  VM_CHECK_ARGC(argc, 0);
  deferInterrupt();
  return 0;
}

int rts_deferQuit(int argc) {
  VM_CHECK_ARGC(argc, 0);
  deferQuit();
  return 0;
}

}  // extern "C"

// ---- Running commands, ending and pausing the program ---------------------------
// RUN, RUN ... RETURNING, RUN ... WITHOUT WAITING, EXIT PROGRAM, SLEEP, the
// environment, the profile, error texts, the help file and key labels.

namespace {

int g_defaultRunInFormMode = 0;
MessageFile* g_helpFile = nullptr;
bool g_waitingParentSet = false;

std::string popClipped() {
  char* text;
  qbx_popStrClipped(&text);
  return text ? text : "";
}

void pushTextOrNull(const char* text) {
  if (text)
    qbx_pushStr(text);
  else
    qbx_pushMyStringP(mystr_createQbxNull());
}

// Line mode for a RUN of mode 0 (IN LINE MODE), or of mode -1 under the default run mode.
bool lineMode(int mode) { return mode == 0 || (mode == -1 && g_defaultRunInFormMode == 0); }

// What the program wrote comes before what the command writes.
void flushOutput() {
  if (runtime_out) bw_flush(runtime_out);
  std::fflush(nullptr);
}

void toLineMode() {
  if (ui_setLineMode) ui_setLineMode();
}

void consumeFrontEndEvents() {
  if (ui_consumeAsyncEvents) ui_consumeAsyncEvents();
}

// A command started without waiting from line mode: a connected front end is
// told that a child starts, then that the program goes on processing.
void announceChildStart() {
  if (ui_announceChildStart) ui_announceChildStart();
}

// Ends the program with status through the machine's exit; without one, as it
// would: the process exits at once when the embedding allows it, otherwise the
// interpreter is asked to stop and unwinds to vm_main.
void endProgram(int status) {
  if (vm_exit) {
    vm_exit(status);
    return;
  }
  vm_exitStatus = status;
  if (vm_canExitDirect) {
    status = vm_exitRuntime(status);
    std::fflush(nullptr);
    std::exit(status);
  }
  vm_setStop(1);
}

}  // namespace

extern "C" {

int qbxExec(const char* command, int noWait) {
  if (!command || !*command) return -2;
  if (!noWait) {
    if (!g_waitingParentSet) {
      if (const char* parent = std::getenv("_QBX_PPID")) {
        setenv("_QBX_WPPID", parent, 1);
        g_waitingParentSet = true;
      }
    }
    flushOutput();
    return myos_runCommand(command, runtime_deferred(SIGINT), runtime_deferred(SIGQUIT));
  }
  if (g_waitingParentSet) {
    unsetenv("_QBX_WPPID");
    g_waitingParentSet = false;
  }
  flushOutput();
  // The command is quoted for the shell that puts it in the background, so it is
  // interpreted once; that shell ends at once and the command is left to init,
  // so no child of this process is left unreaped.
  myos_fork(command);
  return 0;
}

int qbxRun(const char* command, int noWait) {
  if (!command || !*command) return 0;
  toLineMode();
  if (noWait) announceChildStart();
  return qbxExec(command, noWait);
}

int rts_run(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int mode = -1;
  qbx_popInt(&mode);
  std::string command = popClipped();
  if (command.empty()) return 0;
  if (lineMode(mode)) toLineMode();
  qbxExec(command.c_str(), 0);
  return 0;
}

int rts_runReturning(int argc) {
  VM_CHECK_ARGC(argc, 3);
  Field* dst;
  qbx_popFieldP(&dst);
  int mode = -1;
  qbx_popInt(&mode);
  std::string command = popClipped();
  int status = 0;
  if (!command.empty()) {
    if (lineMode(mode)) toLineMode();
    status = qbxExec(command.c_str(), 0);
  }
  Field result = {&status, &FT_int};
  field_assign_field(dst, &result);
  return 0;
}

int rts_runWithoutWaiting(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int mode = -1;
  qbx_popInt(&mode);
  std::string command = popClipped();
  if (command.empty()) return 0;
  if (lineMode(mode)) {
    toLineMode();
    announceChildStart();
  }
  qbxExec(command.c_str(), 1);
  return 0;
}

int qbx_system(int argc) {
  VM_CHECK_ARGC(argc, 1);
  std::string command = popClipped();
  qbx_status = qbxRun(command.c_str(), 0);
  return 0;
}

int rts_setDefaultRunInFormMode(int argc) {
  VM_CHECK_ARGC(argc, 1);
  int on = 0;
  qbx_popInt(&on);
  g_defaultRunInFormMode = on != 0 && on != QBX_NULL_INT;
  return 0;
}

int rts_exitProgram(int argc) {
  VM_CHECK_ARGC(argc, 1);
  int status = 0;
  qbx_popInt(&status);  // NULL exits with 0
  endProgram(status);
  return 0;
}

// SLEEP n: the console shows what changed before; ends early on an interrupt,
// when the application is being closed or when a signal handler recorded an
// end or the terminate function. A signal cuts the sleep short: the front
// end's requests waiting on the connection (an interrupt, a close) are
// handled then, as between instructions.
int rts_sleep(int argc) {
  VM_CHECK_ARGC(argc, 1);
  int seconds = 0;
  qbx_popInt(&seconds);
  if (seconds == QBX_NULL_INT) seconds = 0;
  int interrupts = runtime_intCount;
  if (ui_refreshConsole) ui_refreshConsole();
  vm_profSuspend();
  unsigned left = seconds > 0 ? (unsigned)seconds : 0;
  // A test hook: with _QBX_TEST_DEAF_SLEEP=1 SLEEP is a wait that no signal
  // cuts, as a wait outside the wait rule would be (the end's last resort);
  // with 2 it misses the first signal only, as a wait whose call begins just
  // after the signal would.
  const char* deaf = std::getenv("_QBX_TEST_DEAF_SLEEP");
  if (deaf && (std::strcmp(deaf, "1") == 0 || std::strcmp(deaf, "2") == 0)) {
    int misses = deaf[0] == '1' ? -1 : 1;
    struct timespec t = {static_cast<time_t>(left), 0};
    while (nanosleep(&t, &t) != 0 && errno == EINTR && misses != 0) {
      if (misses > 0) misses--;
    }
    left = 0;
  }
  auto ends = [interrupts] {
    return runtime_intCount != interrupts || runtime_closeappflag || (vm_flags & VM_FLAG_SIGNAL);
  };
  while (left > 0) {
    // A request that came before the sleep began has already had its signal.
    if (vm_flags & VM_FLAG_ASYNC) consumeFrontEndEvents();
    if (ends()) break;
    left = sleep(left);
    if (left != 0) consumeFrontEndEvents();
    if (ends()) break;
  }
  vm_profResume();
  return 0;
}

int qbx_getpid(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbx_pushInt((int)getpid());
  return 1;
}

int qbx_getversion(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbx_pushStr("40101");
  return 1;
}

int qbx_getenv(int argc) {
  VM_CHECK_ARGC(argc, 1);
  std::string name = popClipped();
  const char* value = std::getenv(name.c_str());
  // Set to the empty text reads as one blank, so it differs from unset (NULL).
  pushTextOrNull(value && !*value ? " " : value);
  return 1;
}

int qbx_setenv(int argc) {
  VM_CHECK_ARGC(argc, 2);
  std::string value = popClipped();
  std::string name = popClipped();
  if (!name.empty() && name.find('=') == std::string::npos) setenv(name.c_str(), value.c_str(), 1);
  return 0;
}

int qbx_getresource(int argc) {
  VM_CHECK_ARGC(argc, 1);
  std::string name = popClipped();
  pushTextOrNull(config_getValue(name.c_str()));
  return 1;
}

int qbx_get_application_name(int argc) {
  VM_CHECK_ARGC(argc, 0);
  pushTextOrNull(runtime_programName ? runtime_programName->chars : nullptr);
  return 1;
}

int qbx_get_application_dir_name(int argc) {
  VM_CHECK_ARGC(argc, 0);
  pushTextOrNull(runtime_appDir2);
  return 1;
}

int qbx_err_get(int argc) {
  VM_CHECK_ARGC(argc, 1);
  int code = 0;
  qbx_popInt(&code);
  std::vector<char> buf(4096);
  runtime_err_get(buf.data(), (int)buf.size(), code);
  qbx_pushStr(buf.data());
  return 1;
}

int qbx_err_quit(int argc) {
  VM_CHECK_ARGC(argc, 1);
  int code = 0;
  qbx_popInt(&code);
  toLineMode();
  std::vector<char> buf(4096);
  runtime_err_get(buf.data(), (int)buf.size(), code);
  std::fflush(stdout);
  std::fputs(buf.data(), stderr);
  size_t n = std::strlen(buf.data());
  if (n == 0 || buf[n - 1] != '\n') std::fputc('\n', stderr);
  endProgram(1);
  return 0;
}

void qbxOptionsHelpFile(const char* name) {
  if (!name || !*name) return;
  MyString* found = fn_search(mystr_create(name), runtime_formPath ? runtime_formPath->chars : nullptr);
  if (!found || (found->flags & MYSTR_QBXNULL) || !found->len) return;
  MessageFile* f = mf_open(found->chars);
  if (!f) return;
  if (g_helpFile) mf_close(g_helpFile);
  g_helpFile = f;
}

int qbx_gethelp(int argc) {
  VM_CHECK_ARGC(argc, 1);
  int id = 0;
  qbx_popInt(&id);
  pushTextOrNull(g_helpFile && id != QBX_NULL_INT ? mf_read(g_helpFile, id) : nullptr);
  return 1;
}

int qbx_setkeylabel(int argc) {
  VM_CHECK_ARGC(argc, 2);
  std::string text = popClipped();
  std::string key = popClipped();
  int code = qbxKeyNumber(key.c_str());
  if (code != 0) qbxSetKeyLabel(code, text.c_str());
  return 0;
}

int qbx_keysetlabel(int argc) { return qbx_setkeylabel(argc); }

int qbx_getkeylabel(int argc) {
  VM_CHECK_ARGC(argc, 1);
  std::string key = popClipped();
  int code = qbxKeyNumber(key.c_str());
  pushTextOrNull(code != 0 ? qbxGetKeyLabel(code) : nullptr);
  return 1;
}

int qbx_keyval(int argc) {
  VM_CHECK_ARGC(argc, 1);
  char* raw;
  qbx_popStr(&raw);
  std::string name(raw ? raw : "", 0, 79);
  bool leadingBlank = !name.empty() && name[0] == ' ';
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) {
    qbx_pushShort(leadingBlank ? 32 : 0);
    return 1;
  }
  int code = qbxKeyNumber(name.c_str());
  if (code == 0) {
    qbx_pushShort(QBX_NULL_SHORT);
    return 1;
  }
  qbx_pushShort(code < 0 ? code + 256 : code);
  return 1;
}

void qbx_reset(void) {
  g_defaultRunInFormMode = 0;
  if (g_helpFile) mf_close(g_helpFile);
  g_helpFile = nullptr;
}

void qbx_cleanup(void) {
  if (g_helpFile) mf_close(g_helpFile);
  g_helpFile = nullptr;
}

}  // extern "C"
