// The front-end connection over a socket pair: framing, compression against
// an independent zlib (Python's), control messages, and the error rules for
// input that cannot be trusted.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <csignal>
#include <cstdio>
#include <string>

#include "GuiLayer.h"
#include "myRuntime.h"
#include "support.h"
#include "uic.h"

namespace {

std::string frame(int type, const std::string& body, uint32_t size) {
  std::string h(9, '\0');
  uint32_t wire = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; i++) {
    h[i] = static_cast<char>(wire >> (24 - 8 * i));
    h[4 + i] = static_cast<char>(size >> (24 - 8 * i));
  }
  h[8] = static_cast<char>(type);
  return h + body;
}
std::string frame(int type, const std::string& body) { return frame(type, body, static_cast<uint32_t>(body.size())); }

// Bytes Python's zlib gives for these texts on one stream, level 3, sync flush.
std::vector<std::string> pythonDeflate(const std::vector<std::string>& texts) {
  std::string script = "import zlib,sys\nc=zlib.compressobj(3)\n";
  for (const std::string& t : texts)
    script += "sys.stdout.write((c.compress(b'" + t + "')+c.flush(zlib.Z_SYNC_FLUSH)).hex()+'\\n')\n";
  std::string cmd = "python3 -c \"" + script + "\"";
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  char line[4096];
  while (p && fgets(line, sizeof line, p)) {
    std::string hex = line, bytes;
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    out.push_back(bytes);
  }
  if (p) pclose(p);
  return out;
}

class UicPair : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ui_status = 0;
    c = uic_create(fds[0], true);
    ASSERT_NE(c, nullptr);
    c->pingTimeout = 120;  // a bound for a busy machine: the peer's bytes end every read
  }
  void TearDown() override {
    uic_free(c);
    close(fds[1]);
    ui_status = 0;
  }
  void peer(const std::string& bytes) { ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  std::string read() {
    char buf[2048];
    last = uic_read(c, buf, sizeof buf);
    return buf;
  }
  int fds[2];
  Uic* c = nullptr;
  int last = 0;
  // A served connection installs the SIGIO handler, and one closed leaves
  // SIGIO blocked: both are given back at the end.
  qbxtest::ScopedSignals signals;
};

TEST_F(UicPair, FramedMessagesOneLineEachAndControlMessages) {
  uic_setFramed(c, true, false);
  peer(frame(UIC_AUI, "event a\n") + frame(UIC_AUI, "event b\n") + frame(UIC_PING, ""));
  EXPECT_EQ(read(), "event a\n");
  EXPECT_EQ(read(), "event b\n");
  EXPECT_EQ(read(), "");
  EXPECT_EQ(last, 0);  // a PING ends the read with nothing

  int before = runtime_intCount;
  void (*handler)(void) = runtime_sigintHandler;
  runtime_sigintHandler = nullptr;
  peer(frame(UIC_INTR, "") + frame(UIC_INTR, ""));
  c->interruptsActed = 1;  // the first was already acted on when it arrived
  read();
  read();
  EXPECT_EQ(runtime_intCount, before + 1);
  runtime_sigintHandler = handler;
}

TEST_F(UicPair, CompressedStreamMatchesPythonZlib) {
  uic_setFramed(c, true, true);
  std::vector<std::string> texts = {"om 0 {}\\n", "om 1 {{un 0 {{text \\\"x\\\"}}}}\\n", "om 2 {}\\n"};
  std::vector<std::string> packed = pythonDeflate(texts);
  ASSERT_EQ(packed.size(), 3u) << "python3 with zlib is needed";
  std::vector<std::string> plain = {"om 0 {}\n", "om 1 {{un 0 {{text \"x\"}}}}\n", "om 2 {}\n"};
  for (size_t i = 0; i < 3; i++) peer(frame(UIC_AUI, packed[i], static_cast<uint32_t>(plain[i].size())));
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(read(), plain[i]);

  // The other way: what this side writes is read back by a second connection.
  Uic* other = uic_create(fds[1], true);
  uic_setFramed(other, true, true);
  for (const std::string& t : plain) ASSERT_EQ(uic_write(c, t.data(), static_cast<int>(t.size())), (int)t.size());
  char buf[256];
  for (const std::string& t : plain) {
    ASSERT_GT(uic_read(other, buf, sizeof buf), 0);
    EXPECT_EQ(buf, t);
  }
  other->socket = -1;  // closed by the fixture
  uic_free(other);
}

TEST_F(UicPair, UntrustedFramesAreProtocolErrorsNotExits) {
  struct Case {
    const char* what;
    bool compressed;
    std::string bytes;
  };
  std::string bomb;
  {
    ZlibStreams* z = zlib_create();
    ASSERT_TRUE(zlib_compress(z, std::string(1 << 20, 'a').data(), 1 << 20, bomb));
    zlib_free(z);
  }
  std::string huge(9, '\x7f');
  huge[8] = UIC_AUI;
  Case cases[] = {
      {"oversized header", false, huge},
      {"lengths differ uncompressed", false, frame(UIC_AUI, "abc\n", 10)},
      {"zlib bomb", true, frame(UIC_AUI, bomb, 10)},
      {"not deflate data", true, frame(UIC_AUI, "garbage!", 8)},
  };
  for (const Case& k : cases) {
    uic_free(c);
    close(fds[1]);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    c = uic_create(fds[0], true);
    uic_setFramed(c, true, k.compressed);
    ui_status = 0;
    peer(k.bytes);
    EXPECT_EQ(read(), "") << k.what;
    EXPECT_EQ(last, -1) << k.what;
    EXPECT_EQ(ui_status, -6302) << k.what;
    EXPECT_EQ(uic_getSocket(c), -1) << k.what;
  }
}

