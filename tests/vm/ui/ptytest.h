// A pseudo-terminal for the text-terminal and console-driver tests: the test
// holds the master side, the code under test writes to and reads from the
// slave device, and the fixture termcap entries describe it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "myMultiByte.h"

namespace ptytest {

inline const std::string& fixtures() {
  static const std::string dir = std::string(QBX_TEST_SOURCE_DIR) + "/vm/ui/fixtures/termcap/";
  return dir;
}

// Sets (or, with null, removes) an environment variable for one scope.
struct EnvGuard {
  std::string name;
  std::string old;
  bool had;
  EnvGuard(const char* n, const char* value) : name(n) {
    const char* o = std::getenv(n);
    had = o != nullptr;
    if (o) old = o;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~EnvGuard() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

struct Pty {
  int master = -1;
  std::string slave;
  int savedIsmb = 0, savedUtf8 = 0, savedCmax = 0;

  // Opens the pair with output bytes passed as written (no newline
  // translation) and the process set to UTF-8 text.
  void open() {
    savedIsmb = mymb_ismb;
    savedUtf8 = myUTF8;
    savedCmax = mymb_cmax;
    mymb_ismb = 1;
    myUTF8 = 1;
    mymb_cmax = 6;
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = ptsname(master);
    int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    struct termios t;
    tcgetattr(fd, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(fd, TCSANOW, &t);
    ::close(fd);
  }

  void close() {
    if (master >= 0) ::close(master);
    master = -1;
    mymb_ismb = savedIsmb;
    myUTF8 = savedUtf8;
    mymb_cmax = savedCmax;
  }

  // Everything written to the terminal so far.
  std::string drain() {
    std::string out;
    for (;;) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 150) <= 0) break;
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

}  // namespace ptytest
