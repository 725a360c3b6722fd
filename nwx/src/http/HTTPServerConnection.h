// HTTP server connection: the request line, the request URL from the Host
// field, keep-alive, the status line with the server's fields and the
// response coding; and the weighted list form of fields such as Accept.
#pragma once

#include "http/HTTPConnection.h"
#include "net/URL.h"
#include "qbx_export.h"

namespace transport {

class ConnectionException;
class HTTPException;

class QBX_API HTTPServerConnection : public HTTPConnection {
 public:
  HTTPServerConnection(const char* headerName, const char* headerValue, unsigned bodyCapacity, const char* host,
                       int port);
  ~HTTPServerConnection() override;

  // Reads the request line: exactly method SP target SP version, the method
  // one of the known ones (case-sensitive), the version HTTP/1.0 or
  // HTTP/1.1, the target a path or an absolute http(s) URL. Throws
  // HTTPServerException otherwise.
  bool readMethod();
  void updateRequestURL();
  void reset();
  // Writes the status line and prepares the server's fields. A control
  // character of the reason (CR, LF, ...) is written as a space: the reason
  // may come from a message and must not end the line or start a field.
  // A 204 or 304 answer drops the body the program writes, length and all;
  // the answer to a HEAD counts it and sends the fields alone.
  void sendResponse(int status, const char* reason, bool closeConnection);
  // A status line went out since the last reset: the answer has begun and
  // can no longer be replaced by another.
  bool isResponseStarted() const { return responseStarted; }
  // Takes back an answer begun whose bytes are all still in the send
  // buffer, so that another can replace it; false once some went out.
  bool withdrawResponse();
  void handleCompression();
  void extractMethod(char* line);

  // The status a server answers when reading a request failed with this
  // exception: 431 for an over-long line or header block, 501 for a
  // transfer coding it does not apply or an unknown method, 505 for another
  // HTTP version, 400 for any other malformed request;
  // 0 when the peer went away or the wait ended (nothing to answer).
  static int StatusForException(const ConnectionException* e);
  static int StatusForException(const HTTPException* e);

  const char* method = nullptr;
  // The request being answered is a HEAD (kept past reset, which comes
  // before the answer).
  bool headRequest = false;
  URL url;
  char* serverHeaderValue;
  char* serverHeaderName;
  CompressionMode acceptedCoding = NoCompression;

 private:
  bool responseStarted = false;
  uint64_t sentAtStatusLine = 0;
  bool absoluteTarget = false;
};

class QBX_API HTTPValuatedHeaderList {
 public:
  struct Entry {
    double weight;
    char* value;
  };

  HTTPValuatedHeaderList();
  HTTPValuatedHeaderList(const HTTPValuatedHeaderList&) = delete;
  HTTPValuatedHeaderList& operator=(const HTTPValuatedHeaderList&) = delete;
  virtual ~HTTPValuatedHeaderList();

  // Entries by weight, highest first; entries of equal weight keep their
  // order in the text.
  static HTTPValuatedHeaderList* Parse(const char* text);
  static int Compare(const void* a, const void* b);

  unsigned capacity = 16;
  unsigned count = 0;
  Entry** items;

 private:
  bool add(double weight, const char* value, size_t length);
};

}  // namespace transport
