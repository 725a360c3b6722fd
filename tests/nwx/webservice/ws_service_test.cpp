// Web services, operations and SOAP operations: configurations and the
// default actions, the factories' naming and checks, stateful kinds,
// headers and faults with their conflicts, publication and its errors, the
// registry's checks and the WSDL file name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "QbxXml.h"
#include "TypeInterface.h"
#include "typebuilder.h"
#include "webservice/WSException.h"
#include "webservice/WSService.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using xmltest::S;

namespace {

using Config = WSSoapOperationConfiguration;

// Attributes are created after the base fixture and released before its TearDown, the reverse of
// how they were set up.
struct WSServiceTest : xmltest::XmlFixture {
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    RunnerInterface::CreateAttributes();
  }
  void TearDown() override {
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
  // Wraps the field of the Var without replacing it, so two calls on one Var count as the same
  // variable. The duplicate checks for headers, faults and messages below rely on that; the Var
  // must stay alive while the wrapper is in use.
  static FieldInterface F(const Var& v) { return FieldInterface(v.field(), false); }
};

// The message of the exception the call throws ("" when none).
template <class E, class Fn>
std::string thrown(Fn fn) {
  // The exceptions are thrown as pointers, so the catch takes E* and must delete it; the message
  // is copied out first. Another exception type is not caught here and fails the test. No
  // exception and an exception without a message both give "".
  try {
    fn();
  } catch (E* e) {
    std::string m = e->getMessage() ? e->getMessage() : "";
    delete e;
    return m;
  }
  return "";
}

// For texts the caller owns: copies the text, then releases it. Members of an operation are still
// owned by it and are read with S instead.
std::string A(xmlChar* t) {
  std::string s = S(t);
  if (t) qbxXmlReleaseXmlString(t);
  return s;
}

}  // namespace

TEST_F(WSServiceTest, BuildDefaultActionSeparators) {
  // The separator is ':' only when the namespace starts with lower-case "urn:", otherwise '/', as
  // "URN:calc" shows. A namespace already ending in '/' gets no separator after it: "urn:calc/"
  // gives "urn:calc/CalcPortType:add", with ':' only before the operation name.
  struct {
    const char* ns;
    const char* expected;
  } cases[] = {
      {"urn:calc", "urn:calc:CalcPortType:add"},
      {"http://x.org/calc", "http://x.org/calc/CalcPortType/add"},
      {"http://x.org/calc/", "http://x.org/calc/CalcPortType/add"},
      {"urn:calc/", "urn:calc/CalcPortType:add"},
      {"/", "/CalcPortType/add"},
      {"", "/CalcPortType/add"},
      {"URN:calc", "URN:calc/CalcPortType/add"},
  };
  for (auto& c : cases)
    EXPECT_EQ(A(WSOperation::BuildDefaultAction(c.ns, xmltest::X("Calc"), "add")), c.expected) << c.ns;
}

TEST_F(WSServiceTest, ConfigurationTextsAndSession) {
  EXPECT_EQ(thrown<WSOperationConfigurationException>([] { WSOperationConfiguration c(RequestResponse, nullptr); }),
            "Name of the Web Operation is missing");
  // A one-way operation has no response, and the refused call must leave the comment untouched as
  // well.
  WSOperationConfiguration oneWay(OneWay, "ping");
  EXPECT_FALSE(oneWay.setInitiateSession(true));
  EXPECT_EQ(oneWay.comment, nullptr);
  WSOperationConfiguration commented(RequestResponse, "op");
  // A comment set beforehand survives setInitiateSession; the standard sentence is filled in only
  // where there is none.
  commented.setComment("mine");
  EXPECT_TRUE(commented.setInitiateSession(true));
  EXPECT_STREQ(commented.comment, "mine");
  WSOperationConfiguration plain(RequestResponse, "op");
  EXPECT_TRUE(plain.setInitiateSession(false));
  EXPECT_STREQ(plain.comment, "This operation initiates a new web service session");
  plain.setInputName("a");
  // Passing null clears the earlier value, so a name can be taken back.
  plain.setInputName(nullptr);
  EXPECT_EQ(plain.inputName, nullptr);
}

