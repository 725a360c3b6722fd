// HTTP requests and responses through the request factory against the
// Python peer tests/nwx/fixtures/http_peer.py (plain, TLS and proxy):
// methods and bodies, keep-alive reuse, automatic repetition after
// redirects and challenges, the setting and stream rules, readAll, and a
// proxy chosen per request with a 407 retry on CONNECT; and against the
// hostile answers of tests/nwx/fixtures/com_http_server.py: request targets
// always percent-encoded, cut bodies, a server dripping its answer.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "Converter.h"
#include "TransportLib.h"
#include "http/HTTPClientConnection.h"
#include "http/HTTPHelper.h"
#include "http/HTTPNetConnection.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "impl/Qbx_Security.h"
#include "net/ProxyManager.h"
#include "nwx_test_util.h"
#include "python_peer.h"

using namespace transport;

namespace httpreqtest {

struct Peer : nwxtest::PythonPeer {
  explicit Peer(const std::vector<std::string>& args) : PythonPeer("http_peer.py", args) {}
};

std::unique_ptr<HTTPRequest> request(const std::string& url) {
  return std::unique_ptr<HTTPRequest>(static_cast<HTTPRequest*>(Request::Create(url.c_str())));
}

// The body of a response as text ("<error N: text>" when reading failed).
std::string body(HTTPResponse* r) {
  unsigned length = 0;
  unsigned char* data = r->readAll(&length, nullptr, nullptr);
  if (!data) return "<error " + std::to_string(r->code) + ": " + r->getMessage() + ">";
  std::string text(reinterpret_cast<char*>(data), length);
  std::free(data);
  return text;
}

std::unique_ptr<HTTPResponse> answer(HTTPRequest* req) {
  return std::unique_ptr<HTTPResponse>(static_cast<HTTPResponse*>(req->getResponse(false)));
}

}  // namespace httpreqtest

using httpreqtest::Peer;

class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ConverterDefaultInitialize("UTF-8")); }
  void TearDown() override { ConverterDefaultFinalize(); }
};

TEST_F(HttpRequestTest, MethodsOverHttpAndHttps) {
  std::string pki = nwxtest::testPki(QBX_TEST_BINARY_DIR, QBX_TEST_SOURCE_DIR);
  ASSERT_EQ(Qbx_SecureSocketInitialize("SSLv23"), 1);
  ASSERT_EQ(SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()),
                                          (pki + "/root.pem").c_str(), nullptr),
            1);
  Peer plain({});
  Peer tls({"--tls", pki + "/good.pem", pki + "/good.key"});
  ASSERT_GT(plain.port, 0);
  ASSERT_GT(tls.port, 0);
  struct Case {
    const char* method;
    const char* body;  // null: doRequest
  } cases[] = {
      {"GET", nullptr}, {"HEAD", nullptr}, {"DELETE", nullptr}, {"POST", "a=1"}, {"PUT", "<put/>"}, {"PATCH", "{}"},
      {"DELETE", "gone"},
  };
  for (const std::string& base :
       {"http://127.0.0.1:" + std::to_string(plain.port), "https://localhost:" + std::to_string(tls.port)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(base + " " + c.method);
      auto req = httpreqtest::request(base + "/echo/m");
      ASSERT_NE(req, nullptr);
      ASSERT_NE(req->setMethod(c.method), nullptr);
      if (c.body)
        ASSERT_TRUE(req->writeAll(reinterpret_cast<const unsigned char*>(c.body), std::strlen(c.body), nullptr,
                                  "text/plain"))
            << req->getMessage();
      else
        ASSERT_TRUE(req->doRequest()) << req->getMessage();
      auto res = httpreqtest::answer(req.get());
      ASSERT_NE(res, nullptr) << req->code << " " << req->getMessage();
      EXPECT_EQ(res->getStatusCode(), 200);
      EXPECT_STREQ(res->getStatusDescription(), "OK");
      if (std::strcmp(c.method, "HEAD") == 0) {
        EXPECT_FALSE(res->beginStream(nullptr, nullptr));
        EXPECT_EQ(res->code, NetErrors::NoConnection);
        continue;
      }
      std::string echo = httpreqtest::body(res.get());
      EXPECT_EQ(echo.substr(0, echo.find("\r\n")), std::string(c.method) + " /echo/m HTTP/1.1");
      if (c.body) {
        EXPECT_EQ(echo.substr(echo.size() - std::strlen(c.body)), c.body);
        EXPECT_NE(echo.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << echo;
      }
    }
  }
}

