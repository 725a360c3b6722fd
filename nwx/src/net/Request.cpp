// Request and response pair: error record, partner bookkeeping, the shared
// connection's references and the factory that picks HTTP or raw TCP.
//
// Design. A request and its current response only point at each other; each
// tells the other when it goes, so they can be deleted in any order. Both
// hold a reference on the connection; whichever goes last deletes it. When
// a request is sent again while its previous response is still reading the
// old connection, the request takes a clone so the response can finish.
#include "net/Request.h"

#include <cstring>

#include "TransportLib.h"
#include "net/Configuration.h"
#include "net/NetConnection.h"
#include "net/URL.h"

namespace transport {

void NetErrors::setLastError(ErrorCodes newCode, const char* text) {
  code = newCode;
  message.length = 0;
  if (text) message.append(text, static_cast<uint32_t>(std::strlen(text)));
  message.append("", 1);
}

Request* Request::Create(const char* text) {
  if (!text) return nullptr;
  TransportLib* settings = TransportLib::GetInstance();
  Config* config = settings->configurationManager ? settings->configurationManager->findConfiguration(text) : nullptr;
  URL* parsed = nullptr;
  const URL* target;
  if (config) {
    target = config->getURL();
    if (!target) return nullptr;
  } else {
    // A text holding an escape is taken as already encoded; any other is
    // encoded here (space, controls, non-ASCII), never sent as written.
    parsed = URL::IsUrlEncoded(text) ? URL::CreateRaw(text, true, nullptr) : URL::Create(text, false, true, nullptr);
    if (!parsed) return nullptr;
    target = parsed;
  }
  Request* request;
  // Schemes are shared constants compared by address.
  if (target->scheme == URL::HTTP || target->scheme == URL::HTTPS) {
    request = NewHTTPRequest(config, parsed);
  } else if (target->scheme == URL::TCP || target->scheme == URL::TCPS) {
    request = NewTCPRequest(config, parsed);
  } else {
    delete parsed;
    return nullptr;
  }
  request->setConnectionTimeOut(settings->connectionTimeOut);
  request->setReadWriteTimeOut(settings->readWriteTimeOut);
  request->setMaximumResponseLength(settings->maximumResponseLength);
  if (target->scheme == URL::HTTP || target->scheme == URL::HTTPS)
    SetRequestAutoCookies(request, settings->autoCookiesManagement);
  return request;
}

Request::Request(NetConnection* shared) : connection(shared) { RefCounterTake(connection); }

Request::~Request() {
  notifyRequestDestroyed();
  RefCounterRelease(connection);
}

void Request::notifyRequestDestroyed() {
  if (response) response->requestDestroyed(this);
  response = nullptr;
}

void Request::responseDestroyed(Response* gone) {
  if (response == gone) response = nullptr;
}

URL* Request::getURL() const { return connection->url; }

Config* Request::getConfig() const { return connection->config; }

void Request::setReadWriteTimeOut(int seconds) {
  connection->readWriteTimeout = seconds;
  connection->updateProperties();
}

void Request::setConnectionTimeOut(int seconds) { connection->connectionTimeout = seconds; }

void Request::setMaximumResponseLength(int units) {
  connection->maximumResponseLength = units;
  connection->updateProperties();
}

bool Request::doConnect() {
  if (response) {
    if (response->newRequest(this)) {
      // The response still reads the old connection and keeps its reference.
      NetConnection* fresh = connection->clone();
      RefCounterRelease(connection);
      connection = fresh;
      RefCounterTake(connection);
    }
    response = nullptr;
  }
  connection->connect();
  return true;
}

Response::Response(Request* owner) : request(owner), connection(owner->connection) {
  RefCounterTake(connection);
  owner->response = this;
  connection->initResponse();
}

Response::~Response() {
  notifyResponseDestroyed();
  setNoStreamResponse();
}

void Response::notifyResponseDestroyed() {
  if (request) request->responseDestroyed(this);
  request = nullptr;
}

void Response::requestDestroyed(Request* gone) {
  if (request == gone) request = nullptr;
}

bool Response::newRequest(Request* sender) {
  if (sender != request) return false;
  request = nullptr;
  if (!connection) return false;
  if (!streamEnded) {
    if (streamBegun) return true;
    connection->finish(true);
  }
  setNoStreamResponse();
  return false;
}

void Response::setNoStreamResponse() {
  RefCounterRelease(connection);
  connection = nullptr;
}

}  // namespace transport
