// Times the REST document writers on a 10 000-member document: an object
// whose members are a text, an integer, a number, a boolean and an object of
// two texts in turn (names and texts in the mix that the YAML writer must
// quote). Prints the best of five runs of each writer, in seconds, as
// "json S yaml S". Driven by bench/webservice/run_writers.sh.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "QbxXml.h"
#include "QbxXmlLib.h"
#include "webservice/WSRestWriter.h"
#include "webservice/WSRestYAMLWriter.h"

using namespace webservice;

namespace {

const int kMembers = 10000;

std::vector<std::string> names, texts;

void fill(WSRestWriter& w) {
  w.startWriter();
  for (int i = 0; i < kMembers; i++) {
    w.setName(names[i].c_str(), 0);
    switch (i % 5) {
      case 0: w.setValue(texts[i].c_str(), false); break;
      case 1: w.setValue(i); break;
      case 2: w.setValue(i * 0.25); break;
      case 3: w.setBooleanValue(i % 2 == 0); break;
      default:
        w.startObject();
        w.setName("summary", 0);
        w.setValue(texts[i].c_str(), false);
        w.setName("version", 0);
        w.setReference("1.", std::to_string(i).c_str());
        w.endObject();
    }
  }
  w.endWriter();
}

double best(WSRestWriter& w, size_t& bytes) {
  double b = 1e9;
  for (int r = 0; r < 5; r++) {
    auto t0 = std::chrono::steady_clock::now();
    fill(w);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < b) b = s;
  }
  unsigned n;
  w.getBuffer(n);
  bytes = n;
  return b;
}

}  // namespace

int main() {
  if (qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1) return 1;
  static const char* const kTexts[] = {"Returns the pets of a store", "yes", "a: b", "1.0", "say \"hi\"", "- item"};
  for (int i = 0; i < kMembers; i++) {
    names.push_back("member" + std::to_string(i));
    texts.push_back(std::string(kTexts[i % 6]) + " " + std::to_string(i));
  }
  WSRestJSONWriter j;
  WSRestYAMLWriter y(0);
  size_t jb, yb;
  double tj = best(j, jb), ty = best(y, yb);
  std::printf("json %.6f yaml %.6f\n", tj, ty);
  std::fprintf(stderr, "bytes: json %zu yaml %zu\n", jb, yb);
  qbxXmlLibTerminate();
  return 0;
}
