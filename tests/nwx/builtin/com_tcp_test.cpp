// com.TcpRequest and com.TcpResponse, called as the interpreter calls them,
// against tests/nwx/fixtures/com_tcp_peer.py on 127.0.0.1 (plain and TLS with
// the test PKI): what the peer received, what the program reads back, the
// refusals and the transport failures.
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NWXLibClass.h"
#include "builtin/com/COMLibrary.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "impl/Qbx_Security.h"
#include "myBlob.h"
#include "myPCode.h"
#include "../nwx_test_util.h"
#include "../python_peer.h"
#include "com_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::Handler;

extern "C" {
int StaxWriter_X_startDocument(int);
int StaxWriter_X_startElement(int);
int StaxWriter_X_characters(int);
int StaxWriter_X_endDocument(int);
int TcpRequest_C_Create(int);
#define R(name) int TcpRequest_X_##name(int);
R(setKeepConnection) R(setTimeOut) R(setConnectionTimeOut) R(setMaximumResponseLength) R(doRequest)
R(doTextRequest) R(doXmlRequest) R(doDataRequest) R(getResponse) R(getAsyncResponse) R(beginXmlRequest)
R(endXmlRequest)
#undef R
int TcpResponse_X_getXmlResponse(int);
int TcpResponse_X_getTextResponse(int);
int TcpResponse_X_getDataResponse(int);
int TcpResponse_X_beginXmlResponse(int);
int TcpResponse_X_endXmlResponse(int);
int StaxReader_X_next(int);
int StaxReader_X_getEventType(int);
int _DOMDocument_C_Create(int);
int _DOMDocument_X_loadFromString(int);
int _DOMDocument_X_saveToString(int);
}

