// Base64 and hexadecimal codings.
//
// The standard decoder is strict (complete groups of four, "=" padding, no
// trailing white space); the bcrypt decoder is lenient (missing symbols at
// the end count as padding). Both skip white space between symbols and write
// at most three bytes per group of four symbols, so an area of the size the
// matching ...DecodedSize function gives always suffices.
#include "Encoding.h"

#include <cstdint>
#include <cstring>

namespace {

const char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kBCrypt[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

struct Reverse {
  int8_t std[256];
  int8_t bcrypt[256];
  Reverse() {
    for (int i = 0; i < 256; i++) std[i] = bcrypt[i] = -1;
    for (int i = 0; i < 64; i++) {
      std[static_cast<unsigned char>(kStd[i])] = static_cast<int8_t>(i);
      bcrypt[static_cast<unsigned char>(kBCrypt[i])] = static_cast<int8_t>(i);
    }
  }
};
const Reverse kReverse;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int encode(char* out, const unsigned char* data, int n, const char* alphabet, bool pad) {
  if (n <= 0) return 0;
  int o = 0, i = 0;
  for (; i + 2 < n; i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    out[o++] = alphabet[v >> 18];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = alphabet[(v >> 6) & 63];
    out[o++] = alphabet[v & 63];
  }
  if (n - i == 1) {
    out[o++] = alphabet[data[i] >> 2];
    out[o++] = alphabet[(data[i] & 3) << 4];
    if (pad) {
      out[o++] = '=';
      out[o++] = '=';
    }
  } else if (n - i == 2) {
    out[o++] = alphabet[data[i] >> 2];
    out[o++] = alphabet[((data[i] & 3) << 4) | (data[i + 1] >> 4)];
    out[o++] = alphabet[(data[i + 1] & 15) << 2];
    if (pad) out[o++] = '=';
  }
  return o;
}

// Bytes of a group whose symbols from index `have` on are padding.
int flushGroup(unsigned char* out, const int s[4], int have) {
  int o = 0;
  switch (have) {
    case 1:
      if (s[0]) out[o++] = static_cast<unsigned char>(s[0] << 2);
      break;
    case 2:
      out[o++] = static_cast<unsigned char>(s[0] << 2 | s[1] >> 4);
      if (s[1] & 15) out[o++] = static_cast<unsigned char>(s[1] << 4);
      break;
    case 3:
      out[o++] = static_cast<unsigned char>(s[0] << 2 | s[1] >> 4);
      out[o++] = static_cast<unsigned char>(s[1] << 4 | s[2] >> 2);
      if (s[2] & 3) out[o++] = static_cast<unsigned char>(s[2] << 6);
      break;
    case 4:
      out[o++] = static_cast<unsigned char>(s[0] << 2 | s[1] >> 4);
      out[o++] = static_cast<unsigned char>(s[1] << 4 | s[2] >> 2);
      out[o++] = static_cast<unsigned char>(s[2] << 6 | s[3]);
      break;
    default:
      break;
  }
  return o;
}

int decode(unsigned char* out, const char* text, int n, const int8_t* table, bool strict) {
  if (n <= 0) return 0;
  int o = 0, have = 0, s[4] = {0, 0, 0, 0};
  bool spaceAfterGroup = false;
  const auto* u = reinterpret_cast<const unsigned char*>(text);
  for (int i = 0; i < n; i++) {
    // Whole groups of four symbols take the quick way.
    if (have == 0 && i + 3 < n) {
      int a = table[u[i]], b = table[u[i + 1]], c = table[u[i + 2]], d = table[u[i + 3]];
      if ((a | b | c | d) >= 0) {
        out[o++] = static_cast<unsigned char>(a << 2 | b >> 4);
        out[o++] = static_cast<unsigned char>(b << 4 | c >> 2);
        out[o++] = static_cast<unsigned char>(c << 6 | d);
        spaceAfterGroup = false;
        i += 3;
        continue;
      }
    }
    char c = text[i];
    if (isSpace(c)) {
      if (have == 0 && o > 0) spaceAfterGroup = true;
      continue;
    }
    if (strict && c == '=') {
      // Padding ends the data; only more padding and white space may follow.
      for (int j = i + 1; j < n; j++)
        if (text[j] != '=' && !isSpace(text[j])) return -1;
      // The bytes must fit in the (n / 4) * 3 that Base64DecodedSize gave
      // the caller: a last group cut short by too little padding ("QUJDQQ=")
      // is refused rather than written past that room.
      unsigned char last[3];
      int k = flushGroup(last, s, have);
      if (o + k > (n / 4) * 3) return -1;
      std::memcpy(out + o, last, static_cast<size_t>(k));
      return o + k;
    }
    int v = table[static_cast<unsigned char>(c)];
    if (v < 0) return -1;
    spaceAfterGroup = false;
    s[have++] = v;
    if (have == 4) {
      o += flushGroup(out + o, s, 4);
      have = 0;
    }
  }
  if (have) {
    if (strict) return -1;
    o += flushGroup(out + o, s, have);
  } else if (strict && spaceAfterGroup) {
    return -1;
  }
  return o;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int hexEncode(char* out, const unsigned char* data, int n, const char* digits) {
  if (n <= 0) return 0;
  for (int i = 0; i < n; i++) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return 2 * n;
}

}  // namespace

extern "C" {

int Base64EncodedSize(int n) {
  if (n <= 0) return 0;
  int64_t e = (4 * static_cast<int64_t>(n) + 2) / 3;
  int64_t r = e + e % 4;
  return r > INT32_MAX ? -1 : static_cast<int>(r);
}

int Base64DecodedSize(int n) { return n < 0 ? -1 : (n / 4) * 3; }

int Base64Encode(char* out, const unsigned char* data, int n) { return encode(out, data, n, kStd, true); }

int Base64Decode(unsigned char* out, const char* text, int n) { return decode(out, text, n, kReverse.std, true); }

int BCryptBase64Encode(char* out, const unsigned char* data, int n) { return encode(out, data, n, kBCrypt, false); }

int BCryptBase64DecodedSize(int n) {
  if (n < 0) return -1;
  return static_cast<int>((static_cast<int64_t>(n) + 3) / 4 * 3);
}

int BCryptBase64Decode(unsigned char* out, const char* text, int n) {
  return decode(out, text, n, kReverse.bcrypt, false);
}

int HexBinaryEncodedSize(int n) { return n <= 0 ? 0 : 2 * n; }
int HexBinaryDecodedSize(int n) { return (n < 0 || n % 2) ? -1 : n / 2; }

int HexBinaryEncode(char* out, const unsigned char* data, int n) { return hexEncode(out, data, n, "0123456789ABCDEF"); }
int HexBinaryLowerEncode(char* out, const unsigned char* data, int n) {
  return hexEncode(out, data, n, "0123456789abcdef");
}

int HexBinaryDecode(unsigned char* out, const char* text, int n) {
  if (n <= 0 || n % 2) return 0;
  for (int i = 0; i < n; i += 2) {
    int hi = hexValue(text[i]);
    if (hi < 0) return -1;
    int lo = hexValue(text[i + 1]);
    if (lo < 0) return -1;
    out[i / 2] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return n / 2;
}

}  // extern "C"
