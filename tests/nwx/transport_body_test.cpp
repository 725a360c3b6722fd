// HTTP body transfer: bodies read from the Python fixture
// tests/nwx/fixtures/body_server.py (length, chunked, gzip, deflate, until
// close, a gzip bomb stopped at the limit) and written to it (chunks read
// back by the fixture), framing cases fed over socket pairs, and the
// discarding of the unread rest of a body.
#include <sys/socket.h>
#include <zlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/HTTPConnection.h"
#include "http/HTTPHelper.h"
#include "http/HTTPPart.h"
#include "http/HTTPServerConnection.h"
#include "net/Connection.h"
#include "nwx_test_util.h"
#include "pair_connection.h"
#include "python_peer.h"

using namespace transport;

namespace bodytest {

// These tests check how HTTP message bodies are framed, coded, bounded and thrown away. One group
// talks over loopback TCP to a Python peer process through Client; the other feeds fixed bytes
// into one end of a socket pair through Fed and looks at what the connection reads or writes. Both
// derive from the HTTP connection class so that they can use its buffer, header and framing flags
// directly. When reading, headers must be taken in before the body, since they decide where the
// body ends. Failures are compared as message text, which lets most tests be tables of input and
// expected result.
struct BodyServer : nwxtest::PythonPeer {
  BodyServer() : PythonPeer("body_server.py") {}
};

// A client exchange: the request line and fields written by hand (the
// client connection of the transport builds on this layer).
struct Client : HTTPConnection {
  // The base class is built before the tcp member exists, so the connection is attached in the
  // constructor body once it is open, not passed to the base.
  explicit Client(int port) : HTTPConnection(CLIENT_MODE, 32000), tcp("127.0.0.1", port, NWX_IP_V4, nullptr) {
    tcp.connect(30);
    tcp.setReadWriteTimeOut(60);
    setConnection(&tcp);
    protocol = HTTPHelper::HTTP11;
  }
  ~Client() override { tcp.close(); }
  // Sends just the request line and sets the Host field; the header block goes out later, with the
  // body or the flush. A test can therefore still change protocol or codingMode after this call.
  // The line says HTTP/1.1 even when the test then sets protocol to HTTP10, which changes only how
  // the body is framed.
  void request(const std::string& method, const std::string& path) {
    std::string line = method + " " + path + " HTTP/1.1\r\n";
    buffered->send(reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size()));
    header.setHeader("Host", "127.0.0.1", nullptr);
  }
  // Reads the status line and header block; the status code.
  int response() {
    // The same object wrote the request and now reads the answer, so the state of the outgoing
    // message is dropped before any header of the response arrives.
    resetHTTP(false);
    std::string status = buffered->readLine();
    readHeaders();
    // "HTTP/1.1 " is nine characters, so for "HTTP/1.1 200 OK" the conversion starts at "200".
    return std::atoi(status.c_str() + 9);
  }
  // Reads until readBody returns 0, which marks the end of the body; errors come as exceptions and
  // lose what was collected so far. A 70001-byte body needs at least five calls with this buffer.
  std::string readAll() {
    std::string out;
    unsigned char buf[16384];
    for (unsigned n; (n = readBody(buf, sizeof buf)) > 0;) out.append(reinterpret_cast<char*>(buf), n);
    return out;
  }
  TCPClientConnection tcp;
};

