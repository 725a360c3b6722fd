// xml.CryptoKey and xml.keystore: one cryptographic key of the XML security
// classes (signature, encryption, key-wrap or key-agreement), its values,
// features and derivations, and the three class methods that add keys and
// certificates to the process-wide keys manager.
//
// Design. The object owns one QbxXmlCryptoKey of the XML library, created
// for one algorithm identifier that never changes; the library keeps the
// value, the size, the waiting-for-derivation mark and the three features.
// This file checks and converts arguments in the order of each method's
// table and turns library failures into -15648 with the library's last error
// text. Key sizes below the library's minimum for RSA and DSA are refused by
// the library ("Cannot create key of given size").
#include "CryptoMethod.h"

#include <string>
#include <vector>

#include "Encoding.h"
#include "myAlloc.h"

using namespace cryptomethod;
using xmlmethod::done;
using xmlmethod::fail;
using xmlmethod::isNull;
using xmlmethod::nullObject;
using xmlmethod::popInt;
using xmlmethod::popString;

namespace {

// Cells of xml.CryptoKey objects come from this pool; CryptoKey__Release must give them back to
// the same one.
QBX_ALLOC_POOL(g_keyPool, "CryptoKey");

// Pops one key argument. A NULL object comes back as nullptr and the callers decide what that
// means: frame treats it as a null self, while nullKey turns an absent key argument into -15651.
CryptoKeyObject* popKey() {
  void* o = nullptr;
  qbx_popCryptoKeyP(&o);
  return static_cast<CryptoKeyObject*>(o);
}

// The start of an instance method: the object and the crypto flag. Answers
// -1 when the method may go on, else its return value.
int frame(int argc, CryptoKeyObject* self, bool hasResult) {
  // A null object is reported before a missing crypto library. A result of 0 or more is a finished
  // return value, which is why the callers test "r >= 0" and hand r on at once.
  if (!self) return nullObject(argc, hasResult);
  if (cryptoMissing()) return fail(argc, hasResult, -15647);
  return -1;
}

// Ends a method that has no result: STATUS becomes 0 and done gets a result count of 0. Call it
// after the work has succeeded, since it wipes whatever status stood before.
int ok(int argc) {
  qbx_status = 0;
  return done(argc, 0);
}

// Hands a fresh library key to a new language object, which owns it from here on and releases it
// in CryptoKey__Release. The caller must have ruled out a null key, because no check is made here.
int pushNewKey(int argc, QbxXmlCryptoKey* key) {
  qbx_status = 0;
  qbx_pushCryptoKeyP(CryptoKey__New(key));
  return done(argc, 1);
}

// Takes over a document made by the library. A null document means that the save failed, so it
// becomes -15648 before STATUS is cleared.
int pushNewDocument(int argc, xmlDocPtr doc) {
  if (!doc) return fail(argc, true, -15648, libraryError());
  qbx_status = 0;
  qbx_push_DOMDocumentP(_DOMDocument__New(doc));
  return done(argc, 1);
}

// pushOwnedAscii would push NULL for a null text without an error, so the test here is what makes
// a failed save visible as -15648. The text is freed by that push and must not be used afterwards.
int pushOwnedText(int argc, xmlChar* text) {
  if (!text) return fail(argc, true, -15648, libraryError());
  qbx_status = 0;
  pushOwnedAscii(text);
  return done(argc, 1);
}

// Public and private keys pass; HMAC and symmetric ones do not. The KeyValue and RetrievalMethod
// features depend on this test.
bool isAsymmetric(const QbxXmlCryptoKey* k) {
  QbxXmlKeyType t = qbxXmlCryptoKeyGetType(k);
  return t == QbxKeyTypePublic || t == QbxKeyTypePrivate;
}

// A key without value (size 0) or a NULL object is a null key.
bool nullKey(const CryptoKeyObject* k) { return !k || !k->key; }

// Shared body of loadPEM, loadDER and loadBin; load is the library function for the format. The
// file text goes through resolveFile: "my.pem" contains a dot and is used as it stands, while
// "mykey", when no such file exists, is looked up in the profile as xml.mykey.key. An undefined
// name gives -15648 before the library is called.
int loadFile(int argc, int (*load)(QbxXmlCryptoKey*, const char*)) {
  QBX_XML_ARGC(argc == 2);
  MyString* file = popString();
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, false); r >= 0) return r;
  if (isNull(file)) return fail(argc, false, -15610);
  const char* path = resolveFile(file, getKeyResource);
  if (!path) return fail(argc, false, -15648, "No key map found");
  if (!load(self->key, path)) return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

