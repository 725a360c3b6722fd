// Network hooks of the XML library against the Python document server
// tests/nwx/fixtures/xml_put_server.py: GET 200 read and 404 refused, PUT
// 201 and 204 written, a 401 with credentials answered by -2 and met by the
// kept request, and a server that keeps refusing stopped after bounded
// repetitions (counted on the server's side); raw tcp documents against
// tests/nwx/fixtures/tcp_peer.py.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Converter.h"
#include "NWXLibClass.h"
#include "http/HTTPRequest.h"
#include "http/AuthenticateManager.h"
#include "net/Configuration.h"
#include "net/Request.h"
#include "TransportLib.h"
#include "python_peer.h"

using webservice::NWXLib;

namespace {

// A private folder for the server's log, removed after the server ended.
struct LogFolder {
  LogFolder() {
    char dir[] = "/tmp/nwxhooksXXXXXX";
    if (mkdtemp(dir)) dir_ = dir;
  }
  ~LogFolder() {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  std::string logFile() const { return dir_.empty() ? std::string() : dir_ + "/server.log"; }
  std::string dir_;
};

// The document server, its standard error in a private file.
class DocumentServer : LogFolder, nwxtest::PythonPeer {
 public:
  DocumentServer() : PythonPeer("xml_put_server.py", {}, logFile()) {}
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  int port() const { return PythonPeer::port; }
  // How many PUTs to path the server has answered (logged before answering).
  int puts(const std::string& path) const {
    std::ifstream in(logFile());
    std::string line;
    int n = 0;
    while (std::getline(in, line))
      if (line.rfind("put " + path + " ", 0) == 0) n++;
    return n;
  }
};

class NetworkHooks : public ::testing::Test {
 protected:
  // The challenged places are services with the credentials u:p, as a
  // profile's ws.<id>.url and ws.<id>.authenticate declare them.
  static void SetUpTestSuite() {
    server_ = new DocumentServer();
    ConverterDefaultInitialize("UTF-8");  // URLs are parsed in the locale's character set
    transport::TransportLib* lib = transport::TransportLib::GetInstance();
    lib->authenticateManager->createAuthenticate("hookcredential", "Basic", "u", "p", nullptr, nullptr);
    for (const char* path : {"/auth", "/never", "/changing"}) {
      std::string id = "hook" + std::to_string(server_->port()) + (path + 1);
      lib->configurationManager->createConfiguration(id.c_str(), server_->url(path).c_str());
      lib->configurationManager->setAuthenticate(id.c_str(), "hookcredential");
    }
  }
  static void TearDownTestSuite() {
    ConverterDefaultFinalize();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_GT(server_->port(), 0);
    ASSERT_NE(transport::TransportLib::GetInstance()->configurationManager->findConfiguration(
                  server_->url("/auth").c_str()),
              nullptr);
  }
  void TearDown() override { NWXLib::XmlNetworkRelease(); }
  static DocumentServer* server_;
};

DocumentServer* NetworkHooks::server_ = nullptr;

// The whole document behind a URI, "<null>" when the open fails,
// "<close N>" appended when the close does not answer 0.
std::string get(const std::string& uri) {
  void* h = NWXLib::XmlNetworkURIOpenForRead(uri.c_str());
  if (!h) return "<null>";
  std::string text;
  char buffer[7];  // small reads: the body arrives in several pieces
  int n;
  while ((n = NWXLib::XmlNetworkURIRead(h, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  if (n < 0) text += "<read error>";
  int rc = NWXLib::XmlNetworkURICloseForRead(h);
  if (rc != 0) text += "<close " + std::to_string(rc) + ">";
  return text;
}

// Writes text to the URI; the close's answer, or 99 when the open failed.
// handle receives the request.
int put(const std::string& uri, const std::string& text, void** handle = nullptr) {
  void* h = NWXLib::XmlNetworkURIOpenForWrite(uri.c_str());
  if (handle) *handle = h;
  if (!h) return 99;
  if (NWXLib::XmlNetworkURIWrite(h, text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size()))
    return 97;
  return NWXLib::XmlNetworkURICloseForWrite(h);
}

TEST_F(NetworkHooks, ReadsOnlyAnswersOfStatus200) {
  EXPECT_EQ(get(server_->url("/doc")), "<doc accept=\"text/xml\">hello</doc>");
  EXPECT_EQ(get(server_->url("/other")), "<null>");
  EXPECT_EQ(get("http://127.0.0.1:1/doc"), "<null>") << "nobody listens";
  EXPECT_EQ(get("ftp://127.0.0.1/doc"), "<null>");
  EXPECT_EQ(NWXLib::XmlNetworkURIOpenForRead(nullptr), nullptr);
  EXPECT_EQ(NWXLib::XmlNetworkURIOpenForWrite(nullptr), nullptr);
  EXPECT_EQ(NWXLib::XmlNetworkURIOpenForWrite("ftp://127.0.0.1/x"), nullptr);
}

TEST_F(NetworkHooks, WritesAnsweredBy201And204) {
  EXPECT_EQ(put(server_->url("/created"), "<a>1</a>"), 0);
  EXPECT_EQ(get(server_->url("/last")), "<a>1</a>");
  EXPECT_EQ(put(server_->url("/nocontent"), "<b/>"), 0);
  EXPECT_EQ(put(server_->url("/other"), "<b/>"), -1) << "404";
}

TEST_F(NetworkHooks, ChallengeKeepsTheRequestForTheNextWrite) {
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(put(server_->url("/auth"), "<c>2</c>", &first), -2);
  EXPECT_EQ(put(server_->url("/auth"), "<c>2</c>", &second), 0);
  EXPECT_EQ(first, second) << "the kept request, credentials and all, was taken again";
  EXPECT_EQ(get(server_->url("/last")), "<c>2</c>");

  // The credentials now go with the first sending.
  EXPECT_EQ(put(server_->url("/auth"), "<d/>"), 0);
  EXPECT_EQ(get(server_->url("/last")), "<d/>");

  // A kept request for another place is dropped by the next open.
  EXPECT_EQ(put(server_->url("/never"), "<e/>"), -2);
  EXPECT_EQ(put(server_->url("/created"), "<f/>"), 0);
  EXPECT_EQ(get(server_->url("/last")), "<f/>");
}

TEST_F(NetworkHooks, EndlessChallengesStop) {
  // A caller that writes again while it gets -2 ends with a failure: a
  // challenge met once and sent back unchanged is not met again, new
  // challenges at most three times in all. (Whether the first answer is -2
  // depends on whether the credentials already went with the first sending.)
  struct {
    const char* path;
    int most;
  } rows[] = {{"/never", 1}, {"/changing", 3}};
  for (const auto& r : rows) {
    int before = server_->puts(r.path);
    int answers = 0, rc;
    while ((rc = put(server_->url(r.path), "<y/>")) == -2 && answers < 50) answers++;
    EXPECT_EQ(rc, -1) << r.path;
    EXPECT_LE(answers, r.most) << r.path;
    EXPECT_EQ(server_->puts(r.path) - before, answers + 1) << r.path;
  }
}

// The TCP peer in one mode; its standard output stays readable.
class TcpPeer {
 public:
  TcpPeer(const char* mode, const char* arg) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      std::string script = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/tcp_peer.py";
      execlp("timeout", "timeout", "120", "python3", script.c_str(), mode, arg, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    out_ = fdopen(out[0], "r");
    if (!out_ || std::fscanf(out_, "port %d", &port_) != 1) port_ = 0;
  }
  ~TcpPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  // The peer's next non-empty output line (it waits for the peer to write it).
  std::string line() {
    char buffer[256];
    while (out_ && std::fgets(buffer, sizeof buffer, out_))
      if (buffer[0] != '\n') return buffer;
    return "";
  }
  int port_ = 0;

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
};

TEST_F(NetworkHooks, RawTcpDocuments) {
  TcpPeer sender("send", "1000");
  ASSERT_GT(sender.port_, 0);
  std::string expected;
  while (expected.size() < 1000) expected += "abcdefghijklmnopqrstuvwxyz";
  expected.resize(1000);
  EXPECT_EQ(get(sender.url()), expected);

  TcpPeer receiver("recv", "");
  ASSERT_GT(receiver.port_, 0);
  ASSERT_EQ(put(receiver.url(), "<doc/>"), 0);
  EXPECT_EQ(receiver.line().substr(0, 6), "got 6 ");
}

}  // namespace
