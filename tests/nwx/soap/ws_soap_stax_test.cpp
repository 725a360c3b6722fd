// The streaming SOAP engines end to end: the dispatcher on 127.0.0.1 serves
// fixture envelopes posted by Python's http.client, the operations are C++
// callbacks reached through the interpreter's invocation hook, and every
// fault tree is validated by xmllint against the local envelope schemas.
#include "soap_engine_fixture.h"
#include "../xml_fixture.h"
#include "../interface/domdocument_adapter.h"

using namespace webservice;
using namespace soaptest;

class SoapStax : public SoapEngineFixture {};

// The normal answers of both versions and the one-way answer.
TEST_F(SoapStax, EchoAndOneWay) {
  calc();
  echoCases();
  Answer a = exchange("/ws/Calc", 1, "urn:notify", env11("", "<Note xmlns=\"urn:calc\"><a>1</a><s>x</s></Note>"));
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.status, "202 Accepted");
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(calls, 3);
}

// Reading failures of both versions: XML (the fault names the parser's
// reason), DOCTYPE (refused before its internal subset is read: one whose
// nested parameter entities would never end, one that does not parse; the
// next request is answered), envelope, message
// roots, the SOAP 1.2 action.
TEST_F(SoapStax, RequestFailures) {
  calc();
  const std::string echo1 = kEcho;
  std::string entities = xmltest::nestedParameterEntities();
  entities.resize(entities.size() - 4);  // the DOCTYPE alone
  runRows(*this, {
      {"not xml", 1, "urn:echo", "<S:Envelope", -7,
       "Malformed XML Document: Namespace prefix S on Envelope is not defined"},
      {"doctype 1.1", 1, "urn:echo", withDoctype(env11("", echo1), "<!DOCTYPE x [<!ENTITY e \"v\">]>"), -7, "SOAP-ENV:Client"},
      {"doctype 1.2", 2, nullptr, withDoctype(env12("", echo1), "<!DOCTYPE x>"), -7, "SOAP-ENV:Sender"},
      {"nested parameter entities", 1, "urn:echo", withDoctype(env11("", echo1), entities), -7, "SOAP-ENV:Client"},
      // Refused before the internal subset is read: one that does not parse is never reached.
      {"doctype with a subset that does not parse", 2, nullptr, withDoctype(env12("", echo1), "<!DOCTYPE x [<!ELEMENT"),
       -7, "SOAP-ENV:Sender"},
      {"after the entities", 1, "urn:echo", env11("", echo1), 0, "EchoResponse"},
      // Reports libxml2 raises at error level and reads on (an xml:id given twice or that is no name, namespace
      // names its URI parser does not take) read as on the tree road.
      {"xml:id given twice, namespace name with a blank", 2, nullptr,
       env12("", "<EchoRequest xmlns=\"urn:calc\" xmlns:p=\"urn:a b\"><a xml:id=\"x\">7</a><s xml:id=\"x\">hi</s>"
                 "</EchoRequest>"),
       0, "EchoResponse"},
      {"xml:id that is no name, namespace names an IRI and with a bar", 1, "urn:echo",
       env11("", "<EchoRequest xmlns=\"urn:calc\" xmlns:p=\"http://example.com/\xC3\xBC/ns\" xmlns:q=\"urn:a|b\">"
                 "<a xml:id=\"1\">7</a><s>hi</s></EchoRequest>"),
       0, "EchoResponse"},
      {"1.2 envelope as 1.1", 1, "urn:echo", env12("", echo1), -6, "Malformed SOAP Envelope"},
      {"1.1 envelope as 1.2", 2, nullptr, env11("", echo1), -6, "Malformed SOAP Envelope"},
      {"empty body", 1, "urn:echo", env11("", ""), -6, "No operation found"},
      {"empty header", 1, "urn:echo", env11("", "").replace(env11("", "").find("<S:Body>"), 0, "<S:Header/>"), -6,
       "No operation found"},
      {"only root 0", 1, "urn:echo", env11("", "<m E:root=\"0\">1</m>"), -6, "No operation found"},
      {"root 0 then the message", 1, "urn:echo",
       env11("", "<m E:root=\"0\">1</m>" + echo1),
       0, "EchoResponse"},
      {"root true", 1, "urn:echo", env11("", "<m E:root=\"true\">1</m>"), -6, "Bad SOAP-ENC:root attribute usage"},
      {"two roots 1.2", 2, nullptr, env12("", echo1 + echo1), -6, "More than one input message found"},
      // SOAP 1.2: the element chooses; an action naming another operation refuses it.
      {"1.2 action of another operation", 2, "urn:fail", env12("", echo1), -6, "No operation found"},
      {"1.2 action of no operation", 2, "urn:unknown", env12("", echo1), 0, "EchoResponse"},
      {"1.2 action of the operation", 2, "urn:echo", env12("", echo1), 0, "EchoResponse"},
  });
}