TEST_F(WSServiceTest, OperationDefaultsFromTheService) {
  // The factory returns an object the caller has to delete, hence the unique_ptr.
  std::unique_ptr<WSService> s(WSService::CreateWebService("Calc", "urn:calc"));
  WSOperationConfiguration rr(RequestResponse, "add");
  rr.setInputName("add");
  rr.setOutputName("addResponse");
  rr.setOutputAction("");  // configured, even empty, is used unchanged
  rr.setOutputNS("urn:out");
  rr.setInitiateSession(true);
  // What the configuration leaves open is taken from the service: no input namespace was set, so
  // "urn:calc" is used, while the configured "urn:out" stays.
  WSOperation op(&rr, s.get(), "act");
  EXPECT_EQ(S(op.inputNS), "urn:calc");
  EXPECT_EQ(S(op.outputNS), "urn:out");
  // No input action was configured, so it is built from namespace, port type and operation name,
  // and the flag records that it is a default. The empty output action counts as configured, so
  // its flag is false.
  EXPECT_EQ(S(op.inputAction), "urn:calc:CalcPortType:add");
  EXPECT_TRUE(op.inputActionIsDefault);
  EXPECT_EQ(S(op.outputAction), "");
  EXPECT_FALSE(op.outputActionIsDefault);
  EXPECT_TRUE(op.initiateSession);
  EXPECT_STREQ(op.soapAction, "act");

  // For a one-way operation the output namespace and action are dropped even when configured, so
  // nothing downstream finds output settings for a response that does not exist.
  WSOperationConfiguration ow(OneWay, "note");
  ow.setInputName("note");
  ow.setOutputNS("urn:ignored");
  ow.setOutputAction("ignored");
  WSOperation one(&ow, s.get(), nullptr);
  EXPECT_EQ(one.outputNS, nullptr);
  EXPECT_EQ(one.outputAction, nullptr);
  EXPECT_FALSE(one.initiateSession);
  EXPECT_EQ(thrown<WSOperationConfigurationException>([&] { WSOperation o(nullptr, s.get(), nullptr); }),
            "Configuration for Web Operation is invalid");
}

TEST_F(WSServiceTest, FactoryNamingTable) {
  // These two records carry no XML name, so the factories have to derive the names from the
  // operation.
  Var in(T::Record({{"a", T::Int()}})), out(T::Record({{"b", T::Int()}}));
  Var named(T::Record({{"a", T::Int()}}).attr("xmlname", "Req").attr("xmlnamespace", "urn:q"));
  Var namedOut(T::Record({{"b", T::Int()}}).attr("xmlname", "Resp"));
  // RPC uses the operation name itself for the input, Document adds "Request", and both add
  // "Response" for the output: "Add" gives Add and AddResponse, "Get" gives GetRequest and
  // GetResponse. An xmlname on the record replaces the derived name. One-way rows have no output
  // names.
  struct {
    const char* label;
    Config* c;
    const char *inName, *inNS, *outName, *outNS;
    int style, type;
  } cases[] = {
      {"rpc", Config::CreateSoapRpcMethod(FunctionInterface::Null, "Add", F(in), F(out)), "Add", nullptr,
       "AddResponse", nullptr, RPC, RequestResponse},
      {"rpc named", Config::CreateSoapRpcMethod(FunctionInterface::Null, "Add", F(named), F(namedOut)), "Req",
       "urn:q", "Resp", nullptr, RPC, RequestResponse},
      {"rpc one-way", Config::CreateOneWaySoapRpcMethod(FunctionInterface::Null, "Log", F(in)), "Log", nullptr,
       nullptr, nullptr, RPC, OneWay},
      {"doc no vars",
       Config::CreateSoapDocumentMethod(FunctionInterface::Null, "Get", FieldInterface::Null, FieldInterface::Null),
       "GetRequest", nullptr, "GetResponse", nullptr, Document, RequestResponse},
      {"doc named", Config::CreateSoapDocumentMethod(FunctionInterface::Null, "Get", F(named), F(out)), "Req",
       "urn:q", "GetResponse", nullptr, Document, RequestResponse},
      {"doc one-way", Config::CreateOneWaySoapDocumentMethod(FunctionInterface::Null, "Put", F(in)), "PutRequest",
       nullptr, nullptr, nullptr, Document, OneWay},
  };
  for (auto& c : cases) {
    // Stops the test before a refused, and therefore null, configuration is dereferenced.
    ASSERT_NE(c.c, nullptr) << c.label;
    auto str = [](const char* t) { return std::string(t ? t : "(null)"); };
    EXPECT_EQ(str(c.c->inputName), str(c.inName)) << c.label;
    EXPECT_EQ(str(c.c->inputNS), str(c.inNS)) << c.label;
    EXPECT_EQ(str(c.c->outputName), str(c.outName)) << c.label;
    EXPECT_EQ(str(c.c->outputNS), str(c.outNS)) << c.label;
    EXPECT_EQ(c.c->style, c.style) << c.label;
    EXPECT_EQ(c.c->type, c.type) << c.label;
    // The table holds raw pointers from the factories, which the test owns and frees row by row.
    delete c.c;
  }
}

