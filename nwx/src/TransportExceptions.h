// Transport exceptions: the three families thrown by pointer by the
// transport (connections, HTTP, URLs). The catcher owns the object; hold it in
// a std::unique_ptr from the catch on so that every path deletes it.
#pragma once

#include "qbx_export.h"

namespace transport {

class QBX_API ConnectionException {
 public:
  ConnectionException(const char* where, const char* message);
  virtual ~ConnectionException();
  const char* getMessage() const { return message; }
  const char* getClassName() const { return className; }
  int getErrorCode() const { return errorCode; }
  void addMessage(const char* text);
  // The message passes to the caller (free() it); the field is cleared.
  char* adoptMessage();

 protected:
  char* className;
  char* message;
  int errorCode;

 private:
  ConnectionException(const ConnectionException&) = delete;
  ConnectionException& operator=(const ConnectionException&) = delete;
};

class QBX_API HTTPException {
 public:
  // status: what a server answers a request refused with this failure (0:
  // the kind's own, see HTTPServer::StatusForException).
  HTTPException(const char* where, const char* message, int status = 0);
  virtual ~HTTPException();
  const char* getMessage() const { return message; }
  int getStatus() const { return status; }
  const char* getClassName() const { return className; }
  void addMessage(const char* text);

 protected:
  char* className;
  char* message;
  int status;

 private:
  HTTPException(const HTTPException&) = delete;
  HTTPException& operator=(const HTTPException&) = delete;
};

class QBX_API URLException {
 public:
  URLException(const char* where, const char* message);
  virtual ~URLException();
  const char* getMessage() const { return message; }
  const char* getClassName() const { return className; }
  void addMessage(const char* text);

 protected:
  char* className;
  char* message;

 private:
  URLException(const URLException&) = delete;
  URLException& operator=(const URLException&) = delete;
};

#define QBX_TRANSPORT_EXCEPTION(Name, Base)                                       \
  class QBX_API Name : public Base {                                              \
   public:                                                                        \
    Name(const char* where, const char* message) : Base(where, message) {}       \
  };

QBX_TRANSPORT_EXCEPTION(ConnectionIOException, ConnectionException)
QBX_TRANSPORT_EXCEPTION(ConnectionShutDownException, ConnectionIOException)
QBX_TRANSPORT_EXCEPTION(ConnectionTimeOutException, ConnectionException)
// The wait for a request ended for the program's terminate function.
QBX_TRANSPORT_EXCEPTION(ConnectionWaitEndedException, ConnectionTimeOutException)
QBX_TRANSPORT_EXCEPTION(ConnectionInterruptException, ConnectionException)
QBX_TRANSPORT_EXCEPTION(ConnectionOverflowException, ConnectionException)
#define QBX_HTTP_EXCEPTION(Name, Base)                                                        \
  class QBX_API Name : public Base {                                                      \
   public:                                                                                \
    Name(const char* where, const char* message, int status = 0) : Base(where, message, status) {} \
  };

QBX_HTTP_EXCEPTION(HTTPAuthenticateException, HTTPException)
QBX_HTTP_EXCEPTION(HTTPKeepAliveException, HTTPException)
QBX_HTTP_EXCEPTION(HTTPClientException, HTTPException)
QBX_HTTP_EXCEPTION(HTTPServerException, HTTPException)
QBX_HTTP_EXCEPTION(HTTPPayLoadException, HTTPException)
QBX_TRANSPORT_EXCEPTION(HTTPMultipartException, HTTPException)
QBX_TRANSPORT_EXCEPTION(HTTPRegexException, HTTPException)

#undef QBX_TRANSPORT_EXCEPTION

}  // namespace transport
