// Timing driver of the StAX reader: reads every event of the file named,
// then reads it again converting it to a DOM document; prints
// "events <count> read <seconds> convert <seconds>". Run by bench/nwx/run_stax.sh.
#include <chrono>
#include <cstdio>

#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "QbxXmlStaxReader.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) return 1;
  QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
  auto t0 = std::chrono::steady_clock::now();
  if (!qbxXmlStaxReaderFromURL(r, argv[1], nullptr)) return 1;
  long long events = 0;
  int e;
  while ((e = qbxXmlStaxReaderNext(r)) != 18)
    if (e == -1) return 1; else events++;
  qbxXmlStaxReaderClose(r);
  auto t1 = std::chrono::steady_clock::now();
  if (!qbxXmlStaxReaderFromURL(r, argv[1], nullptr)) return 1;
  xmlDocPtr d = qbxXmlNewDoc();
  if (!qbxXmlStaxReaderHelperConvertToDOM(r, d)) return 1;
  auto t2 = std::chrono::steady_clock::now();
  std::printf("events %lld read %.3f convert %.3f\n", events, std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count());
  qbxXmlDocRelease(d);
  qbxXmlStaxReaderRelease(&r);
  qbxXmlLibTerminate();
  return 0;
}
