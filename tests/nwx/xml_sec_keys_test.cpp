// Crypto keys of the XML security layer: RSA and DSA keys loaded and saved
// in every form against the openssl CLI, raw symmetric and HMAC keys with
// their size rules, generation (with the 1024-bit floor), comparison, and
// P_SHA1 derivation against a Python hmac model.
#include <openssl/pem.h>

#include <string>

#include "QbxXmlSecApi.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

// The algorithm URL handed to qbxXmlNewCryptoKey settles which key material the object accepts:
// rsa.pem loads under kRsaSha1 but is refused under kDsaSha1 and kAes128. The URLs therefore serve
// here as key kinds, and no test in this group signs or encrypts with them.
const char kRsaSha1[] = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
const char kDsaSha1[] = "http://www.w3.org/2000/09/xmldsig#dsa-sha1";
const char kAes128[] = "http://www.w3.org/2001/04/xmlenc#aes128-cbc";
const char kAes192[] = "http://www.w3.org/2001/04/xmlenc#aes192-cbc";
const char kAes256[] = "http://www.w3.org/2001/04/xmlenc#aes256-cbc";
const char kHmac256[] = "http://www.w3.org/2001/04/xmldsig-more#hmac-sha256";

// Keys made once by the openssl CLI.
class KeyFiles {
 public:
  // The commands are chained with &&, so one that fails also stops the later ones, and their files
  // are then absent. Order matters: dsa.pem is made from the parameters in dsap.pem, and dh.der is
  // a re-encoding of dh.pem. The DH files hold parameters only, no key pair, so the agreement test
  // has to generate its own pairs.
  KeyFiles() {
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/nwxkeysXXXXXX";
    if (mkdtemp(name)) dir = name;
    nwxtest::run("cd '" + dir +
                 "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem 2>/dev/null"
                 " && openssl rsa -in rsa.pem -outform DER -out rsa.der 2>/dev/null"
                 " && openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out dsap.pem 2>/dev/null"
                 " && openssl genpkey -paramfile dsap.pem -out dsa.pem 2>/dev/null"
                 " && openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out dh.pem 2>/dev/null"
                 " && openssl dhparam -in dh.pem -outform DER -out dh.der 2>/dev/null");
  }
  ~KeyFiles() { nwxtest::run("rm -rf '" + dir + "'"); }
  std::string path(const char* f) const { return dir + "/" + f; }
  // Base64 (one line) of an openssl command's DER output.
  std::string b64(const std::string& command) const {
    // The parentheses let a command contain its own pipe, as the SHA-1 case does, and still send
    // only its final output to base64. With -w0 there are no line breaks, so the result compares
    // directly with a saved key string. A failing command gives an empty string rather than an
    // error, so callers should check for that before trusting a comparison.
    return nwxtest::run("cd '" + dir + "' && (" + command + ") 2>/dev/null | base64 -w0");
  }
  std::string dir;
};

// The function-local static delays key generation until first use and then shares one folder among
// the tests. Treat the generated files as read-only; the Diffie-Hellman test adds files under
// names of its own. The folder is removed when the static is destroyed at process exit.
const KeyFiles& keys() {
  static KeyFiles k;
  return k;
}

// For functions that hand their string over to the caller. The text is copied before the release,
// so the result stays valid afterwards.
std::string take(xmlChar* s) {
  std::string r = S(s);
  qbxXmlReleaseXmlString(s);
  return r;
}

class XmlSecKeys : public XmlFixture {
 protected:
  // Read this straight after the call that failed, since a later failure can replace the text.
  // When it is streamed into an assertion, it is evaluated only if that assertion fails.
  std::string lastError() { return qbxXmlSecGetLastErrorMsg(); }
};

