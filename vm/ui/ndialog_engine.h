// The dialog engine: what the interactive statements, the wait loop and the
// ui.Dialog class call of one another. The records live in ndialog.h; this
// header gathers the engine's own operations, one section per family.
#pragma once

#include "Edit.h"
#include "myStack.h"
#include "myStringBuffer.h"
#include "ndialog.h"

QBX_EXTERN_C_BEGIN

// ---------------------------------------------------------------- dialog object, dialog list, state machine, event intake

// Levels of the state machine.
#define DL_START 0
#define DL_DIALOG 1
#define DL_FIELD 2
#define DL_ACTION 3
#define DL_ROW 4
#define DL_END 5

// Pending internal events besides those of the model (ZZ_TAB is the move to
// the next item, ZZ_COLUMN_CLICK the move to another field of the row).
#define ZZ_TARGET 2
#define ZZ_ROW 3
#define ZZ_MENU_OPTION 5
#define ZZ_ROW_FIELD 6
#define ZZ_ACTION 7
#define ZZ_VALUE_CHANGED 8
#define ZZ_ACCEPT 9
#define ZZ_DELETE 11
#define ZZ_INSERT 12
#define ZZ_GROUP_LEFT 14
#define ZZ_GROUP_ENTERED 15

// The edit's touched state kept while a newer dialog runs.
#define EDIT_F2_SAVED_TOUCHED 0x40

QBX_API extern const MyClass Dialog__myClass;
QBX_API extern int32_t dialogCount;
QBX_API extern int32_t dialogsSuspended;
QBX_API extern int32_t bufferStart;
QBX_API extern int32_t bufferLength;
// Set when a front-end event made another parallel dialog current.
QBX_API extern int32_t dialogsSwitched;

QBX_API Dialog* detachAll(MyString* tag, int mode);
QBX_API void closeDialog(Dialog* d, int cleanup);
QBX_API void freeDialog(Dialog* d);
QBX_API void freeDialogOnSetupError(Dialog* d);
QBX_API void qbx_popDialogP(Dialog** out);
// Frees the companion records of a dialog and clears their lists (the record stays).
QBX_API void dialog_freeCompanions(Dialog* d);

QBX_API void nextState(Dialog* d);

QBX_API void parseEvent(Dialog* d, DomNode* event);
QBX_API DomNode* refNode(DomNode* event);
QBX_API int event_getLocationRow(NArray* na, DomNode* event);
QBX_API void sortEvent(Dialog* d, DomNode* event);

// Calls into the later families (arrays, rows, keys, sorting, filter,
// drag and drop, synchronisation).
QBX_API void setDialogActive(Dialog* d, int active);
QBX_API void resetSelectionToCurrentRow(NArray* na);
QBX_API NTabItem* findFocusableItemIn(Dialog* d, DomNode* firstChild);
QBX_API void setCurrRow(Dialog* d, NArray* na);
QBX_API int leaveRow(Dialog* d);
QBX_API int mayAppendRow(NArray* na);
QBX_API void appendRow(NArray* na);
QBX_API void refreshArray(NArray* na);
QBX_API void ensureCurrentRowVisible(NArray* na);
QBX_API void setOffset(NArray* na, int offset);
QBX_API void changeRowEvent(Dialog* d, int row, int keepField);
QBX_API void insertRowAtCurrent(NArray* na);
QBX_API void deleteCurrentRow(NArray* na, int keepPosition);
QBX_API void initNewRow(NArray* na);
QBX_API void useKey(Dialog* d, const char* keyText);
QBX_API void sort(NArray* na, int column, int descending);
QBX_API void setFilter(NArray* na, MyString* filter);
QBX_API void resizeArray(Dialog* d, NArray* na);
QBX_API void dndEvent(Dialog* d, NArray* na, DomNode* event, const char* type);


// ---------------------------------------------------------------- actions, hot keys, action views, tab order and focus

// Naming modes of newAction.
#define NA_MODE_PROGRAM 0
#define NA_MODE_LOWER 1
#define NA_MODE_MENU 2
#define NA_MODE_KEY 3

