// C-string utilities: case-insensitive comparison, CHAR/VARCHAR copies,
// positions, tokenizers, bounded copies and the LIKE/MATCHES pattern matcher.
//
// All of them walk NUL-terminated text a whole character at a time (see
// myMultiByte.cpp); none allocates. The pattern matcher keeps a single restart
// point after the last run of "%" or "*", so its work is bounded by the product
// of the pattern and text lengths, without recursion.
#include "myStrUtil.h"

#include <ctype.h>
#include <string.h>

#include "myMultiByte.h"

namespace {

inline unsigned char ub(const char* p) { return static_cast<unsigned char>(*p); }

// Byte length of the character at p: 0 at the NUL, -1 when invalid, one byte
// per character with a single-byte set.
inline int charLen(const char* p) {
  if (!mymb_ismb) return *p ? 1 : 0;
  if (ub(p) - 1u < 0x7Fu && mymb_cmax > 0) return 1;  // ASCII, as my_utf8Len counts it
  return my_utf8Len(p, mymb_cmax);
}

// The byte folding of the case-insensitive comparisons.
inline int foldByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (!mymb_ismb && c >= 0x80) return tolower(c);
  return c;
}

// Copy into CHAR (pad) or VARCHAR storage of a declared length.
int copyToChar(char* dst, int length, const char* src, bool pad) {
  if (length < 0) length = 0;
  int out = 0;
  if (!mymb_ismb) {
    out = static_cast<int>(strnlen(src, static_cast<size_t>(length)));
    memcpy(dst, src, static_cast<size_t>(out));
    if (pad) {
      memset(dst + out, ' ', static_cast<size_t>(length - out));
      out = length;
    }
  } else if (QBX_LOGICAL_CHARS < 2) {
    // Byte semantics: whole characters while they fit.
    for (;;) {
      int l = my_utf8Len(src + out, mymb_cmax);
      if (l <= 0) {
        if (pad) {
          memset(dst + out, ' ', static_cast<size_t>(length - out));
          out = length;
        }
        break;
      }
      if (out + l > length) {
        // The next character does not fit: blanks, never part of it.
        memset(dst + out, ' ', static_cast<size_t>(length - out));
        out = length;
        break;
      }
      memcpy(dst + out, src + out, static_cast<size_t>(l));
      out += l;
    }
  } else {
    // Character semantics. The storage holds length * QBX_LOGICAL_CHARS bytes;
    // characters of more bytes than that (5- and 6-byte forms) must not
    // overrun it, so the copy also stops where the room ends.
    const int room = length * QBX_LOGICAL_CHARS;
    const char* p = src;
    int count = 0;
    for (; count < length; count++) {
      // A run of ASCII bytes, the bulk of most texts, is whole characters.
      if (static_cast<unsigned char>(*p) - 1u < 0x7Fu) {
        const int most = length - count < room - out ? length - count : room - out;
        // The run ends at the NUL (strnlen finds it in wide steps) or at the
        // first byte with its high bit set, looked for eight bytes at a time.
        const int len = static_cast<int>(strnlen(p, static_cast<size_t>(most)));
        int n = 0;
        uint64_t w;
        for (; n + 8 <= len; n += 8) {
          memcpy(&w, p + n, sizeof w);
          if (w & 0x8080808080808080u) break;
        }
        // The last few bytes as the word that ends the run (it overlaps the
        // bytes already seen, all ASCII).
        if (n < len && n + 8 > len && len >= 8) {
          memcpy(&w, p + len - 8, sizeof w);
          if (!(w & 0x8080808080808080u)) n = len;
        }
        while (n < len && static_cast<unsigned char>(p[n]) < 0x80u) n++;
        if (n > 0) {
          memcpy(dst + out, p, static_cast<size_t>(n));
          out += n;
          p += n;
          // A run that ends at the NUL ends the text (the common case: all ASCII).
          if (*p == '\0') {
            count += n;
            break;
          }
          count += n - 1;  // the loop counts the last one
          continue;
        }
      }
      int l = my_utf8Len(p, mymb_cmax);
      if (l < 0 || out + l > room) return dst[out] = '\0', out;
      if (l == 0) break;
      memcpy(dst + out, p, static_cast<size_t>(l));
      out += l;
      p += l;
    }
    if (pad) {
      int blanks = length - count;
      if (out + blanks > room) blanks = room - out;
      memset(dst + out, ' ', static_cast<size_t>(blanks));
      out += blanks;
    }
  }
  dst[out] = '\0';
  return out;
}

