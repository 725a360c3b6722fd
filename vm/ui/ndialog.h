// The dialog model (ndialog family): the records every interactive statement
// runs on, shared by the model operations here and the dialog engine.
//
// Design. One Dialog record per interactive statement, DIALOG block or
// ui.Dialog object; off it hang its sub-dialogs (NGroup), the action uses of
// the program (NAction), one ActionPeer per action name owning the Action
// node of the tree, the tab order (NTabItem) and the screen arrays (NArray,
// with an NTree when the array is shown as a tree). Every record is
// allocated zero-filled from its named pool, so a leak shows as a pool whose
// counts differ. Two views of these records exist (the model's and the
// engine's); where they give one flag bit two meanings, each meaning has a
// bit of its own here, and every bit has a name by what it means.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include "myAlloc.h"
#include "myDom.h"
#include "myField.h"
#include "myString.h"
#include "qbx_export.h"

struct FieldEdit;
struct Window;
struct Form;
struct StringBuffer;

QBX_EXTERN_C_BEGIN

typedef struct Dialog Dialog;
typedef struct NGroup NGroup;
typedef struct NAction NAction;
typedef struct ActionPeer ActionPeer;
typedef struct NTabItem NTabItem;
typedef struct NArray NArray;
typedef struct NTree NTree;
typedef struct TreeNode TreeNode;
typedef struct DragDrop DragDrop;

// ---------------------------------------------------------------- states

// Dialog states; also the index of dialog_stateNames.
enum DialogState {
  DS_INIT = 0, DS_BEFORE_DIALOG = 1, DS_ON_FILL_BUFFER = 2, DS_ON_SORT = 3, DS_ON_EXPAND = 4,
  DS_ON_COLLAPSE = 5, DS_NO_ROW = 6, DS_BEFORE_ROW = 7, DS_BEFORE_FIELD = 8, DS_INTERACTIVE = 9,
  DS_ON_ACTION = 10, DS_ON_CHANGE = 11, DS_AFTER_FIELD = 12, DS_AFTER_ROW = 13, DS_BEFORE_DELETE = 14,
  DS_AFTER_DELETE = 15, DS_BEFORE_INSERT = 16, DS_AFTER_INSERT = 17, DS_ON_ROW_CHANGE = 18,
  DS_ON_SELECTION_CHANGE = 19, DS_AFTER_DIALOG = 20, DS_BEFORE = 21, DS_AFTER = 22, DS_CANCEL = 23,
  DS_CLOSED = 24, DS_ON_DRAG_START = 25, DS_ON_DRAG_FINISHED = 26, DS_ON_DRAG_ENTER = 27, DS_ON_DROP = 28,
  DS_ON_DRAG_OVER = 29, DS_POST_MORTEM = 30
};
#define DS_COUNT 31

// What getTrigger hands to the p-code besides a positive trigger number.
#define TRIGGER_NONE 0
#define TRIGGER_FINISHED (-1)
#define TRIGGER_START_DIALOG (-2)
#define TRIGGER_TERMINATE_DIALOG (-3)

// Dialog and sub-dialog kinds (index of the BEFORE and AFTER name tables).
#define DLG_KIND_DIALOG 0
#define DLG_KIND_INPUT 1
#define DLG_KIND_DISPLAY 2
#define DLG_KIND_CONSTRUCT 3

// Field orders.
#define DLG_ORDER_UNCONSTRAINED 0
#define DLG_ORDER_CONSTRAINED 1
#define DLG_ORDER_FORM 2

// Pending user events set by the event setters (zz_event).
#define ZZ_NONE 0
#define ZZ_TAB 1
#define ZZ_COLUMN_CLICK 4
#define ZZ_CANCEL 10
#define ZZ_APPEND 13

QBX_API extern const char* const dialog_stateNames[DS_COUNT];
QBX_API extern const char* const dialog_beforeNames[4];
QBX_API extern const char* const dialog_afterNames[4];

// ---------------------------------------------------------------- Dialog

