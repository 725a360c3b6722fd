// XML security start and stop, algorithm tables and errors: the counted
// start of xmlsec with its OpenSSL back end, one keys manager and one
// key-information context for the process, the element prefixes, the
// tables from algorithm identifiers to numbers and classes, the key-type
// rule and the KeyInfo template builder.
//
// Design. Everything process-wide lives in one record (`sec`) created by the
// first start and torn down by the matching last stop. The algorithm
// registry is a single table of rows (identifier, class getter, usage, key
// data getter, size); lookups in both directions and the key-data helpers
// read that one table, so the registry cannot disagree with itself. xmlsec's
// own canonicalisation and enveloped-signature transforms are replaced in
// its transform list at start by the layer's (QbxXmlSecApiTransforms.cpp).
#include "QbxXmlSecApi.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <xmlsec/base64.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmltree.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "impl/Qbx_Security.h"

namespace {

// Starts xmlsec with OpenSSL once per process, counts further starts, and translates between
// algorithm identifiers, numbers, xmlsec classes and key data. The first _qbxXmlSecInitialize
// fills this record, the small getters at the end lend out its pointers, and the last
// _qbxXmlSecTerminate destroys what they point to. Number lookups use the plain string tables,
// while class and key questions go through kRegistry by way of rowOf. The record has no lock, and
// its key-information context is shared by all users, so starts, stops and context changes must
// not overlap.
struct SecState {
  int count = 0;
  xmlChar* signaturePrefix = nullptr;
  xmlChar* encryptionPrefix = nullptr;
  xmlSecKeysMngrPtr manager = nullptr;
  xmlSecKeyInfoCtxPtr keyInfo = nullptr;
  xmlSecGetKeyCallback defaultLookup = nullptr;
  QbxXmlPasswordCallback password = nullptr;
} sec;

// The verification policy outlives starts and stops: it is a setting.
unsigned int policy = 0;

// Adjacent literals are joined at compile time, so DSIG "sha1" is one string ending in
// "/2000/09/xmldsig#sha1".
#define W3 "http://www.w3.org"
#define DSIG W3 "/2000/09/xmldsig#"
#define DSIGMORE W3 "/2001/04/xmldsig-more#"
#define XENC W3 "/2001/04/xmlenc#"

// The index is the number callers see, so entries must keep their places and new ones go at the
// end; enveloped-signature, for instance, is 6. Entry 0 is null because 0 is the answer for an
// unknown identifier.
const char* const kTransforms[] = {
    nullptr,
    DSIG "base64",
    W3 "/TR/2001/REC-xml-c14n-20010315",
    W3 "/TR/2001/REC-xml-c14n-20010315#WithComments",
    W3 "/2001/10/xml-exc-c14n#",
    W3 "/2001/10/xml-exc-c14n#WithComments",
    DSIG "enveloped-signature",
    W3 "/TR/1999/REC-xpath-19991116",
    W3 "/2002/06/xmldsig-filter2",
};
// Entry 3 is a gap that keeps sha1 at 4 and sha512 at 8; number 3 gives a null identifier, and no
// identifier gives 3.
const char* const kDigests[] = {
    nullptr,          DSIGMORE "md5", XENC "ripemd160", nullptr,         DSIG "sha1",
    DSIGMORE "sha224", XENC "sha256",  DSIGMORE "sha384", XENC "sha512",
};
const char* const kEncryptions[] = {nullptr, XENC "aes128-cbc", XENC "aes192-cbc", XENC "aes256-cbc",
                                    XENC "tripledes-cbc"};
// Entry 1 has no identifier on purpose: qbxXmlEncryptionRetrieveKeyEncryptionMethodFromURL returns
// 1 for a null identifier. Real algorithms start at 2.
const char* const kKeyEncryptions[] = {nullptr,           nullptr,           XENC "kw-aes128", XENC "kw-aes192",
                                       XENC "kw-aes256",  XENC "kw-tripledes", XENC "rsa-1_5",
                                       XENC "rsa-oaep-mgf1p"};
const char kPSha1[] = "http://schemas.xmlsoap.org/ws/2005/02/sc/dk/p_sha1";
const char kDHKeyValue[] = XENC "DHKeyValue";

// Taking the table by reference lets N be deduced, so the bound follows the table when it grows.
// The comparison is exact and case-sensitive, and null gaps are skipped before strcmp.
template <size_t N>
int numberOf(const char* const (&table)[N], const xmlChar* url) {
  if (url == nullptr) return 0;
  for (size_t i = 0; i < N; ++i)
    if (table[i] && std::strcmp(table[i], reinterpret_cast<const char*>(url)) == 0) return static_cast<int>(i);
  return 0;
}

template <size_t N>
const xmlChar* urlOf(const char* const (&table)[N], int number) {
  // The sign is tested before the cast, since a negative int would turn into a huge size_t. With
  // the five entries of kEncryptions, 4 gives tripledes-cbc and 5 gives null.
  if (number < 0 || static_cast<size_t>(number) >= N) return nullptr;
  return BAD_CAST table[number];
}

// Wraps the macro in a function so that the DH row can hold a getter like the other rows.
xmlSecTransformId dhClass() { return QBX_XMLSEC_DH_CLASS; }

// The algorithm registry, in lookup order.
struct Row {
  const char* url;
  // A getter, not the class itself: its address is a constant, and xmlsec is asked only at lookup
  // time.
  xmlSecTransformId (*klass)();
  QbxXmlKeyUsage usage;
  xmlSecKeyDataId (*keyData)();
  unsigned int bits;  // 0: from the key
};
// A nonzero size also marks a row as symmetric with a fixed key length, and the key helpers below
// depend on that. Triple DES has 192 because its three 64-bit keys are counted with their parity
// bits. HMAC stays at 0, as its key may have any length, and is therefore recognised by its key
// data instead.
const Row kRegistry[] = {
    {DSIG "dsa-sha1", xmlSecOpenSSLTransformDsaSha1GetKlass, QbxSignature, xmlSecOpenSSLKeyDataDsaGetKlass, 0},
    {DSIG "rsa-sha1", xmlSecOpenSSLTransformRsaSha1GetKlass, QbxSignature, xmlSecOpenSSLKeyDataRsaGetKlass, 0},
    {DSIG "hmac-sha1", xmlSecOpenSSLTransformHmacSha1GetKlass, QbxSignature, xmlSecOpenSSLKeyDataHmacGetKlass, 0},
    {XENC "aes128-cbc", xmlSecOpenSSLTransformAes128CbcGetKlass, QbxDataEncryption, xmlSecOpenSSLKeyDataAesGetKlass,
     128},
    {XENC "aes192-cbc", xmlSecOpenSSLTransformAes192CbcGetKlass, QbxDataEncryption, xmlSecOpenSSLKeyDataAesGetKlass,
     192},
    {XENC "aes256-cbc", xmlSecOpenSSLTransformAes256CbcGetKlass, QbxDataEncryption, xmlSecOpenSSLKeyDataAesGetKlass,
     256},
    {XENC "tripledes-cbc", xmlSecOpenSSLTransformDes3CbcGetKlass, QbxDataEncryption, xmlSecOpenSSLKeyDataDesGetKlass,
     192},
    {XENC "kw-aes128", xmlSecOpenSSLTransformKWAes128GetKlass, QbxKeyEncryption, xmlSecOpenSSLKeyDataAesGetKlass, 128},
    {XENC "kw-aes192", xmlSecOpenSSLTransformKWAes192GetKlass, QbxKeyEncryption, xmlSecOpenSSLKeyDataAesGetKlass, 192},
    {XENC "kw-aes256", xmlSecOpenSSLTransformKWAes256GetKlass, QbxKeyEncryption, xmlSecOpenSSLKeyDataAesGetKlass, 256},
    {XENC "kw-tripledes", xmlSecOpenSSLTransformKWDes3GetKlass, QbxKeyEncryption, xmlSecOpenSSLKeyDataDesGetKlass,
     192},
    {XENC "rsa-1_5", xmlSecOpenSSLTransformRsaPkcs1GetKlass, QbxKeyEncryption, xmlSecOpenSSLKeyDataRsaGetKlass, 0},
    {XENC "rsa-oaep-mgf1p", xmlSecOpenSSLTransformRsaOaepGetKlass, QbxKeyEncryption, xmlSecOpenSSLKeyDataRsaGetKlass,
     0},
    {kDHKeyValue, dhClass, QbxKeyAgreement, _qbxXmlSecDHKeyData, 0},
    {DSIGMORE "rsa-sha256", xmlSecOpenSSLTransformRsaSha256GetKlass, QbxSignature, xmlSecOpenSSLKeyDataRsaGetKlass, 0},
    {DSIGMORE "hmac-sha256", xmlSecOpenSSLTransformHmacSha256GetKlass, QbxSignature, xmlSecOpenSSLKeyDataHmacGetKlass,
     0},
    {DSIGMORE "rsa-sha384", xmlSecOpenSSLTransformRsaSha384GetKlass, QbxSignature, xmlSecOpenSSLKeyDataRsaGetKlass, 0},
    {DSIGMORE "hmac-sha384", xmlSecOpenSSLTransformHmacSha384GetKlass, QbxSignature, xmlSecOpenSSLKeyDataHmacGetKlass,
     0},
    {DSIGMORE "rsa-sha512", xmlSecOpenSSLTransformRsaSha512GetKlass, QbxSignature, xmlSecOpenSSLKeyDataRsaGetKlass, 0},
    {DSIGMORE "hmac-sha512", xmlSecOpenSSLTransformHmacSha512GetKlass, QbxSignature, xmlSecOpenSSLKeyDataHmacGetKlass,
     0},
};

const Row* rowOf(xmlSecTransformId klass) {
  // Without this test a null class would match a row whose getter returns null.
  if (klass == nullptr) return nullptr;
  for (const Row& r : kRegistry)
    if (r.klass() == klass) return &r;
  return nullptr;
}

// A prefix setting: NULL or empty gives the default, "<none>" no prefix.
xmlChar* prefixOf(const char* setting, const char* fallback) {
  if (setting == nullptr || setting[0] == 0) return xmlStrdup(BAD_CAST fallback);
  if (xmlStrcasecmp(BAD_CAST setting, BAD_CAST "<none>") == 0) return nullptr;
  // Both this copy and the xmlStrdup above belong to sec and are released in freePrefixes.
  return qbxXmlCreateXmlString(setting);
}

// Resets the pointers as well, because both a start and a tear-down call it and may find the
// prefixes already released.
void freePrefixes() {
  if (sec.signaturePrefix) xmlFree(sec.signaturePrefix);
  if (sec.encryptionPrefix) xmlFree(sec.encryptionPrefix);
  sec.signaturePrefix = sec.encryptionPrefix = nullptr;
}

// Loads each certificate of a ";"-separated list; the failing name becomes
// the last error.
bool loadCertificates(const char* list, xmlSecKeyDataType type) {
  if (list == nullptr) return true;
  std::string names(list);
  size_t start = 0;
  // For "a.pem;;b.pem" (12 characters) start takes the values 0, 6, 7 and 13: the first name, an
  // empty piece that is skipped, the second name, and the end. A trailing ";" likewise yields only
  // an empty piece.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    // A file that cannot be opened is refused before xmlsec sees it (its
    // reader leaks the file object on that path).
    bool readable = access(name.c_str(), R_OK) == 0;
    // Stops at the first name that fails. Certificates loaded before it stay in the manager until
    // the caller tears everything down.
    if (!readable || xmlSecOpenSSLAppKeysMngrCertLoad(sec.manager, name.c_str(), xmlSecKeyDataFormatPem, type) < 0) {
      _qbxXmlSecLibSetLastErrorMsg(name.c_str(), nullptr);
      return false;
    }
  }
  return true;
}

