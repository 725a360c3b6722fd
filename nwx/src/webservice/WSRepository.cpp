// Service registry: registration checks of SOAP services and their
// operations, the lookups by service name and by input element, the REST
// list and the WS-Inspection list.
#include "webservice/WSRepository.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "TypeInterface.h"
#include "webservice/WSException.h"
#include "webservice/WSOperation.h"
#include "webservice/WSServerEngines.h"
#include "webservice/WSService.h"
#include "webservice/WSSoapOperation.h"

void nwxNotBuiltPart(const char* name);

namespace webservice {

namespace {

const xmlChar kInspectionNS[] = "http://schemas.xmlsoap.org/ws/2001/10/inspection/";
const xmlChar kWsdlNS[] = "http://schemas.xmlsoap.org/wsdl/";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool sameText(const xmlChar* a, const xmlChar* b) { return qbxXmlStrEqual(a, b) != 0; }

// Index key of an input element: each part marked present or absent, so a
// missing namespace never equals an empty one.
std::string elementKey(const xmlChar* name, const xmlChar* ns) {
  std::string key;
  key += name ? '+' : '-';
  if (name) key += reinterpret_cast<const char*>(name);
  key += '\0';
  key += ns ? '+' : '-';
  if (ns) key += reinterpret_cast<const char*>(ns);
  return key;
}

// The variable's type names an XML type: two operations sharing it must
// then describe it the same way.
bool sharesNamedType(const FieldInterface& a, const FieldInterface& b) {
  if (!a.getField() || a.getField() != b.getField()) return false;
  return a.getTypeInterface().getXMLNamedAttribute(FieldTypeInterface::XML_Type, nullptr) != nullptr;
}

}  // namespace

WSRepository::WSRepository() {
  operationList.reserve(16);
  serviceList.reserve(16);
  restServiceList.reserve(16);
  const char* s = std::getenv("QBX_VMPROXY_GROUP_RQF");
  if (s) segment = strdup(s);
}

WSRepository::~WSRepository() {
  std::free(segment);
  for (WSService* s : serviceList) delete s;
  for (WSRestService* r : restServiceList) delete r;
}

// Lists grow by 16 entries at a time, keeping their order.
template <class T>
void WSRepository::append(std::vector<T*>& list, T* item) {
  if (list.size() == list.capacity()) list.reserve(list.capacity() + 16);
  list.push_back(item);
}

// ---------------------------------------------------------------- SOAP registration

void WSRepository::registerWebService(WSService* service) {
  if (!service) throw new WSServiceException("No Service");
  if (findWebService(service->xmlName))
    throw new WSServiceException("Service '%s' with same name already exists", service->xmlName);
  if (!service->xmlNamespace) throw new WSServiceException("Namespace of the service '%s' is missing", service->xmlName);
  if (service->checkHeaderMessageConflict())
    throw new WSServiceException("A header cannot have the same name and namespace as an operation");
  if (service->checkSoap12Encoded())
    throw new WSServiceException("A Soap 1.2 service doesn't support encoded messages, faults or headers");
  if (service->checkFaultMessageConflict())
    throw new WSServiceException("A fault cannot have the same name and namespace as an operation");
  if (service->wsAddressing && service->checkWSAActionConflict())
    throw new WSServiceException("All WS-Addressing action must be unique");

  append(serviceList, service);
  service->registered();
  service->compil();
  try {
    for (WSOperation* op : service->operations) {
      if (!op) break;
      addWebOperation(service, op);
    }
  } catch (WSServiceException*) {
    unregisterWebService(service);
    throw;
  }
  indexService(service);
}

void WSRepository::addWebOperation(WSService* service, WSOperation* operation) {
  (void)service;
  if (!operation) throw new WSServiceException("No operation");
  WSSoapBinding* mine = operation->getSoapBindingInterface();
  for (WSOperation* other : operationList) {
    WSSoapBinding* theirs = other->getSoapBindingInterface();
    if (sharesNamedType(other->inputField, operation->inputField) && mine && theirs) {
      if (mine->style != theirs->style)
        throw new WSServiceException("Operation '%s': input variable style already defined differently",
                                     operation->name);
      if (mine->inputEncoded != theirs->inputEncoded)
        throw new WSServiceException("Operation '%s': input variable encoding already defined differently",
                                     operation->name);
    }
    if (other->type == RequestResponse && sharesNamedType(other->outputField, operation->outputField) && mine &&
        theirs) {
      if (mine->style != theirs->style)
        throw new WSServiceException("Operation '%s': output variable style already defined differently",
                                     operation->name);
      if (mine->outputEncoded != theirs->outputEncoded)
        throw new WSServiceException("Operation '%s': output variable encoding already defined differently",
                                     operation->name);
    }
    if (sameText(other->inputName, operation->inputName) && sameText(other->inputNS, operation->inputNS) &&
        other->service && operation->service && sameText(other->service->xmlName, operation->service->xmlName) &&
        CompareIdent(other->soapAction, operation->soapAction))
      throw new WSServiceException("Operation '%s': incorrect SOAPAction value", operation->name);
  }
  append(operationList, operation);
}

bool WSRepository::unregisterWebService(WSService* service) {
  if (!service || !service->xmlNamespace || findWebService(service->xmlName) != service) return false;
  for (WSOperation* op : service->operations) {
    if (!op) break;
    removeWebOperation(op);
  }
  for (auto it = serviceList.begin(); it != serviceList.end(); ++it)
    if (*it == service) {
      serviceList.erase(it);
      break;
    }
  index.erase(service);
  service->unregistered();
  return true;
}

bool WSRepository::removeWebOperation(WSOperation* operation) {
  if (!operation) return false;
  for (auto it = operationList.begin(); it != operationList.end(); ++it)
    if (*it == operation) {
      operationList.erase(it);
      break;
    }
  return true;
}

// ---------------------------------------------------------------- lookups

WSService* WSRepository::findWebService(const xmlChar* name) {
  if (!name) return nullptr;
  for (WSService* s : serviceList)
    if (s->xmlName && qbxXmlStrcmp(s->xmlName, name) == 0) return s;
  return nullptr;
}

WSService* WSRepository::findWebService(const char* localeName) {
  if (!localeName) return nullptr;
  xmlChar* utf8 = qbxXmlCreateXmlString(localeName);
  WSService* s = findWebService(static_cast<const xmlChar*>(utf8));
  if (utf8) qbxXmlReleaseXmlString(utf8);
  return s;
}

void WSRepository::indexService(WSService* service) {
  auto& byElement = index[service];
  byElement.clear();
  for (WSOperation* op : service->operations) {
    if (!op) break;
    byElement[elementKey(op->inputName, op->inputNS)].push_back(op);
  }
}

WSOperation* WSRepository::findWebOperation(WSService* service, const xmlChar* name, const xmlChar* ns,
                                            const xmlChar* action, WSVersion version) {
  if (!service || service->operations.empty()) return nullptr;
  if (version != SOAP11 && version != SOAP12) return nullptr;
  // A registered service is indexed; one that is not (a caller holding a
  // service of its own) is scanned in the same order.
  const std::vector<WSOperation*>* candidates = nullptr;
  std::vector<WSOperation*> scanned;
  auto found = index.find(service);
  std::string key = elementKey(name, ns);
  if (found != index.end()) {
    auto hit = found->second.find(key);
    if (hit == found->second.end()) return nullptr;
    candidates = &hit->second;
  } else {
    for (WSOperation* op : service->operations) {
      if (!op) break;
      if (sameText(op->inputName, name) && sameText(op->inputNS, ns)) scanned.push_back(op);
    }
    candidates = &scanned;
  }
  for (WSOperation* op : *candidates) {
    if (version == SOAP12) return op;
    if (service->wsAddressing && sameText(op->inputAction, action)) return op;
    WSSoapBinding* b = op->getSoapBindingInterface();
    if (b && sameText(b->soapAction, action)) return op;
  }
  return nullptr;
}

bool WSRepository::CompareIdent(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// ---------------------------------------------------------------- REST

// Refused when a registered service has the same base path and both are
// unversioned or both serve the same version.
bool WSRepository::registerRestService(WSRestService* service) {
  if (!service) return false;
  for (const WSRestService* r : restServiceList)
    if (std::strcmp(r->getBasePath(), service->getBasePath()) == 0 &&
        CompareIdent(r->getVersion(), service->getVersion()))
      return false;
  append(restServiceList, service);
  return true;
}

WSRestService* WSRepository::getRestService(const transport::URL* url, transport::URL*& base,
                                            VxmBuffer<char>& rest, HTTPServer& server,
                                            WSRestOperation*& operation, WSRestPathResolver& resolver,
                                            VxmBuffer<char>& work, int& status) {
  (void)url, (void)base, (void)rest, (void)server, (void)operation, (void)resolver, (void)work, (void)status;
  if (restServiceList.empty()) return nullptr;
  nwxNotBuiltPart("webservice::WSRepository::getRestService");
  return nullptr;
}

// ---------------------------------------------------------------- WS-Inspection

xmlDoc* WSRepository::listServices(const char* location) {
  xmlDoc* doc = qbxXmlNewDoc();
  if (!doc) return nullptr;
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("inspection"), nullptr);
  xmlNs* ns = xmlNewNs(root, kInspectionNS, X("wsil"));
  xmlSetNs(root, ns);
  xmlDocSetRootElement(doc, root);
  std::string wsdlLocation;
  xmlChar* utf8 = location ? qbxXmlCreateXmlString(location) : nullptr;
  if (location) {
    wsdlLocation = utf8 ? reinterpret_cast<const char*>(utf8) : "";
    wsdlLocation += "?WSDL";
  }
  if (utf8) qbxXmlReleaseXmlString(utf8);
  for (WSService* s : serviceList) {
    xmlNode* service = xmlNewChild(root, ns, X("service"), nullptr);
    // Texts go in as text nodes: a name or comment with "&" or "<" stays
    // what it is.
    if (s->comment) xmlAddChild(xmlNewChild(service, ns, X("abstract"), nullptr), xmlNewDocText(doc, s->comment));
    xmlAddChild(xmlNewChild(service, ns, X("name"), nullptr), xmlNewDocText(doc, s->xmlName));
    xmlNode* description = xmlNewChild(service, ns, X("description"), nullptr);
    if (location) xmlSetProp(description, X("location"), X(wsdlLocation.c_str()));
    xmlSetProp(description, X("referencedNamespace"), kWsdlNS);
  }
  return doc;
}

}  // namespace webservice
