// xml.Encryption: XML encryption for programs: elements or their content
// encrypted into EncryptedData in place or detached, decrypted again, keys
// wrapped into EncryptedKey documents and unwrapped, strings encrypted with
// a key, and texts encrypted with an RSA key file.
//
// Design. The object owns one QbxXmlEncryption of the XML library, which holds
// copies of the keys and certificate set on it and the key found by the last
// decryption. Element nodes handed to the program are owned by their
// xml.DomNode objects, so no node the program may hold is ever freed here:
// the in-place methods run the library's detached modes (which leave the
// document as it was) and then put the result in place themselves, unlinking
// the replaced nodes through the XML library's release, which frees only
// nodes that no object holds. Decryption failures all answer the library's
// one text.
#include "CryptoMethod.h"

#include <cstdlib>

#include "NWXLibClass.h"
#include "QbxXmlDomApi.h"
#include "myAlloc.h"

using namespace cryptomethod;
using xmlmethod::done;
using xmlmethod::fail;
using xmlmethod::isNull;
using xmlmethod::popString;

// Payload of xml.Encryption.
struct EncryptionObject {
  MyObject header;
  QbxXmlEncryption* encryption;
};

namespace {

QBX_ALLOC_POOL(g_encryptionPool, "Encryption");

EncryptionObject* popSelf() {
  void* o = nullptr;
  qbx_popEncryptionP(&o);
  return static_cast<EncryptionObject*>(o);
}

CryptoKeyObject* popKeyObject() {
  void* o = nullptr;
  qbx_popCryptoKeyP(&o);
  return static_cast<CryptoKeyObject*>(o);
}

int frame(int argc, EncryptionObject* self, bool hasResult) {
  if (!self) return xmlmethod::nullObject(argc, hasResult);
  if (cryptoMissing()) return fail(argc, hasResult, -15647);
  return -1;
}

int ok(int argc) {
  qbx_status = 0;
  return done(argc, 0);
}

bool nullKey(const CryptoKeyObject* k) { return !k || !k->key; }

// The wrapper of a node returned unlinked: counted in the record of its
// document, so that it is freed with its object.
int pushNode(int argc, xmlNodePtr node) {
  qbx_status = 0;
  qbx_push_DOMNodeP(_DOMNode__Get(node));
  return done(argc, 1);
}

// Takes `old` out of the tree (freed unless an object holds it).
void dropNode(xmlNodePtr old) { qbxXmlNodeRelease(old); }

// Encrypts in one of the four modes. The in-place modes run the detached
// ones and place the EncryptedData element themselves.
int encrypt(int argc, int mode) {
  QBX_XML_ARGC(argc == 2);
  xmlNodePtr node = popNode();
  EncryptionObject* self = popSelf();
  bool detached = mode == QbxEncContentDetached || mode == QbxEncElementDetached;
  if (int r = frame(argc, self, detached); r >= 0) return r;
  if (!node) return fail(argc, detached, -15605);
  int libraryMode = mode == QbxEncContentInPlace ? QbxEncContentDetached
                    : mode == QbxEncElementInPlace ? QbxEncElementDetached
                                                   : mode;
  xmlNodePtr data = qbxXmlEncryptionEncryptElement(self->encryption, libraryMode, node, nullptr, nullptr);
  if (!data) return fail(argc, detached, -15648, libraryError());
  if (detached) return pushNode(argc, data);
  if (mode == QbxEncElementInPlace) {
    xmlReplaceNode(node, data);
    dropNode(node);
  } else {
    for (xmlNodePtr c = node->children, next; c; c = next) {
      next = c->next;
      dropNode(c);
    }
    xmlAddChild(node, data);
  }
  return ok(argc);
}

int decrypt(int argc, int mode) {
  QBX_XML_ARGC(argc == 2);
  xmlNodePtr node = popNode();
  EncryptionObject* self = popSelf();
  bool detached = mode == QbxEncContentDetached || mode == QbxEncElementDetached;
  if (int r = frame(argc, self, detached); r >= 0) return r;
  if (!node) return fail(argc, detached, -15605);
  // The decrypted nodes take the element's place: it must have one.
  if (!node->parent) return fail(argc, detached, -15648, "Not an encrypted node linked into a document");
  // Both in-place modes decrypt to a fragment and put its nodes where the
  // EncryptedData element was: an element, or whatever content the data
  // holds, as its Type says.
  int libraryMode = detached ? mode : QbxEncContentDetached;
  xmlNodePtr result = qbxXmlEncryptionDecryptElement(self->encryption, libraryMode, node);
  if (!result) return fail(argc, detached, -15648, libraryError());
  if (detached) return pushNode(argc, result);
  for (xmlNodePtr c = result->children, next; c; c = next) {
    next = c->next;
    xmlUnlinkNode(c);
    xmlAddPrevSibling(node, c);
  }
  xmlFreeNode(result);
  xmlUnlinkNode(node);
  dropNode(node);
  return ok(argc);
}

int rsa(int argc, bool encrypting) {
  QBX_XML_ARGC(argc == 2);
  MyString* text = popString();
  MyString* file = popString();
  if (isNull(file)) return fail(argc, true, -15610);
  if (isNull(text)) return fail(argc, true, -15604);
  const char* path = resolveFile(file, getKeyResource);
  if (!path) return fail(argc, true, -15648, "No key map found");
  char* out = encrypting ? webservice::NWXLib::RSAEncrypt(path, text->chars)
                         : webservice::NWXLib::RSADecrypt(path, text->chars);
  if (!out) return fail(argc, true, -15648, encrypting ? "RSA encryption failed" : "RSA decryption failed");
  qbx_status = 0;
  qbx_pushMyStringP(mystr_create(out));
  std::free(out);
  return done(argc, 1);
}

int stringCipher(int argc, bool encrypting) {
  QBX_XML_ARGC(argc == 2);
  MyString* text = popString();
  CryptoKeyObject* key = popKeyObject();
  if (cryptoMissing()) return fail(argc, true, -15647);
  if (nullKey(key)) return fail(argc, true, -15651);
  if (isNull(text)) return fail(argc, true, -15604);
  XText utf8(text);
  if (utf8.bad) return fail(argc, true, -15646);
  xmlChar* out = encrypting ? QbxXmlEncryptionEncryptString(key->key, utf8.text)
                            : QbxXmlEncryptionDecryptString(key->key, utf8.text);
  if (!out) return fail(argc, true, -15648, libraryError());
  qbx_status = 0;
  bool converted = pushConverted(out);
  xmlFree(out);
  if (!converted) xmlmethod::raise(-15646);
  return done(argc, 1);
}

}  // namespace

