// Server listener: accepts clients and reads their request heads (and short
// bodies) side by side, handing the caller one complete request at a time.
//
// Design. All waiting connections and the listening socket sit in one poll
// set; each wake-up reads what is there without blocking, so one client's
// silence costs the others nothing. A connection leaves the set when its
// request is complete (it joins readyOrder), when its deadline passes (408),
// when it ends early (400 after half a head, nothing before any byte) or when
// room is needed for a new client (the oldest idle one goes). The framing
// read here is only a guess at where the request ends: the HTTP layer reads
// the request again from the bytes kept, and reads what is left from the
// socket, so a wrong guess costs time, never correctness. Accepted sockets
// are non-blocking and close-on-exec from accept4 and take TCP_NODELAY from
// the listener, so a request costs no further socket options.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TransportExceptions.h"
#include "http/HTTPPart.h"
#include "net/Connection.h"

namespace transport {

namespace {

const char k400[] = "HTTP/1.1 400 Bad request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const char k408[] = "HTTP/1.1 408 Request Time-out\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

// Accepts taken in one wake-up, so that reading the waiting ones keeps pace.
constexpr int kAcceptBurst = 64;

// The value of a header field named name in the head (case-insensitive
// name), empty when absent; found tells whether it was there.
std::string fieldValue(const std::string& head, const char* name, bool& found) {
  found = false;
  size_t length = std::strlen(name);
  for (size_t line = head.find('\n'); line != std::string::npos && line + 1 < head.size();
       line = head.find('\n', line + 1)) {
    size_t start = line + 1;
    if (head.size() - start > length && head[start + length] == ':' &&
        strncasecmp(head.c_str() + start, name, length) == 0) {
      size_t end = head.find('\n', start);
      std::string value = head.substr(start + length + 1, end == std::string::npos ? std::string::npos
                                                                                     : end - start - length - 1);
      size_t b = value.find_first_not_of(" \t");
      size_t e = value.find_last_not_of(" \t\r");
      found = true;
      return b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
    }
  }
  return std::string();
}

// The longest extra time a body is given: a declared length the HTTP layer
// will refuse anyway (up to 2^64 - 1 bytes) must not overflow the clock.
constexpr uint64_t kLongestBodySeconds = 86400;

TCPServerListener::Clock::time_point later(TCPServerListener::Clock::time_point from, int seconds, uint64_t bytes,
                                           int rate) {
  uint64_t extra = rate > 0 ? std::min(bytes / static_cast<uint64_t>(rate), kLongestBodySeconds) : 0;
  return from + std::chrono::seconds(seconds) + std::chrono::seconds(static_cast<long long>(extra));
}

}  // namespace

TCPServerListener::TCPServerListener(int port, const char* address) {
  const char* where = "TCPServerListener::TCPServerListener()";
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address ? address : "127.0.0.1", &a.sin_addr) != 1)
    throw new ConnectionIOException(
        where, (std::string("cannot listen on ") + (address ? address : "") + ": not an IPv4 address").c_str());
  sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock < 0) {
    sock = -1;
    throw new ConnectionIOException(where, "Socket creation failed.");
  }
  auto fail = [&](const char* message) {
    ::close(sock);
    sock = -1;
    throw new ConnectionIOException(where, message);
  };
  int one = 1;
  if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
    fail("setsockopt function failed.");
  // A failed bind or listen names the address and the system's reason: the
  // port in use or an address not of this machine is what the user must fix.
  auto failListen = [&]() {
    std::string text = std::string("cannot listen on ") + (address ? address : "127.0.0.1") + ":" +
                       std::to_string(port) + ": " + std::strerror(errno);
    fail(text.c_str());
  };
  if (bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) failListen();
  // The system's longest queue: clients arriving together wait in it rather
  // than being dropped and retried by their TCP a second later.
  if (listen(sock, SOMAXCONN) != 0) failListen();
  // Accepted sockets start with the listener's buffer sizes.
  socklen_t len = sizeof receiveBufferSize;
  if (getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, &len) != 0) receiveBufferSize = 0;
  len = sizeof sendBufferSize;
  if (getsockopt(sock, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, &len) != 0) sendBufferSize = 0;
}

TCPServerListener::~TCPServerListener() { TCPServerListener::destroy(); }

void TCPServerListener::destroy() {
  for (const Waiting& w : waiting) ::close(w.fd);
  waiting.clear();
  readyOrder.clear();
  if (sock != -1) {
    ::close(sock);
    sock = -1;
  }
}

