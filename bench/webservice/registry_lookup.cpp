// Operation lookup of the service registry: findWebOperation over a service
// of 500 operations, through the registry's per-element index and through
// the plain scan of the service's operations (what an unregistered service
// gets, and what every lookup did before the index). With "--count=indexed"
// or "--count=scan" ("--count=none": set-up only) it runs a fixed number of lookups and exits, for
// instruction counts by bench/webservice/count_registry.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Converter.h"
#include "QbxXml.h"
#include "QbxXmlLib.h"
#include "TypeInterface.h"
#include "webservice/WSRepository.h"
#include "webservice/WSService.h"

using namespace webservice;

namespace {

constexpr int kOperations = 500;

struct Registry {
  WSRepository repo;
  WSService* indexed = nullptr;
  std::unique_ptr<WSService> scanned;
  std::vector<std::string> elements, actions;

  static WSService* build(const char* name) {
    WSService* s = new WSService(name, "urn:bench", FieldInterface::Null);
    for (int i = 0; i < kOperations; i++) {
      std::string op = "op" + std::to_string(i);
      WSSoapOperationConfiguration c(RequestResponse, Document, op.c_str());
      c.setInputName(op.c_str());
      s->addSoapOperation(&c, ("urn:bench#" + op).c_str());
    }
    return s;
  }
  Registry() {
    for (int i = 0; i < kOperations; i++) {
      elements.push_back("op" + std::to_string(i));
      actions.push_back("urn:bench#op" + std::to_string(i));
    }
    indexed = build("Indexed");
    repo.registerWebService(indexed);
    scanned.reset(build("Scanned"));
  }
  // The i-th lookup: operations taken in a spread order, SOAP 1.1 with action.
  WSOperation* find(WSService* s, int i) {
    int k = (i * 7919) % kOperations;
    return repo.findWebOperation(s, reinterpret_cast<const xmlChar*>(elements[k].c_str()),
                                 reinterpret_cast<const xmlChar*>("urn:bench"),
                                 reinterpret_cast<const xmlChar*>(actions[k].c_str()), SOAP11);
  }
};

Registry* g_registry = nullptr;

void BM_FindWebOperation_Indexed(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g_registry->find(g_registry->indexed, i++));
}
BENCHMARK(BM_FindWebOperation_Indexed);

void BM_FindWebOperation_Scan(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g_registry->find(g_registry->scanned.get(), i++));
}
BENCHMARK(BM_FindWebOperation_Scan);

}  // namespace

int main(int argc, char** argv) {
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ConverterDefaultInitialize("UTF-8");
  RunnerInterface::CreateAttributes();
  int rc = 0;
  {
    Registry registry;
    g_registry = &registry;
    if (argc > 1 && std::strncmp(argv[1], "--count=", 8) == 0) {
      // A fixed amount of work: 100000 lookups, none missing ("none": the
      // set-up alone, subtracted by the script).
      const char* mode = argv[1] + 8;
      WSService* s = std::strcmp(mode, "indexed") == 0 ? registry.indexed : registry.scanned.get();
      int lookups = std::strcmp(mode, "none") == 0 ? 0 : 100000;
      int found = 0;
      for (int i = 0; i < lookups; i++) found += registry.find(s, i) != nullptr;
      std::printf("%d\n", found);
    } else {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
  }
  RunnerInterface::ReleaseAttributes();
  ConverterDefaultFinalize();
  qbxXmlLibTerminate();
  return rc;
}
