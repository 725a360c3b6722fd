// com.WebOperation, com.WebService and com.WebServiceEngine called as the
// interpreter calls them: the creators' checks, the setters' refusals, the
// service's features, registration and handler checks, its WSDL, the
// engine's options, and the request loop on 127.0.0.1 with curl as client.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "FunctionInterface.h"
#include "NWXLibClass.h"
#include "TransportLib.h"
#include "TypeInterface.h"
#include "builtin/com/COMLibrary.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "myStack.h"
#include "net/Cookie.h"
#include "recorders.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "webservice/WSEngine.h"
#include "webservice/WSFaultHandler.h"
#include "webservice/WSRepository.h"
#include "webservice/WSServer.h"
#include "webservice/WSService.h"
#include "webservice/WSSoapOperation.h"
#include "../nwx_test_util.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callObject;
using qbxtest::callOutcome;
using qbxtest::Outcome;
using qbxtest::T;
using qbxtest::Var;
using webservice::WSService;
using webservice::WSSoapOperationConfiguration;

extern "C" {
// M pastes a class prefix in front of each entry name, and it is undefined after each block
// because the next class needs another prefix. The first two blocks spell out C_ or X_ per entry,
// while the WebServiceEngine block already has C_ in its prefix, so an X_ entry of that class has
// to be declared apart, as RegisterRestResources is below.
#define M(name) int WebOperation_##name(int);
M(C_CreateRPCStyle) M(C_CreateOneWayRPCStyle) M(C_CreateDOCStyle) M(C_CreateOneWayDOCStyle) M(X_setInputEncoded)
M(X_setOutputEncoded) M(X_setInputAction) M(X_setOutputAction) M(X_addInputHeader) M(X_addOutputHeader)
M(X_addFault) M(X_setComment) M(X_initiateSession)
#undef M
#define M(name) int WebService_##name(int);
M(C_CreateWebService) M(C_CreateStatefulWebService) M(X_setComment) M(X_createHeader) M(X_createFault)
M(X_publishOperation) M(X_setFeature) M(X_generateWSDL) M(X_saveWSDL) M(X_registerWSDLHandler)
M(X_registerInputRequestHandler) M(X_registerOutputRequestHandler) M(X_registerInputHttpVariable)
M(X_registerOutputHttpVariable)
#undef M
#define M(name) int WebServiceEngine_C_##name(int);
M(RegisterService) M(Start) M(ProcessServices) M(Flush) M(SetRestError) M(SetFaultCode) M(SetFaultString)
M(SetFaultDetail) M(SetOption) M(GetOption) M(GetHTTPServiceRequest) M(HandleRequest)
#undef M
int HttpServiceRequest_X_sendTextResponse(int);
int HttpServiceRequest_X_sendResponse(int);
int WebServiceEngine_C_RegisterRestService(int);
int WebServiceEngine_X_RegisterRestResources(int);
}

namespace {

// A variable passed by reference, as a program passes its variables.
Arg ref(Field* f) { return Arg(std::function<void()>([f] { qbx_pushRef(f); })); }

// Reaches the C++ object behind a program object, so a test can check state that the handlers do
// not return. The casts check nothing: P has to be the type the object's creator stored, here
// WSService for a web service and WSSoapOperationConfiguration for an operation.
template <class P>
P* payload(MyObject* o) {
  return static_cast<P*>(reinterpret_cast<ComObject*>(o)->payload);
}

// Fixture that sets up the web service runtime around each test and tears it down again. Class
// registration, library start and the 4GL test module are done once per process, while recorders,
// NWXLib, the runner attributes and a temporary directory are renewed per test. The helpers create
// operations and services with valid default arguments and put them in held, which TearDown
// empties before it takes the engine and the library down. Tests read a handler's outcome as one
// string through describe, and look into the C++ side through payload.
class ComWeb : public ::testing::Test {
 public:
  void SetUp() override {
    myStack_init();
    // Shared by the tests of the process: registering the classes and declaring the module's
    // functions is done on the first SetUp and stays valid for the later ones.
    static bool once = false;
    if (!once) {
      once = true;
      for (const MyClass* c : {&WebOperation__myClass, &WebService__myClass, &WebServiceEngine__myClass,
                               &HttpServiceRequest__myClass, &_DOMDocument__myClass})
        vm_registerClass(c);
      qbxlib_init(1);
      // The 4GL functions the methods look up: an operation's (no
      // parameters, no results), wrong ones, and a handler's (one and one).
      static qbxtest::prog::TestModule m("wsprog");
      // The two numbers are the parameters and the results of the function. Operations need 0 and
      // 0, handlers 1 and 1; the other three functions each break one of these rules, so that a
      // refusal can be tied to the signature rather than to a name that is not found.
      m.declared("ws_calc", 0, 0);
      m.declared("ws_param", 1, 0);
      m.declared("ws_result", 0, 1);
      m.declared("ws_handler", 1, 1);
      m.declared("ws_two", 2, 1);
    }
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    // A fatal assertion, since the tests cannot do anything useful without the library. The
    // attributes created next depend on this order being mirrored in TearDown, where they are
    // released before Terminate.
    ASSERT_EQ(webservice::NWXLib::Initialize(), 1);
    webservice::RunnerInterface::CreateAttributes();
    dir = qbxtest::tempDir();
  }
  // Undoes SetUp from the inside out: program objects first, then the engine singleton that holds
  // the registered services, then the runner attributes, and the library last. Releasing the
  // singleton is what lets several tests register a service named Calc without running into the
  // duplicate name error.
  void TearDown() override {
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    webservice::WSEngine::ReleaseSingleton();
    webservice::RunnerInterface::ReleaseAttributes();
    webservice::NWXLib::Terminate();
    qbxtest::uninstallRecorders();
    // The request loop tests set this variable and Start replaces its value with the port in use,
    // so it is removed to keep the port of one test from reaching the next.
    unsetenv("QBXAPPSERVER");
    nwxtest::run("rm -rf '" + dir + "'");
  }

