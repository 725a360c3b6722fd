// What a program writes reaches its reader at every end of the program, or the
// program and its caller hear why; a read that fails is told from the end of
// input. qbxrun runs the programs as users run them, with the standard output
// or a channel on /dev/full, on a file whose size limit it meets, on a pipe or
// socket whose reader is gone; reads from /proc/self/mem (EIO) and from a
// peer that resets the connection.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "qbxasm.h"
#include "support.h"

extern char** environ;

namespace {

// outprog WHAT KIND TARGET MODE N HOW [sync]
//   display: DISPLAY N lines of 100 bytes ("line i" and blanks).
//   write: opens a channel (KIND pipe: openPipe(TARGET, MODE); socket:
//     openClientSocket("127.0.0.1", TARGET, MODE, 5); file: openFile), with
//     "sync" first reads one line of it, then writes N lines "line i",
//     showing each STATUS that is not 0, then "written".
//   read: opens the channel (file or socket) with MODE and shows each line
//     read until NULL, then STATUS and isEof.
//     With "nonl" instead of "sync" the lines are written by writeNoNL.
// HOW ends the program: main (at the end of MAIN), exit (EXIT PROGRAM 0),
// close (after the writes closes the channel twice, then shows "written" and
// each close's STATUS, and ends by EXIT PROGRAM with the first one), reopen
// (after the writes opens the channel again on /dev/null "w", then as main),
// term (shows "ready" and sleeps; its terminate function calls EXIT PROGRAM 0),
// termwrite (the terminate function first writes "from onterm" into the
// channel and shows the STATUS), signal (shows "ready" and sleeps: the test
// ends it with SIGINT). Under WHENEVER ERROR CONTINUE.
const char kOutProg[] = R"qasm(module outprog
  modref "<builtin>"
  modref "base.Channel"
  const string "onterm"
  const string "display"
  const string "exit"
  const string "line "
  const string "write"
  const string "pipe"
  const string "socket"
  const string "127.0.0.1"
  const string "write status "
  const string "ready"
  const string "term"
  const string "signal"
  const string "read"
  const string "got "
  const string "status "
  const string " eof "
  const string "termwrite"
  const string "written"
  const string "sync"
  const string "started"
  const string "from onterm"
  const string "onterm status "
  const string "close"
  const string "close status "
  const string "nonl"
  const string "reopen"
  const string "/dev/null"
  const string "w"
  type integer
  type string
  type object "base.Channel"
  global status 0
  modvar ch 2
  modvar how 1
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref rts_exitProgram 1 0 module 0
  methodref rts_sleep 1 0 module 0
  methodref rts_Concat 2 1 module 0
  methodref create 0 1 module 1
  methodref openFile 3 0 module 1
  methodref openPipe 3 0 module 1
  methodref openClientSocket 5 0 module 1
  methodref writeLine 2 0 module 1
  methodref readLine 1 1 module 1
  methodref isEof 1 1 module 1
  methodref close 1 0 module 1
  methodref writeNoNL 2 0 module 1
  function main
    local what 1
    local kind 1
    local target 1
    local mode 1
    local n 0
    local i 0
    local s 1
    local sync 1
    code
    start:
      pushLoc 0
      pushInt 1
      call1 1
      assF
      pushLoc 1
      pushInt 2
      call1 1
      assF
      pushLoc 2
      pushInt 3
      call1 1
      assF
      pushLoc 3
      pushInt 4
      call1 1
      assF
      pushLoc 4
      pushInt 5
      call1 1
      assF
      pushMod 1
      pushInt 6
      call1 1
      assF
      pushLoc 7
      pushInt 7
      call1 1
      assF
      pushInt 21
      pushCon 0
      genList 2
      call0 2
      pushMod 0
      call1 6
      assF
      pushLoc 0
      pushCon 1
      oper Op2Eq
      jpz notdisplay
      pushLoc 5
      pushInt 1
      assF
    dloop:
      pushLoc 5
      pushLoc 4
      oper Op2Le
      jpz theend
      pushCon 3
      pushLoc 5
      pushInt 88
      oper Op1Spaces
      genList 3
      call0 0
      pushLoc 5
      pushLoc 5
      pushInt 1
      oper Op2Pl
      assF
      goto dloop
    notdisplay:
      pushLoc 0
      pushCon 12
      oper Op2Eq
      jpz notread
      pushLoc 1
      pushCon 6
      oper Op2Eq
      jpz rfile
      pushMod 0
      pushCon 7
      pushLoc 2
      pushLoc 3
      pushInt 5
      call0 9
      goto rloop
    rfile:
      pushMod 0
      pushLoc 2
      pushLoc 3
      call0 7
    rloop:
      pushLoc 6
      pushMod 0
      call1 11
      assF
      pushLoc 6
      oper Op1IsNull
      jpz rgot
      goto rdone
    rgot:
      pushCon 13
      pushLoc 6
      genList 2
      call0 0
      goto rloop
    rdone:
      pushCon 14
      pushGlb 0
      pushCon 15
      pushMod 0
      call1 12
      genList 4
      call0 0
      goto theend
    notread:
      pushLoc 1
      pushCon 6
      oper Op2Eq
      jpz wnotsock
      pushMod 0
      pushCon 7
      pushLoc 2
      pushLoc 3
      pushInt 5
      call0 9
      goto wopen
    wnotsock:
      pushLoc 1
      pushCon 5
      oper Op2Eq
      jpz wfile
      pushMod 0
      pushLoc 2
      pushLoc 3
      call0 8
      goto wopen
    wfile:
      pushMod 0
      pushLoc 2
      pushLoc 3
      call0 7
    wopen:
      pushLoc 7
      pushCon 18
      oper Op2Eq
      jpz wstart
      pushLoc 6
      pushMod 0
      call1 11
      assF
    wstart:
      pushCon 19
      genList 1
      call0 0
      pushLoc 5
      pushInt 1
      assF
    wloop:
      pushLoc 5
      pushLoc 4
      oper Op2Le
      jpz wdone
      pushLoc 7
      pushCon 24
      oper Op2Eq
      jpz wline
      pushMod 0
      pushCon 3
      pushLoc 5
      call1 5
      call0 14
      goto wchk
    wline:
      pushMod 0
      pushCon 3
      pushLoc 5
      call1 5
      call0 10
    wchk:
      pushGlb 0
      pushInt 0
      oper Op2Eq
      jpz wbad
      goto wnext
    wbad:
      pushCon 8
      pushGlb 0
      genList 2
      call0 0
    wnext:
      pushLoc 5
      pushLoc 5
      pushInt 1
      oper Op2Pl
      assF
      goto wloop
    wdone:
      pushMod 1
      pushCon 22
      oper Op2Eq
      jpz wnotclose
      pushMod 0
      call0 13
      pushLoc 4
      pushGlb 0
      assF
      pushMod 0
      call0 13
      pushLoc 5
      pushGlb 0
      assF
      pushCon 17
      genList 1
      call0 0
      pushCon 23
      pushLoc 4
      genList 2
      call0 0
      pushCon 23
      pushLoc 5
      genList 2
      call0 0
      pushLoc 4
      call0 3
    wnotclose:
      pushMod 1
      pushCon 25
      oper Op2Eq
      jpz wnotreopen
      pushMod 0
      pushCon 26
      pushCon 27
      call0 7
    wnotreopen:
      pushCon 17
      genList 1
      call0 0
      pushMod 1
      pushCon 10
      oper Op2Eq
      jpz wnotterm
      goto wwait
    wnotterm:
      pushMod 1
      pushCon 11
      oper Op2Eq
      jpz theend
    wwait:
      pushCon 9
      genList 1
      call0 0
      pushInt 600
      call0 4
    theend:
      pushMod 1
      pushCon 2
      oper Op2Eq
      jpz fin
      pushInt 0
      call0 3
    fin:
      ret
    end
    catch start 2 0 0
  end
  function onterm
    code
    start:
      pushMod 1
      pushCon 16
      oper Op2Eq
      jpz leave
      pushMod 0
      pushCon 20
      call0 10
      pushCon 21
      pushGlb 0
      genList 2
      call0 0
    leave:
      pushInt 0
      call0 3
      ret
    end
    catch start 2 0 0
  end
end
)qasm";

