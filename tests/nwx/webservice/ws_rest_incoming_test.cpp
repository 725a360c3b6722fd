// REST incoming parameters and bodies over the engine's endpoint on
// 127.0.0.1, driven by curl: query scalars, records and arrays, headers,
// cookies, path templates, unexpected items, and the JSON, text, form and
// empty bodies, each failure checked by its status line; and the header
// results and single bodies of the answer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Converter.h"
#include "NWXLibClass.h"
#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "QbxXmlLib.h"
#include "TransportExceptions.h"
#include "myBlob.h"
#include "myLog.h"
#include "myStack.h"
#include "recorders.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "http/HTTPHelper.h"
#include "interface/BlobInterface.h"
#include "XMLImplementation.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSRestCodec.h"
#include "webservice/WSRestIncoming.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestOutgoing.h"
#include "webservice/WSRestPathResolver.h"
#include "../nwx_test_util.h"
#include "../private_temp.h"
#include "support.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::prog::TestModule;
using FTI = FieldTypeInterface;

namespace {

// The value as the codec writes it, "<null>" for NULL.
std::string show(const FieldInterface& f) {
  if (f.isNull()) return "<null>";
  FieldInterface v = f;
  FTI::TypeInterface t = v.getTypeInterface().getType();
  if (t == FTI::TYPE_BYTE || t == FTI::TYPE_TEXT) {
    char* bytes = nullptr;
    int n = 0;
    MyLocator** locator = v.getBlob();
    if (locator && *locator) myloc_getBuffer(*locator, &bytes, &n);
    return "blob:" + std::string(bytes ? bytes : "", n > 0 ? static_cast<size_t>(n) : 0);
  }
  VxmBuffer<char> b;
  if (!WSRestFieldCodec::SerializeRestField(v, v.getTypeInterface(), b, false)) return "<fail>";
  return std::string(b.data, b.length);
}

// The content of a file, or "<none>" when it cannot be read.
std::string fileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<none>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using nwxtest::privateEntries;

std::string statusLine(const std::string& out) {
  size_t start = out.rfind("HTTP/1.1 ");  // after any "100 Continue"
  return start == std::string::npos ? out : out.substr(start, out.find("\r\n", start) - start);
}

// The body of the last answer in curl's output.
std::string answerBody(const std::string& out) {
  size_t start = out.rfind("HTTP/1.1 ");
  size_t end = start == std::string::npos ? start : out.find("\r\n\r\n", start);
  return end == std::string::npos ? "" : out.substr(end + 4);
}

struct Call {
  int code = 1;
  std::string values;     // "v0|v1|..." of the inputs after the call
  std::string status;     // the status line curl saw
  std::string body;       // the body of the answer curl saw
  std::string noBody;     // the context entry NoRequestBody
  std::string files;      // "f0|f1|..." contents of the files the inputs name ("" for other inputs)
  int leftFiles = 0;      // entries of the private folder after the request
  std::string detail;     // the error detail the readers stored
  std::string thrown;     // the message of a transport exception that left the readers
};

class RestIncoming : public ::testing::Test {
 protected:
  // What the tests and the server start (the port it chose) write there.
  qbxtest::ScopedEnv env;
  void SetUp() override {
    env.keep("QBXAPPSERVER");
    myStack_init();
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
    // The XML codecs convert values through the runtime's functions.
    qbxtest::RecordedCalls how;
    how.go = qbxtest::RecordedCalls::RunNatives;
    qbxtest::installInterpreterRecorder(how);
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
    setenv("QBXAPPSERVER", "0", 1);
    server.reset(HTTPServer::CreateServer(HTTPServer::Standalone, "127.0.0.1", 0));
    port = std::atoi(std::getenv("QBXAPPSERVER"));
  }
  void TearDown() override {
    server.reset();
    ConverterDefaultFinalize();
    qbxtest::uninstallRecorders();
    RunnerInterface::ResetFunctionCache();
    XMLImplementation::ReleaseSingleton();
    qbxXmlLibTerminate();
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
  }

  // One request: curl with args on path; the operation has the inputs
  // params named names and the REST path template; the reader fills them,
  // and a body is read when there is a body parameter.
  Call call(const std::vector<T>& params, const std::vector<const char*>& names, const char* templ,
            const std::string& path, const std::string& args, bool queryVersion = false, bool withResource = true) {
    static int serial = 0;
    std::string module = "restin" + std::to_string(serial++);
    TestModule m(module.c_str());
    std::vector<FieldType*> types;
    for (const T& t : params) types.push_back(t.type());
    QbxFunction* fn = m.declared("f", static_cast<int>(params.size()), 0, types, {},
                                 {{"wspost", nullptr}, {"wspath", templ}});
    qbxtest::prog::nameLocals(fn, std::vector<const char*>(names.begin(), names.begin() + params.size()));
    WSRestOperation op(3, FunctionInterface(fn), nullptr);
    op.instantiateInputFields();
    Call c;
    std::string command = "curl -sS -i --max-time 60 -H 'Expect:' " + args + " 'http://127.0.0.1:" +
                          std::to_string(port) + path + "' 2>&1";
    auto peer = std::async(std::launch::async, [command] { return nwxtest::run(command); });
    qbxtest::Var dict(T::Dictionary(T::String()));
    FieldInterface context(dict.field(), false);
    try {
      if (server->beginRequest(-1)) {
        server->checkRestRequest();
        WSRestPathResolver resolver;
        std::string doc = path.substr(0, path.find('?'));
        EXPECT_TRUE(op.matchPath(doc.c_str(), resolver)) << doc;
        WSRestRequestReader reader(*server, resolver, op, queryVersion);
        c.code = reader.processIncomingParameters();
        // As the engine does: a multipart request is distributed, any
        // other body goes to the first body parameter.
        if (c.code == 0 && !reader.getBodyPositions().empty())
          c.code = server->parser ? reader.processIncomingMultipart(reader.getRootContentType(),
                                                                    reader.getRootDisposition())
                                  : reader.processIncomingBody(server->getRequestContentType(), 0, withResource,
                                                               withResource ? context : FieldInterface::Null);
        if (c.code == 0) server->sendEmptyResponse(204, "No Content");
        c.detail = qbx_getErrMsg() ? qbx_getErrMsg() : "";
        const char* name;
        std::string dir = transport::HTTPHelper::GetPrivateTemporaryDirectory();
        for (unsigned i = 0; i < op.getInputFieldCount(); i++) {
          std::string v = show(op.getInputField(i, name));
          c.files += (i ? "|" : "") + (!dir.empty() && v.rfind(dir, 0) == 0 ? fileContent(v) : std::string());
        }
      }
    } catch (transport::HTTPException* e) {
      // The engine answers these itself; the rows that expect one say so.
      c.thrown = e->getMessage() ? e->getMessage() : "";
      delete e;
      server->respondError(400, "Bad Request", nullptr, nullptr);
    }
    server->endRequest(true);
    std::string out = peer.get();
    c.status = statusLine(out);
    c.body = answerBody(out);
    c.leftFiles = privateEntries();
    const char* name;
    for (unsigned i = 0; i < op.getInputFieldCount(); i++)
      c.values += (i ? "|" : "") + show(op.getInputField(i, name));
    if (context.hasDictionaryKey("NoRequestBody")) {
      context.pushDictionaryField("NoRequestBody");
      FieldInterface e = FieldInterface::pop();
      c.noBody = e.getString() ? e.getString() : "";
    }
    op.releaseInputFields();
    return c;
  }

