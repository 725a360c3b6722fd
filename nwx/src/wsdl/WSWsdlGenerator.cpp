// WSDL 1.1 generator: the frame, prefixes, policy, types and service ports;
// the messages of faults, headers and operations; the port type and the
// SOAP 1.1 / SOAP 1.2 bindings.
#include "wsdl/WSWsdlGenerator.h"

#include <cstdio>
#include <cstring>

#include "PooledString.h"
#include "QbxXml.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "TypeInterface.h"
#include "XMLExceptions.h"
#include "XMLImplementation.h"
#include "myLog.h"
#include "schema/WSDLSchemaBuilder.h"
#include "schema/XSSchema.h"
#include "webservice/WSException.h"
#include "webservice/WSService.h"

namespace webservice {

namespace {

// Namespaces are compared character by character, so changing one of these strings creates a
// different namespace. The usual prefix for each is repeated at the call sites and must agree with
// the declarations in createDefinition.
const char kWsdl[] = "http://schemas.xmlsoap.org/wsdl/";
const char kSoap[] = "http://schemas.xmlsoap.org/wsdl/soap/";
const char kSoap12[] = "http://schemas.xmlsoap.org/wsdl/soap12/";
const char kWsam[] = "http://www.w3.org/2007/05/addressing/metadata";
const char kWsaw[] = "http://www.w3.org/2006/05/addressing/wsdl";
const char kWsa[] = "http://www.w3.org/2005/08/addressing";
const char kWsp[] = "http://www.w3.org/ns/ws-policy";
const char kWsu[] = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const char kWsom[] = "http://schemas.xmlsoap.org/ws/2004/09/policy/optimizedmimeserialization";
const char kXmime[] = "http://www.w3.org/2005/05/xmlmime";
const char kXsd[] = "http://www.w3.org/2001/XMLSchema";
// The bindings of both SOAP versions name this same transport; only the prefix and namespace of
// the surrounding element differ.
const char kHttpTransport[] = "http://schemas.xmlsoap.org/soap/http";
const char kSoap11Encoding[] = "http://schemas.xmlsoap.org/soap/encoding/";
const char kSoap12Encoding[] = "http://www.w3.org/2003/05/soap-encoding";

const char kRpcNotRecord[] =
    "RPC style input or output parameters of a Web Service operation must be mapped into a 4GL record or must be "
    "null.";

// X and C only change the pointer type and convert nothing, so text passed through X must already
// be UTF-8.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
// Null becomes an empty string, because constructing a std::string from a null pointer is
// undefined.
std::string Str(const xmlChar* s) { return s ? C(s) : ""; }

// A UTF-8 text in the local character set for one call of the schema
// builder; null stays null.
class Local {
 public:
  explicit Local(const xmlChar* utf8) : text(utf8 ? LocaleString::Create(static_cast<const unsigned char*>(utf8)) : nullptr) {}
  ~Local() {
    if (text) text->release();
  }
  // Copying is disabled because two objects would each release the same text.
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;
  // The pointer is valid only while this object lives, so callers keep a named Local for the whole
  // builder call.
  const char* get() const { return text ? text->getText() : nullptr; }

