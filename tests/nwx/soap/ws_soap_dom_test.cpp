// The tree SOAP engines end to end: services with request handlers on the
// dispatcher at 127.0.0.1, fixture envelopes posted by Python's http.client,
// operations and handlers as C++ callbacks reached through the interpreter's
// invocation hook, every fault tree validated by xmllint against the local
// envelope schemas.
#include "soap_engine_fixture.h"
#include "../xml_fixture.h"
#include "../interface/domdocument_adapter.h"

using namespace webservice;
using namespace soaptest;

// The tree road's Calc: its output handler passes documents through
// onOutput; the input handler, when asked for, through onInput.
class SoapDom : public SoapEngineFixture {
 public:
  void SetUp() override {
    SoapEngineFixture::SetUp();
    domtest::installDomDocument();
  }

  // A request handler: its argument's document (null for a NULL argument)
  // goes to hook; a null result returns no value, else a new document object.
  FunctionInterface handler(const char* name, std::function<xmlDocPtr(xmlDocPtr)>& hook) {
    QbxFunction* f = qbxtest::prog::native(name, 1, 1, nullptr);
    callbacks()[f] = [&hook] {
      FieldInterface arg = FieldInterface::pop();
      MyObject* o = arg.getObject("xml.DomDocument");
      xmlDocPtr given = o ? reinterpret_cast<domtest::DomDocumentObject*>(o)->document : nullptr;
      xmlDocPtr result = hook ? hook(given) : (given ? xmlCopyDoc(given, 1) : nullptr);
      if (!result) return 0;
      qbx_pushObj(domtest::newDomDocument(result));
      return 1;
    };
    return FunctionInterface(f);
  }

  void registerHandlers(WSService* s, bool inputHandler) override {
    if (inputHandler) s->registerInputRequestHandler(handler("input", onInput));
    s->registerOutputRequestHandler(handler("output", onOutput));
  }

  std::function<xmlDocPtr(xmlDocPtr)> onInput, onOutput;
};

namespace {

xmlDocPtr parseText(const std::string& xml) {
  return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "h.xml", nullptr, 0);
}

// A copy of the document with a header block added before the Body.
xmlDocPtr withHeaderBlock(xmlDocPtr given, const char* xml) {
  xmlDocPtr doc = xmlCopyDoc(given, 1);
  xmlNodePtr env = xmlDocGetRootElement(doc);
  xmlNodePtr first = env->children;
  while (first && first->type != XML_ELEMENT_NODE) first = first->next;
  xmlNodePtr header = first && xmlStrEqual(first->name, BAD_CAST "Header") ? first : nullptr;
  if (!header) {
    header = xmlNewDocNode(doc, env->ns, BAD_CAST "Header", nullptr);
    first ? xmlAddPrevSibling(first, header) : xmlAddChild(env, header);
  }
  xmlNodePtr block = nullptr;
  xmlParseInNodeContext(header, xml, static_cast<int>(strlen(xml)), 0, &block);
  if (block) xmlAddChildList(header, block);
  return doc;
}

}  // namespace

// Normal answers through the output handler: unchanged, with a header block
// the handler adds, replaced by a fault when the handler returns nothing;
// a one-way operation does not reach the handler.
TEST_F(SoapDom, EchoAndOutputHandler) {
  calc();
  echoCases();
  Answer a;

  int handled = 0;
  onOutput = [&](xmlDocPtr d) {
    handled++;
    return withHeaderBlock(d, "<t:Trace xmlns:t=\"urn:t\">seen</t:Trace>");
  };
  a = exchange("/ws/Calc", 1, "urn:echo", env11("", kEcho));
  EXPECT_EQ(a.code, 0);
  EXPECT_NE(a.body.find(">seen</t:Trace>"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("EchoResponse"), std::string::npos) << a.body;
  EXPECT_TRUE(valid(1, a.body)) << a.body;

  a = exchange("/ws/Calc", 1, "urn:notify", env11("", "<Note xmlns=\"urn:calc\"><a>1</a><s>x</s></Note>"));
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.status, "202 Accepted");
  EXPECT_EQ(handled, 1);

  // No document back: the client gets the handler error, not passed to it again.
  onOutput = [&](xmlDocPtr) -> xmlDocPtr {
    handled++;
    return nullptr;
  };
  for (int version : {1, 2}) {
    a = exchange("/ws/Calc", version, version == 1 ? "urn:echo" : nullptr, (version == 1 ? env11 : env12)("", kEcho));
    EXPECT_EQ(a.code, -19) << version;
    EXPECT_EQ(a.status, "500 OK");
    EXPECT_NE(a.body.find("Output request handler error"), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("EchoResponse"), std::string::npos) << a.body;
    EXPECT_TRUE(valid(version, a.body)) << a.body;
  }
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(calls, 6);
}