// Shared body of loadFromString and loadPublicFromString. The text goes to the library
// unconverted, and NULL must be refused first because text->chars is read right after.
int loadText(int argc, int (*load)(QbxXmlCryptoKey*, const xmlChar*)) {
  QBX_XML_ARGC(argc == 2);
  MyString* text = popString();
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, false); r >= 0) return r;
  if (isNull(text)) return fail(argc, false, -15604);
  if (!load(self->key, BAD_CAST text->chars)) return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

// Shared body of loadPublic and loadPrivate. The document stays with its own language object, so
// it is not released here, whether the load succeeds or not.
int loadDocument(int argc, int (*load)(QbxXmlCryptoKey*, xmlDocPtr)) {
  QBX_XML_ARGC(argc == 2);
  xmlDocPtr doc = popDocument();
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, false); r >= 0) return r;
  if (!doc) return fail(argc, false, -15611);
  if (!load(self->key, doc)) return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

// Shared body of savePublic and savePrivate. The result of save needs no test here, as
// pushNewDocument turns a null document into the error.
int saveDocument(int argc, xmlDocPtr (*save)(QbxXmlCryptoKey*)) {
  QBX_XML_ARGC(argc == 1);
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, true); r >= 0) return r;
  return pushNewDocument(argc, save(self->key));
}

// The text counterpart of saveDocument: save returns a text that this call owns, and pushOwnedText
// pushes and frees it.
int saveText(int argc, xmlChar* (*save)(QbxXmlCryptoKey*)) {
  QBX_XML_ARGC(argc == 1);
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, true); r >= 0) return r;
  return pushOwnedText(argc, save(self->key));
}

// Pushes the name that the lookup function gives for value. A null name becomes a language NULL
// with STATUS 0, not an error.
int pushName(int argc, CryptoKeyObject* self, const char* (*name)(int), int value) {
  (void)self;
  qbx_status = 0;
  const char* text = name(value);
  if (text)
    qbx_pushMyStringP(mystr_create(text));
  else
    qbx_pushNull();
  return done(argc, 1);
}

// The position in the table is the library's usage number, so the order of the names must follow
// that enumeration. 0 gives SIGNATURE and 3 gives KEYAGREEMENT; -1 or 4 gives null, which pushName
// pushes as NULL.
const char* usageName(int usage) {
  static const char* const names[] = {"SIGNATURE", "ENCRYPTION", "KEYENCRYPTION", "KEYAGREEMENT"};
  return usage >= 0 && usage < 4 ? names[usage] : nullptr;
}

// Indexed by the library's key type number in the same way, but a number outside 0 to 4 answers
// "NONE" instead of null, so getType gives a text for such a value too.
const char* typeName(int type) {
  static const char* const names[] = {"NONE", "HMAC", "SYMMETRIC", "PUBLIC", "PRIVATE"};
  return type >= 0 && type < 5 ? names[type] : "NONE";
}

// Shared body of the two certificate methods of the key store; add is the library function that
// receives the certificate. These are class methods, so a NULL certificate is an argument error,
// -15650, and not a null object.
int addCertificate(int argc, int (*add)(QbxXmlX509*)) {
  QBX_XML_ARGC(argc == 1);
  void* o = nullptr;
  qbx_popCryptoX509P(&o);
  auto* certificate = static_cast<CryptoX509Object*>(o);
  if (cryptoMissing()) return fail(argc, false, -15647);
  if (!certificate || !certificate->x509) return fail(argc, false, -15650);
  if (!add(certificate->x509)) return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

}  // namespace