QBX_API NAction* newAction(Dialog* d, MyString* name, FieldEdit* field, int trigger, int mode);
QBX_API NAction* newPredefinedAction(Dialog* d, int kind);
QBX_API void addKeyActions(Dialog* d, const char* keys, int trigger);
QBX_API NAction* newMenuCommandAction(Dialog* d, const char* command, int trigger);
QBX_API int addActionTrigger(Dialog* d, const char* name, int trigger, const char* column);
QBX_API void setActionDefaultView(Dialog* d, NAction* a, const char* view);
QBX_API void addHotKey(ActionPeer* peer, const char* key);
QBX_API void addHotKeys(ActionPeer* peer, const char* keys);
QBX_API NAction* actionByName(Dialog* d, const char* name);
// Rebuilds the dialog's action-view table and binds the peers to their views.
QBX_API void qualifyTableActionNames(Dialog* d);
// 1 when the views in the tree no longer match the dialog's action-view table.
QBX_API int dialogActionViewsChanged(Dialog* d);
QBX_API int actionEvent(Dialog* d, ActionPeer* peer);
QBX_API int showHelpFor(NGroup* group, FieldEdit* field);
QBX_API void showError(FieldEdit** currentField, int error);
QBX_API FieldEdit* checkEntryFields(Dialog* d, FieldEdit* fields);
// Stores an entry field's text and gives its input status: a text that does
// not convert (type, width, range) is refused before the variable is touched.
QBX_API int fieldInputStatus(FieldEdit* e);
QBX_API void _eventName(Dialog* d, char* buffer, int qualify);
// Resets the per-process function-key modifier setting (read again on next use).
QBX_API void dialog_resetKeyModifier(void);

// Set while NEXT FIELD "+NEXT", "+PREV" or "+CURR" runs: fields that take no
// input count as candidates too.
QBX_API extern int32_t dialog_anyFieldMode;
QBX_API void computeTabOrder(Dialog* d);
QBX_API NTabItem* firstItem(Dialog* d, int anyFieldFlag);
QBX_API NTabItem* nextItem(Dialog* d);
QBX_API NTabItem* prevItem(Dialog* d);
QBX_API FieldEdit* firstColumn(NArray* na);
QBX_API FieldEdit* lastColumn(NArray* na);
QBX_API FieldEdit* nextColumn(Dialog* d);
QBX_API FieldEdit* prevColumn(Dialog* d);
QBX_API void nextItemEvent(Dialog* d, NTabItem* item);
QBX_API void changeField0(Dialog* d, FieldEdit* e);
QBX_API NTabItem* clickOnFieldEvent(Dialog* d, FieldEdit* e, DomNode* event);
QBX_API NTabItem* focusField(Dialog* d, FieldEdit* e);
QBX_API int checkFieldOnLeave(Dialog* d, FieldEdit* e);
QBX_API int validateCurrentField(Dialog* d);
// ACCEPT of a dialog (the C name "accept" is the socket call of the C library).
QBX_API int dialog_accept(Dialog* d);
QBX_API void setFieldValueFromEvent(Dialog* d, FieldEdit* e, const char* text);
QBX_API int beforeGroup(Dialog* d, NTabItem* item);
QBX_API int leaveGroup(Dialog* d, NGroup* g);
QBX_API const char* getFieldBuffer(Dialog* d, const char* name);
QBX_API int forEachField(Dialog* d, const char* pattern, int (*operation)(Dialog*, FieldEdit*), int* error);
// Whether the edit takes no typed value (FOCUSONFIELD columns of a display array).
QBX_API int edit_isNotEditable(FieldEdit* e);
// FOCUSONFIELD of a display array: its rows get a current field, its columns
// take no typed value, its table shows focusOnField and it gets the left and
// right actions; a tree stops the program with -8130.
QBX_API void setFocusOnField(NArray* na);


// ---------------------------------------------------------------- interactive built-ins, wait loop, return from triggers

