// A transport connection over one end of a socket pair, for the tests (and
// the HTTP fuzz target) that feed the transport's layers bytes without a
// network: it never connects, has no TLS and no proxy, and names its host
// "pair".
#pragma once

#include "net/Connection.h"

namespace nwxtest {

struct PairConnection : transport::TCPConnection {
  explicit PairConnection(int fd) { sock = fd; }
  void connect(int) override {}
  bool createSecureConnection(const transport::SecurityID*, const char*, bool) override { return false; }
  bool isSecured() const override { return false; }
  const char* getHost() const override { return "pair"; }
  int getPort() const override { return 0; }
  void setProxy(transport::Proxy*) override {}
  transport::Proxy* getProxy() const override { return nullptr; }
};

}  // namespace nwxtest
