// What the driver layer uses of the dialog engine: its key settings, its
// start-up and clean-up, and the lookup of the node an event refers to.
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The ring-menu letters typed so far belong to the menu statement; until it
// runs, none are typed.
const char* getMenuCommandPrefix(void) { return ""; }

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
  qbxLogEvents = std::getenv("QBX_LOGEVENTS") ? 1 : 0;
  dialog_traceEnabled = std::getenv("QBX_TRACE_DIALOG") ? 1 : 0;
}

// No dialog can be open before the dialog engine exists: nothing to close.
void mydialog_cleanup(void) {}

// The value comes from the front end: a number is a node id, anything else a
// path from the root that must name exactly one node. What names no node of
// the tree gives none (with a message for a path), never a stop.
DomNode* getReferencedNode(DomNode* node, MyString* attribute) {
  if (!ui_document || !ui_document->root) return nullptr;
  MyString* v = mydom_getAttr(node, attribute);
  if (!v || v->len == 0) return nullptr;
  const char* p = v->chars;
  const char* digits = *p == '-' ? p + 1 : p;
  bool number = *digits != 0;
  for (const char* q = digits; *q; q++)
    if (*q < '0' || *q > '9') number = false;
  if (number) {
    if (*p == '-' || std::strlen(p) > 9) return nullptr;
    DomNode* n = mydom_getElementById(ui_document, std::atoi(p));
    for (DomNode* a = n; a; a = a->parent)
      if (a == ui_document->root) return n;
    return nullptr;
  }
  myvector* found = mydom_selectByPath(ui_document->root, p);
  DomNode* result = nullptr;
  if (found && found->theSize == 1) {
    result = static_cast<DomNode*>(found->elements[0]);
  } else {
    std::fprintf(stderr, "%s='%s' names %d nodes, not one: event ignored\n", attribute->chars, p,
                 found ? found->theSize : 0);
  }
  if (found) mydom_freeSelection(found);
  return result;
}

}  // extern "C"
