// SOAP web services: creation, stateful kinds, headers and faults with their
// conflicts, publication of SOAP operations, the registry's consistency
// checks, compilation and the WSDL description.
//
// Design. A service owns its operations, headers and faults. Every
// configuration step either completes or throws before changing the service:
// a header, fault or operation that fails a check is deleted and the
// exception passes on, so the service is never left half-configured.
#include "webservice/WSService.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlWriter.h"
#include "TypeInterface.h"
#include "util/PooledString.h"
#include "webservice/WSException.h"
#include "wsdl/WSWsdlGenerator.h"

namespace webservice {

// Builds up a web service in steps and then describes it as WSDL. The factories filter null
// arguments, and the constructor derives the session kind from the state variable. Headers and
// faults must be created before an operation that uses them, because publishing looks each one up
// by its variable and binds the operation to the one found. Encoded parts and operations switch on
// the shared flags domEngine and encoded as they are added. The conflict checks only report and
// change nothing, so acting on their answer is the caller's job.
WSService* WSService::CreateWebService(const char* name, const char* ns) {
  if (!name || !ns) return nullptr;
  return new WSService(name, ns, FieldInterface::Null);
}

// The null handle is refused here because the constructor reads it as "no state" and would quietly
// build a stateless service.
WSService* WSService::CreateStatefulWebService(const char* name, const char* ns, const FieldInterface& state) {
  if (!name || !ns || state == FieldInterface::Null) return nullptr;
  return new WSService(name, ns, state);
}

// Both texts must be non-null, since strdup reads them unconditionally; the factories ensure this.
// Each is kept twice, as an XML string for comparing element names and as a plain C string.
WSService::WSService(const char* name, const char* ns, const FieldInterface& state)
    : stateVariable(state),
      xmlName(qbxXmlCreateXmlString(name)),
      xmlNamespace(qbxXmlCreateXmlString(ns)),
      cName(strdup(name)),
      cNamespace(strdup(ns)) {
  operations.reserve(16);
  headers.reserve(16);
  faults.reserve(16);
  initStateful();
}

// The service owns every header, fault and operation in its lists, so a pointer obtained from it
// dies with it.
WSService::~WSService() {
  for (xmlChar* t : {xmlName, xmlNamespace, comment})
    if (t) qbxXmlReleaseXmlString(t);
  // These two came from strdup and need free, unlike the XML strings above, which go back through
  // the library's own release call.
  std::free(cName);
  std::free(cNamespace);
  for (auto* f : faults) delete f;
  for (auto* h : headers) delete h;
  for (auto* o : operations) delete o;
}

// Sets stateKind to 2 for a simple variable and 1 for an endpoint-reference record. Any other type
// leaves it at 0, and addSoapOperation then treats the service as stateless.
void WSService::initStateful() {
  if (stateVariable == FieldInterface::Null) return;
  FieldTypeInterface t = stateVariable.getTypeInterface();
  if (t.isSimpleType()) {
    stateKind = 2;
    stateValueCount = 1;
  } else if (t.getType() == FieldTypeInterface::TYPE_RECORD &&
             t.getXSNodeTypeAttribute(Literal) == XS_W3CEndpointReference && t.getDimension() >= 2) {
    // The test for at least two members makes reading member index 1 below valid. If that member
    // is a record of three values, stateValueCount becomes 3.
    stateKind = 1;
    // The endpoint reference's second member holds the reference parameters.
    stateValueCount = static_cast<unsigned>(t.getMemberInterface().getTypeInterface(1).getDimension());
  }
}

void WSService::setComment(const char* text) {
  // The previous text is released first, so repeated calls do not leak; passing null just removes
  // the comment.
  if (comment) qbxXmlReleaseXmlString(comment);
  comment = text ? qbxXmlCreateXmlString(text) : nullptr;
}

// ---- Headers and faults

static bool sameText(const xmlChar* a, const xmlChar* b) {
  // Null equals only null: two parts that both lack a namespace count as having the same one,
  // while an absent namespace differs from a present one.
  if (!a || !b) return a == b;
  return qbxXmlStrcmp(a, b) == 0;
}

// The unique_ptr keeps ownership until addHeader returns, so a refusal deletes the new header
// while the exception passes through.
void WSService::createHeader(const FieldInterface& variable, bool enc) {
  auto h = std::make_unique<WSHeaderImpl>(variable, this, enc);
  addHeader(h.get());
  h.release();
}

// Ownership moves to the service only on normal return; after a throw the caller still owns the
// header. Exceptions are thrown as pointers, so a handler must catch them by pointer.
void WSService::addHeader(WSHeader* header) {
  for (auto* f : faults)
    if (f->getField() == header->getField())
      throw new WSHeaderConfigurationException("Header already created as fault");
  for (auto* h : headers) {
    if (h->getField() == header->getField()) throw new WSHeaderConfigurationException("Header already created");
    // Two different variables may still resolve to the same element name and namespace, which is
    // refused as well.
    if (sameText(h->getName(), header->getName()) && sameText(h->getNamespace(), header->getNamespace()))
      throw new WSHeaderConfigurationException("Header with same name and namespace already created");
  }
  headers.push_back(header);
  // Both flags are only ever raised here, so one encoded header marks the whole service.
  if (header->isEncoded()) domEngine = encoded = true;
}

// Matches on the variable alone; a header of equal name made from another variable is not found.
WSHeader* WSService::findSoapHeader(const WSSoapHeaderConfiguration* c) const {
  for (auto* h : headers)
    if (h->getField() == c->field) return h;
  return nullptr;
}

void WSService::createFault(const FieldInterface& variable, bool enc) {
  auto f = std::make_unique<WSFaultImpl>(variable, this, enc);
  addFault(f.get());
  f.release();
}

// Mirrors addHeader, including the ownership rule. Together the two keep a variable from serving
// as both header and fault, whichever is added first.
void WSService::addFault(WSFault* fault) {
  for (auto* h : headers)
    if (h->getField() == fault->getField())
      throw new WSFaultConfigurationException("Fault already created as header");
  for (auto* f : faults) {
    if (f->getField() == fault->getField()) throw new WSFaultConfigurationException("Fault already created");
    if (sameText(f->getName(), fault->getName()) && sameText(f->getNamespace(), fault->getNamespace()))
      throw new WSFaultConfigurationException("Fault with same name and namespace already created");
  }
  faults.push_back(fault);
  if (fault->isEncoded()) domEngine = encoded = true;
}

WSFault* WSService::findFault(const WSSoapFaultConfiguration* c) const {
  for (auto* f : faults)
    if (f->getField() == c->field) return f;
  return nullptr;
}

// ---- Publication

WSSoapOperation* WSService::addSoapOperation(const WSSoapOperationConfiguration* c, const char* action) {
  // Once registered() has been called, publication yields null rather than an exception, so
  // callers must test the result.
  if (!c || isRegistered) return nullptr;
  if (c->initiateSession && stateKind == 0)
    throw new WSException("Cannot initiate a session on a stateless services");
  // For state kind 1, wsAddressingRequired must therefore be set before the first operation is
  // published.
  if (stateKind == 1 && !wsAddressingRequired) throw new WSException("Stateful service requires WS-Addressing");
  // Until the release further down, a throw destroys the operation together with the bindings
  // already added to it.
  auto op = std::make_unique<WSSoapOperation>(c, this, action);
  for (auto* hc : c->inputHeaders) {
    WSHeader* h = findSoapHeader(hc);
    if (!h) {
      // The name is optional in a configuration, so it goes into the message only when there is
      // one.
      if (hc->xmlName)
        throw new WSHeaderConfigurationException("Input header '%s' not added, it must first be created", hc->xmlName);
      throw new WSHeaderConfigurationException("Input header not added, it must first be created");
    }
    op->addInputHeader(new WSHeaderBinding(h));
  }
  for (auto* hc : c->outputHeaders) {
    WSHeader* h = findSoapHeader(hc);
    if (!h) {
      if (hc->xmlName)
        throw new WSHeaderConfigurationException("Output header '%s' not added, it must first be created",
                                                 hc->xmlName);
      throw new WSHeaderConfigurationException("Output header not added, it must first be created");
    }
    op->addOutputHeader(new WSHeaderBinding(h));
  }
  for (auto* fc : c->faults) {
    WSFault* f = findFault(fc);
    // A missing fault is a fault configuration error (the class layer reports it with the fault code).
    if (!f) {
      if (fc->xmlName)
        throw new WSFaultConfigurationException("Fault '%s' not added, it must first be created", fc->xmlName);
      throw new WSFaultConfigurationException("Fault not added, it must first be created");
    }
    // An explicit action is used as it is; otherwise the binding receives the service's namespace
    // and name, the operation's name and the fault's name instead.
    if (fc->action)
      op->addFault(new WSFaultBinding(f, fc->action));
    else
      op->addFault(new WSFaultBinding(f, cNamespace, xmlName, op->name, fc->xmlName));
  }
  WSSoapOperation* published = op.release();
  operations.push_back(published);
  // Encoding in either direction is enough to mark the whole service.
  if (published->inputEncoded || published->outputEncoded) domEngine = encoded = true;
  return published;
}

// ---- Consistency checks

template <class Part>
static bool partMeetsMessage(const std::vector<Part*>& parts, const std::vector<WSOperation*>& ops) {
  for (auto* p : parts) {
    // Unnamed parts are skipped, as sameText would otherwise match them to a message whose name is
    // also null.
    if (!p->getName()) continue;
    for (auto* o : ops) {
      // Name and namespace must both agree: a header Auth in urn:a meets an input message Auth in
      // urn:a, but not one in urn:b.
      if (sameText(p->getName(), o->inputName) && sameText(p->getNamespace(), o->inputNS)) return true;
      if (o->outputName && sameText(p->getName(), o->outputName) && sameText(p->getNamespace(), o->outputNS))
        return true;
    }
  }
  return false;
}

// True means that a conflict exists, not that the check passed.
bool WSService::checkHeaderMessageConflict() const { return partMeetsMessage(headers, operations); }
bool WSService::checkFaultMessageConflict() const { return partMeetsMessage(faults, operations); }

bool WSService::checkWSAActionConflict() const {
  // Starting j at i + 1 visits each pair once: three operations give pairs 0-1, 0-2 and 1-2, with
  // up to four action comparisons each. An operation's own input and output actions are not
  // compared with each other.
  for (size_t i = 0; i < operations.size(); i++)
    for (size_t j = i + 1; j < operations.size(); j++) {
      const WSOperation *a = operations[i], *b = operations[j];
      for (const xmlChar* x : {a->inputAction, a->outputAction})
        for (const xmlChar* y : {b->inputAction, b->outputAction})
          if (x && y && qbxXmlStrcmp(x, y) == 0) return true;
    }
  return false;
}

// Passes on the value mtom has at this moment, so the switch must be set beforehand. Entries that
// are not of the expected implementation class are skipped.
void WSService::compil() {
  for (auto* f : faults)
    if (auto* impl = dynamic_cast<WSFaultImpl*>(f)) impl->compil(mtom);
  for (auto* h : headers)
    if (auto* impl = dynamic_cast<WSHeaderImpl*>(h)) impl->compil(mtom);
  for (auto* o : operations)
    if (auto* soap = dynamic_cast<WSSoapOperation*>(o)) soap->compil(mtom);
}

// ---- Description

xmlDoc* WSService::generateWSDL(const char* location) {
  WSWsdlGenerator generator(this);
  return generator.generate(location);
}

xmlDoc* WSService::generateWSDL(const xmlChar* location) {
  WSWsdlGenerator generator(this);
  return generator.generate(location);
}

bool WSServiceFileNameIsSafe(const char* name) {
  if (!name || !*name) return false;
  // Refuses two adjacent dots anywhere, so "a..b" fails too, while "a.b" passes.
  if (std::strstr(name, "..")) return false;
  // Reading the bytes as unsigned matters: with a signed char, bytes from 0x80 up would be
  // negative and fail the control-character test, refusing accented names.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
    if (*p == '/' || *p == '\\' || *p < 0x20 || *p == 0x7f) return false;
  return true;
}

int WSService::saveWSDL(const char* location) {
  // The file is named after the service in the working directory: a name
  // that could point elsewhere is refused before anything is generated.
  if (!xmlName) return 0;
  // The name is converted to the local character set first, so the check below sees the very text
  // used for the file.
  LocaleString* local = LocaleString::Create(static_cast<const unsigned char*>(xmlName));
  // std::string takes a copy, which stays valid after the converted string is released.
  std::string file = local && local->getText() ? local->getText() : "";
  if (local) local->release();
  if (!WSServiceFileNameIsSafe(file.c_str())) return 0;
  xmlDoc* doc = generateWSDL(location);
  if (!doc) return 0;
  file += ".wsdl";
  QbxXmlWriter* writer = qbxXmlWriterCreate();
  // Without a writer the result is 0, but control still reaches the document's cleanup below.
  int result = writer ? qbxXmlWriterWriteToURL(writer, doc, file.c_str(), nullptr) : 0;
  // A document carrying user data in slot 0 is not released here.
  if (!qbxXmlDocGetUserData(doc, 0)) qbxXmlDocRelease(doc);
  if (writer) qbxXmlWriterRelease(&writer);
  return result;
}

}  // namespace webservice
