// Device log entry points (this machine's stand-in for the Android log).
// Lines are written as "<priority>/<tag>: <text>" to the file named by
// QBX_ANDROID_LOG; when it is unset they are dropped.
#pragma once

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
};

__attribute__((visibility("default"))) int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
__attribute__((visibility("default"))) int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap);
__attribute__((visibility("default"))) int __android_log_write(int prio, const char* tag, const char* text);

// Test support: while capturing, lines go to an in-memory buffer instead of
// the file. qbx_androidlog_captured() returns everything captured so far.
__attribute__((visibility("default"))) void qbx_androidlog_capture(int on);
__attribute__((visibility("default"))) const char* qbx_androidlog_captured(void);
__attribute__((visibility("default"))) void qbx_androidlog_clear(void);

#ifdef __cplusplus
}
#endif
