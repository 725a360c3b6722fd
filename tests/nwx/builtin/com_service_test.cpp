// com.HttpServiceRequest against curl on 127.0.0.1: the request a curl child
// sends is read by the server connection, handed to the methods as the
// interpreter calls them, answered, and the answer curl saw is checked.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NWXLibClass.h"
#include "TransportExceptions.h"
#include "builtin/com/COMLibrary.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "myArray.h"
#include "myBlob.h"
#include "myDatetime.h"
#include "typebuilder.h"
#include "myPCode.h"
#include "http/HTTPHelper.h"
#include "http/HTTPServerConnection.h"
#include "http/HTTPServerRequestResponse.h"
#include "net/Connection.h"
#include "../nwx_test_util.h"
#include "../xml_fixture.h"
#include "com_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::Outcome;

extern "C" {
// M(getUrl) expands to int HttpServiceRequest_X_getUrl(int); so the list below turns into one
// declaration per method, and the macro is dropped right after it. A method used in a test row has
// to be declared here first, or the row does not compile.
#define M(name) int HttpServiceRequest_X_##name(int);
M(getUrl) M(getUrlHost) M(getUrlPort) M(getUrlPath) M(getMethod) M(getRequestVersion) M(hasRequestKeepConnection)
M(getRequestHeader) M(getRequestHeaderCount) M(getRequestHeaderName) M(getRequestHeaderValue) M(findRequestCookie)
M(getRequestMultipartType) M(getRequestPartCount) M(readFormEncodedRequest) M(readTextRequest) M(readFileRequest) M(setResponseHeader)
M(sendResponse) M(sendTextResponse) M(getUrlQuery) M(readXmlRequest) M(readDataRequest) M(beginXmlRequest)
M(endXmlRequest) M(setResponseVersion) M(setResponseCharset) M(setResponseCookies) M(setResponseMultipartType)
M(sendXmlResponse) M(sendFileResponse) M(sendDataResponse) M(beginXmlResponse) M(endXmlResponse)
M(addResponsePart) M(getRequestPart) M(getRequestPartFromID)
#undef M
int HttpPart_C_CreateFromString(int);
int HttpPart_X_getHeader(int);
int HttpPart_X_getHeaderCount(int);
int HttpPart_X_getContentAsString(int);
int HttpPart_X_getContentAsDomDocument(int);
int HttpPart_X_getContentAsData(int);
int _DOMDocument_C_Create(int);
int _DOMDocument_X_loadFromString(int);
int _DOMDocument_X_saveToString(int);
int StaxWriter_X_emptyElement(int);
int StaxWriter_X_startDocument(int);
int StaxWriter_X_endDocument(int);
int StaxReader_X_getEventType(int);
}

namespace {

// Fixture shared by the tests that follow. SetUp brings up the runtime and a temporary folder,
// serve runs one complete exchange with a curl child, and the test body sits in the callback that
// serve calls between reading the request headers and closing the connection. What curl received
// can be checked once serve has returned.
class ComService : public ::testing::Test {
 public:
  // Temporary folder of the running test. Besides the files a test writes, it holds curl.out,
  // which each call of serve writes again, so a test that reads that file itself must do so before
  // the next call.
  std::string dir;
  void SetUp() override {
    myStack_init();
    comtest::registerClasses();
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    // GoogleTest runs SetUp for each test, while qbxlib_init is wanted once per process; the
    // static flag outlives the fixture object. NWXLib is handled differently: it is initialized
    // here and terminated in TearDown for every test.
    static bool started = false;
    if (!started) {
      qbxlib_init(1);  // the library finds its message file under QBXDIR
      started = true;
    }
    // A failure here returns from SetUp before dir is set. GoogleTest then skips the test body but
    // still runs TearDown, with an empty dir.
    ASSERT_EQ(webservice::NWXLib::Initialize(), 1);
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    webservice::NWXLib::Terminate();
    qbxtest::uninstallRecorders();
    nwxtest::run("rm -rf '" + dir + "'");
  }

