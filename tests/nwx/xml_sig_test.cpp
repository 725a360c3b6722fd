// XML signature objects: editing by number and the signature kinds, compute
// and verify over a separate target document checked both ways against the
// xmlsec1 command, the verification policy (keys from KeyInfo, remote
// references, MD5), and string signatures.
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/xmltree.h>

#include <algorithm>
#include <string>

#include "QbxXmlNode.h"
#include "QbxXmlSecApi.h"
#include "QbxXmlTree.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

// String literals, so that the compiler joins them with the literal that follows: DSIG "dsa-sha1"
// becomes one complete algorithm URI. They cannot be joined this way with a variable.
#define DSIG "http://www.w3.org/2000/09/xmldsig#"
#define MORE "http://www.w3.org/2001/04/xmldsig-more#"
#define XENC_AES128 "http://www.w3.org/2001/04/xmlenc#aes128-cbc"

// Keys made once by the openssl CLI: a trusted RSA key and certificate, an
// attacker's RSA key and certificate, a DSA key, an HMAC secret.
class SigFiles {
 public:
  // The loop makes key.pem, key.crt and key.pub, and the same three files for evil. The DSA
  // parameters must exist before the DSA key is made from them. printf writes no line feed, so
  // hmac.bin holds exactly the 22 bytes that hmac() sets as its secret; with echo, the two would
  // differ and no HMAC check against xmlsec1 would pass.
  SigFiles() {
    char name[] = "/tmp/nwxsigXXXXXX";
    if (mkdtemp(name)) dir = name;
    nwxtest::run(
        "cd '" + dir +
        "' && for k in key evil; do openssl req -x509 -newkey rsa:2048 -nodes -keyout $k.pem -out $k.crt "
        "-subj /CN=qbx-$k -days 2 2>/dev/null && openssl pkey -in $k.pem -pubout -out $k.pub; done && "
        "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsap.pem 2>/dev/null && "
        "openssl genpkey -paramfile dsap.pem -out dsa.pem 2>/dev/null && "
        "openssl pkey -in dsa.pem -pubout -out dsa.pub && printf 'hmac-secret-0123456789' > hmac.bin");
  }
  ~SigFiles() { nwxtest::run("rm -rf '" + dir + "'"); }
  std::string path(const char* file) const { return dir + "/" + file; }
  std::string dir;
};

// Key generation is slow, so the tests share one directory. They read from it and write their own
// files elsewhere through file(); a test that changed a key here would affect the ones after it.
const SigFiles& files() {
  static SigFiles f;
  return f;
}

class XmlSig : public XmlFixture {
 protected:
  // The policy is set without any object and so outlives a test. Resetting it here, and not at the
  // end of each test, also covers a test that an ASSERT has left early; otherwise a flag such as
  // ALLOW_MD5 would still be on in the next test. The keys are released before the base class
  // takes down its own state.
  void TearDown() override {
    qbxXmlSecSetPolicy(0);
    for (QbxXmlCryptoKey* k : keys) qbxXmlReleaseCryptoKey(k);
    XmlFixture::TearDown();
  }
  // The fixture owns the returned key and releases it in TearDown, so a test must not release it.
  // With a null pem the key has an algorithm but no value, which some tests need as it is and
  // others fill in. EXPECT is used because ASSERT works only in functions that return void.
  QbxXmlCryptoKey* key(const char* identifier, const char* pem) {
    QbxXmlCryptoKey* k = qbxXmlNewCryptoKey(X(identifier));
    keys.push_back(k);
    if (pem) {
      EXPECT_EQ(qbxXmlCryptoKeyLoadPEM(k, files().path(pem).c_str()), 1) << qbxXmlSecGetLastErrorMsg();
    }
    return k;
  }
  // Uses the binary setter with an explicit length, so that the secret is taken as the same bytes
  // xmlsec1 reads from hmac.bin.
  QbxXmlCryptoKey* hmac(const char* identifier) {
    QbxXmlCryptoKey* k = key(identifier, nullptr);
    std::string secret = "hmac-secret-0123456789";
    EXPECT_EQ(qbxXmlCryptoKeySetBinaryKey(k, reinterpret_cast<const unsigned char*>(secret.data()),
                                          static_cast<int>(secret.size())),
              1);
    return k;
  }
  // The document as the xmlsec1 command reads it, from a file.
  std::string save(xmlDocPtr d, const std::string& name) {
    // xmlDocDumpMemory allocates the buffer and reports its size; the text is copied into the file
    // by that size and then freed with xmlFree.
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemory(d, &text, &size);
    std::string path = file(name, std::string(reinterpret_cast<char*>(text), static_cast<size_t>(size)));
    xmlFree(text);
    return path;
  }
  // "OK" or "FAIL" from xmlsec1 --verify.
  std::string xmlsec1Verify(const std::string& path, const std::string& options) {
    // "OK" counts only at the start of a line: either after a line feed or, by the rfind at
    // position 0, at the very start of the output. On failure the whole output is part of the
    // result, so a failing comparison prints what xmlsec1 said.
    std::string out = nwxtest::run("xmlsec1 --verify " + options + " '" + path + "' 2>&1");
    return out.find("\nOK") != std::string::npos || out.rfind("OK", 0) == 0 ? "OK" : "FAIL:" + out;
  }
  // A document signed by xmlsec1 from a template.
  xmlDocPtr xmlsec1Sign(const std::string& tmpl, const std::string& options) {
    // The counter gives each template its own file name. xmlsec1 fills in the empty digest and
    // signature values, and its output is parsed by the layer's builder, so the caller releases
    // the result with qbxXmlDocRelease. If signing failed there is no output to parse, and the log
    // explains the null document.
    std::string in = file("tmpl-" + std::to_string(++counter) + ".xml", tmpl);
    std::string out = in + ".signed";
    std::string log = nwxtest::run("xmlsec1 --sign " + options + " --output '" + out + "' '" + in + "' 2>&1");
    xmlDocPtr d = qbxXmlBuilderParseFromFile(builder, out.c_str(), nullptr);
    EXPECT_NE(d, nullptr) << log;
    return d;
  }
  // Gives the first Signature element of the XML signature namespace found from the root
  // downwards, or null. The node still belongs to d.
  xmlNodePtr signatureIn(xmlDocPtr d) {
    return xmlSecFindNode(xmlDocGetRootElement(d), xmlSecNodeSignature, xmlSecDSigNs);
  }
  std::vector<QbxXmlCryptoKey*> keys;
};

// There is no white space between the elements, and the tests depend on it: the first child of the
// root is d:item itself, and the first child of d:item is its text node. No DTD declares Id as an
// ID, so "#data" resolves only after the attribute has been declared as one.
const char kData[] =
    "<d:doc xmlns:d=\"urn:doc\"><d:item Id=\"data\">text &amp; more</d:item><d:other>x</d:other></d:doc>";

// Moves a copy of the computed Signature into the document (as the last
// child of its root) so that the xmlsec1 command sees one file.
void place(QbxXmlSignature* s, xmlDocPtr d) {
  // The Signature lives in a document owned by s, so it has to be imported as a copy and s is
  // released separately. Call this after computing, since the copy does not follow later changes.
  // Adding it leaves the digests valid: an enveloped reference cuts the signature out again, and
  // "#data" covers d:item alone.
  xmlNodePtr copy = qbxXmlDocImportNode(d, xmlDocGetRootElement(qbxXmlSignatureGetInternalDocumentSignature(s)), 1);
  qbxXmlNodeAppendChild(xmlDocGetRootElement(d), copy);
}

