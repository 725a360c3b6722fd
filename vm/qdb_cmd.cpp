// Debugger command line: reading and splitting lines, sourced command files,
// command lookup by prefix, and the commands that drive the core.
#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "myIo.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "myRuntime.h"
#include "myStack.h"
#include "myStrUtil.h"
#include "myStringBuffer.h"
#include "qdb.h"
#include "vm_pending.h"

namespace qdb {

namespace {

// One open command file on the stack of nested "source" commands. The entry owns its reader:
// readLine frees it at end of file and resetCommands frees whatever is still open. The name and
// line count exist so that err can say where a failing command stands.
struct SourcedFile {
  BufferedReader* reader;
  std::string name;
  int lines;
};

std::vector<SourcedFile> g_sourced;  // innermost last
// Null until the debugger needs a stream of its own. It then holds standard output opened by
// writer, the stream kept aside by redirect, or a client's stream from setStreams. While it is
// null, writer shares runtime_out with the program.
BufferedWriter* g_out = nullptr;
BufferedReader* g_in = nullptr;
// The last line that readAndRun took, whether typed or sourced. An empty typed line runs it again.
std::string g_lastLine;
std::string g_copy;                  // the current line as split
std::vector<std::string> g_words;
// Runs parallel to g_words: split adds one entry to each for every word, so rest(n) can return the
// raw text from word n with its quotes and spacing intact.
std::vector<size_t> g_starts;        // start of each word in g_copy

// Decides how g_out and g_in are given up. When set, releaseStreams drops one reference on each;
// when clear, that function does nothing and resetCommands deals with the streams.
bool g_holding = false;                 // g_out and g_in are counted references (remote client)

// Remote mode waits for its client before the first output and the first read.
BufferedWriter* writer() {
  if (remoteWaiting()) waitForAttach();
  if (g_out) return g_out;
  return runtime_out ? runtime_out : (g_out = bw_stdout());
}
// Null in remote mode without a client: the input is at its end.
BufferedReader* reader() {
  if (remoteWaiting()) waitForAttach();
  // With a client set, a null g_in must be returned as it is. Falling through would read commands
  // from the program's own input instead of reporting the end of the client's.
  if (g_in || g_holding) return g_in;
  return runtime_in ? runtime_in : (g_in = br_stdin());
}

std::string vformat(const char* fmt, va_list ap) {
  // Formatted text is cut at 1023 characters plus the terminator. Text of unbounded length has to
  // go through out, which takes the string's own size.
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}

// The rest of the line from word n, as typed.
std::string rest(size_t n) { return n < g_starts.size() ? g_copy.substr(g_starts[n]) : std::string(); }

// Used on sourced lines and watch expressions. Since isspace accepts a carriage return, it also
// removes the one left by files with CR LF line ends.
std::string trimRight(std::string s) {
  while (!s.empty() && std::isspace((unsigned char)s.back())) s.pop_back();
  return s;
}

// ---- Splitting ----------------------------------------------------------------

void split(const std::string& line) {
  // Keeps the raw line beside the words. For the line print "a b" c the words are print, a b and
  // c, with starts 0, 6 and 12; rest(1) gives "a b" c with its quotes. A quote also ends an
  // unquoted word, so a"b" becomes two words, and there is no escape for a quote inside quotes.
  g_copy = line;
  g_words.clear();
  g_starts.clear();
  size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && std::isspace((unsigned char)line[i])) i++;
    if (i >= n) break;
    g_starts.push_back(i);
    char c = line[i];
    if (c == '"' || c == '\'') {
      size_t close = line.find(c, i + 1);
      if (close == std::string::npos) {
        // An unclosed quote yields an empty word and ends the splitting. The word is still pushed
        // because its start already was, and the two vectors must stay the same length; rest still
        // returns the text from the quote on.
        g_words.push_back("");
        break;
      }
      g_words.push_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      size_t j = i;
      while (j < n && !std::isspace((unsigned char)line[j]) && line[j] != '"' && line[j] != '\'') j++;
      g_words.push_back(line.substr(i, j - i));
      i = j;
    }
  }
}

// Accepts only what prints back identically: "7" and "-3" pass, while "07", "+7", "7x" and values
// that do not fit an int fail. Negative numbers do pass, so callers check the sign themselves.
bool isNumber(const std::string& w) { return !w.empty() && std::to_string(std::atoi(w.c_str())) == w; }

// ---- Tables -------------------------------------------------------------------

using Handler = Result (*)(int argc, const std::vector<std::string>& argv);

// A row of a command table. The handler is null in kSet, whose rows serve only the help text, and
// a null help text keeps an alias such as "dis" out of the listing.
struct Command {
  const char* name;
  Handler handler;
  const char* help;
};

// Finds a row by prefix; null after printing the lookup's message.
template <size_t N>
const Command* lookup(const Command (&table)[N], const std::string& word, const char* tableName) {
  // The first pass looks for a full match over the whole table, so a complete name wins even when
  // it is the start of others: "dis" is found although "display" and "disable" begin with it.
  const Command* first = nullptr;
  for (const Command& c : table) {
    size_t len = std::strlen(c.name);
    if (word.size() > len || std::strncmp(c.name, word.c_str(), word.size()) != 0) continue;
    if (word.size() == len) return &c;
  }
  for (const Command& c : table) {
    size_t len = std::strlen(c.name);
    if (word.size() > len || std::strncmp(c.name, word.c_str(), word.size()) != 0) continue;
    // A single letter is never ambiguous: the first row that starts with it wins. In kCommands "s"
    // is step and "c" is continue, because those rows stand before the others with the same
    // letter.
    if (word.size() == 1) return &c;
    // Two candidates are enough to give up, so "wh" fails between whatis and where. An empty word,
    // which a pair of quotes can produce, matches each row and ends here too.
    if (first) {
      err("Ambiguous command \"%s\": .. .\n", word.c_str());
      return nullptr;
    }
    first = &c;
  }
  if (!first)
    err("Undefined%s%s command: \"%s\". Try \"help\".\n", *tableName ? " " : "", tableName, word.c_str());
  return first;
}

