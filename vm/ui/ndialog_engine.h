// The dialog engine: what the interactive statements, the wait loop and the
// ui.Dialog class call of one another. The records live in ndialog.h; this
// header gathers the engine's own operations, one section per family.
#pragma once

#include "myStack.h"
#include "ndialog.h"

QBX_EXTERN_C_BEGIN

// ---------------------------------------------------------------- dialog object, dialog list, state machine, event intake


// ---------------------------------------------------------------- actions, hot keys, action views, tab order and focus


// ---------------------------------------------------------------- interactive built-ins, wait loop, return from triggers


// ---------------------------------------------------------------- screen arrays, field lists, rows and paged mode


// ---------------------------------------------------------------- control blocks, attributes, DIALOG block construction

// A classic statement's control blocks (codes, some with values; the n-th
// block gets trigger n); 0 or the first error (-1129, -8015, -8106, -8098).
// Ends with the dialog-binding hook, then takes back each peer's text and
// hidden state from its node.
QBX_API int bindControlBlocks(Dialog* d, fieldlist* blocks);
// A classic statement's ATTRIBUTES: (code, value) pairs; a NULL value skips its pair.
QBX_API void setAttr(Dialog* d, fieldlist* attributes);
// One named attribute of a DIALOG block or ui.Dialog; raises -8112 where it
// does not apply; an unknown name ends the program (-8088).
QBX_API void setDialogAttribute(Dialog* d, const char* name, const char* value);
// Optional blanks and sign, then the leading digits; 0 when there are none.
QBX_API int dialog_readDecimal(const char* text);
// ON FILL BUFFER: the array goes paged and asks for its first page.
QBX_API void dialog_setFillBufferTrigger(NArray* na, int trigger);
// A row action block (ON INSERT ...): the predefined action of that kind run
// by the program's block, stored in the array's slot.
QBX_API NAction* dialog_addRowAction(Dialog* d, NArray* na, int kind, int slot, int trigger);
// The function named becomes the dialog-binding hook when it exists; 1 then, else 0.
QBX_API int dialog_setBindHook(const char* name);
// SUBDIALOG attach check before a sub-dialog is added: 0 or -8108.
QBX_API int testAttach(Dialog* d);
// The steps of the DIALOG block built-ins on a dialog: each hands out the
// next trigger number; the first two return 0 or the error to raise.
QBX_API int dialog_blockTrigger(Dialog* d, const char* trigger, const char* fields);
QBX_API int dialog_blockAction(Dialog* d, const char* name, const char* field);
QBX_API void dialog_blockIdle(Dialog* d, int seconds, int timer);
QBX_API void dialog_blockFieldOrder(Dialog* d, const char* mode);
// The array of a screen record (any case), or none after raising -1108 naming it.
QBX_API NArray* dialog_arrayNamed(Dialog* d, const char* name);
// Sort state of the array's table: 1 for "desc"; the colName of the sort column or none.
QBX_API int dialog_sortReverse(NArray* na);
QBX_API MyString* dialog_sortKey(NArray* na);
// 1-based row mappings: the visual position of a program row (0 when not
// shown); the program row at a visual position (the position itself when none).
QBX_API int dialog_arrayToVisual(NArray* na, int arrayIndex);
QBX_API int dialog_visualToArray(NArray* na, int visualIndex);
// Profile key Dialog.currentRowVisibleAfterSort, read by mydialog_init.
QBX_API extern int32_t dialog_rowVisibleAfterSort;

QBX_API int qbx_bind_new_dialog(int argc);
QBX_API int rts_dialog_create(int argc);
QBX_API int rts_dialog_addInput(int argc);
QBX_API int rts_dialog_addQuery(int argc);
QBX_API int rts_dialog_addDisplayArray(int argc);
QBX_API int rts_dialog_addInputArray(int argc);
QBX_API int rts_dialog_addMenu(int argc);
QBX_API int rts_dialog_addTrigger(int argc);
QBX_API int rts_dialog_addAction(int argc);
QBX_API int rts_dialog_addActionInfield(int argc);
QBX_API int rts_dialog_addMenuCommand(int argc);
QBX_API int rts_dialog_addOnIdle(int argc);
QBX_API int rts_dialog_addOnTimer(int argc);
QBX_API int rts_dialog_setActionHelp(int argc);
QBX_API int rts_dialog_setActionComment(int argc);
QBX_API int rts_dialog_setActionAccelerator(int argc);
QBX_API int rts_dialog_setAttribute(int argc);
QBX_API int rts_dialog_setFieldOrder(int argc);
QBX_API int rts_dialog_setUnbuffered(int argc);
QBX_API int rts_dialog_close(int argc);
QBX_API int Dialog_setDialogAttribute(int argc);
QBX_API int Dialog_C_setDefaultUnbuffered(int argc);
QBX_API int Dialog_isSortReverse(int argc);
QBX_API int Dialog_getSortKey(int argc);
QBX_API int Dialog_arrayToVisualIndex(int argc);
QBX_API int Dialog_visualToArrayIndex(int argc);

// Of the other families, called here (dialog object, actions, arrays, fields).
QBX_API Dialog* detachAll(MyString* tag, int mode);
QBX_API void closeDialog(Dialog* d, int cleanup);
QBX_API void qbx_popDialogP(Dialog** out);
QBX_API NAction* newPredefinedAction(Dialog* d, int kind);
QBX_API void addKeyActions(Dialog* d, const char* keys, int trigger);
QBX_API NAction* newMenuCommandAction(Dialog* d, const char* text, int trigger);
QBX_API int addActionTrigger(Dialog* d, const char* name, int trigger, const char* column);
QBX_API void setFocusOnField(NArray* na);
QBX_API void addHotKeys(ActionPeer* peer, const char* keys);
QBX_API int addArray(Dialog* d, const char* screenRecord, Field* variable, int input);
QBX_API void addArrayActions(Dialog* d, NArray* na);
QBX_API int addFields(Dialog* d, fieldlist* targets, fieldlist* formFields, int query);
QBX_API int setMultiRowSelection(NArray* na, int on);
QBX_API int setBeforeFieldTrigger(Dialog* d, const char* names, int trigger);
QBX_API int setAfterFieldTrigger(Dialog* d, const char* names, int trigger);
QBX_API int setOnChangeTrigger(Dialog* d, const char* names, int trigger);


// ---------------------------------------------------------------- sorting, find, row filter, tree arrays


// ---------------------------------------------------------------- action synchronisation, dialog fields (model side)


// ---------------------------------------------------------------- pictures, key editing, CONSTRUCT conditions


QBX_EXTERN_C_END
