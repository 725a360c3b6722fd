// Multi-byte text and C-string routines used by the string families.
// Declarations only; the definitions belong to the multi-byte text family.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN
QBX_API extern int32_t mymb_ismb;
QBX_API extern int32_t mymb_cmax;
QBX_API extern int32_t QBX_LOGICAL_CHARS;
QBX_API int my_utf8Len(const char* p, int max);
QBX_API int mymbs_toupper(char* dst, const char* src);
QBX_API int mymbs_tolower(char* dst, const char* src);
QBX_API int mymbs_substr(char* dst, const char* src, int start, int n);
QBX_API int mymbs_width(const char* text);
QBX_API int mymbc_width(const char* p);
QBX_API int mystrcasecmp(const char* a, const char* b);
QBX_API int mystrByteIdx(const char* text, int count);
QBX_API int mystrCharIdx(const char* text, int bytes);
QBX_EXTERN_C_END