  // An object a method made, released at the end of the test.
  MyObject* keep(MyObject* o) {
    // A null result is handed back but not stored, so a caller can still assert on it and TearDown
    // finds real objects in held.
    if (o) held.push_back(o);
    return o;
  }
  // Builds a valid request-response operation in document style. The function is ws_calc, which
  // has neither parameters nor results as the creators demand, and both messages go in by
  // reference because a plain value is refused with -15535.
  MyObject* docOperation(const char* name, Field* in, Field* out) {
    return keep(callObject(WebOperation_C_CreateDOCStyle, {"ws_calc", name, ref(in), ref(out)}));
  }
  MyObject* oneWay(const char* name, Field* in) {
    return keep(callObject(WebOperation_C_CreateOneWayDOCStyle, {"ws_calc", name, ref(in)}));
  }
  // The namespace is the same for each service made here, so two services differ by name alone.
  // Calling it twice with one name gives the pair needed for the duplicate name check.
  MyObject* service(const char* name) {
    return keep(callObject(WebService_C_CreateWebService, {name, "urn:calc"}));
  }

  // Objects that TearDown releases. A test that releases one of them early has to take it out of
  // this list as well, or it would be released twice.
  std::vector<MyObject*> held;
  std::string dir;
  // The two messages carry different xmlname values on purpose: an operation whose input and
  // output share one name is refused with -15538, as the twin variable in OperationCreators shows.
  Var in{T::Record({{"a", T::Int()}, {"b", T::Int()}}).attr("xmlname", "AddRequest")};
  Var out{T::Record({{"r", T::Int()}}).attr("xmlname", "AddResponse")};
};

// Folds the four parts of an outcome into one line, so a table row can state them together and a
// mismatch prints them all. A status of 1 beside an empty raised is also what a method gives that
// leaves STATUS alone, as setComment does, so it does not by itself mean an error.
std::string describe(const Outcome& o) {
  return "result=" + o.result + " status=" + std::to_string(o.status) + " raised=" + o.raised + " detail=" + o.detail;
}

// The creators' checks in their order, and what a creator makes.
TEST_F(ComWeb, OperationCreators) {
  // Has another member than the input record but the same xmlname, which shows that the name
  // decides whether two messages can be told apart.
  Var twin(T::Record({{"z", T::Int()}}).attr("xmlname", "AddRequest"));
  qbxtest::Handler doc = WebOperation_C_CreateDOCStyle, rpc = WebOperation_C_CreateRPCStyle;
  // Each refused row spoils one argument and keeps the others valid, so the code in the expected
  // string points to a single check. Function names work bare or with their module in front, and
  // the detail repeats the name in the form the caller gave.
  struct Row {
    const char* what;
    qbxtest::Handler h;
    std::vector<Arg> args;
    const char* expected;
  } rows[] = {
      {"empty operation name, function exists", rpc, {"ws_calc", "", ref(in), ref(out)},
       "result=NULL status=1 raised=-15535 detail="},
      {"NULL function name", doc, {Arg::null(), "Add", ref(in), ref(out)}, "result=NULL status=1 raised=-15535 detail="},
      {"no such function", rpc, {"ws_missing", "Add", ref(in), ref(out)},
       "result=NULL status=1 raised=-15540 detail=ws_missing"},
      {"function with a parameter", doc, {"ws_param", "Add", ref(in), ref(out)},
       "result=NULL status=1 raised=-15541 detail=ws_param"},
      {"function with a result", doc, {"wsprog.ws_result", "Add", ref(in), ref(out)},
       "result=NULL status=1 raised=-15541 detail=wsprog.ws_result"},
      {"messages that cannot be told apart", doc, {"ws_calc", "Add", ref(in), ref(twin)},
       "result=NULL status=1 raised=-15538 detail=Add"},
      {"a value instead of a variable", doc, {"ws_calc", "Add", ref(in), Arg(3)},
       "result=NULL status=1 raised=-15535 detail="},
      {"NULL input: an empty message", doc, {"ws_calc", "Add", Arg::null(), ref(out)},
       "result=object status=0 raised= detail="},
      {"rpc", rpc, {"wsprog.ws_calc", "Add", ref(in), ref(out)}, "result=object status=0 raised= detail="},
      {"one-way rpc", WebOperation_C_CreateOneWayRPCStyle, {"ws_calc", "Log", ref(in)},
       "result=object status=0 raised= detail="},
  };
  for (Row& r : rows) EXPECT_EQ(describe(callOutcome(r.h, r.args)), r.expected) << r.what;

  MyObject* op = docOperation("Add", in, out);
  ASSERT_NE(op, nullptr);
  auto* c = payload<WSSoapOperationConfiguration>(op);
  EXPECT_EQ(c->style, webservice::Document);
  // Compares addresses, not values: the operation refers to the program's own variable, which is
  // how a request can later fill it.
  EXPECT_EQ(c->inputField.getField(), in.field());
  EXPECT_STREQ(c->name, "Add");
}

// The setters on request-response and one-way operations.
TEST_F(ComWeb, OperationSetters) {
  // Neither variable is a message of an operation; they are handed over by reference as a header
  // and a fault, and their xmlname is what identifies them.
  Var header(T::Int().attr("xmlname", "Auth"));
  Var fault(T::String().attr("xmlname", "Oops"));
  MyObject* doc = docOperation("Add", in, out);
  MyObject* rpc = keep(callObject(WebOperation_C_CreateRPCStyle, {"ws_calc", "Mul", ref(in), ref(out)}));
  MyObject* log = oneWay("Log", in);
  ASSERT_TRUE(doc && rpc && log);
  // The same text is expected in two situations. On the request-response document operation a
  // value of 0 passes and 1 is refused, while on the one-way operation even 0 is refused for the
  // output encoding.
  const char* kEncoding = "Document style doesn't support encoding";
  // The rows run in order on three shared operations, and the checks after the loop rely on what
  // they leave behind. One header and one fault are accepted on doc; the refused ones must add
  // nothing, or the sizes checked below would be wrong.
  struct Row {
    const char* what;
    qbxtest::Handler h;
    std::vector<Arg> args;
    std::string expected;
  } rows[] = {
      {"doc input encoded false", WebOperation_X_setInputEncoded, {doc, 0}, "result= status=0 raised= detail="},
      {"doc input encoded true", WebOperation_X_setInputEncoded, {doc, 1},
       std::string("result= status=1 raised=-15547 detail=") + kEncoding},
      {"doc output encoded true", WebOperation_X_setOutputEncoded, {doc, 1},
       std::string("result= status=1 raised=-15547 detail=") + kEncoding},
      {"one-way output encoded false", WebOperation_X_setOutputEncoded, {log, 0},
       std::string("result= status=1 raised=-15547 detail=") + kEncoding},
      {"rpc input encoded true", WebOperation_X_setInputEncoded, {rpc, 1}, "result= status=0 raised= detail="},
      {"one-way session", WebOperation_X_initiateSession, {log, 1},
       "result= status=1 raised=-15571 detail=not allowed on an One-Way operation"},
      {"one-way fault", WebOperation_X_addFault, {log, ref(fault), ""},
       "result= status=1 raised=-15570 detail=One-Way operation cannot have faults"},
      {"one-way output header", WebOperation_X_addOutputHeader, {log, ref(header)},
       "result= status=1 raised=-15544 detail=One-Way operation cannot have output headers"},
      {"input header", WebOperation_X_addInputHeader, {doc, ref(header)}, "result= status=0 raised= detail="},
      {"header given as a value", WebOperation_X_addInputHeader, {doc, 5}, "result= status=1 raised=-15535 detail="},
      {"fault", WebOperation_X_addFault, {doc, ref(fault), "urn:oops"}, "result= status=0 raised= detail="},
      {"comment leaves STATUS", WebOperation_X_setComment, {doc, "adds"}, "result= status=1 raised= detail="},
      {"NULL object", WebOperation_X_setComment, {Arg::null(), "x"}, "result= status=1 raised=-8083 detail="},
  };
  for (Row& r : rows) EXPECT_EQ(describe(callOutcome(r.h, r.args)), r.expected) << r.what;

  // Reads the configuration that the rows have been changing. The pointer is fetched once and then
  // followed through the setter calls below, which change this same object.
  auto* c = payload<WSSoapOperationConfiguration>(doc);
  EXPECT_STREQ(c->comment, "adds");
  EXPECT_EQ(c->inputHeaders.size(), 1u);
  EXPECT_EQ(c->faults.size(), 1u);
  // An empty action clears the one set before.
  callOutcome(WebOperation_X_setInputAction, {doc, "urn:add"});
  EXPECT_STREQ(c->inputAction, "urn:add");
  EXPECT_EQ(callOutcome(WebOperation_X_setInputAction, {doc, ""}).status, 0);
  // Clearing gives a null pointer and not an empty string, so code that reads the action has to
  // test for null.
  EXPECT_EQ(c->inputAction, nullptr);
  // A session gives an operation without comment the session comment.
  auto* m = payload<WSSoapOperationConfiguration>(rpc);
  // Uses the RPC operation because the rows above gave it no comment; doc already carries the text
  // "adds".
  EXPECT_EQ(callOutcome(WebOperation_X_initiateSession, {rpc, 1}).status, 0);
  EXPECT_STREQ(m->comment, "This operation initiates a new web service session");
}

// Drives setFeature through accepted and refused pairs and watches the six flags of the service
// itself. A refusal must raise its code and leave the flags exactly as the row before left them.
TEST_F(ComWeb, ServiceFeatures) {
  MyObject* s = service("Calc");
  ASSERT_NE(s, nullptr);
  WSService* w = payload<WSService>(s);
  // State builds up from row to row, so rows cannot be reordered. For example MTOM=Required turns
  // 110000 into 110011, and MTOM=yes is then refused with the flags still 110011. WS-Addressing1.0
  // goes from 111111 with "required" to 111011 with "1", which drops the requirement but keeps the
  // feature, and to 110011 with "False". Feature names are case-sensitive, values are not.
  struct Row {
    const char* feature;
    const char* value;
    const char* expected;  // outcome, then the flags soap11 soap12 wsa wsaReq mtom mtomReq
  } rows[] = {
      {"soap1.1", "true", "raised=-15546 status=1 000000"},
      {"Soap1.1", "TRUE", "raised= status=0 100000"},
      {"Soap1.2", "required", "raised=-15546 status=1 100000"},
      {"Soap1.2", "1", "raised= status=0 110000"},
      {"MTOM", "Required", "raised= status=0 110011"},
      {"MTOM", "yes", "raised=-15546 status=1 110011"},
      {"WS-Addressing1.0", "required", "raised= status=0 111111"},
      {"WS-Addressing1.0", "1", "raised= status=0 111011"},
      {"WS-Addressing1.0", "False", "raised= status=0 110011"},
      {"Soap1.1", "", "raised=-15535 status=1 110011"},
      {"", "true", "raised=-15535 status=1 110011"},
  };
  for (const Row& r : rows) {
    Outcome o = callOutcome(WebService_X_setFeature, {s, r.feature, r.value});
    std::string flags;
    // The order of this list is the order of the digits in the expected strings; changing one
    // means changing the other.
    for (bool b : {w->soap11, w->soap12, w->wsAddressing, w->wsAddressingRequired, w->mtom, w->mtomRequired})
      flags += b ? '1' : '0';
    EXPECT_EQ("raised=" + o.raised + " status=" + std::to_string(o.status) + " " + flags, r.expected)
        << r.feature << "=" << r.value;
  }
}

// Creation, parts, publication, handlers and the refusals of a registered
// service, then the engine's registration errors.
TEST_F(ComWeb, ServiceBuildingAndRegistration) {
  // An empty namespace is enough for the creator to refuse, even with a valid name.
  EXPECT_EQ(describe(callOutcome(WebService_C_CreateWebService, {"Calc", ""})),
            "result=NULL status=1 raised=-15535 detail=");
  Var header(T::Int().attr("xmlname", "Auth"));
  Var fault(T::String().attr("xmlname", "Oops"));
  // Put on the operation as a fault but not created on the service, which is what makes publishing
  // that operation fail with -15539.
  Var lost(T::String().attr("xmlname", "Lost"));
  MyObject* s = service("Calc");
  MyObject* op = docOperation("Add", in, out);
  callOutcome(WebOperation_X_addFault, {op, ref(lost), ""});
  // Order matters here: the second header row needs the first to have succeeded, and the header
  // must exist before it is tried as a fault. Handlers are looked up by name first, -15568, and
  // their signature is checked next, -15569.
  struct Row {
    const char* what;
    qbxtest::Handler h;
    std::vector<Arg> args;
    std::string expected;
  } rows[] = {
      {"header", WebService_X_createHeader, {s, ref(header), 0}, "result= status=0 raised= detail="},
      {"header again", WebService_X_createHeader, {s, ref(header), 0},
       "result= status=1 raised=-15544 detail=Header already created"},
      {"fault", WebService_X_createFault, {s, ref(fault), 0}, "result= status=0 raised= detail="},
      {"header as fault", WebService_X_createFault, {s, ref(header), 0},
       "result= status=1 raised=-15570 detail=Fault already created as header"},
      {"operation whose fault is not created", WebService_X_publishOperation, {s, op, ""},
       "result= status=1 raised=-15539 detail=Fault 'Lost' not added, it must first be created"},
      {"NULL operation", WebService_X_publishOperation, {s, Arg::null(), "x"},
       "result= status=1 raised=-15535 detail="},
      {"missing handler", WebService_X_registerWSDLHandler, {s, "ws_nothere"},
       "result= status=1 raised=-15568 detail=ws_nothere"},
      {"handler with two parameters", WebService_X_registerInputRequestHandler, {s, "ws_two"},
       "result= status=1 raised=-15569 detail=ws_two"},
      {"handler without parameter", WebService_X_registerOutputRequestHandler, {s, "ws_result"},
       "result= status=1 raised=-15569 detail=ws_result"},
      {"handler", WebService_X_registerWSDLHandler, {s, "wsprog.ws_handler"}, "result= status=0 raised= detail="},
      {"empty handler name", WebService_X_registerWSDLHandler, {s, ""}, "result= status=1 raised=-15535 detail="},
      {"HTTP record", WebService_X_registerInputHttpVariable, {s, ref(in)}, "result= status=0 raised= detail="},
  };
  for (Row& r : rows) EXPECT_EQ(describe(callOutcome(r.h, r.args)), r.expected) << r.what;

  WSService* w = payload<WSService>(s);
  // Both refused publications must leave no half-added operation behind, so that the count of one
  // below comes from the good operation alone.
  EXPECT_TRUE(w->operations.empty());
  // Published without SOAPAction once the fault exists; the copy is the service's.
  MyObject* good = docOperation("Sub", in, out);
  EXPECT_EQ(callOutcome(WebService_X_publishOperation, {s, good, ""}).status, 0);
  ASSERT_EQ(w->operations.size(), 1u);
  EXPECT_EQ(w->domEngine, false);

  // Has to come before the registration, because a registered service refuses setFeature with
  // STATUS -15545.
  EXPECT_EQ(callOutcome(WebService_X_setFeature, {s, "Soap1.1", "true"}).status, 0);
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_RegisterService, {s})), "result= status=0 raised= detail=");
  EXPECT_TRUE(w->isRegistered);

  // Registered: five methods raise -15545, five only set STATUS.
  Var header2(T::Int().attr("xmlname", "Other"));
  // The expected strings keep the two ways of refusing apart: a raised code with status 1, or
  // nothing raised and the code placed in STATUS. header2 has a name the service does not know
  // yet, so its refusal cannot come from the duplicate header check.
  struct Refusal {
    qbxtest::Handler h;
    std::vector<Arg> args;
    const char* expected;
  } refusals[] = {
      {WebService_X_setComment, {s, "c"}, "result= status=1 raised=-15545 detail="},
      {WebService_X_createHeader, {s, ref(header2), 0}, "result= status=1 raised=-15545 detail="},
      {WebService_X_createFault, {s, ref(header2), 0}, "result= status=1 raised=-15545 detail="},
      {WebService_X_registerOutputHttpVariable, {s, ref(out)}, "result= status=1 raised=-15545 detail="},
      {WebService_X_publishOperation, {s, good, ""}, "result= status=-15545 raised= detail="},
      {WebService_X_setFeature, {s, "Soap1.2", "true"}, "result= status=-15545 raised= detail="},
      {WebService_X_registerWSDLHandler, {s, "ws_handler"}, "result= status=-15545 raised= detail="},
  };
  for (Refusal& r : refusals) EXPECT_EQ(describe(callOutcome(r.h, r.args)), r.expected);
  // Confirms that the refusals had no side effect: still one operation, and Soap1.2 not switched
  // on.
  EXPECT_EQ(w->operations.size(), 1u);
  EXPECT_FALSE(w->soap12);

  // A different object with the same name and no operations; the name alone causes the refusal.
  MyObject* twin = service("Calc");
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_RegisterService, {twin})),
            "result= status=1 raised=-15536 detail=Service 'Calc' with same name already exists");
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_RegisterService, {Arg::null()})),
            "result= status=1 raised=-15535 detail=");
  // The registered service outlives its object; the object's release leaves it.
  for (MyObject*& o : held)
    if (o == s) {
      // Released by hand in the middle of the test, to separate the life of the program's object
      // from that of the service. The slot is set to null and then erased, so TearDown does not
      // release the object again.
      myobj_release(o);
      o = nullptr;
    }
  held.erase(std::remove(held.begin(), held.end(), nullptr), held.end());
  // The repository must still answer with the very pointer taken before the release, which is
  // possible only if the service was not replaced by a copy.
  EXPECT_EQ(webservice::WSEngine::Instance()->repository->findWebService("Calc"), w);
}

