// Character-set names and Chinese conversion: the codeset name announced to
// the outside, the character-set report, and GBK <-> Big5 converters.
#pragma once

#include <stddef.h>

#include "qbx_export.h"

// Results of the converters besides 0 (all input converted).
#define MYCONV_INCOMPLETE (-1)  // the input ends after a lead byte
#define MYCONV_E2BIG (-3)       // the output space ran out
#define MYCONV_EILSEQ (-4)      // invalid byte sequence

QBX_EXTERN_C_BEGIN

// The character-set name to announce, owned by the library.
QBX_API const char* mycodesetname(void);
QBX_API void qbxPrintInfo(int withLengthSemantics);

// iconv-style: advance the pointers and decrease the counts by the bytes
// consumed and produced.
QBX_API int myChineseSimp2Trad(const char** in, size_t* inLeft, char** out, size_t* outLeft);
QBX_API int myChineseTrad2Simp(const char** in, size_t* inLeft, char** out, size_t* outLeft);

QBX_EXTERN_C_END