// navFlags
#define DLG_NAV_WALK_TO_TARGET 0x01  // the last column click was a constrained move
#define DLG_NAV_JUMP_TO_TARGET 0x02
// inputFlags
#define DLG_IN_FIELD 0x01
#define DLG_BACKWARDS 0x02           // the field move goes backward
#define DLG_VERTICAL 0x04            // the field move came from Up or Down
#define DLG_SKIP_BEFORE_FIELD 0x08   // report the next BEFORE FIELD with trigger 0, once
#define DLG_MODIFIED 0x10
#define DLG_ASSIGNED 0x20
#define DLG_RELOAD_FIELD 0x40
#define DLG_LENGTHS_CHANGED 0x80     // some array changed its length: may need ON FILL BUFFER
// flags
#define DLG_SELECTION_PENDING 0x01
#define DLG_TERMINATED 0x02
#define DLG_TAB_ORDER_KNOWN 0x04
#define DLG_WAITING 0x08
#define DLG_INTERRUPTED 0x10         // a cancelling action ran
#define DLG_INITIALIZED 0x20
#define DLG_TAB_ORDER_CHANGED 0x40
#define DLG_REFRESH_PENDING 0x80
// kindFlags
#define DLG_CLOSES_AFTER_ACTION 0x01
#define DLG_IS_MENU 0x02
#define DLG_HAS_MENU 0x04
#define DLG_IS_DISPLAY_ARRAY 0x08
#define DLG_IS_INPUT_ARRAY 0x10
#define DLG_IS_PROMPT 0x20
#define DLG_IS_MD 0x40               // multiple dialog
#define DLG_IS_DYNAMIC 0x80
// activeFlags
#define DLG_HELP_ADDED 0x01
#define DLG_SUSPENDED_SAVED 0x02
#define DLG_SUSPENDED 0x04
#define DLG_ACTIVE 0x08
// options
#define DLG_UNBUFFERED 0x01
#define DLG_NO_ACCEPT_ACTION 0x02
#define DLG_NO_CANCEL_ACTION 0x04
// attachFlags
#define DLG_ATTACH_PENDING 0x01
#define DLG_STARTED 0x02             // a parallel dialog (START DIALOG)

// One entry of the qualified table action names.
typedef struct QualifiedAction {
  MyString* name;
  MyString* qualified;
  NArray* array;
  int32_t reserved[2];
} QualifiedAction;

// One view of an action (a record of the dialog's action-view table).
#define AV_QUALIFY 0x01               // the name still needs qualification by its table or field
#define AV_IMPLICIT 0x02              // a table's double-click without a doubleClick attribute
#define AV_AUTOHIDE 0x04              // a TopMenuCommand or ToolBarItem with autohide
typedef struct ActionView {
  DomNode* node;
  DomNode* table;                // Table or ScrollGrid of the view, or null
  DomNode* buttonEdit;           // ButtonEdit of a button-edit view, or null
  MyString* name;
  uint8_t flags;
} ActionView;

struct Dialog {
  int32_t refCount;              // object header (ui.Dialog)
  const MyClass* myClass;
  struct MyWeakReference* _weakref;
  Dialog* next;                  // next older dialog of the list
  NGroup* currGroup;
  uint8_t navFlags;
  int32_t zz_event;
  int32_t level;                 // state machine level: 0 START ... 4 ROW, 5 END
  int32_t returnLevel;
  int32_t currState;
  NTabItem* currItem;
  NTabItem* targetItem;
  NTabItem* nextGroup;
  ActionPeer* currAction;
  ActionPeer* focusAction;
  ActionPeer* pendingAction;
  NArray* currArray;
  NArray* fillBufferArray;
  NArray* sortArray;
  NArray* treeEventArray;
  NArray* currentSelectionChanged;
  struct FieldEdit* currField;
  struct FieldEdit* enteredField;
  uint8_t inputFlags;
  uint8_t flags;
  int32_t stateBeforeFill;
  int32_t rowBeforeFill;
  int32_t trigger;
  int32_t exitStatus;
  struct StringBuffer* scratchText;
  int32_t lastNavKey;
  int32_t lastNavRow;
  struct FieldEdit* lastNavField;
  NGroup* groups;                // newest first
  DomNode* guiNode;              // the Dialog or Menu node
  struct Window* window;
  struct Form* form;
  ActionPeer* actionPeers;       // creation order
  NAction* actions;              // dialog-level actions
  int32_t beforeDialogTrigger;
  int32_t afterDialogTrigger;
  Field menuTitle;
  NTabItem* tabItems;            // declaration (tab) order
  NArray* arrays;                // newest first
  struct FieldEdit* edits;
  struct FieldEdit* lastEdit;
  Field valueBefore;
  struct StringBuffer* textBefore;
  uint8_t kindFlags;
  uint8_t activeFlags;
  int32_t ttyAttr;               // dialog attributes applied to new fields; -32768 none
  int32_t fieldOrder;
  uint8_t options;
  int32_t id;                    // dialog number
  int32_t triggerCount;
  int32_t savedStatus;
  int32_t savedIntFlag;
  NArray* dragDropArray;
  ActionPeer* deferredAction;
  QualifiedAction* qualifiedActions;
  int32_t qualifiedActionCount;
  void* boundFunction;
  uint8_t attachFlags;
  Dialog* coveringDialog;        // the parallel dialog started over this one
  Dialog* coveredDialog;         // the one this one covers
  int32_t kind;
  void* owner;                   // handed to every new group
  int32_t rowChangeKey;          // key code of the last row change
  int32_t rowChangeTarget;       // its target row
  ActionView* actionViews;       // action-view table of the form, top menu and toolbar
  int32_t actionViewCount;
};

