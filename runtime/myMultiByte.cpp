// Multi-byte text: the process character-set switches, the UTF-8 codec,
// character/byte positions, whole-character cutting, case and display width.
//
// Every routine walks NUL-terminated text one character at a time with
// my_utf8Len, which checks each continuation byte before it steps on, so a
// sequence cut short by the NUL is invalid and nothing past the NUL is read.
// Invalid sequences are never reported: each routine stops, blanks, replaces
// or counts them as it describes. Case mapping and space classification use
// the C.UTF-8 character tables whatever locale the process runs in, so the
// results do not depend on the machine.
#include "myMultiByte.h"
#include "myJava.h"

#include <ctype.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <string.h>
#include <wctype.h>

#include <string>

int32_t mymb_ismb = 0;
int32_t mymb_cmax = 0;
int32_t myUTF8 = 0;
int32_t QBX_LOGICAL_CHARS = 0;

namespace {

// Display width of code points U+0000..U+2FFFF (Unicode 9.0): each row gives
// the width from its first code point up to the next row's first one minus 1.
// Width 0 for U+0000 and general categories Mn, Me, Cf; 2 for East Asian
// Width W or F (taking precedence); 1 otherwise. The last row closes the table.
struct WidthRow {
  int32_t first;
  int32_t width;
};
const WidthRow widthTable[] = {
#include "myMultiByteWidth.inc"
};
const int widthRows = sizeof widthTable / sizeof widthTable[0];

int tableWidth(uint32_t cp) {
  if (cp == 0) return 0;
  if (cp > 0x2FFFF) return 1;
  int lo = 0, hi = widthRows - 1;  // invariant: widthTable[lo].first <= cp
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    if (static_cast<uint32_t>(widthTable[mid].first) <= cp)
      lo = mid;
    else
      hi = mid;
  }
  return widthTable[lo].width;
}

// The C.UTF-8 character tables, independent of the process locale.
locale_t utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    if (!l) l = duplocale(LC_GLOBAL_LOCALE);
    return l;
  }();
  return loc;
}

uint32_t upperOf(uint32_t cp) { return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(cp), utf8Locale())); }
uint32_t lowerOf(uint32_t cp) { return static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), utf8Locale())); }

inline unsigned char ub(const char* p) { return static_cast<unsigned char>(*p); }

// Byte length of the character at p under the current switches: 0 at the NUL,
// -1 when invalid; one byte per character with a single-byte set.
inline int charLen(const char* p) {
  if (!mymb_ismb) return *p ? 1 : 0;
  return my_utf8Len(p, mymb_cmax);
}

// Decodes the character at p (limit 6 like the codec's callers here).
int decode(uint32_t* cp, const char* p, int max) { return my_utf8ToUc(cp, p, max); }

// Case conversion of a whole text; see mymbs_toupper.
char* convertCase(char* dst, const char* src, uint32_t (*map)(uint32_t), int (*mapByte)(int),
                  bool capitalize) {
  // Built aside first: dst may be src, and a converted character may be longer
  // than the one it replaces, which would overwrite bytes not yet read.
  std::string out;
  bool first = true;
  for (const char* p = src; *p;) {
    if (!mymb_ismb) {
      int c = static_cast<unsigned char>(*p++);
      out.push_back(static_cast<char>(capitalize && first ? toupper(c) : mapByte(c)));
    } else {
      uint32_t cp;
      int l = decode(&cp, p, mymb_cmax);
      if (l <= 0) break;  // the conversion ends at an invalid sequence
      uint32_t m = capitalize && first ? upperOf(cp) : map(cp);
      char buf[8];
      int n = my_wcToUtf8(buf, static_cast<wchar_t>(m));
      if (n < 0) break;
      out.append(buf, static_cast<size_t>(n));
      p += l;
    }
    first = false;
  }
  memcpy(dst, out.data(), out.size());
  dst[out.size()] = '\0';
  return dst;
}

// Comparison value of one character: its upper case; an invalid sequence
// sorts after every valid character, by its first byte.
int64_t caseValue(const char* p) {
  if (!mymb_ismb) return toupper(ub(p));
  uint32_t cp;
  int l = decode(&cp, p, mymb_cmax);
  if (l == 0) return 0;
  if (l < 0) return int64_t{0x80000000} + ub(p);
  return upperOf(cp);
}

}  // namespace

// ---------------------------------------------------------------------------
// Classification

int mymbc_isdigit(const char* p) { return ub(p) >= '0' && ub(p) <= '9'; }

