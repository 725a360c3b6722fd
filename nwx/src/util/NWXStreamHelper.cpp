// Message bodies to and from the language's values (stream helpers).
//
// Design. Bodies are streamed, never held whole: text goes through the
// converter in 512-byte blocks, bytes are copied in 65535-byte blocks. A
// multi-byte sequence cut by the end of a read is carried to the start of
// the next read, so a character split between two network reads arrives
// whole. Nothing is dropped silently: a sequence still incomplete when the
// body ends is a conversion error, and a body write that moves nothing, or
// a file write that stores fewer bytes than read, is a failure.
#include "NWXStreamHelper.h"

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
  if (std::ferror(file.f)) return kStreamFileOpenError;
  if (file.close() != 0) return kStreamFileCloseError;
  return kStreamDone;
}

}  // namespace webservice
