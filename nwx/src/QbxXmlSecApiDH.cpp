// Diffie-Hellman key data "dh" of the XML security layer: an xmlsec key-data
// klass over an OpenSSL EVP key, with the DHKeyValue element of the XML
// Encryption namespace, DER parameters as its binary form, generation of
// parameters and key pairs, parameter files and the agreement.
//
// Design. Debian's xmlsec has no Diffie-Hellman key data, so the layer
// registers this klass at start (xmlSecKeyDataIdsRegister). The value is an
// EVP key that holds the parameters and, once generated or read, a key
// pair or a public key. DHKeyValue carries P, Q (when the parameters have
// one), Generator and Public, each a Base64 big-endian integer.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/keyinfo.h>
#include <xmlsec/strings.h>
#include <xmlsec/xmltree.h>

#include <cstring>
#include <vector>

#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The key pointer lives in the bytes right behind the base structure, which the object size in kDH
// reserves, so this may be called only on data of that klass. It returns a reference, and
// assigning to it doesn't free the key already there.
EVP_PKEY*& evpSlot(xmlSecKeyDataPtr data) {
  return *reinterpret_cast<EVP_PKEY**>(reinterpret_cast<char*>(data) + sizeof(xmlSecKeyData));
}

int dhInitialize(xmlSecKeyDataPtr data) {
  evpSlot(data) = nullptr;
  return 0;
}

// The data owns one reference to its key. The free accepts null, so data that never received a key
// can be finalized too.
void dhFinalize(xmlSecKeyDataPtr data) {
  EVP_PKEY_free(evpSlot(data));
  evpSlot(data) = nullptr;
}

// The copy shares the key by reference count. The new reference is taken before the old key of dst
// is released, so the key survives even when both slots already hold the same one.
int dhDuplicate(xmlSecKeyDataPtr dst, xmlSecKeyDataPtr src) {
  EVP_PKEY* p = evpSlot(src);
  if (p != nullptr && !EVP_PKEY_up_ref(p)) return -1;
  EVP_PKEY_free(evpSlot(dst));
  evpSlot(dst) = p;
  return 0;
}

// The getter allocates a new number because bn starts as null. It may be the private key, so it is
// wiped when freed.
bool hasBn(EVP_PKEY* p, const char* name) {
  BIGNUM* bn = nullptr;
  bool has = p && EVP_PKEY_get_bn_param(p, name, &bn) && bn != nullptr;
  BN_clear_free(bn);
  return has;
}

// The type is read from the key on each call. A key that holds only parameters has neither half
// and reports Unknown.
xmlSecKeyDataType dhType(xmlSecKeyDataPtr data) {
  EVP_PKEY* p = evpSlot(data);
  xmlSecKeyDataType type = xmlSecKeyDataTypeUnknown;
  if (hasBn(p, OSSL_PKEY_PARAM_PRIV_KEY)) type |= xmlSecKeyDataTypePrivate;
  if (hasBn(p, OSSL_PKEY_PARAM_PUB_KEY)) type |= xmlSecKeyDataTypePublic;
  return type;
}

// The size is that of the prime in bits, for example 2048, and 0 when no key is set.
xmlSecSize dhSize(xmlSecKeyDataPtr data) {
  EVP_PKEY* p = evpSlot(data);
  return p ? static_cast<xmlSecSize>(EVP_PKEY_get_bits(p)) : 0;
}

// A key pair from the parameters of an EVP key.
EVP_PKEY* keyPairOf(EVP_PKEY* params) {
  // Only the parameters of the argument are used, so a full key pair serves as well. The caller
  // keeps its argument and owns the result, which is null on failure.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
  EVP_PKEY* pair = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_keygen(ctx, &pair) <= 0) pair = nullptr;
  EVP_PKEY_CTX_free(ctx);
  return pair;
}

