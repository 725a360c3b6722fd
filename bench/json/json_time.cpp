// Times the util package's JSON engine on one file: parse into a tree, then
// write the tree's compact text; prints the best of five runs of each, in
// seconds, as "parse S stringify S". Driven by bench/json/run.sh.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "extensions/util/util_json.h"
#include "myMultiByte.h"
#include "myString.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: json_time FILE\n");
    return 2;
  }
  mymb_ismb = 1;
  mymb_cmax = 6;
  myUTF8 = 1;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  using clock = std::chrono::steady_clock;
  double bestParse = 1e9, bestWrite = 1e9;
  size_t written = 0;
  for (int run = 0; run < 5; run++) {
    auto t0 = clock::now();
    JSONArray* a = JSONArray_parse(text.c_str());
    auto t1 = clock::now();
    if (!a) {
      std::fprintf(stderr, "parse failed\n");
      return 1;
    }
    myobj_retain(a);
    MyString* s = nullptr;
    s_ass(&s, JSONArray_toString(a));
    auto t2 = clock::now();
    written = (size_t)s->len;
    s_free(&s);
    myobj_release(a);
    bestParse = std::min(bestParse, std::chrono::duration<double>(t1 - t0).count());
    bestWrite = std::min(bestWrite, std::chrono::duration<double>(t2 - t1).count());
  }
  std::printf("parse %.4f stringify %.4f bytes %zu\n", bestParse, bestWrite, written);
  return 0;
}
