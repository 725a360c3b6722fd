// Server listener: a loop that accepts clients, reads their whole requests
// side by side, hands the program one complete request at a time, and
// sends the answers the program wrote, run by the program's thread in
// accept and by a thread beside the program while the program works (see
// Connection.h).
//
// Design. All waiting connections, the unsent answers, the closing
// connections, the listening socket and an eventfd that wakes the loop sit
// in one poll set; each wake-up reads and writes what the sockets take
// without blocking, so one client's silence or slowness costs the others
// nothing. Each pass reads first and
// judges afterwards. A connection leaves the set when its request is
// complete (it joins the ready queue), when it is answered here (a status
// of the head check, 408 past its deadline, 400 for a body cut short or
// badly framed, 413 past the body bound, 503 at the total of body files)
// or when room is needed for a new client. The body's framing is read here
// exactly as the HTTP layer will read it again from the bytes kept (chunk
// lines end in CR LF; a bare LF is refused), so the program's reads never
// reach the socket. A new connection is read at once. Accepted sockets are
// non-blocking and close-on-exec from accept4 and take TCP_NODELAY from
// the listener. One mutex (the drain's) guards what both threads touch;
// the thread that runs the loop holds it except while it polls and while
// it reads the waiting clients, which only the loop's runner touches. The
// runner is an atomic word (AnswerDrain::loop) that the listener's thread
// waits on with a futex while it does not run the loop; the program's
// thread holds its signals while it runs the loop and takes them only in
// ppoll.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <linux/futex.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/HTTPHelper.h"
#include "net/Connection.h"
#include "net/HangUp.h"
#include "net/RequestHead.h"
#include "myWait.h"

namespace transport {

namespace {

using Clock = TCPServerListener::Clock;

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

// The status of closeWaiting that closes a waiting client with a reset.
constexpr int kResetWaiting = -1;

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
// Bytes an answer keeps in memory before those already sent are dropped.
constexpr size_t kCompactAfter = 1 << 20;

// The longest extra time bytes are given: a rate past any clock must not
// overflow it.
constexpr uint64_t kLongestSeconds = 86400;

Clock::time_point later(Clock::time_point from, int seconds, uint64_t bytes, int rate) {
  uint64_t ms = rate > 0 ? std::min(bytes * 1000 / static_cast<uint64_t>(rate), kLongestSeconds * 1000) : 0;
  return from + std::chrono::seconds(seconds) + std::chrono::milliseconds(static_cast<long long>(ms));
}

int msUntil(Clock::time_point wake, Clock::time_point now) {
  if (wake == Clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
  return left < 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Descriptors open in the process; -1 when they cannot be counted. The
// count needs a descriptor of its own: when none is left (EMFILE, or
// ENFILE for the system), the table is full and the count is limit.
long countOpenDescriptors(long limit) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return errno == EMFILE || errno == ENFILE ? limit : -1;
  long n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the directory's own
}

// A new unnamed file in the private temporary folder: 0600, removed from
// the folder at once, so it goes with its last descriptor. -1 on failure.
int privateSpillFile() {
  std::string path = HTTPHelper::GetPrivateTemporaryDirectoryBeside();
  if (path.empty()) return -1;
  path += "/spill-XXXXXX";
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

bool writeAllAt(int fd, const unsigned char* bytes, size_t n, uint64_t at) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, bytes, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes += w;
    at += static_cast<uint64_t>(w);
    n -= static_cast<size_t>(w);
  }
  return true;
}

void notify(int fd) {
  uint64_t one = 1;
  if (fd >= 0) (void)!::write(fd, &one, sizeof one);
}

void clearEvent(int fd) {
  uint64_t count;
  (void)!::read(fd, &count, sizeof count);
}

// Blocks the signals a program handles (all but the faults) on the calling
// thread; saved gets the mask before.
void holdProgramSignals(sigset_t* saved) {
  sigset_t asynchronous;
  sigfillset(&asynchronous);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigdelset(&asynchronous, fault);
  pthread_sigmask(SIG_BLOCK, &asynchronous, saved);
}

// Waits until word is no longer seen, at most ms (-1: no limit), or a wake.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word");
void futexWait(std::atomic<uint32_t>& word, uint32_t seen, long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000};
  (void)syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, ms < 0 ? nullptr : &t,
                nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& word) {
  (void)syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Bytes of a socket's send queue its peer has not acknowledged yet.
uint64_t unsentQueue(int fd) {
  int queued = 0;
  return ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<uint64_t>(queued) : 0;
}

// The same once the sending side is shut, whose FIN counts one in the
// queue; a connection the client reset holds nothing any more (its queue
// is dropped, though the count stays).
uint64_t unsentAfterShut(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_CLOSE) return 0;
  uint64_t queued = unsentQueue(fd);
  return queued > 0 ? queued - 1 : 0;
}

// The listeners of this process, for the exit handler.
std::mutex& registryMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::set<TCPServerListener*>& registry() {
  static auto* r = new std::set<TCPServerListener*>;
  return *r;
}

}  // namespace

// ---------------------------------------------------------------- answers

AnswerDrain::~AnswerDrain() {
  closeLingering(takeLingering());
  for (auto& a : answers) {
    if (a->closed && a->fd >= 0) ::close(a->fd);
    if (a->spill >= 0) ::close(a->spill);
  }
}

bool AnswerDrain::handLoop(Runner from, Runner to) {
  uint32_t word = loop.load();
  do {
    if (runnerOf(word) != from) return false;
  } while (!loop.compare_exchange_weak(word, ((word + 4) & ~3u) | to));
  if (to == ListenerThread || listenerAsleep.load()) futexWake(loop);
  return true;
}

void AnswerDrain::giveLoopToListener() {
  uint32_t word = loop.load();
  while (runnerOf(word) != ListenerThread && !loop.compare_exchange_weak(word, ((word + 4) & ~3u) | ListenerThread)) {
  }
  futexWake(loop);
  notify(wakeFd);
}

void AnswerDrain::closeLingering(Lingering* l) {
  while (l) {
    ::close(l->fd);
    delete std::exchange(l, l->next);
  }
}

void AnswerDrain::lingerLater(int fd, uint64_t written) {
  auto* l = new Lingering{fd, written, lingering.load()};
  while (!lingering.compare_exchange_weak(l->next, l)) {
  }
  // The listener stopped meanwhile: what it did not take is closed here.
  if (!open) {
    closeLingering(takeLingering());
  }
}

