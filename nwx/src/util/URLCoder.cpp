// Resumable URL and HTML-form codings.
//
// Every step checks the room an output unit needs before writing it, so a
// step never writes past its area, and stops with status 2 leaving the
// cursor on the first input byte it did not take. An escape needs 4 bytes
// of room (three characters and the spare byte a terminator would take), a
// form newline 7, a doubled separator 3.
#include "URLCoder.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kHex[] = "0123456789abcdef";

bool plain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '*';
}

bool reservedKept(unsigned char c) { return c && std::strchr("$&+,/:;=?@", c); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int escapeAt(const char* p) {
  int hi = hexValue(p[1]);
  if (hi < 0) return -1;
  int lo = hexValue(p[2]);
  return lo < 0 ? -1 : hi << 4 | lo;
}

void writeEscape(char* out, int& o, unsigned char c) {
  out[o++] = '%';
  out[o++] = kHex[c >> 4];
  out[o++] = kHex[c & 15];
}

bool isCrLfEscape(const char* p) {
  return p[0] == '%' && p[1] == '0' && (p[2] == 'D' || p[2] == 'd') && p[3] == '%' && p[4] == '0' &&
         (p[5] == 'A' || p[5] == 'a');
}

}  // namespace

extern "C" {

int VXM_URLEncode(char* out, int size, const char** cursor, int strict, int* status) {
  const char* p = *cursor;
  int o = 0;
  for (;; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!c) {
      *status = 1;
      break;
    }
    if (plain(c) || (!strict && reservedKept(c))) {
      if (size - o < 1) {
        *status = 2;
        break;
      }
      out[o++] = static_cast<char>(c);
    } else {
      if (size - o < 4) {
        *status = 2;
        break;
      }
      writeEscape(out, o, c);
    }
  }
  *cursor = p;
  return o;
}

int VXM_URLDecode(char* out, int size, const char** cursor, int* status) {
  const char* p = *cursor;
  int o = 0;
  for (;;) {
    if (!*p) {
      *status = 1;
      break;
    }
    int byte = static_cast<unsigned char>(*p);
    int used = 1;
    if (*p == '%') {
      byte = escapeAt(p);
      if (byte < 0) {
        *status = 0;
        break;
      }
      used = 3;
    }
    if (size - o < 1) {
      *status = 2;
      break;
    }
    out[o++] = static_cast<char>(byte);
    p += used;
  }
  *cursor = p;
  return o;
}

char* VXM_URLDecodeAll(const char* text, const char* prefix, const char* suffix) {
  if (!text) return nullptr;
  size_t pre = prefix ? std::strlen(prefix) : 0, suf = suffix ? std::strlen(suffix) : 0;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(INT32_MAX)) return nullptr;
  // Decoding never lengthens the text.
  char* r = static_cast<char*>(std::malloc(pre + n + suf + 1));
  if (!r) return nullptr;
  if (pre) std::memcpy(r, prefix, pre);
  const char* cursor = text;
  int status = 0;
  int w = VXM_URLDecode(r + pre, static_cast<int>(n), &cursor, &status);
  if (status != 1) {
    std::free(r);
    return nullptr;
  }
  if (suf) std::memcpy(r + pre + w, suffix, suf);
  r[pre + static_cast<size_t>(w) + suf] = '\0';
  return r;
}

int VXM_XFormsURLEncode(char* out, int size, const char** cursor, int* status, int escapePairs) {
  const char* p = *cursor;
  int o = 0;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!c) {
      *status = 1;
      break;
    }
    if (c == '\n') {
      if (size - o < 7) {
        *status = 2;
        break;
      }
      std::memcpy(out + o, "%0D%0A", 6);
      o += 6;
      p++;
    } else if ((c == '&' || c == '=') && escapePairs && p[1] == static_cast<char>(c)) {
      if (size - o < 4) {
        *status = 2;
        break;
      }
      std::memcpy(out + o, c == '&' ? "%26" : "%3d", 3);
      o += 3;
      p += 2;
    } else if (plain(c) || c == ' ' || c == '&' || c == '=') {
      if (size - o < 1) {
        *status = 2;
        break;
      }
      out[o++] = c == ' ' ? '+' : static_cast<char>(c);
      p++;
    } else {
      if (size - o < 4) {
        *status = 2;
        break;
      }
      writeEscape(out, o, c);
      p++;
    }
  }
  *cursor = p;
  return o;
}

char* VXM_XFormsURLEncodeAll(const char* text, int escapePairs) {
  if (!text) return nullptr;
  size_t cap = std::strlen(text) + 1, used = 0;
  char* area = static_cast<char*>(std::malloc(cap));
  if (!area) return nullptr;
  const char* cursor = text;
  for (;;) {
    int status = 0;
    size_t room = cap - used - 1;  // one byte stays for the NUL
    int w = VXM_XFormsURLEncode(area + used, room > INT32_MAX ? INT32_MAX : static_cast<int>(room), &cursor, &status,
                                escapePairs);
    used += static_cast<size_t>(w);
    if (status == 1) break;
    if (status != 2) {
      std::free(area);
      return nullptr;
    }
    size_t more = std::strlen(cursor) + 7;
    char* p = static_cast<char*>(std::realloc(area, cap + more));
    if (!p) {
      std::free(area);
      return nullptr;
    }
    area = p;
    cap += more;
  }
  area[used] = '\0';
  return area;
}

// With escapePairs, the output keeps single "&" between fields and the first
// single "=" of a field between name and value: every "&" or "=" that is
// data (decoded from an escape, or a later "=" of the field) is doubled.
// Whether a field's separating "=" was already seen is known only inside
// one step, so a step that runs out of room after a complete field ends at
// that field's end; only a field longer than the whole area is split.
int VXM_XFormsURLDecode(char* out, int size, const char** cursor, int* status, int escapePairs) {
  const char* p = *cursor;
  int o = 0;
  bool seenEquals = false;
  const char* fieldIn = nullptr;  // start of the current field, once a field ended in this step
  int fieldOut = 0;
  for (;;) {
    char c = *p;
    if (!c) {
      *status = 1;
      break;
    }
    int byte;
    int used = 1;
    bool data = false;  // an "&" or "=" that must be doubled
    bool endsField = false;
    if (c == '+') {
      byte = ' ';
    } else if (c == '\r' && p[1] == '\n') {
      byte = '\n';
      used = 2;
    } else if (c == '%') {
      if (isCrLfEscape(p)) {
        byte = '\n';
        used = 6;
      } else {
        byte = escapeAt(p);
        if (byte < 0) {
          *status = 0;
          break;
        }
        used = 3;
        data = byte == '&' || byte == '=';
      }
    } else {
      byte = static_cast<unsigned char>(c);
      if (c == '&') {
        endsField = true;
      } else if (c == '=') {
        data = seenEquals;
      }
    }
    bool doubled = escapePairs && data;
    if (size - o < (doubled ? 3 : 1)) {
      *status = 2;
      if (escapePairs && fieldIn && seenEquals) {
        p = fieldIn;
        o = fieldOut;
      }
      break;
    }
    out[o++] = static_cast<char>(byte);
    if (doubled) out[o++] = static_cast<char>(byte);
    p += used;
    if (c == '=' && used == 1) seenEquals = true;
    if (endsField) {
      seenEquals = false;
      fieldIn = p;
      fieldOut = o;
    }
  }
  *cursor = p;
  return o;
}

}  // extern "C"
