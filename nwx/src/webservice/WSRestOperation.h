// REST operation of the REST engine, as far as the engine root needs it: the
// default output names "rv<n>" shared by every operation and the marker
// operation that stands for the OpenAPI description request.
#pragma once

#include "Vector.h"
#include "KeyContainer.h"
#include "qbx_export.h"

namespace webservice {

class QBX_API WSRestOperation {
 public:
  // An empty operation (the OpenAPI marker).
  WSRestOperation();
  WSRestOperation(const WSRestOperation&) = delete;
  WSRestOperation& operator=(const WSRestOperation&) = delete;
  virtual ~WSRestOperation();

  // "rv<index>", made once per index and kept for the process.
  static const char* GetDefaultOutputName(unsigned index);

  // Both live from their first use to process exit. They are function-local
  // statics so that no other load-time object can reach them before they
  // are built.
  static Vector<char*, StringContainer>& DefaultOutputNames();
  // Handed out by the REST lookup for an OpenAPI request; recognised by
  // its address.
  static WSRestOperation& openApiJSON();
};

}  // namespace webservice
