// The com class handles and com.HttpRequest/com.HttpResponse, called as the
// interpreter calls them (tests/support/handlercall.h): push, pop and release
// of the eleven classes (run once more with leak detection on, ctest entry
// ComAccounting), the fatal errors, the transport error table, and the
// methods against tests/nwx/fixtures/com_http_server.py on 127.0.0.1.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "NWXLibClass.h"
#include "builtin/com/COMLibrary.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "myArray.h"
#include "myDatetime.h"
#include "typebuilder.h"
#include "myBlob.h"
#include "myPCode_reader.h"
#include "impl/Qbx_Security.h"
#include "net/Request.h"
#include "../nwx_test_util.h"
#include "../python_peer.h"
#include "com_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::Handler;

extern "C" {
// Each R line turns a method name into the declaration of its handler, so setMethod becomes int
// HttpRequest_X_setMethod(int). All handlers share this one signature, which lets the tables below
// store them as Handler values. The int is the argument count, as the argc==2 death test shows.
#define R(name) int HttpRequest_X_##name(int);
R(setVersion) R(setMethod) R(setHeader) R(removeHeader) R(clearHeaders) R(setCharset) R(setAuthentication)
R(clearAuthentication) R(setProxyAuthentication) R(setProxy) R(setTimeOut) R(setConnectionTimeOut)
R(setMaximumResponseLength) R(setAutoReply) R(setAutoCookies) R(setKeepConnection) R(setBodyChunk)
R(setMultipartType) R(doRequest) R(doTextRequest) R(doXmlRequest) R(doFileRequest) R(doDataRequest)
R(doFormEncodedRequest) R(getResponse) R(getAsyncResponse)
#undef R
#define S(name) int HttpResponse_X_##name(int);
S(getStatusCode) S(getStatusDescription) S(getHeader) S(getHeaderCount) S(getHeaderName) S(getHeaderValue)
S(getMultipartType) S(getPartCount) S(getXmlResponse) S(getTextResponse) S(getFileResponse) S(getDataResponse)
#undef S
int HttpRequest_C_Create(int);
// The two document handlers come from the XML library. They are needed here to build the object
// that doXmlRequest sends.
int _DOMDocument_C_Create(int);
int _DOMDocument_X_loadFromString(int);
}

namespace {

// Records of a pool that are still out: allocations minus frees. Tests compare the value before
// and after a step, so a leaked handle shows as a higher count and a double free as a lower one.
int live(const AllocPool* p) { return p->allocCount - p->freeCount; }

// Base fixture for handler calls: it gives each test a fresh value stack, registered classes,
// recorders for exceptions and details, and a directory of its own. Objects a test obtains are
// collected and released at the end, so test bodies need no cleanup when an assertion leaves them
// early.
class ComBase : public ::testing::Test {
 public:
  // Holds one reference per entry, dropped in TearDown. An object entered twice is released twice,
  // so each entry needs a reference of its own.
  std::vector<MyObject*> held;
  std::string dir;
  void SetUp() override {
    // The stack comes first, because arguments and results of the handler calls travel over it.
    myStack_init();
    comtest::registerClasses();
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    for (MyObject* o : held) myobj_release(o);
    // The list must be empty after the release: ComHttp::TearDown runs the same loop and then
    // calls this method, which would otherwise release each object a second time.
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    nwxtest::run("rm -rf '" + dir + "'");
  }
  // Takes over the caller's reference without adding one. Null is passed through and not stored,
  // so a call that returned NULL can be wrapped here and still be tested by the caller.
  MyObject* keep(MyObject* o) {
    if (o) held.push_back(o);
    return o;
  }
  // Calls a handler that returns an object and keeps the result until TearDown. Tests that check
  // when an object dies use qbxtest::callObject directly, since a reference held here would keep
  // it alive.
  MyObject* object(Handler h, const std::vector<Arg>& args) { return keep(qbxtest::callObject(h, args)); }
};

// ---- Class handles.

using ComHandles = ComBase;

// A record of each class: through its allocator, or from its pool for the
// three classes with class methods only.
struct ClassRow {
  const MyClass* cls;
  AllocPool* pool;
  // Makes a record with reference count 0 and no payload. The first push brings the count to 1.
  ComObject* (*make)();
};

// The descriptor and the pool function are template arguments, so each instance is a plain
// function without parameters and fits ClassRow::make.
template <const MyClass* C, AllocPool* (*P)()>
ComObject* fromPool() {
  auto* o = static_cast<ComObject*>(my_malloc_x(P(), sizeof(ComObject)));
  // Only the class pointer is set here. The test expects a count of 0 and a null payload, so both
  // have to come that way from my_malloc_x.
  o->header.myClass = C;
  return o;
}

// The list must name all eleven classes, and the test checks its size. A new class needs a row
// here as well as an entry in QBX_COM_CLASSES, from which pairOf takes its push and pop functions.
std::vector<ClassRow> classRows() {
  return {
      {&APNS__myClass, _qbxComPool_APNS(), fromPool<&APNS__myClass, _qbxComPool_APNS>},
      {&HttpPart__myClass, _qbxComPool_HttpPart(), HttpPart__New},
      {&Util__myClass, _qbxComPool_Util(), fromPool<&Util__myClass, _qbxComPool_Util>},
      {&TcpResponse__myClass, _qbxComPool_TcpResponse(), TcpResponse__New},
      {&TcpRequest__myClass, _qbxComPool_TcpRequest(), TcpRequest__New},
      {&HttpResponse__myClass, _qbxComPool_HttpResponse(), HttpResponse__New},
      {&HttpRequest__myClass, _qbxComPool_HttpRequest(), HttpRequest__New},
      {&HttpServiceRequest__myClass, _qbxComPool_HttpServiceRequest(), HttpServiceRequest__New},
      {&WebServiceEngine__myClass, _qbxComPool_WebServiceEngine(),
       fromPool<&WebServiceEngine__myClass, _qbxComPool_WebServiceEngine>},
      {&WebService__myClass, _qbxComPool_WebService(), WebService__New},
      {&WebOperation__myClass, _qbxComPool_WebOperation(), WebOperation__New},
  };
}

// The value-stack pair of a class by its descriptor.
struct StackPair {
  MyObject* (*push)(void*);
  void** (*pop)(void**);
};

// QBX_COM_CLASSES expands PAIR once per class, giving a chain of ifs that compare descriptor
// addresses. The name and pool arguments of the macro are not used. A descriptor outside the list
// gives two null pointers.
StackPair pairOf(const MyClass* cls) {
#define PAIR(C, name, pool) \
  if (cls == &C##__myClass) return {qbx_push##C##P, qbx_pop##C##P};
  QBX_COM_CLASSES(PAIR)
#undef PAIR
  return {nullptr, nullptr};
}

// Follows the reference count of one record per class: 0 when made, 1 after the push, still 1
// after the pop and after a second push, and freed when NULL replaces it in the cell.
TEST_F(ComHandles, PushPopAndReleaseOfEveryClass) {
  std::vector<ClassRow> rows = classRows();
  ASSERT_EQ(rows.size(), 11u);
  for (const ClassRow& row : rows) {
    SCOPED_TRACE(row.cls->name);
    // The pool's count is read per row and compared as a difference, so records that other code
    // holds in the same pool do not disturb the check.
    int before = live(row.pool);
    ComObject* o = row.make();
    EXPECT_EQ(o->header.refCount, 0);
    EXPECT_EQ(o->payload, nullptr);
    EXPECT_EQ(live(row.pool), before + 1);
    StackPair p = pairOf(row.cls);
    int depth = mystack_depth();
    p.push(o);
    EXPECT_EQ(o->header.refCount, 1);
    EXPECT_EQ(mystack_top->own.type, *row.cls->typeSlot) << "typed with the registered type";
    void* out = nullptr;
    EXPECT_EQ(p.pop(&out), &out);
    EXPECT_EQ(out, o);
    EXPECT_EQ(o->header.refCount, 1) << "the popped cell keeps its reference";
    // The pop lowered the stack but left the object in its cell, so this push meets the same
    // object there. The count must stay at 1: a push that added a reference without dropping the
    // old one would give 2.
    EXPECT_EQ(p.push(o), &o->header) << "same object into the same cell";
    EXPECT_EQ(o->header.refCount, 1);
    p.pop(&out);
    // NULL pushed into the cell drops the last reference: the record goes.
    EXPECT_EQ(p.push(nullptr), &o->header);
    // The record has been freed by now. From here on o may be compared as an address but must not
    // be read.
    EXPECT_EQ(live(row.pool), before);
    // This pop takes the NULL off again, which brings the stack back to the depth saved before the
    // first push.
    p.pop(&out);
    EXPECT_EQ(out, nullptr) << "a NULL object pops as null";
    EXPECT_EQ(mystack_depth(), depth);
  }
}

TEST_F(ComHandles, NullObjectAndMissingPayload) {
  // The two calls differ in their result: a getter leaves a NULL on the stack, while doRequest
  // returns nothing, shown as an empty text. Both raise -8083.
  qbxtest::Outcome o = callOutcome(HttpResponse_X_getStatusCode, {Arg::null()});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.raised, "-8083");
  o = callOutcome(HttpRequest_X_doRequest, {Arg::null()});
  EXPECT_EQ(o.result, "");
  EXPECT_EQ(o.raised, "-8083");
  // Handles made without their creating method hold no payload: -15534.
  MyObject* request = keep(&HttpRequest__New()->header);
  // The record starts with count 0 and keep adds nothing, so this retain creates the reference
  // that TearDown releases. Without it the count would fall to 0 when the first call's argument is
  // dropped, and the later calls would use a freed record.
  myobj_retain(request);
  MyObject* response = keep(&HttpResponse__New()->header);
  myobj_retain(response);
  o = callOutcome(HttpRequest_X_getResponse, {request});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.raised, "-15534");
  EXPECT_EQ(callOutcome(HttpRequest_X_setMethod, {request, "POST"}).raised, "-15534");
  EXPECT_EQ(callOutcome(HttpResponse_X_getHeaderCount, {response}).raised, "-15534");
}

