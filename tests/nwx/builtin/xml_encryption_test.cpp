// xml.Encryption called as the interpreter calls it (tests/support/
// handlercall.h): the four modes round trip while the program keeps its node
// objects, key transport and the embedded key, both ways with xmlsec1, key
// wrapping, strings, RSAEncrypt/RSADecrypt against openssl pkeyutl, and the
// argument checks in table order.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "myPCode_reader.h"
#include "../nwx_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::Handler;

extern "C" {
// E pastes its argument into a declaration, so E(setKey) declares Encryption_X_setKey with C
// linkage and the one int parameter that lets its address be passed as a qbxtest::Handler. It is
// undefined right after the list, because so short a macro name would clash with later code.
#define E(name) int Encryption_X_##name(int);
E(setKey) E(setKeyEncryptionKey) E(setCertificate) E(getEmbeddedKey) E(encryptElement) E(encryptElementContent)
E(encryptElementDetached) E(encryptElementContentDetached) E(decryptElement) E(decryptElementContent)
E(decryptElementDetached) E(decryptElementContentDetached) E(encryptKey) E(decryptKey)
#undef E
int Encryption_C_Create(int);
// In the calls below, a handler with X in its name gets the object it works on as the first
// argument. One with C gets none: EncryptString starts with the key and RSAEncrypt with the key
// file.
int Encryption_C_RSAEncrypt(int);
int Encryption_C_RSADecrypt(int);
int Encryption_C_EncryptString(int);
int Encryption_C_DecryptString(int);
int CryptoKey_C_Create(int);
int CryptoKey_X_loadPEM(int);
int CryptoKey_X_setKey(int);
int CryptoKey_X_generateKey(int);
int CryptoKey_X_saveToString(int);
int CryptoX509_C_Create(int);
int CryptoX509_X_loadPEM(int);
int _DOMDocument_C_Create(int);
int _DOMDocument_X_loadFromString(int);
int _DOMDocument_X_saveToString(int);
int _DOMDocument_X_getElementsByTagNameNS(int);
int _DOMNodeList_X_getItem(int);
int _DOMNode_X_replaceChild(int);
int _DOMNode_X_getParentNode(int);
int _DOMNode_X_getNodeName(int);
int _DOMNode_X_toString(int);
}

