/* C extension interface (qbxcapi_ family).
   A C extension function takes its argument count, pops its arguments (last
   first) with these functions, pushes its results and returns how many it
   pushed. Depth 0 is the top of the value stack. Usable from C and C++. */
#pragma once

#include <stdint.h>

#include "myDatetime.h"
#include "myDecimal.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

/* Inspecting without popping. */
QBX_API const char* qbxcapi_peekStackTypeAt(int depth);
QBX_API const char* qbxcapi_peekStackType(void);
/* The type's precision: the qualifier word of a DATETIME or INTERVAL,
   precision << 8 | scale of a DECIMAL or MONEY, the declared length in bytes
   of a CHAR or VARCHAR (its storage size less the terminating byte: with
   character length semantics, the declared characters times the bytes
   reserved for each), the byte length of a STRING's text. */
QBX_API int qbxcapi_peekStackTypePrecisionAt(int depth);
QBX_API int qbxcapi_peekStackTypePrecision(void);
QBX_API int qbxcapi_peekStackIsNullAt(int depth);
QBX_API int qbxcapi_peekStackIsNull(void);
QBX_API int qbxcapi_peekStackBufferSizeAt(int depth);
QBX_API int qbxcapi_peekStackBufferSize(void);
QBX_API void qbxcapi_peekStackCharsAt(int depth, char* buffer, int size);
QBX_API int qbxcapi_peekStackIntAt(int depth);
QBX_API int qbxcapi_peekStackShortAt(int depth);
QBX_API float qbxcapi_peekStackFloatAt(int depth);
QBX_API double qbxcapi_peekStackDoubleAt(int depth);
QBX_API void qbxcapi_peekStackDecAt(int depth, dec_t* out);

/* Popping: statuses are those of the conversions (0 or a negative error number). */
QBX_API int qbxcapi_popMInt(int* out);
QBX_API int* qbxcapi_popInt4(int* out);
QBX_API int qbxcapi_popInt2(short* out);
QBX_API int64_t* qbxcapi_popBigint(int64_t* out);
QBX_API int qbxcapi_popFloat(float* out);
QBX_API int qbxcapi_popDouble(double* out);
QBX_API int* qbxcapi_popDate(int* out);
QBX_API int qbxcapi_popDateTime(datetime_value* out, int qualifier);
QBX_API int qbxcapi_popInterval(datetime_value* out, int qualifier);
QBX_API int qbxcapi_popDecimal(dec_t* out);
QBX_API int qbxcapi_popDecimalVar(dec_t* out, int precisionScale);
QBX_API int qbxcapi_popMoney(dec_t* out);
QBX_API int qbxcapi_popMoneyVar(dec_t* out, int precisionScale);
QBX_API int qbxcapi_popQuote(char* buffer, int size);
QBX_API int qbxcapi_popVarChar(char* buffer, int size);
QBX_API int qbxcapi_popString(char* buffer, int size);
/* The locator record (MyLocRecord, myBlob.h) of a BYTE or TEXT value. */
QBX_API void qbxcapi_popLocator(void** out);

/* Pushing arguments and results. */
QBX_API void qbxcapi_pushMInt(int v);
QBX_API void qbxcapi_pushInt4(int v);
QBX_API void qbxcapi_retMInt(int v);
QBX_API void qbxcapi_retInt4(int v);
QBX_API void qbxcapi_pushInt2(int v);
QBX_API void qbxcapi_retInt2(int v);
QBX_API void qbxcapi_pushBigint(int64_t v);
QBX_API void qbxcapi_pushFloat(float* v);
QBX_API void qbxcapi_retFloat(float* v);
QBX_API void qbxcapi_pushDouble(double* v);
QBX_API void qbxcapi_retDouble(double* v);
QBX_API void qbxcapi_pushDate(int day);
QBX_API void qbxcapi_retDate(int day);
QBX_API void qbxcapi_pushDatetime(datetime_value* v);
QBX_API void qbxcapi_retDateTime(datetime_value* v);
QBX_API void qbxcapi_pushInterval(datetime_value* v);
QBX_API void qbxcapi_retInterval(datetime_value* v);
QBX_API void qbxcapi_pushDecimal(dec_t* v);
QBX_API void qbxcapi_retDecimal(dec_t* v);
QBX_API void qbxcapi_pushMoney(dec_t* v);
QBX_API void qbxcapi_retMoney(dec_t* v);
QBX_API void qbxcapi_pushDecimalVar(dec_t* v, int precisionScale);
QBX_API void qbxcapi_pushMoneyVar(dec_t* v, int precisionScale);
QBX_API void qbxcapi_pushQuote(const char* text, int length);
QBX_API void qbxcapi_pushVarChar(const char* text, int length);
QBX_API void qbxcapi_retQuote(const char* text);
QBX_API void qbxcapi_retVarChar(const char* text);

/* Calls a 4GL function with the nargs values on top of the stack as its
   arguments; returns the number of results it left there. */
QBX_API int qbxcapi_call4gl(const char* name, int nargs);

QBX_EXTERN_C_END
