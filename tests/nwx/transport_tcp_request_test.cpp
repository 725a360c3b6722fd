// Raw TCP requests and responses: the Python peer tests/nwx/fixtures/tcp_peer.py
// (echo with half-close, close without answer, silence, a large answer) and
// tcps against openssl s_server -rev that asks for the configured identity.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "Converter.h"
#include "impl/Qbx_Security.h"
#include "net/Configuration.h"
#include "net/TCPNetConnection.h"
#include "net/TCPRequest.h"
#include "net/URL.h"
#include "nwx_test_util.h"
#include "security/SecurityID.h"

using namespace transport;

namespace tcpreqtest {

// A child whose standard output announces its port: tcp_peer.py ("port N")
// or openssl s_server ("ACCEPT 127.0.0.1:N").
class Peer {
 public:
  // Blocks until the child has announced its port or closed its output. On failure port stays 0,
  // which the tests check before they connect.
  explicit Peer(const std::string& command) {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      // Both output streams go into the pipe, so the port line is found on either; lines that
      // announce no port are skipped.
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      // _exit leaves without running the exit handlers and stream flushes that the child copied
      // from the test process.
      _exit(127);
    }
    // The parent gives up its copy of the write end; otherwise fgets would never see the end of
    // output when the child dies early.
    close(out[1]);
    from = fdopen(out[0], "r");
    char line[512];
    while (from && std::fgets(line, sizeof line, from)) {
      if (std::sscanf(line, "port %d", &port) == 1) break;
      if (std::strncmp(line, "ACCEPT", 6) == 0) {
        port = std::atoi(std::strrchr(line, ':') + 1);
        break;
      }
    }
  }
  ~Peer() {
    // The guard matters: pid is -1 when pipe or fork failed, and kill with -1 would signal every
    // process this user may signal.
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (from) std::fclose(from);
  }
  int port = 0;

 private:
  pid_t pid = -1;
  FILE* from = nullptr;
};

// exec replaces the shell, so the pid that Peer signals is that of timeout, which passes SIGTERM
// on to Python. The 120 seconds end a peer that was left behind.
std::string python(const std::string& mode) {
  return "exec timeout 120 python3 " + std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/tcp_peer.py " + mode;
}

std::unique_ptr<Request> request(const std::string& url) { return std::unique_ptr<Request>(Request::Create(url.c_str())); }

// Reads the whole answer; "" and the last result in *last.
std::string readAll(Response* response, int* last) {
  // Bytes are appended by count, so zero bytes survive. The final result tells the two ends apart:
  // 0 for an orderly close, -1 for an error.
  std::string text;
  unsigned char buffer[4096];
  int n;
  while ((n = response->readFromStream(buffer, sizeof buffer)) > 0) text.append(reinterpret_cast<char*>(buffer), n);
  *last = n;
  return text;
}

}  // namespace tcpreqtest

using tcpreqtest::Peer;

class TcpRequest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ConverterDefaultInitialize("UTF-8")); }
  void TearDown() override { ConverterDefaultFinalize(); }
};

