// Security identities and certificate authorities: identities read from the
// test PKI's PEM files (PKCS#1, PKCS#8, encrypted through a password
// callback), the generated identity checked with openssl x509, CA loading
// from files and directory lists, the key store without a Java environment,
// and client certificates against openssl s_server -Verify 1 depending on
// whether the service has an identity.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TransportLib.h"
#include "android_log.h"
#include "impl/Qbx_Security.h"
#include "myJava.h"
#include "net/Configuration.h"
#include "nwx_test_util.h"
#include "security/SecurityID.h"
#include "security/SecurityManager.h"
#include "child_process.h"
#include "support.h"
#include "util/NWXLib.h"

using transport::Config;
using transport::ConfigurationManager;
using transport::SecurityManager;
using transport::TransportLib;

namespace {

std::string pkiDir;
std::string scratchDir;

// The password callback of the fixture: "secret" for files whose name holds
// "enc", nothing for the others; it records the file names it was asked for.
std::vector<std::string> askedFor;
int fixturePassword(char* buffer, int size, int, void* userData) {
  std::string file = userData ? static_cast<const char*>(userData) : "";
  askedFor.push_back(file);
  const char* password = file.find("wrongpass") != std::string::npos ? "nope"
                         : file.find("enc") != std::string::npos     ? "secret"
                                                                     : "";
  int n = static_cast<int>(std::strlen(password));
  if (n > size) return 0;
  std::memcpy(buffer, password, static_cast<size_t>(n));
  return n;
}

std::string pki(const char* name) { return pkiDir + "/" + name; }
std::string scratch(const char* name) { return scratchDir + "/" + name; }

// The commonNames of the certificates in the TLS context's trusted store.
std::set<std::string> trustedNames() {
  std::set<std::string> names;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()));
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); i++) {
    X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    char cn[256] = "";
    if (cert && X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) > 0)
      names.insert(cn);
  }
  return names;
}

class NwxSecurity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pkiDir = nwxtest::testPki(QBX_TEST_BINARY_DIR, QBX_TEST_SOURCE_DIR);
    ASSERT_EQ(access((pkiDir + "/made").c_str(), F_OK), 0) << "test PKI not made in " << pkiDir;
    char dir[] = "/tmp/nwxsecXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    scratchDir = dir;
    // Encrypted keys: PKCS#8 (AES-256) and the traditional PEM form with
    // DEK-Info; the password is "secret".
    nwxtest::run("cd " + scratchDir + " && openssl pkey -in " + pki("client2.key") +
                 " -aes256 -passout pass:secret -out enc8.key && openssl pkey -in " + pki("client.key") +
                 " -traditional -aes256 -passout pass:secret -out enclegacy.key && cp enc8.key wrongpass.key");
  }
  static void TearDownTestSuite() { nwxtest::run("rm -rf " + scratchDir); }

  void SetUp() override {
    TransportLib::FreeInstance();
    lib = TransportLib::GetInstance();
    lib->initialize(nullptr, "SSLv23", transport::NWX_IP_ANY);
    security = lib->securityManager;
    ASSERT_NE(security, nullptr);
    ASSERT_TRUE(security->isReady());
    askedFor.clear();
    qbx_androidlog_clear();
    qbx_androidlog_capture(1);
  }
  void TearDown() override {
    qbx_androidlog_capture(0);
    Qbx_CryptoSetPasswordCallback(nullptr);
    TransportLib::DebugLevel = 0;
    TransportLib::FreeInstance();
  }
  TransportLib* lib = nullptr;
  SecurityManager* security = nullptr;
};

}  // namespace