TEST_F(ComHandles, LockFileExitHookRemovesTheFile) {
  std::string path = dir + "/app.lock";
  qbxtest::writeFile(path, "1");
  // The hook is registered and run by hand, so the test can look at the result without ending its
  // own process.
  comRegisterLockFileExitHook(path.c_str());
  comRunLockFileExitHook();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  comRunLockFileExitHook();  // nothing saved any more
}

// Each kind of the transport failure record, one row: code and detail text.
TEST_F(ComHandles, TransportErrorTable) {
  // An empty raised text means that no exception is expected. Kinds 10 and 13 carry the message x
  // but expect an empty detail, while kinds 11 and 12 expect their message as the detail, so the
  // table also fixes which kinds pass the message on.
  struct Row {
    int kind;
    const char* message;
    const char* raised;
    const char* detail;
  } rows[] = {
      {0, "", "", ""},           {1, "", "-15556", ""},   {2, "", "-15557", ""},
      {3, "", "-15558", ""},     {4, "", "-15559", ""},   {5, "", "-15564", ""},
      {6, "", "-15560", ""},     {7, "", "-15561", ""},   {8, "", "-15562", ""},
      {9, "", "-15563", ""},     {10, "x", "-15555", ""}, {11, "refused", "-15553", "refused"},
      {12, "bad", "-15549", "bad"}, {13, "x", "-15552", ""}, {14, "", "-15579", ""},
      {15, "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    transport::NetErrors errors;
    errors.setLastError(static_cast<transport::NetErrors::ErrorCodes>(r.kind), r.message);
    // The recorders collect over calls, so they are cleared per row. Otherwise a row would also
    // see the exceptions of the rows before it.
    qbxtest::raisedExceptions().clear();
    qbxtest::recordedDetail().clear();
    // 7 is a marker. If it is still there afterwards, transportError did not write STATUS. Kind 15
    // raises nothing and yet leaves the 7, unlike kind 0, which sets 0.
    qbx_status = 7;
    com::transportError(errors);
    std::string raised;
    // The codes are joined without a separator, so an exception raised twice gives -15556-15556
    // and fails the comparison.
    for (auto& e : qbxtest::raisedExceptions()) raised += std::to_string(e.status);
    EXPECT_EQ(raised, r.raised);
    EXPECT_EQ(qbxtest::recordedDetail(), r.detail);
    EXPECT_EQ(qbx_status, r.kind == 0 ? 0 : 7) << "STATUS 0 only for kind 0";
  }
}

using ComHandlesDeathTest = ComBase;

TEST_F(ComHandlesDeathTest, WrongClassAndArgumentCountStopTheProgram) {
  // In this style the child starts the test binary afresh and runs just this test up to the death
  // statement, instead of going on from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  mylogSetRt(nullptr);
  MyObject* service = keep(&WebService__New()->header);
  myobj_retain(service);
  // The statement runs in a child process, and the pattern is matched against what the child
  // writes to stderr. The push therefore leaves the parent's stack as it was.
  EXPECT_DEATH(
      {
        qbx_pushWebServiceP(service);
        void* out = nullptr;
        qbx_popWebOperationP(&out);
      },
      "1260");
  // An integer in the object's place ends the program with the same 1260 as an object of the wrong
  // class.
  EXPECT_DEATH(qbxtest::call(HttpResponse_X_getStatusCode, {3}), "1260");
  // setMethod takes the object and the method name. With one argument the count check stops the
  // program before the NULL object could raise -8083.
  EXPECT_DEATH(qbxtest::call(HttpRequest_X_setMethod, {Arg::null()}),
               "INTERNAL ERROR.*COMLibrary\\([0-9]+\\).*argc==2");
}

// ---- Requests and responses against the fixture.

class ComHttp : public ComBase {
 public:
  // The fixture server, one per test. It is created in SetUp and deleted in TearDown, so state on
  // the server does not pass from one test to the next.
  nwxtest::PythonPeer* peer = nullptr;
  void SetUp() override {
    ComBase::SetUp();
    // SetUp runs for each test, but qbxlib_init is to run once per process, hence the static flag.
    // NWXLib is different: Initialize and Terminate are paired in each test.
    static bool started = false;
    if (!started) {
      qbxlib_init(1);  // the library finds its message file under QBXDIR
      started = true;
    }
    ASSERT_EQ(webservice::NWXLib::Initialize(), 1);
    peer = new nwxtest::PythonPeer("com_http_server.py");
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // against a port that does not exist.
    ASSERT_GT(peer->port, 0);
  }
  void TearDown() override {
    // Requests and responses can still hold connections, so they go first, while the server and
    // the library are up. Then the server stops, the library terminates and the base class cleans
    // up what is left.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    delete peer;
    webservice::NWXLib::Terminate();
    ComBase::TearDown();
  }
  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(peer->port) + path; }
  // Creates a request for a path of the fixture. Without a method it stays a GET, which is why
  // tests that send a body pass POST or PUT.
  MyObject* request(const std::string& path, const char* method = nullptr) {
    MyObject* r = object(HttpRequest_C_Create, {url(path)});
    EXPECT_NE(r, nullptr);
    if (method) {
      EXPECT_EQ(callOutcome(HttpRequest_X_setMethod, {r, method}).raised, "");
    }
    return r;
  }
  // Gives null when getResponse raises. Tests that go on to use the response assert that it is not
  // null first.
  MyObject* response(MyObject* r) { return object(HttpRequest_X_getResponse, {r}); }
  // The response to a request sent without body.
  MyObject* get(const std::string& path, const char* method = nullptr) {
    // The request goes into held too and lives as long as its response. Each call makes a new
    // request, so bodies read in one step do not affect the next.
    MyObject* r = request(path, method);
    EXPECT_EQ(callOutcome(HttpRequest_X_doRequest, {r}).raised, "");
    return response(r);
  }
  // A header that the response lacks comes back as the text NULL.
  static std::string header(MyObject* resp, const char* name) {
    return qbxtest::call1(HttpResponse_X_getHeader, {resp, name});
  }
};