// Steps a dialog until some dialog reached a state to report; the dialog that holds it.
QBX_API Dialog* nextStateX(Dialog* d);
QBX_API void returnFromAction(Dialog* d);
// The synchronous wait of a classic statement (PROMPT too): 0, or the exit status to raise.
QBX_API int runUntilTrigger(Dialog* d);
// One trigger of a started dialog: 1 when its code ran.
QBX_API int runParallelTrigger(Dialog* d);
// One pass over the parallel dialogs: 1 a trigger ran, 2 a dialog waits for the user, 0 none is left.
QBX_API int stepParallelDialogs(void);

// The arguments of INPUT ARRAY and DISPLAY ARRAY under their action and
// attribute lists: the screen record's name (kept), WITHOUT DEFAULTS (INPUT
// ARRAY only), the program array and the dialog variable's slot.
typedef struct ArrayStatementArgs {
  MyString* name;
  short wod;
  Field array;
  MyObject** slot;
} ArrayStatementArgs;
// Pops them (wod when withDefaults) and starts the statement's dialog
// (detachAll with mode); null when none starts, the name then released and
// the slot emptied.
QBX_API Dialog* startArrayStatement(ArrayStatementArgs* a, int withDefaults, int mode);
// A statement's dialog that failed to build: the status raised, the dialog
// closed and freed, the slot emptied.
QBX_API void abandonBuild(Dialog* d, int status, MyObject** slot);

QBX_API int rts_input(int argc);
QBX_API int rts_construct(int argc);
QBX_API int rts_displayArray(int argc);
QBX_API int rts_dialog_waitOld(int argc);
QBX_API int rts_dialog_wait(int argc);
QBX_API int rts_dialog_destroy(int argc);
QBX_API int rts_attachDialog(int argc);
QBX_API int rts_dialog_getDragDrop(int argc);
QBX_API int qbx_lastkey(int argc);
QBX_API int rts_dialog_infield(int argc);
QBX_API int qbx_dialog_infield(int argc);
QBX_API int arr_count(int argc);
QBX_API int arr_curr(int argc);
QBX_API int scr_line(int argc);
QBX_API int set_count(int argc);

// Of the other families, used here.
// MENU: texts, names and comments of the options from their values, accelerators (before each wait).
QBX_API void prepareMenu(Dialog* d);
QBX_API void runPredefinedAction(Dialog* d, ActionPeer* action);
// A list action (insert, append, delete, update) prepares its row before its code runs.
QBX_API void beforeSpecialAction(Dialog* d);
// ... and finishes what its code decided once the program returns.
QBX_API void endListAction(Dialog* d);
// The drag-and-drop trigger's code returned: start, accept or end the drag.
QBX_API void finishDragDrop(Dialog* d);
// A dialog being closed: the drag it started or is receiving ends with it.
QBX_API void dropDragDropOf(Dialog* d);
QBX_API void* actionHandler(Dialog* d);
QBX_API void reloadDialog(Dialog* d);
QBX_API int reloadTree(NArray* na);


// ---------------------------------------------------------------- screen arrays, field lists, rows and paged mode

// Pending events a row move sets (zz_event).
#define ZZ_NEXT 1
#define ZZ_COLUMN 4

// The screen line of the current row as scr_line reports it (1-based).
QBX_API extern int32_t dialog_scrLine;

QBX_API int addArray(Dialog* d, MyString* name, Field* array, int inputFlag);
// What addArray made besides the record: the column edits and a ScrollArea node.
QBX_API void freeArrayCompanions(NArray* na);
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
QBX_API int rowNeedsCheck(struct FieldEdit* columns);

// Of the other families, used here.
QBX_API int initializeTree(NArray* na);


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
QBX_API void checkPageSizes(Dialog* d);
QBX_API void expandParents(NArray* na, int programRow);


// ---------------------------------------------------------------- action synchronisation, dialog fields (model side)

