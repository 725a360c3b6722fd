// HTTP endpoint of the engine on 127.0.0.1: the request checks and their
// answers, typed reads and responses, multipart and MTOM bodies, the XOP
// tables, the sealed session cookie, the body bound, the header deadline,
// the HTTP variables, and the application-server endpoint behind a Python
// proxy on one persistent connection. Peers are curl and python3.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Converter.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "CoreInterface.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/HTTPPart.h"
#include "TypeInterface.h"
#include "android_log.h"
#include "http/HTTPHelper.h"
#include "http/HTTPServerConnection.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "interface/BlobInterface.h"
#include "myBlob.h"
#include "myStack.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "net/Connection.h"
#include "../nwx_test_util.h"
#include "typebuilder.h"
#include "webservice/HTTPServer.h"
#include "webservice/HTTPServerImpl.h"
#include "webservice/WSSessionSeal.h"
#include "support.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;

namespace {

// Reads in binary so that bytes come back unchanged. A file that cannot be opened gives an empty
// string, the same as an empty file, so a caller that compares with expected content fails in both
// cases.
std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// mkdtemp rewrites the six X in place, so the template has to be a writable array and not a string
// literal. The name is copied into the returned string before the array goes out of scope. An
// empty result means that no directory was made.
std::string tempDir() {
  char t[] = "/tmp/wsendpointXXXXXX";
  return mkdtemp(t) ? t : "";
}

// The status line and header block that curl -i printed, without the body.
std::string head(const std::string& out) { return out.substr(0, out.find("\r\n\r\n")); }

// Matches a whole header line, not a part of one: the CR LF put before and after the block lets
// the first and last lines match like those between them. "Connection: close" is therefore not
// found in "Connection: closed". The comparison is case-sensitive, and the body is not searched.
bool hasLine(const std::string& out, const std::string& line) {
  return ("\r\n" + head(out) + "\r\n").find("\r\n" + line + "\r\n") != std::string::npos;
}

// A loopback port nothing listens on: one the system gave out and took back.
int unusedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // The port field is still zero here, which asks the system to choose a free port. getsockname
  // then reads the choice back; its length argument is both input and output, so it must hold the
  // size of the address beforehand.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  // The socket was bound but never put into the listening state, so a later connect to this port
  // on the loopback address is refused at once instead of waiting.
  close(fd);
  return ntohs(a.sin_port);
}

// Gives a test its own standalone server on a free port and its own directory. The server runs on
// the test's thread, while the client is a shell command on a second thread; exchange() joins the
// two for one request. Tests that need several requests from one client call beginRequest and
// endRequest themselves.
class Endpoint : public ::testing::Test {
 protected:
  // What the tests and the server start (the port it chose) write there.
  qbxtest::ScopedEnv env;
  void SetUp() override {
    env.keep("QBXAPPSERVER");
    // Both libraries are started before the server is made, because the tests parse XML and
    // convert character sets through it. TearDown ends them in the reverse order, after the server
    // is gone.
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
    dir = tempDir();
    // The zero is a known starting value. CreateServer is given port 0 and writes the port it got
    // into this variable, from which it is read just below; if nothing were written, port would
    // stay 0 and the first test would fail on it.
    setenv("QBXAPPSERVER", "0", 1);
    server.reset(HTTPServer::CreateServer(HTTPServer::Standalone, "127.0.0.1", 0));
    port = std::atoi(std::getenv("QBXAPPSERVER"));
    // The bound is a static member shared by all servers in the process, so it is put back to its
    // default here and in TearDown. Otherwise the 2000 that some tests set would also apply to the
    // tests that run after them.
    HTTPServer::MaximumRequestLength = HTTPServer::kDefaultMaximumRequestLength;
  }
  void TearDown() override {
    // The server goes first, while the converter and the XML library that its code uses are still
    // up.
    server.reset();
    HTTPServer::MaximumRequestLength = HTTPServer::kDefaultMaximumRequestLength;
    // Static like the length bound, so it outlives the server. The deadline test creates its
    // server with a time-out of one second, which must not carry over into other tests.
    HTTPServer::HeaderTimeOut = HTTPServer::kDefaultHeaderTimeOut;
    ConverterDefaultFinalize();
    qbxXmlLibTerminate();
    std::system(("rm -rf " + dir).c_str());
  }

  // The path is appended directly after the port number, so it has to begin with a slash.
  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }
  // Builds the command and does not run it. The empty Expect header stops curl from asking for a
  // 100 Continue, which would put an extra interim answer before the one under test. The arguments
  // pass through the shell, so a URL with a question mark needs quotes. The final redirection
  // still allows a caller to append a pipe.
  std::string curl(const std::string& args) {
    return "curl -sS -i --max-time 60 -H 'Expect:' " + args + " 2>&1";
  }

  // Runs the peer's command while the endpoint serves one request with
  // serve; the request ends (flushed) whatever serve did. The peer's output.
  std::string exchange(const std::string& command, const std::function<void(HTTPServer&)>& serve) {
    // The client has to start first and on its own thread, because beginRequest blocks this one
    // until a request arrives. With the launch policy left open, the command could be put off
    // until get(), and the wait below would then have no client. The command is captured by value,
    // so the thread has its own copy.
    auto peer = std::async(std::launch::async, [command] { return nwxtest::run(command); });
    try {
      // A fatal ASSERT inside serve returns from that lambda and not from the test, so control
      // still comes back here and the request is ended in the normal way.
      if (server->beginRequest(-1)) serve(*server);
    } catch (transport::HTTPException* e) {
      ADD_FAILURE() << "HTTPException " << (e->getMessage() ? e->getMessage() : "");
      // The exceptions are thrown as pointers: the handler has to catch a pointer and delete the
      // object. The message is read before that.
      delete e;
    } catch (transport::ConnectionException* e) {
      ADD_FAILURE() << "ConnectionException " << (e->getMessage() ? e->getMessage() : "");
      delete e;
    }
    // Must come before peer.get(). The client returns once it has its whole answer, and ending the
    // request is what flushes it; waiting for the client first would leave both sides waiting
    // until curl's time limit.
    server->endRequest(true);
    return peer.get();
  }

  std::unique_ptr<HTTPServer> server;
  int port = 0;
  std::string dir;
};

// ---------------------------------------------------------------- factory

TEST_F(Endpoint, PortZeroIsWrittenBackAndTheListenerIsLoopback) {
  // SetUp asked for port 0 and stored "0" in the variable, so a positive number can come from the
  // server alone.
  ASSERT_GT(port, 0);
  EXPECT_EQ(server->getMode(), HTTPServer::Standalone);
  std::string out = exchange(curl(url("/ws/x")), [](HTTPServer& s) { s.sendEmptyResponse(200, "OK"); });
  EXPECT_NE(out.find("HTTP/1.1 200 OK"), std::string::npos) << out;
  EXPECT_TRUE(hasLine(out, "Connection: close")) << out;
  // The search stops at the opening of the build text, because the number after it differs from
  // build to build.
  EXPECT_NE(out.find("Server: NWX Server (Build "), std::string::npos) << out;
  // No Content-Type on an empty response.
  EXPECT_EQ(out.find("Content-Type"), std::string::npos) << out;
}

