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


QBX_EXTERN_C_END
