// Call-graph profiler: a call hook measures every call in wall-clock time
// minus the user's waits and minus its own bookkeeping; at the end a flat
// profile and a call graph, both ordered by self time, go to standard error.
// The hook is installed only when profiling, so a plain run pays nothing.
#include "vm_prof.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "myLog.h"
#include "qbxlib.h"
#include "vm_interp.h"
#include "vm_pending.h"

namespace {

struct Record;

// One caller and callee pair, however often the call happens. It sits in two lists at once:
// nextOut chains the arcs leaving the caller, nextIn those entering the callee. The second chain
// is built only after the run.
struct Arc {
  QbxFunction* callee;
  Record* caller;
  Record* calleeRecord;
  Arc* nextOut;
  Arc* nextIn;
  double self = 0, total = 0;
  int count = 0, depth = 0;
};

struct Record {
  Record* next = nullptr;
  QbxFunction* function = nullptr;
  Arc* out = nullptr;
  Arc* in = nullptr;
  double self = 0, total = 0;
  int count = 0, depth = 0;
};

Record* g_all = nullptr;
Record* g_current = nullptr;
Arc* g_currentArc = nullptr;
// Running sum of seconds that belong to no function: user waits and the profiler's own work. It
// only grows, so a call finds its share by subtracting the value it saw at entry.
double g_excluded = 0;
double g_waitStart = 0;

double now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return (double)tv.tv_sec + (double)tv.tv_usec / 1e6;
}

Record* recordOf(QbxFunction* f) {
  Record* r = static_cast<Record*>(f->vmReserved);
  if (!r) {
    r = new Record;
    r->function = f;
    r->next = g_all;
    g_all = r;
    f->vmReserved = r;
  }
  return r;
}

// Replaces the plain call: finds or creates the arc, makes the callee current, runs it and books
// the time. The entry work is added to g_excluded after x0 was read, so it drops out again: a call
// lasting 5.1 s with 0.1 s of entry work and a 1 s wait counts as 4 s.
int profiledCall(QbxFunction* f, int argc) {
  Record* r0 = g_current;
  Arc* a0 = g_currentArc;
  double t0 = now();
  double x0 = g_excluded;
  Arc* arc = r0->out;
  while (arc && arc->callee != f) arc = arc->nextOut;
  if (!arc) {
    arc = new Arc{f, r0, recordOf(f), r0->out, nullptr};
    r0->out = arc;
  }
  Record* callee = arc->calleeRecord;
  arc->depth++;
  g_currentArc = arc;
  callee->depth++;
  g_current = callee;
  g_excluded += now() - t0;

  int n;
  if (f->functionI)
    n = vm_interprete_impl(f, argc);
  else if (f->functionJ)
    n = callJava(f, argc);
  else
    n = f->functionC(argc);

  double elapsed = (now() - t0) - (g_excluded - x0);
  if (g_current != static_cast<Record*>(f->vmReserved))
    msgInternalError("vm_prof", 135, "%s", "d->profSym == currSym");
  callee->count++;
  callee->self += elapsed;
  // Only the outermost active call adds to the total. An inner recursive call lies within the
  // outer one's time and would be counted twice.
  if (callee->depth == 1) callee->total += elapsed;
  callee->depth--;
  // The callee's time is taken from the caller at once, and the caller's full time is added when
  // it returns. If A runs 10 s and spends 4 s in B, its self time goes to -4 and then to 6.
  r0->self -= elapsed;
  arc->count++;
  arc->self += elapsed;
  if (arc->depth == 1) arc->total += elapsed;
  arc->depth--;
  if (a0) a0->self -= elapsed;
  g_current = r0;
  g_currentArc = a0;
  return n;
}

std::string nameOf(const Record* r) {
  if (!r->function) return "<top>";
  QbxFunction* f = r->function;
  if (!f->module || !f->module->name) return f->name;
  std::string m = f->module->name->chars;
  // Java modules carry the prefix "j:", which is removed before the separators change:
  // "j:java/lang/String" becomes "java.lang.String".
  if (f->functionJ) {
    if (m.compare(0, 2, "j:") != 0) msgInternalError("vm_prof", 209, "%s", "strncmp(s, \"j:\", 2) == 0");
    m = m.substr(2);
  }
  for (char& c : m)
    if (c == '/' || c == '$') c = '.';
  std::string s = m + "." + f->name;
  return s.size() > 4096 ? s.substr(0, 4096) : s;
}

