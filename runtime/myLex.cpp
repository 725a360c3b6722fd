// Small tokenizer: cuts one writable line into tokens in place.
// Each token is ended by a NUL; the byte it overwrote is handed back to the
// caller, who returns it on the next call, so a walk needs no allocation.
#include "myLex.h"

#include <cctype>

#include "myMultiByte.h"

namespace {

inline bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Byte length of a valid multi-byte character at p, or -1.
inline int mbLen(const char* p) { return my_utf8Len(p, mymb_cmax); }

// Ends the token at end: the NUL goes there and the overwritten byte is saved.
inline void endToken(char** cursor, char* end, char* saved) {
  *saved = *end;
  *end = '\0';
  *cursor = end;
}

// A bad token: the text is cut where it began and the walk ends.
inline int fail(char** cursor, char** token, char* saved, char* start) {
  *start = '\0';
  *token = start;
  *cursor = start;
  *saved = 0;
  return MYLEX_ERROR;
}

}  // namespace

extern "C" int mystrlex(char** cursor, char** token, char* saved) {
  char* p = *cursor;
  if (*saved) {
    *p = *saved;  // undo the NUL that ended the previous token
    *saved = 0;
  }
  while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
  *token = p;
  *cursor = p;
  if (!*p) return MYLEX_END;

  unsigned char c = static_cast<unsigned char>(*p);
  char* start = p;

  if (c >= 0x80 && mymb_ismb) {
    if (mbLen(p) <= 0) return fail(cursor, token, saved, start);
  } else if (c == '"' || c == '\'') {
    // Quoted string: the content is rewritten in place behind the quote.
    const char quote = static_cast<char>(c);
    char* r = p + 1;
    char* w = p + 1;
    for (;;) {
      unsigned char b = static_cast<unsigned char>(*r);
      if (b == 0) return fail(cursor, token, saved, start);
      if (b == '\\') {
        unsigned char e = static_cast<unsigned char>(r[1]);
        if (e == 0) return fail(cursor, token, saved, start);
        switch (e) {
          case '0': *w++ = '\0'; break;
          case 'f': *w++ = '\f'; break;
          case 'n': *w++ = '\n'; break;
          case 'r': *w++ = '\r'; break;
          case 't': *w++ = '\t'; break;
          default: *w++ = static_cast<char>(e); break;
        }
        r += 2;
      } else if (b == static_cast<unsigned char>(quote)) {
        if (r[1] == quote) {  // doubled quote stands for one
          *w++ = quote;
          r += 2;
          continue;
        }
        *w = '\0';
        *token = start + 1;
        *saved = r[1];
        *cursor = r + 1;
        return MYLEX_STRING;
      } else if (b >= 0x80 && mymb_ismb) {
        int n = mbLen(r);
        if (n <= 0) return fail(cursor, token, saved, start);
        for (int i = 0; i < n; i++) *w++ = *r++;
      } else {
        *w++ = *r++;
      }
    }
  } else if (isDigit(c) || (c == '.' && isDigit(static_cast<unsigned char>(p[1])))) {
    while (isDigit(static_cast<unsigned char>(*p))) p++;
    if (*p == '.' && isDigit(static_cast<unsigned char>(p[1]))) {
      p++;
      while (isDigit(static_cast<unsigned char>(*p))) p++;
    }
    if (*p == 'e' || *p == 'E' || *p == 'f' || *p == 'F') {
      unsigned char n1 = static_cast<unsigned char>(p[1]);
      if (isDigit(n1)) {
        p++;
      } else if ((n1 == '+' || n1 == '-') && isDigit(static_cast<unsigned char>(p[2]))) {
        p += 2;
      } else {
        endToken(cursor, p, saved);
        return MYLEX_NUMBER;
      }
      while (isDigit(static_cast<unsigned char>(*p))) p++;
    }
    endToken(cursor, p, saved);
    return MYLEX_NUMBER;
  } else if (!isAsciiLetter(c) && c != '_') {
    endToken(cursor, p + 1, saved);
    return c;
  }

  // Word: letters, digits, "_" and, under a multi-byte set, valid characters.
  for (;;) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (isAsciiLetter(b) || isDigit(b) || b == '_') {
      p++;
    } else if (b >= 0x80 && mymb_ismb) {
      int n = mbLen(p);
      if (n <= 0) return fail(cursor, token, saved, start);
      p += n;
    } else {
      break;
    }
  }
  endToken(cursor, p, saved);
  return MYLEX_WORD;
}
