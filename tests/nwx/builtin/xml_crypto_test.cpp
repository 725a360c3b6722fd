// xml.CryptoX509, xml.CryptoKey and xml.keystore called as the interpreter
// calls them (tests/support/handlercall.h): the argument checks and codes in
// table order, features, file names resolved through the profile, the crypto
// flag, certificates against the openssl CLI (thumbprint, DER form), key
// agreement through the class against openssl pkeyutl -derive, and the
// P_SHA-1 seed the class assembles against a Python model.
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"
#include "builtin/xml/CryptoMethod.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "myConfig.h"
#include "myPCode_reader.h"
#include "../nwx_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::Handler;

extern "C" {
// Builds the declaration of a CryptoX509 handler that is called on an object; the tests pass that
// object as the first argument. The creating handlers below it have no such object and are
// declared by hand.
#define X5(name) int CryptoX509_X_##name(int);
X5(loadPEM) X5(loadDER) X5(loadFromString) X5(saveToString) X5(load) X5(save) X5(getIdentifier)
X5(getThumbprintSHA1) X5(setFeature) X5(getFeature) X5(getCount) X5(createPublicKey)
#undef X5
int CryptoX509_C_Create(int);
int CryptoX509_C_CreateFromNode(int);
// The same for CryptoKey. A handler missing from this list cannot be named in a table row.
#define K(name) int CryptoKey_X_##name(int);
K(computeKey) K(deriveKey) K(setFeature) K(getFeature) K(getURL) K(getSHA1) K(getType) K(getUsage) K(getSize)
K(compareTo) K(loadPEM) K(loadDER) K(loadBin) K(setKey) K(generateKey) K(savePublic) K(savePrivate) K(loadPublic)
K(loadPrivate) K(saveToString) K(savePublicToString) K(loadFromString) K(loadPublicFromString)
#undef K
int CryptoKey_C_Create(int);
int CryptoKey_C_CreateFromNode(int);
int CryptoKey_C_CreateDerivedKey(int);
int KeyStore_C_AddCertificate(int);
int KeyStore_C_AddTrustedCertificate(int);
int KeyStore_C_AddKey(int);
// The save methods return a DOM document, and these two handlers let the tests look at its text or
// hand its root element to a CreateFromNode call.
int _DOMDocument_X_getDocumentElement(int);
int _DOMDocument_X_saveToString(int);
}

