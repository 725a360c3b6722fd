// HTTP transport of the older SOAP server against real peers on 127.0.0.1:
// a Python client for the standalone mode (HTTP-level refusals, chunked and
// sized bodies, parse failures, the answer's headers) and a Python stand-in
// for the application server (two requests on one connection).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TransportExceptions.h"
#include "soapwrapper/HTTPSOAPServerHelper.h"
#include "soapwrapper/VXM_SOAP.h"
#include "../xml_fixture.h"

using namespace webservice;

namespace {

const char kEnvelope[] =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><m:add xmlns:m=\"urn:op\"/>"
    "</s:Body></s:Envelope>";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string post(const std::string& type, const std::string& body, const std::string& framing = "length") {
  std::string r = "POST /ws/calc HTTP/1.1\r\nHost: x\r\nSOAPAction: \"urn:op#add\"\r\n";
  if (!type.empty()) r += "Content-Type: " + type + "\r\n";
  if (framing == "length") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (framing == "chunked") {
    std::ostringstream hex;
    hex << std::hex << body.size();
    return r + "Transfer-Encoding: chunked\r\n\r\n" + hex.str() + "\r\n" + body + "\r\n0\r\n\r\n";
  }
  return r + "\r\n" + body;
}

class HTTPSOAPServerHelperTest : public xmltest::XmlFixture {
 protected:
  // Starts the Python client on the request; the caller serves it, then waits.
  pid_t client(int port, const std::string& request) {
    std::string in = file("req-" + std::to_string(++counter), request);
    out = dir + "/resp-" + std::to_string(counter);
    pid_t pid = fork();
    if (pid == 0) {
      std::string script = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/soap_peer.py";
      std::string p = std::to_string(port);
      execlp("timeout", "timeout", "300", "python3", script.c_str(), "client", p.c_str(), in.c_str(), out.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  std::string answer(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return readFile(out);
  }
  std::string out;
};

// Refusals at the HTTP level: the answer's status line, and no request.
TEST_F(HTTPSOAPServerHelperTest, RefusedRequests) {
  std::unique_ptr<HTTPSOAPServerHelper> h(HTTPSOAPServerHelper::CreateServer(0, nullptr, 0));
  int port = h->getPort();
  ASSERT_GT(port, 0);
  struct Row {
    std::string request;
    std::string statusLine;
  } rows[] = {
      {"GET /ws/calc HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
      {post("", kEnvelope), "HTTP/1.1 400 Content-type not present"},
      {post("application/soap+xml", kEnvelope), "HTTP/1.1 400 Content-type not text/xml"},
      {post("text/xml", ""), "HTTP/1.1 411 Content-length not valid"},
      {post("text/xml", kEnvelope, "none"), "HTTP/1.1 400 Content-length is missing"},
      {post("text/xml; charset=", kEnvelope), "HTTP/1.1 400 No acceptable charset"},
  };
  for (const Row& r : rows) {
    pid_t pid = client(port, r.request);
    EXPECT_EQ(h->getRequest(60), nullptr);
    std::string a = answer(pid);
    EXPECT_EQ(a.substr(0, a.find("\r\n")), r.statusLine) << r.request;
  }
}

// Sized and chunked envelopes are served; the answer is text/xml UTF-8 with
// the identification header; bodies that are no envelope raise the parse error.
TEST_F(HTTPSOAPServerHelperTest, EnvelopesServedAndParseErrors) {
  std::unique_ptr<HTTPSOAPServerHelper> h(HTTPSOAPServerHelper::CreateServer(0, nullptr, 0));
  int port = h->getPort();
  for (const char* framing : {"length", "chunked"}) {
    pid_t pid = client(port, post("text/xml; charset=utf-8", kEnvelope, framing));
    HTTPSOAPServerHelper::Request* r = h->getRequest(60);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->path, "/ws/calc");
    EXPECT_STREQ(r->soapAction, "\"urn:op#add\"");
    VXM_SOAPBody* body = r->envelope->getFirstBody();
    EXPECT_STREQ(body->getFirstEntry()->getEntryName(), "add");
    delete r->envelope;
    VXM_SOAPEnvelope response(VXM_SOAPObject::RPCStyle, VXM_SOAPObject::SOAP11);
    response.createRPCSOAPFault(VXM_SOAPObject::ServerFault, "boom", nullptr, VXM_SOAPObject::SOAP11);
    h->respond(&response, 500, "OK");
    std::string a = answer(pid);
    EXPECT_EQ(a.substr(0, a.find("\r\n")), "HTTP/1.1 500 OK");
    EXPECT_NE(a.find("Content-Type: text/xml; charset=UTF-8\r\n"), std::string::npos) << a;
    EXPECT_NE(a.find("Server: NWX Server\r\n"), std::string::npos) << a;
    EXPECT_NE(a.find("<faultstring>boom</faultstring>"), std::string::npos) << a;
  }
  struct Row {
    std::string body;
    std::string error;
  } rows[] = {
      {"<a><b></a>", "-15599"},
      {"<Envelope/>", "-15599 No SOAP namespace found"},
  };
  for (const Row& row : rows) {
    pid_t pid = client(port, post("text/xml", row.body));
    std::string got;
    try {
      h->getRequest(60);
    } catch (VXM_SOAPException* e) {
      got = std::to_string(e->getCode()) + (row.error.size() > 6 ? std::string(" ") + e->getMessage() : "");
      delete e;
    }
    h->close();
    answer(pid);
    EXPECT_EQ(got, row.error);
  }
  // No client waiting: the time-out at once.
  std::string timedOut;
  try {
    h->getRequest(0);
  } catch (transport::ConnectionTimeOutException* e) {
    timedOut = e->getMessage() ? e->getMessage() : "";
    delete e;
  }
  EXPECT_NE(timedOut.find("Timeout reached."), std::string::npos);
  EXPECT_THROW(
      {
        try {
          HTTPSOAPServerHelper::CreateServer(7, nullptr, 0);
        } catch (transport::HTTPServerException* e) {
          delete e;
          throw 1;
        }
      },
      int);
}

// Behind the application server: a refused request (its body discarded)
// and a served one back to back on one connection.
TEST_F(HTTPSOAPServerHelperTest, ApplicationServerConnection) {
  std::string refused = file("r1", post("application/soap+xml", kEnvelope));
  std::string served = file("r2", post("text/xml", kEnvelope));
  std::string result = dir + "/proxy.out";
  std::string script = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/soap_peer.py";
  // The peer prints its port, and ends once the connection closed: pclose waits for that.
  FILE* peer = popen(("timeout 300 python3 '" + script + "' proxy '" + result + "' '" + refused + "' '" + served + "'")
                         .c_str(),
                     "r");
  ASSERT_NE(peer, nullptr);
  int port = 0;
  ASSERT_EQ(std::fscanf(peer, "port %d", &port), 1);
  std::unique_ptr<HTTPSOAPServerHelper> h(HTTPSOAPServerHelper::CreateServer(1, "127.0.0.1", port));
  EXPECT_EQ(h->getMode(), 1);
  EXPECT_EQ(h->getRequest(60), nullptr);
  HTTPSOAPServerHelper::Request* r = h->getRequest(60);
  ASSERT_NE(r, nullptr);
  delete r->envelope;
  VXM_SOAPEnvelope response(VXM_SOAPObject::RPCStyle, VXM_SOAPObject::SOAP11);
  delete response.createBody()->createEntry("urn:op", "addResponse");
  h->respond(&response, 200, "OK");
  h->close();
  pclose(peer);
  std::string report = readFile(result);
  EXPECT_EQ(report.substr(0, report.find('\n')), "400 Content-type not text/xml") << report;
  size_t second = report.find("====");
  ASSERT_NE(second, std::string::npos) << report;
  EXPECT_EQ(report.substr(second + 4, report.find('\n', second) - second - 4), "200 OK");
  EXPECT_NE(report.find("X-Vexmoor-Web-Service: NWX Server", second), std::string::npos) << report;
  EXPECT_NE(report.find("addResponse", second), std::string::npos) << report;
  // The connection is gone: every later request fails.
  try {
    h->getRequest(1);
    ADD_FAILURE();
  } catch (transport::HTTPServerException* e) {
    EXPECT_STREQ(e->getMessage(), "Connection to As is closed, unable to process request.");
    delete e;
  }
}

}  // namespace