TEST_F(TcpRequest, EchoWithHalfCloseAndTheFlagRules) {
  Peer peer(tcpreqtest::python("echo"));
  ASSERT_GT(peer.port, 0);
  auto req = tcpreqtest::request("tcp://127.0.0.1:" + std::to_string(peer.port));
  ASSERT_NE(req, nullptr);
  auto* tcp = static_cast<TCPRequest*>(req.get());
  // From here on, calls made out of order fail and set a code of their own, yet leave the request
  // usable: the refused second beginStream does not disturb the stream that the first one opened.
  EXPECT_EQ(tcp->getResponse(false), nullptr);
  EXPECT_EQ(tcp->code, NetErrors::NotSent);
  EXPECT_FALSE(tcp->endStream());
  EXPECT_EQ(tcp->code, NetErrors::StreamNotBegun);
  ASSERT_TRUE(tcp->beginStream(nullptr, nullptr));
  EXPECT_FALSE(tcp->beginStream(nullptr, nullptr));
  EXPECT_EQ(tcp->code, NetErrors::StreamAlreadyBegun);
  EXPECT_EQ(tcp->getResponse(false), nullptr);
  EXPECT_EQ(tcp->code, NetErrors::StreamOpen);
  const char text[] = "hello over tcp\n";
  EXPECT_EQ(tcp->writeToStream(reinterpret_cast<const unsigned char*>(text), sizeof text - 1),
            static_cast<int>(sizeof text - 1));
  ASSERT_TRUE(tcp->endStream());
  EXPECT_FALSE(tcp->doRequest());
  EXPECT_EQ(tcp->code, NetErrors::AlreadySent);
  std::unique_ptr<Response> response(tcp->getResponse(false));
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->readFromStream(nullptr, 0), -1);  // not begun
  ASSERT_TRUE(response->beginStream(nullptr, nullptr));
  int last;
  // The peer answers, sees the half-close and closes: the bytes, then 0.
  EXPECT_EQ(tcpreqtest::readAll(response.get(), &last), text);
  EXPECT_EQ(last, 0);
  EXPECT_TRUE(response->endStream());
  EXPECT_FALSE(response->endStream());
  EXPECT_EQ(response->code, NetErrors::ResponseStreamEnded);
  // Keeping the connection was not asked for, so the socket is gone by now, while the connection
  // object can still be queried.
  EXPECT_EQ(static_cast<TCPNetConnection*>(response->connection)->getClient(), nullptr);  // closed
}

TEST_F(TcpRequest, PeerEndsAndLimits) {
  {
    // Closed without an answer: code 5 at the first read.
    Peer peer(tcpreqtest::python("close"));
    ASSERT_GT(peer.port, 0);
    auto req = tcpreqtest::request("tcp://127.0.0.1:" + std::to_string(peer.port));
    ASSERT_TRUE(static_cast<TCPRequest*>(req.get())->doRequest());
    std::unique_ptr<Response> response(req->getResponse(false));
    ASSERT_TRUE(response->beginStream(nullptr, nullptr));
    unsigned char b[16];
    // In the echo test the peer's close after data read as 0; a close before the first byte is an
    // error instead.
    EXPECT_EQ(response->readFromStream(b, sizeof b), -1);
    EXPECT_EQ(response->code, NetErrors::PeerShutdown);
  }
  {
    // Nothing to read yet: an asynchronous getResponse answers null, code 0.
    Peer peer(tcpreqtest::python("silent"));
    ASSERT_GT(peer.port, 0);
    auto req = tcpreqtest::request("tcp://127.0.0.1:" + std::to_string(peer.port));
    auto* tcp = static_cast<TCPRequest*>(req.get());
    tcp->setKeepConnection(true);
    ASSERT_TRUE(tcp->doRequest());
    // An error code is planted so that NoError below proves getResponse reset it. A caller can
    // thus tell "nothing yet" from a failure, as both return null.
    tcp->code = NetErrors::ConnectionError;
    EXPECT_EQ(tcp->getResponse(true), nullptr);
    EXPECT_EQ(tcp->code, NetErrors::NoError);
  }
  {
    // A 1 KiB bound against a 5000-byte answer.
    Peer peer(tcpreqtest::python("send 5000"));
    ASSERT_GT(peer.port, 0);
    auto req = tcpreqtest::request("tcp://127.0.0.1:" + std::to_string(peer.port));
    // The unit is 1024 bytes, so 1 allows 1024 of the 5000. The limit is set on the request but
    // takes effect while the response is read, where it shows as ConnectionError with a text of
    // its own.
    req->setMaximumResponseLength(1);
    ASSERT_TRUE(static_cast<TCPRequest*>(req.get())->doRequest());
    std::unique_ptr<Response> response(req->getResponse(false));
    ASSERT_TRUE(response->beginStream(nullptr, nullptr));
    int last;
    tcpreqtest::readAll(response.get(), &last);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(response->code, NetErrors::ConnectionError);
    EXPECT_STREQ(response->getMessage(), "TCP received more data as expected.");
  }
  {
    // Nobody listens on a bound port: code 11 from the connect.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    auto req = tcpreqtest::request("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    EXPECT_FALSE(static_cast<TCPRequest*>(req.get())->doRequest());
    EXPECT_EQ(req->code, NetErrors::ConnectionError);
    EXPECT_STRNE(req->getMessage(), "");
    // The socket stays open until the connect has failed, so that no other process can take the
    // port and listen on it.
    close(s);
  }
}