// ---- Locations ----------------------------------------------------------------

struct Location {
  int line = 0;
  QbxFunction* function = nullptr;
  Module* module = nullptr;
};

QbxFunction* functionAtLine(Module* m, int line) {
  for (QbxFunction* f = m->functions; f; f = f->next) {
    std::vector<LineEntry> lt = lineTable(f);
    if (lt.empty()) continue;
    int lo = lt.front().line, hi = lt.front().line;
    for (const LineEntry& e : lt) {
      lo = std::min(lo, e.line);
      hi = std::max(hi, e.line);
    }
    if (line >= lo && line <= hi) return f;
  }
  return nullptr;
}

Module* shownModule(const std::string& name) {
  for (Module* m = vm_program.modules; m; m = m->next)
    if (moduleShown(m) && m->name && name == m->name->chars) return m;
  return nullptr;
}

// forList: the function header's line instead of its first statement.
bool resolveLocation(const std::string* word, bool forList, Location& loc) {
  // Without a word the location is the selected frame's current line, or the first line of the
  // main function when no frame is selected. This branch cannot fail, which is why cmdList ignores
  // the result there.
  if (!word) {
    if (qdb_stackFrame) {
      loc.function = qdb_stackFrame->function;
      loc.module = loc.function->module;
      loc.line = frameLine(qdb_stackFrame);
    } else {
      loc.function = st.mainFunction;
      loc.module = st.mainModule;
      std::vector<LineEntry> lt = lineTable(st.mainFunction);
      loc.line = lt.empty() ? 0 : lt[0].line;
    }
    return true;
  }
  const std::string& w = *word;
  size_t colon = w.find(':');
  if (colon != std::string::npos) {
    std::string file = w.substr(0, colon);
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".4gl") == 0) file.resize(file.size() - 4);
    Module* m = shownModule(file);
    if (!m) {
      err("No source file named %s.4gl.\n", file.c_str());
      return false;
    }
    loc.module = m;
    loc.line = std::atoi(w.c_str() + colon + 1);
    // A line outside every function leaves this null and still returns true. Listing needs only
    // the module and line, while setBreak must test the function itself.
    loc.function = functionAtLine(m, loc.line);
    return true;
  }
  if (std::atoi(w.c_str()) >= 1) {
    loc.module = contextModule();
    loc.line = std::atoi(w.c_str());
    loc.function = loc.module ? functionAtLine(loc.module, loc.line) : nullptr;
    return true;
  }
  // Names are folded to lower case before the lookup, so the user may type them in any case. The
  // error message below still shows the word as typed.
  std::string lower = w;
  for (char& c : lower) c = (char)std::tolower((unsigned char)c);
  auto find = [](const std::string& name) -> QbxFunction* {
    QbxFunction* f = qbxFunction_lookup(name.c_str());
    if (f && f->functionI && f->functionI->lineNumberTable && moduleShown(f->module)) return f;
    return nullptr;
  };
  QbxFunction* f = find(lower);
  // A name without a dot that is not found directly is tried again with the context module's name
  // in front, so the same word can resolve differently as the selected context changes.
  if (!f && lower.find('.') == std::string::npos && contextModule() && contextModule()->name) {
    std::string q = std::string(contextModule()->name->chars) + "." + lower;
    f = find(q);
    if (!f) {
      // A private function is found through its own module only.
      for (QbxFunction* g = contextModule()->functions; g; g = g->next)
        if (g->functionI && g->functionI->lineNumberTable && strcasecmp(g->name, lower.c_str()) == 0) f = g;
    }
  }
  if (!f) {
    err("Function \"%s\" not defined.\n", w.c_str());
    return false;
  }
  std::vector<LineEntry> lt = lineTable(f);
  loc.function = f;
  loc.module = f->module;
  // Breakpoints go to the second entry of the line table, past the function header. With entries
  // 10 and 12, "break f" stops at 12 while "list f" centers on 10. A table with one entry uses
  // that entry for both.
  loc.line = (forList || lt.size() < 2) ? lt[0].line : lt[1].line;
  return true;
}

// ---- Reading ------------------------------------------------------------------

// The next command line; false never happens: end of input becomes a command.
std::string readLine() {
  // Sourced files come first, innermost before outer, and only when none is left is the user
  // prompted. The loop runs until it has a line; one buffer serves all the reads and is freed on
  // the single way out.
  StringBuffer* sb = StringBuffer_create();
  std::string line;
  for (;;) {
    if (!g_sourced.empty()) {
      SourcedFile& s = g_sourced.back();
      int r = br_readln(s.reader, sb);
      // At the end of a sourced file the reader is freed and the loop goes on with the file that
      // sourced it. The entry goes only on this read after the last line, so errors from the last
      // command still find the file's name and line.
      if (r < 0) {
        BufferedReader_free(s.reader);
        g_sourced.pop_back();
        continue;
      }
      s.lines++;
      line = trimRight(std::string(sb->str, (size_t)sb->len));
      // Blank lines in a sourced file are skipped here. Returned to readAndRun, they would repeat
      // the previous command as an empty typed line does.
      if (line.empty()) continue;
      break;
    }
    if (!st.prompt.empty()) {
      // The first flush brings out the program's pending output ahead of the prompt; the second
      // makes the prompt visible before the read blocks.
      flush();
      bw_writeS(writer(), st.prompt.c_str());
      flush();
    }
    // Taken before the read so that a failed read can be told apart from an interrupt. If the
    // counter moved meanwhile, the failure does not count as end of input and the loop prompts
    // again.
    int count = runtime_intCount;
    BufferedReader* in = reader();
    int r = in ? br_readln(in, sb) : -1;
    if (r < 0) {
      if (runtime_intCount != count) continue;
      // End of input is turned into a command so that it takes the same path through execute as a
      // typed one: an attached session lets the program go, any other one ends.
      line = qdb_attached ? "detach" : "quit";
      writeTrace("getCmd", 2804, "EOF, continue with:" + line);
      break;
    }
    line = std::string(sb->str, (size_t)sb->len);
    break;
  }
  StringBuffer_free(sb);
  return line;
}

}  // namespace