// generateWSDL gives a new document object per call, also once registered;
// saveWSDL writes "<name>.wsdl" in the working directory or answers -1.
TEST_F(ComWeb, ServiceWsdl) {
  MyObject* s = service("Calc");
  MyObject* a = keep(callObject(WebService_X_generateWSDL, {s, "http://127.0.0.1/Calc"}));
  MyObject* b = keep(callObject(WebService_X_generateWSDL, {s, "http://127.0.0.1/Calc"}));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  // Two wrapper objects could still share one tree, so the documents underneath are compared as
  // well. Changing one result must not show up in the other.
  EXPECT_NE(reinterpret_cast<_DOMDocument*>(a)->doc, reinterpret_cast<_DOMDocument*>(b)->doc);
  callOutcome(WebService_X_setFeature, {s, "Soap1.1", "1"});
  callOutcome(WebServiceEngine_C_RegisterService, {s});
  // Also covers an empty location, which the method accepts on a registered service.
  EXPECT_NE(keep(callObject(WebService_X_generateWSDL, {s, ""})), nullptr);

  char cwd[4096];
  // saveWSDL takes no directory, so the test moves into its temporary one and has to remember
  // where it came from. The working directory belongs to the whole process.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  Outcome saved = callOutcome(WebService_X_saveWSDL, {s, "http://127.0.0.1/Calc"});
  // A service name that would lead out of the working directory if it were used as a file name.
  // The creator may already turn it down, so the following steps accept a null object too.
  MyObject* bad = service("../evil");
  Outcome refused = bad ? callOutcome(WebService_X_saveWSDL, {bad, "x"}) : Outcome{};
  // Taken while nothing but the two saveWSDL calls has touched the directory, and with hidden
  // entries included.
  std::string listing = nwxtest::run("ls -A '" + dir + "'");
  // Results are collected first and checked after this line. A fatal assertion between the two
  // directory changes would return early and leave later tests in a directory that TearDown
  // deletes.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(describe(saved), "result=0 status=1 raised= detail=");
  // The word ok is printed only when xmllint exits with 0, and any message it writes would make
  // the output differ, so this one comparison covers both.
  EXPECT_EQ(nwxtest::run("xmllint --noout '" + dir + "/Calc.wsdl' 2>&1 && echo ok"), "ok\n");
  if (bad) {
    EXPECT_EQ(describe(refused), "result=-1 status=1 raised= detail=");
  }
  // An exact match, so a stray temporary file beside the WSDL would fail the test.
  EXPECT_EQ(listing, "Calc.wsdl\n");
  EXPECT_EQ(describe(callOutcome(WebService_X_saveWSDL, {Arg::null(), "x"})),
            "result=NULL status=1 raised=-8083 detail=");
}