namespace xml_encryption_test {

// A macro and not a constant, because the preprocessor must leave a literal that joins its
// neighbours: XENC "aes128-cbc" becomes one string ending in "#aes128-cbc". The Type attributes
// and the xmlsec1 template below are built the same way.
#define XENC "http://www.w3.org/2001/04/xmlenc#"
const char kAes128[] = XENC "aes128-cbc";
const char kAes256[] = XENC "aes256-cbc";
const char kKwAes128[] = XENC "kw-aes128";
const char kRsaOaep[] = XENC "rsa-oaep-mgf1p";
const char kRsa15[] = XENC "rsa-1_5";
// Written without an XML declaration and without white space between elements, since the tests
// compare it byte for byte with text(). The prefix d is bound on the root only, so an element
// taken out of the tree must carry its own xmlns:d. The &amp; shows whether escaping survives a
// round trip.
const char kDoc[] = "<d:doc xmlns:d=\"urn:doc\"><d:a>first</d:a><d:item n=\"1\">text &amp; more</d:item><d:b/></d:doc>";

// Removes line ends from the back only. The empty check comes first in the condition, so a string
// of nothing but newlines ends as "" and back() is never called on an empty string.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Owns a temporary directory with one RSA key in three forms: rsa.pem is the private key,
// rsa-pub.pem its public half and cert.pem a certificate signed with the same key. The destructor
// deletes the directory.
struct Keys {
  std::string dir;
  Keys() {
    char name[] = "/tmp/nwxencXXXXXX";
    if (mkdtemp(name)) dir = name;
    // The steps are joined with && because the later ones read the rsa.pem that the first one
    // writes; a failed step stops the chain.
    nwxtest::run("cd '" + dir + "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem "
                 "2>/dev/null && openssl pkey -in rsa.pem -pubout -out rsa-pub.pem"
                 " && openssl req -x509 -key rsa.pem -subj /CN=peer -days 2 -out cert.pem 2>/dev/null");
  }
  ~Keys() { nwxtest::run("rm -rf '" + dir + "'"); }
  std::string path(const char* f) const { return dir + "/" + f; }
};

// The function-local static generates the files on the first call and keeps them until the process
// ends, so RSA key generation runs once however many tests ask for a path.
const Keys& keys() {
  static Keys k;
  return k;
}

// One call and what it must give. An empty raised means that no exception is expected, and a
// result of "NULL" stands for a null return value. The label what only appears in failure
// messages.
struct Row {
  const char* what;
  Handler h;
  std::vector<Arg> args;
  const char* result;
  const char* raised;
  const char* detail;
};

// googletest builds a new fixture for each test, so dir and held start empty every time. Objects
// obtained through object() stay referenced until TearDown, which is how a test plays a program
// that keeps its node variables while the tree changes below them.
class XmlEncryption : public ::testing::Test {
 public:
  std::string dir;
  std::vector<MyObject*> held;
  void SetUp() override {
    myStack_init();
    // Static because registration is done once per process, while SetUp runs before each test.
    static bool registered = false;
    if (!registered) {
      registered = true;
#define REGISTER(C) vm_registerClass(&C##__myClass);
      // The list macro applies REGISTER to every XML class, and the pasting turns a class C into
      // the address of its C__myClass record. A class added to that list is registered here
      // without a change.
      QBX_XML_CLASSES(REGISTER)
#undef REGISTER
    }
    // A fatal failure in SetUp keeps the test body from running, but TearDown still runs. It copes
    // with that: held is then empty and rm -rf gets an empty name.
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(QbxXML_Init(), 1);
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    // The objects are released while the XML library is still initialised; qbxXmlLibTerminate
    // comes after them because they may still refer to its trees.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    qbxXmlLibTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }
  // Calls a handler that returns an object and takes charge of the reference, so a test never
  // releases anything itself. A null return is passed on and not recorded, which lets the caller
  // assert on it.
  MyObject* object(Handler h, const std::vector<Arg>& args) {
    MyObject* o = qbxtest::callObject(h, args);
    if (o) held.push_back(o);
    return o;
  }
  std::string call1(Handler h, const std::vector<Arg>& args) { return qbxtest::call1(h, args); }
  // Runs the rows in order, so a row can set state that later rows depend on. The arguments are
  // evaluated when the table is built, before the first call: an element(d, "item") inside a row
  // is looked up before any row has run. EXPECT lets the remaining rows run after a mismatch.
  void rows(const std::vector<Row>& table) {
    for (const Row& r : table) {
      qbxtest::Outcome o = callOutcome(r.h, r.args);
      EXPECT_EQ(o.result, r.result) << r.what;
      EXPECT_EQ(o.raised, r.raised) << r.what;
      EXPECT_EQ(o.detail, r.detail) << r.what;
    }
  }
  MyObject* doc(const std::string& text) {
    MyObject* d = object(_DOMDocument_C_Create, {});
    EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, text}).raised, "");
    return d;
  }
  // Cuts everything up to and including the "?>" of the XML declaration, hence the + 2, and drops
  // the final line end. The saved text must have a declaration: without one, find returns npos and
  // the addition wraps round to 1.
  std::string text(MyObject* d) {
    std::string t = call1(_DOMDocument_X_saveToString, {d});
    return trimmed(t.substr(t.find("?>") + 2));
  }
  // Returns the first match; positions in the node list count from 1. Every call searches the
  // current tree, so a test calls it again after a step that has replaced the node.
  MyObject* element(MyObject* d, const char* name, const char* ns = "urn:doc") {
    MyObject* list = object(_DOMDocument_X_getElementsByTagNameNS, {d, name, ns});
    return object(_DOMNodeList_X_getItem, {list, 1});
  }
  MyObject* encryptedData(MyObject* d) { return element(d, "EncryptedData", XENC); }
  // With pem the key is loaded from a file of keys(), as the RSA transport keys are; without it a
  // new key is generated for the algorithm named by url.
  MyObject* key(const char* url, const char* pem = nullptr) {
    MyObject* k = object(CryptoKey_C_Create, {url});
    if (pem)
      EXPECT_EQ(callOutcome(CryptoKey_X_loadPEM, {k, keys().path(pem)}).raised, "");
    else
      EXPECT_EQ(callOutcome(CryptoKey_X_generateKey, {k, 0}).raised, "");
    return k;
  }
  // Either key may be left out. A sender using key transport passes both, a receiver passes
  // nullptr and its key-encryption key, and plain symmetric use passes the data key alone.
  MyObject* encryption(MyObject* dataKey, MyObject* kek = nullptr) {
    MyObject* e = object(Encryption_C_Create, {});
    if (dataKey) {
      EXPECT_EQ(callOutcome(Encryption_X_setKey, {e, dataKey}).raised, "");
    }
    if (kek) {
      EXPECT_EQ(callOutcome(Encryption_X_setKeyEncryptionKey, {e, kek}).raised, "");
    }
    return e;
  }
};

