// Unaligned reads and writes of values inside variable storage.
// Variable data is laid out by type descriptors, not by C++ alignment, so values are copied, never cast.
#pragma once

#include <cstring>

namespace qbxbytes {

template <class T>
inline T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
inline void store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace qbxbytes
