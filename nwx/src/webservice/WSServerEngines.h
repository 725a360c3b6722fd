// What the engine root, the dispatcher and the registry use of the REST and
// SOAP engines: the fault state, the four SOAP engines, the service-level
// header and fault parts, the REST services, resources and engine. These
// declarations are the contract; the classes are built with the engines
// (their own headers then replace this one).
#pragma once

#include "VxmBuffer.h"
#include "qbx_export.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSError.h"
#include "webservice/WSFaultHandler.h"
#include "webservice/WSRestEngine.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestService.h"

namespace webservice {

class WSService;
class WSRestPathResolver;

// The SOAP engines (SOAP 1.1 and 1.2, DOM and streaming). processSOAPOverHTTPPost
// reads the request, runs the operation and writes the response; 0 or a
// negative status. They throw transport::HTTPException*, WSException* and the
// transport's connection exceptions.
class QBX_API WSSOAPEngine {
 public:
  virtual ~WSSOAPEngine();
  virtual void init(HTTPServer::XOPTable* responseXOP, HTTPServer::XOPTable* requestXOP, WSService* service,
                    const char* action) = 0;
  virtual int processSOAPOverHTTPPost() = 0;
  virtual int handleUserFlush() = 0;
  virtual void fini() = 0;
};

class QBX_API WSSOAP11DomEngine : public WSSOAPEngine {
 public:
  WSSOAP11DomEngine(HTTPXMLDomServerInterface* server, HTTPCookieServerInterface* cookies, WSFaultHandler* faults,
                    WSSOAPEngineListener* listener);
};
class QBX_API WSSOAP12DomEngine : public WSSOAPEngine {
 public:
  WSSOAP12DomEngine(HTTPXMLDomServerInterface* server, HTTPCookieServerInterface* cookies, WSFaultHandler* faults,
                    WSSOAPEngineListener* listener);
};
class QBX_API WSSOAP11StaxEngine : public WSSOAPEngine {
 public:
  WSSOAP11StaxEngine(HTTPXMLStaxServerInterface* server, HTTPCookieServerInterface* cookies, WSFaultHandler* faults,
                     WSSOAPEngineListener* listener);
};
class QBX_API WSSOAP12StaxEngine : public WSSOAPEngine {
 public:
  WSSOAP12StaxEngine(HTTPXMLStaxServerInterface* server, HTTPCookieServerInterface* cookies, WSFaultHandler* faults,
                     WSSOAPEngineListener* listener);
};

}  // namespace webservice

namespace webservice {

// The dispatcher's one way to a SOAP engine: version 1 or 2, the DOM or the
// streaming kind, built on the endpoint (its DOM or streaming interface, its
// cookie interface, as listener) with the dispatcher's fault state.
QBX_API WSSOAPEngine* CreateSOAPEngine(int version, bool dom, HTTPServer* endpoint, WSFaultHandler* faults);

}  // namespace webservice
