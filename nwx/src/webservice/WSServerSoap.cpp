// Dispatcher, SOAP and description road: WSDL and WS-Inspection answers to
// a GET, the checks of a SOAP 1.1 or 1.2 POST and the hand-over to one of
// the four cached SOAP engines, and the early flush of a running operation.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "QbxXml.h"
#include "QbxXmlDomApi.h"
#include "TransportExceptions.h"
#include "android_log.h"
#include "http/HTTPServerConnection.h"
#include "myLog.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSEngine.h"
#include "webservice/WSException.h"
#include "webservice/WSRepository.h"
#include "webservice/WSServer.h"
#include "webservice/WSServerEngines.h"
#include "webservice/WSService.h"

namespace webservice {

namespace {

// What a client is told when the server fails inside: a fixed text. The
// failure's own message may carry paths, names or data of the program; it
// goes to the program's error message and to the device log.
const char kServerFailure[] = "Internal Server Error";

void logError(int line, const char* where, const char* message) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "QBX:WS:WSServerSoap.cpp:%d", line);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s :", where);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s", message ? message : "");
  __android_log_print(ANDROID_LOG_ERROR, tag, "\n");
}

WSRepository* repository() {
  WSEngine* engine = WSEngine::Instance();
  if (!engine->repository) engine->repository = new WSRepository();
  return engine->repository;
}

// The first query item with exactly this key (case-sensitive or not).
const transport::URLQueryPart* queryItem(const transport::URL* url, const char* key, bool anyCase) {
  for (uint32_t i = 0; i < url->query.size(); i++) {
    const transport::URLQueryPart& part = url->query[i];
    if (anyCase ? strcasecmp(part.key, key) == 0 : std::strcmp(part.key, key) == 0) return &part;
  }
  return nullptr;
}

std::string publicBase() {
  const char* base = std::getenv("QBXWSPUBLICURL");
  std::string s = base ? base : "";
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The "location" a client asked for, when the address may come from it:
// an empty value (it names nothing) or one the allow-list holds. Any other
// value is logged and ignored.
bool usableLocation(const transport::URLQueryPart* item) {
  if (!item || !item->value) return false;
  if (!*item->value || WSServer::LocationAllowed(item->value)) return true;
  logError(__LINE__, "WSServer location", "A location outside QBXWSLOCATIONS was ignored");
  return false;
}

}  // namespace

bool WSServer::LocationAllowed(const char* location) {
  const char* list = std::getenv("QBXWSLOCATIONS");
  if (!list || !location) return false;
  std::string all = list;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find_first_of(" ,\t", at);
    if (end == std::string::npos) end = all.size();
    if (end > at && all.compare(at, end - at, location) == 0 && std::strlen(location) == end - at) return true;
    at = end + 1;
  }
  return false;
}

// ---------------------------------------------------------------- addresses

std::string WSServer::wsdlAddress() {
  const transport::URL* url = endpoint->getRequestURL();
  const transport::URLQueryPart* location = queryItem(url, "location", false);
  if (usableLocation(location)) return location->value;
  // A configured public address wins over what the request's Host field says.
  std::string address;
  std::string base = publicBase();
  if (!base.empty()) {
    address = base + (url->getDocument() ? url->getDocument() : "/");
  } else {
    VxmBuffer<char> text;
    url->toString(text, false);
    // The buffer's parts are appended with their lengths; a part may carry
    // its terminating zero.
    for (uint32_t i = 0; i < text.length; i++)
      if (text.data[i]) address += text.data[i];
  }
  const char* path = url->getDocument();
  WSRepository* repo = repository();
  if (path && std::strcmp(path, "/") == 0 && repo->serviceCount() > 0 && repo->services()[0]->cName)
    address += repo->services()[0]->cName;
  return address;
}

bool WSServer::inspectionLocation(std::string& location) {
  const transport::URLQueryPart* item = queryItem(endpoint->getRequestURL(), "location", false);
  if (usableLocation(item)) {
    location = item->value;
    return true;
  }
  // A location the client may not choose: the public address when one is
  // configured, else none (as when the client gave none).
  location = publicBase();
  return item && item->value && !location.empty();
}

// ---------------------------------------------------------------- GET

