// Request bodies as the server endpoints open them: the look at the first
// bytes (encoding and byte-order mark, root element before any document
// type), then the tree builder and the StAX reader over a stream, each in
// the charset the sender named and with long text nodes on or off. The
// first byte picks the charset (bits 0-2: none, UTF-8, utf-16, UTF-16LE,
// ISO-8859-1, US-ASCII, UTF-7, ISO-2022-JP), large text (bit 3) and how many
// bytes each read hands over (bits 4-5); the rest is the body.
// Checked: the mark skipped lies within the bytes and only a named charset
// has one; a root-first answer, once decided on a prefix, stays so on the
// whole body; a body said to start at its root with no document type never
// shows one to either reader (a document type there would be read with the
// entity bound lifted); the tree builder's verdict on the body split as
// chosen is its verdict on the body whole; no crash, no leak, no endless walk.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QbxXmlBuilder.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlHead.h"
#include "QbxXmlLib.h"
#include "QbxXmlStaxReader.h"

namespace {

const char* const kCharsets[] = {nullptr,      "UTF-8",    "utf-16", "UTF-16LE",
                                 "ISO-8859-1", "US-ASCII", "UTF-7",  "ISO-2022-JP"};
const int kReadSizes[] = {1 << 16, 1, 3, 17};

// The body as the endpoint's read function hands it over.
struct Body {
  const char* data;
  size_t size;
  size_t at;
  int step;
  int closes;
};

int readBody(void* c, char* buffer, int length) {
  auto* b = static_cast<Body*>(c);
  size_t n = b->size - b->at;
  if (n > static_cast<size_t>(length)) n = static_cast<size_t>(length);
  if (n > static_cast<size_t>(b->step)) n = static_cast<size_t>(b->step);
  std::memcpy(buffer, b->data + b->at, n);
  b->at += n;
  return static_cast<int>(n);
}

int closeBody(void* c) {
  static_cast<Body*>(c)->closes++;
  return 0;
}

int start() {
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int started = start();
  (void)started;
  if (size < 1) return 0;
  const char* charset = kCharsets[data[0] & 7];
  int largeText = (data[0] >> 3) & 1;
  int step = kReadSizes[(data[0] >> 4) & 3];
  const char* body = reinterpret_cast<const char*>(data) + 1;
  size_t n = size - 1;

  size_t skip = 99;
  const char* effective = qbxXmlHeadEncoding(charset, reinterpret_cast<const unsigned char*>(body), n, &skip);
  if (skip > n || skip > 4 || (!charset && (effective || skip))) std::abort();
  if (charset && !effective) std::abort();
  int root = qbxXmlHeadRootWithoutDoctype(effective, body + skip, n - skip);
  if (root < -1 || root > 1) std::abort();
  // The reader asks with 4 bytes at least (a shorter prefix may be half a mark).
  for (size_t part : {(n - skip) / 2, (n - skip) / 4}) {
    if (part < 4) continue;
    int early = qbxXmlHeadRootWithoutDoctype(effective, body + skip, part);
    if (early >= 0 && early != root) std::abort();
  }

  Body source{body, n, 0, step, 0};
  QbxXmlBuilder* b = qbxXmlBuilderCreate();
  qbxXmlBuilderSetLargeText(b, largeText);
  xmlDocPtr doc = qbxXmlBuilderParseFromStream(b, &source, charset, readBody, closeBody);
  bool built = doc != nullptr;
  if (doc) {
    if (root == 1 && doc->intSubset) std::abort();
    qbxXmlDocRelease(doc);
  }
  // The verdict never depends on how the body was split.
  if (step != kReadSizes[0]) {
    source = Body{body, n, 0, kReadSizes[0], 0};
    doc = qbxXmlBuilderParseFromStream(b, &source, charset, readBody, closeBody);
    if ((doc != nullptr) != built) std::abort();
    qbxXmlDocRelease(doc);
  }
  qbxXmlBuilderRelease(&b);

  source = Body{body, n, 0, step, 0};
  QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
  qbxXmlStaxReaderSetLargeText(r, largeText);
  if (qbxXmlStaxReaderFromStream(r, &source, charset, readBody, closeBody)) {
    long events = 0;
    for (int e = qbxXmlStaxReaderGetEventType(r); e != 18 && e != -1; e = qbxXmlStaxReaderNext(r)) {
      if (e == 10 && root == 1) std::abort();  // a document type
      if (++events > 1000000) std::abort();
      qbxXmlStaxReaderGetText(r);
      for (int i = 0; i < qbxXmlStaxReaderGetAttributeCount(r); i++) qbxXmlStaxReaderGetAttributeValue(r, i);
    }
  }
  qbxXmlStaxReaderRelease(&r);
  return 0;
}
