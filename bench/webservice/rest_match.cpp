// REST routing: one request matched against the 200 operations of a
// service, in stored order, the resolver cleared before each candidate, as
// the resource's lookup does. "PerCandidate" gives every candidate the
// request's texts (each cuts the path and parses Accept again); "Prepared"
// cuts and parses once per request (WSRestMatchRequest). Templates are cut
// into segments when the operations are built, in both.
//   rest_match                       Google Benchmark run
//   rest_match --count MODE N        N requests of MODE (per-candidate or
//                                    prepared), for bench/webservice/count_match.sh
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FunctionInterface.h"
#include "http/HTTPHelper.h"
#include "myStack.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestPathResolver.h"

using namespace webservice;
using qbxtest::T;
using transport::HTTPHelper;

namespace {

struct Service {
  qbxtest::prog::TestModule module{"benchrest"};
  std::vector<std::unique_ptr<WSRestOperation>> ops;
  std::vector<std::string> keep;

  Service() {
    const char* verbs[] = {"wsget", "wspost", "wsput", "wsdelete"};
    keep.reserve(400);
    for (int k = 0; k < 200; k++) {
      keep.push_back("op" + std::to_string(k));
      const char* name = keep.back().c_str();
      keep.push_back("/res" + std::to_string(k / 4) + "/items/{id}/" + (k % 2 ? "detail" : "summary"));
      const char* path = keep.back().c_str();
      QbxFunction* f = module.declared(name, 1, 1, {T::Int().attr("wsparam")},
                                       {T::String().attr("wsmedia", "application/json, application/xml")},
                                       {{verbs[k % 4], nullptr}, {"wspath", path}});
      FunctionInterface h(f);
      ops.emplace_back(new WSRestOperation(h.getWSVerb(), h, nullptr));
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

struct Request {
  const char* method;
  const char* path;
};
// The last GET, one in the middle, and a path nobody serves.
const Request kRequests[] = {{HTTPHelper::GET, "/res49/items/42/summary"},
                             {HTTPHelper::GET, "/res25/items/7/summary"},
                             {HTTPHelper::GET, "/nothing/here"}};
const char* const kAccept = "text/html;q=0.8, application/xml;q=0.9, application/json";

const WSRestOperation* perCandidate(const Request& r, WSRestPathResolver& resolver, VxmBuffer<char>& media) {
  for (auto& op : service().ops) {
    resolver.clear();
    if (op->match(resolver, media, r.method, r.path, kAccept, nullptr)) return op.get();
  }
  return nullptr;
}

const WSRestOperation* prepared(const Request& r, WSRestPathResolver& resolver, VxmBuffer<char>& media) {
  WSRestMatchRequest request(r.method, r.path, kAccept, nullptr);
  for (auto& op : service().ops) {
    resolver.clear();
    if (op->match(resolver, media, request)) return op.get();
  }
  return nullptr;
}

template <const WSRestOperation* (*Match)(const Request&, WSRestPathResolver&, VxmBuffer<char>&)>
void BM_Match(benchmark::State& state) {
  const Request& r = kRequests[state.range(0)];
  WSRestPathResolver resolver;
  VxmBuffer<char> media;
  for (auto _ : state) benchmark::DoNotOptimize(Match(r, resolver, media));
}
BENCHMARK_TEMPLATE(BM_Match, perCandidate)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(BM_Match, prepared)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

int main(int argc, char** argv) {
  service();
  // Checks that both forms find the same operations before timing them.
  for (const Request& r : kRequests) {
    WSRestPathResolver a, b;
    VxmBuffer<char> ma, mb;
    if (perCandidate(r, a, ma) != prepared(r, b, mb)) {
      std::fprintf(stderr, "rest_match: the two forms disagree on %s\n", r.path);
      return 1;
    }
  }
  if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
    bool prep = std::strcmp(argv[2], "prepared") == 0;
    long n = std::atol(argv[3]);
    WSRestPathResolver resolver;
    VxmBuffer<char> media;
    for (long i = 0; i < n; i++)
      for (const Request& r : kRequests) benchmark::DoNotOptimize(prep ? prepared(r, resolver, media)
                                                                        : perCandidate(r, resolver, media));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
