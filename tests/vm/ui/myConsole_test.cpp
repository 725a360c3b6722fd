// Text terminal: termcap entries, and the bytes the terminal layer writes to
// (and the keys it reads from) a real pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "GuiLayer.h"
#include "high_descriptors.h"
#include "myConsole.h"
#include "myConsole_termcap.h"
#include "myFileName.h"
#include "myKeyLabel.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "ptytest.h"
#include "support.h"

namespace {

const std::string kFixtures = ptytest::fixtures();

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Termcap entries -------------------------------------------------------

TEST(Termcap, StringsAreDecodedByTheTermcapRules) {
  struct Case {
    const char* raw;
    std::string want;
  } cases[] = {
      {"\\E[K", "\033[K"},
      {"^[[H^G", "\033[H\a"},
      {"\\e\\n\\r\\t\\b\\f\\a\\v", "\033\n\r\t\b\f\a\v"},
      {"\\072x\\0101", ":x\b1"},     // octal: up to three digits
      {"\\\\\\^\\q", "\\^q"},        // any other escaped character is itself
      {"5*\\E[J", "\033[J"},         // padding dropped
      {"3.5\\E[J", "\033[J"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string entry = std::string("t|x:xx=") + c.raw + ":yy#3:";
    std::string got;
    ASSERT_TRUE(termcap::getString(entry, "xx", got)) << c.raw;
    EXPECT_EQ(got, c.want) << c.raw;
  }
  std::string v;
  EXPECT_FALSE(termcap::getString("t:xy=1:", "xx", v));
  EXPECT_TRUE(termcap::getString("t:xx~a:", "xx", v));
  EXPECT_EQ(v, "a");
  // The value stops at the end of the text even without a colon; a lone
  // escape character at the end is taken as it stands.
  EXPECT_TRUE(termcap::getString("t:xx=ab\\", "xx", v));
  EXPECT_EQ(v, "ab\\");
  EXPECT_EQ(termcap::getNumber("t:co#80:li#x:", "co"), 80);
  EXPECT_EQ(termcap::getNumber("t:co#80:li#x:", "li"), -1);
  // An overlong number stays a positive int.
  EXPECT_GT(termcap::getNumber("t:co#99999999999999:", "co"), 0);
  EXPECT_TRUE(termcap::getFlag("t:am:xn", "xn"));
  EXPECT_FALSE(termcap::getFlag("t:amx:", "am"));
  EXPECT_FALSE(termcap::getFlag("t:am=1:", "am"));
}

TEST(Termcap, EntriesAreFoundByAnyNameAndTcAppendsTheNamedEntry) {
  std::string file = readAll(kFixtures + "termcap");
  std::string entry, v;
  ASSERT_TRUE(termcap::findEntry(file, "qbxansi", entry));
  // Continuation lines are joined.
  EXPECT_TRUE(termcap::getString(entry, "k9", v));
  EXPECT_EQ(v, "\033[21~");
  ASSERT_TRUE(termcap::findEntry(file, "qbx minimal ANSI screen", entry));
  EXPECT_FALSE(termcap::findEntry(file, "qbx", entry));
  EXPECT_FALSE(termcap::findEntry(file, "", entry));
  EXPECT_FALSE(termcap::findEntry("# qbxansi|x:co#1:\n", "qbxansi", entry));

  ASSERT_TRUE(termcap::findEntry(file, "qbxansi-tc", entry));
  EXPECT_EQ(termcap::getNumber(entry, "co"), 12);
  EXPECT_EQ(termcap::getNumber(entry, "li"), 3);
  ASSERT_TRUE(termcap::getString(entry, "md", v));
  EXPECT_EQ(v, "\033[5m");
  ASSERT_TRUE(termcap::getString(entry, "cm", v));
  EXPECT_EQ(v, "\033[%i%d;%dH");

  // A loop of tc= links ends, within the entry size.
  ASSERT_TRUE(termcap::findEntry(file, "qbxloop-a", entry));
  EXPECT_LE(entry.size(), termcap::kMaxEntry);
  EXPECT_EQ(termcap::getNumber(entry, "co"), 7);

  // The entry made by infocmp reads as such.
  ASSERT_TRUE(termcap::findEntry(readAll(kFixtures + "xterm.termcap"), "xterm-debian", entry));
  EXPECT_TRUE(termcap::getFlag(entry, "xn"));
  EXPECT_EQ(termcap::getNumber(entry, "li"), 24);
  ASSERT_TRUE(termcap::getString(entry, "kb", v));
  EXPECT_EQ(v, "\177");

  // An overlong entry is cut at the limit.
  std::string big = "big:" + std::string(10000, 'a') + ":co#5:\n";
  ASSERT_TRUE(termcap::findEntry(big, "big", entry));
  EXPECT_EQ(entry.size(), termcap::kMaxEntry);
  EXPECT_EQ(termcap::getNumber(entry, "co"), -1);
}

// ---- The terminal over a pseudo-terminal ----------------------------------

using ptytest::EnvGuard;

class ConsoleTty : public ::testing::Test {
 protected:
  ptytest::Pty pty;
  int& master = pty.master;
  std::string& slave = pty.slave;
  ConsoleScreen* screen = nullptr;

  void SetUp() override { pty.open(); }

  void TearDown() override {
    if (screen) console_close(screen);
    screen = nullptr;
    Console_cleanup();
    ui_setTty(nullptr);
    console_idleTimeout = 0;
    pty.close();
  }

  // Opens the terminal of the fixture entry `term` on the pseudo-terminal.
  void open(const char* term, const char* termcap = nullptr) {
    EnvGuard t("TERM", term);
    std::string file = kFixtures + "termcap";
    EnvGuard c("TERMCAP", termcap ? termcap : file.c_str());
    EnvGuard d("ESCDELAY", "100");
    ui_setTty(slave.c_str());
    screen = console_open();
    ASSERT_NE(screen, nullptr);
  }

  std::string drain() { return pty.drain(); }

  void text(int row, int col, const char* s, CellAttr a = 0) {
    for (const char* p = s; *p;) {
      int n = my_utf8Len(p, 6);
      char one[8] = {};
      std::memcpy(one, p, static_cast<size_t>(n));
      console_setCell(screen->virt, row, col, one, a);
      col += mymbc_width(one);
      p += n;
    }
  }

  // Enters form mode and throws away what that wrote.
  void formMode() {
    console_setFormMode(1);
    drain();
  }

  void send(const std::string& bytes) { pty.send(bytes); }
};

TEST_F(ConsoleTty, CursorMotionEncodings) {
  // The motion to row 5, column 7 from an unknown place is the cm sequence.
  struct Case {
    const char* cm;
    std::string want;
  } cases[] = {
      {"\\E[%i%d;%dH", "\033[6;8H"},
      {"\\E[%d;%dH", "\033[5;7H"},
      {"\\E[%r%d;%dH", "\033[7;5H"},
      {"\\E[%2;%3H", "\033[05;007H"},
      {"\\E=%+ %+ ", "\033=%'"},
      {"\\E%.%.", "\033\x85\x87"},
      {"\\E[%>\\004\\001%d;%dH", "\033[6;7H"},
      {"%n%d;%d", std::to_string(5 ^ 0x60) + ";" + std::to_string(7 ^ 0x60)},
      {"%m%d", std::to_string(5 ^ 0x7F)},
      {"%B%d", "5"},
      {"%D%d", "-5"},
      {"%C %d", "%7"},
      {"%a+c\\003%d;%d", "8;7"},
      {"%f%d", "7"},
      {"%d%b%d", "55"},
      {"x%%%d", "x%5"},
  };
  for (const Case& c : cases) {
    std::string entry = std::string("x:co#80:li#25:cm=") + c.cm + ":";
    EnvGuard ed("ESCDELAY", nullptr);
    {
      EnvGuard t("TERM", "x");
      EnvGuard tc("TERMCAP", entry.c_str());
      ui_setTty(slave.c_str());
      screen = console_open();
    }
    ASSERT_NE(screen, nullptr) << c.cm;
    console_setCursor(screen, 5, 7);
    console_refresh(screen);
    EXPECT_EQ(drain(), c.want) << c.cm;
    // Already there: nothing.
    console_refresh(screen);
    EXPECT_EQ(drain(), "") << c.cm;
    console_close(screen);
    screen = nullptr;
    Console_cleanup();
  }
}

TEST_F(ConsoleTty, CapabilityParametersOfZA) {
  // A bold cell without colour is requested as colour 3, a dim one as 6;
  // a colour index is passed as it is, with reverse, blink and underline.
  open("qbxansi-za");
  formMode();
  struct Case {
    CellAttr attr;
    const char* want;
  } cases[] = {
      {CELL_BOLD, "\033[0;0;0;0Z\033[3;0;0;0Z"},
      {CELL_DIM, "\033[0;0;0;0Z\033[6;0;0;0Z"},
      {CELL_DIM | CELL_BOLD, "\033[0;0;0;0Z\033[6;0;0;0Z"},
      {0x300 | CELL_REVERSE | CELL_UNDERLINE, "\033[0;0;0;0Z\033[3;1;0;1Z"},
      {0x500 | CELL_BLINK | CELL_BOLD, "\033[0;0;0;0Z\033[5;0;1;0Z"},
  };
  bool first = true;
  for (const Case& c : cases) {
    text(0, 0, "a", c.attr);
    console_setCursor(screen, 0, 1);
    console_refresh(screen);
    std::string out = drain();
    // The first request needs no "off" (nothing is set after form mode).
    std::string want = first ? std::string(c.want).substr(std::strlen("\033[0;0;0;0Z")) : "\033[1;1H" + std::string(c.want);
    EXPECT_EQ(out, want + "a") << std::hex << c.attr;
    first = false;
    console_setCursor(screen, 1, 1);
    console_refresh(screen);
    drain();
  }
}

TEST_F(ConsoleTty, AttributesWithoutZA) {
  open("qbxansi");
  formMode();
  text(0, 0, "ab", CELL_REVERSE | CELL_UNDERLINE);
  text(0, 2, "c", CELL_BOLD);
  text(0, 3, "d");
  console_setCursor(screen, 0, 4);
  console_refresh(screen);
  // Attributes change only where they differ; off is se then me.
  EXPECT_EQ(drain(), "\033[7m\033[4mab\033[27m\033[0m\033[1mc\033[27m\033[0md");
}

TEST_F(ConsoleTty, RelativeMotionWhenShorter) {
  open("qbxansi");
  formMode();
  text(0, 0, "abcdefgh");
  console_setCursor(screen, 0, 8);
  console_refresh(screen);
  EXPECT_EQ(drain(), "abcdefgh");
  struct Step {
    int row, col;
    const char* s;
    int curRow, curCol;
    std::string want;
  } steps[] = {
      // Next row: cursor down and carriage return.
      {1, 0, "x", 1, 1, "\n\rx"},
      // To column 0 of the same row: a carriage return.
      {1, 0, "y", 1, 1, "\ry"},
      // Two columns on over cells the screen has: rewrite them.
      {1, 3, "z", 1, 4, "  z"},
      {1, 6, "w", 1, 7, "  w"},
      // Far away: the absolute motion.
      {0, 4, "Q", 0, 5, "\033[1;5HQ"},
  };
  for (const Step& s : steps) {
    text(s.row, s.col, s.s);
    console_setCursor(screen, s.curRow, s.curCol);
    console_refresh(screen);
    EXPECT_EQ(drain(), s.want) << s.s;
  }
}

TEST_F(ConsoleTty, AfterTheLastColumnOfARow) {
  // With am the terminal is then at the start of the next row; with xn too it
  // is still on the last column, so the next motion is absolute.
  struct Case {
    const char* term;
    const char* motion;
  } cases[] = {{"qbxansi", "\n\r"}, {"qbxansi-xn", "\033[3;1H"}};
  for (const Case& c : cases) {
    open(c.term);
    formMode();
    text(0, 0, "xxxxxxxxxx");
    text(2, 0, "z");
    console_setCursor(screen, 2, 1);
    console_refresh(screen);
    EXPECT_EQ(drain(), std::string("xxxxxxxxxx") + c.motion + "z") << c.term;
    console_close(screen);
    screen = nullptr;
    Console_cleanup();
  }
}

TEST_F(ConsoleTty, TrailingBlanksAreClearedWithCe) {
  open("qbxansi");
  formMode();
  text(1, 0, "abcdefgh");
  console_setCursor(screen, 1, 8);
  console_refresh(screen);
  drain();
  text(1, 2, "      ");
  console_setCursor(screen, 1, 2);
  console_refresh(screen);
  EXPECT_EQ(drain(), "\033[2;3H\033[K");
  // The terminal is known blank there now: nothing more is written.
  console_refresh(screen);
  EXPECT_EQ(drain(), "");
}

TEST_F(ConsoleTty, LastCellNeverWrittenAndIdenticalRefreshOnlyMoves) {
  open("qbxansi");
  formMode();
  for (int r = 0; r < 3; r++) text(r, 0, "xxxxxxxxxx");
  console_setCursor(screen, 0, 0);
  console_refresh(screen);
  std::string out = drain();
  EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), 29);
  console_setCursor(screen, 2, 3);
  console_refresh(screen);
  EXPECT_EQ(drain(), "\033[3;4H");
}

