// Raw TCP request and response: the flag rules of the request/response pair
// and the mapping of connection failures to their error codes.
#include "net/TCPRequest.h"

#include <memory>

#include "TransportExceptions.h"
#include "net/BufferedConnection.h"
#include "net/NetErrorsGuard.h"
#include "net/TCPNetConnection.h"

namespace transport {

namespace {

// Stores code 11 with the exception's message and deletes the exception.
void storeConnectionError(NetErrors& errors, ConnectionException* e) {
  // Connection exceptions are thrown as pointers, so the catcher owns them; hold frees this one
  // after its message has been read.
  std::unique_ptr<ConnectionException> hold(e);
  errors.setLastError(NetErrors::ConnectionError, e->getMessage());
}

}  // namespace

Request* NewTCPRequest(Config* config, URL* url) {
  // The configuration wins when both are given; the URL is used only without one.
  return config ? new TCPRequest(config) : new TCPRequest(url);
}

TCPRequest::TCPRequest(URL* url) : Request(new TCPNetConnection(url)) {}

TCPRequest::TCPRequest(Config* config) : Request(new TCPNetConnection(config)) {}

// The cast holds because both constructors hand a TCPNetConnection to the base class.
TCPNetConnection* TCPRequest::getTCPNetConnection() const { return static_cast<TCPNetConnection*>(connection); }

void TCPRequest::setKeepConnection(bool on) { getTCPNetConnection()->setKeepConnection(on); }

// Serves a request without a body: it connects and, unless the connection is kept, half-closes.
// The three checks keep it from mixing with a request stream that is open or already ended.
bool TCPRequest::doRequest() {
  if (sent) return setLastError(AlreadySent), false;
  if (streamBegun) return setLastError(StreamOpen), false;
  if (streamEnded) return setLastError(RequestStreamEnded), false;
  try {
    doConnect();
    if (!getTCPNetConnection()->getKeepConnection()) getTCPNetConnection()->shutdownWritingStream();
  } catch (ConnectionException* e) {
    storeConnectionError(*this, e);
    return false;
  }
  // Set only on success, so after a connection error the same request can be tried again.
  sent = 1;
  return true;
}

// Neither text argument is used: raw TCP has no header to build from them.
bool TCPRequest::beginStream(const char*, const char*) {
  if (streamBegun) return setLastError(StreamAlreadyBegun), false;
  if (sent) return setLastError(AlreadySent), false;
  try {
    doConnect();
  } catch (ConnectionException* e) {
    storeConnectionError(*this, e);
    return false;
  }
  streamBegun = true;
  dataMoved = false;
  return true;
}

int TCPRequest::writeToStream(const unsigned char* data, unsigned length) {
  return guardedTransfer(*this,
                         [&] { return getTCPNetConnection()->getBuffered()->send(data, static_cast<int>(length)); });
}

bool TCPRequest::endStream() {
  if (!streamBegun) return setLastError(StreamNotBegun), false;
  if (sent) return setLastError(AlreadySent), false;
  try {
    // Flush before the half-close: bytes still in the buffer could not be sent once the writing
    // side is shut.
    getTCPNetConnection()->flush();
    if (!getTCPNetConnection()->getKeepConnection()) getTCPNetConnection()->shutdownWritingStream();
  } catch (ConnectionException* e) {
    storeConnectionError(*this, e);
    return false;
  }
  streamEnded = true;
  sent = 1;
  return true;
}

Response* TCPRequest::getResponse(bool async) {
  if (streamBegun && !streamEnded) return setLastError(StreamOpen), nullptr;
  if (!sent) return setLastError(NotSent), nullptr;
  // An asynchronous call that finds nothing to read yet returns null with NoError. The flags are
  // untouched, so the caller can simply ask again.
  if (async && !connection->hasResponse()) return setLastError(NoError), nullptr;
  // Clearing the flags makes the request ready for its next exchange.
  streamBegun = streamEnded = dataMoved = false;
  sent = 0;
  return TCPResponse::Create(this);
}

TCPResponse::~TCPResponse() {
  // A response dropped in mid-stream still ends it, so that finish() runs and closes a socket that
  // is not kept.
  if (streamBegun && !streamEnded) endStream();
}

TCPNetConnection* TCPResponse::getTCPNetConnection() const { return static_cast<TCPNetConnection*>(connection); }

bool TCPResponse::beginStream(const char*, const char*) {
  if (!connection) return setLastError(NoConnection), false;
  // Checked before streamBegun, which stays true after the end, so a finished response reports
  // ResponseStreamEnded.
  if (streamEnded) return setLastError(ResponseStreamEnded), false;
  if (streamBegun) return setLastError(StreamAlreadyBegun), false;
  streamBegun = true;
  dataMoved = false;
  return true;
}

int TCPResponse::readFromStream(unsigned char* buffer, unsigned size) {
  // This refusal returns -1 without setting an error code.
  if (!connection || !streamBegun) return -1;
  return guardedTransfer(*this,
                         [&] { return getTCPNetConnection()->getBuffered()->receive(buffer, static_cast<int>(size)); });
}

bool TCPResponse::endStream() {
  if (!connection) return setLastError(NoConnection), false;
  if (!streamBegun) return setLastError(StreamNotBegun), false;
  if (streamEnded) return setLastError(ResponseStreamEnded), false;
  try {
    connection->finish(false);
  } catch (ConnectionException* e) {
    storeConnectionError(*this, e);
    return false;
  }
  // If finish() throws, the stream stays open and endStream() can be called again.
  streamEnded = true;
  return true;
}

}  // namespace transport
