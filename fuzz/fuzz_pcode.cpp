// Fuzz target of the module reader's structural check: any byte string is
// either accepted or refused with an error number, never read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "myPCode_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so the sanitizer sees every read past the end.
  std::vector<uint8_t> image(data, data + size);
  PCodeCheck r;
  int code = vm_checkPCode(image.data(), image.size(), (size & 1), &r);
  if (code != 0 && code != -6201 && code != -6202 && code != -6204) std::abort();
  return 0;
}