 private:
  LocaleString* text;
};

}  // namespace

// ---------------------------------------------------------------------------
// Frame

WSWsdlGenerator::WSWsdlGenerator(WSService& s) : service(&s) { construct(); }

// A null service is accepted: construct stops early, no document exists, and generate returns
// null.
WSWsdlGenerator::WSWsdlGenerator(WSService* s) : service(s) { construct(); }

// Prepares the parts that can be built without looking at the operations. The types, port type,
// bindings and service pieces stay detached, because their final order among the children of the
// definitions element is fixed only in generate. A service without a name or namespace gets no
// document.
void WSWsdlGenerator::construct() {
  inputSeen.reserve(16);
  outputSeen.reserve(16);
  if (!service || !service->xmlName || !service->xmlNamespace) return;
  createDocument();
  if (!document) return;
  createDefinition();
  createTypes();
  createPortType();
  // The bindings are collected in a fragment while messages are already being appended to the
  // definitions; generate moves them behind the port type.
  bindings = qbxXmlNewDocFragment(document);
  createService();
}

// After a successful generate without a handler, document is null and the tree belongs to the
// caller, so nothing more is released here. In the other cases the pieces that never got a parent
// are released one by one, since releasing the document would not reach them, and then the
// document itself.
WSWsdlGenerator::~WSWsdlGenerator() {
  // The builder's schema records release their unattached elements, which
  // belong to the document: they go first.
  delete schemaBuilder;
  if (!document) return;
  for (xmlNodePtr* n : {&bindings, &policy, &types, &portType, &serviceElement})
    if (*n && !(*n)->parent) qbxXmlNodeRelease(*n);
  qbxXmlDocRelease(document);
}

// The schema builder works on the same document, so the elements it creates can later be moved
// into messages or the types element without being copied.
void WSWsdlGenerator::createDocument() {
  document = qbxXmlNewDocNS(X("wsdl"), X(kWsdl), X("definitions"));
  if (!document) return;
  definitions = qbxXmlDocGetRootElement(document);
  XMLImplementation* settings = XMLImplementation::GetInstance();
  schemaBuilder = settings->createWSDLSchemaBuilder(document, service->mtom);
}

// Declares the common prefixes on the root. The prefix vxm stands for the target namespace, and
// the qualified references to messages, bindings and the port type rely on it.
void WSWsdlGenerator::createDefinition() {
  qbxXmlNodeSetAttribute(definitions, X("name"), service->xmlName);
  qbxXmlNodeSetAttribute(definitions, X("targetNamespace"), service->xmlNamespace);
  auto declare = [&](const char* p, const xmlChar* ns) { qbxXmlDocDeclareNamespace(document, definitions, X(p), ns); };
  declare("vxm", service->xmlNamespace);
  declare("soap", X(kSoap));
  if (service->soap12) declare("soap12", X(kSoap12));
  // A service that keeps state needs the addressing prefixes too, even when addressing itself is
  // not switched on.
  if (service->wsAddressing || service->stateKind != 0) {
    declare("wsam", X(kWsam));
    declare("wsaw", X(kWsaw));
    declare("wsa", X(kWsa));
    declare("wsp", X(kWsp));
    declare("wsu", X(kWsu));
  }
  if (service->mtom) {
    declare("wsom", X(kWsom));
    declare("xmime", X(kXmime));
  }
  declare("xsd", X(kXsd));
}

// The new node belongs to the document but has no parent yet. The caller must append it or release
// it.
xmlNodePtr WSWsdlGenerator::element(const char* p, const char* ns, const char* name) {
  return qbxXmlNewDocElementNS(document, X(p), X(ns), X(name));
}

void WSWsdlGenerator::createTypes() { types = element("wsdl", kWsdl, "types"); }

// Only the service element and its documentation are made here. The ports follow in generate, when
// the location is known.
void WSWsdlGenerator::createService() {
  serviceElement = element("wsdl", kWsdl, "service");
  qbxXmlNodeSetAttribute(serviceElement, X("name"), service->xmlName);
  if (service->comment) {
    xmlNodePtr doc = element("wsdl", kWsdl, "documentation");
    qbxXmlNodeAppendChild(doc, qbxXmlNewDocText(document, service->comment));
    qbxXmlNodeAppendChild(serviceElement, doc);
  }
}

// Builds the policy at most once, so the SOAP 1.1 and SOAP 1.2 bindings share it. Returns whether
// there is a policy to refer to; with neither MTOM nor addressing there is none, and the binding
// then gets no reference.
bool WSWsdlGenerator::createWSPolicy() {
  if (policy) return true;
  if (!service->mtom && !service->wsAddressing) return false;
  xmlNodePtr p = element("wsp", kWsp, "Policy");
  // This Id is the target of the "#wspolicy" reference written in addBinding, so the two must
  // change together.
  qbxXmlNodeSetAttributeNS(p, X("wsu"), X(kWsu), X("Id"), X("wspolicy"));
  if (service->mtom) {
    xmlNodePtr a = element("wsom", kWsom, "OptimizedMimeSerialization");
    // An assertion without the Optional attribute is mandatory for clients, so the attribute is
    // written when the service does not require MTOM. Addressing below follows the same rule.
    if (!service->mtomRequired) qbxXmlNodeSetAttributeNS(a, X("wsp"), X(kWsp), X("Optional"), X("true"));
    qbxXmlNodeAppendChild(p, a);
  }
  if (service->wsAddressing) {
    xmlNodePtr a = element("wsam", kWsam, "Addressing");
    if (!service->wsAddressingRequired) qbxXmlNodeSetAttributeNS(a, X("wsp"), X(kWsp), X("Optional"), X("true"));
    qbxXmlNodeAppendChild(a, element("wsp", kWsp, "Policy"));
    qbxXmlNodeAppendChild(p, a);
  }
  policy = p;
  return true;
}

void WSWsdlGenerator::addSoap11ServicePortAndAddress(bool addVersionSuffix, const xmlChar* location) {
  addServicePort(false, addVersionSuffix, location);
}

void WSWsdlGenerator::addSoap12ServicePortAndAddress(bool addVersionSuffix, const xmlChar* location) {
  addServicePort(true, addVersionSuffix, location);
}

// Adds one port whose binding attribute must match a name made in addBinding. For a service
// "Calc", SOAP 1.2 with a suffix gives the binding "vxm:CalcBindingSoap12" and the port name
// "CalcPortTypeSoap12"; without a suffix they are "vxm:CalcBinding" and "CalcPortType".
void WSWsdlGenerator::addServicePort(bool soap12, bool addVersionSuffix, const xmlChar* location) {
  std::string suffix = addVersionSuffix ? (soap12 ? "Soap12" : "Soap11") : "";
  std::string name = Str(service->xmlName);
  xmlNodePtr port = element("wsdl", kWsdl, "port");
  scratch = "vxm:" + name + "Binding" + suffix;
  qbxXmlNodeSetAttribute(port, X("binding"), X(scratch.c_str()));
  scratch = name + "PortType" + suffix;
  qbxXmlNodeSetAttribute(port, X("name"), X(scratch.c_str()));
  xmlNodePtr address = soap12 ? element("soap12", kSoap12, "address") : element("soap", kSoap, "address");
  if (location) qbxXmlNodeSetAttribute(address, X("location"), location);
  qbxXmlNodeAppendChild(port, address);
  qbxXmlNodeAppendChild(serviceElement, port);
}

// Returns a prefix bound to the namespace on the root, declaring a new one if needed. The result
// may point into the prefix member, which a later call overwrites, so callers copy it into a
// string at once.
const xmlChar* WSWsdlGenerator::buildNextAvailablePrefix(const xmlChar* ns) {
  // Reusing an existing binding keeps one namespace from collecting several prefixes; the
  // service's own namespace, for example, is already bound on the root.
  if (const xmlChar* bound = qbxXmlNodeLookupPrefix(definitions, ns)) return bound;
  char local[24];
  for (;;) {
    // Candidates already in use are skipped. With the counter at 1 and vxm1 taken, the next try is
    // vxm2. The counter is not advanced after a success, because the next search finds that prefix
    // bound and moves on by itself.
    std::snprintf(local, sizeof local, "vxm%i", prefixCounter);
    if (!qbxXmlNodeLookupNamespaceURI(definitions, X(local))) break;
    prefixCounter++;
  }
  prefix = local;
  qbxXmlDocDeclareNamespace(document, definitions, X(prefix.c_str()), ns);
  return X(prefix.c_str());
}

// Converts the location from the local character set to UTF-8 for the overload below. The
// converted text is released only after that call has used it; a null location stays null and
// leaves the address without a location attribute.
xmlDoc* WSWsdlGenerator::generate(const char* location) {
  UnicodeString* utf8 = location ? UnicodeString::Create(location) : nullptr;
  xmlDoc* doc = generate(utf8 ? static_cast<const xmlChar*>(utf8->getText()) : nullptr);
  if (utf8) utf8->release();
  return doc;
}

// Fills the document and hands it over. It works once: a successful run clears the schema builder,
// so a later call returns null. The result is null as well when the constructor made no document
// or a schema error occurs, in which case the message is set as the error text.
xmlDoc* WSWsdlGenerator::generate(const xmlChar* location) {
  if (!document || !schemaBuilder) return nullptr;
  try {
    // Faults and headers go first so that they get their natural message names; an operation
    // message with a clashing name is the one that receives a number.
    processFaults();
    processHeaders();
    processOperations();
  } catch (XMLSchemaException* e) {
    qbx_setErrMsg(e->getMessage());
    // The exception is thrown as a pointer, so the handler has to delete it.
    delete e;
    return nullptr;
  }
  // The schemas go into the types element: the WS-Addressing import first,
  // then the namespace schemas in creation order; empty ones are left out.
  std::vector<XSSchema*> schemas;
  if (schemaBuilder->getAddressingSchema()) schemas.push_back(schemaBuilder->getAddressingSchema());
  for (auto& entry : schemaBuilder->getSchemas()) schemas.push_back(entry.second);
  if (schemaBuilder->getNoNamespaceSchema()) schemas.push_back(schemaBuilder->getNoNamespaceSchema());
  for (XSSchema* s : schemas) {
    xmlNodePtr e = s->getSchemaElement();
    // A schema element that already has a parent is left where it is, since appending it would
    // move it.
    if (!e || e->parent) continue;
    bool content = false;
    // Only element children count as content; a schema holding nothing but text or comments is
    // dropped.
    for (xmlNodePtr c = e->children; c && !content; c = c->next) content = c->type == XML_ELEMENT_NODE;
    if (content) qbxXmlNodeAppendChild(types, e);
  }
  // Unused schema elements go with the builder, before the document can.
  delete schemaBuilder;
  schemaBuilder = nullptr;

  // By now the messages are children of the definitions, so the types have to be inserted in front
  // of them.
  if (types->children) {
    qbxXmlNodeInsertBeforeChild(definitions, types, definitions->children);
  } else {
    qbxXmlNodeRelease(types);
    // Cleared so that the destructor does not release the node a second time; bindings is treated
    // the same way below.
    types = nullptr;
  }
  // Inserted after the types but again at the front, so the final order is policy, types,
  // messages, port type, bindings, service.
  if (policy) qbxXmlNodeInsertBeforeChild(definitions, policy, definitions->children);
  qbxXmlNodeAppendChild(definitions, portType);
  // Appending removes a binding from the fragment, so the loop takes the first child each time
  // until none is left. A saved next pointer would follow the node into its new place.
  while (xmlNodePtr b = bindings->children) {
    xmlUnlinkNode(b);
    qbxXmlNodeAppendChild(definitions, b);
  }
  qbxXmlNodeRelease(bindings);
  bindings = nullptr;
  qbxXmlNodeAppendChild(definitions, serviceElement);
  // With neither version switched on, the service falls back to SOAP 1.1. The test and the suffix
  // arguments must match those in processOperations, or a port would name a binding that was never
  // written.
  if (service->soap11 || !service->soap12) addSoap11ServicePortAndAddress(false, location);
  if (service->soap12) addSoap12ServicePortAndAddress(true, location);

  xmlDocPtr result = document;
  // The handler may supply another document as the result. Because document is not cleared on this
  // path, the destructor still owns the generated one.
  if (service->wsdlHandler != FunctionInterface::Null) {
    result = RunnerInterface::ExecuteXMLDocCallback(service->wsdlHandler, document);
    // The generator's own document is released all the same (destructor).
    return result;
  }
  // Ownership passes to the caller; the cleared pointer keeps the destructor away from the tree.
  document = nullptr;
  return result;
}

// ---------------------------------------------------------------------------
// Messages

const std::string& WSWsdlGenerator::messageName(const std::string& key, const std::string& natural) {
  // A key gets its name on first use and keeps it, so a reference and the message itself agree
  // whichever is written first. The natural name passed with a known key is ignored.
  auto found = messageNames.find(key);
  if (found != messageNames.end()) return found->second;
  std::string name = natural;
  // Tries the natural name, then adds a number until it is free. If a fault and a header are both
  // called "Err", the fault, processed first, keeps "Err" and the header becomes "Err_1"; a third
  // one would be "Err_2".
  for (int i = 1; usedMessageNames.count(name); i++) name = natural + "_" + std::to_string(i);
  if (name != natural) renamed.emplace_back(natural, name);
  usedMessageNames.insert(name);
  return messageNames.emplace(key, name).first->second;
}

// Identifies an object by its address, so two objects of equal name stay distinct. The leading
// letter separates the kinds, for example the input (I) and output (O) messages of one operation,
// which share an address.
static std::string PointerKey(char kind, const void* p) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%c%p", kind, p);
  return buf;
}