void printArc(const Arc* a, double unit, const char* dir, const Record* other) {
  std::fprintf(stderr, "\t");
  std::fprintf(stderr, "%8.2f", a->total / unit);
  std::fprintf(stderr, "%8.2f", a->self / unit);
  std::fprintf(stderr, "%8.2f", (a->total - a->self) / unit);
  std::fprintf(stderr, "%7d/%-8d", a->count, a->calleeRecord->count);
  std::fprintf(stderr, " %s %s\n", dir, nameOf(other).c_str());
}

}  // namespace

extern "C" {

void vm_profSuspend(void) { g_waitStart = now(); }

// There is a single start time, so suspend and resume must come in pairs that do not nest.
void vm_profResume(void) { g_excluded += now() - g_waitStart; }

int vm_prof(QbxFunction* main) {
  Record* root = new Record;
  g_all = root;
  // A current record must exist before the hook is installed, because profiledCall reads it
  // without a null test.
  g_current = root;
  vm_setCallHook(profiledCall);
  double t0 = now();
  qbxFunction_invoke(main, 0);
  double programTime = (now() - t0) - g_excluded;

  std::vector<Record*> records;
  for (Record* r = g_all; r; r = r->next) records.push_back(r);
  for (Record* r : records)
    for (Arc* a = r->out; a; a = a->nextOut) {
      a->nextIn = a->calleeRecord->in;
      a->calleeRecord->in = a;
    }
  std::stable_sort(records.begin(), records.end(), [](Record* a, Record* b) { return a->self > b->self; });
  // The root's self time is negative: it sorts last and is never printed.
  if (!records.empty() && records.back() == root) records.pop_back();
  else records.erase(std::remove(records.begin(), records.end(), root), records.end());

  // One percent of the program time, so dividing seconds by it gives percentages. Zero would make
  // those divisions meaningless and is handled first.
  double unit = programTime / 100;
  if (unit == 0) {
    return std::fprintf(stderr,
                        "The program execution time is too short, the profiling information can not be displayed.\n");
  }
  std::fprintf(stderr, "Flat profile (order by self) \n");
  std::fprintf(stderr, "   count  %%total  %%child   %%self  name\n");
  for (Record* r : records) {
    std::fprintf(stderr, "%8d   ", r->count);
    std::fprintf(stderr, "%5.1f   ", r->total / unit);
    std::fprintf(stderr, "%5.1f   ", (r->total - r->self) / unit);
    std::fprintf(stderr, "%5.1f  ", r->self / unit);
    std::fprintf(stderr, "%s\n", nameOf(r).c_str());
  }
  std::fprintf(stderr, "\n");
  std::fprintf(stderr, "\nCall graph (order by self)\n\n");
  std::fprintf(stderr, "index\t");
  std::fprintf(stderr, "  %%total");
  std::fprintf(stderr, "   %%self");
  std::fprintf(stderr, "  %%child");
  std::fprintf(stderr, "  calls/of\t");
  std::fprintf(stderr, " name\n");
  int index = 1;
  int last = 0;
  for (Record* r : records) {
    std::vector<Arc*> in, out;
    for (Arc* a = r->in; a; a = a->nextIn) in.push_back(a);
    for (Arc* a = r->out; a; a = a->nextOut) out.push_back(a);
    // Callers are sorted with the smallest total first and callees with the largest first, so the
    // heaviest arcs on both sides stand next to the function's own line.
    auto byTotal = [](Arc* a, Arc* b) { return a->total < b->total; };
    std::stable_sort(in.begin(), in.end(), byTotal);
    std::stable_sort(out.begin(), out.end(), [](Arc* a, Arc* b) { return a->total > b->total; });
    for (Arc* a : in) printArc(a, unit, "<--", a->caller);
    std::fprintf(stderr, "[%d]\t", index++);
    std::fprintf(stderr, "%8.2f", r->total / unit);
    std::fprintf(stderr, "%8.2f", r->self / unit);
    std::fprintf(stderr, "%8.2f", (r->total - r->self) / unit);
    std::fprintf(stderr, "\t%-8d", r->count);
    std::fprintf(stderr, " *** %s\n", nameOf(r).c_str());
    for (Arc* a : out) printArc(a, unit, "-->", a->calleeRecord);
    last = std::fprintf(stderr, "-------------------\n");
  }
  return last;
}

}  // extern "C"
