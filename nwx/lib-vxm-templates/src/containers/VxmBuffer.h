// Growable buffer of the web-services library: a capacity, a length and a
// malloc'ed element array that users read and write directly.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qbx_export.h"

template <class T>
class VxmBuffer {
 public:
  uint32_t capacity;
  uint32_t length;
  T* data;

  explicit VxmBuffer(uint32_t cap = 256) : capacity(0), length(0), data(nullptr) {
    data = static_cast<T*>(std::malloc(sizeof(T) * (cap ? cap : 1)));
    if (data) capacity = cap;
  }
  VxmBuffer(const VxmBuffer& o) : capacity(0), length(0), data(nullptr) {
    data = static_cast<T*>(std::malloc(sizeof(T) * (o.capacity ? o.capacity : 1)));
    if (!data) return;
    capacity = o.capacity;
    length = o.length;
    if (length) std::memcpy(data, o.data, sizeof(T) * length);
  }
  VxmBuffer& operator=(const VxmBuffer&) = delete;
  virtual ~VxmBuffer() { std::free(data); }

  // Appends n elements. A full buffer grows by 256 elements, or to exactly
  // what is needed when that is more. false when the memory cannot be had:
  // the buffer is then unchanged.
  bool append(const T* elements, uint32_t n) {
    if (n > UINT32_MAX - length) return false;
    if (length + n >= capacity) {
      uint32_t need = length + n;
      uint32_t grown = capacity > UINT32_MAX - 256 ? UINT32_MAX : capacity + 256;
      uint32_t cap = need > grown ? need : grown;
      T* p = static_cast<T*>(std::realloc(data, sizeof(T) * (cap ? cap : 1)));
      if (!p) return false;
      data = p;
      capacity = cap;
    }
    if (n) std::memcpy(data + length, elements, sizeof(T) * n);
    length += n;
    return true;
  }
};
