// One SOAP web service as the program declares it: name and namespace,
// published operations, service-level headers and faults, handlers, HTTP
// variables, feature switches and the session state of a stateful service.
#pragma once

#include <vector>

#include "webservice/WSParts.h"
#include "webservice/WSSoapOperation.h"

namespace webservice {

class QBX_API WSService {
 public:
  // Null when a text is null.
  static WSService* CreateWebService(const char* name, const char* ns);
  // Null when a text is null or the variable is the null handle.
  static WSService* CreateStatefulWebService(const char* name, const char* ns, const FieldInterface& state);

  WSService(const char* name, const char* ns, const FieldInterface& state);
  WSService(const WSService&) = delete;
  WSService& operator=(const WSService&) = delete;
  virtual ~WSService();

  void initStateful();
  void setComment(const char* text);
  void registerWSDLHandler(const FunctionInterface& f) { wsdlHandler = f; }
  void registerMetadataHandler(const FunctionInterface& f) { metadataHandler = f; }
  void registerInputRequestHandler(const FunctionInterface& f) {
    inputRequestHandler = f;
    domEngine = true;
  }
  void registerOutputRequestHandler(const FunctionInterface& f) {
    outputRequestHandler = f;
    domEngine = true;
  }
  void registerInputHttpVariable(const FieldInterface& v) { inputHttpVariable = v; }
  void registerOutputHttpVariable(const FieldInterface& v) { outputHttpVariable = v; }

  // Throw WSHeaderConfigurationException / WSFaultConfigurationException.
  void createHeader(const FieldInterface& variable, bool encoded);
  void addHeader(WSHeader* header);
  WSHeader* findSoapHeader(const WSSoapHeaderConfiguration* c) const;
  void createFault(const FieldInterface& variable, bool encoded);
  void addFault(WSFault* fault);
  WSFault* findFault(const WSSoapFaultConfiguration* c) const;
  // Null for a null configuration or a registered service; throws the WSException family.
  WSSoapOperation* addSoapOperation(const WSSoapOperationConfiguration* c, const char* soapAction);

  bool checkHeaderMessageConflict() const;
  bool checkFaultMessageConflict() const;
  bool checkWSAActionConflict() const;
  bool checkSoap12Encoded() const { return soap12 && encoded; }
  void registered() { isRegistered = true; }
  void unregistered() { isRegistered = false; }
  void compil();

  xmlDoc* generateWSDL(const char* location);
  xmlDoc* generateWSDL(const xmlChar* location);
  // Writes "<name>.wsdl" in the working directory; non-zero on success. A
  // name that could leave the directory is refused (0).
  int saveWSDL(const char* location);

  int stateKind = 0;
  FieldInterface stateVariable;
  unsigned stateValueCount = 0;
  xmlChar* xmlName = nullptr;
  xmlChar* xmlNamespace = nullptr;
  xmlChar* comment = nullptr;
  char* cName = nullptr;
  char* cNamespace = nullptr;
  std::vector<WSOperation*> operations;
  std::vector<WSHeader*> headers;
  std::vector<WSFault*> faults;
  bool isRegistered = false;
  bool domEngine = false;
  bool encoded = false;
  FunctionInterface wsdlHandler;
  FunctionInterface inputRequestHandler;
  FunctionInterface outputRequestHandler;
  FunctionInterface metadataHandler;
  FieldInterface inputHttpVariable;
  FieldInterface outputHttpVariable;
  bool soap11 = false;
  bool soap12 = false;
  bool wsAddressing = false;
  bool wsAddressingRequired = false;
  bool mtom = false;
  bool mtomRequired = false;
  // Answers WS-MetadataExchange GetMetadata and WS-Transfer Get requests on
  // the streaming road. Off in every service: no configuration operation
  // sets it.
  bool wsMetadataExchange = false;
};

// True when the text can name a file in the working directory: no "/", "\",
// ".." or control character, not empty.
QBX_API bool WSServiceFileNameIsSafe(const char* name);

}  // namespace webservice
