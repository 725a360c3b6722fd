// Entry points of this library's families that are not built yet.
// Those on the path of a plain program run do the least their family gives for that path; the others stop with an internal error naming themselves.
#include <cstdio>
#include <cstdlib>

#include "Edit.h"
#include "GuiLayer.h"
#include "myWindow.h"
#include "uiClasses.h"
#include "uic.h"
#include "myLog.h"
#include "vm.h"
#include "vm_interp.h"
#include "vm_pending.h"

#define QBX_NOT_BUILT(name) msgInternalError(__FILE__, __LINE__, "%s is not built yet", name)

extern "C" {

// ---- Debugger: with debugging off it only runs main and stops on errors ----
int qdb_isEnabled = 0;
int qdb_attached = 0;
int qdb_stepInto = 0;

int qdb_debug(QbxFunction* main, int debug) {
  if (debug) QBX_NOT_BUILT("qdb_debug in debug mode");
  return vm_interprete_impl(main, 0);
}

void qdb_errStop(const uint8_t*, int status) {
  vm_exitStatus = 1;
  if (qdb_isEnabled) QBX_NOT_BUILT("qdb_errStop with the debugger enabled");
  msgError(status);
}

void qdb_vm_step(const uint8_t*, int) { QBX_NOT_BUILT("qdb_vm_step"); }
int qdb_vm_breakpoint(const uint8_t*) { QBX_NOT_BUILT("qdb_vm_breakpoint"); }
void qdb_vm_interrupt(const uint8_t*) { QBX_NOT_BUILT("qdb_vm_interrupt"); }
void qdb_detach(void) { QBX_NOT_BUILT("qdb_detach"); }
void qdb_vm_return(int) { QBX_NOT_BUILT("qdb_vm_return"); }
void qdb_vm_enterFunction(int) { QBX_NOT_BUILT("qdb_vm_enterFunction"); }
void qdb_sendSignal(int, int) { QBX_NOT_BUILT("qdb_sendSignal"); }

// ---- User interface: with no user-interface type configured nothing runs --
void ui_vmInit(void) { window_vmInit(); }
void ui_initlog(const char* file) {
  if (file) QBX_NOT_BUILT("ui_initlog");
}
void ui_replayGuilog(const char*) { QBX_NOT_BUILT("ui_replayGuilog"); }
// Protocol log and file-name mapping before their start: nothing is logged, names stay as they are.
void ui_log(const char*, char) {}
void ui_closelog(void) {}
void fileToURL_init(int, int, int) {}
void fileToURL_exit(void) {}
// Of the file transfer layer.
int qbxGetFile(const char*, const char*) { QBX_NOT_BUILT("qbxGetFile"); }
int qbxPutFile(const char*, const char*) { QBX_NOT_BUILT("qbxPutFile"); }

}  // extern "C"

void uic_FT_processMessage(Uic*, const char*, int) { QBX_NOT_BUILT("uic_FT_processMessage"); }