// ---- Streams of a remote client ------------------------------------------------

void setStreams(BufferedWriter* w, BufferedReader* r) {
  releaseStreams();
  // Either stream may be null. The extra reference keeps each stream alive until releaseStreams
  // drops it, whatever the caller does with its own.
  if (w) w->refCount++;
  if (r) r->refCount++;
  g_out = w;
  g_in = r;
  g_holding = true;
}

// Acts only on streams taken by setStreams, and a second call does nothing. The globals are
// cleared before the streams are flushed or freed, so no pointer to a freed stream stays behind.
void releaseStreams() {
  if (!g_holding) return;
  g_holding = false;
  BufferedWriter* w = g_out;
  BufferedReader* r = g_in;
  g_out = nullptr;
  g_in = nullptr;
  if (w) {
    // If others still use the stream, what the debugger wrote is pushed out now; the last holder
    // frees it.
    if (--w->refCount > 0)
      bw_flush(w);
    else
      BufferedWriter_free(w);
  }
  if (r && --r->refCount <= 0) BufferedReader_free(r);
}

// Closes the sourced files, gives the program its own output back when the
// debugger redirected it, and drops the streams the debugger opened or took.
void resetCommands() {
  // The client's streams are released before the tests on g_out and g_in below, which leaves only
  // streams the debugger opened or set aside. Those are freed only if they are not the program's
  // current streams, since freeing a shared one would leave runtime_out or runtime_in dangling.
  for (SourcedFile& f : g_sourced) BufferedReader_free(f.reader);
  g_sourced.clear();
  releaseStreams();
  if (st.redirected) {
    // g_out kept the program's stream while runtime_out wrote to the file.
    if (runtime_out && runtime_out != g_out) BufferedWriter_free(runtime_out);
    runtime_out = g_out;
    g_out = nullptr;
    ui_setTty(nullptr);
  }
  if (g_out && g_out != runtime_out) {
    bw_flush(g_out);
    BufferedWriter_free(g_out);
  }
  if (g_in && g_in != runtime_in) BufferedReader_free(g_in);
  g_out = nullptr;
  g_in = nullptr;
  g_lastLine.clear();
  g_copy.clear();
  g_words.clear();
  g_starts.clear();
}

// ---- Output -------------------------------------------------------------------

void out(const std::string& s) { bw_writeSN(writer(), s.data(), (int)s.size()); }

void outf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  out(vformat(fmt, ap));
  va_end(ap);
}

// Inside a sourced file the message is preceded by the file name and line of the innermost one.
// The message goes to the same stream as ordinary output.
void err(const char* fmt, ...) {
  if (!g_sourced.empty())
    outf("%s:%d: Error in sourced command file:\n", g_sourced.back().name.c_str(), g_sourced.back().lines);
  va_list ap;
  va_start(ap, fmt);
  out(vformat(fmt, ap));
  va_end(ap);
}

void flush() {
  // What the program wrote comes before what the debugger writes.
  if (runtime_out && runtime_out != writer()) bw_flush(runtime_out);
  bw_flush(writer());
  // The C library buffers stdout separately from the writers, so it needs its own flush.
  std::fflush(stdout);
}

// ---- Commands -----------------------------------------------------------------

