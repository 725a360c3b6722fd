// OCSP responder client of the transport: the DER request sent by HTTP POST
// to the responder, the DER answer handed back to the security library.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "TransportLib.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "net/URL.h"

namespace transport {

// Answers 1 with the response in a malloc'd buffer (the caller frees it),
// else 0. Only http and https responders are called; the settings' time-outs
// and response bound apply as for every request.
int TransportLib::DefaultOCSPHandler(const char* responderURL, unsigned char* request, int requestLength,
                                     unsigned char** response, int* responseLength) {
  if (!response || !responseLength || !request || requestLength <= 0) return 0;
  *response = nullptr;
  *responseLength = 0;
  std::unique_ptr<Request> sender(Request::Create(responderURL));
  if (!sender) return 0;
  const URL* url = sender->getURL();
  if (!url || (url->scheme != URL::HTTP && url->scheme != URL::HTTPS)) return 0;
  auto* http = static_cast<HTTPRequest*>(sender.get());
  if (!http->setMethod("POST") || !http->setHeader("Accept", "application/ocsp-response")) return 0;
  if (!http->writeAll(request, static_cast<unsigned>(requestLength), nullptr, "application/ocsp-request")) return 0;
  std::unique_ptr<Response> answer(http->getResponse(false));
  auto* httpAnswer = static_cast<HTTPResponse*>(answer.get());
  if (!httpAnswer || httpAnswer->getStatusCode() != 200) return 0;
  unsigned length = 0;
  unsigned char* data = httpAnswer->readAll(&length, nullptr, nullptr);
  if (!data) return 0;
  if (length == 0 || length > 0x7fffffffu) {
    std::free(data);
    return 0;
  }
  *response = data;
  *responseLength = static_cast<int>(length);
  return 1;
}

}  // namespace transport