// The in-place modes, with the program holding the node objects of the
// encrypted element and of the EncryptedData element all along.
TEST_F(XmlEncryption, InPlaceModesRoundTrip) {
  const std::string original = kDoc;
  MyObject* aes = key(kAes128);
  MyObject* e = encryption(aes);
  MyObject* d = doc(original);
  // Fetched before the encryption and held across it, so that the checks below see what becomes of
  // a node object whose element is taken out of the document.
  MyObject* item = element(d, "item");
  EXPECT_EQ(callOutcome(Encryption_X_encryptElement, {e, item}).status, 0);
  std::string encrypted = text(d);
  EXPECT_EQ(encrypted.find("text &amp; more"), std::string::npos) << encrypted;
  EXPECT_NE(encrypted.find("Type=\"" XENC "Element\""), std::string::npos) << encrypted;
  // The expected text has xmlns:d on the item itself: outside the tree it can no longer inherit
  // the binding from the root.
  EXPECT_EQ(call1(_DOMNode_X_toString, {item}), "<d:item xmlns:d=\"urn:doc\" n=\"1\">text &amp; more</d:item>")
      << "the program's node stays usable, out of the tree";
  // Kept in a variable because the same object is asked for its parent after the decryption has
  // replaced it.
  MyObject* data = encryptedData(d);
  EXPECT_EQ(callOutcome(Encryption_X_decryptElement, {e, data}).raised, "");
  EXPECT_EQ(text(d), original);
  EXPECT_EQ(call1(_DOMNode_X_getParentNode, {data}), "NULL") << "the EncryptedData node is out of the tree";

  // Looked up again, because the object in item still stands for the element that left the tree at
  // the first encryption.
  MyObject* item2 = element(d, "item");
  EXPECT_EQ(callOutcome(Encryption_X_encryptElementContent, {e, item2}).raised, "");
  encrypted = text(d);
  // In content mode the item keeps its tags and its attribute n, and EncryptedData becomes its
  // child. In element mode it takes the place of the whole item.
  EXPECT_NE(encrypted.find("<d:item n=\"1\"><xenc:EncryptedData"), std::string::npos) << encrypted;
  EXPECT_NE(encrypted.find("Type=\"" XENC "Content\""), std::string::npos) << encrypted;
  EXPECT_EQ(callOutcome(Encryption_X_decryptElementContent, {e, encryptedData(d)}).raised, "");
  EXPECT_EQ(text(d), original);

  // Data of several nodes decrypted by decryptElement: its Type says
  // content, and every node goes back in place.
  EXPECT_EQ(callOutcome(Encryption_X_encryptElementContent, {e, element(d, "doc")}).raised, "");
  // The content of the root is three sibling elements, d:a, d:item and d:b, so the decryption has
  // to put back more than one node for the next comparison to hold.
  EXPECT_NE(text(d), original);
  EXPECT_EQ(callOutcome(Encryption_X_decryptElement, {e, encryptedData(d)}).raised, "");
  EXPECT_EQ(text(d), original);
}

