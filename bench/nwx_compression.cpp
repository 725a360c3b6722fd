// The zlib wrapper compressing 100 MB of text as gzip through 64 KB output
// areas, beside zlib's own compress2 doing the whole buffer in one call.
//   bench_nwx_compression   (compare Wrapper_Gzip100MB with Compress2_100MB)
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "Compression.h"

namespace {

// Both runs compress the one string built here on first use, ahead of their timed loops. The
// wrapper run feeds it in 1 MB slices, counts the output while overwriting it, then flushes; the
// compress2 run needs one buffer for the whole result. Each reports its compressed size as out_MB,
// so speed can be read against the ratio reached.
const std::string& text() {
  static const std::string t = [] {
    std::string s;
    s.reserve(100u << 20);
    for (unsigned i = 0; s.size() < (100u << 20); i++)
      s += "<item id=\"" + std::to_string(i) + "\"><name>article " + std::to_string(i * 7919 % 10007) + "</name></item>\n";
    // The last item can overshoot the limit, so the text is cut to exactly 104,857,600 bytes.
    s.resize(100u << 20);
    return s;
  }();
  return t;
}

void Wrapper_Gzip100MB(benchmark::State& state) {
  const std::string& in = text();
  std::vector<unsigned char> area(1 << 16);
  size_t total = 0;
  for (auto _ : state) {
    CompressionStream* s = CompressionCreate();
    CompressionInitDeflate(s, COMPRESSION_GZIP);
    total = 0;
    size_t off = 0;
    while (off < in.size()) {
      unsigned n = static_cast<unsigned>(std::min<size_t>(in.size() - off, 1 << 20));
      unsigned left = n;
      // left comes back as the bytes not yet consumed, so off + (n - left) is the next unread
      // byte.
      while (left) {
        CompressionSetResultingBuffer(s, area.data(), static_cast<unsigned>(area.size()));
        int more;
        total += static_cast<size_t>(CompressionDeflate(s, reinterpret_cast<const unsigned char*>(in.data()) + off + (n - left), &left, &more));
      }
      off += n;
    }
    // more starts at 1 so that the flush runs at least once and repeats until the stream's tail is
    // out.
    for (int more = 1; more;) {
      CompressionSetResultingBuffer(s, area.data(), static_cast<unsigned>(area.size()));
      total += static_cast<size_t>(CompressionFlush(s, &more));
    }
    CompressionRelease(&s);
  }
  state.counters["out_MB"] = static_cast<double>(total) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(Wrapper_Gzip100MB)->Unit(benchmark::kMillisecond);

void Compress2_100MB(benchmark::State& state) {
  const std::string& in = text();
  std::vector<unsigned char> out(compressBound(in.size()));
  uLongf len = 0;
  for (auto _ : state) {
    // compress2 takes len as the capacity and overwrites it with the compressed size, so it is
    // reset each round.
    len = out.size();
    compress2(out.data(), &len, reinterpret_cast<const Bytef*>(in.data()), in.size(), Z_DEFAULT_COMPRESSION);
  }
  state.counters["out_MB"] = static_cast<double>(len) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(Compress2_100MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
