// Timing driver of one long token on the StAX reader: a body whose single
// attribute value, then comment, holds '>' every 100 bytes, read as a
// request body (parsed in one pass) and as a program's stream (the text
// reader, which hands its parser 512-byte chunks); prints
// "<kind> body <seconds> stream <seconds>" per token. Run by
// bench/nwx/run_stax_token.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QbxXmlLib.h"
#include "QbxXmlStaxReader.h"

namespace {

struct Source {
  const std::string* text;
  size_t at = 0;
};

int readSource(void* c, char* buffer, int length) {
  auto* s = static_cast<Source*>(c);
  size_t n = std::min(static_cast<size_t>(length), s->text->size() - s->at);
  std::memcpy(buffer, s->text->data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}

// Seconds to read every event, or -1 when the read fails.
double readAll(const std::string& doc, bool body) {
  QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
  qbxXmlStaxReaderSetLargeText(r, body ? 1 : 0);
  Source s{&doc};
  auto t0 = std::chrono::steady_clock::now();
  int e = -1;
  if (qbxXmlStaxReaderFromStream(r, &s, nullptr, readSource, nullptr))
    while ((e = qbxXmlStaxReaderNext(r)) != 18 && e != -1) {
    }
  auto t1 = std::chrono::steady_clock::now();
  qbxXmlStaxReaderRelease(&r);
  return e == 18 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
  if (!qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) return 1;
  std::string token(mb << 20, 'x');
  for (size_t i = 0; i < token.size(); i += 100) token[i] = '>';
  const std::string docs[][2] = {{"attribute", "<r v=\"" + token + "\"/>"}, {"comment", "<r><!--" + token + "--></r>"}};
  for (const auto& d : docs)
    std::printf("%s body %.3f stream %.3f\n", d[0].c_str(), readAll(d[1], true), readAll(d[1], false));
  qbxXmlLibTerminate();
  return 0;
}
