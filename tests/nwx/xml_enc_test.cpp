// XML encryption objects: the four element and content modes, EncryptedKey
// through the key-lookup hook, checked both ways against the xmlsec1
// command; keys as EncryptedKey documents, strings, one error text for every
// decryption failure, remote retrieval methods refused by default.
#include <xmlsec/xmltree.h>

#include <cstring>
#include <string>

#include "QbxXmlAttrScan.h"
#include "QbxXmlNode.h"
#include "QbxXmlSecApi.h"
#include "QbxXmlTree.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

// A macro rather than a constant, because adjacent string literals join at compile time: XENC
// "aes128-cbc" becomes one algorithm URI, and the same trick splices the namespace into the XML
// templates below.
#define XENC "http://www.w3.org/2001/04/xmlenc#"

// An RSA key pair with a certificate, made once by the openssl CLI.
class EncFiles {
 public:
  // The steps are chained with &&, so key.pub is derived only after key.pem and key.crt exist.
  // -nodes leaves the private key unencrypted, which lets both the key loader and the xmlsec1
  // command read it without a passphrase.
  EncFiles() {
    // This must be a writable array, since mkdtemp replaces the six X characters in place and the
    // resulting name is copied to dir.
    char name[] = "/tmp/nwxencXXXXXX";
    if (mkdtemp(name)) dir = name;
    nwxtest::run("cd '" + dir +
                 "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out key.crt -subj /CN=qbx-enc "
                 "-days 2 2>/dev/null && openssl pkey -in key.pem -pubout -out key.pub");
  }
  // The single instance is a function-local static, so this runs at process exit, after the last
  // test has used the files.
  ~EncFiles() { nwxtest::run("rm -rf '" + dir + "'"); }
  std::string path(const char* file) const { return dir + "/" + file; }
  std::string dir;
};

// The pair is made on the first call and then shared, so the slow RSA generation runs once per
// process and not at all when the selected tests need no RSA file. Tests must treat the files as
// read-only.
const EncFiles& encFiles() {
  static EncFiles f;
  return f;
}

// There is no white space between the elements, which item() depends on. The prefix is declared on
// the root alone, so decrypting d:item has to resolve d from the surrounding document, and the
// &amp; shows that escaping survives the round trip.
const char kDoc[] = "<d:doc xmlns:d=\"urn:doc\"><d:a>first</d:a><d:item>text &amp; more</d:item><d:b/></d:doc>";

class XmlEnc : public XmlFixture {
 protected:
  // Runs even when an ASSERT leaves a test early, so the policy and the keys are cleaned up on
  // that path too. Encryption objects and documents are released by the tests themselves.
  void TearDown() override {
    // The policy is set without naming an object, so a value left by one test would reach the next
    // one. RemoteRetrievalRefusedByDefault depends on starting from 0.
    qbxXmlSecSetPolicy(0);
    for (QbxXmlCryptoKey* k : keys) qbxXmlReleaseCryptoKey(k);
    XmlFixture::TearDown();
  }
  // Makes a key for the algorithm URI and then loads a PEM file or generates a random key of the
  // given bits. With neither argument the key stays empty, which the "Empty key" and retrieval URI
  // cases want. The fixture owns the result, so callers must not release it. Failures are recorded
  // with EXPECT, since ASSERT cannot be used in a function that returns a value.
  QbxXmlCryptoKey* key(const char* identifier, const char* pem = nullptr, unsigned int bits = 0) {
    QbxXmlCryptoKey* k = qbxXmlNewCryptoKey(X(identifier));
    keys.push_back(k);
    if (pem) {
      EXPECT_EQ(qbxXmlCryptoKeyLoadPEM(k, encFiles().path(pem).c_str()), 1) << qbxXmlSecGetLastErrorMsg();
    }
    if (bits) {
      EXPECT_EQ(qbxXmlCryptoKeyGenerateKey(k, bits), 1) << qbxXmlSecGetLastErrorMsg();
    }
    return k;
  }
  // Serialises the whole document, so comparing two results shows whether a call changed anything
  // in the tree. The buffer comes from libxml2 and has to go back through xmlFree.
  std::string text(xmlDocPtr d) {
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemory(d, &out, &size);
    std::string s(reinterpret_cast<char*>(out), static_cast<size_t>(size));
    xmlFree(out);
    return s;
  }
  // Returns the second child of the root, by position and not by name: d:item at first, and the
  // EncryptedData once an in-place encryption has taken its place.
  xmlNodePtr item(xmlDocPtr d) { return xmlDocGetRootElement(d)->children->next; }
  // Keys made by key(), released together in TearDown, so one key can serve several encryption
  // objects in a test. Keys returned by the library, such as embedded ones, are not in here and
  // are released where they are used.
  std::vector<QbxXmlCryptoKey*> keys;
};