TEST_F(WSServiceTest, FactoryRefusals) {
  // a and b have different members but the same qualified name, so a receiver could not tell
  // request from response by the element alone.
  Var a(T::Record({{"a", T::Int()}}).attr("xmlname", "Same").attr("xmlnamespace", "urn:s"));
  Var b(T::Record({{"b", T::Int()}}).attr("xmlname", "Same").attr("xmlnamespace", "urn:s"));
  Var qualified(T::Record({{"a", T::Int().attr("xmlnamespace", "urn:m")}}));
  Var emptyNS(T::Record({{"b", T::Int()}}).attr("xmlnamespace", ""));
  Var plain(T::Record({{"c", T::Int()}}));
  auto nul = FunctionInterface::Null;
  // Different records with one name and namespace cannot be told apart; the same record can.
  EXPECT_EQ(Config::CreateSoapDocumentMethod(nul, "Op", F(a), F(b)), nullptr);
  delete Config::CreateSoapDocumentMethod(nul, "Op", F(a), F(a));
  // The same request is built a second time after the first was freed, which shows that accepting
  // it once does not block it later. The unique_ptr frees the accepted configuration at the end of
  // the statement.
  EXPECT_NE(std::unique_ptr<Config>(Config::CreateSoapDocumentMethod(nul, "Op", F(a), F(a))), nullptr);
  // RPC parts are unqualified; document members may be qualified.
  EXPECT_EQ(Config::CreateSoapRpcMethod(nul, "Op", F(qualified), F(plain)), nullptr);
  // The one-way RPC factory applies the same rule to its only message.
  EXPECT_EQ(Config::CreateOneWaySoapRpcMethod(nul, "Op", F(qualified)), nullptr);
  EXPECT_NE(std::unique_ptr<Config>(Config::CreateSoapDocumentMethod(nul, "Op", F(qualified), F(plain))), nullptr);
  // An empty namespace attribute refuses every request-response factory.
  EXPECT_EQ(Config::CreateSoapRpcMethod(nul, "Op", F(plain), F(emptyNS)), nullptr);
  EXPECT_EQ(Config::CreateSoapDocumentMethod(nul, "Op", F(plain), F(emptyNS)), nullptr);
}

TEST_F(WSServiceTest, CheckSoapOperationTable) {
  // Both variables have the same type, so the rows below depend on which variable is used and not
  // on its type.
  Var v1(T::Int()), v2(T::Int());
  // A conflict needs three things at once: equal names, equal namespaces and different variables.
  // Two null namespaces count as equal, but null and "urn:a" do not, so the second row passes. In
  // the last row the shared variable lifts the conflict.
  struct {
    const char *inNS, *outNS, *inName, *outName;
    bool sameVar, ok;
  } cases[] = {
      {"urn:a", "urn:b", "x", "x", false, true}, {"urn:a", nullptr, "x", "x", false, true},
      {nullptr, nullptr, "x", "y", false, true}, {"urn:a", "urn:a", "x", "y", false, true},
      {"urn:a", "urn:a", "x", "x", false, false}, {nullptr, nullptr, "x", "x", false, false},
      {nullptr, nullptr, "x", "x", true, true},
  };
  for (auto& c : cases) {
    Config cfg(RequestResponse, Document, "op");
    cfg.setInputNS(c.inNS);
    cfg.setOutputNS(c.outNS);
    cfg.setInputName(c.inName);
    cfg.setOutputName(c.outName);
    cfg.setInputField(F(v1));
    cfg.setOutputField(c.sameVar ? F(v1) : F(v2));
    EXPECT_EQ(Config::CheckSoapOperation(&cfg), c.ok) << (c.inNS ? c.inNS : "-") << " " << c.inName << c.outName;
  }
}

