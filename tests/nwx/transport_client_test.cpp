// HTTP client connection against the Python peer
// tests/nwx/fixtures/http_peer.py (plain, TLS and proxy modes): status
// lines, request line and general headers (compared with curl's request),
// redirect chains and their limits, credentials kept to their origin,
// cookies, gzip, Basic, and HTTP and CONNECT proxies with a 407 retry.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "Converter.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/Authenticate.h"
#include "http/HTTPClientConnection.h"
#include "http/HTTPHelper.h"
#include "net/Connection.h"
#include "net/ProxyManager.h"
#include "net/URL.h"
#include "nwx_test_util.h"
#include "python_peer.h"

using namespace transport;

namespace clienttest {

// A private file for the peer's standard error, removed after the peer ended.
struct LogFile {
  // mkstemp creates the file and writes its real name over the X's in the array, so the name must
  // be a writable array and path can be copied from it only after the call. The descriptor is
  // closed at once because the peer gets the path, not the descriptor.
  LogFile() {
    char name[] = "/tmp/qbx-http-peer-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~LogFile() { unlink(path.c_str()); }
  std::string path;
};

// The fixture in a child process; port once it listens, its standard error
// (the proxy's log) in a file.
class Peer : LogFile, public nwxtest::PythonPeer {
 public:
  // The order of the base classes matters. LogFile is constructed first, so path already names a
  // file when PythonPeer receives it, and it is destroyed last, after PythonPeer's destructor has
  // run.
  explicit Peer(const std::vector<std::string>& args) : PythonPeer("http_peer.py", args, path) {}
  // Reads the whole file anew on each call, so a later call returns the earlier lines again
  // together with those written since.
  std::string log() const { return nwxtest::run("cat " + path); }
};

// The transport throws exceptions by pointer, so whoever catches one must delete it. The
// unique_ptr does that after the returned string has been built from the message.
std::string errorOf(ConnectionException* e) {
  std::unique_ptr<ConnectionException> hold(e);
  return e->getMessage();
}
std::string errorOf(HTTPException* e) {
  std::unique_ptr<HTTPException> hold(e);
  return e->getMessage();
}

// One client connection with the socket it holds; each exchange opens a
// new socket to the target's host and port unless told to keep it.
struct Client {
  // The proxy is borrowed: the caller declares it before the Client, so that it is destroyed
  // afterwards.
  explicit Client(const std::string& url, Proxy* proxy = nullptr) : proxy(proxy) {
    start.reset(URL::Create(url.c_str(), true, true, nullptr));
  }
  // Members are destroyed in reverse order, tcp before client. Without this call the connection
  // would for a while still hold a pointer to a deleted socket.
  ~Client() { dropSocket(); }
  // A new start URL; the connection may still refer to the previous one.
  void retarget(const std::string& url) {
    // Keeps the old URL alive until the Client itself is destroyed, because init() was given a raw
    // pointer to it.
    previous.push_back(std::move(start));
    start.reset(URL::Create(url.c_str(), true, true, nullptr));
  }
  // The connection must let go of its raw pointer before tcp is freed. Does nothing harmful when
  // no socket is open, which is the state at the first openSocket().
  void dropSocket() {
    if (tcp) tcp->close();
    client.setConnection(nullptr);
    tcp.reset();
  }
  // After a redirect the next socket has to go to the redirect's target, not to the start URL, so
  // that one is asked first. A URL without a port of its own falls back to the default of its
  // scheme.
  void openSocket() {
    dropSocket();
    const URL* target = client.getRedirectURL() ? client.getRedirectURL() : start.get();
    int port = target->port > 0 ? target->port : target->getDefaultPort();
    tcp.reset(new TCPClientConnection(target->getHost(), port, NWX_IP_V4, proxy));
    tcp->connect(30);
    tcp->setReadWriteTimeOut(30);
    // The connection only borrows the socket; ownership stays with tcp.
    client.setConnection(tcp.get());
  }
  // One exchange: the body as text; code in client.getResponseCode().
  std::string exchange(const char* method = HTTPHelper::GET, const std::string& body = "",
                       bool newSocket = true) {
    // With newSocket false the previous socket is used again, which works only if both sides kept
    // it open. If there is none yet, one is opened all the same.
    if (newSocket || !tcp) {
      // When init() returns false the socket is given up and a fresh one is tried. The counter is
      // checked after the failure, so attempts 0 to 4 open five sockets before the exchange gives
      // up and returns an empty text without having sent a request.
      for (int attempts = 0;; ++attempts) {
        openSocket();
        if (client.init(start.get(), nullptr)) break;
        if (attempts > 3) return "";
      }
    } else {
      client.init(start.get(), nullptr);
    }
    // Set again in each exchange, so the caller's fields are offered on every round of follow(),
    // also after a redirect. They have to be in place before sendMethod.
    for (auto& h : headers) client.header.setHeader(h.first.c_str(), h.second.c_str(), nullptr);
    client.sendMethod(method, nullptr, 0);
    // The body goes out separately after sendMethod, and flush comes before the response is read:
    // a request still held in a buffer would leave the client waiting for an answer to something
    // the peer has not received.
    if (!body.empty()) client.writeBody(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    client.flush();
    // This compares pointers, not text, so methods have to be passed as the HTTPHelper constants
    // themselves. HEAD answers carry no body, hence neither readResponse is told to expect one nor
    // is the loop below entered.
    client.readResponse(method != HTTPHelper::HEAD);
    std::string text;
    if (method == HTTPHelper::HEAD) return text;
    // Reads blocks of up to 4096 bytes until readBody returns 0. Reading to the end also leaves a
    // kept socket at the start of the next response.
    unsigned char buffer[4096];
    while (unsigned n = client.readBody(buffer, sizeof buffer)) text.append(reinterpret_cast<char*>(buffer), n);
    return text;
  }
  // Follows redirects and 401/407 retries as the request layer does.
  std::string follow(const char* method = HTTPHelper::GET) {
    std::string text;
    // The bound lies above the client's own limit of 20 redirects, so in a long chain the client's
    // exception comes first and the bound only stops a client that would retry without end.
    // Exceptions pass through to the caller.
    for (int round = 0; round < 50; ++round) {
      // Only the last answer's body is returned; those of the redirects and challenges before it
      // are overwritten. Each round opens a new socket, as newSocket keeps its default.
      text = exchange(method);
      if (!client.mustRedirect() && !client.mustRetryAuthentication() && !client.mustRetryProxyAuthentication())
        break;
    }
    return text;
  }
  // The URLs are declared before client and so are destroyed after it, which keeps the pointers it
  // was given valid for its whole life.
  std::unique_ptr<URL> start;
  std::vector<std::unique_ptr<URL>> previous;
  Proxy* proxy;
  HTTPClientConnection client{32000};
  std::unique_ptr<TCPClientConnection> tcp;
  std::vector<std::pair<std::string, std::string>> headers;
};

std::string base(int port, const char* host = "127.0.0.1") {
  return std::string("http://") + host + ":" + std::to_string(port);
}

// Adds the test root to the certificates the TLS context accepts, so it has to run before the
// first https connection. The ASSERT macros need a void function, and a failure here leaves only
// this function: the calling test goes on.
void trustTestRoot(const std::string& pki) {
  ASSERT_EQ(Qbx_SecureSocketInitialize("SSLv23"), 1);
  ASSERT_EQ(SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()),
                                          (pki + "/root.pem").c_str(), nullptr),
            1);
}

}  // namespace clienttest