TEST_F(SoapStax, LargeTextAndCharsets) {
  calc();
  largeTextAndCharsetCases();
}

// With the request bound at 64 MB.
class SoapStaxLarge : public SoapStax {
 protected:
  void SetUp() override {
    bound.set("QBXWSMAXREQUEST", "67108864");
    SoapStax::SetUp();
  }
  qbxtest::ScopedEnv bound;
};

TEST_F(SoapStaxLarge, HostileTokens) {
  calc();
  hostileTokenCases();
}

// Header blocks: mustUnderstand, actor and role.
TEST_F(SoapStax, HeaderBlocks) {
  calc();
  const std::string echo1 = kEcho;
  const std::string zed = "<z:Zed xmlns:z=\"urn:z\" S:mustUnderstand=\"";
  std::vector<FailureRow> rows = mustUnderstandRows();
  rows.insert(rows.end(), {
      {"not understood TRUE", 1, "urn:echo", env11(zed + "TRUE\"/>", echo1), -22, "SOAP-ENV:MustUnderstand"},
      {"not understood 1.2", 2, nullptr, env12(zed + "true\"/>", echo1), -22, "qname=\"ns:Zed\""},
      {"1.2 next role as 1.1 actor", 1, "urn:echo",
       env11(zed + "1\" S:actor=\"http://www.w3.org/2003/05/soap-envelope/role/next\"/>", echo1), 0, "EchoResponse"},
      {"action mismatch", 1, "urn:other", env11("", echo1), -6, "No operation found"},
  });
  runRows(*this, rows);
}

// The headers an operation declares against those that arrived, an output
// header written from a declared header's variable, and the body failures
// found after the operation is chosen.
TEST_F(SoapStax, DeclaredHeaders) {
  calc();
  const std::string echo1 = kEcho;
  const std::string a = "<A xmlns=\"urn:h\">tokA</A>", b = "<B xmlns=\"urn:h\">tokB</B>";
  const std::string secure = "<SecureRequest xmlns=\"urn:calc\"><a>1</a><s>x</s></SecureRequest>";
  runRows(*this, {
      {"headers A", 1, "", env11(a, secure), 0, "SecureResponse"},
      {"headers A B", 1, "", env11(a + b, secure), 0, "SecureResponse"},
      {"output header", 1, "", env11(a, secure), 0, ">tokA</"},
      {"headers B", 1, "", env11(b, secure), -6, "One or more headers are missing"},
      {"headers none", 1, "", env11("", secure), -6, "Headers are missing"},
      {"another operation's header", 1, "urn:echo", env11(a, echo1), 0, "EchoResponse"},
      {"input not read", 1, "urn:echo", env11("", "<EchoRequest xmlns=\"urn:calc\"><a>x</a></EchoRequest>"), -23,
       "conversion error"},
      {"first child not a body, empty, last", 1, "urn:echo",
       "<S:Envelope xmlns:S=\"" + std::string(kSoap11) + "\"><x/></S:Envelope>", -6, "No operation found"},
      {"first child not a body", 1, "urn:echo",
       "<S:Envelope xmlns:S=\"" + std::string(kSoap11) + "\"><x><y/></x></S:Envelope>", -6,
       "Malformed SOAP Envelope"},
  });
}

