// Remote debugging as a debugging client meets it: a program run by qbxrun is
// attached with SIGTRAP (or `qbxrun --send-SIGTRAP`, or its own built-in call),
// the debugger listens on 127.0.0.1:4711 and a client drives it over TCP.
// Every test here holds the port 4711 lock (tests/CMakeLists.txt) and runs
// in a network of its own, so no other run of the suite on the machine is
// reached on that port. Every wait ends on what the program does; the bounds
// only end waits whose event never comes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qbxasm.h"
#include "support.h"

extern char** environ;

namespace {

// MAIN counts up to its first argument, sleeping a second in pause() each turn.
const char kLoopSource[] = R"(MAIN
  DEFINE i, n INTEGER
  LET n = arg_val(1)
  DISPLAY "ready"
  WHILE i < n
    CALL pause()
    LET i = i + 1
  END WHILE
  DISPLAY "done ", i
END MAIN

FUNCTION pause()
  SLEEP 1
END FUNCTION
)";

const char kLoop[] = R"(module loop
  modref "<builtin>"
  buildno "1"
  const string "ready"
  const string "done "
  type integer
  methodref rts_display 1 0 module 0
  methodref rts_sleep 1 0 module 0
  methodref pause 0 0
  methodref arg_val 1 1 module 0
  function main
    local i 0
    local n 0
    code
      .line 1
      .line 3
      pushLoc 1
      pushInt 1
      call1 3
      assF
      .line 4
      pushCon 0
      genList 1
      call0 0
    top:
      .line 5
      pushLoc 0
      pushLoc 1
      oper Op2Lt
      jpz out
      .line 6
      call0 2
      .line 7
      pushLoc 0
      pushLoc 0
      pushInt 1
      oper Op2Pl
      assF
      goto top
    out:
      .line 9
      pushCon 1
      pushLoc 0
      genList 2
      call0 0
      .line 10
      ret
    end
  end
  function pause
    code
      .line 12
      .line 13
      pushInt 1
      call0 1
      .line 14
      ret
    end
  end
end
)";

// The debugger's built-ins: pids 0 and -1 do nothing, a process that does not
// exist gives the error line, then the program attaches itself.
const char kSelfSource[] = R"(MAIN
  DEFINE i INTEGER
  CALL __qbxdb_sendSIGINT(0)
  CALL __qbxdb_sendSIGINT(-1)
  CALL __qbxdb_sendSIGTRAP(2147483647)
  DISPLAY "still here"
  CALL __qbxdb_sendSIGTRAP(qbx_getpid())
  LET i = 5
  DISPLAY "after ", i
END MAIN
)";

const char kSelf[] = R"(module self
  modref "<builtin>"
  buildno "1"
  const string "still here"
  const string "after "
  const int 2147483647
  const int -1
  type integer
  methodref rts_display 1 0 module 0
  methodref __qbxdb_sendSIGINT 1 0 module 0
  methodref __qbxdb_sendSIGTRAP 1 0 module 0
  methodref qbx_getpid 0 1 module 0
  function main
    local i 0
    code
      .line 1
      .line 3
      pushInt 0
      call0 1
      .line 4
      pushCon 3
      call0 1
      .line 5
      pushCon 2
      call0 2
      .line 6
      pushCon 0
      genList 1
      call0 0
      .line 7
      call1 3
      call0 2
      .line 8
      pushLoc 0
      pushInt 5
      assF
      .line 9
      pushCon 1
      pushLoc 0
      genList 2
      call0 0
      .line 10
      ret
    end
  end
end
)";

constexpr const char* kPrompt = "(qbxdb) ";

// A debugging client on 127.0.0.1:4711.
class Client {
 public:
  ~Client() { close(); }

  // Connects, retrying while nothing listens yet.
  bool connect() {
    return qbxtest::waitUntil([this] {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(4711);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      ::close(fd_);
      fd_ = -1;
      return false;
    });
  }

  // Nothing has arrived (and the connection is open).
  bool quiet() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

  void send(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(::write(fd_, l.data(), l.size()), (ssize_t)l.size());
  }

