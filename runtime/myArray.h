// Arrays, records and weak references: the dynamic array object, record members,
// weak references and the objects behind BYTE, TEXT and object variables.
#pragma once

#include <stdint.h>

#include "myAlloc.h"
#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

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

// A new empty array (reference count 0) of elements of elementType.
QBX_API QbxArray* QbxArray_create(FieldType* elementType);
QBX_API void myweakref_clear(MyWeakReference* x);
QBX_API MyObject* fieldToObject(Field* f);
QBX_API MyObject** fieldToObjectP(Field* f);
QBX_API void* fieldToSF(Field* f);

QBX_EXTERN_C_END
