// The two concrete HTTP endpoints of the engine: the standalone listener
// (one accepted connection per request) and the connection to the
// application-server proxy (requests one after the other on it).
#pragma once

#include <string>

#include "qbx_export.h"
#include "webservice/HTTPServer.h"

namespace transport {
class ServerListener;
}

namespace webservice {

class QBX_API HTTPServerImpl : public HTTPServer {
 public:
  HTTPServerImpl(transport::ServerListener* listener, const char* host, int port);
  xmlDocPtr readXMLDomRequest() override;
  xmlDocPtr readXMLDomRequestWithoutDoctype(bool* doctype) override;
  ~HTTPServerImpl() override;
  // Takes, within timeout seconds (-1: no limit), the next client whose
  // request head the listener has read (TCPServerListener: clients that are
  // silent or slow wait there, each within its own deadline, and delay no
  // one); the rest of its body must then come at the listener's minimum
  // rate, and each read waits no longer than the server read/write time-out.
  bool beginRequest(int timeout) override;
  int getMode() override { return Standalone; }
  void endRequest(bool flush) override;
  void kill() override;
  StringBuffer* readTextRequest() override;
  bool readBlobRequest(BlobInterface& value) override;
  StringBuffer* readFileRequest() override;
  void respondError(int status, const char* description, const char* contentType, xmlDocPtr doc) override;
  QbxXmlStaxReader* readXMLStaxRequest() override;
  QbxXmlStaxReader* readXMLStaxRequestWithoutDoctype(bool* doctype) override;

  transport::ServerListener* listener;
};

class QBX_API HTTPServerAsImpl : public HTTPServer {
 public:
  HTTPServerAsImpl(transport::Connection* connection, const char* host, int port);
  xmlDocPtr readXMLDomRequest() override;
  xmlDocPtr readXMLDomRequestWithoutDoctype(bool* doctype) override;
  ~HTTPServerAsImpl() override;
  bool beginRequest(int timeout) override;
  int getMode() override { return ApplicationServer; }
  void endRequest(bool flush) override;
  void kill() override;
  StringBuffer* readTextRequest() override;
  bool readBlobRequest(BlobInterface& value) override;
  StringBuffer* readFileRequest() override;
  void respondError(int status, const char* description, const char* contentType, xmlDocPtr doc) override;
  QbxXmlStaxReader* readXMLStaxRequest() override;
  QbxXmlStaxReader* readXMLStaxRequestWithoutDoctype(bool* doctype) override;

  // Milliseconds the next attempt to reach the front server waits first.
  int reconnectDelay() const { return backOff; }

 private:
  // Connects to the front server again after the connection was lost
  // (kill): each attempt waits first, from nothing the first time to 5 s,
  // doubling, for at most half of what is left of the wait's time-out in
  // milliseconds (-1: no limit), so that the connect has the other half;
  // ConnectionTimeOutException when the time-out passes. The delay goes back
  // to nothing only when a request comes in, so a front server that takes
  // the connection and drops it at once is not called in a busy loop.
  // A front server that refuses kAttemptsBeforeDown attempts in a row
  // (about 1.5 s of pauses from a lost connection: it no longer listens) is
  // gone: ConnectionShutDownException "Connection to Application Server is
  // closed", which the dispatcher reports as the lost connection (-2).
  // Each connect has what is left of the wait and no more (no limit: the
  // system's own); one left unanswered that long counts as refused when it
  // had kSilentAttempt milliseconds or more (far beyond a round trip to a
  // front server), so a host gone from the network is gone after
  // kAttemptsBeforeDown such waits.
  void reconnect(long long timeoutMs);

  static constexpr int kAttemptsBeforeDown = 5;
  static constexpr long long kSilentAttempt = 250;
  std::string frontHost;
  int frontPort;
  int backOff = 0;
  int failedAttempts = 0;
};

}  // namespace webservice