void AnswerDrain::wake() {
  if (!handLoop(Nobody, ListenerThread)) notify(wakeFd);
}

void AnswerDrain::Reset(int fd) {
  linger now{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(fd);
}

AnswerDrain::ProgramLock::ProgramLock(std::mutex& m) : held(m) {
  static_assert(sizeof(sigset_t) <= sizeof saved, "a signal mask fits");
  holdProgramSignals(reinterpret_cast<sigset_t*>(saved));
  held.lock();
}

AnswerDrain::ProgramLock::~ProgramLock() {
  held.unlock();
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved), nullptr);
}

void AnswerDrain::release(Answer& a) {
  memoryHeld -= a.memory.size() - a.position;
  a.memory.clear();
  a.memory.shrink_to_fit();
  a.position = 0;
  if (a.spill >= 0) {
    ::close(a.spill);
    spillHeld -= a.spillEnd;
  }
  a.spill = -1;
  a.spillEnd = a.spillSent = 0;
}

bool AnswerDrain::keep(Answer& a, const unsigned char* bytes, size_t n) {
  if (a.failed) return false;
  if (a.spill < 0 && memoryHeld + n <= budget) {
    a.memory.append(reinterpret_cast<const char*>(bytes), n);
    memoryHeld += n;
    return true;
  }
  // At the total of the files, the answer whose client made no progress
  // for the longest time goes first.
  while (spillHeld + n > spillTotal) {
    Answer* victim = &a;
    for (auto& o : answers)
      if (o.get() != &a && !o->failed && o->spillEnd > 0 && o->progressAt < victim->progressAt) victim = o.get();
    victim->failed = true;
    release(*victim);
    if (victim == &a) return false;
  }
  // A file that cannot be made or written fails the answer for good: a
  // later byte must never follow the ones lost.
  if ((a.spill < 0 && (a.spill = privateSpillFile()) < 0) || !writeAllAt(a.spill, bytes, n, a.spillEnd)) {
    a.failed = true;
    release(a);
    return false;
  }
  a.spillEnd += n;
  spillHeld += n;
  spillMost = std::max(spillMost, spillHeld);
  return true;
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

TCPServerListener::TCPServerListener(int port, const char* address, bool startThread)
    : drain(std::make_shared<AnswerDrain>()) {
  const char* where = "TCPServerListener::TCPServerListener()";
  drain->budget = kDefaultAnswerBudget;
  drain->spillTotal = kDefaultAnswerSpillTotal;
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
    if (readyFd >= 0) ::close(readyFd);
    if (drain->wakeFd >= 0) ::close(drain->wakeFd);
    readyFd = drain->wakeFd = -1;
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
  readyFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  drain->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (readyFd < 0 || drain->wakeFd < 0) fail("cannot make the listener's events");
  owner = getpid();
  // The thread makes its files under the TMPDIR the program has now: it
  // never reads the program's environment itself.
  HTTPHelper::ReadTemporaryBase();
  {
    AnswerDrain::ProgramLock lock(registryMutex());
    static bool handlerSet = false;
    if (!handlerSet) handlerSet = std::atexit(ExitHandler) == 0;
    registry().insert(this);
  }
  hangup::Watch(sock);
  if (!startThread) return;
  try {
    start();
  } catch (ConnectionException* e) {
    delete e;
    {
      AnswerDrain::ProgramLock lock(registryMutex());
      registry().erase(this);
    }
    hangup::Unwatch(sock);
    fail("cannot start the listener's thread");
  }
}

void TCPServerListener::start() {
  if (threadStarted) return;
  threadStarted = true;
  // Signals stay the program's: the thread blocks them all.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    worker = std::thread([this] { run(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw new ConnectionIOException("TCPServerListener::start()", "cannot start the listener's thread");
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// A call of the program's thread into the listener. The outermost one
// frees a listener that a signal handler's code released beneath it.
class TCPServerListener::ProgramCall {
 public:
  explicit ProgramCall(TCPServerListener& l) : listener(l) { ++listener.programDepth; }
  ~ProgramCall() {
    if (--listener.programDepth == 0 && listener.released.exchange(false)) delete &listener;
  }
  ProgramCall(const ProgramCall&) = delete;
  ProgramCall& operator=(const ProgramCall&) = delete;

 private:
  TCPServerListener& listener;
};

TCPServerListener::~TCPServerListener() {
  finish(false);
  {
    AnswerDrain::ProgramLock lock(registryMutex());
    registry().erase(this);
  }
  if (owner != getpid()) {
    // A forked child's copy: the parent's thread may have held the mutex
    // at the fork, and no thread of the child ever frees it.
    if (readyFd >= 0) ::close(readyFd);
    if (drain->wakeFd >= 0) ::close(drain->wakeFd);
    return;
  }
  AnswerDrain::ProgramLock lock(drain->mutex);
  if (readyFd >= 0) ::close(readyFd);
  if (drain->wakeFd >= 0) ::close(drain->wakeFd);
  readyFd = drain->wakeFd = -1;
}

void TCPServerListener::release() {
  finish(false);
  // Called from a signal handler while accept or finish runs beneath it:
  // that call frees the listener once it leaves it.
  if (programDepth > 0)
    released = true;
  else
    delete this;
}

void TCPServerListener::ExitHandler() {
  std::vector<TCPServerListener*> all;
  {
    AnswerDrain::ProgramLock lock(registryMutex());
    all.assign(registry().begin(), registry().end());
  }
  for (TCPServerListener* l : all) l->finish(true);
}

void TCPServerListener::destroy() { finish(false); }

void TCPServerListener::finish(bool atExit) {
  ProgramCall call(*this);
  if (owner != getpid()) {
    // A forked child holds a copy of the listener without its thread: it
    // neither waits for it nor joins it, and leaves the parent's clients.
    if (worker.joinable()) worker.detach();
    if (sock != -1) ::close(sock);
    sock = -1;
    return;
  }
  {
    AnswerDrain::ProgramLock lock(drain->mutex);
    closing = true;
    // Newcomers are refused from now on: the socket stops listening at
    // once (which also resets the clients still in its queue); its
    // descriptor goes at the end.
    if (sock != -1 && !ended) ::shutdown(sock, SHUT_RDWR);
    drain->giveLoopToListener();
  }
  // A wait at the process's end leaves SIGTERM and SIGINT held; another
  // gives the caller its mask back.
  sigset_t before;
  bool restore = false;
  if (worker.joinable()) {
    // The answers get at most the end time-out more; an end that a signal
    // asked for (run by the program's thread, or inside a handler of an
    // embedding, which holds the signal) at most the head time-out. At the
    // process's end another SIGTERM, or a SIGINT that is not deferred, ends
    // the wait: the signals are held here and looked at every tenth of a
    // second (the process ends with them held). A deferred SIGINT is not
    // held: its handler sets INT_FLAG and the wait goes on.
    sigset_t held;
    pthread_sigmask(SIG_BLOCK, nullptr, &held);
    bool signalled = sigismember(&held, SIGTERM) == 1 || sigismember(&held, SIGINT) == 1 ||
                     TransportLib::ProgramEndsBySignal() != 0;
    bool watch = atExit || signalled;
    Clock::time_point giveUp;
    {
      AnswerDrain::ProgramLock lock(limitsMutex);
      int bound = signalled ? std::min(limits.headTimeOut, limits.endTimeOut) : limits.endTimeOut;
      giveUp = Clock::now() + std::chrono::seconds(bound);
    }
    const bool interruptEnds = qbxwait_interruptDeferred == 0;
    if (watch) {
      sigset_t stop;
      sigemptyset(&stop);
      sigaddset(&stop, SIGTERM);
      if (interruptEnds) sigaddset(&stop, SIGINT);
      pthread_sigmask(SIG_BLOCK, &stop, &before);
      restore = !atExit;
    }
    for (;;) {
      {
        AnswerDrain::ProgramLock lock(drain->mutex);
        if (ended) break;
      }
      pollfd p{readyFd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) clearEvent(readyFd);
      // A signal whose end the runtime only records (its handler runs, the
      // signal is not held) ends the wait as a held one does.
      sigset_t pending;
      if (Clock::now() >= giveUp || (!signalled && TransportLib::ProgramEndsBySignal() != 0) ||
          (watch && sigpending(&pending) == 0 &&
           (sigismember(&pending, SIGTERM) == 1 || (interruptEnds && sigismember(&pending, SIGINT) == 1)))) {
        AnswerDrain::ProgramLock lock(drain->mutex);
        abandon = true;
        drain->wake();
      }
    }
  }
  int port = -1;
  {
    AnswerDrain::ProgramLock lock(drain->mutex);
    // The thread no longer takes the mutex once it ended; with the signals
    // held, a handler's finish cannot join it a second time meanwhile (one
    // that ran during the wait above joined it already).
    if (worker.joinable()) worker.join();
    if (sock != -1) {
      port = getPort();
      hangup::Unwatch(sock);
      ::close(sock);
    }
    sock = -1;
  }
  // What stays open on the port after the loop's end is an answer the
  // program still holds: the end of the process that a signal asked for
  // cuts it, with a reset.
  if (port > 0 && TransportLib::ProgramEndsBySignal() == 2) hangup::ResetClientsOf(port);
  if (restore) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void TCPServerListener::checkDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  long most = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, LONG_MAX));
  long open = countOpenDescriptors(most);
  if (open < 0) return;
  long reserve;
  {
    AnswerDrain::ProgramLock lock(limitsMutex);
    reserve = std::min<long>(limits.descriptorReserve, most / 4);
  }
  // What is open, the reserve, the one the listener keeps free and the
  // client's socket (descriptorRoom).
  long needed = open + reserve + 2;
  if (most >= needed) return;
  std::string text = "cannot serve a client: the descriptor limit (ulimit -n) is " + std::to_string(most) +
                     " and at least " + std::to_string(needed) + " are needed";
  throw new ConnectionIOException("TCPServerListener::checkDescriptors()", text.c_str());
}