  std::unique_ptr<HTTPServer> server;
  int port = 0;
};

const char* kNoContent = "HTTP/1.1 204 No Content";

}  // namespace

TEST_F(RestIncoming, QueryHeaderCookieAndTemplateParameters) {
  T arr = T::DynamicArray(T::Int()).attr("wsquery");
  T xy = T::Record({{"x", T::Int()}, {"y", T::String()}}).attr("wsquery");
  struct {
    const char* label;
    std::vector<T> params;
    const char* templ;
    std::string path;
    std::string args;
    int code;
    const char* status;
    const char* values;
  } cases[] = {
      {"array in query order", {arr}, "/i", "/i?a=1&a=2", "", 0, kNoContent, "1,2"},
      {"array stops at an item without value", {arr}, "/i", "/i?a=1&a&a=3", "", -36,
       "HTTP/1.1 400 Unexpected Rest query parameter", "1"},
      {"optional array absent", {T::DynamicArray(T::Int()).attr("wsquery").attr("wsoptional")}, "/i", "/i", "", 0, kNoContent, ""},
      {"required array absent", {arr}, "/i", "/i", "", -23, "HTTP/1.1 400 Rest query parameter not found", ""},
      {"scalar given twice", {T::Int().attr("wsquery")}, "/i", "/i?a=1&a=2", "", -36,
       "HTTP/1.1 400 Unexpected Rest query parameter", "1"},
      {"escaped digits", {T::Int().attr("wsquery")}, "/i", "/i?a=%31%32", "", 0, kNoContent, "12"},
      {"not a number", {T::Int().attr("wsquery")}, "/i", "/i?a=x", "", -23,
       "HTTP/1.1 400 Unable to deserialize Rest query parameter", ""},
      {"item nobody reads", {T::Int().attr("wsquery")}, "/i", "/i?a=1&z=2", "", -36,
       "HTTP/1.1 400 Unexpected Rest query parameter", "1"},
      {"record members", {xy}, "/i", "/i?y=b%20c&x=4", "", 0, kNoContent, "x,4,y,b c"},
      {"record member missing", {xy}, "/i", "/i?x=4", "", -23, "HTTP/1.1 400 Rest query parameter not found", ""},
      {"optional record member missing", {T::Record({{"x", T::Int()}, {"y", T::String()}}).attr("wsquery").attr("wsoptional")}, "/i", "/i?x=4", "", 0, kNoContent,
       "x,,y,"},
      {"header", {T::Int().attr("wsheader")}, "/i", "/i", "-H 'a: 5'", 0, kNoContent, "5"},
      {"header missing", {T::Int().attr("wsheader")}, "/i", "/i", "", -23,
       "HTTP/1.1 400 Rest header parameter not found", "<null>"},
      {"header not a number", {T::Int().attr("wsheader")}, "/i", "/i", "-H 'a: five'", -23,
       "HTTP/1.1 400 Unable to deserialize Rest header parameter", ""},
      {"optional header missing", {T::Int().attr("wsheader").attr("wsoptional")}, "/i", "/i", "", 0, kNoContent,
       "<null>"},
      {"cookie", {T::String().attr("wscookie")}, "/i", "/i", "-b 'a=7; b=8'", 0, kNoContent, "7"},
      {"cookie missing", {T::String().attr("wscookie")}, "/i", "/i", "-b 'b=8'", -23,
       "HTTP/1.1 400 Rest cookie parameter not found", "<null>"},
      {"cookie not a number", {T::Int().attr("wscookie")}, "/i", "/i", "-b 'a=x'", -23,
       "HTTP/1.1 400 Unable to deserialize Rest cookie parameter", ""},
      {"template decoded", {T::String().attr("wsparam")}, "/i/{a}", "/i/b%20c", "", 0, kNoContent, "b c"},
      {"template not a number", {T::Int().attr("wsparam")}, "/i/{a}", "/i/x", "", -23,
       "HTTP/1.1 400 Unable to deserialize Rest template parameter", ""},
      {"template nobody reads", {T::Int().attr("wsquery")}, "/i/{id}", "/i/3?a=1", "", -36,
       "HTTP/1.1 400 Unexpected Rest path parameter", "1"},
      {"no parameters take anything", {}, "/i/{id}", "/i/3?z=1", "", 0, kNoContent, ""},
  };
  for (auto& c : cases) {
    Call r = call(c.params, {"a"}, c.templ, c.path, c.args);
    EXPECT_EQ(r.code, c.code) << c.label;
    EXPECT_EQ(r.status, c.status) << c.label;
    if (c.code == 0 || *c.values) {
      EXPECT_EQ(r.values, c.values) << c.label;
    }
  }
}

