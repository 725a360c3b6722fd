// base.StringBuffer.append and base.StringTokenizer, called as programs call
// them (through their built-in handlers and the value stack) and as the runtime
// calls them directly, beside std::string appends and a std::string_view split
// in the same binary; prints our time / reference time.
//
// Append: 1M short texts ("item" and a number) appended to one buffer.
// Tokenizer: every token of a 10 MB text of words separated by " ,;\n".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "myPCode.h"
#include "myStack.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "myVector.h"
#include "qbx_builtins.h"
#include "qbxlib.h"

namespace {

constexpr int kAppends = 1000000;
constexpr size_t kTextBytes = 10u << 20;
// Four characters; text() picks one with rng() % 4, so that number must change along with this
// list.
constexpr const char* kDelimiters = " ,;\n";

// Does its work on the first call and returns at once afterwards. Benchmarks can be filtered, so
// each one that needs the runtime reaches this itself, directly or through pieces().
void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  qbxlib_init(1);
  myStack_init();
  // The lookup keeps a class that is already known from being registered a second time.
  for (const MyClass* c : {&StringBuffer__myClass, &StringTokenizer__myClass})
    if (!vm_lookupClass(c->name)) vm_registerClass(c);
}

// The short texts, interned once as a program's constants would be.
const std::vector<MyString*>& pieces() {
  static std::vector<MyString*> v = [] {
    setUp();
    std::vector<MyString*> out;
    for (int i = 0; i < 1000; i++) {
      MyString* s = nullptr;
      // Assigning to a slot takes a reference, which is kept for the whole run so that the string
      // stays interned between benchmarks.
      s_ass(&s, mystr_create(("item" + std::to_string(i)).c_str()));
      out.push_back(s);
    }
    return out;
  }();
  return v;
}

const std::string& text() {
  static std::string t = [] {
    // The fixed seed gives the same text in each run, so results can be compared between runs.
    std::mt19937 rng(42);
    std::string out;
    // The loop can overshoot by at most 10 bytes: a word of 10 letters and its delimiter added at
    // one byte below the limit. The extra 32 bytes therefore avoid a reallocation.
    out.reserve(kTextBytes + 32);
    while (out.size() < kTextBytes) {
      int n = 1 + (int)(rng() % 10);
      for (int i = 0; i < n; i++) out += (char)('a' + rng() % 26);
      // Each word has at least one letter and is followed by exactly one delimiter, so the text
      // has no empty tokens and ends with a delimiter.
      out += kDelimiters[rng() % 4];
    }
    return out;
  }();
  return t;
}

