// Crypto keys of the XML security layer: the key record for one algorithm,
// its loads and saves in every form, generation, comparison, thumbprint and
// P_SHA1 derivation.
//
// Design. A key record holds one xmlsec key (or none while empty) beside
// the algorithm it was made for. Two binary forms of a value are used by the
// string forms, the thumbprint and the comparison: raw bytes for symmetric
// and HMAC keys; for RSA and DSA the DER private-key form (PKCS#1
// RSAPrivateKey, the DSA private-key structure) or the DER
// SubjectPublicKeyInfo. xmlsec reads and writes neither for RSA or DSA, so
// they go straight through OpenSSL's d2i/i2d and the value is handed to
// xmlsec as an EVP key. The XKMS RSAKeyPair element is read and written
// here too, for the same reason. Every refusal leaves a text for
// qbxXmlSecGetLastErrorMsg; a NULL record is refused with its condition as
// the text rather than ending the process.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <unistd.h>
#include <xmlsec/base64.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/openssl/evp.h>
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

const xmlChar kXkmsNs[] = "http://www.w3.org/2002/03/xkms#";
// Order matters twice: readKeyPair demands the child elements in this sequence, and the index ties
// each name to its OpenSSL parameter in kPairParams. Moving an entry in one table means moving it
// in the other.
const char* const kPairFields[] = {"Modulus", "Exponent", "P", "Q", "DP", "DQ", "InverseQ", "D"};
const char* const kPairParams[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                   OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,
                                   OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
                                   OSSL_PKEY_PARAM_RSA_COEFFICIENT1, OSSL_PKEY_PARAM_RSA_D};

// The smallest RSA or DSA key the layer generates.
constexpr unsigned int kMinAsymmetricBits = 1024;

using qbxxmlsec::fail;

// xmlsec identifies a kind of key data by the address of its class structure, so these ids are
// compared as plain pointers throughout.
xmlSecKeyDataId rsaData() { return xmlSecOpenSSLKeyDataRsaGetKlass(); }
xmlSecKeyDataId dsaData() { return xmlSecOpenSSLKeyDataDsaGetKlass(); }

// These three look at the algorithm rather than at the value, so they also answer for a record
// that is still empty.
bool isDH(const QbxXmlCryptoKey* k) { return k->algorithm == QBX_XMLSEC_DH_CLASS; }
bool isRsaAlgorithm(const QbxXmlCryptoKey* k) { return _qbxXmlSecAsymmetricKeyDataOf(k->algorithm) == rsaData(); }
bool isDsaAlgorithm(const QbxXmlCryptoKey* k) { return _qbxXmlSecAsymmetricKeyDataOf(k->algorithm) == dsaData(); }

// Drops the value and what describes it, but keeps algorithm, usage, name, retrieval method and
// the DERIVED flag. setRaw and the loaders rely on that: they reset first and read the DERIVED
// flag afterwards.
void reset(QbxXmlCryptoKey* k) {
  if (k->key) xmlSecKeyDestroy(k->key);
  k->key = nullptr;
  k->flags &= ~QBX_KEY_FLAG_KEYVALUE;
  k->keyData = nullptr;
  k->size = 0;
}

// Installs a value: the record's name goes onto it.
void adopt(QbxXmlCryptoKey* k, xmlSecKeyPtr value) {
  // The inequality test matters when the value is the one already held: destroying it here would
  // leave the record with a dangling pointer.
  if (k->key && k->key != value) xmlSecKeyDestroy(k->key);
  k->key = value;
  // xmlsec keeps its own copy of the name, so the record's string and the value's string are freed
  // independently.
  xmlSecKeySetName(value, k->name);
}

// Adopts the value as the key, of that key data and size in bits.
void install(QbxXmlCryptoKey* k, xmlSecKeyPtr value, xmlSecKeyDataId id, unsigned int size) {
  // The size comes from the caller because it isn't always the measured one: setRaw can record the
  // algorithm's nominal size for a secret of another length.
  adopt(k, value);
  k->keyData = id;
  k->size = size;
}

// True when the key holds a value; otherwise the error "No key".
bool hasValue(const QbxXmlCryptoKey* k) {
  // The save and thumbprint functions call this before they ask for a binary form, so an empty
  // record gets its own error text.
  if (k->key != nullptr) return true;
  fail("No key");
  return false;
}

// Measured size in bits; 0 for a null key or one without key data.
unsigned int valueBits(xmlSecKeyPtr value) {
  xmlSecKeyDataPtr data = value ? xmlSecKeyGetValue(value) : nullptr;
  return data ? static_cast<unsigned int>(xmlSecKeyDataGetSize(data)) : 0;
}

// Generates a new value of the key data and exactly that size as the key;
// a value of another size is refused ("Cannot create key of given size").
int generateExact(QbxXmlCryptoKey* k, xmlSecKeyDataId id, unsigned int size, xmlSecKeyDataType type) {
  xmlSecKeyPtr value = xmlSecKeyGenerate(id, size, type);
  if (value == nullptr) return 0;
  // HMAC values consist of whole bytes, so a request for 100 bits can only give 96 or 104 and ends
  // here.
  if (valueBits(value) != size) {
    xmlSecKeyDestroy(value);
    fail("Cannot create key of given size");
    return 0;
  }
  // The old value goes only once the new one has passed the size check, so a failed generation
  // leaves the record as it was.
  reset(k);
  install(k, value, id, size);
  return 1;
}

// The EVP key returned is borrowed from the value and must not be freed by the caller. Null for
// symmetric, HMAC and Diffie-Hellman values, which lets callers use it as a test for RSA or DSA.
EVP_PKEY* evpOf(xmlSecKeyPtr value) {
  xmlSecKeyDataPtr data = value ? xmlSecKeyGetValue(value) : nullptr;
  return data && (data->id == rsaData() || data->id == dsaData()) ? xmlSecOpenSSLEvpKeyDataGetEvp(data) : nullptr;
}