// Action views: fills (or, with no table, only counts) view records from index start; the new count.
QBX_API int collectActionViews(DomNode* root, ActionView* table, int start);
// 1 when the views under root no longer match the table from *index on (*index advances).
QBX_API int actionViewsChanged(DomNode* root, ActionView* table, int count, int* index);
QBX_API void qualifyViewName(ActionView* view, const char* prefix);
QBX_API void qualifyButtonEditActionName(Dialog* d, NAction* actions, const char* prefix, DomNode* buttonEdit);
QBX_API void clearPeerViews(ActionPeer* peer);
QBX_API void freeActionViewTable(ActionView** table, int32_t* count);
QBX_API void hideRedundantSeparators(DomNode* container, MyString* separatorType, MyString* itemType);
QBX_API void hideOption(ActionPeer* peer, int hidden);
// In a multiple dialog the value goes to overrideSlot (an NAction override) and
// the node's value is kept once in savedSlot (an ActionPeer saved value).
QBX_API void setActionAttribute(Dialog* d, ActionPeer* peer, MyString* value, MyString* attribute,
                                MyString** overrideSlot, MyString** savedSlot);
// Before each wait: row context, owners of the peers, node attributes, key labels.
QBX_API void syncActions(Dialog* d);
// Raises -8089 naming the action.
QBX_API void actionNotFound(const char* name);

// Field lookup.
QBX_API struct FieldEdit* fieldInList(struct FieldEdit* list, const char* name);
QBX_API struct FieldEdit* fieldInListOfForm(struct FieldEdit* list, const char* name, struct Form* form);
QBX_API struct FieldEdit* fieldByName(Dialog* d, const char* name);
QBX_API struct FieldEdit* fieldOfCurrentGroup(Dialog* d, const char* name);
QBX_API int isCurrentFieldNamed(const char* name);
QBX_API struct FieldEdit* fieldByNodeId(NArray* arrays, struct FieldEdit* fields, int id);
QBX_API NAction* actionByFieldAndName(NAction* list, const char* columnName, const char* name);
// The array of that screen-record name; raises -1108 (null result) when none.
QBX_API NArray* arrayByName(NArray* arrays, const char* name);

// Field triggers: 0, or -1129 / -8015 with the error text naming the word.
QBX_API int setBeforeFieldTrigger(Dialog* d, const char* names, int trigger);
QBX_API int setAfterFieldTrigger(Dialog* d, const char* names, int trigger);
QBX_API int setOnChangeTrigger(Dialog* d, const char* names, int trigger);
// Fields of a dynamic dialog from an ARRAY OF RECORD (name, type); raises -8112, -1114, -8090.
QBX_API void createDynamicFields(Dialog* d, Field* fields, int isConstruct);
// Joins the conditions of the group's query fields into its CONSTRUCT variable.
QBX_API void buildConstructQuery(struct FieldEdit* head, NGroup* group);

// Values and flags.
QBX_API void getFieldValue(Field* dst, struct StringBuffer* buffer, struct FieldEdit* field);
QBX_API void saveFieldValues(struct FieldEdit* list);
QBX_API int anyFieldModified(struct FieldEdit* list);
// The value the three field callbacks apply; set before iterating.
QBX_API extern int32_t dialog_fieldCallbackValue;
QBX_API void setFieldActiveCallback(Dialog* d, struct FieldEdit* field);
QBX_API void setTouchedCallback(Dialog* d, struct FieldEdit* field);
QBX_API int getTouchedCallback(Dialog* d, struct FieldEdit* field);
QBX_API int wantsImmediateChange(Dialog* d, struct FieldEdit* field);
QBX_API DomNode* currentCompleter(Dialog* d);

// Order and focus.
typedef struct ColumnOrder {
  int32_t position;              // 0-based place in the column list
  int32_t tabIndex;              // tabIndex of the form field, 0 when absent
  struct FieldEdit* field;
  int32_t searchable;
} ColumnOrder;
// The columns in tab order (myFree the result); the count through n.
QBX_API ColumnOrder* getFieldPos2(struct FieldEdit* columns, int* n);
QBX_API int isSearchableColumn(struct FieldEdit* field);
QBX_API int effectiveTabIndex(struct FieldEdit* field);
QBX_API void setFieldTabIndexRt(struct FieldEdit* field, int value);
QBX_API void setPeerTabIndexRt(ActionPeer* peer, int value);
QBX_API int tabItemFocusable(Dialog* d, NTabItem* item, int force);
QBX_API int actionTabTest(ActionPeer* peer);

