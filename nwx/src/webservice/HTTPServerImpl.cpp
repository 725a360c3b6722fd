// The standalone and application-server endpoints: waiting for a request,
// ending it, the typed reads and the error answer of each.
#include "webservice/HTTPServerImpl.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>

#include "NWXStreamHelper.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlStaxReader.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/HTTPHelper.h"
#include "http/HTTPMultipart.h"
#include "http/HTTPServerConnection.h"
#include "myStringBuffer.h"
#include "net/Connection.h"

namespace webservice {

using transport::HTTPServerException;

namespace {

// The typed reads shared by both endpoints. Each runs the handler's input
// copy first; the application-server endpoint then reads the request to its
// end so that the next request on the proxy connection starts clean. A body
// is bounded by MaximumRequestLength, so the XML reads take text nodes of
// any length under that bound. A reader that takes no document type (doctype
// given) stops at a DOCTYPE before its internal subset is parsed.

// The first report of a parse that ends a read: the reason a body is
// refused when the builder names none (it stops at an unbound prefix).
void noteFirstFailure(void* data, int level, int code, const char* message) {
  auto* first = static_cast<std::string*>(data);
  if (!_qbxXmlLibReportEndsRead(level, code) || !first->empty() || !message) return;
  try {  // called back by libxml2: no exception may leave
    *first = message;
  } catch (...) {
    first->clear();
  }
}

xmlDocPtr readDom(HTTPServer& s, bool skipRest, bool* doctype = nullptr) {
  s.handler.processInput();
  s.xmlRequestError.clear();
  QbxXmlBuilder* b = qbxXmlBuilderCreate();
  if (!b) return nullptr;
  std::string firstFailure;
  qbxXmlBuilderSetErrorHandler(b, noteFirstFailure, &firstFailure);
  qbxXmlBuilderSetLargeText(b, 1);
  if (doctype) qbxXmlBuilderSetRefuseDoctype(b, 1);
  xmlDocPtr doc;
  try {
    doc = qbxXmlBuilderParseFromStream(b, &s, s.getRequestCharset(), HTTPServer::ReadXMLData,
                                       skipRest ? HTTPServer::ReadUntilEndOfRequest : nullptr);
  } catch (...) {
    qbxXmlBuilderRelease(&b);
    throw;
  }
  if (doctype) *doctype = !doc && qbxXmlBuilderGetFatalErrorCode(b) == QBX_XML_STOP_DOCTYPE;
  const char* error = doc ? nullptr : qbxXmlBuilderGetFatalError(b);
  if (!doc) s.xmlRequestError = HTTPServer::XMLReason(error ? error : firstFailure.c_str());
  qbxXmlBuilderRelease(&b);
  return doc;
}

QbxXmlStaxReader* readStax(HTTPServer& s, bool skipRest, bool* doctype = nullptr) {
  s.handler.processInput();
  s.xmlRequestError.clear();
  QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
  if (!r) return nullptr;
  qbxXmlStaxReaderSetLargeText(r, 1);
  if (doctype) qbxXmlStaxReaderSetRefuseDoctype(r, 1);
  int opened;
  // The reader reads ahead while it opens: a body that fails there (a
  // multipart error, a body over the bound) throws, and the reader goes.
  try {
    opened = qbxXmlStaxReaderFromStream(r, &s, s.getRequestCharset(), HTTPServer::ReadXMLData,
                                        skipRest ? HTTPServer::ReadUntilEndOfRequest : nullptr);
  } catch (...) {
    qbxXmlStaxReaderRelease(&r);
    throw;
  }
  if (!opened) {
    if (doctype) *doctype = qbxXmlStaxReaderDoctypeRefused(r) != 0;
    if (const char* error = qbxXmlStaxReaderGetErrorDescription(r)) s.xmlRequestError = HTTPServer::XMLReason(error);
    qbxXmlStaxReaderRelease(&r);
    return nullptr;
  }
  return r;
}

// The declared length of the body (of the root part for a multipart one).
int declaredLength(HTTPServer& s) {
  if (s.parser) {
    bool found = false;
    const char* v = s.parser->header.getHeader("Content-Length", found);
    return v ? std::atoi(v) : -1;
  }
  return s.http->header.getContentLength();
}

StringBuffer* readText(HTTPServer& s) {
  s.handler.processInput();
  const char* contentType;
  if (s.parser) {
    bool found = false;
    contentType = s.parser->header.getHeader(transport::HTTPHelper::CONTENTTYPE, found);
  } else {
    contentType = s.getRequestContentType();
  }
  const char* charset = s.getRequestCharset();
  if (!charset) charset = transport::HTTPHelper::GetBodyDefaultCharsetBasedOnContentType(contentType);
  // The client's length sizes the buffer only up to the request bound; a
  // larger body is refused before anything is allocated for it.
  int length = declaredLength(s);
  if (length > 0 && static_cast<uint64_t>(length) > HTTPServer::MaximumRequestLength)
    throw new transport::HTTPPayLoadException("HTTPServer::readTextRequest()", "Request body longer than allowed",
                                              413);
  StringBuffer* buffer = length > 0 ? StringBuffer_createN(length) : StringBuffer_create();
  int r;
  try {
    r = StreamReaderHelper::ReadStringBuf(&s, charset, contentType, buffer);
  } catch (...) {
    StringBuffer_free(buffer);
    throw;
  }
  if (r != 0) {
    StringBuffer_free(buffer);
    return nullptr;
  }
  return buffer;
}

// The file always gets a new name in the private folder: the name the
// client sent stays out of the file system.
StringBuffer* readFile(HTTPServer& s) {
  s.handler.processInput();
  const char* path = transport::HTTPHelper::GetTemporaryUUIDFilename();
  if (!path || !*path || std::strlen(path) > 4095) return nullptr;
  std::string name(path);
  StringBuffer* buffer = StringBuffer_create();
  int r;
  try {
    r = StreamReaderHelper::ReadFile(&s, name.c_str(), buffer);
  } catch (...) {
    StringBuffer_free(buffer);
    std::remove(name.c_str());
    throw;
  }
  // A failed read leaves no file behind, nor does an empty body (whose
  // answer is an empty path).
  if (r != 0) {
    StringBuffer_free(buffer);
    std::remove(name.c_str());
    return nullptr;
  }
  if (buffer->len == 0) std::remove(name.c_str());
  return buffer;
}

// Reads the rest of a request that failed while being read. A second
// failure here only means the proxy connection is lost, which the next
// wait reports; the first exception is the one that travels.
void skipAfterFailure(HTTPServer& s) {
  try {
    s.http->skipEndOfRequest();
  } catch (transport::ConnectionException* e) {
    delete e;
  } catch (transport::HTTPException* e) {
    delete e;
  }
}

void finishRequest(HTTPServer& s, bool flush) {
  if (flush && s.http->getConnection()) s.http->flush();
  s.http->reset();
  if (s.client) s.client->resetNbBytesRead();
}

}  // namespace

// ---------------------------------------------------------------- standalone

HTTPServerImpl::HTTPServerImpl(transport::ServerListener* l, const char* host, int port)
    : HTTPServer("Server", host, port), listener(l) {}

HTTPServerImpl::~HTTPServerImpl() { kill(); }

bool HTTPServerImpl::beginRequest(int timeout) {
  if (!listener)
    throw new HTTPServerException("HTTPServerImpl::beginRequest()", "Server is down, unable to process request.");
  closeConnection();
  client = listener->accept(timeout);
  if (!client) return false;
  transport::TransportLib* lib = transport::TransportLib::GetInstance();
  client->setMaximumResponseLength(lib->maximumResponseLength);
  // The listener has read the whole request: these bound only a listener
  // of another kind.
  if (timeout == -1)
    client->setDelayedReadWriteTimeOut(HeaderTimeOut, lib->serverReadWriteTimeOut);
  else
    client->setReadWriteTimeOut(lib->serverReadWriteTimeOut);
  http->setConnection(client);
  client->enableInterrupt();
  readRequestHead();
  // The listener sent "100 Continue" and read the body already.
  http->expectContinue = false;
  return true;
}

void HTTPServerImpl::endRequest(bool flush) {
  finishRequest(*this, flush);
  closeConnection();
  releaseMultipartResources();
}

void HTTPServerImpl::kill() {
  closeConnection();
  releaseMultipartResources();
  if (listener) {
    // Also from a signal handler's code while accept runs beneath it.
    transport::ServerListener* ended = listener;
    listener = nullptr;
    ended->release();
  }
}

void HTTPServerImpl::respondError(int status, const char* description, const char* contentType, xmlDocPtr doc) {
  if (!client) throw new HTTPServerException("HTTPServerImpl::sendError()", "No client connection");
  http->reset();
  if (doc)
    sendXMLDomResponse(doc, status, description, contentType, SinglePart);
  else
    http->sendResponse(status, description ? description : "", true);
}

xmlDocPtr HTTPServerImpl::readXMLDomRequest() { return readDom(*this, false); }
xmlDocPtr HTTPServerImpl::readXMLDomRequestWithoutDoctype(bool* doctype) { return readDom(*this, false, doctype); }
QbxXmlStaxReader* HTTPServerImpl::readXMLStaxRequest() { return readStax(*this, false); }
QbxXmlStaxReader* HTTPServerImpl::readXMLStaxRequestWithoutDoctype(bool* doctype) {
  return readStax(*this, false, doctype);
}
StringBuffer* HTTPServerImpl::readTextRequest() { return readText(*this); }
bool HTTPServerImpl::readBlobRequest(BlobInterface& value) {
  handler.processInput();
  return StreamReaderHelper::ReadBlob(this, value) == 0;
}
StringBuffer* HTTPServerImpl::readFileRequest() { return readFile(*this); }

// ---------------------------------------------------------------- application server

HTTPServerAsImpl::HTTPServerAsImpl(transport::Connection* connection, const char* host, int port)
    : HTTPServer("X-Vexmoor-Web-Service", host, port), frontHost(host ? host : ""), frontPort(port) {
  client = connection;
  http->setConnection(connection);
}

HTTPServerAsImpl::~HTTPServerAsImpl() = default;

void HTTPServerAsImpl::reconnect(long long timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  auto left = [&]() -> long long {
    if (timeoutMs < 0) return -1;
    long long spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return std::max(0LL, timeoutMs - spent);
  };
  for (;;) {
    long long pause = timeoutMs < 0 ? backOff : std::min<long long>(backOff, left() / 2);
    if (pause > 0) poll(nullptr, 0, static_cast<int>(pause));
    backOff = backOff == 0 ? 100 : std::min(backOff * 2, 5000);
    // The connect has what is left of the wait: a front server that drops
    // the connection requests (a host gone from the network) holds the
    // program no longer than its wait.
    const long long limit = left();
    transport::TCPClientConnection* c = nullptr;
    try {
      c = transport::ConnectionFactory::CreateConnection(frontHost.c_str(), frontPort, transport::NWX_IP_V4, nullptr);
      c->connectWithin(limit);
      c->enableInterrupt();
      client = c;
      http->setConnection(c);
      failedAttempts = 0;
      return;
    } catch (transport::ConnectionTimeOutException* e) {
      delete c;
      delete e;
      // Only a connect that had time enough for an answer counts as failed.
      if (limit >= 0 && limit < kSilentAttempt) {
        if (left() == 0)
          throw new transport::ConnectionTimeOutException("HTTPServerAsImpl::beginRequest()",
                                                          "Application server not reachable");
        continue;
      }
    } catch (transport::ConnectionException* e) {
      delete c;
      delete e;
    }
    if (++failedAttempts >= kAttemptsBeforeDown)
      throw new transport::ConnectionShutDownException(
          "HTTPServerAsImpl::beginRequest()", "Connection to Application Server is closed, unable to process request.");
    if (timeoutMs >= 0 && left() == 0)
      throw new transport::ConnectionTimeOutException("HTTPServerAsImpl::beginRequest()",
                                                      "Application server not reachable");
  }
}

bool HTTPServerAsImpl::beginRequest(int timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  transport::TransportLib* lib = transport::TransportLib::GetInstance();
  auto spentMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  for (;;) {
    if (!client) reconnect(timeout < 0 ? -1 : std::max<long long>(0, timeout * 1000LL - spentMs()));
    // The read has the seconds the wait has left, counted after the connect.
    int left = timeout < 0 ? -1 : static_cast<int>(std::max<long long>(0, timeout - spentMs() / 1000));
    client->setMaximumResponseLength(lib->maximumResponseLength);
    client->setDelayedReadWriteTimeOut(left, lib->serverReadWriteTimeOut);
    try {
      readRequestHead();
      break;
    } catch (transport::ConnectionShutDownException* e) {
      // The front server closed the connection between two requests (it
      // ends idle connections, or went away): made again within this wait,
      // which then reports a front server that is gone.
      if (client->getNbBytesRead() != 0) throw;
      delete e;
      closeConnection();
    }
  }
  backOff = 0;
  // "100 Continue" is the proxy's business with its client.
  http->expectContinue = false;
  return true;
}

void HTTPServerAsImpl::endRequest(bool flush) {
  finishRequest(*this, flush);
  releaseMultipartResources();
}

void HTTPServerAsImpl::kill() {
  closeConnection();
  releaseMultipartResources();
}

void HTTPServerAsImpl::respondError(int status, const char* description, const char* contentType, xmlDocPtr doc) {
  if (!client) throw new HTTPServerException("HTTPServerAsImpl::sendError()", "No client connection");
  // The proxy sends the next request on this connection: the rest of this
  // one must be read first.
  http->skipEndOfRequest();
  http->reset();
  if (doc)
    sendXMLDomResponse(doc, status, description, contentType, SinglePart);
  else
    http->sendResponse(status, description ? description : "", false);
}

xmlDocPtr HTTPServerAsImpl::readXMLDomRequest() { return readDom(*this, true); }
xmlDocPtr HTTPServerAsImpl::readXMLDomRequestWithoutDoctype(bool* doctype) { return readDom(*this, true, doctype); }
QbxXmlStaxReader* HTTPServerAsImpl::readXMLStaxRequest() { return readStax(*this, true); }
QbxXmlStaxReader* HTTPServerAsImpl::readXMLStaxRequestWithoutDoctype(bool* doctype) {
  return readStax(*this, true, doctype);
}

StringBuffer* HTTPServerAsImpl::readTextRequest() {
  StringBuffer* b = readText(*this);
  if (b) http->skipEndOfRequest();
  return b;
}

bool HTTPServerAsImpl::readBlobRequest(BlobInterface& value) {
  handler.processInput();
  bool ok = StreamReaderHelper::ReadBlob(this, value) == 0;
  http->skipEndOfRequest();
  return ok;
}

StringBuffer* HTTPServerAsImpl::readFileRequest() {
  StringBuffer* b;
  try {
    b = readFile(*this);
  } catch (...) {
    skipAfterFailure(*this);
    throw;
  }
  http->skipEndOfRequest();
  return b;
}

}  // namespace webservice
