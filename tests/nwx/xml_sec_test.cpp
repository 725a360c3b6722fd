// XML security start and tables: the counted start with its key-store lists
// and prefixes, the number tables, the algorithm registry and key types, the
// KeyInfo builder, and the layer's canonicalisation and enveloped-signature
// transforms used by xmlsec to verify documents signed by the xmlsec1 CLI.
#include <xmlsec/openssl/app.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

#include <string>

#include "QbxXmlSecApi.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

// A private folder with an RSA key pair and a self-signed certificate made
// by the openssl CLI.
class SecFiles {
 public:
  // The three files belong together: the certificate and pub.pem both come from key.pem, so what
  // key.pem signs verifies with pub.pem. -nodes leaves the private key unencrypted, which lets it
  // be loaded without a password.
  SecFiles() {
    char name[] = "/tmp/nwxsecXXXXXX";
    if (mkdtemp(name)) dir = name;
    nwxtest::run("cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem " +
                 "-subj /CN=qbx-test -days 2 2>/dev/null && openssl pkey -in key.pem -pubout -out pub.pem");
  }
  ~SecFiles() { nwxtest::run("rm -rf '" + dir + "'"); }
  std::string path(const char* file) const { return dir + "/" + file; }
  std::string dir;
};

// One key set serves the whole run. It is made on first use, and its folder is deleted when the
// static is destroyed at process exit.
const SecFiles& files() {
  static SecFiles f;
  return f;
}

// The XML library's start starts the layer with the key-store lists and
// prefixes; a list that fails leaves the layer off and the library on.
TEST(XmlSecStart, CountedStartListsAndPrefixes) {
  // This test uses no fixture because it starts and stops the library itself. It needs the layer
  // to be off at this point, since every count checked below starts from 0.
  ASSERT_EQ(qbxXmlSecIsDynamicCryptoLibLoaded(), 0);
  std::string cert = files().path("cert.pem");
  // List entries are separated by semicolons. The doubled separator leaves an empty entry in the
  // middle, which must be skipped and not treated as a file that cannot be opened.
  std::string lists = cert + ";;" + cert;
  // The two prefix arguments take special values. "<NONE>" gives no signature prefix at all, while
  // an empty encryption prefix falls back to "xenc". The last start in this test shows that a null
  // signature prefix falls back to "dsig".
  ASSERT_EQ(qbxXmlLibInitialize(nullptr, lists.c_str(), cert.c_str(), "<NONE>", "", nullptr), 1);
  EXPECT_EQ(qbxXmlSecIsDynamicCryptoLibLoaded(), 1);
  EXPECT_EQ(_qbxXmlSecSignaturePrefix(), nullptr);
  EXPECT_EQ(S(_qbxXmlSecEncryptionPrefix()), "xenc");
  EXPECT_NE(_qbxXmlSecKeysManager(), nullptr);
  EXPECT_EQ(_qbxXmlSecDefaultKeyLookup(), _qbxXmlSecKeysManager()->getKey);
  // Without a signature prefix the elements take the default namespace.
  QbxXmlCryptoKey* key = qbxXmlNewCryptoKey(X("http://www.w3.org/2000/09/xmldsig#rsa-sha1"));
  ASSERT_EQ(qbxXmlCryptoKeyLoadPEM(key, files().path("key.pem").c_str()), 1) << qbxXmlSecGetLastErrorMsg();
  xmlDocPtr value = qbxXmlCryptoKeySavePublic(key);
  ASSERT_NE(value, nullptr);
  // Only the prefix goes away. The element stays in the signature namespace, which is now declared
  // as the default one.
  EXPECT_EQ(xmlDocGetRootElement(value)->ns->prefix, nullptr);
  EXPECT_EQ(S(xmlDocGetRootElement(value)->ns->href), "http://www.w3.org/2000/09/xmldsig#");
  qbxXmlDocRelease(value);
  qbxXmlReleaseCryptoKey(key);
  // A second start counts and reads nothing (its list would fail).
  EXPECT_EQ(_qbxXmlSecInitialize(nullptr, "/nonexistent.pem", nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(qbxXmlSecIsDynamicCryptoLibLoaded(), 2);
  // The stop only lowers the count from 2 to 1, so the keys manager must survive it. It goes away
  // when the library's own stop brings the count to 0.
  _qbxXmlSecTerminate();
  EXPECT_EQ(qbxXmlSecIsDynamicCryptoLibLoaded(), 1);
  EXPECT_NE(_qbxXmlSecKeysManager(), nullptr);
  qbxXmlLibTerminate();
  EXPECT_EQ(qbxXmlSecIsDynamicCryptoLibLoaded(), 0);
  EXPECT_EQ(_qbxXmlSecKeysManager(), nullptr);

  // A missing second file fails the layer's start with its name.
  std::string missing = files().path("missing.pem");
  // The first entry is a good file, so the start gets through part of the list before it fails.
  // The library call still returns 1; a caller learns that the layer is off from the count of 0,
  // and which file was at fault from the error text, which is the bare path.
  std::string bad = cert + ";" + missing;
  ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, bad.c_str(), nullptr, "x", nullptr), 1);
  EXPECT_EQ(qbxXmlSecIsDynamicCryptoLibLoaded(), 0);
  EXPECT_EQ(std::string(qbxXmlSecGetLastErrorMsg()), missing);
  // A later start of the layer works.
  ASSERT_EQ(_qbxXmlSecInitialize(nullptr, nullptr, nullptr, nullptr, "x", nullptr), 1);
  EXPECT_EQ(S(_qbxXmlSecSignaturePrefix()), "dsig");
  EXPECT_EQ(S(_qbxXmlSecEncryptionPrefix()), "x");
  qbxXmlLibTerminate();
  EXPECT_EQ(qbxXmlSecIsDynamicCryptoLibLoaded(), 0);
}