TEST_F(WSServiceTest, EncodingAndOneWayDeclarations) {
  Var h(T::Int());
  // Three combinations of message pattern and style: encoding is open to RPC only, and output
  // settings only to request-response.
  Config doc(RequestResponse, Document, "d"), rpcOneWay(OneWay, RPC, "r"), rpc(RequestResponse, RPC, "r");
  // Asking a Document operation for encoding is refused, while asking for no encoding is accepted,
  // as that is its only form.
  EXPECT_FALSE(doc.setInputEncoded(true));
  EXPECT_TRUE(doc.setInputEncoded(false));
  // Refused even for false, because a one-way operation has no output for the setting to apply to.
  EXPECT_FALSE(rpcOneWay.setOutputEncoded(false));
  EXPECT_TRUE(rpc.setOutputEncoded(true));
  EXPECT_TRUE(rpc.outputEncoded);
  // Unlike the encoding setters, which return false, these declarations throw, each with the
  // exception type of its kind.
  EXPECT_EQ(thrown<WSFaultConfigurationException>([&] { rpcOneWay.addFault(F(h), nullptr); }),
            "One-Way operation cannot have faults");
  EXPECT_EQ(thrown<WSHeaderConfigurationException>([&] { rpcOneWay.addOutputHeader(F(h)); }),
            "One-Way operation cannot have output headers");
}

TEST_F(WSServiceTest, StatefulKinds) {
  Var str(T::String()), rec(T::Record({{"a", T::Int()}}));
  // The record marked as an endpoint reference has an address and a nested record of two
  // parameters. The nested members are what counts as state, which gives the value count of 2
  // further down.
  Var epr(T::Record({{"address", T::String()}, {"params", T::Record({{"p1", T::Int()}, {"p2", T::String()}})}})
              .attr("w3cendpointreference"));
  // Without a service name, or without a state variable for a stateful service, the factory
  // returns null and throws nothing.
  EXPECT_EQ(WSService::CreateWebService(nullptr, "urn:x"), nullptr);
  EXPECT_EQ(WSService::CreateStatefulWebService("S", "urn:x", FieldInterface::Null), nullptr);
  // The type of the state variable decides the kind: a simple string gives kind 2 with one value,
  // the marked record gives kind 1.
  std::unique_ptr<WSService> cookie(WSService::CreateStatefulWebService("S", "urn:x", F(str)));
  EXPECT_EQ(cookie->stateKind, 2);
  EXPECT_EQ(cookie->stateValueCount, 1u);
  std::unique_ptr<WSService> endpoint(WSService::CreateStatefulWebService("S", "urn:x", F(epr)));
  EXPECT_EQ(endpoint->stateKind, 1);
  EXPECT_EQ(endpoint->stateValueCount, 2u);
  // A record without the endpoint attribute is still accepted, but with kind 0. Such a service
  // then behaves as stateless when an operation wants to start a session.
  std::unique_ptr<WSService> other(WSService::CreateStatefulWebService("S", "urn:x", F(rec)));
  EXPECT_EQ(other->stateKind, 0);

  Config session(RequestResponse, Document, "start");
  session.setInitiateSession(true);
  EXPECT_EQ(thrown<WSException>([&] { other->addSoapOperation(&session, nullptr); }),
            "Cannot initiate a session on a stateless services");
  Config any(RequestResponse, Document, "any");
  // The endpoint kind needs WS-Addressing for each operation, not just for those that start a
  // session: "any" asks for none and is refused all the same.
  EXPECT_EQ(thrown<WSException>([&] { endpoint->addSoapOperation(&any, nullptr); }),
            "Stateful service requires WS-Addressing");
  // Setting the flag is enough for the same configuration to be accepted, so the refused attempt
  // has left nothing behind that blocks it.
  endpoint->wsAddressingRequired = true;
  EXPECT_NE(endpoint->addSoapOperation(&any, nullptr), nullptr);
  // The string-based kind starts a session without WS-Addressing.
  EXPECT_NE(cookie->addSoapOperation(&session, nullptr), nullptr);
}

