// HTTP requests against a scripted server on 127.0.0.1 (plain and TLS) that
// answers byte for byte and closes or resets connections where the test
// says: a kept connection the server closed while it was idle, or closed as
// the next request came, a request sent once more only where that is safe,
// answers cut by an end or by a reset, and the cookies of a session (values
// sent back as received, Expires forms, deletion, replacement).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "Converter.h"
#include "TransportLib.h"
#include "http/HTTPClientConnection.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "impl/Qbx_Security.h"
#include "net/Cookie.h"
#include "nwx_test_util.h"

using namespace transport;

namespace katest {

// The server side of one accepted connection.
class Peer {
 public:
  Peer(int fd, SSL* ssl) : fd(fd), ssl(ssl) {}
  ~Peer() { close(); }

  // The next request, head and Content-Length body; "" once the client
  // closed or nothing came within the socket's time-out.
  std::string request() {
    for (;;) {
      size_t end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        std::string head = pending.substr(0, end + 4);
        for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
          size_t at = head.find(name);
          if (at != std::string::npos) length = std::strtoul(head.c_str() + at + std::strlen(name), nullptr, 10);
        }
        if (pending.size() >= end + 4 + length) {
          std::string r = pending.substr(0, end + 4 + length);
          pending.erase(0, r.size());
          return r;
        }
      }
      char buf[4096];
      int n = ssl ? SSL_read(ssl, buf, sizeof buf) : static_cast<int>(::read(fd, buf, sizeof buf));
      if (n <= 0) return "";
      pending.append(buf, static_cast<size_t>(n));
    }
  }
  void write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      int n = ssl ? SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done))
                  : static_cast<int>(::write(fd, bytes.data() + done, bytes.size() - done));
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // An orderly close (TLS: after close_notify).
  void close() {
    if (fd < 0) return;
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ssl = nullptr;
    }
    ::close(fd);
    fd = -1;
  }
  // A reset: whatever the client has not read yet may be lost.
  void reset() {
    if (fd < 0) return;
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    if (ssl) {
      SSL_free(ssl);
      ssl = nullptr;
    }
    ::close(fd);
    fd = -1;
  }

 private:
  int fd;
  SSL* ssl;
  std::string pending;
};

// Accepts connections one after the other on 127.0.0.1 and hands each to the
// script with its number (from 1); records every request with the number
// of the connection it came on.
class ScriptedServer {
 public:
  using Script = std::function<void(Peer&, int)>;
  // On address (a loopback one: 127.0.0.2 is another host).
  explicit ScriptedServer(Script s, SSL_CTX* tls = nullptr, const char* address = "127.0.0.1")
      : script(std::move(s)), tls(tls), address(address) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    socklen_t size = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port = ntohs(a.sin_port);
    thread = std::thread([this] { run(); });
  }
  ~ScriptedServer() {
    shutdown(listener, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    ::close(listener);
  }
  std::string url(const std::string& path) const {
    return (tls ? std::string("https://localhost:") : "http://" + address + ":") + std::to_string(port) + path;
  }
  // "N METHOD TARGET" of each request in order, N its connection.
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> hold(mutex);
    return lines;
  }
  // The full text of the request at an index ("" when there is none).
  std::string requestText(size_t i) {
    std::lock_guard<std::mutex> hold(mutex);
    return i < texts.size() ? texts[i] : "";
  }
  // The requests received so far, for a script.
  size_t count() {
    std::lock_guard<std::mutex> hold(mutex);
    return texts.size();
  }
  // Waits until the script is done with n connections.
  void waitClosed(int n) {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return closed >= n; });
  }
  // What a script reads requests with: recorded before it returns.
  std::string next(Peer& p, int connection) {
    std::string r = p.request();
    if (r.empty()) return r;
    std::lock_guard<std::mutex> hold(mutex);
    lines.push_back(std::to_string(connection) + " " + r.substr(0, r.find(" HTTP/")));
    texts.push_back(r);
    return r;
  }
  int port = 0;

 private:
  void run() {
    for (int n = 1;; ++n) {
      int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      timeval tv{10, 0};  // a script never waits long for a client gone wrong
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      SSL* ssl = nullptr;
      if (tls) {
        ssl = SSL_new(tls);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
          SSL_free(ssl);
          ::close(fd);
          --n;
          continue;
        }
      }
      {
        Peer peer(fd, ssl);
        script(peer, n);
      }
      std::lock_guard<std::mutex> hold(mutex);
      closed = n;
      changed.notify_all();
    }
  }
  Script script;
  SSL_CTX* tls;
  std::string address;
  int listener = -1;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  int closed = 0;
  std::vector<std::string> lines;
  std::vector<std::string> texts;
};

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";

std::unique_ptr<HTTPRequest> request(const std::string& url) {
  return std::unique_ptr<HTTPRequest>(static_cast<HTTPRequest*>(Request::Create(url.c_str())));
}

// "<status> <body>" of one exchange, or "error: <text>" where it failed.
std::string exchange(HTTPRequest* req, const char* method = "GET", const char* body = nullptr) {
  req->setMethod(method);
  bool sent = body ? req->writeAll(reinterpret_cast<const unsigned char*>(body), static_cast<unsigned>(std::strlen(body)),
                                   nullptr, "text/plain")
                   : req->doRequest();
  if (!sent) return std::string("error: ") + req->getMessage();
  std::unique_ptr<HTTPResponse> res(static_cast<HTTPResponse*>(req->getResponse(false)));
  if (!res) return std::string("error: ") + req->getMessage();
  unsigned length = 0;
  unsigned char* data = res->readAll(&length, nullptr, nullptr);
  if (!data) return std::string("error: ") + res->getMessage();
  std::string text(reinterpret_cast<char*>(data), length);
  std::free(data);
  return std::to_string(res->getStatusCode()) + " " + text;
}