// Sets and reads engine options in sequence, covering names in mixed case, names that share one
// value, and values that are refused, converted or ignored.
TEST_F(ComWeb, Options) {
  // The rows share the engine's state, so a get shows what earlier sets did. "12abc" given to
  // http_invoketimeout reads back as 12 through ReadWriteTimeout, and "abc" reads back as 0. A
  // cookie maximum of 0 is accepted with STATUS 0 yet the 7 set before stays. For
  // server_restdefaultformat a status of 1 does not mean refusal: "BOTH" is stored and read back
  // as "both".
  struct Row {
    const char* call;  // "set" or "get"
    const char* name;
    const char* value;
    const char* expected;
  } rows[] = {
      {"set", "WSDL_ArraySize", "TRUE", "result= status=0 raised="},
      {"set", "wsdl_arraysize", "Yes", "result= status=1 raised=-15546"},
      {"set", "wsdl_arraysize", "0", "result= status=0 raised="},
      {"get", "WSDL_ARRAYSIZE", nullptr, "result=false status=0 raised="},
      {"set", "wsdl_stringsize", "", "result= status=1 raised=-15546"},
      {"set", "no_such_option", "1", "result= status=1 raised="},
      {"get", "no_such_option", nullptr, "result=NULL status=1 raised=-15546"},
      {"set", "", "1", "result= status=1 raised=-15535"},
      {"get", "", nullptr, "result=NULL status=1 raised=-15535"},
      {"set", "server_readwritetimeout", "10", "result= status=0 raised="},
      {"get", "server_readwritetimeout", nullptr, "result=NULL status=1 raised=-15546"},
      {"set", "http_invoketimeout", "12abc", "result= status=0 raised="},
      {"get", "ReadWriteTimeout", nullptr, "result=12 status=0 raised="},
      {"set", "connectiontimeout", "abc", "result= status=0 raised="},
      {"get", "tcp_connectiontimeout", nullptr, "result=0 status=0 raised="},
      {"set", "maximumpersistentcookies", "7", "result= status=0 raised="},
      {"set", "maximumpersistentcookies", "0", "result= status=0 raised="},
      {"get", "maximumpersistentcookies", nullptr, "result=7 status=0 raised="},
      {"set", "autocookiesmanagement", "True", "result= status=0 raised="},
      {"get", "AutoCookiesManagement", nullptr, "result=true status=0 raised="},
      {"get", "SoapModuleURI", nullptr, "result=NULL status=0 raised="},
      {"set", "soapmoduleuri", "urn:node", "result= status=0 raised="},
      {"get", "SoapModuleURI", nullptr, "result=urn:node status=0 raised="},
      {"set", "server_restdefaultformat", "BOTH", "result= status=1 raised="},
      {"get", "server_restdefaultformat", nullptr, "result=both status=0 raised="},
      {"set", "server_restdefaultformat", "yaml", "result= status=1 raised=-15546"},
      {"set", "server_restdefaultformat", "json", "result= status=1 raised="},
  };
  for (const Row& r : rows) {
    // A get row has no value, and its null pointer is kept out of the argument list by choosing
    // the call here.
    Outcome o = std::string(r.call) == "set" ? callOutcome(WebServiceEngine_C_SetOption, {r.name, r.value})
                                             : callOutcome(WebServiceEngine_C_GetOption, {r.name});
    EXPECT_EQ("result=" + o.result + " status=" + std::to_string(o.status) + " raised=" + o.raised, r.expected)
        << r.call << " " << r.name << " " << (r.value ? r.value : "");
  }
  // Back to the defaults other tests expect.
  for (const char* o : {"wsdl_arraysize", "autocookiesmanagement"})
    callOutcome(WebServiceEngine_C_SetOption, {o, std::string(o) == "wsdl_arraysize" ? "1" : "0"});
  // Written as a literal because GetOption refuses to read this option, so the earlier value could
  // not be fetched and put back.
  callOutcome(WebServiceEngine_C_SetOption, {"server_readwritetimeout", "5"});
  callOutcome(WebServiceEngine_C_SetOption, {"readwritetimeout", std::to_string(transport::kDefaultReadWriteTimeOut)});
  callOutcome(WebServiceEngine_C_SetOption, {"connectiontimeout", std::to_string(transport::kDefaultConnectionTimeOut)});
  callOutcome(WebServiceEngine_C_SetOption, {"maximumpersistentcookies", "50"});
}

