// xml.Signature called as the interpreter calls it (tests/support/
// handlercall.h): template building with its argument checks in table order,
// transformations and their extra arguments, signature kinds, compute and
// verify both ways with xmlsec1, tampering, the attacker's KeyValue and a
// remote reference refused, and signed strings against openssl dgst.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"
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
// Each handler takes its argument count, the object included, and returns how many values it left
// on the interpreter stack. Being plain C functions, they can be passed straight to the call
// helpers as Handler values.
#define S(name) int Signature_X_##name(int);
S(getType) S(getSignatureMethod) S(setID) S(getID) S(setCanonicalization) S(getCanonicalization) S(setKey)
S(setCertificate) S(createReference) S(getReferenceCount) S(appendReferenceTransformation)
S(getReferenceTransformationCount) S(getReferenceTransformation) S(getReferenceDigest) S(getReferenceURI)
S(setReferenceID) S(getReferenceID) S(createObject) S(getObjectCount) S(setObjectId) S(getObjectId)
S(appendObjectData) S(compute) S(verify) S(getDocument)
#undef S
int Signature_C_Create(int);
int Signature_C_CreateFromNode(int);
int Signature_C_RetrieveObjectDataListFromSignatureNode(int);
int Signature_C_SignString(int);
int Signature_C_VerifyString(int);
int CryptoKey_C_Create(int);
int CryptoKey_X_loadPEM(int);
int CryptoKey_X_setKey(int);
int CryptoKey_X_setFeature(int);
int _DOMDocument_C_Create(int);
int _DOMDocument_X_loadFromString(int);
int _DOMDocument_X_saveToString(int);
int _DOMDocument_X_save(int);
int _DOMDocument_X_getDocumentElement(int);
int _DOMDocument_X_getElementsByTagNameNS(int);
int _DOMDocument_X_createElement(int);
int _DOMNodeList_X_getItem(int);
int _DOMNodeList_X_getCount(int);
}