int WSServer::processHTTPGET(WSService* service) {
  if (!endpoint->checkRequestAccept("*/+xml")) {
    qbx_setErrMsg("Mediatype not supported");
    endpoint->respondError(400, "Mediatype not supported", nullptr, nullptr);
    return BadRequest;
  }
  const transport::URL* url = endpoint->getRequestURL();
  if (queryItem(url, "WSDL", true)) return processHTTPGET_WSDL(service);
  if (queryItem(url, "WS-INSPECTION", false)) return processHTTPGET_WSINSPECTION();
  qbx_setErrMsg("Not implemented");
  endpoint->respondError(501, "Not implemented", nullptr, nullptr);
  return NotImplemented;
}

int WSServer::processHTTPGET_WSDL(WSService* service) {
  if (!service) {
    qbx_setErrMsg("Not found");
    endpoint->respondError(404, "Not found", nullptr, nullptr);
    return WsdlNotFound;
  }
  std::string address = wsdlAddress();
  xmlDoc* doc = service->generateWSDL(address.c_str());
  if (!doc) {
    qbx_setErrMsg("WSDL Generation Error");
    endpoint->respondError(500, "WSDL Generation Error", nullptr, nullptr);
    return WsdlFailure;
  }
  // A document the program wrapped stays with its owner.
  bool release = qbxXmlDocGetUserData(doc, 0) == nullptr;
  try {
    endpoint->initResponse();
    endpoint->sendXMLDomResponse(doc, 200, "OK", nullptr, SinglePart);
  } catch (transport::HTTPPayLoadException* e) {
    std::unique_ptr<transport::HTTPPayLoadException> owned(e);
    if (release) qbxXmlDocRelease(doc);
    qbx_setErrMsg(e->getMessage());
    return WsdlFailure;
  } catch (...) {
    if (release) qbxXmlDocRelease(doc);
    throw;
  }
  if (release) qbxXmlDocRelease(doc);
  return Ok;
}

int WSServer::processHTTPGET_WSINSPECTION() {
  std::string location;
  bool hasLocation = inspectionLocation(location);
  xmlDoc* doc = repository()->listServices(hasLocation ? location.c_str() : nullptr);
  if (!doc) {
    qbx_setErrMsg("Services list Generation Error");
    endpoint->respondError(500, "Services list Generation Error", nullptr, nullptr);
    return InspectionFailure;
  }
  try {
    endpoint->initResponse();
    endpoint->sendXMLDomResponse(doc, 200, "OK", nullptr, SinglePart);
  } catch (transport::HTTPPayLoadException* e) {
    std::unique_ptr<transport::HTTPPayLoadException> owned(e);
    qbxXmlDocRelease(doc);
    qbx_setErrMsg(e->getMessage());
    return InspectionFailure;
  } catch (...) {
    qbxXmlDocRelease(doc);
    throw;
  }
  qbxXmlDocRelease(doc);
  return Ok;
}

// ---------------------------------------------------------------- POST

bool WSServer::ActionFromContentTypeParameter(const char* parameter, std::string& action) {
  action.clear();
  if (!parameter) return false;
  const char* eq = std::strchr(parameter, '=');
  const char* v = eq ? eq + 1 : "";
  while (*v == ' ' || *v == '\t') v++;
  if (*v == '"') v++;
  const char* quote = std::strchr(v, '"');
  action.assign(v, quote ? static_cast<size_t>(quote - v) : std::strlen(v));
  return true;
}

bool WSServer::ActionFromSoapActionHeader(const char* value, std::string& action, bool& hasAction) {
  action.clear();
  hasAction = false;
  const char* q1 = std::strchr(value, '"');
  if (!q1) {
    action = value;
    hasAction = true;
    return true;
  }
  const char* q2 = std::strchr(q1 + 1, '"');
  if (!q2) return false;
  if (q2 > q1 + 1) {
    action.assign(q1 + 1, q2);
    hasAction = true;
  }
  return true;
}