// Uses no fixture, since both calls are expected to throw and leave no server behind. In these
// exceptions getClassName() carries the reason or the place of the failure, and getMessage() the
// detail.
TEST(EndpointFactory, ModesAndFailures) {
  try {
    HTTPServer::CreateServer(7, "127.0.0.1", 0);
    ADD_FAILURE() << "mode 7 accepted";
  } catch (transport::HTTPException* e) {
    EXPECT_STREQ(e->getClassName(), "No valid server mode");
    delete e;
  }
  // A proxy that does not listen: the connection failure becomes the
  // endpoint's exception.
  int closedPort = unusedLoopbackPort();
  // Capturing starts before the failing call and is cleared of earlier lines. The text is copied
  // out before capturing is switched off again.
  qbx_androidlog_capture(1);
  qbx_androidlog_clear();
  std::string message;
  try {
    HTTPServer::CreateServer(HTTPServer::ApplicationServer, "127.0.0.1", closedPort);
    ADD_FAILURE() << "connected to nothing";
  } catch (transport::HTTPException* e) {
    EXPECT_STREQ(e->getClassName(), "HTTPServerAsImpl::HTTPServerAsImpl()");
    // Copied before the exception is deleted, because the log is compared with it further down:
    // the text thrown to the caller and the text written to the log have to be the same.
    message = e->getMessage() ? e->getMessage() : "";
    delete e;
  }
  // Logged whatever the debug level: where, the connection's message, a break.
  std::string log = qbx_androidlog_captured();
  qbx_androidlog_capture(0);
  EXPECT_FALSE(message.empty());
  EXPECT_NE(log.find("E/QBX:WS:HTTPServer.cpp:"), std::string::npos) << log;
  EXPECT_NE(log.find(": HTTPServerAsImpl::Error :\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": " + message + "\n"), std::string::npos) << log;
}

// After kill() a standalone server refuses to wait for a request and throws instead. Sending
// without a current request also throws, but with another message, so a caller can tell a stopped
// server from a response sent at the wrong time.
TEST_F(Endpoint, KillStopsLaterRequests) {
  server->kill();
  try {
    server->beginRequest(1);
    ADD_FAILURE() << "request after kill";
  } catch (transport::HTTPException* e) {
    EXPECT_STREQ(e->getMessage(), "Server is down, unable to process request.");
    delete e;
  }
  // Typed responses without a client.
  try {
    server->sendEmptyResponse(200, "OK");
    ADD_FAILURE();
  } catch (transport::HTTPException* e) {
    EXPECT_STREQ(e->getMessage(), "No client connected");
    delete e;
  }
}

// ---------------------------------------------------------------- request checks

TEST_F(Endpoint, BodyChecksAnswerTheirStatus) {
  std::string big = dir + "/big";
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before curl opens it.
  std::ofstream(big) << std::string(3000, 'x');
  // The expected answers follow from how the length is declared. A length of zero gives 411, no
  // length at all 400, and 3000 bytes against the bound of 2000 give 413. A chunked body declares
  // no length, so it passes this check; its size is bounded while it is read, as the next test
  // shows.
  struct {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"-H 'Transfer-Encoding: chunked' --data-binary x", 200, "OK"},
      {"-X POST -H 'Content-Length: 0'", 411, "Content-length not valid"},
      {"-X POST", 400, "Content-length is missing"},
      {"--data-binary @" + big, 413, "Request Entity Too Large"},
      {"--data-binary abc", 200, "OK"},
  };
  HTTPServer::MaximumRequestLength = 2000;
  for (auto& c : cases) {
    // checkRequestBody returns true when the body may be read. On false it has filled in the
    // status and message, which the caller passes on, so the check itself sends nothing.
    std::string out = exchange(curl(c.args + " " + url("/ws/s")), [](HTTPServer& s) {
      HTTPServer::HTTPError error;
      if (s.checkRequestBody(error))
        s.respondError(200, "OK", nullptr, nullptr);
      else
        s.respondError(error.status, error.message, nullptr, nullptr);
    });
    EXPECT_NE(out.find("HTTP/1.1 " + std::to_string(c.status) + " " + c.message), std::string::npos)
        << c.args << "\n" << out;
  }
}

TEST_F(Endpoint, ChunkedBodyOverTheBoundIsRefusedWhileRead) {
  std::string big = dir + "/big";
  // Chunked transfer hides the size of these 5000 bytes until they arrive. With full reads of 512
  // bytes, the fourth brings the total to 2048, past the bound of 2000, so the loop has to end in
  // an exception and not in a return of zero.
  std::ofstream(big) << std::string(5000, 'y');
  HTTPServer::MaximumRequestLength = 2000;
  std::string out = exchange(curl("-H 'Transfer-Encoding: chunked' --data-binary @" + big + " " + url("/ws/s")),
                             [](HTTPServer& s) {
                               unsigned char buf[512];
                               try {
                                 while (s.readFromStream(buf, sizeof buf) > 0) {
                                 }
                                 ADD_FAILURE() << "whole body read";
                               } catch (transport::HTTPException* e) {
                                 // The exception is turned into a status before it is deleted. For
                                 // a body over the bound that status is 413, and the answer can
                                 // still be sent although the body was not read to its end.
                                 s.respondError(HTTPServer::StatusForException(e), "Request Entity Too Large", nullptr,
                                                nullptr);
                                 delete e;
                               }
                             });
  EXPECT_NE(out.find("HTTP/1.1 413 "), std::string::npos) << out;
}

// Each row is one Content-Type header and what the check makes of it. A header name with nothing
// after the colon tells curl to leave out the type it would add by itself, which gives the "not
// present" row. The last row fails because the quote around its charset is not closed.
TEST_F(Endpoint, XmlContentTypeChecks) {
  struct {
    const char* header;
    bool ok;
    const char* message;
    const char* type;
    const char* charset;
  } cases[] = {
      {"Content-Type: application/soap+xml;charset=utf-8;action=\"urn:a\"", true, nullptr, "application/soap+xml",
       "utf-8"},
      {"Content-Type: text/xml", true, nullptr, "text/xml", nullptr},
      {"Content-Type: text/plain", false, "Content-type not */xml", nullptr, nullptr},
      {"Content-Type:", false, "Content-type not present", nullptr, nullptr},
      {"Content-Type: text/xml; charset=\"utf-8", false, "No acceptable charset", nullptr, nullptr},
  };
  for (auto& c : cases) {
    bool ok = false;
    std::string type, charset, action;
    std::string out =
        exchange(curl("-H '" + std::string(c.header) + "' --data-binary '<a/>' " + url("/ws/s")), [&](HTTPServer& s) {
          HTTPServer::HTTPError error;
          ok = s.checkRequestXMLContentType(error);
          // The getters can return null, for example when no charset was given, and a std::string
          // must not be built from null. The values are copied inside the lambda, while the
          // request is still open.
          type = s.getRequestContentType() ? s.getRequestContentType() : "";
          charset = s.getRequestCharset() ? s.getRequestCharset() : "";
          // The pattern accepts both text/xml and a subtype ending in +xml. The result starts at
          // the parameter's name, so it reads action="urn:a" with its quotes and not just urn:a.
          const char* a = s.getRequestHeaderParam("Content-Type", "*/+xml", "action");
          action = a ? a : "";
          if (ok)
            s.sendEmptyResponse(200, "OK");
          else
            s.respondError(error.status, error.message, nullptr, nullptr);
        });
    // Comparing addresses picks out the first row, the one whose header has an action parameter;
    // the loop variable is a reference into the table, which makes this work. The other rows must
    // give no parameter.
    EXPECT_EQ(ok, c.ok) << c.header;
    // The entry's parameter from its name on.
    EXPECT_EQ(action, &c == &cases[0] ? "action=\"urn:a\"" : "") << c.header;
    // Type and charset are compared for accepted rows alone. Refused rows hold null for the
    // expected type, which cannot be compared with a string; for them the answer's reason phrase
    // counts.
    if (c.ok) {
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(charset, c.charset ? c.charset : "");
    } else {
      EXPECT_NE(out.find(std::string("HTTP/1.1 400 ") + c.message), std::string::npos) << c.header << "\n" << out;
    }
  }
}

// A multipart Content-Type the parser refuses passes its exception through
// the check; the caller answers it as a bad request.
TEST_F(Endpoint, MultipartWithoutBoundaryIsABadRequest) {
  // This failure does not come back as false with a filled error, as the other type failures do. A
  // caller of the check must therefore handle both ways: the return value and the exception, whose
  // status comes from StatusForException.
  std::string message;
  std::string out =
      exchange(curl("-H 'Content-Type: multipart/related; type=\"text/xml\"' --data-binary x " + url("/ws/s")),
               [&](HTTPServer& s) {
                 HTTPServer::HTTPError error;
                 try {
                   s.checkRequestXMLContentType(error);
                   ADD_FAILURE() << "accepted";
                 } catch (transport::HTTPException* e) {
                   message = e->getMessage() ? e->getMessage() : "";
                   s.respondError(HTTPServer::StatusForException(e), "Bad request", nullptr, nullptr);
                   delete e;
                 }
               });
  EXPECT_EQ(message, "No Multipart boundary found");
  EXPECT_NE(out.find("HTTP/1.1 400 Bad request"), std::string::npos) << out;
}

// One matching entry in the Accept list is enough: "text/html, application/soap+xml" passes
// because its second entry fits the XML pattern, while application/json alone does not.
TEST_F(Endpoint, AcceptAndMediaTypeMatching) {
  struct {
    const char* accept;
    bool xml;
  } cases[] = {{nullptr, true}, {"application/json", false}, {"*/*", true}, {"text/html, application/soap+xml", true}};
  for (auto& c : cases) {
    bool xml = false, json = true;
    std::string header = c.accept ? std::string("-H 'Accept: ") + c.accept + "' " : "";
    exchange(curl(header + "-H 'Content-Type: application/json' -d '{}' " + url("/r")), [&](HTTPServer& s) {
      xml = s.checkRequestAccept("*/+xml");
      s.checkRestRequest();
      // Both halves are needed: the type has to match its own name and must not match the XML
      // pattern.
      json = s.hasMediaType("application/json") && !s.hasMediaType("*/+xml");
      s.sendEmptyResponse(204, "No Content");
    });
    EXPECT_EQ(xml, c.xml) << (c.accept ? c.accept : "(none)");
    EXPECT_TRUE(json);
  }
}

// ---------------------------------------------------------------- multipart and XOP

// An MTOM request: the SOAP root and one attachment, written by Python.
const char* kMtomScript = R"PY(
import sys, urllib.request
port, mode = sys.argv[1], sys.argv[2]
root_type = 'application/xop+xml' if mode == 'xop' else 'image/png'
body = (b'--B1\r\nContent-Type: application/xop+xml; type="text/xml"\r\nContent-ID: <root@x>\r\n\r\n'
        b'<e><xop:Include xmlns:xop="http://www.w3.org/2004/08/xop/include" href="cid:att1@x"/></e>'
        b'\r\n--B1\r\nContent-Type: application/octet-stream\r\nContent-ID: <att1@x>\r\n'
        b'Content-Transfer-Encoding: binary\r\n\r\nBINARY\x00DATA\r\n--B1--\r\n')
req = urllib.request.Request('http://127.0.0.1:%s/ws/m' % port, data=body, method='POST', headers={
    'Content-Type': 'multipart/related; type="%s"; start="<root@x>"; start-info="text/xml"; boundary=B1' % root_type})
try:
    r = urllib.request.urlopen(req, timeout=60)
    print(r.status)
except urllib.error.HTTPError as e:
    print(e.code, e.reason)
)PY";

