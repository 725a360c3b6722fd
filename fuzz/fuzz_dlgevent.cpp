// Fuzz target of the dialog engine's intake of front-end events: a program
// waiting in a DIALOG block (an INPUT and a DISPLAY ARRAY) runs in the separate program pcode_run with the
// front-end protocol on its standard input and output (QBXGUI=2); the input
// answers the connection and then sends the fuzzed event lines, after which
// the front end is gone. Events naming unknown nodes, impossible values or
// arriving out of turn must be ignored or refused, never crash the engine.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_run.h"

namespace {
std::string g_module;     // the dialog program's image
std::string g_resources;  // where its forms are found

std::string readFile(const char* path) {
  std::string out;
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    std::fprintf(stderr, "fuzz_dlgevent: cannot read FUZZ_PROGRAM\n");
    std::exit(2);
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_module = readFile(std::getenv("FUZZ_PROGRAM"));
  const char* r = std::getenv("FUZZ_RESOURCEPATH");
  g_resources = r ? r : "";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input = "meta Client {{name \"GDC\"} {version \"4.01.02\"}}\n";
  input.append(reinterpret_cast<const char*>(data), size);
  fuzzchild::Child c;
  c.args = {PCODE_RUN, "program.42m"};
  c.env = {{"QBXDIR", QBX_SOURCE_DIR}, {"QBXGUI", "2"}, {"QBXRESOURCEPATH", g_resources}};
  c.files = {{"program.42m", g_module}};
  fuzzchild::check(c, input);
  return 0;
}
