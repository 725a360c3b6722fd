// Fuzz target of the debugger's command interpreter: each input is a command
// script read by a program running under the debugger (the commands a remote
// client sends arrive through the same reader). The program runs in the
// separate program pcode_run, in a fresh temporary directory. Scripts holding
// a '/' are skipped: "tty" and "source" name files, and every file a script
// names must stay inside that directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_run.h"

namespace {
std::string g_module;  // the debugged program's image
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* path = std::getenv("FUZZ_PROGRAM");
  if (!path) {
    std::fprintf(stderr, "fuzz_qdb: FUZZ_PROGRAM names no module\n");
    std::exit(2);
  }
  FILE* f = std::fopen(path, "rb");
  if (!f) std::exit(2);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) g_module.append(buf, n);
  std::fclose(f);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string script(reinterpret_cast<const char*>(data), size);
  if (script.find('/') != std::string::npos) return 0;
  fuzzchild::Child c;
  c.args = {PCODE_RUN, "-d", "program.42m"};
  c.env = {{"QBXDIR", QBX_SOURCE_DIR}};
  c.files = {{"program.42m", g_module}};
  fuzzchild::check(c, script);
  return 0;
}