int WSServer::processHTTPPOST(WSService* service) {
  HTTPServer::HTTPError error;
  if (!endpoint->checkRequestXMLContentType(error) || !endpoint->checkRequestBody(error)) {
    endpoint->respondError(error.status, error.message, nullptr, nullptr);
    return BadRequest;
  }
  WSVersion version;
  std::string action;
  bool hasAction = false;
  if (endpoint->hasMediaType("application/soap+xml")) {
    version = SOAP12;
    const char* param = endpoint->getRequestHeaderParam("Content-Type", "*/*", "action");
    hasAction = ActionFromContentTypeParameter(param, action);
  } else if (endpoint->hasMediaType("*/+xml")) {
    version = SOAP11;
    bool found = false;
    const char* soapAction = endpoint->getRequestHeader("SOAPAction", found);
    if (!found || !soapAction) {
      qbx_setErrMsg("Unsupported Media Type");
      endpoint->respondError(415, "Unsupported Media Type", nullptr, nullptr);
      return NotImplemented;
    }
    if (!ActionFromSoapActionHeader(soapAction, action, hasAction)) {
      qbx_setErrMsg("Malformed SOAPAction value");
      endpoint->respondError(400, "Malformed SOAPAction value", nullptr, nullptr);
      return BadRequest;
    }
  } else {
    qbx_setErrMsg("Unsupported Media Type");
    endpoint->respondError(415, "Unsupported Media Type", nullptr, nullptr);
    return NotImplemented;
  }
  xmlChar* utf8 = hasAction ? qbxXmlCreateXmlString(action.c_str()) : nullptr;
  int status;
  try {
    status = processSOAPOverHTTPPost(version, service, utf8);
  } catch (...) {
    if (utf8) qbxXmlReleaseXmlString(utf8);
    throw;
  }
  if (utf8) qbxXmlReleaseXmlString(utf8);
  return status;
}

int WSServer::sendSoapFault(WSSoapMessage* fault, WSVersion version) {
  std::unique_ptr<WSSoapMessage> owned(fault);
  if (!fault) {
    endpoint->respondError(500, kServerFailure, nullptr, nullptr);
    return UnknownFailure;
  }
  endpoint->respondError(500, "OK", version == SOAP12 ? "application/soap+xml" : "text/xml", fault->document);
  return Ok;
}

int WSServer::processSOAPOverHTTPPost(WSVersion version, WSService* service, const xmlChar* action) {
  const char* segment = endpoint->getRequestURL()->getFilename();
  if (segment && !service) {
    std::string text = std::string(segment) + " : no such service";
    sendSoapFault(WSSoapMessage::CreateServerFault(version, text.c_str(), action), version);
    return NotImplemented;
  }
  if (!service) {
    const char* text = repository()->serviceCount() > 1 ? "HTTP Request-URI missing" : "Service not found";
    sendSoapFault(WSSoapMessage::CreateServerFault(version, text, action), version);
    return NotImplemented;
  }
  if (!service->mtom && endpoint->isMTOMRequest()) {
    sendSoapFault(WSSoapMessage::CreateServerFault(version, "MTOM not enabled", action), version);
    return MtomNotEnabled;
  }
  bool both = service->soap11 && service->soap12;
  if (!both) {
    if (service->soap12 && version == SOAP11) {
      sendSoapFault(WSSoapMessage::CreateVersionMismatchFault(SOAP11, action, 3), SOAP11);
      return VersionMismatch;
    }
    if (!service->soap12 && version == SOAP12) {
      sendSoapFault(WSSoapMessage::CreateVersionMismatchFault(SOAP12, action, 1), SOAP12);
      return VersionMismatch;
    }
  }
  return service->domEngine ? processSOAPOverHTTPPostInDom(version, service, action)
                            : processSOAPOverHTTPPostInStax(version, service, action);
}

// A failure inside a SOAP engine or its flush: the message to the program
// and the log, a fixed 500 to the client.
int WSServer::answerEngineReadFailure(const transport::HTTPException* e, bool flushing) {
  // Past the bound while the request was read: the reads say so with their
  // status (a writer that cannot write a value fails with the same kind of
  // exception and no status, and gets 500).
  if (e->getStatus() == 413) return answerEngineFailure(e->getMessage(), TooLarge, flushing, 413);
  return answerEngineFailure(e->getMessage(), HTTPFailure, flushing);
}

