// Sockets: blocking TCP and Unix-domain connections and TCP listeners.
// Only the connection phase is non-blocking, so that a time-out can be kept;
// descriptors are owned by this process so that SIGIO reaches the runtime.
#include "mySocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>

#include "myLog.h"
#include "myWait.h"

namespace {

// Stores an error detail of any length.
__attribute__((format(printf, 1, 2))) void setErr(const char* format, ...) {
  // The arguments are walked twice, first to measure the text and then to write it, so the first
  // pass uses a copy of the list. The string already has room for the terminator, hence size() + 1
  // in the second pass.
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, ap);
  va_end(ap);
  // Storing the message may change errno, so callers get back the value they had.
  int saved = errno;
  qbx_setErrMsg(text.c_str());
  errno = saved;
}

// Exactly four groups of one to three decimal digits separated by dots.
bool isDottedQuad(const char* h) {
  for (int group = 0; group < 4; group++) {
    int digits = 0;
    while (*h >= '0' && *h <= '9') {
      h++;
      digits++;
    }
    if (digits < 1 || digits > 3) return false;
    if (group < 3 && *h++ != '.') return false;
  }
  return *h == '\0';
}

// Close-on-exec keeps the descriptor out of programs that this process starts with exec.
void makeOwnedCloexec(int fd) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(fd, F_SETOWN, getpid());
}

void setBlocking(int fd, bool blocking) {
  // The current flags are read first so that only O_NONBLOCK changes; if they can't be read, the
  // descriptor stays as it is.
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return;
  fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// Waits until the connecting socket is writable, for at most timeout seconds
// (0 or less: no limit): 1 ready, 0 timed out, -1 error or cut by the end.
int waitWritable(int fd, int timeout) { return qbxwait_poll(fd, POLLOUT, timeout > 0 ? timeout * 1000 : -1); }

}  // namespace

extern "C" {

// Resolves the host, starts the connection in non-blocking mode, waits for its outcome, then makes
// the socket blocking again. *fd stays -1 until everything has succeeded, and each failure after
// socket() closes the descriptor.
int mysocket_connect(int* fd, const char* host, int port, int timeout) {
  *fd = -1;
  struct sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (isDottedQuad(host)) {
    addr.sin_addr.s_addr = inet_addr(host);
  } else {
    struct hostent* he = gethostbyname(host);
    // A host found without an IPv4 address leaves no resolver error in h_errno, so NO_ADDRESS is
    // reported for it.
    if (!he || he->h_addrtype != AF_INET || !he->h_addr_list[0]) {
      setErr("'%s': %s", host, hstrerror(he ? NO_ADDRESS : h_errno));
      return -1;
    }
    std::memcpy(&addr.sin_addr, he->h_addr_list[0], sizeof addr.sin_addr);
  }

  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    setErr("'%s:%d': %s", host, port, std::strerror(errno));
    return -1;
  }
  int one = 1;
  // Small writes go out at once instead of being held back to be merged.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  setBlocking(s, false);

  if (connect(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect: the attempt continues and its
    // result is collected below.
    if (errno != EINPROGRESS && errno != EAGAIN) {
      setErr("'%s:%d': %s", host, port, std::strerror(errno));
      close(s);
      return -1;
    }
    int ready = waitWritable(s, timeout);
    if (ready == 0) {
      setErr("'%s:%d': %s", host, port, "The socket connection timed out");
      close(s);
      return -2;
    }
    // A socket also becomes writable when the attempt fails, so SO_ERROR decides between success
    // and failure.
    int err = 0;
    socklen_t len = sizeof err;
    if (ready < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      // SO_ERROR returns the cause in err, not in errno; it is copied so that one message line
      // serves all three failures.
      if (ready > 0 && err != 0) errno = err;
      setErr("'%s:%d': %s", host, port, std::strerror(errno));
      close(s);
      return -1;
    }
  }
  setBlocking(s, true);
  makeOwnedCloexec(s);
  *fd = s;
  return 0;
}

// No wait or time-out here: connect runs on a blocking socket.
int mysocket_connectUnix(int* fd, const char* name) {
  *fd = -1;
  struct sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  socklen_t len;
  const char* shown = name;
  if (name[0] != '\0') {
    // The zeroed array keeps a terminator after the longest copy.
    std::strncpy(addr.sun_path, name, sizeof addr.sun_path - 1);
    len = sizeof addr;
  } else {
    // Abstract name: byte 0, then the name; the length covers only those.
    const char* abstractName = name + 1;
    size_t n = std::strlen(abstractName);
    if (n > sizeof addr.sun_path - 1) n = sizeof addr.sun_path - 1;
    std::memcpy(addr.sun_path + 1, abstractName, n);
    // Trailing zeros would count as part of an abstract name, so the length stops at its last
    // byte: for "abc" it is the offset of sun_path + 1 + 3.
    len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + n);
    // The full name starts with a zero byte and would print as empty text.
    shown = abstractName;
  }
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) {
    setErr("'%s': %s", shown, std::strerror(errno));
    return -1;
  }
  if (connect(s, reinterpret_cast<struct sockaddr*>(&addr), len) != 0) {
    setErr("'%s': %s", shown, std::strerror(errno));
    close(s);
    return -1;
  }
  makeOwnedCloexec(s);
  *fd = s;
  return 0;
}

int mysocket_listen(int* fd, const char* host, int port) {
  *fd = -1;
  const bool anyHost = !host || !*host;
  const char* shown = anyHost ? "0.0.0.0" : host;
  struct sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = anyHost ? htonl(INADDR_ANY) : inet_addr(host);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    setErr("'%s': %s", shown, std::strerror(errno));
    return -1;
  }
  makeOwnedCloexec(s);
  int one = 1;
  // SO_REUSEADDR must be set before bind to have effect on it. The chain stops at the first
  // failing call, so errno belongs to that call. Up to 16 connections may wait to be accepted.
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 16) != 0) {
    setErr("'%s': %s", shown, std::strerror(errno));
    close(s);
    return -1;
  }
  *fd = s;
  return 0;
}

int mysocket_close(int fd) { return close(fd); }

void mySocket_init(void) {}

void _mySocket_cleanup(void) {}

}  // extern "C"
