// REST lookup of the service registry: getRestService over 200 registered
// REST services, the request addressing the first or the last of them, for
// a description request (no request preparation) and for an operation
// request (the request is prepared once, then the service's operations are
// tried; these services have none, so the lookup ends with status -2 after
// the whole list, its worst case). The operation request is one real
// request read from a loopback connection. With "--count=<mode>" (modes
// description-last, operation-last, none: set-up only) it runs 10000 lookups
// and exits, for instruction counts by bench/webservice/count_rest_lookup.sh.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Converter.h"
#include "QbxXmlLib.h"
#include "TypeInterface.h"
#include "net/URL.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSRepository.h"
#include "webservice/WSRestPathResolver.h"
#include "webservice/WSRestService.h"

using namespace webservice;

namespace {

constexpr int kServices = 200;

WSRepository* g_repo = nullptr;
HTTPServer* g_server = nullptr;

int lookupOnce(const transport::URL* url, VxmBuffer<char>& rest, VxmBuffer<char>& work,
               WSRestPathResolver& resolver) {
  transport::URL* base = nullptr;
  WSRestOperation* operation = nullptr;
  int status = 0;
  bool found = g_repo->getRestService(url, base, rest, *g_server, operation, resolver, work, status) != nullptr;
  delete base;
  return found ? 1 : status;
}

void lookup(benchmark::State& state, const char* text) {
  std::unique_ptr<transport::URL> url(transport::URL::Create(text, true, true, transport::URL::HTTP));
  VxmBuffer<char> rest(256), work(256);
  WSRestPathResolver resolver;
  for (auto _ : state) {
    transport::URL* base = nullptr;
    WSRestOperation* operation = nullptr;
    int status = 0;
    benchmark::DoNotOptimize(
        g_repo->getRestService(url.get(), base, rest, *g_server, operation, resolver, work, status));
    delete base;
  }
}

void BM_RestLookup_DescriptionFirst(benchmark::State& s) { lookup(s, "http://h/svc0?openapi.json"); }
void BM_RestLookup_DescriptionLast(benchmark::State& s) { lookup(s, "http://h/svc199?openapi.json"); }
void BM_RestLookup_OperationFirst(benchmark::State& s) { lookup(s, "http://h/svc0/items/5"); }
void BM_RestLookup_OperationLast(benchmark::State& s) { lookup(s, "http://h/svc199/items/5"); }
BENCHMARK(BM_RestLookup_DescriptionFirst);
BENCHMARK(BM_RestLookup_DescriptionLast);
BENCHMARK(BM_RestLookup_OperationFirst);
BENCHMARK(BM_RestLookup_OperationLast);

// Sends one request to the listener and keeps the connection open until
// the benchmarks are done.
int sendRequest(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  const char request[] = "GET /svc199/items/5 HTTP/1.1\r\nHost: h\r\nAccept: application/json\r\n\r\n";
  if (write(fd, request, sizeof request - 1) != static_cast<ssize_t>(sizeof request - 1)) return -1;
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ConverterDefaultInitialize("UTF-8");
  RunnerInterface::CreateAttributes();
  setenv("QBXAPPSERVER", "0", 1);
  {
    WSRepository repo;
    for (int i = 0; i < kServices; i++) {
      std::string name = "svc" + std::to_string(i);
      repo.registerRestService(new WSRestResource(nullptr, name.c_str(), nullptr, false, nullptr,
                                                  WSRestService::VERSION_NONE, false));
    }
    std::unique_ptr<HTTPServer> server(HTTPServer::CreateServer(HTTPServer::Standalone, "127.0.0.1", 0));
    int fd = sendRequest(std::atoi(std::getenv("QBXAPPSERVER")));
    if (fd < 0 || !server->beginRequest(-1)) {
      std::fprintf(stderr, "no request\n");
      return 1;
    }
    g_repo = &repo;
    g_server = server.get();
    if (argc > 1 && std::strncmp(argv[1], "--count=", 8) == 0) {
      const char* mode = argv[1] + 8;
      const char* text = std::strcmp(mode, "description-last") == 0 ? "http://h/svc199?openapi.json"
                                                                      : "http://h/svc199/items/5";
      std::unique_ptr<transport::URL> url(transport::URL::Create(text, true, true, transport::URL::HTTP));
      VxmBuffer<char> rest(256), work(256);
      WSRestPathResolver resolver;
      int lookups = std::strcmp(mode, "none") == 0 ? 0 : 10000;
      long sum = 0;
      for (int i = 0; i < lookups; i++) sum += lookupOnce(url.get(), rest, work, resolver);
      std::printf("%ld\n", sum);
    } else {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    server->endRequest(false);
    close(fd);
  }
  RunnerInterface::ReleaseAttributes();
  ConverterDefaultFinalize();
  qbxXmlLibTerminate();
  return 0;
}
