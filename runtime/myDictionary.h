// Dictionaries: the language's DICTIONARY value, an object of class base.Dictionary over a MyHash.
// Entries keep insertion order; values are variables of the element type.
#pragma once

#include "myAlloc.h"
#include "myField.h"
#include "myHash.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// One entry, itself counted so that a stack reference to its value outlives a removal.
typedef struct DictionaryCell {
  MyObject header;             // the dictionary holds one reference while the entry is in it
  Field value;                 // storage owned by the cell, of the element type
  char* key;                   // the cell's copy of the key, filed in the table; null once removed
  struct DictionaryCell* prev; // insertion order; null when first or removed
  struct DictionaryCell* next;
} DictionaryCell;

typedef struct Dictionary {
  MyObject header;
  MyHash* h;                   // key text to DictionaryCell
  FieldType* elementType;
  DictionaryCell* firstCell;   // oldest entry
  DictionaryCell* lastCell;    // newest entry
} Dictionary;

QBX_API extern const MyClass Dictionary__myClass;
// The object type of base.Dictionary once the class is registered, else null.
QBX_API extern FieldType* Dictionary__fieldType;
QBX_API extern const MyClass DictionaryCell__myClass;

// A new empty dictionary (reference count 0) of dictionaryType's element type.
QBX_API Dictionary* Dictionary_create(FieldType* dictionaryType);
QBX_API void Dictionary_free(Dictionary* d);
// The entry of key, made (NULL) when missing.
QBX_API DictionaryCell* Dictionary_getCell(Dictionary* d, const char* key);
// Pushes a reference to the value of key (made when missing), seen with type.
QBX_API void Dictionary_subscript(Dictionary* d, const char* key, FieldType* type);
QBX_API void Dictionary_remove(Dictionary* d, const char* key);
QBX_API void Dictionary_clear(Dictionary* d);
// Makes destination hold a copy of every entry of source, in its order; the entry count.
QBX_API int Dictionary_copy(Dictionary* destination, Dictionary* source);
QBX_API int Dictionary_getLength(Dictionary* d);
QBX_API void DictionaryCell_free(DictionaryCell* cell);

QBX_EXTERN_C_END