// Tokenizer core shared by mystrtok and mystrtok2: copies the token at p to w
// (w may trail p in the same text), removing backslash escapes. Returns where
// the scan stopped: at the delimiter, at the NUL, or null when the text ends
// here for good (a trailing backslash or an invalid sequence).
const char* scanToken(const char* p, char*& w, int delimiter) {
  for (;;) {
    unsigned char c = ub(p);
    if (c == 0) return p;
    if (c == static_cast<unsigned char>(delimiter)) return p;
    if (c == '\\') {
      p++;
      if (!*p) return nullptr;  // a trailing backslash is dropped and ends the text
    }
    int l = charLen(p);
    if (l < 0) return nullptr;  // an invalid sequence ends the token
    memmove(w, p, static_cast<size_t>(l));
    w += l;
    p += l;
  }
}

// ---------------------------------------------------------------------------
// The pattern matcher behind LIKE and MATCHES.

struct Matcher {
  const char* pe;  // pattern end (trailing blanks ignored)
  const char* te;  // text end (trailing blanks ignored)
  char one, many;
  bool brackets;
  int escape;

  // Length of the character at s, bounded by end; an invalid byte is one
  // character of one byte.
  static int step(const char* s, const char* end) {
    if (s >= end) return 0;
    unsigned char c = ub(s);
    if (c < 0x80 || !mymb_ismb) return 1;
    // The codec's validation, inline: this is the matcher's innermost step.
    int l = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : c < 0xFC ? 5 : c < 0xFE ? 6 : 1;
    if (l > mymb_cmax || l > end - s) return 1;
    for (int i = 1; i < l; i++)
      if ((ub(s + i) & 0xC0) != 0x80) return 1;  // invalid: one character of one byte
    return l;
  }

  // The text's character at t: a blank past the text's end.
  void textChar(const char* t, const char*& c, int& lc) const {
    if (t >= te) {
      c = " ";
      lc = 1;
    } else {
      c = t;
      lc = step(t, te);
    }
  }

  static int cmpBytes(const char* a, int la, const char* b, int lb) {
    int r = memcmp(a, b, static_cast<size_t>(la < lb ? la : lb));
    return r ? r : la - lb;
  }

  // Bracket expression with p just after "["; on success sets p past it.
  // Returns 1 matched, 0 not matched.
  bool bracket(const char*& p, const char* t) const {
    const char* q = p;
    const char* c;
    int lc;
    textChar(t, c, lc);
    bool negate = false;
    if (*q == '^') {
      negate = true;
      q++;
      if (q >= pe || *q == ']') {
        // A negated expression without members matches any one character.
        p = q < pe ? q + 1 : pe;
        return true;
      }
    } else if (*q == ']') {
      return false;
    }
    bool hit = false;
    while (q < pe && *q != ']') {
      int lx = step(q, pe);
      const char* y = q + lx;
      if (y < pe && *y == '-' && y + 1 < pe && y[1] != ']') {
        y++;
        int ly = step(y, pe);
        if (cmpBytes(c, lc, q, lx) >= 0 && cmpBytes(c, lc, y, ly) <= 0) hit = true;
        q = y + ly;
      } else {
        if (lc == lx && memcmp(c, q, static_cast<size_t>(lx)) == 0) hit = true;
        q += lx;
      }
    }
    if (hit == negate) return false;
    p = q < pe ? q + 1 : pe;  // an unclosed expression continues at the pattern's end
    return true;
  }