// Faults the program sets, both versions; a function that returns values.
TEST_F(SoapStax, UserFaults) { userFaultCases(); }

// A flush during the call; an answer cut after its status line; an MTOM request.
TEST_F(SoapStax, FlushAndCutResponse) {
  WSService* s = calc();
  flushCase();
  cutResponseCase(-17);
  // An MTOM request to a service with MTOM on.
  s->mtom = true;
  std::string mtom = "--B1\r\nContent-Type: application/xop+xml; type=\"application/soap+xml\"\r\n"
                     "Content-ID: <root@x>\r\n\r\n" + env12("", kEcho) + "\r\n--B1--\r\n";
  Answer a = exchange("/ws/Calc", 2, nullptr, mtom, "",
                      "multipart/related; type=\"application/xop+xml\"; start=\"<root@x>\"; "
                      "start-info=\"application/soap+xml\"; boundary=B1");
  EXPECT_EQ(a.code, 0) << a.body;
  EXPECT_NE(a.body.find("EchoResponse"), std::string::npos) << a.body;
}

TEST_F(SoapStax, SessionCookie) { sessionCookieCases(); }

TEST_F(SoapStax, WSAddressing) { wsAddressingCases(); }

// Answers with attachments (MTOM switch, client's Accept, swaRef), an MTOM
// request, and a request whose attachment is missing (-34).
TEST_F(SoapStax, Attachments) { attachmentCases(); }

// ---------------------------------------------------------------- metadata

namespace {

constexpr char kMex[] = "http://schemas.xmlsoap.org/ws/2004/09/mex";
constexpr char kGetMetadata[] = "http://schemas.xmlsoap.org/ws/2004/09/mex/GetMetadata/Request";
constexpr char kTransferGet[] = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get";
constexpr char kWsdlDialect[] = "http://schemas.xmlsoap.org/wsdl/";
constexpr char kSchemaDialect[] = "http://www.w3.org/2001/XMLSchema";
constexpr char kPolicyDialect[] = "http://www.w3.org/ns/ws-policy";

std::string addressed(const std::string& action) {
  return "<w:Action>" + action + "</w:Action><w:MessageID>urn:uuid:m1</w:MessageID>"
         "<w:To>http://127.0.0.1/ws/Meta</w:To>";
}

// A GetMetadata body: no Dialect when dialect is null, an Identifier when one is given.
std::string getMetadata(const char* dialect, const char* identifier = nullptr) {
  std::string body = std::string("<m:GetMetadata xmlns:m=\"") + kMex + "\">";
  if (dialect) body += std::string("<m:Dialect>") + dialect + "</m:Dialect>";
  if (identifier) body += std::string("<m:Identifier>") + identifier + "</m:Identifier>";
  return body + "</m:GetMetadata>";
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

}  // namespace

// The service Meta (WS-Addressing, the WS-MetadataExchange switch turned on
// here, as nothing of a program turns it on) with one operation whose types
// go into its WSDL schema; its metadata handler, when the test registers
// one, answers a document naming the dialect it was asked for.
class SoapStaxMetadata : public SoapEngineFixture {
 public:
  void SetUp() override {
    SoapEngineFixture::SetUp();
    domtest::installDomDocument();
  }

  WSService* meta() {
    WSService* s = WSService::CreateWebService("Meta", "urn:meta");
    s->soap11 = s->soap12 = true;
    s->wsAddressing = true;
    s->wsMetadataExchange = true;
    std::unique_ptr<WSSoapOperationConfiguration> c(WSSoapOperationConfiguration::CreateSoapDocumentMethod(
        function("ping", [this] {
          Field a = pingOut.member(0);
          qbxtest::setText(&a, "3");
          calls++;
          return 0;
        }),
        "Ping", F(pingIn), F(pingOut)));
    s->addSoapOperation(c.get(), nullptr);
    WSEngine::Instance()->repository->registerWebService(s);
    return s;
  }

