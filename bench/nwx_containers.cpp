// Web-services library foundation: the Hash template (1M puts and gets of
// random text keys) beside std::unordered_map doing the same work, and the
// converter turning 100 MB of UTF-8 into ISO-8859-1 beside the iconv command
// on the same bytes.
//   bench_nwx_containers   (compare Hash/* with UnorderedMap/*, Converter with IconvCommand)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Converter.h"
#include "Hash.h"

namespace {

using TextHash = Hash<const char*, int, ConstCharKey, NoValueContainer<int>, StreamedKeyAlgorithm<const char*>>;

const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = [] {
    std::mt19937 rng(42);
    std::vector<std::string> v;
    v.reserve(1000000);
    for (int i = 0; i < 1000000; i++) v.push_back("key-" + std::to_string(rng()) + "-" + std::to_string(i));
    return v;
  }();
  return k;
}

void Hash_PutGet1M(benchmark::State& state) {
  const auto& k = keys();
  for (auto _ : state) {
    TextHash t;
    for (const auto& s : k) t.put(s.c_str(), 1);
    long sum = 0;
    int v;
    for (const auto& s : k) sum += t.get(s.c_str(), &v) ? v : 0;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(Hash_PutGet1M)->Unit(benchmark::kMillisecond);

void UnorderedMap_PutGet1M(benchmark::State& state) {
  const auto& k = keys();
  for (auto _ : state) {
    std::unordered_map<std::string, int> t;
    for (const auto& s : k) t.emplace(s, 1);
    long sum = 0;
    for (const auto& s : k) {
      auto it = t.find(s);
      sum += it != t.end() ? it->second : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(UnorderedMap_PutGet1M)->Unit(benchmark::kMillisecond);

// 100 MB of UTF-8 text mixing ASCII and Latin-1 letters, also written to a file.
const std::string& utf8Text() {
  static const std::string t = [] {
    std::string unit = "Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e, na\xc3\xafve fa\xc3\xa7" "ade; ";
    std::string s;
    s.reserve(100u << 20);
    while (s.size() + unit.size() <= (100u << 20)) s += unit;
    return s;
  }();
  return t;
}

std::string textFile() {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/bench_nwx_utf8XXXXXX";
    int fd = mkstemp(name);
    FILE* f = fdopen(fd, "wb");
    fwrite(utf8Text().data(), 1, utf8Text().size(), f);
    fclose(f);
    path = name;
    std::atexit([] { std::remove(path.c_str()); });
  }
  return path;
}

void Converter_Utf8ToLatin1_100MB(benchmark::State& state) {
  Converter c = ConverterCreate("UTF-8", "ISO-8859-1");
  const std::string& in = utf8Text();
  for (auto _ : state) {
    char* out = ConverterTranslateAll(c, in.data(), in.size());
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  ConverterRelease(&c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(Converter_Utf8ToLatin1_100MB)->Unit(benchmark::kMillisecond);

// The same through ConverterTranslate steps into a reused 64 KB area, as
// the iconv command and the transport work.
void ConverterSteps_Utf8ToLatin1_100MB(benchmark::State& state) {
  Converter c = ConverterCreate("UTF-8", "ISO-8859-1");
  const std::string& text = utf8Text();
  static char area[65536];
  for (auto _ : state) {
    const char* in = text.data();
    size_t inLeft = text.size();
    while (inLeft) {
      char* out = area;
      size_t outLeft = sizeof area;
      if (ConverterTranslate(c, &in, &inLeft, &out, &outLeft) < 0) state.SkipWithError("conversion failed");
      benchmark::DoNotOptimize(area);
    }
  }
  ConverterRelease(&c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(ConverterSteps_Utf8ToLatin1_100MB)->Unit(benchmark::kMillisecond);

void IconvCommand_Utf8ToLatin1_100MB(benchmark::State& state) {
  std::string cmd = "iconv -f UTF-8 -t ISO-8859-1 " + textFile() + " > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("iconv failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(utf8Text().size()));
}
BENCHMARK(IconvCommand_Utf8ToLatin1_100MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