TEST_F(XmlSecKeys, AsymmetricFormsMatchOpenssl) {
  // The expected strings are DER in base64. RSA needs -traditional to get the bare RSA structure
  // instead of the PKCS#8 wrapping, while the public form is the one written by pkey -pubout for
  // both algorithms.
  struct Case {
    const char* name;
    const char* url;
    const char* pem;
    const char* privateCommand;  // DER of the private binary form
    const char* publicCommand;
  } cases[] = {
      {"rsa", kRsaSha1, "rsa.pem", "openssl rsa -in rsa.pem -outform DER -traditional",
       "openssl pkey -in rsa.pem -pubout -outform DER"},
      {"dsa", kDsaSha1, "dsa.pem", "openssl dsa -in dsa.pem -outform DER",
       "openssl pkey -in dsa.pem -pubout -outform DER"},
  };
  for (const auto& c : cases) {
    QbxXmlCryptoKey* k = qbxXmlNewCryptoKey(X(c.url));
    ASSERT_NE(k, nullptr) << c.name;
    ASSERT_EQ(qbxXmlCryptoKeyLoadPEM(k, keys().path(c.pem).c_str()), 1) << c.name << lastError();
    EXPECT_EQ(qbxXmlCryptoKeyGetSize(k), 2048u) << c.name;
    EXPECT_EQ(qbxXmlCryptoKeyGetType(k), QbxKeyTypePrivate) << c.name;
    std::string priv = keys().b64(c.privateCommand), pub = keys().b64(c.publicCommand);
    // Without this check an openssl failure would leave an empty expected value, and the mismatch
    // below would look like a fault in the key code.
    ASSERT_FALSE(priv.empty());
    EXPECT_EQ(take(qbxXmlCryptoKeySaveToString(k)), priv) << c.name;
    EXPECT_EQ(take(qbxXmlCryptoKeySavePublicToString(k)), pub) << c.name;
    // The digest is taken over the private DER, the same bytes that SaveToString encodes, and not
    // over the public half.
    EXPECT_EQ(take(qbxXmlCryptoKeyGetSHA1(k)),
              keys().b64(std::string(c.privateCommand) + " | openssl dgst -sha1 -binary"))
        << c.name;

    // Back from the strings and from the KeyValue document.
    QbxXmlCryptoKey* other = qbxXmlNewCryptoKey(X(c.url));
    ASSERT_EQ(qbxXmlCryptoKeyLoadFromString(other, X(priv.c_str())), 1) << c.name << lastError();
    // Comparison looks at more than the public numbers. It gives 1 while both objects hold the
    // private key, and 0 once the public string has replaced the contents of the second one,
    // although the modulus or public value is the same. The second load also shows that a key
    // object can be reused without releasing it first.
    EXPECT_EQ(qbxXmlCryptoKeyCompare(k, other), 1) << c.name;
    ASSERT_EQ(qbxXmlCryptoKeyLoadPublicFromString(other, X(pub.c_str())), 1) << c.name << lastError();
    EXPECT_EQ(qbxXmlCryptoKeyGetType(other), QbxKeyTypePublic) << c.name;
    EXPECT_EQ(qbxXmlCryptoKeyCompare(k, other), 0) << c.name;
    xmlDocPtr doc = qbxXmlCryptoKeySavePublic(k);
    ASSERT_NE(doc, nullptr) << c.name << lastError();
    xmlNodePtr root = xmlDocGetRootElement(doc);
    EXPECT_EQ(S(root->ns->prefix), "dsig");
    // name is a plain char pointer, so one side is made a std::string to compare the text and not
    // the addresses.
    EXPECT_EQ(S(root->name), c.name == std::string("rsa") ? "RSAKeyValue" : "DSAKeyValue");
    ASSERT_EQ(qbxXmlCryptoKeyLoadPublic(other, doc), 1) << c.name << lastError();
    EXPECT_EQ(qbxXmlCryptoKeyGetKeyValue(other), 1) << c.name;
    // The KeyValue document holds separate numbers, not DER. Getting the original public DER back
    // shows that no number was lost or changed on the way.
    EXPECT_EQ(take(qbxXmlCryptoKeySavePublicToString(other)), pub) << c.name;
    qbxXmlDocRelease(doc);
    qbxXmlReleaseCryptoKey(other);
    qbxXmlReleaseCryptoKey(k);
  }
}

