// Raw TCP logical connection: one client socket for tcp and tcps URLs with
// its buffered connection, shared by a TCP request and its responses.
#pragma once

#include <memory>

#include "net/NetConnection.h"
#include "qbx_export.h"

namespace transport {

class BufferedConnection;
class SecurityID;
class TCPClientConnection;

// Design. The socket is made by the first connect and lives until close.
// Without keep-connection the request half-closes its sending side after
// its bytes, which tells the server the request is complete, and the
// response closes the socket when it ends.
class QBX_API TCPNetConnection : public NetConnection {
 public:
  explicit TCPNetConnection(URL* url);
  explicit TCPNetConnection(Config* config);
  TCPNetConnection(const TCPNetConnection& other);
  ~TCPNetConnection() override;

  void initResponse() override;
  void updateProperties() override;
  void connect() override;
  void close() override;
  void finish(bool skipRest) override;
  NetConnection* clone() const override { return new TCPNetConnection(*this); }
  bool hasResponse() const override;

  void flush();
  void shutdownWritingStream();
  void shutdownReadingStream();
  void setKeepConnection(bool on) { keepConnection = on; }
  bool getKeepConnection() const { return keepConnection; }
  void init(Config* configuration);
  void init(URL* target);
  BufferedConnection* getBuffered() const { return buffered; }
  TCPClientConnection* getClient() const { return client; }

 private:
  void startTLS();

  TCPClientConnection* client = nullptr;
  BufferedConnection* buffered;
  bool flushed = false;
  bool keepConnection = false;
  // Shown to a TLS server when no configuration names an identity.
  std::unique_ptr<SecurityID> anonymousIdentity;
};

}  // namespace transport
