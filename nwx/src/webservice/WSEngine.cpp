// Web-service engine: creation and release of the singleton, the debug level,
// the WSDL size switches, the SOAP node URI and the option table of the
// function-style interface.
#include "webservice/WSEngine.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "QbxXml.h"
#include "TransportLib.h"
#include "soap/SOAPServer.h"
#include "webservice/WSRepository.h"
#include "webservice/WSServer.h"

namespace webservice {

WSEngine* WSEngine::_instance = nullptr;

int WSEngineDebugLevelFromText(const char* text) {
  if (!text) return 0;
  // Leading digits as strtol reads them; no digit at all counts as 0.
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text) return 0;
  if (v < 0) return 0;
  return v > 3 ? 3 : static_cast<int>(v);
}

WSEngine::WSEngine() { initialize(); }

WSEngine::~WSEngine() { terminate(); }

void WSEngine::ReleaseSingleton() {
  delete _instance;
  _instance = nullptr;
}

void WSEngine::initialize() {
  const char* v = std::getenv("QBXWSDEBUG");
  if (v) debugLevel = WSEngineDebugLevelFromText(v);
  wsdlArraySize = wsdlStringSize = wsdlDecimalSize = true;
  soapNodeURI = nullptr;
}

void WSEngine::terminate() {
  qbxXmlReleaseXmlString(soapNodeURI);
  soapNodeURI = nullptr;
  delete soapServer;
  soapServer = nullptr;
  delete server;
  server = nullptr;
  delete repository;
  repository = nullptr;
}

void WSEngine::setSoapNodeURI(const char* uri) {
  qbxXmlReleaseXmlString(soapNodeURI);
  soapNodeURI = uri ? qbxXmlCreateXmlString(uri) : nullptr;
}

namespace {

// One option of getsetOptions: how it is read and written. The table is
// searched in order; names compare without regard to case.
struct EngineOption {
  const char* name;
  int (*get)(WSEngine& e);
  void (*set)(WSEngine& e, int value);
};

transport::TransportLib& transportSettings() { return *transport::TransportLib::GetInstance(); }

const EngineOption kOptions[] = {
    {"wsdl_stringsize", [](WSEngine& e) { return e.wsdlStringSize ? 1 : 0; },
     [](WSEngine& e, int v) { e.setWSDLOptionStringSize(v != 0); }},
    {"wsdl_arraysize", [](WSEngine& e) { return e.wsdlArraySize ? 1 : 0; },
     [](WSEngine& e, int v) { e.setWSDLOptionArraySize(v != 0); }},
    {"wsdl_decimalsize", [](WSEngine& e) { return e.wsdlDecimalSize ? 1 : 0; },
     [](WSEngine& e, int v) { e.setWSDLOptionDecimalSize(v != 0); }},
    {"http_invoketimeout", [](WSEngine&) { return transportSettings().readWriteTimeOut; },
     [](WSEngine&, int v) { transportSettings().setReadWriteTimeOut(v); }},
    {"tcp_connectiontimeout", [](WSEngine&) { return transportSettings().connectionTimeOut; },
     [](WSEngine&, int v) { transportSettings().setConnectionTimeOut(v); }},
    {"readwritetimeout", [](WSEngine&) { return transportSettings().readWriteTimeOut; },
     [](WSEngine&, int v) { transportSettings().setReadWriteTimeOut(v); }},
    {"connectiontimeout", [](WSEngine&) { return transportSettings().connectionTimeOut; },
     [](WSEngine&, int v) { transportSettings().setConnectionTimeOut(v); }},
    {"maximumresponselength", [](WSEngine&) { return transportSettings().maximumResponseLength; },
     [](WSEngine&, int v) { transportSettings().setMaximumResponseLength(v); }},
};

}  // namespace

bool WSEngine::getsetOptions(const char* name, int* value, bool set) {
  if (!name || !value) return false;
  for (const EngineOption& o : kOptions) {
    if (strcasecmp(name, o.name) != 0) continue;
    if (set)
      o.set(*this, *value);
    else
      *value = o.get(*this);
    return true;
  }
  return false;
}

}  // namespace webservice
