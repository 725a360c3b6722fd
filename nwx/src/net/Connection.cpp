// Connections: TCP client and server connections, the IPv6 failure list and
// the connection factory (the listener is ServerListener.cpp).
//
// Design. Every blocking wait is a poll on the one descriptor, bounded by the
// connection's read/write time-out (the full time again after a signal), so
// descriptors above FD_SETSIZE are as good as any. A client reading a
// response may also have a time for the whole response: the reads' waits
// draw on it, and a read finding no data once it is spent fails. A signal
// that interrupts a wait or a transfer asks the interruption callback of the
// settings whether the program wants to stop; only interruptible
// connections ask. A client connection walks the resolved addresses in order and keeps the
// last failure; a time-out ends the walk at once, since later addresses of
// the same host would most likely wait as long. A host whose IPv6 connect
// was refused is remembered and its IPv6 addresses are skipped afterwards;
// a walk that skipped every address fails like a refused connect. A server
// connection handed over by the listener is non-blocking and holds its
// whole request: the bytes the listener read, then the file it kept the
// rest of a large body in; a read past them does not wait. Its sends never
// wait either: once the socket does not take bytes at once, the answer is
// queued in the listener's drain (in memory within the listener's budget,
// else in a private file) and every later byte follows it there, and the
// listener's thread sends it as the client takes it. At close the socket
// goes to the listener, which shuts its sending side once the answer is out
// and reads the client's input until it closes, so a slow client holds the
// program neither while it reads nor while it writes.
#include "net/Connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TransportExceptions.h"
#include "net/Proxy.h"
#include "net/ProxyManager.h"
#include "security/SecurityID.h"

