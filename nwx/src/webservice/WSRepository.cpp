// Service registry: registration checks of SOAP services and their
// operations, the lookups by service name and by input element, the REST
// list and the WS-Inspection list.
#include "webservice/WSRepository.h"

#include <cstdlib>
#include <strings.h>

#include <cstring>
#include <memory>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "TypeInterface.h"
#include "http/HTTPServerConnection.h"
#include "net/URL.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSException.h"
#include "webservice/WSOperation.h"
#include "webservice/WSServerEngines.h"
#include "webservice/WSService.h"
#include "webservice/WSSoapOperation.h"


namespace webservice {

namespace {

// Keeps the registered SOAP and REST services and finds the one that answers a request. A SOAP
// service is checked, listed, compiled, has its operations compared with those already listed, and
// is then indexed by input element for findWebOperation. REST services are tried in registration
// order by getRestService. The lists hold plain pointers: the destructor deletes the services
// still registered, while an unregistered one is left to its caller. Nothing here locks the lists.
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
  // The zero byte cannot occur inside either text, so it marks where the name ends: "ab" with "c"
  // and "a" with "bc" give different keys.
  key += '\0';
  key += ns ? '+' : '-';
  if (ns) key += reinterpret_cast<const char*>(ns);
  return key;
}

// The variable's type names an XML type: two operations sharing it must
// then describe it the same way.
bool sharesNamedType(const FieldInterface& a, const FieldInterface& b) {
  // Sharing means the very same variable, not an equal type; two absent variables share nothing.
  if (!a.getField() || a.getField() != b.getField()) return false;
  return a.getTypeInterface().getXMLNamedAttribute(FieldTypeInterface::XML_Type, nullptr) != nullptr;
}

}  // namespace

WSRepository::WSRepository() {
  operationList.reserve(16);
  serviceList.reserve(16);
  restServiceList.reserve(16);
  const char* s = std::getenv("QBX_VMPROXY_GROUP_RQF");
  // Copied because the text getenv returns can change with later changes to the environment.
  if (s) segment = strdup(s);
}

WSRepository::~WSRepository() {
  std::free(segment);
  // operationList only borrows its entries from the services, so nothing is deleted through it.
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
  // Every check before the append throws while the registry is still untouched, so a refused
  // service stays with the caller.
  if (!service) throw new WSServiceException("No Service");
  if (findWebService(service->xmlName))
    throw new WSServiceException("Service '%s' with same name already exists", service->xmlName);
  // unregisterWebService refuses a service without a namespace, so the rollback below depends on
  // this check.
  if (!service->xmlNamespace) throw new WSServiceException("Namespace of the service '%s' is missing", service->xmlName);
  if (service->checkHeaderMessageConflict())
    throw new WSServiceException("A header cannot have the same name and namespace as an operation");
  if (service->checkSoap12Encoded())
    throw new WSServiceException("A Soap 1.2 service doesn't support encoded messages, faults or headers");
  if (service->checkFaultMessageConflict())
    throw new WSServiceException("A fault cannot have the same name and namespace as an operation");
  if (service->wsAddressing && service->checkWSAActionConflict())
    throw new WSServiceException("All WS-Addressing action must be unique");

  // Listed before its operations are added, because the rollback finds the service by name in
  // serviceList.
  append(serviceList, service);
  service->registered();
  service->compil();
  try {
    for (WSOperation* op : service->operations) {
      // A null entry ends the operations; the other loops over them in this registry stop the same
      // way.
      if (!op) break;
      addWebOperation(service, op);
    }
  } catch (WSServiceException*) {
    // Takes back the operations added so far and the service itself, then passes the same
    // exception on. The service is not deleted, so it is the caller's again.
    unregisterWebService(service);
    throw;
  }
  // Done last, so only a fully accepted service can be found through the index.
  indexService(service);
}

