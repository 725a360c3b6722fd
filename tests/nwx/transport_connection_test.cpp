// Connections and the buffered connection: TCP client connections against the
// Python peer tests/nwx/fixtures/tcp_peer.py (time-outs, byte limits, peer
// shutdown, interruption, IPv6 fallback), the listener and its address, and
// line and pattern reads over socket pairs that keep segment boundaries.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "TransportExceptions.h"
#include "TransportLib.h"
#include "net/BufferedConnection.h"
#include "net/Connection.h"
#include "nwx_test_util.h"
#include "pair_connection.h"
#include "security/SecurityID.h"
#include "support.h"

using namespace transport;

namespace conntest {

// The Python peer, started with a mode; port is 0 when it failed to start.
class Peer {
 public:
  explicit Peer(std::vector<std::string> args) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(in[0], 0);
      close(out[0]);
      close(in[1]);
      std::string script = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/tcp_peer.py";
      std::vector<char*> argv{const_cast<char*>("timeout"), const_cast<char*>("300"), const_cast<char*>("python3"),
                              const_cast<char*>(script.c_str())};
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp("timeout", argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    toPeer = in[1];
    fromPeer = fdopen(out[0], "r");
    if (!fromPeer || std::fscanf(fromPeer, "port %d", &port) != 1) port = 0;
  }
  ~Peer() {
    if (toPeer >= 0) close(toPeer);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (fromPeer) std::fclose(fromPeer);
  }
  // The next line the peer prints (after the client closed, for "recv").
  std::string line() {
    char buf[256];
    return fromPeer && std::fgets(buf, sizeof buf, fromPeer) ? std::string(buf) : std::string();
  }
  int port = 0;

 private:
  pid_t pid = -1;
  int toPeer = -1;
  FILE* fromPeer = nullptr;
};

// Runs fn and answers the message of the ConnectionException it throws
// ("" when none), checking the class with Expected.
template <class Expected, class Fn>
std::string thrown(Fn fn) {
  try {
    fn();
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    if (!dynamic_cast<Expected*>(e)) return std::string("wrong class: ") + e->getMessage();
    return e->getMessage();
  }
  return "";
}

std::unique_ptr<TCPClientConnection> connected(int port, NWX_IP_VERSION v = NWX_IP_V4,
                                               const char* host = "127.0.0.1") {
  std::unique_ptr<TCPClientConnection> c(new TCPClientConnection(host, port, v, nullptr));
  c->connect(30);
  return c;
}

// A connection over one end of a socket pair.
struct PairConnection : nwxtest::PairConnection {
  using nwxtest::PairConnection::PairConnection;
  void moveTo(int fd) {
    dup2(sock, fd);
    ::close(sock);
    sock = fd;
  }
};

// A packet socket pair: each write arrives as one read, so the tests choose
// where the segments end.
struct Segments {
  Segments(std::vector<std::string> parts) {
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
    for (auto& p : parts) (void)!write(fds[1], p.data(), p.size());
    conn = std::make_unique<PairConnection>(fds[0]);
  }
  ~Segments() { close(fds[1]); }
  void end() { shutdown(fds[1], SHUT_WR); }
  int fds[2];
  std::unique_ptr<PairConnection> conn;
};

}  // namespace conntest

using conntest::Peer;
using conntest::thrown;

TEST(TcpConnection, SendsAndReceivesThroughThePeer) {
  Peer peer({"echo"});
  ASSERT_GT(peer.port, 0);
  auto c = conntest::connected(peer.port);
  EXPECT_EQ(c->send(reinterpret_cast<const unsigned char*>("hello"), 5), 5);
  unsigned char buf[16];
  int got = 0;
  while (got < 5) got += c->receive(buf + got, sizeof buf - got);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "hello");
  EXPECT_EQ(c->getNbBytesRead(), 5u);
  EXPECT_GT(c->getReceiveBufferSize(), 0);
  EXPECT_STREQ(c->getHost(), "127.0.0.1");
  EXPECT_FALSE(c->isSecured());
}