// Ours encrypt, xmlsec1 decrypts with the private key: RSA-OAEP and RSA 1.5
// key transport, AES-128/256 and triple DES, with and without a certificate
// in the EncryptedKey's KeyInfo.
TEST_F(XmlEnc, OursEncryptXmlsec1Decrypts) {
  struct Case {
    const char* data;
    // Size of the random data key. Triple DES takes 192 bits, which is three DES keys of 64 bits
    // with their parity bits.
    unsigned int bits;
    const char* transport;
    bool certificate;
  } cases[] = {
      {XENC "aes128-cbc", 128, XENC "rsa-oaep-mgf1p", true},
      {XENC "aes256-cbc", 256, XENC "rsa-1_5", false},
      {XENC "tripledes-cbc", 192, XENC "rsa-oaep-mgf1p", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    xmlDocPtr d = parse(kDoc);
    QbxXmlEncryption* enc = qbxXmlNewEncryption();
    ASSERT_EQ(qbxXmlEncryptionSetKey(enc, key(c.data, nullptr, c.bits)), 1);
    // Encryption gets the public half alone; the private half is first needed by xmlsec1 and by
    // the decrypting object further down.
    ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(enc, key(c.transport, "key.pub")), 1);
    if (c.certificate) {
      QbxXmlX509* x = qbxXmlNewX509();
      ASSERT_EQ(qbxXmlX509LoadPEM(x, encFiles().path("key.crt").c_str()), 1);
      ASSERT_EQ(qbxXmlEncryptionSetCertificate(enc, x), 1);
      // The caller's handle is given up before the encryption runs, yet the certificate is
      // expected in the output, so setting it must be enough to keep it usable.
      qbxXmlReleaseX509(x);
    }
    xmlNodePtr data = qbxXmlEncryptionEncryptElement(enc, QbxEncElementInPlace, item(d), X("peer"), X("carried"));
    ASSERT_NE(data, nullptr) << qbxXmlSecGetLastErrorMsg();
    // In place means that the returned EncryptedData stands where the element stood, so the second
    // child of the root is now that very node.
    EXPECT_EQ(item(d), data);
    std::string encrypted = text(d);
    // The search uses the escaped form because the dump is serialised XML; looking for a bare "&"
    // would pass even if the text had leaked.
    EXPECT_EQ(encrypted.find("text &amp; more"), std::string::npos);
    EXPECT_NE(encrypted.find("<xenc:EncryptedKey Recipient=\"peer\">"), std::string::npos) << encrypted;
    // Compares two truth values, so the test fails both when a requested certificate is missing
    // and when one appears unasked.
    EXPECT_EQ(encrypted.find("<dsig:X509Certificate>") != std::string::npos, c.certificate) << encrypted;
    // Error output is merged into the result, so that a failed decryption shows its reason in the
    // assertion message below.
    std::string out = nwxtest::run("xmlsec1 --decrypt --privkey-pem '" + encFiles().path("key.pem") + "' '" +
                                   file("enc.xml", encrypted) + "' 2>&1");
    EXPECT_NE(out.find("<d:item>text &amp; more</d:item>"), std::string::npos) << out;
    // Ours decrypts it too, with the key-encryption key alone, and keeps the
    // key it found.
    QbxXmlEncryption* dec = qbxXmlNewEncryption();
    // This fresh object has no data key. It must unwrap the one in the EncryptedKey with the
    // private RSA key, so success proves the whole chain and not a key remembered from encrypting.
    ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(dec, key(c.transport, "key.pem")), 1);
    xmlNodePtr back = qbxXmlEncryptionDecryptElement(dec, QbxEncElementInPlace, data);
    ASSERT_NE(back, nullptr) << qbxXmlSecGetLastErrorMsg();
    // write() puts the xmlns:d declaration on the element itself, although in the document it
    // stands on the root; xmlsec1's output above shows the bare d:item instead.
    EXPECT_EQ(write(back), "<d:item xmlns:d=\"urn:doc\">text &amp; more</d:item>");
    // The key found while decrypting is reported with the algorithm of the data, for example
    // aes128-cbc, and not with that of the key transport. The caller releases it.
    QbxXmlCryptoKey* embedded = qbxXmlEncryptionGetEmbeddedKey(dec);
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(S(qbxXmlCryptoKeyGetURL(embedded)), c.data);
    qbxXmlReleaseCryptoKey(embedded);
    qbxXmlReleaseEncryption(dec);
    qbxXmlReleaseEncryption(enc);
    qbxXmlDocRelease(d);
  }
}

// A private key-encryption key with its KeyValue bit: the EncryptedKey's
// KeyInfo holds the public part only.
TEST_F(XmlEnc, KeyValueOfPrivateKeyIsPublic) {
  xmlDocPtr d = parse(kDoc);
  QbxXmlEncryption* enc = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKey(enc, key(XENC "aes128-cbc", nullptr, 128)), 1);
  // One RSA key serves both directions here: its public part wraps the data key, and its private
  // part unwraps it below.
  QbxXmlCryptoKey* kek = key(XENC "rsa-oaep-mgf1p", "key.pem");
  qbxXmlCryptoKeySetKeyValue(kek, 1);
  ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(enc, kek), 1);
  ASSERT_NE(qbxXmlEncryptionEncryptElement(enc, QbxEncElementInPlace, item(d), nullptr, nullptr), nullptr)
      << qbxXmlSecGetLastErrorMsg();
  std::string encrypted = text(d);
  // Finding the modulus proves that a KeyValue was written at all; without this check the absence
  // of PrivateExponent would also hold for an empty KeyInfo.
  EXPECT_NE(encrypted.find("<dsig:Modulus>"), std::string::npos) << encrypted;
  EXPECT_EQ(encrypted.find("PrivateExponent"), std::string::npos) << encrypted;
  // (The xmlsec1 command would take the KeyValue's public key for the
  // decryption; ours uses the key-encryption key it is given.)
  QbxXmlEncryption* dec = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(dec, kek), 1);
  xmlNodePtr back = qbxXmlEncryptionDecryptElement(dec, QbxEncElementInPlace, item(d));
  ASSERT_NE(back, nullptr) << qbxXmlSecGetLastErrorMsg();
  EXPECT_EQ(write(back), "<d:item xmlns:d=\"urn:doc\">text &amp; more</d:item>");
  qbxXmlReleaseEncryption(dec);
  qbxXmlReleaseEncryption(enc);
  qbxXmlDocRelease(d);
}

// A KeyValue of a symmetric key would write the secret beside the data it
// protects: encrypting is refused and the document stays as it was; strings
// (which carry no KeyInfo) still encrypt with such a key.
TEST_F(XmlEnc, KeyValueOfSymmetricKeyIsRefused) {
  struct Case {
    const char* name;
    bool onDataKey;
  };
  // The two rounds differ in which of the two symmetric keys carries the KeyValue bit; the other
  // key stays unmarked, so each refusal can be traced to one key.
  for (const Case& c : {Case{"data key", true}, Case{"key-encryption key", false}}) {
    SCOPED_TRACE(c.name);
    xmlDocPtr d = parse(kDoc);
    // Taken before the attempt, because an in-place encryption would otherwise replace the
    // element; the refusal must come before the tree is touched.
    std::string before = text(d);
    QbxXmlEncryption* enc = qbxXmlNewEncryption();
    QbxXmlCryptoKey* data = key(XENC "aes128-cbc", nullptr, 128);
    QbxXmlCryptoKey* kek = key(XENC "kw-aes256", nullptr, 256);
    qbxXmlCryptoKeySetKeyValue(c.onDataKey ? data : kek, 1);
    ASSERT_EQ(qbxXmlEncryptionSetKey(enc, data), 1);
    ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(enc, kek), 1);
    EXPECT_EQ(qbxXmlEncryptionEncryptElement(enc, QbxEncElementInPlace, item(d), nullptr, nullptr), nullptr);
    EXPECT_NE(std::string(qbxXmlSecGetLastErrorMsg()).find("secret key in the clear"), std::string::npos)
        << qbxXmlSecGetLastErrorMsg();
    EXPECT_EQ(text(d), before);
    qbxXmlReleaseEncryption(enc);
    qbxXmlDocRelease(d);
  }
  // The same kind of marked key that was refused above is accepted for strings, and the round trip
  // must return the text unchanged.
  QbxXmlCryptoKey* data = key(XENC "aes128-cbc", nullptr, 128);
  qbxXmlCryptoKeySetKeyValue(data, 1);
  xmlChar* cipher = QbxXmlEncryptionEncryptString(data, X("secret text"));
  ASSERT_NE(cipher, nullptr) << qbxXmlSecGetLastErrorMsg();
  xmlChar* plain = QbxXmlEncryptionDecryptString(data, cipher);
  ASSERT_NE(plain, nullptr) << qbxXmlSecGetLastErrorMsg();
  EXPECT_EQ(S(plain), "secret text");
  xmlFree(plain);
  xmlFree(cipher);
}