TEST_F(ComHttp, CreateRefusesOtherSchemes) {
  for (const char* text : {"tcp://127.0.0.1:1", "ftp://127.0.0.1/x", ""}) {
    SCOPED_TRACE(text);
    qbxtest::Outcome o = callOutcome(HttpRequest_C_Create, {text});
    EXPECT_EQ(o.result, "NULL");
    EXPECT_EQ(o.raised, "-15548");
  }
  // A refused create must not leave a record behind. The check is for 0 and not for a difference,
  // so it also relies on earlier tests having released all their requests.
  EXPECT_EQ(live(_qbxComPool_HttpRequest()), 0);
}

// Setter arguments, one row per case: the error raised (or none).
TEST_F(ComHttp, SetterChecks) {
  MyObject* r = request("/echo");
  // Several rows are neighbours on either side of a limit: a boundary of 69 characters is accepted
  // and one of 70 refused, 1.0 is accepted and 1.1 with a trailing blank refused. The method post
  // passes in lower case. A line break is refused in the name of a header as well as in its value.
  struct Row {
    Handler h;
    std::vector<Arg> args;
    const char* raised;
    const char* detail;
  } rows[] = {
      {HttpRequest_X_setMethod, {"post"}, "", ""},
      {HttpRequest_X_setMethod, {"CONNECT"}, "-15555", ""},
      {HttpRequest_X_setMethod, {""}, "-15535", ""},
      {HttpRequest_X_setVersion, {"1.1 "}, "-15555", ""},
      {HttpRequest_X_setVersion, {"1.0"}, "", ""},
      {HttpRequest_X_setHeader, {"Content-Length", "10"}, "-15549", "Content-Length cannot be set"},
      {HttpRequest_X_setHeader, {"X", ""}, "-15535", ""},
      {HttpRequest_X_setHeader, {"X", "a\r\nInjected: 1"}, "-15555", ""},
      {HttpRequest_X_setHeader, {"X\n", "a"}, "-15555", ""},
      {HttpRequest_X_removeHeader, {"Transfer-Encoding"}, "-15549", "Transfer-Encoding cannot be removed"},
      {HttpRequest_X_setAuthentication, {"u", "p", "Kerberos", ""}, "-15555", ""},
      {HttpRequest_X_setAuthentication, {"u", "p", "basic", ""}, "", ""},
      {HttpRequest_X_setProxyAuthentication, {"u", "p", "NTLM", ""}, "-15555", ""},
      {HttpRequest_X_setProxyAuthentication, {"", "p", "", ""}, "-15535", ""},
      {HttpRequest_X_setProxy, {"127.0.0.1", 0}, "-15535", ""},
      {HttpRequest_X_setMultipartType, {"related", "", std::string(70, 'b')}, "-15573", "Wrong boundary value"},
      {HttpRequest_X_setMultipartType, {"related", "", std::string(69, 'b')}, "", ""},
      {HttpRequest_X_setMultipartType, {"", "", ""}, "-15535", ""},
      {HttpRequest_X_setTimeOut, {-1}, "", ""},
      {HttpRequest_X_getResponse, {}, "-15556", ""},
  };
  // All rows act on one request, so settings from accepted rows stay for the later ones. The
  // request is never sent, which is why getResponse in the last row raises -15556.
  for (Row& row : rows) {
    // The object is the first argument of a handler and the row's own arguments follow it. The
    // getResponse row has none, so it passes the object alone.
    std::vector<Arg> args = {r};
    args.insert(args.end(), row.args.begin(), row.args.end());
    qbxtest::Outcome o = callOutcome(row.h, args);
    SCOPED_TRACE(o.raised + " / " + o.detail);
    EXPECT_EQ(o.raised, row.raised);
    EXPECT_EQ(o.detail, row.detail);
    if (!*row.raised) {
      EXPECT_EQ(o.status, 0);
    }
  }
}

// Bodies sent, one row per case: what the fixture saw (method, Content-Type,
// chunked or not, body).
TEST_F(ComHttp, BodiesAsTheServerSeesThem) {
  // The folder name has a dot and the file name has none. Taking the text after the last dot of
  // the whole path as the extension would give d/data; the row expects application/octet-stream,
  // the type for a file without an extension.
  std::string path = dir + "/up.d/data";
  mkdir((dir + "/up.d").c_str(), 0700);
  qbxtest::writeFile(path, "file-bytes");
  // In headers, a pair whose first text is a dash removes the header named second; any other pair
  // sets a header. In type, none stands for a request that arrived without Content-Type.
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> headers;
    Handler send;
    Arg arg;
    const char* type;
    const char* body;
  } rows[] = {
      {"text", {}, HttpRequest_X_doTextRequest, Arg("abc"), "text/plain", "abc"},
      {"no type", {{"-", "Content-Type"}}, HttpRequest_X_doTextRequest, Arg("abc"), "none", "abc"},
      {"json", {{"Content-Type", "application/json"}}, HttpRequest_X_doTextRequest, Arg("{}"), "application/json",
       "{}"},
      {"file", {}, HttpRequest_X_doFileRequest, Arg(path), "application/octet-stream", "file-bytes"},
      {"form", {}, HttpRequest_X_doFormEncodedRequest, Arg(""), "application/x-www-form-urlencoded",
       "a=1&b=x%26y"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    MyObject* r = request("/echo", "POST");
    for (auto& h : row.headers) {
      if (std::strcmp(h.first, "-") == 0)
        EXPECT_EQ(callOutcome(HttpRequest_X_removeHeader, {r, h.second}).raised, "");
      else
        EXPECT_EQ(callOutcome(HttpRequest_X_setHeader, {r, h.first, h.second}).raised, "");
    }
    // The form method takes one argument more than the others, so its row's arg is not used. In
    // the text a doubled ampersand stands for a literal one: a=1&b=x&&y has the two fields a=1 and
    // b=x&y, and the second is sent as b=x%26y.
    qbxtest::Outcome o = row.send == HttpRequest_X_doFormEncodedRequest
                             ? callOutcome(row.send, {r, "a=1&b=x&&y", 0})
                             : callOutcome(row.send, {r, row.arg});
    EXPECT_EQ(o.raised, "") << o.detail;
    EXPECT_EQ(o.status, 0);
    MyObject* resp = response(r);
    ASSERT_NE(resp, nullptr);
    // The fixture reports what it received in response headers of its own: X-Method for the method
    // and X-Type for the Content-Type.
    EXPECT_EQ(header(resp, "X-Method"), "POST");
    EXPECT_EQ(header(resp, "X-Type"), row.type);
    EXPECT_EQ(qbxtest::call1(HttpResponse_X_getTextResponse, {resp}), row.body);
  }
}

