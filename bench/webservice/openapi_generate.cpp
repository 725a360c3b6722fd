// OpenAPI document of a 200-operation REST service, generated as JSON and as
// YAML (what a GET for "openapi.json" or "openapi.yaml" costs the server),
// beside handing out a document generated once and kept (what a cache per
// service would cost), to tell whether keeping documents is worth it.
//   openapi_generate                  Google Benchmark run
//   openapi_generate --times N        N JSON documents, then the time per document
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myStack.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "webservice/WSRestService.h"
#include "webservice/WSRestYAML3Generator.h"

using namespace webservice;
using qbxtest::T;

namespace {

// 50 resources' worth of operations in one module: for each, a GET by id
// (template and query parameters, a record returned), a GET of the list, a
// POST of a record (JSON or XML, two declared errors, a scope) and a DELETE.
struct Service {
  qbxtest::prog::TestModule module{"benchapi"};
  std::vector<std::string> keep;
  WSRestResource* resource = nullptr;

  Service() {
    keep.reserve(600);
    for (int k = 0; k < 50; k++) {
      std::string n = std::to_string(k);
      T item = T::Record({{"id", T::Int()}, {"name", T::Varchar(40)}, {"price", T::Decimal(10, 2)},
                          {"tags", T::DynamicArray(T::String())}})
                   .named(("benchapi.Item" + n).c_str());
      auto text = [&](std::string s) { return keep.emplace_back(std::move(s)).c_str(); };
      const char* base = text("/res" + n + "/items");
      const char* byId = text("/res" + n + "/items/{id}");
      QbxFunction* f = module.declared(text("get" + n), 2, 1, {T::Int().attr("wsparam"), T::String().attr("wsquery").attr("wsoptional")},
                                       {item}, {{"wsget", nullptr}, {"wspath", byId}, {"wsdescription", "One item"}});
      qbxtest::prog::nameLocals(f, {"id", "fields"});
      module.declared(text("list" + n), 0, 1, {}, {T::DynamicArray(item)}, {{"wsget", nullptr}, {"wspath", base}});
      module.declared(text("add" + n), 1, 0, {item.clone().attr("wsmedia", "application/json, application/xml")}, {},
                      {{"wspost", nullptr}, {"wspath", base}, {"wsthrows", "400:Bad item,409:Exists"}, {"wsscope", "items.write"}});
      f = module.declared(text("del" + n), 1, 0, {T::Int().attr("wsparam")}, {}, {{"wsdelete", nullptr}, {"wspath", byId}});
      qbxtest::prog::nameLocals(f, {"id"});
    }
    resource = new WSRestResource(nullptr, "benchapi", module.m, false, nullptr, 3, false);
    const char* conflict = nullptr;
    WSRestResource::Create(resource, nullptr, module.m, conflict, false);
    if (conflict || resource->getOperationCount() != 200) {
      std::fprintf(stderr, "openapi_generate: the service has %u operations\n", resource->getOperationCount());
      std::exit(1);
    }
  }
};

Service& service() {
  static Service* s = [] {
    myStack_init();
    RunnerInterface::CreateAttributes();
    return new Service();
  }();
  return *s;
}

std::string generate(bool json) {
  WSRestYAML3Generator g(*service().resource, "http://127.0.0.1:8090/benchapi", json);
  unsigned n = 0;
  const unsigned char* p = g.generate(n);
  return std::string(reinterpret_cast<const char*>(p), n);
}

void BM_Generate(benchmark::State& state) {
  bool json = state.range(0) != 0;
  size_t bytes = 0;
  for (auto _ : state) {
    WSRestYAML3Generator g(*service().resource, "http://127.0.0.1:8090/benchapi", json);
    unsigned n = 0;
    benchmark::DoNotOptimize(g.generate(n));
    bytes = n;
  }
  state.SetLabel(json ? "json" : "yaml");
  state.counters["doc_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Generate)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A kept document: the bytes copied into a response buffer.
void BM_Cached(benchmark::State& state) {
  std::string kept = generate(true);
  std::vector<char> out(kept.size());
  for (auto _ : state) {
    std::memcpy(out.data(), kept.data(), kept.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kept.size()));
}
BENCHMARK(BM_Cached)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--times") == 0) {
    int times = std::atoi(argv[2]);
    service();
    auto t0 = std::chrono::steady_clock::now();
    size_t bytes = 0;
    for (int i = 0; i < times; i++) bytes = generate(true).size();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%d JSON documents of %zu bytes: %.1f ms, %.3f ms per document\n", times, bytes, ms, ms / times);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
