// Older RPC SOAP server of the function-style interface. Owned by the engine.
#pragma once

#include "qbx_export.h"

namespace webservice {

class QBX_API SOAPServer {
 public:
  virtual ~SOAPServer();
};

}  // namespace webservice
