// Growable array of the web-services library, whose element policy says
// whether the elements are owned (released with the vector) or borrowed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "KeyContainer.h"

template <class T, class Container = NoValueContainer<T>>
class Vector {
 public:
  uint32_t capacity;
  uint32_t count;
  T* data;

  Vector() : capacity(0), count(0), data(static_cast<T*>(std::malloc(sizeof(T) * 16))) {
    if (data) capacity = 16;
  }
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;
  ~Vector() {
    clear();
    std::free(data);
  }

  // Stores the element at index count. A full array grows by 16 elements;
  // false when the memory cannot be had (the element stays the caller's).
  bool append(T element) {
    if (capacity < count + 1) {
      uint32_t cap = capacity + 16 > count + 1 ? capacity + 16 : count + 1;
      T* p = static_cast<T*>(std::malloc(sizeof(T) * cap));
      if (!p) return false;
      if (count) std::memcpy(static_cast<void*>(p), static_cast<const void*>(data), sizeof(T) * count);
      std::free(data);
      data = p;
      capacity = cap;
    }
    data[count++] = element;
    return true;
  }

  T& operator[](uint32_t i) { return data[i]; }
  const T& operator[](uint32_t i) const { return data[i]; }
  uint32_t size() const { return count; }

  // Releases every element through the policy; the array stays.
  void clear() {
    for (uint32_t i = 0; i < count; i++) Container::Release(data[i]);
    count = 0;
  }
};
