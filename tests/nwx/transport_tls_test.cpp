// TLS client sockets against openssl s_server, openssl ocsp and Python TLS
// peers on 127.0.0.1 (port 0; the peer's "ACCEPT"/port line is the signal to
// connect). The OCSP responder listens on every address, so its tests run in
// a private network namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Converter.h"
#include "TransportLib.h"
#include "android_log.h"
#include "impl/Qbx_Security.h"
#include "nwx_test_util.h"
#include "support.h"

namespace {

std::string pkiDir;      // the test PKI, shared by the test processes of one build tree
std::string scratchDir;  // this process's own files

// A peer process whose first output line ends with its port (openssl ocsp
// adds " PID=<pid>", by which stop() ends it).
struct Peer {
  FILE* out = nullptr;
  int port = 0;
  pid_t pid = 0;
  explicit Peer(const std::string& command) {
    out = popen(command.c_str(), "r");
    char line[256];
    while (out && std::fgets(line, sizeof line, out)) {
      if (const char* p = std::strstr(line, " PID=")) {
        pid = std::atoi(p + 5);
        *const_cast<char*>(p) = '\0';
      }
      const char* colon = std::strrchr(line, ':');
      const char* p = colon ? colon + 1 : line;
      if (std::strncmp(line, "ACCEPT", 6) == 0 || std::isdigit(static_cast<unsigned char>(line[0]))) {
        port = std::atoi(p);
        break;
      }
    }
  }
  // The rest of the peer's output, once it has ended.
  std::string rest() {
    std::string all;
    char buf[4096];
    size_t n;
    while (out && (n = std::fread(buf, 1, sizeof buf, out)) > 0) all.append(buf, n);
    return all;
  }
  void stop() {
    if (pid > 0) kill(pid, SIGTERM);
    pid = 0;
  }
  ~Peer() {
    stop();
    if (out) pclose(out);
  }
};

std::string sServer(const std::string& name, const std::string& options = "") {
  return "cd " + pkiDir + " && exec timeout 120 openssl s_server -accept 127.0.0.1:0 -naccept 1 -www -cert " + name +
         ".pem -key " + name + ".key " + options + " 2>&1";
}

// One connection: the result of Qbx_SecureSocketConnect and, when it was 1,
// the page that "GET /" gave (empty when the server refused us later, as a
// TLS 1.3 server does after a client certificate it does not accept).
struct Exchange {
  int connected = 0;
  std::string page;
  std::string error;
};

// An exchange on a connected descriptor, which it closes.
Exchange exchangeOn(int fd, const char* host, _QBXSID* identity) {
  Exchange e;
  if (fd < 0) return e;
  QbxSecureSocket* s = Qbx_SecureSocketCreate(identity, fd, host);
  e.connected = Qbx_SecureSocketConnect(s, 30, host);
  e.error = Qbx_SecureSocketGetLastError();
  if (e.connected == 1) {
    const char req[] = "GET / HTTP/1.0\r\n\r\n";
    if (Qbx_SecureSocketWrite(s, req, sizeof req - 1, 30) == static_cast<int>(sizeof req - 1)) {
      char buf[4096];
      int n;
      while ((n = Qbx_SecureSocketRead(s, buf, sizeof buf, 30)) > 0) e.page.append(buf, static_cast<size_t>(n));
    }
  }
  Qbx_SecureSocketRelease(s);
  close(fd);
  return e;
}

Exchange exchange(int port, const char* host, _QBXSID* identity) {
  return exchangeOn(nwxtest::connectLoopback(port), host, identity);
}

// Relays one connection between the client of the calling thread (one end
// of a socket pair, given away by clientEnd) and a peer on 127.0.0.1, and
// holds back all that the peer sends until the client's thread is seen
// blocked waiting for its socket once it has sent something: the client's
// first handshake read then finds nothing, whatever the load on the
// machine. Ends when the client closes its end.
class HeldRelay {
 public:
  explicit HeldRelay(int port) : clientThread_(static_cast<pid_t>(syscall(SYS_gettid))) {
    peer_ = nwxtest::connectLoopback(port);
    if (peer_ < 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair_) != 0) return;
    thread_ = std::thread([this] { relay(); });
  }
  ~HeldRelay() {
    if (thread_.joinable()) thread_.join();
    if (pair_[1] >= 0) close(pair_[1]);
    if (peer_ >= 0) close(peer_);
  }
  HeldRelay(const HeldRelay&) = delete;
  HeldRelay& operator=(const HeldRelay&) = delete;

