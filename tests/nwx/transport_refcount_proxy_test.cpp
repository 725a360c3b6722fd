// Reference counts, proxy handles (handles never chain, the working address
// is remembered through a handle, tried on a listener of 127.0.0.1) and
// security identities decrypting Base64 text that openssl pkeyutl encrypted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TransportExceptions.h"
#include "android_log.h"
#include "impl/Qbx_Security.h"
#include "net/Proxy.h"
#include "net/RefCounter.h"
#include "nwx_test_util.h"
#include "security/SecurityID.h"

using transport::Proxy;
using transport::ProxyImpl;
using transport::RefProxy;

namespace {

struct Counted : transport::RefCounter {
  explicit Counted(bool* gone) : gone(gone) {}
  ~Counted() override { *gone = true; }
  bool* gone;
};

class TestProxy : public ProxyImpl {
 public:
  TestProxy(SchemeType s, const char* host, unsigned short port) : ProxyImpl(s, host, port) {}
  int getType() const override { return kGlobal; }
  bool matchRestriction(const char* host) const override { return host && std::strcmp(host, "direct.test") == 0; }
  // Puts a resolved list in front of the proxy's own (glibc frees a joined
  // chain node by node), for a hosts file that gives localhost one address.
  void prepend(addrinfo* head) {
    addrinfo* last = head;
    while (last->ai_next) last = last->ai_next;
    last->ai_next = addressList;
    addressList = head;
  }
};

// Connects to each entry from the head as the client connection does;
// answers the entry that worked, or null.
const addrinfo* connectThrough(Proxy& proxy, int* tried) {
  *tried = 0;
  for (const addrinfo* a = proxy.getAddressInfo(); a; a = a->ai_next) {
    ++*tried;
    int fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) continue;
    bool ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    close(fd);
    if (ok) {
      proxy.setValidAddressInfo(a);
      return a;
    }
  }
  return nullptr;
}

}  // namespace

TEST(NwxRefCount, LastReleaseDeletes) {
  bool gone = false;
  auto* c = new Counted(&gone);
  EXPECT_EQ(c->count, 0);
  transport::RefCounterTake(c);
  transport::RefCounterTake(c);
  EXPECT_FALSE(transport::RefCounterRelease(c));
  EXPECT_FALSE(gone);
  EXPECT_EQ(c->count, 1);
  EXPECT_TRUE(transport::RefCounterRelease(c));
  EXPECT_TRUE(gone);
}

TEST(NwxProxy, HandlesForwardAndNeverChain) {
  TestProxy shared(Proxy::HTTPS, "127.0.0.1", 3128);
  RefProxy first(&shared);
  RefProxy second(&first);
  EXPECT_EQ(second.getTarget(), &shared);
  EXPECT_EQ(second.getType(), 2);
  EXPECT_EQ(second.getScheme(), Proxy::HTTPS);
  EXPECT_TRUE(second.matchRestriction("direct.test"));
  EXPECT_FALSE(second.matchRestriction("other.test"));
  EXPECT_EQ(second.getAddressInfo(), shared.getAddressInfo());
  // Each handle keeps its own proxy credentials.
  transport::Authenticate a("Basic", "u1", "p1", nullptr, nullptr), b("Basic", "u2", "p2", nullptr, nullptr);
  first.setAuthenticate(&a);
  second.setAuthenticate(&b);
  EXPECT_EQ(first.getAuthenticate(), &a);
  EXPECT_EQ(shared.getAuthenticate(), nullptr);

  try {
    RefProxy none(nullptr);
    FAIL() << "no exception";
  } catch (transport::ConnectionException* e) {
    std::unique_ptr<transport::ConnectionException> owned(e);
    EXPECT_STREQ(e->getMessage(), "No proxy set");
  }
  try {
    TestProxy unnamed(Proxy::HTTP, nullptr, 80);
    FAIL() << "no exception";
  } catch (transport::ConnectionException* e) {
    std::unique_ptr<transport::ConnectionException> owned(e);
    EXPECT_NE(dynamic_cast<transport::ConnectionIOException*>(e), nullptr);
    EXPECT_STREQ(e->getMessage(), "Name resolution failed for ''");
  }
}

