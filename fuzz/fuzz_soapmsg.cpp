// SOAP envelopes from the network: the text parsed by the XML library's
// builder, then taken as a SOAP 1.1 or 1.2 message (the first byte chooses),
// with the Header/Body order checks and the extraction of the body's message.
// No crash, no leak: a refused document is released by the message parser.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "QbxXml.h"
#include "QbxXmlBuilder.h"
#include "soap/WSSoapMessage.h"

using namespace webservice;

namespace {

QbxXmlBuilder* start() {
  if (qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1) std::abort();
  QbxXmlBuilder* builder = qbxXmlBuilderCreate();
  if (!builder) std::abort();
  return builder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QbxXmlBuilder* builder = start();
  if (size < 1) return 0;
  WSVersion version = (data[0] & 1) ? SOAP12 : SOAP11;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  xmlDocPtr doc = qbxXmlBuilderParseFromString(builder, text.c_str(), nullptr);
  if (!doc) return 0;
  std::unique_ptr<WSSoapMessage> message(WSSoapMessage::Parse(version, doc, true));
  if (message && message->body)
    (version == SOAP11 ? WSSoapMessage::ExtractSOAP11Message : WSSoapMessage::ExtractSOAP12Message)(message->body);
  return 0;
}
