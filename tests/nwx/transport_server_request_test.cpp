// Server-side request and response: the state machine, forms, response
// settings and default reason phrases over a socket pair, and the loopback
// harness (tests/nwx/http_harness.h) answering curl and raw Python sockets.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Converter.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/HTTPHelper.h"
#include "http/HTTPServerConnection.h"
#include "http/HTTPServerRequestResponse.h"
#include "http_harness.h"
#include "net/Connection.h"
#include "nwx_test_util.h"
#include "pair_connection.h"

using namespace transport;

namespace serverrequesttest {

// One request fed over a socket pair, read up to its fields, with the
// request object on top.
struct Exchange {
  // Takes the server side through its steps in the order they build on each other: connection,
  // request line, header fields, then the URL completed from them. Only after that is the request
  // object made. The head of the request must therefore be readable, because a failure in these
  // steps throws out of the constructor. The body stays unread for the test to consume through rr.
  explicit Exchange(const std::string& request) : server("Server", "qbx", 32000, "127.0.0.1", 80), feed(request) {
    server.setConnection(feed.pair.get());
    server.readMethod();
    server.readHeaders();
    server.updateRequestURL();
    rr = std::make_unique<HTTPServerRequestResponse>(&server, false);
  }
  // The request object works on the server connection, so it goes first. The server must then let
  // go of the pair: members are destroyed in reverse order of declaration, so feed and its pair
  // are gone before server, which would otherwise hold a dangling pointer in its own destructor.
  ~Exchange() {
    rr.reset();
    server.setConnection(nullptr);
  }
  std::string sent() { return feed.sent(); }
  HTTPServerConnection server;
  nwxtest::FedPair feed;
  std::unique_ptr<HTTPServerRequestResponse> rr;
};

class TransportServerRequest : public ::testing::Test {
 protected:
  // The converter has to be up before the library is initialized with the same character set, and
  // TearDown undoes the two in reverse. A failed ASSERT here keeps the test body from running at
  // all.
  void SetUp() override {
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
    TransportLib::GetInstance()->initialize("UTF-8", "SSLv23", NWX_IP_ANY);
  }
  void TearDown() override {
    TransportLib::FreeInstance();
    ConverterDefaultFinalize();
  }
};

TEST_F(TransportServerRequest, StatusLinesAndDefaultReasonPhrases) {
  // A null reason asks for the default phrase. A status between 100 and 999 that has none, such as
  // 299, is still sent, with "No Message", while a reason passed in replaces the default, as for
  // 404.
  struct Case {
    int status;
    const char* reason;
    std::string line;  // "" when refused with code 10
  } cases[] = {
      {200, nullptr, "HTTP/1.1 200 OK\r\n"},
      {413, nullptr, "HTTP/1.1 413 Request Entity Too Larger\r\n"},
      {400, nullptr, "HTTP/1.1 400 Bad request\r\n"},
      {422, nullptr, "HTTP/1.1 422 Unprocessable entity\r\n"},
      {307, nullptr, "HTTP/1.1 307 Moved Temporarily\r\n"},
      {511, nullptr, "HTTP/1.1 511 Network authentication required\r\n"},
      {299, nullptr, "HTTP/1.1 299 No Message\r\n"},
      {999, nullptr, "HTTP/1.1 999 No Message\r\n"},
      {404, "Gone Fishing", "HTTP/1.1 404 Gone Fishing\r\n"},
      {99, nullptr, ""},
      {1000, "Too big", ""},
  };
  for (const Case& c : cases) {
    Exchange x("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
    // The range is checked whatever the reason: 1000 is refused although it brings its own text,
    // and 99 is refused without one.
    bool ok = x.rr->beginResponse(c.status, c.reason, "*/*", "text/plain");
    EXPECT_EQ(ok, !c.line.empty()) << c.status;
    if (!ok) {
      EXPECT_EQ(x.rr->code, NetErrors::InvalidArgument);
      // A refused status leaves the state at NEW, so the failed call has not used up the exchange.
      EXPECT_EQ(x.rr->state, HTTPServerRequestResponse::NEW);
      continue;
    }
    ASSERT_TRUE(x.rr->endResponse());
    // Only the front of the output is compared, because the response fields follow the status
    // line.
    EXPECT_EQ(x.sent().substr(0, c.line.size()), c.line);
  }
  // Every row of the table is one the lookup finds.
  int rows = 0;
  // Each comparison adds 0 or 1, so the sum is the number of statuses with a phrase of their own.
  // ReasonPhrase gives null for the others; "No Message" is put in later. Adding or dropping a
  // phrase changes the 65 below.
  for (int s = 100; s <= 999; ++s) rows += HTTPServerRequestResponse::ReasonPhrase(s) != nullptr;
  EXPECT_EQ(rows, 65);
}

TEST_F(TransportServerRequest, ResponseContentTypeAndCharset) {
  // The rows show the order of precedence. The charset is the one set for the response, else that
  // of the request, else us-ascii. The type is the Content-Type set by the program, else the
  // default handed to beginResponse, here text/plain.
  struct Case {
    const char* programType;
    const char* responseCharset;
    const char* request;
    std::string expected;
  } cases[] = {
      {"application/json", "ISO-8859-1", "text/plain; charset=UTF-16", "application/json; charset=ISO-8859-1"},
      {"application/json", nullptr, "text/plain; charset=UTF-16", "application/json; charset=UTF-16"},
      // A request without Content-Type reads as us-ascii text.
      {"application/json", nullptr, nullptr, "application/json; charset=us-ascii"},
      {nullptr, nullptr, nullptr, "text/plain; charset=us-ascii"},
  };
  for (const Case& c : cases) {
    std::string req = "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\n";
    // A null request type leaves the field out altogether, which is not the same as sending it
    // empty.
    if (c.request) req += std::string("Content-Type: ") + c.request + "\r\n";
    Exchange x(req + "\r\nx");
    ASSERT_TRUE(x.rr->beginRequest("*/*", nullptr));
    // The one body byte is left unread; endRequest succeeds all the same, and the response can
    // begin.
    ASSERT_TRUE(x.rr->endRequest());
    if (c.programType) {
      ASSERT_TRUE(x.rr->setResponseHeader("Content-Type", c.programType));
    }
    // Null counts as not set, so the second and third rows fall through to the charset of the
    // request.
    x.rr->setResponseCharset(c.responseCharset);
    ASSERT_TRUE(x.rr->beginResponse(200, nullptr, "*/*", "text/plain"));
    ASSERT_TRUE(x.rr->endResponse());
    std::string out = x.sent();
    EXPECT_NE(out.find("\r\nContent-Type: " + c.expected + "\r\n"), std::string::npos) << out;
  }
  Exchange bad("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
  bad.rr->setResponseHeader("Content-Type", "text/html");
  EXPECT_FALSE(bad.rr->beginResponse(200, nullptr, "*/+xml", "text/xml"));
  EXPECT_STREQ(bad.rr->getMessage(), "Bad MIME in Content-Type");
}

TEST_F(TransportServerRequest, ResponseSettingsRefuseFramingFields) {
  Exchange x("GET /a HTTP/1.1\r\nHost: h\r\nCookie: sid=abc\r\n\r\n");
  // The cookie was sent as "sid" and is found as "SID", so the lookup ignores case.
  EXPECT_STREQ(x.rr->findRequestCookie("SID"), "abc");
  // Null and "" mean different things in the message column: null is a value that is accepted, ""
  // a refusal that leaves no text. The X-Split row thus also shows that the message of the refusal
  // before it does not linger. Field names are matched without regard to case, as "content-length"
  // and "SET-COOKIE" show.
  struct Case {
    const char* name;
    const char* value;
    const char* message;  // null: accepted
  } cases[] = {
      {"content-length", "5", "Content-Length cannot be set"},
      {"Transfer-Encoding", "chunked", "Transfer-Encoding cannot be set"},
      {"SET-COOKIE", "a=b", "Set-Cookie cannot be set"},
      {"X-Split", "a\r\nInjected: 1", ""},
      {"X-Fine", "ok", nullptr},
  };
  for (const Case& c : cases) {
    bool ok = x.rr->setResponseHeader(c.name, c.value);
    EXPECT_EQ(ok, c.message == nullptr) << c.name;
    if (c.message) {
      EXPECT_STREQ(x.rr->getMessage(), c.message) << c.name;
    }
  }
  // A refused version, unknown or null, does not block a later valid one. The 1.0 set here decides
  // the status line below, although the request came as HTTP/1.1.
  EXPECT_FALSE(x.rr->setResponseVersion("2.0"));
  EXPECT_FALSE(x.rr->setResponseVersion(nullptr));
  EXPECT_TRUE(x.rr->setResponseVersion("1.0"));
  // Cookies have this call of their own: the Set-Cookie field refused as a plain header above does
  // reach the wire this way.
  x.rr->setResponseCookie("sid", "new", "/", nullptr, -1, true, false);
  x.rr->setResponseAttachmentContentDisposition("r.pdf");
  // The second file name has no effect. The first one set stays, which the last two checks of this
  // test confirm.
  x.rr->setResponseAttachmentContentDisposition("other.pdf");
  ASSERT_TRUE(x.rr->beginResponse(200, nullptr, "*/*", "application/pdf"));
  ASSERT_TRUE(x.rr->endResponse());
  std::string out = x.sent();
  EXPECT_EQ(out.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("\r\nX-Fine: ok\r\n"), std::string::npos) << out;
  // A value with a line break is dropped as a whole, not sent with the break taken out.
  EXPECT_EQ(out.find("Injected"), std::string::npos) << out;
  EXPECT_NE(out.find("Set-Cookie: sid=new"), std::string::npos) << out;
  EXPECT_NE(out.find("r.pdf"), std::string::npos) << out;
  EXPECT_EQ(out.find("other.pdf"), std::string::npos) << out;
}

TEST_F(TransportServerRequest, StatesKeepTheStepsInOrder) {
  {
    Exchange x("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
    // The method decides before any body is looked for: a GET cannot open a request body, and the
    // message lists the methods that can.
    EXPECT_FALSE(x.rr->beginRequest("*/*", nullptr));
    EXPECT_STREQ(x.rr->getMessage(), "Only POST, PUT, PATCH or DELETE have bodies");
  }
  {
    // No Content-Type: text/plain in us-ascii. Response begun while the
    // request is open can be written but ends only after endRequest.
    Exchange x("POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc");
    ASSERT_TRUE(x.rr->beginRequest("*/*", nullptr));
    EXPECT_STREQ(x.rr->getRequestCharset("fallback"), "us-ascii");
    // Opening the request twice is a mistake in the order of calls, reported as InvalidArgument.
    // The request stays open and usable, as the steps below show.
    EXPECT_FALSE(x.rr->beginRequest("*/*", nullptr));
    EXPECT_EQ(x.rr->code, NetErrors::InvalidArgument);
    ASSERT_TRUE(x.rr->beginResponse(200, nullptr, "*/*", "text/plain"));
    // This state records that a response is under way while the request has not been ended.
    // Writing is allowed in it, ending is not.
    EXPECT_EQ(x.rr->state, HTTPServerRequestResponse::RESPONSE_BEFORE_END);
    EXPECT_EQ(x.rr->writeToStream(reinterpret_cast<const unsigned char*>("ok"), 2), 2);
    // The refusal loses nothing: once endRequest has run, the same call succeeds and the two bytes
    // written before are kept.
    EXPECT_FALSE(x.rr->endResponse());
    EXPECT_EQ(x.rr->code, NetErrors::InvalidArgument);
    ASSERT_TRUE(x.rr->endRequest());
    ASSERT_TRUE(x.rr->endResponse());
    // From here on the steps tried fail with NoConnection, including those that would have been
    // out of order anyway, so a closed exchange is told apart from a wrong order of calls.
    x.rr->close();
    EXPECT_FALSE(x.rr->beginRequest("*/*", nullptr));
    EXPECT_EQ(x.rr->code, NetErrors::NoConnection);
    EXPECT_FALSE(x.rr->beginResponse(200, nullptr, nullptr, nullptr));
    EXPECT_EQ(x.rr->code, NetErrors::NoConnection);
    VxmBuffer<char> b(8);
    EXPECT_FALSE(x.rr->readXFormRequest(b, false));
    EXPECT_EQ(x.rr->code, NetErrors::NoConnection);
    EXPECT_FALSE(x.rr->endRequest());
    EXPECT_EQ(x.rr->code, NetErrors::NoConnection);
  }
  // HEAD and TRACE answers carry no body, and a HEAD answer no length field
  // either (not a length of 0); a PATCH answer may carry one.
  for (const char* m : {"HEAD", "TRACE", "PATCH"}) {
    // With a length of 0 there is no body to fetch, so the response begins straight away, without
    // beginRequest and endRequest.
    Exchange x(std::string(m) + " /a HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(x.rr->beginResponse(200, nullptr, "*/*", "text/plain"));
    // The result is kept and checked later, because a refused write must not spoil the response:
    // endResponse has to succeed for all three methods.
    int n = x.rr->writeToStream(reinterpret_cast<const unsigned char*>("body"), 4);
    ASSERT_TRUE(x.rr->endResponse());
    std::string out = x.sent();
    if (std::strcmp(m, "PATCH") == 0) {
      EXPECT_EQ(n, 4);
      // The body being the last four bytes also shows that no closing chunk follows it.
      EXPECT_EQ(out.substr(out.size() - 4), "body");
    } else {
      EXPECT_EQ(n, -1) << m;
      EXPECT_STREQ(x.rr->getMessage(), "HEAD and TRACE have no bodies");
      EXPECT_EQ(out.find("body"), std::string::npos) << m;
      if (std::strcmp(m, "HEAD") == 0) {
        EXPECT_EQ(out.find("Content-Length"), std::string::npos) << out;
      }
    }
  }
}

// A client that goes away inside a chunked body: code 5 once bytes moved,
// a plain end (0) before any byte; JSON bodies read as UTF-8 by default.
TEST_F(TransportServerRequest, ClientGoneInTheBody) {
  const char* head = "POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n";
  // One complete chunk of five bytes, but no closing chunk of size 0, so the body has no proper
  // end when the client's bytes run out.
  Exchange x(std::string(head) + "5\r\nhello\r\n");
  ASSERT_TRUE(x.rr->beginRequest("*/*", nullptr));
  EXPECT_STREQ(x.rr->getRequestCharset("fallback"), "UTF-8");
  unsigned char buf[64];
  // The read returns what the chunk held, 5 bytes, rather than waiting to fill the 64 of the
  // buffer.
  EXPECT_EQ(x.rr->readFromStream(buf, sizeof buf), 5);
  EXPECT_EQ(x.rr->readFromStream(buf, sizeof buf), -1);
  EXPECT_EQ(x.rr->code, NetErrors::PeerShutdown);
  // A failed read ends the reading phase too: the state is the one a completely read request has.
  EXPECT_EQ(x.rr->state, HTTPServerRequestResponse::REQUEST_READ);

  // Gone before the first chunk: a cut body as well, never an empty one.
  Exchange y(head);
  ASSERT_TRUE(y.rr->beginRequest("*/*", nullptr));
  EXPECT_EQ(y.rr->readFromStream(buf, sizeof buf), -1);
  EXPECT_EQ(y.rr->code, NetErrors::PeerShutdown);
  // The status for the client is kept with the error code, so that a later answer can report the
  // failure.
  EXPECT_EQ(y.rr->failureStatus, 400);
}

// After a body read failed, the program's answer does not go out as if the
// body had been read: the client hears the failure's status, once.
TEST_F(TransportServerRequest, FailedBodyReadAnswersItsOwnStatus) {
  // The chunk announces 3 bytes but 4 follow: after "abc" the reader meets "d" where the line end
  // of the chunk must be.
  Exchange x("POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n");
  ASSERT_TRUE(x.rr->beginRequest("*/*", nullptr));
  unsigned char buf[64];
  // Reads until 0 or a negative result. How many bytes arrive before the fault is left open; what
  // counts is the status recorded afterwards.
  while (x.rr->readFromStream(buf, sizeof buf) > 0) {
  }
  EXPECT_EQ(x.rr->failureStatus, 400);
  // The call fails, yet it does send something: the recorded 400 in place of the program's 200. It
  // then closes the exchange, so answerFailure below finds nothing left to send and returns false.
  EXPECT_FALSE(x.rr->beginResponse(200, nullptr, "*/*", "text/plain"));
  EXPECT_EQ(x.rr->code, NetErrors::HTTPError);
  EXPECT_EQ(x.rr->state, HTTPServerRequestResponse::CLOSED);
  EXPECT_FALSE(x.rr->answerFailure());
  std::string sent = x.sent();
  EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "HTTP/1.1 400 Bad request");
  EXPECT_EQ(sent.find("200"), std::string::npos);
}

// A multipart response: the root body the program writes and its parts,
// read back by Python's email package.
TEST_F(TransportServerRequest, MultipartResponseReadsBackWithPythonEmail) {
  Exchange x("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
  // "<root>" becomes the Content-ID of the body the program writes and the start parameter of the
  // outer type, which is how a reader finds the root among the parts.
  ASSERT_TRUE(x.rr->setResponseMultipartType("related", "<root>", "resp=1"));
  EXPECT_STREQ(x.rr->getResponseMultipartType(), "related");
  HTTPMemPart* part = PartFactory::CreateHTTPStringPart("attached", 8);
  part->setHeader("Content-ID", "<att>");
  ASSERT_TRUE(x.rr->addResponsePart(part));
  // The test gives up the part right after adding it, before anything is written. It still shows
  // up in the output, so the caller need not keep a part alive until the response ends.
  Part::Destroy(part);
  // In a multipart response this type goes to the root part and to the type parameter of the outer
  // field, while the message itself is multipart/related.
  ASSERT_TRUE(x.rr->setResponseHeader("Content-Type", "text/xml"));
  ASSERT_TRUE(x.rr->beginResponse(200, nullptr, "*/*", "text/plain"));
  EXPECT_EQ(x.rr->writeToStream(reinterpret_cast<const unsigned char*>("<r/>"), 4), 4);
  ASSERT_TRUE(x.rr->endResponse());
  std::string out = x.sent();
  // The status line is cut off at the first line break, because the email parser expects to start
  // with header fields. The script uses single quotes throughout, as it is passed to the shell
  // inside double quotes.
  std::string script =
      "import sys,email\n"
      "raw=sys.stdin.buffer.read()\n"
      "m=email.message_from_bytes(raw.split(b'\\r\\n',1)[1])\n"
      "print(m.get_content_type(), m.get_param('start'), m.get_param('type'))\n"
      "for p in m.get_payload(): print(p.get_content_type(), p.get('Content-ID'), p.get_payload(decode=True))\n";
  EXPECT_EQ(nwxtest::run("python3 -c \"" + script + "\"", out),
            "multipart/related <root> text/xml\ntext/xml <root> b'<r/>'\ntext/plain <att> b'attached'\n")
      << out;
}

TEST_F(TransportServerRequest, FormFields) {
  // A decoded ampersand is doubled to keep it apart from the separators: b=x%26y becomes b=x&&y.
  // In the first POST row, Content-Length 18 ends the form one byte before its last letter, so
  // "au+lait" comes out as "au lai". A GET without a query is an empty form, not an error.
  struct Case {
    std::string request;
    bool convert;
    std::string result;  // the form text, or "!" and the message
  } cases[] = {
      {"GET /f?a=1&b=x%26y HTTP/1.1\r\nHost: h\r\n\r\n", false, "a=1&b=x&&y"},
      {"GET /f HTTP/1.1\r\nHost: h\r\n\r\n", false, ""},
      {"GET /f?a=1 HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\n\r\n", false, "!Content-Type not allowed in GET"},
      {"POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 18\r\n\r\n"
       "n=caf%C3%A9+au+lait",
       true, "n=caf\xc3\xa9 au lai"},
      {"POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\na=1", false,
       "!Bad MIME in Content-Type"},
      {"POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 4\r\n\r\na=%z",
       false, "!Decoding of query in X-WWW-Form-UrlEncoded failed"},
      {"PUT /f HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", false,
       "!Only POST or GET support form encoded requests"},
  };
  for (const Case& c : cases) {
    Exchange x(c.request);
    VxmBuffer<char> b(8);
    bool ok = x.rr->readXFormRequest(b, c.convert);
    // An empty expected result is safe to index, since a std::string yields a null character
    // there; the empty form thus takes the success branch.
    if (c.result[0] == '!') {
      EXPECT_FALSE(ok) << c.request;
      EXPECT_STREQ(x.rr->getMessage(), c.result.c_str() + 1);
    } else {
      ASSERT_TRUE(ok) << c.request << x.rr->getMessage();
      EXPECT_STREQ(b.data, c.result.c_str());
      // This holds for GET as well: reading the form counts as reading the request, whether it
      // came from the query or from the body.
      EXPECT_EQ(x.rr->state, HTTPServerRequestResponse::REQUEST_READ);
    }
  }
  // A form body over the bound is refused and marked for a 413.
  uint64_t saved = BodyLimits::maximumBodyLength;
  // The bound is shared by the whole process, so it must be put back. The checks up to that point
  // are EXPECTs, which do not leave the function when they fail.
  BodyLimits::maximumBodyLength = 1000;
  Exchange big("POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: 2000\r\n\r\n" + std::string(2000, 'a'));
  VxmBuffer<char> b(8);
  EXPECT_FALSE(big.rr->readXFormRequest(b, false));
  EXPECT_TRUE(big.rr->payloadTooLarge);
  BodyLimits::maximumBodyLength = saved;
}

// ---------------------------------------------------------------- loopback harness and curl

std::string curl(const std::string& args) { return nwxtest::run("curl -sS --max-time 60 " + args + " 2>&1"); }

TEST_F(TransportServerRequest, HarnessAnswersCurl) {
  bool saved = TransportLib::HandleAcceptEncoding;
  // The switch is process-wide and is set before the harness starts, so every request below is
  // served with it. Only EXPECTs follow, so the line restoring it is reached even after a failed
  // check.
  TransportLib::HandleAcceptEncoding = true;
  nwxtest::HttpHarness h;
  // With -v curl writes its trace to standard error, which the helper merges into the output.
  // Received header lines carry "< " in front there, so the searches below match the response and
  // not the request.
  std::string out = curl("-v '" + h.url("/echo?x=1") + "'");
  EXPECT_NE(out.find("< HTTP/1.1 200 OK"), std::string::npos) << out;
  EXPECT_NE(out.find("< Server: qbx-harness"), std::string::npos) << out;
  EXPECT_NE(out.find("method=GET proto=HTTP/1.1 keepalive=1 query=x=1 len=0"), std::string::npos) << out;

  // The answer takes the version of the request, and an HTTP/1.0 request that does not ask for it
  // gets no kept-alive connection.
  out = curl("-v --http1.0 " + h.url("/echo"));
  EXPECT_NE(out.find("< HTTP/1.0 200 OK"), std::string::npos) << out;
  EXPECT_NE(out.find("proto=HTTP/1.0 keepalive=0"), std::string::npos) << out;

  out = curl("-v -H 'Connection: close' " + h.url("/echo"));
  EXPECT_NE(out.find("keepalive=0"), std::string::npos) << out;
  EXPECT_NE(out.find("< Connection: close"), std::string::npos) << out;

  // Two requests, the first answered for a kept-alive connection (no
  // "Connection: close"). Whether the second comes on the same connection
  // is the listener's affair: it hands over one whole request, and a next
  // one on that connection is read only if it has come already.
  out = curl("-v " + h.url("/echo") + " " + h.url("/echo?second=1"));
  EXPECT_EQ(out.find("< Connection: close"), std::string::npos) << out;
  EXPECT_NE(out.find("query=second=1"), std::string::npos) << out;

  out = curl("-v --compressed -o /dev/null " + h.url("/big"));
  EXPECT_NE(out.find("< Content-Encoding: deflate"), std::string::npos) << out;  // equal weights: first listed
  // A header given with -H replaces the list curl would send for --compressed, leaving gzip as the
  // one coding on offer.
  out = curl("-v --compressed -H 'Accept-Encoding: gzip' -o /dev/null " + h.url("/big"));
  EXPECT_NE(out.find("< Content-Encoding: gzip"), std::string::npos) << out;
  // Without -v and -o the output is just the body, which curl has unpacked because of
  // --compressed.
  EXPECT_EQ(curl("--compressed -H 'Accept-Encoding: gzip' " + h.url("/big")), std::string(5000, 'z'));

  // With -d curl sends a POST with the form content type, so this runs the doubling of the decoded
  // ampersand through the whole server.
  out = curl("-d 'a=1&b=x%26y' " + h.url("/form"));
  EXPECT_EQ(out, "a=1&b=x&&y\n");

  out = curl("-I " + h.url("/echo"));
  EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << out;
  TransportLib::HandleAcceptEncoding = saved;
}

TEST_F(TransportServerRequest, HarnessReceivesUploads) {
  nwxtest::HttpHarness h;
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/qbxupXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string bin = std::string(dir) + "/bin";
  std::string big = std::string(dir) + "/big";
  // Random bytes take in line breaks, zeros and bytes above 127, so handling the content as text
  // would change its size or hash.
  nwxtest::run("head -c 3000 /dev/urandom > " + bin + "; head -c 3000000 /dev/urandom > " + big);

  std::string out = curl("-F a=1 -F f=@" + bin + " " + h.url("/parts"));
  // The peer name is "bin" and not the full path, because curl sends just the last element of it.
  EXPECT_EQ(out, "root=1\npart store=file size=3000 peer=bin private=1\n");

  out = curl("-T " + big + " -H 'Transfer-Encoding: chunked' " + h.url("/echo"));
  // The content differs on each run, so Python computes the expected hash from the same file: xor
  // with the byte, multiply, keep 32 bits. The result depends on the order of the bytes, so
  // swapped blocks would show. Its output ends in a newline, which stands for the one closing the
  // harness's line.
  std::string expected = nwxtest::run(
      "python3 -c \"import sys\nh=2166136261\nfor c in open('" + big +
      "','rb').read(): h=((h^c)*16777619)&0xffffffff\nprint(h)\"");
  EXPECT_EQ(out, "method=PUT proto=HTTP/1.1 keepalive=1 query= len=3000000 hash=" + expected) << out;
  std::system((std::string("rm -rf ") + dir).c_str());
}

TEST_F(TransportServerRequest, HarnessRefusesMalformedRequests) {
  nwxtest::HttpHarness h;
  struct Case {
    // Backslashes are doubled so that Python, not C++, turns them into line breaks. A row may be
    // an expression, as the one that builds a field of 20000 letters.
    std::string bytes;  // Python bytes literal
    std::string status;
  } cases[] = {
      {"b'POSTX /echo HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n'", "HTTP/1.1 501 Not implemented"},
      {"b'GET /echo HTTP/1.1 extra\\r\\nHost: h\\r\\n\\r\\n'", "HTTP/1.1 400 Bad request"},
      {"b'GET /echo  HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n'", "HTTP/1.1 400 Bad request"},
      {"b'GET /echo HTTP/9.9\\r\\nHost: h\\r\\n\\r\\n'", "HTTP/1.1 505 HTTP Version Not Supported"},
      {"b'GET /echo\\r\\n\\r\\n'", "HTTP/1.1 400 Bad request"},
      {"b'GET /echo HTTP/1.1\\r\\nHost: h\\r\\nBad Name: 1\\r\\n\\r\\n'", "HTTP/1.1 400 Bad request"},
      {"b'GET /echo HTTP/1.1\\r\\nHost: h\\r\\nX: ' + b'a' * 20000 + b'\\r\\n\\r\\n'",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"b'POST /echo HTTP/1.1\\r\\nHost: h\\r\\nTransfer-Encoding: gzip\\r\\n\\r\\n'", "HTTP/1.1 501 Not implemented"},
      {"b'POST /parts HTTP/1.1\\r\\nHost: h\\r\\nContent-Type: multipart/form-data; boundary=\"\"\\r\\n"
       "Content-Length: 0\\r\\n\\r\\n'",
       "HTTP/1.1 400 Bad request"},
  };
  // One Python run sends every case on its own connection.
  std::string script = "import socket\nfor b in [";
  // The answers are collected in the order of the cases and compared as one text, so the harness
  // has to go on serving after each refusal for the later lines to match.
  std::string expected;
  for (const Case& c : cases) {
    script += c.bytes + ",";
    expected += c.status + "\n";
  }
  // Just the status line of each answer is read and printed before the socket is closed.
  script += "]:\n  s=socket.create_connection(('127.0.0.1'," + std::to_string(h.port) +
            "))\n  s.sendall(b)\n  print(s.makefile('rb').readline().decode().strip())\n  s.close()\n";
  // The script goes in through standard input, so the quotes inside the cases need no escaping for
  // a shell.
  EXPECT_EQ(nwxtest::run("python3 -", script), expected);
}

}  // namespace serverrequesttest
