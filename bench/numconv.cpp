// Number text conversions beside std::to_chars / std::from_chars.
// 1M integers, doubles and DECIMAL values to text and back per iteration;
// the ratio (ours / reference) is printed at the end.
//
// DECIMAL has no standard counterpart: its reference is the same digits as a
// double through std::to_chars/from_chars, the cheapest exact-enough stand-in.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "myNumConv.h"
#include "myUsing.h"

namespace {

// Times each conversion as a pair of benchmarks, ours and the standard library's, over one shared
// set of random values and their texts. The set is built once, on the first call of data(), which
// main makes before the runs so that no timing includes it. The reporter keeps each run's time in
// the map behind times(), keyed by benchmark name, and divides the pairs at the end. The names in
// its table must therefore stay equal to the names of the registered functions.
constexpr int kCount = 1000000;

// The vectors run in parallel: entry i of intTexts is the text of ints[i], and entry i of doubles,
// decimals, doubleTexts and decimalTexts all come from the same random double.
struct Data {
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<dec_t> decimals;
  std::vector<std::string> intTexts, doubleTexts, decimalTexts;
  Data() {
    _myNumConv_init();
    // The fixed seed gives the same sequence on each run, so times from different builds are taken
    // over the same values.
    std::mt19937_64 rng(7);
    for (int i = 0; i < kCount; i++) {
      int v = (int)(rng() % 4000000000ULL) - 2000000000;
      ints.push_back(v);
      // The shift leaves 40 random bits, so the numerator is not negative and converts to a double
      // exactly; the divisor is 1 to 100000, never zero. Quotients stay below 2^40, about 1.1e12,
      // which with two decimals makes at most 16 characters.
      double d = (double)(int64_t)(rng() >> 24) / (double)(1 + rng() % 100000);
      doubles.push_back(d);
      char t[64];
      // Rounded to two decimals before it becomes a DECIMAL: 7 / 3 gives "2.33" here, while
      // doubleTexts gets the full "2.3333333333333335".
      std::snprintf(t, sizeof t, "%.2f", d);
      dec_t dv;
      strToDecimal(t, &dv);
      decimals.push_back(dv);
      intTexts.push_back(std::to_string(v));
      char b[32];
      // Without a format, to_chars writes the shortest text that reads back as the same double, at
      // most 24 characters. It adds no terminating zero, hence the string is built from the range
      // up to r.ptr.
      auto r = std::to_chars(b, b + sizeof b, d);
      doubleTexts.emplace_back(b, r.ptr);
      decimalTexts.emplace_back(t);
    }
  }
};

Data& data() {
  static Data d;
  return d;
}

std::map<std::string, double>& times() {
  static std::map<std::string, double> t;
  return t;
}

void record(benchmark::State& state, const char* name) {
  // One iteration converts a whole vector, so the item count is iterations times kCount and the
  // rate shown is single conversions per second.
  state.SetItemsProcessed(state.iterations() * kCount);
  (void)name;
}

void IntToText_Ours(benchmark::State& state) {
  // The longest int, "-2147483648", takes 11 characters, 12 with a terminating zero.
  char buf[16];
  for (auto _ : state)
    for (int v : data().ints) benchmark::DoNotOptimize(intToAsc(buf, sizeof buf, v, nullptr));
  record(state, "int_to");
}
void IntToText_ToChars(benchmark::State& state) {
  char buf[16];
  for (auto _ : state)
    for (int v : data().ints) benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, v).ptr);
  record(state, "int_to");
}
// The routine gets only a pointer, so it depends on the terminating zero from c_str(); from_chars
// in the counterpart is handed both ends of the text.
void TextToInt_Ours(benchmark::State& state) {
  int v;
  for (auto _ : state)
    for (const std::string& t : data().intTexts) benchmark::DoNotOptimize(strToInt(t.c_str(), &v));
  record(state, "int_from");
}
void TextToInt_FromChars(benchmark::State& state) {
  int v;
  for (auto _ : state)
    for (const std::string& t : data().intTexts)
      benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), v).ptr);
  record(state, "int_from");
}
void DoubleToText_Ours(benchmark::State& state) {
  char buf[32];
  for (auto _ : state)
    for (double v : data().doubles) benchmark::DoNotOptimize(doubleToAsc(buf, sizeof buf, v, nullptr));
  record(state, "dbl_to");
}
void DoubleToText_ToChars(benchmark::State& state) {
  char buf[32];
  for (auto _ : state)
    for (double v : data().doubles) benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, v).ptr);
  record(state, "dbl_to");
}
void TextToDouble_Ours(benchmark::State& state) {
  double v;
  for (auto _ : state)
    for (const std::string& t : data().doubleTexts) benchmark::DoNotOptimize(strToDouble(t.c_str(), &v));
  record(state, "dbl_from");
}
void TextToDouble_FromChars(benchmark::State& state) {
  double v;
  for (auto _ : state)
    for (const std::string& t : data().doubleTexts)
      benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), v).ptr);
  record(state, "dbl_from");
}
void DecimalToText_Ours(benchmark::State& state) {
  char buf[32];
  for (auto _ : state)
    for (const dec_t& v : data().decimals) benchmark::DoNotOptimize(decimalToAsc(buf, sizeof buf, &v, 0x1002, nullptr));
  record(state, "dec_to");
}
// Formats the source doubles with two fixed decimals, which yields the digits held in
// decimalTexts, for example 1234.5 as "1234.50".
void DecimalToText_ToChars(benchmark::State& state) {
  char buf[32];
  for (auto _ : state)
    for (double v : data().doubles)
      benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2).ptr);
  record(state, "dec_to");
}
void TextToDecimal_Ours(benchmark::State& state) {
  dec_t v;
  for (auto _ : state)
    for (const std::string& t : data().decimalTexts) benchmark::DoNotOptimize(strToDecimal(t.c_str(), &v));
  record(state, "dec_from");
}
void TextToDecimal_FromChars(benchmark::State& state) {
  double v;
  for (auto _ : state)
    for (const std::string& t : data().decimalTexts)
      benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), v).ptr);
  record(state, "dec_from");
}