void WSRepository::addWebOperation(WSService* service, WSOperation* operation) {
  (void)service;
  if (!operation) throw new WSServiceException("No operation");
  WSSoapBinding* mine = operation->getSoapBindingInterface();
  // The list holds the operations of all services, including those of this service added a moment
  // ago, so conflicts inside one service are found too.
  for (WSOperation* other : operationList) {
    WSSoapBinding* theirs = other->getSoapBindingInterface();
    // One variable with a named XML type has one description, so two operations using it cannot
    // differ in style or encoding. Operations without a SOAP binding have neither and are passed
    // over.
    if (sharesNamedType(other->inputField, operation->inputField) && mine && theirs) {
      if (mine->style != theirs->style)
        throw new WSServiceException("Operation '%s': input variable style already defined differently",
                                     operation->name);
      if (mine->inputEncoded != theirs->inputEncoded)
        throw new WSServiceException("Operation '%s': input variable encoding already defined differently",
                                     operation->name);
    }
    // The WSOperation constructor leaves the output field of a one-way operation at its default,
    // so there is no output to compare.
    if (other->type == RequestResponse && sharesNamedType(other->outputField, operation->outputField) && mine &&
        theirs) {
      if (mine->style != theirs->style)
        throw new WSServiceException("Operation '%s': output variable style already defined differently",
                                     operation->name);
      if (mine->outputEncoded != theirs->outputEncoded)
        throw new WSServiceException("Operation '%s': output variable encoding already defined differently",
                                     operation->name);
    }
    // Same element, service and SOAPAction would leave a request no way to choose between the two.
    // Two operations on "add" pass with the actions "a" and "b", but are refused when both have
    // "a" or both have none.
    if (sameText(other->inputName, operation->inputName) && sameText(other->inputNS, operation->inputNS) &&
        other->service && operation->service && sameText(other->service->xmlName, operation->service->xmlName) &&
        CompareIdent(other->soapAction, operation->soapAction))
      throw new WSServiceException("Operation '%s': incorrect SOAPAction value", operation->name);
  }
  append(operationList, operation);
}

bool WSRepository::unregisterWebService(WSService* service) {
  // Compares the pointer, not just the name, so an unregistered service cannot remove a registered
  // one with the same name.
  if (!service || !service->xmlNamespace || findWebService(service->xmlName) != service) return false;
  for (WSOperation* op : service->operations) {
    if (!op) break;
    removeWebOperation(op);
  }
  for (auto it = serviceList.begin(); it != serviceList.end(); ++it)
    if (*it == service) {
      // The erase invalidates the iterator, so the loop must end here.
      serviceList.erase(it);
      break;
    }
  // The index is keyed by address. A leftover entry would point to operations that may be deleted,
  // and could be taken for that of a new service at the same address.
  index.erase(service);
  service->unregistered();
  return true;
}

// True for any operation that is not null, listed or not. The rollback walks all operations of a
// service though only some were added, so an unlisted one must be passed over quietly.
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
  // A null name finds nothing, and a listed service without a name is skipped.
  if (!name) return nullptr;
  for (WSService* s : serviceList)
    if (s->xmlName && qbxXmlStrcmp(s->xmlName, name) == 0) return s;
  return nullptr;
}

WSService* WSRepository::findWebService(const char* localeName) {
  if (!localeName) return nullptr;
  // Service names are kept in UTF-8, so the local text is converted for the comparison and
  // released afterwards.
  xmlChar* utf8 = qbxXmlCreateXmlString(localeName);
  WSService* s = findWebService(static_cast<const xmlChar*>(utf8));
  if (utf8) qbxXmlReleaseXmlString(utf8);
  return s;
}

void WSRepository::indexService(WSService* service) {
  auto& byElement = index[service];
  // Indexing a service again replaces its entries instead of doubling them.
  byElement.clear();
  for (WSOperation* op : service->operations) {
    if (!op) break;
    // Operations on the same element share one entry in the service's order, and that order
    // decides which one findWebOperation tries first.
    byElement[elementKey(op->inputName, op->inputNS)].push_back(op);
  }
}

