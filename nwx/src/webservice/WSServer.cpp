// Service dispatcher: start of the endpoint, the request loop (processServices,
// handleAnyRequest, beginHTTPRequest), raw requests handed to the program and
// the mapping of transport failures to status codes.
#include "webservice/WSServer.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "TransportExceptions.h"
#include "android_log.h"
#include "http/HTTPHelper.h"
#include "http/HTTPServerConnection.h"
#include "http/HTTPServerRequestResponse.h"
#include "myLog.h"
#include "net/URL.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSEngine.h"
#include "webservice/WSRepository.h"
#include "webservice/WSRestEngine.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestService.h"
#include "webservice/WSServerEngines.h"
#include "webservice/WSService.h"

namespace webservice {

namespace {

void logError(int line, const char* where, const char* message) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "QBX:WS:WSServer.cpp:%d", line);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s :", where);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s", message ? message : "");
  __android_log_print(ANDROID_LOG_ERROR, tag, "\n");
}

// Decimal digits only; an empty text passes and reads as 0. False for a
// sign, any other character, or a value past max.
bool readPort(const char* text, long max, long& value) {
  value = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > max) value = max + 1;  // keeps counting bounded; refused below
  }
  return true;
}

WSRepository* repository() {
  WSEngine* engine = WSEngine::Instance();
  if (!engine->repository) engine->repository = new WSRepository();
  return engine->repository;
}

}  // namespace

WSServer::WSServer() : faultHandler(new WSFaultHandler()) {}

WSServer::~WSServer() {
  delete restEngine;
  delete soap11Stax;
  delete soap11Dom;
  delete soap12Stax;
  delete soap12Dom;
  delete endpoint;
  delete faultHandler;
}

// ---------------------------------------------------------------- start

int WSServer::start() {
  if (endpoint) return 0;
  startFailure_.clear();
  const char* setting = std::getenv("QBXAPPSERVER");
  int mode = HTTPServer::Standalone;
  std::string host = "127.0.0.1";
  long port = 80;
  if (setting) {
    std::string copy = setting;
    size_t colon = copy.find(':');
    bool valid;
    if (colon != std::string::npos) {
      mode = HTTPServer::ApplicationServer;
      host = copy.substr(0, colon);
      valid = readPort(copy.c_str() + colon + 1, 65535 - 6400, port);
      port += 6400;
    } else {
      valid = readPort(copy.c_str(), 65535, port);
    }
    if (!valid) {
      startFailure_ = "QBXAPPSERVER is '" + copy + "'";
      return kBadAppServer;
    }
  }
  int failed = mode == HTTPServer::Standalone ? kStandaloneFailed : kAppServerFailed;
  if (port > 65535) {
    logError(__LINE__, "WSServer::start", "Port out of range");
    startFailure_ = "the port of QBXAPPSERVER plus 6400 is above 65535";
    return failed;
  }
  try {
    endpoint = HTTPServer::CreateServer(mode, host.c_str(), static_cast<int>(port));
  } catch (transport::HTTPException* e) {
    logError(__LINE__, "WSServer::start", e->getMessage());
    startFailure_ = e->getMessage() ? e->getMessage() : "";
    delete e;
    return failed;
  } catch (transport::ConnectionException* e) {
    logError(__LINE__, "WSServer::start", e->getMessage());
    startFailure_ = e->getMessage() ? e->getMessage() : "";
    delete e;
    return failed;
  }
  return endpoint ? 0 : failed;
}

// ---------------------------------------------------------------- request loop

int WSServer::waitForRequest(int timeout) {
  if (!endpoint) {
    qbx_setErrMsg("Server has not been started");
    return NotStarted;
  }
  if (rawRequest) {
    qbx_setErrMsg("Request in progress");
    return RequestInProgress;
  }
  if (!endpoint->beginRequest(timeout)) {
    qbx_setErrMsg("Unknown error");
    return UnknownFailure;
  }
  return Ok;
}

void WSServer::endRequestQuietly() {
  try {
    endpoint->endRequest(false);
  } catch (transport::ConnectionException* e) {
    delete e;
  } catch (transport::HTTPException* e) {
    delete e;
  }
}

// A raw request whose body or answer failed is finished when the program
// waits for the next one: its client gets the failure's status (or the end
// of the answer begun), and the wait goes on as if it had been answered.
void WSServer::finishFailedRaw() {
  if (!rawRequest || !rawRequest->failureStatus) return;
  transport::HTTPServerRequestResponse* failed = rawRequest;
  rawRequest = nullptr;
  failed->answerFailure();
  failed->close();
  endRequestQuietly();
}

