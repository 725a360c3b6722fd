// HTTP header block: reading blocks (curl's requests captured by a Python
// sink, hand-made framing cases), writing blocks re-read by Python's
// http.client, refused injections, codings, cookies, copies and the
// Content-Disposition forms.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Converter.h"
#include "TransportExceptions.h"
#include "http/HTTPHeader.h"
#include "net/BufferedConnection.h"
#include "nwx_test_util.h"
#include "pair_connection.h"

using namespace transport;

namespace headertest {

// A connection over a socket pair that holds the given bytes, then ends.
struct Feed : TCPConnection {
  // Everything is written before a reader exists, so a block larger than the socket's buffer would
  // block here for good. Shutting down the writing side then makes the reader see the end of the
  // stream after the last byte, which the cut-off cases depend on.
  explicit Feed(const std::string& bytes) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    sock = fds[0];
    writer = fds[1];
    // The blocks of these tests fit in the socket's buffer.
    int room = 1 << 20;
    setsockopt(writer, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    size_t done = 0;
    // A write to a stream socket may take only part of the bytes, so the loop goes on from what
    // was taken; an error leaves the block short.
    while (done < bytes.size()) {
      ssize_t n = ::write(writer, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::shutdown(writer, SHUT_WR);
    allowReadPeerToShutDown(true);
  }
  ~Feed() override { ::close(writer); }
  void connect(int) override {}
  bool createSecureConnection(const SecurityID*, const char*, bool) override { return false; }
  bool isSecured() const override { return false; }
  const char* getHost() const override { return "feed"; }
  int getPort() const override { return 0; }
  void setProxy(Proxy*) override {}
  Proxy* getProxy() const override { return nullptr; }
  int writer;
};

// Reads a block from bytes; answers the failure text ("" when none).
std::string readBlock(HTTPHeader& h, const std::string& bytes) {
  Feed f(bytes);
  BufferedConnection b(&f, 2048);
  try {
    h.read(&b);
  } catch (ConnectionException* e) {
    // The exception is thrown as a pointer, so the catcher has to delete it. The returned string
    // copies the message before the holder goes out of scope.
    std::unique_ptr<ConnectionException> hold(e);
    return e->getMessage();
  }
  return "";
}

// Gives the bytes that a header writes, through a socket pair. Nothing reads until the whole block
// is written, so this suits only blocks that fit in the socket's buffer.
std::string written(HTTPHeader& h) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  nwxtest::PairConnection pair(fds[0]);
  BufferedConnection b(&pair, 2048);
  h.write(&b);
  b.flush();
  // The read loop below ends only when the other end is closed. Without this close, and the flush
  // before it, the loop would wait forever or miss buffered bytes.
  pair.close();
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[1], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[1]);
  return out;
}

// Walks the indexes until the first null name. A null value becomes "<null>" so that a test can
// tell it from an empty one.
std::vector<std::pair<std::string, std::string>> fields(const HTTPHeader& h) {
  std::vector<std::pair<std::string, std::string>> out;
  for (unsigned i = 0; h.getHeaderName(i); ++i) {
    const char* v = h.getHeaderValue(i);
    out.push_back({h.getHeaderName(i), v ? v : "<null>"});
  }
  return out;
}

}  // namespace headertest

using headertest::fields;
using headertest::readBlock;

TEST(HttpHeader, ReadJoinsRepeatsAndWritesBack) {
  HTTPHeader h(CLIENT_MODE);
  // Covers four things in one block: names joined without regard to case, a line ended by LF
  // alone, a value of blanks only (reads as null) and a value with nothing after the colon (reads
  // as an empty string). The joined field keeps its first spelling, "Accept".
  ASSERT_EQ(readBlock(h, "Accept: text/xml\r\nX-A:   \r\naccept: application/json\nE:\r\n\r\nbody"), "");
  using F = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(fields(h), (F{{"Accept", "text/xml, application/json"}, {"X-A", "<null>"}, {"E", ""}}));
  std::string wire = headertest::written(h);
  // The null and the empty value look the same on the wire: name, colon, one space. The difference
  // between them does not survive a round trip.
  EXPECT_EQ(wire, "Accept: text/xml, application/json\r\nX-A: \r\nE: \r\n\r\n");
  // Python's own parser reads the block back the same way.
  std::string py = nwxtest::run(
      "python3 -c 'import sys,io,http.client; m=http.client.parse_headers(io.BytesIO(sys.stdin.buffer.read()));"
      "print(\"|\".join(k+\"=\"+v for k,v in m.items()))'",
      wire);
  EXPECT_EQ(py, "Accept=text/xml, application/json|X-A=|E=\n");
}