namespace {

std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// A BYTE located in memory, pushed as an argument by value of its locator.
struct Byte {
  MyLocator* loc = nullptr;
  explicit Byte(bool located = true) {
    myloc_create(&loc, 0);
    if (located) myloc_locateInMemory(&loc, 1);
  }
  ~Byte() { myloc_unref(&loc); }
  Arg arg() {
    return Arg(std::function<void()>([this] { qbx_pushMyByteP(loc); }));
  }
  void set(const std::string& bytes) { myloc_putData(loc, 0, bytes.data(), static_cast<int>(bytes.size())); }
  std::string content() {
    char* buffer = nullptr;
    int size = 0;
    myloc_getBuffer(loc, &buffer, &size);
    return myloc_isNull(loc) ? "NULL" : std::string(buffer ? buffer : "", static_cast<size_t>(size));
  }
};

class ComTcp : public ::testing::Test {
 public:
  std::vector<MyObject*> held;
  std::map<std::string, std::unique_ptr<nwxtest::PythonPeer>> peers;
  void SetUp() override {
    myStack_init();
    comtest::registerClasses();
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    static bool started = false;
    if (!started) {
      qbxlib_init(1);
      started = true;
    }
    ASSERT_EQ(webservice::NWXLib::Initialize(), 1);
  }
  void TearDown() override {
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    peers.clear();
    webservice::NWXLib::Terminate();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
  }
  MyObject* keep(MyObject* o) {
    if (o) held.push_back(o);
    return o;
  }
  MyObject* object(Handler h, const std::vector<Arg>& args) { return keep(qbxtest::callObject(h, args)); }
  // The URL of a peer in a mode (started once per test).
  std::string url(const std::string& mode, const std::vector<std::string>& tls = {}) {
    std::string key = mode + (tls.empty() ? "" : tls[0]);
    auto& peer = peers[key];
    std::vector<std::string> args = {mode};
    args.insert(args.end(), tls.begin(), tls.end());
    if (!peer) peer.reset(new nwxtest::PythonPeer("com_tcp_peer.py", args));
    EXPECT_GT(peer->port, 0);
    return (tls.empty() ? "tcp://127.0.0.1:" : "tcps://localhost:") + std::to_string(peer->port);
  }
  MyObject* request(const std::string& target) {
    MyObject* r = object(TcpRequest_C_Create, {target});
    EXPECT_NE(r, nullptr);
    // Bounds the waits of a failing test; the peers answer at once.
    callOutcome(TcpRequest_X_setTimeOut, {r, 60});
    return r;
  }
  MyObject* response(MyObject* r) { return object(TcpRequest_X_getResponse, {r}); }
  // Sends through a body method and answers the peer's reply as text.
  std::string exchange(const std::string& target, Handler send, const std::vector<Arg>& body) {
    MyObject* r = request(target);
    std::vector<Arg> args = {r};
    args.insert(args.end(), body.begin(), body.end());
    qbxtest::Outcome sent = callOutcome(send, args);
    EXPECT_EQ(sent.raised, "") << sent.detail;
    EXPECT_EQ(sent.status, 0);
    MyObject* resp = response(r);
    if (!resp) return "(no response)";
    qbxtest::Outcome got = callOutcome(TcpResponse_X_getTextResponse, {resp});
    EXPECT_EQ(got.raised, "") << got.detail;
    return got.result;
  }
};

TEST_F(ComTcp, CreateTakesOnlyTcpAndTcps) {
  int before = _qbxComPool_TcpRequest()->allocCount - _qbxComPool_TcpRequest()->freeCount;
  for (const char* text : {"http://127.0.0.1:1/", "https://127.0.0.1:1/", "ftp://127.0.0.1/x", ""}) {
    SCOPED_TRACE(text);
    qbxtest::Outcome o = callOutcome(TcpRequest_C_Create, {text});
    EXPECT_EQ(o.result, "NULL");
    EXPECT_EQ(o.raised, "-15548");
  }
  EXPECT_EQ(_qbxComPool_TcpRequest()->allocCount - _qbxComPool_TcpRequest()->freeCount, before);
  for (const char* text : {"tcp://127.0.0.1:1", "tcps://localhost:1"}) {
    qbxtest::Outcome o = callOutcome(TcpRequest_C_Create, {text});
    EXPECT_EQ(o.result, "object") << text;
    EXPECT_EQ(o.status, 0);
  }
}

// What the peer received, in hex, and that it then saw the end of stream.
TEST_F(ComTcp, BodiesReachThePeerAsTheyAre) {
  std::string echo = url("echo");
  // The STRING's bytes unchanged: no conversion, no terminator.
  EXPECT_EQ(exchange(echo, TcpRequest_X_doTextRequest, {"caf\xe9"}), "636166e9:eof");
  EXPECT_EQ(exchange(echo, TcpRequest_X_doRequest, {}), ":eof");
  Byte data;
  data.set(std::string("a\0b", 3));
  EXPECT_EQ(exchange(echo, TcpRequest_X_doDataRequest, {data.arg()}), "610062:eof");
  // More than one 65535-byte block.
  std::string big(150000, 'x');
  big[70000] = 'y';
  data.set(big);
  std::string reply = exchange(echo, TcpRequest_X_doDataRequest, {data.arg()});
  ASSERT_EQ(reply.size(), big.size() * 2 + 4);
  EXPECT_EQ(unhex(reply.substr(0, reply.size() - 4)), big);
  // A document in its own encoding (UTF-8 when it declares none).
  MyObject* doc = object(_DOMDocument_C_Create, {});
  ASSERT_NE(doc, nullptr);
  callOutcome(_DOMDocument_X_loadFromString, {doc, "<r>\xc3\xa9</r>"});
  reply = exchange(echo, TcpRequest_X_doXmlRequest, {doc});
  EXPECT_NE(unhex(reply.substr(0, reply.size() - 4)).find("<r>\xc3\xa9</r>"), std::string::npos) << reply;
}

// A message written event by event through the writer beginXmlRequest
// returns (UTF-8, no charset), ended by endXmlRequest; the writer is refused
// when it is missing.
TEST_F(ComTcp, XmlMessageWrittenThroughAStaxWriter) {
  MyObject* r = request(url("echo"));
  MyObject* w = object(TcpRequest_X_beginXmlRequest, {r});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(callOutcome(StaxWriter_X_startDocument, {w, "", "", -1}).raised, "");
  EXPECT_EQ(callOutcome(StaxWriter_X_startElement, {w, "d"}).raised, "");
  EXPECT_EQ(callOutcome(StaxWriter_X_characters, {w, "caf\xc3\xa9 & x"}).raised, "");
  EXPECT_EQ(callOutcome(StaxWriter_X_endDocument, {w}).raised, "");
  qbxtest::Outcome o = callOutcome(TcpRequest_X_endXmlRequest, {r, w});
  EXPECT_EQ(o.raised, "") << o.detail;
  EXPECT_EQ(o.status, 0);
  MyObject* resp = response(r);
  ASSERT_NE(resp, nullptr);
  std::string reply = qbxtest::call1(TcpResponse_X_getTextResponse, {resp});
  ASSERT_GE(reply.size(), 4u);
  EXPECT_EQ(unhex(reply.substr(0, reply.size() - 4)), "<?xml version=\"1.0\"?><d>caf\xc3\xa9 &amp; x</d>");
  EXPECT_EQ(reply.substr(reply.size() - 4), ":eof");
  EXPECT_EQ(callOutcome(TcpRequest_X_endXmlRequest, {request(url("echo")), Arg::null()}).raised, "-15535");
}

// With keep connection on the peer finds the end of the message by its
// length prefix and sees no end of stream.
TEST_F(ComTcp, KeptConnectionSendsNoEndOfStream) {
  MyObject* r = request(url("keep"));
  EXPECT_EQ(callOutcome(TcpRequest_X_setKeepConnection, {r, 1}).status, 0);
  Byte data;
  data.set(std::string("\0\0\0\4ping", 8));
  EXPECT_EQ(callOutcome(TcpRequest_X_doDataRequest, {r, data.arg()}).raised, "");
  MyObject* resp = response(r);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(qbxtest::call1(TcpResponse_X_getTextResponse, {resp}), "ping:open");
}

// The reading methods against peers that answer in different ways: result,
// STATUS and the error raised.
TEST_F(ComTcp, ReadingTheAnswer) {
  struct Row {
    const char* mode;
    Handler read;  // null: getDataResponse into a BYTE holding "old"
    std::string result;
    const char* raised;
    const char* again = "-15560";  // a second read: consumed (an open stream after a failed parse)
  } rows[] = {
      {"three", TcpResponse_X_getTextResponse, "abc", ""},
      {"three", nullptr, "abc", ""},
      {"nul", TcpResponse_X_getTextResponse, "ab", ""},  // a STRING ends at its first NUL
      {"nul", nullptr, std::string("ab\0cd", 5), ""},
      {"xml", TcpResponse_X_getXmlResponse, "object", ""},
      {"silent", TcpResponse_X_getTextResponse, "", "-15564"},
      {"silent", TcpResponse_X_getXmlResponse, "NULL", "-15564"},
      {"silent", nullptr, "old", "-15564"},  // the BYTE keeps its value
      {"three", TcpResponse_X_getXmlResponse, "NULL", "-15550", "-15563"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + (row.read ? "" : " BYTE"));
    MyObject* r = request(url(row.mode));
    ASSERT_EQ(callOutcome(TcpRequest_X_doRequest, {r}).raised, "");
    MyObject* resp = response(r);
    ASSERT_NE(resp, nullptr);
    qbxtest::Outcome o;
    Byte data;
    if (row.read) {
      o = callOutcome(row.read, {resp});
    } else {
      data.set("old");
      o = callOutcome(TcpResponse_X_getDataResponse, {resp, data.arg()});
      o.result = data.content();
    }
    EXPECT_EQ(o.raised, row.raised) << o.detail;
    EXPECT_EQ(o.result, row.result);
    if (!*row.raised) { EXPECT_EQ(o.status, 0); }
    if (std::string(row.raised) == "-15550") { EXPECT_NE(o.detail, "") << "the parser's text"; }
    // The body is read once.
    EXPECT_EQ(callOutcome(TcpResponse_X_getTextResponse, {resp}).raised, row.again);
  }
}

TEST_F(ComTcp, RefusalsAndStates) {
  std::string echo = url("echo");
  MyObject* r = request(echo);
  Byte located;
  Byte never(false);
  struct Row {
    Handler h;
    std::vector<Arg> args;
    const char* result;
    const char* raised;
  } rows[] = {
      {TcpRequest_X_getResponse, {r}, "NULL", "-15556"},  // nothing sent
      {TcpRequest_X_doTextRequest, {r, ""}, "", "-15535"},
      {TcpRequest_X_doXmlRequest, {r, Arg::null()}, "", "-15535"},
      {TcpRequest_X_doDataRequest, {r, located.arg()}, "", "-15535"},  // located, NULL value
      {TcpRequest_X_doDataRequest, {r, never.arg()}, "", "-15535"},
      {TcpRequest_X_doRequest, {r}, "", ""},
      {TcpRequest_X_doTextRequest, {r, "again"}, "", "-15558"},  // already sent
      {TcpResponse_X_getDataResponse, {Arg::null(), located.arg()}, "", "-8083"},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    SCOPED_TRACE(i);
    qbxtest::Outcome o = callOutcome(rows[i].h, rows[i].args);
    EXPECT_EQ(o.result, rows[i].result);
    EXPECT_EQ(o.raised, rows[i].raised);
  }
  MyObject* resp = response(r);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(callOutcome(TcpResponse_X_getDataResponse, {resp, never.arg()}).raised, "-15535");
  // A NULL but located BYTE is filled.
  EXPECT_EQ(callOutcome(TcpResponse_X_getDataResponse, {resp, located.arg()}).raised, "");
  EXPECT_EQ(located.content(), ":eof");
  // BYTE values in files the system refuses: nothing to read, no room to write.
  MyLocator* full = nullptr;
  myloc_create(&full, 0);
  myloc_locateInFile(&full, 1, "/dev/full");
  Arg fullArg(std::function<void()>([&full] { qbx_pushMyByteP(full); }));
  MyObject* three = request(url("three"));
  callOutcome(TcpRequest_X_doRequest, {three});
  qbxtest::Outcome o = callOutcome(TcpResponse_X_getDataResponse, {response(three), fullArg});
  EXPECT_EQ(o.raised, "-15566");
  EXPECT_EQ(o.detail, "Unable to write BYTE data");
  myloc_unref(&full);
  std::string dir = qbxtest::tempDir();
  MyLocator* gone = nullptr;
  myloc_create(&gone, 0);
  myloc_locateInFile(&gone, 1, (dir + "/data.bin").c_str());
  myloc_setNotNull(gone);
  Arg goneArg(std::function<void()>([&gone] { qbx_pushMyByteP(gone); }));
  o = callOutcome(TcpRequest_X_doDataRequest, {request(echo), goneArg});
  EXPECT_EQ(o.raised, "-15566");
  EXPECT_EQ(o.detail, "Unable to read BYTE data");
  myloc_unref(&gone);
  nwxtest::run("rm -rf '" + dir + "'");
  // After the response the request sends again, on a new connection.
  EXPECT_EQ(callOutcome(TcpRequest_X_doTextRequest, {r, "x"}).raised, "");
  EXPECT_EQ(qbxtest::call1(TcpResponse_X_getTextResponse, {response(r)}), "78:eof");
}

TEST_F(ComTcp, TimeOutsLimitsAndFailures) {
  // A peer that never answers: polling gives NULL with STATUS 0, reading
  // runs into the time-out.
  MyObject* r = request(url("hold"));
  callOutcome(TcpRequest_X_setTimeOut, {r, 1});
  ASSERT_EQ(callOutcome(TcpRequest_X_doTextRequest, {r, "x"}).raised, "");
  qbxtest::Outcome o = callOutcome(TcpRequest_X_getAsyncResponse, {r});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.raised, "");
  MyObject* resp = response(r);
  ASSERT_NE(resp, nullptr);
  o = callOutcome(TcpResponse_X_getTextResponse, {resp});
  EXPECT_EQ(o.raised, "-15553");
  EXPECT_NE(o.detail, "");
  // A limit of 0 KiB refuses any answer.
  r = request(url("three"));
  callOutcome(TcpRequest_X_setMaximumResponseLength, {r, 0});
  callOutcome(TcpRequest_X_doRequest, {r});
  o = callOutcome(TcpResponse_X_getTextResponse, {response(r)});
  EXPECT_EQ(o.raised, "-15553");
  EXPECT_EQ(o.detail, "TCP received more data as expected.");
  // Nobody listening: the connection fails when the message is sent.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  r = request("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  callOutcome(TcpRequest_X_setConnectionTimeOut, {r, 30});
  o = callOutcome(TcpRequest_X_doTextRequest, {r, "x"});
  EXPECT_EQ(o.raised, "-15553");
  EXPECT_NE(o.detail, "");
  close(s);
}

