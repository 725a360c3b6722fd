// HTTP request: method, headers, charset, content type, credentials, proxy
// and protocol settings, an optional multipart body; sent without body, as
// a form or as a stream, and answered by an HTTPResponse.
#pragma once

#include <functional>

#include "VxmBuffer.h"
#include "http/HTTPHeader.h"
#include "http/HTTPPart.h"
#include "net/Request.h"
#include "qbx_export.h"

namespace transport {

class HTTPClientConnection;
class HTTPMultipartBuilder;
class HTTPNetConnection;
class HTTPPart;

class QBX_API HTTPRequest : public Request {
 public:
  explicit HTTPRequest(URL* url);
  explicit HTTPRequest(Config* config);
  ~HTTPRequest() override;

  const char* setMethod(const char* name);
  const char* getMethod() const;
  void setCharset(const char* text);
  const char* getCharset(const char* defaultCharset) const;
  bool setHeader(const char* name, const char* value);
  bool removeHeader(const char* name);
  void clearHeaders();
  void setAttachmentContentDisposition(const char* filename);
  bool setAuthentication(const char* login, const char* password, const char* scheme, const char* realm);
  void clearAuthentication();
  bool setProxyAuthentication(const char* login, const char* password, const char* scheme, const char* realm);
  bool setProxy(const char* host, int port);
  bool setVersion(const char* text);
  void setKeepConnection(bool on);
  void setAutoReply(bool on) { autoReply = on; }
  void setAutoCookies(bool on);
  void setBodyChunk(bool on);
  bool setMultipartType(const char* type, const char* start, const char* boundary);
  const char* getMultipartType() const { return parts.getType(); }
  bool addPart(HTTPPart* part);

  bool doRequest();
  bool doXFormsRequest(const char* query, bool convert);
  static bool XFormsUrlEncode(const char* text, VxmBuffer<char>& out);
  bool beginStream(const char* pattern, const char* defaultContentType) override;
  int writeToStream(const unsigned char* data, unsigned length) override;
  bool endStream() override;
  // Writes every byte between beginStream and endStream; stops when a write
  // moves nothing (the peer shut the connection down).
  bool writeAll(const unsigned char* data, unsigned length, const char* pattern, const char* defaultContentType);
  Response* getResponse(bool async) override;

  HTTPNetConnection* getHTTPNetConnection() const;
  HTTPClientConnection* getClient() const;
  const HTTPHeader& getHeaderBlock() const { return header; }

 private:
  bool stateChecksForSend();
  // Runs fn; a transport exception becomes error 11 (connection) or 12
  // (HTTP, URL) with its message, and the answer false.
  template <class Fn>
  bool guarded(Fn fn);

  VxmBuffer<char> charset;
  HTTPHeader header;
  VxmBuffer<char> contentType;
  bool autoReply = true;
  bool contentTypeRemoved = false;
  HTTPMultipartBuilder* builder = nullptr;
  PartContainer parts;
  // The last send again, set only for a request that may go out twice
  // (RFC 9112 9.3.1): an idempotent method whose body is not streamed. Run
  // at most once, when the kept connection it went out on turned out to be
  // closed before any byte of the answer.
  std::function<void()> replay;
};

}  // namespace transport