int TCPServerListener::getPort() {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (sock == -1 || getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}

void TCPServerListener::setRequestLimits(int headSeconds, int bodyBytesPerSecond, int connections) {
  if (headSeconds > 0) headTimeOut = headSeconds;
  if (bodyBytesPerSecond > 0) bodyMinimumRate = bodyBytesPerSecond;
  if (connections > 0) maximumConnections = connections;
}

void TCPServerListener::answerAndClose(int fd, const char* statusLine) {
  // Best effort: the client may be gone, and the listener never waits on it.
  if (statusLine) (void)::send(fd, statusLine, std::strlen(statusLine), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

std::deque<TCPServerListener::Waiting>::iterator TCPServerListener::oldestIdle() {
  // The oldest connection that has sent nothing, else the oldest whose
  // request is incomplete; complete requests stay for the program.
  auto pick = waiting.end();
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    if (it->ready) continue;
    if (it->bytes.empty()) return it;
    if (pick == waiting.end()) pick = it;
  }
  return pick;
}

void TCPServerListener::acceptWaiting() {
  Clock::time_point now = Clock::now();
  bool evicted = false;
  for (int i = 0; i < kAcceptBurst; ++i) {
    bool full = static_cast<int>(waiting.size()) >= maximumConnections;
    // Only complete requests wait: new clients stay in the listen queue.
    if (full && oldestIdle() == waiting.end()) return;
    int fd = ::accept4(sock, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      // Out of descriptors: one waiting client makes room, once per wake-up.
      if ((errno == EMFILE || errno == ENFILE) && !evicted) {
        auto idle = oldestIdle();
        if (idle != waiting.end()) {
          ::close(idle->fd);
          waiting.erase(idle);
          evicted = true;
          continue;
        }
      }
      // Out of memory or descriptors with no client to make room: the
      // listening socket stays readable and the wait would spin on it, so
      // the failure goes to the caller, who may wait again later.
      if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && waiting.empty())
        throw new ConnectionIOException("TCPServerListener::accept()",
                                        (std::string("accept failed: ") + std::strerror(errno)).c_str());
      return;
    }
    if (full) {
      auto idle = oldestIdle();
      ::close(idle->fd);
      waiting.erase(idle);
    }
    Waiting w;
    w.fd = fd;
    w.deadline = later(now, headTimeOut, 0, 0);
    waiting.push_back(std::move(w));
  }
}

void TCPServerListener::headComplete(Waiting& w, Clock::time_point now) {
  std::string head = w.bytes.substr(0, w.headEnd);
  bool found = false;
  std::string te = fieldValue(head, "Transfer-Encoding", found);
  std::string length = fieldValue(head, "Content-Length", found);
  std::string expect = fieldValue(head, "Expect", found);
  w.chunked = strcasestr(te.c_str(), "chunked") != nullptr;
  if (!w.chunked && !length.empty()) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(length.c_str(), &end, 10);
    // A length the HTTP layer will refuse: the request goes to it as is.
    if (*end || length[0] == '-') w.ready = true;
    w.bodyLength = n;
  }
  // The client waits for "100 Continue" before its body: the program's read
  // sends it (or its refusal answers the request).
  if (strcasestr(expect.c_str(), "100-continue")) w.ready = true;
  uint64_t expected = w.chunked ? kPrereadLimit : std::min<uint64_t>(w.bodyLength, kPrereadLimit);
  w.deadline = later(now, headTimeOut, expected, bodyMinimumRate);
  if (!w.ready) w.ready = bodyComplete(w);
}

bool TCPServerListener::bodyComplete(const Waiting& w) const {
  size_t have = w.bytes.size() - w.headEnd;
  if (have >= kPrereadLimit) return true;
  // The last chunk and the trailer end with an empty line; a chunk whose
  // data ends so is taken for the end too, and the HTTP layer reads on.
  if (w.chunked) return have >= 5 && w.bytes.compare(w.bytes.size() - 4, 4, "\r\n\r\n") == 0;
  return have >= w.bodyLength;
}