TEST_F(ConsoleTty, DoubleWidthCharacters) {
  open("qbxansi");
  formMode();
  text(0, 0, "a漢b");
  EXPECT_EQ(console_getCell(screen->virt, 0, 2)->continuation, 1);
  EXPECT_EQ(console_getCell(screen->virt, 0, 1)->width, 2);
  console_setCursor(screen, 0, 4);
  console_refresh(screen);
  EXPECT_EQ(drain(), "a漢b");
  // A normal character over the first half: the second half becomes a blank.
  text(0, 1, "c");
  EXPECT_EQ(console_getCell(screen->virt, 0, 2)->continuation, 0);
  EXPECT_EQ(console_getCell(screen->virt, 0, 2)->character, ' ');
  console_refresh(screen);
  EXPECT_EQ(drain(), "\033[1;2Hc b");
  // A wide character over the second half of another loses that one's first half.
  text(1, 0, "漢");
  text(1, 1, "字");
  EXPECT_EQ(console_getCell(screen->virt, 1, 0)->character, ' ');
  EXPECT_EQ(console_getCell(screen->virt, 1, 3)->character, ' ');
  EXPECT_EQ(console_getCell(screen->virt, 1, 2)->continuation, 1);
  // A wide character in the last column is a blank; invalid text too.
  text(2, 9, "漢");
  EXPECT_EQ(console_getCell(screen->virt, 2, 9)->character, ' ');
  console_setCell(screen->virt, 2, 0, "\xff", 0);
  console_setCell(screen->virt, 2, 1, "\t", 0);
  EXPECT_EQ(console_getCell(screen->virt, 2, 0)->character, ' ');
  EXPECT_EQ(console_getCell(screen->virt, 2, 1)->character, ' ');
}

