// One step of an exchange with the transport's exceptions turned into the
// error record of its request or response.
#pragma once

#include <memory>

#include "TransportExceptions.h"
#include "net/Request.h"

namespace transport {

// Runs fn (returning bool); a connection failure records ConnectionError, an
// HTTP or URL failure HTTPError, each with the exception's message, and
// gives false.
template <class Fn>
bool guardedStep(NetErrors& errors, Fn fn) {
  try {
    return fn();
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    errors.setLastError(NetErrors::ConnectionError, e->getMessage());
  } catch (HTTPException* e) {
    std::unique_ptr<HTTPException> hold(e);
    errors.setLastError(NetErrors::HTTPError, e->getMessage());
  } catch (URLException* e) {
    std::unique_ptr<URLException> hold(e);
    errors.setLastError(NetErrors::HTTPError, e->getMessage());
  }
  return false;
}

// One transfer of a streamed body: fn sends or receives and returns the
// bytes moved. A peer that shut down ends the stream: 0 once data moved,
// otherwise -1, with PeerShutdown when the stream could be ended. Other
// connection failures record ConnectionError, HTTP failures HTTPError, each
// with the exception's message, and give -1.
template <class Stream, class Fn>
int guardedTransfer(Stream& stream, Fn fn) {
  try {
    int n = fn();
    stream.dataMoved = true;
    return n;
  } catch (ConnectionShutDownException* e) {
    delete e;
    if (stream.dataMoved) return 0;
    if (stream.endStream()) stream.setLastError(NetErrors::PeerShutdown);
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    stream.setLastError(NetErrors::ConnectionError, e->getMessage());
  } catch (HTTPException* e) {
    std::unique_ptr<HTTPException> hold(e);
    stream.setLastError(NetErrors::HTTPError, e->getMessage());
  }
  return -1;
}

}  // namespace transport
