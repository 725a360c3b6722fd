// HTTP logical connection: socket reuse, proxy choice, CONNECT retries and
// the end of an exchange.
#include "http/HTTPNetConnection.h"

#include <cstring>
#include <memory>

#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/Authenticate.h"
#include "http/HTTPClientConnection.h"
#include "http/HTTPHelper.h"
#include "net/Configuration.h"
#include "net/Connection.h"
#include "net/Proxy.h"
#include "net/ProxyManager.h"
#include "net/URL.h"

namespace transport {

namespace {

Authenticate* copyOf(const Authenticate* a) { return a ? new Authenticate(*a) : nullptr; }

// Scheme, host and port (the scheme's own when the URL names none).
std::string originOf(const URL& u) {
  std::string o = u.scheme ? u.scheme : "";
  o += "://";
  if (u.host.length) o += u.getHost();
  o += ':';
  o += std::to_string(u.port > 0 ? u.port : u.getDefaultPort());
  return o;
}

}  // namespace

HTTPNetConnection::HTTPNetConnection(URL* target)
    : NetConnection(target), client(new HTTPClientConnection(kBodyCapacity)), method(HTTPHelper::GET) {}

HTTPNetConnection::HTTPNetConnection(Config* configuration)
    : NetConnection(configuration), client(new HTTPClientConnection(kBodyCapacity)), method(HTTPHelper::GET) {}

HTTPNetConnection::HTTPNetConnection(const HTTPNetConnection& o)
    : NetConnection(o),
      client(new HTTPClientConnection(kBodyCapacity)),
      credentials(copyOf(o.credentials)),
      proxyCredentials(copyOf(o.proxyCredentials)),
      method(o.method) {
  // The copy serves the same request object: the program's settings and
  // the object's session cookies go on with it.
  client->takeSettingsOf(*o.client);
  if (credentials) client->setAuthenticate(credentials);
  if (o.proxy) {
    proxy = new RefProxy(o.proxy);
    proxy->setAuthenticate(proxyCredentials);
  }
  client->header.assignHeader(o.client->header);
}

HTTPNetConnection::~HTTPNetConnection() {
  close();
  client->setAuthenticate(nullptr);
  delete credentials;
  if (proxy) proxy->setAuthenticate(nullptr);
  delete proxyCredentials;
  delete proxy;
  delete client;
}

void HTTPNetConnection::setHeader(const HTTPHeader& header, const char* contentType, const char* charset) {
  client->header.assignHeader(header);
  if (contentType) client->header.setContentType(contentType, charset);
}

void HTTPNetConnection::removeHeader(const char* name) { client->header.removeHeader(name); }

void HTTPNetConnection::setAuthentication(const char* login, const char* password, const char* scheme,
                                          const char* realm) {
  client->setAuthenticate(nullptr);
  delete credentials;
  credentials = new Authenticate(scheme, login, password, realm, nullptr);
  client->setAuthenticate(credentials);
}

void HTTPNetConnection::clearAuthentication() {
  client->setAuthenticate(nullptr);
  delete credentials;
  credentials = nullptr;
}

void HTTPNetConnection::setProxyAuthentication(const char* login, const char* password, const char* scheme,
                                               const char* realm) {
  if (proxy && proxy->getAuthenticate() == proxyCredentials) proxy->setAuthenticate(nullptr);
  delete proxyCredentials;
  proxyCredentials = new Authenticate(scheme, login, password, realm, nullptr);
}

bool HTTPNetConnection::setProxy(const char* host, int port) {
  if (client->getConnection()) return false;
  if (proxy) proxy->setAuthenticate(nullptr);
  delete proxy;
  proxy = nullptr;
  ProxyManager* manager = TransportLib::GetInstance()->proxyManager;
  if (!manager || !host || port <= 0 || port > 65535) return false;
  proxy = manager->createUserProxy(host, static_cast<unsigned short>(port));
  return proxy != nullptr;
}

void HTTPNetConnection::initResponse() {
  Connection* c = client->getConnection();
  if (!c) return;
  c->resetNbBytesRead();
  // The read/write time-out bounds each read and the whole response too:
  // a server sending a byte now and then cannot hold the program longer.
  c->startResponseTimeOut(readWriteTimeout);
}

void HTTPNetConnection::updateProperties() {
  Connection* c = client->getConnection();
  if (!c) return;
  c->setReadWriteTimeOut(readWriteTimeout);
  c->setResponseTimeOut(readWriteTimeout);
  c->setMaximumResponseLength(maximumResponseLength);
  client->setMaximumResponseLength(maximumResponseLength);
}

bool HTTPNetConnection::hasResponse() const {
  Connection* c = client->getConnection();
  return c && c->canRead();
}

void HTTPNetConnection::close() {
  Connection* c = client->getConnection();
  if (!c) return;
  c->close();
  client->setConnection(nullptr);
  delete c;
}

void HTTPNetConnection::finish(bool skipRest) {
  if (!client->getConnection()) return;
  // A body read to the close leaves nothing to reuse either.
  if (!client->isKeepAlive() || client->serverClosesConnection() || client->readUntilClose) {
    close();
    return;
  }
  if (skipRest) client->skipEndOfRequest();
}

void HTTPNetConnection::connect() {
  URL* redirect = client->getRedirectURL();
  std::string origin = originOf(redirect ? *redirect : *url);
  if (client->getConnection() && client->isKeepAlive()) {
    // A kept connection serves the origin it was opened for (a redirect
    // chain may come back to the first server while another's connection
    // is kept); one the server closed (or wrote to) while it was idle is
    // not used: the request goes out on a new one.
    if (origin == connectedOrigin && !client->hasUnreadInput() && client->getConnection()->isIdleUsable()) {
      client->reinit();
      // An answer that does not begin on this reused connection tells the
      // request layer that it may be sent once more on a new one.
      client->allowKeepAliveError(true);
      return;
    }
  }
  close();
  TransportLib* settings = TransportLib::GetInstance();
  // Each round opens a socket; a proxy that asked for credentials during
  // the tunnel request makes another round, bounded by the steps the
  // credentials allow.
  for (int round = 0;; ++round) {
    const URL* target = redirect ? redirect : url;
    int port = target->port > 0 ? target->port : target->getDefaultPort();
    std::unique_ptr<TCPClientConnection> socket;
    if (proxy) {
      socket.reset(ConnectionFactory::CreateConnection(target->getHost(), port, settings->ipVersion, nullptr));
      if (proxy->getType() == Proxy::kUser && proxy->getScheme() == Proxy::UNKNOWN)
        static_cast<UserProxy*>(proxy)->setScheme(url->scheme == URL::HTTP ? Proxy::HTTP : Proxy::HTTPS);
      if (!proxy->getAuthenticate() && proxyCredentials) proxy->setAuthenticate(proxyCredentials);
      socket->setProxy(proxy);
    } else {
      socket.reset(ConnectionFactory::CreateConnection(target->getHost(), port, settings->ipVersion, target->scheme));
      if (proxyCredentials && socket->getProxy()) {
        proxy = new RefProxy(socket->getProxy());
        proxy->setAuthenticate(proxyCredentials);
        socket->setProxy(proxy);
      }
    }
    socket->enableInterrupt();
    socket->connect(connectionTimeout);
    client->setConnection(socket.release());
    connectedOrigin = origin;
    client->allowKeepAliveError(false);
    updateProperties();
    bool ready;
    try {
      ready = config ? client->init(config) : client->init(url, nullptr);
    } catch (...) {
      close();
      throw;
    }
    if (ready) return;
    close();
    int limit = proxy && proxy->getStepLimit() > 0 ? proxy->getStepLimit() : 1;
    if (round >= limit)
      throw new HTTPClientException("HTTPClientConnection::connectViaProxy()", "Proxy authenticate failed");
  }
}

}  // namespace transport
