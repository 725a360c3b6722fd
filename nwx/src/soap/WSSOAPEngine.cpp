// Base of the SOAP engines (webservice::WSSOAPEngine): the per-request
// binding the dispatcher makes and undoes, the reset of the operation's
// variables after a request, and the factory the dispatcher calls.
#include "soap/WSSOAPEngine.h"

#include "TypeInterface.h"
#include "http/HTTPServerConnection.h"
#include "webservice/WSOperation.h"
#include "webservice/WSService.h"

webservice::WSSOAPEngine* CreateSOAPDomEngine(int version, webservice::HTTPServer* endpoint,
                                              webservice::WSFaultHandler* faults);

namespace webservice {

WSSOAPEngine::WSSOAPEngine(WSFaultHandler* f, WSSOAPEngineListener* l) : faultHandler(f), listener(l) {}

WSSOAPEngine::~WSSOAPEngine() = default;

XOPInterface* WSSOAPEngine::attachments() const { return dynamic_cast<XOPInterface*>(listener); }

const char* WSSOAPEngine::takeSessionCookie(HTTPCookieServerInterface* cookies, const WSOperation* op) const {
  if (service->stateKind != 2) return nullptr;
  const char* cookie = cookies->getSessionCookieValue();
  if (op->initiateSession) return cookie ? "Unexpected session cookie" : nullptr;
  if (!cookie) return "Session cookie is missing";
  if (!service->stateVariable.assignString(cookie)) return "Cookie conversion failed";
  return nullptr;
}

void WSSOAPEngine::abortResponse() {
  // An answer none of whose bytes has left is taken back, so that the
  // dispatcher answers the failure instead; one partly sent can only be cut.
  auto* endpoint = dynamic_cast<HTTPServer*>(listener);
  if (endpoint && !endpoint->http->withdrawResponse()) endpoint->closeConnection();
}

void WSSOAPEngine::init(HTTPServer::XOPTable* responseXOP, HTTPServer::XOPTable* requestXOP, WSService* s,
                        const char* a) {
  flushed = false;
  operation = nullptr;
  outputXOP = responseXOP ? attachments() : nullptr;
  inputXOP = requestXOP ? attachments() : nullptr;
  service = s;
  action = reinterpret_cast<const xmlChar*>(a);
}

int WSSOAPEngine::handleUserFlush() {
  flushed = true;
  return 0;
}

static void resetVariable(const FieldInterface& v) {
  if (v == FieldInterface::Null) return;
  RunnerInterface::SetDynamicArrayLengthToZero(v);
  RunnerInterface::ResetField(v);
}

void WSSOAPEngine::releaseOperationResources() {
  if (!operation) return;
  resetVariable(operation->inputField);
  if (operation->type == RequestResponse) {
    resetVariable(operation->outputField);
    if (faultHandler) resetVariable(faultHandler->detail);
  }
}

void WSSOAPEngine::fini() {
  releaseOperationResources();
  action = nullptr;
  service = nullptr;
  operation = nullptr;
  outputXOP = nullptr;
  inputXOP = nullptr;
}

WSSOAPEngine* CreateSOAPEngine(int version, bool dom, HTTPServer* endpoint, WSFaultHandler* faults) {
  if (dom) return ::CreateSOAPDomEngine(version, endpoint, faults);
  if (version == 2) return new WSSOAP12StaxEngine(endpoint, endpoint, faults, endpoint);
  return new WSSOAP11StaxEngine(endpoint, endpoint, faults, endpoint);
}

}  // namespace webservice