  FunctionInterface metadataHandler() {
    QbxFunction* f = qbxtest::prog::native("metadata", 2, 1, nullptr);
    callbacks()[f] = [this] {
      FieldInterface id = FieldInterface::pop();
      std::string identifier = id.isNull() ? "NULL" : id.getString();
      FieldInterface d = FieldInterface::pop();
      std::string dialect = d.isNull() ? "NULL" : d.getString();
      asked.push_back(dialect + "," + identifier);
      std::string xml = "<h:Doc xmlns:h=\"urn:h\"><h:Address>" + dialect + "</h:Address></h:Doc>";
      qbx_pushObj(domtest::newDomDocument(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "m.xml",
                                                        nullptr, 0)));
      return 1;
    };
    return FunctionInterface(f);
  }

  Var pingIn{T::Record({{"a", T::Int()}, {"b", T::Decimal(10, 2)}}).attr("xmlname", "PingRequest")};
  Var pingOut{T::Record({{"a", T::Int()}})};
  std::vector<std::string> asked;
};

// One metadata request per row to Meta: result, status, texts of the
// answer (and one that must be absent), the number of sections; "mex" is
// declared on every Envelope; the answers of each version are then checked
// by one xmllint run against the envelope schema.
namespace {

struct MetadataRow {
  const char* label;
  int version;
  const char* action;
  std::string header, body;
  int code;
  std::vector<std::string> inBody;
  std::string absent;
  size_t sections;
  bool valid = true;  // SOAP 1.2 admits only its own codes in a fault's Value
};

void runMetadataRows(SoapEngineFixture& t, const std::vector<MetadataRow>& rows) {
  std::vector<std::string> bodies[2];
  for (const MetadataRow& r : rows) {
    SoapEngineFixture::Answer a =
        t.exchange("/ws/Meta", r.version, r.action, (r.version == 1 ? env11 : env12)(r.header, r.body));
    // A refused dialect is a user fault: status 500, result 0.
    bool fault = r.code || r.inBody[0].find("BadDialect") != std::string::npos;
    EXPECT_EQ(a.code, r.code) << r.label << "\n" << a.body;
    EXPECT_EQ(a.status, fault ? "500 OK" : "200 OK") << r.label;
    for (const std::string& text : r.inBody)
      EXPECT_NE(a.body.find(text), std::string::npos) << r.label << "\n" << a.body;
    if (!r.absent.empty()) {
      EXPECT_EQ(a.body.find(r.absent), std::string::npos) << r.label << "\n" << a.body;
    }
    EXPECT_EQ(count(a.body, "<mex:MetadataSection "), r.sections) << r.label << "\n" << a.body;
    EXPECT_NE(a.body.find(std::string("SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") + (r.version == 1 ? kSoap11 : kSoap12) +
                          "\" xmlns:wsa=\"http://www.w3.org/2005/08/addressing\" xmlns:mex=\"" + kMex + "\">"),
              std::string::npos)
        << r.label << "\n" << a.body;
    if (r.valid) bodies[r.version - 1].push_back(a.body);
  }
  for (int v : {1, 2})
    if (!bodies[v - 1].empty()) {
      EXPECT_TRUE(t.validAll(v, bodies[v - 1]));
    }
}

}  // namespace

