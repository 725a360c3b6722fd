// Credentials, proxy settings and configurations of the transport: the
// managers of the settings singleton, driven as the profile start drives
// them.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "QbxXml.h"
#include "TransportLib.h"
#include "android_log.h"
#include "http/Authenticate.h"
#include "http/AuthenticateManager.h"
#include "net/Configuration.h"
#include "net/ProxyManager.h"
#include "net/URL.h"
#include "nwx_test_util.h"
#include "security/SecurityManager.h"

using transport::Authenticate;
using transport::AuthenticateManager;
using transport::Config;
using transport::ConfigurationManager;
using transport::GlobalProxy;
using transport::Proxy;
using transport::ProxyManager;
using transport::TransportLib;

namespace {

class NwxTransportConfig : public ::testing::Test {
 protected:
  // Each test starts from a new singleton, so ids registered by an earlier test are not taken. The
  // log capture starts after initialize() and from an empty buffer, so it holds only what the test
  // itself causes.
  void SetUp() override {
    TransportLib::FreeInstance();
    lib = TransportLib::GetInstance();
    lib->initialize(nullptr, "SSLv23", transport::NWX_IP_ANY);
    qbx_androidlog_clear();
    qbx_androidlog_capture(1);
  }
  // Runs also after a test that has already freed the instance, as the lookup test does.
  // FreeInstance therefore has to accept that there is none.
  void TearDown() override {
    qbx_androidlog_capture(0);
    TransportLib::FreeInstance();
  }
  TransportLib* lib = nullptr;
};

// The static makes the test certificates be prepared once, at the first call; later calls in the
// same process return the same directory.
std::string pkiDir() {
  static std::string dir = nwxtest::testPki(QBX_TEST_BINARY_DIR, QBX_TEST_SOURCE_DIR);
  return dir;
}

// Gives the port of the proxy's first resolved address, or -1 if it has none. The port is stored
// in network byte order, hence ntohs. Any family other than AF_INET is read as IPv6.
int portOf(const Proxy* proxy) {
  const addrinfo* a = proxy->getAddressInfo();
  if (!a) return -1;
  if (a->ai_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_port);
}

}  // namespace