bool TCPServerListener::readWaiting(Waiting& w, Clock::time_point now) {
  char buffer[16384];
  ssize_t n = ::recv(w.fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (n <= 0) {
    // A cut body goes to the program, whose read reports it; half a head is
    // answered here; a client gone before any byte just goes.
    if (w.headEnd) {
      w.ready = true;
      readyOrder.push_back(w.fd);
      return true;
    }
    answerAndClose(w.fd, w.bytes.empty() ? nullptr : k400);
    return false;
  }
  size_t before = w.bytes.size();
  w.bytes.append(buffer, static_cast<size_t>(n));
  if (!w.headEnd) {
    // Empty lines before the request line are no head: the HTTP layer skips
    // them and would wait for the request line without any deadline, so
    // the head is looked for from the first other byte on.
    size_t first = w.bytes.find_first_not_of("\r\n");
    size_t from = std::max(first, before > 3 ? before - 3 : 0);
    size_t crlf = first == std::string::npos ? std::string::npos : w.bytes.find("\r\n\r\n", from);
    size_t lf = first == std::string::npos ? std::string::npos : w.bytes.find("\n\n", from);
    size_t end = std::min(crlf == std::string::npos ? std::string::npos : crlf + 4,
                          lf == std::string::npos ? std::string::npos : lf + 2);
    if (end != std::string::npos) {
      w.headEnd = end;
      headComplete(w, now);
    } else if (w.bytes.size() >= kPrereadLimit) {
      // Too long a head: the HTTP layer refuses it with its own answer.
      w.ready = true;
    }
  } else {
    w.ready = bodyComplete(w);
  }
  if (w.ready) readyOrder.push_back(w.fd);
  return true;
}

Connection* TCPServerListener::handOver(size_t index) {
  Waiting w = std::move(waiting[index]);
  waiting.erase(waiting.begin() + static_cast<long>(index));
  Clock::time_point deadline{};
  size_t have = w.headEnd ? w.bytes.size() - w.headEnd : 0;
  // What is left of the body must come at the minimum rate; a request whose
  // body is here (or that has none) reads nothing more. A head too long to
  // read ahead is still due by its own deadline, and a chunked body, whose
  // length shows only at its end, may be as long as the longest body taken:
  // without a deadline either would let a client sending a byte now and
  // then hold the program.
  if (!w.headEnd) {
    deadline = w.deadline;
  } else if (w.chunked) {
    uint64_t longest = BodyLimits::maximumBodyLength;
    deadline = later(Clock::now(), headTimeOut, longest > have ? longest - have : 0, bodyMinimumRate);
  } else if (w.bodyLength > have) {
    deadline = later(Clock::now(), headTimeOut, w.bodyLength - have, bodyMinimumRate);
  }
  auto* c = new TCPServerConnection(w.fd, std::move(w.bytes), deadline, receiveBufferSize, sendBufferSize);
  c->setMinimumReadRate(headTimeOut, bodyMinimumRate);
  c->setDebug(debug);
  return c;
}

Connection* TCPServerListener::accept(int timeout) {
  const char* where = "TCPServerListener::accept()";
  if (sock == -1) throw new ConnectionIOException(where, "select failed.");
  const Clock::time_point never = Clock::time_point::max();
  Clock::time_point end = timeout < 0 ? never : Clock::now() + std::chrono::seconds(timeout);
  std::vector<pollfd> fds;
  bool polled = false;
  for (;;) {
    Clock::time_point now = Clock::now();
    for (size_t i = 0; i < waiting.size();) {
      if (!waiting[i].ready && now >= waiting[i].deadline) {
        answerAndClose(waiting[i].fd, k408);
        waiting.erase(waiting.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    while (!readyOrder.empty()) {
      int fd = readyOrder.front();
      readyOrder.pop_front();
      for (size_t i = 0; i < waiting.size(); ++i)
        if (waiting[i].fd == fd && waiting[i].ready) return handOver(i);
    }
    if (polled && now >= end) throw new ConnectionTimeOutException(where, "Timeout reached.");
    Clock::time_point wake = end;
    fds.clear();
    fds.push_back(pollfd{sock, POLLIN, 0});
    for (const Waiting& w : waiting) {
      if (w.ready) continue;
      wake = std::min(wake, w.deadline);
      fds.push_back(pollfd{w.fd, POLLIN, 0});
    }
    int ms = -1;
    if (wake != never) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
      ms = left < 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    int n = ::poll(fds.data(), fds.size(), ms);
    polled = true;
    if (n < 0) {
      if (errno != EINTR) throw new ConnectionIOException(where, "select failed.");
      if (isInterrupted()) throw new ConnectionInterruptException(where, "Connection has been interrupted.");
      continue;
    }
    if (n == 0) continue;
    now = Clock::now();
    // fds[1..] follow the waiting connections in order; reading only ever
    // removes entries, so one forward walk pairs them.
    size_t i = 0;
    for (size_t k = 1; k < fds.size(); ++k) {
      while (i < waiting.size() && waiting[i].fd != fds[k].fd) ++i;
      if (i == waiting.size()) break;
      if (!fds[k].revents) continue;
      if (!readWaiting(waiting[i], now)) waiting.erase(waiting.begin() + static_cast<long>(i));
    }
    if (fds[0].revents) acceptWaiting();
  }
}

}  // namespace transport
