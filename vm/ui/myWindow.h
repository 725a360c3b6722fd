// Windows and forms (window_ and form_ families): the window stack mirrored by
// Window nodes under the user-interface root, the forms shown in each window,
// the opened-form list, and the display statements that write into the
// current window and form without a dialog.
#pragma once

#include <stdint.h>

#include "myAlloc.h"
#include "myDom.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

struct FieldEdit;

// A shown form (class ui.Form).
typedef struct Form {
  MyObject hdr;
  MyString* name;        // interned; empty for the implicit form of DISPLAY AT
  DomNode* guiNode;      // counted; a Form node
  int32_t lockCount;     // above 0: hidden instead of removed when replaced
  int32_t attributes;    // display attribute word of DISPLAY FORM, 0 when none
  struct Form* next;     // the next (older) form of the same window, counted
  int32_t settingsSeen;  // the front end's stored settings of the form have been applied
  double displayTime;    // run-time clock (seconds) when the form was displayed
} Form;

// A window (class ui.Window), kept on the window stack.
typedef struct Window {
  MyObject hdr;
  MyString* name;          // interned; names compare by identity
  int32_t attributes;      // display attribute word of OPEN WINDOW, -32768 for none
  struct Window* next;     // the window below on the stack
  int32_t lockCount;       // above 0 while a dialog runs in the window
  DomNode* guiNode;        // counted; null after CLOSE WINDOW
  DomNode* messageNode;    // counted; the node MESSAGE reuses with a front end
  Form* forms;             // counted list, current form first
} Window;

QBX_API extern const MyClass Window__myClass;
QBX_API extern const MyClass Form__myClass;
QBX_API extern struct FieldType* Window__fieldType;
QBX_API extern struct FieldType* Form__fieldType;

QBX_API extern Window* window_current;
QBX_API extern MyString* window_defaultTitle;
QBX_API extern int32_t currentWindowIs_seen;
// Display attribute words of OPTIONS DISPLAY ATTRIBUTE / INPUT ATTRIBUTE (-32768 none).
QBX_API extern int32_t window_displayAttr;
QBX_API extern int32_t dialog_inputAttr;

// Registers ui.Window and ui.Form with the virtual machine.
QBX_API void window_vmInit(void);
QBX_API void Window_free(Window* w);
QBX_API void Form_free(Form* f);

// Windows.
QBX_API int window_connect(int unused);
QBX_API int ui_isConnected(void);
QBX_API void qbxOpenWindow(MyString* name, int line, int column, int rows, int16_t columns, fieldlist* attributes);
QBX_API void qbxCurrentWindow(MyString* name);
QBX_API void qbxClearWindow(MyString* name);
QBX_API void qbxClearWindowScreen(void);
QBX_API void qbxClearScreen(void);
QBX_API void qbxCloseWindow(MyString* name);
QBX_API Window* window_open(MyString* name, int line, int column, int height, int width);
QBX_API Window* window_openDummy(void);
QBX_API void window_select(Window* w);
QBX_API void window_close(Window* w);
QBX_API Window* lookupWindow(MyString* name);
QBX_API void window_lock(Window* w);
QBX_API void window_unlock(Window* w);
QBX_API Form* window_getForm(Window* w);
QBX_API DomNode* window_getCurrentFormNode(void);
QBX_API int window_checkCurrentForm(void);
QBX_API int window_getWidth(Window* w);
QBX_API int window_getHeight(Window* w);
QBX_API int window_getPosX(Window* w);
QBX_API int window_getPosY(Window* w);
QBX_API int window_getFormLine(Window* w);
QBX_API int window_getMessageLine(Window* w);
QBX_API int window_getPromptLine(Window* w);
QBX_API int window_getMenuLine(Window* w);
QBX_API int window_getCommentLine(Window* w);
QBX_API int window_isInputWrap(void);
QBX_API int window_getFieldOrder(void);
QBX_API void window_setTitle(Window* w, MyString* title);
QBX_API MyString* window_getTitle(Window* w);
QBX_API void window_setImage(Window* w, MyString* image);
QBX_API MyString* window_getImage(Window* w);
QBX_API DomNode* window_getRipScreen(Window* w);
QBX_API void gui_applyMediaAttributesTo(DomNode* node);
QBX_API void myWindow_cleanup(void);