namespace {


// Shared by break, tbreak and until, with disposition 0, 1 and 2, which "info breakpoints" shows
// as keep, del and until. The forms are no argument, "if cond", a location, and a location
// followed by "if cond". The condition is taken with rest, so its quotes and spacing reach the
// expression compiler unchanged.
Result setBreak(int argc, Args argv, int disposition) {
  const std::string* where = nullptr;
  std::string condText;
  if (argc >= 2 && argv[1] == "if") {
    condText = rest(2);
  } else if (argc >= 2) {
    where = &argv[1];
    if (argc >= 3) {
      if (argv[2] != "if") {
        err("Junk at end of arguments, unexpected `%s'.\n", argv[2].c_str());
        return R_STAY;
      }
      condText = rest(3);
    }
  }
  Location loc;
  if (!resolveLocation(where, false, loc)) return R_STAY;
  if (!loc.function) {
    err("No line %d in file %s.\n", loc.line, loc.module && loc.module->name ? loc.module->name->chars : "");
    return R_STAY;
  }
  // Looked up before the new breakpoint is created, which would otherwise match itself. A
  // duplicate is allowed and only leads to a note; the last match supplies the number shown.
  Breakpoint* existing = nullptr;
  for (Breakpoint* b : st.all)
    if (b->kind != 2 && b->function == loc.function && b->line == loc.line) existing = b;
  if (!loc.module || !shownModule(loc.module->name->chars) || functionAtLine(loc.module, loc.line) == nullptr) {
    err("*** Junk 2 at end of arguments.\n");
    return R_STAY;
  }
  Breakpoint* b = newBreakpoint(1, loc.function, loc.line);
  if (!plant(b, loc.line)) {
    // Undoes newBreakpoint by hand: the number is given back and the last entries of st.all and
    // st.disabled are removed. Both vectors must shrink together.
    st.bpCounter--;
    st.all.pop_back();
    st.disabled.pop_back();
    delete b;
    err("*** Junk 2 at end of arguments.\n");
    return R_STAY;
  }
  b->disposition = disposition;
  enableBreakpoint(b, true);
  if (!condText.empty()) {
    // The condition is compiled in the scope of the function that holds the breakpoint, not the
    // selected frame, because that is where it will be evaluated.
    b->cond = qdb_compileExpr('e', condText.c_str(), loc.function, loc.function->module);
    if (!b->cond) {
      int n = b->number;
      deleteBreakpoint(b);
      // The number is reused only if it is still the latest one handed out, so numbers of other
      // breakpoints never repeat.
      if (n == st.bpCounter) st.bpCounter--;
      exprError();
      return R_STAY;
    }
  }
  if (disposition == 2) {
    // Remembers the temporary breakpoint so that readAndRun can delete it again when the program
    // cannot be resumed.
    st.untilPending = b->number;
    return R_UNTIL;
  }
  if (existing) outf("Note Breakpoint %d also set at pc 0x00000000.\n", existing->number);
  outf("Breakpoint %d at 0x00000000: file %s.4gl, line %d.\n", b->number, loc.function->module->name->chars, b->line);
  return R_STAY;
}

Result cmdBreak(int argc, Args argv) { return setBreak(argc, argv, 0); }
Result cmdTbreak(int argc, Args argv) { return setBreak(argc, argv, 1); }

Result cmdBacktrace(int, Args) {
  if (!qdb_stackFrame) {
    err("No stack.\n");
    return R_STAY;
  }
  int i = 0;
  // Walks from the innermost frame, numbered 0, out through the callers, whichever frame is
  // selected.
  for (VmStackFrame* f = vm_stackFrame; f; f = f->previous) printFrame(f, i++);
  return R_STAY;
}

Result cmdContinue(int, Args) { return R_CONTINUE; }

Result cmdClear(int argc, Args argv) {
  Location loc;
  if (!resolveLocation(argc >= 2 ? &argv[1] : nullptr, false, loc)) return R_STAY;
  bool any = false;
  // Works on a copy of the list, so deleting breakpoints cannot disturb the iteration. All
  // breakpoints on the line go, not just the first; watchpoints are passed over.
  std::vector<Breakpoint*> list = st.all;
  for (Breakpoint* b : list)
    if (b->kind != 2 && b->function == loc.function && b->line == loc.line) {
      outf("Deleted breakpoint %d\n", b->number);
      deleteBreakpoint(b);
      any = true;
    }
  if (!any) err("No breakpoint at %s\n", argc >= 2 ? argv[1].c_str() : "this line");
  return R_STAY;
}

// Turns a command word into a breakpoint, or prints the reason and returns null, so callers simply
// stop on null without a message of their own.
Breakpoint* breakpointArg(const std::string& w) {
  if (!isNumber(w) || std::atoi(w.c_str()) < 1) {
    err("warning: bad breakpoint number at or near '%s'\n", w.c_str());
    return nullptr;
  }
  Breakpoint* b = findBreakpoint(std::atoi(w.c_str()));
  if (!b) err("No breakpoint number %d\n", std::atoi(w.c_str()));
  return b;
}

Result cmdDelete(int argc, Args argv) {
  if (argc != 2) return R_STAY;
  if (Breakpoint* b = breakpointArg(argv[1])) deleteBreakpoint(b);
  return R_STAY;
}
Result cmdEnable(int argc, Args argv) {
  if (argc != 2) return R_STAY;
  if (Breakpoint* b = breakpointArg(argv[1])) enableBreakpoint(b, true);
  return R_STAY;
}
Result cmdDisable(int argc, Args argv) {
  if (argc != 2) return R_STAY;
  if (Breakpoint* b = breakpointArg(argv[1])) enableBreakpoint(b, false);
  return R_STAY;
}

Result cmdDetach(int, Args) {
  qdb_detach();
  return R_DETACH;
}

// Makes the frame the context for later commands and shows it. With annotation on, the position
// goes out as an annotation line instead of source text.
void selectFrame(VmStackFrame* f) {
  qdb_stackFrame = f;
  printFrame(f, frameIndex(f));
  if (st.annotate)
    annotationLine(f->function->module, frameLine(f));
  else
    showCurrentLine(f);
}

Result cmdFrame(int argc, Args argv) {
  if (!qdb_stackFrame) {
    err("No stack.\n");
    return R_STAY;
  }
  int n = frameIndex(qdb_stackFrame);
  if (argc >= 2) n = std::max(0, std::atoi(argv[1].c_str()));
  selectFrame(frameAt(n));
  return R_STAY;
}
Result cmdUp(int, Args) {
  if (!qdb_stackFrame) {
    err("No stack.\n");
    return R_STAY;
  }
  if (!qdb_stackFrame->previous) {
    err("Initial frame selected; you cannot go up.\n");
    return R_STAY;
  }
  selectFrame(qdb_stackFrame->previous);
  return R_STAY;
}
Result cmdDown(int, Args) {
  if (!qdb_stackFrame) {
    err("No stack.\n");
    return R_STAY;
  }
  if (qdb_stackFrame == vm_stackFrame) {
    err("Bottom (i.e., innermost) frame selected; you cannot go down.\n");
    return R_STAY;
  }
  // Frames link only towards their callers through previous, so moving inwards goes by index. The
  // test above keeps the index from falling below that of the innermost frame.
  selectFrame(frameAt(frameIndex(qdb_stackFrame) - 1));
  return R_STAY;
}

Result cmdEcho(int, Args) {
  // Works on the raw text, so quotes and inner spaces are printed as typed, and no newline is
  // added. Only \n and \t are translated; \q stays \q, and a lone backslash at the end is dropped.
  std::string text = rest(1), r;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\\') {
      r += text[i];
      continue;
    }
    if (i + 1 >= text.size()) break;
    char c = text[++i];
    if (c == 'n')
      r += '\n';
    else if (c == 't')
      r += '\t';
    else {
      r += '\\';
      r += c;
    }
  }
  out(r);
  return R_STAY;
}

Result cmdFile(int, Args) { return R_STAY; }

Result cmdFinish(int, Args) {
  if (!qdb_stackFrame) return R_FINISH;
  if (st.confirm) {
    out("Run till exit ");
    printFrame(qdb_stackFrame, -1);
  }
  // Forgets the last step position, so that the stop after the return is not compared with a line
  // stepped to earlier.
  st.lastStepFrame = nullptr;
  st.lastStepLine = 0;
  st.lastStepSerial = -1;
  // Marks the selected frame, which need not be the innermost one, so "up" followed by "finish"
  // runs until that caller returns.
  qdb_stackFrame->returnNotify = 1;
  return R_FINISH;
}