// The period 251 is prime and so never lines up with power-of-two buffers: byte 4096 is 80, not 0,
// and a lost, repeated or shifted block shows up in a comparison. The fixture has to produce the
// same bytes.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// An exchange over a socket pair: the bytes the peer sent, then its close.
struct Fed : HTTPConnection {
  using Pair = nwxtest::PairConnection;
  // The HTTP side works on fds[0] and the test plays the peer on fds[1]. All input is queued here,
  // before anything reads it.
  Fed(HeaderMode mode, const std::string& bytes) : HTTPConnection(mode, 32000) {
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    // Writer and reader share one thread, so a write that blocked on a full buffer would never be
    // released. Asking for 1 MiB leaves ample room for the messages used here.
    int room = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    (void)!::write(fds[1], bytes.data(), bytes.size());
    pair = std::make_unique<Pair>(fds[0]);
    setConnection(pair.get());
    protocol = HTTPHelper::HTTP11;
  }
  ~Fed() override {
    // The pair member is destroyed before the base class, so the base must let go of its pointer
    // to it first.
    setConnection(nullptr);
    close(fds[1]);
  }
  // Closes only the peer's sending direction: the connection reads the queued bytes and then end
  // of stream, while it can still write.
  void end() { shutdown(fds[1], SHUT_WR); }
  // What this side wrote.
  std::string sent() {
    // Ends this side's output, so call it after the last write. What was written is already queued
    // at the other end; the non-blocking loop stops at end of stream or when nothing is left.
    pair->shutdown(Connection::WRITE);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fds[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  std::string readAll() {
    std::string out;
    unsigned char buf[4096];
    for (unsigned n; (n = readBody(buf, sizeof buf)) > 0;) out.append(reinterpret_cast<char*>(buf), n);
    return out;
  }
  BufferedConnection* buf() { return buffered; }
  int fds[2];
  std::unique_ptr<Pair> pair;
};

// Runs fn and returns the message of the exception it throws, or "" when it throws none.
// Exceptions are thrown as pointers to heap objects, so the handler takes ownership, and the
// returned string is built before the object is freed. Other exception types pass through to the
// test framework.
template <class Fn>
std::string failure(Fn fn) {
  try {
    fn();
  } catch (HTTPException* e) {
    std::unique_ptr<HTTPException> hold(e);
    return e->getMessage();
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    return e->getMessage();
  }
  return "";
}

}  // namespace bodytest

using bodytest::failure;

TEST(HttpBody, ReadsEveryFramingAndCodingFromTheFixture) {
  bodytest::BodyServer server;
  ASSERT_GT(server.port, 0);
  // One kept-alive connection: each body must end exactly at its framing.
  bodytest::Client c(server.port);
  // Fifteen exchanges share the connection; a body read one byte short or long would spoil the
  // next status line. The size 70001 exceeds both the read buffer and the 32000 given to the
  // connection, and "length" comes again last to show that the coded bodies left the stream in
  // step.
  for (const char* kind : {"length", "chunked", "gzip", "deflate", "length"}) {
    for (size_t n : {size_t(0), size_t(1), size_t(70001)}) {
      c.request("GET", "/" + std::string(kind) + "/" + std::to_string(n));
      c.flush();
      ASSERT_EQ(c.response(), 200) << kind << n;
      EXPECT_EQ(c.readAll(), bodytest::pattern(n)) << kind << " " << n;
    }
  }
  // Neither length nor chunks, and no until-close reading: an empty body.
  bodytest::Client d(server.port);
  d.request("GET", "/close/50000");
  d.flush();
  ASSERT_EQ(d.response(), 200);
  EXPECT_EQ(d.readAll(), "");
}

TEST(HttpBody, ReadsUntilCloseWhenAsked) {
  bodytest::BodyServer server;
  ASSERT_GT(server.port, 0);
  struct UntilClose : bodytest::Client {
    using Client::Client;
    int responseUntilClose() {
      resetHTTP(false);
      std::string status = buffered->readLine();
      // Set after the reset, so that the reset cannot clear it, and before the headers are read,
      // because that is where the framing is chosen.
      readUntilClose = true;
      readHeaders();
      return std::atoi(status.c_str() + 9);
    }
  } c(server.port);
  c.request("GET", "/close/50000");
  c.flush();
  ASSERT_EQ(c.responseUntilClose(), 200);
  EXPECT_EQ(c.readAll(), bodytest::pattern(50000));
}

TEST(HttpBody, GzipBombStopsAtTheLimit) {
  bodytest::BodyServer server;
  ASSERT_GT(server.port, 0);
  bodytest::Client c(server.port);
  c.setMaximumResponseLength(1024);  // 1 MiB of decoded bytes
  c.request("GET", "/bomb/" + std::to_string(64 << 20));
  c.flush();
  ASSERT_EQ(c.response(), 200);
  std::string got;
  // The 64 MiB body passes the limit inside readAll, so the exception leaves before got is
  // assigned.
  EXPECT_EQ(failure([&] { got = c.readAll(); }), "TCP received more data as expected.");
}

TEST(HttpBody, WritesChunksTheFixtureReadsBack) {
  bodytest::BodyServer server;
  ASSERT_GT(server.port, 0);
  std::string data = bodytest::pattern(40000);
  // The expected hash comes from a separate Python process given the same bytes, independent of
  // the code under test.
  std::string sha = nwxtest::run(
      "python3 -c 'import sys,hashlib; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest(), end=\"\")'", data);
  // The sizes are hexadecimal chunk lengths. Writes of 30000 and 10000 bytes fill the 32000-byte
  // buffer once (7d00), the flush sends the remaining 8000 (1f40), and 0 ends the body. HTTP/1.0
  // has no chunks, so its list is empty. With gzip the sizes depend on the compressor, so only the
  // prefix is fixed.
  struct Case {
    const char* protocol;
    CompressionMode coding;
    const char* sizes;
  } cases[] = {
      {HTTPHelper::HTTP11, NoCompression, "sizes=7d00,1f40,0 len=40000"},
      {HTTPHelper::HTTP10, NoCompression, "sizes= len=40000"},
      {HTTPHelper::HTTP11, GzipCompression, "sizes="},
  };
  for (auto& k : cases) {
    bodytest::Client c(server.port);
    c.request("POST", "/sink");
    c.protocol = k.protocol;
    c.codingMode = k.coding;
    c.writeBody(reinterpret_cast<const unsigned char*>(data.data()), 30000);
    c.writeBody(reinterpret_cast<const unsigned char*>(data.data()) + 30000, 10000);
    c.flush();
    // The coding was applied by the flush; it is taken off before the same object handles the
    // answer.
    c.codingMode = NoCompression;
    ASSERT_EQ(c.response(), 200);
    std::string answer = c.readAll();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(answer.rfind(k.sizes, 0), 0u) << answer;
    EXPECT_NE(answer.find("len=40000 sha=" + sha), std::string::npos) << answer;
  }
}

TEST(HttpBody, WrittenMessages) {
  {
    bodytest::Fed f(CLIENT_MODE, "");
    f.writeBody(reinterpret_cast<const unsigned char*>("0123456789"), 10);
    f.flush();
    EXPECT_EQ(f.sent(), "Content-Length: 10\r\n\r\n0123456789");
  }
  {
    bodytest::Fed f(CLIENT_MODE, "");
    f.protocol = HTTPHelper::HTTP10;
    std::string big(40000, 'b');
    f.writeBody(reinterpret_cast<const unsigned char*>(big.data()), 40000);
    // HTTP/1.0 needs the full length before the first body byte, so the buffer grows from 32000 to
    // hold everything; resetHTTP brings it back to 32000.
    EXPECT_EQ(f.getBodyCapacity(), 40000u);
    f.flush();
    f.flush();  // a second flush sends nothing more
    EXPECT_EQ(f.sent(), "Content-Length: 40000\r\n\r\n" + big);
    f.resetHTTP(false);
    EXPECT_EQ(f.getBodyCapacity(), 32000u);
  }
  {
    // A coding with no body: no coding field, length 0.
    bodytest::Fed f(CLIENT_MODE, "");
    f.codingMode = GzipCompression;
    f.flush();
    EXPECT_EQ(f.sent(), "Content-Length: 0\r\n\r\n");
  }
}

// The rejected chunk sizes include 80000000, which is 2147483648 and one more than a signed 32-bit
// integer holds, and a 17-digit number that overflows 64 bits. Without usable framing the two
// modes differ: a response can run until close, while a request has an empty body or is refused.
TEST(HttpBody, FramingCases) {
  struct Case {
    HeaderMode mode;
    const char* message;
    const char* body;     // what readBody gives
    const char* failure;  // "" none
  } cases[] = {
      {CLIENT_MODE, "Transfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\nX-Trailer: v\r\n\r\n", "hello", ""},
      {CLIENT_MODE, "Transfer-Encoding: chunked\r\n\r\n1A;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
       "abcdefghijklmnopqrstuvwxyz", ""},
      {CLIENT_MODE, "Transfer-Encoding: chunked\r\n\r\n5 ;x\r\nhello\r\n0\r\n\r\n", "hello", ""},
      {CLIENT_MODE, "Transfer-Encoding: chunked\r\n\r\nxyz\r\n", "", "Chunk size not readable."},
      {CLIENT_MODE, "Transfer-Encoding: chunked\r\n\r\n 5\r\nhello\r\n0\r\n\r\n", "", "Chunk size not readable."},
      {CLIENT_MODE, "Transfer-Encoding: chunked\r\n\r\n5x\r\nhello\r\n0\r\n\r\n", "", "Chunk size not readable."},
      {CLIENT_MODE, "Transfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n", "", "Chunk size not readable."},
      {CLIENT_MODE, "Transfer-Encoding: chunked\r\n\r\n80000000\r\n", "", "Chunk size not readable."},
      {CLIENT_MODE, "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff1\r\n", "", "Chunk size not readable."},
      {CLIENT_MODE, "Transfer-Encoding: chunked\r\n\r\n5\r\nhello!!\r\n0\r\n\r\n", "", "End of chunk is wrong."},
      {CLIENT_MODE, "Transfer-Encoding: Chunked\r\nContent-Length: 3\r\n\r\n2\r\nok\r\n0\r\n\r\n", "ok", ""},
      // Only a final chunked frames: a response is then read until close...
      {CLIENT_MODE, "Transfer-Encoding: identity\r\n\r\nall of it", "all of it", ""},
      {CLIENT_MODE, "Transfer-Encoding: chunked, identity\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       "2\r\nok\r\n0\r\n\r\n", ""},
      // ...and a request refused; other codings before chunked are not applied.
      {SERVER_MODE, "Transfer-Encoding: identity\r\n\r\nabc", "", "Transfer-Encoding not supported."},
      {SERVER_MODE, "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", "",
       "Transfer-Encoding not supported."},
      {SERVER_MODE, "Transfer-Encoding: chunked, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", "",
       "Transfer-Encoding not supported."},
      {SERVER_MODE, "Transfer-Encoding:\r\n\r\n", "", "Transfer-Encoding not supported."},
      {SERVER_MODE, "Content-Length: 3\r\n\r\nabcdef", "abc", ""},
      {SERVER_MODE, "\r\nabc", "", ""},
      {SERVER_MODE, "Content-Length: 5\r\n\r\nabc", "", "Body ended before its declared length."},
      {CLIENT_MODE, "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd", "", "Compression error."},
  };
  for (auto& k : cases) {
    bodytest::Fed f(k.mode, k.message);
    // The peer's close ends the until-close bodies and turns a short body into an error; without
    // it the reader would wait for more bytes.
    f.end();
    f.getConnection()->allowReadPeerToShutDown(true);
    std::string got;
    // Headers and body are read under one guard, so a row does not depend on which of the two
    // steps raises the refusal.
    std::string why = failure([&] {
      f.readHeaders();
      got = f.readAll();
    });
    EXPECT_EQ(why, k.failure) << k.message;
    // For rows that fail, got was never assigned, so their body column is not compared.
    if (!*k.failure) {
      EXPECT_EQ(got, k.body) << k.message;
    }
  }
}

namespace bodytest {

// One gzip member of the text.
std::string gzipped(const std::string& text) {
  z_stream z{};
  // Window bits 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer
  // instead of its own.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The bound is asked for after initialisation, so it takes the gzip wrapper into account; with
  // that much room a single deflate call with Z_FINISH completes the stream.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace bodytest

// The content coding of a request: only one known coding is decoded, and
// the decoded bytes count against the server's bound; a second member or
// bytes after the coded stream refuse the body rather than being dropped.
TEST(HttpBody, RequestContentCodings) {
  using bodytest::gzipped;
  // The bound is shared by the whole process, so it is saved here and put back at the end;
  // otherwise later tests would run with 100000.
  uint64_t bound = BodyLimits::maximumBodyLength;
  BodyLimits::maximumBodyLength = 100000;
  // The declared length is that of the coded bytes, as they travel, not of the decoded text.
  auto message = [](const std::string& coding, const std::string& body) {
    return "Content-Encoding: " + coding + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // 150000 equal bytes compress to a few hundred, far below the bound of 100000, so only counting
  // decoded bytes can refuse this body.
  std::string big(150000, 'a');
  struct Case {
    std::string message;
    std::string body;
    const char* failure;
    int status;  // of the failure, for the server's answer
  } cases[] = {
      {message("gzip", gzipped("hello")), "hello", "", 0},
      {message("x-gzip, identity", gzipped("hello")), "hello", "", 0},
      {message("identity", "plain"), "plain", "", 0},
      {message("br", "plain"), "", "Content-Encoding not supported.", 415},
      {message("gzip, gzip", gzipped(gzipped("twice"))), "", "Content-Encoding not supported.", 415},
      {message("gzip", gzipped("one") + gzipped("two")), "", "Compression error.", 400},
      {message("gzip", gzipped("one") + "tail"), "", "Compression error.", 400},
      {message("gzip", gzipped(big)), "", "TCP received more data as expected.", 0},
  };
  for (auto& k : cases) {
    bodytest::Fed f(SERVER_MODE, k.message);
    f.end();
    f.getConnection()->allowReadPeerToShutDown(true);
    std::string got;
    int status = 0;
    std::string why;
    try {
      f.readHeaders();
      got = f.readAll();
    } catch (HTTPException* e) {
      std::unique_ptr<HTTPException> hold(e);
      why = e->getMessage();
      status = HTTPServerConnection::StatusForException(e);
    } catch (ConnectionException* e) {
      std::unique_ptr<ConnectionException> hold(e);
      why = e->getMessage();
      // Exceeding the bound is a connection error, not an HTTP one, so status stays 0 and the
      // exact type is checked instead.
      EXPECT_NE(dynamic_cast<ConnectionOverflowException*>(e), nullptr) << k.message.substr(0, 40);
    }
    // Forty characters reach at most to the start of the length field's value in the gzip rows,
    // which keeps compressed bytes out of the output.
    EXPECT_EQ(why, k.failure) << k.message.substr(0, 40);
    EXPECT_EQ(status, k.status) << k.message.substr(0, 40);
    if (!*k.failure) {
      EXPECT_EQ(got, k.body) << k.message.substr(0, 40);
    }
  }
  BodyLimits::maximumBodyLength = bound;
}

// The peer never closes here, so finishing the read shows that the last chunk and its trailers end
// the body. Of the trailer fields only X-Trailer is added; those for framing and content type must
// neither replace a header nor appear as a new one.
TEST(HttpBody, TrailersAndKeepAlive) {
  bodytest::Fed f(CLIENT_MODE,
                  "Transfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n2\r\nok\r\n0\r\nX-Trailer: v\r\n"
                  "Content-Length: 999\r\nContent-Type: text/html\r\nTransfer-Encoding: gzip\r\n\r\n");
  f.setKeepAlive(true);
  f.readHeaders();
  EXPECT_TRUE(f.isKeepAlive());
  EXPECT_EQ(f.readAll(), "ok");
  bool found;
  EXPECT_STREQ(f.header.getHeader("X-Trailer", found), "v");
  EXPECT_STREQ(f.header.getHeader("Content-Type", found), "text/plain");
  EXPECT_STREQ(f.header.getHeader("Transfer-Encoding", found), "chunked");
  f.header.getHeader("Content-Length", found);
  EXPECT_FALSE(found);
  // Both framings: chunked, and the connection closes after the message.
  bodytest::Fed g(CLIENT_MODE, "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\nok\r\n0\r\n\r\n");
  g.setKeepAlive(true);
  g.readHeaders();
  EXPECT_FALSE(g.isKeepAlive());
  EXPECT_EQ(g.readAll(), "ok");
}

// Four of ten body bytes are read before the rest is discarded. In the chunked message that rest
// is two bytes of the first chunk, the whole second chunk and the end marker. The next line must
// then be "NEXT": discarding less would leave body bytes, discarding more would eat the following
// request.
TEST(HttpBody, TerminateDiscardsOnlyTheUnreadRest) {
  for (const char* message : {"Content-Length: 10\r\n\r\n0123456789NEXT\r\n",
                              "Transfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n4\r\n6789\r\n0\r\n\r\nNEXT\r\n"}) {
    bodytest::Fed f(SERVER_MODE, message);
    f.readHeaders();
    unsigned char part[4];
    EXPECT_EQ(f.readBody(part, 4), 4u);
    f.terminateRequest();
    EXPECT_STREQ(f.buf()->readLine(), "NEXT") << message;
  }
  bodytest::Fed bad(SERVER_MODE, "Transfer-Encoding: chunked\r\n\r\nzz\r\n");
  try {
    // No headers were read before this call, so it has to take in the header block itself before
    // it meets the bad chunk size. The handler names the server exception type because that type
    // is part of what is checked.
    bad.terminateRequest();
    ADD_FAILURE();
  } catch (HTTPServerException* e) {
    std::unique_ptr<HTTPServerException> hold(e);
    EXPECT_STREQ(e->getMessage(), "Chunk size not readable.");
  }
}