TEST(HttpHeader, ReadsTheRequestsOfCurl) {
  // A Python sink runs curl against itself and prints the bytes it got.
  std::string raw = nwxtest::run(
      "python3 -c '\n"
      "import socket,subprocess,sys\n"
      "s=socket.socket(); s.bind((\"127.0.0.1\",0)); s.listen(1)\n"
      "p=subprocess.Popen([\"curl\",\"-s\",\"-v\",\"-o\",\"/dev/null\",\"-H\",\"X-Two: a\",\"-H\",\"Cookie: a=1; b=2; a=3\","
      "\"-H\",\"Accept-Encoding: gzip;q=0.5, deflate;q=0.8\",\"http://127.0.0.1:%d/p\" % s.getsockname()[1]],"
      "stderr=subprocess.DEVNULL)\n"
      "c,_=s.accept(); d=b\"\"\n"
      "while b\"\\r\\n\\r\\n\" not in d: d+=c.recv(4096)\n"
      "c.sendall(b\"HTTP/1.1 204 No Content\\r\\nConnection: close\\r\\n\\r\\n\"); c.close(); p.wait()\n"
      "sys.stdout.buffer.write(d)'");
  ASSERT_NE(raw.find("\r\n"), std::string::npos) << raw;
  std::string block = raw.substr(raw.find("\r\n") + 2);  // after the request line
  HTTPHeader h(SERVER_MODE);
  ASSERT_EQ(readBlock(h, block), "");
  bool found;
  EXPECT_STREQ(h.getHeader("host", found), ("127.0.0.1:" + raw.substr(raw.find("127.0.0.1:") + 10,
                                                                       raw.find("\r\n", raw.find("127.0.0.1:")) -
                                                                           raw.find("127.0.0.1:") - 10))
                                                .c_str());
  EXPECT_STREQ(h.getHeader("X-Two", found), "a");
  EXPECT_NE(h.getHeader("User-Agent", found), nullptr);
  // Cookie names are looked up without case. curl sent "a=1; b=2; a=3": the first a keeps its
  // value 1, the repeat is dropped, and so the count is 2.
  ASSERT_NE(h.findCookie("A"), nullptr);
  EXPECT_STREQ(h.findCookie("a")->getValue(), "1");
  EXPECT_NE(h.findCookie("b"), nullptr);
  EXPECT_EQ(h.getCookieCount(), 2u);
  // deflate is chosen for its higher weight, 0.8 against 0.5, although gzip is listed first.
  EXPECT_EQ(h.getAcceptEncodingMode(), DeflateCompression);
}

TEST(HttpHeader, FramingCases) {
  // A length of -1 stands for a block that gave none. Two lines with the same number agree and
  // pass, while "12, 12" on one line is refused, as are signs, trailing letters, an empty value
  // and 99999999999, which is beyond a 32-bit int. A blank before the colon makes the line no
  // field at all.
  struct Case {
    const char* block;
    const char* failure;  // "" accepted
    int contentLength;
  } cases[] = {
      {"Content-Length: 12\r\n\r\n", "", 12},
      {"Content-Length: 12\r\nContent-Length: 12\r\n\r\n", "", 12},
      {"Content-Length: 12, 12\r\n\r\n", "Invalid Content-Length.", -1},
      {"Content-Length: 12\r\ncontent-length: 13\r\n\r\n", "Invalid Content-Length.", -1},
      {"Content-Length: 12a\r\n\r\n", "Invalid Content-Length.", -1},
      {"Content-Length: -5\r\n\r\n", "Invalid Content-Length.", -1},
      {"Content-Length: +5\r\n\r\n", "Invalid Content-Length.", -1},
      {"Content-Length:\r\n\r\n", "Invalid Content-Length.", -1},
      {"Content-Length: 99999999999\r\n\r\n", "Invalid Content-Length.", -1},
      {"Content-Length : 5\r\n\r\n", "No valid header on HTTP request.", -1},
      {"no colon here\r\n\r\n", "No valid header on HTTP request.", -1},
      {": empty name\r\n\r\n", "No valid header on HTTP request.", -1},
      {"Bad\"Name: x\r\n\r\n", "No valid header on HTTP request.", -1},
      {"X: a\rInjected: b\r\n\r\n", "CR without LF in a line.", -1},
      {"X: a\nY: b\n\n", "", -1},
      {"X: a\r\n", "End of stream before the end of the line.", -1},
  };
  for (auto& k : cases) {
    HTTPHeader h(CLIENT_MODE);
    EXPECT_EQ(readBlock(h, k.block), k.failure) << k.block;
    // After a refusal the header's state is left unchecked; only an accepted block has a length to
    // compare.
    if (!*k.failure) {
      EXPECT_EQ(h.getContentLength(), k.contentLength) << k.block;
    }
  }
}

