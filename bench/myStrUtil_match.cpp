// LIKE and MATCHES on 1 KB texts with "%"/"*" runs, beside fnmatch(3) doing
// the same glob work; run with --benchmark_counters_tabular=true to see rates.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <string>

#include "myMultiByte.h"
#include "myStrUtil.h"

namespace {

struct Switches {
  Switches() {
    mymb_ismb = 1;
    mymb_cmax = 6;
    myUTF8 = 1;
    QBX_LOGICAL_CHARS = 4;
  }
} switches;

// 1 KB of mixed ASCII and two- and three-byte characters, ending with "end".
std::string text1k() {
  std::string t;
  const char* parts[] = {"lorem ", "ipsum ", "\xC3\xA9t\xC3\xA9 ", "\xE6\x97\xA5\xE6\x9C\xAC ", "dolor "};
  for (int i = 0; t.size() < 1021; i++) t += parts[i % 5];
  t.resize(1021);
  return t + "end";
}

const std::string text = text1k();
// Several runs, each forcing a scan for the literal after it; the last one
// found only at the end, so the restart point is used over the whole text.
const char* globPattern = "*lorem*ipsum*dolor*end";
const char* likePattern = "%lorem%ipsum%dolor%end";
const char* globMiss = "*lorem*ipsum*dolor*enx";
// Runs followed by a non-ASCII character or "?": no byte scan, one character
// at a time.
const char* globSlow = "*\xC3\xA9t\xC3\xA9*?\xE6\x97\xA5*?nd";

void BM_Matches(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mystrmatches(globPattern, text.c_str(), '\\'));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
void BM_Like(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mystrlike(likePattern, text.c_str(), '\\'));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
void BM_Fnmatch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fnmatch(globPattern, text.c_str(), 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
void BM_MatchesMiss(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mystrmatches(globMiss, text.c_str(), '\\'));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
void BM_FnmatchMiss(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fnmatch(globMiss, text.c_str(), 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_MatchesSlowPath(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mystrmatches(globSlow, text.c_str(), '\\'));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
void BM_FnmatchSlowPath(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fnmatch(globSlow, text.c_str(), 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_Matches);
BENCHMARK(BM_Like);
BENCHMARK(BM_Fnmatch);
BENCHMARK(BM_MatchesMiss);
BENCHMARK(BM_FnmatchMiss);
BENCHMARK(BM_MatchesSlowPath);
BENCHMARK(BM_FnmatchSlowPath);

}  // namespace

BENCHMARK_MAIN();