TEST_F(XmlSecKeys, RsaKeyPairAndFiles) {
  QbxXmlCryptoKey* k = qbxXmlNewCryptoKey(X(kRsaSha1));
  ASSERT_EQ(qbxXmlCryptoKeyLoadDER(k, keys().path("rsa.der").c_str()), 1) << lastError();
  xmlDocPtr pair = qbxXmlCryptoKeySavePrivate(k);
  ASSERT_NE(pair, nullptr) << lastError();
  // libxml2 gives a document the same leading fields as a node, so the cast lets the node writer
  // take the whole document.
  std::string text = write(reinterpret_cast<xmlNodePtr>(pair));
  EXPECT_NE(text.find("<xkms:RSAKeyPair xmlns:xkms=\"http://www.w3.org/2002/03/xkms#\"><xkms:Modulus>"),
            std::string::npos)
      << text;
  // Both loaders must restore the private part from a key pair document. A public-only result
  // would compare as 0 with k, as the previous test shows, so the 1 expected here proves it for
  // the public loader too.
  for (auto load : {qbxXmlCryptoKeyLoadPrivate, qbxXmlCryptoKeyLoadPublic}) {
    QbxXmlCryptoKey* back = qbxXmlNewCryptoKey(X(kRsaSha1));
    ASSERT_EQ(load(back, pair), 1) << lastError();
    EXPECT_EQ(qbxXmlCryptoKeyCompare(k, back), 1);
    qbxXmlReleaseCryptoKey(back);
  }
  qbxXmlDocRelease(pair);

  // Refusals with their texts; a failed load leaves the key empty.
  struct Case {
    const char* url;
    int (*load)(QbxXmlCryptoKey*, const char*);
    const char* file;
    const char* error;
  } cases[] = {
      {kDsaSha1, qbxXmlCryptoKeyLoadPEM, "rsa.pem", "PEM file doesn't contain a DSA key"},
      {kRsaSha1, qbxXmlCryptoKeyLoadPEM, "dsa.pem", "PEM file doesn't contain a RSA key"},
      {kDsaSha1, qbxXmlCryptoKeyLoadDER, "rsa.der", "DER file doesn't contain a DSA key"},
      {kAes128, qbxXmlCryptoKeyLoadPEM, "rsa.pem", "Not a public/private key"},
  };
  for (const auto& c : cases) {
    QbxXmlCryptoKey* key = qbxXmlNewCryptoKey(X(c.url));
    EXPECT_EQ(c.load(key, keys().path(c.file).c_str()), 0) << c.error;
    EXPECT_EQ(lastError(), c.error);
    EXPECT_EQ(key->key, nullptr);
    qbxXmlReleaseCryptoKey(key);
  }
  // k still holds the RSA key loaded at the top of the test, unlike the fresh objects in the loop.
  // The null pointer afterwards therefore shows that a failed load drops the earlier key instead
  // of keeping it.
  EXPECT_EQ(qbxXmlCryptoKeyLoadPEM(k, keys().path("missing.pem").c_str()), 0);
  EXPECT_EQ(k->key, nullptr);
  qbxXmlReleaseCryptoKey(k);
}

