// String-keyed hash table of the utility library.
//
// Design. The same placement as the container templates: five positions per
// key, (h + i * s) mod capacity, prime capacities 37 ... 9391 then doubling,
// growth above three quarters full or when a key finds its five positions
// taken. A key that one growth still cannot place goes to an overflow list
// (searched after the five positions) rather than growing the table without
// end, so client-chosen keys that collide at every size keep memory in
// proportion to the entries. Entries live in the slot array (or, for the
// overflow, in their own allocation) and are chained in insertion order.
#include "HashTable.h"

#include <cstdlib>
#include <cstring>

#include "KeyContainer.h"

namespace {

const uint32_t kPrimes[] = {37, 79, 149, 293, 431, 587, 829, 1171, 2341, 4691, 9391};
const int kLastPrime = 10;

using Algo = StreamedKeyAlgorithm<const char*>;

bool inArray(const HashTable* t, const HashTableEntry* e) { return e >= t->slots && e < t->slots + t->capacity; }

bool mayGrow(const HashTable* t, int index, uint32_t capacity) {
  return index < kLastPrime || static_cast<uint64_t>(t->count) * 4 >= capacity;
}

// The step between a key's positions; one that is a multiple of the
// capacity would put all five on one slot, so such a key steps by one.
uint32_t stepFor(uint32_t h, uint32_t capacity) {
  uint32_t s = Algo::StepFrom(h) % capacity;
  return s ? s : 1;
}

HashTableEntry* findInOverflow(const HashTable* t, const char* key) {
  for (uint32_t i = 0; i < t->overflowCount; i++)
    if (std::strcmp(t->overflow[i]->key, key) == 0) return t->overflow[i];
  return nullptr;
}

HashTableEntry* find(const HashTable* t, const char* key) {
  uint32_t h = Algo::First(key), s = 0;
  for (uint32_t i = 0; i < 5; i++) {
    if (i == 1) s = stepFor(h, t->capacity);
    HashTableEntry* e = &t->slots[(h + i * s) % t->capacity];
    if (!e->key) return nullptr;  // no holes: entries are never removed one by one
    if (std::strcmp(e->key, key) == 0) return e;
  }
  return t->overflowCount ? findInOverflow(t, key) : nullptr;
}

bool pushOverflow(HashTableEntry*** list, uint32_t* n, uint32_t* cap, HashTableEntry* e) {
  if (*n == *cap) {
    uint32_t c = *cap ? *cap * 2 : 8;
    auto* p = static_cast<HashTableEntry**>(std::realloc(*list, sizeof(HashTableEntry*) * c));
    if (!p) return false;
    *list = p;
    *cap = c;
  }
  (*list)[(*n)++] = e;
  return true;
}

void freeOverflow(HashTableEntry** list, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) std::free(list[i]);
  std::free(list);
}

// Places every entry, in insertion order, into a new slot array of the given
// capacity. 1 done, 0 an entry did not fit and the caller tries a larger
// size, -1 out of memory (the table is unchanged in both failures).
int rehash(HashTable* t, int index, uint32_t capacity, bool tryNextSize) {
  auto* fresh = static_cast<HashTableEntry*>(std::calloc(capacity, sizeof(HashTableEntry)));
  if (!fresh) return -1;
  HashTableEntry** spill = nullptr;
  uint32_t spillCount = 0, spillCap = 0;
  HashTableEntry *head = nullptr, *prev = nullptr;
  int result = 1;
  for (HashTableEntry* e = t->first; e; e = e->next) {
    HashTableEntry* d = nullptr;
    uint32_t h = Algo::First(e->key), s = stepFor(h, capacity);
    for (uint32_t i = 0; i < 5 && !d; i++) {
      HashTableEntry* c = &fresh[(h + i * s) % capacity];
      if (!c->key) d = c;
    }
    if (!d) {
      if (tryNextSize) {
        result = 0;
        break;
      }
      d = static_cast<HashTableEntry*>(std::calloc(1, sizeof(HashTableEntry)));
      if (!d || !pushOverflow(&spill, &spillCount, &spillCap, d)) {
        std::free(d);
        result = -1;
        break;
      }
    }
    d->key = e->key;
    d->value = e->value;
    d->next = nullptr;
    if (prev)
      prev->next = d;
    else
      head = d;
    prev = d;
  }
  if (result != 1) {
    freeOverflow(spill, spillCount);
    std::free(fresh);
    return result;
  }
  freeOverflow(t->overflow, t->overflowCount);
  t->overflow = spill;
  t->overflowCount = spillCount;
  t->overflowCapacity = spillCap;
  std::free(t->slots);
  t->slots = fresh;
  t->capacity = capacity;
  t->primeIndex = index;
  t->first = head;
  t->last = prev;
  return 1;
}

bool grow(HashTable* t) {
  int index = t->primeIndex;
  uint32_t capacity = t->capacity;
  for (;;) {
    if (index < kLastPrime) {
      capacity = kPrimes[++index];
    } else {
      if (capacity > UINT32_MAX / 2 || uint64_t{capacity} * 2 > SIZE_MAX / sizeof(HashTableEntry)) return false;
      capacity *= 2;
    }
    int r = rehash(t, index, capacity, mayGrow(t, index, capacity));
    if (r != 0) return r == 1;
  }
}

void linkLast(HashTable* t, HashTableEntry* e) {
  e->next = nullptr;
  if (t->last)
    t->last->next = e;
  else
    t->first = e;
  t->last = e;
  t->count++;
}