TEST_F(WSServiceTest, HeaderAndFaultConflicts) {
  // h1 and h2 share name and namespace but differ in type and variable; f1 and f2 do the same for
  // faults, without a namespace. This separates the check for the same variable from the check for
  // the same name.
  Var h1(T::Int().attr("xmlname", "H").attr("xmlnamespace", "urn:h"));
  Var h2(T::Smallint().attr("xmlname", "H").attr("xmlnamespace", "urn:h"));
  Var f1(T::String().attr("xmlname", "F"));
  Var f2(T::Varchar(5).attr("xmlname", "F"));
  WSService s("S", "urn:s", FieldInterface::Null);
  s.createHeader(F(h1), false);
  // Passing true here, after false for the header, is what sets both flags on the service checked
  // next, so one encoded header or fault is enough for the whole service.
  s.createFault(F(f1), true);
  EXPECT_TRUE(s.encoded && s.domEngine);
  using HE = WSHeaderConfigurationException;
  using FE = WSFaultConfigurationException;
  // The message tells the cases apart: a variable already used for the other kind, the same
  // variable again, and a different variable with the same name and namespace.
  EXPECT_EQ(thrown<HE>([&] { s.createHeader(F(f1), false); }), "Header already created as fault");
  EXPECT_EQ(thrown<HE>([&] { s.createHeader(F(h1), false); }), "Header already created");
  EXPECT_EQ(thrown<HE>([&] { s.createHeader(F(h2), false); }), "Header with same name and namespace already created");
  EXPECT_EQ(thrown<FE>([&] { s.createFault(F(h1), false); }), "Fault already created as header");
  EXPECT_EQ(thrown<FE>([&] { s.createFault(F(f1), false); }), "Fault already created");
  EXPECT_EQ(thrown<FE>([&] { s.createFault(F(f2), false); }), "Fault with same name and namespace already created");
  // The refused calls must leave the lists as they were, with one header and one fault.
  EXPECT_EQ(s.headers.size(), 1u);
  EXPECT_EQ(s.faults.size(), 1u);
}

