// Crypto primitives of the security library: the counted start of the
// crypto layer, the last-error text, digests, HMAC, PBKDF2, the Triple-DES key
// of a shared secret, symmetric ciphers and random values.
//
// Design. Everything goes through OpenSSL 3's EVP interfaces. The first start
// loads the "legacy" provider beside "default" (loading one provider
// explicitly stops the default one from loading by itself), so MD4 and
// Blowfish come from OpenSSL like every other algorithm; when the legacy
// provider cannot be loaded the start still succeeds and only those
// algorithms fail, with OpenSSL's error as the last error.
#include "impl/Qbx_Security.h"
#include "impl/Qbx_SecurityInternal.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Converter.h"
#include "Encoding.h"
#include "impl/Qbx_OpenSSLError.h"

struct QbxDigest {
  EVP_MD_CTX* context;
  const EVP_MD* algorithm;
};

namespace {

char errorBufCrypto[1024];
int initCount = 0;
// The default provider, once loaded, stays loaded for the life of the
// process: loading a provider explicitly turns off OpenSSL's own loading of
// the default one, so unloading it at the end would leave OpenSSL without
// any algorithm for whoever uses it next in the process (random bytes, UUIDs
// and digests of this library used again, the next start of the XML
// library, any other library). The legacy provider is ours alone.
OSSL_PROVIDER* defaultProvider = nullptr;
OSSL_PROVIDER* legacyProvider = nullptr;

void setError(const char* text) {
  std::snprintf(errorBufCrypto, sizeof errorBufCrypto, "%s", text ? text : "");
}

// The text of the first queued OpenSSL error (the queue is emptied).
void setOpenSSLError(const char* fallback) { qbxOpenSSLErrorText(errorBufCrypto, sizeof errorBufCrypto, fallback); }

const EVP_MD* mdForName(const char* name) {
  if (!name || !strcasecmp(name, "SHA1")) return EVP_sha1();
  if (!strcasecmp(name, "SHA224")) return EVP_sha224();
  if (!strcasecmp(name, "SHA256")) return EVP_sha256();
  if (!strcasecmp(name, "SHA384")) return EVP_sha384();
  if (!strcasecmp(name, "SHA512")) return EVP_sha512();
  if (!strcasecmp(name, "MD5")) return EVP_md5();
  return nullptr;
}

bool isMD4(const char* name) { return name && !strcasecmp(name, "MD4"); }

const char* mdNameForSize(int size) {
  switch (size) {
    case 5: return "MD5";
    case 224: return "SHA2-224";
    case 256: return "SHA2-256";
    case 384: return "SHA2-384";
    case 512: return "SHA2-512";
    case 1024: return "SHA1";
    default: return nullptr;
  }
}

// Fetches a digest through the providers. MD4 lives in the legacy provider;
// a failed fetch leaves OpenSSL's error.
EVP_MD* fetchDigest(const char* hashName) {
  if (isMD4(hashName)) return EVP_MD_fetch(nullptr, "MD4", nullptr);
  const EVP_MD* md = mdForName(hashName);
  if (!md) return nullptr;
  return EVP_MD_fetch(nullptr, EVP_MD_get0_name(md), nullptr);
}

bool knownHash(const char* name) { return isMD4(name) || mdForName(name) != nullptr; }

}  // namespace

extern "C" {

int Qbx_CryptoInitialize(void) {
  if (initCount > 0) {
    initCount++;
    return 1;
  }
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                      nullptr);
  if (!defaultProvider) defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
  legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
  ERR_clear_error();  // a missing legacy provider only fails MD4 and Blowfish
  if (!defaultProvider) {
    setError("Unable to load the default crypto provider");
    return 0;
  }
  if (RAND_status() != 1) {
    setError("Not enough data to seed PRNG");
    if (legacyProvider) OSSL_PROVIDER_unload(legacyProvider);
    legacyProvider = nullptr;
    return 0;
  }
  // OpenSSL 3 has no compression methods in Debian's build.
  setError("Crypto library wasn't compiled with support of ZLIB compression.");
  initCount = 1;
  return 1;
}

void Qbx_CryptoTerminate(void) {
  if (initCount == 0) return;
  if (--initCount > 0) return;
  if (legacyProvider) OSSL_PROVIDER_unload(legacyProvider);
  legacyProvider = nullptr;
  qbxOcspRelease();
}

const char* Qbx_CryptoGetVersion(void) { return OpenSSL_version(OPENSSL_VERSION); }
void Qbx_CryptoSetLastError(const char* text) { setError(text); }
const char* Qbx_CryptoGetLastError(void) { return errorBufCrypto; }
const char* qbxsecurity_copyright(void) { return "qbx security library, copyright the qbx runtime authors"; }
const char* qbxsecurity_version(void) { return "qbxsecurity 1.0 (" __DATE__ ")"; }