TEST_F(ComHttp, StreamAndSendStateErrors) {
  MyObject* r = request("/echo");
  EXPECT_EQ(callOutcome(HttpRequest_X_doTextRequest, {r, "x"}).raised, "-15555") << "GET takes no body";
  // The refused GET did not begin a body, so the same object can still be switched to POST and
  // used.
  EXPECT_EQ(callOutcome(HttpRequest_X_setMethod, {r, "POST"}).raised, "");
  EXPECT_EQ(callOutcome(HttpRequest_X_doTextRequest, {r, ""}).raised, "-15535");
  // A missing file leaves the body stream begun.
  qbxtest::Outcome o = callOutcome(HttpRequest_X_doFileRequest, {r, dir + "/missing.txt"});
  EXPECT_EQ(o.raised, "-15566");
  EXPECT_EQ(o.detail, "Unable to open file");
  // The file could not be opened, yet the request counts as having a body under way, and a plain
  // send is refused with -15561. The tests below therefore start from a new request.
  EXPECT_EQ(callOutcome(HttpRequest_X_doRequest, {r}).raised, "-15561");
  // A directory opens but cannot be read.
  MyObject* unreadable = request("/echo", "POST");
  o = callOutcome(HttpRequest_X_doFileRequest, {unreadable, dir});
  EXPECT_EQ(o.raised, "-15566");
  EXPECT_EQ(o.detail, "Read file error");
  MyObject* twice = request("/echo");
  EXPECT_EQ(callOutcome(HttpRequest_X_doRequest, {twice}).raised, "");
  // The first send has not been answered with getResponse yet, and a second one before that raises
  // -15558. Once the response has been fetched and read the object can send again, as
  // CookieHeaderSentBack does.
  EXPECT_EQ(callOutcome(HttpRequest_X_doRequest, {twice}).raised, "-15558");
  // A JSON Content-Type refuses an XML document; soap+xml takes it.
  MyObject* d = object(_DOMDocument_C_Create, {});
  EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, "<d/>"}).raised, "");
  MyObject* x = request("/echo", "POST");
  EXPECT_EQ(callOutcome(HttpRequest_X_setHeader, {x, "Content-Type", "application/json"}).raised, "");
  o = callOutcome(HttpRequest_X_doXmlRequest, {x, d});
  EXPECT_EQ(o.raised, "-15549");
  EXPECT_EQ(o.detail, "Bad MIME in Content-Type");
  MyObject* soap = request("/echo", "POST");
  EXPECT_EQ(callOutcome(HttpRequest_X_setHeader, {soap, "Content-Type", "application/soap+xml"}).raised, "");
  // The same document object was refused for the JSON request just before. The refusal must leave
  // it intact, since it is sent here.
  EXPECT_EQ(callOutcome(HttpRequest_X_doXmlRequest, {soap, d}).raised, "");
  MyObject* resp = response(soap);
  ASSERT_NE(resp, nullptr);
  // Only the presence of the element is checked, so an XML declaration in front of it makes no
  // difference.
  EXPECT_NE(qbxtest::call1(HttpResponse_X_getTextResponse, {resp}).find("<d/>"), std::string::npos);
}

TEST_F(ComHttp, ResponseStatusHeadersAndBodies) {
  MyObject* resp = get("/latin");
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getStatusCode, {resp}), "200");
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getStatusDescription, {resp}), "OK");
  int count = std::atoi(qbxtest::call1(HttpResponse_X_getHeaderCount, {resp}).c_str());
  EXPECT_GE(count, 2);
  // Header positions run from 1 to count. The loop tries the nearest value outside on each side,
  // and both must raise -15554.
  for (int bad : {0, count + 1}) {
    qbxtest::Outcome o = callOutcome(HttpResponse_X_getHeaderName, {resp, bad});
    EXPECT_EQ(o.result, "NULL");
    EXPECT_EQ(o.raised, "-15554");
  }
  EXPECT_NE(qbxtest::call1(HttpResponse_X_getHeaderName, {resp, 1}), "NULL");
  EXPECT_EQ(callOutcome(HttpResponse_X_getHeader, {resp, ""}).raised, "-15535");
  qbxtest::Outcome o = callOutcome(HttpResponse_X_getHeader, {resp, "X-None"});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getMultipartType, {resp}), "NULL");
  // Latin-1 without charset becomes the locale's text; a second read -15560.
  std::string text = qbxtest::call1(HttpResponse_X_getTextResponse, {resp});
  EXPECT_EQ(text.substr(0, 3), "caf");
  // The accented letter takes one or more bytes depending on the locale, so its bytes are not
  // compared. A length above 3 shows that it was converted and not dropped.
  EXPECT_GT(text.size(), 3u);
  o = callOutcome(HttpResponse_X_getTextResponse, {resp});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.raised, "-15560");
  // JSON: UTF-8 with its byte-order mark dropped.
  MyObject* json = get("/json");
  std::string j = qbxtest::call1(HttpResponse_X_getTextResponse, {json});
  // A byte-order mark in UTF-8 is three bytes long. If it were kept, it would fill half of these
  // six bytes and the comparison would fail.
  EXPECT_EQ(j.substr(0, 6), "{\"a\":\"");
  // Empty body: NULL with STATUS 0.
  o = callOutcome(HttpResponse_X_getTextResponse, {get("/empty")});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.status, 0);
  // HEAD: the response has no connection.
  o = callOutcome(HttpResponse_X_getTextResponse, {get("/latin", "HEAD")});
  EXPECT_EQ(o.raised, "-15559");
}

TEST_F(ComHttp, XmlResponses) {
  // The result object stands for a handle that is not null. An empty body is no error and gives
  // NULL with STATUS 0, whereas a malformed document gives NULL with -15550.
  struct Row {
    const char* path;
    const char* result;
    const char* raised;
  } rows[] = {
      {"/xml", "object", ""},
      {"/emptyxml", "NULL", ""},
      {"/badxml", "NULL", "-15550"},
      {"/json", "NULL", "-15549"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    qbxtest::Outcome o = callOutcome(HttpResponse_X_getXmlResponse, {get(row.path)});
    EXPECT_EQ(o.result, row.result);
    EXPECT_EQ(o.raised, row.raised);
    if (!*row.raised) {
      EXPECT_EQ(o.status, 0);
    }
  }
  EXPECT_EQ(callOutcome(HttpResponse_X_getXmlResponse, {get("/json")}).detail,
            "Bad MIME in Content-Type");
}

TEST_F(ComHttp, FileAndByteResponses) {
  // Temporary files go below the test's directory, which TearDown removes. The variable belongs to
  // the whole process, so it is unset at the end of the test.
  setenv("TMPDIR", dir.c_str(), 1);
  // The server's file name keeps only its base name, in the private folder.
  std::string first = qbxtest::call1(HttpResponse_X_getFileResponse, {get("/file")});
  // The first file is still on disk, so the same server name has to become report_1.txt. For that
  // reason both files are deleted only after the second call.
  std::string second = qbxtest::call1(HttpResponse_X_getFileResponse, {get("/file")});
  EXPECT_NE(first.find("/report.txt"), std::string::npos) << first;
  EXPECT_EQ(first.find(".."), std::string::npos);
  EXPECT_NE(second.find("/report_1.txt"), std::string::npos) << second;
  EXPECT_EQ(qbxtest::readFile(first), "report body");
  unlink(first.c_str());
  unlink(second.c_str());
  qbxtest::Outcome o = callOutcome(HttpResponse_X_getFileResponse, {get("/empty")});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.status, 0);
  // BYTE: never located -15535; the body in memory; an empty body NULL.
  MyLocator* blob = nullptr;
  // The new locator has no place yet, neither in memory nor in a file. This is the state the first
  // call must refuse with -15535.
  myloc_create(&blob, 0);
  // The lambda refers to the variable blob and pushes it anew at each call. One Arg therefore
  // serves all the calls below, although blob is located in memory, in a file and in memory again.
  Arg byteValue(std::function<void()>([&blob] { qbx_pushMyByteP(blob); }));
  EXPECT_EQ(callOutcome(HttpResponse_X_getDataResponse, {get("/latin"), byteValue}).raised,
            "-15535");
  myloc_locateInMemory(&blob, 1);
  o = callOutcome(HttpResponse_X_getDataResponse, {get("/xml"), byteValue});
  EXPECT_EQ(o.raised, "");
  // The body <root><a>1</a></root> is 21 bytes long: 6 + 3 + 1 + 4 + 7.
  EXPECT_EQ(myloc_length(blob), 21);
  o = callOutcome(HttpResponse_X_getDataResponse, {get("/empty"), byteValue});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(myloc_isNull(blob));
  // A BYTE held in a longer file: the body replaces the whole content.
  std::string heldFile = dir + "/held.bin";
  // 26 bytes, five more than the body that will be written. If the file were overwritten without
  // being shortened, its last five digits would remain and the comparison would fail.
  qbxtest::writeFile(heldFile, "01234567890123456789012345");
  myloc_locateInFile(&blob, 1, heldFile.c_str());
  EXPECT_EQ(callOutcome(HttpResponse_X_getDataResponse, {get("/xml"), byteValue}).raised, "");
  EXPECT_EQ(qbxtest::readFile(heldFile), "<root><a>1</a></root>");
  // Back to memory, so that the next putData does not write into the held file.
  myloc_locateInMemory(&blob, 1);
  // ... and sent back through doDataRequest.
  myloc_putData(blob, 0, "bytes", 5);
  MyObject* r = request("/echo", "PUT");
  EXPECT_EQ(callOutcome(HttpRequest_X_doDataRequest, {r, byteValue}).raised, "");
  MyObject* resp = response(r);
  EXPECT_EQ(header(resp, "X-Type"), "application/octet-stream");
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getTextResponse, {resp}), "bytes");
  // The requests and responses go before the BYTE that was handed to them. The list is cleared,
  // because TearDown releases whatever it still finds there.
  for (MyObject* h : held) myobj_release(h);
  held.clear();
  myloc_unref(&blob);
  unsetenv("TMPDIR");
}

