// Benchmark of the DATETIME standard text, %-formats and DECIMAL square root
// and logarithm, each beside the C library routine doing the nearest work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

#include "myDatetime.h"
#include "myDatetimeFormat.h"
#include "myDatetimeText.h"
#include "myDecimalConv.h"

namespace {

// The 14 digits are four for the year and two each for month, day, hour, minute and second.
constexpr uint16_t kYearToSecond = DTQ_MAKE(14, DTU_YEAR, DTU_SECOND);

// The same moment that BM_strftime spells out, so both sides write equal values.
datetime_value sample() {
  datetime_value v{};
  v.qualifier = kYearToSecond;
  datetimeSetUnits(&v, 2024, 1, 5, 10, 20, 30, 0);
  return v;
}

void BM_datetimeToAsc(benchmark::State& state) {
  datetime_value v = sample();
  char buf[32];
  for (auto _ : state) benchmark::DoNotOptimize(datetimeToAsc(&v, buf, sizeof buf));
}
BENCHMARK(BM_datetimeToAsc);

void BM_strftime(benchmark::State& state) {
  struct tm tm {};
  // tm_year counts from 1900 and tm_mon from 0, so this is 5 January 2024.
  tm.tm_year = 124, tm.tm_mon = 0, tm.tm_mday = 5, tm.tm_hour = 10, tm.tm_min = 20, tm.tm_sec = 30;
  char buf[32];
  for (auto _ : state) benchmark::DoNotOptimize(strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm));
}
BENCHMARK(BM_strftime);

void BM_datetimeCvAsc(benchmark::State& state) {
  datetime_value v{};
  for (auto _ : state) {
    // Set again before each parse, so no pass depends on what the last one left in v.
    v.qualifier = kYearToSecond;
    benchmark::DoNotOptimize(datetimeCvAsc("2024-01-05 10:20:30", &v, 0));
  }
}
BENCHMARK(BM_datetimeCvAsc);

void BM_strptime(benchmark::State& state) {
  struct tm tm {};
  for (auto _ : state) benchmark::DoNotOptimize(strptime("2024-01-05 10:20:30", "%Y-%m-%d %H:%M:%S", &tm));
}
BENCHMARK(BM_strptime);

void BM_datetimeToFmtAsc(benchmark::State& state) {
  datetime_value v = sample();
  char buf[64];
  // The limit of 63 is one less than the buffer.
  for (auto _ : state) benchmark::DoNotOptimize(datetimeToFmtAsc(&v, "%a %b %d %H:%M:%S %Y", buf, 63));
}
BENCHMARK(BM_datetimeToFmtAsc);

void BM_pdecsqrt(benchmark::State& state) {
  dec_t x, r;
  // Converted before the loop, so only the root is timed. 1234567 lies between the squares of 1111
  // and 1112, so its root has no finite decimal form.
  pdeccvint(1234567, &x);
  for (auto _ : state) benchmark::DoNotOptimize(pdecsqrt(&x, &r));
}
BENCHMARK(BM_pdecsqrt);

void BM_pdeclogn(benchmark::State& state) {
  dec_t x, r;
  pdeccvint(1234567, &x);
  for (auto _ : state) benchmark::DoNotOptimize(pdeclogn(&x, &r));
}
BENCHMARK(BM_pdeclogn);

void BM_sqrtl(benchmark::State& state) {
  // volatile forces a fresh load on each pass, which stops the compiler from working out the root
  // once at build time.
  volatile long double x = 1234567.0L;
  for (auto _ : state) benchmark::DoNotOptimize(sqrtl(x));
}
BENCHMARK(BM_sqrtl);

}  // namespace

BENCHMARK_MAIN();
