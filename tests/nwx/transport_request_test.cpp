// Request and response factory and pair: the factory's choice by scheme and
// configuration, the error record, and the shared connection's references
// when either side goes first or the request is sent again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Converter.h"
#include "TransportLib.h"
#include "http/HTTPRequest.h"
#include "net/Configuration.h"
#include "net/NetConnection.h"
#include "net/Request.h"
#include "net/TCPRequest.h"
#include "net/URL.h"

using namespace transport;

namespace requesttest {

// A connection that records what the pair asked of it; the concrete HTTP
// and TCP connections build on the same base.
struct Recorder {
  // One recorder serves a connection and its clones, so the totals cover both. It must outlive
  // them, because even the destructor writes to it.
  int connects = 0, finishes = 0, initResponses = 0, updates = 0, clones = 0, deleted = 0;
};

class RecordingConnection : public NetConnection {
 public:
  RecordingConnection(URL* url, Recorder* r) : NetConnection(url), rec(r) {}
  // Copies the recorder pointer, not the counts: a clone reports to the same recorder as its
  // source, and its deletion is counted there too.
  RecordingConnection(const RecordingConnection& o) : NetConnection(o), rec(o.rec) {}
  ~RecordingConnection() override { rec->deleted++; }
  void initResponse() override { rec->initResponses++; }
  void updateProperties() override { rec->updates++; }
  void connect() override { rec->connects++; }
  void close() override {}
  void finish(bool) override { rec->finishes++; }
  NetConnection* clone() const override {
    rec->clones++;
    return new RecordingConnection(*this);
  }
  bool hasResponse() const override { return false; }
  Recorder* rec;
};

// The stream methods are stubs that move no bytes, so what the tests count comes from the base
// classes' handling of the connection, not from traffic.
class PlainRequest : public Request {
 public:
  using Request::Request;
  int writeToStream(const unsigned char*, unsigned) override { return -1; }
  bool beginStream(const char*, const char*) override { return true; }
  bool endStream() override { return true; }
  Response* getResponse(bool) override;
};

class PlainResponse : public Response {
 public:
  using Response::Response;
  int readFromStream(unsigned char*, unsigned) override { return 0; }
  // An assignment, not a comparison: it sets the base class flag and answers true. endStream does
  // the same for its own flag.
  bool beginStream(const char*, const char*) override { return streamBegun = true; }
  bool endStream() override { return streamEnded = true; }
};

// Defined here because it needs the complete PlainResponse. The caller owns the result, and the
// tests delete it themselves.
Response* PlainRequest::getResponse(bool) { return new PlainResponse(this); }

URL* target() { return URL::Create("http://127.0.0.1:8/x", true, true, nullptr); }

// Request paths are decoded into the locale character set.
class TransportRequest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ConverterDefaultInitialize("UTF-8")); }
  void TearDown() override { ConverterDefaultFinalize(); }
};

TEST_F(TransportRequest, ErrorRecordKeepsCodeAndCopiesText) {
  NetErrors e;
  EXPECT_EQ(e.code, NetErrors::NoError);
  EXPECT_STREQ(e.getMessage(), "");
  std::string text = "connection refused";
  e.setLastError(NetErrors::ConnectionError, text.c_str());
  // Changing the source afterwards shows that the record holds its own copy: the message must
  // still start with "c".
  text[0] = 'X';
  EXPECT_EQ(e.code, 11);
  EXPECT_STREQ(e.getMessage(), "connection refused");
  // Without a text argument the earlier message is cleared, so an old text cannot stay beside a
  // new code.
  e.setLastError(NetErrors::InvalidArgument);
  EXPECT_EQ(e.code, 10);
  EXPECT_STREQ(e.getMessage(), "");
}

TEST_F(TransportRequest, EitherSideMayGoFirstAndTheLastDeletesTheConnection) {
  for (bool requestFirst : {true, false}) {
    Recorder rec;
    auto* request = new PlainRequest(new RecordingConnection(target(), &rec));
    request->setReadWriteTimeOut(7);
    request->setConnectionTimeOut(3);
    request->setMaximumResponseLength(-1);
    EXPECT_EQ(request->connection->readWriteTimeout, 7);
    EXPECT_EQ(request->connection->connectionTimeout, 3);
    EXPECT_EQ(rec.updates, 2);  // read/write time-out and length apply at once
    EXPECT_STREQ(request->getURL()->getHost(), "127.0.0.1");
    EXPECT_EQ(request->getConfig(), nullptr);
    Response* response = request->getResponse(false);
    EXPECT_EQ(rec.initResponses, 1);
    EXPECT_EQ(request->response, response);
    // One reference is held by the request and one by the response; the connection goes when the
    // second is dropped.
    EXPECT_EQ(request->connection->count, 2);
    if (requestFirst) {
      delete request;
      // The departing request clears the response's back pointer, so the response never follows a
      // dangling one.
      EXPECT_EQ(response->request, nullptr);
      EXPECT_EQ(rec.deleted, 0);  // the response still reads
      delete response;
    } else {
      delete response;
      EXPECT_EQ(request->response, nullptr);
      EXPECT_EQ(request->connection->count, 1);
      EXPECT_TRUE(request->doConnect());  // reusable
      delete request;
    }
    EXPECT_EQ(rec.deleted, 1);
  }
}

