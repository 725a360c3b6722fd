// What the driver layer uses of the dialog engine: its key settings, its
// start-up and clean-up, and the lookup of the node an event refers to.
#include <cstdio>
#include <cstdlib>

#include "Gui.h"
#include "GuiLayer.h"
#include "myConfig.h"
#include "ndialog_engine.h"

extern "C" {

int32_t qbxLogEvents = 0;
int32_t dialog_cancelKey = 3;
int32_t dialog_insertKey = 3000;
int32_t dialog_deleteKey = 3001;
int32_t dialog_nextKey = 3002;
int32_t dialog_previousKey = 3003;
int32_t dialog_acceptKey = 27;
int32_t dialog_helpKey = 23;
int32_t dialog_appendKey = 0;
int32_t dialog_traceEnabled = 0;
const char* dialog_fieldOrder = nullptr;
const char* dialog_currentRowVisibleAfterSort = nullptr;
int32_t dialog_rowVisibleAfterSort = 0;

void mydialog_init(void) {
  dialog_insertKey = 3000;
  dialog_deleteKey = 3001;
  dialog_nextKey = 3002;
  dialog_previousKey = 3003;
  dialog_acceptKey = 27;
  dialog_helpKey = 23;
  dialog_cancelKey = 3;
  dialog_appendKey = 0;
  dialog_fieldOrder = config_getValue("Dialog.fieldOrder");
  dialog_constrainedOrder = dialog_fieldOrder && std::atoi(dialog_fieldOrder) != 0;
  dialog_currentRowVisibleAfterSort = config_getValue("Dialog.currentRowVisibleAfterSort");
  dialog_rowVisibleAfterSort = dialog_currentRowVisibleAfterSort ? std::atoi(dialog_currentRowVisibleAfterSort) : 0;
  dialog_arrCount = 0;
  dialog_arrCurr = 0;
  dialog_scrLine = 0;
  qbxLogEvents = std::getenv("QBX_LOGEVENTS") ? 1 : 0;
  dialog_traceEnabled = std::getenv("QBX_TRACE_DIALOG") ? 1 : 0;
}

}  // extern "C"
