// Security library of the web-services library: the crypto layer's start,
// digests, HMAC, PBKDF2, symmetric ciphers, shared-secret keys and random
// values over OpenSSL 3 (EVP interfaces). Every function answers a result and
// keeps the text of its last failure for Qbx_CryptoGetLastError.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct QbxDigest QbxDigest;

// 100 bytes, zero-filled at creation: the cipher takes as many key and IV
// bytes as it needs from the front.
typedef struct QbxSymmetricKey {
  unsigned char key[64];
  const void* cipher;  // EVP_CIPHER*
  unsigned char iv[32];
} QbxSymmetricKey;

QBX_API int Qbx_CryptoInitialize(void);
QBX_API void Qbx_CryptoTerminate(void);
QBX_API const char* Qbx_CryptoGetVersion(void);
QBX_API void Qbx_CryptoSetLastError(const char* text);
QBX_API const char* Qbx_CryptoGetLastError(void);
QBX_API const char* qbxsecurity_copyright(void);
QBX_API const char* qbxsecurity_version(void);

QBX_API QbxDigest* Qbx_CreateDigest(const char* hashName);
QBX_API int Qbx_UpdateDigest(QbxDigest* digest, const void* data, int length);
QBX_API int Qbx_DoDigest(QbxDigest* digest, unsigned char** result, int* resultLength);
QBX_API int Qbx_ReinitDigest(QbxDigest* digest);
QBX_API void Qbx_ReleaseDigest(QbxDigest** digest);
QBX_API int Qbx_CryptoSHA1(const void* data, int length, unsigned char out[20]);
QBX_API int Qbx_CryptoHMAC(int sizeCode, const void* key, int keyLength, const void* data, int dataLength,
                           unsigned char* out, unsigned int* outLength);
QBX_API unsigned char* Qbx_PBKDF2_GenerateKey(const char* password, int passwordLength, const unsigned char* salt,
                                              int saltLength, int iterations, const char* hashName, int keyLength);
QBX_API int Qbx_TripleDESFromSharedSecret(const unsigned char* secret, int secretLength, unsigned char* key,
                                          int keyLength);

QBX_API QbxSymmetricKey* Qbx_CryptoSymCreate(const char* cipherName);
QBX_API int Qbx_CryptoSymGenerateKey(QbxSymmetricKey* key);
QBX_API int Qbx_CryptoSymEncrypt(QbxSymmetricKey* key, int length, const unsigned char* in, int* outLength,
                                 unsigned char* out);
QBX_API int Qbx_CryptoSymDecrypt(QbxSymmetricKey* key, int length, const unsigned char* in, int* outLength,
                                 unsigned char* out);
QBX_API int Qbx_CryptoSymRelease(QbxSymmetricKey* key);

QBX_API int Qbx_Random(unsigned char* buffer, int length);
QBX_API int Qbx_GetRandomNumber(int64_t* number);
QBX_API char* Qbx_GenerateRandomString(int byteCount);
QBX_API int Qbx_GenerateUUID(char* out, const char* prefix);

QBX_EXTERN_C_END

QBX_EXTERN_C_BEGIN
// bcrypt: a 29-character salt text (zero-terminated, out holds 30 bytes) of
// revision 2b, and the 60-character hash (not zero-terminated) of a password
// up to 72 UTF-8 bytes; saltLength 0 generates a cost-10 salt.
QBX_API int Qbx_BCrypt_GenerateSalt(char* out, int cost);
QBX_API int Qbx_BCrypt_HashPassword(const char* password, int passwordLength, const char* salt, int saltLength,
                                    char* out);
QBX_EXTERN_C_END

// Keys are OpenSSL EVP_PKEY objects (RSA or DSA), passed as void* so that
// callers need no OpenSSL header.
QBX_EXTERN_C_BEGIN
QBX_API int Qbx_CryptoRSASign(int sizeCode, const char* text, unsigned char* signature, unsigned int* signatureLength,
                              void* rsaKey);
QBX_API int Qbx_CryptoRSAVerify(int sizeCode, const char* text, const unsigned char* signature,
                                unsigned int signatureLength, void* rsaKey);
QBX_API int Qbx_CryptoDSASign(const char* text, unsigned char* signature, unsigned int* signatureLength, void* dsaKey);
QBX_API int Qbx_CryptoDSAVerify(const char* text, const unsigned char* signature, unsigned int signatureLength,
                                void* dsaKey);
QBX_EXTERN_C_END

// TLS client sockets over one process-wide TLS context.
QBX_EXTERN_C_BEGIN
typedef struct _QBXSID {
  void* certificate;  // X509* or null, owned
  void* key;          // EVP_PKEY* or null, owned
} _QBXSID;
typedef struct QbxSecureSocket QbxSecureSocket;

