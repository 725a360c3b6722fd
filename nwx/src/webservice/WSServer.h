// Service dispatcher: reads one request at a time from the HTTP endpoint and
// hands it to the REST or SOAP road. Owned by the engine.
#pragma once

#include "qbx_export.h"

namespace webservice {

class QBX_API WSServer {
 public:
  virtual ~WSServer();
};

}  // namespace webservice