  // Runs curl with args (the URL's "PORT" replaced) in a child, serves the one
  // request it sends through a com.HttpServiceRequest handed to work, and
  // returns what curl wrote (-i: status line, headers, body).
  std::string serve(std::vector<std::string> args, const std::function<void(MyObject*)>& work) {
    // Port 0 lets the system pick a free port, so runs do not collide on a fixed number. The
    // listener is created before the fork because its port has to be written into curl's URL.
    transport::TCPServerListener listener(0, "127.0.0.1");
    int port = listener.getPort();
    std::string out = dir + "/curl.out";
    // -o sends the answer to a file, -i puts the status line and headers in front of the body, and
    // --max-time ends a stuck curl after 60 seconds so that the waitpid below returns.
    std::vector<std::string> argv = {"curl", "-s", "-i", "-o", out, "--max-time", "60"};
    for (std::string& a : args) {
      size_t at = a.find("PORT");
      if (at != std::string::npos) a.replace(at, 4, std::to_string(port));
      argv.push_back(a);
    }
    pid_t child = fork();
    if (child == 0) {
      // execvp wants an array of pointers closed by a null pointer. The pointers refer to the
      // strings in the child's copy of argv, which stay in place until curl replaces the process
      // image.
      std::vector<char*> v;
      for (std::string& a : argv) v.push_back(a.data());
      v.push_back(nullptr);
      execvp("curl", v.data());
      // Reached when curl could not be started. _exit leaves without running the exit handlers and
      // without flushing the stdio buffers inherited from the test process, which would otherwise
      // print the parent's output twice.
      _exit(127);
    }
    {
      // This scope ends the connection before the waitpid further down. The unique_ptr stays the
      // owner; the server connection is given the bare pointer.
      std::unique_ptr<transport::Connection> c(listener.accept(-1));
      c->setReadWriteTimeOut(60);
      transport::HTTPServerConnection server("Server", "qbx-test", 32000, "127.0.0.1", port);
      server.setConnection(c.get());
      server.reset();
      // The request line comes first on the wire, then the headers, and the URL is updated once
      // both are known. The body is left unread on purpose, since reading it is the job of the
      // methods under test.
      try {
        server.readMethod();
        server.readHeaders();
        server.updateRequestURL();
      } catch (transport::HTTPException* e) {
        // The exception is thrown as a pointer, so it has to be deleted here. The child is stopped
        // and reaped before returning, or it would stay behind while later tests run. The empty
        // string makes the caller's checks on the answer fail as well.
        ADD_FAILURE() << e->getMessage();
        delete e;
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return "";
      }
      ComObject* o = HttpServiceRequest__New();
      // The payload points at the local server object, so the request object has to go before this
      // scope ends. The retain here is matched by the release after work; a callback must
      // therefore not keep a reference to self beyond its own return.
      o->payload = new transport::HTTPServerRequestResponse(&server, false);
      myobj_retain(&o->header);
      work(&o->header);
      // The release ends the request and deletes its payload.
      myobj_release(&o->header);
      // The server only borrowed the connection, so it is detached before the owner closes it.
      // Closing must come before waiting for curl: where an answer has no complete body, curl goes
      // on reading until the connection ends.
      server.setConnection(nullptr);
      c->close();
    }
    int status = 0;
    // The output file is complete only after curl has exited. The exit status is not examined, so
    // a failed transfer shows up through the text that is returned.
    waitpid(child, &status, 0);
    return qbxtest::readFile(out);
  }
};

using comtest::check;
using comtest::Row;

// The request line holds an escaped character and a parameter without a value, and two headers are
// added, one of them a cookie list. The rows first read all this back, then try refused settings,
// answer, and finally call methods on a request that is already answered.
TEST_F(ComService, GettersHeadersAndTextAnswer) {
  std::string port;
  std::string seen = serve({"-H", "X-One: 1", "-H", "Cookie: k=v; s=t", "http://127.0.0.1:PORT/p/x?a=1&b&c=x%3Dy"},
                           [&](MyObject* self) {
    // curl sends its own headers before those given with -H, so the Cookie header, given last, is
    // at position n. Positions count from 1, which is why 0 and n + 1 both raise -15554.
    Outcome count = callOutcome(HttpServiceRequest_X_getRequestHeaderCount, {self});
    int n = std::stoi(count.result);
    // An ASSERT inside the callback returns from the callback alone. serve then still closes the
    // connection and reaps curl, and the checks after it run too.
    ASSERT_GE(n, 4);
    // The port is chosen inside serve and is not visible here, so it is taken from the object and
    // used to build the full URL expected below.
    port = callOutcome(HttpServiceRequest_X_getUrlPort, {self}).result;
    // Each row gives the method, its arguments after self, the expected result, the raised code
    // and its text. The order of rows matters, since they share one request. Header lookup ignores
    // case, so x-ONE finds X-One; an absent name yields NULL without an exception, while an empty
    // name raises -15535. In the URL, x%3Dy comes back decoded as x=y.
    check(self, {
        {HttpServiceRequest_X_getUrlPath, {}, "/p/x", "", ""},
        {HttpServiceRequest_X_getUrlHost, {}, "127.0.0.1", "", ""},
        {HttpServiceRequest_X_getUrl, {}, "http://127.0.0.1:" + port + "/p/x?a=1&b&c=x=y", "", ""},
        {HttpServiceRequest_X_getMethod, {}, "GET", "", ""},
        {HttpServiceRequest_X_getRequestVersion, {}, "1.1", "", ""},
        {HttpServiceRequest_X_hasRequestKeepConnection, {}, "1", "", ""},
        {HttpServiceRequest_X_getRequestHeader, {"x-ONE"}, "1", "", ""},
        {HttpServiceRequest_X_getRequestHeader, {"X-None"}, "NULL", "", ""},
        {HttpServiceRequest_X_getRequestHeader, {""}, "NULL", "-15535", ""},
        {HttpServiceRequest_X_getRequestHeaderName, {0}, "NULL", "-15554", ""},
        {HttpServiceRequest_X_getRequestHeaderName, {n + 1}, "NULL", "-15554", ""},
        {HttpServiceRequest_X_getRequestHeaderName, {n}, "Cookie", "", ""},
        {HttpServiceRequest_X_getRequestHeaderValue, {n}, "k=v; s=t", "", ""},
        {HttpServiceRequest_X_findRequestCookie, {"s"}, "t", "", ""},
        {HttpServiceRequest_X_findRequestCookie, {"zz"}, "NULL", "", ""},
        {HttpServiceRequest_X_findRequestCookie, {""}, "NULL", "-15535", ""},
        {HttpServiceRequest_X_getRequestMultipartType, {}, "NULL", "", ""},
        {HttpServiceRequest_X_getRequestPartCount, {}, "0", "", ""},
        // A GET has no body to read.
        {HttpServiceRequest_X_readTextRequest, {}, "NULL", "-15549", "Only POST, PUT, PATCH or DELETE have bodies"},
        // Header names and values that would split the response are refused.
        {HttpServiceRequest_X_setResponseHeader, {"X-Bad", "a\r\nX-Injected: 1"}, "", "-15555", ""},
        {HttpServiceRequest_X_setResponseHeader, {"X-Bad\n", "a"}, "", "-15555", ""},
        {HttpServiceRequest_X_setResponseHeader, {"", "a"}, "", "-15535", ""},
        {HttpServiceRequest_X_setResponseHeader, {"X-Good", "ok"}, "", "", ""},
        {HttpServiceRequest_X_sendTextResponse, {201, "Made", "hello"}, "", "", ""},
        // Answered once: the request is over for every body and response operation.
        {HttpServiceRequest_X_sendTextResponse, {200, "", "again"}, "", "-15559", ""},
        {HttpServiceRequest_X_readFormEncodedRequest, {0}, "NULL", "-15559", ""},
        // The getters work in every state.
        {HttpServiceRequest_X_getMethod, {}, "GET", "", ""},
    });
  });
  // The reason phrase is the program's own, Made, and not the standard one for 201. An empty
  // phrase gets a default instead, as the 204 answers in other tests show.
  EXPECT_NE(seen.find("HTTP/1.1 201 Made\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("X-Good: ok\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Content-Type: text/plain"), std::string::npos) << seen;
  // A refused header must leave nothing behind: neither its name nor the line hidden in its value
  // may reach the client, even though the answer itself was sent afterwards.
  EXPECT_EQ(seen.find("X-Injected"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("X-Bad"), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 5), "hello");
}

// With --data-binary and no explicit type, curl sends a POST marked
// application/x-www-form-urlencoded, which is what the form reader asks for.
TEST_F(ComService, FormBodyIsReadOnce) {
  std::string seen = serve({"--data-binary", "a=x%26y&b=1+2", "http://127.0.0.1:PORT/f"}, [&](MyObject* self) {
    // The body decodes to a = "x&y" and b = "1 2". With argument 1 an ampersand inside a value is
    // doubled, giving a=x&&y&b=1 2, so a single one still separates the fields. The body is
    // consumed by that read: the text reader then raises -15555, while answering is still possible
    // once.
    check(self, {
        {HttpServiceRequest_X_getMethod, {}, "POST", "", ""},
        {HttpServiceRequest_X_readFormEncodedRequest, {1}, "a=x&&y&b=1 2", "", ""},
        {HttpServiceRequest_X_readTextRequest, {}, "NULL", "-15555", ""},
        {HttpServiceRequest_X_sendResponse, {204, ""}, "", "", ""},
        {HttpServiceRequest_X_sendResponse, {204, ""}, "", "-15559", ""},
    });
  });
  // rfind with start position 0 can match at the very beginning only, so this is a test for a
  // prefix. The same form is used in the tests below.
  EXPECT_EQ(seen.rfind("HTTP/1.1 204 No Content\r\n", 0), 0u) << seen;
}

// Bodies: the request's kind and the reader's verdict.
TEST_F(ComService, BodyReaders) {
  // One exchange per case: the curl arguments without the URL, a single row to run on the request,
  // and the beginning of the answer.
  struct Case {
    std::vector<std::string> curl;
    Row read;
    std::string answer;  // start of what curl saw
  };
  // An empty body is treated differently by the two readers: as text it is NULL without an
  // exception, as a form it raises -15564. The PUT case still carries curl's default form type, so
  // it is the method that is refused there. In a=%G1 the G is no hexadecimal digit, so decoding
  // fails. With -0 curl speaks HTTP/1.0, and the answer's status line follows it.
  std::vector<Case> cases = {
      // JSON without charset is UTF-8; its byte-order mark is dropped.
      {{"-H", "Content-Type: application/json", "--data-binary", "\xEF\xBB\xBF{\"k\":1}"},
       {HttpServiceRequest_X_readTextRequest, {}, "{\"k\":1}", "", ""},
       "HTTP/1.1 200"},
      {{"-H", "Content-Type: text/plain", "--data-binary", "plain text"},
       {HttpServiceRequest_X_readTextRequest, {}, "plain text", "", ""},
       "HTTP/1.1 200"},
      {{"-H", "Content-Type: text/plain", "-X", "POST"}, {HttpServiceRequest_X_readTextRequest, {}, "NULL", "", ""}, "HTTP/1.1 200"},
      {{"-H", "Content-Type: text/plain", "--data-binary", "a=1"},
       {HttpServiceRequest_X_readFormEncodedRequest, {0}, "NULL", "-15549", "Bad MIME in Content-Type"},
       "HTTP/1.1 200"},
      {{"-X", "PUT", "--data-binary", "a=1"},
       {HttpServiceRequest_X_readFormEncodedRequest, {0}, "NULL", "-15549", "Only POST or GET support form encoded requests"},
       "HTTP/1.1 200"},
      {{"-H", "Content-Type: application/x-www-form-urlencoded", "-X", "POST"},
       {HttpServiceRequest_X_readFormEncodedRequest, {0}, "NULL", "-15564", ""},
       "HTTP/1.1 200"},
      {{"--data-binary", "a=%G1"},
       {HttpServiceRequest_X_readFormEncodedRequest, {0}, "NULL", "-15549", "Decoding of query in X-WWW-Form-UrlEncoded failed"},
       "HTTP/1.1 200"},
      // HTTP/1.0 without keep-alive.
      {{"-0", "-X", "DELETE"}, {HttpServiceRequest_X_getRequestVersion, {}, "1.0", "", ""}, "HTTP/1.0 200"},
      {{"-0", "-X", "DELETE"}, {HttpServiceRequest_X_hasRequestKeepConnection, {}, "0", "", ""}, "HTTP/1.0 200"},
  };
  for (Case& c : cases) {
    // The label is taken before the URL is appended, so it shows the last argument of the case
    // itself; afterwards it would be the same URL for every case.
    SCOPED_TRACE(c.curl.back());
    c.curl.push_back("http://127.0.0.1:PORT/b");
    std::string seen = serve(c.curl, [&](MyObject* self) {
      // The answer is sent in the same request even where the read was refused, which checks that
      // a failed read leaves the request answerable.
      check(self, {c.read, {HttpServiceRequest_X_sendTextResponse, {200, "", "done"}, "", "", ""}});
    });
    EXPECT_EQ(seen.rfind(c.answer, 0), 0u) << seen;
  }
}

// The client's file name is not used: the body goes to a server-named file in
// the private temporary folder; an empty body leaves no file.
TEST_F(ComService, FileBodyGoesToAServerNamedPrivateFile) {
  // Filled in the callback and used after serve, when the request object is already released. The
  // file therefore has to outlive the request that created it.
  std::string path;
  serve({"-H", "Content-Disposition: attachment; filename=\"../../a/b/report.pdf\"", "--data-binary", "PDF-bytes",
         "http://127.0.0.1:PORT/u"},
        [&](MyObject* self) {
          Outcome o = callOutcome(HttpServiceRequest_X_readFileRequest, {self});
          EXPECT_EQ(o.raised, "");
          EXPECT_EQ(o.status, 0);
          path = o.result;
          callOutcome(HttpServiceRequest_X_sendResponse, {self, 200, ""});
        });
  std::string privateDir = transport::HTTPHelper::GetPrivateTemporaryDirectory();
  ASSERT_FALSE(privateDir.empty());
  // The slash is part of the prefix, so a neighbouring folder whose name merely begins like the
  // private one does not match. The next check makes sure that no piece of the client's file name
  // was taken over.
  EXPECT_EQ(path.rfind(privateDir + "/", 0), 0u) << path;
  EXPECT_EQ(path.find("report"), std::string::npos) << path;
  EXPECT_EQ(qbxtest::readFile(path), "PDF-bytes");
  // Releasing the request did not remove the file, so the test does it, and does it before the
  // listing below is taken.
  unlink(path.c_str());
  // ls -A also shows names that start with a dot. Comparing the listing before and after the empty
  // upload finds a leftover file under whatever name the server might have given it.
  std::string before = nwxtest::run("ls -A '" + privateDir + "'");
  serve({"-X", "POST", "-H", "Content-Type: application/pdf", "http://127.0.0.1:PORT/u"}, [&](MyObject* self) {
    Outcome o = callOutcome(HttpServiceRequest_X_readFileRequest, {self});
    EXPECT_EQ(o.result, "NULL");
    EXPECT_EQ(o.raised, "");
    callOutcome(HttpServiceRequest_X_sendResponse, {self, 200, ""});
  });
  std::string left = nwxtest::run("ls -A '" + privateDir + "'");
  EXPECT_EQ(left, before) << "no file left for an empty body";
}

// Two different failures: a null object raises -8083, while an object that exists but was never
// given a payload, as serve would do, raises -15534 and yields NULL.
TEST_F(ComService, NullObjectAndMissingPayload) {
  EXPECT_EQ(callOutcome(HttpServiceRequest_X_getMethod, {Arg::null()}).raised, "-8083");
  ComObject* o = HttpServiceRequest__New();
  myobj_retain(&o->header);
  Outcome r = callOutcome(HttpServiceRequest_X_readTextRequest, {&o->header});
  EXPECT_EQ(r.raised, "-15534");
  EXPECT_EQ(r.result, "NULL");
  myobj_release(&o->header);
}

// ---- The query array, the other body readers and the request parts.

using qbxtest::T;

// Wraps a field as an argument passed by reference. The lambda keeps the pointer and pushes the
// reference when it is run, so the field must live until the call is done; the callee can then
// change the caller's variable.
Arg byReference(Field* f) {
  return Arg(std::function<void()>([f] { qbx_pushRef(f); }));
}

// Flattens an array of two-member records into one string that is easy to compare. Records are
// joined by a bar and members by an equals sign: {a, 1} and {b, null} give a=1|b=NULL. An empty
// array gives an empty string. Elements and members are counted from 0 here.
std::string rows(Field* array) {
  std::string out;
  for (int i = 0; i < qbxArray_getLength(array); i++) {
    Field record;
    qbxArray_getElement(array, i, &record);
    for (int m = 0; m < 2; m++) {
      Field member;
      field_get_member(&record, m, &member);
      out += (m ? "=" : (i ? "|" : "")) + (field_is_null(&member) ? std::string("NULL") : field_to_string(&member)->chars);
    }
  }
  return out;
}

TEST_F(ComService, QueryFillsTheProgramsArray) {
  serve({"http://127.0.0.1:PORT/q?a=1&b&c=x%3Dy"}, [&](MyObject* self) {
    // The parameter b has no equals sign and arrives as a null value, not as an empty string. In
    // c=x%3Dy the escaped sign belongs to the value, so the row reads c=x=y.
    qbxtest::Var query(T::DynamicArray(T::Record({{"name", T::String()}, {"value", T::String()}})));
    query.element(5);  // elements from before are dropped
    Outcome o = callOutcome(HttpServiceRequest_X_getUrlQuery, {self, byReference(query)});
    EXPECT_EQ(o.raised, "");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(rows(query), "a=1|b=NULL|c=x=y");
    // Arguments of the wrong shape, each with its text.
    qbxtest::Var text(T::String());
    // Each variable differs from the accepted shape in one respect: the number of dimensions, the
    // number of members, or the type of the second member. The first one is no array at all.
    qbxtest::Var twoDimensions(T::DynamicArray(T::DynamicArray(T::Record({{"n", T::String()}, {"v", T::String()}}))));
    qbxtest::Var three(T::DynamicArray(T::Record({{"n", T::String()}, {"v", T::String()}, {"x", T::String()}})));
    qbxtest::Var integers(T::DynamicArray(T::Record({{"n", T::String()}, {"v", T::Int()}})));
    struct Shape {
      Field* f;
      const char* detail;
    } shapes[] = {{text, "Dynamic array expected"},
                  {twoDimensions, "One dimensional array expected"},
                  {three, "array of record with 2 member expected"},
                  {integers, "record member must be strings"}};
    for (const Shape& shape : shapes) {
      // The refused calls share one request and leave it open, so the answer after the loop can
      // still be given.
      o = callOutcome(HttpServiceRequest_X_getUrlQuery, {self, byReference(shape.f)});
      EXPECT_EQ(o.raised, "-15535");
      EXPECT_EQ(o.detail, shape.detail);
    }
    callOutcome(HttpServiceRequest_X_sendResponse, {self, 204, ""});
  });
}

// The XML readers accept XML types only; an empty XML body is no document;
// nested parameter entities are refused with the parser's text, and the next
// body is read.
TEST_F(ComService, XmlAndByteBodies) {
  // Unlike in BodyReaders, the read step is a function, because several cases need the returned
  // document, reader or BYTE and not just a result text.
  struct Case {
    std::vector<std::string> curl;
    std::function<void(MyObject*)> read;
  };
  // Builds the read step for cases that compare a plain outcome; a returned document shows as the
  // text "object". An empty detail means that the message is not compared. The lambda copies the
  // pointers, which works because the callers pass string literals.
  auto xml = [](const char* result, const char* raised, const char* detail) {
    return [=](MyObject* self) {
      Outcome o = callOutcome(HttpServiceRequest_X_readXmlRequest, {self});
      EXPECT_EQ(o.raised, raised);
      if (*detail) {
        EXPECT_EQ(o.detail, detail);
      }
      EXPECT_EQ(o.result, result);
    };
  };
  std::string defaults = dir + "/defaults.xml";
  std::string many;
  // 50,000 elements that each take a default of 10,000 characters would grow to 500,000,000
  // characters out of a body of about 210 KB. That body is also longer than Linux accepts as a
  // single argument, so it is written to a file and handed to curl with @.
  for (int i = 0; i < 50000; i++) many += "<e/>";
  qbxtest::writeFile(defaults, "<!DOCTYPE r [<!ATTLIST e a CDATA '" + std::string(10000, 'x') + "'>]><r>" + many + "</r>");
  // Empty elements that take their attributes from the DTD: an XHTML-like
  // table of 17,000 cells and a DITA-like topic of 60,000 paragraphs.
  std::string table = dir + "/table.xml", topic = dir + "/topic.xml", cells, paragraphs;
  // These two bodies must be accepted although they have many elements with defaults, because the
  // defaults are short: 17,000 cells with two one-character values, and 60,000 paragraphs with ten
  // characters each, 600,000 in total. They keep the bound from refusing ordinary documents.
  for (int i = 0; i < 17000; i++) cells += "<td/>";
  for (int i = 0; i < 60000; i++) paragraphs += "<p/>";
  qbxtest::writeFile(table, "<!DOCTYPE table [<!ATTLIST td rowspan CDATA '1' colspan CDATA '1'>]><table>" + cells +
                                "</table>");
  qbxtest::writeFile(topic, "<!DOCTYPE topic [<!ATTLIST p class CDATA '- topic/p '>]><topic>" + paragraphs + "</topic>");
  // Looks at the last child of the root, which shows that the defaults were applied up to the end
  // of the document. The files have no white space between elements, so that child is an element
  // and not a text node.
  auto lastOf = [](const char* attribute, const char* value) {
    return [=](MyObject* self) {
      MyObject* doc = qbxtest::callObject(HttpServiceRequest_X_readXmlRequest, {self});
      ASSERT_NE(doc, nullptr);
      xmlNodePtr root = xmlDocGetRootElement(reinterpret_cast<_DOMDocument*>(doc)->doc);
      ASSERT_NE(root, nullptr);
      // xmlGetProp returns a copy that the caller frees with xmlFree, and it also returns values
      // that come from a DTD default. The node belongs to the document, so the document is
      // released last.
      xmlChar* v = xmlGetProp(root->last, BAD_CAST attribute);
      EXPECT_STREQ(reinterpret_cast<const char*>(v), value);
      xmlFree(v);
      myobj_release(doc);
    };
  };
  // The byte E9 is a letter in ISO-8859-1 but not valid UTF-8 where it stands. The parse error in
  // that case therefore proves that the charset of the header overrode the encoding declared in
  // the document. The type is checked before the body: an empty text/plain request is refused,
  // while an empty text/xml one gives NULL.
  std::vector<Case> cases = {
      {{"-H", "Content-Type: application/soap+xml", "--data-binary", "<r><a>1</a></r>"},
       [](MyObject* self) {
         MyObject* doc = qbxtest::callObject(HttpServiceRequest_X_readXmlRequest, {self});
         ASSERT_NE(doc, nullptr);
         std::string text = qbxtest::call1(_DOMDocument_X_saveToString, {doc});
         EXPECT_NE(text.find("<r><a>1</a></r>"), std::string::npos) << text;
         myobj_release(doc);
       }},
      {{"-H", "Content-Type: application/xml", "--data-binary", xmltest::nestedParameterEntities()},
       xml("NULL", "-15550", "Entity references in the document type amplify the document past the bound")},
      {{"-H", "Content-Type: application/xml", "--data-binary", "<r/>"}, xml("object", "", "")},
      // A long attribute default on many elements; a stylesheet PI naming
      // UTF-7 is no declaration (the root stays no name); the charset wins
      // over the declaration.
      {{"-H", "Content-Type: application/xml", "--data-binary", "@" + defaults},
       xml("NULL", "-15550",
           "Attribute defaults of the document type amplify the document past the bound "
           "(xml.parser.maxdefaultsmemory)")},
      {{"-H", "Content-Type: application/xml", "--data-binary", "@" + table}, lastOf("colspan", "1")},
      {{"-H", "Content-Type: application/xml", "--data-binary", "@" + topic}, lastOf("class", "- topic/p ")},
      {{"-H", "Content-Type: application/xml", "--data-binary",
        "<?xml-stylesheet href=\"s\" encoding=\"UTF-7\"?><rx+AGE-y/>"},
       xml("NULL", "-15550", "")},
      {{"-H", "Content-Type: application/xml; charset=utf-8", "--data-binary",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>"},
       xml("NULL", "-15550", "")},
      {{"-H", "Content-Type: text/xml", "-X", "POST"}, xml("NULL", "", "")},
      {{"-H", "Content-Type: text/plain", "-X", "POST"}, xml("NULL", "-15549", "Bad MIME in Content-Type")},
      {{"-H", "Content-Type: text/html", "--data-binary", "<r/>"}, xml("NULL", "-15549", "Bad MIME in Content-Type")},
      {{"-H", "Content-Type: text/xml", "--data-binary", "<a><b></a>"}, xml("NULL", "-15550", "")},
      // The StAX reader: pulled, ended; an empty body gives no reader.
      {{"-H", "Content-Type: text/xml", "--data-binary", "<r/>"},
       [](MyObject* self) {
         // The reader stands on START_DOCUMENT before anything was pulled. Ending the request
         // takes the reader as its argument but does not give up the test's reference, which is
         // released separately.
         MyObject* reader = qbxtest::callObject(HttpServiceRequest_X_beginXmlRequest, {self});
         ASSERT_NE(reader, nullptr);
         EXPECT_EQ(qbxtest::call1(StaxReader_X_getEventType, {reader}), "START_DOCUMENT");
         check(self, {{HttpServiceRequest_X_endXmlRequest, {reader}, "", "", ""},
                      {HttpServiceRequest_X_endXmlRequest, {Arg::null()}, "", "-15535", ""}});
         myobj_release(reader);
       }},
      {{"-H", "Content-Type: text/xml", "-X", "PUT"},
       [](MyObject* self) { check(self, {{HttpServiceRequest_X_beginXmlRequest, {}, "NULL", "", ""}}); }},
      // BYTE: the body's bytes; an empty body NULL; a BYTE never located -15535.
      {{"-H", "Content-Type: application/octet-stream", "--data-binary", "bytes\x01"},
       [](MyObject* self) {
         MyLocator* blob = nullptr;
         myloc_create(&blob, 0);
         // The lambda captures blob by reference and pushes whatever it points to at the time of
         // the call. That matters because myloc_locateInMemory receives the address of the
         // pointer, and the same argument is used before and after it.
         Arg value(std::function<void()>([&blob] { qbx_pushMyByteP(blob); }));
         check(self, {{HttpServiceRequest_X_readDataRequest, {value}, "", "-15535", ""}});
         myloc_locateInMemory(&blob, 1);
         // The refused call before did not consume the body, so the same row now succeeds with the
         // full content.
         check(self, {{HttpServiceRequest_X_readDataRequest, {value}, "", "", ""}});
         char* bytes = nullptr;
         int size = 0;
         myloc_getBuffer(blob, &bytes, &size);
         EXPECT_EQ(std::string(bytes, static_cast<size_t>(size)), "bytes\x01");
         myloc_unref(&blob);
       }},
      {{"-X", "PATCH", "-H", "Content-Type: application/octet-stream"},
       [](MyObject* self) {
         MyLocator* blob = nullptr;
         myloc_create(&blob, 0);
         myloc_locateInMemory(&blob, 1);
         // The BYTE is given content first, so the check shows that an empty body sets it to NULL
         // and does not merely leave it untouched.
         myloc_putData(blob, 0, "old", 3);
         Arg value(std::function<void()>([&blob] { qbx_pushMyByteP(blob); }));
         check(self, {{HttpServiceRequest_X_readDataRequest, {value}, "", "", ""}});
         EXPECT_TRUE(myloc_isNull(blob));
         myloc_unref(&blob);
       }},
      // A BYTE held in a longer file: the body replaces the whole content.
      {{"-H", "Content-Type: application/octet-stream", "--data-binary", "abc"},
       [this](MyObject* self) {
         std::string path = dir + "/held.bin";
         // The old content has 20 bytes and the body 3. Overwriting without cutting the file would
         // leave abc34567890123456789, so the comparison with abc checks that the rest is gone.
         qbxtest::writeFile(path, "01234567890123456789");
         MyLocator* blob = nullptr;
         myloc_locateInFile(&blob, 1, path.c_str());
         Arg value(std::function<void()>([&blob] { qbx_pushMyByteP(blob); }));
         check(self, {{HttpServiceRequest_X_readDataRequest, {value}, "", "", ""}});
         EXPECT_EQ(qbxtest::readFile(path), "abc");
         myloc_unref(&blob);
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.curl[1] + " " + c.curl.back());
    c.curl.push_back("http://127.0.0.1:PORT/x");
    std::string seen = serve(c.curl, [&](MyObject* self) {
      c.read(self);
      // Runs after every case, including the refused ones: a body that could not be read must not
      // keep the program from answering.
      check(self, {{HttpServiceRequest_X_sendResponse, {200, ""}, "", "", ""}});
    });
    EXPECT_EQ(seen.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << seen;
  }
}

// A multipart request: the parts are read when a reader opens the body; the
// reader returns the root part; parts are found by position and by exact
// Content-ID.
TEST_F(ComService, RequestParts) {
  // Three parts: the root, one with plain text and one in base64. Each begins with the boundary XB
  // after two dashes, and the last line closes the body with two more.
  std::string body =
      "--XB\r\nContent-Type: text/plain\r\nContent-ID: <root>\r\n\r\nroot text\r\n"
      "--XB\r\nContent-Type: text/plain\r\nContent-ID: <abc>\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
      "second\r\n"
      "--XB\r\nContent-Type: text/xml\r\nContent-ID: <enc>\r\nContent-Transfer-Encoding: base64\r\n\r\nPGI+MjwvYj4=\r\n--XB--\r\n";
  std::string file = dir + "/multi.bin";
  // The body goes through a file because --data-binary then sends it byte for byte, including the
  // CRLF pairs that the multipart format depends on.
  qbxtest::writeFile(file, body);
  serve({"-H", "Content-Type: multipart/related; boundary=XB; start=\"<root>\"", "--data-binary", "@" + file,
         "http://127.0.0.1:PORT/m"},
        [&](MyObject* self) {
          // The part count is 0 until a body reader has run. The start parameter names <root>, so
          // readTextRequest returns that part and the count covers the other two; valid positions
          // are 1 and 2.
          check(self, {
              {HttpServiceRequest_X_getRequestMultipartType, {}, "related", "", ""},
              {HttpServiceRequest_X_getRequestPartCount, {}, "0", "", ""},
              {HttpServiceRequest_X_readTextRequest, {}, "root text", "", ""},
              // The parts after the root one.
              {HttpServiceRequest_X_getRequestPartCount, {}, "2", "", ""},
              {HttpServiceRequest_X_getRequestPart, {0}, "NULL", "-15554", ""},
              {HttpServiceRequest_X_getRequestPart, {3}, "NULL", "-15554", ""},
              // The Content-ID is "<abc>": "abc" matches no part, yet gives an object.
              {HttpServiceRequest_X_getRequestPartFromID, {"abc"}, "object", "", ""},
              {HttpServiceRequest_X_getRequestPartFromID, {""}, "NULL", "-15535", ""},
          });
          // The same lookup again, this time keeping the object. It has no payload, so its methods
          // raise -15534, just as a request object without a payload does.
          MyObject* none = qbxtest::callObject(HttpServiceRequest_X_getRequestPartFromID, {self, "abc"});
          ASSERT_NE(none, nullptr);
          check(none, {{HttpPart_X_getHeaderCount, {}, "NULL", "-15534", ""},
                       {HttpPart_X_getContentAsString, {}, "NULL", "-15534", ""}});
          // Holding no part, it cannot be added to an answer either.
          check(self, {{HttpServiceRequest_X_addResponsePart, {none}, "", "-15535", ""}});
          myobj_release(none);
          // Despite the variable's name this is position 1 of 2, the part with Content-ID <abc>.
          // The angle brackets belong to the identifier and are returned with it.
          MyObject* last = qbxtest::callObject(HttpServiceRequest_X_getRequestPart, {self, 1});
          ASSERT_NE(last, nullptr);
          EXPECT_EQ(qbxtest::call1(HttpPart_X_getHeader, {last, "content-id"}), "<abc>");
          // "8bit" (RFC 2045) is read like "8bits": converted as text.
          EXPECT_EQ(qbxtest::call1(HttpPart_X_getContentAsString, {last}), "second");
          MyObject* byId = qbxtest::callObject(HttpServiceRequest_X_getRequestPartFromID, {self, "<abc>"});
          ASSERT_NE(byId, nullptr);
          // Equal payload pointers show that lookup by position and lookup by Content-ID give two
          // objects that share one part, not two copies. The casts go through void* because the
          // two object types are not related by inheritance.
          EXPECT_EQ(static_cast<ComObject*>(static_cast<void*>(byId))->payload,
                    static_cast<ComObject*>(static_cast<void*>(last))->payload);
          // base64: the text as sent, the document and the BYTE decoded.
          MyObject* encoded = qbxtest::callObject(HttpServiceRequest_X_getRequestPart, {self, 2});
          ASSERT_NE(encoded, nullptr);
          EXPECT_EQ(qbxtest::call1(HttpPart_X_getContentAsString, {encoded}), "PGI+MjwvYj4=");
          MyObject* doc = qbxtest::callObject(HttpPart_X_getContentAsDomDocument, {encoded});
          ASSERT_NE(doc, nullptr);
          EXPECT_NE(qbxtest::call1(_DOMDocument_X_saveToString, {doc}).find("<b>2</b>"), std::string::npos);
          myobj_release(doc);
          MyLocator* blob = nullptr;
          myloc_create(&blob, 0);
          myloc_locateInMemory(&blob, 1);
          Arg value(std::function<void()>([&blob] { qbx_pushMyByteP(blob); }));
          check(encoded, {{HttpPart_X_getContentAsData, {value}, "", "", ""}});
          char* bytes = nullptr;
          int size = 0;
          myloc_getBuffer(blob, &bytes, &size);
          EXPECT_EQ(std::string(bytes, static_cast<size_t>(size)), "<b>2</b>");
          myloc_unref(&blob);
          myobj_release(encoded);
          // A received part belongs to the request: it cannot join the response.
          check(self, {{HttpServiceRequest_X_setResponseMultipartType, {"mixed", "", ""}, "", "", ""},
                       {HttpServiceRequest_X_addResponsePart, {last}, "", "-15573",
                        "Part already attached to another request"}});
          check(self, {{HttpServiceRequest_X_sendResponse, {200, ""}, "", "", ""}});
          // From here on last is the one object in this test that still holds the part, so the
          // read that follows depends on its reference alone.
          myobj_release(byId);
          // The part outlives the request's answer while the object holds it.
          EXPECT_EQ(qbxtest::call1(HttpPart_X_getContentAsString, {last}), "second");
          myobj_release(last);
        });
}

// ---- The answer: settings and senders.

// The answer curl saw, parsed by Python: the status line, then for a
// multipart body one line per part (type, Content-ID, payload), else the
// Set-Cookie headers as http.cookies reads them.
std::string parsed(const std::string& curlOut) {
  // The script stands in single quotes for the shell, so it must use double quotes throughout. The
  // status line is cut off at the first CRLF because the email parser expects headers first. A
  // cookie line shows name, value, path, domain, whether expires, httponly and secure are set, and
  // samesite; a dash stands for a missing path or domain.
  return nwxtest::run(
      "python3 -c '\n"
      "import sys, email.parser, email.policy, http.cookies\n"
      "raw = open(sys.argv[1], \"rb\").read()\n"
      "head, _, rest = raw.partition(b\"\\r\\n\")\n"
      "print(head.decode())\n"
      "m = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(rest)\n"
      "if m.is_multipart():\n"
      "    for p in m.iter_parts():\n"
      "        print(p.get_content_type(), p.get(\"Content-ID\"), p.get_payload(decode=True).decode())\n"
      "for v in m.get_all(\"Set-Cookie\") or []:\n"
      "    c = http.cookies.SimpleCookie()\n"
      "    c.load(v)\n"
      "    for k, x in c.items():\n"
      "        print(k, x.value, x[\"path\"] or \"-\", x[\"domain\"] or \"-\", bool(x[\"expires\"]), bool(x[\"httponly\"]),\n"
      "              bool(x[\"secure\"]), x[\"samesite\"])\n"
      "' '" + curlOut + "'");
}

TEST_F(ComService, ResponseSettingsAndStatusLines) {
  // The rows of a case run on one request, and the last one sends the answer. The refused rows
  // before it must neither end the request nor show in the result.
  struct Case {
    std::vector<Row> rows;
    std::string start;  // of what curl saw
  };
  // The status must have three digits: 99 and 1000 are refused, while 299 is accepted and gets the
  // phrase No Message because it has no standard one. Setting the charset to an empty string takes
  // the earlier UTF-8 back, so the last case goes out without a charset.
  std::vector<Case> cases = {
      {{{HttpServiceRequest_X_setResponseVersion, {"2.0"}, "", "-15555", ""},
        {HttpServiceRequest_X_setResponseVersion, {""}, "", "-15535", ""},
        {HttpServiceRequest_X_setResponseVersion, {"1.0"}, "", "", ""},
        {HttpServiceRequest_X_sendResponse, {200, ""}, "", "", ""}},
       "HTTP/1.0 200 OK\r\n"},
      {{{HttpServiceRequest_X_sendResponse, {99, ""}, "", "-15555", ""},
        {HttpServiceRequest_X_sendResponse, {1000, ""}, "", "-15555", ""},
        {HttpServiceRequest_X_sendResponse, {299, ""}, "", "", ""}},
       "HTTP/1.1 299 No Message\r\n"},
      // The program's JSON type: the XML sender refuses it before writing; the
      // text goes out with it, in UTF-8.
      {{{HttpServiceRequest_X_setResponseHeader, {"content-length", "10"}, "", "-15549", "Content-Length cannot be set"},
        {HttpServiceRequest_X_setResponseHeader, {"Content-Type", "application/json"}, "", "", ""},
        {HttpServiceRequest_X_sendXmlResponse, {200, "", Arg::null()}, "", "-15535", ""},
        {HttpServiceRequest_X_sendTextResponse, {200, "", ""}, "", "-15535", ""},
        {HttpServiceRequest_X_sendTextResponse, {200, "", "{}"}, "", "", ""}},
       "HTTP/1.1 200 OK\r\n"},
      {{{HttpServiceRequest_X_setResponseCharset, {"UTF-8"}, "", "", ""},
        {HttpServiceRequest_X_sendTextResponse, {202, "", "t"}, "", "", ""}},
       "HTTP/1.1 202 Accepted\r\n"},
      {{{HttpServiceRequest_X_setResponseCharset, {"UTF-8"}, "", "", ""},
        {HttpServiceRequest_X_setResponseCharset, {""}, "", "", ""},
        {HttpServiceRequest_X_sendTextResponse, {200, "", "t"}, "", "", ""}},
       "HTTP/1.1 200 OK\r\n"},
  };
  // Runs parallel to cases by index, so a new case needs an entry here as well. The null pointers
  // mark the answers without a body, which must carry no Content-Type header at all.
  const char* types[] = {nullptr, nullptr, "Content-Type: application/json\r\n",
                         "Content-Type: text/plain; charset=UTF-8\r\n", "Content-Type: text/plain\r\n"};
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE("case " + std::to_string(i));
    std::string seen = serve({"http://127.0.0.1:PORT/s"}, [&](MyObject* self) { check(self, cases[i].rows); });
    EXPECT_EQ(seen.rfind(cases[i].start, 0), 0u) << seen;
    if (types[i]) {
      EXPECT_NE(seen.find(types[i]), std::string::npos) << seen;
    } else {
      EXPECT_EQ(seen.find("Content-Type"), std::string::npos) << seen;
    }
  }
}

TEST_F(ComService, XmlFileAndByteAnswers) {
  // A document in the response charset (none: its own, UTF-8).
  std::string seen = serve({"http://127.0.0.1:PORT/x"}, [&](MyObject* self) {
    // The test holds its own reference to the document, which stays usable after sending; the
    // second attempt fails because the request is answered, not because of the document.
    MyObject* doc = qbxtest::callObject(_DOMDocument_C_Create, {});
    ASSERT_EQ(callOutcome(_DOMDocument_X_loadFromString, {doc, "<d><e>1</e></d>"}).raised, "");
    check(self, {{HttpServiceRequest_X_sendXmlResponse, {200, "", doc}, "", "", ""},
                 {HttpServiceRequest_X_sendXmlResponse, {200, "", doc}, "", "-15559", ""}});
    myobj_release(doc);
  });
  EXPECT_NE(seen.find("Content-Type: text/xml\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("<d><e>1</e></d>"), std::string::npos) << seen;
  // A file: its name as the attachment's, the type of its extension.
  std::string pdf = dir + "/report.pdf";
  qbxtest::writeFile(pdf, "%PDF-bytes");
  seen = serve({"http://127.0.0.1:PORT/f"}, [&](MyObject* self) {
    // The empty path is refused before anything is written, so the request is still open and the
    // second row can send the file.
    check(self, {{HttpServiceRequest_X_sendFileResponse, {200, "", ""}, "", "-15535", ""},
                 {HttpServiceRequest_X_sendFileResponse, {200, "", pdf}, "", "", ""}});
  });
  // The installation's MIME table may not know "pdf".
  const char* pdfType = webservice::NWXLib::GetMimeTypeFromExtension("pdf");
  EXPECT_NE(seen.find(std::string("Content-Type: ") + (pdfType ? pdfType : "application/octet-stream") + "\r\n"),
            std::string::npos)
      << seen;
  // Only the last component of the path is announced; the temporary folder in front of it does not
  // reach the client.
  EXPECT_NE(seen.find("Content-Disposition: attachment; filename=\"report.pdf\""), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 10), "%PDF-bytes");
  // A missing file, and one that opens but cannot be read (a directory): the
  // answer is begun, the body cannot follow; one answer only.
  struct {
    std::string path;
    const char* text;
  } unreadable[] = {{dir + "/none.txt", "Unable to open file"}, {dir, "Read file error"}};
  // After a failed file body the second answer raises -15555, whereas a completed answer would
  // give -15559. The output of curl is ignored here because the answer it saw is incomplete.
  for (const auto& u : unreadable) {
    serve({"http://127.0.0.1:PORT/f"}, [&](MyObject* self) {
      check(self, {{HttpServiceRequest_X_sendFileResponse, {200, "", u.path}, "", "-15566", u.text},
                   {HttpServiceRequest_X_sendResponse, {200, ""}, "", "-15555", ""}});
    });
  }
  // BYTE: its bytes as application/octet-stream; a NULL BYTE -15535.
  MyLocator* blob = nullptr;
  // Created outside the callback, since it is used in two steps within it. Located but without
  // data, the BYTE counts as NULL and is refused; after three bytes have been put in, the same
  // argument is sent.
  myloc_create(&blob, 0);
  myloc_locateInMemory(&blob, 1);
  Arg value(std::function<void()>([&blob] { qbx_pushMyByteP(blob); }));
  seen = serve({"http://127.0.0.1:PORT/b"}, [&](MyObject* self) {
    check(self, {{HttpServiceRequest_X_sendDataResponse, {200, "", value}, "", "-15535", ""}});
    myloc_putData(blob, 0, "\x01\x02z", 3);
    check(self, {{HttpServiceRequest_X_sendDataResponse, {200, "", value}, "", "", ""}});
  });
  myloc_unref(&blob);
  EXPECT_NE(seen.find("Content-Type: application/octet-stream\r\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 3), "\x01\x02z");
  // StAX: the program's events; the writer is ended once.
  seen = serve({"http://127.0.0.1:PORT/w"}, [&](MyObject* self) {
    // The status is given when the writer is created, and the body consists of the events written
    // afterwards. endXmlResponse completes the answer, so a further beginXmlResponse returns NULL
    // and raises -15559. The writer object itself is still released by the test.
    MyObject* w = qbxtest::callObject(HttpServiceRequest_X_beginXmlResponse, {self, 200, ""});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(callOutcome(StaxWriter_X_startDocument, {w, "", "", -1}).raised, "");
    EXPECT_EQ(callOutcome(StaxWriter_X_emptyElement, {w, "done"}).raised, "");
    EXPECT_EQ(callOutcome(StaxWriter_X_endDocument, {w}).raised, "");
    check(self, {{HttpServiceRequest_X_endXmlResponse, {w}, "", "", ""},
                 {HttpServiceRequest_X_beginXmlResponse, {200, ""}, "NULL", "-15559", ""}});
    myobj_release(w);
  });
  EXPECT_NE(seen.find("<done/>"), std::string::npos) << seen;
}

// Cookies as Python's http.cookies reads them; the element with SameSite None
// without Secure stops the loop, the cookies before it are sent.
TEST_F(ComService, ResponseCookies) {
  // Members are addressed by position further down, so their order here has to match the order of
  // the values passed to set: 0 is the name, 1 the value, and 7 the SameSite setting.
  std::vector<std::pair<std::string, T>> members = {
      {"name", T::String()},   {"value", T::String()},
      {"path", T::String()},   {"domain", T::String()},
      {"expires", T::Datetime(DTU_YEAR, DTU_SECOND)}, {"httpOnly", T::Boolean()},
      {"secure", T::Boolean()}, {"sameSite", T::String()}};
  qbxtest::Var cookies(T::DynamicArray(T::Record(members)));
  // Fills one element from texts, where a null pointer makes the member null. The loop reads eight
  // entries, so each call must pass exactly that many. Dates and booleans are given as text too.
  auto set = [&](int i, std::vector<const char*> values) {
    Field record = cookies.element(i);
    for (int m = 0; m < 8; m++) {
      Field member;
      field_get_member(&record, m, &member);
      if (values[m])
        qbxtest::setText(&member, values[m]);
      else
        field_init_null(&member);
    }
  };
  set(0, {"a", "1", "/p", "example.com", "2031-01-02 03:04:05", "1", "1", "strict"});
  set(1, {"b", "two", nullptr, nullptr, nullptr, "0", "0", nullptr});
  set(2, {"c", "3", nullptr, nullptr, nullptr, "0", "0", "none"});
  set(3, {"d", "4", nullptr, nullptr, nullptr, "0", "0", nullptr});
  std::string out = dir + "/curl.out";
  serve({"http://127.0.0.1:PORT/c"}, [&](MyObject* self) {
    // Elements are handled in order: a and b are accepted, c fails because it asks for SameSite
    // None without Secure, and d is never reached. The exception does not take back the first two.
    Outcome o = callOutcome(HttpServiceRequest_X_setResponseCookies, {self, byReference(cookies)});
    EXPECT_EQ(o.raised, "-15566");
    EXPECT_EQ(o.detail, "SameSite None value requires Secure to be set");
    // A value that would add a header or an attribute of its own is refused.
    for (const char* bad : {"x\r\nX-Injected: 1", "x; Domain=other.example"}) {
      // A fresh array with one element in which just the name and the value are set, so the
      // refusal can be traced to the value.
      qbxtest::Var one(T::DynamicArray(T::Record(members)));
      Field record = one.element(0);
      Field member;
      field_get_member(&record, 0, &member);
      qbxtest::setText(&member, "e");
      field_get_member(&record, 1, &member);
      qbxtest::setText(&member, bad);
      o = callOutcome(HttpServiceRequest_X_setResponseCookies, {self, byReference(one)});
      EXPECT_EQ(o.raised, "-15566") << bad;
    }
    qbxtest::Var strings(T::DynamicArray(T::String()));
    o = callOutcome(HttpServiceRequest_X_setResponseCookies, {self, byReference(strings)});
    EXPECT_EQ(o.detail, "array of record with 8 member expected");
    check(self, {{HttpServiceRequest_X_sendResponse, {200, ""}, "", "", ""}});
  });
  // Neither c, d nor e appears, so the later refused calls added nothing and did not disturb the
  // cookies already set. The value strict is sent as Strict, and a null SameSite becomes Lax.
  EXPECT_EQ(parsed(out),
            "HTTP/1.1 200 OK\n"
            "a 1 /p example.com True True True Strict\n"
            "b two - - False False False Lax\n");
}

// A multipart answer: the root text and an added part, read by Python's
// email parser; the settings' refusals.
TEST_F(ComService, MultipartAnswer) {
  std::string out = dir + "/curl.out";
  serve({"http://127.0.0.1:PORT/mp"}, [&](MyObject* self) {
    // The part starts out attached to no request. Because the first attempt to add it is refused,
    // it stays free and can be added once the type is set.
    MyObject* part = qbxtest::callObject(HttpPart_C_CreateFromString, {"second part"});
    ASSERT_NE(part, nullptr);
    // The order of rows carries the test. A part needs a multipart type first; a boundary of 70
    // characters is refused and one of 69 accepted; an empty type is refused with the boundary
    // text as well. Adding the same part twice fails since it is attached by then. The text sent
    // at the end becomes the root part.
    check(self, {
        {HttpServiceRequest_X_addResponsePart, {part}, "", "-15573", "No multipart type set"},
        {HttpServiceRequest_X_addResponsePart, {Arg::null()}, "", "-15535", ""},
        {HttpServiceRequest_X_setResponseMultipartType, {"mixed", "", std::string(70, 'b')}, "", "-15573",
         "Wrong boundary value"},
        {HttpServiceRequest_X_setResponseMultipartType, {"", "", ""}, "", "-15573", "Wrong boundary value"},
        {HttpServiceRequest_X_setResponseMultipartType, {"mixed", "", std::string(69, 'b')}, "", "", ""},
        {HttpServiceRequest_X_addResponsePart, {part}, "", "", ""},
        {HttpServiceRequest_X_addResponsePart, {part}, "", "-15573", "Part already attached to another request"},
        {HttpServiceRequest_X_sendTextResponse, {200, "", "root"}, "", "", ""},
    });
    myobj_release(part);
  });
  // The root comes first in the body although the other part was added before it was sent. None in
  // the second column means that the part has no Content-ID.
  EXPECT_EQ(parsed(out),
            "HTTP/1.1 200 OK\n"
            "text/plain None root\n"
            "text/plain None second part\n");
}

}  // namespace