TEST_F(XmlSig, ReferencesObjectsAndKinds) {
  QbxXmlSignature* s = qbxXmlNewSignature();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(S(qbxXmlSignatureGetCanonicalization(s)), "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  EXPECT_EQ(qbxXmlSignatureGetSignatureMethod(s), nullptr);
  // Base64 is a signature transform but no canonicalization, so it is refused even though its URI
  // is well formed.
  EXPECT_EQ(qbxXmlSignatureSetCanonicalization(s, X(DSIG "base64")), 0);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Not a valid canonicalization URL");
  EXPECT_EQ(qbxXmlSignatureSetCanonicalization(s, X("http://www.w3.org/2001/10/xml-exc-c14n#")), 1);
  // A second reference without URI is refused; fragment references count on.
  EXPECT_EQ(qbxXmlSignatureReferenceCreate(s, nullptr, nullptr, 6), 0);
  // Creation returns the position of the new reference, or -1 when it is refused.
  EXPECT_EQ(qbxXmlSignatureReferenceCreate(s, nullptr, nullptr, 6), -1);
  EXPECT_EQ(qbxXmlSignatureReferenceCreate(s, X("#a"), X("r1"), 4), 1);
  // Digest number 3 is refused, as it is in SetDigestMethod below. The refused reference takes no
  // position: the next one gets 2 and the count ends at 3.
  EXPECT_EQ(qbxXmlSignatureReferenceCreate(s, X(""), nullptr, 3), -1);
  EXPECT_EQ(qbxXmlSignatureReferenceCreate(s, X(""), nullptr, 8), 2);
  EXPECT_EQ(qbxXmlSignatureReferenceGetCount(s), 3);
  int missing = -1;
  // A null URI has two meanings, told apart by missing: 0 says that the reference exists but has
  // no URI (position 0), 1 says that there is no such reference (position 3 of 3).
  EXPECT_EQ(qbxXmlSignatureReferenceGetURI(s, 0, &missing), nullptr);
  EXPECT_EQ(missing, 0);
  // An empty URI comes back as two quote characters, not as an empty string and not as null. It
  // stands for the whole document, whereas a null stands for no URI at all.
  EXPECT_EQ(S(qbxXmlSignatureReferenceGetURI(s, 2, &missing)), "\"\"");
  EXPECT_EQ(qbxXmlSignatureReferenceGetURI(s, 3, &missing), nullptr);
  EXPECT_EQ(missing, 1);
  EXPECT_EQ(S(qbxXmlSignatureReferenceGetID(s, 1, &missing)), "r1");
  EXPECT_EQ(qbxXmlSignatureReferenceGetDigestMethod(s, 1), 4);
  EXPECT_EQ(qbxXmlSignatureReferenceSetDigestMethod(s, 1, 6), 1);
  EXPECT_EQ(qbxXmlSignatureReferenceGetDigestMethod(s, 1), 6);
  EXPECT_EQ(qbxXmlSignatureReferenceSetDigestMethod(s, 1, 3), 0);
  // Setting a URI on the reference without one frees the slot again.
  EXPECT_EQ(qbxXmlSignatureReferenceSetURI(s, 0, X("#b")), 1);
  // With "#b" set on reference 0, reference 1 may give up its URI. Reference 2 may not while
  // reference 1 is without one; setting "#a" on reference 1 ends that state again.
  EXPECT_EQ(qbxXmlSignatureReferenceSetURI(s, 1, nullptr), 1);
  EXPECT_EQ(qbxXmlSignatureReferenceSetURI(s, 2, nullptr), 0);
  EXPECT_EQ(qbxXmlSignatureReferenceSetURI(s, 1, X("#a")), 1);
  // Transforms: 7 and 8 need an expression, the include list needs 4 or 5.
  EXPECT_EQ(qbxXmlSignatureReferenceGetTransformCount(s, 0), 0);
  EXPECT_EQ(qbxXmlSignatureReferenceAppendTransform(s, 0, 7), 0);
  EXPECT_EQ(qbxXmlSignatureReferenceAppendTransform(s, 0, 1), 1);
  EXPECT_EQ(qbxXmlSignatureReferenceAppendC14NInclNamespaces(s, 0, 2, X("a b")), 0);
  EXPECT_EQ(qbxXmlSignatureReferenceAppendC14NInclNamespaces(s, 0, 4, X("a b")), 1);
  // Prefix and namespace URI alternate, and a null pointer ends the list; without the end mark the
  // reader would run past the array.
  const xmlChar* ns[] = {X("d"), X("urn:doc"), nullptr};
  EXPECT_EQ(qbxXmlSignatureReferenceAppendXPathTransform(s, 0, 7, X("//d:item"), ns), 1);
  EXPECT_EQ(qbxXmlSignatureReferenceAppendXPath2Transform(s, 0, 8, 1, X("//d:other"), ns), 1);
  // The four are transform 1, transform 4 with its include list, and the two XPath forms 7 and 8.
  // The refused calls above, 7 without an expression and the include list on 2, added nothing.
  // Valid positions are therefore 0 to 3, and position 3 holds the XPath filter.
  EXPECT_EQ(qbxXmlSignatureReferenceGetTransformCount(s, 0), 4);
  EXPECT_EQ(qbxXmlSignatureReferenceGetTransformCount(s, 9), -1);
  EXPECT_EQ(S(qbxXmlSignatureReferenceGetTransform(s, 0, 3)), "http://www.w3.org/2002/06/xmldsig-filter2");
  EXPECT_EQ(qbxXmlSignatureReferenceGetTransform(s, 0, 4), nullptr);
  // Objects and Ids.
  EXPECT_EQ(qbxXmlSignatureObjectCreate(s), 0);
  EXPECT_EQ(qbxXmlSignatureObjectCreate(s), 1);
  EXPECT_EQ(qbxXmlSignatureObjectSetId(s, 1, X("obj")), 1);
  EXPECT_EQ(qbxXmlSignatureObjectSetId(s, 2, X("x")), 0);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "No Object node found");
  xmlDocPtr d = parse(kData);
  EXPECT_EQ(qbxXmlSignatureObjectAppendData(s, 1, xmlDocGetRootElement(d)), 1);
  // Object 0 exists but is empty. This call answers with null, while the function that takes the
  // Signature node answers for the same object with a list of length 0, so callers have to treat
  // the two differently.
  EXPECT_EQ(qbxXmlSignatureObjectRetrieveDataList(s, 0), nullptr);
  QbxXmlNodeList* list = qbxXmlSignatureObjectRetrieveDataList(s, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(qbxXmlNodeListGetCount(list), 1);
  qbxXmlNodeListRelease(&list);
  xmlNodePtr root = xmlDocGetRootElement(qbxXmlSignatureGetInternalDocumentSignature(s));
  list = qbxXmlSignatureRetrieveObjectDataListFromSignature(root, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(qbxXmlNodeListGetCount(list), 0);
  qbxXmlNodeListRelease(&list);
  // Two objects were created, so position 2 is the first one out of range.
  EXPECT_EQ(qbxXmlSignatureRetrieveObjectDataListFromSignature(root, 2), nullptr);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "No Object node found at given position");
  EXPECT_EQ(qbxXmlSignatureSetSignatureId(s, X("sig")), 1);
  EXPECT_EQ(S(qbxXmlSignatureGetSignatureId(s)), "sig");
  // A null Id removes the attribute, after which the getter returns null again.
  EXPECT_EQ(qbxXmlSignatureSetSignatureId(s, nullptr), 1);
  EXPECT_EQ(qbxXmlSignatureGetSignatureId(s), nullptr);
  // Keys: the method follows the first key; another algorithm is refused.
  EXPECT_EQ(qbxXmlSignatureSetKey(s, key(XENC_AES128, nullptr)), 0);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Empty key");
  // The AES key before this had no value and was reported as empty, whatever its algorithm. The
  // first key with a value sets the signature method, so the DSA key below, though complete, no
  // longer fits.
  EXPECT_EQ(qbxXmlSignatureSetKey(s, key(MORE "rsa-sha256", "key.pem")), 1);
  EXPECT_EQ(S(qbxXmlSignatureGetSignatureMethod(s)), MORE "rsa-sha256");
  EXPECT_EQ(qbxXmlSignatureSetKey(s, key(DSIG "dsa-sha1", "dsa.pem")), 0);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Bad key type");
  qbxXmlDocRelease(d);
  qbxXmlReleaseSignature(s);
}

// The kind follows from the references (Left: URI, enveloped transform).
TEST_F(XmlSig, SignatureKinds) {
  // The enveloped flag adds the enveloped-signature transform to that one reference; the URI alone
  // does not make a signature enveloped.
  struct Ref {
    const char* uri;  // "-": no URI
    bool enveloped;
  };
  struct Case {
    const char* name;
    std::vector<Ref> refs;
    int kind;
  } cases[] = {
      {"external", {{"file.xml", false}}, QbxSignatureDetached},
      {"enveloped external", {{"file.xml", true}}, QbxSignatureInvalid},
      {"enveloped and external", {{"", true}, {"http://x/y", false}}, QbxSignatureEnveloped},
      {"own object", {{"#obj", false}}, QbxSignatureEnveloping},
      {"enveloped and own object", {{"", true}, {"#obj", false}}, QbxSignatureInvalid},
      {"enveloped to own object", {{"#obj", true}}, QbxSignatureInvalid},
      {"no URI and fragment", {{"-", false}, {"#data", false}}, QbxSignatureDetached},
  };
  for (const auto& c : cases) {
    QbxXmlSignature* s = qbxXmlNewSignature();
    // Each case gets an object with the Id "obj". So "#obj" points into the signature itself,
    // while "#data" names nothing in it and counts as detached.
    qbxXmlSignatureObjectCreate(s);
    qbxXmlSignatureObjectSetId(s, 0, X("obj"));
    int i = 0;
    for (const Ref& r : c.refs) {
      // Checking the returned position against i matters for the next line, which adds the
      // transform by that number.
      ASSERT_EQ(qbxXmlSignatureReferenceCreate(s, std::string(r.uri) == "-" ? nullptr : X(r.uri), nullptr, 6), i);
      if (r.enveloped) qbxXmlSignatureReferenceAppendEnvelopedTransform(s, i, nullptr);
      ++i;
    }
    // An enveloped reference next to an external one still gives Enveloped, but next to one to the
    // own object it gives Invalid, as the signature cannot be both inside and around the data.
    EXPECT_EQ(qbxXmlSignatureGetSignatureType(s, 1), c.kind) << c.name;
    qbxXmlReleaseSignature(s);
  }
}

// Compute refuses what cannot be signed, with the texts of the layer.
TEST_F(XmlSig, ComputeAndVerifyRefusals) {
  xmlDocPtr d = parse(kData);
  // Compute and verify word the same refusal differently, so each has its own text. A null verify
  // text means that verification is not tried for that row.
  struct Case {
    const char* name;
    const char* uri;  // "-": no URI
    bool enveloped, object, withKey, withDoc;
    const char* compute;
    const char* verify;
  } cases[] = {
      {"no key", "", true, false, false, true, "No key", nullptr},
      {"enveloping with doc", "#obj", false, true, true, true, "Enveloping signature doesn't allow any doc",
       "Enveloping signature doesn't accept any other XML"},
      {"enveloped without doc", "", true, false, true, false, "Enveloped signature needs doc to be signed",
       "Enveloped signature needs original XML"},
      {"fragment without doc", "#data", false, false, true, false,
       "Detached signature with empty or fragment URIs needs original XML",
       "Detached signature with empty or fragment URI needs original XML"},
      {"no URI without doc", "-", false, false, true, false, "Reference with no URI needs original XML",
       "Reference with no URI needs original XML"},
  };
  for (const auto& c : cases) {
    QbxXmlSignature* s = qbxXmlNewSignature();
    if (c.object) {
      qbxXmlSignatureObjectCreate(s);
      qbxXmlSignatureObjectSetId(s, 0, X("obj"));
    }
    qbxXmlSignatureReferenceCreate(s, std::string(c.uri) == "-" ? nullptr : X(c.uri), nullptr, 6);
    if (c.enveloped) qbxXmlSignatureReferenceAppendEnvelopedTransform(s, 0, nullptr);
    if (c.withKey) qbxXmlSignatureSetKey(s, hmac(MORE "hmac-sha256"));
    // Apart from the first row each signature has a key, so the message comes from the clash
    // between the kind of signature and the document given or left out.
    EXPECT_EQ(qbxXmlSignatureCompute(s, c.withDoc ? d : nullptr), 0) << c.name;
    EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), c.compute) << c.name;
    if (c.verify) {
      // Verification answers -1 here, an error, and not 0, which stands for a signature that does
      // not match. This holds although no signature value was ever computed, so the document is
      // checked first.
      EXPECT_EQ(qbxXmlSignatureVerify(s, c.withDoc ? d : nullptr), -1) << c.name;
      EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), c.verify) << c.name;
    }
    qbxXmlReleaseSignature(s);
  }
  // This signature has neither a reference nor a key. The error names the reference, so that check
  // comes before the one for the key.
  QbxXmlSignature* empty = qbxXmlNewSignature();
  EXPECT_EQ(qbxXmlSignatureCompute(empty, d), 0);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "No reference");
  qbxXmlReleaseSignature(empty);
  qbxXmlDocRelease(d);
}

