// Interning and hash-table benchmarks, each beside the standard container
// doing the same work in the same binary; prints our time / reference time.
//
// Interning: 1M identifier-like texts, 90% of them already interned.
// Churn: MyHash insert/lookup/remove over a sliding window of live keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "myHash.h"
#include "myString.h"

namespace {

constexpr int kKnown = 100000;    // distinct identifiers interned beforehand
constexpr int kLookups = 1000000;  // texts interned per iteration

std::string identifier(std::mt19937& rng, int serial) {
  static const char* const parts[] = {"cust", "order", "line", "item", "qty", "price", "total", "tax",
                                      "addr", "city", "zip",   "name", "date", "code",  "flag",  "rec"};
  std::string s = parts[rng() % 16];
  s += '_';
  s += parts[rng() % 16];
  s += '_';
  s += std::to_string(serial);
  return s;
}

struct InternWork {
  std::vector<std::string> known;   // interned before timing
  std::vector<std::string> texts;   // the workload: 90% known, 10% new
  std::vector<std::string> fresh;   // the new ones
  InternWork() {
    std::mt19937 rng(7);
    for (int i = 0; i < kKnown; i++) known.push_back(identifier(rng, i));
    for (int i = 0; i < kLookups; i++) {
      if (rng() % 10 == 0) {
        fresh.push_back(identifier(rng, kKnown + i));
        texts.push_back(fresh.back());
      } else {
        texts.push_back(known[rng() % kKnown]);
      }
    }
  }
};

const InternWork& internWork() {
  static const InternWork w;
  return w;
}

void BM_Intern_MyString(benchmark::State& state) {
  const InternWork& w = internWork();
  std::vector<MyString*> held(w.known.size(), nullptr);
  for (size_t i = 0; i < held.size(); i++) s_create(&held[i], w.known[i].c_str());
  std::vector<MyString*> made(w.texts.size(), nullptr);
  for (auto _ : state) {
    for (size_t i = 0; i < w.texts.size(); i++) made[i] = mystr_create(w.texts[i].c_str());
    benchmark::DoNotOptimize(made.data());
    state.PauseTiming();
    // Take and drop a reference on each result: new strings leave the table.
    for (MyString*& s : made) {
      MyString* slot = nullptr;
      s_ass(&slot, s);
      s_free(&slot);
    }
    state.ResumeTiming();
  }
  for (MyString*& s : held) s_free(&s);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.texts.size()));
}

struct SvHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

void BM_Intern_UnorderedSet(benchmark::State& state) {
  const InternWork& w = internWork();
  std::unordered_set<std::string, SvHash, std::equal_to<>> set(w.known.begin(), w.known.end());
  std::vector<const std::string*> made(w.texts.size(), nullptr);
  for (auto _ : state) {
    for (size_t i = 0; i < w.texts.size(); i++) {
      std::string_view text = w.texts[i].c_str();  // a C text, as the runtime gets it
      auto it = set.find(text);
      if (it == set.end()) it = set.emplace(text).first;
      made[i] = &*it;
    }
    benchmark::DoNotOptimize(made.data());
    state.PauseTiming();
    for (const std::string& t : w.fresh) set.erase(t);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.texts.size()));
}

// Churn: insert key i, look up a recent key and an absent one, remove the key
// that leaves the window; the window of live keys stays at kWindow.
constexpr int kChurnKeys = 200000;
constexpr int kWindow = 20000;

const std::vector<std::string>& churnKeys() {
  static const std::vector<std::string> keys = [] {
    std::mt19937 rng(11);
    std::vector<std::string> k;
    for (int i = 0; i < kChurnKeys + 1; i++) k.push_back(identifier(rng, i));
    return k;
  }();
  return keys;
}

void BM_Churn_MyHash(benchmark::State& state) {
  const auto& keys = churnKeys();
  for (auto _ : state) {
    MyHash* h = MyHash_create();
    void* found = nullptr;
    for (int i = 0; i < kChurnKeys; i++) {
      myhash_insert(h, keys[i].c_str(), const_cast<std::string*>(&keys[i]));
      found = myhash_get(h, keys[i / 2 + i % 2 * (i / 2)].c_str());
      benchmark::DoNotOptimize(found);
      found = myhash_get(h, keys[i + 1].c_str());
      benchmark::DoNotOptimize(found);
      if (i >= kWindow) myhash_remove(h, keys[i - kWindow].c_str());
    }
    MyHash_free(h);
  }
  state.SetItemsProcessed(state.iterations() * kChurnKeys * 4);
}

void BM_Churn_UnorderedMap(benchmark::State& state) {
  const auto& keys = churnKeys();
  for (auto _ : state) {
    std::unordered_map<std::string_view, void*> h;
    void* found = nullptr;
    for (int i = 0; i < kChurnKeys; i++) {
      h.emplace(keys[i].c_str(), const_cast<std::string*>(&keys[i]));
      auto it = h.find(keys[i / 2 + i % 2 * (i / 2)].c_str());
      found = it == h.end() ? nullptr : it->second;
      benchmark::DoNotOptimize(found);
      it = h.find(keys[i + 1].c_str());
      found = it == h.end() ? nullptr : it->second;
      benchmark::DoNotOptimize(found);
      if (i >= kWindow) h.erase(keys[i - kWindow].c_str());
    }
  }
  state.SetItemsProcessed(state.iterations() * kChurnKeys * 4);
}

BENCHMARK(BM_Intern_MyString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intern_UnorderedSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Churn_MyHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Churn_UnorderedMap)->Unit(benchmark::kMillisecond);

// Console output plus the ratio of each of our benchmarks to its reference.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const std::pair<const char*, const char*> pairs[] = {{"BM_Intern_MyString", "BM_Intern_UnorderedSet"},
                                                         {"BM_Churn_MyHash", "BM_Churn_UnorderedMap"}};
    for (auto [ours, ref] : pairs) {
      auto a = times_.find(ours), b = times_.find(ref);
      if (a != times_.end() && b != times_.end())
        std::printf("ratio %s / %s = %.2f\n", ours, ref, a->second / b->second);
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
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