// xmlsec1 encrypts with a new AES-128 session key; ours decrypts.
TEST_F(XmlEnc, Xmlsec1EncryptsOursDecrypts) {
  // The two empty CipherValue elements are slots that xmlsec1 fills: the one inside EncryptedKey
  // with the RSA-wrapped session key, the outer one with the encrypted data. The Type ending in
  // Element makes it replace the node itself and not just its children.
  std::string tmpl = "<EncryptedData xmlns=\"" XENC "\" Type=\"" XENC "Element\"><EncryptionMethod Algorithm=\"" XENC
                     "aes128-cbc\"/><KeyInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><EncryptedKey xmlns=\"" XENC
                     "\"><EncryptionMethod Algorithm=\"" XENC
                     "rsa-oaep-mgf1p\"/><CipherData><CipherValue/></CipherData></EncryptedKey></KeyInfo>"
                     "<CipherData><CipherValue/></CipherData></EncryptedData>";
  std::string out = dir + "/out.xml";
  // The node name is given as namespace, colon, local name, so urn:doc:item selects d:item. The
  // log is kept to explain a missing or unreadable out.xml at the parse below.
  std::string log = nwxtest::run("xmlsec1 --encrypt --session-key aes-128 --pubkey-pem '" + encFiles().path("key.pub") +
                                 "' --xml-data '" + file("data.xml", kDoc) + "' --node-name urn:doc:item --output '" +
                                 out + "' '" + file("tmpl.xml", tmpl) + "' 2>&1");
  xmlDocPtr d = qbxXmlBuilderParseFromFile(builder, out.c_str(), nullptr);
  ASSERT_NE(d, nullptr) << log;
  QbxXmlEncryption* dec = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(dec, key(XENC "rsa-oaep-mgf1p", "key.pem")), 1);
  // xmlsec1 replaced d:item where it stood, so item() now yields the EncryptedData.
  xmlNodePtr back = qbxXmlEncryptionDecryptElement(dec, QbxEncElementInPlace, item(d));
  ASSERT_NE(back, nullptr) << qbxXmlSecGetLastErrorMsg();
  xmlDocPtr original = parse(kDoc);
  // The roots are compared, not just the item, so a change to the neighbours d:a and d:b would be
  // noticed too.
  EXPECT_EQ(write(xmlDocGetRootElement(d)), write(xmlDocGetRootElement(original)));
  qbxXmlDocRelease(original);
  QbxXmlCryptoKey* embedded = qbxXmlEncryptionGetEmbeddedKey(dec);
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(S(qbxXmlCryptoKeyGetURL(embedded)), XENC "aes128-cbc");
  qbxXmlReleaseCryptoKey(embedded);
  qbxXmlReleaseEncryption(dec);
  qbxXmlDocRelease(d);
}

// The four modes with one data key; detached modes leave the document as it
// was, and decryption of content between siblings leaves the siblings.
TEST_F(XmlEnc, ModesAndSiblings) {
  // One data key and no key-encryption key: the decrypting object must be given this same key, as
  // no EncryptedKey travels with the data.
  QbxXmlCryptoKey* aes = key(XENC "aes256-cbc", nullptr, 256);
  QbxXmlEncryption* enc = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKey(enc, aes), 1);
  // The Id and MIME type stay set on the object through the encryptions that follow, and a
  // different object reads them back from the EncryptedData further down.
  qbxXmlEncryptionSetId(enc, X("ed1"));
  qbxXmlEncryptionSetMimeType(enc, X("text/xml"));
  for (int mode : {QbxEncElementDetached, QbxEncContentDetached}) {
    xmlDocPtr d = parse(kDoc);
    std::string before = text(d);
    xmlNodePtr data = qbxXmlEncryptionEncryptElement(enc, mode, item(d), nullptr, nullptr);
    ASSERT_NE(data, nullptr) << qbxXmlSecGetLastErrorMsg();
    // A detached result has no parent and belongs to the caller, while the source document must
    // read exactly as before.
    EXPECT_EQ(data->parent, nullptr) << mode;
    EXPECT_EQ(text(d), before) << mode;
    // Freed before its document, because libxml2 consults the document's string dictionary while
    // it frees a node.
    xmlFreeNode(data);
    qbxXmlDocRelease(d);
  }
  // Content in place, then detached decryption between two siblings.
  xmlDocPtr d = parse(kDoc);
  xmlNodePtr root = xmlDocGetRootElement(d);
  xmlNodePtr data = qbxXmlEncryptionEncryptElement(enc, QbxEncContentInPlace, root, nullptr, nullptr);
  ASSERT_NE(data, nullptr);
  // Encrypting the content of the root folds its three children into one EncryptedData, which is
  // therefore the first child.
  ASSERT_EQ(root->children, data);
  xmlNodePtr a = qbxXmlNewDocElement(d, X("a"));
  xmlNodePtr b = qbxXmlNewDocElement(d, X("b"));
  // The siblings are added after the encryption, so they are not part of the cipher text and must
  // not turn up in the decrypted fragment.
  xmlAddPrevSibling(data, a);
  xmlAddNextSibling(data, b);
  std::string withSiblings = text(d);
  QbxXmlEncryption* dec = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKey(dec, aes), 1);
  xmlNodePtr fragment = qbxXmlEncryptionDecryptElement(dec, QbxEncContentDetached, data);
  ASSERT_NE(fragment, nullptr) << qbxXmlSecGetLastErrorMsg();
  // The three children are the original d:a, d:item and d:b; five would mean that the two siblings
  // had come along. The count matters because libxml2 keeps the prefix out of a node's name, so
  // the name "a" on the next line fits both d:a and the added sibling.
  EXPECT_EQ(qbxXmlNodeGetChildCount(fragment), 3);
  EXPECT_EQ(S(fragment->children->name), "a");
  EXPECT_EQ(text(d), withSiblings);
  // Nothing set these two values on the decrypting object, so they can only have come from the
  // attributes of the EncryptedData it read.
  EXPECT_EQ(S(qbxXmlEncryptionGetId(dec)), "ed1");
  EXPECT_EQ(S(qbxXmlEncryptionGetMimeType(dec)), "text/xml");
  xmlFreeNode(fragment);
  // Element detached: the element comes back, the EncryptedData stays.
  xmlDocPtr e = parse(kDoc);
  xmlNodePtr inPlace = qbxXmlEncryptionEncryptElement(enc, QbxEncElementInPlace, item(e), nullptr, nullptr);
  ASSERT_NE(inPlace, nullptr);
  std::string encrypted = text(e);
  // The decrypting object is used a second time, now on another document and in another mode, to
  // show that the first decryption leaves nothing behind that disturbs it.
  xmlNodePtr element = qbxXmlEncryptionDecryptElement(dec, QbxEncElementDetached, inPlace);
  ASSERT_NE(element, nullptr) << qbxXmlSecGetLastErrorMsg();
  EXPECT_EQ(element->parent, nullptr);
  EXPECT_EQ(S(element->name), "item");
  EXPECT_EQ(text(e), encrypted);
  xmlFreeNode(element);
  qbxXmlReleaseEncryption(dec);
  qbxXmlReleaseEncryption(enc);
  qbxXmlDocRelease(e);
  qbxXmlDocRelease(d);
}