Result cmdHelp(int argc, Args argv);
Result cmdInfo(int argc, Args argv);
Result cmdSet(int argc, Args argv);

Result cmdIgnore(int argc, Args argv) {
  if (argc < 3) {
    err("Second argument (specified ignore-count) is missing.\n");
    return R_STAY;
  }
  Breakpoint* b = breakpointArg(argv[1]);
  if (!b) return R_STAY;
  if (!isNumber(argv[2])) {
    err("Invalid number \"%s\"\n", argv[2].c_str());
    return R_STAY;
  }
  int n = std::atoi(argv[2].c_str());
  if (n <= 0) {
    outf("Will stop next time breakpoint %d is reached.\n", b->number);
  } else {
    b->ignore = n;
    outf("Will ignore next %d crossings of breakpoint %d.\n", n, b->number);
  }
  return R_STAY;
}

Result cmdList(int argc, Args argv) {
  int line;
  Module* m;
  if (argc >= 2) {
    Location loc;
    if (!resolveLocation(&argv[1], true, loc)) return R_STAY;
    line = loc.line;
    m = loc.module;
  } else if (st.listModule) {
    line = st.listLine + 6;
    m = st.listModule;
  } else {
    Location loc;
    resolveLocation(nullptr, true, loc);
    line = loc.line;
    m = loc.module;
  }
  if (!m || vm_openSource(m) != 0 || m->sourceLineC <= 0) return R_STAY;
  int first = line - 5 < 1 ? 1 : line - 5;
  int last = line - 5 < 1 ? 10 : line + 4;
  if (m->sourceLineC < first) {
    err("Line number %d out of range;%s.4gl has %d lines\n", first, m->name->chars, m->sourceLineC);
    return R_STAY;
  }
  int shown = first - 1;
  for (int i = first; i <= last && i <= m->sourceLineC && m->sourceLines[i]; i++) {
    const char* text = m->sourceLines[i];
    const char* end = std::strchr(text, '\n');
    std::string s = end ? std::string(text, (size_t)(end - text)) : std::string(text);
    if (!s.empty() && s.back() == '\r') s.pop_back();
    outf("%d\t%s\n", i, s.c_str());
    shown = i;
  }
  st.listLine = shown < first ? last : last;
  st.listModule = m;
  return R_STAY;
}

// Sets up the step but does not start it: R_STEP makes readAndRun switch on single stepping. A
// count of 0 is taken as 1, and a negative one is ignored without a message.
Result stepping(int argc, Args argv, bool into) {
  qdb_stepInto = into ? 1 : 0;
  int count = 1;
  if (argc >= 2) {
    if (!isNumber(argv[1])) {
      err("Invalid number \"%s\"\n", argv[1].c_str());
      return R_STAY;
    }
    count = std::atoi(argv[1].c_str());
    if (count < 0) return R_STAY;
    if (count == 0) count = 1;
  }
  st.stepCount = count;
  return R_STEP;
}
Result cmdNext(int argc, Args argv) { return stepping(argc, argv, false); }
Result cmdStep(int argc, Args argv) { return stepping(argc, argv, true); }

Result cmdQuit(int, Args) {
  deleteAllBreakpoints();
  st.displays.clear();
  // The flag stays set after the command returns, so readAndRun also leaves its loop on a later
  // R_STAY.
  st.quit = true;
  return R_QUIT;
}

// Opens the program's standard output on a file (appending); no shell.
bool redirect(const std::string& file) {
  // Opened before anything is changed, so a file that cannot be opened leaves the current output
  // in place.
  BufferedWriter* w = bw_fopen(file.c_str(), "a");
  if (!w) {
    err("%s: %s\n", file.c_str(), std::strerror(errno));
    return false;
  }
  flush();
  // The debugger keeps the process's standard streams (with what the reader
  // has already buffered); a file set before is closed.
  if (!g_out) g_out = runtime_out ? runtime_out : bw_stdout();
  if (!g_in) g_in = runtime_in ? runtime_in : br_stdin();
  if (runtime_out && runtime_out != g_out) BufferedWriter_free(runtime_out);
  runtime_out = w;
  ui_setTty(file.c_str());
  st.redirected = true;
  return true;
}

Result cmdRun(int argc, Args argv) {
  std::vector<char*> args;
  int i = 1;
  for (; i < argc && argv[i] != "<" && argv[i] != ">"; i++) args.push_back(const_cast<char*>(argv[i].c_str()));
  // Called only when words were given, so a plain "run" leaves the program's arguments as they
  // were.
  if (!args.empty()) runtime_setProgramArgs((int)args.size(), args.data(), 0);
  if (i + 1 < argc) redirect(argv[i + 1]);
  return R_RUN;
}

Result cmdTty(int argc, Args argv) {
  if (argc >= 2) redirect(argv[1]);
  return R_STAY;
}

Result cmdSignal(int argc, Args argv) {
  if (argc != 2) return R_STAY;
  if (argv[1] == "SIGINT") {
    qdb_sigint = 1;
    return R_SIGINT;
  }
  if (argv[1] == "SIGQUIT") return R_SIGQUIT;
  return R_STAY;
}

Result cmdSource(int argc, Args argv) {
  if (argc < 2) {
    err("source command requires file name of file to source.\n");
    return R_STAY;
  }
  // Refuses a file that is still being read, which would otherwise source itself without end.
  // Names are compared as typed.
  for (const SourcedFile& s : g_sourced)
    if (s.name == argv[1]) {
      err("source command file recursion: %s\n", argv[1].c_str());
      return R_STAY;
    }
  BufferedReader* r = br_fopen(argv[1].c_str());
  if (!r) {
    err("%s: %s\n", argv[1].c_str(), std::strerror(errno));
    return R_STAY;
  }
  // Only queues the file. Its commands run when readAndRun asks readLine for the next line, before
  // the rest of an outer file or the user's input.
  g_sourced.push_back({r, argv[1], 0});
  return R_STAY;
}

