// Field edit objects (edit_ family): one program variable joined to one field
// of the current form, with the text buffer that the field shows.
#pragma once

#include <stdint.h>

#include "myDom.h"
#include "myField.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// flags
#define EDIT_F_BLOB 0x01        // target is BYTE or TEXT
#define EDIT_F_CHARS 0x02       // target holds characters
#define EDIT_F_INSERT 0x04      // insert mode
#define EDIT_F_MULTILINE 0x08   // TextEdit view
#define EDIT_F_DEFAULT 0x10     // the field has a DEFAULT value
#define EDIT_F_DOWNSHIFT 0x20
#define EDIT_F_UPSHIFT 0x40
#define EDIT_F_QUALIFIED 0x80   // named with a table prefix
// flags2
#define EDIT_F2_DISPLAYED 0x01  // put there by DISPLAY (not cut to the field)
#define EDIT_F2_ACTIVE 0x02
#define EDIT_F2_QUERY 0x04
#define EDIT_F2_TOUCHED 0x08
#define EDIT_F2_NOWRITE 0x10    // value writes to the tree suppressed
#define EDIT_F2_DISPLAYONLY 0x20
#define EDIT_F2_PENDING 0x80    // a text from the front end, not stored in the variable yet

typedef struct FieldEdit {
  struct FieldEdit* next;
  DomNode* peer;            // counted
  DomNode* formField;       // counted
  DomNode* valueList;       // counted
  DomNode* widget;          // counted
  DomNode* view;            // counted
  DomNode* config;          // counted
  DomNode* cachedNode;
  int32_t cachedIndex;
  int32_t valueIndex;
  StringBuffer* buffer;
  int32_t editWidth;
  int32_t displayWidth;
  MyString* colName;
  int32_t sqlType;
  int32_t sqlQualifier;
  int32_t afterField;
  int32_t beforeField;
  int32_t onChange;
  int32_t cursor;
  int32_t cursor2;
  void* dialogState;
  uint8_t flags;
  uint8_t flags2;
  Field target;
  Field* work1;
  Field* work2;
  struct FieldEdit* imageOf;
  DomNode* aggregateOf;     // counted
  int32_t tabIndex;
  void* array;
  MyObject* valueOwner;     // counted
} FieldEdit;

QBX_API FieldEdit* edit_create(Field* variable, int queryFlag);
QBX_API FieldEdit* edit_createQueryField(const char* colName);
QBX_API void edit_free(FieldEdit* edit);
QBX_API DomNode* edit_getValueNodeAt(FieldEdit* edit, int index);
QBX_API DomNode* edit_getValueNode(FieldEdit* edit);
QBX_API MyString* edit_getValue(FieldEdit* edit);
QBX_API MyString* edit_getValueString(FieldEdit* edit);
QBX_API void edit_setValueS(FieldEdit* edit, const char* text);
QBX_API void edit_setValue(FieldEdit* edit, MyString* value);
QBX_API void edit_setValueAt(FieldEdit* edit, const char* text, int index);
QBX_API int edit_getTouched(FieldEdit* edit);
QBX_API void edit_setTouched(FieldEdit* edit, int flag);
QBX_API int formFieldGetBufferSize(DomNode* node);
QBX_API int edit_getBufferSize(FieldEdit* edit);
QBX_API int edit_getPageSize(FieldEdit* edit);
QBX_API const char* edit_getFormat(FieldEdit* edit);
QBX_API const char* edit_getCentury(FieldEdit* edit);
QBX_API const char* edit_getColName(FieldEdit* edit);
QBX_API const char* edit_getTabName(FieldEdit* edit);
QBX_API int edit_getPosX(FieldEdit* edit);
QBX_API int edit_getPosY(FieldEdit* edit);
QBX_API int edit_hasFocusableView(FieldEdit* edit);
QBX_API int edit_isEntry(FieldEdit* edit);
QBX_API void edit_initTarget(FieldEdit* edit);
QBX_API void edit_loadTarget(FieldEdit* edit);
QBX_API void edit_loadTargetBF(FieldEdit* edit);
QBX_API int edit_unloadTarget(FieldEdit* edit);
QBX_API int edit_isAssignableInput(FieldEdit* edit);
// The error storing the field's text would give (conversion, width, range), 0
// when it converts; neither the variable nor the text changes.
QBX_API int edit_checkInput(FieldEdit* edit);
QBX_API int edit_getInputStatus(FieldEdit* edit, int requiredCheck);
QBX_API void edit_truncateWidth(FieldEdit* edit);
QBX_API void edit_selectAllText(FieldEdit* edit);
QBX_API void edit_syncCursor(FieldEdit* edit);
// Colour condition of the view applied to the value (a display attribute word, 0 when none held).
QBX_API int edit_evalColorCondition(FieldEdit* edit, const char* program);
QBX_API void edit_setAttributeAt(FieldEdit* edit, int index, int bits, const char* colourName);

// One wrapped line of at most width columns from text: its bytes (without a
// newline) in *lineBytes, its columns in *lineWidth; returns the bytes consumed
// (a newline included).
QBX_API int gui_ww(const char* text, int width, int* lineBytes, int* lineWidth);
QBX_API void consoleUi_getWordwrapCursor(const char* text, int position, int width, int height, int* column, int* line);

QBX_EXTERN_C_END