int WSServer::answerEngineFailure(const char* message, int code, bool flushing, int status) {
  currentEngine = nullptr;
  qbx_setErrMsg(message);
  logError(__LINE__, "WSServer SOAP engine", message);
  // A response the engine began (a result that failed to convert while it
  // was written) is taken back while none of it has left: the client gets
  // the 500 and the failure's text instead of a cut answer.
  try {
    if (endpoint->http->withdrawResponse())
      endpoint->respondError(status, message && *message ? message : kServerFailure, nullptr, nullptr);
  } catch (transport::HTTPException* e) {
    delete e;
  } catch (transport::ConnectionException* e) {
    delete e;
  }
  endpoint->finiHTTPHandler();
  if (flushing) endpoint->endRequest(true);
  return code;
}

static int runEngine(WSServer& server, WSSOAPEngine*& slot, WSSOAPEngine*& current, int version, bool dom,
                     HTTPServer* endpoint, WSFaultHandler* faults, WSService* service, const xmlChar* action) {
  if (!slot) slot = CreateSOAPEngine(version, dom, endpoint, faults);
  current = slot;
  int status = server.processSOAPOverHTTPPostImpl(service, action);
  current = nullptr;
  return status;
}

int WSServer::processSOAPOverHTTPPostInDom(WSVersion version, WSService* service, const xmlChar* action) {
  WSSOAPEngine*& slot = version == SOAP11 ? soap11Dom : soap12Dom;
  try {
    return runEngine(*this, slot, currentEngine, version, true, endpoint, faultHandler, service, action);
  } catch (transport::HTTPException* e) {
    std::unique_ptr<transport::HTTPException> owned(e);
    return answerEngineReadFailure(e, false);
  } catch (WSException* e) {
    std::unique_ptr<WSException> owned(e);
    return answerEngineFailure(e->getMessage(), UnknownFailure, false);
  } catch (...) {
    currentEngine = nullptr;
    throw;
  }
}

int WSServer::processSOAPOverHTTPPostInStax(WSVersion version, WSService* service, const xmlChar* action) {
  WSSOAPEngine*& slot = version == SOAP11 ? soap11Stax : soap12Stax;
  try {
    return runEngine(*this, slot, currentEngine, version, false, endpoint, faultHandler, service, action);
  } catch (transport::HTTPException* e) {
    std::unique_ptr<transport::HTTPException> owned(e);
    return answerEngineReadFailure(e, false);
  } catch (WSException* e) {
    std::unique_ptr<WSException> owned(e);
    return answerEngineFailure(e->getMessage(), StreamingFailure, false);
  } catch (...) {
    currentEngine = nullptr;
    throw;
  }
}

int WSServer::processSOAPOverHTTPPostImpl(WSService* service, const xmlChar* action) {
  endpoint->initHTTPHandler(service->inputHttpVariable, service->outputHttpVariable);
  HTTPServer::XOPTable* responseXOP = endpoint->checkRequestAccept("multipart/related") ? &endpoint->responseXOP : nullptr;
  HTTPServer::XOPTable* requestXOP = endpoint->parser ? &endpoint->requestXOP : nullptr;
  currentEngine->init(responseXOP, requestXOP, service, reinterpret_cast<const char*>(action));
  int status = currentEngine->processSOAPOverHTTPPost();
  if (flushed) return status;
  if (currentEngine) currentEngine->fini();
  endpoint->finiHTTPHandler();
  return status;
}

int WSServer::flushWebServiceOutput() {
  if (!currentEngine) return NoEngineRunning;
  flushed = true;
  WSSOAPEngine* engine = currentEngine;
  try {
    int status = engine->handleUserFlush();
    engine->fini();
    currentEngine = nullptr;
    endpoint->finiHTTPHandler();
    endpoint->endRequest(true);
    return status;
  } catch (transport::HTTPException* e) {
    std::unique_ptr<transport::HTTPException> owned(e);
    engine->fini();
    return answerEngineFailure(e->getMessage(), HTTPFailure, true);
  } catch (WSException* e) {
    std::unique_ptr<WSException> owned(e);
    engine->fini();
    return answerEngineFailure(e->getMessage(), UnknownFailure, true);
  } catch (transport::ConnectionException* e) {
    currentEngine = nullptr;
    endpoint->finiHTTPHandler();
    // As while waiting, except that a timeout here always ends the request
    // without flushing (-1): the mapping of a finite wait.
    bool timeout = dynamic_cast<transport::ConnectionTimeOutException*>(e) != nullptr;
    return mapConnectionFailure(e, timeout ? 1 : -1);
  }
}

}  // namespace webservice