  int clientEnd() { return thread_.joinable() ? pair_[0] : -1; }

 private:
  // Whether the client's thread sits in the system call of a wait for its socket.
  bool clientWaiting() const {
    return qbxtest::blockedIn(clientThread_, {qbxtest::Sys::Poll, qbxtest::Sys::Ppoll});
  }
  // Copies what one side has ready to the other: false at its end.
  static bool forward(int from, int to) {
    char buf[16384];
    ssize_t n = read(from, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = send(to, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
      if (w <= 0) return false;
      done += w;
    }
    return true;
  }
  void relay() {
    bool heard = false, held = true, peerOpen = true;
    for (;;) {
      // While held, the client's state is looked at again every millisecond.
      pollfd p[2] = {{pair_[1], POLLIN, 0}, {peer_, static_cast<short>(held || !peerOpen ? 0 : POLLIN), 0}};
      if (poll(p, 2, held && heard ? 1 : -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (held && heard && clientWaiting()) held = false;
      if (p[0].revents) {
        if (!forward(pair_[1], peer_)) return;  // the client closed its end
        heard = true;
      }
      if (p[1].revents && !forward(peer_, pair_[1])) {
        shutdown(pair_[1], SHUT_WR);
        peerOpen = false;
      }
    }
  }

  pid_t clientThread_;
  int peer_ = -1;
  int pair_[2] = {-1, -1};
  std::thread thread_;
};

bool served(const Exchange& e) { return e.connected == 1 && e.page.rfind("HTTP/1.0 200 ok", 0) == 0; }

// A security identity read from the test PKI (owns what it holds).
struct Identity : _QBXSID {
  explicit Identity(const char* name = nullptr) : _QBXSID{nullptr, nullptr} {
    if (!name) return;
    if (FILE* f = std::fopen((pkiDir + "/" + name + ".pem").c_str(), "r")) {
      certificate = PEM_read_X509(f, nullptr, nullptr, nullptr);
      std::fclose(f);
    }
    if (FILE* f = std::fopen((pkiDir + "/" + name + ".key").c_str(), "r")) {
      key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
      std::fclose(f);
    }
  }
  ~Identity() {
    X509_free(static_cast<X509*>(certificate));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key));
  }
  Identity(const Identity&) = delete;
  Identity& operator=(const Identity&) = delete;
};

class NwxTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made once under a lock, and again when a week old (its certificates
    // last 30 days) or older than its script.
    pkiDir = std::string(QBX_TEST_BINARY_DIR) + "/tests/nwx-pki";
    std::string script = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/make_test_pki.sh";
    nwxtest::run("mkdir -p " + pkiDir + " && exec 9>" + pkiDir + ".lock && flock 9 && if [ -z \"$(find " + pkiDir +
                 "/made -mmin -10080 -newer " + script + " 2>/dev/null)\" ]; then rm -f " + pkiDir +
                 "/* && bash " + script + " " + pkiDir + " && touch " + pkiDir + "/made; fi");
    ASSERT_EQ(access((pkiDir + "/made").c_str(), F_OK), 0) << "test PKI not made in " << pkiDir;
    char dir[] = "/tmp/nwxtlsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    scratchDir = dir;
    ASSERT_EQ(Qbx_SecureSocketInitialize("SSLv23"), 1);
    // The server root, and the client CA with its intermediate (the
    // ancestors of the client identities).
    for (const char* file : {"/root.pem", "/client-store.pem"})
      ASSERT_EQ(SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()),
                                              (pkiDir + file).c_str(), nullptr),
                1);
  }
  static void TearDownTestSuite() {
    Qbx_SecureSocketTerminate();
    nwxtest::run("rm -rf " + scratchDir);
  }
  _QBXSID identity{nullptr, nullptr};
};

}  // namespace