TEST(TcpConnection, ResponseLimitCountsKibibytes) {
  // Limit 1: 1023 bytes pass, the read that reaches 1024 fails; limit 0
  // refuses the first byte.
  for (int limit : {1, 0}) {
    Peer peer({"send", "1024"});
    ASSERT_GT(peer.port, 0);
    auto c = conntest::connected(peer.port);
    c->setMaximumResponseLength(limit);
    unsigned char buf[1024];
    if (limit == 1) {
      int got = 0;
      while (got < 1023) got += c->receive(buf, 1023 - got);
      EXPECT_EQ(got, 1023);
    }
    EXPECT_EQ(thrown<ConnectionOverflowException>([&] { c->receive(buf, sizeof buf); }),
              "TCP received more data as expected.");
  }
}

TEST(TcpConnection, PeerShutdownReturnsZeroOnlyWhenAllowed) {
  for (bool allow : {true, false}) {
    Peer peer({"close"});
    ASSERT_GT(peer.port, 0);
    auto c = conntest::connected(peer.port);
    c->allowReadPeerToShutDown(allow);
    unsigned char buf[8];
    if (allow) {
      EXPECT_EQ(c->receive(buf, sizeof buf), 0);
      EXPECT_EQ(c->receive(buf, sizeof buf), 0);
    } else {
      EXPECT_EQ(thrown<ConnectionShutDownException>([&] { c->receive(buf, sizeof buf); }),
                "TCP input stream shut down.");
      EXPECT_EQ(thrown<ConnectionShutDownException>([&] { c->receive(buf, sizeof buf); }),
                "TCP input stream was shut down.");
    }
  }
}

TEST(TcpConnection, TimeOuts) {
  // A silent peer: the read waits its time-out; a delayed time-out of -1
  // then 1 applies 1 only after the first bytes.
  {
    Peer peer({"silent"});
    ASSERT_GT(peer.port, 0);
    auto c = conntest::connected(peer.port);
    c->setReadWriteTimeOut(1);
    unsigned char buf[8];
    EXPECT_EQ(thrown<ConnectionTimeOutException>([&] { c->receive(buf, sizeof buf); }),
              "TCP Connection reached read timeout.");
  }
  {
    Peer peer({"send", "3"});
    ASSERT_GT(peer.port, 0);
    auto c = conntest::connected(peer.port);
    c->setDelayedReadWriteTimeOut(-1, 1);
    unsigned char buf[8];
    int got = 0;
    while (got < 3) got += c->receive(buf + got, 3 - got);
    EXPECT_EQ(thrown<ConnectionTimeOutException>([&] { c->receive(buf, sizeof buf); }),
              "TCP Connection reached read timeout.");
  }
  // Connect to a peer whose accept queue is full: the SYN gets no answer.
  {
    Peer peer({"backlog"});
    ASSERT_GT(peer.port, 0);
    TCPClientConnection c("127.0.0.1", peer.port, NWX_IP_V4, nullptr);
    std::string m = thrown<ConnectionTimeOutException>([&] { c.connect(1); });
    if (m.empty()) GTEST_SKIP() << "this network stack answers connects beyond the backlog";
    EXPECT_EQ(m, "cannot connect to 127.0.0.1:" + std::to_string(peer.port) + ": connection timeout expired");
  }
}

TEST(TcpConnection, RefusedConnectAndBadNames) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);  // bound, not listening
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  // A refused connect names the peer and the system's reason, with or
  // without a connect time-out.
  std::string refused = "cannot connect to 127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + ": Connection refused";
  TCPClientConnection c("127.0.0.1", ntohs(a.sin_port), NWX_IP_V4, nullptr);
  EXPECT_EQ(thrown<ConnectionIOException>([&] { c.connect(5); }), refused);
  TCPClientConnection d("127.0.0.1", ntohs(a.sin_port), NWX_IP_V4, nullptr);
  EXPECT_EQ(thrown<ConnectionIOException>([&] { d.connect(-1); }), refused);
  close(s);
  TCPClientConnection e("no-such-host.invalid", 80, NWX_IP_ANY, nullptr);
  EXPECT_EQ(thrown<ConnectionIOException>([&] { e.connect(5); }).rfind(
                "cannot connect to no-such-host.invalid:80: name resolution failed for 'no-such-host.invalid' (", 0),
            0u);
  unsigned char buf[4];
  EXPECT_EQ(thrown<ConnectionException>([&] { e.receive(buf, 4); }), "Not connected.");
}