  // What arrives up to the next prompt (without it), or up to the end of the connection.
  std::string untilPrompt() {
    std::string got;
    char buf[4096];
    while (got.size() < 8 || got.compare(got.size() - 8, 8, kPrompt) != 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 120000) <= 0) return got + "<timeout>";
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return got + "<eof>";
      got.append(buf, (size_t)n);
    }
    return got.substr(0, got.size() - 8);
  }

  // One command and its answer.
  std::string ask(const std::string& command) {
    send(command);
    return untilPrompt();
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Finished {
  int status;
  std::string out;
  std::string err;
};

class QdbRemote : public ::testing::Test {
 protected:
  qbxtest::PrivateNetwork net_;  // the port 4711 of this test alone

  void SetUp() override {
    dir_ = qbxtest::tempDir();
    add("loop", kLoop, kLoopSource);
    add("self", kSelf, kSelfSource);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void add(const std::string& name, const char* qasm, const char* source) {
    // The source first: the debugger hides a source newer than its module,
    // and the two writes may fall in different seconds.
    qbxtest::writeFile(dir_ + "/" + name + ".4gl", source);
    qbxasm::Bytes b = qbxasm::assemble(qasm);
    qbxtest::writeFile(dir_ + "/" + name + ".42m", std::string(b.begin(), b.end()));
  }

  // Starts qbxrun on a module in the fixture directory with extra environment settings.
  void start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; e++)
      if (std::strncmp(*e, "QBXDB", 5) != 0 && std::strncmp(*e, "QBXPROFILE=", 11) != 0) envs.push_back(*e);
    for (const std::string& e : env) envs.push_back(e);
    std::vector<std::string> argv{QBX_TEST_QBXDIR "/bin/qbxrun"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (std::string& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (std::string& s : envs) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
    ASSERT_EQ(posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), e.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }

  // Waits until the program sleeps (nanosleep or clock_nanosleep), so that a
  // signal finds it inside SLEEP, whatever the machine's load.
  bool sleeping() {
    return qbxtest::waitUntil([this] {
      return qbxtest::blockedIn(pid_, {qbxtest::Sys::Nanosleep, qbxtest::Sys::ClockNanosleep});
    });
  }

  // Waits until the debugger has taken the client's connection and reads
  // its greeting: the program is blocked in read on a socket.
  bool readingTheGreeting() {
    return qbxtest::waitUntil([this] {
      unsigned long fd = 0;
      if (!qbxtest::blockedIn(pid_, {qbxtest::Sys::Read}, &fd)) return false;
      char target[64] = "";
      std::string link = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd);
      ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      return n > 0 && std::string(target, (size_t)n).rfind("socket:", 0) == 0;
    });
  }

  // Waits for the program to end.
  Finished finish() {
    int raw = 0;
    if (!qbxtest::waitForExit(pid_, &raw)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &raw, 0);
      raw = 0xff00;  // status 255: did not end
    }
    pid_ = -1;
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(dir_ + "/out"), qbxtest::readFile(dir_ + "/err")};
  }

  std::string dir_;
  pid_t pid_ = -1;
};

// The client connects and sees nothing before its greeting; the stop report
// and each answer end with the prompt; a second SIGTRAP while attached is
// ignored; at the end of the client's input the debugger detaches: the
// breakpoint set over the connection is gone and the program ends normally.
TEST_F(QdbRemote, AttachBySigtrapCommandsAndDetachAtEndOfInput) {
  start({"loop.42m", "30"}, {"QBXDBDEBUG=1"});
  ASSERT_TRUE(sleeping());
  kill(pid_, SIGTRAP);
  Client c;
  ASSERT_TRUE(c.connect());
  ASSERT_TRUE(readingTheGreeting());
  EXPECT_TRUE(c.quiet());
  c.send("hello, debugger");
  EXPECT_EQ(c.untilPrompt(), "14\tEND FUNCTION\n");
  kill(pid_, SIGTRAP);
  EXPECT_EQ(c.ask("bt"), "#0 pause() at loop.4gl:14\n#1 main() at loop.4gl:6\n");
  EXPECT_EQ(c.ask("info program"), "Program stopped at ...\nIt stopped with signal SIGINT, Interrupt.\n");
  EXPECT_EQ(c.ask("up"), "#1 main() at loop.4gl:6\n6\t    CALL pause()\n");
  EXPECT_EQ(c.ask("set variable i = 28"), "");
  EXPECT_EQ(c.ask("break 7"), "Breakpoint 1 at 0x00000000: file loop.4gl, line 7.\n");
  EXPECT_EQ(c.ask("continue"), "Continuing.\nBreakpoint 1, main() at loop.4gl:7\n7\t    LET i = i + 1\n");
  c.close();
  Finished f = finish();
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.out, "ready\ndone          30\n");
  EXPECT_EQ(f.err,
            "*** vm_attachDebugger.3187: ..\n"
            "*** vm_attachDebugger.3191:  \n"
            "*** enableRemoteDebugging.3122: debug mode started, port:4711 interface:127.0.0.1\n"
            "*** waitForAttach.3136: wait for attach..\n"
            "*** waitForAttach.3139: wait for attach: done\n"
            "*** getCmd.2804: EOF, continue with:detach\n"
            "*** qdb_detach.2466:  \n");
}

