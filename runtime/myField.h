// Variables and type descriptors (field_ family).
// A variable is a Field {data, type}: storage laid out by one of 32 type codes, NULL kept in-band.
#pragma once

#include <stdint.h>

#include "myAlloc.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct MyString MyString;
typedef struct QbxAttribute QbxAttribute;

// The 32 type codes of FieldType.ftType.
enum {
  T_String = 0,      // MyString*, counted; NULL: null pointer or the NULL string
  T_Unused = 1,
  T_Char = 2,        // n * QBX_LOGICAL_CHARS + 1 bytes, blank-padded, NUL-terminated
  T_sChar = 3,       // substring reference (FieldSubstring)
  T_Datetime = 4,    // 16-bit qualifier, then a dec_t (24 bytes)
  T_Interval = 5,
  T_Byte = 6,        // MyLocator*, counted
  T_Varchar = 7,
  T_Text = 8,        // MyLocator*, counted
  T_short = 9,
  T_int = 10,
  T_Date = 11,
  T_float = 12,
  T_double = 13,
  T_decimal = 14,    // dec_t (22 bytes)
  T_money = 15,
  T_Struct = 16,     // weak-reference slot, then the members
  T_DArray = 17,     // QbxArray*, counted
  T_ObjectP = 18,    // MyObject*, counted
  T_ScrFld = 19,
  T_Column = 20,
  T_List = 21,       // stack marker, ftSize = number of grouped values
  T_Function = 22,   // QbxFunction*
  T_Module = 23,
  T_Array = 24,      // ftDim elements in place
  T_boolean = 25,
  T_tinyint = 26,
  T_bigint = 27,
  T_Dictionary = 28, // Dictionary*, counted
  T_Interface = 29,  // MyWeakReference*, counted
  T_Reference = 30,
  T_Data = 31
};

#define QBX_TYPE_CODES 32

// In-band NULL encodings of the scalar codes.
#define QBX_NULL_SHORT ((int16_t)-32768)
#define QBX_NULL_INT ((int32_t)INT32_MIN)
#define QBX_NULL_DATE ((int32_t)INT32_MIN)
#define QBX_NULL_BIGINT ((int64_t)INT64_MIN)
#define QBX_NULL_BOOLEAN 255

typedef struct FieldType FieldType;

// One member row of a RECORD type (ftMemberList holds ftDim of them).
typedef struct FieldMember {
  int32_t offset;     // into the record's storage
  FieldType* type;
  char* name;
} FieldMember;

// The type descriptor: thirteen words in this order.
struct FieldType {
  uint32_t ftType;              // type code 0-31
  int32_t ftSize;               // storage bytes of one value
  int32_t ftDim;                // members, elements, precision<<8|scale or qualifier
  FieldType* ftElementType;     // ARRAY/DICTIONARY element, REFERENCE target
  FieldMember* ftMemberList;    // RECORD members
  const MyClass* ftClass;       // object types
  int32_t ftAlign;              // alignment of the storage
  FieldType* ftNext;            // chain link of the type registry
  QbxAttribute** ftAttr;        // null-terminated attribute list, or null
  char* name;                   // declared name, "like:db.table", interface name
  FieldType* cloneOf;           // named type this one was cloned from
  FieldType* compatipleWith;    // root of the assignment-compatible family
  void* ftX;                    // FUNCTION signature, INTERFACE methods, RECORD methods
};

// A variable reference; never owns its type.
typedef struct Field {
  void* data;
  FieldType* type;
} Field;

// Storage of a substring reference (code 3): target of s[i] / s[i,j].
typedef struct FieldSubstring {
  int32_t baseType;   // T_Char or T_Varchar
  int32_t first;      // 0-based character position
  int32_t baseLen;    // base byte size minus 1
  int32_t length;     // in characters
  char* base;         // the base variable's data
} FieldSubstring;

// One row of the type-name table.
typedef struct FieldTypeName {
  char name[12];
  uint32_t size;
} FieldTypeName;

QBX_API extern const FieldTypeName fieldtypeNames[QBX_TYPE_CODES];

// Static descriptors of the plain types.
QBX_API extern FieldType FT_String;
QBX_API extern FieldType FT_short;
QBX_API extern FieldType FT_int;
QBX_API extern FieldType FT_Date;
QBX_API extern FieldType FT_float;
QBX_API extern FieldType FT_double;
QBX_API extern FieldType FT_dec_t;
QBX_API extern FieldType FT_money;
QBX_API extern FieldType FT_Datetime;
QBX_API extern FieldType FT_Interval;
QBX_API extern FieldType FT_boolean;
QBX_API extern FieldType FT_tinyint;
QBX_API extern FieldType FT_bigint;

QBX_API int field_is_null(Field* f);
QBX_API void field_init_null(Field* f);
QBX_API int field_init_zero(Field* f);
QBX_API void field_auto_free(Field* f);

QBX_API const char* fieldtypeName(FieldType* t);
QBX_API const char* fieldtypeNameX(FieldType* t);
QBX_API const char* field_type_name(Field* f);
QBX_API FieldType* fieldtypeByName(const char* name);

QBX_API void floatSetNan(float* f);
QBX_API void doubleSetNan(double* d);
QBX_API int myisinff(float f);
QBX_API int myisinfd(double d);

QBX_API void field_debug(Field* f);

// Whether a value of the type owns counted references somewhere inside it
// (strings, locators, objects, containers) and so needs field_auto_free.
QBX_API int fieldtype_owns(const FieldType* t);
// Storage size and alignment of one value of a fixed-size code (pointer-holding
// codes use the pointer size; 0 for codes whose size comes from the type).
QBX_API int fieldtypeCodeSize(int code);
QBX_API int fieldtypeCodeAlign(int code);
// CHAR and VARCHAR under the process's length semantics: a declared length of
// n characters takes n * QBX_LOGICAL_CHARS + 1 bytes (at least one byte per
// character, and the terminating byte). fieldtypeCharSize gives that storage
// size (-1 for a negative length or one too large for a size);
// fieldtypeCharLength gives back the declared length of a CHAR or VARCHAR
// descriptor, which is what a program declared and a client is told
// (-1 for any other type).
QBX_API int fieldtypeCharSize(int length);
QBX_API int fieldtypeCharLength(const FieldType* t);

QBX_EXTERN_C_END
