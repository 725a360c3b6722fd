// Older RPC SOAP server: publication checks and type names, start, and
// requests from a Python client on 127.0.0.1 served by process, with C++
// stand-ins for the published 4GL functions (recorded calls) reading and
// writing their module RECORDs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "XMLImplementation.h"
#include "myPCode.h"
#include "myStack.h"
#include "recorders.h"
#include "soap/SOAPServer.h"
#include "soapwrapper/HTTPSOAPServerHelper.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::prog::TestModule;

namespace {

// Binary mode keeps the CRLF line ends that the status-line checks search for. A file that was
// never written reads as an empty string, so a failed client shows up as a failed comparison.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Looks the record up through ss_radd, so it works only in a test that has declared that function.
// The index is zero-based, and a null member reads as the text "NULL". The value is copied into v
// before the member handle is destroyed.
std::string member(const char* record, int i) {
  FieldInterface r = FunctionInterface::getByName("ss_radd").getRecordVariableByName(record);
  FieldInterface m = r.createRecordMember(i);
  std::string v = m.isNull() ? "NULL" : m.getString();
  m.destroy();
  return v;
}

class SOAPServerTest : public xmltest::XmlFixture {
 protected:
  // QBXAPPSERVER is cleared because start with an empty port reads it. A value inherited from the
  // shell would otherwise change what start("") does in these tests.
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    unsetenv("QBXAPPSERVER");
    myStack_init();
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
  }
  // The recorders go first: their onCall handlers capture local variables of the test body by
  // reference, and those are already gone here. The rest is released in reverse order of SetUp,
  // with the base fixture last.
  void TearDown() override {
    qbxtest::uninstallRecorders();
    XMLImplementation::ReleaseSingleton();
    RunnerInterface::ResetFunctionCache();
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
  // Sends the request with the Python client; process serves it; the answer.
  std::string exchange(SOAPServer& s, const std::string& request, int& status) {
    // Request and response share one counter value, so each exchange in a test has its own pair of
    // files and cannot read the answer of an earlier one.
    std::string in = file("req-" + std::to_string(++counter), request);
    std::string out = dir + "/resp-" + std::to_string(counter);
    int port = s.getTransport()->getPort();
    // The request file and the port are ready before the fork, and the server already listens. It
    // therefore doesn't matter whether the client connects before or after process starts to wait.
    pid_t pid = fork();
    if (pid == 0) {
      std::string script = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/soap_peer.py";
      std::string p = std::to_string(port);
      // The 300 second limit ends a stuck client, so the waitpid below cannot block for good. The
      // paths go straight to the program without a shell and need no quoting.
      execlp("timeout", "timeout", "300", "python3", script.c_str(), "client", p.c_str(), in.c_str(), out.c_str(),
             static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit skips the exit handlers and stream buffers copied from
      // the test process, which exit would run and flush a second time.
      _exit(127);
    }
    // Serving comes before waiting: the client stays alive until it has its answer, so waiting for
    // it first would block both sides. The response is read after the client has ended, when the
    // file is complete.
    status = s.process(60);
    waitpid(pid, nullptr, 0);
    return slurp(out);
  }
};

// The envelope declares the prefixes s, xsi, enc and xsd, so body and header fragments can use
// them undeclared. An empty header leaves out the Header element, and env replaces only the
// envelope namespace, which is how a SOAP 1.2 request is made.
std::string soap(const std::string& body, const std::string& header = "", const char* env =
                     "http://schemas.xmlsoap.org/soap/envelope/") {
  std::string xml = std::string("<s:Envelope xmlns:s=\"") + env +
                    "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
                    (header.empty() ? "" : "<s:Header>" + header + "</s:Header>") + "<s:Body>" + body +
                    "</s:Body></s:Envelope>";
  // The length is taken from the finished envelope in bytes, so it stays right for whatever body
  // and header were put in.
  return "POST /calc HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(xml.size()) + "\r\n\r\n" + xml;
}

TEST_F(SOAPServerTest, NamespacesAndFault) {
  SOAPServer s;
  struct Row {
    const char* ns;
    const char* types;
  } rows[] = {{"urn:calc/", "urn:calc/types/"}, {"http://h/calc", "http://h/calc/types/"}, {"", nullptr},
              {nullptr, nullptr}};
  EXPECT_STREQ(s.getTypeNamespace(), "http://tempuri.org/qbx/types/");
  for (const Row& r : rows) {
    s.setNamespace(r.ns);
    EXPECT_STREQ(s.getTypeNamespace(), r.types);
  }
  // An empty text clears the fault, and getFault then returns null and not an empty string.
  s.setFault("bad");
  EXPECT_STREQ(s.getFault(), "bad");
  s.setFault("");
  EXPECT_EQ(s.getFault(), nullptr);
}

TEST_F(SOAPServerTest, PublicationChecksAndTypeNames) {
  TestModule m("ssmod");
  m.declared("ss_add", 0, 0);
  m.declared("ss_param", 1, 0, {T::Int()});
  // One type object serves both as member p and as the item type of ps. Schema names are looked up
  // by type, so the two uses compete for a single name, and point keeps the raw pointer for that
  // lookup.
  T pointT = T::Record({{"x", T::Int()}});
  FieldType* point = pointT;
  vm_createGlobal("ss_in", T::Record({{"a", T::Int()}, {"p", pointT}, {"ps", T::DynamicArray(pointT)}}), nullptr);
  vm_createGlobal("ss_out", T::Record({{"sum", T::Int()}}), nullptr);
  SOAPServer s;
  s.setNamespace("urn:calc");
  // The rows share one server and their order matters: the second is a duplicate only because the
  // first succeeded. The last row publishes ss_add again under another operation, so reusing a
  // function is allowed. It also shows that empty record names and a module-qualified function
  // name are accepted. With both namespaces empty, the input's code -15518 is the one reported.
  struct Row {
    const char *op, *inNs, *in, *outNs, *out, *fn;
    int result;
  } rows[] = {
      {"add", "urn:a", "ss_in", "urn:a", "ss_out", "ss_add", 1},
      {"add", "urn:a", "ss_in", "urn:a", "ss_out", "ss_add", -15503},
      {"x", "urn:a", nullptr, "urn:a", nullptr, "ss_missing", -15501},
      {"x", "urn:a", nullptr, "urn:a", nullptr, "", -15501},
      {"x", "urn:a", nullptr, "urn:a", nullptr, "ss_param", -15502},
      {"x", "", nullptr, "", nullptr, "ss_add", -15518},
      {"x", "urn:a", nullptr, "", nullptr, "ss_add", -15519},
      {"x", "", nullptr, "urn:a", nullptr, "ss_add", -15518},
      {"x", "urn:a", "ss_none", "urn:a", nullptr, "ss_add", -15512},
      {"x", "urn:a", "ss_in", "urn:a", "ss_none", "ss_add", -15513},
      {"bare", "urn:a", "", "urn:a", "", "ssmod.ss_add", 1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(s.publishFunction(r.op, r.inNs, r.in, r.outNs, r.out, r.fn), r.result) << r.op << " " << r.fn;
  // The server keeps the position of this walk, and getFirstFunction starts it. Finding just "add"
  // and "bare" proves that the refused rows left nothing in the list.
  SOAPServerMethod* add = s.getFirstFunction();
  ASSERT_NE(add, nullptr);
  EXPECT_STREQ(add->getOperation(), "add");
  EXPECT_STREQ(s.getNextFunction()->getOperation(), "bare");
  EXPECT_EQ(s.getNextFunction(), nullptr);
  // The point type, met as p and as the items of ps, keeps the last name.
  EXPECT_STREQ(add->inputHelper().getSchemaName(FieldTypeInterface(point)), "add_ps_in");
  EXPECT_STREQ(add->inputHelper().getSchemaNS(FieldTypeInterface(point)), "urn:calc/types/");
  // ss_out holds a single INTEGER and no nested record, so no type name is registered for the
  // output.
  EXPECT_EQ(add->outputHelper().getCount(), 0);
}

TEST_F(SOAPServerTest, Start) {
  SOAPServer s;
  // Before start there is no transport to serve from, which has its own code, distinct from the -1
  // of a time-out.
  EXPECT_EQ(s.process(0), -10);
  // The whole text must be a number, so "80a" is refused and not read as 80, and 99999 lies above
  // the highest TCP port, 65535.
  EXPECT_EQ(s.start("80a"), -15514);
  EXPECT_EQ(s.start("99999"), -15514);
  // With an empty port argument the setting comes from the environment, and its port part "1x" is
  // held to the same rule.
  setenv("QBXAPPSERVER", "host:1x", 1);
  EXPECT_EQ(s.start(""), -15514);
  unsetenv("QBXAPPSERVER");
  EXPECT_EQ(s.start(""), 0);
  HTTPSOAPServerHelper* t = s.getTransport();
  ASSERT_NE(t, nullptr);
  EXPECT_GT(t->getPort(), 0);
  // A second start succeeds without opening anything: the transport pointer stays the same and
  // port 1 is not used.
  EXPECT_EQ(s.start("1"), 0);
  EXPECT_EQ(s.getTransport(), t);
  EXPECT_EQ(s.process(0), -1);  // no client: time-out, still listening
  EXPECT_EQ(s.getTransport()->getPort(), t->getPort());
}

// Requests end to end; after each one the RECORDs are NULL.
TEST_F(SOAPServerTest, Requests) {
  TestModule m("ssreq");
  m.declared("ss_radd", 0, 0);
  T inT = T::Record({{"a", T::Int()}, {"b", T::Int()}, {"l", T::DynamicArray(T::Int())}});
  T outT = T::Record({{"sum", T::Int()}, {"note", T::String()}});
  // These variables provide the data of the two module records. They are declared ahead of the
  // server and so outlive it.
  qbxtest::Var in(inT), out(outT);
  vm_createGlobal("ss_rin", inT, in.field()->data);
  vm_createGlobal("ss_rout", outT, out.field()->data);
  SOAPServer s;
  int calls = 0;
  qbxtest::RecordedCalls how;
  // Plays the body of ss_radd, and the value of a picks the case: 13 sets a fault and writes no
  // output, 99 adds an unwritable note, and other values just store a + b, so 2 and 3 give 5.
  how.onCall = [&](const std::string&) {
    ++calls;
    std::string a = member("ss_rin", 0), b = member("ss_rin", 1);
    if (a == "13") {
      s.setFault("unlucky");
      return;
    }
    FieldInterface out = FunctionInterface::getByName("ss_radd").getRecordVariableByName("ss_rout");
    FieldInterface sum = out.createRecordMember(0);
    sum.assignString(std::to_string(std::atoi(a.c_str()) + std::atoi(b.c_str())).c_str());
    sum.destroy();
    if (a == "99") {
      // Not a text of the locale: the answer cannot be written.
      FieldInterface note = out.createRecordMember(1);
      // The bytes 0xFF and 0xFE never occur in valid UTF-8.
      note.assignString("\xff\xfe");
      note.destroy();
    }
  };
  qbxtest::installInterpreterRecorder(how);
  ASSERT_EQ(s.publishFunction("add", "urn:calc", "ss_rin", "urn:calc", "ss_rout", "ss_radd"), 1);
  ASSERT_EQ(s.start(""), 0);
  // Only a carries an xsi:type and b has none, so the good request covers typed and untyped
  // parameters together.
  const std::string call = "<m:add xmlns:m=\"urn:calc\"><a xsi:type=\"xsd:int\">2</a><b>3</b>"
                           "<l enc:arrayType=\"xsd:int[1]\"><i>4</i></l></m:add>";
  // status is what process returns and statusLine is what the client sees. They are separate: an
  // unknown method answers 500 while process still returns 0. An empty contains matches every
  // answer. One server handles all rows in order, so state left by one request would disturb the
  // next.
  struct Row {
    std::string request;
    int status;
    std::string statusLine;
    std::string contains;
    int calls;
  } rows[] = {
      {soap(call), 0, "HTTP/1.1 200 OK", "<sum>5</sum>", 1},
      {soap(call, "", "http://www.w3.org/2003/05/soap-envelope"), 0, "HTTP/1.1 200 OK",
       "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"", 1},
      {soap("<m:add xmlns:m=\"urn:calc\"><a>13</a><b>0</b><l enc:arrayType=\"xsd:int[0]\"/></m:add>"), 0, "HTTP/1.1 500 OK",
       "<faultstring>unlucky</faultstring>", 1},
      {soap(call), 0, "HTTP/1.1 200 OK", "<sum>5</sum>", 1},  // the fault is cleared
      // An answer that cannot be written whole: a Server fault, not a truncated 200.
      {soap("<m:add xmlns:m=\"urn:calc\"><a>99</a><b>0</b><l enc:arrayType=\"xsd:int[0]\"/></m:add>"), 0,
       "HTTP/1.1 500 OK", "<faultcode>SOAP-ENV:Server</faultcode>", 1},
      {soap("<m:add xmlns:m=\"urn:other\"/>"), 0, "HTTP/1.1 500 OK",
       "<faultstring>The namespace of the method is wrong</faultstring>", 0},
      {soap("<m:sub xmlns:m=\"urn:calc\"/>"), 0, "HTTP/1.1 500 OK",
       "<faultstring>Method not found on server</faultstring>", 0},
      {soap(call, "<h:t xmlns:h=\"urn:h\" s:mustUnderstand=\"1\"/>"), 11, "HTTP/1.1 500 OK",
       "<faultstring>Unable to understand the header</faultstring>", 0},
      {soap(""), -6, "HTTP/1.1 500 OK", "<faultstring>Malformed SOAP request</faultstring>", 0},
      // A parameter that cannot be read: a Client fault, the function is not run.
      {soap("<m:add xmlns:m=\"urn:calc\"><a xsi:nil=\"maybe\"/><b>3</b></m:add>"), 0, "HTTP/1.1 500 OK",
       "<faultcode>SOAP-ENV:Client</faultcode>", 0},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", -5, "HTTP/1.1 501 Not Implemented", "", 0},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: 6\r\n\r\n<a/>  ", -6, "HTTP/1.1 500 OK",
       "No SOAP envelope found", 0},
  };
  for (const Row& r : rows) {
    // The handler counts into calls, so it restarts for each request. 99 is a status no row
    // expects, so it cannot pass for a real result.
    calls = 0;
    int status = 99;
    std::string a = exchange(s, r.request, status);
    EXPECT_EQ(status, r.status) << r.request;
    EXPECT_EQ(a.substr(0, a.find("\r\n")), r.statusLine) << a;
    EXPECT_NE(a.find(r.contains), std::string::npos) << a;
    EXPECT_EQ(calls, r.calls) << r.request;
    // A fault must replace the whole answer. Finding "Response" here would mean that part of the
    // normal response element was sent along with it.
    if (r.statusLine == "HTTP/1.1 500 OK") {
      EXPECT_EQ(a.find("Response"), std::string::npos) << a;
    }
    // Checked even for requests that never reached the function, so that no parameter or result
    // can carry over into the next call.
    EXPECT_EQ(member("ss_rin", 0), "NULL");
    EXPECT_EQ(member("ss_rout", 0), "NULL");
  }
}

// A function that returns values is a Server fault, and its values go: the
// value stack is as the request found it.
TEST_F(SOAPServerTest, AFunctionThatReturnsValuesIsAFaultAndLeavesTheStackAsFound) {
  TestModule m("ssret");
  m.declared("ss_ret", 0, 0);
  T inT = T::Record({{"a", T::Int()}});
  T outT = T::Record({{"sum", T::Int()}});
  qbxtest::Var in(inT), out(outT);
  vm_createGlobal("ss_retin", inT, in.field()->data);
  vm_createGlobal("ss_retout", outT, out.field()->data);
  SOAPServer s;
  qbxtest::RecordedCalls how;
  // The recorder reports two returned values, and the handler really pushes two, so count and
  // stack agree.
  how.answer = 2;
  how.onCall = [](const std::string&) {
    qbx_pushInt(1);
    qbx_pushInt(2);
  };
  qbxtest::installInterpreterRecorder(how);
  ASSERT_EQ(s.publishFunction("ret", "urn:calc", "ss_retin", "urn:calc", "ss_retout", "ss_ret"), 1);
  ASSERT_EQ(s.start(""), 0);
  // Taken after publishing and starting, so the comparison covers the request alone. Values left
  // behind would make the index differ at the end.
  const int before = mystack_top->index;
  int status = 99;
  std::string a = exchange(s, soap("<m:ret xmlns:m=\"urn:calc\"><a>1</a></m:ret>"), status);
  EXPECT_NE(a.find("Server function should not return any parameters"), std::string::npos) << a;
  EXPECT_EQ(mystack_top->index, before);
}

// Arrays of records are typed with the names the server gave their record
// types when it published the function: one name for the input, another for
// the output, both in the server's type namespace.
TEST_F(SOAPServerTest, ArraysOfRecordsUseThePublishedTypeNames) {
  TestModule m("ssarr");
  m.declared("ss_shift", 0, 0);
  // The input and the output arrays share this one record type, so its name has to depend on the
  // direction and cannot come from the type alone.
  T pointT = T::Record({{"x", T::Int()}});
  T inT = T::Record({{"ps", T::DynamicArray(pointT)}});
  T outT = T::Record({{"qs", T::DynamicArray(pointT)}});
  qbxtest::Var in(inT), out(outT);
  vm_createGlobal("ss_pin", inT, in.field()->data);
  vm_createGlobal("ss_pout", outT, out.field()->data);
  SOAPServer s;
  s.setNamespace("urn:calc");
  int calls = 0;
  qbxtest::RecordedCalls how;
  how.onCall = [&](const std::string&) {
    ++calls;
    FunctionInterface f = FunctionInterface::getByName("ss_shift");
    FieldInterface ps = f.getRecordVariableByName("ss_pin").createRecordMember(0);
    FieldInterface qs = f.getRecordVariableByName("ss_pout").createRecordMember(0);
    int n = ps.getDynamicArrayNbElements(1);
    // The output array gets its size before its elements are opened for writing.
    qs.setDynamicArrayNbElements(1, n);
    for (int i = 0; i < n; ++i) {
      FieldInterface p = ps.createArrayElement(i), q = qs.createArrayElement(i);
      FieldInterface px = p.createRecordMember(0), qx = q.createRecordMember(0);
      // Adding 10 turns 1 and 2 into 11 and 12, so an answer that merely repeated the input would
      // fail. The handles are then destroyed from the inside out: members, elements, arrays.
      qx.assignString(std::to_string(std::atoi(px.getString()) + 10).c_str());
      px.destroy();
      qx.destroy();
      p.destroy();
      q.destroy();
    }
    ps.destroy();
    qs.destroy();
  };
  qbxtest::installInterpreterRecorder(how);
  ASSERT_EQ(s.publishFunction("shift", "urn:calc", "ss_pin", "urn:calc", "ss_pout", "ss_shift"), 1);
  ASSERT_EQ(s.start(""), 0);
  // The prefix t stands for the server's type namespace and m for the operation's. "m:shift_ps_in"
  // therefore has the right local name in the wrong namespace.
  auto call = [](const char* arrayType) {
    return soap(std::string("<m:shift xmlns:m=\"urn:calc\" xmlns:t=\"urn:calc/types/\"><ps enc:arrayType=\"") +
                arrayType + "\"><item><x>1</x></item><item><x>2</x></item></ps></m:shift>");
  };
  struct Row {
    const char* arrayType;
    std::string statusLine;
    std::vector<std::string> contains;
    int calls;
  } rows[] = {
      {"t:shift_ps_in[2]", "HTTP/1.1 200 OK", {":shift_qs_out[2]\"", "=\"urn:calc/types/\"", "<x>11</x>", "<x>12</x>"},
       1},
      // The output's name, the generated name or another namespace is not the input's type.
      {"t:shift_qs_out[2]", "HTTP/1.1 500 OK", {"<faultcode>SOAP-ENV:Client</faultcode>"}, 0},
      {"t:shift_ps_item[2]", "HTTP/1.1 500 OK", {"<faultcode>SOAP-ENV:Client</faultcode>"}, 0},
      {"m:shift_ps_in[2]", "HTTP/1.1 500 OK", {"<faultcode>SOAP-ENV:Client</faultcode>"}, 0},
  };
  for (const Row& r : rows) {
    calls = 0;
    int status = 99;
    std::string a = exchange(s, call(r.arrayType), status);
    EXPECT_EQ(a.substr(0, a.find("\r\n")), r.statusLine) << a;
    // The prefix in the answer is not fixed, so the expected type name starts at its colon and the
    // namespace is searched for on its own.
    for (const std::string& c : r.contains) EXPECT_NE(a.find(c), std::string::npos) << c << "\n" << a;
    EXPECT_EQ(calls, r.calls) << r.arrayType;
  }
}

}  // namespace
