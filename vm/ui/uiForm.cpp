// ui.Form: a displayed form changed through its part of the tree, and the
// built-ins behind OPEN FORM, CLOSE FORM, DISPLAY FORM, CLEAR field list,
// CLEAR SCREEN ARRAY and SCROLL, which pop their arguments for the form layer.
#include <string>

#include "Gui.h"
#include "aui.h"
#include "myStack.h"
#include "myWindow.h"
#include "qbxlib.h"
#include "uiClasses.h"
#include "ui_internal.h"
#include "vm_exception.h"

// The built-ins pop their arguments in reverse, so the last one comes off first and the form,
// where there is one, comes off last. The ui_Form_X_ methods then work on the form's node tree
// through the uiForm_ helpers, while the rts_ functions clear qbx_status and pass their arguments
// to the qbx form layer. The int returned is the number of results pushed, 0 or 1. Strings taken
// with s_ass are held by the function and need an s_free before it returns.
#define SRC "ui/Form"

namespace {

using uihelp::popInt;
using uihelp::popString;
using uihelp::clipped;
using uihelp::KeepPopped;

// Zero is stored too, so a success wipes an earlier status. The status is set before the raise so
// that it is already in place when the exception is handled.
void setStatusRaise(int r) {
  qbx_status = r;
  if (r != 0) vm_exception(VM_EXC_ERROR, r);
}

// The receiver, popped last; a NULL form raises -8083.
Form* popSelf() {
  // Callers still test the result for null, so nothing is reached through a missing form if the
  // raise returns.
  Form* f = nullptr;
  qbx_popFormP(&f);
  if (!f) vm_exception(VM_EXC_ERROR, -8083);
  return f;
}


DomNode* formNode(Form* f) { return f ? f->guiNode : nullptr; }

// SCROLL: the field list popped above the line count, which stays on top while it runs.
template <typename Scroll>
int scrollFields(Scroll scroll) {
  // The top has to be read before the first pop, because keep is built from it after the last one
  // and must span both the list and the count.
  MyStackCell* before = mystack_top;
  fieldlist fields;
  qbx_popArgList(&fields);
  int lines = popInt();
  KeepPopped keep(before);
  qbx_status = 0;
  scroll(lines, &fields);
  return 0;
}

// STATUS = the result and a non-zero one raised, unless the form layer
// already did (it sets STATUS when it raises).
void finish(int r) {
  // With r = -1 and qbx_status already -1, nothing more is raised; with qbx_status 0, -1 is stored
  // and raised. This works only if the caller cleared qbx_status before the call, since a stale
  // equal value would hide the error.
  if (r != 0 && qbx_status == r) return;
  setStatusRaise(r);
}

// Every element below the form with this name, ignoring case, is changed if its node type has the
// attribute. The final 0 is the hidden argument, which is read only for A_hidden.
int setElementText(MyString* attribute) {
  MyString* value = nullptr;
  s_ass(&value, popString());
  MyString* name = nullptr;
  s_ass(&name, popString());
  if (Form* f = popSelf()) uiForm_setElement(f->guiNode, name, attribute, value, 0);
  s_free(&value);
  s_free(&name);
  return 0;
}

// The attribute goes on the widget inside the field, not on the field node. An unknown field, a
// field with no widget or a widget type lacking the attribute leaves the tree unchanged and raises
// nothing here.
int setFieldWidgetAttr(MyString* attribute) {
  MyString* value = nullptr;
  s_ass(&value, popString());
  MyString* name = nullptr;
  s_ass(&name, popString());
  if (Form* f = popSelf()) {
    DomNode* widget = uiForm_fieldWidget(form_lookupFormField(f, name));
    NodeDef* d = widget ? gui_nodeDef(widget) : nullptr;
    if (d && getAttrDef(d, attribute)) mydom_setAttr(widget, attribute, value);
  }
  s_free(&value);
  s_free(&name);
  return 0;
}

int loadResource(const char* extension, MyString* rootType) {
  MyString* path = nullptr;
  s_ass(&path, popString());
  Form* f = popSelf();
  // A form without a node skips the load and leaves qbx_status as it was.
  if (f && f->guiNode) setStatusRaise(gui_loadResource(f->guiNode, path, extension, rootType));
  s_free(&path);
  return 0;
}

}  // namespace

