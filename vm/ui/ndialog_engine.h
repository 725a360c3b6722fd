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


// ---------------------------------------------------------------- control blocks, attributes, DIALOG block construction


// ---------------------------------------------------------------- sorting, find, row filter, tree arrays

// Sorts the rows by the column at that TableColumn position (-1: program
// order) and redisplays the page.
QBX_API void sort(NArray* na, int column, int descending);
// The reordering part of sort: the visual order, the current row and the
// Table's sort attributes, without touching the page.
QBX_API void sortRows(NArray* na, int column, int descending);
// Runs the find dialog (module qbxfind) and the search.
QBX_API void callQbxfind(NArray* na);
// Searches with the stored find state from the current row (next 0) or past
// the last match (next 1); the row found (visual index) or a negative value.
QBX_API int findInArray(NArray* na, int next);
// The row search: the first row from start (past it when next) whose text
// holds the filter text, wrapping round when asked; visual rows for flat
// arrays, program rows for trees; -1 when none. The matching field goes to
// *found when given.
QBX_API int findInRow(NArray* na, int start, int next, struct FieldEdit* startField, int wrap,
                      struct FieldEdit** found);
// The text a cell shows to the search, or null when its type is never searched.
QBX_API MyString* findDisplayText(struct FieldEdit* e, Field* value);
// The type-ahead seek of a display array: 1 when the key was taken.
QBX_API int seekRow(Dialog* d, int code, const char* text);
// The row the seek goes to for that key: -3 when the key is not for the
// seek, -1 when no row matches (the letters are forgotten).
QBX_API int seekTarget(Dialog* d, int code, const char* text);
// The seek's search for the typed letters: the visual row found or -1; -2
// when the sort column cannot be searched.
QBX_API int trySeekRow(NArray* na, const char* typed, int from);
// The clock of the type-ahead seek (seconds); tests replace it.
QBX_API extern double (*dialog_seekClock)(void);
// Forgets the letters typed so far.
QBX_API void resetSeek(void);
// Shows only the rows holding the text; an empty text shows every row again.
QBX_API void setFilter(NArray* na, MyString* filter);
// The row-selection part of setFilter, without redisplay.
QBX_API void filterRows(NArray* na, MyString* filter);
// Tree arrays.
QBX_API int initializeTree(NArray* na);
QBX_API void sortTree(NArray* na, TreeNode* list);
QBX_API void appendTreeChild(NArray* na, TreeNode* node, TreeNode* parent);
QBX_API void insertTreeRow(NArray* na, int row, TreeNode* parent, TreeNode* before);
QBX_API int syncTreeNodes(NArray* na, TreeNode* oldList, TreeNode* newList);
QBX_API void ensureChildrenVisible(NArray* na, TreeNode* node);
// A zero-filled tree node from the tree nodes' pool.
QBX_API TreeNode* newTreeNode(void);
// Engine operations of other families used here.
QBX_API void refreshArray(NArray* na);
QBX_API void ensureCurrentRowVisible(NArray* na);
QBX_API void setOffset(NArray* na, int offset);
QBX_API void changeRowEvent(Dialog* d, int row, int keepField);
QBX_API void checkPageSizes(Dialog* d);
QBX_API void setDialogActive(Dialog* d, int active);
QBX_API void expandParents(NArray* na, int programRow);
QBX_API void showError(struct FieldEdit** currentField, int error);
QBX_API void resetSelectionToCurrentRow(NArray* na);


// ---------------------------------------------------------------- action synchronisation, dialog fields (model side)


// ---------------------------------------------------------------- pictures, key editing, CONSTRUCT conditions


QBX_EXTERN_C_END