// A line that begins with a blank continues the field before it in an
// answer (the fold becomes one space); a request, a part and a block that
// starts with such a line refuse it.
TEST(HttpHeader, FoldedLines) {
  struct Case {
    HeaderMode mode;
    const char* block;
    const char* failure;  // "" accepted
    const char* xFold;    // the field's value when accepted
  } cases[] = {
      {CLIENT_MODE, "X-Fold: first\r\n second\r\n\r\n", "", "first second"},
      {CLIENT_MODE, "X-Fold: a  \r\n\t \tb\r\n   c\r\nY: 1\r\n\r\n", "", "a b c"},
      {CLIENT_MODE, "X-Fold:\r\n v\r\n\r\n", "", "v"},
      {CLIENT_MODE, "Content-Length: 1\r\n 2\r\n\r\n", "Invalid Content-Length.", nullptr},
      {CLIENT_MODE, " X-Fold: v\r\n\r\n", "No valid header on HTTP request.", nullptr},
      {SERVER_MODE, "Host: a\r\n folded: b\r\n\r\n", "No valid header on HTTP request.", nullptr},
      {SERVER_MODE, "Host: a\r\n\tcontinued\r\n\r\n", "No valid header on HTTP request.", nullptr},
      {PART_MODE, "X-Fold: a\r\n b\r\n\r\n", "No valid header on HTTP request.", nullptr},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.block);
    HTTPHeader h(k.mode);
    // In "a  ", tab-blank-tab "b", three blanks "c", the blanks on both sides of each line break
    // shrink to one space, giving "a b c". The folded Content-Length becomes "1 2", which is no
    // number, so the fold is undone before the length is checked.
    EXPECT_EQ(readBlock(h, k.block), k.failure);
    bool found;
    if (k.xFold) {
      EXPECT_STREQ(h.getHeader("X-Fold", found), k.xFold);
    }
  }
  // Folded lines make one field no longer than a line may be.
  std::string piece(9000, 'v');
  HTTPHeader h(CLIENT_MODE);
  // Each line of about 9000 bytes is within the line limit, but the joined value is 9000 + 1 +
  // 9000 = 18001 bytes, over 16384. The limit therefore has to be checked on the growing field as
  // well as on each line.
  EXPECT_EQ(readBlock(h, "X: " + piece + "\r\n " + piece + "\r\n\r\n"), "Field longer than 16384 bytes.");
  HTTPHeader g(CLIENT_MODE);
  ASSERT_EQ(readBlock(g, "X: " + piece + "\r\n " + piece.substr(0, 7000) + "\r\n\r\n"), "");
  bool found;
  // The accepted value is 9000 + 1 + 7000 bytes, the 1 being the space that replaces the fold.
  EXPECT_EQ(std::strlen(g.getHeader("X", found)), 16001u);
}

// Set-Cookie lines stay one field each by position, each at the place it
// came in; by name the field reads joined, as every repeated field does.
TEST(HttpHeader, SetCookieLinesAreNeverCombined) {
  HTTPHeader h(CLIENT_MODE);
  ASSERT_EQ(readBlock(h, "Set-Cookie: a=1; Path=/\r\nX-Dup: 1\r\nset-cookie: b=2; Expires=Wed, 09 Jun 2100 "
                         "10:18:14 GMT\r\nX-Dup: 2\r\nZ: z\r\n\r\n"),
            "");
  using F = std::vector<std::pair<std::string, std::string>>;
  // The second X-Dup joins the first at index 1, ahead of the second cookie line, while both
  // cookie lines keep their own index. The name reads "Set-Cookie" for both, whichever way it was
  // spelled on the wire.
  F expected{{"Set-Cookie", "a=1; Path=/"},
             {"X-Dup", "1, 2"},
             {"Set-Cookie", "b=2; Expires=Wed, 09 Jun 2100 10:18:14 GMT"},
             {"Z", "z"}};
  EXPECT_EQ(fields(h), expected);
  bool found;
  // The comma inside the Expires date shows why the joined form cannot be split back into cookies;
  // code that needs single cookies has to go by index.
  EXPECT_STREQ(h.getHeader("Set-Cookie", found), "a=1; Path=/, b=2; Expires=Wed, 09 Jun 2100 10:18:14 GMT");
  EXPECT_EQ(h.getSetCookieCount(), 2u);
  // Copies (a response takes one of its connection's block) keep the lines.
  HTTPHeader copy(h);
  EXPECT_EQ(fields(copy), expected);
  HTTPHeader assigned(CLIENT_MODE);
  assigned.assignHeader(h);
  EXPECT_EQ(fields(assigned), expected);
  // Four fields take the indexes 0 to 3, so 4 is the first one past the end and answers null,
  // which is what stops the walk in fields().
  EXPECT_EQ(h.getHeaderName(4), nullptr);
  // Setting the field replaces every line.
  h.setHeader("Set-Cookie", "c=3", nullptr);
  // The new value takes the place of the first cookie line, and the later line disappears, so
  // X-Dup and Z move up.
  EXPECT_EQ(fields(h), (F{{"Set-Cookie", "c=3"}, {"X-Dup", "1, 2"}, {"Z", "z"}}));
}

