// Test support: file helpers, waits on another process's state, the
// private network.
#include "support.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "privatenet.h"

namespace qbxtest {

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
  std::string templ = std::string(base && *base ? base : "/tmp") + "/qbxtest.XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

bool waitUntil(const std::function<bool()>& done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

long syscallOf(pid_t pid, unsigned long* arg) {
  // "NR ARG1 ... SP PC" in a system call, "-1 SP PC" blocked outside one, "running".
  std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/syscall"));
  long nr = -1;
  if (!(in >> nr)) return -1;
  if (arg) {
    std::string first;
    in >> first;
    *arg = std::strtoul(first.c_str(), nullptr, 16);
  }
  return nr;
}

bool signalPending(pid_t pid, int sig) {
  std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
  unsigned long long bit = 1ull << (sig - 1);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      if (std::strtoull(line.c_str() + 7, nullptr, 16) & bit) return true;
    }
  }
  return false;
}

PrivateNetwork::PrivateNetwork() {
  home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  std::string why = enterPrivateNetwork();
  if (!why.empty()) {
    std::fprintf(stderr, "qbxtest: no private network (%s): the test runs on the host's network\n", why.c_str());
    if (home_ >= 0) close(home_);
    home_ = -1;
  }
}

PrivateNetwork::~PrivateNetwork() {
  if (home_ < 0) return;
  if (setns(home_, CLONE_NEWNET) != 0) std::perror("qbxtest: back to the host's network");
  close(home_);
}

}  // namespace qbxtest