QbxDigest* Qbx_CreateDigest(const char* hashName) {
  if (!knownHash(hashName)) {
    setError("Unsupported hash");
    return nullptr;
  }
  EVP_MD* md = fetchDigest(hashName);
  if (!md) {
    setOpenSSLError("Unsupported hash");
    return nullptr;
  }
  QbxDigest* d = static_cast<QbxDigest*>(std::calloc(1, sizeof(QbxDigest)));
  if (d) d->context = EVP_MD_CTX_new();
  if (!d || !d->context || !EVP_DigestInit_ex(d->context, md, nullptr)) {
    setOpenSSLError("Unable to start the digest");
    if (d) EVP_MD_CTX_free(d->context);
    std::free(d);
    EVP_MD_free(md);
    return nullptr;
  }
  d->algorithm = md;
  return d;
}

int Qbx_UpdateDigest(QbxDigest* d, const void* data, int length) {
  if (!d || length < 0 || (!data && length > 0)) return 0;
  if (!EVP_DigestUpdate(d->context, data, static_cast<size_t>(length))) {
    setOpenSSLError("Digest update failed");
    return 0;
  }
  return 1;
}

int Qbx_DoDigest(QbxDigest* d, unsigned char** result, int* resultLength) {
  if (!d || !result || !resultLength) return 0;
  int size = EVP_MD_get_size(d->algorithm);
  unsigned char* out = static_cast<unsigned char*>(std::calloc(1, size > 0 ? static_cast<size_t>(size) : 1));
  unsigned int n = 0;
  if (!out || !EVP_DigestFinal_ex(d->context, out, &n)) {
    setOpenSSLError("Digest failed");
    std::free(out);
    return 0;
  }
  *result = out;
  *resultLength = static_cast<int>(n);
  return 1;
}

int Qbx_ReinitDigest(QbxDigest* d) {
  if (!d || !EVP_DigestInit_ex(d->context, d->algorithm, nullptr)) {
    setOpenSSLError("Digest restart failed");
    return 0;
  }
  return 1;
}

void Qbx_ReleaseDigest(QbxDigest** d) {
  if (!d || !*d) return;
  EVP_MD_CTX_free((*d)->context);
  EVP_MD_free(const_cast<EVP_MD*>((*d)->algorithm));
  std::free(*d);
}

int Qbx_CryptoSHA1(const void* data, int length, unsigned char out[20]) {
  unsigned int n = 0;
  if (length < 0 || !EVP_Digest(data, static_cast<size_t>(length), out, &n, EVP_sha1(), nullptr)) {
    setOpenSSLError("SHA-1 failed");
    return 0;
  }
  return 1;
}

int Qbx_CryptoHMAC(int sizeCode, const void* key, int keyLength, const void* data, int dataLength,
                   unsigned char* out, unsigned int* outLength) {
  const char* name = mdNameForSize(sizeCode);
  if (!name) {
    setError("Unsupported SHA size");
    return 0;
  }
  size_t n = 0;
  if (keyLength < 0 || dataLength < 0 ||
      !EVP_Q_mac(nullptr, "HMAC", nullptr, name, nullptr, key, static_cast<size_t>(keyLength),
                 static_cast<const unsigned char*>(data), static_cast<size_t>(dataLength), out, EVP_MAX_MD_SIZE, &n)) {
    setOpenSSLError("HMAC failed");
    return 0;
  }
  if (outLength) *outLength = static_cast<unsigned int>(n);
  return 1;
}

unsigned char* Qbx_PBKDF2_GenerateKey(const char* password, int passwordLength, const unsigned char* salt,
                                      int saltLength, int iterations, const char* hashName, int keyLength) {
  if (!knownHash(hashName)) {
    setError("Unsupported hash");
    return nullptr;
  }
  if (!password || passwordLength < 0 || saltLength < 0 || keyLength <= 0 || iterations <= 0) {
    setError("Invalid PBKDF2 arguments");
    return nullptr;
  }
  char* utf8 = ConverterDefaultTranslateAllFromLCPToUTF8(password, static_cast<size_t>(passwordLength));
  if (!utf8) {
    setError("Unable to convert the password to UTF-8");
    return nullptr;
  }
  EVP_MD* md = fetchDigest(hashName);
  unsigned char* key = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(keyLength)));
  // The converted password is used up to its first zero byte.
  size_t utf8Length = std::strlen(utf8);
  int ok = md && key &&
           PKCS5_PBKDF2_HMAC(utf8, static_cast<int>(utf8Length), salt, saltLength, iterations, md, keyLength, key);
  OPENSSL_cleanse(utf8, utf8Length);
  std::free(utf8);
  EVP_MD_free(md);
  if (!ok) {
    setOpenSSLError("PBKDF2 failed");
    std::free(key);
    return nullptr;
  }
  return key;
}

