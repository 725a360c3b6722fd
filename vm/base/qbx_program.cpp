// Program control built-ins: the command line (NUM_ARGS, ARG_VAL), the program log
// (STARTLOG, ERRORLOG) and the DEFER statements.
#include "myLog.h"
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
    qbx_pushNull();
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