using clienttest::Client;
using clienttest::Peer;

// URLs decode through the default converter.
class HttpClient : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test's body, while TearDown still runs.
  void SetUp() override { ASSERT_TRUE(ConverterDefaultInitialize("UTF-8")); }
  void TearDown() override { ConverterDefaultFinalize(); }
};

// The last path element selects the peer's prepared answer. A row with an error text expects
// exchange() to throw exactly that message; the others are compared by code, body and message. A
// null message means that the status line had none.
TEST_F(HttpClient, StatusLinesAndBodyFraming) {
  Peer peer({});
  ASSERT_GT(peer.port, 0);
  struct Case {
    const char* raw;
    int code;
    const char* message;
    const char* body;
    const char* error;
  } cases[] = {
      {"ok", 200, "OK", "ok", ""},
      {"nomsg", 204, nullptr, "", ""},
      {"http10close", 200, "OK", "until close", ""},
      {"http11nolength", 200, "OK", "none", ""},
      {"http10chunk", 200, "OK", "", "HTTP 1.0 does not support chunk"},
      {"continue", 201, "Created", "x", ""},
      {"nothttp", 0, nullptr, "", "Not HTTP response"},
      {"badcode", 0, nullptr, "", "Not HTTP response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    // A new Client for each row, so that a broken response cannot affect the next one.
    Client client(clienttest::base(peer.port) + "/raw/" + c.raw);
    std::string body, error;
    try {
      body = client.exchange();
    } catch (HTTPException* e) {
      error = clienttest::errorOf(e);
    }
    EXPECT_EQ(error, c.error);
    // After an exception the code, message and body are not compared, so those columns have no
    // effect in the error rows, as with the 200 and OK of http10chunk.
    if (!*c.error) {
      EXPECT_EQ(client.client.getResponseCode(), c.code);
      EXPECT_EQ(body, c.body);
      const char* message = client.client.getResponseMessage();
      // Both nulls are turned into the same text, because a std::string must not be built from a
      // null pointer.
      EXPECT_EQ(std::string(message ? message : "(null)"), c.message ? c.message : "(null)");
    }
  }
  // A peer that closes without any answer: the read fails on the socket.
  Client silent(clienttest::base(peer.port) + "/raw/empty");
  // This failure must be a ConnectionException: an HTTPException would not be caught here and
  // would fail the test. Only a message of some kind is required, not a certain wording.
  try {
    silent.exchange();
    ADD_FAILURE() << "no exception";
  } catch (ConnectionException* e) {
    EXPECT_NE(clienttest::errorOf(e), "");
  }
}

TEST_F(HttpClient, RequestLineAndGeneralHeaders) {
  Peer peer({});
  ASSERT_GT(peer.port, 0);
  struct Case {
    const char* method;
    const char* path;
    HTTPClientConnection::HTTPVersion version;
    bool keepAlive;
    const char* line;
    const char* connection;  // null: no Connection field
  } cases[] = {
      {HTTPHelper::GET, "/echo/a?x=1", HTTPClientConnection::HTTP_1_1, false, "GET /echo/a?x=1 HTTP/1.1", "close"},
      {HTTPHelper::GET, "/echo", HTTPClientConnection::HTTP_1_1, true, "GET /echo HTTP/1.1", nullptr},
      {HTTPHelper::GET, "/echo", HTTPClientConnection::HTTP_1_0, true, "GET /echo HTTP/1.0", "keep-alive"},
      {HTTPHelper::_DELETE, "/echo", HTTPClientConnection::HTTP_1_1, false, "DELETE /echo HTTP/1.1", "close"},
      {HTTPHelper::OPTIONS, "/*", HTTPClientConnection::HTTP_1_1, false, "OPTIONS * HTTP/1.1", "close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Client client(clienttest::base(peer.port) + c.path);
    // Both settings have to be made before the exchange, since they shape the request line and the
    // Connection field.
    client.client.setProtocol(c.version);
    client.client.setKeepAlive(c.keepAlive);
    std::string echo = client.exchange(c.method);
    // If there were no line end, find would return npos and the whole text would be compared, so
    // the failure shows all that was received.
    EXPECT_EQ(echo.substr(0, echo.find("\r\n")), c.line);
    // The leading newline ties the name to the start of a line, so a longer field name ending in
    // Host does not match. The trailing line end does the same for the value: port 80 would not
    // pass for 8080.
    EXPECT_NE(echo.find("\nHost: 127.0.0.1:" + std::to_string(peer.port) + "\r\n"), std::string::npos) << echo;
    size_t at = echo.find("\nConnection: ");
    if (c.connection) {
      EXPECT_NE(echo.find(std::string("\nConnection: ") + c.connection + "\r\n"), std::string::npos) << echo;
    } else {
      EXPECT_EQ(at, std::string::npos) << echo;
    }
  }
  // A caller's User-Agent is followed by two spaces and the system's own.
  Client agent(clienttest::base(peer.port) + "/echo");
  agent.headers = {{"User-Agent", "mine/1"}};
  std::string echo = agent.exchange();
  EXPECT_NE(echo.find(std::string("\nUser-Agent: mine/1  ") + HTTPHelper::VEXMOORAGENT + "\r\n"), std::string::npos)
      << echo;
}

TEST_F(HttpClient, MethodsAndBodiesMatchCurl) {
  Peer peer({});
  ASSERT_GT(peer.port, 0);
  // Each call beside curl's for the same method, path and body: the
  // request line, the Content-Type and the body arrive identical.
  struct Case {
    const char* method;
    const char* curlMethod;
    const char* body;
  } cases[] = {
      {HTTPHelper::POST, "POST", "a=1&b=%20two"},
      {HTTPHelper::PUT, "PUT", "<x>put</x>"},
      {HTTPHelper::PATCH, "PATCH", "{\"p\":1}"},
      {HTTPHelper::_DELETE, "DELETE", ""},
      {HTTPHelper::GET, "GET", ""},
  };
  for (const Case& c : cases) {
    // The columns method and curlMethod hold the same name twice, since exchange() needs the
    // HTTPHelper constant and the shell command needs plain text.
    SCOPED_TRACE(c.method);
    Client client(clienttest::base(peer.port) + "/echo/m?q=1");
    client.headers = {{"Content-Type", "text/plain"}};
    std::string ours = client.exchange(c.method, c.body);
    // The body reaches curl through standard input and @-, so no shell quoting touches it, and
    // --data-binary sends it unchanged. The explicit Content-Type is needed because curl would
    // otherwise declare form data for a body.
    std::string curl = nwxtest::run(std::string("curl -s -X ") + c.curlMethod + " -H 'Content-Type: text/plain'" +
                                    (*c.body ? " --data-binary @-" : "") + " " + clienttest::base(peer.port) +
                                    "/echo/m?q=1",
                                    c.body);
    EXPECT_EQ(ours.substr(0, ours.find("\r\n")), curl.substr(0, curl.find("\r\n")));
    // Compares from the blank line after the fields to the end, so the separator is part of both
    // texts. The fields themselves differ between the clients and are checked one at a time below.
    EXPECT_EQ(ours.substr(ours.find("\r\n\r\n")), curl.substr(curl.find("\r\n\r\n")));
    for (const char* field : {"\nContent-Type: text/plain\r\n", "\nHost: "}) {
      EXPECT_NE(ours.find(field), std::string::npos) << ours;
      EXPECT_NE(curl.find(field), std::string::npos) << curl;
    }
    // Content-Length is checked only where there is a body. For a=1&b=%20two it has to be 12, the
    // length of the text as written, with %20 left as three characters.
    if (*c.body) {
      EXPECT_NE(ours.find("\nContent-Length: " + std::to_string(std::strlen(c.body)) + "\r\n"), std::string::npos);
    }
  }
  // HEAD: status and fields, no body read.
  Client head(clienttest::base(peer.port) + "/echo");
  EXPECT_EQ(head.exchange(HTTPHelper::HEAD), "");
  EXPECT_EQ(head.client.getResponseCode(), 200);
}

// The number in /redirect/N is the count of redirects still to come, with N = 0 answering "end".
// So 20 is the longest chain that succeeds, with 21 exchanges, and 21 goes over the limit. A page
// that redirects to itself is not followed at all: its 302 is the final answer. /to?X redirects to
// X, which may be an absolute path, a relative one resolved against /to, or a full URL.
TEST_F(HttpClient, RedirectChainsAndTheirLimits) {
  Peer peer({});
  ASSERT_GT(peer.port, 0);
  std::string plain = clienttest::base(peer.port);
  struct Case {
    std::string path;
    int code;
    const char* body;
    const char* error;
  } cases[] = {
      {"/redirect/20", 200, "end", ""},
      {"/redirect/21", 0, "", "Too many redirects: more than 20."},
      {"/loop/a", 0, "", "Too many redirects: more than 20."},
      {"/self", 302, "", ""},
      {"/to?/redirect/0", 200, "end", ""},
      {"/to?redirect/0", 200, "end", ""},
      {"/to?tcp://127.0.0.1:9/", 0, "", "Redirect to a tcp URL refused: only http and https are followed."},
      {"/to?file:///etc/passwd", 0, "", "Redirect to a file URL refused: only http and https are followed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Client client(plain + c.path);
    std::string body, error;
    try {
      body = client.follow();
    } catch (HTTPException* e) {
      error = clienttest::errorOf(e);
    } catch (ConnectionException* e) {
      // The prefix keeps a socket failure from being taken for an expected refusal. It would show,
      // for instance, if the client tried to connect to the tcp target instead of refusing it.
      error = "connection: " + clienttest::errorOf(e);
    }
    EXPECT_EQ(error, c.error);
    if (!*c.error) {
      EXPECT_EQ(client.client.getResponseCode(), c.code);
      EXPECT_EQ(body, c.body);
      // Once follow() has returned, the count is back at 0, so the next chain on the same
      // connection has its full allowance again.
      EXPECT_EQ(client.client.getRedirectCount(), 0);
    }
  }
}

TEST_F(HttpClient, HttpsRedirectToHttpIsRefused) {
  std::string pki = nwxtest::testPki(QBX_TEST_BINARY_DIR, QBX_TEST_SOURCE_DIR);
  // Needed before any https exchange of this test, as the TLS peer's certificate has to be
  // accepted through the test root.
  clienttest::trustTestRoot(pki);
  Peer plain({});
  Peer tls({"--tls", pki + "/good.pem", pki + "/good.key"});
  ASSERT_GT(plain.port, 0);
  ASSERT_GT(tls.port, 0);
  std::string https = "https://localhost:" + std::to_string(tls.port);
  {
    Client client(https + "/echo/secure");
    std::string echo = client.follow();
    EXPECT_EQ(echo.substr(0, echo.find("\r\n")), "GET /echo/secure HTTP/1.1");
    EXPECT_TRUE(client.client.isSecureTransport());
  }
  {
    // A redirect that stays on https is followed: first to /redirect/1, then to /redirect/0, which
    // answers "end".
    Client client(https + "/to?/redirect/1");
    EXPECT_EQ(client.follow(), "end");
  }
  {
    // The target is a peer that really listens, so following the redirect would succeed and reach
    // ADD_FAILURE. The exception can therefore only come from the refusal, not from a failed
    // connection.
    Client client(https + "/to?http://127.0.0.1:" + std::to_string(plain.port) + "/echo");
    try {
      client.follow();
      ADD_FAILURE() << "followed";
    } catch (HTTPException* e) {
      EXPECT_EQ(clienttest::errorOf(e), "Redirect from https to http refused.");
    }
  }
}

TEST_F(HttpClient, CredentialsStayWithTheirOrigin) {
  Peer a({});
  Peer b({});
  ASSERT_GT(a.port, 0);
  ASSERT_GT(b.port, 0);
  Authenticate credentials("Basic", "user", "pass", nullptr, nullptr);
  // Basic over plain HTTP: sent after the server's challenge.
  Client client(clienttest::base(a.port) + "/basic");
  client.client.setAuthenticate(&credentials);
  // follow() makes two exchanges: the first is answered with 401, the second carries the
  // credentials. Only the second body is returned.
  EXPECT_EQ(client.follow(), "ok basic");
  struct Case {
    std::string path;
    bool sent;
  } cases[] = {
      {"/to?/echo/same", true},
      {"/to?" + clienttest::base(b.port) + "/echo/other-port", false},
      {"/to?" + clienttest::base(a.port, "localhost") + "/echo/other-host", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    client.retarget(clienttest::base(a.port) + c.path);
    // exchange() sets this field on each round, also the one after the redirect. Its absence at
    // the other origins therefore shows that the connection itself holds it back.
    client.headers = {{"Proxy-Authorization", "Basic c2VjcmV0"}};
    std::string echo = client.follow();
    // rfind with position 0 matches only at the very start. Without this check an empty text or an
    // error page would pass the rows that expect the fields to be missing.
    ASSERT_EQ(echo.rfind("GET /echo/", 0), 0u) << echo;
    // Comparing the result of the search with sent lets one line check both presence and absence.
    EXPECT_EQ(echo.find("\nAuthorization: Basic dXNlcjpwYXNz\r\n") != std::string::npos, c.sent) << echo;
    EXPECT_EQ(echo.find("\nProxy-Authorization:") != std::string::npos, c.sent) << echo;
  }
  // A challenge from another origin is not answered with our credentials.
  client.headers.clear();
  // The chain ends at the other host's challenge: no retry is asked for, so follow() returns and
  // the 401 remains the final code.
  client.retarget(clienttest::base(a.port) + "/to?" + clienttest::base(a.port, "localhost") + "/basic");
  client.follow();
  EXPECT_EQ(client.client.getResponseCode(), 401);
  client.client.setAuthenticate(nullptr);
}

TEST_F(HttpClient, GzipAndSessionCookies) {
  Peer peer({});
  ASSERT_GT(peer.port, 0);
  Client gz(clienttest::base(peer.port) + "/gzip");
  std::string expected;
  // Builds 100 times 10 characters, so the decompressed body has to be exactly 1000 bytes long.
  for (int i = 0; i < 100; ++i) expected += "hello gzip";
  EXPECT_EQ(gz.exchange(), expected);

  Client client(clienttest::base(peer.port) + "/setcookie");
  client.client.setAutoCookies(true);
  // Has to be set before the first exchange. Otherwise that request would carry Connection: close,
  // and there would be no open socket for the second one.
  client.client.setKeepAlive(true);
  client.exchange();
  EXPECT_EQ(client.client.getResponseCode(), 200);
  client.retarget(clienttest::base(peer.port) + "/echo");
  // The last argument keeps the socket. The URL changes but the connection object stays, and it is
  // what carries the cookie from one exchange to the next.
  std::string echo = client.exchange(HTTPHelper::GET, "", false);
  // The Secure cookie stays off a plain connection.
  EXPECT_NE(echo.find("\nCookie: a=1\r\n"), std::string::npos) << echo;
  EXPECT_EQ(echo.find("s=2"), std::string::npos) << echo;
  // Without automatic cookies nothing is kept.
  Client plain(clienttest::base(peer.port) + "/setcookie");
  // The same steps as above except for setAutoCookies, so a difference in the result can only come
  // from that setting.
  plain.client.setKeepAlive(true);
  plain.exchange();
  plain.retarget(clienttest::base(peer.port) + "/echo");
  EXPECT_EQ(plain.exchange(HTTPHelper::GET, "", false).find("Cookie"), std::string::npos);
}

// With the scheme HTTP the client sends its request to the proxy with the full URL; with HTTPS it
// first opens a CONNECT tunnel and speaks TLS with the server through it. In both modes the first
// attempt goes without credentials and is repeated after the 407. What the server saw is read from
// the echo, what the proxy saw from its log.
TEST_F(HttpClient, HttpProxyAndConnectTunnelRetryAfter407) {
  std::string pki = nwxtest::testPki(QBX_TEST_BINARY_DIR, QBX_TEST_SOURCE_DIR);
  clienttest::trustTestRoot(pki);
  Peer server({});
  Peer tls({"--tls", pki + "/good.pem", pki + "/good.key"});
  Peer proxyPeer({"--proxy"});
  ASSERT_GT(server.port, 0);
  ASSERT_GT(tls.port, 0);
  ASSERT_GT(proxyPeer.port, 0);
  Authenticate proxyCredentials("Basic", "pu", "pp", nullptr, nullptr);
  {
    UserProxy proxy("127.0.0.1", static_cast<unsigned short>(proxyPeer.port));
    proxy.setScheme(Proxy::HTTP);
    proxy.setAuthenticate(&proxyCredentials);
    Client client(clienttest::base(server.port) + "/echo/via", &proxy);
    std::string echo = client.follow();
    // The server sees only the path, although the log below shows that the proxy was asked with
    // the absolute URL.
    EXPECT_EQ(echo.substr(0, echo.find("\r\n")), "GET /echo/via HTTP/1.1");
    EXPECT_NE(echo.find("\nPragma: no-cache\r\n"), std::string::npos) << echo;
    // Takes the local credentials object out of the proxy before the proxy is destroyed.
    proxy.setAuthenticate(nullptr);
  }
  std::string log = proxyPeer.log();
  std::string absolute = "proxy: GET " + clienttest::base(server.port) + "/echo/via HTTP/1.1\n";
  // Searching for the line twice in a row requires the retry to follow directly, with no other
  // logged line between the two.
  EXPECT_NE(log.find(absolute + absolute), std::string::npos) << log;  // 407, then again with credentials
  {
    UserProxy proxy("127.0.0.1", static_cast<unsigned short>(proxyPeer.port));
    proxy.setScheme(Proxy::HTTPS);
    proxy.setAuthenticate(&proxyCredentials);
    Client client("https://localhost:" + std::to_string(tls.port) + "/echo/tunnel", &proxy);
    std::string echo = client.follow();
    EXPECT_EQ(echo.substr(0, echo.find("\r\n")), "GET /echo/tunnel HTTP/1.1");
    // The server's echo must not contain the field: the proxy's credentials belong to the CONNECT
    // request and must not travel through the tunnel to the target.
    EXPECT_EQ(echo.find("Proxy-Authorization"), std::string::npos) << echo;
    proxy.setAuthenticate(nullptr);
  }
  // The log has to be read again, since the earlier string holds only what had been written by
  // then.
  log = proxyPeer.log();
  std::string connect = "proxy: CONNECT localhost:" + std::to_string(tls.port) + " HTTP/1.0\n";
  EXPECT_NE(log.find(connect + connect), std::string::npos) << log;
  {
    // A proxy without our credentials refuses the tunnel.
    UserProxy proxy("127.0.0.1", static_cast<unsigned short>(proxyPeer.port));
    proxy.setScheme(Proxy::HTTPS);
    Client client("https://localhost:" + std::to_string(tls.port) + "/echo", &proxy);
    // Here the refusal arrives as an exception and not as a response code, because without a
    // tunnel there is no answer from the server to return.
    try {
      client.follow();
      ADD_FAILURE() << "tunnel opened";
    } catch (HTTPException* e) {
      EXPECT_EQ(clienttest::errorOf(e), "Proxy authenticate failed");
    }
  }
}
