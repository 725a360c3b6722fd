// Putting a 100 MB file to the front end over the framed connection (plain
// and zlib-compressed) beside the same bytes written raw over a socket pair
// in 32000-byte pieces, in the same binary. A peer thread plays the front
// end: it acknowledges the push, reads (and, compressed, inflates) every
// message and answers the EOF; the raw reference's peer reads and drops.
// Prints each put's time / the raw write's time.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "GuiLayer.h"
#include "qbxlib.h"
#include "uic_ft.h"

namespace {

// A lower bound for the file: makeFile stops at the first whole line that reaches it, while the
// throughput figures count exactly this many bytes.
constexpr size_t kSize = 100u * 1024 * 1024;
const char* kFile = "/tmp/qbx_bench_put.bin";

// Text-like data: compressible, but not a single repeated byte.
void makeFile() {
  FILE* f = std::fopen(kFile, "wb");
  std::string line;
  // The step adds the length of the line just written. Row 20 reads "row 20: customer 58377 amount
  // 620.00", since 20 * 7919 % 100003 is 58377.
  for (size_t n = 0, i = 0; n < kSize; n += line.size(), i++) {
    line = "row " + std::to_string(i) + ": customer " + std::to_string(i * 7919 % 100003) + " amount " +
           std::to_string(i * 31 % 997) + ".00\n";
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
}

// A stream socket may hand over fewer bytes than asked, so this loops until n have arrived. End of
// stream or an error gives false, even when part of the data was already stored.
bool readAll(int fd, char* p, size_t n) {
  while (n) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

uint32_t be32(const unsigned char* p) {
  // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more cannot reach
  // a sign bit. Bytes 00 00 7D 00 give 32000.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Frames one message: four bytes of length on the wire, four of length before compression, one
// type byte, then the payload. Without z both lengths are equal.
void sendFt(int fd, ZlibStreams* z, const std::string& body) {
  std::string wire;
  if (z)
    zlib_compress(z, body.data(), body.size(), wire);  // appends to wire
  else
    wire = body;
  std::string m(9, '\0');
  for (int i = 0; i < 4; i++) {
    // High byte first, the order be32 reads back: a size of 300 is sent as 00 00 01 2C.
    m[i] = static_cast<char>(wire.size() >> (24 - 8 * i));
    m[4 + i] = static_cast<char>(body.size() >> (24 - 8 * i));
  }
  m[8] = UIC_FILE_TRANSFER;
  m += wire;
  (void)!write(fd, m.data(), m.size());
}

// The front end of one put.
void frontEnd(int fd, bool compressed) {
  // One set of streams serves the whole put, inflating what arrives and compressing the replies.
  ZlibStreams* z = compressed ? zlib_create() : nullptr;
  std::string raw, body;
  for (;;) {
    unsigned char h[9];
    if (!readAll(fd, reinterpret_cast<char*>(h), 9)) break;
    uint32_t wire = be32(h), size = be32(h + 4);
    raw.resize(wire);
    if (wire && !readAll(fd, raw.data(), wire)) break;
    // A plain message is swapped instead of copied; raw takes over the old body's storage and is
    // resized on the next round.
    if (z && wire)
      zlib_uncompress(z, raw.data(), wire, size, body);
    else
      body.swap(raw);
    // Byte 0 is the message kind and the next four are an id, echoed unchanged in the reply. Kinds
    // other than the two below are read and dropped without an answer.
    std::string id = body.substr(1, 4);
    if (body[0] == UI_FT_PUSH_REQ) {
      // The explicit length 6 is needed because the literal starts with a zero byte and would
      // otherwise give an empty string. The reply is 1 + 4 + 6 = 11 bytes.
      sendFt(fd, z, std::string(1, UI_FT_ACKFT_REQ) + id + std::string("\0\0\0\2x\0", 6));
    } else if (body[0] == UI_FT_EOF) {
      sendFt(fd, z, std::string(1, UI_FT_STATUS) + id + std::string(4, '\0'));
      break;
    }
  }
  zlib_free(z);
}

// Each iteration gets a new socket pair, connection and peer thread, and their setup is timed with
// the put. The peer has to run alongside qbxPutFile, as the file is far larger than a socket
// buffer and nobody else reads the other end.
void putFile(benchmark::State& state, bool compressed) {
  for (auto _ : state) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    Uic* c = uic_create(fds[0], compressed);
    uic_setFramed(c, true, compressed);
    // Gives mode 3 for the plain put and 7 for the compressed one.
    uic_FT_setConnectedMode(c, 3 | (compressed ? 4 : 0));
    std::thread peer(frontEnd, fds[1], compressed);
    if (qbxPutFile(kFile, "copy.bin") != 0) state.SkipWithError("put failed");
    // The peer still uses fds[1] until it returns, so the join comes before that descriptor is
    // closed.
    peer.join();
    uic_free(c);
    close(fds[1]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Put_Framed(benchmark::State& state) { putFile(state, false); }
void BM_Put_Zlib(benchmark::State& state) { putFile(state, true); }

void BM_Raw_Socketpair(benchmark::State& state) {
  static char chunk[UI_FT_CHUNK];
  for (auto _ : state) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    std::thread peer([fd = fds[1]] {
      static char buf[65536];
      while (read(fd, buf, sizeof buf) > 0) {
      }
    });
    FILE* f = std::fopen(kFile, "rb");
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
      // write may take only part of the chunk; off moves on by what was accepted until all n bytes
      // are out.
      for (size_t off = 0; off < n;) {
        ssize_t w = write(fds[0], chunk + off, n - off);
        if (w <= 0) break;
        off += static_cast<size_t>(w);
      }
    }
    std::fclose(f);
    // The peer's read returns 0 only once this end is closed, so joining first would wait forever.
    close(fds[0]);
    peer.join();
    close(fds[1]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// A fixed count of three keeps the library from choosing its own number of 100 MB transfers.
BENCHMARK(BM_Put_Framed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Put_Zlib)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Raw_Socketpair)->Unit(benchmark::kMillisecond)->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregates are skipped, so with repetitions the last single run of each benchmark is the one
    // kept.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    auto raw = times_.find("BM_Raw_Socketpair");
    // Without the raw time there is nothing to divide by, as when a filter excludes it.
    if (raw == times_.end()) return;
    for (const char* name : {"BM_Put_Framed", "BM_Put_Zlib"}) {
      auto t = times_.find(name);
      if (t != times_.end()) std::printf("ratio %s / BM_Raw_Socketpair = %.2f\n", name, t->second / raw->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QBXDIR", "/tmp", 0);
  qbxlib_init(1);
  ui_type = 1;
  // The file is written once before any timing, and every benchmark reads it, so it is removed
  // only after the last run.
  makeFile();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::remove(kFile);
  return 0;
}