namespace conntest {
std::atomic<bool> interruptFlag{false};
int interruptRequested() { return interruptFlag ? 1 : 0; }
void onSignal(int) {}
}  // namespace conntest

TEST(TcpConnection, SignalEndsTheWaitWhenTheProgramIsInterrupted) {
  Peer peer({"silent"});
  ASSERT_GT(peer.port, 0);
  auto c = conntest::connected(peer.port);
  c->enableInterrupt();
  struct sigaction sa{}, old{};
  sa.sa_handler = conntest::onSignal;  // no SA_RESTART: the wait sees EINTR
  sigaction(SIGUSR1, &sa, &old);
  TransportLib* lib = TransportLib::GetInstance();
  auto savedCheck = lib->interruptCheck;
  lib->interruptCheck = conntest::interruptRequested;
  conntest::interruptFlag = true;
  std::atomic<bool> done{false};
  pthread_t waiter = pthread_self();
  pid_t waiterTid = static_cast<pid_t>(syscall(SYS_gettid));
  // One signal once the wait is blocked in poll: its EINTR asks the callback.
  std::thread kicker([&] {
    qbxtest::waitUntil([&] {
      return done || qbxtest::blockedIn(waiterTid, {qbxtest::Sys::Poll, qbxtest::Sys::Ppoll});
    });
    if (!done) pthread_kill(waiter, SIGUSR1);
  });
  unsigned char buf[8];
  std::string m = thrown<ConnectionInterruptException>([&] { c->receive(buf, sizeof buf); });
  done = true;
  kicker.join();
  lib->interruptCheck = savedCheck;
  conntest::interruptFlag = false;
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(m, "TCP Connection has been interrupted.");
}

TEST(TcpConnection, WaitsWorkOnDescriptorsAboveTheSelectLimit) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  conntest::PairConnection c(fds[0]);
  c.moveTo(1500);
  ASSERT_EQ(write(fds[1], "xyz", 3), 3);
  unsigned char buf[8];
  EXPECT_EQ(c.receive(buf, sizeof buf), 3);
  EXPECT_TRUE(c.canWrite());
  close(fds[1]);
}