Result cmdUntil(int argc, Args argv) {
  // Without a location this is a "next" of one line; passing a count of 1 word keeps stepping from
  // looking for a number.
  if (argc < 2) return stepping(1, argv, false);
  return setBreak(argc, argv, 2);
}

Result cmdWatch(int argc, Args argv) {
  if (argc < 2) {
    err("Argument required (expression to compute).\n");
    return R_STAY;
  }
  std::string text = rest(1), condText;
  if (argc > 2) {
    // Splits at the first " if ". For "total if n > 3" the position is 5, giving the expression
    // "total" and the condition "n > 3". An expression with spaces but no " if " is refused, so "a
    // + b" must be written "a+b".
    size_t at = text.find(" if ");
    if (at == std::string::npos) {
      err("Junk at end of arguments, unexpected `%s'.\n", argv[2].c_str());
      return R_STAY;
    }
    condText = text.substr(at + 4);
    text = trimRight(text.substr(0, at));
  }
  QdbExpr* e = qdb_compileExpr('e', text.c_str(), contextFunction(), contextModule());
  if (!e) {
    exprError();
    return R_STAY;
  }
  // Evaluated once now to see what the expression yields: only a result that watchable accepts can
  // be watched. The value is on the program's stack and must be popped on both outcomes, or the
  // program would resume with an extra entry.
  int status = qdb_evalExpr(e);
  if (status != 0) {
    evalError(status);
    qdb_freeExpr(e);
    return R_STAY;
  }
  bool ok = watchable(mystack_top->field);
  qbx_pop();
  if (!ok) {
    err("Expression is too complex to create a watchpoint.\n");
    qdb_freeExpr(e);
    return R_STAY;
  }
  // A watchpoint is a breakpoint of kind 2 with no line. The breakpoint holds the compiled
  // expression from here on, so the error path below frees nothing itself.
  Breakpoint* b = newBreakpoint(2, contextFunction(), 0);
  b->expr = e;
  enableBreakpoint(b, true);
  // A watched value can change on any line, so the machine has to trace while a watchpoint exists.
  vm_setTrace(1);
  if (!condText.empty()) {
    b->cond = qdb_compileExpr('e', condText.c_str(), contextFunction(), contextModule());
    if (!b->cond) {
      int n = b->number;
      deleteBreakpoint(b);
      if (n == st.bpCounter) st.bpCounter--;
      exprError();
      return R_STAY;
    }
  }
  outf("Watchpoint %d: %s\n", b->number, e->text.c_str());
  return R_STAY;
}


// The order matters, because lookup gives a single letter to the first row that starts with it.
// Moving a row or inserting one can change what a one-letter command does.
const Command kCommands[] = {
    {"break", cmdBreak, "Set breakpoint at specified line or function."},
    {"tbreak", cmdTbreak, "Set a temporary breakpoint."},
    {"backtrace", cmdBacktrace, "Print backtrace of all stack frames."},
    {"bt", cmdBacktrace, "Print backtrace of all stack frames."},
    {"continue", cmdContinue, "Continue program being debugged."},
    {"call", cmdCall, "Call a function in the program."},
    {"clear", cmdClear, "Clear breakpoint at specified line or function."},
    {"delete", cmdDelete, "Delete some breakpoints or auto-display expressions."},
    {"detach", cmdDetach, "Detach a process or file previously attached."},
    {"display", cmdDisplay, "Print value of expression EXP each time the program stops."},
    {"disable", cmdDisable, "Disable some breakpoints."},
    {"dis", cmdDisable, nullptr},
    {"down", cmdDown, "Select and print FUNCTION called by this one."},
    {"enable", cmdEnable, "Enable some breakpoints."},
    {"echo", cmdEcho, "Print a constant string."},
    {"file", cmdFile, "Use FILE as program to be debugged."},
    {"finish", cmdFinish, "Execute until selected stack frame returns."},
    {"frame", cmdFrame, "Select and print a stack frame."},
    {"help", cmdHelp, "Print list of commands."},
    {"info", cmdInfo, "Generic command for showing things about the program being debugged."},
    {"ignore", cmdIgnore, "Set ignore-count of breakpoint number N to COUNT."},
    {"list", cmdList, "List specified function or line."},
    {"next", cmdNext, "Step program, proceeding through subroutine calls."},
    {"output", cmdOutput, "Like \"print\" but don't put in value history and don't print newline."},
    {"print", cmdPrint, "Print value of expression EXP."},
    {"ptype", cmdPtype, "Print definition type of expression EXP."},
    {"whatis", cmdWhatis, "Print data type of expression EXP."},
    {"quit", cmdQuit, "Exit qbxdb."},
    {"run", cmdRun, "Start debugged program."},
    {"step", cmdStep, "Step program until it reaches a different source line."},
    {"set", cmdSet, "Evaluate expression EXP and assign result to variable VAR."},
    {"signal", cmdSignal, "Continue program giving it signal specified by the argument."},
    {"source", cmdSource, "Read commands from a file named FILE."},
    {"tty", cmdTty, "Set terminal for future runs of program being debugged."},
    {"until", cmdUntil,
     "Execute until the program reaches a source line greater than the current or a specified line or address or "
     "function (same args as break command)."},
    {"undisplay", cmdUndisplay, "Cancel some expressions to be displayed when program stops."},
    {"up", cmdUp, "Select and print FUNCTION that called this one."},
    {"watch", cmdWatch, "Set a watchpoint for an expression."},
    {"where", cmdBacktrace, "Print backtrace of all stack frames."},
};

Result infoBreakpoints(int, Args) {
  if (st.all.empty()) {
    out("No breakpoints or watchpoints.\n");
    return R_STAY;
  }
  out("Num Type           Disp Enb Address    What\n");
  // Indexed by the disposition that setBreak stores, so a new disposition needs a name here as
  // well.
  static const char* const disp[] = {"keep", "del", "until"};
  for (Breakpoint* b : st.all) {
    outf("%-3d %-14s %-4s %-3s ", b->number, b->kind == 2 ? "watchpoint" : "breakpoint", disp[b->disposition],
         b->enabled ? "y" : "n");
    if (b->kind == 2)
      outf("          %s\n", b->expr->text.c_str());
    else
      outf("0x00000000 in %s at %s.4gl:%d\n", qualifiedName(b->function).c_str(), b->function->module->name->chars,
           b->line);
    if (b->cond) outf("\tstop only if %s\n", b->cond->text.c_str());
    if (b->hits) outf("\tbreakpoint already hit %d time\n", b->hits);
    if (b->ignore) outf("\tignore next %d hits\n", b->ignore);
  }
  return R_STAY;
}

