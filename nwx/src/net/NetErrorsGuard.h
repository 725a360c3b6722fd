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

}  // namespace transport