bool WSServer::answerFailure(int status) {
  if (status <= 0 || !endpoint->client || endpoint->http->isResponseStarted()) return false;
  if (endpoint->getMode() != HTTPServer::Standalone) return answerForwarded(status);
  try {
    endpoint->respondError(status, transport::HTTPServerRequestResponse::ReasonPhrase(status), nullptr, nullptr);
    endpoint->endRequest(true);
  } catch (transport::ConnectionException* e) {
    delete e;
  } catch (transport::HTTPException* e) {
    delete e;
  }
  return false;
}

// The front server forwards one request after the other on its connection
// and waits for an answer to each: a request the transport refused is
// answered with its status like any other. What is left of it is read by
// its framing first, when that is known: the request line was refused (its
// headers follow as usual) or the headers were read. A request refused
// among its headers leaves no way to find its end: the answer then closes
// the connection, which the next wait makes again.
bool WSServer::answerForwarded(int status) {
  transport::HTTPServerConnection* http = endpoint->http;
  bool inStep = false;
  try {
    if (endpoint->headStage != 1) {
      http->skipEndOfRequest();
      inStep = true;
    }
  } catch (transport::ConnectionException* e) {
    delete e;
  } catch (transport::HTTPException* e) {
    delete e;
  }
  try {
    if (!http->protocol) http->protocol = transport::HTTPHelper::HTTP11;
    http->reset();
    http->sendResponse(status, transport::HTTPServerRequestResponse::ReasonPhrase(status), !inStep);
    endpoint->endRequest(true);
    forwardedAnswer = true;
  } catch (transport::ConnectionException* e) {
    delete e;
    return false;
  } catch (transport::HTTPException* e) {
    delete e;
    return false;
  }
  return inStep;
}

void WSServer::dropRequest() {
  if (endpoint->getMode() == HTTPServer::Standalone)
    endRequestQuietly();
  else
    endpoint->kill();
}

// Transport failures while waiting or serving. A standalone endpoint keeps
// its listener for a failure of one client's connection; behind the
// application server the one connection is dropped.
int WSServer::mapConnectionFailure(transport::ConnectionException* e, int timeout) {
  std::unique_ptr<transport::ConnectionException> owned(e);
  qbx_setErrMsg(e->getMessage());
  // The wait ended for the program's terminate function: no request came,
  // as at a time-out, and the listener stays for the next wait.
  if (dynamic_cast<transport::ConnectionWaitEndedException*>(e)) {
    endRequestQuietly();
    return WaitTimeOut;
  }
  bool standalone = endpoint->getMode() == HTTPServer::Standalone;
  // Behind the application server a request whose head or body the
  // transport refuses is the front server's to hear about; the connection
  // stays when the rest of the request could be read.
  if (!standalone) {
    bool overflow = dynamic_cast<transport::ConnectionOverflowException*>(e) != nullptr;
    bool refused = overflow || (dynamic_cast<transport::ConnectionIOException*>(e) &&
                                !dynamic_cast<transport::ConnectionShutDownException*>(e));
    forwardedAnswer = false;
    if (refused && answerFailure(overflow ? (endpoint->http->areHeadersRead() ? 413 : 431) : 400))
      return overflow ? TooLarge : HTTPFailure;
    // Answered, with the connection closed (the end of the request could
    // not be found): a refused request all the same, not a lost front
    // server; the next wait makes the connection again.
    if (refused && forwardedAnswer) {
      dropRequest();
      return overflow ? TooLarge : HTTPFailure;
    }
  } else if (dynamic_cast<transport::ConnectionTimeOutException*>(e))
    // A client that is still there hears why its request ends: too slow
    // (408), too long (431 in the head, 413 in the body), its body cut short
    // (400; a client that only ended its sending side still reads it).
    answerFailure(408);
  else if (dynamic_cast<transport::ConnectionShutDownException*>(e) && endpoint->http->areHeadersRead())
    answerFailure(400);
  else if (dynamic_cast<transport::ConnectionOverflowException*>(e))
    answerFailure(endpoint->http->areHeadersRead() ? 413 : 431);
  if (dynamic_cast<transport::ConnectionShutDownException*>(e) || dynamic_cast<transport::ConnectionIOException*>(e) ||
      (dynamic_cast<transport::ConnectionTimeOutException*>(e) && timeout == -1)) {
    dropRequest();
    return standalone ? PeerDisconnected : ProxyDisconnected;
  }
  if (dynamic_cast<transport::ConnectionOverflowException*>(e)) {
    dropRequest();
    return TooLarge;
  }
  if (dynamic_cast<transport::ConnectionTimeOutException*>(e)) {
    endRequestQuietly();
    return WaitTimeOut;
  }
  endpoint->kill();
  return dynamic_cast<transport::ConnectionInterruptException*>(e) ? Interrupted : UnknownFailure;
}

