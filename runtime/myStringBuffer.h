// String buffers: the growable, mutable text object (class base.StringBuffer).
// Changed in place and not interned; mystrb_toString makes an interned string.
#pragma once

#include <stdint.h>

#include "myAlloc.h"
#include "myString.h"
#include "qbx_export.h"

// Declares a text object whose record is open to its users: code may go through the functions or
// write the bytes at str itself. Direct writing has an order to keep: get the room first, by
// StringBuffer_createN or mystrb_ensureCapacity, then write the bytes, set len and put the NUL at
// str[len]. The string tokenizer fills its buffers this way and then either hands out str or calls
// mystrb_toString.
QBX_EXTERN_C_BEGIN

typedef struct StringBuffer {
  // The header stands first, so a pointer to the buffer is also a pointer to its MyObject.
  MyObject hdr;
  // The terminator is not counted: with capacity 5 the allocation has 6 bytes, and "hello" fills
  // it exactly, its NUL at index 5.
  int32_t capacity;  // text bytes that fit without growing (allocation: capacity + 1)
  // Code that writes through str has to update this itself, since nothing recomputes it from the
  // text.
  int32_t len;       // byte length of the text
  // Read this field again after a call that may grow the buffer; st_nextTokenS takes str only
  // after mystrb_ensureCapacity.
  char* str;         // the text, always NUL-terminated at len
} StringBuffer;

QBX_API extern const MyClass StringBuffer__myClass;
QBX_API extern struct FieldType* StringBuffer__fieldType;

// Life.
QBX_API StringBuffer* StringBuffer_createN(int capacity);
QBX_API StringBuffer* StringBuffer_create(void);
QBX_API void StringBuffer_free(StringBuffer* buffer);
// The room is asked for in text bytes, without the terminator: st_nextTokenS passes the token's
// length n and then writes up to n bytes and a NUL.
QBX_API void mystrb_ensureCapacity(StringBuffer* buffer, int need);

// Appending and setting.
QBX_API void mystrb_appendSN(StringBuffer* buffer, const char* bytes, int n);
QBX_API void mystrb_appendS(StringBuffer* buffer, const char* text);
QBX_API void mystrb_append(StringBuffer* buffer, const MyString* string);
QBX_API void mystrb_appendB(StringBuffer* buffer, const StringBuffer* other);
QBX_API void mystrb_appendChar(StringBuffer* buffer, int byte);
QBX_API void mystrb_appendMBChar(StringBuffer* buffer, const char* text);
QBX_API void mystrb_appendI(StringBuffer* buffer, int32_t i);
QBX_API void mystrb_clear(StringBuffer* buffer);
QBX_API void mystrb_set(StringBuffer* buffer, const MyString* string);
QBX_API void mystrb_setS(StringBuffer* buffer, const char* text);
QBX_API void mystrb_setSN(StringBuffer* buffer, const char* bytes, int n);
QBX_API void mystrb_setB(StringBuffer* buffer, const StringBuffer* other);

// Editing in place.
QBX_API void mystrb_insertCharAt(StringBuffer* buffer, int pos, int byte);
QBX_API int mystrb_insertMBCharAt(StringBuffer* buffer, int pos, const char* text);
QBX_API void mystrb_insertAt(StringBuffer* buffer, int pos, const MyString* string);
QBX_API void mystrb_deleteCharAt(StringBuffer* buffer, int pos);
QBX_API void mystrb_truncate(StringBuffer* buffer, int n);
QBX_API void mystrb_replaceAt(StringBuffer* buffer, int pos, int n, const MyString* string);
QBX_API void mystrb_replaceAt_x(StringBuffer* buffer, int pos, int n, const MyString* string);
QBX_API int mystrb_replace(StringBuffer* buffer, const MyString* oldStr, const MyString* newStr, int count);
QBX_API void mystrb_trimRight(StringBuffer* buffer);
QBX_API void mystrb_trimLeft(StringBuffer* buffer);
QBX_API void mystrb_trim(StringBuffer* buffer);
QBX_API void mystrb_trimRightWhiteSpace(StringBuffer* buffer);
QBX_API void mystrb_trimLeftWhiteSpace(StringBuffer* buffer);
QBX_API void mystrb_trimWhiteSpace(StringBuffer* buffer);
QBX_API void mystrb_toUpperCase(StringBuffer* buffer);
QBX_API void mystrb_toLowerCase(StringBuffer* buffer);
QBX_API void mystrb_quote(StringBuffer* buffer);
QBX_API void mystrb_expandLen(StringBuffer* buffer, int n);
QBX_API void mystrb_expandWidth(StringBuffer* buffer, int width);
QBX_API void mystrb_expandTabs(StringBuffer* buffer);
QBX_API int mystrb_truncateWidth(StringBuffer* buffer, int width, int length, int measureOnly);

// Queries.
QBX_API int mystrb_getCharAt(const StringBuffer* buffer, int pos);
QBX_API int mystrb_getIndexOf(const StringBuffer* buffer, int byte, int from);
QBX_API int mystrb_getLastIndexOf(const StringBuffer* buffer, int byte);
QBX_API int mystrb_getIndexOfStr(const StringBuffer* buffer, const MyString* string, int from);
QBX_API int mystrb_getIndexOfStr_x(const StringBuffer* buffer, const MyString* string, int from);
QBX_API int mystrb_equals(const StringBuffer* buffer, const MyString* string);
QBX_API int mystrb_equalsS(const StringBuffer* buffer, const char* text);
QBX_API int mystrb_equalsIgnoreCase(const StringBuffer* buffer, const MyString* string);
QBX_API int mystrb_equalsIgnoreCaseS(const StringBuffer* buffer, const char* text);
// The result must not lean on the buffer's storage, because st_nextToken frees the buffer straight
// after this call and keeps the string.
QBX_API MyString* mystrb_toString(const StringBuffer* buffer);
QBX_API MyString* mystrb_subString(const StringBuffer* buffer, int start, int end);
QBX_API MyString* mystrb_subString_x(const StringBuffer* buffer, int start, int end);

QBX_EXTERN_C_END
