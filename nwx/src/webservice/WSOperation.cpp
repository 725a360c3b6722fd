// Operations of a web service: the configuration, the published operation
// with its UTF-8 texts and default actions, and the message base.
#include "webservice/WSOperation.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "util/PooledString.h"
#include "webservice/WSException.h"
#include "webservice/WSService.h"

namespace webservice {

// Turns what the program declared for an operation into the form a service publishes. The
// configuration keeps plain copies in the locale's character set. The WSOperation constructor
// converts them to UTF-8 and fills missing namespaces and actions from the service, so the
// service's names must be set before its operations are built. Each object owns its texts and
// frees them in its destructor.
static const char kSessionComment[] = "This operation initiates a new web service session";

WSOperationConfiguration::WSOperationConfiguration(OperationType type, const char* name) : type(type) {
  // The exception is thrown as a pointer, so a handler must catch the pointer type. Nothing is
  // allocated yet, which matters because the destructor does not run after a throw here.
  if (!name) throw new WSOperationConfigurationException("Name of the Web Operation is missing");
  this->name = strdup(name);
}

WSOperationConfiguration::~WSOperationConfiguration() {
  for (char* t : {name, inputName, outputName, inputNS, outputNS, inputAction, outputAction, comment}) std::free(t);
}

void WSOperationConfiguration::replace(char*& slot, const char* text) {
  // The old copy goes before the new text is read, so text must not point into the slot. Null
  // clears it.
  std::free(slot);
  slot = text ? strdup(text) : nullptr;
}

bool WSOperationConfiguration::setInitiateSession(bool on) {
  if (type == OneWay) return false;
  initiateSession = on;
  // A comment set earlier is kept; the standard sentence only fills an empty one.
  if (!comment) comment = strdup(kSessionComment);
  return true;
}

// ---- Published operation

WSOperation::WSOperation() {}

static xmlChar* utf8OrNull(const char* text) { return text ? qbxXmlCreateXmlString(text) : nullptr; }

WSOperation::WSOperation(const WSOperationConfiguration* c, WSService* s, const char* action) : service(s) {
  if (!c || !c->name) throw new WSOperationConfigurationException("Configuration for Web Operation is invalid");
  type = c->type;
  function = c->function;
  // Stays in the locale's character set and comes from strdup, so the destructor uses free for it
  // and qbxXmlReleaseXmlString for the UTF-8 texts.
  if (action) soapAction = strdup(action);
  name = qbxXmlCreateXmlString(c->name);
  comment = utf8OrNull(c->comment);
  const xmlChar* serviceNS = s ? s->xmlNamespace : nullptr;
  const xmlChar* serviceName = s ? s->xmlName : nullptr;
  const char* serviceNSC = s ? s->cNamespace : "";

  inputName = utf8OrNull(c->inputName);
  // The service's namespace is already UTF-8 and is duplicated, not shared, because the destructor
  // releases inputNS.
  inputNS = c->inputNS ? qbxXmlCreateXmlString(c->inputNS) : qbxXmlDuplicateXmlString(serviceNS);
  inputField = c->inputField;
  if (c->inputAction) {
    inputAction = qbxXmlCreateXmlString(c->inputAction);
  } else {
    inputAction = BuildDefaultAction(serviceNSC, serviceName, c->inputName);
    inputActionIsDefault = true;
  }
  // A one-way operation ends here: its output members stay null and initiateSession stays false.
  if (type != RequestResponse) return;
  outputName = utf8OrNull(c->outputName);
  outputNS = c->outputNS ? qbxXmlCreateXmlString(c->outputNS) : qbxXmlDuplicateXmlString(serviceNS);
  outputField = c->outputField;
  if (c->outputAction) {
    outputAction = qbxXmlCreateXmlString(c->outputAction);
  } else {
    outputAction = BuildDefaultAction(serviceNSC, serviceName, c->outputName);
    outputActionIsDefault = true;
  }
  initiateSession = c->initiateSession;
}

WSOperation::~WSOperation() {
  std::free(soapAction);
  for (xmlChar* t : {name, inputName, outputName, inputNS, outputNS, inputAction, outputAction, comment})
    if (t) qbxXmlReleaseXmlString(t);
}

// With "urn:calc", "Calc" and "add" the result is "urn:calc:CalcPortType:add".
xmlChar* WSOperation::BuildDefaultAction(const char* ns, const xmlChar* serviceName, const char* element) {
  if (!ns) ns = "";
  // An element name is always set by the factories; without one the action
  // ends with the separator.
  if (!element) element = "";
  const char* sep = std::strncmp(ns, "urn:", 4) == 0 ? ":" : "/";
  std::string action(ns);
  if (action.empty() || action.back() != '/') action += sep;
  // The other two parts are local texts, so the UTF-8 service name is brought to the local
  // character set first and the whole is converted once at the end.
  LocaleString* local = serviceName ? LocaleString::Create(serviceName) : nullptr;
  if (local && local->getText()) action += local->getText();
  if (local) local->release();
  action += "PortType";
  action += sep;
  action += element;
  return qbxXmlCreateXmlString(action.c_str());
}

// ---- Message base

WSMessage::~WSMessage() {
  // messageNode is not released separately here.
  if (ownsDocument && document) qbxXmlDocRelease(document);
}

}  // namespace webservice