// Runs the same body twice and changes just the type parameter of the outer header. With
// application/xop+xml the request is read as MTOM and its attachment ends up in a file; with
// image/png the check refuses it before anything is read.
TEST_F(Endpoint, MtomRequestRootAndAttachment) {
  std::string script = dir + "/mtom.py";
  std::ofstream(script) << kMtomScript;
  std::string root, finalized;
  bool mtom = false, xopStart = false;
  // The field holds a file name, and that name decides where the attachment goes. The expected
  // content is 11 bytes long: six letters, a zero byte and four letters. It is compared with an
  // explicit length because a plain C string would end at the zero.
  std::string target = dir + "/att.bin";
  Var file(T::String());
  file.set(target.c_str());
  Var missing(T::String());
  missing.set((dir + "/none").c_str());
  std::string out = exchange("python3 " + script + " " + std::to_string(port) + " xop", [&](HTTPServer& s) {
    HTTPServer::HTTPError error;
    ASSERT_TRUE(s.checkRequestXMLContentType(error)) << error.message;
    mtom = s.isMTOMRequest();
    // The outer type parameter is application/xop+xml, yet the request also counts as text/xml,
    // the value found in start-info and in the root part's own type parameter.
    xopStart = s.hasMediaType("text/xml");
    xmlDocPtr doc = s.readXMLDomRequest();
    ASSERT_NE(doc, nullptr);
    // The name belongs to the document, so it is copied before the document is released. The
    // caller owns what readXMLDomRequest returns.
    root = reinterpret_cast<const char*>(xmlDocGetRootElement(doc)->name);
    qbxXmlDocRelease(doc);
    // The file entry takes the attachment; a second entry names a part the
    // request lacks.
    EXPECT_TRUE(s.add2XOPTable(XOPInterface::Deserializing, "<att1@x>", FieldInterface(file, false), true));
    // The Content-ID is already in the table, so a second entry for it is refused and the first
    // one stays. The count of 1 below confirms this.
    EXPECT_FALSE(s.add2XOPTable(XOPInterface::Deserializing, "<att1@x>", FieldInterface(missing, false), true));
    EXPECT_EQ(s.getXOPTableCount(XOPInterface::Deserializing), 1);
    // An unknown mode gives -1 and not 0, which keeps it apart from a table that is merely empty.
    EXPECT_EQ(s.getXOPTableCount(static_cast<XOPInterface::XopSerializerMode>(5)), -1);
    // Null means that the entries could be matched with parts of the request; otherwise a message
    // is returned. This call has to come before the att2 entry is added, since the request has no
    // such part and the second call reports exactly that.
    const char* r = s.onSoapRequestFinalizing();
    finalized = r ? r : "(null)";
    EXPECT_TRUE(s.add2XOPTable(XOPInterface::Deserializing, "<att2@x>", FieldInterface(missing, false), true));
    r = s.onSoapRequestFinalizing();
    EXPECT_STREQ(r, "Part is missing");
    s.sendEmptyResponse(200, "OK");
  });
  EXPECT_NE(out.find("200"), std::string::npos) << out;
  EXPECT_TRUE(mtom);
  EXPECT_TRUE(xopStart);
  EXPECT_EQ(root, "e");
  EXPECT_EQ(finalized, "(null)");
  // The attachment was moved to the entry's file name and outlives the request.
  EXPECT_EQ(readWhole(target), std::string("BINARY\0DATA", 11));

  // A wrong type parameter is an ordinary refusal: the check returns false and fills in the error.
  // Python prints the code and the reason phrase, so the message is seen as the client receives
  // it.
  out = exchange("python3 " + script + " " + std::to_string(port) + " png", [&](HTTPServer& s) {
    HTTPServer::HTTPError error;
    EXPECT_FALSE(s.checkRequestXMLContentType(error));
    s.respondError(error.status, error.message, nullptr, nullptr);
  });
  EXPECT_NE(out.find("400 Multipart has no valid mimeType"), std::string::npos) << out;
}

// The response body parsed by Python's email package: the content type of
// the message and of each part, with its Content-ID.
const char* kParseScript = R"PY(
import sys, email
headers, body = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
ct = [l.split(b':', 1)[1].strip() for l in headers.split(b'\r\n') if l.lower().startswith(b'content-type:')][0]
m = email.message_from_bytes(b'Content-Type: ' + ct + b'\r\n\r\n' + body)
print(m.get_content_type(), m.get_param('type'))
for p in m.walk():
    if p.is_multipart(): continue
    print(p.get_content_type(), p.get('Content-ID'), p.get_payload(decode=True))
)PY";

// Here the attachment travels the other way, from a file named in a field to a part of the
// response. curl writes headers and body to separate files, and the Python script puts the
// Content-Type back in front of the body so that an independent parser judges the format.
TEST_F(Endpoint, MtomResponseWithAFileAttachment) {
  std::string script = dir + "/parse.py";
  std::ofstream(script) << kParseScript;
  std::string attachment = dir + "/a.txt";
  std::ofstream(attachment) << "ATTACHED";
  Var file(T::String());
  file.set(attachment.c_str());
  std::string cmd = "curl -sS --max-time 60 -D " + dir + "/h -o " + dir + "/b " + url("/ws/m") + " && python3 " +
                    script + " " + dir + "/h " + dir + "/b";
  std::string out = exchange(cmd, [&](HTTPServer& s) {
    // The entry has to be in the table before the response is sent, because the parts are made
    // from it. Its Content-ID comes out unchanged on the attachment, while the root part gets a
    // generated one, of which just the start is compared.
    EXPECT_TRUE(s.add2XOPTable(XOPInterface::Serializing, "<a1@x>", FieldInterface(file, false), true));
    EXPECT_EQ(s.onSoapResponseFinalizing(), 0);
    // The 8 is the length of the text without its final zero: three characters for the start tag,
    // one digit and four for the end tag. Sending does not take over the document, so it is freed
    // here afterwards.
    xmlDocPtr doc = xmlReadMemory("<r>1</r>", 8, nullptr, nullptr, 0);
    s.initResponse();
    s.sendXMLDomResponse(doc, 200, "OK", nullptr, MultipartMTOM);
    xmlFreeDoc(doc);
  });
  EXPECT_NE(out.find("multipart/related application/xop+xml\n"), std::string::npos) << out;
  EXPECT_NE(out.find("application/xop+xml <part0@"), std::string::npos) << out;
  EXPECT_NE(out.find("<r>1</r>"), std::string::npos) << out;
  EXPECT_NE(out.find("application/octet-stream <a1@x> b'ATTACHED'"), std::string::npos) << out;
}

// ---------------------------------------------------------------- typed reads and responses