int TCPServerListener::getPort() {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (sock == -1 || getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}

void TCPServerListener::setRequestLimits(int headSeconds, int bodyBytesPerSecond, int connections) {
  AnswerDrain::ProgramLock lock(limitsMutex);
  if (headSeconds > 0) limits.headTimeOut = headSeconds;
  if (bodyBytesPerSecond > 0) limits.bodyMinimumRate = bodyBytesPerSecond;
  if (connections > 0) limits.maximumConnections = connections;
  drain->wake();
}

void TCPServerListener::setAnswerTimes(int writeSeconds, int endSeconds) {
  AnswerDrain::ProgramLock lock(limitsMutex);
  if (writeSeconds > 0) limits.writeTimeOut = writeSeconds;
  if (endSeconds > 0) limits.endTimeOut = endSeconds;
  drain->wake();
}

void TCPServerListener::setBodyLimits(uint64_t maximum, size_t memory) {
  AnswerDrain::ProgramLock lock(limitsMutex);
  if (maximum > 0) limits.maximumBody = maximum;
  if (memory > 0) limits.bodyMemory = memory;
}

void TCPServerListener::setAnswerBudget(size_t bytes) {
  AnswerDrain::ProgramLock lock(drain->mutex);
  if (bytes > 0) drain->budget = bytes;
}

void TCPServerListener::setDescriptorReserve(int descriptors) {
  AnswerDrain::ProgramLock lock(limitsMutex);
  if (descriptors > 0) limits.descriptorReserve = descriptors;
  drain->wake();
}

void TCPServerListener::setTotals(uint64_t memory, uint64_t bodySpill, uint64_t answerSpill) {
  {
    AnswerDrain::ProgramLock lock(limitsMutex);
    if (memory > 0) limits.bodyMemoryTotal = memory;
    if (bodySpill > 0) limits.bodySpillTotal = bodySpill;
  }
  AnswerDrain::ProgramLock lock(drain->mutex);
  if (answerSpill > 0) drain->spillTotal = answerSpill;
}

size_t TCPServerListener::getWaitingCount() const {
  AnswerDrain::ProgramLock lock(drain->mutex);
  return waitingShown + ready.size();
}

size_t TCPServerListener::getReadyCount() const {
  AnswerDrain::ProgramLock lock(drain->mutex);
  return ready.size();
}

size_t TCPServerListener::getAnswerCount() const {
  AnswerDrain::ProgramLock lock(drain->mutex);
  // With the sockets that only linger and wait for the loop's next pass
  // (the loop takes that list under the mutex).
  size_t n = drain->answers.size();
  for (const AnswerDrain::Lingering* l = drain->lingering.load(); l; l = l->next) ++n;
  return n;
}

TCPServerListener::Held TCPServerListener::getHeld() const {
  AnswerDrain::ProgramLock lock(drain->mutex);
  Held h;
  h.bodyMemory = bodyMemoryHeld;
  h.bodySpill = bodySpillHeld;
  h.bodyMemoryMost = bodyMemoryMost;
  h.bodySpillMost = bodySpillMost;
  h.answerSpill = drain->spillHeld;
  h.answerSpillMost = drain->spillMost;
  return h;
}

void TCPServerListener::signalReady() { notify(readyFd); }

void TCPServerListener::releaseBody(Waiting& w) {
  bodyMemoryHeld -= w.inMemory;
  bodySpillHeld -= w.spilled;
  w.inMemory = w.spilled = 0;
}

void TCPServerListener::closeWaiting(Waiting& w, int status) {
  releaseBody(w);
  if (w.spill >= 0) ::close(w.spill);
  w.spill = -1;
  if (w.fd < 0) return;
  if (status == kResetWaiting) {
    AnswerDrain::Reset(w.fd);
  } else if (status > 0) {
    // The status goes out like an answer: sent as the client takes it, then
    // the sending side shut and the client's input read until it closes,
    // so unread bytes never reset the connection before it reads it.
    auto a = std::make_shared<AnswerDrain::Answer>();
    a->fd = w.fd;
    a->memory = statusAnswer(status);
    a->closed = true;
    a->restart(Clock::now());
    outgoing.push_back(std::move(a));
  } else {
    ::close(w.fd);
  }
  w.fd = -1;
}

long TCPServerListener::ownDescriptors() const {
  long n = 3 + sharedOwn + static_cast<long>(waiting.size() + outgoing.size());
  for (const Waiting& w : waiting) n += w.spill >= 0;
  return n;
}

bool TCPServerListener::tableFull() const {
  return static_cast<int>(waiting.size() + readyCount) >= limits.maximumConnections;
}

long TCPServerListener::descriptorRoom() const {
  if (descriptorLimit == LONG_MAX) return LONG_MAX;
  // A quarter of a small table at most, so that some clients still fit.
  long reserve = std::min<long>(limits.descriptorReserve, descriptorLimit / 4);
  // Two per client: its socket and perhaps a file for its body.
  return descriptorLimit - reserve - othersOpen - ownDescriptors() - 1;
}

TCPServerListener::Waiting* TCPServerListener::furthestBehind(Clock::time_point now, bool anyTime, bool holdingFiles) {
  // How far each client is behind the minimum rate since its accept; a
  // client that had no chance yet to send is not behind, nor is a
  // complete request.
  Waiting* pick = nullptr;
  long double most = 0;
  for (Waiting& w : waiting) {
    if (w.ready || w.doomed >= 0 || w.fd < 0 || (holdingFiles && w.spilled == 0)) continue;
    if (!anyTime && now < w.accepted + kChance) continue;
    long double since = std::chrono::duration<long double>(now - w.accepted).count();
    long double behind = since * limits.bodyMinimumRate - static_cast<long double>(w.received);
    if (!anyTime && behind <= 0) continue;
    if (!pick || behind > most) {
      pick = &w;
      most = behind;
    }
  }
  return pick;
}

Clock::time_point TCPServerListener::deadline(const Waiting& w) const {
  const int headTimeOut = limits.headTimeOut;
  if (!w.headEnd) return later(w.accepted, headTimeOut, 0, 0);
  // The body keeps the minimum rate since the head, and never pauses longer
  // than the head time-out: bytes sent early buy no credit beyond it.
  return std::min(later(w.bodyStart, headTimeOut, w.bodyReceived, limits.bodyMinimumRate),
                  later(w.lastInput, headTimeOut, 0, 0));
}

void TCPServerListener::acceptWaiting(Clock::time_point now, Pass& p) {
  bool readFirst = true;
  for (int i = 0; i < kAcceptBurst; ++i) {
    if (now < acceptPausedUntil) return;
    bool crowded = tableFull();
    bool full = crowded || descriptorRoom() <= 0;
    // Who is behind is judged on what each client has sent: what came
    // since the last read is read first.
    if (full && readFirst) {
      readFirst = false;
      for (size_t k = 0; k < waiting.size();) {
        Waiting& w = waiting[k];
        if (w.ready || w.doomed >= 0 || readWaiting(w, now))
          ++k;
        else
          waiting.erase(waiting.begin() + static_cast<long>(k));
      }
      crowded = tableFull();
      full = crowded || descriptorRoom() <= 0;
    }
    // Room is made only for a newcomer that waits (it is accepted before
    // anyone is closed): at maximumConnections by a waiting client behind
    // the minimum rate; when descriptors run short by a closed answer
    // (answerForRoom), whose socket and file both go. Waiting clients are
    // not closed for descriptors: closing one for another frees none.
    Waiting* victim = crowded ? furthestBehind(now, false) : nullptr;
    bool dropAnswer = full && !crowded && p.room && !p.roomTaken;
    // New clients stay in the listen queue while no one may make room.
    if (full && !victim && !dropAnswer) return;
    int fd = ::accept4(sock, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: the listening socket stays readable,
      // so accepting pauses instead of spinning on it; the clients wait in
      // the listen queue and the program's wait goes on.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        acceptPausedUntil = now + kAcceptPause;
      return;
    }
    hangup::AcceptedDuringHangUp(fd);
    // The answer's bytes not yet sent stay in the listener, where they are
    // counted, but for the socket's share: a client that stops reading
    // parks no more in the kernel.
    setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &socketShare, sizeof socketShare);
    p.roomTaken = p.roomTaken || dropAnswer;
    if (victim) {
      // One that sent nothing is reset: a request on its way meets no clean
      // close that tells it nothing.
      closeWaiting(*victim, victim->received ? 408 : kResetWaiting);
      for (auto it = waiting.begin(); it != waiting.end(); ++it)
        if (&*it == victim) {
          waiting.erase(it);
          break;
        }
    }
    Waiting w;
    w.fd = fd;
    w.accepted = w.lastInput = now;
    waiting.push_back(std::move(w));
    // The request often came with the connection: read at once.
    if (!readWaiting(waiting.back(), now)) waiting.pop_back();
  }
}

