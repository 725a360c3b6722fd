// REST path-template resolver: a table from braced template segment to the
// request path piece captured for it, filled while routing and read while
// the parameters of the matched operation are read.
#include "webservice/WSRestPathResolver.h"

#include <cstdlib>
#include <cstring>

namespace webservice {

const char WSRestPathResolver::RefusedValueReason[] =
    "Rest path parameter refused: decodes to \"/\", \"\\\", NUL, \".\" or \"..\"";

void WSRestPathResolver::add(const char* key, char* value) {
  // 0: the key is there already (the first capture stays); -1: no memory.
  if (table.put(key, value) != 1) std::free(value);
}

const char* WSRestPathResolver::get(const char* name) const {
  if (!name) return nullptr;
  size_t n = std::strlen(name);
  char small[64];
  char* key = n + 3 <= sizeof small ? small : static_cast<char*>(std::malloc(n + 3));
  if (!key) return nullptr;
  key[0] = '{';
  std::memcpy(key + 1, name, n);
  key[n + 1] = '}';
  key[n + 2] = '\0';
  char* value = nullptr;
  bool found = table.get(key, &value);
  if (key != small) std::free(key);
  return found ? value : nullptr;
}

void WSRestPathResolver::clear() {
  if (table.getCount() == 0) return;
  table.clear();
}

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool WSRestPathResolver::IsSafeValue(const char* raw) {
  if (!raw) return false;
  // Decoded on the fly: only the length and the dots matter besides the
  // refused bytes.
  size_t length = 0, dots = 0;
  for (const char* p = raw; *p; p++, length++) {
    char c = *p;
    if (c == '%') {
      int hi = hexValue(p[1]), lo = hi < 0 ? -1 : hexValue(p[2]);
      if (lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      p += 2;
    }
    if (c == '/' || c == '\\' || c == '\0') return false;
    if (c == '.') dots++;
  }
  return !(dots == length && (length == 1 || length == 2));
}

}  // namespace webservice
