// Raw TCP logical connection: connect (TLS for tcps), flush, half-close and
// the end of a response.
#include "net/TCPNetConnection.h"

#include <cstdlib>

#include "TransportExceptions.h"
#include "TransportLib.h"
#include "net/BufferedConnection.h"
#include "net/Configuration.h"
#include "net/Connection.h"
#include "net/URL.h"
#include "security/SecurityID.h"

namespace transport {

// Manages the single socket behind a raw TCP request and its response. connect() creates the
// socket, hands it to the buffered connection, applies the limits and, for tcps, starts TLS;
// close() undoes this and leaves client null, so a later connect() can open a new socket. A null
// client means "not connected", and most operations then do nothing, while init() throws. The
// buffered connection is allocated once per object and outlives the sockets it is attached to.
TCPNetConnection::TCPNetConnection(URL* target) : NetConnection(target), buffered(new BufferedConnection(nullptr, 2048)) {}

TCPNetConnection::TCPNetConnection(Config* configuration)
    : NetConnection(configuration), buffered(new BufferedConnection(nullptr, 2048)) {}

// The copy does not share the socket: its client starts null, so it has to connect for itself.
TCPNetConnection::TCPNetConnection(const TCPNetConnection& o)
    : NetConnection(o),
      buffered(new BufferedConnection(nullptr, 2048)),
      flushed(o.flushed),
      keepConnection(o.keepConnection) {}

TCPNetConnection::~TCPNetConnection() {
  // close() must come first because it still uses buffered to detach the socket.
  close();
  delete buffered;
}

void TCPNetConnection::initResponse() {
  if (!client) return;
  client->resetNbBytesRead();
  // On a kept socket the next request could not flush if this stayed true, since flush() returns
  // at once when it is set.
  flushed = false;
}

void TCPNetConnection::updateProperties() {
  if (!client) return;
  client->setReadWriteTimeOut(readWriteTimeout);
  client->setMaximumResponseLength(maximumResponseLength);
}

void TCPNetConnection::connect() {
  // A kept connection is reused here: no second socket is made.
  if (client) return;
  int port = url->port > 0 ? url->port : url->getDefaultPort();
  TransportLib* settings = TransportLib::GetInstance();
  // The unique_ptr frees the socket if connect() throws; client is then still null.
  std::unique_ptr<TCPClientConnection> socket(
      ConnectionFactory::CreateConnection(url->getHost(), port, settings->ipVersion, url->scheme));
  socket->enableInterrupt();
  socket->connect(connectionTimeout);
  client = socket.release();
  buffered->assignConnection(client);
  updateProperties();
  // Both init() overloads throw without a client, so they can run only after it is set.
  if (config)
    init(config);
  else
    init(url);
  // The scheme is compared by address, which works because URL parsing stores the URL constants
  // themselves.
  if (client->isSecured() || url->scheme != URL::TCPS) return;
  try {
    startTLS();
  } catch (...) {
    // A socket whose TLS start failed never carries the request.
    close();
    throw;
  }
}

void TCPNetConnection::startTLS() {
  const char* where = "TCPClientConnection::connect()";
  const SecurityID* identity = config ? config->getSecurityID() : nullptr;
  if (!identity) {
    // No configured identity: no client certificate, only the trusted
    // authorities of the process check the server.
    if (!anonymousIdentity) {
      auto* none = static_cast<_QBXSID*>(std::calloc(1, sizeof(_QBXSID)));
      if (!none) throw new ConnectionException(where, "Configuration needed to perform TCPS connection.");
      anonymousIdentity.reset(new SecurityID(none));
    }
    identity = anonymousIdentity.get();
  }
  // Without a configuration no cipher is passed and the remote host is verified.
  if (!client->createSecureConnection(identity, config ? config->getCipher() : nullptr,
                                      config ? config->getVerifyRemoteHost() : true))
    throw new ConnectionIOException(where, "Cannot create secure connection");
}

void TCPNetConnection::close() {
  if (!client) return;
  client->close();
  // Detach before the delete, or buffered would keep a pointer to a freed socket.
  buffered->assignConnection(nullptr);
  delete client;
  client = nullptr;
}

void TCPNetConnection::finish(bool) {
  if (!keepConnection) close();
}

void TCPNetConnection::flush() {
  if (flushed) return;
  buffered->flush();
  // Set only after the flush returned, so a flush that throws can be tried again.
  flushed = true;
}

void TCPNetConnection::shutdownWritingStream() {
  if (client) client->shutdown(Connection::WRITE);
}

void TCPNetConnection::shutdownReadingStream() {
  if (client) client->shutdown(Connection::READ);
}

bool TCPNetConnection::hasResponse() const { return client && client->canRead(); }

void TCPNetConnection::init(Config* configuration) {
  if (!client) throw new ConnectionException("TCPNetConnection::init()", "No connection");
  config = configuration;
  url = configuration->getURL();
}

void TCPNetConnection::init(URL* target) {
  if (!client) throw new ConnectionException("TCPNetConnection::init()", "No connection");
  // With config cleared, startTLS() falls back to the anonymous identity.
  config = nullptr;
  url = target;
}

}  // namespace transport
