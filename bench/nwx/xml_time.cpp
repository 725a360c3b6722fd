// Timing driver of the XML library's parser front and serializer: parses the
// file named and writes the document to /dev/null; prints
// "parse <seconds> write <seconds>". Run beside xmllint by bench/nwx/run_xml.sh.
#include <chrono>
#include <cstdio>

#include "QbxXmlBuilder.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "QbxXmlWriter.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) return 1;
  QbxXmlBuilder* b = qbxXmlBuilderCreate();
  QbxXmlWriter* w = qbxXmlWriterCreate();
  auto t0 = std::chrono::steady_clock::now();
  xmlDocPtr d = qbxXmlBuilderParseFromFile(b, argv[1], nullptr);
  auto t1 = std::chrono::steady_clock::now();
  if (!d) return 1;
  int ok = qbxXmlWriterWriteToURL(w, d, "/dev/null", nullptr);
  auto t2 = std::chrono::steady_clock::now();
  if (ok != 1) return 1;
  std::printf("parse %.3f write %.3f\n", std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count());
  qbxXmlDocRelease(d);
  qbxXmlWriterRelease(&w);
  qbxXmlBuilderRelease(&b);
  qbxXmlLibTerminate();
  return 0;
}
