// Line-mode debugger core: the run loop, the hooks through which the
// interpreter hands over control, breakpoints and watchpoints, frames and the
// stop report, program exit and fatal errors under the debugger.
//
// Line breakpoints are planted into the p-code as the breakpoint opcode, so a
// program with breakpoints only in code it never reaches runs at full speed;
// watchpoints need the trace bit and are tested at every source line.
#include "qdb.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GuiLayer.h"
#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myIo.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "myRuntime.h"
#include "myStack.h"
#include "myStringBuffer.h"
#include "qbxsql.h"
#include "vm.h"
#include "vm_exception.h"
#include "vm_interp.h"
#include "vm_opcodes.h"
#include "vm_pending.h"

extern "C" {
// Stops a running p-code program and hands control to the command line. qdb_debug drives the runs:
// it opens the command loop before the first one, interprets main, then resets the program and
// starts it again until the user quits or detaches. During a run the interpreter calls the entry,
// breakpoint and step hooks, which test the enabled breakpoints through runChecks and enter
// commandLoop with a reason code on a stop. The functions share the single State st and the
// exported flags; st.quit and st.restart carry the wish to end or rerun from the command loop back
// to the run loop.
int qdb_isEnabled = 0;
int qdb_initialized = 0;
int qdb_attached = 0;
int qdb_inDebugger = 0;
int qdb_stepInto = 0;
int qdb_sigint = 0;
VmStackFrame* qdb_stackFrame = nullptr;
}