// Cursor positions (program: 1-based in the program's length semantics; view: 0-based in the front end's).
QBX_API int programToViewCursor(struct FieldEdit* field, int position);
QBX_API int viewToProgramCursor(struct FieldEdit* field, int position);
QBX_API void applyCursorFromEvent(struct FieldEdit* field, DomNode* event);
QBX_API void resetCursor(struct FieldEdit* field);
QBX_API void clearFocus(void);

// Display attributes.
QBX_API void parseDisplayAttributes(const char* text, int* mask, MyString** other);
QBX_API int hasDisplayAttribute(DomAttribute* list);
QBX_API void copyOrBlankAttribute(DomNode* target, DomNode* source, MyString* attribute);
// Byte offset in text of the first occurrence of pattern ignoring case, -1 when none.
QBX_API int findIgnoreCase(const char* text, const char* pattern);


// ---------------------------------------------------------------- pictures, key editing, CONSTRUCT conditions

// Key editing of a field in text mode: one key (its code and, for a typed
// character, its UTF-8 text) applied to the edit buffer; the buffer is written
// back into the tree. Results: 4 buffer changed, 0 handled, 1 not for the field,
// 2 character does not fit the picture, 3 field full, or -1303, -1353, -1360.
QBX_API int edit_useKey(struct FieldEdit* edit, int keyCode, const char* keyText);
// Lays the buffer over the view's picture; 0 when the field has no picture, 1 when laid.
QBX_API int edit_applyPicture(struct FieldEdit* edit, int placeCursor);
// With compare: a buffer showing only the picture's literals makes the target NULL
// (then reloaded); without: the target is reloaded. Nothing for query fields or
// fields without picture.
QBX_API void edit_clearPicture(struct FieldEdit* edit, int compare);
QBX_API void edit_setCursor(struct FieldEdit* edit, int cursor, int cursor2);
QBX_API int edit_isAutoNextCond(struct FieldEdit* edit);
// Display text of a number or date, with a USING format when given; the length,
// or a negative value when the text does not fit size.
QBX_API int edit_numberToAsc(char* buffer, int size, Field* value, const char* format);

// The SQL condition of a query field's typed criteria, written into buffer
// (cleared first; left alone for a field without column name). Returns 0 or -1304.
QBX_API int edit_makeQuery(struct FieldEdit* edit, struct StringBuffer* buffer);


// ---------------------------------------------------------------- MENU, key dispatch, predefined actions

QBX_API int rts_menu(int argc);
QBX_API int qbx_bind_new_menu(int argc);
QBX_API int rts_menuHideOption(int argc);
QBX_API int rts_menuShowOption(int argc);
QBX_API int rts_menuHideOptionAll(int argc);
QBX_API int rts_menuShowOptionAll(int argc);
QBX_API int rts_menuSetAttribute(int argc);
QBX_API int rts_menuNextOption(int argc);
// The attribute of the Menu node; "style" with "popup", "dialog" or "winmsg"
// makes the first chosen option end the menu.
QBX_API void menu_setAttribute(Dialog* d, const char* name, const char* value);
// NEXT OPTION: 0, -1133 (no such option) or -1140 (hidden, key, idle or timer action).
QBX_API int menu_nextOption(Dialog* d, const char* name);
// 1 when the peer is a visible menu option whose label begins with the letters (any case).
QBX_API int matchesMenuPrefix(ActionPeer* peer, const char* typed);
// The MENU branch of the key dispatcher (key code and text).
QBX_API void menu_useKey(Dialog* d, int code, const char* text);
// Forgets the menu letters typed so far.
QBX_API void menu_clearPrefix(void);
// Navigation for a key code nothing else consumed.
QBX_API void navigateKey(Dialog* d, int code);


// ---------------------------------------------------------------- PROMPT, INPUT ARRAY, legacy dialog built-ins

