// Built-in functions of the window statements, the display statements and
// the ui.Window class.
#include <cctype>
#include <string>

#include "Gui.h"
#include "GuiLayer.h"
#include "myConv.h"
#include "myLog.h"
#include "myStack.h"
#include "myWindow.h"
#include "qbxlib.h"
#include "ui_window.h"
#include "ui_internal.h"

#include "aui.h"
#include "vm_builtins.h"
#include "windowInternal.h"

namespace {

using uihelp::popInt;
using uihelp::popString;
using uihelp::KeepPopped;

// Unpacks the arguments of window and display statements from the stack and passes them to the
// functions that do the work. Arguments come off last one first, and methods of a window object
// pop the object after their other arguments. Where popped lists or values are still read during
// the statement, the old top of the stack is noted before the first pop and put back while the
// statement runs, so that its pushes cannot overwrite them. The return value is the number of
// values pushed.
void raiseResult(int r) { winternal::raise(r); }

Window* popSelf() {
  Window* w = nullptr;
  qbx_popWindowP(&w);
  // The error is raised and the null pointer still returned, so callers have to test for it before
  // using the window.
  if (!w) vm_exception(winternal::kErrorClass, -8083);
  return w;
}

void pushStringOrNull(MyString* s) { qbx_pushMyStringP(s ? s : mystr_createQbxNull()); }

// MESSAGE and ERROR: the popped value list and attribute list go to the
// statement; a failure is raised.
int valuesAndAttributes(int (*statement)(fieldlist* values, fieldlist* attributes)) {
  // Must be noted before the first pop; a later value would leave part of the popped lists open to
  // being overwritten.
  MyStackCell* before = mystack_top;
  fieldlist values, attributes;
  qbx_popArgList(&attributes);
  qbx_popArgList(&values);
  int r;
  {
    // The inner block ends the protection before a failure is raised, so the stack top is already
    // below the arguments by then.
    KeepPopped keep(before);
    r = statement(&values, &attributes);
  }
  if (r != 0) raiseResult(r);
  return 0;
}

}  // namespace