// Every field of an answer at its own index, in the order received, however
// the Set-Cookie lines fall among the others; a later cookie of the same
// name, domain and path replaces the earlier one in its place, one of
// another path is another cookie.
TEST(HttpHeader, FieldsByIndexInArrivalOrder) {
  HTTPHeader h(CLIENT_MODE);
  ASSERT_EQ(readBlock(h, "Content-Type: text/plain\r\nSet-Cookie: a=1\r\nX-Other: o\r\nSet-Cookie: b=2\r\n"
                         "X-Space: s\r\nSet-Cookie: A=3\r\nSet-Cookie: a=4; Path=/x\r\nSet-Cookie: b=5\r\n"
                         "Content-Length: 0\r\n\r\n"),
            "");
  using F = std::vector<std::pair<std::string, std::string>>;
  // The lines by index stay as received, all five cookies included, even where a later one
  // replaces an earlier one in the cookie list checked below.
  EXPECT_EQ(fields(h), (F{{"Content-Type", "text/plain"},
                          {"Set-Cookie", "a=1"},
                          {"X-Other", "o"},
                          {"Set-Cookie", "b=2"},
                          {"X-Space", "s"},
                          {"Set-Cookie", "A=3"},
                          {"Set-Cookie", "a=4; Path=/x"},
                          {"Set-Cookie", "b=5"},
                          {"Content-Length", "0"}}));
  std::vector<std::string> cookies;
  for (unsigned i = 0; const HTTPServerCookie* c = h.getSetCookie(i); ++i)
    cookies.push_back(std::string(c->getName()) + "=" + c->getValue() + (c->getPath() ? c->getPath() : ""));
  // Names compare without case: A=3 replaces a=1 in the first slot and b=5 replaces b=2 in the
  // second. The a=4 cookie has the path /x, so it does not match and gets a third slot.
  EXPECT_EQ(cookies, (std::vector<std::string>{"A=3", "b=5", "a=4/x"}));
  // A field removed since: the lines that followed it follow the one before.
  h.removeHeader("X-Other");
  // With X-Other gone from index 2, b=2 directly follows a=1, and nine fields become eight. Cookie
  // lines must keep a valid place when the field they came after is removed.
  EXPECT_EQ(fields(h)[2], (std::pair<std::string, std::string>{"Set-Cookie", "b=2"}));
  EXPECT_EQ(fields(h).size(), 8u);
  // A block of many lines reads whole, in order.
  std::string many;
  for (int i = 0; i < 500; ++i) many += "Set-Cookie: c" + std::to_string(i) + "=1\r\nX-" + std::to_string(i) + ": v\r\n";
  HTTPHeader g(CLIENT_MODE);
  ASSERT_EQ(readBlock(g, many + "\r\n"), "");
  F all = fields(g);
  ASSERT_EQ(all.size(), 1000u);
  // Each round adds a cookie and then a plain field, so cookie i sits at index 2i and X-i at 2i +
  // 1: 499 gives 998 and 999.
  EXPECT_EQ(all[998], (std::pair<std::string, std::string>{"Set-Cookie", "c499=1"}));
  EXPECT_EQ(all[999], (std::pair<std::string, std::string>{"X-499", "v"}));
  EXPECT_EQ(g.getSetCookieCount(), 500u);
}

