// Objects, classes and allocation pools: the bottom of libqbx.
// Every built-in object starts with a MyObject header; every typed record of
// every library is allocated through a named AllocPool so leaks can be counted.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "qbx_export.h"

struct FieldType;
struct MyWeakReference;

QBX_EXTERN_C_BEGIN

// Class descriptor, one constant record per built-in class (<Class>__myClass).
typedef struct MyClass {
  const char* name;                 // qualified name, e.g. "base.StringBuffer"
  void (*release)(void* object);    // frees the object and all it owns
  struct FieldType** typeSlot;      // receives the object type at registration
  int32_t reserved;                 // always 0
} MyClass;

// Header of every built-in object.
typedef struct MyObject {
  int32_t refCount;
  const MyClass* myClass;
  struct MyWeakReference* _weakref;
} MyObject;

// Allocation counter of one record kind; linked into the process-wide list on
// first use.
typedef struct AllocPool {
  int32_t allocCount;
  int32_t freeCount;
  const char* name;
  struct AllocPool* next;
} AllocPool;

#define QBX_ALLOC_POOL(var, kind) AllocPool var = {0, 0, kind, NULL}

QBX_API void* my_malloc_x(AllocPool* pool, size_t size);
// my_malloc_x without the clearing, for records whose every byte is written at once.
QBX_API void* my_malloc_raw_x(AllocPool* pool, size_t size);
QBX_API void my_free_x(AllocPool* pool, void* record);
QBX_API int my_malloc_debug(int all);

// Memory exhausted: writes "Out of memory error. Program ends." on standard
// error and ends the process with status 1 at once. No exit handler and no
// destructor runs: the allocation that failed may have been rebuilding a
// table (the string intern table, a hash table, a pool) that the clean-up
// would walk. Standard output is flushed first, so displayed lines are kept.
QBX_API void myOutOfMemory(void) __attribute__((noreturn));
QBX_API void* myMalloc(size_t size);
QBX_API void* myMallocZero(size_t size);
QBX_API void* myRealloc(void* block, size_t size);
QBX_API void myFree(void* block);
QBX_API char* myStrdup(const char* text);
QBX_API char* my_setstr(char** slot, const char* text);

QBX_API int mysetenv(const char* name, const char* value, int overwrite);
QBX_API int myunsetenv(const char* name);
QBX_API char* myos_getenv(const char* name);

// The reference rule for counted objects.
QBX_API void myobj_retain(void* object);
QBX_API void myobj_release(void* object);
QBX_API void myobj_assign(void** slot, void* object);

// Head of the process-wide pool list (most recently first-used pool first).
QBX_API AllocPool* my_allocPools(void);

QBX_EXTERN_C_END

#ifdef __cplusplus
// A string keeps its count after its text pointer (it is no MyObject): it is
// held with s_ass and let go with s_free, never through the object calls.
struct MyString;
void myobj_retain(struct MyString* string) = delete;
void myobj_release(struct MyString* string) = delete;
#endif
