// Sealed session cookie: the state of a stateful service as VSESSIONID
// carries it to the client and back, unforgeable without this process's key.
#pragma once

#include "VxmBuffer.h"
#include "qbx_export.h"

namespace webservice {

// The sealed form of a value and back: the value in lower-case hexadecimal,
// a dot, and the hexadecimal HMAC-SHA256 of that text under a key drawn once
// per process. Unseal gives false for any text that does not carry a valid
// seal (out is then unspecified); Seal false when no key can be had.
QBX_API bool WSSessionSeal(const char* value, VxmBuffer<char>& out);
QBX_API bool WSSessionUnseal(const char* sealed, VxmBuffer<char>& out);

}  // namespace webservice
