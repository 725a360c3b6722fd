// DECIMAL conversions and mathematical functions: dec_t to and from the integer
// and floating types, ecvt/fcvt digit strings, square root, exponential, natural logarithm, powers.
#pragma once

#include <stdint.h>

#include "myDecimal.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Into a dec_t (source first, result last). The NULL of each source type gives
// a NULL result. Integers are exact; doubles keep 17 significant digits,
// floats 8. 0, or -1200 when a floating value is too large (result NULL).
QBX_API int pdeccvint(int32_t i, dec_t* r);
QBX_API int pdeccvlong(int32_t i, dec_t* r);
QBX_API int pdeccvshort(int16_t i, dec_t* r);
QBX_API int pdeccvbigint(int64_t i, dec_t* r);
QBX_API int pdeccvboolean(unsigned char b, dec_t* r);
QBX_API int pdeccvdbl(double x, dec_t* r);
QBX_API int pdeccvflt(float x, dec_t* r);
// The decimal digits of an ecvt conversion with the point after decpt of
// them, paired into base-100 digits from the point. 0, or -1200 (r NULL).
QBX_API int pdectodigits(const char* digits, int decpt, int sign, dec_t* r);

// Out of a dec_t, the fraction dropped toward zero. A NULL value gives the
// target type's NULL and 0. Errors: -1215 INTEGER, -1284 BIGINT, -1214
// SMALLINT, -8097 TINYINT range.
QBX_API int pdectoint(const dec_t* d, int32_t* out);
QBX_API int pdectobigint(const dec_t* d, int64_t* out);
QBX_API int pdectoshort(const dec_t* d, int16_t* out);
QBX_API int pdectotinyint(const dec_t* d, signed char* out);
QBX_API int pdectodbl(const dec_t* d, double* out);
QBX_API int pdectoflt(const dec_t* d, float* out);

// Digit strings of the ecvt/fcvt kind in static buffers (one each, valid until
// the next call of the same function). decpt receives the position of the
// decimal point relative to the first digit of the returned text; sign (may
// be null) 1 for a negative value.
QBX_API char* pdececvt(const dec_t* d, int ndigit, int* decpt, int* sign);
QBX_API char* pdecfcvt(const dec_t* d, int ndec, int* decpt, int* sign);

// Mathematical functions (argument first, result last): 0, or -6806 when the
// function is undefined for the argument, its result does not fit a DECIMAL,
// or an inner operation fails (result NULL). A NULL argument gives NULL and 0.
QBX_API int pdecsqrt(const dec_t* x, dec_t* r);
QBX_API int pdecexp(const dec_t* x, dec_t* r);
QBX_API int pdeclogn(const dec_t* x, dec_t* r);
QBX_API int pdecpower(const dec_t* x, const dec_t* y, dec_t* r);

QBX_EXTERN_C_END