extern "C" {

int rts_window_open(int argc) {
  VM_CHECK_ARGC(argc, 6);
  // Noted ahead of the pops because the attribute list is still read while the window is being
  // opened.
  MyStackCell* before = mystack_top;
  fieldlist attributes;
  qbx_popArgList(&attributes);
  short width = 0, height = 0, posX = 0, posY = 0;
  qbx_popShort(&width);
  qbx_popShort(&height);
  qbx_popShort(&posX);
  qbx_popShort(&posY);
  MyString* name = popString();
  KeepPopped keep(before);
  // The program gives row before column and height before width. Popping reverses that, and the
  // call puts the order back.
  qbxOpenWindow(name, posY, posX, height, width, &attributes);
  return 0;
}

int rts_window_openwithform(int argc) {
  VM_CHECK_ARGC(argc, 5);
  MyStackCell* before = mystack_top;
  fieldlist attributes;
  qbx_popArgList(&attributes);
  MyString* file = popString();
  short posX = 0, posY = 0;
  qbx_popShort(&posX);
  qbx_popShort(&posY);
  MyString* name = popString();
  // Lasts to the end of the function, so the attribute list stays intact for the whole opening,
  // form included.
  KeepPopped keep(before);
  qbxOpenWindowWithForm(name, posY, posX, file, &attributes);
  return 0;
}

int rts_window_clear(int argc) {
  VM_CHECK_ARGC(argc, 1);
  // A NULL name arrives as the NULL string and not as a null pointer; the same holds for the
  // current and close statements.
  qbxClearWindow(popString());
  return 0;
}

int rts_wndClearWindowScreen(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbxClearWindowScreen();
  return 0;
}

int rts_wndClearScreen(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbxClearScreen();
  return 0;
}

int rts_window_current(int argc) {
  VM_CHECK_ARGC(argc, 1);
  qbxCurrentWindow(popString());
  return 0;
}

int rts_window_close(int argc) {
  VM_CHECK_ARGC(argc, 1);
  qbxCloseWindow(popString());
  return 0;
}

int rts_error(int argc) {
  VM_CHECK_ARGC(argc, 2);
  return valuesAndAttributes(qbxError);
}

int rts_message(int argc) {
  VM_CHECK_ARGC(argc, 2);
  return valuesAndAttributes(qbxMessage);
}

int rts_displayAt(int argc) {
  VM_CHECK_ARGC(argc, 4);
  MyStackCell* before = mystack_top;
  fieldlist values, attributes;
  qbx_popArgList(&attributes);
  // The coordinates lie between the two lists on the stack, so they must be popped after the
  // attributes and before the values.
  short x = 0, y = 0;
  qbx_popShort(&x);
  qbx_popShort(&y);
  qbx_popArgList(&values);
  int r;
  {
    KeepPopped keep(before);
    r = qbxDisplayAt(&values, y, x, &attributes);
  }
  // Raised only after the inner block has lowered the stack top again.
  if (r != 0) raiseResult(r);
  return 0;
}

int window_rts_displayTo(int argc) {
  VM_CHECK_ARGC(argc, 3);
  MyStackCell* before = mystack_top;
  fieldlist values, fields, attributes;
  qbx_popArgList(&attributes);
  qbx_popArgList(&fields);
  qbx_popArgList(&values);
  // All three lists are read during the statement, so the top is kept above them until it returns.
  // There is no result to raise here.
  KeepPopped keep(before);
  qbxDisplayTo(&values, &fields, &attributes);
  return 0;
}

int window_rts_formClear(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbxClearForm();
  return 0;
}

int qbx_simulate_media(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyString* media = popString();
  // The media name is kept even when there is no document yet; with one, it is also set on the
  // root and the media attributes are applied again from there down.
  s_ass(&ui_media, media);
  if (ui_document) {
    mydom_setAttr(ui_document->root, A_media, media);
    gui_applyMediaAttributesTo(ui_document->root);
  }
  return 0;
}

int ui_Form_X_displayTo(int argc) {
  VM_CHECK_ARGC(argc, 4);
  MyStackCell* before = mystack_top;
  MyString* words = popString();
  int line = popInt();
  MyString* name = popString();
  Field* value = nullptr;
  qbx_popFieldP(&value);
  // The value was popped as a pointer to a Field, so its cell is protected while the form displays
  // it.
  KeepPopped keep(before);
  Form_C_displayTo(value, name, line, words);
  return 0;
}

int ui_Window_C_getCurrent(int argc) {
  VM_CHECK_ARGC(argc, 0);
  // Without a current window a null window is pushed, and no error is raised.
  qbx_pushWindowP(window_current);
  return 1;
}

int ui_Window_C_forName(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyString* name = popString();
  Window* w = nullptr;
  // A NULL name skips the lookup and gives a null window.
  if (!(name->flags & MYSTR_QBXNULL)) {
    std::string t(name->chars, static_cast<size_t>(name->len));
    // The name is looked up in lower case, so "MyWin" is searched as "mywin". The cast matters
    // because tolower is undefined for negative values, which bytes above 127 can be where char is
    // signed.
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    w = lookupWindow(mystr_create(t.c_str()));
  }
  qbx_pushWindowP(w);
  return 1;
}

int ui_Window_X_setText(int argc) {
  VM_CHECK_ARGC(argc, 2);
  // The title lies above the window on the stack and is popped even if the window then proves to
  // be null.
  MyString* title = popString();
  if (Window* w = popSelf()) window_setTitle(w, title);
  return 0;
}

int ui_Window_X_getText(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Window* w = popSelf();
  // A null window has already raised its error, yet NULL is pushed so that the promised value is
  // there.
  pushStringOrNull(w ? window_getTitle(w) : nullptr);
  return 1;
}

int ui_Window_X_setImage(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* image = popString();
  if (Window* w = popSelf()) window_setImage(w, image);
  return 0;
}

int ui_Window_X_getImage(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Window* w = popSelf();
  pushStringOrNull(w ? window_getImage(w) : nullptr);
  return 1;
}

int ui_Window_X_findNode(int argc) {
  VM_CHECK_ARGC(argc, 3);
  MyString* name = popString();
  MyString* tag = popString();
  Window* w = popSelf();
  // Tree nodes carry the schema's own name object for their type: compare with that.
  NodeDef* def = tag ? aui_getNodeDef(tag) : nullptr;
  // The search starts at the window's own node. A null window, a window without a node or a tag
  // unknown to the schema gives a null node without searching.
  DomNode* n = w && w->guiNode && def ? findNodeByTypeAndName(w->guiNode, def->uniqueName, name) : nullptr;
  qbx_pushDomNodeP(n);
  return 1;
}

int ui_Window_X_getForm(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Window* w = popSelf();
  qbx_pushFormP(w ? window_getForm(w) : nullptr);
  return 1;
}

int ui_Window_X_createForm(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* name = popString();
  Window* w = popSelf();
  // A form is created only in a window that has a node; otherwise a null form is pushed.
  qbx_pushFormP(w && w->guiNode ? window_createForm(w, name) : nullptr);
  return 1;
}

int ui_Window_X_getNode(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Window* w = popSelf();
  qbx_pushDomNodeP(w ? w->guiNode : nullptr);
  return 1;
}

}  // extern "C"
