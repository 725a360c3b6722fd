// Times the DOM on one XML file: load it into a document (mydom_loadXML),
// then write the tree to a file (mydom_writeXml); prints the best of three
// runs of each, in seconds, as "load S write S". Driven by
// bench/dom_attrs/run.sh beside Python's xml.dom.minidom.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "myDom.h"
#include "qbxlib.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dom_attrs_time IN OUT\n");
    return 2;
  }
  setenv("QBXDIR", "/tmp", 0);
  qbxlib_init(1);
  MyString* in = nullptr;
  MyString* out = nullptr;
  s_ass(&in, mystr_create(argv[1]));
  s_ass(&out, mystr_create(argv[2]));
  using clock = std::chrono::steady_clock;
  double bestLoad = 1e9, bestWrite = 1e9;
  for (int run = 0; run < 3; run++) {
    DomDocument* d = DomDocument_create();
    myobj_retain(d);
    auto t0 = clock::now();
    DomNode* root = mydom_loadXML(d, nullptr, in);
    auto t1 = clock::now();
    if (!root || mydom_writeXml(root, out) != 0) {
      std::fprintf(stderr, "load or write failed\n");
      return 1;
    }
    auto t2 = clock::now();
    mydom_docRelease(d);
    bestLoad = std::min(bestLoad, std::chrono::duration<double>(t1 - t0).count());
    bestWrite = std::min(bestWrite, std::chrono::duration<double>(t2 - t1).count());
  }
  std::printf("load %.4f write %.4f\n", bestLoad, bestWrite);
  s_free(&in);
  s_free(&out);
  return 0;
}
