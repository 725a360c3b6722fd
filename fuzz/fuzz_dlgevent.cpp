// Fuzz target of the dialog engine's intake of front-end events: a program
// waiting in a DIALOG block (an INPUT and a DISPLAY ARRAY) runs with the
// front-end protocol on its standard input and output (QBXGUI=2); the input
// answers the connection and then sends the fuzzed event lines, after which
// the front end is gone. Events naming unknown nodes, impossible values or
// arriving out of turn must be ignored or refused, never crash the engine.
// The program runs in the fuzzer's process, once per input, from the state a
// new process has (in_process.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "in_process.h"

namespace {
inproc::Program g_program;
std::string g_input;  // the connection's answer, then the input
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* path = std::getenv("FUZZ_PROGRAM");
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    std::fprintf(stderr, "fuzz_dlgevent: cannot read FUZZ_PROGRAM\n");
    std::exit(2);
  }
  std::string module;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) module.append(buf, n);
  std::fclose(f);
  const char* r = std::getenv("FUZZ_RESOURCEPATH");
  g_program.args = {"qbxrun", "program.42m"};
  g_program.env = {{"QBXDIR", QBX_SOURCE_DIR}, {"QBXGUI", "2"}, {"QBXRESOURCEPATH", r ? r : ""}};
  g_program.files = {{"program.42m", module}};
  inproc::init(g_program);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_input = "meta Client {{name \"GDC\"} {version \"4.01.02\"}}\n";
  g_input.append(reinterpret_cast<const char*>(data), size);
  inproc::run(g_program, reinterpret_cast<const uint8_t*>(g_input.data()), g_input.size(), [] {
    // vm_main's run of main, without the runtime's orderly end.
    qdb_debug(qbxFunction_lookup("main"), 0);
  });
  return 0;
}