// Moves the current array of d to program row idx (-1 based 0) and, when
// scrLine >= 0, shows it on that screen line (0-based); row count + 1 appends.
QBX_API void setCurrLine(Dialog* d, int idx, int scrLine);
QBX_API int rts_inputArray(int argc);
QBX_API int rts_prompt(int argc);
QBX_API int qbx_dialog_setcurrline(int argc);
QBX_API int qbx_set_arr_curr(int argc);
QBX_API int qbx_dialog_getbufferstart(int argc);
QBX_API int qbx_dialog_getbufferlength(int argc);
QBX_API int qbx_buffertouched(int argc);
QBX_API int qbx_getcursor(int argc);
QBX_API int qbx_dialog_getcursor(int argc);
QBX_API int qbx_dialog_getselectionend(int argc);
QBX_API int qbx_dialog_getfieldname(int argc);
QBX_API int qbx_dialog_setcursor(int argc);
QBX_API int qbx_dialog_setselection(int argc);
QBX_API int qbx_dialog_getbuffer(int argc);
QBX_API int qbx_dialog_setbuffer(int argc);
QBX_API int qbx_dialog_setfieldorder(int argc);
QBX_API int qbx_dialog_setkeylabel(int argc);
QBX_API int qbx_dialog_getkeylabel(int argc);

// ---------------------------------------------------------------- row insertion, deletion and selection

// Program-driven row operations (what the ui.Dialog methods of the same name
// call once they found the array). Indexes are 0-based program rows; an index
// out of range changes nothing. Each keeps program array, sort index,
// selection, cell attributes and screen in step.
QBX_API void insertRow(NArray* na, int index);
// The program's appendRow: insertRow after the last row (the user's append,
// which moves the current row there, is appendRow of the rows family).
QBX_API void dialog_appendRow(NArray* na);
// A tree node with children only warns on standard error.
QBX_API void deleteRow(NArray* na, int index);
QBX_API void deleteAllRows(NArray* na);
// Tree nodes: the new node's index, -1 when none was made (no tree, full, no such node).
QBX_API int insertNode(NArray* na, int index);
// parentIndex -1: a top-level node after the last row.
QBX_API int appendNode(NArray* na, int parentIndex);
QBX_API void deleteNode(NArray* na, int index);
// row is 1-based as the program gives it (raised to 1, lowered to the row count).
QBX_API void setCurrentRow(NArray* na, int row);
// Cell attributes: a null (or NULL) argument removes them; anything but an
// ARRAY ends the program (-1260). setCellAttributes acts on the current array
// (in BEFORE DIALOG the first array), else does nothing.
QBX_API void setArrayAttributes(NArray* na, Field* attributes);
QBX_API void setCellAttributes(Dialog* d, Field* attributes);
// Multi-row selection; these raise the error they return (-8093, -8095), else 0.
QBX_API int setSelectionMode(NArray* na, int mode);
// start and end 1-based program rows, end -1: the last row.
QBX_API int setSelectionRange(NArray* na, int start, int end, int value);
// The selected rows as tab-separated lines (the channel writer's TSV) into
// out: 1, or 0 for NULL (paged array, no current row, a password column).
QBX_API int selectionToString(NArray* na, struct StringBuffer* out);

// Engine primitives.
QBX_API void insertRowAtCurrent(NArray* na);
QBX_API void deleteCurrentRow(NArray* na, int keepPosition);
QBX_API void initNewRow(NArray* na);
QBX_API void beforeSpecialAction(Dialog* d);
QBX_API void beforeOnInsert(Dialog* d, int append);
QBX_API void endInsertAction(Dialog* d, int append);
QBX_API void endListAction(Dialog* d);
QBX_API void expandParents(NArray* na, int programRow);
// Inserts a tree node before node index (in an empty tree the first node): its index or -1.
QBX_API int userInsertNode(NArray* na, int index);
QBX_API void copyValueNodeAttributes(DomNode* fallback, DomNode* dst, DomNode* src);
// CANCEL INSERT and CANCEL DELETE (one ui.Dialog argument, no result).
QBX_API int rts_dialog_cancelInsert(int argc);
QBX_API int rts_dialog_cancelDelete(int argc);