// Ours sign, the xmlsec1 command verifies: enveloped, enveloping and
// detached, with RSA-SHA256 (KeyValue), RSA-SHA1 (X509Data), DSA-SHA1 and
// HMAC-SHA256; a tampered copy fails.
TEST_F(XmlSig, OursSignXmlsec1Verifies) {
  // An "@" in the options marks the key directory. --id-attr tells xmlsec1 that Id is an ID
  // attribute of d:item, which it cannot know without a DTD; the other rows do not refer to an
  // element by ID.
  struct Case {
    const char* name;
    const char* method;
    const char* pem;  // nullptr: HMAC
    int kind;
    const char* options;
    bool certificate;
  } cases[] = {
      {"enveloped rsa-sha256", MORE "rsa-sha256", "key.pem", QbxSignatureEnveloped, "--pubkey-pem @key.pub", false},
      {"enveloped x509", DSIG "rsa-sha1", "key.pem", QbxSignatureEnveloped, "--trusted-pem @key.crt", true},
      {"enveloping dsa-sha1", DSIG "dsa-sha1", "dsa.pem", QbxSignatureEnveloping, "--pubkey-pem @dsa.pub", false},
      {"detached hmac-sha256", MORE "hmac-sha256", nullptr, QbxSignatureDetached,
       "--hmackey @hmac.bin --id-attr:Id urn:doc:item", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xmlDocPtr d = parse(kData);
    ASSERT_NE(d, nullptr);
    QbxXmlSignature* s = qbxXmlNewSignature();
    qbxXmlSignatureSetCanonicalization(s, X("http://www.w3.org/2001/10/xml-exc-c14n#"));
    QbxXmlCryptoKey* k = c.pem ? key(c.method, c.pem) : hmac(c.method);
    // Asks for a KeyValue in the signature. It is set before the key is handed over and the
    // signature computed; the HMAC row leaves it out, since its key is the secret itself.
    if (c.pem && !c.certificate) qbxXmlCryptoKeySetKeyValue(k, 1);
    if (c.certificate) {
      QbxXmlX509* x = qbxXmlNewX509();
      ASSERT_EQ(qbxXmlX509LoadPEM(x, files().path("key.crt").c_str()), 1);
      // x is released straight after this call and the signature is computed later, so the
      // signature does not depend on the caller's object.
      ASSERT_EQ(qbxXmlSignatureSetCertificate(s, x), 1);
      qbxXmlReleaseX509(x);
    }
    ASSERT_EQ(qbxXmlSignatureSetKey(s, k), 1) << qbxXmlSecGetLastErrorMsg();
    xmlDocPtr signedDoc = d;
    if (c.kind == QbxSignatureEnveloped) {
      qbxXmlSignatureReferenceCreate(s, X(""), nullptr, 6);
      // The signature is still in its own document while it is computed, and enters d only
      // afterwards. The transform lets xmlsec1 get the same digest from the combined file, because
      // it takes the Signature out before hashing.
      qbxXmlSignatureReferenceAppendEnvelopedTransform(s, 0, xmlDocGetRootElement(d));
      ASSERT_EQ(qbxXmlSignatureCompute(s, d), 1) << qbxXmlSecGetLastErrorMsg();
      place(s, d);
    } else if (c.kind == QbxSignatureEnveloping) {
      qbxXmlSignatureObjectCreate(s);
      qbxXmlSignatureObjectSetId(s, 0, X("obj"));
      // The object needs its Id and its data before computing, as "#obj" is resolved inside the
      // signature. Computing gets no document here; passing one is refused for this kind.
      qbxXmlSignatureObjectAppendData(s, 0, xmlDocGetRootElement(d));
      qbxXmlSignatureReferenceCreate(s, X("#obj"), nullptr, 4);
      ASSERT_EQ(qbxXmlSignatureCompute(s, nullptr), 1) << qbxXmlSecGetLastErrorMsg();
      // This document belongs to s, so it has to be saved before s is released.
      signedDoc = qbxXmlSignatureGetInternalDocumentSignature(s);
      EXPECT_EQ(
          S(qbxXmlNodeGetAttribute(_qbxXmlSecFindReference(signedDoc->children->children->children, 0), X("Type"))),
          DSIG "Object");
    } else {
      xmlNodePtr item = xmlDocGetRootElement(d)->children;
      // Without this declaration "#data" would not be found and computing would fail. xmlsec1 gets
      // the same information through --id-attr, because the declaration is not written to the
      // file.
      ASSERT_EQ(qbxXmlNodeSetIdAttribute(item, X("Id"), 1), 1);
      qbxXmlSignatureReferenceCreate(s, X("#data"), nullptr, 6);
      ASSERT_EQ(qbxXmlSignatureCompute(s, d), 1) << qbxXmlSecGetLastErrorMsg();
      place(s, d);
    }
    std::string options = c.options;
    // Replaces one "@", which is enough because each row has exactly one.
    options.replace(options.find('@'), 1, files().dir + "/");
    std::string path = save(signedDoc, "ours.xml");
    EXPECT_EQ(xmlsec1Verify(path, options), "OK");
    std::string text = nwxtest::run("cat '" + path + "'");
    // A KeyValue of a private key carries its public part only.
    if (c.pem && !c.certificate) {
      EXPECT_NE(text.find("KeyValue>"), std::string::npos);
    }
    // These are the marks of private values: PrivateExponent for RSA, and a prefixed X element for
    // DSA, whose public part uses other names. The file was signed with private keys, so their
    // absence has to be checked.
    EXPECT_EQ(text.find("PrivateExponent"), std::string::npos);
    EXPECT_EQ(text.find(":X>"), std::string::npos);
    // Searches for the longer text and replaces its first four characters, which changes the
    // content of d:item and nothing in the signature. The length stays the same and the XML stays
    // well formed, so the failure comes from the digest.
    text.replace(text.find("text &amp; more"), 4, "TEXT");
    EXPECT_NE(xmlsec1Verify(file("tampered.xml", text), options), "OK");
    qbxXmlReleaseSignature(s);
    qbxXmlDocRelease(d);
  }
}

// The Signature stands between d:item and d:other, so taking it out for the digest must leave the
// elements on both sides in order. xmlsec1 fills the empty DigestValue and SignatureValue, and
// also the KeyValue or X509Data put in place of @KEYINFO.
const char kEnvelopedTemplate[] =
    "<d:doc xmlns:d=\"urn:doc\"><d:item Id=\"data\">text &amp; more</d:item>"
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
    "<SignatureMethod Algorithm=\"@METHOD\"/><Reference URI=\"\"><Transforms>"
    "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></Transforms>"
    "<DigestMethod Algorithm=\"@DIGEST\"/><DigestValue/></Reference></SignedInfo><SignatureValue/>"
    "<KeyInfo>@KEYINFO</KeyInfo></Signature><d:other>x</d:other></d:doc>";

// The numbers are the lengths of the placeholders, and each is replaced once. A template without
// one of them makes find return npos, and replace then throws std::out_of_range.
std::string fill(std::string text, const std::string& method, const std::string& digest, const std::string& keyInfo) {
  text.replace(text.find("@METHOD"), 7, method);
  text.replace(text.find("@DIGEST"), 7, digest);
  text.replace(text.find("@KEYINFO"), 8, keyInfo);
  return text;
}

// xmlsec1 signs, ours verifies with the key set, and through KeyInfo only
// where the policy trusts it: an inline KeyValue (an attacker can put any
// key there) is refused unless allowed, a certificate must chain to the
// trusted list. The document stays as it was.
TEST_F(XmlSig, Xmlsec1SignsOursVerify) {
  // The expected value is for the untouched document: 1 verified, 0 not verified, -1 an error. An
  // HMAC secret cannot travel in KeyInfo, so that row has a null keyPem but still gets its key set
  // below.
  struct Case {
    const char* name;
    const char* method;
    const char* signOptions;
    const char* keyInfo;
    const char* keyPem;  // key set on the object; nullptr: from KeyInfo
    unsigned int policy;
    bool trust;
    int expected;
  } cases[] = {
      {"rsa key set", MORE "rsa-sha256", "--privkey-pem @key.pem", "<KeyValue/>", "key.pub", 0, false, 1},
      {"keyvalue refused", MORE "rsa-sha256", "--privkey-pem @key.pem", "<KeyValue/>", nullptr, 0, false, 0},
      {"keyvalue allowed", MORE "rsa-sha256", "--privkey-pem @key.pem", "<KeyValue/>", nullptr,
       QBX_XMLSEC_ALLOW_KEYVALUE, false, 1},
      {"attacker keyvalue", MORE "rsa-sha256", "--privkey-pem @evil.pem", "<KeyValue/>", nullptr, 0, false, 0},
      {"trusted certificate", DSIG "rsa-sha1", "--privkey-pem @key.pem,@key.crt", "<X509Data/>", nullptr, 0, true, 1},
      {"untrusted certificate", DSIG "rsa-sha1", "--privkey-pem @evil.pem,@evil.crt", "<X509Data/>", nullptr, 0, true,
       -1},
      {"dsa key set", DSIG "dsa-sha1", "--privkey-pem @dsa.pem", "", "dsa.pub", 0, false, 1},
      {"hmac key set", MORE "hmac-sha256", "--hmackey @hmac.bin", "", nullptr, 0, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string options = c.signOptions;
    // Unlike a single replace, this loop also handles "@key.pem,@key.crt". It ends because the
    // directory name put in has no "@" of its own.
    for (size_t at; (at = options.find('@')) != std::string::npos;) options.replace(at, 1, files().dir + "/");
    xmlDocPtr d =
        xmlsec1Sign(fill(kEnvelopedTemplate, c.method, "http://www.w3.org/2001/04/xmlenc#sha256", c.keyInfo), options);
    ASSERT_NE(d, nullptr);
    // The untrusted row also adds key.crt to the trusted list. Its certificate evil.crt therefore
    // fails because it does not chain to a listed one, and not because the list is empty.
    if (c.trust) {
      QbxXmlX509* x = qbxXmlNewX509();
      ASSERT_EQ(qbxXmlX509LoadPEM(x, files().path("key.crt").c_str()), 1);
      ASSERT_EQ(QbxXmlCryptoManagerAddApplicationTrustedCertificate(x), 1);
      qbxXmlReleaseX509(x);
    }
    qbxXmlSecSetPolicy(c.policy);
    std::string before = write(xmlDocGetRootElement(d));
    // The untouched round has to come first, as the change is made in d itself and is not undone.
    // Each round reads a new signature object from the same node, so no result is carried over.
    for (bool tamper : {false, true}) {
      if (tamper) qbxXmlNodeSetNodeValue(xmlDocGetRootElement(d)->children->children, X("TEXT & more"));
      QbxXmlSignature* s = qbxXmlNewSignatureFromNode(signatureIn(d));
      ASSERT_NE(s, nullptr) << qbxXmlSecGetLastErrorMsg();
      if (c.keyPem) {
        ASSERT_EQ(qbxXmlSignatureSetKey(s, key(c.method, c.keyPem)), 1);
      }
      // HMAC rows are recognised by their method name, because they have no PEM file to load.
      if (!c.keyPem && std::string(c.method).find("hmac") != std::string::npos) {
        ASSERT_EQ(qbxXmlSignatureSetKey(s, hmac(c.method)), 1);
      }
      // Changed data turns a 1 into a 0. Rows that already fail keep their value: the untrusted
      // certificate still gives -1, because no usable key is found.
      int expected = tamper && c.expected == 1 ? 0 : c.expected;
      EXPECT_EQ(qbxXmlSignatureVerify(s, d), expected) << tamper << " " << qbxXmlSecGetLastErrorMsg();
      if (!tamper) {
        EXPECT_EQ(write(xmlDocGetRootElement(d)), before);
      }
      qbxXmlReleaseSignature(s);
    }
    qbxXmlDocRelease(d);
  }
}

// A detached signature inside the signed document, with inclusive C14N of
// SignedInfo: the namespaces in scope where it sits are part of what was
// signed, whatever its kind.
TEST_F(XmlSig, DetachedInPlaceWithInclusiveC14N) {
  // urn:unused is declared on the root and used nowhere. Inclusive C14N still writes it into the
  // canonical SignedInfo, so verification fails if SignedInfo is processed apart from its
  // ancestors. With exclusive C14N the declaration would be left out and the test would prove
  // nothing.
  std::string tmpl =
      "<d:doc xmlns:d=\"urn:doc\" xmlns:u=\"urn:unused\"><d:item Id=\"data\">text &amp; more</d:item>"
      "<Signature xmlns=\"" DSIG
      "\"><SignedInfo><CanonicalizationMethod "
      "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod Algorithm=\"" MORE
      "hmac-sha256\"/><Reference URI=\"#data\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
      "<DigestValue/></Reference></SignedInfo><SignatureValue/></Signature></d:doc>";
  xmlDocPtr d = xmlsec1Sign(tmpl, "--hmackey " + files().path("hmac.bin") + " --id-attr:Id urn:doc:item");
  ASSERT_NE(d, nullptr);
  // The declaration passed to xmlsec1 is not stored in the file, so it has to be repeated on the
  // parsed document before "#data" can be resolved.
  ASSERT_EQ(qbxXmlNodeSetIdAttribute(xmlDocGetRootElement(d)->children, X("Id"), 1), 1);
  QbxXmlSignature* s = qbxXmlNewSignatureFromNode(signatureIn(d));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(qbxXmlSignatureGetSignatureType(s, 0), QbxSignatureDetached);
  ASSERT_EQ(qbxXmlSignatureSetKey(s, hmac(MORE "hmac-sha256")), 1);
  EXPECT_EQ(qbxXmlSignatureVerify(s, d), 1) << qbxXmlSecGetLastErrorMsg();
  qbxXmlReleaseSignature(s);
  qbxXmlDocRelease(d);
}

// Signature wrapping (docs/xmlsec-extensions.md, "Reading signed data"): the
// signed element moved into a wrapper and a forged one put in its place still
// verifies as 1, because the Reference names the element by its ID. Reading
// by position finds the forgery; reading the element the Reference's URI
// names finds the signed data.
TEST_F(XmlSig, WrappedDocumentVerifiesAndOnlyTheReferencedElementIsSigned) {
  std::string tmpl =
      "<d:doc xmlns:d=\"urn:doc\"><d:order Id=\"data\">pay 10 to alice</d:order>"
      "<Signature xmlns=\"" DSIG
      "\"><SignedInfo><CanonicalizationMethod "
      "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/><SignatureMethod Algorithm=\"" MORE
      "hmac-sha256\"/><Reference URI=\"#data\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
      "<DigestValue/></Reference></SignedInfo><SignatureValue/></Signature></d:doc>";
  xmlDocPtr d = xmlsec1Sign(tmpl, "--hmackey " + files().path("hmac.bin") + " --id-attr:Id urn:doc:order");
  ASSERT_NE(d, nullptr);
  xmlNodePtr root = xmlDocGetRootElement(d);
  // The pointer stays valid through the move, since unlinking a node does not free it. The last
  // checks use it to recognise the signed element in its new place.
  xmlNodePtr signedOrder = root->children;
  // The attack: the signed order goes into a wrapper at the end, a forged one takes its place.
  xmlUnlinkNode(signedOrder);
  xmlNodePtr wrapper = xmlNewChild(root, root->ns, X("wrapper"), nullptr);
  xmlAddChild(wrapper, signedOrder);
  xmlNodePtr forged = xmlNewDocNode(d, root->ns, X("order"), X("pay 1000 to mallory"));
  xmlSetProp(forged, X("Id"), X("forged"));
  // After the unlinking the Signature is the first child of the root, so the forged order goes in
  // front of it, where the signed one had been. The wrapper was added at the end.
  xmlAddPrevSibling(root->children, forged);
  // Only the signed order gets its Id declared as an ID, and the forged one has another value, so
  // "#data" still leads to one element, wherever that element stands.
  ASSERT_EQ(qbxXmlNodeSetIdAttribute(signedOrder, X("Id"), 1), 1);

  QbxXmlSignature* s = qbxXmlNewSignatureFromNode(signatureIn(d));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(qbxXmlSignatureSetKey(s, hmac(MORE "hmac-sha256")), 1);
  ASSERT_EQ(qbxXmlSignatureVerify(s, d), 1) << qbxXmlSecGetLastErrorMsg();
  // xmlNodeGetContent returns a new string, which is copied and then freed. For an element it
  // joins the text of everything below it.
  auto content = [](xmlNodePtr n) {
    xmlChar* t = xmlNodeGetContent(n);
    std::string text = S(t);
    xmlFree(t);
    return text;
  };
  // By position: the first order under the root is the forgery.
  EXPECT_EQ(content(root->children), "pay 1000 to mallory");
  // By the Reference: its URI "#data" names the element that was signed.
  int missing = 0;
  std::string uri = S(qbxXmlSignatureReferenceGetURI(s, 0, &missing));
  ASSERT_EQ(uri, "#data");
  // The +1 skips the "#", so "#data" is looked up as "data". The lookup uses the document's ID
  // table and not the position in the tree, and it returns the attribute, whose parent is the
  // element.
  xmlAttrPtr id = xmlGetID(d, X(uri.c_str() + 1));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->parent, signedOrder);
  EXPECT_EQ(content(id->parent), "pay 10 to alice");
  qbxXmlReleaseSignature(s);
  qbxXmlDocRelease(d);
}

// MD5 digests and signature methods verify only when the policy allows
// them; signing keeps them.
TEST_F(XmlSig, Md5RefusedOnVerify) {
  xmlDocPtr d = parse(kData);
  QbxXmlSignature* s = qbxXmlNewSignature();
  // Digest number 1 is MD5, as the refusal below shows. Computing accepts it under the default
  // policy of 0, so no flag is needed until verification.
  qbxXmlSignatureReferenceCreate(s, X(""), nullptr, 1);
  qbxXmlSignatureReferenceAppendEnvelopedTransform(s, 0, xmlDocGetRootElement(d));
  ASSERT_EQ(qbxXmlSignatureSetKey(s, hmac(MORE "hmac-sha256")), 1);
  ASSERT_EQ(qbxXmlSignatureCompute(s, d), 1) << qbxXmlSecGetLastErrorMsg();
  place(s, d);
  QbxXmlSignature* v = qbxXmlNewSignatureFromNode(signatureIn(d));
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(qbxXmlSignatureSetKey(v, hmac(MORE "hmac-sha256")), 1);
  // The same object is verified twice with only the policy changed in between, so the policy is
  // read at each verification and the first refusal leaves v usable.
  EXPECT_EQ(qbxXmlSignatureVerify(v, d), -1);
  EXPECT_NE(std::string(qbxXmlSecGetLastErrorMsg()).find("MD5 algorithm not allowed"), std::string::npos);
  qbxXmlSecSetPolicy(QBX_XMLSEC_ALLOW_MD5);
  EXPECT_EQ(qbxXmlSignatureVerify(v, d), 1) << qbxXmlSecGetLastErrorMsg();
  qbxXmlReleaseSignature(v);
  qbxXmlReleaseSignature(s);
  qbxXmlDocRelease(d);
  // An HMAC-MD5 signature method signed by xmlsec1 likewise.
  qbxXmlSecSetPolicy(0);
  xmlDocPtr m = xmlsec1Sign(fill(kEnvelopedTemplate, MORE "hmac-md5", "http://www.w3.org/2001/04/xmlenc#sha256", ""),
                            "--hmackey " + files().path("hmac.bin"));
  ASSERT_NE(m, nullptr);
  xmlNodePtr method = xmlSecFindNode(signatureIn(m), xmlSecNodeSignatureMethod, xmlSecDSigNs);
  ASSERT_NE(method, nullptr);
  // The rest of this test runs the layer's processing on an xmlsec context directly, without a
  // signature object, so the key is read as an xmlsec key.
  xmlSecKeyPtr raw = xmlSecKeyReadBinaryFile(xmlSecOpenSSLKeyDataHmacGetKlass(), files().path("hmac.bin").c_str());
  ASSERT_NE(raw, nullptr);
  for (unsigned int policy : {0u, unsigned(QBX_XMLSEC_ALLOW_MD5)}) {
    qbxXmlSecSetPolicy(policy);
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(_qbxXmlSecKeysManager());
    // The context frees its signKey when it is destroyed. Each round therefore gets its own
    // duplicate, and raw is freed once after the loop.
    ctx->signKey = xmlSecKeyDuplicate(raw);
    int rc = _qbxXmlSecDSigProcess(ctx, signatureIn(m), nullptr, 0);
    // The return value tells whether the run took place, 0 for yes and -1 for refused. Whether the
    // signature matched is in ctx->status, which has a meaning only after a 0.
    EXPECT_EQ(rc, policy ? 0 : -1);
    if (policy) {
      EXPECT_EQ(ctx->status, xmlSecDSigStatusSucceeded);
    }
    xmlSecDSigCtxDestroy(ctx);
  }
  xmlSecKeyDestroy(raw);
  qbxXmlDocRelease(m);
}

// A reference to a file resolves only when the policy allows remote URIs.
TEST_F(XmlSig, RemoteReferencesRefusedByDefault) {
  std::string data = file("data.bin", "outside data");
  QbxXmlSignature* s = qbxXmlNewSignature();
  // The URI is a plain file path and not a fragment, so the data lies outside both the signature
  // and any document passed in; hence the null document in the calls below.
  qbxXmlSignatureReferenceCreate(s, X(data.c_str()), nullptr, 6);
  ASSERT_EQ(qbxXmlSignatureSetKey(s, hmac(MORE "hmac-sha256")), 1);
  EXPECT_EQ(qbxXmlSignatureCompute(s, nullptr), 0);
  qbxXmlSecSetPolicy(QBX_XMLSEC_ALLOW_REMOTE_URIS);
  ASSERT_EQ(qbxXmlSignatureCompute(s, nullptr), 1) << qbxXmlSecGetLastErrorMsg();
  EXPECT_EQ(qbxXmlSignatureVerify(s, nullptr), 1) << qbxXmlSecGetLastErrorMsg();
  std::string path = save(qbxXmlSignatureGetInternalDocumentSignature(s), "detached.xml");
  EXPECT_EQ(xmlsec1Verify(path, "--hmackey " + files().path("hmac.bin")), "OK");
  qbxXmlSecSetPolicy(0);
  // The same signature verified a few lines above. With the policy back at 0 its file is no longer
  // read, which is an error (-1) and not a mismatch (0).
  EXPECT_EQ(qbxXmlSignatureVerify(s, nullptr), -1);
  qbxXmlReleaseSignature(s);
}

// Verifying an enveloped signature that is the first child leaves it there.
TEST_F(XmlSig, VerifyKeepsSignatureInPlace) {
  xmlDocPtr d = parse("<r xmlns:p=\"urn:p\"><p:a>1</p:a></r>");
  QbxXmlSignature* s = qbxXmlNewSignature();
  qbxXmlSignatureReferenceCreate(s, X(""), nullptr, 6);
  qbxXmlSignatureReferenceAppendEnvelopedTransform(s, 0, xmlDocGetRootElement(d));
  ASSERT_EQ(qbxXmlSignatureSetKey(s, hmac(MORE "hmac-sha256")), 1);
  ASSERT_EQ(qbxXmlSignatureCompute(s, d), 1) << qbxXmlSecGetLastErrorMsg();
  xmlNodePtr copy = qbxXmlDocImportNode(d, xmlDocGetRootElement(qbxXmlSignatureGetInternalDocumentSignature(s)), 1);
  // As the first child, the Signature has no sibling before it. If verification moved it and put
  // it back at the end, the text and pointer checks below would notice.
  qbxXmlNodePrependChild(xmlDocGetRootElement(d), copy);
  std::string before = write(xmlDocGetRootElement(d));
  EXPECT_EQ(xmlsec1Verify(save(d, "first.xml"), "--hmackey " + files().path("hmac.bin")), "OK");
  QbxXmlSignature* v = qbxXmlNewSignatureFromNode(xmlDocGetRootElement(d)->children);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(qbxXmlSignatureSetKey(v, hmac(MORE "hmac-sha256")), 1);
  EXPECT_EQ(qbxXmlSignatureVerify(v, d), 1) << qbxXmlSecGetLastErrorMsg();
  EXPECT_EQ(write(xmlDocGetRootElement(d)), before);
  // Compares pointers, not content: the node in place must be the very one that was there, as
  // other code may hold a pointer to it.
  EXPECT_EQ(xmlDocGetRootElement(d)->children, copy);
  qbxXmlReleaseSignature(v);
  qbxXmlReleaseSignature(s);
  qbxXmlDocRelease(d);
}

// The signature run resolves references in the target document and puts
// the layer's canonicalisation (not xmlsec's built-in one) before the digest.
TEST_F(XmlSig, RunUsesTargetAndOwnCanonicalisation) {
  // "#data" exists in target and not in the signature's own document, so a successful run shows
  // where the reference was resolved.
  xmlDocPtr target = parse(kData);
  ASSERT_EQ(qbxXmlNodeSetIdAttribute(xmlDocGetRootElement(target)->children, X("Id"), 1), 1);
  QbxXmlSignature* s = qbxXmlNewSignature();
  qbxXmlSignatureReferenceCreate(s, X("#data"), nullptr, 6);
  QbxXmlCryptoKey* k = hmac(MORE "hmac-sha256");
  ASSERT_EQ(qbxXmlSignatureSetKey(s, k), 1);
  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(_qbxXmlSecKeysManager());
  // k belongs to the fixture and the context frees its own signKey, so the context needs a
  // duplicate; sharing the key would free it twice.
  ctx->signKey = xmlSecKeyDuplicate(k->key);
  // s has never been computed, so the final 1 asks for signing; the MD5 test passes 0 to verify.
  // The document after the node is the one in which references are resolved.
  ASSERT_EQ(_qbxXmlSecDSigProcess(ctx, xmlDocGetRootElement(qbxXmlSignatureGetInternalDocumentSignature(s)), target, 1),
            0)
      << qbxXmlSecGetLastErrorMsg();
  EXPECT_EQ(ctx->status, xmlSecDSigStatusSucceeded);
  ASSERT_EQ(xmlSecPtrListGetSize(&ctx->signedInfoReferences), 1u);
  auto* ref = static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, 0));
  EXPECT_EQ(ref->transformCtx.flags2 & 1, 1u);
  ASSERT_NE(ref->digestMethod->prev, nullptr);
  // xmlsec links its transforms in a chain, and prev is the step whose output the digest reads.
  // Comparing ids tells the layer's own canonicalization from the built-in one, which would carry
  // another id.
  EXPECT_EQ(ref->digestMethod->prev->id, _qbxXmlSecC14NTransform(QBX_C14N_1_0, 0));
  xmlSecDSigCtxDestroy(ctx);
  // The same element in the signature's own document is not found there.
  EXPECT_EQ(qbxXmlSignatureCompute(s, target), 1);
  // The URI changes after a successful run. Computing again has to resolve it anew and fail,
  // rather than keep the earlier digest.
  qbxXmlSignatureReferenceSetURI(s, 0, X("#nothere"));
  EXPECT_EQ(qbxXmlSignatureCompute(s, target), 0);
  qbxXmlReleaseSignature(s);
  qbxXmlDocRelease(target);
}

