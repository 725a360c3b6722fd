// Error reporting and program log.
// Fatal errors, warnings and internal errors are composed from the message
// files, written to the device log and standard error, and end the program.
#pragma once

#include <stddef.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Callbacks through which the reporter asks the virtual machine, the user
// interface and the SQL layer for context; installed with mylogSetRt.
typedef struct RuntimeCallbacks {
  int (*currentLine)(void);
  const char* (*currentModule)(void);
  void (*beforeMessage)(void);
  int (*formatError)(int code, char* buffer, int size);
  const char* (*getErrMsg)(void);
  void (*setErrMsg)(const char* text);
} RuntimeCallbacks;

// Hooks filled by the virtual machine at start.
QBX_API extern void (*qbx_stoppedNotification)(const char* text);
QBX_API extern void (*vm_exception)(int exceptionClass, int status);

[[noreturn]] QBX_API void msgError(int code);
[[noreturn]] QBX_API void msgError1(int code, const char* a1);
[[noreturn]] QBX_API void msgError2(int code, const char* a1, const char* a2);
[[noreturn]] QBX_API void msgError3(int code, const char* a1, const char* a2, const char* a3);
[[noreturn]] QBX_API void qbx_fatal(const char* module, int line, int code);
[[noreturn]] QBX_API void msgSysError(int code, const char* text);
[[noreturn]] QBX_API void msgInternalError(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

QBX_API void mymsg_print(int code, const char* a, const char* b, const char* c);
QBX_API void mymsg_printWarning(int code, const char* a, const char* b, const char* c);
QBX_API char* msgFormat(char* buffer, int size, const char* format);
QBX_API void qbx_setErrMsg(const char* text);
QBX_API const char* qbx_getErrMsg(void);
QBX_API void qbx_exception(int code);
QBX_API void mylogSetRt(const RuntimeCallbacks* callbacks);

QBX_API void mylog_start(const char* path);
QBX_API void mylog_close(void);
QBX_API void mylog_log(const char* text);
QBX_API void mylog_logError(const char* module, int line, int code);
// Forgets an error stop under way, as a new process starts: for a host that
// runs the program again in this process after a stop ended it through exit.
QBX_API void mylog_resetStop(void);

QBX_EXTERN_C_END

// Internal consistency check: stops with the source position and the condition.
#define QBX_ASSERT(cond) \
  ((cond) ? (void)0 : msgInternalError(__FILE__, __LINE__, "%s", #cond))
