// zlib wrapper of the utility library: gzip and zlib-format streams,
// compressed and decompressed step by step into caller areas.
#pragma once

#include <stdint.h>
#include <zlib.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// zlib's stream record, with the inflate limit of this wrapper after it.
typedef struct CompressionStream {
  z_stream z;
  uint64_t inflateLimit;  // most bytes Inflate may produce in all; 0: no limit
  int32_t active;         // 1 deflating, 2 inflating, 0 ended or never started
} CompressionStream;

#define COMPRESSION_GZIP 1
#define COMPRESSION_ZLIB 2
// CompressionInflate's result when the limit is reached before the end of
// the compressed data.
#define COMPRESSION_LIMIT_REACHED (-2)

QBX_API CompressionStream* CompressionCreate(void);
// Frees the record, ending a zlib state still open (a stream abandoned
// before its end), and clears the variable.
QBX_API void CompressionRelease(CompressionStream** stream);
QBX_API int CompressionInitDeflate(CompressionStream* stream, int type);
QBX_API int CompressionInitInflate(CompressionStream* stream, int type);
// Bounds the bytes CompressionInflate produces over the whole stream.
QBX_API void CompressionSetInflateLimit(CompressionStream* stream, uint64_t limit);
QBX_API CompressionStream* CompressionSetResultingBuffer(CompressionStream* stream, unsigned char* area, unsigned size);
QBX_API int CompressionDeflate(CompressionStream* stream, const unsigned char* data, unsigned* n, int* more);
QBX_API int CompressionFlush(CompressionStream* stream, int* more);
QBX_API int CompressionInflate(CompressionStream* stream, const unsigned char* data, unsigned* n, int* more);

QBX_EXTERN_C_END
