// Sessions of a stateful SOAP service whose state travels in WS-Addressing
// reference parameters, end to end on both engines: the dispatcher on
// 127.0.0.1 answers a session-initiating operation with its endpoint
// reference, and a Python http.client peer sends the reference parameters
// it got back as header blocks (IsReferenceParameter="true") to an
// operation that needs the session, as a WS-Addressing client does.
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "soap_engine_fixture.h"
#include "webservice/WSSessionReference.h"
#include "webservice/WSSoapOperation.h"

using namespace webservice;
using namespace soaptest;

namespace {

// The client: opens the session, takes the reference parameters of the
// endpoint reference it got (tampering with the first one's value when
// asked) and calls the session operation Use and then Peer with them.
// Prints "open <status>", one "param {ns}name text" line per reference
// parameter, "address <text>", then "use <status> <body>" and "peer <status>
// <body>" (bodies on one line).
const char kClient[] = R"PY(
import sys, http.client
import xml.etree.ElementTree as ET
port, version, path, start_action, use_action, peer_action, tamper = sys.argv[1:8]
S = {'1': 'http://schemas.xmlsoap.org/soap/envelope/', '2': 'http://www.w3.org/2003/05/soap-envelope'}[version]
W = 'http://www.w3.org/2005/08/addressing'
def post(action, header, body):
    env = ('<?xml version="1.0"?><S:Envelope xmlns:S="%s" xmlns:w="%s"><S:Header><w:Action>%s</w:Action>'
           '<w:To>http://127.0.0.1:%s%s</w:To>%s</S:Header><S:Body>%s</S:Body></S:Envelope>'
           % (S, W, action, port, path, header, body))
    if version == '1':
        headers = {'Content-Type': 'text/xml; charset=utf-8', 'SOAPAction': '"%s"' % action}
    else:
        headers = {'Content-Type': 'application/soap+xml; charset=utf-8; action="%s"' % action}
    c = http.client.HTTPConnection('127.0.0.1', int(port), timeout=60)
    c.request('POST', path, env.encode('utf-8'), headers)
    r = c.getresponse()
    return r.status, r.read().decode('utf-8', 'replace')
status, answer = post(start_action, '', '<s:OpenRequest xmlns:s="urn:sess"><s:u>7</s:u></s:OpenRequest>')
print('open', status)
root = ET.fromstring(answer)
blocks = []
for params in root.iter('{%s}ReferenceParameters' % W):
    for p in params:
        print('param', p.tag, p.text or '')
        if tamper == '1' and not blocks:
            value, seal = (p.text or '').split('.')
            p.text = value[:-1] + ('0' if value[-1] != '0' else '1') + '.' + seal
        p.set('{%s}IsReferenceParameter' % W, 'true')
        blocks.append(ET.tostring(p, encoding='unicode'))
for a in root.iter('{%s}Address' % W):
    print('address', a.text or '')
for name, act in (('Use', use_action), ('Peer', peer_action)):
    request = '<s:%sRequest xmlns:s="urn:sess"><s:u>1</s:u></s:%sRequest>' % (name, name)
    status, answer = post(act, ''.join(blocks), request)
    print(name.lower(), status, answer.replace('\n', ' '))
)PY";

class SoapSession : public SoapEngineFixture {
 public:
  void SetUp() override {
    SoapEngineFixture::SetUp();
    client = file("client.py", kClient);
  }

  // Reference parameter i of an endpoint-reference variable: set, read ("NULL" for NULL).
  static void setParam(const Var& epr, int i, const char* text) {
    FieldInterface params = F(epr).createRecordMember(1);
    FieldInterface member = params.createRecordMember(i);
    member.assignString(text);
    member.destroy();
    params.destroy();
  }
  static std::string param(const Var& epr, int i) {
    FieldInterface params = F(epr).createRecordMember(1);
    FieldInterface member = params.createRecordMember(i);
    std::string text = member.isNull() ? "NULL" : member.getString();
    member.destroy();
    params.destroy();
    return text;
  }

