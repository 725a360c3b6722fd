// RSA helpers of the web-services library: short texts encrypted with a PEM
// key file (RSA, PKCS #1 v1.5 padding) and carried in Base64, and SHA-1.
//
// The padding and the Base64 form are what the peers of the xml.Encryption
// class methods decrypt and send, so they stay as they are. An encrypted
// private key is opened through the library's key-password callback.
#include <cstdlib>
#include <cstring>

#include "Encoding.h"
#include "NWXLibClass.h"
#include "impl/Qbx_Security.h"

namespace webservice {

namespace {

// A public key file, else the public part of a private key file.
_QBXSID* PublicKey(const char* keyFile) {
  if (_QBXSID* id = Qbx_CryptoGetSecurityIDFromPublicKeyFile(keyFile)) return id;
  return Qbx_CryptoGetSecurityIDFromFile(nullptr, keyFile);
}

}  // namespace

char* NWXLib::RSAEncrypt(const char* keyFile, const char* text) {
  if (!text || !keyFile) return nullptr;
  _QBXSID* key = PublicKey(keyFile);
  if (!key) return nullptr;
  int size = Qbx_CryptoGetKeySize(key);
  char* result = nullptr;
  unsigned char* cipher = size > 0 ? static_cast<unsigned char*>(std::calloc(static_cast<size_t>(size) + 1, 1)) : nullptr;
  int n = cipher ? Qbx_CryptoEncrypt(key, static_cast<int>(std::strlen(text)),
                                     reinterpret_cast<const unsigned char*>(text), cipher)
                 : -1;
  if (n > 0) {
    int encoded = Base64EncodedSize(n);
    result = static_cast<char*>(std::calloc(static_cast<size_t>(encoded) + 1, 1));
    if (result) {
      int m = Base64Encode(result, cipher, n);
      if (m < 0) {
        std::free(result);
        result = nullptr;
      } else {
        result[m] = '\0';
      }
    }
  }
  std::free(cipher);
  Qbx_CryptoReleaseSecurityID(key);
  return result;
}

char* NWXLib::RSADecrypt(const char* keyFile, const char* base64Text) {
  if (!base64Text || !keyFile) return nullptr;
  _QBXSID* key = Qbx_CryptoGetSecurityIDFromFile(nullptr, keyFile);
  if (!key) return nullptr;
  int length = static_cast<int>(std::strlen(base64Text));
  int decodedSize = Base64DecodedSize(length);
  int size = Qbx_CryptoGetKeySize(key);
  char* result = nullptr;
  unsigned char* cipher =
      decodedSize >= 0 ? static_cast<unsigned char*>(std::calloc(static_cast<size_t>(decodedSize) + 1, 1)) : nullptr;
  int n = cipher ? Base64Decode(cipher, base64Text, length) : -1;
  if (n > 0 && size > 0) {
    result = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
    int m = result ? Qbx_CryptoDecrypt(key, n, cipher, reinterpret_cast<unsigned char*>(result)) : -1;
    if (m < 0 || m > size) {
      std::free(result);
      result = nullptr;
    } else {
      result[m] = '\0';
    }
  }
  std::free(cipher);
  Qbx_CryptoReleaseSecurityID(key);
  return result;
}

void NWXLib::SHA1(unsigned char* data, int length, unsigned char* digest) { Qbx_CryptoSHA1(data, length, digest); }

}  // namespace webservice