TEST_F(WSServiceTest, PublicationBindsHeadersAndFaultsOrRefuses) {
  // "Lost" and "Gone" have names but are never created on the service, and anon has no XML name,
  // which gives the messages without a quoted name.
  Var h(T::Int().attr("xmlname", "Auth")), missing(T::Int().attr("xmlname", "Lost")), anon(T::Int());
  Var f(T::String().attr("xmlname", "Oops")), lostFault(T::String().attr("xmlname", "Gone"));
  WSService s("Calc", "urn:calc", FieldInterface::Null);
  s.createHeader(F(h), false);
  s.createFault(F(f), false);
  using HE = WSHeaderConfigurationException;
  using FE = WSFaultConfigurationException;
  struct {
    const char* label;
    // A plain function pointer suffices because the lambdas capture nothing; configuration and
    // variable are passed in as arguments.
    void (*declare)(Config&, const FieldInterface&);
    const Var* var;
    // Selects which exception type is caught. With the wrong one the exception would escape from
    // thrown and end the test.
    bool faultKind;
    const char* message;
  } errors[] = {
      {"input", [](Config& c, const FieldInterface& v) { c.addInputHeader(v); }, &missing, false,
       "Input header 'Lost' not added, it must first be created"},
      {"input anon", [](Config& c, const FieldInterface& v) { c.addInputHeader(v); }, &anon, false,
       "Input header not added, it must first be created"},
      {"output", [](Config& c, const FieldInterface& v) { c.addOutputHeader(v); }, &missing, false,
       "Output header 'Lost' not added, it must first be created"},
      {"output anon", [](Config& c, const FieldInterface& v) { c.addOutputHeader(v); }, &anon, false,
       "Output header not added, it must first be created"},
      {"fault", [](Config& c, const FieldInterface& v) { c.addFault(v, nullptr); }, &lostFault, true,
       "Fault 'Gone' not added, it must first be created"},
      {"fault anon", [](Config& c, const FieldInterface& v) { c.addFault(v, nullptr); }, &anon, true,
       "Fault not added, it must first be created"},
  };
  for (auto& e : errors) {
    Config c(RequestResponse, Document, "op");
    // Declaring an unknown header or fault on the configuration raises nothing; it is checked
    // against the service only when the operation is added.
    e.declare(c, F(*e.var));
    std::string m = e.faultKind ? thrown<FE>([&] { s.addSoapOperation(&c, nullptr); })
                                : thrown<HE>([&] { s.addSoapOperation(&c, nullptr); });
    EXPECT_EQ(m, e.message) << e.label;
  }
  // After six refusals no half-built operation may remain in the service.
  EXPECT_TRUE(s.operations.empty());

  Config ok(RequestResponse, Document, "add");
  ok.setInputName("addRequest");
  // One created header can serve as input and as output header of the same operation.
  ok.addInputHeader(F(h));
  ok.addOutputHeader(F(h));
  ok.addFault(F(f), nullptr);
  WSSoapOperation* op = s.addSoapOperation(&ok, "urn:calc#add");
  ASSERT_NE(op, nullptr);
  // Both base classes have a member of this name with different character types, so each has to be
  // named through its class.
  EXPECT_EQ(S(op->WSSoapBinding::soapAction), "urn:calc#add");
  EXPECT_STREQ(op->WSOperation::soapAction, "urn:calc#add");
  // The header's namespace defaults to the service's.
  EXPECT_NE(op->findInputHeader(xmltest::X("Auth"), xmltest::X("urn:calc")), nullptr);
  // The header was declared without a namespace but is stored under "urn:calc", so a lookup with
  // null must not find it.
  EXPECT_EQ(op->findInputHeader(xmltest::X("Auth"), nullptr), nullptr);
  EXPECT_EQ(op->findInputHeader(xmltest::X("Auth"), xmltest::X("urn:x")), nullptr);
  ASSERT_NE(op->findFault(F(f)), nullptr);
  // The default fault action extends that of the operation: "urn:calc:CalcPortType:add", then
  // ":Fault:" and the fault's name.
  EXPECT_EQ(S(op->findFault(F(f))->getAction()), "urn:calc:CalcPortType:add:Fault:Oops");
  EXPECT_EQ(op->findFault(FieldInterface::Null), nullptr);
  // The operation has several base classes, so the expected pointer is converted explicitly before
  // the addresses are compared.
  EXPECT_EQ(op->getSoapBindingInterface(), static_cast<WSSoapBinding*>(op));
  // Once registered, the service takes no more operations: the configuration accepted above now
  // gives null, without an exception.
  s.registered();
  EXPECT_EQ(s.addSoapOperation(&ok, nullptr), nullptr);
}

TEST_F(WSServiceTest, RegistryChecks) {
  // The header takes the qualified name of the input message of "add" and the fault that of its
  // output message, so each runs into one conflict check.
  Var h(T::Int().attr("xmlname", "addRequest").attr("xmlnamespace", "urn:calc"));
  Var f(T::String().attr("xmlname", "addResponse").attr("xmlnamespace", "urn:calc"));
  WSService s("Calc", "urn:calc", FieldInterface::Null);
  Config add(RequestResponse, Document, "add");
  add.setInputName("addRequest");
  add.setOutputName("addResponse");
  add.setInputAction("same");
  add.setOutputAction("same");  // equal within one operation is no conflict
  s.addSoapOperation(&add, nullptr);
  // Asked before the header and the second operation exist, so that the later true results can
  // only come from what is added in between.
  EXPECT_FALSE(s.checkWSAActionConflict());
  EXPECT_FALSE(s.checkHeaderMessageConflict());
  s.createHeader(F(h), false);
  s.createFault(F(f), false);
  EXPECT_TRUE(s.checkHeaderMessageConflict());
  EXPECT_TRUE(s.checkFaultMessageConflict());
  Config sub(RequestResponse, Document, "sub");
  sub.setInputName("subRequest");
  sub.setOutputName("subResponse");
  // Now two different operations share the input action "same", so an incoming message could not
  // be assigned by its action.
  sub.setInputAction("same");
  s.addSoapOperation(&sub, nullptr);
  EXPECT_TRUE(s.checkWSAActionConflict());

  WSService enc("E", "urn:e", FieldInterface::Null);
  Config rpc(RequestResponse, RPC, "r");
  rpc.setInputEncoded(true);
  // Encoding is allowed by itself. The check reports true only once the service also offers SOAP
  // 1.2, which is why it is asked before and after the flag is set.
  enc.addSoapOperation(&rpc, nullptr);
  EXPECT_FALSE(enc.checkSoap12Encoded());
  enc.soap12 = true;
  EXPECT_TRUE(enc.checkSoap12Encoded());
  enc.compil();
}

