// What the engine root, the dispatcher and the registry use of the REST and
// SOAP engines: the fault state, the four SOAP engines, the service-level
// header and fault parts, the REST services, resources and engine. These
// declarations are the contract; the classes are built with the engines
// (their own headers then replace this one).
#pragma once

#include "VxmBuffer.h"
#include "qbx_export.h"
#include "soap/WSSOAPEngine.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSError.h"
#include "webservice/WSFaultHandler.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestService.h"

namespace webservice {

class WSService;
class WSRestPathResolver;

// The REST request processor bound to the endpoint and the fault handler.
class QBX_API WSRestEngine {
 public:
  WSRestEngine(HTTPServer* server, WSFaultHandler* faults);
  virtual ~WSRestEngine();
  void init();
  void terminate();
  int process(WSRestService* service, const transport::URL* url, const VxmBuffer<char>& rest,
              WSRestOperation* operation);
  int processOpenAPI(WSRestService* service, const transport::URL* url);
};

}  // namespace webservice
