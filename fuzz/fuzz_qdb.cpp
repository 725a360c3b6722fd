// Fuzz target of the debugger's command interpreter: each input is a command
// script read by a program running under the debugger (the commands a remote
// client sends arrive through the same reader). The program runs in the
// fuzzer's process, once per input, from the state a new process has
// (in_process.h), in a working directory holding only the program. Scripts
// holding a '/' are skipped: "tty" and "source" name files, and every file a
// script names must stay inside that directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "in_process.h"
#include "vm_pending.h"

namespace {
inproc::Program g_program;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* path = std::getenv("FUZZ_PROGRAM");
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    std::fprintf(stderr, "fuzz_qdb: FUZZ_PROGRAM names no module\n");
    std::exit(2);
  }
  std::string module;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) module.append(buf, n);
  std::fclose(f);
  g_program.args = {"qbxrun", "-d", "program.42m"};
  g_program.env = {{"QBXDIR", QBX_SOURCE_DIR}};
  g_program.files = {{"program.42m", module}};
  inproc::init(g_program);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (std::string(reinterpret_cast<const char*>(data), size).find('/') != std::string::npos) return 0;
  inproc::run(g_program, data, size, [] {
    // vm_main's run under the debugger, without the runtime's orderly end.
    qdb_debug(qbxFunction_lookup("main"), 1);
  });
  return 0;
}
