// The WSDL 1.1 description of a 500-operation document/literal service
// (each operation with its own request and response records, one shared
// header and one fault, SOAP 1.1 and 1.2, WS-Addressing): the document built
// (Generate), built and written to text as a GET "?WSDL" answers it
// (GenerateAndWrite), and the copy of that text kept from an earlier request
// (CachedText), which is what caching the description would cost instead.
//   bench_wsdl_generate
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "QbxXml.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "QbxXmlWriter.h"
#include "XMLImplementation.h"
#include "wsdl_service.h"

using namespace webservice;

namespace {

struct Started {
  Started() {
    qbxXmlLibInitialize("UTF-8", nullptr, nullptr, nullptr, nullptr, nullptr);
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
  }
};

struct Service {
  Started started;
  wsdlbench::BigService big;
};

Service& big() {
  static Service s;
  return s;
}

std::string writeOnce(QbxXmlWriter* w) {
  xmlDocPtr doc = big().big.service->generateWSDL(reinterpret_cast<const xmlChar*>("http://127.0.0.1:8080/ws/Big"));
  std::string text = reinterpret_cast<const char*>(qbxXmlWriterWriteNode(w, qbxXmlDocGetRootElement(doc), nullptr));
  qbxXmlDocRelease(doc);
  return text;
}

void WSDL_Generate500(benchmark::State& state) {
  WSService* s = big().big.service.get();
  for (auto _ : state) {
    xmlDocPtr doc = s->generateWSDL(reinterpret_cast<const xmlChar*>("http://127.0.0.1:8080/ws/Big"));
    benchmark::DoNotOptimize(doc);
    qbxXmlDocRelease(doc);
  }
}

void WSDL_GenerateAndWrite500(benchmark::State& state) {
  big();
  QbxXmlWriter* w = qbxXmlWriterCreate();
  size_t size = 0;
  for (auto _ : state) size = writeOnce(w).size();
  state.counters["bytes"] = static_cast<double>(size);
  qbxXmlWriterRelease(&w);
}

void WSDL_CachedText500(benchmark::State& state) {
  big();
  QbxXmlWriter* w = qbxXmlWriterCreate();
  const std::string cached = writeOnce(w);
  qbxXmlWriterRelease(&w);
  for (auto _ : state) {
    std::string copy = cached;
    benchmark::DoNotOptimize(copy.data());
  }
}

}  // namespace

BENCHMARK(WSDL_Generate500)->Unit(benchmark::kMillisecond);
BENCHMARK(WSDL_GenerateAndWrite500)->Unit(benchmark::kMillisecond);
BENCHMARK(WSDL_CachedText500)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
