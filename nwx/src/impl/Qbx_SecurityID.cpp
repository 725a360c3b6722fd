// Security identities of the security library: _QBXSID records read from PEM
// files, made from a public key or by key generation, and the self-signed
// identity a program gets only when it names the "global" identity without
// configuring one.
//
// Design. Every record comes from calloc so that Qbx_CryptoReleaseSecurityID
// frees it with free(). Every PEM read passes the file name to the password
// callback as its user data, so that one callback can serve several
// encrypted keys. A failure leaves its text in the crypto last error and
// nothing half-made behind.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "impl/Qbx_Security.h"
#include "impl/Qbx_OpenSSLError.h"

namespace {

pem_password_cb* passwordCallback = nullptr;

void setOpenSSLError(const char* fallback) {
  char text[1024];
  qbxOpenSSLErrorText(text, sizeof text, fallback);
  Qbx_CryptoSetLastError(text);
}

_QBXSID* newIdentity(X509* certificate, EVP_PKEY* key) {
  auto* id = static_cast<_QBXSID*>(std::calloc(1, sizeof(_QBXSID)));
  if (!id) {
    X509_free(certificate);
    EVP_PKEY_free(key);
    Qbx_CryptoSetLastError("Out of memory");
    return nullptr;
  }
  id->certificate = certificate;
  id->key = key;
  return id;
}

// Opens a PEM file; null with `missing` as the last error when it cannot be
// opened.
FILE* openPem(const char* file, const char* missing) {
  FILE* f = std::fopen(file, "r");
  if (!f) Qbx_CryptoSetLastError(missing);
  return f;
}

// An RSA private key from a PEM file: PKCS#1, PKCS#8 or encrypted PKCS#8 /
// legacy encrypted PEM (password through the callback).
EVP_PKEY* readPrivateKey(const char* file) {
  FILE* f = openPem(file, "Private key PEM file not found");
  if (!f) return nullptr;
  ERR_clear_error();
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, passwordCallback, const_cast<char*>(file));
  std::fclose(f);
  if (!key) {
    setOpenSSLError("Unable to read the private key");
    return nullptr;
  }
  if (!EVP_PKEY_is_a(key, "RSA")) {
    EVP_PKEY_free(key);
    Qbx_CryptoSetLastError("The private key is not an RSA key");
    return nullptr;
  }
  return key;
}

// Makes BIGNUMs from hexadecimal text; null when the text is empty or holds
// anything but hexadecimal digits.
BIGNUM* hexNumber(const char* text) {
  if (!text || !*text) return nullptr;
  for (const char* p = text; *p; p++)
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return nullptr;
  BIGNUM* n = nullptr;
  if (!BN_hex2bn(&n, text)) return nullptr;
  return n;
}

bool addEntry(X509_NAME* name, const char* field, const char* value) {
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value), -1, -1,
                                    0) == 1;
}

bool addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace

void Qbx_CryptoSetPasswordCallback(QbxPasswordCallback callback) { passwordCallback = callback; }

_QBXSID* Qbx_CryptoGetSecurityIDFromFile(const char* certificateFile, const char* privateKeyFile) {
  if (!certificateFile && !privateKeyFile) {
    Qbx_CryptoSetLastError("No PEM-encoded certificate or private key defined");
    return nullptr;
  }
  EVP_PKEY* key = nullptr;
  if (privateKeyFile && !(key = readPrivateKey(privateKeyFile))) return nullptr;
  if (!certificateFile) return newIdentity(nullptr, key);
  FILE* f = openPem(certificateFile, "Certificate PEM file not found");
  if (!f) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  ERR_clear_error();
  X509* cert = PEM_read_X509(f, nullptr, passwordCallback, const_cast<char*>(certificateFile));
  std::fclose(f);
  if (!cert) {
    setOpenSSLError("Unable to read the certificate");
    EVP_PKEY_free(key);
    return nullptr;
  }
  if (!key) {
    // Without a private key the identity holds the certificate's public key.
    key = X509_get_pubkey(cert);
    if (!key || !EVP_PKEY_is_a(key, "RSA")) {
      if (key) ERR_put_error(ERR_LIB_X509, 0, X509_R_UNKNOWN_KEY_TYPE, __FILE_NAME__, __LINE__);
      setOpenSSLError("The certificate has no RSA public key");
      EVP_PKEY_free(key);
      X509_free(cert);
      return nullptr;
    }
  }
  return newIdentity(cert, key);
}

