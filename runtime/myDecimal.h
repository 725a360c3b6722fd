// DECIMAL values: the dec_t record and its arithmetic, rounding and fitting.
// A dec_t is a base-100 floating-point number of up to 32 decimal digits with an in-band NULL.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Value = (pos == 1 ? +1 : -1) * 0.d0 d1 d2 ... * 100^exp, digits 0-99, most
// significant first. Normalised: no leading or trailing zero digit, digit bytes
// past ndgts are 0, exp in [-64, 63]. Zero is exp -64, pos 1, ndgts 0.
// NULL is pos -1 (pos 0 with ndgts 0 also reads as NULL).
typedef struct dec_t {
  int16_t exp;
  int16_t pos;
  int16_t ndgts;
  unsigned char dgts[16];
} dec_t;
#ifdef __cplusplus
static_assert(sizeof(dec_t) == 22, "dec_t is stored as 22 bytes in variables and on the value stack");
#endif

#define DECPOSNULL (-1)
#define DECMAXDGTS 16   // base-100 digits in a dec_t
#define DECACCDGTS 20   // base-100 digit places of the working accumulator

// Working accumulator: room for a 17th and 18th digit and a leading carry
// before a result is rounded back into a dec_t.
typedef struct dec_acc_t {
  int16_t exp;
  int16_t pos;
  int16_t ndgts;
  unsigned char dgts[DECACCDGTS];
} dec_acc_t;

// Constants of the arithmetic and of the mathematical functions.
QBX_API extern const dec_t pdec_e;        // 2.7182818284590452353602874713 (16 digits, last 0)
QBX_API extern const dec_t pdec_1_10;     // 1.10
QBX_API extern const dec_t pdec_0_90;     // 0.90
QBX_API extern const dec_t pdec_half;     // 0.5
QBX_API extern const dec_t pdec_two;      // 2
QBX_API extern const dec_t pdec_one;      // 1
QBX_API extern const dec_t pdec_zero;     // 0

// Arithmetic: operands first, result last (the result may be an operand).
// 0 or a negative error number; a NULL operand gives NULL and 0.
QBX_API int pdecadd(const dec_t* a, const dec_t* b, dec_t* r);  // -1200 overflow
QBX_API int pdecsub(const dec_t* a, const dec_t* b, dec_t* r);  // -1200 overflow
QBX_API int pdecmul(const dec_t* a, const dec_t* b, dec_t* r);  // -1200 overflow
QBX_API int pdecdiv(const dec_t* a, const dec_t* b, dec_t* r);  // -1200 overflow, -1202 b zero (r zero)
// The same division by the portable place-by-place method, which pdecdiv
// uses where the compiler has no 128-bit integers; same results.
QBX_API int pdecdivDigits(const dec_t* a, const dec_t* b, dec_t* r);
// x ** n; n = INT32_MIN (INTEGER NULL) gives NULL. -1200 on overflow (r NULL),
// -1202 for a zero base with a negative n (r zero).
QBX_API int pdecpow(const dec_t* x, int32_t n, dec_t* r);

QBX_API int pdeccmp(const dec_t* a, const dec_t* b);  // -1, 0, 1; -2 when either is NULL
QBX_API int pdecneg(const dec_t* src, dec_t* dst);    // returns 1
QBX_API int pdecisnull(const dec_t* d);
QBX_API int pdeciszero(const dec_t* d);
QBX_API int pdecisintegral(const dec_t* d);
QBX_API void pdecnormalize(dec_t* d);
QBX_API void pdeczero(dec_t* d);

QBX_API void pdec_debug(const dec_t* d);
QBX_API void pdecacc_debug(const dec_acc_t* d);

// Rounding, truncation and fitting to a declared DECIMAL(p,s).
QBX_API int pdecround(const dec_t* src, dec_t* dst, int s);  // 0, -1200
QBX_API int pdectrunc(dec_t* d, int s);                      // 0
// typeDim = precision * 256 + scale, scale 255 = floating DECIMAL(p).
// 0, or -1226 when the integer part does not fit (d NULL).
QBX_API int decPostAssign(dec_t* d, int typeDim);
// a + b, or a - b, assigned to a DECIMAL of typeDim: the result and status of
// pdecadd/pdecsub followed by decPostAssign (a sum of two values of the
// type's scale is taken on integers).
QBX_API int decAddAssign(const dec_t* a, const dec_t* b, int subtract, int typeDim, dec_t* r);
// units * 100^-places (places 0-9), negative when negative is set, assigned to a
// DECIMAL of fixed scale s >= 2 * places: 0, or -1226 (r untouched) when its
// integer part has more digits than p - s. The value has no digit past the
// type's scale, so no rounding applies: the result is decPostAssign's.
QBX_API int decFromUnits(uint64_t units, int negative, int places, int typeDim, dec_t* r);
// The non-NULL d as a signed count of 10^-s units of a fixed even scale s of
// typeDim (precision p at most 18): 1 with *units set when d has no digit
// past the scale and its magnitude is below 10^(p - s), 0 otherwise (NULL,
// floating or odd scale, more digits). decFromUnits of the count gives d back.
QBX_API int decToUnits(const dec_t* d, int typeDim, int64_t* units);

QBX_EXTERN_C_END