TEST_F(HttpRequestTest, KeepAliveReuseAndPatchBodies) {
  Peer peer({});
  ASSERT_GT(peer.port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(peer.port);
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keep-alive" : "close");
    auto req = httpreqtest::request(base + "/echo");
    req->setKeepConnection(keep);
    std::vector<std::string> ports;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(req->doRequest());
      auto res = httpreqtest::answer(req.get());
      ASSERT_NE(res, nullptr);
      ports.push_back(res->getHeader("X-Client-Port"));
      EXPECT_EQ(httpreqtest::body(res.get()).rfind("GET /echo HTTP/1.1", 0), 0u);
    }
    EXPECT_EQ(ports[0] == ports[1] && ports[1] == ports[2], keep);
    EXPECT_EQ(ports[0] != ports[1] && ports[1] != ports[2], !keep);
  }
  // A PATCH answer carries a body: read, and the kept-alive socket stays in
  // step for the next request.
  auto req = httpreqtest::request(base + "/patch");
  req->setKeepConnection(true);
  req->setMethod("PATCH");
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(req->writeAll(reinterpret_cast<const unsigned char*>("x"), 1, nullptr, "text/plain"));
    auto res = httpreqtest::answer(req.get());
    ASSERT_NE(res, nullptr) << req->getMessage();
    EXPECT_EQ(httpreqtest::body(res.get()), "patch");
  }
  // readAll of exactly 2048 bytes, and 3 MiB (more than the bound reserved ahead).
  for (unsigned n : {2048u, 3u * 1024 * 1024}) {
    auto big = httpreqtest::request(base + "/bytes/" + std::to_string(n));
    ASSERT_TRUE(big->doRequest());
    auto res = httpreqtest::answer(big.get());
    std::string data = httpreqtest::body(res.get());
    ASSERT_EQ(data.size(), n);
    EXPECT_EQ(static_cast<unsigned char>(data[n - 1]), (n - 1) % 251);
  }
}