TEST(TcpConnection, IPv6RefusedFallsBackToIPv4AndIsRemembered) {
  // localhost names ::1 and 127.0.0.1 in a private mount namespace, where the
  // peer listens on 127.0.0.1 only.
  Peer peer({"echo"});
  ASSERT_GT(peer.port, 0);
  pid_t pid = fork();
  if (pid == 0) {
    char hosts[] = "/tmp/n11hostsXXXXXX";
    int fd = mkstemp(hosts);
    const char text[] = "::1 localhost\n127.0.0.1 localhost\n";
    if (fd < 0 || write(fd, text, sizeof text - 1) < 0) _exit(10);
    close(fd);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(hosts, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      unlink(hosts);
      _exit(20);  // no namespaces here
    }
    unlink(hosts);
    int code = 0;
    try {
      TCPClientConnection c("localhost", peer.port, NWX_IP_ANY, nullptr);
      c.connect(30);
      if (!TransportLib::GetInstance()->connectionManager->didIPv6ConnectFailed("localhost")) code = 2;
      TCPClientConnection d("localhost", peer.port, NWX_IP_V6, nullptr);
      // IPv6 only and IPv6 known to fail: a failure, never a connection
      // without a socket.
      try {
        d.connect(30);
        code = 3;
      } catch (ConnectionException* e) {
        if (!std::strstr(e->getMessage(), "IPv6 connections to this host fail")) code = 4;
        delete e;
      }
    } catch (ConnectionException* e) {
      std::fprintf(stderr, "%s\n", e->getMessage());
      delete e;
      code = 1;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 20) GTEST_SKIP() << "no mount namespace";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TcpListener, BindsLoopbackByDefaultAndAccepts) {
  unsetenv("QBXWSIF");
  std::unique_ptr<TCPServerListener> l(ConnectionFactory::CreateServerListener(0, "TCP"));
  int port = l->getPort();
  ASSERT_GT(port, 0);
  // The listen queue is the system's longest (Send-Q of a listening socket).
  std::string where = nwxtest::run("ss -Htln 'sport = :" + std::to_string(port) + "' | awk '{print $4, $3}'");
  if (!where.empty()) {
    int systemMax = SOMAXCONN;
    if (FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
      if (std::fscanf(f, "%d", &systemMax) != 1) systemMax = SOMAXCONN;
      std::fclose(f);
    }
    EXPECT_EQ(where, "127.0.0.1:" + std::to_string(port) + " " + std::to_string(std::min(systemMax, SOMAXCONN)) + "\n");
  }
  EXPECT_EQ(thrown<ConnectionTimeOutException>([&] { delete l->accept(0); }), "Timeout reached.");
  // A client is handed over once its request head has come, with the bytes
  // read so far.
  int client = nwxtest::connectLoopback(port);
  ASSERT_GE(client, 0);
  EXPECT_EQ(thrown<ConnectionTimeOutException>([&] { delete l->accept(0); }), "Timeout reached.");
  const char head[] = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(write(client, head, sizeof head - 1), static_cast<ssize_t>(sizeof head - 1));
  std::unique_ptr<Connection> server(l->accept(5));
  unsigned char buf[64];
  EXPECT_EQ(server->receive(buf, sizeof buf), static_cast<int>(sizeof head - 1));
  EXPECT_EQ(thrown<ConnectionIOException>([&] { server->getHost(); }), "Operation not supported.");
  server.reset();
  close(client);
  EXPECT_EQ(thrown<ConnectionIOException>([&] { ConnectionFactory::CreateServerListener(0, "tcp"); }),
            "Protocole not yet supported.");
  // A wider address only through QBXWSIF.
  setenv("QBXWSIF", "0.0.0.0", 1);
  EXPECT_STREQ(ConnectionFactory::ListenInterface(), "0.0.0.0");
  unsetenv("QBXWSIF");
  EXPECT_STREQ(ConnectionFactory::ListenInterface(), "127.0.0.1");
}

// Empty lines before a request line are no request head: a client that
// sends only those stays with the listener (within its own deadline) while
// a later client is handed over, and once its request line and head come
// it is handed over with every byte it sent.
TEST(TcpListener, EmptyLinesAreNoHead) {
  std::unique_ptr<TCPServerListener> l(ConnectionFactory::CreateServerListener(0, "TCP"));
  int blank = nwxtest::connectLoopback(l->getPort());
  int normal = nwxtest::connectLoopback(l->getPort());
  ASSERT_GE(blank, 0);
  ASSERT_GE(normal, 0);
  const std::string lines = "\r\n\r\n\n\n", head = "GET /n HTTP/1.0\r\n\r\n", late = "GET /b HTTP/1.0\n\n";
  ASSERT_EQ(write(blank, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ASSERT_EQ(write(normal, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  auto received = [](Connection* c) {
    unsigned char buf[256];
    int n = c->receive(buf, sizeof buf);
    return std::string(reinterpret_cast<char*>(buf), n > 0 ? static_cast<size_t>(n) : 0);
  };
  std::unique_ptr<Connection> server(l->accept(5));
  EXPECT_EQ(received(server.get()), head);
  EXPECT_EQ(l->getWaitingCount(), 1u);
  ASSERT_EQ(write(blank, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  server.reset(l->accept(5));
  EXPECT_EQ(received(server.get()), lines + late);
  server.reset();
  close(blank);
  close(normal);
}

// A process out of descriptors cannot accept: accepting pauses instead of
// spinning on the listening socket, the wait goes on until its time-out
// (no failure reaches the program), and once descriptors are free again
// the client still in the listen queue is served.
TEST(TcpListener, OutOfDescriptorsPausesAccepting) {
  std::unique_ptr<TCPServerListener> l(ConnectionFactory::CreateServerListener(0, "TCP"));
  l->setDescriptorReserve(1);
  const char head[] = "GET / HTTP/1.0\r\n\r\n";
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The undefined-behaviour checker looks at an object's dynamic type
  // through a pipe the first time: the failure is met once before the
  // table is full, so that only the listener meets the full table.
  EXPECT_EQ(thrown<ConnectionTimeOutException>([] { throw new ConnectionTimeOutException("w", "before"); }),
            "before");
  // The same for the listener's thread and a connection handed over and
  // answered, which a try that finds a hole makes while the table is full:
  // one whole exchange first.
  {
    int warm = nwxtest::connectLoopback(l->getPort());
    ASSERT_GE(warm, 0);
    ASSERT_EQ(write(warm, head, sizeof head - 1), static_cast<ssize_t>(sizeof head - 1));
    std::unique_ptr<Connection> served(l->accept(10));
    ASSERT_NE(served, nullptr);
    unsigned char buf[64];
    EXPECT_GT(served->receive(buf, sizeof buf), 0);
    const unsigned char answer[] = "HTTP/1.0 204 No Content\r\n\r\n";
    served->send(answer, static_cast<int>(sizeof answer - 1));
    served->close();
    served.reset();
    char got[64];
    EXPECT_GT(read(warm, got, sizeof got), 0);
    close(warm);
    // The answer's socket lingers until the listener reads the client's
    // end: that record too is gone before the table fills.
    EXPECT_TRUE(qbxtest::waitUntil([&] { return l->getAnswerCount() == 0; }));
  }
  // The listener's thread reads its descriptors now and then: one it held
  // while the table was filled leaves a hole once closed, and the client is
  // then taken at once. Such a try shows nothing, and is made again.
  int client = -1;
  std::string failure;
  double spent = 0;
  for (int attempt = 0; attempt < 5 && failure.empty(); ++attempt) {
    // The client connects once the table is full: the listener's thread
    // cannot take it before.
    client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    // The soft limit lowered to just above the highest descriptor open, and
    // the holes below it filled: no test depends on the system's own limit.
    int highest = client;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (dirent* e = readdir(d)) highest = std::max(highest, std::atoi(e->d_name));
      closedir(d);
    }
    rlimit full = saved;
    full.rlim_cur = static_cast<rlim_t>(highest + 1);
    std::vector<int> filler;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &full), 0);
    for (int fd = dup(client); fd >= 0; fd = dup(client)) filler.push_back(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(l->getPort()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                write(client, head, sizeof head - 1) == static_cast<ssize_t>(sizeof head - 1);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    Connection* early = nullptr;
    failure = thrown<ConnectionTimeOutException>([&] { early = l->accept(1); });
    getrusage(RUSAGE_SELF, &after);
    for (int fd : filler) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(sent);
    auto cpu = [](const rusage& r) {
      return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    spent = cpu(after) - cpu(before);
    if (early) {
      delete early;
      close(client);
      client = -1;
    }
  }
  EXPECT_EQ(failure, "Timeout reached.");
  // A second of waiting, not a second of spinning.
  EXPECT_LT(spent, 0.5);
  ASSERT_GE(client, 0);
  std::unique_ptr<Connection> server(l->accept(5));
  unsigned char buf[64];
  EXPECT_EQ(server->receive(buf, sizeof buf), static_cast<int>(sizeof head - 1));
  server.reset();
  close(client);
}

// ---------------------------------------------------------------- buffered

TEST(BufferedConnection, LinesEndAtLfWithOptionalCr) {
  struct Case {
    std::vector<std::string> segments;
    std::vector<std::string> lines;  // "!" prefix: the read fails with this text
  } cases[] = {
      {{"abc\r", "\ndef\n"}, {"abc", "def"}},
      {{"abc\n\r\n", "x\n"}, {"abc", "", "x"}},
      {{"a\rb\n"}, {"!CR without LF in a line."}},
      {{"abc\r\r\n"}, {"!CR without LF in a line."}},
      {{std::string("a\0b\n", 4)}, {"!Zero byte in a line."}},
      {{"\n"}, {""}},
  };
  for (auto& k : cases) {
    conntest::Segments s(k.segments);
    BufferedConnection b(s.conn.get(), 2048);
    for (auto& want : k.lines) {
      if (want[0] == '!') {
        EXPECT_EQ(thrown<ConnectionIOException>([&] { b.readLine(); }), want.substr(1));
      } else {
        EXPECT_EQ(b.readLine(), want);
      }
    }
  }
}

TEST(BufferedConnection, LongLinesAndEndOfStream) {
  // 10000 bytes in pieces: returned whole; 20000: refused.
  std::string big(10000, 'h');
  conntest::Segments s({big.substr(0, 3000), big.substr(3000) + "\r\n", std::string(20000, 'x') + "\r\n", "tail"});
  BufferedConnection b(s.conn.get(), 2048);
  EXPECT_EQ(b.readLine(), big);
  EXPECT_EQ(thrown<ConnectionOverflowException>([&] { b.readLine(); }), "Line longer than 16384 bytes.");
  // The stream ends inside a line: an error, not a wait without end.
  s.end();
  BufferedConnection c(s.conn.get(), 2048);
  s.conn->allowReadPeerToShutDown(true);
  EXPECT_EQ(thrown<ConnectionShutDownException>([&] { c.readLine(); }), "End of stream before the end of the line.");
}

TEST(BufferedConnection, ReceiveUntilCarriesAMatchOver) {
  const unsigned char pattern[] = {'\r', '\n', '-', '-', 'X'};
  auto run = [&](std::vector<std::string> segments) {
    conntest::Segments s(segments);
    BufferedConnection b(s.conn.get(), 2048);
    std::vector<std::pair<std::string, int>> out;
    unsigned char buf[64];
    BufferedConnection::ReceiveState st;
    int n = b.receive_until(pattern, 5, buf, sizeof buf, st);
    out.push_back({std::string(reinterpret_cast<char*>(buf), n), st});
    n = b.receive_until(pattern, 0, buf, sizeof buf, st);
    out.push_back({std::string(reinterpret_cast<char*>(buf), n), st});
    n = b.getAvailable() > 0 ? b.receive(buf, 1) : 0;
    out.push_back({std::string(reinterpret_cast<char*>(buf), n), -1});
    return out;
  };
  auto found = run({"data\r\n-", "-Xrest"});
  EXPECT_EQ(found[0], std::make_pair(std::string("data"), 2));
  EXPECT_EQ(found[1], std::make_pair(std::string(""), 1));
  EXPECT_EQ(found[2].first, "r");
  auto failed = run({"data\r\n-", "-Y"});
  EXPECT_EQ(failed[0], std::make_pair(std::string("data"), 2));
  EXPECT_EQ(failed[1], std::make_pair(std::string("\r\n--"), 0));
  EXPECT_EQ(failed[2].first, "Y");
  auto whole = run({"ab\r\n--Xcd"});
  EXPECT_EQ(whole[0], std::make_pair(std::string("ab"), 1));
  EXPECT_EQ(whole[1], std::make_pair(std::string("cd"), 0));
}

namespace conntest {
// Records the size of each send; the buffer sizes it reports are fixed.
struct SendRecorder : ConnectionInterface {
  int getReceiveBufferSize() const override { return 100; }
  int getSendBufferSize() const override { return 100; }
  int send(const unsigned char*, int length) override {
    sends.push_back(length);
    return length;
  }
  int receive(unsigned char*, int) override { return 0; }
  void close() override {}
  void flush() override {}
  std::vector<int> sends;
};
}  // namespace conntest

TEST(BufferedConnection, SendGathersAndFlushesWhenFull) {
  conntest::SendRecorder r;
  BufferedConnection b(&r, 2048);
  std::string bytes(300, 'a');
  auto put = [&](int n) { return b.send(reinterpret_cast<const unsigned char*>(bytes.data()), n); };
  EXPECT_EQ(put(90), 90);
  EXPECT_TRUE(r.sends.empty());
  // Exactly the room left: the full buffer leaves at once.
  EXPECT_EQ(put(10), 10);
  EXPECT_EQ(r.sends, std::vector<int>({100}));
  EXPECT_EQ(put(250), 250);
  EXPECT_EQ(r.sends, std::vector<int>({100, 100, 100}));
  b.flush();
  EXPECT_EQ(r.sends, std::vector<int>({100, 100, 100, 50}));
  BufferedConnection none(nullptr, 2048);
  EXPECT_EQ(thrown<ConnectionException>([&] { none.send(reinterpret_cast<const unsigned char*>("x"), 1); }),
            "No valid connection.");
}

namespace conntest {
// openssl s_server on 127.0.0.1 with a certificate of the test PKI; port 0
// when it did not start.
struct TlsServer {
  explicit TlsServer(const std::string& pki, const char* name) {
    std::string cmd = "cd " + pki + " && exec timeout 120 openssl s_server -accept 127.0.0.1:0 -naccept 1 -www -cert " +
                      name + ".pem -key " + name + ".key 2>&1";
    out = popen(cmd.c_str(), "r");
    char line[256];
    while (out && std::fgets(line, sizeof line, out))
      if (std::strncmp(line, "ACCEPT", 6) == 0) {
        port = std::atoi(std::strrchr(line, ':') + 1);
        break;
      }
  }
  ~TlsServer() {
    if (out) pclose(out);
  }
  FILE* out = nullptr;
  int port = 0;
};

// The page "GET /" gives on a secured connection.
std::string fetchPage(TCPClientConnection& c) {
  const char request[] = "GET / HTTP/1.0\r\n\r\n";
  c.send(reinterpret_cast<const unsigned char*>(request), sizeof request - 1);
  c.allowReadPeerToShutDown(true);
  std::string page;
  unsigned char buf[4096];
  for (int n; (n = c.receive(buf, sizeof buf)) > 0;) page.append(reinterpret_cast<char*>(buf), n);
  return page;
}
}  // namespace conntest

TEST(TcpConnection, SecureConnectionChecksTheServer) {
  std::string pki = nwxtest::testPki(QBX_TEST_BINARY_DIR, QBX_TEST_SOURCE_DIR);
  ASSERT_EQ(Qbx_SecureSocketInitialize("SSLv23"), 1);
  ASSERT_EQ(SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()),
                                          (pki + "/root.pem").c_str(), nullptr),
            1);
  SecurityID identity(static_cast<_QBXSID*>(std::calloc(1, sizeof(_QBXSID))));
  {
    conntest::TlsServer server(pki, "good");
    ASSERT_GT(server.port, 0);
    TCPClientConnection c("localhost", server.port, NWX_IP_V4, nullptr);
    c.connect(30);
    c.setReadWriteTimeOut(30);
    EXPECT_EQ(thrown<ConnectionIOException>([&] { c.createSecureConnection(nullptr, nullptr, true); }),
              "Certificate is missing.");
    ASSERT_TRUE(c.createSecureConnection(&identity, nullptr, true));
    EXPECT_TRUE(c.isSecured());
    std::string page = conntest::fetchPage(c);
    EXPECT_EQ(page.rfind("HTTP/1.0 200 ok", 0), 0u) << page.substr(0, 80);
  }
  {
    // A certificate for another name: refused, and no transfer goes out
    // in the clear afterwards.
    conntest::TlsServer server(pki, "wrong");
    ASSERT_GT(server.port, 0);
    TCPClientConnection c("localhost", server.port, NWX_IP_V4, nullptr);
    c.connect(30);
    c.setReadWriteTimeOut(30);
    EXPECT_NE(thrown<ConnectionIOException>([&] { c.createSecureConnection(&identity, nullptr, true); }), "");
    EXPECT_TRUE(c.isSecured());
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    EXPECT_NE(thrown<ConnectionException>([&] { c.send(reinterpret_cast<const unsigned char*>(request), sizeof request - 1); }), "");
  }
  // An expired and a self-signed certificate: refused while verification is
  // on; with it off nothing about the server is checked and the page comes.
  struct {
    const char* cert;
    bool verify;
  } cases[] = {{"expired", true}, {"expired", false}, {"self", true}, {"self", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.cert) + (k.verify ? " verified" : " not verified"));
    conntest::TlsServer server(pki, k.cert);
    ASSERT_GT(server.port, 0);
    TCPClientConnection c("localhost", server.port, NWX_IP_V4, nullptr);
    c.connect(30);
    c.setReadWriteTimeOut(30);
    if (k.verify) {
      EXPECT_EQ(thrown<ConnectionIOException>([&] { c.createSecureConnection(&identity, nullptr, true); }),
                "TLS connection to localhost:" + std::to_string(server.port) +
                    " failed: Peer certificate is issued by a company not in our CA list");
      continue;
    }
    ASSERT_TRUE(c.createSecureConnection(&identity, nullptr, false));
    std::string page = conntest::fetchPage(c);
    EXPECT_EQ(page.rfind("HTTP/1.0 200 ok", 0), 0u) << page.substr(0, 80);
  }
  Qbx_SecureSocketTerminate();
}
