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
#include "webservice/WSRestEngine.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestService.h"

namespace webservice {

class WSService;
class WSRestPathResolver;

}  // namespace webservice
