// The debugger's built-in functions: sending SIGINT or SIGTRAP to a process.
// A process that cannot be signalled gives the error line on standard error;
// the calling program goes on.
#include "myStack.h"
#include "qbx_builtins.h"
#include "qdb.h"
#include "vm_builtins.h"

namespace {

int sendTo(int argc, int attach) {
  VM_CHECK_ARGC(argc, 1);
  int pid = 0;
  qbx_popInt(&pid);
  if (pid > 0) qdb_signalProcess(pid, attach, 0);
  return 0;
}

}  // namespace

extern "C" {

int qbxdb_sendSIGINT(int argc) { return sendTo(argc, 0); }

int qbxdb_sendSIGTRAP(int argc) { return sendTo(argc, 1); }

}  // extern "C"