// Element-detached decryption of encrypted content: one element comes out
// as the element; no element or several fail, and the document, with its
// EncryptedData, is left as it was for another decryption.
TEST_F(XmlEnc, ElementDetachedOfContentNeedsOneElement) {
  QbxXmlCryptoKey* aes = key(XENC "aes128-cbc", nullptr, 128);
  // One object both encrypts and decrypts here, as it holds the data key itself and needs no
  // key-encryption key.
  QbxXmlEncryption* enc = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKey(enc, aes), 1);
  struct Case {
    const char* doc;
    // What must come out: the name of the single element, or the text when the single node is a
    // comment. Blank text around the element is ignored, but two elements, an element beside real
    // text, blanks alone and empty content are refused. The neighbours p and q, where present, lie
    // outside the encrypted content and must not be counted.
    const char* element;  // null: refused
  } cases[] = {
      {"<r><p/><doc><x/></doc><q/></r>", "x"},
      {"<r><p/><doc> <x/>\n</doc><q/></r>", "x"},
      {"<r><p/><doc><x/><y/></doc><q/></r>", nullptr},
      {"<r><p/><doc><x/>text</doc></r>", nullptr},
      {"<r><doc> </doc></r>", nullptr},
      {"<r><doc/></r>", nullptr},
      {"<r><doc><!--c--></doc></r>", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    xmlDocPtr d = parse(c.doc);
    xmlNodePtr target = xmlDocGetRootElement(d)->children;
    // The doc element is the first child of the root, or the second when p stands before it.
    if (!xmlStrEqual(target->name, X("doc"))) target = target->next;
    xmlNodePtr data = qbxXmlEncryptionEncryptElement(enc, QbxEncContentInPlace, target, nullptr, nullptr);
    ASSERT_NE(data, nullptr) << qbxXmlSecGetLastErrorMsg();
    std::string encrypted = text(d);
    // The data was encrypted as content but is asked for as an element, so the decrypted content
    // has to be reduced to one node, or refused when that is impossible.
    xmlNodePtr element = qbxXmlEncryptionDecryptElement(enc, QbxEncElementDetached, data);
    // Checked before the branch, so it covers both outcomes: neither a result nor a refusal may
    // change the document.
    EXPECT_EQ(text(d), encrypted);
    if (c.element) {
      ASSERT_NE(element, nullptr) << qbxXmlSecGetLastErrorMsg();
      EXPECT_EQ(element->parent, nullptr);
      // libxml2 gives comment nodes a fixed name, so a comment is recognised by its content and an
      // element by its name.
      EXPECT_EQ(S(element->type == XML_COMMENT_NODE ? element->content : element->name), c.element);
      xmlFreeNode(element);
    } else {
      EXPECT_EQ(element, nullptr);
      EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Decryption failed");
    }
    // Content detached takes the same EncryptedData again (empty content
    // parses to nothing and fails, leaving the document too).
    xmlNodePtr fragment = qbxXmlEncryptionDecryptElement(enc, QbxEncContentDetached, data);
    // Both sides are truth values: a fragment is expected for each case but the empty doc. The doc
    // that holds a single blank does succeed here, although it was refused above as an element.
    EXPECT_EQ(fragment != nullptr, std::string(c.doc) != "<r><doc/></r>") << qbxXmlSecGetLastErrorMsg();
    EXPECT_EQ(text(d), encrypted);
    if (fragment) xmlFreeNode(fragment);
    qbxXmlDocRelease(d);
  }
  qbxXmlReleaseEncryption(enc);
}