// ---------------------------------------------------------------- NGroup

#define GROUP_WITHOUT_DEFAULTS 0x01
#define GROUP_ARRAY 0x02              // the group belongs to an array

struct NGroup {
  int32_t number;
  int32_t beforeTrigger;
  int32_t afterTrigger;
  int32_t help;
  NGroup* next;                  // the group created before
  uint8_t groupFlags;
  Field queryVariable;           // CONSTRUCT result; data null for other groups
  NAction* actions;
  MyString* name;
  void* function;
  int32_t kind;
  void* owner;
};

// ---------------------------------------------------------------- NAction

// flags
#define NACT_LIST_ACTION 0x01         // created for a row action block (ON INSERT ...)
#define NACT_ROW_BOUND 0x02           // needs a current row
#define NACT_ACTIVE 0x04              // effective: NACT_PROGRAM_ON and NACT_CONTEXT_ON
#define NACT_PROGRAM_ON 0x08
#define NACT_CONTEXT_ON 0x10
#define NACT_HIDDEN 0x20
#define NACT_ADDED_TRIGGER 0x40       // added by ui.Dialog.addTrigger
#define NACT_INITIAL 0x1C

// The program's own values of node attributes.
enum { NACT_TEXT, NACT_IMAGE, NACT_COMMENT, NACT_ACCELERATOR, NACT_VALIDATE, NACT_CONTEXTMENU,
       NACT_DEFAULTVIEW, NACT_OVERRIDES };

struct NAction {
  NAction* next;
  ActionPeer* peer;              // primary peer (plain name)
  ActionPeer* groupPeer;         // name qualified by the group, or null
  ActionPeer* fieldPeer;         // name qualified by the INFIELD column, or null
  uint8_t flags;
  int32_t trigger;
  int32_t predefined;            // row of predefinedActions, 0 for a program action
  NGroup* group;                 // null for a dialog-level action
  struct FieldEdit* field;
  MyString* name;
  DomNode* rowNode;              // counted; table action node of a row-bound action
  MyString* overrides[NACT_OVERRIDES];
};

// ---------------------------------------------------------------- ActionPeer

// flags
#define PEER_PREDEFINED 0x01
#define PEER_KEY 0x02                 // ON KEY, COMMAND KEY
#define PEER_NAMED 0x04               // ON ACTION
#define PEER_MENU_OPTION 0x08
#define PEER_IDLE 0x10                // idle or timer action
#define PEER_NO_KEY_LOOKUP 0x20       // passed over by key lookup
#define PEER_CANCEL 0x40              // cancel-like (cancel, close)
#define PEER_NO_VIEW 0x80             // without view (hidden)
#define PEER_QUALIFIED 0x100          // a name qualified by a group or a column
// flags2
#define PEER_VIEW_AUTO 0x01           // defaultView "auto" (also when absent)
#define PEER_VIEW_NO 0x02             // defaultView "no"
#define PEER_REAL_VIEW 0x04           // has a view of its own
#define PEER_LABEL_CHANGED 0x08
#define PEER_AUTO_ACCELERATOR 0x10    // accW[0] is the automatic menu letter

