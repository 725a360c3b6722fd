// HTTP response: status, a copy of the received header block and cookies,
// the retry signals, and the body as a stream (multipart bodies through the
// multipart parser, whose root part is the stream).
#pragma once

#include "VxmBuffer.h"
#include "http/HTTPHeader.h"
#include "http/HTTPPart.h"
#include "net/Request.h"
#include "qbx_export.h"

namespace transport {

class HTTPClientConnection;
class HTTPMultipartParser;
class HTTPNetConnection;
class HTTPRequest;

class QBX_API HTTPResponse : public Response {
 public:
  // The most readAll reserves ahead from the peer's Content-Length; larger
  // bodies grow as they arrive.
  static constexpr unsigned kMaxPreallocation = 1024 * 1024;

  static HTTPResponse* Create(HTTPRequest* request);
  ~HTTPResponse() override;

  bool readResponse();
  int getStatusCode() const { return statusCode; }
  const char* getStatusDescription() const { return statusDescription; }
  const char* getHeader(const char* name) const;
  int getContentLength() const { return header.getContentLength(); }
  unsigned getNbHeaders() const;
  const char* getHeaderName(unsigned index) const { return header.getHeaderName(index); }
  const char* getHeaderValue(unsigned index) const { return header.getHeaderValue(index); }
  const char* getCharset(const char* defaultCharset) const;
  const char* getMultipartType() const { return parts.getType(); }
  unsigned getPartCount() const { return parts.count; }
  HTTPPart* getPart(unsigned index) const;
  // The part with one more reference for the caller (Part::Destroy).
  HTTPPart* getPartFromContentID(const char* id) const;
  const char* getContentDisposition(VxmBuffer<char>& filename) const { return header.getContentDisposition(filename); }
  const HTTPHeader& getServerCookies() const { return header; }
  bool isAuthenticateRetryNeeded() const;
  bool isProxyAuthenticateRetryNeeded() const;
  bool isRedirectRetryNeeded() const;

  bool beginStream(const char* pattern, const char* fallbackPattern) override;
  int readFromStream(unsigned char* buffer, unsigned size) override;
  bool endStream() override;
  // The whole body in a new buffer the caller frees (no terminating zero).
  unsigned char* readAll(unsigned* length, const char* pattern, const char* fallbackPattern);

 private:
  explicit HTTPResponse(HTTPRequest* request);
  HTTPClientConnection* client() const;
  HTTPNetConnection* net() const;
  template <class Fn>
  bool guarded(Fn fn);

  VxmBuffer<char> charset;
  char* statusDescription = nullptr;
  int statusCode = 0;
  HTTPHeader header;
  HTTPMultipartParser* parser = nullptr;
  PartContainer parts;
  unsigned long long bodyBytesRead = 0;  // delivered by readFromStream, for the text of a cut body
  // The client connection, kept for the retry flags after the stream ends.
  HTTPClientConnection* retryState;
};

}  // namespace transport
