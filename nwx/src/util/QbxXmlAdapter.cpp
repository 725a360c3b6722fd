// The XML library's character-set steps and UTF-8 text helpers, as the
// pooled strings and the container templates call them, over the utility
// library's default converters. The XML library's own string layer replaces
// this file.
#include <cstdlib>
#include <cstring>

#include "Converter.h"
#include "QbxXml.h"

namespace {

// Byte length of the UTF-8 character starting with byte c (1 for a stray
// continuation or invalid lead byte, so walks always advance).
int utf8Length(unsigned char c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF8) return 4;
  return 1;
}

// Byte length of the character at p, never past its NUL.
int charBytes(const xmlChar* p) {
  int n = utf8Length(*p);
  for (int i = 1; i < n; i++)
    if (!p[i]) return i;
  return n;
}

}  // namespace

extern "C" {

int qbxXmlString2Xml(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return ConverterDefaultTranslateFromLCPToUTF8(in, inLeft, out, outLeft);
}

int qbxXmlXml2String(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return ConverterDefaultTranslateFromUTF8ToLCP(in, inLeft, out, outLeft);
}

int qbxXmlStrlen(const xmlChar* text) { return text ? static_cast<int>(std::strlen(reinterpret_cast<const char*>(text))) : 0; }

xmlChar* qbxXmlStrcpy(xmlChar* dst, const xmlChar* src) {
  if (!dst) return dst;
  size_t o = 0;
  if (src)
    for (const xmlChar* p = src; *p;) {
      int n = charBytes(p);
      std::memcpy(dst + o, p, static_cast<size_t>(n));
      o += static_cast<size_t>(n);
      p += n;
    }
  dst[o] = 0;
  return dst;
}

xmlChar* qbxXmlStrncpy(xmlChar* dst, const xmlChar* src, int n) {
  if (!dst) return dst;
  size_t o = 0;
  if (src)
    for (const xmlChar* p = src; *p && n > 0; n--) {
      int b = charBytes(p);
      std::memcpy(dst + o, p, static_cast<size_t>(b));
      o += static_cast<size_t>(b);
      p += b;
    }
  dst[o] = 0;
  return dst;
}

int qbxXmlStrcmp(const xmlChar* a, const xmlChar* b) {
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

int qbxXmlIndexOf(const xmlChar* text, const xmlChar* ch) {
  if (!text || !ch || !*ch) return -1;
  int n = charBytes(ch);
  int pos = 0;
  for (const xmlChar* p = text; *p; pos++) {
    int b = charBytes(p);
    if (b == n && std::memcmp(p, ch, static_cast<size_t>(n)) == 0) return pos;
    p += b;
  }
  return -1;
}

int qbxXmlLastIndexOf(const xmlChar* text, const xmlChar* ch) {
  if (!text || !ch || !*ch) return -1;
  int n = charBytes(ch);
  int pos = 0, found = -1;
  for (const xmlChar* p = text; *p; pos++) {
    int b = charBytes(p);
    if (b == n && std::memcmp(p, ch, static_cast<size_t>(n)) == 0) found = pos;
    p += b;
  }
  return found;
}

xmlChar* qbxXmlCreateXmlString(const char* localeText) {
  if (!localeText) return nullptr;
  return reinterpret_cast<xmlChar*>(ConverterDefaultTranslateAllFromLCPToUTF8(localeText, std::strlen(localeText)));
}

void qbxXmlReleaseXmlString(xmlChar* text) { std::free(text); }

}  // extern "C"
