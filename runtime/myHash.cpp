// Hash tables: open addressing from NUL-terminated byte keys to pointers.
// The table stays at most about half full; deleted slots keep a marker so
// probe paths through them stay intact, and rebuilds drop the markers.
#include "myHash.h"

#include <cstdlib>
#include <cstring>

#include "myAlloc.h"
#include "myLog.h"

namespace {

QBX_ALLOC_POOL(hashPool, "MyHash");

constexpr int32_t kPrimes[] = {53,       97,       193,       389,       769,       1543,     3079,
                               6151,     12289,    24593,     49157,     98317,     196613,   393241,
                               786433,   1572869,  3145739,   6291469,   12582917,  25165843, 50331653,
                               100663319, 201326611, 402653189, 805306457, 1610612741};
constexpr int32_t kPrimeCount = sizeof kPrimes / sizeof kPrimes[0];
constexpr int32_t kStartIndex = 2;  // 193 slots

void allocSlots(MyHash* h, int32_t primeIndex) {
  h->primeIndex = primeIndex;
  h->size = kPrimes[primeIndex];
  h->key = static_cast<char**>(myMallocZero(sizeof(char*) * h->size));
  h->content = static_cast<void**>(myMallocZero(sizeof(void*) * h->size));
  h->status = static_cast<uint8_t*>(myMallocZero(h->size));
  h->hash = static_cast<uint32_t*>(myMallocZero(sizeof(uint32_t) * h->size));
  h->countValid = 0;
  h->countDeleted = 0;
}

void freeSlots(MyHash* h) {
  myFree(h->key);
  myFree(h->content);
  myFree(h->status);
  myFree(h->hash);
}

// Slot of key: the slot holding it (state VALIDCELL), else where a new entry
// goes: the first deleted slot on the probe path, or the empty slot ending it.
// The stored hash of each slot is compared first, so the probe reads the key
// text of a slot only when the hashes agree.
int32_t findSlot(const MyHash* h, const char* key, uint32_t hash) {
  const uint32_t size = static_cast<uint32_t>(h->size);
  uint32_t i = hash % size;
  const uint32_t step = hash % (size - 1) + 1;
  int32_t firstDeleted = -1;
  for (uint32_t n = 0; n < size; n++) {
    switch (h->status[i]) {
      case MYHASH_EMPTY:
        return firstDeleted >= 0 ? firstDeleted : static_cast<int32_t>(i);
      case MYHASH_DELETED:
        if (firstDeleted < 0) firstDeleted = static_cast<int32_t>(i);
        break;
      default:
        if (h->hash[i] == hash && std::strcmp(h->key[i], key) == 0) return static_cast<int32_t>(i);
        break;
    }
    i += step;
    if (i >= size) i -= size;
  }
  QBX_ASSERT(firstDeleted >= 0);
  return firstDeleted;
}

// Files an entry in the first empty slot of its probe path (a table without
// markers that does not hold the key).
void place(MyHash* h, char* key, void* content, uint32_t hash) {
  const uint32_t size = static_cast<uint32_t>(h->size);
  uint32_t i = hash % size;
  const uint32_t step = hash % (size - 1) + 1;
  while (h->status[i] != MYHASH_EMPTY) {
    i += step;
    if (i >= size) i -= size;
  }
  h->status[i] = VALIDCELL;
  h->key[i] = key;
  h->hash[i] = hash;
  h->content[i] = content;
  h->countValid++;
}

// Rebuild: one prime up into fresh arrays when live entries outnumber the
// markers, otherwise the same size with the markers dropped. The same-size
// rebuild (a table whose entries come and go, like the intern table's) sets
// the live entries aside and refiles them into its own cleared arrays: fresh
// arrays of a large table cost a page fault per page at every rebuild.
void rebuild(MyHash* h) {
  if (h->countValid <= h->countDeleted) {
    struct Live {
      char* key;
      void* content;
      uint32_t hash;
    };
    Live* live = static_cast<Live*>(myMalloc(sizeof(Live) * static_cast<size_t>(h->countValid + 1)));
    int32_t n = 0;
    for (int32_t j = 0; j < h->size; j++)
      if (h->status[j] == VALIDCELL) live[n++] = {h->key[j], h->content[j], h->hash[j]};
    const size_t size = static_cast<uint32_t>(h->size);
    std::memset(h->status, MYHASH_EMPTY, size);
    std::memset(h->key, 0, sizeof(char*) * size);
    std::memset(h->content, 0, sizeof(void*) * size);
    h->countValid = 0;
    h->countDeleted = 0;
    for (int32_t j = 0; j < n; j++) place(h, live[j].key, live[j].content, live[j].hash);
    myFree(live);
    return;
  }
  MyHash old = *h;
  QBX_ASSERT(h->primeIndex + 1 < kPrimeCount);
  allocSlots(h, h->primeIndex + 1);
  for (int32_t j = 0; j < old.size; j++)
    if (old.status[j] == VALIDCELL) place(h, old.key[j], old.content[j], old.hash[j]);
  freeSlots(&old);
}

// Applied before every operation that may add an entry.
inline void loadLimit(MyHash* h) {
  if (h->countValid + h->countDeleted > h->size / 2) rebuild(h);
}

// Claims slot i (not VALIDCELL) for key, whose myhash_hash is hash.
inline void claim(MyHash* h, int32_t i, const char* key, uint32_t hash) {
  if (h->status[i] == MYHASH_DELETED) h->countDeleted--;
  h->status[i] = VALIDCELL;
  h->key[i] = const_cast<char*>(key);
  h->hash[i] = hash;
  h->content[i] = nullptr;
  h->countValid++;
}

}  // namespace