// Wraps one waiting operation: the failures of the transport become status
// codes. An HTTP protocol error of a standalone client ends that request;
// the listener stays for the next client (one bad request must not stop the
// server). Behind the application server the connection is dropped.
#define WS_SERVE(timeout, statusOut, body)                                          \
  try {                                                                             \
    body                                                                            \
  } catch (transport::ConnectionException * e) {                                   \
    statusOut = mapConnectionFailure(e, timeout);                                   \
  } catch (transport::HTTPException * e) {                                         \
    std::unique_ptr<transport::HTTPException> owned(e);                             \
    qbx_setErrMsg(e->getMessage());                                                 \
    if (!answerFailure(HTTPServer::StatusForException(e))) dropRequest();           \
    statusOut = HTTPFailure;                                                        \
  }

// Steps 3 to 6 of a request: the REST engine is made ready, the REST lookup
// runs, and a request some REST service claims is answered here. served
// tells by whom (routing or the engine); the result is the answer's code.
int WSServer::restRoad(RestAnswer& served) {
  served = NotRest;
  // Without REST services the lookup finds nothing; the engine (and its
  // start-up note about scope checks) is left for a program that has some.
  WSRepository* repo = repository();
  if (repo->restServicesEmpty()) return Ok;
  if (!restEngine)
    restEngine = new WSRestEngine(endpoint, faultHandler);
  else
    restEngine->init();
  // The engine forgets the request on every way out.
  struct Terminate {
    WSRestEngine* engine;
    ~Terminate() { engine->terminate(); }
  } terminate{restEngine};
  try {
    return restRequest(served);
  } catch (transport::HTTPException* e) {
    // Once the status line is out, another answer would corrupt it: the
    // dispatcher's wrapper only ends the connection.
    if (endpoint->http->isResponseStarted()) throw;
    std::unique_ptr<transport::HTTPException> owned(e);
    // Answered here, not by the engine: -8 is every waiting operation's
    // status, as it was when the exception reached the wrapper.
    served = ByRouting;
    return answerRestReadFailure(e);
  }
}

// The lookup (which reads a multipart request's parts) and the answer of a
// request the REST road may claim.
int WSServer::restRequest(RestAnswer& served) {
  WSRepository* repo = repository();
  const transport::URL* url = endpoint->getRequestURL();
  VxmBuffer<char> rest(256);
  transport::URL* found = nullptr;
  WSRestOperation* operation = nullptr;
  int status = 0;
  WSRestService* service = repo->getRestService(url, found, rest, *endpoint, operation, restEngine->getResolver(),
                                                restEngine->getMedia(), status);
  std::unique_ptr<transport::URL> base(found);
  if (!service && status == 0) return Ok;
  served = service ? ByEngine : ByRouting;
  flushed = false;
  int code;
  if (!service) {
    const char* text = status == -1 ? "Openapi version page not found" : "No matching Rest operation found";
    qbx_setErrMsg(text);
    endpoint->respondError(status == -1 ? 404 : 400, text, nullptr, nullptr);
    code = status == -1 ? NoOpenApiVersion : NoRestOperation;
    endpoint->endRequest(true);
    return code;
  }
  // Only the application server's proxy can say the client came over TLS;
  // a standalone client's header of that name counts for nothing.
  if (endpoint->isSecureRequest()) base->switchProtocol(transport::URL::HTTPS);
  try {
    code = processRestService(service, base.get(), rest, operation);
  } catch (transport::URLException* e) {
    // A query string the REST reader cannot split is the client's error,
    // never an exception thrown at the program. (The request line's own
    // parse refuses such queries first today, as an HTTP error.) The engine
    // has released the request's state; nothing has been answered yet.
    std::unique_ptr<transport::URLException> owned(e);
    qbx_setErrMsg(e->getMessage());
    logError(__LINE__, "WSServer::processRestService", e->getMessage());
    endpoint->respondError(400, "Malformed query string", nullptr, nullptr);
    code = MalformedQuery;
  }
  if (!flushed) endpoint->endRequest(true);
  return code;
}

