// Numeric settings (DBFORMAT, DBMONEY) and the USING picture formats of numbers.
// Two settings records exist, plain and localized; one is current at any time.
#pragma once

#include <stdint.h>

#include "myDecimal.h"
#include "myNumConv.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct NumericFormat {
  const char* frontCurrency;  // may be empty
  const char* thousands;      // first byte used
  const char* decimal;        // first byte used
  const char* backCurrency;   // may be null or empty
  int frontLen;
  int backLen;
  int totalLen;
  int moneyScale;             // scale shown for a floating-scale MONEY, 2
  int reserved;               // 1
  int extraBytes;             // total currency bytes minus their characters
} NumericFormat;

// The record the scanner, the display conversions and USING read.
QBX_API extern const NumericFormat* myNumConv_current;
QBX_API extern const NumericFormat myNumConv_plain;

QBX_API int _myNumConv_init(void);
QBX_API void _myNumConv_cleanup(void);
QBX_API int myNumConv_reinit(void);
QBX_API void setNumericLocalization(int flag);
QBX_API int getDecimalPoint(void);
QBX_API int getThousandsSep(void);
QBX_API int getCurrencyLen(void);
QBX_API int getExtraCurrencyBytes(void);

// USING: 0, or -1 on overflow (the buffer then holds a row of "*").
QBX_API int strFormatDecimal(char* buffer, int size, const char* pattern, const dec_t* value);
QBX_API int strFormatDbl(char* buffer, int size, const char* pattern, double value);
QBX_API int strFormatFlt(char* buffer, int size, const char* pattern, float value);
QBX_API int strFormatInt(char* buffer, int size, const char* pattern, int value);
QBX_API int strFormatBigint(char* buffer, int size, const char* pattern, uint32_t low, int32_t high);
// The engine itself, on a digit string (rounded here to the pattern's fraction).
QBX_API int strFormatDigits(char* buffer, int size, const char* pattern, DigitText* d);

QBX_EXTERN_C_END