TEST_F(XmlEncryption, DetachedModesLeaveTheDocument) {
  const std::string original = kDoc;
  MyObject* e = encryption(key(kAes256));
  MyObject* d = doc(original);
  MyObject* item = element(d, "item");
  MyObject* data = object(Encryption_X_encryptElementDetached, {e, item});
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(text(d), original);
  EXPECT_EQ(call1(_DOMNode_X_getNodeName, {data}), "xenc:EncryptedData");
  // The detached result has no parent yet, so there is no place to put the decrypted element and
  // the in-place mode refuses it. The same call succeeds below, once data is linked into the
  // document.
  qbxtest::Outcome o = callOutcome(Encryption_X_decryptElement, {e, data});
  EXPECT_EQ(o.raised + " " + o.detail, "-15648 Not an encrypted node linked into a document");
  MyObject* parent = object(_DOMNode_X_getParentNode, {item});
  // The new node comes before the node it replaces. The program thus does by hand what
  // encryptElement does in one step.
  EXPECT_EQ(callOutcome(_DOMNode_X_replaceChild, {parent, data, item}).raised, "");
  EXPECT_NE(text(d).find("EncryptedData"), std::string::npos);
  // Returns the plain element and leaves data where it is, which is why the same data can be
  // decrypted once more, in place, three lines further down.
  MyObject* back = object(Encryption_X_decryptElementDetached, {e, data});
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(call1(_DOMNode_X_toString, {back}), "<d:item xmlns:d=\"urn:doc\" n=\"1\">text &amp; more</d:item>");
  EXPECT_EQ(callOutcome(Encryption_X_decryptElement, {e, data}).raised, "");
  EXPECT_EQ(text(d), original);

  // The first item was replaced by hand above, so the element that the decryption put back is
  // looked up anew.
  MyObject* content = object(Encryption_X_encryptElementContentDetached, {e, element(d, "item")});
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(text(d), original);
  EXPECT_NE(call1(_DOMNode_X_toString, {content}).find("Type=\"" XENC "Content\""), std::string::npos);

  // The content decrypted aside: the document keeps its EncryptedData.
  EXPECT_EQ(callOutcome(Encryption_X_encryptElementContent, {e, element(d, "item")}).raised, "");
  std::string encrypted = text(d);
  MyObject* fragment = object(Encryption_X_decryptElementContentDetached, {e, encryptedData(d)});
  ASSERT_NE(fragment, nullptr);
  // The fragment is written as its bare content with no element around it. The ampersand is
  // escaped again on output.
  EXPECT_EQ(call1(_DOMNode_X_toString, {fragment}), "text &amp; more");
  EXPECT_EQ(text(d), encrypted);
}

// Key transport: RSA wraps a new AES key; the receiver holds only the RSA
// private key and keeps the key it found. Both ways with xmlsec1.
TEST_F(XmlEncryption, KeyTransportAndXmlsec1) {
  MyObject* fresh = encryption(nullptr);
  qbxtest::Outcome o = callOutcome(Encryption_X_getEmbeddedKey, {fresh});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.status, 1) << "no embedded key: STATUS unchanged";

  // The sender holds only the public half: the generated AES key encrypts the data and RSA-OAEP
  // wraps that AES key into the document. Anyone with rsa.pem can then decrypt without having been
  // given the AES key.
  MyObject* e = encryption(key(kAes128), key(kRsaOaep, "rsa-pub.pem"));
  MyObject* d = doc(kDoc);
  EXPECT_EQ(callOutcome(Encryption_X_encryptElement, {e, element(d, "item")}).raised, "");
  std::string file = dir + "/enc.xml";
  qbxtest::writeFile(file, text(d));
  // The error output is merged in, so a failing xmlsec1 explains itself in the message of the
  // check below.
  std::string out = nwxtest::run("xmlsec1 --decrypt --privkey-pem '" + keys().path("rsa.pem") + "' '" + file +
                                 "' 2>&1");
  EXPECT_NE(out.find("<d:item n=\"1\">text &amp; more</d:item>"), std::string::npos) << out;

  // No data key is set. The private key unwraps the one embedded in the document, and the object
  // keeps it for getEmbeddedKey, which gave NULL on the fresh object above.
  MyObject* receiver = encryption(nullptr, key(kRsaOaep, "rsa.pem"));
  EXPECT_EQ(callOutcome(Encryption_X_decryptElement, {receiver, encryptedData(d)}).raised, "");
  EXPECT_EQ(text(d), kDoc);
  MyObject* found = object(Encryption_X_getEmbeddedKey, {receiver});
  ASSERT_NE(found, nullptr);

  // xmlsec1 encrypts with a session key for our public key; ours decrypts.
  std::string tmpl = "<EncryptedData xmlns=\"" XENC "\" Type=\"" XENC "Element\"><EncryptionMethod Algorithm=\"" XENC
                     "aes256-cbc\"/><KeyInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><EncryptedKey xmlns=\"" XENC
                     "\"><EncryptionMethod Algorithm=\"" XENC
                     "rsa-1_5\"/><CipherData><CipherValue/></CipherData></EncryptedKey></KeyInfo>"
                     "<CipherData><CipherValue/></CipherData></EncryptedData>";
  // The template has two empty CipherValue elements for xmlsec1 to fill: the one inside
  // EncryptedKey takes the wrapped session key, the outer one the encrypted data.
  qbxtest::writeFile(dir + "/tmpl.xml", tmpl);
  qbxtest::writeFile(dir + "/data.xml", kDoc);
  // The session key size must agree with the aes256-cbc named in the template. The node name is
  // the namespace urn:doc, a colon and the local name item; that element is the one replaced.
  std::string log = nwxtest::run("xmlsec1 --encrypt --session-key aes-256 --pubkey-pem '" + keys().path("rsa-pub.pem") +
                                 "' --xml-data '" + dir + "/data.xml' --node-name urn:doc:item --output '" + dir +
                                 "/theirs.xml' '" + dir + "/tmpl.xml' 2>&1");
  MyObject* theirs = doc(qbxtest::readFile(dir + "/theirs.xml"));
  // The key is created for rsa-1_5 because that is the transport algorithm in the template, unlike
  // the OAEP pair used above.
  MyObject* receiver15 = encryption(nullptr, key(kRsa15, "rsa.pem"));
  o = callOutcome(Encryption_X_decryptElement, {receiver15, encryptedData(theirs)});
  EXPECT_EQ(o.raised, "") << o.detail << log;
  EXPECT_EQ(text(theirs), kDoc);
}

