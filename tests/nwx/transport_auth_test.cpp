// HTTP authentication: credentials for single challenges (Basic, Digest
// forms, realms, repeats, choice among offered schemes), then whole
// exchanges against the Python peer tests/nwx/fixtures/auth_server.py
// (validated with curl --ntlm and --digest), driven header by header through
// the state machine on one keep-alive connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Converter.h"
#include "Encoding.h"
#include "http/Authenticate.h"
#include "impl/Qbx_Security.h"
#include "nwx_test_util.h"

using transport::Authenticate;
using transport::AuthenticateInterface;

namespace {

const char kUser[] = "alice";
const char kPassword[] = "S3cr3t p\xc3\xa4ss";

// The Python peer, started with the test's user and password; its "port N"
// line is the signal that it listens.
class AuthServer {
 public:
  explicit AuthServer(const char* password = kPassword) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      // The peer needs the legacy provider for its NT hash even where the
      // test itself runs without it.
      unsetenv("OPENSSL_MODULES");
      std::string script = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/auth_server.py";
      execlp("timeout", "timeout", "300", "python3", script.c_str(), kUser, password, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    FILE* f = fdopen(fds[0], "r");
    if (f && std::fscanf(f, "port %d", &port) != 1) port = 0;
    if (f) std::fclose(f);
  }
  ~AuthServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  int port = 0;

 private:
  pid_t pid = -1;
};

struct Response {
  int status = 0;
  std::string challenge;  // WWW-Authenticate values joined by ", "
  std::string body;
};

// One keep-alive HTTP/1.1 connection to the peer.
class Connection {
 public:
  explicit Connection(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{60, 0};  // bounds a read that the peer's answer ends
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~Connection() {
    if (fd >= 0) close(fd);
  }
  Response get(const char* path, const char* authorization) {
    Response r;
    std::string req = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (authorization) req += std::string("Authorization: ") + authorization + "\r\n";
    req += "\r\n";
    if (fd < 0 || write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return r;
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return r;
    std::string head = pending.substr(0, end + 2);
    pending.erase(0, end + 4);
    r.status = std::atoi(head.c_str() + 9);
    size_t length = 0;
    for (size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
      size_t next = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, next - at - 2);
      at = next;
      size_t colon = line.find(':');
      std::string name = line.substr(0, colon), value = line.substr(colon + 2);
      if (strcasecmp(name.c_str(), "WWW-Authenticate") == 0)
        r.challenge += (r.challenge.empty() ? "" : ", ") + value;
      if (strcasecmp(name.c_str(), "Content-Length") == 0) length = std::strtoul(value.c_str(), nullptr, 10);
    }
    while (pending.size() < length)
      if (!fill()) return r;
    r.body = pending.substr(0, length);
    pending.erase(0, length);
    return r;
  }

 private:
  bool fill() {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
    return true;
  }
  int fd = -1;
  std::string pending;
};

// What a credential is: "-" for none, the scheme, NTLM with its message type.
std::string label(const char* credential) {
  if (!credential) return "-";
  std::string c = credential;
  std::string scheme = c.substr(0, c.find(' '));
  if (scheme != "NTLM") return scheme;
  std::string b64 = c.substr(5);
  std::vector<unsigned char> m(static_cast<size_t>(Base64DecodedSize(static_cast<int>(b64.size()))) + 1);
  int n = Base64Decode(m.data(), b64.c_str(), static_cast<int>(b64.size()));
  return n > 8 ? "NTLM" + std::to_string(m[8]) : "NTLM?";
}

// The exchange as the client connection runs it: make the credential,
// send, and on 401 offer the challenge to the state machine; the trace is
// "<credential sent> <status>" per request, with the body of the last one.
std::string drive(int port, Authenticate& credentials, const char* path, bool secure) {
  Connection conn(port);
  AuthenticateInterface party;
  party.setAuthenticate(&credentials);
  party.setSecureTransport(secure);
  std::string trace;
  for (int i = 0; i < 6; i++) {
    party.calcCredential("GET", path);
    Response r = conn.get(path, party.getCredential());
    if (!trace.empty()) trace += ", ";
    trace += label(party.getCredential()) + " " + std::to_string(r.status);
    if (r.status != 401) {
      trace += " " + r.body;
      break;
    }
    if (!party.setServerResponse(r.challenge.c_str())) break;
  }
  return trace;
}

class NwxAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Qbx_CryptoInitialize(), 1);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
  }
  void TearDown() override {
    ConverterDefaultFinalize();
    Qbx_CryptoTerminate();
  }
};