QBX_API int Qbx_SecureSocketInitialize(const char* protocol);
QBX_API void Qbx_SecureSocketTerminate(void);
// The process-wide SSL_CTX (its certificate store receives the trusted CAs).
QBX_API void* Qbx_SecureSocketGetContext(void);
QBX_API int Qbx_SecureSocketSetGlobalCipher(const char* ciphers);
QBX_API QbxSecureSocket* Qbx_SecureSocketCreate(_QBXSID* identity, int fd, const char* host);
QBX_API int Qbx_SecureSocketSetCipher(QbxSecureSocket* s, const char* ciphers);
// Server verification is on by default; off only when a configuration says
// so, and then nothing about the server's certificate is checked.
QBX_API void Qbx_SecureSocketSetVerifyServer(QbxSecureSocket* s, int on);
QBX_API int Qbx_SecureSocketConnect(QbxSecureSocket* s, int timeout, const char* host);
QBX_API int Qbx_SecureSocketRead(QbxSecureSocket* s, void* buffer, int size, int timeout);
// Whether the session holds received bytes not read yet (decrypted data or
// a record taken from the socket and not processed).
QBX_API int Qbx_SecureSocketHasPending(QbxSecureSocket* s);
QBX_API int Qbx_SecureSocketWrite(QbxSecureSocket* s, const void* data, int length, int timeout);
QBX_API int Qbx_SecureSocketShutdown(QbxSecureSocket* s);
QBX_API void Qbx_SecureSocketRelease(QbxSecureSocket* s);
QBX_API void Qbx_SecureSocketAutoRetry(QbxSecureSocket* s);
QBX_API void Qbx_SecureSocketSetLastError(const char* text);
QBX_API void Qbx_SecureSocketSetLastErrorCode(const char* text, int code);
QBX_API const char* Qbx_SecureSocketGetLastError(void);

// OCSP checking of server certificates. The transport callback sends the DER
// request to the responder URL and answers 1 with the DER response in a
// malloc'd buffer (freed by the caller with free()), else 0. A null callback
// turns the checking off; a null URL takes the certificate's own responders
// (Authority Information Access).
typedef int (*QbxOCSPTransport)(const char* responderURL, unsigned char* request, int requestLength,
                                unsigned char** response, int* responseLength);
QBX_API void Qbx_CryptoSetOCSPCallback(QbxOCSPTransport callback, const char* responderURL);
QBX_EXTERN_C_END

// RSA with a security identity (PKCS#1 v1.5 padding).
QBX_EXTERN_C_BEGIN
QBX_API int Qbx_CryptoGetKeySize(_QBXSID* identity);
// Frees the key, the certificate and the record (allocated with malloc).
QBX_API void Qbx_CryptoReleaseSecurityID(_QBXSID* identity);
QBX_API int Qbx_CryptoEncrypt(_QBXSID* identity, int length, const unsigned char* in, unsigned char* out);
QBX_API int Qbx_CryptoDecrypt(_QBXSID* identity, int length, const unsigned char* in, unsigned char* out);
QBX_API int Qbx_CryptoSign(_QBXSID* identity, int length, const unsigned char* digest, unsigned char* signature);
QBX_API int Qbx_CryptoVerify(_QBXSID* identity, int length, const unsigned char* digest,
                             const unsigned char* signature);
QBX_EXTERN_C_END

// Security identities (certificate and RSA key) and the trusted certificate
// authorities of the TLS context. Every PEM read passes the file name to the
// password callback as its user data.
QBX_EXTERN_C_BEGIN
typedef int (*QbxPasswordCallback)(char* buffer, int size, int rwflag, void* userData);
QBX_API void Qbx_CryptoSetPasswordCallback(QbxPasswordCallback callback);
QBX_API _QBXSID* Qbx_CryptoGetSecurityIDFromFile(const char* certificateFile, const char* privateKeyFile);
QBX_API _QBXSID* Qbx_CryptoGetSecurityIDFromPublicKeyFile(const char* publicKeyFile);
QBX_API int Qbx_CryptoCheckPrivateKey(const char* privateKeyFile);
QBX_API _QBXSID* Qbx_CryptoGenerateSecurityID(int bits, unsigned long exponent);
// RSA-2048, X.509 v3, random serial, 365 days, SHA-256, subject = issuer =
// C=FR, O=Automatically generated certificate., CN=localhost.
QBX_API _QBXSID* Qbx_CryptoGeneratedSelfSignedCertificate(void);
// "<modulus hex>|<exponent hex>"; the bar is overwritten with a zero.
QBX_API _QBXSID* Qbx_CryptoCreateSecurityIDFromPublicKey(char* text);
// Writes "<MODULUS>|<EXPONENT>" (no terminating zero); its length or 0.
QBX_API int Qbx_CryptoGetSecurityIDPublicKey(_QBXSID* identity, int size, char* buffer);
// There is no Windows certificate store here: always 0.
QBX_API int Qbx_CryptoGetSecurityIDFromWindowStore(void);
QBX_API void Qbx_CryptoAddSecurityIDToAutomaticRelease(_QBXSID* identity);
QBX_API int Qbx_SecureSocketSetGlobalCAFile(const char* file);
// Trusts the system's CAs read through the JNI class
// com/vexmoor/ptq/vm/KeyStoreScanner; 0 without a JNI environment.
QBX_API int Qbx_SecureSocketSetGlobalCAFromKeyStore(void);
QBX_EXTERN_C_END
