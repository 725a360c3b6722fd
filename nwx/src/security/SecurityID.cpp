// Security identities: decryption of Base64 secrets with the identity's
// private key; every scratch copy is wiped before it is freed.
#include "security/SecurityID.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "Encoding.h"
#include "TransportLib.h"

namespace transport {

// Wraps one identity of the security library and decrypts Base64 secrets with it. The key size is
// read once here and later sets both the accepted block length and the size of the plaintext
// buffer. The destructor releases the identity, so nobody else may.
SecurityID::SecurityID(_QBXSID* id) : identity(id), keySize(id ? Qbx_CryptoGetKeySize(id) : 0) {}

SecurityID::~SecurityID() { Qbx_CryptoReleaseSecurityID(identity); }

bool SecurityID::decryptBase64(const char* text, VxmBuffer<char>& out) const {
  if (!text || !identity || keySize <= 0) return false;
  size_t n = std::strlen(text);
  if (n > 0x7FFFFFFF) return false;
  std::vector<unsigned char> scratch(static_cast<size_t>(Base64DecodedSize(static_cast<int>(n))) + 1);
  int decoded = Base64Decode(scratch.data(), text, static_cast<int>(n));
  auto wipe = [](std::vector<unsigned char>& v) { OPENSSL_cleanse(v.data(), v.size()); };
  // The decoded text must be exactly one key-sized block: with a key size of 256, 255 or 257 bytes
  // are refused.
  if (decoded != keySize) {
    wipe(scratch);
    return false;
  }
  std::vector<unsigned char> plain(static_cast<size_t>(keySize));
  int m = Qbx_CryptoDecrypt(identity, keySize, scratch.data(), plain.data());
  wipe(scratch);
  if (m <= 0) {
    trace::Log("src/security/SecurityID", 78,
               "\nWS-DEBUG (Security Warning)\nClass: SecurityID::decryptBase64\nMsg: %s\nWS-DEBUG END\n\n",
               Qbx_CryptoGetLastError());
    wipe(plain);
    return false;
  }
  // Emptied only after decryption has succeeded, so the earlier failures leave the caller's
  // content as it was.
  out.length = 0;
  bool ok = out.append(reinterpret_cast<const char*>(plain.data()), static_cast<uint32_t>(m));
  wipe(plain);
  return ok;
}

}  // namespace transport