// The count of fields agrees with the indexes getHeaderName answers and
// getHeader with the fields it gives: a repeated field other than
// Set-Cookie is one field at its first place, its values joined. The count
// takes no walk: a program asks for it at every index (a com getter checks
// the index against it), over a block of many Set-Cookie lines too.
TEST(HttpHeader, FieldCountAgreesWithIndexes) {
  struct Case {
    const char* block;
    std::vector<std::pair<std::string, std::string>> fields;
    const char* joined;  // getHeader("X-A")
  } cases[] = {
      {"X-A: 1\r\nX-B: b\r\nX-A: 2\r\n\r\n", {{"X-A", "1, 2"}, {"X-B", "b"}}, "1, 2"},
      {"X-A: 1\r\nSet-Cookie: a=1\r\nX-A: 2\r\nSet-Cookie: b=2\r\nX-B: b\r\nSet-Cookie: c=3\r\n\r\n",
       {{"X-A", "1, 2"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"X-B", "b"}, {"Set-Cookie", "c=3"}},
       "1, 2"},
      {"Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nX-A: 1\r\nx-a: 2\r\n\r\n",
       {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"X-A", "1, 2"}},
       "1, 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    HTTPHeader h(CLIENT_MODE);
    ASSERT_EQ(readBlock(h, c.block), "");
    EXPECT_EQ(fields(h), c.fields);
    // The count must match the list that walking the names gives: in the second case six lines
    // make five fields, because the two X-A lines count once.
    EXPECT_EQ(h.getFieldCount(), c.fields.size());
    bool found = false;
    EXPECT_STREQ(h.getHeader("X-A", found), c.joined);
  }
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "Set-Cookie: c" + std::to_string(i) + "=1\r\nX-" + std::to_string(i) + ": v\r\n";
  for (HeaderMode mode : {CLIENT_MODE, SERVER_MODE}) {
    HTTPHeader g(mode);
    ASSERT_EQ(readBlock(g, many + "\r\n"), "");
    unsigned seen = 0;
    // An index counts only when both its name and its value are there, so a gap anywhere would
    // leave the sum below 2000. The same holds in both modes: cookie lines stay separate fields in
    // a request block too.
    for (unsigned i = 0; i < g.getFieldCount(); ++i) seen += g.getHeaderName(i) && g.getHeaderValue(i) ? 1 : 0;
    EXPECT_EQ(seen, 2000u);
    EXPECT_EQ(g.getHeaderName(2000), nullptr);
  }
}

TEST(HttpHeader, BlocksAndLinesAreBounded) {
  std::string many;
  // Each line is little more than 100 bytes, far below the line limit, so only the total can be
  // what refuses this block. The second block is the reverse: one line of 20000 bytes in a block
  // well under 65536.
  for (int i = 0; many.size() < 70000; ++i) many += "X-" + std::to_string(i) + ": " + std::string(100, 'v') + "\r\n";
  HTTPHeader h(CLIENT_MODE);
  EXPECT_EQ(readBlock(h, many + "\r\n"), "Header block longer than 65536 bytes.");
  HTTPHeader g(CLIENT_MODE);
  EXPECT_EQ(readBlock(g, "X: " + std::string(20000, 'v') + "\r\n\r\n"), "Line longer than 16384 bytes.");
}

TEST(HttpHeader, FieldsWithLineBreaksAreRefused) {
  HTTPHeader h(CLIENT_MODE);
  struct Case {
    const char* name;
    const char* value;
    const char* parameter;
  } refused[] = {
      {"X", "a\r\nInjected: 1", nullptr},
      {"X", "a\nb", nullptr},
      {"X", "a\rb", nullptr},
      {"X", "a", "charset=b\r\n\r\n<html>"},
      {"X\r\nY", "a", nullptr},
      {"X Y", "a", nullptr},
      {"X:", "a", nullptr},
      {"", "a", nullptr},
  };
  for (auto& k : refused) {
    // The name, the value and the parameter are each checked, and one bad part refuses the whole
    // field. Both setters must then leave the header untouched, which the empty first index after
    // the loop proves.
    EXPECT_FALSE(HTTPHeader::IsValidField(k.name, k.value, k.parameter)) << k.name;
    h.setHeader(k.name, k.value, k.parameter);
    h.setAndConcatHeader(k.name, k.value, k.parameter, ',');
  }
  EXPECT_EQ(h.getHeaderName(0), nullptr);
  h.setHeader("X", "a", nullptr);
  // A refused addition must not damage what is there: X keeps "a" rather than losing its value or
  // taking the part before the line break.
  EXPECT_FALSE(h.setAndConcatHeader("X", "b\r\nY: c", nullptr, ','));
  bool found;
  EXPECT_STREQ(h.getHeader("X", found), "a");
  // The file name here is fine and only the name holds a line break, yet the whole field is
  // dropped instead of being written without the bad part.
  h.setContentDisposition("attachment", "f\r\nX-Evil: 1", "a.txt");
  EXPECT_EQ(h.getContentDisposition(), nullptr);
  EXPECT_EQ(headertest::written(h), "X: a\r\n\r\n");
}