// Reading a Signature element: the texts of what is missing, and KeyInfo
// from a named key and a certificate without features.
TEST_F(XmlSig, FromNodeAndKeyInfo) {
  // Each row lacks one part and has those checked before it, so the rows also fix the order:
  // Signature, SignedInfo, Reference, SignatureValue. The method elements have no Algorithm, which
  // shows that reading looks at the structure first.
  struct Case {
    const char* xml;
    const char* error;
  } cases[] = {
      {"<x/>", "No Signature node found"},
      {"<Signature xmlns=\"" DSIG "\"><SignatureValue/></Signature>", "No SignedInfo node found"},
      {"<Signature xmlns=\"" DSIG "\"><SignedInfo><CanonicalizationMethod/><SignatureMethod/></SignedInfo>"
       "<SignatureValue/></Signature>",
       "No Reference node found"},
      {"<Signature xmlns=\"" DSIG "\"><SignedInfo><CanonicalizationMethod/><SignatureMethod/><Reference/><Reference/>"
       "</SignedInfo><SignatureValue/></Signature>",
       "More than one reference without an URI"},
      {"<Signature xmlns=\"" DSIG "\"><SignedInfo><CanonicalizationMethod/><SignatureMethod/><Reference URI=\"\"/>"
       "</SignedInfo></Signature>",
       "No SignatureValue node found"},
  };
  for (const auto& c : cases) {
    xmlDocPtr d = parse(c.xml);
    ASSERT_NE(d, nullptr) << c.xml;
    EXPECT_EQ(qbxXmlNewSignatureFromNode(xmlDocGetRootElement(d)), nullptr);
    EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), c.error);
    qbxXmlDocRelease(d);
  }
  xmlDocPtr d = parse(kData);
  // This node is the text inside d:item, so the node type is checked before the name.
  EXPECT_EQ(qbxXmlNewSignatureFromNode(xmlDocGetRootElement(d)->children->children), nullptr);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Not an ELEMENT node");
  // Keys the signature method cannot take.
  QbxXmlSignature* s = qbxXmlNewSignature();
  EXPECT_EQ(qbxXmlSignatureSetKey(s, key(XENC_AES128, nullptr)), 0);
  QbxXmlCryptoKey* aes = key(XENC_AES128, nullptr);
  // Now the AES key has a value, so the error is about its kind. Without a value, as in the call
  // above, it would be reported as an empty key.
  ASSERT_EQ(qbxXmlCryptoKeyGenerateKey(aes, 128), 1);
  EXPECT_EQ(qbxXmlSignatureSetKey(s, aes), 0);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Invalid signature key");
  // A named key and a certificate without features.
  QbxXmlCryptoKey* k = key(DSIG "rsa-sha1", "key.pem");
  // The name is set before the key is given to the signature. It appears as KeyName in the KeyInfo
  // and is also the name under which the keys manager finds the key at the end of this test.
  qbxXmlCryptoKeySetKeyName(k, X("signer"));
  ASSERT_EQ(qbxXmlSignatureSetKey(s, k), 1);
  QbxXmlX509* x = qbxXmlNewX509();
  ASSERT_EQ(qbxXmlX509LoadPEM(x, files().path("key.crt").c_str()), 1);
  ASSERT_EQ(qbxXmlSignatureSetCertificate(s, x), 1);
  qbxXmlReleaseX509(x);
  qbxXmlSignatureReferenceCreate(s, X(""), nullptr, 4);
  qbxXmlSignatureReferenceAppendEnvelopedTransform(s, 0, xmlDocGetRootElement(d));
  ASSERT_EQ(qbxXmlSignatureCompute(s, d), 1) << qbxXmlSecGetLastErrorMsg();
  std::string text = write(xmlDocGetRootElement(qbxXmlSignatureGetInternalDocumentSignature(s)));
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());  // xmlsec's template line feeds
  // A certificate longer than 255 bytes starts in DER with the bytes 30 82, and Base64 writes that
  // start as "MII". So the match shows that real certificate data follows the element name, and
  // that KeyName comes before X509Data.
  EXPECT_NE(text.find("<dsig:KeyInfo><dsig:KeyName>signer</dsig:KeyName><dsig:X509Data><dsig:X509Certificate>MII"),
            std::string::npos)
      << text;
  // Computing again replaces the KeyInfo.
  ASSERT_EQ(qbxXmlSignatureCompute(s, d), 1);
  std::string again = write(xmlDocGetRootElement(qbxXmlSignatureGetInternalDocumentSignature(s)));
  // Searching from both ends gives the same position, so a second KeyInfo was not added.
  EXPECT_EQ(again.find("<dsig:KeyInfo>"), again.rfind("<dsig:KeyInfo>"));
  // The named key of the keys manager verifies.
  ASSERT_EQ(QbxXmlCryptoManagerAddApplicationKey(k), 1) << qbxXmlSecGetLastErrorMsg();
  place(s, d);
  // No key is set on v. It is found through the KeyName "signer" in the keys manager, which the
  // default policy accepts, unlike a KeyValue, and the certificate was not added to the trusted
  // list.
  QbxXmlSignature* v = qbxXmlNewSignatureFromNode(signatureIn(d));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(qbxXmlSignatureVerify(v, d), 1) << qbxXmlSecGetLastErrorMsg();
  qbxXmlReleaseSignature(v);
  qbxXmlReleaseSignature(s);
  qbxXmlDocRelease(d);
}

