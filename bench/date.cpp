// Benchmark of the DATE calendar and DATETIME arithmetic, against the C++
// standard library's civil-date conversion doing the same work.
#include <benchmark/benchmark.h>

#include <chrono>

#include "myDate.h"
#include "myDatetime.h"

namespace {

void BM_dateToTm(benchmark::State& state) {
  int32_t n = 0;
  struct tm tm;
  for (auto _ : state) {
    dateToTm(n, &tm);
    benchmark::DoNotOptimize(tm.tm_mday);
    // 7919 is prime and doesn't divide 2958464, so n passes through every value from 0 to 2958463
    // before repeating.
    n = (n + 7919) % 2958464;
  }
}
BENCHMARK(BM_dateToTm);

void BM_chronoCivil(benchmark::State& state) {
  using namespace std::chrono;
  // Day 0 is 1899-12-31, so day 1 is 1900-01-01. The steps of n match BM_dateToTm, and both
  // convert the same series of day numbers.
  const sys_days base = sys_days{year{1899} / December / 31};
  int32_t n = 0;
  for (auto _ : state) {
    year_month_day ymd{base + days{n}};
    benchmark::DoNotOptimize(ymd);
    n = (n + 7919) % 2958464;
  }
}
BENCHMARK(BM_chronoCivil);

void BM_strToDate(benchmark::State& state) {
  int32_t r;
  for (auto _ : state) benchmark::DoNotOptimize(strToDate("12/31/1999", &r, "MM/DD/YYYY", 0));
}
BENCHMARK(BM_strToDate);

// Adds 40 days 05:06:07 to 2024-01-31 10:20:30. The sum passes the leap day and two month ends, to
// 2024-03-11 15:26:37.
void BM_datetimeAddDays(benchmark::State& state) {
  datetime_value a{}, b{}, r{};
  a.qualifier = DTQ_MAKE(14, DTU_YEAR, DTU_SECOND);
  datetimeSetUnits(&a, 2024, 1, 31, 10, 20, 30, 0);
  b.qualifier = DTQ_MAKE(8, DTU_DAY, DTU_SECOND);
  intervalSetUnits(&b, 0, 0, 40, 5, 6, 7, 0);
  for (auto _ : state) benchmark::DoNotOptimize(datetimeAdd(&a, &b, &r));
}
BENCHMARK(BM_datetimeAddDays);

}  // namespace

BENCHMARK_MAIN();