// ---------------------------------------------------------------- synchronisation of arrays and fields after program code

// The program array's length becomes the row count (the current row kept in
// range, the filter, tree or sort applied again, the page redisplayed);
// static and paged arrays are left alone (non-zero for a static one).
QBX_API int syncArrayLength(NArray* na);

// The row count taken from the program array and the tree built again from
// its rows (once); the page is not redisplayed.
QBX_API void syncArrayRows(NArray* na);

// Trees whose TreeInfo no longer starts with the item of their first
// top-level node (a newer statement took the table over) are built again
// from their rows; then the current array follows its program array.
// Returns 1 when a tree was built again.
QBX_API int reloadChangedTrees(Dialog* d);

// The node of the tree's pending ON EXPAND, when it still is a node of the
// tree, and whether its children were not loaded yet.
QBX_API int expandedNodeUnloaded(NArray* na);

// After ON EXPAND of a node whose children the trigger loaded: they come
// into view.
QBX_API void showLoadedChildren(NArray* na);


// ---------------------------------------------------------------- the ui.Dialog class

QBX_API extern FieldType* Dialog__fieldType;
// The object of a ui.Dialog method: NULL raises -8083, a terminated dialog
// -8100 (STATUS too); none then. Otherwise STATUS 0 and the dialog.
QBX_API Dialog* dialog_methodDialog(Dialog* self);
// Pushes a counted reference to the dialog (a typed NULL for none).
QBX_API void qbx_pushDialogP(Dialog* d);
// The RecordView of a screen record (tabName, any case) of the dialog's form, or none.
QBX_API DomNode* dialog_recordView(Dialog* d, const char* name);
// NEXT FIELD: "+NEXT", "+PREV", "+CURR" or a field name (-1119 when none).
QBX_API void dialog_nextField(Dialog* d, const char* name);
// The validation of ui.Dialog.validate for one name-list entry: 0 or the
// first failing field's error (shown, focus moved there).
QBX_API int dialog_validateField(Dialog* d, struct FieldEdit* e);
// The name of the item with the focus, or none.
QBX_API MyString* dialog_currentItem(Dialog* d);
// The body of setActionAttribute; raises -8116 outside INIT, -8112 for an unknown attribute.
QBX_API void dialog_setActionAttribute(Dialog* d, const char* name, const char* attribute, const char* value);
// The completer items of the current field; null items empties it; more than 50 ends the program (-8114).
QBX_API void dialog_setCompleterItems(Dialog* d, Field* items);
// 1-based program row of the node of the running ON EXPAND / ON COLLAPSE, 0 outside them.
QBX_API int dialog_nodeIndex(Dialog* d);

QBX_API int Dialog_accept(int argc);
QBX_API int Dialog_cancel(int argc);
QBX_API int Dialog_C_getCurrent(int argc);
QBX_API int Dialog_getFieldBuffer(int argc);
QBX_API int Dialog_getFieldTouched(int argc);
QBX_API int Dialog_setFieldTouched(int argc);
QBX_API int Dialog_validate(int argc);
QBX_API int Dialog_setFieldActive(int argc);
QBX_API int Dialog_getCurrentItem(int argc);
QBX_API int Dialog_getCurrentRow(int argc);
QBX_API int Dialog_getArrayLength(int argc);
QBX_API int Dialog_setArrayLength(int argc);
QBX_API int Dialog_setCurrentRow(int argc);
QBX_API int Dialog_insertRow(int argc);
QBX_API int Dialog_appendRow(int argc);
QBX_API int Dialog_deleteRow(int argc);
QBX_API int Dialog_deleteAllRows(int argc);
QBX_API int Dialog_insertNode(int argc);
QBX_API int Dialog_appendNode(int argc);
QBX_API int Dialog_deleteNode(int argc);
QBX_API int Dialog_setArrayAttributes(int argc);
QBX_API int Dialog_setCellAttributes(int argc);
QBX_API int Dialog_setSelectionMode(int argc);
QBX_API int Dialog_setSelectionRange(int argc);
QBX_API int Dialog_isRowSelected(int argc);
QBX_API int Dialog_selectionToString(int argc);
QBX_API int Dialog_nextField(int argc);
QBX_API int Dialog_getForm(int argc);
QBX_API int Dialog_setActionActive(int argc);
QBX_API int Dialog_setActionHidden(int argc);
QBX_API int Dialog_setActionText(int argc);
QBX_API int Dialog_setActionImage(int argc);
QBX_API int Dialog_setActionComment(int argc);
QBX_API int Dialog_setActionAttribute(int argc);
QBX_API int Dialog_setCompleterItems(int argc);
QBX_API int rts_dialog_fieldTouched(int argc);
QBX_API int rts_dialog_getFieldBuffer(int argc);
QBX_API int rts_dialog_getFieldBuffer2(int argc);
QBX_API int rts_dialog_getNodeIndex(int argc);
QBX_API int rts_dialog_action_set_attribute(int argc);



