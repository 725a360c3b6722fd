// Counted strings: the reference-counted, interned text value of the system.
// Equal texts share one instance, so text equality is pointer identity.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Flags of a MyString (or-ed together).
#define MYSTR_QBXNULL 1   // the language's NULL string
#define MYSTR_INTERNED 2  // filed in the intern table
#define MYSTR_CONST 4     // chars is a constant text the string does not own
#define MYSTR_ASCII_KNOWN 8  // MYSTR_ASCII has been decided (mystr_isAscii)
#define MYSTR_ASCII 16       // every byte lies in 1..127: one character per byte in every charset

typedef struct MyString {
  char* chars;       // NUL-terminated text of len bytes
  int32_t refCount;  // counted references
  int32_t len;       // byte length
  uint8_t flags;
  uint32_t hash;     // MYSTR_INTERNED: myhash_hash of chars, kept for leaving the table
} MyString;

// Node of a singly linked list of strings (stringList_free).
typedef struct StringList {
  struct StringList* next;
  MyString* str;
} StringList;

// Creation: results are borrowed; keep one with s_ass.
QBX_API MyString* mystr_getUnique(const char* text);
QBX_API MyString* mystr_create(const char* text);
QBX_API MyString* mystr_createConst(const char* text);
QBX_API MyString* mystr_createN(const char* text, int n);
QBX_API MyString* mystr_getBlank(void);
QBX_API MyString* mystr_createQbxNull(void);
QBX_API MyString* mystr_createQbx(const char* text);
QBX_API MyString* mystr_valueOfInt(int32_t i);
QBX_API void s_create(MyString** slot, const char* text);

// References.
QBX_API void s_ass(MyString** slot, MyString* string);
QBX_API void s_free(MyString** slot);
QBX_API void MyString_free(MyString* string);
QBX_API void stringList_free(StringList* list);
QBX_API void _myString_cleanup(void);

// Queries.
QBX_API int mystrlen(const char* text);
QBX_API int mystr_getCharAt(const MyString* s, int pos);
QBX_API int mystr_equals(const MyString* a, const MyString* b);
QBX_API int mystr_equalsS(const MyString* s, const char* text);
QBX_API int mystr_equalsIgnoreCase(const MyString* a, const MyString* b);
QBX_API int mystr_equalsIgnoreCaseS(const MyString* s, const char* text);
QBX_API int mystr_compare(const MyString* a, const MyString* b);
QBX_API int mystr_compareIgnoreCase(const MyString* a, const MyString* b);
// Whether every byte of s lies in 1..127, decided at the first call and kept in its flags.
QBX_API int mystr_isAscii(const MyString* s);
QBX_API int mystr_getIndexOfStr(const MyString* s, const MyString* sub, int from);
QBX_API int mystr_getIndexOfStr_x(const MyString* s, const MyString* sub, int from);
QBX_API int mystr_getIndexOf(const MyString* s, int byte, int from);
QBX_API int mystr_getLastIndexOf(const MyString* s, int byte);

// Derived strings (interned, borrowed; the argument is left alone).
QBX_API MyString* mystr_trimRight(MyString* s);
QBX_API MyString* mystr_trimLeft(MyString* s);
QBX_API MyString* mystr_trim(MyString* s);
QBX_API MyString* mystr_trimRightWhiteSpace(MyString* s);
QBX_API MyString* mystr_trimLeftWhiteSpace(MyString* s);
QBX_API MyString* mystr_trimWhiteSpace(MyString* s);
QBX_API MyString* mystr_toUpperCase(MyString* s);
QBX_API MyString* mystr_toLowerCase(MyString* s);
QBX_API MyString* mystr_quote(const MyString* s);
QBX_API MyString* mystr_append(const MyString* a, const MyString* b);
QBX_API MyString* mystr_appendS(const MyString* a, const char* text);
QBX_API MyString* mystr_appendChar(const MyString* a, int byte);
QBX_API MyString* mystr_subString(const MyString* s, int start, int end);
QBX_API MyString* mystr_subString_x(const MyString* s, int start, int end);
QBX_API MyString* mystr_expandTabs(MyString* s);

QBX_EXTERN_C_END
