// Error reporting of the xmlsec layer's entry points (QbxXmlSecApi*.cpp):
// the layer's last error, and the argument check each entry point opens with.
#pragma once

#include "QbxXmlLib.h"

namespace qbxxmlsec {

// Records the text, and the detail when there is one, as the layer's last error.
inline void fail(const char* text, const char* detail = nullptr) { _qbxXmlSecLibSetLastErrorMsg(text, detail); }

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