TEST_F(NwxTls, ServerVerificationAgainstOpensslSServer) {
  struct Case {
    const char* cert;
    const char* host;
    bool accepted;
    const char* options;
  } cases[] = {
      {"good", "localhost", true, ""},
      {"good", "127.0.0.1", true, ""},
      {"good", "LOCALHOST", true, ""},
      {"wrong", "localhost", false, ""},
      {"cnonly", "localhost", true, ""},
      {"self", "localhost", false, ""},
      {"good", "127.0.0.2", false, ""},
      {"expired", "localhost", false, ""},
      // A star stands for one whole label, and only below a two-label name.
      {"wild", "a.example.test", true, ""},
      {"wild", "A.Example.TEST", true, ""},
      {"wild", "example.test", false, ""},
      {"wild", "x.a.example.test", false, ""},
      {"wild", "a.example.test.evil", false, ""},
      {"partial", "www.example.test", false, ""},
      {"partial", "w.example.test", false, ""},
      {"suffix", "example.test", false, ""},
      // Issued by an intermediate CA that the server sends; without it the
      // chain cannot reach the root.
      {"chain", "localhost", true, "-cert_chain inter.pem"},
      {"chain", "localhost", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " " + c.host + " " + c.options);
    Peer peer(sServer(c.cert, c.options));
    ASSERT_GT(peer.port, 0);
    int fd = nwxtest::connectLoopback(peer.port);
    ASSERT_GE(fd, 0);
    QbxSecureSocket* s = Qbx_SecureSocketCreate(&identity, fd, c.host);
    ASSERT_NE(s, nullptr);
    int ok = Qbx_SecureSocketConnect(s, 30, c.host);
    EXPECT_EQ(ok, c.accepted ? 1 : 0) << Qbx_SecureSocketGetLastError();
    if (ok) {
      const char req[] = "GET / HTTP/1.0\r\n\r\n";
      EXPECT_EQ(Qbx_SecureSocketWrite(s, req, sizeof req - 1, 30), static_cast<int>(sizeof req - 1));
      std::string got;
      char buf[4096];
      int n;
      while ((n = Qbx_SecureSocketRead(s, buf, sizeof buf, 30)) > 0) got.append(buf, static_cast<size_t>(n));
      EXPECT_EQ(n, 0);
      EXPECT_EQ(got.rfind("HTTP/1.0 200 ok", 0), 0u) << got.substr(0, 40);
    } else {
      // A chain that does not verify and a name that does not match have a text each.
      std::string cert = c.cert;
      bool chainFault = cert == "self" || cert == "expired" || cert == "chain";
      EXPECT_STREQ(Qbx_SecureSocketGetLastError(), chainFault ? "Peer certificate is issued by a company not in our CA list"
                                                              : "Server name does not match certificate");
    }
    Qbx_SecureSocketRelease(s);
    close(fd);
  }
  // Verification switched off by configuration accepts the self-signed server.
  Peer peer(sServer("self"));
  int fd = nwxtest::connectLoopback(peer.port);
  QbxSecureSocket* s = Qbx_SecureSocketCreate(&identity, fd, "localhost");
  Qbx_SecureSocketSetVerifyServer(s, 0);
  EXPECT_EQ(Qbx_SecureSocketConnect(s, 30, "localhost"), 1);
  Qbx_SecureSocketRelease(s);
  close(fd);
  EXPECT_EQ(Qbx_SecureSocketInitialize("TLSv1"), 1);  // counted: later calls answer 1
  Qbx_SecureSocketTerminate();
}

