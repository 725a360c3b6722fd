// The standalone listener against hostile clients on 127.0.0.1: the status
// of every request it refuses, whole requests handed over (bodies in memory
// or in a file, "100 Continue"), room made only at the expense of clients
// behind the minimum rate, answers sent beside the other clients and judged
// by the client's progress, closes that never reset an answer, clients that
// send at once all answered, a busy program, the totals of bodies and
// answer files, and a full descriptor table.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "TransportExceptions.h"
#include "http/HTTPHelper.h"
#include "net/Connection.h"
#include "net/RequestHead.h"
#include "../support/privatenet.h"
#include "nwx_test_util.h"

using namespace transport;

namespace {

// Sends bytes on a new connection to the listener.
int sendTo(TCPServerListener& l, const std::string& bytes) {
  int fd = nwxtest::connectLoopback(l.getPort());
  EXPECT_GE(fd, 0);
  if (fd >= 0) {
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  return fd;
}

// Everything the peer sends until it closes (or bound bytes).
std::string readAll(int fd, size_t bound = 1 << 30) {
  std::string all;
  char buf[65536];
  while (all.size() < bound) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// What the handed-over connection holds of the request.
std::string requestOf(Connection* c) {
  std::string all;
  unsigned char buf[65536];
  for (;;) {
    int n;
    try {
      n = c->receive(buf, sizeof buf);
    } catch (ConnectionException* e) {
      delete e;
      break;
    }
    if (n <= 0) break;
    all.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return all;
}

bool isOpen(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

// Lets the listener work (waits of one second) until fd hears something.
void waitWhileOpen(TCPServerListener& l, int fd) {
  for (int i = 0; i < 60 && isOpen(fd); ++i) {
    try {
      delete l.accept(1);
      ADD_FAILURE() << "a request was handed over";
    } catch (ConnectionTimeOutException* e) {
      delete e;
    }
  }
}

const std::string kNormal = "GET /normal HTTP/1.1\r\nHost: x\r\n\r\n";

}  // namespace

// Each refused head, and each request cut short by its client, gets its one
// status at once, before a normal client sent after it is handed over.
TEST(TcpListener, RefusedRequestsGetTheirStatusAtOnce) {
  struct Case {
    std::string request;
    int status;
    bool endSending = false;  // the client ends its sending side after the bytes
  };
  const std::string post = "POST / HTTP/1.1\r\nHost: x\r\n";
  const Case cases[] = {
      {post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello", 400},
      {post + "Content-Length: -1\r\n\r\n", 400},
      {post + "Content-Length: +5\r\n\r\nhello", 400},
      {post + "Content-Length: abc\r\n\r\n", 400},
      {post + "Content-Length: 0x5\r\n\r\nhello", 400},
      {post + "Content-Length: 5 5\r\n\r\nhello", 400},
      {post + "X-A: a\r\n b\r\n\r\n", 400},
      {post + "X-A a\r\n\r\n", 400},
      {post + "X-A : a\r\n\r\n", 400},
      {post + "X-A: a\rb\r\n\r\n", 400},
      {post + std::string("X-A: a\0b\r\n\r\n", 12), 400},
      {post + "X(A): a\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"GET /  HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET / HTTP/1.1 \r\nHost: x\r\n\r\n", 400},
      {"GET / HTTP/0.9\r\n\r\n", 505},
      {"GET / HTTP/1.2\r\nHost: x\r\n\r\n", 505},
      {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
      {"get / HTTP/1.1\r\nHost: x\r\n\r\n", 501},
      {"GARBAGE / HTTP/1.1\r\nHost: x\r\n\r\n", 501},
      {post + "Transfer-Encoding: gzip\r\n\r\n", 501},
      {post + "Content-Length: 2147483648\r\n\r\n", 413},
      {post + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
      {post + "Content-Length: 101\r\n\r\n", 413},
      {post + "Transfer-Encoding: chunked\r\n\r\n5\nhello\n0\n\n", 400},
      {post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n", 400},
      {post + "Transfer-Encoding: chunked\r\n\r\n65\r\n", 413},
      {post + "Transfer-Encoding: chunked\r\n\r\n0\r\nX A: 1\r\n\r\n", 400},
      {post + "Content-Length: 10\r\n\r\nhello", 400, true},
      {post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", 400, true},
      {"GET / HTTP/1.1\r\nHo", 400, true},
      {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 431},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(70000, 'a'), 431},
  };
  TCPServerListener l(0, nullptr);
  l.setBodyLimits(100, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 80));
    int bad = sendTo(l, c.request);
    if (c.endSending) shutdown(bad, SHUT_WR);
    int good = sendTo(l, kNormal);
    std::unique_ptr<Connection> served(l.accept(10));
    EXPECT_EQ(requestOf(served.get()), kNormal);
    // The end of a client's sending may be seen after the normal client.
    if (c.endSending) waitWhileOpen(l, bad);
    std::string answer = readAll(bad);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    close(bad);
    close(good);
  }
  EXPECT_EQ(l.getWaitingCount(), 0u);
}

// Requests the listener takes: HTTP/1.0 without Host, the absolute form,
// chunked bodies with extensions and trailers, both framings (chunked
// wins), a body in many small reads.
TEST(TcpListener, WholeRequestsAreHandedOver) {
  const std::string accepted[] = {
      "GET / HTTP/1.0\r\n\r\n",
      "GET http://example.org:8080/a?b=1 HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\n0\r\nX-T: 1\r\n\r\n",
      "POST /c HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
      "POST /l HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\nabcd",
  };
  TCPServerListener l(0, nullptr);
  for (const std::string& r : accepted) {
    int c = sendTo(l, r);
    std::unique_ptr<Connection> served(l.accept(10));
    EXPECT_EQ(requestOf(served.get()), r);
    close(c);
  }
  EXPECT_EQ(CheckRequestHead("\r\nGET / HTTP/1.1\nHost: x\n\n", 26, 10, *std::make_unique<RequestHeadFacts>()), 0);
}

// A body arrives whole before the program sees the request: "100 Continue"
// goes out as soon as the head is accepted, a body past the memory size
// goes to an unnamed private file, and a body that stops is answered 408
// by the listener while a normal client is served.
TEST(TcpListener, BodiesArriveWholeAndSpillToAFile) {
  TCPServerListener l(0, nullptr);
  l.setBodyLimits(0, 1000);
  std::string body(300000, 'b');
  for (size_t i = 0; i < body.size(); i += 997) body[i] = static_cast<char>('a' + i % 26);
  std::string head = "POST /big HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n";
  int c = sendTo(l, head);
  std::thread client([&] {
    char buf[64];
    ssize_t n = read(c, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(write(c, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  });
  std::unique_ptr<Connection> served(l.accept(10));
  client.join();
  EXPECT_EQ(requestOf(served.get()), head + body);
  served.reset();
  close(c);
  // Stalled after part of its body: 408 from the listener; the normal
  // client is served first.
  l.setRequestLimits(1, 1000000, 0);
  int stalled = sendTo(l, "POST /s HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(70000, 'x'));
  int normal = sendTo(l, kNormal);
  served.reset(l.accept(10));
  EXPECT_EQ(requestOf(served.get()), kNormal);
  EXPECT_TRUE(isOpen(stalled));
  waitWhileOpen(l, stalled);
  EXPECT_EQ(statusLine(readAll(stalled)), "HTTP/1.1 408 Request Time-out");
  close(stalled);
  close(normal);
}

// With the table full, room is made by closing the client furthest behind
// the minimum rate; a request that came whole with its connection, even in
// the same burst of accepts, is served.
TEST(TcpListener, RoomIsMadeAtTheExpenseOfTheSlowest) {
  TCPServerListener l(0, nullptr);
  l.setRequestLimits(0, 0, 3);
  int half[3];
  for (int& h : half) h = sendTo(l, "GET / HTTP/1.1\r\n");
  int normal = sendTo(l, kNormal);
  std::unique_ptr<Connection> served(l.accept(10));
  EXPECT_EQ(requestOf(served.get()), kNormal);
  EXPECT_EQ(statusLine(readAll(half[0])), "HTTP/1.1 408 Request Time-out");
  EXPECT_TRUE(isOpen(half[1]));
  EXPECT_TRUE(isOpen(half[2]));
  // Clients keeping the minimum rate are never closed: a new one waits in
  // the listen queue until one of them falls behind (here: at once, since
  // a byte every so often is below any rate).
  int second = sendTo(l, kNormal);
  served.reset(l.accept(10));
  EXPECT_EQ(requestOf(served.get()), kNormal);
  for (int h : half) close(h);
  close(normal);
  close(second);
}

// The program's answer never waits on its client: what the socket does not
// take stays with the listener, which sends it beside the next clients.
TEST(TcpListener, AnswersAreSentBesideOtherClients) {
  TCPServerListener l(0, nullptr);
  l.setAnswerBudget(1 << 20);  // past it, the answer goes to a file
  int slow = sendTo(l, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  std::unique_ptr<Connection> served(l.accept(10));
  requestOf(served.get());
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 8000000\r\n\r\n" + std::string(8000000, 'z');
  for (size_t i = 0; i < answer.size(); i += 65536) {
    size_t n = std::min<size_t>(65536, answer.size() - i);
    EXPECT_EQ(served->send(reinterpret_cast<const unsigned char*>(answer.data() + i), static_cast<int>(n)),
              static_cast<int>(n));
  }
  served->close();
  served.reset();
  EXPECT_EQ(l.getAnswerCount(), 1u);
  int normal = sendTo(l, kNormal);
  served.reset(l.accept(10));
  EXPECT_EQ(requestOf(served.get()), kNormal);
  served.reset();
  std::string got;
  std::thread reader([&] { got = readAll(slow); });
  l.destroy();  // sends what is left
  reader.join();
  EXPECT_EQ(got.size(), answer.size());
  EXPECT_TRUE(got == answer);
  close(slow);
  close(normal);
}

// Under a small descriptor table the listener leaves room for the program
// and pauses when the system has none: clients wait in the listen queue, the
// program's own files still open, and no wait fails.
TEST(TcpListener, DescriptorsAreKeptForTheProgram) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    int code = 0;
    // A table of 32 holding the standard streams, the pipe and the listener.
    for (int fd = 3; fd < 4096; ++fd)
      if (fd != ready[1]) close(fd);
    try {
      TCPServerListener l(0, nullptr);
      // Idle clients leave the table at the head time-out: no one is
      // closed early for a newcomer while descriptors are short.
      l.setRequestLimits(1, 0, 0);
      rlimit small{32, 32};
      if (setrlimit(RLIMIT_NOFILE, &small) != 0) _exit(20);
      int port = l.getPort();
      if (write(ready[1], &port, sizeof port) != sizeof port) _exit(21);
      close(ready[1]);
      // Serve until the parent's "GET /stop"; after each wait a file opens.
      for (;;) {
        std::unique_ptr<Connection> c;
        try {
          c.reset(l.accept(30));
        } catch (ConnectionTimeOutException* e) {
          delete e;
          code = 3;
          break;
        }
        FILE* f = std::fopen("/proc/self/status", "r");
        if (!f) {
          code = 4;
          break;
        }
        std::fclose(f);
        std::string r = requestOf(c.get());
        std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        c->send(reinterpret_cast<const unsigned char*>(ok.data()), static_cast<int>(ok.size()));
        if (r.find("/stop") != std::string::npos) break;
      }
    } catch (ConnectionException* e) {
      delete e;
      code = 5;
    }
    _exit(code);
  }
  close(ready[1]);
  int port = 0;
  ASSERT_EQ(read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  close(ready[0]);
  // Forty idle clients: more than the table holds.
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(nwxtest::connectLoopback(port));
  auto get = [&](const std::string& path) {
    int fd = nwxtest::connectLoopback(port);
    std::string r = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(write(fd, r.data(), r.size()), static_cast<ssize_t>(r.size()));
    std::string a = readAll(fd);
    close(fd);
    return statusLine(a);
  };
  EXPECT_EQ(get("/a"), "HTTP/1.1 200 OK");
  EXPECT_EQ(get("/b"), "HTTP/1.1 200 OK");
  EXPECT_EQ(get("/stop"), "HTTP/1.1 200 OK");
  int status = 0;
  waitpid(pid, &status, 0);
  for (int fd : idle) close(fd);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 20) GTEST_SKIP() << "cannot lower the descriptor limit";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// A connection whose receive window is small from the start, so that an
// answer waits in the server's queue instead of the client's buffer.
int connectSmallWindow(int port) { return nwxtest::connectLoopback(port, 16384); }

// Writes the whole answer through the connection and closes it; false when
// a send failed.
bool answerWith(Connection* c, const std::string& answer) {
  try {
    for (size_t i = 0; i < answer.size(); i += 65536) {
      size_t n = std::min<size_t>(65536, answer.size() - i);
      if (c->send(reinterpret_cast<const unsigned char*>(answer.data() + i), static_cast<int>(n)) != static_cast<int>(n))
        return false;
    }
    c->close();
  } catch (ConnectionException* e) {
    delete e;
    c->close();
    return false;
  }
  return true;
}

std::string bigAnswer(size_t size) {
  std::string body(size, 'a');
  for (size_t i = 0; i < size; i += 4093) body[i] = static_cast<char>('a' + i % 26);
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n" + body;
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Waits (generously) until done() holds.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    usleep(10000);
  }
  return done();
}

}  // namespace

// An answer's client is judged by the bytes that leave the socket: a client
// reading steadily above the minimum rate gets every byte, though the
// program's write filled the socket's queue at once and the listener itself
// sends nothing for longer than the head time-out.
TEST(TcpListener, SteadyReaderGetsTheWholeAnswer) {
  TCPServerListener l(0, nullptr);
  l.setRequestLimits(1, 500000, 0);
  int reader = connectSmallWindow(l.getPort());
  ASSERT_GE(reader, 0);
  ASSERT_EQ(write(reader, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
  std::unique_ptr<Connection> served(l.accept(10));
  requestOf(served.get());
  // Past what the socket's queue takes at once: the listener holds most
  // of it while the client reads.
  std::string answer = bigAnswer(8 << 20);
  // About 3 MB a second, six times the minimum rate.
  std::string got;
  std::thread client([&] {
    char buf[16384];
    for (;;) {
      ssize_t n = read(reader, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      usleep(5000);
    }
  });
  EXPECT_TRUE(answerWith(served.get(), answer));
  served.reset();
  client.join();
  EXPECT_EQ(got.size(), answer.size());
  EXPECT_TRUE(got == answer);
  close(reader);
}

// A connection is never closed with unread input: an answer followed by a
// pipelined request or a stray CRLF, and the listener's own 413 to a client
// still sending an 11 MB body, arrive whole instead of being reset.
TEST(TcpListener, UnreadInputNeverResetsTheAnswer) {
  TCPServerListener l(0, nullptr);
  l.setBodyLimits(1 << 20, 0);
  const std::string after[] = {"\r\n", "GET /next HTTP/1.1\r\nHost: x\r\n\r\n"};
  std::string answer = bigAnswer(4 << 20);
  for (const std::string& extra : after) {
    SCOPED_TRACE(extra);
    int c = sendTo(l, kNormal + extra);
    std::unique_ptr<Connection> served(l.accept(10));
    EXPECT_TRUE(answerWith(served.get(), answer));
    served.reset();
    std::string got = readAll(c);
    EXPECT_EQ(got.size(), answer.size());
    close(c);
  }
  int big = nwxtest::connectLoopback(l.getPort());
  ASSERT_GE(big, 0);
  std::string body(11 << 20, 'b');
  std::string head = "POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::string status;
  // The head goes before the thread starts: on a busy machine the start
  // may take longer than the head time-out.
  ASSERT_EQ(write(big, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  std::thread client([&] {
    const std::string& all = body;
    for (size_t at = 0; at < all.size();) {
      ssize_t n = ::send(big, all.data() + at, all.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    status = statusLine(readAll(big));
  });
  client.join();
  EXPECT_EQ(status, "HTTP/1.1 413 Request Entity Too Larger");
  close(big);
}

// Clients that send their request at once are all answered: with room for
// eight, twelve complete requests wait in the listen queue instead of being
// accepted and closed; so do sixty under a descriptor limit of 64.
TEST(TcpListener, PromptClientsAreAllAnswered) {
  struct Case {
    int clients;
    int connections;
    rlim_t descriptors;  // 0: the process's own limit
  };
  for (const Case& k : {Case{12, 8, 0}, Case{60, 0, 64}}) {
    SCOPED_TRACE(k.clients);
    int ready[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      for (int fd = 3; fd < 4096; ++fd)
        if (fd != ready[1]) close(fd);
      int code = 0;
      try {
        TCPServerListener l(0, nullptr);
        l.setRequestLimits(0, 0, k.connections);
        rlimit small{k.descriptors, k.descriptors};
        if (k.descriptors && setrlimit(RLIMIT_NOFILE, &small) != 0) _exit(20);
        int port = l.getPort();
        if (write(ready[1], &port, sizeof port) != sizeof port) _exit(21);
        // The clients connect while the program takes requests.
        for (int i = 0; i < k.clients; ++i) {
          std::unique_ptr<Connection> c(l.accept(30));
          requestOf(c.get());
          if (!answerWith(c.get(), kOk)) code = 3;
        }
        l.destroy();
      } catch (ConnectionException* e) {
        delete e;
        code = 5;
      }
      _exit(code);
    }
    close(ready[1]);
    int port = 0;
    ASSERT_EQ(read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    std::vector<int> clients;
    for (int i = 0; i < k.clients; ++i) {
      int fd = nwxtest::connectLoopback(port);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(write(fd, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
      clients.push_back(fd);
    }
    close(ready[0]);
    int answered = 0;
    for (int fd : clients) {
      answered += statusLine(readAll(fd)) == "HTTP/1.1 200 OK";
      close(fd);
    }
    EXPECT_EQ(answered, k.clients);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 20) GTEST_SKIP() << "cannot lower the descriptor limit";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Bytes sent early buy no credit beyond the head time-out: clients that
// filled the table with 30 KB of a declared 10 MB body each and then went
// silent are answered 408 once the head time-out passed, and a normal
// client is served.
TEST(TcpListener, EarlyBytesBuyNoCredit) {
  TCPServerListener l(0, nullptr);
  l.setRequestLimits(1, 1024, 4);
  std::vector<int> silent;
  for (int i = 0; i < 4; ++i)
    silent.push_back(
        sendTo(l, "POST /s HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\n" + std::string(30000, 's')));
  ASSERT_TRUE(eventually([&] { return l.getWaitingCount() == 4; }));
  int normal = sendTo(l, kNormal);
  std::unique_ptr<Connection> served(l.accept(20));
  EXPECT_EQ(requestOf(served.get()), kNormal);
  for (int fd : silent) {
    EXPECT_EQ(statusLine(readAll(fd)), "HTTP/1.1 408 Request Time-out");
    close(fd);
  }
  close(normal);
}

// The listener reads while the program is busy: a head in two writes, or a
// body after "100 Continue", that all came in time is complete before the
// program asks for it, however long after the head time-out that is.
TEST(TcpListener, ABusyProgramMakesNoRequestLate) {
  struct Case {
    std::string first, rest;
  };
  const Case cases[] = {
      {"GET /two HTTP/1.1\r\n", "Host: x\r\n\r\n"},
      {"POST /c HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", "hello"},
  };
  TCPServerListener l(0, nullptr);
  l.setRequestLimits(1, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    int fd = sendTo(l, c.first);
    ASSERT_TRUE(eventually([&] { return l.getWaitingCount() == 1; }));
    if (c.first.find("Expect") != std::string::npos) {
      char buf[64];
      ssize_t n = read(fd, buf, sizeof buf);
      EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "HTTP/1.1 100 Continue\r\n\r\n");
    }
    EXPECT_EQ(write(fd, c.rest.data(), c.rest.size()), static_cast<ssize_t>(c.rest.size()));
    // The program takes the request only once the listener has it whole.
    ASSERT_TRUE(eventually([&] { return l.getReadyCount() == 1; }));
    std::unique_ptr<Connection> served(l.accept(10));
    EXPECT_EQ(requestOf(served.get()), c.first + c.rest);
    close(fd);
  }
}

// Bodies in memory and in files have totals over all clients: clients that
// each send part of a large body stay under them (the one furthest behind
// is answered 503 at the bound of the files), and a normal client is
// served.
TEST(TcpListener, BodiesStayUnderTheirTotals) {
  TCPServerListener l(0, nullptr);
  l.setBodyLimits(0, 65536);
  l.setTotals(256 * 1024, 1 << 20, 0);
  std::vector<int> partial;
  for (int i = 0; i < 8; ++i)
    partial.push_back(
        sendTo(l, "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n" + std::string(300000, 'p')));
  // 2.4 MB against 1.25 MB of room: some are refused.
  ASSERT_TRUE(eventually([&] {
    for (int fd : partial)
      if (!isOpen(fd)) return true;
    return false;
  }));
  int normal = sendTo(l, kNormal);
  std::unique_ptr<Connection> served(l.accept(10));
  EXPECT_EQ(requestOf(served.get()), kNormal);
  TCPServerListener::Held held = l.getHeld();
  EXPECT_GT(held.bodySpillMost, 0u);
  EXPECT_LE(held.bodyMemoryMost, 256u * 1024);
  EXPECT_LE(held.bodySpillMost, 1u << 20);
  for (int fd : partial) {
    if (!isOpen(fd)) {
      EXPECT_EQ(statusLine(readAll(fd)), "HTTP/1.1 503 Service Unavailable");
    }
    close(fd);
  }
  close(normal);
}

// Answers kept in files have a total too: clients that stop reading hold
// no more than it (the answer furthest behind goes first), and what they
// hold is released once they fall behind.
TEST(TcpListener, SpilledAnswersAreBoundedAndReleased) {
  TCPServerListener l(0, nullptr);
  // The window each client took is its first step: at 64 KB/s it buys
  // less than the write time-out.
  l.setRequestLimits(0, 64 * 1024, 0);
  l.setAnswerTimes(1, 0);
  l.setAnswerBudget(256 * 1024);
  l.setTotals(0, 0, 8 << 20);
  // Past what the socket's queue takes at once.
  std::string answer = bigAnswer(8 << 20);
  std::vector<int> stopped;
  for (int i = 0; i < 4; ++i) {
    int fd = connectSmallWindow(l.getPort());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
    stopped.push_back(fd);
    std::unique_ptr<Connection> served(l.accept(10));
    requestOf(served.get());
    answerWith(served.get(), answer);
    EXPECT_LE(l.getHeld().answerSpill, 8u << 20);
  }
  EXPECT_GT(l.getHeld().answerSpill, 0u);
  EXPECT_LE(l.getHeld().answerSpillMost, 8u << 20);
  ASSERT_TRUE(eventually([&] { return l.getAnswerCount() == 0; }));
  EXPECT_EQ(l.getHeld().answerSpill, 0u);
  for (int fd : stopped) close(fd);
}

// At the total of the body files only a client holding file bytes can be
// refused, else the one whose bytes would pass it: twenty small bodies held
// in memory are all served beside a 1 MB upload, which alone gets 503.
TEST(TcpListener, BodyFileTotalRefusesOnlyFileHolders) {
  TCPServerListener l(0, nullptr);
  l.setBodyLimits(0, 4096);
  l.setTotals(0, 256 * 1024, 0);
  const std::string head = "POST /small HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
  std::vector<int> small;
  for (int i = 0; i < 20; ++i) small.push_back(sendTo(l, head + std::string(50, static_cast<char>('a' + i))));
  ASSERT_TRUE(eventually([&] { return l.getWaitingCount() == 20; }));
  int upload =
      sendTo(l, "POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'u'));
  EXPECT_EQ(statusLine(readAll(upload)), "HTTP/1.1 503 Service Unavailable");
  close(upload);
  for (int i = 0; i < 20; ++i) {
    std::string rest(50, static_cast<char>('a' + i));
    EXPECT_EQ(write(small[static_cast<size_t>(i)], rest.data(), rest.size()), 50);
  }
  int normal = sendTo(l, kNormal);
  int served = 0;
  for (int i = 0; i < 21; ++i) {
    std::unique_ptr<Connection> c(l.accept(10));
    std::string r = requestOf(c.get());
    if (r == kNormal) {
      ++served;
    } else {
      served += !r.empty() && r == head + std::string(100, r.back());
    }
    answerWith(c.get(), kOk);
  }
  EXPECT_EQ(served, 21);
  for (int fd : small) {
    EXPECT_EQ(statusLine(readAll(fd)), "HTTP/1.1 200 OK");
    close(fd);
  }
  EXPECT_EQ(statusLine(readAll(normal)), "HTTP/1.1 200 OK");
  close(normal);
}

// An answer whose file fails (the folder full: a file size limit here) is
// failed for good: the failing send reports what the socket took, every
// later send fails though the folder has room again, and the client gets
// the answer's bytes without a hole and then a reset, never a clean end.
TEST(TcpListener, FailedAnswerFileFailsTheAnswerForGood) {
  constexpr int kPiece = 16384;
  constexpr int kPieces = 64;
  int ready[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    signal(SIGXFSZ, SIG_IGN);
    int code = 0;
    try {
      TCPServerListener l(0, nullptr);
      l.setRequestLimits(60, 0, 0);  // nothing judges the client meanwhile
      l.setAnswerBudget(1);
      int port = l.getPort();
      if (write(ready[1], &port, sizeof port) != sizeof port) _exit(21);
      std::unique_ptr<Connection> c(l.accept(30));
      requestOf(c.get());
      int small = kPiece;
      setsockopt(static_cast<TCPConnection*>(c.get())->getSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      rlimit files{};
      getrlimit(RLIMIT_FSIZE, &files);
      rlimit full{0, files.rlim_max};
      if (setrlimit(RLIMIT_FSIZE, &full) != 0) _exit(20);
      uint64_t reported = 0;
      int failedAt = -1;
      int laterTaken = 0;
      for (int i = 0; i < kPieces; ++i) {
        std::string piece(kPiece, static_cast<char>('0' + i));
        int r;
        try {
          r = c->send(reinterpret_cast<const unsigned char*>(piece.data()), kPiece);
        } catch (ConnectionException* e) {
          delete e;
          r = -1;
        }
        if (failedAt >= 0) {
          laterTaken += r > 0;
        } else if (r == kPiece) {
          reported += kPiece;
        } else {
          failedAt = i;
          if (r > 0) reported += static_cast<uint64_t>(r);
          setrlimit(RLIMIT_FSIZE, &files);  // room again
        }
      }
      if (failedAt < 0) code = 3;
      if (laterTaken) code = 4;
      char go;
      if (write(ready[1], &reported, sizeof reported) != sizeof reported || read(ready[1], &go, 1) != 1) _exit(22);
      c->close();
      if (read(ready[1], &go, 1) != 1) _exit(23);
    } catch (ConnectionException* e) {
      delete e;
      code = 5;
    }
    _exit(code);
  }
  close(ready[1]);
  int port = 0;
  ASSERT_EQ(read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  int fd = connectSmallWindow(port);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
  uint64_t reported = 0;
  ASSERT_EQ(read(ready[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
  // What the program was told went out arrives, piece after piece.
  std::string got = readAll(fd, reported);
  EXPECT_EQ(got.size(), reported);
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != static_cast<char>('0' + i / kPiece)) {
      ADD_FAILURE() << "byte " << i << " belongs to another piece";
      break;
    }
  EXPECT_EQ(write(ready[0], "c", 1), 1);
  // Then nothing more, and a reset.
  char more[65536];
  ssize_t n = read(fd, more, sizeof more);
  int error = errno;
  EXPECT_EQ(n, -1) << "more bytes or a clean end after the failure";
  EXPECT_EQ(error, ECONNRESET);
  EXPECT_EQ(write(ready[0], "e", 1), 1);
  close(fd);
  close(ready[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 20) GTEST_SKIP() << "cannot limit the file size";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// Runs serve(listener) in a child whose descriptor table holds only the
// standard streams, the pipe and the listener, under limit descriptors from
// the start; the child writes the port, or -1 and the start's error.
// fill: every descriptor left is taken before the check, as an emulator
// holding descriptors of its own leaves none. Returns the child, and the
// port or the error text.
pid_t startLimited(rlim_t limit, int& port, std::string& error, void (*serve)(TCPServerListener&, int& code),
                   bool fill = false) {
  // The undefined-behaviour checker looks at an object's dynamic type
  // through a pipe the first time it meets the type, which fails in a full
  // table: the listener's thread, a handed-over connection and an answer
  // that lingers to its end are met once here, and the child inherits what
  // the checker learnt.
  static bool warm = [] {
    TCPServerListener l(0, nullptr);
    int fd = sendTo(l, kNormal);
    std::unique_ptr<Connection> c(l.accept(30));
    bool ok = c && requestOf(c.get()) == kNormal && answerWith(c.get(), kOk);
    c.reset();
    readAll(fd);
    close(fd);
    ok = ok && eventually([&] { return l.getAnswerCount() == 0; });
    l.destroy();
    return ok;
  }();
  if (!warm) return -1;
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    for (int fd = 3; fd < 4096; ++fd)
      if (fd != ready[1]) close(fd);
    rlimit small{limit, limit};
    if (setrlimit(RLIMIT_NOFILE, &small) != 0) _exit(20);
    int code = 0;
    try {
      TCPServerListener l(0, nullptr);
      while (fill && dup(0) >= 0) {
      }
      l.checkDescriptors();
      int p = l.getPort();
      if (write(ready[1], &p, sizeof p) != sizeof p) _exit(21);
      close(ready[1]);
      serve(l, code);
    } catch (ConnectionException* e) {
      int none = -1;
      std::string text = e->getMessage() ? e->getMessage() : "";
      delete e;
      if (write(ready[1], &none, sizeof none) != sizeof none ||
          write(ready[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        _exit(21);
      code = 6;
    }
    _exit(code);
  }
  close(ready[1]);
  port = 0;
  if (pid > 0 && read(ready[0], &port, sizeof port) == sizeof port && port < 0) error = readAll(ready[0]);
  close(ready[0]);
  return pid;
}

int exitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

namespace {

// The server's socket of a handed-over connection, given a small send
// buffer so that a small answer already waits in the listener.
void smallSendBuffer(Connection* c) {
  int fd = dynamic_cast<TCPConnection*>(c)->getSocket();
  int size = 16384;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// Reads until the peer ends: true when it ended with a reset.
bool readToReset(int fd, std::string& got) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      continue;
    }
    return n < 0 && errno == ECONNRESET;
  }
}

// A connect the port refuses (nothing listens on it).
bool refused(int port) {
  int fd = nwxtest::connectLoopback(port);
  if (fd >= 0) close(fd);
  return fd < 0 && errno == ECONNREFUSED;
}

}  // namespace

// A descriptor limit that leaves no room for one client beside what is open
// and the program's reserve fails the start with the limit and what is
// needed, instead of announcing a port that accepts no one, also when not
// one descriptor is left to count them with; a limit with room serves a
// normal client.
TEST(TcpListener, DescriptorLimitTooSmallFailsTheStart) {
  int port = 0;
  std::string error;
  for (bool fill : {false, true}) {
    SCOPED_TRACE(fill ? "every descriptor taken" : "a descriptor left");
    pid_t pid = startLimited(8, port, error, [](TCPServerListener&, int& code) { code = 7; }, fill);
    ASSERT_GT(pid, 0);
    int code = exitCode(pid);
    if (code == 20) GTEST_SKIP() << "cannot lower the descriptor limit";
    EXPECT_EQ(code, 6);
    EXPECT_EQ(port, -1);
    EXPECT_TRUE(std::regex_match(error, std::regex("cannot serve a client: the descriptor limit \\(ulimit -n\\) is "
                                                    "8 and at least [0-9]+ are needed")))
        << error;
  }
  pid_t pid = startLimited(16, port, error, [](TCPServerListener& l, int& code) {
    std::unique_ptr<Connection> c(l.accept(30));
    if (requestOf(c.get()) != kNormal || !answerWith(c.get(), kOk)) code = 3;
    l.destroy();
  });
  ASSERT_GT(pid, 0);
  ASSERT_GT(port, 0) << error;
  int fd = nwxtest::connectLoopback(port);
  EXPECT_EQ(write(fd, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
  EXPECT_EQ(statusLine(readAll(fd)), "HTTP/1.1 200 OK");
  close(fd);
  EXPECT_EQ(exitCode(pid), 0);
}

// Room is made only for a newcomer that waits in the listen queue: ten
// clients that fill a table of 16 descriptors and send after their chance
// has passed are all answered, the first one too.
TEST(TcpListener, FullTableWithoutNewcomersClosesNoOne) {
  int port = 0;
  std::string error;
  pid_t pid = startLimited(16, port, error, [](TCPServerListener& l, int& code) {
    for (int i = 0; i < 10; ++i) {
      std::unique_ptr<Connection> c(l.accept(30));
      requestOf(c.get());
      if (!answerWith(c.get(), kOk)) code = 3;
    }
    l.destroy();
  });
  ASSERT_GT(pid, 0);
  ASSERT_GT(port, 0) << error;
  std::vector<int> clients;
  for (int i = 0; i < 10; ++i) clients.push_back(nwxtest::connectLoopback(port));
  // The clients' pace: they send once their chance (half a second) is over.
  usleep(700000);
  for (int fd : clients) EXPECT_EQ(write(fd, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
  int answered = 0;
  for (int fd : clients) {
    answered += statusLine(readAll(fd)) == "HTTP/1.1 200 OK";
    close(fd);
  }
  EXPECT_EQ(answered, 10);
  EXPECT_EQ(exitCode(pid), 0);
}

// When descriptors run short, a newcomer takes the place of the answer
// furthest behind: under a limit of 256 descriptors, 120 clients that ask
// for answers the listener holds in files (a socket and a file each) and
// never read fill the table, and normal clients after them are answered
// long before the write time-out (a minute) would drop anyone; a reader
// dropped for them gets a reset.
TEST(TcpListener, ShortDescriptorsDropTheAnswerFurthestBehind) {
  constexpr int kHogs = 120;
  constexpr int kNormals = 3;
  int port = 0;
  std::string error;
  pid_t pid = startLimited(256, port, error, [](TCPServerListener& l, int& code) {
    l.setAnswerBudget(4096);
    l.setAnswerTimes(0, 1);
    const std::string held = bigAnswer(256 * 1024);
    for (int normals = 0; normals < kNormals;) {
      std::unique_ptr<Connection> c(l.accept(60));
      if (requestOf(c.get()) == kNormal) {
        ++normals;
        if (!answerWith(c.get(), kOk)) code = 3;
      } else {
        smallSendBuffer(c.get());
        if (!answerWith(c.get(), held)) code = 4;
      }
    }
    l.destroy();
  });
  ASSERT_GT(pid, 0);
  ASSERT_GT(port, 0) << error;
  const std::string hog = "GET /held HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<int> hogs;
  for (int i = 0; i < kHogs; ++i) {
    int fd = nwxtest::connectLoopback(port, 4096);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, hog.data(), hog.size()), static_cast<ssize_t>(hog.size()));
    hogs.push_back(fd);
  }
  // Each hog's answer is held once its first bytes came.
  for (int fd : hogs) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
  }
  int answered = 0;
  for (int i = 0; i < kNormals; ++i) {
    int fd = nwxtest::connectLoopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
    // Half the write time-out: a normal client served only when hogs time
    // out waits at least the whole of it.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) == 1) answered += statusLine(readAll(fd)) == "HTTP/1.1 200 OK";
    close(fd);
  }
  EXPECT_EQ(answered, kNormals);
  // The ones that made room were reset (an error waits on the socket).
  int reset = 0;
  for (int fd : hogs) {
    int error = 0;
    socklen_t length = sizeof error;
    reset += getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == ECONNRESET;
    close(fd);
  }
  EXPECT_GT(reset, 0);
  EXPECT_EQ(exitCode(pid), 0);
}

// The private temporary folder is made by whichever thread needs it first:
// the listener's for body files, the program's for stored parts and answer
// files. Removed before each round, it is made again while both use it at
// once, and every body and every answer still comes whole
// (scripts/tsan-listener.sh runs this under ThreadSanitizer).
TEST(TcpListener, BodyAndAnswerFilesShareThePrivateFolder) {
  constexpr int kUploads = 4;
  TCPServerListener l(0, nullptr);
  l.setRequestLimits(60, 0, 0);  // the clients read only at the end
  l.setBodyLimits(0, 4096);
  l.setAnswerBudget(4096);
  const std::string answer = bigAnswer(2 << 20);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    rmdir(HTTPHelper::GetPrivateTemporaryDirectory());  // goes when empty
    const std::string body(256 * 1024, static_cast<char>('a' + round));
    const std::string post =
        "POST /u HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    std::vector<int> uploaders;
    std::vector<std::thread> uploads;
    for (int i = 0; i < kUploads; ++i) {
      uploaders.push_back(nwxtest::connectLoopback(l.getPort()));
      uploads.emplace_back([&, fd = uploaders.back()] {
        std::string all = post + body;
        EXPECT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
      });
    }
    // Stored parts meanwhile, on the program's thread.
    for (int i = 0; i < 100; ++i) {
      std::string part = HTTPHelper::GetTemporaryUUIDFilename();
      EXPECT_FALSE(part.empty());
      unlink(part.c_str());
    }
    for (std::thread& t : uploads) t.join();
    // An answer file beside the bodies' files.
    int reader = connectSmallWindow(l.getPort());
    ASSERT_GE(reader, 0);
    EXPECT_EQ(write(reader, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
    for (int i = 0; i <= kUploads; ++i) {
      std::unique_ptr<Connection> c(l.accept(10));
      std::string r = requestOf(c.get());
      if (r == kNormal) {
        EXPECT_TRUE(answerWith(c.get(), answer));
      } else {
        EXPECT_TRUE(r == post + body);
        EXPECT_TRUE(answerWith(c.get(), kOk));
      }
    }
    EXPECT_TRUE(readAll(reader) == answer);
    close(reader);
    for (int fd : uploaders) {
      EXPECT_EQ(statusLine(readAll(fd)), "HTTP/1.1 200 OK");
      close(fd);
    }
  }
}

// A slow reader's receive window reopens only once it freed a good part of
// its buffer: reading 2 KB/s through a 4 KB buffer, the bytes leave the
// socket in steps three seconds apart, longer than the head time-out (1 s).
// Judged by the write time-out between steps, and by the minimum rate up to
// its last step, it keeps its answer and then takes the rest whole.
TEST(TcpListener, SlowReaderTakesItsAnswerInSteps) {
  TCPServerListener l(0, nullptr);
  l.setRequestLimits(1, 1024, 0);
  l.setAnswerTimes(4, 0);
  int reader = nwxtest::connectLoopback(l.getPort(), 4096);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(write(reader, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
  std::unique_ptr<Connection> served(l.accept(10));
  requestOf(served.get());
  smallSendBuffer(served.get());
  std::string answer = bigAnswer(256 * 1024);
  std::string got;
  bool reset = false;
  std::thread client([&] {
    // Ten reads of 1 KB at 2 KB/s (past one check of the rate), then the
    // rest at once.
    char buf[1024];
    for (int i = 0; i < 10; ++i) {
      ssize_t n = read(reader, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      usleep(500000);
    }
    reset = readToReset(reader, got);
  });
  EXPECT_TRUE(answerWith(served.get(), answer));
  // A normal client is served meanwhile.
  int normal = sendTo(l, kNormal);
  served.reset(l.accept(10));
  EXPECT_EQ(requestOf(served.get()), kNormal);
  served.reset();
  client.join();
  EXPECT_FALSE(reset);
  EXPECT_EQ(got.size(), answer.size());
  EXPECT_TRUE(got == answer);
  close(reader);
  close(normal);
}

namespace {

// Reads fd at bytesPerSecond, in reads of 4 KB paced from the start, until
// the peer ends or stopAfter bytes came; a reader that stops waits (a
// minute at most) for the listener to give up on it. True when the
// connection ended with a reset.
bool readPaced(int fd, int bytesPerSecond, size_t stopAfter, std::string& got) {
  auto start = std::chrono::steady_clock::now();
  char buf[4096];
  while (got.size() < stopAfter) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(got.size() * 1000000 / bytesPerSecond));
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      continue;
    }
    return n < 0 && errno == ECONNRESET;
  }
  pollfd p{fd, 0, 0};
  poll(&p, 1, 60000);
  return readToReset(fd, got);
}

// Clients reading a 384 KB answer at 1.1, 1.5 and 3 times the minimum rate
// (48 KB/s, write time-out 2 s) take it whole, though with default receive
// buffers their windows reopen in steps further apart than the write
// time-out (about 2.5 s at 1.1 times), and a small step may follow the
// first window; one that stops after 64 KB is dropped with a reset. The
// server's sockets take 16 KB, so the listener holds most of each answer.
void slowReadersAreJudgedByTheirSteps() {
  constexpr int kMinimum = 48 * 1024;
  TCPServerListener l(0, nullptr);
  l.setRequestLimits(0, kMinimum, 0);
  l.setAnswerTimes(2, 0);
  const std::string answer = bigAnswer(384 * 1024);
  struct Reader {
    int rate = 0;
    size_t stopAfter = 0;
    int fd = -1;
    bool reset = false;
    std::string got;
  };
  std::vector<Reader> readers(4);
  const int rates[] = {kMinimum * 11 / 10, kMinimum * 3 / 2, kMinimum * 3, kMinimum};
  for (size_t i = 0; i < readers.size(); ++i) {
    readers[i].rate = rates[i];
    readers[i].stopAfter = i < 3 ? SIZE_MAX : 64 * 1024;
  }
  std::vector<std::thread> clients;
  for (Reader& r : readers) {
    r.fd = sendTo(l, kNormal);
    std::unique_ptr<Connection> c(l.accept(10));
    requestOf(c.get());
    smallSendBuffer(c.get());
    clients.emplace_back([&r] { r.reset = readPaced(r.fd, r.rate, r.stopAfter, r.got); });
    EXPECT_TRUE(answerWith(c.get(), answer));
  }
  for (std::thread& t : clients) t.join();
  for (const Reader& r : readers) {
    SCOPED_TRACE(std::to_string(r.rate) + " B/s");
    if (r.stopAfter == SIZE_MAX) {
      EXPECT_FALSE(r.reset);
      EXPECT_EQ(r.got.size(), answer.size());
      EXPECT_TRUE(r.got == answer);
    } else {
      EXPECT_TRUE(r.reset);
      EXPECT_LT(r.got.size(), answer.size());
    }
    close(r.fd);
  }
}

}  // namespace

// On loopback (MSS 64 KB) a reader's window reopens in steps of about
// 127 KB.
TEST(TcpListener, SlowReadersAreJudgedByTheirSteps) { slowReadersAreJudgedByTheirSteps(); }

// At MTU 1500 (the loopback device of a private network) the window
// reopens in smaller steps, closer together.
TEST(TcpListener, SlowReadersAreJudgedByTheirStepsAtMtu1500) {
  std::string why;
  std::thread inside([&] {
    why = qbxtest::enterPrivateNetwork();
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    lo.ifr_mtu = 1500;
    if (why.empty() && (s < 0 || ioctl(s, SIOCSIFMTU, &lo) != 0)) why = std::string("MTU: ") + std::strerror(errno);
    if (s >= 0) close(s);
    if (why.empty()) slowReadersAreJudgedByTheirSteps();
  });
  inside.join();
  if (!why.empty()) GTEST_SKIP() << "no private network: " << why;
}

// A client that stops taking its answer is dropped with a reset within
// twice the write time-out of its last byte, whatever it took before: ones
// that took 1 MB and 4 MB of a 16 MB answer at full speed, and one whose
// 4 MB receive buffer took a part though it never reads (the minimum rate
// 1024 B/s would credit any of them for minutes or hours). A normal client
// is served meanwhile.
TEST(TcpListener, AReaderThatStopsIsDroppedWhateverItTook) {
  constexpr int kWriteTimeOut = 2;
  TCPServerListener l(0, nullptr);
  l.setAnswerTimes(kWriteTimeOut, 0);
  const std::string answer = bigAnswer(16 << 20);
  struct Reader {
    const char* name = "";
    size_t takes = 0;
    int receiveBuffer = 0;
    int fd = -1;
    bool reset = false;
    double afterStop = 0;  // seconds from its last byte to the reset
    std::string got;
  };
  Reader readers[3];
  const std::tuple<const char*, size_t, int> cases[] = {
      {"takes 1 MB", 1 << 20, 0}, {"takes 4 MB", 4 << 20, 0}, {"4 MB buffer, reads nothing", 0, 4 << 20}};
  for (size_t i = 0; i < 3; ++i) std::tie(readers[i].name, readers[i].takes, readers[i].receiveBuffer) = cases[i];
  std::vector<std::thread> clients;
  for (Reader& r : readers) {
    r.fd = nwxtest::connectLoopback(l.getPort(), r.receiveBuffer);
    ASSERT_GE(r.fd, 0);
    ASSERT_EQ(write(r.fd, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
    std::unique_ptr<Connection> c(l.accept(10));
    requestOf(c.get());
    clients.emplace_back([&r] {
      char buf[65536];
      auto last = std::chrono::steady_clock::now();
      while (r.got.size() < r.takes) {
        ssize_t n = read(r.fd, buf, std::min(sizeof buf, r.takes - r.got.size()));
        if (n <= 0) {
          // Dropped before it took its part: a thread of a loaded machine
          // or an instrumented build may sit idle past the write time-out.
          r.reset = n < 0 && errno == ECONNRESET;
          r.afterStop = std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count();
          return;
        }
        r.got.append(buf, static_cast<size_t>(n));
        last = std::chrono::steady_clock::now();
      }
      // Its system takes bytes for a while after it stopped: the last
      // byte is the last that joined its receive queue, looked at every
      // 50 ms until the connection ends (a minute at most).
      int queued = 0;
      for (int i = 0; i < 1200; ++i) {
        pollfd p{r.fd, 0, 0};
        bool ended = poll(&p, 1, 50) == 1;
        int now = 0;
        if (ioctl(r.fd, SIOCINQ, &now) == 0 && now > queued) {
          queued = now;
          last = std::chrono::steady_clock::now();
        }
        if (ended) break;
      }
      r.afterStop = std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count();
      r.reset = readToReset(r.fd, r.got);
    });
    // The program may still be writing when its client is dropped (a slow
    // build): its write then fails, as it should.
    answerWith(c.get(), answer);
  }
  int normal = sendTo(l, kNormal);
  std::unique_ptr<Connection> served(l.accept(10));
  EXPECT_EQ(requestOf(served.get()), kNormal);
  EXPECT_TRUE(answerWith(served.get(), kOk));
  EXPECT_EQ(statusLine(readAll(normal)), "HTTP/1.1 200 OK");
  for (std::thread& t : clients) t.join();
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(r.reset);
    EXPECT_LT(r.got.size(), answer.size());
    // Twice the write time-out (the loop looks at least every quarter of
    // it), and eight seconds for a loaded machine or an instrumented build,
    // where the listener's and the readers' threads wait for a core: what
    // each took would buy it 17 minutes or more at the minimum rate.
    EXPECT_LE(r.afterStop, 2 * kWriteTimeOut + 8.0);
    close(r.fd);
  }
  close(normal);
}

// The program's end waits for unsent answers at most the end time-out: a
// client taking its 8 MB answer steadily, well above the minimum rate (it
// would need about half a minute), holds the end for one second and then
// ends with a reset, never a clean close, both when the program closed
// its connection and when it still holds it.
TEST(TcpListener, TheEndWaitsForAnswersAtMostItsBound) {
  for (bool programHolds : {false, true}) {
    SCOPED_TRACE(programHolds ? "the program holds the connection" : "the program closed it");
    TCPServerListener l(0, nullptr);
    l.setAnswerTimes(0, 1);
    int reader = connectSmallWindow(l.getPort());
    ASSERT_GE(reader, 0);
    ASSERT_EQ(write(reader, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
    std::unique_ptr<Connection> served(l.accept(10));
    requestOf(served.get());
    std::string answer = bigAnswer(8 << 20);
    std::string got;
    bool reset = false;
    std::thread client([&] {
      char buf[16384];
      for (;;) {
        ssize_t n = read(reader, buf, sizeof buf);
        if (n <= 0) {
          reset = n < 0 && errno == ECONNRESET;
          break;
        }
        got.append(buf, static_cast<size_t>(n));
        usleep(50000);
      }
    });
    if (programHolds) {
      for (size_t i = 0; i < answer.size(); i += 65536)
        served->send(reinterpret_cast<const unsigned char*>(answer.data() + i),
                     static_cast<int>(std::min<size_t>(65536, answer.size() - i)));
    } else {
      EXPECT_TRUE(answerWith(served.get(), answer));
      served.reset();
    }
    l.destroy();
    served.reset();  // the program's close after the end
    client.join();
    EXPECT_TRUE(reset);
    EXPECT_LT(got.size(), answer.size());
    close(reader);
  }
}

// At the program's end the listening socket stops listening at once:
// while the end still waits for an unread answer, a newcomer's connect is
// refused instead of waiting unanswered; the unread answer then arrives
// whole.
TEST(TcpListener, TheEndRefusesNewcomers) {
  TCPServerListener l(0, nullptr);
  int port = l.getPort();
  int reader = connectSmallWindow(port);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(write(reader, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
  std::unique_ptr<Connection> served(l.accept(10));
  requestOf(served.get());
  std::string answer = bigAnswer(8 << 20);
  EXPECT_TRUE(answerWith(served.get(), answer));
  served.reset();
  int normal = sendTo(l, kNormal);
  served.reset(l.accept(10));
  EXPECT_EQ(requestOf(served.get()), kNormal);
  served.reset();
  std::atomic<bool> ended{false};
  std::thread end([&] {
    l.destroy();
    ended = true;
  });
  EXPECT_TRUE(eventually([&] { return refused(port); }));
  EXPECT_FALSE(ended);
  std::string got = readAll(reader);
  end.join();
  EXPECT_EQ(got.size(), answer.size());
  close(reader);
  close(normal);
}

// At the program's end, requests no one will take are answered 503: a
// complete one, half a head and half a body alike; a client that sent
// nothing is reset (its request may be on its way: a clean close would
// tell it nothing).
TEST(TcpListener, TheEndAnswersHalfReceivedRequests) {
  TCPServerListener l(0, nullptr);
  const std::pair<std::string, std::string> clients[] = {
      {kNormal, "HTTP/1.1 503 Service Unavailable"},
      {"GET /half HTTP/1.1\r\nHo", "HTTP/1.1 503 Service Unavailable"},
      {"POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc", "HTTP/1.1 503 Service Unavailable"},
      {"", ""},
  };
  int normal = sendTo(l, kNormal);
  std::unique_ptr<Connection> served(l.accept(10));
  EXPECT_EQ(requestOf(served.get()), kNormal);
  served.reset();
  std::vector<int> fds;
  for (const auto& c : clients)
    fds.push_back(c.first.empty() ? nwxtest::connectLoopback(l.getPort()) : sendTo(l, c.first));
  ASSERT_TRUE(eventually([&] { return l.getWaitingCount() == 4 && l.getReadyCount() == 1; }));
  l.destroy();
  for (size_t i = 0; i < fds.size(); ++i) {
    SCOPED_TRACE(clients[i].first);
    std::string got;
    EXPECT_EQ(readToReset(fds[i], got), clients[i].first.empty());
    EXPECT_EQ(statusLine(got), clients[i].second);
    close(fds[i]);
  }
  close(normal);
}

// The lingering read after an answer is bounded: a client that sends its
// request and then writes without end has at most 16 MB read and dropped
// before its connection ends (not gigabytes for ten seconds).
// (scripts/tsan-listener.sh TcpListener.LingeringIsBounded --gtest_repeat=60
// meets the program's close between the loop's look at the closed sockets
// and its look at the connections handed out.)
TEST(TcpListener, LingeringIsBounded) {
  TCPServerListener l(0, nullptr);
  int flood = sendTo(l, kNormal);
  uint64_t written = 0;
  std::thread writer([&] {
    std::string junk(65536, 'j');
    for (;;) {
      ssize_t n = ::send(flood, junk.data(), junk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      written += static_cast<uint64_t>(n);
    }
  });
  // The program answers without reading: what follows the request is the
  // listener's to drop.
  std::unique_ptr<Connection> served(l.accept(10));
  EXPECT_TRUE(answerWith(served.get(), kOk));
  served.reset();
  writer.join();
  // What was dropped, and what the two sockets' buffers held.
  EXPECT_LT(written, TCPServerListener::kLingerMostBytes + (16u << 20));
  close(flood);
}

// Connections whose answer the program closed leave the table: with room
// for two, two clients that read their answer and keep sending (they
// linger up to ten seconds), or two that have not read a 4 MB answer yet
// (they may hold it for the write time-out, a minute), keep no newcomer
// waiting: it is served while they still hold their connections, and the
// readers then take their answers whole.
TEST(TcpListener, FinishedAnswersLeaveTheTable) {
  const std::string answer = bigAnswer(4 << 20);
  for (bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "answers not read yet" : "lingering clients");
    TCPServerListener l(0, nullptr);
    l.setRequestLimits(0, 0, 2);
    std::vector<int> held;
    std::vector<std::thread> writers;
    std::atomic<bool> stop{false};
    for (int i = 0; i < 2; ++i) {
      int fd = reading ? connectSmallWindow(l.getPort()) : nwxtest::connectLoopback(l.getPort());
      ASSERT_GE(fd, 0);
      held.push_back(fd);
      ASSERT_EQ(write(fd, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
      std::unique_ptr<Connection> c(l.accept(10));
      ASSERT_TRUE(c);
      requestOf(c.get());
      EXPECT_TRUE(answerWith(c.get(), reading ? answer : kOk));
      if (reading) continue;
      EXPECT_EQ(statusLine(readAll(fd, kOk.size())), "HTTP/1.1 200 OK");
      // A byte a tenth of a second: never quiet long enough to be closed.
      writers.emplace_back([fd, &stop] {
        while (!stop && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1) usleep(100000);
      });
    }
    int normal = sendTo(l, kNormal);
    std::unique_ptr<Connection> c;
    try {
      c.reset(l.accept(30));
    } catch (ConnectionException* e) {
      ADD_FAILURE() << "the newcomer was not served: " << e->getMessage();
      delete e;
    }
    EXPECT_TRUE(c && requestOf(c.get()) == kNormal);
    // The two are still the listener's.
    EXPECT_EQ(l.getAnswerCount(), 2u);
    if (c) {
      EXPECT_TRUE(answerWith(c.get(), kOk));
      EXPECT_EQ(statusLine(readAll(normal)), "HTTP/1.1 200 OK");
    }
    stop = true;
    for (std::thread& t : writers) t.join();
    for (int fd : held) {
      if (reading) {
        EXPECT_TRUE(readAll(fd) == answer);
      }
      close(fd);
    }
    close(normal);
  }
}

namespace {

TCPServerListener* handlerListener = nullptr;
std::atomic<bool> handlerRan{false};

// A handler leaves errno as it found it: the code it interrupted may be
// about to read it.
void releaseInHandler(int) {
  int saved = errno;
  handlerListener->release();
  handlerRan = true;
  errno = saved;
}

}  // namespace

// A signal handler's code may end the listener while the program's thread
// is in the listener beneath it: here destroy waits for an unread answer
// when the handler releases the listener. The thread is joined once, and
// the listener is freed only once destroy has left it.
TEST(TcpListener, AHandlerMayEndTheListenerDuringItsEnd) {
  auto* l = new TCPServerListener(0, nullptr);
  int reader = connectSmallWindow(l->getPort());
  ASSERT_GE(reader, 0);
  ASSERT_EQ(write(reader, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
  std::unique_ptr<Connection> served(l->accept(10));
  requestOf(served.get());
  std::string answer = bigAnswer(4 << 20);
  EXPECT_TRUE(answerWith(served.get(), answer));
  served.reset();
  // A request no one takes: its 503 tells that the end has begun.
  int waiter = sendTo(*l, kNormal);
  ASSERT_TRUE(eventually([&] { return l->getReadyCount() == 1; }));
  struct sigaction sa {}, old{};
  sa.sa_handler = releaseInHandler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, &old);
  handlerListener = l;
  handlerRan = false;
  pthread_t program = pthread_self();
  std::string got;
  std::thread client([&] {
    // The handler runs inside the end, and its own end waits for the
    // answer too.
    EXPECT_EQ(statusLine(readAll(waiter)), "HTTP/1.1 503 Service Unavailable");
    pthread_kill(program, SIGUSR2);
    got = readAll(reader);
  });
  l->destroy();  // frees the listener: the handler released it
  client.join();
  sigaction(SIGUSR2, &old, nullptr);
  EXPECT_TRUE(handlerRan);
  EXPECT_EQ(got.size(), answer.size());
  close(reader);
  close(waiter);
}

namespace {

// The sockets of the local port: the bytes their send queues hold in all
// and how many there are, listening one aside (/proc/net/tcp).
struct PortSockets {
  uint64_t queued = 0;
  int count = 0;
};

PortSockets socketsOfPort(int port) {
  PortSockets s;
  FILE* f = fopen("/proc/net/tcp", "r");
  if (!f) return s;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    unsigned localPort = 0, state = 0;
    unsigned long tx = 0;
    if (sscanf(line, " %*d: %*8x:%x %*8x:%*x %x %lx:%*x", &localPort, &state, &tx) != 3) continue;
    if (static_cast<int>(localPort) != port || state == 0x0A) continue;  // 0A: listening
    s.queued += tx;
    ++s.count;
  }
  fclose(f);
  return s;
}

// Raises the soft descriptor limit toward the hard one, for many clients.
void raiseDescriptorLimit(rlim_t wanted) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= wanted) return;
  r.rlim_cur = std::min(wanted, r.rlim_max);
  setrlimit(RLIMIT_NOFILE, &r);
}

}  // namespace

// Clients on the same host that send their request and never read park no
// answer in the kernel: each socket keeps at most its share of the answer
// budget unsent, the listener holds the rest, and every client, whether its
// answer (1 MB) waits in the listener or (48 KB) was all in its socket at the
// program's close, is reset within twice the write time-out of its last
// byte; once the clients close no socket of the port is left behind with
// bytes queued for minutes. QBX_LISTENER_STOPPED_READERS sets how many
// (200 by default).
TEST(TcpListener, StoppedReadersParkNoAnswerInTheKernel) {
  constexpr int kWriteTimeOut = 1;
  const char* many = getenv("QBX_LISTENER_STOPPED_READERS");
  const int clients = many && atoi(many) > 0 ? atoi(many) : 200;
  raiseDescriptorLimit(static_cast<rlim_t>(4 * clients + 256));
  TCPServerListener l(0, nullptr);
  const int port = l.getPort();
  l.setAnswerTimes(kWriteTimeOut, 0);
  l.setAnswerBudget(4 << 20);
  const std::string big = bigAnswer(1 << 20), small = bigAnswer(48 << 10);
  std::vector<int> fds;
  for (int i = 0; i < clients; ++i) {
    int fd = nwxtest::connectLoopback(port, 4096);
    ASSERT_GE(fd, 0) << i;
    ASSERT_EQ(write(fd, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
    fds.push_back(fd);
  }
  std::atomic<bool> answering{true};
  uint64_t mostQueued = 0;
  std::thread watch([&] {
    while (answering) {
      mostQueued = std::max(mostQueued, socketsOfPort(port).queued);
      usleep(20000);
    }
  });
  for (int i = 0; i < clients; ++i) {
    std::unique_ptr<Connection> c(l.accept(10));
    requestOf(c.get());
    // A slow machine may drop a client before its program wrote the whole
    // answer: the write then fails, as it should.
    answerWith(c.get(), i % 2 ? small : big);
  }
  std::vector<bool> reset(fds.size());
  ASSERT_TRUE(eventually([&] {
    for (size_t i = 0; i < fds.size(); ++i) {
      pollfd p{fds[i], 0, 0};
      if (!reset[i] && poll(&p, 1, 0) == 1) {
        std::string got;
        reset[i] = readToReset(fds[i], got);
        EXPECT_TRUE(reset[i]) << "client " << i << " ended cleanly after " << got.size() << " bytes";
        EXPECT_LT(got.size(), i % 2 ? small.size() : big.size());
        reset[i] = true;
      }
    }
    return std::all_of(reset.begin(), reset.end(), [](bool r) { return r; });
  }));
  answering = false;
  watch.join();
  // Each socket's share is 16 KB here (4 MB over 512); a socket takes one
  // more segment past it (64 KB on loopback), and what is on its way to a
  // client it takes at once. Before, the 1 MB answers alone left 100 MB.
  EXPECT_LE(mostQueued, static_cast<uint64_t>(clients) * (96 << 10))
      << "the sockets of " << clients << " stopped readers held " << mostQueued << " bytes";
  for (int fd : fds) close(fd);
  EXPECT_TRUE(eventually([&] { return socketsOfPort(port).count == 0; }))
      << socketsOfPort(port).count << " sockets left, " << socketsOfPort(port).queued << " bytes queued";
}

namespace {

// How a client's exchange ended.
enum class Fate { Answered, Refused503, Reset, CleanCloseWithNothing, CleanCloseAfterPart, Open };

Fate fateOf(int fd, const std::string& whole) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) return Fate::Open;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0) return errno == ECONNRESET ? Fate::Reset : Fate::Open;
    if (got == whole) return Fate::Answered;
    if (statusLine(got) == "HTTP/1.1 503 Service Unavailable") return Fate::Refused503;
    return got.empty() ? Fate::CleanCloseWithNothing : Fate::CleanCloseAfterPart;
  }
}

}  // namespace

// Clients on fresh connections send complete requests at random moments
// (a connect, then a request a few milliseconds later) around the
// program's end, while the listener's thread and the program's
// run on cores of their own: each complete request gets its answer, a 503
// or a reset, never a clean close with nothing or with part of an answer
// (a client accepted before the end whose request had not arrived yet was
// once closed cleanly: its request then met the close's FIN). QBX_LISTENER_END_ROUNDS sets the rounds
// (6 by default).
TEST(TcpListener, RequestsAroundTheEndAreNeverClosedCleanly) {
  const char* many = getenv("QBX_LISTENER_END_ROUNDS");
  const int rounds = many && atoi(many) > 0 ? atoi(many) : 6;
  constexpr int kClients = 8;
  std::mt19937 random{std::random_device{}()};
  int counts[6] = {};
  for (int round = 0; round < rounds; ++round) {
    TCPServerListener l(0, nullptr);
    const int port = l.getPort();
    std::atomic<bool> ended{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> clients;
    for (int k = 0; k < kClients; ++k) {
      unsigned seed = static_cast<unsigned>(random());
      clients.emplace_back([&, seed] {
        std::mt19937 r{seed};
        // Some requests still go out after the end began: those whose
        // connect succeeds must be told too.
        for (int sentAfter = 0; sentAfter < 3;) {
          if (ended) ++sentAfter;
          usleep(r() % 2000);
          int fd = nwxtest::connectLoopback(port);
          if (fd < 0) continue;  // refused: the end began
          // The request follows the connect at a moment of its own.
          usleep(r() % 3000);
          if (::send(fd, kNormal.data(), kNormal.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kNormal.size())) {
            close(fd);
            continue;  // not a complete request
          }
          Fate f = fateOf(fd, kOk);
          __atomic_fetch_add(&counts[static_cast<int>(f)], 1, __ATOMIC_RELAXED);
          if (f != Fate::Answered && f != Fate::Refused503 && f != Fate::Reset) ++bad;
          close(fd);
        }
      });
    }
    // The program answers for a while, then ends (as at SIGTERM, on its
    // own thread).
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + random() % 60);
    while (std::chrono::steady_clock::now() < until) {
      try {
        std::unique_ptr<Connection> c(l.accept(0));
        requestOf(c.get());
        answerWith(c.get(), kOk);
      } catch (ConnectionException* e) {
        delete e;
      }
    }
    l.destroy();
    ended = true;
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(bad, 0) << "round " << round;
  }
  EXPECT_EQ(counts[static_cast<int>(Fate::CleanCloseWithNothing)], 0);
  EXPECT_EQ(counts[static_cast<int>(Fate::CleanCloseAfterPart)], 0);
  EXPECT_EQ(counts[static_cast<int>(Fate::Open)], 0);
  EXPECT_GT(counts[static_cast<int>(Fate::Answered)], 0);
}

// A client that ends its sending side after its request is judged like any
// other until it took the answer that was all in the socket at the
// program's close: one that reads it gets it whole and a clean close, one
// that never reads is reset within twice the write time-out, and the
// listener does not spin meanwhile on the socket whose input ended.
TEST(TcpListener, ClientsThatEndTheirSendingSideAreJudgedToo) {
  constexpr int kWriteTimeOut = 1;
  TCPServerListener l(0, nullptr);
  l.setAnswerTimes(kWriteTimeOut, 0);
  const std::string answer = bigAnswer(48 << 10);
  for (bool reads : {true, false}) {
    SCOPED_TRACE(reads ? "reads its answer" : "never reads");
    int fd = nwxtest::connectLoopback(l.getPort(), 4096);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
    shutdown(fd, SHUT_WR);
    std::unique_ptr<Connection> c(l.accept(10));
    EXPECT_EQ(requestOf(c.get()), kNormal);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(answerWith(c.get(), answer));
    c.reset();
    std::string got;
    if (reads) {
      EXPECT_FALSE(readToReset(fd, got));
      EXPECT_TRUE(got == answer);
    } else {
      pollfd p{fd, 0, 0};
      EXPECT_EQ(poll(&p, 1, 30000), 1);
      double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      rusage after{};
      getrusage(RUSAGE_SELF, &after);
      auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
      double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                   seconds(before.ru_stime);
      EXPECT_TRUE(readToReset(fd, got));
      EXPECT_LT(got.size(), answer.size());
      EXPECT_LE(waited, 2 * kWriteTimeOut + 8.0);
      EXPECT_LT(cpu, waited / 2) << "the listener spun";
    }
    close(fd);
  }
}

// An answer the program writes after its listener ended, to a client that
// does not read meanwhile, is cut with a reset when the program closes the
// connection: the socket takes only part of it (its share of the output
// budget beside what is on its way), and a clean close after that part
// would make it look whole.
TEST(TcpListener, AnAnswerAfterTheListenersEndIsNeverClosedCleanly) {
  for (size_t size : {size_t{1} << 20, size_t{160} << 10}) {
    SCOPED_TRACE(size);
    TCPServerListener l(0, nullptr);
    l.setAnswerBudget(4 << 20);
    int fd = nwxtest::connectLoopback(l.getPort(), 4096);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, kNormal.data(), kNormal.size()), static_cast<ssize_t>(kNormal.size()));
    std::unique_ptr<Connection> c(l.accept(10));
    EXPECT_EQ(requestOf(c.get()), kNormal);
    l.destroy();
    const std::string answer = bigAnswer(size);
    answerWith(c.get(), answer);
    c.reset();
    std::string got;
    EXPECT_TRUE(readToReset(fd, got)) << "ended cleanly after " << got.size() << " of " << answer.size() << " bytes";
    EXPECT_LT(got.size(), answer.size());
    close(fd);
  }
}