TEST_F(ConsoleTty, LineDrawingThroughGbOrPlus) {
  // Without gb the pieces are plain characters and gs/ge are not used.
  struct Case {
    const char* term;
    const char* want;
  } cases[] = {
      {"qbxansi", "++-|+\033[27m\033[0ma"},
      {"qbxansi-gb", "\033(0lkqxt\033(Ba"},
  };
  for (const Case& c : cases) {
    open(c.term);
    formMode();
    text(0, 0, "GD-I1", CELL_LINEDRAW);
    text(0, 5, "a");
    console_setCursor(screen, 0, 6);
    console_refresh(screen);
    EXPECT_EQ(drain(), c.want) << c.term;
    console_close(screen);
    screen = nullptr;
    Console_cleanup();
  }
}

TEST_F(ConsoleTty, ScreenSizeAndLoadFailures) {
  open("qbxansi-nosize");
  EXPECT_EQ(console_width, 80);
  EXPECT_EQ(console_height, 25);
  EXPECT_EQ(screen->virt->dimX, 80);
  EXPECT_EQ(screen->virt->dimY, 25);
  console_close(screen);
  screen = nullptr;
  Console_cleanup();

  std::string file = kFixtures + "termcap";
  struct Case {
    const char* term;
    const char* termcap;
    const char* message;
  } cases[] = {
      {"qbxansi-nocm", file.c_str(), "#console: missing capability=cm TERM=qbxansi-nocm\n"},
      {"nosuch", file.c_str(), "#console: missing capability=cm TERM=nosuch\n"},
      {nullptr, file.c_str(), "#console: missing capability=cm TERM=\n"},
      {"qbxansi", "/nonexistent/termcap", ""},
      {"x", "x:cm=\\E[%d;%dH:tc=qbxansi:", ""},
  };
  for (const Case& c : cases) {
    EnvGuard t("TERM", c.term);
    EnvGuard tc("TERMCAP", c.termcap);
    ui_setTty(slave.c_str());
    testing::internal::CaptureStderr();
    ConsoleScreen* s = console_open();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s, nullptr) << c.termcap;
    EXPECT_EQ(err, c.message) << c.termcap;
    if (s) console_close(s);
    Console_cleanup();
  }
}