// tcps: the server is checked against the test CA.
TEST_F(ComTcp, TlsPeer) {
  std::string pki = nwxtest::testPki(QBX_TEST_BINARY_DIR, QBX_TEST_SOURCE_DIR);
  ASSERT_EQ(Qbx_SecureSocketInitialize("SSLv23"), 1);
  ASSERT_EQ(SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()),
                                          (pki + "/root.pem").c_str(), nullptr),
            1);
  EXPECT_EQ(exchange(url("echo", {pki + "/good.pem", pki + "/good.key"}), TcpRequest_X_doTextRequest, {"ping"}),
            "70696e67:eof");
  // A server whose certificate names another host is refused.
  MyObject* r = request(url("echo", {pki + "/wrong.pem", pki + "/wrong.key"}));
  qbxtest::Outcome o = callOutcome(TcpRequest_X_doTextRequest, {r, "ping"});
  EXPECT_EQ(o.raised, "-15553");
  Qbx_SecureSocketTerminate();
}

// Streamed XML: a reader on the body, kept readable when the program lets go
// of the response first, and the failures by what the peer sent.
TEST_F(ComTcp, XmlReaderOnTheAnswer) {
  auto live = [] { return _qbxComPool_TcpResponse()->allocCount - _qbxComPool_TcpResponse()->freeCount; };
  int before = live();
  MyObject* r = request(url("xml"));
  ASSERT_EQ(callOutcome(TcpRequest_X_doRequest, {r}).raised, "");
  MyObject* resp = qbxtest::callObject(TcpRequest_X_getResponse, {r});
  MyObject* reader = object(TcpResponse_X_beginXmlResponse, {resp});
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(callOutcome(TcpResponse_X_beginXmlResponse, {resp}).raised, "-15563") << "the body is open";
  myobj_release(resp);  // the reader keeps the response alive
  EXPECT_EQ(live(), before + 1);
  EXPECT_EQ(callOutcome(StaxReader_X_next, {reader}).raised, "");
  EXPECT_EQ(qbxtest::call1(StaxReader_X_getEventType, {reader}), "START_ELEMENT");
  for (MyObject* o : held) myobj_release(o);
  held.clear();
  EXPECT_EQ(live(), before) << "releasing the readers released the responses";

  struct Row {
    const char* mode;
    const char* raised;
  } rows[] = {{"three", ""}, {"silent", "-15550"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    MyObject* q = request(url(row.mode));
    ASSERT_EQ(callOutcome(TcpRequest_X_doRequest, {q}).raised, "");
    MyObject* p = response(q);
    qbxtest::Outcome o = callOutcome(TcpResponse_X_beginXmlResponse, {p});
    EXPECT_EQ(o.result, "object") << "the reader is returned even when it failed";
    if (*row.raised) {
      EXPECT_TRUE(o.raised == "-15550" || o.raised == "-15599") << o.raised;
    } else {
      EXPECT_EQ(o.raised, "");
      EXPECT_EQ(o.status, 0);
    }
  }
  // endXmlResponse closes the reader and ends the body.
  MyObject* q = request(url("xml"));
  callOutcome(TcpRequest_X_doRequest, {q});
  MyObject* p = response(q);
  MyObject* open = object(TcpResponse_X_beginXmlResponse, {p});
  EXPECT_EQ(callOutcome(TcpResponse_X_endXmlResponse, {p, Arg::null()}).raised, "-15535");
  qbxtest::Outcome o = callOutcome(TcpResponse_X_endXmlResponse, {p, open});
  EXPECT_EQ(o.raised, "") << o.detail;
  EXPECT_EQ(o.status, 0);
}

}  // namespace
