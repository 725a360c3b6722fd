// REST operation: the statics shared by every operation (default output
// names, OpenAPI marker) and the empty operation.
#include "webservice/WSRestOperation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace webservice {

Vector<char*, StringContainer>& WSRestOperation::DefaultOutputNames() {
  static Vector<char*, StringContainer> names;
  return names;
}

WSRestOperation& WSRestOperation::openApiJSON() {
  static WSRestOperation marker;
  return marker;
}

WSRestOperation::WSRestOperation() = default;
WSRestOperation::~WSRestOperation() = default;

const char* WSRestOperation::GetDefaultOutputName(unsigned index) {
  Vector<char*, StringContainer>& names = DefaultOutputNames();
  while (names.size() <= index) {
    char name[16];
    std::snprintf(name, sizeof name, "rv%u", names.size());
    char* copy = strdup(name);
    if (!copy || !names.append(copy)) {
      std::free(copy);
      return nullptr;
    }
  }
  return names[index];
}

}  // namespace webservice
