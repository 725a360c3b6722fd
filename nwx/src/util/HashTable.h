// String-keyed open-addressing table of the utility library, keeping its
// entries in insertion order.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct HashTableEntry {
  const char* key;
  void* value;
  struct HashTableEntry* next;
} HashTableEntry;

typedef struct HashTable {
  uint32_t capacity;
  int32_t count;
  int32_t primeIndex;
  HashTableEntry* slots;
  HashTableEntry* first;
  HashTableEntry* end;  // always null: the end marker of iteration
  HashTableEntry* last;
  // Entries whose five positions were all taken after a growth.
  HashTableEntry** overflow;
  uint32_t overflowCount;
  uint32_t overflowCapacity;
} HashTable;

typedef const char* (*HashTableCopyKeyFn)(void* userData, const char* key);
typedef void* (*HashTableCopyValueFn)(void* value);
typedef void (*HashTableReleaseKeyFn)(const char* key);
typedef void (*HashTableReleaseValueFn)(void* value);

// Creation functions return null when memory runs out.
QBX_API HashTable* HashTableCreate(void);
QBX_API HashTable* HashTableCreatePrime(int index);
QBX_API int HashTableSize(HashTable* table);
// 1 added, 0 key present (Put: value unchanged; Set: value replaced),
// -1 memory ran out or the key is null.
QBX_API int HashTablePut(HashTable* table, const char* key, void* value, HashTableCopyKeyFn copyKey);
QBX_API int HashTableSet(HashTable* table, const char* key, void* value, HashTableCopyKeyFn copyKey,
                         HashTableReleaseValueFn releaseValue);
QBX_API void* HashTableGet(HashTable* table, const char* key);
QBX_API void HashTableClear(HashTable* table, HashTableReleaseKeyFn releaseKey, HashTableReleaseValueFn releaseValue);
QBX_API void HashTableRelease(HashTable** table, HashTableReleaseKeyFn releaseKey, HashTableReleaseValueFn releaseValue);
QBX_API HashTableEntry* HashTableBegin(HashTable* table);
QBX_API HashTableEntry* HashTableEnd(HashTable* table);
// The entry after the given one in insertion order (null after the last);
// the table is not touched.
QBX_API HashTableEntry* HashTableNext(HashTableEntry* entry);
QBX_API const char* HashTableIteratorKey(HashTableEntry* entry);
QBX_API void* HashTableIteratorValue(HashTableEntry* entry);
QBX_API HashTable* HashTableCopy(HashTable* table, HashTableCopyKeyFn copyKey, HashTableCopyValueFn copyValue);

QBX_EXTERN_C_END
