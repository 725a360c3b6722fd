// C-string utilities: case-insensitive comparison, CHAR/VARCHAR copies,
// positions, tokenizers, bounded copies and the LIKE/MATCHES pattern matcher.
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Comparison ignoring case (multi-byte aware).
QBX_API int mystrcasecmp(const char* a, const char* b);
QBX_API int mystrncasecmp(const char* a, const char* b, int n);

// Lengths.
QBX_API int mystrclippedlen(const char* text);
QBX_API int mystrCharLen(const char* text);
QBX_API int mystrClippedCharLen(const char* text);
QBX_API int mystrExpandLen(char* buffer, int size);
QBX_API int mystrTruncated(char* text, int n);

// Copies into CHAR (padded) and VARCHAR storage; length is the declared
// length. Both return the bytes written before the NUL.
QBX_API int mystrCopyToFixChar(char* dst, int length, const char* src);
QBX_API int mystrCopyToVarChar(char* dst, int length, const char* src);

// Positions.
QBX_API int mystrByteIdx(const char* text, int count);
QBX_API int mystrCharIdx(const char* text, int bytes);
QBX_API char* mystrchr(const char* text, int byte);

// Tokenizers, each cutting at one delimiter byte.
QBX_API char* mystrtok(char* dst, const char** cursor, int delimiter);
QBX_API char* mystrtok2(char** cursor, int delimiter);
QBX_API char* mystrtok_r(char** cursor, int delimiter);

// Bounded copies; size is the size of the whole destination buffer.
QBX_API char* mystrlcpy(char* dst, const char* src, int size);
QBX_API char* mystrlcat(char* dst, const char* src, int size);

// Patterns: 1 when text matches, else 0. escape is the escape byte, 0 for none.
QBX_API int mystrlike(const char* pattern, const char* text, int escape);
QBX_API int mystrmatches(const char* pattern, const char* text, int escape);

QBX_EXTERN_C_END
