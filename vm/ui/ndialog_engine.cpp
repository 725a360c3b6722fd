// The dialog object and the dialog list: creation of a dialog for an
// interactive statement (suspending the dialogs under it), closing (putting
// the suspended dialog's field texts back) and freeing.
#include <cstdio>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myLog.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "uiClasses.h"
#include "qbxlib.h"
#include "ui_internal.h"

#define ENGINE_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog", __LINE__, "%s", #cond))

namespace {

void releaseDialogObject(void* object) { freeDialog(static_cast<Dialog*>(object)); }

// Puts the texts saved by detachAll back into the fields of the dialog under
// the closed one.
void restoreSuspended(Dialog* closed) {
  Dialog* older = closed->next;
  if (!older) return;
  for (FieldEdit* e = older->edits; e; e = e->next) {
    if (!e->formField) continue;
    if (e->buffer) edit_setValueS(e, e->buffer->str);
    int dirty = mydom_getAttrIDef(e->formField, A_dirty, 0);
    if (dirty != 0 && dirty != older->id)
      mydom_setAttrI(e->formField, A_touched, (e->flags2 & EDIT_F2_SAVED_TOUCHED) ? 1 : 0);
  }
  // The suspension marks stay: the older dialog's return from its trigger
  // reads them to refresh its fields, then clears them.
}

}  // namespace

