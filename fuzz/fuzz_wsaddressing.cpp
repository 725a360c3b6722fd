// WS-Addressing header blocks and WS-MetadataExchange bodies from the
// network: a SOAP envelope whose Header blocks are read on the tree road and
// on the streaming road, checked against an operation, answered with an
// output message written into a Header, and whose Body is read as a
// GetMetadata request. No crash, no leak, no endless loop.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "QbxXml.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlStaxReader.h"
#include "webservice/WSAddressing.h"
#include "webservice/WSError.h"
#include "webservice/WSMetadataExchange.h"
#include "webservice/WSService.h"

using namespace webservice;

namespace {

struct Engine : WSAddressingStaxEngineInterface, WSAddressingDomEngineInterface {
  bool checkWSAIsReferenceParameterAttribute(QbxXmlStaxReader* r) override {
    return WSAIsReferenceParameter(
        qbxXmlStaxReaderFindAttributeValue(r, kWSAddressingNamespace, BAD_CAST "IsReferenceParameter"));
  }
  bool checkWSAIsReferenceParameterAttribute(xmlNode*) override { return true; }
};

struct Source {
  const std::string* text;
  size_t at;
};
int sourceRead(void* c, char* buffer, int length) {
  auto* s = static_cast<Source*>(c);
  size_t n = std::min(static_cast<size_t>(length), s->text->size() - s->at);
  std::memcpy(buffer, s->text->data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}

QbxXmlBuilder* start() {
  if (qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1) std::abort();
  QbxXmlBuilder* builder = qbxXmlBuilderCreate();
  if (!builder) std::abort();
  return builder;
}

void Answer(WSAddressingInputMessage& in, WSOperation* op) {
  std::unique_ptr<WSError> e(in.checkValidity(op));
  std::unique_ptr<WSAddressingOutputMessage> out(WSAddressingOutputMessage::Create(BAD_CAST "urn:out", &in, false));
  xmlDocPtr doc = qbxXmlNewDoc();
  xmlNode* header = xmlNewDocNode(doc, nullptr, BAD_CAST "Header", nullptr);
  xmlDocSetRootElement(doc, header);
  out->serialize(header);
  qbxXmlDocRelease(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QbxXmlBuilder* builder = start();
  static WSService* service = [] {
    auto* s = new WSService("Svc", "urn:svc", FieldInterface::Null);
    s->wsAddressing = s->wsAddressingRequired = true;
    return s;
  }();
  static WSOperation* op = [] {
    WSSoapOperationConfiguration c(RequestResponse, Document, "op");
    return service->addSoapOperation(&c, nullptr);
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  Engine engine;

  // Tree road.
  if (xmlDocPtr doc = qbxXmlBuilderParseFromString(builder, text.c_str(), nullptr)) {
    WSAddressingInputMessage in(service);
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlNode* header = root ? root->children : nullptr;
    while (header && header->type != XML_ELEMENT_NODE) header = header->next;
    for (xmlNode* c = header ? header->children : nullptr; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && in.parse(c, &engine) == -1) break;
    Answer(in, op);
    qbxXmlDocRelease(doc);
  }

  // Streaming road: Envelope, Header, its blocks, then the Body's content.
  Source src{&text, 0};
  QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
  if (qbxXmlStaxReaderFromStream(r, &src, nullptr, sourceRead, nullptr) == 1) {
    WSAddressingInputMessage in(service);
    qbxXmlStaxReaderNextTag(r);
    int e = qbxXmlStaxReaderNextTag(r);
    if (e == 1) e = qbxXmlStaxReaderNextTag(r);
    // Every step moves the reader forward: a bounded walk.
    for (int steps = 0; e == 1 && steps < 10000; steps++) {
      int code = in.parse(r, nullptr, &engine);
      if (code == -1) break;
      e = code == 0 ? qbxXmlStaxReaderNextSibling(r) : qbxXmlStaxReaderGetEventType(r);
      while (e > 0 && e != 1 && e != 15 && e != 18) e = qbxXmlStaxReaderNext(r);
    }
    Answer(in, op);
    if (qbxXmlStaxReaderNextTag(r) == 1) {
      qbxXmlStaxReaderNext(r);
      delete WSMetadataExchangeInputMessage::Parse(r);
    }
  }
  qbxXmlStaxReaderRelease(&r);
  return 0;
}