extern "C" {

// The new object takes ownership of key. The X.509 class calls this too, for the public keys it
// takes out of certificates.
CryptoKeyObject* CryptoKey__New(QbxXmlCryptoKey* key) {
  auto* o = static_cast<CryptoKeyObject*>(my_malloc_x(&g_keyPool, sizeof(CryptoKeyObject)));
  o->header.myClass = &CryptoKey__myClass;
  o->key = key;
  return o;
}

// The library key goes first, because its pointer is read out of the cell that is freed next.
void CryptoKey__Release(void* object) {
  auto* o = static_cast<CryptoKeyObject*>(object);
  if (o->key) qbxXmlReleaseCryptoKey(o->key);
  my_free_x(&g_keyPool, o);
}

// ---- Class methods.

QBX_API int CryptoKey_C_Create(int argc) {
  QBX_XML_ARGC(argc == 1);
  MyString* id = popString();
  if (cryptoMissing()) return fail(argc, true, -15647);
  if (isNull(id)) return fail(argc, true, -15649);
  // NULL was refused with -15649 above; an identifier for which the library makes no key gives
  // -15655.
  QbxXmlCryptoKey* key = qbxXmlNewCryptoKey(BAD_CAST id->chars);
  if (!key) return fail(argc, true, -15655);
  return pushNewKey(argc, key);
}

QBX_API int CryptoKey_C_CreateFromNode(int argc) {
  QBX_XML_ARGC(argc == 2);
  xmlNodePtr node = popNode();
  MyString* id = popString();
  if (cryptoMissing()) return fail(argc, true, -15647);
  if (isNull(id)) return fail(argc, true, -15649);
  if (!node) return fail(argc, true, -15605);
  QbxXmlCryptoKey* key = qbxXmlNewCryptoKey(BAD_CAST id->chars);
  if (!key) return fail(argc, true, -15655);
  if (!qbxXmlCryptoKeyLoadFromNode(key, node)) {
    // The detail points at text held by the library, and releasing the key could change it, so the
    // message is copied first. A null detail stays null, which gives fail no text at all rather
    // than an empty one.
    const char* detail = libraryError();
    std::string kept = detail ? detail : "";
    qbxXmlReleaseCryptoKey(key);
    return fail(argc, true, -15648, detail ? kept.c_str() : nullptr);
  }
  return pushNewKey(argc, key);
}

QBX_API int CryptoKey_C_CreateDerivedKey(int argc) {
  QBX_XML_ARGC(argc == 1);
  MyString* id = popString();
  if (cryptoMissing()) return fail(argc, true, -15647);
  if (isNull(id)) return fail(argc, true, -15649);
  // The derived-key constructor is what sets this method apart from Create: the key starts without
  // a value and waits for a derivation.
  QbxXmlCryptoKey* key = qbxXmlNewCryptoDerivedKey(BAD_CAST id->chars);
  if (!key) return fail(argc, true, -15655);
  return pushNewKey(argc, key);
}

// ---- Agreement and derivation.

QBX_API int CryptoKey_X_computeKey(int argc) {
  QBX_XML_ARGC(argc == 3);
  MyString* id = popString();
  CryptoKeyObject* peer = popKey();
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, true); r >= 0) return r;
  if (nullKey(peer)) return fail(argc, true, -15651);
  if (isNull(id)) return fail(argc, true, -15649);
  // Both sides must be key-agreement keys; a signature or encryption key on either side gives
  // -15656. The test reads both handles, so it has to stay behind the null checks.
  if (qbxXmlCryptoKeyGetUsage(self->key) != QbxKeyAgreement || qbxXmlCryptoKeyGetUsage(peer->key) != QbxKeyAgreement)
    return fail(argc, true, -15656);
  // The agreement makes a third key, for the algorithm named by id. It gets an object of its own,
  // and the objects of self and peer keep their keys.
  QbxXmlCryptoKey* agreed = qbxXmlCryptoKeyComputeKey(self->key, peer->key, BAD_CAST id->chars);
  if (!agreed) return fail(argc, true, -15648, libraryError());
  return pushNewKey(argc, agreed);
}