// A template value that would name another folder once decoded: the
// answer names the rule, the variable stays NULL; decoded once, an encoded
// "%" is no separator.
TEST_F(RestIncoming, PathValuesThatLeaveAFolderAreRefused) {
  const std::string refused = std::string("HTTP/1.1 400 ") + WSRestPathResolver::RefusedValueReason;
  for (const char* value : {"a%2Fb", "a%5Cb", "%2E%2E", "..", "%2e"}) {
    Call r = call({T::String().attr("wsparam")}, {"a"}, "/i/{a}", std::string("/i/") + value, "");
    EXPECT_EQ(r.code, -23) << value;
    EXPECT_EQ(r.status, refused) << value;
    EXPECT_EQ(r.values, "<null>") << value;
  }
  // One bad value of two, before a literal segment.
  Call two = call({T::String().attr("wsparam"), T::String().attr("wsparam")}, {"a", "b"}, "/i/{a}/{b}/x",
                  "/i/ok/.%2e/x", "");
  EXPECT_EQ(two.code, -23);
  EXPECT_EQ(two.status, refused);
  Call r = call({T::String().attr("wsparam")}, {"a"}, "/i/{a}", "/i/a%252Fb", "");
  EXPECT_EQ(r.status, kNoContent);
  EXPECT_EQ(r.values, "a%2Fb");
}

TEST_F(RestIncoming, QueryVersionItemIsConsumed) {
  Call r = call({T::Int().attr("wsquery")}, {"n"}, "/i", "/i?api-version=2&n=1", "", true);
  EXPECT_EQ(r.status, kNoContent);
  EXPECT_EQ(r.values, "1");
  r = call({T::Int().attr("wsquery")}, {"n"}, "/i", "/i?api-version=2&n=1", "", false);
  EXPECT_EQ(r.status, "HTTP/1.1 400 Unexpected Rest query parameter");
}

TEST_F(RestIncoming, Bodies) {
  T rec = T::Record({{"k", T::Int()}, {"s", T::String()}});
  T form = T::Record({{"name", T::String().attr("wsname", "full name")}, {"n", T::Int()},
                      {"opt", T::String().attr("wsoptional")}});
  struct {
    const char* label;
    T param;
    std::string args;
    int code;
    const char* status;
    const char* values;
  } cases[] = {
      {"json", rec, "-H 'Content-Type: application/json' --data-binary '{\"k\":1,\"s\":\"a,b\"}'", 0, kNoContent,
       "k,1,s,a%2Cb"},
      // 404 with its own text, as clients of existing services expect.
      {"json that does not parse", rec, "-H 'Content-Type: application/json' --data-binary '{\"k\":'", -23,
       "HTTP/1.1 404 Unable to deserialize JSON request", ""},
      {"text", T::String(), "-H 'Content-Type: text/plain' --data-binary 'a,b%41'", 0, kNoContent, "a,b%41"},
      {"text into a number", T::Int(), "-H 'Content-Type: text/plain' --data-binary 'x'", -23,
       "HTTP/1.1 400 Unable to deserialize Rest text request", ""},
      {"form", form, "--data-urlencode 'full name=a b&c' --data-urlencode 'n=3' --data-urlencode 'extra=1'", 0,
       kNoContent, "name,a b&c,n,3,opt,"},
      {"form member missing", form, "--data-urlencode 'full name=a'", -23,
       "HTTP/1.1 400 UrlFormEncoded Rest parameter is missing", ""},
      {"form member not a number", form, "--data-urlencode 'full name=a' --data-urlencode 'n=x'", -23,
       "HTTP/1.1 400 Unable to deserialize Rest query parameter", ""},
      {"no body, required", rec, "-X POST", -23, "HTTP/1.1 400 Request body is missing", "k,,s,"},
      {"media type nobody reads", T::String(), "-H 'Content-Type: image/png' --data-binary 'x'", -23,
       "HTTP/1.1 400 Unable to deserialize field", "<null>"},
  };
  for (auto& c : cases) {
    Call r = call({c.param}, {"b"}, "/i", "/i", c.args);
    EXPECT_EQ(r.code, c.code) << c.label;
    EXPECT_EQ(r.status, c.status) << c.label;
    if (*c.values) {
      EXPECT_EQ(r.values, c.values) << c.label;
    }
  }
}

TEST_F(RestIncoming, EmptyOptionalBody) {
  T opt = T::Record({{"k", T::Int()}}).attr("wsoptional");
  Call r = call({opt}, {"b"}, "/i", "/i", "-X POST");
  EXPECT_EQ(r.status, kNoContent);
  EXPECT_EQ(r.values, "k,");  // left as instantiated
  EXPECT_EQ(r.noBody, "true");
  r = call({opt}, {"b"}, "/i", "/i", "-X POST", false, false);
  EXPECT_EQ(r.status, "HTTP/1.1 400 Unable to deserialize Empty Request Body");
}