namespace xml_signature_test {

// These URIs serve both as input and as expected output, so a getter has to give back the exact
// text a setter took. kSha1 also stands in as a well-formed URI that is no canonicalization.
const char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";
const char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
const char kSha1[] = "http://www.w3.org/2000/09/xmldsig#sha1";
const char kC14N[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
const char kExcC14N[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
const char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
const char kBase64[] = "http://www.w3.org/2000/09/xmldsig#base64";
const char kXPath[] = "http://www.w3.org/TR/1999/REC-xpath-19991116";
const char kXPath2[] = "http://www.w3.org/2002/06/xmldsig-filter2";
const char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
const char kHmacSha256[] = "http://www.w3.org/2001/04/xmldsig-more#hmac-sha256";

// Strips CR and LF from the end alone; line breaks inside the text stay. The empty test comes
// before back(), which is undefined on an empty string, so text made of nothing but line ends
// comes out empty.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// An RSA key pair made once by openssl.
struct Keys {
  std::string dir;
  Keys() {
    // mkdtemp writes the chosen name over the six X characters, so the template must be a writable
    // array and not a pointer to a literal.
    char name[] = "/tmp/nwxsigXXXXXX";
    if (mkdtemp(name)) dir = name;
    // The public key is derived from the private one, so both files always belong together, and
    // the && chain derives it only after the private key was written. Tests sign with rsa.pem and
    // hand rsa-pub.pem to the verifying side.
    nwxtest::run("cd '" + dir + "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem "
                 "2>/dev/null && openssl pkey -in rsa.pem -pubout -out rsa-pub.pem");
  }
  ~Keys() { nwxtest::run("rm -rf '" + dir + "'"); }
  std::string path(const char* f) const { return dir + "/" + f; }
};

const Keys& keys() {
  // Built on the first call and shared by the tests of this process, since generating 2048 bits
  // for each test would be slow. As a static it is destroyed at program exit, which is when the
  // directory goes away.
  static Keys k;
  return k;
}

// One handler call and the three things it must produce. All expectations are texts: a count of
// four is "4", a pushed null is "NULL", and a method that returns nothing gives "".
struct Row {
  const char* what;
  Handler h;
  // The full argument list, with the object first for the Signature_X_ methods; the Signature_C_
  // functions have no object and start with their first real argument.
  std::vector<Arg> args;
  const char* result;
  // The exception code as text, or "" when the call must succeed. The detail below is compared on
  // success too, so a successful row also demands an empty detail.
  const char* raised;
  const char* detail;
};

class XmlSignature : public ::testing::Test {
 public:
  std::string dir;
  // References the test owns. Whatever object() returns lands here and is released once in
  // TearDown, so a test must not release such an object itself.
  std::vector<MyObject*> held;
  void SetUp() override {
    myStack_init();
    // Class registration is done once per process, while the library is initialized and terminated
    // around each test; hence the static flag here and none for the calls below.
    static bool registered = false;
    if (!registered) {
      registered = true;
#define REGISTER(C) vm_registerClass(&C##__myClass);
      // QBX_XML_CLASSES applies the macro to each class in its list, and the token paste turns a
      // class name C into the address of C__myClass.
      QBX_XML_CLASSES(REGISTER)
#undef REGISTER
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no handler runs on a library
    // that did not start.
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(QbxXML_Init(), 1);
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    // The objects go first, while the XML library is still up, because releasing them may free
    // libxml2 trees. Terminating the library before this loop would leave those releases without
    // it.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    qbxXmlLibTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }
  // Calls a handler that returns an object and takes over the reference. A null result is passed
  // through without being stored, which lets the caller test for it with ASSERT_NE.
  MyObject* object(Handler h, const std::vector<Arg>& args) {
    MyObject* o = qbxtest::callObject(h, args);
    if (o) held.push_back(o);
    return o;
  }
  std::string call1(Handler h, const std::vector<Arg>& args) { return qbxtest::call1(h, args); }
  // Runs the table from top to bottom on whatever objects its rows name, so later rows see the
  // state earlier ones left. The checks are EXPECTs: a failing row is reported under its label and
  // the rest still run, though a failed creation then shifts the indexes that follow.
  void rows(const std::vector<Row>& table) {
    for (const Row& r : table) {
      qbxtest::Outcome o = callOutcome(r.h, r.args);
      EXPECT_EQ(o.result, r.result) << r.what;
      EXPECT_EQ(o.raised, r.raised) << r.what;
      EXPECT_EQ(o.detail, r.detail) << r.what;
    }
  }
  // Creates an empty document, then parses the text into it. A parse failure is recorded as a test
  // failure, but the document is still returned, so calls after it may fail as well.
  MyObject* doc(const std::string& text) {
    MyObject* d = object(_DOMDocument_C_Create, {});
    EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, text}).raised, "");
    return d;
  }
  // The key is created for RSA-SHA256 before the PEM is loaded, and the signature later takes its
  // method from the key; no test sets a signature method directly.
  MyObject* rsa(const char* file) {
    MyObject* k = object(CryptoKey_C_Create, {kRsaSha256});
    EXPECT_EQ(callOutcome(CryptoKey_X_loadPEM, {k, keys().path(file)}).raised, "");
    return k;
  }
  // The document's first Signature element.
  MyObject* signatureNode(MyObject* d) {
    // The local name comes before the namespace here. Searching by namespace finds the element
    // whether it was written with a prefix or, as in the xmlsec1 template below, with a default
    // namespace.
    MyObject* list = object(_DOMDocument_X_getElementsByTagNameNS, {d, "Signature", kDsig});
    return object(_DOMNodeList_X_getItem, {list, 1});
  }
  std::string saveFile(MyObject* d, const char* name) {
    std::string path = dir + "/" + name;
    EXPECT_EQ(callOutcome(_DOMDocument_X_save, {d, path}).raised, "");
    return path;
  }
  // An enveloped RSA-SHA256 signature of `xml` (exclusive C14N), placed as
  // the root's last child; the signed document.
  MyObject* signEnveloped(const std::string& xml, MyObject* key) {
    // The signature is computed over the unsigned document and spliced in afterwards as text. That
    // works because the enveloped transformation takes the Signature element out again when the
    // digest is checked, so both sides hash the same content.
    MyObject* d = doc(xml);
    MyObject* s = object(Signature_C_Create, {});
    EXPECT_EQ(callOutcome(Signature_X_setCanonicalization, {s, kExcC14N}).raised, "");
    // Two quote characters stand for the empty URI, which means the whole document. An empty
    // STRING would create a reference with no URI at all, as the first test shows.
    EXPECT_EQ(call1(Signature_X_createReference, {s, "\"\"", kSha256}), "1");
    // Transformations run in the order they are appended. The Signature has to be removed while
    // the input is still a node set; canonicalization then turns what is left into the bytes that
    // are hashed.
    EXPECT_EQ(callOutcome(Signature_X_appendReferenceTransformation, {s, 1, kEnveloped}).raised, "");
    EXPECT_EQ(callOutcome(Signature_X_appendReferenceTransformation, {s, 1, kExcC14N}).raised, "");
    EXPECT_EQ(callOutcome(Signature_X_setKey, {s, key}).raised, "");
    qbxtest::Outcome o = callOutcome(Signature_X_compute, {s, d});
    EXPECT_EQ(o.raised, "") << o.detail;
    std::string signature = call1(_DOMDocument_X_saveToString, {object(Signature_X_getDocument, {s})});
    // Cuts everything up to and including the XML declaration, which may stand only at the very
    // start of a document and would make the spliced text malformed.
    signature.erase(0, signature.find("?>") + 2);
    std::string text = xml;
    // The last "</" opens the root's end tag, so for "<order><line>pear</line></order>" the
    // signature goes between "</line>" and "</order>". The input therefore needs a root with a
    // written end tag; "<order/>" has none to find.
    text.insert(text.rfind("</"), signature);
    return doc(text);
  }
};

// The rows build up one signature, so their order matters. Successful creations number the
// references 1 to 4: no URI, the empty URI, the alias, then "#part". Refused ones return 0 or -1
// and use up no number, which is why the count is still 4 after four refusals.
TEST_F(XmlSignature, TemplateReferencesAndIndexes) {
  MyObject* s = object(Signature_C_Create, {});
  ASSERT_NE(s, nullptr);
  std::string profile = dir + "/profile";
  qbxtest::writeFile(profile, "ws.peer.url = \"http://127.0.0.1/data.xml\"\n");
  qbxlib_init(1);
  _myProfile_cleanup();
  // The variable has to be set before config_loadQbxprofile runs, since that call is what brings
  // the entry into effect for the rows.
  setenv("QBXPROFILE", profile.c_str(), 1);
  config_loadQbxprofile("prog");
  // Indexes start at 1, so 0 and count + 1 both raise -15628. The whole table is built before the
  // first row runs, so qbxXmlSecGetLastErrorMsg() is called early; only its pointer is kept, and
  // the text behind it is read when the row is compared. Setting an empty reference Id removes the
  // attribute, and doing that a second time is an error.
  rows({
      {"default canonicalization", Signature_X_getCanonicalization, {s}, kC14N, "", ""},
      {"no method before a key", Signature_X_getSignatureMethod, {s}, "NULL", "", ""},
      {"no Id", Signature_X_getID, {s}, "NULL", "", ""},
      {"no reference yet: detached", Signature_X_getType, {s}, "Detached", "", ""},
      {"reference without URI", Signature_X_createReference, {s, "", kSha1}, "1", "", ""},
      {"a second one", Signature_X_createReference, {s, Arg::null(), kSha1}, "-1", "-15648",
       qbxXmlSecGetLastErrorMsg()},
      {"the empty URI", Signature_X_createReference, {s, "\"\"", kSha256}, "2", "", ""},
      {"the empty URI back", Signature_X_getReferenceURI, {s, 2}, "\"\"", "", ""},
      {"no URI back", Signature_X_getReferenceURI, {s, 1}, "NULL", "", ""},
      {"alias", Signature_X_createReference, {s, "alias://peer", kSha256}, "3", "", ""},
      {"alias stored", Signature_X_getReferenceURI, {s, 3}, "http://127.0.0.1/data.xml", "", ""},
      {"alias without resource", Signature_X_createReference, {s, "alias://nobody", kSha256}, "0", "-15648",
       "Not a valid absolute URL"},
      {"relative URI", Signature_X_createReference, {s, "data/file.xml", kSha256}, "0", "-15648",
       "Not a valid absolute URL"},
      {"unknown digest", Signature_X_createReference, {s, "#a", "urn:sha3"}, "0", "-15653", ""},
      {"fragment", Signature_X_createReference, {s, "#part", kSha1}, "4", "", ""},
      {"count", Signature_X_getReferenceCount, {s}, "4", "", ""},
      {"digest", Signature_X_getReferenceDigest, {s, 2}, kSha256, "", ""},
      {"digest: one above the count", Signature_X_getReferenceDigest, {s, 5}, "NULL", "-15628", ""},
      {"transformations: index 0", Signature_X_getReferenceTransformationCount, {s, 0}, "0", "-15628", ""},
      {"no transformation yet", Signature_X_getReferenceTransformationCount, {s, 1}, "0", "", ""},
      {"position out of range", Signature_X_getReferenceTransformation, {s, 1, 1}, "NULL", "-15628", ""},
      {"reference Id", Signature_X_setReferenceID, {s, 4, "ref-4"}, "", "", ""},
      {"reference Id back", Signature_X_getReferenceID, {s, 4}, "ref-4", "", ""},
      {"reference Id removed", Signature_X_setReferenceID, {s, 4, ""}, "", "", ""},
      {"no reference Id", Signature_X_getReferenceID, {s, 4}, "NULL", "", ""},
      {"no Id to remove", Signature_X_setReferenceID, {s, 4, ""}, "", "-15648", qbxXmlSecGetLastErrorMsg()},
      {"reference Id out of range", Signature_X_setReferenceID, {s, 9, "x"}, "", "-15628", ""},
      {"signature Id", Signature_X_setID, {s, "sig-1"}, "", "", ""},
      {"signature Id back", Signature_X_getID, {s}, "sig-1", "", ""},
      {"canonicalization", Signature_X_setCanonicalization, {s, kExcC14N}, "", "", ""},
      {"canonicalization back", Signature_X_getCanonicalization, {s}, kExcC14N, "", ""},
      {"not a canonicalization", Signature_X_setCanonicalization, {s, kSha1}, "", "-15648",
       "Not a valid canonicalization URL"},
      {"empty canonicalization", Signature_X_setCanonicalization, {s, ""}, "", "-15649", ""},
      {"NULL object", Signature_X_getType, {Arg::null()}, "NULL", "-8083", ""},
      {"NULL node", Signature_C_CreateFromNode, {Arg::null()}, "NULL", "-15605", ""},
  });
  // 7 is an arbitrary marker: a method that reset STATUS on success would leave another value. The
  // plain call is used here, with no outcome helper between the marker and the check.
  qbx_status = 7;
  qbxtest::call(Signature_X_getReferenceCount, {s});
  EXPECT_EQ(qbx_status, 7) << "getReferenceCount leaves STATUS alone";
  // The environment belongs to the process, so the variable and the loaded profile are dropped
  // here; otherwise later tests would still see this alias.
  unsetenv("QBXPROFILE");
  _myProfile_cleanup();
}

TEST_F(XmlSignature, TransformationsAndTheirExtras) {
  MyObject* s = object(Signature_C_Create, {});
  // Transformations hang on a reference, so number 1 has to exist first. It is the only one, which
  // makes index 2 the out-of-range case below.
  callOutcome(Signature_X_createReference, {s, "#a", kSha256});
  MyObject* other = doc("<other xmlns:o='urn:o'><place/></other>");
  // Despite the variable's name this is the root element "other", not its child "place". For the
  // enveloped row it matters only that it is a node and not a STRING.
  MyObject* place = object(_DOMDocument_X_getDocumentElement, {other});
  // Four rows succeed: the XPath with a pair, "UNION", exclusive C14N with 5, and Base64. Refused
  // calls must append nothing, so the count is 4, the first is XPath and the last Base64. After
  // the XPath expression the extras come in prefix and namespace pairs, which is why "//a", "p" is
  // a bad number while "//p:a", "p", "urn:p" passes.
  rows({
      {"unknown", Signature_X_appendReferenceTransformation, {s, 1, "urn:none"}, "", "-15652", ""},
      {"index out of range", Signature_X_appendReferenceTransformation, {s, 2, kBase64}, "", "-15628", ""},
      {"XPath without expression", Signature_X_appendReferenceTransformation, {s, 1, kXPath}, "", "-15648",
       "Bad number of parameters"},
      {"XPath with half a pair", Signature_X_appendReferenceTransformation, {s, 1, kXPath, "//a", "p"}, "",
       "-15648", "Bad number of parameters"},
      {"XPath NULL expression", Signature_X_appendReferenceTransformation, {s, 1, kXPath, Arg::null()}, "",
       "-15609", ""},
      {"XPath NULL namespace", Signature_X_appendReferenceTransformation, {s, 1, kXPath, "//p:a", "p", Arg::null()},
       "", "-15641", ""},
      {"XPath number", Signature_X_appendReferenceTransformation, {s, 1, kXPath, 5}, "", "-15640", ""},
      {"XPath with a pair", Signature_X_appendReferenceTransformation, {s, 1, kXPath, "//p:a", "p", "urn:p"}, "", "",
       ""},
      {"Filter 2.0, capitals", Signature_X_appendReferenceTransformation, {s, 1, kXPath2, "UNION", "//a"}, "", "",
       ""},
      {"Filter 2.0, other operation", Signature_X_appendReferenceTransformation, {s, 1, kXPath2, "merge", "//a"},
       "", "-15657", ""},
      {"Filter 2.0, one extra", Signature_X_appendReferenceTransformation, {s, 1, kXPath2, "union"}, "", "-15648",
       "Bad number of parameters"},
      {"exclusive C14N with the INTEGER 5", Signature_X_appendReferenceTransformation, {s, 1, kExcC14N, 5}, "", "",
       ""},
      {"exclusive C14N, two extras", Signature_X_appendReferenceTransformation, {s, 1, kExcC14N, "a", "b"}, "",
       "-15648", "Only one optional parameter allowed"},
      {"exclusive C14N, NULL extra", Signature_X_appendReferenceTransformation, {s, 1, kExcC14N, Arg::null()}, "",
       "-15648", "Optional parameter cannot be null"},
      {"enveloped with a STRING", Signature_X_appendReferenceTransformation, {s, 1, kEnveloped, "place"}, "",
       "-15648", "Parameter must be of type xml.DomNode"},
      {"Base64 with an extra", Signature_X_appendReferenceTransformation, {s, 1, kBase64, "x"}, "", "-15648",
       "No additionnal parameters expected"},
      {"Base64", Signature_X_appendReferenceTransformation, {s, 1, kBase64}, "", "", ""},
      {"count", Signature_X_getReferenceTransformationCount, {s, 1}, "4", "", ""},
      {"first", Signature_X_getReferenceTransformation, {s, 1, 1}, kXPath, "", ""},
      {"last", Signature_X_getReferenceTransformation, {s, 1, 4}, kBase64, "", ""},
  });
  qbxtest::Outcome o = callOutcome(Signature_X_appendReferenceTransformation, {s, 1, kEnveloped, place});
  EXPECT_EQ(o.raised, "");
  EXPECT_EQ(o.status, 1) << "an enveloped transformation with a node leaves STATUS alone";
  // Reads the stored form back from the XML: the INTEGER 5 has become the prefix list "5", and the
  // operation given as "UNION" is written in the lower case that Filter 2.0 defines.
  std::string text = call1(_DOMDocument_X_saveToString, {object(Signature_X_getDocument, {s})});
  EXPECT_NE(text.find("PrefixList=\"5\""), std::string::npos) << text;
  EXPECT_NE(text.find("Filter=\"union\""), std::string::npos) << text;
}

TEST_F(XmlSignature, KindsAndObjects) {
  struct Case {
    const char* name;
    std::vector<std::string> uris;
    // Whether reference 1 gets the enveloped transformation. In both cases that set it, the first
    // URI is the empty one, so the transformation lands on the whole-document reference.
    bool enveloped;
    const char* kind;
  } cases[] = {
      {"outside", {"http://127.0.0.1/a.xml"}, false, "Detached"},
      {"enveloped", {"\"\""}, true, "Enveloped"},
      {"own object", {"#obj"}, false, "Enveloping"},
      {"enveloped and own object", {"\"\"", "#obj"}, true, "Invalid"},
  };
  for (const Case& c : cases) {
    MyObject* s = object(Signature_C_Create, {});
    // Every case owns an object with the Id "obj", even the detached one. The kind thus depends on
    // what the references point to and not on an object merely being there.
    EXPECT_EQ(call1(Signature_X_createObject, {s}), "1");
    callOutcome(Signature_X_setObjectId, {s, 1, "obj"});
    for (const std::string& u : c.uris) callOutcome(Signature_X_createReference, {s, u, kSha256});
    if (c.enveloped) callOutcome(Signature_X_appendReferenceTransformation, {s, 1, kEnveloped});
    // Signing the surrounding document and an object of its own at once fits neither kind, so that
    // mix is reported as "Invalid" instead of one of the two winning.
    EXPECT_EQ(call1(Signature_X_getType, {s}), c.kind) << c.name;
  }
  MyObject* s = object(Signature_C_Create, {});
  MyObject* data = doc("<data><item>1</item></data>");
  MyObject* item = object(_DOMDocument_X_getDocumentElement, {data});
  // Only object 2 receives data, so the list fetched for it below must hold exactly one node.
  // Object index 0 is refused like 3, as with references.
  rows({
      {"object", Signature_X_createObject, {s}, "1", "", ""},
      {"second object", Signature_X_createObject, {s}, "2", "", ""},
      {"count", Signature_X_getObjectCount, {s}, "2", "", ""},
      {"Id", Signature_X_setObjectId, {s, 2, "payload"}, "", "", ""},
      {"Id back", Signature_X_getObjectId, {s, 2}, "payload", "", ""},
      {"no Id", Signature_X_getObjectId, {s, 1}, "NULL", "", ""},
      {"Id out of range", Signature_X_getObjectId, {s, 3}, "NULL", "-15628", ""},
      {"data", Signature_X_appendObjectData, {s, 2, item}, "", "", ""},
      {"NULL data", Signature_X_appendObjectData, {s, 2, Arg::null()}, "", "-15605", ""},
      {"data out of range", Signature_X_appendObjectData, {s, 0, item}, "", "-15628", ""},
  });
  MyObject* sigDoc = object(Signature_X_getDocument, {s});
  MyObject* root = object(_DOMDocument_X_getDocumentElement, {sigDoc});
  // This function works on the bare Signature element and needs no signature object. Position 2
  // picks the second Object child, and position 3 is the first one past the end.
  MyObject* list = object(Signature_C_RetrieveObjectDataListFromSignatureNode, {root, 2});
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(call1(_DOMNodeList_X_getCount, {list}), "1");
  qbxtest::Outcome o = callOutcome(Signature_C_RetrieveObjectDataListFromSignatureNode, {root, 3});
  // Code and detail are joined so that a single comparison covers both. The code is -15648 with a
  // text here, where the methods report a bad object index as -15628.
  EXPECT_EQ(o.raised + " " + o.detail, "-15648 No Object node found at given position");
}

// Ours signs, xmlsec1 verifies; xmlsec1 signs, ours verifies; tampering,
// the attacker's KeyValue and a remote reference.
TEST_F(XmlSignature, ComputeAndVerifyBothWaysWithXmlsec1) {
  // The default namespace and the attributes make canonicalization matter: a mistake in either
  // would change the digest and show up in xmlsec1's verdict.
  const std::string xml = "<order xmlns='urn:shop' id='7'><line qty='2'>pear</line></order>";
  MyObject* signedDoc = signEnveloped(xml, rsa("rsa.pem"));
  std::string path = saveFile(signedDoc, "signed.xml");
  // Only the public key is handed over, and both output streams are joined, so the verdict is
  // found whichever stream it is printed on.
  std::string out = nwxtest::run("xmlsec1 --verify --pubkey-pem '" + keys().path("rsa-pub.pem") + "' '" + path +
                                 "' 2>&1");
  EXPECT_NE(out.find("OK"), std::string::npos) << out;

  MyObject* publicKey = object(CryptoKey_C_Create, {kRsaSha256});
  callOutcome(CryptoKey_X_loadPEM, {publicKey, keys().path("rsa-pub.pem")});
  MyObject* back = object(Signature_C_CreateFromNode, {signatureNode(signedDoc)});
  ASSERT_NE(back, nullptr);
  // Here the method is read from the SignatureMethod element before any key is set; a newly
  // created signature gives NULL at this point.
  EXPECT_EQ(call1(Signature_X_getSignatureMethod, {back}), kRsaSha256);
  EXPECT_EQ(call1(Signature_X_getType, {back}), "Enveloped");
  EXPECT_EQ(callOutcome(Signature_X_setKey, {back, publicKey}).raised, "");
  EXPECT_EQ(call1(Signature_X_verify, {back, signedDoc}), "1");

  std::string text = call1(_DOMDocument_X_saveToString, {signedDoc});
  // Changes one word of the signed content and leaves the Signature element as it was, so the
  // stored digest no longer matches. The document is still well formed, and verify answers 0.
  text.replace(text.find(">pear<"), 6, ">plum<");
  MyObject* tampered = doc(text);
  MyObject* again = object(Signature_C_CreateFromNode, {signatureNode(tampered)});
  callOutcome(Signature_X_setKey, {again, publicKey});
  EXPECT_EQ(call1(Signature_X_verify, {again, tampered}), "0");

  // xmlsec1 signs a template; ours verifies with the public key.
  std::string tmpl = std::string("<doc xmlns='urn:d'><v>42</v><Signature xmlns='") + kDsig +
                     "'><SignedInfo><CanonicalizationMethod Algorithm='" + kExcC14N +
                     "'/><SignatureMethod Algorithm='" + kRsaSha256 + "'/><Reference URI=''><Transforms>"
                     "<Transform Algorithm='" + kEnveloped + "'/></Transforms><DigestMethod Algorithm='" + kSha256 +
                     "'/><DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><KeyValue/></KeyInfo>"
                     "</Signature></doc>";
  // xmlsec1 fills in the empty DigestValue, SignatureValue and KeyValue elements. The filled
  // KeyValue is what the check without a key further down depends on.
  std::string in = dir + "/tmpl.xml";
  qbxtest::writeFile(in, tmpl);
  std::string log = nwxtest::run("xmlsec1 --sign --privkey-pem '" + keys().path("rsa.pem") + "' --output '" + dir +
                                 "/theirs.xml' '" + in + "' 2>&1");
  std::string theirs = qbxtest::readFile(dir + "/theirs.xml");
  // The template has "<SignatureValue/>", which does not contain "SignatureValue>", so the search
  // succeeds only when the element was really filled in. If xmlsec1 wrote nothing, its log is
  // shown.
  ASSERT_NE(theirs.find("SignatureValue>"), std::string::npos) << log;
  MyObject* theirDoc = doc(theirs);
  MyObject* theirSig = object(Signature_C_CreateFromNode, {signatureNode(theirDoc)});
  callOutcome(Signature_X_setKey, {theirSig, publicKey});
  EXPECT_EQ(call1(Signature_X_verify, {theirSig, theirDoc}), "1");

  // Without a key, the signature's own KeyValue is an attacker's key: refused.
  MyObject* noKey = object(Signature_C_CreateFromNode, {signatureNode(theirDoc)});
  qbxtest::Outcome o = callOutcome(Signature_X_verify, {noKey, theirDoc});
  EXPECT_EQ(o.result, "0") << o.detail;

  // A reference to a file is not fetched by default.
  std::string external = dir + "/external.xml";
  qbxtest::writeFile(external, "<x/>");
  MyObject* s = object(Signature_C_Create, {});
  callOutcome(Signature_X_createReference, {s, "file://" + external, kSha256});
  callOutcome(Signature_X_setKey, {s, rsa("rsa.pem")});
  o = callOutcome(Signature_X_compute, {s, Arg::null()});
  EXPECT_EQ(o.raised, "-15648");
  EXPECT_FALSE(o.detail.empty());
  // The program's profile enables them; the policy is back to its default after.
  std::string profile = dir + "/profile";
  qbxtest::writeFile(profile, "xml.signature.remotereferences = \"true\"\n");
  qbxlib_init(1);
  _myProfile_cleanup();
  setenv("QBXPROFILE", profile.c_str(), 1);
  config_loadQbxprofile("prog");
  // The same signature object is computed again with its reference and key unchanged, so the
  // profile entry is the only difference between the refusal and this success.
  o = callOutcome(Signature_X_compute, {s, Arg::null()});
  EXPECT_EQ(o.raised, "") << o.detail;
  // The setting may hold only while compute runs. If the policy stayed open, later calls in this
  // process would follow remote references without asking the profile.
  EXPECT_EQ(qbxXmlSecGetPolicy(), 0u);
  unsetenv("QBXPROFILE");
  _myProfile_cleanup();
}

TEST_F(XmlSignature, SignedStringsMatchOpenssl) {
  MyObject* hmac = object(CryptoKey_C_Create, {kHmacSha256});
  callOutcome(CryptoKey_X_setKey, {hmac, "secret"});
  std::string mac = call1(Signature_C_SignString, {hmac, "hello"});
  // printf adds no newline, so openssl hashes exactly the five bytes of "hello". The raw digest is
  // encoded without line wrapping to match the single-line STRING of SignString.
  EXPECT_EQ(mac, trimmed(nwxtest::run("printf hello | openssl dgst -sha256 -hmac secret -binary | base64 -w0")));
  MyObject* key = rsa("rsa.pem");
  std::string sig = call1(Signature_C_SignString, {key, "hello"});
  // RSA signatures with PKCS #1 v1.5 padding, the default of openssl dgst, contain no random part,
  // so two correct implementations give identical bytes and the texts can be compared directly.
  EXPECT_EQ(sig, trimmed(nwxtest::run("printf hello | openssl dgst -sha256 -sign '" + keys().path("rsa.pem") +
                                      "' | base64 -w0")));
  // VerifyString has three answers: 1 for a match, 0 for a well-formed signature that does not
  // match, and -1 together with an exception when an argument is missing. The private key file
  // also verifies, since it contains the public numbers.
  rows({
      {"HMAC valid", Signature_C_VerifyString, {hmac, "hello", mac}, "1", "", ""},
      {"HMAC other text", Signature_C_VerifyString, {hmac, "hellO", mac}, "0", "", ""},
      {"RSA valid", Signature_C_VerifyString, {key, "hello", sig}, "1", "", ""},
      {"RSA other text", Signature_C_VerifyString, {key, "hellO", sig}, "0", "", ""},
      {"empty signature", Signature_C_VerifyString, {key, "hello", ""}, "-1", "-15604", ""},
      {"NULL key", Signature_C_VerifyString, {Arg::null(), "hello", sig}, "-1", "-15651", ""},
      {"sign: empty text", Signature_C_SignString, {key, ""}, "NULL", "-15604", ""},
      {"sign: NULL key", Signature_C_SignString, {Arg::null(), "x"}, "NULL", "-15651", ""},
  });
}

}  // namespace xml_signature_test
