// URL parse and compose timing driver: reads one URL per line from a file,
// parses each (encoding parse, host required) and composes it again, and
// prints "parse <seconds> compose <seconds> count <n>".
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Converter.h"
#include "net/URL.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ConverterDefaultInitialize("UTF-8");
  std::ifstream in(argv[1]);
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) texts.push_back(line);
  std::vector<std::unique_ptr<transport::URL>> urls;
  urls.reserve(texts.size());
  auto t0 = std::chrono::steady_clock::now();
  for (const std::string& t : texts) urls.emplace_back(transport::URL::Create(t.c_str(), false, true, nullptr));
  auto t1 = std::chrono::steady_clock::now();
  size_t total = 0;
  VxmBuffer<char> out(256);
  for (const auto& u : urls) {
    if (!u) continue;
    out.length = 0;
    u->toString(out, true);
    total += out.length;
  }
  auto t2 = std::chrono::steady_clock::now();
  std::printf("parse %.3f compose %.3f count %zu bytes %zu\n", std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count(), texts.size(), total);
  ConverterDefaultFinalize();
  return 0;
}