TEST_F(XmlSecKeys, RawKeysGenerationAndCompare) {
  QbxXmlCryptoKey* aes = qbxXmlNewCryptoKey(X(kAes128));
  // Fifteen characters are 120 bits, one byte short of AES-128. The sixteen used next give 16 * 8
  // = 128.
  EXPECT_EQ(qbxXmlCryptoKeySetKey(aes, "123456789012345"), 0);
  EXPECT_EQ(lastError(), "Wrong key size");
  EXPECT_EQ(aes->key, nullptr);
  ASSERT_EQ(qbxXmlCryptoKeySetKey(aes, "1234567890123456"), 1);
  EXPECT_EQ(qbxXmlCryptoKeyGetSize(aes), 128u);
  EXPECT_EQ(take(qbxXmlCryptoKeySaveToString(aes)), "MTIzNDU2Nzg5MDEyMzQ1Ng==");
  QbxXmlCryptoKey* same = qbxXmlNewCryptoKey(X(kAes128));
  ASSERT_EQ(qbxXmlCryptoKeyLoadFromString(same, X("MTIzNDU2Nzg5MDEyMzQ1Ng==")), 1);
  EXPECT_EQ(qbxXmlCryptoKeyCompare(aes, same), 1);
  // The bytes equal those in aes, yet the comparison must give 0: a key made for derivation is
  // never equal to an ordinary one of the same content.
  QbxXmlCryptoKey* derived = qbxXmlNewCryptoDerivedKey(X(kAes128));
  ASSERT_EQ(qbxXmlCryptoKeySetKey(derived, "1234567890123456"), 1);
  EXPECT_EQ(qbxXmlCryptoKeyCompare(aes, derived), 0);
  // "MTIz" decodes to three bytes, 24 bits instead of 128. The refusal also empties same, and the
  // "No key" check further down depends on that, so keep this order.
  EXPECT_EQ(qbxXmlCryptoKeyLoadFromString(same, X("MTIz")), 0);
  EXPECT_EQ(lastError(), "Key size doesn't match");
  EXPECT_EQ(qbxXmlCryptoKeySavePublic(aes), nullptr);
  EXPECT_EQ(lastError(), "Not a DH, RSA or DSA key");
  EXPECT_EQ(qbxXmlCryptoKeySavePublic(same), nullptr);
  EXPECT_EQ(lastError(), "No key");

  QbxXmlCryptoKey* hmac = qbxXmlNewCryptoKey(X(kHmac256));
  // HMAC has no fixed key size, so three bytes are accepted and reported as 3 * 8 = 24 bits.
  ASSERT_EQ(qbxXmlCryptoKeySetKey(hmac, "abc"), 1);
  EXPECT_EQ(qbxXmlCryptoKeyGetSize(hmac), 24u);
  EXPECT_EQ(qbxXmlCryptoKeyGetType(hmac), QbxKeyTypeHmac);

  // A size of 0 asks for the algorithm's own size: AES-192 has one and yields 192 bits, HMAC has
  // none and refuses. For RSA and DSA, 512 and 768 fall below the floor, while 1024 is just
  // accepted. bits is read only in rows that succeed, and error only in rows that fail.
  struct Gen {
    const char* url;
    unsigned int size;
    int ok;
    unsigned int bits;
    const char* error;
  } gens[] = {
      {kAes192, 0, 1, 192, nullptr},
      {kAes192, 256, 0, 0, "Key size doesn't match expected symmetric key"},
      {kHmac256, 0, 0, 0, "Key size is null"},
      {kHmac256, 160, 1, 160, nullptr},
      {kRsaSha1, 512, 0, 0, "Cannot create key of given size"},
      {kDsaSha1, 768, 0, 0, "Cannot create key of given size"},
      {kRsaSha1, 1024, 1, 1024, nullptr},
  };
  for (const auto& g : gens) {
    QbxXmlCryptoKey* k = qbxXmlNewCryptoKey(X(g.url));
    EXPECT_EQ(qbxXmlCryptoKeyGenerateKey(k, g.size), g.ok) << g.url << " " << g.size;
    if (g.ok) {
      EXPECT_EQ(qbxXmlCryptoKeyGetSize(k), g.bits) << g.url;
      EXPECT_NE(k->key, nullptr);
    } else {
      EXPECT_EQ(lastError(), g.error) << g.url << " " << g.size;
    }
    qbxXmlReleaseCryptoKey(k);
  }
  qbxXmlReleaseCryptoKey(hmac);
  qbxXmlReleaseCryptoKey(derived);
  qbxXmlReleaseCryptoKey(same);
  qbxXmlReleaseCryptoKey(aes);
}

// P_SHA1 by the Python model: hex of bytes [offset, offset + n).
std::string pSha1Model(const std::string& secret, const std::string& seed, int offset, int n) {
  // Each round replaces a with HMAC(secret, a), starting from the seed, and appends HMAC(secret, a
  // + seed), which is 20 bytes. For offset 4 and n 20 the loop needs 24 bytes, so it runs twice,
  // makes 40 and prints bytes 4 to 23. Secret and seed are pasted into Python byte literals, so
  // they must not contain quotes or backslashes.
  std::string script =
      "import hmac,hashlib,sys\n"
      "s=b'" + secret + "'; seed=b'" + seed + "'; a=seed; out=b''\n"
      "while len(out) < " + std::to_string(offset + n) + ":\n"
      "    a=hmac.new(s,a,hashlib.sha1).digest(); out+=hmac.new(s,a+seed,hashlib.sha1).digest()\n"
      "print(out[" + std::to_string(offset) + ":" + std::to_string(offset + n) + "].hex(), end='')\n";
  return nwxtest::run("python3", script);
}

