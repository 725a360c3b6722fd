// com.HttpPart called as the interpreter calls it: the creators, the header
// list and the content read as text, document and BYTE; then the parts of a
// client request sent to tests/nwx/fixtures/com_http_server.py (its echo read
// back by Python's email parser) and of a received multipart response.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NWXLibClass.h"
#include "builtin/com/COMLibrary.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "myBlob.h"
#include "myPCode.h"
#include "../nwx_test_util.h"
#include "../python_peer.h"
#include "com_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::call1;
using qbxtest::callObject;
using qbxtest::callOutcome;
using qbxtest::Outcome;

extern "C" {
// Each P(x) declares one handler with an int parameter and an int result, so P(getHeader) gives
// int HttpPart_X_getHeader(int). The surrounding extern "C" is needed for the names to link
// unmangled.
#define P(name) int HttpPart_X_##name(int);
P(setHeader) P(removeHeader) P(clearHeaders) P(getHeader) P(getHeaderCount) P(getHeaderName) P(getHeaderValue)
P(getAttachment) P(getContentAsString) P(getContentAsDomDocument) P(getContentAsData)
#undef P
int HttpPart_C_CreateFromString(int);
int HttpPart_C_CreateFromDomDocument(int);
int HttpPart_C_CreateFromData(int);
int HttpPart_C_CreateAttachment(int);
int HttpRequest_C_Create(int);
int HttpRequest_X_setMultipartType(int);
int HttpRequest_X_setMethod(int);
int HttpRequest_X_addPart(int);
int HttpRequest_X_doTextRequest(int);
int HttpRequest_X_doRequest(int);
int HttpRequest_X_getResponse(int);
int HttpResponse_X_getHeader(int);
int HttpResponse_X_getTextResponse(int);
int HttpResponse_X_getPartCount(int);
int HttpResponse_X_getPart(int);
int HttpResponse_X_getPartFromID(int);
int _DOMDocument_C_Create(int);
int _DOMDocument_X_loadFromString(int);
int _DOMDocument_X_saveToString(int);
}

namespace {

// Gives each test a fresh interpreter stack, an initialized NWXLib, recorders for exceptions and
// their details, and a temporary directory. Handlers are called through object() when their result
// must outlive the call, and through check() or call1() when only its text matters.
class ComPart : public ::testing::Test {
 public:
  // Holds one reference for each object that object() returned. A test that releases such an
  // object itself must also take it out of this list, or TearDown releases it a second time.
  std::vector<MyObject*> held;
  std::string dir;
  void SetUp() override {
    myStack_init();
    comtest::registerClasses();
    // qbxlib_init runs once for the whole process, whereas the stack and the class registration
    // are set up again for every test.
    static bool started = false;
    if (!started) {
      started = true;
      qbxlib_init(1);
    }
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    ASSERT_EQ(webservice::NWXLib::Initialize(), 1);
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    // The objects go before NWXLib::Terminate, so that their destruction still finds the library
    // initialized.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    webservice::NWXLib::Terminate();
    qbxtest::uninstallRecorders();
    nwxtest::run("rm -rf '" + dir + "'");
  }
  // A null result is passed on but not stored, which lets the caller test it with ASSERT_NE while
  // TearDown only meets real objects.
  MyObject* object(qbxtest::Handler h, const std::vector<Arg>& args) {
    MyObject* o = callObject(h, args);
    if (o) held.push_back(o);
    return o;
  }
  // Creates an empty DOM document and then parses text into it. A parse error is reported as a
  // test failure, yet the document is still returned and stays owned by the fixture.
  MyObject* document(const char* text) {
    MyObject* d = object(_DOMDocument_C_Create, {});
    EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, text}).raised, "");
    return d;
  }
};

using comtest::check;
using comtest::Row;

