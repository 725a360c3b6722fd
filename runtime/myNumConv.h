// Number text conversions: the number scanner and the default display text of numbers.
// Every parse goes through one scanner into a DigitText; every display leaves from one.
#pragma once

#include <stdint.h>

#include "myDecimal.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

#define DIGITTEXT_MAX 32

// Intermediate decimal form of every number: value = 0.d1d2... * 10^exponent.
// No leading or trailing zero digits; zero is ndigits 0, exponent 0, positive 1.
typedef struct DigitText {
  char digits[DIGITTEXT_MAX + 2];  // NUL-terminated; one spare for rounding carries
  int ndigits;
  int exponent;
  int positive;
  int isNull;
} DigitText;

// Display format; a null pointer means {'d', 0, 0, 0}.
typedef struct AscFormat {
  char kind;          // 'd' default, 'f' fixed, 'g' general, 'X' (as 'f')
  int width;          // maximum width, 0 none (integer conversions only)
  int precision;      // filled in by the conversions
  int rightJustify;   // pad with leading blanks to the width
} AscFormat;

// Parsing: 0 or a negative error number; empty or blank text gives NULL and 0.
QBX_API int strToTinyint(const char* text, signed char* out);
QBX_API int strToShort(const char* text, short* out);
QBX_API int strToInt(const char* text, int* out);
QBX_API int strToBigint(const char* text, int64_t* out);
QBX_API int strToDouble(const char* text, double* out);
QBX_API int strToFloat(const char* text, float* out);
QBX_API int strToDecimal(const char* text, dec_t* out);
QBX_API int strToMoney(const char* text, dec_t* out);
// As strToDecimal with the plain settings; returns precision*256+scale of the
// literal instead of 0.
QBX_API int strToDecimalT(const char* text, dec_t* out);
QBX_API int decimalToDouble(const dec_t* value, double* out);

// Display: the text length, or -1207 when the value does not fit.
QBX_API int tinyintToAsc(char* buf, int size, signed char value, const AscFormat* format);
QBX_API int shortToAsc(char* buf, int size, short value, const AscFormat* format);
QBX_API int intToAsc(char* buf, int size, int value, const AscFormat* format);
QBX_API int bigintToAsc(char* buf, int size, uint32_t low, int32_t high, const AscFormat* format);
QBX_API int booleanToAsc(char* buf, int size, unsigned char value, const AscFormat* format);
QBX_API int decimalToAsc(char* buf, int size, const dec_t* value, int qualifier, const AscFormat* format);
QBX_API int moneyToAsc(char* buf, int size, const dec_t* value, int qualifier, const AscFormat* format);
QBX_API int floatToAsc(char* buf, int size, float value, const AscFormat* format);
QBX_API int doubleToAsc(char* buf, int size, double value, const AscFormat* format);

// Exactly ndigit digits of the shortest round-trip text; static buffer.
QBX_API char* myecvt(double value, int ndigit, int* decpt, int* sign);
QBX_API char* myecvtf(float value, int ndigit, int* decpt, int* sign);
// Decimal text of an int in one of ten rotating static buffers.
QBX_API const char* myitoa(int value);

// Digit strings, shared with USING.
// Scan a text with the current settings (currency symbols when withCurrency):
// 0, or -1213 when it does not scan; a blank text gives isNull.
QBX_API int digits_scan(const char* text, DigitText* d, int withCurrency);
QBX_API void digits_fromDecimal(const dec_t* value, DigitText* d);
QBX_API void digits_fromDouble(double value, DigitText* d);
QBX_API void digits_fromFloat(float value, DigitText* d);
QBX_API void digits_fromInt64(int64_t value, DigitText* d);
// Round to n fraction digits, half away from zero.
QBX_API void digits_round(DigitText* d, int n);
// Pack into a dec_t: 0, or -1213 for an exponent above 126 (NULL result).
QBX_API int digits_toDecimal(const DigitText* d, dec_t* out);

QBX_EXTERN_C_END