// A new xmlsec key holding an EVP key (which it takes over).
xmlSecKeyPtr keyOfEvp(EVP_PKEY* pkey) {
  // A null key passes straight through, so readKeyPair can hand over its result whether or not the
  // build succeeded.
  if (pkey == nullptr) return nullptr;
  xmlSecKeyDataPtr data = xmlSecOpenSSLEvpKeyAdopt(pkey);
  if (data == nullptr) {
    // A failed adoption leaves the EVP key with this function. After a successful one the key data
    // owns it, and destroying the data frees it too.
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  xmlSecKeyPtr key = xmlSecKeyCreate();
  if (key == nullptr || xmlSecKeySetValue(key, data) < 0) {
    if (key) xmlSecKeyDestroy(key);
    // The data still belongs to this function when xmlSecKeySetValue fails, hence the separate
    // destroy beside that of the key.
    xmlSecKeyDataDestroy(data);
    return nullptr;
  }
  return key;
}

// The DER form an OpenSSL writer gives of a key, into out; failure is
// reported with the text given.
bool derOf(int (*i2d)(const EVP_PKEY*, unsigned char**), const EVP_PKEY* pkey, const char* failure, Bytes& out) {
  // Starting from a null pointer makes OpenSSL allocate a buffer of the right length, which has to
  // go back through OPENSSL_free.
  unsigned char* der = nullptr;
  int n = i2d(pkey, &der);
  if (n <= 0) {
    fail(failure);
    return false;
  }
  out.assign(der, der + n);
  OPENSSL_free(der);
  return true;
}

// Diffie-Hellman values: their DER parameters.
bool paramsDer(EVP_PKEY* params, Bytes& out) {
  // Serves both the private and the public binary form: for Diffie-Hellman the two are the same
  // bytes, and paramsFromDer reads them back.
  return derOf(i2d_KeyParams, params, "Cannot write the Diffie-Hellman parameters", out);
}

xmlSecKeyPtr paramsFromDer(const Bytes& bytes) {
  // The d2i functions advance the pointer they are given, so they get a local copy of the start
  // address.
  const unsigned char* p = bytes.data();
  EVP_PKEY* params = d2i_KeyParams(EVP_PKEY_DH, nullptr, &p, static_cast<long>(bytes.size()));
  if (params == nullptr) {
    fail("Invalid Diffie-Hellman parameters");
    return nullptr;
  }
  return _qbxXmlSecDHKeyOf(params);
}

// Binary forms (see Design).
bool privateBinary(const QbxXmlCryptoKey* k, Bytes& out) {
  // Tries the forms in turn: Diffie-Hellman parameters, then the DER private form for RSA and DSA,
  // then raw bytes. A record without a value gives false with no error text, so callers that need
  // one call hasValue first.
  xmlSecKeyDataPtr data = k->key ? xmlSecKeyGetValue(k->key) : nullptr;
  if (data == nullptr) return false;
  if (EVP_PKEY* params = _qbxXmlSecDHGetEvp(k->key)) return paramsDer(params, out);
  if (EVP_PKEY* pkey = evpOf(k->key)) return derOf(i2d_PrivateKey, pkey, "Cannot write the private key form", out);
  // AES, DES and HMAC data keep their value in a plain byte buffer, which is what the buffer call
  // below requires. Other key data must be turned away before it.
  if (!xmlSecKeyDataCheckId(data, xmlSecOpenSSLKeyDataAesGetKlass()) &&
      !xmlSecKeyDataCheckId(data, xmlSecOpenSSLKeyDataDesGetKlass()) &&
      !xmlSecKeyDataCheckId(data, xmlSecOpenSSLKeyDataHmacGetKlass())) {
    fail("Not supported");
    return false;
  }
  xmlSecBufferPtr buffer = xmlSecKeyDataBinaryValueGetBuffer(data);
  if (buffer == nullptr) return false;
  const xmlSecByte* p = xmlSecBufferGetData(buffer);
  out.assign(p, p + xmlSecBufferGetSize(buffer));
  return true;
}

// Needs a value in the record, which its caller checks. A private RSA or DSA key is accepted as
// well: i2d_PUBKEY writes just its public half.
bool publicBinary(const QbxXmlCryptoKey* k, Bytes& out) {
  if (EVP_PKEY* params = _qbxXmlSecDHGetEvp(k->key)) return paramsDer(params, out);
  EVP_PKEY* pkey = evpOf(k->key);
  if (pkey == nullptr) {
    fail("No public key data");
    return false;
  }
  return derOf(i2d_PUBKEY, pkey, "Cannot write the public key form", out);
}

// Meant for an id already known to be RSA or DSA: whatever isn't RSA is answered as DSA.
int evpTypeOf(xmlSecKeyDataId id) { return id == rsaData() ? EVP_PKEY_RSA : EVP_PKEY_DSA; }

// Inverse of privateBinary. The key data id chooses the parser, since the bytes themselves don't
// say whether they are a raw key or a DER structure.
xmlSecKeyPtr fromPrivateBinary(xmlSecKeyDataId id, const Bytes& bytes) {
  if (id == _qbxXmlSecDHKeyData()) return paramsFromDer(bytes);
  if (id == rsaData() || id == dsaData()) {
    const unsigned char* p = bytes.data();
    EVP_PKEY* pkey = d2i_PrivateKey(evpTypeOf(id), nullptr, &p, static_cast<long>(bytes.size()));
    if (pkey == nullptr) {
      fail("Invalid private key data");
      return nullptr;
    }
    return keyOfEvp(pkey);
  }
  return xmlSecKeyReadMemory(id, bytes.data(), static_cast<xmlSecSize>(bytes.size()));
}

xmlSecKeyPtr fromPublicBinary(xmlSecKeyDataId id, const Bytes& bytes) {
  if (id == _qbxXmlSecDHKeyData()) return paramsFromDer(bytes);
  const unsigned char* p = bytes.data();
  EVP_PKEY* pkey = d2i_PUBKEY(nullptr, &p, static_cast<long>(bytes.size()));
  // A SubjectPublicKeyInfo names its own algorithm, so a DSA key parses without error even when
  // the record is for RSA. The type comparison is what refuses it.
  if (pkey == nullptr || EVP_PKEY_get_base_id(pkey) != evpTypeOf(id)) {
    if (pkey) EVP_PKEY_free(pkey);
    fail("Invalid public key data");
    return nullptr;
  }
  return keyOfEvp(pkey);
}

// The column count of 0 gives one unbroken line. The result is null on failure and is otherwise
// released with xmlFree.
xmlChar* base64(const Bytes& bytes) {
  return xmlSecBase64Encode(bytes.data(), static_cast<xmlSecSize>(bytes.size()), 0);
}

bool unbase64(const xmlChar* text, Bytes& out) {
  // Four characters carry three bytes, and the extra 4 covers the rounded-down remainder. The 28
  // characters of a SHA-1 digest reserve 28 / 4 * 3 + 4 = 25 bytes; the decoder reports 20 and the
  // buffer is then cut to that.
  out.resize(static_cast<size_t>(xmlStrlen(text)) / 4 * 3 + 4);
  xmlSecSize n = 0;
  if (xmlSecBase64Decode_ex(text, out.data(), static_cast<xmlSecSize>(out.size()), &n) < 0) return false;
  out.resize(static_cast<size_t>(n));
  return true;
}

// An identifier the algorithm lookup doesn't know gives null before anything is allocated.
QbxXmlCryptoKey* newKey(const xmlChar* identifier) {
  QbxXmlKeyUsage usage = 0;
  xmlSecTransformId algorithm = _qbxXmlSecAlgorithmFromURL(identifier, &usage);
  if (algorithm == nullptr) return nullptr;
  auto* k = static_cast<QbxXmlCryptoKey*>(xmlMalloc(sizeof(QbxXmlCryptoKey)));
  if (k == nullptr) return nullptr;
  // Zeroing gives the empty state the rest of the code expects: no value, name or retrieval
  // method, no flags, size 0. qbxXmlReleaseCryptoKey can therefore take the record at any later
  // point.
  std::memset(k, 0, sizeof *k);
  k->usage = usage;
  k->algorithm = algorithm;
  return k;
}

// Raw key bytes for a symmetric or HMAC key (SetKey, SetBinaryKey, LoadBin).
int setRaw(QbxXmlCryptoKey* k, const Bytes& bytes, bool fromFile) {
  // The old value is dropped before the new bytes are examined, so a refusal leaves the record
  // empty, unlike a refused generation.
  reset(k);
  unsigned int expected = 0;
  xmlSecKeyDataId id = _qbxXmlSecSymmetricKeyDataOf(k->algorithm, &expected);
  bool hmac = false;
  if (id == nullptr) {
    // Symmetric is tried first; HMAC is the fallback and has no fixed length. RSA, DSA and
    // Diffie-Hellman records match neither and are refused.
    id = _qbxXmlSecHmacKeyDataOf(k->algorithm);
    hmac = id != nullptr;
  }
  if (id == nullptr) {
    fail("Not a symmetric or HMAC key");
    return 0;
  }
  bool derived = (k->flags & QBX_KEY_FLAG_DERIVED) != 0;
  unsigned int size = expected;
  if (derived || hmac) {
    // HMAC keys and secrets for derivation may have any length and record it in bits. The
    // exception is a symmetric derivation secret read from a file, which keeps the algorithm's
    // size: with an algorithm of 256 bits, a 20-byte secret records 160 through
    // qbxXmlCryptoKeySetKey but 256 through qbxXmlCryptoKeyLoadBin.
    if (!(fromFile && derived && !hmac)) size = static_cast<unsigned int>(bytes.size()) * 8;
  } else if (bytes.size() * 8 != expected) {
    // A symmetric key that will be used directly must fit exactly: 16 bytes are 128 bits and are
    // refused where the algorithm expects 256.
    fail("Wrong key size");
    return 0;
  }
  xmlSecKeyPtr value = xmlSecKeyReadMemory(id, bytes.data(), static_cast<xmlSecSize>(bytes.size()));
  if (value == nullptr) return 0;
  install(k, value, id, size);
  return 1;
}

// Appends to out, so the caller passes an empty vector. An empty file counts as success with no
// bytes.
bool readFile(const char* file, Bytes& out) {
  FILE* f = std::fopen(file, "rb");
  if (f == nullptr) {
    fail("Unable to open file", file);
    return false;
  }
  unsigned char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart, so a
  // partly read key isn't taken for a whole one.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

int loadKeyFile(QbxXmlCryptoKey* k, const char* file, xmlSecKeyDataFormat format) {
  // From here on any failure leaves the record empty, a wrong file name included.
  reset(k);
  const char* kind = format == xmlSecKeyDataFormatPem ? "PEM" : "DER";
  xmlSecKeyDataId id = _qbxXmlSecAsymmetricKeyDataOf(k->algorithm);
  // Diffie-Hellman is let through without an asymmetric key data id because it takes its own path
  // below.
  if (id == nullptr && !isDH(k)) {
    fail("Not a public/private key");
    return 0;
  }
  if (!qbxxmlsec::readableFile(file)) return 0;
  _qbxXmlSecLibResetErrorCallback();
  if (isDH(k)) {
    // A Diffie-Hellman file supplies parameters, not a key pair. The pair is made from them later
    // by qbxXmlCryptoKeyGenerateKey with size 0.
    xmlSecKeyPtr params = _qbxXmlSecDHLoadParameters(file, format == xmlSecKeyDataFormatPem);
    if (params == nullptr) {
      fail((std::string(kind) + " file doesn't contain Diffie-Hellman parameters").c_str());
      return 0;
    }
    install(k, params, _qbxXmlSecDHKeyData(), valueBits(params));
    return 1;
  }
  // No password is given directly. For an encrypted key the layer's callback is asked, with the
  // file name as its context argument.
  xmlSecKeyPtr value = xmlSecOpenSSLAppKeyLoad(file, format, nullptr,
                                               reinterpret_cast<void*>(_qbxXmlSecPasswordCallback()),
                                               const_cast<char*>(file));
  if (value == nullptr) return 0;
  // The file decides what kind of key comes out, so it is compared with what the record's
  // algorithm needs. A DSA file offered to an RSA record is destroyed here, and the text names the
  // kind that was expected.
  if (xmlSecKeyGetValue(value) == nullptr || xmlSecKeyGetValue(value)->id != id) {
    xmlSecKeyDestroy(value);
    std::string text = std::string(kind) + (id == dsaData() ? " file doesn't contain a DSA key"
                                                            : " file doesn't contain a RSA key");
    fail(text.c_str());
    return 0;
  }
  install(k, value, id, valueBits(value));
  return 1;
}

// The XKMS RSAKeyPair element: eight Base64 big-endian integers.
xmlSecKeyPtr readKeyPair(xmlNodePtr element) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  std::vector<BIGNUM*> numbers;
  bool ok = bld != nullptr;
  // Moves from element to element, so white space and comments between the fields are skipped. A
  // missing field or one out of order stops the read and is named in the error.
  xmlNodePtr cur = xmlSecGetNextElementNode(element->children);
  for (size_t i = 0; ok && i < 8; ++i) {
    if (cur == nullptr || !xmlSecCheckNodeName(cur, BAD_CAST kPairFields[i], kXkmsNs)) {
      fail("Invalid key", kPairFields[i]);
      ok = false;
      break;
    }
    xmlChar* text = xmlNodeGetContent(cur);
    Bytes bytes;
    // An element without content is refused as well, not read as the number zero.
    ok = text != nullptr && unbase64(text, bytes) && !bytes.empty();
    xmlFree(text);
    if (!ok) {
      fail("Invalid key", kPairFields[i]);
      break;
    }
    BIGNUM* bn = BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
    // Stored before the null check so that the one cleanup loop below frees whatever was made;
    // BN_clear_free accepts null. The numbers must also stay alive until OSSL_PARAM_BLD_to_param
    // has run, because the builder only keeps pointers to them.
    numbers.push_back(bn);
    ok = bn != nullptr && OSSL_PARAM_BLD_push_BN(bld, kPairParams[i], bn);
    cur = xmlSecGetNextElementNode(cur->next);
  }
  EVP_PKEY* pkey = nullptr;
  if (ok) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // The free calls below accept null, so a failure at any of these steps can share the same
    // cleanup path.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx) <= 0 ||
        EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params) <= 0) {
      fail("Invalid key");
      pkey = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
  }
  // The clearing variant wipes the memory, since most of these numbers are secret parts of the
  // key.
  for (BIGNUM* bn : numbers) BN_clear_free(bn);
  OSSL_PARAM_BLD_free(bld);
  return keyOfEvp(pkey);
}