// All rows go to the same manager and their order counts: WEB can be refused as a duplicate only
// because Web came before it. An id, a login and a password are required and must not be empty,
// while the realm may be.
TEST_F(NwxTransportConfig, CredentialsById) {
  AuthenticateManager* credentials = lib->authenticateManager;
  ASSERT_NE(credentials, nullptr);
  struct Case {
    const char* id;
    const char* login;
    const char* password;
    const char* realm;
    bool made;
  } cases[] = {
      {"Web", "alice", "pw", "realm", true},
      {"WEB", "bob", "pw", "realm", false},  // the id is taken, whatever its case
      {"EmptyRealm", "alice", "pw", "", true},
      {"EmptyPassword", "alice", "", "r", false},
      {"NoPassword", "alice", nullptr, "r", false},
      {"NoLogin", nullptr, "pw", "r", false},
      {"EmptyLogin", "", "pw", "r", false},
      {"", "alice", "pw", "r", false},
      {nullptr, "alice", "pw", "r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id ? c.id : "(null)");
    EXPECT_EQ(credentials->createAuthenticate(c.id, "Basic", c.login, c.password, c.realm, nullptr), c.made);
  }
  Authenticate* web = credentials->getAuthenticate("wEb");
  ASSERT_NE(web, nullptr);
  // Still alice: the refused second creation must not have replaced the first entry.
  EXPECT_STREQ(web->getLogin(), "alice");
  EXPECT_EQ(web->getScheme(), Authenticate::kBasic);
  EXPECT_TRUE(credentials->existID("emptyrealm"));
  // A refused creation leaves nothing behind under its id.
  EXPECT_FALSE(credentials->existID("EmptyPassword"));
}

TEST_F(NwxTransportConfig, CredentialWithPasswordEncryptedForAnIdentity) {
  AuthenticateManager* credentials = lib->authenticateManager;
  transport::SecurityManager* security = lib->securityManager;
  // The password as the profile holds it: encrypted for the identity's
  // public key (PKCS#1 v1.5) in Base64.
  std::string pem = pkiDir() + "/client.pem";
  // The shell's printf turns the octal codes \303\251 into the two UTF-8 bytes of é; the
  // backslashes are doubled so that they reach the shell. -certin takes the public key from the
  // certificate, and -w0 keeps the Base64 on one line. The padding is random, so the text differs
  // from run to run and can only be checked by decrypting it.
  std::string encrypted = nwxtest::run("printf 's3cr\\303\\251t' | openssl pkeyutl -encrypt -certin -inkey " + pem +
                                       " -pkeyopt rsa_padding_mode:pkcs1 | base64 -w0");
  ASSERT_FALSE(encrypted.empty());
  // Fails because no identity named Keys is registered yet. The identity has to come first, since
  // the credential is tied to it on creation. The id Vault stays free, as the same call succeeds
  // two lines later.
  EXPECT_FALSE(credentials->createAuthenticate("Vault", "NTLM", "bob", encrypted.c_str(), nullptr, "Keys"));
  ASSERT_TRUE(security->registerSecurityID("keys", pem.c_str(), (pkiDir() + "/client.key").c_str()));
  ASSERT_TRUE(credentials->createAuthenticate("Vault", "NTLM", "bob", encrypted.c_str(), nullptr, "Keys"));
  Authenticate* vault = credentials->getAuthenticate("vault");
  ASSERT_NE(vault, nullptr);
  // The credential refers to the manager's own identity object, not to a copy. It was registered
  // as keys and is found as Keys and as KEYS, so case does not matter.
  EXPECT_EQ(vault->getSecurityID(), security->getSecurityID("KEYS"));
  VxmBuffer<char> clear;
  ASSERT_TRUE(vault->getClearPassword(clear));
  // The hex escape \xa9 ends before the t only because t is not a hex digit. A letter from a to f
  // in that place would be read as part of the escape.
  EXPECT_STREQ(clear.data, "s3cr\xc3\xa9t");
}

// A location is a host with an optional port. Without one the scheme decides: 80 for HTTP, 443 for
// HTTPS. A port that is not a number still makes a proxy, with port 0, whereas an unknown scheme
// makes none.
TEST_F(NwxTransportConfig, GlobalProxyLocations) {
  struct Case {
    Proxy::SchemeType scheme;
    const char* location;
    int port;  // -1: not created
  } cases[] = {
      {Proxy::HTTP, "localhost:3128", 3128},
      {Proxy::HTTP, "localhost", 80},
      {Proxy::HTTPS, "localhost", 443},
      {Proxy::HTTP, "localhost:proxy", 0},
      {Proxy::UNKNOWN, "localhost:3128", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    // A new manager for each row, because a second proxy for the same scheme would be refused.
    ProxyManager proxies;
    // Port 0 counts as created; only -1 stands for a refusal.
    EXPECT_EQ(proxies.createGlobalProxy(c.scheme, c.location, nullptr), c.port >= 0);
    if (c.port < 0) continue;
    // Asks in lower case for one scheme and in upper case for the other, so the lookup has to
    // ignore case.
    GlobalProxy* p = proxies.getGlobalProxy(c.scheme == Proxy::HTTP ? "http" : "HTTPS");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(portOf(p), c.port);
    EXPECT_EQ(p->getScheme(), c.scheme);
    EXPECT_EQ(p->getType(), Proxy::kGlobal);
  }
  ProxyManager proxies;
  ASSERT_TRUE(proxies.createGlobalProxy(Proxy::HTTPS, "localhost:8443", nullptr));
  EXPECT_FALSE(proxies.createGlobalProxy(Proxy::HTTPS, "localhost:9443", nullptr));  // the first stays
  EXPECT_EQ(portOf(proxies.getGlobalProxy("Https")), 8443);
  // HTTP and HTTPS have separate places: creating one leaves the other empty.
  EXPECT_EQ(proxies.getGlobalProxy("http"), nullptr);
  EXPECT_EQ(proxies.getGlobalProxy("ftp"), nullptr);
  EXPECT_EQ(proxies.getGlobalProxy(transport::URL::HTTPS), proxies.getGlobalProxy("https"));
  // A host that cannot be resolved (an empty name) leaves no proxy.
  EXPECT_FALSE(proxies.createGlobalProxy(Proxy::HTTP, ":3128", nullptr));
  EXPECT_EQ(proxies.getGlobalProxy("http"), nullptr);
}

TEST_F(NwxTransportConfig, ProxyBypassByLabelAndAddress) {
  ProxyManager proxies;
  // The list is separated by semicolons. The empty item between the two adjacent ones is dropped,
  // which leaves the five entries counted below.
  ASSERT_TRUE(proxies.createGlobalProxy(Proxy::HTTP, "localhost:3128", "10.;intra.;;192.168.1;corp.example;::1"));
  GlobalProxy* p = proxies.getGlobalProxy("http");
  EXPECT_EQ(p->getBypassCount(), 5);
  struct Case {
    const char* host;
    bool bypass;
  } cases[] = {
      {"10.1.2.3", true},
      {"10.evil.example", false},  // a name is never an address prefix
      {"100.1.2.3", false},        // whole octets
      {"intra.example", true},
      {"Intra.Example", true},      // names without regard to case
      {"intranet.example", false},  // whole labels
      {"192.168.1.7", true},
      {"192.168.10.7", false},
      {"corp.example", true},
      {"corp.example.net", true},
      {"corp.examples.net", false},
      {"127.0.0.1", false},  // only when the list covers it
      {"localhost", true},   // the loopback name always
      {"LocalHost", true},
      {"[::1]", true},
      {"::1", true},
      {"::2", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(p->matchRestriction(c.host), c.bypass) << c.host;

  ProxyManager bare;
  // An empty list is accepted and gives no entries, yet localhost is still bypassed, so that rule
  // does not depend on the list.
  ASSERT_TRUE(bare.createGlobalProxy(Proxy::HTTPS, "localhost", ""));
  EXPECT_EQ(bare.getGlobalProxy("https")->getBypassCount(), 0);
  EXPECT_TRUE(bare.getGlobalProxy("https")->matchRestriction("localhost"));
  EXPECT_FALSE(bare.getGlobalProxy("https")->matchRestriction("10.1.2.3"));
}

TEST_F(NwxTransportConfig, ProxyCredentialsAndUserProxies) {
  // The library's own manager is used here instead of a local one, because setGlobalAuthenticate
  // finds the id among the credentials of the same settings singleton.
  ProxyManager* proxies = lib->proxyManager;
  ASSERT_NE(proxies, nullptr);
  ASSERT_TRUE(lib->authenticateManager->createAuthenticate("ProxyUser", "Basic", "p", "pw", nullptr, nullptr));
  // The proxy has to exist before credentials can be attached to it; the id alone is valid at this
  // point.
  EXPECT_FALSE(proxies->setGlobalAuthenticate(Proxy::HTTP, "ProxyUser"));  // no proxy yet
  ASSERT_TRUE(proxies->createGlobalProxy(Proxy::HTTP, "localhost:3128", nullptr));
  EXPECT_TRUE(proxies->setGlobalAuthenticate(Proxy::HTTP, "proxyuser"));
  // The proxy refers to the manager's object itself, found without regard to case.
  EXPECT_EQ(proxies->getGlobalProxy("http")->getAuthenticate(), lib->authenticateManager->getAuthenticate("ProxyUser"));
  EXPECT_FALSE(proxies->setGlobalAuthenticate(Proxy::HTTP, "nobody"));
  EXPECT_FALSE(proxies->setGlobalAuthenticate(Proxy::HTTP, ""));
  EXPECT_FALSE(proxies->setGlobalAuthenticate(Proxy::UNKNOWN, "ProxyUser"));

  // The manager does not keep a user proxy: the caller owns it and deletes it below. It starts
  // without a scheme, which has to be set afterwards.
  transport::UserProxy* user = proxies->createUserProxy("localhost", 8080);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->getScheme(), Proxy::UNKNOWN);
  EXPECT_EQ(user->getType(), Proxy::kUser);
  // A user proxy has no bypass list, and matchRestriction returns true here for a host that
  // appears nowhere.
  EXPECT_TRUE(user->matchRestriction("anything"));
  user->setScheme(Proxy::HTTPS);
  EXPECT_EQ(user->getScheme(), Proxy::HTTPS);
  EXPECT_EQ(portOf(user), 8080);
  delete user;
  EXPECT_EQ(proxies->createUserProxy("", 8080), nullptr);
}

namespace {

// The callback configuration's user data: a compiled XML Schema regular
// expression, as the profile's ws.<id>.regex.url gives it.
int released = 0;
// Only a result of exactly 1 becomes a match; any other value, an error code included, is passed
// on as 0.
int regexMatch(void* data, char* url) {
  return qbxXmlRegExValidate(static_cast<QbxXmlRegEx*>(data), reinterpret_cast<const xmlChar*>(url)) == 1 ? 1 : 0;
}
// The configuration hands its data back here when it is destroyed. The release function wants the
// address of the pointer, so a local copy of the right type is made first. The counter lets the
// test see how often this ran.
void regexRelease(void* data) {
  auto* expression = static_cast<QbxXmlRegEx*>(data);
  qbxXmlRegExRelease(&expression);
  released++;
}
// Answers neither 0 nor 1, to show that a callback's result counts as a match only if it is
// exactly 1.
int answerTwo(void*, char*) { return 2; }

// Returns an empty text for no configuration and for one without a URL, so that a comparison fails
// with a message instead of a crash.
std::string urlText(const Config* c) {
  VxmBuffer<char> out;
  if (!c || !c->getURL()) return "";
  c->getURL()->toString(out, true);
  return std::string(out.data, out.length);
}

}  // namespace

// Registers configurations of the three kinds, plain, wildcard and callback, and then checks which
// of them answers for a given text. The order of registration is part of the test.
TEST_F(NwxTransportConfig, LookupByAliasUrlWildcardAndCallback) {
  ConfigurationManager* configs = lib->configurationManager;
  ASSERT_NE(configs, nullptr);
  // Has an explicit port and a capital S in its path, which lets one row below show that the path
  // is compared with its case.
  const char* U = "https://svc.example.test:8443/api/Service";
  ASSERT_TRUE(configs->createConfiguration("Svc", U));
  EXPECT_FALSE(configs->createConfiguration("SVC", "https://other.example.test/"));  // id taken
  EXPECT_FALSE(configs->createConfiguration("bad", "https://"));
  EXPECT_FALSE(configs->createConfiguration("", U));
  EXPECT_FALSE(configs->createConfiguration("empty", ""));
  // Wildcards: B* then C* (under B) is refused; the other order keeps both.
  const char* B = "http://wild.example.test/b/";
  ASSERT_TRUE(configs->createConfiguration("B", "http://wild.example.test/b/*"));
  // Every URL under b/c/ also lies under b/, which B already covers. With d/ the narrower pattern
  // is registered first, and so d/c/z finds D2 while d/z goes on to D1.
  EXPECT_FALSE(configs->createConfiguration("C", "http://wild.example.test/b/c/*"));
  ASSERT_TRUE(configs->createConfiguration("D2", "http://wild.example.test/d/c/*"));
  ASSERT_TRUE(configs->createConfiguration("D1", "http://wild.example.test/d/*"));
  // An XML Schema expression has to match the whole text. That is why abc finds Rx below but abc1
  // does not: the digit is outside [a-z]. The expression is handed over together with its release
  // function, so the test does not free it.
  QbxXmlRegEx* expression = qbxXmlRegExCreate(reinterpret_cast<const xmlChar*>("https://rx\\.example\\.test/[a-z]+"));
  ASSERT_NE(expression, nullptr);
  ASSERT_TRUE(configs->createCallbackConfiguration("Rx", expression, regexMatch, regexRelease));
  // Serves only as a non-null address, since a callback configuration without data is refused. It
  // lives on the stack, hence the null release function, which is allowed; a null match function
  // is not.
  int token = 0;
  ASSERT_TRUE(configs->createCallbackConfiguration("Two", &token, answerTwo, nullptr));
  EXPECT_FALSE(configs->createCallbackConfiguration("rx", &token, answerTwo, nullptr));
  EXPECT_FALSE(configs->createCallbackConfiguration("NoData", nullptr, answerTwo, nullptr));
  EXPECT_FALSE(configs->createCallbackConfiguration("NoMatch", &token, nullptr, nullptr));

  struct Case {
    const char* text;
    const char* id;  // null: no configuration
  } cases[] = {
      {"alias://svc", "Svc"},
      {"alias://SVC", "Svc"},
      {"Svc", "Svc"},  // a plain text may be an id
      {U, "Svc"},
      {"https://svc.example.test:8443/api/service", nullptr},  // exact URLs keep their case
      {"alias://nobody", nullptr},
      {"alias://http://wild.example.test/b/x", nullptr},  // an alias is looked up as an id only
      {"alias://B", nullptr},                             // and only among plain configurations
      {B, "B"},  // the base itself
      {"http://wild.example.test/b", nullptr},
      {"http://wild.example.test/b/x/y?q=1", "B"},
      {"http://wild.example.test/d/c/z", "D2"},
      {"http://wild.example.test/d/z", "D1"},
      {"https://rx.example.test/abc", "Rx"},
      {"https://rx.example.test/abc1", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    Config* found = configs->findConfiguration(c.text);
    // EXPECT_STREQ takes two null pointers as equal, so rows that expect no configuration need no
    // branch of their own.
    EXPECT_STREQ(found ? found->getID() : nullptr, c.id);
    // A wildcard or callback configuration takes the URL that asked.
    if (found && found->isWildCard()) {
      // Has to be checked before the next lookup, because B answers several rows and its URL
      // changes with each of them.
      EXPECT_EQ(urlText(found), c.text);
    }
  }
  // This lookup knows only plain configurations, so the wildcard B is missing here, while
  // getConfiguration finds it in any case of letters.
  EXPECT_EQ(configs->getConfigurationFromID("B"), nullptr);
  EXPECT_NE(configs->getConfiguration("b"), nullptr);
  Config* svc = configs->getConfiguration("svc");
  EXPECT_TRUE(svc->match("alias://Svc"));
  EXPECT_TRUE(svc->match("Svc"));
  EXPECT_FALSE(svc->match("alias://svc"));  // case matters here
  EXPECT_FALSE(svc->match("x alias://Svc"));
  EXPECT_FALSE(svc->match(nullptr));
  EXPECT_EQ(urlText(svc), U);
  // The counter is global to the file, so it is reset just before the step being measured. Freeing
  // the singleton here and not in TearDown makes the release visible to the test, and lib is
  // cleared because its object is gone.
  released = 0;
  TransportLib::FreeInstance();
  lib = nullptr;
  // Two was registered without a release function, so only Rx can add to the count.
  EXPECT_EQ(released, 1);  // the release callback ran once, with its data
}

// The setters have to find a configuration by id whatever its kind. They return false for an
// unknown id or value.
TEST_F(NwxTransportConfig, SettersAcceptEveryKind) {
  ConfigurationManager* configs = lib->configurationManager;
  ASSERT_TRUE(configs->createConfiguration("plain", "https://a.example.test/"));
  ASSERT_TRUE(configs->createConfiguration("wild", "https://a.example.test/w/*"));
  int token = 0;
  ASSERT_TRUE(configs->createCallbackConfiguration("cb", &token, answerTwo, nullptr));
  // A null scheme is accepted when a credential is made, as are a null realm and no identity.
  ASSERT_TRUE(lib->authenticateManager->createAuthenticate("cred", nullptr, "u", "p", nullptr, nullptr));
  // WILD is written in capitals although it was registered as wild, so the setters are also tested
  // for ignoring case.
  for (const char* id : {"plain", "WILD", "cb"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(configs->setAuthenticate(id, "CRED"));
    EXPECT_EQ(configs->getConfiguration(id)->getAuthenticate(), lib->authenticateManager->getAuthenticate("cred"));
    EXPECT_FALSE(configs->setAuthenticate(id, "nobody"));
    EXPECT_FALSE(configs->setAuthenticate(id, ""));
    EXPECT_TRUE(configs->setCipher(id, "HIGH"));
    EXPECT_STREQ(configs->getConfiguration(id)->getCipher(), "HIGH");
    EXPECT_FALSE(configs->setCipher(id, ""));
    EXPECT_FALSE(configs->setCipher(id, nullptr));
    EXPECT_FALSE(configs->setSecurityID(id, "nobody"));
    EXPECT_FALSE(configs->setSecurityID(id, ""));
    EXPECT_EQ(configs->getConfiguration(id)->getSecurityID(), nullptr);  // no identity unless named
  }
  // ghost was not registered. The setters report that with false and do not create it.
  EXPECT_FALSE(configs->setAuthenticate("ghost", "cred"));
  EXPECT_FALSE(configs->setCipher("ghost", "HIGH"));
  EXPECT_FALSE(configs->verifyRemoteHost("ghost", false));

  // Switching verification off is said once per configuration.
  EXPECT_TRUE(configs->verifyRemoteHost("wild", false));
  EXPECT_TRUE(configs->verifyRemoteHost("wild", false));
  EXPECT_TRUE(configs->verifyRemoteHost("plain", true));
  EXPECT_FALSE(configs->getConfiguration("wild")->getVerifyRemoteHost());
  std::string log = qbx_androidlog_captured();
  size_t first = log.find("Server verification is off for the configuration 'wild'");
  EXPECT_NE(first, std::string::npos) << log;
  // The search starts at the first line found, so the explanation has to come with or after it,
  // not somewhere earlier in the log.
  EXPECT_NE(log.find("the server's identity is not checked at all", first), std::string::npos) << log;
  // Starting one character further on skips the occurrence already found, so that only a second
  // one would be noticed.
  EXPECT_EQ(log.find("Server verification is off", first + 1), std::string::npos) << log;
  // Switching verification on is not worth a message, so plain must not appear in the log.
  EXPECT_EQ(log.find("'plain'"), std::string::npos) << log;

  // The unregistered global configuration.
  EXPECT_EQ(configs->createGlobalConfiguration("nobody", "nobody", "HIGH", false), nullptr);
  // The arguments are credential id, identity id, cipher and verification. Without an identity the
  // last two are ignored, which is why the checks below expect a null cipher and verification
  // still on, in spite of "HIGH" and false.
  Config* global = configs->createGlobalConfiguration("cred", nullptr, "HIGH", false);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->getAuthenticate(), lib->authenticateManager->getAuthenticate("cred"));
  EXPECT_TRUE(global->getVerifyRemoteHost());  // no identity: TLS settings untouched
  EXPECT_EQ(global->getCipher(), nullptr);
  // This configuration is not in the manager's list, so freeing the singleton would not free it:
  // the caller has to.
  delete global;
}

TEST_F(NwxTransportConfig, AFreshSingletonStartsAfresh) {
  // Freeing the settings ends them: the next singleton's start makes a new
  // security manager instead of keeping a pointer to none.
  ASSERT_TRUE(lib->securityManager->registerSecurityID("one", (pkiDir() + "/client.pem").c_str(),
                                                        (pkiDir() + "/client.key").c_str()));
  // The old lib pointer is invalid from here on and has to be fetched again. The new instance is
  // the one that TearDown frees.
  TransportLib::FreeInstance();
  lib = TransportLib::GetInstance();
  lib->initialize(nullptr, "SSLv23", transport::NWX_IP_ANY);
  ASSERT_NE(lib->securityManager, nullptr);
  // The manager exists but is empty: an identity registered before the release must not carry
  // over.
  EXPECT_FALSE(lib->securityManager->existID("one"));
  ASSERT_NE(lib->configurationManager, nullptr);
  ASSERT_NE(lib->authenticateManager, nullptr);
  ASSERT_NE(lib->proxyManager, nullptr);
}
