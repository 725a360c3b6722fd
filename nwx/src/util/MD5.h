// MD5 message digest (RFC 1321) over a caller-owned context.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct MD5Context {
  uint32_t state[4];
  uint32_t count[2];  // message length in bits, low word first
  uint8_t buffer[64];
} MD5Context;

QBX_API void MD5Init(MD5Context* ctx);
QBX_API void MD5Update(MD5Context* ctx, const void* data, unsigned int n);
// Writes the 16-byte digest and clears the whole context.
QBX_API void MD5Final(unsigned char digest[16], MD5Context* ctx);

QBX_EXTERN_C_END