// Needs a full private key. An RSA key with just its public half fails when the first prime is
// asked for, after Modulus and Exponent were already added, so the caller has to discard the
// document.
bool writeKeyPair(EVP_PKEY* pkey, xmlNodePtr root, xmlNsPtr ns) {
  for (size_t i = 0; i < 8; ++i) {
    // A null number asks OpenSSL to allocate one, which this loop then owns and clears.
    BIGNUM* bn = nullptr;
    if (!EVP_PKEY_get_bn_param(pkey, kPairParams[i], &bn)) {
      fail("Not a RSA key");
      return false;
    }
    // The shortest big-endian form is written, without a leading zero byte: the exponent 65537
    // becomes the three bytes 01 00 01 and the text AQAB.
    Bytes bytes(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, bytes.data());
    BN_clear_free(bn);
    xmlChar* text = base64(bytes);
    // xmlNewChild interprets entity references in its content; the Base64 alphabet has no
    // ampersand, so the text goes in unchanged.
    xmlNodePtr child = xmlNewChild(root, ns, BAD_CAST kPairFields[i], text);
    xmlFree(text);
    if (child == nullptr) return false;
  }
  return true;
}

// A document of the library whose root is prefix:name in the namespace.
xmlDocPtr newKeyDocument(const xmlChar* nsHref, const xmlChar* prefix, const char* name, xmlNodePtr* root) {
  xmlDocPtr doc = qbxXmlNewDoc();
  if (doc == nullptr) return nullptr;
  *root = xmlNewDocNode(doc, nullptr, BAD_CAST name, nullptr);
  xmlDocSetRootElement(doc, *root);
  // The namespace is declared on the root itself, so the root has to exist first and is bound to
  // it afterwards. The root reaches the caller through the out parameter, and the document is the
  // caller's to release.
  xmlNsPtr ns = xmlNewNs(*root, nsHref, prefix);
  xmlSetNs(*root, ns);
  return doc;
}