Result infoDisplay(int, Args) {
  if (st.displays.empty()) {
    out("There are no auto-display expressions now.\n");
    return R_STAY;
  }
  out("Auto-display expressions now in effect:\n");
  out("Num Enb Expression\n");
  int line = frameLine(qdb_stackFrame);
  for (const AutoDisplay& d : st.displays) {
    outf("%d:   %s  %s", d.number, "y", d.text.c_str());
    if (!displayInScope(d, line)) out(" (cannot be evaluated in the current context)");
    out("\n");
  }
  return R_STAY;
}

Result infoFiles(int, Args) {
  outf("Symbols from \"%s\".\n", st.mainModule && st.mainModule->name ? st.mainModule->name->chars : "");
  return R_STAY;
}

Result infoFunctions(int argc, Args argv) {
  const char* pattern = argc >= 3 ? argv[2].c_str() : nullptr;
  for (Module* m = vm_program.modules; m; m = m->next) {
    if (!moduleShown(m)) continue;
    for (QbxFunction* f = m->functions; f; f = f->next) {
      // Leaves out functions without line numbers, which cannot be resolved as a location either,
      // and names that begin with '<'. The pattern is matched against the qualified name.
      if (!f->functionI || !f->functionI->lineNumberTable || f->name[0] == '<') continue;
      std::string q = qualifiedName(f);
      if (pattern && !mystrmatches(pattern, q.c_str(), '\\')) continue;
      outf("%s ()\n", q.c_str());
    }
  }
  return R_STAY;
}

Result infoLine(int argc, Args argv) {
  Location loc;
  if (!resolveLocation(argc >= 3 ? &argv[2] : nullptr, true, loc)) return R_STAY;
  const char* mod = loc.module && loc.module->name ? loc.module->name->chars : "";
  outf("Line %d of \"%s.4gl\" starts at address 0x0 <main+0>\n", loc.line, mod);
  out("   and ends at 0x0 <main+1>.\n");
  if (st.annotate) annotationLine(loc.module, loc.line);
  return R_STAY;
}


Result infoProgram(int, Args) {
  // Reasons 0 and 5 mean that there is no running program to describe; 1 to 4 select the messages
  // below.
  if (st.stopReason == 0 || st.stopReason == 5) {
    out("The program being debugged is not being run.\n");
    return R_STAY;
  }
  out("Program stopped at ...\n");
  switch (st.stopReason) {
    case 1: outf("It stopped after runtime error %d.\n", st.errorNumber); break;
    case 2: outf("It stopped at breakpoint %d.\n", st.stopBreakpoint); break;
    case 3: out("It stopped after being stepped.\n"); break;
    case 4: out("It stopped with signal SIGINT, Interrupt.\n"); break;
    default: break;
  }
  return R_STAY;
}

Result infoSources(int, Args) {
  out("Source files for which symbols have been read in:\n\n");
  bool first = true;
  for (Module* m = vm_program.modules; m; m = m->next) {
    if (!moduleShown(m) || !m->buildNo) continue;
    outf("%s%s.4gl", first ? "" : ", ", m->name->chars);
    first = false;
  }
  out("\n");
  return R_STAY;
}

const Command kInfo[] = {
    {"breakpoints", infoBreakpoints, "Status of user-settable breakpoints"},
    {"display", infoDisplay, "Expressions to display when program stops, with code numbers"},
    {"files", infoFiles, "Names of targets and files being debugged"},
    {"functions", infoFunctions, "All function names, or those matching REGEXP"},
    {"line", infoLine, "Core addresses of the code for a source line"},
    {"locals", infoLocals, "Local variables of current stack frame"},
    {"program", infoProgram, "Execution status of the program"},
    {"sources", infoSources, "Source files in the program"},
    {"variables", infoVariables, "All global and static variable names"},
};

// Used only to print help. cmdSet compares the full words itself, so an abbreviation that works in
// "help set" is not accepted by "set", and a new setting must be added in both places.
const Command kSet[] = {
    {"variable", nullptr, "Evaluate expression EXP and assign result to variable VAR"},
    {"prompt", nullptr, "Set qbxdb's prompt"},
    {"environment", nullptr, "Set environment variable value"},
    {"annotate", nullptr, "Set annotation_level"},
    {"verbose", nullptr, "Set verbosity"},
    {"confirm", nullptr, "Set whether to confirm potentially dangerous operations"},
    {"print", nullptr, "set print elements <number-of-elements> -- Set limit on array elements to print."},
};

Result cmdInfo(int argc, Args argv) {
  if (argc < 2) return R_STAY;
  const Command* c = lookup(kInfo, argv[1], "info");
  // The handler gets the whole command line, so its own arguments begin at argv[2].
  return c ? c->handler(argc, argv) : R_STAY;
}

template <size_t N>
void helpTable(const Command (&table)[N], const char* prefix) {
  outf("List of %scommands\n", *prefix ? (std::string(prefix) + " ").c_str() : "");
  for (const Command& c : table)
    if (c.help) outf("%s%s%s -- %s\n", prefix, *prefix ? " " : "", c.name, c.help);
}

