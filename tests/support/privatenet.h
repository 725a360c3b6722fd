// A private network namespace for the tests whose ports the product fixes
// (the debugger's TCP 4711, the message server's UDP 6600, the front end's
// 64xx): inside it the loopback device is the test's own, so two runs of the
// suite on one machine never reach each other's programs on those ports.
// Header only: the test support library and the qbx_private_net command
// (tests/support/netns) both use it.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qbxtest {

// Moves the calling thread, and every thread and process it starts from now
// on, into a new network namespace whose loopback device is up. Returns ""
// on success, else why not (the thread then stays where it was).
inline std::string enterPrivateNetwork() {
  int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (unshare(CLONE_NEWNET) != 0) {
    std::string why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    if (home >= 0) close(home);
    return why;
  }
  // A new namespace has its loopback device down: bring it up.
  std::string why;
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (s < 0 || ioctl(s, SIOCGIFFLAGS, &ifr) != 0) {
    why = std::string("loopback flags: ") + std::strerror(errno);
  } else {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) why = std::string("loopback up: ") + std::strerror(errno);
  }
  if (s >= 0) close(s);
  // Without a loopback device the namespace is of no use: go back home.
  if (!why.empty() && home >= 0 && setns(home, CLONE_NEWNET) != 0)
    why += std::string("; back to the host's network: ") + std::strerror(errno);
  if (home >= 0) close(home);
  return why;
}

}  // namespace qbxtest