// Strips the line feeds that xmlsec puts around Base64 element content.
void trimLineBreaks(xmlNodePtr node) {
  for (xmlNodePtr cur = node->children; cur != nullptr; cur = cur->next) {
    if (cur->type == XML_ELEMENT_NODE) {
      trimLineBreaks(cur);
    } else if (cur->type == XML_TEXT_NODE && cur->content != nullptr) {
      // Works on a copy, because setting the content frees the old string. Line feeds at both ends
      // go and inner ones stay: a text of AQAB between two line feeds becomes AQAB, and a text of
      // nothing but line feeds becomes empty.
      std::string text(reinterpret_cast<const char*>(cur->content));
      size_t b = text.find_first_not_of('\n'), e = text.find_last_not_of('\n');
      text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
      xmlNodeSetContent(cur, BAD_CAST text.c_str());
    }
  }
}

// Loads the key from the document's root element. False with "No root node
// found" when there is none; false with root set when the root holds no key
// the key's algorithm reads, so that the caller names what it missed.
bool loadFromRoot(QbxXmlCryptoKey* key, xmlDocPtr document, xmlNodePtr& root) {
  root = xmlDocGetRootElement(document);
  if (root == nullptr) {
    fail("No root node found");
    return false;
  }
  return qbxXmlCryptoKeyLoadFromNode(key, root) != 0;
}

}  // namespace

extern "C" {

// Writes through the layer's shared key info context, so _qbxXmlSecSetKeyContext has to be called
// beforehand, as qbxXmlCryptoKeySavePublic does.
int _qbxXmlSecWriteKeyValue(xmlSecKeyDataId id, xmlSecKeyPtr key, xmlNodePtr node) {
  // xmlsec's key-value writers refuse a line size of 0 (the layer's setting
  // for Base64 without line breaks): a line longer than any value does the
  // same there, and the line feeds around the values are taken out.
  int saved = xmlSecBase64GetDefaultLineSize();
  xmlSecBase64SetDefaultLineSize(1 << 30);
  int rc = xmlSecKeyDataXmlWrite(id, key, node, _qbxXmlSecKeyInfoContext());
  // The line size is a setting of the xmlsec library as a whole, so it is put back before the
  // result is looked at and a failed write restores it too.
  xmlSecBase64SetDefaultLineSize(saved);
  if (rc >= 0) trimLineBreaks(node);
  return rc;
}

QbxXmlCryptoKey* qbxXmlNewCryptoKey(const xmlChar* identifier) { return newKey(identifier); }

// Makes a record whose future value is a secret, not a usable key. Until qbxXmlCryptoKeyDeriveKey
// clears the flag, keyReady refuses the record. Limited to HMAC and symmetric algorithms, the two
// kinds that derivation can produce.
QbxXmlCryptoKey* qbxXmlNewCryptoDerivedKey(const xmlChar* identifier) {
  xmlSecTransformId algorithm = _qbxXmlSecAlgorithmFromURL(identifier, nullptr);
  QbxXmlKeyType type = _qbxXmlSecKeyTypeOf(algorithm, nullptr);
  if (type != QbxKeyTypeHmac && type != QbxKeyTypeSymmetric) return nullptr;
  QbxXmlCryptoKey* k = newKey(identifier);
  if (k) k->flags |= QBX_KEY_FLAG_DERIVED;
  return k;
}

QbxXmlCryptoKey* _qbxXmlCryptoKeyCopy(const QbxXmlCryptoKey* key) {
  if (key == nullptr) return nullptr;
  auto* k = static_cast<QbxXmlCryptoKey*>(xmlMalloc(sizeof(QbxXmlCryptoKey)));
  if (k == nullptr) return nullptr;
  *k = *key;
  // The structure copy above left both records pointing at the same value and strings. These three
  // lines give the copy its own, without which releasing both records would free them twice.
  k->key = key->key ? xmlSecKeyDuplicate(key->key) : nullptr;
  k->name = key->name ? xmlStrdup(key->name) : nullptr;
  k->retrievalMethod = key->retrievalMethod ? xmlStrdup(key->retrievalMethod) : nullptr;
  if (key->key && k->key == nullptr) {
    // The copy's strings are already its own and its value is null, so the ordinary release works
    // on this half-made record.
    qbxXmlReleaseCryptoKey(k);
    return nullptr;
  }
  return k;
}

// Accepts null and records that were only partly filled. Name and retrieval method are the
// record's own copies, so pointers handed out by their getters end with it.
void qbxXmlReleaseCryptoKey(QbxXmlCryptoKey* key) {
  if (key == nullptr) return;
  if (key->key) xmlSecKeyDestroy(key->key);
  if (key->name) xmlFree(key->name);
  if (key->retrievalMethod) xmlFree(key->retrievalMethod);
  xmlFree(key);
}

const xmlChar* qbxXmlCryptoKeyGetURL(const QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, nullptr);
  return _qbxXmlSecAlgorithmURL(key->algorithm);
}