TEST_F(NwxSecurity, IdentitiesFromPemFiles) {
  security->setPasswordCallback(fixturePassword);
  struct Case {
    const char* certificate;  // relative to the PKI, or "@name" in the scratch folder; null: none
    const char* key;
    bool made;
    bool hasCertificate;
    bool privateKey;
    const char* error;  // the start of the crypto last error when not made
  } cases[] = {
      {"client.pem", "client.key", true, true, true, ""},      // PKCS#1 "RSA PRIVATE KEY"
      {"client2.pem", "client2.key", true, true, true, ""},    // PKCS#8
      {"client2.pem", "@enc8.key", true, true, true, ""},      // encrypted PKCS#8
      {"client.pem", "@enclegacy.key", true, true, true, ""},  // encrypted traditional PEM
      {nullptr, "client.key", true, false, true, ""},          // key only
      {"client.pem", nullptr, true, true, false, ""},          // certificate and its public key
      {"client2.pem", "@wrongpass.key", false, false, false, "error:"},
      {nullptr, nullptr, false, false, false, "No PEM-encoded certificate or private key defined"},
      {"client.pem", "@missing.key", false, false, false, "Private key PEM file not found"},
      {"@missing.pem", "client.key", false, false, false, "Certificate PEM file not found"},
      {"client.key", "client.key", false, false, false, "error:"},  // no certificate in that file
  };
  for (const Case& c : cases) {
    auto path = [](const char* name) {
      return !name ? std::string() : name[0] == '@' ? scratch(name + 1) : pki(name);
    };
    std::string cert = path(c.certificate), key = path(c.key);
    SCOPED_TRACE(cert + " " + key);
    _QBXSID* id =
        Qbx_CryptoGetSecurityIDFromFile(c.certificate ? cert.c_str() : nullptr, c.key ? key.c_str() : nullptr);
    ASSERT_EQ(id != nullptr, c.made) << Qbx_CryptoGetLastError();
    if (!id) {
      EXPECT_EQ(std::string(Qbx_CryptoGetLastError()).rfind(c.error, 0), 0u) << Qbx_CryptoGetLastError();
      continue;
    }
    EXPECT_EQ(id->certificate != nullptr, c.hasCertificate);
    ASSERT_NE(id->key, nullptr);
    EXPECT_EQ(Qbx_CryptoGetKeySize(id), 256);
    // A private key decrypts what its public half encrypted; a public one cannot.
    unsigned char in[16] = "identity check", enc[256], dec[256];
    ASSERT_EQ(Qbx_CryptoEncrypt(id, sizeof in, in, enc), 256);
    EXPECT_EQ(Qbx_CryptoDecrypt(id, 256, enc, dec) == static_cast<int>(sizeof in), c.privateKey);
    if (c.hasCertificate && c.privateKey) {
      EXPECT_EQ(X509_check_private_key(static_cast<X509*>(id->certificate), static_cast<EVP_PKEY*>(id->key)), 1);
    }
    Qbx_CryptoReleaseSecurityID(id);
  }
  // The callback is told which file it is asked for.
  EXPECT_NE(std::find(askedFor.begin(), askedFor.end(), scratch("enc8.key")), askedFor.end());
  EXPECT_NE(std::find(askedFor.begin(), askedFor.end(), scratch("enclegacy.key")), askedFor.end());
  EXPECT_EQ(Qbx_CryptoCheckPrivateKey(scratch("enc8.key").c_str()), 1);
  EXPECT_EQ(Qbx_CryptoCheckPrivateKey(scratch("missing.key").c_str()), 0);
  EXPECT_STREQ(Qbx_CryptoGetLastError(), "Private key PEM file not found");
  // Without a callback the encrypted key cannot be read.
  security->setPasswordCallback(nullptr);
  EXPECT_EQ(Qbx_CryptoCheckPrivateKey("/dev/null"), 0);
}

