// HTTP server connection: the request line table (strict form), Host and
// keep-alive, the status line and response fields read back from the wire,
// the response coding chosen from Accept-Encoding, the weighted lists, and
// the status a server answers for a request it cannot read.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "TransportExceptions.h"
#include "Converter.h"
#include "TransportLib.h"
#include "http/HTTPHelper.h"
#include "http/HTTPServerConnection.h"
#include "net/Connection.h"
#include "pair_connection.h"

using namespace transport;

namespace servertest {

// A server connection fed the client's bytes over a socket pair.
struct Served : HTTPServerConnection {
  // The connection is attached but nothing is read yet, so each test decides how far the request
  // is taken. The base is constructed before feed, which is why setConnection is called in the
  // body, where the pair exists.
  explicit Served(const std::string& bytes, const char* name = "Server", const char* value = "qbx")
      : HTTPServerConnection(name, value, 32000, "127.0.0.1", 8090), feed(bytes) {
    setConnection(feed.pair.get());
  }
  // feed is destroyed before the base class part, so the base must drop its pointer to the pair
  // first.
  ~Served() override { setConnection(nullptr); }
  std::string sent() { return feed.sent(); }
  // readMethod with the exception's message ("" when it passed).
  std::string tryReadMethod() {
    try {
      readMethod();
      return "";
    } catch (HTTPException* e) {
      // Exceptions are thrown as pointers and belong to whoever catches them. The message is
      // copied into the returned string before hold frees its source. A ConnectionException is not
      // caught here and would end the test.
      std::unique_ptr<HTTPException> hold(e);
      return e->getMessage();
    }
  }
  nwxtest::FedPair feed;
};

// Request paths are decoded into the locale character set.
class TransportServerConnection : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ConverterDefaultInitialize("UTF-8")); }
  void TearDown() override { ConverterDefaultFinalize(); }
};