// Outside a running operation the fault setters do nothing.
TEST_F(ComWeb, FaultSettersOutsideAnOperation) {
  Var detail(T::String());
  // The arguments are ones the setters could work with, so the unchanged STATUS of 1 and the
  // absence of an error come from the lack of a running operation.
  for (auto& [h, args] : std::vector<std::pair<qbxtest::Handler, std::vector<Arg>>>{
           {WebServiceEngine_C_SetFaultString, {"boom"}},
           {WebServiceEngine_C_SetFaultCode, {"Server", "urn:x"}},
           {WebServiceEngine_C_SetFaultDetail, {ref(detail)}},
           {WebServiceEngine_C_SetRestError, {404, ref(detail)}}})
    EXPECT_EQ(describe(callOutcome(h, args)), "result= status=1 raised= detail=");
  // Flush reports through its return value instead of raising an error.
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_Flush, {})), "result=-30 status=1 raised= detail=");
}

// While a SOAP operation runs: the fault string and code are kept, a
// declared fault is accepted as detail, anything else is -15570, and a REST
// error is refused during a SOAP call.
TEST_F(ComWeb, FaultSettersWhileAnOperationRuns) {
  Var fault(T::String().attr("xmlname", "Oops"));
  Var other(T::String());
  MyObject* s = service("Calc");
  MyObject* op = docOperation("Add", in, out);
  callOutcome(WebService_X_createFault, {s, ref(fault), 0});
  callOutcome(WebOperation_X_addFault, {op, ref(fault), ""});
  ASSERT_EQ(callOutcome(WebService_X_publishOperation, {s, op, ""}).status, 0);
  // Taken from the service and not from op, since publishing gives the service its own copy and a
  // running request works on that one.
  webservice::WSOperation* running = payload<WSService>(s)->operations[0];
  webservice::WSEngine* e = webservice::WSEngine::Instance();
  // Installed by hand in place of a call to Start, so the fault handler can be reached without
  // opening a port or sending a request.
  e->server = new webservice::WSServer();
  webservice::WSFaultHandler* h = e->server->getFaultHandler();
  // Marks the operation as running. Without this call the setters below would behave as in the
  // test before, where they leave everything alone.
  h->start(running);
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_SetFaultString, {"boom"})), "result= status=1 raised= detail=");
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_SetFaultCode, {"Client", ""})), "result= status=1 raised= detail=");
  // The outcome of the two setters is the same string as outside an operation, so the handler's
  // own fields are the proof that the values were kept.
  EXPECT_EQ(h->faultString, "boom");
  EXPECT_EQ(h->faultCode, "Client");
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_SetFaultDetail, {ref(other)})),
            "result= status=1 raised=-15570 detail=Variable not expected as a fault");
  // A refused variable must not be remembered, or a later fault answer could carry it.
  EXPECT_NE(h->detail.getField(), other.field());
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_SetFaultDetail, {ref(fault)})), "result= status=0 raised= detail=");
  EXPECT_EQ(h->detail.getField(), fault.field());
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_SetRestError, {400, ref(fault)})),
            "result= status=1 raised=-15570 detail=Variable not expected as a fault");
  h->stop();
}

