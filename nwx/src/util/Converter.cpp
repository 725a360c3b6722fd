// Character-set converter over iconv.
//
// The pseudo character set "char" means the locale's character set. This
// machine's C library would answer "ANSI_X3.4-1968" for it, because nothing
// in the system calls setlocale; the runtime's own code set
// (myos_nl_langinfo_codeset) is what the language's strings are in, so
// "char" is mapped to it before iconv sees the name.
//
// The default pair copies what it can without iconv: ASCII bytes when the
// locale's set is one of the ASCII-compatible single-byte sets, and every
// well-formed UTF-8 character when it is UTF-8 (both are the same bytes on
// both sides). The first byte it cannot copy (or that does not fit) and the
// rest go through iconv, so a bad sequence, a truncated one or a full
// output area are reported exactly as iconv reports them.
#include "Converter.h"

#include <errno.h>
#include <iconv.h>
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "myos.h"

namespace {

// What the default pair may copy without iconv.
enum class Direct { None, Ascii, Utf8 };

struct DefaultPair {
  const char* charset = nullptr;
  Converter toUtf8 = nullptr;
  Converter fromUtf8 = nullptr;
  Direct direct = Direct::None;
  int count = 0;
};
DefaultPair g_default;

iconv_t handle(Converter c) { return static_cast<iconv_t>(c); }

Direct directFor(const char* charset) {
  const char* n = ConverterResolveName(charset);
  if (!n) return Direct::None;
  if (!strcasecmp(n, "UTF-8") || !strcasecmp(n, "UTF8")) return Direct::Utf8;
  static const char* const kAsciiPrefixes[] = {"ISO-8859-", "ISO8859-", "ISO_8859-", "CP125", "WINDOWS-125"};
  for (const char* p : kAsciiPrefixes)
    if (!strncasecmp(n, p, std::strlen(p))) return Direct::Ascii;
  if (!strcasecmp(n, "ANSI_X3.4-1968") || !strcasecmp(n, "US-ASCII") || !strcasecmp(n, "ASCII")) return Direct::Ascii;
  return Direct::None;
}

// Bytes of the well-formed UTF-8 character at p (no overlong form, no
// surrogate, at most U+10FFFF), 0 when it is not one.
size_t wellFormedUtf8(const unsigned char* p, size_t avail) {
  unsigned c = p[0];
  if (c < 0x80) return 1;
  size_t n;
  unsigned low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (avail < n || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < n; i++)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return n;
}

// One step of the default pair: the bytes that are the same in both sets
// are copied, the rest goes through the converter.
int directStep(Converter converter, const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  if (!converter) return -1;
  if (g_default.direct != Direct::None) {
    const auto* p = reinterpret_cast<const unsigned char*>(*in);
    size_t n = *inLeft, room = *outLeft, i = 0;
    size_t limit = n < room ? n : room;
    while (i < n) {
      // Runs of ASCII bytes (most of any text) are tested eight at a time.
      while (i + 8 <= limit) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080u) break;
        i += 8;
      }
      if (i >= n) break;
      size_t k = p[i] < 0x80 ? 1 : g_default.direct == Direct::Utf8 ? wellFormedUtf8(p + i, n - i) : 0;
      if (k == 0 || i + k > room) break;
      i += k;
    }
    std::memcpy(*out, *in, i);
    *in += i;
    *out += i;
    *inLeft -= i;
    *outLeft -= i;
    if (*inLeft == 0) return 0;
  }
  return ConverterTranslate(converter, in, inLeft, out, outLeft);
}

}  // namespace

