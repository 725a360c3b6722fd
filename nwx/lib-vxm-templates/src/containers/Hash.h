// Open-addressing hash tables of the web-services library: Hash (entries are
// never removed one by one) and Hash2 (entries can be removed), both keeping
// their entries in insertion order.
//
// Design. A key has five slot positions, (h + i * s) mod size for i = 0..4,
// where h and s come from the key algorithm; only those slots ever hold it,
// so a lookup costs at most five comparisons. The table grows through the
// prime sizes 37 ... 9391 and then doubles, when more than three quarters
// full or when a new key finds its five positions taken by other keys. A key
// that one growth still cannot place goes to a small overflow list instead
// of growing the table again and again: keys chosen so that they share their
// positions at every size (the header names of a client request) would
// otherwise double the table without end. Entries in the overflow list are
// found after the five positions and keep their place in insertion order.
// Slots are stored inline in one array, so entries move when the table
// grows; an iterator therefore remembers its position in insertion order and
// finds its entry again after a growth.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "KeyContainer.h"

template <class K>
class HashBase {
 public:
  static constexpr uint32_t kPrimeCount = 11;
  static uint32_t GetPrimeNumberFromIndex(uint32_t index) {
    static const uint32_t prime[kPrimeCount] = {37, 79, 149, 293, 431, 587, 829, 1171, 2341, 4691, 9391};
    return prime[index < kPrimeCount ? index : kPrimeCount - 1];
  }
};

template <class Table>
struct HashIterator {
  using Slot = typename Table::Slot;
  const Table* owner = nullptr;
  Slot* current = nullptr;
  int32_t position = 0;
  uint32_t sizeSeen = 0;

  // After a growth the entry sits in another slot: walk to it again.
  Slot* sync() {
    if (owner && current && sizeSeen != owner->size) {
      current = owner->head;
      for (int32_t i = 0; i < position && current; i++) current = current->next;
      sizeSeen = owner->size;
    }
    return current;
  }
  typename Table::Key key() { return sync()->key; }
  typename Table::Value& value() { return sync()->value; }
  HashIterator& operator++() {
    if (sync()) {
      current = current->next;
      position++;
    }
    return *this;
  }
  bool atEnd() { return sync() == nullptr; }
  bool operator!=(HashIterator& o) { return sync() != o.sync(); }
  bool operator==(HashIterator& o) { return sync() == o.sync(); }
};

template <class KT, class VT, class KeyContainer, class ValueContainer, class KeyAlgorithm, int Probes,
          bool Removable>
class HashTableCore : public HashBase<KT> {
 public:
  using Key = KT;
  using Value = VT;
  struct Slot {
    KT key;
    VT value;
    Slot* next;
    Slot* prev;
  };
  using Iterator = HashIterator<HashTableCore>;

  uint32_t size;
  uint32_t count;
  uint32_t sizeIndex;
  Slot* slots;
  Slot* head;
  Slot* tail;
  // Entries no growth could place; each a separate allocation.
  Slot** overflow;
  uint32_t overflowCount;
  uint32_t overflowCapacity;

  explicit HashTableCore(uint32_t startIndex = 0)
      : size(this->GetPrimeNumberFromIndex(startIndex)),
        count(0),
        sizeIndex(startIndex < HashBase<KT>::kPrimeCount ? startIndex : HashBase<KT>::kPrimeCount - 1),
        slots(static_cast<Slot*>(std::calloc(size, sizeof(Slot)))),
        head(nullptr),
        tail(nullptr),
        overflow(nullptr),
        overflowCount(0),
        overflowCapacity(0) {}

  // The copy keeps every entry in the same slot and the same order; keys and
  // values are copied through the containers. When memory runs out the copy
  // is left empty (and refuses entries if not even its slots could be had).
  HashTableCore(const HashTableCore& o)
      : size(o.size),
        count(0),
        sizeIndex(o.sizeIndex),
        slots(static_cast<Slot*>(std::calloc(o.size, sizeof(Slot)))),
        head(nullptr),
        tail(nullptr),
        overflow(nullptr),
        overflowCount(0),
        overflowCapacity(0) {
    if (!slots) return;
    for (Slot* e = o.head; e; e = e->next) {
      Slot* d = nullptr;
      if (o.inArray(e)) {
        d = &slots[e - o.slots];
      } else {
        d = newOverflowSlot();
        if (!d) break;
      }
      d->key = KeyContainer::Store(e->key);
      if (!d->key) {
        if (!inArray(d)) dropOverflowSlot(d);
        break;
      }
      d->value = ValueContainer::Copy(e->value);
      link(d);
    }
    if (count != o.count) releaseAll();
  }
  HashTableCore& operator=(const HashTableCore&) = delete;

  virtual ~HashTableCore() {
    releaseAll();
    std::free(slots);
    std::free(overflow);
  }