// P_SHA-1 over label + decoded nonce + second label, keyed by the value.
QBX_API int CryptoKey_X_deriveKey(int argc) {
  QBX_XML_ARGC(argc == 7);
  int length = popInt();
  int offset = popInt();
  MyString* label2 = popString();
  MyString* nonce = popString();
  MyString* label = popString();
  MyString* method = popString();
  CryptoKeyObject* self = popKey();
  // Both labels are converted before the checks run, but a failed conversion is reported in its
  // turn, after the key, the method and the nonce.
  XText first(label), second(label2);
  if (int r = frame(argc, self, false); r >= 0) return r;
  // A key of size 0 has no value that could key the derivation, so it counts as a null key.
  if (qbxXmlCryptoKeyGetSize(self->key) == 0) return fail(argc, false, -15651);
  // A NULL method and an identifier unknown to the library both end as 0 and share the code
  // -15658.
  int m = isNull(method) ? 0 : qbxXmlDeriveKeyMethodFromURL(BAD_CAST method->chars);
  if (!m) return fail(argc, false, -15658);
  if (isNull(nonce)) return fail(argc, false, -15604);
  if (first.bad || second.bad) return fail(argc, false, -15646);
  // The nonce must be Base64: an undecodable one derives nothing.
  std::vector<unsigned char> decoded(static_cast<size_t>(Base64DecodedSize(nonce->len)) + 1);
  int n = Base64Decode(decoded.data(), nonce->chars, nonce->len);
  if (n < 0) return fail(argc, false, -15648, "Unable to derive key");
  // The seed is the plain concatenation, without separators or terminating zeros. With label "AB",
  // nonce "AQID" (three bytes once decoded) and no second label it is 2 + 3 = 5 bytes long. An
  // absent label adds nothing.
  std::vector<unsigned char> seed;
  auto append = [&seed](const unsigned char* p, size_t k) { seed.insert(seed.end(), p, p + k); };
  if (first.text) append(first.text, static_cast<size_t>(xmlStrlen(first.text)));
  append(decoded.data(), static_cast<size_t>(n));
  if (second.text) append(second.text, static_cast<size_t>(xmlStrlen(second.text)));
  // offset and length are passed on unchecked. A refusal by the library is reported with this
  // fixed text, not with the library's last error.
  if (!qbxXmlCryptoKeyDeriveKey(self->key, m, seed.data(), static_cast<int>(seed.size()), offset, length))
    return fail(argc, false, -15648, "Unable to derive key");
  return ok(argc);
}

// ---- Features.

QBX_API int CryptoKey_X_setFeature(int argc) {
  QBX_XML_ARGC(argc == 3);
  MyString* value = popString();
  MyString* name = popString();
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, false); r >= 0) return r;
  if (isNull(name)) return fail(argc, false, -15621);
  QbxXmlKeyType type = qbxXmlCryptoKeyGetType(self->key);
  // KeyName has no condition on the key type, unlike the two features below.
  if (!std::strcmp(name->chars, "KeyName")) {
    XText text(value);
    if (text.bad) return fail(argc, false, -15646);
    qbxXmlCryptoKeySetKeyName(self->key, text.text);
    return ok(argc);
  }
  if (!std::strcmp(name->chars, "KeyValue")) {
    // A key of the wrong type and an unreadable value share the code -15623. booleanValue takes
    // "TRUE" or "1" as 1 and "false" or "0" as 0, while "yes" gives -1 and is refused.
    if (!isAsymmetric(self->key)) return fail(argc, false, -15623);
    int on = booleanValue(value);
    if (on < 0) return fail(argc, false, -15623);
    qbxXmlCryptoKeySetKeyValue(self->key, on);
    return ok(argc);
  }
  if (!std::strcmp(name->chars, "RetrievalMethod")) {
    // Symmetric, public and private keys may carry a retrieval URI; an HMAC key is refused.
    if (type != QbxKeyTypeSymmetric && !isAsymmetric(self->key)) return fail(argc, false, -15623);
    XText uri(value);
    if (uri.bad) return fail(argc, false, -15646);
    qbxXmlCryptoKeySetRetrievalMethod(self->key, uri.text);
    return ok(argc);
  }
  return fail(argc, false, -15622);
}