TEST_F(HttpRequestTest, AutomaticRepetitionAfterRedirectsAndChallenges) {
  Peer peer({});
  ASSERT_GT(peer.port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(peer.port);
  struct Case {
    std::string path;
    const char* method;
    bool autoReply;
    int status;         // 0: failed
    const char* text;   // the body, or the error message
  } cases[] = {
      {"/redirect/3", "GET", true, 200, "end"},
      {"/redirect/3", "GET", false, 302, ""},
      {"/redirect/21", "GET", true, 0, "Too many redirects: more than 20."},
      {"/loop/a", "HEAD", true, 0, "Too many redirects: more than 20."},
      {"/to?https://127.0.0.1:9/", "GET", true, 0, ""},  // connection error 11 on the https target
      {"/basic", "GET", true, 200, "ok basic"},
      {"/basic", "POST", true, 401, ""},  // a body is not sent again by itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.method);
    auto req = httpreqtest::request(base + c.path);
    req->setMethod(c.method);
    req->setAutoReply(c.autoReply);
    ASSERT_TRUE(req->setAuthentication("user", "pass", "Basic", nullptr));
    if (std::strcmp(c.method, "POST") == 0)
      ASSERT_TRUE(req->writeAll(reinterpret_cast<const unsigned char*>("b"), 1, nullptr, "text/plain"));
    else
      ASSERT_TRUE(req->doRequest());
    auto res = httpreqtest::answer(req.get());
    if (!c.status) {
      EXPECT_EQ(res, nullptr);
      if (*c.text) {
        EXPECT_EQ(req->code, NetErrors::HTTPError);
        EXPECT_STREQ(req->getMessage(), c.text);
      } else {
        EXPECT_EQ(req->code, NetErrors::ConnectionError);
      }
      continue;
    }
    ASSERT_NE(res, nullptr) << req->getMessage();
    EXPECT_EQ(res->getStatusCode(), c.status);
    EXPECT_EQ(httpreqtest::body(res.get()), c.text);
  }
}

TEST_F(HttpRequestTest, SettingAndStreamRules) {
  Peer peer({});
  ASSERT_GT(peer.port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(peer.port);
  auto req = httpreqtest::request(base + "/echo");
  EXPECT_EQ(req->setMethod("get"), HTTPHelper::GET);
  EXPECT_EQ(req->setMethod("CONNECT"), nullptr);
  EXPECT_EQ(req->code, NetErrors::InvalidArgument);
  EXPECT_FALSE(req->setVersion("1.10"));
  EXPECT_EQ(req->code, NetErrors::InvalidArgument);
  EXPECT_FALSE(req->setHeader("content-length", "3"));
  EXPECT_EQ(req->code, NetErrors::HTTPError);
  EXPECT_STREQ(req->getMessage(), "Content-Length cannot be set");
  EXPECT_FALSE(req->removeHeader("Transfer-Encoding"));
  EXPECT_STREQ(req->getMessage(), "Transfer-Encoding cannot be removed");
  EXPECT_FALSE(req->setHeader("X-Bad", "a\r\nInjected: 1"));
  EXPECT_FALSE(req->setAuthentication("u", "p", "Kerberos", nullptr));
  EXPECT_FALSE(req->setProxyAuthentication("u", "p", "NTLM", nullptr));
  EXPECT_TRUE(req->setHeader("Cookie", "a=1; b=2"));
  EXPECT_FALSE(req->beginStream(nullptr, "text/plain"));  // GET has no body
  EXPECT_EQ(req->code, NetErrors::InvalidArgument);
  EXPECT_FALSE(req->endStream());
  EXPECT_EQ(req->code, NetErrors::StreamNotBegun);
  ASSERT_TRUE(req->doRequest());
  EXPECT_FALSE(req->doRequest());
  EXPECT_EQ(req->code, NetErrors::AlreadySent);
  auto res = httpreqtest::answer(req.get());
  ASSERT_NE(res, nullptr);
  std::string echo = httpreqtest::body(res.get());
  EXPECT_NE(echo.find("\r\nCookie: a=1;b=2\r\n"), std::string::npos) << echo;
  EXPECT_EQ(req->getResponse(false), nullptr);
  EXPECT_EQ(req->code, NetErrors::NotSent);

  // Forms: GET with a Content-Type, POST with a wrong one, POST with none.
  auto form = httpreqtest::request(base + "/echo/form");
  form->setHeader("Content-Type", "text/plain");
  EXPECT_FALSE(form->doXFormsRequest("a=b c", false));
  EXPECT_STREQ(form->getMessage(), "Content-Type not allowed in GET");
  form->setMethod("POST");
  EXPECT_FALSE(form->doXFormsRequest("a=b c", false));
  EXPECT_STREQ(form->getMessage(), "Bad MIME in Content-Type");
  form->removeHeader("Content-Type");
  form->clearHeaders();
  ASSERT_TRUE(form->doXFormsRequest("a=b c&d=e", false));
  echo = httpreqtest::body(httpreqtest::answer(form.get()).get());
  EXPECT_NE(echo.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << echo;
  EXPECT_EQ(echo.substr(echo.find("\r\n\r\n") + 4), "a=b+c&d=e");
  ASSERT_TRUE(form->doRequest());
  echo = httpreqtest::body(httpreqtest::answer(form.get()).get());
  EXPECT_EQ(echo.find("Content-Type"), std::string::npos) << echo;
  form->setMethod("GET");
  ASSERT_TRUE(form->doXFormsRequest("q=1 2", false));
  echo = httpreqtest::body(httpreqtest::answer(form.get()).get());
  EXPECT_EQ(echo.substr(0, echo.find("\r\n")), "GET /echo/form?q=1+2 HTTP/1.1");

  // A removed Content-Type stays away even with a default.
  auto put = httpreqtest::request(base + "/echo");
  put->setMethod("PUT");
  put->removeHeader("Content-Type");
  ASSERT_TRUE(put->writeAll(reinterpret_cast<const unsigned char*>("z"), 1, nullptr, "text/xml"));
  echo = httpreqtest::body(httpreqtest::answer(put.get()).get());
  EXPECT_EQ(echo.find("Content-Type"), std::string::npos) << echo;

  // Response streams: a missing Content-Type reads as text/plain us-ascii;
  // a pattern that does not match is refused.
  auto html = httpreqtest::request(base + "/html");
  ASSERT_TRUE(html->doRequest());
  auto res2 = httpreqtest::answer(html.get());
  EXPECT_FALSE(res2->beginStream("*/xml", nullptr));
  EXPECT_STREQ(res2->getMessage(), "Bad MIME in Content-Type");
  EXPECT_TRUE(res2->beginStream("text/*", nullptr));
  EXPECT_STREQ(res2->getCharset("x"), "ISO-8859-1");
  auto plain = httpreqtest::request(base + "/raw/http10close");
  ASSERT_TRUE(plain->doRequest());
  auto res3 = httpreqtest::answer(plain.get());
  ASSERT_NE(res3, nullptr);
  EXPECT_TRUE(res3->beginStream("*/*", nullptr));
  EXPECT_STREQ(res3->getCharset("x"), "us-ascii");
}

TEST_F(HttpRequestTest, MultipartRoundTrip) {
  // A multipart/related request mirrored back by the fixture: the root part
  // is the response stream, the attachment a part found by its Content-ID.
  Peer peer({});
  ASSERT_GT(peer.port, 0);
  auto req = httpreqtest::request("http://127.0.0.1:" + std::to_string(peer.port) + "/mirror");
  req->setMethod("POST");
  ASSERT_TRUE(req->setMultipartType("related", "<root>", "b0undary"));
  HTTPMemPart* attachment = PartFactory::CreateHTTPStringPart("attached bytes", 14);
  ASSERT_NE(attachment, nullptr);
  attachment->setHeader("Content-ID", "<att>");
  attachment->setHeader("Content-Type", "application/octet-stream");
  ASSERT_TRUE(req->addPart(attachment));
  Part::Destroy(attachment);  // the request's parts hold it now
  const char root[] = "<root>text</root>";
  ASSERT_TRUE(req->writeAll(reinterpret_cast<const unsigned char*>(root), sizeof root - 1, nullptr, "text/xml"))
      << req->getMessage();
  auto res = httpreqtest::answer(req.get());
  ASSERT_NE(res, nullptr) << req->getMessage();
  EXPECT_STREQ(res->getMultipartType(), "related");
  EXPECT_EQ(httpreqtest::body(res.get()), root);
  HTTPPart* part = res->getPartFromContentID("<att>");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->getHeader("Content-Type"), std::string("application/octet-stream"));
  Part::Destroy(part);  // the reference the lookup handed over
  EXPECT_EQ(res->getPartCount(), 1u);
}

TEST_F(HttpRequestTest, PerRequestProxyWithCredentials) {
  std::string pki = nwxtest::testPki(QBX_TEST_BINARY_DIR, QBX_TEST_SOURCE_DIR);
  ASSERT_EQ(Qbx_SecureSocketInitialize("SSLv23"), 1);
  ASSERT_EQ(SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()),
                                          (pki + "/root.pem").c_str(), nullptr),
            1);
  TransportLib* settings = TransportLib::GetInstance();
  bool ownManager = settings->proxyManager == nullptr;
  if (ownManager) settings->proxyManager = new ProxyManager();
  Peer server({});
  Peer tls({"--tls", pki + "/good.pem", pki + "/good.key"});
  Peer proxy({"--proxy"});
  ASSERT_GT(proxy.port, 0);
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(server.port) + "/echo/p",
                                 "https://localhost:" + std::to_string(tls.port) + "/echo/p"}) {
    SCOPED_TRACE(url);
    auto req = httpreqtest::request(url);
    ASSERT_TRUE(req->setProxy("127.0.0.1", proxy.port));
    ASSERT_TRUE(req->setProxyAuthentication("pu", "pp", "Basic", nullptr));
    ASSERT_TRUE(req->doRequest()) << req->getMessage();
    auto res = httpreqtest::answer(req.get());
    ASSERT_NE(res, nullptr) << req->code << " " << req->getMessage();
    EXPECT_EQ(httpreqtest::body(res.get()).rfind("GET /echo/p HTTP/1.1", 0), 0u);
    EXPECT_FALSE(req->getHTTPNetConnection()->getClient()->getConnection() && req->setProxy("127.0.0.1", 1));
  }
  if (ownManager) {
    delete settings->proxyManager;
    settings->proxyManager = nullptr;
  }
}

