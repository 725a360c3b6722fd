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
#include "webservice/WSRestOperation.h"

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

// A REST service: base path "/ws/r/<segment>/<name>" (or "/<name>"),
// version text, version mode (0 URI, 1 HEADER, 2 QUERY, 3 unversioned).
class QBX_API WSRestService {
 public:
  WSRestService(const char* segment, const char* name, const char* version, int mode, bool isDefault);
  virtual ~WSRestService();
  virtual bool isComposition() const;
};

class QBX_API WSRestResource {
 public:
  virtual ~WSRestResource();
  WSRestOperation* findMatchingOperation(WSRestPathResolver& resolver, VxmBuffer<char>& work, const char* method,
                                         const VxmBuffer<char>& rest, const char* accept, const char* contentType);
  // The module's error variable of that name, compared without regard to case.
  FieldInterface getErrorVariableByQbxName(const char* name) const;
};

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