// A null entry ends the list, so entries behind it are not written. Headers and operations are
// read in the same way.
void WSWsdlGenerator::processFaults() {
  for (WSFault* f : service->faults) {
    if (!f) break;
    addFault(f);
  }
}

void WSWsdlGenerator::processHeaders() {
  for (WSHeader* h : service->headers) {
    if (!h) break;
    addHeader(h);
  }
}

// The key must be built like the one in addPortTypeOperation, which looks up this message name for
// the operation's fault element.
void WSWsdlGenerator::addFault(const WSFault* fault) {
  addPartMessage(fault, XSBuilder::Mode_Fault, messageName(PointerKey('F', fault), Str(fault->getName())));
}

// The same key is used in addSOAPBindingOperation when a binding refers to the header's message.
void WSWsdlGenerator::addHeader(const WSHeader* header) {
  addPartMessage(header, XSBuilder::Mode_Header, messageName(PointerKey('H', header), Str(header->getName())));
}

// Turns a schema declaration into a message part in place, keeping its name and type attributes.
// The renamed node must already be unlinked from its schema.
void WSWsdlGenerator::convertToPart(xmlNodePtr d, bool removeNillable) {
  qbxXmlDocRenameNode(document, d, X("wsdl"), X(kWsdl), X("part"));
  if (removeNillable) qbxXmlNodeRemoveAttribute(d, X("nillable"));
}

