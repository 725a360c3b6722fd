// Service dispatcher on 127.0.0.1 with curl and Python peers: start and its
// settings, routing by the last path segment and the two single-service
// rules, description requests, the SOAP 1.1 and 1.2 checks up to the engine,
// raw requests handed to the program, the status codes of transport
// failures, and where the addresses written into descriptions come from.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Converter.h"
#include "QbxXml.h"
#include "QbxXmlLib.h"
#include "TypeInterface.h"
#include "http/HTTPServerRequestResponse.h"
#include "http/HTTPPart.h"
#include "myLog.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSEngine.h"
#include "webservice/WSRepository.h"
#include "webservice/WSServer.h"
#include "webservice/WSService.h"
#include "../nwx_test_util.h"
#include "handlercall.h"
#include "support.h"

using namespace webservice;

namespace {

std::string head(const std::string& out) { return out.substr(0, out.find("\r\n\r\n")); }

class Dispatcher : public ::testing::Test {
 protected:
  // What the tests and the server start (the port it chose) write there.
  qbxtest::ScopedEnv env;
  void SetUp() override {
    env.keep("QBXAPPSERVER");
    env.keep("QBXWSPUBLICURL");
    env.keep("QBXWSLOCATIONS");
    env.keep("QBXWSMAXREQUEST");
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
    RunnerInterface::CreateAttributes();
    qbxtest::installDetailRecorder();
    char t[] = "/tmp/wsdispatchXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    unsetenv("QBXWSPUBLICURL");
    unsetenv("QBXWSLOCATIONS");
    setenv("QBXAPPSERVER", "0", 1);
    WSEngine* engine = WSEngine::Instance();
    engine->repository = new WSRepository();
    engine->server = new WSServer();
    server = engine->server;
    ASSERT_EQ(server->start(), 0);
    port = std::atoi(std::getenv("QBXAPPSERVER"));
    ASSERT_GT(port, 0);
  }
  void TearDown() override {
    WSEngine::ReleaseSingleton();
    unsetenv("QBXWSPUBLICURL");
    unsetenv("QBXWSLOCATIONS");
    mylogSetRt(nullptr);
    RunnerInterface::ReleaseAttributes();
    ConverterDefaultFinalize();
    qbxXmlLibTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }

  // Registers a service with one document operation.
  WSService* add(const char* name, bool soap11, bool soap12) {
    WSService* s = WSService::CreateWebService(name, "urn:test");
    WSSoapOperationConfiguration c(RequestResponse, Document, "op");
    c.setInputName("op");
    s->addSoapOperation(&c, nullptr);
    s->soap11 = soap11;
    s->soap12 = soap12;
    WSEngine::Instance()->repository->registerWebService(s);
    return s;
  }

  std::string url(const std::string& path) { return "'http://127.0.0.1:" + std::to_string(port) + path + "'"; }
  std::string curl(const std::string& args) { return "curl -sS -i --max-time 60 -H 'Expect:' " + args + " 2>&1"; }

  // Runs the peer while the dispatcher serves with serve; the peer's output.
  std::string exchange(const std::string& command, const std::function<void()>& serve) {
    auto peer = std::async(std::launch::async, [command] { return nwxtest::run(command); });
    serve();
    return peer.get();
  }
  // One request through processServices: its code and the peer's output.
  std::pair<int, std::string> process(const std::string& command) {
    int code = 1;
    std::string out = exchange(command, [&] { code = server->processServices(-1); });
    return {code, out};
  }

  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  WSServer* server = nullptr;
  int port = 0;
  std::string dir;
};

const char kMtomBody[] =
    "--B1\r\nContent-Type: application/xop+xml; type=\"application/soap+xml\"\r\nContent-ID: <root@x>\r\n\r\n"
    "<e/>\r\n--B1--\r\n";
const char kMtomType[] =
    "Content-Type: multipart/related; type=\"application/xop+xml\"; start=\"<root@x>\"; "
    "start-info=\"application/soap+xml\"; boundary=B1";

}  // namespace