TEST_F(NwxSecurity, PublicKeyForms) {
  // The PEM public key (SubjectPublicKeyInfo and PKCS#1), and the
  // "<modulus>|<exponent>" text both ways.
  nwxtest::run("cd " + scratchDir + " && openssl pkey -in " + pki("client.key") + " -pubout -out pub.pem && openssl rsa -in " +
               pki("client.key") + " -RSAPublicKey_out -out rsapub.pem 2>/dev/null");
  std::string modulus = nwxtest::run("openssl rsa -in " + pki("client.key") + " -noout -modulus 2>/dev/null");
  ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
  modulus = modulus.substr(8, modulus.find('\n') - 8);
  for (const char* file : {"pub.pem", "rsapub.pem"}) {
    SCOPED_TRACE(file);
    _QBXSID* id = Qbx_CryptoGetSecurityIDFromPublicKeyFile(scratch(file).c_str());
    ASSERT_NE(id, nullptr) << Qbx_CryptoGetLastError();
    char text[1024];
    int n = Qbx_CryptoGetSecurityIDPublicKey(id, sizeof text, text);
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)), modulus + "|010001");
    EXPECT_EQ(Qbx_CryptoGetSecurityIDPublicKey(id, n - 1, text), 0);
    EXPECT_STREQ(Qbx_CryptoGetLastError(), "Buffer too small");
    Qbx_CryptoReleaseSecurityID(id);
  }
  EXPECT_EQ(Qbx_CryptoGetSecurityIDFromPublicKeyFile(nullptr), nullptr);
  EXPECT_STREQ(Qbx_CryptoGetLastError(), "No PEM-encoded public key defined");
  EXPECT_EQ(Qbx_CryptoGetSecurityIDFromPublicKeyFile(scratch("none.pem").c_str()), nullptr);
  EXPECT_STREQ(Qbx_CryptoGetLastError(), "Public key PEM file not found");

  std::string text = modulus + "|10001";
  _QBXSID* id = Qbx_CryptoCreateSecurityIDFromPublicKey(text.data());
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(text.c_str(), modulus);  // the bar became a zero
  EXPECT_EQ(Qbx_CryptoGetKeySize(id), 256);
  Qbx_CryptoReleaseSecurityID(id);
  for (std::string bad : {std::string("ABCDEF"), std::string("XYZ|10001"), std::string("ABC|"), modulus + "|1g"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Qbx_CryptoCreateSecurityIDFromPublicKey(bad.data()), nullptr);
  }
  EXPECT_EQ(Qbx_CryptoGetSecurityIDFromWindowStore(), 0);
}

TEST_F(NwxSecurity, RegistrationByCaseInsensitiveId) {
  TransportLib::DebugLevel = 1;
  EXPECT_TRUE(security->registerSecurityID("Server1", pki("client.pem").c_str(), pki("client.key").c_str()));
  EXPECT_TRUE(security->existID("SERVER1"));
  EXPECT_FALSE(security->registerSecurityID("server1", pki("client2.pem").c_str(), pki("client2.key").c_str()));
  EXPECT_TRUE(security->registerGlobalSecurityId(pki("client2.pem").c_str(), pki("client2.key").c_str()));
  EXPECT_EQ(security->getGlobalSecurityID(), security->getSecurityID("GLOBAL"));
  for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_FALSE(security->registerSecurityID(bad, pki("client.pem").c_str(), pki("client.key").c_str()));
    EXPECT_FALSE(security->registerSecurityID("x", bad, pki("client.key").c_str()));
    EXPECT_FALSE(security->registerSecurityID("x", pki("client.pem").c_str(), bad));
  }
  EXPECT_TRUE(security->setCipher("HIGH:!aNULL"));
  EXPECT_FALSE(security->setCipher("no-such-cipher"));
  // The list stays in the process's one TLS context: OpenSSL's default goes back.
  SSL_CTX_set_cipher_list(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()), OSSL_default_cipher_list());
  EXPECT_FALSE(security->registerSecurityIDFromWindowsStore("w", "CN=x"));
  EXPECT_FALSE(security->registerGlobalSecurityIDFromWindowsStore("CN=x"));
  // A failed load is traced with the crypto error.
  EXPECT_FALSE(security->registerSecurityID("broken", pki("client.pem").c_str(), scratch("missing.key").c_str()));
  std::string log = qbx_androidlog_captured();
  EXPECT_NE(log.find("WS-DEBUG (Security Warning)"), std::string::npos) << log;
  EXPECT_NE(log.find("Security ID registration failed: "), std::string::npos) << log;
  EXPECT_NE(log.find("Private key PEM file not found"), std::string::npos) << log;
  // Registration order, and a walk that survives registrations between calls.
  std::vector<std::string> ids;
  for (const char* id = security->getFirstID(); id; id = security->getNextID()) {
    ids.push_back(id);
    if (ids.size() == 1) security->registerSecurityID("Third", pki("client.pem").c_str(), pki("client.key").c_str());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"Server1", "global", "Third"}));
}

