// Conversions and text forms of values: any variable to a machine value, text or counted string.
// Every conversion returns 0 or a negative error number of the language and leaves NULL on error.
#pragma once

#include <stdint.h>

#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct dec_t dec_t;
typedef struct datetime_value datetime_value;

// To machine values: the result in *out, the status returned.
QBX_API int field_to_int(Field* f, int* out);
QBX_API int field_to_short(Field* f, short* out);
QBX_API int field_to_tinyint(Field* f, signed char* out);
QBX_API int field_to_bigint(Field* f, int64_t* out);
QBX_API int field_to_float(Field* f, float* out);
QBX_API int field_to_double(Field* f, double* out);
QBX_API int field_to_decimal(Field* f, dec_t* out);
QBX_API int field_to_money(Field* f, dec_t* out);
QBX_API int field_to_boolean(Field* f, char* out);
QBX_API int field_to_date(Field* f, int* out);
// Convert to the qualifier already stored in out->qualifier.
QBX_API int field_to_datetime(Field* f, datetime_value* out);
QBX_API int field_to_interval(Field* f, datetime_value* out);
// 0 for NULL and for failures.
QBX_API int fieldToInt(Field* f);
QBX_API short fieldToShort(Field* f);
// 1, 0, or -32768 for NULL.
QBX_API int field_is_true(Field* f);
QBX_API int strToBoolean(const char* text, char* out);

// To text.
QBX_API int field_to_asc_x(Field* f, char* buffer, int size);  // lengths in QBX_LOGICAL_CHARS semantics
QBX_API int field_to_asc(Field* f, char* buffer, int size);    // lengths in bytes
QBX_API const char* field_to_a(Field* f, char* buffer, int size);
QBX_API MyString* field_to_string(Field* f);                    // borrowed
QBX_API int field_format(char* buffer, int size, Field* f, const char* pattern);
QBX_API int field_format_len(Field* f);
QBX_API int field_edit_len(Field* f);

// Tests.
QBX_API int field_compare(Field* a, Field* b);   // comparison operators' family
QBX_API int field_collate(Field* a, Field* b);   // comparison operators' family
QBX_API int field_compareS(Field* f, const char* text);
QBX_API int field_test_range(Field* f, const char* list);
QBX_API int getInQ(Field* left, Field* right);
QBX_API int mystrcmp_clipped(const char* a, const char* b);

QBX_EXTERN_C_END
