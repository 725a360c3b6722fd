// The streaming SOAP engines end to end: the dispatcher on 127.0.0.1 serves
// fixture envelopes posted by Python's http.client, the operations are C++
// callbacks reached through the interpreter's invocation hook, and every
// fault tree is validated by xmllint against the local envelope schemas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "Converter.h"
#include "QbxXml.h"
#include "QbxXmlLib.h"
#include "TypeInterface.h"
#include "myField.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "typebuilder.h"
#include "testprogram.h"
#include "webservice/WSEngine.h"
#include "XMLImplementation.h"
#include "webservice/WSFaultHandler.h"
#include "webservice/WSRepository.h"
#include "webservice/WSServer.h"
#include "webservice/WSService.h"
#include "../nwx_test_util.h"
#include "handlercall.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;

namespace {

const char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kSoap12[] = "http://www.w3.org/2003/05/soap-envelope";

// The callbacks behind the operations' functions.
std::map<QbxFunction*, std::function<int()>>& callbacks() {
  static std::map<QbxFunction*, std::function<int()>> m;
  return m;
}
int invokeCallback(QbxFunction* f, int) {
  auto it = callbacks().find(f);
  return it == callbacks().end() ? 0 : it->second();
}

std::string textOf(Field f) {
  if (!f.type || field_is_null(&f)) return "NULL";
  return field_to_string(&f)->chars;
}

// Posts one body and prints status line, content type, Set-Cookie and body;
// a cut answer prints the exception's class.
const char kPost[] = R"PY(
import sys, http.client
port, path, ctype, action, body = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], open(sys.argv[5], 'rb').read()
headers = {'Content-Type': ctype}
if action != '-':
    headers['SOAPAction'] = action
if len(sys.argv) > 6:
    headers['Cookie'] = sys.argv[6]
c = http.client.HTTPConnection('127.0.0.1', int(port), timeout=60)
c.request('POST', path, body, headers)
try:
    r = c.getresponse()
    data = r.read()
except Exception as e:
    print('ERROR', type(e).__name__)
    sys.exit(0)
print(r.status, r.reason)
print(r.getheader('Content-Type'))
print(r.getheader('Set-Cookie') or '')
sys.stdout.write(data.decode('utf-8', 'replace'))
)PY";

std::string env11(const std::string& header, const std::string& body) {
  return std::string("<?xml version=\"1.0\"?><S:Envelope xmlns:S=\"") + kSoap11 +
         "\" xmlns:E=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:w=\"http://www.w3.org/2005/08/addressing\">" +
         (header.empty() ? "" : "<S:Header>" + header + "</S:Header>") + "<S:Body>" + body + "</S:Body></S:Envelope>";
}
std::string env12(const std::string& header, const std::string& body) {
  return std::string("<?xml version=\"1.0\"?><S:Envelope xmlns:S=\"") + kSoap12 +
         "\" xmlns:w=\"http://www.w3.org/2005/08/addressing\">" +
         (header.empty() ? "" : "<S:Header>" + header + "</S:Header>") + "<S:Body>" + body + "</S:Body></S:Envelope>";
}
const char kEcho[] = "<EchoRequest xmlns=\"urn:calc\"><a>7</a><s>hi</s></EchoRequest>";