TEST_F(ComHttp, RetriesLimitsAndPolling) {
  // A redirect is followed; a 401 is answered with the request's credentials.
  MyObject* resp = get("/redirect");
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getStatusCode, {resp}), "200");
  MyObject* auth = request("/auth");
  EXPECT_EQ(callOutcome(HttpRequest_X_setAuthentication, {auth, "u", "p", "Basic", ""}).raised, "");
  EXPECT_EQ(callOutcome(HttpRequest_X_doRequest, {auth}).raised, "");
  resp = response(auth);
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getStatusCode, {resp}), "200");
  // The whole outcome is kept so that a failure prints the error raised and its detail next to the
  // text.
  qbxtest::Outcome text = callOutcome(HttpResponse_X_getTextResponse, {resp});
  EXPECT_EQ(text.result, "welcome") << text.raised << " " << text.detail;
  // Without automatic reply the program sees the 401 itself.
  MyObject* manual = request("/auth");
  callOutcome(HttpRequest_X_setAutoReply, {manual, 0});
  callOutcome(HttpRequest_X_doRequest, {manual});
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getStatusCode, {response(manual)}), "401");
  // A limit of 0 KiB refuses any response.
  MyObject* limited = request("/xml");
  callOutcome(HttpRequest_X_setMaximumResponseLength, {limited, 0});
  callOutcome(HttpRequest_X_doRequest, {limited});
  // doRequest only sends. The limit concerns what is received, so the error comes from
  // getResponse.
  qbxtest::Outcome o = callOutcome(HttpRequest_X_getResponse, {limited});
  EXPECT_EQ(o.raised, "-15553");
  EXPECT_EQ(o.detail, "TCP received more data as expected.");
  // Polling: nothing waiting yet is NULL with STATUS 0; then the answer.
  MyObject* slow = request("/slow");
  EXPECT_EQ(callOutcome(HttpRequest_X_doRequest, {slow}).raised, "");
  // The fixture holds back the answer to /slow until another request asks for /release, so this
  // first poll surely finds nothing.
  o = callOutcome(HttpRequest_X_getAsyncResponse, {slow});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.raised, "");
  get("/release");
  // Bounded by the fixture's answer: the peer answers as soon as it is released.
  MyObject* late = nullptr;
  // Each poll returns at once, so the loop spins until the answer arrives. The upper limit turns a
  // lost answer into a failed assertion instead of an endless loop. The polls that return null add
  // nothing to held.
  for (int i = 0; i < 2000000 && !late; i++) late = object(HttpRequest_X_getAsyncResponse, {slow});
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getTextResponse, {late}), "late");
  // A peer that closes without an answer.
  o = callOutcome(HttpRequest_X_getResponse, {[&] {
                    MyObject* c = request("/close");
                    EXPECT_EQ(callOutcome(HttpRequest_X_doRequest, {c}).raised, "");
                    return c;
                  }()});
  // Only the presence of an error and the NULL result are checked, not which code is raised.
  EXPECT_NE(o.raised, "");
  EXPECT_EQ(o.result, "NULL");
}

}  // namespace

namespace {

// A body over the 32000-byte buffer goes chunked unless setBodyChunk(FALSE).
TEST_F(ComHttp, ChunkedOrSized) {
  const std::string big(40000, 'a');
  for (int chunk : {1, 0}) {
    SCOPED_TRACE(chunk);
    MyObject* r = request("/echo", "POST");
    EXPECT_EQ(callOutcome(HttpRequest_X_setBodyChunk, {r, chunk}).status, 0);
    EXPECT_EQ(callOutcome(HttpRequest_X_doTextRequest, {r, big}).raised, "");
    MyObject* resp = response(r);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(header(resp, "X-Chunked"), chunk ? "yes" : "no");
    // Both ways must return all 40000 characters. Chunk sizes left in the text would make it
    // longer and a body cut at the buffer would make it shorter.
    EXPECT_EQ(qbxtest::call1(HttpResponse_X_getTextResponse, {resp}).size(), big.size());
  }
}

}  // namespace

// ---- XML bodies written and read event by event.

extern "C" {
int HttpRequest_X_beginXmlRequest(int);
int HttpRequest_X_endXmlRequest(int);
int HttpResponse_X_beginXmlResponse(int);
int HttpResponse_X_endXmlResponse(int);
int StaxWriter_X_startDocument(int);
int StaxWriter_X_startElement(int);
int StaxWriter_X_characters(int);
int StaxWriter_X_endDocument(int);
int StaxReader_X_next(int);
int StaxReader_X_getEventType(int);
int StaxReader_X_getLocalName(int);
int StaxReader_X_getText(int);
}