QbxXmlKeyUsage qbxXmlCryptoKeyGetUsage(const QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, 0);
  return key->usage;
}

// The value is passed along with the algorithm, so the answer can depend on what is loaded; for an
// empty record that argument is null.
QbxXmlKeyType qbxXmlCryptoKeyGetType(const QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, QbxKeyTypeNone);
  return _qbxXmlSecKeyTypeOf(key->algorithm, key->key);
}

// Size in bits, 0 while the record is empty. For a record awaiting derivation it can be the length
// of the secret and not that of the final key.
unsigned int qbxXmlCryptoKeyGetSize(const QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, 0);
  return key->size;
}

int qbxXmlCryptoKeySetKeyName(QbxXmlCryptoKey* key, const xmlChar* name) {
  QBX_XMLSEC_REQUIRE(key != nullptr, 0);
  if (key->name) xmlFree(key->name);
  key->name = name ? xmlStrdup(name) : nullptr;
  // Renames a value that is already present. One installed later gets the name through adopt, so
  // the name may be set before or after loading.
  if (key->key) xmlSecKeySetName(key->key, key->name);
  return 1;
}

// The string stays the record's property and is valid until the name is set again or the record is
// released.
const xmlChar* qbxXmlCryptoKeyGetKeyName(const QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, nullptr);
  return key->name;
}

// Set this after loading or generating: reset clears the flag, so a choice made earlier is lost
// with the old value.
int qbxXmlCryptoKeySetKeyValue(QbxXmlCryptoKey* key, int write) {
  QBX_XMLSEC_REQUIRE(key != nullptr, 0);
  if (write)
    key->flags |= QBX_KEY_FLAG_KEYVALUE;
  else
    key->flags &= ~QBX_KEY_FLAG_KEYVALUE;
  return 1;
}

int qbxXmlCryptoKeyGetKeyValue(const QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, 0);
  return key->flags & QBX_KEY_FLAG_KEYVALUE ? 1 : 0;
}

// Not tied to the value, so it survives loads and generation. keyReady accepts a record that has a
// retrieval method and no value.
int qbxXmlCryptoKeySetRetrievalMethod(QbxXmlCryptoKey* key, const xmlChar* uri) {
  QBX_XMLSEC_REQUIRE(key != nullptr, 0);
  if (key->retrievalMethod) xmlFree(key->retrievalMethod);
  key->retrievalMethod = uri ? xmlStrdup(uri) : nullptr;
  return 1;
}

const xmlChar* qbxXmlCryptoKeyGetRetrievalMethod(const QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, nullptr);
  return key->retrievalMethod;
}

// Null arguments are unequal, even two of them, while two empty records with the same settings are
// equal. Name, retrieval method and the KEYVALUE flag play no part.
int qbxXmlCryptoKeyCompare(const QbxXmlCryptoKey* a, const QbxXmlCryptoKey* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (a->usage != b->usage || a->algorithm != b->algorithm || a->size != b->size ||
      (a->flags & QBX_KEY_FLAG_DERIVED) != (b->flags & QBX_KEY_FLAG_DERIVED))
    return 0;
  if (a->key == nullptr && b->key == nullptr) return 1;
  if (a->key == nullptr || b->key == nullptr) return 0;
  // Settles differences in key type before the costlier step of writing both values out as bytes.
  if (qbxXmlCryptoKeyGetType(a) != qbxXmlCryptoKeyGetType(b)) return 0;
  Bytes x, y;
  if (!privateBinary(a, x) || !privateBinary(b, y)) return 0;
  return x == y ? 1 : 0;
}

// Hashes the same bytes that privateBinary gives for comparison and saving. The 20-byte digest
// becomes 28 Base64 characters, which the caller frees.
xmlChar* qbxXmlCryptoKeyGetSHA1(QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, nullptr);
  if (!hasValue(key)) return nullptr;
  Bytes bytes;
  if (!privateBinary(key, bytes)) return nullptr;
  Bytes digest(20);
  if (!Qbx_CryptoSHA1(bytes.data(), static_cast<int>(bytes.size()), digest.data())) {
    fail(Qbx_CryptoGetLastError());
    return nullptr;
  }
  return base64(digest);
}

// Replaces the secret in the record with the derived key, so the secret is gone afterwards. To
// take several keys from one secret at different offsets, copy the record first. Offset and length
// count bytes.
int qbxXmlCryptoKeyDeriveKey(QbxXmlCryptoKey* key, int method, const unsigned char* seed, int seedLength, int offset,
                             int length) {
  QBX_XMLSEC_REQUIRE(key != nullptr && key->key != nullptr, 0);
  QBX_XMLSEC_REQUIRE(seed != nullptr || seedLength == 0, 0);
  if (offset < 0 || length < 0 || seedLength < 0) return 0;
  QbxXmlKeyType type = qbxXmlCryptoKeyGetType(key);
  size_t outLength;
  if (type == QbxKeyTypeHmac) {
    // HMAC has no natural length, so the caller must state one. A symmetric key takes its length
    // from the algorithm: 256 bits need 32 bytes, and the argument must be 0 or exactly 32.
    if (length == 0) return 0;
    outLength = static_cast<size_t>(length);
  } else if (type == QbxKeyTypeSymmetric) {
    unsigned int bits = 0;
    _qbxXmlSecSymmetricKeyDataOf(key->algorithm, &bits);
    outLength = bits / 8;
    if (length != 0 && static_cast<size_t>(length) != outLength) return 0;
  } else {
    return 0;
  }
  if (method != 1) return 0;
  Bytes secret;
  if (!privateBinary(key, secret)) return 0;
  // P_SHA1: A(0) = seed, A(i) = HMAC(S, A(i-1)); output HMAC(S, A(i) + seed).
  Bytes a(seed, seed + seedLength), out;
  // The stream is produced from its start even when an offset skips part of it. With offset 16 and
  // length 32, 48 bytes are needed; SHA-1 gives 20 a round, so three rounds make 60 and bytes 16
  // to 47 become the key.
  size_t need = static_cast<size_t>(offset) + outLength;
  unsigned char mac[64];
  unsigned int macLength = 0;
  while (out.size() < need) {
    if (!Qbx_CryptoHMAC(1024, secret.data(), static_cast<int>(secret.size()), a.data(), static_cast<int>(a.size()),
                        mac, &macLength))
      return 0;
    // A(i) is copied out of mac before the second HMAC overwrites that buffer; the next round
    // continues from this copy, not from the output block.
    a.assign(mac, mac + macLength);
    Bytes block(a);
    block.insert(block.end(), seed, seed + seedLength);
    if (!Qbx_CryptoHMAC(1024, secret.data(), static_cast<int>(secret.size()), block.data(),
                        static_cast<int>(block.size()), mac, &macLength))
      return 0;
    out.insert(out.end(), mac, mac + macLength);
  }
  Bytes derived(out.begin() + offset, out.begin() + offset + static_cast<long>(outLength));
  // Built before the record is touched, so a failure up to this point keeps the secret. The key
  // data stays the same, which is why adopt suffices instead of install.
  xmlSecKeyPtr value = xmlSecKeyReadMemory(key->keyData, derived.data(), static_cast<xmlSecSize>(derived.size()));
  if (value == nullptr) return 0;
  adopt(key, value);
  key->size = valueBits(value);
  // From now on the record counts as an ordinary key and keyReady lets it through.
  key->flags &= ~QBX_KEY_FLAG_DERIVED;
  return 1;
}

