// Compiler error file: diagnostics of the source tools.
//
// Design. A diagnostic is formatted once from its message text. In the normal
// mode errors (and warnings when asked) are queued; qbxc_createErrFile sorts
// the queue by file, line and order of reporting and writes, for each file,
// a copy of the source with every diagnostic's block placed right under its
// line. Everything that is not queued is printed at once on standard error as
// one "file:line:col:line:col:kind:(number) text" line.
#include "qbxcErrFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myFileName.h"
#include "myIo.h"
#include "myLog.h"
#include "myMsg.h"
#include "myStrUtil.h"
#include "myString.h"
#include "myStringBuffer.h"

// Both severities go through report(), which formats and counts a diagnostic and then sends it one
// of three ways: a JSON record that ends the process, a line on standard error at once, or an
// entry in the queue. qbxc_createErrFile later works through the queue one source file at a time
// and finally empties it together with the counters. The mode and the switches are read at each
// report, so a change affects only later diagnostics.
int32_t qbxc_makeWarningIntoErrors = 0;
int32_t qbxc_warningsToErrFile = 0;
int32_t qbxc_disableErrFile = 0;
int32_t qbxc_errorCount = 0;
int32_t qbxc_warningCount = 0;

namespace {

constexpr int kTextSize = 4096;  // a formatted message holds at most 4095 bytes

struct Diagnostic {
  // Moving or sorting entries copies the bare pointer and leaves the count alone; the reference
  // taken in report() is given back only by clearQueue.
  MyString* file;  // counted reference
  int line;
  int number;
  bool warning;
  int seq;
  std::string text;
};

int g_mode = QBXC_MODE_NORMAL;
// A writable array, because qbxc_configureErrFile replaces the first character; the blank after it
// stays.
char g_prefix[] = "| ";
int g_trailer = 4102;
std::vector<Diagnostic> g_queue;
int g_seq = 0;

const char* chars(const MyString* s) { return s ? s->chars : ""; }

// JSON string content: backslash before quote and backslash, control bytes as
// \u escapes, so any file name or text gives a valid record.
std::string jsonEscape(const char* s) {
  std::string out;
  for (; *s; ++s) {
    // As a plain char, a UTF-8 byte from 0x80 up could be negative and pass for a control byte;
    // unsigned, it is copied unchanged.
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

[[noreturn]] void printJsonAndExit(const LexLoc* loc, const char* text) {
  std::string first(text, std::strcspn(text, "\n"));
  std::string rec = "[{\"cmd\":\"error\",\"text\":\"" + jsonEscape(first.c_str()) + "\",\"line\":" +
                    std::to_string(loc ? loc->startLine : 0) + ",\"column\":" + std::to_string(loc ? loc->startCol : 0) +
                    ",\"file\":\"" + jsonEscape(chars(loc ? loc->fileName : nullptr)) + "\"}]";
  std::fputs(rec.c_str(), stdout);
  std::fflush(stdout);
  std::exit(1);
}

void printLine(const LexLoc* loc, bool warning, int number, const char* text) {
  std::string line;
  char head[kTextSize];
  std::snprintf(head, sizeof head, "%s:%d:%d:%d:%d:%s:(%d) ", chars(loc ? loc->fileName : nullptr),
                loc ? loc->startLine : 0, loc ? loc->startCol : 0, loc ? loc->endLine : 0, loc ? loc->endCol : 0,
                warning ? "warning" : "error", number);
  // Only the head is bounded by the buffer; the text is appended to the string, so a long file
  // name takes no room from it.
  line = head;
  // Line feeds inside the text become blanks so the diagnostic stays one line.
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      // A line feed at the very end is dropped instead: "a\nb\n" gives "a b".
      if (p[1]) line += ' ';
    } else {
      line += *p;
    }
  }
  line += '\n';
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

int report(const LexLoc* loc, int number, bool warning, va_list ap) {
  if (g_mode == QBXC_MODE_IGNORE) return 0;
  char text[kTextSize];
  std::vsnprintf(text, sizeof text, mymsg_getEntS(number), ap);
  // This comes before counting and queueing, so a promoted warning counts as an error, is queued
  // even when qbxc_warningsToErrFile is 0, and gets no WARNING line in its block.
  if (warning && qbxc_makeWarningIntoErrors) warning = false;
  if (warning) {
    qbxc_warningCount++;
  } else {
    qbxc_errorCount++;
  }
  if (g_mode == QBXC_MODE_JSON) printJsonAndExit(loc, text);
  if (qbxc_disableErrFile) {
    printLine(loc, warning, number, text);
    return static_cast<int>(g_queue.size());
  }
  if (!warning || qbxc_warningsToErrFile) {
    Diagnostic d;
    d.file = nullptr;
    MyString* file = nullptr;
    if (loc && loc->includeFileName) {
      file = loc->includeFileName;
      d.line = loc->includeLine;
    } else {
      file = loc ? loc->fileName : nullptr;
      d.line = loc ? loc->startLine : 0;
    }
    // A missing name is stored as the blank string, because qbxc_createErrFile reads file->chars
    // without a null test.
    s_ass(&d.file, file ? file : mystr_getBlank());
    d.number = number;
    d.warning = warning;
    d.seq = g_seq++;
    d.text = text;
    g_queue.push_back(std::move(d));
    return static_cast<int>(g_queue.size());
  }
  // Only a warning that was not asked for in the error file gets here; the queue, and so the
  // result, does not grow.
  printLine(loc, true, number, text);
  return static_cast<int>(g_queue.size());
}

// Equal names held in different string objects compare as 0, so their diagnostics end up in the
// same error file.
int fileOrder(const MyString* a, const MyString* b) {
  if (a == b) return 0;
  return std::strcmp(chars(a), chars(b));
}

void printMessage(int number, int count, const char* name) {
  char text[kTextSize];
  std::snprintf(text, sizeof text, mymsg_getEntS(number), count, name);
  std::fflush(stdout);
  std::fputs(text, stderr);
  std::fflush(stderr);
}

// Copies source lines until `upTo` lines have been copied (or the source ends).
void copyLines(BufferedReader* in, BufferedWriter* out, StringBuffer* line, int& copied, int upTo, bool& atEnd) {
  while (!atEnd && copied < upTo) {
    if (br_readln(in, line) != 0) {
      atEnd = true;
      break;
    }
    bw_writeSN(out, line->str, line->len);
    bw_writeln(out);
    copied++;
  }
}

void writeBlock(BufferedWriter* out, const Diagnostic& d) {
  if (d.warning) {
    bw_writeS(out, g_prefix);
    bw_writeS(out, "WARNING");
    bw_writeln(out);
  }
  // The splitting needs a writable text, and the queued entry is const.
  std::string copy = d.text;
  char* cursor = copy.data();
  while (char* part = mystrtok2(&cursor, '\n')) {
    bw_writeS(out, g_prefix);
    bw_writeS(out, part);
    bw_writeln(out);
  }
  char trailer[kTextSize];
  std::snprintf(trailer, sizeof trailer, mymsg_getEntS(g_trailer), d.number);
  bw_writeS(out, g_prefix);
  // No line end is added here, so the trailer message has to bring its own or the next source line
  // would join it.
  bw_writeS(out, trailer);
}

void clearQueue() {
  for (Diagnostic& d : g_queue) s_free(&d.file);
  g_queue.clear();
  g_seq = 0;
  // The counters restart too, so a caller that needs the totals must read them before
  // qbxc_createErrFile empties the queue.
  qbxc_errorCount = 0;
  qbxc_warningCount = 0;
}

}  // namespace

extern "C" {

int qbxc_error_v(const LexLoc* loc, int number, va_list ap) { return report(loc, number, false, ap); }

int qbxc_warning_v(const LexLoc* loc, int number, va_list ap) { return report(loc, number, true, ap); }

int qbxc_error(const LexLoc* loc, int number, ...) {
  va_list ap;
  va_start(ap, number);
  int r = report(loc, number, false, ap);
  va_end(ap);
  return r;
}

int qbxc_warning(const LexLoc* loc, int number, ...) {
  va_list ap;
  va_start(ap, number);
  int r = report(loc, number, true, ap);
  va_end(ap);
  return r;
}

void qbxc_createErrFile(void) {
  // On this early return the counters keep their values.
  if (g_queue.empty() || qbxc_disableErrFile) return;
  std::stable_sort(g_queue.begin(), g_queue.end(), [](const Diagnostic& a, const Diagnostic& b) {
    int c = fileOrder(a.file, b.file);
    if (c != 0) return c < 0;
    if (a.line != b.line) return a.line < b.line;
    return a.seq < b.seq;
  });
  StringBuffer* line = StringBuffer_create();
  size_t i = 0;
  while (i < g_queue.size()) {
    // Borrowed from the queue entry, which holds its reference until clearQueue runs after the
    // loop.
    MyString* source = g_queue[i].file;
    BufferedReader* in = br_fopen(source->chars);
    if (!in) msgSysError(-4379, source->chars);
    MyString* errName = nullptr;
    s_ass(&errName, mystr_appendS(fn_rootName(source), ".err"));
    BufferedWriter* out = bw_fopen(errName->chars, "w");
    if (!out) msgSysError(-4380, errName->chars);
    int copied = 0, errors = 0, warnings = 0;
    bool atEnd = false;
    // This loop advances the outer index, so the outer loop resumes at the first diagnostic of the
    // next file.
    for (; i < g_queue.size() && fileOrder(g_queue[i].file, source) == 0; ++i) {
      const Diagnostic& d = g_queue[i];
      copyLines(in, out, line, copied, d.line, atEnd);
      writeBlock(out, d);
      if (d.warning) {
        warnings++;
      } else {
        errors++;
      }
    }
    // The rest of the source after the last diagnostic is copied as well, so the error file is
    // complete.
    copyLines(in, out, line, copied, INT32_MAX, atEnd);
    BufferedWriter_free(out);
    BufferedReader_free(in);
    if (errors > 0) {
      printMessage(4101, errors, errName->chars);
    } else {
      printMessage(4105, warnings, errName->chars);
    }
    s_free(&errName);
  }
  StringBuffer_free(line);
  clearQueue();
}

int qbxc_configureErrFile(int prefixChar, int trailerNumber) {
  g_prefix[0] = static_cast<char>(prefixChar);
  g_trailer = trailerNumber;
  return trailerNumber;
}

int qbxc_disableErrors(int mode) {
  g_mode = mode;
  return mode;
}

}  // extern "C"
