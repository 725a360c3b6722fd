// Reads one module file with the real reader and, when it is accepted, runs
// its main function on the interpreter: the child program of the code fuzz
// target. The run has a budget of processor time, so a busy machine changes
// nothing: after one second the interpreter is asked to stop (each activation
// unwinds at its next instruction); a run still computing three seconds later
// is a hang, reported by an abort. A run blocked without computing is caught
// by a wall-clock limit of a minute.
// Exit 0, or 1 for the runtime's own stops (bad module, error stop).
// With -d the module runs under the debugger, which reads its commands from
// standard input (a file: its end quits the debugger).
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "qbxlib.h"
#include "vm.h"
#include "vm_interp.h"

namespace {
int g_ticks = 0;

void cpuBudget(int seconds) {
  itimerval t{};
  t.it_value.tv_sec = seconds;
  setitimer(ITIMER_PROF, &t, nullptr);
}

void onCpuBudget(int) {
  if (g_ticks++ == 0) {
    vm_setStop(1);
    cpuBudget(3);
  } else {
    abort();  // the stop request went unanswered: a hang
  }
}

void onBlocked(int) { abort(); }
}  // namespace

int main(int argc, char** argv) {
  bool debug = argc == 3 && std::string_view(argv[1]) == "-d";
  if (argc != 2 && !debug) return 2;
  signal(SIGPROF, onCpuBudget);
  cpuBudget(1);
  signal(SIGALRM, onBlocked);
  alarm(60);
  qbxlib_init(0);
  char* args[] = {argv[0], argv[1], argv[2], nullptr};
  return vm_main(argc, args);
}
