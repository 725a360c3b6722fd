// Service-level header and fault parts, their operation bindings and the
// per-operation header and fault declarations.
#include "webservice/WSParts.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "TypeInterface.h"

namespace webservice {

static const char* namedAttribute(const FieldInterface& v, FieldTypeInterface::XMLNamedAttribute a) {
  if (v == FieldInterface::Null) return nullptr;
  const char* t = v.getTypeInterface().getXMLNamedAttribute(a, nullptr);
  return t && *t ? t : nullptr;
}
const char* PartXmlName(const FieldInterface& v) { return namedAttribute(v, FieldTypeInterface::XML_Name); }
const char* PartXmlNamespace(const FieldInterface& v) {
  return namedAttribute(v, FieldTypeInterface::XML_Namespace);
}

static xmlChar* utf8OrNull(const char* text) { return text ? qbxXmlCreateXmlString(text) : nullptr; }

WSPart::WSPart(const FieldInterface& variable, bool encoded)
    : field(variable), name(utf8OrNull(PartXmlName(variable))), ns(utf8OrNull(PartXmlNamespace(variable))),
      encoded(encoded) {}

WSPart::~WSPart() {
  if (name) qbxXmlReleaseXmlString(name);
  if (ns) qbxXmlReleaseXmlString(ns);
}

void WSPart::compil(bool mtom) {
  xop = !(field == FieldInterface::Null) && RunnerInterface::HasFieldTypeXOP(field.getTypeInterface(), mtom);
}

WSHeaderImpl::WSHeaderImpl(const FieldInterface& v, WSService* s, bool e) : WSHeader(v, e), service(s) {}
WSFaultImpl::WSFaultImpl(const FieldInterface& v, WSService* s, bool e) : WSFault(v, e), service(s) {}

WSFaultBinding::WSFaultBinding(const WSFault* f, const char* a) : fault(f), action(utf8OrNull(a)) {}

WSFaultBinding::WSFaultBinding(const WSFault* f, const xmlChar* ns, const xmlChar* serviceName,
                               const xmlChar* operationName, const char* faultName)
    : fault(f), action(BuildDefaultAction(ns, serviceName, operationName, faultName)) {}

WSFaultBinding::~WSFaultBinding() {
  if (action) qbxXmlReleaseXmlString(action);
}

xmlChar* WSFaultBinding::BuildDefaultAction(const xmlChar* ns, const xmlChar* serviceName,
                                            const xmlChar* operationName, const char* faultName) {
  auto s = [](const xmlChar* t) { return t ? reinterpret_cast<const char*>(t) : ""; };
  std::string n = s(ns);
  const char* sep = n.compare(0, 4, "urn:") == 0 ? ":" : "/";
  std::string a = n;
  if (a.empty() || a.back() != '/') a += sep;
  a += s(serviceName);
  a += "PortType";
  a += sep;
  a += s(operationName);
  a += sep;
  a += "Fault";
  a += sep;
  // The fault name is a locale text: the rest is UTF-8 already.
  xmlChar* fault = utf8OrNull(faultName);
  a += s(fault);
  if (fault) qbxXmlReleaseXmlString(fault);
  return qbxXmlDuplicateXmlString(reinterpret_cast<const xmlChar*>(a.c_str()));
}

WSSoapFaultConfiguration::WSSoapFaultConfiguration(WSStyle style, const FieldInterface& v, const char* a)
    : xmlName(PartXmlName(v)), xmlNamespace(PartXmlNamespace(v)), action(a ? strdup(a) : nullptr), field(v),
      style(style) {}

WSSoapFaultConfiguration::~WSSoapFaultConfiguration() { std::free(action); }

WSSoapHeaderConfiguration::WSSoapHeaderConfiguration(WSStyle style, const FieldInterface& v)
    : xmlName(PartXmlName(v)), xmlNamespace(PartXmlNamespace(v)), field(v), style(style) {}

}  // namespace webservice