extern "C" {

int ui_Form_C_setDefaultInitializer(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  MyString* name = nullptr;
  s_ass(&name, popString());
  int r = qbxSetFormInitializer(name);
  s_free(&name);
  // The raise comes last, after name has been released.
  setStatusRaise(r);
  return 0;
}

int ui_Form_X_getNode(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  qbx_pushDomNodeP(formNode(popSelf()));
  return 1;
}

// The type name is exact: node types are compared as the schema spells them.
int ui_Form_X_findNode(int argc) {
  UI_CHECK_ARGC(argc, 3, SRC);
  MyString* name = nullptr;
  s_ass(&name, popString());
  MyString* tag = popString();
  // The tag is not held with s_ass, so it is turned into its shared string before the next pop.
  MyString* type = mystr_getUnique(tag->chars);
  Form* f = popSelf();
  DomNode* n = f && f->guiNode ? findNodeByTypeAndName(f->guiNode, type, name) : nullptr;
  s_free(&name);
  qbx_pushDomNodeP(n);
  return 1;
}

int ui_Form_X_loadActionDefaults(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  return loadResource(".4ad", N_ActionDefaultList);
}

int ui_Form_X_loadToolBar(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  return loadResource(".4tb", N_ToolBar);
}

int ui_Form_X_loadTopMenu(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  return loadResource(".4tm", N_TopMenu);
}

int ui_Form_X_setElementHidden(int argc) {
  UI_CHECK_ARGC(argc, 3, SRC);
  int hidden = popInt();
  MyString* name = nullptr;
  s_ass(&name, popString());
  // Only the two low bits change: a current value of 4 with hidden 1 gives 5, and hidden 5 counts
  // as 1.
  if (Form* f = popSelf()) uiForm_setElement(f->guiNode, name, A_hidden, nullptr, hidden);
  s_free(&name);
  return 0;
}

int ui_Form_X_setElementText(int argc) {
  UI_CHECK_ARGC(argc, 3, SRC);
  return setElementText(A_text);
}

int ui_Form_X_setElementImage(int argc) {
  UI_CHECK_ARGC(argc, 3, SRC);
  return setElementText(A_image);
}

int ui_Form_X_setElementComment(int argc) {
  UI_CHECK_ARGC(argc, 3, SRC);
  return setElementText(A_comment);
}

int ui_Form_X_setElementStyle(int argc) {
  UI_CHECK_ARGC(argc, 3, SRC);
  return setElementText(A_style);
}

// This sets the bits on the field node itself, unlike style and comment, which go to its widget.
int ui_Form_X_setFieldHidden(int argc) {
  UI_CHECK_ARGC(argc, 3, SRC);
  int hidden = popInt();
  MyString* name = nullptr;
  s_ass(&name, popString());
  if (Form* f = popSelf())
    if (DomNode* field = form_lookupFormField(f, name)) uiForm_setHiddenBits(field, hidden);
  s_free(&name);
  return 0;
}

int ui_Form_X_setFieldStyle(int argc) {
  UI_CHECK_ARGC(argc, 3, SRC);
  return setFieldWidgetAttr(A_style);
}

int ui_Form_X_setFieldComment(int argc) {
  UI_CHECK_ARGC(argc, 3, SRC);
  return setFieldWidgetAttr(A_comment);
}

int ui_Form_X_ensureElementVisible(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  MyString* name = nullptr;
  s_ass(&name, popString());
  // The first match in document order wins, and the search also enters field contents, which the
  // setters skip. An unknown name leaves visibleId at -1.
  if (Form* f = popSelf()) uiForm_ensureVisible(f->guiNode, uiForm_findElement(f->guiNode, name));
  s_free(&name);
  return 0;
}

int ui_Form_X_ensureFieldVisible(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  MyString* name = nullptr;
  s_ass(&name, popString());
  if (Form* f = popSelf()) uiForm_ensureVisible(f->guiNode, form_lookupFormField(f, name));
  s_free(&name);
  return 0;
}

int rts_formOpen(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  MyString* path = nullptr;
  s_ass(&path, popString());
  MyString* name = nullptr;
  s_ass(&name, popString());
  // Cleared before the call, so a status set while the form opens is still there afterwards.
  qbx_status = 0;
  qbxOpenForm(name, path);
  s_free(&path);
  s_free(&name);
  return 0;
}

int rts_formClose(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  MyString* name = nullptr;
  s_ass(&name, popString());
  qbx_status = 0;
  qbxCloseForm(name);
  s_free(&name);
  return 0;
}

int rts_formDisplay(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  MyStackCell* before = mystack_top;
  fieldlist attributes;
  qbx_popArgList(&attributes);
  MyString* name = popString();
  KeepPopped keep(before);
  qbx_status = 0;
  // keep lives until the return, so it covers the whole call that uses name and attributes.
  finish(qbxDisplayForm(name, &attributes));
  return 0;
}

int rts_formFieldClear(int argc) {
  // The field list counts as one argument, however many fields it holds.
  UI_CHECK_ARGC(argc, 1, SRC);
  MyStackCell* before = mystack_top;
  fieldlist fields;
  qbx_popArgList(&fields);
  KeepPopped keep(before);
  qbx_status = 0;
  qbxClearFormField(&fields);
  return 0;
}

int rts_formFieldScrollUp(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  return scrollFields(qbxScrollUp);
}

int rts_formFieldScrollDown(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  return scrollFields(qbxScrollDown);
}

int rts_clearScreenArray(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  MyString* name = nullptr;
  // The temporary from clipped lives to the end of this statement, so its c_str() stays valid
  // while mystr_create reads it.
  s_ass(&name, mystr_create(clipped(popString()).c_str()));
  qbx_status = 0;
  qbxClearScreenArray(name);
  s_free(&name);
  return 0;
}

}  // extern "C"