TEST_F(HttpRequestTest, BasicDigestAndNtlmPeers) {
  // The authentication peer of the credential tests; NTLM needs its
  // handshake on one kept-alive connection, and the crypto library's MD4.
  ASSERT_EQ(Qbx_CryptoInitialize(), 1);
  nwxtest::PythonPeer peer("auth_server.py", {"alice", "s3cret"});
  int port = peer.port;
  struct Case {
    const char* path;
    const char* scheme;
    const char* login;
    const char* expected;
  } cases[] = {
      {"/basic", "Basic", "alice", "ok Basic alice"},
      {"/digest", "Digest", "alice", "ok Digest alice"},
      {"/digest", nullptr, "alice", "ok Digest alice"},
      {"/ntlm", "NTLM", "QBXDOM\\\\alice", "ok NTLM alice"},
      {"/multi", nullptr, "QBXDOM\\\\alice", "ok NTLM alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto req = httpreqtest::request("http://127.0.0.1:" + std::to_string(port) + c.path);
    req->setKeepConnection(true);
    ASSERT_TRUE(req->setAuthentication(c.login, "s3cret", c.scheme, nullptr));
    ASSERT_TRUE(req->doRequest());
    auto res = httpreqtest::answer(req.get());
    ASSERT_NE(res, nullptr) << req->getMessage();
    EXPECT_EQ(res->getStatusCode(), 200);
    std::string text = httpreqtest::body(res.get());
    EXPECT_EQ(text.substr(0, text.find_last_not_of("\r\n") + 1).rfind(c.expected, 0), 0u) << text;
  }
  Qbx_CryptoTerminate();
}

// ---- Hostile URLs and servers (tests/nwx/fixtures/com_http_server.py).

namespace httpreqtest {

// The request target the peer received, from its X-Path answer header.
std::string receivedTarget(const std::string& url) {
  auto req = request(url);
  if (!req) return "<no request>";
  if (!req->doRequest()) return "<send " + std::string(req->getMessage()) + ">";
  auto res = answer(req.get());
  if (!res) return "<response " + std::to_string(req->code) + " " + req->getMessage() + ">";
  const char* path = res->getHeader("X-Path");
  const char* injected = res->getHeader("X-Injected");
  return std::string(path ? path : "<none>") + (injected ? " <injected>" : "");
}

}  // namespace httpreqtest

// Every byte that may not stand in a request line goes out percent-encoded,
// whichever way the URL reached the request: written plainly, taken as
// already encoded (it holds an escape), or taken from a redirect's Location
// (its escapes kept as the server wrote them).
TEST_F(HttpRequestTest, RequestTargetEncodesControlsSpacesAndNonAscii) {
  nwxtest::PythonPeer peer("com_http_server.py");
  ASSERT_GT(peer.port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(peer.port);
  struct Case {
    const char* what;
    std::string path;
    const char* target;
  } cases[] = {
      {"space", "/echo/a b", "/echo/a%20b"},
      {"CR LF", "/echo/a\r\nX-Injected: 1", "/echo/a%0d%0aX-Injected:%201"},
      {"other controls", "/echo/a\tb\x01\x7f", "/echo/a%09b%01%7f"},
      {"non-ASCII", "/echo/caf\xc3\xa9", "/echo/caf%c3%a9"},
      {"query", "/echo/q?x=a b&y=c\r\nX-Injected: 1", "/echo/q?x=a+b&y=c%0d%0D%0AX-Injected%3a+1"},
      {"encoded URL: space", "/echo/%41 b?k=v w", "/echo/%41%20b?k=v%20w"},
      {"encoded URL: CR LF", "/echo/%41\r\nX-Injected: 1", "/echo/%41%0d%0aX-Injected:%201"},
      {"encoded URL: control, DEL, non-ASCII", "/echo/%41\x1f\x7f\xc3\xa9", "/echo/%41%1f%7f%c3%a9"},
      // The peer sends the Location /echo/r%0d%0aX-Injected:%201 s%C3%A9.
      {"redirect", "/to?%2Fecho%2Fr%250d%250aX-Injected%3A%25201%20s%25C3%25A9",
       "/echo/r%0d%0aX-Injected:%201%20s%C3%A9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(httpreqtest::receivedTarget(base + c.path), c.target);
  }
}

// A body cut by the server before its framing ended is a connection error
// (code 11 with a text), and what came before it was delivered; a body
// that ends with the connection by design is whole.
TEST_F(HttpRequestTest, CutBodiesAreConnectionErrors) {
  nwxtest::PythonPeer peer("com_http_server.py");
  ASSERT_GT(peer.port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(peer.port);
  for (const char* path : {"/cutpart", "/cutchunk", "/cutafterchunk"}) {
    SCOPED_TRACE(path);
    auto req = httpreqtest::request(base + path);
    ASSERT_TRUE(req->doRequest());
    auto res = httpreqtest::answer(req.get());
    ASSERT_NE(res, nullptr) << req->getMessage();
    ASSERT_TRUE(res->beginStream(nullptr, nullptr));
    std::string got;
    unsigned char buffer[4096];
    int n;
    while ((n = res->readFromStream(buffer, sizeof buffer)) > 0) got.append(reinterpret_cast<char*>(buffer), n);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(got, "0123456789");
    EXPECT_EQ(res->code, NetErrors::ConnectionError);
    EXPECT_STREQ(res->getMessage(), "Connection closed before the end of the body: 10 bytes received.");
    // readAll gives nothing for a cut body.
    auto again = httpreqtest::request(base + path);
    ASSERT_TRUE(again->doRequest());
    auto res2 = httpreqtest::answer(again.get());
    ASSERT_NE(res2, nullptr);
    EXPECT_EQ(httpreqtest::body(res2.get()),
              "<error 11: Connection closed before the end of the body: 10 bytes received.>");
  }
}

// setTimeOut bounds the whole response, not only each read: a server that
// sends a byte every 0.2 s (its header block, or its body) is given up
// after the one second set, with the response time-out's text.
TEST_F(HttpRequestTest, ReadTimeOutBoundsTheWholeResponse) {
  nwxtest::PythonPeer peer("com_http_server.py");
  ASSERT_GT(peer.port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(peer.port);
  for (const char* path : {"/drip/head", "/drip/body"}) {
    SCOPED_TRACE(path);
    auto started = std::chrono::steady_clock::now();
    auto req = httpreqtest::request(base + path);
    req->setReadWriteTimeOut(1);
    ASSERT_TRUE(req->doRequest());
    auto res = httpreqtest::answer(req.get());
    std::string outcome = res ? httpreqtest::body(res.get())
                              : "<error " + std::to_string(req->code) + ": " + req->getMessage() + ">";
    EXPECT_EQ(outcome, "<error 11: TCP Connection reached response timeout.>");
    // Unbounded, the answer would take 40 s; the bound only catches a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
}