TEST_F(NwxSecurity, GeneratedIdentityIsVersion3Sha256WithRandomSerial) {
  transport::SecurityID* global = security->getGlobalSecurityID();
  ASSERT_NE(global, nullptr) << Qbx_CryptoGetLastError();
  EXPECT_TRUE(security->existID("global"));
  EXPECT_EQ(security->getGlobalSecurityID(), global);  // made once
  _QBXSID* other = Qbx_CryptoGeneratedSelfSignedCertificate();
  ASSERT_NE(other, nullptr);
  std::string texts[2];
  _QBXSID* ids[2] = {global->getIdentity(), other};
  for (int i = 0; i < 2; i++) {
    std::string file = scratch(i ? "other.pem" : "global.pem");
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    PEM_write_X509(f, static_cast<X509*>(ids[i]->certificate));
    std::fclose(f);
    texts[i] = nwxtest::run("openssl x509 -in " + file + " -noout -text -serial -startdate -enddate -dates");
  }
  const std::string& t = texts[0];
  EXPECT_NE(t.find("Version: 3 (0x2)"), std::string::npos) << t;
  EXPECT_NE(t.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << t;
  EXPECT_NE(t.find("Public-Key: (2048 bit)"), std::string::npos) << t;
  EXPECT_NE(t.find("Issuer: C = FR, O = Automatically generated certificate., CN = localhost"), std::string::npos) << t;
  EXPECT_NE(t.find("Subject: C = FR, O = Automatically generated certificate., CN = localhost"), std::string::npos) << t;
  EXPECT_NE(t.find("CA:FALSE"), std::string::npos) << t;
  // 365 days of validity.
  X509* cert = static_cast<X509*>(ids[0]->certificate);
  int days = 0, seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)), 1);
  EXPECT_EQ(days, 365);
  EXPECT_EQ(seconds, 0);
  // Serial numbers: 128 random bits, so two generations differ and neither is 1.
  auto serial = [](const std::string& text) { return text.substr(text.find("serial=")); };
  EXPECT_NE(serial(texts[0]).substr(0, 40), serial(texts[1]).substr(0, 40));
  EXPECT_EQ(serial(texts[0]).find("serial=01\n"), std::string::npos);
  // The signature verifies with the certificate's own key.
  EXPECT_EQ(X509_verify(cert, X509_get0_pubkey(cert)), 1);
  // Key and certificate belong together; the key decrypts.
  EXPECT_EQ(X509_check_private_key(cert, static_cast<EVP_PKEY*>(ids[0]->key)), 1);
  Qbx_CryptoReleaseSecurityID(other);
}

// The certificate authorities go into the process's one TLS context, which
// stays: the tests that add some do it in a child process.
TEST_F(NwxSecurity, CertificateAuthoritiesFromFilesAndDirectoryLists) {
  qbxtest::inChildProcess([&] {
    TransportLib::DebugLevel = 1;
    // dirA: the server root and two things that are not .crt files; dirB: the
    // client CA and a file that is no certificate.
    nwxtest::run("cd " + scratchDir + " && mkdir -p dirA/y.crt dirB qd/web_utilities/certs && cp " + pki("root.pem") +
                 " dirA/root.crt && cp " + pki("otherca.pem") + " dirA/x.crt.bak && cp " + pki("otherca.pem") +
                 " dirA/y.crt/inner.crt && cp " + pki("clientca.pem") + " dirB/clientca.crt && echo junk > dirB/bad.crt && cp " +
                 pki("clientinter.pem") + " qd/web_utilities/certs/inter.crt");
    std::set<std::string> before = trustedNames();
    ASSERT_EQ(before.count("qbx-test-root"), 0u);
    std::string list = scratch("dirA") + ";;" + scratch("dirB") + ";" + scratch("nowhere");
    EXPECT_TRUE(security->setCertificateAuthorityPath(list.c_str(), nullptr));
    std::set<std::string> after = trustedNames();
    EXPECT_EQ(after.count("qbx-test-root"), 1u);
    EXPECT_EQ(after.count("qbx-test-client-ca"), 1u);
    EXPECT_EQ(after.count("qbx-test-other-ca"), 0u);  // x.crt.bak and the y.crt folder left out
    std::string log = qbx_androidlog_captured();
    EXPECT_NE(log.find("ERROR:Failed to load"), std::string::npos) << log;
    EXPECT_NE(log.find(scratch("dirB/bad.crt")), std::string::npos) << log;

    // $QBXDIR/web_utilities/certs.
    qbxtest::ScopedEnv qbxdir("QBXDIR", scratch("qd").c_str());
    security->initializeCertificateAuthorityLoading();
    security->finalizeCertificateAuthorityLoading();
    EXPECT_EQ(trustedNames().count("qbx-test-client-intermediate"), 1u);
    qbxdir.unset("QBXDIR");
    EXPECT_FALSE(security->setQBXDIRCertificateAuthorityPath());

    // One PEM file; a missing one leaves OpenSSL's text as the TLS error.
    EXPECT_TRUE(security->setCertificateAuthority(pki("otherca.pem").c_str()));
    EXPECT_EQ(trustedNames().count("qbx-test-other-ca"), 1u);
    EXPECT_FALSE(security->setCertificateAuthority(scratch("none.pem").c_str()));
    EXPECT_NE(std::string(Qbx_SecureSocketGetLastError()), "");
    EXPECT_EQ(Qbx_SecureSocketSetGlobalCAFile(nullptr), 1);
  });
}

