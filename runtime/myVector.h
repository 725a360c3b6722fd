// Vectors and string tokenizers: a growable pointer array, and the object
// behind base.StringTokenizer that splits a string at delimiter bytes.
#pragma once

#include <stdint.h>

#include "myAlloc.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Plain record, not an object; it does not own its elements.
typedef struct myvector {
  void** elements;  // null until the first addition
  int32_t capacity;
  int32_t theSize;
} myvector;

QBX_API myvector* myvector_create(void);
QBX_API void myvector_free(myvector* vector);
QBX_API int myvector_size(const myvector* vector);
QBX_API void myvector_addElement(myvector* vector, void* element);
QBX_API void myvector_removeElement(myvector* vector, void* element);
QBX_API void* myvector_elementAt(const myvector* vector, int index);

typedef struct StringTokenizer {
  MyObject hdr;
  MyString* source;      // counted: the text being split
  MyString* delimiters;  // counted: any of its bytes separates tokens
  MyString* escape;      // counted or null: its first byte is the escape character
  MyString* token;       // counted: the last token of st_nextToken
  StringBuffer* buffer;  // the last token of st_nextTokenS; made on first use
  int32_t withNulls;     // adjacent delimiters (and either end) yield empty tokens
  int32_t needScan;      // the next token still has to be found
  int32_t hasEscapes;    // the pending token contains escape characters
  int32_t tokenStart;    // byte position of the pending token
  int32_t tokenEnd;      // byte position after it
  int32_t position;      // scan position; -1 before the first scan
  int32_t atEnd;         // no token left
} StringTokenizer;

QBX_API extern const MyClass StringTokenizer__myClass;
QBX_API extern struct FieldType* StringTokenizer__fieldType;

QBX_API StringTokenizer* st_createExt(MyString* source, MyString* delimiters, MyString* escape, int withNulls);
QBX_API StringTokenizer* st_create(MyString* source, MyString* delimiters);
QBX_API StringTokenizer* st_createCE(MyString* source, int delimiter, int escape);
QBX_API StringTokenizer* st_createC(MyString* source, int delimiter);
QBX_API void st_free(StringTokenizer* tokenizer);
QBX_API int st_hasMoreTokens(StringTokenizer* tokenizer);
QBX_API MyString* st_nextToken(StringTokenizer* tokenizer);
QBX_API const char* st_nextTokenS(StringTokenizer* tokenizer);
QBX_API int st_countTokens(StringTokenizer* tokenizer);

QBX_EXTERN_C_END
