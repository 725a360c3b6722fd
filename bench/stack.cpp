// Value stack benchmark: push/pop of INTEGER, STRING, CHAR(100) and DECIMAL cells,
// each beside a plain std::vector push/pop of the same payload as the reference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "myDecimal.h"
#include "myStack.h"
#include "myString.h"

namespace {

// Push/pop pairs per iteration; since it also feeds SetItemsProcessed, the reported rate is pairs
// per second.
constexpr int kOps = 10'000'000;

void BM_StackInt(benchmark::State& st) {
  myStack_init();
  for (auto _ : st) {
    // The values 0 to 9,999,999 add up to 49,999,995,000,000, so the sum needs a 64-bit long.
    long sum = 0;
    for (int i = 0; i < kOps; i++) {
      qbx_pushInt(i);
      int v;
      qbx_popInt(&v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * kOps);
}

// The string is created once before the loop, so the timing covers moving its pointer through the
// stack and reading its length, not making strings.
void BM_StackString(benchmark::State& st) {
  myStack_init();
  MyString* s = mystr_create("a counted string");
  for (auto _ : st) {
    long n = 0;
    for (int i = 0; i < kOps; i++) {
      qbx_pushMyStringP(s);
      MyString* out;
      qbx_popMyStringP(&out);
      n += out->len;
    }
    benchmark::DoNotOptimize(n);
  }
  st.SetItemsProcessed(st.iterations() * kOps);
}

void BM_StackChar100(benchmark::State& st) {
  myStack_init();
  char text[101];
  std::memset(text, 'x', 100);
  text[100] = 0;
  for (auto _ : st) {
    long n = 0;
    for (int i = 0; i < kOps; i++) {
      stPushChar2(text, 100, T_Char);
      char* out;
      qbx_popStr(&out);
      // Index 99 is the last of the 100 characters pushed, so the sum depends on the far end of
      // the popped text.
      n += out[99];
    }
    benchmark::DoNotOptimize(n);
  }
  st.SetItemsProcessed(st.iterations() * kOps);
}

void BM_StackDecimal(benchmark::State& st) {
  myStack_init();
  // Value initialization clears the remaining digits, so just the first one, 7, is set.
  dec_t v{};
  v.exp = 1;
  v.pos = 1;
  v.ndgts = 1;
  v.dgts[0] = 7;
  for (auto _ : st) {
    long n = 0;
    for (int i = 0; i < kOps; i++) {
      qbx_pushDecimal(&v);
      dec_t out;
      qbx_popDecimal(&out);
      n += out.dgts[0];
    }
    benchmark::DoNotOptimize(n);
  }
  st.SetItemsProcessed(st.iterations() * kOps);
}

// Reference: the same traffic through a std::vector of 40-byte cells.
struct RefCell {
  char bytes[40];
};
void BM_RefVectorCell(benchmark::State& st) {
  std::vector<RefCell> v;
  // The vector holds at most one element at a time, so this capacity keeps reallocation out of the
  // loop.
  v.reserve(16);
  for (auto _ : st) {
    long n = 0;
    for (int i = 0; i < kOps; i++) {
      RefCell c;
      std::memcpy(c.bytes, &i, sizeof i);
      v.push_back(c);
      int out;
      // The cell is raw bytes, so memcpy moves the int in and out without alignment or aliasing
      // trouble.
      std::memcpy(&out, v.back().bytes, sizeof out);
      v.pop_back();
      n += out;
    }
    benchmark::DoNotOptimize(n);
  }
  st.SetItemsProcessed(st.iterations() * kOps);
}

void BM_RefVectorString100(benchmark::State& st) {
  std::vector<std::string> v;
  v.reserve(16);
  std::string text(100, 'x');
  for (auto _ : st) {
    long n = 0;
    for (int i = 0; i < kOps; i++) {
      // Copies all 100 characters into a new string, too long for the inline buffer of the common
      // standard libraries, so each round also pays for a heap allocation and its release.
      v.push_back(text);
      n += v.back()[99];
      v.pop_back();
    }
    benchmark::DoNotOptimize(n);
  }
  st.SetItemsProcessed(st.iterations() * kOps);
}

}  // namespace

// One iteration already holds ten million pairs, so the count is fixed at 1 instead of being
// chosen by the library.
BENCHMARK(BM_StackInt)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StackString)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StackChar100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StackDecimal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RefVectorCell)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RefVectorString100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