// A text part: its defaults, its header list, its content.
TEST_F(ComPart, StringPartHeadersAndContent) {
  EXPECT_EQ(callOutcome(HttpPart_C_CreateFromString, {""}).raised, "-15535");
  MyObject* p = object(HttpPart_C_CreateFromString, {"abc"});
  ASSERT_NE(p, nullptr);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test; the
  // charset itself is left open. The lower-case name also shows that header lookup ignores case.
  std::string type = call1(HttpPart_X_getHeader, {p, "content-type"});
  EXPECT_EQ(type.rfind("text/plain; charset=", 0), 0u) << type;
  // The rows share one part and depend on their order. The creator leaves 2 headers and the
  // refused calls add none; Content-ID and X-A then make 4, at positions 3 and 4. Positions count
  // from 1, so 0 and 5 are the nearest invalid ones. Reading a removed header gives NULL without
  // an exception, and clearing also drops the creator's own two headers.
  check(p, {
      {HttpPart_X_getHeader, {"Content-Transfer-Encoding"}, "8bits", "", ""},
      {HttpPart_X_getContentAsString, {}, "abc", "", ""},
      {HttpPart_X_getAttachment, {}, "NULL", "", ""},
      {HttpPart_X_getHeaderCount, {}, "2", "", ""},
      // The encoding is the creator's; a line break would end the header block.
      {HttpPart_X_setHeader, {"content-TRANSFER-encoding", "base64"}, "", "-15573", "header unallowed"},
      {HttpPart_X_setHeader, {"X-A", "1\r\nX-B: 2"}, "", "-15535", ""},
      {HttpPart_X_setHeader, {"X-A", ""}, "", "-15535", ""},
      {HttpPart_X_setHeader, {"Content-ID", "<one>"}, "", "", ""},
      {HttpPart_X_setHeader, {"X-A", "1"}, "", "", ""},
      // Setting an existing header keeps its place.
      {HttpPart_X_setHeader, {"content-id", "<two>"}, "", "", ""},
      {HttpPart_X_getHeaderCount, {}, "4", "", ""},
      {HttpPart_X_getHeaderValue, {3}, "<two>", "", ""},
      {HttpPart_X_getHeaderName, {4}, "X-A", "", ""},
      {HttpPart_X_getHeaderName, {0}, "NULL", "-15554", ""},
      {HttpPart_X_getHeaderValue, {5}, "NULL", "-15554", ""},
      {HttpPart_X_getHeader, {""}, "NULL", "-15535", ""},
      {HttpPart_X_removeHeader, {"x-a"}, "", "", ""},
      {HttpPart_X_getHeader, {"X-A"}, "NULL", "", ""},
      {HttpPart_X_clearHeaders, {}, "", "", ""},
      {HttpPart_X_getHeaderCount, {}, "0", "", ""},
  });
  EXPECT_EQ(callOutcome(HttpPart_X_getHeaderCount, {Arg::null()}).raised, "-8083");
}