namespace {

// The events of a reader to its end, "NAME" for elements and "text" for characters.
std::string eventsOf(MyObject* reader) {
  // The loop looks at the current event before it moves on, so the event a new reader already
  // stands on is not lost. For <root><a>1</a></root> it sees two starts, the text 1 and two ends,
  // and rebuilds the same string. Attributes and other events add nothing.
  std::string out;
  // The limit stops the loop for a reader that never reaches END_DOCUMENT or ERROR. The documents
  // used here need far fewer steps than 100.
  for (int guard = 0; guard < 100; guard++) {
    std::string event = qbxtest::call1(StaxReader_X_getEventType, {reader});
    if (event == "START_ELEMENT") out += "<" + qbxtest::call1(StaxReader_X_getLocalName, {reader}) + ">";
    if (event == "CHARACTERS") out += qbxtest::call1(StaxReader_X_getText, {reader});
    if (event == "END_ELEMENT") out += "</" + qbxtest::call1(StaxReader_X_getLocalName, {reader}) + ">";
    if (event == "END_DOCUMENT" || event == "ERROR") break;
    // When next raises, the events so far come back with a mark at the end. The caller's
    // comparison then fails and shows how far the reader got.
    if (!callOutcome(StaxReader_X_next, {reader}).raised.empty()) return out + " raised";
  }
  return out;
}

// The element is never closed explicitly, yet the echoed text in the next test ends with </d>, so
// finishing the document must close what is open. The text x & y has to arrive as x &amp; y, which
// checks the escaping.
void writeSmallDocument(MyObject* writer) {
  EXPECT_EQ(callOutcome(StaxWriter_X_startDocument, {writer, "", "", -1}).raised, "");
  EXPECT_EQ(callOutcome(StaxWriter_X_startElement, {writer, "d"}).raised, "");
  EXPECT_EQ(callOutcome(StaxWriter_X_characters, {writer, "x & y"}).raised, "");
  EXPECT_EQ(callOutcome(StaxWriter_X_endDocument, {writer}).raised, "");
}

TEST_F(ComHttp, XmlRequestWrittenThroughAStaxWriter) {
  MyObject* r = request("/echo", "POST");
  qbxtest::Outcome o = callOutcome(HttpRequest_X_beginXmlRequest, {r});
  ASSERT_EQ(o.raised, "") << o.detail;
  EXPECT_EQ(o.status, 0);
  // This writer is never ended. TearDown releases it with its request body still open, which must
  // work too.
  MyObject* w = object(HttpRequest_X_beginXmlRequest, {request("/echo", "PUT")});
  ASSERT_NE(w, nullptr);
  // While the body is open the request can be neither sent again nor answered.
  MyObject* open = request("/echo", "POST");
  MyObject* writer = object(HttpRequest_X_beginXmlRequest, {open});
  EXPECT_EQ(callOutcome(HttpRequest_X_getResponse, {open}).raised, "-15561");
  EXPECT_EQ(callOutcome(HttpRequest_X_doRequest, {open}).raised, "-15561");
  writeSmallDocument(writer);
  // The end call takes both the request and its writer. Only after it can getResponse succeed.
  o = callOutcome(HttpRequest_X_endXmlRequest, {open, writer});
  EXPECT_EQ(o.raised, "") << o.detail;
  EXPECT_EQ(o.status, 0);
  MyObject* resp = response(open);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(header(resp, "X-Type"), "text/xml");
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getTextResponse, {resp}), "<?xml version=\"1.0\"?><d>x &amp; y</d>");
  // Refusals: a GET takes no body (NULL, no writer), a JSON type is no XML, no writer.
  o = callOutcome(HttpRequest_X_beginXmlRequest, {request("/echo")});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.raised, "-15555");
  MyObject* json = request("/echo", "POST");
  callOutcome(HttpRequest_X_setHeader, {json, "Content-Type", "application/json"});
  o = callOutcome(HttpRequest_X_beginXmlRequest, {json});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.detail, "Bad MIME in Content-Type");
  // The first request still has its body begun, so it is the missing writer that is refused here,
  // not the state of the request.
  EXPECT_EQ(callOutcome(HttpRequest_X_endXmlRequest, {r, Arg::null()}).raised, "-15535");
}

// The writer holds the request: the program may drop its request object and
// still write (checked by ASan); the request goes with the writer.
TEST_F(ComHttp, StaxWriterKeepsItsRequest) {
  int requests = live(_qbxComPool_HttpRequest());
  // callObject is used instead of object, because an entry in held would keep the request alive
  // and hide what the test checks.
  MyObject* r = qbxtest::callObject(HttpRequest_C_Create, {url("/echo")});
  callOutcome(HttpRequest_X_setMethod, {r, "POST"});
  MyObject* w = qbxtest::callObject(HttpRequest_X_beginXmlRequest, {r});
  ASSERT_NE(w, nullptr);
  myobj_release(r);
  // The program's reference is gone and the count is still one above the start, so the writer must
  // hold the request. Releasing the writer then takes both away.
  EXPECT_EQ(live(_qbxComPool_HttpRequest()), requests + 1);
  writeSmallDocument(w);
  myobj_release(w);
  EXPECT_EQ(live(_qbxComPool_HttpRequest()), requests);
}

TEST_F(ComHttp, XmlResponseReadThroughAStaxReader) {
  MyObject* resp = get("/xml");
  MyObject* reader = object(HttpResponse_X_beginXmlResponse, {resp});
  ASSERT_NE(reader, nullptr);
  // While the reader is open no other body method runs.
  EXPECT_EQ(callOutcome(HttpResponse_X_getTextResponse, {resp}).raised, "-15563");
  EXPECT_EQ(eventsOf(reader), "<root><a>1</a></root>");
  // Reading to the end of the document does not finish the body by itself: the end call closes the
  // reader's hold on the response. After it the body counts as read, and a further read gives
  // -15560 instead of the -15563 from before.
  qbxtest::Outcome o = callOutcome(HttpResponse_X_endXmlResponse, {resp, reader});
  EXPECT_EQ(o.raised, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(callOutcome(HttpResponse_X_getTextResponse, {resp}).raised, "-15560");
  // The rows of the other bodies.
  struct Row {
    const char* path;
    const char* result;
    const char* raised;
  } rows[] = {
      {"/emptyxml", "NULL", ""},  // no byte: no reader, the body finished
      {"/json", "NULL", "-15549"},
      {"/badxml", "object", "-15550"},  // the reader, idle, with the parser's text
  };
  // The bad document is the one row with both a result and an exception: the reader is returned
  // although -15550 is raised.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    o = callOutcome(HttpResponse_X_beginXmlResponse, {get(row.path)});
    EXPECT_EQ(o.result, row.result);
    EXPECT_EQ(o.raised, row.raised);
  }
  EXPECT_NE(callOutcome(HttpResponse_X_beginXmlResponse, {get("/badxml")}).detail, "");
  EXPECT_EQ(callOutcome(HttpResponse_X_endXmlResponse, {get("/xml"), Arg::null()}).raised, "-15535");
  // HEAD: no connection.
  EXPECT_EQ(callOutcome(HttpResponse_X_beginXmlResponse, {get("/xml", "HEAD")}).raised, "-15559");
}

// The reader holds the response: the program may drop its request and
// response objects and still read the body (checked by ASan).
TEST_F(ComHttp, StaxReaderKeepsItsResponse) {
  int responses = live(_qbxComPool_HttpResponse());
  MyObject* r = qbxtest::callObject(HttpRequest_C_Create, {url("/xml")});
  EXPECT_EQ(callOutcome(HttpRequest_X_doRequest, {r}).raised, "");
  MyObject* resp = qbxtest::callObject(HttpRequest_X_getResponse, {r});
  MyObject* reader = qbxtest::callObject(HttpResponse_X_beginXmlResponse, {resp});
  ASSERT_NE(reader, nullptr);
  // Response and request are both released before the first event is read, so the reader alone has
  // to keep the connection and the buffered body alive.
  myobj_release(resp);
  myobj_release(r);
  EXPECT_EQ(eventsOf(reader), "<root><a>1</a></root>");
  myobj_release(reader);
  // The response record goes together with the reader. A count above the start would mean that the
  // reader kept its reference.
  EXPECT_EQ(live(_qbxComPool_HttpResponse()), responses);
}

}  // namespace

// ---- Cookies the server set.

extern "C" int HttpResponse_X_getServerCookies(int);