// The transport refused the request while the REST engine read it (a
// malformed multipart body, a part without its form-data header, a body
// over the bound) and nothing has been answered yet: the client is told
// 500 with the transport's message, as on the SOAP road (413 for a body
// over the bound, as when its length is refused up front), and the program
// gets -8. Behind the application server the answer first reads what is
// left of the body by its framing, so the connection stays in step and is
// kept; when the answer cannot go out, the connection is ended as for any
// other HTTP error of the request.
int WSServer::answerRestReadFailure(const transport::HTTPException* e) {
  const char* message = e->getMessage();
  qbx_setErrMsg(message);
  logError(__LINE__, "WSServer::processRestService", message);
  int status = HTTPServer::StatusForException(e) == 413 ? 413 : 500;
  try {
    endpoint->respondError(status, message, nullptr, nullptr);
    endpoint->endRequest(true);
    return HTTPFailure;
  } catch (transport::HTTPException* e) {
    delete e;
  } catch (transport::ConnectionException* e) {
    delete e;
  }
  dropRequest();
  return HTTPFailure;
}

int WSServer::processRestService(WSRestService* service, const transport::URL* url, const VxmBuffer<char>& rest,
                                 WSRestOperation* operation) {
  if (!operation) {
    qbx_setErrMsg("No matching Rest operation found");
    endpoint->respondError(400, "No matching Rest operation found", nullptr, nullptr);
    return NoRestOperation;
  }
  if (operation == &WSRestOperation::openApiJSON()) return restEngine->processOpenAPI(service, url);
  return restEngine->process(service, url, rest, operation);
}

WSService* WSServer::singleService() const {
  WSRepository* repo = WSEngine::Instance()->repository;
  return repo && repo->serviceCount() == 1 ? repo->services()[0] : nullptr;
}

int WSServer::processServices(int timeout) {
  int code = Ok;
  finishFailedRaw();
  if (!endpoint || rawRequest) return waitForRequest(timeout);
  WS_SERVE(timeout, code, {
    code = waitForRequest(timeout);
    if (code != Ok) return code;
    RestAnswer served;
    code = restRoad(served);
    if (served != NotRest) return code;
    WSRepository* repo = repository();
    const char* segment = endpoint->getRequestURL()->getFilename();
    WSService* service = segment ? repo->findWebService(segment) : nullptr;
    if (!service) service = singleService();
    flushed = false;
    code = processService(service);
    if (!flushed) endpoint->endRequest(true);
  })
  return code;
}

transport::HTTPServerRequestResponse* WSServer::openRaw() {
  rawRequest = new transport::HTTPServerRequestResponse(endpoint->http, endpoint->getMode() == HTTPServer::Standalone);
  return rawRequest;
}

transport::HTTPServerRequestResponse* WSServer::handleAnyRequest(int timeout, int& status) {
  status = Ok;
  finishFailedRaw();
  if (!endpoint || rawRequest) {
    status = waitForRequest(timeout);
    return nullptr;
  }
  transport::HTTPServerRequestResponse* raw = nullptr;
  WS_SERVE(timeout, status, {
    status = waitForRequest(timeout);
    if (status != Ok) return nullptr;
    // The engine's code is not handleAnyRequest's status; routing's is.
    RestAnswer served;
    int code = restRoad(served);
    if (served != NotRest) {
      status = served == ByRouting ? code : Ok;
      return nullptr;
    }
    WSRepository* repo = repository();
    const transport::URL* url = endpoint->getRequestURL();
    const char* path = url->getDocument();
    const char* segment = url->getFilename();
    WSService* service = nullptr;
    if (path && std::strcmp(path, "/") == 0)
      service = singleService();
    else if (segment)
      service = repo->findWebService(segment);
    if (service) {
      flushed = false;
      status = processService(service);
      if (!flushed) endpoint->endRequest(true);
      return nullptr;
    }
    status = Ok;
    raw = openRaw();
  })
  return raw;
}

transport::HTTPServerRequestResponse* WSServer::beginHTTPRequest(int timeout, int& status) {
  status = Ok;
  finishFailedRaw();
  if (!endpoint || rawRequest) {
    status = waitForRequest(timeout);
    return nullptr;
  }
  transport::HTTPServerRequestResponse* raw = nullptr;
  WS_SERVE(timeout, status, {
    status = waitForRequest(timeout);
    if (status != Ok) return nullptr;
    raw = openRaw();
  })
  return raw;
}

void WSServer::endHTTPRequest(transport::HTTPServerRequestResponse* request) {
  if (!request || request != rawRequest) return;
  rawRequest = nullptr;
  // The program is done with the request; a connection failing while it is
  // closed changes nothing for the next wait.
  endRequestQuietly();
}

int WSServer::processService(WSService* service) {
  const char* method = endpoint->http->method;
  if (method == transport::HTTPHelper::GET) return processHTTPGET(service);
  if (method == transport::HTTPHelper::POST) return processHTTPPOST(service);
  qbx_setErrMsg("Not implemented");
  endpoint->respondError(501, "Not implemented", nullptr, nullptr);
  return NotImplemented;
}

}  // namespace webservice