  // Where matching can resume after a run of "many": when the pattern goes on
  // with a literal, every text position before the next occurrence of its
  // first byte would mismatch at once, so they are skipped in one scan. This
  // holds for ASCII and lead bytes, which never occur inside a multi-byte
  // character, not for continuation bytes. Null when the byte does not occur:
  // the restart point would reach the text's end.
  const char* seek(const char* p, const char* t) const {
    unsigned char c = ub(p);
    if ((mymb_ismb && c >= 0x80 && c < 0xC0) || c == static_cast<unsigned char>(one) || (brackets && c == '[') ||
        (escape && c == static_cast<unsigned char>(escape)))
      return t;
    if (t >= te) return t;  // literals compare with the blank past the end
    return static_cast<const char*>(memchr(t, c, static_cast<size_t>(te - t)));
  }

  int run(const char* pattern, const char* text) {
    const char* p = pattern;
    const char* t = text;
    const char* rp = nullptr;  // restart point, pattern side
    const char* rt = nullptr;  // restart point, text side
    for (;;) {
      if (p >= pe) {
        if (t >= te) return 1;
      } else if (*p == one) {
        if (t >= te) return 0;
        p++;
        t += step(t, te);
        continue;
      } else if (*p == many) {
        while (p < pe && *p == many) p++;
        if (p >= pe) return 1;
        rp = p;
        rt = seek(p, t);
        if (!rt) return 0;
        t = rt;
        continue;
      } else if (brackets && *p == '[') {
        if (p + 1 >= pe) {
          p = pe;  // a "[" ending the pattern is a mismatch at the pattern's end
        } else {
          const char* q = p + 1;
          if (bracket(q, t)) {
            p = q;
            if (t < te) t += step(t, te);
            continue;
          }
        }
      } else {
        const char* q = p;
        if (escape && ub(q) == static_cast<unsigned char>(escape) && q + 1 < pe) q++;
        if (ub(q) < 0x80 && t < te) {
          // Fast path: an ASCII byte equals only the same one-byte character.
          if (*q == *t) {
            p = q + 1;
            t++;
            continue;
          }
          goto mismatch;
        }
        int lp = step(q, pe);
        const char* c;
        int lc;
        textChar(t, c, lc);
        if (lp == lc && memcmp(q, c, static_cast<size_t>(lp)) == 0) {
          p = q + lp;
          if (t < te) t += lc;
          continue;
        }
      }
    mismatch:  // the current element failed
      if (p >= pe && t >= te) return 1;
      if (!rp) return 0;
      rt += step(rt, te);
      if (rt >= te) return 0;
      rt = seek(rp, rt);
      if (!rt) return 0;
      p = rp;
      t = rt;
    }
  }
};