TEST(XmlSecTables, NumbersAndIdentifiers) {
  // Each row pairs the two directions of one table, so a number must lead to its URL and that URL
  // back to the same number. Rows without a URL pin down numbers that have no identifier, such as
  // digest 3, and the end of the transform table at 9.
  struct Case {
    const char* name;
    int (*fromUrl)(const xmlChar*);
    const xmlChar* (*toUrl)(int);
    int number;
    const char* url;  // nullptr: no identifier for the number
  } cases[] = {
      {"transform 1", qbxXmlSignatureRetrieveTransformMethodFromURL, qbxXmlSignatureRetrieveTransformMethod, 1,
       "http://www.w3.org/2000/09/xmldsig#base64"},
      {"transform 5", qbxXmlSignatureRetrieveTransformMethodFromURL, qbxXmlSignatureRetrieveTransformMethod, 5,
       "http://www.w3.org/2001/10/xml-exc-c14n#WithComments"},
      {"transform 8", qbxXmlSignatureRetrieveTransformMethodFromURL, qbxXmlSignatureRetrieveTransformMethod, 8,
       "http://www.w3.org/2002/06/xmldsig-filter2"},
      {"transform 9", qbxXmlSignatureRetrieveTransformMethodFromURL, qbxXmlSignatureRetrieveTransformMethod, 9, nullptr},
      {"digest md5", qbxXmlSignatureRetrieveDigestMethodFromURL, qbxXmlSignatureRetrieveDigestMethod, 1,
       "http://www.w3.org/2001/04/xmldsig-more#md5"},
      {"digest 3", qbxXmlSignatureRetrieveDigestMethodFromURL, qbxXmlSignatureRetrieveDigestMethod, 3, nullptr},
      {"digest sha512", qbxXmlSignatureRetrieveDigestMethodFromURL, qbxXmlSignatureRetrieveDigestMethod, 8,
       "http://www.w3.org/2001/04/xmlenc#sha512"},
      {"encryption 4", qbxXmlEncryptionRetrieveEncryptionMethodFromURL, qbxXmlEncryptionRetrieveEncryptionMethod, 4,
       "http://www.w3.org/2001/04/xmlenc#tripledes-cbc"},
      {"encryption 0", qbxXmlEncryptionRetrieveEncryptionMethodFromURL, qbxXmlEncryptionRetrieveEncryptionMethod, 0,
       nullptr},
      {"key encryption 7", qbxXmlEncryptionRetrieveKeyEncryptionMethodFromURL,
       qbxXmlEncryptionRetrieveKeyEncryptionMethod, 7, "http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p"},
      {"key encryption 2", qbxXmlEncryptionRetrieveKeyEncryptionMethodFromURL,
       qbxXmlEncryptionRetrieveKeyEncryptionMethod, 2, "http://www.w3.org/2001/04/xmlenc#kw-aes128"},
      {"key encryption 1", qbxXmlEncryptionRetrieveKeyEncryptionMethodFromURL,
       qbxXmlEncryptionRetrieveKeyEncryptionMethod, 1, nullptr},
  };
  for (const auto& c : cases) {
    const xmlChar* url = c.toUrl(c.number);
    // With no URL there is nothing to look up in reverse, so such a row checks one direction only.
    if (c.url == nullptr) {
      EXPECT_EQ(url, nullptr) << c.name;
      continue;
    }
    EXPECT_EQ(S(url), c.url) << c.name;
    EXPECT_EQ(c.fromUrl(X(c.url)), c.number) << c.name;
    // An unknown URL gives 0 in all four tables, key encryption included. There it must stay
    // distinct from 1, the answer for a null URL.
    EXPECT_EQ(c.fromUrl(X("http://www.w3.org/unknown")), 0) << c.name;
  }
  // NULL: 0 everywhere but for the key encryption, where it means none (1).
  EXPECT_EQ(qbxXmlSignatureRetrieveTransformMethodFromURL(nullptr), 0);
  EXPECT_EQ(qbxXmlSignatureRetrieveDigestMethodFromURL(nullptr), 0);
  EXPECT_EQ(qbxXmlEncryptionRetrieveEncryptionMethodFromURL(nullptr), 0);
  // This matches the "key encryption 1" row above: number 1 has no URL, and no URL gives number 1.
  EXPECT_EQ(qbxXmlEncryptionRetrieveKeyEncryptionMethodFromURL(nullptr), 1);
  EXPECT_EQ(qbxXmlDeriveKeyMethodFromURL(X("http://schemas.xmlsoap.org/ws/2005/02/sc/dk/p_sha1")), 1);
  EXPECT_EQ(qbxXmlDeriveKeyMethodFromURL(nullptr), 0);
}