namespace qdb {

State st;

namespace {

// Non-zero while qdb_vm_interrupt is at work, so that an interrupt arriving from code run inside
// its command loop does not open a second one.
int g_interruptDepth = 0;

// The debugger's hook for SIGINT and SIGQUIT: the program stops at its next
// instruction; inside the command loop the signal only interrupts the read.
void interruptHook() {
  if (!qdb_inDebugger) vm_setInterrupted(1);
}

// Reads a little-endian 16-bit number byte by byte, so p needs no alignment: the bytes 0x2A 0x01
// give 42 + 256 = 298.
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// The body's count of enabled function-entry breakpoints, read by the interpreter at every entry.
void addEntryCount(QbxFunction* f, int delta) {
  // The reserved word holds the count itself in a pointer-sized slot and must not be dereferenced:
  // a null word plus one enabled breakpoint reads as 1.
  void*& word = f->functionI->vmReserved[0];
  word = reinterpret_cast<void*>(reinterpret_cast<intptr_t>(word) + delta);
}

// Must run only while qdb_initialized is 0. A second call would save interruptHook as the previous
// signal handler, and qdb_detach or qdb_reset would then put the hook back instead of the
// runtime's handler.
void enableDebugging(bool remote) {
  st.trace = std::getenv("QBXDBDEBUG") != nullptr;
  qdb_initialized = 1;
  if (remote) startRemote();
  qdb_isEnabled = 1;
  QBX_ASSERT(st.mainFunction != NULL);
  QBX_ASSERT(st.mainModule != NULL);
  vm_loadDeep();
  st.savedSigint = runtime_sigintHandler;
  st.savedSigquit = runtime_sigquitHandler;
  runtime_sigintHandler = interruptHook;
  runtime_sigquitHandler = interruptHook;
  st.prompt = "(qbxdb) ";
  st.confirm = 1;
  st.verbose = 1;
}

// Fresh globals, module variables and persistent locals for another run.
void resetProgram() {
  vm_setStop(0);
  vm_freshProgram();
  // Breakpoints stay planted and enabled for the next run; only the hit counts start over.
  // Watchpoints drop their old value, since a value from the finished run would make the fresh
  // variables look changed at the first check.
  for (Breakpoint* b : st.all) {
    b->hits = 0;
    if (b->kind == 2) resetWatchpoint(b);
  }
  vm_resetRuntime();
  vm_exitStatus = 0;
  st.restart = false;
}

// The serial is compared besides the pointer because a later call may get a frame at the same
// address.
bool sameFrame(VmStackFrame* f, VmStackFrame* g, int gSerial) { return f && f == g && f->serial == gSerial; }

// Runs the condition of a breakpoint: true when there is none or it holds.
bool conditionHolds(Breakpoint* b) {
  if (!b->cond) return true;
  // A condition that cannot be evaluated counts as not holding. On success the result lies on the
  // value stack and has to be popped here.
  if (qdb_evalExpr(b->cond) != 0) return false;
  int v = field_is_true(mystack_top->field);
  qbx_pop();
  return v == 1;
}

void takeOldValue(Breakpoint* b) {
  if (b->oldValue) freeValue(b->oldValue);
  b->oldValue = nullptr;
  // After a failed evaluation oldValue stays null, and testWatchpoint takes the first value it can
  // read as the starting point without reporting a change.
  if (qdb_evalExpr(b->expr) != 0) return;
  b->oldValue = copyValue(mystack_top->field);
  qbx_pop();
}

bool testBreakpoint(Breakpoint* b, bool& stop) {
  // The condition is tested before the ignore count, so a pass on which it fails uses up nothing.
  // With ignore at 2, the first two passes that meet the condition are skipped and not counted as
  // hits; the third one stops.
  if (!conditionHolds(b)) return false;
  if (b->ignore > 0) {
    b->ignore--;
    return false;
  }
  b->hits++;
  // Several breakpoints may hit at the same place: each one counts its hit, but only the first is
  // announced and kept as st.stopBreakpoint.
  if (!stop) {
    st.stopBreakpoint = b->number;
    if (b->disposition == 0) outf("Breakpoint %d, ", b->number);
    stop = true;
  }
  return true;
}

void testWatchpoint(Breakpoint* b, bool& stop) {
  VmStackFrame* inner = vm_stackFrame;
  // An expression with a scope is tested only while that function is the innermost frame. On the
  // first check in another activation the current value is just recorded, because comparing it
  // with the value of an earlier call would report a change that never happened.
  if (b->expr->scope) {
    if (!inner || inner->function != b->expr->scope) return;
    if (b->frameMark != inner->serial) {
      takeOldValue(b);
      b->frameMark = inner->serial;
      return;
    }
  }
  if (qdb_evalExpr(b->expr) != 0) return;
  Field* now = mystack_top->field;
  if (!b->oldValue) {
    b->oldValue = copyValue(now);
    qbx_pop();
    return;
  }
  if (sameValue(b->oldValue, now)) {
    qbx_pop();
    return;
  }
  bool report = conditionHolds(b);
  if (report && b->ignore > 0) {
    b->ignore--;
    report = false;
  }
  if (report) {
    b->hits++;
    outf("Watchpoint %d: %s\n", b->number, b->expr->text.c_str());
    out("\n");
    printValue("Old value", b->oldValue, 0);
    out("\n");
    printValue("New value", now, 0);
    out("\n");
    if (!stop) st.stopBreakpoint = b->number;
    stop = true;
  }
  // The new value is copied before the pop, as it belongs to the stack entry. It replaces the old
  // one even when the condition or the ignore count kept the change silent, so the next comparison
  // is with the latest value.
  Field* copy = copyValue(now);
  qbx_pop();
  freeValue(b->oldValue);
  b->oldValue = copy;
}

// The breakpoint checks of the hooks; ip is null at a function's entry.
bool runChecks(const uint8_t* ip) {
  if (vm_stackFrame) vm_stackFrame->position = ip;
  qdb_stackFrame = vm_stackFrame;
  bool stop = false;
  st.stopBreakpoint = 0;
  // Works on a copy because deleteBreakpoint changes st.enabled during the loop. The search at the
  // top of the loop then skips an entry that was removed or disabled meanwhile, before its pointer
  // is used.
  std::vector<Breakpoint*> list = st.enabled;
  for (Breakpoint* b : list) {
    if (std::find(st.enabled.begin(), st.enabled.end(), b) == st.enabled.end()) continue;
    if (b->kind == 1) {
      if (!ip || b->position != ip) continue;
      bool hit = testBreakpoint(b, stop);
      if (hit && b->disposition != 0) deleteBreakpoint(b);
    } else if (b->kind == 0) {
      if (ip || !vm_stackFrame || b->function != vm_stackFrame->function) continue;
      bool hit = testBreakpoint(b, stop);
      if (hit && b->disposition != 0) deleteBreakpoint(b);
    } else {
      testWatchpoint(b, stop);
    }
  }
  return stop;
}

// Records line and activation of the latest stop or counted step line. The step hook compares with
// them to tell a new line from further instructions of the same one; a recursive call on the same
// line has another serial and counts as new.
void rememberStepStop() {
  st.lastStepFrame = vm_stackFrame;
  st.lastStepSerial = vm_stackFrame ? vm_stackFrame->serial : -1;
  st.lastStepLine = vm_stackFrame ? frameLine(vm_stackFrame) : 0;
}

}  // namespace

void writeTrace(const char* fn, int n, const std::string& text) {
  if (st.trace) std::fprintf(stderr, "*** %s.%d: %s\n", fn, n, text.c_str());
}

// ---- Frames ----------------------------------------------------------------

int frameLine(VmStackFrame* f) {
  if (!f) return 0;
  const uint8_t* pos = f->position;
  // An outer frame's position is already past its call instruction, which may be the start of the
  // next line. One byte back falls inside the call, so the line of the call is found.
  if (f != vm_stackFrame && pos) pos--;
  return vm_ip2line(f->function, pos);
}

int frameIndex(VmStackFrame* f) {
  int i = 0;
  for (VmStackFrame* g = vm_stackFrame; g; g = g->previous, i++)
    if (g == f) return i;
  return 0;
}

// A number beyond the stack gives the outermost frame: with three frames, frameAt(7) is the same
// as frameAt(2). The result is null only when no frame exists.
VmStackFrame* frameAt(int n) {
  VmStackFrame* f = vm_stackFrame;
  for (int i = 0; i < n && f && f->previous; i++) f = f->previous;
  return f;
}

std::string qualifiedName(QbxFunction* f) {
  const char* mod = f->module && f->module->name ? f->module->name->chars : "";
  // The module is put in front when its name has a path or the function is private, as the bare
  // name may then be ambiguous. Function f in module lib/util becomes lib.util.f.
  bool qualify = std::strchr(mod, '/') || (f->functionI && (f->functionI->flags & QBX_FUNCI_PRIVATE));
  if (!qualify) return f->name;
  std::string m = mod;
  for (char& c : m)
    if (c == '/') c = '.';
  return m + "." + f->name;
}

static const char* moduleName(Module* m) { return m && m->name ? m->name->chars : "??"; }

void printFrame(VmStackFrame* f, int number) {
  if (number >= 0) outf("#%d ", number);
  outf("%s(", qualifiedName(f->function).c_str());
  outf(") at %s.4gl:%d\n", moduleName(f->function->module), frameLine(f));
}

void annotationLine(Module* m, int line) {
  if (m && vm_openSource(m) == 0 && m->sourcePath)
    outf("\032\032%s:%d:65119:beg:0x805145a\n", m->sourcePath->chars, line);
  else
    outf("\032\032%s.4gl:%d:65119:beg:0x805145a\n", moduleName(m), line);
}

void showCurrentLine(VmStackFrame* f) {
  st.listLine = 0;
  st.listModule = nullptr;
  if (!f) return;
  Module* m = f->function->module;
  int line = frameLine(f);
  if (st.annotate) {
    annotationLine(m, line);
  } else if (st.verbose) {
    const char* text = nullptr;
    // Source lines are indexed from 1, hence the test for line > 0. The text may run on past its
    // line, so it is cut at the newline, and a carriage return before that is dropped.
    if (vm_openSource(m) == 0 && line > 0 && line <= m->sourceLineC) text = m->sourceLines[line];
    if (text) {
      const char* end = std::strchr(text, '\n');
      std::string s = end ? std::string(text, (size_t)(end - text)) : std::string(text);
      if (!s.empty() && s.back() == '\r') s.pop_back();
      outf("%d\t%s\n", line, s.c_str());
    } else {
      outf("%d\t in %s.4gl\n", line, moduleName(m));
    }
  }
}

bool moduleShown(Module* m) { return m && !(m->flags & QBX_MODULE_VM); }

QbxFunction* contextFunction() { return qdb_stackFrame ? qdb_stackFrame->function : nullptr; }
// Without a selected frame, as before the start or after the end of the program, names are looked
// up in the main module.
Module* contextModule() { return qdb_stackFrame ? qdb_stackFrame->function->module : st.mainModule; }

std::vector<LineEntry> lineTable(QbxFunction* f) {
  std::vector<LineEntry> r;
  if (!f || !f->functionI || !f->functionI->lineNumberTable) return r;
  const uint8_t* t = f->functionI->lineNumberTable;
  // The table begins with a format byte and a 16-bit entry count. An entry is a 16-bit line
  // followed by an offset of 4 bytes in the wide format and 2 in the other, so entries are 6 or 4
  // bytes long.
  bool wide = t[0] == 8;
  int count = le16(t + 1);
  const uint8_t* e = t + 3;
  for (int i = 0; i < count; i++) {
    LineEntry x;
    x.line = le16(e);
    x.offset = wide ? (uint32_t)(e[2] | (e[3] << 8) | (e[4] << 16) | ((uint32_t)e[5] << 24)) : le16(e + 2);
    r.push_back(x);
    e += wide ? 6 : 4;
  }
  return r;
}

// ---- Breakpoints -------------------------------------------------------------

Breakpoint* newBreakpoint(int kind, QbxFunction* f, int line) {
  // The new breakpoint is numbered and listed as disabled, but has no effect yet: a line
  // breakpoint still needs plant to find its position, and enableBreakpoint has to put it among
  // those tested.
  Breakpoint* b = new Breakpoint;
  b->kind = kind;
  b->function = f;
  b->line = line;
  b->number = ++st.bpCounter;
  st.all.push_back(b);
  st.disabled.push_back(b);
  return b;
}

// Disabled breakpoints count too, because disabling leaves the opcode in the code.
static Breakpoint* otherAt(const Breakpoint* b) {
  for (Breakpoint* o : st.all)
    if (o != b && o->kind == 1 && o->position == b->position) return o;
  return nullptr;
}

bool plant(Breakpoint* b, int requestedLine) {
  std::vector<LineEntry> lt = lineTable(b->function);
  if (lt.empty()) return false;
  if (requestedLine == lt[0].line) {
    b->kind = 0;
    b->line = requestedLine;
    return true;
  }
  FunctionI* body = b->function->functionI;
  for (size_t i = 1; i < lt.size(); i++) {
    if (lt[i].line < requestedLine || lt[i].offset >= (uint32_t)body->fuSize) continue;
    b->kind = 1;
    b->line = lt[i].line;
    // Module bodies are private copies of the file (copy-on-write), so the
    // opcode is changed in memory only.
    b->position = const_cast<uint8_t*>(body->fuStart) + lt[i].offset;
    if (*b->position == VM_OP_BREAKPOINT) {
      Breakpoint* o = otherAt(b);
      // The byte found here is the planted opcode, not the program's own, so the real one is taken
      // from the breakpoint that got here first.
      b->savedOp = o ? o->savedOp : 0;
    } else {
      b->savedOp = *b->position;
      *b->position = VM_OP_BREAKPOINT;
    }
    return true;
  }
  return false;
}

static void removeFrom(std::vector<Breakpoint*>& v, Breakpoint* b) {
  auto it = std::find(v.begin(), v.end(), b);
  if (it != v.end()) v.erase(it);
}

void enableBreakpoint(Breakpoint* b, bool on) {
  // The count changes only when the state really does; enabling twice would otherwise leave it too
  // high after one disable. A line breakpoint keeps its opcode in the code while disabled, and
  // qdb_vm_breakpoint supplies the saved one.
  if (b->enabled != on && b->kind == 0 && b->function && b->function->functionI) addEntryCount(b->function, on ? 1 : -1);
  removeFrom(st.enabled, b);
  removeFrom(st.disabled, b);
  (on ? st.enabled : st.disabled).push_back(b);
  b->enabled = on;
  if (b->kind == 2) {
    b->frameMark = -1;
    if (on) {
      QbxFunction* scope = b->expr->scope;
      // A scoped expression can be read now only if its function is both the innermost and the
      // selected frame. Otherwise frameMark stays -1 and the first check inside the function takes
      // the value.
      if (!scope || (vm_stackFrame && qdb_stackFrame && vm_stackFrame->function == scope &&
                     qdb_stackFrame->function == scope)) {
        takeOldValue(b);
        // The value just taken belongs to this activation: its first change
        // here is reported, not taken for the start of a new activation.
        if (scope) b->frameMark = vm_stackFrame->serial;
      }
    }
  }
}

void resetWatchpoint(Breakpoint* b) {
  if (b->oldValue) freeValue(b->oldValue);
  b->oldValue = nullptr;
  b->frameMark = -1;
}

void deleteBreakpoint(Breakpoint* b) {
  // Disabling first corrects the function's entry count. The saved opcode goes back only when no
  // other breakpoint shares the position, since that one still needs the planted opcode.
  if (b->enabled) enableBreakpoint(b, false);
  if (b->kind == 1 && b->position && !otherAt(b) && *b->position == VM_OP_BREAKPOINT) *b->position = b->savedOp;
  if (b->expr) qdb_freeExpr(b->expr);
  if (b->cond) qdb_freeExpr(b->cond);
  if (b->oldValue) freeValue(b->oldValue);
  removeFrom(st.enabled, b);
  removeFrom(st.disabled, b);
  removeFrom(st.all, b);
  // A temporary breakpoint of this kind gives its number back if it was the last one handed out,
  // so the numbers the user sees show no gap.
  if (b->disposition == 2 && b->number == st.bpCounter) st.bpCounter--;
  delete b;
}

void deleteAllBreakpoints() {
  while (!st.all.empty()) deleteBreakpoint(st.all.back());
}

Breakpoint* findBreakpoint(int number) {
  for (Breakpoint* b : st.all)
    if (b->number == number) return b;
  return nullptr;
}

// ---- Command loop entry ---------------------------------------------------------

Result commandLoop(bool ending, int reason) {
  // Any stop ends a pending until, also one with another cause, so its temporary breakpoint does
  // not stay behind to stop the program later.
  if (st.untilPending) {
    if (Breakpoint* b = findBreakpoint(st.untilPending)) deleteBreakpoint(b);
    st.untilPending = 0;
  }
  // Reasons used by the callers: 0 before the first run, 1 fatal error, 2 breakpoint or
  // watchpoint, 3 finished step, 4 interrupt, 5 end of the program.
  st.stopReason = reason;
  st.ending = ending;
  qdb_stackFrame = vm_stackFrame;
  qdb_inDebugger = 1;
  if (ui_type != 0) {
    // The front end shows the program's state at the stop; a program that has
    // no front end in use is not connected to one by the debugger.
    if (gui_frontEndInUse()) ui_refresh();
  } else if (!st.redirected) {
    ui_setLineMode();
  }
  if (reason == 2 || reason == 3) {
    VmStackFrame* f = vm_stackFrame;
    // A step prints the frame only when it reached another activation than the last report; steps
    // within one function show just the source line.
    if (f && (reason == 2 || !sameFrame(f, st.lastReportFrame, st.lastReportSerial))) printFrame(f, -1);
    st.lastReportFrame = f;
    st.lastReportSerial = f ? f->serial : -1;
    showDisplays(frameLine(qdb_stackFrame), false);
  }
  if (reason == 5) qdb_stackFrame = nullptr;
  showCurrentLine(qdb_stackFrame);
  Result r = readAndRun(ending);
  qdb_inDebugger = 0;
  return r;
}

}  // namespace qdb