#define PEER_MAX_KEYS 4

enum { PEER_SAVED_TEXT, PEER_SAVED_IMAGE, PEER_SAVED_COMMENT, PEER_SAVED_ACCELERATOR, PEER_SAVED_VALIDATE,
       PEER_SAVED_CONTEXTMENU, PEER_SAVED };

struct ActionPeer {
  ActionPeer* next;
  MyString* name;                // interned, lower case; null for an anonymous key action
  DomNode* guiNode;              // counted
  DomNode** views;               // counted each
  int32_t viewCount;
  int32_t viewCapacity;
  NAction* actionModel;
  uint16_t flags;
  uint8_t flags2;
  MyString* label;
  MyString* optionText;
  int32_t keyCount;
  int32_t keys[PEER_MAX_KEYS];
  wchar_t accW[PEER_MAX_KEYS];
  MyString* saved[PEER_SAVED];
};

// ---------------------------------------------------------------- NTabItem

#define TI_FIELD 0
#define TI_ARRAY 1
#define TI_ACTION 2

struct NTabItem {
  int32_t tabIndex;              // -1 until the order is known
  int32_t type;
  void* object;                  // FieldEdit, NArray or ActionPeer
  NTabItem* next;
};

// ---------------------------------------------------------------- NArray

// flags
#define NARR_DESCENDING 0x01
#define NARR_READONLY 0x02            // DISPLAY ARRAY
#define NARR_INPUT 0x04               // rows have a current field
#define NARR_APPENDED 0x08            // AFTER INSERT pending
#define NARR_OPEN_COUNT 0x10          // the program gave -1
#define NARR_FILL_BUFFER 0x20         // paged: rows come from ON FILL BUFFER
#define NARR_COUNT_CHANGED 0x40       // size must be sent
#define NARR_PLAIN_FIELDS 0x80        // columns are plain form fields
#define NARR_FILL_DUE 0x100
// flags2
#define NARR_MULTI_SELECT 0x01
#define NARR_ROW_CHANGED 0x02
#define NARR_AGGREGATES 0x04
#define NARR_SELECTION_CHANGED 0x08
#define NARR_FILTER_ACTIVE 0x10
// permissions
#define NARR_NO_INSERT 0x01
#define NARR_NO_DELETE 0x02
#define NARR_NO_APPEND 0x04
#define NARR_AUTO_APPEND 0x08
#define NARR_KEEP_CURRENT_ROW 0x10

// Trigger slots.
enum {
  NA_BEFORE_ROW, NA_AFTER_ROW, NA_BEFORE_INSERT, NA_AFTER_INSERT, NA_BEFORE_DELETE, NA_AFTER_DELETE,
  NA_ON_FILL_BUFFER, NA_ON_SORT, NA_ON_ROW_CHANGE, NA_ON_EXPAND, NA_ON_COLLAPSE, NA_ON_SELECTION_CHANGE,
  NA_ON_DRAG_START, NA_ON_DRAG_FINISHED, NA_ON_DRAG_ENTER, NA_ON_DRAG_OVER, NA_ON_DROP, NA_TRIGGERS
};

// Row action slots.
enum {
  RA_FIRSTROW, RA_PREVROW, RA_NEXTROW, RA_LASTROW, RA_INSERT, RA_APPEND, RA_DELETE, RA_UPDATE, RA_EDITCOPY,
  RA_FIND, RA_FINDNEXT, RA_LEFT, RA_RIGHT, RA_COUNT
};

// End mark of a shortened sort index.
#define S2F_END 2147483647

