// The end-to-end fixture of the SOAP engine tests: the real dispatcher on
// 127.0.0.1 (port 0), fixture envelopes posted by Python's http.client,
// operations as C++ callbacks reached through the interpreter's invocation
// hook, answers validated by xmllint against the local envelope schemas.
// Both roads (streaming and tree) build the same service Calc; a road's
// own fixture adds what it needs through registerHandlers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
#include "support.h"

namespace soaptest {

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;

inline constexpr char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char kSoap12[] = "http://www.w3.org/2003/05/soap-envelope";

// The callbacks behind the operations' functions.
inline std::map<QbxFunction*, std::function<int()>>& callbacks() {
  static std::map<QbxFunction*, std::function<int()>> m;
  return m;
}
inline int invokeCallback(QbxFunction* f, int n) {
  auto it = callbacks().find(f);
  if (it != callbacks().end()) return it->second();
  // A native function of a class (the document class methods of the handler road).
  return f->functionC ? f->functionC(n) : 0;
}

inline std::string textOf(Field f) {
  if (!f.type || field_is_null(&f)) return "NULL";
  return field_to_string(&f)->chars;
}

// Posts one body and prints status line, content type, Set-Cookie and body;
// a cut answer prints the exception's class.
inline constexpr char kPost[] = R"PY(
import os, sys, http.client
port, path, ctype, action, body = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], open(sys.argv[5], 'rb').read()
headers = {'Content-Type': ctype}
if os.environ.get('POST_GZIP'):
    import gzip
    body = gzip.compress(body)
    headers['Content-Encoding'] = 'gzip'
if action != '-':
    headers['SOAPAction'] = action
if len(sys.argv) > 6 and sys.argv[6]:
    headers['Cookie'] = sys.argv[6]
if len(sys.argv) > 7:
    headers['Accept'] = sys.argv[7]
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
ctype = r.getheader('Content-Type') or ''
if not ctype.startswith('multipart/'):
    sys.stdout.write(data.decode('utf-8', 'replace'))
    sys.exit(0)
# A multipart answer: each part as "PART <Content-Type> | <Content-ID>", then its content.
import email.parser
m = email.parser.BytesParser().parsebytes(b'Content-Type: ' + ctype.encode() + b'\r\n\r\n' + data)
print('START', m.get_param('start'))
for p in m.get_payload() if m.is_multipart() else []:
    print('PART', p.get('Content-Type'), '|', p.get('Content-ID'))
    print(p.get_payload(decode=True).decode('utf-8', 'replace'))
)PY";

inline std::string env11(const std::string& header, const std::string& body) {
  return std::string("<?xml version=\"1.0\"?><S:Envelope xmlns:S=\"") + kSoap11 +
         "\" xmlns:E=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:w=\"http://www.w3.org/2005/08/addressing\">" +
         (header.empty() ? "" : "<S:Header>" + header + "</S:Header>") + "<S:Body>" + body + "</S:Body></S:Envelope>";
}
inline std::string env12(const std::string& header, const std::string& body) {
  return std::string("<?xml version=\"1.0\"?><S:Envelope xmlns:S=\"") + kSoap12 +
         "\" xmlns:w=\"http://www.w3.org/2005/08/addressing\">" +
         (header.empty() ? "" : "<S:Header>" + header + "</S:Header>") + "<S:Body>" + body + "</S:Body></S:Envelope>";
}
// The declaration after the XML declaration.
inline std::string withDoctype(const std::string& envelope, const std::string& doctype) {
  std::string out = envelope;
  return out.insert(out.find("?>") + 2, doctype);
}
inline constexpr char kEcho[] = "<EchoRequest xmlns=\"urn:calc\"><a>7</a><s>hi</s></EchoRequest>";

