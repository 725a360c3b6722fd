// Transport settings, trace forms with secret redaction, and the transport
// exceptions (messages, errno capture, construction trace).
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Converter.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "android_log.h"

using transport::TransportLib;

namespace {

// A fresh singleton made under the given environment (null: unset).
TransportLib* freshInstance(const char* debug, const char* accept) {
  // GetInstance reads the two variables while it builds the object, so an instance left by an
  // earlier test has to go first, or the new environment would have no effect.
  TransportLib::FreeInstance();
  if (debug) setenv("QBXWSDEBUG", debug, 1); else unsetenv("QBXWSDEBUG");
  if (accept) setenv("QBXWSACCEPTENCODING", accept, 1); else unsetenv("QBXWSACCEPTENCODING");
  TransportLib* t = TransportLib::GetInstance();
  unsetenv("QBXWSDEBUG");
  unsetenv("QBXWSACCEPTENCODING");
  return t;
}

// Captured log lines with their "E/<tag>: " prefix cut off.
std::vector<std::string> capturedTexts() {
  std::vector<std::string> out;
  std::string all = qbx_androidlog_captured();
  size_t pos = 0;
  while (pos < all.size()) {
    // The prefix holds colons but none followed by a space, so the first such pair after pos ends
    // it, even when the text itself contains more.
    size_t start = all.find(": ", pos);
    // Each emitted record starts with "E/QBX:WS:src/...:<line>: ".
    size_t next = all.find("\nE/QBX:WS:", start);
    // The record's own newline stays in the text. For "E/QBX:WS:src/TransportLib:12: abc" followed
    // by another record, start is 28 and next is 33, so 34 - 28 - 2 = 4 characters are taken:
    // "abc" and its line end.
    std::string text = all.substr(start + 2, (next == std::string::npos ? all.size() : next + 1) - start - 2);
    out.push_back(text);
    pos = next == std::string::npos ? all.size() : next + 1;
  }
  return out;
}

// The capture buffer and DebugLevel belong to the process, not to one test, so the fixture empties
// the one and sets the other back to 0 afterwards.
class TransportTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    qbx_androidlog_clear();
    qbx_androidlog_capture(1);
  }
  void TearDown() override {
    qbx_androidlog_capture(0);
    qbx_androidlog_clear();
    TransportLib::DebugLevel = 0;
  }
};

}  // namespace