// Turns a Diffie-Hellman agreement into a new key for the given algorithm. Both inputs stay with
// the caller, who also owns the result and releases it with qbxXmlReleaseCryptoKey.
QbxXmlCryptoKey* qbxXmlCryptoKeyComputeKey(QbxXmlCryptoKey* privateKey, QbxXmlCryptoKey* peerKey,
                                           const xmlChar* identifier) {
  QBX_XMLSEC_REQUIRE(privateKey != nullptr && peerKey != nullptr, nullptr);
  xmlSecTransformId algorithm = _qbxXmlSecAlgorithmFromURL(identifier, nullptr);
  if (algorithm == nullptr) {
    fail("Unsupported shared secret format");
    return nullptr;
  }
  QBX_XMLSEC_REQUIRE(privateKey->usage == QbxKeyAgreement && peerKey->usage == QbxKeyAgreement, nullptr);
  QbxXmlKeyType type = _qbxXmlSecKeyTypeOf(algorithm, nullptr);
  if (type != QbxKeyTypeHmac && type != QbxKeyTypeSymmetric) {
    fail("Bad shared secret format");
    return nullptr;
  }
  QBX_XMLSEC_REQUIRE(privateKey->key != nullptr && peerKey->key != nullptr, nullptr);
  // The added byte rounds up for sizes that aren't a multiple of 8: 1023 bits give 127 + 1 = 128
  // bytes. The buffer is cut to the length actually returned.
  Bytes secret(privateKey->size / 8 + 1);
  _qbxXmlSecLibResetErrorCallback();
  int n = _qbxXmlSecDHCompute(privateKey->key, peerKey->key, secret.data(), static_cast<int>(secret.size()));
  if (n < 0) return nullptr;
  secret.resize(static_cast<size_t>(n));
  unsigned int bits = 0;
  xmlSecKeyDataId id = _qbxXmlSecSymmetricKeyDataOf(algorithm, &bits);
  Bytes value;
  // The shared secret becomes a key in one of three ways: triple DES has its own conversion to 24
  // bytes, other symmetric algorithms take the leading bytes, and HMAC takes the whole secret. For
  // a 256-bit key and a 128-byte secret, the first 32 bytes are used.
  if (id == xmlSecOpenSSLKeyDataDesGetKlass()) {
    value.resize(24);
    if (!Qbx_TripleDESFromSharedSecret(secret.data(), static_cast<int>(secret.size()), value.data(), 24)) {
      fail(Qbx_CryptoGetLastError());
      return nullptr;
    }
  } else if (id != nullptr) {
    // A secret too short for the algorithm is refused; without this test the copy below would read
    // past its end.
    if (secret.size() < bits / 8) {
      fail("Invalid shared secret length");
      return nullptr;
    }
    value.assign(secret.begin(), secret.begin() + bits / 8);
  } else {
    id = _qbxXmlSecHmacKeyDataOf(algorithm);
    value = secret;
    bits = static_cast<unsigned int>(secret.size()) * 8;
  }
  QbxXmlCryptoKey* k = newKey(identifier);
  if (k == nullptr) return nullptr;
  xmlSecKeyPtr made = xmlSecKeyReadMemory(id, value.data(), static_cast<xmlSecSize>(value.size()));
  // Confirms that the finished key has the size the algorithm calls for, or for HMAC the length of
  // the secret, before the new record is filled.
  if (made == nullptr || valueBits(made) != bits) {
    if (made) xmlSecKeyDestroy(made);
    qbxXmlReleaseCryptoKey(k);
    fail("Invalid shared secret length");
    return nullptr;
  }
  install(k, made, id, bits);
  return k;
}

int qbxXmlCryptoKeyLoadPEM(QbxXmlCryptoKey* key, const char* file) {
  QBX_XMLSEC_REQUIRE(key != nullptr && file != nullptr, 0);
  return loadKeyFile(key, file, xmlSecKeyDataFormatPem);
}

int qbxXmlCryptoKeyLoadDER(QbxXmlCryptoKey* key, const char* file) {
  QBX_XMLSEC_REQUIRE(key != nullptr && file != nullptr, 0);
  return loadKeyFile(key, file, xmlSecKeyDataFormatDer);
}

int qbxXmlCryptoKeyLoadBin(QbxXmlCryptoKey* key, const char* file) {
  QBX_XMLSEC_REQUIRE(key != nullptr && file != nullptr, 0);
  Bytes bytes;
  if (!readFile(file, bytes)) {
    // setRaw would have emptied the record, so a file that can't be read does the same and no
    // earlier key stays in use.
    reset(key);
    return 0;
  }
  return setRaw(key, bytes, true);
}

// The characters themselves are the key, without decoding and without the terminating zero: a text
// of 16 single-byte characters is a 128-bit key.
int qbxXmlCryptoKeySetKey(QbxXmlCryptoKey* key, const char* text) {
  QBX_XMLSEC_REQUIRE(key != nullptr && text != nullptr, 0);
  return setRaw(key, Bytes(text, text + std::strlen(text)), false);
}

int qbxXmlCryptoKeySetBinaryKey(QbxXmlCryptoKey* key, const unsigned char* bytes, int length) {
  // A null pointer is fine together with length 0, which stands for an empty value; whether that
  // is accepted is left to setRaw and xmlsec.
  QBX_XMLSEC_REQUIRE(key != nullptr && (bytes != nullptr || length == 0) && length >= 0, 0);
  return setRaw(key, Bytes(bytes, bytes + length), false);
}

