// Proxy handles: host resolution once per proxy, the remembered working
// address, and per-connection handles on shared proxies.
#include "net/Proxy.h"

#include <sys/socket.h>

#include <cstdio>

#include "TransportExceptions.h"

namespace transport {

Proxy::~Proxy() = default;

ProxyImpl::ProxyImpl(SchemeType s, const char* host, unsigned short port)
    : scheme(s), addressList(nullptr), validAddress(nullptr) {
  char service[8];
  std::snprintf(service, sizeof service, "%hu", port);
  addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  if (!host || getaddrinfo(host, service, &hints, &addressList) != 0) {
    addressList = nullptr;
    char text[1100];
    std::snprintf(text, sizeof text, "Name resolution failed for '%.1024s'", host ? host : "");
    throw new ConnectionIOException("ProxyImpl::ProxyImpl()", text);
  }
}

ProxyImpl::~ProxyImpl() {
  if (addressList) freeaddrinfo(addressList);
}

void ProxyImpl::setValidAddressInfo(const addrinfo* entry) {
  // Only an entry of this proxy's own list may be remembered.
  for (const addrinfo* a = addressList; a; a = a->ai_next) {
    if (a == entry) {
      validAddress = entry;
      return;
    }
  }
}

RefProxy::RefProxy(Proxy* proxy) : target(nullptr) {
  if (!proxy) throw new ConnectionException("RefProxy", "No proxy set");
  target = proxy->getType() == kReference ? static_cast<RefProxy*>(proxy)->target : proxy;
}

RefProxy::~RefProxy() = default;

}  // namespace transport