namespace transport {

namespace {

const char kSource[] = "src/net/Connection";

// Polls fd for reading or writing; ms < 0 waits without limit. Returns
// poll's answer (errno set on -1).
int pollOneMs(int fd, bool forWrite, long long ms) {
  pollfd p{};
  p.fd = fd;
  p.events = forWrite ? POLLOUT : POLLIN;
  return poll(&p, 1, ms < 0 ? -1 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
}

int pollOne(int fd, bool forWrite, int seconds) {
  return pollOneMs(fd, forWrite, seconds < 0 ? -1 : seconds * 1000LL);
}

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void setCloseOnExec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

bool isLinkLocal(const sockaddr_in6* a) {
  return a->sin6_addr.s6_addr[0] == 0xFE && (a->sin6_addr.s6_addr[1] & 0xC0) == 0x80;
}

ConnectionManager* manager() {
  TransportLib* lib = TransportLib::GetInstance();
  if (!lib->connectionManager) lib->connectionManager = new ConnectionManager();
  return lib->connectionManager;
}

}  // namespace

bool ConnectionInterruptInterface::isInterrupted() const {
  return interruptible && TransportLib::GetInstance()->mustConnectionBeInterrupted();
}

// ---------------------------------------------------------------- TCPConnection

TCPConnection::~TCPConnection() { TCPConnection::close(); }

int TCPConnection::setBlockMode(bool blocking) {
  int nonBlocking = blocking ? 0 : 1;
  return ioctl(sock, FIONBIO, &nonBlocking);
}

void TCPConnection::setReadWriteTimeOut(int seconds) {
  readWriteTimeout = seconds;
  delayedPending = false;
  // A non-blocking socket's waits are polls bounded by readWriteTimeout.
  if (sock == -1 || nonBlocking) return;
  timeval tv{};
  tv.tv_sec = seconds < 0 ? 0 : seconds;
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void TCPConnection::setDelayedReadWriteTimeOut(int first, int later) {
  setReadWriteTimeOut(first);
  delayedPending = true;
  delayedTimeout = later;
}

int TCPConnection::getReceiveBufferSize() const {
  if (sock == -1) return -1;
  if (knownReceiveBufferSize > 0) return knownReceiveBufferSize;
  int v = 0;
  socklen_t len = sizeof v;
  if (getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &v, &len) != 0 || v <= 0) return -1;
  return v;
}

int TCPConnection::getSendBufferSize() const {
  if (sock == -1) return -1;
  if (knownSendBufferSize > 0) return knownSendBufferSize;
  int v = 0;
  socklen_t len = sizeof v;
  if (getsockopt(sock, SOL_SOCKET, SO_SNDBUF, &v, &len) != 0 || v <= 0) return -1;
  return v;
}

bool TCPConnection::canRead() const {
  return sock != -1 && (getPrereadCount() > 0 || pollOne(sock, false, 0) > 0);
}

bool TCPConnection::canWrite() const { return sock != -1 && pollOne(sock, true, 0) > 0; }

bool TCPConnection::isIdleUsable() const {
  if (sock == -1 || inputShutDown || outputShutDown || getPrereadCount() > 0) return false;
  // Bytes (or a record) the TLS session already took from the socket.
  if (secureSocket && Qbx_SecureSocketHasPending(secureSocket)) return false;
  // Readable, hung up or in error: an idle connection expects nothing.
  return pollOne(sock, false, 0) == 0;
}

void TCPConnection::setResponseTimeOut(int seconds) {
  responseTimeOutMs = seconds < 0 ? -1 : seconds * 1000LL;
}

long long TCPConnection::responseTimeLeftMs() const {
  if (responseTimeOutMs < 0) return -1;
  return responseWaitedMs >= responseTimeOutMs ? 0 : responseTimeOutMs - responseWaitedMs;
}

void TCPConnection::waitReady(bool forWrite, const char* where) {
  bool deadlineSet = !forWrite && readDeadline != std::chrono::steady_clock::time_point{};
  for (;;) {
    // A read waits for the shortest of the read time-out, what is left of the
    // response's time (a client reading an answer) and the request's
    // deadline (a server reading a request), so a peer sending a byte now and
    // then cannot hold the connection for longer than these.
    long long ms = readWriteTimeout < 0 ? -1 : readWriteTimeout * 1000LL;
    long long left = forWrite ? -1 : responseTimeLeftMs();
    bool byResponse = left >= 0 && (ms < 0 || left < ms);
    if (byResponse) ms = left;
    if (deadlineSet) {
      auto toDeadline =
          std::chrono::duration_cast<std::chrono::milliseconds>(readDeadline - std::chrono::steady_clock::now()).count();
      long long d = toDeadline < 0 ? 0 : toDeadline + 1;
      if (ms < 0 || d < ms) {
        ms = d;
        byResponse = false;
      }
    }
    long long started = left >= 0 ? nowMs() : -1;
    int n = pollOneMs(sock, forWrite, ms);
    if (started >= 0) responseWaitedMs += nowMs() - started;
    if (n > 0) return;
    if (n == 0)
      throw new ConnectionTimeOutException(where, byResponse ? "TCP Connection reached response timeout."
                                                  : forWrite ? "TCP Connection reached write timeout."
                                                             : "TCP Connection reached read timeout.");
    if (errno != EINTR) throw new ConnectionIOException(where, "TCP select failed.");
    if (isInterrupted()) throw new ConnectionInterruptException(where, "TCP Connection has been interrupted.");
  }
}

int TCPConnection::send(const unsigned char* bytes, int length) {
  const char* where = "TCPConnection::send()";
  if (sock == -1) throw new ConnectionException(where, "Not connected.");
  if (length <= 0) return 0;
  if (outputShutDown) {
    if (allowWritePeerShutdown) return 0;
    throw new ConnectionShutDownException(where, "TCP output stream was shut down.");
  }
  // An answer to a listener's client never waits: what the socket does not
  // take at once is queued for the listener.
  if (drain) return sendToClient(bytes, static_cast<size_t>(length));
  // A non-blocking socket tries first and waits only when it must.
  if (!nonBlocking) waitReady(true, where);
  int n = atomicSend(bytes, length);
  if (n > 0 && debug) TransportLib::Debug("send", bytes, n);
  return n;
}

int TCPConnection::receive(unsigned char* buffer, int size) {
  const char* where = "TCPConnection::receive()";
  if (sock == -1) throw new ConnectionException(where, "Not connected.");
  if (size <= 0) return 0;
  if (size_t ahead = getPrereadCount()) {
    int n = static_cast<int>(ahead < static_cast<size_t>(size) ? ahead : static_cast<size_t>(size));
    std::memcpy(buffer, preread.data() + prereadPosition, static_cast<size_t>(n));
    prereadPosition += static_cast<size_t>(n);
    if (prereadPosition == preread.size()) {
      preread.clear();
      preread.shrink_to_fit();
      prereadPosition = 0;
    }
    if (debug) TransportLib::Debug("receive", buffer, n);
    return countReceived(n, where);
  }
  // The rest of a body the listener kept in a file.
  while (bodySpill >= 0) {
    ssize_t n = ::read(bodySpill, buffer, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) return countReceived(static_cast<int>(n), where);
    ::close(bodySpill);
    bodySpill = -1;
    if (n < 0) throw new ConnectionIOException(where, "Request body file could not be read.");
  }
  if (inputReset) throw new ConnectionIOException(where, "TCP connection reset by peer.");
  if (inputShutDown) {
    if (allowReadPeerShutdown) return 0;
    throw new ConnectionShutDownException(where, "TCP input stream was shut down.");
  }
  if (!nonBlocking) waitReady(false, where);
  // A TLS read may wait inside the session for the rest of a record: that
  // time counts for the response too.
  long long started = secureSocket && responseTimeOutMs >= 0 ? nowMs() : -1;
  int n = atomicReceive(buffer, size);
  if (started >= 0) responseWaitedMs += nowMs() - started;
  if (n > 0 && debug) TransportLib::Debug("receive", buffer, n);
  return n;
}

int TCPConnection::atomicSend(const unsigned char* bytes, int length) {
  const char* where = "TCPConnection::atomicSend()";
  int done = 0;
  while (done < length) {
    // A socket closed meanwhile (by an interrupt handler's close).
    if (sock == -1) throw new ConnectionException("TCPConnection::atomiciSend()", "Not connected.");
    ssize_t n;
    if (secureSocket)
      n = Qbx_SecureSocketWrite(secureSocket, bytes + done, length - done, readWriteTimeout);
    else
      n = ::send(sock, bytes + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
    if (n > 0) {
      if (delayedPending) setReadWriteTimeOut(delayedTimeout);
      done += static_cast<int>(n);
      continue;
    }
    if (n == 0 || errno == ECONNRESET || errno == EPIPE) {
      outputShutDown = true;
      if (allowWritePeerShutdown) return 0;
      throw new ConnectionShutDownException(where, "TCP output stream shut down.");
    }
    if (errno == EINTR) {
      if (isInterrupted()) throw new ConnectionInterruptException(where, "TCP Connection has been interrupted.");
      continue;
    }
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && nonBlocking) {
      waitReady(true, where);
      continue;
    }
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && readWriteTimeout > 0)
      throw new ConnectionTimeOutException(where, "TCP Connection reached write timeout.");
    throw new ConnectionIOException(where, "TCP send operation failed.");
  }
  return length;
}

int TCPConnection::atomicReceive(unsigned char* buffer, int size) {
  const char* where = "TCPConnection::atomicReceive()";
  ssize_t n;
  for (;;) {
    if (sock == -1) throw new ConnectionException(where, "Not connected.");
    if (secureSocket)
      n = Qbx_SecureSocketRead(secureSocket, buffer, size, readWriteTimeout);
    else
      n = ::recv(sock, buffer, static_cast<size_t>(size), 0);
    if (n > 0) break;
    if (n < 0 && errno == ECONNRESET) {
      // A reset is no end of stream: what was sent before it may be lost, so
      // a body read to the close is not whole. Elsewhere it counts as a cut.
      inputShutDown = inputReset = true;
      if (allowReadPeerShutdown) throw new ConnectionIOException(where, "TCP connection reset by peer.");
      throw new ConnectionShutDownException(where, "TCP input stream shut down.");
    }
    if (n == 0) {
      inputShutDown = true;
      if (allowReadPeerShutdown) return 0;
      throw new ConnectionShutDownException(where, "TCP input stream shut down.");
    }
    if (errno == EINTR) {
      if (isInterrupted()) throw new ConnectionInterruptException(where, "TCP Connection has been interrupted.");
      continue;
    }
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && nonBlocking) {
      waitReady(false, where);
      continue;
    }
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && readWriteTimeout > 0)
      throw new ConnectionTimeOutException(where, "TCP Connection reached read timeout.");
    throw new ConnectionIOException(where, "TCP receive operation failed.");
  }
  if (delayedPending) setReadWriteTimeOut(delayedTimeout);
  return countReceived(static_cast<int>(n), where);
}

