// Answer heads a server sends to the HTTP client with automatic cookies on:
// up to four answers read one after the other on one connection (status
// line, interim answers, fields, Set-Cookie values), each Set-Cookie stored
// in the object's session store or the process jar, and each next request
// written with the Cookie field those stores give. The first byte picks the
// URL requested. Then every stored cookie must have its domain and a path
// beginning with "/", and the stores must answer a few other URLs. No
// crash, no overread, no leak.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Converter.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/HTTPClientConnection.h"
#include "net/Cookie.h"
#include "net/URL.h"
#include "../tests/nwx/pair_connection.h"

using namespace transport;

namespace {

const char* const kUrls[] = {"http://pair/", "http://pair/a/b?q=1", "http://www.shop.test/x/y",
                             "http://shop.test/admin/", "http://127.0.0.1:8080/p", "http://localhost/"};

int start() {
  ConverterDefaultInitialize("UTF-8");
  TransportLib::GetInstance()->initialize("UTF-8", "SSLv23", NWX_IP_ANY);
  return 0;
}

void checkStore(const CookieManager& store) {
  for (unsigned i = 0; i < store.count(); ++i) {
    const HTTPServerCookie* c = store.at(i);
    if (!c->getName() || !c->getValue() || !c->getDomain() || !c->getPath() || c->getPath()[0] != '/' ||
        c->getCreation() == 0)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int started = start();
  (void)started;
  if (size < 1 || size > 65536) return 0;
  CookieManager* jar = TransportLib::GetInstance()->cookieManager;
  if (jar) {
    jar->setMaxCookiesCount(0);
    jar->setMaxCookiesCount(50);
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  int room = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  for (size_t off = 1; off < size;) {
    ssize_t n = ::write(fds[1], data + off, size - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  shutdown(fds[1], SHUT_WR);
  std::unique_ptr<URL> url(URL::Create(kUrls[data[0] % (sizeof kUrls / sizeof kUrls[0])], false, true, nullptr));
  {
    nwxtest::PairConnection pair(fds[0]);
    HTTPClientConnection c(32000);
    c.setConnection(&pair);
    c.setAutoCookies(true);
    c.setKeepAlive(true);
    try {
      c.init(url.get(), nullptr);
      for (int i = 0; i < 4; ++i) {
        c.get();
        c.flush();
        c.readResponse(false);
        c.reinit();
      }
    } catch (HTTPException* e) {
      delete e;
    } catch (ConnectionException* e) {
      delete e;
    }
    checkStore(c.getSessionCookies());
    if (jar) checkStore(*jar);
    for (const char* other : kUrls) {
      std::unique_ptr<URL> u(URL::Create(other, false, true, nullptr));
      std::vector<const HTTPServerCookie*> matched;
      c.getSessionCookies().collect(*u, matched, 0);
      if (jar) jar->collect(*u, matched, 0);
    }
    c.setConnection(nullptr);
  }
  close(fds[0]);
  close(fds[1]);
  return 0;
}