TEST_F(Endpoint, TextReadsByTheirDefaultCharset) {
  // The same five bytes are sent in all three cases. As UTF-8 the pair C3 A9 is one letter and
  // comes back as it was. As ISO-8859-1 it is two letters, each of which becomes two bytes in
  // UTF-8: C3 83 and C2 A9, so the text grows from five bytes to seven.
  struct {
    const char* type;
    const char* expected;
  } cases[] = {
      {"application/json", "caf\xC3\xA9"},          // read as UTF-8
      {"text/plain", "caf\xC3\x83\xC2\xA9"},        // read as ISO-8859-1
      {"text/plain; charset=utf-8", "caf\xC3\xA9"}, // the recorded charset wins
  };
  for (auto& c : cases) {
    std::string text;
    // The body comes from a pipe because its bytes are written as octal escapes for printf. The
    // option --data-binary sends them without changing line ends.
    exchange("printf 'caf\\303\\251' | " + curl(std::string("-H 'Content-Type: ") + c.type + "' --data-binary @- " + url("/t")),
             [&](HTTPServer& s) {
               s.checkRestRequest();
               StringBuffer* b = s.readTextRequest();
               ASSERT_NE(b, nullptr);
               // Taken with its stored length and then released: the caller owns the buffer that
               // readTextRequest returns.
               text.assign(b->str, static_cast<size_t>(b->len));
               StringBuffer_free(b);
               s.sendEmptyResponse(204, "No Content");
             });
    // Compared in hexadecimal so that a failure shows the bytes, whatever character set the
    // terminal uses.
    EXPECT_EQ(nwxtest::hex(text), nwxtest::hex(c.expected)) << c.type;
  }
}

TEST_F(Endpoint, TextResponseDefaultsToLatin1) {
  // od turns headers and body into one run of hexadecimal digits with the blanks removed. The
  // single byte E9 can then be searched for as text; the two UTF-8 bytes C3 A9 given to the server
  // would show as c3a9 instead.
  std::string out = exchange(curl(url("/t")) + " | od -An -tx1 | tr -d ' \\n'",
                             [](HTTPServer& s) {
                               MyString* t = mystr_create("caf\xC3\xA9");
                               s.sendTextResponse(t, 200, "OK", nullptr, nullptr, SinglePart);
                               s_free(&t);
                             });
  // The body's last bytes: "caf" and E9.
  EXPECT_NE(out.find("636166e9"), std::string::npos) << out;
  EXPECT_NE(out.find(nwxtest::hex("Content-Type: text/plain; charset=ISO-8859-1")), std::string::npos) << out;
}

TEST_F(Endpoint, FileReadsGetServerNamesAndFileResponses) {
  // The starting value tells a returned empty name from a lambda that did not run.
  std::string path, emptyPath = "unset";
  exchange(curl("-H 'Content-Disposition: attachment; filename=\"../../evil.txt\"' --data-binary PAYLOAD " +
                url("/f")),
           [&](HTTPServer& s) {
             // The body goes into a file and the buffer holds that file's name. The name sent by
             // the client must have no part in it: the path has to lie in the private temporary
             // directory, and "evil" must not occur in it.
             StringBuffer* b = s.readFileRequest();
             ASSERT_NE(b, nullptr);
             path.assign(b->str, static_cast<size_t>(b->len));
             StringBuffer_free(b);
             s.sendEmptyResponse(204, "No Content");
           });
  EXPECT_EQ(path.find("evil"), std::string::npos) << path;
  // Searching backwards from position 0 can match at the very start alone, so this tests for a
  // prefix.
  EXPECT_EQ(path.rfind(transport::HTTPHelper::GetPrivateTemporaryDirectory(), 0), 0u) << path;
  EXPECT_EQ(readWhole(path), "PAYLOAD");
  // The file outlives the request and lies outside the test's own directory, so TearDown would not
  // remove it.
  std::remove(path.c_str());

  // With an empty body the buffer is still there, but its length is zero. A caller therefore has
  // to look at the length and not just test the pointer for null.
  exchange(curl("-X POST -H 'Content-Length: 0' " + url("/f")), [&](HTTPServer& s) {
    StringBuffer* b = s.readFileRequest();
    ASSERT_NE(b, nullptr);
    emptyPath.assign(b->str, static_cast<size_t>(b->len));
    StringBuffer_free(b);
    s.sendEmptyResponse(204, "No Content");
  });
  EXPECT_EQ(emptyPath, "");

  std::string served = dir + "/served.bin";
  std::ofstream(served) << "FILEBODY";
  std::string out = exchange(curl(url("/f")), [&](HTTPServer& s) {
    s.sendFileResponse(served.c_str(), 200, "OK", nullptr, SinglePart);
  });
  EXPECT_TRUE(hasLine(out, "Content-Type: application/octet-stream")) << out;
  // The 4 skips the empty line that ends the headers. Equality, and not a search, also shows that
  // nothing follows the file's bytes.
  EXPECT_EQ(out.substr(out.find("\r\n\r\n") + 4), "FILEBODY");

  out = exchange(curl(url("/f")), [&](HTTPServer& s) {
    // Both failures are caught inside the lambda, since exchange() would count them as errors of
    // the test. The second attempt runs in the same request, so a failed send must still report
    // its own cause.
    try {
      s.sendFileResponse(nullptr, 200, "OK", nullptr, SinglePart);
      ADD_FAILURE();
    } catch (transport::HTTPException* e) {
      EXPECT_STREQ(e->getMessage(), "No filename");
      delete e;
    }
    try {
      s.sendFileResponse((dir + "/absent").c_str(), 200, "OK", nullptr, SinglePart);
      ADD_FAILURE();
    } catch (transport::HTTPException* e) {
      EXPECT_STREQ(e->getMessage(), "Unable to open file");
      delete e;
    }
  });
  // A folder opens but cannot be read.
  out = exchange(curl(url("/f")), [&](HTTPServer& s) {
    try {
      s.sendFileResponse(dir.c_str(), 200, "OK", nullptr, SinglePart);
      ADD_FAILURE();
    } catch (transport::HTTPException* e) {
      EXPECT_STREQ(e->getMessage(), "Read file error");
      delete e;
    }
  });
}

// The locator filled by the first request is the one sent by the second, so the two directions are
// checked with the same five bytes, including the zero in the middle.
TEST_F(Endpoint, ByteBodyInAndOut) {
  MyLocator* in = nullptr;
  myloc_locateInMemory(&in, 1);
  std::string got;
  exchange("printf 'AB\\000CD' | " + curl("--data-binary @- " + url("/b")), [&](HTTPServer& s) {
    BlobInterface blob(in, false);
    EXPECT_TRUE(s.readBlobRequest(blob));
    char* data = nullptr;
    int size = 0;
    myloc_getBuffer(in, &data, &size);
    // The size comes from the locator. Measuring the text instead would stop at the zero byte
    // after "AB" and lose the rest.
    got.assign(data ? data : "", static_cast<size_t>(size));
    s.sendEmptyResponse(204, "No Content");
  });
  EXPECT_EQ(got, std::string("AB\0CD", 5));
  // od prints the zero byte as \0, and tr turns line breaks and runs of blanks into single blanks.
  // The match thus does not depend on how od wraps its lines.
  std::string out = exchange(curl(url("/b")) + " | od -An -c | tr -s ' \\n' ' '", [&](HTTPServer& s) {
    BlobInterface blob(in, false);
    s.sendBlobResponse(blob, 200, "OK", nullptr, SinglePart);
  });
  EXPECT_NE(out.find("A B \\0 C D"), std::string::npos) << out;
  myloc_unref(&in);
  // A BYTE held in a longer file: the body replaces the whole content.
  std::string path = dir + "/held.bin";
  {
    std::ofstream(path) << "01234567890123456789";
  }
  // The file starts with 20 bytes and the body has 3. If the body just overwrote the beginning,
  // the result would be abc34567890123456789, so the comparison with "abc" shows that the old
  // content is dropped.
  MyLocator* file = nullptr;
  myloc_locateInFile(&file, 1, path.c_str());
  exchange(curl("--data-binary abc " + url("/b")), [&](HTTPServer& s) {
    BlobInterface blob(file, false);
    EXPECT_TRUE(s.readBlobRequest(blob));
    s.sendEmptyResponse(204, "No Content");
  });
  EXPECT_EQ(readWhole(path), "abc");
  myloc_unref(&file);
}