int qbxXmlCryptoKeyLoadFromString(QbxXmlCryptoKey* key, const xmlChar* text) {
  QBX_XMLSEC_REQUIRE(key != nullptr, 0);
  if (text == nullptr) {
    fail("Empty string");
    return 0;
  }
  // A null text is refused before this point and keeps the old value; bad Base64 or a wrong size
  // comes after it and leaves the record empty.
  reset(key);
  unsigned int size = 0;
  xmlSecKeyDataId id = _qbxXmlSecHmacKeyDataOf(key->algorithm);
  if (id == nullptr) id = _qbxXmlSecAsymmetricKeyDataOf(key->algorithm);
  // The size is filled in by this lookup alone, so below a size other than 0 marks a symmetric
  // algorithm with a fixed length.
  if (id == nullptr) id = _qbxXmlSecSymmetricKeyDataOf(key->algorithm, &size);
  if (id == nullptr && isDH(key)) id = _qbxXmlSecDHKeyData();
  if (id == nullptr) {
    fail("No valid key data");
    return 0;
  }
  Bytes bytes;
  if (!unbase64(text, bytes)) {
    fail("Invalid Base64 text");
    return 0;
  }
  // A secret awaiting derivation may have any length; other symmetric keys must match, so 16
  // decoded bytes don't serve an algorithm of 256 bits.
  if (size != 0 && bytes.size() * 8 != size && !(key->flags & QBX_KEY_FLAG_DERIVED)) {
    fail("Key size doesn't match");
    return 0;
  }
  xmlSecKeyPtr value = fromPrivateBinary(id, bytes);
  if (value == nullptr) return 0;
  install(key, value, id, size != 0 ? size : valueBits(value));
  // Overrides the algorithm's size set just above with the secret's real length: 20 bytes are
  // recorded as 160 bits.
  if (key->flags & QBX_KEY_FLAG_DERIVED) key->size = static_cast<unsigned int>(bytes.size()) * 8;
  return 1;
}

int qbxXmlCryptoKeyLoadPublicFromString(QbxXmlCryptoKey* key, const xmlChar* text) {
  QBX_XMLSEC_REQUIRE(key != nullptr, 0);
  if (text == nullptr) {
    fail("Empty string");
    return 0;
  }
  reset(key);
  // Symmetric and HMAC algorithms have no public form and end with a null id here.
  xmlSecKeyDataId id = isDH(key) ? _qbxXmlSecDHKeyData() : _qbxXmlSecAsymmetricKeyDataOf(key->algorithm);
  if (id == nullptr) {
    fail("No public key data");
    return 0;
  }
  Bytes bytes;
  if (!unbase64(text, bytes)) {
    fail("Invalid Base64 text");
    return 0;
  }
  xmlSecKeyPtr value = fromPublicBinary(id, bytes);
  if (value == nullptr) return 0;
  install(key, value, id, valueBits(value));
  return 1;
}

int qbxXmlCryptoKeyLoadFromNode(QbxXmlCryptoKey* key, xmlNodePtr element) {
  QBX_XMLSEC_REQUIRE(key != nullptr && element != nullptr, 0);
  reset(key);
  bool rsa = isRsaAlgorithm(key), dsa = isDsaAlgorithm(key);
  // RSAKeyPair is the one element here that brings a private key, and it is parsed in this file.
  // The elements tested below go to xmlsec's reader as public keys.
  if (rsa && xmlSecCheckNodeName(element, BAD_CAST "RSAKeyPair", kXkmsNs)) {
    xmlSecKeyPtr value = readKeyPair(element);
    if (value == nullptr) return 0;
    install(key, value, rsaData(), valueBits(value));
    return 1;
  }
  xmlSecKeyDataId id = nullptr;
  // Element and algorithm must agree: a DSAKeyValue offered to an RSA record leaves the id null
  // and is refused by the text for the record's own algorithm.
  if (isDH(key) && xmlSecCheckNodeName(element, BAD_CAST "DHKeyValue", xmlSecEncNs)) id = _qbxXmlSecDHKeyData();
  if (rsa && xmlSecCheckNodeName(element, xmlSecNodeRSAKeyValue, xmlSecDSigNs)) id = rsaData();
  if (dsa && xmlSecCheckNodeName(element, xmlSecNodeDSAKeyValue, xmlSecDSigNs)) id = dsaData();
  if (id == nullptr) {
    fail(rsa ? "No RSA key node found" : dsa ? "No DSA key node found" : "Not supported");
    return 0;
  }
  xmlSecKeyPtr value = xmlSecKeyCreate();
  if (value == nullptr) return 0;
  // The reader takes its limits from the shared context, so this has to come before
  // xmlSecKeyDataXmlRead.
  _qbxXmlSecSetKeyContext(id, xmlSecKeyDataTypePublic, xmlSecKeyUsageAny, 0, 0, 0);
  _qbxXmlSecLibResetErrorCallback();
  if (xmlSecKeyDataXmlRead(id, value, element, _qbxXmlSecKeyInfoContext()) < 0 || xmlSecKeyGetValue(value) == nullptr ||
      xmlSecKeyGetValue(value)->id != id) {
    xmlSecKeyDestroy(value);
    fail(id == rsaData() ? "Invalid Key" : "Invalid key");
    return 0;
  }
  install(key, value, id, valueBits(value));
  // Has to follow the reset at the top, which clears this flag. A key read from a public key
  // element is thus marked to be written as a key value; one from RSAKeyPair isn't.
  key->flags |= QBX_KEY_FLAG_KEYVALUE;
  return 1;
}

int qbxXmlCryptoKeyLoadPublic(QbxXmlCryptoKey* key, xmlDocPtr document) {
  QBX_XMLSEC_REQUIRE(key != nullptr && document != nullptr, 0);
  // Tested before loading starts, so a record of the wrong kind keeps its value.
  if (!isRsaAlgorithm(key) && !isDsaAlgorithm(key) && !isDH(key)) {
    fail("Not a DH, RSA or DSA key");
    return 0;
  }
  xmlNodePtr root = nullptr;
  if (loadFromRoot(key, document, root)) return 1;
  if (root == nullptr) return 0;
  // Replaces the text left by the node loader with the name of the element a public key document
  // should have.
  fail(isDH(key) ? "No DHKeyValue node found" : isDsaAlgorithm(key) ? "No DSAKeyValue node found"
                                                                    : "No RSAKeyValue node found");
  return 0;
}

