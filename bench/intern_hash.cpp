// The intern table's hash: the process-keyed multiply-mix hash of the hash
// tables beside the unkeyed byte sum (h = byte + 9 * h, eight bytes at a time) that
// came before it, in the same binary on the same table code; prints the
// cost per string of each and their ratio (keyed / unkeyed).
//
// Interning: the intern table's own steps (hash, claim the cell, make and
// file the string when new) over 1M identifier-like texts, 90% of them
// already interned, the new ones released after each pass.
// Both on identifiers and on random 10-byte texts (such as JSON member
// names); a third hash, the byte sum spread by a multiply, scatters slots as
// the keyed hash does at the byte sum's cost.
// Hashing alone: the same texts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "myHash.h"

namespace {

// The unkeyed hash as the table had it: the byte sum taken eight bytes at a
// time (pairs, then quads, then the word, summed in the lanes of one word).
uint32_t byteSum(const char* key) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
  const unsigned char* end = p + std::strlen(key);
  uint32_t h = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; end - p >= 8; p += 8) {
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    uint64_t pairs = (x & 0x00FF00FF00FF00FFull) * 9 + ((x >> 8) & 0x00FF00FF00FF00FFull);
    uint64_t quads = (pairs & 0x0000FFFF0000FFFFull) * 81 + ((pairs >> 16) & 0x0000FFFF0000FFFFull);
    uint64_t eight = (quads & 0xFFFFFFFFull) * 6561 + (quads >> 32);
    h = static_cast<uint32_t>(h * 43046721u + eight);
  }
#endif
  for (; p < end; p++) h = *p + 9u * h;
  return h ? h : 1;  // the table keeps 0 for slots without entry
}

uint32_t keyed(const char* key) { return myhash_hash(key); }
// The byte sum spread by one multiply: slots as scattered as the keyed
// hash's at the byte sum's cost, which tells the hash's own cost from the
// cost of scattered slots.
uint32_t spread(const char* key) {
  uint32_t h = static_cast<uint32_t>((byteSum(key) * 0x9E3779B97F4A7C15ull) >> 32);
  return h ? h : 1;
}

constexpr int kKnown = 100000;
constexpr int kTexts = 1000000;

std::string identifier(std::mt19937& rng, int serial) {
  static const char* const parts[] = {"cust", "order", "line", "item", "qty", "price", "total", "tax",
                                      "addr", "city", "zip",   "name", "date", "code",  "flag",  "rec"};
  return std::string(parts[rng() % 16]) + '_' + parts[rng() % 16] + '_' + std::to_string(serial);
}

struct Work {
  std::vector<std::string> known, texts, knownShort, shortTexts;
  Work() {
    std::mt19937 rng(7);
    for (int i = 0; i < kKnown; i++) known.push_back(identifier(rng, i));
    for (int i = 0; i < kTexts; i++) texts.push_back(rng() % 10 == 0 ? identifier(rng, kKnown + i) : known[rng() % kKnown]);
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    auto randomText = [&] {
      std::string s(10, ' ');
      for (char& c : s) c = alphabet[rng() % 62];
      return s;
    };
    for (int i = 0; i < kKnown; i++) knownShort.push_back(randomText());
    for (int i = 0; i < kTexts; i++) shortTexts.push_back(rng() % 10 == 0 ? randomText() : knownShort[rng() % kKnown]);
  }
};

const Work& work() {
  static const Work w;
  return w;
}

// An interned text as the intern table files it: the record and its text
// in one block, the hash kept for leaving the table.
struct Interned {
  uint32_t hash;
  bool held;  // interned before timing, kept throughout
  char chars[1];
};

template <uint32_t (*Hash)(const char*)>
Interned* intern(MyHash* table, const char* text) {
  uint32_t hash = Hash(text);
  void** cell = myhash_tryHashed(table, text, hash);
  if (*cell) return static_cast<Interned*>(*cell);
  size_t n = std::strlen(text);
  auto* s = static_cast<Interned*>(std::malloc(sizeof(Interned) + n));
  s->hash = hash;
  s->held = false;
  std::memcpy(s->chars, text, n + 1);
  myhash_setcell(table, cell, s->chars, s);
  return s;
}

