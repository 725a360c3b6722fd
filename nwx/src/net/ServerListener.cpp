// Server listener: accepts clients and reads their whole requests side by
// side, handing the caller one complete request at a time, and sends the
// answers the caller wrote beside the other clients (see Connection.h).
//
// Design. All waiting connections, the unsent answers and the listening
// socket sit in one poll set; each wake-up reads and writes what the sockets
// take without blocking, so one client's silence or slowness costs the
// others nothing. A connection leaves the set when its request is complete
// (it joins readyOrder), when it is answered here (a status of the head
// check, 408 past its deadline, 400 for a body cut short or badly framed,
// 413 past the body bound) or when room is needed for a new client. The
// body's framing is read here exactly as the HTTP layer will read it again
// from the bytes kept (chunk lines end in CR LF; a bare LF is refused), so
// the program's reads never reach the socket. A new connection is read at
// once, so a request that came with it is complete before anyone is chosen
// to make room. Accepted sockets are non-blocking and close-on-exec from
// accept4 and take TCP_NODELAY from the listener.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/resource.h>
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
#include "http/HTTPHelper.h"
#include "net/Connection.h"
#include "net/RequestHead.h"

namespace transport {

namespace {

// The status line of an answer given here; the connection ends with it.
std::string statusAnswer(int status) {
  const char* reason = status == 400   ? "Bad request"
                       : status == 408 ? "Request Time-out"
                       : status == 413 ? "Request Entity Too Larger"
                       : status == 431 ? "Request Header Fields Too Large"
                       : status == 500 ? "Internal Server Error"
                       : status == 501 ? "Not implemented"
                       : status == 503 ? "Service Unavailable"
                                       : "HTTP Version Not Supported";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

// Accepts taken in one wake-up, so that reading the waiting ones keeps pace.
constexpr int kAcceptBurst = 64;
// Reads of one connection in one wake-up (of kReadSize bytes each).
constexpr int kReadRounds = 4;
constexpr size_t kReadSize = 65536;
// How long accepting pauses when the system has no descriptor or memory.
constexpr auto kAcceptPause = std::chrono::milliseconds(500);
// The longest chunk size line. Trailer lines and their block have the HTTP
// layer's bounds (FieldLimits.h): what passes here the layer reads.
constexpr size_t kMaxChunkLine = 4096;
constexpr size_t kMaxTrailerLine = kMaxLineLength;
constexpr size_t kMaxTrailer = kMaxHeaderBlockLength;

// The longest extra time bytes are given: a rate past any clock must not
// overflow it.
constexpr uint64_t kLongestSeconds = 86400;

TCPServerListener::Clock::time_point later(TCPServerListener::Clock::time_point from, int seconds, uint64_t bytes,
                                           int rate) {
  uint64_t ms = rate > 0 ? std::min(bytes * 1000 / static_cast<uint64_t>(rate), kLongestSeconds * 1000) : 0;
  return from + std::chrono::seconds(seconds) + std::chrono::milliseconds(static_cast<long long>(ms));
}

// Descriptors open in the process; -1 when they cannot be counted.
long countOpenDescriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  long n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the directory's own
}

// A new unnamed file in the private temporary folder: 0600, removed from
// the folder at once, so it goes with its last descriptor. -1 on failure.
int privateSpillFile() {
  const char* dir = HTTPHelper::GetPrivateTemporaryDirectory();
  if (!dir || !*dir) return -1;
  std::string path = std::string(dir) + "/spill-XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

bool writeAll(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- answers

AnswerDrain::~AnswerDrain() {
  for (Answer& a : answers) {
    ::close(a.fd);
    if (a.spill >= 0) ::close(a.spill);
  }
}

bool AnswerDrain::keep(std::string& pending, int& spill, const unsigned char* bytes, size_t n) {
  if (spill < 0 && memoryHeld + n <= budget) {
    pending.append(reinterpret_cast<const char*>(bytes), n);
    memoryHeld += n;
    return true;
  }
  if (spill < 0 && (spill = privateSpillFile()) < 0) return false;
  return writeAll(spill, reinterpret_cast<const char*>(bytes), n);
}

// ---------------------------------------------------------------- chunked bodies

// The framing of a chunked body read as it arrives: size lines, data, the
// CR LF after each chunk's data and the trailer block, every line ending in
// CR LF.
struct TCPServerListener::Chunks {
  enum State { Size, Data, DataEnd, Trailer, Done };
  State state = Size;
  std::string line;
  uint64_t left = 0;
  uint64_t data = 0;
  size_t trailer = 0;

  // Takes bytes of the body; the count that belongs to it (less once the
  // body ends). status is set when the body is refused: 431 for trailer
  // fields past their bounds, as for a head's.
  size_t feed(const char* p, size_t n, uint64_t maximum, int& status) {
    size_t i = 0;
    while (i < n && state != Done) {
      if (state == Data) {
        size_t take = static_cast<size_t>(std::min<uint64_t>(left, n - i));
        i += take;
        left -= take;
        if (left == 0) state = DataEnd;
        continue;
      }
      const char* lf = static_cast<const char*>(std::memchr(p + i, '\n', n - i));
      size_t take = lf ? static_cast<size_t>(lf - (p + i)) + 1 : n - i;
      line.append(p + i, take);
      i += take;
      if (state == Trailer) {
        // Every byte of the line counts in the block, and a line not yet
        // ended holds its CR at most beyond the longest line.
        if (trailer + line.size() > kMaxTrailer || line.size() > kMaxTrailerLine + (lf ? 2 : 1))
          return status = 431, i;
      } else if (line.size() > kMaxChunkLine) {
        return status = 400, i;
      }
      if (!lf) continue;
      // A bare LF ends no line of the framing here.
      if (line.size() < 2 || line[line.size() - 2] != '\r') return status = 400, i;
      size_t length = line.size() - 2;
      if (state == DataEnd) {
        if (length != 0) return status = 400, i;
        state = Size;
      } else if (state == Size) {
        long long size = ParseChunkSizeLine(line.data(), length);
        if (size < 0) return status = 400, i;
        data += static_cast<uint64_t>(size);
        if (data > maximum) return status = 413, i;
        left = static_cast<uint64_t>(size);
        state = size == 0 ? Trailer : Data;
      } else {
        trailer += line.size();
        if (length == 0) {
          state = Done;
        } else if (!IsFieldLine(line.data(), length)) {
          return status = 400, i;
        }
      }
      line.clear();
    }
    return i;
  }
};

// ---------------------------------------------------------------- listener

TCPServerListener::TCPServerListener(int port, const char* address) : drain(std::make_shared<AnswerDrain>()) {
  const char* where = "TCPServerListener::TCPServerListener()";
  drain->budget = kDefaultAnswerBudget;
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
  // The answers already written still go out, each within its deadline.
  std::vector<pollfd> fds;
  while (!drain->answers.empty()) {
    Clock::time_point now = Clock::now();
    Clock::time_point wake = Clock::time_point::max();
    fds.clear();
    for (const AnswerDrain::Answer& a : drain->answers) {
      wake = std::min(wake, answerDeadline(a));
      fds.push_back(pollfd{a.fd, POLLOUT, 0});
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
    if (::poll(fds.data(), fds.size(), ms < 0 ? 0 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms)) < 0 &&
        errno != EINTR)
      break;
    sendAnswers(fds, 0, Clock::now());
  }
  // A complete request no one will serve hears so.
  for (Waiting& w : waiting) closeWaiting(w, w.ready ? 503 : 0);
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

void TCPServerListener::setBodyLimits(uint64_t maximum, size_t memory) {
  if (maximum > 0) maximumBody = maximum;
  if (memory > 0) bodyMemory = memory;
}

void TCPServerListener::setAnswerBudget(size_t bytes) {
  if (bytes > 0) drain->budget = bytes;
}

void TCPServerListener::setDescriptorReserve(int descriptors) {
  if (descriptors > 0) descriptorReserve = descriptors;
}

void TCPServerListener::closeWaiting(Waiting& w, int status) {
  // Best effort: the client may be gone, and the listener never waits on it.
  if (status) {
    std::string answer = statusAnswer(status);
    (void)::send(w.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Unread bytes at the close would reset the connection and could take
    // the answer with them: what has come is read first.
    ::shutdown(w.fd, SHUT_WR);
    thread_local static char drop[kReadSize];
    for (int i = 0; i < 16 && ::recv(w.fd, drop, sizeof drop, MSG_DONTWAIT) > 0; ++i) {
    }
  }
  ::close(w.fd);
  if (w.spill >= 0) ::close(w.spill);
  w.fd = w.spill = -1;
}

long TCPServerListener::ownDescriptors() const {
  long n = 1 + static_cast<long>(waiting.size() + drain->answers.size());
  for (const Waiting& w : waiting) n += w.spill >= 0;
  for (const AnswerDrain::Answer& a : drain->answers) n += a.spill >= 0;
  return n;
}

long TCPServerListener::descriptorRoom() const {
  if (descriptorLimit == LONG_MAX) return LONG_MAX;
  // A quarter of a small table at most, so that some clients still fit.
  long reserve = std::min<long>(descriptorReserve, descriptorLimit / 4);
  // Two per client: its socket and perhaps a file for its body.
  return descriptorLimit - reserve - othersOpen - ownDescriptors() - 1;
}

std::deque<TCPServerListener::Waiting>::iterator TCPServerListener::furthestBehind(Clock::time_point now) {
  // The time each connection's bytes pay for at the minimum rate since its
  // accept; one past it is slower than that rate, and the one furthest
  // behind goes first. Complete requests stay for the program.
  auto pick = waiting.end();
  Clock::time_point earliest = now;
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    if (it->ready) continue;
    Clock::time_point earned = later(it->accepted, 0, it->received, bodyMinimumRate);
    if (earned < earliest) {
      earliest = earned;
      pick = it;
    }
  }
  return pick;
}

void TCPServerListener::acceptWaiting(Clock::time_point now) {
  for (int i = 0; i < kAcceptBurst; ++i) {
    if (now < acceptPausedUntil) return;
    bool full = static_cast<int>(waiting.size()) >= maximumConnections || descriptorRoom() <= 0;
    auto victim = full ? furthestBehind(now) : waiting.end();
    // New clients stay in the listen queue while no one may make room.
    if (full && victim == waiting.end()) return;
    int fd = ::accept4(sock, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: the listening socket stays readable,
      // so accepting pauses instead of spinning on it; the clients wait in
      // the listen queue and the caller's wait goes on.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        acceptPausedUntil = now + kAcceptPause;
      return;
    }
    if (full) {
      closeWaiting(*victim, victim->received ? 408 : 0);
      waiting.erase(victim);
    }
    Waiting w;
    w.fd = fd;
    w.accepted = now;
    w.deadline = later(now, headTimeOut, 0, 0);
    waiting.push_back(std::move(w));
    // The request often came with the connection: read at once, so that it
    // is complete before anyone is chosen to make room.
    if (!readWaiting(waiting.back(), now)) waiting.pop_back();
  }
}

int TCPServerListener::headComplete(Waiting& w, Clock::time_point now) {
  RequestHeadFacts facts;
  int status = CheckRequestHead(w.bytes.data(), w.headEnd, maximumBody, facts);
  if (status) return status;
  w.chunked = facts.chunked;
  w.bodyLength = facts.length;
  w.bodyStart = now;
  w.deadline = later(now, headTimeOut, 0, bodyMinimumRate);
  if (facts.chunked) w.chunks = std::make_shared<Chunks>();
  std::string rest = w.bytes.substr(w.headEnd);
  w.bytes.resize(w.headEnd);
  if (!facts.chunked && facts.length == 0) {
    w.ready = true;
    return 0;
  }
  if (!rest.empty()) {
    w.received -= rest.size();  // counted again as body bytes
    if ((status = takeBody(w, rest.data(), rest.size())) != 0) return status;
  }
  // The client waits for "100 Continue" before its body: it is sent as
  // soon as the head is accepted (best effort, like every answer here).
  if (facts.expectContinue && !w.ready)
    (void)::send(w.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  return 0;
}

int TCPServerListener::takeBody(Waiting& w, const char* bytes, size_t n) {
  w.received += n;
  w.bodyReceived += n;
  size_t take = n;
  if (w.chunked) {
    int status = 0;
    take = w.chunks->feed(bytes, n, maximumBody, status);
    if (status) return status;
    // The framing of many small chunks is bounded too.
    if (w.bodyReceived > 2 * maximumBody + kMaxTrailer) return 413;
    w.ready = w.chunks->state == Chunks::Done;
  } else {
    uint64_t stored = w.bodyReceived - n;
    take = static_cast<size_t>(std::min<uint64_t>(n, w.bodyLength - std::min(stored, w.bodyLength)));
    w.ready = stored + take >= w.bodyLength;
  }
  // The body's first bodyMemory bytes stay in memory, the rest go to a file.
  size_t inMemory = w.bytes.size() - w.headEnd;
  if (w.spill < 0 && inMemory + take <= bodyMemory) {
    w.bytes.append(bytes, take);
  } else {
    if (w.spill < 0 && (w.spill = privateSpillFile()) < 0) return 500;
    if (!writeAll(w.spill, bytes, take)) return 500;
  }
  // What is left of the body must keep coming at the minimum rate.
  w.deadline = later(w.bodyStart, headTimeOut, w.bodyReceived, bodyMinimumRate);
  return 0;
}

bool TCPServerListener::readWaiting(Waiting& w, Clock::time_point now) {
  thread_local static char buffer[kReadSize];
  for (int round = 0; round < kReadRounds && !w.ready; ++round) {
    ssize_t n = ::recv(w.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      // A client gone before any byte just goes; half a head or a body cut
      // short is answered (a client that only ended its sending side reads
      // it).
      closeWaiting(w, w.bytes.empty() ? 0 : 400);
      return false;
    }
    int status = 0;
    if (w.headEnd) {
      status = takeBody(w, buffer, static_cast<size_t>(n));
    } else {
      size_t before = w.bytes.size();
      w.received += static_cast<uint64_t>(n);
      w.bytes.append(buffer, static_cast<size_t>(n));
      // Empty lines before the request line are no head: the head is
      // looked for from the first other byte on.
      size_t first = w.bytes.find_first_not_of("\r\n");
      size_t from = std::max(first, before > 3 ? before - 3 : 0);
      size_t crlf = first == std::string::npos ? std::string::npos : w.bytes.find("\r\n\r\n", from);
      size_t lf = first == std::string::npos ? std::string::npos : w.bytes.find("\n\n", from);
      size_t end = std::min(crlf == std::string::npos ? std::string::npos : crlf + 4,
                            lf == std::string::npos ? std::string::npos : lf + 2);
      if (end != std::string::npos) {
        w.headEnd = end;
        status = headComplete(w, now);
      } else if (w.bytes.size() >= kPrereadLimit) {
        status = 431;
      }
    }
    if (status) {
      closeWaiting(w, status);
      return false;
    }
    if (static_cast<size_t>(n) < sizeof buffer) break;
  }
  if (w.ready) readyOrder.push_back(w.fd);
  return true;
}

Connection* TCPServerListener::handOver(size_t index) {
  Waiting w = std::move(waiting[index]);
  waiting.erase(waiting.begin() + static_cast<long>(index));
  if (w.spill >= 0) lseek(w.spill, 0, SEEK_SET);
  // The whole request is in hand: a read past it finds nothing to wait for.
  auto* c = new TCPServerConnection(w.fd, std::move(w.bytes), Clock::now(), receiveBufferSize, sendBufferSize);
  c->takeBodyFile(w.spill);
  c->sendThrough(drain);
  c->setDebug(debug);
  return c;
}

TCPServerListener::Clock::time_point TCPServerListener::answerDeadline(const AnswerDrain::Answer& a) const {
  return later(a.start, headTimeOut, a.sent, bodyMinimumRate);
}

void TCPServerListener::sendAnswers(const std::vector<pollfd>& fds, size_t first, Clock::time_point now) {
  thread_local static char buffer[kReadSize];
  size_t k = first;
  for (auto it = drain->answers.begin(); it != drain->answers.end();) {
    AnswerDrain::Answer& a = *it;
    bool ready = k < fds.size() && fds[k].fd == a.fd && fds[k].revents != 0;
    ++k;
    bool finished = false;
    bool dropped = false;
    while (ready && !finished && !dropped) {
      if (a.position == a.memory.size()) {
        drain->memoryHeld -= a.memory.size();
        a.memory.clear();
        a.position = 0;
        ssize_t r = a.spill >= 0 ? ::read(a.spill, buffer, sizeof buffer) : 0;
        if (r <= 0) {
          finished = r == 0;
          dropped = r < 0;
          break;
        }
        a.memory.assign(buffer, static_cast<size_t>(r));
        drain->memoryHeld += a.memory.size();
      }
      ssize_t n = ::send(a.fd, a.memory.data() + a.position, a.memory.size() - a.position,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        a.position += static_cast<size_t>(n);
        a.sent += static_cast<uint64_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        dropped = true;
      }
    }
    if (!finished && !dropped && now >= answerDeadline(a)) dropped = true;
    if (finished || dropped) {
      drain->memoryHeld -= a.memory.size();
      ::shutdown(a.fd, SHUT_RDWR);
      ::close(a.fd);
      if (a.spill >= 0) ::close(a.spill);
      it = drain->answers.erase(it);
    } else {
      ++it;
    }
  }
}

Connection* TCPServerListener::accept(int timeout) {
  const char* where = "TCPServerListener::accept()";
  if (sock == -1) throw new ConnectionIOException(where, "select failed.");
  const Clock::time_point never = Clock::time_point::max();
  Clock::time_point end = timeout < 0 ? never : Clock::now() + std::chrono::seconds(timeout);
  // The table's size and the program's descriptors, read once per wait:
  // the listener leaves the reserve free beside them.
  rlimit limit{};
  descriptorLimit = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                        ? static_cast<long>(std::min<rlim_t>(limit.rlim_cur, LONG_MAX))
                        : LONG_MAX;
  // Counting costs a directory read: it is done when the room left may be
  // small, and every 32nd wait for the program's slow growth.
  if (descriptorLimit != LONG_MAX &&
      (descriptorRoom() < std::max(64L, descriptorLimit / 8) || waitsSinceCount++ % 32 == 0)) {
    long open = countOpenDescriptors();
    othersOpen = open < 0 ? 3 : std::max(0L, open - ownDescriptors());
  }
  std::vector<pollfd> fds;
  bool polled = false;
  for (;;) {
    Clock::time_point now = Clock::now();
    for (size_t i = 0; i < waiting.size();) {
      if (!waiting[i].ready && now >= waiting[i].deadline) {
        closeWaiting(waiting[i], 408);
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
    // The listening socket only when a client may be taken: a full table
    // whose clients all keep the minimum rate wakes when the first of them
    // falls behind it.
    bool full = static_cast<int>(waiting.size()) >= maximumConnections || descriptorRoom() <= 0;
    bool canAccept = now >= acceptPausedUntil && (!full || furthestBehind(now) != waiting.end());
    fds.push_back(pollfd{canAccept ? sock : -1, POLLIN, 0});
    if (now < acceptPausedUntil) wake = std::min(wake, acceptPausedUntil);
    for (const Waiting& w : waiting) {
      if (w.ready) continue;
      wake = std::min(wake, w.deadline);
      if (full && !canAccept) wake = std::min(wake, later(w.accepted, 0, w.received, bodyMinimumRate));
      fds.push_back(pollfd{w.fd, POLLIN, 0});
    }
    size_t firstAnswer = fds.size();
    for (const AnswerDrain::Answer& a : drain->answers) {
      wake = std::min(wake, answerDeadline(a));
      fds.push_back(pollfd{a.fd, POLLOUT, 0});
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
    now = Clock::now();
    if (!drain->answers.empty()) sendAnswers(fds, firstAnswer, now);
    if (n == 0) continue;
    // fds[1..firstAnswer) follow the waiting connections in order; reading
    // only ever removes entries, so one forward walk pairs them.
    size_t i = 0;
    for (size_t k = 1; k < firstAnswer; ++k) {
      while (i < waiting.size() && waiting[i].fd != fds[k].fd) ++i;
      if (i == waiting.size()) break;
      if (!fds[k].revents) continue;
      if (!readWaiting(waiting[i], now)) waiting.erase(waiting.begin() + static_cast<long>(i));
    }
    if (fds[0].revents) acceptWaiting(now);
  }
}

}  // namespace transport
