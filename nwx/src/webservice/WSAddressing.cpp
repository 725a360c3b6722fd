// WS-Addressing 1.0 messages: reading the header blocks of a request on both
// roads, the validity check, endpoint references, and the output message.
#include "webservice/WSAddressing.h"

#include <libxml/xmlstring.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "QbxXml.h"
#include "QbxXmlDomApi.h"
#include "TypeInterface.h"
#include "VxmBuffer.h"
#include "impl/Qbx_Security.h"
#include "webservice/WSError.h"
#include "webservice/WSService.h"
#include "webservice/WSSessionReference.h"
#include "webservice/WSSessionSeal.h"
#include "webservice/WSSoapOperation.h"

namespace webservice {

const xmlChar* const kWSAddressingNamespace = BAD_CAST "http://www.w3.org/2005/08/addressing";
const xmlChar* const kWSAddressingAnonymous = BAD_CAST "http://www.w3.org/2005/08/addressing/anonymous";

namespace {

// Reader events (the libxml2 reader's node types; an empty element gives
// its start event only).
enum StaxEvent : int { StartElement = 1, Text = 3, CData = 4, EntityRef = 5, Space = 13, Blank = 14, EndElement = 15 };

bool IsWSA(const xmlChar* ns) { return ns && xmlStrEqual(ns, kWSAddressingNamespace); }

void Replace(xmlChar*& slot, const xmlChar* text) {
  if (slot) xmlFree(slot);
  slot = text ? xmlStrdup(text) : nullptr;
}

bool IsEmpty(QbxXmlStaxReader* r) {
  int16_t written = 0;
  return qbxXmlStaxReaderIsEmptyElement(r, &written) != 0;
}

// The text of the element the reader stands on (its character children
// joined). The reader is left on the element's last event: its end tag, or
// the start tag itself for an empty element.
std::string ElementText(QbxXmlStaxReader* r) {
  std::string text;
  if (IsEmpty(r)) return text;
  int depth = 0;
  for (;;) {
    int e = qbxXmlStaxReaderNext(r);
    if (e <= 0 || e == 18) return text;
    if (e == StartElement && !IsEmpty(r)) depth++;
    if (e == EndElement) {
      if (depth == 0) return text;
      depth--;
    }
    if (depth == 0 && (e == Text || e == CData || e == EntityRef || e == Space || e == Blank))
      if (const xmlChar* t = qbxXmlStaxReaderGetText(r)) text += reinterpret_cast<const char*>(t);
  }
}

// Moves past the current element, whatever it holds.
void SkipElement(QbxXmlStaxReader* r) {
  ElementText(r);
  qbxXmlStaxReaderNext(r);
}

// Moves from the current position to the next start or end tag; the event, or <= 0.
int ToTag(QbxXmlStaxReader* r) {
  int e = qbxXmlStaxReaderGetEventType(r);
  while (e > 0 && e != 18 && e != StartElement && e != EndElement) e = qbxXmlStaxReaderNext(r);
  return e;
}

bool IsWSAStart(QbxXmlStaxReader* r, const char* localName) {
  return qbxXmlStaxReaderGetEventType(r) == StartElement && IsWSA(qbxXmlStaxReaderGetNamespace(r)) &&
         xmlStrEqual(qbxXmlStaxReaderGetLocalName(r), BAD_CAST localName);
}

// Each child element of the current element becomes a document of the
// list; the reader ends after the current element. False when a child
// cannot be converted.
bool ReadChildDocuments(QbxXmlStaxReader* r, WSAddressingDocumentList& list) {
  bool empty = IsEmpty(r);
  qbxXmlStaxReaderNext(r);
  if (empty) return true;
  for (;;) {
    int e = ToTag(r);
    if (e != StartElement && e != EndElement) return false;
    if (e == EndElement) {
      qbxXmlStaxReaderNext(r);
      return true;
    }
    xmlDoc* doc = qbxXmlNewDoc();
    if (!doc || !qbxXmlStaxReaderHelperConvertToDOM(r, doc) || !xmlDocGetRootElement(doc)) {
      if (doc) qbxXmlDocRelease(doc);
      return false;
    }
    list.add(doc);
    qbxXmlStaxReaderNext(r);
  }
}

// Reads the endpoint reference of the element the reader stands on (ReplyTo)
// into epr; extension elements after it are skipped. The reader ends after
// the element.
bool ReadEndpointReference(QbxXmlStaxReader* r, WSAddressingEndpointReference& epr) {
  if (IsEmpty(r)) return false;
  qbxXmlStaxReaderNext(r);
  if (!epr.parse(r)) return false;
  int e;
  while ((e = ToTag(r)) == StartElement) SkipElement(r);
  if (e != EndElement) return false;
  qbxXmlStaxReaderNext(r);
  return true;
}

// The text value of an element on the tree road: its first child's content.
const xmlChar* FirstChildValue(xmlNode* element) {
  xmlNode* c = element->children;
  return c && c->content ? c->content : BAD_CAST "";
}

}  // namespace

bool WSAIsReferenceParameter(const xmlChar* value) {
  return value && (xmlStrEqual(value, BAD_CAST "true") || xmlStrEqual(value, BAD_CAST "1"));
}

// ---------------------------------------------------------------- lists

void WSAddressingDocumentList::add(xmlDoc* d) {
  if (docs.size() == docs.capacity()) docs.reserve(std::max(docs.capacity() + 16, docs.size() + 1));
  docs.push_back(d);
}

void WSAddressingDocumentList::release() {
  for (xmlDoc* d : docs) qbxXmlDocRelease(d);
  docs.clear();
}

// ---------------------------------------------------------------- endpoint references

WSAddressingEndpointReference::~WSAddressingEndpointReference() { Replace(address, nullptr); }

void WSAddressingEndpointReference::setAddress(const xmlChar* a) { Replace(address, a); }

bool WSAddressingEndpointReference::parse(QbxXmlStaxReader* r) {
  if (ToTag(r) != StartElement || !IsWSAStart(r, "Address")) return false;
  std::string text = ElementText(r);
  setAddress(BAD_CAST text.c_str());
  qbxXmlStaxReaderNext(r);
  if (ToTag(r) != StartElement) return true;
  if (IsWSAStart(r, "ReferenceParameters")) {
    if (!ReadChildDocuments(r, referenceParameters)) return false;
    if (ToTag(r) != StartElement) return true;
  }
  if (!IsWSAStart(r, "Metadata")) return true;
  if (!ReadChildDocuments(r, metadata)) return false;
  ToTag(r);
  return true;
}

// ---------------------------------------------------------------- messages

WSAddressingMessage::~WSAddressingMessage() {
  for (xmlChar** s : {&to, &action, &messageID, &relatesTo, &relationshipType}) Replace(*s, nullptr);
  delete from;
  delete replyTo;
  delete faultTo;
}

int WSAddressingInputMessage::takeProperty(const xmlChar* name, const xmlChar* text, const xmlChar* relationship) {
  auto once = [&](xmlChar*& slot) {
    if (slot) return -1;
    Replace(slot, text);
    return 1;
  };
  if (xmlStrEqual(name, BAD_CAST "Action")) return once(action);
  if (xmlStrEqual(name, BAD_CAST "To")) return once(to);
  if (xmlStrEqual(name, BAD_CAST "MessageID")) return once(messageID);
  if (xmlStrEqual(name, BAD_CAST "RelatesTo")) {
    Replace(relatesTo, text);
    Replace(relationshipType, relationship);
    return 1;
  }
  return -1;
}

// A reference parameter carries a member of the state variable's second
// member: the element named as the member, in the namespace of the
// service's session (webservice/WSSessionReference.h), whose text is the
// value sealed by this process. Anything else is not taken (0): a client
// cannot write the service's state.
bool WSAddressingInputMessage::expectsReferenceParameter(const xmlChar* name, const xmlChar* ns) const {
  WSSessionReference session(service);
  if (referenceParameterCount >= session.count()) return false;
  const char* memberName = session.name(referenceParameterCount);
  const char* memberNs = session.ns();
  if (!memberName || !memberNs) return false;
  xmlChar* wantName = qbxXmlCreateXmlString(memberName);
  xmlChar* wantNs = qbxXmlCreateXmlString(memberNs);
  bool same = wantName && wantNs && xmlStrEqual(name, wantName) && xmlStrEqual(ns ? ns : BAD_CAST "", wantNs);
  if (wantName) qbxXmlReleaseXmlString(wantName);
  if (wantNs) qbxXmlReleaseXmlString(wantNs);
  return same;
}

bool WSAddressingInputMessage::takeReferenceParameter(const xmlChar* text) {
  VxmBuffer<char> value;
  if (!WSSessionUnseal(reinterpret_cast<const char*>(text), value)) return false;
  // Member views are created for the call and destroyed after it.
  FieldInterface params = service->stateVariable.createRecordMember(1);
  FieldInterface member = params.createRecordMember(referenceParameterCount);
  bool assigned = member.assignString(value.data);
  member.destroy();
  params.destroy();
  if (!assigned) return false;
  present = true;
  referenceParameterCount++;
  return true;
}

int WSAddressingInputMessage::parse(QbxXmlStaxReader* r, StaxDeserializer*, WSAddressingStaxEngineInterface* engine) {
  if (qbxXmlStaxReaderGetEventType(r) != StartElement) return 0;
  const xmlChar* ns = qbxXmlStaxReaderGetNamespace(r);
  std::string name = reinterpret_cast<const char*>(qbxXmlStaxReaderGetLocalName(r));
  if (!IsWSA(ns)) {
    if (service->stateKind != 1 || !engine || !engine->checkWSAIsReferenceParameterAttribute(r)) return 0;
    if (!expectsReferenceParameter(BAD_CAST name.c_str(), ns)) return 0;
    // The expected block: a value without a valid seal is an error, as a
    // value the deserializer cannot read.
    std::string text = ElementText(r);
    qbxXmlStaxReaderNext(r);
    return takeReferenceParameter(BAD_CAST text.c_str()) ? 1 : -1;
  }
  present = true;
  const xmlChar* n = BAD_CAST name.c_str();
  if (xmlStrEqual(n, BAD_CAST "From") || xmlStrEqual(n, BAD_CAST "FaultTo") ||
      xmlStrEqual(n, BAD_CAST "ReferenceParameters")) {
    SkipElement(r);
    return 1;
  }
  if (xmlStrEqual(n, BAD_CAST "ReplyTo")) {
    if (replyTo) return -1;
    replyTo = new WSAddressingEndpointReference();
    if (!ReadEndpointReference(r, *replyTo)) {
      delete replyTo;
      replyTo = nullptr;
      return -1;
    }
    return 1;
  }
  std::string relationship;
  const xmlChar* rel = qbxXmlStaxReaderFindAttributeValue(r, kWSAddressingNamespace, BAD_CAST "RelationshipType");
  if (rel) relationship = reinterpret_cast<const char*>(rel);
  std::string text = ElementText(r);
  qbxXmlStaxReaderNext(r);
  return takeProperty(n, BAD_CAST text.c_str(), rel ? BAD_CAST relationship.c_str() : nullptr);
}

int WSAddressingInputMessage::parse(xmlNode* e, WSAddressingDomEngineInterface* engine) {
  if (!e || e->type != XML_ELEMENT_NODE) return 0;
  const xmlChar* ns = e->ns ? e->ns->href : nullptr;
  if (!IsWSA(ns)) {
    if (service->stateKind != 1 || !engine || !engine->checkWSAIsReferenceParameterAttribute(e)) return 0;
    if (!expectsReferenceParameter(e->name, ns)) return 0;
    xmlChar* text = xmlNodeGetContent(e);
    bool taken = takeReferenceParameter(text ? text : BAD_CAST "");
    if (text) xmlFree(text);
    return taken ? 1 : 0;
  }
  present = true;
  if (xmlStrEqual(e->name, BAD_CAST "From") || xmlStrEqual(e->name, BAD_CAST "FaultTo") ||
      xmlStrEqual(e->name, BAD_CAST "ReferenceParameters"))
    return 1;
  if (xmlStrEqual(e->name, BAD_CAST "ReplyTo")) {
    // Read as on the streaming road, so that responses of both roads
    // answer the same endpoint.
    if (replyTo) return -1;
    QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
    bool ok = r && qbxXmlStaxReaderFromNode(r, e);
    while (ok && qbxXmlStaxReaderGetEventType(r) != StartElement && qbxXmlStaxReaderNext(r) > 0) {
    }
    if (ok) {
      replyTo = new WSAddressingEndpointReference();
      ok = qbxXmlStaxReaderGetEventType(r) == StartElement && ReadEndpointReference(r, *replyTo);
      if (!ok) {
        delete replyTo;
        replyTo = nullptr;
      }
    }
    if (r) qbxXmlStaxReaderRelease(&r);
    return ok ? 1 : -1;
  }
  xmlChar* rel = xmlGetNsProp(e, BAD_CAST "RelationshipType", kWSAddressingNamespace);
  int result = takeProperty(e->name, FirstChildValue(e), rel);
  if (rel) xmlFree(rel);
  return result;
}

WSError* WSAddressingInputMessage::checkValidity(const WSOperation* op) const {
  if (present) {
    if (!action) return new WSError(WSError::InvalidAddressingHeader, BAD_CAST "Action cannot be null");
    const xmlChar* expected = op->inputAction;
    if (op->inputActionIsDefault) {
      WSSoapBinding* b = const_cast<WSOperation*>(op)->getSoapBindingInterface();
      if (b && b->soapAction) expected = b->soapAction;
    }
    if (!expected || !xmlStrEqual(action, expected))
      return new WSError(WSError::ActionMismatch, BAD_CAST "Action mismatch");
  } else if (service->wsAddressingRequired) {
    return new WSError(WSError::AddressingHeaderRequired, BAD_CAST "WS-Addressing headers are required");
  }
  if (service->stateKind == 1 && !op->initiateSession &&
      referenceParameterCount != static_cast<int>(service->stateValueCount))
    return new WSError(WSError::InvalidAddressingHeader, BAD_CAST "Session operation requires WSA reference parameters");
  return nullptr;
}

WSAddressingOutputMessage::WSAddressingOutputMessage(WSService* service, const xmlChar* a)
    : WSAddressingMessage(service) {
  Replace(action, a);
}

WSAddressingOutputMessage* WSAddressingOutputMessage::Create(const xmlChar* a, WSAddressingInputMessage* in,
                                                             bool useFaultTo) {
  if (!a) return nullptr;
  auto* out = new WSAddressingOutputMessage(in ? in->service : nullptr, a);
  if (in) {
    if (in->messageID) Replace(out->relatesTo, in->messageID);
    WSAddressingEndpointReference* epr = useFaultTo ? in->faultTo : in->replyTo;
    if (epr) {
      Replace(out->to, epr->address);
      for (xmlDoc* d : epr->referenceParameters.docs) out->referenceParameters.add(d);
      epr->adoptReferenceParameters();
    }
  }
  out->generateUUID();
  return out;
}

bool WSAddressingOutputMessage::generateUUID() {
  char id[64];
  Replace(messageID, nullptr);
  if (!Qbx_GenerateUUID(id, "urn:uuid:")) return false;
  // UUIDs are written in lower case (RFC 4122).
  for (char* p = id; *p; p++) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  Replace(messageID, BAD_CAST id);
  return true;
}

namespace {
struct OutputBlock {
  const char* name;
  const xmlChar* value;
};
}  // namespace

static int Blocks(const WSAddressingOutputMessage& m, OutputBlock out[4]) {
  int n = 0;
  if (m.to && !xmlStrEqual(m.to, kWSAddressingAnonymous)) out[n++] = {"To", m.to};
  if (m.action) out[n++] = {"Action", m.action};
  if (m.messageID) out[n++] = {"MessageID", m.messageID};
  if (m.relatesTo) out[n++] = {"RelatesTo", m.relatesTo};
  return n;
}

int WSAddressingOutputMessage::serialize(QbxXmlStaxWriter* w) const {
  OutputBlock b[4];
  int n = Blocks(*this, b);
  // The engines declare the namespace; a writer without it gets the prefix "wsa".
  if (n && !qbxXmlStaxWriterHelperFindPrefix(w, kWSAddressingNamespace))
    qbxXmlStaxWriterSetPrefix(w, BAD_CAST "wsa", kWSAddressingNamespace);
  for (int i = 0; i < n; i++) {
    qbxXmlStaxWriterStartElementNS(w, kWSAddressingNamespace, BAD_CAST b[i].name);
    qbxXmlStaxWriterCharacters(w, b[i].value);
    qbxXmlStaxWriterEndElement(w);
  }
  return 1;
}

int WSAddressingOutputMessage::serialize(xmlNode* header) const {
  xmlNs* ns = xmlSearchNsByHref(header->doc, header, kWSAddressingNamespace);
  if (!ns) ns = xmlNewNs(header, kWSAddressingNamespace, BAD_CAST "wsa");
  OutputBlock b[4];
  int n = Blocks(*this, b);
  for (int i = 0; i < n; i++) xmlNewTextChild(header, ns, BAD_CAST b[i].name, b[i].value);
  return 1;
}

}  // namespace webservice