TEST_F(TcpRequest, TcpsWithTheConfiguredIdentity) {
  std::string pki = nwxtest::testPki(QBX_TEST_BINARY_DIR, QBX_TEST_SOURCE_DIR);
  // This has to come first, as the trust files are loaded into the context it sets up: the root
  // for checking the server, the client store for the ancestors of our own certificate.
  ASSERT_EQ(Qbx_SecureSocketInitialize("SSLv23"), 1);
  for (const char* file : {"/root.pem", "/client-store.pem"})
    ASSERT_EQ(SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()),
                                            (pki + file).c_str(), nullptr),
              1);
  // Port 0 lets the system choose and the ACCEPT line tells which. The server takes one
  // connection, so each case starts its own; it insists on a client certificate under clientca.pem
  // and sends each line back reversed.
  std::string server = "cd " + pki +
                       " && exec timeout 120 openssl s_server -accept 127.0.0.1:0 -naccept 1 -rev -cert good.pem "
                       "-key good.key -Verify 1 -verify_return_error -CAfile clientca.pem";
  struct Case {
    const char* identity;  // null: no configuration
    bool answered;
  } cases[] = {{"client", true}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity ? c.identity : "(no configuration)");
    Peer peer(server);
    ASSERT_GT(peer.port, 0);
    std::string url = "tcps://localhost:" + std::to_string(peer.port);
    std::unique_ptr<Config> config;
    std::unique_ptr<SecurityID> identity;
    // Declared after the configuration and the identity, so it is destroyed before them.
    std::unique_ptr<Request> req;
    if (c.identity) {
      identity.reset(new SecurityID(Qbx_CryptoGetSecurityIDFromFile((pki + "/" + c.identity + ".pem").c_str(),
                                                                    (pki + "/" + c.identity + ".key").c_str())));
      config.reset(new Config("tcps-test", URL::Create(url.c_str(), true, true, nullptr)));
      config->setSecurityID(identity.get());
      req.reset(new TCPRequest(config.get()));
    } else {
      req = tcpreqtest::request(url);
    }
    req->setReadWriteTimeOut(30);
    auto* tcp = static_cast<TCPRequest*>(req.get());
    // This must succeed even without an identity: in TLS 1.3 the client finishes its handshake
    // before the server has judged the certificate, so the refusal shows only when the answer is
    // read.
    ASSERT_TRUE(tcp->beginStream(nullptr, nullptr)) << req->getMessage();
    const char text[] = "secure line\n";
    // The results are not checked, since in the refused case the server may already have dropped
    // the connection.
    tcp->writeToStream(reinterpret_cast<const unsigned char*>(text), sizeof text - 1);
    tcp->endStream();
    std::unique_ptr<Response> response(tcp->getResponse(false));
    ASSERT_NE(response, nullptr);
    ASSERT_TRUE(response->beginStream(nullptr, nullptr));
    int last;
    std::string answer = tcpreqtest::readAll(response.get(), &last);
    // "enil eruces" is "secure line" reversed, so finding it proves that the server accepted the
    // client and answered.
    EXPECT_EQ(answer.find("enil eruces") != std::string::npos, c.answered) << answer << response->getMessage();
  }
}