struct NArray {
  int32_t pageSize;
  int32_t arrCount;
  int32_t bufferSize;
  int32_t filteredCount;
  int32_t maxCount;              // -1 none
  int32_t fetchedRows;
  int32_t arrOffs;
  int32_t pendingOffset;         // -1 at creation
  struct FieldEdit* nextField;
  int32_t currRow;               // visual row, -1 none
  int32_t filterRow;             // current row kept while the filter hides it
  int32_t requestedRow;          // -1 at creation
  int32_t* s2f;                  // visual row -> program row; null means identity
  int32_t s2fLength;
  uint8_t* selection;            // one byte per program row
  int32_t selectionCapacity;
  DomNode* rowInfoList;
  DomNode* tableActions;
  int32_t sortColumn;
  uint16_t flags;
  uint8_t flags2;
  NTree* tree;
  Field cellAttributes;
  Field programArray;
  Field* arrayRef;
  Field* cellAttributesRef;
  Dialog* dialog;
  DomNode* table;
  DomNode* scrollable;
  struct FieldEdit* columns;
  MyString* name;
  NArray* next;
  int32_t triggers[NA_TRIGGERS];
  uint8_t permissions;
  NGroup* group;
  NAction* rowActions[RA_COUNT];
  MyString* filterText;
  int32_t findIgnoreCase;        // 1 at creation
  int32_t findWrap;              // 1 at creation
  int32_t findColumn;            // -1 at creation
  struct FieldEdit* findPosition;
  Field* dynamicArray;           // array owned by a dynamic dialog, or null
  FieldType* flatType;           // leaf members of nested records, or null
};

// ---------------------------------------------------------------- trees

#define TN_HAS_CHILDREN 0x01
#define TN_EXPANDED 0x02
#define TN_SELECTED 0x04

struct TreeNode {
  TreeNode* parent;              // null only for the super root
  TreeNode* next;                // program order
  TreeNode* firstChild;
  TreeNode* nextSorted;          // display order
  TreeNode* childSorted;
  MyString* id;
  int32_t programRow;
  int32_t row;                   // line in the buffer, -1 outside
  uint8_t flags;
  DomNode* treeItem;             // counted
};

struct NTree {
  TreeNode* superRoot;
  DomNode* treeInfo;
  int32_t treeSize;              // visible nodes
  int32_t expandedColumn;        // -1 none
  int32_t isNodeColumn;          // -1 none
  int32_t idColumn;
  int32_t parentIdColumn;
  int32_t imageColumn;           // -1 none
  struct FieldEdit* nameEdit;
  MyString* imageExpanded;
  MyString* imageCollapsed;
  MyString* imageLeaf;
  void* engineWord;
  TreeNode** nodes;              // nodes[p]: node of program row p
  int32_t nodeCount;
  TreeNode* currentNode;         // node of the current row, or null
};

// ---------------------------------------------------------------- drag and drop

struct DragDrop {
  int32_t refCount;
  const MyClass* myClass;
  struct MyWeakReference* _weakref;
  DomNode* node;                 // counted, under the tree root
  MyString* operation;           // "move", "copy" or null
  MyString* mimeType;
  MyString* buffer;
  uint8_t flags;                 // DND_ACCEPTED_ON_ENTER
  int32_t locationRow;           // 1-based array index under the pointer; arrCount + 1 below the last row
  int32_t locationParent;        // trees: 1-based array index of the parent named, 0 for the top level
  Dialog* dropDialog;            // the dialog whose ON DROP or ON DRAG OVER is current
  NArray* sourceArray;           // the array the drag started from; null for a drag from outside
};

// ---------------------------------------------------------------- globals

QBX_API extern Dialog* firstDialog;
QBX_API extern int32_t dialog_lastKeyCode;
QBX_API extern MyString* dialog_lastKeyText;
QBX_API extern int32_t dialog_arrCurr;     // what arr_curr reports (1-based)
QBX_API extern int32_t dialog_arrCount;    // what arr_count reports
QBX_API extern DragDrop* dialog_dragDrop;  // the current ui.DragDrop
// The array being sorted, its sort column and direction (+1 or -1).
QBX_API extern NArray* dialog_sortArray;
QBX_API extern int32_t dialog_sortColumn;
QBX_API extern int32_t dialog_sortDirection;
// The constrained-order switch (profile key Dialog.fieldOrder).
QBX_API extern int32_t dialog_constrainedOrder;
// Front ends speaking the version-3 interface get a node for key-only actions.
QBX_API extern int32_t ui_v3;

// ---------------------------------------------------------------- records

QBX_API Dialog* dialog_allocRecord(void);
// Frees every companion record of the dialog, then the record itself.
QBX_API void dialog_freeRecords(Dialog* d);
// A new array linked first into the dialog's arrays.
QBX_API NArray* newNArray(Dialog* d);
// Frees the array with its sort index, selection, tree, node references,
// strings and flat record type; its column edits stay with their list.
QBX_API void freeNArray(NArray* na);
QBX_API void freeNGroup(NGroup* g);
QBX_API NAction* newNAction(NGroup* group, MyString* name, int trigger);