TEST_F(ConsoleTty, EntryFromTheInstallationDirectory) {
  if (access("/etc/termcap", R_OK) == 0) GTEST_SKIP() << "/etc/termcap exists here";
  char dir[] = "/tmp/qbxdirXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string etc = std::string(dir) + "/etc";
  ASSERT_EQ(mkdir(etc.c_str(), 0700), 0);
  {
    std::ofstream out(etc + "/termcap");
    out << readAll(kFixtures + "termcap");
  }
  EnvGuard q("QBXDIR", dir);
  _fn_setTopDir(0);
  EnvGuard c("TERMCAP", nullptr);
  EnvGuard t("TERM", "qbxansi-tc");
  ui_setTty(slave.c_str());
  screen = console_open();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(console_width, 12);
  if (q.had) {
    setenv("QBXDIR", q.old.c_str(), 1);
    _fn_setTopDir(0);
  }
  std::remove((etc + "/termcap").c_str());
  rmdir(etc.c_str());
  rmdir(dir);
}

TEST_F(ConsoleTty, KeysAreDecodedWithTheEscapeDelay) {
  open("qbxansi");
  char buf[16];
  struct Step {
    std::string input;  // written before the read ("" = nothing new)
    int code;
    std::string text;
  } steps[] = {
      {"\033[A", 2000, ""},
      {"\033OP", 3000, ""},
      {"\033[21~", 3009, ""},
      {"\b", 2017, ""},
      {"q", 0, "q"},
      {"é", 0, "é"},
      // A lone escape: after the delay, the character itself.
      {"\033", 0, "\033"},
      // Escape then a byte no key string continues with: escape now ...
      {"\033x", 0, "\033"},
      // ... and the rest on the next call, from the push-back buffer.
      {"", 0, "x"},
      // A broken key string is given back character by character.
      {"\033[Z", 0, "\033"},
      {"", 0, "["},
      {"", 0, "Z"},
      {"\xc3(", 0, "?"},
      {"", 0, "("},
  };
  for (const Step& s : steps) {
    if (!s.input.empty()) send(s.input);
    int code = console_inkey(buf);
    EXPECT_EQ(code, s.code) << s.input;
    EXPECT_EQ(std::string(buf), s.text) << s.input;
  }
  // The idle time-out.
  console_idleTimeout = 1;
  EXPECT_EQ(console_inkey(buf), QBXKEY_IDLE);
  console_idleTimeout = 0;
  // The other side goes away: a read failure with the system's text.
  ::close(master);
  master = -1;
  EXPECT_EQ(console_inkey(buf), -8104);
}

