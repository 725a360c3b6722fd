// A transport connection over one end of a socket pair, for the tests (and
// the HTTP fuzz target) that feed the transport's layers bytes without a
// network: it never connects, has no TLS and no proxy, and names its host
// "pair".
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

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

// A socket pair whose first end is the connection of the layer under test.
// The other end has sent the given bytes and ended its writing (the socket
// buffers made room bytes large first, when room is given), and reads back
// what the layer wrote.
struct FedPair {
  explicit FedPair(const std::string& bytes, int room = 0) {
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    if (room) {
      setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
      setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    (void)!::write(fds[1], bytes.data(), bytes.size());
    ::shutdown(fds[1], SHUT_WR);
    pair = std::make_unique<PairConnection>(fds[0]);
  }
  ~FedPair() { ::close(fds[1]); }
  // Everything the layer wrote: ends the connection's writing, then reads
  // the other end to its end.
  std::string sent() {
    pair->shutdown(transport::Connection::WRITE);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fds[1], buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int fds[2];
  std::unique_ptr<PairConnection> pair;
};

}  // namespace nwxtest
