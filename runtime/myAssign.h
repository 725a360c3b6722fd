// Assignment between variables: the one assignment routine, with its per-target rules.
// Returns 0 or a negative error number of the language; the pairs no conversion joins are fatal.
#pragma once

#include <stdint.h>

#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct dec_t dec_t;
typedef struct datetime_value datetime_value;

QBX_API int field_assign_field(Field* target, Field* source);
// Assignment through a substring reference (code 3); a null source assigns NULL.
QBX_API int field_assign_substring(Field* target, Field* source);
// A text parsed by the target's type; format and century serve DATE (century also DATETIME).
QBX_API int field_assign_str_format(Field* target, const char* text, const char* format, int century);
QBX_API int field_assign_str(Field* target, const char* text);
// A default value text; TODAY and CURRENT (either case) name the clock.
QBX_API int field_init_like(Field* target, const char* text);

// Machine values, each through a temporary variable of its type.
QBX_API int field_cv_boolean(Field* target, int v);
QBX_API int field_cv_tinyint(Field* target, int v);
QBX_API int field_cv_short(Field* target, int v);
QBX_API int field_cv_int(Field* target, int v);
QBX_API int field_cv_bigint(Field* target, int64_t v);
QBX_API int field_cv_date(Field* target, int day);
QBX_API int field_cv_float(Field* target, float v);
QBX_API int field_cv_double(Field* target, double v);
QBX_API int field_cv_decimal(Field* target, const dec_t* d, int precisionScale);
QBX_API int field_cv_money(Field* target, const dec_t* d, int precisionScale);
QBX_API int field_cv_datetime(Field* target, const datetime_value* v);
QBX_API int field_cv_interval(Field* target, const datetime_value* v);
QBX_API int field_cv_asc(Field* target, const char* text);

QBX_EXTERN_C_END
