// URLs, query strings and cookies from the network: the URL parser with and
// without decoding, relative resolution against a base, the composed text
// parsed again, query strings, Cookie and Set-Cookie values and the cookie jar
// answering a request: no crash, no hang, no leak. (A decoded URL composes
// with its path as stored, decoded, so the composed text need not parse again.)
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Converter.h"
#include "TransportExceptions.h"
#include "net/Cookie.h"
#include "net/URL.h"
#include "net/URLQuery.h"

using namespace transport;

namespace {

int start() {
  if (!ConverterDefaultInitialize("UTF-8")) std::abort();
  return 0;
}

std::string composed(const URL& u) {
  VxmBuffer<char> b(64);
  u.toString(b, true);
  return std::string(b.data, b.length);
}

// The input is up to four lines: a URL, a URL resolved against the first,
// a Set-Cookie value and a Cookie value.
std::vector<std::string> fields(const uint8_t* data, size_t size) {
  std::vector<std::string> out(4);
  size_t k = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n' && k < 3) {
      k++;
      continue;
    }
    if (data[i]) out[k] += static_cast<char>(data[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int started = start();
  (void)started;
  std::vector<std::string> f = fields(data, size);
  unsigned flags = size ? data[0] : 0;

  std::unique_ptr<URL> u(URL::Create(f[0].c_str(), true, true, nullptr));
  if (u) {
    std::unique_ptr<URL> again(URL::Create(composed(*u).c_str(), true, true, nullptr));
    if (again) again->match(*u);
    VxmBuffer<char> b(16);
    u->toHostAndPort(b);
    u->toDocument(b, flags & 1);
    u->getFilename();
    u->getNbDirectories();
  }
  std::unique_ptr<URL> loose(URL::Create(f[0].c_str(), flags & 2, false, "http"));
  std::unique_ptr<URL> raw(URL::CreateRaw(f[1].c_str(), false, nullptr));
  if (u && raw) {
    std::unique_ptr<URL> resolved(URL::Create(*u, *raw));
    if (resolved) {
      resolved->normalize();
      composed(*resolved);
    }
  }
  if (loose) {
    loose->normalize();
    loose->appendDir(f[1].data(), static_cast<unsigned>(f[1].size()));
    loose->setFilename(f[2].c_str());
    composed(*loose);
  }

  // The query code reports a malformed item by throwing, as its callers expect.
  try {
    URLQuery q;
    q.urlDecodeQueryString(f[1].c_str());
  } catch (URLException* e) {
    delete e;
  }
  try {
    URLQuery split;
    split.urlSplitQueryString(f[1].c_str());
  } catch (URLException* e) {
    delete e;
  }

  std::string setCookie = f[2];
  std::unique_ptr<HTTPServerCookie> server(HTTPServerCookie::ParseSetCookieValue(setCookie.data()));
  std::unique_ptr<HTTPClientCookie> client(HTTPClientCookie::ParseCookieValue(f[3].c_str(), flags & 4));
  if (client) {
    VxmBuffer<char> b(16);
    client->serializeCookie(b);
  }
  if (server) {
    VxmBuffer<char> b(16);
    server->serializeParams(b);
    URL* at = u ? u.get() : loose.get();
    if (at) {
      CookieManager jar;
      jar.registerPersistentCookie(*at, *server, std::time(nullptr));
      ClientCookieList list;
      jar.retrieveMatchingList(*at, list);
      for (uint32_t i = 0; i < list.size(); i++) delete list[i];
    }
  }
  return 0;
}
