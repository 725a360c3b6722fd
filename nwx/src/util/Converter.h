// Character-set converter of the utility library over iconv, with a
// process-wide default pair between the locale's character set and UTF-8.
#pragma once

#include <stddef.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef void* Converter;

QBX_API Converter ConverterCreate(const char* from, const char* to);
QBX_API int ConverterRelease(Converter* converter);
// One step: the iconv result (>= 0) when all input was converted; the input
// bytes left (at least 1) when the output area is full; -2 when the input
// ends inside a multi-byte sequence; -1 for an invalid sequence, any other
// failure or a null converter. The four arguments advance.
QBX_API int ConverterTranslate(Converter converter, const char** in, size_t* inLeft, char** out, size_t* outLeft);
// A new NUL-terminated converted copy (caller frees), or null.
QBX_API char* ConverterTranslateAll(Converter converter, const char* text, size_t length);

QBX_API int ConverterDefaultInitialize(const char* charset);
QBX_API int ConverterDefaultFinalize(void);
QBX_API int ConverterDefaultTranslateFromLCPToUTF8(const char** in, size_t* inLeft, char** out, size_t* outLeft);
QBX_API int ConverterDefaultTranslateFromUTF8ToLCP(const char** in, size_t* inLeft, char** out, size_t* outLeft);
// 1 when the default pair would copy the text byte for byte in both
// directions: the locale's set is UTF-8 and the text is well-formed UTF-8.
QBX_API int ConverterDefaultUtf8Unchanged(const char* text, size_t length);
QBX_API char* ConverterDefaultTranslateAllFromLCPToUTF8(const char* text, size_t length);
QBX_API char* ConverterDefaultTranslateAllFromUTF8ToLCP(const char* text, size_t length);

// The character-set name a name given to the converter stands for: null is
// the default locale character set (or "char"), and "char", the locale's
// character set in the converter library's sense, is the runtime's code set.
QBX_API const char* ConverterResolveName(const char* name);

QBX_EXTERN_C_END