// The XML, byte, text-object and file bodies, and the media type compared
// without its parameters. File bodies land in the private folder under a new
// name, reach the function as a path, and are gone after the request.
TEST_F(RestIncoming, XMLByteAndFileBodies) {
  const char* base = std::getenv("TMPDIR");
  std::string png = std::string(base && *base ? base : "/tmp") + "/restpngXXXXXX";
  int fd = mkstemp(png.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "\x89PNG\r\n\0\x1a", 8), 8);
  close(fd);
  std::string defaults = std::string(base && *base ? base : "/tmp") + "/restdefaultsXXXXXX";
  fd = mkstemp(defaults.data());
  ASSERT_GE(fd, 0);
  std::string body = "<!DOCTYPE b [<!ATTLIST s a CDATA '" + std::string(10000, 'x') + "'>]><b><k>1</k>";
  for (int i = 0; i < 50000; i++) body += "<s/>";
  body += "</b>";
  ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  close(fd);
  // A document type giving defaults to 40,000 distinct elements (libxml2
  // files them at a cost in their square: 13 s and more).
  std::string elements = std::string(base && *base ? base : "/tmp") + "/restelementsXXXXXX";
  fd = mkstemp(elements.data());
  ASSERT_GE(fd, 0);
  body = "<!DOCTYPE b [";
  for (int i = 0; i < 40000; i++) body += "<!ATTLIST e" + std::to_string(i) + " a CDATA 'v'>";
  body += "]><b><k>1</k></b>";
  ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  close(fd);
  std::string sjis = std::string(base && *base ? base : "/tmp") + "/restsjisXXXXXX";
  fd = mkstemp(sjis.data());
  ASSERT_GE(fd, 0);
  const std::string undecodable = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><b><k>1</k><s>\x82</s></b>";
  ASSERT_EQ(write(fd, undecodable.data(), undecodable.size()), static_cast<ssize_t>(undecodable.size()));
  close(fd);
  T rec = T::Record({{"k", T::Int()}, {"s", T::String()}});
  T withAttribute = T::Record({{"a", T::String().attr("xmlattribute")}, {"k", T::Int()}});
  T file = T::String().attr("wsattachment", "[a-z]+\\.txt");
  std::string octet = "-H 'Content-Type: application/octet-stream' ";
  struct {
    const char* label;
    T param;
    std::string args;
    int code;
    const char* status;
    const char* values;
    const char* files;
  } cases[] = {
      {"json with a charset", rec, "-H 'Content-Type: application/json; charset=utf-8' --data-binary '{\"k\":2}'", 0,
       kNoContent, "k,2,s,", ""},
      {"xml element", rec, "-H 'Content-Type: application/xml' --data-binary '<b><k>1</k><s>x y</s></b>'", 0,
       kNoContent, "k,1,s,x y", ""},
      {"xml with blanks and a comment after it", rec,
       "-H 'Content-Type: text/xml' --data-binary '<?xml version=\"1.0\"?>\n<b><k>3</k><s/></b>\n<!-- end -->\n'", 0,
       kNoContent, "k,3,s,", ""},
      {"xml of another name", rec, "-H 'Content-Type: application/xml' --data-binary '<c><k>1</k></c>'", -23,
       "HTTP/1.1 400 Unable to deserialize XML request", "", ""},
      // A body that does not parse is refused before it is deserialized, the parser's reason the answer's text.
      {"xml cut short", rec, "-H 'Content-Type: application/xml' --data-binary '<b><k>1</k>'", -7,
       "HTTP/1.1 400 Invalid XML request", "", ""},
      // The parser goes on after an undeclared entity under a document type it does not load; the body is refused
      // all the same, and the next body, whose empty elements are written both ways, reads.
      {"xml with an undeclared entity", rec,
       "-H 'Content-Type: application/xml' --data-binary '<!DOCTYPE b SYSTEM \"x.dtd\"><b><k>1</k><s>&u;</s></b>'", -7,
       "HTTP/1.1 400 Invalid XML request", "", ""},
      {"xml with an undeclared entity inside a value's text", rec,
       "-H 'Content-Type: application/xml' --data-binary '<!DOCTYPE b SYSTEM \"x.dtd\"><b><k>1</k><s>a&u;b</s></b>'",
       -7, "HTTP/1.1 400 Invalid XML request", "", ""},
      // In an attribute value libxml2 drops the reference and reads on: the value would lose its text.
      {"xml with an undeclared entity in an attribute value", withAttribute,
       "-H 'Content-Type: application/xml' --data-binary '<!DOCTYPE b SYSTEM \"x.dtd\"><b a=\"x&u;y\"><k>1</k></b>'",
       -7, "HTTP/1.1 400 Invalid XML request", "", ""},
      {"xml with empty elements", rec, "-H 'Content-Type: application/xml' --data-binary '<b><k>4</k><s></s></b>'", 0,
       kNoContent, "k,4,s,", ""},
      // Reports libxml2 raises at error level and reads on: IDs given twice, an xml:id that is no name, namespace
      // names its URI parser does not take. Read as on the tree road.
      {"xml with an xml:id given twice", rec,
       "-H 'Content-Type: application/xml' --data-binary '<b><k xml:id=\"x\">5</k><s xml:id=\"x\">a</s></b>'", 0,
       kNoContent, "k,5,s,a", ""},
      {"xml with an xml:id that is no name", rec,
       "-H 'Content-Type: application/xml' --data-binary '<b><k xml:id=\"1\">6</k><s>b</s></b>'", 0, kNoContent,
       "k,6,s,b", ""},
      {"xml with an ID of the document type given twice", rec,
       "-H 'Content-Type: application/xml' --data-binary '<!DOCTYPE b [<!ATTLIST k i ID #IMPLIED><!ATTLIST s i ID "
       "#IMPLIED>]><b><k i=\"x\">7</k><s i=\"x\">c</s></b>'",
       0, kNoContent, "k,7,s,c", ""},
      {"xml in a namespace with a blank", rec,
       "-H 'Content-Type: application/xml' --data-binary '<b xmlns:p=\"urn:a b\"><k>8</k><s>d</s></b>'", 0,
       kNoContent, "k,8,s,d", ""},
      {"xml in a namespace named by an IRI", rec,
       "-H 'Content-Type: application/xml' --data-binary "
       "'<b xmlns:p=\"http://example.com/\xC3\xBC/ns\"><k>9</k><s>e</s></b>'",
       0, kNoContent, "k,9,s,e", ""},
      {"xml in a namespace with a bar", rec,
       "-H 'Content-Type: application/xml' --data-binary '<b xmlns:p=\"urn:a|b\"><k>10</k><s>f</s></b>'", 0,
       kNoContent, "k,10,s,f", ""},
      {"xml in Shift_JIS with a byte it does not hold", rec,
       "-H 'Content-Type: application/xml' --data-binary @" + sjis, -7, "HTTP/1.1 400 Invalid XML request", "", ""},
      {"xml member not a number", rec, "-H 'Content-Type: application/xml' --data-binary '<b><k>x</k></b>'", -23,
       "HTTP/1.1 400 Unable to deserialize XML request", "", ""},
      {"not xml at all", rec, "-H 'Content-Type: application/xml' --data-binary 'plain'", -7,
       "HTTP/1.1 400 Invalid XML request", "", ""},
      // A long attribute default on many elements is refused; a stylesheet
      // PI naming UTF-7 is no declaration.
      {"xml with attribute defaults past its bytes", rec,
       "-H 'Content-Type: application/xml' --data-binary @" + defaults, -7, "HTTP/1.1 400 Invalid XML request", "",
       ""},
      {"xml whose document type gives defaults to 40,000 elements", rec,
       "-H 'Content-Type: application/xml' --data-binary @" + elements, -7, "HTTP/1.1 400 Invalid XML request", "",
       ""},
      {"xml after a stylesheet PI", rec,
       "-H 'Content-Type: application/xml' --data-binary "
       "'<?xml-stylesheet href=\"s\" encoding=\"UTF-7\"?><b><k>1</k><s>x+AGE-y</s></b>'",
       0, kNoContent, "k,1,s,x+AGE-y", ""},
      {"bytes of an image", T::Byte(), "-H 'Content-Type: image/png' --data-binary @" + png, 0, kNoContent,
       "blob:\x89PNG\r\n", ""},
      {"text object from plain text", T::Text(), "-H 'Content-Type: text/plain' --data-binary 'a b'", 0, kNoContent,
       "blob:a b", ""},
      {"file named by the pattern", file,
       octet + "-H 'Content-Disposition: attachment; filename=\"rep.txt\"' --data-binary 'hello'", 0, kNoContent, "",
       "hello"},
      {"file without a name", file, octet + "--data-binary 'x'", 0, kNoContent, "", "x"},
      {"empty file", file, octet + "-X POST -H 'Content-Length: 0'", 0, kNoContent, "", ""},
      {"file name the pattern refuses", file,
       octet + "-H 'Content-Disposition: attachment; filename=\"../evil.sh\"' --data-binary 'x'", -42,
       "HTTP/1.1 400 Filename does not match pattern", "<null>", ""},
      {"pattern that does not compile", T::String().attr("wsattachment", "[a-"),
       octet + "-H 'Content-Disposition: attachment; filename=\"a.txt\"' --data-binary 'x'", -42,
       "HTTP/1.1 400 Regex syntax error", "<null>", ""},
  };
  for (auto& c : cases) {
    Call r = call({c.param}, {"b"}, "/i", "/i", c.args);
    EXPECT_EQ(r.code, c.code) << c.label << ": " << r.detail;
    EXPECT_EQ(r.status, c.status) << c.label;
    if (*c.values) {
      EXPECT_EQ(r.values.substr(0, std::strlen(c.values)), c.values) << c.label;
    }
    EXPECT_EQ(r.files, c.files) << c.label;
    EXPECT_EQ(r.leftFiles, 0) << c.label;
    // A body that does not parse: the parser's reason is the answer's text.
    if (c.code == -7) {
      EXPECT_FALSE(r.body.empty()) << c.label;
    }
    if (std::strstr(c.label, "Shift_JIS")) {
      EXPECT_EQ(r.body, "Input is not valid Shift_JIS: invalid byte sequence at offset 56") << c.label;
    }
    if (std::strstr(c.label, "undeclared entity")) {
      EXPECT_EQ(r.body, "Entity 'u' not defined") << c.label;
    }
    if (std::strstr(c.label, "40,000 elements")) {
      EXPECT_EQ(r.body, "Attribute defaults for more than 2000 elements refused (xml.parser.maxdefaultedelements)")
          << c.label;
    }
  }
  std::remove(png.c_str());
  std::remove(defaults.c_str());
  std::remove(elements.c_str());
  std::remove(sjis.c_str());
}

