// Test support: file helpers, waits on another process's state, the
// private network.
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "privatenet.h"

namespace qbxtest {

// Gives tests file helpers, waits with a time limit, and guard objects that undo a change when
// they go out of scope. The waits sleep on a kernel event where one exists (inotify, a pidfd,
// poll), while waitUntil asks again and again. blockedIn builds on syscallOf, which reads /proc,
// and chooses the numbering to compare with by a probe whose result is kept for the rest of the
// process. The guards remember the earlier state when they are made or at the first change, and
// their destructors put it back.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string tempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp writes the unique ending over the X characters in
  // place, so the string must be writable and then holds the real name.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/qbxtest.XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

bool waitUntil(const std::function<bool()>& done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  auto pause = std::chrono::milliseconds(1);
  while (!done()) {
    // The clock is read only after done() has failed, so the condition is tested at least once
    // even with a bound of 0.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(pause);
    // The pauses run 1, 2, 4, 8, 16 and then 20 ms, as 32 is cut to 20.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

namespace {

// Milliseconds left until END for poll(), at least 0.
int msLeft(std::chrono::steady_clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  // A time already past must become 0, because poll takes a negative timeout as no limit at all.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool waitForFile(const std::string& path, const std::function<bool(const std::string&)>& done,
                 std::string* content, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  size_t slash = path.rfind('/');
  // The folder is watched because the file may not exist yet. "a.txt" gives ".", "/a.txt" gives
  // "/", and "/tmp/x/a.txt" gives "/tmp/x".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (in < 0) throw std::runtime_error("inotify_init1 failed");
  // Watched before the first look, so that no change falls between the two.
  if (inotify_add_watch(in, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    close(in);
    throw std::runtime_error("inotify_add_watch failed on " + dir);
  }
  bool ok = false;
  for (;;) {
    std::string s = readFile(path);
    if (done(s)) {
      if (content) *content = s;
      ok = true;
      break;
    }
    pollfd p{in, POLLIN, 0};
    if (poll(&p, 1, msLeft(end)) <= 0) break;
    char events[4096];
    // Empties the queue without looking at the events, since done() judges the content. This comes
    // before the next read of the file, so a change after that read leaves a new event that wakes
    // the next poll. It ends because the descriptor does not block.
    while (read(in, events, sizeof events) > 0) {
    }
  }
  close(in);
  return ok;
}

bool waitForExit(pid_t pid, int* status, int seconds) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) throw std::runtime_error("pidfd_open failed");
  // A pidfd becomes readable when its process ends, so the waitpid below has a child ready to
  // reap.
  bool ended = waitReadable(fd, seconds);
  close(fd);
  if (!ended) return false;
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (status) *status = raw;
  return true;
}

bool waitReadable(int fd, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, msLeft(end));
    if (r > 0) return true;
    // A signal only repeats the poll, and with the time still left, because the end was fixed
    // before the loop.
    if (r == 0 || errno != EINTR) return false;
  }
}

long syscallOf(pid_t pid, unsigned long* arg) {
  // "NR ARG1 ... SP PC" in a system call, "-1 SP PC" blocked outside one, "running".
  std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/syscall"));
  long nr = -1;
  // The word "running" and the empty text of a file that cannot be read both fail to parse as a
  // number and end here.
  if (!(in >> nr)) return -1;
  // The argument is hexadecimal with a 0x prefix, which strtoul accepts in base 16: "0 0x3 ..."
  // returns 0 and stores 3. After a -1 the next field is the stack pointer, so *arg is an argument
  // only when the result is not negative.
  if (arg) {
    std::string first;
    in >> first;
    *arg = std::strtoul(first.c_str(), nullptr, 16);
  }
  return nr;
}

namespace {

// This build's number of the call (-1 where the architecture has none, as
// poll on aarch64) and the x86-64 kernel's.
long ownNumber(Sys call) {
  switch (call) {
    case Sys::Read: return SYS_read;
    case Sys::Write: return SYS_write;
    case Sys::Fcntl: return SYS_fcntl;
#ifdef SYS_poll
    case Sys::Poll: return SYS_poll;
#else
    case Sys::Poll: return -1;
#endif
    case Sys::Ppoll: return SYS_ppoll;
#ifdef SYS_select
    case Sys::Select: return SYS_select;
#else
    case Sys::Select: return -1;
#endif
    case Sys::Pselect6: return SYS_pselect6;
    case Sys::Nanosleep: return SYS_nanosleep;
    case Sys::ClockNanosleep: return SYS_clock_nanosleep;
    case Sys::Wait4: return SYS_wait4;
  }
  return -1;
}

long x86_64Number(Sys call) {
  // Written out because the SYS_ constants follow the architecture of this build, which need not
  // be x86-64.
  switch (call) {
    case Sys::Read: return 0;
    case Sys::Write: return 1;
    case Sys::Fcntl: return 72;
    case Sys::Poll: return 7;
    case Sys::Ppoll: return 271;
    case Sys::Select: return 23;
    case Sys::Pselect6: return 270;
    case Sys::Nanosleep: return 35;
    case Sys::ClockNanosleep: return 230;
    case Sys::Wait4: return 61;
  }
  return -1;
}

// Whether the kernel reports this build's numbers: a thread of this process
// blocked in read on a pipe shows SYS_read, or the host's read under an emulator.
bool kernelUsesOwnNumbers() {
  // The probe starts a thread and runs once; later calls take the stored result.
  static const bool own = [] {
    int p[2];
    if (pipe(p) != 0) return true;
    std::atomic<pid_t> tid{0};
    std::thread reader([&] {
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      char c;
      (void)!read(p[0], &c, 1);
    });
    long nr = -1;
    waitUntil([&] {
      // 0 means that the reader has not stored its thread id yet.
      if (tid == 0) return false;
      nr = syscallOf(tid);
      return nr == SYS_read || nr == x86_64Number(Sys::Read);
    });
    (void)!write(p[1], "x", 1);
    // The byte written above ends the reader's read; without it this join would not return.
    reader.join();
    close(p[0]);
    close(p[1]);
    // False only when the number seen is the x86-64 read and not this build's. An aarch64 build
    // sees 63 on its own kernel, which gives true, and 0 under an emulator on x86-64, which gives
    // false. On x86-64 both numbers are 0, and the second test makes that true.
    return nr != x86_64Number(Sys::Read) || nr == SYS_read;
  }();
  return own;
}

}  // namespace

bool blockedIn(pid_t pid, std::initializer_list<Sys> calls, unsigned long* arg) {
  long nr = syscallOf(pid, arg);
  // Must come before the comparison: ownNumber gives -1 for a call the architecture lacks, and a
  // running process would otherwise match it.
  if (nr < 0) return false;
  bool own = kernelUsesOwnNumbers();
  for (Sys call : calls) {
    if (nr == (own ? ownNumber(call) : x86_64Number(call))) return true;
  }
  return false;
}

bool signalPending(pid_t pid, int sig) {
  std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
  // Signal N is bit N-1 of the mask, so signal 2 has the value 2 and signal 10 the value 0x200.
  unsigned long long bit = 1ull << (sig - 1);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      // Skips the seven characters of the label. SigPnd holds what is pending for the thread,
      // ShdPnd for the whole process.
      if (std::strtoull(line.c_str() + 7, nullptr, 16) & bit) return true;
    }
  }
  return false;
}