// The two flags on the old response decide what doConnect does with the shared connection: clone
// it, finish it or simply use it again.
TEST_F(TransportRequest, SendingAgainClonesOnlyWhileTheResponseReads) {
  struct Case {
    bool begun, ended;
    int clones, finishes;
    bool responseKeepsConnection;
  } cases[] = {
      {true, false, 1, 0, true},    // half read: the request takes a clone
      {false, false, 0, 1, false},  // never read: the rest is skipped
      {true, true, 0, 0, false},    // fully read: same connection object
  };
  for (const Case& c : cases) {
    Recorder rec;
    auto* request = new PlainRequest(new RecordingConnection(target(), &rec));
    // Kept for comparison. The object stays alive through doConnect, held by the response if a
    // clone was made and otherwise by the request.
    NetConnection* first = request->connection;
    Response* response = request->getResponse(false);
    // Sets the reading state directly instead of going through the stream methods, so each row
    // starts from an exact combination.
    response->streamBegun = c.begun;
    response->streamEnded = c.ended;
    EXPECT_TRUE(request->doConnect());
    EXPECT_EQ(rec.clones, c.clones);
    EXPECT_EQ(rec.finishes, c.finishes);
    EXPECT_EQ(rec.connects, 1);
    // Both links are cut in every case, so request and response can then be deleted independently.
    EXPECT_EQ(request->response, nullptr);
    EXPECT_EQ(response->request, nullptr);
    EXPECT_EQ(response->connection != nullptr, c.responseKeepsConnection);
    EXPECT_EQ(request->connection != first, c.clones == 1);
    delete request;
    delete response;
    // With a clone, deleting the request drops the clone and deleting the response drops the
    // original: 1 + 1 = 2. Without one, only the original is counted.
    EXPECT_EQ(rec.deleted, 1 + c.clones);
  }
}

class TransportRequestFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops any instance left from before, so configurations registered by another test cannot
    // affect the factory's choice.
    TransportLib::FreeInstance();
    TransportLib::GetInstance()->initialize(nullptr, "SSLv23", NWX_IP_ANY);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
  }
  void TearDown() override {
    ConverterDefaultFinalize();
    TransportLib::FreeInstance();
  }
};

TEST_F(TransportRequestFactory, RefusesWhatIsNoHttpOrTcpTarget) {
  // Covers a file URL, bare paths, unsupported schemes, a missing host and empty text.
  // "relative/x" is refused because no configuration has that name.
  const char* refused[] = {"file:///tmp/x.xml", "/tmp/x.xml", "relative/x", "ftp://127.0.0.1/x", "gopher://h/",
                           "http://", ""};
  EXPECT_EQ(Request::Create(nullptr), nullptr);
  for (const char* text : refused) EXPECT_EQ(Request::Create(text), nullptr) << text;
}

// The class of the request shows which one the factory chose.
TEST_F(TransportRequestFactory, ChoosesTheRequestByScheme) {
  ASSERT_TRUE(TransportLib::GetInstance()->configurationManager->createConfiguration("Svc", "https://127.0.0.1/ws"));
  struct Case {
    const char* text;
    const char* chosen;
  } cases[] = {
      {"http://127.0.0.1:8080/a", "HTTPRequest"},
      {"https://127.0.0.1/a%20b", "HTTPRequest"},  // already encoded: raw parse
      {"alias://Svc", "HTTPRequest"},
      {"Svc", "HTTPRequest"},
      {"tcp://127.0.0.1:4000", "TCPRequest"},
      {"tcps://127.0.0.1:4000", "TCPRequest"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Request> made(Request::Create(c.text));
    ASSERT_NE(made, nullptr) << c.text;
    bool http = dynamic_cast<HTTPRequest*>(made.get()) != nullptr;
    bool tcp = dynamic_cast<TCPRequest*>(made.get()) != nullptr;
    // A request of neither class gives "other", which matches no row and so fails. The std::string
    // makes this compare text rather than pointers.
    EXPECT_EQ(http ? "HTTPRequest" : tcp ? "TCPRequest" : "other", std::string(c.chosen)) << c.text;
  }
}

}  // namespace requesttest
