// Regular expressions: base.String's matches and replaceAll path (the
// myregex_ functions and their pattern cache) and util.Regexp's handlers,
// beside raw PCRE2 with one compiled pattern doing the same work. Short texts
// run 1M calls each; the 1 MB text runs once per iteration.
//   bench_regexp --benchmark_filter=Short   (compare Ours/Handler with Raw)
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstring>
#include <string>
#include <vector>

#include "myMultiByte.h"
#include "myPCode_reader.h"
#include "myRegex.h"
#include "myStack.h"
#include "myString.h"
#include "extensions/util/util_table.h"

namespace {

// The static instance runs this constructor before main, so UTF-8 mode, the VM stack and the util
// extension are ready when the first benchmark makes a string or calls a handler. Three routes
// then do the same work on the same texts: the myregex_ functions, given the pattern string on
// each call; the util.Regexp handlers, given one compiled object through the stack; and PCRE2 used
// directly through Raw. Strings, patterns and compiled objects are built once and kept for the
// whole process.
struct Switches {
  Switches() {
    mymb_ismb = 1;
    mymb_cmax = 6;
    myUTF8 = 1;
    QBX_LOGICAL_CHARS = 4;
    myStack_init();
    vm_loadExtension("util");
  }
} switches;

const char* const kPattern = "(\\w+)@(\\w+)\\.com";
const char* const kReplacement = "<$2:$1>";

// 1000 short texts (20-40 bytes), one in three holding an address.
std::vector<MyString*> shortTexts() {
  std::vector<MyString*> texts;
  const char* words[] = {"alpha", "beta", "gamma", "d\xC3\xA9lta", "mail", "to", "from", "reply"};
  for (int i = 0; i < 1000; i++) {
    std::string t;
    for (int k = 0; t.size() < 20 + static_cast<size_t>(i % 20); k++) t += std::string(words[(i + k) % 8]) + " ";
    if (i % 3 == 0) t += "bob" + std::to_string(i) + "@host.com";
    MyString* s = nullptr;
    // Created strings are borrowed, so s_ass takes the reference that keeps the text alive in the
    // vector.
    s_ass(&s, mystr_create(t.c_str()));
    texts.push_back(s);
  }
  return texts;
}

// 1 MB of words with an address every 50 pieces, or only at the very end.
MyString* megabyte(bool throughout) {
  std::string t;
  // The condition groups as (throughout && i % 50 == 0), so without throughout every piece is
  // plain words.
  for (int i = 0; t.size() < (1 << 20); i++)
    t += throughout && i % 50 == 0 ? "write to al" + std::to_string(i) + "@srv.com now " : "lorem ipsum \xC3\xA9t\xC3\xA9 dolor ";
  // Added in both cases; when it is the only address, a search has to go through the whole text
  // before it succeeds.
  t += "last@srv.com";
  MyString* s = nullptr;
  s_ass(&s, mystr_create(t.c_str()));
  return s;
}

const std::vector<MyString*>& texts() {
  static std::vector<MyString*> t = shortTexts();
  return t;
}

// One compiled pattern, as a program using PCRE2 directly would keep it.
struct Raw {
  pcre2_code* code;
  pcre2_match_data* data;
  std::vector<char> out = std::vector<char>(4096);
  Raw() {
    int err;
    PCRE2_SIZE off;
    // PCRE2_UCP makes \w cover accented letters, which PCRE2_UTF alone would not.
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &err,
                         &off, nullptr);
    data = pcre2_match_data_create_from_pattern(code, nullptr);
  }
  bool matches(const MyString* s) {
    // A match returns 3 here, the whole match plus two groups, and no match returns a negative
    // code. Zero would mean too few result slots, which cannot happen as data was sized from this
    // pattern.
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s->chars), static_cast<size_t>(s->len), 0, 0, data,
                       nullptr) > 0;
  }
  std::string replaceAll(const MyString* s) {
    size_t want = static_cast<size_t>(s->len) * 2 + 1024;
    if (out.size() < want) out.resize(want);
    // PCRE2 reads n as the capacity and sets it to the result's length, so it is set again on
    // every call.
    PCRE2_SIZE n = out.size();
    pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(s->chars), static_cast<size_t>(s->len), 0,
                     PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_EXTENDED | PCRE2_SUBSTITUTE_UNSET_EMPTY |
                         PCRE2_SUBSTITUTE_UNKNOWN_UNSET,
                     data, nullptr, reinterpret_cast<PCRE2_SPTR>(kReplacement), PCRE2_ZERO_TERMINATED,
                     reinterpret_cast<PCRE2_UCHAR*>(out.data()), &n);
    return std::string(out.data(), n);
  }
};

Raw& raw() {
  static Raw r;
  return r;
}