_QBXSID* Qbx_CryptoGetSecurityIDFromPublicKeyFile(const char* publicKeyFile) {
  if (!publicKeyFile) {
    Qbx_CryptoSetLastError("No PEM-encoded public key defined");
    return nullptr;
  }
  FILE* f = openPem(publicKeyFile, "Public key PEM file not found");
  if (!f) return nullptr;
  ERR_clear_error();
  // "BEGIN PUBLIC KEY" (SubjectPublicKeyInfo) or "BEGIN RSA PUBLIC KEY" (PKCS#1).
  EVP_PKEY* key = nullptr;
  OSSL_DECODER_CTX* dctx =
      OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
  if (dctx) OSSL_DECODER_from_fp(dctx, f);
  OSSL_DECODER_CTX_free(dctx);
  std::fclose(f);
  if (!key || !EVP_PKEY_is_a(key, "RSA")) {
    setOpenSSLError("Unable to read the public key");
    EVP_PKEY_free(key);
    return nullptr;
  }
  return newIdentity(nullptr, key);
}

int Qbx_CryptoCheckPrivateKey(const char* privateKeyFile) {
  EVP_PKEY* key = privateKeyFile ? readPrivateKey(privateKeyFile) : nullptr;
  if (!privateKeyFile) Qbx_CryptoSetLastError("Private key PEM file not found");
  if (!key) return 0;
  EVP_PKEY_free(key);
  return 1;
}

_QBXSID* Qbx_CryptoGenerateSecurityID(int bits, unsigned long exponent) {
  ERR_clear_error();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  BIGNUM* e = BN_new();
  bool ok = ctx && e && BN_set_word(e, exponent) && EVP_PKEY_keygen_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 && EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1 &&
            EVP_PKEY_generate(ctx, &key) == 1;
  BN_free(e);
  EVP_PKEY_CTX_free(ctx);
  if (!ok) {
    setOpenSSLError("Unable to generate the RSA key");
    EVP_PKEY_free(key);
    return nullptr;
  }
  return newIdentity(nullptr, key);
}

