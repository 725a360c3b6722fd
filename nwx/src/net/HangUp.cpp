// Hang-up of the process: the clients of the program's listeners learn that
// their exchanges are cut, from the SIGHUP handler, before the process ends.
//
// Design. The hang-up ends the process at once, inside its handler, which
// may neither allocate nor lock, while the listeners' tables change on two
// threads. So a listener only registers its port here, in a fixed array of
// atomic words, and the handler walks the process's descriptors
// (/proc/self/fd read with the getdents64 system call, or every number below
// the descriptor limit noted at registration when that cannot be opened):
// every connected TCP socket whose local port is a watched listener's gets
// SO_LINGER 0, so the end of the process, which closes it, sends a reset. A
// complete request still waiting, an answer being sent and one the program
// was writing each end with a reset, never with a clean close that a client
// could take for a whole answer; the clients still in a listening socket's
// queue are reset by its close. A listener's thread may accept a client
// while the walk runs, or after it, and read its request: the hang-up is
// marked before the walk, and a socket accepted once the mark is set gets
// SO_LINGER 0 from the listener itself (AcceptedDuringHangUp), so every
// client is either seen by the walk or by the listener.
#include "net/HangUp.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "qbxlib.h"

namespace transport::hangup {

namespace {

constexpr int kSlots = 64;  // listeners watched at the same time
std::atomic<int> g_ports[kSlots];
std::atomic<long> g_descriptorLimit{1024};
std::atomic<bool> g_hangingUp{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "read from a signal handler");

void resetNow(int fd) {
  linger now{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

int localPort(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

bool watched(int port) {
  if (port <= 0) return false;
  for (const auto& p : g_ports)
    if (p.load(std::memory_order_relaxed) == port) return true;
  return false;
}

// Port 0: the clients of every watched listener.
void resetIfClient(int fd, int port) {
  int local = localPort(fd);
  if (port ? local != port : !watched(local)) return;
  int listening = 0;
  socklen_t len = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening) return;
  resetNow(fd);
}

// The names of /proc/self/fd, read without the C library's directory
// stream (which allocates). False when the folder cannot be read.
bool walkOpenDescriptors(int port) {
  int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(8) char buffer[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const char* entry = buffer + at;
      unsigned short size;
      __builtin_memcpy(&size, entry + offsetof(dirent64, d_reclen), sizeof size);
      const char* name = entry + offsetof(dirent64, d_name);
      int fd = 0;
      bool number = *name != '\0';
      for (const char* c = name; *c && number; ++c) {
        number = *c >= '0' && *c <= '9' && fd < INT_MAX / 10;
        fd = fd * 10 + (*c - '0');
      }
      if (number && fd != dir) resetIfClient(fd, port);
      at += size;
    }
  }
  ::close(dir);
  return true;
}

}  // namespace

void Watch(int listeningSocket) {
  int port = localPort(listeningSocket);
  if (port <= 0) return;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    g_descriptorLimit.store(static_cast<long>(limit.rlim_cur < (1u << 20) ? limit.rlim_cur : (1u << 20)));
  for (auto& p : g_ports) {
    int free = 0;
    if (p.compare_exchange_strong(free, port)) break;
  }
  qbx_hangupHook = ResetClients;
}

void Unwatch(int listeningSocket) {
  int port = localPort(listeningSocket);
  if (port <= 0) return;
  for (auto& p : g_ports) {
    int mine = port;
    if (p.compare_exchange_strong(mine, 0)) break;
  }
}

// The mark comes before the walk: a socket accepted before the mark is in
// the descriptor table the walk reads; one accepted after it sees the mark.
void ResetClients() {
  g_hangingUp.store(true);
  ResetClientsOf(0);
}

void AcceptedDuringHangUp(int fd) {
  if (g_hangingUp.load()) resetNow(fd);
}

void ResetClientsOf(int port) {
  if (walkOpenDescriptors(port)) return;
  long most = g_descriptorLimit.load(std::memory_order_relaxed);
  for (long fd = 0; fd < most; ++fd) resetIfClient(static_cast<int>(fd), port);
}

}  // namespace transport::hangup