// The input handler sees the request and may replace it, even repair a body
// that is not well-formed (it then gets NULL); returning nothing is -18,
// and that fault still goes through the output handler.
TEST_F(SoapDom, InputHandler) {
  calc(true);
  std::vector<std::string> given;
  onInput = [&](xmlDocPtr d) {
    given.push_back(d ? "doc" : "NULL");
    return parseText(env11("", "<EchoRequest xmlns=\"urn:calc\"><a>42</a><s>new</s></EchoRequest>"));
  };
  Answer a = exchange("/ws/Calc", 1, "urn:echo", env11("", kEcho));
  EXPECT_EQ(a.code, 0);
  EXPECT_NE(a.body.find(">42<"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find(">new<"), std::string::npos) << a.body;
  a = exchange("/ws/Calc", 1, "urn:echo", "<S:Envelope><broken");
  EXPECT_EQ(a.code, 0) << a.body;
  EXPECT_NE(a.body.find(">42<"), std::string::npos) << a.body;
  EXPECT_EQ(given, (std::vector<std::string>{"doc", "NULL"}));

  // Headers the handler adds are decoded as the client's.
  onInput = [&](xmlDocPtr d) {
    return withHeaderBlock(d, "<A xmlns=\"urn:h\">tokA</A><B xmlns=\"urn:h\">tokB</B>");
  };
  a = exchange("/ws/Calc", 1, "", env11("", "<SecureRequest xmlns=\"urn:calc\"><a>1</a><s>x</s></SecureRequest>"));
  EXPECT_EQ(a.code, 0) << a.body;
  EXPECT_NE(a.body.find(">tokA</"), std::string::npos) << a.body;

  std::string seenByOutput;
  onInput = [](xmlDocPtr) -> xmlDocPtr { return nullptr; };
  onOutput = [&](xmlDocPtr d) {
    seenByOutput = domtest::dump(d);
    return xmlCopyDoc(d, 1);
  };
  for (int version : {1, 2}) {
    a = exchange("/ws/Calc", version, version == 1 ? "urn:echo" : nullptr, (version == 1 ? env11 : env12)("", kEcho));
    EXPECT_EQ(a.code, -18) << version;
    EXPECT_EQ(a.status, "500 OK");
    EXPECT_NE(a.body.find("Input request handler error"), std::string::npos) << a.body;
    EXPECT_NE(seenByOutput.find("Input request handler error"), std::string::npos) << seenByOutput;
    EXPECT_TRUE(valid(version, a.body)) << a.body;
  }
  EXPECT_EQ(calls, 2);
}

// Reading failures of both versions: XML, DOCTYPE (one whose nested
// parameter entities would never end is refused before its subset is read,
// and the next request is answered), envelope, message root, operation
// choice, header blocks.
TEST_F(SoapDom, RequestFailures) {
  calc();
  const std::string echo1 = kEcho;
  std::string entities = xmltest::nestedParameterEntities();
  entities.resize(entities.size() - 4);  // the DOCTYPE alone
  const std::string zed = "<z:Zed xmlns:z=\"urn:z\" S:mustUnderstand=\"";
  std::vector<FailureRow> rows = mustUnderstandRows();
  rows.insert(rows.end(), {
      {"not xml", 1, "urn:echo", "<S:Envelope", -7,
       "Malformed XML Document: Namespace prefix S on Envelope is not defined"},
      {"doctype 1.1", 1, "urn:echo", withDoctype(env11("", echo1), "<!DOCTYPE x [<!ENTITY e \"v\">]>"), -7,
       "SOAP-ENV:Client"},
      {"doctype 1.2", 2, nullptr, withDoctype(env12("", echo1), "<!DOCTYPE x>"), -7, "SOAP-ENV:Sender"},
      {"nested parameter entities", 1, "urn:echo", withDoctype(env11("", echo1), entities), -7, "SOAP-ENV:Client"},
      {"after the entities", 1, "urn:echo", env11("", echo1), 0, "EchoResponse"},
      {"1.2 envelope as 1.1", 1, "urn:echo", env12("", echo1), -6, "Malformed SOAP Envelope"},
      {"1.1 envelope as 1.2", 2, nullptr, env11("", echo1), -6, "Malformed SOAP Envelope"},
      {"empty body 1.1", 1, "urn:echo", env11("", ""), -6, "No SOAP Message"},
      {"empty body 1.2", 2, nullptr, env12("", ""), -6, "No SOAP Message"},
      {"only root 0", 1, "urn:echo", env11("", "<m E:root=\"0\">1</m>"), -6, "No SOAP Message"},
      {"root 0 then the message", 1, "urn:echo", env11("", "<m E:root=\"0\">1</m>" + echo1), 0, "EchoResponse"},
      {"root true", 1, "urn:echo", env11("", "<m E:root=\"true\">1</m>"), -6, "No SOAP Message"},
      {"unknown element", 2, nullptr, env12("", "<Nope xmlns=\"urn:calc\"/>"), -9, "Unsupported operation"},
      {"action mismatch", 1, "urn:other", env11("", echo1), -9, "Unsupported operation"},
      {"1.2 action of another operation", 2, "urn:fail", env12("", echo1), -9, "Unsupported operation"},
      {"1.2 action of no operation", 2, "urn:unknown", env12("", echo1), 0, "EchoResponse"},
      {"not understood 1.2", 2, nullptr, env12(zed + "true\"/>", echo1), -22, "SOAP-ENV:MustUnderstand",
       "NotUnderstood"},
  });
  runRows(*this, rows);
}

TEST_F(SoapDom, LargeTextAndCharsets) {
  calc();
  largeTextAndCharsetCases();
}

// With the request bound at 64 MB.
class SoapDomLarge : public SoapDom {
 protected:
  void SetUp() override {
    bound.set("QBXWSMAXREQUEST", "67108864");
    SoapDom::SetUp();
  }
  qbxtest::ScopedEnv bound;
};

TEST_F(SoapDomLarge, HostileTokens) {
  calc();
  hostileTokenCases();
}

// The input headers of the chosen operation: every distinct declared header
// must arrive (the same block twice is still one), in any order; another
// operation's header is ignored; an output header is written from its
// variable; an input that cannot be decoded.
TEST_F(SoapDom, DeclaredHeaders) {
  calc();
  const std::string a = "<A xmlns=\"urn:h\">tokA</A>", b = "<B xmlns=\"urn:h\">tokB</B>";
  const std::string secure = "<SecureRequest xmlns=\"urn:calc\"><a>1</a><s>x</s></SecureRequest>";
  runRows(*this, {
      {"A B", 1, "", env11(a + b, secure), 0, ">tokA</"},
      {"B A 1.2", 2, nullptr, env12(b + a, secure), 0, "SecureResponse"},
      {"A only", 1, "", env11(a, secure), -23, "One or more headers are missing"},
      {"A twice", 1, "", env11(a + a, secure), -23, "One or more headers are missing"},
      {"none", 1, "", env11("", secure), -23, "Headers are missing"},
      {"empty Header 1.2", 2, nullptr, env12("", secure).replace(env12("", secure).find("<S:Body>"), 0, "<S:Header/>"),
       -23, "Headers are missing"},
      {"another operation's header", 1, "urn:echo", env11(a, kEcho), 0, "EchoResponse"},
      {"input not decoded", 1, "urn:echo", env11("", "<EchoRequest xmlns=\"urn:calc\"><a>x</a></EchoRequest>"), -23,
       "SOAP-ENV:Server"},
  });
}

// Faults the program sets, both versions; a function that returns values; a
// flush during the call.
TEST_F(SoapDom, UserFaultsAndFlush) {
  userFaultCases();
  flushCase();
}

TEST_F(SoapDom, WSAddressing) { wsAddressingCases(); }

TEST_F(SoapDom, CutResponse) {
  calc();
  cutResponseCase(-8);
}

// On the tree road the services carry an output handler.
TEST_F(SoapDom, SessionCookie) { sessionCookieCases(); }

// Answers with attachments (MTOM switch, client's Accept, swaRef), an MTOM
// request, and a request whose attachment is missing (-34).
TEST_F(SoapDom, Attachments) { attachmentCases(); }

// Values the tree writer refuses before anything is sent: the answer's (-32)
// and a fault detail's (-10) become a server fault naming the value.
TEST_F(SoapDom, EncodingFailures) {
  calc();
  duringEcho = [&] {
    Field a = out.member(0);
    FieldInterface(&a, false).setNull();
  };
  onFail = [&](WSFaultHandler& h) {
    h.setFaultString("with a detail");
    EXPECT_TRUE(h.setFaultDetail(F(faultBad)));
  };
  const std::string fail = "<FailRequest xmlns=\"urn:calc\"><x>1</x></FailRequest>";
  runRows(*this, {
      {"answer 1.1", 1, "urn:echo", env11("", kEcho), -32, "'a': cannot be null"},
      {"answer 1.2", 2, nullptr, env12("", kEcho), -32, "SOAP-ENV:Receiver"},
      {"fault detail 1.1", 1, "urn:fail", env11("", fail), -10, "'Bad': cannot be null", "with a detail"},
      {"fault detail 1.2", 2, nullptr, env12("", fail), -10, "SOAP-ENV:Receiver", "with a detail"},
  });
}