// Multipart requests: the root part and the others go to the body
// parameters by name, then by media type; what is left over is refused.
TEST_F(RestIncoming, MultipartDistribution) {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/restmpXXXXXX";
  ASSERT_TRUE(mkdtemp(templ.data()));
  std::string dir = templ;
  {
    std::ofstream x(dir + "/x.txt");
    x << "file text";
  }
  // Parts written as the bytes of a form-data body, sent by curl as they are.
  auto raw = [&](const std::vector<std::pair<std::string, std::string>>& parts) {
    static int serial = 0;
    std::string path = dir + "/body" + std::to_string(serial++);
    std::ofstream out(path, std::ios::binary);
    for (auto& p : parts) out << "--XyZ\r\n" << p.first << "\r\n\r\n" << p.second << "\r\n";
    out << "--XyZ--\r\n";
    return "-H 'Content-Type: multipart/form-data; boundary=XyZ' --data-binary @" + path;
  };
  std::ofstream(dir + "/cut", std::ios::binary)
      << "--XyZ\r\nContent-Disposition: form-data\r\nContent-Type: application/xml\r\n\r\n<a><k>1</k></a>";
  // Cut after more than one read of the parser: libxml2 has begun its document.
  std::ofstream(dir + "/cutlong", std::ios::binary)
      << "--XyZ\r\nContent-Disposition: form-data\r\nContent-Type: application/xml\r\n\r\n<a><k>"
      << std::string(20000, 'x') << "</k></a>";
  T json = T::Record({{"k", T::Int()}}).attr("wsmedia", "application/json");
  T number = T::Int().attr("wsmedia", "text/plain");
  T upload = T::String().attr("wsattachment", "[a-z]+\\.txt");
  std::string file = "-F 'a=@" + dir + "/x.txt;type=text/plain' ";
  const char* unnamedJson = "Content-Disposition: form-data\r\nContent-Type: application/json";
  const char* unnamedText = "Content-Disposition: form-data\r\nContent-Type: text/plain";
  struct {
    const char* label;
    std::vector<T> params;
    std::string args;
    int code;
    const char* status;
    const char* values;
    const char* files;
  } cases[] = {
      {"file root and a json part", {upload, json}, file + "-F 'b={\"k\":1};type=application/json'", 0, kNoContent,
       "", "file text|"},
      {"names in any order", {number, json}, "-F 'b={\"k\":4};type=application/json' -F 'a=7;type=text/plain'", 0,
       kNoContent, "7|k,4", "|"},
      {"names ignore case", {number, json}, "-F 'B={\"k\":4};type=application/json' -F 'A=7;type=text/plain'", 0,
       kNoContent, "7|k,4", "|"},
      {"unnamed parts by media type", {number, json}, raw({{unnamedJson, "{\"k\":5}"}, {unnamedText, "8"}}), 0,
       kNoContent, "8|k,5", "|"},
      {"root media type with a charset", {json},
       raw({{"Content-Disposition: form-data\r\nContent-Type: application/json; charset=utf-8", "{\"k\":6}"}}), 0,
       kNoContent, "k,6", ""},
      {"part without a type is text", {json, number}, raw({{unnamedJson, "{\"k\":1}"}, {"Content-Disposition: form-data", "9"}}),
       0, kNoContent, "k,1|9", "|"},
      {"a parameter no part fits stays NULL", {json, number}, raw({{unnamedJson, "{\"k\":1}"}}), 0, kNoContent,
       "k,1|<null>", "|"},
      {"a part left over", {json}, raw({{unnamedJson, "{\"k\":1}"}, {unnamedText, "9"}}), -23,
       "HTTP/1.1 400 More multipart Rest part as expected", "k,1", ""},
      {"no parameter takes the root", {json}, raw({{unnamedText, "9"}}), -23,
       "HTTP/1.1 400 No matching multipart Rest body request found", "", ""},
      {"a part no reader takes", {number, T::Int().attr("wsmedia", "image/*")},
       raw({{unnamedText, "1"}, {"Content-Disposition: form-data; name=\"b\"\r\nContent-Type: image/png", "x"}}), -23,
       "HTTP/1.1 400 Unable to deserialize field part", "1|<null>", ""},
      // The body ends inside the XML root while the reader opens: the
      // exception leaves the reader with nothing held (ASan checks).
      {"xml root cut short", {T::Record({{"k", T::Int()}}).attr("wsmedia", "application/xml")},
       "-H 'Content-Type: multipart/form-data; boundary=XyZ' --data-binary @" + dir + "/cut",
       0, "HTTP/1.1 400 Bad Request", "", ""},
      // The same for the DOM reader: the document libxml2 had begun goes.
      {"document root cut short", {T::Object("xml.DomDocument")},
       "-H 'Content-Type: multipart/form-data; boundary=XyZ' --data-binary @" + dir + "/cutlong",
       0, "HTTP/1.1 400 Bad Request", "", ""},
      {"a part that does not parse", {number, json},
       raw({{unnamedText, "1"}, {"Content-Disposition: form-data; name=\"b\"\r\nContent-Type: application/json", "{"}}),
       -23, "HTTP/1.1 404 Unable to deserialize JSON request", "1|k,", ""},
      {"file part name refused by the pattern", {json, upload},
       raw({{unnamedJson, "{\"k\":1}"},
            {"Content-Disposition: form-data; name=\"b\"; filename=\"x.sh\"\r\nContent-Type: text/plain", "x"}}),
       -42, "HTTP/1.1 400 Filename does not match pattern", "", ""},
      // Unnamed, the part reaches the file parameter by its media type: the
      // pattern still holds.
      {"unnamed file part refused by the pattern", {json, upload},
       raw({{unnamedJson, "{\"k\":1}"}, {"Content-Disposition: form-data; filename=\"x.sh\"", "x"}}), -42,
       "HTTP/1.1 400 Filename does not match pattern", "", ""},
      {"unnamed file part", {json, upload},
       raw({{unnamedJson, "{\"k\":1}"}, {"Content-Disposition: form-data; filename=\"y.txt\"", "y"}}), 0,
       kNoContent, "", "|y"},
  };
  for (auto& c : cases) {
    Call r = call(c.params, {"a", "b"}, "/i", "/i", c.args);
    EXPECT_EQ(r.code, c.code) << c.label << ": " << r.detail;
    bool throws = std::string(c.status) == "HTTP/1.1 400 Bad Request";
    EXPECT_EQ(r.thrown, throws ? "Unexpected end of multipart protocol" : "") << c.label;
    EXPECT_EQ(r.status, c.status) << c.label;
    if (*c.values) {
      EXPECT_EQ(r.values, c.values) << c.label;
    }
    if (c.code == 0 && !throws) {
      EXPECT_EQ(r.files, c.files) << c.label;
    }
    EXPECT_EQ(r.leftFiles, 0) << c.label;
  }
  nwxtest::run("rm -rf '" + dir + "'");
}

