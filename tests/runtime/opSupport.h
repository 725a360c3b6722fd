// Helpers of the operator, assignment and concatenation tests: typed variables of each type
// and the values they leave on the stack.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "myConv.h"
#include "myDecimal.h"
#include "myField.h"
#include "myStack.h"

namespace optest {

// A variable with its own storage and (for sized types) its own descriptor.
struct Var {
  alignas(16) unsigned char data[64] = {};
  FieldType type{};
  Field f{};
  Var(const FieldType& t) : type(t) { f = {data, &type}; }
  Var(const Var& o) : type(o.type) {
    std::memcpy(data, o.data, sizeof data);
    f = {data, &type};
  }
};

inline Var ofType(uint32_t code, int32_t size, int32_t dim = 0) {
  FieldType t{};
  t.ftType = code;
  t.ftSize = size;
  t.ftDim = dim;
  return Var(t);
}

template <class T>
inline Var scalar(const FieldType& ft, T v) {
  Var x(ft);
  std::memcpy(x.data, &v, sizeof v);
  return x;
}

inline Var I(int32_t v) { return scalar(FT_int, v); }
inline Var S(int16_t v) { return scalar(FT_short, v); }
inline Var TI(int8_t v) { return scalar(FT_tinyint, v); }
inline Var BO(uint8_t v) { return scalar(FT_boolean, v); }
inline Var BI(int64_t v) { return scalar(FT_bigint, v); }
inline Var FL(double v) { return scalar(FT_double, v); }
inline Var SF(float v) { return scalar(FT_float, v); }
inline Var DA(int32_t day) { return scalar(FT_Date, day); }

// An exact DECIMAL of an integer, built digit by digit (base 100).
inline dec_t decOf(int64_t v) {
  dec_t d{};
  if (v == 0) {
    d.exp = -64;
    d.pos = 1;
    return d;
  }
  d.pos = v > 0 ? 1 : 0;
  uint64_t m = v > 0 ? (uint64_t)v : (uint64_t)0 - (uint64_t)v;
  unsigned char digits[16];
  int n = 0;
  while (m) {
    digits[n++] = (unsigned char)(m % 100);
    m /= 100;
  }
  d.exp = (int16_t)n;
  int first = 0;
  while (first < n && digits[first] == 0) first++;  // low-order zero digits are not stored
  d.ndgts = (int16_t)(n - first);
  for (int i = 0; i < d.ndgts; i++) d.dgts[i] = digits[n - 1 - i];
  return d;
}

inline Var DEC(int64_t v) { return scalar(FT_dec_t, decOf(v)); }
inline Var MON(int64_t v) { return scalar(FT_money, decOf(v)); }

// A CHAR(n) or VARCHAR(n) variable (byte semantics).
inline Var CH(const char* text, int n, uint32_t code = T_Char) {
  Var x = ofType(code, n + 1);
  std::memset(x.data, 0, sizeof x.data);
  size_t len = std::strlen(text) < (size_t)n ? std::strlen(text) : (size_t)n;
  std::memcpy(x.data, text, len);  // the data was zeroed: the text stays terminated
  if (code == T_Char && *text)
    for (int i = (int)std::strlen(text); i < n; i++) x.data[i] = ' ';
  return x;
}

inline uint32_t topCode() { return mystack_top->field->type->ftType; }

template <class T>
inline T topValue() {
  T v;
  std::memcpy(&v, mystack_top->field->data, sizeof v);
  return v;
}

inline int popShort() {
  int16_t v = topValue<int16_t>();
  qbx_pop();
  return v;
}

}  // namespace optest
