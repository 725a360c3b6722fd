// Error reporting and program log.
// Fatal errors, warnings and internal errors are composed from the message
// files, written to the device log and standard error, and end the program.
//
// Message texts come from files outside the program. Where one is used as a
// printf format, every conversion is checked against the kind of argument we
// pass before it is used; a text that does not fit is filled textually, so a
// wrong or damaged text can never make us read an argument that is not there.
#include "myLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "android_log.h"
#include "myConfig.h"
#include "myDate.h"
#include "myMsg.h"
#include "myos.h"

extern "C" {
void (*qbx_stoppedNotification)(const char* text) = nullptr;
void (*vm_exception)(int exceptionClass, int status) = nullptr;
}

namespace {

constexpr const char* kTag = "QBX:VM";
constexpr int kTextSize = 4096;

bool g_haveRt = false;
RuntimeCallbacks g_rt{};
FILE* g_log = nullptr;
// STARTLOG was called: a log that could not be opened is still a started log
// (its lines go nowhere), never the fatal -1340 of a program without one.
bool g_logStarted = false;
int g_errorDepth = 0;
bool g_stopping = false;

// One argument of a message format: a text or an int.
struct Arg {
  bool isText;
  const char* s;
  int d;
};

Arg text(const char* s) { return {true, s ? s : "", 0}; }
Arg number(int d) { return {false, nullptr, d}; }

// Formats fmt with args when every conversion matches the next argument's
// kind (%s for texts; d, i, u, o, x, X, c for ints; flags, width and
// precision as digits only); false when the format does not fit.
bool formatChecked(std::string& out, const char* fmt, const Arg* args, int nargs) {
  std::string result;
  int next = 0;
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      result += *p++;
      continue;
    }
    if (p[1] == '%') {
      result += '%';
      p += 2;
      continue;
    }
    const char* start = p++;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    char conv = *p;
    if (!conv || next >= nargs) return false;
    const Arg& a = args[next++];
    bool fits = a.isText ? conv == 's' : std::strchr("diuoxXc", conv) != nullptr;
    if (!fits) return false;
    std::string directive(start, static_cast<size_t>(p - start + 1));
    char piece[kTextSize];
    if (a.isText)
      std::snprintf(piece, sizeof piece, directive.c_str(), a.s);
    else
      std::snprintf(piece, sizeof piece, directive.c_str(), a.d);
    result += piece;
    ++p;
  }
  out = std::move(result);
  return true;
}

