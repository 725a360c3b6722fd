// Declarations of foundation families whose headers have not been merged yet.
// Each block gives way to the real header as soon as that header is present.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

#if __has_include("myString.h")
#include "myString.h"
#else
QBX_EXTERN_C_BEGIN
#define MYSTR_QBXNULL 1
typedef struct MyString {
  char* chars;
  int32_t refCount;
  int32_t len;
  uint8_t flags;
} MyString;
QBX_API MyString* mystr_create(const char* text);
QBX_API MyString* mystr_createN(const char* text, int n);
QBX_API MyString* mystr_createQbxNull(void);
QBX_API MyString* mystr_toLowerCase(MyString* s);
QBX_API MyString* mystr_createConst(const char* text);
QBX_API void s_ass(MyString** slot, MyString* string);
QBX_API void s_free(MyString** slot);
QBX_EXTERN_C_END
#endif

#if __has_include("myMultiByte.h")
#include "myMultiByte.h"
#else
#define QBX_LOGICAL_CHARS 1
#endif
