// Profile store: the key = value settings of the profile files.
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

QBX_API const char* config_getValue(const char* key);

QBX_EXTERN_C_END