// Runs in the reverse order of the start: the OpenSSL back end, its application layer, then the
// xmlsec core.
void stopLibraries() {
  xmlSecOpenSSLShutdown();
  xmlSecOpenSSLAppShutdown();
  xmlSecShutdown();
}

// The key-information context was created on the manager, so it goes first, and both go before the
// libraries whose code destroys them. The null tests let a half-finished start use this too. The
// count is left to the caller.
void tearDown() {
  if (sec.keyInfo) xmlSecKeyInfoCtxDestroy(sec.keyInfo);
  if (sec.manager) xmlSecKeysMngrDestroy(sec.manager);
  sec.keyInfo = nullptr;
  sec.manager = nullptr;
  sec.defaultLookup = nullptr;
  sec.password = nullptr;
  freePrefixes();
  stopLibraries();
  Qbx_CryptoTerminate();
}

}  // namespace

extern "C" {

int _qbxXmlSecInitialize(xmlSecErrorsCallback errors, const char* trustedList, const char* untrustedList,
                         const char* signaturePrefix, const char* encryptionPrefix,
                         QbxXmlPasswordCallback passwordCallback) {
  // A further start only counts; its arguments are ignored. If the first start sets the prefix
  // "ds" and a second asks for "sig", the prefix stays "ds" and two stops are needed.
  if (sec.count != 0) {
    sec.count++;
    return 1;
  }
  // A start that failed before the manager was created leaves its prefixes behind, and they are
  // released here.
  freePrefixes();
  sec.signaturePrefix = prefixOf(signaturePrefix, "dsig");
  sec.encryptionPrefix = prefixOf(encryptionPrefix, "xenc");
  Qbx_CryptoInitialize();
  // Set before xmlSecInit so that messages from the start itself already reach the callback.
  if (errors) xmlSecErrorsSetCallback(errors);
  if (xmlSecInit() < 0) {
    Qbx_CryptoTerminate();
    return 0;
  }
  // Needs a loaded xmlsec that is ABI compatible with 1.2.32. Each failure branch from here on
  // undoes just the steps that have succeeded so far, in reverse.
  if (xmlSecCheckVersionExt(1, 2, 32, xmlSecCheckVersionABICompatible) != 1 || xmlSecOpenSSLAppInit(nullptr) < 0) {
    xmlSecShutdown();
    Qbx_CryptoTerminate();
    return 0;
  }
  if (xmlSecOpenSSLInit() < 0) {
    xmlSecOpenSSLAppShutdown();
    xmlSecShutdown();
    Qbx_CryptoTerminate();
    return 0;
  }
  // Set again because xmlSecOpenSSLInit installs a default error callback of its own over the
  // first one.
  if (errors) xmlSecErrorsSetCallback(errors);
  if (!_qbxXmlSecRegisterTransforms() || xmlSecKeyDataIdsRegister(_qbxXmlSecDHKeyData()) < 0) {
    stopLibraries();
    Qbx_CryptoTerminate();
    return 0;
  }
  // A line size of 0 makes xmlsec write base64 without line breaks.
  xmlSecBase64SetDefaultLineSize(0);
  sec.password = passwordCallback;
  sec.manager = xmlSecKeysMngrCreate();
  // From this point a failure goes through tearDown, since the manager may exist and would leak if
  // only the libraries were stopped.
  if (sec.manager == nullptr || xmlSecOpenSSLAppDefaultKeysMngrInit(sec.manager) < 0 ||
      (sec.keyInfo = xmlSecKeyInfoCtxCreate(sec.manager)) == nullptr) {
    tearDown();
    return 0;
  }
  // Read after the default initialisation, which is what fills getKey; earlier it would be null.
  sec.defaultLookup = sec.manager->getKey;
  // A list that cannot be loaded fails the start; everything started is
  // taken down again, so that a later start begins afresh.
  if (!loadCertificates(trustedList, xmlSecKeyDataTypeTrusted) ||
      !loadCertificates(untrustedList, xmlSecKeyDataTypePermanent)) {
    tearDown();
    return 0;
  }
  // Set last, so the count stays 0 until the whole start has succeeded and a failed start needs no
  // matching stop.
  sec.count = 1;
  return 1;
}

void _qbxXmlSecTerminate(void) {
  // A stop without a start is ignored. With two starts the first stop takes the count from 2 to 1
  // and returns; the second reaches 0 and tears down.
  if (sec.count == 0 || --sec.count > 0) return;
  tearDown();
}

// Returns the number of open starts, not just 0 or 1, so test it against zero.
int qbxXmlSecIsDynamicCryptoLibLoaded(void) { return sec.count; }

// Bits outside the four known ones are dropped. The previous value is returned so that a caller
// can change the policy for a while and put it back.
unsigned int qbxXmlSecSetPolicy(unsigned int bits) {
  unsigned int previous = policy;
  policy = bits & (QBX_XMLSEC_ALLOW_KEYVALUE | QBX_XMLSEC_ALLOW_REMOTE_URIS | QBX_XMLSEC_ALLOW_MD5 |
                   QBX_XMLSEC_ALLOW_XSLT);
  return previous;
}

unsigned int qbxXmlSecGetPolicy(void) { return policy; }

// Has its own list because kRegistry holds no MD5 rows. It only classifies; the policy is not
// consulted here.
int _qbxXmlSecIsMD5Algorithm(const xmlChar* href) {
  static const char* const md5[] = {DSIGMORE "md5", DSIGMORE "rsa-md5", DSIGMORE "hmac-md5"};
  if (href == nullptr) return 0;
  for (const char* m : md5)
    if (std::strcmp(m, reinterpret_cast<const char*>(href)) == 0) return 1;
  return 0;
}

const char* qbxXmlSecGetLastErrorMsg(void) {
  const char* text = _qbxXmlSecLibGetLastErrorMsg();
  return text ? text : "";
}

int qbxXmlSignatureRetrieveTransformMethodFromURL(const xmlChar* url) { return numberOf(kTransforms, url); }
const xmlChar* qbxXmlSignatureRetrieveTransformMethod(int method) { return urlOf(kTransforms, method); }
int qbxXmlSignatureRetrieveDigestMethodFromURL(const xmlChar* url) { return numberOf(kDigests, url); }
const xmlChar* qbxXmlSignatureRetrieveDigestMethod(int method) { return urlOf(kDigests, method); }
int qbxXmlEncryptionRetrieveEncryptionMethodFromURL(const xmlChar* url) { return numberOf(kEncryptions, url); }
const xmlChar* qbxXmlEncryptionRetrieveEncryptionMethod(int method) { return urlOf(kEncryptions, method); }

// A missing identifier gives 1 and an unknown one gives 0, so the two cases stay distinguishable.
int qbxXmlEncryptionRetrieveKeyEncryptionMethodFromURL(const xmlChar* url) {
  return url == nullptr ? 1 : numberOf(kKeyEncryptions, url);
}

const xmlChar* qbxXmlEncryptionRetrieveKeyEncryptionMethod(int method) { return urlOf(kKeyEncryptions, method); }

int qbxXmlDeriveKeyMethodFromURL(const xmlChar* url) {
  return url != nullptr && std::strcmp(reinterpret_cast<const char*>(url), kPSha1) == 0 ? 1 : 0;
}

// usage is written only on success, so on a null result the caller's variable keeps its old value.
xmlSecTransformId _qbxXmlSecAlgorithmFromURL(const xmlChar* url, QbxXmlKeyUsage* usage) {
  if (url == nullptr) return nullptr;
  for (const Row& r : kRegistry) {
    if (std::strcmp(r.url, reinterpret_cast<const char*>(url)) != 0) continue;
    xmlSecTransformId klass = r.klass();
    if (klass == nullptr) continue;
    if (usage) *usage = r.usage;
    return klass;
  }
  return nullptr;
}

const xmlChar* _qbxXmlSecAlgorithmURL(xmlSecTransformId algorithm) {
  const Row* r = rowOf(algorithm);
  // The result points at a string literal, so it stays valid across stops and must not be freed.
  return r ? BAD_CAST r->url : nullptr;
}

// The order of the tests matters. HMAC rows have size 0 and would otherwise be handled as
// asymmetric, so they are picked out first; rows with a size are then symmetric, whatever the key.
// For RSA, DSA and DH the key itself decides, and with no key given the answer is public.
QbxXmlKeyType _qbxXmlSecKeyTypeOf(xmlSecTransformId algorithm, xmlSecKeyPtr key) {
  const Row* r = rowOf(algorithm);
  if (r == nullptr) return QbxKeyTypeNone;
  xmlSecKeyDataId data = r->keyData();
  if (data == xmlSecOpenSSLKeyDataHmacGetKlass()) return QbxKeyTypeHmac;
  if (r->bits != 0) return QbxKeyTypeSymmetric;
  if (key == nullptr) return QbxKeyTypePublic;
  // RSA and DSA: PRIVATE only when the value holds the private exponent or
  // key. xmlsec's own answer counts a key read from RSAKeyValue as private.
  xmlSecKeyDataPtr value = xmlSecKeyGetValue(key);
  if (value && (value->id == xmlSecOpenSSLKeyDataRsaGetKlass() || value->id == xmlSecOpenSSLKeyDataDsaGetKlass())) {
    EVP_PKEY* pkey = xmlSecOpenSSLEvpKeyDataGetEvp(value);
    if (pkey == nullptr) return QbxKeyTypeNone;
    BIGNUM* secret = nullptr;
    const char* name = value->id == xmlSecOpenSSLKeyDataRsaGetKlass() ? OSSL_PKEY_PARAM_RSA_D : OSSL_PKEY_PARAM_PRIV_KEY;
    // With secret null on entry, OpenSSL allocates the number and the caller owns it. A key
    // without the private part makes the call fail, which counts as public.
    int isPrivate = EVP_PKEY_get_bn_param(pkey, name, &secret) && secret && !BN_is_zero(secret);
    // Wipes the private number before releasing it, and accepts null when nothing was fetched.
    BN_clear_free(secret);
    return isPrivate ? QbxKeyTypePrivate : QbxKeyTypePublic;
  }
  // Reached when the key's value is neither RSA nor DSA, as with a DH key; here xmlsec's own type
  // bits decide, private before public.
  xmlSecKeyDataType type = xmlSecKeyGetType(key);
  if (type & xmlSecKeyDataTypePrivate) return QbxKeyTypePrivate;
  if (type & xmlSecKeyDataTypePublic) return QbxKeyTypePublic;
  return QbxKeyTypeNone;
}

xmlSecKeyDataId _qbxXmlSecSymmetricKeyDataOf(xmlSecTransformId algorithm, unsigned int* bits) {
  const Row* r = rowOf(algorithm);
  bool symmetric = r != nullptr && r->bits != 0;
  // Writes 0 when the algorithm is not symmetric, so a caller that passes bits gets a defined
  // value either way. For kw-aes192 it gets 192 and the AES key data.
  if (bits) *bits = symmetric ? r->bits : 0;
  return symmetric ? r->keyData() : nullptr;
}

xmlSecKeyDataId _qbxXmlSecAsymmetricKeyDataOf(xmlSecTransformId algorithm) {
  const Row* r = rowOf(algorithm);
  if (r == nullptr || r->bits != 0) return nullptr;
  xmlSecKeyDataId data = r->keyData();
  // Size 0 alone does not mean RSA or DSA: HMAC and DH rows also have it, and they give null here.
  return data == xmlSecOpenSSLKeyDataRsaGetKlass() || data == xmlSecOpenSSLKeyDataDsaGetKlass() ? data : nullptr;
}

xmlSecKeyDataId _qbxXmlSecHmacKeyDataOf(xmlSecTransformId algorithm) {
  const Row* r = rowOf(algorithm);
  xmlSecKeyDataId data = r ? r->keyData() : nullptr;
  return data == xmlSecOpenSSLKeyDataHmacGetKlass() ? data : nullptr;
}

// Adds empty template elements under keyInfo for the flags set. A failure returns 0 at once and
// leaves the elements added up to then in place, so the caller has to discard the template.
int _qbxXmlSecFillKeyInfo(unsigned int flags, xmlNodePtr keyInfo, const xmlChar* keyURI, const xmlChar* certURI) {
  // Only the low 16 bits count. If none of them is set the call succeeds without touching keyInfo,
  // which may then be null.
  flags &= 0xffff;
  if (flags == 0) return 1;
  if (keyInfo == nullptr) {
    _qbxXmlSecLibSetLastErrorMsg("Invalid argument", "keyInfo!=NULL");
    return 0;
  }
  if ((flags & QBX_KEYINFO_KEYNAME) && !xmlSecTmplKeyInfoAddKeyName(keyInfo, nullptr)) return 0;
  if ((flags & QBX_KEYINFO_KEYVALUE) && !xmlSecTmplKeyInfoAddKeyValue(keyInfo)) return 0;
  // At most one certificate retrieval method is added; with both flags set, the raw certificate
  // wins over X509Data.
  const char* certType = (flags & QBX_KEYINFO_RM_RAWX509CERT) ? DSIG "rawX509Certificate"
                         : (flags & QBX_KEYINFO_RM_X509DATA)  ? DSIG "X509Data"
                                                              : nullptr;
  if (certType && !xmlSecTmplKeyInfoAddRetrievalMethod(keyInfo, certURI, BAD_CAST certType)) return 0;
  // Again a single choice, in the order DSA, RSA, encrypted key. It uses keyURI, while the
  // certificate method above uses certURI.
  const char* keyType = (flags & QBX_KEYINFO_RM_DSAKEYVALUE)   ? DSIG "DSAKeyValue"
                        : (flags & QBX_KEYINFO_RM_RSAKEYVALUE) ? DSIG "RSAKeyValue"
                        : (flags & QBX_KEYINFO_RM_ENCRYPTEDKEY) ? XENC "EncryptedKey"
                                                               : nullptr;
  if (keyType && !xmlSecTmplKeyInfoAddRetrievalMethod(keyInfo, keyURI, BAD_CAST keyType)) return 0;
  // The X509 flags share one X509Data element, so it is created once before its children are
  // added.
  if (flags & 0x1f00) {
    xmlNodePtr data = xmlSecTmplKeyInfoAddX509Data(keyInfo);
    if (data == nullptr) return 0;
    if ((flags & QBX_KEYINFO_X509_CERT) && !xmlSecTmplX509DataAddCertificate(data)) return 0;
    if ((flags & QBX_KEYINFO_X509_SUBJECTNAME) && !xmlSecTmplX509DataAddSubjectName(data)) return 0;
    if ((flags & QBX_KEYINFO_X509_ISSUERSERIAL) && !xmlSecTmplX509DataAddIssuerSerial(data)) return 0;
    if ((flags & QBX_KEYINFO_X509_SKI) && !xmlSecTmplX509DataAddSKI(data)) return 0;
    if ((flags & QBX_KEYINFO_X509_CRL) && !xmlSecTmplX509DataAddCRL(data)) return 0;
  }
  return 1;
}

void _qbxXmlSecRebindNamespaces(xmlDocPtr doc, xmlNodePtr element) {
  for (xmlNodePtr n = element; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (n->ns != nullptr && n->ns->href != nullptr) {
      // Swaps the node's namespace for the entry the document's table has for the same prefix and
      // URI. Without such an entry the node keeps the one it has.
      xmlNsPtr own = _qbxXmlDocNSTableLookup(doc, n->ns->prefix, n->ns->href);
      if (own) n->ns = own;
    }
    _qbxXmlSecRebindNamespaces(doc, n->children);
    if (n == element) break;
  }
}

// Copies the declarations in scope at node into a list the caller owns. The old list is freed
// first, so the holder must start as null or as a list from an earlier call.
void _qbxXmlSecCaptureNamespaces(xmlNsPtr* holder, xmlNodePtr node) {
  if (holder == nullptr) return;
  if (*holder) xmlFreeNsList(*holder);
  *holder = nullptr;
  xmlNsPtr* tail = holder;
  // Walks from node towards the root, so inner declarations come first: if both node and its
  // parent declare prefix a, a search from the head meets the inner one. The walk ends at the
  // document node, which is not an element.
  for (xmlNodePtr n = node; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) {
    for (xmlNsPtr ns = n->nsDef; ns != nullptr; ns = ns->next) {
      // Created without an element, so the copy is independent of the tree and survives its
      // release.
      xmlNsPtr copy = xmlNewNs(nullptr, ns->href, ns->prefix);
      if (copy == nullptr) return;
      *tail = copy;
      // tail points at the link to fill next, which keeps the order without a special case for the
      // first entry.
      tail = &copy->next;
    }
  }
}

}  // extern "C"