// ---------------------------------------------------------------- triggers, list, trace

QBX_API int getTrigger(Dialog* d);
QBX_API void* triggerOwner(Dialog* d);
QBX_API NGroup* triggerGroup(Dialog* d);  // the sub-dialog owning the trigger of the current state
QBX_API Dialog* dialogOfWindowNode(int nodeId);
QBX_API void makeFirstDialog(Dialog* d);
QBX_API void traceDialogState(Dialog* d);

// ---------------------------------------------------------------- groups, tab items, peers

QBX_API NGroup* newGroup(Dialog* d);
QBX_API NTabItem* newTabItem(NTabItem** list, void* object, int kind);
QBX_API NTabItem* tabItemOfEdit(NTabItem* list, struct FieldEdit* e);
QBX_API ActionPeer* addActionPeer(Dialog* d, MyString* name, int keyOnly);
QBX_API NAction* newIdleAction(Dialog* d, int trigger, int seconds);
QBX_API NAction* newTimerAction(Dialog* d, int trigger, int seconds);
QBX_API ActionPeer* peerByName(ActionPeer* peers, const char* name);
QBX_API ActionPeer* menuOptionByName(Dialog* menu, const char* text);
QBX_API ActionPeer* peerOfNodeId(ActionPeer* peers, int id);
QBX_API void removeAction(Dialog* d, NAction** slot);
QBX_API void freeActionPeer(ActionPeer* peer);
QBX_API void freeNAction(NAction* action);
// Appends a counted view node to the peer.
QBX_API void peer_addView(ActionPeer* peer, DomNode* view);
QBX_API void peer_addKey(ActionPeer* peer, int code, wchar_t character);

// ---------------------------------------------------------------- event setters

QBX_API void tabEvent(Dialog* d, int backward, int vertical);
QBX_API void cancelEvent(Dialog* d);
QBX_API void appendEvent(int32_t* eventSlot);
QBX_API void clickOnColumnEvent(Dialog* d, struct FieldEdit* e);
QBX_API void setRowChangeDirection(Dialog* d, int oldRow, int newRow);
QBX_API void dropPendingEvents(void);
// Sets the last key to Left or Right by where target lies from the current field.
QBX_API void fieldMoveDirection(Dialog* d, struct FieldEdit* target);

// ---------------------------------------------------------------- drag and drop

QBX_API DragDrop* dragDrop_create(DomNode* node);
QBX_API void releaseDragDrop(void);
QBX_API void setDndOperation(DomNode* node, const char* operation);

// ---------------------------------------------------------------- keys and predefined actions

typedef struct PredefinedAction {
  const char* name;
  int32_t key;
  const char* acceleratorName;
  const char* defaultView;
  const char* validate;
} PredefinedAction;

enum {
  PA_NONE, PA_ACCEPT, PA_CANCEL, PA_NEXTROW, PA_PREVROW, PA_FIRSTROW, PA_LASTROW, PA_CLOSE, PA_HELP, PA_INSERT,
  PA_APPEND, PA_DELETE, PA_TAB_OUT_NEXT, PA_TAB_OUT_PREV, PA_EXPANDALL, PA_COLLAPSEALL, PA_EDITCOPY, PA_UPDATE,
  PA_FIND, PA_FINDNEXT, PA_LEFT, PA_RIGHT, PA_COUNT
};

QBX_API extern const PredefinedAction predefinedActions[PA_COUNT];

// Writes the accelerator, defaultView and validate columns of a predefined
// row to the peer's node (the last two only where the node has none).
QBX_API void predefinedAction_applyColumns(ActionPeer* peer, int row);
QBX_API const char* keyCodeName(int code);
QBX_API ActionPeer* actionByKey(ActionPeer* peers, int code, const char* text);
QBX_API ActionPeer* activeActionByKey(Dialog* d, int code, const char* text);
QBX_API ActionPeer* keyActionByAcceleratorName(ActionPeer* peers, const char* text);
QBX_API wchar_t singleCharAccelerator(DomNode* node, MyString* attribute);
QBX_API void assignMenuAccelerators(Dialog* menu);
QBX_API void keyLabelForAction(struct Form* form, ActionPeer* peer, const char* name);
QBX_API void readDefaultView(ActionPeer* peer);
QBX_API void applyAutoDefaultView(ActionPeer* peer);