TEST_F(XmlSecKeys, PSha1Derivation) {
  // A length of 0 takes the key size of the algorithm, hence 32 bytes for AES-256. bytes is the
  // length expected in the result, whatever was asked for.
  struct Case {
    const char* url;
    int offset;
    int length;
    int bytes;
  } cases[] = {
      {kAes256, 0, 0, 32},
      {kAes256, 16, 32, 32},  // three SHA-1 blocks, bytes 16 to 47
      {kHmac256, 4, 20, 20},
  };
  const std::string seed = "seed-of-the-derivation";
  for (const auto& c : cases) {
    QbxXmlCryptoKey* k = qbxXmlNewCryptoDerivedKey(X(c.url));
    ASSERT_NE(k, nullptr);
    // Five bytes would be a wrong size for an ordinary AES-256 key. A derived key holds the secret
    // that derivation starts from, so the size rule does not apply yet.
    ASSERT_EQ(qbxXmlCryptoKeySetKey(k, "abcde"), 1) << lastError();
    ASSERT_EQ(qbxXmlCryptoKeyDeriveKey(k, 1, reinterpret_cast<const unsigned char*>(seed.data()),
                                       static_cast<int>(seed.size()), c.offset, c.length),
              1)
        << c.url;
    EXPECT_EQ(qbxXmlCryptoKeyGetSize(k), static_cast<unsigned int>(c.bytes * 8));
    // Derivation works in place: the secret is replaced by the derived bytes and the flag is
    // cleared, leaving an ordinary key. That is why each case needs a new object.
    EXPECT_EQ(k->flags & QBX_KEY_FLAG_DERIVED, 0);
    std::string b64 = take(qbxXmlCryptoKeySaveToString(k));
    // With -c 256 the 20 or 32 bytes come out on a single line, so only the final line break has
    // to be removed.
    std::string hex = nwxtest::run("printf %s '" + b64 + "' | base64 -d | xxd -p -c 256");
    if (!hex.empty() && hex.back() == '\n') hex.pop_back();
    EXPECT_EQ(hex, pSha1Model("abcde", seed, c.offset, c.bytes)) << c.url << " " << c.offset;
    qbxXmlReleaseCryptoKey(k);
  }
  // Refusals: a wrong length for a symmetric key, a zero length for HMAC,
  // another method.
  QbxXmlCryptoKey* k = qbxXmlNewCryptoDerivedKey(X(kAes128));
  ASSERT_EQ(qbxXmlCryptoKeySetKey(k, "abcde"), 1);
  const unsigned char s[] = "x";
  // AES-128 needs 16 bytes, so 17 is refused. The next call uses length 0, which is valid for this
  // algorithm, so method 0 is the only reason left for it to fail.
  EXPECT_EQ(qbxXmlCryptoKeyDeriveKey(k, 1, s, 1, 0, 17), 0);
  EXPECT_EQ(qbxXmlCryptoKeyDeriveKey(k, 0, s, 1, 0, 0), 0);
  qbxXmlReleaseCryptoKey(k);
  EXPECT_EQ(qbxXmlNewCryptoDerivedKey(X(kRsaSha1)), nullptr);
}