// Documents the xmlsec1 command encrypted (an Element and a Content
// EncryptedData, each with an RSA-wrapped session key), as it wrote them and
// with text around the EncryptedData, in the four modes: in place the
// document reads as xmlsec1's decryption of it; detached the document is
// left as it was and the result is what xmlsec1 put in place (element
// detached takes the one element of the content).
TEST_F(XmlEnc, Xmlsec1DocumentsInEveryMode) {
  const std::string plain = "<r xmlns=\"urn:r\">\n  <p/>\n  <doc>\n    <x a=\"1\">t</x>\n  </doc>\n</r>";
  // Exactly the characters between the doc tags in the plain text, white space included, since the
  // comparisons below are made character by character.
  const std::string content = "\n    <x a=\"1\">t</x>\n  ";
  // Serialises the siblings from first up to, but not including, stop; a null stop means to the
  // end of the list. The zero format argument of xmlNodeDump keeps it from adding indentation,
  // which would spoil the exact comparison.
  auto dump = [](xmlNodePtr first, xmlNodePtr stop) {
    std::string s;
    for (xmlNodePtr n = first; n && n != stop; n = n->next) {
      xmlBufferPtr b = xmlBufferCreate();
      xmlNodeDump(b, n->doc, n, 0, 0);
      s += reinterpret_cast<const char*>(xmlBufferContent(b));
      xmlBufferFree(b);
    }
    return s;
  };
  for (const char* type : {"Element", "Content"}) {
    std::string tmpl = std::string("<EncryptedData xmlns=\"" XENC "\" Type=\"" XENC) + type +
                       "\"><EncryptionMethod Algorithm=\"" XENC
                       "aes128-cbc\"/><KeyInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><EncryptedKey xmlns=\"" XENC
                       "\"><EncryptionMethod Algorithm=\"" XENC
                       "rsa-oaep-mgf1p\"/><CipherData><CipherValue/></CipherData></EncryptedKey></KeyInfo>"
                       "<CipherData><CipherValue/></CipherData></EncryptedData>";
    std::string out = dir + "/out.xml";
    // The trailing cat appends the encrypted file to the command's messages, so one string serves
    // both as the document and as the failure text.
    std::string log = nwxtest::run("xmlsec1 --encrypt --session-key aes-128 --pubkey-pem '" +
                                   encFiles().path("key.pub") + "' --xml-data '" + file("data.xml", plain) +
                                   "' --node-name urn:r:doc --output '" + out + "' '" + file("tmpl.xml", tmpl) +
                                   "' 2>&1; cat '" + out + "'");
    size_t open = log.find("<EncryptedData"), close = log.find("</EncryptedData>");
    ASSERT_NE(open, std::string::npos) << log;
    ASSERT_NE(close, std::string::npos) << log;
    // Moves past the end tag, so that open and close bound the complete element. The nested
    // EncryptedKey has a different end tag and cannot be mistaken for it.
    close += std::strlen("</EncryptedData>");
    bool isElement = type[0] == 'E';
    // The EncryptedData is tried with nothing, with white space and with real text on both sides,
    // because neighbouring text nodes must survive in place and stay out of a detached result.
    for (const char* around : {"", "\n      ", "note "}) {
      SCOPED_TRACE(std::string(type) + " around \"" + around + "\"");
      // Copies from the XML declaration up to the element, then the extra text, the element, the
      // extra text again and the rest. Starting at the declaration drops messages that xmlsec1 may
      // have printed before it.
      std::string encrypted = log.substr(log.find("<?xml"), open - log.find("<?xml")) + around +
                              log.substr(open, close - open) + around + log.substr(close);
      std::string in = file("in.xml", encrypted);
      // The reference is xmlsec1's own decryption of the very same file, with the inserted text
      // included.
      std::string expected = nwxtest::run("xmlsec1 --decrypt --privkey-pem '" + encFiles().path("key.pem") + "' '" +
                                          in + "' 2>&1");
      // Guards the reference itself: if xmlsec1 had left the data encrypted, comparing against its
      // output would prove nothing.
      ASSERT_EQ(expected.find("EncryptedData"), std::string::npos) << expected;
      for (int mode : {QbxEncElementInPlace, QbxEncContentInPlace, QbxEncElementDetached, QbxEncContentDetached}) {
        SCOPED_TRACE(mode);
        xmlDocPtr d = parse(encrypted.c_str());
        std::string before = text(d);
        xmlNodePtr data = xmlDocGetRootElement(d)->children;
        // For an encrypted element the search stays among the children of the root. For encrypted
        // content it goes down into the first node that has children: white space and p have none
        // and are stepped over, then doc is entered and its children are searched.
        while (data && !xmlStrEqual(data->name, X("EncryptedData")))
          data = data->children && !isElement ? data->children : data->next;
        ASSERT_NE(data, nullptr);
        QbxXmlEncryption* dec = qbxXmlNewEncryption();
        ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(dec, key(XENC "rsa-oaep-mgf1p", "key.pem")), 1);
        xmlNodePtr result = qbxXmlEncryptionDecryptElement(dec, mode, data);
        ASSERT_NE(result, nullptr) << qbxXmlSecGetLastErrorMsg();
        if (mode == QbxEncElementInPlace || mode == QbxEncContentInPlace) {
          // One expected text serves both in-place modes, so asking for an element or for content
          // makes no difference to how these documents end up.
          EXPECT_EQ(text(d), expected);
        } else {
          EXPECT_EQ(text(d), before);
          EXPECT_EQ(result->parent, nullptr);
          // Content detached returns a holder whose children are the result, so its child list is
          // dumped. Element detached returns the node itself, and stopping at its next sibling
          // dumps that one node.
          std::string got = mode == QbxEncContentDetached ? dump(result->children, nullptr) : dump(result, result->next);
          // An encrypted element gives the whole doc in both detached modes. Encrypted content
          // gives the text with its white space in content mode, and in element mode just x, with
          // the blanks around it dropped.
          std::string want = isElement ? "<doc>" + content + "</doc>"
                             : mode == QbxEncContentDetached ? content
                                                             : "<x a=\"1\">t</x>";
          EXPECT_EQ(got, want);
          xmlFreeNode(result);
        }
        qbxXmlReleaseEncryption(dec);
        qbxXmlDocRelease(d);
      }
    }
  }
}