// Every answer of the SOAP and description road that does not need an
// engine, with two services: Calc speaks SOAP 1.1 only, Echo SOAP 1.2 only.
TEST_F(Dispatcher, SoapAndDescriptionAnswers) {
  add("Calc", true, false);
  add("Echo", false, true);
  // A service the generator cannot describe (no namespace any more).
  WSService* broken = add("Broken", true, false);
  qbxXmlReleaseXmlString(broken->xmlNamespace);
  broken->xmlNamespace = nullptr;
  std::string mtom = file("mtom.bin", kMtomBody);
  const std::string xml = "--data-binary '<e/>' ";
  struct {
    const char* label;
    std::string args;
    int code;
    const char* statusLine;
    const char* inBody;  // "" for no check
    const char* message;  // null: not checked
  } rows[] = {
      {"wsdl", url("/ws/Calc?WSDL"), 0, "HTTP/1.1 200 OK", "name=\"Calc\"", nullptr},
      {"wsdl small letters", url("/ws/Calc?wsdl"), 0, "HTTP/1.1 200 OK", "definitions", nullptr},
      {"inspection small letters", url("/ws/Calc?ws-inspection"), -9, "HTTP/1.1 501 Not implemented", "",
       "Not implemented"},
      {"html only", "-H 'Accept: text/html' " + url("/ws/Calc?WSDL"), -5, "HTTP/1.1 400 Mediatype not supported", "",
       "Mediatype not supported"},
      {"inspection anywhere", url("/ws/Nope?WS-INSPECTION"), 0, "HTTP/1.1 200 OK", "<wsil:name>Echo</wsil:name>",
       nullptr},
      {"wsdl of no service", url("/ws/Nope?WSDL"), -12, "HTTP/1.1 404 Not found", "", "Not found"},
      {"wsdl not generated", url("/ws/Broken?WSDL"), -11, "HTTP/1.1 500 WSDL Generation Error", "",
       "WSDL Generation Error"},
      {"get without query", url("/ws/Calc"), -9, "HTTP/1.1 501 Not implemented", "", "Not implemented"},
      {"put", "-X PUT " + xml + url("/ws/Calc"), -9, "HTTP/1.1 501 Not implemented", "", "Not implemented"},
      {"soap 1.1 without SOAPAction", xml + "-H 'Content-Type: text/xml' " + url("/ws/Calc"), -9,
       "HTTP/1.1 415 Unsupported Media Type", "", "Unsupported Media Type"},
      {"unclosed SOAPAction", xml + "-H 'Content-Type: text/xml' -H 'SOAPAction: \"urn:a' " + url("/ws/Calc"), -5,
       "HTTP/1.1 400 Malformed SOAPAction value", "", "Malformed SOAPAction value"},
      {"not xml", xml + "-H 'Content-Type: text/plain' -H 'SOAPAction: a' " + url("/ws/Calc"), -5,
       "HTTP/1.1 400 ", "", nullptr},
      {"soap 1.2 to a 1.1 service", xml + "-H 'Content-Type: application/soap+xml; action=\"urn:a\"' " +
                                        url("/ws/Calc"),
       -21, "HTTP/1.1 500 OK", "Upgrade", nullptr},
      {"soap 1.1 to a 1.2 service", xml + "-H 'Content-Type: text/xml' -H 'SOAPAction: \"urn:a\"' " + url("/ws/Echo"),
       -21, "HTTP/1.1 500 OK", "VersionMismatch", nullptr},
      {"unknown service", xml + "-H 'Content-Type: text/xml' -H 'SOAPAction: a' " + url("/ws/Nope"), -9,
       "HTTP/1.1 500 OK", "Nope : no such service", nullptr},
      {"no service name", xml + "-H 'Content-Type: text/xml' -H 'SOAPAction: a' " + url("/"), -9, "HTTP/1.1 500 OK",
       "HTTP Request-URI missing", nullptr},
      // The MTOM refusal comes before the version refusal Calc would give.
      {"mtom", "--data-binary @" + mtom + " -H '" + kMtomType + "' " + url("/ws/Calc"), -33, "HTTP/1.1 500 OK",
       "MTOM not enabled", nullptr},
  };
  for (auto& r : rows) {
    qbx_setErrMsg(nullptr);
    auto [code, out] = process(curl(r.args));
    EXPECT_EQ(code, r.code) << r.label << "\n" << out;
    EXPECT_EQ(out.rfind(r.statusLine, 0), 0u) << r.label << "\n" << out;
    EXPECT_NE(out.find(r.inBody), std::string::npos) << r.label << "\n" << out;
    if (r.message) {
      EXPECT_STREQ(qbx_getErrMsg(), r.message) << r.label;
    }
  }
}