std::string fieldOf(const std::string& credential, const std::string& name) {
  size_t at = credential.find(name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 1;
  bool quoted = credential[at] == '"';
  if (quoted) at++;
  size_t end = credential.find(quoted ? "\"" : ",", at);
  return credential.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

TEST_F(NwxAuth, BasicOnlyBeforeAChallengeOverTls) {
  Authenticate basic("basic", "user", "pass", nullptr, nullptr);
  AuthenticateInterface tls;
  tls.setSecureTransport(true);
  EXPECT_TRUE(tls.setAuthenticate(&basic));
  EXPECT_TRUE(tls.calcCredential("GET", "/"));
  EXPECT_STREQ(tls.getCredential(), "Basic dXNlcjpwYXNz");
  EXPECT_FALSE(tls.setServerResponse("Basic realm=\"r\""));  // a 401 is not answered again

  AuthenticateInterface plain;
  plain.setAuthenticate(&basic);
  EXPECT_FALSE(plain.calcCredential("GET", "/"));
  EXPECT_EQ(plain.getCredential(), nullptr);
  EXPECT_TRUE(plain.setServerResponse("Basic realm=\"r\""));
  EXPECT_TRUE(plain.calcCredential("GET", "/"));
  EXPECT_STREQ(plain.getCredential(), "Basic dXNlcjpwYXNz");
  EXPECT_FALSE(plain.setServerResponse("Basic realm=\"r2\""));

  // Credentials without a scheme answer Basic only over TLS.
  Authenticate anonymous("Anonymous", "user", "pass", nullptr, nullptr);
  AuthenticateInterface a;
  a.setAuthenticate(&anonymous);
  EXPECT_FALSE(a.setServerResponse("Basic realm=\"r\""));
  AuthenticateInterface b;
  b.setSecureTransport(true);
  b.setAuthenticate(&anonymous);
  EXPECT_FALSE(b.calcCredential("GET", "/"));
  EXPECT_TRUE(b.setServerResponse("Basic realm=\"r\""));
  EXPECT_TRUE(b.calcCredential("GET", "/"));
  EXPECT_STREQ(b.getCredential(), "Basic dXNlcjpwYXNz");
  EXPECT_FALSE(b.setServerResponse("Basic realm=\"again\""));

  // A login that would break the header line is refused.
  Authenticate bad("Basic", "user\r\nX-Injected: 1", "pass", nullptr, nullptr);
  AuthenticateInterface c;
  c.setSecureTransport(true);
  c.setAuthenticate(&bad);
  EXPECT_FALSE(c.calcCredential("GET", "/"));
  EXPECT_EQ(c.getCredential(), nullptr);
}

TEST_F(NwxAuth, DigestFormsAndNonceCounts) {
  const char* withQop = "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
  struct {
    const char* scheme;
    const char* challenge;
    const char* nc;
  } cases[] = {{"Digest", withQop, "00000002"}, {nullptr, withQop, "00000001"}};
  for (const auto& c : cases) {
    Authenticate cred(c.scheme, "Mufasa", "Circle Of Life", nullptr, nullptr);
    AuthenticateInterface p;
    p.setAuthenticate(&cred);
    EXPECT_FALSE(p.calcCredential("GET", "/dir/index.html"));
    ASSERT_TRUE(p.setServerResponse(c.challenge));
    ASSERT_TRUE(p.calcCredential("GET", "/dir/index.html"));
    std::string v = p.getCredential();
    EXPECT_EQ(v.rfind("Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                      "uri=\"/dir/index.html\", qop=\"auth\", nc=",
                      0),
              0u)
        << v;
    EXPECT_EQ(fieldOf(v, "nc"), c.nc);
    std::string cnonce = fieldOf(v, "cnonce");
    EXPECT_EQ(cnonce.size(), 16u) << v;
    EXPECT_EQ(fieldOf(v, "opaque"), "5ccc069c403ebaf9f0171e9517f40e41");
    // The response is the one Python computes from the same fields.
    std::string ref = nwxtest::run(
        "python3 -c 'import hashlib\nm=lambda s: hashlib.md5(s.encode()).hexdigest()\n"
        "print(m(m(\"Mufasa:testrealm@host.com:Circle Of Life\")+\":dcd98b7102dd2f0e8b11d0f600bfb0c093:" +
        std::string(c.nc) + ":" + cnonce + ":auth:\"+m(\"GET:/dir/index.html\")))'");
    EXPECT_EQ(fieldOf(v, "response"), ref.substr(0, 32));
    // The same challenge again is refused.
    EXPECT_FALSE(p.setServerResponse(c.challenge));
  }
  // Without qop: the compact form, no nc, cnonce or qop.
  Authenticate cred("Digest", "u", "p", nullptr, nullptr);
  AuthenticateInterface p;
  p.setAuthenticate(&cred);
  p.calcCredential("GET", "/x");
  ASSERT_TRUE(p.setServerResponse("Digest realm=\"r\", nonce=\"n\""));
  ASSERT_TRUE(p.calcCredential("GET", "/x"));
  std::string v = p.getCredential();
  std::string ref = nwxtest::run(
      "python3 -c 'import hashlib\nm=lambda s: hashlib.md5(s.encode()).hexdigest()\n"
      "print(m(m(\"u:r:p\")+\":n:\"+m(\"GET:/x\")))'");
  EXPECT_EQ(v, "Digest username=\"u\",realm=\"r\",nonce=\"n\",uri=\"/x\",response=\"" + ref.substr(0, 32) + "\"");
}

// The configured realm must equal the challenge's; a challenge offering
// several schemes is answered with the strongest usable one.
TEST_F(NwxAuth, RealmsAndChoiceOfScheme) {
  struct {
    const char* realm;
    const char* challenge;
    bool accepted;
  } realms[] = {
      {"abc", "Digest realm=\"abc\", nonce=\"n\"", true},
      {"abc", "Digest realm=\"ab\", nonce=\"n\"", false},
      {"abc", "Digest realm=\"abcd\", nonce=\"n\"", false},
      {"abc", "Digest realm=\"\", nonce=\"n\"", true},
      {"abc", "Digest nonce=\"n\"", false},
      {"abc", "Digest realm=abc, nonce=\"n\"", false},
  };
  for (const auto& c : realms) {
    Authenticate cred("Digest", "u", "p", c.realm, nullptr);
    AuthenticateInterface p;
    p.setAuthenticate(&cred);
    p.calcCredential("GET", "/");
    EXPECT_EQ(p.setServerResponse(c.challenge), c.accepted) << c.challenge;
  }
  struct {
    const char* scheme;
    bool secure;
    const char* challenge;
    const char* chosen;  // the stored challenge, or null when refused
  } offers[] = {
      {nullptr, false, "Basic realm=\"r\", Digest realm=\"r\", nonce=\"n\", qop=\"auth\", NTLM", "NTLM"},
      {nullptr, false, "Basic realm=\"r\", Digest realm=\"r\", nonce=\"n\"", "Digest realm=\"r\", nonce=\"n\""},
      {nullptr, true, "Basic realm=\"r\"", "Basic realm=\"r\""},
      {nullptr, false, "Basic realm=\"r\"", nullptr},
      {nullptr, false, "Negotiate, Bearer realm=\"x\"", nullptr},
      {nullptr, false, "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", nullptr},
      {nullptr, false, "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", nullptr},
      {"Digest", false, "NTLM, Digest realm=\"r\", nonce=\"a, b\"", "Digest realm=\"r\", nonce=\"a, b\""},
      {"NTLM", false, "Basic realm=\"r\", NTLM TlRMTVNTUAACAAAA", "NTLM TlRMTVNTUAACAAAA"},
      {"Basic", false, "Digest realm=\"r\", nonce=\"n\"", nullptr},
  };
  for (const auto& c : offers) {
    Authenticate cred(c.scheme, "u", "p", nullptr, nullptr);
    AuthenticateInterface p;
    p.setSecureTransport(c.secure);
    p.setAuthenticate(&cred);
    p.calcCredential("GET", "/");
    bool accepted = p.setServerResponse(c.challenge);
    EXPECT_EQ(accepted, c.chosen != nullptr) << c.challenge;
    if (accepted && c.chosen) {
      EXPECT_STREQ(p.getChallenge(), c.chosen);
    }
  }
}

// A challenge message with the given target information (Unicode, no
// target name), as the Base64 text of a challenge header.
static std::string ntlmChallengeHeader(const std::string& info, size_t cut = 0) {
  auto le = [](unsigned v, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += static_cast<char>((v >> (8 * i)) & 0xFF);
    return r;
  };
  unsigned n = static_cast<unsigned>(info.size());
  std::string m = std::string("NTLMSSP", 8) + le(2, 4) + std::string(8, '\0') + le(0x00888205, 4) + std::string(8, '\x11') +
                  std::string(8, '\0') + le(n, 2) + le(n, 2) + le(48, 4) + info;
  m.resize(m.size() - cut);
  std::string b64(static_cast<size_t>(Base64EncodedSize(static_cast<int>(m.size()))) + 1, '\0');
  b64.resize(static_cast<size_t>(
      Base64Encode(b64.data(), reinterpret_cast<const unsigned char*>(m.data()), static_cast<int>(m.size()))));
  return "NTLM " + b64;
}

// Challenges that are not accepted messages leave the request without a new
// credential (the negotiate message stays); a well-formed one is answered.
TEST_F(NwxAuth, NtlmChallengesRefused) {
  const std::string info = std::string("\x02\x00\x04\x00D\x00O\x00", 8) + std::string(4, '\0');
  struct {
    const char* what;
    std::string header;
    bool answered;
  } cases[] = {
      {"well-formed", ntlmChallengeHeader(info), true},
      {"not a message", "NTLM bm90IGFuIE5UTE0gbWVzc2FnZQ==", false},
      {"not Base64", "NTLM ***", false},
      {"truncated", ntlmChallengeHeader(info, 1), false},
      {"oversize message", ntlmChallengeHeader(std::string(8192 - 48 + 1, 'i')), false},
      {"oversize header", "NTLM " + std::string(20000, 'A'), false},
  };
  for (const auto& c : cases) {
    Authenticate cred("NTLM", "u@D", "p", nullptr, nullptr);
    AuthenticateInterface p;
    p.setAuthenticate(&cred);
    ASSERT_TRUE(p.calcCredential("GET", "/"));
    std::string negotiate = p.getCredential();
    EXPECT_EQ(negotiate, "NTLM TlRMTVNTUAABAAAABYIIAAAAAAAAAAAAAAAAAAAAAAA=");
    ASSERT_TRUE(p.setServerResponse(c.header.c_str())) << c.what;
    EXPECT_EQ(p.calcCredential("GET", "/"), c.answered) << c.what;
    EXPECT_EQ(label(p.getCredential()), c.answered ? "NTLM3" : "NTLM1") << c.what;
  }
}

// The peer itself, checked with curl: NTLM, Digest and Basic with the right
// password, 401 with a wrong one.
TEST_F(NwxAuth, PythonPeerAcceptsCurl) {
  if (nwxtest::run("command -v curl").empty()) GTEST_SKIP() << "curl not installed";
  // curl turns a password into UTF-16 one byte per character, so its NTLM
  // needs an ASCII one.
  const char password[] = "S3cr3t pass";
  AuthServer server(password);
  ASSERT_GT(server.port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port);
  struct {
    const char* option;
    const char* path;
  } rows[] = {{"--ntlm", "/ntlm"}, {"--ntlm", "/multi"}, {"--digest", "/digest"}, {"--basic", "/basic"}};
  for (const auto& r : rows) {
    std::string curl = std::string("curl -s --max-time 60 ") + r.option + " " + base + r.path + " -u '" + kUser + ":";
    std::string scheme = std::string(r.option + 2);
    scheme[0] = static_cast<char>(std::toupper(scheme[0]));
    if (scheme == "Ntlm") scheme = "NTLM";
    EXPECT_EQ(nwxtest::run(curl + password + "'"), "ok " + scheme + " alice") << r.option << " " << r.path;
    EXPECT_EQ(nwxtest::run(curl + "wrong' -o /dev/null -w '%{http_code}'"), "401") << r.option << " " << r.path;
  }
}

// Whole exchanges with the Python peer. Each row: credentials, path, TLS
// or not, and the trace of requests.
TEST_F(NwxAuth, ExchangesWithPythonPeer) {
  AuthServer server;
  ASSERT_GT(server.port, 0);
  const std::string pw = kPassword;
  struct {
    const char* scheme;
    const char* user;
    const char* password;
    const char* path;
    bool secure;
    const char* trace;
  } rows[] = {
      {"Basic", kUser, kPassword, "/basic", false, "- 401, Basic 200 ok Basic alice"},
      {"Basic", kUser, kPassword, "/basic", true, "Basic 200 ok Basic alice"},
      {"Basic", kUser, "wrong", "/basic", false, "- 401, Basic 401"},
      {"Basic", kUser, kPassword, "/digest", false, "- 401"},
      {"Digest", kUser, kPassword, "/digest", false, "- 401, Digest 200 ok Digest alice"},
      {"Digest", kUser, kPassword, "/digest-sess", false, "- 401, Digest 200 ok Digest alice"},
      {"Digest", kUser, "wrong", "/digest", false, "- 401, Digest 401"},
      {"Digest", kUser, kPassword, "/multi", false, "- 401, Digest 200 ok Digest alice"},
      {"NTLM", kUser, kPassword, "/ntlm", false, "NTLM1 401, NTLM3 200 ok NTLM alice"},
      {"NTLM", "QBXDOM\\\\alice", kPassword, "/ntlm", false, "NTLM1 401, NTLM3 200 ok NTLM alice"},
      {"NTLM", "alice@QBXDOM", kPassword, "/ntlm-notarget", false, "NTLM1 401, NTLM3 200 ok NTLM alice"},
      {"NTLM", kUser, "wrong", "/ntlm", false, "NTLM1 401, NTLM3 401"},
      {"Anonymous", kUser, kPassword, "/multi", false, "- 401, NTLM1 401, NTLM3 200 ok NTLM alice"},
      {"Anonymous", kUser, kPassword, "/digest", false, "- 401, Digest 200 ok Digest alice"},
      {"Anonymous", kUser, kPassword, "/basic", false, "- 401"},
      {"Anonymous", kUser, kPassword, "/basic", true, "- 401, Basic 200 ok Basic alice"},
  };
  for (const auto& r : rows) {
    Authenticate cred(r.scheme, r.user, r.password, nullptr, nullptr);
    EXPECT_EQ(drive(server.port, cred, r.path, r.secure), r.trace)
        << r.scheme << " " << r.user << " " << r.path << (r.secure ? " tls" : "");
  }
}

// Without OpenSSL's legacy provider NTLM cannot answer its challenge (the
// request goes out again without a new credential and the 401 stays);
// Basic and Digest are unaffected.
TEST(NwxCryptoNoLegacy, NtlmFailsBasicAndDigestWork) {
  if (!std::getenv("QBX_TEST_NO_LEGACY")) GTEST_SKIP() << "needs OPENSSL_MODULES pointing to an empty folder";
  ASSERT_EQ(Qbx_CryptoInitialize(), 1);
  ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
  {
    AuthServer server;
    ASSERT_GT(server.port, 0);
    Authenticate ntlm("NTLM", kUser, kPassword, nullptr, nullptr);
    EXPECT_EQ(drive(server.port, ntlm, "/ntlm", false), "NTLM1 401, NTLM1 401");
    Authenticate basic("Basic", kUser, kPassword, nullptr, nullptr);
    EXPECT_EQ(drive(server.port, basic, "/basic", false), "- 401, Basic 200 ok Basic alice");
    Authenticate digest("Digest", kUser, kPassword, nullptr, nullptr);
    EXPECT_EQ(drive(server.port, digest, "/digest", false), "- 401, Digest 200 ok Digest alice");
  }
  ConverterDefaultFinalize();
  Qbx_CryptoTerminate();
}