int TCPServerListener::headComplete(Waiting& w, Clock::time_point now) {
  RequestHeadFacts facts;
  int status = CheckRequestHead(w.bytes.data(), w.headEnd, limits.maximumBody, facts);
  if (status) return status;
  w.chunked = facts.chunked;
  w.bodyLength = facts.length;
  w.bodyStart = now;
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
  // soon as the head is accepted (best effort: a fresh socket takes it).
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
    take = w.chunks->feed(bytes, n, limits.maximumBody, status);
    if (status) return status;
    // The framing of many small chunks is bounded too.
    if (w.bodyReceived > 2 * limits.maximumBody + kMaxTrailer) return 413;
    w.ready = w.chunks->state == Chunks::Done;
  } else {
    uint64_t stored = w.bodyReceived - n;
    take = static_cast<size_t>(std::min<uint64_t>(n, w.bodyLength - std::min(stored, w.bodyLength)));
    w.ready = stored + take >= w.bodyLength;
  }
  if (take == 0) return 0;
  // The body's first bodyMemory bytes stay in memory while all bodies
  // together stay under their total; the rest go to a file.
  if (w.spill < 0 && w.inMemory + take <= limits.bodyMemory && bodyMemoryHeld + take <= limits.bodyMemoryTotal) {
    w.bytes.append(bytes, take);
    w.inMemory += take;
    uint64_t now = bodyMemoryHeld += take;
    if (now > bodyMemoryMost) bodyMemoryMost = now;
    return 0;
  }
  // At the total of the files the client furthest behind among those
  // holding file bytes goes, never a complete request: refusing any other
  // frees nothing. Without one, this client's bytes are refused.
  while (bodySpillHeld + take > limits.bodySpillTotal) {
    Waiting* victim = furthestBehind(w.lastInput, true, true);
    if (!victim && w.ready) break;
    if (!victim || victim == &w) return 503;
    victim->doomed = 503;
    releaseBody(*victim);
    if (victim->spill >= 0) ::close(victim->spill);
    victim->spill = -1;
  }
  if (w.spill < 0 && (w.spill = privateSpillFile()) < 0) return 500;
  if (!writeAll(w.spill, bytes, take)) return 500;
  w.spilled += take;
  uint64_t inFiles = bodySpillHeld += take;
  if (inFiles > bodySpillMost) bodySpillMost = inFiles;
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
    w.lastInput = now;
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
  return true;
}