TEST_F(Endpoint, RelatedAndFormDataResponses) {
  std::string script = dir + "/parse.py";
  std::ofstream(script) << kParseScript;
  // The first text in each row is for the message, its type and type parameter; the second is for
  // the part. In form data the part has no Content-ID, which Python prints as None, and its name
  // comes from the Content-Disposition instead.
  struct {
    MultipartMode mode;
    const char* disposition;
    const char* expected[2];
  } cases[] = {
      {MultipartRelated, nullptr, {"multipart/related text/plain\n", "text/plain <part0@"}},
      {MultipartFormData, "form-data; name=\"result\"", {"multipart/form-data text/plain\n", "text/plain None b'hello'"}},
      // An unknown mode counts as multipart/related.
      {static_cast<MultipartMode>(9), nullptr, {"multipart/related text/plain\n", "b'hello'"}},
  };
  for (auto& c : cases) {
    std::string cmd = "curl -sS --max-time 60 -D " + dir + "/h -o " + dir + "/b " + url("/ws/m") + " && python3 " +
                      script + " " + dir + "/h " + dir + "/b";
    std::string out = exchange(cmd, [&](HTTPServer& s) {
      s.initResponse();
      // Set after initResponse and before the send, so that the header is in place when the part
      // is written.
      if (c.disposition) s.http->header.setContentDisposition(c.disposition);
      MyString* t = mystr_create("hello");
      s.sendTextResponse(t, 200, "OK", "UTF-8", nullptr, c.mode);
      s_free(&t);
    });
    for (const char* e : c.expected) EXPECT_NE(out.find(e), std::string::npos) << c.mode << "\n" << out;
  }
}

TEST_F(Endpoint, StaxRequestAndResponse) {
  std::string name;
  std::string out = exchange(curl("-H 'Content-Type: text/xml' --data-binary '<hello a=\"1\"/>' " + url("/x")),
                             [&](HTTPServer& s) {
                               HTTPServer::HTTPError error;
                               ASSERT_TRUE(s.checkRequestXMLContentType(error));
                               QbxXmlStaxReader* r = s.readXMLStaxRequest();
                               ASSERT_NE(r, nullptr);
                               // Moves to the first tag, where the element name can be read. The
                               // name is copied because the reader is released two lines later.
                               qbxXmlStaxReaderNextTag(r);
                               name = reinterpret_cast<const char*>(qbxXmlStaxReaderGetLocalName(r));
                               qbxXmlStaxReaderRelease(&r);
                               s.initResponse();
                               QbxXmlStaxWriter* w = s.sendXMLStaxResponse(200, "OK", nullptr, SinglePart);
                               ASSERT_NE(w, nullptr);
                               // The headers have already been given to sendXMLStaxResponse, and
                               // the body is now written piece by piece through the returned
                               // writer. Start and end calls have to pair up, and the writer is
                               // closed before it is released. An element without content comes
                               // out as a start and an end tag, not in the short form.
                               qbxXmlStaxWriterStartDocument(w, "UTF-8", "1.0", -1);
                               qbxXmlStaxWriterStartElement(w, reinterpret_cast<const xmlChar*>("bye"));
                               qbxXmlStaxWriterEndElement(w);
                               qbxXmlStaxWriterEndDocument(w);
                               qbxXmlStaxWriterClose(w);
                               qbxXmlStaxWriterRelease(&w);
                             });
  EXPECT_EQ(name, "hello");
  EXPECT_TRUE(hasLine(out, "Content-Type: text/xml; charset=UTF-8")) << out;
  EXPECT_NE(out.find("<bye></bye>"), std::string::npos) << out;
}

TEST_F(Endpoint, ErrorAnswerWithADocument) {
  // The document becomes the body of the error answer, with the XML content type to go with it;
  // the other tests pass null there. It stays the caller's and is freed after the call.
  std::string out = exchange(curl("-d x " + url("/x")), [&](HTTPServer& s) {
    xmlDocPtr doc = xmlReadMemory("<fault/>", 8, nullptr, nullptr, 0);
    s.respondError(500, "Internal Server Error", nullptr, doc);
    xmlFreeDoc(doc);
  });
  EXPECT_NE(out.find("HTTP/1.1 500 Internal Server Error"), std::string::npos) << out;
  EXPECT_TRUE(hasLine(out, "Content-Type: text/xml; charset=UTF-8")) << out;
  EXPECT_NE(out.find("<fault/>"), std::string::npos) << out;
}

// ---------------------------------------------------------------- session cookie

TEST_F(Endpoint, SessionSealRoundTripAndRefusals) {
  VxmBuffer<char> sealed, back;
  // The state holds a blank, a semicolon and an equals sign on purpose, as these have a meaning in
  // a cookie header. Sealing turns the state into hexadecimal, then adds a dot and the seal.
  ASSERT_TRUE(WSSessionSeal("state 42;=x", sealed));
  std::string s = sealed.data;
  EXPECT_EQ(s.find_first_of(" ;=\",\\"), std::string::npos) << s;  // a cookie-safe value
  ASSERT_TRUE(WSSessionUnseal(s.c_str(), back));
  EXPECT_STREQ(back.data, "state 42;=x");
  // The first digit belongs to the state and the last one to the seal. Changing either must break
  // the match between them. For "state" the first byte is 73 in hexadecimal, so the 7 becomes 0.
  std::string flipped = s;
  flipped[0] = flipped[0] == '0' ? '1' : '0';
  std::string macFlipped = s;
  macFlipped.back() = macFlipped.back() == '0' ? '1' : '0';
  // The further values have no dot, no seal after the dot, a seal that is one digit short, or no
  // content at all.
  for (const std::string& bad : {flipped, macFlipped, std::string("abc"), std::string("616263."),
                                 s.substr(0, s.size() - 1), std::string("")})
    EXPECT_FALSE(WSSessionUnseal(bad.c_str(), back)) << bad;
}

TEST_F(Endpoint, SessionCookieSealedSentOnceAndReadBack) {
  std::string jar = dir + "/jar";
  std::string out = exchange(curl("-c " + jar + " " + url("/ws/Calc")), [](HTTPServer& s) {
    // A request without the cookie gives null, which is also what a refused cookie gives further
    // down. The program cannot tell the two apart and starts a new session in both cases.
    EXPECT_EQ(s.getSessionCookieValue(), nullptr);
    // Sends nothing yet: the cookie waits and goes out with the headers of the next response. The
    // path is given without its leading slash and still appears as /ws/Calc.
    s.setSessionCookie("abc", "ws/Calc");
    s.sendEmptyResponse(200, "OK");
  });
  size_t at = out.find("Set-Cookie: VSESSIONID=");
  ASSERT_NE(at, std::string::npos) << out;
  std::string line = out.substr(at, out.find("\r\n", at) - at);
  EXPECT_NE(line.find("; path=/ws/Calc"), std::string::npos) << line;
  EXPECT_NE(line.find("HttpOnly"), std::string::npos) << line;
  EXPECT_NE(line.find("SameSite=Lax"), std::string::npos) << line;
  EXPECT_EQ(line.find("Secure"), std::string::npos) << line;  // plain HTTP
  // "Set-Cookie: VSESSIONID=" is 23 characters long, 12 for the header name and 11 for the cookie
  // name. The value runs from there to the first semicolon, so the position of the semicolon less
  // 23 is its length.
  std::string value = line.substr(23, line.find(';') - 23);
  // Not the state in the clear: the state's part is hexadecimal (the seal
  // after the dot is hexadecimal too, and may hold "abc" by chance).
  EXPECT_EQ(value.substr(0, value.find('.')), "616263") << value;

  std::string got;
  // The sealed value goes back as a client would send it, and the getter returns the state already
  // unsealed.
  out = exchange(curl("-H 'Cookie: VSESSIONID=" + value + "' " + url("/ws/Calc")), [&](HTTPServer& s) {
    got = s.getSessionCookieValue() ? s.getSessionCookieValue() : "(null)";
    s.sendEmptyResponse(200, "OK");
  });
  EXPECT_EQ(got, "abc");
  EXPECT_EQ(out.find("Set-Cookie"), std::string::npos) << out;  // nothing pending

  // The second digit of 616263 is a 1 and becomes 0, which gives 606263: still well-formed
  // hexadecimal, but another state under the old seal. The second value tried is the bare state
  // with no seal.
  std::string tampered = value;
  tampered[1] = tampered[1] == '0' ? '1' : '0';
  for (const std::string& v : {tampered, std::string("abc")}) {
    exchange(curl("-H 'Cookie: VSESSIONID=" + v + "' " + url("/ws/Calc")), [&](HTTPServer& s) {
      got = s.getSessionCookieValue() ? s.getSessionCookieValue() : "(null)";
      s.sendEmptyResponse(200, "OK");
    });
    EXPECT_EQ(got, "(null)") << v;
  }
  // A client cannot claim https from a standalone endpoint.
  out = exchange(curl("-H 'X-Vexmoor-Environment-Variable-HTTPS: on' " + url("/ws/Calc")), [](HTTPServer& s) {
    // The header has a meaning when an application-server proxy sends it, as the last test shows.
    // On a standalone endpoint it comes from the client itself, so it must neither mark the
    // request as secure nor add Secure to the cookie.
    EXPECT_FALSE(s.isSecureRequest());
    s.setSessionCookie("", nullptr);
    s.sendEmptyResponse(200, "OK");
  });
  EXPECT_NE(out.find("Set-Cookie: VSESSIONID="), std::string::npos) << out;
  EXPECT_EQ(out.find("Secure"), std::string::npos) << out;
}

