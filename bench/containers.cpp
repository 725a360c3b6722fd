// Containers benchmark: dictionary insert/get/remove of 100k keys beside
// std::unordered_map plus an insertion-order list; 1M dynamic-array appends
// beside std::vector; a 100k-record sort beside std::stable_sort. Each pair
// does the same work; the ratios (ours / reference) are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "myArray.h"
#include "myDictionary.h"

namespace {

// Sizes shared by each benchmark and its reference. They also feed the items-processed counts, so
// a pair must loop over the same constant.
constexpr int kKeys = 100'000;
constexpr int kAppends = 1'000'000;
constexpr int kRecords = 100'000;
constexpr int32_t kNull = QBX_NULL_INT;

// The running number at the end makes every key unique even when the random part repeats. The
// reference relies on this: a duplicate would already be gone at its second removal, and the
// iterator used there would be end().
const std::vector<std::string>& keys() {
  static std::vector<std::string> k = [] {
    std::vector<std::string> v;
    // The standard fixes the output of mt19937 for a given seed, so the keys are the same on every
    // run.
    std::mt19937 rng(7);
    for (int i = 0; i < kKeys; i++) v.push_back("customer-" + std::to_string(rng() % 1000000) + "-" + std::to_string(i));
    return v;
  }();
  return k;
}

// Copying the bytes avoids reading an int through a pointer of another type, and it works at any
// alignment.
int32_t readInt(void* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void writeInt(void* p, int32_t v) { std::memcpy(p, &v, sizeof v); }

// ---- Dictionary -----------------------------------------------------------------------

FieldType dictType{T_Dictionary, 8, 0, &FT_int, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Three passes over the same keys: create and set, look up, remove. The retain is matched by the
// release at the end of the iteration, so creation and teardown are timed too.
void BM_Dictionary(benchmark::State& st) {
  const auto& k = keys();
  for (auto _ : st) {
    Dictionary* d = Dictionary_create(&dictType);
    myobj_retain(d);
    for (int i = 0; i < kKeys; i++) writeInt(Dictionary_getCell(d, k[static_cast<size_t>(i)].c_str())->value.data, i);
    // The values 0 to 99999 add up to 4999950000, which is more than 32 bits hold.
    long sum = 0;
    // Looks in the hash table directly and uses the result unchecked, which holds because the pass
    // before made a cell for each key.
    for (int i = 0; i < kKeys; i++)
      sum += readInt(static_cast<DictionaryCell*>(myhash_get(d->h, k[static_cast<size_t>(i)].c_str()))->value.data);
    for (int i = 0; i < kKeys; i++) Dictionary_remove(d, k[static_cast<size_t>(i)].c_str());
    benchmark::DoNotOptimize(sum);
    myobj_release(d);
  }
  // Each key is counted three times, once per pass, giving 300000 items per iteration.
  st.SetItemsProcessed(st.iterations() * kKeys * 3);
}

void BM_RefUnorderedMapList(benchmark::State& st) {
  const auto& k = keys();
  struct Entry {
    std::string key;
    int32_t value;
  };
  for (auto _ : st) {
    std::list<Entry> order;
    // Holds list iterators, which stay valid while other entries are added or erased. That lets a
    // removal reach its place in the order without a search.
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
    for (int i = 0; i < kKeys; i++) {
      const std::string& key = k[static_cast<size_t>(i)];
      auto it = index.find(key);
      // Mirrors Dictionary_getCell: a missing key first gets an entry holding 0, and the value is
      // then written through the iterator in either case.
      if (it == index.end()) {
        order.push_back(Entry{key, 0});
        it = index.emplace(key, std::prev(order.end())).first;
      }
      it->second->value = i;
    }
    long sum = 0;
    for (int i = 0; i < kKeys; i++) sum += index.find(k[static_cast<size_t>(i)])->second->value;
    for (int i = 0; i < kKeys; i++) {
      auto it = index.find(k[static_cast<size_t>(i)]);
      // The list entry goes first, because erasing from the index would invalidate the iterator
      // that leads to it.
      order.erase(it->second);
      index.erase(it);
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * kKeys * 3);
}

// ---- Appends ----------------------------------------------------------------------------

FieldType dynIntType{T_DArray, 8, 0, &FT_int, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// appendElement() and then LET a[a.getLength()] = i, as a program fills an array.
void BM_ArrayAppend(benchmark::State& st) {
  for (auto _ : st) {
    void* storage = nullptr;
    Field a{&storage, &dynIntType};
    field_init_zero(&a);
    for (int i = 0; i < kAppends; i++) {
      qbxArray_appendElement(&a);
      Field e;
      // Elements count from 0 here, so the one just appended is at length - 1.
      qbxArray_getElement(&a, qbxArray_getLength(&a) - 1, &e);
      writeInt(e.data, i);
    }
    benchmark::DoNotOptimize(storage);
    // Empties the array so that the next iteration grows it from nothing. It is timed, as the
    // vector's destructor is in the reference.
    field_auto_free(&a);
  }
  st.SetItemsProcessed(st.iterations() * kAppends);
}

// appendElement() alone: the element is made on its first access.
void BM_ArrayAppendOnly(benchmark::State& st) {
  for (auto _ : st) {
    void* storage = nullptr;
    Field a{&storage, &dynIntType};
    field_init_zero(&a);
    for (int i = 0; i < kAppends; i++) qbxArray_appendElement(&a);
    benchmark::DoNotOptimize(storage);
    field_auto_free(&a);
  }
  st.SetItemsProcessed(st.iterations() * kAppends);
}

// Has no reserve(), so the cost of repeated growth is measured here as well.
void BM_RefVectorAppend(benchmark::State& st) {
  for (auto _ : st) {
    std::vector<int32_t> v;
    for (int i = 0; i < kAppends; i++) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
  st.SetItemsProcessed(st.iterations() * kAppends);
}

// ---- Sort of records ------------------------------------------------------------------

// RECORD {weak slot; qty INTEGER; id INTEGER}, sorted by qty, NULLs among them.
FieldMember recMembers[] = {{8, &FT_int, const_cast<char*>("qty")}, {12, &FT_int, const_cast<char*>("id")}};
// The 16 bytes are 8 ahead of the members, then qty at 8 and id at 12. BM_ArraySortRecords writes
// at these offsets by hand, so a change here must be made there too.
FieldType recType{T_Struct, 16, 2, nullptr, recMembers, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType dynRecType{T_DArray, 8, 0, &recType, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

const std::vector<int32_t>& quantities() {
  static std::vector<int32_t> q = [] {
    std::vector<int32_t> v;
    std::mt19937 rng(11);
    // About one record in twenty is NULL. The other 95000 or so share 5000 values, around 19
    // records each, so ties are common and a stable order matters.
    for (int i = 0; i < kRecords; i++) v.push_back(rng() % 20 == 0 ? kNull : static_cast<int32_t>(rng() % 5000));
    return v;
  }();
  return q;
}

// Fills the array once, outside the loop, and sorts the same records on each pass.
void BM_ArraySortRecords(benchmark::State& st) {
  const auto& q = quantities();
  void* storage = nullptr;
  Field a{&storage, &dynRecType};
  field_init_zero(&a);
  for (int i = 0; i < kRecords; i++) {
    Field e;
    qbxArray_getElement(&a, i, &e);
    writeInt(static_cast<char*>(e.data) + 8, q[static_cast<size_t>(i)]);
    writeInt(static_cast<char*>(e.data) + 12, i);
  }
  // Read after the filling, when storage holds the array and its slots are complete.
  QbxArray* arr = static_cast<QbxArray*>(storage);
  // Saves the record pointers, not the records. Copying them back restores the unsorted order with
  // each record still in exactly one slot, so field_auto_free can release them all at the end.
  std::vector<void*> original(arr->slots, arr->slots + kRecords);
  for (auto _ : st) {
    st.PauseTiming();
    std::copy(original.begin(), original.end(), arr->slots);
    st.ResumeTiming();
    qbxArray_sort(&a, 0, 1);
    benchmark::DoNotOptimize(arr->slots[0]);
  }
  field_auto_free(&a);
  st.SetItemsProcessed(st.iterations() * kRecords);
}

void BM_RefStableSortRecords(benchmark::State& st) {
  const auto& q = quantities();
  struct Rec {
    int32_t qty, id;
  };
  std::vector<Rec> original;
  for (int i = 0; i < kRecords; i++) original.push_back(Rec{q[static_cast<size_t>(i)], i});
  std::vector<Rec> v;
  for (auto _ : st) {
    st.PauseTiming();
    // Restores the unsorted records with the clock stopped. After the first pass the vector
    // already has the capacity.
    v = original;
    st.ResumeTiming();
    std::stable_sort(v.begin(), v.end(), [](const Rec& x, const Rec& y) {
      // NULL sorts before any number: NULL against 3 is true, 3 against NULL is false. Two NULLs
      // give false both ways, so they tie, as stable_sort requires of its comparison.
      if (x.qty == kNull || y.qty == kNull) return x.qty == kNull && y.qty != kNull;
      return x.qty < y.qty;
    });
    benchmark::DoNotOptimize(v.data());
  }
  st.SetItemsProcessed(st.iterations() * kRecords);
}

// Keeps each benchmark's CPU time per iteration for the ratio lines (on a shared
// machine CPU time is the steadier figure).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    // A repeated benchmark overwrites its earlier time, so the last repetition counts. Aggregates
    // such as the median carry a suffix in their name and land under other keys.
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_Dictionary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefUnorderedMapList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayAppendOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefVectorAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySortRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefStableSortRecords)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Each row is a label, our benchmark and its reference, spelled as registered above. The vector
  // append serves as reference for both append rows.
  const char* pairs[][3] = {{"dictionary insert/get/remove 100k", "BM_Dictionary", "BM_RefUnorderedMapList"},
                            {"1M appends, each element set", "BM_ArrayAppend", "BM_RefVectorAppend"},
                            {"1M appends, elements made later", "BM_ArrayAppendOnly", "BM_RefVectorAppend"},
                            {"100k-record stable sort", "BM_ArraySortRecords", "BM_RefStableSortRecords"}};
  for (const auto& p : pairs) {
    auto ours = reporter.times.find(p[1]), ref = reporter.times.find(p[2]);
    // Skips a pair when a filter left one side out, or when a zero reference time would be the
    // divisor.
    if (ours != reporter.times.end() && ref != reporter.times.end() && ref->second > 0)
      std::printf("ratio %-36s %.2f\n", p[0], ours->second / ref->second);
  }
  benchmark::Shutdown();
  return 0;
}
