// PROMPT: one built-in runs the whole statement. It opens a one-line window
// named "Prompt" on the prompt line of the current window, lays the text and
// one input field on its screen, runs the dialog to its end and stores the
// field's text into the variable unless the user cancelled.
#include <cstring>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "aui.h"
#include "GuiLayer.h"
#include "myConv.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "qbxlib.h"
#include "ui_internal.h"
#include "vm_builtins.h"
#include "windowInternal.h"

#define PROMPT_ARGC(argc, n) \
  ((argc) == (n) ? (void)0 : msgInternalError("../ui/ndialog", __LINE__, "%s", "argc==" #n))

namespace {

constexpr int kNoAttributes = -32768;

using uihelp::raiseStatus;

DomNode* retained(DomNode* n) {
  if (n) mydom_nodeRetain(n);
  return n;
}

// The input field on the prompt's screen: its edit object joined to the
// dialog as its only field and tab item, made current.
FieldEdit* bindField(Dialog* d, Field* t, DomNode* formField, DomNode* edit) {
  FieldEdit* e = edit_create(t, 0);
  e->formField = retained(formField);
  e->view = retained(edit);
  e->widget = retained(edit);
  mydom_setAttrI(formField, A_dirty, d->id);
  newTabItem(&d->tabItems, e, TI_FIELD);
  d->edits = d->lastEdit = e;
  e->dialogState = d->groups;
  setTtyAttr(e, d->ttyAttr, 0, d->window);
  edit_setTouched(e, 0);
  d->currField = e;
  return e;
}

}  // namespace

extern "C" {

int rts_prompt(int argc) {
  PROMPT_ARGC(argc, 6);
  fieldlist actions, inputAttributes, displayAttributes, texts;
  qbx_popArgList(&actions);
  qbx_popArgList(&inputAttributes);
  Field* target = nullptr;
  qbx_popFieldP(&target);
  Field t = target ? *target : Field{};
  short forChar = 0;
  qbx_popShort(&forChar);
  qbx_popArgList(&displayAttributes);
  qbx_popArgList(&texts);

  qbx_status = 0;
  int r = window_connect(0);
  if (r != 0) {
    raiseStatus(r);
    return 0;
  }
  // Geometry from the current window.
  Window* current = window_current;
  int m = 80, x = 0, y = 0, attributes = kNoAttributes;
  if (current && current->guiNode) {
    m = window_getWidth(current);
    if (m < 1) m = 80;
    attributes = current->attributes;
    x = window_getPosX(current);
    y = window_getPosY(current) + window_getPromptLine(current);
  }
  Window* w = window_open(mystr_getUnique("Prompt"), y, x, 1, m);
  mydom_setAttrS(w->guiNode, A_style, "dialog");
  DomNode* screen = window_getRipScreen(w);
  // The form holding the screen takes the delimiters and display attributes.
  DomNode* form = screen->parent;
  mydom_setAttrS(form, A_delimiters, "");
  if (attributes != kNoAttributes) gui_setCRUH(form, attributes);

  std::string text = winternal::joinValues(&texts, nullptr);
  int textAttributes = form_argList2ttyAttr(&displayAttributes, kNoAttributes);

  Dialog* d = detachAll(N_Dialog, 2);
  NGroup* g = newGroup(d);
  g->groupFlags &= ~GROUP_WITHOUT_DEFAULTS;
  d->kind = DLG_KIND_INPUT;
  d->kindFlags |= DLG_IS_PROMPT;
  d->exitStatus = 0;
  int v = static_cast<int>(text.size());
  int len = forChar ? 1 : (t.type ? field_edit_len(&t) : 0);
  if (ui_type == 0) {
    if (v >= m) {
      text.resize(static_cast<size_t>(m > 0 ? m - 1 : 0));
      v = static_cast<int>(text.size());
      d->exitStatus = -1146;
    }
  } else {
    if (len < 1 || len > 80) len = 80;
    m = v + len;
    mydom_setAttrI(w->guiNode, A_width, m);
    if (w->forms && w->forms->guiNode) mydom_setAttrI(w->forms->guiNode, A_width, m);
  }

  DomNode* label = mydom_createChild(screen, N_Label);
  mydom_setAttrS(label, A_text, text.c_str());
  mydom_setAttrI(label, A_posX, 0);
  mydom_setAttrI(label, A_posY, 0);
  if (textAttributes != kNoAttributes) gui_setCRUH(label, textAttributes);
  mydom_setAttrI(label, A_width, v);
  mydom_setAttrI(label, A_gridWidth, v);
  DomNode* formField = mydom_createChild(screen, N_FormField);
  mydom_setAttrI(formField, A_active, 1);
  mydom_setAttrS(formField, A_dialogType, "Input");
  mydom_setAttrI(formField, A_tabIndex, 1);
  DomNode* edit = mydom_createChild(formField, N_Edit);
  mydom_setAttrI(edit, A_posX, v);
  mydom_setAttrI(edit, A_posY, 0);
  int width = len > 0 && v + len <= m ? len : m - v;
  mydom_setAttrI(edit, A_width, width);
  mydom_setAttrI(edit, A_gridWidth, width);
  if (forChar)
    mydom_setAttrI(edit, A_autoNext, 1);
  else if ((t.type && t.type->ftType == T_String) || width > len)
    mydom_setAttrI(edit, A_scroll, 1);

  FieldEdit* e = bindField(d, &t, formField, edit);
  setAttr(d, &inputAttributes);
  if (!(d->options & DLG_NO_ACCEPT_ACTION)) newPredefinedAction(d, PA_ACCEPT);
  if (!(d->options & DLG_NO_CANCEL_ACTION)) {
    newPredefinedAction(d, PA_CANCEL);
    newPredefinedAction(d, PA_CLOSE);
  }
  if (g->help) newPredefinedAction(d, PA_HELP);
  int error = bindControlBlocks(d, &actions);

  if (error == 0 && d->exitStatus == 0) {
    int run = runUntilTrigger(d);
    // The ON KEY or ON ACTION clause that ended the prompt, or 0.
    rtsAccu = d->trigger > 0 ? d->trigger : 0;
    if (run != 0) {
      error = run;
    } else if (!(d->flags & DLG_INTERRUPTED) && t.data) {
      if (e->buffer && e->buffer->str) edit_unloadTarget(e);
    }
  }
  if (error != 0 || d->exitStatus != 0) rtsAccu = d->trigger > 0 ? d->trigger : 0;
  int exitStatus = d->exitStatus;
  if (!(d->flags & DLG_TERMINATED)) closeDialog(d, 0);
  freeDialog(d);
  window_close(w);
  qbx_status = 0;
  // The error of the run (or of the control list) and the status the dialog
  // ended with are raised once the window is gone.
  if (error != 0)
    raiseStatus(error);
  else if (exitStatus != 0)
    raiseStatus(exitStatus);
  return 0;
}

}  // extern "C"
