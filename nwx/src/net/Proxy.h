// Proxy handles: the abstract proxy a client connection goes through, its
// partial implementation that resolves the host once and remembers the
// address that worked, and the per-connection handle with its own
// credentials.
#pragma once

#include <netdb.h>

#include "http/Authenticate.h"
#include "qbx_export.h"

namespace transport {

// Every proxy can answer a 407 challenge: its credential state is the base.
class QBX_API Proxy : public AuthenticateInterface {
 public:
  enum SchemeType { HTTP = 0, HTTPS = 1, UNKNOWN = 2 };  // UNKNOWN: a user proxy before it connects
  enum Kind { kGlobal = 0, kUser = 1, kReference = 2 };

  ~Proxy() override;
  virtual const addrinfo* getAddressInfo() const = 0;
  virtual SchemeType getScheme() const = 0;
  virtual int getType() const = 0;
  // True when host must not go through this proxy.
  virtual bool matchRestriction(const char* host) const = 0;
  // Records the entry of getAddressInfo's list through which a connection
  // succeeded; later connections start there.
  virtual void setValidAddressInfo(const addrinfo* entry) = 0;
};

class QBX_API ProxyImpl : public Proxy {
 public:
  // Resolves host and port once (IPv4 and IPv6 answers, TCP). Throws
  // ConnectionIOException "Name resolution failed for '<host>'".
  ProxyImpl(SchemeType scheme, const char* host, unsigned short port);
  ~ProxyImpl() override;
  const addrinfo* getAddressInfo() const override { return validAddress ? validAddress : addressList; }
  SchemeType getScheme() const override { return scheme; }
  void setValidAddressInfo(const addrinfo* entry) override;

 protected:
  SchemeType scheme;
  addrinfo* addressList;
  const addrinfo* validAddress;
};

// A handle on a shared proxy for one connection, with that connection's
// own proxy credentials. Handles never chain: a handle made on a handle
// points at the shared proxy.
class QBX_API RefProxy : public Proxy {
 public:
  // Throws ConnectionException "No proxy set" for a null proxy.
  explicit RefProxy(Proxy* proxy);
  ~RefProxy() override;
  const addrinfo* getAddressInfo() const override { return target->getAddressInfo(); }
  SchemeType getScheme() const override { return target->getScheme(); }
  int getType() const override { return kReference; }
  bool matchRestriction(const char* host) const override { return target->matchRestriction(host); }
  void setValidAddressInfo(const addrinfo* entry) override { target->setValidAddressInfo(entry); }
  Proxy* getTarget() const { return target; }

 private:
  Proxy* target;
};

}  // namespace transport