TEST(HttpHeader, SettingAndCodings) {
  HTTPHeader h(CLIENT_MODE);
  // The result tells whether a value was there before: false for a new field, true for the
  // replacement. The replacement also drops the old charset parameter and keeps the first spelling
  // of the name.
  EXPECT_FALSE(h.setHeader("Content-Type", "text/xml", "charset=UTF-8"));
  EXPECT_TRUE(h.setHeader("content-type", "application/json", nullptr));
  bool found;
  EXPECT_STREQ(h.getHeader("CONTENT-TYPE", found), "application/json");
  EXPECT_STREQ(h.getHeaderName(0), "Content-Type");
  EXPECT_FALSE(h.setHeader("X", nullptr, nullptr));
  // The field exists by now, but its value is null, so the answer is false again. The found flag,
  // checked below, is what separates a field with a null value from one that is absent.
  EXPECT_FALSE(h.setHeader("X", nullptr, nullptr));
  EXPECT_EQ(h.getHeader("X", found), nullptr);
  EXPECT_TRUE(found);
  // Port 0 means that no port is written after the host name.
  h.setHost("example.org", 0);
  EXPECT_STREQ(h.getHeader("Host", found), "example.org");
  h.setHost("example.org", 8080);
  EXPECT_STREQ(h.getHeader("Host", found), "example.org:8080");
  h.setContentType("text/plain", "UTF-8");
  EXPECT_STREQ(h.contains("Content-Type", "text/plain", "charset"), "charset=UTF-8");
  h.setContentLength(42);
  EXPECT_EQ(h.getContentLength(), 42);
  EXPECT_TRUE(h.removeHeader("Content-Length"));
  // The length is held apart from the field, so removing the field does not reset it. Code that
  // drops the field must not expect getContentLength to follow.
  EXPECT_EQ(h.getContentLength(), 42);
  EXPECT_TRUE(h.matchMimeType("text/html, application/xml;q=0.9", "application/xml"));
  EXPECT_TRUE(h.matchMimeType("text/html", "*/*"));
  EXPECT_FALSE(h.matchMimeType(nullptr, "*/*"));

  struct Accept {
    const char* value;
    CompressionMode mode;
  } accepts[] = {
      {"gzip;q=0.5, deflate;q=0.8", DeflateCompression},
      {"deflate;q=0.5, gzip", GzipCompression},
      {"identity, *;q=0.1", GzipCompression},
      {"gzip;q=0", NoCompression},
      {"br", NoCompression},
      {"deflate, gzip", DeflateCompression},
      {"gzip; q = 0.9 , deflate;q=0,5", GzipCompression},
  };
  // The highest weight wins and a missing one counts as 1, so in "deflate, gzip" the tie goes to
  // the first listed. "*" stands for gzip, and a weight of 0 rules a coding out. In
  // "deflate;q=0,5" the comma ends the item, leaving deflate with 0 and an unknown coding "5", so
  // gzip wins with 0.9.
  for (auto& a : accepts) {
    h.setHeader("Accept-Encoding", a.value, nullptr);
    EXPECT_EQ(h.getAcceptEncodingMode(), a.mode) << a.value;
  }
  h.setHeader("Content-Encoding", "x-gzip", nullptr);
  EXPECT_EQ(h.getContentEncodingMode(), GzipCompression);
  h.setHeader("Content-Encoding", "gzip, deflate", nullptr);
  // With two codings listed the last one is answered: it was applied last and has to be undone
  // first.
  EXPECT_EQ(h.getContentEncodingMode(), DeflateCompression);
}

// A list field gains a name once: compared without case, blanks around
// items ignored, "*" already covering everything.
TEST(HttpHeader, ListItemsAreAddedOnce) {
  struct {
    const char* before;  // null: no field
    const char* after;
  } cases[] = {
      {nullptr, "Accept"},
      {"", "Accept"},
      {"Origin", "Origin, Accept"},
      {"origin, accept", "origin, accept"},
      {"Origin,\tACCEPT ", "Origin,\tACCEPT "},
      {"Accept-Encoding", "Accept-Encoding, Accept"},
      {"Accepted, X-Accept", "Accepted, X-Accept, Accept"},
      {"*", "*"},
  };
  for (auto& c : cases) {
    HTTPHeader h(SERVER_MODE);
    if (c.before) h.setHeader("vary", c.before, nullptr);
    // The call answers true even when the item was already there and nothing changed. Items are
    // compared whole, so "Accepted" and "X-Accept" do not count as "Accept". An empty field takes
    // the item without a leading comma.
    EXPECT_TRUE(h.addListItem("Vary", "Accept")) << (c.before ? c.before : "<none>");
    bool found;
    EXPECT_STREQ(h.getHeader("Vary", found), c.after) << (c.before ? c.before : "<none>");
  }
}