// The request loop: not started, started on a port of the system's
// choice, timeouts, a raw request answered through com.HttpServiceRequest,
// -16 while it is open, and HandleRequest's status variable.
TEST_F(ComWeb, RequestLoop) {
  const char* kTimedOut = "result=-1 status=1 raised= detail=Timeout reached.";
  // A port of 0 lets the system choose a free one, so runs in parallel do not collide.
  setenv("QBXAPPSERVER", "0", 1);
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_ProcessServices, {0})), "result=-15 status=1 raised= detail=Server has not been started");
  Outcome notStarted = callOutcome(WebServiceEngine_C_GetHTTPServiceRequest, {0});
  EXPECT_EQ(describe(notStarted), "result=NULL status=1 raised=-15565 detail=Server has not been started");

  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_Start, {})), "result= status=1 raised= detail=");
  // Start writes the port it got back into the variable, so the value must be read after the call
  // and no longer be 0.
  int port = std::atoi(std::getenv("QBXAPPSERVER"));
  ASSERT_GT(port, 0);
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_ProcessServices, {0})), kTimedOut);
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_GetHTTPServiceRequest, {0})),
            "result=NULL status=0 raised= detail=Timeout reached.");

  Var status(T::Int());
  // Not an INT, so HandleRequest refuses it as a status variable with -15535 before it waits for a
  // request.
  Var text(T::Char(4));
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_HandleRequest, {0, ref(text)})),
            "result=NULL status=1 raised=-15535 detail=");
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_HandleRequest, {0, ref(status)})),
            "result=NULL status=1 raised= detail=Timeout reached.");
  // The time-out is reported in the variable passed by reference, while the call itself returns
  // NULL and leaves STATUS at 1.
  EXPECT_EQ(status.text(), "-1");

  // A request for no service comes back as a raw request, status 1.
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/raw/path";
  // curl runs on another thread because the wait below blocks this one until the request arrives.
  // Its own limit of 60 seconds keeps a failing test from hanging on the client.
  auto peer = std::async(std::launch::async, [url] {
    return nwxtest::run("curl -sS -i --max-time 60 '" + url + "' 2>&1");
  });
  // Not handed to keep: the object is released by hand further down, and that release is what ends
  // the state of a request in progress.
  MyObject* r = callObject(WebServiceEngine_C_HandleRequest, {-1, ref(status)});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(status.text(), "1");
  // Open: every wait answers -16 until the object goes.
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_ProcessServices, {0})), "result=-16 status=1 raised= detail=Request in progress");
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_GetHTTPServiceRequest, {0})),
            "result=NULL status=1 raised=-15565 detail=Request in progress");
  EXPECT_EQ(callOutcome(HttpServiceRequest_X_sendTextResponse, {r, 200, "OK", "hello"}).raised, "");
  myobj_release(r);
  // Waits for curl to finish, so it has to follow the answer; asked for earlier, it would block
  // until curl gives up.
  std::string answer = peer.get();
  EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
  EXPECT_NE(answer.find("hello"), std::string::npos) << answer;
  // The result is a time-out again and no longer -16, which shows that releasing the request freed
  // the loop.
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_ProcessServices, {0})), kTimedOut);

  // A request for a registered service is served: NULL and status 0.
  Var header(T::Int());
  MyObject* calc = service("Calc");
  callOutcome(WebService_X_setFeature, {calc, "Soap1.1", "true"});
  ASSERT_EQ(callOutcome(WebServiceEngine_C_RegisterService, {calc}).status, 0);
  auto wsdl = std::async(std::launch::async, [port] {
    return nwxtest::run("curl -sS -i --max-time 60 'http://127.0.0.1:" + std::to_string(port) + "/Calc?WSDL' 2>&1");
  });
  // The status=1 in this string is the untouched STATUS register; the outcome of the request is in
  // the variable checked next.
  EXPECT_EQ(describe(callOutcome(WebServiceEngine_C_HandleRequest, {-1, ref(status)})),
            "result=NULL status=1 raised= detail=");
  EXPECT_EQ(status.text(), "0");
  EXPECT_NE(wsdl.get().find("200 OK"), std::string::npos);

  // A client that hangs up in the middle of its head is answered 400 while
  // the wait reads heads, and the program's wait never sees it: it ends
  // with its time-out.
  auto hangup = std::async(std::launch::async, [port] {
    // The client sends a request line without the blank line that ends a head, then closes its
    // sending side only, so it can still read. It prints the second word of the status line, which
    // is the status code.
    return nwxtest::run("python3 -c \"import socket; s=socket.create_connection(('127.0.0.1'," +
                        std::to_string(port) + ")); s.sendall(b'GET /x HTTP/1.1\\r\\n'); "
                        "s.shutdown(socket.SHUT_WR); print(s.recv(64).split(b' ')[1].decode())\"");
  });
  Outcome waited;
  // Heads are read during a wait, so the wait is repeated in steps of one second until the client
  // has its answer. The body runs at least once, and the outcome checked afterwards is that of the
  // last round.
  do waited = callOutcome(WebServiceEngine_C_GetHTTPServiceRequest, {1});
  while (hangup.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
  EXPECT_EQ(describe(waited), "result=NULL status=0 raised= detail=Timeout reached.");
  EXPECT_EQ(hangup.get(), "400\n");
}