// Rewrites the prefix of a part's type after the move out of the schema, since the old prefix need
// not be bound at the message. If the type's namespace is bound to vxm2 on the root, "ns1:Point"
// becomes "vxm2:Point". The type's own namespace is used if it has one, otherwise that of the
// message.
void WSWsdlGenerator::remapTypePrefix(xmlNodePtr part, const FieldTypeInterface& type, const xmlChar* messageNs) {
  const xmlChar* value = qbxXmlNodeGetAttribute(part, X("type"));
  if (!value) return;
  std::string t = C(value);
  size_t colon = t.find(':');
  // A type without a prefix, or with an empty one, is left as it is.
  if (colon == std::string::npos || colon == 0) return;
  // The root binds xsd itself, so built-in types such as "xsd:int" stay valid without a change.
  if (t.compare(0, colon, "xsd") == 0) return;
  const char* typeNs = type != FieldTypeInterface::Null ? type.getXMLNamedAttribute(FieldTypeInterface::XS_TypeNamespace, nullptr)
                                                        : nullptr;
  std::string ns;
  if (typeNs) {
    UnicodeString* u = UnicodeString::Create(typeNs);
    ns = u && u->getText() ? C(u->getText()) : "";
    if (u) u->release();
  } else {
    ns = Str(messageNs);
  }
  std::string p = C(buildNextAvailablePrefix(X(ns.c_str())));
  scratch = p + ":" + t.substr(colon + 1);
  qbxXmlNodeSetAttribute(part, X("type"), X(scratch.c_str()));
}

// Writes the message of one fault or header, which has a single part. An encoded part carries a
// type, taken from the declaration the builder returns; a literal part refers to a global element
// instead, whose declaration stays in the schema.
void WSWsdlGenerator::addPartMessage(const WSParameter* part, int mode, const std::string& messageName) {
  const xmlChar* name = part->getName();
  const xmlChar* ns = part->getNamespace();
  FieldTypeInterface type = part->getField().getTypeInterface();
  xmlNodePtr message = element("wsdl", kWsdl, "message");
  qbxXmlNodeSetAttribute(message, X("name"), X(messageName.c_str()));
  // Declared whether or not the part uses it.
  std::string p = C(buildNextAvailablePrefix(ns));
  Local localName(name), localNs(ns);
  auto xsMode = static_cast<XSBuilder::XSMode>(mode);
  if (part->isEncoded()) {
    xmlNodePtr d = schemaBuilder->createEncodedSchema(name, type, localName.get(), localNs.get(), localNs.get(), RPC,
                                                      xsMode);
    if (!d) throw new XMLSchemaException(XMLDriverError, "XMLSchema error : no declaration of the part");
    // The declaration leaves its schema and becomes the part.
    xmlUnlinkNode(d);
    convertToPart(d, true);
    remapTypePrefix(d, type, ns);
    // The form attribute belongs to a schema element declaration and has no meaning on a message
    // part.
    qbxXmlNodeRemoveAttribute(d, X("form"));
    qbxXmlNodeAppendChild(message, d);
  } else {
    schemaBuilder->createLiteralSchema(name, type, localName.get(), localNs.get(), localNs.get(), Document, xsMode);
    xmlNodePtr d = element("wsdl", kWsdl, "part");
    qbxXmlNodeSetAttribute(d, X("name"), name);
    // The literal part names the element through the prefix just bound to its namespace, for
    // example "vxm2:Err".
    scratch = p + ":" + Str(name);
    qbxXmlNodeSetAttribute(d, X("element"), X(scratch.c_str()));
    qbxXmlNodeAppendChild(message, d);
  }
  qbxXmlNodeAppendChild(definitions, message);
}