TEST(TransportSettings, EnvironmentSwitches) {
  // The level is held within 0 to 3: "7" becomes 3 and "-2" becomes 0. For the encoding switch,
  // "0" and the non-numeric "abc" give false, "1" and an unset variable give true.
  struct Case {
    const char* debug;
    const char* accept;
    int level;
    bool acceptEncoding;
  } cases[] = {
      {"7", nullptr, 3, true}, {"-2", "0", 0, false}, {"2", "abc", 2, false}, {"1", "1", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    freshInstance(c.debug, c.accept);
    EXPECT_EQ(TransportLib::DebugLevel, c.level);
    EXPECT_EQ(TransportLib::HandleAcceptEncoding, c.acceptEncoding);
  }
  // Unset: the level keeps the value it had.
  TransportLib::DebugLevel = 0;
  freshInstance(nullptr, nullptr);
  EXPECT_EQ(TransportLib::DebugLevel, 0);
  EXPECT_TRUE(TransportLib::HandleAcceptEncoding);
}

TEST(TransportSettings, FiniteClientLimitsByDefaultAndOverridable) {
  TransportLib* t = freshInstance(nullptr, nullptr);
  EXPECT_EQ(t->readWriteTimeOut, 60);
  EXPECT_EQ(t->maximumResponseLength, 65536);  // 64 MiB in units of 1024 bytes
  EXPECT_EQ(t->serverReadWriteTimeOut, 5);
  EXPECT_EQ(t->connectionTimeOut, 30);
  EXPECT_EQ(t->ipVersion, transport::NWX_IP_ANY);
  EXPECT_NE(t->cookieManager, nullptr);
  t->setReadWriteTimeOut(-1);
  t->setMaximumResponseLength(-1);
  EXPECT_EQ(t->readWriteTimeOut, -1);
  EXPECT_EQ(t->maximumResponseLength, -1);
  EXPECT_FALSE(t->setIPv6ScopeInterfaceName("no-such-interface0"));
  EXPECT_TRUE(t->setIPv6ScopeInterfaceName("lo"));
  EXPECT_EQ(t->ipv6ScopeId, if_nametoindex("lo"));
}

TEST(TransportSettings, InterruptionCallback) {
  TransportLib* t = freshInstance(nullptr, nullptr);
  EXPECT_FALSE(t->mustConnectionBeInterrupted());
  // Static storage lets a lambda without captures read the variable, so changing it changes the
  // answer without setting the callback again.
  static int answer = 0;
  t->interruptCheck = [] { return answer; };
  EXPECT_FALSE(t->mustConnectionBeInterrupted());
  answer = 1;
  EXPECT_TRUE(t->mustConnectionBeInterrupted());
  t->interruptCheck = nullptr;
}

TEST(TransportSettings, EscapeIsByteExact) {
  unsigned char bytes[] = {0x41, 0x0A, 0xFF, 0x5C};
  char out[1024];
  unsigned char* cursor = bytes;
  unsigned remaining = 4;
  // Escape moves the cursor and lowers the remaining count as it consumes input, and returns the
  // characters written: here 1 + 2 + 4 + 2 = 9.
  unsigned n = TransportLib::Escape(out, 1024, &cursor, &remaining);
  EXPECT_EQ(std::string(out, n), "A\\n\\xff\\\\");
  EXPECT_EQ(remaining, 0u);
  cursor = bytes;
  remaining = 4;
  // With room for 3, "A" and the two characters of the newline escape fit exactly. The next byte
  // would need four, so Escape stops before it rather than split an escape, and the caller can go
  // on from the cursor.
  n = TransportLib::Escape(out, 3, &cursor, &remaining);
  EXPECT_EQ(std::string(out, n), "A\\n");
  EXPECT_EQ(cursor, bytes + 2);
  EXPECT_EQ(remaining, 2u);
  unsigned char controls[] = {0, 7, 8, 9, 10, 11, 12, 13, 1, 127, 0x80};
  cursor = controls;
  remaining = sizeof controls;
  n = TransportLib::Escape(out, 1024, &cursor, &remaining);
  EXPECT_EQ(std::string(out, n), "\\0\\a\\b\\t\\n\\v\\f\\r\\x01\\x7f\\x80");
}

TEST_F(TransportTrace, DebugChunksOf1024Characters) {
  // Each zero byte becomes two characters, so a chunk of 1024 characters takes 512 bytes and the
  // other 488 go into a second one. With the heading and the end line that makes four records.
  std::string zeros(1000, '\0');
  TransportLib::Debug("T", zeros.data(), 1000);
  std::vector<std::string> texts = capturedTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "\nWS-DEBUG (T)\n");
  std::string twoChars = "\\0";
  std::string chunk1, chunk2;
  for (int i = 0; i < 512; i++) chunk1 += twoChars;
  for (int i = 0; i < 488; i++) chunk2 += twoChars;
  EXPECT_EQ(texts[1], chunk1 + "\n");  // the log adds the line end
  EXPECT_EQ(texts[2], chunk2 + "\n");
  EXPECT_EQ(texts[3], "\nWS-DEBUG END\n\n");
  EXPECT_NE(std::string(qbx_androidlog_captured()).find("E/QBX:WS:src/TransportLib:"), std::string::npos);
}

TEST_F(TransportTrace, CredentialHeadersAreRedacted) {
  // The rules pinned here: header names match in any letter case but only as a whole name at the
  // start of a line; a value runs to CR, LF or the end of the input; the blank after the colon is
  // kept if there was one; an empty value stays empty.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\nHost: h\r\n\r\nbody",
       "GET / HTTP/1.1\r\nAuthorization: ***\r\nHost: h\r\n\r\nbody"},
      {"proxy-authorization:NTLM abc\ncookie: sid=42; a=b\nSET-COOKIE: t=1; Path=/\n",
       "proxy-authorization:***\ncookie: ***\nSET-COOKIE: ***\n"},
      {"X-Authorization: keep\r\nCookie:\r\nCookie: x", "X-Authorization: keep\r\nCookie:\r\nCookie: ***"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: s=secret", "HTTP/1.1 200 OK\r\nSet-Cookie: ***"},
  };
  for (const Case& c : cases) {
    // The result has its own length, since "***" may be shorter or longer than the value it
    // replaces, and the caller releases the buffer with free.
    unsigned n = 0;
    unsigned char* r = transport::TransportRedactSecrets(reinterpret_cast<const unsigned char*>(c.in),
                                                         static_cast<unsigned>(std::strlen(c.in)), &n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r), n), c.out);
    std::free(r);
  }
  const char traffic[] = "POST /x HTTP/1.1\r\nAuthorization: Bearer tok3n\r\n\r\n<body>tok3n</body>";
  TransportLib::DebugMsg(traffic, static_cast<int>(sizeof traffic - 1), true);
  std::string log = qbx_androidlog_captured();
  EXPECT_NE(log.find("Authorization: ***\\r\\n"), std::string::npos);
  EXPECT_NE(log.find("<body>tok3n</body>"), std::string::npos);  // bodies stay
  // The token also stands in the body, which is logged, so the search for a leak uses the scheme
  // word, found only in the header.
  EXPECT_EQ(log.find("Bearer"), std::string::npos);
}

