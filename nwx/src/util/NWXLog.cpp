// Debug traces of the web-services library in the device log.
#include "NWXLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "android_log.h"

namespace {

std::string vformat(const char* format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  // Measures the length only. This pass uses up the copy, since a va_list cannot be walked twice,
  // and leaves ap for the pass that writes.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  // The extra byte is the string's own terminator, where vsnprintf puts its NUL.
  std::vsnprintf(s.data(), s.size() + 1, format, ap);
  return s;
}

}  // namespace

extern "C" {

int nwx_wsDebugLevel(void) {
  const char* v = std::getenv("QBXWSDEBUG");
  if (!v || !*v) return 0;
  char* end;
  long level = std::strtol(v, &end, 10);
  // Trailing characters void the whole value: "2x" gives 0, whereas "7" passes and is capped to 3.
  if (*end || level < 0) return 0;
  return level > 3 ? 3 : static_cast<int>(level);
}

void nwx_wsDebug(const char* source, int line, const char* category, const char* format, ...) {
  // Tested before any formatting, so a disabled trace costs only the environment lookup.
  if (nwx_wsDebugLevel() <= 0) return;
  char tag[128];
  std::snprintf(tag, sizeof tag, "QBX:WS:%s:%d", source ? source : "?", line);
  va_list ap;
  va_start(ap, format);
  std::string message = vformat(format, ap);
  va_end(ap);
  __android_log_print(ANDROID_LOG_ERROR, tag, "\nWS-DEBUG (%s)\n", category ? category : "");
  // Written without a format, because a "%" in the finished message would otherwise be read as a
  // conversion.
  __android_log_write(ANDROID_LOG_ERROR, tag, message.c_str());
  __android_log_write(ANDROID_LOG_ERROR, tag, "\nWS-DEBUG END\n\n");
}

// Does not consult the debug level, so errors are logged even when QBXWSDEBUG is unset.
void nwx_wsError(const char* source, int line, const char* where, const char* message) {
  char tag[128];
  std::snprintf(tag, sizeof tag, "QBX:WS:%s:%d", source ? source : "?", line);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s :", where ? where : "");
  __android_log_write(ANDROID_LOG_ERROR, tag, message ? message : "");
  __android_log_write(ANDROID_LOG_ERROR, tag, "\n");
}

void nwx_securityLog(int line, const char* format, ...) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "NWX:Security:%d", line);
  va_list ap;
  va_start(ap, format);
  std::string message = vformat(format, ap);
  va_end(ap);
  __android_log_write(ANDROID_LOG_ERROR, tag, message.c_str());
}

}  // extern "C"
