// DATE values: calendar, DBDATE and DBCENTURY, formatting and parsing.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

QBX_API int32_t dateSysDate(void);
QBX_API int dateToString(char* buffer, int size, int32_t date);

QBX_EXTERN_C_END