// New parameters of sizeBits (generator 2), checked, with a key pair.
int dhGenerate(xmlSecKeyDataPtr data, xmlSecSize sizeBits, xmlSecKeyDataType) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
  EVP_PKEY* params = nullptr;
  bool ok = ctx && EVP_PKEY_paramgen_init(ctx) > 0 &&
            EVP_PKEY_CTX_set_dh_paramgen_prime_len(ctx, static_cast<int>(sizeBits)) > 0 &&
            EVP_PKEY_CTX_set_dh_paramgen_generator(ctx, 2) > 0 && EVP_PKEY_paramgen(ctx, &params) > 0;
  EVP_PKEY_CTX_free(ctx);
  if (ok) {
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
    ok = check && EVP_PKEY_param_check(check) > 0;
    EVP_PKEY_CTX_free(check);
  }
  // The pair carries the parameters itself, so params can be released straight after.
  EVP_PKEY* pair = ok ? keyPairOf(params) : nullptr;
  EVP_PKEY_free(params);
  if (pair == nullptr) {
    xmlSecError(__FILE__, __LINE__, __func__, "dh", "EVP_PKEY_paramgen", XMLSEC_ERRORS_R_CRYPTO_FAILED,
                "Diffie-Hellman parameters of %u bits not generated", static_cast<unsigned>(sizeBits));
    return -1;
  }
  // The old key is dropped only once the new pair exists, so a failed generation leaves the data
  // as it was.
  EVP_PKEY_free(evpSlot(data));
  evpSlot(data) = pair;
  return 0;
}

// Both tables share one index. The reader relies on 3 being Public and the writer on 1 being Q, so
// any reordering must cover both tables and those tests.
const char* const kFields[] = {"P", "Q", "Generator", "Public"};
const char* const kParams[] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G,
                               OSSL_PKEY_PARAM_PUB_KEY};

// Declared ahead because setValue needs the klass, while the klass table refers to functions that
// call setValue.
xmlSecKeyDataId dhId();

// Takes over p in every case: it ends up owned by the key or is freed. Callers must not free it
// after a failure.
bool setValue(xmlSecKeyPtr key, EVP_PKEY* p) {
  xmlSecKeyDataPtr data = xmlSecKeyDataCreate(dhId());
  if (data == nullptr) {
    EVP_PKEY_free(p);
    return false;
  }
  evpSlot(data) = p;
  if (xmlSecKeySetValue(key, data) < 0) {
    // Destroying the data also releases p, through dhFinalize.
    xmlSecKeyDataDestroy(data);
    return false;
  }
  return true;
}

int dhXmlRead(xmlSecKeyDataId, xmlSecKeyPtr key, xmlNodePtr node, xmlSecKeyInfoCtxPtr) {
  // A key that already has a value is refused, not overwritten.
  if (xmlSecKeyGetValue(key) != nullptr) return -1;
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  std::vector<BIGNUM*> numbers;
  bool ok = bld != nullptr, havePublic = false;
  for (xmlNodePtr cur = xmlSecGetNextElementNode(node->children); ok && cur; cur = xmlSecGetNextElementNode(cur->next)) {
    for (int i = 0; i < 4; ++i) {
      // Child elements with other names or namespaces are skipped without an error.
      if (!xmlSecCheckNodeName(cur, BAD_CAST kFields[i], xmlSecEncNs)) continue;
      xmlChar* text = xmlNodeGetContent(cur);
      // Four Base64 characters give three bytes, and the extra 4 cover an incomplete last group. A
      // 128-byte number has 172 characters, so the buffer gets 172 / 4 * 3 + 4 = 133 bytes.
      Bytes bytes(static_cast<size_t>(xmlStrlen(text)) / 4 * 3 + 4);
      xmlSecSize n = 0;
      ok = text && xmlSecBase64Decode_ex(text, bytes.data(), static_cast<xmlSecSize>(bytes.size()), &n) >= 0 && n > 0;
      xmlFree(text);
      BIGNUM* bn = ok ? BN_bin2bn(bytes.data(), static_cast<int>(n), nullptr) : nullptr;
      // The builder keeps only a pointer to each number, so they must stay alive until
      // OSSL_PARAM_BLD_to_param has run. They are freed together afterwards.
      if (bn) numbers.push_back(bn);
      ok = ok && bn && OSSL_PARAM_BLD_push_BN(bld, kParams[i], bn);
      havePublic |= i == 3;
    }
  }
  EVP_PKEY* p = nullptr;
  // Without a Public element no key is built, and the element is rejected as invalid.
  if (ok && havePublic) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx) <= 0 ||
        EVP_PKEY_fromdata(ctx, &p, EVP_PKEY_PUBLIC_KEY, params) <= 0)
      p = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
  }
  for (BIGNUM* bn : numbers) BN_free(bn);
  OSSL_PARAM_BLD_free(bld);
  if (p == nullptr) {
    xmlSecError(__FILE__, __LINE__, __func__, "dh", "DHKeyValue", XMLSEC_ERRORS_R_INVALID_NODE,
                "invalid DHKeyValue element");
    return -1;
  }
  return setValue(key, p) ? 0 : -1;
}