int mymbc_isalpha(const char* p) {
  unsigned char c = ub(p);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

int mymbc_isalnum(const char* p) { return mymbc_isalpha(p) || mymbc_isdigit(p); }

int mymbc_isspace(const char* p) {
  if (!mymb_ismb) return isspace(ub(p)) != 0;
  uint32_t cp;
  if (decode(&cp, p, 6) <= 0) return 0;
  return iswspace_l(static_cast<wint_t>(cp), utf8Locale()) != 0;
}

// ---------------------------------------------------------------------------
// Codec

int my_utf8Len(const char* p, int max) {
  if (!p || !*p) return 0;
  if (max == 0) return -1;
  unsigned char c = ub(p);
  int len;
  if (c < 0x80) return 1;
  if (c < 0xC0) return -1;
  if (c < 0xE0) len = 2;
  else if (c < 0xF0) len = 3;
  else if (c < 0xF8) len = 4;
  else if (c < 0xFC) len = 5;
  else if (c < 0xFE) len = 6;
  else return -1;
  if (len > max) return -1;
  // A NUL is no continuation byte, so a sequence cut short stops here.
  for (int i = 1; i < len; i++)
    if ((ub(p + i) & 0xC0) != 0x80) return -1;
  return len;
}

int my_utf8ToUc(uint32_t* out, const char* p, int max) {
  if (!p) return 0;
  if (!*p) {
    *out = 0;
    return 0;
  }
  int len = my_utf8Len(p, max);
  if (len < 0) return -1;
  static const unsigned char leadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  uint32_t cp = ub(p) & leadMask[len];
  for (int i = 1; i < len; i++) cp = (cp << 6) | (ub(p + i) & 0x3F);
  *out = cp;
  return len;
}

int my_utf8ToWc(wchar_t* out, const char* p, int max) {
  uint32_t cp = 0;
  int len = my_utf8ToUc(&cp, p, max);
  if (len >= 0 && p) *out = static_cast<wchar_t>(cp);
  return len;
}

int my_wcToUtf8(char* buf, wchar_t wc) {
  if (!buf) return 0;
  uint32_t cp = static_cast<uint32_t>(wc);
  int len;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) len = 2;
  else if (cp < 0x10000) len = 3;
  else if (cp < 0x200000) len = 4;
  else if (cp < 0x4000000) len = 5;
  else if (cp < 0x80000000u) len = 6;
  else return -1;
  static const unsigned char leadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int i = len - 1; i > 0; i--) {
    buf[i] = static_cast<char>(0x80 | (cp & 0x3F));
    cp >>= 6;
  }
  buf[0] = static_cast<char>(leadMark[len] | cp);
  return len;
}