TEST_F(UicPair, PeerCloseAndPingTimeOut) {
  close(fds[1]);
  fds[1] = -1;
  read();
  EXPECT_EQ(last, -1);
  EXPECT_EQ(ui_status, -6302);
  EXPECT_STREQ(uic_errorText(), "Connection closed by peer");

  int p[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
  Uic* quiet = uic_create(p[0], false);
  quiet->pingTimeout = 1;
  ui_status = 0;
  char buf[16];
  EXPECT_EQ(uic_read(quiet, buf, sizeof buf), -1);
  EXPECT_EQ(ui_status, -8063);
  EXPECT_STREQ(uic_errorText(), "Connection timed out");
  uic_free(quiet);
  close(p[1]);
}

TEST_F(UicPair, PlainModeReadsWhatArrived) {
  peer("event _om 1 {}\n");
  EXPECT_EQ(read(), "event _om 1 {}\n");
}

// Counted in the SIGIO handler and read by the test's thread; each count also
// writes a byte to g_interruptPipe when it is open, which the test waits on.
volatile sig_atomic_t g_interrupts = 0;
int g_interruptPipe[2] = {-1, -1};
void countInterrupt() {
  g_interrupts = g_interrupts + 1;
  if (g_interruptPipe[1] >= 0) (void)!write(g_interruptPipe[1], "i", 1);
}

// The INTR the SIGIO handler acted upon while the program ran is not acted
// upon again when the read meets it; a plain "interrupt" line is consumed by
// the handler itself.
TEST_F(UicPair, InterruptSeenBySigioActsOnce) {
  void (*handler)(void) = runtime_sigintHandler;
  runtime_sigintHandler = countInterrupt;
  g_interrupts = 0;
  ASSERT_EQ(pipe2(g_interruptPipe, O_CLOEXEC), 0);
  auto waitFor = [](int n) {
    char b;
    while (g_interrupts < n && qbxtest::waitReadable(g_interruptPipe[0])) (void)!::read(g_interruptPipe[0], &b, 1);
  };
  uic_setConnectedMode(c, 1 | 8, false);
  EXPECT_EQ(uic_served(), c);
  peer(frame(UIC_INTR, ""));
  waitFor(1);
  EXPECT_EQ(int(g_interrupts), 1);
  uic_setAsync(c, false);  // the wait reads with notification off
  peer(frame(UIC_AUI, "event x\n"));
  EXPECT_EQ(read(), "");  // the INTR, already acted upon
  EXPECT_EQ(read(), "event x\n");
  EXPECT_EQ(int(g_interrupts), 1);

  uic_setConnectedMode(c, 0, false);  // plain
  peer("interrupt\n");
  waitFor(2);
  EXPECT_EQ(int(g_interrupts), 2);
  peer("event y\n");
  EXPECT_EQ(read(), "event y\n");  // the interrupt line was consumed
  runtime_sigintHandler = handler;
  for (int& fd : g_interruptPipe) {
    close(fd);
    fd = -1;
  }
}

// Messages waiting behind each other are handled at once by the pump; an
// AUI line among them is kept for the next read.
TEST_F(UicPair, PumpHandlesWaitingMessagesAndKeepsLines) {
  void (*handler)(void) = runtime_sigintHandler;
  runtime_sigintHandler = countInterrupt;
  g_interrupts = 0;
  uic_setFramed(c, true, false);
  peer(frame(UIC_PING, "") + frame(UIC_INTR, "") + frame(UIC_AUI, "event z\n"));
  uic_pumpMessages(c);
  EXPECT_EQ(int(g_interrupts), 1);
  EXPECT_EQ(read(), "event z\n");
  runtime_sigintHandler = handler;
}

TEST(UicAddress, QbxserverForms) {
  struct Case {
    const char* server;
    int kind;
    const char* host;
    int port;
  } cases[] = {
      {"fe.example:3", UIC_TCP, "fe.example", 6403},
      {"fe.example", UIC_TCP, "fe.example", 6400},
      {"10.1.2.3:0", UIC_TCP, "10.1.2.3", 6400},
      {"unix:///tmp/fe.sock", UIC_UNIX, "/tmp/fe.sock", 6400},
      {"abstractunix://fe", UIC_ABSTRACT, "fe", 6400},
      {"", UIC_TCP, "127.0.0.1", 6400},  // empty: this machine
  };
  for (const Case& k : cases) {
    setenv("QBXSERVER", k.server, 1);
    UicAddress a = uic_serverAddress();
    EXPECT_EQ(a.kind, k.kind) << k.server;
    EXPECT_EQ(a.host, k.host) << k.server;
    EXPECT_EQ(a.port, k.port) << k.server;
  }
  unsetenv("QBXSERVER");
}

TEST(UicAddress, AutostartFormatHoldsExactlyOneIntegerConversion) {
  for (const char* good : {"fe --port %d", "fe -p %05d &", "fe %% %x", "fe %-3i"})
    EXPECT_TRUE(uic_autostartFormatValid(good)) << good;
  for (const char* bad : {"fe", "fe %s", "fe %d %d", "fe %n", "fe %d%", "fe %ld", "fe %*d"})
    EXPECT_FALSE(uic_autostartFormatValid(bad)) << bad;
  EXPECT_FALSE(uic_autostartFormatValid(nullptr));
}

using UicPairDeath = UicPair;

TEST_F(UicPairDeath, SecondErrorStopsTheProgram) {
  ui_status = -6301;
  close(fds[1]);
  fds[1] = -1;
  EXPECT_EXIT(read(), testing::ExitedWithCode(1), "6302");
}

}  // namespace