int qbxXmlCryptoKeyLoadPrivate(QbxXmlCryptoKey* key, xmlDocPtr document) {
  QBX_XMLSEC_REQUIRE(key != nullptr && document != nullptr, 0);
  if (!isRsaAlgorithm(key)) {
    fail("Not a RSA key");
    return 0;
  }
  xmlNodePtr root = nullptr;
  if (loadFromRoot(key, document, root)) return 1;
  if (root == nullptr) return 0;
  // Only a root of another name gets this text. For a real RSAKeyPair the message from readKeyPair
  // stays, since it can name the field that was wrong.
  if (!xmlSecCheckNodeName(root, BAD_CAST "RSAKeyPair", kXkmsNs)) fail("No RSAKeyPair node found");
  return 0;
}

// What size 0 means depends on the algorithm: the fixed size for symmetric keys, a pair from the
// loaded parameters for Diffie-Hellman, and an error for RSA, DSA and HMAC, which have no default.
int qbxXmlCryptoKeyGenerateKey(QbxXmlCryptoKey* key, unsigned int size) {
  QBX_XMLSEC_REQUIRE(key != nullptr, 0);
  _qbxXmlSecLibResetErrorCallback();
  unsigned int expected = 0;
  xmlSecKeyDataId id = _qbxXmlSecSymmetricKeyDataOf(key->algorithm, &expected);
  if (id != nullptr) {
    // A record awaiting derivation may take a secret of another size; an ordinary symmetric key
    // must have the algorithm's own.
    if (!(key->flags & QBX_KEY_FLAG_DERIVED)) {
      if (size == 0) size = expected;
      if (size != expected) {
        fail("Key size doesn't match expected symmetric key");
        return 0;
      }
    } else if (size == 0) {
      size = expected;
    }
    xmlSecKeyPtr value = xmlSecKeyGenerate(id, size, xmlSecKeyDataTypeSymmetric);
    if (value == nullptr) return 0;
    // As in generateExact, the old value goes only after the new one exists.
    reset(key);
    install(key, value, id, size);
    return 1;
  }
  if (isDH(key)) {
    if (size == 0) {
      // A key pair from the loaded parameters.
      if (key->key == nullptr || key->size == 0) {
        fail("Key size is null");
        return 0;
      }
      // Works on the value in place, so there is no reset here: that would destroy the parameters
      // the pair is made from.
      if (_qbxXmlSecDHCompute(key->key, nullptr, nullptr, 0) < 0) return 0;
      key->size = valueBits(key->key);
      return 1;
    }
    return generateExact(key, _qbxXmlSecDHKeyData(), size, xmlSecKeyDataTypePrivate);
  }
  bool asymmetric = (id = _qbxXmlSecAsymmetricKeyDataOf(key->algorithm)) != nullptr;
  if (!asymmetric) id = _qbxXmlSecHmacKeyDataOf(key->algorithm);
  if (id == nullptr) {
    fail("Not supported");
    return 0;
  }
  if (size == 0) {
    fail("Key size is null");
    return 0;
  }
  // Short RSA and DSA keys are no protection: the layer makes none.
  if (asymmetric && size < kMinAsymmetricBits) {
    // The floor applies to RSA and DSA: 1024 passes and 1023 doesn't. HMAC sizes aren't held to
    // it.
    fail("Cannot create key of given size");
    return 0;
  }
  return generateExact(key, id, size, asymmetric ? xmlSecKeyDataTypePrivate : xmlSecKeyDataTypeSymmetric);
}

xmlDocPtr qbxXmlCryptoKeySavePublic(QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, nullptr);
  if (!hasValue(key)) return nullptr;
  // Goes by the key data of the value actually held rather than by the algorithm, because that is
  // what the writer below has to match.
  bool dh = key->keyData == _qbxXmlSecDHKeyData();
  if (key->keyData != rsaData() && key->keyData != dsaData() && !dh) {
    fail("Not a DH, RSA or DSA key");
    return nullptr;
  }
  xmlNodePtr root = nullptr;
  xmlDocPtr doc = dh ? newKeyDocument(xmlSecEncNs, _qbxXmlSecEncryptionPrefix(), "DHKeyValue", &root)
                     : newKeyDocument(xmlSecDSigNs, _qbxXmlSecSignaturePrefix(),
                                      key->keyData == rsaData() ? "RSAKeyValue" : "DSAKeyValue", &root);
  if (doc == nullptr) return nullptr;
  // The key value writer uses the shared context, so it must be set for a public key before the
  // call.
  _qbxXmlSecSetKeyContext(key->keyData, xmlSecKeyDataTypePublic, xmlSecKeyUsageAny, 1, 0, 0);
  _qbxXmlSecLibResetErrorCallback();
  if (_qbxXmlSecWriteKeyValue(key->keyData, key->key, root) < 0) {
    qbxXmlDocRelease(doc);
    return nullptr;
  }
  // Done last, when the writer has added its elements and the tree is complete.
  _qbxXmlSecRebindNamespaces(doc, root);
  return doc;
}

xmlDocPtr qbxXmlCryptoKeySavePrivate(QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, nullptr);
  if (!hasValue(key)) return nullptr;
  // The private document exists for RSA alone. That the key really has its private parts shows in
  // writeKeyPair, which fails on the first one missing.
  EVP_PKEY* pkey = key->keyData == rsaData() ? evpOf(key->key) : nullptr;
  if (pkey == nullptr) {
    fail("Not a RSA key");
    return nullptr;
  }
  xmlNodePtr root = nullptr;
  xmlDocPtr doc = newKeyDocument(kXkmsNs, BAD_CAST "xkms", "RSAKeyPair", &root);
  if (doc == nullptr) return nullptr;
  // The children get the root's own namespace object, so they share its prefix without declaring
  // it again. A failure can leave some fields written, hence the release of the whole document.
  if (!writeKeyPair(pkey, root, root->ns)) {
    qbxXmlDocRelease(doc);
    return nullptr;
  }
  _qbxXmlSecRebindNamespaces(doc, root);
  return doc;
}

// For a private key this gives just the public half, in the form
// qbxXmlCryptoKeyLoadPublicFromString reads.
xmlChar* qbxXmlCryptoKeySavePublicToString(QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, nullptr);
  if (!hasValue(key)) return nullptr;
  Bytes bytes;
  if (!publicBinary(key, bytes)) return nullptr;
  return base64(bytes);
}

// Counterpart of qbxXmlCryptoKeyLoadFromString. The text carries the key itself, unencrypted: raw
// bytes for symmetric and HMAC keys, the DER private form for RSA and DSA.
xmlChar* qbxXmlCryptoKeySaveToString(QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(key != nullptr, nullptr);
  if (!hasValue(key)) return nullptr;
  Bytes bytes;
  if (!privateBinary(key, bytes)) return nullptr;
  return base64(bytes);
}

}  // extern "C"
