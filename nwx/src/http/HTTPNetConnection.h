// HTTP logical connection: the client connection with its socket, the
// method, the request and proxy credentials and the per-request proxy,
// shared by an HTTP request and its responses.
#pragma once

#include <string>

#include "net/NetConnection.h"
#include "qbx_export.h"

namespace transport {

class Authenticate;
class HTTPClientConnection;
class HTTPHeader;
class Proxy;

// Design. connect decides whether the kept-alive socket can carry the next
// exchange (no redirect, or a redirect to the same scheme, host and port as
// written, and nothing waiting to be read on the idle socket: a server's
// close, reset or stray bytes) or a new one is opened, directly or through a proxy; a proxy that
// asks for credentials during a CONNECT makes it open a new socket and
// repeat, at most as often as the authentication steps allow.
class QBX_API HTTPNetConnection : public NetConnection {
 public:
  static constexpr unsigned kBodyCapacity = 32000;

  explicit HTTPNetConnection(URL* url);
  explicit HTTPNetConnection(Config* config);
  HTTPNetConnection(const HTTPNetConnection& other);
  ~HTTPNetConnection() override;

  void initResponse() override;
  void updateProperties() override;
  void connect() override;
  void close() override;
  void finish(bool skipRest) override;
  NetConnection* clone() const override { return new HTTPNetConnection(*this); }
  bool hasResponse() const override;

  void setHeader(const HTTPHeader& header, const char* contentType, const char* charset);
  void removeHeader(const char* name);
  void setAuthentication(const char* login, const char* password, const char* scheme, const char* realm);
  void clearAuthentication();
  void setProxyAuthentication(const char* login, const char* password, const char* scheme, const char* realm);
  bool setProxy(const char* host, int port);

  HTTPClientConnection* getClient() const { return client; }
  const char* getMethod() const { return method; }
  void setMethod(const char* name) { method = name; }
  Proxy* getProxy() const { return proxy; }

 private:
  HTTPClientConnection* client;
  Authenticate* credentials = nullptr;
  Proxy* proxy = nullptr;
  Authenticate* proxyCredentials = nullptr;
  const char* method;
  // The origin (scheme, host, port) the open socket was made for: a kept
  // socket carries only requests for that origin.
  std::string connectedOrigin;
};

}  // namespace transport
