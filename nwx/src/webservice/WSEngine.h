// Web-service engine: the process-wide root of the server side (the older
// RPC SOAP server, the dispatcher, the service registry), its debug level,
// the WSDL size switches, the SOAP node URI and the option table.
#pragma once

#include "qbx_export.h"

namespace webservice {

class SOAPServer;
class WSServer;
class WSRepository;

// Design. There is one engine per process, in WSEngine::_instance, and no
// accessor: every user tests the pointer and creates the engine with the
// default constructor when it is null (Instance() does exactly that). The
// owned parts are created by their first user and live until the engine is
// released; a later use then starts from fresh defaults.
class QBX_API WSEngine {
 public:
  WSEngine();
  WSEngine(const WSEngine&) = delete;
  WSEngine& operator=(const WSEngine&) = delete;
  virtual ~WSEngine();

  static WSEngine* _instance;
  // The engine, created first when there is none.
  static WSEngine* Instance() {
    if (!_instance) _instance = new WSEngine();
    return _instance;
  }
  static void ReleaseSingleton();

  // Debug level from QBXWSDEBUG (leading decimal digits, clamped to 0..3),
  // the WSDL flags on, no node URI (a previous one is not released).
  void initialize();
  void terminate();

  void setWSDLOptionArraySize(bool on) { wsdlArraySize = on; }
  void setWSDLOptionStringSize(bool on) { wsdlStringSize = on; }
  void setWSDLOptionDecimalSize(bool on) { wsdlDecimalSize = on; }
  // The URI in the locale's character set (null clears it); kept in UTF-8.
  void setSoapNodeURI(const char* uri);
  const unsigned char* getSoapNodeURI() const { return soapNodeURI; }

  // Reads (set false) or writes (set true) one option through value; false
  // for a null or unknown name, which touches nothing.
  bool getsetOptions(const char* name, int* value, bool set);

  SOAPServer* soapServer = nullptr;
  WSServer* server = nullptr;
  WSRepository* repository = nullptr;
  int debugLevel = 0;
  bool wsdlArraySize = true;
  bool wsdlStringSize = true;
  bool wsdlDecimalSize = true;
  unsigned char* soapNodeURI = nullptr;
};

// The debug level of QBXWSDEBUG as the engine reads it: the leading decimal
// digits after an optional sign (none: 0), clamped to 0..3; 0 when unset.
QBX_API int WSEngineDebugLevelFromText(const char* text);

}  // namespace webservice
