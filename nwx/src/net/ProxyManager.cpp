// Proxy settings: global proxies with their bypass lists, user proxies, and
// the manager of both.
#include "net/ProxyManager.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/AuthenticateManager.h"

namespace transport {

namespace {

const char kLoopbackName[] = "localhost";

bool isIPv4Prefix(const std::string& entry) {
  for (char c : entry)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  return true;
}

// Splits at "." and drops empty pieces.
std::vector<std::string> labels(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // Text without a final dot still yields its last label: dot becomes the size, start moves one
  // past it and the loop ends. "10." gives just "10".
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    if (dot > start) out.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

// True when the entry's labels begin the host's labels. Octets compare as
// numbers so that "010." and "10." agree.
bool labelPrefix(const std::string& entry, const std::string& host, bool numeric) {
  std::vector<std::string> e = labels(entry), h = labels(host);
  // An entry of dots alone has no labels and would otherwise match every host; the size check also
  // keeps h[i] in range below.
  if (e.empty() || e.size() > h.size()) return false;
  for (size_t i = 0; i < e.size(); i++) {
    if (numeric) {
      if (e[i].size() > 3 || std::atoi(e[i].c_str()) != std::atoi(h[i].c_str())) return false;
    } else if (strcasecmp(e[i].c_str(), h[i].c_str()) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

GlobalProxy::GlobalProxy(SchemeType s, const char* host, unsigned short port, const char* bypassList)
    : ProxyImpl(s, host, port) {
  if (!bypassList) return;
  std::string list(bypassList);
  size_t start = 0;
  // Empty pieces, as in "a;;b", are dropped; the rest is stored as written, spaces included.
  while (start <= list.size()) {
    size_t semi = list.find(';', start);
    if (semi == std::string::npos) semi = list.size();
    if (semi > start) bypass.push_back(list.substr(start, semi - start));
    start = semi + 1;
  }
}

bool GlobalProxy::matchRestriction(const char* hostText) const {
  if (!hostText) return false;
  std::string host(hostText);
  // inet_pton takes no brackets, so "[::1]" must become "::1" to be recognised as an IPv6 literal.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (strcasecmp(host.c_str(), kLoopbackName) == 0) return true;
  in_addr v4;
  in6_addr v6;
  bool hostV4 = inet_pton(AF_INET, host.c_str(), &v4) == 1;
  bool hostV6 = !hostV4 && inet_pton(AF_INET6, host.c_str(), &v6) == 1;
  for (const std::string& entry : bypass) {
    // The entry's form picks one branch, with no fall-through: "10." is never tried as a name
    // prefix against "10.evil.example".
    if (isIPv4Prefix(entry)) {
      if (hostV4 && labelPrefix(entry, host, true)) return true;
    } else if (entry.find(':') != std::string::npos) {
      in6_addr e;
      // Comparing the binary form lets different spellings agree, such as "::1" and
      // "0:0:0:0:0:0:0:1".
      if (hostV6 && inet_pton(AF_INET6, entry.c_str(), &e) == 1 && std::memcmp(&e, &v6, sizeof e) == 0) return true;
    } else if (!hostV4 && !hostV6 && labelPrefix(entry, host, false)) {
      return true;
    }
  }
  return false;
}

ProxyManager::~ProxyManager() {
  delete globalProxies[0];
  delete globalProxies[1];
}

bool ProxyManager::createGlobalProxy(Proxy::SchemeType scheme, const char* location, const char* bypassList) {
  // The scheme is checked first because it indexes a two-element array; a proxy already set is
  // kept, not replaced.
  if ((scheme != Proxy::HTTP && scheme != Proxy::HTTPS) || globalProxies[scheme] || !location) return false;
  std::string host(location);
  unsigned short port = scheme == Proxy::HTTPS ? 443 : 80;
  size_t colon = host.find(':');
  if (colon != std::string::npos) {
    // The port is read before resize cuts it off: "proxy:8080" gives 8080, then "proxy".
    port = static_cast<unsigned short>(std::atoi(host.c_str() + colon + 1));
    host.resize(colon);
  }
  try {
    globalProxies[scheme] =
        new GlobalProxy(scheme, host.c_str(), port, bypassList && *bypassList ? bypassList : nullptr);
  } catch (ConnectionException* e) {
    // ProxyImpl throws a heap object, which the handler must free. The slot is still null, so a
    // later call can try again.
    delete e;
    return false;
  }
  return true;
}

bool ProxyManager::setGlobalAuthenticate(Proxy::SchemeType scheme, const char* credentialID) {
  if ((scheme != Proxy::HTTP && scheme != Proxy::HTTPS) || !globalProxies[scheme] || !credentialID ||
      !*credentialID)
    return false;
  AuthenticateManager* credentials = TransportLib::GetInstance()->authenticateManager;
  Authenticate* credential = credentials ? credentials->getAuthenticate(credentialID) : nullptr;
  // An unknown ID still passes null on to the proxy, whereas the early return above leaves the
  // proxy untouched.
  globalProxies[scheme]->setAuthenticate(credential);
  return credential != nullptr;
}

// The manager keeps ownership and deletes the proxy in its destructor, so callers must not.
GlobalProxy* ProxyManager::getGlobalProxy(const char* schemeName) const {
  if (!schemeName) return nullptr;
  if (strcasecmp(schemeName, "http") == 0) return globalProxies[Proxy::HTTP];
  if (strcasecmp(schemeName, "https") == 0) return globalProxies[Proxy::HTTPS];
  return nullptr;
}

UserProxy* ProxyManager::createUserProxy(const char* host, unsigned short port) {
  try {
    return new UserProxy(host, port);
  } catch (ConnectionException* e) {
    delete e;
    return nullptr;
  }
}

}  // namespace transport