// Results: header results (none for NULL, commas kept) and the single body
// chosen by the media type.
TEST_F(RestIncoming, OutgoingHeadersAndBodies) {
  struct {
    const char* label;
    const char* media;
    std::string status;
    std::string body;
  } cases[] = {
      {"json string", "application/json", "HTTP/1.1 200 OK", "\"x,y\""},
      {"bare text", "text/plain", "HTTP/1.1 200 OK", "x,y"},
      {"no writer for the media type", "image/png", "HTTP/1.1 500 Cannot serialize field", ""},
  };
  for (auto& c : cases) {
    static int serial = 0;
    std::string module = "restout" + std::to_string(serial++);
    TestModule m(module.c_str());
    QbxFunction* fn = m.declared("g", 0, 3, {},
                                 {T::String().attr("wsheader").attr("wsname", "X-A").type(),
                                  T::String().attr("wsheader").attr("wsname", "X-Null").type(), T::String().type()},
                                 {{"wsget", nullptr}, {"wspath", "/o"}});
    WSRestOperation op(1, FunctionInterface(fn), nullptr);
    op.instantiateOutputFields();
    const char* name;
    op.getOutputField(0, name).assignString("a,b");
    op.getOutputField(2, name).assignString("x,y");
    std::string command = "curl -sS -i --max-time 60 'http://127.0.0.1:" + std::to_string(port) + "/o' 2>&1";
    auto peer = std::async(std::launch::async, [command] { return nwxtest::run(command); });
    int code = 1;
    if (server->beginRequest(-1)) {
      server->initResponse();
      WSRestResponseWriter writer(*server, op);
      EXPECT_EQ(writer.processOutgoingParameters(), 0);
      EXPECT_EQ(writer.getBodyPositions(), std::vector<unsigned>{2});
      code = writer.processOutgoingBody(0, c.media, 200, "OK");
    }
    server->endRequest(true);
    std::string out = peer.get();
    EXPECT_EQ(statusLine(out), c.status) << c.label;
    if (code == 0) {
      EXPECT_NE(out.find("\r\nX-A: a,b\r\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("X-Null"), std::string::npos) << out;
      EXPECT_NE(out.find(std::string("Content-Type: ") + c.media), std::string::npos) << out;
      EXPECT_EQ(out.substr(out.find("\r\n\r\n") + 4), c.body) << c.label;
    } else {
      EXPECT_EQ(code, -32) << c.label;
    }
    op.releaseOutputFields();
  }
}

// The other single-body writers (byte, XML, file) and two or more results
// as one multipart/form-data answer, read back with Python's email parser.
class RestOutgoing : public RestIncoming {
 protected:
  void SetUp() override {
    RestIncoming::SetUp();
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/restoutXXXXXX";
    ASSERT_TRUE(mkdtemp(templ.data()));
    dir = templ;
  }
  void TearDown() override {
    nwxtest::run("rm -rf '" + dir + "'");
    RestIncoming::TearDown();
  }

  // One answer: the function's results have the types given, fill sets
  // them, write sends them; the result is what curl received (-i).
  std::string answer(const std::vector<T>& results, const std::function<void(WSRestOperation&)>& fill,
                     const std::function<int(WSRestResponseWriter&)>& write, int& code) {
    static int serial = 0;
    std::string module = "restwr" + std::to_string(serial++);
    TestModule m(module.c_str());
    std::vector<FieldType*> types;
    for (const T& t : results) types.push_back(t.type());
    QbxFunction* fn = m.declared("g", 0, static_cast<int>(results.size()), {}, types,
                                 {{"wsget", nullptr}, {"wspath", "/o"}});
    WSRestOperation op(1, FunctionInterface(fn), nullptr);
    op.instantiateOutputFields();
    fill(op);
    std::string out = dir + "/answer" + std::to_string(serial);
    std::string command = "curl -sS -i --max-time 60 -o '" + out + "' 'http://127.0.0.1:" + std::to_string(port) +
                          "/o' 2>&1";
    auto peer = std::async(std::launch::async, [command] { return nwxtest::run(command); });
    code = 1;
    if (server->beginRequest(-1)) {
      server->initResponse();
      WSRestResponseWriter writer(*server, op);
      EXPECT_EQ(writer.processOutgoingParameters(), 0);
      code = write(writer);
    }
    server->endRequest(true);
    EXPECT_EQ(peer.get(), "");
    op.releaseOutputFields();
    return fileContent(out);
  }

  static void setBytes(FieldInterface v, const std::string& bytes) {
    ASSERT_TRUE(v.autoLocate());
    BlobInterface blob(*v.getBlob(), false);
    ASSERT_EQ(blob.write(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                         static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
  }

  std::string dir;
};

std::string headerOf(const std::string& out, const std::string& name) {
  size_t at = out.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  at += name.size() + 4;
  return out.substr(at, out.find("\r\n", at) - at);
}

std::string bodyOf(const std::string& out) {
  size_t at = out.find("\r\n\r\n");
  return at == std::string::npos ? "" : out.substr(at + 4);
}

TEST_F(RestOutgoing, ByteXMLAndFileBodies) {
  const char* name;
  int code;
  // A BYTE result streamed with the negotiated image type.
  std::string out = answer(
      {T::Byte()}, [&](WSRestOperation& op) { setBytes(op.getOutputField(0, name), std::string("\x89PNG\0\x1a", 6)); },
      [](WSRestResponseWriter& w) { return w.processOutgoingBody(0, "image/png", 200, "OK"); }, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(headerOf(out, "Content-Type"), "image/png");
  EXPECT_EQ(bodyOf(out), std::string("\x89PNG\0\x1a", 6));

  // A record as the XML element named after the result.
  out = answer(
      {T::Record({{"k", T::Int()}, {"s", T::String()}})},
      [&](WSRestOperation& op) {
        FieldInterface v = op.getOutputField(0, name);
        FieldInterface k = v.createRecordMember(0);
        k.assignString("5");
        k.destroy();
        FieldInterface s = v.createRecordMember(1);
        s.assignString("a<b");
        s.destroy();
      },
      [](WSRestResponseWriter& w) { return w.processOutgoingBody(0, "application/xml", 200, "OK"); }, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(statusLine(out), "HTTP/1.1 200 OK");
  EXPECT_NE(bodyOf(out).find("<rv0><k>5</k><s>a&lt;b</s></rv0>"), std::string::npos) << out;

  // A file result: typed by its extension, inline with its name; without
  // an extension, the negotiated type.
  for (const char* file : {"report.pdf", "report"}) {
    std::string path = dir + "/" + file;
    std::ofstream(path) << "PDF";
    out = answer(
        {T::String().attr("wsattachment")}, [&](WSRestOperation& op) { op.getOutputField(0, name).assignString(path.c_str()); },
        [](WSRestResponseWriter& w) { return w.processOutgoingBody(0, "application/x-report", 200, "OK"); }, code);
    EXPECT_EQ(code, 0) << file;
    EXPECT_EQ(headerOf(out, "Content-Type"),
              std::strchr(file, '.') ? NWXLib::GetMimeTypeFromExtension("pdf") : "application/x-report")
        << out;
    EXPECT_EQ(headerOf(out, "Content-Disposition"), std::string("inline; filename=\"") + file + "\"") << out;
    EXPECT_EQ(bodyOf(out), "PDF");
  }

  // Results that cannot be written: a file result without a file, and one
  // whose file is gone, are the service's fault.
  for (const char* path : {static_cast<const char*>(nullptr), "/nonexistent/report.pdf"}) {
    out = answer(
        {T::String().attr("wsattachment")},
        [&](WSRestOperation& op) {
          if (path) op.getOutputField(0, name).assignString(path);
        },
        [](WSRestResponseWriter& w) { return w.processOutgoingBody(0, "application/pdf", 200, "OK"); }, code);
    EXPECT_EQ(code, -32);
    EXPECT_EQ(statusLine(out), "HTTP/1.1 500 Cannot serialize field") << (path ? path : "NULL");
  }
}

TEST_F(RestOutgoing, TwoOrMoreResultsAsFormData) {
  const char* name;
  int code;
  std::string file = dir + "/notes.txt";
  std::ofstream(file) << "file body";
  std::string out = answer(
      {T::Record({{"k", T::Int()}}).attr("wsmedia", "application/json"), T::String().attr("wsmedia", "text/*"),
       T::Byte().attr("wsmedia", "image/png"), T::Record({{"k", T::Int()}}).attr("wsmedia", "application/xml"),
       T::String().attr("wsattachment").attr("wsname", "doc")},
      [&](WSRestOperation& op) {
        for (int i : {0, 3}) {
          FieldInterface k = op.getOutputField(i, name).createRecordMember(0);
          k.assignString(i ? "2" : "1");
          k.destroy();
        }
        // The delimiter line of the fixed default boundary, inside a text.
        op.getOutputField(1, name).assignString("x,y\r\n--MIME_boundary--\r\nz");
        setBytes(op.getOutputField(2, name), "\x89PNG");
        op.getOutputField(4, name).assignString(file.c_str());
      },
      [](WSRestResponseWriter& w) { return w.processOutgoingMultipart(200, "OK"); }, code);
  ASSERT_EQ(code, 0);
  EXPECT_NE(headerOf(out, "Content-Type").find("multipart/form-data; boundary="), std::string::npos) << out;
  std::string saved = dir + "/multipart";
  std::ofstream(saved, std::ios::binary) << out;
  const char* script =
      "import email,sys\n"
      "data=open(sys.argv[1],'rb').read()\n"
      "head,body=data.split(b'\\r\\n\\r\\n',1)\n"
      "ct=[l for l in head.split(b'\\r\\n') if l.lower().startswith(b'content-type:')][0]\n"
      "msg=email.message_from_bytes(ct+b'\\r\\n\\r\\n'+body)\n"
      "assert msg.is_multipart() and not msg.defects, msg.defects\n"
      "for p in msg.get_payload():\n"
      "  print(p.get_param('name',header='content-disposition'), p.get_filename(), p.get_content_type(),"
      " p.get_payload(decode=True))\n";
  std::ofstream(dir + "/parse.py") << script;
  std::string parsed = nwxtest::run("python3 '" + dir + "/parse.py' '" + saved + "' 2>&1");
  EXPECT_EQ(parsed,
            "rv0 None application/json b'{\"k\":1}'\n"
            "rv1 None text/plain b'x,y\\r\\n--MIME_boundary--\\r\\nz'\n"
            "rv2 None image/png b'\\x89PNG'\n"
            "rv3 None text/xml b'<?xml version=\"1.0\"?><rv3><k>2</k></rv3>'\n"
            "doc notes.txt " + std::string(NWXLib::GetMimeTypeFromExtension("txt")) + " b'file body'\n")
      << out;
}

// The parser's reason for a refused body goes into a UTF-8 answer and a SOAP
// fault: bounded, and never ending inside a UTF-8 sequence (libxml2 cuts a
// long message at a fixed byte count, wherever that falls).
TEST(RestIncomingReason, BoundedAndNeverCutInsideACharacter) {
  using webservice::HTTPServer;
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Invalid XML document: Start tag expected\n", "Start tag expected"},
      {"name a\xC3", "name a"},                   // a two-byte sequence cut after its lead
      {"name \xE2\x82", "name "},                 // a three-byte one cut after two
      {"name \xE2\x82\xAC", "name \xE2\x82\xAC"},  // whole: kept
      {"name \xF0\x9F\x98", "name "},
  };
  for (const Case& c : cases) EXPECT_EQ(HTTPServer::XMLReason(c.in.c_str()), c.out) << c.in;
  std::string longText(5000, 'a');
  longText[1023] = '\xC3';
  longText[1024] = '\xA9';
  EXPECT_EQ(HTTPServer::XMLReason(longText.c_str()), std::string(1023, 'a'));
}