// The fault layouts a SOAP peer reads: versions, content types, the actor.
TEST_F(Dispatcher, VersionMismatchFaultsAsThePeerReadsThem) {
  add("Calc", true, false);
  add("Echo", false, true);
  const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.stdin.read().split('\r\n\r\n', 1)[1])
print(root.tag)
for e in root.iter():
    if e.tag.endswith('}Upgrade') or e.tag.endswith('SupportedEnvelope'):
        print(e.tag, e.get('qname', ''))
for e in root.iter():
    if e.tag in ('faultcode', 'faultactor') or e.tag.endswith('}Value') or e.tag.endswith('}Role'):
        print(e.tag, e.text)
)PY";
  std::string py = file("fault.py", script);
  auto [code12, out12] =
      process(curl("--data-binary '<e/>' -H 'Content-Type: application/soap+xml; action=\"urn:a\"' " + url("/ws/Calc")));
  EXPECT_EQ(code12, -21);
  EXPECT_NE(head(out12).find("Content-Type: application/soap+xml"), std::string::npos) << out12;
  EXPECT_EQ(nwxtest::run("python3 '" + py + "'", out12),
            "{http://www.w3.org/2003/05/soap-envelope}Envelope\n"
            "{http://www.w3.org/2003/05/soap-envelope}Upgrade \n"
            "{http://www.w3.org/2003/05/soap-envelope}SupportedEnvelope ns:Envelope\n"
            "{http://www.w3.org/2003/05/soap-envelope}Value SOAP-ENV:VersionMismatch\n"
            "{http://www.w3.org/2003/05/soap-envelope}Role urn:a\n");
  auto [code11, out11] =
      process(curl("--data-binary '<e/>' -H 'Content-Type: text/xml' -H 'SOAPAction: urn:b' " + url("/ws/Echo")));
  EXPECT_EQ(code11, -21);
  EXPECT_NE(head(out11).find("Content-Type: text/xml"), std::string::npos) << out11;
  std::string read11 = nwxtest::run("python3 '" + py + "'", out11);
  EXPECT_EQ(read11.rfind("{http://schemas.xmlsoap.org/soap/envelope/}Envelope\n", 0), 0u) << read11;
  EXPECT_NE(read11.find("VersionMismatch"), std::string::npos) << read11;
  EXPECT_NE(read11.find("faultactor urn:b"), std::string::npos) << read11;
  EXPECT_EQ(read11.find("Upgrade"), std::string::npos) << read11;
}