TEST_F(TransportTrace, ExceptionsCarryMessagesAndTrace) {
  TransportLib::DebugLevel = 1;
  // The constructor picks up errno, so it is set directly before, with no call between that could
  // overwrite it.
  errno = EPIPE;
  std::unique_ptr<transport::ConnectionException> c(new transport::ConnectionShutDownException("TCPConnection::receive()",
                                                                                                "TCP input stream shut down."));
  EXPECT_EQ(c->getErrorCode(), EPIPE);
  c->addMessage("more");
  EXPECT_STREQ(c->getMessage(), "TCP input stream shut down.;more");
  // Ownership of the text passes to the caller, who frees it, and the exception is left without a
  // message. The next addMessage therefore starts afresh, with no ";" in front.
  char* adopted = c->adoptMessage();
  EXPECT_STREQ(adopted, "TCP input stream shut down.;more");
  EXPECT_EQ(c->getMessage(), nullptr);
  std::free(adopted);
  c->addMessage("alone");
  EXPECT_STREQ(c->getMessage(), "alone");

  std::unique_ptr<transport::HTTPException> h(new transport::HTTPClientException(nullptr, nullptr));
  EXPECT_EQ(h->getClassName(), nullptr);
  h->addMessage("Not HTTP response");
  EXPECT_STREQ(h->getMessage(), "Not HTTP response");
  std::unique_ptr<transport::URLException> u(new transport::URLException("URLQuery", "bad"));
  EXPECT_STREQ(u->getClassName(), "URLQuery");

  std::string log = qbx_androidlog_captured();
  // The trace is written during construction, so its Msg line ends before ";more", and the HTTP
  // exception below shows "(null)" although it was given a message later.
  EXPECT_NE(log.find("\nWS-DEBUG (IO ERROR)\nClass: TCPConnection::receive()\nMsg: TCP input stream shut down.\nCode: " +
                     std::to_string(EPIPE) + "\nWS-DEBUG END\n\n"),
            std::string::npos);
  EXPECT_NE(log.find("\nWS-DEBUG (HTTP ERROR)\nClass: (null)\nMsg: (null)\n"), std::string::npos);
  EXPECT_NE(log.find("\nWS-DEBUG (URL ERROR)\nClass: URLQuery\nMsg: bad\n"), std::string::npos);
  EXPECT_NE(log.find("E/QBX:WS:src/TransportExceptions:"), std::string::npos);
}

TEST_F(TransportTrace, SilentAtLevelZero) {
  TransportLib::DebugLevel = 0;
  delete new transport::URLException("URLQuery", "bad");
  transport::trace::Message("src/TransportLib", 1, "t", "x");
  EXPECT_STREQ(qbx_androidlog_captured(), "");
}

TEST(TransportExceptions, RefusedLoopbackConnectCarriesErrno) {
  // A socket bound to a port but not listening refuses connections to it.
  int bound = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(bound, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  // The address was bound with port 0, so the system chose a port; getsockname writes it into a
  // for the connect below.
  ASSERT_EQ(getsockname(bound, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  std::unique_ptr<transport::ConnectionException> e;
  try {
    // The exception must be built straight after the failed connect, because the close calls
    // further down may change errno.
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw new transport::ConnectionIOException("TCPConnection::connect()", "connect failed");
  } catch (transport::ConnectionException* caught) {
    // The exception is thrown as a pointer, so whoever catches it owns it. The holder is declared
    // outside the try block to keep it for the checks.
    e.reset(caught);
  }
  close(s);
  close(bound);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->getErrorCode(), ECONNREFUSED);
}

// A program that leaves the library started and ends with exit: the
// singleton's release at exit runs before OpenSSL's own cleanup (it unloads
// the crypto providers), so the program ends normally. Run in a fresh
// process, where the singleton is made before OpenSSL starts.
TEST(TransportSettings, ExitWithTheLibraryStarted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A crash in the exit handlers would end the child by a signal, which ExitedWithCode(0) does not
  // accept.
  EXPECT_EXIT(
      {
        ConverterDefaultInitialize("UTF-8");
        TransportLib::GetInstance()->initialize("UTF-8", "SSLv23", transport::NWX_IP_ANY);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
