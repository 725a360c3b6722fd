// Handlers of the language's built-in functions (rts_ family) registered in rtsFunctions.
// Each pops its arguments, pushes its results and returns how many it pushed.
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Text and formatting.
QBX_API int qbx_length(int argc);
QBX_API int qbx_upshift(int argc);
QBX_API int qbx_downshift(int argc);
QBX_API int rts_Concat(int argc);

// Program control and environment.
QBX_API int qbx_num_args(int argc);
QBX_API int qbx_arg_val(int argc);
QBX_API int qbx_startlog(int argc);
QBX_API int qbx_errorlog(int argc);
QBX_API int rts_deferInterrupt(int argc);
QBX_API int rts_deferQuit(int argc);

// Variables.
QBX_API int rts_forInit(int argc);
QBX_API int rts_initNull(int argc);

// Application class.
QBX_API int Application_C_reloadResources(int argc);

// Arrays.
QBX_API int Array_sort(int argc);

// Display statements.
QBX_API int rts_display(int argc);

QBX_EXTERN_C_END
