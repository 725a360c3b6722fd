// Network input and output of the XML library: documents read from and
// written to http, https, tcp and tcps URIs through the transport.
//
// Design. A read handle is the transport response whose body streams into
// the parser; a write handle is the request whose body the serializer fills.
// A write the server answers with an authentication challenge it can meet
// (401, or 407 for a proxy) keeps its request, credentials and state, and
// tells the caller to write again (-2); the next open for write to the same
// place takes the kept request. The repetition is bounded here, whatever
// the caller does: a challenge met once and sent back unchanged ends the
// exchange, and so does a fourth challenge in a row, so a server that keeps
// refusing cannot hold a save in a loop.
#include <cstring>
#include <string>

#include "NWXLibClass.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "net/Configuration.h"
#include "net/Request.h"
#include "net/URL.h"

namespace webservice {

namespace {

const char* g_mimeType = nullptr;

// The kept write request, how many challenges it met and the last one.
transport::HTTPRequest* g_kept = nullptr;
int g_challenges = 0;
std::string g_lastChallenge;

constexpr int kMostChallenges = 3;

void ForgetKept() {
  delete g_kept;
  g_kept = nullptr;
  g_challenges = 0;
  g_lastChallenge.clear();
}

const char* ContentPattern() { return g_mimeType ? g_mimeType : "*/+xml"; }

bool KeptMatches(const char* uri) {
  transport::Config* config = g_kept->getConfig();
  transport::URL* url = g_kept->getURL();
  return (config && config->match(uri)) || (url && url->match(uri));
}

// The challenge of a 401 or 407 answer that the request may meet again:
// false when it is the one just met or one too many.
bool MayRepeat(transport::HTTPResponse* response, int status) {
  const char* header = response->getHeader(status == 401 ? "WWW-Authenticate" : "Proxy-Authenticate");
  std::string challenge = std::to_string(status) + ":" + (header ? header : "");
  if (g_challenges >= kMostChallenges || (g_challenges > 0 && challenge == g_lastChallenge)) return false;
  g_challenges++;
  g_lastChallenge = challenge;
  return true;
}

int CloseHTTPWrite(transport::HTTPRequest* request) {
  transport::Response* answer = request->endStream() ? request->getResponse(false) : nullptr;
  auto* response = dynamic_cast<transport::HTTPResponse*>(answer);
  int status = response ? response->getStatusCode() : 0;
  int result = -1;
  if (response && status >= 200 && status <= 204) {
    result = 0;
  } else if (response && ((status == 401 && response->isAuthenticateRetryNeeded()) ||
                          (status == 407 && response->isProxyAuthenticateRetryNeeded()))) {
    if (request != g_kept) {
      ForgetKept();
      g_kept = request;
    }
    if (MayRepeat(response, status)) result = -2;
  }
  delete answer;
  if (result != -2) {
    if (request == g_kept)
      ForgetKept();
    else
      delete request;
  }
  return result;
}

}  // namespace

void* NWXLib::XmlNetworkURIOpenForRead(const char* uri) {
  if (!uri) return nullptr;
  transport::Request* request = transport::Request::Create(uri);
  if (!request) return nullptr;
  if (auto* http = dynamic_cast<transport::HTTPRequest*>(request)) {
    http->setHeader("Accept", g_mimeType ? g_mimeType : "text/xml");
    transport::Response* answer = http->doRequest() ? http->getResponse(false) : nullptr;
    auto* response = dynamic_cast<transport::HTTPResponse*>(answer);
    if (!response || response->getStatusCode() != 200) {
      delete answer;
      delete request;
      return nullptr;
    }
    delete request;
    if (!response->beginStream(ContentPattern(), nullptr)) {
      delete response;
      return nullptr;
    }
    return static_cast<transport::Streaming*>(response);
  }
  // A raw tcp or tcps exchange: nothing is sent before the answer is read.
  transport::Response* response = nullptr;
  if (request->beginStream(nullptr, nullptr) && request->endStream()) response = request->getResponse(false);
  delete request;
  if (!response) return nullptr;
  if (!response->beginStream(nullptr, nullptr)) {
    delete response;
    return nullptr;
  }
  return static_cast<transport::Streaming*>(response);
}

int NWXLib::XmlNetworkURIRead(void* handle, char* buffer, int size) {
  if (!handle || !buffer || size < 0) return -1;
  auto* stream = static_cast<transport::Streaming*>(handle);
  return stream->readFromStream(reinterpret_cast<unsigned char*>(buffer), static_cast<unsigned>(size));
}

int NWXLib::XmlNetworkURICloseForRead(void* handle) {
  if (!handle) return -1;
  auto* response = dynamic_cast<transport::Response*>(static_cast<transport::Streaming*>(handle));
  int result = response && response->endStream() ? 0 : -1;
  delete response;
  return result;
}

void* NWXLib::XmlNetworkURIOpenForWrite(const char* uri) {
  if (!uri) return nullptr;
  transport::Request* request = nullptr;
  if (g_kept && KeptMatches(uri)) {
    request = g_kept;
  } else {
    ForgetKept();
    request = transport::Request::Create(uri);
    if (!request) return nullptr;
  }
  bool opened;
  if (auto* http = dynamic_cast<transport::HTTPRequest*>(request)) {
    if (request != g_kept) http->setMethod("PUT");
    opened = http->beginStream(ContentPattern(), g_mimeType ? nullptr : "text/xml");
  } else {
    opened = request->beginStream(nullptr, nullptr);
  }
  if (!opened) {
    if (request == g_kept)
      ForgetKept();
    else
      delete request;
    return nullptr;
  }
  return static_cast<transport::Streaming*>(request);
}

int NWXLib::XmlNetworkURIWrite(void* handle, const char* data, int size) {
  if (!handle || !data || size < 0) return -1;
  auto* stream = static_cast<transport::Streaming*>(handle);
  return stream->writeToStream(reinterpret_cast<const unsigned char*>(data), static_cast<unsigned>(size));
}

int NWXLib::XmlNetworkURICloseForWrite(void* handle) {
  if (!handle) return -1;
  auto* request = dynamic_cast<transport::Request*>(static_cast<transport::Streaming*>(handle));
  if (!request) return -1;
  if (auto* http = dynamic_cast<transport::HTTPRequest*>(request)) return CloseHTTPWrite(http);
  int result = request->endStream() ? 0 : -1;
  delete request;
  return result;
}

void NWXLib::XmlNetworkURIChangeMimeType(const char* mime) { g_mimeType = mime; }

void NWXLib::XmlNetworkRelease() {
  ForgetKept();
  g_mimeType = nullptr;
}

}  // namespace webservice