// ---------------------------------------------------------------- arrays

QBX_API int visibleCount(NArray* na);
QBX_API int visualIndexOf(NArray* na, int programRow);
QBX_API int programIndexOf(NArray* na, int visualRow);
QBX_API void resetSortIndex(NArray* na);
QBX_API void sortIndex_insertElement(NArray* na, int programRow);
QBX_API void sortIndex_deleteElement(NArray* na, int programRow);
QBX_API int sortCompare(const void* x, const void* y);
QBX_API void setSortAttributes(DomNode* node, int column, int descending);
QBX_API int sortColumnIndex(DomNode* table, struct FieldEdit* columns, int n);
QBX_API struct FieldEdit* editByColno(DomNode* table, struct FieldEdit* columns, int n);
QBX_API void bindRow(NArray* na, int visualRow);
QBX_API void bindCurrentRow(NArray* na);
// Whether the fields of an input array's current row are bound to another
// record than the one now at that row (the program inserted, deleted or
// moved rows since the row was bound).
QBX_API int boundRecordMoved(NArray* na);
QBX_API void setArrayCount(NArray* na, int count);
QBX_API void setArrayAttribute(NArray* na, MyString* attribute, int value);
QBX_API void growSelection(uint8_t** flags, int32_t* capacity, int needed);
QBX_API void selectionInsertRow(NArray* na, int row);
QBX_API void selectionDeleteRow(NArray* na, int row);
QBX_API void setRowSelected(NArray* na, int row, int selected);
QBX_API int hasRoom(NArray* na);
QBX_API int canInsertRow(NArray* na);
QBX_API int canAppendRow(NArray* na);
QBX_API void restartArrayInput(Dialog* d, NArray* na);
QBX_API void evalAggregate(NArray* na);
QBX_API int _flatRecordLength(FieldType* t);
QBX_API int _flatRecordMembers(FieldType* t, FieldMember* members, int offset);
QBX_API DomNode* variableFieldScrollGrid(DomNode** scrollableSlot);
// Element p of the program array (through the flat record type when set); 0 or -1326.
QBX_API int narray_element(NArray* na, int p, Field* out);

// ---------------------------------------------------------------- trees

QBX_API NTree* newTree(NArray* na, DomNode* treeInfo);
QBX_API int a2t(NArray* na, int parentRow, TreeNode* parentNode);
QBX_API void buildTreeInfo(NArray* na);
QBX_API int syncExpandedList(NArray* na, TreeNode* nodes, int v);
QBX_API TreeNode* nodeById(NArray* na, int id);
QBX_API void setNodeExpanded(NArray* na, TreeNode* node, int expanded);
QBX_API void expandAll(NArray* na, TreeNode* nodes, int expanded);
QBX_API void createTreeItem(NArray* na, TreeNode* node);
QBX_API void ensureTreeItem(NArray* na, TreeNode* node);
QBX_API void updateNodeImage(NArray* na, TreeNode* node);
QBX_API int visibleSubtreeCount(TreeNode* nodes);
QBX_API int subtreeSize(TreeNode* nodes);
QBX_API int isOutsideSubtree(NArray* na, int row, int other);
QBX_API void copyParentId(NArray* na, int row, int parentRow);
QBX_API TreeNode* unlinkTreeNode(TreeNode* node);
QBX_API TreeNode* insertTreeNodeBefore(TreeNode* node, TreeNode* before);
QBX_API void renumberTree(int count, NTree* tree);
QBX_API void restoreProgramOrder(TreeNode* nodes);
QBX_API void clearRows(NArray* na, TreeNode* nodes);
QBX_API void releaseTreeItems(NArray* na, TreeNode* nodes);
QBX_API void clearTreeInfo(NArray* na);
QBX_API void freeTreeNodes(TreeNode* nodes);
// Frees the tree record with all its nodes and items.
QBX_API void freeTree(NTree* tree);

QBX_EXTERN_C_END