// String signatures: round trips, shortened MACs, keys of other usages.
TEST_F(XmlSig, StringSignatures) {
  // Null file names mean HMAC, where one key both signs and verifies. The other rows verify with
  // the public key alone.
  struct Case {
    const char* method;
    const char* signPem;
    const char* verifyPem;
  } cases[] = {
      {DSIG "hmac-sha1", nullptr, nullptr},
      {MORE "hmac-sha512", nullptr, nullptr},
      {MORE "rsa-sha256", "key.pem", "key.pub"},
      {DSIG "dsa-sha1", "dsa.pem", "dsa.pub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    QbxXmlCryptoKey* signer = c.signPem ? key(c.method, c.signPem) : hmac(c.method);
    QbxXmlCryptoKey* verifier = c.verifyPem ? key(c.method, c.verifyPem) : signer;
    xmlChar* sig = qbxXmlSignatureSignString(signer, X("short text"));
    ASSERT_NE(sig, nullptr) << qbxXmlSecGetLastErrorMsg();
    EXPECT_EQ(qbxXmlSignatureVerifyString(verifier, X("short text"), sig), 1);
    EXPECT_EQ(qbxXmlSignatureVerifyString(verifier, X("short texT"), sig), 0);
    // Four Base64 characters are one whole group, so the rest still decodes. For hmac-sha1, 20
    // bytes give 28 characters; 24 remain and decode to 18 bytes, all of them correct. A
    // comparison that stopped at the shorter length would accept them.
    std::string shortened = S(sig).substr(0, xmlStrlen(sig) - 4);
    // A DSA signature that no longer decodes is an error of the crypto
    // layer (-1); neither form verifies.
    EXPECT_LE(qbxXmlSignatureVerifyString(verifier, X("short text"), X(shortened.c_str())), 0);
    EXPECT_LE(qbxXmlSignatureVerifyString(verifier, X("short text"), X("")), 0);
    // For HMAC the answer must be exactly 0: a short value still decodes and is simply a mismatch,
    // not an error.
    if (!c.signPem) {
      EXPECT_EQ(qbxXmlSignatureVerifyString(verifier, X("short text"), X(shortened.c_str())), 0);
    }
    xmlFree(sig);
  }
  // The HMAC matches the openssl command's.
  xmlChar* mac = qbxXmlSignatureSignString(hmac(MORE "hmac-sha256"), X("abc"));
  // The base64 command ends its output with a line feed and the layer's string has none, so one is
  // added here. printf passes exactly the three bytes of "abc".
  EXPECT_EQ(S(mac) + "\n", nwxtest::run("printf abc | openssl dgst -sha256 -hmac hmac-secret-0123456789 -binary | "
                                        "base64"));
  xmlFree(mac);
  QbxXmlCryptoKey* aes = key(XENC_AES128, nullptr);
  ASSERT_EQ(qbxXmlCryptoKeyGenerateKey(aes, 128), 1);
  // The key has a value but an encryption algorithm, so verifying is an error (-1), not a
  // mismatch. Signing, below, reports its errors with a null string.
  EXPECT_EQ(qbxXmlSignatureVerifyString(aes, X("a"), X("AAAA")), -1);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "Only signature keys allowed");
  EXPECT_EQ(qbxXmlSignatureSignString(key(DSIG "hmac-sha1", nullptr), X("a")), nullptr);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), "No key value");
}

}  // namespace