// ---------------------------------------------------------------- header deadline

// A silent client and three that send a byte now and then wait beside a
// normal client, which is served while they are all still connected; past
// the header deadline each of them is answered 408 and closed while the
// endpoint waits for its next request, which the peer sends once it has
// seen all four closed.
TEST_F(Endpoint, SilentAndTricklingClientsDelayNoOne) {
  // The fixture's server is replaced because the time-out is taken from the environment when a
  // server is created. The variable is removed straight afterwards, and the port is read again
  // because the new server chose its own.
  server.reset();
  setenv("QBXWSHEADERTIMEOUT", "1", 1);
  server.reset(HTTPServer::CreateServer(HTTPServer::Standalone, "127.0.0.1", 0));
  unsetenv("QBXWSHEADERTIMEOUT");
  port = std::atoi(std::getenv("QBXAPPSERVER"));
  // The client keeps its four slow connections in lists, so Python does not close them early. The
  // test for "open" uses a non-blocking read: an exception means that no data and no close has
  // arrived yet, after which blocking mode is restored for the later reads.
  std::string script = "import socket, time\n"
                       "port = " + std::to_string(port) + "\n"
                       "def connect(): return socket.create_connection(('127.0.0.1', port), timeout=60)\n"
                       "silent = [connect()]\n"
                       "drips = [connect() for i in range(3)]\n"
                       "for d in drips: d.sendall(b'GET / HTTP/1.1\\r\\n')\n"
                       "s = connect(); s.sendall(b'GET /first HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n')\n"
                       "print(s.recv(4096).split(b'\\r\\n')[0].decode())\n"
                       "for d in drips: d.sendall(b'X')\n"
                       "def still(c):\n"
                       "    c.setblocking(False)\n"
                       "    try: c.recv(1); return 'closed'\n"
                       "    except BlockingIOError: return 'open'\n"
                       "    finally: c.setblocking(True)\n"
                       "print(' '.join(still(c) for c in silent + drips))\n"
                       "for c in silent + drips: print(c.recv(4096).split(b'\\r\\n')[0].decode())\n"
                       "s = connect(); s.sendall(b'GET /done HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n'); s.recv(4096)\n";
  std::string path = dir + "/clients.py";
  std::ofstream(path) << script;
  auto peer = std::async(std::launch::async, [path] { return nwxtest::run("python3 " + path + " 2>&1"); });
  std::string served;
  // Two requests from one client need this loop instead of exchange(). The second wait is the one
  // during which the deadline passes, so the 408 answers are sent from within beginRequest and do
  // not make it return.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(server->beginRequest(-1));
    served += std::string(server->getRequestURL()->getDocument()) + " ";
    server->sendEmptyResponse(200, "OK");
    server->endRequest(true);
  }
  EXPECT_EQ(served, "/first /done ");
  std::string late = "HTTP/1.1 408 Request Time-out\n";
  // One line for the normal client, one with the state of the four slow ones at that moment, then
  // four refusals. The whole output is compared, so an extra or missing answer would show.
  EXPECT_EQ(peer.get(), "HTTP/1.1 200 OK\nopen open open open\n" + late + late + late + late);
}

// 256 clients that connect and say nothing do not keep a normal client out.
TEST_F(Endpoint, ManyIdleClientsLeaveRoomForOthers) {
  // The list keeps the 256 sockets open until the script ends. The request uses HTTP/1.0, which
  // needs no Host header, and the answer is given in the same version.
  std::string cmd = "python3 -c \"import socket\n"
                    "idle = [socket.create_connection(('127.0.0.1', " + std::to_string(port) + ")) for i in range(256)]\n"
                    "s = socket.create_connection(('127.0.0.1', " + std::to_string(port) + "), timeout=60)\n"
                    "s.sendall(b'GET /last HTTP/1.0\\r\\n\\r\\n')\n"
                    "print(s.recv(4096).split(b'\\r\\n')[0].decode())\n\"";
  std::string out = exchange(cmd, [](HTTPServer& s) {
    EXPECT_STREQ(s.getRequestURL()->getDocument(), "/last");
    s.sendEmptyResponse(200, "OK");
  });
  EXPECT_EQ(out, "HTTP/1.0 200 OK\n");
}

// A wait with a time-out ends in time while the clients stay silent; past
// the bound on waiting clients the oldest idle ones make room.
TEST_F(Endpoint, TimedWaitAndTheBoundOnWaitingClients) {
  // Reaches into the implementation, as the limits and the count of waiting clients belong to the
  // listener. The checked cast gives null if the listener is of another type.
  auto* listener = dynamic_cast<transport::TCPServerListener*>(static_cast<HTTPServerImpl*>(server.get())->listener);
  ASSERT_NE(listener, nullptr);
  // The third value is the bound on waiting clients. With 12 connections and a bound of 8, four
  // have to go.
  listener->setRequestLimits(0, 0, 8);
  std::vector<int> idle;
  for (int i = 0; i < 12; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // These connects succeed although no request is being waited for yet, because the system
    // completes connections to a listening socket by itself.
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    idle.push_back(fd);
  }
  bool timedOut = false;
  try {
    // A wait that runs out throws its own exception type and does not return false. During this
    // wait the listener also deals with the 12 connections, so the count is checked after it.
    server->beginRequest(1);
  } catch (transport::ConnectionTimeOutException* e) {
    timedOut = true;
    delete e;
  }
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(listener->getWaitingCount(), 8u);
  // The four oldest, which had sent nothing, were reset: a request they
  // send now cannot meet a clean close and be taken for an empty answer.
  for (int i = 0; i < 4; ++i) {
    char c;
    EXPECT_EQ(recv(idle[i], &c, 1, 0), -1) << i;
    EXPECT_EQ(errno, ECONNRESET) << i;
  }
  // The waiting places are full at this point, so this client can be served only if the idle ones
  // do not block it.
  std::string out = exchange(curl(url("/x")), [](HTTPServer& s) { s.sendEmptyResponse(200, "OK"); });
  EXPECT_NE(out.find("HTTP/1.1 200 OK"), std::string::npos) << out;
  // Closed at the very end, because closing a socket earlier would change the number of waiting
  // clients that the checks rely on.
  for (int fd : idle) close(fd);
}

// A request that never arrives whole stays with the listener: a chunked
// body whose data ends with an empty line, a head longer than the listener
// takes, a declared body of which only a part came. The listener answers
// each (408 once the minimum rate no longer pays for the wait, 431 for the
// head) and the program only ever sees the normal request the client sends
// after reading that answer.
TEST_F(Endpoint, IncompleteRequestsNeverReachTheProgram) {
  auto* listener = dynamic_cast<transport::TCPServerListener*>(static_cast<HTTPServerImpl*>(server.get())->listener);
  ASSERT_NE(listener, nullptr);
  listener->setRequestLimits(1, 1000000, 0);
  struct Case {
    const char* name;
    const char* python;  // the bytes sent, a Python expression
    const char* status;
  };
  // The chunk in the first case is itself a line break, so its data and its end together look like
  // an empty line, but the closing zero chunk is absent. The long head has 16,016 + 50 x 1008 + 8
  // = 66,424 bytes and no single line over 16,016. The last case sends 65,536 of 1,000,000
  // declared bytes.
  const Case cases[] = {
      {"chunked", "b'POST /c HTTP/1.1\\r\\nHost: x\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n2\\r\\n\\r\\n\\r\\n'",
       "HTTP/1.1 408 Request Time-out"},
      {"long head",
       "b'GET /' + b'a' * 16000 + b' HTTP/1.1\\r\\n' + b''.join(b'X-%02d: %s\\r\\n' % (i, b'b' * 1000) for i in "
       "range(50)) + b'X-last: '",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"declared length", "b'POST /d HTTP/1.1\\r\\nHost: x\\r\\nContent-Length: 1000000\\r\\n\\r\\n' + b'x' * 65536",
       "HTTP/1.1 408 Request Time-out"},
  };
  for (const Case& c : cases) {
    std::string cmd = "python3 -c \"import socket\n"
                      "s = socket.create_connection(('127.0.0.1', " + std::to_string(port) + "), timeout=30)\n"
                      "s.sendall(" + std::string(c.python) + ")\n"
                      "print(s.recv(4096).split(b'\\r\\n')[0].decode())\n"
                      "n = socket.create_connection(('127.0.0.1', " + std::to_string(port) + "), timeout=30)\n"
                      "n.sendall(b'GET /after HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n')\n"
                      "print(n.recv(4096).split(b'\\r\\n')[0].decode())\n\"";
    // A single beginRequest is made for two connections, so exchange() would fit as well, but here
    // the wait has a limit of 30: if the listener swallowed the second request, the test would end
    // and not hang.
    auto peer = std::async(std::launch::async, [cmd] { return nwxtest::run(cmd + " 2>&1"); });
    ASSERT_TRUE(server->beginRequest(30)) << c.name;
    // If the broken request had been handed on, its path or the start of the long one would stand
    // here instead.
    EXPECT_STREQ(server->getRequestURL()->getDocument(), "/after") << c.name;
    server->sendEmptyResponse(200, "OK");
    server->endRequest(true);
    EXPECT_EQ(peer.get(), std::string(c.status) + "\nHTTP/1.1 200 OK\n") << c.name;
  }
}

