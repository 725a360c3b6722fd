// Proxy settings: the process-wide proxies for http and https URLs with the
// hosts that bypass them (GlobalProxy), the per-request proxy (UserProxy),
// and the manager that holds the first and makes the second.
#pragma once

#include <string>
#include <vector>

#include "net/Proxy.h"
#include "qbx_export.h"

namespace transport {

// Design. The bypass list is ";"-separated. An entry made of digits and dots
// ("10.", "192.168.1") is an IPv4 address prefix in whole octets, matched
// only against an address literal; an entry holding ":" is an IPv6 address,
// matched against an equal literal; any other entry is a host-name prefix
// in whole labels, compared without regard to case ("intra." covers
// "Intra.example", not "intranet.example"; "10." never covers
// "10.evil.example"). "localhost" always bypasses.
class QBX_API GlobalProxy : public ProxyImpl {
 public:
  // Throws as ProxyImpl when the host cannot be resolved.
  GlobalProxy(SchemeType scheme, const char* host, unsigned short port, const char* bypassList);
  int getType() const override { return kGlobal; }
  bool matchRestriction(const char* host) const override;
  int getBypassCount() const { return static_cast<int>(bypass.size()); }

 private:
  std::vector<std::string> bypass;
};

class QBX_API UserProxy : public ProxyImpl {
 public:
  UserProxy(const char* host, unsigned short port) : ProxyImpl(UNKNOWN, host, port) {}
  int getType() const override { return kUser; }
  bool matchRestriction(const char*) const override { return true; }
  void setScheme(SchemeType s) { scheme = s; }
};

class QBX_API ProxyManager {
 public:
  ProxyManager() = default;
  ProxyManager(const ProxyManager&) = delete;
  ProxyManager& operator=(const ProxyManager&) = delete;
  virtual ~ProxyManager();

  // location: "host" or "host:port" (80 for http, 443 for https without a
  // port). False for UNKNOWN, a scheme that has its proxy, or a host that
  // does not resolve.
  bool createGlobalProxy(Proxy::SchemeType scheme, const char* location, const char* bypassList);
  bool setGlobalAuthenticate(Proxy::SchemeType scheme, const char* credentialID);
  // "http" or "https" in any letter case; null otherwise or when not set.
  GlobalProxy* getGlobalProxy(const char* schemeName) const;
  // Owned by the caller; null when the host does not resolve.
  UserProxy* createUserProxy(const char* host, unsigned short port);

 private:
  GlobalProxy* globalProxies[2] = {nullptr, nullptr};
};

}  // namespace transport
