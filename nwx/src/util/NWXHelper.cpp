// Helpers between message parts and the language's values, and the XML
// Schema regular-expression test.
//
// CheckRegex guards what the REST engine and the transport accept (file
// names, service URLs): an empty value is therefore tested against the
// pattern like any other text and passes only a pattern that allows it; only
// an empty pattern, which asks for no check, lets everything pass.
#include "NWXHelper.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "BlobInterface.h"
#include "Converter.h"
#include "Encoding.h"
#include "QbxXml.h"
#include "http/HTTPPart.h"
#include "myStringBuffer.h"

namespace webservice {

namespace {

constexpr unsigned kBlock = 65535;

const char* const kUnableToRead = "unable to read part";
const char* const kReadError = "Error during part reading";
const char* const kNoCharset = "part cannot be converted to a string because charset is unknown";
const char* const kNoConverter = "Cannot create charset converter";
const char* const kConversionError = "Charset conversion error";
const char* const kByteWriteError = "Unable to write BYTE data";

// The part's charset: the one set on it, else the charset parameter of its
// Content-Type header; empty when neither names one.
std::string PartCharset(transport::HTTPPart* part) {
  if (const char* set = part->getDataCharset()) return set;
  const char* type = part->getHeader("Content-Type");
  if (!type) return "";
  for (const char* c = type; (c = strcasestr(c, "charset")) != nullptr; c += 7) {
    const char* v = c + 7;
    while (*v == ' ') v++;
    if (*v != '=') continue;
    v++;
    while (*v == ' ') v++;
    bool quoted = *v == '"';
    if (quoted) v++;
    size_t n = std::strcspn(v, quoted ? "\"" : "; \t");
    return std::string(v, n);
  }
  return "";
}

// Closes the part when the scope ends.
struct OpenPart {
  transport::HTTPPart* part;
  ~OpenPart() { part->close(); }
};

// Reads the opened part in blocks; sink(data, n) takes each block and
// answers an error text or null.
template <class Sink>
const char* CopyBlocks(transport::HTTPPart* part, Sink sink) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
  int n;
  while ((n = part->read(block.get(), kBlock)) > 0)
    if (const char* e = sink(block.get(), static_cast<size_t>(n))) return e;
  return n < 0 ? kReadError : nullptr;
}

// Reads the opened part in blocks and converts them through converter into
// output areas of areaSize bytes handed to emit(area, n) (an error text or
// null); a sequence cut by the end of a block waits for the next block.
template <class Emit>
const char* ConvertBlocks(transport::HTTPPart* part, Converter converter, size_t areaSize, Emit emit) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
  std::unique_ptr<char[]> area(new char[areaSize]);
  size_t carried = 0;
  int n;
  while ((n = part->read(block.get() + carried, kBlock - static_cast<unsigned>(carried))) > 0) {
    const char* ip = reinterpret_cast<const char*>(block.get());
    size_t left = carried + static_cast<size_t>(n);
    carried = 0;
    for (;;) {
      char* op = area.get();
      size_t room = areaSize;
      int r = ConverterTranslate(converter, &ip, &left, &op, &room);
      if (r == -1) return kConversionError;
      if (areaSize > room)
        if (const char* e = emit(area.get(), areaSize - room)) return e;
      if (r == -2) {
        std::memmove(block.get(), ip, left);
        carried = left;
        break;
      }
      if (left == 0) break;
    }
  }
  if (n < 0) return kReadError;
  return carried > 0 ? kConversionError : nullptr;
}

struct ConverterHolder {
  Converter c;
  ~ConverterHolder() { ConverterRelease(&c); }
};

}  // namespace

const char* NWXHelper::HTTPPartGetContentAsString(transport::HTTPPart* part, StringBuffer* out) {
  if (!part || !out) return kUnableToRead;
  auto append = [out](const void* data, size_t n) -> const char* {
    mystrb_appendSN(out, static_cast<const char*>(data), static_cast<int>(n));
    return nullptr;
  };
  switch (part->getEncodingType()) {
    case 1: case 3: {
      if (!part->openForRead()) return kUnableToRead;
      OpenPart open{part};
      return CopyBlocks(part, append);
    }
    case 2: {
      std::string charset = PartCharset(part);
      if (charset.empty()) return kNoCharset;
      if (!part->openForRead()) return kUnableToRead;
      OpenPart open{part};
      ConverterHolder converter{ConverterCreate(charset.c_str(), nullptr)};
      if (!converter.c) return kNoConverter;
      return ConvertBlocks(part, converter.c, 512, append);
    }
    default: return "part cannot be converted to a string";
  }
}

const char* NWXHelper::HTTPPartGetContentAsData(transport::HTTPPart* part, MyLocator** value) {
  if (!part || !value) return kUnableToRead;
  int type = part->getEncodingType();
  if (type > 4) return "cannot be converted to BYTE";
  BlobInterface blob(*value, false);
  auto write = [&blob](const void* data, size_t n) -> const char* {
    int w = blob.write(static_cast<unsigned char*>(const_cast<void*>(data)), static_cast<unsigned>(n));
    return w == static_cast<int>(n) ? nullptr : kByteWriteError;
  };
  // An empty content still replaces what the value held.
  auto finish = [&blob, &write](const char* error) -> const char* {
    if (error || blob.getPosition() > 0) return error;
    unsigned char none = 0;
    return write(&none, 0);
  };
  if (type == 3) {
    std::unique_ptr<VxmBuffer<unsigned char>> all(part->readAll());
    if (!all) return "unable to read full part";
    int length = static_cast<int>(all->length);
    int size = Base64DecodedSize(length);
    if (size < 1) return "Invalid base64 string length";
    std::unique_ptr<unsigned char[]> decoded(new unsigned char[static_cast<size_t>(size)]);
    std::string text(reinterpret_cast<const char*>(all->data), all->length);
    int n = Base64Decode(decoded.get(), text.c_str(), length);
    if (n < 0) return "Invalid base64 string";
    return finish(write(decoded.get(), static_cast<size_t>(n)));
  }
  if (!part->openForRead()) return kUnableToRead;
  OpenPart open{part};
  if (type == 2) {
    std::string charset = PartCharset(part);
    if (charset.empty()) return kNoCharset;
    ConverterHolder converter{ConverterCreate(charset.c_str(), nullptr)};
    if (!converter.c) return kNoConverter;
    return finish(ConvertBlocks(part, converter.c, kBlock, write));
  }
  return finish(CopyBlocks(part, write));
}

int NWXHelper::CheckRegex(const char* value, const char* pattern) {
  if (!pattern || !*pattern) return 0;
  xmlChar* xmlPattern = qbxXmlCreateXmlString(pattern);
  QbxXmlRegEx* expression = xmlPattern ? qbxXmlRegExCreate(xmlPattern) : nullptr;
  qbxXmlReleaseXmlString(xmlPattern);
  if (!expression) return -1;
  xmlChar* xmlValue = qbxXmlCreateXmlString(value ? value : "");
  int matched = xmlValue ? qbxXmlRegExValidate(expression, xmlValue) : 0;
  qbxXmlReleaseXmlString(xmlValue);
  qbxXmlRegExRelease(&expression);
  return matched == 1 ? 0 : -2;
}

}  // namespace webservice
