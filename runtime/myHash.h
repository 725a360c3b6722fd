// Hash tables: open addressing from NUL-terminated byte keys to pointers.
// Double hashing, deletion markers and growth along a fixed prime sequence;
// the hash is keyed per process, so slot order changes from run to run.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Slot states.
#define MYHASH_EMPTY 0
#define VALIDCELL 1
#define MYHASH_DELETED 2

// The table never copies or frees keys and values: a key pointer must stay
// valid while its entry exists (callers use a key that lives in the value).
typedef struct MyHash {
  int32_t primeIndex;  // index of size in the prime sequence
  char** key;          // key of each slot
  void** content;      // value of each slot
  uint8_t* status;     // MYHASH_EMPTY, VALIDCELL or MYHASH_DELETED per slot
  int32_t size;        // number of slots
  int32_t countValid;
  int32_t countDeleted;
  uint32_t* hash;      // myhash_hash of the key of each live slot, 0 in every other
} MyHash;

QBX_API MyHash* MyHash_create(void);
QBX_API void MyHash_free(MyHash* h);
QBX_API void MyHash_freeX(MyHash* h);  // also free()s every non-null value

QBX_API void* myhash_get(MyHash* h, const char* key);
QBX_API void myhash_insert(MyHash* h, const char* key, void* value);
QBX_API int myhash_set(MyHash* h, const char* key, void* value);
QBX_API void** myhash_try(MyHash* h, const char* key);
QBX_API void myhash_setcell(MyHash* h, void** cell, const char* key, void* value);
QBX_API void myhash_remove(MyHash* h, const char* key);
// Removes the entry of key only when it holds value (one look-up); 1 when removed.
QBX_API int myhash_removeValue(MyHash* h, const char* key, const void* value);
// myhash_try and myhash_removeValue for a caller that keeps the key's
// myhash_hash (the intern table keeps it in each string); hash is that value.
QBX_API void** myhash_tryHashed(MyHash* h, const char* key, uint32_t hash);
QBX_API int myhash_removeValueHashed(MyHash* h, const char* key, const void* value, uint32_t hash);

// Empties the table at its size (values are left alone).
QBX_API void myhash_clear(MyHash* h);
// Empties the table and remakes it at the first size of the prime sequence,
// from 193 slots on, that is at least minSlots.
QBX_API void myhash_reset(MyHash* h, int32_t minSlots);

// Iteration in slot order: key cells; the value is at the same index of content.
// The order differs between processes: never show it or write it out.
QBX_API char** myhash_first(MyHash* h);
QBX_API char** myhash_next(MyHash* h, char** keyCell);

// The hash of the table: a keyed multiply-mix hash of the key's bytes under
// the process's random key, folded to 32 bits. The same in one process (tables that
// predict probe paths use it), never the same across processes: a value
// must not be written out or compared with another process's. Never 0.
QBX_API uint32_t myhash_hash(const char* key);
// The same hash of n bytes, which may hold NUL (myhash_hash(k) is
// myhash_hashBytes(k, strlen(k))).
QBX_API uint32_t myhash_hashBytes(const void* data, size_t n);
// SipHash-1-3 of n bytes under the key (k0, k1), each key half read from
// its eight bytes with the first one lowest (the process key's derivation
// uses SipHash; this entry lets it be checked against a reference).
QBX_API uint64_t myhash_siphash13(const void* data, size_t n, uint64_t k0, uint64_t k1);

QBX_EXTERN_C_END

#ifdef __cplusplus
#include <string_view>

// The hasher of every std::unordered_map and std::unordered_set whose keys
// are texts from outside (a document, a body, a header, an answer, a file):
// std::hash has a fixed seed, so a sender can compute in advance thousands
// of keys that share one bucket and make each insertion walk all of them.
// Iterating such a table gives an order that differs between processes:
// nothing a user sees may follow it.
struct MyKeyedHash {
  size_t operator()(std::string_view text) const noexcept { return myhash_hashBytes(text.data(), text.size()); }
};
#endif