TEST_F(XmlEncryption, KeysStringsAndChecks) {
  // Both keys are generated the same way; the algorithm identifier alone makes one a data key and
  // the other a key-encryption key, and the rows check that neither is accepted in the other's
  // role.
  MyObject* aes = key(kAes128);
  MyObject* kw = key(kKwAes128);
  MyObject* e = object(Encryption_C_Create, {});
  MyObject* certificate = object(CryptoX509_C_Create, {});
  callOutcome(CryptoX509_X_loadPEM, {certificate, keys().path("cert.pem")});
  MyObject* d = doc(kDoc);
  // The rows share e, so their order matters. The first four leave it without any key, which the
  // fifth needs for "No encryption key". Then a data key and a certificate are set but no
  // key-encryption key, which the later refusals need. Null arguments are checked before that
  // state: the NULL node row gives -15605 although the certificate alone would already stop the
  // call.
  rows({
      {"setKey: key-encryption key", Encryption_X_setKey, {e, kw}, "", "-15656", ""},
      {"setKey: NULL", Encryption_X_setKey, {e, Arg::null()}, "", "-15651", ""},
      {"key-encryption key: data key", Encryption_X_setKeyEncryptionKey, {e, aes}, "", "-15656", ""},
      {"key-encryption key: NULL removes", Encryption_X_setKeyEncryptionKey, {e, Arg::null()}, "", "", ""},
      {"no data key", Encryption_X_encryptElement, {e, element(d, "item")}, "", "-15648", "No encryption key"},
      {"data key", Encryption_X_setKey, {e, aes}, "", "", ""},
      {"certificate", Encryption_X_setCertificate, {e, certificate}, "", "", ""},
      {"certificate without key-encryption key", Encryption_X_encryptElement, {e, element(d, "item")}, "",
       "-15648", "Certificate without key-encryption key"},
      {"NULL node", Encryption_X_encryptElementDetached, {e, Arg::null()}, "NULL", "-15605", ""},
      {"wrap without key-encryption key", Encryption_X_encryptKey, {e, aes}, "NULL", "-15648",
       "Key encryption key is missing"},
      {"wrap NULL", Encryption_X_encryptKey, {e, Arg::null()}, "NULL", "-15651", ""},
      {"unwrap NULL document", Encryption_X_decryptKey, {e, Arg::null(), kAes256}, "NULL", "-15611", ""},
      {"NULL object", Encryption_X_getEmbeddedKey, {Arg::null()}, "NULL", "-8083", ""},
      {"string: empty", Encryption_C_EncryptString, {aes, ""}, "NULL", "-15604", ""},
      {"string: NULL key", Encryption_C_EncryptString, {Arg::null(), "x"}, "NULL", "-15651", ""},
      {"string: key-encryption key", Encryption_C_EncryptString, {kw, "x"}, "NULL", "-15648",
       "Only encryption keys allowed"},
  });
  std::string cipher = call1(Encryption_C_EncryptString, {aes, "secret text"});
  EXPECT_NE(cipher, "NULL");
  EXPECT_EQ(call1(Encryption_C_DecryptString, {aes, cipher}), "secret text");

  // Wrapping a key with AES key wrap and unwrapping it.
  MyObject* wrapper = encryption(nullptr, kw);
  // A 256-bit key is wrapped with a 128-bit one, so returning the wrapper by mistake could not
  // pass the comparison at the end.
  MyObject* payload = key(kAes256);
  // Only the key-encryption key is needed here; wrapper has no data key. The result is a document,
  // which is why text() can be applied to it.
  MyObject* wrapped = object(Encryption_X_encryptKey, {wrapper, payload});
  ASSERT_NE(wrapped, nullptr);
  EXPECT_NE(text(wrapped).find("EncryptedKey"), std::string::npos);
  rows({{"unwrap: empty identifier", Encryption_X_decryptKey, {wrapper, wrapped, ""}, "NULL", "-15649", ""}});
  // The caller names the algorithm of the key inside, here the one payload was generated for. The
  // empty identifier in the row above is refused with -15649.
  MyObject* unwrapped = object(Encryption_X_decryptKey, {wrapper, wrapped, kAes256});
  ASSERT_NE(unwrapped, nullptr);
  EXPECT_EQ(call1(CryptoKey_X_saveToString, {unwrapped}), call1(CryptoKey_X_saveToString, {payload}));
}

