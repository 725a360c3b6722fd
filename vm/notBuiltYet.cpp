// Entry points of this library's families that are not built yet.
// Those on the path of a plain program run do the least their family gives for that path; the others stop with an internal error naming themselves.
#include <cstdio>
#include <cstdlib>

#include "Edit.h"
#include "GuiLayer.h"
#include "guilog.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "uiClasses.h"
#include "uic.h"
#include "uic_ft.h"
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
int fileToURL_putOrGetFile(int, const char*, const char*) { QBX_NOT_BUILT("fileToURL_putOrGetFile"); }


// ---- Dialog engine: dialog object, state machine, event intake ----


// ---- Dialog engine: actions, hot keys, tab order ----


// ---- Dialog engine: interactive built-ins and wait loop ----


// ---- Dialog engine: screen arrays, rows, paged mode ----


// ---- Dialog engine: control blocks, DIALOG block construction ----
Dialog* detachAll(MyString*, int) { QBX_NOT_BUILT("detachAll"); }
void closeDialog(Dialog*, int) { QBX_NOT_BUILT("closeDialog"); }
void qbx_popDialogP(Dialog**) { QBX_NOT_BUILT("qbx_popDialogP"); }
NAction* newPredefinedAction(Dialog*, int) { QBX_NOT_BUILT("newPredefinedAction"); }
void addKeyActions(Dialog*, const char*, int) { QBX_NOT_BUILT("addKeyActions"); }
NAction* newMenuCommandAction(Dialog*, const char*, int) { QBX_NOT_BUILT("newMenuCommandAction"); }
int addActionTrigger(Dialog*, const char*, int, const char*) { QBX_NOT_BUILT("addActionTrigger"); }
void setFocusOnField(NArray*) { QBX_NOT_BUILT("setFocusOnField"); }
void addHotKeys(ActionPeer*, const char*) { QBX_NOT_BUILT("addHotKeys"); }
int addArray(Dialog*, const char*, Field*, int) { QBX_NOT_BUILT("addArray"); }
void addArrayActions(Dialog*, NArray*) { QBX_NOT_BUILT("addArrayActions"); }
int addFields(Dialog*, fieldlist*, fieldlist*, int) { QBX_NOT_BUILT("addFields"); }
int setMultiRowSelection(NArray*, int) { QBX_NOT_BUILT("setMultiRowSelection"); }
int setBeforeFieldTrigger(Dialog*, const char*, int) { QBX_NOT_BUILT("setBeforeFieldTrigger"); }
int setAfterFieldTrigger(Dialog*, const char*, int) { QBX_NOT_BUILT("setAfterFieldTrigger"); }
int setOnChangeTrigger(Dialog*, const char*, int) { QBX_NOT_BUILT("setOnChangeTrigger"); }


// ---- Dialog engine: sorting, find, filter, trees ----


// ---- Dialog model: action synchronisation, dialog fields ----


// ---- Dialog model: pictures, key editing, CONSTRUCT conditions ----

}  // extern "C"