class SoapEngineFixture : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
    myStack_init();
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
    qbxtest::installDetailRecorder();
    previousInvoke = qbxFunction_invoke;
    qbxFunction_invoke = invokeCallback;
    char t[] = "/tmp/wssoapXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    post = file("post.py", kPost);
    appServer.set("QBXAPPSERVER", "0");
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

  // The server start writes the port it chose back into QBXAPPSERVER.
  qbxtest::ScopedEnv appServer;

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
                  const std::string& cookie = "", const std::string& contentType = "",
                  const std::string& accept = "") {
    std::string ctype = version == 1 ? "text/xml; charset=utf-8"
                                     : std::string("application/soap+xml; charset=utf-8") +
                                           (action ? std::string("; action=\"") + action + "\"" : "");
    if (!contentType.empty()) ctype = contentType;
    std::string bodyFile = file("body.xml", body);
    std::string cmd = "python3 '" + post + "' " + std::to_string(port) + " '" + path + "' '" + ctype + "' '" +
                      (version == 1 && action ? std::string("\"") + action + "\"" : "-") + "' '" + bodyFile + "'" +
                      " '" + cookie + "'" + (accept.empty() ? "" : " '" + accept + "'") + " 2>&1";
    auto peer = std::async(std::launch::async, [cmd] { return nwxtest::run(cmd); });
    Answer a;
    a.code = server->processServices(-1);
    // What the client's socket did not take at once, the listener sends
    // during the program's next waits, as a serving loop makes them: waits
    // that return at once, until the client has read the whole answer.
    while (peer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      int more = server->processServices(0);
      if (more != -1) ADD_FAILURE() << "a wait while the answer drains returned " << more;
    }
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

  // Whether xmllint accepts every body against the version's envelope schema (one run).
  bool validAll(int version, const std::vector<std::string>& bodies) {
    std::string xsd = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/" +
                      (version == 1 ? "soap11-envelope.xsd" : "soap12-envelope.xsd");
    std::string cmd = "xmllint --nonet --noout --schema '" + xsd + "'";
    for (size_t i = 0; i < bodies.size(); i++) cmd += " '" + file("answer" + std::to_string(i) + ".xml", bodies[i]) + "'";
    std::string out = nwxtest::run(cmd + " 2>&1");
    bool ok = out.find(" fails to validate") == std::string::npos && out.find(" validates") != std::string::npos;
    if (!ok) ADD_FAILURE() << out;
    return ok;
  }
  // Whether xmllint accepts the body against the version's envelope schema.
  bool valid(int version, const std::string& body) {
    std::string xsd = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/" +
                      (version == 1 ? "soap11-envelope.xsd" : "soap12-envelope.xsd");
    std::string path = file("answer.xml", body);
    std::string out = nwxtest::run("xmllint --nonet --noout --schema '" + xsd + "' '" + path + "' 2>&1");
    return out.find(" validates") != std::string::npos;
  }

  // What a road adds to a service before its operations (request handlers).
  virtual void registerHandlers(WSService*, bool /*inputHandler*/) {}

  // The service Calc (both versions, namespace urn:calc): Echo (request-
  // response, SOAPAction "urn:echo"), Notify (one-way), Secure (input headers
  // A then B), Fail (sets the fault the test asks for).
  WSService* calc(bool inputHandler = false) {
    WSService* s = WSService::CreateWebService("Calc", "urn:calc");
    s->soap11 = s->soap12 = true;
    registerHandlers(s, inputHandler);
    s->createHeader(F(hA), false);
    s->createHeader(F(hB), false);
    s->createFault(F(faultVar), false);
    s->createFault(F(faultBad), false);
    auto echo = [this] {
      Field a = out.member(0), t = out.member(1);
      qbxtest::setText(&a, textOf(in.member(0)).c_str());
      qbxtest::setText(&t, textOf(in.member(1)).c_str());
      calls++;
      if (duringEcho) duringEcho();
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
    auto secured = [this] {
      Field a = out.member(0), t = out.member(1);
      qbxtest::setText(&a, textOf(sec.member(0)).c_str());
      qbxtest::setText(&t, textOf(sec.member(1)).c_str());
      return 0;
    };
    c.reset(WSSoapOperationConfiguration::CreateSoapDocumentMethod(function("secure", secured), "Secure", F(sec),
                                                                   F(out)));
    c->addInputHeader(F(hA));
    c->addInputHeader(F(hB));
    c->addOutputHeader(F(hA));
    s->addSoapOperation(c.get(), nullptr);
    c.reset(WSSoapOperationConfiguration::CreateSoapDocumentMethod(function("fail", [this] {
      if (onFail) onFail(*server->getFaultHandler());
      return 0;
    }), "Fail", F(failIn), F(out)));
    c->addFault(F(faultVar), nullptr);
    c->addFault(F(faultBad), nullptr);
    s->addSoapOperation(c.get(), "urn:fail");
    WSEngine::Instance()->repository->registerWebService(s);
    return s;
  }

  // The echo answer of both versions; the operation's variables are NULL
  // again after the answer. Needs calc().
  void echoCases() {
    Answer a = exchange("/ws/Calc", 1, "urn:echo", env11("", kEcho));
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.status, "200 OK");
    EXPECT_EQ(a.type.rfind("text/xml", 0), 0u) << a.type;
    EXPECT_NE(a.body.find("EchoResponse"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find(">7<"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find(">hi<"), std::string::npos) << a.body;
    EXPECT_TRUE(valid(1, a.body)) << a.body;
    EXPECT_EQ(textOf(in.member(0)), "NULL");
    EXPECT_EQ(textOf(out.member(1)), "NULL");

    a = exchange("/ws/Calc", 2, nullptr, env12("", kEcho));
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.status, "200 OK");
    EXPECT_EQ(a.type.rfind("application/soap+xml", 0), 0u) << a.type;
    EXPECT_NE(a.body.find(kSoap12), std::string::npos) << a.body;
    EXPECT_NE(a.body.find(">7<"), std::string::npos) << a.body;
    EXPECT_TRUE(valid(2, a.body)) << a.body;
  }

  // Faults the program sets, in both versions: code and namespace (a new
  // prefix, or the one bound already), the defaults, the detail variable;
  // then a function that returns values (-10).
  void userFaultCases() {
    calc();
    struct Row {
      const char* label;
      const char* code;
      const char* ns;  // null: the version's envelope namespace
      const char* text;
      bool detail;
      const char* in11;
      const char* in12;
    } rows[] = {
        {"code and namespace", "MyCode", "urn:err", "bad thing", false, "err:MyCode</faultcode>", ">err:MyCode<"},
        {"bound namespace", "Client", nullptr, "x", false, ">SOAP-ENV:Client<", ">SOAP-ENV:Client<"},
        {"code without namespace", "MyCode", "", "x", false, ">SOAP-ENV:Server<", ">SOAP-ENV:Receiver<"},
        {"empty string", nullptr, nullptr, "", false, ">Unknown error<", ">Unknown error<"},
        {"detail", "MyCode", "urn:err", "with detail", true, "because", "because"},
    };
    for (const Row& r : rows) {
      for (int version : {1, 2}) {
        onFail = [&](WSFaultHandler& h) {
          const char* ns = r.ns ? r.ns : version == 1 ? kSoap11 : kSoap12;
          if (r.code) h.setFaultCode(r.code, ns);
          h.setFaultString(r.text);
          if (r.detail) {
            // Set while the function runs: the detail variable is reset after each request.
            Field why = faultVar.member(0);
            qbxtest::setText(&why, "because");
            EXPECT_TRUE(h.setFaultDetail(F(faultVar)));
          }
        };
        Answer a = exchange("/ws/Calc", version, "urn:fail",
                            (version == 1 ? env11 : env12)("", "<FailRequest xmlns=\"urn:calc\"><x>1</x></FailRequest>"));
        std::string label = std::string(r.label) + " " + std::to_string(version);
        EXPECT_EQ(a.code, 0) << label;
        EXPECT_EQ(a.status, "500 OK") << label;
        EXPECT_NE(a.body.find(version == 1 ? r.in11 : r.in12), std::string::npos) << label << "\n" << a.body;
        // SOAP 1.2 lists the codes a Value may hold; the program's own code
        // goes there all the same, so only the default code is a valid 1.2 tree.
        if (version == 1 || std::string(r.in12).find("Receiver") != std::string::npos ||
            std::string(r.in12).find("Unknown") != std::string::npos) {
          EXPECT_TRUE(valid(version, a.body)) << label << "\n" << a.body;
        }
        if (r.detail) {
          EXPECT_NE(a.body.find(version == 1 ? "<detail>" : "Detail>"), std::string::npos) << a.body;
        }
      }
    }
    onFail = nullptr;
    returned = 2;
    Answer a = exchange("/ws/Calc", 1, "urn:echo", env11("", kEcho));
    EXPECT_EQ(a.code, -10);
    EXPECT_NE(a.body.find("A 4GL web function cannot have parameters"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("SOAP-ENV:Server"), std::string::npos) << a.body;
    EXPECT_TRUE(valid(1, a.body)) << a.body;
    returned = 0;
  }

  // A flush inside the function sends the answer at once: the engine returns
  // -31 and writes nothing more, even for a fault set after the flush; the
  // next request is served. Needs calc().
  void flushCase() {
    int flushCode = 1;
    duringEcho = [&] {
      flushCode = server->flushWebServiceOutput();
      server->getFaultHandler()->setFaultString("too late");
    };
    Answer a = exchange("/ws/Calc", 1, "urn:echo", env11("", kEcho));
    EXPECT_EQ(flushCode, 0);
    EXPECT_EQ(a.code, -31);
    EXPECT_EQ(a.status, "200 OK");
    EXPECT_NE(a.body.find("EchoResponse"), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("too late"), std::string::npos) << a.body;
    duringEcho = nullptr;
    a = exchange("/ws/Calc", 1, "urn:echo", env11("", kEcho));
    EXPECT_EQ(a.code, 0);
  }

  // An answer the writer cannot complete after its status line was written
  // (an output value with a control character): none of it has left, so it
  // is taken back and the client gets 500 with the writer's text, never a
  // second answer inside the first; the next request is served; the
  // dispatcher returns the road's code (the streaming writer's -17, the tree
  // sender's -8). Needs calc().
  void cutResponseCase(int code) {
    duringEcho = [&] {
      Field t = out.member(1);
      qbxtest::setText(&t, "bad\x01text");
    };
    Answer a = exchange("/ws/Calc", 1, "urn:echo", env11("", kEcho));
    EXPECT_EQ(a.code, code);
    EXPECT_EQ(a.status.rfind("500 ", 0), 0u) << a.status << "\n" << a.body;
    EXPECT_EQ(a.body.find("Envelope"), std::string::npos) << a.body;
    duringEcho = nullptr;
    a = exchange("/ws/Calc", 1, "urn:echo", env11("", kEcho));
    EXPECT_EQ(a.code, 0) << a.body;
  }

  // The session cookie of a service whose state is a simple variable: sealed
  // Set-Cookie of the initiating operation, the state NULL after each answer,
  // the cookie read back; missing, forged, unexpected cookie, state left
  // NULL, a path naming another service (-29).
  void sessionCookieCases() {
    Var state(T::Varchar(40));
    Var sin(T::Record({{"u", T::Int()}})), sout(T::Record({{"v", T::Int()}}));
    WSService* s = WSService::CreateStatefulWebService("Sess", "urn:sess", F(state));
    s->soap11 = true;
    registerHandlers(s, false);
    bool leaveNull = false;
    std::string seen;
    std::unique_ptr<WSSoapOperationConfiguration> c(WSSoapOperationConfiguration::CreateSoapDocumentMethod(
        function("login", [&] {
          if (!leaveNull) qbxtest::setText(state.field(), "alice");
          Field v = sout.member(0);
          qbxtest::setText(&v, "1");
          return 0;
        }),
        "Login", F(sin), F(sout)));
    c->setInitiateSession(true);
    s->addSoapOperation(c.get(), "urn:login");
    c.reset(WSSoapOperationConfiguration::CreateSoapDocumentMethod(function("use", [&] {
      seen = state.text();
      Field v = sout.member(0);
      qbxtest::setText(&v, "1");
      return 0;
    }), "Use", F(sin), F(sout)));
    s->addSoapOperation(c.get(), "urn:use");
    WSEngine::Instance()->repository->registerWebService(s);
    const std::string login = env11("", "<LoginRequest xmlns=\"urn:sess\"><u>1</u></LoginRequest>");
    const std::string use = env11("", "<UseRequest xmlns=\"urn:sess\"><u>1</u></UseRequest>");

    Answer a = exchange("/ws/Sess", 1, "urn:login", login);
    EXPECT_EQ(a.code, 0) << a.body;
    ASSERT_EQ(a.cookie.rfind("VSESSIONID=", 0), 0u) << a.cookie;
    std::string cookie = a.cookie.substr(0, a.cookie.find(';'));
    EXPECT_EQ(state.text(), "");  // NULL again after the answer

    a = exchange("/ws/Sess", 1, "urn:use", use, cookie);
    EXPECT_EQ(a.code, 0) << a.body;
    EXPECT_EQ(seen, "alice");
    EXPECT_EQ(state.text(), "");

    struct Row {
      const char* label;
      const std::string& body;
      const char* action;
      std::string cookie;
      bool leaveNull;
      const char* text;
    } rows[] = {
        {"missing", use, "urn:use", "", false, "Session cookie is missing"},
        {"forged", use, "urn:use", "VSESSIONID=616c696365", false, "Session cookie is missing"},
        {"unexpected", login, "urn:login", cookie, false, "Unexpected session cookie"},
        {"null", login, "urn:login", "", true, "Session cookie is null"},
    };
    for (const Row& r : rows) {
      leaveNull = r.leaveNull;
      a = exchange("/ws/Sess", 1, r.action, r.body, r.cookie);
      EXPECT_EQ(a.code, -29) << r.label;
      EXPECT_NE(a.body.find(r.text), std::string::npos) << r.label << "\n" << a.body;
      EXPECT_TRUE(a.cookie.empty()) << r.label;
    }
    // The only service takes a path naming another; the session is not opened for it.
    leaveNull = false;
    a = exchange("/ws/Other", 1, "urn:login", login);
    EXPECT_EQ(a.code, -29);
    EXPECT_NE(a.body.find("Requested service does not fit available service"), std::string::npos) << a.body;
    EXPECT_TRUE(a.cookie.empty());

    // A sealed value that another service's state variable cannot take (text for an INTEGER).
    Var count(T::Int());
    Var cin(T::Record({{"u", T::Int()}})), cout(T::Record({{"v", T::Int()}}));
    WSService* other = WSService::CreateStatefulWebService("Count", "urn:count", F(count));
    other->soap11 = true;
    registerHandlers(other, false);
    c.reset(WSSoapOperationConfiguration::CreateSoapDocumentMethod(function("next", [&] {
      calls++;
      return 0;
    }), "Next", F(cin), F(cout)));
    other->addSoapOperation(c.get(), "urn:next");
    WSEngine::Instance()->repository->registerWebService(other);
    int before = calls;
    a = exchange("/ws/Count", 1, "urn:next", env11("", "<NextRequest xmlns=\"urn:count\"><u>1</u></NextRequest>"),
                 cookie);
    EXPECT_EQ(a.code, -29) << a.body;
    EXPECT_NE(a.body.find("Cookie conversion failed"), std::string::npos) << a.body;
    EXPECT_TRUE(valid(1, a.body)) << a.body;
    EXPECT_EQ(calls, before);
  }

  // WS-Addressing: the answer relates to the request and carries the output
  // action; the three validity faults of both versions (SOAP 1.2 as Subcode)
  // carry the fault action header; a MustUnderstand fault after the
  // addressing blocks keeps them in its Header instead of NotUnderstood.
  void wsAddressingCases() {
    Var ain(T::Record({{"a", T::Int()}})), aout(T::Record({{"a", T::Int()}}));
    WSService* s = WSService::CreateWebService("Addr", "urn:addr");
    s->soap11 = s->soap12 = true;
    s->wsAddressing = true;
    registerHandlers(s, false);
    std::unique_ptr<WSSoapOperationConfiguration> c(WSSoapOperationConfiguration::CreateSoapDocumentMethod(
        function("addr", [&] {
          Field f = aout.member(0);
          qbxtest::setText(&f, "5");
          return 0;
        }),
        "Ping", F(ain), F(aout)));
    s->addSoapOperation(c.get(), nullptr);
    WSEngine::Instance()->repository->registerWebService(s);
    std::string in = reinterpret_cast<const char*>(s->operations[0]->inputAction);
    std::string outAction = reinterpret_cast<const char*>(s->operations[0]->outputAction);
    const std::string ping = "<PingRequest xmlns=\"urn:addr\"><a>1</a></PingRequest>";
    auto headers = [](const std::string& action) {
      return "<w:Action>" + action + "</w:Action><w:MessageID>urn:uuid:m1</w:MessageID>"
             "<w:ReplyTo><w:Address>http://www.w3.org/2005/08/addressing/anonymous</w:Address></w:ReplyTo>";
    };
    Answer a = exchange("/ws/Addr", 1, in.c_str(), env11(headers(in), ping));
    EXPECT_EQ(a.code, 0) << a.body;
    EXPECT_NE(a.body.find("RelatesTo>urn:uuid:m1<"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find(outAction), std::string::npos) << a.body;
    EXPECT_TRUE(valid(1, a.body)) << a.body;

    struct Row {
      const char* label;
      std::string header;
      int code;
      const char* value;
    } rows[] = {
        {"mismatch", headers("urn:wrong"), -28, "wsa:ActionMismatch"},
        {"two ReplyTo", headers(in) + "<w:ReplyTo><w:Address>urn:x</w:Address></w:ReplyTo>", -26,
         "wsa:InvalidAddressingHeader"},
        {"required", "", -27, "wsa:AddressingHeaderRequired"},
    };
    for (const Row& r : rows) {
      for (int version : {1, 2}) {
        s->wsAddressingRequired = r.code == -27;
        std::string label = std::string(r.label) + " " + std::to_string(version);
        a = exchange("/ws/Addr", version, in.c_str(), (version == 1 ? env11 : env12)(r.header, ping));
        EXPECT_EQ(a.code, r.code) << label << "\n" << a.body;
        EXPECT_NE(a.body.find(r.value), std::string::npos) << label << "\n" << a.body;
        if (version == 2) {
          EXPECT_NE(a.body.find("Subcode"), std::string::npos) << label;
        }
        if (r.code != -27) {
          EXPECT_NE(a.body.find("addressing/fault<"), std::string::npos) << label << "\n" << a.body;
        }
        EXPECT_TRUE(valid(version, a.body)) << label << "\n" << a.body;
      }
    }
    s->wsAddressingRequired = false;
    a = exchange("/ws/Addr", 2, nullptr,
                 env12(headers(in) + "<z:Zed xmlns:z=\"urn:z\" S:mustUnderstand=\"true\"/>", ping));
    EXPECT_EQ(a.code, -22);
    EXPECT_EQ(a.body.find("NotUnderstood"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("RelatesTo>urn:uuid:m1<"), std::string::npos) << a.body;
    EXPECT_TRUE(valid(2, a.body)) << a.body;
  }

  // Long tokens, with the request bound at 64 MB (QBXWSMAXREQUEST set
  // before the server starts): a name, an attribute
  // value, a comment or a CDATA section past libxml2's 10,000,000 bytes is
  // refused on both roads (only text nodes are let past that bound), a long
  // attribute value or comment that holds '>' is read in one pass, and
  // nesting is counted in elements alone; a plain request follows each.
  // Needs calc().
  void hostileTokenCases() {
    const std::string big(12u << 20, 'n');
    std::string gt(4u << 20, 'x');
    for (size_t i = 0; i < gt.size(); i += 100) gt[i] = '>';
    // Elements nested in a header block, text innermost: with the Envelope
    // and the Header, 257 deep is under libxml2's bound, 258 past it.
    auto nested = [](int n) {
      std::string t;
      for (int i = 0; i < n; i++) t += "<z:d xmlns:z=\"urn:z\">";
      t += "text";
      for (int i = 0; i < n; i++) t += "</z:d>";
      return t;
    };
    auto echo = [](const std::string& attributes, const std::string& inside) {
      return "<EchoRequest xmlns=\"urn:calc\"" + attributes + "><a>7</a><s>hi</s>" + inside + "</EchoRequest>";
    };
    struct Row {
      const char* label;
      std::string header, body;
      int code;
    } rows[] = {
        {"long name", "", echo("", "<" + big + "/>"), -7},
        {"long attribute value", "", echo(" v=\"" + big + "\"", ""), -7},
        {"long comment", "", echo("", "<!--" + big + "-->"), -7},
        {"long CDATA section", "", echo("", "<![CDATA[" + big + "]]>"), -7},
        {"attribute value holding '>'", "<z:h xmlns:z=\"urn:z\" v=\"" + gt + "\"/>", echo("", ""), 0},
        {"comment holding '>'", "", echo("", "<!--" + gt + "-->"), 0},
        {"body padded by a comment past the bound", "", echo("", "<!--" + std::string(10400000, '>') + "-->"), -7},
        {"257 elements deep, text innermost", nested(255), echo("", ""), 0},
        {"258 elements deep, text innermost", nested(256), echo("", ""), -7},
    };
    for (const Row& r : rows) {
      Answer a = exchange("/ws/Calc", 1, "urn:echo", env11(r.header, r.body));
      EXPECT_EQ(a.code, r.code) << r.label << "\n" << a.body.substr(0, 500);
      a = exchange("/ws/Calc", 1, "urn:echo", env11("", kEcho));
      EXPECT_EQ(a.code, 0) << r.label << ": the request after it\n" << a.body.substr(0, 500);
    }
    // The padded body sent compressed (some kilobytes on the wire), and a
    // plain request compressed too, answered.
    qbxtest::ScopedEnv gzip("POST_GZIP", "1");
    Answer a = exchange("/ws/Calc", 1, "urn:echo", env11("", echo("", "<!--" + std::string(10400000, '>') + "-->")));
    EXPECT_EQ(a.code, -7) << a.body.substr(0, 500);
    a = exchange("/ws/Calc", 1, "urn:echo", env11("", kEcho));
    EXPECT_EQ(a.code, 0) << "compressed, after the compressed body\n" << a.body.substr(0, 500);
  }

  // Bodies the XML reader must take as they come: a text node past
  // libxml2's own 10,000,000-byte bound inside a body under the request
  // bound arrives whole, while nesting deeper than 256 is still refused
  // (the text bound is lifted alone), with the same answer on both roads;
  // a UTF-16 body named "utf-16" is read by its byte-order mark, either
  // order, and big-endian without one; a little-endian body without a mark
  // is then not XML. Needs calc().
  void largeTextAndCharsetCases() {
    const std::string big(10000100, 'x');
    Answer a = exchange("/ws/Calc", 1, "urn:echo",
                        env11("", "<EchoRequest xmlns=\"urn:calc\"><a>7</a><s>" + big + "</s></EchoRequest>"));
    EXPECT_EQ(a.code, 0) << a.body.substr(0, 500);
    EXPECT_NE(a.body.find(">" + big + "<"), std::string::npos) << a.body.substr(0, 500);
    std::string deep;
    for (int i = 0; i < 300; i++) deep += "<z:d xmlns:z=\"urn:z\">";
    for (int i = 0; i < 300; i++) deep += "</z:d>";
    a = exchange("/ws/Calc", 1, "urn:echo", env11(deep, kEcho));
    EXPECT_EQ(a.code, -7) << a.body;
    EXPECT_NE(a.body.find("Malformed XML Document"), std::string::npos) << a.body;
    EXPECT_EQ(calls, 1);

    auto utf16 = [](const std::string& text, bool big, bool mark) {
      std::string out;
      if (mark) out = big ? "\xFE\xFF" : "\xFF\xFE";
      for (char c : text) {
        if (big) out += '\0';
        out += c;
        if (!big) out += '\0';
      }
      return out;
    };
    const std::string envelope = env11("", kEcho);
    struct Row {
      const char* label;
      bool big, mark;
      int code;
      const char* inBody;
    } rows[] = {
        {"big-endian with mark", true, true, 0, ">hi<"},
        {"little-endian with mark", false, true, 0, ">hi<"},
        {"big-endian without mark", true, false, 0, ">hi<"},
        {"little-endian without mark", false, false, -7, "Malformed XML Document"},
    };
    for (const Row& r : rows) {
      a = exchange("/ws/Calc", 1, "urn:echo", utf16(envelope, r.big, r.mark), "", "text/xml; charset=utf-16");
      EXPECT_EQ(a.code, r.code) << r.label << "\n" << a.body;
      EXPECT_NE(a.body.find(r.inBody), std::string::npos) << r.label << "\n" << a.body;
    }
  }

  // The service <name> (both versions, namespace urn:files, MTOM switch set
  // before it is published): GetBytes answers a BYTE ("abc"), GetFile a
  // swaRef STRING naming a file (its text holds the delimiter line of the
  // transport's default boundary), Put answers the bytes of the
  // BYTE it takes as text.
  WSService* files(const char* name, bool mtom) {
    WSService* s = WSService::CreateWebService(name, "urn:files");
    s->soap11 = s->soap12 = true;
    s->mtom = mtom;
    registerHandlers(s, false);
    std::string path = file("att.txt", kFileText);
    std::unique_ptr<WSSoapOperationConfiguration> c(WSSoapOperationConfiguration::CreateSoapDocumentMethod(
        function("getbytes", [this] {
          Field m = bytesOut.member(0);
          FieldInterface data(&m, false);
          EXPECT_TRUE(data.autoLocate() && data.assignString("616263"));
          return 0;
        }),
        "GetBytes", F(getIn), F(bytesOut)));
    s->addSoapOperation(c.get(), "urn:getbytes");
    c.reset(WSSoapOperationConfiguration::CreateSoapDocumentMethod(function("getfile", [this, path] {
      Field m = fileOut.member(0);
      qbxtest::setText(&m, path.c_str());
      return 0;
    }), "GetFile", F(getFileIn), F(fileOut)));
    s->addSoapOperation(c.get(), "urn:getfile");
    c.reset(WSSoapOperationConfiguration::CreateSoapDocumentMethod(function("put", [this] {
      Field m = putIn.member(0), t = putOut.member(0);
      char* bytes = nullptr;
      int n = FieldInterface(&m, false).getBlob(bytes);
      qbxtest::setText(&t, n > 0 && bytes ? std::string(bytes, static_cast<size_t>(n)).c_str() : "none");
      return 0;
    }), "Put", F(putIn), F(putOut)));
    s->addSoapOperation(c.get(), "urn:put");
    WSEngine::Instance()->repository->registerWebService(s);
    return s;
  }

  static constexpr const char* kFileText = "file text\r\n--MIME_boundary--\r\nand more";

  // The content of the part a multipart answer (as the poster prints it)
  // holds under the first "cid:" reference of its root part.
  static std::string referencedPart(const std::string& body) {
    size_t at = body.find("cid:");
    if (at == std::string::npos) return "<no reference>";
    size_t end = body.find_first_of("\"<", at);
    std::string id = body.substr(at + 4, end - at - 4);
    size_t part = body.find("| <" + id + ">\n");
    if (part == std::string::npos) return "<no part " + id + ">";
    size_t from = part + id.size() + 5, to = body.find("\nPART ", from);
    return body.substr(from, to == std::string::npos ? body.size() - from - 1 : to - from);
  }

  // Attachments: answers with a BYTE or a swaRef output under the MTOM
  // switch and the client's Accept (multipart/related from the attachment
  // table, parsed by Python's email parser), an MTOM request (its answer has
  // no attachment: single part though the client takes multipart), and one
  // whose Include names no part (-34).
  void attachmentCases() {
    files("Files", true);
    files("Plain", false);
    auto mtomRequest = [](const std::string& href) {
      return "--B1\r\nContent-Type: application/xop+xml; type=\"text/xml\"\r\nContent-ID: <root@x>\r\n\r\n" +
             env11("", "<PutRequest xmlns=\"urn:files\"><data><xop:Include "
                       "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" href=\"cid:" + href +
                       "\"/></data></PutRequest>") +
             "\r\n--B1\r\nContent-Type: application/octet-stream\r\nContent-ID: <att@x>\r\n\r\nabc\r\n--B1--\r\n";
    };
    const std::string mtomType =
        "multipart/related; type=\"application/xop+xml\"; start=\"<root@x>\"; start-info=\"text/xml\"; boundary=B1";
    const std::string getBytes = "<GetBytesRequest xmlns=\"urn:files\"><n>1</n></GetBytesRequest>";
    const std::string getFile = "<GetFileRequest xmlns=\"urn:files\"><n>1</n></GetFileRequest>";
    const char* related = "multipart/related";
    struct Row {
      const char* label;
      const char* path;
      int version;
      const char* action;
      std::string body, contentType;
      const char* accept;
      int code;
      const char* answerType;  // the start of the answer's Content-Type
      const char* typeHas;     // and a text in it
      const char* inBody;
      const char* attachment;  // the part the answer references; null: none
    } rows[] = {
        {"MTOM answer 1.1", "/ws/Files", 1, "urn:getbytes", env11("", getBytes), "", related, 0, related,
         "type=\"application/xop+xml\"; charset=UTF-8; start-info=\"text/xml\"",
         "PART application/xop+xml; type=\"text/xml\"", "abc"},
        {"MTOM answer 1.2", "/ws/Files", 2, "urn:getbytes", env12("", getBytes), "", related, 0, related,
         "start-info=\"application/soap+xml\"", "PART application/xop+xml; type=\"application/soap+xml\"", "abc"},
        {"MTOM switch off", "/ws/Plain", 1, "urn:getbytes", env11("", getBytes), "", related, 0, "text/xml", "",
         ">YWJj</", nullptr},
        {"client accepts no multipart", "/ws/Files", 1, "urn:getbytes", env11("", getBytes), "", "text/xml", 0,
         "text/xml", "", ">YWJj</", nullptr},
        {"swaRef without MTOM", "/ws/Plain", 1, "urn:getfile", env11("", getFile), "", related, 0, related,
         "type=\"text/xml\"", "PART text/xml", kFileText},
        {"no attachment in the answer", "/ws/Files", 1, "urn:put", mtomRequest("att@x"), mtomType, related, 0,
         "text/xml", "", ">abc</", nullptr},
        {"Include names no part", "/ws/Files", 1, "urn:put", mtomRequest("gone@x"), mtomType, "", -34, "text/xml",
         "", "Part is missing", nullptr},
    };
    for (const Row& r : rows) {
      Answer a = exchange(r.path, r.version, r.action, r.body, "", r.contentType, r.accept);
      EXPECT_EQ(a.code, r.code) << r.label << "\n" << a.body;
      EXPECT_EQ(a.status, r.code ? "500 OK" : "200 OK") << r.label;
      EXPECT_EQ(a.type.rfind(r.answerType, 0), 0u) << r.label << "\n" << a.type;
      EXPECT_NE(a.type.find(r.typeHas), std::string::npos) << r.label << "\n" << a.type;
      EXPECT_NE(a.body.find(r.inBody), std::string::npos) << r.label << "\n" << a.body;
      if (r.attachment) {
        EXPECT_EQ(referencedPart(a.body), r.attachment) << r.label << "\n" << a.body;
        // The root part comes first and is the one the start parameter names.
        size_t start = a.body.find("START "), first = a.body.find("PART ");
        ASSERT_NE(start, std::string::npos) << r.label << "\n" << a.body;
        std::string id = a.body.substr(start + 6, a.body.find('\n', start) - start - 6);
        EXPECT_EQ(a.body.find("| " + id + "\n"), a.body.find('\n', first) - id.size() - 2) << r.label << "\n" << a.body;
      } else {
        EXPECT_EQ(a.body.find("cid:"), std::string::npos) << r.label << "\n" << a.body;
      }
    }
  }

  WSServer* server = nullptr;
  int port = 0;
  std::string dir, post;
  int (*previousInvoke)(QbxFunction*, int) = nullptr;
  int calls = 0;
  int returned = 0;
  std::function<void(WSFaultHandler&)> onFail;
  std::function<void()> duringEcho;
  Var in{T::Record({{"a", T::Int()}, {"s", T::String()}})};
  Var out{T::Record({{"a", T::Int()}, {"s", T::String()}})};
  Var note{T::Record({{"a", T::Int()}, {"s", T::String()}}).attr("xmlname", "Note")};
  Var sec{T::Record({{"a", T::Int()}, {"s", T::String()}}).attr("xmlname", "SecureRequest")};
  Var failIn{T::Record({{"x", T::Int()}}).attr("xmlname", "FailRequest")};
  Var hA{T::Varchar(20).attr("xmlname", "A").attr("xmlnamespace", "urn:h")};
  Var hB{T::Varchar(20).attr("xmlname", "B").attr("xmlnamespace", "urn:h")};
  Var faultVar{T::Record({{"why", T::String()}}).attr("xmlname", "Oops").attr("xmlnamespace", "urn:err")};
  Var getIn{T::Record({{"n", T::Int()}})};
  Var getFileIn{T::Record({{"n", T::Int()}})};
  Var bytesOut{T::Record({{"data", T::Byte()}})};
  Var fileOut{T::Record({{"doc", T::String().attr("xmloptimizedcontent", "swaRef")}})};
  Var putIn{T::Record({{"data", T::Byte()}})};
  Var putOut{T::Record({{"s", T::String()}})};
  // A detail whose INTEGER member cannot be written while NULL.
  Var faultBad{T::Record({{"n", T::Int()}}).attr("xmlname", "Bad").attr("xmlnamespace", "urn:err")};
};

// One request per row against Calc: code, status, a text of the body (and
// one that must be absent); the faults of each version are then validated
// by one xmllint run.
struct FailureRow {
  const char* label;
  int version;
  const char* action;
  std::string body;
  int code;
  std::string inBody;
  std::string absent = "";
};

// Header blocks both roads answer alike: a block to understand (1.1 "1",
// the 1.2 ultimateReceiver role), an invalid mustUnderstand value, blocks
// not to understand ("False", another actor).
inline std::vector<FailureRow> mustUnderstandRows() {
  const std::string zed = "<z:Zed xmlns:z=\"urn:z\" S:mustUnderstand=\"";
  return {
      {"not understood 1.1", 1, "urn:echo", env11(zed + "1\"/>", kEcho), -22, "SOAP-ENV:MustUnderstand"},
      {"ultimateReceiver 1.2", 2, nullptr,
       env12(zed + "1\" S:role=\"http://www.w3.org/2003/05/soap-envelope/role/ultimateReceiver\"/>", kEcho), -22,
       "SOAP-ENV:MustUnderstand"},
      {"mustUnderstand yes", 1, "urn:echo", env11(zed + "yes\"/>", kEcho), -6, "Invalid mustUnderstand value"},
      {"not understood False", 1, "urn:echo", env11(zed + "False\"/>", kEcho), 0, "EchoResponse"},
      {"another actor", 1, "urn:echo", env11(zed + "1\" S:actor=\"urn:elsewhere\"/>", kEcho), 0, "EchoResponse"},
  };
}

inline void runRows(SoapEngineFixture& t, const std::vector<FailureRow>& rows) {
  std::vector<std::string> bodies[2];
  for (const FailureRow& r : rows) {
    SoapEngineFixture::Answer got = t.exchange("/ws/Calc", r.version, r.action, r.body);
    EXPECT_EQ(got.code, r.code) << r.label << "\n" << got.body;
    EXPECT_EQ(got.status, r.code ? "500 OK" : "200 OK") << r.label;
    EXPECT_NE(got.body.find(r.inBody), std::string::npos) << r.label << "\n" << got.body;
    if (!r.absent.empty()) {
      EXPECT_EQ(got.body.find(r.absent), std::string::npos) << r.label << "\n" << got.body;
    }
    // A fault names the request action as actor / Role.
    if (r.code && r.action && *r.action) {
      EXPECT_NE(got.body.find(r.action), std::string::npos) << r.label;
    }
    bodies[r.version - 1].push_back(got.body);
  }
  for (int v : {1, 2})
    if (!bodies[v - 1].empty()) {
      EXPECT_TRUE(t.validAll(v, bodies[v - 1]));
    }
}

}  // namespace soaptest