class SoapStax : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
    myStack_init();
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
    qbxtest::installDetailRecorder();
    previousInvoke = qbxFunction_invoke;
    qbxFunction_invoke = invokeCallback;
    char t[] = "/tmp/wssoapstaxXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    post = file("post.py", kPost);
    setenv("QBXAPPSERVER", "0", 1);
    WSEngine* engine = WSEngine::Instance();
    engine->repository = new WSRepository();
    engine->server = new WSServer();
    server = engine->server;
    ASSERT_EQ(server->start(), 0);
    port = std::atoi(std::getenv("QBXAPPSERVER"));
  }
  void TearDown() override {
    WSEngine::ReleaseSingleton();
    XMLImplementation::ReleaseSingleton();
    callbacks().clear();
    qbxFunction_invoke = previousInvoke;
    mylogSetRt(nullptr);
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
    ConverterDefaultFinalize();
    qbxXmlLibTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }

  static FieldInterface F(const Var& v) { return FieldInterface(v.field(), false); }

  FunctionInterface function(const char* name, std::function<int()> body) {
    QbxFunction* f = qbxtest::prog::native(name, 0, 0, nullptr);
    callbacks()[f] = std::move(body);
    return FunctionInterface(f);
  }

  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  struct Answer {
    int code;
    std::string status, type, cookie, body;
  };
  // Posts the body while the dispatcher serves one request.
  Answer exchange(const std::string& path, int version, const char* action, const std::string& body,
                  const std::string& cookie = "") {
    std::string ctype = version == 1 ? "text/xml; charset=utf-8"
                                     : std::string("application/soap+xml; charset=utf-8") +
                                           (action ? std::string("; action=\"") + action + "\"" : "");
    std::string bodyFile = file("body.xml", body);
    std::string cmd = "python3 '" + post + "' " + std::to_string(port) + " '" + path + "' '" + ctype + "' '" +
                      (version == 1 && action ? std::string("\"") + action + "\"" : "-") + "' '" + bodyFile + "'" +
                      (cookie.empty() ? "" : " '" + cookie + "'") + " 2>&1";
    auto peer = std::async(std::launch::async, [cmd] { return nwxtest::run(cmd); });
    Answer a;
    a.code = server->processServices(-1);
    std::string out = peer.get();
    size_t p1 = out.find('\n'), p2 = out.find('\n', p1 + 1), p3 = out.find('\n', p2 + 1);
    a.status = out.substr(0, p1);
    if (p3 != std::string::npos) {
      a.type = out.substr(p1 + 1, p2 - p1 - 1);
      a.cookie = out.substr(p2 + 1, p3 - p2 - 1);
      a.body = out.substr(p3 + 1);
    }
    return a;
  }

  // Whether xmllint accepts the body against the version's envelope schema.
  bool valid(int version, const std::string& body) {
    std::string xsd = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/" +
                      (version == 1 ? "soap11-envelope.xsd" : "soap12-envelope.xsd");
    std::string path = file("answer.xml", body);
    std::string out = nwxtest::run("xmllint --nonet --noout --schema '" + xsd + "' '" + path + "' 2>&1");
    return out.find(" validates") != std::string::npos;
  }

  // The service Calc (both versions, namespace urn:calc): Echo (request-
  // response, SOAPAction "urn:echo"), Notify (one-way), Secure (input headers
  // A then B), Fail (sets the fault the test asks for).
  WSService* calc() {
    WSService* s = WSService::CreateWebService("Calc", "urn:calc");
    s->soap11 = s->soap12 = true;
    s->createHeader(F(hA), false);
    s->createHeader(F(hB), false);
    s->createFault(F(faultVar), false);
    auto echo = [this] {
      Field a = out.member(0), t = out.member(1);
      qbxtest::setText(&a, textOf(in.member(0)).c_str());
      qbxtest::setText(&t, textOf(in.member(1)).c_str());
      calls++;
      for (int i = 0; i < returned; i++) qbx_pushInt(i);
      return returned;
    };
    std::unique_ptr<WSSoapOperationConfiguration> c(
        WSSoapOperationConfiguration::CreateSoapDocumentMethod(function("echo", echo), "Echo", F(in), F(out)));
    s->addSoapOperation(c.get(), "urn:echo");
    c.reset(WSSoapOperationConfiguration::CreateOneWaySoapDocumentMethod(function("notify", [this] {
      calls++;
      return 0;
    }), "Notify", F(note)));
    s->addSoapOperation(c.get(), "urn:notify");
    c.reset(WSSoapOperationConfiguration::CreateSoapDocumentMethod(function("secure", echo), "Secure", F(sec), F(out)));
    c->addInputHeader(F(hA));
    c->addInputHeader(F(hB));
    s->addSoapOperation(c.get(), nullptr);
    c.reset(WSSoapOperationConfiguration::CreateSoapDocumentMethod(function("fail", [this] {
      if (onFail) onFail(*server->getFaultHandler());
      return 0;
    }), "Fail", F(failIn), F(out)));
    c->addFault(F(faultVar), nullptr);
    s->addSoapOperation(c.get(), "urn:fail");
    WSEngine::Instance()->repository->registerWebService(s);
    return s;
  }

  WSServer* server = nullptr;
  int port = 0;
  std::string dir, post;
  int (*previousInvoke)(QbxFunction*, int) = nullptr;
  int calls = 0;
  int returned = 0;
  std::function<void(WSFaultHandler&)> onFail;
  Var in{T::Record({{"a", T::Int()}, {"s", T::String()}})};
  Var out{T::Record({{"a", T::Int()}, {"s", T::String()}})};
  Var note{T::Record({{"a", T::Int()}, {"s", T::String()}}).attr("xmlname", "Note")};
  Var sec{T::Record({{"a", T::Int()}, {"s", T::String()}}).attr("xmlname", "SecureRequest")};
  Var failIn{T::Record({{"x", T::Int()}}).attr("xmlname", "FailRequest")};
  Var hA{T::Varchar(20).attr("xmlname", "A").attr("xmlnamespace", "urn:h")};
  Var hB{T::Varchar(20).attr("xmlname", "B").attr("xmlnamespace", "urn:h")};
  Var faultVar{T::Record({{"why", T::String()}}).attr("xmlname", "Oops").attr("xmlnamespace", "urn:err")};
};

}  // namespace

// The normal answers of both versions and the one-way answer.
TEST_F(SoapStax, EchoAndOneWay) {
  calc();
  Answer a = exchange("/ws/Calc", 1, "urn:echo", env11("", kEcho));
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.status, "200 OK");
  EXPECT_EQ(a.type.rfind("text/xml", 0), 0u) << a.type;
  EXPECT_NE(a.body.find("EchoResponse"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find(">7<"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find(">hi<"), std::string::npos) << a.body;
  EXPECT_TRUE(valid(1, a.body)) << a.body;
  // The operation's variables are NULL again after the answer.
  EXPECT_EQ(textOf(in.member(0)), "NULL");
  EXPECT_EQ(textOf(out.member(1)), "NULL");

  a = exchange("/ws/Calc", 2, nullptr, env12("", kEcho));
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.status, "200 OK");
  EXPECT_EQ(a.type.rfind("application/soap+xml", 0), 0u) << a.type;
  EXPECT_NE(a.body.find(kSoap12), std::string::npos) << a.body;
  EXPECT_TRUE(valid(2, a.body)) << a.body;

  a = exchange("/ws/Calc", 1, "urn:notify", env11("", "<Note xmlns=\"urn:calc\"><a>1</a><s>x</s></Note>"));
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.status, "202 Accepted");
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(calls, 3);
}