namespace {

using qbxtest::T;

// Passes a program variable by reference, so that the handler can fill it. The lambda stores just
// the pointer, so the field must outlive the Arg.
Arg byReference(Field* f) {
  return Arg(std::function<void()>([f] { qbx_pushRef(f); }));
}

// Builds the record type that getServerCookies expects, with eight members in this order. The
// parameters give the near misses for the argument checks: another type for value, or only seven
// members when sameSite is left out.
T cookieRecord(const T& valueType = T::String(), bool withSameSite = true) {
  std::vector<std::pair<std::string, T>> members = {
      {"name", T::String()},   {"value", valueType},       {"path", T::String()},
      {"domain", T::String()}, {"expires", T::Datetime(DTU_YEAR, DTU_SECOND)},
      {"httpOnly", T::Boolean()}, {"secure", T::Boolean()}};
  if (withSameSite) members.push_back({"sameSite", T::String()});
  return T::Record(members);
}

TEST_F(ComHttp, ServerCookiesFillTheProgramsArray) {
  qbxtest::Var cookies(T::DynamicArray(cookieRecord()));
  // Touching element 4 makes the array longer than the three cookies that will be stored. The
  // length check below would catch leftovers.
  cookies.element(4);  // elements from before are dropped
  MyObject* resp = get("/cookies");
  qbxtest::Outcome o = callOutcome(HttpResponse_X_getServerCookies, {resp, byReference(cookies)});
  ASSERT_EQ(o.raised, "") << o.detail;
  EXPECT_EQ(o.status, 0);
  // "A" has the name of "a" (compared without case), its domain and path:
  // the later one replaces it, in its place; "c" has SameSite None without
  // Secure.
  ASSERT_EQ(qbxArray_getLength(cookies), 3);
  // Joins the eight members of one cookie with bars, writing NULL for a member that is null. One
  // comparison per row then checks both the values and their order.
  auto row = [&](int i) {
    Field record = cookies.element(i);
    std::string out;
    for (int m = 0; m < 8; m++) {
      Field member;
      field_get_member(&record, m, &member);
      out += (m ? "|" : "") + (field_is_null(&member) ? std::string("NULL") : field_to_string(&member)->chars);
    }
    return out;
  };
  // The expected time is worked out in the local zone of the machine, so the test does not depend
  // on where it runs.
  std::string expiry = nwxtest::run(
      "python3 -c 'import time; print(time.strftime(\"%Y-%m-%d %H:%M:%S\", time.localtime(1925029230)), end=\"\")'");
  // The cookie A sits in the first place, where a was, with the later value again. A replacement
  // that removed the old entry and appended the new one would move it behind b.
  EXPECT_EQ(row(0), "A|again|NULL|NULL|NULL|0|0|Lax");
  EXPECT_EQ(row(1), "b|two|/p|example.com|" + expiry + "|0|0|Lax");
  EXPECT_EQ(row(2), "d|4|NULL|NULL|NULL|0|1|Lax");
  // A response without cookies empties the array.
  o = callOutcome(HttpResponse_X_getServerCookies, {get("/xml"), byReference(cookies)});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(qbxArray_getLength(cookies), 0);
}

TEST_F(ComHttp, ServerCookiesArgumentChecks) {
  MyObject* resp = get("/cookie");
  qbxtest::Var text(T::String());
  qbxtest::Var twoDimensions(T::DynamicArray(T::DynamicArray(cookieRecord())));
  // The two record variants differ in one point each: here sameSite is missing, and in the next
  // variable value is a VARCHAR(20) instead of a STRING. A wrong member count and a wrong member
  // type give different details.
  qbxtest::Var sevenMembers(T::DynamicArray(cookieRecord(T::String(), false)));
  qbxtest::Var varcharValue(T::DynamicArray(cookieRecord(T::Varchar(20))));
  qbxtest::Var strings(T::DynamicArray(T::String()));
  struct Row {
    Field* f;
    const char* detail;
  } rows[] = {
      {text, "Dynamic array expected"},
      {twoDimensions, "One dimensional array expected"},
      {strings, "array of record with 8 member expected"},
      {sevenMembers, "array of record with 8 member expected"},
      {varcharValue, "record member must match WSServerCookiesType"},
  };
  // The rows share one response. A refused array must be reported for each row in the same way, so
  // a refusal may not change the response for the next call.
  for (const Row& r : rows) {
    qbxtest::Outcome o = callOutcome(HttpResponse_X_getServerCookies, {resp, byReference(r.f)});
    EXPECT_EQ(o.raised, "-15535");
    EXPECT_EQ(o.detail, r.detail);
  }
}

}  // namespace

// ---- Bodies and failures on the wire: charsets, multipart, gzip, a cut
// body, a read time-out.

namespace {

// The body the fixture echoed, as bytes (no charset conversion).
std::string echoedBytes(MyObject* resp) {
  MyLocator* blob = nullptr;
  myloc_create(&blob, 0);
  myloc_locateInMemory(&blob, 1);
  Arg byteValue(std::function<void()>([&blob] { qbx_pushMyByteP(blob); }));
  EXPECT_EQ(callOutcome(HttpResponse_X_getDataResponse, {resp, byteValue}).raised, "");
  std::string out;
  // An empty body makes the BYTE null, and the function then returns an empty string. Otherwise
  // the bytes are copied before the locator is released.
  if (!myloc_isNull(blob)) {
    char* data = nullptr;
    int size = 0;
    myloc_getBuffer(blob, &data, &size);
    out.assign(data, static_cast<size_t>(size));
  }
  myloc_unref(&blob);
  return out;
}

TEST_F(ComHttp, RequestCharsets) {
  // The program's text is in the locale's UTF-8; the wire gets the request charset.
  struct Row {
    const char* header;   // Content-Type set with setHeader, or null
    const char* charset;  // setCharset, or null
    const char* type;     // the Content-Type the server saw
    // Held as std::string with an explicit length where needed: the UTF-16BE text is eight bytes,
    // four of them zero, and would end at its first byte if it were taken as a C string.
    std::string bytes;
  } rows[] = {
      {nullptr, nullptr, "text/plain", "caf\xe9"},  // ISO-8859-1 by default
      {"application/json", nullptr, "application/json", "caf\xc3\xa9"},
      {nullptr, "UTF-8", "text/plain; charset=UTF-8", "caf\xc3\xa9"},
      {nullptr, "UTF-16BE", "text/plain; charset=UTF-16BE", std::string("\0c\0a\0f\0\xe9", 8)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    MyObject* r = request("/echo", "POST");
    if (row.header) callOutcome(HttpRequest_X_setHeader, {r, "Content-Type", row.header});
    if (row.charset) callOutcome(HttpRequest_X_setCharset, {r, row.charset});
    // The last letter is the two bytes c3 a9 in UTF-8. It goes out as the single byte e9 by
    // default, unchanged for JSON or UTF-8, and as 00 e9 in UTF-16BE.
    ASSERT_EQ(callOutcome(HttpRequest_X_doTextRequest, {r, "caf\xc3\xa9"}).raised, "");
    MyObject* resp = response(r);
    EXPECT_EQ(header(resp, "X-Type"), row.type);
    // The comparison is made in hexadecimal, so zero bytes and bytes outside ASCII stay readable
    // in a failure message.
    EXPECT_EQ(nwxtest::hex(echoedBytes(resp)), nwxtest::hex(row.bytes));
  }
}

TEST_F(ComHttp, MultipartResponse) {
  MyObject* resp = get("/multipart");
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getMultipartType, {resp}), "related");
  // The root part is the body; the other parts are counted once it is read.
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getTextResponse, {resp}), "root text");
  // The order matters: the text has to be read before the count is asked for. A response that is
  // not multipart reports 0 parts.
  qbxtest::Outcome o = callOutcome(HttpResponse_X_getPartCount, {resp});
  EXPECT_EQ(o.result, "1");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getPartCount, {get("/xml")}), "0");
}