const std::string& dir() {
  static const std::string d = qbxtest::tempDir();
  return d;
}

const std::string& module() {
  static const std::string m = [] {
    std::string path = dir() + "/outprog.42m";
    qbxasm::Bytes b = qbxasm::assemble(kOutProg);
    qbxtest::writeFile(path, std::string(b.begin(), b.end()));
    return path;
  }();
  return m;
}

// Where the program's standard output goes.
struct Stdout {
  std::string path;     // a file or device opened for writing; empty: a pipe the test reads
  long sizeLimit = -1;  // RLIMIT_FSIZE of the program (SIGXFSZ ignored, so a write past it fails)
  bool closeReader = false;  // the pipe's reader is gone before the program starts
  // The standard output's pipe, and a pipe on the standard input that the
  // test writes (Child::in), are non-blocking for the program (O_NONBLOCK
  // on the descriptions it inherits, as a parent sharing them may set).
  bool nonBlocking = false;
};

// A qbxrun child; every wait on it is bounded and a child that does not end
// is killed (the test fails instead of hanging).
class Child {
 public:
  Child(const std::vector<std::string>& args, const Stdout& out = {}) {
    std::vector<std::string> words = {QBX_TEST_QBXDIR "/bin/qbxrun", module()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    errPath = dir() + "/err." + std::to_string(serial++);
    int p[2] = {-1, -1};
    int target = -1;
    if (out.path.empty()) {
      EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
      target = p[1];
    } else {
      target = open(out.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      EXPECT_GE(target, 0) << out.path;
    }
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out.closeReader) {
      close(p[0]);
      p[0] = -1;
    }
    const long limit = out.sizeLimit;
    int input[2] = {-1, -1};
    if (out.nonBlocking) {
      EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
      fcntl(input[0], F_SETFL, fcntl(input[0], F_GETFL) | O_NONBLOCK);
      fcntl(target, F_SETFL, fcntl(target, F_GETFL) | O_NONBLOCK);
    }
    pid = fork();
    if (pid == 0) {
      if (input[0] >= 0) dup2(input[0], 0);
      if (limit >= 0) {
        struct rlimit rl = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        setrlimit(RLIMIT_FSIZE, &rl);
        signal(SIGXFSZ, SIG_IGN);
      }
      dup2(target, 1);
      dup2(err, 2);
      execve(argv[0], argv.data(), environ);
      _exit(127);
    }
    close(target);
    close(err);
    out_ = p[0];
    if (input[0] >= 0) close(input[0]);
    in = input[1];
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (in >= 0) close(in);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads the standard output until it holds text; false when it ended first.
  bool waitFor(const std::string& text) {
    while (seen.find(text) == std::string::npos) {
      if (out_ < 0 || !qbxtest::waitReadable(out_)) return false;
      char buf[4096];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // Waits for the end and reads the rest of the output; the exit status, or
  // -1 for a death by signal or a child that did not end.
  int end() {
    // A pipe is read to its end first: a program that writes more than it
    // holds ends only once it is read.
    if (out_ >= 0) {
      char buf[65536];
      for (ssize_t n; qbxtest::waitReadable(out_) && (n = read(out_, buf, sizeof buf)) > 0;)
        seen.append(buf, static_cast<size_t>(n));
    }
    int raw = 0;
    bool ended = qbxtest::waitForExit(pid, &raw);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
    }
    pid = -1;
    if (out_ >= 0) {
      char buf[4096];
      for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
    }
    return ended && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  std::string errors() const { return qbxtest::readFile(errPath); }

  pid_t pid = -1;
  int in = -1;  // the program's standard input when Stdout::nonBlocking
  std::string seen, errPath;

 private:
  int out_ = -1;
  static inline int serial = 0;
};

// Reads a descriptor to its end (bounded).
std::string drain(int fd) {
  std::string all;
  char buf[65536];
  while (qbxtest::waitReadable(fd, 60)) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

std::string fifo(const std::string& name) {
  std::string path = dir() + "/" + name;
  unlink(path.c_str());
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  return path;
}

// A listening socket on 127.0.0.1 with a port of its own.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  int accept() {
    if (!qbxtest::waitReadable(fd)) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// Closes a connection with a reset (SO_LINGER 0).
void reset(int fd) {
  struct linger l = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// "line 1" ... "line n", as the program writes them (the number as the
// language shows an INTEGER in a concatenation: without blanks).
std::string written(int n) {
  std::string all;
  for (int i = 1; i <= n; i++) all += "line " + std::to_string(i) + "\n";
  return all;
}

// ---- DISPLAY and the standard output ---------------------------------------------------

// DISPLAY with the standard output on /dev/full, on a file whose size limit
// it meets, or on a pipe whose reader is gone, ended at the end of MAIN or by
// EXIT PROGRAM: a line on standard error names the cause and the status is 1;
// on a pipe read to its end every line arrives and the status stays 0.
TEST(ProgramOutput, DisplayFailuresAreReportedAtTheEnd) {
  struct Case {
    const char* name;
    Stdout out;
    int lines;
    const char* cause;  // nullptr: no failure
  };
  const std::string limited = dir() + "/limited.out";
  const Case cases[] = {
      {"/dev/full", {"/dev/full"}, 2, "No space left on device"},
      {"/dev/full, many lines", {"/dev/full"}, 2000, "No space left on device"},
      {"size limit", {limited, 20000}, 2000, "File too large"},
      {"gone reader", {"", -1, true}, 2, "Broken pipe"},
      {"gone reader, many lines", {"", -1, true}, 2000, "Broken pipe"},
      {"a pipe read to its end", {}, 2000, nullptr},
  };
  for (const Case& c : cases) {
    for (const char* how : {"main", "exit"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + how);
      Child r({"display", "-", "-", "-", std::to_string(c.lines), how}, c.out);
      int status = r.end();
      if (!c.cause) {
        EXPECT_EQ(status, 0) << r.errors();
        EXPECT_EQ(r.errors(), "");
        EXPECT_EQ(lines(r.seen).size(), static_cast<size_t>(c.lines));
        continue;
      }
      EXPECT_EQ(status, 1) << r.errors();
      EXPECT_EQ(r.errors(), std::string("The program's standard output was not written whole: ") + c.cause + ".\n");
    }
  }
  // The size limit kept the first 20,000 bytes.
  EXPECT_EQ(qbxtest::readFile(limited).size(), 20000u);
}

// ---- Channels at the program's end -----------------------------------------------------

// A channel that reads and writes ("u") keeps what it writes until a read or
// the end: five lines, each written with STATUS 0, reach the command of a
// pipe and the peer of a socket at every end of the program: the end of MAIN,
// EXIT PROGRAM, the terminate function's EXIT PROGRAM after SIGTERM, and the
// end SIGINT asks for.
TEST(ProgramOutput, LinesOfReadWriteChannelsArriveAtEveryEnd) {
  for (const char* kind : {"pipe", "socket"}) {
    for (const char* how : {"main", "exit", "term", "signal"}) {
      for (int n : {5, 1000}) {
        SCOPED_TRACE(std::string(kind) + ", " + how + ", " + std::to_string(n));
        Listener listener;
        std::string path = fifo("chanout");
        int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::string target = std::strcmp(kind, "pipe") == 0 ? "cat >" + path : std::to_string(listener.port);
        Child r({"write", kind, target, "u", std::to_string(n), how});
        int peer = -1;
        if (std::strcmp(kind, "socket") == 0) {
          peer = listener.accept();
          ASSERT_GE(peer, 0);
          close(reader);
          reader = peer;
        }
        ASSERT_TRUE(r.waitFor("written\n")) << r.errors();
        if (std::strcmp(how, "term") == 0 || std::strcmp(how, "signal") == 0) {
          ASSERT_TRUE(r.waitFor("ready\n")) << r.errors();
          ASSERT_TRUE(qbxtest::waitUntil(
              [&] { return qbxtest::blockedIn(r.pid, {qbxtest::Sys::Nanosleep, qbxtest::Sys::ClockNanosleep}); }));
          kill(r.pid, std::strcmp(how, "term") == 0 ? SIGTERM : SIGINT);
        }
        std::string got = drain(reader);
        close(reader);
        int status = r.end();
        EXPECT_EQ(status, std::strcmp(how, "signal") == 0 ? 1 : 0) << r.errors();
        EXPECT_EQ(r.errors(), "");
        EXPECT_EQ(r.seen.find("write status"), std::string::npos) << r.seen;
        EXPECT_EQ(got, written(n));
      }
    }
  }
}

// A command a pipe channel writes into ("w" or "u") has taken every line
// when the program returns, at each end no signal asked for; an end a signal
// asks for waits for no command (one that never ends here).
TEST(ProgramOutput, ACommandFedHasTakenEveryLineWhenTheProgramReturns) {
  for (const char* mode : {"w", "u"}) {
    for (const char* how : {"main", "exit", "term"}) {
      SCOPED_TRACE(std::string(mode) + ", " + how);
      std::string file = dir() + "/fed." + mode + how;
      Child r({"write", "pipe", "sleep 0.3; cat > " + file, mode, "40", how});
      ASSERT_TRUE(r.waitFor("written\n")) << r.errors();
      if (std::strcmp(how, "term") == 0) {
        ASSERT_TRUE(r.waitFor("ready\n")) << r.errors();
        ASSERT_TRUE(qbxtest::waitUntil(
            [&] { return qbxtest::blockedIn(r.pid, {qbxtest::Sys::Nanosleep, qbxtest::Sys::ClockNanosleep}); }));
        kill(r.pid, SIGTERM);
      }
      EXPECT_EQ(r.end(), 0) << r.errors();
      EXPECT_EQ(r.errors(), "");
      EXPECT_EQ(qbxtest::readFile(file), written(40));
    }
    SCOPED_TRACE(std::string(mode) + ", signal");
    std::string pidFile = dir() + "/fed.pid" + mode;
    Child r({"write", "pipe", "echo $$ > " + pidFile + "; exec sleep 60 >/dev/null 2>&1", mode, "2", "signal"});
    ASSERT_TRUE(r.waitFor("ready\n")) << r.errors();
    ASSERT_TRUE(qbxtest::waitUntil(
        [&] { return qbxtest::blockedIn(r.pid, {qbxtest::Sys::Nanosleep, qbxtest::Sys::ClockNanosleep}); }));
    kill(r.pid, SIGINT);
    EXPECT_EQ(r.end(), 1) << r.errors();
    ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::readFile(pidFile).empty(); }));
    kill(std::atoi(qbxtest::readFile(pidFile).c_str()), SIGKILL);
  }
  // A two-way command that leaves a child in the background holding its
  // output: the end waits for the command, not for that child.
  std::string pidFile = dir() + "/fed.bg";
  Child r({"write", "pipe", "sleep 60 2>/dev/null & echo $! > " + pidFile + "; cat >/dev/null", "u", "2", "main"});
  EXPECT_EQ(r.end(), 0) << r.errors();
  int child = std::atoi(qbxtest::readFile(pidFile).c_str());
  ASSERT_GT(child, 0);
  EXPECT_EQ(kill(child, 0), 0);  // still alive: never waited for
  kill(child, SIGKILL);
}

// A SIGTERM while the end of MAIN waits for a command that never reads nor
// ends (sleep): the end stops waiting within the signal's last resort and the
// program ends with status 1. The end without a signal does wait for it (above).
TEST(ProgramOutput, ASignalEndsTheEndsWaitForACommandThatNeverEnds) {
  struct Case {
    const char* mode;
    std::initializer_list<qbxtest::Sys> wait;  // where the end waits for the command
  };
  const Case cases[] = {
      {"w", {qbxtest::Sys::Wait4}},
      {"u", {qbxtest::Sys::Wait4, qbxtest::Sys::Poll, qbxtest::Sys::Ppoll}},
  };
  setenv("QBXSIGNALENDTIMEOUT", "0.5", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string pidFile = dir() + "/never.pid" + c.mode;
    unlink(pidFile.c_str());
    Child r({"write", "pipe", "echo $$ >" + pidFile + "; exec sleep 300 >/dev/null 2>&1", c.mode, "2", "main"});
    ASSERT_TRUE(r.waitFor("written\n")) << r.errors();
    ASSERT_TRUE(qbxtest::waitUntil([&] { return !qbxtest::readFile(pidFile).empty(); }));
    const pid_t sleeper = std::atoi(qbxtest::readFile(pidFile).c_str());
    ASSERT_TRUE(qbxtest::waitUntil([&] { return qbxtest::blockedIn(r.pid, c.wait); }));
    kill(r.pid, SIGTERM);
    EXPECT_EQ(r.end(), 1) << r.errors();
    EXPECT_NE(r.errors().find("The program ends:"), std::string::npos) << r.errors();
    if (sleeper > 0) kill(sleeper, SIGKILL);
  }
  unsetenv("QBXSIGNALENDTIMEOUT");
}

// The terminate function writes a line into the channel whose flush it
// interrupted (a FIFO read late), STATUS 0, then ends the program: every line
// before it arrives whole, and the function's line after them.
TEST(ProgramOutput, TheTerminateFunctionsLineArrivesAfterTheInterruptedFlush) {
  for (const char* mode : {"w", "u"}) {
    SCOPED_TRACE(mode);
    std::string path = fifo("late");
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // "u" on a file is the standard streams' mode: the FIFO takes the pipe's place.
    const char* kind = std::strcmp(mode, "u") == 0 ? "pipe" : "file";
    std::string target = std::strcmp(mode, "u") == 0 ? "cat >" + path : path;
    Child r({"write", kind, target, mode, "100000", "termwrite"});
    ASSERT_TRUE(r.waitFor("started\n")) << r.errors();
    // The pipe's 64 KiB fill: the write waits for the reader.
    ASSERT_TRUE(qbxtest::waitUntil([&] { return qbxtest::syscallOf(r.pid) >= 0; }));
    kill(r.pid, SIGTERM);
    ASSERT_TRUE(r.waitFor("onterm status           0\n")) << r.seen << r.errors();
    std::string got = drain(reader);
    close(reader);
    EXPECT_EQ(r.end(), 0) << r.errors();
    EXPECT_EQ(r.errors(), "");
    std::vector<std::string> all = lines(got);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.back(), "from onterm");
    // "u" keeps lines in a buffer that a flush passes on when it is full: the
    // line whose bytes filled it may be cut there, on a line of its own.
    size_t whole = std::strcmp(mode, "u") == 0 ? all.size() - 2 : all.size() - 1;
    for (size_t i = 0; i < whole; i++) ASSERT_EQ(all[i], "line " + std::to_string(i + 1));
    if (whole + 1 < all.size()) {
      EXPECT_EQ(("line " + std::to_string(whole + 1)).rfind(all[whole], 0), 0u) << all[whole];
    }
  }
}

// ---- Every writer and reader against /dev/full and a reader that is gone --------------

// Each channel against a destination that fails: the error reaches the
// program at the call (STATUS -6345), or, for what a channel that also
// reads holds until the end, on standard error with status 1; a read that
// fails gives NULL with STATUS once and isEof 1 after it; the end of input gives STATUS 0,
// isEof 1.
TEST(ProgramOutput, EachChannelAgainstFailingPeers) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after "outprog"
    enum Peer { None, Reset, Close } peer;
    std::string out;     // the program's standard output
    int status;
    std::string err;
  };
  const std::string empty = dir() + "/empty";
  qbxtest::writeFile(empty, "");
  const std::string endLine = "An output of the program (a channel, a report) was not written whole at its end: ";
  const std::string w6345 = "started\nwrite status       -6345\nwrite status       -6345\nwritten\n";
  std::vector<Case> cases = {
      {"file w, /dev/full", {"write", "file", "/dev/full", "w", "2", "main"}, Case::None, w6345, 0, ""},
      {"file a, /dev/full", {"write", "file", "/dev/full", "a", "2", "main"}, Case::None, w6345, 0, ""},
      {"standard output w, /dev/full", {"write", "file", "", "w", "2", "main"}, Case::None, "", 1,
       "The program's standard output was not written whole: No space left on device.\n"},
      {"pipe u, gone reader", {"write", "pipe", "exec 0<&-; echo gone", "u", "2", "main", "sync"}, Case::None,
       "started\nwritten\n", 1, endLine + "Broken pipe.\n"},
      {"pipe w, a command that fails", {"write", "pipe", "cat >/dev/null; exit 4", "w", "2", "main"}, Case::None,
       "started\nwritten\n", 1, endLine + "a command it wrote into ended, exit status: 4.\n"},
      {"pipe u, a command that fails", {"write", "pipe", "cat >/dev/null; exit 3", "u", "2", "main"}, Case::None,
       "started\nwritten\n", 1, endLine + "a command it wrote into ended, exit status: 3.\n"},
      {"pipe u, a command that fails, EXIT PROGRAM 0", {"write", "pipe", "cat >/dev/null; exit 3", "u", "2", "exit"},
       Case::None, "started\nwritten\n", 1, endLine + "a command it wrote into ended, exit status: 3.\n"},
      {"pipe u, a command that echoes what nobody reads", {"write", "pipe", "sleep 0.2; cat", "u", "40", "main"},
       Case::None, "started\nwritten\n", 0, ""},
      {"socket u, peer reset", {"write", "socket", "@", "u", "2", "main", "sync"}, Case::Reset,
       "started\nwritten\n", 1, endLine + "Broken pipe.\n"},
      {"file r, /proc/self/mem", {"read", "file", "/proc/self/mem", "r", "0", "main"}, Case::None,
       "status       -6340 eof           1\n", 0, ""},
      {"file r, empty", {"read", "file", empty, "r", "0", "main"}, Case::None,
       "status           0 eof           1\n", 0, ""},
      {"socket r, reset after 3 lines", {"read", "socket", "@", "r", "0", "main"}, Case::Reset,
       "got a\ngot b\ngot c\nstatus       -8084 eof           1\n", 0, ""},
      {"socket r, closed after 3 lines", {"read", "socket", "@", "r", "0", "main"}, Case::Close,
       "got a\ngot b\ngot c\nstatus           0 eof           1\n", 0, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener;
    for (std::string& a : c.args)
      if (a == "@") a = std::to_string(listener.port);
    Stdout out;
    if (c.args[2].empty()) out.path = "/dev/full";
    Child r(c.args, out);
    if (c.peer != Case::None) {
      int peer = listener.accept();
      ASSERT_GE(peer, 0);
      if (c.args[0] == "read") {
        const char kLines[] = "a\nb\nc\n";
        ASSERT_EQ(send(peer, kLines, sizeof kLines - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof kLines - 1));
      }
      if (c.peer == Case::Reset) {
        // The reset comes once the program took what was sent (nothing is
        // left unacknowledged) and waits in its next read.
        ASSERT_TRUE(qbxtest::waitUntil([&] {
          int pending = 0;
          return ioctl(peer, TIOCOUTQ, &pending) == 0 && pending == 0 &&
                 qbxtest::blockedIn(r.pid, {qbxtest::Sys::Read});
        }));
        reset(peer);
      } else {
        close(peer);
      }
    }
    EXPECT_EQ(r.end(), c.status) << r.errors();
    EXPECT_EQ(r.seen, c.out);
    EXPECT_EQ(r.errors(), c.err);
  }
}

// ---- Descriptors that whoever shares them made non-blocking ---------------------------

// The standard output and input are pipes whose descriptions are
// non-blocking (a parent that shares them set O_NONBLOCK): a full pipe or an
// empty one is a wait, never a failure nor the end of input. 2,000 lines of
// DISPLAY, read only once the program waits for the pipe, all arrive with
// status 0; lines written into the standard input one by one, with the
// program waiting between them, are all read, then the end of input.
TEST(ProgramOutput, NonBlockingStandardStreamsWait) {
  {
    SCOPED_TRACE("DISPLAY");
    Stdout out;
    out.nonBlocking = true;
    Child r({"display", "-", "-", "-", "2000", "main"}, out);
    ASSERT_TRUE(qbxtest::waitUntil(
        [&] { return qbxtest::blockedIn(r.pid, {qbxtest::Sys::Poll, qbxtest::Sys::Ppoll}); }));
    EXPECT_EQ(r.end(), 0) << r.errors();
    EXPECT_EQ(r.errors(), "");
    EXPECT_EQ(lines(r.seen).size(), 2000u);
  }
  {
    SCOPED_TRACE("the standard input");
    Stdout out;
    out.nonBlocking = true;
    Child r({"read", "file", "", "r", "0", "main"}, out);
    for (const char* line : {"a\n", "b\n"}) {
      ASSERT_TRUE(qbxtest::waitUntil(
          [&] { return qbxtest::blockedIn(r.pid, {qbxtest::Sys::Poll, qbxtest::Sys::Ppoll}); }));
      ASSERT_EQ(write(r.in, line, 2), 2);
    }
    ASSERT_TRUE(qbxtest::waitUntil(
        [&] { return qbxtest::blockedIn(r.pid, {qbxtest::Sys::Poll, qbxtest::Sys::Ppoll}); }));
    close(r.in);
    r.in = -1;
    EXPECT_EQ(r.end(), 0) << r.errors();
    EXPECT_EQ(r.errors(), "");
    EXPECT_EQ(r.seen, "got a\ngot b\nstatus           0 eof           1\n");
  }
}

// ---- close() -------------------------------------------------------------------------

// close() passes on what a channel that also reads holds: when that last
// flush fails (a pipe whose command closed its input, a socket whose peer
// reset, the standard output on /dev/full) it answers -6345 with the cause,
// and the channel is closed all the same: a second close answers 0. A clean
// close answers 0 and every line arrives. The program ends by EXIT PROGRAM
// with the first close's STATUS: that status stays the exit status (its low
// byte), also when the standard output's failure is said at the end. A
// channel opened again without a close has its last flush then: a failure
// there is said at the end, with status 1.
TEST(ProgramOutput, CloseReportsAFailedLastFlush) {
  const int exitOf6345 = -6345 & 0xff;
  const std::string failed = "started\nwritten\nclose status       -6345\nclose status           0\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after "outprog"
    bool reset;                     // the peer resets once the program waits in its read
    std::string out;
    int status;
    std::string err;
  };
  std::string path = fifo("closed");
  const std::vector<Case> cases = {
      {"pipe u, gone reader", {"write", "pipe", "exec 0<&-; echo gone", "u", "2", "close", "sync"}, false, failed,
       exitOf6345, ""},
      {"socket u, peer reset", {"write", "socket", "@", "u", "2", "close", "sync"}, true, failed, exitOf6345, ""},
      {"standard streams u, /dev/full", {"write", "file", "", "u", "2", "close", "nonl"}, false, "", exitOf6345,
       "The program's standard output was not written whole: No space left on device.\n"},
      {"pipe u, gone reader, opened again", {"write", "pipe", "exec 0<&-; echo gone", "u", "2", "reopen", "sync"},
       false, "started\nwritten\n", 1,
       "An output of the program (a channel, a report) was not written whole at its end: Broken pipe.\n"},
      {"pipe u, read to its end", {"write", "pipe", "cat >" + path, "u", "5", "close"}, false,
       "started\nwritten\nclose status           0\nclose status           0\n", 0, ""},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener;
    int reader = -1;
    if (c.status == 0) {
      reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
    }
    for (std::string& a : c.args)
      if (a == "@") a = std::to_string(listener.port);
    Stdout out;
    if (c.args[2].empty()) out.path = "/dev/full";
    Child r(c.args, out);
    if (c.reset) {
      int peer = listener.accept();
      ASSERT_GE(peer, 0);
      ASSERT_TRUE(qbxtest::waitUntil([&] { return qbxtest::blockedIn(r.pid, {qbxtest::Sys::Read}); }));
      reset(peer);
    }
    std::string got = reader >= 0 ? drain(reader) : "";
    if (reader >= 0) close(reader);
    EXPECT_EQ(r.end(), c.status) << r.errors();
    EXPECT_EQ(r.seen, c.out);
    EXPECT_EQ(r.errors(), c.err);
    if (reader >= 0) {
      EXPECT_EQ(got, written(5));
    }
  }
}

