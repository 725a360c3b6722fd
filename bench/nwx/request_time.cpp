// HTTP request timing driver: downloads one body, or makes many small GETs
// on one request (keep-alive on or off), through the request layer; prints
// the seconds taken and the bytes read. Run beside curl by
// bench/nwx/run_request.sh.
// usage: bench_nwx_request_time PORT PATH COUNT KEEP(0|1)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Converter.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

using namespace transport;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PORT PATH COUNT KEEP\n", argv[0]);
    return 2;
  }
  if (!ConverterDefaultInitialize("UTF-8")) return 1;
  std::string url = std::string("http://127.0.0.1:") + argv[1] + argv[2];
  int count = std::atoi(argv[3]);
  std::unique_ptr<HTTPRequest> req(static_cast<HTTPRequest*>(Request::Create(url.c_str())));
  if (!req) return 1;
  req->setKeepConnection(argv[4][0] == '1');
  req->setMaximumResponseLength(-1);
  static unsigned char buffer[1 << 16];
  unsigned long long total = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    if (!req->doRequest()) return std::fprintf(stderr, "send: %s\n", req->getMessage()), 1;
    std::unique_ptr<HTTPResponse> res(static_cast<HTTPResponse*>(req->getResponse(false)));
    if (!res || !res->beginStream(nullptr, nullptr)) return std::fprintf(stderr, "answer: %s\n", req->getMessage()), 1;
    int n;
    while ((n = res->readFromStream(buffer, sizeof buffer)) > 0) total += static_cast<unsigned>(n);
    if (n < 0 || !res->endStream()) return std::fprintf(stderr, "read: %s\n", res->getMessage()), 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f %llu\n", seconds, total);
  ConverterDefaultFinalize();
  return 0;
}
