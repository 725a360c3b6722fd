// 100 MB of delimited lines read through a channel into the variables of a
// record (VARCHAR members, and STRING members, whose every value is interned),
// beside fgets and a split of each line into std::string fields doing the
// same work in the same binary; prints our time / the reference time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "myChannel.h"
#include "qbxlib.h"

namespace {

constexpr int kFields = 6;

// A file of unload records "id|name|city|amount|date|flag|", about 100 MB,
// written once per run into the temporary directory.
const std::string& dataFile() {
  static const std::string path = [] {
    std::string p = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qbx_bench_lines.unl";
    FILE* f = std::fopen(p.c_str(), "w");
    size_t written = 0;
    char line[256];
    for (int i = 0; written < (100u << 20); i++) {
      int n = std::snprintf(line, sizeof line, "%d|Customer number %d|City %d|%d.%02d|2026-%02d-%02d|%c|\n", i, i,
                            i % 997, i * 7 % 100000, i % 100, i % 12 + 1, i % 28 + 1, "YN"[i % 2]);
      std::fwrite(line, 1, static_cast<size_t>(n), f);
      written += static_cast<size_t>(n);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

// Reads the file into fields of the given type; counts records.
void readThroughChannel(benchmark::State& state, FieldType* type) {
  const std::string& path = dataFile();
  std::vector<std::vector<char>> storage(kFields, std::vector<char>(static_cast<size_t>(type->ftSize) + 8, 0));
  Field fields[kFields];
  for (int i = 0; i < kFields; i++) fields[i] = {storage[i].data(), type};
  for (auto _ : state) {
    MyChannel* c = MyChannel_create();
    myobj_retain(c);
    mychnl_setDelimiter(c, "|");
    if (mychnl_openFile(c, path.c_str(), "r", 0) != 0) std::abort();
    long records = 0;
    while (mychnl_readLn(c) == 0) {
      for (Field& f : fields) mychnl_readField(c, &f);
      records++;
    }
    benchmark::DoNotOptimize(records);
    myobj_release(c);
  }
  if (type->ftType == T_String)
    for (Field& f : fields) field_auto_free(&f);
}

void BM_Lines_Channel(benchmark::State& state) { readThroughChannel(state, fieldtypeByName("VARCHAR(60)")); }

void BM_Lines_ChannelString(benchmark::State& state) { readThroughChannel(state, &FT_String); }

void BM_Lines_Fgets(benchmark::State& state) {
  const std::string& path = dataFile();
  std::string vars[kFields];
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "r");
    char line[4096];
    long records = 0;
    while (std::fgets(line, sizeof line, f)) {
      char* p = line;
      for (std::string& v : vars) {
        char* end = std::strchr(p, '|');
        if (!end) break;
        v.assign(p, static_cast<size_t>(end - p));
        p = end + 1;
      }
      records++;
    }
    benchmark::DoNotOptimize(records);
    std::fclose(f);
  }
}

BENCHMARK(BM_Lines_Channel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_ChannelString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_Fgets)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One time per benchmark: the median when repetitions are asked for.
    for (const Run& r : runs) {
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[name] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration)
        times_[name] = r.GetAdjustedRealTime();
    }
    for (auto& [name, t] : medians_) times_[name] = t;
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    auto b = times_.find("BM_Lines_Fgets");
    for (const char* ours : {"BM_Lines_Channel", "BM_Lines_ChannelString"}) {
      auto a = times_.find(ours);
      if (a != times_.end() && b != times_.end())
        std::printf("ratio %s / BM_Lines_Fgets = %.2f\n", ours, a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QBXDIR", "/tmp", 0);
  qbxlib_init(1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  std::remove(dataFile().c_str());
  return 0;
}
