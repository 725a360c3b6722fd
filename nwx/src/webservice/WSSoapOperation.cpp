// SOAP operation configurations, their factories and check, the SOAP binding
// of a published operation and the published SOAP operation.
//
// Design. The factories read the element names and namespaces from the
// "xmlname" and "xmlnamespace" attributes of the variables' types; a
// namespace attribute present with an empty value, or (RPC) a record member
// with a namespace of its own, refuses the configuration, as does a
// request-response operation whose request and response elements cannot be
// told apart (CheckSoapOperation). Refusals are null results, never throws.
#include "webservice/WSSoapOperation.h"

#include <cstring>
#include <memory>
#include <string>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "TypeInterface.h"
#include "webservice/WSException.h"

namespace webservice {

WSSoapOperationConfiguration::WSSoapOperationConfiguration(OperationType type, WSStyle style, const char* name)
    : WSOperationConfiguration(type, name), style(style) {}

WSSoapOperationConfiguration::~WSSoapOperationConfiguration() {
  for (auto* f : faults) delete f;
  for (auto* h : outputHeaders) delete h;
  for (auto* h : inputHeaders) delete h;
}

bool WSSoapOperationConfiguration::setInputEncoded(bool on) {
  if (style == Document) return !on;
  inputEncoded = on;
  return true;
}

bool WSSoapOperationConfiguration::setOutputEncoded(bool on) {
  if (type == OneWay) return false;
  if (style == Document) return !on;
  outputEncoded = on;
  return true;
}

void WSSoapOperationConfiguration::addInputHeader(const FieldInterface& v) {
  inputHeaders.push_back(new WSSoapHeaderConfiguration(style, v));
}

void WSSoapOperationConfiguration::addOutputHeader(const FieldInterface& v) {
  if (type == OneWay) throw new WSHeaderConfigurationException("One-Way operation cannot have output headers");
  outputHeaders.push_back(new WSSoapHeaderConfiguration(style, v));
}

void WSSoapOperationConfiguration::addFault(const FieldInterface& v, const char* action) {
  if (type == OneWay) throw new WSFaultConfigurationException("One-Way operation cannot have faults");
  faults.push_back(new WSSoapFaultConfiguration(style, v, action));
}

static bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

bool WSSoapOperationConfiguration::CheckSoapOperation(const WSSoapOperationConfiguration* c) {
  if (!c) return false;
  const char *inNS = c->inputNS, *outNS = c->outputNS;
  if (inNS && outNS && std::strcmp(inNS, outNS) != 0) return true;
  if ((inNS == nullptr) != (outNS == nullptr)) return true;
  // Both absent or equal: the names must differ (a missing name differs from a present one).
  if (!(c->inputName == nullptr && c->outputName == nullptr) && !same(c->inputName, c->outputName)) return true;
  return c->inputField == c->outputField;
}

namespace {

using FTI = FieldTypeInterface;
using Config = WSSoapOperationConfiguration;

// The attribute's text: null when absent, "" when present with an empty value.
const char* raw(const FieldInterface& v, FTI::XMLNamedAttribute a) {
  static const char absent[] = "";
  const char* t = v.getTypeInterface().getXMLNamedAttribute(a, absent);
  if (t == absent) return nullptr;
  return t ? t : "";
}
bool given(const FieldInterface& v) { return !(v == FieldInterface::Null); }

// Namespace of a variable's element: none when absent; false when present and empty.
bool readNamespace(const FieldInterface& v, Config* c, bool input) {
  const char* ns = raw(v, FTI::XML_Namespace);
  if (ns && !*ns) return false;
  if (input)
    c->setInputNS(ns);
  else
    c->setOutputNS(ns);
  return true;
}

std::string nameOr(const FieldInterface& v, const char* name, const char* suffix) {
  const char* n = given(v) ? raw(v, FTI::XML_Name) : nullptr;
  if (n && *n) return n;
  return std::string(name) + suffix;
}

// RPC parts are unqualified: a record member with a namespace of its own refuses the operation.
bool membersUnqualified(const FieldInterface& v) {
  if (!given(v)) return true;
  FTI t = v.getTypeInterface();
  if (t.getType() != FTI::TYPE_RECORD) return true;
  MemberInterface m = t.getMemberInterface();
  int n = t.getDimension();  // a record's member count
  for (int i = 0; i < n; i++) {
    const char* ns = m.getTypeInterface(i).getXMLNamedAttribute(FTI::XML_Namespace, nullptr);
    if (ns && *ns) return false;
  }
  return true;
}

Config* build(OperationType type, WSStyle style, const FunctionInterface& f, const char* name,
              const FieldInterface& in, const FieldInterface* out) {
  auto c = std::make_unique<Config>(type, style, name);
  const char* inSuffix = style == RPC ? "" : "Request";
  c->setFunction(f);
  c->setInputField(in);
  if (style == Document) c->setInputEncoded(false);
  if (given(in) && !readNamespace(in, c.get(), true)) return nullptr;
  c->setInputName(nameOr(in, name, inSuffix).c_str());
  if (out) {
    c->setOutputField(*out);
    if (style == Document) c->setOutputEncoded(false);
    if (given(*out) && !readNamespace(*out, c.get(), false)) return nullptr;
    c->setOutputName(nameOr(*out, name, "Response").c_str());
  }
  if (style == RPC && (!membersUnqualified(in) || (out && !membersUnqualified(*out)))) return nullptr;
  if (out && !Config::CheckSoapOperation(c.get())) return nullptr;
  return c.release();
}

}  // namespace

Config* Config::CreateSoapRpcMethod(const FunctionInterface& f, const char* name, const FieldInterface& in,
                                    const FieldInterface& out) {
  return build(RequestResponse, RPC, f, name, in, &out);
}
Config* Config::CreateOneWaySoapRpcMethod(const FunctionInterface& f, const char* name, const FieldInterface& in) {
  return build(OneWay, RPC, f, name, in, nullptr);
}
Config* Config::CreateSoapDocumentMethod(const FunctionInterface& f, const char* name, const FieldInterface& in,
                                         const FieldInterface& out) {
  return build(RequestResponse, Document, f, name, in, &out);
}
Config* Config::CreateOneWaySoapDocumentMethod(const FunctionInterface& f, const char* name,
                                               const FieldInterface& in) {
  return build(OneWay, Document, f, name, in, nullptr);
}

// ---- Binding

WSSoapBinding::WSSoapBinding(const WSSoapOperationConfiguration* c, const char* action)
    : style(c->style),
      soapAction(action ? qbxXmlCreateXmlString(action) : nullptr),
      inputEncoded(c->inputEncoded),
      outputEncoded(c->outputEncoded) {
  inputHeaders.reserve(2);
  outputHeaders.reserve(2);
  faults.reserve(2);
}

WSSoapBinding::~WSSoapBinding() {
  if (soapAction) qbxXmlReleaseXmlString(soapAction);
  for (auto* b : inputHeaders) delete b;
  for (auto* b : outputHeaders) delete b;
  for (auto* b : faults) delete b;
}

static const WSHeaderBinding* findHeader(const std::vector<const WSHeaderBinding*>& list, const xmlChar* name,
                                         const xmlChar* ns) {
  for (auto* b : list) {
    if (!b->getName() || !name || qbxXmlStrcmp(b->getName(), name) != 0) continue;
    if (ns ? (b->getNamespace() && qbxXmlStrcmp(b->getNamespace(), ns) == 0) : !b->getNamespace()) return b;
  }
  return nullptr;
}
const WSHeaderBinding* WSSoapBinding::findInputHeader(const xmlChar* name, const xmlChar* ns) const {
  return findHeader(inputHeaders, name, ns);
}
const WSHeaderBinding* WSSoapBinding::findOutputHeader(const xmlChar* name, const xmlChar* ns) const {
  return findHeader(outputHeaders, name, ns);
}

const WSFaultBinding* WSSoapBinding::findFault(const FieldInterface& v) const {
  if (v == FieldInterface::Null) return nullptr;
  for (auto* b : faults)
    if (b->getField() == v) return b;
  return nullptr;
}

bool WSSoapBinding::hasXOPHeaders() const {
  for (auto* b : outputHeaders)
    if (b->isXOP()) return true;
  return false;
}

// ---- Published SOAP operation

WSSoapOperation::WSSoapOperation(const WSSoapOperationConfiguration* c, WSService* s, const char* action)
    : WSOperation(c, s, action), WSSoapBinding(c, action) {}

void WSSoapOperation::compil(bool mtom) {
  if (given(outputField)) outputXOP = RunnerInterface::HasFieldTypeXOP(outputField.getTypeInterface(), mtom);
}

}  // namespace webservice