// localhost resolves once to its addresses, ::1 then 127.0.0.1 (where the
// hosts file gives localhost only 127.0.0.1, ::1 is put in front); only
// 127.0.0.1 listens, ::1's port is bound without listening so its connect is
// refused. The entry that worked is remembered through a handle by the
// shared proxy, and later walks start there.
TEST(NwxProxy, RemembersTheAddressThatWorked) {
  // One port on both loopback addresses: [::1] bound (port 0 picks it),
  // 127.0.0.1 bound and listening; another try when 127.0.0.1 has it taken.
  int closed6 = -1, listener = -1;
  unsigned short port = 0;
  for (int attempt = 0; attempt < 50 && listener < 0; attempt++) {
    if (closed6 >= 0) close(closed6);
    closed6 = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(closed6, 0);
    sockaddr_in6 sa6 {};
    sa6.sin6_family = AF_INET6;
    sa6.sin6_addr = in6addr_loopback;
    ASSERT_EQ(bind(closed6, reinterpret_cast<sockaddr*>(&sa6), sizeof sa6), 0);
    socklen_t len = sizeof sa6;
    ASSERT_EQ(getsockname(closed6, reinterpret_cast<sockaddr*>(&sa6), &len), 0);
    port = ntohs(sa6.sin6_port);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd, 8) == 0)
      listener = fd;
    else
      close(fd);
  }
  ASSERT_GE(listener, 0);

  TestProxy shared(Proxy::HTTP, "localhost", port);
  ASSERT_NE(shared.getAddressInfo(), nullptr);
  if (shared.getAddressInfo()->ai_family != AF_INET6) {
    addrinfo hints {};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* six = nullptr;
    ASSERT_EQ(getaddrinfo("::1", std::to_string(port).c_str(), &hints, &six), 0);
    shared.prepend(six);
  }
  const addrinfo* head = shared.getAddressInfo();
  ASSERT_EQ(head->ai_family, AF_INET6);
  const addrinfo* v4 = head->ai_next;
  ASSERT_NE(v4, nullptr);
  ASSERT_EQ(v4->ai_family, AF_INET);

  RefProxy handle(&shared);
  int tried = 0;
  EXPECT_EQ(connectThrough(handle, &tried), v4);
  EXPECT_EQ(tried, 2);
  EXPECT_EQ(shared.getAddressInfo(), v4);
  EXPECT_EQ(handle.getAddressInfo(), v4);
  EXPECT_EQ(connectThrough(shared, &tried), v4);
  EXPECT_EQ(tried, 1);  // ::1 is not tried again
  // An address of another list is not taken.
  TestProxy other(Proxy::HTTP, "127.0.0.1", port);
  shared.setValidAddressInfo(other.getAddressInfo());
  EXPECT_EQ(shared.getAddressInfo(), v4);
  close(closed6);
  close(listener);
}

class NwxSecurityID : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Qbx_CryptoInitialize(), 1);
    char tmp[] = "/tmp/nwxsidXXXXXX";
    ASSERT_NE(mkdtemp(tmp), nullptr);
    dir = tmp;
    nwxtest::run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir + "/k.pem 2>/dev/null; " +
                 "openssl pkey -in " + dir + "/k.pem -pubout -out " + dir + "/pub.pem");
    FILE* f = std::fopen((dir + "/k.pem").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(key, nullptr);
    auto* id = static_cast<_QBXSID*>(std::calloc(1, sizeof(_QBXSID)));
    id->key = key;
    sid = std::make_unique<transport::SecurityID>(id);
  }
  void TearDown() override {
    sid.reset();
    nwxtest::run("rm -rf " + dir);
    Qbx_CryptoTerminate();
  }
  std::string encrypt(const std::string& secret) {
    std::string out = nwxtest::run("{ openssl pkeyutl -encrypt -pubin -inkey " + dir +
                                       "/pub.pem -pkeyopt rsa_padding_mode:pkcs1 | base64 -w0; }",
                                   secret);
    return out;
  }
  std::string dir;
  std::unique_ptr<transport::SecurityID> sid;
};

TEST_F(NwxSecurityID, DecryptsPkeyutlOutput) {
  EXPECT_EQ(sid->getKeySize(), 256);
  std::string b64 = encrypt("s3cret p\xc3\xa4ss");
  ASSERT_EQ(b64.size(), 344u);
  VxmBuffer<char> out(16);
  ASSERT_TRUE(sid->decryptBase64(b64.c_str(), out));
  EXPECT_EQ(std::string(out.data, out.length), "s3cret p\xc3\xa4ss");

  // Refused without decrypting: null, bad Base64, one byte less or more.
  out.length = 0;
  out.append("keep", 4);
  std::string block = nwxtest::run("base64 -d", b64);
  std::string shorter = nwxtest::run("base64 -w0", block.substr(1));
  std::string longer = nwxtest::run("base64 -w0", block + "x");
  qbx_androidlog_capture(1);
  qbx_androidlog_clear();
  for (const char* bad : {static_cast<const char*>(nullptr), "not base64!", shorter.c_str(), longer.c_str()})
    EXPECT_FALSE(sid->decryptBase64(bad, out)) << (bad ? bad : "null");
  EXPECT_EQ(std::string(qbx_androidlog_captured()), "");
  EXPECT_EQ(std::string(out.data, out.length), "keep");

  // A block of the right size that is no valid encryption: refused and
  // logged whatever the debug level.
  // (A zero block decrypts to zero, whose padding is never valid.)
  EXPECT_FALSE(sid->decryptBase64(nwxtest::run("base64 -w0", std::string(256, '\0')).c_str(), out));
  std::string log = qbx_androidlog_captured();
  EXPECT_NE(log.find("E/QBX:WS:src/security/SecurityID:78: "), std::string::npos) << log;
  EXPECT_NE(log.find("Class: SecurityID::decryptBase64"), std::string::npos) << log;
  qbx_androidlog_capture(0);
}
