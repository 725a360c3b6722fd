// Entry points of this library's families that are not built yet.
// Those on the path of a plain program run do the least their family gives for that path; the others stop with an internal error naming themselves.
#include <cstdio>
#include <cstdlib>

#include "GuiLayer.h"
#include "myLog.h"
#include "vm.h"
#include "vm_interp.h"
#include "vm_pending.h"

#define QBX_NOT_BUILT(name) msgInternalError(__FILE__, __LINE__, "%s is not built yet", name)

extern "C" {

// ---- Debugger: remote mode and signals ----
void qdb_enableRemoteDebugging(void) { QBX_NOT_BUILT("qdb_enableRemoteDebugging"); }
void qdb_sendSignal(int, int) { QBX_NOT_BUILT("qdb_sendSignal"); }

// ---- User interface: with no user-interface type configured nothing runs --
void ui_vmInit(void) {}
void ui_init(void) {}
void ui_exit(void) {}
void ui_reset(void) {}
void ui_cleanup(void) {}
void ui_setLineMode(void) {}
void ui_initlog(const char* file) {
  if (file) QBX_NOT_BUILT("ui_initlog");
}
void ui_listen(int) { QBX_NOT_BUILT("ui_listen"); }
void ui_consumeAsyncEvents(void) { QBX_NOT_BUILT("ui_consumeAsyncEvents"); }
void ui_replayGuilog(const char*) { QBX_NOT_BUILT("ui_replayGuilog"); }
void myconvSetRemoteEncoding(const char*) { QBX_NOT_BUILT("myconvSetRemoteEncoding"); }
GuiDriver* remoteUi_getDriver(DomDocument*) { QBX_NOT_BUILT("remoteUi_getDriver"); }
GuiDriver* consoleUi_getDriver(DomDocument*) { QBX_NOT_BUILT("consoleUi_getDriver"); }
void gui_nodeSetHidden(DomNode*, int, int) { QBX_NOT_BUILT("gui_nodeSetHidden"); }
void gui_applyMediaAttributes(void) { QBX_NOT_BUILT("gui_applyMediaAttributes"); }

}  // extern "C"