class XmlSec : public XmlFixture {};

TEST_F(XmlSec, RegistryAndKeyTypes) {
  // The fixture is expected to have started the layer exactly once. A different count would mean
  // that an earlier test left a start or a stop unbalanced.
  ASSERT_EQ(qbxXmlSecIsDynamicCryptoLibLoaded(), 1);
  // bits is the fixed key size of a symmetric algorithm and 0 where there is none, as for HMAC and
  // the public key algorithms. Triple DES counts its three 64-bit keys in full, 3 * 64 = 192.
  struct Case {
    const char* url;
    QbxXmlKeyUsage usage;
    QbxXmlKeyType type;
    unsigned int bits;
  } cases[] = {
      {"http://www.w3.org/2000/09/xmldsig#dsa-sha1", QbxSignature, QbxKeyTypePublic, 0},
      {"http://www.w3.org/2001/04/xmldsig-more#hmac-sha384", QbxSignature, QbxKeyTypeHmac, 0},
      {"http://www.w3.org/2001/04/xmlenc#aes192-cbc", QbxDataEncryption, QbxKeyTypeSymmetric, 192},
      {"http://www.w3.org/2001/04/xmlenc#kw-tripledes", QbxKeyEncryption, QbxKeyTypeSymmetric, 192},
      {"http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p", QbxKeyEncryption, QbxKeyTypePublic, 0},
      {"http://www.w3.org/2001/04/xmlenc#DHKeyValue", QbxKeyAgreement, QbxKeyTypePublic, 0},
  };
  for (const auto& c : cases) {
    // -1 is none of the expected usages, so the check below fails if the lookup leaves the value
    // untouched. bits starts at 1 for the same reason, because 0 is a valid answer there.
    QbxXmlKeyUsage usage = -1;
    xmlSecTransformId klass = _qbxXmlSecAlgorithmFromURL(X(c.url), &usage);
    ASSERT_NE(klass, nullptr) << c.url;
    EXPECT_EQ(usage, c.usage) << c.url;
    EXPECT_EQ(S(_qbxXmlSecAlgorithmURL(klass)), c.url);
    EXPECT_EQ(_qbxXmlSecKeyTypeOf(klass, nullptr), c.type) << c.url;
    unsigned int bits = 1;
    _qbxXmlSecSymmetricKeyDataOf(klass, &bits);
    EXPECT_EQ(bits, c.bits) << c.url;
  }
  // Key agreement is represented by a marker value instead of a usual transform class, so code
  // that receives a class has to expect it. The null second argument shows that the usage is
  // optional.
  EXPECT_EQ(_qbxXmlSecAlgorithmFromURL(X("http://www.w3.org/2001/04/xmlenc#DHKeyValue"), nullptr),
            QBX_XMLSEC_DH_CLASS);
  EXPECT_EQ(_qbxXmlSecAlgorithmFromURL(nullptr, nullptr), nullptr);
  // SHA-1 is a known identifier, but it names a digest. The registry covers algorithms that use a
  // key, so the lookup gives null.
  EXPECT_EQ(_qbxXmlSecAlgorithmFromURL(X("http://www.w3.org/2000/09/xmldsig#sha1"), nullptr), nullptr);
  EXPECT_EQ(_qbxXmlSecKeyTypeOf(nullptr, nullptr), QbxKeyTypeNone);

  // RSA-SHA256: public without a value, private with a loaded private key.
  xmlSecTransformId rsa = _qbxXmlSecAlgorithmFromURL(X("http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"), nullptr);
  EXPECT_EQ(_qbxXmlSecAsymmetricKeyDataOf(rsa), xmlSecOpenSSLKeyDataRsaGetKlass());
  xmlSecKeyPtr priv =
      xmlSecOpenSSLAppKeyLoad(files().path("key.pem").c_str(), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
  xmlSecKeyPtr pub =
      xmlSecOpenSSLAppKeyLoad(files().path("pub.pem").c_str(), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
  ASSERT_NE(priv, nullptr);
  ASSERT_NE(pub, nullptr);
  // The algorithm alone can only say that RSA is a public key algorithm. With a key value at hand
  // the answer follows what that key contains, so the same class gives private or public.
  EXPECT_EQ(_qbxXmlSecKeyTypeOf(rsa, nullptr), QbxKeyTypePublic);
  EXPECT_EQ(_qbxXmlSecKeyTypeOf(rsa, priv), QbxKeyTypePrivate);
  EXPECT_EQ(_qbxXmlSecKeyTypeOf(rsa, pub), QbxKeyTypePublic);
  xmlSecKeyDestroy(priv);
  xmlSecKeyDestroy(pub);
}

TEST_F(XmlSec, KeyInfoBuilder) {
  // The flags form a set, so the order in which a row combines them means nothing and the order of
  // the children is fixed by the builder. In the last row the CRL flag comes first, yet X509CRL is
  // written last. The first row uses a bit that selects no child: the call still succeeds and adds
  // nothing. In the third row the raw certificate reference is the only one written for the two
  // certificate flags.
  struct Case {
    unsigned int flags;
    const char* expected;  // children of KeyInfo as written
  } cases[] = {
      {0x10000, ""},
      {QBX_KEYINFO_KEYNAME | QBX_KEYINFO_KEYVALUE, "<KeyName/><KeyValue/>"},
      {QBX_KEYINFO_RM_X509DATA | QBX_KEYINFO_RM_RAWX509CERT | QBX_KEYINFO_RM_RSAKEYVALUE,
       "<RetrievalMethod URI=\"#cert\" Type=\"http://www.w3.org/2000/09/xmldsig#rawX509Certificate\"/>"
       "<RetrievalMethod URI=\"#key\" Type=\"http://www.w3.org/2000/09/xmldsig#RSAKeyValue\"/>"},
      {QBX_KEYINFO_RM_ENCRYPTEDKEY | QBX_KEYINFO_X509_CRL | QBX_KEYINFO_X509_CERT | QBX_KEYINFO_X509_SKI,
       "<RetrievalMethod URI=\"#key\" Type=\"http://www.w3.org/2001/04/xmlenc#EncryptedKey\"/>"
       "<X509Data><X509Certificate/><X509SKI/><X509CRL/></X509Data>"},
  };
  for (const auto& c : cases) {
    xmlDocPtr d = xmlNewDoc(X("1.0"));
    xmlNodePtr keyInfo = xmlNewDocNode(d, nullptr, X("KeyInfo"), nullptr);
    xmlDocSetRootElement(d, keyInfo);
    // The namespace is declared on the parent without a prefix. The children inherit it, so
    // dumping them one at a time yields plain names with no xmlns attribute.
    xmlNsPtr ns = xmlNewNs(keyInfo, X("http://www.w3.org/2000/09/xmldsig#"), nullptr);
    xmlSetNs(keyInfo, ns);
    // The two URIs serve different references: the certificate method points to the last argument,
    // the RSA key value and encrypted key methods to the one before it.
    ASSERT_EQ(_qbxXmlSecFillKeyInfo(c.flags, keyInfo, X("#key"), X("#cert")), 1) << c.flags;
    std::string children;
    for (xmlNodePtr n = keyInfo->children; n; n = n->next) {
      // xmlsec puts line breaks between the elements as text nodes. Those are passed over here,
      // and the breaks inside an element are dropped below, so the expected strings can be written
      // on one line.
      if (n->type != XML_ELEMENT_NODE) continue;
      xmlBufferPtr b = xmlBufferCreate();
      xmlNodeDump(b, d, n, 0, 0);
      for (char ch : S(xmlBufferContent(b)))
        if (ch != '\n') children += ch;  // xmlsec's template line breaks
      xmlBufferFree(b);
    }
    EXPECT_EQ(children, c.expected) << c.flags;
    xmlFreeDoc(d);
  }
}

// Documents signed by the xmlsec1 CLI verify through xmlsec with the layer's
// canonicalisation (signed info and the last reference transform) and
// enveloped-signature transforms; a changed document does not.
TEST_F(XmlSec, VerifiesXmlsec1Signatures) {
  // One method for each canonicalisation mode: exclusive, inclusive 1.0 and inclusive 1.1, the
  // last one with comments.
  const char* methods[] = {"http://www.w3.org/2001/10/xml-exc-c14n#", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
                           "http://www.w3.org/2006/12/xml-c14n11#WithComments"};
  xmlSecKeyPtr key =
      xmlSecOpenSSLAppKeyLoad(files().path("pub.pem").c_str(), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
  ASSERT_NE(key, nullptr);
  for (const char* method : methods) {
    // The document is built so that the methods give different bytes. Inclusive forms keep the
    // unused namespace u and the exclusive form drops it, while the comment survives only with the
    // WithComments method. The empty reference URI covers the whole document, signature included,
    // so the enveloped-signature transform has to remove the Signature element: its values are
    // filled in only after the digest is taken.
    std::string tmpl =
        std::string("<d:doc xmlns:d=\"urn:doc\" xmlns:u=\"urn:unused\"><!--c--><d:item k=\"v\">text &amp; more</d:item>") +
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>" + "<CanonicalizationMethod Algorithm=\"" +
        method + "\"/><SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>" +
        "<Reference URI=\"\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
        "<Transform Algorithm=\"" + method + "\"/></Transforms>" +
        "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/></Reference>"
        "</SignedInfo><SignatureValue/></Signature></d:doc>";
    std::string in = file("tmpl.xml", tmpl);
    std::string out = dir + "/signed.xml";
    nwxtest::run("xmlsec1 --sign --privkey-pem '" + files().path("key.pem") + "' --output '" + out + "' '" + in +
                 "' 2>&1");
    std::string signedText = nwxtest::run("cat '" + out + "'");
    // The template contains only the empty form <SignatureValue/>, so an opening tag shows that
    // xmlsec1 really filled in a signature. If the tool is absent or fails, the test stops here
    // and not in the verification.
    ASSERT_NE(signedText.find("<SignatureValue>"), std::string::npos) << method;
    for (bool tamper : {false, true}) {
      std::string text = signedText;
      // Only the signed text changes, from "text" to "TEXT". The document stays well formed and
      // the signature element is untouched, so the reference digest is what no longer matches.
      if (tamper) text.replace(text.find("text &amp; more"), 4, "TEXT");
      xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), "signed.xml", nullptr, 0);
      ASSERT_NE(d, nullptr);
      xmlNodePtr sig = xmlSecFindNode(xmlDocGetRootElement(d), xmlSecNodeSignature, xmlSecDSigNs);
      ASSERT_NE(sig, nullptr);
      xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
      // The context takes ownership of its key and frees it when destroyed. The shared key is used
      // for six verifications, so each context gets a duplicate.
      ctx->signKey = xmlSecKeyDuplicate(key);
      // The return value only tells whether the verification could be carried out, and it is 0 for
      // the changed document as well. Whether the signature holds is told by ctx->status alone.
      ASSERT_EQ(xmlSecDSigCtxVerify(ctx, sig), 0) << method;
      EXPECT_EQ(ctx->status, tamper ? xmlSecDSigStatusInvalid : xmlSecDSigStatusSucceeded) << method << tamper;
      // The signed info went through the layer's canonicalisation.
      ASSERT_NE(ctx->c14nMethod, nullptr);
      EXPECT_EQ(S(ctx->c14nMethod->id->href), method);
      // The URL alone does not prove whose transform ran, because xmlsec has canonicalisation
      // transforms of its own under the same identifiers. The class is therefore compared with the
      // six of the layer, three modes each with and without comments.
      bool ours = false;
      for (int mode = 0; mode < 3; ++mode)
        for (int comments = 0; comments < 2; ++comments)
          ours |= ctx->c14nMethod->id == _qbxXmlSecC14NTransform(mode, comments);
      EXPECT_TRUE(ours) << method;
      xmlSecDSigCtxDestroy(ctx);
      xmlFreeDoc(d);
    }
  }
  xmlSecKeyDestroy(key);
  EXPECT_NE(xmlSecTransformIdListFindByHref(xmlSecTransformIdsGet(),
                                            X("http://www.w3.org/2000/09/xmldsig#enveloped-signature"),
                                            xmlSecTransformUsageDSigTransform),
            nullptr);
  // xmlsec looks through this list in order and takes the first entry that matches in URL and
  // usage. The layer's transform must therefore come before any other entry registered for the
  // same URL.
  EXPECT_EQ(xmlSecTransformIdListFindByHref(xmlSecTransformIdsGet(),
                                            X("http://www.w3.org/2000/09/xmldsig#enveloped-signature"),
                                            xmlSecTransformUsageDSigTransform),
            _qbxXmlSecEnvelopedTransform());
}

// The enveloped-signature transform removes its Signature element, or passes
// the node set through when the transform context's flags2 has bit 0 set.
TEST_F(XmlSec, EnvelopedPassThrough) {
  std::string text =
      "<r><a>1</a><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/></Signature></r>";
  for (unsigned int flags2 : {0u, 1u}) {
    xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), "e.xml", nullptr, 0);
    ASSERT_NE(d, nullptr);
    xmlNodePtr sig = xmlSecFindNode(xmlDocGetRootElement(d), xmlSecNodeSignature, xmlSecDSigNs);
    ASSERT_NE(sig, nullptr);
    xmlSecTransformCtxPtr ctx = xmlSecTransformCtxCreate();
    // The flag has to be set before the chain runs, because the transform reads it from its
    // context. 0 is the normal case, and 1 sets bit 0 and so selects the pass-through.
    ctx->flags2 = flags2;
    xmlSecTransformPtr env = xmlSecTransformCtxCreateAndAppend(ctx, _qbxXmlSecEnvelopedTransform());
    ASSERT_NE(env, nullptr);
    // The transform learns from hereNode which signature it belongs to, so the node must lie
    // inside the Signature element. In a real verification it is a node of the signature's own
    // reference; SignedInfo takes its place here.
    env->hereNode = sig->children;
    // The order of the two calls is the order of the chain. The enveloped transform hands on a
    // node set, and the canonicalisation after it turns that into the bytes that end up in
    // ctx->result.
    ASSERT_NE(xmlSecTransformCtxCreateAndAppend(ctx, _qbxXmlSecC14NTransform(QBX_C14N_EXCLUSIVE_1_0, 0)), nullptr);
    // A null parent selects the nodes of the whole document, and the two zeros leave out comments
    // and inversion.
    xmlSecNodeSetPtr nodes = xmlSecNodeSetGetChildren(d, nullptr, 0, 0);
    ASSERT_EQ(xmlSecTransformCtxXmlExecute(ctx, nodes), 0) << flags2;
    ASSERT_NE(ctx->result, nullptr);
    // The buffer is not a terminated string, so its size has to be passed along.
    std::string out(reinterpret_cast<const char*>(xmlSecBufferGetData(ctx->result)), xmlSecBufferGetSize(ctx->result));
    // Canonical XML has no short form for empty elements, which is why <SignedInfo/> comes back as
    // a start and an end tag.
    EXPECT_EQ(out, flags2 ? "<r><a>1</a><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                            "</SignedInfo></Signature></r>"
                          : "<r><a>1</a></r>");
    // The node set refers to nodes of the document without owning them, so it is destroyed before
    // the document is freed.
    xmlSecNodeSetDestroy(nodes);
    xmlSecTransformCtxDestroy(ctx);
    xmlFreeDoc(d);
  }
}