int TCPConnection::countReceived(int n, const char* where) {
  if (maximumResponseLength < 0) {
    bytesRead += static_cast<unsigned>(n);
    return static_cast<int>(n);
  }
  if (maximumResponseLength == 0) throw new ConnectionOverflowException(where, "TCP received more data as expected.");
  unsigned sum = bytesRead + static_cast<unsigned>(n);
  if (sum < bytesRead) throw new ConnectionOverflowException(where, "TCP received more data as the system can handle.");
  bytesRead = sum;
  if (bytesRead / 1024 >= static_cast<unsigned>(maximumResponseLength))
    throw new ConnectionOverflowException(where, "TCP received more data as expected.");
  return static_cast<int>(n);
}

void TCPConnection::shutdown(ShutdownType type) {
  if (sock == -1) return;
  int how = type == READ ? SHUT_RD : type == WRITE ? SHUT_WR : type == BOTH ? SHUT_RDWR : -1;
  if (how < 0) return;
  if (secureSocket) {
    // Ending the sending side of a TLS session is its close_notify alone:
    // a second shutdown would wait for the peer's and throw away the answer
    // still on its way.
    if (type == WRITE) {
      Qbx_SecureSocketShutdown(secureSocket);
      return;
    }
    if (Qbx_SecureSocketShutdown(secureSocket) == 1) return;
    ::shutdown(sock, how);
    Qbx_SecureSocketShutdown(secureSocket);
    return;
  }
  ::shutdown(sock, how);
}

