// Error reporting and program log.
// Internal errors name the runtime's own source position; the other reports
// are composed from message texts.
#include "myLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "android_log.h"

extern "C" {

void (*qbx_stoppedNotification)(const char* text) = nullptr;
void (*vm_exception)(int exceptionClass, int status) = nullptr;

void msgInternalError(const char* file, int line, const char* format, ...) {
  char detail[4096] = "";
  if (format) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(detail, sizeof detail, format, ap);
    va_end(ap);
  }
  char text[4200];
  std::snprintf(text, sizeof text, "INTERNAL ERROR:%s(%d)%s%s\n", file, line, format ? ":" : "", detail);
  __android_log_print(ANDROID_LOG_ERROR, "QBX:VM", "%s", text);
  std::fputs(text, stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // extern "C"