int dhXmlWrite(xmlSecKeyDataId, xmlSecKeyPtr key, xmlNodePtr node, xmlSecKeyInfoCtxPtr ctx) {
  // A request for neither a public nor a private key succeeds and writes nothing. The private
  // number is not written even when a private key is asked for.
  if ((ctx->keyReq.keyType & (xmlSecKeyDataTypePublic | xmlSecKeyDataTypePrivate)) == 0) return 0;
  xmlSecKeyDataPtr data = xmlSecKeyGetValue(key);
  EVP_PKEY* p = data ? evpSlot(data) : nullptr;
  if (p == nullptr) return -1;
  for (int i = 0; i < 4; ++i) {
    BIGNUM* bn = nullptr;
    // A key with parameters alone fails here at Public.
    if (!EVP_PKEY_get_bn_param(p, kParams[i], &bn) || bn == nullptr) {
      if (i == 1) continue;  // Q only when the parameters have one
      return -1;
    }
    // The length is the minimum without leading zero bytes: a generator of 2 becomes one byte,
    // written as "Ag==".
    Bytes bytes(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, bytes.data());
    BN_free(bn);
    xmlChar* text = xmlSecBase64Encode(bytes.data(), static_cast<xmlSecSize>(bytes.size()), 0);
    xmlNodePtr child = xmlSecAddChild(node, BAD_CAST kFields[i], xmlSecEncNs);
    if (child == nullptr || text == nullptr) {
      xmlFree(text);
      return -1;
    }
    xmlNodeSetContent(child, text);
    xmlFree(text);
  }
  return 0;
}

// Binary form: DER-encoded parameters (PKCS#3 DHparameter).
int dhBinRead(xmlSecKeyDataId, xmlSecKeyPtr key, const xmlSecByte* buf, xmlSecSize size, xmlSecKeyInfoCtxPtr) {
  // The decoder advances the pointer it is given, hence the local copy.
  const unsigned char* p = buf;
  EVP_PKEY* params = d2i_KeyParams(EVP_PKEY_DH, nullptr, &p, static_cast<long>(size));
  if (params == nullptr) {
    xmlSecError(__FILE__, __LINE__, __func__, "dh", "d2i_KeyParams", XMLSEC_ERRORS_R_CRYPTO_FAILED,
                "not DER Diffie-Hellman parameters");
    return -1;
  }
  return setValue(key, params) ? 0 : -1;
}

int dhBinWrite(xmlSecKeyDataId, xmlSecKeyPtr key, xmlSecByte** buf, xmlSecSize* size, xmlSecKeyInfoCtxPtr) {
  xmlSecKeyDataPtr data = xmlSecKeyGetValue(key);
  EVP_PKEY* p = data ? evpSlot(data) : nullptr;
  unsigned char* der = nullptr;
  int n = p ? i2d_KeyParams(p, &der) : -1;
  // The DER buffer comes from OpenSSL's allocator, but the result is handed out in libxml2 memory,
  // so it is copied. Public and private numbers are not part of it.
  if (n <= 0) return -1;
  *buf = static_cast<xmlSecByte*>(xmlMalloc(static_cast<size_t>(n)));
  if (*buf == nullptr) {
    OPENSSL_free(der);
    return -1;
  }
  std::memcpy(*buf, der, static_cast<size_t>(n));
  *size = static_cast<xmlSecSize>(n);
  OPENSSL_free(der);
  return 0;
}

const xmlChar kDHHref[] = "http://www.w3.org/2001/04/xmlenc#DHKeyValue";

// The entries are positional, so their order must match xmlSecKeyDataKlass. A null entry is an
// operation this klass does not provide.
const xmlSecKeyDataKlass kDH = {
    sizeof(xmlSecKeyDataKlass),
    sizeof(xmlSecKeyData) + sizeof(EVP_PKEY*),
    BAD_CAST "dh",
    xmlSecKeyDataUsageKeyValueNode | xmlSecKeyDataUsageRetrievalMethodNodeXml,
    kDHHref,
    BAD_CAST "DHKeyValue",
    xmlSecEncNs,
    dhInitialize,
    dhDuplicate,
    dhFinalize,
    dhGenerate,
    dhType,
    dhSize,
    nullptr,
    dhXmlRead,
    dhXmlWrite,
    dhBinRead,
    dhBinWrite,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

xmlSecKeyDataId dhId() { return &kDH; }

}  // namespace

