// xml.CryptoX509: X.509 certificates for the XML security classes, loaded
// from PEM or DER files, Base64 text or an X509Data element, saved, inspected,
// and the KeyInfo features they contribute.
//
// Design. The object owns one QbxXmlX509 of the XML library, which keeps the
// certificate data, the feature bits and the RetrievalMethod URI; every
// method checks and converts its arguments and turns a library failure into
// -15648 with the library's last error text. Signatures, encryptions and the
// key store copy the library object, so later changes here do not reach them.
#include "CryptoMethod.h"

#include "myAlloc.h"

using namespace cryptomethod;
using xmlmethod::done;
using xmlmethod::fail;
using xmlmethod::isNull;
using xmlmethod::nullObject;
using xmlmethod::popString;

namespace {

// Cells of xml.CryptoX509 objects; taken in CryptoX509__New and given back in CryptoX509__Release.
QBX_ALLOC_POOL(g_x509Pool, "CryptoX509");

// The three X509Data features and their bits.
struct Feature {
  const char* name;
  // The library's bit for this feature, passed as it is to qbxXmlX509SetFeature and
  // qbxXmlX509GetFeature.
  int bit;
};
// setFeature and getFeature both search this table, so a new on/off feature needs just a row here.
// RetrievalMethod is not in it because its value is a URI and not a flag.
const Feature kFeatures[] = {{"X509Certificate", QBX_KEYINFO_X509_CERT},
                             {"X509SubjectName", QBX_KEYINFO_X509_SUBJECTNAME},
                             {"X509IssuerSerial", QBX_KEYINFO_X509_ISSUERSERIAL}};

// Exact, case-sensitive search. Null means "not one of the flags", after which the callers still
// try RetrievalMethod before they report -15622.
const Feature* feature(const char* name) {
  for (const Feature& f : kFeatures)
    if (!std::strcmp(f.name, name)) return &f;
  return nullptr;
}

// Pops the object itself, which is the first argument and therefore the last one popped. Null is
// left to frame.
CryptoX509Object* popSelf() {
  void* o = nullptr;
  qbx_popCryptoX509P(&o);
  return static_cast<CryptoX509Object*>(o);
}

// The start of an instance method: the object and the crypto flag. Answers
// -1 when the method may go on, else its return value.
int frame(int argc, CryptoX509Object* self, bool hasResult) {
  // The null object is tested first, so it is what gets reported when the crypto library is
  // missing as well.
  if (!self) return nullObject(argc, hasResult);
  if (cryptoMissing()) return fail(argc, hasResult, -15647);
  return -1;
}

int ok(int argc) {
  qbx_status = 0;
  return done(argc, 0);
}

// Shared body of loadPEM and loadDER. resolveFile takes "ca.pem" as a path because of the dot;
// "myca", when no such file exists, is looked up as xml.myca.x509. A name the profile does not
// define ends in -15648 without a library call.
int loadFile(int argc, int (*load)(QbxXmlX509*, const char*)) {
  QBX_XML_ARGC(argc == 2);
  MyString* file = popString();
  CryptoX509Object* self = popSelf();
  if (int r = frame(argc, self, false); r >= 0) return r;
  if (isNull(file)) return fail(argc, false, -15610);
  const char* path = resolveFile(file, getX509Resource);
  if (!path) return fail(argc, false, -15648, "No X509 mapping found");
  if (!load(self->x509, path)) return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

}  // namespace

extern "C" {

// The object owns certificate from here on, and CryptoX509__Release gives it back to the library.
CryptoX509Object* CryptoX509__New(QbxXmlX509* certificate) {
  auto* o = static_cast<CryptoX509Object*>(my_malloc_x(&g_x509Pool, sizeof(CryptoX509Object)));
  o->header.myClass = &CryptoX509__myClass;
  o->x509 = certificate;
  return o;
}

// The handle is read from the cell, so it has to be released before the cell returns to the pool.
void CryptoX509__Release(void* object) {
  auto* o = static_cast<CryptoX509Object*>(object);
  if (o->x509) qbxXmlReleaseX509(o->x509);
  my_free_x(&g_x509Pool, o);
}

QBX_API int CryptoX509_C_Create(int argc) {
  QBX_XML_ARGC(argc == 0);
  if (cryptoMissing()) return fail(argc, true, -15647);
  QbxXmlX509* x = qbxXmlNewX509();
  if (!x) return fail(argc, true, -15650);
  qbx_status = 0;
  qbx_pushCryptoX509P(CryptoX509__New(x));
  // With no arguments there are no cells to release, so the result count is returned directly and
  // not through done.
  return 1;
}

QBX_API int CryptoX509_C_CreateFromNode(int argc) {
  QBX_XML_ARGC(argc == 1);
  xmlNodePtr node = popNode();
  if (cryptoMissing()) return fail(argc, true, -15647);
  if (!node) return fail(argc, true, -15605);
  QbxXmlX509* x = qbxXmlNewX509();
  if (!x) return fail(argc, true, -15650);
  // The certificate object has no language object yet, so the failure branch must release it
  // itself; after success the new object owns it.
  if (!qbxXmlX509LoadFromNode(x, node)) {
    qbxXmlReleaseX509(x);
    return fail(argc, true, -15648, libraryError());
  }
  qbx_status = 0;
  qbx_pushCryptoX509P(CryptoX509__New(x));
  return done(argc, 1);
}

QBX_API int CryptoX509_X_loadPEM(int argc) { return loadFile(argc, qbxXmlX509LoadPEM); }
QBX_API int CryptoX509_X_loadDER(int argc) { return loadFile(argc, qbxXmlX509LoadDER); }

QBX_API int CryptoX509_X_loadFromString(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* text = popString();
  CryptoX509Object* self = popSelf();
  if (int r = frame(argc, self, false); r >= 0) return r;
  if (isNull(text)) return fail(argc, false, -15604);
  if (!qbxXmlX509LoadFromString(self->x509, BAD_CAST text->chars)) return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

QBX_API int CryptoX509_X_saveToString(int argc) {
  QBX_XML_ARGC(argc == 1);
  CryptoX509Object* self = popSelf();
  if (int r = frame(argc, self, true); r >= 0) return r;
  xmlChar* text = qbxXmlX509SaveToString(self->x509);
  // Tested before the push because pushOwnedAscii would turn a null text into a plain NULL with
  // STATUS 0.
  if (!text) return fail(argc, true, -15648, libraryError());
  qbx_status = 0;
  pushOwnedAscii(text);
  return done(argc, 1);
}

QBX_API int CryptoX509_X_load(int argc) {
  QBX_XML_ARGC(argc == 2);
  xmlDocPtr doc = popDocument();
  CryptoX509Object* self = popSelf();
  if (int r = frame(argc, self, false); r >= 0) return r;
  if (!doc) return fail(argc, false, -15611);
  // The certificate is read from the root element. A document without one is refused here, since
  // the node loader needs an element to start from.
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (!root) return fail(argc, false, -15648, "No root node found");
  if (!qbxXmlX509LoadFromNode(self->x509, root)) return fail(argc, false, -15648, libraryError());
  return ok(argc);
}

QBX_API int CryptoX509_X_save(int argc) {
  QBX_XML_ARGC(argc == 1);
  CryptoX509Object* self = popSelf();
  if (int r = frame(argc, self, true); r >= 0) return r;
  xmlDocPtr doc = qbxXmlX509Save(self->x509);
  if (!doc) return fail(argc, true, -15648, libraryError());
  qbx_status = 0;
  // The saved document is a new one and passes to the language object made for it.
  qbx_push_DOMDocumentP(_DOMDocument__New(doc));
  return done(argc, 1);
}

QBX_API int CryptoX509_X_getIdentifier(int argc) {
  QBX_XML_ARGC(argc == 1);
  CryptoX509Object* self = popSelf();
  if (int r = frame(argc, self, true); r >= 0) return r;
  xmlChar* id = qbxXmlX509GetIdentifier(self->x509);
  qbx_status = 0;
  // pushConverted does not free its text, so the identifier is freed here, and before the error is
  // raised so that no path skips it. A null identifier is pushed as NULL and raises nothing.
  bool converted = pushConverted(id);
  if (id) xmlFree(id);
  if (!converted) xmlmethod::raise(-15646);
  return done(argc, 1);
}

QBX_API int CryptoX509_X_getThumbprintSHA1(int argc) {
  QBX_XML_ARGC(argc == 1);
  CryptoX509Object* self = popSelf();
  if (int r = frame(argc, self, true); r >= 0) return r;
  qbx_status = 0;
  // A null thumbprint is pushed as NULL with STATUS 0; a real one is freed by the push.
  pushOwnedAscii(qbxXmlX509GetThumbprintSHA1(self->x509));
  return done(argc, 1);
}

QBX_API int CryptoX509_X_setFeature(int argc) {
  QBX_XML_ARGC(argc == 3);
  MyString* value = popString();
  MyString* name = popString();
  CryptoX509Object* self = popSelf();
  if (int r = frame(argc, self, false); r >= 0) return r;
  if (isNull(name)) return fail(argc, false, -15621);
  if (const Feature* f = feature(name->chars)) {
    // For a flag, a NULL value gives -15621, the same code as a NULL name, while a text such as
    // "yes" gives -15623.
    if (isNull(value)) return fail(argc, false, -15621);
    int on = booleanValue(value);
    if (on < 0) return fail(argc, false, -15623);
    qbxXmlX509SetFeature(self->x509, f->bit, on);
    return ok(argc);
  }
  if (std::strcmp(name->chars, "RetrievalMethod") != 0) return fail(argc, false, -15622);
  // RetrievalMethod takes its text without a boolean check; just a failed conversion to UTF-8 is
  // refused.
  XText uri(value);
  if (uri.bad) return fail(argc, false, -15646);
  qbxXmlX509SetRetrievalMethod(self->x509, uri.text);
  return ok(argc);
}

QBX_API int CryptoX509_X_getFeature(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* name = popString();
  CryptoX509Object* self = popSelf();
  if (int r = frame(argc, self, true); r >= 0) return r;
  if (isNull(name)) return fail(argc, true, -15621);
  if (const Feature* f = feature(name->chars)) {
    qbx_status = 0;
    // Flags are answered as the texts "1" and "0", both of which setFeature accepts again.
    qbx_pushMyStringP(mystr_create(qbxXmlX509GetFeature(self->x509, f->bit) ? "1" : "0"));
    return done(argc, 1);
  }
  if (std::strcmp(name->chars, "RetrievalMethod") != 0) return fail(argc, true, -15622);
  qbx_status = 0;
  // An unset URI gives NULL without an error. raise comes after STATUS was cleared, so its report
  // stands.
  if (!pushConverted(qbxXmlX509GetRetrievalMethod(self->x509))) xmlmethod::raise(-15646);
  return done(argc, 1);
}

// The number of certificates held; STATUS is left alone.
QBX_API int CryptoX509_X_getCount(int argc) {
  QBX_XML_ARGC(argc == 1);
  CryptoX509Object* self = popSelf();
  if (!self) {
    // The exception is raised directly here and 0 is pushed, so the caller finds an integer on the
    // stack in this case as well.
    vm_exception(4, -8083);
    qbx_pushInt(0);
    return done(argc, 1);
  }
  if (cryptoMissing()) {
    xmlmethod::raise(-15647);
    qbx_pushInt(0);
    return done(argc, 1);
  }
  qbx_pushInt(qbxXmlX509GetX509Count(self->x509));
  return done(argc, 1);
}

QBX_API int CryptoX509_X_createPublicKey(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* identifier = popString();
  CryptoX509Object* self = popSelf();
  if (int r = frame(argc, self, true); r >= 0) return r;
  if (isNull(identifier)) return fail(argc, true, -15649);
  // The identifier names the algorithm of the new key. The key is separate from this certificate
  // object and belongs to the CryptoKey object pushed below.
  QbxXmlCryptoKey* key = qbxXmlX509CreatePublicKey(self->x509, BAD_CAST identifier->chars);
  if (!key) return fail(argc, true, -15648, libraryError());
  qbx_status = 0;
  qbx_pushCryptoKeyP(CryptoKey__New(key));
  return done(argc, 1);
}

}  // extern "C"
