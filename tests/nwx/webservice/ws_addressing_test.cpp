// Server errors, the per-call fault state, WS-Addressing 1.0 messages (both
// roads of the request headers, the validity check, the response headers)
// and WS-MetadataExchange messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "QbxXml.h"
#include "TypeInterface.h"
#include "VxmBuffer.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "webservice/WSAddressing.h"
#include "webservice/WSError.h"
#include "webservice/WSFaultHandler.h"
#include "webservice/WSMetadataExchange.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSService.h"
#include "webservice/WSSessionSeal.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using xmltest::S;
using xmltest::X;

namespace {

// The attributes are created after the base fixture is up and released before it goes down, so
// they exist only while the XML set-up does.
struct WSAddressingTest : xmltest::XmlFixture {
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    RunnerInterface::CreateAttributes();
  }
  void TearDown() override {
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
  static FieldInterface F(const Var& v) { return FieldInterface(v.field(), false); }
};

// A text with a read position that never passes its end. It is the context pointer of sourceRead,
// so it has to outlive the reader that draws on it.
struct Source {
  std::string text;
  size_t at = 0;
};
int sourceRead(void* c, char* buffer, int length) {
  auto* s = static_cast<Source*>(c);
  // Takes the smaller of the buffer and what is left. Ten bytes read through a 4-byte buffer come
  // as 4, 4 and 2, and then 0, which marks the end of the stream.
  size_t n = std::min(static_cast<size_t>(length), s->text.size() - s->at);
  std::memcpy(buffer, s->text.data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}
// The context is a std::string to which each piece is appended. Returning n reports that the whole
// piece was taken.
int sinkWrite(void* c, const char* b, int n) {
  static_cast<std::string*>(c)->append(b, static_cast<size_t>(n));
  return n;
}
// The string and the Source belong to the test, so closing has nothing to free and just reports 0.
int sinkClose(void*) { return 0; }
int sourceClose(void*) { return 0; }

// Both engines' reference-parameter test.
struct Engine : WSAddressingStaxEngineInterface, WSAddressingDomEngineInterface {
  // One object serves both parsers, and the argument type picks the overload. The reader's value
  // is only looked at here, while the tree version below gets its own copy.
  bool checkWSAIsReferenceParameterAttribute(QbxXmlStaxReader* r) override {
    return WSAIsReferenceParameter(qbxXmlStaxReaderFindAttributeValue(r, kWSAddressingNamespace,
                                                                      X("IsReferenceParameter")));
  }
  bool checkWSAIsReferenceParameterAttribute(xmlNode* e) override {
    // xmlGetNsProp returns a copy the caller must free, or null when the attribute is absent. The
    // answer is worked out before the copy is freed.
    xmlChar* v = xmlGetNsProp(e, X("IsReferenceParameter"), kWSAddressingNamespace);
    bool r = WSAIsReferenceParameter(v);
    if (v) xmlFree(v);
    return r;
  }
};

const char* kWsa = "xmlns:wsa='http://www.w3.org/2005/08/addressing'";

// No white space stands between Envelope and Header. DomRoad relies on that when it takes the
// root's first child as the Header.
std::string Envelope(const std::string& headers) {
  return std::string("<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/' ") + kWsa +
         " xmlns:u='urn:u'><s:Header>" + headers + "</s:Header><s:Body><u:op/></s:Body></s:Envelope>";
}

// What a message holds, one line.
std::string Show(const WSAddressingInputMessage& m, const std::string& codes) {
  // The line starts with the parse codes, then the fields in a fixed order, leaving out those that
  // are null. A taken Action followed by a refused one shows as "1,-1, Action=urn:a present".
  std::string s = codes;
  auto add = [&](const char* k, const xmlChar* v) {
    if (v) s += std::string(" ") + k + "=" + S(v);
  };
  add("To", m.to);
  add("Action", m.action);
  add("MessageID", m.messageID);
  add("RelatesTo", m.relatesTo);
  add("Type", m.relationshipType);
  if (m.replyTo) {
    // The brackets hold the number of reference parameters and then of metadata elements, so [2,1]
    // means two and one.
    s += " ReplyTo=" + S(m.replyTo->address) + "[" + std::to_string(m.replyTo->referenceParameters.docs.size()) +
         "," + std::to_string(m.replyTo->metadata.docs.size()) + "]";
  }
  if (m.present) s += " present";
  if (m.referenceParameterCount) s += " params=" + std::to_string(m.referenceParameterCount);
  return s;
}

// The tree road: every element of the Header; the codes joined.
std::string DomRoad(WSService* service, const std::string& headers,
                    std::unique_ptr<WSAddressingInputMessage>* keep = nullptr) {
  std::string text = Envelope(headers);
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  EXPECT_NE(doc, nullptr);
  if (!doc) return "";
  auto m = std::make_unique<WSAddressingInputMessage>(service);
  Engine engine;
  std::string codes;
  xmlNode* header = xmlDocGetRootElement(doc)->children;
  // Text nodes between blocks are passed over. Unlike the streaming road, this loop goes on after
  // a refused block, so its codes can cover more blocks.
  for (xmlNode* c = header->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) codes += std::to_string(m->parse(c, &engine)) + ",";
  std::string out = Show(*m, codes);
  // The kept message is used by the callers after the tree is freed, so it must not point into
  // this document.
  if (keep) *keep = std::move(m);
  xmlFreeDoc(doc);
  return out;
}

// The streaming road: the reader walks the Header's blocks; a block the
// message does not take is skipped as the engine would.
std::string StaxRoad(WSService* service, const std::string& headers,
                     std::unique_ptr<WSAddressingInputMessage>* keep = nullptr) {
  Source src{Envelope(headers)};
  QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
  EXPECT_EQ(qbxXmlStaxReaderFromStream(r, &src, nullptr, sourceRead, sourceClose), 1);
  qbxXmlStaxReaderNextTag(r);  // Envelope
  qbxXmlStaxReaderNextTag(r);  // Header
  // From here on e is the current event, and 1 means the reader stands on the start of a block. A
  // Header without blocks skips the loop.
  int e = qbxXmlStaxReaderNextTag(r);
  auto m = std::make_unique<WSAddressingInputMessage>(service);
  Engine engine;
  std::string codes;
  while (e == 1) {
    int code = m->parse(r, nullptr, &engine);
    codes += std::to_string(code) + ",";
    // After a refusal the reader may stand anywhere inside the block, so the walk ends here and
    // the position check below is left out as well.
    if (code == -1) break;
    if (code == 0) {
      // Code 0 means that the message did not take the block and the reader is still on its start,
      // so the step to the next sibling jumps over its content.
      e = qbxXmlStaxReaderNextSibling(r);
    } else {
      // A taken block has already been read by parse. Asking for the current event first matters,
      // because the reader may already stand on the next block's start and another step would lose
      // it. Text is passed over until a start (1) or the end of the Header (15).
      e = qbxXmlStaxReaderGetEventType(r);
      while (e != 1 && e != 15 && e > 0 && e != 18) e = qbxXmlStaxReaderNext(r);
    }
  }
  if (codes.find("-1") == std::string::npos) {
    // After the blocks the reader stands on the end of the Header.
    EXPECT_EQ(e, 15) << headers;
    EXPECT_EQ(S(qbxXmlStaxReaderGetLocalName(r)), "Header") << headers;
  }
  // The reader goes before Show runs, so what the message holds must not live in the reader's
  // memory.
  qbxXmlStaxReaderRelease(&r);
  std::string out = Show(*m, codes);
  if (keep) *keep = std::move(m);
  return out;
}

std::string Sealed(const char* value) {
  VxmBuffer<char> b;
  EXPECT_TRUE(WSSessionSeal(value, b));
  // The return value copies the characters into a std::string before the local buffer is
  // destroyed.
  return b.data;
}

}  // namespace

// ---------------------------------------------------------------- server errors

TEST_F(WSAddressingTest, ErrorsOwnTheirTexts) {
  // A default error has code 0 and no text, so a null message is a normal state that readers of
  // the field have to expect.
  WSError blank;
  EXPECT_EQ(blank._error, 0);
  EXPECT_EQ(blank.message, nullptr);
  WSError e(WSError::ActionMismatch, X("Action mismatch"));
  EXPECT_EQ(e._error, -28);
  EXPECT_EQ(S(e.message), "Action mismatch");
  e.setMessage("from the locale");
  EXPECT_EQ(S(e.message), "from the locale");
  // The cast picks the unsigned char version, since a bare nullptr would fit both overloads. Null
  // removes the earlier text.
  e.setMessage(static_cast<const unsigned char*>(nullptr));
  EXPECT_EQ(e.message, nullptr);
  // The namespace may be null. The second call replaces both the name and the namespace of the
  // first, which is why only op and urn:u are left.
  e.setNodeNS(X("Body"), nullptr);
  e.setNodeNS(X("op"), X("urn:u"));
  EXPECT_EQ(S(e.nodeName) + " " + S(e.nodeNamespace), "op urn:u");
  WSError l(WSError::InvalidAddressingHeader, static_cast<const char*>(nullptr));
  EXPECT_EQ(l.message, nullptr);
}

// ---------------------------------------------------------------- fault state

TEST_F(WSAddressingTest, SoapFaultStateMachine) {
  // f is declared as a fault of add and g of sub, while plain is not declared at all. The detail
  // steps need all three to show that a fault counts only for the operation being called.
  Var f(T::String().attr("xmlname", "Oops")), g(T::String().attr("xmlname", "Other")), plain(T::String());
  WSService s("Calc", "urn:calc", FieldInterface::Null);
  s.createFault(F(f), false);
  s.createFault(F(g), false);
  WSSoapOperationConfiguration add(RequestResponse, Document, "add"), sub(RequestResponse, Document, "sub");
  add.addFault(F(f), nullptr);
  sub.addFault(F(g), nullptr);
  WSOperation* opAdd = s.addSoapOperation(&add, nullptr);
  ASSERT_NE(opAdd, nullptr);
  ASSERT_NE(s.addSoapOperation(&sub, nullptr), nullptr);
  WSOperation bare;  // no SOAP binding

  WSFaultHandler h;
  // Outside a call nothing is taken.
  h.setFaultString("early");
  h.setFaultCode("C", "urn:c");
  EXPECT_FALSE(h.setFaultDetail(F(f)));
  EXPECT_FALSE(h.fault);
  EXPECT_EQ(h.faultString, "");

  // The state column joins the fault flag, code, code namespace, string and detail with bars. The
  // detail reads f when it is that variable, - when none is set and ? for anything else.
  struct Step {
    const char* what;
    const char* arg1;
    const char* arg2;
    const Var* var;
    bool result;
    const char* state;  // fault flag, code, ns, string, detail
  } steps[] = {
      {"start", nullptr, nullptr, nullptr, true, "0||||-"},
      {"string", nullptr, nullptr, nullptr, true, "1||||-"},  // null still raises the flag
      {"code", "Server.Bad", "urn:c", nullptr, true, "1|Server.Bad|urn:c||-"},
      {"code", nullptr, "urn:d", nullptr, true, "1|Server.Bad|urn:d||-"},
      {"code", "Other", nullptr, nullptr, true, "1|Other|urn:d||-"},
      {"string", "broken", nullptr, nullptr, true, "1|Other|urn:d|broken|-"},
      {"detail", nullptr, nullptr, &g, false, "1|Other|urn:d|broken|-"},  // a fault of another operation
      {"detail", nullptr, nullptr, &plain, false, "1|Other|urn:d|broken|-"},
      {"detail", nullptr, nullptr, &f, true, "1|Other|urn:d|broken|f"},
      {"stop", nullptr, nullptr, nullptr, true, "1|Other|urn:d|broken|f"},  // kept for the engine
      {"string", "late", nullptr, nullptr, true, "1|Other|urn:d|broken|f"},
      {"detail", nullptr, nullptr, &f, false, "1|Other|urn:d|broken|f"},
      {"start", nullptr, nullptr, nullptr, true, "0||||-"},
      {"bare", nullptr, nullptr, &f, false, "0||||-"},
  };
  // One handler runs through all the rows, so each expected state builds on the row before and the
  // order of the table matters. After code "Other" with a null namespace, for example, urn:d is
  // still there from the previous row.
  for (auto& st : steps) {
    std::string w = st.what;
    // Only the detail steps give a result. The others keep this true, which is why their rows
    // expect true even when the call is ignored, as with "late" after the stop.
    bool r = true;
    if (w == "start") h.start(opAdd);
    if (w == "stop") h.stop();
    if (w == "string") h.setFaultString(st.arg1);
    if (w == "code") h.setFaultCode(st.arg1, st.arg2);
    if (w == "detail") r = h.setFaultDetail(F(*st.var));
    // An operation without a SOAP binding has no declared faults to match, so even f is refused;
    // the start before it has left the state empty.
    if (w == "bare") {
      h.start(&bare);
      r = h.setFaultDetail(F(*st.var));
    }
    EXPECT_EQ(r, st.result) << w;
    std::string state = std::string(h.fault ? "1" : "0") + "|" + h.faultCode + "|" + h.faultCodeNS + "|" +
                        h.faultString + "|" + (h.detail == F(f) ? "f" : h.detail == FieldInterface::Null ? "-" : "?");
    EXPECT_EQ(state, st.state) << w << " " << (st.arg1 ? st.arg1 : "");
  }
}

TEST_F(WSAddressingTest, RestErrorsAgainstDeclarations) {
  qbxtest::prog::TestModule m("rest39");
  // The wsthrows text declares three codes, one of each kind: 404 with a description, 409 with a
  // variable after the @ and 410 with nothing more. The rows below try each kind and two codes
  // that are not declared.
  FunctionInterface fn(m.declared("get", 0, 0, {}, {}, {{"wsget", nullptr}, {"wsthrows", "404:Not found,409:@conflictErr,410"}}));
  WSRestOperation op(1, fn, nullptr);
  Var detail(T::String());
  WSFaultHandler h;
  // The start value 7 is neither 0 nor 1, so the check proves that the call writes the flag even
  // when it refuses the error.
  int mustBeNull = 7;
  EXPECT_FALSE(h.setRestError(404, FieldInterface::Null, mustBeNull));  // no REST call
  EXPECT_EQ(mustBeNull, 0);

  // A SOAP start leaves the REST name alone, a REST start leaves the SOAP strings alone.
  WSOperation soap;
  // The text set in this SOAP call is read again at the end of the test, after all the REST calls,
  // and must still be there.
  h.start(&soap);
  h.setFaultString("soap text");
  h.stop();
  // The flag column is the third argument after the call. It is 1 only where the error is refused
  // because details were given to a code declared with a description, and 0 for the other refusals
  // too, so the result must be read with it.
  struct {
    int code;
    bool null;
    bool result;
    int flag;
    int storedCode;
    const char* name;
  } cases[] = {
      {409, true, false, 0, 0, "-"},     // declared with a variable: NULL refused
      {409, false, false, 0, 0, "-"},    // and another variable too
      {404, false, false, 1, 0, "-"},    // declared with a description: the details must be NULL
      {404, true, true, 0, 404, "-"},
      {410, false, true, 0, 410, "-"},   // declared with nothing more: any detail
      {503, false, true, 0, 503, "-"},   // undeclared: as it is
      {500, true, true, 0, 500, "-"},
  };
  for (auto& c : cases) {
    // Each row is a call of its own. A refused code must leave the stored code at 0 and the fault
    // flag down, and an accepted one sets both.
    h.start(&op);
    h.restErrorName = "stale";  // an accepted code must not keep a name of an earlier request
    int flag = 7;
    bool r = h.setRestError(c.code, c.null ? FieldInterface::Null : F(detail), flag);
    EXPECT_EQ(r, c.result) << c.code;
    EXPECT_EQ(flag, c.flag) << c.code;
    EXPECT_EQ(h.restErrorCode, c.storedCode) << c.code;
    EXPECT_EQ(h.fault, c.result) << c.code;
    if (r) {
      EXPECT_EQ(h.restErrorName, nullptr) << c.code;
    }
    h.stop();
  }
  EXPECT_EQ(h.faultString, "soap text");
}

// ---------------------------------------------------------------- WS-Addressing input

TEST_F(WSAddressingTest, HeaderBlocksOnBothRoads) {
  WSService s("Calc", "urn:calc", FieldInterface::Null);
  // Two elements stand under ReferenceParameters and one under Metadata, which is the [2,1] in the
  // expected lines.
  const std::string replyTo =
      "<wsa:ReplyTo><wsa:Address>http://client/back</wsa:Address>"
      "<wsa:ReferenceParameters><u:k>1</u:k><u:j/></wsa:ReferenceParameters>"
      "<wsa:Metadata><u:m/></wsa:Metadata></wsa:ReplyTo>";
  struct {
    std::string headers;
    const char* expected;
  } cases[] = {
      {"<wsa:To>http://svc</wsa:To><wsa:Action>urn:a</wsa:Action><wsa:MessageID>id-1</wsa:MessageID>",
       "1,1,1, To=http://svc Action=urn:a MessageID=id-1 present"},
      {"<wsa:Action>urn:a</wsa:Action><wsa:Action>urn:b</wsa:Action>", "1,-1, Action=urn:a present"},
      {"<wsa:To>a</wsa:To><wsa:To>b</wsa:To>", "1,-1, To=a present"},
      {"<wsa:MessageID>a</wsa:MessageID><wsa:MessageID/>", "1,-1, MessageID=a present"},
      {"<wsa:RelatesTo wsa:RelationshipType='urn:r'>x</wsa:RelatesTo><wsa:RelatesTo>y</wsa:RelatesTo>",
       "1,1, RelatesTo=y present"},
      {"<wsa:RelatesTo RelationshipType='unq' wsa:RelationshipType='urn:r'>x</wsa:RelatesTo>",
       "1, RelatesTo=x Type=urn:r present"},
      {"<wsa:From><wsa:Address>f</wsa:Address></wsa:From><wsa:FaultTo><wsa:Address>f</wsa:Address></wsa:FaultTo>"
       "<wsa:ReferenceParameters><u:p/></wsa:ReferenceParameters>",
       "1,1,1, present"},
      {replyTo + "<wsa:Action>urn:a</wsa:Action>", "1,1, Action=urn:a ReplyTo=http://client/back[2,1] present"},
      {"<wsa:ReplyTo><wsa:Address>x</wsa:Address><u:ext>e</u:ext></wsa:ReplyTo>", "1, ReplyTo=x[0,0] present"},
      {replyTo + replyTo, "1,-1, ReplyTo=http://client/back[2,1] present"},
      {"<wsa:ReplyTo><u:Address>x</u:Address></wsa:ReplyTo>", "-1, present"},
      {"<wsa:ReplyTo/>", "-1, present"},
      {"<wsa:Unknown>x</wsa:Unknown>", "-1, present"},
      {"<u:Auth>secret</u:Auth><wsa:Action>urn:a</wsa:Action>", "0,1, Action=urn:a present"},
      // Another namespace with IsReferenceParameter on a stateless service: the declared headers' block.
      {"<u:p wsa:IsReferenceParameter='true'>1</u:p>", "0,"},
      {"<wsa:Action>\n  urn:a&amp;b </wsa:Action>", "1, Action=\n  urn:a&b  present"},
  };
  for (auto& c : cases) {
    // Both roads are held to the same text, so a difference between the tree and the streaming
    // parser fails here with the name of the road.
    EXPECT_EQ(DomRoad(&s, c.headers), c.expected) << "tree: " << c.headers;
    EXPECT_EQ(StaxRoad(&s, c.headers), c.expected) << "stax: " << c.headers;
  }
}

TEST_F(WSAddressingTest, ValidityAgainstTheOperation) {
  WSService s("Calc", "urn:calc", FieldInterface::Null);
  s.wsAddressing = true;
  WSSoapOperationConfiguration plain(RequestResponse, Document, "add"), explicitAction(RequestResponse, Document, "sub"),
      withSoapAction(RequestResponse, Document, "mul");
  // The three operations get their expected action from different places: add from the default,
  // sub from the configuration and mul from the SOAPAction given at registration.
  explicitAction.setInputAction("urn:explicit");
  WSOperation* opPlain = s.addSoapOperation(&plain, nullptr);
  // The configured action wins over this SOAPAction, so a message with urn:ignored is answered
  // with -28.
  WSOperation* opExplicit = s.addSoapOperation(&explicitAction, "urn:ignored");
  WSOperation* opSoapAction = s.addSoapOperation(&withSoapAction, "urn:calc#mul");
  ASSERT_TRUE(opPlain && opExplicit && opSoapAction);
  ASSERT_TRUE(opPlain->inputActionIsDefault);
  // mul keeps a default inputAction too, but its SOAPAction is what counts: urn:calc#mul passes
  // and the default is a mismatch.
  std::string defaultAdd = S(opPlain->inputAction), defaultMul = S(opSoapAction->inputAction);
  auto action = [](const std::string& a) { return "<wsa:Action>" + a + "</wsa:Action>"; };
  struct {
    // This column switches between optional and required headers. A message without addressing
    // blocks passes when they are optional and gives -27 when required; one with addressing blocks
    // but no Action gives -26.
    bool required;
    std::string headers;
    WSOperation* op;
    int code;
    const char* message;
  } cases[] = {
      {false, "<u:x/>", opPlain, 0, ""},
      {true, "<u:x/>", opPlain, -27, "WS-Addressing headers are required"},
      {true, "<wsa:To>t</wsa:To>", opPlain, -26, "Action cannot be null"},
      {true, action(defaultAdd), opPlain, 0, ""},
      {true, action(defaultAdd + "x"), opPlain, -28, "Action mismatch"},
      {true, action("urn:explicit"), opExplicit, 0, ""},
      {true, action("urn:ignored"), opExplicit, -28, "Action mismatch"},
      {true, action("urn:calc#mul"), opSoapAction, 0, ""},
      {true, action(defaultMul), opSoapAction, -28, "Action mismatch"},
  };
  for (auto& c : cases) {
    // The service is shared by all rows, so the flag is set for each one before its messages are
    // built and checked.
    s.wsAddressingRequired = c.required;
    for (int road = 0; road < 2; road++) {
      std::unique_ptr<WSAddressingInputMessage> m;
      if (road == 0) DomRoad(&s, c.headers, &m);
      else StaxRoad(&s, c.headers, &m);
      ASSERT_TRUE(m);
      // checkValidity returns a new error that the caller owns, or null when the message is valid.
      // The null case is compared as code 0 with an empty text.
      std::unique_ptr<WSError> e(m->checkValidity(c.op));
      EXPECT_EQ(e ? e->_error : 0, c.code) << c.headers << " road " << road;
      EXPECT_EQ(e ? S(e->message) : "", c.message) << c.headers << " road " << road;
    }
  }
}

// A stateful service whose state travels as two reference parameters: a
// block is taken only with this process's seal, in the expected name and
// namespace, and at most as many as the state has.
TEST_F(WSAddressingTest, SealedReferenceParametersFillTheState) {
  // The state is the second member of the endpoint record and holds p1 as an integer and p2 as a
  // string. Blocks have to arrive in this order.
  Var epr(T::Record({{"address", T::String()}, {"params", T::Record({{"p1", T::Int()}, {"p2", T::String()}})}})
              .attr("w3cendpointreference"));
  std::unique_ptr<WSService> s(WSService::CreateStatefulWebService("S", "urn:u", F(epr)));
  ASSERT_EQ(s->stateKind, 1);
  s->wsAddressingRequired = true;
  WSSoapOperationConfiguration start(RequestResponse, Document, "start"), work(RequestResponse, Document, "work");
  // start opens the session, so it has no state yet and must pass without parameters. work needs
  // the full state.
  start.setInitiateSession(true);
  WSOperation* opStart = s->addSoapOperation(&start, nullptr);
  WSOperation* opWork = s->addSoapOperation(&work, nullptr);
  ASSERT_TRUE(opStart && opWork);
  std::string act = "<wsa:Action>" + S(opWork->inputAction) + "</wsa:Action>";
  // Builds a block in the service's namespace. The flag can be changed because both true and 1
  // mark a reference parameter, while false leaves the block untaken.
  auto param = [](const char* name, const std::string& text, const char* flag = "true") {
    return std::string("<u:") + name + " wsa:IsReferenceParameter='" + flag + "'>" + text + "</u:" + name + ">";
  };
  // Each call of Sealed makes the value readable only with its seal; the rows below also use a
  // bare value, a seal with a character added and a sealed 4x, which is no integer.
  std::string p1 = param("p1", Sealed("42")), p2 = param("p2", Sealed("abc"));
  // The streaming road stops at a refused seal (-1, server error -26); the
  // tree road leaves the block unconsumed (0) and the session check fails.
  struct {
    // Parameters are matched by position. Once p1 is not taken, the next one expected is still p1,
    // so p2 gets 0 even with a good seal, and a lone p2 gets 0 as well. A third block finds the
    // state full and is left with 0, but the message stays valid with its two parameters.
    std::string headers;
    const char* parsed;
    const char* staxParsed;  // when it differs
    int code;                // of checkValidity for the session operation
  } cases[] = {
      {act + p1 + p2, "1,1,1, Action=%s present params=2", nullptr, 0},
      {act + param("p1", Sealed("42"), "1") + p2, "1,1,1, Action=%s present params=2", nullptr, 0},
      {act + p1, "1,1, Action=%s present params=1", nullptr, -26},
      {act + p1 + p2 + param("p3", Sealed("x")), "1,1,1,0, Action=%s present params=2", nullptr, 0},
      {act + param("p1", "42") + p2, "1,0,0, Action=%s present", "1,-1, Action=%s present", -26},
      {act + param("p1", Sealed("42") + "0") + p2, "1,0,0, Action=%s present", "1,-1, Action=%s present", -26},
      {act + param("p1", Sealed("4x")) + p2, "1,0,0, Action=%s present", "1,-1, Action=%s present", -26},
      {act + param("p2", Sealed("abc")), "1,0, Action=%s present", nullptr, -26},  // out of order
      {act + "<p1 wsa:IsReferenceParameter='true'>" + Sealed("1") + "</p1>", "1,0, Action=%s present", nullptr, -26},
      {act + param("p1", Sealed("42"), "false") + p2, "1,0,0, Action=%s present", nullptr, -26},
  };
  for (auto& c : cases) {
    for (int road = 0; road < 2; road++) {
      std::string expected = road == 1 && c.staxParsed ? c.staxParsed : c.parsed;
      // The default action is known only at run time, so the table holds %s in its place. Every
      // row has one, which the replace call needs.
      expected.replace(expected.find("%s"), 2, S(opWork->inputAction));
      FieldInterface params = F(epr).createRecordMember(1);
      FieldInterface p1Value = params.createRecordMember(0);
      // The state lives in epr and outlasts a run. Without this reset, the 42 of an earlier row
      // would hide a parameter that was not filled in.
      p1Value.setNull();
      std::unique_ptr<WSAddressingInputMessage> m;
      std::string got = road == 0 ? DomRoad(s.get(), c.headers, &m) : StaxRoad(s.get(), c.headers, &m);
      EXPECT_EQ(got, expected) << c.headers << " road " << road;
      std::unique_ptr<WSError> e(m->checkValidity(opWork));
      EXPECT_EQ(e ? e->_error : 0, c.code) << c.headers << " road " << road;
      if (e) {
        EXPECT_EQ(S(e->message), "Session operation requires WSA reference parameters");
      }
      // A count above zero means at least p1 was taken, so it must read 42. Even with p1 alone the
      // value is stored, though checkValidity then refuses the message.
      if (m->referenceParameterCount) {
        EXPECT_STREQ(p1Value.getString(), "42");
      } else {
        EXPECT_TRUE(p1Value.isNull()) << c.headers;
      }
      p1Value.destroy();
      params.destroy();
      // The initiating operation needs no parameters.
      std::unique_ptr<WSError> none(m->checkValidity(opStart));
      EXPECT_EQ(none, nullptr);
    }
  }
  FieldInterface params = F(epr).createRecordMember(1);
  FieldInterface p2Value = params.createRecordMember(1);
  // p2 is not reset between rows, so this is the value of the last row that took it. The refused
  // p2 blocks and the surplus p3 must not have changed it.
  EXPECT_STREQ(p2Value.getString(), "abc");
  p2Value.destroy();
  params.destroy();
}

// ---------------------------------------------------------------- WS-Addressing output

TEST_F(WSAddressingTest, OutputHeadersInOrderWithFreshIds) {
  WSService s("Calc", "urn:calc", FieldInterface::Null);
  // The fixed 4 and the group [89ab] are the version and variant digits of a random UUID; the
  // other hex digits are free but must be lower case.
  const std::regex uuid("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  struct {
    std::string headers;
    bool faultTo;
    const char* expected;  // the blocks, MessageID shown as ID
  } cases[] = {
      {"<wsa:MessageID>m1</wsa:MessageID><wsa:ReplyTo><wsa:Address>http://c/b</wsa:Address>"
       "<wsa:ReferenceParameters><u:k>1</u:k></wsa:ReferenceParameters></wsa:ReplyTo>",
       false, "To=http://c/b Action=urn:out MessageID=ID RelatesTo=m1 params=1"},
      {"<wsa:MessageID>m1</wsa:MessageID><wsa:ReplyTo><wsa:Address>"
       "http://www.w3.org/2005/08/addressing/anonymous</wsa:Address></wsa:ReplyTo>",
       false, "Action=urn:out MessageID=ID RelatesTo=m1"},
      {"<wsa:Action>a</wsa:Action>", false, "Action=urn:out MessageID=ID"},
      // FaultTo is never filled: a fault built for it has no To.
      {"<wsa:MessageID>m2</wsa:MessageID><wsa:ReplyTo><wsa:Address>http://c/b</wsa:Address></wsa:ReplyTo>", true,
       "Action=urn:out MessageID=ID RelatesTo=m2"},
  };
  // Each new id is compared with the one before, across roads and rows, so a repeated or constant
  // id is caught.
  std::string lastId;
  for (auto& c : cases) {
    for (int road = 0; road < 2; road++) {
      std::unique_ptr<WSAddressingInputMessage> in;
      if (road == 0) DomRoad(&s, c.headers, &in);
      else StaxRoad(&s, c.headers, &in);
      // Without an action there is no output message. This call must also leave the reference
      // parameters in the input message, because the next call still has to find them there.
      EXPECT_EQ(WSAddressingOutputMessage::Create(nullptr, in.get(), false), nullptr);
      std::unique_ptr<WSAddressingOutputMessage> out(WSAddressingOutputMessage::Create(X("urn:out"), in.get(), c.faultTo));
      ASSERT_TRUE(out);
      std::string id = S(out->messageID);
      EXPECT_TRUE(std::regex_match(id, uuid)) << id;
      EXPECT_NE(id, lastId);
      lastId = id;

      // Both writers, checked after canonical form against the same expectation.
      xmlDocPtr doc = parse("<s:Header xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'/>");
      out->serialize(xmlDocGetRootElement(doc));
      // The text is taken from the tree before the document is released.
      std::string tree = write(xmlDocGetRootElement(doc));
      qbxXmlDocRelease(doc);
      std::string stax;
      QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(0);
      ASSERT_EQ(qbxXmlStaxWriterToStream(w, &stax, nullptr, sinkWrite, sinkClose), 1);
      qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1);
      // The prefix is bound first so that the Header element is written with s, as in the tree
      // version.
      qbxXmlStaxWriterSetPrefix(w, X("s"), X("http://schemas.xmlsoap.org/soap/envelope/"));
      qbxXmlStaxWriterStartElementNS(w, X("http://schemas.xmlsoap.org/soap/envelope/"), X("Header"));
      EXPECT_EQ(out->serialize(w), 1);
      qbxXmlStaxWriterEndElement(w);
      qbxXmlStaxWriterEndDocument(w);
      qbxXmlStaxWriterClose(w);
      qbxXmlStaxWriterRelease(&w);
      // The same checks run on the texts of both writers. The canonical form evens out differences
      // in how each declares its namespaces or writes empty elements.
      for (const std::string& text : {tree, stax}) {
        std::string c14 = c14n(text);
        std::string flat;
        xmlDocPtr d = parse(c14);
        ASSERT_NE(d, nullptr) << text;
        for (xmlNode* b = xmlDocGetRootElement(d)->children; b; b = b->next) {
          // Every child of the Header must be an addressing block, so a reference parameter
          // written here would fail. They are counted from the message further down instead.
          ASSERT_EQ(S(b->ns->href), S(kWSAddressingNamespace));
          // No block carries an attribute, so RelatesTo is written without a relationship type.
          EXPECT_EQ(b->properties, nullptr);
          std::string v = S(b->children ? b->children->content : nullptr);
          // The id differs on each run, so a value equal to it is shown as ID. For a message with
          // only an Action the result is "Action=urn:out MessageID=ID".
          flat += (flat.empty() ? "" : " ") + S(b->name) + "=" + (v == id ? "ID" : v);
        }
        qbxXmlDocRelease(d);
        if (!out->referenceParameters.docs.empty())
          flat += " params=" + std::to_string(out->referenceParameters.docs.size());
        EXPECT_EQ(flat, c.expected) << text;
      }
      // The reference parameters moved to the output message.
      if (in->replyTo) {
        EXPECT_TRUE(in->replyTo->referenceParameters.docs.empty());
      }
    }
  }
}

