// The DATETIME value mapper writing 10^5 YEAR TO SECOND values as XML
// Schema dateTime, with the local zone suffix (the default), under
// ignoreTimezone and under utc, beside the C library doing the same work:
// strftime of the broken-down time with the zone of mktime, and strftime
// alone. Mktime_Only is what the zone costs the C library.
//   TZ=Europe/Paris bench_xml_datetime
//   (compare Mapper_DateTime_Zone with Strftime_Mktime_Zone and
//    Mapper_DateTime_IgnoreTimezone with Strftime_NoZone)
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "CoreInterface.h"
#include "PooledString.h"
#include "XMLDateTime.h"
#include "XMLImplementation.h"

using namespace webservice;

namespace {

constexpr int kValues = 100000;

struct Clock {
  int y, mo, d, h, mi, s;
};

// Times spread over two years, every one a valid local time.
const std::vector<Clock>& clocks() {
  static const std::vector<Clock> c = [] {
    std::vector<Clock> v;
    v.reserve(kValues);
    for (int i = 0; i < kValues; i++)
      v.push_back({2023 + i % 2, 1 + i % 12, 1 + i % 28, 5 + i % 17, i % 60, (i * 7) % 60});
    return v;
  }();
  return c;
}

std::vector<FieldInterface> values() {
  std::vector<FieldInterface> v;
  v.reserve(kValues);
  for (const Clock& c : clocks()) {
    FieldInterface f = FieldInterface::createField(FieldTypeInterface::TYPE_DATETIME, 3594);
    f.setUnits(1, c.y, c.mo, c.d, c.h, c.mi, c.s, 0);
    v.push_back(f);
  }
  return v;
}

void writeAll(benchmark::State& state, bool ignoreTimezone, bool utc) {
  RunnerInterface::CreateAttributes();
  XMLImplementation* settings = XMLImplementation::GetInstance();
  settings->ignoreTimezone = ignoreTimezone;
  settings->utc = utc;
  std::vector<FieldInterface> v = values();
  LocaleString* out = LocaleString::Create();
  for (auto _ : state) {
    for (const FieldInterface& f : v) {
      if (!XMLDateTime::DateTimeToXMLDateTime(f, out)) state.SkipWithError("write failed");
      benchmark::DoNotOptimize(out->text);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
  out->release();
  for (FieldInterface& f : v) f.destroy();
  XMLImplementation::ReleaseSingleton();
  RunnerInterface::ReleaseAttributes();
}

void Mapper_DateTime_Zone(benchmark::State& state) { writeAll(state, false, false); }
void Mapper_DateTime_IgnoreTimezone(benchmark::State& state) { writeAll(state, true, false); }
void Mapper_DateTime_UTC(benchmark::State& state) { writeAll(state, false, true); }
BENCHMARK(Mapper_DateTime_Zone)->Unit(benchmark::kMillisecond);
BENCHMARK(Mapper_DateTime_IgnoreTimezone)->Unit(benchmark::kMillisecond);
BENCHMARK(Mapper_DateTime_UTC)->Unit(benchmark::kMillisecond);

struct tm broken(const Clock& c) {
  struct tm t {};
  t.tm_year = c.y - 1900;
  t.tm_mon = c.mo - 1;
  t.tm_mday = c.d;
  t.tm_hour = c.h;
  t.tm_min = c.mi;
  t.tm_sec = c.s;
  t.tm_isdst = -1;
  return t;
}

// The reference with a zone: mktime finds the offset in force, strftime
// writes the text and the offset (as +hhmm; the colon costs nothing here).
void Strftime_Mktime_Zone(benchmark::State& state) {
  char text[64];
  for (auto _ : state) {
    for (const Clock& c : clocks()) {
      struct tm t = broken(c);
      mktime(&t);
      strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &t);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}
BENCHMARK(Strftime_Mktime_Zone)->Unit(benchmark::kMillisecond);

void Strftime_NoZone(benchmark::State& state) {
  char text[64];
  for (auto _ : state) {
    for (const Clock& c : clocks()) {
      struct tm t = broken(c);
      strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &t);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}
BENCHMARK(Strftime_NoZone)->Unit(benchmark::kMillisecond);

void Mktime_Only(benchmark::State& state) {
  for (auto _ : state) {
    for (const Clock& c : clocks()) {
      struct tm t = broken(c);
      benchmark::DoNotOptimize(mktime(&t));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}
BENCHMARK(Mktime_Only)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