// ---------------------------------------------------------------- parallel dialogs, dynamic dialogs

QBX_API int rts_startDialog(int argc);
QBX_API int rts_terminateDialog(int argc);
QBX_API int qbx_eventLoop(int argc);
// Lets go of the creation reference of every started dialog that was terminated.
QBX_API void parallel_releaseTerminated(void);

// The ui.Dialog methods of dynamic dialogs (Dialog_C_ are class methods).
QBX_API int Dialog_C_createInputByName(int argc);
QBX_API int Dialog_C_createConstructByName(int argc);
QBX_API int Dialog_C_createDisplayArrayTo(int argc);
QBX_API int Dialog_C_createInputArrayFrom(int argc);
QBX_API int Dialog_C_createMultipleDialog(int argc);
QBX_API int Dialog_addInputByName(int argc);
QBX_API int Dialog_addConstructByName(int argc);
QBX_API int Dialog_addDisplayArrayTo(int argc);
QBX_API int Dialog_addInputArrayFrom(int argc);
QBX_API int Dialog_addTrigger(int argc);
QBX_API int Dialog_getFieldValue(int argc);
QBX_API int Dialog_setFieldValue(int argc);
QBX_API int Dialog_getQueryFromField(int argc);
QBX_API int Dialog_nextEvent(int argc);
QBX_API int Dialog_getEventDescription(int argc);
QBX_API int Dialog_close(int argc);


// ---------------------------------------------------------------- drag and drop

// DragDrop.flags: the drop target accepted the drag when it entered.
#define DND_ACCEPTED_ON_ENTER 0x01

QBX_API extern const MyClass DragDrop__myClass;
QBX_API extern FieldType* DragDrop__fieldType;
QBX_API void qbx_pushDragDropP(DragDrop* dragDrop);
// A popped non-null object of another class raises -1260.
QBX_API void qbx_popDragDropP(DragDrop** out);
// Moves one flat row from array index f to the place before index t (0 ..
// arrCount) with its selection byte, cell attributes and place in the sort index.
QBX_API void moveRow(NArray* na, int f, int t);
// Moves tree node f with its subtree to index t under the node at index p
// (-1: the top level); the number of rows moved, 0 when nothing moved.
QBX_API int moveNode(NArray* na, int f, int t, int p);
QBX_API int DragDrop_addPossibleOperation(int argc);
QBX_API int DragDrop_dropInternal(int argc);
QBX_API int DragDrop_getBuffer(int argc);
QBX_API int DragDrop_getLocationParent(int argc);
QBX_API int DragDrop_getLocationRow(int argc);
QBX_API int DragDrop_getOperation(int argc);
QBX_API int DragDrop_getSelectedMimeType(int argc);
QBX_API int DragDrop_selectMimeType(int argc);
QBX_API int DragDrop_setBuffer(int argc);
QBX_API int DragDrop_setFeedback(int argc);
QBX_API int DragDrop_setMimeType(int argc);
QBX_API int DragDrop_setOperation(int argc);


QBX_EXTERN_C_END
