// TLS client sockets against openssl s_server and Python TLS peers on
// 127.0.0.1 (port 0; the peer's "ACCEPT"/port line is the signal to connect).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "impl/Qbx_Security.h"
#include "nwx_test_util.h"

namespace {

std::string pkiDir;

int connectLoopback(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// A peer process whose first output line ends with its port.
struct Peer {
  FILE* out = nullptr;
  int port = 0;
  explicit Peer(const std::string& command) {
    out = popen(command.c_str(), "r");
    char line[256];
    while (out && std::fgets(line, sizeof line, out)) {
      const char* colon = std::strrchr(line, ':');
      const char* p = colon ? colon + 1 : line;
      if (std::strncmp(line, "ACCEPT", 6) == 0 || std::isdigit(static_cast<unsigned char>(line[0]))) {
        port = std::atoi(p);
        break;
      }
    }
  }
  ~Peer() {
    if (out) pclose(out);
  }
};

std::string sServer(const char* name) {
  return "timeout 120 openssl s_server -accept 127.0.0.1:0 -naccept 1 -www -cert " + pkiDir + "/" + name +
         ".pem -key " + pkiDir + "/" + name + ".key 2>&1";
}

class NwxTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/nwxpkiXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    pkiDir = dir;
    nwxtest::run(std::string("bash ") + QBX_TEST_SOURCE_DIR + "/nwx/fixtures/make_test_pki.sh " + pkiDir);
    ASSERT_EQ(Qbx_SecureSocketInitialize("SSLv23"), 1);
    ASSERT_EQ(SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()),
                                            (pkiDir + "/root.pem").c_str(), nullptr),
              1);
  }
  static void TearDownTestSuite() {
    Qbx_SecureSocketTerminate();
    nwxtest::run("rm -rf " + pkiDir);
  }
  _QBXSID identity{nullptr, nullptr};
};

}  // namespace

TEST_F(NwxTls, ServerVerificationAgainstOpensslSServer) {
  struct Case {
    const char* cert;
    const char* host;
    bool accepted;
  } cases[] = {
      {"good", "localhost", true},   {"good", "127.0.0.1", true}, {"good", "LOCALHOST", true},
      {"wrong", "localhost", false}, {"cnonly", "localhost", true}, {"self", "localhost", false},
      {"good", "127.0.0.2", false},  {"expired", "localhost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " " + c.host);
    Peer peer(sServer(c.cert));
    ASSERT_GT(peer.port, 0);
    int fd = connectLoopback(peer.port);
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
      EXPECT_STRNE(Qbx_SecureSocketGetLastError(), "");
      if (std::string(c.cert) == "expired") {
        EXPECT_NE(std::string(Qbx_SecureSocketGetLastError()).find("code=10"), std::string::npos)  // X509_V_ERR_CERT_HAS_EXPIRED
            << Qbx_SecureSocketGetLastError();
      }
    }
    Qbx_SecureSocketRelease(s);
    close(fd);
  }
  // Verification switched off by configuration accepts the self-signed server.
  Peer peer(sServer("self"));
  int fd = connectLoopback(peer.port);
  QbxSecureSocket* s = Qbx_SecureSocketCreate(&identity, fd, "localhost");
  Qbx_SecureSocketSetVerifyServer(s, 0);
  EXPECT_EQ(Qbx_SecureSocketConnect(s, 30, "localhost"), 1);
  Qbx_SecureSocketRelease(s);
  close(fd);
  EXPECT_EQ(Qbx_SecureSocketInitialize("TLSv1"), 1);  // counted: later calls answer 1
  Qbx_SecureSocketTerminate();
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
    int fd = connectLoopback(peer.port);
    QbxSecureSocket* s = Qbx_SecureSocketCreate(&identity, fd, "localhost");
    ASSERT_EQ(Qbx_SecureSocketConnect(s, 30, "localhost"), 1) << Qbx_SecureSocketGetLastError();
    char buf[16];
    EXPECT_EQ(Qbx_SecureSocketRead(s, buf, sizeof buf, 1), -1);
    EXPECT_STREQ(Qbx_SecureSocketGetLastError(), "TLS read reached its time-out");
    Qbx_SecureSocketRelease(s);
    close(fd);
  }
  {
    Peer peer(python("eof"));
    ASSERT_GT(peer.port, 0);
    int fd = connectLoopback(peer.port);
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