Result cmdHelp(int argc, Args argv) {
  if (argc < 2) {
    helpTable(kCommands, "");
    return R_STAY;
  }
  const Command* c = lookup(kCommands, argv[1], "");
  if (!c) return R_STAY;
  // For the two commands with subcommands, help goes one level down: alone it lists the table, and
  // with a further word it looks that word up by prefix.
  if (c->handler == cmdInfo || c->handler == cmdSet) {
    bool info = c->handler == cmdInfo;
    if (argc < 3) {
      if (info)
        helpTable(kInfo, "info");
      else
        helpTable(kSet, "set");
      return R_STAY;
    }
    const Command* s = info ? lookup(kInfo, argv[2], "info") : lookup(kSet, argv[2], "set");
    if (s) outf("%s\n", s->help);
    return R_STAY;
  }
  outf("%s\n", c->help);
  return R_STAY;
}


Result cmdSet(int argc, Args argv) {
  if (argc < 2) {
    err("Argument required.\n");
    return R_STAY;
  }
  const std::string& sub = argv[1];
  if (sub == "variable") return setVariable(argc, argv, 2);
  if (sub == "prompt") {
    // Takes the raw text and drops the six letters of "prompt" and the blanks after them, so
    // spaces inside the prompt and at the end of a typed line survive. With nothing left the
    // prompt is empty, and readLine then prints none.
    std::string p = rest(1).substr(6);
    size_t k = p.find_first_not_of(" \t");
    p = k == std::string::npos ? "" : p.substr(k);
    // This one prompt gets a newline, so that a front end reading line by line receives it as a
    // complete line.
    st.prompt = p == "(qbxgui)" ? "(qbxgui)\n" : p;
    return R_STAY;
  }
  if (sub == "environment") {
    if (argc >= 4) setenv(argv[2].c_str(), argv[3].c_str(), 1);
    return R_STAY;
  }
  if (sub == "annotate") {
    if (argc == 3 && isNumber(argv[2])) {
      st.annotate = std::atoi(argv[2].c_str());
      if (st.annotate && qdb_stackFrame) annotationLine(qdb_stackFrame->function->module, frameLine(qdb_stackFrame));
    }
    return R_STAY;
  }
  if (sub == "verbose" || sub == "confirm") {
    // Anything but "off" switches the setting on.
    if (argc == 3) (sub == "verbose" ? st.verbose : st.confirm) = argv[2] == "off" ? 0 : 1;
    return R_STAY;
  }
  if (sub == "print") {
    if (argc < 3) {
      err("\"set print\" must be followed by the name of a print subcommand.\n");
      return R_STAY;
    }
    if (argv[2] != "elements") {
      err("Undefined set print command: \"%s\".  Try \"help set print\".\n", argv[2].c_str());
      return R_STAY;
    }
    if (argc != 4) {
      err("Argument required (integer to set it to.).\n");
      return R_STAY;
    }
    if (!isNumber(argv[3])) {
      err("Invalid number \"%s\"\n", argv[3].c_str());
      return R_STAY;
    }
    int n = std::atoi(argv[3].c_str());
    if (n < 0) {
      err("integer %d out of range\n", n);
      return R_STAY;
    }
    st.printElements = n;
    return R_STAY;
  }
  err("No symbol \"%s\" in current context.\n", sub.c_str());
  return R_STAY;
}

}  // namespace

std::string restOfLine(size_t n) { return rest(n); }

Result execute(const std::string& line) {
  split(line);
  if (g_words.empty()) return R_STAY;
  const Command* c = lookup(kCommands, g_words[0], "");
  if (!c) return R_STAY;
  // The handler works on its own copy, so its arguments stay valid if g_words is refilled or
  // cleared while it runs. The raw line is not copied: rest always refers to the latest split.
  std::vector<std::string> words = g_words;
  return c->handler((int)words.size(), words);
}

// Reads and runs commands until one resumes the program or ends debugging.
Result readAndRun(bool ending) {
  for (;;) {
    if (!st.redirected) ui_setLineMode();
    std::string line = readLine();
    if (line.empty()) line = g_lastLine;
    // Comment lines are remembered too, so an empty line after one does nothing. A line of blanks
    // is not empty: it replaces the remembered command and runs nothing.
    g_lastLine = line;
    if (line.empty() || line[0] == '#') continue;
    Result r = execute(line);
    switch (r) {
      case R_STAY:
        // A command that merely stays can still leave quit or restart set, and then the caller
        // must get control instead of another prompt.
        if (st.quit || st.restart) return r;
        continue;
      case R_STEP:
      case R_CONTINUE:
      case R_FINISH:
      case R_UNTIL:
      case R_SIGINT:
      case R_SIGQUIT:
        // Resuming needs a live program. The command has already done its own part by now, so a
        // breakpoint planted by "until" is removed here, or it would remain with nothing waiting
        // for it.
        if (ending || !vm_stackFrame) {
          err("The program is not being run.\n");
          if (r == R_UNTIL && st.untilPending) {
            if (Breakpoint* b = findBreakpoint(st.untilPending)) deleteBreakpoint(b);
            st.untilPending = 0;
          }
          continue;
        }
        if (r == R_STEP) {
          vm_setSingleStep(1);
        } else {
          // The signal is passed on to the handler saved in st, which runs before the program
          // resumes.
          if (r == R_SIGINT && st.savedSigint) st.savedSigint();
          if (r == R_SIGQUIT && st.savedSigquit) st.savedSigquit();
          if (st.confirm && (r == R_CONTINUE || r == R_SIGINT || r == R_SIGQUIT)) out("Continuing.\n");
          vm_setSingleStep(0);
        }
        flush();
        return r;
      case R_QUIT:
        vm_setStop(1);
        // Flushed before releaseRemote, while the client's stream is still there to receive the
        // last output.
        flush();
        releaseRemote();
        return r;
      case R_DETACH:
        flush();
        return r;
      case R_RUN:
        vm_setStop(1);
        vm_setSingleStep(0);
        qdb_stepInto = 0;
        // Clears what belongs to the old run: the stepping mode, the step count and the last
        // reported position. Otherwise the first stop of the new run could be compared with a
        // frame that no longer exists.
        st.lastReportFrame = nullptr;
        st.lastReportSerial = -1;
        st.stepCount = 1;
        st.restart = true;
        flush();
        return r;
    }
  }
}

}  // namespace qdb