extern "C" {

xmlSecKeyDataId _qbxXmlSecDHKeyData(void) { return &kDH; }

EVP_PKEY* _qbxXmlSecDHGetEvp(xmlSecKeyPtr key) {
  xmlSecKeyDataPtr data = key ? xmlSecKeyGetValue(key) : nullptr;
  // The klass is compared by address before the slot is touched, since other key data has no such
  // slot. The returned key is borrowed and still belongs to the data.
  return data && data->id == &kDH ? evpSlot(data) : nullptr;
}

// Takes over pkey even when it returns null.
xmlSecKeyPtr _qbxXmlSecDHKeyOf(EVP_PKEY* pkey) {
  xmlSecKeyPtr key = xmlSecKeyCreate();
  if (key == nullptr) {
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  if (!setValue(key, pkey)) {
    xmlSecKeyDestroy(key);
    return nullptr;
  }
  return key;
}

xmlSecKeyPtr _qbxXmlSecDHLoadParameters(const char* file, int pem) {
  BIO* bio = BIO_new_file(file, "rb");
  if (bio == nullptr) return nullptr;
  EVP_PKEY* params = nullptr;
  if (pem) {
    params = PEM_read_bio_Parameters(bio, nullptr);
  } else {
    Bytes der;
    char chunk[4096];
    int n;
    while ((n = BIO_read(bio, chunk, sizeof chunk)) > 0) der.insert(der.end(), chunk, chunk + n);
    const unsigned char* p = der.data();
    params = d2i_KeyParams(EVP_PKEY_DH, nullptr, &p, static_cast<long>(der.size()));
  }
  BIO_free(bio);
  // Failure is reported by the null result alone, so no OpenSSL errors stay queued for later
  // calls.
  ERR_clear_error();
  // PEM parameters can belong to another algorithm, so the kind is checked after reading.
  if (params == nullptr || EVP_PKEY_get_base_id(params) != EVP_PKEY_DH) {
    EVP_PKEY_free(params);
    return nullptr;
  }
  return _qbxXmlSecDHKeyOf(params);
}

// With a peer, this writes the shared secret and returns its length in bytes. With a null peer it
// replaces the key in place and returns 0. Both return -1 on failure.
int _qbxXmlSecDHCompute(xmlSecKeyPtr privateKey, xmlSecKeyPtr peer, unsigned char* buffer, int size) {
  EVP_PKEY* own = _qbxXmlSecDHGetEvp(privateKey);
  if (own == nullptr) return -1;
  if (peer == nullptr) {
    // No peer: a new key pair from the key's parameters.
    EVP_PKEY* pair = keyPairOf(own);
    if (pair == nullptr) return -1;
    xmlSecKeyDataPtr data = xmlSecKeyGetValue(privateKey);
    // Here own is released, so it must not be used afterwards. Duplicates of the key data hold
    // their own reference and keep the earlier key.
    EVP_PKEY_free(evpSlot(data));
    evpSlot(data) = pair;
    return 0;
  }
  EVP_PKEY* other = _qbxXmlSecDHGetEvp(peer);
  EVP_PKEY_CTX* ctx = other ? EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr) : nullptr;
  // On input this is the room in the buffer, and the derivation overwrites it with the bytes
  // written. A 2048-bit prime needs room for 256 bytes.
  size_t length = static_cast<size_t>(size);
  int rc = -1;
  // The peer's public key is checked against the parameters (validate 1).
  if (ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer_ex(ctx, other, 1) > 0 &&
      EVP_PKEY_derive(ctx, buffer, &length) > 0)
    rc = static_cast<int>(length);
  else
    xmlSecError(__FILE__, __LINE__, __func__, "dh", "EVP_PKEY_derive", XMLSEC_ERRORS_R_CRYPTO_FAILED,
                "Diffie-Hellman agreement failed");
  EVP_PKEY_CTX_free(ctx);
  return rc;
}

}  // extern "C"