// processServices takes the only service for any path that names no other;
// handleAnyRequest only for "/" or the service's own name, and hands every
// other request to the program as a raw request.
TEST_F(Dispatcher, SingleServiceRulesAndRawRequests) {
  add("Calc", true, false);
  // No SOAP operation runs: nothing to flush, nothing sent.
  EXPECT_EQ(server->flushWebServiceOutput(), -30);
  const std::string soap12 = "--data-binary '<e/>' -H 'Content-Type: application/soap+xml' ";
  // Calc answers (a SOAP 1.2 request to a 1.1 service) although the path names nothing.
  EXPECT_EQ(process(curl(soap12 + url("/ws/other"))).first, -21);

  int status = 1;
  transport::HTTPServerRequestResponse* raw = nullptr;
  std::string out = exchange(curl(soap12 + url("/ws/other")), [&] {
    raw = server->handleAnyRequest(-1, status);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(server->openRawRequest(), raw);
    // While the program holds it, every wait is refused without touching the connection.
    EXPECT_EQ(server->processServices(-1), -16);
    EXPECT_STREQ(qbx_getErrMsg(), "Request in progress");
    int again = 1;
    EXPECT_EQ(server->beginHTTPRequest(-1, again), nullptr);
    EXPECT_EQ(again, -16);
    server->endHTTPRequest(reinterpret_cast<transport::HTTPServerRequestResponse*>(&status));  // not ours: nothing
    EXPECT_EQ(server->openRawRequest(), raw);
    server->endHTTPRequest(raw);
    EXPECT_EQ(server->openRawRequest(), nullptr);
    delete raw;  // the class layer's part
  });
  EXPECT_EQ(out.find("HTTP/1.1"), std::string::npos) << out;  // ended without an answer

  for (const char* path : {"/", "/ws/Calc"}) {
    status = 1;
    out = exchange(curl(url(std::string(path) + "?WSDL")), [&] { EXPECT_EQ(server->handleAnyRequest(-1, status), nullptr); });
    EXPECT_EQ(status, 0) << path;
    EXPECT_EQ(out.rfind("HTTP/1.1 200 OK", 0), 0u) << path << out;
  }

  // A second service: "/" names nothing any more.
  add("Echo", false, true);
  EXPECT_EQ(process(curl(url("/?WSDL"))).first, -12);
  out = exchange(curl(url("/")), [&] {
    raw = server->handleAnyRequest(-1, status);
    EXPECT_NE(raw, nullptr);
    server->endHTTPRequest(raw);
    delete raw;
  });
  // beginHTTPRequest hands out any request, even one a service would take.
  out = exchange(curl(url("/ws/Calc?WSDL")), [&] {
    raw = server->beginHTTPRequest(-1, status);
    EXPECT_NE(raw, nullptr);
    EXPECT_EQ(status, 0);
    server->endHTTPRequest(raw);
    delete raw;
  });
}

// Start: QBXAPPSERVER's forms, a failed start stores nothing, a second start
// keeps the endpoint.
TEST_F(Dispatcher, StartSettings) {
  HTTPServer* first = server->getEndpoint();
  EXPECT_EQ(server->start(), 0);
  EXPECT_EQ(server->getEndpoint(), first);
  struct {
    const char* value;
    int result;
  } rows[] = {{"x80", -15514}, {"80a", -15514}, {"-80", -15514}, {"apphost:x", -15514}, {"h:+1", -15514},
              {"99999", -15504}, {"127.0.0.1:99999", -15515}};
  for (auto& r : rows) {
    WSServer fresh;
    setenv("QBXAPPSERVER", r.value, 1);
    EXPECT_EQ(fresh.start(), r.result) << r.value;
    EXPECT_FALSE(fresh.isStarted()) << r.value;
  }
  WSServer notStarted;
  EXPECT_EQ(notStarted.processServices(1), -15);
  EXPECT_STREQ(qbx_getErrMsg(), "Server has not been started");
  int status = 0;
  EXPECT_EQ(notStarted.handleAnyRequest(1, status), nullptr);
  EXPECT_EQ(status, -15);
  // An empty value lets the system choose and is written back.
  setenv("QBXAPPSERVER", "", 1);
  WSServer chosen;
  ASSERT_EQ(chosen.start(), 0);
  EXPECT_GT(std::atoi(std::getenv("QBXAPPSERVER")), 0);
}