TEST(HttpHeader, CookiesAndCopies) {
  char session[] = "s=1";
  char lasting[] = "p=2; Max-Age=600";
  std::unique_ptr<HTTPServerCookie> s(HTTPServerCookie::ParseSetCookieValue(session));
  std::unique_ptr<HTTPServerCookie> p(HTTPServerCookie::ParseSetCookieValue(lasting));
  ASSERT_TRUE(s && p);
  // The first cookie has no Max-Age and so lasts for the session; the second has one. Clearing
  // with true keeps only the session cookie, clearing with false drops both, and the fields go
  // either way.
  for (bool keep : {true, false}) {
    HTTPHeader h(CLIENT_MODE);
    h.addCookie(new HTTPClientCookie(*s));
    h.addCookie(new HTTPClientCookie(*p));
    h.setHeader("Host", "a", nullptr);
    // Cookies are written as one Cookie line after the other fields, joined by ";" with no blank.
    EXPECT_EQ(headertest::written(h), "Host: a\r\nCookie: s=1;p=2\r\n\r\n");
    HTTPHeader copy(h);
    // A copy takes the fields but not the client cookies.
    EXPECT_EQ(copy.getCookieCount(), 0u);
    h.clear(keep);
    EXPECT_EQ(h.findCookie("s") != nullptr, keep);
    EXPECT_EQ(h.findCookie("p"), nullptr);
    EXPECT_EQ(h.getHeaderName(0), nullptr);
  }
  HTTPHeader a(SERVER_MODE), b(SERVER_MODE);
  a.setHeader("Host", "mine", nullptr);
  b.setHeader("Host", "theirs", nullptr);
  b.setHeader("X", "x", nullptr);
  b.addSetCookie(new HTTPServerCookie(*s));
  // This copy has to be taken before assignHeader changes a, since both calls must start from the
  // same "mine". assignHeader only adds what is missing and keeps the existing Host; mergeHeader
  // lets the other header's value win.
  HTTPHeader merged(a);
  a.assignHeader(b);
  merged.mergeHeader(b);
  bool found;
  EXPECT_STREQ(a.getHeader("Host", found), "mine");
  EXPECT_STREQ(merged.getHeader("Host", found), "theirs");
  EXPECT_STREQ(a.getHeader("X", found), "x");
  // Together the two checks say that the cookie line is written, but behind another field: it does
  // not open the block and is found right after a line break.
  EXPECT_EQ(headertest::written(merged).rfind("Set-Cookie: s=1", 0), std::string::npos);
  EXPECT_NE(headertest::written(merged).find("\r\nSet-Cookie: s=1"), std::string::npos);
}

TEST(ContentDisposition, WritesNamesSafely) {
  ConverterDefaultInitialize("UTF-8");
  // Declared before any header or buffer, so it is destroyed last and the converter stays up while
  // they are in use, also when the test leaves early.
  struct End {
    ~End() { ConverterDefaultFinalize(); }
  } end;
  struct Case {
    const char* type;
    const char* name;
    const char* filename;
    const char* field;
  } cases[] = {
      {"form-data", "upload", "/home/u/docs/report.pdf", "form-data; name=\"upload\"; filename=\"report.pdf\""},
      {"attachment", nullptr, "a.txt", "attachment; filename=\"a.txt\""},
      {"inline", nullptr, nullptr, "inline"},
      {"attachment", nullptr, "r\xc3\xa9sum\xc3\xa9.txt", "attachment; filename*=UTF-8''r%c3%a9sum%c3%a9.txt"},
      // A quote cannot end the quoted parameter early.
      {"attachment", nullptr, "a\".txt", "attachment; filename*=UTF-8''a%22.txt"},
      {"form-data", "x\"; filename=\"evil", nullptr, "form-data; name=\"x%22; filename=%22evil\""},
  };
  // The path is cut to its last part, so /home/u/docs never reaches the wire. A file name with a
  // quote or a non-ASCII byte moves to the filename* form, while the name parameter stays quoted
  // and has each quote written as %22.
  for (auto& k : cases) {
    HTTPHeader h(PART_MODE);
    h.setContentDisposition(k.type, k.name, k.filename);
    EXPECT_STREQ(h.getContentDisposition(), k.field);
  }
  HTTPHeader big(PART_MODE);
  big.setContentDisposition("attachment", nullptr, std::string(4079, 'a').c_str());
  // A file name too long for the field leaves it unset instead of being cut short.
  EXPECT_EQ(big.getContentDisposition(), nullptr);
}

