// Runs a whole program once per input inside the fuzzer's own process, for
// the fuzz targets whose inputs drive a running program (debugger commands,
// front-end events). Include it in exactly one source of a target linked
// with -Wl,--wrap=exit.
//
// Design. The runtime is started once, the program loaded (start-up takes
// tens of milliseconds; a run of an input well under one). Each input then
// runs the program's main function from the state a new process has: the
// runtime ends a process on an error stop by design, so the target's calls of
// exit go to __wrap_exit, which, while an input runs, jumps back here instead
// (a program built from the same sources keeps exiting: the wrap is a link
// option of the fuzz targets only). After every input, whether main returned
// or exit was called, vm_restartProgram puts the runtime back: no activation,
// no stop under way, the debugger as new, fresh variables, the layers reset;
// a run that ended the runtime itself (its orderly end) is started again
// whole. The standard input of a run is a memory file holding the input, its
// working directory a directory of the fuzzer emptied and filled with the
// given files before each run. Processor time is bounded as in pcode_run:
// after one second the interpreter is asked to stop (each activation unwinds
// at its next instruction); a run still computing three seconds later is a
// hang, reported by an abort. A run blocked without computing is left to
// libFuzzer's -timeout. What jumping out of exit skips (destructors of the
// frames it leaves) only leaks memory: leak detection is off for these targets.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "child_run.h"
#include "myIo.h"
#include "myLog.h"
#include "myRuntime.h"
#include "RemoteUi.h"
#include "qbxlib.h"
#include "vm.h"
#include "vm_interp.h"
#include "vm_pending.h"

namespace inproc {

using Files = std::vector<std::pair<std::string, std::string>>;

struct Program {
  std::vector<std::string> args;  // the qbxrun command line, args[0] included
  std::vector<std::pair<std::string, std::string>> env;
  Files files;  // written into the working directory before each run
};

inline jmp_buf g_back;
inline volatile bool g_running = false;
inline std::string g_dir;   // the working directory of every run
inline std::string g_home;  // the fuzzer's own, where its relative paths lead
inline int g_ticks = 0;
inline std::vector<std::string> g_environment;  // as the program's start found it

// The environment as the start found it: the runtime sets variables for the
// processes it starts (its own identity among them).
inline void restoreEnvironment() {
  clearenv();
  for (const std::string& e : g_environment) {
    size_t eq = e.find('=');
    setenv(e.substr(0, eq).c_str(), eq == std::string::npos ? "" : e.c_str() + eq + 1, 1);
  }
}

inline void cpuBudget(int seconds) {
  itimerval t{};
  t.it_value.tv_sec = seconds;
  setitimer(ITIMER_PROF, &t, nullptr);
}

inline void onCpuBudget(int) {
  if (!g_running) return;
  if (g_ticks++ == 0) {
    vm_setStop(1);
    cpuBudget(3);
  } else {
    abort();  // the stop request went unanswered: a hang
  }
}

// The working directory holding exactly the given files: what a run left
// there is removed, a given file it changed is written again.
inline void writeFiles(const Files& files) {
  static std::vector<struct stat> written;
  bool same = written.size() == files.size();
  if (DIR* d = opendir(g_dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool given = false;
      for (const auto& f : files) given = given || f.first == name;
      std::string path = g_dir + "/" + name;
      if (given) continue;
      if (e->d_type == DT_DIR)
        fuzzchild::removeTree(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
  } else if (mkdir(g_dir.c_str(), 0700) != 0) {
    std::abort();
  }
  if (chdir(g_dir.c_str()) != 0) std::abort();
  for (size_t i = 0; same && i < files.size(); i++) {
    struct stat now;
    same = stat(files[i].first.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size == written[i].st_size &&
           now.st_mtim.tv_sec == written[i].st_mtim.tv_sec && now.st_mtim.tv_nsec == written[i].st_mtim.tv_nsec &&
           now.st_ino == written[i].st_ino;
  }
  if (same) return;
  written.clear();
  for (const auto& [name, bytes] : files) {
    unlink(name.c_str());
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    struct stat now;
    if (stat(name.c_str(), &now) != 0) std::abort();
    written.push_back(now);
  }
}

inline std::vector<char*> argv(Program& p) {
  std::vector<char*> v;
  for (std::string& a : p.args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

// Starts the runtime with the program loaded (the first time, and after a run
// that ended the runtime).
inline void start(Program& p) {
  writeFiles(p.files);
  std::vector<char*> v = argv(p);
  if (setjmp(g_back) == 0) {
    g_running = true;
    vm_start(static_cast<int>(p.args.size()), v.data());
  }
  g_running = false;
  if (chdir(g_home.c_str()) != 0) std::abort();
  if (vm_runtimeState() != 1) {
    std::fprintf(stderr, "fuzz: the runtime does not start with the program\n");
    std::abort();
  }
}

inline void init(Program& p) {
  // A memory file system when there is one: the directory is scanned and
  // emptied after every run.
  char shm[] = "/dev/shm/qbxfuzzXXXXXX";
  char tmp[] = "/tmp/qbxfuzzXXXXXX";
  const char* dir = mkdtemp(shm) ? shm : mkdtemp(tmp);
  if (!dir) std::abort();
  g_dir = dir;
  char home[4096];
  if (!getcwd(home, sizeof home)) std::abort();
  g_home = home;
  std::atexit([] { fuzzchild::removeTree(g_dir); });
  for (const auto& [k, v] : p.env) setenv(k.c_str(), v.c_str(), 1);
  for (char** e = environ; *e; e++) g_environment.push_back(*e);
  signal(SIGPROF, onCpuBudget);
  qbxlib_init(0);
  start(p);
}

// Runs body (the program's main function, run as qbxrun would) on the input.
template <typename Body>
void run(Program& p, const uint8_t* data, size_t size, Body body) {
  writeFiles(p.files);
  static int in = memfd_create("stdin", 0);
  if (in < 0 || ftruncate(in, 0) != 0 || pwrite(in, data, size, 0) != static_cast<ssize_t>(size) ||
      lseek(in, 0, SEEK_SET) != 0 || dup2(in, 0) != 0)
    std::abort();
  // The program's streams as base_init makes them, on this input.
  if (runtime_in) BufferedReader_free(runtime_in);
  runtime_in = br_stdin();
  if (runtime_out) BufferedWriter_free(runtime_out);
  runtime_out = bw_stdout();
  bw_setAutoFlush(runtime_out);
  std::vector<char*> v = argv(p);
  // The operands after the options: the program and its arguments.
  size_t first = 1;
  while (first < p.args.size() && p.args[first][0] == '-') first++;
  runtime_setProgramArgs(static_cast<int>(p.args.size() - first), v.data() + first, 1);
  g_ticks = 0;
  cpuBudget(1);
  if (setjmp(g_back) == 0) {
    g_running = true;
    body();
  }
  g_running = false;
  cpuBudget(0);
  std::fflush(nullptr);
  restoreEnvironment();
  if (vm_runtimeState() == 1) {
    vm_restartProgram();
  } else {
    // The run ended the runtime: it starts again whole, as in a new process.
    vm_resetInterpreter();
    mylog_resetStop();
    qdb_reset();
    start(p);
  }
  // A new process numbers its front-end refreshes from 0.
  ui_refreshId = 0;
  if (chdir(g_home.c_str()) != 0) std::abort();
}

}  // namespace inproc

// Every exit of the target's code comes here: while an input runs it ends
// the run, otherwise the process.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (inproc::g_running) {
    inproc::g_running = false;
    longjmp(inproc::g_back, 1);
  }
  __real_exit(status);
}