// A terminal opened after many files or sockets has a descriptor numbered
// past FD_SETSIZE: keys and the idle time-out are read from it as from any.
TEST_F(ConsoleTty, KeysFromADescriptorPastTheSelectLimit) {
  qbxtest::HighDescriptors high;
  if (!high.ready()) GTEST_SKIP() << "the descriptor limit does not reach past FD_SETSIZE";
  open("qbxansi");
  char buf[16];
  send("\033[A");
  EXPECT_EQ(console_inkey(buf), 2000);
  send("q");
  EXPECT_EQ(console_inkey(buf), 0);
  EXPECT_EQ(std::string(buf), "q");
  console_idleTimeout = 1;
  EXPECT_EQ(console_inkey(buf), QBXKEY_IDLE);
  console_idleTimeout = 0;
  console_close(screen);
  screen = nullptr;
  Console_cleanup();
}

TEST_F(ConsoleTty, EndOfInputIsAReadFailure) {
  char path[] = "/tmp/qbxttyXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EnvGuard t("TERM", "qbxansi");
  std::string file = kFixtures + "termcap";
  EnvGuard c("TERMCAP", file.c_str());
  ui_setTty(path);
  screen = console_open();
  ASSERT_NE(screen, nullptr);
  char buf[16];
  EXPECT_EQ(console_inkey(buf), -8104);
  std::remove(path);
}

