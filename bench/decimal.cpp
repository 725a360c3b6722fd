// DECIMAL arithmetic speed beside Intel's decimal floating-point library (BID decimal128).
// 1M random 32-digit DECIMAL additions, products and quotients against the same on 34-digit decimal128.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "myDecimal.h"

// The Debian build of the library passes values, rounding mode and status flags as arguments.
#define DECIMAL_CALL_BY_REFERENCE 0
// These settings must stand above the bid headers, which choose their prototypes by them. The
// function type in bidRun's template parameter spells out the resulting signature and has to
// match.
#define DECIMAL_GLOBAL_ROUNDING 0
#define DECIMAL_GLOBAL_EXCEPTION_FLAGS 0
extern "C" {
#include <bid_conf.h>
#include <bid_functions.h>
}

namespace {

constexpr size_t kCount = 1000000;

// Entry i of decA and bidA is the same number in two forms, and likewise for decB and bidB, so
// both sides compute the same million results.
struct Operands {
  std::vector<dec_t> decA, decB;
  std::vector<BID_UINT128> bidA, bidB;
};

// Random DECIMAL(32) values: 16 base-100 digits (32 decimal digits), a few
// exponents apart so that additions overlap, the same values in both forms.
const Operands& operands() {
  // Built once, on the first call. Both runners fetch it before their timed loop, so the
  // generation isn't measured.
  static Operands ops = [] {
    Operands o;
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<int> digit(0, 99), first(10, 99), expo(1, 10), sign(0, 1);
    auto make = [&](dec_t* d, BID_UINT128* b) {
      *d = dec_t{};
      d->exp = static_cast<int16_t>(expo(rng));
      d->pos = static_cast<int16_t>(sign(rng));
      d->ndgts = 16;
      std::string text = d->pos ? "+" : "-";
      for (int i = 0; i < 16; ++i) {
        // The first pair is 10 to 99, so there is no leading zero. The last is 1 to 99, with a
        // drawn 99 wrapping round to 1, so it is never a zero pair. All 16 base-100 digits
        // therefore count.
        int v = i == 0 ? first(rng) : (i == 15 ? 1 + digit(rng) % 99 : digit(rng));
        d->dgts[i] = static_cast<unsigned char>(v);
        text += static_cast<char>('0' + v / 10);
        text += static_cast<char>('0' + v % 10);
      }
      // The text is a 32-digit integer, while dec_t has its point before the first digit and a
      // base-100 exponent. An exp of 1 gives E-30, two digits before the point, and 10 gives E-12,
      // twenty digits. With 32 digits the value fits decimal128 without rounding.
      text += "E" + std::to_string(2 * d->exp - 32);
      _IDEC_flags flags = 0;
      *b = bid128_from_string(text.data(), BID_ROUNDING_TO_NEAREST, &flags);
    };
    o.decA.resize(kCount), o.decB.resize(kCount), o.bidA.resize(kCount), o.bidB.resize(kCount);
    for (size_t i = 0; i < kCount; ++i) {
      make(&o.decA[i], &o.bidA[i]);
      make(&o.decB[i], &o.bidB[i]);
    }
    return o;
  }();
  return ops;
}

// The operation is a template argument, so it is known at compile time and no function pointer is
// passed at run time.
template <int (*Op)(const dec_t*, const dec_t*, dec_t*)>
void decimalRun(benchmark::State& state) {
  const Operands& o = operands();
  dec_t r;
  for (auto _ : state) {
    for (size_t i = 0; i < kCount; ++i) {
      Op(&o.decA[i], &o.decB[i], &r);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

template <BID_UINT128 (*Op)(BID_UINT128, BID_UINT128, _IDEC_round, _IDEC_flags*)>
void bidRun(benchmark::State& state) {
  const Operands& o = operands();
  // The library only adds bits to these flags. Nothing here reads them, so inexact results don't
  // affect the run.
  _IDEC_flags flags = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kCount; ++i) {
      BID_UINT128 r = Op(o.bidA[i], o.bidB[i], BID_ROUNDING_TO_NEAREST, &flags);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

// Finalize puts these names together again from the operation and the ending, so both must change
// together.
BENCHMARK(decimalRun<pdecadd>)->Name("add/dec_t")->Unit(benchmark::kMillisecond);
BENCHMARK(bidRun<bid128_add>)->Name("add/bid128")->Unit(benchmark::kMillisecond);
BENCHMARK(decimalRun<pdecmul>)->Name("mul/dec_t")->Unit(benchmark::kMillisecond);
BENCHMARK(bidRun<bid128_mul>)->Name("mul/bid128")->Unit(benchmark::kMillisecond);
BENCHMARK(decimalRun<pdecdiv>)->Name("div/dec_t")->Unit(benchmark::kMillisecond);
BENCHMARK(bidRun<bid128_div>)->Name("div/bid128")->Unit(benchmark::kMillisecond);

// Console output plus the ratio of each operation to the reference.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregates are left out. With repetitions, the last one's time is the one kept.
      if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  // The library calls this after the last run, so the ratios follow the whole table and main needs
  // no print call of its own.
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* op : {"add", "mul", "div"}) {
      auto ours = times_.find(std::string(op) + "/dec_t");
      auto ref = times_.find(std::string(op) + "/bid128");
      if (ours != times_.end() && ref != times_.end())
        printf("%s: dec_t / bid128 time ratio %.2f\n", op, ours->second / ref->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