// ---------------------------------------------------------------- WS-MetadataExchange

TEST_F(WSAddressingTest, GetMetadataBodies) {
  const std::string mex = " xmlns:mex='http://schemas.xmlsoap.org/ws/2004/09/mex'";
  // A body is accepted when it is empty or holds GetMetadata in the mex namespace. Inside, either
  // nothing stands, or one Dialect with text and after it at most one Identifier. An Identifier
  // alone, a further element or an element inside Dialect makes the parse fail.
  struct {
    std::string body;
    const char* expected;  // "null" or flag|dialect|identifier
  } cases[] = {
      {"", "empty||"},
      {"  ", "empty||"},
      {"<mex:GetMetadata" + mex + "/>", "-||"},
      {"<mex:GetMetadata" + mex + "></mex:GetMetadata>", "-||"},
      {"<mex:GetMetadata" + mex + "><mex:Dialect>http://schemas.xmlsoap.org/wsdl/</mex:Dialect></mex:GetMetadata>",
       "-|http://schemas.xmlsoap.org/wsdl/|"},
      {"<mex:GetMetadata" + mex + "> <mex:Dialect>d</mex:Dialect> <mex:Identifier>urn:i</mex:Identifier> </mex:GetMetadata>",
       "-|d|urn:i"},
      {"<mex:GetMetadata" + mex + "><mex:Identifier>urn:i</mex:Identifier></mex:GetMetadata>", "null"},
      {"<mex:GetMetadata" + mex + "><mex:Dialect>d</mex:Dialect><mex:Identifier>i</mex:Identifier><mex:X/></mex:GetMetadata>",
       "null"},
      {"<mex:GetMetadata" + mex + "><mex:Dialect>d</mex:Dialect><mex:Other/></mex:GetMetadata>", "null"},
      {"<mex:GetMetadata" + mex + "><mex:Dialect><b/></mex:Dialect></mex:GetMetadata>", "null"},
      {"<GetMetadata/>", "null"},
      {"<mex:Get" + mex + "/>", "null"},
  };
  for (auto& c : cases) {
    Source src{"<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'><s:Body>" + c.body +
               "</s:Body></s:Envelope>"};
    QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
    ASSERT_EQ(qbxXmlStaxReaderFromStream(r, &src, nullptr, sourceRead, sourceClose), 1);
    // Two tag steps reach Envelope and Body. The plain step after them stops at any event, so
    // Parse may start on white space, on an element or, for an empty Body, on its end.
    qbxXmlStaxReaderNextTag(r);
    qbxXmlStaxReaderNextTag(r);
    qbxXmlStaxReaderNext(r);  // the first event inside the Body
    std::unique_ptr<WSMetadataExchangeInputMessage> m(WSMetadataExchangeInputMessage::Parse(r));
    // A failed parse is null and shows as the word null. Otherwise the text before the first bar
    // tells an empty Body from a GetMetadata without content, which both have no dialect and no
    // identifier.
    std::string got = m ? std::string(m->emptyBody ? "empty" : "-") + "|" + S(m->dialect) + "|" + S(m->identifier)
                        : "null";
    EXPECT_EQ(got, c.expected) << c.body;
    if (m && !m->emptyBody) {
      // The reader ends on the end of the Body.
      EXPECT_EQ(qbxXmlStaxReaderGetEventType(r), 15) << c.body;
      EXPECT_EQ(S(qbxXmlStaxReaderGetLocalName(r)), "Body") << c.body;
    }
    qbxXmlStaxReaderRelease(&r);
  }
}