// A process serving many clients has sockets numbered past FD_SETSIZE: the
// handshake, the request and the answer wait on such a descriptor as on any.
TEST_F(NwxTls, ExchangeOnADescriptorPastTheSelectLimit) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int high = FD_SETSIZE + 200;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= static_cast<rlim_t>(high))
    GTEST_SKIP() << "the descriptor limit stops at " << saved.rlim_max;
  rlimit raised = saved;
  if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur <= static_cast<rlim_t>(high)) raised.rlim_cur = high + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  Peer peer(sServer("good"));
  ASSERT_GT(peer.port, 0);
  int fd = nwxtest::connectLoopback(peer.port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, high), high);
  close(fd);
  Exchange e = exchangeOn(high, "localhost", &identity);
  EXPECT_EQ(e.connected, 1) << e.error;
  EXPECT_EQ(e.page.rfind("HTTP/1.0 200 ok", 0), 0u) << e.page.substr(0, 40);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST_F(NwxTls, ReadTimeOutAndEndWithoutCloseNotify) {
  // mode "silent": handshake, then wait for our close; "eof": send and drop
  // the connection without close_notify.
  auto python = [&](const char* mode) {
    return std::string("timeout 120 python3 -c \"\nimport socket, ssl, sys\n"
                       "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                       "ctx.load_cert_chain('") + pkiDir + "/good.pem', '" + pkiDir + "/good.key')\n"
                       "l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)\n"
                       "print(l.getsockname()[1], flush=True)\n"
                       "c = ctx.wrap_socket(l.accept()[0], server_side=True)\n"
                       "if sys.argv[1] == 'silent':\n  c.recv(1)\n"
                       "else:\n  c.sendall(b'hello'); socket.socket.close(c)\n\" " + mode;
  };
  {
    Peer peer(python("silent"));
    ASSERT_GT(peer.port, 0);
    int fd = nwxtest::connectLoopback(peer.port);
    QbxSecureSocket* s = Qbx_SecureSocketCreate(&identity, fd, "localhost");
    ASSERT_EQ(Qbx_SecureSocketConnect(s, 30, "localhost"), 1) << Qbx_SecureSocketGetLastError();
    char buf[16];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Qbx_SecureSocketRead(s, buf, sizeof buf, 1), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "ended before its time-out";
    EXPECT_STREQ(Qbx_SecureSocketGetLastError(), "SSLRead: SSL_ERROR_WANT_READ : timed out");
    Qbx_SecureSocketRelease(s);
    close(fd);
  }
  {
    Peer peer(python("eof"));
    ASSERT_GT(peer.port, 0);
    int fd = nwxtest::connectLoopback(peer.port);
    QbxSecureSocket* s = Qbx_SecureSocketCreate(&identity, fd, "127.0.0.1");
    ASSERT_EQ(Qbx_SecureSocketConnect(s, 30, "127.0.0.1"), 1) << Qbx_SecureSocketGetLastError();
    std::string got;
    char buf[16];
    int n;
    while ((n = Qbx_SecureSocketRead(s, buf, sizeof buf, 30)) > 0) got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(got, "hello");
    EXPECT_EQ(n, 0) << Qbx_SecureSocketGetLastError();
    Qbx_SecureSocketRelease(s);
    close(fd);
  }
}

TEST_F(NwxTls, ClientCertificateOnlyForAServerThatAcceptsItsIssuer) {
  // The server requires a client certificate issued under qbx-test-client-ca
  // and names that CA in its request (unless -no_ca_names).
  const std::string verify = "-Verify 1 -verify_return_error -CAfile clientca.pem";
  struct Case {
    const char* identity;  // null: no certificate at all
    const char* options;
    bool served;
    bool shown;  // the server saw the certificate
    const char* subject;
  } cases[] = {
      {"client", "", true, true, "CN = qbx-client\n"},        // issued by the named CA (PKCS#1 key)
      {"client2", "", true, true, "CN = qbx-client-2\n"},     // issued under the named CA (PKCS#8 key)
      {"stranger", "", false, false, "CN = qbx-stranger\n"},  // no ancestor named: kept to ourselves
      {nullptr, "", false, false, "CN = qbx-"},                // nothing to offer
      {"stranger", "-no_ca_names", false, true, "CN = qbx-stranger\n"},  // no list: offered, refused there
      {"client", "-no_ca_names", true, true, "CN = qbx-client\n"},
      // TLS 1.2: the list comes in the certificate request of the handshake.
      {"client2", "-tls1_2", true, true, "CN = qbx-client-2\n"},
      {"stranger", "-tls1_2", false, false, "CN = qbx-stranger\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.identity ? c.identity : "(none)") + " " + c.options);
    Identity id(c.identity);
    Peer peer(sServer("good", verify + " " + c.options));
    ASSERT_GT(peer.port, 0);
    Exchange e = exchange(peer.port, "localhost", &id);
    EXPECT_EQ(served(e), c.served) << e.error << e.page.substr(0, 40);
    if (c.served) {
      EXPECT_NE(e.page.find(std::string("Subject: CN=") + (c.subject + 5)), std::string::npos);
    }
    std::string log = peer.rest();  // s_server writes "depth=0 CN = ..." for each certificate it gets
    EXPECT_EQ(log.find(c.subject) != std::string::npos, c.shown) << log.substr(0, 2000);
  }
}

TEST_F(NwxTls, ClientCertificateAskedForAfterTheHandshake) {
  // TLS 1.3 post-handshake authentication: a Python server asks for the
  // certificate once the connection is made, then says whose it got.
  Peer peer("cd " + pkiDir + " && exec timeout 120 python3 -c \"\nimport socket, ssl\n"
            "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
            "ctx.load_cert_chain('good.pem', 'good.key')\n"
            "ctx.load_verify_locations('clientca.pem')\n"
            "ctx.verify_mode = ssl.CERT_REQUIRED\n"
            "ctx.post_handshake_auth = True\n"
            "l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)\n"
            "print(l.getsockname()[1], flush=True)\n"
            "c = ctx.wrap_socket(l.accept()[0], server_side=True)\n"
            "before = c.getpeercert()\n"
            "c.verify_client_post_handshake()\n"
            "c.sendall(b'?')\n"
            "c.recv(1)\n"
            "cn = [v for rdn in c.getpeercert()['subject'] for k, v in rdn if k == 'commonName']\n"
            "c.sendall(('before=%s after=%s' % (before or None, cn[0])).encode())\n"
            "c.unwrap()\n\"");
  ASSERT_GT(peer.port, 0);
  Identity id("client");
  int fd = nwxtest::connectLoopback(peer.port);
  QbxSecureSocket* s = Qbx_SecureSocketCreate(&id, fd, "localhost");
  ASSERT_EQ(Qbx_SecureSocketConnect(s, 30, "localhost"), 1) << Qbx_SecureSocketGetLastError();
  char buf[256];
  EXPECT_EQ(Qbx_SecureSocketRead(s, buf, 1, 30), 1) << Qbx_SecureSocketGetLastError();
  EXPECT_EQ(Qbx_SecureSocketWrite(s, "!", 1, 30), 1) << Qbx_SecureSocketGetLastError();
  std::string got;
  int n;
  while ((n = Qbx_SecureSocketRead(s, buf, sizeof buf, 30)) > 0) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, "before=None after=qbx-client");
  EXPECT_EQ(Qbx_SecureSocketShutdown(s), 1);  // the server's close notification came first
  Qbx_SecureSocketRelease(s);
  close(fd);
}

TEST_F(NwxTls, VerificationAndClientCertificateTraces) {
  qbx_androidlog_capture(1);
  qbx_androidlog_clear();
  setenv("QBXWSDEBUG", "1", 1);
  {
    // The server's answer is held until the handshake waits for it.
    Peer peer(sServer("self"));
    HeldRelay relay(peer.port);
    EXPECT_EQ(exchangeOn(relay.clientEnd(), "localhost", &identity).connected, 0);
  }
  Identity stranger("stranger");
  {
    Peer peer(sServer("good", "-Verify 1 -verify_return_error -CAfile clientca.pem"));
    EXPECT_FALSE(served(exchange(peer.port, "localhost", &stranger)));
  }
  unsetenv("QBXWSDEBUG");
  std::string log = qbx_androidlog_captured();
  qbx_androidlog_capture(0);
  for (const char* text :
       {"WS-DEBUG (Security error)\nError with certificate at depth: 0\n issuer = /CN=localhost\n"
        " subject = /CN=localhost\n serial = ",
        " err 18:self-signed certificate\nWS-DEBUG END\n",  // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
        "WS-DEBUG (Security - Client certificate)\n\nClient certificate issuer :\n/CN=qbx-test-other-ca\n"
        "Server acceptable CA names:\n/CN=qbx-test-client-ca\n",
        "Warning:\n/CN=qbx-test-other-ca not found in Certificate Authority\n", "E/QBX:WS:src/impl/Qbx_Security:",
        "\nWS-DEBUG (SSL)\nSSLConnect: SSL_ERROR_WANT_READ\nWS-DEBUG END\n",  // the held answer
        "\nWS-DEBUG (SSL-Error)\nSSLConnect: unknown error\nWS-DEBUG END\n",  // the self-signed server refused
        "\nWS-DEBUG (SSL)\nSSLConnect: SSL_ERROR_NONE\nWS-DEBUG END\n",
        "\nWS-DEBUG (SSL)\nSSLWrite: SSL_ERROR_NONE\nWS-DEBUG END\n"})
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n--- in ---\n" << log;
  EXPECT_EQ(log.find("PRIVATE"), std::string::npos);
}

namespace {

// The OCSP transport of the tests: posts the request to the local responder
// whatever the URL (recorded), or fails when asked to.
int ocspPort = 0;
bool ocspTransportFails = false;
std::vector<std::string> ocspURLs;

int ocspTransport(const char* url, unsigned char* request, int length, unsigned char** response, int* responseLength) {
  ocspURLs.push_back(url ? url : "");
  if (ocspTransportFails) return 0;
  int fd = nwxtest::connectLoopback(ocspPort);
  if (fd < 0) return 0;
  std::string message = "POST / HTTP/1.0\r\nContent-Type: application/ocsp-request\r\nContent-Length: " +
                        std::to_string(length) + "\r\n\r\n" + std::string(reinterpret_cast<char*>(request),
                                                                             static_cast<size_t>(length));
  bool sent = send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
  std::string answer;
  char buf[4096];
  ssize_t n;
  while (sent && (n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
  close(fd);
  size_t body = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.0 200", 0) != 0 || body == std::string::npos) return 0;
  body += 4;
  *responseLength = static_cast<int>(answer.size() - body);
  *response = static_cast<unsigned char*>(std::malloc(answer.size() - body + 1));
  std::memcpy(*response, answer.data() + body, answer.size() - body);
  return 1;
}

std::string ocspResponder(const char* signer) {
  return "cd " + pkiDir + " && exec timeout 120 openssl ocsp -port 0 -index ocsp-index.txt -CA root.pem -rsigner " +
         signer + ".pem -rkey " + signer + ".key -nmin 5 -ignore_err 2>&1";
}

}  // namespace

class NwxTlsOcsp : public NwxTls {
 protected:
  void TearDown() override {
    Qbx_CryptoSetOCSPCallback(nullptr, nullptr);
    ocspTransportFails = false;
  }
  qbxtest::PrivateNetwork net;  // the responder listens on every address
};

TEST_F(NwxTlsOcsp, ResponderAnswersGoodRevokedUnknown) {
  Peer responder(ocspResponder("ocsp"));
  ASSERT_GT(responder.port, 0);
  ocspPort = responder.port;
  const std::string configured = "http://127.0.0.1:" + std::to_string(responder.port) + "/";
  const char* refused = "OCSP: Certificate revoked";
  const char* unknown = "OCSP: Unknown verification status";
  struct Case {
    const char* cert;
    const char* url;  // null: the certificate's own responder
    bool transportFails;
    const char* error;  // null: accepted
    const char* asked;  // the URL the transport was given, null: none
  } cases[] = {
      {"ocspgood", configured.c_str(), false, nullptr, configured.c_str()},
      {"ocsprevoked", configured.c_str(), false, refused, configured.c_str()},
      {"ocspunknown", configured.c_str(), false, unknown, configured.c_str()},
      {"ocspgood", nullptr, false, nullptr, "http://ocsp.example.test/"},
      {"ocsprevoked", nullptr, false, refused, "http://ocsp.example.test/"},
      {"good", nullptr, false, unknown, nullptr},  // no responder known: not taken for good
      {"ocspgood", configured.c_str(), true, unknown, configured.c_str()},  // no answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " " + (c.url ? c.url : "(AIA)") + (c.transportFails ? " failing" : ""));
    Qbx_CryptoSetOCSPCallback(ocspTransport, c.url);
    ocspTransportFails = c.transportFails;
    ocspURLs.clear();
    Peer peer(sServer(c.cert));
    ASSERT_GT(peer.port, 0);
    Exchange e = exchange(peer.port, "localhost", &identity);
    EXPECT_EQ(e.connected, c.error ? 0 : 1) << e.error;
    EXPECT_EQ(served(e), !c.error);
    if (c.error) {
      EXPECT_EQ(e.error, c.error);
    }
    EXPECT_EQ(ocspURLs, c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{});
  }
  // Checking off: the revoked certificate passes as before.
  Qbx_CryptoSetOCSPCallback(nullptr, nullptr);
  Peer peer(sServer("ocsprevoked"));
  EXPECT_TRUE(served(exchange(peer.port, "localhost", &identity)));
}

TEST_F(NwxTlsOcsp, DefaultHandlerAsksTheResponderOverHttp) {
  // The transport's own handler: an HTTP POST through the HTTP client.
  ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
  Peer responder(ocspResponder("ocsp"));
  ASSERT_GT(responder.port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(responder.port) + "/";
  struct Case {
    const char* cert;
    const char* url;
    const char* error;  // null: accepted
  } cases[] = {
      {"ocspgood", url.c_str(), nullptr},
      {"ocsprevoked", url.c_str(), "OCSP: Certificate revoked"},
      {"ocspunknown", url.c_str(), "OCSP: Unknown verification status"},
      // Only http and https responders are called.
      {"ocspgood", "tcp://127.0.0.1:9", "OCSP: Unknown verification status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " " + c.url);
    Qbx_CryptoSetOCSPCallback(transport::TransportLib::DefaultOCSPHandler, c.url);
    Peer peer(sServer(c.cert));
    ASSERT_GT(peer.port, 0);
    Exchange e = exchange(peer.port, "localhost", &identity);
    EXPECT_EQ(e.connected, c.error ? 0 : 1) << e.error;
    if (c.error) {
      EXPECT_EQ(e.error, c.error);
    }
  }
  ConverterDefaultFinalize();
}

TEST_F(NwxTlsOcsp, AnswerOfAnUnauthorisedSignerIsUnknown) {
  // Signed by a certificate of the right CA that was never made an OCSP signer.
  Peer responder(ocspResponder("good"));
  ASSERT_GT(responder.port, 0);
  ocspPort = responder.port;
  qbx_androidlog_capture(1);
  qbx_androidlog_clear();
  setenv("QBXWSDEBUG", "1", 1);
  Qbx_CryptoSetOCSPCallback(ocspTransport, "http://127.0.0.1/");
  Peer peer(sServer("ocspgood"));
  Exchange e = exchange(peer.port, "localhost", &identity);
  unsetenv("QBXWSDEBUG");
  std::string log = qbx_androidlog_captured();
  qbx_androidlog_capture(0);
  EXPECT_EQ(e.connected, 0);
  EXPECT_EQ(e.error, "OCSP: Unknown verification status");
  EXPECT_NE(log.find("WS-DEBUG (OCSP-Error)\nOCSP_basic_verify\nWS-DEBUG END\n"), std::string::npos) << log;
}

TEST_F(NwxTlsOcsp, StapledAnswerIsJudgedBeforeAsking) {
  Peer responder(ocspResponder("ocsp"));
  ASSERT_GT(responder.port, 0);
  ocspPort = responder.port;
  std::string url = "http://127.0.0.1:" + std::to_string(responder.port) + "/";
  for (const char* cert : {"ocspgood", "ocsprevoked"})
    nwxtest::run("cd " + pkiDir + " && openssl ocsp -issuer root.pem -cert " + cert + ".pem -url " + url +
                 " -no_nonce -respout " + scratchDir + "/" + cert + ".der >/dev/null 2>&1");
  struct Case {
    const char* cert;
    const char* stapled;
    const char* error;
    size_t asked;
  } cases[] = {
      {"ocspgood", "ocspgood", nullptr, 0},
      {"ocsprevoked", "ocsprevoked", "OCSP: Certificate revoked", 0},
      // A stapled answer for another certificate says nothing: the responder decides.
      {"ocsprevoked", "ocspgood", "OCSP: Certificate revoked", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " stapling " + c.stapled);
    Qbx_CryptoSetOCSPCallback(ocspTransport, url.c_str());
    ocspURLs.clear();
    qbx_androidlog_capture(1);
    qbx_androidlog_clear();
    setenv("QBXWSDEBUG", "1", 1);
    Peer peer(sServer(c.cert, "-status_file " + scratchDir + "/" + c.stapled + ".der"));
    ASSERT_GT(peer.port, 0);
    Exchange e = exchange(peer.port, "localhost", &identity);
    unsetenv("QBXWSDEBUG");
    std::string log = qbx_androidlog_captured();
    qbx_androidlog_capture(0);
    EXPECT_EQ(e.connected, c.error ? 0 : 1) << e.error;
    if (c.error) {
      EXPECT_EQ(e.error, c.error);
    }
    if (!c.error) {
      EXPECT_NE(log.find("WS-DEBUG (OCSP)\nCertificate accepted\nWS-DEBUG END\n"), std::string::npos);
    }
    EXPECT_EQ(ocspURLs.size(), c.asked);
  }
}

namespace {

// An OCSP transport that answers with a response file made beforehand.
std::string ocspAnswerFile;

int fileOcspTransport(const char*, unsigned char*, int, unsigned char** response, int* responseLength) {
  FILE* f = std::fopen(ocspAnswerFile.c_str(), "rb");
  if (!f) return 0;
  std::string der;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) der.append(buf, n);
  std::fclose(f);
  *response = static_cast<unsigned char*>(std::malloc(der.size() + 1));
  std::memcpy(*response, der.data(), der.size());
  *responseLength = static_cast<int>(der.size());
  return der.empty() ? 0 : 1;
}

}  // namespace

TEST_F(NwxTls, OcspAnswerTimesHoldWithOneMinuteOfSkew) {
  struct Case {
    const char* thisUpdate;  // seconds from now
    const char* nextUpdate;  // seconds from now, or none
    bool accepted;
  } cases[] = {
      {"-3600", "-20", true},     // ran out within the allowed skew
      {"-3600", "-120", false},   // ran out two minutes ago
      {"20", "3600", true},       // issued a little ahead of our clock
      {"120", "3600", false},     // issued two minutes ahead
      {"-3600", "3600", true},
      {"-864000", "none", true},  // no next update: no maximum age
  };
  // "good" for ocspgood, signed by the test responder's signer, one file per
  // case (made by Python's cryptography, which sets any times).
  std::string times;
  for (const Case& c : cases) times += std::string(" ") + c.thisUpdate + " " + c.nextUpdate;
  nwxtest::run("python3 -W ignore - " + pkiDir + " " + scratchDir + times,
               "import datetime, sys\n"
               "from cryptography import x509\n"
               "from cryptography.x509 import ocsp\n"
               "from cryptography.hazmat.primitives import hashes, serialization\n"
               "pki, out, times = sys.argv[1], sys.argv[2], sys.argv[3:]\n"
               "load = lambda n: x509.load_pem_x509_certificate(open(pki + '/' + n, 'rb').read())\n"
               "key = serialization.load_pem_private_key(open(pki + '/ocsp.key', 'rb').read(), None)\n"
               "now = datetime.datetime.utcnow().replace(microsecond=0)\n"
               "at = lambda s: None if s == 'none' else now + datetime.timedelta(seconds=int(s))\n"
               "for i in range(0, len(times), 2):\n"
               "  b = ocsp.OCSPResponseBuilder().add_response(cert=load('ocspgood.pem'), issuer=load('root.pem'),\n"
               "      algorithm=hashes.SHA1(), cert_status=ocsp.OCSPCertStatus.GOOD, this_update=at(times[i]),\n"
               "      next_update=at(times[i + 1]), revocation_time=None, revocation_reason=None)\n"
               "  b = b.responder_id(ocsp.OCSPResponderEncoding.HASH, load('ocsp.pem')).certificates([load('ocsp.pem')])\n"
               "  der = b.sign(key, hashes.SHA256()).public_bytes(serialization.Encoding.DER)\n"
               "  open('%s/timed%d.der' % (out, i // 2), 'wb').write(der)\n");
  Qbx_CryptoSetOCSPCallback(fileOcspTransport, "http://127.0.0.1/");
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.thisUpdate) + " " + c.nextUpdate);
    ocspAnswerFile = scratchDir + "/timed" + std::to_string(i++) + ".der";
    ASSERT_EQ(access(ocspAnswerFile.c_str(), F_OK), 0);
    Peer peer(sServer("ocspgood"));
    ASSERT_GT(peer.port, 0);
    Exchange e = exchange(peer.port, "localhost", &identity);
    EXPECT_EQ(e.connected, c.accepted ? 1 : 0) << e.error;
    if (!c.accepted) {
      EXPECT_EQ(e.error, "OCSP: Unknown verification status");
    }
  }
  Qbx_CryptoSetOCSPCallback(nullptr, nullptr);
}
