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
void insertRowAtCurrent(NArray*) { QBX_NOT_BUILT("insertRowAtCurrent"); }
void deleteCurrentRow(NArray*, int) { QBX_NOT_BUILT("deleteCurrentRow"); }
void initNewRow(NArray*) { QBX_NOT_BUILT("initNewRow"); }
void useKey(Dialog*, const char*) { QBX_NOT_BUILT("useKey"); }
void sort(NArray*, int, int) { QBX_NOT_BUILT("sort"); }
void setFilter(NArray*, MyString*) { QBX_NOT_BUILT("setFilter"); }
void resizeArray(Dialog*, NArray*) { QBX_NOT_BUILT("resizeArray"); }
void dndEvent(Dialog*, NArray*, DomNode*, const char*) { QBX_NOT_BUILT("dndEvent"); }
FieldEdit* fieldInList(FieldEdit*, const char*) { QBX_NOT_BUILT("fieldInList"); }
FieldEdit* fieldByName(Dialog*, const char*) { QBX_NOT_BUILT("fieldByName"); }
FieldEdit* fieldByNodeId(NArray*, FieldEdit*, int) { QBX_NOT_BUILT("fieldByNodeId"); }
NAction* actionByFieldAndName(NAction*, const char*, const char*) { QBX_NOT_BUILT("actionByFieldAndName"); }
void buildConstructQuery(FieldEdit*, NGroup*) { QBX_NOT_BUILT("buildConstructQuery"); }
void getFieldValue(Field*, StringBuffer**, FieldEdit*) { QBX_NOT_BUILT("getFieldValue"); }
int wantsImmediateChange(Dialog*, FieldEdit*) { QBX_NOT_BUILT("wantsImmediateChange"); }
DomNode* currentCompleter(Dialog*) { QBX_NOT_BUILT("currentCompleter"); }
int effectiveTabIndex(FieldEdit*) { QBX_NOT_BUILT("effectiveTabIndex"); }
void setFieldTabIndexRt(FieldEdit*, int) { QBX_NOT_BUILT("setFieldTabIndexRt"); }
void setPeerTabIndexRt(ActionPeer*, int) { QBX_NOT_BUILT("setPeerTabIndexRt"); }
int tabItemFocusable(Dialog*, NTabItem*, int) { QBX_NOT_BUILT("tabItemFocusable"); }
int actionTabTest(ActionPeer*) { QBX_NOT_BUILT("actionTabTest"); }
void applyCursorFromEvent(FieldEdit*, DomNode*) { QBX_NOT_BUILT("applyCursorFromEvent"); }
void clearFocus(void) { QBX_NOT_BUILT("clearFocus"); }
void syncActions(Dialog*) { QBX_NOT_BUILT("syncActions"); }
void saveFieldValues(FieldEdit*) { QBX_NOT_BUILT("saveFieldValues"); }
int isCurrentFieldNamed(const char*) { QBX_NOT_BUILT("isCurrentFieldNamed"); }
int edit_clearPicture(FieldEdit*, int) { QBX_NOT_BUILT("edit_clearPicture"); }
void edit_setCursor(FieldEdit*, int, int) { QBX_NOT_BUILT("edit_setCursor"); }
int edit_makeQuery(FieldEdit*, StringBuffer*) { QBX_NOT_BUILT("edit_makeQuery"); }


// ---- Dialog engine: actions, hot keys, tab order ----


// ---- Dialog engine: interactive built-ins and wait loop ----


// ---- Dialog engine: screen arrays, rows, paged mode ----
int initializeTree(NArray*) { QBX_NOT_BUILT("initializeTree"); }


// ---- Dialog engine: control blocks, DIALOG block construction ----


// ---- Dialog engine: sorting, find, filter, trees ----


// ---- Dialog model: action synchronisation, dialog fields ----


// ---- Dialog model: pictures, key editing, CONSTRUCT conditions ----

}  // extern "C"