TEST_F(ComHttp, CutBodyAndReadTimeOut) {
  // Headers of a 10-byte body, then the connection shut before any byte.
  qbxtest::Outcome o = callOutcome(HttpResponse_X_getTextResponse, {get("/cut")});
  // No byte of the body arrived, so there is nothing to return: the result is NULL and the code
  // -15564. In the next case ten bytes did arrive, and both the code and the result differ.
  EXPECT_EQ(o.raised, "-15564");
  EXPECT_EQ(o.result, "NULL");
  // 10 bytes of a 1000-byte body, then the connection shut: the text read
  // comes back with -15553, never as a whole body with STATUS 0.
  o = callOutcome(HttpResponse_X_getTextResponse, {get("/cutpart")});
  EXPECT_EQ(o.raised, "-15553");
  EXPECT_EQ(o.detail, "Connection closed before the end of the body: 10 bytes received.");
  EXPECT_EQ(o.result, "0123456789");
  // A time-out of 0 seconds: a server that has not answered yet is a read time-out.
  MyObject* slow = request("/slow");
  EXPECT_EQ(callOutcome(HttpRequest_X_setTimeOut, {slow, 0}).raised, "");
  // The send itself succeeds, because the time-out concerns waiting for the answer. The error
  // therefore appears in getResponse.
  EXPECT_EQ(callOutcome(HttpRequest_X_doRequest, {slow}).raised, "");
  o = callOutcome(HttpRequest_X_getResponse, {slow});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.raised, "-15553");
  EXPECT_NE(o.detail, "");
  get("/release");
}

}  // namespace

// ---- TLS with the test PKI, a proxy, gzip, and which
// credentials answer a Basic challenge (tests/nwx/fixtures/http_peer.py).

namespace {

TEST_F(ComHttp, TlsProxyGzipAndBasicChallenges) {
  std::string pki = nwxtest::testPki(QBX_TEST_BINARY_DIR, QBX_TEST_SOURCE_DIR);
  ASSERT_EQ(Qbx_SecureSocketInitialize("SSLv23"), 1);
  // Adds the root certificate of the test PKI to the context returned by the library. Without it
  // the server's certificate would have no trusted issuer and the TLS requests below would fail.
  ASSERT_EQ(SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()),
                                          (pki + "/root.pem").c_str(), nullptr),
            1);
  nwxtest::PythonPeer plain("http_peer.py");
  nwxtest::PythonPeer tls("http_peer.py", {"--tls", pki + "/good.pem", pki + "/good.key"});
  // The third argument is a log file in the test's directory. It is read later to prove that a
  // request really passed through the proxy.
  nwxtest::PythonPeer proxy("http_peer.py", {"--proxy"}, dir + "/proxy.log");
  ASSERT_GT(plain.port, 0);
  ASSERT_GT(tls.port, 0);
  ASSERT_GT(proxy.port, 0);
  const std::string http = "http://127.0.0.1:" + std::to_string(plain.port);
  const std::string https = "https://localhost:" + std::to_string(tls.port);
  auto make = [&](const std::string& u) { return object(HttpRequest_C_Create, {u}); };
  // Sends a request and returns the status code as text. If the send fails it returns the error
  // and detail instead, so a failed comparison shows the cause.
  auto status = [&](MyObject* r) {
    qbxtest::Outcome o = callOutcome(HttpRequest_X_doRequest, {r});
    if (!o.raised.empty()) return "send " + o.raised + " " + o.detail;
    MyObject* resp = object(HttpRequest_X_getResponse, {r});
    return resp ? qbxtest::call1(HttpResponse_X_getStatusCode, {resp}) : "no response";
  };

  // A body over TLS, as the server received it.
  MyObject* r = make(https + "/echo/t");
  callOutcome(HttpRequest_X_setMethod, {r, "POST"});
  ASSERT_EQ(callOutcome(HttpRequest_X_doTextRequest, {r, "over tls"}).raised, "");
  std::string echo = qbxtest::call1(HttpResponse_X_getTextResponse, {response(r)});
  // This server's echo returns the request as it came in, head and body together. The text up to
  // the first line break is the request line, and the last eight characters are the body.
  EXPECT_EQ(echo.substr(0, echo.find("\r\n")), "POST /echo/t HTTP/1.1");
  EXPECT_EQ(echo.substr(echo.size() - 8), "over tls");

  // Credentials and a Basic challenge: a scheme-less login answers Basic only
  // over TLS (never a password in clear that the program did not name Basic).
  struct AuthRow {
    std::string base;
    const char* scheme;
    const char* status;
  } auth[] = {
      {http, "", "401"}, {http, "Anonymous", "401"}, {http, "Basic", "200"},
      {https, "", "200"}, {https, "Basic", "200"},
  };
  // The table crosses the scheme with the transport: an empty scheme gets 401 over http and 200
  // over https, while Basic gets 200 on both. Anonymous is refused although a user and password
  // were given.
  for (const AuthRow& row : auth) {
    SCOPED_TRACE(row.base + " scheme '" + row.scheme + "'");
    MyObject* a = make(row.base + "/basic");
    ASSERT_EQ(callOutcome(HttpRequest_X_setAuthentication, {a, "user", "pass", row.scheme, ""}).raised, "");
    EXPECT_EQ(status(a), row.status);
  }

  // A gzip body is decoded.
  std::string expected;
  // Ten characters a hundred times, so the decoded text must be exactly 1000 characters long.
  for (int i = 0; i < 100; ++i) expected += "hello gzip";
  MyObject* gz = make(http + "/gzip");
  ASSERT_EQ(callOutcome(HttpRequest_X_doRequest, {gz}).raised, "");
  EXPECT_EQ(qbxtest::call1(HttpResponse_X_getTextResponse, {response(gz)}), expected);

  // A proxy for this request only, with its credentials; without them the
  // program sees the proxy's 407; a proxy set on an open connection is refused.
  MyObject* p = make(http + "/echo/p");
  ASSERT_EQ(callOutcome(HttpRequest_X_setProxy, {p, "127.0.0.1", proxy.port}).raised, "");
  ASSERT_EQ(callOutcome(HttpRequest_X_setProxyAuthentication, {p, "pu", "pp", "Basic", ""}).raised, "");
  EXPECT_EQ(status(p), "200");
  // The request line in the log holds the full URL, the form a client uses towards a proxy. A
  // direct request would carry only the path, and nothing would be logged here.
  EXPECT_NE(qbxtest::readFile(dir + "/proxy.log").find("proxy: GET " + http + "/echo/p HTTP/1.1"),
            std::string::npos);
  MyObject* noCredentials = make(http + "/echo/p");
  callOutcome(HttpRequest_X_setProxy, {noCredentials, "127.0.0.1", proxy.port});
  EXPECT_EQ(status(noCredentials), "407");
  MyObject* open = make(http + "/echo/o");
  // The response is not fetched, so the connection is still open when setProxy is called.
  ASSERT_EQ(callOutcome(HttpRequest_X_doRequest, {open}).raised, "");
  EXPECT_EQ(callOutcome(HttpRequest_X_setProxy, {open, "127.0.0.1", proxy.port}).raised, "-15579");
}

}  // namespace

namespace {

// With automatic cookies the object sends back what the server set; without, nothing.
TEST_F(ComHttp, CookieHeaderSentBack) {
  for (int automatic : {1, 0}) {
    SCOPED_TRACE(automatic);
    MyObject* r = request("/jar");
    EXPECT_EQ(callOutcome(HttpRequest_X_setAutoCookies, {r, automatic}).raised, "");
    std::string seen;
    // Two rounds on one request object: the first can bring no cookie and receives one, the second
    // shows whether it is sent back. With automatic cookies the server sees none and then k=v;
    // without them it sees none twice.
    for (int round = 0; round < 2; round++) {
      ASSERT_EQ(callOutcome(HttpRequest_X_doRequest, {r}).raised, "");
      seen += qbxtest::call1(HttpResponse_X_getTextResponse, {response(r)}) + ";";
    }
    EXPECT_EQ(seen, automatic ? "none;k=v;" : "none;none;");
  }
}

}  // namespace
