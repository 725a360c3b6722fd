// Raw TCP request and response: the request/response pair over tcp and tcps
// URLs, bytes written to the server and its answer read until it closes.
#pragma once

#include "net/Request.h"
#include "qbx_export.h"

namespace transport {

class TCPNetConnection;

class QBX_API TCPRequest : public Request {
 public:
  explicit TCPRequest(URL* url);
  explicit TCPRequest(Config* config);
  ~TCPRequest() override = default;

  void setKeepConnection(bool on);
  bool doRequest();
  bool beginStream(const char* pattern, const char* second) override;
  int writeToStream(const unsigned char* data, unsigned length) override;
  bool endStream() override;
  Response* getResponse(bool async) override;
  TCPNetConnection* getTCPNetConnection() const;
};

class QBX_API TCPResponse : public Response {
 public:
  static TCPResponse* Create(TCPRequest* request) { return new TCPResponse(request); }
  ~TCPResponse() override;

  TCPNetConnection* getTCPNetConnection() const;
  bool beginStream(const char* pattern, const char* second) override;
  int readFromStream(unsigned char* buffer, unsigned size) override;
  bool endStream() override;

 private:
  explicit TCPResponse(TCPRequest* request) : Response(request) {}
};

}  // namespace transport