// Tells whether an earlier operation already used this input variable, and records it otherwise. A
// variable without an XML name is never recorded, so it reports false each time and its schema is
// built again for each operation. A null variable also gives false.
bool WSWsdlGenerator::wasInputFieldAlreadyGenerated(FieldInterface variable) {
  if (variable == FieldInterface::Null) return false;
  for (const FieldInterface& f : inputSeen)
    if (f == variable) return true;
  if (variable.getTypeInterface().getXMLNamedAttribute(FieldTypeInterface::XML_Name, nullptr))
    inputSeen.push_back(variable);
  return false;
}

// Works like the input check but with its own list, so using a variable as input does not mark it
// as generated for output.
bool WSWsdlGenerator::wasOutputFieldAlreadyGenerated(FieldInterface variable) {
  if (variable == FieldInterface::Null) return false;
  for (const FieldInterface& f : outputSeen)
    if (f == variable) return true;
  if (variable.getTypeInterface().getXMLNamedAttribute(FieldTypeInterface::XML_Name, nullptr))
    outputSeen.push_back(variable);
  return false;
}

// Writes a document style message with one part, "parameters", that refers to a global element.
// When generateSchema is false only the schema step is skipped, because the variable's element was
// built for an earlier operation; the message and its part are still written.
void WSWsdlGenerator::addDOCMessage(const std::string& messageName, const xmlChar* elementName,
                                    const xmlChar* elementNs, const FieldInterface& variable, bool encoded,
                                    bool generateSchema) {
  xmlNodePtr message = element("wsdl", kWsdl, "message");
  qbxXmlNodeSetAttribute(message, X("name"), X(messageName.c_str()));
  std::string p = C(buildNextAvailablePrefix(elementNs));
  if (generateSchema) {
    // A null variable has no type to ask for, so the null type is passed on and the builder is
    // still called for the element.
    FieldTypeInterface type =
        variable == FieldInterface::Null ? FieldTypeInterface::Null : variable.getTypeInterface();
    Local localName(elementName), localNs(elementNs);
    EncodingMode mode = encoded ? Encoded : Literal;
    if (type != FieldTypeInterface::Null && type.getXSNodeTypeAttribute(mode) == XS_W3CEndpointReference)
      schemaBuilder->createWSAEndpointReferenceSchema(elementName, localName.get(), localNs.get(), Document);
    else if (encoded)
      schemaBuilder->createEncodedSchema(elementName, type, localName.get(), localNs.get(), localNs.get(), Document,
                                         XSBuilder::Mode_Part);
    else
      schemaBuilder->createLiteralSchema(elementName, type, localName.get(), localNs.get(), localNs.get(), Document,
                                         XSBuilder::Mode_Part);
  }
  xmlNodePtr part = element("wsdl", kWsdl, "part");
  qbxXmlNodeSetAttribute(part, X("name"), X("parameters"));
  scratch = p + ":" + Str(elementName);
  qbxXmlNodeSetAttribute(part, X("element"), X(scratch.c_str()));
  qbxXmlNodeAppendChild(message, part);
  qbxXmlNodeAppendChild(definitions, message);
}

// Writes an RPC message with one part for each record member that yields a declaration. The record
// check runs before the generate test, so a variable is checked even if its message was already
// written. A null variable gives a message without parts.
void WSWsdlGenerator::addRPCMessage(const std::string& messageName, const xmlChar* ns,
                                    const FieldInterface& variable, bool encoded, bool generate) {
  FieldTypeInterface type =
      variable == FieldInterface::Null ? FieldTypeInterface::Null : variable.getTypeInterface();
  if (type != FieldTypeInterface::Null && type.getType() != FieldTypeInterface::TYPE_RECORD)
    throw new WSWsdlException(kRpcNotRecord);
  if (!generate) return;
  xmlNodePtr message = element("wsdl", kWsdl, "message");
  qbxXmlNodeSetAttribute(message, X("name"), X(messageName.c_str()));
  EncodingMode mode = encoded ? Encoded : Literal;
  if (type != FieldTypeInterface::Null && type.getXSNodeTypeAttribute(mode) == XS_W3CEndpointReference) {
    xmlNodePtr part = element("wsdl", kWsdl, "part");
    // An endpoint reference is not split into its members; it becomes one part of the addressing
    // type.
    qbxXmlNodeSetAttribute(part, X("name"), X("return"));
    qbxXmlNodeSetAttribute(part, X("type"), X("wsa:EndpointReferenceType"));
    qbxXmlNodeAppendChild(message, part);
    // The "wsa" prefix of the part's type must resolve in the document.
    if (!qbxXmlNodeLookupNamespaceURI(definitions, X("wsa")))
      qbxXmlDocDeclareNamespace(document, definitions, X("wsa"), X(kWsa));
    // The part uses a type of the addressing schema, so the types element must import that schema.
    schemaBuilder->createEmptySchemaWithWSAddressingSchemaImport();
  } else if (type != FieldTypeInterface::Null) {
    if (type.getXMLNamedAttribute(FieldTypeInterface::XS_TypeName, nullptr)) {
      // The message has no parent yet, so neither the document nor the destructor would release it
      // when the exception leaves this method. The catch block below does the same.
      qbxXmlNodeRelease(message);
      throw new XMLSchemaException(XMLDriverError, "RPC WebService messages cannot have XSTypeName set");
    }
    Local localNs(ns);
    MemberInterface members = type.getMemberInterface();
    int count = type.getDimension();
    for (int i = 0; i < count; i++) {
      FieldTypeInterface member = members.getTypeInterface(i);
      xmlNodePtr d;
      try {
        // The declaration is built under the member's name, while the message name is passed as
        // the context. The third name argument is null here, unlike in the header and fault
        // messages.
        d = encoded ? schemaBuilder->createEncodedSchema(X(messageName.c_str()), member, members.getName(i),
                                                         localNs.get(), nullptr, RPC, XSBuilder::Mode_Part)
                    : schemaBuilder->createLiteralSchema(X(messageName.c_str()), member, members.getName(i),
                                                         localNs.get(), nullptr, RPC, XSBuilder::Mode_Part);
      } catch (...) {
        qbxXmlNodeRelease(message);
        throw;
      }
      if (!d) continue;
      // The declaration is taken out of its schema, because in RPC style the parts are described
      // by type and not by a global element.
      xmlUnlinkNode(d);
      // Here nillable is kept on the part, whereas the encoded header and fault parts lose it.
      convertToPart(d, false);
      remapTypePrefix(d, member, ns);
      qbxXmlNodeRemoveAttribute(d, X("form"));
      qbxXmlNodeAppendChild(message, d);
    }
  }
  qbxXmlNodeAppendChild(definitions, message);
}

