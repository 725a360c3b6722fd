// Device log stand-in: formats each entry as one line and appends it to the
// log file named by QBX_ANDROID_LOG, or to the test capture buffer. Without
// either the entry goes nowhere: on this machine the reporter's own line on
// standard error is what the user sees, and a second copy there would only
// say everything twice.
#include "android_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool g_capturing = false;
std::string g_captured;

char priorityLetter(int prio) {
  static const char letters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? letters[prio] : '?';
}

void emit(int prio, const char* tag, const char* text) {
  std::string line;
  line += priorityLetter(prio);
  line += '/';
  line += tag ? tag : "";
  line += ": ";
  line += text ? text : "";
  if (line.empty() || line.back() != '\n') line += '\n';
  if (g_capturing) {
    g_captured += line;
    return;
  }
  const char* path = std::getenv("QBX_ANDROID_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) return n;
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, ap);
  emit(prio, tag, buf.data());
  return n;
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return n;
}

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  emit(prio, tag, text);
  return 1;
}

extern "C" void qbx_androidlog_capture(int on) { g_capturing = on != 0; }
extern "C" const char* qbx_androidlog_captured(void) { return g_captured.c_str(); }
extern "C" void qbx_androidlog_clear(void) { g_captured.clear(); }
