// REST operation: the load-time statics (default output names, OpenAPI
// marker) and the empty operation.
#include "webservice/WSRestOperation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace webservice {

// Built before any entry point runs, destroyed at exit in reverse order.
Vector<char*, StringContainer> WSRestOperation::DefaultOutputNames;
WSRestOperation WSRestOperation::openApiJSON;

WSRestOperation::WSRestOperation() = default;
WSRestOperation::~WSRestOperation() = default;

const char* WSRestOperation::GetDefaultOutputName(unsigned index) {
  while (DefaultOutputNames.size() <= index) {
    char name[16];
    std::snprintf(name, sizeof name, "rv%u", DefaultOutputNames.size());
    char* copy = strdup(name);
    if (!copy || !DefaultOutputNames.append(copy)) {
      std::free(copy);
      return nullptr;
    }
  }
  return DefaultOutputNames[index];
}

}  // namespace webservice