// ---------------------------------------------------------------------------
// Port type and bindings

void WSWsdlGenerator::createPortType() {
  // Both SOAP bindings refer to this one port type, so its name has no version suffix and must
  // match the type attribute written in addBinding.
  portType = element("wsdl", kWsdl, "portType");
  scratch = Str(service->xmlName) + "PortType";
  qbxXmlNodeSetAttribute(portType, X("name"), X(scratch.c_str()));
}

xmlNodePtr WSWsdlGenerator::addSoap11Binding(bool addVersionSuffix) { return addBinding(false, addVersionSuffix); }

xmlNodePtr WSWsdlGenerator::addSoap12Binding(bool addVersionSuffix) { return addBinding(true, addVersionSuffix); }

// Creates a binding without operations and decides on the way where the style is written.
// processOperations must call it before adding operations, since they read sameStyle.
xmlNodePtr WSWsdlGenerator::addBinding(bool soap12, bool addVersionSuffix) {
  std::string name = Str(service->xmlName);
  xmlNodePtr binding = element("wsdl", kWsdl, "binding");
  scratch = name + "Binding" + (addVersionSuffix ? (soap12 ? "Soap12" : "Soap11") : "");
  qbxXmlNodeSetAttribute(binding, X("name"), X(scratch.c_str()));
  scratch = "vxm:" + name + "PortType";
  qbxXmlNodeSetAttribute(binding, X("type"), X(scratch.c_str()));
  xmlNodePtr soapBinding = soap12 ? element("soap12", kSoap12, "binding") : element("soap", kSoap, "binding");
  qbxXmlNodeSetAttribute(soapBinding, X("transport"), X(kHttpTransport));
  // One style for all operations goes on the binding; mixed styles go on
  // each operation.
  WSStyle first = Document;
  bool haveFirst = false;
  for (WSOperation* o : service->operations) {
    if (!o) break;
    WSSoapBinding* b = o->getSoapBindingInterface();
    if (!b) {
      // If the first operation has no SOAP binding the search ends without a style. Later
      // operations of that kind are passed over.
      if (!haveFirst) break;
      continue;
    }
    if (!haveFirst) {
      first = b->style;
      haveFirst = true;
    } else if (b->style != first) {
      // With the styles Document, Document, RPC the third one clears sameStyle: the binding then
      // gets no style, and addSOAPBindingOperation writes it on each operation.
      sameStyle = false;
    }
  }
  if (sameStyle && haveFirst) qbxXmlNodeSetAttribute(soapBinding, X("style"), X(first == Document ? "document" : "rpc"));
  qbxXmlNodeAppendChild(binding, soapBinding);
  // The policy element is created here on demand, and generate places it in the document.
  if (createWSPolicy()) {
    xmlNodePtr ref = element("wsp", kWsp, "PolicyReference");
    qbxXmlNodeSetAttribute(ref, X("URI"), X("#wspolicy"));
    qbxXmlNodeSetAttributeNS(ref, X("wsdl"), X(kWsdl), X("required"), X("true"));
    qbxXmlNodeAppendChild(binding, ref);
  }
  qbxXmlNodeAppendChild(bindings, binding);
  return binding;
}

