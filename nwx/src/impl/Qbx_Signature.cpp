// Signatures over texts of the security library: RSA PKCS#1 v1.5 with a
// SHA-1 or SHA-2 digest of the text, and DSA with SHA-1, through EVP.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>

#include "impl/Qbx_Security.h"

namespace {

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
  unsigned long code = ERR_get_error();
  if (code)
    ERR_error_string_n(code, text, sizeof text);
  Qbx_CryptoSetLastError(code ? text : fallback);
  ERR_clear_error();
}

// Signs the text's bytes (up to its zero) with the key and the named digest.
int sign(const char* md, const char* text, unsigned char* signature, unsigned int* length, void* key) {
  EVP_PKEY* pkey = static_cast<EVP_PKEY*>(key);
  if (!md || !text || !signature || !length || !pkey) return 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t n = static_cast<size_t>(EVP_PKEY_get_size(pkey));
  int ok = ctx && EVP_DigestSignInit_ex(ctx, nullptr, md, nullptr, nullptr, pkey, nullptr) == 1 &&
           EVP_DigestSign(ctx, signature, &n, reinterpret_cast<const unsigned char*>(text), std::strlen(text)) == 1;
  if (!ok) setOpenSSLError("Signature failed");
  EVP_MD_CTX_free(ctx);
  if (ok) *length = static_cast<unsigned int>(n);
  return ok ? 1 : 0;
}

// 1 valid, 0 invalid, -1 when the verification could not run.
int verify(const char* md, const char* text, const unsigned char* signature, unsigned int length, void* key) {
  EVP_PKEY* pkey = static_cast<EVP_PKEY*>(key);
  if (!md || !text || !signature || !pkey) return -1;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestVerifyInit_ex(ctx, nullptr, md, nullptr, nullptr, pkey, nullptr) != 1) {
    setOpenSSLError("Verification failed");
    EVP_MD_CTX_free(ctx);
    return -1;
  }
  int r = EVP_DigestVerify(ctx, signature, length, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
  EVP_MD_CTX_free(ctx);
  if (r != 1) setOpenSSLError("Invalid signature");
  return r == 1 ? 1 : r == 0 ? 0 : -1;
}

}  // namespace

extern "C" {

int Qbx_CryptoRSASign(int sizeCode, const char* text, unsigned char* signature, unsigned int* signatureLength,
                      void* rsaKey) {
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
  return r < 0 ? 0 : r;
}

int Qbx_CryptoDSASign(const char* text, unsigned char* signature, unsigned int* signatureLength, void* dsaKey) {
  return sign("SHA1", text, signature, signatureLength, dsaKey);
}

int Qbx_CryptoDSAVerify(const char* text, const unsigned char* signature, unsigned int signatureLength, void* dsaKey) {
  return verify("SHA1", text, signature, signatureLength, dsaKey);
}

}  // extern "C"