extern "C" {

// The type slot is filled when the class is registered with the virtual machine.
FieldType* Dialog__fieldType = nullptr;
const MyClass Dialog__myClass = {"ui.Dialog", releaseDialogObject, &Dialog__fieldType, 0};
int32_t dialogCount = 0;
int32_t dialogsSuspended = 0;

Dialog* detachAll(MyString* tag, int mode) {
  // A front end that cannot be reached, or no window to work in, is an
  // ordinary error of the statement: WHENEVER ERROR and TRY see it, and the
  // caller gives up its statement on the null dialog.
  if (int r = window_connect(0)) {
    uihelp::raiseStatus(r);
    return nullptr;
  }
  qbx_status = 0;
  Window* w = window_current;
  if (!w || !w->guiNode) {
    uihelp::raiseStatus(-6311);
    return nullptr;
  }
  if (mode != 0 && firstDialog) {
    dialogsSuspended = 1;
    Dialog* d = firstDialog;
    if (!(d->attachFlags & DLG_STARTED)) {
      if (mode == 2) {
        d->activeFlags |= DLG_SUSPENDED;
      } else {
        d->activeFlags |= DLG_SUSPENDED_SAVED;
        for (FieldEdit* e = d->edits; e; e = e->next) {
          if (!e->formField) continue;
          if (!e->buffer) e->buffer = StringBuffer_create();
          MyString* v = edit_getValue(e);
          mystrb_setS(e->buffer, v ? v->chars : "");
          if (edit_getTouched(e)) e->flags2 |= EDIT_F2_SAVED_TOUCHED;
          else e->flags2 &= ~EDIT_F2_SAVED_TOUCHED;
        }
      }
      setDialogActive(d, 0);
      d = d->next;
    }
    for (; d; d = d->next) {
      if (!(d->activeFlags & DLG_ACTIVE)) continue;
      if (!(d->attachFlags & DLG_STARTED)) msgInternalError("ndialog", __LINE__, "%s", "d->started");
      setDialogActive(d, 0);
    }
  }
  Dialog* d = dialog_allocRecord();
  d->refCount = 1;
  d->myClass = &Dialog__myClass;
  d->next = firstDialog;
  firstDialog = d;
  d->exitStatus = 1;
  d->id = ++dialogCount;
  myobj_retain(w);
  d->window = w;
  d->guiNode = mydom_createNode(ui_document, tag);
  mydom_nodeRetain(d->guiNode);
  mydom_appendChild(w->guiNode, d->guiNode);
  window_lock(w);
  if (tag != N_Menu) window_lockForm(w, &d->form);
  d->ttyAttr = -32768;
  if (dialog_unbuffered) d->options |= DLG_UNBUFFERED;
  d->fieldOrder = window_getFieldOrder();
  return d;
}

void closeDialog(Dialog* d, int cleanup) {
  // A dialog already closed stays as it is (its window and records are gone).
  if (d->currState == DS_POST_MORTEM && (d->flags & DLG_TERMINATED)) return;
  if (dialog_traceEnabled)
    std::fprintf(stderr, "*** closeDialog:%d  id:%d window:%s\n", __LINE__, d->id,
                 d->window && d->window->name ? d->window->name->chars : "");
  if (Dialog* c = d->coveringDialog) {
    if (!(c->flags & DLG_TERMINATED)) closeDialog(c, 1);
    window_reactivateForm(d->window, d->form);
  }
  d->flags |= DLG_TERMINATED;
  d->currState = DS_POST_MORTEM;
  if (d->exitStatus != 1) {
    if (!cleanup) {
      if ((d->options & DLG_UNBUFFERED) && d->exitStatus == 0)
        for (FieldEdit* e = d->edits; e; e = e->next) edit_loadTarget(e);
      for (NGroup* g = d->groups; g; g = g->next) {
        if (!g->queryVariable.data) continue;
        if (d->flags & DLG_INTERRUPTED) field_init_null(&g->queryVariable);
        else if (d->exitStatus == 0) buildConstructQuery(d->edits, g);
      }
    }
    for (NArray* na = d->arrays; na; na = na->next)
      if (na->table && !(na->permissions & NARR_KEEP_CURRENT_ROW)) mydom_setAttrI(na->table, A_currentRow, -1);
    setDialogActive(d, 0);
    if (!(d->kindFlags & DLG_IS_DISPLAY_ARRAY)) restoreSuspended(d);
  }
  dropDragDropOf(d);
  dialog_freeCompanions(d);
  edit_free(d->edits);  // frees the whole list
  d->edits = nullptr;
  d->lastEdit = d->enteredField = d->lastNavField = nullptr;
  if (d->valueBefore.type && d->valueBefore.data) field_auto_free(&d->valueBefore);
  d->valueBefore = Field{};
  if (d->textBefore) StringBuffer_free(d->textBefore);
  d->textBefore = nullptr;
  d->currArray = nullptr;
  d->currField = nullptr;
  d->currItem = d->targetItem = d->nextGroup = nullptr;
  d->currAction = d->focusAction = d->pendingAction = d->deferredAction = nullptr;
  d->fillBufferArray = d->sortArray = d->treeEventArray = d->currentSelectionChanged = d->dragDropArray = nullptr;
  // Unlink from the list.
  for (Dialog** p = &firstDialog; *p; p = &(*p)->next)
    if (*p == d) {
      *p = d->next;
      break;
    }
  d->next = nullptr;
  if (d->window) {
    window_unlockForm(d->form);
    d->form = nullptr;
    window_unlock(d->window);
    myobj_release(d->window);
    d->window = nullptr;
  }
  if (d->guiNode) {
    if (ui_document && ui_document->root) mydom_setAttrI(ui_document->root, A_focus, 0);
    if (d->guiNode->parent) mydom_removeChild(d->guiNode->parent, d->guiNode);
    mydom_nodeRelease(d->guiNode);
    d->guiNode = nullptr;
  }
  if (d->scratchText) StringBuffer_free(d->scratchText);
  d->scratchText = nullptr;
  myFree(d->qualifiedActions);
  d->qualifiedActions = nullptr;
  d->qualifiedActionCount = 0;
  if (Dialog* c = d->coveredDialog) {
    c->coveringDialog = nullptr;
    window_reactivateForm(c->window, c->form);
    d->coveredDialog = nullptr;
  }
}

void freeDialog(Dialog* d) {
  if (!d) return;
  if (!(d->flags & DLG_TERMINATED)) closeDialog(d, 1);
  dialog_freeRecords(d);
}

void freeDialogOnSetupError(Dialog* d) { freeDialog(d); }

void mydialog_cleanup(void) {
  for (Dialog* d = firstDialog; d;) {
    Dialog* next = d->next;
    if (!(d->flags & DLG_TERMINATED)) closeDialog(d, 1);
    d = next;
  }
}

void qbx_popDialogP(Dialog** out) {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  if (o && o->myClass != &Dialog__myClass) qbx_fatal("ndialog", __LINE__, -1260);
  *out = reinterpret_cast<Dialog*>(o);
}

}  // extern "C"