template <uint32_t (*Hash)(const char*), bool Short>
void BM_Intern(benchmark::State& state) {
  const Work& w = work();
  const std::vector<std::string>& known = Short ? w.knownShort : w.known;
  const std::vector<std::string>& texts = Short ? w.shortTexts : w.texts;
  MyHash* table = MyHash_create();
  std::vector<Interned*> held;
  for (const std::string& k : known) {
    held.push_back(intern<Hash>(table, k.c_str()));
    held.back()->held = true;
  }
  std::vector<Interned*> made(texts.size());
  for (auto _ : state) {
    for (size_t i = 0; i < texts.size(); i++) made[i] = intern<Hash>(table, texts[i].c_str());
    benchmark::DoNotOptimize(made.data());
    state.PauseTiming();
    // The new ones leave the table, as released strings do.
    for (size_t i = 0; i < made.size(); i++) {
      Interned* s = made[i];
      if (!s->held && myhash_removeValueHashed(table, s->chars, s, s->hash)) std::free(s);
    }
    state.ResumeTiming();
  }
  for (Interned* s : held) std::free(s);
  MyHash_free(table);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

template <uint32_t (*Hash)(const char*), bool Short>
void BM_Hash(benchmark::State& state) {
  const Work& w = work();
  const std::vector<std::string>& texts = Short ? w.shortTexts : w.texts;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const std::string& t : texts) sum += Hash(t.c_str());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

BENCHMARK(BM_Intern<keyed, false>)->Name("BM_InternIdentifiers_Keyed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intern<byteSum, false>)->Name("BM_InternIdentifiers_ByteSum")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intern<keyed, true>)->Name("BM_Intern10Bytes_Keyed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intern<byteSum, true>)->Name("BM_Intern10Bytes_ByteSum")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intern<spread, true>)->Name("BM_Intern10Bytes_Spread")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intern<spread, false>)->Name("BM_InternIdentifiers_Spread")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hash<keyed, false>)->Name("BM_HashIdentifiers_Keyed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hash<byteSum, false>)->Name("BM_HashIdentifiers_ByteSum")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hash<keyed, true>)->Name("BM_Hash10Bytes_Keyed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hash<byteSum, true>)->Name("BM_Hash10Bytes_ByteSum")->Unit(benchmark::kMillisecond);

// Console output, then the cost per string of each pair and its ratio. On a
// busy machine other work only ever adds time: the least CPU time of the
// repetitions is taken (run with --benchmark_repetitions=N).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      double ns = r.GetAdjustedCPUTime() * 1e6 / kTexts;  // ms per pass -> ns per string
      auto [it, fresh] = perString_.emplace(r.run_name.function_name, ns);
      if (!fresh && ns < it->second) it->second = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_InternIdentifiers_Keyed", "BM_InternIdentifiers_ByteSum"},
        {"BM_InternIdentifiers_Spread", "BM_InternIdentifiers_ByteSum"},
        {"BM_Intern10Bytes_Keyed", "BM_Intern10Bytes_ByteSum"},
        {"BM_Intern10Bytes_Spread", "BM_Intern10Bytes_ByteSum"},
                                                         {"BM_HashIdentifiers_Keyed", "BM_HashIdentifiers_ByteSum"},
                                                         {"BM_Hash10Bytes_Keyed", "BM_Hash10Bytes_ByteSum"}};
    for (auto [ours, ref] : pairs) {
      auto a = perString_.find(ours), b = perString_.find(ref);
      if (a != perString_.end() && b != perString_.end())
        std::printf("%s %.1f ns/string, %s %.1f ns/string, ratio %.3f\n", ours, a->second, ref, b->second,
                    a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> perString_;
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
