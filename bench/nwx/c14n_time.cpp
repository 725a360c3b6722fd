// Timing driver of the canonicalisation routine: parses the file named as
// xmllint does for canonicalisation (entities replaced, default attributes)
// and writes its canonical form with comments, in the mode named (c14n,
// exc-c14n, c14n11), to /dev/null; prints "parse <seconds> c14n <seconds>".
// Run beside xmllint by bench/nwx/run_c14n.sh.
#include <fcntl.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int mode = std::strcmp(argv[2], "exc-c14n") == 0 ? QBX_C14N_EXCLUSIVE_1_0
             : std::strcmp(argv[2], "c14n11") == 0 ? QBX_C14N_1_1
                                                   : QBX_C14N_1_0;
  if (!qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) return 1;
  auto t0 = std::chrono::steady_clock::now();
  xmlDocPtr d = xmlReadFile(argv[1], nullptr, XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_HUGE);
  auto t1 = std::chrono::steady_clock::now();
  if (!d) return 1;
  int fd = open("/dev/null", O_WRONLY);
  xmlOutputBufferPtr out = xmlOutputBufferCreateFd(fd, nullptr);
  int rc = vxm_xmlC14NExecute(d, nullptr, nullptr, mode, nullptr, 1, out);
  xmlOutputBufferClose(out);
  close(fd);
  auto t2 = std::chrono::steady_clock::now();
  if (rc < 0) return 1;
  fd = open("/dev/null", O_WRONLY);
  out = xmlOutputBufferCreateFd(fd, nullptr);
  int ref = xmlC14NDocSaveTo(d, nullptr, mode, nullptr, 1, out);
  xmlOutputBufferClose(out);
  close(fd);
  auto t3 = std::chrono::steady_clock::now();
  if (ref < 0) return 1;
  std::printf("parse %.3f c14n %.3f libxml2 %.3f\n", std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count(), std::chrono::duration<double>(t3 - t2).count());
  xmlFreeDoc(d);
  qbxXmlLibTerminate();
  return 0;
}
