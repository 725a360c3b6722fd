// Request and response pair of every outgoing exchange, the streaming
// interfaces they implement, their error record and the request factory.
#pragma once

#include "VxmBuffer.h"
#include "qbx_export.h"

namespace transport {

class Config;
class NetConnection;
class Response;
class URL;

class QBX_API StreamingInterface {
 public:
  virtual int writeToStream(const unsigned char* data, unsigned length) = 0;
  virtual int readFromStream(unsigned char* buffer, unsigned size) = 0;
  virtual ~StreamingInterface() = default;
};

class QBX_API Streaming : public StreamingInterface {
 public:
  virtual bool beginStream(const char* pattern, const char* second) = 0;
  virtual bool endStream() = 0;
};

// The failure record of requests, responses and the server-side request:
// the callers read code and message directly.
class QBX_API NetErrors {
 public:
  enum ErrorCodes {
    NoError = 0,
    NotSent = 1,
    RequestStreamEnded = 2,
    AlreadySent = 3,
    NoConnection = 4,
    PeerShutdown = 5,
    ResponseStreamEnded = 6,
    StreamOpen = 7,
    StreamNotBegun = 8,
    StreamAlreadyBegun = 9,
    InvalidArgument = 10,
    ConnectionError = 11,
    HTTPError = 12,
    ConversionError = 13,
    ProxyRefused = 14,
  };

  NetErrors() : code(NoError), message(256) { message.append("", 1); }
  // Stores the code; the message becomes a copy of text, or empty for null.
  void setLastError(ErrorCodes newCode, const char* text);
  // Stores the code and empties the message.
  void setLastError(ErrorCodes newCode) { setLastError(newCode, nullptr); }
  const char* getMessage() const { return message.data; }

  ErrorCodes code;
  VxmBuffer<char> message;  // zero-terminated, the zero counted in length
};

class QBX_API Request : public Streaming, public NetErrors {
 public:
  // A new HTTP or TCP request for a URL or configured alias; null for a null
  // text, a configuration without URL, an unparsable URL or a scheme other
  // than http, https, tcp and tcps.
  static Request* Create(const char* text);

  explicit Request(NetConnection* connection);
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() override;

  int readFromStream(unsigned char*, unsigned) override { return -1; }
  virtual void responseDestroyed(Response* response);
  virtual URL* getURL() const;
  virtual Config* getConfig() const;
  virtual void setReadWriteTimeOut(int seconds);
  virtual void setConnectionTimeOut(int seconds);
  virtual void setMaximumResponseLength(int units);
  virtual Response* getResponse(bool async) = 0;

  // Makes sure the request has a connection it may use and connects it.
  bool doConnect();
  void notifyRequestDestroyed();

  bool streamBegun = false;
  bool streamEnded = false;
  bool dataMoved = false;
  Response* response = nullptr;
  NetConnection* connection;
  int sent = 0;
};

class QBX_API Response : public Streaming, public NetErrors {
 public:
  // Takes the request, one more reference on its connection, becomes its
  // current response and lets the connection prepare the response.
  explicit Response(Request* request);
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response() override;

  int writeToStream(const unsigned char*, unsigned) override { return -1; }
  virtual void requestDestroyed(Request* request);
  // True when the request must take a fresh connection (this response is
  // still reading the old one).
  virtual bool newRequest(Request* request);
  void setNoStreamResponse();
  void notifyResponseDestroyed();

  bool streamBegun = false;
  bool streamEnded = false;
  bool dataMoved = false;
  Request* request;
  NetConnection* connection;
};

// The concrete requests of the factory (their own families).
Request* NewHTTPRequest(Config* config, URL* url);
Request* NewTCPRequest(Config* config, URL* url);
// HTTPRequest::setAutoCookies on a request the factory made for http(s).
void SetRequestAutoCookies(Request* request, bool on);

}  // namespace transport
