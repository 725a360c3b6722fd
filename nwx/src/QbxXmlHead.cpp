// The first bytes of an XML stream (see QbxXmlHead.h).
#include "QbxXmlHead.h"

#include <cstring>
#include <strings.h>

namespace {

bool unmarkedUtf16(const char* name) {
  return !strcasecmp(name, "UTF-16") || !strcasecmp(name, "UTF16");
}

size_t markLength(const unsigned char* p, size_t n) {
  static const unsigned char kMarks[][5] = {
      // length, bytes
      {4, 0x00, 0x00, 0xFE, 0xFF}, {4, 0xFF, 0xFE, 0x00, 0x00}, {4, 0xDD, 0x73, 0x66, 0x73},
      {3, 0xEF, 0xBB, 0xBF, 0},    {3, 0xF7, 0x64, 0x4C, 0},    {2, 0xFE, 0xFF, 0, 0},
      {2, 0xFF, 0xFE, 0, 0}};
  for (const auto& m : kMarks) {
    size_t len = m[0];
    if (len <= n && std::memcmp(p, m + 1, len) == 0) return len;
  }
  return 0;
}

// The end of the first occurrence of what at or after from; 0 when absent.
size_t after(const char* p, size_t n, size_t from, const char* what) {
  size_t w = std::strlen(what);
  for (size_t i = from; i + w <= n; i++)
    if (std::memcmp(p + i, what, w) == 0) return i + w;
  return 0;
}

}  // namespace

const char* qbxXmlHeadEncoding(const char* declared, const unsigned char* head, size_t n, size_t* skip) {
  *skip = 0;
  if (!declared) return nullptr;
  if (unmarkedUtf16(declared)) {
    if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
      *skip = 2;
      return "UTF-16BE";
    }
    if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
      *skip = 2;
      return "UTF-16LE";
    }
    return "UTF-16BE";
  }
  *skip = markLength(head, n);
  return declared;
}

int qbxXmlHeadRootWithoutDoctype(const char* p, size_t n) {
  size_t i = 0;
  if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) i = 3;
  while (i < n) {
    char c = p[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      i++;
      continue;
    }
    if (c != '<') return 0;
    if (i + 1 >= n) return -1;
    if (p[i + 1] == '?') {
      i = after(p, n, i + 2, "?>");
      if (!i) return -1;
      continue;
    }
    unsigned char d = static_cast<unsigned char>(p[i + 1]);
    if (d != '!') {
      unsigned char letter = d | 0x20;
      return (d >= 0x80 || d == '_' || d == ':' || (letter >= 'a' && letter <= 'z')) ? 1 : 0;
    }
    if (i + 4 > n) return -1;
    if (p[i + 2] != '-' || p[i + 3] != '-') return 0;
    i = after(p, n, i + 4, "-->");
    if (!i) return -1;
  }
  return -1;
}
