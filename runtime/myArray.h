// Arrays, records and weak references: the dynamic array object, record members,
// weak references and the objects behind BYTE, TEXT and object variables.
#pragma once

#include <stdint.h>

#include "myAlloc.h"
#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct MyLocator MyLocator;

// The dynamic array object (class "base.Array").
typedef struct QbxArray {
  MyObject header;
  int32_t length;
  int32_t capacity;
  void** slots;             // each null or the storage of one element
  FieldType* elementType;
} QbxArray;

// Weak reference (class "base.WeakReference").
typedef struct MyWeakReference {
  MyObject header;
  MyObject* o;
  Field ref;                // data becomes null when the target dies
} MyWeakReference;

// Walker over the members of a record; a non-record variable is walked as itself, once.
typedef struct StructIterator {
  char* data;               // record storage
  int32_t remaining;        // members not yet returned
  FieldMember* row;         // next member row
  FieldMember* last;        // row of the member returned last
  Field member;             // the current member
  Field* curr;              // &member, the walked variable itself, or null at the end
} StructIterator;

QBX_API extern const MyClass MyWeakReference__myClass;

// Longest length and largest slot count a dynamic array can have.
#define QBXARRAY_MAX_LENGTH 0x3FFFFFFE
#define QBXARRAY_MAX_CAPACITY 0x1FFFFFFF

// A new empty array (reference count 0) of elements of elementType.
QBX_API QbxArray* QbxArray_create(FieldType* elementType);

// Element operations on a static or dynamic array variable (0-based indexes).
// Element variable; 0, or -1326 for an index outside the array or an array
// that cannot grow that far.
QBX_API int qbxArray_getElement(Field* array, int index, Field* out);
QBX_API int qbxArray_getLength(Field* array);
QBX_API int qbxArray_isFixed(Field* array);
// Static: 1, unchanged. Dynamic: the new length, or -1326 when it cannot be had.
QBX_API int qbxArray_setLength(Field* array, int length);
QBX_API int qbxArray_elementExists(Field* array, int index);
// Growing operations return 0, or -1326 when the array cannot grow (left unchanged).
QBX_API int qbxArray_appendElement(Field* array);
QBX_API int qbxArray_insertElement(Field* array, int index);
QBX_API void qbxArray_deleteElement(Field* array, int index);
QBX_API void qbxArray_moveElement(Field* array, int from, int to);
QBX_API void qbxArray_moveRange(Field* array, int from, int to, int count);
QBX_API void qbxArray_clear(Field* array);
// Stable sort; direction 1 ascending, -1 descending; member: key member of record elements.
QBX_API void qbxArray_sort(Field* array, int member, int direction);

// Variables over pointer-sized caller storage holding a new empty dynamic array:
// of STRING, or of STRING (elementCode 0) / INTEGER (10) in one or two dimensions.
QBX_API void makeDynamicArrayOfString(Field* out, void* storage);
QBX_API void makeDynamicArrayOf(Field* out, int dimensions, int elementCode, void* storage);

// Records.
QBX_API void field_get_member(Field* record, int i, Field* out);
QBX_API Field* si_init(StructIterator* s, Field* f);
QBX_API Field* si_next(StructIterator* s);
QBX_API Field* si_initr(StructIterator* s, Field* f);
QBX_API Field* si_prev(StructIterator* s);
QBX_API const char* si_name(StructIterator* s);

// Weak references.
// The weak reference of a variable's target, made on first use.
QBX_API MyWeakReference* myweakref_new(Field* f);
QBX_API Field* myweakref_get(MyWeakReference* x);
QBX_API void myweakref_clear(MyWeakReference* x);
QBX_API void MyWeakReference_free(MyWeakReference* x);

// Objects behind variables.
QBX_API MyObject* fieldToObject(Field* f);
QBX_API MyObject** fieldToObjectP(Field* f);
QBX_API MyLocator* field_get_locator(Field* f);
QBX_API void* fieldToSF(Field* f);
QBX_API Field* field_bind(Field* target, const Field* source);

// Heap variables carrying their own copy of the type.
QBX_API Field* dfield_create(FieldType* type);
QBX_API void dfield_free(Field* f);

QBX_EXTERN_C_END