void TCPServerListener::sweep() {
  bool more = false;
  for (auto it = waiting.begin(); it != waiting.end();) {
    if (it->doomed >= 0) {
      closeWaiting(*it, it->doomed);
      it = waiting.erase(it);
    } else if (it->ready) {
      ready.push_back(std::move(*it));
      it = waiting.erase(it);
      more = true;
    } else {
      ++it;
    }
  }
  // The program's thread hears of it once the mutex is free.
  if (more) readyPending = true;
}

Connection* TCPServerListener::handOver(Waiting&& w) {
  if (w.spill >= 0) lseek(w.spill, 0, SEEK_SET);
  // The whole request is in hand: a read past it finds nothing to wait for.
  auto* c = new TCPServerConnection(w.fd, std::move(w.bytes), Clock::now(), receiveBufferSize, sendBufferSize);
  c->takeBodyFile(w.spill);
  c->sendThrough(drain);
  c->setDebug(debug);
  return c;
}

Clock::time_point TCPServerListener::answerWake(const AnswerDrain::Answer& a) const {
  if (a.failed) return a.closed ? Clock::time_point{} : Clock::time_point::max();
  if (a.shut && !a.acked) return answerDue(a);
  if (a.shut) return std::min(a.lingerInput + kLingerQuiet, a.lingerStart + kLingerMost);
  if (a.empty() && !a.closed) return Clock::time_point::max();
  return answerDue(a);
}

Clock::time_point TCPServerListener::answerDue(const AnswerDrain::Answer& a) const {
  return a.progressAt + std::chrono::seconds(limits.writeTimeOut) + a.credit;
}

void TCPServerListener::creditProgress(AnswerDrain::Answer& a, Clock::time_point now) const {
  const Clock::duration most = std::chrono::seconds(limits.writeTimeOut);
  const Clock::duration bought = later(now, 0, a.delivered - a.credited, limits.bodyMinimumRate) - now;
  a.credit = std::min(a.credit - (now - a.progressAt) + bought, most);
  a.credited = a.delivered;
  a.progressAt = now;
}

