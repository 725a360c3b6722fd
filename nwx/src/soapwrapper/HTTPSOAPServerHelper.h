// HTTP transport of the older RPC SOAP server: one request at a time,
// standalone (a listener) or behind the application server (one connection).
//
// Design. The helper checks the HTTP envelope of a request (POST, text/xml,
// a length or chunked coding, the charset), answers what it refuses itself
// with a bare status line, parses the body into a document and wraps it as
// an RPC envelope; respond writes a response envelope back as text/xml
// UTF-8. Safe forms of the standalone mode: the listener binds N11's
// ListenInterface (loopback unless QBXWSIF widens it); after a client is
// accepted within the caller's wait, its request line and headers must
// arrive within the engine's header deadline (HTTPServer::HeaderTimeOut) and
// each later read within the transport's server read/write time-out, so the
// accept wait never becomes the read time-out and -1 never means "read
// without limit"; the body is bounded by HTTPServer::MaximumRequestLength.
#pragma once

#include <libxml/tree.h>

#include <cstdint>

#include "qbx_export.h"

namespace transport {
class Connection;
class HTTPServerConnection;
class ServerListener;
}  // namespace transport

namespace webservice {

class VXM_SOAPEnvelope;

class QBX_API HTTPSOAPServerHelper {
 public:
  enum ServerMode : int { Standalone = 0, ApplicationServer = 1 };
  struct Request {
    const char* path = nullptr;        // owned by the HTTP connection object
    const char* soapAction = nullptr;  // owned by the HTTP connection object
    VXM_SOAPEnvelope* envelope = nullptr;  // taken over by the caller
  };

  // Throws transport::HTTPServerException ("No valid server mode", or the
  // connection failure of the constructor).
  static HTTPSOAPServerHelper* CreateServer(int mode, const char* host, int port);
  virtual ~HTTPSOAPServerHelper();
  HTTPSOAPServerHelper(const HTTPSOAPServerHelper&) = delete;
  HTTPSOAPServerHelper& operator=(const HTTPSOAPServerHelper&) = delete;

  // The next request, or null when it was refused at the HTTP level (the
  // answer was sent). Transport exceptions and VXM_SOAPParsingException go on.
  virtual Request* getRequest(int timeout) = 0;
  virtual void respond(VXM_SOAPEnvelope* envelope, int status, const char* reason) = 0;
  virtual int getMode() const = 0;
  void close();
  // The listener's port (standalone), else the application server's.
  virtual int getPort() const { return port_; }

  static int ReadDOMData(void* stream, char* buffer, int size);
  static int WriteDOMData(void* stream, const char* data, int size);
  static int FlushDOMData(void* stream);

 protected:
  HTTPSOAPServerHelper(const char* headerName, const char* host, int port);
  void processResponse(VXM_SOAPEnvelope* envelope, int status, const char* reason);
  // Steps shared by both modes after a connection is there: the checks, the
  // body, the envelope. Null after an HTTP-level answer.
  Request* readRequest();
  // Sends a bare status line answer; each mode adds what it must around it.
  virtual void refuse(int status, const char* reason) = 0;
  const char* checkRequest(int& status);

  transport::HTTPServerConnection* http_;
  transport::Connection* client_ = nullptr;
  Request request_;
  int port_;
  uint64_t bodyRead_ = 0;
};

class QBX_API HTTPSOAPServerHelperImpl : public HTTPSOAPServerHelper {
 public:
  HTTPSOAPServerHelperImpl(const char* host, int port);
  ~HTTPSOAPServerHelperImpl() override;
  Request* getRequest(int timeout) override;
  void respond(VXM_SOAPEnvelope* envelope, int status, const char* reason) override;
  int getMode() const override { return Standalone; }
  int getPort() const override;

 protected:
  void refuse(int status, const char* reason) override;

 private:
  transport::ServerListener* listener_ = nullptr;
};

class QBX_API HTTPSOAPAsHelperImpl : public HTTPSOAPServerHelper {
 public:
  HTTPSOAPAsHelperImpl(const char* host, int port);
  ~HTTPSOAPAsHelperImpl() override = default;
  Request* getRequest(int timeout) override;
  void respond(VXM_SOAPEnvelope* envelope, int status, const char* reason) override;
  int getMode() const override { return ApplicationServer; }

 protected:
  void refuse(int status, const char* reason) override;
};

}  // namespace webservice