// Fills a template: each "%d" or "%s" takes the next argument as text; a
// missing or null one gives "". With useDetail, an empty first argument is
// replaced by the current error detail; when that is empty too, a ": " just
// before its place goes as well, so that a text written "what failed: %s"
// reads "what failed" for an error raised without a detail.
std::string fillTemplate(const char* tmpl, const char* a1, const char* a2, const char* a3, bool useDetail) {
  if (useDetail && (!a1 || !*a1)) a1 = qbx_getErrMsg();
  const char* args[3] = {a1, a2, a3};
  std::string out;
  int next = 0;
  for (const char* p = tmpl; *p; ++p) {
    if (p[0] == '%' && (p[1] == 'd' || p[1] == 's')) {
      const char* a = next < 3 ? args[next] : nullptr;
      if (useDetail && next == 0 && (!a || !*a) && out.size() >= 2 && out.compare(out.size() - 2, 2, ": ") == 0)
        out.resize(out.size() - 2);
      ++next;
      if (a) out += a;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// A message text used as printf format with the given arguments; when the
// text does not fit them it is filled as a template instead.
std::string formatMessage(int code, const Arg* args, int nargs) {
  const char* fmt = mymsg_getEntS(code);
  std::string out;
  if (formatChecked(out, fmt, args, nargs)) return out;
  std::string t[3];
  for (int i = 0; i < nargs && i < 3; ++i) t[i] = args[i].isText ? args[i].s : std::to_string(args[i].d);
  return fillTemplate(fmt, t[0].c_str(), t[1].c_str(), t[2].c_str(), false);
}

std::string truncated(std::string s) {
  if (s.size() >= static_cast<size_t>(kTextSize)) s.resize(kTextSize - 1);
  return s;
}

void printText(const char* t) {
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", t);
  if (g_haveRt && g_rt.beforeMessage) g_rt.beforeMessage();
  std::fputs(t, stderr);
  std::fflush(stderr);
}

std::string timeStampLine() {
  char date[64] = "";
  dateToString(date, sizeof date, dateSysDate());
  std::time_t now = std::time(nullptr);
  struct tm tmv {};
  localtime_r(&now, &tmv);
  char clock[32];
  std::snprintf(clock, sizeof clock, "%2.2d:%2.2d:%2.2d", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  Arg args[] = {text(date), text(clock)};
  return formatMessage(1311, args, 2);
}

// Fatal path: the time stamp, the position line and the text.
void logFatal(const std::string& module, int line, const std::string& t) {
  if (!g_log) return;
  std::string stamp = timeStampLine();
  Arg args[] = {text(module.c_str()), number(line)};
  std::string pos = formatMessage(1310, args, 2);
  std::fputs(stamp.c_str(), g_log);
  std::fputs(pos.c_str(), g_log);
  std::fputs(t.c_str(), g_log);
  std::fflush(g_log);
}

// The text of error code: the SQL layer's own when it handles the code,
// else message -1312 with the number and the filled text of the code.
std::string composeError(int code, const char* a1, const char* a2, const char* a3) {
  if (code == 0) return std::string();
  if (g_haveRt && g_rt.formatError) {
    char buf[kTextSize] = "";
    if (g_rt.formatError(code, buf, sizeof buf)) return buf;
  }
  Arg n[] = {number(code)};
  return formatMessage(-1312, n, 1) + fillTemplate(mymsg_getEntS(code), a1, a2, a3, true);
}

[[noreturn]] void stopProgram(const std::string& finalText) {
  // The profile is consulted only for the stop hook, and only once: a fault
  // while stopping must not loop back here.
  if (qbx_stoppedNotification && !g_stopping) {
    g_stopping = true;
    const char* custom = config_getValue("gui.ProgramStoppedMessage");
    qbx_stoppedNotification(custom ? custom : finalText.c_str());
  }
  std::fflush(stderr);
  std::exit(1);
}

// The short name of a source file for an internal-error position: callers
// may pass __FILE__, which holds the build machine's path; the report names
// only the file, without directory or C++ extension ("notBuiltYet").
std::string sourceName(const char* file) {
  std::string name = file ? file : "";
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  for (const char* ext : {".cpp", ".cc", ".h"}) {
    size_t n = std::strlen(ext);
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) {
      name.resize(name.size() - n);
      break;
    }
  }
  return name;
}

bool plainStopText(int code) {
  return (code >= -6199 && code <= -6000) || (code >= -6499 && code <= -6400) || (code >= -6799 && code <= -6700);
}

[[noreturn]] void fatal(const char* module, int line, int code, const char* a1, const char* a2, const char* a3) {
  if (g_stopping) {
    // An error while the stop hook shows the final error (on a front end
    // that went away, say): that error is printed already, so one line says
    // why it was not shown, never a second error stop.
    std::string why =
        "The error cannot be shown on the front end: " + fillTemplate(mymsg_getEntS(code), a1, a2, a3, true);
    printText(truncated(why).c_str());
    std::fflush(stderr);
    std::exit(1);
  }
  if (g_errorDepth >= 2) std::exit(1);
  ++g_errorDepth;
  std::string bare = truncated(fillTemplate(mymsg_getEntS(code), a1, a2, a3, true));
  if (!g_haveRt) {
    char head[32];
    std::snprintf(head, sizeof head, "ERROR(%d):", code);
    std::string all = truncated(head + bare);
    printText(all.c_str());
    stopProgram(plainStopText(code) ? bare : all);
  }
  std::string mod;
  if (module && line > 0) {
    mod = module;
  } else {
    const char* m = g_rt.currentModule ? g_rt.currentModule() : nullptr;
    mod = std::string(m ? m : "??") + ".4gl";
    line = g_rt.currentLine ? g_rt.currentLine() : 0;
  }
  std::string all;
  if (line > 0) {
    Arg pos[] = {text(mod.c_str()), number(line)};
    all = formatMessage(-1314, pos, 2);
  }
  std::string err = truncated(composeError(code, a1, a2, a3));
  all = truncated(all + err);
  if (g_errorDepth == 2) {
    const char* nested = "*** An error occurred in the error handler ***\n";
    printText(nested);
    logFatal(mod, line, nested);
  }
  logFatal(mod, line, err);
  printText(all.c_str());
  stopProgram(plainStopText(code) ? bare : all);
}

}  // namespace

extern "C" {

void msgError(int code) { fatal(nullptr, 0, code, nullptr, nullptr, nullptr); }
void msgError1(int code, const char* a1) { fatal(nullptr, 0, code, a1, nullptr, nullptr); }
void msgError2(int code, const char* a1, const char* a2) { fatal(nullptr, 0, code, a1, a2, nullptr); }
void msgError3(int code, const char* a1, const char* a2, const char* a3) { fatal(nullptr, 0, code, a1, a2, a3); }
void qbx_fatal(const char* module, int line, int code) { fatal(module, line, code, nullptr, nullptr, nullptr); }

void msgSysError(int code, const char* t) {
  int err = errno;
  char head[32];
  std::snprintf(head, sizeof head, "ERROR(%d):", code);
  Arg args[] = {text(t)};
  char sys[512];
  std::snprintf(sys, sizeof sys, "SYS ERROR(%d):%s\n", err, std::strerror(err));
  std::string all = truncated(head + formatMessage(code, args, 1) + sys);
  printText(all.c_str());
  stopProgram(all);
}

void msgInternalError(const char* file, int line, const char* format, ...) {
  std::string source = sourceName(file);
  char detail[kTextSize] = "";
  if (format) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(detail, sizeof detail, format, ap);
    va_end(ap);
  }
  char position[kTextSize + 300];
  std::snprintf(position, sizeof position, "%s(%d)%s%s", source.c_str(), line, format ? ":" : "", detail);
  if (g_haveRt) msgError1(-6327, position);
  std::string all = truncated(std::string("INTERNAL ERROR:") + position + "\n");
  printText(all.c_str());
  stopProgram(all);
}

void mymsg_print(int code, const char* a, const char* b, const char* c) {
  Arg args[] = {text(a), text(b), text(c)};
  std::string t = truncated(formatMessage(code, args, 3));
  printText(t.c_str());
}

void mymsg_printWarning(int code, const char* a, const char* b, const char* c) {
  char head[32];
  std::snprintf(head, sizeof head, "WARNING(%d):", code);
  printText(head);
  mymsg_print(code, a, b, c);
}

char* msgFormat(char* buffer, int size, const char* format) {
  if (size <= 0) return buffer;
  std::string t = fillTemplate(format ? format : "", nullptr, nullptr, nullptr, true);
  size_t n = t.size() < static_cast<size_t>(size - 1) ? t.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, t.data(), n);
  buffer[n] = '\0';
  return buffer;
}

void qbx_setErrMsg(const char* t) {
  if (g_haveRt && g_rt.setErrMsg) g_rt.setErrMsg(t);
}

const char* qbx_getErrMsg(void) {
  const char* t = g_haveRt && g_rt.getErrMsg ? g_rt.getErrMsg() : nullptr;
  return t ? t : "";
}

void qbx_exception(int code) {
  if (vm_exception) vm_exception(4, code);
}

void mylogSetRt(const RuntimeCallbacks* callbacks) {
  g_haveRt = callbacks != nullptr;
  g_rt = callbacks ? *callbacks : RuntimeCallbacks{};
}

void mylog_start(const char* path) {
  mylog_close();
  g_logStarted = true;
  g_log = myos_fopen(path ? path : "", "a+");
  // A log that cannot be written changes neither the program's course nor
  // its exit status: said once here, and its lines are dropped.
  if (!g_log) std::fprintf(stderr, "The program's log cannot be opened: %s: %s.\n", path ? path : "", std::strerror(errno));
}

void mylog_close(void) {
  if (g_log) std::fclose(g_log);
  g_log = nullptr;
  g_logStarted = false;
}

void mylog_log(const char* t) {
  if (!g_logStarted) msgError(-1340);
  if (!g_log) return;
  std::string stamp = timeStampLine();
  std::fputs(stamp.c_str(), g_log);
  std::fputs(t ? t : "", g_log);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

void mylog_logError(const char* module, int line, int code) {
  std::string err = composeError(code, nullptr, nullptr, nullptr);
  if (!g_log) return;
  logFatal(std::string(module ? module : "") + ".4gl", line, err);
}

void mylog_resetStop(void) {
  g_errorDepth = 0;
  g_stopping = false;
}

}  // extern "C"
