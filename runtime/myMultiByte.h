// Multi-byte text: the process character-set switches, the UTF-8 codec,
// character/byte positions, whole-character cutting, case and display width.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Process-wide switches; zero until the library starts. The operating-system
// layer's start sets mymb_ismb = 1, mymb_cmax = 6 and myUTF8 = 1; the library
// start sets QBX_LOGICAL_CHARS = 4 (1 = byte length semantics, 2 or more =
// character length semantics, the value being the bytes reserved per character).
QBX_API extern int32_t mymb_ismb;
QBX_API extern int32_t mymb_cmax;
QBX_API extern int32_t myUTF8;
QBX_API extern int32_t QBX_LOGICAL_CHARS;

// Classification of the character starting at p.
QBX_API int mymbc_isdigit(const char* p);
QBX_API int mymbc_isalpha(const char* p);
QBX_API int mymbc_isalnum(const char* p);
QBX_API int mymbc_isspace(const char* p);

// Codec. Lengths: 0 at the NUL (or a null p), -1 for an invalid sequence or
// one longer than max.
QBX_API int my_utf8Len(const char* p, int max);
QBX_API int my_utf8ToWc(wchar_t* out, const char* p, int max);
QBX_API int my_utf8ToUc(uint32_t* out, const char* p, int max);
QBX_API int my_wcToUtf8(char* buf, wchar_t cp);
QBX_API int myuctomb(char* dst, uint32_t cp);

// Positions.
QBX_API int mymbs_byteIndex(const char* text, int count);
QBX_API int mymbs_charIndex(const char* text, int bytes);

// Cutting and copying; none of them leaves part of a character behind.
QBX_API void mymbs_truncate(char* buffer, int n);
QBX_API void mymbs_truncate_x(char* text, int n);
QBX_API int mymbs_substr(char* dst, const char* src, int start, int n);
QBX_API int mymbs_substr_x(char* dst, const char* src, int start, int count);
QBX_API int mymbs_charat(char* dst, const char* src, int pos);
QBX_API void mymbs_discardIllegalBytes(char* text);

// Case. dst may equal src; without the Java bridge the result may be longer
// than the source and dst must have room for it.
QBX_API int mymbc_iseqIgnoreCase(const char* p, const char* q);
QBX_API int mymbc_cmpIgnoreCase(const char* p, const char* q);
QBX_API char* mymbs_toupper(char* dst, const char* src);
QBX_API char* mymbs_tolower(char* dst, const char* src);
QBX_API char* mymbs_capitalize(char* dst, const char* src);
// The n bytes of src, all ASCII and none NUL, converted to upper (upper 1) or
// lower case into dst (room for n + 1) as mymbs_toupper or mymbs_tolower
// would: 1 when the result is ASCII, 2 when a single-byte locale may have
// mapped letters outside it, 0 with nothing done when those functions do not
// map ASCII by a table (the Java bridge converts, or the locale maps an ASCII
// letter to another character).
QBX_API int mymbs_asciiCase(char* dst, const char* src, int n, int upper);

// Display width in terminal columns.
QBX_API int mymbc_width(const char* p);
QBX_API int mymbs_width(const char* text);
QBX_API int mymbs_indexToX(const char* text, int bytes);
QBX_API int mymbs_xToIndex(const char* text, int x);
// Width and byte length of the character at p in one step (for width-bounded
// walks such as mystrb_truncateWidth): returns the width and stores the length
// in *len; 0/0 at the NUL, 0/-1 for an invalid sequence.
QBX_API int mymbc_widthLen(const char* p, int* len);

QBX_EXTERN_C_END
