// Working area for texts built before they are interned or copied back.
// Short texts use a fixed local area so they cost no heap allocation.
#pragma once

#include <stddef.h>

#include "myAlloc.h"

namespace qbx {

class WorkArea {
 public:
  static constexpr size_t kLocal = 1000;
  explicit WorkArea(size_t need) : p_(need <= kLocal ? local_ : static_cast<char*>(myMalloc(need))) {}
  ~WorkArea() {
    if (p_ != local_) myFree(p_);
  }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  char* get() { return p_; }

 private:
  char local_[kLocal];
  char* p_;
};

}  // namespace qbx
