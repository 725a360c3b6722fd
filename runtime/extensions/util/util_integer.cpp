// util.Integer: bit operations on the 32 bits of an INTEGER and conversions to
// and from hexadecimal and base-2 texts. A NULL argument is taken as its
// in-band bit pattern (only the top bit set), and a result with that pattern
// reads as NULL.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxcapi.h"
#include "qbxlib.h"
#include "util_table.h"

namespace {

uint32_t popBits() {
  int v;
  qbxcapi_popMInt(&v);
  return static_cast<uint32_t>(v);
}

int pushBits(int argc, uint32_t bits) {
  qbx_pushInt(static_cast<int32_t>(bits));
  mystack_release(argc - 1);
  return 1;
}

// Two operands, popped last first.
template <class Op>
int binary(int argc, Op op) {
  UTIL_CHECK_ARGC("util_integer", argc, 2);
  uint32_t y = popBits();
  uint32_t x = popBits();
  return pushBits(argc, op(x, y));
}

// A value and a bit count taken modulo 32.
template <class Op>
int withCount(int argc, Op op) {
  UTIL_CHECK_ARGC("util_integer", argc, 2);
  uint32_t n = popBits() & 31;
  uint32_t i = popBits();
  return pushBits(argc, op(i, n));
}

// Digits of base 2^shift; 0 and -1213 (an expression error) for a character
// that is not such a digit or for more digits than 32 bits hold.
int parseDigits(int argc, int shift) {
  UTIL_CHECK_ARGC("util_integer", argc, 1);
  MyString* s;
  qbx_popMyStringP(&s);
  const char* p = s->chars ? s->chars : "";
  size_t n = std::strlen(p);
  uint32_t v = 0;
  bool ok = n <= static_cast<size_t>(32 / shift);
  for (size_t i = 0; ok && i < n; i++) {
    char c = p[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    ok = d < (1 << shift);
    v = v << shift | static_cast<uint32_t>(d);
  }
  if (!ok) {
    vm_exception(16, -1213);
    v = 0;
  }
  return pushBits(argc, v);
}

}  // namespace

extern "C" {

int util_Integer_abs(int argc) {
  UTIL_CHECK_ARGC("util_integer", argc, 1);
  int v = 0;
  qbx_popInt(&v);  // NULL reads as 0
  uint32_t bits = static_cast<uint32_t>(v);
  return pushBits(argc, v < 0 ? 0u - bits : bits);
}

int util_Integer_and(int argc) {
  return binary(argc, [](uint32_t x, uint32_t y) { return x & y; });
}
int util_Integer_or(int argc) {
  return binary(argc, [](uint32_t x, uint32_t y) { return x | y; });
}
int util_Integer_xor(int argc) {
  return binary(argc, [](uint32_t x, uint32_t y) { return x ^ y; });
}
int util_Integer_andNot(int argc) {
  return binary(argc, [](uint32_t x, uint32_t y) { return x & ~y; });
}

int util_Integer_not(int argc) {
  UTIL_CHECK_ARGC("util_integer", argc, 1);
  return pushBits(argc, ~popBits());
}

int util_Integer_shiftLeft(int argc) {
  return withCount(argc, [](uint32_t i, uint32_t n) { return i << n; });
}
int util_Integer_shiftRight(int argc) {
  return withCount(argc, [](uint32_t i, uint32_t n) { return i >> n; });
}
int util_Integer_setBit(int argc) {
  return withCount(argc, [](uint32_t i, uint32_t n) { return i | 1u << n; });
}
int util_Integer_clearBit(int argc) {
  return withCount(argc, [](uint32_t i, uint32_t n) { return i & ~(1u << n); });
}
int util_Integer_testBit(int argc) {
  return withCount(argc, [](uint32_t i, uint32_t n) { return i >> n & 1u; });
}

int util_Integer_toHexString(int argc) {
  UTIL_CHECK_ARGC("util_integer", argc, 1);
  uint32_t v = popBits();
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  qbx_pushStr(text);
  return 1;
}

int util_Integer_toBinaryString(int argc) {
  UTIL_CHECK_ARGC("util_integer", argc, 1);
  uint32_t v = popBits();
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + (v & 1)));
    v >>= 1;
  } while (v);
  qbx_pushStr(text.c_str());
  return 1;
}

int util_Integer_parseHexString(int argc) { return parseDigits(argc, 4); }
int util_Integer_parseBinaryString(int argc) { return parseDigits(argc, 1); }

}  // extern "C"