// Answers that carry no body, through the raw request loop, as a raw
// socket reads them (until the close): a 204 or 304 drops the program's text
// and sends no length field; a HEAD answer takes no body (the program's
// text is refused, -15555) and goes out with no length field rather than a
// length of 0. The values of Server (the build) and Date are left out.
TEST_F(ComWeb, AnswersWithoutBodies) {
  setenv("QBXAPPSERVER", "0", 1);
  ASSERT_EQ(callOutcome(WebServiceEngine_C_Start, {}).raised, "");
  int port = std::atoi(std::getenv("QBXAPPSERVER"));
  const std::string text(4096, 't');
  // A second size for the HEAD case, so that the refusal and the header fields are shown not to
  // depend on the length of the text.
  const std::string longText(40000, 'l');
  const std::string plain = "Content-Type: text/plain\r\n";
  // Without a Content-Type, Server comes first.
  const std::string fields = "Server: S\r\nConnection: close\r\nDate: D\r\nVary: Accept-Encoding\r\n";
  // The expected answer is the complete byte sequence, apart from the two replaced values.
  // Content-Type shows up in each case that passes a text, even where the text itself is dropped
  // or refused.
  struct Case {
    const char* method;
    int status;
    const std::string* text;  // null: sendResponse, no text
    const char* raised;
    std::string answer;
  } cases[] = {
      {"GET", 204, &text, "", "HTTP/1.1 204 No Content\r\n" + plain + fields + "\r\n"},
      {"GET", 304, &text, "", "HTTP/1.1 304 Not Modified\r\n" + plain + fields + "\r\n"},
      {"GET", 204, nullptr, "", "HTTP/1.1 204 No Content\r\n" + fields + "\r\n"},
      {"HEAD", 200, &text, "-15555", "HTTP/1.1 200 OK\r\n" + plain + fields + "\r\n"},
      {"HEAD", 200, &longText, "-15555", "HTTP/1.1 200 OK\r\n" + plain + fields + "\r\n"},
      {"HEAD", 200, nullptr, "", "HTTP/1.1 200 OK\r\n" + fields + "\r\n"},
      {"GET", 200, &text, "", "HTTP/1.1 200 OK\r\n" + plain + fields + "Content-Length: 4096\r\n\r\n" + text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status));
    int fd = nwxtest::connectLoopback(port);
    ASSERT_GE(fd, 0);
    std::string request = std::string(c.method) + " /a HTTP/1.1\r\nHost: x\r\n\r\n";
    // Sent before the server waits for it. The system holds the connection and its few bytes until
    // the next call picks them up, so this test needs no second thread.
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    MyObject* r = callObject(WebServiceEngine_C_GetHTTPServiceRequest, {-1});
    ASSERT_NE(r, nullptr);
    // The empty reason makes the server fill in the usual phrase for the code, such as "No
    // Content" for 204.
    Outcome o = c.text ? callOutcome(HttpServiceRequest_X_sendTextResponse, {r, c.status, "", *c.text})
                       : callOutcome(HttpServiceRequest_X_sendResponse, {r, c.status, ""});
    EXPECT_EQ(o.raised, c.raised) << o.detail;
    // Comes before the reading loop, which runs until the server closes the connection.
    myobj_release(r);
    std::string answer;
    char buf[65536];
    // Ends when read returns 0 at the close or a negative value on error, and gathers an answer
    // that arrives in several pieces, as the one with 4096 bytes of text may.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
    close(fd);
    for (const char* field : {"\r\nServer: ", "\r\nDate: "}) {
      size_t at = answer.find(field);
      size_t from = at + std::strlen(field);
      // Replaces the value up to the end of its line by one letter. field[2] is the first
      // character after the line break, S for Server and D for Date, which gives "Server: S" and
      // "Date: D" as in the expected text. The offset is used only when the field was found.
      if (at != std::string::npos) answer.replace(from, answer.find("\r\n", from) - from, field[2] == 'S' ? "S" : "D");
    }
    EXPECT_EQ(answer, c.answer);
  }
}

}  // namespace