// Creates the bindings first, then takes each operation through the same steps: fix the message
// names, write the binding operations and the port type operation, and finally write the messages
// those refer to.
void WSWsdlGenerator::processOperations() {
  // A service without operations gets its bindings all the same (without
  // operations), so that its ports name bindings of the document.
  WSOperation* first = service->operations.empty() ? nullptr : service->operations.front();
  xmlNodePtr soap11 = nullptr, soap12 = nullptr;
  // The first operation decides for the service: if it has no SOAP binding, no binding is created
  // and the null tests below skip the binding operations.
  if (!first || first->getSoapBindingInterface()) {
    if (service->soap11 || !service->soap12) soap11 = addSoap11Binding(false);
    if (service->soap12) soap12 = addSoap12Binding(true);
  }
  for (WSOperation* o : service->operations) {
    if (!o) break;
    WSSoapBinding* b = o->getSoapBindingInterface();
    if (!b) continue;
    bool document = b->style == Document;
    // A one-way operation has an input only. Operations of other types than these two get neither
    // messages nor input and output elements.
    bool hasInput = o->type == RequestResponse || o->type == OneWay;
    bool hasOutput = o->type == RequestResponse;
    // The names of the operation's messages, fixed before anything refers to them.
    std::string in, out;
    std::string opName = Str(o->name);
    if (document) {
      // Document messages are keyed by the operation, so each operation has its own: "Add" gives
      // "AddIn" and "AddOut", numbered if the name is taken.
      if (hasInput) in = messageName(PointerKey('I', o), opName + "In");
      if (hasOutput) out = messageName(PointerKey('O', o), opName + "Out");
    } else {
      // RPC messages are keyed by element name and namespace, so operations can share one: the
      // name "Point" in "urn:a" gives the key "RPoint", a line break and "urn:a". The line break
      // keeps the two halves apart, and the R keeps the key clear of the pointer keys.
      std::string inKey = "R" + Str(o->inputName) + '\n' + Str(o->inputNS);
      std::string outKey = "R" + Str(o->outputName) + '\n' + Str(o->outputNS);
      // A message already written under the same element name and namespace
      // (the variable shared with an earlier operation) is not written again.
      bool inWritten = messageNames.count(inKey) != 0;
      bool outWritten = messageNames.count(outKey) != 0;
      // messageName inserts the key, so both checks for an existing message had to be made before
      // this point.
      if (hasInput) in = messageName(inKey, Str(o->inputName));
      if (hasOutput) out = messageName(outKey, Str(o->outputName));
      if (soap11) addSOAPBindingOperation(SOAP11, soap11, o, b);
      if (soap12) addSOAPBindingOperation(SOAP12, soap12, o, b);
      addPortTypeOperation(o, false, in, out);
      if (hasInput) {
        wasInputFieldAlreadyGenerated(o->inputField);
        // Called even if the message exists, because the record check inside must still reach the
        // variable.
        addRPCMessage(in, o->inputNS, o->inputField, b->inputEncoded, !inWritten);
      }
      if (hasOutput) {
        wasOutputFieldAlreadyGenerated(o->outputField);
        addRPCMessage(out, o->outputNS, o->outputField, b->outputEncoded, !outWritten);
      }
      continue;
    }
    if (soap11) addSOAPBindingOperation(SOAP11, soap11, o, b);
    if (soap12) addSOAPBindingOperation(SOAP12, soap12, o, b);
    addPortTypeOperation(o, true, in, out);
    if (hasInput) {
      bool seen = wasInputFieldAlreadyGenerated(o->inputField);
      // The message is written in either case; a variable seen before only saves the schema, not
      // the message.
      addDOCMessage(in, o->inputName, o->inputNS, o->inputField, b->inputEncoded, !seen);
    }
    if (hasOutput) {
      bool seen = wasOutputFieldAlreadyGenerated(o->outputField);
      addDOCMessage(out, o->outputName, o->outputNS, o->outputField, b->outputEncoded, !seen);
    }
  }
}

// Message names live in the target namespace, so references to them take the vxm prefix declared
// on the root.
void WSWsdlGenerator::setQualified(xmlNodePtr node, const char* attribute, const std::string& local) {
  scratch = "vxm:" + local;
  qbxXmlNodeSetAttribute(node, X(attribute), X(scratch.c_str()));
}

void WSWsdlGenerator::addPortTypeOperation(WSOperation* o, bool isDocument, const std::string& inMessage,
                                           const std::string& outMessage) {
  (void)isDocument;
  xmlNodePtr op = element("wsdl", kWsdl, "operation");
  qbxXmlNodeSetAttribute(op, X("name"), o->name);
  if (o->comment) {
    xmlNodePtr doc = element("wsdl", kWsdl, "documentation");
    qbxXmlNodeAppendChild(doc, qbxXmlNewDocText(document, o->comment));
    qbxXmlNodeAppendChild(op, doc);
  }
  // Builds an input or output element. The name is left out when null, and the Action attribute is
  // written only if addressing is on and the action was set explicitly, since clients can derive
  // the default one.
  auto io = [&](const char* which, const std::string& message, const xmlChar* name, const xmlChar* action,
                bool actionIsDefault) {
    xmlNodePtr e = element("wsdl", kWsdl, which);
    setQualified(e, "message", message);
    if (name) qbxXmlNodeSetAttribute(e, X("name"), name);
    if (service->wsAddressing && action && !actionIsDefault)
      qbxXmlNodeSetAttributeNS(e, X("wsam"), X(kWsam), X("Action"), action);
    qbxXmlNodeAppendChild(op, e);
  };
  if (o->type == RequestResponse || o->type == OneWay)
    io("input", inMessage, o->inputName, o->inputAction, o->inputActionIsDefault);
  if (o->type == RequestResponse) {
    io("output", outMessage, o->outputName, o->outputAction, o->outputActionIsDefault);
    if (WSSoapBinding* b = o->getSoapBindingInterface())
      for (const WSFaultBinding* f : b->faults) {
        xmlNodePtr e = element("wsdl", kWsdl, "fault");
        // processFaults has already registered the fault under this key, so the lookup returns the
        // name its message really has, including a number added after a clash.
        setQualified(e, "message", messageName(PointerKey('F', f->getFault()), Str(f->getName())));
        qbxXmlNodeSetAttribute(e, X("name"), f->getName());
        if (service->wsAddressing && !f->isDefaultAction() && f->getAction())
          qbxXmlNodeSetAttributeNS(e, X("wsam"), X(kWsam), X("Action"), f->getAction());
        qbxXmlNodeAppendChild(op, e);
      }
  }
  qbxXmlNodeAppendChild(portType, op);
}

