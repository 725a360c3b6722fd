// Metadata answers of the streaming SOAP engine: what a service says about
// itself to a WS-MetadataExchange GetMetadata or WS-Transfer Get request.
//
// Design. The body reader keeps the parsed GetMetadata request (or none, for
// an empty Body); this file turns it into the Metadata element of the
// answer and the WS-Addressing output message that goes with it, and the
// ordinary writing of the response then sends both. The service's metadata
// handler, when it has one, supplies every document; otherwise the service
// answers from its own WSDL: the whole document for the WSDL dialect, its
// schemas for XML Schema, its policy for WS-Policy, nothing for
// WS-MetadataExchange. A section names its target namespace as Identifier,
// and a request that names an Identifier gets only the sections it names.
// The service address written into the WSDL is the request's To only where
// the client may choose the address (QBXWSLOCATIONS lists it), as for a
// WSDL asked for by GET; otherwise the same address as that answer.
#include <string>

#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlTree.h"
#include "TypeInterface.h"
#include "soap/WSSOAPEngine.h"
#include "webservice/WSEngine.h"
#include "webservice/WSException.h"
#include "webservice/WSServer.h"
#include "webservice/WSService.h"

namespace webservice {

namespace {

using Metadata = WSMetadataExchangeOutputMessage;

const xmlChar* const kWsdlNS = BAD_CAST "http://schemas.xmlsoap.org/wsdl/";
const xmlChar* const kPolicyNS = BAD_CAST "http://www.w3.org/ns/ws-policy";
const xmlChar* const kSchemaNS = BAD_CAST "http://www.w3.org/2001/XMLSchema";
const char kBadDialect[] = "Provided WS-MetadataExchange dialect property not supported";

bool isElement(const xmlNode* n, const xmlChar* ns, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, ns) &&
         xmlStrEqual(n->name, BAD_CAST name);
}

// The value of an attribute without namespace, or null.
const xmlChar* attribute(const xmlNode* n, const char* name) {
  xmlAttr* a = n ? xmlHasNsProp(n, BAD_CAST name, nullptr) : nullptr;
  return a && a->children && a->children->type == XML_TEXT_NODE ? a->children->content : nullptr;
}

bool sameText(const xmlChar* a, const xmlChar* b) { return a && b ? xmlStrEqual(a, b) != 0 : a == b; }

// A new document whose root is a copy of the element; the namespaces the
// element's ancestors declare are declared on the copy, so that QName
// values (a schema's type="vxm:...") keep their meaning outside the WSDL.
xmlDoc* documentOf(xmlNode* element) {
  xmlDoc* d = qbxXmlNewDoc();
  xmlNode* copy = d ? qbxXmlDocImportNode(d, element, 1) : nullptr;
  if (!copy || !qbxXmlDocAppendNode(d, copy)) {
    if (copy) qbxXmlNodeRelease(copy);
    qbxXmlDocRelease(d);
    return nullptr;
  }
  // The nearest declaration of a prefix wins: a prefix declared already is refused.
  for (xmlNode* a = element->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent)
    for (xmlNs* ns = a->nsDef; ns; ns = ns->next) qbxXmlDocDeclareNamespace(d, copy, ns->prefix, ns->href);
  return d;
}

// A document of the metadata handler (null when it gave none): a copy that
// the answer owns, the handler's document staying with its object.
xmlDoc* handlerDocument(const FunctionInterface& handler, const xmlChar* dialect, const xmlChar* identifier) {
  char* d = dialect ? qbxXmlCreateString(dialect) : nullptr;
  char* i = identifier ? qbxXmlCreateString(identifier) : nullptr;
  // Copied at once, before anything else runs on the virtual machine: the
  // document belongs to the object the handler returned.
  xmlDoc* given = RunnerInterface::ExecuteMetadataCallback(handler, d, i);
  xmlDoc* copy = given ? qbxXmlDocClone(given) : nullptr;
  if (d) qbxXmlReleaseString(d);
  if (i) qbxXmlReleaseString(i);
  return copy;
}

}  // namespace

bool WSSOAPStaxEngine::metadataRequested() const {
  if (!service || !service->wsMetadataExchange || !wsaInput || !wsaInput->action) return false;
  return xmlStrEqual(wsaInput->action, kWSMetadataExchangeGetMetadataRequestAction) ||
         xmlStrEqual(wsaInput->action, kWSTransferGetAction);
}