int TCPConnection::sendToClient(const unsigned char* bytes, size_t length) {
  const char* where = "TCPConnection::send()";
  size_t done = 0;
  // The socket takes what it can at once, unless bytes are queued already:
  // later bytes follow them, so nothing changes order.
  while (!queued && done < length) {
    ssize_t n = ::send(sock, bytes + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      if (debug) TransportLib::Debug("send", bytes + done, static_cast<int>(n));
      done += static_cast<size_t>(n);
      bytesWritten += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    outputShutDown = true;
    if (allowWritePeerShutdown) return 0;
    throw new ConnectionShutDownException(where, "TCP output stream shut down.");
  }
  if (done == length) return static_cast<int>(length);
  bool failed = false;
  bool lost = false;
  {
    AnswerDrain::ProgramLock lock(drain->mutex);
    if (!drain->open) lost = true;
    if (!lost && !queued) {
      queueAnswer();
    } else if (!lost && queued->empty() && !queued->failed) {
      // Bytes after a pause of the program: the client is judged from now
      // when it had taken everything before them.
      int unsent = 0;
      if (ioctl(sock, SIOCOUTQ, &unsent) == 0 && unsent == 0) {
        queued->delivered = queued->written;
        queued->restart(std::chrono::steady_clock::now());
      }
    }
    failed = !lost && queued->failed;
    // The rest could not be kept (its file failed, or the files' total
    // dropped this answer): the answer is failed for good.
    if (!lost && !failed && !drain->keep(*queued, bytes + done, length - done)) lost = true;
    drain->wake();
  }
  // What the socket took is reported, and every later send fails.
  if (lost || failed) outputShutDown = true;
  if (lost) answerLost = true;
  if ((lost || failed) && done > 0) return static_cast<int>(done);
  if (lost) throw new ConnectionIOException(where, "The answer could not be kept for the client.");
  // The listener found the client gone or too slow.
  if (failed) {
    if (allowWritePeerShutdown) return 0;
    throw new ConnectionShutDownException(where, "TCP output stream shut down.");
  }
  if (debug) TransportLib::Debug("send", bytes + done, static_cast<int>(length - done));
  return static_cast<int>(length);
}

void TCPConnection::queueAnswer() {
  queued = std::make_shared<AnswerDrain::Answer>();
  queued->fd = sock;
  queued->written = bytesWritten;
  // The client's progress counts from what has left the socket so far.
  int unsent = 0;
  if (ioctl(sock, SIOCOUTQ, &unsent) != 0 || unsent < 0) unsent = 0;
  queued->delivered = bytesWritten - std::min<uint64_t>(bytesWritten, unsent);
  // What the client took so far is credited at the listener's first look,
  // within the same bound as any later progress.
  queued->progressAt = std::chrono::steady_clock::now();
  drain->answers.push_back(queued);
}

void TCPConnection::cutAtSignalEnd() {
  if (queued) {
    AnswerDrain::ProgramLock lock(drain->mutex);
    queued->failed = true;
    if (drain->open) {
      // The loop resets a failed answer once it is closed.
      queued->closed = true;
      queued.reset();
      if (drain->handedOut > 0) --drain->handedOut;
      drain->wake();
      sock = -1;
      return;
    }
    drain->release(*queued);
    queued.reset();
  }
  if (drain->handedOut > 0) --drain->handedOut;
  AnswerDrain::Reset(sock);
  sock = -1;
}

bool TCPConnection::closeThroughDrain() {
  // An answer the program still holds when a signal's end runs is cut: the
  // client gets a reset, never a clean close that makes a part look whole.
  if (TransportLib::ProgramEndsBySignal() == 2) {
    cutAtSignalEnd();
    return true;
  }
  // An answer all in the socket ends at once: the client reads the end of
  // it without waiting for the listener, which judges it by what leaves
  // the socket's send queue until the client has acknowledged all of it
  // (a client that stopped reading is reset, not left to the kernel for
  // minutes) and then only reads its input. Such a socket waits for the loop's next pass (at most
  // kLingerCheck away) without the mutex, since waking the loop or holding
  // the program's signals for it would cost every request. It joins the
  // list before the handed-out count drops: a pass that sees the count
  // fall to nothing sees the list after it too (AnswerDrain::lingering).
  if (!queued) {
    if (!drain->open) {
      // The listener ended. An answer of which the socket took only part
      // (it holds little more than its share of the output budget), the
      // rest lost, is cut with a reset: a clean close would make the part
      // look whole. A whole answer closes as ever (its client may not
      // have acknowledged it yet, and a reset could cut what it reads).
      if (!answerLost) return false;
      AnswerDrain::Reset(sock);
      sock = -1;
      return true;
    }
    ::shutdown(sock, SHUT_WR);
    drain->lingerLater(sock, bytesWritten);
    sock = -1;
    if (drain->handedOut > 0) --drain->handedOut;
    return true;
  }
  AnswerDrain::ProgramLock lock(drain->mutex);
  if (!drain->open) {
    // The listener ended before this answer was out: it is cut.
    bool cut = queued->failed || !queued->empty() || answerLost;
    drain->release(*queued);
    queued.reset();
    if (!cut) return false;
    AnswerDrain::Reset(sock);
    sock = -1;
    return true;
  }
  queued->closed = true;
  queued.reset();
  sock = -1;
  if (drain->handedOut > 0) --drain->handedOut;
  drain->wake();
  return true;
}

void TCPConnection::close() {
  if (bodySpill >= 0) {
    ::close(bodySpill);
    bodySpill = -1;
  }
  // A listener's connection goes to the listener, which sends what is
  // queued and closes it without losing the answer to unread input.
  if (drain && sock != -1 && closeThroughDrain()) return;
  shutdown(BOTH);
  if (sock == -1) return;
  ::close(sock);
  sock = -1;
  if (secureSocket) {
    Qbx_SecureSocketRelease(secureSocket);
    secureSocket = nullptr;
  }
}

// ---------------------------------------------------------------- client

TCPClientConnection::TCPClientConnection(const char* h, int p, NWX_IP_VERSION version, Proxy* px)
    : host(strdup(h ? h : "")), port(p), proxy(px), ipVersion(version) {}

TCPClientConnection::~TCPClientConnection() {
  close();
  std::free(host);
}

void TCPClientConnection::connectEntry(const addrinfo* entry, long long timeoutMs) {
  const char* where = "TCPClientConnection::connect()";
  bool v6 = entry->ai_family == AF_INET6;
  bool linkLocal = v6 && isLinkLocal(reinterpret_cast<const sockaddr_in6*>(entry->ai_addr));
  if (TransportLib::DebugLevel == 3) {
    char text[512];
    std::snprintf(text, sizeof text,
                  !v6 ? "Host :%s\nPort :%i\nVia proxy :%s\nIPv :4"
                  : linkLocal ? "Host :%s\nPort :%i\nVia proxy :%s\nIPv :6 (Link-Local)"
                              : "Host :%s\nPort :%i\nVia proxy :%s\nIPv :6",
                  getHost(), getPort(), proxy ? "yes" : "no");
    trace::Message(kSource, __LINE__, "Connecting", text);
  }
  // Every failure below closes the socket and names itself; a refused or
  // failed connect names the peer and the system's reason, which is what a
  // user can act on ("cannot connect to 127.0.0.1:8090: Connection refused").
  auto fail = [&](const char* message, bool refused) {
    std::string text = refused ? connectFailure(std::strerror(errno)) : message;
    ::close(sock);
    sock = -1;
    if (refused && v6 && !proxy) manager()->addIPv6ConnectionFailure(getHost());
    throw new ConnectionIOException(where, text.c_str());
  };
  if (timeoutMs >= 0 && setBlockMode(false) != 0) fail("set to non-blocking socket failed", false);
  int rc;
  do rc = ::connect(sock, entry->ai_addr, entry->ai_addrlen);
  while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno != EISCONN) {
    if (errno != EINPROGRESS) fail("connection failed", true);
    int n;
    do n = pollOneMs(sock, true, timeoutMs);
    while (n < 0 && errno == EINTR && !isInterrupted());
    if (n == 0) {
      ::close(sock);
      sock = -1;
      throw new ConnectionTimeOutException(where, connectFailure("connection timeout expired").c_str());
    }
    if (n < 0) {
      if (errno == EINTR) {
        ::close(sock);
        sock = -1;
        throw new ConnectionInterruptException(where, "TCP Connection has been interrupted.");
      }
      fail("select failed", false);
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) fail("getsoctopt failed", false);
    if (err != 0) {
      errno = err;
      fail("asynchronous connection failed", true);
    }
  }
  int one = 1;
  if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) fail("setsockopt failed", false);
  if (timeoutMs >= 0 && setBlockMode(true) != 0) fail("set to blocking socket failed", false);
}