void BM_Append_Builtin(benchmark::State& state) {
  const auto& p = pieces();
  for (auto _ : state) {
    StringBuffer_C_create(0);
    MyObject* b;
    qbx_popObjectP(&b);
    // Holds the buffer across all the appends; the release after the loop pairs with it.
    myobj_retain(b);
    for (int i = 0; i < kAppends; i++) {
      qbx_pushObj(b);
      qbx_pushMyStringP(p[(size_t)i % p.size()]);
      // The argument is the number of cells pushed for the call, the object included: here the
      // buffer and the text.
      StringBuffer_append(2);
    }
    benchmark::DoNotOptimize(reinterpret_cast<StringBuffer*>(b)->len);
    myobj_release(b);
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}

void BM_Append_Runtime(benchmark::State& state) {
  const auto& p = pieces();
  for (auto _ : state) {
    StringBuffer* b = StringBuffer_create();
    // The 1000 pieces "item0" to "item999" hold 6,890 characters together, so a million appends
    // build a text of 6,890,000.
    for (int i = 0; i < kAppends; i++) mystrb_append(b, p[(size_t)i % p.size()]);
    benchmark::DoNotOptimize(b->len);
    StringBuffer_free(b);
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}

void BM_Append_StdString(benchmark::State& state) {
  const auto& p = pieces();
  std::vector<std::string> texts;
  // The copies are made before timing starts, and with known lengths, so the loop measures
  // appending alone.
  for (MyString* s : p) texts.emplace_back(s->chars, (size_t)s->len);
  for (auto _ : state) {
    // Starts empty with no reserve, so the cost of growing the string is measured too.
    std::string b;
    for (int i = 0; i < kAppends; i++) b += texts[(size_t)i % texts.size()];
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}

// Carries the token count of the last iteration out of the timing loop. The text is the same in
// each iteration, so multiplying it by the iterations gives the total.
int64_t g_tokens = 0;

void BM_Tokens_Builtin(benchmark::State& state) {
  setUp();
  MyString* source = nullptr;
  s_ass(&source, mystr_create(text().c_str()));
  for (auto _ : state) {
    qbx_pushMyStringP(source);
    qbx_pushStr(kDelimiters);
    StringTokenizer_C_create(2);
    MyObject* t;
    qbx_popObjectP(&t);
    myobj_retain(t);
    int64_t n = 0;
    for (;;) {
      // The object is pushed again before each handler call, since it travels as an argument on
      // the value stack.
      qbx_pushObj(t);
      StringTokenizer_hasMoreTokens(1);
      int more = 0;
      qbx_popInt(&more);
      if (!more) break;
      qbx_pushObj(t);
      StringTokenizer_nextToken(1);
      // Drops the returned token; otherwise the value stack would gain a cell for each token.
      qbx_pop();
      n++;
    }
    g_tokens = n;
    myobj_release(t);
  }
  s_free(&source);
  state.SetItemsProcessed(state.iterations() * g_tokens);
}

void BM_Tokens_Runtime(benchmark::State& state) {
  setUp();
  MyString* source = nullptr;
  s_ass(&source, mystr_create(text().c_str()));
  MyString* delimiters = nullptr;
  s_ass(&delimiters, mystr_create(kDelimiters));
  for (auto _ : state) {
    StringTokenizer* t = st_create(source, delimiters);
    myobj_retain(t);
    int64_t n = 0;
    // The loop ends on a null pointer, not on an empty text.
    while (const char* tok = st_nextTokenS(t)) {
      benchmark::DoNotOptimize(tok);
      n++;
    }
    g_tokens = n;
    myobj_release(t);
  }
  s_free(&delimiters);
  s_free(&source);
  state.SetItemsProcessed(state.iterations() * g_tokens);
}

void BM_Tokens_StringView(benchmark::State& state) {
  std::string_view all = text();
  for (auto _ : state) {
    int64_t n = 0;
    size_t pos = 0;
    for (;;) {
      // Skipping all leading delimiters makes a run of them count as one separator. For "ab, c"
      // the first token is 0 to 2, the search resumes at 2, and the next token starts at 4.
      size_t start = all.find_first_not_of(kDelimiters, pos);
      if (start == std::string_view::npos) break;
      size_t end = all.find_first_of(kDelimiters, start);
      std::string_view tok = all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      benchmark::DoNotOptimize(tok.data());
      n++;
      // No delimiter follows, so this token was the last one.
      if (end == std::string_view::npos) break;
      pos = end;
    }
    g_tokens = n;
  }
  state.SetItemsProcessed(state.iterations() * g_tokens);
}

BENCHMARK(BM_Append_Builtin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append_Runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append_StdString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokens_Builtin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokens_Runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokens_StringView)->Unit(benchmark::kMillisecond);

// Console output plus the ratio of each of our benchmarks to its reference.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Stores the time per iteration under the benchmark's name before the normal console output.
  // Aggregate rows such as means are left out, and a repeated run of the same name replaces the
  // earlier time.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    // These names must match the registered function names, since they are the keys of times_.
    const std::pair<const char*, const char*> pairs[] = {{"BM_Append_Builtin", "BM_Append_StdString"},
                                                         {"BM_Append_Runtime", "BM_Append_StdString"},
                                                         {"BM_Tokens_Builtin", "BM_Tokens_StringView"},
                                                         {"BM_Tokens_Runtime", "BM_Tokens_StringView"}};
    // A pair is skipped when a filter left either side out. Times of 30 ms and 20 ms print 1.50,
    // meaning ours takes half as long again.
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

// Written out in place of BENCHMARK_MAIN so that the reporter outlives the runs and can print the
// ratios once all times are in.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