  // The service Sess<n> (namespace urn:sess, both versions, WS-Addressing
  // required) whose state is the endpoint reference {address, {p1 INT, p2
  // STRING as "P2"}}: Open initiates the session and answers with an
  // endpoint reference of the state's shape (the state's own type when
  // sameType, else a type built alike); Use needs the session; Peer answers
  // an endpoint reference of another shape.
  WSService* sess(const std::string& name, bool dom, bool sameType, const char* typeNs) {
    auto eprType = [typeNs] {
      T t = T::Record({{"address", T::String()},
                       {"params", T::Record({{"p1", T::Int()}, {"p2", T::String().attr("xmlname", "P2")}})}})
                .attr("w3cendpointreference");
      return typeNs ? t.attr("xmlnamespace", typeNs) : t;
    };
    T stateType = eprType();
    // Every service keeps its variables until the end of the test.
    vars.push_back(std::make_unique<Var>(stateType));
    state = vars.back().get();
    vars.push_back(std::make_unique<Var>(sameType ? stateType : eprType()));
    ref = vars.back().get();
    WSService* s = WSService::CreateStatefulWebService(name.c_str(), "urn:sess", F(*state));
    EXPECT_EQ(s->stateKind, 1);
    s->soap11 = s->soap12 = true;
    s->wsAddressing = s->wsAddressingRequired = true;
    s->domEngine = dom;
    std::unique_ptr<WSSoapOperationConfiguration> c(WSSoapOperationConfiguration::CreateSoapDocumentMethod(
        function("open", [this] {
          setParam(*ref, 0, "42");
          setParam(*ref, 1, "a<b & c");
          return 0;
        }),
        "Open", F(openIn), F(*ref)));
    c->setInitiateSession(true);
    s->addSoapOperation(c.get(), nullptr);
    c.reset(WSSoapOperationConfiguration::CreateSoapDocumentMethod(function("use", [this] {
      seen = param(*state, 0) + "|" + param(*state, 1);
      Field v = useOut.member(0);
      qbxtest::setText(&v, "ok");
      return 0;
    }), "Use", F(useIn), F(useOut)));
    s->addSoapOperation(c.get(), nullptr);
    c.reset(WSSoapOperationConfiguration::CreateSoapDocumentMethod(function("peer", [this] {
      FieldInterface params = F(peer).createRecordMember(1);
      FieldInterface q = params.createRecordMember(0);
      q.assignString("7");
      q.destroy();
      params.destroy();
      return 0;
    }), "Peer", F(peerIn), F(peer)));
    s->addSoapOperation(c.get(), nullptr);
    WSEngine::Instance()->repository->registerWebService(s);
    return s;
  }

  static std::string action(const xmlChar* a) { return a ? reinterpret_cast<const char*>(a) : ""; }

  // Runs the client while the dispatcher serves its three requests.
  std::string session(WSService* s, const std::string& name, int version, bool tamper) {
    std::string cmd = "python3 '" + client + "' " + std::to_string(port) + " " + std::to_string(version) + " /ws/" +
                      name;
    for (int i = 0; i < 3; i++) cmd += " '" + action(s->operations[i]->inputAction) + "'";
    cmd += std::string(tamper ? " 1" : " 0") + " 2>&1";
    auto run = std::async(std::launch::async, [cmd] { return nwxtest::run(cmd); });
    for (int& code : codes) code = server->processServices(-1);
    return run.get();
  }

  int codes[3] = {0, 0, 0};
  std::string client, seen;
  std::vector<std::unique_ptr<Var>> vars;
  Var* state = nullptr;
  Var* ref = nullptr;
  Var openIn{T::Record({{"u", T::Int()}}).attr("xmlname", "OpenRequest")};
  Var useIn{T::Record({{"u", T::Int()}}).attr("xmlname", "UseRequest")};
  Var peerIn{T::Record({{"u", T::Int()}}).attr("xmlname", "PeerRequest")};
  Var useOut{T::Record({{"v", T::String()}})};
  Var peer{T::Record({{"address", T::String()}, {"params", T::Record({{"q", T::Int()}})}})
               .attr("w3cendpointreference")};
};

// The hexadecimal of a text, as the seal carries it.
std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

}  // namespace