  // 1 when the entry was added, 0 when an equal key is there already (the
  // value stays the caller's), -1 when memory ran out.
  int put(const KT& key, VT value) {
    if (!slots || !key) return -1;
    if (count > (3 * size) >> 2) grow();
    if (Removable && find(key)) return 0;
    bool grewForKey = false;
    for (;;) {
      uint32_t h = KeyAlgorithm::First(key), s = 0;
      for (int i = 0; i < Probes; i++) {
        if (i == 1) s = stepOf(key, h, size);
        Slot* slot = &slots[(h + static_cast<uint32_t>(i) * s) % size];
        if (!slot->key) return store(slot, key, value);
        if (!Removable && KeyContainer::Equal(slot->key, key)) return 0;
      }
      if (!Removable && overflowCount && findInOverflow(key)) return 0;
      if (!grewForKey && mayGrowFor(sizeIndex, size)) {
        grewForKey = true;
        if (grow()) continue;
      }
      Slot* slot = newOverflowSlot();
      if (!slot) return -1;
      int r = store(slot, key, value);
      if (r != 1) dropOverflowSlot(slot);
      return r;
    }
  }

  // Whether the key is present; its value through value when given.
  bool get(const KT& key, VT* value = nullptr) const {
    Slot* e = find(key);
    if (e && value) *value = e->value;
    return e != nullptr;
  }
  VT* lookup(const KT& key) const {
    Slot* e = find(key);
    return e ? &e->value : nullptr;
  }

  uint32_t getCount() const { return count; }
  Iterator begin() const { return Iterator{this, head, 0, size}; }
  Iterator end() const { return Iterator{}; }

 protected:
  bool inArray(const Slot* e) const { return e >= slots && e < slots + size; }

  // The step between a key's positions in a table of sz slots; an
  // algorithm that derives it from the first position's hash spares hashing
  // the key a second time. A step that is a multiple of the size would put
  // all five positions on one slot: such a key steps by one instead.
  static uint32_t stepOf(const KT& key, uint32_t h, uint32_t sz) {
    uint32_t s;
    if constexpr (requires { KeyAlgorithm::StepFrom(h); })
      s = KeyAlgorithm::StepFrom(h) % sz;
    else
      s = KeyAlgorithm::Step(key) % sz;
    return s ? s : 1;
  }

  // Growth on behalf of one key is allowed within the prime table, and
  // beyond it only while the table is at least a quarter full: past that
  // point colliding keys go to the overflow list, and memory stays in
  // proportion to the entries.
  bool mayGrowFor(uint32_t index, uint32_t sz) const {
    return index < HashBase<KT>::kPrimeCount - 1 || static_cast<uint64_t>(count) * 4 >= sz;
  }

  Slot* find(const KT& key) const {
    if (!slots || !key) return nullptr;
    uint32_t h = KeyAlgorithm::First(key), s = 0;
    for (int i = 0; i < Probes; i++) {
      if (i == 1) s = stepOf(key, h, size);
      Slot* slot = &slots[(h + static_cast<uint32_t>(i) * s) % size];
      if (!slot->key) {
        // Without removals no hole lies inside a key's positions, and a key
        // went to the overflow list only when all five were taken.
        if (!Removable) return nullptr;
        continue;
      }
      if (KeyContainer::Equal(slot->key, key)) return slot;
    }
    return overflowCount ? findInOverflow(key) : nullptr;
  }

  Slot* findInOverflow(const KT& key) const {
    for (uint32_t i = 0; i < overflowCount; i++)
      if (KeyContainer::Equal(overflow[i]->key, key)) return overflow[i];
    return nullptr;
  }

  int store(Slot* slot, const KT& key, VT value) {
    KT k = KeyContainer::Store(key);
    if (!k) return -1;
    slot->key = k;
    slot->value = value;
    link(slot);
    return 1;
  }

  void link(Slot* slot) {
    slot->next = nullptr;
    slot->prev = tail;
    if (tail)
      tail->next = slot;
    else
      head = slot;
    tail = slot;
    count++;
  }

  void unlink(Slot* e) {
    if (e == head) head = e->next;
    if (e == tail) tail = e->prev;
    if (e->next) e->next->prev = e->prev;
    if (e->prev) e->prev->next = e->next;
  }

  Slot* newOverflowSlot() {
    if (overflowCount == overflowCapacity) {
      uint32_t cap = overflowCapacity ? overflowCapacity * 2 : 8;
      Slot** p = static_cast<Slot**>(std::realloc(overflow, sizeof(Slot*) * cap));
      if (!p) return nullptr;
      overflow = p;
      overflowCapacity = cap;
    }
    Slot* s = static_cast<Slot*>(std::calloc(1, sizeof(Slot)));
    if (s) overflow[overflowCount++] = s;
    return s;
  }

  void dropOverflowSlot(Slot* s) {
    for (uint32_t i = 0; i < overflowCount; i++) {
      if (overflow[i] == s) {
        overflow[i] = overflow[--overflowCount];
        break;
      }
    }
    std::free(s);
  }

  // Releases every key and value, frees the overflow entries and empties
  // the slot array; size stays.
  void releaseAll() {
    for (Slot* e = head; e; e = e->next) {
      KeyContainer::Release(e->key);
      ValueContainer::Release(e->value);
    }
    for (uint32_t i = 0; i < overflowCount; i++) std::free(overflow[i]);
    overflowCount = 0;
    if (slots) std::memset(static_cast<void*>(slots), 0, sizeof(Slot) * size);
    head = tail = nullptr;
    count = 0;
  }

