// Signatures over texts of the security library: RSA PKCS#1 v1.5 with a
// SHA-1 or SHA-2 digest of the text, and DSA with SHA-1, through EVP.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>

#include "impl/Qbx_Security.h"
#include "impl/Qbx_OpenSSLError.h"

namespace {

// Turns a size code into the digest name given to EVP: 256 becomes "SHA2-256", and 1024 is the
// code for SHA-1. Null for other codes is what the RSA entry points test before they sign or
// verify.
const char* digestName(int sizeCode) {
  switch (sizeCode) {
    case 224: return "SHA2-224";
    case 256: return "SHA2-256";
    case 384: return "SHA2-384";
    case 512: return "SHA2-512";
    case 1024: return "SHA1";
    default: return nullptr;
  }
}

void setOpenSSLError(const char* fallback) {
  char text[256];
  qbxOpenSSLErrorText(text, sizeof text, fallback);
  Qbx_CryptoSetLastError(text);
}

// Signs the text's bytes (up to its zero) with the key and the named digest.
int sign(const char* md, const char* text, unsigned char* signature, unsigned int* length, void* key) {
  EVP_PKEY* pkey = static_cast<EVP_PKEY*>(key);
  // A missing argument answers 0 before OpenSSL is called, so the last error text stays as it was.
  if (!md || !text || !signature || !length || !pkey) return 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // n goes in as the room in the signature buffer and comes back as the bytes written. The
  // caller's buffer must therefore hold EVP_PKEY_get_size bytes, 256 for a 2048-bit RSA key. A DSA
  // signature may come out shorter, which is why the final n is reported.
  size_t n = static_cast<size_t>(EVP_PKEY_get_size(pkey));
  int ok = ctx && EVP_DigestSignInit_ex(ctx, nullptr, md, nullptr, nullptr, pkey, nullptr) == 1 &&
           EVP_DigestSign(ctx, signature, &n, reinterpret_cast<const unsigned char*>(text), std::strlen(text)) == 1;
  if (!ok) setOpenSSLError("Signature failed");
  EVP_MD_CTX_free(ctx);
  // The caller's length changes only on success.
  if (ok) *length = static_cast<unsigned int>(n);
  return ok ? 1 : 0;
}

// 1 valid, 0 invalid, -1 when the verification could not run.
int verify(const char* md, const char* text, const unsigned char* signature, unsigned int length, void* key) {
  EVP_PKEY* pkey = static_cast<EVP_PKEY*>(key);
  if (!md || !text || !signature || !pkey) return -1;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // A failed setup is -1 and not 0, so that it is not taken for a signature that does not match.
  if (!ctx || EVP_DigestVerifyInit_ex(ctx, nullptr, md, nullptr, nullptr, pkey, nullptr) != 1) {
    setOpenSSLError("Verification failed");
    EVP_MD_CTX_free(ctx);
    return -1;
  }
  int r = EVP_DigestVerify(ctx, signature, length, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
  EVP_MD_CTX_free(ctx);
  // EVP_DigestVerify gives 1 for a match, 0 for a mismatch and a negative number for other errors.
  // The last two both leave a text but keep different return values.
  if (r != 1) setOpenSSLError("Invalid signature");
  return r == 1 ? 1 : r == 0 ? 0 : -1;
}

}  // namespace

extern "C" {

int Qbx_CryptoRSASign(int sizeCode, const char* text, unsigned char* signature, unsigned int* signatureLength,
                      void* rsaKey) {
  // Checked here because sign() answers a null digest name with 0 and no error text.
  if (!digestName(sizeCode)) {
    Qbx_CryptoSetLastError("Unsupported SHA size");
    return 0;
  }
  return sign(digestName(sizeCode), text, signature, signatureLength, rsaKey);
}

int Qbx_CryptoRSAVerify(int sizeCode, const char* text, const unsigned char* signature, unsigned int signatureLength,
                        void* rsaKey) {
  if (!digestName(sizeCode)) {
    Qbx_CryptoSetLastError("Unsupported SHA size");
    return 0;
  }
  int r = verify(digestName(sizeCode), text, signature, signatureLength, rsaKey);
  // Folds "could not run" into "invalid": callers see only 1 or 0.
  return r < 0 ? 0 : r;
}

int Qbx_CryptoDSASign(const char* text, unsigned char* signature, unsigned int* signatureLength, void* dsaKey) {
  return sign("SHA1", text, signature, signatureLength, dsaKey);
}

int Qbx_CryptoDSAVerify(const char* text, const unsigned char* signature, unsigned int signatureLength, void* dsaKey) {
  // Passes the three answers of verify() on, -1 included, unlike Qbx_CryptoRSAVerify.
  return verify("SHA1", text, signature, signatureLength, dsaKey);
}

}  // extern "C"

// RSA with a security identity: public-key encryption, private-key
// decryption, and signatures over a ready MD5+SHA-1 digest (36 bytes).
#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// The key is borrowed: the identity still owns it, and callers must not free it.
EVP_PKEY* keyOf(_QBXSID* identity) { return identity ? static_cast<EVP_PKEY*>(identity->key) : nullptr; }

// Tells a private key from a public one by reading the private exponent and the first two primes.
// A key that has the exponent but not the primes counts as having no private parts.
bool hasPrivateParts(EVP_PKEY* pkey) {
  const char* names[] = {OSSL_PKEY_PARAM_RSA_D, OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2};
  for (const char* name : names) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &bn) != 1 || !bn) {
      // A failed probe is an expected answer, so its error is dropped and cannot turn up in a
      // later error text.
      ERR_clear_error();
      return false;
    }
    // Each probe allocates a copy of a secret number, which is wiped as it is freed.
    BN_clear_free(bn);
  }
  return true;
}