int match(const char* pattern, const char* text, int escape, bool matches) {
  if (!pattern || !text) return 0;
  if (!*pattern && !*text) return 1;
  Matcher m;
  m.pe = pattern + mystrclippedlen(pattern);
  m.te = text + mystrclippedlen(text);
  m.one = matches ? '?' : '_';
  m.many = matches ? '*' : '%';
  m.brackets = matches;
  m.escape = escape & 0xFF;
  return m.run(pattern, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Comparison ignoring case

int mystrcasecmp(const char* a, const char* b) {
  if (a == b) return 0;
  for (;;) {
    unsigned char ca = ub(a), cb = ub(b);
    if (ca == 0) return cb == 0 ? 0 : -1;
    if (mymb_ismb && (ca >= 0x80 || cb >= 0x80)) {
      int la = my_utf8Len(a, mymb_cmax);
      if (la < 0) return -1;
      int lb = my_utf8Len(b, mymb_cmax);
      if (lb < 0) return 1;  // an invalid sequence sorts after a valid character
      int d = mymbc_cmpIgnoreCase(a, b);
      if (d) return d;
      a += la;
      b += lb;
      continue;
    }
    int fa = foldByte(ca), fb = foldByte(cb);
    if (fa != fb) return fa - fb;
    a++;
    b++;
  }
}

int mystrncasecmp(const char* a, const char* b, int n) {
  if (n <= 0 || a == b) return 0;
  while (n > 0) {
    unsigned char ca = ub(a), cb = ub(b);
    if (mymb_ismb && (ca >= 0x80 || cb >= 0x80)) {
      int la = my_utf8Len(a, mymb_cmax);
      int lb = my_utf8Len(b, mymb_cmax);
      if (la <= 0) return lb > 0 ? -1 : 0;
      if (lb < 0) return 1;
      int d = mymbc_cmpIgnoreCase(a, b);
      if (d) return d;
      a += la;
      b += lb;
      n -= la;
      continue;
    }
    int fa = foldByte(ca), fb = foldByte(cb);
    if (fa != fb || ca == 0) return fa - fb;
    a++;
    b++;
    n--;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Lengths

int mystrclippedlen(const char* text) {
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == ' ') n--;
  return static_cast<int>(n);
}

int mystrCharLen(const char* text) {
  if (!mymb_ismb) return static_cast<int>(strlen(text));
  int n = 0;
  for (int l; (l = my_utf8Len(text, mymb_cmax)) > 0; text += l) n++;
  return n;
}

int mystrClippedCharLen(const char* text) {
  const char* end = text + mystrclippedlen(text);
  int n = 0;
  for (const char* p = text; p < end;) {
    int l = charLen(p);
    if (l <= 0) break;
    p += l;
    n++;
  }
  return n;
}

int mystrExpandLen(char* buffer, int size) {
  if (size < 1) return 0;
  if (QBX_LOGICAL_CHARS < 2) {
    int declared = (size - 1) / (QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1);
    int len = static_cast<int>(strnlen(buffer, static_cast<size_t>(size - 1)));
    if (len < declared) memset(buffer + len, ' ', static_cast<size_t>(declared - len));
    if (len < declared) len = declared;
    buffer[len] = '\0';
    return len;
  }
  int declared = (size - 1) / QBX_LOGICAL_CHARS;
  int pos = 0, count = 0;
  // Eight ASCII bytes (none NUL, none above 127) are eight characters once
  // the character set is known: taken a word at a time while they lie
  // inside the declared characters; the walk below goes on from there.
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const bool asciiIsChar = !mymb_ismb || mymb_cmax > 0;
  while (asciiIsChar && declared - count >= 8 && pos + 8 <= size - 1) {
    uint64_t w;
    memcpy(&w, buffer + pos, sizeof w);
    if (((w - ones) | w) & highs) break;  // a NUL or a byte above 127 among them
    pos += 8;
    count += 8;
  }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The last few declared characters, when a word still lies in the storage:
  // its first r bytes (the lowest) tested at once.
  if (asciiIsChar && declared - count > 0 && declared - count < 8 && pos + 8 <= size - 1) {
    const int r = declared - count;
    uint64_t w;
    memcpy(&w, buffer + pos, sizeof w);
    if ((((w - ones) | w) & highs & ((uint64_t{1} << (8 * r)) - 1)) == 0) {
      pos += r;
      count += r;
    }
  }
#endif
  if (asciiIsChar)
    while (count < declared && ub(buffer + pos) - 1u < 0x7Fu) pos++, count++;
  for (int l; count < declared && (l = charLen(buffer + pos)) > 0; pos += l) count++;
  int blanks = declared - count;
  // The blanks never run past the storage, whatever the text held.
  if (pos + blanks > size - 1) blanks = size - 1 - pos;
  // Every byte before pos belongs to a character (none is a NUL).
  if (blanks <= 0) return buffer[pos] ? static_cast<int>(strlen(buffer)) : pos;
  memset(buffer + pos, ' ', static_cast<size_t>(blanks));
  buffer[pos + blanks] = '\0';
  return pos + blanks;
}

int mystrTruncated(char* text, int n) {
  int pos = 0;
  for (int i = 0; i < n; i++) {
    int l = charLen(text + pos);
    if (l <= 0) break;
    pos += l;
  }
  int cut = 0;
  for (const char* p = text + pos; *p; p++)
    if (*p != ' ') cut = 1;
  text[pos] = '\0';
  return cut;
}

// ---------------------------------------------------------------------------
// Copies into CHAR and VARCHAR storage

int mystrCopyToFixChar(char* dst, int length, const char* src) { return copyToChar(dst, length, src, true); }

int mystrCopyToVarChar(char* dst, int length, const char* src) { return copyToChar(dst, length, src, false); }

// ---------------------------------------------------------------------------
// Positions

int mystrByteIdx(const char* text, int count) {
  int pos = 0;
  for (int i = 0; i < count; i++) {
    int l = charLen(text + pos);
    if (l <= 0) break;
    pos += l;
  }
  return pos;
}

int mystrCharIdx(const char* text, int bytes) {
  int pos = 0, n = 0;
  while (pos < bytes) {
    int l = charLen(text + pos);
    if (l <= 0) break;
    pos += l;
    n++;
  }
  return n;
}

char* mystrchr(const char* text, int byte) {
  unsigned char c = static_cast<unsigned char>(byte);
  if (c == 0) return nullptr;
  for (const char* p = text;;) {
    if (ub(p) == c) return const_cast<char*>(p);
    int l = charLen(p);
    if (l <= 0) return nullptr;
    p += l;
  }
}

// ---------------------------------------------------------------------------
// Tokenizers

char* mystrtok(char* dst, const char** cursor, int delimiter) {
  if (!*cursor) return nullptr;
  char* w = dst;
  const char* stop = scanToken(*cursor, w, delimiter);
  *w = '\0';
  if (stop && *stop) {
    *cursor = stop + 1;
  } else {
    // The text ends here. An invalid sequence also ends it: resuming at the
    // same place would yield empty tokens for ever.
    *cursor = nullptr;
  }
  return dst;
}

char* mystrtok2(char** cursor, int delimiter) {
  if (!*cursor || !**cursor) return nullptr;
  char* token = *cursor;
  char* w = token;
  const char* stop = scanToken(token, w, delimiter);
  if (stop && *stop) {
    *cursor = const_cast<char*>(stop) + 1;
    *w = '\0';
  } else {
    *w = '\0';
    *cursor = w;  // at the (new) end of the text
  }
  return token;
}

char* mystrtok_r(char** cursor, int delimiter) {
  if (!*cursor) return nullptr;
  const unsigned char d = static_cast<unsigned char>(delimiter);
  char* p = *cursor;
  while (*p && ub(p) == d) p++;
  if (!*p) {
    *cursor = p;
    return nullptr;
  }
  char* token = p;
  for (;;) {
    if (!*p) {
      *cursor = p;
      break;
    }
    if (ub(p) == d) {
      *p = '\0';
      *cursor = p + 1;
      break;
    }
    int l = charLen(p);
    if (l < 0) {
      // An invalid sequence ends the token and the whole tokenization.
      *p = '\0';
      *cursor = p;
      break;
    }
    p += l;
  }
  return token;
}

// ---------------------------------------------------------------------------
// Bounded copies

char* mystrlcpy(char* dst, const char* src, int size) {
  if (size < 1) return dst;
  strncpy(dst, src, static_cast<size_t>(size - 1));
  dst[size - 1] = '\0';
  return dst;
}

char* mystrlcat(char* dst, const char* src, int size) {
  if (size < 1) return dst;
  size_t len = strnlen(dst, static_cast<size_t>(size));
  if (len >= static_cast<size_t>(size)) return dst;  // no terminated text in the buffer: leave it
  size_t room = static_cast<size_t>(size) - 1 - len;
  size_t n = strnlen(src, room);
  memcpy(dst + len, src, n);
  dst[len + n] = '\0';
  return dst;
}

// ---------------------------------------------------------------------------
// Patterns

int mystrlike(const char* pattern, const char* text, int escape) { return match(pattern, text, escape, false); }

int mystrmatches(const char* pattern, const char* text, int escape) { return match(pattern, text, escape, true); }