// The element finders count only signature-namespace elements of the name;
// the namespace capture copies every declaration, innermost first.
TEST_F(XmlSec, FindersAndNamespaceCapture) {
  // The text has no white space between elements, so each children pointer below lands on an
  // element and not on a text node. The Reference in urn:other sits between the two real ones to
  // show that it is not counted.
  xmlDocPtr d = parse(
      "<r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:b=\"urn:b\">"
      "<Reference Id=\"0\"/><x:Reference xmlns:x=\"urn:other\"/><Object/><Reference Id=\"1\">"
      "<Transforms/></Reference></SignedInfo></r>");
  ASSERT_NE(d, nullptr);
  xmlNodePtr signedInfo = xmlDocGetRootElement(d)->children;
  xmlNodePtr first = signedInfo->children;
  // The index starts at 0 and the search begins with the given node itself, then goes on through
  // its siblings. Index 1 passes over the foreign Reference and reaches the one with Id "1"; index
  // 2 finds nothing, although three elements have that local name.
  EXPECT_EQ(_qbxXmlSecFindReference(first, 0), first);
  xmlNodePtr second = _qbxXmlSecFindReference(first, 1);
  ASSERT_NE(second, nullptr);
  // xmlGetProp returns a copy that the caller must free.
  xmlChar* id = xmlGetProp(second, X("Id"));
  EXPECT_EQ(S(id), "1");
  xmlFree(id);
  EXPECT_EQ(_qbxXmlSecFindReference(first, 2), nullptr);
  EXPECT_NE(_qbxXmlSecFindObject(first, 0), nullptr);
  EXPECT_EQ(_qbxXmlSecFindObject(first, 1), nullptr);
  // Unlike the other two finders, this one takes the Reference and looks among its children. The
  // first Reference has none, and the Transforms of its sibling must not be found for it.
  EXPECT_NE(_qbxXmlSecFindTransforms(second), nullptr);
  EXPECT_EQ(_qbxXmlSecFindTransforms(first), nullptr);

  xmlNsPtr list = nullptr;
  // The walk goes from the node up to the root. The second Reference declares nothing, SignedInfo
  // adds the signature namespace and b, and the root adds a and urn:d. Both default namespaces
  // appear, because an inner declaration does not remove the outer one from the list. A lookup for
  // a prefix must therefore take the first match. The urn:other declaration belongs to a sibling
  // and is left out.
  _qbxXmlSecCaptureNamespaces(&list, second);
  std::string seen;
  for (xmlNsPtr ns = list; ns; ns = ns->next) seen += S(ns->prefix) + "=" + S(ns->href) + " ";
  EXPECT_EQ(seen, "=http://www.w3.org/2000/09/xmldsig# b=urn:b a=urn:a =urn:d ");
  // A null node empties the list and resets the pointer. The copies belong to the caller, so this
  // call is needed to end each capture.
  _qbxXmlSecCaptureNamespaces(&list, nullptr);
  EXPECT_EQ(list, nullptr);
  qbxXmlDocRelease(d);
}

}  // namespace
