// String layer of the XML library.
//
// Design. Text inside the XML library is UTF-8 (libxml2's xmlChar); outside
// it is in the locale character set. The Create and Transcode functions
// convert step by step through the utility library's default converters,
// growing the output by the input left whenever a step reports it full; a
// bad sequence keeps what was converted before it. Xml strings live in
// libxml2's allocator, plain strings in the C allocator. The escape routines
// have libxml2's output-escape signature so that its output buffers can call
// them; they refuse (-1) any character outside the XML 1.0 Char production.
#include "QbxXmlChar.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlmemory.h>
#include <string.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Converter.h"

extern "C" {
// The extern declarations in the header give these const arrays external linkage; a
// namespace-scope const in C++ would otherwise stay local to its source file.
const xmlChar xml_str_empty[] = "";
const xmlChar xml_str_newline[] = "\n";
const xmlChar xml_str_xml[] = "xml";
const xmlChar xml_str_xmlns[] = "xmlns";
const xmlChar xml_str_namespace[] = "namespace";
const xmlChar xml_str_UTF8[] = "UTF-8";
const xmlChar xml_str_html[] = "html";
const xmlChar xml_ns_xmlschema[] = "http://www.w3.org/2001/XMLSchema";
// Single characters are kept as strings, not as char values, so that they fit the search and
// tokenizer functions, which take a character as a pointer to its UTF-8 bytes.
const xmlChar xml_char_Pipe[] = "|", xml_char_Space[] = " ", xml_char_Pound[] = "#", xml_char_Question[] = "?",
              xml_char_Slash[] = "/", xml_char_Underscore[] = "_", xml_char_Dot[] = ".", xml_char_Comma[] = ",",
              xml_char_CloseSquare[] = "]", xml_char_OpenSquare[] = "[", xml_char_Colon[] = ":", xml_char_Null[] = "";
}

