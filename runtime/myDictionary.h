// Dictionaries: the language's DICTIONARY value, an object of class base.Dictionary over a MyHash.
// Entries keep insertion order; values are variables of the element type.
#pragma once

#include "myAlloc.h"
#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct Dictionary Dictionary;

QBX_API Dictionary* Dictionary_create(FieldType* dictionaryType);
QBX_API void Dictionary_clear(Dictionary* d);

QBX_EXTERN_C_END