namespace {

using namespace xmltest;

// An enveloping signature whose Reference runs an XSLT transform that
// doubles a node set: refused before any transform runs unless the policy
// allows XSLT; allowed, the transform runs and the (made-up) digest differs.
TEST_F(XmlSig, XsltTransformRefusedUnlessThePolicyAllowsIt) {
  // v1 holds two copies of v0. Further variables built the same way would double the size each
  // time, so such a stylesheet can grow far beyond its own length; this one stops at two nodes.
  const std::string stylesheet =
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:variable name='v0'><n/></xsl:variable>"
      "<xsl:variable name='v1'><xsl:copy-of select='$v0'/><xsl:copy-of select='$v0'/></xsl:variable>"
      "<xsl:template match='/'><r><xsl:copy-of select='$v1'/></r></xsl:template></xsl:stylesheet>";
  const std::string text =
      "<Signature xmlns='http://www.w3.org/2000/09/xmldsig#'><SignedInfo>"
      "<CanonicalizationMethod Algorithm='http://www.w3.org/TR/2001/REC-xml-c14n-20010315'/>"
      "<SignatureMethod Algorithm='http://www.w3.org/2000/09/xmldsig#hmac-sha1'/>"
      "<Reference URI='#obj'><Transforms><Transform Algorithm='http://www.w3.org/TR/1999/REC-xslt-19991116'>" +
      stylesheet +
      "</Transform></Transforms><DigestMethod Algorithm='http://www.w3.org/2000/09/xmldsig#sha1'/>"
      "<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference></SignedInfo>"
      "<SignatureValue>AAAA</SignatureValue><Object Id='obj'><a/></Object></Signature>";
  xmlDocPtr d = parse(text);
  ASSERT_NE(d, nullptr);
  // Both rounds read the same element but build a new signature object after the policy is set.
  for (bool allowed : {false, true}) {
    qbxXmlSecSetPolicy(allowed ? QBX_XMLSEC_ALLOW_XSLT : 0);
    QbxXmlSignature* s = qbxXmlNewSignatureFromNode(xmlDocGetRootElement(d));
    ASSERT_NE(s, nullptr) << qbxXmlSecGetLastErrorMsg();
    ASSERT_EQ(qbxXmlSignatureSetKey(s, hmac("http://www.w3.org/2000/09/xmldsig#hmac-sha1")), 1);
    if (allowed) {
      // The answer 0 shows that the transform ran and the digest was compared and found different.
      // A refusal gives -1, so the two rounds cannot be confused even though neither verifies.
      EXPECT_EQ(qbxXmlSignatureVerify(s, nullptr), 0) << qbxXmlSecGetLastErrorMsg();
    } else {
      EXPECT_EQ(qbxXmlSignatureVerify(s, nullptr), -1);
      EXPECT_NE(std::string(qbxXmlSecGetLastErrorMsg()).find("XSLT transform not allowed"), std::string::npos)
          << qbxXmlSecGetLastErrorMsg();
    }
    qbxXmlReleaseSignature(s);
  }
  qbxXmlDocRelease(d);
}

}  // namespace
