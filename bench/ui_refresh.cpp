// One refresh of 10k changed values (10 table columns of 1000 Value nodes)
// sent to a front end over a socket pair, whose far end a thread drains: the
// refresh walk builds the om line through the remote driver's line writer and
// the connection writes it plain, framed, or framed and compressed (one zlib
// stream, level 3, sync flush). The reference deflates the same line with zlib
// called directly (level 3, sync flush, one stream) and writes the bytes.
// Prints each mode's time / the reference's.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Gui.h"
#include "GuiLayer.h"
#include "RemoteUi.h"
#include "qbxlib.h"
#include "uic.h"

namespace {

constexpr int kColumns = 10;
constexpr int kRows = 1000;

struct Pair {
  int fds[2] = {-1, -1};
  std::thread drain;
  Pair() {
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    int far = fds[1];
    drain = std::thread([far] {
      char buf[65536];
      while (read(far, buf, sizeof buf) > 0) {
      }
    });
  }
  ~Pair() {
    shutdown(fds[0], SHUT_WR);
    drain.join();
    close(fds[0]);
    close(fds[1]);
  }
};

// The remote driver's slots over one connection, without a handshake.
Uic* g_conn = nullptr;
RemoteLine g_line;
std::string g_lastLine;
void beginRefresh() { remoteUi_beginLine(g_line, ui_refreshId++, false); }
void nodeAdded(DomNode* n) { remoteUi_addNode(g_line, n); }
void nodeUpdated(DomNode* n) { remoteUi_updateNode(g_line, n); }
void nodeRemoved(DomNode* n) { remoteUi_removeNode(g_line, n); }
int endRefresh() {
  remoteUi_endLine(g_line);
  int r = uic_write(g_conn, g_line.text.data(), static_cast<int>(g_line.text.size()));
  g_lastLine.swap(g_line.text);
  return r < 0 ? -6301 : 0;
}
DomNode* none() { return nullptr; }
int lineMode(int m) { return m; }
int connect0() { return 0; }
void nothing() {}
void exitSlot(DomNode*, int) {}
GuiDriver g_driver = {beginRefresh, nodeAdded, nodeUpdated, nodeRemoved, endRefresh, none, none, lineMode, connect0,
                      nothing,      exitSlot,  nullptr,     nullptr,     nullptr,    nullptr, nullptr, nullptr, 80,
                      25};

std::vector<DomNode*> buildUi() {
  DomNode* form = mydom_createChild(mydom_createChild(ui_document->root, N_Window), N_Form);
  DomNode* table = mydom_createChild(mydom_createChild(form, N_Grid), N_Table);
  std::vector<DomNode*> values;
  for (int c = 0; c < kColumns; c++) {
    DomNode* list = mydom_createChild(mydom_createChild(table, N_TableColumn), N_ValueList);
    for (int r = 0; r < kRows; r++) {
      DomNode* v = mydom_createChild(list, N_Value);
      mydom_setAttr(v, A_value, mystr_create(std::to_string(r).c_str()));
      values.push_back(v);
    }
  }
  return values;
}

void changeAll(const std::vector<DomNode*>& values, int round) {
  for (size_t i = 0; i < values.size(); i++)
    mydom_setAttr(values[i], A_value, mystr_create(("r" + std::to_string(round) + "v" + std::to_string(i)).c_str()));
}

void refreshMode(benchmark::State& state, bool framed, bool compressed) {
  Pair pair;
  g_conn = uic_create(pair.fds[0], compressed);
  uic_setFramed(g_conn, framed, compressed);
  guiDriver = &g_driver;
  gui_openDocument();
  std::vector<DomNode*> values = buildUi();
  ui_update();  // the whole tree once
  int round = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    changeAll(values, round++);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ui_update());
    bytes += g_lastLine.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  gui_closeDocument();
  guiDriver = nullptr;
  g_conn->socket = -1;  // the pair closes its own end
  uic_free(g_conn);
}

void BM_Refresh_Plain(benchmark::State& s) { refreshMode(s, false, false); }
void BM_Refresh_Framed(benchmark::State& s) { refreshMode(s, true, false); }
void BM_Refresh_FramedZlib(benchmark::State& s) { refreshMode(s, true, true); }

// zlib on the same line, called directly, and one write of its output.
void BM_Refresh_RawZlibWrite(benchmark::State& state) {
  Pair pair;
  z_stream z{};
  deflateInit(&z, 3);
  const std::string& line = g_lastLine;
  std::string out(deflateBound(&z, line.size()) + 64, '\0');
  for (auto _ : state) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(line.data()));
    z.avail_in = static_cast<uInt>(line.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    size_t n = out.size() - z.avail_out;
    for (size_t at = 0; at < n;) {
      ssize_t w = write(pair.fds[0], out.data() + at, n - at);
      if (w <= 0) break;
      at += static_cast<size_t>(w);
    }
  }
  deflateEnd(&z);
}

BENCHMARK(BM_Refresh_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh_Framed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh_FramedZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh_RawZlibWrite)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    auto ref = times_.find("BM_Refresh_RawZlibWrite");
    if (ref == times_.end()) return;
    for (const char* m : {"BM_Refresh_Plain", "BM_Refresh_Framed", "BM_Refresh_FramedZlib"}) {
      auto a = times_.find(m);
      if (a != times_.end()) std::printf("ratio %s / BM_Refresh_RawZlibWrite = %.2f\n", m, a->second / ref->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QBXDIR", "/tmp", 0);
  qbxlib_init(1);
  aui_init();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  aui_cleanup();
  return 0;
}
