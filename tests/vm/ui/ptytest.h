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
  int slaveFd = -1;  // the test's own end of the slave side, for drain()'s marker
  std::string after;  // what came after drain()'s last marker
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
    slaveFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slaveFd, 0);
    struct termios t;
    tcgetattr(slaveFd, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slaveFd, TCSANOW, &t);
  }

  void close() {
    if (master >= 0) ::close(master);
    master = -1;
    if (slaveFd >= 0) ::close(slaveFd);
    slaveFd = -1;
    after.clear();
    mymb_ismb = savedIsmb;
    myUTF8 = savedUtf8;
    mymb_cmax = savedCmax;
  }

  // Everything written to the terminal so far. The terminal layer passes
  // bytes from the slave side to the master side in its own time, so a
  // marker is written to the slave side after them: what the master side
  // gives up to the marker is all that was written before it. Bytes another
  // process wrote after the marker are kept for the next call.
  std::string drain() {
    static const std::string kMark = "\x1d<qbxtest drain>\x1d";
    if (master < 0) return "";
    EXPECT_EQ(::write(slaveFd, kMark.data(), kMark.size()), static_cast<ssize_t>(kMark.size()));
    std::string out;
    out.swap(after);
    size_t at;
    while ((at = out.find(kMark)) == std::string::npos) {
      // The bound only ends a wait for a marker that never comes.
      struct pollfd p = {master, POLLIN, 0};
      char buf[4096];
      ssize_t n = poll(&p, 1, 120000) > 0 ? ::read(master, buf, sizeof buf) : -1;
      if (n <= 0) {
        ADD_FAILURE() << "the drain marker did not come back from the terminal; got " << testing::PrintToString(out);
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    after = out.substr(at + kMark.size());
    out.resize(at);
    return out;
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

}  // namespace ptytest
