// REST engine: the road of one REST request through scope check, context
// entries, parameters and body, the call of the 4GL function, and the
// answer (results, declared error, or OpenAPI document).
#include "webservice/WSRestEngine.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "TypeInterface.h"
#include "myString.h"
#include "http/HTTPHelper.h"
#include "http/HTTPServerConnection.h"
#include "net/URL.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSFaultHandler.h"
#include "webservice/WSRestIncoming.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestOutgoing.h"
#include "webservice/WSRestService.h"
#include "webservice/WSRestYAML3Generator.h"
#include "webservice/WSServer.h"

namespace webservice {

namespace {

using FTI = FieldTypeInterface;

// A URL as text; toString appends its parts with their lengths, and a part
// may carry its terminating zero.
std::string urlText(const transport::URL* url, bool withQuery) {
  std::string out;
  if (!url) return out;
  VxmBuffer<char> text;
  url->toString(text, withQuery);
  for (uint32_t i = 0; i < text.length; i++)
    if (text.data[i]) out += text.data[i];
  return out;
}

// The first media type of a comma-separated list.
std::string firstMedia(const char* list) {
  std::string s = list ? list : "";
  s = s.substr(0, s.find(','));
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

const transport::URLQueryPart* queryItem(const transport::URL* url, const char* key, bool anyCase) {
  for (uint32_t i = 0; url && i < url->query.size(); i++) {
    const transport::URLQueryPart& part = url->query[i];
    if (anyCase ? strcasecmp(part.key, key) == 0 : std::strcmp(part.key, key) == 0) return &part;
  }
  return nullptr;
}

// The answer's media was chosen by the request's Accept: caches must keep
// the forms apart (RFC 9110 12.5.5). Merged with a Vary the function set.
void varyOnAccept(HTTPServer& server) {
  server.http->header.addListItem(transport::HTTPHelper::VARY, transport::HTTPHelper::ACCEPT);
}

}  // namespace

WSRestEngine::WSRestEngine(HTTPServer* s, WSFaultHandler* f)
    : server(s), faults(f), media(256), uploadFile(256), context(s) {}

WSRestEngine::~WSRestEngine() { resolver.clear(); }

void WSRestEngine::init() { media.length = 0; }

void WSRestEngine::terminate() {
  baseUrl = nullptr;
  operation = nullptr;
  resolver.clear();
}

int WSRestEngine::process(WSRestService* service, const transport::URL* url, const VxmBuffer<char>& rest,
                          WSRestOperation* op) {
  baseUrl = url;
  return processService(service, rest, op);
}

void WSRestEngine::cleanUp() {
  WSRestResource* resource = operation ? operation->getResource() : nullptr;
  context.clearContextInjection(resource ? resource->getContextVariable() : FieldInterface::Null);
  if (operation) {
    operation->releaseInputFields();
    operation->releaseOutputFields();
  }
  function = FunctionInterface();
  if (uploadFile.length) {
    std::string path(uploadFile.data, uploadFile.length);
    unlink(path.c_str());
    uploadFile.length = 0;
  }
}

int WSRestEngine::processService(WSRestService* service, const VxmBuffer<char>&, WSRestOperation* op) {
  bool found = false;
  const char* accept = server->getRequestHeader("Accept", found);
  operation = op;
  std::string negotiated(media.data ? media.data : "", media.length);
  while (!negotiated.empty() && negotiated.back() == '\0') negotiated.pop_back();
  context.setMedia(negotiated.empty() ? nullptr : negotiated.c_str());
  int code = context.checkScope(op, service->getScope());
  if (code != 0) {
    server->respondError(403, "Invalid scope", nullptr, nullptr);
    return code;
  }
  function = op->getFunction();
  WSRestResource* resource = op->getResource();
  context.setContextInjection(resource ? resource->getContextVariable() : FieldInterface::Null,
                              urlText(baseUrl, false).c_str(), urlText(server->getRequestURL(), true).c_str());
  bool started = false;
  try {
    code = serve(service, op, accept, started);
  } catch (...) {
    // A malformed query or a failing send: the request's state goes, the
    // exception goes on to the dispatcher.
    if (started) faults->stop();
    cleanUp();
    throw;
  }
  if (started) faults->stop();
  cleanUp();
  return code;
}

int WSRestEngine::serve(WSRestService* service, WSRestOperation* op, const char* accept, bool& started) {
  WSRestResource* resource = op->getResource();
  FieldInterface dictionary = resource ? resource->getContextVariable() : FieldInterface::Null;
  // The reader owns the files that received uploaded bodies and parts: it
  // lives until the answer is written, so the function reads them, and
  // removes them when it goes.
  std::optional<WSRestRequestReader> reader;
  if (function.getNbInputParameters() > 0) {
    op->instantiateInputFields();
    reader.emplace(*server, resolver, *op, service->getServiceVerMode() == WSRestService::VERSION_QUERY);
    int code = reader->processIncomingParameters();
    if (code != 0) return code;
    if (!reader->getBodyPositions().empty()) {
      if (server->parser)
        code = reader->processIncomingMultipart(reader->getRootContentType(), reader->getRootDisposition());
      else
        code = reader->processIncomingBody(server->getRequestContentType(), 0, resource != nullptr, dictionary);
      if (code != 0) return code;
    }
    op->pushInputFields();
  }
  faults->start(op);
  started = true;
  int returned = function.interprete();
  if (returned > 0) {
    op->instantiateOutputFields();
    op->popOutputFields();
  }
  context.retrieveContextInjection(dictionary, nullptr);
  if (faults->fault) return processFault(service, accept);
  return answerResults(returned > 0 ? static_cast<unsigned>(returned) : 0);
}

int WSRestEngine::answerResults(unsigned returned) {
  server->initResponse();
  if (returned == 0) {
    int c = context.applyContextInjection();
    if (c != 0) {
      server->respondError(400, "Injection error", nullptr, nullptr);
      return c;
    }
    server->sendEmptyResponse(operation->getSuccessCode(), operation->getSuccessText());
    return 0;
  }
  WSRestResponseWriter writer(*server, *operation);
  int code = writer.processOutgoingParameters();
  if (code != 0) return code;
  size_t bodies = writer.getBodyPositions().size();
  if (bodies == 0) {
    server->sendEmptyResponse(operation->getSuccessCode(), operation->getSuccessText());
    return 0;
  }
  if (bodies > 1) {
    // Each part's media is the result's own, replaced by the override the
    // function set for that result's name.
    WSRestResource* resource = operation->getResource();
    FieldInterface dictionary = resource ? resource->getContextVariable() : FieldInterface::Null;
    auto step = [&](const char* name, std::string& partMedia) {
      context.retrieveContextInjection(dictionary, name);
      context.setMedia(partMedia.empty() ? nullptr : partMedia.c_str());
      int c = context.applyContextInjection();
      if (c != 0) {
        server->respondError(400, "Injection error", nullptr, nullptr);
        return c;
      }
      partMedia = context.getMedia() ? context.getMedia() : "";
      return 0;
    };
    return writer.processOutgoingMultipart(operation->getSuccessCode(), operation->getSuccessText(), step);
  }
  int c = context.applyContextInjection();
  if (c != 0) {
    server->respondError(400, "Injection error", nullptr, nullptr);
    return c;
  }
  varyOnAccept(*server);
  return writer.processOutgoingBody(0, context.getMedia(), operation->getSuccessCode(),
                                    operation->getSuccessText());
}

int WSRestEngine::processFault(WSRestService*, const char* accept) {
  FieldInterface variable = faults->detail;
  if (variable != FieldInterface::Null) {
    FTI type = variable.getTypeInterface();
    const char* list = type.getWSNamedParamAttribute(FTI::WS_Media);
    if (!list) list = type.getWSDefaultProduceMedia();
    VxmBuffer<char> chosen(64);
    std::string errorMedia;
    if (list && WSRestOperation::ComputeAcceptTypeMedia(accept ? accept : "*/*", list, chosen))
      errorMedia.assign(chosen.data, chosen.length);
    else
      errorMedia = firstMedia(list);
    while (!errorMedia.empty() && errorMedia.back() == '\0') errorMedia.pop_back();
    context.setMedia(errorMedia.empty() ? nullptr : errorMedia.c_str());
    int c = context.applyContextInjection();
    if (c != 0) {
      server->respondError(400, "Injection error", nullptr, nullptr);
      return c;
    }
    server->initResponse();
    if (list) varyOnAccept(*server);
    const char* reason = type.getWSNamedParamAttribute(FTI::WS_Error);
    if (!reason) reason = "ERROR";
    // The element name of an XML body: the type's wsname, else the name the
    // function declared in wsthrows, else the function's own.
    const char* name = type.getWSNamedParamAttribute(FTI::WS_Name);
    if (!name) name = faults->restErrorName;
    if (!name) name = function.getName();
    WSRestResponseWriter writer(*server, *operation);
    return writer.processOutgoingValue(variable, name, context.getMedia(), faults->restErrorCode, reason, false);
  }
  const char* description = nullptr;
  const char* name = nullptr;
  FieldInterface declared;
  operation->findErrorDefinition(faults->restErrorCode, description, name, declared);
  server->respondError(faults->restErrorCode, description ? description : "ERROR", nullptr, nullptr);
  return 0;
}

int WSRestEngine::processOpenAPI(WSRestService* service, const transport::URL* url) {
  baseUrl = url;
  bool json = queryItem(url, "openapi.json", true) != nullptr;
  if (!json && !queryItem(url, "openapi.yaml", true)) {
    server->respondError(400, "Unknown Rest operation", nullptr, nullptr);
    return kUnknownOperation;
  }
  const transport::URLQueryPart* location = queryItem(url, "location", false);
  return processOpenAPI(service, json, location ? location->value : nullptr);
}

// The server address written into the document: a "location" item only when
// it is empty or listed in QBXWSLOCATIONS (as for the WSDL), else the public
// base URL with the service's path when QBXWSPUBLICURL is set, else the
// request URL without its query.
int WSRestEngine::processOpenAPI(WSRestService* service, bool json, const char* location) {
  std::string address;
  if (location && (!*location || WSServer::LocationAllowed(location))) {
    address = location;
  } else {
    const char* base = std::getenv("QBXWSPUBLICURL");
    std::string publicBase = base ? base : "";
    while (!publicBase.empty() && publicBase.back() == '/') publicBase.pop_back();
    const transport::URL* url = server->getRequestURL();
    if (!publicBase.empty())
      address = publicBase + (url && url->getDocument() ? url->getDocument() : "/");
    else
      address = urlText(url, false);
  }
  WSRestYAML3Generator generator(*service, address.c_str(), json);
  unsigned length = 0;
  const unsigned char* document = generator.generate(length);
  if (!document) {
    // The description of a registered service could not be written: the
    // service's fault, not the client's request.
    server->respondError(500, nullptr, nullptr, nullptr);
    return kOpenAPIFailed;
  }
  server->initResponse();
  server->sendTextResponse(mystr_createN(reinterpret_cast<const char*>(document), static_cast<int>(length)), 200,
                           "OK", "UTF-8", json ? "application/json" : "text/yaml", SinglePart);
  return 0;
}

}  // namespace webservice
