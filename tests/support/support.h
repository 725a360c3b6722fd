// Test support shared by every suite: capture of standard error and of the
// device log, small file helpers, waits on a state of another process, and a
// private network for the tests whose ports are fixed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qbxtest {

// Runs fn with standard error redirected to a temporary file; returns what
// was written.
template <class Fn>
std::string captureStderr(Fn&& fn);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
std::string tempDir();  // a fresh directory under the temporary directory

// Waits until done() holds, for conditions that no event announces (a
// process entering a system call, another thread's progress): asks it again
// after a pause that grows from 1 ms to 20 ms. The bound only ends a wait
// whose condition never came (false then): it is generous because the machine
// may be many times slower than usual, and no test relies on it.
bool waitUntil(const std::function<bool()>& done, int seconds = 120);

// Waits until done(content of PATH) holds, woken by inotify whenever a file
// of PATH's directory is created, written, closed or moved in (the file may
// not exist yet: its content is "" then). Returns the content that satisfied
// done, or nothing (false) when the bound ended the wait.
bool waitForFile(const std::string& path, const std::function<bool(const std::string&)>& done,
                 std::string* content = nullptr, int seconds = 120);

// Waits for the child PID to end, woken by its pidfd, and reaps it (its
// waitpid status in *status). False when the bound ended the wait: the child
// is then still running and not reaped.
bool waitForExit(pid_t pid, int* status, int seconds = 120);

// Waits until FD is readable (poll); false when the bound ended the wait.
bool waitReadable(int fd, int seconds = 120);

// The system call the process is blocked in, from /proc/PID/syscall, in the
// kernel's numbering (see blockedIn), with its first argument in *arg when
// asked; -1 while it runs, is not in a system call or is gone.
long syscallOf(pid_t pid, unsigned long* arg = nullptr);

// The system calls tests wait for a process to block in.
enum class Sys { Read, Write, Fcntl, Poll, Ppoll, Select, Pselect6, Nanosleep, ClockNanosleep, Wait4 };

// Whether the process is blocked in one of CALLS, with the call's first
// argument in *arg when asked. The kernel numbers a call by the ABI the
// process entered it with: this build's own, or the x86-64 host's when the
// tests run under a user-mode emulator (qemu-aarch64 makes each call as one
// of the host's), so the numbers are never written out in a test.
bool blockedIn(pid_t pid, std::initializer_list<Sys> calls, unsigned long* arg = nullptr);

// Whether the signal is still pending for the process (not yet delivered to
// a handler), from the SigPnd and ShdPnd lines of /proc/PID/status.
bool signalPending(pid_t pid, int sig);

// For its lifetime the calling thread, and the threads and processes it
// starts, have a network namespace of their own with the loopback device up:
// a fixed port there is free whatever else runs on the machine. Where the
// namespace cannot be made, a note goes to standard error and the test runs
// on the host's network.
class PrivateNetwork {
 public:
  PrivateNetwork();
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

 private:
  int home_ = -1;  // the thread's network before, to go back to
};

// Sets environment variables for its lifetime: each named variable gets the
// value given, or is removed for a null value; at the end every variable it
// touched is given back its earlier value, or removed again when it had none.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const char* name, const char* value) { set(name, value); }
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& v : vars) set(v.first, v.second);
  }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const char* name, const char* value);
  void unset(const char* name) { set(name, nullptr); }
  // Only remembers the variable's value now, for code under test that
  // changes it by itself.
  void keep(const char* name);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Keeps the current folder for its lifetime: changes to DIR when one is
// given, and goes back to the folder of its start at the end.
class ScopedCwd {
 public:
  ScopedCwd();
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string home_;
};

// Keeps the signal dispositions and the blocked-signal mask of the calling
// thread for its lifetime: code under test that starts the runtime (or a
// front-end connection, a console) installs its own handlers for the rest of
// the process, and the next test must meet the ones of before.
class ScopedSignals {
 public:
  ScopedSignals();
  ~ScopedSignals();
  ScopedSignals(const ScopedSignals&) = delete;
  ScopedSignals& operator=(const ScopedSignals&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// Fails every test that ends with the process changed where the next test
// would meet it (environment, current folder, signal dispositions, file
// creation mask, locale), names what changed and puts it back, so that a test
// program run whole behaves as each test run alone. A run of a single test
// (as ctest starts most) is not checked. Installed by the shared main.
void installProcessStateCheck();

}  // namespace qbxtest

#include <gtest/gtest.h>

template <class Fn>
std::string qbxtest::captureStderr(Fn&& fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}