// The self-signed identity: an RSA-2048 key and an X.509 v3 certificate
// with a random 128-bit serial number, valid 365 days, signed with SHA-256.
// Subject and issuer: C=FR, O=Automatically generated certificate.,
// CN=localhost.
_QBXSID* Qbx_CryptoGeneratedSelfSignedCertificate(void) {
  _QBXSID* pair = Qbx_CryptoGenerateSecurityID(2048, RSA_F4);
  if (!pair) {
    Qbx_CryptoSetLastError("Unable to create generate key for self-signed certificate");
    return nullptr;
  }
  EVP_PKEY* key = static_cast<EVP_PKEY*>(pair->key);
  X509* cert = X509_new();
  if (!cert) {
    Qbx_CryptoSetLastError("Unable to create X509 self-signed certificate");
    Qbx_CryptoReleaseSecurityID(pair);
    return nullptr;
  }
  unsigned char serialBytes[16];
  BIGNUM* serial = nullptr;
  bool ok = Qbx_Random(serialBytes, sizeof serialBytes) == 1;
  serialBytes[0] &= 0x7f;  // positive, as RFC 5280 asks
  serialBytes[0] |= 0x01;  // and never zero
  // Both ends of the validity from one reading of the clock: 365 days exactly,
  // even when the clock turns a second between the two.
  time_t now = std::time(nullptr);
  ok = ok && (serial = BN_bin2bn(serialBytes, sizeof serialBytes, nullptr)) &&
       BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert)) && X509_set_version(cert, X509_VERSION_3) == 1 &&
       X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, &now) &&
       X509_time_adj_ex(X509_getm_notAfter(cert), 365, 0, &now);
  BN_free(serial);
  if (ok && X509_set_pubkey(cert, key) != 1) {
    Qbx_CryptoSetLastError("Unable to assign RSA generated key to self-signed certificate");
    X509_free(cert);
    Qbx_CryptoReleaseSecurityID(pair);
    return nullptr;
  }
  X509_NAME* name = X509_get_subject_name(cert);
  ok = ok && addEntry(name, "C", "FR") && addEntry(name, "O", "Automatically generated certificate.") &&
       addEntry(name, "CN", "localhost") && X509_set_issuer_name(cert, name) == 1 &&
       addExtension(cert, NID_basic_constraints, "critical,CA:FALSE") &&
       addExtension(cert, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
       addExtension(cert, NID_subject_key_identifier, "hash");
  if (!ok) {
    Qbx_CryptoSetLastError("Unable to create X509 self-signed certificate");
    X509_free(cert);
    Qbx_CryptoReleaseSecurityID(pair);
    return nullptr;
  }
  ERR_clear_error();
  if (X509_sign(cert, key, EVP_sha256()) <= 0) {
    setOpenSSLError("Unable to sign the self-signed certificate");
    X509_free(cert);
    Qbx_CryptoReleaseSecurityID(pair);
    return nullptr;
  }
  pair->certificate = cert;
  return pair;
}

_QBXSID* Qbx_CryptoCreateSecurityIDFromPublicKey(char* text) {
  char* bar = text ? std::strchr(text, '|') : nullptr;
  if (!bar) {
    Qbx_CryptoSetLastError("Public key text without '|'");
    return nullptr;
  }
  *bar = '\0';
  BIGNUM* n = hexNumber(text);
  BIGNUM* e = hexNumber(bar + 1);
  EVP_PKEY* key = nullptr;
  if (n && e) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (bld && ctx && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) && (params = OSSL_PARAM_BLD_to_param(bld)) &&
        EVP_PKEY_fromdata_init(ctx) == 1)
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    EVP_PKEY_CTX_free(ctx);
  }
  BN_free(n);
  BN_free(e);
  if (!key) {
    setOpenSSLError("Public key numbers are not hexadecimal");
    return nullptr;
  }
  return newIdentity(nullptr, key);
}

int Qbx_CryptoGetSecurityIDPublicKey(_QBXSID* identity, int size, char* buffer) {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EVP_PKEY* key = identity ? static_cast<EVP_PKEY*>(identity->key) : nullptr;
  if (!key || !EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) ||
      !EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e)) {
    BN_free(n);
    setOpenSSLError("No RSA public key");
    return 0;
  }
  char* nh = BN_bn2hex(n);
  char* eh = BN_bn2hex(e);
  BN_free(n);
  BN_free(e);
  int written = 0;
  if (nh && eh) {
    size_t ln = std::strlen(nh), le = std::strlen(eh);
    if (size < 0 || ln + 1 + le > static_cast<size_t>(size)) {
      Qbx_CryptoSetLastError("Buffer too small");
    } else {
      std::memcpy(buffer, nh, ln);
      buffer[ln] = '|';
      std::memcpy(buffer + ln + 1, eh, le);
      written = static_cast<int>(ln + 1 + le);
    }
  }
  OPENSSL_free(nh);
  OPENSSL_free(eh);
  return written;
}

int Qbx_CryptoGetSecurityIDFromWindowStore(void) { return 0; }

void Qbx_CryptoAddSecurityIDToAutomaticRelease(_QBXSID*) {}
