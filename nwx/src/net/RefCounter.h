// Reference counting: the intrusive count shared by the objects that a
// request and its response hold together, and by MIME parts.
#pragma once

#include <cstdint>

#include "qbx_export.h"

namespace transport {

// A new object has count 0 and is not held yet; its creator takes the first
// reference when it stores the pointer. Holders increment on taking and
// decrement on releasing; the holder whose release takes the count from 1
// to 0 deletes the object. Plain counts: the transport runs on one thread.
class QBX_API RefCounter {
 public:
  RefCounter() : count(0) {}
  RefCounter(const RefCounter&) = delete;
  RefCounter& operator=(const RefCounter&) = delete;
  virtual ~RefCounter();

  int32_t count;
};

// The two steps of the protocol for holders that prefer calls.
inline void RefCounterTake(RefCounter* object) {
  if (object) object->count++;
}
// Deletes the object at its last release; answers whether it did.
inline bool RefCounterRelease(RefCounter* object) {
  if (!object || --object->count > 0) return false;
  delete object;
  return true;
}

}  // namespace transport