// ---- An end that a reader never reading cannot hold -----------------------------------

// The command of a pipe channel never reads (its pipe fills). The end a
// signal asks for while the program waits in a write ("w" and "u"), and a
// SIGINT while the end of MAIN waits to pass on the last lines of a "u"
// channel, end the program at once with status 1 and nothing said: what the
// reader does not take is dropped.
TEST(ProgramOutput, AnEndASignalAsksForWaitsForNoReader) {
  struct Case {
    const char* name;
    const char* mode;
    int lines;
    const char* how;
  };
  // 6,665 lines "line i" make 65,543 bytes: sixteen full buffers of 4 KiB
  // fill the pipe (64 KiB), 7 bytes stay for the end.
  const Case cases[] = {
      {"w, in a write", "w", 100000, "signal"},
      {"u, in a write", "u", 100000, "signal"},
      {"u, at the end of MAIN", "u", 6665, "main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pidFile = dir() + "/sleeper.pid";
    unlink(pidFile.c_str());
    Child r({"write", "pipe", "echo $$ >" + pidFile + "; exec sleep 120 >/dev/null", c.mode, std::to_string(c.lines), c.how});
    ASSERT_TRUE(r.waitFor("started\n")) << r.errors();
    if (std::strcmp(c.how, "main") == 0) {
      ASSERT_TRUE(r.waitFor("written\n")) << r.errors();
    }
    ASSERT_TRUE(qbxtest::waitUntil([&] { return qbxtest::blockedIn(r.pid, {qbxtest::Sys::Write}); }));
    kill(r.pid, SIGINT);
    EXPECT_EQ(r.end(), 1) << r.errors();
    EXPECT_EQ(r.errors(), "");
    if (std::strcmp(c.how, "main") != 0) {
      EXPECT_EQ(r.seen.find("written"), std::string::npos) << r.seen;
    }
    std::string pid = qbxtest::readFile(pidFile);
    if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
  }
}

}  // namespace
