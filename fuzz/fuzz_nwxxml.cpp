// The XML library's parser front on arbitrary bytes, as XML, as HTML and as
// a balanced chunk, and the StAX reader on the same bytes (as a stream and
// as a request body): no crash, no
// hang, no leak. Every document accepted is
// written by the serializer, and what the serializer writes is accepted
// again; clones and an XPath selection run over it. The StAX writer replays
// each document as text and into a new document: text it writes is accepted
// again.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "QbxXmlBuilder.h"
#include "QbxXmlAttrScan.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "QbxXmlTree.h"
#include "QbxXmlWriter.h"

static int start() {
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Bounds on attribute defaults, namespaces in scope, attributes and the
  // names of a declaration that inputs of a few KB reach.
  qbxXmlBuilderSetDefaultsBounds(262144, 16);
  qbxXmlBuilderSetScopeBounds(16, 16);
  qbxXmlAttrScanSetLimit(64);
  qbxXmlAttrScanSetGroupLimit(16);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int started = start();
  (void)started;
  std::string text(reinterpret_cast<const char*>(data), size);
  QbxXmlBuilder* b = qbxXmlBuilderCreate();
  QbxXmlWriter* w = qbxXmlWriterCreate();
  // The first byte chooses the builder settings.
  unsigned flags = size ? data[0] : 0;
  qbxXmlBuilderSetExpandEntityRef(b, flags & 1);
  qbxXmlBuilderSetAutoIDAttributes(b, flags & 2);
  qbxXmlBuilderSetKeepComments(b, !(flags & 4));
  qbxXmlWriterSetPrettyPrint(w, (flags >> 3) & 1);
  if (xmlDocPtr d = qbxXmlBuilderParseFromString(b, text.c_str(), nullptr)) {
    if (const xmlChar* out = qbxXmlWriterWriteNode(w, reinterpret_cast<xmlNodePtr>(d), "UTF-8")) {
      std::string again(reinterpret_cast<const char*>(out));
      xmlDocPtr d2 = qbxXmlBuilderParseFromString(b, again.c_str(), nullptr);
      if (!d2) std::abort();
      qbxXmlDocRelease(d2);
    }
    QbxXmlStaxWriter* sw = qbxXmlStaxWriterCreate(flags & 16);
    qbxXmlStaxWriterSetPrettyPrint(sw, (flags >> 5) & 1);
    qbxXmlStaxWriterSetSmartEndingElements(sw, (flags >> 6) & 1);
    std::string replayed;
    auto append = [](void* c, const char* bytes, int n) {
      static_cast<std::string*>(c)->append(bytes, static_cast<size_t>(n));
      return n;
    };
    // The document's own encoding may be one no reader detects (UTF-7): the
    // top-level nodes are replayed into a UTF-8 document. A document with a
    // DTD does not replay (its entity references need the DTD).
    qbxXmlStaxWriterToStream(sw, &replayed, nullptr, append, nullptr);
    int whole = !d->intSubset && qbxXmlStaxWriterStartDocument(sw, "UTF-8", nullptr, -1);
    for (xmlNodePtr n = d->children; n && whole; n = n->next)
      whole = qbxXmlStaxWriterHelperConvertFromDOM(sw, n, nullptr, nullptr);
    whole = whole && qbxXmlStaxWriterEndDocument(sw);
    if (qbxXmlStaxWriterClose(sw) == 1 && whole == 1) {
      xmlDocPtr d3 = qbxXmlBuilderParseFromString(b, replayed.c_str(), nullptr);
      if (!d3) std::abort();
      qbxXmlDocRelease(d3);
    }
    xmlDocPtr twin = qbxXmlNewDoc();
    qbxXmlStaxWriterToDocument(sw, twin);
    qbxXmlStaxWriterHelperConvertFromDOM(sw, reinterpret_cast<xmlNodePtr>(d), nullptr, nullptr);
    qbxXmlStaxWriterClose(sw);
    qbxXmlDocRelease(twin);
    qbxXmlStaxWriterRelease(&sw);
    xmlDocPtr copy = qbxXmlDocClone(d);
    qbxXmlDocRelease(copy);
    int code = 0;
    QbxXmlNodeList* list = qbxXmlDocSelectByXPath(d, nullptr, reinterpret_cast<const xmlChar*>("//namespace::* | //@*"),
                                                  nullptr, &code);
    qbxXmlNodeListRelease(&list);
    if (xmlNodePtr n = qbxXmlBuilderParseNode(b, d, text.c_str())) qbxXmlNodeRelease(n);
    qbxXmlWriterNormalize(w, d);
    qbxXmlDocRelease(d);
  }
  qbxXmlBuildHtmlParser(b);
  if (xmlDocPtr h = qbxXmlBuilderParseFromString(b, text.c_str(), nullptr)) {
    qbxXmlWriterSetHtmlCompliancy(w);
    qbxXmlWriterWriteNode(w, reinterpret_cast<xmlNodePtr>(h), nullptr);
    qbxXmlDocRelease(h);
  }
  qbxXmlWriterRelease(&w);
  qbxXmlBuilderRelease(&b);

  // The pull reader: each event consumes input, so more events than bytes means a loop.
  struct Source {
    const std::string* text;
    size_t at;
  } source{&text, 0};
  auto read = [](void* c, char* buffer, int length) {
    auto* s = static_cast<Source*>(c);
    size_t n = std::min(static_cast<size_t>(length), s->text->size() - s->at);
    std::copy_n(s->text->data() + s->at, n, buffer);
    s->at += n;
    return static_cast<int>(n);
  };
  // Read as a program's stream (the text reader), then as a request body
  // (the walk of the body's tree).
  for (int body = 0; body < 2; body++) {
    source.at = 0;
    QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
    qbxXmlStaxReaderExpandEntityRef(r, flags & 1);
    qbxXmlStaxReaderSetLargeText(r, body);
    if (qbxXmlStaxReaderFromStream(r, &source, nullptr, read, nullptr)) {
      size_t events = 0;
      for (int e = qbxXmlStaxReaderNext(r); e != 18 && e != -1; e = qbxXmlStaxReaderNext(r)) {
        if (++events > 4 * size + 8) std::abort();
        qbxXmlStaxReaderGetName(r);
        qbxXmlStaxReaderGetText(r);
        qbxXmlStaxReaderIsEmptyElement(r, nullptr);
        for (int i = 0; i <= qbxXmlStaxReaderGetAttributeCount(r); i++) qbxXmlStaxReaderGetAttributeValue(r, i);
      }
    }
    qbxXmlStaxReaderRelease(&r);
  }
  return 0;
}
