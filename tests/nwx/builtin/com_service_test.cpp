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
#include "handlercall.h"
#include "myPCode.h"
#include "http/HTTPHelper.h"
#include "http/HTTPServerConnection.h"
#include "http/HTTPServerRequestResponse.h"
#include "net/Connection.h"
#include "../nwx_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::Outcome;

extern "C" {
#define M(name) int HttpServiceRequest_X_##name(int);
M(getUrl) M(getUrlHost) M(getUrlPort) M(getUrlPath) M(getMethod) M(getRequestVersion) M(hasRequestKeepConnection)
M(getRequestHeader) M(getRequestHeaderCount) M(getRequestHeaderName) M(getRequestHeaderValue) M(findRequestCookie)
M(getRequestMultipartType) M(getRequestPartCount) M(readFormEncodedRequest) M(readTextRequest) M(readFileRequest) M(setResponseHeader)
M(sendResponse) M(sendTextResponse)
#undef M
}

namespace {

class ComService : public ::testing::Test {
 public:
  std::string dir;
  void SetUp() override {
    myStack_init();
    static bool registered = false;
    if (!registered) {
      registered = true;
      vm_registerClass(&HttpServiceRequest__myClass);
    }
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    static bool started = false;
    if (!started) {
      qbxlib_init(1);  // the library finds its message file under QBXDIR
      started = true;
    }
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
    transport::TCPServerListener listener(0, "127.0.0.1");
    int port = listener.getPort();
    std::string out = dir + "/curl.out";
    std::vector<std::string> argv = {"curl", "-s", "-i", "-o", out, "--max-time", "60"};
    for (std::string& a : args) {
      size_t at = a.find("PORT");
      if (at != std::string::npos) a.replace(at, 4, std::to_string(port));
      argv.push_back(a);
    }
    pid_t child = fork();
    if (child == 0) {
      std::vector<char*> v;
      for (std::string& a : argv) v.push_back(a.data());
      v.push_back(nullptr);
      execvp("curl", v.data());
      _exit(127);
    }
    {
      std::unique_ptr<transport::Connection> c(listener.accept(-1));
      c->setReadWriteTimeOut(60);
      transport::HTTPServerConnection server("Server", "qbx-test", 32000, "127.0.0.1", port);
      server.setConnection(c.get());
      server.reset();
      try {
        server.readMethod();
        server.readHeaders();
        server.updateRequestURL();
      } catch (transport::HTTPException* e) {
        ADD_FAILURE() << e->getMessage();
        delete e;
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return "";
      }
      ComObject* o = HttpServiceRequest__New();
      o->payload = new transport::HTTPServerRequestResponse(&server, false);
      myobj_retain(&o->header);
      work(&o->header);
      // The release ends the request and deletes its payload.
      myobj_release(&o->header);
      server.setConnection(nullptr);
      c->close();
    }
    int status = 0;
    waitpid(child, &status, 0);
    return qbxtest::readFile(out);
  }
};

struct Row {
  qbxtest::Handler method;
  std::vector<Arg> args;  // after the object
  std::string result;
  std::string raised;
  std::string detail;
};

void check(MyObject* self, const std::vector<Row>& rows) {
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE("row " + std::to_string(i));
    std::vector<Arg> args = {self};
    args.insert(args.end(), rows[i].args.begin(), rows[i].args.end());
    Outcome o = callOutcome(rows[i].method, args);
    EXPECT_EQ(o.result, rows[i].result);
    EXPECT_EQ(o.raised, rows[i].raised);
    if (!rows[i].detail.empty()) {
      EXPECT_EQ(o.detail, rows[i].detail);
    }
    if (rows[i].raised.empty()) {
      EXPECT_EQ(o.status, 0);
    }
  }
}

TEST_F(ComService, GettersHeadersAndTextAnswer) {
  std::string port;
  std::string seen = serve({"-H", "X-One: 1", "-H", "Cookie: k=v; s=t", "http://127.0.0.1:PORT/p/x?a=1&b&c=x%3Dy"},
                           [&](MyObject* self) {
    Outcome count = callOutcome(HttpServiceRequest_X_getRequestHeaderCount, {self});
    int n = std::stoi(count.result);
    ASSERT_GE(n, 4);
    port = callOutcome(HttpServiceRequest_X_getUrlPort, {self}).result;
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
  EXPECT_NE(seen.find("HTTP/1.1 201 Made\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("X-Good: ok\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Content-Type: text/plain"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("X-Injected"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("X-Bad"), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 5), "hello");
}

TEST_F(ComService, FormBodyIsReadOnce) {
  std::string seen = serve({"--data-binary", "a=x%26y&b=1+2", "http://127.0.0.1:PORT/f"}, [&](MyObject* self) {
    check(self, {
        {HttpServiceRequest_X_getMethod, {}, "POST", "", ""},
        {HttpServiceRequest_X_readFormEncodedRequest, {1}, "a=x&&y&b=1 2", "", ""},
        {HttpServiceRequest_X_readTextRequest, {}, "NULL", "-15555", ""},
        {HttpServiceRequest_X_sendResponse, {204, ""}, "", "", ""},
        {HttpServiceRequest_X_sendResponse, {204, ""}, "", "-15559", ""},
    });
  });
  EXPECT_EQ(seen.rfind("HTTP/1.1 204 No Content\r\n", 0), 0u) << seen;
}

// Bodies: the request's kind and the reader's verdict.
TEST_F(ComService, BodyReaders) {
  struct Case {
    std::vector<std::string> curl;
    Row read;
    std::string answer;  // start of what curl saw
  };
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
    SCOPED_TRACE(c.curl.back());
    c.curl.push_back("http://127.0.0.1:PORT/b");
    std::string seen = serve(c.curl, [&](MyObject* self) {
      check(self, {c.read, {HttpServiceRequest_X_sendTextResponse, {200, "", "done"}, "", "", ""}});
    });
    EXPECT_EQ(seen.rfind(c.answer, 0), 0u) << seen;
  }
}

// The client's file name is not used: the body goes to a server-named file in
// the private temporary folder; an empty body leaves no file.
TEST_F(ComService, FileBodyGoesToAServerNamedPrivateFile) {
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
  EXPECT_EQ(path.rfind(privateDir + "/", 0), 0u) << path;
  EXPECT_EQ(path.find("report"), std::string::npos) << path;
  EXPECT_EQ(qbxtest::readFile(path), "PDF-bytes");
  unlink(path.c_str());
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

TEST_F(ComService, NullObjectAndMissingPayload) {
  EXPECT_EQ(callOutcome(HttpServiceRequest_X_getMethod, {Arg::null()}).raised, "-8083");
  ComObject* o = HttpServiceRequest__New();
  myobj_retain(&o->header);
  Outcome r = callOutcome(HttpServiceRequest_X_readTextRequest, {&o->header});
  EXPECT_EQ(r.raised, "-15534");
  EXPECT_EQ(r.result, "NULL");
  myobj_release(&o->header);
}

}  // namespace