// Requests the standalone listener answers itself never reach the program:
// each client reads its status, and the program's one wait serves the
// normal request sent after it.
TEST_F(Dispatcher, TransportFailuresAndTheNextRequest) {
  add("Calc", true, false);
  // A finite wait that no client ends.
  EXPECT_EQ(server->processServices(1), -1) << qbx_getErrMsg();
  const std::string py = "python3 -c \"import socket,sys\n"
                         "def send(b, shut):\n"
                         "  s=socket.create_connection(('127.0.0.1', " + std::to_string(port) + "))\n"
                         "  s.sendall(b)\n"
                         "  if shut: s.shutdown(1)\n"
                         "  print(s.recv(4096).decode(errors='replace').split(chr(13))[0])\n"
                         "send(sys.argv[1].encode(), True)\n"
                         "send(b'GET /ws/Calc?WSDL HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n', False)\" ";
  struct {
    std::string request;
    const char* status;
  } rows[] = {
      {"'GARBAGE / HTTP/1.1\r\nHost: x\r\n\r\n'", "HTTP/1.1 501 Not implemented"},
      {"\"GET /ws/Calc?WSDL HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n\"",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      // A client that hangs up in the middle of its body.
      {"'POST /ws/Calc HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nSOAPAction: \"\"\r\n"
       "Content-Length: 50\r\n\r\n<?xml'",
       "HTTP/1.1 400 Bad request"},
  };
  for (auto& r : rows) {
    auto [code, out] = process(py + r.request);
    EXPECT_EQ(code, 0) << qbx_getErrMsg();
    EXPECT_EQ(out.substr(0, out.find('\n')), r.status) << out;
    EXPECT_NE(out.find("\nHTTP/1.1 200 OK\n"), std::string::npos) << out;
  }
}

// Behind the application server: a request the transport refuses is
// answered to the front server (400) on the connection, which stays; a
// connection the front server closes is made again within the wait, and a
// front server that no longer listens (five refused attempts, pauses
// doubling from 0.1 s) gives -2, "Connection to Application Server is
// closed", in that wait and the later ones, which try again first.
TEST_F(Dispatcher, ApplicationServerFailures) {
  std::string script = file("proxy.py", R"PY(
import socket, sys
l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(2)
print(l.getsockname()[1], flush=True)
c, _ = l.accept()
l.close()
head = b'POST /ws/Calc HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nSOAPAction: ""\r\n'
envelope = b'<e xmlns="http://schemas.xmlsoap.org/soap/envelope/"><Body><x>' + b'a' * 5000 + b'</x></Body></e>'
if sys.argv[1] != 'close':
    if sys.argv[1] == 'garbage':
        c.sendall(b'GARBAGE / HTTP/1.1\r\nHost: x\r\n\r\n')
    else:
        c.sendall(head + b'Transfer-Encoding: chunked\r\n\r\n%x\r\n' % len(envelope) + envelope + b'\r\n0\r\n\r\n')
    print(c.recv(4096).split(b'\r\n')[0].decode(), flush=True)
c.close()
)PY");
  // A chunked envelope past the bound gets 413 and -14 on the SOAP road, as
  // a declared length past it does.
  add("Calc", true, false);
  struct {
    const char* mode;
    std::vector<int> codes;
    const char* answer;  // the beginning of the front server's first line, or null
  } rows[] = {{"garbage", {-8, -2, -2}, "HTTP/1.1 501 "},  // an unknown method
              {"chunked", {-14, -2, -2}, "HTTP/1.1 413 "},
              {"close", {-2, -2}, nullptr}};
  setenv("QBXWSMAXREQUEST", "2000", 1);
  for (auto& r : rows) {
    FILE* proxy = popen(("python3 '" + script + "' " + r.mode).c_str(), "r");
    ASSERT_NE(proxy, nullptr);
    int proxyPort = 0;
    ASSERT_EQ(fscanf(proxy, "%d", &proxyPort), 1);
    ASSERT_GT(proxyPort, 6400);
    setenv("QBXAPPSERVER", ("127.0.0.1:" + std::to_string(proxyPort - 6400)).c_str(), 1);
    WSServer behind;
    ASSERT_EQ(behind.start(), 0) << r.mode;
    EXPECT_EQ(behind.getEndpoint()->getMode(), HTTPServer::ApplicationServer);
    std::vector<int> codes;
    // The last wait, shorter than the pause before its attempt, finds no front server all the same.
    for (size_t i = 0; i < r.codes.size(); i++) codes.push_back(behind.processServices(i + 1 < r.codes.size() ? 60 : 1));
    EXPECT_EQ(codes, r.codes) << r.mode << " " << qbx_getErrMsg();
    EXPECT_STREQ(qbx_getErrMsg(), "Connection to Application Server is closed, unable to process request.");
    char line[256] = "";
    if (r.answer) {
      ASSERT_NE(fgets(line, sizeof line, proxy), nullptr);  // the rest of the port line
      ASSERT_NE(fgets(line, sizeof line, proxy), nullptr);
      EXPECT_EQ(std::string(line).rfind(r.answer, 0), 0u) << r.mode << ": " << line;
    }
    pclose(proxy);
  }
  unsetenv("QBXWSMAXREQUEST");
  HTTPServer::MaximumRequestLength = HTTPServer::kDefaultMaximumRequestLength;
  transport::BodyLimits::maximumBodyLength = HTTPServer::kDefaultMaximumRequestLength;
}

// Behind the application server, a front server that closed the link and
// then answers no connection request (its accept queue is full, so the
// system drops them, as for a host gone from the network): each wait ends
// at its time-out with -1, the connect bounded by what is left of the wait
// instead of the system's SYN retries (2^(tcp_syn_retries+1)-1 s: 127 s by
// default, 15 s at 3), and the fifth such wait gives "front server gone" (-2).
TEST_F(Dispatcher, ApplicationServerSilentFrontServer) {
  int front = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(front, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(front, 0), 0);
  ASSERT_EQ(getsockname(front, reinterpret_cast<sockaddr*>(&a), &length), 0);
  int frontPort = ntohs(a.sin_port);
  ASSERT_GT(frontPort, 6400);
  setenv("QBXAPPSERVER", ("127.0.0.1:" + std::to_string(frontPort - 6400)).c_str(), 1);
  WSServer behind;
  ASSERT_EQ(behind.start(), 0);
  int link = accept(front, nullptr, nullptr);
  ASSERT_GE(link, 0);
  // One connection left unaccepted fills the queue of a listener of backlog 0.
  int filler = nwxtest::connectLoopback(frontPort);
  ASSERT_GE(filler, 0);
  close(link);
  int retries = 6;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/tcp_syn_retries", "r")) {
    if (std::fscanf(f, "%d", &retries) != 1) retries = 6;
    std::fclose(f);
  }
  const double synRetrySeconds = (1 << (std::min(retries, 10) + 1)) - 1;
  std::vector<int> codes;
  double longest = 0;
  for (int i = 0; i < 5; i++) {
    auto start = std::chrono::steady_clock::now();
    codes.push_back(behind.processServices(1));
    longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  EXPECT_EQ(codes, (std::vector<int>{-1, -1, -1, -1, -2}));
  EXPECT_STREQ(qbx_getErrMsg(), "Connection to Application Server is closed, unable to process request.");
  // A wait of one second, measured against a connect held by the SYN retries.
  EXPECT_LT(longest, std::min(15.0, synRetrySeconds / 2)) << "tcp_syn_retries " << retries;
  // No attempt got through: the queue holds the filler alone.
  ASSERT_EQ(fcntl(front, F_SETFL, O_NONBLOCK), 0);
  int queued = 0;
  for (int c; (c = accept(front, nullptr, nullptr)) >= 0; ++queued) close(c);
  EXPECT_EQ(queued, 1);
  close(filler);
  close(front);
}

// The addresses written into descriptions: the request's own URL by
// default, the configured public URL over the Host field, a location only
// when it is empty or allow-listed.
TEST_F(Dispatcher, DescriptionAddressesIgnoreAPoisonedLocation) {
  add("Calc", true, false);
  struct {
    const char* label;
    const char* publicUrl;
    const char* allowed;
    std::string args;
    const char* address;
    const char* inspection;  // null: no location
  } rows[] = {
      {"request url", nullptr, nullptr, url("/ws/Calc?WSDL"), "OWN/ws/Calc", nullptr},
      {"root adds the service", nullptr, nullptr, url("/?WSDL"), "OWN/Calc", nullptr},
      {"poisoned location", nullptr, nullptr, url("/ws/Calc?WSDL&location=http://evil.example/x"), "OWN/ws/Calc",
       nullptr},
      {"poisoned host", "https://api.example.com/", nullptr,
       "-H 'Host: evil.example' " + url("/ws/Calc?WSDL&location=http://evil.example/x"),
       "https://api.example.com/ws/Calc", "https://api.example.com"},
      {"allowed location", nullptr, "http://a.example/ws, http://b.example/ws",
       url("/ws/Calc?WSDL&location=http://b.example/ws"), "http://b.example/ws", "http://b.example/ws"},
      {"prefix of an allowed one", nullptr, "http://b.example/ws", url("/ws/Calc?WSDL&location=http://b.example/w"),
       "OWN/ws/Calc", nullptr},
      {"empty location", nullptr, nullptr, url("/ws/Calc?WSDL&location="), "", ""},
  };
  std::string own = "http://127.0.0.1:" + std::to_string(port);
  for (auto& r : rows) {
    r.publicUrl ? setenv("QBXWSPUBLICURL", r.publicUrl, 1) : unsetenv("QBXWSPUBLICURL");
    r.allowed ? setenv("QBXWSLOCATIONS", r.allowed, 1) : unsetenv("QBXWSLOCATIONS");
    std::string address, location;
    bool hasLocation = false;
    exchange(curl(r.args), [&] {
      ASSERT_TRUE(server->getEndpoint()->beginRequest(-1));
      address = server->wsdlAddress();
      hasLocation = server->inspectionLocation(location);
      server->getEndpoint()->sendEmptyResponse(204, "No Content");
      server->getEndpoint()->endRequest(true);
    });
    std::string expected = r.address;
    if (expected.rfind("OWN", 0) == 0) expected = own + expected.substr(3);
    EXPECT_EQ(address, expected) << r.label;
    EXPECT_EQ(hasLocation, r.inspection != nullptr) << r.label;
    if (r.inspection) {
      EXPECT_EQ(location, r.inspection) << r.label;
    }
  }
  // End to end: a poisoned location never reaches the WS-Inspection answer.
  unsetenv("QBXWSPUBLICURL");
  unsetenv("QBXWSLOCATIONS");
  auto [code, out] = process(curl(url("/ws/Calc?WS-INSPECTION&location=http://evil.example/x")));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.find("evil"), std::string::npos) << out;
}