using namespace qdb;

extern "C" {

int qdb_getLineNumber(VmStackFrame* frame) { return frameLine(frame); }

int qdb_localVarIsActive(FunctionI* info, int i, int line) {
  if (!info || !info->localPairs) return 1;
  // Each local has two entries, its first and last line, so local 2 uses entries 4 and 5. Both
  // ends are inclusive, and a first line of 0 means active everywhere.
  int first = info->localPairs[2 * i], last = info->localPairs[2 * i + 1];
  if (first == 0) return 1;
  return first <= line && line <= last;
}

int qdb_init(void) {
  if (!qdb_initialized) {
    // enableDebugging asserts that a main function is set, so it is looked up by name when
    // qdb_debug has not provided it.
    if (!st.mainFunction) {
      st.mainFunction = qbxFunction_lookup("main");
      st.mainModule = st.mainFunction ? st.mainFunction->module : nullptr;
    }
    enableDebugging(false);
  }
  return 1;
}

int qdb_debug(QbxFunction* main, int debug) {
  st.mainFunction = main;
  st.mainModule = main ? main->module : nullptr;
  if (debug) {
    if (!qdb_initialized) enableDebugging(false);
    if (!st.quit) commandLoop(false, 0);
    st.restart = false;
    if (st.quit) return 0;
  }
  int r = 0;
  do {
    vm_setStop(0);
    r = vm_interprete(main, 0);
    if (!qdb_isEnabled) return r;
    if (!st.quit && !st.restart) {
      out("Program exited normally.\n");
      if (!st.quit) commandLoop(true, 5);
      // Detached at the end: the program has run, it is not started again.
      if (!qdb_isEnabled) return r;
    }
    // Leaving keeps the exit status of the run (1 after a fatal error).
    if (st.quit) break;
    // Reached after a restart request or a fatal error, and when the command loop at the end of a
    // run returned without quitting. It clears st.restart, so the next run can end normally.
    resetProgram();
  } while (!st.quit);
  vm_setStop(0);
  return r;
}

void qdb_vm_enterFunction(int) {
  if (!qdb_isEnabled) return;
  // With a null position only entry breakpoints and watchpoints are considered; line breakpoints
  // are skipped.
  if (runChecks(nullptr) && !st.quit) commandLoop(false, 2);
}

int qdb_vm_breakpoint(const uint8_t* ip) {
  // Searches all breakpoints, not just the enabled ones, because a disabled breakpoint's opcode
  // still brings the interpreter here and its original opcode must be returned.
  Breakpoint* found = nullptr;
  for (Breakpoint* b : st.all)
    if (b->kind == 1 && b->position == ip) {
      found = b;
      break;
    }
  if (!found) {
    if (vm_stackFrame) vm_stackFrame->position = ip;
    if (!st.quit) commandLoop(false, 2);
    rememberStepStop();
    return 0;
  }
  // Copied before the checks, since a temporary breakpoint that hits is deleted by runChecks and
  // found would then point to freed memory.
  int saved = found->savedOp;
  if (runChecks(ip)) {
    if (!st.quit) commandLoop(false, 2);
    rememberStepStop();
  } else if ((vm_flags & VM_FLAG_STEP) && !st.quit && !st.restart) {
    // A breakpoint that did not stop still ends a step at its line.
    int line = frameLine(vm_stackFrame);
    // The step hook has already lowered stepCount for this instruction, so the step is complete
    // here once the count is used up and the line or activation is a new one.
    if (!(line == st.lastStepLine && sameFrame(vm_stackFrame, st.lastStepFrame, st.lastStepSerial)) &&
        st.stepCount <= 0) {
      vm_setSingleStep(0);
      rememberStepStop();
      commandLoop(false, 3);
    }
  }
  return saved;
}

void qdb_vm_step(const uint8_t* ip, int singleStep) {
  if (!qdb_isEnabled) return;
  // This instruction goes on to qdb_vm_breakpoint, which runs the same checks; running them here
  // too would count a hit twice. Only the step is counted.
  if (*ip == VM_OP_BREAKPOINT) {
    st.stepCount--;
    return;
  }
  if (st.quit || st.restart || !vm_stackFrame || !moduleShown(vm_stackFrame->function->module)) return;
  if (runChecks(ip)) {
    vm_stackFrame->position = ip;
    if (!st.quit) commandLoop(false, 2);
    return;
  }
  if (!singleStep) return;
  vm_stackFrame->position = ip;
  int line = frameLine(vm_stackFrame);
  if (line == st.lastStepLine && sameFrame(vm_stackFrame, st.lastStepFrame, st.lastStepSerial)) return;
  // Remembered before the count is tested, so each new line lowers it once. With stepCount at 3,
  // the first two new lines pass and the third one stops.
  rememberStepStop();
  if (--st.stepCount > 0) return;
  vm_setSingleStep(0);
  if (!st.quit) commandLoop(false, 3);
}

void qdb_vm_return(int n) {
  if (st.quit || st.restart) return;
  out("Value returned is ");
  printValueList(n);
  // Single-stepping is turned on so that the step hook gets control again after the return.
  vm_setSingleStep(1);
}

void qdb_vm_interrupt(const uint8_t* ip) {
  if (g_interruptDepth) return;
  g_interruptDepth++;
  if (vm_stackFrame) vm_stackFrame->position = ip;
  // An interrupt that finds the debugger not yet set up starts it in remote mode before the
  // command loop is entered.
  if (!qdb_initialized) qdb_enableRemoteDebugging();
  if (!st.quit) commandLoop(false, 4);
  // The interrupt came before the line's step check: a step from here must
  // not stop on this line a second time.
  rememberStepStop();
  g_interruptDepth--;
}

void qdb_errStop(const uint8_t* ip, int status) {
  // Set first because the exit message further down prints it. Without the debugger, msgError
  // deals with the error instead of the command loop.
  vm_exitStatus = 1;
  if (!qdb_isEnabled) msgError(status);
  if (vm_stackFrame) vm_stackFrame->position = ip;
  mylog_logError(vm_getCurrFile(), vm_getCurrLine(), status);
  if (!st.redirected) ui_setLineMode();
  vm_clearException();
  outf("Fatal error %d\n", status);
  char buf[4096];
  buf[0] = 0;
  runtime_err_get(buf, sizeof buf, status);
  out(buf);
  if (!*buf || buf[std::strlen(buf) - 1] != '\n') out("\n");
  outf("Program exited with code %d\n", vm_exitStatus);
  if (st.annotate && vm_stackFrame) annotationLine(vm_stackFrame->function->module, frameLine(vm_stackFrame));
  st.errorNumber = status;
  if (!st.quit) commandLoop(true, 1);
  // The program cannot go on after a fatal error: it unwinds to the run loop.
  if (!st.restart && !st.quit) st.restart = true;
  vm_setStop(1);
}

// Leaves the test of qdb_initialized to the caller, as qdb_vm_interrupt does it.
void qdb_enableRemoteDebugging(void) { enableDebugging(true); }

void qdb_detach(void) {
  if (!qdb_attached) return;
  writeTrace("qdb_detach", 2466, " ");
  deleteAllBreakpoints();
  st.displays.clear();
  vm_setSingleStep(0);
  // With the flag off, the entry and step hooks return at once and the run loop returns after the
  // current run instead of starting another.
  qdb_isEnabled = 0;
  qdb_initialized = 0;
  qdb_attached = 0;
  releaseRemote();
  st.prompt = "(qbxdb) ";
  st.annotate = 0;
  st.verbose = 0;
  runtime_sigintHandler = st.savedSigint;
  runtime_sigquitHandler = st.savedSigquit;
}

void qdb_reset(void) {
  // Has to come before st is replaced: the planted opcodes sit in the loaded code, and the saved
  // ones needed to restore it are reachable only through st.all.
  deleteAllBreakpoints();
  for (AutoDisplay& d : st.displays) qdb_freeExpr(d.expr);
  st.displays.clear();
  // The saved handlers are set only by enableDebugging; without it they are null and would wipe
  // out the runtime's own.
  if (qdb_initialized) {
    runtime_sigintHandler = st.savedSigint;
    runtime_sigquitHandler = st.savedSigquit;
  }
  resetCommands();
  releaseRemote();
  st = State();
  qdb_isEnabled = 0;
  qdb_initialized = 0;
  qdb_attached = 0;
  qdb_inDebugger = 0;
  qdb_stepInto = 0;
  qdb_sigint = 0;
  qdb_stackFrame = nullptr;
  g_interruptDepth = 0;
}

void vm_exit(int status) {
  vm_exitStatus = status;
  // Under the debugger the user gets a command loop before the program ends. Unless the process
  // ends directly, the stop flag set at the bottom makes the interpreter unwind to the run loop.
  if (qdb_isEnabled) {
    out("Program exited normally.\n");
    if (!st.quit) commandLoop(true, 5);
    // The run loop must not report the end a second time.
    if (!st.quit) st.restart = true;
  }
  // Before the program runs (a signal during start-up) there is nothing to
  // unwind: the process ends as it would without an interpreter.
  if (vm_canExitDirect || (!vm_stackFrame && !qdb_isEnabled)) {
    status = vm_exitRuntime(status);
    std::fflush(nullptr);
    std::exit(status);
  }
  vm_setStop(1);
}

char* vm_getStackTrace(void) {
  std::string s;
  int i = 0;
  for (VmStackFrame* f = vm_stackFrame; f; f = f->previous, i++) {
    // The innermost frame is at the instruction being executed, the others at their call.
    int line = f == vm_stackFrame ? vm_ip2line(f->function, vm_ip ? vm_ip - 1 : nullptr) : frameLine(f);
    char text[512];
    std::snprintf(text, sizeof text, "#%d %s() at %s.4gl:%d\n", i, f->function->name, moduleName(f->function->module),
                  line);
    s += text;
  }
  // The text is returned in a block from myMalloc that belongs to the caller. With no frames it is
  // an empty string, not null.
  char* r = static_cast<char*>(myMalloc(s.size() + 1));
  std::memcpy(r, s.c_str(), s.size() + 1);
  return r;
}

}  // extern "C"
