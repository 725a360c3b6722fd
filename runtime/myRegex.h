// Regular expressions on counted strings (myregex_ family), over PCRE2 (8-bit).
// Compiled patterns are kept per pattern text; errors raise -8136 (pattern) or -8137 (substitution
// or a search that fails other than by finding nothing).
#pragma once

#include "myField.h"
#include "myString.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// 1 when pattern matches anywhere in subject, else 0 (also after an invalid pattern).
QBX_API int myregex_matches(const MyString* subject, const MyString* pattern);
// subject with the first (all = 0) or every (all = 1) match replaced; the subject itself when
// nothing matches; null for an invalid pattern; the blank string when the substitution fails.
QBX_API MyString* myregex_replace(const MyString* subject, const MyString* pattern, const MyString* replacement,
                                  int all);
// Fills elements 1, 2, ... of a DYNAMIC ARRAY OF STRING with the pieces between successive matches
// and the rest after the last one; the array is left alone for an invalid pattern.
QBX_API void myregex_split(const MyString* subject, const MyString* pattern, Field* array);

QBX_EXTERN_C_END