void TCPClientConnection::connect(int timeout) { connectWithin(timeout < 0 ? -1 : timeout * 1000LL); }

void TCPClientConnection::connectWithin(long long timeoutMs) {
  const char* where = "TCPClientConnection::connect()";
  addrinfo* resolved = nullptr;
  const addrinfo* list;
  if (proxy) {
    list = proxy->getAddressInfo();
  } else {
    addrinfo hints{};
    hints.ai_family = ipVersion == NWX_IP_V4 ? AF_INET : ipVersion == NWX_IP_V6 ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    char service[16];
    std::snprintf(service, sizeof service, "%hu", static_cast<unsigned short>(port));
    if (int rc = getaddrinfo(host, service, &hints, &resolved); rc != 0 || !resolved) {
      std::string why = std::string("name resolution failed for '") + host + "'";
      if (rc != 0) why += std::string(" (") + gai_strerror(rc) + ")";
      throw new ConnectionIOException(where, connectFailure(why).c_str());
    }
    list = resolved;
  }
  ConnectionException* last = nullptr;
  bool connected = false;
  for (const addrinfo* e = list; e && !connected; e = e->ai_next) {
    sockaddr_in6 scoped{};
    addrinfo entry = *e;
    if (e->ai_family == AF_INET6 && !proxy) {
      if (manager()->didIPv6ConnectFailed(getHost())) {
        if (TransportLib::DebugLevel == 3) {
          char text[1200];
          std::snprintf(text, sizeof text, "Skip connecting to host '%s' in IPv6\n", getHost());
          trace::Message(kSource, __LINE__, "Connecting", text);
        }
        continue;
      }
      std::memcpy(&scoped, e->ai_addr, sizeof scoped);
      uint32_t scope = TransportLib::GetInstance()->ipv6ScopeId;
      if (isLinkLocal(&scoped) && scoped.sin6_scope_id == 0 && scope != 0) scoped.sin6_scope_id = scope;
      entry.ai_addr = reinterpret_cast<sockaddr*>(&scoped);
    }
    sock = socket(e->ai_family, SOCK_STREAM, 0);
    if (sock < 0) {
      sock = -1;
      delete last;
      if (resolved) freeaddrinfo(resolved);
      throw new ConnectionException(where, "Socket creation failed.");
    }
    setCloseOnExec(sock);
    try {
      connectEntry(&entry, timeoutMs);
      if (proxy) proxy->setValidAddressInfo(e);
      delete last;
      last = nullptr;
      connected = true;
    } catch (ConnectionTimeOutException*) {
      delete last;
      if (resolved) freeaddrinfo(resolved);
      throw;
    } catch (ConnectionInterruptException*) {
      delete last;
      if (resolved) freeaddrinfo(resolved);
      throw;
    } catch (ConnectionException* failure) {
      delete last;
      last = failure;
    }
  }
  if (resolved) freeaddrinfo(resolved);
  if (last) throw last;
  // Every address was an IPv6 address of a host known to refuse IPv6: a
  // connection failure, not a connection without a socket.
  if (!connected) throw new ConnectionIOException(where, connectFailure("IPv6 connections to this host fail").c_str());
}