// Metadata answers from the service's own WSDL: with and without a dialect,
// by identifier, to a WS-Transfer Get, the service address in the WSDL; the
// schema section validates a request of the operation on its own. The
// operation is served as before, and a service with the switch off takes a
// WS-Transfer Get for no metadata request.
TEST_F(SoapStaxMetadata, ServiceMetadata) {
  WSService* s = meta();
  const std::string section = "<mex:MetadataSection Dialect=\"";
  const std::string response = "mex/GetMetadata/Response</wsa:Action>";
  runMetadataRows(*this, {
      {"no dialect", 1, kGetMetadata, addressed(kGetMetadata), getMetadata(nullptr), 0,
       {section + kWsdlDialect + "\" Identifier=\"urn:meta\"><wsdl:definitions", response, "RelatesTo>urn:uuid:m1<",
        // The request's To is no address the client may choose: the WSDL
        // names the address a GET of the WSDL names.
        "location=\"http://127.0.0.1:" + std::to_string(port) + "/ws/Meta\""},
       "", 1},
      {"WSDL dialect 1.2", 2, kGetMetadata, addressed(kGetMetadata), getMetadata(kWsdlDialect), 0,
       {section + kWsdlDialect, "soap12:address location=", response}, "", 1},
      {"schema dialect", 1, kGetMetadata, addressed(kGetMetadata),
       getMetadata(" http://www.w3.org/2001/XMLSchema\n"), 0,
       {section + kSchemaDialect + "\" Identifier=\"urn:meta\"><xsd:schema"}, "wsdl:definitions", 1},
      {"identifier of nothing", 1, kGetMetadata, addressed(kGetMetadata), getMetadata(kWsdlDialect, "urn:other"), 0,
       {"<mex:Metadata></mex:Metadata>"}, "", 0},
      {"policy dialect", 1, kGetMetadata, addressed(kGetMetadata), getMetadata(kPolicyDialect), 0,
       {section + kPolicyDialect + "\"><wsp:Policy", "wsam:Addressing"}, "", 1},
      {"exchange dialect", 1, kGetMetadata, addressed(kGetMetadata), getMetadata(kMex), 0,
       {"<mex:Metadata></mex:Metadata>"}, "", 0},
      {"WS-Transfer Get", 1, kTransferGet, addressed(kTransferGet), "", 0,
       {"transfer/GetResponse</wsa:Action>", section + kWsdlDialect}, "", 1},
      {"WS-Transfer Get with a body", 2, kTransferGet, addressed(kTransferGet), getMetadata(nullptr), 0,
       {response, section + kWsdlDialect}, "", 1},
  });
  EXPECT_EQ(calls, 0);

  // The schema asked for by its identifier, which a request validates against.
  Answer a = exchange("/ws/Meta", 1, kGetMetadata,
                      env11(addressed(kGetMetadata), getMetadata(kSchemaDialect, "urn:meta")));
  size_t from = a.body.find("<xsd:schema"), to = a.body.find("</xsd:schema>");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << a.body;
  EXPECT_EQ(count(a.body, "<mex:MetadataSection "), 1u) << a.body;
  std::string xsd = file("meta.xsd", a.body.substr(from, to + 13 - from));
  std::string instance = file("ping.xml", "<PingRequest xmlns=\"urn:meta\"><a>1</a><b>2.5</b></PingRequest>");
  std::string out = nwxtest::run("xmllint --nonet --noout --schema '" + xsd + "' '" + instance + "' 2>&1");
  EXPECT_NE(out.find(" validates"), std::string::npos) << out << "\n" << a.body;

  // A To the client may choose (QBXWSLOCATIONS lists it) is the address.
  setenv("QBXWSLOCATIONS", "http://127.0.0.1/ws/Meta", 1);
  a = exchange("/ws/Meta", 1, kGetMetadata, env11(addressed(kGetMetadata), getMetadata(nullptr)));
  unsetenv("QBXWSLOCATIONS");
  EXPECT_NE(a.body.find("location=\"http://127.0.0.1/ws/Meta\""), std::string::npos) << a.body;

  const char* ping = reinterpret_cast<const char*>(s->operations[0]->inputAction);
  a = exchange("/ws/Meta", 1, ping,
               env11(addressed(ping), "<PingRequest xmlns=\"urn:meta\"><a>1</a><b>2</b></PingRequest>"));
  EXPECT_EQ(a.code, 0) << a.status << a.body;
  EXPECT_EQ(calls, 1);
  s->wsMetadataExchange = false;
  a = exchange("/ws/Meta", 1, kTransferGet, env11(addressed(kTransferGet), ""));
  EXPECT_EQ(a.code, -6) << a.body;
  EXPECT_NE(a.body.find("No operation found"), std::string::npos) << a.body;
  EXPECT_EQ(a.body.find("xmlns:mex"), std::string::npos) << a.body;
}