TEST(DispatcherActions, SoapActionAndContentTypeParameter) {
  struct {
    const char* value;
    bool ok;
    bool has;
    const char* action;
  } soapActions[] = {
      {"urn:a", true, true, "urn:a"},        {"\"urn:a\"", true, true, "urn:a"},
      {"\"\"", true, false, ""},             {"\"urn:a", false, false, ""},
      {"x\"urn:a\"y", true, true, "urn:a"},  {"", true, true, ""},
      {"\"a\"b\"", true, true, "a"},
  };
  for (auto& c : soapActions) {
    std::string action;
    bool has = !c.has;
    EXPECT_EQ(WSServer::ActionFromSoapActionHeader(c.value, action, has), c.ok) << c.value;
    EXPECT_EQ(has, c.has) << c.value;
    EXPECT_EQ(action, c.action) << c.value;
  }
  struct {
    const char* parameter;
    bool has;
    const char* action;
  } parameters[] = {
      {"action=\"urn:a\"", true, "urn:a"}, {"action=urn:a", true, "urn:a"}, {"action= \"urn:a", true, "urn:a"},
      {"action=\"a\"b", true, "a"},        {"action=", true, ""},          {nullptr, false, ""},
  };
  for (auto& c : parameters) {
    std::string action;
    EXPECT_EQ(WSServer::ActionFromContentTypeParameter(c.parameter, action), c.has);
    EXPECT_EQ(action, c.action) << (c.parameter ? c.parameter : "null");
  }
}
