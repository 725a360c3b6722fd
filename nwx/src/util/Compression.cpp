// zlib wrapper: gzip (window bits 31) and zlib-format streams. Decompression
// can be bounded: once the stream has produced its limit of bytes without
// reaching the end of the compressed data, Inflate answers "limit reached"
// instead of producing more, so a small body cannot expand without end.
#include "Compression.h"

#include <cstdlib>

namespace {

// Drives one zlib stream per record, in either direction, over output areas the caller supplies.
// The order is CompressionCreate, one of the two Init functions, then
// CompressionSetResultingBuffer before the first step and again whenever more comes back as 1;
// CompressionFlush completes a compressed stream. The step functions return the bytes produced or
// a negative code, and *n becomes the input not yet consumed. s->active records which zlib end
// call is due, so a repeated endStream does nothing.
unsigned produced(const CompressionStream* s, uInt before) { return static_cast<unsigned>(before - s->z.avail_out); }

void endStream(CompressionStream* s) {
  if (s->active == 1) deflateEnd(&s->z);
  if (s->active == 2) inflateEnd(&s->z);
  s->active = 0;
}

}  // namespace

extern "C" {

CompressionStream* CompressionCreate(void) {
  // The zeroed zalloc, zfree and opaque make zlib's init functions use its default allocator.
  return static_cast<CompressionStream*>(std::calloc(1, sizeof(CompressionStream)));
}

void CompressionRelease(CompressionStream** stream) {
  if (!stream || !*stream) return;
  endStream(*stream);
  std::free(*stream);
  *stream = nullptr;
}

int CompressionInitDeflate(CompressionStream* s, int type) {
  if (!s) return -1;
  int r;
  // Window bits of 31 are the largest window, 15, plus 16 to select the gzip wrapper.
  if (type == COMPRESSION_GZIP)
    r = deflateInit2(&s->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  else if (type == COMPRESSION_ZLIB)
    r = deflateInit(&s->z, Z_DEFAULT_COMPRESSION);
  else
    return -1;
  if (r != Z_OK) return -1;
  s->active = 1;
  return 0;
}

int CompressionInitInflate(CompressionStream* s, int type) {
  if (!s) return -1;
  int r;
  if (type == COMPRESSION_GZIP)
    r = inflateInit2(&s->z, 31);
  else if (type == COMPRESSION_ZLIB)
    r = inflateInit(&s->z);
  else
    return -1;
  if (r != Z_OK) return -1;
  s->active = 2;
  return 0;
}

void CompressionSetInflateLimit(CompressionStream* s, uint64_t limit) {
  if (s) s->inflateLimit = limit;
}

CompressionStream* CompressionSetResultingBuffer(CompressionStream* s, unsigned char* area, unsigned size) {
  s->z.next_out = area;
  s->z.avail_out = size;
  return s;
}

int CompressionDeflate(CompressionStream* s, const unsigned char* data, unsigned* n, int* more) {
  s->z.next_in = const_cast<Bytef*>(data);
  s->z.avail_in = *n;
  uInt before = s->z.avail_out;
  int r = deflate(&s->z, Z_NO_FLUSH);
  *n = s->z.avail_in;
  *more = s->z.avail_out == 0 ? 1 : 0;
  if (r != Z_OK && r != Z_BUF_ERROR) return -1;
  return static_cast<int>(produced(s, before));
}

int CompressionFlush(CompressionStream* s, int* more) {
  if (s->z.total_in == 0) {
    // Nothing was compressed: no header and no trailer either.
    endStream(s);
    *more = 0;
    return 0;
  }
  uInt before = s->z.avail_out;
  int r = deflate(&s->z, Z_FINISH);
  int out = static_cast<int>(produced(s, before));
  if (r == Z_STREAM_END) {
    *more = 0;
    endStream(s);
    return out;
  }
  // The area ran out before the trailer was complete; the caller sets a new area and calls again.
  if (r == Z_OK || r == Z_BUF_ERROR) {
    *more = 1;
    return out;
  }
  *more = 0;
  endStream(s);
  return -1;
}

int CompressionInflate(CompressionStream* s, const unsigned char* data, unsigned* n, int* more) {
  // With *n at 0 zlib goes on with the input left from the earlier call, so that buffer must still
  // be valid.
  if (*n) {
    s->z.next_in = const_cast<Bytef*>(data);
    s->z.avail_in = *n;
  }
  uInt room = s->z.avail_out;
  uInt cut = 0;  // area withheld to keep within the limit
  if (s->inflateLimit) {
    if (s->z.total_out >= s->inflateLimit) {
      *n = s->z.avail_in;
      *more = 0;
      return COMPRESSION_LIMIT_REACHED;
    }
    uint64_t allowed = s->inflateLimit - s->z.total_out;
    if (allowed < room) {
      // With a limit of 1000, 900 bytes already produced and an area of 256, allowed is 100 and
      // cut 156, so inflate sees room for only 100.
      cut = room - static_cast<uInt>(allowed);
      s->z.avail_out = static_cast<uInt>(allowed);
    }
  }
  uInt before = s->z.avail_out;
  int r = inflate(&s->z, Z_NO_FLUSH);
  int out = static_cast<int>(produced(s, before));
  // The withheld room is given back only after out is computed, because before was taken from the
  // reduced area.
  s->z.avail_out += cut;
  *n = s->z.avail_in;
  if (r == Z_STREAM_END) {
    *more = 0;
    endStream(s);
    return out;
  }
  // Z_BUF_ERROR only means that no progress was possible for want of input or room, so the stream
  // stays open.
  if (r != Z_OK && r != Z_BUF_ERROR) {
    *more = 0;
    endStream(s);
    return -1;
  }
  *more = s->z.avail_out == 0 ? 1 : 0;
  return out;
}

}  // extern "C"