// A document part is held in the document's declared encoding (the xml
// classes always declare one); the other kinds and their refusals.
TEST_F(ComPart, DocumentDataAndFileParts) {
  EXPECT_EQ(callOutcome(HttpPart_C_CreateFromDomDocument, {Arg::null()}).raised, "-15535");
  MyObject* d = object(HttpPart_C_CreateFromDomDocument, {document("<r><a>1</a></r>")});
  ASSERT_NE(d, nullptr);
  check(d, {
      {HttpPart_X_getHeader, {"Content-Type"}, "text/xml; charset=UTF-8", "", ""},
      {HttpPart_X_getContentAsDomDocument, {}, "object", "", ""},
  });
  // A substring search is used because the serialized text may carry an XML declaration before the
  // root element.
  EXPECT_NE(call1(HttpPart_X_getContentAsString, {d}).find("<r><a>1</a></r>"), std::string::npos);
  // The row above only shows that some object comes back; this call keeps the object so that its
  // content can be compared.
  MyObject* parsed = object(HttpPart_X_getContentAsDomDocument, {d});
  EXPECT_NE(call1(_DOMDocument_X_saveToString, {parsed}).find("<r><a>1</a></r>"), std::string::npos);

  MyLocator* blob = nullptr;
  myloc_create(&blob, 0);
  // The lambda captures the variable by reference, so each call pushes the locator as it is at
  // that moment. The same Arg thus serves three states: not located, located but NULL, and holding
  // 4 bytes.
  Arg value(std::function<void()>([&blob] { qbx_pushMyByteP(blob); }));
  EXPECT_EQ(callOutcome(HttpPart_C_CreateFromData, {value}).raised, "-15535");
  myloc_locateInMemory(&blob, 1);
  EXPECT_EQ(callOutcome(HttpPart_C_CreateFromData, {value}).raised, "-15535");  // NULL value
  myloc_putData(blob, 0, "<x/>", 4);
  MyObject* b = object(HttpPart_C_CreateFromData, {value});
  ASSERT_NE(b, nullptr);
  // The bytes are well-formed XML, yet both conversions are refused: the kind of part decides, not
  // its content.
  check(b, {
      {HttpPart_X_getHeader, {"Content-Transfer-Encoding"}, "binary", "", ""},
      {HttpPart_X_getContentAsDomDocument, {}, "NULL", "-15573", "Stream part cannot be converted to XML"},
      {HttpPart_X_getContentAsString, {}, "NULL", "-15573", "part cannot be converted to a string"},
  });
  MyLocator* copy = nullptr;
  myloc_create(&copy, 0);
  // The handler returns its data through the argument, so the target locator has to be located
  // before the call.
  myloc_locateInMemory(&copy, 1);
  Arg copyValue(std::function<void()>([&copy] { qbx_pushMyByteP(copy); }));
  check(b, {{HttpPart_X_getContentAsData, {copyValue}, "", "", ""}});
  char* bytes = nullptr;
  int size = 0;
  myloc_getBuffer(copy, &bytes, &size);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(size)), "<x/>");
  myloc_unref(&copy);
  myloc_unref(&blob);  // the part keeps the value alive

  EXPECT_EQ(callOutcome(HttpPart_C_CreateAttachment, {""}).raised, "-15535");
  MyObject* f = object(HttpPart_C_CreateAttachment, {"/data/out/x.pdf"});
  ASSERT_NE(f, nullptr);
  // The expected type comes from the library's own lookup, so the test holds whether or not the
  // extension is known there.
  const char* pdfType = webservice::NWXLib::GetMimeTypeFromExtension("pdf");
  // The attachment keeps the full path, while the disposition header names only its last
  // component, x.pdf.
  check(f, {
      {HttpPart_X_getAttachment, {}, "/data/out/x.pdf", "", ""},
      {HttpPart_X_getHeader, {"Content-Type"}, pdfType ? pdfType : "application/octet-stream", "", ""},
      {HttpPart_X_getHeader, {"Content-Disposition"}, "attachment; filename=\"x.pdf\"", "", ""},
      {HttpPart_X_getContentAsDomDocument, {}, "NULL", "-15573", "part cannot be converted to XML"},
  });
}

// Adds a Python HTTP server to the fixture, started and stopped for each test.
class ComPartHttp : public ComPart {
 public:
  nwxtest::PythonPeer* peer = nullptr;
  void SetUp() override {
    ComPart::SetUp();
    peer = new nwxtest::PythonPeer("com_http_server.py");
    ASSERT_GT(peer->port, 0);
  }
  void TearDown() override {
    // Requests and responses are released while the server still runs. Clearing the list
    // afterwards leaves the base TearDown nothing to release twice.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    delete peer;
    ComPart::TearDown();
  }
  // The path is appended directly after the port, so it must begin with a slash.
  MyObject* request(const std::string& path) {
    return object(HttpRequest_C_Create, {"http://127.0.0.1:" + std::to_string(peer->port) + path});
  }
};