// Refusals of the object, and one text for every failed decryption.
TEST_F(XmlEnc, RefusalsAndOneDecryptionError) {
  xmlDocPtr d = parse(kDoc);
  QbxXmlEncryption* enc = qbxXmlNewEncryption();
  // The object is built up step by step, and each refusal is reached once the previous cause is
  // gone. With nothing set, the missing data key is reported first.
  EXPECT_EQ(qbxXmlEncryptionEncryptElement(enc, 2, item(d), nullptr, nullptr), nullptr);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "No encryption key");
  QbxXmlX509* x = qbxXmlNewX509();
  ASSERT_EQ(qbxXmlX509LoadPEM(x, encFiles().path("key.crt").c_str()), 1);
  ASSERT_EQ(qbxXmlEncryptionSetCertificate(enc, x), 1);
  qbxXmlReleaseX509(x);
  ASSERT_EQ(qbxXmlEncryptionSetKey(enc, key(XENC "aes128-cbc", nullptr, 128)), 1);
  EXPECT_EQ(qbxXmlEncryptionEncryptElement(enc, 2, item(d), nullptr, nullptr), nullptr);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Certificate without key-encryption key");
  // This key has an algorithm but no key material. The refusal leaves the earlier key in force, as
  // the encryption below succeeds without setting another one.
  EXPECT_EQ(qbxXmlEncryptionSetKey(enc, key(XENC "aes128-cbc")), 0);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Empty key");
  // The earlier refusals changed nothing, so this is still the plain d:item and not an
  // EncryptedData.
  EXPECT_EQ(qbxXmlEncryptionDecryptElement(enc, 2, item(d)), nullptr);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Not an encrypted node");
  // Passing null takes the certificate away again, which lifts the refusal seen above and lets the
  // next encryption through.
  qbxXmlEncryptionSetCertificate(enc, nullptr);
  xmlNodePtr data = qbxXmlEncryptionEncryptElement(enc, 2, item(d), nullptr, nullptr);
  ASSERT_NE(data, nullptr) << qbxXmlSecGetLastErrorMsg();
  std::string encrypted = text(d);
  // A key that does not fit the data and a cut cipher text: same text, and
  // the EncryptedData stays. (Another AES-128 key is no sure failure: CBC
  // without authentication unpads about one random key in sixteen.)
  QbxXmlEncryption* wrong = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKey(wrong, key(XENC "aes256-cbc", nullptr, 256)), 1);
  // Repeated on the same object and the same data, so that the text is shown not to vary between
  // attempts and a failure is shown not to consume the EncryptedData.
  for (int attempt = 0; attempt < 4; ++attempt) {
    EXPECT_EQ(qbxXmlEncryptionDecryptElement(wrong, 2, data), nullptr);
    EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Decryption failed");
  }
  // No key-encryption key was set, so the data has no EncryptedKey, and the first CipherValue
  // found is that of the data itself.
  xmlNodePtr value = xmlSecFindNode(data, xmlSecNodeCipherValue, xmlSecEncNs);
  std::string cipher = S(value->children->content);
  // 24 base64 characters decode to 18 bytes: the 16-byte initialisation vector and 2 bytes more,
  // which is less than one AES block, so the decryption is sure to fail.
  xmlNodeSetContent(value, X(cipher.substr(0, 24).c_str()));
  EXPECT_EQ(qbxXmlEncryptionDecryptElement(enc, 2, data), nullptr);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Decryption failed");
  EXPECT_EQ(item(d), data);
  qbxXmlReleaseEncryption(wrong);
  qbxXmlReleaseEncryption(enc);
  qbxXmlDocRelease(d);
}

// A CipherData that holds neither a CipherValue nor a CipherReference, in an
// EncryptedKey of the KeyInfo or in the EncryptedData itself, or in an
// EncryptedKey document, is refused before xmlsec reads it (which would take
// the whole document for the cipher text); the document stays as it was.
TEST_F(XmlEnc, CipherDataWithoutCipherValueIsRefused) {
  const std::string method = "<EncryptionMethod Algorithm=\"" XENC "aes128-cbc\"/>";
  // The EncryptedKey is complete except for its CipherData, which holds bare text and no
  // CipherValue element.
  const std::string keyInfo = "<KeyInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><EncryptedKey xmlns=\"" XENC
                              "\"><EncryptionMethod Algorithm=\"" XENC
                              "kw-aes128\"/><KeyInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><KeyName>kw</KeyName>"
                              "</KeyInfo><CipherData>lue></CipherData></EncryptedKey></KeyInfo>";
  // The outer data does have a CipherValue, so in the first case the refusal must come from the
  // EncryptedKey in the KeyInfo.
  const std::string value = "<CipherData><CipherValue>7a7EVLxI9HdpguqvkeyldSJ5kA56TUPauXwaGffueVw=</CipherValue></CipherData>";
  auto document = [](const std::string& inside) {
    return "<r xmlns=\"urn:d\"><a>1</a><b><EncryptedData xmlns=\"" XENC "\" Type=\"" XENC "Content\">" + inside +
           "</EncryptedData></b></r>";
  };
  QbxXmlCryptoKey* kek = key(XENC "kw-aes128", nullptr, 128);
  QbxXmlCryptoKey* aes = key(XENC "aes128-cbc", nullptr, 128);
  struct Case {
    std::string doc;
    // Chooses which key the decrypting object gets. The second and third documents have no
    // KeyInfo, so they need the data key directly; the first has to go through its EncryptedKey.
    QbxXmlCryptoKey* dataKey;  // null: the key-encryption key alone
  } cases[] = {
      {document(method + keyInfo + value), nullptr},
      {document(method + "<CipherData/>"), aes},
      {document(method + "<CipherData> <Other/> </CipherData>"), aes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    for (int mode : {QbxEncElementInPlace, QbxEncContentInPlace, QbxEncElementDetached, QbxEncContentDetached}) {
      xmlDocPtr d = parse(c.doc);
      std::string before = text(d);
      // The path is root, a, b, then the first child of b. It works because the built document has
      // no white space between these elements.
      xmlNodePtr data = xmlDocGetRootElement(d)->children->next->children;
      QbxXmlEncryption* dec = qbxXmlNewEncryption();
      if (c.dataKey) {
        ASSERT_EQ(qbxXmlEncryptionSetKey(dec, c.dataKey), 1);
      } else {
        ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(dec, kek), 1);
      }
      EXPECT_EQ(qbxXmlEncryptionDecryptElement(dec, mode, data), nullptr) << mode;
      EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Decryption failed");
      EXPECT_EQ(text(d), before);
      qbxXmlReleaseEncryption(dec);
      qbxXmlDocRelease(d);
    }
  }
  // The same defect in a document whose root is the EncryptedKey, which is read through the
  // separate key decryption call.
  xmlDocPtr keyDoc = parse("<EncryptedKey xmlns=\"" XENC "\"><EncryptionMethod Algorithm=\"" XENC
                           "kw-aes128\"/><CipherData>x</CipherData></EncryptedKey>");
  QbxXmlEncryption* dec = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(dec, kek), 1);
  EXPECT_EQ(qbxXmlEncryptionDecryptKey(dec, keyDoc, X(XENC "aes128-cbc")), nullptr);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Decryption failed");
  qbxXmlReleaseEncryption(dec);
  qbxXmlDocRelease(keyDoc);
}

