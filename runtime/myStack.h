// Value stack (qbx_push / qbx_pop / mystack_ family).
// Every expression, argument and result goes through this chain of reusable cells.
#pragma once

#include <stdint.h>
#include <string.h>

#include "myAlloc.h"
#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct dec_t dec_t;
typedef struct datetime_value datetime_value;
typedef struct MyLocator MyLocator;

// Bytes of one block of the string space that holds CHAR/VARCHAR texts of cells.
#define MYSTACK_STRING_SPACE 262144

typedef struct MyStringSpace MyStringSpace;

// One cell of the value stack. Cells are never freed while the program runs.
typedef struct MyStackCell {
  int32_t index;              // serial number, 0 for the bottom cell
  Field* field;               // current reference: &own, a variable's Field, or a box's Field
  Field own;                  // the cell's own variable reference
  FieldType ftCopy;           // private descriptor for types built on the stack
  int32_t sSize;              // bytes held in the string space
  MyStringSpace* block;       // block holding the cell's text, or null
  union {
    char bytes[40];           // scalars (at most 24 bytes) or a short text
    double d;
    int64_t l;
    void* p;
  } value;
  MyString* str;              // counted string held by the cell
  MyObject* obj;              // counted object held by the cell
  struct MyStackCell* above;  // next cell up, kept for reuse
  struct MyStackCell* below;  // null only for the bottom cell
} MyStackCell;

// Argument-list walker over values left just above the top.
typedef struct fieldlist {
  int remaining;
  MyStackCell* cell;
} fieldlist;

// Boxed RECORD / static ARRAY value ("base.XXField").
typedef struct XXField {
  MyObject header;
  Field f;
} XXField;

QBX_API extern MyStackCell* mystack_top;
// Cells holding string space (block set), wherever they lie: while it is 0 no
// cell above the top holds any, which the interpreter's fused paths test
// instead of walking the cells they skip.
QBX_API extern int32_t mystack_spaceCells;
QBX_API extern const MyClass XXField__myClass;

// Stack management.
QBX_API MyStackCell* myStack_init(void);
QBX_API void _myStack_cleanup(void);
QBX_API MyStackCell* mystack_grow(void);
QBX_API Field* mystack_pop(void);
QBX_API void mystack_decr(void);
QBX_API void mystack_decrN(int n);
QBX_API void mystack_freeStringSpace(void);
QBX_API void mystack_release(int n);
QBX_API int mystack_retAlloc(int n);
// Number of values above the bottom cell.
QBX_API int mystack_depth(void);

// Pushes.
QBX_API void qbx_pushFieldP(Field* f);
QBX_API void qbx_pushMyStringP(MyString* s);
QBX_API void qbx_pushStr(const char* text);
QBX_API void qbx_pushQuote(const char* text, int length);
QBX_API void stPushChar2(const char* text, int length, int code);
QBX_API void qbx_pushInt(int i);
QBX_API void qbx_pushShort(int i);
QBX_API void qbx_pushTinyint(int i);
QBX_API void qbx_pushBoolean(int i);
QBX_API void qbx_pushBigint(int32_t low, int32_t high);
QBX_API void qbx_pushDouble(double d);
QBX_API void qbx_pushFloat(float f);
QBX_API void qbx_pushDate(int day);
QBX_API void qbx_pushDecimal(const dec_t* d);
QBX_API void qbx_pushMoney(const dec_t* d);
QBX_API void qbx_pushDatetime(const datetime_value* dt);
QBX_API void qbx_pushInterval(const datetime_value* dt);
QBX_API void qbx_pushNull(void);
QBX_API void qbx_pushObj(void* object);
QBX_API void qbx_retArray(Field* arrayVariable);
// Pushes a reference to a variable (no copy).
QBX_API void qbx_pushRef(Field* f);

// Argument lists.
QBX_API void fieldlist_init(fieldlist* walker, int n);
QBX_API Field* fieldlist_next(fieldlist* walker);

// Pops.
QBX_API void qbx_pop(void);
QBX_API void qbx_popFieldP(Field** out);
QBX_API int qbx_popBoolean(char* out);
QBX_API int qbx_popShort(short* out);
QBX_API int qbx_popShortNull(short* out);
QBX_API int qbx_popInt(int* out);
QBX_API void qbx_popIntAsBool(int* out);
QBX_API int qbx_popIntNull(int* out);
QBX_API int qbx_popBigint(int64_t* out);
QBX_API int qbx_popFloat(float* out);
QBX_API int qbx_popDouble(double* out);
QBX_API int qbx_popDecimal(dec_t* out);
QBX_API int qbx_popDate(int* out);
QBX_API int qbx_popDateTime(datetime_value* out, int qualifier);
QBX_API int qbx_popInterval(datetime_value* out, int qualifier);
QBX_API void qbx_popMyStringP(MyString** out);
QBX_API void qbx_popStr(char** out);
QBX_API void qbx_popStrClipped(char** out);
QBX_API int qbx_popVarChar(char* buffer, int size);
QBX_API int qbx_popQuote(char* buffer, int size);
QBX_API int qbx_popString(char* buffer, int size);
QBX_API void qbx_popLocator(void** out);
QBX_API void qbx_popMyByteP(MyLocator** out);
QBX_API void qbx_popMyTextP(MyLocator** out);
QBX_API void qbx_popObjectP(MyObject** out);
QBX_API void qbx_popObjectPP(MyObject*** out);
QBX_API void qbx_popSFP(void** out);
QBX_API void qbx_popArgList(fieldlist* walker);
QBX_API int stackPop(Field* target);

// ---- Inline pushes for the interpreter ---------------------------------------
// The interpreter pushes a value on nearly every instruction; these header forms
// spare it a call. Each has exactly the effect of the function named beside it.
// The stack is set up before any p-code runs, so the top is never null here.

// The cell a push writes into (pushCell in myStack.cpp).
static inline MyStackCell* mystack_pushCellInline(void) {
  MyStackCell* c = mystack_top->above;
  if (!c) c = mystack_grow();
  mystack_top = c;
  return c;
}

// Makes the cell own the size bytes at v, of the given type (pushValue).
static inline void mystack_setOwnInline(MyStackCell* c, const void* v, size_t size, FieldType* type) {
  memcpy(c->value.bytes, v, size);
  c->own.data = c->value.bytes;
  c->own.type = type;
  c->field = &c->own;
}

// qbx_pushRef.
static inline void qbx_pushRefInline(Field* f) { mystack_pushCellInline()->field = f; }

// qbx_pushInt.
static inline void qbx_pushIntInline(int32_t v) { mystack_setOwnInline(mystack_pushCellInline(), &v, sizeof v, &FT_int); }

QBX_EXTERN_C_END