TEST_F(WSAddressingTest, MetadataSectionsGolden) {
  WSMetadataExchangeOutputMessage m;
  // The four sections cover the three ways to fill one: a location, an element placed directly and
  // a reference. They must be written in the order they were added, and a null identifier leaves
  // the attribute out.
  m.addLocation(WSMetadataExchangeOutputMessage::WSDL11, nullptr, X("http://h/svc?WSDL"));
  m.addSpecificElement(WSMetadataExchangeOutputMessage::XMLSchema, X("urn:types"),
                       parse("<xsd:schema xmlns:xsd='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:types'/>"));
  // The outer element r only carries the content. The golden text has its child Address inside
  // MetadataReference and no r.
  m.addMetadataReference(WSMetadataExchangeOutputMessage::WSPolicy, nullptr,
                         parse("<r xmlns:wsa='http://www.w3.org/2005/08/addressing'><wsa:Address>http://h/p</wsa:Address></r>"));
  // The markup characters show that both writing paths escape: i&< becomes i&amp;&lt; in the
  // attribute and a&b becomes a&amp;b in the text.
  m.addLocation(WSMetadataExchangeOutputMessage::MetadataExchange, X("i&<"), X("a&b"));
  std::string out;
  QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(0);
  ASSERT_EQ(qbxXmlStaxWriterToStream(w, &out, nullptr, sinkWrite, sinkClose), 1);
  qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1);
  qbxXmlStaxWriterSetPrefix(w, X("s"), X("http://schemas.xmlsoap.org/soap/envelope/"));
  qbxXmlStaxWriterStartElementNS(w, X("http://schemas.xmlsoap.org/soap/envelope/"), X("Body"));
  // The message writes its Metadata element into the open Body, so the caller has to start the
  // Body before this call and end it after.
  EXPECT_EQ(m.serialize(w), 1);
  qbxXmlStaxWriterEndElement(w);
  qbxXmlStaxWriterEndDocument(w);
  // The writer is closed and released before out is read, so that everything it wrote has reached
  // the string.
  qbxXmlStaxWriterClose(w);
  qbxXmlStaxWriterRelease(&w);
  const std::string M = "http://schemas.xmlsoap.org/ws/2004/09/mex";
  // The golden text is in canonical form: no XML declaration, double quotes, and a start and an
  // end tag for the empty schema element. The wsa prefix is declared on Address, where it is first
  // used, since r is gone.
  std::string golden =
      "<s:Body xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><mex:Metadata xmlns:mex=\"" + M + "\">"
      "<mex:MetadataSection Dialect=\"http://schemas.xmlsoap.org/wsdl/\"><mex:Location>http://h/svc?WSDL</mex:Location>"
      "</mex:MetadataSection>"
      "<mex:MetadataSection Dialect=\"http://www.w3.org/2001/XMLSchema\" Identifier=\"urn:types\">"
      "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:types\"></xsd:schema>"
      "</mex:MetadataSection>"
      "<mex:MetadataSection Dialect=\"http://www.w3.org/ns/ws-policy\"><mex:MetadataReference>"
      "<wsa:Address xmlns:wsa=\"http://www.w3.org/2005/08/addressing\">http://h/p</wsa:Address>"
      "</mex:MetadataReference></mex:MetadataSection>"
      "<mex:MetadataSection Dialect=\"" + M + "\" Identifier=\"i&amp;&lt;\"><mex:Location>a&amp;b</mex:Location>"
      "</mex:MetadataSection>"
      "</mex:Metadata></s:Body>";
  EXPECT_EQ(c14n(out), golden) << out;
}
