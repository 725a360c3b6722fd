// Debug traces of the web-services library in the device log, under the
// tags "QBX:WS:<source>:<line>" and, for the security layer,
// "NWX:Security:<line>".
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// The debug level of QBXWSDEBUG (0 to 3; 0 when unset or not a number),
// read on every call so that tests and programs can change it.
QBX_API int nwx_wsDebugLevel(void);

// A debug block: three lines at error priority, "\nWS-DEBUG (<category>)\n",
// the message and "\nWS-DEBUG END\n\n"; only when the level is above 0.
QBX_API void nwx_wsDebug(const char* source, int line, const char* category, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// An error of the server in three lines at error priority under the tag
// "QBX:WS:<source>:<line>": "<where> :", the message and an empty line.
QBX_API void nwx_wsError(const char* source, int line, const char* where, const char* message);

// One line of the security layer at error priority.
QBX_API void nwx_securityLog(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));

QBX_EXTERN_C_END

#define NWX_WS_DEBUG(category, ...) nwx_wsDebug(__FILE_NAME__, __LINE__, category, __VA_ARGS__)
#define NWX_WS_ERROR(where, message) nwx_wsError(__FILE_NAME__, __LINE__, where, message)