extern "C" {

uint32_t myhash_hash(const char* key) {
  // h = byte + 9 * h over the key. The intern table hashes every text made,
  // so the length is found first (strlen reads words at a time) and eight
  // bytes are taken at once: each pair of bytes, then of pairs, then of
  // quads is summed in the lanes of one 64-bit word (no lane overflows:
  // at most 2550, then 209100), giving the same sum as byte by byte.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
  const unsigned char* end = p + std::strlen(key);
  uint32_t h = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; end - p >= 8; p += 8) {
    uint64_t x;
    std::memcpy(&x, p, sizeof x);  // the first byte lowest
    uint64_t pairs = (x & 0x00FF00FF00FF00FFull) * 9 + ((x >> 8) & 0x00FF00FF00FF00FFull);
    uint64_t quads = (pairs & 0x0000FFFF0000FFFFull) * 81 + ((pairs >> 16) & 0x0000FFFF0000FFFFull);
    uint64_t eight = (quads & 0xFFFFFFFFull) * 6561 + (quads >> 32);
    h = static_cast<uint32_t>(h * 43046721u + eight);  // 9^8
  }
#endif
  for (; p < end; p++) h = *p + 9u * h;
  return h;
}

MyHash* MyHash_create(void) {
  MyHash* h = static_cast<MyHash*>(my_malloc_x(&hashPool, sizeof(MyHash)));
  allocSlots(h, kStartIndex);
  return h;
}

void MyHash_free(MyHash* h) {
  if (!h) return;
  freeSlots(h);
  my_free_x(&hashPool, h);
}

void MyHash_freeX(MyHash* h) {
  if (!h) return;
  for (int32_t i = 0; i < h->size; i++) std::free(h->content[i]);
  MyHash_free(h);
}

void* myhash_get(MyHash* h, const char* key) {
  if (!key) return nullptr;
  int32_t i = findSlot(h, key, myhash_hash(key));
  return h->status[i] == VALIDCELL ? h->content[i] : nullptr;
}

void myhash_insert(MyHash* h, const char* key, void* value) {
  if (!key) return;
  loadLimit(h);
  uint32_t hash = myhash_hash(key);
  int32_t i = findSlot(h, key, hash);
  if (h->status[i] == VALIDCELL) return;
  claim(h, i, key, hash);
  h->content[i] = value;
}

int myhash_set(MyHash* h, const char* key, void* value) {
  if (!key) return 0;
  loadLimit(h);
  uint32_t hash = myhash_hash(key);
  int32_t i = findSlot(h, key, hash);
  if (h->status[i] != VALIDCELL) claim(h, i, key, hash);
  h->key[i] = const_cast<char*>(key);
  h->content[i] = value;
  return i;
}

void** myhash_try(MyHash* h, const char* key) {
  QBX_ASSERT(key != NULL);
  return myhash_tryHashed(h, key, myhash_hash(key));
}

void** myhash_tryHashed(MyHash* h, const char* key, uint32_t hash) {
  QBX_ASSERT(key != NULL);
  loadLimit(h);
  int32_t i = findSlot(h, key, hash);
  if (h->status[i] != VALIDCELL) claim(h, i, key, hash);
  return &h->content[i];
}

void myhash_setcell(MyHash* h, void** cell, const char* key, void* value) {
  QBX_ASSERT(cell >= h->content && cell < h->content + h->size);
  ptrdiff_t i = cell - h->content;
  QBX_ASSERT(h->status[i] == VALIDCELL);
  h->key[i] = const_cast<char*>(key);
  h->content[i] = value;
}

void myhash_remove(MyHash* h, const char* key) {
  if (!key) return;
  int32_t i = findSlot(h, key, myhash_hash(key));
  if (h->status[i] != VALIDCELL) return;
  h->status[i] = MYHASH_DELETED;
  h->key[i] = nullptr;
  h->content[i] = nullptr;
  h->countValid--;
  h->countDeleted++;
}

int myhash_removeValue(MyHash* h, const char* key, const void* value) {
  if (!key) return 0;
  return myhash_removeValueHashed(h, key, value, myhash_hash(key));
}

int myhash_removeValueHashed(MyHash* h, const char* key, const void* value, uint32_t hash) {
  if (!key) return 0;
  int32_t i = findSlot(h, key, hash);
  if (h->status[i] != VALIDCELL || h->content[i] != value) return 0;
  h->status[i] = MYHASH_DELETED;
  h->key[i] = nullptr;
  h->content[i] = nullptr;
  h->countValid--;
  h->countDeleted++;
  return 1;
}

void myhash_reset(MyHash* h, int32_t minSlots) {
  int32_t index = kStartIndex;
  while (index + 1 < kPrimeCount && kPrimes[index] < minSlots) index++;
  freeSlots(h);
  allocSlots(h, index);
}

char** myhash_first(MyHash* h) {
  for (int32_t i = 0; i < h->size; i++)
    if (h->status[i] == VALIDCELL) return &h->key[i];
  return nullptr;
}

char** myhash_next(MyHash* h, char** keyCell) {
  if (!keyCell) return nullptr;
  QBX_ASSERT(keyCell >= h->key && keyCell < h->key + h->size);
  for (ptrdiff_t i = keyCell - h->key + 1; i < h->size; i++)
    if (h->status[i] == VALIDCELL) return &h->key[i];
  return nullptr;
}

}  // extern "C"
