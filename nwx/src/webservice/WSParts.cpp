// Operation message parts: names and namespaces read from the variable's
// type, the checks of service-level parts, header equality and the default
// WS-Addressing action of a bound fault.
#include "webservice/WSParts.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "TypeInterface.h"
#include "webservice/WSException.h"
#include "webservice/WSService.h"

namespace webservice {

// Reads the XML name and namespace of a message part from its variable's type and builds the
// parts, bindings and declarations on top of that. A service-level part copies the texts as UTF-8
// and is checked in its constructor, so one that exists has a variable, a name and a namespace.
// Bindings only point to such a part and own nothing but a fault's action. Configuration errors
// are thrown as pointers.
static const char* namedAttribute(const FieldInterface& v, FieldTypeInterface::XMLNamedAttribute a,
                                  const char* byDefault) {
  // A null variable has no type to ask, and byDefault is not used for it either.
  if (v == FieldInterface::Null) return nullptr;
  return v.getTypeInterface().getXMLNamedAttribute(a, byDefault);
}
const char* PartXmlName(const FieldInterface& v) { return namedAttribute(v, FieldTypeInterface::XML_Name, nullptr); }
const char* PartXmlNamespace(const FieldInterface& v) {
  return namedAttribute(v, FieldTypeInterface::XML_Namespace, nullptr);
}

static xmlChar* utf8OrNull(const char* text) { return text ? qbxXmlCreateXmlString(text) : nullptr; }
static bool sameText(const xmlChar* a, const xmlChar* b) {
  // Two absent texts are equal; an absent one differs from an empty one.
  if (!a || !b) return a == b;
  return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0;
}

// ---- The part's data

WSParameterImpl::WSParameterImpl(const FieldInterface& v, const WSService* service, bool e)
    : name(utf8OrNull(namedAttribute(v, FieldTypeInterface::XML_Name, nullptr))),
      ns(utf8OrNull(namedAttribute(v, FieldTypeInterface::XML_Namespace, service ? service->cNamespace : nullptr))),
      field(v),
      encoded(e) {}

WSParameterImpl::~WSParameterImpl() {
  if (name) qbxXmlReleaseXmlString(name);
  if (ns) qbxXmlReleaseXmlString(ns);
}

// Until this has run for a variable, isXOP answers false.
void WSParameterImpl::compil(bool mtom) {
  if (field == FieldInterface::Null) return;
  xop = RunnerInterface::HasFieldTypeXOP(field.getTypeInterface(), mtom);
}

// ---- Service-level parts: checked in this order, the first failure throws

struct PartTexts {
  const char* null;
  const char* noName;
  const char* noNamespace;
};
static const PartTexts kFaultTexts = {"A fault cannot be null", "Fault name is mandatory",
                                      "Fault namespace cannot be null"};
static const PartTexts kHeaderTexts = {"A header cannot be null", "Header name is mandatory",
                                       "Header namespace cannot be null"};

// The variable is tested first because a null one also has neither name nor namespace and would
// otherwise be reported as a missing name. E is thrown as a pointer.
template <class E>
static void checkPart(const WSParameterImpl& p, const PartTexts& t) {
  if (p.getField() == FieldInterface::Null) throw new E(t.null);
  if (!p.getName()) throw new E(t.noName);
  if (!p.getNamespace()) throw new E(t.noNamespace);
}

// If the check throws, the member part is already built, so its destructor still releases the two
// texts.
WSFaultImpl::WSFaultImpl(const FieldInterface& v, WSService* s, bool e) : part(v, s, e), service(s) {
  checkPart<WSFaultConfigurationException>(part, kFaultTexts);
}

WSHeaderImpl::WSHeaderImpl(const FieldInterface& v, WSService* s, bool e) : part(v, s, e), service(s) {
  checkPart<WSHeaderConfigurationException>(part, kHeaderTexts);
}

// ---- Headers compare by variable, name, namespace and encoding

bool WSHeader::operator==(const WSHeader& o) const {
  // The getters are virtual, so a binding equals the service header it forwards to. The attachment
  // flag takes no part in the comparison.
  return getField() == o.getField() && sameText(getName(), o.getName()) &&
         sameText(getNamespace(), o.getNamespace()) && isEncoded() == o.isEncoded();
}
// Goes through the virtual operator==, so a class that overrides that one keeps both consistent.
bool WSHeader::operator!=(const WSHeader& o) const { return !(*this == o); }

// ---- Bound faults

WSFaultBinding::WSFaultBinding(const WSFault* f, const char* a)
    : fault(f), action(utf8OrNull(a)), defaultAction(false) {}

WSFaultBinding::WSFaultBinding(const WSFault* f, const char* ns, const xmlChar* serviceName,
                               const xmlChar* operationName, const char* faultName)
    : fault(f), action(BuildDefaultAction(ns, serviceName, operationName, faultName)), defaultAction(true) {}

// The fault belongs to the service and is left alone.
WSFaultBinding::~WSFaultBinding() {
  if (action) qbxXmlReleaseXmlString(action);
}

// With "urn:calc", "Calc", "add" and "DivZero" the result is
// "urn:calc:CalcPortType:add:Fault:DivZero".
xmlChar* WSFaultBinding::BuildDefaultAction(const char* ns, const xmlChar* serviceName,
                                            const xmlChar* operationName, const char* faultName) {
  // An absent text counts as empty, since a std::string cannot be built from null.
  auto u = [](const xmlChar* t) { return t ? reinterpret_cast<const char*>(t) : ""; };
  // The namespace and the fault name are local texts, the two names UTF-8:
  // the action is assembled in UTF-8.
  std::unique_ptr<xmlChar, void (*)(xmlChar*)> nsU(utf8OrNull(ns ? ns : ""), qbxXmlReleaseXmlString);
  // Stays null without a fault name; unique_ptr does not call its deleter on null, and the action
  // then ends with the separator.
  std::unique_ptr<xmlChar, void (*)(xmlChar*)> faultU(utf8OrNull(faultName), qbxXmlReleaseXmlString);
  std::string n = u(nsU.get());
  const char* sep = ns && std::strncmp(ns, "urn:", 4) == 0 ? ":" : "/";
  std::string a = n;
  if (a.empty() || a.back() != '/') a += sep;
  a += u(serviceName);
  a += "PortType";
  a += sep;
  a += u(operationName);
  a += sep;
  a += "Fault";
  a += sep;
  a += u(faultU.get());
  // The string dies with this call, so the caller gets a copy, which the binding releases in its
  // destructor.
  return qbxXmlDuplicateXmlString(reinterpret_cast<const xmlChar*>(a.c_str()));
}

// ---- Declarations on an operation configuration

WSSoapFaultConfiguration::WSSoapFaultConfiguration(WSStyle style, const FieldInterface& v, const char* a)
    : xmlName(PartXmlName(v)), xmlNamespace(PartXmlNamespace(v)), action(a ? strdup(a) : nullptr), field(v),
      style(style) {}

// Only action is a copy; the name and namespace point into the variable's type and must not be
// freed.
WSSoapFaultConfiguration::~WSSoapFaultConfiguration() { std::free(action); }

// Both texts are borrowed from the type. No service is known here, so the namespace stays null
// when the type gives none.
WSSoapHeaderConfiguration::WSSoapHeaderConfiguration(WSStyle style, const FieldInterface& v)
    : xmlName(PartXmlName(v)), xmlNamespace(PartXmlNamespace(v)), field(v), style(style) {}

}  // namespace webservice
