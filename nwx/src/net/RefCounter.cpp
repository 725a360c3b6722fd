// Reference counting: the check that no held object is destroyed.
#include "net/RefCounter.h"

#include <cassert>

namespace transport {

RefCounter::~RefCounter() {
  // Destroying an object that someone still holds leaves that holder with a
  // dangling pointer.
  assert(count == 0 && "ref==0");
}

}  // namespace transport
