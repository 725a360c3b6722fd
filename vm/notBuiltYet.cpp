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



// ---- Dialog engine: dialog object, state machine, event intake ----


// ---- Dialog engine: actions, hot keys, tab order ----


// ---- Dialog engine: interactive built-ins and wait loop ----


// ---- Dialog engine: screen arrays, rows, paged mode ----


// ---- Dialog engine: control blocks, DIALOG block construction ----


// ---- Dialog engine: sorting, find, filter, trees ----


// ---- Dialog model: action synchronisation, dialog fields ----


// ---- Dialog model: pictures, key editing, CONSTRUCT conditions ----

// ---- Dialog engine: MENU, key dispatch, predefined actions ----


// ---- Dialog engine: PROMPT, INPUT ARRAY, legacy built-ins ----


// ---- Dialog engine: row insertion, deletion, selection ----


// ---- Dialog engine: synchronisation after program code ----


// ---- Dialog engine: the ui.Dialog class ----


// ---- Dialog engine: parallel and dynamic dialogs ----


// ---- Dialog engine: drag and drop ----


}  // extern "C"
