// Conversions and text forms of values: any variable to a machine value, text or counted string.
// Every conversion returns 0 or a negative error number of the language.
#pragma once

#include <stdint.h>

#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct dec_t dec_t;
typedef struct datetime_value datetime_value;

QBX_API int field_to_int(Field* f, int* out);
QBX_API int field_to_short(Field* f, short* out);
QBX_API int field_to_bigint(Field* f, int64_t* out);
QBX_API int field_to_float(Field* f, float* out);
QBX_API int field_to_double(Field* f, double* out);
QBX_API int field_to_decimal(Field* f, dec_t* out);
QBX_API int field_to_boolean(Field* f, char* out);
QBX_API int field_to_date(Field* f, int* out);
QBX_API int field_to_datetime(Field* f, datetime_value* out);
QBX_API int field_to_interval(Field* f, datetime_value* out);
QBX_API int fieldToInt(Field* f);
QBX_API MyString* field_to_string(Field* f);
QBX_API int field_to_asc(Field* f, char* buffer, int size);
QBX_API const char* field_to_a(Field* f, char* buffer, int size);

QBX_EXTERN_C_END
