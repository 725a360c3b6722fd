// Service registry: the SOAP services, their operations and the REST
// services of the program. Owned by the engine.
#pragma once

#include "qbx_export.h"

namespace webservice {

class QBX_API WSRepository {
 public:
  virtual ~WSRepository();
};

}  // namespace webservice