TEST_F(NwxSecurity, KeyStoreWithoutJavaEnvironment) {
  // The library never starts a virtual machine of its own.
  EXPECT_FALSE(security->setSystemKeyStoreCertificateAuthority());
  std::string log = qbx_androidlog_captured();
  EXPECT_NE(log.find("I/NWX:Security:"), std::string::npos) << log;
  EXPECT_NE(log.find("Starting Qbx_SecureSocketSetGlobalCAFromKeyStore"), std::string::npos) << log;
  EXPECT_NE(log.find("E/NWX:Security:"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: no JNI env set"), std::string::npos) << log;
}

namespace {

// openssl s_server on 127.0.0.1 port 0 asking for a client certificate of
// the client CA; its "ACCEPT" line is the signal to connect.
struct VerifyingServer {
  FILE* out = nullptr;
  int port = 0;
  VerifyingServer() {
    out = popen(("cd " + pkiDir +
                 " && exec timeout 120 openssl s_server -accept 127.0.0.1:0 -naccept 1 -www -cert good.pem -key "
                 "good.key -Verify 1 -CAfile clientca.pem 2>&1")
                    .c_str(),
                "r");
    char line[256];
    while (out && std::fgets(line, sizeof line, out)) {
      if (std::strncmp(line, "ACCEPT", 6) == 0) {
        port = std::atoi(std::strrchr(line, ':') + 1);
        break;
      }
    }
  }
  std::string rest() {
    std::string all;
    char buf[4096];
    size_t n;
    while (out && (n = std::fread(buf, 1, sizeof buf, out)) > 0) all.append(buf, n);
    return all;
  }
  ~VerifyingServer() {
    if (out) pclose(out);
  }
};

// One GET through a configuration's TLS settings: its identity (or none)
// and its verification switch. Returns the page, empty when refused.
std::string getThrough(const Config* config, int port) {
  std::string page;
  int fd = nwxtest::connectLoopback(port);
  if (fd < 0) return page;
  transport::SecurityID* sid = config->getSecurityID();
  QbxSecureSocket* s = Qbx_SecureSocketCreate(sid ? sid->getIdentity() : nullptr, fd, "localhost");
  Qbx_SecureSocketSetVerifyServer(s, config->getVerifyRemoteHost() ? 1 : 0);
  if (Qbx_SecureSocketConnect(s, 30, "localhost") == 1) {
    const char req[] = "GET / HTTP/1.0\r\n\r\n";
    if (Qbx_SecureSocketWrite(s, req, sizeof req - 1, 30) == static_cast<int>(sizeof req - 1)) {
      char buf[4096];
      int n;
      while ((n = Qbx_SecureSocketRead(s, buf, sizeof buf, 30)) > 0) page.append(buf, static_cast<size_t>(n));
    }
  }
  Qbx_SecureSocketRelease(s);
  close(fd);
  return page;
}

}  // namespace

TEST_F(NwxSecurity, ClientCertificateOnlyForAServiceWithAnIdentity) {
  qbxtest::inChildProcess([&] {
    ASSERT_TRUE(security->setCertificateAuthority(pki("root.pem").c_str()));
    ASSERT_TRUE(security->setCertificateAuthority(pki("client-store.pem").c_str()));
    // A global identity exists, but a service is bound to it only when it
    // names it.
    ASSERT_TRUE(security->registerGlobalSecurityId(pki("client.pem").c_str(), pki("client.key").c_str()));
    ASSERT_TRUE(security->registerSecurityID("clientid", pki("client2.pem").c_str(), pki("client2.key").c_str()));
    ConfigurationManager* configs = lib->configurationManager;
    struct Case {
      const char* id;
      const char* identity;  // ws.<id>.security, or null
      bool served;
      const char* subject;  // the certificate the server saw, or null
    } cases[] = {
        {"plain", nullptr, false, nullptr},
        {"named", "clientid", true, "qbx-client-2"},
        {"asglobal", "global", true, "qbx-client"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      VerifyingServer server;
      ASSERT_GT(server.port, 0);
      std::string url = "https://localhost:" + std::to_string(server.port) + "/";
      ASSERT_TRUE(configs->createConfiguration(c.id, url.c_str()));
      if (c.identity) {
        ASSERT_TRUE(configs->setSecurityID(c.id, c.identity));
      }
      Config* config = configs->findConfiguration(url.c_str());
      ASSERT_NE(config, nullptr);
      std::string page = getThrough(config, server.port);
      EXPECT_EQ(page.rfind("HTTP/1.0 200 ok", 0) == 0, c.served) << page.substr(0, 200);
      std::string log = server.rest();
      if (c.subject) {
        EXPECT_NE(page.find(std::string("Subject: CN=") + c.subject), std::string::npos);
      } else {
        EXPECT_EQ(log.find("CN = qbx-client"), std::string::npos) << log;
      }
    }
  });
}

namespace {
bool javaStarted = false;
}  // namespace

// The leak checker cannot stop the Java machine's threads to scan them (it
// ends with a fatal error at exit): a process that started one is not
// checked.
extern "C" int __lsan_is_turned_off() { return javaStarted ? 1 : 0; }

namespace {

// The key store through a real Java virtual machine (OpenJDK) and the
// stand-in KeyStoreScanner class of tests/nwx/fixtures/java, compiled here.
// A process makes one machine only: each test makes its own in a child process.
class NwxKeyStore : public NwxSecurity {
 protected:
  // False (the test is skipped) where no JDK is installed.
  bool startJava(const char* mode) {
    std::string home = QBX_TEST_JAVA_HOME;
    if (access((home + "/bin/javac").c_str(), X_OK) != 0) return false;
    std::string classes = scratch("classes");
    nwxtest::run(home + "/bin/javac -nowarn -d " + classes + " " + QBX_TEST_SOURCE_DIR +
                 "/nwx/fixtures/java/com/vexmoor/ptq/vm/KeyStoreScanner.java 2>&1");
    if (access((classes + "/com/vexmoor/ptq/vm/KeyStoreScanner.class").c_str(), F_OK) != 0) return false;
    // In name order: a root, bytes that are no certificate, the client CA.
    nwxtest::run("mkdir -p " + scratch("store") + " && openssl x509 -in " + pki("root.pem") + " -outform DER -out " +
                 scratch("store/1root.der") + " && echo junk > " + scratch("store/2junk.der") +
                 " && openssl x509 -in " + pki("clientca.pem") + " -outform DER -out " + scratch("store/3clientca.der"));
    options = {"-Djava.class.path=" + classes, std::string("-Dqbxtest.keystore=") + mode,
               "-Dqbxtest.keystore.dir=" + scratch("store")};
    for (std::string& o : options) optionTexts.push_back(o.data());
    vm_setJavaOptions(static_cast<int>(optionTexts.size()), optionTexts.data());
    setenv("JAVA_HOME", home.c_str(), 1);
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    javaStarted = true;
    my_CreateJavaVM(&vm, &env);
    if (!env) return false;
    EXPECT_EQ(nwx_setJavaVM(env), 1);
    return true;
  }
  std::vector<std::string> options;
  std::vector<char*> optionTexts;
};

std::string keyStoreLog() { return qbx_androidlog_captured(); }

}  // namespace

TEST_F(NwxKeyStore, NormalWalkSkipsWhatDoesNotDecode) {
  qbxtest::inChildProcess([&] {
    if (!startJava("normal")) GTEST_SKIP() << "no JDK at " << QBX_TEST_JAVA_HOME;
    ASSERT_EQ(trustedNames().count("qbx-test-root"), 0u);
    qbx_androidlog_clear();
    EXPECT_TRUE(security->setSystemKeyStoreCertificateAuthority());
    std::set<std::string> names = trustedNames();
    EXPECT_EQ(names.count("qbx-test-root"), 1u);
    EXPECT_EQ(names.count("qbx-test-client-ca"), 1u);
    EXPECT_EQ(std::string(Qbx_CryptoGetLastError()).rfind("error:", 0), 0u) << Qbx_CryptoGetLastError();
    std::string log = keyStoreLog();
    const char* lines[] = {"Starting Qbx_SecureSocketSetGlobalCAFromKeyStore", "KeyStoreScanner class loaded",
                           "KeyStoreScanner Constructor() loaded", "KeyStoreScanner init() loaded",
                           "KeyStoreScanner nextCA() loaded", "KeyStoreScanner instantiated",
                           "KeyStoreScanner initialized", "Loaded CA cn=qbx-test-root",
                           "Loaded CA cn=qbx-test-client-ca", "Qbx_SecureSocketSetGlobalCAFromKeyStore done."};
    size_t at = 0;
    for (const char* line : lines) {
      size_t found = log.find(std::string(": ") + line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << log;
      // Each progress line at information priority under NWX:Security:<line>.
      EXPECT_EQ(log.rfind("I/NWX:Security:", found), log.rfind('\n', found) + 1) << line;
      at = found;
    }
  });
}

TEST_F(NwxKeyStore, EmptyStore) {
  qbxtest::inChildProcess([&] {
    if (!startJava("empty")) GTEST_SKIP() << "no JDK at " << QBX_TEST_JAVA_HOME;
    EXPECT_TRUE(security->setSystemKeyStoreCertificateAuthority());
    std::string log = keyStoreLog();
    EXPECT_EQ(log.find("Loaded CA"), std::string::npos) << log;
    EXPECT_NE(log.find("Qbx_SecureSocketSetGlobalCAFromKeyStore done."), std::string::npos) << log;
  });
}

TEST_F(NwxKeyStore, ThrowingNextCAStopsTheWalkAndKeepsWhatWasLoaded) {
  qbxtest::inChildProcess([&] {
    if (!startJava("throwing")) GTEST_SKIP() << "no JDK at " << QBX_TEST_JAVA_HOME;
    EXPECT_TRUE(security->setSystemKeyStoreCertificateAuthority());
    EXPECT_EQ(trustedNames().count("qbx-test-root"), 1u);
    EXPECT_EQ(trustedNames().count("qbx-test-client-ca"), 0u);
    std::string log = keyStoreLog();
    EXPECT_NE(log.find("Qbx_SecureSocketSetGlobalCAFromKeyStore done."), std::string::npos) << log;
    // The environment is usable afterwards: no exception was left pending.
    EXPECT_FALSE(nwx_jni_env->ExceptionCheck());
  });
}

TEST_F(NwxKeyStore, RefusingInitAnswersZero) {
  qbxtest::inChildProcess([&] {
    if (!startJava("refusing")) GTEST_SKIP() << "no JDK at " << QBX_TEST_JAVA_HOME;
    EXPECT_FALSE(security->setSystemKeyStoreCertificateAuthority());
    std::string log = keyStoreLog();
    EXPECT_NE(log.find("E/NWX:Security:"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR : cannot initialize KeyStoreScanner"), std::string::npos) << log;
    EXPECT_EQ(log.find("done."), std::string::npos) << log;
  });
}