extern "C" {

EncryptionObject* Encryption__New(QbxXmlEncryption* encryption) {
  auto* o = static_cast<EncryptionObject*>(my_malloc_x(&g_encryptionPool, sizeof(EncryptionObject)));
  o->header.myClass = &Encryption__myClass;
  o->encryption = encryption;
  return o;
}

void Encryption__Release(void* object) {
  auto* o = static_cast<EncryptionObject*>(object);
  if (o->encryption) qbxXmlReleaseEncryption(o->encryption);
  my_free_x(&g_encryptionPool, o);
}

QBX_API int Encryption_C_Create(int argc) {
  QBX_XML_ARGC(argc == 0);
  if (cryptoMissing()) return fail(argc, true, -15647);
  QbxXmlEncryption* e = qbxXmlNewEncryption();
  if (!e) return fail(argc, true, -15648, libraryError());
  qbx_status = 0;
  qbx_pushEncryptionP(Encryption__New(e));
  return 1;
}

QBX_API int Encryption_C_RSAEncrypt(int argc) { return rsa(argc, true); }
QBX_API int Encryption_C_RSADecrypt(int argc) { return rsa(argc, false); }
QBX_API int Encryption_C_EncryptString(int argc) { return stringCipher(argc, true); }
QBX_API int Encryption_C_DecryptString(int argc) { return stringCipher(argc, false); }

QBX_API int Encryption_X_setKey(int argc) {
  QBX_XML_ARGC(argc == 2);
  CryptoKeyObject* key = popKeyObject();
  EncryptionObject* self = popSelf();
  if (int r = frame(argc, self, false); r >= 0) return r;
  if (nullKey(key)) return fail(argc, false, -15651);
  if (qbxXmlCryptoKeyGetUsage(key->key) != QbxDataEncryption) return fail(argc, false, -15656);
  if (!qbxXmlEncryptionSetKey(self->encryption, key->key)) return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

QBX_API int Encryption_X_setKeyEncryptionKey(int argc) {
  QBX_XML_ARGC(argc == 2);
  CryptoKeyObject* key = popKeyObject();
  EncryptionObject* self = popSelf();
  if (int r = frame(argc, self, false); r >= 0) return r;
  QbxXmlCryptoKey* k = nullKey(key) ? nullptr : key->key;
  if (k && qbxXmlCryptoKeyGetUsage(k) != QbxKeyEncryption) return fail(argc, false, -15656);
  if (!qbxXmlEncryptionSetKeyEncryptionKey(self->encryption, k)) return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

QBX_API int Encryption_X_setCertificate(int argc) {
  QBX_XML_ARGC(argc == 2);
  void* o = nullptr;
  qbx_popCryptoX509P(&o);
  EncryptionObject* self = popSelf();
  if (int r = frame(argc, self, false); r >= 0) return r;
  QbxXmlX509* certificate = o ? static_cast<CryptoX509Object*>(o)->x509 : nullptr;
  if (!qbxXmlEncryptionSetCertificate(self->encryption, certificate))
    return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

// A copy of the key found by the last decryption; NULL (STATUS unchanged)
// when there is none.
QBX_API int Encryption_X_getEmbeddedKey(int argc) {
  QBX_XML_ARGC(argc == 1);
  EncryptionObject* self = popSelf();
  if (int r = frame(argc, self, true); r >= 0) return r;
  QbxXmlCryptoKey* key = qbxXmlEncryptionGetEmbeddedKey(self->encryption);
  if (!key) {
    qbx_pushNull();
    return done(argc, 1);
  }
  qbx_status = 0;
  qbx_pushCryptoKeyP(CryptoKey__New(key));
  return done(argc, 1);
}

QBX_API int Encryption_X_encryptElementContent(int argc) { return encrypt(argc, QbxEncContentInPlace); }
QBX_API int Encryption_X_encryptElementContentDetached(int argc) { return encrypt(argc, QbxEncContentDetached); }
QBX_API int Encryption_X_encryptElement(int argc) { return encrypt(argc, QbxEncElementInPlace); }
QBX_API int Encryption_X_encryptElementDetached(int argc) { return encrypt(argc, QbxEncElementDetached); }
QBX_API int Encryption_X_decryptElementContent(int argc) { return decrypt(argc, QbxEncContentInPlace); }
QBX_API int Encryption_X_decryptElementContentDetached(int argc) { return decrypt(argc, QbxEncContentDetached); }
QBX_API int Encryption_X_decryptElement(int argc) { return decrypt(argc, QbxEncElementInPlace); }
QBX_API int Encryption_X_decryptElementDetached(int argc) { return decrypt(argc, QbxEncElementDetached); }

QBX_API int Encryption_X_encryptKey(int argc) {
  QBX_XML_ARGC(argc == 2);
  CryptoKeyObject* key = popKeyObject();
  EncryptionObject* self = popSelf();
  if (int r = frame(argc, self, true); r >= 0) return r;
  if (nullKey(key)) return fail(argc, true, -15651);
  xmlDocPtr doc = qbxXmlEncryptionEncryptKey(self->encryption, key->key);
  if (!doc) return fail(argc, true, -15648, libraryError());
  qbx_status = 0;
  qbx_push_DOMDocumentP(_DOMDocument__New(doc));
  return done(argc, 1);
}

QBX_API int Encryption_X_decryptKey(int argc) {
  QBX_XML_ARGC(argc == 3);
  MyString* id = popString();
  xmlDocPtr doc = popDocument();
  EncryptionObject* self = popSelf();
  if (int r = frame(argc, self, true); r >= 0) return r;
  if (!doc) return fail(argc, true, -15611);
  if (isNull(id)) return fail(argc, true, -15649);
  QbxXmlCryptoKey* key = qbxXmlEncryptionDecryptKey(self->encryption, doc, BAD_CAST id->chars);
  if (!key) return fail(argc, true, -15648, libraryError());
  qbx_status = 0;
  qbx_pushCryptoKeyP(CryptoKey__New(key));
  return done(argc, 1);
}

}  // extern "C"