TEST_F(TransportServerConnection, RequestLineIsMethodTargetVersionExactly) {
  // The errors follow from how the line is split: the method runs to the first blank, the version
  // follows the last one, and what lies between is the target. "GET  /a HTTP/1.1" therefore has
  // the target " /a", and a repeated version leaves "/a HTTP/1.1" as target; both fail as paths. A
  // bad version is reported before a bad method, as "get /ws/r/x http/1.1" shows.
  struct Case {
    const char* line;
    const char* error;  // "" when accepted
    const char* method;
    const char* protocol;
    const char* path;
  } cases[] = {
      {"GET /ws/r/x?a=1 HTTP/1.1", "", HTTPHelper::GET, HTTPHelper::HTTP11, "/ws/r/x"},
      // Method names are case-sensitive; a version of the form HTTP/x.y other
      // than 1.0 and 1.1 is one this server does not speak.
      {"get /ws/r/x HTTP/1.1", "No valid method", nullptr, nullptr, nullptr},
      {"DELETE /a%20b HTTP/1.0", "", HTTPHelper::_DELETE, HTTPHelper::HTTP10, "/a b"},
      {"PATCH / HTTP/2.0", "HTTP version not supported", nullptr, nullptr, nullptr},
      // The absolute form names the host in the target.
      {"GET http://h:8/ws/r/x?a=1 HTTP/1.1", "", HTTPHelper::GET, HTTPHelper::HTTP11, "/ws/r/x"},
      {"get /ws/r/x http/1.1", "Not HTTP Procotol", nullptr, nullptr, nullptr},
      {"BREW /pot HTTP/1.1", "No valid method", nullptr, nullptr, nullptr},
      // The method is a whole word, the version the last one: no prefixes,
      // no version found somewhere inside.
      {"POSTX /a HTTP/1.1", "No valid method", nullptr, nullptr, nullptr},
      {"GET /a HTTP/1.1 HTTP/1.1", "Cannot URL decode document path", nullptr, nullptr, nullptr},
      {"GET /a HTTP/1.1x", "Not HTTP Procotol", nullptr, nullptr, nullptr},
      {"GET HTTP/1.1 /a", "Not HTTP Procotol", nullptr, nullptr, nullptr},
      {"GET  /a HTTP/1.1", "Cannot URL decode document path", nullptr, nullptr, nullptr},
      {"GET /a  HTTP/1.1", "Cannot URL decode document path", nullptr, nullptr, nullptr},
      {"GET /a\tb HTTP/1.1", "Cannot URL decode document path", nullptr, nullptr, nullptr},
      {"GET /a%zz HTTP/1.1", "Cannot URL decode document path", nullptr, nullptr, nullptr},
      {"GET HTTP/1.1", "Not HTTP Procotol", nullptr, nullptr, nullptr},
      {"/a HTTP/1.1", "Not HTTP Procotol", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Empty lines before a request are skipped.
    Served s(std::string("\r\n\r\n") + c.line + "\r\n\r\n");
    EXPECT_EQ(s.tryReadMethod(), c.error) << c.line;
    // Refused lines carry null in the remaining columns, so there is nothing further to compare.
    if (*c.error) continue;
    EXPECT_EQ(s.method, c.method) << c.line;
    // This compares addresses, not text: the protocol must be the HTTPHelper constant itself. The
    // decoded path below is compared by content.
    EXPECT_EQ(s.protocol, c.protocol) << c.line;
    EXPECT_STREQ(s.url.getDocument(), c.path) << c.line;
  }
  Served q("GET /ws/r/x?a=1&b=x%26y HTTP/1.1\r\n\r\n");
  ASSERT_EQ(q.tryReadMethod(), "");
  // The query text stays as it was sent, escapes included. The encoded ampersand does not
  // separate, so the split gives two parameters and not three.
  EXPECT_STREQ(q.url.queryText.data, "a=1&b=x%26y");
  ASSERT_EQ(q.url.query.size(), 2u);
}

TEST_F(TransportServerConnection, HostAndKeepAliveFromTheFields) {
  // HTTP/1.0 closes unless Keep-Alive is asked for; HTTP/1.1 stays open unless close is found,
  // even as a later entry in the list, as in "TE, close".
  struct Case {
    const char* version;
    const char* fields;
    bool keepAlive;
  } cases[] = {
      {"HTTP/1.0", "", false},
      {"HTTP/1.0", "Connection: Keep-Alive\r\n", true},
      {"HTTP/1.1", "", true},
      {"HTTP/1.1", "Connection: close\r\n", false},
      {"HTTP/1.1", "Connection: TE, close\r\n", false},
      // Framed both ways: read chunked, and the connection ends with it.
      {"HTTP/1.1", "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", false},
  };
  for (const Case& c : cases) {
    // The version begins at offset 8, after "POST /p ", and is 8 characters long, so it is swapped
    // in place. The closing "0" chunk serves the row that is read chunked; the others leave it
    // unread.
    Served s(std::string("POST /p HTTP/1.1\r\n").replace(8, 8, c.version) + "Host: example.test:9000\r\n" + c.fields +
             "\r\n0\r\n\r\n");
    ASSERT_EQ(s.tryReadMethod(), "");
    s.readHeaders();
    // The Host field is put into the URL here. Its port 9000 takes the place of the 8090 the
    // connection was constructed with.
    s.updateRequestURL();
    EXPECT_EQ(s.isKeepAlive(), c.keepAlive) << c.version << " " << c.fields;
    EXPECT_STREQ(s.url.getHost(), "example.test");
    EXPECT_EQ(s.url.port, 9000);
  }
  Served bad("GET / HTTP/1.1\r\nHost: a b\r\n\r\n");
  ASSERT_EQ(bad.tryReadMethod(), "");
  // The blank in the value passes the header reader, since it is allowed in a field as such. It is
  // refused when the value has to serve as a host.
  bad.readHeaders();
  try {
    bad.updateRequestURL();
    ADD_FAILURE() << "a Host field with a blank was taken";
  } catch (HTTPException* e) {
    EXPECT_EQ(HTTPServerConnection::StatusForException(e), 400);
    delete e;
  }
}

// The response as the client sees it: status line, fields and body.
std::string respond(const char* request, int status, const char* reason, bool close, const std::string& body,
                    bool handleAcceptEncoding = false) {
  // The switch is process-wide, so it is saved and put back for the tests that follow.
  bool saved = TransportLib::HandleAcceptEncoding;
  TransportLib::HandleAcceptEncoding = handleAcceptEncoding;
  Served s(request);
  s.readMethod();
  s.readHeaders();
  s.updateRequestURL();
  // The rest of the request is taken off the connection before the response starts.
  s.skipEndOfRequest();
  // The protocol is carried over the reset because sendResponse throws without one. Holding the
  // bare pointer is enough, as it refers to one of the HTTPHelper constants.
  const char* protocol = s.protocol;
  s.reset();
  s.protocol = protocol;
  // Set after the reset, so that the field belongs to the response.
  s.header.setHeader("Content-Type", "text/plain", nullptr);
  s.sendResponse(status, reason, close);
  if (!body.empty()) s.writeBody(reinterpret_cast<const unsigned char*>(body.data()), static_cast<unsigned>(body.size()));
  // Bytes may still be held back by buffering or by the compressor, so the flush has to come
  // before sent() collects the output.
  s.flush();
  TransportLib::HandleAcceptEncoding = saved;
  return s.sent();
}

TEST_F(TransportServerConnection, StatusLineAndConnectionField) {
  std::string r = respond("GET / HTTP/1.0\r\n\r\n", 200, "OK", false, "hi");
  EXPECT_EQ(r.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << r;
  // On HTTP/1.0 an open connection has to be announced. On HTTP/1.1 it is the default, so the 299
  // case below expects no Connection field at all.
  EXPECT_NE(r.find("\r\nConnection: keep-alive\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\r\nServer: qbx\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\r\nDate: "), std::string::npos) << r;
  EXPECT_EQ(r.substr(r.size() - 2), "hi");

  r = respond("GET / HTTP/1.1\r\n\r\n", 404, "Not found", true, "");
  EXPECT_EQ(r.rfind("HTTP/1.1 404 Not found\r\n", 0), 0u) << r;
  EXPECT_NE(r.find("\r\nConnection: close\r\n"), std::string::npos) << r;

  r = respond("GET / HTTP/1.1\r\n\r\n", 299, "", false, "");
  // The blank after the status stays even when the reason is empty.
  EXPECT_EQ(r.rfind("HTTP/1.1 299 \r\n", 0), 0u) << r;
  EXPECT_EQ(r.find("Connection:"), std::string::npos) << r;

  // A reason built from a message cannot end the line or add a field.
  r = respond("GET / HTTP/1.1\r\n\r\n", 500, "bad\r\nSet-Cookie: x=1\n\tend\x7f", true, "");
  // Each control character becomes one blank, so the length is kept: the CR and LF after "bad"
  // give two, the LF and tab before "end" two more, and the final \x7f one. What looked like a
  // field stays part of the reason.
  EXPECT_EQ(r.rfind("HTTP/1.1 500 bad  Set-Cookie: x=1  end \r\n", 0), 0u) << r;
  EXPECT_EQ(r.find("\r\nSet-Cookie"), std::string::npos) << r;

  // The status line marks the answer as begun until the next reset.
  Served started("GET / HTTP/1.1\r\n\r\n");
  started.readMethod();
  started.readHeaders();
  EXPECT_FALSE(started.isResponseStarted());
  started.sendResponse(200, "OK", false);
  EXPECT_TRUE(started.isResponseStarted());
  started.reset();
  EXPECT_FALSE(started.isResponseStarted());

  // No request line was read, so no protocol is known. The check on the output afterwards shows
  // that the exception comes before the first byte is written.
  Served none("");
  try {
    none.sendResponse(200, "OK", false);
    ADD_FAILURE() << "a status line without protocol was sent";
  } catch (HTTPException* e) {
    EXPECT_STREQ(e->getMessage(), "No HTTP protocol specified");
    delete e;
  }
  EXPECT_EQ(none.sent(), "");
}

std::string gunzip(const std::string& in) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect the gzip header and trailer instead of its own
  // format.
  inflateInit2(&z, 16 + MAX_WBITS);
  std::string out(1 << 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = inflate(&z, Z_FINISH);
  // Anything but a complete stream gives an empty string, so a truncated body cannot pass as a
  // partial match. The 64 KiB buffer also bounds the result: a longer text would not reach the end
  // of the stream and would come back empty.
  out.resize(r == Z_STREAM_END ? z.total_out : 0);
  inflateEnd(&z);
  return out;
}

TEST_F(TransportServerConnection, ResponseCodingFollowsAcceptEncodingWhenAllowed) {
  std::string body(5000, 'z');
  const char* request = "GET / HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n";
  std::string r = respond(request, 200, "OK", false, body, true);
  size_t end = r.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(r.substr(0, end).find("Content-Encoding: gzip"), std::string::npos) << r.substr(0, end);
  EXPECT_NE(r.substr(0, end).find("\r\nVary: Accept-Encoding\r\n"), std::string::npos) << r.substr(0, end);
  // Everything after the blank line is the gzip stream itself, without chunk sizes in between. The
  // 4 skips the two line breaks found at end.
  EXPECT_EQ(gunzip(r.substr(end + 4)), body);

  // The plain form of an answer that could have been compressed varies too.
  r = respond("GET / HTTP/1.1\r\n\r\n", 200, "OK", false, body, true);
  EXPECT_EQ(r.find("Content-Encoding"), std::string::npos);
  EXPECT_NE(r.find("\r\nVary: Accept-Encoding\r\n"), std::string::npos) << r;

  // The same request that got gzip above, with the switch off: the client's offer is ignored, and
  // as the answer no longer depends on it, Vary is left out.
  r = respond(request, 200, "OK", false, body, false);
  EXPECT_EQ(r.find("Content-Encoding"), std::string::npos);
  EXPECT_EQ(r.find("Vary"), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - body.size()), body);
}

TEST_F(TransportServerConnection, WeightedListsSortHighestFirstKeepingOrderOfEquals) {
  // An entry without q weighs 1 and one whose q cannot be read weighs 0. Other parameters are
  // dropped, blanks trimmed and empty entries skipped. So "x;level=1;q=0.3, y;q=abc, , z " gives
  // z=1, x=0.3, y=0. Equal weights keep their order, as a, b and d do at 0.5.
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"text/html;q=0.5, application/json, text/xml;level=1, */*;q=0.1", "application/json=1 text/html=0.5 */*=0.1"},
      {"a;q=0.5, b;q=0.5, c, d;q=0.5, e", "c=1 e=1 a=0.5 b=0.5 d=0.5"},
      {"x;level=1;q=0.3, y;q=abc, , z ", "z=1 x=0.3 y=0"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<HTTPValuatedHeaderList> list(HTTPValuatedHeaderList::Parse(c.text));
    std::string got;
    for (unsigned i = 0; i < list->count; ++i) {
      char w[32];
      // %g prints the weights without trailing zeros, so 1 and 0.5 appear just as they are written
      // in the table.
      std::snprintf(w, sizeof w, "%g", list->items[i]->weight);
      got += std::string(got.empty() ? "" : " ") + list->items[i]->value + "=" + w;
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
  // A null text gives an empty list, not a null pointer, so callers can read count without a
  // check.
  std::unique_ptr<HTTPValuatedHeaderList> none(HTTPValuatedHeaderList::Parse(nullptr));
  EXPECT_EQ(none->count, 0u);
  std::string many;
  // The text ends in a comma, yet 40 entries are counted and not 41. All weigh the same, so the
  // last one must still be t39 after the list has grown.
  for (int i = 0; i < 40; ++i) many += "t" + std::to_string(i) + ",";
  std::unique_ptr<HTTPValuatedHeaderList> grown(HTTPValuatedHeaderList::Parse(many.c_str()));
  ASSERT_EQ(grown->count, 40u);
  EXPECT_STREQ(grown->items[39]->value, "t39");
}

TEST_F(TransportServerConnection, UnreadableRequestsMapToTheirStatus) {
  // A status of 0 means that there is nobody left to answer. In the row with five long fields,
  // each takes 70 + 2 + 16000 + 2 = 16074 bytes, less than the request line of the first row, but
  // together they come to 80370.
  struct Case {
    std::string bytes;
    int status;
  } cases[] = {
      {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 431},
      {"GET / HTTP/1.1\r\n" + std::string(70, 'X') + ": " + std::string(16000, 'v') + "\r\n" +
           std::string(70, 'Y') + ": " + std::string(16000, 'v') + "\r\n" + std::string(70, 'Z') + ": " +
           std::string(16000, 'v') + "\r\n" + std::string(70, 'W') + ": " + std::string(16000, 'v') + "\r\n" +
           std::string(70, 'V') + ": " + std::string(16000, 'v') + "\r\n\r\n",
       431},
      {"GET / HTTP/1.1\r\nBad Field: x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"GET / HTTP/1.1\rX\r\n\r\n", 400},
      {"POSTX / HTTP/1.1\r\n\r\n", 501},
      {"GET / HTTP/1.2\r\n\r\n", 505},
      {"GET / HTTP/1.1\r\nHost: x", 0},  // the client went away
  };
  for (const Case& c : cases) {
    Served s(c.bytes);
    // Stays at -1 when nothing is thrown, which matches no row, so a request that is wrongly
    // accepted fails the check.
    int status = -1;
    try {
      // The rows fail at different steps: a wrong method or version on the request line, a bad
      // field name or length while the fields are read. Running the steps in one block maps them
      // all through the same call.
      s.readMethod();
      s.readHeaders();
      s.updateRequestURL();
    } catch (ConnectionException* e) {
      status = HTTPServerConnection::StatusForException(e);
      delete e;
    } catch (HTTPException* e) {
      status = HTTPServerConnection::StatusForException(e);
      delete e;
    }
    // The text shown on failure is cut to 40 characters, as some requests run to tens of thousands
    // of bytes.
    EXPECT_EQ(status, c.status) << c.bytes.substr(0, 40);
  }
}

}  // namespace servertest