// The element narrows the choice, then the action picks among the candidates. SOAP 1.1 needs a
// matching action; SOAP 1.2 takes the first candidate whose action is not claimed by another
// operation. Null means no operation, an unsupported version or no fitting action.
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
    // The index is complete for a registered service, so a missing key is final and no scan
    // follows.
    if (hit == found->second.end()) return nullptr;
    // Points into the index, which must not change while the candidates are tried.
    candidates = &hit->second;
  } else {
    for (WSOperation* op : service->operations) {
      if (!op) break;
      if (sameText(op->inputName, name) && sameText(op->inputNS, ns)) scanned.push_back(op);
    }
    candidates = &scanned;
  }
  for (WSOperation* op : *candidates) {
    if (version == SOAP12) {
      if (Soap12ActionFits(op, action)) return op;
      continue;
    }
    // With WS-Addressing the input action is enough; otherwise, or when it differs, the SOAPAction
    // of the binding must match.
    if (service->wsAddressing && sameText(op->inputAction, action)) return op;
    WSSoapBinding* b = op->getSoapBindingInterface();
    if (b && sameText(b->soapAction, action)) return op;
  }
  return nullptr;
}

namespace {

bool claimsAction(WSOperation* op, const xmlChar* action) {
  // The same test as the SOAP 1.1 branch of findWebOperation; a change to one belongs in the
  // other.
  if (op->service && op->service->wsAddressing && sameText(op->inputAction, action)) return true;
  WSSoapBinding* b = op->getSoapBindingInterface();
  return b && sameText(b->soapAction, action);
}

}  // namespace

bool WSRepository::Soap12ActionFits(WSOperation* op, const xmlChar* action) {
  // An absent or empty action rules nothing out, so the element alone decides.
  if (!action || !*action || claimsAction(op, action) || !op->service) return true;
  for (WSOperation* other : op->service->operations) {
    if (!other) break;
    // Say A and B take the same element with the actions "a" and "b". For "b", A is refused here
    // and the search goes on to B; for "c", which nobody claims, A is accepted.
    if (other != op && claimsAction(other, action)) return false;
  }
  return true;
}