namespace {

// n counts from 0 and only over siblings of that name in the XML Signature namespace. Among
// Reference, text, Reference, n = 1 gives the third node. A negative n or one past the last match
// gives null.
xmlNodePtr nthNamed(xmlNodePtr first, int n, const char* name) {
  for (xmlNodePtr cur = first; cur != nullptr; cur = cur->next) {
    if (!xmlSecCheckNodeName(cur, BAD_CAST name, xmlSecDSigNs)) continue;
    if (n-- == 0) return cur;
  }
  return nullptr;
}

}  // namespace

extern "C" {

xmlNodePtr _qbxXmlSecFindReference(xmlNodePtr first, int n) { return nthNamed(first, n, "Reference"); }
xmlNodePtr _qbxXmlSecFindObject(xmlNodePtr first, int n) { return nthNamed(first, n, "Object"); }

// Looks only at direct children of the reference; a null reference gives null, so a failed
// _qbxXmlSecFindReference can be passed straight in.
xmlNodePtr _qbxXmlSecFindTransforms(xmlNodePtr reference) {
  return reference ? xmlSecFindChild(reference, xmlSecNodeTransforms, xmlSecDSigNs) : nullptr;
}

const xmlChar* _qbxXmlSecSignaturePrefix(void) { return sec.signaturePrefix; }
const xmlChar* _qbxXmlSecEncryptionPrefix(void) { return sec.encryptionPrefix; }
xmlSecKeysMngrPtr _qbxXmlSecKeysManager(void) { return sec.manager; }
xmlSecKeyInfoCtxPtr _qbxXmlSecKeyInfoContext(void) { return sec.keyInfo; }
QbxXmlPasswordCallback _qbxXmlSecPasswordCallback(void) { return sec.password; }
xmlSecGetKeyCallback _qbxXmlSecDefaultKeyLookup(void) { return sec.defaultLookup; }

// Writes the key request into the one shared context, where it stays until the next call, so set
// it right before each use. Mode 0 reads KeyInfo and any other value writes it. Before a start
// there is no context and the call does nothing.
void _qbxXmlSecSetKeyContext(xmlSecKeyDataId keyData, xmlSecKeyDataType type, xmlSecKeyUsage usage, int mode,
                             unsigned int flags, unsigned int flags2) {
  xmlSecKeyInfoCtxPtr ctx = sec.keyInfo;
  if (ctx == nullptr) return;
  ctx->keyReq.keyId = keyData;
  ctx->keyReq.keyType = type;
  ctx->keyReq.keyUsage = usage;
  ctx->mode = mode == 0 ? xmlSecKeyInfoModeRead : xmlSecKeyInfoModeWrite;
  ctx->flags = flags;
  ctx->flags2 = flags2;
}

}  // extern "C"
