// The ui package's classes and built-ins that work on the user-interface
// tree: ui.Interface and front calls, ui.ComboBox, ui.Form with the form
// statements, the window built-ins and OPTIONS.
#pragma once

#include <stdint.h>

#include "myDom.h"
#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// ---- Front calls -----------------------------------------------------------
// One front call: parameters are read from the variables (converted to text
// at once), results are assigned to the variables. Returns 0 or an error
// number (detail in the error text); checks text mode and connects first
// unless isSystem.
QBX_API int ui_frontCall(int isSystem, const char* module, const char* function, Field* params, int paramCount,
                         Field* results, int resultCount);

// For C extensions: pops results list, parameter list, function and module
// name, performs the front call and returns the error number.
QBX_API int _frontCall(int argc);

// File transfer between the front end and the program (0 or an error number).
QBX_API int qbxGetFile(const char* remotePath, const char* localPath);
QBX_API int qbxPutFile(const char* localPath, const char* remotePath);

// Of the window layer: connects the user interface on first use.
QBX_API int window_connect(int unused);

// ---- ui.Interface ----------------------------------------------------------
QBX_API int Interface_C_getDocument(int argc);
QBX_API int Interface_C_getRootNode(int argc);
QBX_API int Interface_C_getFrontEndName(int argc);
QBX_API int Interface_C_getFrontEndVersion(int argc);
QBX_API int Interface_C_getUniversalClientName(int argc);
QBX_API int Interface_C_getUniversalClientVersion(int argc);
QBX_API int Interface_C_loadStyles(int argc);
QBX_API int Interface_C_loadActionDefaults(int argc);
QBX_API int Interface_C_loadTopMenu(int argc);
QBX_API int Interface_C_loadToolBar(int argc);
QBX_API int Interface_C_loadStartMenu(int argc);
QBX_API int Interface_C_setName(int argc);
QBX_API int Interface_C_getName(int argc);
QBX_API int Interface_C_setImage(int argc);
QBX_API int Interface_C_getImage(int argc);
QBX_API int Interface_C_setText(int argc);
QBX_API int Interface_C_getText(int argc);
QBX_API int Interface_C_setType(int argc);
QBX_API int Interface_C_getType(int argc);
QBX_API int Interface_C_setContainer(int argc);
QBX_API int Interface_C_getContainer(int argc);
QBX_API int Interface_C_setSize(int argc);
QBX_API int Interface_C_refresh(int argc);
QBX_API int Interface_C_frontCall(int argc);
QBX_API int Interface_C_getChildCount(int argc);
QBX_API int Interface_C_getChildInstances(int argc);
QBX_API int qbx_getfile(int argc);
QBX_API int qbx_putfile(int argc);

// ---- ui.ComboBox -----------------------------------------------------------
// A ComboBox object: the object header and a counted reference to its node.
typedef struct ComboBox {
  MyObject hdr;
  DomNode* node;
} ComboBox;

QBX_API extern const MyClass ComboBox__myClass;
QBX_API extern struct FieldType* ComboBox__fieldType;
QBX_API ComboBox* ComboBox_create(DomNode* node);
QBX_API void qbx_pushComboBoxP(ComboBox* combo);
QBX_API void qbx_popComboBoxP(ComboBox** combo);
// Of the form layer.
QBX_API ComboBox* findComboBox(MyString* fieldName);
QBX_API int setComboBoxInitializer(MyString* functionName);

QBX_API int ComboBox_C_forName(int argc);
QBX_API int ComboBox_C_setDefaultInitializer(int argc);
QBX_API int ComboBox_getTag(int argc);
QBX_API int ComboBox_getColumnName(int argc);
QBX_API int ComboBox_getTableName(int argc);
QBX_API int ComboBox_clear(int argc);
QBX_API int ComboBox_addItem(int argc);
QBX_API int ComboBox_removeItem(int argc);
QBX_API int ComboBox_getItemCount(int argc);
QBX_API int ComboBox_getItemName(int argc);
QBX_API int ComboBox_getItemText(int argc);
QBX_API int ComboBox_getIndexOf(int argc);
QBX_API int ComboBox_getTextOf(int argc);

// ---- ui.Form: the tree side -----------------------------------------------
// hidden becomes (hidden with bits 0-1 cleared) OR (the given value AND 3).
QBX_API void uiForm_setHiddenBits(DomNode* node, int hidden);
// Sets the attribute (A_hidden: the hidden bits) on every element below the
// form named so, ignoring case, whose type has the attribute; the contents of
// fields, matrices, table columns and action-default lists are not searched.
QBX_API void uiForm_setElement(DomNode* form, MyString* name, MyString* attribute, MyString* value, int hidden);
// The first node below the form, in document order, named so ignoring case.
QBX_API DomNode* uiForm_findElement(DomNode* form, MyString* name);
// The first child of a field that is one of the field widget types.
QBX_API DomNode* uiForm_fieldWidget(DomNode* field);
// The form's visibleId: -1, then the target's id when there is a target.
QBX_API void uiForm_ensureVisible(DomNode* form, DomNode* target);

// ---- ui.Form methods and the form built-ins --------------------------------
QBX_API int ui_Form_C_setDefaultInitializer(int argc);
QBX_API int ui_Form_X_getNode(int argc);
QBX_API int ui_Form_X_findNode(int argc);
QBX_API int ui_Form_X_loadActionDefaults(int argc);
QBX_API int ui_Form_X_loadToolBar(int argc);
QBX_API int ui_Form_X_loadTopMenu(int argc);
QBX_API int ui_Form_X_setElementHidden(int argc);
QBX_API int ui_Form_X_setElementText(int argc);
QBX_API int ui_Form_X_setElementImage(int argc);
QBX_API int ui_Form_X_setElementComment(int argc);
QBX_API int ui_Form_X_setElementStyle(int argc);
QBX_API int ui_Form_X_setFieldHidden(int argc);
QBX_API int ui_Form_X_setFieldStyle(int argc);
QBX_API int ui_Form_X_setFieldComment(int argc);
QBX_API int ui_Form_X_ensureElementVisible(int argc);
QBX_API int ui_Form_X_ensureFieldVisible(int argc);
QBX_API int rts_formOpen(int argc);
QBX_API int rts_formClose(int argc);
QBX_API int rts_formDisplay(int argc);
QBX_API int rts_formFieldClear(int argc);
QBX_API int rts_formFieldScrollUp(int argc);
QBX_API int rts_formFieldScrollDown(int argc);
QBX_API int rts_clearScreenArray(int argc);

// ---- Window built-ins and OPTIONS ------------------------------------------
QBX_API int qbx_getwin_x(int argc);
QBX_API int qbx_getwin_y(int argc);
QBX_API int qbx_getwin_width(int argc);
QBX_API int qbx_getwin_height(int argc);
QBX_API int qbx_setsize(int argc);
QBX_API int qbx_settitle(int argc);
QBX_API int qbx_scr_size(int argc);
QBX_API int qbx_getkey(int argc);
QBX_API int qbx_drawbox(int argc);
QBX_API int qbx_drawline(int argc);
QBX_API int qbx_refresh(int argc);
QBX_API int qbx_window_getoption(int argc);
QBX_API int err_print(int argc);
QBX_API int rts_optionsSet(int argc);
// The unbuffered mode of dialogs, set by OPTIONS.
QBX_API extern int32_t dialog_unbuffered;

QBX_EXTERN_C_END
