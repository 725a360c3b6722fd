// Resumable URL and HTML-form codings of the utility library. Each step
// writes into a caller area of `size` bytes (no NUL) and advances the input
// cursor; status 1: all input done; 2: the area is full, call again from the
// cursor; 0: invalid input, the cursor on the offending byte.
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

QBX_API int VXM_URLEncode(char* out, int size, const char** cursor, int strict, int* status);
QBX_API int VXM_URLDecode(char* out, int size, const char** cursor, int* status);
// New heap text prefix + decoded text + suffix (caller frees), or null.
QBX_API char* VXM_URLDecodeAll(const char* text, const char* prefix, const char* suffix);
QBX_API int VXM_XFormsURLEncode(char* out, int size, const char** cursor, int* status, int escapePairs);
QBX_API char* VXM_XFormsURLEncodeAll(const char* text, int escapePairs);
QBX_API int VXM_XFormsURLDecode(char* out, int size, const char** cursor, int* status, int escapePairs);

QBX_EXTERN_C_END