QBX_API int CryptoKey_X_getFeature(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* name = popString();
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, true); r >= 0) return r;
  if (isNull(name)) return fail(argc, true, -15621);
  // Stays null for a feature that holds no text; pushConverted then pushes NULL and reports
  // success, so an unset feature is not an error.
  const xmlChar* text = nullptr;
  if (!std::strcmp(name->chars, "KeyName")) {
    text = qbxXmlCryptoKeyGetKeyName(self->key);
  } else if (!std::strcmp(name->chars, "KeyValue")) {
    if (!isAsymmetric(self->key)) return fail(argc, true, -15623);
    // KeyValue is a flag and not a text, so its "1" or "0" is pushed here and skips the conversion
    // below.
    qbx_status = 0;
    qbx_pushMyStringP(mystr_create(qbxXmlCryptoKeyGetKeyValue(self->key) ? "1" : "0"));
    return done(argc, 1);
  } else if (!std::strcmp(name->chars, "RetrievalMethod")) {
    if (qbxXmlCryptoKeyGetType(self->key) != QbxKeyTypeSymmetric && !isAsymmetric(self->key))
      return fail(argc, true, -15623);
    text = qbxXmlCryptoKeyGetRetrievalMethod(self->key);
  } else {
    return fail(argc, true, -15622);
  }
  qbx_status = 0;
  // STATUS is cleared before this push, so the clearing cannot undo what raise reports. On a
  // failed conversion NULL has already been pushed, and the result count stays 1.
  if (!pushConverted(text)) xmlmethod::raise(-15646);
  return done(argc, 1);
}

// ---- Inspection.

QBX_API int CryptoKey_X_getURL(int argc) {
  QBX_XML_ARGC(argc == 1);
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, true); r >= 0) return r;
  qbx_status = 0;
  const xmlChar* url = qbxXmlCryptoKeyGetURL(self->key);
  qbx_pushMyStringP(mystr_create(url ? reinterpret_cast<const char*>(url) : ""));
  return done(argc, 1);
}

QBX_API int CryptoKey_X_getSHA1(int argc) {
  QBX_XML_ARGC(argc == 1);
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, true); r >= 0) return r;
  qbx_status = 0;
  // The digest is not tested first: a null one is pushed as NULL with STATUS 0. pushOwnedAscii
  // frees the text.
  pushOwnedAscii(qbxXmlCryptoKeyGetSHA1(self->key));
  return done(argc, 1);
}

QBX_API int CryptoKey_X_getType(int argc) {
  QBX_XML_ARGC(argc == 1);
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, true); r >= 0) return r;
  return pushName(argc, self, typeName, qbxXmlCryptoKeyGetType(self->key));
}

QBX_API int CryptoKey_X_getUsage(int argc) {
  QBX_XML_ARGC(argc == 1);
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, true); r >= 0) return r;
  return pushName(argc, self, usageName, qbxXmlCryptoKeyGetUsage(self->key));
}

QBX_API int CryptoKey_X_getSize(int argc) {
  QBX_XML_ARGC(argc == 1);
  CryptoKeyObject* self = popKey();
  if (!self) return nullObject(argc, true);
  if (cryptoMissing()) {
    // The result is an integer, so this failure pushes 0 itself instead of going through fail.
    xmlmethod::raise(-15647);
    qbx_pushInt(0);
    return done(argc, 1);
  }
  qbx_status = 0;
  qbx_pushInt(static_cast<int>(qbxXmlCryptoKeyGetSize(self->key)));
  return done(argc, 1);
}