bool TCPServerListener::serviceAnswer(AnswerDrain::Answer& a, Clock::time_point now) {
  thread_local static char buffer[kReadSize];
  if (a.failed) {
    if (!a.closed) return true;  // the program's connection closes it
    drain->release(a);
    AnswerDrain::Reset(a.fd);
    a.fd = -1;
    return false;
  }
  if (!a.shut) {
    while (!a.empty()) {
      if (a.position == a.memory.size()) {
        a.memory.clear();
        a.position = 0;
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, a.spillEnd - a.spillSent));
        ssize_t r = ::pread(a.spill, buffer, want, static_cast<off_t>(a.spillSent));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          a.failed = true;
          break;
        }
        a.memory.assign(buffer, static_cast<size_t>(r));
        a.spillSent += static_cast<uint64_t>(r);
        drain->memoryHeld += static_cast<size_t>(r);
        // The file is read out: it goes, and later bytes may use memory.
        if (a.spillSent == a.spillEnd) {
          ::close(a.spill);
          drain->spillHeld -= a.spillEnd;
          a.spill = -1;
          a.spillEnd = a.spillSent = 0;
        }
      }
      ssize_t n = ::send(a.fd, a.memory.data() + a.position, a.memory.size() - a.position, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        a.position += static_cast<size_t>(n);
        a.written += static_cast<uint64_t>(n);
        drain->memoryHeld -= static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        a.failed = true;
        break;
      }
    }
    if (a.position == a.memory.size()) {
      a.memory.clear();
      a.position = 0;
    } else if (a.position > kCompactAfter) {
      a.memory.erase(0, a.position);
      a.position = 0;
    }
    // The client's progress: the bytes that left the socket's send queue.
    a.delivered = std::max(a.delivered, a.written - std::min(a.written, unsentQueue(a.fd)));
    if (a.delivered > a.credited) creditProgress(a, now);
    // Nothing in flight: nothing to judge.
    if (a.empty() && a.delivered == a.written) a.restart(now);
    if (!a.failed && a.closed && a.empty()) {
      // All is in the socket: the sending side ends after it, and the
      // client's input is read and dropped until it closes.
      ::shutdown(a.fd, SHUT_WR);
      a.shut = true;
    } else if (!a.failed && !a.empty()) {
      // Behind: its next step is late, or it fell behind the minimum rate.
      if (now >= answerDue(a)) a.failed = true;
    }
    if (a.failed) return serviceAnswer(a, now);
  }
  if (a.shut) {
    // Until the client acknowledged the last byte the socket holds, it is
    // judged as one being sent: a gentle close would leave the rest to the
    // kernel for minutes when it stopped reading. Then it only lingers.
    if (!a.acked) {
      uint64_t left = unsentAfterShut(a.fd);
      a.delivered = std::max(a.delivered, a.written - std::min(a.written, left));
      if (a.delivered > a.credited) creditProgress(a, now);
      if (left == 0) {
        a.acked = true;
        a.lingerStart = a.lingerInput = now;
      } else if (now >= answerDue(a)) {
        a.failed = true;
        return serviceAnswer(a, now);
      }
    }
    // One read a pass: a client that writes without end holds the thread
    // no longer than any other, and has at most kLingerMostBytes dropped.
    ssize_t r = -1;
    errno = EAGAIN;
    while (!a.inputEnded && (r = ::recv(a.fd, buffer, sizeof buffer, MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    bool gone = r < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    if (r == 0) a.inputEnded = true;
    if (r > 0) {
      a.lingerInput = now;
      a.lingerDropped += static_cast<uint64_t>(r);
    }
    if (!a.acked && !gone) {
      // Still sending: a client that floods meanwhile is cut.
      if (a.lingerDropped < kLingerMostBytes) return true;
      a.failed = true;
      return serviceAnswer(a, now);
    }
    if (gone || a.inputEnded || a.lingerDropped >= kLingerMostBytes || now >= a.lingerInput + kLingerQuiet ||
        now >= a.lingerStart + kLingerMost) {
      ::close(a.fd);
      a.fd = -1;
      return false;
    }
  }
  return true;
}

void TCPServerListener::serviceAnswers(const std::vector<std::shared_ptr<AnswerDrain::Answer>>& polled,
                                       Clock::time_point now) {
  // Each is tried whether or not its poll reported it: sends and reads that
  // would wait just return, and its time is judged after them.
  bool gone = false;
  for (const auto& a : polled)
    if (!serviceAnswer(*a, now)) gone = true;
  if (gone) eraseFinished();
}

void TCPServerListener::eraseFinished() {
  drain->answers.erase(std::remove_if(drain->answers.begin(), drain->answers.end(),
                                      [](const auto& a) { return a->closed && a->fd < 0; }),
                       drain->answers.end());
}

std::shared_ptr<AnswerDrain::Answer> TCPServerListener::answerForRoom(Clock::time_point now) const {
  std::shared_ptr<AnswerDrain::Answer> lingering, sending;
  for (const auto& a : drain->answers) {
    if (!a->closed || a->fd < 0 || a->failed) continue;
    if (a->shut && a->acked) {
      if (!lingering || a->lingerStart < lingering->lingerStart) lingering = a;
    } else if (now - a->progressAt >= kChance && (!sending || answerDue(*a) < answerDue(*sending))) {
      sending = a;
    }
  }
  return lingering ? lingering : sending;
}

void TCPServerListener::CloseLingering(AnswerDrain::Answer& a) {
  thread_local static char buffer[kReadSize];
  for (int round = 0; round < kReadRounds; ++round) {
    ssize_t r = ::recv(a.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
  }
  ::close(a.fd);
  a.fd = -1;
}

void TCPServerListener::dropForRoom(AnswerDrain::Answer& a, Clock::time_point now) {
  if (a.fd < 0) return;  // it went meanwhile
  if (a.shut && a.acked) {
    CloseLingering(a);
  } else {
    a.failed = true;
    serviceAnswer(a, now);
  }
  eraseFinished();
}

void TCPServerListener::mergeOutgoing() {
  for (auto& a : outgoing) {
    drain->memoryHeld += a->memory.size() - a->position;
    drain->answers.push_back(std::move(a));
  }
  outgoing.clear();
  // The sockets the program closed after a whole answer only linger.
  AnswerDrain::Lingering* l = drain->takeLingering();
  Clock::time_point now = l ? Clock::now() : Clock::time_point{};
  while (l) {
    auto a = std::make_shared<AnswerDrain::Answer>();
    a->fd = l->fd;
    a->closed = a->shut = true;
    // What the client took so far is credited at the first look, as for an
    // answer queued here.
    a->written = l->written;
    a->delivered = a->written - std::min(a->written, unsentAfterShut(a->fd));
    a->progressAt = a->lingerStart = a->lingerInput = now;
    drain->answers.push_back(std::move(a));
    delete std::exchange(l, l->next);
  }
}

void TCPServerListener::boundLingering() {
  std::vector<AnswerDrain::Answer*> shut;
  for (const auto& a : drain->answers)
    if (a->shut && a->acked && a->fd >= 0) shut.push_back(a.get());
  auto most = static_cast<size_t>(limits.maximumConnections);
  if (shut.size() <= most) return;
  // The oldest go first, once what their clients sent so far is read: the
  // close then sends no reset for it.
  auto excess = static_cast<long>(shut.size() - most);
  std::nth_element(shut.begin(), shut.begin() + excess - 1, shut.end(),
                   [](const auto* x, const auto* y) { return x->lingerStart < y->lingerStart; });
  for (long i = 0; i < excess; ++i) CloseLingering(*shut[static_cast<size_t>(i)]);
  eraseFinished();
}

bool TCPServerListener::preparePass(Pass& p, Clock::time_point until, int& ms) {
  mergeOutgoing();
  boundLingering();
  Clock::time_point now = Clock::now();
  if (abandon) return false;
  if (closing && !closedDown) {
    // No one takes requests any more: complete and half-received ones
    // hear so. What came since the last read is read first, so a request
    // that arrived meanwhile gets its 503; a client that sent nothing yet
    // is reset, since its request may still be on its way and a clean
    // close would tell it nothing.
    for (Waiting& w : waiting) {
      if (w.doomed < 0 && !w.ready && !readWaiting(w, now)) continue;
      closeWaiting(w, w.doomed >= 0 ? w.doomed : w.received ? 503 : kResetWaiting);
    }
    waiting.clear();
    for (Waiting& w : ready) closeWaiting(w, 503);
    ready.clear();
    mergeOutgoing();
    waitingShown = 0;
    closedDown = true;
  }
  if (closing && std::none_of(drain->answers.begin(), drain->answers.end(),
                              [](const auto& a) { return a->closed || !a->empty(); }))
    return false;
  readyCount = ready.size();
  socketShare = static_cast<int>(std::clamp<size_t>(drain->budget / static_cast<size_t>(limits.maximumConnections),
                                                    kSocketShareLeast, kSocketShareMost));
  sharedOwn = static_cast<long>(ready.size());
  for (const Waiting& w : ready) sharedOwn += w.spill >= 0;
  for (const auto& a : drain->answers) sharedOwn += (a->closed && a->fd >= 0) + (a->spill >= 0);
  // The table's size and the program's descriptors: the listener leaves
  // the reserve free beside them. Counting costs a directory read: it is
  // done often only when the room left may be small.
  rlimit limit{};
  descriptorLimit = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                        ? static_cast<long>(std::min<rlim_t>(limit.rlim_cur, LONG_MAX))
                        : LONG_MAX;
  if (descriptorLimit != LONG_MAX &&
      now - countedAt >= (descriptorRoom() < std::max(64L, descriptorLimit / 8) ? std::chrono::milliseconds(20)
                                                                                 : std::chrono::milliseconds(1000))) {
    long open = countOpenDescriptors(descriptorLimit);
    othersOpen = open < 0 ? 3 : std::max(0L, open - ownDescriptors());
    countedAt = now;
  }
  Clock::time_point wake = until;
  p.fds.clear();
  p.polled.clear();
  p.fds.push_back(pollfd{drain->wakeFd, POLLIN, 0});
  // The listening socket only when a client may be taken: a full table
  // wakes when the first client may make room.
  bool crowded = tableFull();
  bool full = crowded || descriptorRoom() <= 0;
  p.room = !closing && !crowded && full ? answerForRoom(now) : nullptr;
  p.roomTaken = false;
  bool canAccept =
      !closing && now >= acceptPausedUntil && (!full || (crowded && furthestBehind(now, false)) || p.room);
  p.fds.push_back(pollfd{canAccept ? sock : -1, POLLIN, 0});
  if (!closing && now < acceptPausedUntil) wake = std::min(wake, acceptPausedUntil);
  for (const Waiting& w : waiting) {
    wake = std::min(wake, deadline(w));
    if (crowded && !canAccept) {
      // The time it falls behind the minimum rate, after its chance.
      wake = std::min(wake, std::max(w.accepted + kChance, later(w.accepted, 0, w.received, limits.bodyMinimumRate)));
    }
    p.fds.push_back(pollfd{w.fd, POLLIN, 0});
  }
  if (full && !canAccept && descriptorRoom() <= 0) wake = std::min(wake, now + std::chrono::milliseconds(100));
  p.first = p.fds.size();
  for (const auto& a : drain->answers) {
    if (!a->closed && (a->failed || a->empty())) continue;  // the program's for now
    short events = a->shut ? POLLIN : a->failed ? 0 : POLLOUT;
    wake = std::min(wake, answerWake(*a));
    // No event tells of the acknowledgements a shut socket waits for: it
    // is looked at every kLingerCheck. One whose input ended is not polled
    // (it would always be readable), only looked at.
    if (a->shut && !a->acked) wake = std::min(wake, now + kLingerCheck);
    int fd = a->shut && a->inputEnded ? -1 : a->fd;
    // Progress is stamped when the loop looks: a client whose window
    // closes wakes no one, so one being sent is looked at within a
    // quarter of the write time-out.
    if (!a->shut && !a->failed) wake = std::min(wake, now + std::chrono::milliseconds(limits.writeTimeOut * 250));
    p.fds.push_back(pollfd{fd, events, 0});
    p.polled.push_back(a);
  }
  // While the program holds connections, one may come back without a
  // wake-up: it is looked at within kLingerCheck. The count is read before
  // the list: a socket pushed after this pass took the list is on it
  // before its count dropped, so this pass sees one or the other, and a
  // socket on the list is taken at once by the next pass.
  if (drain->handedOut.load() > 0) wake = std::min(wake, now + kLingerCheck);
  if (drain->lingering.load()) wake = now;
  ms = msUntil(wake, now);
  return true;
}

void TCPServerListener::endPass(Pass& p, int n, std::unique_lock<std::mutex>& lock) {
  Clock::time_point now = Clock::now();
  if (n > 0 && p.fds[0].revents) clearEvent(drain->wakeFd);
  // Reading comes first, judging after: fds[2..first) follow the waiting
  // connections in order, and only reading removes entries here.
  if (n > 0) {
    size_t i = 0;
    for (size_t k = 2; k < p.first; ++k) {
      while (i < waiting.size() && waiting[i].fd != p.fds[k].fd) ++i;
      if (i == waiting.size()) break;
      if (!p.fds[k].revents || waiting[i].doomed >= 0) continue;
      if (!readWaiting(waiting[i], now)) waiting.erase(waiting.begin() + static_cast<long>(i));
    }
    if (p.fds[1].revents) acceptWaiting(now, p);
  }
  for (Waiting& w : waiting)
    if (!w.ready && w.doomed < 0 && now >= deadline(w)) w.doomed = 408;
  lock.lock();
  mergeOutgoing();
  sweep();
  mergeOutgoing();
  waitingShown = waiting.size();
  serviceAnswers(p.polled, now);
  if (p.roomTaken) dropForRoom(*p.room, now);
  p.room.reset();
}

void TCPServerListener::parkListener(uint32_t& looked) {
  for (;;) {
    uint32_t word = drain->loop.load();
    AnswerDrain::Runner runner = AnswerDrain::runnerOf(word);
    if (runner == AnswerDrain::ListenerThread) return;
    // The program has worked since the last look without coming back to
    // accept: this thread reads, sends and judges meanwhile.
    if (runner == AnswerDrain::Nobody && word == looked) {
      if (drain->handLoop(AnswerDrain::Nobody, AnswerDrain::ListenerThread)) return;
      continue;
    }
    // The program has waited in accept since the last look: its leaving
    // wakes this thread.
    bool idle = runner == AnswerDrain::ProgramThread && word == looked;
    looked = word;
    if (idle) {
      drain->listenerAsleep.store(true);
      futexWait(drain->loop, word, -1);
      drain->listenerAsleep.store(false);
    } else {
      futexWait(drain->loop, word, kBusyLook.count());
    }
  }
}

void TCPServerListener::run() {
  Pass pass;
  std::unique_lock<std::mutex> settings(limitsMutex, std::defer_lock);
  std::unique_lock<std::mutex> lock(drain->mutex, std::defer_lock);
  uint32_t looked = drain->loop.load();
  for (bool more = true; more;) {
    parkListener(looked);
    settings.lock();
    lock.lock();
    while (AnswerDrain::runnerOf(drain->loop.load()) == AnswerDrain::ListenerThread) {
      if (programWaiting && !closing) {
        // accept waits: the program's thread runs the loop from now on.
        programWaiting = false;
        drain->handLoop(AnswerDrain::ListenerThread, AnswerDrain::ProgramThread);
        looked = drain->loop.load();
        signalReady();
        break;
      }
      int ms = -1;
      if (!preparePass(pass, Clock::time_point::max(), ms)) {
        more = false;
        break;
      }
      lock.unlock();
      settings.unlock();
      if (readyPending) {
        readyPending = false;
        signalReady();
      }
      // Waiting clients are read, accepted and judged without the drain's
      // mutex, so the program's thread seldom waits for it.
      int n = ::poll(pass.fds.data(), pass.fds.size(), ms);
      settings.lock();
      endPass(pass, n, lock);
    }
    if (!more) break;
    lock.unlock();
    settings.unlock();
  }
  // The end: at once (abandoned), or once every answer is out. Sockets
  // closed after this see that no one takes them.
  // Requests still here (an end abandoned before they were answered 503)
  // are reset: a clean close would tell their clients nothing.
  drain->open = false;
  for (Waiting& w : waiting) closeWaiting(w, kResetWaiting);
  waiting.clear();
  for (Waiting& w : ready) closeWaiting(w, kResetWaiting);
  ready.clear();
  mergeOutgoing();
  for (const auto& a : drain->answers) {
    if (!a->closed) continue;  // the program's connection still owns it
    // Bytes still in the socket's queue are cut too.
    bool cut = a->failed || !a->empty() ||
               (a->fd >= 0 && !a->acked && (a->shut ? unsentAfterShut(a->fd) : unsentQueue(a->fd)) > 0);
    drain->release(*a);
    if (a->fd >= 0 && cut)
      AnswerDrain::Reset(a->fd);
    else if (a->fd >= 0)
      ::close(a->fd);
    a->fd = -1;
  }
  drain->answers.clear();
  ended = true;
  signalReady();
}

Connection* TCPServerListener::accept(int timeout) {
  ProgramCall call(*this);
  start();
  // The program's signals wait while the loop's state is in hand; the
  // polls take them with ppoll, so the program's interrupt still ends a
  // wait and a handler never finds a mutex held by the code it interrupted.
  sigset_t saved;
  holdProgramSignals(&saved);
  struct Restore {
    const sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{saved};
  std::unique_lock<std::mutex> settings(limitsMutex);
  std::unique_lock<std::mutex> lock(drain->mutex);
  try {
    Connection* c = takeRequest(timeout, &saved, settings, lock);
    leaveLoop();
    return c;
  } catch (...) {
    if (!settings.owns_lock()) settings.lock();
    if (!lock.owns_lock()) lock.lock();
    leaveLoop();
    throw;
  }
}

void TCPServerListener::leaveLoop() {
  programWaiting = false;
  if (AnswerDrain::runnerOf(drain->loop.load()) != AnswerDrain::ProgramThread) return;
  // The listener's thread takes the loop over at once when answers wait
  // to be sent, else when the program works on past kBusyLook.
  bool sending = std::any_of(drain->answers.begin(), drain->answers.end(),
                             [](const auto& a) { return !a->shut && !a->failed && !a->empty(); });
  drain->handLoop(AnswerDrain::ProgramThread, sending ? AnswerDrain::ListenerThread : AnswerDrain::Nobody);
}

Connection* TCPServerListener::takeRequest(int timeout, const void* waitMask, std::unique_lock<std::mutex>& settings,
                                           std::unique_lock<std::mutex>& lock) {
  const auto* saved = static_cast<const sigset_t*>(waitMask);
  const char* where = "TCPServerListener::accept()";
  Clock::time_point end = timeout < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(timeout);
  bool waited = false;
  for (;;) {
    if (sock == -1 || closing) throw new ConnectionIOException(where, "select failed.");
    if (!ready.empty()) {
      Waiting w = std::move(ready.front());
      ready.pop_front();
      releaseBody(w);
      ++drain->handedOut;
      // A place is free again.
      if (AnswerDrain::runnerOf(drain->loop.load()) == AnswerDrain::ListenerThread) drain->wake();
      return handOver(std::move(w));
    }
    Clock::time_point now = Clock::now();
    if (waited && now >= end) throw new ConnectionTimeOutException(where, "Timeout reached.");
    drain->handLoop(AnswerDrain::Nobody, AnswerDrain::ProgramThread);
    uint32_t mine = drain->loop.load();
    int n = 0;
    if (AnswerDrain::runnerOf(mine) == AnswerDrain::ProgramThread) {
      // The loop is this thread's while it waits: a request that becomes
      // complete in its pass is taken without a word to the other thread.
      int ms = -1;
      if (!preparePass(programPass, end, ms)) throw new ConnectionIOException(where, "select failed.");
      lock.unlock();
      settings.unlock();
      readyPending = false;
      timespec t{ms / 1000, (ms % 1000) * 1000000L};
      n = ::ppoll(programPass.fds.data(), programPass.fds.size(), ms < 0 ? nullptr : &t, saved);
      int error = errno;
      settings.lock();
      // The end took the loop from a handler meanwhile: what the poll saw
      // is the listener's thread's to look at.
      if (drain->loop.load() == mine)
        endPass(programPass, n, lock);
      else
        lock.lock();
      errno = error;
    } else {
      // The listener's thread runs the loop: it hands it over at the end
      // of its pass, or a request before.
      if (timeout != 0) {
        programWaiting = true;
        drain->wake();
      }
      lock.unlock();
      settings.unlock();
      pollfd p{readyFd, POLLIN, 0};
      int ms = msUntil(end, now);
      timespec t{ms / 1000, (ms % 1000) * 1000000L};
      n = ::ppoll(&p, 1, ms < 0 ? nullptr : &t, saved);
      int error = errno;
      if (n > 0) clearEvent(readyFd);
      settings.lock();
      lock.lock();
      errno = error;
    }
    waited = true;
    if (n < 0) {
      if (errno != EINTR) throw new ConnectionIOException(where, "select failed.");
      if (isInterrupted()) throw new ConnectionInterruptException(where, "Connection has been interrupted.");
      // The program's terminate function is due: the wait ends as if its time
      // were up (the listener stays), so the function runs on the program's
      // thread and the program goes on, waiting again if it wants.
      if (TransportLib::TerminateFunctionDue())
        throw new ConnectionWaitEndedException(where, "The wait ended for the terminate function.");
    }
  }
}

}  // namespace transport