// REST registration: the refusals in the order of the checks, one service
// per version, and a call refused on a later version leaving nothing of
// itself registered.
TEST_F(ComWeb, RestRegistration) {
  using qbxtest::prog::TestModule;
  // Adds a GET function to a module, with or without a version. The functions share the path /x,
  // so the collisions in the table come from the service path and the version and not from the
  // functions.
  auto restFn = [](TestModule& m, const char* name, const char* version) {
    QbxFunction* f = m.function(name, 0, 0, "ret\n", {});
    std::vector<qbxtest::prog::Attr> attrs = {{"wsget", nullptr}, {"wspath", "/x"}};
    if (version) attrs.push_back({"wsversion", version});
    qbxtest::prog::declareAttributes(f, attrs);
  };
  TestModule plain("rrplain"), both("rrboth"), only1("rronly1"), only2("rronly2");
  restFn(plain, "p", nullptr);
  restFn(both, "a", "v1");
  restFn(both, "b", "v2");
  restFn(only1, "c", "v1");
  restFn(only2, "d", "v2");
  const char* ok = "result= status=0 raised= detail=";
  const char* taken = "result= status=1 raised=-15536 detail=Path already registered";
  qbxtest::Handler one = WebServiceEngine_C_RegisterRestService, many = WebServiceEngine_X_RegisterRestResources;
  // The rows form one sequence on a shared registry. The refused calls on path "c" must leave it
  // free, or the composition row could not succeed, and after that even a shorter module list on
  // "c" is refused. rrplain and rronly1 are already registered under other paths by then, so a
  // module may serve several paths.
  struct Row {
    const char* what;
    qbxtest::Handler h;
    std::vector<Arg> args;
    const char* expected;
  } rows[] = {
      {"empty module", one, {"", "p"}, "result= status=1 raised=-15567 detail="},
      {"NULL path", one, {"rrplain", Arg::null()}, "result= status=1 raised=-15567 detail="},
      {"path of two segments", one, {"rrplain", "api/items"}, "result= status=1 raised=-15536 detail=Incorrect path"},
      {"dotted module", one, {"pkg.mod", "p"},
       "result= status=1 raised=-15536 detail=The module name must not contain a '.'"},
      {"module with a slash", one, {"a/b", "p"},
       "result= status=1 raised=-15536 detail=The module name must not contain a '/'"},
      {"unknown module", one, {"rrnone", "p"}, "result= status=1 raised=-15536 detail=rrnone"},
      {"unversioned", one, {"rrplain", "plain"}, ok},
      {"same path again", one, {"rrplain", "plain"}, taken},
      // v2 of rrboth meets rronly2's: its v1 must not stay behind, so
      // rronly1 can take v1 afterwards.
      {"v2 first", one, {"rronly2", "ver"}, ok},
      {"v1 and v2", one, {"rrboth", "ver"}, taken},
      {"v1 still free", one, {"rronly1", "ver"}, ok},
      {"resources without path", many, {"", Arg::null(), "", "rrplain"}, "result= status=1 raised=-15567 detail="},
      {"resources without module", many, {"c", Arg::null(), ""}, "result= status=1 raised=-15567 detail="},
      {"resources path of two segments", many, {"c/d", Arg::null(), "", "rrplain"},
       "result= status=1 raised=-15536 detail=Incorrect path"},
      {"info not a record", many, {"c", 5, "", "rrplain"},
       "result= status=1 raised=-15536 detail=Info parameter must be a record or be NULL"},
      {"NULL module name", many, {"c", Arg::null(), "", "rrplain", Arg::null()},
       "result= status=1 raised=-15536 detail=The module name must not be empty or be NULL"},
      {"module name not a STRING", many, {"c", Arg::null(), "", 5},
       "result= status=1 raised=-15536 detail=The module name must be a STRING"},
      {"module twice", many, {"c", Arg::null(), "", "rrplain", "rrplain"},
       "result= status=1 raised=-15536 detail=The same module appears several times in the list of modules"},
      {"dotted module in the list", many, {"c", Arg::null(), "", "x.y"},
       "result= status=1 raised=-15536 detail=The module name must not contain a '.'"},
      {"unknown module in the list", many, {"c", Arg::null(), "", "rrplain", "rrnone"},
       "result= status=1 raised=-15536 detail=rrnone"},
      {"composition", many, {"c", Arg::null(), "", "rrplain", "rronly1"}, ok},
      {"composition again", many, {"c", Arg::null(), "", "rronly1"}, taken},
  };
  for (Row& r : rows) EXPECT_EQ(describe(callOutcome(r.h, r.args)), r.expected) << r.what;

}