// A client request with an added part: the echo of the body, with the type
// the fixture saw, read back by Python's email parser.
TEST_F(ComPartHttp, RequestPartsReachThePeer) {
  MyObject* part = object(HttpPart_C_CreateFromString, {"second"});
  check(part, {{HttpPart_X_setHeader, {"Content-ID", "<abc>"}, "", "", ""}});
  MyObject* r = request("/echo");
  // The first addPart fails for lack of a multipart type and leaves the part unattached, which is
  // why the later one succeeds. Once attached, the part is refused even by the same request. The
  // text given to doTextRequest becomes the root part.
  check(r, {
      {HttpRequest_X_addPart, {part}, "", "-15573", "No multipart type set"},
      {HttpRequest_X_setMethod, {"POST"}, "", "", ""},
      {HttpRequest_X_setMultipartType, {"related", "", ""}, "", "", ""},
      {HttpRequest_X_addPart, {Arg::null()}, "", "-15535", ""},
      {HttpRequest_X_addPart, {part}, "", "", ""},
      {HttpRequest_X_addPart, {part}, "", "-15573", "Part already attached to another request"},
      {HttpRequest_X_doTextRequest, {"root"}, "", "", ""},
  });
  // Nor can it join a second message.
  MyObject* other = request("/echo");
  // This request gets its own multipart type first, so that the refusal can only come from the
  // part being attached already.
  check(other, {{HttpRequest_X_setMultipartType, {"mixed", "", ""}, "", "", ""},
                {HttpRequest_X_addPart, {part}, "", "-15573", "Part already attached to another request"}});
  MyObject* resp = object(HttpRequest_X_getResponse, {r});
  ASSERT_NE(resp, nullptr);
  std::string type = call1(HttpResponse_X_getHeader, {resp, "X-Type"});
  std::string body = call1(HttpResponse_X_getTextResponse, {resp});
  std::string file = dir + "/echo.eml";
  // The echoed body lacks its top-level header, and without the boundary named there the parser
  // could not split it. The type the server saw is therefore put in front, followed by a blank
  // line.
  qbxtest::writeFile(file, "Content-Type: " + type + "\r\n\r\n" + body);
  // The script stands in single quotes for the shell and so uses only double quotes itself. A
  // header that is missing prints as None.
  std::string parts = nwxtest::run(
      "python3 -c 'import sys, email\n"
      "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"))\n"
      "for p in m.get_payload():\n"
      "    print(p.get_content_type(), p.get(\"Content-ID\"), p.get_payload())\n"
      "' '" + file + "'");
  // The root part comes first and has no Content-ID; the added part follows with the one set on
  // it.
  EXPECT_EQ(parts, "text/plain None root\ntext/plain <abc> second\n") << type << "\n" << body;
}

// A received multipart response: parts by position and by exact Content-ID;
// a search without match gives, with status 0, an object holding no part.
TEST_F(ComPartHttp, ResponseParts) {
  MyObject* r = request("/multipart");
  check(r, {{HttpRequest_X_doRequest, {}, "", "", ""}});
  MyObject* resp = object(HttpRequest_X_getResponse, {r});
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(call1(HttpResponse_X_getTextResponse, {resp}), "root text");
  int n = std::stoi(call1(HttpResponse_X_getPartCount, {resp}));
  ASSERT_GE(n, 1);
  // Valid positions run from 1 to n. The ID without its angle brackets matches nothing, but the
  // row still sees an object, which is examined next.
  check(resp, {
      {HttpResponse_X_getPart, {0}, "NULL", "-15554", ""},
      {HttpResponse_X_getPart, {n + 1}, "NULL", "-15554", ""},
      {HttpResponse_X_getPartFromID, {"att"}, "object", "", ""},
      {HttpResponse_X_getPartFromID, {""}, "NULL", "-15535", ""},
  });
  MyObject* none = object(HttpResponse_X_getPartFromID, {resp, "att"});
  ASSERT_NE(none, nullptr);
  // The object from the failed search exists, but reading a header from it raises -15534.
  check(none, {{HttpPart_X_getHeader, {"Content-ID"}, "NULL", "-15534", ""}});
  MyObject* last = object(HttpResponse_X_getPart, {resp, n});
  MyObject* byId = object(HttpResponse_X_getPartFromID, {resp, "<att>"});
  ASSERT_NE(last, nullptr);
  ASSERT_NE(byId, nullptr);
  // The parts stay readable after their response is gone.
  myobj_release(resp);
  // The reference was given up just above, so the entry must go before TearDown walks the list.
  held.erase(std::find(held.begin(), held.end(), resp));
  check(last, {{HttpPart_X_getContentAsString, {}, "attached", "", ""}});
  check(byId, {{HttpPart_X_getHeader, {"Content-ID"}, "<att>", "", ""}});
}

}  // namespace