int Qbx_TripleDESFromSharedSecret(const unsigned char* secret, int secretLength, unsigned char* key, int keyLength) {
  if (!secret || secretLength < 24) {
    setError("Invalid shared secret length");
    return 0;
  }
  if (!key || keyLength < 24) {
    setError("Invalid tripleDES key buffer length");
    return 0;
  }
  for (int i = 0; i < 24; i++) {
    // DES odd parity: the low bit makes the number of one bits odd.
    unsigned char b = secret[i] & 0xFE;
    int ones = __builtin_popcount(b);
    key[i] = static_cast<unsigned char>(b | ((ones & 1) ? 0 : 1));
  }
  return 1;
}

QbxSymmetricKey* Qbx_CryptoSymCreate(const char* cipherName) {
  EVP_CIPHER* cipher = cipherName ? EVP_CIPHER_fetch(nullptr, cipherName, nullptr) : nullptr;
  if (!cipher) {
    setOpenSSLError("Unknown cipher");
    return nullptr;
  }
  QbxSymmetricKey* k = static_cast<QbxSymmetricKey*>(std::calloc(1, sizeof(QbxSymmetricKey)));
  if (!k) {
    EVP_CIPHER_free(cipher);
    return nullptr;
  }
  k->cipher = cipher;
  return k;
}

int Qbx_CryptoSymGenerateKey(QbxSymmetricKey* k) {
  if (!k) return 0;
  return Qbx_Random(k->iv, sizeof k->iv) && Qbx_Random(k->key, sizeof k->key);
}

namespace {

int symRun(QbxSymmetricKey* k, int length, const unsigned char* in, int* outLength, unsigned char* out, int encrypt) {
  if (!k || !k->cipher || length < 0 || !outLength || !out) return 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, last = 0;
  int ok = ctx &&
           EVP_CipherInit_ex2(ctx, static_cast<const EVP_CIPHER*>(k->cipher), k->key, k->iv, encrypt, nullptr) &&
           EVP_CipherUpdate(ctx, out, &n, in, length) && EVP_CipherFinal_ex(ctx, out + n, &last);
  if (!ok) setOpenSSLError(encrypt ? "Encryption failed" : "Decryption failed");
  EVP_CIPHER_CTX_free(ctx);
  if (ok) *outLength = n + last;
  return ok ? 1 : 0;
}

}  // namespace

int Qbx_CryptoSymEncrypt(QbxSymmetricKey* k, int length, const unsigned char* in, int* outLength, unsigned char* out) {
  return symRun(k, length, in, outLength, out, 1);
}

int Qbx_CryptoSymDecrypt(QbxSymmetricKey* k, int length, const unsigned char* in, int* outLength, unsigned char* out) {
  return symRun(k, length, in, outLength, out, 0);
}

int Qbx_CryptoSymRelease(QbxSymmetricKey* k) {
  if (!k) return 1;
  OPENSSL_cleanse(k->iv, sizeof k->iv);
  OPENSSL_cleanse(k->key, sizeof k->key);
  EVP_CIPHER_free(const_cast<EVP_CIPHER*>(static_cast<const EVP_CIPHER*>(k->cipher)));
  std::free(k);
  return 1;
}

int Qbx_Random(unsigned char* buffer, int length) {
  if (!buffer || length < 0) return 0;
  if (RAND_bytes(buffer, length) != 1) {
    setOpenSSLError("Random generator failed");
    return 0;
  }
  return 1;
}

int Qbx_GetRandomNumber(int64_t* number) {
  if (!number) return 0;
  return Qbx_Random(reinterpret_cast<unsigned char*>(number), sizeof *number);
}

char* Qbx_GenerateRandomString(int byteCount) {
  if (byteCount < 1) return nullptr;
  unsigned char* bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(byteCount)));
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(Base64EncodedSize(byteCount)) + 1));
  if (!bytes || !text || !Qbx_Random(bytes, byteCount)) {
    std::free(bytes);
    std::free(text);
    return nullptr;
  }
  int n = Base64Encode(text, bytes, byteCount);
  std::free(bytes);
  if (n < 0) {
    std::free(text);
    return nullptr;
  }
  text[n] = '\0';
  return text;
}

int Qbx_GenerateUUID(char* out, const char* prefix) {
  if (!out) return 0;
  size_t at = 0;
  if (prefix) {
    std::strcpy(out, prefix);
    at = std::strlen(prefix);
  }
  static const int groups[] = {4, 2, 2, 2, 6};
  for (int g = 0; g < 5; g++) {
    unsigned char bytes[6];
    if (!Qbx_Random(bytes, groups[g])) return 0;
    if (g == 2) bytes[0] = static_cast<unsigned char>((bytes[0] & 0x0F) | 0x40);
    if (g == 3) bytes[0] = static_cast<unsigned char>((bytes[0] & 0x3F) | 0x80);
    if (g) out[at++] = '-';
    at += static_cast<size_t>(HexBinaryEncode(out + at, bytes, groups[g]));
  }
  out[at] = '\0';
  return 1;
}

}  // extern "C"
