// Assignment between variables: the one assignment routine, with its per-target rules.
// Returns 0 or a negative error number of the language.
#pragma once

#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

QBX_API int field_assign_field(Field* target, Field* source);
// Assignment through a substring reference (code 3); a null source assigns NULL.
QBX_API int field_assign_substring(Field* target, Field* source);

QBX_EXTERN_C_END
