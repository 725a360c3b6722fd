// Small tokenizer: splits a writable line into quoted strings, numbers, words
// and single characters in place, without allocating (used by the profile reader).
#pragma once

#include "qbx_export.h"

// Token codes; any other positive code is the byte of a single-character token.
#define MYLEX_END 0
#define MYLEX_STRING 1000
#define MYLEX_NUMBER 1001
#define MYLEX_WORD 1002
#define MYLEX_ERROR 1004

QBX_EXTERN_C_BEGIN

// Returns the code of the next token and points *token at its text. The caller
// owns the three variables of a walk: *cursor into the text, *token, and *saved
// (0 before the first call), the byte the previous token's NUL overwrote.
QBX_API int mystrlex(char** cursor, char** token, char* saved);

QBX_EXTERN_C_END