QBX_API int CryptoKey_X_compareTo(int argc) {
  QBX_XML_ARGC(argc == 2);
  CryptoKeyObject* other = popKey();
  CryptoKeyObject* self = popKey();
  if (!self) return nullObject(argc, true);
  // The answer 0 stands both for different keys and for a failure; the raised code tells them
  // apart. The crypto flag is tested again to choose the code, so it wins over a null key when
  // both apply.
  if (cryptoMissing() || nullKey(other)) {
    xmlmethod::raise(cryptoMissing() ? -15647 : -15651);
    qbx_pushInt(0);
    return done(argc, 1);
  }
  qbx_status = 0;
  qbx_pushInt(qbxXmlCryptoKeyCompare(self->key, other->key) ? 1 : 0);
  return done(argc, 1);
}

// ---- Values.

QBX_API int CryptoKey_X_loadPEM(int argc) { return loadFile(argc, qbxXmlCryptoKeyLoadPEM); }
QBX_API int CryptoKey_X_loadDER(int argc) { return loadFile(argc, qbxXmlCryptoKeyLoadDER); }
QBX_API int CryptoKey_X_loadBin(int argc) { return loadFile(argc, qbxXmlCryptoKeyLoadBin); }

QBX_API int CryptoKey_X_setKey(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* text = popString();
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, false); r >= 0) return r;
  if (isNull(text)) return fail(argc, false, -15604);
  // The bytes of the string are the key value as they stand, and their number is passed along, so
  // the library need not look for a terminating zero.
  if (!qbxXmlCryptoKeySetBinaryKey(self->key, reinterpret_cast<const unsigned char*>(text->chars), text->len))
    return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

QBX_API int CryptoKey_X_generateKey(int argc) {
  QBX_XML_ARGC(argc == 2);
  int size = popInt();
  CryptoKeyObject* self = popKey();
  if (int r = frame(argc, self, false); r >= 0) return r;
  // This must come before the cast below: -1 would turn into 4294967295 as an unsigned size.
  if (size < 0) return fail(argc, false, -15648, "Negative key size");
  if (!qbxXmlCryptoKeyGenerateKey(self->key, static_cast<unsigned int>(size)))
    return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

QBX_API int CryptoKey_X_savePublic(int argc) { return saveDocument(argc, qbxXmlCryptoKeySavePublic); }
QBX_API int CryptoKey_X_savePrivate(int argc) { return saveDocument(argc, qbxXmlCryptoKeySavePrivate); }
QBX_API int CryptoKey_X_loadPublic(int argc) { return loadDocument(argc, qbxXmlCryptoKeyLoadPublic); }
QBX_API int CryptoKey_X_loadPrivate(int argc) { return loadDocument(argc, qbxXmlCryptoKeyLoadPrivate); }
QBX_API int CryptoKey_X_saveToString(int argc) { return saveText(argc, qbxXmlCryptoKeySaveToString); }
QBX_API int CryptoKey_X_savePublicToString(int argc) { return saveText(argc, qbxXmlCryptoKeySavePublicToString); }
QBX_API int CryptoKey_X_loadFromString(int argc) { return loadText(argc, qbxXmlCryptoKeyLoadFromString); }
QBX_API int CryptoKey_X_loadPublicFromString(int argc) {
  return loadText(argc, qbxXmlCryptoKeyLoadPublicFromString);
}

// ---- xml.keystore.

QBX_API int KeyStore_C_AddCertificate(int argc) {
  return addCertificate(argc, QbxXmlCryptoManagerAddApplicationCertificate);
}

QBX_API int KeyStore_C_AddTrustedCertificate(int argc) {
  return addCertificate(argc, QbxXmlCryptoManagerAddApplicationTrustedCertificate);
}

QBX_API int KeyStore_C_AddKey(int argc) {
  QBX_XML_ARGC(argc == 1);
  CryptoKeyObject* key = popKey();
  // No self exists in this class method, so frame is not used; the same two conditions are tested
  // in the order crypto flag, then key.
  if (cryptoMissing()) return fail(argc, false, -15647);
  if (nullKey(key)) return fail(argc, false, -15651);
  if (!QbxXmlCryptoManagerAddApplicationKey(key->key)) return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

}  // extern "C"