int WSSOAPStaxEngine::processMetadataExchange() {
  const FunctionInterface& handler = service->metadataHandler;
  bool hasHandler = handler != FunctionInterface::Null;
  bool transferGet = wsaInput && sameText(wsaInput->action, kWSTransferGetAction);
  const xmlChar* identifier =
      mexInput && mexInput->identifier && *mexInput->identifier ? mexInput->identifier : nullptr;
  if (mexInput && (mexInput->dialect || identifier)) {
    Metadata::DialectType dialect;
    // The dialect is checked first: the fault then carries the WS-Addressing
    // fault action, not the one of a metadata answer.
    if (!Metadata::DialectOf(mexInput->dialect, dialect)) {
      throwUserSOAPFault("BadDialect", reinterpret_cast<const char*>(kWSMetadataExchangeNamespace), kBadDialect,
                         nullptr, nullptr);
      return 0;
    }
    wsaOutput = WSAddressingOutputMessage::Create(kWSMetadataExchangeGetMetadataResponseAction, wsaInput, false);
    mexOutput = new Metadata();
    if (!hasHandler) {
      addServiceMetadata(dialect, identifier);
    } else if (xmlDoc* doc = handlerDocument(handler, Metadata::DialectNamespace(dialect), identifier)) {
      mexOutput->addSpecificElement(dialect, identifier, doc);
    }
    return 0;
  }
  bool emptyBody = !mexInput || mexInput->emptyBody;
  if (emptyBody && !transferGet) return WSError::MetadataWithoutBody;
  wsaOutput = WSAddressingOutputMessage::Create(
      transferGet && emptyBody ? kWSTransferGetResponseAction : kWSMetadataExchangeGetMetadataResponseAction, wsaInput,
      false);
  mexOutput = new Metadata();
  if (!hasHandler) {
    addServiceMetadata(Metadata::WSDL11, nullptr);
    return 0;
  }
  for (Metadata::DialectType d : {Metadata::WSDL11, Metadata::XMLSchema, Metadata::WSPolicy})
    if (xmlDoc* doc = handlerDocument(handler, Metadata::DialectNamespace(d), nullptr))
      mexOutput->addSpecificElement(d, nullptr, doc);
  if (xmlDoc* doc = handlerDocument(handler, kWSMetadataExchangeNamespace, nullptr))
    mexOutput->addMetadataReference(Metadata::MetadataExchange, nullptr, doc);
  return 0;
}

void WSSOAPStaxEngine::addServiceMetadata(Metadata::DialectType dialect, const xmlChar* identifier) {
  if (dialect == Metadata::MetadataExchange) return;  // no further metadata to refer to
  std::string address;
  const xmlChar* to = wsaInput ? wsaInput->to : nullptr;
  if (to && WSServer::LocationAllowed(reinterpret_cast<const char*>(to)))
    address = reinterpret_cast<const char*>(to);
  else if (WSServer* dispatcher = WSEngine::Instance()->server; dispatcher && dispatcher->isStarted())
    address = dispatcher->wsdlAddress();
  xmlDoc* generated = service->generateWSDL(reinterpret_cast<const xmlChar*>(address.c_str()));
  if (!generated) throw new WSServerException("WSDL Generation Error");
  // A document the WSDL handler's object holds stays with it.
  xmlDoc* wsdl = qbxXmlDocGetUserData(generated, 0) ? qbxXmlDocClone(generated) : generated;
  if (!wsdl) throw new WSServerException("WSDL Generation Error");
  xmlNode* definitions = xmlDocGetRootElement(wsdl);
  std::string tns = definitions && attribute(definitions, "targetNamespace")
                        ? reinterpret_cast<const char*>(attribute(definitions, "targetNamespace"))
                        : "";
  const xmlChar* target = tns.empty() ? nullptr : BAD_CAST tns.c_str();
  auto wanted = [identifier](const xmlChar* id) { return !identifier || sameText(identifier, id); };
  auto addCopy = [this](Metadata::DialectType d, xmlNode* element, const xmlChar* id) {
    if (xmlDoc* doc = documentOf(element)) mexOutput->addSpecificElement(d, id, doc);
  };
  if (dialect == Metadata::WSDL11) {
    if (wanted(target)) {
      mexOutput->addSpecificElement(Metadata::WSDL11, target, wsdl);
      wsdl = nullptr;
    }
  } else {
    for (xmlNode* c = definitions ? definitions->children : nullptr; c; c = c->next) {
      if (dialect == Metadata::WSPolicy && isElement(c, kPolicyNS, "Policy") && wanted(nullptr))
        addCopy(dialect, c, nullptr);
      if (dialect != Metadata::XMLSchema || !isElement(c, kWsdlNS, "types")) continue;
      for (xmlNode* s = c->children; s; s = s->next) {
        const xmlChar* schemaTarget = attribute(s, "targetNamespace");
        if (isElement(s, kSchemaNS, "schema") && wanted(schemaTarget)) addCopy(dialect, s, schemaTarget);
      }
    }
  }
  if (wsdl) qbxXmlDocRelease(wsdl);
}

}  // namespace webservice
