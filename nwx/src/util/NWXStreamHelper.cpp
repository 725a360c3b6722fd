// Message bodies to and from the language's values (stream helpers).
//
// Design. Bodies are streamed, never held whole: text goes through the
// converter in 512-byte blocks, bytes are copied in 65535-byte blocks. A
// multi-byte sequence cut by the end of a read is carried to the start of
// the next read, so a character split between two network reads arrives
// whole. Nothing is dropped silently: a sequence still incomplete when the
// body ends is a conversion error, and a body write that moves nothing, or
// a file write that stores fewer bytes than read, is a failure.
// When the body's character set and the locale's are both UTF-8, a block of
// well-formed UTF-8 is taken as it is (the conversion would copy it byte for
// byte); any other block goes through the converter, so a malformed one
// fails exactly as it always did.
#include "NWXStreamHelper.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "BlobInterface.h"
#include "Converter.h"
#include "http/HTTPHelper.h"
#include "myStringBuffer.h"
#include "net/Request.h"

namespace webservice {

namespace {

constexpr unsigned kTextBlock = 512;
constexpr unsigned kByteBlock = 65535;

const char* CharsetOr(const char* charset) { return charset && *charset ? charset : "ISO-8859-1"; }

struct ConverterHolder {
  Converter c;
  explicit ConverterHolder(Converter converter) : c(converter) {}
  ~ConverterHolder() { ConverterRelease(&c); }
};

struct FileHolder {
  std::FILE* f;
  explicit FileHolder(std::FILE* file) : f(file) {}
  ~FileHolder() {
    if (f) std::fclose(f);
  }
  // 0, or the close's failure.
  int close() {
    int r = std::fclose(f);
    f = nullptr;
    return r;
  }
};

// True when the name stands for UTF-8 (null: the locale's set).
bool IsUtf8(const char* charset) {
  const char* n = ConverterResolveName(charset);
  return n && (strcasecmp(n, "UTF-8") == 0 || strcasecmp(n, "UTF8") == 0);
}

// The bytes at the end of a block that begin a UTF-8 sequence the block
// does not finish (0 to 3); they wait for the next read.
size_t Utf8Unfinished(const unsigned char* p, size_t length) {
  for (size_t k = 1; k <= 3 && k <= length; k++) {
    unsigned char c = p[length - k];
    if (c < 0x80) return 0;
    if (c < 0xC0) continue;  // a continuation byte: look further back
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    return need > k ? k : 0;
  }
  return 0;
}

// True when the converter takes these bytes for the start of a sequence
// that the next read finishes, as it would at the end of a block: whether
// an unfinished tail is waited for or refused stays the converter's call.
bool ConverterWaitsFor(Converter converter, const char* tail, size_t length) {
  const char* ip = tail;
  size_t left = length;
  char scratch[8];
  char* op = scratch;
  size_t room = sizeof scratch;
  return ConverterTranslate(converter, &ip, &left, &op, &room) == -2 && ip == tail;
}

std::unique_ptr<unsigned char[]> ByteBlock() { return std::unique_ptr<unsigned char[]>(new unsigned char[kByteBlock]); }

// Writes every byte; false when a write fails or moves nothing.
bool WriteAll(transport::StreamingInterface* body, const unsigned char* data, size_t length) {
  while (length > 0) {
    int n = body->writeToStream(data, static_cast<unsigned>(length));
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int StreamReaderHelper::ReadStringBuf(transport::StreamingInterface* body, const char* charset,
                                      const char* contentType, StringBuffer* out) {
  ConverterHolder converter(ConverterCreate(CharsetOr(charset), nullptr));
  if (!converter.c) return kStreamCharsetError;
  bool sameUtf8 = IsUtf8(CharsetOr(charset)) && IsUtf8(nullptr);
  unsigned char in[kTextBlock];
  char area[kTextBlock];
  size_t carried = 0;
  bool first = true;
  int n;
  while ((n = body->readFromStream(in + carried, kTextBlock - static_cast<unsigned>(carried))) > 0) {
    const unsigned char* data = in;
    int length = static_cast<int>(carried) + n;
    if (first) transport::HTTPHelper::SkipUTF8BOM(contentType, &data, &length);
    first = false;
    const char* ip = reinterpret_cast<const char*>(data);
    size_t left = static_cast<size_t>(length);
    carried = 0;
    if (sameUtf8) {
      size_t rest = Utf8Unfinished(data, left);
      size_t whole = left - rest;
      if (ConverterDefaultUtf8Unchanged(ip, whole) && (rest == 0 || ConverterWaitsFor(converter.c, ip + whole, rest))) {
        mystrb_appendSN(out, ip, static_cast<int>(whole));
        std::memmove(in, data + whole, rest);
        carried = rest;
        continue;
      }
    }
    for (;;) {
      char* op = area;
      size_t room = sizeof area;
      int r = ConverterTranslate(converter.c, &ip, &left, &op, &room);
      if (r == -1) return kStreamCharsetError;
      mystrb_appendSN(out, area, static_cast<int>(sizeof area - room));
      if (r == -2) {
        // The rest of a sequence comes with the next read.
        std::memmove(in, ip, left);
        carried = left;
        break;
      }
      if (left == 0) break;
    }
  }
  if (n < 0) return kStreamReadError;
  return carried > 0 ? kStreamCharsetError : kStreamDone;
}

int StreamReaderHelper::ReadBlob(transport::StreamingInterface* body, BlobInterface& blob) {
  auto block = ByteBlock();
  int n = body->readFromStream(block.get(), kByteBlock);
  if (n == 0) {
    blob.initNull();
    return kStreamDone;
  }
  for (; n > 0; n = body->readFromStream(block.get(), kByteBlock))
    if (blob.write(block.get(), static_cast<unsigned>(n)) != n) return kStreamByteError;
  return n < 0 ? kStreamReadError : kStreamDone;
}

int StreamReaderHelper::ReadFile(transport::StreamingInterface* body, const char* path, StringBuffer* out) {
  if (!path) return kStreamFileOpenError;
  FileHolder file(std::fopen(path, "wb"));
  if (!file.f) return kStreamFileOpenError;
  auto block = ByteBlock();
  int n = body->readFromStream(block.get(), kByteBlock);
  if (n == 0) {
    file.close();
    mystrb_clear(out);
    return kStreamDone;
  }
  for (; n > 0; n = body->readFromStream(block.get(), kByteBlock))
    if (std::fwrite(block.get(), 1, static_cast<size_t>(n), file.f) != static_cast<size_t>(n))
      return kStreamFileWriteError;
  if (n < 0) return kStreamReadError;
  if (file.close() != 0) return kStreamFileCloseError;
  mystrb_appendS(out, path);
  return kStreamDone;
}

int StreamWriterHelper::WriteString(transport::StreamingInterface* body, const char* charset, MyString* text) {
  ConverterHolder converter(ConverterCreate(nullptr, CharsetOr(charset)));
  if (!converter.c) return kStreamCharsetError;
  if (!text || !text->chars) return kStreamDone;
  if (IsUtf8(CharsetOr(charset)) && IsUtf8(nullptr) &&
      ConverterDefaultUtf8Unchanged(text->chars, static_cast<size_t>(text->len)))
    return WriteAll(body, reinterpret_cast<const unsigned char*>(text->chars), static_cast<size_t>(text->len))
               ? kStreamDone
               : kStreamWriteError;
  const char* ip = text->chars;
  size_t left = static_cast<size_t>(text->len);
  char area[kTextBlock];
  for (;;) {
    char* op = area;
    size_t room = sizeof area;
    int r = ConverterTranslate(converter.c, &ip, &left, &op, &room);
    if (r < 0) return kStreamCharsetError;
    if (!WriteAll(body, reinterpret_cast<unsigned char*>(area), sizeof area - room)) return kStreamWriteError;
    if (left == 0) return kStreamDone;
  }
}

int StreamWriterHelper::WriteBlob(transport::StreamingInterface* body, BlobInterface& blob) {
  auto block = ByteBlock();
  for (;;) {
    int n = blob.read(block.get(), kByteBlock);
    if (n < 0) return kStreamByteError;
    if (n == 0) return kStreamDone;
    if (!WriteAll(body, block.get(), static_cast<size_t>(n))) return kStreamWriteError;
  }
}

int StreamWriterHelper::WriteFile(transport::StreamingInterface* body, const char* path) {
  if (!path) return kStreamFileOpenError;
  FileHolder file(std::fopen(path, "rb"));
  if (!file.f) return kStreamFileOpenError;
  auto block = ByteBlock();
  size_t n;
  while ((n = std::fread(block.get(), 1, kByteBlock, file.f)) > 0) {
    if (!WriteAll(body, block.get(), n)) {
      // 6 when the file had more to send, 3 when this was its last block.
      return std::fgetc(file.f) != EOF ? kStreamFileWriteError : kStreamWriteError;
    }
  }
  if (std::ferror(file.f)) return kStreamFileReadError;
  if (file.close() != 0) return kStreamFileCloseError;
  return kStreamDone;
}

}  // namespace webservice