// Forms.
QBX_API void qbxOpenForm(MyString* formName, MyString* fileName);
QBX_API void qbxCloseForm(MyString* formName);
QBX_API int qbxDisplayForm(MyString* formName, fieldlist* attributes);
QBX_API void qbxOpenWindowWithForm(MyString* name, int line, int column, MyString* fileName, fieldlist* attributes);
QBX_API int form_openFormFile(MyString* formName, MyString* fileName);
QBX_API int form_closeFormFile(MyString* formName);
QBX_API int window_showForm(Window* w, MyString* formName, int attributes);
QBX_API Form* window_createForm(Window* w, MyString* formName);
QBX_API void window_reactivateForm(Window* w, Form* f);
QBX_API void window_lockForm(Window* w, Form** out);
QBX_API void window_unlockForm(Form* f);
QBX_API int qbxSetFormInitializer(MyString* functionName);
QBX_API int setComboBoxInitializer(MyString* functionName);
QBX_API DomNode* form_lookupFormField(Form* f, MyString* name);
QBX_API DomNode* form_lookupScreenRecord(Form* f, MyString* name);
QBX_API DomNode* formFieldForLink(Form* f, DomNode* node);
QBX_API int isFieldPeer(DomNode* node);
QBX_API struct FieldEdit* form_createEditList(fieldlist* values, int queryFlag);
QBX_API int form_lookupEditList(Form* f, struct FieldEdit* edits, fieldlist* fields);
QBX_API int form_lookupEdit(Form* f, struct FieldEdit** cursor, MyString* fieldName, int screenLine, int lastName);
QBX_API void qbx_pushWindowP(Window* w);
QBX_API void qbx_popWindowP(Window** out);
QBX_API void qbx_pushFormP(Form* f);
QBX_API void qbx_popFormP(Form** out);

// Display statements.
QBX_API int qbxMessage(fieldlist* values, fieldlist* attributes);
QBX_API int qbxError(fieldlist* values, fieldlist* attributes);
QBX_API int window_displayError(const char* text, int word);
QBX_API void window_closeError(void);
QBX_API int qbxDisplayAt(fieldlist* values, int16_t line, int16_t column, fieldlist* attributes);
QBX_API void qbxDisplayTo(fieldlist* values, fieldlist* fields, fieldlist* attributes);
QBX_API void Form_C_displayTo(Field* value, MyString* fieldName, int line, MyString* words);
QBX_API void qbxClearForm(void);
QBX_API void qbxClearFormField(fieldlist* fields);
QBX_API void qbxClearScreenArray(MyString* name);
QBX_API void qbxScrollUp(int count, fieldlist* fields);
QBX_API void qbxScrollDown(int count, fieldlist* fields);
QBX_API void setTtyAttr(struct FieldEdit* edit, int word, int displayFlag, Window* w);
QBX_API int form_argList2ttyAttr(fieldlist* attributes, int def);
QBX_API void form_argList2MsgAttr(fieldlist* attributes, int def, int* word, MyString** style);
QBX_API int gui_getCRUH(DomNode* node);
QBX_API void window_checkMessageMenuConflict(void);
QBX_API void window_checkMessageCommentConflict(void);

// Of the dialog engine.
QBX_API void mydialog_notifyDisplayTo(DomNode* fieldNode);
QBX_API int byteIndexPadding(const char* text, int charIndex);
QBX_API int charIndexPadding(const char* text, int byteOffset);

QBX_EXTERN_C_END