namespace xml_crypto_test {

// Algorithm identifiers as the handlers take them. The identifier fixes what a key may be used for
// and, for AES, its size; getURL returns the text the key was created with.
const char kRsaSha1[] = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
const char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
const char kHmacSha1[] = "http://www.w3.org/2000/09/xmldsig#hmac-sha1";
const char kAes128[] = "http://www.w3.org/2001/04/xmlenc#aes128-cbc";
const char kAes192[] = "http://www.w3.org/2001/04/xmlenc#aes192-cbc";
const char kAes256[] = "http://www.w3.org/2001/04/xmlenc#aes256-cbc";
const char kDH[] = "http://www.w3.org/2001/04/xmlenc#DHKeyValue";
// Names a derivation method and is passed to deriveKey, not used to create a key.
const char kPSha1[] = "http://schemas.xmlsoap.org/ws/2005/02/sc/dk/p_sha1";

// Drops trailing line ends so that command output can be compared with handler results.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Keys and certificates made once by the openssl CLI.
struct Fixtures {
  // Folder that the constructor makes and the destructor removes with its contents.
  std::string dir;
  Fixtures() {
    char name[] = "/tmp/nwxcryptoXXXXXX";
    // mkdtemp replaces the X characters in place, which is why the name is a writable array and
    // not a string constant.
    if (mkdtemp(name)) dir = name;
    // The steps are joined with &&, so a failing step leaves the later files missing. The three
    // certificates share one RSA key and differ in their subject, CN=qbx-1 to CN=qbx-3, and
    // chain.pem holds them in that order. dh.pem contains group parameters without a key, so a
    // test that loads it still has to generate a pair.
    nwxtest::run("cd '" + dir +
                 "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem 2>/dev/null"
                 " && openssl pkey -in rsa.pem -outform DER -out rsa.der 2>/dev/null"
                 " && for n in 1 2 3; do openssl req -x509 -key rsa.pem -subj /CN=qbx-$n -days 2 -out c$n.pem"
                 " 2>/dev/null; done && cat c1.pem c2.pem c3.pem > chain.pem"
                 " && openssl x509 -in c1.pem -outform DER -out c1.der"
                 " && openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out dh.pem 2>/dev/null");
  }
  ~Fixtures() { nwxtest::run("rm -rf '" + dir + "'"); }
  std::string path(const char* f) const { return dir + "/" + f; }
  // Runs the command inside the fixture folder, so its files can be given by bare name.
  std::string sh(const std::string& command) const { return trimmed(nwxtest::run("cd '" + dir + "' && " + command)); }
};

// The files are made at the first call and kept until the process ends, as generating keys and
// parameters takes time. The tests share them and must leave them unchanged.
const Fixtures& fx() {
  static Fixtures f;
  return f;
}

// Puts the text into a profile file and makes the runtime read it. The settings outlast the call,
// so a test that uses it afterwards unsets QBXPROFILE and cleans up the profile, or later tests
// would still find its names.
void useProfile(const std::string& file, const std::string& text) {
  static bool started = false;
  if (!started) {
    qbxlib_init(1);
    started = true;
  }
  qbxtest::writeFile(file, text);
  // What was loaded earlier is dropped first, and the variable is set before the load, so that the
  // entries come from the new file.
  _myProfile_cleanup();
  setenv("QBXPROFILE", file.c_str(), 1);
  config_loadQbxprofile("prog");
}

struct Row {
  const char* what;
  Handler h;
  std::vector<Arg> args;
  // Expected result as text: "NULL" for a NULL return and "" for a method that returns nothing.
  const char* result;
  // Expected error code as text; empty when the call must raise nothing.
  const char* raised;
  const char* detail;
};

class XmlCrypto : public ::testing::Test {
 public:
  std::string dir;
  // References owned by the fixture and released in TearDown, before the library is shut down.
  std::vector<MyObject*> held;
  void SetUp() override {
    myStack_init();
    // The classes stay registered for the whole process, while SetUp runs again for each test.
    static bool registered = false;
    if (!registered) {
      registered = true;
#define REGISTER(C) vm_registerClass(&C##__myClass);
      QBX_XML_CLASSES(REGISTER)
#undef REGISTER
    }
    // The library has to be initialised first: QbxXML_Init returns the crypto flag, which is 1
    // after a successful start and 0 once the library has been terminated, as CryptoFlagOff shows.
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(QbxXML_Init(), 1) << "the crypto flag";
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    // Key objects point to keys of the XML library, so they are released before
    // qbxXmlLibTerminate.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    qbxXmlLibTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }
  // Takes over the reference of a new object and passes the pointer through. A nullptr is returned
  // without being held, so the calling test can assert on it.
  MyObject* keep(MyObject* o) {
    if (o) held.push_back(o);
    return o;
  }
  MyObject* object(Handler h, const std::vector<Arg>& args) { return keep(qbxtest::callObject(h, args)); }
  // Creates a key of the given algorithm that has no value yet; loading, setting or generating one
  // is a separate step.
  MyObject* key(const char* url) { return object(CryptoKey_C_Create, {url}); }
  // Without a file this gives an empty certificate object. With one, the PEM file is loaded from
  // the shared fixtures; a failed load is reported, but the object is still returned.
  MyObject* certificate(const char* file = nullptr) {
    MyObject* c = object(CryptoX509_C_Create, {});
    if (file) {
      EXPECT_EQ(callOutcome(CryptoX509_X_loadPEM, {c, fx().path(file)}).raised, "");
    }
    return c;
  }
  std::string call1(Handler h, const std::vector<Arg>& args) { return qbxtest::call1(h, args); }
  // Runs the table in order with non-fatal checks. Rows may act on the same object, so a row can
  // set up what the next one reads.
  void rows(const std::vector<Row>& table) {
    for (const Row& r : table) {
      qbxtest::Outcome o = callOutcome(r.h, r.args);
      EXPECT_EQ(o.result, r.result) << r.what;
      EXPECT_EQ(o.raised, r.raised) << r.what;
      EXPECT_EQ(o.detail, r.detail) << r.what;
      // getCount leaves STATUS as it was, so the check for 0 after a successful call does not
      // apply to it.
      if (!*r.raised && r.h != CryptoX509_X_getCount) {
        EXPECT_EQ(o.status, 0) << r.what;
      }
    }
  }
  // Reaches the library key inside the object. The cast holds for objects that a CryptoKey handler
  // created and for no other class.
  static QbxXmlCryptoKey* libKey(MyObject* o) { return reinterpret_cast<CryptoKeyObject*>(o)->key; }
};

// ---- xml.CryptoX509.

TEST_F(XmlCrypto, EmptyCertificateAndFeatures) {
  MyObject* c = certificate();
  // The rows share one object, so each setFeature is followed by a read of what it left. The flags
  // take true in any case or 1, and 0 clears them, while feature names must match exactly. An
  // empty name or flag value gives -15621, an unknown name -15622 and another word -15623.
  // RetrievalMethod holds a URI instead of a flag, and setting it to the empty text removes it.
  rows({
      {"new: certificate feature", CryptoX509_X_getFeature, {c, "X509Certificate"}, "0", "", ""},
      {"new: no RetrievalMethod", CryptoX509_X_getFeature, {c, "RetrievalMethod"}, "NULL", "", ""},
      {"new: count 0, STATUS alone", CryptoX509_X_getCount, {c}, "0", "", ""},
      {"new: no thumbprint, no error", CryptoX509_X_getThumbprintSHA1, {c}, "NULL", "", ""},
      {"new: nothing to save", CryptoX509_X_saveToString, {c}, "NULL", "-15648", "No X509 certificate"},
      {"capitals", CryptoX509_X_setFeature, {c, "X509SubjectName", "TRUE"}, "", "", ""},
      {"set", CryptoX509_X_getFeature, {c, "X509SubjectName"}, "1", "", ""},
      {"0 clears", CryptoX509_X_setFeature, {c, "X509SubjectName", "0"}, "", "", ""},
      {"cleared", CryptoX509_X_getFeature, {c, "X509SubjectName"}, "0", "", ""},
      {"other word", CryptoX509_X_setFeature, {c, "X509SubjectName", "yes"}, "", "-15623", ""},
      {"empty value", CryptoX509_X_setFeature, {c, "X509IssuerSerial", ""}, "", "-15621", ""},
      {"empty name", CryptoX509_X_setFeature, {c, "", "1"}, "", "-15621", ""},
      {"name in other case", CryptoX509_X_setFeature, {c, "x509certificate", "1"}, "", "-15622", ""},
      {"get: empty name", CryptoX509_X_getFeature, {c, Arg::null()}, "NULL", "-15621", ""},
      {"get: unknown", CryptoX509_X_getFeature, {c, "X509SKI"}, "NULL", "-15622", ""},
      {"URI", CryptoX509_X_setFeature, {c, "RetrievalMethod", "#cert-1"}, "", "", ""},
      {"URI back", CryptoX509_X_getFeature, {c, "RetrievalMethod"}, "#cert-1", "", ""},
      {"empty URI removes", CryptoX509_X_setFeature, {c, "RetrievalMethod", ""}, "", "", ""},
      {"removed", CryptoX509_X_getFeature, {c, "RetrievalMethod"}, "NULL", "", ""},
      {"NULL object", CryptoX509_X_getCount, {Arg::null()}, "0", "-8083", ""},
      {"NULL document", CryptoX509_X_load, {c, Arg::null()}, "", "-15611", ""},
      {"NULL node", CryptoX509_C_CreateFromNode, {Arg::null()}, "NULL", "-15605", ""},
      {"empty text", CryptoX509_X_loadFromString, {c, ""}, "", "-15604", ""},
      {"empty file", CryptoX509_X_loadPEM, {c, ""}, "", "-15610", ""},
      {"name without mapping", CryptoX509_X_loadPEM, {c, "nosuchcert"}, "", "-15648", "No X509 mapping found"},
  });
  // The row before used "nosuchcert", which has no dot and was looked up in the profile. The
  // detail comes from the loader here, so the test asks merely that there is one.
  qbxtest::Outcome o = callOutcome(CryptoX509_X_loadDER, {c, dir + "/missing.der"});
  EXPECT_EQ(o.raised, "-15648") << "a name with a dot goes to the loader";
  EXPECT_FALSE(o.detail.empty());
}

TEST_F(XmlCrypto, CertificatesMatchOpenssl) {
  // The thumbprint is the Base64 text of the 20 raw SHA-1 bytes taken over the DER form, not over
  // the PEM text and not in hex.
  const std::string thumbprint =
      fx().sh("openssl x509 -in c1.pem -outform DER | openssl dgst -sha1 -binary | base64 -w0");
  const std::string der = fx().sh("base64 -w0 c1.der");
  MyObject* pem = certificate("c1.pem");
  EXPECT_EQ(call1(CryptoX509_X_getThumbprintSHA1, {pem}), thumbprint);
  EXPECT_EQ(call1(CryptoX509_X_saveToString, {pem}), der);
  EXPECT_NE(call1(CryptoX509_X_getIdentifier, {pem}), "NULL");

  MyObject* fromDer = certificate();
  EXPECT_EQ(callOutcome(CryptoX509_X_loadDER, {fromDer, fx().path("c1.der")}).raised, "");
  EXPECT_EQ(call1(CryptoX509_X_getThumbprintSHA1, {fromDer}), thumbprint);

  // Loads the text that saveToString must produce, so the two methods are proved to use the same
  // form: Base64 of the DER bytes without line breaks.
  MyObject* copy = certificate();
  EXPECT_EQ(callOutcome(CryptoX509_X_loadFromString, {copy, der}).status, 0);
  EXPECT_EQ(call1(CryptoX509_X_getThumbprintSHA1, {copy}), thumbprint);

  // A chain: the XML library keeps every certificate of the file; the first
  // is the one the object stands for.
  MyObject* chain = certificate("chain.pem");
  qbxtest::Outcome count = callOutcome(CryptoX509_X_getCount, {chain});
  EXPECT_EQ(count.result, "3");
  EXPECT_EQ(count.status, 1) << "getCount leaves STATUS alone";
  // c1.pem stands first in the chain file, so the object must show its thumbprint although three
  // certificates were loaded.
  EXPECT_EQ(call1(CryptoX509_X_getThumbprintSHA1, {chain}), thumbprint);

  // A certificate name resolved through the profile.
  useProfile(dir + "/profile", "xml.signer.x509 = \"" + fx().path("c1.pem") + "\"\n");
  // The name "signer" becomes the profile entry xml.signer.x509, whose value is the path of the
  // file to load.
  MyObject* named = certificate();
  EXPECT_EQ(callOutcome(CryptoX509_X_loadPEM, {named, "signer"}).raised, "");
  EXPECT_EQ(call1(CryptoX509_X_getThumbprintSHA1, {named}), thumbprint);
  // Takes the profile out again, so the name does not resolve in later tests.
  unsetenv("QBXPROFILE");
  _myProfile_cleanup();
}

TEST_F(XmlCrypto, X509DataSaveLoadAndPublicKey) {
  MyObject* c = certificate("c1.pem");
  // The features choose what save writes into X509Data. Two are set, so the certificate and the
  // subject name must appear, and the issuer serial must not.
  callOutcome(CryptoX509_X_setFeature, {c, "X509Certificate", "true"});
  callOutcome(CryptoX509_X_setFeature, {c, "X509SubjectName", "1"});
  MyObject* doc = object(CryptoX509_X_save, {c});
  ASSERT_NE(doc, nullptr);
  std::string text = call1(_DOMDocument_X_saveToString, {doc});
  EXPECT_NE(text.find("X509Data"), std::string::npos) << text;
  // The closing bracket is part of the search text, so a longer element name with the same
  // beginning does not match, and the namespace prefix does not matter.
  EXPECT_NE(text.find("X509Certificate>"), std::string::npos) << text;
  EXPECT_NE(text.find("X509SubjectName>"), std::string::npos) << text;
  EXPECT_EQ(text.find("X509IssuerSerial"), std::string::npos) << text;

  // A subject name is read for a certificate the keys manager holds.
  MyObject* root = object(_DOMDocument_X_getDocumentElement, {doc});
  // The first attempt must fail, because the node names a subject that the keys manager does not
  // know yet. After AddCertificate the same node loads, so the order of these calls matters:
  // adding the certificate earlier would hide the failure.
  qbxtest::Outcome made = callOutcome(CryptoX509_C_CreateFromNode, {root});
  EXPECT_EQ(made.raised + " " + made.detail, "-15648 certificate is not found : subject=CN=qbx-1");
  EXPECT_EQ(callOutcome(KeyStore_C_AddCertificate, {c}).raised, "");
  MyObject* back = object(CryptoX509_C_CreateFromNode, {root});
  ASSERT_NE(back, nullptr);
  // An object made from a node gets its features from the elements it found there, so the issuer
  // serial stays 0.
  EXPECT_EQ(call1(CryptoX509_X_getFeature, {back, "X509Certificate"}), "1");
  EXPECT_EQ(call1(CryptoX509_X_getFeature, {back, "X509SubjectName"}), "1");
  EXPECT_EQ(call1(CryptoX509_X_getFeature, {back, "X509IssuerSerial"}), "0");
  EXPECT_EQ(call1(CryptoX509_X_getThumbprintSHA1, {back}), call1(CryptoX509_X_getThumbprintSHA1, {c}));
  MyObject* loaded = certificate();
  EXPECT_EQ(callOutcome(CryptoX509_X_load, {loaded, doc}).raised, "");
  EXPECT_EQ(call1(CryptoX509_X_getFeature, {loaded, "X509SubjectName"}), "1");

  rows({
      {"AES is no public-key algorithm", CryptoX509_X_createPublicKey, {c, kAes128}, "NULL", "-15648",
       qbxXmlSecGetLastErrorMsg()},
      {"empty identifier", CryptoX509_X_createPublicKey, {c, ""}, "NULL", "-15649", ""},
  });
  // The algorithm decides the usage, here SIGNATURE, and the certificate supplies the value, so
  // the key has its public half alone. It must equal the public part of rsa.pem, from which the
  // certificate was made.
  MyObject* pub = object(CryptoX509_X_createPublicKey, {c, kRsaSha1});
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(call1(CryptoKey_X_getType, {pub}), "PUBLIC");
  EXPECT_EQ(call1(CryptoKey_X_getUsage, {pub}), "SIGNATURE");
  EXPECT_EQ(call1(CryptoKey_X_savePublicToString, {pub}), fx().sh("openssl pkey -in rsa.pem -pubout -outform DER | base64 -w0"));
}

// ---- xml.CryptoKey.

TEST_F(XmlCrypto, CreateTypesAndSymmetricValues) {
  // The identifier is checked before the node: with both missing the code is -15649, and with a
  // good identifier it is -15605. An RSA identifier is known but cannot serve for a derived key,
  // and gives the same code as an unknown one.
  rows({
      {"empty identifier", CryptoKey_C_Create, {""}, "NULL", "-15649", ""},
      {"unknown identifier", CryptoKey_C_Create, {"urn:no-such-algorithm"}, "NULL", "-15655", ""},
      {"derived RSA", CryptoKey_C_CreateDerivedKey, {kRsaSha1}, "NULL", "-15655", ""},
      {"from a NULL node", CryptoKey_C_CreateFromNode, {kRsaSha1, Arg::null()}, "NULL", "-15605", ""},
      {"from node, empty identifier", CryptoKey_C_CreateFromNode, {"", Arg::null()}, "NULL", "-15649", ""},
  });
  MyObject* aes = key(kAes128);
  // The rows go from a key without a value to one with 16 bytes. AES-128 needs exactly 128 bits,
  // so 15 bytes, or 120 bits, are refused both as plain text and as Base64, with different
  // messages. Asking an empty key for its size or SHA-1 is no error.
  rows({
      {"usage", CryptoKey_X_getUsage, {aes}, "ENCRYPTION", "", ""},
      {"type", CryptoKey_X_getType, {aes}, "SYMMETRIC", "", ""},
      {"no size yet", CryptoKey_X_getSize, {aes}, "0", "", ""},
      {"no value: no SHA-1, no error", CryptoKey_X_getSHA1, {aes}, "NULL", "", ""},
      {"URL", CryptoKey_X_getURL, {aes}, kAes128, "", ""},
      {"15 bytes", CryptoKey_X_setKey, {aes, "123456789012345"}, "", "-15648", "Wrong key size"},
      {"16 bytes", CryptoKey_X_setKey, {aes, "1234567890123456"}, "", "", ""},
      {"128 bits", CryptoKey_X_getSize, {aes}, "128", "", ""},
      {"empty key text", CryptoKey_X_setKey, {aes, ""}, "", "-15604", ""},
      {"empty Base64", CryptoKey_X_loadFromString, {aes, Arg::null()}, "", "-15604", ""},
      {"Base64 of 15 bytes", CryptoKey_X_loadFromString, {aes, "MTIzNDU2Nzg5MDEyMzQ1"}, "", "-15648",
       "Key size doesn't match"},
  });
  // The value is set again after the refused loads, so the two comparisons below do not depend on
  // what a failed load leaves in the object.
  EXPECT_EQ(callOutcome(CryptoKey_X_setKey, {aes, "1234567890123456"}).raised, "");
  // The digest covers the 16 raw key bytes. printf adds no newline, which would otherwise be
  // hashed as well.
  EXPECT_EQ(call1(CryptoKey_X_getSHA1, {aes}), trimmed(nwxtest::run("printf 1234567890123456 | openssl dgst -sha1 -binary | base64 -w0")));
  EXPECT_EQ(call1(CryptoKey_X_saveToString, {aes}), "MTIzNDU2Nzg5MDEyMzQ1Ng==");

  // A binary key file and a key name resolved through the profile.
  std::string bin = dir + "/aes.bin";
  // Sixteen letters, exactly the 128 bits that the key below requires; the file is taken byte for
  // byte.
  qbxtest::writeFile(bin, "abcdefghijklmnop");
  // For keys the profile entry ends in .key, so the name "session" is looked up as
  // xml.session.key.
  useProfile(dir + "/profile", "xml.session.key = \"" + bin + "\"\n");
  MyObject* fromFile = key(kAes128);
  EXPECT_EQ(callOutcome(CryptoKey_X_loadBin, {fromFile, "session"}).raised, "");
  EXPECT_EQ(call1(CryptoKey_X_saveToString, {fromFile}), "YWJjZGVmZ2hpamtsbW5vcA==");
  rows({
      {"name without mapping", CryptoKey_X_loadBin, {fromFile, "nokey"}, "", "-15648", "No key map found"},
      {"empty file", CryptoKey_X_loadPEM, {fromFile, ""}, "", "-15610", ""},
      {"AES from PEM", CryptoKey_X_loadPEM, {fromFile, fx().path("rsa.pem")}, "", "-15648", "Not a public/private key"},
  });
  unsetenv("QBXPROFILE");
  _myProfile_cleanup();

  // Two keys without a value count as equal if they have the same algorithm, so compareTo
  // returning 1 does not prove that a value is present.
  rows({
      {"compare: two empty keys", CryptoKey_X_compareTo, {key(kAes128), key(kAes128)}, "1", "", ""},
      {"compare: other algorithm", CryptoKey_X_compareTo, {key(kAes128), key(kAes192)}, "0", "", ""},
      {"compare: NULL key", CryptoKey_X_compareTo, {aes, Arg::null()}, "0", "-15651", ""},
      {"NULL object", CryptoKey_X_getSize, {Arg::null()}, "NULL", "-8083", ""},
  });
}

TEST_F(XmlCrypto, GenerateKeySizes) {
  MyObject* aes = key(kAes192);
  MyObject* rsa = key(kRsaSha1);
  // Size 0 means the size that belongs to the algorithm, 192 bits for AES-192; an explicit size
  // has to agree with it. RSA has no such size, so 0 is refused there and the caller must choose
  // one above the minimum.
  rows({
      {"AES-192, size 0", CryptoKey_X_generateKey, {aes, 0}, "", "", ""},
      {"192 bits", CryptoKey_X_getSize, {aes}, "192", "", ""},
      {"AES-192 with 128", CryptoKey_X_generateKey, {aes, 128}, "", "-15648", "Key size doesn't match expected symmetric key"},
      {"negative", CryptoKey_X_generateKey, {aes, -1}, "", "-15648", "Negative key size"},
      {"RSA without size", CryptoKey_X_generateKey, {rsa, 0}, "", "-15648", "Key size is null"},
      {"RSA below the minimum", CryptoKey_X_generateKey, {rsa, 512}, "", "-15648", "Cannot create key of given size"},
      {"RSA 2048", CryptoKey_X_generateKey, {rsa, 2048}, "", "", ""},
      {"RSA type", CryptoKey_X_getType, {rsa}, "PRIVATE", "", ""},
      {"RSA size", CryptoKey_X_getSize, {rsa}, "2048", "", ""},
  });
}

TEST_F(XmlCrypto, RsaFormsAndFeatures) {
  MyObject* rsa = key(kRsaSha256);
  EXPECT_EQ(call1(CryptoKey_X_getType, {rsa}), "PUBLIC") << "no value yet";
  EXPECT_EQ(callOutcome(CryptoKey_X_loadPEM, {rsa, fx().path("rsa.pem")}).raised, "");
  EXPECT_EQ(call1(CryptoKey_X_getType, {rsa}), "PRIVATE");
  EXPECT_EQ(call1(CryptoKey_X_getFeature, {rsa, "KeyValue"}), "0");
  MyObject* der = key(kRsaSha256);
  EXPECT_EQ(callOutcome(CryptoKey_X_loadDER, {der, fx().path("rsa.der")}).raised, "");
  // The two keys were read from a PEM and a DER file of the same pair and must compare as equal.
  EXPECT_EQ(call1(CryptoKey_X_compareTo, {rsa, der}), "1");
  EXPECT_EQ(call1(CryptoKey_X_savePublicToString, {rsa}),
            fx().sh("openssl pkey -in rsa.pem -pubout -outform DER | base64 -w0"));

  // The public value as an RSAKeyValue document, the pair as RSAKeyPair.
  MyObject* pubDoc = object(CryptoKey_X_savePublic, {rsa});
  ASSERT_NE(pubDoc, nullptr);
  MyObject* pub = key(kRsaSha256);
  EXPECT_EQ(callOutcome(CryptoKey_X_loadPublic, {pub, pubDoc}).raised, "");
  EXPECT_EQ(call1(CryptoKey_X_getType, {pub}), "PUBLIC");
  // A public value read from a document switches KeyValue on, whereas the PEM load above left it
  // at 0.
  EXPECT_EQ(call1(CryptoKey_X_getFeature, {pub, "KeyValue"}), "1");
  MyObject* root = object(_DOMDocument_X_getDocumentElement, {pubDoc});
  // Created for another signature algorithm than the key that was saved: the node carries the RSA
  // value alone, and the identifier argument decides what the new key is for.
  MyObject* fromNode = object(CryptoKey_C_CreateFromNode, {kRsaSha1, root});
  ASSERT_NE(fromNode, nullptr);
  EXPECT_EQ(call1(CryptoKey_X_savePublicToString, {fromNode}), call1(CryptoKey_X_savePublicToString, {rsa}));
  MyObject* pairDoc = object(CryptoKey_X_savePrivate, {rsa});
  ASSERT_NE(pairDoc, nullptr);
  EXPECT_NE(call1(_DOMDocument_X_saveToString, {pairDoc}).find("xkms:RSAKeyPair"), std::string::npos);
  MyObject* pair = key(kRsaSha1);
  // Takes the whole pair through a document, so the saved text must equal that of the original
  // key, private part included.
  EXPECT_EQ(callOutcome(CryptoKey_X_loadPrivate, {pair, pairDoc}).raised, "");
  EXPECT_EQ(call1(CryptoKey_X_saveToString, {pair}), call1(CryptoKey_X_saveToString, {rsa}));

  MyObject* aes = key(kAes128);
  MyObject* hmac = key(kHmacSha1);
  // What is allowed depends on the kind of key: KeyValue is refused for AES both when set and when
  // read, and RetrievalMethod works for AES but not for HMAC. The refused values for KeyValue come
  // after it was set to 1, and the check after the table proves that they left it so. For KeyValue
  // an empty value gives -15623.
  rows({
      {"KeyValue in capitals", CryptoKey_X_setFeature, {rsa, "KeyValue", "TRUE"}, "", "", ""},
      {"KeyValue set", CryptoKey_X_getFeature, {rsa, "KeyValue"}, "1", "", ""},
      {"KeyValue other word", CryptoKey_X_setFeature, {rsa, "KeyValue", "on"}, "", "-15623", ""},
      {"KeyValue empty", CryptoKey_X_setFeature, {rsa, "KeyValue", ""}, "", "-15623", ""},
      {"KeyValue on AES", CryptoKey_X_setFeature, {aes, "KeyValue", "true"}, "", "-15623", ""},
      {"get KeyValue on AES", CryptoKey_X_getFeature, {aes, "KeyValue"}, "NULL", "-15623", ""},
      {"RetrievalMethod on HMAC", CryptoKey_X_setFeature, {hmac, "RetrievalMethod", "#k"}, "", "-15623", ""},
      {"RetrievalMethod on AES", CryptoKey_X_setFeature, {aes, "RetrievalMethod", "#k"}, "", "", ""},
      {"RetrievalMethod back", CryptoKey_X_getFeature, {aes, "RetrievalMethod"}, "#k", "", ""},
      {"name in other case", CryptoKey_X_setFeature, {aes, "keyName", "k"}, "", "-15622", ""},
      {"KeyName", CryptoKey_X_setFeature, {hmac, "KeyName", "shared"}, "", "", ""},
      {"KeyName back", CryptoKey_X_getFeature, {hmac, "KeyName"}, "shared", "", ""},
      {"no KeyName", CryptoKey_X_getFeature, {aes, "KeyName"}, "NULL", "", ""},
      {"empty name", CryptoKey_X_getFeature, {aes, ""}, "NULL", "-15621", ""},
      {"RSA public from a NULL document", CryptoKey_X_loadPublic, {pub, Arg::null()}, "", "-15611", ""},
      {"pair into AES", CryptoKey_X_loadPrivate, {aes, pairDoc}, "", "-15648", "Not a RSA key"},
      {"AES public value", CryptoKey_X_savePublicToString, {aes}, "NULL", "-15648", "No key"},
  });
  EXPECT_EQ(call1(CryptoKey_X_getFeature, {rsa, "KeyValue"}), "1");
  EXPECT_EQ(callOutcome(CryptoKey_X_loadPEM, {rsa, fx().path("rsa.pem")}).raised, "");
  EXPECT_EQ(call1(CryptoKey_X_getFeature, {rsa, "KeyValue"}), "0") << "every load clears the flag";
}

// P_SHA-1 by a Python model over label + nonce + second label: hex of bytes
// [offset, offset + n).
std::string pSha1Model(const std::string& secret, const std::string& seedExpr, int offset, int n) {
  // One round gives 20 bytes: a becomes the HMAC of the previous a, and the HMAC of a followed by
  // the seed is appended. Offset 4 with 24 bytes needs 28, so two rounds run, and bytes 4 to 27 of
  // the 40 are printed as Base64. The print ends without a newline, so the text compares directly
  // with saveToString.
  std::string script =
      "import hmac,hashlib,base64\n"
      "s=b'" + secret + "'; seed=" + seedExpr + "; a=seed; out=b''\n"
      "while len(out) < " + std::to_string(offset + n) + ":\n"
      "    a=hmac.new(s,a,hashlib.sha1).digest(); out+=hmac.new(s,a+seed,hashlib.sha1).digest()\n"
      "print(base64.b64encode(out[" + std::to_string(offset) + ":" + std::to_string(offset + n) + "]).decode(), end='')\n";
  // The script is passed apart from the command, so its single quotes do not collide with shell
  // quoting.
  return nwxtest::run("python3", script);
}

TEST_F(XmlCrypto, DerivedKeysAndTheKeyStore) {
  MyObject* hmac = object(CryptoKey_C_CreateDerivedKey, {kHmacSha1});
  ASSERT_NE(hmac, nullptr);
  // The rows follow the life of a derived key: it needs a secret, then a derivation, then a name
  // before the store accepts it, and each missing step has its own message. Failed derivations
  // keep the secret, as the good one still works after them. HMAC has no size of its own, so
  // length 0 fails. With 24 bytes the size is 192 bits. The last rows use the certificates c2 and
  // c3.
  rows({
      {"derive before a value", CryptoKey_X_deriveKey, {hmac, kPSha1, "L", "AAEC", "", 0, 16}, "", "-15651", ""},
      {"store: no value", KeyStore_C_AddKey, {hmac}, "", "-15648", "Empty Key"},
      {"secret", CryptoKey_X_setKey, {hmac, "secret"}, "", "", ""},
      {"store: not derived", KeyStore_C_AddKey, {hmac}, "", "-15648", "Key requires derivation before use"},
      {"other method", CryptoKey_X_deriveKey, {hmac, kHmacSha1, "L", "AAEC", "", 0, 16}, "", "-15658", ""},
      {"empty nonce", CryptoKey_X_deriveKey, {hmac, kPSha1, "L", "", "", 0, 16}, "", "-15604", ""},
      {"nonce not Base64", CryptoKey_X_deriveKey, {hmac, kPSha1, "L", "A*EC", "", 0, 16}, "", "-15648",
       "Unable to derive key"},
      {"HMAC length 0", CryptoKey_X_deriveKey, {hmac, kPSha1, "L", "AAEC", "", 0, 0}, "", "-15648",
       "Unable to derive key"},
      {"derive", CryptoKey_X_deriveKey, {hmac, kPSha1, "WS-SecureConversation", "AAEC/w==", "Label2", 4, 24}, "", "",
       ""},
      {"24 bytes", CryptoKey_X_getSize, {hmac}, "192", "", ""},
      {"store: no name", KeyStore_C_AddKey, {hmac}, "", "-15648", "No key name"},
      {"name", CryptoKey_X_setFeature, {hmac, "KeyName", "conversation-key"}, "", "", ""},
      {"store", KeyStore_C_AddKey, {hmac}, "", "", ""},
      {"store the same name again", KeyStore_C_AddKey, {hmac}, "", "-15648", "Key with same name already exist"},
      {"store: NULL key", KeyStore_C_AddKey, {Arg::null()}, "", "-15651", ""},
      {"store: NULL certificate", KeyStore_C_AddCertificate, {Arg::null()}, "", "-15650", ""},
      {"store: empty certificate", KeyStore_C_AddTrustedCertificate, {certificate()}, "", "-15648",
       "Empty X509 certificate"},
      {"store: certificate", KeyStore_C_AddTrustedCertificate, {certificate("c2.pem")}, "", "", ""},
      {"store: untrusted certificate", KeyStore_C_AddCertificate, {certificate("c3.pem")}, "", "", ""},
  });
  // "AAEC/w==" is the nonce 00 01 02 ff. The seed is the first label, the nonce and the second
  // label in this order, and the offset of 4 skips the first bytes of the output.
  EXPECT_EQ(call1(CryptoKey_X_saveToString, {hmac}),
            pSha1Model("secret", "b'WS-SecureConversation' + bytes([0,1,2,255]) + b'Label2'", 4, 24));

  MyObject* aes = object(CryptoKey_C_CreateDerivedKey, {kAes256});
  EXPECT_EQ(callOutcome(CryptoKey_X_setKey, {aes, "abc"}).raised, "") << "a derived key takes any size";
  // For AES-256 the length 0 means the size of the algorithm, 32 bytes. The empty and the NULL
  // label add nothing, so the seed is just the decoded nonce.
  EXPECT_EQ(callOutcome(CryptoKey_X_deriveKey, {aes, kPSha1, "", "bm9uY2U=", Arg::null(), 0, 0}).raised, "");
  EXPECT_EQ(call1(CryptoKey_X_getSize, {aes}), "256");
  EXPECT_EQ(call1(CryptoKey_X_saveToString, {aes}), pSha1Model("abc", "b'nonce'", 0, 32));
}

// Diffie-Hellman through the class: both sides agree, and openssl pkeyutl
// -derive agrees with them.
TEST_F(XmlCrypto, DiffieHellmanAgreement) {
  MyObject* a = key(kDH);
  MyObject* b = key(kDH);
  // Both sides load the same group parameters and then generate their own pair. Size 0 is accepted
  // because the parameters settle the size; without a common group the two secrets would not
  // agree.
  for (MyObject* k : {a, b}) {
    ASSERT_EQ(callOutcome(CryptoKey_X_loadPEM, {k, fx().path("dh.pem")}).raised, "");
    ASSERT_EQ(callOutcome(CryptoKey_X_generateKey, {k, 0}).raised, "");
  }
  EXPECT_EQ(call1(CryptoKey_X_getUsage, {a}), "KEYAGREEMENT");
  MyObject* bDoc = object(CryptoKey_X_savePublic, {b});
  // The public half travels through a document into a separate object, as it would between two
  // parties, so the agreement below cannot draw on the private value of b.
  MyObject* bPublic = key(kDH);
  ASSERT_EQ(callOutcome(CryptoKey_X_loadPublic, {bPublic, bDoc}).raised, "");
  MyObject* aPublic = key(kDH);
  ASSERT_EQ(callOutcome(CryptoKey_X_loadPublic, {aPublic, object(CryptoKey_X_savePublic, {a})}).raised, "");

  MyObject* ab = object(CryptoKey_X_computeKey, {a, bPublic, kHmacSha1});
  // object() returns a pointer alone; this extra call exists so that a failure shows its code and
  // detail text.
  qbxtest::Outcome o = callOutcome(CryptoKey_X_computeKey, {b, aPublic, kHmacSha1});
  EXPECT_EQ(o.raised, "") << o.detail;
  MyObject* ba = object(CryptoKey_X_computeKey, {b, aPublic, kHmacSha1});
  ASSERT_NE(ab, nullptr);
  ASSERT_NE(ba, nullptr);
  // Saved as an HMAC key, the shared secret comes out as Base64 and can be compared with the other
  // side and with openssl.
  std::string secret = call1(CryptoKey_X_saveToString, {ab});
  EXPECT_EQ(secret, call1(CryptoKey_X_saveToString, {ba}));
  // The assertions need a function that returns void, and a failing one leaves the lambda but not
  // the test; the comparison with openssl then fails as well.
  auto writePem = [&](MyObject* k, const std::string& file, bool priv) {
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EVP_PKEY* p = _qbxXmlSecDHGetEvp(libKey(k)->key);
    // The private key is written without a cipher or passphrase, so openssl can read it without
    // asking.
    ASSERT_EQ(priv ? PEM_write_PrivateKey(f, p, nullptr, nullptr, 0, nullptr, nullptr) : PEM_write_PUBKEY(f, p), 1);
    std::fclose(f);
  };
  writePem(a, dir + "/a.pem", true);
  writePem(bPublic, dir + "/b-pub.pem", false);
  EXPECT_EQ(secret, trimmed(nwxtest::run("openssl pkeyutl -derive -inkey '" + dir + "/a.pem' -peerkey '" + dir +
                                         "/b-pub.pem' | base64 -w0")));
  // Here the identifier sets the size: the key has the 128 bits of its algorithm and not the
  // length of the shared secret.
  MyObject* aes = object(CryptoKey_X_computeKey, {a, bPublic, kAes128});
  EXPECT_EQ(call1(CryptoKey_X_getSize, {aes}), "128");

  MyObject* notAgreement = key(kAes128);
  // The object's own key must be meant for key agreement, or the code is -15656. The identifier
  // says what the secret is turned into, and a signature algorithm such as RSA cannot be made from
  // it.
  rows({
      {"NULL public key", CryptoKey_X_computeKey, {a, Arg::null(), kAes128}, "NULL", "-15651", ""},
      {"empty identifier", CryptoKey_X_computeKey, {a, bPublic, ""}, "NULL", "-15649", ""},
      {"other usage", CryptoKey_X_computeKey, {notAgreement, bPublic, kAes128}, "NULL", "-15656", ""},
      {"unsupported format", CryptoKey_X_computeKey, {a, bPublic, kRsaSha1}, "NULL", "-15648",
       "Bad shared secret format"},
  });
}

// Without the crypto flag every method reports -15647 and its failure result.
TEST_F(XmlCrypto, CryptoFlagOff) {
  // Key and certificate are made while the flag is still on, because Create itself fails without
  // it.
  MyObject* k = key(kAes128);
  MyObject* c = certificate();
  // Terminating the library makes the next QbxXML_Init return 0, which is the state these rows
  // need.
  qbxXmlLibTerminate();
  ASSERT_EQ(QbxXML_Init(), 0);
  // The flag is tested ahead of the real work: comparing a key with itself gives 0 here.
  rows({
      {"key Create", CryptoKey_C_Create, {kAes128}, "NULL", "-15647", ""},
      {"certificate Create", CryptoX509_C_Create, {}, "NULL", "-15647", ""},
      {"getSize", CryptoKey_X_getSize, {k}, "0", "-15647", ""},
      {"compareTo", CryptoKey_X_compareTo, {k, k}, "0", "-15647", ""},
      {"getCount", CryptoX509_X_getCount, {c}, "0", "-15647", ""},
      {"AddKey", KeyStore_C_AddKey, {k}, "", "-15647", ""},
  });
  // Starts the library again, because TearDown releases the held objects and then terminates it,
  // and both expect it to be running.
  ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(QbxXML_Init(), 1);
}

}  // namespace xml_crypto_test
