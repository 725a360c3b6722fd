// HTTP response: status line and header copy, the body stream and readAll.
//
// Design. A response without body (HEAD, or after setNoStreamResponse)
// holds no connection and refuses its stream with error 4. The body of a
// PATCH or TRACE answer is read like any other, so a kept-alive connection
// stays in step with the server. A body cut by the peer before its framing
// ended is a connection error, never a shorter body. Failures are recorded
// in NetErrors; no exception leaves this file.
#include "http/HTTPResponse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "TransportExceptions.h"
#include "http/HTTPClientConnection.h"
#include "http/HTTPHelper.h"
#include "http/HTTPMultipart.h"
#include "http/HTTPNetConnection.h"
#include "net/NetErrorsGuard.h"
#include "http/HTTPRequest.h"

namespace transport {

HTTPResponse::HTTPResponse(HTTPRequest* owner)
    : Response(owner), charset(16), header(CLIENT_MODE), retryState(owner->getClient()) {
  charset.append("", 1);
  charset.length = 0;
}

HTTPResponse::~HTTPResponse() {
  // A body left unread would put a kept-alive socket out of step with the
  // server: the rest is skipped, or the socket closed.
  if (connection && !streamEnded) guarded([&] {
      connection->finish(true);
      return true;
    });
  std::free(statusDescription);
  delete parser;
}

HTTPNetConnection* HTTPResponse::net() const { return static_cast<HTTPNetConnection*>(connection); }

HTTPClientConnection* HTTPResponse::client() const { return net()->getClient(); }

template <class Fn>
bool HTTPResponse::guarded(Fn fn) {
  return guardedStep(*this, fn);
}

HTTPResponse* HTTPResponse::Create(HTTPRequest* request) {
  HTTPResponse* response = new HTTPResponse(request);
  if (response->readResponse()) return response;
  bool withText = (response->code == ConnectionError || response->code == HTTPError) && response->getMessage()[0];
  request->setLastError(response->code, withText ? response->getMessage() : nullptr);
  delete response;
  return nullptr;
}

bool HTTPResponse::readResponse() {
  const char* method = net()->getMethod();
  bool ok = guarded([&] {
    HTTPClientConnection* c = client();
    c->readResponse(method != HTTPHelper::HEAD);
    statusCode = c->getResponseCode();
    const char* message = c->getResponseMessage();
    statusDescription = strdup(message ? message : "");
    header.assignHeader(c->header);
    for (unsigned i = 0; i < c->header.getSetCookieCount(); ++i)
      header.addSetCookie(new HTTPServerCookie(*c->header.getSetCookie(i)));
    bool found;
    const char* type = c->header.getHeader(HTTPHelper::CONTENTTYPE, found);
    parser = HTTPMultipartParser::Create(type, c, &parts);
    if (parser) {
      if (parser->rootType.length) {
        std::string parameter;
        if (parser->startInfo.length) parameter = std::string("type=") + std::string(parser->startInfo.data, parser->startInfo.length);
        header.setHeader(HTTPHelper::CONTENTTYPE, std::string(parser->rootType.data, parser->rootType.length).c_str(),
                         parameter.empty() ? nullptr : parameter.c_str());
      } else {
        header.removeHeader(HTTPHelper::CONTENTTYPE);
      }
    }
    return true;
  });
  if (!ok) {
    if (connection) net()->close();
    return false;
  }
  // A HEAD answer has no body to stream.
  if (method == HTTPHelper::HEAD) setNoStreamResponse();
  return true;
}

const char* HTTPResponse::getHeader(const char* name) const {
  bool found;
  return header.getHeader(name, found);
}

unsigned HTTPResponse::getNbHeaders() const {
  return header.getFieldCount();
}

const char* HTTPResponse::getCharset(const char* defaultCharset) const {
  if (charset.length) return charset.data;
  const char* byType = HTTPHelper::GetBodyDefaultCharsetBasedOnContentType(getHeader(HTTPHelper::CONTENTTYPE));
  return byType ? byType : defaultCharset;
}

HTTPPart* HTTPResponse::getPart(unsigned index) const {
  return index < parts.count ? static_cast<HTTPPart*>(parts.get(index)) : nullptr;
}

HTTPPart* HTTPResponse::getPartFromContentID(const char* id) const {
  return static_cast<HTTPPart*>(PartContainer::RetrievePartFromContentID(const_cast<PartContainer*>(&parts), id));
}

bool HTTPResponse::isAuthenticateRetryNeeded() const { return connection && retryState->mustRetryAuthentication(); }

bool HTTPResponse::isProxyAuthenticateRetryNeeded() const {
  return connection && retryState->mustRetryProxyAuthentication();
}

bool HTTPResponse::isRedirectRetryNeeded() const { return connection && retryState->mustRedirect(); }

bool HTTPResponse::beginStream(const char* pattern, const char* fallbackPattern) {
  if (!connection) return setLastError(NoConnection), false;
  if (streamEnded) return setLastError(ResponseStreamEnded), false;
  if (streamBegun) return setLastError(StreamAlreadyBegun), false;
  if (parser && !guarded([&] {
        for (HTTPPart* p = parser->readFirstPart(); p; p = parser->readNextPart()) {
        }
        header.mergeHeader(parser->header);
        return true;
      }))
    return false;
  bool found;
  if (!header.getHeader(HTTPHelper::CONTENTTYPE, found)) header.setContentType(HTTPHelper::TEXTPLAIN, "us-ascii");
  const char* type = header.getHeader(HTTPHelper::CONTENTTYPE, found);
  if (pattern && !header.matchMimeType(type, pattern)) return setLastError(HTTPError, "Bad MIME in Content-Type"), false;
  const char* entry = pattern ? pattern : fallbackPattern;
  if (entry) {
    if (const char* parameter = header.contains(HTTPHelper::CONTENTTYPE, entry, HTTPHelper::CHARSET)) {
      VxmBuffer<char> value(32);
      if (HTTPHelper::ExtractValue(parameter, "charset", value)) {
        charset.length = 0;
        charset.append(value.data, value.length);
        charset.append("", 1);
        charset.length--;
      }
    }
  }
  streamBegun = true;
  dataMoved = false;
  return true;
}

int HTTPResponse::readFromStream(unsigned char* buffer, unsigned size) {
  if (!connection || !streamBegun) return -1;
  return guardedTransfer(*this, [&] {
    try {
      int n = parser ? (parser->rootDone ? 0 : parser->readRootPart(buffer, size))
                     : static_cast<int>(client()->readBody(buffer, size));
      if (n > 0) bodyBytesRead += static_cast<unsigned long long>(n);
      return n;
    } catch (ConnectionShutDownException* e) {
      // A body that ends with the connection reads its end as 0 bytes and
      // never gets here: the framing (length, chunks or multipart) still
      // expected bytes. A cut body is no whole body; the dead socket goes.
      if (!dataMoved) throw;
      delete e;
      net()->close();
      char text[128];
      std::snprintf(text, sizeof text, "Connection closed before the end of the body: %llu bytes received.",
                    bodyBytesRead);
      throw new ConnectionIOException("HTTPResponse::readFromStream()", text);
    }
  });
}

bool HTTPResponse::endStream() {
  if (!connection) return setLastError(NoConnection), false;
  if (!streamBegun) return setLastError(StreamNotBegun), false;
  if (streamEnded) return setLastError(ResponseStreamEnded), false;
  if (parser && !guarded([&] {
        while (parser->readNextPart()) {
        }
        header.mergeHeader(parser->header);
        return true;
      }))
    return false;
  if (!guarded([&] {
        connection->finish(false);
        return true;
      }))
    return false;
  streamEnded = true;
  return true;
}

unsigned char* HTTPResponse::readAll(unsigned* length, const char* pattern, const char* fallbackPattern) {
  *length = 0;
  if (!beginStream(pattern, fallbackPattern)) return nullptr;
  // Reserve what the peer announced, within a bound; grow geometrically.
  int announced = parser ? -1 : header.getContentLength();
  size_t capacity = 1024;
  if (announced > 0) capacity = static_cast<size_t>(announced) + 1 < kMaxPreallocation ? static_cast<size_t>(announced) + 1 : kMaxPreallocation;
  unsigned char* data = static_cast<unsigned char*>(std::malloc(capacity));
  if (!data) return nullptr;
  size_t used = 0;
  for (;;) {
    if (capacity - used < 1024) {
      size_t grown = capacity * 2;
      auto* p = static_cast<unsigned char*>(std::realloc(data, grown));
      if (!p) {
        std::free(data);
        return nullptr;
      }
      data = p;
      capacity = grown;
    }
    int n = readFromStream(data + used, static_cast<unsigned>(capacity - used));
    if (n < 0) {
      std::free(data);
      return nullptr;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  *length = static_cast<unsigned>(used);
  endStream();
  return data;
}

}  // namespace transport
