// Entry points of this library's families that are not built yet.
// Those on the path of a plain program run do the least their family gives for that path; the others stop with an internal error naming themselves.
#include <cstdio>
#include <cstdlib>

#include "Edit.h"
#include "GuiLayer.h"
#include "guilog.h"
#include "myWindow.h"
#include "uiClasses.h"
#include "uic.h"
#include "uic_ft.h"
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
int fileToURL_putOrGetFile(int, const char*, const char*) { QBX_NOT_BUILT("fileToURL_putOrGetFile"); }

}  // extern "C"
