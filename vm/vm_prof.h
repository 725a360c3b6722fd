// Call-graph profiler (qbxrun -p). Waiting built-ins bracket their wait for
// the user with vm_profSuspend/vm_profResume so it is not counted.
#pragma once

#include "myPCode.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

QBX_API int vm_prof(QbxFunction* main);
QBX_API void vm_profSuspend(void);
QBX_API void vm_profResume(void);

QBX_EXTERN_C_END