// The whole session on both roads and both SOAP versions: the endpoint
// reference carries each reference parameter sealed, under the name and
// namespace the service takes back, and the session operation sees the
// state; a value changed by the client is refused and the function is not
// called. Rows differ in the road, the version, whether the answer's
// endpoint reference is of the state's own type, and the type's namespace.
TEST_F(SoapSession, SealedReferenceParametersRoundTrip) {
  struct Row {
    bool dom;
    int version;
    bool sameType;
    const char* typeNs;
  } rows[] = {
      {false, 1, true, nullptr},
      {false, 2, false, "urn:state"},
      {true, 1, false, nullptr},
      {true, 2, true, "urn:state"},
  };
  int n = 0;
  for (const Row& r : rows) {
    std::string label = std::string(r.dom ? "tree" : "streaming") + " road, SOAP 1." + (r.version == 1 ? "1" : "2");
    std::string name = "Sess" + std::to_string(++n);
    WSService* s = sess(name, r.dom, r.sameType, r.typeNs);
    std::string ns = std::string("\\{") + (r.typeNs ? r.typeNs : "urn:sess") + "\\}";
    std::string seal = "\\.[0-9a-f]{64}\n";
    seen.clear();
    std::string out = session(s, name, r.version, false);
    EXPECT_THAT(codes, ::testing::ElementsAre(0, 0, 0)) << label << "\n" << out;
    EXPECT_THAT(out, ::testing::MatchesRegex("open 200\n"
                                             "param " + ns + "p1 " + hex("42") + seal +
                                             "param " + ns + "P2 " + hex("a<b & c") + seal +
                                             "address http://127.0.0.1:[0-9]+/ws/" + name + "\n"
                                             "use 200 .*>ok<.*\n"
                                             "peer 200 .*ReferenceParameters><[^>]*q>7</.*"))
        << label;
    EXPECT_EQ(seen, "42|a<b & c") << label;

    // The first value changed, its seal kept: refused before the function runs.
    seen.clear();
    out = session(s, name, r.version, true);
    EXPECT_EQ(codes[1], -26) << label << "\n" << out;
    EXPECT_NE(out.find("use 500"), std::string::npos) << label << "\n" << out;
    EXPECT_EQ(seen, "") << label;
  }
}

// Which endpoint-reference types carry the session of a service whose state
// is {address, {p1 INT, p2 STRING as "P2"}} in "urn:state": only those whose
// reference parameters the service would take back, so only they are sealed.
TEST_F(SoapSession, SessionMatchesOnlyWhatTheServiceTakesBack) {
  auto epr = [](const T& params, const char* ns = "urn:state") {
    T t = T::Record({{"address", T::String()}, {"params", params}}).attr("w3cendpointreference");
    return ns ? t.attr("xmlnamespace", ns) : t;
  };
  T stateType = epr(T::Record({{"p1", T::Int()}, {"p2", T::String().attr("xmlname", "P2")}}));
  Var stateVar(stateType);
  std::unique_ptr<WSService> s(WSService::CreateStatefulWebService("M", "urn:m", F(stateVar)));
  WSSessionReference session(s.get());
  ASSERT_TRUE(session.active());
  EXPECT_EQ(session.count(), 2);
  EXPECT_STREQ(session.name(1), "P2");
  EXPECT_STREQ(session.ns(), "urn:state");
  struct Row {
    const char* label;
    T type;
    bool matches;
  } rows[] = {
      {"the state's own type", stateType, true},
      {"built alike", epr(T::Record({{"p1", T::Int()}, {"p2", T::String().attr("xmlname", "P2")}})), true},
      {"other simple types, same names", epr(T::Record({{"p1", T::Varchar(9)}, {"x", T::Int().attr("xmlname", "P2")}})),
       true},
      {"a name differs", epr(T::Record({{"p1", T::Int()}, {"p2", T::String()}})), false},
      {"another namespace", epr(T::Record({{"p1", T::Int()}, {"p2", T::String().attr("xmlname", "P2")}}), "urn:x"),
       false},
      {"no namespace", epr(T::Record({{"p1", T::Int()}, {"p2", T::String().attr("xmlname", "P2")}}), nullptr), false},
      {"one parameter more",
       epr(T::Record({{"p1", T::Int()}, {"p2", T::String().attr("xmlname", "P2")}, {"p3", T::Int()}})), false},
      {"a record member",
       epr(T::Record({{"p1", T::Record({{"x", T::Int()}})}, {"p2", T::String().attr("xmlname", "P2")}})), false},
      {"parameters not a record", epr(T::Int()), false},
  };
  for (const Row& r : rows) {
    Var v(r.type);
    EXPECT_EQ(session.matches(F(v).getTypeInterface()), r.matches) << r.label;
  }
  // Services of the other kinds have no session to seal.
  Var cookieState(T::Varchar(10));
  std::unique_ptr<WSService> cookie(WSService::CreateStatefulWebService("C", "urn:c", F(cookieState)));
  std::unique_ptr<WSService> stateless(WSService::CreateWebService("P", "urn:p"));
  for (WSService* other : {cookie.get(), stateless.get()}) {
    WSSessionReference none(other);
    EXPECT_FALSE(none.active());
    EXPECT_FALSE(none.matches(FieldTypeInterface(stateType.type())));
  }
}