std::string TCPClientConnection::peerName() const {
  std::string name = host ? host : "";
  if (name.find(':') != std::string::npos) name = "[" + name + "]";  // an IPv6 address
  return name + ":" + std::to_string(port);
}

std::string TCPClientConnection::connectFailure(const std::string& reason) const {
  return "cannot connect to " + peerName() + (proxy ? " through its proxy" : "") + ": " + reason;
}

bool TCPClientConnection::createSecureConnection(const SecurityID* identity, const char* ciphers, bool verifyHost) {
  const char* where = "TCPClientConnection::createSecureConnection()";
  if (TransportLib::DebugLevel == 3) trace::Message(kSource, __LINE__, "Security", "Secured :yes");
  if (!identity) throw new ConnectionIOException(where, "Certificate is missing.");
  if (sock == -1) throw new ConnectionException(where, "Not connected.");
  secureSocket = Qbx_SecureSocketCreate(identity->getIdentity(), sock, host);
  if (!secureSocket) throw new ConnectionIOException(where, Qbx_SecureSocketGetLastError());
  if (ciphers && Qbx_SecureSocketSetCipher(secureSocket, ciphers) != 1)
    throw new ConnectionIOException(where, Qbx_SecureSocketGetLastError());
  // Verification switched off (a development server with a self-signed or
  // expired certificate) checks neither the chain, its revocation nor the
  // name: the server's identity is not checked at all.
  if (!verifyHost) Qbx_SecureSocketSetVerifyServer(secureSocket, 0);
  // The session stays attached after a failure, so later transfers fail
  // through it instead of going out in the clear.
  if (readWriteTimeout > 0) setBlockMode(false);
  int ok = Qbx_SecureSocketConnect(secureSocket, readWriteTimeout, verifyHost ? host : nullptr);
  if (ok != 1) {
    // The handshake's reason, with the peer it was made with.
    std::string text = "TLS connection to " + peerName() + " failed: " + Qbx_SecureSocketGetLastError();
    throw new ConnectionIOException(where, text.c_str());
  }
  if (readWriteTimeout > 0) setBlockMode(true);
  return true;
}