void ScopedEnv::set(const char* name, const char* value) {
  // Has to come before the change, or the new value would be remembered as the earlier one.
  keep(name);
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

void ScopedEnv::keep(const char* name) {
  for (const auto& s : saved_)
    if (s.first == name) return;
  const char* old = std::getenv(name);
  // Copied into a string, because a later setenv or unsetenv may invalidate the pointer from
  // getenv.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      unsetenv(it->first.c_str());
  }
}

ScopedCwd::ScopedCwd() {
  char buf[4096];
  home_ = getcwd(buf, sizeof buf) ? buf : "/";
}

ScopedCwd::ScopedCwd(const std::string& dir) : ScopedCwd() {
  // The delegated constructor has finished by now, so home_ is set and the destructor runs even
  // when this throws.
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

ScopedCwd::~ScopedCwd() {
  if (chdir(home_.c_str()) != 0) std::perror(("qbxtest: back to " + home_).c_str());
}

// An entry of have stays false for SIGKILL, SIGSTOP and signals whose disposition sigaction would
// not report; the destructor leaves those alone.
struct ScopedSignals::Saved {
  struct sigaction actions[NSIG] = {};
  bool have[NSIG] = {};
  sigset_t blocked{};
};

ScopedSignals::ScopedSignals() : saved_(std::make_unique<Saved>()) {
  for (int sig = 1; sig < NSIG; sig++)
    if (sig != SIGKILL && sig != SIGSTOP) saved_->have[sig] = sigaction(sig, nullptr, &saved_->actions[sig]) == 0;
  // With a null set nothing is blocked; the call only reads the current mask.
  sigprocmask(SIG_BLOCK, nullptr, &saved_->blocked);
}

ScopedSignals::~ScopedSignals() {
  // A signal still pending under the code's mask (a SIGIO of a connection
  // it closed) belongs to handlers that are gone: it is dropped (ignoring a
  // signal discards it) rather than delivered to a default action that may
  // end the process once the mask of before lets it through.
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig = 1; sig < NSIG; sig++) {
    if (!saved_->have[sig]) continue;
    if (sigismember(&pending, sig) == 1) sigaction(sig, &ignore, nullptr);
    sigaction(sig, &saved_->actions[sig], nullptr);
  }
  // The mask comes last: unblocking earlier would deliver a pending signal before it was dropped
  // and the old dispositions were back.
  sigprocmask(SIG_SETMASK, &saved_->blocked, nullptr);
}

PrivateNetwork::PrivateNetwork() {
  // Opened before the move, since afterwards this path names the new namespace.
  home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  std::string why = enterPrivateNetwork();
  if (!why.empty()) {
    std::fprintf(stderr, "qbxtest: no private network (%s): the test runs on the host's network\n", why.c_str());
    if (home_ >= 0) close(home_);
    // Tells the destructor that there is no network to go back to.
    home_ = -1;
  }
}

PrivateNetwork::~PrivateNetwork() {
  if (home_ < 0) return;
  // setns moves only the calling thread, so the object must be destroyed on the thread that made
  // it.
  if (setns(home_, CLONE_NEWNET) != 0) std::perror("qbxtest: back to the host's network");
  close(home_);
}

}  // namespace qbxtest