// Describes how one operation travels in one SOAP version. The version selects the prefix,
// namespace and encoding style together, and the rest is the same for both. Faults and an output
// are written only for request-response operations.
void WSWsdlGenerator::addSOAPBindingOperation(WSVersion version, xmlNodePtr binding, WSOperation* o,
                                              const WSSoapBinding* b) {
  // Checked before a node is created, so a wrong version leaves nothing detached behind.
  if (version != SOAP11 && version != SOAP12) throw new WSWsdlException("Invalid soap version");
  const char* p = version == SOAP11 ? "soap" : "soap12";
  const char* ns = version == SOAP11 ? kSoap : kSoap12;
  const char* encoding = version == SOAP11 ? kSoap11Encoding : kSoap12Encoding;
  xmlNodePtr op = element("wsdl", kWsdl, "operation");
  qbxXmlNodeSetAttribute(op, X("name"), o->name);
  xmlNodePtr soapOp = element(p, ns, "operation");
  // The attribute is written even without an action, as an empty string.
  qbxXmlNodeSetAttribute(soapOp, X("soapAction"), b->soapAction ? b->soapAction : X(""));
  // Needed only for mixed styles; otherwise the style already stands on the binding.
  if (!sameStyle) qbxXmlNodeSetAttribute(soapOp, X("style"), X(b->style == Document ? "document" : "rpc"));
  qbxXmlNodeAppendChild(op, soapOp);
  auto io = [&](const char* which, const xmlChar* name, bool encoded, const xmlChar* bodyNs,
                const std::vector<const WSHeaderBinding*>& headers, bool output) {
    xmlNodePtr e = element("wsdl", kWsdl, which);
    if (name) qbxXmlNodeSetAttribute(e, X("name"), name);
    xmlNodePtr body = element(p, ns, "body");
    if (encoded) {
      qbxXmlNodeSetAttribute(body, X("use"), X("encoded"));
      qbxXmlNodeSetAttribute(body, X("encodingStyle"), X(encoding));
    } else {
      qbxXmlNodeSetAttribute(body, X("use"), X("literal"));
    }
    // In RPC style the wrapper element is not declared in a schema, so its namespace has to be
    // given here. In document style the element's own declaration supplies it.
    if (b->style == RPC && bodyNs) qbxXmlNodeSetAttribute(body, X("namespace"), bodyNs);
    qbxXmlNodeAppendChild(e, body);
    for (const WSHeaderBinding* h : headers) {
      xmlNodePtr header = element(p, ns, "header");
      if (h->isEncoded()) {
        qbxXmlNodeSetAttribute(header, X("use"), X("encoded"));
        // Both branches write the same two attributes; only their order differs, which shows in
        // the serialized text.
        if (output) {
          qbxXmlNodeSetAttribute(header, X("namespace"), h->getNamespace());
          qbxXmlNodeSetAttribute(header, X("encodingStyle"), X(encoding));
        } else {
          qbxXmlNodeSetAttribute(header, X("encodingStyle"), X(encoding));
          qbxXmlNodeSetAttribute(header, X("namespace"), h->getNamespace());
        }
      } else {
        qbxXmlNodeSetAttribute(header, X("use"), X("literal"));
      }
      setQualified(header, "message", messageName(PointerKey('H', h->getHeader()), Str(h->getName())));
      // The part has the same name as the header, as written in addPartMessage, although the
      // message itself may have been given a number.
      qbxXmlNodeSetAttribute(header, X("part"), h->getName());
      qbxXmlNodeAppendChild(e, header);
    }
    qbxXmlNodeAppendChild(op, e);
  };
  if (o->type == RequestResponse || o->type == OneWay)
    io("input", o->inputName, b->inputEncoded, o->inputNS, b->inputHeaders, false);
  if (o->type == RequestResponse) {
    io("output", o->outputName, b->outputEncoded, o->outputNS, b->outputHeaders, true);
    for (const WSFaultBinding* f : b->faults) {
      xmlNodePtr e = element("wsdl", kWsdl, "fault");
      // The name ties this element to the port type's fault of the same name, so both must come
      // from the same fault binding.
      qbxXmlNodeSetAttribute(e, X("name"), f->getName());
      xmlNodePtr fault = element(p, ns, "fault");
      if (f->isEncoded()) {
        qbxXmlNodeSetAttribute(fault, X("use"), X("encoded"));
        qbxXmlNodeSetAttribute(fault, X("namespace"), f->getNamespace());
      } else {
        qbxXmlNodeSetAttribute(fault, X("use"), X("literal"));
      }
      qbxXmlNodeSetAttribute(fault, X("name"), f->getName());
      qbxXmlNodeAppendChild(e, fault);
      qbxXmlNodeAppendChild(op, e);
    }
  }
  qbxXmlNodeAppendChild(binding, op);
}

}  // namespace webservice