int insert(HashTable* t, const char* key, void* value, HashTableCopyKeyFn copyKey, bool replace,
           HashTableReleaseValueFn releaseValue) {
  if (!t || !key) return -1;
  if (t->count > static_cast<int64_t>(t->capacity) * 3 / 4) grow(t);
  bool grewForKey = false;
  for (;;) {
    uint32_t h = Algo::First(key), s = 0;
    HashTableEntry* slot = nullptr;
    for (uint32_t i = 0; i < 5 && !slot; i++) {
      if (i == 1) s = stepFor(h, t->capacity);
      HashTableEntry* e = &t->slots[(h + i * s) % t->capacity];
      if (!e->key) {
        slot = e;
      } else if (std::strcmp(e->key, key) == 0) {
        if (replace) {
          if (releaseValue) releaseValue(e->value);
          e->value = value;
        }
        return 0;
      }
    }
    if (!slot && t->overflowCount) {
      if (HashTableEntry* e = findInOverflow(t, key)) {
        if (replace) {
          if (releaseValue) releaseValue(e->value);
          e->value = value;
        }
        return 0;
      }
    }
    if (!slot && !grewForKey && mayGrow(t, t->primeIndex, t->capacity)) {
      grewForKey = true;
      if (grow(t)) continue;
    }
    bool spilled = false;
    if (!slot) {
      slot = static_cast<HashTableEntry*>(std::calloc(1, sizeof(HashTableEntry)));
      if (!slot || !pushOverflow(&t->overflow, &t->overflowCount, &t->overflowCapacity, slot)) {
        std::free(slot);
        return -1;
      }
      spilled = true;
    }
    const char* stored = copyKey ? copyKey(nullptr, key) : key;
    if (!stored) {
      if (spilled) {
        t->overflowCount--;
        std::free(slot);
      }
      return -1;
    }
    slot->key = stored;
    slot->value = value;
    linkLast(t, slot);
    return 1;
  }
}

}  // namespace

extern "C" {

HashTable* HashTableCreatePrime(int index) {
  if (index < 0) index = 0;
  if (index > kLastPrime) index = kLastPrime;
  auto* t = static_cast<HashTable*>(std::calloc(1, sizeof(HashTable)));
  if (!t) return nullptr;
  t->capacity = kPrimes[index];
  t->primeIndex = index;
  t->slots = static_cast<HashTableEntry*>(std::calloc(t->capacity, sizeof(HashTableEntry)));
  if (!t->slots) {
    std::free(t);
    return nullptr;
  }
  return t;
}

HashTable* HashTableCreate(void) { return HashTableCreatePrime(0); }

int HashTableSize(HashTable* table) { return table ? table->count : 0; }

int HashTablePut(HashTable* table, const char* key, void* value, HashTableCopyKeyFn copyKey) {
  return insert(table, key, value, copyKey, false, nullptr);
}

int HashTableSet(HashTable* table, const char* key, void* value, HashTableCopyKeyFn copyKey,
                 HashTableReleaseValueFn releaseValue) {
  return insert(table, key, value, copyKey, true, releaseValue);
}

void* HashTableGet(HashTable* table, const char* key) {
  if (!table || !key) return nullptr;
  HashTableEntry* e = find(table, key);
  return e ? e->value : nullptr;
}

void HashTableClear(HashTable* table, HashTableReleaseKeyFn releaseKey, HashTableReleaseValueFn releaseValue) {
  if (!table) return;
  for (HashTableEntry* e = table->first; e; e = e->next) {
    if (releaseKey) releaseKey(e->key);
    if (releaseValue) releaseValue(e->value);
  }
  freeOverflow(table->overflow, table->overflowCount);
  table->overflow = nullptr;
  table->overflowCount = table->overflowCapacity = 0;
  std::memset(table->slots, 0, sizeof(HashTableEntry) * table->capacity);
  table->first = table->last = nullptr;
  table->count = 0;
}

void HashTableRelease(HashTable** table, HashTableReleaseKeyFn releaseKey, HashTableReleaseValueFn releaseValue) {
  if (!table || !*table) return;
  HashTableClear(*table, (*table)->count ? releaseKey : nullptr, (*table)->count ? releaseValue : nullptr);
  std::free((*table)->slots);
  std::free(*table);
  *table = nullptr;
}

HashTableEntry* HashTableBegin(HashTable* table) { return table ? table->first : nullptr; }
HashTableEntry* HashTableEnd(HashTable*) { return nullptr; }
HashTableEntry* HashTableNext(HashTableEntry* entry) { return entry ? entry->next : nullptr; }
const char* HashTableIteratorKey(HashTableEntry* entry) { return entry->key; }
void* HashTableIteratorValue(HashTableEntry* entry) { return entry->value; }

HashTable* HashTableCopy(HashTable* table, HashTableCopyKeyFn copyKey, HashTableCopyValueFn copyValue) {
  if (!table) return nullptr;
  auto* c = static_cast<HashTable*>(std::calloc(1, sizeof(HashTable)));
  if (!c) return nullptr;
  c->capacity = table->capacity;
  c->primeIndex = table->primeIndex;
  c->slots = static_cast<HashTableEntry*>(std::calloc(c->capacity, sizeof(HashTableEntry)));
  if (!c->slots) {
    std::free(c);
    return nullptr;
  }
  for (HashTableEntry* e = table->first; e; e = e->next) {
    HashTableEntry* d;
    if (inArray(table, e)) {
      d = &c->slots[e - table->slots];
    } else {
      d = static_cast<HashTableEntry*>(std::calloc(1, sizeof(HashTableEntry)));
      if (!d || !pushOverflow(&c->overflow, &c->overflowCount, &c->overflowCapacity, d)) {
        std::free(d);
        HashTableRelease(&c, nullptr, nullptr);
        return nullptr;
      }
    }
    d->key = copyKey ? copyKey(nullptr, e->key) : e->key;
    d->value = copyValue ? copyValue(e->value) : e->value;
    linkLast(c, d);
  }
  return c;
}

}  // extern "C"