extern "C" {

const char* ConverterResolveName(const char* name) {
  if (!name) name = g_default.count && g_default.charset ? g_default.charset : "char";
  if (strcasecmp(name, "char") == 0) return myos_nl_langinfo_codeset();
  return name;
}

Converter ConverterCreate(const char* from, const char* to) {
  iconv_t cd = iconv_open(ConverterResolveName(to), ConverterResolveName(from));
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return cd;
}

int ConverterRelease(Converter* converter) {
  if (!converter || !*converter) return 0;
  int r = iconv_close(handle(*converter));
  *converter = nullptr;
  return r;
}

int ConverterTranslate(Converter converter, const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  if (!converter) return -1;
  size_t r = iconv(handle(converter), const_cast<char**>(in), inLeft, out, outLeft);
  if (r != static_cast<size_t>(-1)) return r > INT32_MAX ? INT32_MAX : static_cast<int>(r);
  switch (errno) {
    case E2BIG:
      return *inLeft == 0 ? 1 : (*inLeft > INT32_MAX ? INT32_MAX : static_cast<int>(*inLeft));
    case EINVAL:
      return -2;
    default:
      return -1;
  }
}

char* ConverterTranslateAll(Converter converter, const char* text, size_t length) {
  if (!converter) return nullptr;
  iconv(handle(converter), nullptr, nullptr, nullptr, nullptr);
  size_t cap = length + 1;
  char* area = static_cast<char*>(std::malloc(cap));
  if (!area) return nullptr;
  const char* in = text;
  size_t inLeft = length;
  size_t used = 0;
  for (;;) {
    char* out = area + used;
    size_t outLeft = cap - used;
    // Once the input is consumed, a null input flushes a stateful encoding's
    // closing sequence.
    size_t r = inLeft ? iconv(handle(converter), const_cast<char**>(&in), &inLeft, &out, &outLeft)
                      : iconv(handle(converter), nullptr, nullptr, &out, &outLeft);
    used = static_cast<size_t>(out - area);
    if (r != static_cast<size_t>(-1)) {
      if (inLeft) continue;
      break;
    }
    if (errno != E2BIG) {
      std::free(area);
      return nullptr;
    }
    size_t more = inLeft ? 2 * inLeft : 16;
    char* p = static_cast<char*>(std::realloc(area, cap + more));
    if (!p) {
      std::free(area);
      return nullptr;
    }
    area = p;
    cap += more;
  }
  if (used == cap) {
    char* p = static_cast<char*>(std::realloc(area, cap + 1));
    if (!p) {
      std::free(area);
      return nullptr;
    }
    area = p;
  }
  area[used] = '\0';
  return area;
}

int ConverterDefaultInitialize(const char* charset) {
  if (g_default.count++ > 0) return 1;
  g_default.charset = charset ? charset : "char";
  g_default.toUtf8 = ConverterCreate(g_default.charset, "UTF-8");
  g_default.fromUtf8 = ConverterCreate("UTF-8", g_default.charset);
  g_default.direct = directFor(g_default.charset);
  return g_default.toUtf8 && g_default.fromUtf8 ? 1 : 0;
}

int ConverterDefaultFinalize(void) {
  if (g_default.count == 0) return 0;
  if (--g_default.count > 0) return 0;
  int r1 = ConverterRelease(&g_default.toUtf8);
  int r2 = ConverterRelease(&g_default.fromUtf8);
  g_default.charset = nullptr;
  g_default.direct = Direct::None;
  return r2 ? r2 : r1;
}

int ConverterDefaultTranslateFromLCPToUTF8(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return directStep(g_default.toUtf8, in, inLeft, out, outLeft);
}

int ConverterDefaultTranslateFromUTF8ToLCP(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return directStep(g_default.fromUtf8, in, inLeft, out, outLeft);
}

int ConverterDefaultUtf8Unchanged(const char* text, size_t length) {
  if (g_default.direct != Direct::Utf8 || !text) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    while (i + 8 <= length) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080u) break;
      i += 8;
    }
    if (i >= length) break;
    if (p[i] < 0x80) {
      i++;
      continue;
    }
    size_t k = wellFormedUtf8(p + i, length - i);
    if (k == 0) return 0;
    i += k;
  }
  return 1;
}

char* ConverterDefaultTranslateAllFromLCPToUTF8(const char* text, size_t length) {
  return ConverterTranslateAll(g_default.toUtf8, text, length);
}

char* ConverterDefaultTranslateAllFromUTF8ToLCP(const char* text, size_t length) {
  return ConverterTranslateAll(g_default.fromUtf8, text, length);
}

}  // extern "C"
