// Documents that declare many namespaces, loaded by the XML library's tree
// builder beside libxml2's own xmlReadMemory in the same binary: one new
// default namespace on every element (50,000 and 100,000 elements), and
// 9,999 prefixes declared on the root over 1,100,000 prefixed children (with
// a control of the same children under one declaration), and 9,999 prefixes
// over 200,000 children with an attribute in the last one declared. Prints
// our time / libxml2's time for each document. The two documents of 1.1M
// children are also written out by the serializer (loaded once, written to
// a sink that only counts), beside libxml2 reading the same document.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <map>
#include <string>

#include "QbxXmlBuilder.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "QbxXmlWriter.h"

namespace {

// <r><e xmlns="urn:d0"/><e xmlns="urn:d1"/>...</r>
std::string defaultPerElement(int elements) {
  std::string s = "<r>";
  for (int i = 0; i < elements; i++) s += "<e xmlns=\"urn:d" + std::to_string(i) + "\"/>";
  return s + "</r>";
}

// The root declares `prefixes` prefixes; the children use the first one.
std::string prefixedChildren(int prefixes, int children) {
  std::string s = "<r";
  for (int i = 0; i < prefixes; i++) s += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
  s += ">";
  for (int i = 0; i < children; i++) s += "<p0:c/>";
  return s + "</r>";
}

// The root declares `prefixes` prefixes; each child has an attribute in the last.
std::string prefixedAttributes(int prefixes, int children) {
  std::string s = "<r";
  for (int i = 0; i < prefixes; i++) s += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
  s += ">";
  std::string child = "<c p" + std::to_string(prefixes - 1) + ":a=\"1\"/>";
  for (int i = 0; i < children; i++) s += child;
  return s + "</r>";
}

const std::string& body(int which) {
  static std::map<int, std::string> bodies;
  auto it = bodies.find(which);
  if (it != bodies.end()) return it->second;
  std::string b = which == 0   ? defaultPerElement(50000)
                  : which == 1 ? defaultPerElement(100000)
                  : which == 2 ? prefixedChildren(9999, 1100000)
                  : which == 3 ? prefixedChildren(1, 1100000)
                               : prefixedAttributes(9999, 200000);
  return bodies.emplace(which, std::move(b)).first->second;
}

const char* const kNames[] = {"default namespace per element, 50k", "default namespace per element, 100k",
                              "9,999 prefixes, 1.1M prefixed children", "1 prefix, 1.1M prefixed children",
                              "9,999 prefixes, 200k attributes in the last"};

void BM_Namespaces_Qbx(benchmark::State& state) {
  const std::string& text = body(static_cast<int>(state.range(0)));
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  QbxXmlBuilder* b = qbxXmlBuilderCreate();
  for (auto _ : state) {
    xmlDocPtr d = qbxXmlBuilderParseFromString(b, text.c_str(), nullptr);
    if (!d) state.SkipWithError("not loaded");
    qbxXmlDocRelease(d);
  }
  qbxXmlBuilderRelease(&b);
  qbxXmlLibTerminate();
  state.SetLabel(kNames[state.range(0)]);
}

void BM_Namespaces_Libxml2(benchmark::State& state) {
  const std::string& text = body(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    if (!d) state.SkipWithError("not loaded");
    xmlFreeDoc(d);
  }
  state.SetLabel(kNames[state.range(0)]);
}

// Writes the document loaded once; the sink counts the bytes.
void BM_Namespaces_Write(benchmark::State& state) {
  const std::string& text = body(static_cast<int>(state.range(0)));
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  QbxXmlBuilder* b = qbxXmlBuilderCreate();
  QbxXmlWriter* w = qbxXmlWriterCreate();
  xmlDocPtr d = qbxXmlBuilderParseFromString(b, text.c_str(), nullptr);
  size_t written = 0;
  auto sink = [](void* c, const char*, int n) {
    *static_cast<size_t*>(c) += static_cast<size_t>(n);
    return n;
  };
  for (auto _ : state) {
    if (!d || !qbxXmlWriterWriteToStream(w, d, &written, nullptr, sink, nullptr)) state.SkipWithError("not written");
  }
  qbxXmlDocRelease(d);
  qbxXmlWriterRelease(&w);
  qbxXmlBuilderRelease(&b);
  qbxXmlLibTerminate();
  state.SetLabel(kNames[state.range(0)]);
  state.counters["bytes"] = static_cast<double>(written / state.iterations());
}

BENCHMARK(BM_Namespaces_Qbx)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Namespaces_Libxml2)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Namespaces_Write)->DenseRange(2, 3)->Unit(benchmark::kMillisecond)->Iterations(2);

// Prints the ratios after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (int i = 0; i < 5; i++) {
      std::string arg = "/" + std::to_string(i) + "/iterations:2";
      auto a = times.find("BM_Namespaces_Qbx" + arg), b = times.find("BM_Namespaces_Libxml2" + arg);
      if (a != times.end() && b != times.end() && b->second > 0)
        std::printf("ratio qbx / libxml2, %s = %.2f\n", kNames[i], a->second / b->second);
      auto c = times.find("BM_Namespaces_Write" + arg);
      if (c != times.end() && b != times.end() && b->second > 0)
        std::printf("ratio qbx write / libxml2 read, %s = %.2f\n", kNames[i], c->second / b->second);
    }
  }

 private:
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
