// The dialog engine: what the interactive statements, the wait loop and the
// ui.Dialog class call of one another. The records live in ndialog.h; this
// header gathers the engine's own operations, one section per family.
#pragma once

#include "ndialog.h"

QBX_EXTERN_C_BEGIN

// ---------------------------------------------------------------- dialog object, dialog list, state machine, event intake


// ---------------------------------------------------------------- actions, hot keys, action views, tab order and focus


// ---------------------------------------------------------------- interactive built-ins, wait loop, return from triggers


// ---------------------------------------------------------------- screen arrays, field lists, rows and paged mode

// Pending events a row move sets (zz_event).
#define ZZ_NEXT 1
#define ZZ_ROW 3
#define ZZ_COLUMN 4

// The screen line of the current row as scr_line reports it (1-based).
QBX_API extern int32_t dialog_scrLine;

QBX_API int addArray(Dialog* d, MyString* name, Field* array, int inputFlag);
QBX_API void addArrayActions(Dialog* d, NArray* na);
// Binds the targets (or CONSTRUCT column names) to the named form fields; *first gets the first new edit.
QBX_API int addFields(Dialog* d, struct fieldlist* targets, struct fieldlist* fields, int queryFlag, struct FieldEdit** first);
QBX_API Field* arrayFrom(Field* description);
// Frees a variable made by arrayFrom together with its types.
QBX_API void arrayFrom_free(Field* array);
QBX_API NArray* arrayById(NArray* arrays, int id);
QBX_API NTabItem* itemById(NTabItem* items, int id);
QBX_API NTabItem* findFocusableItemIn(Dialog* d, DomNode* children);
QBX_API int setMultiRowSelection(NArray* na, int on);
QBX_API void resetSelectionToCurrentRow(NArray* na);
QBX_API void setDialogActive(Dialog* d, int active);

QBX_API void changeRowEvent(Dialog* d, int row, int keepField);
QBX_API void changeRowOffsetEvent(Dialog* d, int direction);
QBX_API int leaveRow(Dialog* d);
QBX_API int mayAppendRow(NArray* na);
QBX_API void appendRow(NArray* na);
QBX_API void setCurrRow(Dialog* d, NArray* na);
QBX_API void ensureCurrentRowVisible(NArray* na);
QBX_API void setOffset(NArray* na, int offset);
QBX_API void refreshArray(NArray* na);
QBX_API void displayRow(NArray* na, int visualRow);
QBX_API void applyRowAttributes(NArray* na, int visualRow);
QBX_API void updateRowGlobals(Dialog* d);
QBX_API void resetSort(NArray* na);
QBX_API int isRowSelected(NArray* na, int programRow);
// The row count navigation uses: the tree size, the filtered count, else arrCount.
QBX_API int rowCount(NArray* na);
// Keeps a copy of each column's value as the value the row had when it was entered.
QBX_API void keepRowValues(struct FieldEdit* columns);
QBX_API int rowNeedsCheck(struct FieldEdit* columns);
QBX_API void resetCursor(struct FieldEdit* e);
QBX_API void parseCellAttributes(const char* text, int* mask, MyString** colour);

// Of the other families, used here.
QBX_API NAction* newPredefinedAction(Dialog* d, int kind);
QBX_API void setActionDefaultView(Dialog* d, NAction* a, const char* view);
QBX_API int initializeTree(NArray* na);
QBX_API int itemCanHaveFocus(Dialog* d, NTabItem* item, int anyField);
QBX_API struct FieldEdit* checkEntryFields(Dialog* d, struct FieldEdit* fields);
QBX_API void showError(struct FieldEdit** currentField, int error);


// ---------------------------------------------------------------- control blocks, attributes, DIALOG block construction


// ---------------------------------------------------------------- sorting, find, row filter, tree arrays


// ---------------------------------------------------------------- action synchronisation, dialog fields (model side)


// ---------------------------------------------------------------- pictures, key editing, CONSTRUCT conditions


QBX_EXTERN_C_END