void programTerm(int) {}

// Raw mode hooks the hang-up and termination signals; the clean-up gives them
// back what they had (here the program's own SIGTERM handler), and the next
// console hooks them again.
TEST_F(ConsoleTty, CleanUpGivesTheSignalsBackAndTheNextOpenHooksThem) {
  qbxtest::ScopedSignals keep;
  auto handler = [](int sig) {
    struct sigaction a;
    sigaction(sig, nullptr, &a);
    return a.sa_handler;
  };
  struct sigaction program {};
  program.sa_handler = programTerm;
  sigemptyset(&program.sa_mask);
  sigaction(SIGTERM, &program, nullptr);
  auto hup = handler(SIGHUP);
  for (int round = 0; round < 2; round++) {
    open("qbxansi");
    formMode();
    EXPECT_NE(handler(SIGTERM), programTerm) << round;
    if (hup != SIG_IGN) {
      EXPECT_EQ(handler(SIGHUP), handler(SIGTERM)) << round;  // the console's own
    }
    console_close(screen);
    screen = nullptr;
    Console_cleanup();
    EXPECT_EQ(handler(SIGTERM), programTerm) << round;
    EXPECT_EQ(handler(SIGHUP), hup) << round;
  }
}

// The settings of the terminal after a child that entered form mode on it
// ended one way or another.
TEST_F(ConsoleTty, SettingsAreRestoredOnEveryWayOut) {
  struct termios before;
  {
    int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(fd, &before);
    ::close(fd);
  }
  enum Way { LineMode, NormalEnd, Fatal, Term, Hangup };
  for (Way way : {LineMode, NormalEnd, Fatal, Term, Hangup}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", "qbxansi", 1);
      setenv("TERMCAP", (kFixtures + "termcap").c_str(), 1);
      ui_setTty(slave.c_str());
      if (!console_open()) _exit(3);
      console_setFormMode(1);
      switch (way) {
        case LineMode: console_setFormMode(0); _exit(0);
        case NormalEnd: std::exit(0);
        case Fatal: msgError(-1170);
        case Term: raise(SIGTERM); break;
        case Hangup: raise(SIGHUP); break;
      }
      _exit(4);
    }
    int status = 0;
    // Keep the pseudo-terminal's buffer from filling while the child writes:
    // woken by its output or by its end (its pidfd); the bound only ends a
    // wait for a child that never ends.
    int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(ended, 0);
    for (;;) {
      struct pollfd p[2] = {{ended, POLLIN, 0}, {master, POLLIN, 0}};
      if (poll(p, 2, 120000) <= 0) {
        ADD_FAILURE() << "the child did not end: " << way;
        kill(pid, SIGKILL);
        break;
      }
      if (p[0].revents) break;
      drain();
    }
    ::close(ended);
    waitpid(pid, &status, 0);
    drain();
    if (way == Term || way == Hangup) {
      EXPECT_TRUE(WIFSIGNALED(status)) << way;
    } else if (way == Fatal) {
      EXPECT_EQ(WEXITSTATUS(status), 1);
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << way;
    }
    struct termios after;
    int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(fd, &after);
    ::close(fd);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << way;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << way;
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]) << way;
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]) << way;
  }
}

}  // namespace