// The pairs of the Cookie field of a request, as sent.
std::vector<std::string> cookiePairs(const std::string& requestText) {
  std::vector<std::string> pairs;
  size_t at = requestText.find("\r\nCookie: ");
  if (at == std::string::npos) return pairs;
  at += 10;
  std::string field = requestText.substr(at, requestText.find("\r\n", at) - at);
  for (size_t from = 0; from <= field.size();) {
    size_t semi = field.find(';', from);
    std::string pair = field.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
    if (!pair.empty()) pairs.push_back(pair);
    from = semi == std::string::npos ? field.size() + 1 : semi + 1;
  }
  return pairs;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& s : list)
    if (s == item) return true;
  return false;
}

// A TLS server context with the test PKI's certificate for localhost, the
// client trusting its root; null when the PKI cannot be had.
SSL_CTX* tlsServerContext() {
  static SSL_CTX* context = [] {
    std::string pki = nwxtest::testPki(QBX_TEST_BINARY_DIR, QBX_TEST_SOURCE_DIR);
    if (Qbx_SecureSocketInitialize("SSLv23") != 1) return static_cast<SSL_CTX*>(nullptr);
    SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()), (pki + "/root.pem").c_str(),
                                  nullptr);
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(c, (pki + "/good.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(c, (pki + "/good.key").c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(c);
      return static_cast<SSL_CTX*>(nullptr);
    }
    return c;
  }();
  return context;
}

}  // namespace katest

using katest::ScriptedServer;

class KeepAliveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As in the runtime: a write to a closed connection fails, no signal.
    pipe = signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
  }
  void TearDown() override {
    ConverterDefaultFinalize();
    signal(SIGPIPE, pipe);
  }
  void (*pipe)(int) = SIG_DFL;
};

// The server answers with a length and no "Connection: close", then closes
// the connection while it is idle (its idle time-out): the next request,
// and a redirect's request, go out on a new connection.
TEST_F(KeepAliveTest, KeptConnectionClosedWhileIdleIsNotUsed) {
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "https" : "http");
    SSL_CTX* tls = secure ? katest::tlsServerContext() : nullptr;
    if (secure) {
      ASSERT_NE(tls, nullptr);
    }
    ScriptedServer* self = nullptr;
    ScriptedServer server(
        [&](katest::Peer& p, int n) {
          std::string r = self->next(p, n);
          if (r.rfind("GET /r ", 0) == 0) {
            p.write("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n");
          } else if (r.rfind("GET /t ", 0) == 0) {
            // Some servers say why before they close an idle connection.
            p.write(katest::kOk + "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
          } else if (!r.empty()) {
            p.write(katest::kOk);
          }
        },
        tls);
    self = &server;
    ASSERT_GT(server.port, 0);
    auto req = katest::request(server.url("/a"));
    req->setKeepConnection(true);
    EXPECT_EQ(katest::exchange(req.get()), "200 ok");
    server.waitClosed(1);
    EXPECT_EQ(katest::exchange(req.get()), "200 ok");
    // A redirect answered on a connection the server closes at once.
    auto moved = katest::request(server.url("/r"));
    moved->setKeepConnection(true);
    EXPECT_EQ(katest::exchange(moved.get()), "200 ok");
    auto told = katest::request(server.url("/t"));
    told->setKeepConnection(true);
    EXPECT_EQ(katest::exchange(told.get()), "200 ok");
    server.waitClosed(5);
    EXPECT_EQ(katest::exchange(told.get()), "200 ok");
    EXPECT_EQ(server.seen(),
              (std::vector<std::string>{"1 GET /a", "2 GET /a", "3 GET /r", "4 GET /b", "5 GET /t", "6 GET /t"}));
  }
}

// The server reads the next request on the kept connection and closes it (or
// resets it) without a byte of answer. A request that may go out twice (no
// body, an idempotent method) is sent once more on a new connection; a POST
// or a PATCH never is, since the server may have acted on it. A connection
// found closed before the request is sent carries nothing: a POST then goes
// out once, on a new connection.
TEST_F(KeepAliveTest, RequestSentAgainOnlyWhereItMayBe) {
  struct Case {
    const char* method;
    const char* body;  // null: doRequest
    bool reset;
    bool again;
  } cases[] = {
      {"GET", nullptr, false, true},   {"GET", nullptr, true, true},    {"HEAD", nullptr, false, true},
      {"DELETE", nullptr, false, true}, {"PUT", nullptr, true, true},   {"POST", nullptr, false, false},
      {"POST", "a=1", false, false},   {"POST", "a=1", true, false},   {"PUT", "x", false, false},
      {"PATCH", "{}", false, false},
  };
  for (bool secure : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(secure ? "https " : "http ") + c.method + (c.body ? " with a body" : "") +
                   (c.reset ? ", reset" : ""));
      SSL_CTX* tls = secure ? katest::tlsServerContext() : nullptr;
      ScriptedServer* self = nullptr;
      ScriptedServer server(
          [&](katest::Peer& p, int n) {
            for (int i = 0;; ++i) {
              if (self->next(p, n).empty()) return;
              if (n == 1 && i == 1) return c.reset ? p.reset() : p.close();
              p.write(i == 0 && std::strcmp(c.method, "HEAD") == 0 && n == 2 ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"
                                                                              : katest::kOk);
            }
          },
          tls);
      self = &server;
      auto req = katest::request(server.url("/k"));
      req->setKeepConnection(true);
      ASSERT_EQ(katest::exchange(req.get()), "200 ok");
      std::string second = katest::exchange(req.get(), c.method, c.body);
      std::string line = std::string("1 ") + c.method + " /k";
      if (c.again) {
        if (std::strcmp(c.method, "HEAD") != 0) {
          EXPECT_EQ(second, "200 ok");
        }
        EXPECT_EQ(server.seen(), (std::vector<std::string>{"1 GET /k", line, std::string("2 ") + c.method + " /k"}));
      } else {
        EXPECT_EQ(second.rfind("error: ", 0), 0u) << second;
        EXPECT_EQ(server.seen(), (std::vector<std::string>{"1 GET /k", line}));
      }
    }
  }
  // Closed while idle: the POST goes out on a new connection, once.
  ScriptedServer* self = nullptr;
  ScriptedServer server([&](katest::Peer& p, int n) {
    if (!self->next(p, n).empty()) p.write(katest::kOk);
  });
  self = &server;
  auto req = katest::request(server.url("/k"));
  req->setKeepConnection(true);
  ASSERT_EQ(katest::exchange(req.get()), "200 ok");
  server.waitClosed(1);
  EXPECT_EQ(katest::exchange(req.get(), "POST", "a=1"), "200 ok");
  EXPECT_EQ(server.seen(), (std::vector<std::string>{"1 GET /k", "2 POST /k"}));
}