// RSAEncrypt/RSADecrypt (PKCS#1 v1.5) against openssl pkeyutl.
TEST_F(XmlEncryption, RsaTextsMatchOpenssl) {
  // The padding of PKCS#1 v1.5 encryption is random, so two ciphertexts of one text differ. Each
  // direction is therefore checked by letting the other side decrypt.
  std::string cipher = call1(Encryption_C_RSAEncrypt, {keys().path("rsa-pub.pem"), "hello rsa"});
  std::string in = dir + "/c.b64";
  qbxtest::writeFile(in, cipher);
  EXPECT_EQ(nwxtest::run("base64 -d '" + in + "' | openssl pkeyutl -decrypt -inkey '" + keys().path("rsa.pem") +
                         "' -pkeyopt rsa_padding_mode:pkcs1"),
            "hello rsa");
  // printf adds no newline to the plain text, and -w0 keeps the Base64 on one line.
  std::string theirs = trimmed(nwxtest::run("printf 'from openssl' | openssl pkeyutl -encrypt -pubin -inkey '" +
                                            keys().path("rsa-pub.pem") +
                                            "' -pkeyopt rsa_padding_mode:pkcs1 | base64 -w0"));
  EXPECT_EQ(call1(Encryption_C_RSADecrypt, {keys().path("rsa.pem"), theirs}), "from openssl");
  // A key argument that names no file is looked up as a mapping, hence "No key map found" for
  // nosuchkey. The stars lie outside the Base64 alphabet and end in the general decryption error,
  // while empty arguments have codes of their own.
  rows({
      {"no mapping", Encryption_C_RSAEncrypt, {"nosuchkey", "x"}, "NULL", "-15648", "No key map found"},
      {"not Base64", Encryption_C_RSADecrypt, {keys().path("rsa.pem"), "***"}, "NULL", "-15648",
       "RSA decryption failed"},
      {"empty file", Encryption_C_RSAEncrypt, {"", "x"}, "NULL", "-15610", ""},
      {"empty text", Encryption_C_RSADecrypt, {keys().path("rsa.pem"), ""}, "NULL", "-15604", ""},
  });
}

}  // namespace xml_encryption_test
