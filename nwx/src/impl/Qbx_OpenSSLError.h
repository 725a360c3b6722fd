// The text of OpenSSL's first queued error, shared by the security library's
// files for their last-error buffers.
#pragma once

#include <openssl/err.h>

#include <cstddef>
#include <cstdio>

// Writes the first queued error (or the fallback when the queue is empty)
// into text and empties the queue, so a later failure never shows this one.
inline void qbxOpenSSLErrorText(char* text, size_t size, const char* fallback) {
  unsigned long code = ERR_get_error();
  if (code)
    ERR_error_string_n(code, text, size);
  else
    std::snprintf(text, size, "%s", fallback ? fallback : "");
  ERR_clear_error();
}