// Once a byte of the answer came on the reused connection, an end or a reset
// fails the request: it is never sent again.
TEST_F(KeepAliveTest, AnswerBegunOnReusedConnectionIsNotRepeated) {
  struct Case {
    const char* name;
    const char* part;  // what the server sends of the second answer
    bool reset;
  } cases[] = {
      {"status line cut", "HTTP/1.1 2", false},
      {"after the header block", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", false},
      {"in the middle of the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false},
      {"in the middle of the body, reset", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true},
      {"in the middle of a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nabc", false},
      {"in the middle of a chunk, reset", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nabc", true},
  };
  for (bool secure : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(secure ? "https " : "http ") + c.name);
      ScriptedServer* self = nullptr;
      ScriptedServer server(
          [&](katest::Peer& p, int n) {
            if (self->next(p, n).empty()) return;
            p.write(katest::kOk);
            if (self->next(p, n).empty()) return;
            p.write(c.part);
            c.reset ? p.reset() : p.close();
          },
          secure ? katest::tlsServerContext() : nullptr);
      self = &server;
      auto req = katest::request(server.url("/k"));
      req->setKeepConnection(true);
      ASSERT_EQ(katest::exchange(req.get()), "200 ok");
      std::string second = katest::exchange(req.get());
      EXPECT_EQ(second.rfind("error: ", 0), 0u) << second;
      EXPECT_EQ(server.seen(), (std::vector<std::string>{"1 GET /k", "1 GET /k"}));
    }
  }
}

// An answer framed by neither a length nor chunks ends with the server's
// close; a reset is no such end: what came before it is no whole body, on
// HTTP/1.0 and 1.1, plain and TLS, small or large.
TEST_F(KeepAliveTest, BodyCutByResetIsAnError) {
  for (bool secure : {false, true}) {
    for (const char* version : {"HTTP/1.0", "HTTP/1.1"}) {
      for (size_t size : {size_t{3000}, size_t{1} << 20}) {
        for (bool reset : {false, true}) {
          SCOPED_TRACE(std::string(secure ? "https " : "http ") + version + " " + std::to_string(size) +
                       (reset ? " reset" : " closed"));
          ScriptedServer* self = nullptr;
          ScriptedServer server(
              [&](katest::Peer& p, int n) {
                if (self->next(p, n).empty()) return;
                p.write(std::string(version) + " 200 OK\r\nContent-Type: text/plain\r\n\r\n" + std::string(size, 'b'));
                reset ? p.reset() : p.close();
              },
              secure ? katest::tlsServerContext() : nullptr);
          self = &server;
          auto req = katest::request(server.url("/c"));
          std::string got = katest::exchange(req.get());
          if (reset) {
            EXPECT_EQ(got.rfind("error: ", 0), 0u) << got.substr(0, 80);
          } else {
            EXPECT_EQ(got, "200 " + std::string(size, 'b'));
          }
        }
      }
    }
  }
}

// Cookies of a session, automatic cookies on: each answer's Set-Cookie fields
// and what the next request carries.
TEST_F(KeepAliveTest, SessionCookies) {
  struct Step {
    std::vector<std::string> setCookies;  // of the answer
    std::vector<std::string> sent;        // pairs the next request carries
    std::vector<std::string> notSent;     // pairs (or names followed by "=") it does not
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"values go back as received",
       {{{"f9sid=dG9rZW4=", "f9c=c=3, d=4; Path=/", "f9u=a%2Fb", "f9q=\"x y\""},
         {"f9sid=dG9rZW4=", "f9c=c=3, d=4", "f9u=a%2Fb", "f9q=\"x y\""},
         {}}}},
      {"every Expires form",
       {{{"f9d1=1; Expires=Thu, 01-Jan-2099 00:00:00 GMT", "f9d2=2; Expires=Thursday, 01-Jan-37 00:00:00 GMT",
          "f9d3=3; Expires=Thu Jan  1 00:00:00 2099", "f9d4=4; Expires=whenever"},
         {"f9d1=1", "f9d2=2", "f9d3=3", "f9d4=4"},
         {}}}},
      {"log-out deletes from either store",
       {{{"f9a=1", "f9b=1", "f9p=1; Max-Age=3600", "f9r=1; Expires=Thu, 01-Jan-2099 00:00:00 GMT", "f9k=1"},
         {"f9a=1", "f9b=1", "f9p=1", "f9r=1", "f9k=1"},
         {}},
        {{"f9a=; Max-Age=0", "f9b=; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "f9p=; Max-Age=-1",
          "f9r=; Expires=Sun, 06 Nov 1994 08:49:37 GMT"},
         {"f9k=1"},
         {"f9a=", "f9b=", "f9p=", "f9r="}}}},
      {"a later cookie of a name replaces the earlier",
       {{{"f9s=1", "f9s=2", "f9t=1; Max-Age=60", "f9t=2; Max-Age=60"}, {"f9s=2", "f9t=2"}, {"f9s=1", "f9t=1"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer* self = nullptr;
    ScriptedServer server([&](katest::Peer& p, int n) {
      for (;;) {
        if (self->next(p, n).empty()) return;
        size_t step = self->count() - 1;
        std::string answer = "HTTP/1.1 200 OK\r\n";
        if (step < c.steps.size())
          for (const std::string& v : c.steps[step].setCookies) answer += "Set-Cookie: " + v + "\r\n";
        p.write(answer + "Content-Length: 2\r\n\r\nok");
      }
    });
    self = &server;
    auto req = katest::request(server.url("/s"));
    req->setAutoCookies(true);
    for (size_t i = 0; i <= c.steps.size(); ++i) ASSERT_EQ(katest::exchange(req.get()), "200 ok");
    for (size_t i = 0; i < c.steps.size(); ++i) {
      std::vector<std::string> pairs = katest::cookiePairs(server.requestText(i + 1));
      SCOPED_TRACE("request " + std::to_string(i + 2) + ": " + server.requestText(i + 1));
      for (const std::string& p : c.steps[i].sent) EXPECT_TRUE(katest::has(pairs, p)) << p;
      for (const std::string& p : c.steps[i].notSent)
        for (const std::string& q : pairs) EXPECT_NE(q.rfind(p, 0), 0u) << q;
    }
  }
  // The jar lives as long as the process: what these cases stored goes.
  if (CookieManager* jar = TransportLib::GetInstance()->cookieManager) {
    unsigned most = jar->getMaxCookiesCount();
    jar->setMaxCookiesCount(0);
    jar->setMaxCookiesCount(most);
  }
}

// A cookie of the jar is the one of its name, domain and path, whatever the
// path of the request whose answer names it: a log-out answered at another
// path deletes it, and a cookie set for its path from elsewhere replaces it.
TEST_F(KeepAliveTest, JarCookieIsItsNameDomainAndPath) {
  ScriptedServer* self = nullptr;
  ScriptedServer server([&](katest::Peer& p, int n) {
    for (;;) {
      std::string r = self->next(p, n);
      if (r.empty()) return;
      std::string answer = "HTTP/1.1 200 OK\r\n";
      if (r.rfind("GET /admin/login ", 0) == 0)
        answer += "Set-Cookie: f9x=1; Path=/admin; Max-Age=3600\r\nSet-Cookie: f9y=1; Path=/admin; Max-Age=3600\r\n";
      else if (r.rfind("GET /logout ", 0) == 0)
        answer += "Set-Cookie: f9x=; Path=/admin; Max-Age=0\r\n";
      else if (r.rfind("GET /other ", 0) == 0)
        answer += "Set-Cookie: f9y=2; Path=/admin; Max-Age=3600\r\n";
      p.write(answer + "Content-Length: 2\r\n\r\nok");
    }
  });
  self = &server;
  for (const char* path : {"/admin/login", "/logout", "/other", "/admin/page"}) {
    auto req = katest::request(server.url(path));
    req->setAutoCookies(true);
    ASSERT_EQ(katest::exchange(req.get()), "200 ok") << path;
  }
  EXPECT_EQ(katest::cookiePairs(server.requestText(3)), (std::vector<std::string>{"f9y=2"})) << server.requestText(3);
  if (CookieManager* jar = TransportLib::GetInstance()->cookieManager) {
    unsigned most = jar->getMaxCookiesCount();
    jar->setMaxCookiesCount(0);
    jar->setMaxCookiesCount(most);
  }
}

// A program reads an answer's fields by index, asking for their count at
// each index (as a com getter checks its index): over a block of many
// Set-Cookie lines among other fields, that stays cheap and every field is
// read once.
TEST_F(KeepAliveTest, ManyFieldsReadByIndex) {
  std::string block;
  for (int i = 0; i < 1000; ++i) block += "Set-Cookie: c" + std::to_string(i) + "=1\r\nX-" + std::to_string(i) + ": v\r\n";
  ScriptedServer* self = nullptr;
  ScriptedServer server([&](katest::Peer& p, int n) {
    if (!self->next(p, n).empty()) p.write("HTTP/1.1 200 OK\r\n" + block + "Content-Length: 2\r\n\r\nok");
  });
  self = &server;
  auto req = katest::request(server.url("/h"));
  req->setMethod("GET");
  ASSERT_TRUE(req->doRequest());
  std::unique_ptr<HTTPResponse> res(static_cast<HTTPResponse*>(req->getResponse(false)));
  ASSERT_NE(res, nullptr);
  std::string names;
  for (unsigned i = 0; i < res->getNbHeaders(); ++i) {
    const char* name = res->getHeaderName(i);
    const char* value = res->getHeaderValue(i);
    ASSERT_TRUE(name && value) << i;
    if (i >= 1996) names += std::string(name) + "=" + value + " ";
  }
  EXPECT_EQ(res->getNbHeaders(), 2001u);
  EXPECT_EQ(names, "Set-Cookie=c998=1 X-998=v Set-Cookie=c999=1 X-999=v Content-Length=2 ");
}

// Many requests on one object, the server ending each connection after a
// few answers in its own way: closing after an answer, saying
// "Connection: close", an HTTP/1.0 keep-alive answer, reading the next
// request and closing or resetting without a byte of answer. Every GET gets
// its answer, and a request goes out twice only where a connection was
// dropped under it.
TEST_F(KeepAliveTest, ServerEndsConnectionsAtRandomCounts) {
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "https" : "http");
    std::mutex m;
    int dropped = 0;
    ScriptedServer* self = nullptr;
    ScriptedServer server(
        [&](katest::Peer& p, int n) {
          int answers = (n * 7) % 4 + 1;
          int mode = n % 5;
          for (int i = 0;; ++i) {
            std::string r = self->next(p, n);
            if (r.empty()) return;
            if (i == answers && mode >= 3) {
              std::lock_guard<std::mutex> hold(m);
              ++dropped;
              return mode == 3 ? p.close() : p.reset();
            }
            bool last = i + 1 == answers;
            if (mode == 2)
              p.write(std::string("HTTP/1.0 200 OK\r\n") + (last ? "" : "Connection: keep-alive\r\n") +
                      "Content-Length: 2\r\n\r\nok");
            else
              p.write(std::string("HTTP/1.1 200 OK\r\n") + (last && mode == 1 ? "Connection: close\r\n" : "") +
                      "Content-Length: 2\r\n\r\nok");
            if (last && mode <= 2) return;
          }
        },
        secure ? katest::tlsServerContext() : nullptr);
    self = &server;
    auto req = katest::request(server.url("/m"));
    req->setKeepConnection(true);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(katest::exchange(req.get()), "200 ok") << i;
    std::lock_guard<std::mutex> hold(m);
    EXPECT_EQ(server.seen().size(), 40u + static_cast<size_t>(dropped));
  }
}

// A kept connection is reused only for the host and port it is connected
// to: a redirect that leads back to the first server after another, with
// the connection of the other kept, goes to the first server.
TEST_F(KeepAliveTest, RedirectBackToFirstServerLeavesOthersConnection) {
  ScriptedServer* first = nullptr;
  ScriptedServer* second = nullptr;
  ScriptedServer b([&](katest::Peer& p, int n) {
    for (;;) {
      std::string r = second->next(p, n);
      if (r.empty()) return;
      if (r.rfind("GET /hop ", 0) == 0)
        p.write("HTTP/1.1 302 Found\r\nLocation: " + first->url("/end") + "\r\nContent-Length: 0\r\n\r\n");
      else
        p.write("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nB");
    }
  });
  ScriptedServer a([&](katest::Peer& p, int n) {
    for (;;) {
      std::string r = first->next(p, n);
      if (r.empty()) return;
      if (r.rfind("GET /start ", 0) == 0)
        p.write("HTTP/1.1 302 Found\r\nLocation: " + second->url("/hop") + "\r\nContent-Length: 0\r\n\r\n");
      else
        p.write("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nA");
    }
  });
  first = &a;
  second = &b;
  auto req = katest::request(a.url("/start"));
  req->setKeepConnection(true);
  EXPECT_EQ(katest::exchange(req.get()), "200 A");
  EXPECT_EQ(b.seen(), (std::vector<std::string>{"1 GET /hop"}));
  ASSERT_EQ(a.seen().size(), 2u);
  EXPECT_EQ(a.seen()[1].substr(a.seen()[1].find(' ')), " GET /end");
}

// The asynchronous read of an answer (getResponse(true), polled) on a kept
// connection the server closes as the request comes: a GET goes out once
// more and its answer is had by polling; a POST fails.
TEST_F(KeepAliveTest, AsyncAnswerOnDroppedKeptConnection) {
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    ScriptedServer* self = nullptr;
    ScriptedServer server([&](katest::Peer& p, int n) {
      for (int i = 0;; ++i) {
        if (self->next(p, n).empty()) return;
        if (n == 1 && i == 1) return p.close();
        p.write(katest::kOk);
      }
    });
    self = &server;
    auto req = katest::request(server.url("/y"));
    req->setKeepConnection(true);
    ASSERT_EQ(katest::exchange(req.get()), "200 ok");
    req->setMethod(method);
    ASSERT_TRUE(std::strcmp(method, "GET") == 0
                    ? req->doRequest()
                    : req->writeAll(reinterpret_cast<const unsigned char*>("a=1"), 3, nullptr, "text/plain"));
    std::unique_ptr<HTTPResponse> res;
    for (int i = 0; i < 24000 && !res; ++i) {  // polled every 5 ms, bounded at 2 minutes
      res.reset(static_cast<HTTPResponse*>(req->getResponse(true)));
      if (!res && req->code != NetErrors::NoError) break;
      if (!res) usleep(5000);
    }
    if (std::strcmp(method, "GET") == 0) {
      ASSERT_NE(res, nullptr) << req->getMessage();
      EXPECT_EQ(res->getStatusCode(), 200);
      EXPECT_EQ(server.seen(), (std::vector<std::string>{"1 GET /y", "1 GET /y", "2 GET /y"}));
    } else {
      EXPECT_EQ(res, nullptr);
      EXPECT_EQ(server.seen(), (std::vector<std::string>{"1 GET /y", "1 POST /y"}));
    }
  }
}

namespace katest {

// Empties the process's jar (it lives as long as the process): what a test
// stored goes.
void emptyJar() {
  if (CookieManager* jar = TransportLib::GetInstance()->cookieManager) {
    unsigned most = jar->getMaxCookiesCount();
    jar->setMaxCookiesCount(0);
    jar->setMaxCookiesCount(most);
  }
}

// A server answering by request target: each answer's text by the target
// (origin form, or the absolute form a proxy receives); kOk for the rest.
ScriptedServer::Script routes(ScriptedServer*& self, const std::vector<std::pair<std::string, std::string>>& table) {
  return [&self, table](Peer& p, int n) {
    for (;;) {
      std::string r = self->next(p, n);
      if (r.empty()) return;
      std::string target = r.substr(r.find(' ') + 1);
      target = target.substr(0, target.find(' '));
      std::string answer = kOk;
      for (const auto& route : table)
        if (route.first == target) answer = route.second;
      p.write(answer);
    }
  };
}

// The Cookie pairs of the request received for a target ("none" when no
// request came for it).
std::vector<std::string> cookiesAt(ScriptedServer& server, const std::string& target) {
  std::vector<std::string> seen = server.seen();
  for (size_t i = 0; i < seen.size(); ++i)
    if (seen[i].substr(seen[i].find(' ') + 1) == "GET " + target) return cookiePairs(server.requestText(i));
  return {"none"};
}

}  // namespace katest

using Pairs = std::vector<std::string>;

// A session cookie goes only where RFC 6265 sends it: never to another host
// a redirect leads to (by address, by name), to a subdomain when it is
// host-only, or outside its path; a new object sends none.
TEST_F(KeepAliveTest, SessionCookiesStayWithTheirHostAndPath) {
  // Two hosts by address: A sets the cookie and sends the client to B,
  // which sends it back to A.
  std::string bUrl;
  ScriptedServer* aSelf = nullptr;
  ScriptedServer a([&](katest::Peer& p, int n) {
    for (;;) {
      std::string r = aSelf->next(p, n);
      if (r.empty()) return;
      p.write(r.rfind("GET /login ", 0) == 0
                  ? "HTTP/1.1 302 Found\r\nSet-Cookie: sid=secret\r\nLocation: " + bUrl + "\r\nContent-Length: 0\r\n\r\n"
                  : katest::kOk);
    }
  });
  aSelf = &a;
  ScriptedServer* bSelf = nullptr;
  ScriptedServer b(katest::routes(bSelf, {{"/", "HTTP/1.1 302 Found\r\nLocation: " + a.url("/home") +
                                                    "\r\nContent-Length: 0\r\n\r\n"}}),
                   nullptr, "127.0.0.2");
  bSelf = &b;
  if (b.port == 0) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  bUrl = b.url("/");
  auto req = katest::request(a.url("/login"));
  req->setAutoCookies(true);
  ASSERT_EQ(katest::exchange(req.get()), "200 ok");
  ASSERT_EQ(b.seen().size(), 1u);
  EXPECT_EQ(katest::cookiePairs(b.requestText(0)), Pairs{}) << b.requestText(0);
  EXPECT_EQ(katest::cookiesAt(a, "/home"), Pairs{"sid=secret"}) << a.requestText(1);

  // Host names through a proxy on 127.0.0.1 (the scripted server itself):
  // a cookie for the domain, a host-only one and one for a path, then a
  // chain through another host, a subdomain and another path.
  auto redirect = [](const std::string& to, const std::string& cookies) {
    return "HTTP/1.1 302 Found\r\n" + cookies + "Location: " + to + "\r\nContent-Length: 0\r\n\r\n";
  };
  ScriptedServer* pSelf = nullptr;
  ScriptedServer proxy(katest::routes(
      pSelf, {{"http://shop.test/login",
               redirect("http://other.test/hop",
                        "Set-Cookie: hsid=1\r\nSet-Cookie: dsid=1; Domain=shop.test\r\nSet-Cookie: asid=1; Path=/admin\r\n")},
              {"http://other.test/hop", redirect("http://www.shop.test/public", "")},
              {"http://www.shop.test/public", redirect("http://shop.test/admin/x", "")}}));
  pSelf = &proxy;
  for (int object = 0; object < 2; ++object) {
    auto shop = katest::request(object ? "http://shop.test/admin/x" : "http://shop.test/login");
    ASSERT_TRUE(shop->setProxy("127.0.0.1", proxy.port));
    shop->setAutoCookies(true);
    ASSERT_EQ(katest::exchange(shop.get()), "200 ok");
  }
  SCOPED_TRACE(::testing::PrintToString(proxy.seen()));
  EXPECT_EQ(katest::cookiesAt(proxy, "http://other.test/hop"), Pairs{});
  EXPECT_EQ(katest::cookiesAt(proxy, "http://www.shop.test/public"), Pairs{"dsid=1"});
  EXPECT_EQ(proxy.seen().size(), 5u);
  EXPECT_EQ(katest::cookiePairs(proxy.requestText(3)), (Pairs{"asid=1", "hsid=1", "dsid=1"}));
  EXPECT_EQ(katest::cookiePairs(proxy.requestText(4)), Pairs{});  // a new object
}

// Every cookie that matches goes, of one name too: the longer path first,
// then the earlier stored, session and persistent alike (RFC 6265 5.4).
TEST_F(KeepAliveTest, CookiesOfOneNameAllGoLongerPathFirst) {
  ScriptedServer* self = nullptr;
  ScriptedServer server(katest::routes(
      self, {{"/x/set",
              "HTTP/1.1 302 Found\r\nSet-Cookie: a=deep; Path=/x\r\nSet-Cookie: b=deep; Path=/x; Max-Age=3600\r\n"
              "Set-Cookie: c1=1; Path=/\r\nLocation: /setroot\r\nContent-Length: 0\r\n\r\n"},
             {"/setroot",
              "HTTP/1.1 302 Found\r\nSet-Cookie: a=root; Path=/\r\nSet-Cookie: c2=1\r\nSet-Cookie: b=root\r\n"
              "Location: /x/y\r\nContent-Length: 0\r\n\r\n"}}));
  self = &server;
  auto req = katest::request(server.url("/x/set"));
  req->setAutoCookies(true);
  ASSERT_EQ(katest::exchange(req.get()), "200 ok");
  EXPECT_EQ(katest::cookiesAt(server, "/x/y"), (Pairs{"a=deep", "b=deep", "c1=1", "a=root", "c2=1", "b=root"}));
  katest::emptyJar();
}

// A blank before the semicolon: "sid= ; Max-Age=0" deletes sid, "e= ;
// Max-Age=3600" stores e with an empty value. A Path not beginning with "/"
// is the default path. A session cookie after a persistent one of its name,
// domain and path replaces it: a new object no longer sends it.
TEST_F(KeepAliveTest, BlankValuesDefaultPathAndSessionAfterPersistent) {
  auto ok = [](const std::string& cookies) { return "HTTP/1.1 200 OK\r\n" + cookies + "Content-Length: 2\r\n\r\nok"; };
  auto to = [](const std::string& where, const std::string& cookies) {
    return "HTTP/1.1 302 Found\r\n" + cookies + "Location: " + where + "\r\nContent-Length: 0\r\n\r\n";
  };
  ScriptedServer* self = nullptr;
  ScriptedServer server(katest::routes(self, {{"/r3/login", ok("Set-Cookie: sid=1; Max-Age=3600\r\n")},
                                              {"/r3/logout", ok("Set-Cookie: sid= ; Max-Age=0\r\nSet-Cookie: e= ; Max-Age=3600\r\n")},
                                              {"/r4/dir/page", to("/r4/dir/x", "Set-Cookie: p=1; Path=abc\r\n")},
                                              {"/r4/dir/x", to("/r4/other", "")},
                                              {"/r4/a", ok("Set-Cookie: s4=1; Max-Age=3600; Path=/r4\r\n")},
                                              {"/r4/b", to("/r4/c", "Set-Cookie: s4=2; Path=/r4\r\n")}}));
  self = &server;
  for (const char* path : {"/r3/login", "/r3/logout", "/r3/check", "/r4/dir/page", "/r4/a", "/r4/b", "/r4/d"}) {
    auto req = katest::request(server.url(path));
    req->setAutoCookies(true);
    ASSERT_EQ(katest::exchange(req.get()), "200 ok") << path;
  }
  SCOPED_TRACE(::testing::PrintToString(server.seen()));
  EXPECT_EQ(katest::cookiesAt(server, "/r3/logout"), Pairs{"sid=1"});
  EXPECT_EQ(katest::cookiesAt(server, "/r3/check"), Pairs{"e="});
  EXPECT_EQ(katest::cookiesAt(server, "/r4/dir/x"), Pairs{"p=1"});
  EXPECT_EQ(katest::cookiesAt(server, "/r4/other"), Pairs{});
  EXPECT_EQ(katest::cookiesAt(server, "/r4/b"), Pairs{"s4=1"});
  EXPECT_EQ(katest::cookiesAt(server, "/r4/c"), Pairs{"s4=2"});
  EXPECT_EQ(katest::cookiesAt(server, "/r4/d"), Pairs{});
  katest::emptyJar();
}

// One answer's body read fails (cut by its length or in chunks, by a close
// or a reset, or stalled past the time-out) while the object keeps its
// connection and cookies: only that connection goes; the next requests
// carry the cookies, keep their new connection and store what it sets.
TEST_F(KeepAliveTest, FailedBodyReadKeepsTheObjectsSettingsAndCookies) {
  for (bool secure : {false, true}) {
    for (const char* way : {"length, close", "chunks, close", "chunks, reset", "stalled"}) {
      SCOPED_TRACE(std::string(secure ? "https " : "http ") + way);
      SSL_CTX* tls = secure ? katest::tlsServerContext() : nullptr;
      if (secure) {
        ASSERT_NE(tls, nullptr);
      }
      bool stall = std::strcmp(way, "stalled") == 0;
      int release[2];
      ASSERT_EQ(::pipe(release), 0);
      ScriptedServer* self = nullptr;
      ScriptedServer server(
          [&](katest::Peer& p, int n) {
            for (;;) {
              if (self->next(p, n).empty()) return;
              size_t k = self->count();
              if (k == 1) {
                p.write("HTTP/1.1 200 OK\r\nSet-Cookie: sess=S1\r\nSet-Cookie: pers=P1; Max-Age=3600\r\n"
                        "Content-Length: 2\r\n\r\nok");
              } else if (k == 2) {
                bool chunks = std::strncmp(way, "chunks", 6) == 0;
                p.write(chunks ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n"
                               : "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
                if (stall) {
                  char c;
                  if (::read(release[0], &c, 1) < 0) return;
                }
                return std::strstr(way, "reset") ? p.reset() : p.close();
              } else {
                p.write(k == 3 ? "HTTP/1.1 200 OK\r\nSet-Cookie: n=1\r\nContent-Length: 2\r\n\r\nok" : katest::kOk);
              }
            }
          },
          tls);
      self = &server;
      // However the test ends, the stalled script is let go before the
      // server is joined.
      struct Release {
        int* fds;
        ~Release() {
          ::close(fds[1]);
          ::close(fds[0]);
        }
      } letGo{release};
      {
        auto req = katest::request(server.url("/s"));
        req->setKeepConnection(true);
        req->setAutoCookies(true);
        req->setReadWriteTimeOut(1);
        ASSERT_EQ(katest::exchange(req.get()), "200 ok");
        ASSERT_TRUE(req->doRequest());
        // The failed answer stays with the program while it sends again.
        std::unique_ptr<HTTPResponse> failed(static_cast<HTTPResponse*>(req->getResponse(false)));
        ASSERT_NE(failed, nullptr) << req->getMessage();
        unsigned length = 0;
        EXPECT_EQ(failed->readAll(&length, nullptr, nullptr), nullptr);
        if (stall) {
          ASSERT_EQ(::write(release[1], "x", 1), 1);
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(katest::exchange(req.get()), "200 ok");
      }
      EXPECT_EQ(server.seen(), (std::vector<std::string>{"1 GET /s", "1 GET /s", "2 GET /s", "2 GET /s", "2 GET /s"}));
      for (size_t i = 2; i < 5; ++i) {
        std::string text = server.requestText(i);
        SCOPED_TRACE(text);
        Pairs pairs = katest::cookiePairs(text);
        EXPECT_TRUE(katest::has(pairs, "sess=S1"));
        EXPECT_TRUE(katest::has(pairs, "pers=P1"));
        EXPECT_EQ(katest::has(pairs, "n=1"), i > 2);
        EXPECT_EQ(text.find("Connection: close"), std::string::npos);
      }
      katest::emptyJar();
    }
  }
}

// A Secure cookie comes from https answers only, persistent or not; an
// answer over http neither replaces nor deletes a Secure cookie of its name
// for a covering domain and path (RFC 6265bis 5.7: what a network attacker
// could plant in front of a session set over https).
TEST_F(KeepAliveTest, SecureCookiesComeAndStayOnlyOverHttps) {
  SSL_CTX* tls = katest::tlsServerContext();
  ASSERT_NE(tls, nullptr);
  ScriptedServer* sSelf = nullptr;
  ScriptedServer secure(katest::routes(sSelf, {{"/login", "HTTP/1.1 200 OK\r\nSet-Cookie: sid=good; Secure; Max-Age=3600\r\n"
                                                          "Set-Cookie: tok=good; Secure\r\nContent-Length: 2\r\n\r\nok"}}),
                        tls);
  sSelf = &secure;
  // Plain answers for localhost through a proxy on 127.0.0.1.
  ScriptedServer* pSelf = nullptr;
  ScriptedServer plain(katest::routes(
      pSelf, {{"http://localhost/plain",
               "HTTP/1.1 200 OK\r\nSet-Cookie: ps=1; Secure; Max-Age=3600\r\nSet-Cookie: ss=1; Secure\r\n"
               "Set-Cookie: sid=evil; Max-Age=3600\r\nSet-Cookie: tok=evil\r\nSet-Cookie: sid=; Max-Age=0; Path=/\r\n"
               "Set-Cookie: free=1\r\nContent-Length: 2\r\n\r\nok"}}));
  pSelf = &plain;
  auto req = katest::request(secure.url("/login"));
  req->setAutoCookies(true);
  ASSERT_EQ(katest::exchange(req.get()), "200 ok");
  auto over = katest::request("http://localhost/plain");
  ASSERT_TRUE(over->setProxy("127.0.0.1", plain.port));
  over->setAutoCookies(true);
  ASSERT_EQ(katest::exchange(over.get()), "200 ok");
  // The same object, then a new one, back over https.
  ASSERT_EQ(katest::exchange(req.get()), "200 ok");
  auto fresh = katest::request(secure.url("/new"));
  fresh->setAutoCookies(true);
  ASSERT_EQ(katest::exchange(fresh.get()), "200 ok");
  SCOPED_TRACE(::testing::PrintToString(secure.seen()));
  EXPECT_EQ(katest::cookiePairs(secure.requestText(1)), (Pairs{"sid=good", "tok=good"}));
  EXPECT_EQ(katest::cookiesAt(secure, "/new"), Pairs{"sid=good"});
  if (CookieManager* jar = TransportLib::GetInstance()->cookieManager) {
    for (unsigned i = 0; i < jar->count(); ++i) EXPECT_STRNE(jar->at(i)->getName(), "ps");
  }
  for (unsigned i = 0; i < over->getClient()->getSessionCookies().count(); ++i)
    EXPECT_STRNE(over->getClient()->getSessionCookies().at(i)->getName(), "ss");
  katest::emptyJar();
}

// A Set-Cookie value longer than 4096 bytes is ignored: a hostile answer
// cannot make every later request carry megabytes (with the object's
// bound of 1,000 session cookies, 4 MB at most).
TEST_F(KeepAliveTest, CookieSizeIsBounded) {
  std::string big(4093, 'v');
  ScriptedServer* self = nullptr;
  ScriptedServer server(katest::routes(
      self, {{"/set", "HTTP/1.1 302 Found\r\nSet-Cookie: ok=" + big + "\r\nSet-Cookie: no=" + big +
                      "x\r\nSet-Cookie: nono=" + std::string(12000, 'w') + "\r\nLocation: /check\r\nContent-Length: 0\r\n\r\n"}}));
  self = &server;
  auto req = katest::request(server.url("/set"));
  req->setAutoCookies(true);
  ASSERT_EQ(katest::exchange(req.get()), "200 ok");
  EXPECT_EQ(katest::cookiesAt(server, "/check"), (Pairs{"ok=" + big}));
}

// An object keeps at most 1,000 session cookies: past that the one set
// longest ago goes. A replaced cookie keeps its place among those sent.
TEST_F(KeepAliveTest, SessionStoreKeepsTheLatestThousand) {
  auto lines = [](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += "Set-Cookie: c" + std::to_string(i) + "=1\r\n";
    return s;
  };
  auto to = [](const std::string& where, const std::string& cookies) {
    return "HTTP/1.1 302 Found\r\n" + cookies + "Location: " + where + "\r\nContent-Length: 0\r\n\r\n";
  };
  ScriptedServer* self = nullptr;
  ScriptedServer server(katest::routes(self, {{"/b1", to("/b2", lines(0, 400))},
                                              {"/b2", to("/b3", lines(400, 800))},
                                              {"/b3", to("/b4", lines(800, 1200) + "Set-Cookie: c500=new\r\n")}}));
  self = &server;
  auto req = katest::request(server.url("/b1"));
  req->setAutoCookies(true);
  ASSERT_EQ(katest::exchange(req.get()), "200 ok");
  Pairs expected;
  for (int i = 200; i < 1200; ++i) expected.push_back("c" + std::to_string(i) + (i == 500 ? "=new" : "=1"));
  EXPECT_EQ(katest::cookiesAt(server, "/b4"), expected);
}

// Answers outlive their request object: the object sends again while an
// answer's body is being read (that connection stays with the answer, the
// object goes on with a copy sharing its session cookies), and is gone
// before either answer is read to its end.
TEST_F(KeepAliveTest, AnswersOutliveTheirRequestObject) {
  ScriptedServer* self = nullptr;
  ScriptedServer server(katest::routes(
      self, {{"/one", "HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\nContent-Length: 6\r\n\r\nanswer"}}));
  self = &server;
  std::unique_ptr<HTTPResponse> first, second;
  {
    auto req = katest::request(server.url("/one"));
    req->setKeepConnection(true);
    req->setAutoCookies(true);
    ASSERT_TRUE(req->doRequest());
    first.reset(static_cast<HTTPResponse*>(req->getResponse(false)));
    ASSERT_NE(first, nullptr) << req->getMessage();
    ASSERT_TRUE(first->beginStream(nullptr, nullptr)) << first->getMessage();
    unsigned char head[2];
    ASSERT_EQ(first->readFromStream(head, 2), 2);
    ASSERT_TRUE(req->doRequest());
    second.reset(static_cast<HTTPResponse*>(req->getResponse(false)));
    ASSERT_NE(second, nullptr) << req->getMessage();
  }
  unsigned char rest[16];
  EXPECT_EQ(first->readFromStream(rest, sizeof rest), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 4), "swer");
  first.reset();
  unsigned length = 0;
  unsigned char* data = second->readAll(&length, nullptr, nullptr);
  ASSERT_NE(data, nullptr) << second->getMessage();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), "answer");
  std::free(data);
  second.reset();
  EXPECT_EQ(server.seen(), (std::vector<std::string>{"1 GET /one", "2 GET /one"}));
  EXPECT_EQ(katest::cookiePairs(server.requestText(1)), Pairs{"s=1"});
}