// Diffie-Hellman: parameters from PEM and DER files, key pairs, the
// DHKeyValue document, and agreement equal to `openssl pkeyutl -derive`.
TEST_F(XmlSecKeys, DiffieHellmanAgreement) {
  const char dhUrl[] = "http://www.w3.org/2001/04/xmlenc#DHKeyValue";
  QbxXmlCryptoKey* a = qbxXmlNewCryptoKey(X(dhUrl));
  QbxXmlCryptoKey* b = qbxXmlNewCryptoKey(X(dhUrl));
  // With no parameters loaded there is nothing to take a size from, so 0 is refused. The same call
  // succeeds below once the parameter files are loaded.
  EXPECT_EQ(qbxXmlCryptoKeyGenerateKey(a, 0), 0);
  EXPECT_EQ(lastError(), "Key size is null");
  ASSERT_EQ(qbxXmlCryptoKeyLoadPEM(a, keys().path("dh.pem").c_str()), 1) << lastError();
  ASSERT_EQ(qbxXmlCryptoKeyLoadDER(b, keys().path("dh.der").c_str()), 1) << lastError();
  EXPECT_EQ(qbxXmlCryptoKeyGetSize(a), 2048u);
  // Before a pair is generated, the saved string is the DER of the parameters alone.
  EXPECT_EQ(take(qbxXmlCryptoKeySaveToString(a)), keys().b64("openssl dhparam -in dh.pem -outform DER"));
  EXPECT_EQ(qbxXmlCryptoKeyLoadPEM(b, keys().path("rsa.pem").c_str()), 0);
  EXPECT_EQ(lastError(), "PEM file doesn't contain Diffie-Hellman parameters");
  // The refused RSA file has emptied b, so its parameters are loaded again. Both sides must share
  // the same parameters or they could not agree on a secret; dh.pem and dh.der hold the same ones.
  ASSERT_EQ(qbxXmlCryptoKeyLoadDER(b, keys().path("dh.der").c_str()), 1) << lastError();
  ASSERT_EQ(qbxXmlCryptoKeyGenerateKey(a, 0), 1) << lastError();
  ASSERT_EQ(qbxXmlCryptoKeyGenerateKey(b, 0), 1) << lastError();
  EXPECT_EQ(qbxXmlCryptoKeyGetType(a), QbxKeyTypePrivate);

  // b's public value travels as a DHKeyValue document.
  xmlDocPtr doc = qbxXmlCryptoKeySavePublic(b);
  ASSERT_NE(doc, nullptr) << lastError();
  EXPECT_EQ(S(xmlDocGetRootElement(doc)->ns->prefix), "xenc");
  QbxXmlCryptoKey* bPublic = qbxXmlNewCryptoKey(X(dhUrl));
  ASSERT_EQ(qbxXmlCryptoKeyLoadPublic(bPublic, doc), 1) << lastError();
  EXPECT_EQ(qbxXmlCryptoKeyGetType(bPublic), QbxKeyTypePublic);
  qbxXmlDocRelease(doc);

  // The secret as an HMAC key is the whole agreement; openssl agrees.
  QbxXmlCryptoKey* secret = qbxXmlCryptoKeyComputeKey(a, bPublic, X(kHmac256));
  ASSERT_NE(secret, nullptr) << lastError();
  // The agreed value is an integer below the prime: like `openssl pkeyutl
  // -derive`, it carries no leading zero byte, so one run in 256 gives 2040 bits.
  std::string ours = take(qbxXmlCryptoKeySaveToString(secret));
  const unsigned secretBits = qbxXmlCryptoKeyGetSize(secret);
  // The range leaves room for up to two missing leading bytes, that is 2032 to 2048 bits.
  EXPECT_TRUE(secretBits <= 2048u && secretBits >= 2048u - 16u) << secretBits;
  // The assertions need a function returning void, and a failure leaves only the lambda, not the
  // test. The EVP_PKEY still belongs to the key and is not freed here. Passing no cipher writes
  // the private key unencrypted, so the openssl command needs no password. The file must be closed
  // before openssl reads it, or buffered data could be missing.
  auto writePem = [&](QbxXmlCryptoKey* k, const char* file, bool priv) {
    FILE* f = std::fopen(keys().path(file).c_str(), "w");
    ASSERT_NE(f, nullptr);
    EVP_PKEY* p = _qbxXmlSecDHGetEvp(k->key);
    ASSERT_EQ(priv ? PEM_write_PrivateKey(f, p, nullptr, nullptr, 0, nullptr, nullptr) : PEM_write_PUBKEY(f, p), 1);
    std::fclose(f);
  };
  writePem(a, "a.pem", true);
  writePem(b, "b-pub.pem", false);
  EXPECT_EQ(ours, keys().b64("openssl pkeyutl -derive -inkey a.pem -peerkey b-pub.pem"));
  // The roles are swapped here. The requested algorithm decides how much of the 2048-bit agreement
  // is used: AES-256 gets a 256-bit key, where HMAC took all of it.
  QbxXmlCryptoKey* aes = qbxXmlCryptoKeyComputeKey(b, a, X(kAes256));
  ASSERT_NE(aes, nullptr) << lastError();
  EXPECT_EQ(qbxXmlCryptoKeyGetSize(aes), 256u);
  // The two refusals differ: rsa-1_5 is a known algorithm that cannot hold a shared secret, while
  // the urn is not known at all.
  EXPECT_EQ(qbxXmlCryptoKeyComputeKey(a, b, X("http://www.w3.org/2001/04/xmlenc#rsa-1_5")), nullptr);
  EXPECT_EQ(lastError(), "Bad shared secret format");
  EXPECT_EQ(qbxXmlCryptoKeyComputeKey(a, b, X("urn:unknown")), nullptr);
  EXPECT_EQ(lastError(), "Unsupported shared secret format");
  qbxXmlReleaseCryptoKey(aes);
  qbxXmlReleaseCryptoKey(secret);
  qbxXmlReleaseCryptoKey(bPublic);
  qbxXmlReleaseCryptoKey(b);
  qbxXmlReleaseCryptoKey(a);
}

}  // namespace