  // Moves every entry into a larger slot array, in insertion order. A size
  // at which some entry finds its five positions taken is skipped for the
  // next one while growth is allowed; after that such entries go to the
  // overflow list. false when memory ran out (the table is unchanged).
  bool grow() {
    uint32_t index = sizeIndex, sz = size;
    for (;;) {
      if (index < HashBase<KT>::kPrimeCount - 1) {
        sz = this->GetPrimeNumberFromIndex(++index);
      } else {
        if (sz > UINT32_MAX / 2 || sz > SIZE_MAX / 2 / sizeof(Slot)) return false;
        sz *= 2;
      }
      int r = rehash(index, sz, mayGrowFor(index, sz));
      if (r == 1) return true;
      if (r < 0) return false;
    }
  }

  // 1 placed, 0 some entry did not fit and spilling was not allowed, -1 out of memory.
  int rehash(uint32_t index, uint32_t sz, bool tryNextSize) {
    Slot* fresh = static_cast<Slot*>(std::calloc(sz, sizeof(Slot)));
    if (!fresh) return -1;
    Slot** spill = nullptr;
    uint32_t spillCount = 0, spillCap = 0;
    Slot* newHead = nullptr;
    Slot* prev = nullptr;
    bool ok = true;
    for (Slot* e = head; e && ok; e = e->next) {
      Slot* d = nullptr;
      uint32_t h = KeyAlgorithm::First(e->key), s = stepOf(e->key, h, sz);
      for (int i = 0; i < Probes && !d; i++) {
        Slot* c = &fresh[(h + static_cast<uint32_t>(i) * s) % sz];
        if (!c->key) d = c;
      }
      if (!d) {
        if (tryNextSize) {
          ok = false;
          break;
        }
        if (spillCount == spillCap) {
          uint32_t cap = spillCap ? spillCap * 2 : 8;
          Slot** p = static_cast<Slot**>(std::realloc(spill, sizeof(Slot*) * cap));
          if (!p) {
            ok = false;
            break;
          }
          spill = p;
          spillCap = cap;
        }
        d = static_cast<Slot*>(std::calloc(1, sizeof(Slot)));
        if (!d) {
          ok = false;
          break;
        }
        spill[spillCount++] = d;
      }
      d->key = e->key;
      d->value = e->value;
      d->prev = prev;
      d->next = nullptr;
      if (prev)
        prev->next = d;
      else
        newHead = d;
      prev = d;
    }
    if (!ok) {
      for (uint32_t i = 0; i < spillCount; i++) std::free(spill[i]);
      std::free(spill);
      std::free(fresh);
      return tryNextSize ? 0 : -1;
    }
    for (uint32_t i = 0; i < overflowCount; i++) std::free(overflow[i]);
    std::free(overflow);
    overflow = spill;
    overflowCount = spillCount;
    overflowCapacity = spillCap;
    std::free(slots);
    slots = fresh;
    size = sz;
    sizeIndex = index;
    head = newHead;
    tail = prev;
    return 1;
  }
};

// Table of entries that stay until the table is destroyed.
template <class K, class V, class KeyContainer, class ValueContainer, class KeyAlgorithm, int Probes = 5>
class Hash : public HashTableCore<K, V, KeyContainer, ValueContainer, KeyAlgorithm, Probes, false> {
  using Core = HashTableCore<K, V, KeyContainer, ValueContainer, KeyAlgorithm, Probes, false>;

 public:
  explicit Hash(uint32_t startIndex = 0) : Core(startIndex) {}
  Hash(const Hash& o) : Core(o) {}
};

// Table whose entries can be removed one by one. Insertion first looks for
// an equal key at all five positions (a removal may have left a hole before
// it), so a key is never stored twice.
template <class K, class V, class KeyContainer, class ValueContainer, class KeyAlgorithm, int Probes = 5>
class Hash2 : public HashTableCore<K, V, KeyContainer, ValueContainer, KeyAlgorithm, Probes, true> {
  using Core = HashTableCore<K, V, KeyContainer, ValueContainer, KeyAlgorithm, Probes, true>;

 public:
  using Slot = typename Core::Slot;
  explicit Hash2(uint32_t startIndex = 0) : Core(startIndex) {}
  Hash2(const Hash2& o) : Core(o) {}

  // 1 when an entry was removed (key and value released), 0 when absent.
  int remove(const K& key) {
    Slot* e = this->find(key);
    if (!e) return 0;
    this->unlink(e);
    KeyContainer::Release(e->key);
    ValueContainer::Release(e->value);
    this->count--;
    if (this->inArray(e))
      std::memset(static_cast<void*>(e), 0, sizeof(Slot));
    else
      this->dropOverflowSlot(e);
    return 1;
  }

  // Releases every key and value; the size stays.
  void clear() { this->releaseAll(); }
  void release() { this->releaseAll(); }
};
