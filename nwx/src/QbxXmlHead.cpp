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

// The encoding a byte-order mark of the given length at p stands for: the
// Unicode forms, which a mark names unambiguously (RFC 7303: the mark wins
// over a charset naming another encoding); null for none or another mark.
const char* markedEncoding(const unsigned char* p, size_t length) {
  if (length == 3 && p[0] == 0xEF) return "UTF-8";
  if (length == 2) return p[0] == 0xFE ? "UTF-16BE" : "UTF-16LE";
  if (length == 4 && (p[0] == 0x00 || p[0] == 0xFF)) return p[0] == 0x00 ? "UCS-4BE" : "UCS-4LE";
  return nullptr;
}

// Whether a named charset is the encoding a mark stands for.
bool sameEncoding(const char* named, const char* marked) {
  if (!strcasecmp(named, marked)) return true;
  if (!std::strcmp(marked, "UTF-8")) return !strcasecmp(named, "UTF8");
  if (!std::strcmp(marked, "UTF-16BE")) return !strcasecmp(named, "UTF16BE");
  if (!std::strcmp(marked, "UTF-16LE")) return !strcasecmp(named, "UTF16LE");
  size_t n = std::strlen(named);
  // UCS-4, UTF-32 and their byte orders name the same form.
  bool wide = !strncasecmp(named, "UCS-4", 5) || !strncasecmp(named, "UCS4", 4) || !strncasecmp(named, "UTF-32", 6) ||
              !strncasecmp(named, "UTF32", 5);
  if (!wide) return false;
  // Without a byte order the mark's name is the one that tells it.
  bool big = !std::strcmp(marked, "UCS-4BE");
  if (n >= 2 && !strcasecmp(named + n - 2, "BE")) return big;
  return n >= 2 && !strcasecmp(named + n - 2, "LE") && !big;
}

// The end of the first occurrence of what at or after from; 0 when absent.
size_t after(const char* p, size_t n, size_t from, const char* what) {
  size_t w = std::strlen(what);
  for (size_t i = from; i + w <= n; i++)
    if (std::memcmp(p + i, what, w) == 0) return i + w;
  return 0;
}

// Whether the parser reads every byte below 0x80 of this encoding as its
// ASCII character, as the look at the first bytes does.
bool asciiTransparent(const char* name, size_t n) {
  auto is = [&](const char* what) { return std::strlen(what) == n && strncasecmp(name, what, n) == 0; };
  // A family name followed by a number alone (ISO-8859-15, windows-1252).
  auto numbered = [&](const char* family, size_t minDigits) {
    size_t f = std::strlen(family);
    if (n < f + minDigits || strncasecmp(name, family, f) != 0) return false;
    for (size_t i = f; i < n; i++)
      if (name[i] < '0' || name[i] > '9') return false;
    return true;
  };
  return is("UTF-8") || is("UTF8") || is("US-ASCII") || is("ASCII") || is("LATIN1") || is("ISO-LATIN-1") ||
         numbered("ISO-8859-", 1) || numbered("ISO8859-", 1) || numbered("ISO_8859-", 1) ||
         (numbered("WINDOWS-125", 1) && n == 12) || (numbered("CP125", 1) && n == 6);
}

// The encoding an XML declaration from p[0] ("<?xml" and a blank) to end
// names: false when it names one the look at the first bytes cannot trust.
bool declarationTrusted(const char* p, size_t end) {
  size_t at = after(p, end, 5, "encoding");
  if (!at) return true;
  while (at < end && (p[at] == ' ' || p[at] == '\t' || p[at] == '\r' || p[at] == '\n' || p[at] == '=')) at++;
  if (at >= end || (p[at] != '"' && p[at] != '\'')) return false;
  char quote = p[at++];
  size_t close = at;
  while (close < end && p[close] != quote) close++;
  return close < end && asciiTransparent(p + at, close - at);
}

}  // namespace

const char* qbxXmlHeadEncoding(const char* declared, const unsigned char* head, size_t n, size_t* skip) {
  *skip = 0;
  if (!declared) return nullptr;
  size_t mark = markLength(head, n);
  const char* marked = markedEncoding(head, mark);
  if (marked && !sameEncoding(declared, marked)) {
    *skip = mark;
    return marked;
  }
  if (unmarkedUtf16(declared)) return "UTF-16BE";
  *skip = mark;
  return declared;
}

int qbxXmlHeadRootWithoutDoctype(const char* encoding, const char* p, size_t n) {
  if (encoding && !asciiTransparent(encoding, std::strlen(encoding))) return 0;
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
      size_t start = i;
      i = after(p, n, i + 2, "?>");
      if (!i) return -1;
      // The declaration (or a misplaced one, which the parser refuses).
      bool declaration = i - start > 7 && std::memcmp(p + start + 2, "xml", 3) == 0 &&
                         (p[start + 5] == ' ' || p[start + 5] == '\t' || p[start + 5] == '\r' || p[start + 5] == '\n');
      if (declaration && !declarationTrusted(p + start, i - 2 - start)) return 0;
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