TEST(ContentDisposition, ReadsFileNamesAsBaseNames) {
  ConverterDefaultInitialize("UTF-8");
  struct End {
    ~End() { ConverterDefaultFinalize(); }
  } end;
  // Decoding must come before the path is cut off: "..%2F..%2Fetc%2Fshadow" holds no slash until
  // it is decoded, and only then can it be reduced to "shadow". Backslashes separate like slashes,
  // ".." alone gives no name, and neither does a missing charset or a bad escape such as %zz.
  struct Case {
    const char* value;
    const char* filename;  // "" none
  } cases[] = {
      {"attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.txt", "r\xc3\xa9sum\xc3\xa9.txt"},
      {"attachment; filename=\"plain name.txt\"", "plain name.txt"},
      {"attachment; filename*=''x.txt", ""},
      {"attachment; filename*=UTF-8''bad%zz.txt", ""},
      {"attachment; filename=\"../../etc/passwd\"", "passwd"},
      {"attachment; filename*=UTF-8''..%2F..%2Fetc%2Fshadow", "shadow"},
      {"attachment; filename=\"C:\\\\dir\\\\x.doc\"", "x.doc"},
      {"attachment; filename=\"..\"", ""},
      {"inline", ""},
  };
  for (auto& k : cases) {
    HTTPHeader h(PART_MODE);
    h.setContentDisposition(k.value);
    VxmBuffer<char> name(16);
    // The field is given back exactly as set; only the file name in the buffer is decoded and cut,
    // and a length of 0 says there is none.
    EXPECT_STREQ(h.getContentDisposition(name), k.value);
    EXPECT_EQ(name.length ? std::string(name.data) : std::string(), k.filename) << k.value;
  }
  HTTPHeader h(CLIENT_MODE);
  ASSERT_EQ(readBlock(h, "Content-Disposition: attachment; filename=a.txt\r\nContent-Disposition: inline; "
                         "filename=b.txt\r\n\r\n"),
            "");
  VxmBuffer<char> name(16);
  // Unlike other repeated fields this one is not joined: the later line replaces the earlier, and
  // the file name comes from that same line.
  EXPECT_STREQ(h.getContentDisposition(name), "inline; filename=b.txt");
  EXPECT_STREQ(name.data, "b.txt");
  HTTPHeader none(PART_MODE);
  // A marker value: with no field at all the call must leave the buffer as it was. Callers have to
  // test the returned pointer, since the length may be left over from earlier use.
  name.length = 3;
  EXPECT_EQ(none.getContentDisposition(name), nullptr);
  EXPECT_EQ(name.length, 3u);
}

TEST(ContentDisposition, PartBlocks) {
  HTTPHeader h(PART_MODE);
  h.setHeader("Content-Type", "text/plain", nullptr);
  h.setHeader("Content-ID", nullptr, nullptr);
  VxmBuffer<char> out(16);
  h.writeMultipart(out);
  // The field with a null value is still written, with nothing after the blank, and the empty line
  // that ends the block is part of the output.
  EXPECT_EQ(std::string(out.data, out.length), "Content-Type: text/plain\r\nContent-ID: \r\n\r\n");
  HTTPHeader r(PART_MODE);
  headertest::Feed f("Content-Type: text/plain\r\nCookie: a=1\r\nContent-Length: 3\r\n\r\n");
  BufferedConnection b(&f, 2048);
  r.readMultipart(&b);
  EXPECT_EQ(r.getContentLength(), 3);
  // In a part the Cookie line is not taken apart into cookies, while Content-Length is still read
  // as a number.
  EXPECT_EQ(r.getCookieCount(), 0u);
  HTTPHeader bad(PART_MODE);
  headertest::Feed g("nonsense\r\n\r\n");
  BufferedConnection c(&g, 2048);
  try {
    bad.readMultipart(&c);
    // Reached only if the bad block was accepted, so a missing exception fails the test instead of
    // passing unnoticed.
    ADD_FAILURE();
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    EXPECT_STREQ(e->getMessage(), "No valid header on HTTP request.");
  }
}