// The faults of a metadata request: an unknown (or empty) dialect, not
// repeated in the answer; a GetMetadata request without body; a body that
// is no GetMetadata, or that holds a message after it.
TEST_F(SoapStaxMetadata, Faults) {
  meta();
  runMetadataRows(*this, {
      {"unknown dialect 1.1", 1, kGetMetadata, addressed(kGetMetadata), getMetadata("urn:x&amp;y"), 0,
       {">mex:BadDialect</faultcode>", "Provided WS-MetadataExchange dialect property not supported",
        "addressing/fault</wsa:Action>"},
       "urn:x", 0},
      {"unknown dialect 1.2", 2, kGetMetadata, addressed(kGetMetadata), getMetadata(""), 0,
       {">mex:BadDialect</SOAP-ENV:Value>", "addressing/fault</wsa:Action>"}, "", 0, false},
      {"no body", 1, kGetMetadata, addressed(kGetMetadata), "", -24, {"GetMetadata request without body"}, "", 0},
      {"not a GetMetadata", 2, kGetMetadata, addressed(kGetMetadata), "<x:Other xmlns:x=\"urn:x\"/>", -6,
       {"Malformed WS-MetadataExchange message"}, "", 0},
      {"a message after it", 1, kGetMetadata, addressed(kGetMetadata),
       getMetadata(nullptr) + "<PingRequest xmlns=\"urn:meta\"><a>1</a><b>2</b></PingRequest>", -6,
       {"More than one input message found"}, "", 0},
  });
  EXPECT_EQ(calls, 0);
}

// With a metadata handler: a request without dialect asks it for the WSDL,
// XML Schema and WS-Policy documents and, for a metadata reference, the
// WS-MetadataExchange one; a request with a dialect and an identifier asks
// for that one document, named by the identifier.
TEST_F(SoapStaxMetadata, MetadataHandler) {
  meta()->registerMetadataHandler(metadataHandler());
  Answer a = exchange("/ws/Meta", 1, kGetMetadata, env11(addressed(kGetMetadata), getMetadata(nullptr)));
  EXPECT_EQ(a.code, 0) << a.body;
  EXPECT_EQ(asked, (std::vector<std::string>{std::string(kWsdlDialect) + ",NULL", std::string(kSchemaDialect) + ",NULL",
                                             std::string(kPolicyDialect) + ",NULL", std::string(kMex) + ",NULL"}));
  for (const char* d : {kWsdlDialect, kSchemaDialect, kPolicyDialect})
    EXPECT_NE(a.body.find(std::string("Dialect=\"") + d + "\"><h:Doc xmlns:h=\"urn:h\"><h:Address>" + d),
              std::string::npos)
        << d << "\n" << a.body;
  EXPECT_NE(a.body.find(std::string("Dialect=\"") + kMex + "\"><mex:MetadataReference><h:Address xmlns:h=\"urn:h\">" +
                        kMex + "</h:Address></mex:MetadataReference>"),
            std::string::npos)
      << a.body;
  EXPECT_EQ(a.body.find("wsdl:definitions"), std::string::npos) << a.body;

  asked.clear();
  a = exchange("/ws/Meta", 2, kGetMetadata, env12(addressed(kGetMetadata), getMetadata(kSchemaDialect, "urn:a&amp;b")));
  EXPECT_EQ(a.code, 0) << a.body;
  EXPECT_EQ(asked, (std::vector<std::string>{std::string(kSchemaDialect) + ",urn:a&b"}));
  EXPECT_NE(a.body.find(std::string("Dialect=\"") + kSchemaDialect + "\" Identifier=\"urn:a&amp;b\"><h:Doc"),
            std::string::npos)
      << a.body;
  EXPECT_TRUE(valid(2, a.body)) << a.body;
}
