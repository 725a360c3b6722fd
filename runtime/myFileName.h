// File names, search paths, the installation directory, temporary files and
// wildcard expansion.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// The installation top directory (QBXDIR) once the library start has set it.
QBX_API extern const char* qbx_topDir;

QBX_EXTERN_C_END
