// Pool of reusable text blocks (zones) of the pooled strings: zones of the
// standard size on one free list, zones up to the largest pooled size on a
// second one taken by first fit, longer zones allocated and freed each time.
#pragma once

#include <cstdint>
#include <cstdlib>

// A zone is one allocation: this header, then size + 1 data bytes (room for
// size characters and a NUL). Users hold the data address.
struct MemZoneHeader {
  MemZoneHeader* next;
  uint32_t size;
};

template <class T>
class MemZonePool {
 public:
  MemZoneHeader* standardFree = nullptr;
  MemZoneHeader* largeFree = nullptr;
  uint32_t standardSize;
  uint32_t maxPooledSize;

  explicit MemZonePool(uint32_t standard = 255, uint32_t maxPooled = 512)
      : standardSize(standard), maxPooledSize(maxPooled) {}
  MemZonePool(const MemZonePool&) = delete;
  MemZonePool& operator=(const MemZonePool&) = delete;
  virtual ~MemZonePool() {}

  static MemZoneHeader* header(T* data) {
    return reinterpret_cast<MemZoneHeader*>(reinterpret_cast<char*>(data) - sizeof(MemZoneHeader));
  }
  static T* dataOf(MemZoneHeader* z) { return reinterpret_cast<T*>(reinterpret_cast<char*>(z) + sizeof(MemZoneHeader)); }
  static uint32_t zoneSize(T* data) { return header(data)->size; }

  // A fresh zone for len characters and a NUL; null when memory ran out.
  static T* allocateZone(uint32_t len) {
    if (len > UINT32_MAX - sizeof(MemZoneHeader) - 1) return nullptr;
    auto* z = static_cast<MemZoneHeader*>(std::malloc(sizeof(MemZoneHeader) + (static_cast<size_t>(len) + 1) * sizeof(T)));
    if (!z) return nullptr;
    z->next = nullptr;
    z->size = len;
    return dataOf(z);
  }
  static void freeZone(T* data) {
    if (data) std::free(header(data));
  }

  // Data address of a zone able to hold len characters and a NUL, or null.
  T* retrieveMemZone(uint32_t len) {
    if (len <= standardSize) {
      if (standardFree) {
        MemZoneHeader* z = standardFree;
        standardFree = z->next;
        z->next = nullptr;
        return dataOf(z);
      }
      return allocateZone(standardSize);
    }
    if (len <= maxPooledSize) {
      for (MemZoneHeader **link = &largeFree, *z = largeFree; z; link = &z->next, z = z->next) {
        if (z->size >= len) {
          *link = z->next;
          z->next = nullptr;
          return dataOf(z);
        }
      }
    }
    return allocateZone(len);
  }

  void releaseMemZone(T* data) {
    if (!data) return;
    MemZoneHeader* z = header(data);
    if (z->size == standardSize) {
      z->next = standardFree;
      standardFree = z;
    } else if (z->size > maxPooledSize) {
      std::free(z);
    } else {
      z->next = largeFree;
      largeFree = z;
    }
  }

  // Puts n new standard zones on the standard list; false when memory ran out.
  bool preallocate(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
      T* d = allocateZone(standardSize);
      if (!d) return false;
      releaseMemZone(d);
    }
    return true;
  }

  // Frees every zone of both free lists (zones held by users stay theirs).
  void freeAll() {
    for (MemZoneHeader* lists[2] = {standardFree, largeFree}; MemZoneHeader* l : lists) {
      while (l) {
        MemZoneHeader* n = l->next;
        std::free(l);
        l = n;
      }
    }
    standardFree = largeFree = nullptr;
  }

  uint32_t freeCount(bool large) const {
    uint32_t n = 0;
    for (MemZoneHeader* z = large ? largeFree : standardFree; z; z = z->next) n++;
    return n;
  }
};