int myuctomb(char* dst, uint32_t cp) {
  if (myUTF8) return my_wcToUtf8(dst, static_cast<wchar_t>(cp));
  if (!dst) return 0;
  // Another multi-byte set: the UTF-8 form goes through the converter to the
  // process's own character set.
  char in[8];
  int n = my_wcToUtf8(in, static_cast<wchar_t>(cp));
  if (n < 0) return -1;
  iconv_t cd = iconv_open(nl_langinfo(CODESET), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  char out[16];
  char* ip = in;
  char* op = out;
  size_t il = static_cast<size_t>(n), ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return -1;
  int len = static_cast<int>(op - out);
  memcpy(dst, out, static_cast<size_t>(len));
  dst[len] = '\0';
  return len;
}

// ---------------------------------------------------------------------------
// Positions

int mymbs_byteIndex(const char* text, int count) {
  if (count <= 0) return 0;
  if (!mymb_ismb) return count;
  int pos = 0;
  for (int i = 0; i < count; i++) {
    int l = my_utf8Len(text + pos, mymb_cmax);
    if (l <= 0) break;
    pos += l;
  }
  return pos;
}

int mymbs_charIndex(const char* text, int bytes) {
  if (bytes <= 0) return 0;
  if (!mymb_ismb) return bytes;
  int pos = 0, n = 0;
  while (pos < bytes) {
    int l = my_utf8Len(text + pos, mymb_cmax);
    if (l <= 0) break;
    pos += l;
    n++;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Cutting and copying

void mymbs_truncate(char* buffer, int n) {
  if (n < 0) return;
  // A text already shorter than the cut is left alone: writing the NUL at n
  // would land beyond the text, possibly beyond the buffer.
  if (strnlen(buffer, static_cast<size_t>(n)) < static_cast<size_t>(n)) return;
  if (mymb_ismb) {
    int pos = 0;
    while (pos < n) {
      int l = my_utf8Len(buffer + pos, mymb_cmax);
      if (l < 0 || pos + l > n) {
        // An invalid sequence, or the character the cut splits: blanks up to
        // the cut keep n bytes that end on a whole character.
        memset(buffer + pos, ' ', static_cast<size_t>(n - pos));
        break;
      }
      pos += l;
    }
  }
  buffer[n] = '\0';
}

void mymbs_truncate_x(char* text, int n) {
  if (!mymb_ismb) return;
  if (QBX_LOGICAL_CHARS < 2) {
    mymbs_truncate(text, n);
    return;
  }
  int pos = 0;
  for (int i = 0; i < n; i++) {
    int l = my_utf8Len(text + pos, mymb_cmax);
    if (l == 0) return;
    if (l < 0) break;
    pos += l;
  }
  text[pos] = '\0';
}

int mymbs_substr(char* dst, const char* src, int start, int n) {
  dst[0] = '\0';
  if (start < 0 || n <= 0) return 0;
  // Bytes of src available from start (never looking past its NUL).
  size_t before = strnlen(src, static_cast<size_t>(start));
  if (before < static_cast<size_t>(start)) return 0;  // the text ends before start
  if (!mymb_ismb) {
    size_t avail = strnlen(src + start, static_cast<size_t>(n));
    memcpy(dst, src + start, avail);
    dst[avail] = '\0';
    return static_cast<int>(avail);
  }
  const int end = start + n;
  int out = 0;
  int pos = 0;
  while (pos < start) {
    int l = my_utf8Len(src + pos, mymb_cmax);
    if (l <= 0) return 0;  // ended or invalid before start
    if (pos + l > start) {
      // start falls inside this character: its bytes inside the copy are blanks.
      int stop = pos + l < end ? pos + l : end;
      memset(dst, ' ', static_cast<size_t>(stop - start));
      out = stop - start;
    }
    pos += l;
  }
  while (pos < end) {
    int l = my_utf8Len(src + pos, mymb_cmax);
    if (l <= 0) break;  // the text ends or is invalid: dst is cut here
    if (pos + l > end) {
      // The last character runs over the end of the copy.
      memset(dst + out, ' ', static_cast<size_t>(end - pos));
      out += end - pos;
      break;
    }
    memcpy(dst + out, src + pos, static_cast<size_t>(l));
    out += l;
    pos += l;
  }
  dst[out] = '\0';
  return out;
}

int mymbs_substr_x(char* dst, const char* src, int start, int count) {
  if (QBX_LOGICAL_CHARS < 2) return mymbs_substr(dst, src, start, count);
  dst[0] = '\0';
  const char* p = src;
  for (int i = 0; i < start; i++) {
    int l = charLen(p);
    if (l <= 0) return 0;
    p += l;
  }
  int out = 0;
  for (int i = 0; i < count; i++) {
    int l = charLen(p);
    if (l <= 0) break;
    memcpy(dst + out, p, static_cast<size_t>(l));
    out += l;
    p += l;
  }
  dst[out] = '\0';
  return out;
}

int mymbs_charat(char* dst, const char* src, int pos) {
  dst[0] = '\0';
  if (pos < 0 || strnlen(src, static_cast<size_t>(pos)) < static_cast<size_t>(pos)) return 0;
  const char* p = src + pos;
  int l = charLen(p);
  if (l == 0) return 0;
  if (l < 0) {
    dst[0] = ' ';
    dst[1] = '\0';
    return -1;
  }
  memcpy(dst, p, static_cast<size_t>(l));
  dst[l] = '\0';
  return l;
}

void mymbs_discardIllegalBytes(char* text) {
  if (!mymb_ismb) return;
  for (char* p = text; *p;) {
    if (static_cast<unsigned char>(*p) < 0x80) {  // ASCII runs are always whole
      while (static_cast<unsigned char>(*p) - 1u < 0x7Fu) p++;
      continue;
    }
    int l = my_utf8Len(p, mymb_cmax);
    if (l < 0) {
      *p++ = '?';
    } else {
      p += l;
    }
  }
}

// ---------------------------------------------------------------------------
// Case

int mymbc_iseqIgnoreCase(const char* p, const char* q) { return caseValue(p) == caseValue(q); }

int mymbc_cmpIgnoreCase(const char* p, const char* q) {
  int64_t d = caseValue(p) - caseValue(q);
  if (d > INT32_MAX) return INT32_MAX;
  if (d < INT32_MIN) return INT32_MIN;
  return static_cast<int>(d);
}

// With a Java virtual machine attached, Java's case rules go first; they keep
// the source's byte length.
char* mymbs_toupper(char* dst, const char* src) {
  if (_JNU_toUpperCase(dst, src)) return dst;
  return convertCase(dst, src, upperOf, toupper, false);
}

char* mymbs_tolower(char* dst, const char* src) {
  if (_JNU_toLowerCase(dst, src)) return dst;
  return convertCase(dst, src, lowerOf, tolower, false);
}

char* mymbs_capitalize(char* dst, const char* src) { return convertCase(dst, src, lowerOf, tolower, true); }

namespace {

// ASCII letters as the multi-byte conversion maps them (upper, then lower),
// or null when it maps one of them outside ASCII (a locale of its own).
// *plain tells whether the maps are those of the letters a-z and A-Z alone.
const unsigned char* asciiCaseTable(bool* plain) {
  static unsigned char table[2][128];
  static bool letters = true;
  static const bool usable = [] {
    for (uint32_t c = 1; c < 128; c++) {
      uint32_t u = upperOf(c), l = lowerOf(c);
      if (u >= 128 || l >= 128) return false;
      table[0][c] = static_cast<unsigned char>(u);
      table[1][c] = static_cast<unsigned char>(l);
      bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
      if (u != (lower ? c - 32 : c) || l != (upper ? c + 32 : c)) letters = false;
    }
    return true;
  }();
  *plain = letters;
  return usable ? &table[0][0] : nullptr;
}

// The letters from..from+25 of eight ASCII bytes moved by 32 (toward upper
// case when up): each byte gets 0x80 added, so no carry crosses bytes, and
// its top bit then tells whether it lies at or above a bound.
inline uint64_t shiftLetters(uint64_t w, unsigned char from, bool up) {
  const uint64_t ones = 0x0101010101010101ULL, tops = 0x8080808080808080ULL;
  uint64_t atLeast = (w | tops) - ones * from;         // top bit: byte >= from
  uint64_t above = (w | tops) - ones * (from + 26);    // top bit: byte >= from + 26
  uint64_t in = (atLeast & ~above) & tops;             // top bit: a letter of the range
  uint64_t delta = in >> 2;                            // 0x20 in each such byte
  return up ? w - delta : w + delta;
}

}  // namespace

int mymbs_asciiCase(char* dst, const char* src, int n, int upper) {
  if (qbx_javaBridge.environment && qbx_javaBridge.ready) return 0;
  if (!mymb_ismb) {
    // The byte conversion of the current locale, which may leave ASCII.
    int (*map)(int) = upper ? toupper : tolower;
    for (int i = 0; i < n; i++) dst[i] = static_cast<char>(map(ub(src + i)));
    dst[n] = '\0';
    return 2;
  }
  bool plain;
  const unsigned char* table = asciiCaseTable(&plain);
  if (!table) return 0;
  if (!upper) table += 128;
  int i = 0;
  if (plain) {
    // Eight letters at a time.
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      memcpy(&w, src + i, 8);
      w = shiftLetters(w, upper ? 'a' : 'A', upper);
      memcpy(dst + i, &w, 8);
    }
  }
  for (; i < n; i++) dst[i] = static_cast<char>(table[ub(src + i)]);
  dst[n] = '\0';
  return 1;
}

// ---------------------------------------------------------------------------
// Display width

int mymbc_widthLen(const char* p, int* len) {
  if (!mymb_ismb || ub(p) < 0x80) {
    *len = *p ? 1 : 0;
    return *len;
  }
  if (!myUTF8) {
    // Another multi-byte set: one column per byte.
    *len = my_utf8Len(p, mymb_cmax);
    return *len > 0 ? *len : 0;
  }
  uint32_t cp;
  int l = decode(&cp, p, 6);
  *len = l;
  if (l <= 0) return 0;
  return tableWidth(cp);
}

int mymbc_width(const char* p) {
  if (!mymb_ismb || ub(p) < 0x80) return 1;
  int len;
  int w = mymbc_widthLen(p, &len);
  return len < 0 ? 1 : w;
}

int mymbs_width(const char* text) {
  if (!mymb_ismb) return static_cast<int>(strlen(text));
  int x = 0, len;
  for (const char* p = text;; p += len) {
    int w = mymbc_widthLen(p, &len);
    if (len <= 0) break;
    x += w;
  }
  return x;
}

int mymbs_indexToX(const char* text, int bytes) {
  int x = 0, pos = 0, len;
  while (pos < bytes) {
    int w = mymbc_widthLen(text + pos, &len);
    if (len <= 0) {
      // Past the text's end or an invalid sequence: one column per byte.
      x += bytes - pos;
      break;
    }
    x += w;
    pos += len;
  }
  return x;
}

int mymbs_xToIndex(const char* text, int x) {
  int pos = 0, len;
  while (x > 0) {
    int w = mymbc_widthLen(text + pos, &len);
    if (len <= 0) break;
    pos += len;
    x -= w;
  }
  return pos;
}