// ---------------------------------------------------------------- server

TCPServerConnection::TCPServerConnection(int acceptedSocket, std::string&& received,
                                         std::chrono::steady_clock::time_point deadline, int receiveBufferSize,
                                         int sendBufferSize) {
  sock = acceptedSocket;
  nonBlocking = true;
  preread = std::move(received);
  readDeadline = deadline;
  knownReceiveBufferSize = receiveBufferSize;
  knownSendBufferSize = sendBufferSize;
}

void TCPServerConnection::connect(int) {
  throw new ConnectionIOException("TCPServerConnection::connect()", "Operation not supported.");
}
const char* TCPServerConnection::getHost() const {
  throw new ConnectionIOException("TCPServerConnection::getHost()", "Operation not supported.");
}
int TCPServerConnection::getPort() const {
  throw new ConnectionIOException("TCPServerConnection::getPort()", "Operation not supported.");
}
void TCPServerConnection::setProxy(Proxy*) {
  throw new ConnectionIOException("TCPServerConnection::setProxy()", "Operation not supported.");
}
Proxy* TCPServerConnection::getProxy() const {
  throw new ConnectionIOException("TCPServerConnection::getProxy()", "Operation not supported.");
}

// ---------------------------------------------------------------- factory

TCPClientConnection* ConnectionFactory::CreateConnection(const char* host, int port, NWX_IP_VERSION version,
                                                         const char* schemeName) {
  TransportLib* lib = TransportLib::GetInstance();
  Proxy* proxy = lib->proxyManager ? lib->proxyManager->getGlobalProxy(schemeName) : nullptr;
  if (proxy && proxy->matchRestriction(host)) proxy = nullptr;
  TCPClientConnection* c = new TCPClientConnection(host, port, version, proxy);
  if (TransportLib::DebugLevel == 3) c->setDebug(true);
  return c;
}

const char* ConnectionFactory::ListenInterface() {
  const char* v = std::getenv("QBXWSIF");
  return v && *v ? v : "127.0.0.1";
}

TCPServerListener* ConnectionFactory::CreateServerListener(int port, const char* protocol) {
  if (!protocol || std::strcmp(protocol, "TCP") != 0)
    throw new ConnectionIOException("ConnectionFactory::CreateServerListener()", "Protocole not yet supported.");
  const char* address = ListenInterface();
  in_addr a{};
  // Whoever reaches the port can call the services: say so when the port is
  // open beyond this machine.
  if (inet_pton(AF_INET, address, &a) != 1 || (ntohl(a.s_addr) >> 24) != 127)
    std::fprintf(stderr, "qbxws: warning: the web-services listener binds %s and is reachable from the network\n",
                 address);
  TCPServerListener* l = new TCPServerListener(port, address, false);
  if (TransportLib::DebugLevel == 3) l->setDebug(true);
  return l;
}

}  // namespace transport
