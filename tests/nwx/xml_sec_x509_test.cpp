// X.509 certificates of the XML security layer against the openssl CLI
// (thumbprint, RFC 2253 identifier, DER text, chains), X509Data elements
// read and written, public keys, and the keys-manager additions.
#include <string>

#include "QbxXmlSecApi.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

// A CA and a leaf certificate made once by the openssl CLI; chain.pem holds
// the leaf, then the CA.
class CertFiles {
 public:
  // mkdtemp writes the final directory name over the X's, so name has to be a writable array and
  // not a pointer to a literal. The openssl steps are joined with && and the leaf request is
  // signed with ca.pem and ca.key, so the CA comes first. All output is dropped: a failing step
  // shows up later, when a test cannot load its file.
  CertFiles() {
    char name[] = "/tmp/nwxx509XXXXXX";
    if (mkdtemp(name)) dir = name;
    nwxtest::run("cd '" + dir +
                 "' && (openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2"
                 " -subj '/C=FR/O=Qbx Test/CN=Qbx Test CA'"
                 " && openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr"
                 " -subj '/C=FR/O=Qbx, Test/OU=Unit Tests/CN=leaf.example'"
                 " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out leaf.pem"
                 " && openssl x509 -in leaf.pem -outform DER -out leaf.der && cat leaf.pem ca.pem > chain.pem)"
                 " >/dev/null 2>&1");
  }
  ~CertFiles() { nwxtest::run("rm -rf '" + dir + "'"); }
  std::string path(const char* f) const { return dir + "/" + f; }
  // The parentheses make the redirection cover each command of a pipeline. Trailing line feeds are
  // cut so that the output compares equal to the layer's strings.
  std::string run(const std::string& command) const {
    std::string out = nwxtest::run("cd '" + dir + "' && (" + command + ") 2>/dev/null");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string dir;
};

// Function-local static: the certificates are made at the first call, shared by the tests of this
// process, and deleted with their directory at program exit.
const CertFiles& certs() {
  static CertFiles c;
  return c;
}

// For strings the caller owns: the text is copied before the release, and s must not be used
// afterwards.
std::string takeText(xmlChar* s) {
  std::string r = S(s);
  qbxXmlReleaseXmlString(s);
  return r;
}

class XmlSecX509 : public XmlFixture {
 protected:
  std::string lastError() { return qbxXmlSecGetLastErrorMsg(); }
};

TEST_F(XmlSecX509, ChainFormsMatchOpenssl) {
  QbxXmlX509* x = qbxXmlNewX509();
  // Both certificates of the file are counted, but the thumbprint, the name and the DER text below
  // are compared with leaf.pem: those calls work on the first certificate in the file.
  ASSERT_EQ(qbxXmlX509LoadPEM(x, certs().path("chain.pem").c_str()), 1) << lastError();
  EXPECT_EQ(qbxXmlX509GetX509Count(x), 2);
  // The thumbprint is the Base64 of the 20 raw SHA-1 bytes over the DER form, so 28 characters,
  // and not hex digits; -binary keeps openssl from printing hex.
  std::string thumb = certs().run("openssl x509 -in leaf.pem -outform DER | openssl dgst -sha1 -binary | base64 -w0");
  EXPECT_EQ(takeText(qbxXmlX509GetThumbprintSHA1(x)), thumb);
  // RFC 2253 writes the name from its last part to its first and escapes the comma in the
  // organisation: CN=leaf.example,OU=Unit Tests,O=Qbx\, Test,C=FR. openssl puts "subject=" in
  // front, hence the prefix on the other side.
  std::string subject = certs().run("openssl x509 -in leaf.pem -noout -subject -nameopt RFC2253");
  EXPECT_EQ("subject=" + takeText(qbxXmlX509GetIdentifier(x)), subject);
  std::string der = certs().run("base64 -w0 leaf.der");
  EXPECT_EQ(takeText(qbxXmlX509SaveToString(x)), der);

  // DER file and Base64 text give the same certificate.
  QbxXmlX509* y = qbxXmlNewX509();
  ASSERT_EQ(qbxXmlX509LoadDER(y, certs().path("leaf.der").c_str()), 1) << lastError();
  EXPECT_EQ(takeText(qbxXmlX509GetThumbprintSHA1(y)), thumb);
  ASSERT_EQ(qbxXmlX509LoadFromString(y, X(der.c_str())), 1) << lastError();
  EXPECT_EQ(takeText(qbxXmlX509GetThumbprintSHA1(y)), thumb);
  EXPECT_EQ(qbxXmlX509LoadFromString(y, nullptr), 0);
  EXPECT_EQ(lastError(), "Empty string");
  // The key file is valid PEM but holds no certificate. After the failed loads y counts 0, so the
  // certificate it held before is gone and saving has nothing to write.
  EXPECT_EQ(qbxXmlX509LoadPEM(y, certs().path("leaf.key").c_str()), 0);
  EXPECT_EQ(qbxXmlX509GetX509Count(y), 0);
  EXPECT_EQ(qbxXmlX509SaveToString(y), nullptr);
  EXPECT_EQ(lastError(), "No X509 certificate");

  // The public key: RSA algorithms only.
  QbxXmlCryptoKey* k = qbxXmlX509CreatePublicKey(x, X("http://www.w3.org/2000/09/xmldsig#rsa-sha1"));
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(qbxXmlCryptoKeyGetSize(k), 2048u);
  EXPECT_EQ(qbxXmlCryptoKeyGetType(k), QbxKeyTypePublic);
  // Both sides are the Base64 of the DER public key; openssl prints -pubkey as PEM, so the pkey
  // step has to convert it first.
  EXPECT_EQ(takeText(qbxXmlCryptoKeySavePublicToString(k)),
            certs().run("openssl x509 -in leaf.pem -noout -pubkey | openssl pkey -pubin -outform DER | base64 -w0"));
  qbxXmlReleaseCryptoKey(k);
  EXPECT_EQ(qbxXmlX509CreatePublicKey(x, X("http://www.w3.org/2000/09/xmldsig#hmac-sha1")), nullptr);

  // Features and the retrieval URI.
  EXPECT_EQ(qbxXmlX509SetFeature(x, QBX_KEYINFO_RM_X509DATA | QBX_KEYINFO_X509_SKI, 1), 0x0810);
  EXPECT_EQ(qbxXmlX509SetRetrievalMethod(x, nullptr), 1);
  // The RM_X509DATA flag follows the URI: taking the URI away clears it and leaves X509_SKI alone,
  // and setting "#cert" below brings it back.
  EXPECT_EQ(qbxXmlX509GetFeature(x, 0xffff), QBX_KEYINFO_X509_SKI);
  qbxXmlX509SetRetrievalMethod(x, X("#cert"));
  EXPECT_EQ(qbxXmlX509GetFeature(x, QBX_KEYINFO_RM_X509DATA), QBX_KEYINFO_RM_X509DATA);
  qbxXmlReleaseX509(y);
  qbxXmlReleaseX509(x);
}

TEST_F(XmlSecX509, X509DataElements) {
  QbxXmlX509* x = qbxXmlNewX509();
  ASSERT_EQ(qbxXmlX509LoadPEM(x, certs().path("leaf.pem").c_str()), 1) << lastError();
  std::string der = certs().run("base64 -w0 leaf.der");
  qbxXmlX509SetFeature(x, QBX_KEYINFO_X509_CERT | QBX_KEYINFO_X509_SUBJECTNAME, 1);
  xmlDocPtr saved = qbxXmlX509Save(x);
  ASSERT_NE(saved, nullptr) << lastError();
  // The cast works because libxml2 gives xmlDoc and xmlNode the same leading fields, with the type
  // that tells them apart.
  std::string text = write(reinterpret_cast<xmlNodePtr>(saved));
  EXPECT_NE(text.find("<dsig:X509Data xmlns:dsig=\"http://www.w3.org/2000/09/xmldsig#\"><dsig:X509Certificate>" + der +
                      "</dsig:X509Certificate><dsig:X509SubjectName>"),
            std::string::npos)
      << text;
  // With each feature cleared, saving still writes the certificate, so an X509Data element is not
  // left empty.
  qbxXmlX509SetFeature(x, 0xffff, 0);
  xmlDocPtr plain = qbxXmlX509Save(x);
  ASSERT_NE(plain, nullptr) << lastError();
  EXPECT_NE(write(reinterpret_cast<xmlNodePtr>(plain)).find("X509Certificate>" + der), std::string::npos);
  qbxXmlDocRelease(plain);

  // Read back: the features follow the children present.
  QbxXmlX509* y = qbxXmlNewX509();
  // These flags match nothing in the element read next. The load has to drop them, which the exact
  // mask X509_CERT below proves.
  qbxXmlX509SetFeature(y, QBX_KEYINFO_X509_CRL | QBX_KEYINFO_RM_RAWX509CERT, 1);
  std::string one = "<X509Data xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><X509Certificate>" + der +
                    "</X509Certificate></X509Data>";
  xmlDocPtr d = parse(one);
  ASSERT_EQ(qbxXmlX509LoadFromNode(y, xmlDocGetRootElement(d)), 1) << lastError();
  EXPECT_EQ(qbxXmlX509GetFeature(y, 0xffff), QBX_KEYINFO_X509_CERT);
  EXPECT_EQ(qbxXmlX509GetX509Count(y), 1);
  qbxXmlDocRelease(d);
  // A subject name counts only for a certificate the keys manager holds.
  EXPECT_EQ(qbxXmlX509LoadFromNode(y, xmlDocGetRootElement(saved)), 0);
  // The same element fails first and loads after x is added to the keys manager, so the failing
  // load must stay ahead of that call. The failure also leaves y without a key.
  EXPECT_EQ(y->key, nullptr);
  ASSERT_EQ(QbxXmlCryptoManagerAddApplicationCertificate(x), 1) << lastError();
  ASSERT_EQ(qbxXmlX509LoadFromNode(y, xmlDocGetRootElement(saved)), 1) << lastError();
  EXPECT_EQ(qbxXmlX509GetFeature(y, 0xffff), QBX_KEYINFO_X509_CERT | QBX_KEYINFO_X509_SUBJECTNAME);
  qbxXmlDocRelease(saved);

  // A null error means that the message is not compared; those rows check instead that y ends up
  // empty.
  struct Bad {
    const char* name;
    std::string text;
    const char* error;
  } bad[] = {
      {"empty certificate", "<X509Data xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><X509Certificate/></X509Data>",
       nullptr},
      {"unknown subject",
       "<X509Data xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><X509SubjectName>CN=nobody</X509SubjectName></X509Data>",
       nullptr},
      {"not X509Data", "<KeyName xmlns=\"http://www.w3.org/2000/09/xmldsig#\">k</KeyName>", "No X509Data node found"},
  };
  for (const auto& b : bad) {
    // y is filled again for each row, so a count of 0 afterwards shows that the failed load
    // removed a certificate that was there.
    ASSERT_EQ(qbxXmlX509LoadPEM(y, certs().path("leaf.pem").c_str()), 1);
    xmlDocPtr e = parse(b.text);
    EXPECT_EQ(qbxXmlX509LoadFromNode(y, xmlDocGetRootElement(e)), 0) << b.name;
    if (b.error) {
      EXPECT_EQ(lastError(), b.error);
    } else {
      EXPECT_EQ(qbxXmlX509GetX509Count(y), 0) << b.name;
      EXPECT_EQ(y->key, nullptr) << b.name;
    }
    qbxXmlDocRelease(e);
  }
  qbxXmlReleaseX509(y);
  qbxXmlReleaseX509(x);
}

TEST_F(XmlSecX509, CryptoManagerAdditions) {
  QbxXmlX509* ca = qbxXmlNewX509();
  EXPECT_EQ(QbxXmlCryptoManagerAddApplicationTrustedCertificate(ca), 0);
  EXPECT_EQ(lastError(), "Empty X509 certificate");
  ASSERT_EQ(qbxXmlX509LoadPEM(ca, certs().path("ca.pem").c_str()), 1);
  EXPECT_EQ(QbxXmlCryptoManagerAddApplicationTrustedCertificate(ca), 1) << lastError();
  QbxXmlX509* leaf = qbxXmlNewX509();
  ASSERT_EQ(qbxXmlX509LoadPEM(leaf, certs().path("leaf.pem").c_str()), 1);
  EXPECT_EQ(QbxXmlCryptoManagerAddApplicationCertificate(leaf), 1) << lastError();

  // Named keys: unique per key-data class.
  QbxXmlCryptoKey* aes = qbxXmlNewCryptoKey(X("http://www.w3.org/2001/04/xmlenc#aes128-cbc"));
  EXPECT_EQ(QbxXmlCryptoManagerAddApplicationKey(aes), 0);
  EXPECT_EQ(lastError(), "Empty Key");
  // Sixteen characters make the 128 bits this algorithm takes. Each refusal here is answered by
  // the next call: first the value is set, then the name, and then the key is accepted.
  ASSERT_EQ(qbxXmlCryptoKeySetKey(aes, "0123456789abcdef"), 1);
  EXPECT_EQ(QbxXmlCryptoManagerAddApplicationKey(aes), 0);
  EXPECT_EQ(lastError(), "No key name");
  qbxXmlCryptoKeySetKeyName(aes, X("shared"));
  EXPECT_EQ(QbxXmlCryptoManagerAddApplicationKey(aes), 1) << lastError();
  EXPECT_EQ(QbxXmlCryptoManagerAddApplicationKey(aes), 0);
  EXPECT_EQ(lastError(), "Key with same name already exist");
  QbxXmlCryptoKey* rsa = qbxXmlX509CreatePublicKey(leaf, X("http://www.w3.org/2000/09/xmldsig#rsa-sha1"));
  ASSERT_NE(rsa, nullptr);
  // The RSA key is accepted under the name the AES key already has, because the two are of
  // different key-data classes; the same AES key a second time was refused.
  qbxXmlCryptoKeySetKeyName(rsa, X("shared"));
  EXPECT_EQ(QbxXmlCryptoManagerAddApplicationKey(rsa), 1) << lastError();
  QbxXmlCryptoKey* derived = qbxXmlNewCryptoDerivedKey(X("http://www.w3.org/2001/04/xmlenc#aes128-cbc"));
  // This key has no name either, yet the error speaks of derivation, so that check comes before
  // the one for the name.
  qbxXmlCryptoKeySetKey(derived, "abc");
  EXPECT_EQ(QbxXmlCryptoManagerAddApplicationKey(derived), 0);
  EXPECT_EQ(lastError(), "Key requires derivation before use");
  // The caller still releases the objects it handed to the keys manager; adding them does not take
  // over its handles.
  qbxXmlReleaseCryptoKey(derived);
  qbxXmlReleaseCryptoKey(rsa);
  qbxXmlReleaseCryptoKey(aes);
  qbxXmlReleaseX509(leaf);
  qbxXmlReleaseX509(ca);
}

}  // namespace
