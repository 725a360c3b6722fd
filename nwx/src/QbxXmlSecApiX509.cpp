// X.509 certificates of the XML security layer and the crypto manager: a
// certificate object (an xmlsec key with X.509 key data, its KeyInfo
// feature bits and retrieval URI), its loads and saves, thumbprint, RFC 2253
// identifier and public key, and the additions of certificates and named
// keys to the process-wide keys manager.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>
#include <xmlsec/base64.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmltree.h>

#include <cstring>
#include <string>
#include <vector>

#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"
#include "QbxXmlSecApiFail.h"
#include "impl/Qbx_Security.h"

namespace {

using Bytes = std::vector<unsigned char>;

using qbxxmlsec::fail;

// The X.509 element bits and their child names, in writing order.
const struct {
  // QbxXmlX509Save tests this bit to decide whether to write the child, and qbxXmlX509LoadFromNode
  // sets it when it meets the child, so one row serves both directions.
  int bit;
  const char* name;
} kChildren[] = {{QBX_KEYINFO_X509_CERT, "X509Certificate"},
                 {QBX_KEYINFO_X509_SUBJECTNAME, "X509SubjectName"},
                 {QBX_KEYINFO_X509_ISSUERSERIAL, "X509IssuerSerial"},
                 {QBX_KEYINFO_X509_SKI, "X509SKI"},
                 {QBX_KEYINFO_X509_CRL, "X509CRL"}};

// Gives nullptr alike for a null object, an object without a key and a key without X.509 data, so
// callers need a single test.
xmlSecKeyDataPtr x509Data(const QbxXmlX509* x) {
  return x && x->key ? xmlSecKeyGetData(x->key, xmlSecOpenSSLKeyDataX509Id) : nullptr;
}

// The certificate returned still belongs to the key data: callers must not free it, and it is gone
// once clear() destroys the key.
X509* firstCert(const QbxXmlX509* x) {
  xmlSecKeyDataPtr data = x509Data(x);
  return data && xmlSecOpenSSLKeyDataX509GetCertsSize(data) > 0 ? xmlSecOpenSSLKeyDataX509GetCert(data, 0) : nullptr;
}

// Encodes the first certificate only, whatever the length of the chain. On failure out is left as
// it was.
bool certDer(const QbxXmlX509* x, Bytes& out) {
  X509* cert = firstCert(x);
  if (cert == nullptr) return false;
  // A null pointer makes i2d_X509 allocate the buffer itself, which is why it is released with
  // OPENSSL_free once the bytes are copied.
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  if (n <= 0) return false;
  out.assign(der, der + n);
  OPENSSL_free(der);
  return true;
}

// Drops only the key with its certificates; features and retrievalMethod stay, so an object that
// is loaded again keeps its settings.
void clear(QbxXmlX509* x) {
  if (x->key) xmlSecKeyDestroy(x->key);
  x->key = nullptr;
}

// Reads the file a second time from its start and adopts the certificates after the first into the
// key data that x already holds, so x->key must be loaded before the call.
bool addChainRest(QbxXmlX509* x, const char* file) {
  BIO* bio = BIO_new_file(file, "r");
  if (bio == nullptr) return false;
  bool ok = true;
  for (int i = 0;; ++i) {
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (cert == nullptr) break;
    // Adoption passes ownership to the key data only when it succeeds; otherwise the certificate
    // is still ours to free. In a file of three, number 0 is freed because the loader already took
    // it, and numbers 1 and 2 are adopted.
    if (i == 0 || xmlSecOpenSSLKeyDataX509AdoptCert(x509Data(x), cert) < 0) {
      X509_free(cert);
      if (i != 0) ok = false;
    }
  }
  ERR_clear_error();  // the end of the file reads as an error
  BIO_free(bio);
  return ok;
}

// The old key goes first, so a load that fails for whatever reason leaves the object empty rather
// than holding its previous certificate.
int loadFile(QbxXmlX509* x, const char* file, xmlSecKeyDataFormat format) {
  clear(x);
  if (!qbxxmlsec::readableFile(file)) return 0;
  _qbxXmlSecLibResetErrorCallback();
  x->key = xmlSecOpenSSLAppKeyLoad(file, format, nullptr, reinterpret_cast<void*>(_qbxXmlSecPasswordCallback()),
                                   const_cast<char*>(file));
  // A key that carries no X.509 data is of no use to the methods here, which reach the certificate
  // through x509Data(), so it is refused at once.
  if (x->key != nullptr && x509Data(x) == nullptr) {
    clear(x);
    fail("No X509 certificate");
  }
  // xmlsec's loader takes the first certificate of a PEM file; the rest of
  // a chain is added here.
  if (x->key != nullptr && format == xmlSecKeyDataFormatCertPem && !addChainRest(x, file)) {
    clear(x);
    fail("Invalid X509 certificate", file);
  }
  return x->key ? 1 : 0;
}

// Passes the first certificate to the keys manager as DER bytes, so the manager builds its own
// certificate and x can be released afterwards. Further certificates of a chain are not added by
// this call.
int addCertificate(QbxXmlX509* x, xmlSecKeyDataType type) {
  QBX_XMLSEC_REQUIRE(x != nullptr, 0);
  if (x->key == nullptr) {
    fail("Empty X509 certificate");
    return 0;
  }
  if (x509Data(x) == nullptr) {
    fail("Invalid X509 certificate");
    return 0;
  }
  Bytes der;
  if (!certDer(x, der) ||
      xmlSecOpenSSLAppKeysMngrCertLoadMemory(_qbxXmlSecKeysManager(), der.data(), static_cast<xmlSecSize>(der.size()),
                                             xmlSecKeyDataFormatDer, type) < 0) {
    fail("Cannot add X509 certificate");
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

// The zero fill matters: clear() and the release test key and retrievalMethod against null before
// they free them. The memory comes from xmlMalloc and so must go back through xmlFree.
QbxXmlX509* qbxXmlNewX509(void) {
  auto* x = static_cast<QbxXmlX509*>(xmlMalloc(sizeof(QbxXmlX509)));
  if (x) std::memset(x, 0, sizeof *x);
  return x;
}

void qbxXmlReleaseX509(QbxXmlX509* x) {
  if (x == nullptr) return;
  clear(x);
  if (x->retrievalMethod) xmlFree(x->retrievalMethod);
  xmlFree(x);
}

// A deep copy: the URI and the key are duplicated, so either object can be changed or released
// without touching the other.
QbxXmlX509* _qbxXmlX509Copy(const QbxXmlX509* x) {
  if (x == nullptr) return nullptr;
  QbxXmlX509* copy = qbxXmlNewX509();
  if (copy == nullptr) return nullptr;
  copy->features = x->features;
  copy->retrievalMethod = x->retrievalMethod ? xmlStrdup(x->retrievalMethod) : nullptr;
  copy->key = x->key ? xmlSecKeyDuplicate(x->key) : nullptr;
  return copy;
}

// Returns the whole feature set after the change, not the bits passed in. Clearing the last bit
// that was set therefore returns 0, the same value as for a null object.
int qbxXmlX509SetFeature(QbxXmlX509* x, int bits, int on) {
  QBX_XMLSEC_REQUIRE(x != nullptr, 0);
  x->features = on ? (x->features | bits) : (x->features & ~bits);
  return x->features;
}

// The result is the masked bits rather than 0 or 1; asked for several bits at once, it is nonzero
// as soon as one of them is set.
int qbxXmlX509GetFeature(const QbxXmlX509* x, int bits) {
  QBX_XMLSEC_REQUIRE(x != nullptr, 0);
  return x->features & bits;
}

// Keeps the URI and its feature bit in step: a URI sets QBX_KEYINFO_RM_X509DATA, and a null one
// clears it together with the stored text.
int qbxXmlX509SetRetrievalMethod(QbxXmlX509* x, const xmlChar* uri) {
  QBX_XMLSEC_REQUIRE(x != nullptr, 0);
  if (x->retrievalMethod) xmlFree(x->retrievalMethod);
  x->retrievalMethod = uri ? xmlStrdup(uri) : nullptr;
  if (uri)
    x->features |= QBX_KEYINFO_RM_X509DATA;
  else
    x->features &= ~QBX_KEYINFO_RM_X509DATA;
  return 1;
}

// The text stays owned by the object and is valid until the next set or the release.
const xmlChar* qbxXmlX509GetRetrievalMethod(const QbxXmlX509* x) {
  QBX_XMLSEC_REQUIRE(x != nullptr, nullptr);
  return x->retrievalMethod;
}

int qbxXmlX509LoadPEM(QbxXmlX509* x, const char* file) {
  QBX_XMLSEC_REQUIRE(x != nullptr && file != nullptr, 0);
  return loadFile(x, file, xmlSecKeyDataFormatCertPem);
}

int qbxXmlX509LoadDER(QbxXmlX509* x, const char* file) {
  QBX_XMLSEC_REQUIRE(x != nullptr && file != nullptr, 0);
  return loadFile(x, file, xmlSecKeyDataFormatCertDer);
}

// Expects the bare base64 of a DER certificate, without PEM header lines. A null text is refused
// before the old key is dropped, while a text that fails to decode leaves the object empty.
int qbxXmlX509LoadFromString(QbxXmlX509* x, const xmlChar* text) {
  QBX_XMLSEC_REQUIRE(x != nullptr, 0);
  if (text == nullptr) {
    fail("Empty string");
    return 0;
  }
  clear(x);
  // Four characters decode to at most three bytes, and the extra 4 covers the remainder the
  // division drops: 10 characters give 10 / 4 * 3 + 4 = 10 bytes of room, where at most 7 are
  // needed.
  Bytes der(static_cast<size_t>(xmlStrlen(text)) / 4 * 3 + 4);
  xmlSecSize n = 0;
  if (xmlSecBase64Decode_ex(text, der.data(), static_cast<xmlSecSize>(der.size()), &n) < 0) return 0;
  _qbxXmlSecLibResetErrorCallback();
  x->key = xmlSecOpenSSLAppKeyLoadMemory(der.data(), n, xmlSecKeyDataFormatCertDer, nullptr, nullptr, nullptr);
  return x->key ? 1 : 0;
}

// The last argument of the encoder, 0, asks for no line breaks, so the result is one line that
// qbxXmlX509LoadFromString can read back. The caller frees it with xmlFree.
xmlChar* qbxXmlX509SaveToString(QbxXmlX509* x) {
  QBX_XMLSEC_REQUIRE(x != nullptr, nullptr);
  Bytes der;
  if (!certDer(x, der)) {
    fail("No X509 certificate");
    return nullptr;
  }
  return xmlSecBase64Encode(der.data(), static_cast<xmlSecSize>(der.size()), 0);
}

// The digest is taken over the DER form of the first certificate and returned as base64, not hex:
// 20 bytes become 28 characters, the last one padding.
xmlChar* qbxXmlX509GetThumbprintSHA1(QbxXmlX509* x) {
  QBX_XMLSEC_REQUIRE(x != nullptr, nullptr);
  Bytes der;
  if (!certDer(x, der)) {
    fail("No X509 certificate");
    return nullptr;
  }
  unsigned char digest[20];
  if (!Qbx_CryptoSHA1(der.data(), static_cast<int>(der.size()), digest)) {
    fail(Qbx_CryptoGetLastError());
    return nullptr;
  }
  return xmlSecBase64Encode(digest, sizeof digest, 0);
}

xmlChar* qbxXmlX509GetIdentifier(QbxXmlX509* x) {
  QBX_XMLSEC_REQUIRE(x != nullptr, nullptr);
  X509* cert = firstCert(x);
  if (cert == nullptr) return nullptr;
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return nullptr;
  xmlChar* result = nullptr;
  // RFC 2253 order is the reverse of the encoded one: a subject stored as C=US, O=Example, CN=a
  // prints as "CN=a,O=Example,C=US".
  if (X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253) >= 0) {
    char* p = nullptr;
    long n = BIO_get_mem_data(bio, &p);
    // The memory BIO's text has no terminator and dies with the BIO, so it is copied by length
    // before BIO_free.
    result = xmlStrndup(BAD_CAST p, static_cast<int>(n));
  }
  BIO_free(bio);
  return result;
}

int qbxXmlX509GetX509Count(const QbxXmlX509* x) {
  QBX_XMLSEC_REQUIRE(x != nullptr, 0);
  xmlSecKeyDataPtr data = x509Data(x);
  return data ? static_cast<int>(xmlSecOpenSSLKeyDataX509GetCertsSize(data)) : 0;
}

QbxXmlCryptoKey* qbxXmlX509CreatePublicKey(QbxXmlX509* x, const xmlChar* identifier) {
  QBX_XMLSEC_REQUIRE(x != nullptr, nullptr);
  if (x->key == nullptr) return nullptr;
  QbxXmlCryptoKey* k = qbxXmlNewCryptoKey(identifier);
  if (k == nullptr) return nullptr;
  xmlSecKeyDataId id = _qbxXmlSecAsymmetricKeyDataOf(k->algorithm);
  xmlSecKeyDataPtr value = xmlSecKeyGetValue(x->key);
  // The algorithm named by the identifier must match the certificate's key: an RSA identifier on a
  // certificate with an EC key gives nullptr.
  if (id == nullptr || value == nullptr || value->id != id) {
    qbxXmlReleaseCryptoKey(k);
    return nullptr;
  }
  xmlSecKeyPtr dup = xmlSecKeyDuplicate(x->key);
  if (dup == nullptr) {
    qbxXmlReleaseCryptoKey(k);
    return nullptr;
  }
  // Only the public key stays: the certificates go.
  if (dup->dataList) xmlSecPtrListDestroy(dup->dataList);
  // The list has just been destroyed, and a pointer left here would be destroyed again with the
  // key.
  dup->dataList = nullptr;
  k->key = dup;
  xmlSecKeySetName(dup, k->name);
  k->keyData = id;
  k->size = static_cast<unsigned int>(xmlSecKeyDataGetSize(xmlSecKeyGetValue(dup)));
  return k;
}

// Builds a new document with an X509Data root, which the caller releases. The feature bits choose
// the children, and they come out in the order of kChildren, not the order in which the bits were
// set.
xmlDocPtr qbxXmlX509Save(QbxXmlX509* x) {
  QBX_XMLSEC_REQUIRE(x != nullptr, nullptr);
  if (x509Data(x) == nullptr) {
    fail("No X509 certificate");
    return nullptr;
  }
  xmlDocPtr doc = qbxXmlNewDoc();
  if (doc == nullptr) return nullptr;
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, xmlSecNodeX509Data, nullptr);
  xmlDocSetRootElement(doc, root);
  xmlSetNs(root, xmlNewNs(root, xmlSecDSigNs, _qbxXmlSecSignaturePrefix()));
  _qbxXmlSecSetKeyContext(xmlSecOpenSSLKeyDataX509Id, xmlSecKeyDataTypePublic, xmlSecKeyUsageAny, 1, 0, 0);
  _qbxXmlSecLibResetErrorCallback();
  // xmlsec fills only the first of several template children, so each one
  // is written in an X509Data of its own and its content moved up.
  bool ok = true;
  // With no bit of this mask set there are no template children to fill, so the key is written
  // straight into the root.
  if ((x->features & 0x1f00) == 0) ok = _qbxXmlSecWriteKeyValue(xmlSecOpenSSLKeyDataX509Id, x->key, root) >= 0;
  for (const auto& child : kChildren) {
    if (!ok || !(x->features & child.bit)) continue;
    xmlNodePtr one = xmlNewChild(root, root->ns, xmlSecNodeX509Data, nullptr);
    // The empty child is the template that tells the writer which item to produce. With the
    // certificate and SKI bits set, two passes leave X509Certificate and then X509SKI under the
    // root.
    ok = one != nullptr && xmlNewChild(one, root->ns, BAD_CAST child.name, nullptr) != nullptr &&
         _qbxXmlSecWriteKeyValue(xmlSecOpenSSLKeyDataX509Id, x->key, one) >= 0;
    if (one == nullptr) break;
    for (xmlNodePtr c = one->children, next; c != nullptr; c = next) {
      // Unlinking clears c->next, so the successor is fetched first. Elements move up to the root;
      // other nodes, such as line breaks, are freed.
      next = c->next;
      xmlUnlinkNode(c);
      if (c->type == XML_ELEMENT_NODE)
        xmlAddChild(root, c);
      else
        xmlFreeNode(c);
    }
    xmlUnlinkNode(one);
    xmlFreeNode(one);
  }
  if (!ok) {
    qbxXmlDocRelease(doc);
    return nullptr;
  }
  _qbxXmlSecRebindNamespaces(doc, root);
  return doc;
}

// A wrong element is refused before the old key is dropped; a failure after that leaves the object
// without a key.
int qbxXmlX509LoadFromNode(QbxXmlX509* x, xmlNodePtr element) {
  QBX_XMLSEC_REQUIRE(x != nullptr && element != nullptr, 0);
  if (!xmlSecCheckNodeName(element, xmlSecNodeX509Data, xmlSecDSigNs)) {
    fail("No X509Data node found");
    return 0;
  }
  clear(x);
  // These settings make an empty X509Data or an unknown child fail the read instead of being
  // passed over, and they must be in place before xmlSecKeyDataXmlRead runs.
  _qbxXmlSecSetKeyContext(nullptr, xmlSecKeyDataTypePublic, xmlSecKeyUsageAny, 0,
                          XMLSEC_KEYINFO_FLAGS_X509DATA_STOP_ON_UNKNOWN_CHILD |
                              XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS |
                              XMLSEC_KEYINFO_FLAGS_X509DATA_STOP_ON_UNKNOWN_CERT |
                              XMLSEC_KEYINFO_FLAGS_STOP_ON_EMPTY_NODE,
                          0);
  xmlSecKeyPtr key = xmlSecKeyCreate();
  if (key == nullptr) return 0;
  _qbxXmlSecLibResetErrorCallback();
  if (xmlSecKeyDataXmlRead(xmlSecOpenSSLKeyDataX509Id, key, element, _qbxXmlSecKeyInfoContext()) < 0) {
    xmlSecKeyDestroy(key);
    return 0;
  }
  x->key = key;
  // The bits that describe the content are rebuilt from the children found, so a later save writes
  // the same kinds of child; the remaining bits keep their values.
  int features = x->features & ~0x1f00 & ~(QBX_KEYINFO_RM_X509DATA | QBX_KEYINFO_RM_RAWX509CERT);
  for (xmlNodePtr c = xmlSecGetNextElementNode(element->children); c; c = xmlSecGetNextElementNode(c->next))
    for (const auto& child : kChildren)
      if (xmlSecCheckNodeName(c, BAD_CAST child.name, xmlSecDSigNs)) features |= child.bit;
  x->features = features;
  return 1;
}

// The permanent type makes the certificate available for building chains without making it a trust
// anchor, which the trusted type below does.
int QbxXmlCryptoManagerAddApplicationCertificate(QbxXmlX509* x) {
  return addCertificate(x, xmlSecKeyDataTypePermanent);
}

int QbxXmlCryptoManagerAddApplicationTrustedCertificate(QbxXmlX509* x) {
  return addCertificate(x, xmlSecKeyDataTypeTrusted);
}

// The manager receives a duplicate, so the caller keeps its own key. The key must have a name not
// yet found in the manager, since keys are looked up by name.
int QbxXmlCryptoManagerAddApplicationKey(QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, 0);
  if (key->key == nullptr) {
    fail("Empty Key");
    return 0;
  }
  if (!qbxxmlsec::underived(key)) return 0;
  const xmlChar* name = xmlSecKeyGetName(key->key);
  if (name == nullptr) {
    fail("No key name");
    return 0;
  }
  _qbxXmlSecSetKeyContext(key->keyData, xmlSecKeyDataTypeAny, xmlSecKeyUsageAny, 0, 0, 0);
  xmlSecKeyPtr found = xmlSecKeysMngrFindKey(_qbxXmlSecKeysManager(), name, _qbxXmlSecKeyInfoContext());
  if (found != nullptr) {
    // The lookup hands back a key that the caller owns, so it is destroyed even though only its
    // existence matters.
    xmlSecKeyDestroy(found);
    fail("Key with same name already exist");
    return 0;
  }
  xmlSecKeyPtr dup = xmlSecKeyDuplicate(key->key);
  if (dup == nullptr) return 0;
  _qbxXmlSecLibResetErrorCallback();
  if (xmlSecOpenSSLAppDefaultKeysMngrAdoptKey(_qbxXmlSecKeysManager(), dup) < 0) {
    // The manager takes the duplicate over only on success, so after a failure it is freed here.
    xmlSecKeyDestroy(dup);
    return 0;
  }
  return 1;
}

}  // extern "C"