namespace {

// State kept between calls: the chosen code page, the area that holds the last extracted prefix,
// the tokenizer's copy with its position, and the text of the last failed start.
struct Layer {
  std::string codePage;
  // Tells a named code page from the system default; qbxXmlGetLocaleCodePage returns null for the
  // default.
  bool hasCodePage = false;
  bool started = false;
  xmlURIPtr uri = nullptr;
  char* prefix = nullptr;
  size_t prefixCap = 0;
  // Private copy cut up by qbxXmlStrtok. The tokens it returns point into this copy, so they live
  // until the next start or until termination.
  xmlChar* tokText = nullptr;
  size_t tokPos = 0, tokLen = 0;
  std::string error;
};
// One instance serves the whole process and has no lock, so calls that use the prefix area or the
// tokenizer must not overlap.
Layer g;

const char* asChars(const xmlChar* t) { return reinterpret_cast<const char*>(t); }

// Decodes the UTF-8 character at p: its byte count and code point, or -1
// for an invalid or truncated sequence (overlong forms and surrogates too).
int decodeUtf8(const unsigned char* p, int avail, unsigned* cp) {
  // This byte is read before avail is looked at, so the caller must guarantee at least one
  // readable byte.
  unsigned c = p[0];
  int n;
  unsigned v;
  if (c < 0x80) {
    *cp = c;
    // Lead bytes 0xC0 and 0xC1 match no branch because they could only start overlong forms of
    // ASCII; 0xF5 and above would pass 0x10FFFF.
    return 1;
  } else if (c >= 0xC2 && c < 0xE0) {
    n = 2;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c < 0xF0) {
    n = 3;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c < 0xF5) {
    n = 4;
    v = c & 0x07;
  } else {
    return -1;
  }
  // Must come before the loop, which reads n - 1 further bytes.
  if (avail < n) return -1;
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits. For E2 82 AC, v goes from 0x2 to 0x82 to 0x20AC, the
    // euro sign.
    v = v << 6 | (p[i] & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 has a valid shape but yields 0, which is
  // below 0x800 and so overlong for three bytes.
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) return -1;
  *cp = v;
  return n;
}

bool isXmlChar(unsigned c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool isBlank(unsigned c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Byte length of the character at p, never past its NUL (walks always advance).
int charBytes(const xmlChar* p) {
  // More lenient than decodeUtf8: a stray continuation byte or a lead from 0xF8 up counts as one
  // byte, so malformed text can still be walked. E2 82 followed by the NUL gives 2.
  int n = *p < 0xC0 ? 1 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : *p < 0xF8 ? 4 : 1;
  for (int i = 1; i < n; i++)
    if (!p[i]) return i;
  return n;
}

using Step = int (*)(const char**, size_t*, char**, size_t*);
using Alloc = void* (*)(size_t);
using Realloc = void* (*)(void*, size_t);
using Free = void (*)(void*);

// libxml2's allocator can be replaced at run time, so these wrappers look it up at each call
// instead of keeping a pointer to one function.
void* xmlAlloc(size_t n) { return xmlMalloc(n); }
void* xmlRe(void* p, size_t n) { return xmlRealloc(p, n); }
void xmlFr(void* p) { xmlFree(p); }

// Converts NUL-terminated text; lead is written first (the quote of the
// quoted form). *bad tells whether a conversion error cut the text.
char* convert(const char* text, Step step, const char* lead, Alloc alloc, Realloc re, Free fr, bool* bad) {
  *bad = false;
  size_t n = std::strlen(text), leadLen = std::strlen(lead);
  // Room for the text at equal length, the lead, the NUL and one spare byte: four unquoted bytes
  // give 6, of which 5 can hold converted text.
  size_t cap = n + leadLen + 2;
  char* area = static_cast<char*>(alloc(cap));
  if (!area) return nullptr;
  std::memcpy(area, lead, leadLen);
  size_t used = leadLen;
  const char* in = text;
  size_t inLeft = n;
  for (;;) {
    char* out = area + used;
    // The byte held back here is the one the final NUL goes into, so the terminator fits even when
    // the step fills the area.
    size_t outLeft = cap - used - 1;
    int r = step(&in, &inLeft, &out, &outLeft);
    used = static_cast<size_t>(out - area);
    // A positive result with input left asks for more room and says by how much to grow. The step
    // has already moved in and inLeft, so the next round resumes where it stopped.
    if (r > 0 && inLeft > 0) {
      char* p = static_cast<char*>(re(area, cap + static_cast<size_t>(r)));
      if (!p) {
        fr(area);
        return nullptr;
      }
      area = p;
      cap += static_cast<size_t>(r);
      continue;
    }
    if (r < 0) *bad = true;
    break;
  }
  area[used] = '\0';
  return area;
}

// convert into an area kept by the caller (allocated by re, grown when
// needed): its text, or null when nothing could be converted (as toXml
// without the quotes, or toLocale).
char* convertInto(const char* text, Step step, Realloc re, char** buffer, size_t* capacity) {
  if (!text || !buffer || !capacity) return nullptr;
  size_t n = std::strlen(text), cap = n + 2;
  // An area that is already big enough is reused, which is what saves the allocation for callers
  // converting many texts. Pointer and capacity are updated together, so they stay a matching
  // pair.
  if (!*buffer || *capacity < cap) {
    auto* p = static_cast<char*>(re(*buffer, cap));
    if (!p) return nullptr;
    *buffer = p;
    *capacity = cap;
  }
  char* area = *buffer;
  // The real capacity may be far above the minimum worked out earlier, and the step may use all of
  // it.
  cap = *capacity;
  size_t used = 0;
  const char* in = text;
  size_t inLeft = n;
  bool bad = false;
  for (;;) {
    char* out = area + used;
    size_t outLeft = cap - used - 1;
    int r = step(&in, &inLeft, &out, &outLeft);
    used = static_cast<size_t>(out - area);
    if (r > 0 && inLeft > 0) {
      auto* p = static_cast<char*>(re(*buffer, cap + static_cast<size_t>(r)));
      // A failed realloc leaves the old block valid, and *buffer and *capacity still describe it,
      // so the caller keeps ownership and frees it as usual.
      if (!p) return nullptr;
      *buffer = p;
      area = p;
      cap += static_cast<size_t>(r);
      *capacity = cap;
      continue;
    }
    bad = r < 0;
    break;
  }
  area[used] = '\0';
  // An empty text converts to an empty string, not to null. Null after an error means that not one
  // byte came out; the area still belongs to the caller.
  return bad && used == 0 ? nullptr : *buffer;
}

xmlChar* toXml(const char* text, bool quoted) {
  if (!text) return nullptr;
  bool bad;
  char* r = convert(text, ConverterDefaultTranslateFromLCPToUTF8, quoted ? "'" : "", xmlAlloc, xmlRe, xmlFr, &bad);
  if (!r) return nullptr;
  size_t len = std::strlen(r);
  if (bad) {
    // The opening quote counts as one byte, so a length of 1 in the quoted form means nothing was
    // converted before the error.
    if (len == (quoted ? 1u : 0u)) {
      xmlFree(r);
      return nullptr;
    }
    return reinterpret_cast<xmlChar*>(r);
  }
  if (quoted) {
    // Two bytes beyond the text: the closing quote and the NUL.
    char* p = static_cast<char*>(xmlRealloc(r, len + 2));
    if (!p) {
      xmlFree(r);
      return nullptr;
    }
    p[len] = '\'';
    p[len + 1] = '\0';
    r = p;
  }
  return reinterpret_cast<xmlChar*>(r);
}

// Three outcomes: full text with *error 0, the part before a bad sequence with *error 1, or null.
// A null with *error 0 means null input or no memory.
char* toLocale(const xmlChar* text, char* error) {
  if (error) *error = 0;
  if (!text) return nullptr;
  bool bad;
  char* r = convert(asChars(text), ConverterDefaultTranslateFromUTF8ToLCP, "", std::malloc, std::realloc, std::free, &bad);
  if (!r) return nullptr;
  if (bad) {
    if (error) *error = 1;
    if (!*r) {
      std::free(r);
      return nullptr;
    }
  }
  return r;
}

// All or nothing: the result is 1 only if the whole text was converted and fits in size bytes
// including the NUL. After 0 the buffer may hold unterminated bytes and must not be read as a
// string.
int transcode(char* buffer, const char* text, int size, Step step) {
  if (!buffer || !text || size <= 0) return 0;
  const char* in = text;
  size_t inLeft = std::strlen(text);
  char* out = buffer;
  size_t outLeft = static_cast<size_t>(size) - 1;
  int r = step(&in, &inLeft, &out, &outLeft);
  if (r < 0 || inLeft > 0) return 0;
  *out = '\0';
  return 1;
}

enum EscapeMode { kText, kAttr, kHtml };

// Writes rep whole or not at all.
bool put(unsigned char* out, int outMax, int& o, const char* rep, int n) {
  // On refusal o is left alone, so a reference such as &amp; is never split between two output
  // buffers.
  if (o + n > outMax) return false;
  std::memcpy(out + o, rep, static_cast<size_t>(n));
  o += n;
  return true;
}

// A printable ASCII character the XML modes write as it is.
inline bool plainAscii(unsigned char c, EscapeMode mode) {
  // Control characters are left out so that tabs and line ends reach the slower path, where
  // attributes turn them into references and a carriage return becomes a line feed.
  if (c < 0x20 || c >= 0x80 || c == '<' || c == '>' || c == '&') return false;
  return mode != kAttr || (c != '"' && c != '\'');
}

// A full output is not an error: the result is 0 and *inLen tells how much was taken, so the
// caller calls again with the rest. With -1 for a bad character, the lengths cover what precedes
// it. Input must end on a character boundary, because a cut sequence counts as invalid.
int escape(unsigned char* out, int* outLen, const unsigned char* in, int* inLen, EscapeMode mode) {
  if (!out || !outLen || !in || !inLen) return -1;
  int outMax = *outLen, inMax = *inLen, i = 0, o = 0, r = 0;
  while (i < inMax) {
    if (mode != kHtml && plainAscii(in[i], mode)) {
      // A run of such characters is copied at once, as far as it fits;
      // the scan stops there too, so a long text written through a small
      // buffer is not scanned again at every call.
      if (o >= outMax) break;
      int end = i + 1, stop = inMax - i < outMax - o ? inMax : i + (outMax - o);
      while (end < stop && plainAscii(in[end], mode)) end++;
      std::memcpy(out + o, in + i, static_cast<size_t>(end - i));
      o += end - i;
      i = end;
      continue;
    }
    unsigned cp;
    int n = decodeUtf8(in + i, inMax - i, &cp);
    if (n < 0 || !isXmlChar(cp)) {
      r = -1;
      break;
    }
    bool ok = true;
    int used = n;
    char ref[64];
    if (mode != kHtml && cp == '<') {
      ok = put(out, outMax, o, "&lt;", 4);
    } else if (mode != kHtml && cp == '>') {
      ok = put(out, outMax, o, "&gt;", 4);
    } else if (mode != kHtml && cp == '&') {
      ok = put(out, outMax, o, "&amp;", 5);
    } else if (mode == kAttr && cp == '"') {
      ok = put(out, outMax, o, "&quot;", 6);
    } else if (mode == kAttr && cp == '\'') {
      ok = put(out, outMax, o, "&apos;", 6);
    } else if (mode == kAttr && cp == '\t') {
      // An XML parser turns a literal tab or line end in an attribute value into a space; as
      // character references they survive being read back.
      ok = put(out, outMax, o, "&#x9;", 5);
    } else if (mode == kAttr && cp == '\n') {
      ok = put(out, outMax, o, "&#xa;", 5);
    } else if (mode == kAttr && cp == '\r') {
      ok = put(out, outMax, o, "&#xd;", 5);
    } else if (cp == '\r') {
      // A carriage return, alone or before a line feed, is one line feed.
      ok = put(out, outMax, o, "\n", 1);
      // Takes in both bytes of the pair for the one line feed written. If that line feed did not
      // fit, the check below the branches leaves both unread.
      if (i + 1 < inMax && in[i + 1] == '\n') used = 2;
    } else if (mode == kHtml && cp != '\'' && cp > 0x20 && (cp < 0x7F ? std::strchr("<>&\"", static_cast<int>(cp)) != nullptr : true)) {
      // U+00E9 is found as eacute and written as &eacute;. A character with no named entity goes
      // out as its UTF-8 bytes.
      const htmlEntityDesc* e = htmlEntityValueLookup(cp);
      if (e) {
        int len = std::snprintf(ref, sizeof ref, "&%s;", e->name);
        ok = put(out, outMax, o, ref, len);
      } else {
        ok = put(out, outMax, o, reinterpret_cast<const char*>(in + i), n);
      }
    } else {
      ok = put(out, outMax, o, reinterpret_cast<const char*>(in + i), n);
    }
    // Stops with i still on the character that did not fit, so the next call starts with it.
    if (!ok) break;
    i += used;
  }
  *inLen = i;
  *outLen = o;
  return r;
}

}  // namespace

extern "C" {

int _qbxXmlStringInitialize(const char* codeset) {
  // A second start succeeds without looking at codeset; changing the code page takes a terminate
  // first.
  if (g.started) return 1;
  // Null and "system" in any letter case both select the default converter.
  g.hasCodePage = codeset && strcasecmp(codeset, "system") != 0;
  g.codePage = g.hasCodePage ? codeset : "";
  if (!ConverterDefaultInitialize(g.hasCodePage ? g.codePage.c_str() : nullptr)) {
    // The layer stays unstarted after a failure, so another attempt with a different codeset is
    // possible.
    ConverterDefaultFinalize();
    g.error = g.hasCodePage ? "ERROR: Unable to open converter " + g.codePage + "\n"
                            : std::string("ERROR: Unable to open default converter\n");
    return 0;
  }
  g.uri = xmlCreateURI();
  // Enough for a prefix of 16 bytes and its NUL; longer ones make qbxXmlExtractPrefixFromQName
  // grow the area. It also allocates the area if this malloc fails.
  g.prefixCap = 17;
  g.prefix = static_cast<char*>(std::malloc(g.prefixCap));
  g.started = true;
  return 1;
}

// Ends the life of the last extracted prefix and of all tokens. Pointers are set to null so that a
// later start or a repeated call does not meet freed memory.
void _qbxXmlStringTerminate(void) {
  if (!g.started) return;
  std::free(g.prefix);
  g.prefix = nullptr;
  if (g.uri) xmlFreeURI(g.uri);
  g.uri = nullptr;
  if (g.tokText) xmlFree(g.tokText);
  g.tokText = nullptr;
  ConverterDefaultFinalize();
  g.started = false;
}

// A later successful start does not clear the message, so it is meaningful only after
// initialization returned 0.
const char* _qbxXmlStringLastError(void) { return g.error.c_str(); }

const char* qbxXmlGetLocaleCodePage(void) { return g.hasCodePage ? g.codePage.c_str() : nullptr; }

int qbxXmlSupportEncoding(const char* name) {
  if (!name) return 0;
  // The test is to open a converter for the name and release it at once.
  Converter c = ConverterCreate(nullptr, name);
  if (!c) return 0;
  ConverterRelease(&c);
  return 1;
}

// ---- Conversion

xmlChar* qbxXmlCreateXmlString(const char* text) { return toXml(text, false); }
const xmlChar* qbxXmlConvertXmlString(const char* text, xmlChar** buffer, size_t* capacity) {
  if (!buffer) return nullptr;
  // convertInto may move the area and still return null, so the pointer is written back to the
  // caller whatever the result.
  char* area = reinterpret_cast<char*>(*buffer);
  char* r = convertInto(text, ConverterDefaultTranslateFromLCPToUTF8, xmlRe, &area, capacity);
  *buffer = reinterpret_cast<xmlChar*>(area);
  return reinterpret_cast<const xmlChar*>(r);
}
const char* qbxXmlConvertString(const xmlChar* text, char** buffer, size_t* capacity) {
  // A UTF-8 locale takes a well-formed text as it is: no copy is made.
  if (text && ConverterDefaultUtf8Unchanged(asChars(text), std::strlen(asChars(text)))) return asChars(text);
  // The result is either the text itself or the caller's area, so it must not be freed; only
  // *buffer is, by its owner.
  return convertInto(asChars(text), ConverterDefaultTranslateFromUTF8ToLCP, std::realloc, buffer, capacity);
}
xmlChar* qbxXmlCreateNoEmptyXmlString(const char* text) { return text && *text ? toXml(text, false) : nullptr; }
xmlChar* qbxXmlCreateQuotedXMLString(const char* text) { return toXml(text, true); }
char* qbxXmlCreateString(const xmlChar* text) { return toLocale(text, nullptr); }
char* qbxXmlCreateStringErr(const xmlChar* text, char* error) { return toLocale(text, error); }
char* qbxXmlCreateNoEmptyStringErr(const xmlChar* text, char* error) {
  // toLocale clears the flag too, but is not reached for a null or empty text.
  if (error) *error = 0;
  return text && *text ? toLocale(text, error) : nullptr;
}

char* qbxXmlCreateQString(const xmlChar* prefix, const xmlChar* local) {
  if (!local) return nullptr;
  std::string q = prefix ? std::string(asChars(prefix)) + ":" + asChars(local) : std::string(asChars(local));
  char error = 0;
  char* r = toLocale(reinterpret_cast<const xmlChar*>(q.c_str()), &error);
  // A partly converted name would be a different name, so it is dropped instead of being returned
  // cut.
  if (error) {
    std::free(r);
    return nullptr;
  }
  return r;
}

int qbxXmlTranscodeXmlString(char* buffer, const xmlChar* text, int size) {
  return transcode(buffer, asChars(text), size, ConverterDefaultTranslateFromUTF8ToLCP);
}

int qbxXmlTranscodeString(xmlChar* buffer, const char* text, int size) {
  return transcode(reinterpret_cast<char*>(buffer), text, size, ConverterDefaultTranslateFromLCPToUTF8);
}

int qbxXmlString2Xml(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return ConverterDefaultTranslateFromLCPToUTF8(in, inLeft, out, outLeft);
}

int qbxXmlXml2String(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return ConverterDefaultTranslateFromUTF8ToLCP(in, inLeft, out, outLeft);
}

// A text that does not fit the 32-byte buffer is read from the bytes that
// fit (the buffer is always terminated).
int qbxXmlParseInt(const xmlChar* text) {
  if (!text) return 0;
  char buf[32];
  const char* in = asChars(text);
  size_t inLeft = std::strlen(in);
  char* out = buf;
  size_t outLeft = sizeof buf - 1;
  ConverterDefaultTranslateFromUTF8ToLCP(&in, &inLeft, &out, &outLeft);
  *out = '\0';
  // atoi skips leading blanks and stops at the first non-digit: " 42px" gives 42, and text without
  // a number gives 0.
  return std::atoi(buf);
}

// ---- Building and copying

xmlChar* qbxXmlCreateXmlQName(const xmlChar* prefix, const xmlChar* local) {
  if (!local) return nullptr;
  // An empty prefix counts as none, so no leading colon is written.
  if (!prefix || !*prefix) return xmlStrdup(local);
  xmlChar* q = xmlStrdup(prefix);
  // xmlStrcat reallocates its first argument, so the result has to replace q.
  q = xmlStrcat(q, reinterpret_cast<const xmlChar*>(":"));
  return xmlStrcat(q, local);
}

xmlChar* qbxXmlDuplicateXmlString(const xmlChar* text) { return text ? xmlStrdup(text) : nullptr; }
char* qbxXmlDuplicateString(const char* text) { return text ? strdup(text) : nullptr; }

// Leaves both arguments untouched and returns a new string that the caller releases.
xmlChar* qbxXmlAppend(const xmlChar* text, const xmlChar* more) {
  if (!text) return more ? xmlStrdup(more) : nullptr;
  xmlChar* r = xmlStrdup(text);
  return more ? xmlStrcat(r, more) : r;
}

// Unlike qbxXmlAppend, this and the next function consume text: it must come from libxml2's
// allocator, and only the returned pointer may be used afterwards.
xmlChar* qbxXmlStrcat(xmlChar* text, const xmlChar* more) { return xmlStrcat(text, more); }
xmlChar* qbxXmlStrncat(xmlChar* text, const xmlChar* more, int n) { return xmlStrncat(text, more, n); }

// The two release functions are not interchangeable: this one is for strings from libxml2's
// allocator, the other for malloc'd ones.
void qbxXmlReleaseXmlString(xmlChar* text) {
  if (text) xmlFree(text);
}
void qbxXmlReleaseString(char* text) { std::free(text); }


// There is no size argument: dst needs room for the whole source and its NUL. A null source gives
// an empty string.
int qbxXmlStrcpy(xmlChar* dst, const xmlChar* src) {
  if (!dst) return 0;
  size_t o = 0;
  if (src)
    for (const xmlChar* p = src; *p;) {
      int n = charBytes(p);
      std::memcpy(dst + o, p, static_cast<size_t>(n));
      o += static_cast<size_t>(n);
      p += n;
    }
  dst[o] = 0;
  return 1;
}

// Here n counts characters, not bytes, so dst needs up to 4 * n + 1 bytes. With n = 2, "aéb"
// copies three bytes and then the NUL. Unlike strncpy, the result is always terminated.
int qbxXmlStrncpy(xmlChar* dst, const xmlChar* src, int n) {
  if (!dst) return 0;
  size_t o = 0;
  if (src)
    for (const xmlChar* p = src; *p && n > 0; n--) {
      int b = charBytes(p);
      std::memcpy(dst + o, p, static_cast<size_t>(b));
      o += static_cast<size_t>(b);
      p += b;
    }
  dst[o] = 0;
  return 1;
}

// ---- Comparing and measuring

int qbxXmlStrcmp(const xmlChar* a, const xmlChar* b) { return xmlStrcmp(a, b); }
int qbxXmlStrncmp(const xmlChar* a, const xmlChar* b, int n) { return xmlStrncmp(a, b, n); }
int qbxXmlStrcasecmp(const xmlChar* a, const xmlChar* b) { return xmlStrcasecmp(a, b); }
int qbxXmlStrEqual(const xmlChar* a, const xmlChar* b) {
  // Two nulls are equal; a null and a text, even an empty one, are not.
  if (!a || !b) return a == b;
  return std::strcmp(asChars(a), asChars(b)) == 0;
}
int qbxXmlStrlen(const xmlChar* text) { return text ? static_cast<int>(std::strlen(asChars(text))) : 0; }

int qbxXmlNbCharacters(const xmlChar* text) {
  int n = 0;
  if (text)
    for (const xmlChar* p = text; *p; p += charBytes(p)) n++;
  return n;
}

int qbxXmlCharSize(const xmlChar* text) {
  if (!text) return -1;
  unsigned cp;
  // Strict where charBytes is lenient: a malformed or truncated character gives -1. Looking at no
  // more than 4 bytes, the longest sequence, avoids measuring a long text, and an empty text gives
  // 1.
  return decodeUtf8(text, static_cast<int>(::strnlen(asChars(text), 4)) + (*text ? 0 : 1), &cp);
}

// The position counts characters from 0, and only the first character of ch is searched for. In
// "né!" the "!" is at 2, although its byte offset is 3.
int qbxXmlIndexOf(const xmlChar* text, const xmlChar* ch) {
  if (!text || !ch || !*ch) return -1;
  int n = charBytes(ch), pos = 0;
  for (const xmlChar* p = text; *p; pos++) {
    int b = charBytes(p);
    if (b == n && std::memcmp(p, ch, static_cast<size_t>(n)) == 0) return pos;
    p += b;
  }
  return -1;
}

int qbxXmlLastIndexOf(const xmlChar* text, const xmlChar* ch) {
  if (!text || !ch || !*ch) return -1;
  int n = charBytes(ch), pos = 0, found = -1;
  // Walks forward to the end and keeps the latest match, since positions are counted from the
  // start.
  for (const xmlChar* p = text; *p; pos++) {
    int b = charBytes(p);
    if (b == n && std::memcmp(p, ch, static_cast<size_t>(n)) == 0) found = pos;
    p += b;
  }
  return found;
}

int qbxXmlIsInList(const xmlChar* list, const xmlChar* word) {
  if (!list || !word || !*word) return 0;
  size_t w = std::strlen(asChars(word));
  for (const char* p = asChars(list); *p;) {
    const char* sp = std::strchr(p, ' ');
    size_t len = sp ? static_cast<size_t>(sp - p) : std::strlen(p);
    // Comparing lengths first keeps "b" from matching the entry "bc". Double spaces give entries
    // of length 0, which cannot match because word is not empty.
    if (len == w && std::memcmp(p, word, w) == 0) return 1;
    if (!sp) break;
    p = sp + 1;
  }
  return 0;
}

// ---- Validation

int qbxXmlValidateQName(const xmlChar* t) { return t && xmlValidateQName(t, 0) == 0; }
int qbxXmlValidateNCName(const xmlChar* t) { return t && xmlValidateNCName(t, 0) == 0; }
int qbxXmlValidateName(const xmlChar* t) { return t && xmlValidateName(t, 0) == 0; }
int qbxXmlValidateNMToken(const xmlChar* t) { return t && xmlValidateNMToken(t, 0) == 0; }

// *blank starts at 1 and is cleared by the first non-blank or invalid character. An empty text is
// thus valid and blank, while a null one returns 0 with *blank still 1, so both results must be
// checked.
int qbxXmlValidateXMLStringAndIsIgnorableWhitespace(const xmlChar* text, char* blank) {
  if (blank) *blank = 1;
  if (!text) return 0;
  int len = static_cast<int>(std::strlen(asChars(text)));
  for (int i = 0; i < len;) {
    if (text[i] >= 0x20 && text[i] < 0x80) {
      if (blank && text[i] != ' ') *blank = 0;
      i++;
      continue;
    }
    unsigned cp;
    int n = decodeUtf8(text + i, len - i, &cp);
    if (n < 0 || !isXmlChar(cp)) {
      if (blank) *blank = 0;
      return 0;
    }
    if (blank && !isBlank(cp)) *blank = 0;
    i += n;
  }
  return 1;
}

int qbxXmlValidateXMLString(const xmlChar* text) { return qbxXmlValidateXMLStringAndIsIgnorableWhitespace(text, nullptr); }

int qbxXmlIgnorableWhitespace(const xmlChar* text) {
  char blank = 0;
  return qbxXmlValidateXMLStringAndIsIgnorableWhitespace(text, &blank) && blank;
}

int qbxXmlValidateAbsoluteURI(const xmlChar* text) {
  if (!text) return 0;
  xmlURIPtr uri = xmlCreateURI();
  if (!uri) return 0;
  // A relative reference parses as well; the scheme is what makes the URI absolute.
  int ok = xmlParseURIReference(uri, asChars(text)) == 0 && uri->scheme != nullptr;
  xmlFreeURI(uri);
  return ok;
}

int qbxXmlValidateURL(const xmlChar* text) {
  if (!text) return 0;
  // Only text containing "://" is parsed; anything else, such as the relative path "a/b.xml", is
  // accepted as it stands.
  if (!std::strstr(asChars(text), "://")) return 1;
  return qbxXmlValidateAbsoluteURI(text);
}

// ---- QNames, facets and tokens

const xmlChar* qbxXmlExtractPrefixFromQName(const xmlChar* qname) {
  if (!qname) return nullptr;
  const char* colon = std::strchr(asChars(qname), ':');
  if (!colon) return nullptr;
  size_t n = static_cast<size_t>(colon - asChars(qname));
  // After termination the pointer is null while the capacity keeps its old value, so both have to
  // be tested.
  if (n + 1 > g.prefixCap || !g.prefix) {
    char* p = static_cast<char*>(std::realloc(g.prefix, n + 1));
    if (!p) return nullptr;
    g.prefix = p;
    g.prefixCap = n + 1;
  }
  std::memcpy(g.prefix, qname, n);
  g.prefix[n] = '\0';
  // For "xs:int" the colon is at 2 and the area holds "xs". The next call overwrites it, so a
  // caller that needs the prefix longer must copy it.
  return reinterpret_cast<const xmlChar*>(g.prefix);
}

const xmlChar* qbxXmlExtractNameFromQName(const xmlChar* qname) {
  if (!qname) return nullptr;
  const char* colon = std::strchr(asChars(qname), ':');
  // Points into qname itself, so nothing is to be freed and the result lives as long as qname
  // does.
  return colon ? reinterpret_cast<const xmlChar*>(colon + 1) : qname;
}

xmlChar* qbxXmlWhiteSpaceReplace(xmlChar* text, int len) {
  if (!text) return nullptr;
  // A len of 0 or less means the whole text. Working byte by byte is sound in UTF-8, since no byte
  // of a multi-byte character is below 0x80.
  size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(asChars(text));
  for (size_t i = 0; i < n && text[i]; i++)
    if (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') text[i] = ' ';
  return text;
}

xmlChar* qbxXmlWhiteSpaceCollapse(xmlChar* text, int len) {
  if (!text) return nullptr;
  size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(asChars(text));
  qbxXmlWhiteSpaceReplace(text, static_cast<int>(n));
  size_t o = 0;
  bool pendingSpace = false;
  for (size_t i = 0; i < n && text[i]; i++) {
    if (text[i] == ' ') {
      // A space is only remembered, and only once something was written, which drops leading ones.
      // It is written before the next other character, so trailing ones vanish too: "  a \t b "
      // becomes "a b".
      pendingSpace = o > 0;
      continue;
    }
    if (pendingSpace) text[o++] = ' ';
    pendingSpace = false;
    text[o++] = text[i];
  }
  // Writing never overtakes reading, so the text shrinks in place. With a positive len, whatever
  // followed those bytes is cut off here.
  text[o] = 0;
  return text;
}

// A non-null text starts a new run and returns its first token; null continues the current run.
// The delimiter list ends at its first empty entry, and only the first character of each entry
// counts.
xmlChar* qbxXmlStrtok(const xmlChar* text, const xmlChar* const* delimiters) {
  static const xmlChar* const kDefault[] = {xml_char_Space, xml_char_Null};
  if (!delimiters) delimiters = kDefault;
  auto delimAt = [&](const xmlChar* p) -> int {
    for (const xmlChar* const* d = delimiters; **d; d++) {
      int n = charBytes(*d);
      if (std::strncmp(asChars(p), asChars(*d), static_cast<size_t>(n)) == 0) return n;
    }
    return 0;
  };
  if (text) {
    // The previous copy is freed before text is read, so text must not point to a token from an
    // earlier run.
    if (g.tokText) xmlFree(g.tokText);
    const xmlChar* p = text;
    while (*p) {
      int d = delimAt(p);
      if (!d) break;
      p += d;
    }
    g.tokText = xmlStrdup(p);
    g.tokPos = 0;
    // The length without trailing delimiters.
    size_t len = 0;
    for (size_t i = 0; g.tokText && g.tokText[i];) {
      int d = delimAt(g.tokText + i);
      if (!d) {
        i += static_cast<size_t>(charBytes(g.tokText + i));
        len = i;
      } else {
        i += static_cast<size_t>(d);
      }
    }
    // Leading and trailing delimiters are now gone: with ",", the text ",,a,,b," is kept as "a,,b"
    // and the length is 4.
    g.tokLen = len;
    if (g.tokText) g.tokText[len] = 0;
  }
  if (!g.tokText || g.tokPos >= g.tokLen) return nullptr;
  xmlChar* start = g.tokText + g.tokPos;
  size_t i = g.tokPos;
  while (i < g.tokLen) {
    int d = delimAt(g.tokText + i);
    if (d) {
      g.tokText[i] = 0;
      i += static_cast<size_t>(d);
      // Skipping the whole run of delimiters avoids empty tokens. In "a,,b" the first call returns
      // "a" and sets the position to 3, the second returns "b", and the third returns null.
      while (i < g.tokLen) {
        int e = delimAt(g.tokText + i);
        if (!e) break;
        i += static_cast<size_t>(e);
      }
      g.tokPos = i;
      return start;
    }
    i += static_cast<size_t>(charBytes(g.tokText + i));
  }
  g.tokPos = g.tokLen;
  return start;
}

// ---- Escaping

int _qbxXmlOuputWriterEscape(unsigned char* out, int* outLen, const unsigned char* in, int* inLen) {
  return escape(out, outLen, in, inLen, kText);
}
int _qbxXmlOuputWriterEscapeAttr(unsigned char* out, int* outLen, const unsigned char* in, int* inLen) {
  return escape(out, outLen, in, inLen, kAttr);
}
int _qbxXmlOuputWriterHTMLEscape(unsigned char* out, int* outLen, const unsigned char* in, int* inLen) {
  return escape(out, outLen, in, inLen, kHtml);
}

// Escapes as for an attribute value. The result stays UTF-8, is malloc'd and is released with
// qbxXmlReleaseString; invalid text gives null, and so does an empty one.
char* qbxXmlCreateEscapedString(const xmlChar* text) {
  if (!text || !*text) return nullptr;
  int total = static_cast<int>(std::strlen(asChars(text)));
  size_t cap = static_cast<size_t>(total);
  char* area = static_cast<char*>(std::malloc(cap + 1));
  if (!area) return nullptr;
  int done = 0, used = 0;
  for (;;) {
    int inLen = total - done, outLen = static_cast<int>(cap) - used;
    if (escape(reinterpret_cast<unsigned char*>(area) + used, &outLen, text + done, &inLen, kAttr) < 0) {
      std::free(area);
      return nullptr;
    }
    done += inLen;
    used += outLen;
    if (done >= total) break;
    // Six is the longest reference, so each further pass takes at least one character. For "a<b"
    // the first pass fits only "a" in 3 bytes; the capacity becomes 3 + 2 + 6 = 11 and the second
    // pass completes "a&lt;b".
    cap += static_cast<size_t>(total - done) + 6;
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

}  // extern "C"