TEST_F(WSServiceTest, SaveWsdlWritesTheServiceFileAndRefusesUnsafeNames) {
  // saveWSDL writes to the current directory, so the test moves into the fixture's directory and
  // has to return before it ends; later tests in the process would otherwise run from there.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  WSService calc("Calc", "urn:calc", FieldInterface::Null);
  // The result is non-zero on success and 0 on refusal, the opposite of the usual exit code
  // convention.
  EXPECT_NE(calc.saveWSDL("http://localhost/Calc"), 0);
  // Reads the name attribute of the root element, which shows that the file is well-formed and
  // belongs to this service. xmllint ends its output with a line break, hence "Calc\n".
  std::string out = nwxtest::run("xmllint --nonet --xpath 'string(/*/@name)' Calc.wsdl 2>&1");
  // The service name becomes the file name, so names with either kind of slash, "..", control
  // characters or no characters at all are refused.
  for (const char* bad : {"../up", "a/b", "a\\b", "..", "tab\there", ""}) {
    WSService s(bad, "urn:x", FieldInterface::Null);
    EXPECT_EQ(s.saveWSDL("http://localhost/x"), 0) << bad;
  }
  // The listing is taken before leaving the directory. Finding only Calc.wsdl there shows that the
  // refused names created no file in it, not even an empty one.
  std::string files = nwxtest::run("ls -A");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(out, "Calc\n");
  EXPECT_EQ(files, "Calc.wsdl\n");
  EXPECT_FALSE(WSServiceFileNameIsSafe(nullptr));
  // A dot inside the name is allowed; it is ".." as a whole name that was refused above.
  EXPECT_TRUE(WSServiceFileNameIsSafe("Calc.v2"));
}

TEST_F(WSServiceTest, CompilMarksXopOutputsOnlyWithMtom) {
  // The byte variable is one that can travel as an XOP attachment, the string is not, so the
  // second operation serves as the counter-check.
  Var bytes(T::Byte().attr("xmlname", "B")), text(T::String());
  for (bool mtom : {false, true}) {
    WSService s("M", "urn:m", FieldInterface::Null);
    s.mtom = mtom;
    s.createHeader(F(bytes), false);
    Config c(RequestResponse, Document, "get");
    c.setInputName("getRequest");
    c.setOutputName("getResponse");
    // The same variable is both the body and a header of the response, so one operation covers
    // both flags checked below.
    c.setOutputField(F(bytes));
    c.addOutputHeader(F(bytes));
    WSSoapOperation* op = s.addSoapOperation(&c, nullptr);
    Config plain(RequestResponse, Document, "put");
    plain.setInputName("putRequest");
    plain.setOutputName("putResponse");
    plain.setOutputField(F(text));
    WSSoapOperation* other = s.addSoapOperation(&plain, nullptr);
    // The flags are checked after compil, which runs once mtom is set and both operations are
    // added. With mtom false neither flag may be set, although the byte variable is the same.
    s.compil();
    EXPECT_EQ(op->outputXOP, mtom);
    EXPECT_EQ(op->hasXOPHeaders(), mtom);
    EXPECT_FALSE(other->outputXOP);
  }
}
