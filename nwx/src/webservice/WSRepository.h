// Service registry: the SOAP services, their operations and the REST
// services of the program, the lookups of a request's service and
// operation, and the WS-Inspection list. Owned by the engine.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "VxmBuffer.h"
#include "qbx_export.h"
#include "soap/WSSoapMessage.h"

namespace transport {
class URL;
}

namespace webservice {

class HTTPServer;
class WSOperation;
class WSRestOperation;
class WSRestPathResolver;
class WSRestService;
class WSService;

// Design. Three lists in registration order: every operation of every
// registered SOAP service (not owned: they belong to their services), the
// SOAP services (owned) and the REST services (owned). Registration checks a
// service completely before it is visible and takes it back out when one of
// its operations conflicts, so a refused service leaves the registry as it
// was. A registered SOAP service cannot gain operations any more, which lets
// the registry index each service's operations by input element once, at
// registration: findWebOperation then looks at the operations of one
// element only instead of the whole service.
class QBX_API WSRepository {
 public:
  // The application segment is a copy of QBX_VMPROXY_GROUP_RQF (null when unset).
  WSRepository();
  WSRepository(const WSRepository&) = delete;
  WSRepository& operator=(const WSRepository&) = delete;
  virtual ~WSRepository();

  // Throw WSServiceException* with the first failing check's message.
  void registerWebService(WSService* service);
  void addWebOperation(WSService* service, WSOperation* operation);
  bool unregisterWebService(WSService* service);
  bool removeWebOperation(WSOperation* operation);

  WSService* findWebService(const xmlChar* name);
  WSService* findWebService(const char* localeName);
  WSOperation* findWebOperation(WSService* service, const xmlChar* name, const xmlChar* ns, const xmlChar* action,
                                WSVersion version);
  // Whether the action of a SOAP 1.2 request lets it reach the operation
  // its body element names. The action is optional there and the element
  // chooses; but an action that another operation of the service claims
  // (its SOAP action, or its WS-Addressing input action) while this one
  // does not asks for that other operation, and none fits the request.
  static bool Soap12ActionFits(WSOperation* operation, const xmlChar* action);
  // True when both are null or both hold the same text.
  static bool CompareIdent(const char* a, const char* b);

  // REST registry: services owned from registration on.
  bool registerRestService(WSRestService* service);
  // Takes a registered REST service back out (ownership returns to the
  // caller); false when it is not registered.
  bool unregisterRestService(WSRestService* service);
  // The REST service, base URL, rest of the path and operation of a
  // request (the marker WSRestOperation::openApiJSON for a description
  // request); null with status -2 (a service claimed the path, no operation
  // matched), -1 (no description of the version asked) or 0 (no service).
  // The request is prepared (HTTPServer::checkRestRequest) once a service
  // claims an operation path; resolver and work (the negotiated media) are
  // the REST engine's. base is the caller's on success.
  WSRestService* getRestService(const transport::URL* url, transport::URL*& base, VxmBuffer<char>& rest,
                                HTTPServer& server, WSRestOperation*& operation, WSRestPathResolver& resolver,
                                VxmBuffer<char>& work, int& status);
  // Whether the request addresses this service's version: 0 yes, 1 another
  // version (try the next service), -1 the request names no version. URI
  // mode takes the version segment off rest. header: the "api-version"
  // request header (null when absent); base: the URL whose query names
  // "api-version" in QUERY mode.
  static int versionModeHelper(WSRestService* service, VxmBuffer<char>& rest, const char* header,
                               transport::URL* base);

  // The WS-Inspection 1.0 list of the SOAP services; location (locale text,
  // may be null) prefixes "?WSDL" in each description. A new document.
  xmlDoc* listServices(const char* location);

  bool restServicesEmpty() const { return restServiceList.empty(); }
  const std::vector<WSService*>& services() const { return serviceList; }
  size_t serviceCount() const { return serviceList.size(); }
  const std::vector<WSOperation*>& operations() const { return operationList; }
  const char* applicationSegment() const { return segment; }

 private:
  template <class T>
  static void append(std::vector<T*>& list, T* item);
  void indexService(WSService* service);

  std::vector<WSOperation*> operationList;
  std::vector<WSService*> serviceList;
  std::vector<WSRestService*> restServiceList;
  char* segment = nullptr;
  // Per registered service: input element "name\x01namespace" -> its
  // operations in declaration order.
  std::unordered_map<const WSService*, std::unordered_map<std::string, std::vector<WSOperation*>>> index;
};

}  // namespace webservice
