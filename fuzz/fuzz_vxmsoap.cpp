// Request envelopes of the older RPC SOAP server: the text parsed by the XML
// library's builder, taken as an RPC envelope, then every Header and Body
// walked as the server walks them (entries, mustUnderstand, actors, faults
// and their texts) and the first body entry read into a small RECORD through
// the SOAP-encoded deserializer. No crash, no leak: a refused document is
// released by the failed envelope constructor.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CoreInterface.h"
#include "QbxXml.h"
#include "QbxXmlBuilder.h"
#include "XMLImplementation.h"
#include "soapwrapper/VXM_SOAP.h"
#include "typebuilder.h"

using namespace webservice;

namespace {

QbxXmlBuilder* start() {
  if (qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1) std::abort();
  RunnerInterface::CreateAttributes();
  RunnerInterface::CreateGlobalFields();
  QbxXmlBuilder* builder = qbxXmlBuilderCreate();
  if (!builder) std::abort();
  return builder;
}

void walk(VXM_SOAPEnvelope* envelope) {
  for (VXM_SOAPHeader* h = envelope->getFirstHeader(); h; h = h->getNextHeader())
    for (VXM_SOAPEntry* e = h->getFirstEntry(); e; e = e->getNextEntry()) {
      auto* he = static_cast<VXM_SOAPHeaderEntry*>(e);
      he->hasNextActor();
      e->getEntryName();
      try {
        he->hasMustUnderstand();
      } catch (VXM_SOAPException* x) {
        delete x;
      }
    }
  for (VXM_SOAPBody* b = envelope->getFirstBody(); b; b = b->getNextBody()) {
    for (VXM_SOAPEntry* f = b->getFirstFault(); f; f = f->getNextEntry()) {
      auto* fault = static_cast<VXM_SOAPFault*>(f);
      fault->getCode();
      fault->getString();
      fault->getActor();
    }
    for (VXM_SOAPEntry* e = b->getFirstEntry(); e; e = e->getNextEntry()) e->getNbParameters();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QbxXmlBuilder* builder = start();
  // Scalars only: a request value the runtime cannot convert stops the
  // process by design, so only texts are read here.
  static FieldType* type = qbxtest::T::Record({{"a", qbxtest::T::String()},
                                               {"b", qbxtest::T::DynamicArray(qbxtest::T::String())}});
  std::string text(reinterpret_cast<const char*>(data), size);
  xmlDocPtr doc = qbxXmlBuilderParseFromString(builder, text.c_str(), nullptr);
  if (!doc) return 0;
  VXM_SOAPEnvelope* envelope = nullptr;
  try {
    envelope = VXM_SOAPEnvelope::parseRPCStyleDocument(doc);
    walk(envelope);
    if (VXM_SOAPBody* body = envelope->getFirstBody())
      if (VXM_SOAPEntry* entry = body->getFirstEntry()) {
        qbxtest::Var record(type);
        entry->deserializeParameters(FieldInterface(record, false), nullptr, nullptr, size & 1);
      }
  } catch (VXM_SOAPException* x) {
    delete x;
  }
  delete envelope;
  return 0;
}
