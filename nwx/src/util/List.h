// Growable array of untyped pointers of the utility library. The elements
// belong to the caller; the list frees only its own array and record.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct List {
  int32_t capacity;
  int32_t size;
  void** elements;
} List;

typedef void (*ListReleaseFn)(void* element);
typedef void* (*ListCopyFn)(void* element);

// Creation functions return null when memory runs out.
QBX_API List* ListCreate(void);
QBX_API List* ListCreateCapacity(int capacity);
QBX_API List* ListCopy(List* list, ListCopyFn copy);
QBX_API int ListSize(List* list);
QBX_API void* ListElementAt(List* list, int index);
QBX_API void** ListAsArray(List* list, int* count);
// 1 when added, 0 when memory ran out (the list is unchanged).
QBX_API int ListAddElement(List* list, void* element);
QBX_API void ListSetElementAt(List* list, int index, void* element, ListReleaseFn release);
QBX_API void ListRemoveFirstElement(List* list, ListReleaseFn release);
QBX_API void ListRemoveLastElement(List* list, ListReleaseFn release);
QBX_API void ListClear(List* list, ListReleaseFn release);
QBX_API void ListRelease(List** list, ListReleaseFn release);

QBX_EXTERN_C_END
