// Security identities: the transport's handle on one certificate and RSA
// key of the security library, able to decrypt secrets stored for the key.
#pragma once

#include "VxmBuffer.h"
#include "impl/Qbx_Security.h"
#include "qbx_export.h"

namespace transport {

class QBX_API SecurityID {
 public:
  // Takes ownership of the identity (released with Qbx_CryptoReleaseSecurityID).
  explicit SecurityID(_QBXSID* identity);
  SecurityID(const SecurityID&) = delete;
  SecurityID& operator=(const SecurityID&) = delete;
  virtual ~SecurityID();

  // Base64 text of one RSA block (PKCS#1 v1.5) encrypted for this key: the
  // plaintext replaces out's content (no terminating zero). False for a null
  // text, invalid Base64, a block of the wrong size or a failed decryption.
  bool decryptBase64(const char* text, VxmBuffer<char>& out) const;
  _QBXSID* getIdentity() const { return identity; }
  int getKeySize() const { return keySize; }

 private:
  _QBXSID* identity;
  int keySize;
};

}  // namespace transport