// Runs one EVP_PKEY operation with PKCS#1 v1.5 padding: output length or -1.
template <class Init, class Run>
int pkeyRun(EVP_PKEY* pkey, Init init, Run run, bool md5sha1, const char* fallback) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
  // As in sign(), the key size is the room announced to the operation, which may lower n to the
  // length it produced.
  size_t n = static_cast<size_t>(EVP_PKEY_get_size(pkey));
  // The order matters: padding and digest can be set only on a context already initialised for its
  // operation. Each result is compared with 1 because EVP calls may also fail with negative
  // values, which would count as true.
  int ok = ctx && init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
           (!md5sha1 || EVP_PKEY_CTX_set_signature_md(ctx, EVP_md5_sha1()) == 1) && run(ctx, &n) == 1;
  if (!ok) setOpenSSLError(fallback);
  EVP_PKEY_CTX_free(ctx);
  return ok ? static_cast<int>(n) : -1;
}

}  // namespace

extern "C" {

int Qbx_CryptoGetKeySize(_QBXSID* identity) {
  EVP_PKEY* pkey = keyOf(identity);
  // In bytes, 256 for a 2048-bit key. It is also the room that the output buffers of encryption
  // and signing need.
  return pkey ? EVP_PKEY_get_size(pkey) : 0;
}

void Qbx_CryptoReleaseSecurityID(_QBXSID* identity) {
  if (!identity) return;
  // Both OpenSSL free functions accept null, so an identity with a key and no certificate needs no
  // special case.
  X509_free(static_cast<X509*>(identity->certificate));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(identity->key));
  std::free(identity);
}

int Qbx_CryptoEncrypt(_QBXSID* identity, int length, const unsigned char* in, unsigned char* out) {
  EVP_PKEY* pkey = keyOf(identity);
  if (!pkey || !in || !out || length < 0) return -1;
  // PKCS#1 v1.5 padding takes at least 11 bytes, so a 2048-bit key encrypts at most 256 - 11 = 245
  // bytes per call. The output is one full key size.
  return pkeyRun(pkey, EVP_PKEY_encrypt_init,
                 [&](EVP_PKEY_CTX* c, size_t* n) { return EVP_PKEY_encrypt(c, out, n, in, static_cast<size_t>(length)); },
                 false, "Encryption failed");
}

int Qbx_CryptoDecrypt(_QBXSID* identity, int length, const unsigned char* in, unsigned char* out) {
  EVP_PKEY* pkey = keyOf(identity);
  if (!pkey || !in || !out || length < 0) return -1;
  // Tested first so that an identity with only a public key gets a clear text instead of an
  // OpenSSL error.
  if (!hasPrivateParts(pkey)) {
    Qbx_CryptoSetLastError("No private key defined, cannot decrypt");
    return -1;
  }
  return pkeyRun(pkey, EVP_PKEY_decrypt_init,
                 [&](EVP_PKEY_CTX* c, size_t* n) { return EVP_PKEY_decrypt(c, out, n, in, static_cast<size_t>(length)); },
                 false, "Decryption failed");
}

int Qbx_CryptoSign(_QBXSID* identity, int length, const unsigned char* digest, unsigned char* signature) {
  EVP_PKEY* pkey = keyOf(identity);
  if (!pkey || !digest || !signature || length < 0) return 0;
  int n = pkeyRun(pkey, EVP_PKEY_sign_init,
                  [&](EVP_PKEY_CTX* c, size_t* m) { return EVP_PKEY_sign(c, signature, m, digest, static_cast<size_t>(length)); },
                  true, "Signature failed");
  // pkeyRun() reports failure as -1, while callers of this function get 0.
  return n < 0 ? 0 : n;
}

int Qbx_CryptoVerify(_QBXSID* identity, int length, const unsigned char* digest, const unsigned char* signature) {
  EVP_PKEY* pkey = keyOf(identity);
  if (!pkey || !digest || !signature || length < 0) return 0;
  // No signature length is passed in: the buffer must hold a full key size of readable bytes.
  size_t size = static_cast<size_t>(EVP_PKEY_get_size(pkey));
  int n = pkeyRun(pkey, EVP_PKEY_verify_init,
                  [&](EVP_PKEY_CTX* c, size_t*) {
                    return EVP_PKEY_verify(c, signature, size, digest, static_cast<size_t>(length));
                  },
                  true, "Invalid signature");
  // The verify step ignores its length argument, so a success returns the key size from pkeyRun().
  // Only the sign of n carries the answer.
  return n < 0 ? 0 : 1;
}

}  // extern "C"