// Decrypted content is received text: an element past the attribute bound
// is refused in every mode (typed in place by xmlsec, detached by us), and
// the EncryptedData stays.
TEST_F(XmlEnc, DecryptedElementPastTheAttributeBoundIsRefused) {
  QbxXmlCryptoKey* aes = key(XENC "aes128-cbc", nullptr, 128);
  QbxXmlEncryption* enc = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKey(enc, aes), 1);
  // The item has four attributes, one more than the limit of 3 set below.
  const char many[] = "<doc><a/><item a='1' b='2' c='3' d='4'/><b/></doc>";
  for (int mode : {QbxEncContentInPlace, QbxEncContentDetached, QbxEncElementInPlace, QbxEncElementDetached}) {
    SCOPED_TRACE(mode);
    xmlDocPtr d = parse(many);
    // Content modes encrypt what is inside the root and element modes the item itself, so the item
    // with its four attributes is in the cipher text either way.
    xmlNodePtr target = mode == QbxEncContentInPlace || mode == QbxEncContentDetached ? xmlDocGetRootElement(d) : item(d);
    // The mask drops the low bit, which the end of the loop uses to tell detached results apart.
    // The EncryptedData is thus always put in place, and just the decryption runs in the mode
    // under test.
    xmlNodePtr data = qbxXmlEncryptionEncryptElement(enc, mode & 2, target, nullptr, nullptr);
    ASSERT_NE(data, nullptr) << qbxXmlSecGetLastErrorMsg();
    std::string encrypted = text(d);
    // Lowered after the parse and the encryption, so that only the decryption meets it. The limit
    // is not tied to an object; keep ASSERTs out of the lines up to the reset, since an early
    // return would leave it in force for later tests.
    qbxXmlAttrScanSetLimit(3);
    EXPECT_EQ(qbxXmlEncryptionDecryptElement(enc, mode, data), nullptr);
    EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()),
              "Element with more than 3 attributes refused (xml.parser.maxattributes)");
    EXPECT_EQ(text(d), encrypted);
    qbxXmlAttrScanSetLimit(0);
    // The same data decrypts once the limit is lifted, which shows that the refusal was due to the
    // limit and left the cipher text usable.
    xmlNodePtr back = qbxXmlEncryptionDecryptElement(enc, mode, data);
    EXPECT_NE(back, nullptr) << qbxXmlSecGetLastErrorMsg();
    // Detached results belong to the caller; an in-place result is part of the document and is
    // freed with it.
    if (mode & 1) xmlFreeNode(back);
    qbxXmlDocRelease(d);
  }
  qbxXmlReleaseEncryption(enc);
}

// Keys as EncryptedKey documents and strings through temporary documents.
TEST_F(XmlEnc, KeysAndStrings) {
  QbxXmlEncryption* enc = qbxXmlNewEncryption();
  QbxXmlCryptoKey* mac = key("http://www.w3.org/2001/04/xmldsig-more#hmac-sha256");
  // AES key wrap takes multiples of 8 bytes.
  const unsigned char secret[] = "0123456789abcdef0123456789abcdef";
  // The length is passed as 32, because the array has a 33rd byte, the terminating zero, which is
  // not part of the key.
  ASSERT_EQ(qbxXmlCryptoKeySetBinaryKey(mac, secret, 32), 1);
  EXPECT_EQ(qbxXmlEncryptionEncryptKey(enc, mac), nullptr);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Key encryption key is missing");
  for (const char* transport : {XENC "kw-aes128", XENC "rsa-oaep-mgf1p"}) {
    SCOPED_TRACE(transport);
    bool rsa = std::string(transport).find("rsa") != std::string::npos;
    // Key wrap uses one symmetric key both ways. RSA wraps with the public key and needs the
    // private one set in its place before unwrapping.
    QbxXmlCryptoKey* kek = rsa ? key(transport, "key.pub") : key(transport, nullptr, 128);
    ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(enc, kek), 1);
    xmlDocPtr doc = qbxXmlEncryptionEncryptKey(enc, mac);
    ASSERT_NE(doc, nullptr) << qbxXmlSecGetLastErrorMsg();
    EXPECT_EQ(S(xmlDocGetRootElement(doc)->name), "EncryptedKey");
    if (rsa) {
      ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(enc, key(transport, "key.pem")), 1);
    }
    // The algorithm has to be passed in, because the EncryptionMethod of an EncryptedKey names how
    // the key was wrapped and not what the key is for.
    QbxXmlCryptoKey* back =
        qbxXmlEncryptionDecryptKey(enc, doc, X("http://www.w3.org/2001/04/xmldsig-more#hmac-sha256"));
    ASSERT_NE(back, nullptr) << qbxXmlSecGetLastErrorMsg();
    EXPECT_EQ(qbxXmlCryptoKeyGetType(back), QbxKeyTypeHmac);
    EXPECT_EQ(qbxXmlCryptoKeyCompare(back, mac), 1);
    // The size is in bits: 32 bytes times 8 is 256.
    EXPECT_EQ(qbxXmlCryptoKeyGetSize(back), 256u);
    qbxXmlReleaseCryptoKey(back);
    qbxXmlDocRelease(doc);
  }
  qbxXmlReleaseEncryption(enc);
  for (const char* algorithm : {XENC "aes128-cbc", XENC "tripledes-cbc"}) {
    QbxXmlCryptoKey* k = key(algorithm, nullptr, std::string(algorithm).find("aes") != std::string::npos ? 128 : 192);
    // Markup characters and a carriage return are what a trip through XML would alter if handled
    // as plain markup: a parser turns a literal CR LF into a single LF. The result must match
    // exactly.
    const char* plain = "a & b < c > d\r\n";
    xmlChar* cipher = QbxXmlEncryptionEncryptString(k, X(plain));
    ASSERT_NE(cipher, nullptr) << qbxXmlSecGetLastErrorMsg();
    xmlChar* back = QbxXmlEncryptionDecryptString(k, cipher);
    EXPECT_EQ(S(back), plain) << algorithm;
    xmlFree(back);
    xmlFree(cipher);
  }
  // Strings are encrypted directly with the given key, so an RSA transport key is refused.
  EXPECT_EQ(QbxXmlEncryptionEncryptString(key(XENC "rsa-oaep-mgf1p", "key.pub"), X("x")), nullptr);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Only encryption keys allowed");
}