MyString* pattern() {
  static MyString* p = [] {
    MyString* s = nullptr;
    s_ass(&s, mystr_create(kPattern));
    return s;
  }();
  return p;
}

MyString* replacement() {
  static MyString* p = [] {
    MyString* s = nullptr;
    s_ass(&s, mystr_create(kReplacement));
    return s;
  }();
  return p;
}

// A util.Regexp object compiled once, as a program keeps it.
void* regexpHandle() {
  static void* o = [] {
    qbx_pushStr(kPattern);
    util_Regexp_compile(1);
    Field* top;
    qbx_popFieldP(&top);
    void* obj = *static_cast<void**>(top->data);
    // The object was only on the stack, so it is retained to outlive its slot.
    myobj_retain(obj);
    return obj;
  }();
  return o;
}

void Short_MatchesOurs(benchmark::State& state) {
  const auto& t = texts();
  size_t i = 0;
  int64_t found = 0;
  // With 1,000,000 iterations over 1000 texts, each text is used exactly 1000 times.
  for (auto _ : state) found += myregex_matches(t[i++ % t.size()], pattern());
  benchmark::DoNotOptimize(found);
}
BENCHMARK(Short_MatchesOurs)->Iterations(1000000);

void Short_MatchesHandler(benchmark::State& state) {
  const auto& t = texts();
  // Fetched before the loop, so compiling the pattern is not timed.
  void* o = regexpHandle();
  size_t i = 0;
  for (auto _ : state) {
    qbx_pushObj(o);
    qbx_pushMyStringP(t[i++ % t.size()]);
    util_Regexp_matches(2);
    // Takes the result off, so the stack does not grow over a million calls.
    qbx_pop();
  }
}
BENCHMARK(Short_MatchesHandler)->Iterations(1000000);

void Short_MatchesRaw(benchmark::State& state) {
  const auto& t = texts();
  size_t i = 0;
  int64_t found = 0;
  // The first call to raw() compiles the pattern inside the timed loop, a cost spread over a
  // million iterations.
  for (auto _ : state) found += raw().matches(t[i++ % t.size()]);
  benchmark::DoNotOptimize(found);
}
BENCHMARK(Short_MatchesRaw)->Iterations(1000000);

void Short_ReplaceAllOurs(benchmark::State& state) {
  const auto& t = texts();
  size_t i = 0;
  for (auto _ : state) {
    MyString* r = nullptr;
    // Taking and dropping the reference is part of each timed call, as a caller keeping the result
    // would also pay for it.
    s_ass(&r, myregex_replace(t[i++ % t.size()], pattern(), replacement(), 1));
    s_free(&r);
  }
}
BENCHMARK(Short_ReplaceAllOurs)->Iterations(1000000);

void Short_ReplaceAllHandler(benchmark::State& state) {
  const auto& t = texts();
  void* o = regexpHandle();
  size_t i = 0;
  for (auto _ : state) {
    qbx_pushObj(o);
    qbx_pushMyStringP(t[i++ % t.size()]);
    qbx_pushMyStringP(replacement());
    util_Regexp_replaceAll(3);
    qbx_pop();
  }
}
BENCHMARK(Short_ReplaceAllHandler)->Iterations(1000000);

void Short_ReplaceAllRaw(benchmark::State& state) {
  const auto& t = texts();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(raw().replaceAll(t[i++ % t.size()]));
}
BENCHMARK(Short_ReplaceAllRaw)->Iterations(1000000);

void Mega_MatchesOurs(benchmark::State& state) {
  // Static, so the text is built once even if the function is called again with another iteration
  // count.
  static MyString* m = megabyte(false);
  for (auto _ : state) benchmark::DoNotOptimize(myregex_matches(m, pattern()));
}
BENCHMARK(Mega_MatchesOurs);

void Mega_MatchesRaw(benchmark::State& state) {
  static MyString* m = megabyte(false);
  for (auto _ : state) benchmark::DoNotOptimize(raw().matches(m));
}
BENCHMARK(Mega_MatchesRaw);

void Mega_ReplaceAllOurs(benchmark::State& state) {
  // Addresses occur throughout this text, so the time covers many substitutions as well as the
  // scan.
  static MyString* m = megabyte(true);
  for (auto _ : state) {
    MyString* r = nullptr;
    s_ass(&r, myregex_replace(m, pattern(), replacement(), 1));
    s_free(&r);
  }
}
BENCHMARK(Mega_ReplaceAllOurs);

void Mega_ReplaceAllRaw(benchmark::State& state) {
  static MyString* m = megabyte(true);
  for (auto _ : state) benchmark::DoNotOptimize(raw().replaceAll(m));
}
BENCHMARK(Mega_ReplaceAllRaw);

}  // namespace

BENCHMARK_MAIN();
