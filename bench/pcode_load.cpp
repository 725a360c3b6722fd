// Module loading: the whole reader against its structural check alone, on a
// module of 300 functions written by qbxasm; the ratio is the check's share.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "myPCode_check.h"
#include "myPCode_reader.h"
#include "qbxasm.h"

namespace {

// Builds the module in memory, writes it to a file and also hands back the encoded image. The load
// benchmark reads the file, while the check benchmark works on the image, so both handle the same
// bytes and their rates compare directly.
std::string writeModule(qbxasm::Bytes* image) {
  qbxasm::File file;
  qbxasm::Module& m = file.addModule("benchmod");
  uint16_t i = m.addType(qbxasm::TypeEntry::scalar(qbxasm::TC_INTEGER));
  uint16_t c = m.addType(qbxasm::TypeEntry::charN(20));
  m.addType(qbxasm::TypeEntry::record({{i, "a"}, {c, "b"}}));
  for (int k = 0; k < 50; k++) m.addConstant(0, "text " + std::to_string(k));
  // Assembled once and copied into each function: push both parameters, add them, return one
  // value.
  auto code = qbxasm::assembleCode(".line 1\npushLoc 0\npushLoc 1\noper Op2Pl\n.line 2\nretAll 1\n");
  for (int k = 0; k < 300; k++) {
    qbxasm::Function& f = m.addFunction("f" + std::to_string(k));
    f.nPar = 2;
    f.nRet = 1;
    // i and c are the indexes addType returned, so the types must be added before any local refers
    // to them.
    f.locals = {{"x", i, 0, {}}, {"y", c, 0, {}}};
    f.code = code.code;
    f.lines = code.lines;
  }
  *image = file.encode();
  std::string path = "/tmp/qbx_bench_module.42m";
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(image->data(), 1, image->size(), out);
  std::fclose(out);
  return path;
}

void BM_LoadModule(benchmark::State& state) {
  qbxasm::Bytes image;
  std::string path = writeModule(&image);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vm_loadPCode(path.c_str(), 0));
    // Runs inside the timed loop, so the cost of discarding the module counts towards loading.
    _myPCode_cleanup();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

void BM_CheckOnly(benchmark::State& state) {
  qbxasm::Bytes image;
  writeModule(&image);
  PCodeCheck r;
  for (auto _ : state) benchmark::DoNotOptimize(vm_checkPCode(image.data(), image.size(), 0, &r));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

}  // namespace

BENCHMARK(BM_LoadModule);
BENCHMARK(BM_CheckOnly);
BENCHMARK_MAIN();