// An EncryptedKey reached through a RetrievalMethod to a file is read only
// when the policy allows remote URIs.
TEST_F(XmlEnc, RemoteRetrievalRefusedByDefault) {
  QbxXmlCryptoKey* aes = key(XENC "aes128-cbc", nullptr, 128);
  QbxXmlEncryption* enc = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(enc, key(XENC "rsa-oaep-mgf1p", "key.pub")), 1);
  xmlDocPtr keyDoc = qbxXmlEncryptionEncryptKey(enc, aes);
  ASSERT_NE(keyDoc, nullptr) << qbxXmlSecGetLastErrorMsg();
  // The wrapped key is written to its own file, and that path then serves as the retrieval URI.
  std::string keyFile = file("ek.xml", text(keyDoc));
  qbxXmlDocRelease(keyDoc);
  // Set after the key was wrapped. From here on the encryption writes a reference to the file in
  // place of an embedded EncryptedKey, which the two searches below confirm.
  ASSERT_EQ(qbxXmlCryptoKeySetRetrievalMethod(aes, X(keyFile.c_str())), 1);
  ASSERT_EQ(qbxXmlEncryptionSetKey(enc, aes), 1);
  xmlDocPtr d = parse(kDoc);
  xmlNodePtr data = qbxXmlEncryptionEncryptElement(enc, 2, item(d), nullptr, nullptr);
  ASSERT_NE(data, nullptr) << qbxXmlSecGetLastErrorMsg();
  EXPECT_EQ(xmlSecFindNode(data->children, xmlSecNodeEncryptedKey, xmlSecEncNs), nullptr);
  EXPECT_NE(xmlSecFindNode(data->children, xmlSecNodeRetrievalMethod, xmlSecDSigNs), nullptr);
  QbxXmlEncryption* dec = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(dec, key(XENC "rsa-oaep-mgf1p", "key.pem")), 1);
  // The decrypting object holds just the RSA key, so it can get the data key from the file alone.
  // Under the default policy that is refused, and the data stays in place for the second attempt.
  EXPECT_EQ(qbxXmlEncryptionDecryptElement(dec, 2, data), nullptr);
  qbxXmlSecSetPolicy(QBX_XMLSEC_ALLOW_REMOTE_URIS);
  xmlNodePtr back = qbxXmlEncryptionDecryptElement(dec, 2, data);
  ASSERT_NE(back, nullptr) << qbxXmlSecGetLastErrorMsg();
  EXPECT_EQ(write(back), "<d:item xmlns:d=\"urn:doc\">text &amp; more</d:item>");
  QbxXmlCryptoKey* embedded = qbxXmlEncryptionGetEmbeddedKey(dec);
  ASSERT_NE(embedded, nullptr);
  // The reported key remembers the URI through which it was found.
  EXPECT_EQ(S(qbxXmlCryptoKeyGetRetrievalMethod(embedded)), keyFile);
  qbxXmlReleaseCryptoKey(embedded);
  qbxXmlReleaseEncryption(dec);
  qbxXmlReleaseEncryption(enc);
  qbxXmlDocRelease(d);
}

// A data key known only by a retrieval URI: the EncryptedKey already in the
// document is decrypted with the key-encryption key and used; the new
// EncryptedData refers to it and embeds none. Decryption reports the key
// with that URI.
TEST_F(XmlEnc, DataKeyByRetrievalUri) {
  QbxXmlCryptoKey* kek = key(XENC "kw-aes128", nullptr, 128);
  QbxXmlEncryption* enc = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(enc, kek), 1);
  // The generated AES key is not given to the encrypting object as its data key; after this it can
  // be reached there only by unwrapping the EncryptedKey.
  xmlDocPtr keyDoc = qbxXmlEncryptionEncryptKey(enc, key(XENC "aes128-cbc", nullptr, 128));
  ASSERT_NE(keyDoc, nullptr) << qbxXmlSecGetLastErrorMsg();
  xmlDocPtr d = parse(kDoc);
  // The import makes a node that belongs to d, so the key document can be released while the node
  // lives on.
  xmlNodePtr ek = qbxXmlDocImportNode(d, xmlDocGetRootElement(keyDoc), 1);
  // Appended as the last child, which keeps d:item second and item() valid.
  qbxXmlNodeAppendChild(xmlDocGetRootElement(d), ek);
  qbxXmlDocRelease(keyDoc);
  ASSERT_EQ(qbxXmlNodeSetAttribute(ek, X("Id"), X("ek1")), 1);
  // Without a DTD an attribute called Id is an ordinary one to libxml2, so it has to be declared
  // as an ID before "#ek1" can lead to the element.
  ASSERT_EQ(qbxXmlNodeSetIdAttribute(ek, X("Id"), 1), 1);
  QbxXmlCryptoKey* byUri = key(XENC "aes128-cbc");
  // This must come before the key is set: a key with neither material nor a retrieval URI is
  // refused as empty.
  ASSERT_EQ(qbxXmlCryptoKeySetRetrievalMethod(byUri, X("#ek1")), 1);
  ASSERT_EQ(qbxXmlEncryptionSetKey(enc, byUri), 1);
  xmlNodePtr data = qbxXmlEncryptionEncryptElement(enc, QbxEncElementInPlace, item(d), nullptr, nullptr);
  ASSERT_NE(data, nullptr) << qbxXmlSecGetLastErrorMsg();
  // (xmlSecFindNode walks the siblings of its start too.)
  EXPECT_EQ(xmlSecFindNode(data->children, xmlSecNodeEncryptedKey, xmlSecEncNs), nullptr);
  xmlNodePtr method = xmlSecFindNode(data->children, xmlSecNodeRetrievalMethod, xmlSecDSigNs);
  ASSERT_NE(method, nullptr);
  // The Type attribute tells a reader that the reference leads to an EncryptedKey and not to some
  // other kind of key data.
  EXPECT_EQ(S(qbxXmlNodeGetAttribute(method, X("Type"))), XENC "EncryptedKey");
  QbxXmlEncryption* dec = qbxXmlNewEncryption();
  ASSERT_EQ(qbxXmlEncryptionSetKeyEncryptionKey(dec, kek), 1);
  // Unlike the reference to a file in the test before, this one stays inside the document, so it
  // is followed under the default policy.
  xmlNodePtr back = qbxXmlEncryptionDecryptElement(dec, QbxEncElementInPlace, data);
  ASSERT_NE(back, nullptr) << qbxXmlSecGetLastErrorMsg();
  EXPECT_EQ(write(back), "<d:item xmlns:d=\"urn:doc\">text &amp; more</d:item>");
  QbxXmlCryptoKey* embedded = qbxXmlEncryptionGetEmbeddedKey(dec);
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(S(qbxXmlCryptoKeyGetRetrievalMethod(embedded)), "#ek1");
  qbxXmlReleaseCryptoKey(embedded);
  qbxXmlReleaseEncryption(dec);
  qbxXmlReleaseEncryption(enc);
  qbxXmlDocRelease(d);
}

}  // namespace