// `detach` ends the session: the client sees the end of the connection, the
// breakpoint and the annotation level are gone, and the next attach (here by
// `qbxrun --send-SIGTRAP`) opens a new socket and stops the program again.
// Annotation lines replace the source text at the stop, at `up` and at once
// when the level is set. The interface 0.0.0.0 is announced on standard error.
TEST_F(QdbRemote, DetachThenAttachAgainOnANewSocket) {
  start({"loop.42m", "30"}, {"QBXDBIF=0.0.0.0"});
  ASSERT_TRUE(sleeping());
  kill(pid_, SIGTRAP);
  {
    Client c;
    ASSERT_TRUE(c.connect());
    c.send("first");
    EXPECT_EQ(c.untilPrompt(), "14\tEND FUNCTION\n");
    EXPECT_EQ(c.ask("set annotate 1"), "\032\032./loop.4gl:14:65119:beg:0x805145a\n");
    EXPECT_EQ(c.ask("up"), "#1 main() at loop.4gl:6\n\032\032./loop.4gl:6:65119:beg:0x805145a\n");
    EXPECT_EQ(c.ask("break 7"), "Breakpoint 1 at 0x00000000: file loop.4gl, line 7.\n");
    EXPECT_EQ(c.ask("detach"), "<eof>");
  }
  // The program passes line 7 (no breakpoint stops it) and sleeps again: a
  // stop there would wait for a client, never in SLEEP.
  ASSERT_TRUE(sleeping());
  std::string send = QBX_TEST_QBXDIR "/bin/qbxrun --send-SIGTRAP " + std::to_string(pid_);
  ASSERT_EQ(std::system(send.c_str()), 0);
  {
    Client c;
    ASSERT_TRUE(c.connect());
    c.send("second");
    EXPECT_EQ(c.untilPrompt(), "14\tEND FUNCTION\n");
    EXPECT_EQ(c.ask("info breakpoints"), "No breakpoints or watchpoints.\n");
    EXPECT_EQ(c.ask("set annotate 1"), "\032\032./loop.4gl:14:65119:beg:0x805145a\n");
    EXPECT_EQ(c.ask("frame 1"), "#1 main() at loop.4gl:6\n\032\032./loop.4gl:6:65119:beg:0x805145a\n");
    EXPECT_EQ(c.ask("set variable i = 29"), "");
  }
  Finished f = finish();
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.out, "ready\ndone          30\n");
  const std::string warning =
      "qbxdb: warning: the debugger listens on 0.0.0.0 port 4711 and is reachable from the network\n";
  EXPECT_EQ(f.err, warning + warning);
}

// With qbxrun.ignoreDebuggerEvent set, SIGTRAP only interrupts the sleep:
// nothing listens and the program runs to its end.
TEST_F(QdbRemote, IgnoreDebuggerEventLeavesTheProgramAlone) {
  qbxtest::writeFile(dir_ + "/ignore.prf", "qbxrun.ignoreDebuggerEvent = 1\n");
  start({"loop.42m", "3"}, {"QBXPROFILE=" + dir_ + "/ignore.prf", "QBXDBDEBUG=1"});
  ASSERT_TRUE(sleeping());
  kill(pid_, SIGTRAP);
  // The handler has had the signal (it is no longer pending, so the program
  // left that sleep) and the program went on to its next SLEEP: an attach
  // would have stopped it in the debugger before that.
  ASSERT_TRUE(qbxtest::waitUntil([this] { return !qbxtest::signalPending(pid_, SIGTRAP); }));
  ASSERT_TRUE(sleeping());
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(4711);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(s);
  Finished f = finish();
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.out, "ready\ndone           3\n");
  EXPECT_EQ(f.err, "");
}

// The built-ins: pid 0 and a negative pid do nothing, a failing kill prints
// its line and the program goes on, and a SIGTRAP to the own process stops it
// before its next instruction. Detached at the end of the program (the
// client's end of input), the program ends: it is not run a second time.
TEST_F(QdbRemote, BuiltinsSignalProcessesAndAttachTheProgramItself) {
  start({"self.42m"});
  Client c;
  ASSERT_TRUE(c.connect());
  c.send("hi");
  EXPECT_EQ(c.untilPrompt(), "8\t  LET i = 5\n");
  EXPECT_EQ(c.ask("print i"), "$1 = 0\n");
  // A step leaves the line of the stop (it is not reported a second time).
  EXPECT_EQ(c.ask("next"), "main() at self.4gl:9\n9\t  DISPLAY \"after \", i\n");
  EXPECT_EQ(c.ask("continue"), "Continuing.\nProgram exited normally.\n");
  c.close();
  Finished f = finish();
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.out, "still here\nafter           5\n");
  EXPECT_EQ(f.err, "ERROR: kill(): No such process\n");
}

}  // namespace
