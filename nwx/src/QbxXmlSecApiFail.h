// Error reporting of the xmlsec layer's entry points (QbxXmlSecApi*.cpp):
// the layer's last error, the argument check each entry point opens with,
// and the checks of a key or key file about to be used.
#pragma once

#include <unistd.h>

#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"

namespace qbxxmlsec {

// Records the text, and the detail when there is one, as the layer's last error.
inline void fail(const char* text, const char* detail = nullptr) { _qbxXmlSecLibSetLastErrorMsg(text, detail); }

// False, with "Unable to open file" and the name, for a file the process
// cannot read. Key and certificate files are checked so before xmlsec's
// reader sees them: it leaks its file object on a file it cannot open.
inline bool readableFile(const char* file) {
  if (access(file, R_OK) == 0) return true;
  fail("Unable to open file", file);
  return false;
}

// False, with "Key requires derivation before use", for a key whose value
// must be derived before it serves.
inline bool underived(const QbxXmlCryptoKey* key) {
  if (!(key->flags & QBX_KEY_FLAG_DERIVED)) return true;
  fail("Key requires derivation before use");
  return false;
}

// A key fit to sign or encrypt with: it has a value or a retrieval method
// (else "Empty key") and needs no derivation first.
inline bool keyReady(const QbxXmlCryptoKey* key) {
  if (key->key == nullptr && key->retrievalMethod == nullptr) {
    fail("Empty key");
    return false;
  }
  return underived(key);
}

}  // namespace qbxxmlsec

// Returns result from the entry point, with "Invalid argument" and the failed
// condition's text as the last error, when the condition does not hold.
#define QBX_XMLSEC_REQUIRE(cond, result)           \
  do {                                             \
    if (!(cond)) {                                 \
      qbxxmlsec::fail("Invalid argument", #cond);  \
      return result;                               \
    }                                              \
  } while (0)