bool WSRepository::CompareIdent(const char* a, const char* b) {
  // Two absent texts match, so two REST services without a version count as the same version.
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// ---------------------------------------------------------------- REST

// Refused when a registered service has the same base path and both are
// unversioned or both serve the same version.
bool WSRepository::registerRestService(WSRestService* service) {
  if (!service) return false;
  // "/shop" may be registered with versions "1" and "2", or with "1" and none, but not twice with
  // "1". A refused service is not taken over.
  for (const WSRestService* r : restServiceList)
    if (std::strcmp(r->getBasePath(), service->getBasePath()) == 0 &&
        CompareIdent(r->getVersion(), service->getVersion()))
      return false;
  append(restServiceList, service);
  return true;
}

bool WSRepository::unregisterRestService(WSRestService* service) {
  for (auto it = restServiceList.begin(); it != restServiceList.end(); ++it)
    if (*it == service) {
      // Only taken off the list; deleting it is now up to the caller.
      restServiceList.erase(it);
      return true;
    }
  return false;
}

namespace {

// The first query item of url named key (exactly, or without regard to case).
const transport::URLQueryPart* restQueryItem(const transport::URL* url, const char* key, bool anyCase) {
  for (uint32_t i = 0; i < url->query.size(); i++) {
    const transport::URLQueryPart& part = url->query[i];
    if (anyCase ? strcasecmp(part.key, key) == 0 : std::strcmp(part.key, key) == 0) return &part;
  }
  return nullptr;
}

// The buffers here are read by length; the zero after the last byte keeps
// them readable as texts too after a segment was taken off the front.
void terminateText(VxmBuffer<char>& b) {
  if (b.length < b.capacity || b.append("", 1)) {
    if (b.length < b.capacity) b.data[b.length] = '\0';
  }
}

void setRest(VxmBuffer<char>& b, const char* text, uint32_t n) {
  b.length = 0;
  if (n) b.append(text, n);
  terminateText(b);
}

// A description request names WADL (exactly) or one of the two OpenAPI
// documents (in any case).
bool isDescriptionRequest(const transport::URL* url) {
  // Only the key of the query item counts; its value is not looked at.
  return restQueryItem(url, "WADL", false) || restQueryItem(url, "openapi.json", true) ||
         restQueryItem(url, "openapi.yaml", true);
}

// The index of the "/" that ends rest's first segment (which starts at 0
// with a "/"); 0 when the segment is not followed by one.
uint32_t firstSegmentEnd(const VxmBuffer<char>& rest) {
  if (rest.length < 2) return 0;
  // Starts after the leading "/", so 0 is free to mean none: "/orders/5" gives 7, "/orders" gives
  // 0.
  for (uint32_t i = 1; i < rest.length; i++)
    if (rest.data[i] == '/') return i;
  return 0;
}

}  // namespace

// Returns 0 when the version matches, 1 when it differs and the next service may be tried, and -1
// when the request names no version, which makes getRestService stop searching.
int WSRepository::versionModeHelper(WSRestService* service, VxmBuffer<char>& rest, const char* header,
                                    transport::URL* base) {
  const char* version = service->getVersion();
  switch (service->getServiceVerMode()) {
    case WSRestService::VERSION_URI: {
      bool same = RunnerInterface::CheckUrlVersion(rest, version);
      // The version check works on rest itself, so the text is ended again before the operation
      // search reads it.
      terminateText(rest);
      return same ? 0 : 1;
    }
    case WSRestService::VERSION_HEADER:
      if (!header) return -1;
      return CompareIdent(header, version) ? 0 : 1;
    case WSRestService::VERSION_QUERY: {
      const transport::URLQueryPart* item = base ? restQueryItem(base, "api-version", false) : nullptr;
      if (!item || !item->value) return -1;
      return CompareIdent(item->value, version) ? 0 : 1;
    }
    // The remaining modes ask nothing of the request, so they match.
    default:
      return 0;
  }
}

// The services are tried in registration order; the first whose base path
// the request path holds and which has a matching version and operation
// wins. A service that claims the path and then has no operation leaves its
// status for the caller's answer (-2 no operation, -1 no description of that
// version), unless a later service is returned.
WSRestService* WSRepository::getRestService(const transport::URL* url, transport::URL*& base,
                                            VxmBuffer<char>& rest, HTTPServer& server,
                                            WSRestOperation*& operation, WSRestPathResolver& resolver,
                                            VxmBuffer<char>& work, int& status) {
  // status is not reset, so the caller's value stays when no service claims the path.
  base = nullptr;
  operation = nullptr;
  if (restServiceList.empty() || !url) return nullptr;
  bool prepared = false;
  const char* method = nullptr;
  const char* accept = nullptr;
  const char* versionHeader = nullptr;
  const char* contentType = nullptr;
  VxmBuffer<char> remainder(64);
  for (WSRestService* service : restServiceList) {
    // toBaseUrl also puts the path after the base path into rest. The candidate is freed on every
    // continue and handed over only when a service is returned.
    std::unique_ptr<transport::URL> candidate(url->toBaseUrl(service->getBasePath(), rest));
    if (!candidate) continue;
    terminateText(rest);
    // A service with a version mode but no version text is treated as unversioned.
    const bool versioned = service->getServiceVerMode() != WSRestService::VERSION_NONE && service->getVersion();
    // Nothing follows the base path, so this can only be a request for the description.
    if (rest.length == 0) {
      if (!isDescriptionRequest(candidate.get())) continue;
      if (versioned) {
        status = -1;
        const transport::URLQueryPart* asked = restQueryItem(candidate.get(), "version", false);
        // A version asked for must match; without one only the default service answers. With "1"
        // and "2" registered and "2" the default, a plain WADL request skips "1", leaving status
        // -1, and then gets "2" with status 0.
        if (asked ? !CompareIdent(asked->value, service->getVersion()) : !service->isDefault()) continue;
      }
      status = 0;
      // The same operation object stands for all three description keys; the query in base still
      // tells which was asked for.
      operation = &WSRestOperation::openApiJSON();
      base = candidate.release();
      return service;
    }
    // The request is checked and its headers read once, for the first service that claims a path
    // with a remainder. Description requests return before this.
    if (!prepared) {
      prepared = true;
      server.checkRestRequest();
      bool found = false;
      method = server.http->method;
      accept = server.getRequestHeader("Accept", found);
      versionHeader = server.getRequestHeader("api-version", found);
      contentType = server.getRequestContentType();
    }
    // The path is claimed but no operation is found yet; each successful return below sets 0.
    status = -2;
    // A request without an Accept header takes any content type.
    const char* acceptText = accept ? accept : "*/*";
    if (!service->isComposition()) {
      if (versioned) {
        int v = versionModeHelper(service, rest, versionHeader, candidate.get());
        if (v == 1) continue;
        // Ends the whole search with status -2; later services are not tried.
        if (v == -1) return nullptr;
      }
      // The cast relies on isComposition telling the two kinds of service apart.
      auto* resource = static_cast<WSRestResource*>(service);
      operation = resource->findMatchingOperation(resolver, work, method, rest, acceptText, contentType);
      // operation is null again here, so a later service with the same path starts clean.
      if (!operation) continue;
      status = 0;
      // From here the caller owns the URL.
      base = candidate.release();
      return service;
    }
    if (versioned) {
      int v = versionModeHelper(service, rest, versionHeader, candidate.get());
      if (v == 1) continue;
      if (v == -1) return nullptr;
    }
    // The next segment names the resource and must be followed by a "/".
    uint32_t end = firstSegmentEnd(rest);
    // Also ends the search, with status -2, instead of trying later services.
    if (end == 0) return nullptr;
    // For "/orders/5" the segment is "/orders" and the remainder "/5", so the base path of a
    // resource is compared with its leading "/". This local hides the member of the same name.
    std::string segment(rest.data, end);
    setRest(remainder, rest.data + end, rest.length - end);
    auto* composition = static_cast<WSRestResourceComposition*>(service);
    for (auto it = composition->getResourceBegin(); it != composition->getResourceEnd(); ++it) {
      if (segment != (*it)->getBasePath()) continue;
      operation = (*it)->findMatchingOperation(resolver, work, method, remainder, acceptText, contentType);
      // Without a fitting operation the next resource with the same base path is tried, then the
      // next service.
      if (operation) {
        status = 0;
        base = candidate.release();
        return service;
      }
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- WS-Inspection

xmlDoc* WSRepository::listServices(const char* location) {
  // The finished document belongs to the caller; null when it cannot be created.
  xmlDoc* doc = qbxXmlNewDoc();
  if (!doc) return nullptr;
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("inspection"), nullptr);
  // A namespace is declared on an existing node, so the root is created without one and gets it
  // afterwards. The children reuse the same declaration.
  xmlNs* ns = xmlNewNs(root, kInspectionNS, X("wsil"));
  xmlSetNs(root, ns);
  xmlDocSetRootElement(doc, root);
  std::string wsdlLocation;
  xmlChar* utf8 = location ? qbxXmlCreateXmlString(location) : nullptr;
  if (location) {
    wsdlLocation = utf8 ? reinterpret_cast<const char*>(utf8) : "";
    // All service entries carry this one location; they differ in name and comment.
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
    // Set even without a location, so each description at least names the kind of document it
    // refers to.
    xmlSetProp(description, X("referencedNamespace"), kWsdlNS);
  }
  return doc;
}

}  // namespace webservice