// Both halves of a pair need the same unit, because the reporter stores times in the benchmark's
// own unit and divides them without converting.
BENCHMARK(IntToText_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(IntToText_ToChars)->Unit(benchmark::kMillisecond);
BENCHMARK(TextToInt_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(TextToInt_FromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(DoubleToText_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(DoubleToText_ToChars)->Unit(benchmark::kMillisecond);
BENCHMARK(TextToDouble_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(TextToDouble_FromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(DecimalToText_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(DecimalToText_ToChars)->Unit(benchmark::kMillisecond);
BENCHMARK(TextToDecimal_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(TextToDecimal_FromChars)->Unit(benchmark::kMillisecond);

// Collects each run's real time and prints ours / reference per pair.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // A later run of the same name replaces the earlier time. The base class call after it is what
    // still prints the normal table.
    for (const Run& r : runs) times()[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* pairs[][2] = {{"IntToText_Ours", "IntToText_ToChars"},         {"TextToInt_Ours", "TextToInt_FromChars"},
                              {"DoubleToText_Ours", "DoubleToText_ToChars"},   {"TextToDouble_Ours", "TextToDouble_FromChars"},
                              {"DecimalToText_Ours", "DecimalToText_ToChars"}, {"TextToDecimal_Ours", "TextToDecimal_FromChars"}};
    // A pair is skipped unless both halves ran, as when a filter on the command line left one out;
    // testing with count() also keeps operator[] from adding a zero entry. 30 ms against 20 ms
    // prints 1.50, so a value above 1 means ours is slower.
    for (auto& p : pairs)
      if (times().count(p[0]) && times().count(p[1]))
        std::printf("ratio %-20s %6.2f\n", p[0], times()[p[0]] / times()[p[1]]);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  data();  // built before the first timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