// Trailer fields have the HTTP layer's bounds in the listener: a trailer
// line of 16,384 bytes and a block of 65,536 (every line end counted) reach
// the program, whose read of the body takes them in; one byte more, or a
// block the size the listener let through before (65,536 bytes of field
// lines and the closing CR LF), is answered 431 by the listener and the
// program never sees it (the next request it takes is a normal client's).
TEST_F(Endpoint, TrailersPastTheLayersBoundsNeverReachTheProgram) {
  // Field lines "X-Tnn: vvv" of at most longest bytes each (line end
  // left out), block bytes in all with the empty line.
  auto trailer = [](size_t longest, size_t block) {
    std::string out;
    // Two bytes are set aside for the empty line that closes the block; left counts what remains
    // for field lines, line ends included.
    size_t left = block - 2;
    for (int k = 0; left > 0; ++k) {
      size_t n = std::min(longest, left - 2);
      // A further line needs at least 9 bytes: 7 for the name with colon and blank, and 2 for the
      // line end. If fewer would remain, this line gives up 9. With 16,390 left and lines of
      // 16,384, 4 would remain; shortening to 16,375 leaves 13, enough for a last line with a
      // value of 4.
      if (left - (n + 2) > 0 && left - (n + 2) < 9) n -= 9;
      char name[16];
      std::snprintf(name, sizeof name, "X-T%02d: ", k);
      // The value fills the line up to exactly n bytes, so the line and block sizes come out as
      // asked.
      out += name + std::string(n - std::strlen(name), 'v') + "\r\n";
      left -= n + 2;
    }
    return out + "\r\n";
  };
  // The sizes in the line rows add 2 for the line end and 2 for the closing empty line: 16,384
  // becomes a block of 16,388. In the last row 65,538 less the closing 2 leaves field lines of
  // exactly 65,536.
  struct Case {
    const char* label;
    std::string trailer;
    const char* status;  // what the client reads
  } cases[] = {
      {"line 16384", trailer(16384, 16386 + 2), "HTTP/1.1 200 OK"},
      {"line 16385", trailer(16385, 16387 + 2), "HTTP/1.1 431 Request Header Fields Too Large"},
      {"line 40000", trailer(40000, 40002 + 2), "HTTP/1.1 431 Request Header Fields Too Large"},
      {"block 65535", trailer(16384, 65535), "HTTP/1.1 200 OK"},
      {"block 65536", trailer(16384, 65536), "HTTP/1.1 200 OK"},
      {"block 65537", trailer(16384, 65537), "HTTP/1.1 431 Request Header Fields Too Large"},
      {"field lines 65536", trailer(16384, 65538), "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  auto ask = [this](const std::string& request) {
    int fd = nwxtest::connectLoopback(port);
    EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buf[4096];
    // Reads until the server closes the connection, which it does after a response here, and keeps
    // the status line alone.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
    close(fd);
    return answer.substr(0, answer.find("\r\n"));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string request = "POST /t HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n" + c.trailer;
    // The normal client comes once the first has its answer.
    auto client = std::async(std::launch::async, [&] {
      // The two requests run strictly one after the other on this thread. The lambda refers to
      // local variables of the loop; the future is declared after the request text, and its
      // destructor waits for the thread, so the text is still there even when an ASSERT leaves the
      // test early.
      std::string first = ask(request);
      return first + "\n" + ask("GET /after HTTP/1.1\r\nHost: x\r\n\r\n");
    });
    std::vector<std::string> seen;
    // Runs once if the listener refused the first request and twice if it let it through. The
    // normal request ends the loop in both cases, so a refusal cannot leave the test waiting.
    for (;;) {
      ASSERT_TRUE(server->beginRequest(30));
      seen.push_back(server->getRequestURL()->getDocument());
      if (seen.back() == "/t") {
        std::string body;
        unsigned char buf[512];
        // The body has to be read to its end before the trailer is asked for, since the trailer
        // fields follow the last chunk and are taken in by this read.
        for (int n; (n = server->readFromStream(buf, sizeof buf)) > 0;) body.append(reinterpret_cast<char*>(buf), n);
        EXPECT_EQ(body, "abc");
        bool found = false;
        const char* value = server->getRequestHeader("X-T00", found);
        // The first field has a 16,384-byte line in the accepted rows, which leaves 16,377 bytes
        // for its value. The check for more than 9000 shows that the value was not dropped or cut
        // short.
        EXPECT_TRUE(found && value && std::strlen(value) > 9000);
      }
      server->sendEmptyResponse(200, "OK");
      server->endRequest(true);
      if (seen.back() == "/after") break;
    }
    const std::vector<std::string> served = {"/t", "/after"}, refused = {"/after"};
    // What the program saw is compared with what the client was told: a 200 goes with both paths,
    // a 431 with the second alone.
    EXPECT_EQ(seen, std::strcmp(c.status, "HTTP/1.1 200 OK") == 0 ? served : refused);
    EXPECT_EQ(client.get(), std::string(c.status) + "\nHTTP/1.1 200 OK");
  }
}

// ---------------------------------------------------------------- HTTP variables

class HttpVariables : public Endpoint {
 protected:
  // Builds on the base fixture, which has to be up first; TearDown releases the attributes before
  // the base takes the server and libraries down.
  void SetUp() override {
    Endpoint::SetUp();
    myStack_init();
    RunnerInterface::CreateAttributes();
  }
  void TearDown() override {
    RunnerInterface::ReleaseAttributes();
    Endpoint::TearDown();
  }
  // The members are used by position, not by name. For the request they are the method, the URL
  // and the headers; for the response the status, its description and the headers. One type serves
  // both.
  static FieldType* type() {
    return T::Record({{"a", T::String()},
                      {"b", T::String()},
                      {"headers", T::DynamicArray(T::Record({{"name", T::String()}, {"value", T::String()}}))}});
  }
  // The member interface is a handle that has to be destroyed after use; the text stays in the
  // record.
  static void set(const FieldInterface& record, int i, const char* text) {
    FieldInterface m = record.createRecordMember(i);
    m.assignString(text);
    m.destroy();
  }
  static std::string get(const FieldInterface& record, int i) {
    FieldInterface m = record.createRecordMember(i);
    // A null member is given as a marker text so that it differs from an empty one.
    std::string s = m.isNull() ? "(null)" : m.getString();
    m.destroy();
    return s;
  }
};

TEST_F(HttpVariables, RequestInAndStatusAndHeadersOut) {
  Var in(type()), outVar(type());
  FieldInterface input(in, false), output(outVar, false);
  std::string method, path, firstHeader;
  int headerCount = 0;
  std::string out = exchange(curl("-H 'X-Req: 1' -d 'q' '" + url("/ws/svc?a=1") + "'"), [&](HTTPServer& s) {
    // Fills the input record from the request and ties the output record to the response, so it
    // comes before both are used.
    s.initHTTPHandler(input, output);
    StringBuffer* b = s.readTextRequest();
    StringBuffer_free(b);
    method = get(input, 0);
    path = get(input, 1);
    FieldInterface headers = input.createRecordMember(2);
    headerCount = headers.getDynamicArrayNbElements(1);
    FieldInterface row = headers.createArrayElement(0);
    firstHeader = get(row, 0) + "=" + get(row, 1);
    row.destroy();
    headers.destroy();

    set(output, 0, " 201");
    set(output, 1, "Created");
    FieldInterface oh = output.createRecordMember(2);
    // Just the first row may reach the client. The second has a colon inside its name, the third a
    // line break in its value that would begin a header of its own; both are dropped whole and not
    // repaired.
    struct {
      const char* name;
      const char* value;
    } rows[] = {{"X-Id", "7"}, {"X-Bad:Name", "1"}, {"X-Split", "a\r\nInjected: 1"}};
    for (int i = 0; i < 3; i++) {
      FieldInterface r = oh.createArrayElement(i);
      set(r, 0, rows[i].name);
      set(r, 1, rows[i].value);
      r.destroy();
    }
    oh.destroy();
    // The output record is complete by now. Its status 201 and "Created" replace the 200 and "OK"
    // given to the send call below; the blank before the number does no harm.
    s.initResponse();
    s.sendEmptyResponse(200, "OK");
    // Empties both records, which is why the test copies the request's values out beforehand.
    s.finiHTTPHandler();
  });
  EXPECT_EQ(method, "POST");
  EXPECT_EQ(path, "/ws/svc?a=1");
  // A lower limit, as curl adds headers of its own and their number may vary.
  EXPECT_GE(headerCount, 3);
  EXPECT_EQ(firstHeader.rfind("Host=127.0.0.1:", 0), 0u) << firstHeader;
  EXPECT_NE(out.find("HTTP/1.1 201 Created"), std::string::npos) << out;
  EXPECT_TRUE(hasLine(out, "X-Id: 7")) << out;
  EXPECT_EQ(out.find("X-Bad"), std::string::npos) << out;
  EXPECT_EQ(out.find("Injected"), std::string::npos) << out;
  // Emptied after the service.
  EXPECT_EQ(get(input, 0), "(null)");
  EXPECT_EQ(get(output, 1), "(null)");
}

TEST_F(HttpVariables, DescriptionWithALineBreakIsIgnored) {
  Var outVar(type());
  FieldInterface output(outVar, false);
  std::string out = exchange(curl(url("/ws/svc")), [&](HTTPServer& s) {
    // A null input means that the program wants no request data; the output record works without
    // it.
    s.initHTTPHandler(FieldInterface::Null, output);
    set(output, 0, "202");
    set(output, 1, "Accepted\r\nX-Evil: 1");
    s.initResponse();
    s.sendEmptyResponse(200, "OK");
    s.finiHTTPHandler();
  });
  // The status and its description are judged apart: 202 is kept, while the refused description
  // falls back to the "OK" passed to sendEmptyResponse.
  EXPECT_NE(out.find("HTTP/1.1 202 OK\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("X-Evil"), std::string::npos) << out;
}

// Leading blanks and a sign are accepted, and reading stops at the first character that is no
// digit: "  404x" gives 404. Text without a number gives 0. The range is not checked here, so 7
// and -3 come back as they are.
TEST(HttpVariablesStatus, TextToStatus) {
  struct {
    const char* text;
    int status;
  } cases[] = {{"201", 201}, {"  404x", 404}, {"+7", 7}, {"-3", -3}, {"abc", 0}, {"", 0}};
  for (auto& c : cases) EXPECT_EQ(HTTPServerHandlerParseStatus(c.text), c.status) << c.text;
}

// ---------------------------------------------------------------- application server

// A fake application-server proxy: it listens, prints its port, takes the
// endpoint's connection and sends requests on it one after the other,
// printing each response's status line and the headers that matter.
const char* kProxyScript = R"PY(
import socket, sys
ls = socket.socket(); ls.bind(('127.0.0.1', 0)); ls.listen(1)
print(ls.getsockname()[1], flush=True)
c, _ = ls.accept(); c.settimeout(60)
f = c.makefile('rb')
def exchange(req):
    c.sendall(req)
    status = f.readline().decode().strip()
    headers = {}
    while True:
        l = f.readline().decode()
        if l in ('\r\n', ''): break
        k, v = l.split(':', 1); headers[k.strip().lower()] = v.strip()
    body = f.read(int(headers.get('content-length', '0')))
    print(status, '|', headers.get('x-vexmoor-web-service', '-')[:10], '|', headers.get('connection', '-'), '|',
          'Secure' in headers.get('set-cookie', '-'), '|', body.decode(), flush=True)
exchange(b'POST /ws/a HTTP/1.1\r\nHost: p\r\nContent-Length: 10\r\n\r\n0123456789')
exchange(b'POST /ws/b HTTP/1.1\r\nHost: p\r\nX-Vexmoor-Environment-Variable-HTTPS: on\r\nContent-Type: text/plain\r\n'
         b'Content-Length: 5\r\n\r\nhello')
exchange(b'GET /ws/c HTTP/1.0\r\n\r\n')
)PY";

// In this mode the endpoint does not listen but connects to the proxy, so the proxy has to run
// before the server is created. The three requests then arrive on that one connection, and a byte
// left over from one would spoil the next.
TEST(ApplicationServer, RequestsFollowEachOtherOnOneConnection) {
  ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
  std::string dir = tempDir();
  std::ofstream(dir + "/proxy.py") << kProxyScript;
  FILE* proxy = popen(("python3 " + dir + "/proxy.py").c_str(), "r");
  ASSERT_NE(proxy, nullptr);
  char line[256];
  // Blocks until the script has printed its port, which it does after listen(); from then on the
  // connection can be made.
  ASSERT_NE(fgets(line, sizeof line, proxy), nullptr);  // the port: the proxy listens
  std::unique_ptr<HTTPServer> s(HTTPServer::CreateServer(HTTPServer::ApplicationServer, "127.0.0.1", std::atoi(line)));
  EXPECT_EQ(s->getMode(), HTTPServer::ApplicationServer);

  // 1: refused without reading the body; the connection stays positioned.
  ASSERT_TRUE(s->beginRequest(-1));
  // The ten body bytes are still unread at this point. Ending the request has to get past them,
  // otherwise the next one would appear to begin with 0123456789.
  s->respondError(400, "Bad request", nullptr, nullptr);
  s->endRequest(true);
  // 2: read and answered, with a session cookie over the proxy's https.
  ASSERT_TRUE(s->beginRequest(-1));
  // The proxy reports https through a header, and in this mode that counts. It is also the reason
  // why the cookie below carries Secure.
  EXPECT_TRUE(s->isSecureRequest());
  s->checkRestRequest();
  StringBuffer* b = s->readTextRequest();
  ASSERT_NE(b, nullptr);
  std::string text(b->str, static_cast<size_t>(b->len));
  StringBuffer_free(b);
  MyString* reply = mystr_create(("got " + text).c_str());
  // Set before the response, because the cookie travels in its headers.
  s->setSessionCookie("st", "/ws/b");
  s->sendTextResponse(reply, 200, "OK", nullptr, nullptr, SinglePart);
  s_free(&reply);
  s->endRequest(true);
  // 3: HTTP/1.0 keeps the connection.
  ASSERT_TRUE(s->beginRequest(-1));
  s->sendEmptyResponse(200, "OK");
  s->endRequest(true);

  // Collects the remaining output until the script ends, which it does after its third exchange.
  // pclose then gives the exit status, so a Python error fails the test too.
  std::string out;
  while (fgets(line, sizeof line, proxy)) out += line;
  EXPECT_EQ(pclose(proxy), 0) << out;
  // The fields are status line, server name cut to ten characters, Connection header, whether the
  // cookie has Secure, and body. Under HTTP/1.0 a connection closes unless keep-alive is stated,
  // hence the header in the third line alone.
  EXPECT_EQ(out,
            "HTTP/1.1 400 Bad request | NWX Server | - | False | \n"
            "HTTP/1.1 200 OK | NWX Server | - | True | got hello\n"
            "HTTP/1.0 200 OK | NWX Server | keep-alive | False | \n");
  // A dropped connection is made again by the next wait: the proxy no
  // longer listens, so after five refused attempts it is gone.
  s->kill();
  try {
    // Unlike a killed standalone server, this one tries to reconnect, and it fails with an
    // exception of its own type rather than with a time-out.
    s->beginRequest(60);
    ADD_FAILURE();
  } catch (transport::ConnectionShutDownException* e) {
    EXPECT_STREQ(e->getMessage(), "Connection to Application Server is closed, unable to process request.");
    delete e;
  }
  // Destroyed by hand so that it is gone before the libraries are shut down; left to the end of
  // the scope, it would outlive them.
  s.reset();
  ConverterDefaultFinalize();
  qbxXmlLibTerminate();
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
