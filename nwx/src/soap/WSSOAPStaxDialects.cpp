// SOAP 1.1 and 1.2 leaves of the streaming engine: the envelope's names and
// namespaces, actor and role, mustUnderstand, the message root, the action
// rule of the operation choice, and the fault trees of each version.
//
// Design. What the two versions share (reading a named element of the
// envelope namespace, writing the envelope) is written once over the
// envelope namespace; the leaves pass their own. Every reading operation
// answers 1 (the expected element), 0 (another element) or -1 (no element),
// every writing one 1 or -1 at the first refusal of the writer.
#include <cstring>
#include <string>

#include "QbxXmlChar.h"
#include "soap/WSSOAPEngine.h"
#include "webservice/WSRepository.h"
#include "webservice/WSService.h"
#include "webservice/WSSoapOperation.h"

namespace webservice {

namespace {

// The event codes startTag and endTag test for; an event of another kind ends in their -1, so a
// premature end of the document and a read error are answered alike.
constexpr int kStartElement = 1;
constexpr int kEndElement = 15;

// The comparison with these is exact, down to the trailing slash the 1.1 envelope namespace has
// and the 1.2 one lacks. An envelope of one version read by the other version's leaf therefore
// answers 0, not 1.
const xmlChar* const kSoap11NS = BAD_CAST "http://schemas.xmlsoap.org/soap/envelope/";
const xmlChar* const kSoap12NS = BAD_CAST "http://www.w3.org/2003/05/soap-envelope";
const xmlChar* const kSoap11EncodingNS = BAD_CAST "http://schemas.xmlsoap.org/soap/encoding/";
const xmlChar* const kSoap11Next = BAD_CAST "http://schemas.xmlsoap.org/soap/actor/next";
const xmlChar* const kSoap12Next = BAD_CAST "http://www.w3.org/2003/05/soap-envelope/role/next";
const xmlChar* const kSoap12Ultimate = BAD_CAST "http://www.w3.org/2003/05/soap-envelope/role/ultimateReceiver";
const xmlChar* const kXmlNS = BAD_CAST "http://www.w3.org/XML/1998/namespace";
// The fault codes below spell this prefix out in their text, as in "SOAP-ENV:Server". Changing it
// here alone would leave those codes with a prefix that the envelope does not declare.
const xmlChar* const kPrefix = BAD_CAST "SOAP-ENV";

// The prefix of the document plays no part: only local name and namespace have to match, so a
// client may bind the envelope namespace to whatever prefix it likes.
bool isNamed(QbxXmlStaxReader* r, const char* name, const xmlChar* ns) {
  return xmlStrEqual(qbxXmlStaxReaderGetLocalName(r), BAD_CAST name) &&
         xmlStrEqual(qbxXmlStaxReaderGetNamespace(r), ns);
}

// The current start tag (after moving to the next tag when asked) named so.
int startTag(QbxXmlStaxReader* r, bool move, const char* name, const xmlChar* ns) {
  // Without move the event under the reader is tested and nothing is consumed, which lets a caller
  // offer the same tag to a second test after a 0.
  int e = move ? qbxXmlStaxReaderNextTag(r) : qbxXmlStaxReaderGetEventType(r);
  if (e != kStartElement) return -1;
  return isNamed(r, name, ns) ? 1 : 0;
}

// The Header and Body ends are tested without moving, because the engine's content walks stop on
// the first tag that starts no further element, which is the end tag wanted here.
int endTag(QbxXmlStaxReader* r, bool move, const char* name, const xmlChar* ns) {
  int e = move ? qbxXmlStaxReaderNextTag(r) : qbxXmlStaxReaderGetEventType(r);
  if (e != kEndElement) return -1;
  return isNamed(r, name, ns) ? 1 : 0;
}

// The envelope's first tag: the reader may already stand on the root
// element (the engine has read the prolog up to it).
int envelopeBegin(QbxXmlStaxReader* r, const xmlChar* ns) {
  // Moving on from the root would step past the Envelope to its first child and make a well-formed
  // message look malformed.
  bool onRoot = qbxXmlStaxReaderGetEventType(r) == kStartElement;
  return startTag(r, !onRoot, "Envelope", ns);
}

// Two absent actions are equal, while one absent and one present differ, since the pointers are
// then compared. An empty string is not taken as absent: "" against null answers false.
bool sameAction(const xmlChar* a, const xmlChar* b) { return a && b ? xmlStrEqual(a, b) != 0 : a == b; }

// Never gives 0, which writeSOAPHeaderBegin keeps for the case that no Header was started.
int ok(int r) { return r ? 1 : -1; }

int startNS(QbxXmlStaxWriter* w, const xmlChar* ns, const char* name) {
  return ok(qbxXmlStaxWriterStartElementNS(w, ns, BAD_CAST name));
}

// A null ns writes the element unqualified, as SOAP 1.1 wants for faultcode, faultstring and
// faultactor; SOAP 1.2 callers pass the envelope namespace.
int textElement(QbxXmlStaxWriter* w, const xmlChar* ns, const char* name, const xmlChar* text) {
  bool done = ns ? qbxXmlStaxWriterStartElementNS(w, ns, BAD_CAST name) : qbxXmlStaxWriterStartElement(w, BAD_CAST name);
  return ok(done && qbxXmlStaxWriterCharacters(w, text) && qbxXmlStaxWriterEndElement(w));
}

// The prefix is bound first so that the Envelope tag itself comes out under it. The start tag is
// still open on return, and the engine's declareGlobalNamespaces relies on that to add its own
// declarations to the same tag.
int envelopeStart(QbxXmlStaxWriter* w, const xmlChar* ns) {
  return ok(qbxXmlStaxWriterSetPrefix(w, kPrefix, ns) && qbxXmlStaxWriterStartElementNS(w, ns, BAD_CAST "Envelope") &&
            qbxXmlStaxWriterDeclareNamespace(w, kPrefix, ns));
}

// The qualified fault code: the prefix bound to the namespace in scope, or
// "err" declared on the element just started.
std::string qualifiedCode(QbxXmlStaxWriter* w, const char* code, const char* codeNS, bool& declare) {
  xmlChar* ns = qbxXmlCreateXmlString(codeNS);
  const xmlChar* prefix = ns ? qbxXmlStaxWriterHelperFindPrefix(w, ns) : nullptr;
  // An empty prefix, that of a default namespace, counts as not found, because the code is written
  // with a colon and needs a name before it.
  declare = !prefix || !*prefix;
  xmlChar* c = qbxXmlCreateXmlString(code);
  // For the code "Limit", a namespace bound to "p" gives "p:Limit" and leaves declare false; an
  // unbound one gives "err:Limit" with declare true, and the caller then has to declare "err"
  // itself.
  std::string out = declare ? "err" : reinterpret_cast<const char*>(prefix);
  out += ":";
  out += c ? reinterpret_cast<const char*>(c) : "";
  if (c) xmlFree(c);
  if (ns) xmlFree(ns);
  return out;
}

// Writes a fault code chosen by the program as a qualified name in element content, where the
// writer cannot know that a prefix is used; the binding has to be taken care of by hand.
int codeElement(QbxXmlStaxWriter* w, const xmlChar* elementNS, const char* element, const char* code,
                const char* codeNS) {
  bool declare = false;
  // Looked up before the element is started, so the prefix found is one in scope around it.
  std::string text = qualifiedCode(w, code, codeNS, declare);
  xmlChar* ns = qbxXmlCreateXmlString(codeNS);
  bool done = elementNS ? qbxXmlStaxWriterStartElementNS(w, elementNS, BAD_CAST element)
                        : qbxXmlStaxWriterStartElement(w, BAD_CAST element);
  // The declaration belongs to the start tag and has to come before the characters close that tag.
  if (done && declare) done = qbxXmlStaxWriterDeclareNamespace(w, BAD_CAST "err", ns);
  done = done && qbxXmlStaxWriterCharacters(w, BAD_CAST text.c_str()) && qbxXmlStaxWriterEndElement(w);
  if (ns) xmlFree(ns);
  return ok(done);
}

// A 4GL text written as UTF-8 characters.
int localeCharacters(QbxXmlStaxWriter* w, const char* text) {
  // A text that cannot be converted counts as a refusal and gives -1, not an empty element.
  xmlChar* u = qbxXmlCreateXmlString(text);
  int r = ok(u && qbxXmlStaxWriterCharacters(w, u));
  if (u) xmlFree(u);
  return r;
}

// SOAP 1.2 requires xml:lang on Text. A null text still gives a complete Reason with an empty
// Text, and the two closing calls end Text and then Reason.
int reasonText(QbxXmlStaxWriter* w, const xmlChar* ns, const xmlChar* text) {
  return ok(qbxXmlStaxWriterStartElementNS(w, ns, BAD_CAST "Reason") &&
            qbxXmlStaxWriterStartElementNS(w, ns, BAD_CAST "Text") &&
            qbxXmlStaxWriterAttributeNS(w, kXmlNS, BAD_CAST "lang", BAD_CAST "en-US") &&
            qbxXmlStaxWriterCharacters(w, text ? text : BAD_CAST "") && qbxXmlStaxWriterEndElement(w) &&
            qbxXmlStaxWriterEndElement(w));
}

// The flag for a client error matters only in the default branch; the four named errors have a
// code of their own whoever caused them. A MalformedXML error gives "SOAP-ENV:Client" when client
// is set, as for a refused DOCTYPE, and "SOAP-ENV:Server" otherwise.
const char* soap11ServerCode(int code, bool client) {
  switch (code) {
    case WSError::ActionMismatch: return "wsa:ActionMismatch";
    case WSError::AddressingHeaderRequired: return "wsa:AddressingHeaderRequired";
    case WSError::InvalidAddressingHeader: return "wsa:InvalidAddressingHeader";
    case WSError::MustUnderstandNotProcessed: return "SOAP-ENV:MustUnderstand";
    default: return client ? "SOAP-ENV:Client" : "SOAP-ENV:Server";
  }
}

// Null means that no Subcode is written. MustUnderstandNotProcessed is missing here because SOAP
// 1.2 states it in the main Value. The "wsa" prefix comes from the envelope, where the engine
// declares it for services with WS-Addressing.
const char* soap12Subcode(int code) {
  switch (code) {
    case WSError::InvalidAddressingHeader: return "wsa:InvalidAddressingHeader";
    case WSError::AddressingHeaderRequired: return "wsa:AddressingHeaderRequired";
    case WSError::ActionMismatch: return "wsa:ActionMismatch";
    default: return nullptr;
  }
}

}  // namespace

// ------------------------------------------------------------------ SOAP 1.1

WSSOAP11StaxEngine::WSSOAP11StaxEngine(HTTPXMLStaxServerInterface* s, HTTPCookieServerInterface* c,
                                       WSFaultHandler* f, WSSOAPEngineListener* l)
    : WSSOAPStaxEngine(nullptr, l, s, c, f) {}

// The attribute belongs to WS-Addressing and not to the envelope, so both versions look it up in
// the same namespace.
bool WSSOAP11StaxEngine::checkWSAIsReferenceParameterAttribute(QbxXmlStaxReader* r) {
  return WSAIsReferenceParameter(
      qbxXmlStaxReaderFindAttributeValue(r, kWSAddressingNamespace, BAD_CAST "IsReferenceParameter"));
}
int WSSOAP11StaxEngine::readSOAPEnvelopeBegin(QbxXmlStaxReader* r) { return envelopeBegin(r, kSoap11NS); }
// The reader still stands on the Body's end tag, which was tested without moving, so this step has
// to advance.
int WSSOAP11StaxEngine::readSOAPEnvelopeEnd(QbxXmlStaxReader* r) { return endTag(r, true, "Envelope", kSoap11NS); }
// A 0 leaves the reader on the element found, normally the Body of a message without Header.
int WSSOAP11StaxEngine::readSOAPHeaderBegin(QbxXmlStaxReader* r) { return startTag(r, true, "Header", kSoap11NS); }
int WSSOAP11StaxEngine::readSOAPHeaderEnd(QbxXmlStaxReader* r) { return endTag(r, false, "Header", kSoap11NS); }
// The engine passes the Header's answer as advance: after a 1 the reader has to move on to the
// Body, after a 0 it already stands on the candidate and moving would lose it.
int WSSOAP11StaxEngine::readSOAPBodyBegin(QbxXmlStaxReader* r, int advance) {
  return startTag(r, advance != 0, "Body", kSoap11NS);
}
int WSSOAP11StaxEngine::readSOAPBodyEnd(QbxXmlStaxReader* r) { return endTag(r, false, "Body", kSoap11NS); }

// Answers 1 for a block this node has to process. A block without actor is meant for the final
// receiver and one for "next" for whichever node gets it; another actor has to equal the
// configured role, and with no role configured it is refused.
int WSSOAP11StaxEngine::checkSOAPHeaderRoleAttribute(QbxXmlStaxReader* r, const xmlChar* role) {
  const xmlChar* actor = qbxXmlStaxReaderFindAttributeValue(r, kSoap11NS, BAD_CAST "actor");
  if (!actor || xmlStrEqual(actor, kSoap11Next)) return 1;
  return role && xmlStrEqual(actor, role) ? 1 : 0;
}
// Hands out the raw value, or null when absent; the engine's header walk judges which spellings
// are valid.
const xmlChar* WSSOAP11StaxEngine::readSOAPHeaderMustUnderstandAttribute(QbxXmlStaxReader* r) {
  return qbxXmlStaxReaderFindAttributeValue(r, kSoap11NS, BAD_CAST "mustUnderstand");
}
// A 0 marks an element beside the message, which the engine steps over, and -1 a value that ends
// in a fault. Just "1" and "0" are known, so "true" gives -1.
int WSSOAP11StaxEngine::readSOAPBodyRootAttribute(QbxXmlStaxReader* r) {
  const xmlChar* root = qbxXmlStaxReaderFindAttributeValue(r, kSoap11EncodingNS, BAD_CAST "root");
  if (!root || xmlStrEqual(root, BAD_CAST "1")) return 1;
  return xmlStrEqual(root, BAD_CAST "0") ? 0 : -1;
}
int WSSOAP11StaxEngine::checkSOAPAction(const WSSoapBinding* b, const xmlChar* a, const WSOperation* op) {
  // Without a binding there is no declared action to compare with, and the element name alone
  // decides.
  if (!b) return 1;
  // With WS-Addressing the action may be the operation's input action instead of its SOAPAction.
  // If inputAction is "urn:a" and soapAction "urn:b", both values are accepted; without addressing
  // only "urn:b" is.
  if (op->service && op->service->wsAddressing && sameAction(a, op->inputAction)) return 1;
  return sameAction(a, b->soapAction) ? 1 : 0;
}

int WSSOAP11StaxEngine::writeSOAPEnvelopeBegin(QbxXmlStaxWriter* w) { return envelopeStart(w, kSoap11NS); }
int WSSOAP11StaxEngine::writeSOAPEnvelopeEnd(QbxXmlStaxWriter* w) { return ok(qbxXmlStaxWriterEndElement(w)); }
int WSSOAP11StaxEngine::writeSOAPHeaderBegin(QbxXmlStaxWriter* w, const WSSoapBinding* b) {
  // After a 0 the caller must write neither header content nor the end call, which would close the
  // Envelope instead.
  if (b && !wsaOutput && b->outputHeaders.empty()) return 0;
  return startNS(w, kSoap11NS, "Header");
}
int WSSOAP11StaxEngine::writeSOAPHeaderEnd(QbxXmlStaxWriter* w) { return ok(qbxXmlStaxWriterEndElement(w)); }
int WSSOAP11StaxEngine::writeSOAPBodyBegin(QbxXmlStaxWriter* w) { return startNS(w, kSoap11NS, "Body"); }
int WSSOAP11StaxEngine::writeSOAPBodyEnd(QbxXmlStaxWriter* w) { return ok(qbxXmlStaxWriterEndElement(w)); }

int WSSOAP11StaxEngine::writeSOAPBodyServerFaultContent(QbxXmlStaxWriter* w, const WSError& error) {
  // The fault may be sent for a service without WS-Addressing, so "wsa" is declared here on Fault
  // for the codes that use it. This method opens and closes the Body itself; the caller has only
  // the Envelope left to end.
  if (startNS(w, kSoap11NS, "Body") != 1 || startNS(w, kSoap11NS, "Fault") != 1 ||
      !qbxXmlStaxWriterSetPrefix(w, BAD_CAST "wsa", kWSAddressingNamespace) ||
      !qbxXmlStaxWriterDeclareNamespace(w, BAD_CAST "wsa", kWSAddressingNamespace))
    return -1;
  if (textElement(w, nullptr, "faultcode", BAD_CAST soap11ServerCode(error._error, clientFault)) != 1) return -1;
  // Left out without a message, unlike the Reason of SOAP 1.2, which is written with an empty
  // Text.
  if (error.message && textElement(w, nullptr, "faultstring", error.message) != 1) return -1;
  if (action && textElement(w, nullptr, "faultactor", action) != 1) return -1;
  return ok(qbxXmlStaxWriterEndElement(w) && qbxXmlStaxWriterEndElement(w));
}

int WSSOAP11StaxEngine::writeSOAPBodyFaultContent(QbxXmlStaxWriter* w, const char* code, const char* codeNS,
                                                  const char* reason, const WSFault* fault, const xmlChar* detailNS) {
  if (startNS(w, kSoap11NS, "Body") != 1 || startNS(w, kSoap11NS, "Fault") != 1) return -1;
  // A code is used only together with its namespace, as it could not be qualified otherwise; half
  // a pair falls back to the server code.
  if (code && codeNS) {
    if (codeElement(w, nullptr, "faultcode", code, codeNS) != 1) return -1;
  } else if (textElement(w, nullptr, "faultcode", BAD_CAST "SOAP-ENV:Server") != 1) {
    return -1;
  }
  // The reason is a program text in the locale's character set, so it goes through
  // localeCharacters and not through textElement, which takes UTF-8.
  if (reason && (!qbxXmlStaxWriterStartElement(w, BAD_CAST "faultstring") || localeCharacters(w, reason) != 1 ||
                 !qbxXmlStaxWriterEndElement(w)))
    return -1;
  if (action && textElement(w, nullptr, "faultactor", action) != 1) return -1;
  if (fault) {
    if (!qbxXmlStaxWriterStartElement(w, BAD_CAST "detail")) return -1;
    // Reports no result: a detail that could not be serialized in full does not stop the fault,
    // and the element is closed regardless.
    writeFaultDetail(w, fault, detailNS);
    if (!qbxXmlStaxWriterEndElement(w)) return -1;
  }
  return ok(qbxXmlStaxWriterEndElement(w) && qbxXmlStaxWriterEndElement(w));
}

// ------------------------------------------------------------------ SOAP 1.2

WSSOAP12StaxEngine::WSSOAP12StaxEngine(HTTPXMLStaxServerInterface* s, HTTPCookieServerInterface* c,
                                       WSFaultHandler* f, WSSOAPEngineListener* l)
    : WSSOAPStaxEngine("application/soap+xml", l, s, c, f) {}

bool WSSOAP12StaxEngine::checkWSAIsReferenceParameterAttribute(QbxXmlStaxReader* r) {
  return WSAIsReferenceParameter(
      qbxXmlStaxReaderFindAttributeValue(r, kWSAddressingNamespace, BAD_CAST "IsReferenceParameter"));
}
int WSSOAP12StaxEngine::readSOAPEnvelopeBegin(QbxXmlStaxReader* r) { return envelopeBegin(r, kSoap12NS); }
int WSSOAP12StaxEngine::readSOAPEnvelopeEnd(QbxXmlStaxReader* r) { return endTag(r, true, "Envelope", kSoap12NS); }
int WSSOAP12StaxEngine::readSOAPHeaderBegin(QbxXmlStaxReader* r) { return startTag(r, true, "Header", kSoap12NS); }
int WSSOAP12StaxEngine::readSOAPHeaderEnd(QbxXmlStaxReader* r) { return endTag(r, false, "Header", kSoap12NS); }
int WSSOAP12StaxEngine::readSOAPBodyBegin(QbxXmlStaxReader* r, int advance) {
  return startTag(r, advance != 0, "Body", kSoap12NS);
}
int WSSOAP12StaxEngine::readSOAPBodyEnd(QbxXmlStaxReader* r) { return endTag(r, false, "Body", kSoap12NS); }

// As in SOAP 1.1, but the final receiver has an explicit role URI here, which is accepted like an
// absent role.
int WSSOAP12StaxEngine::checkSOAPHeaderRoleAttribute(QbxXmlStaxReader* r, const xmlChar* role) {
  const xmlChar* value = qbxXmlStaxReaderFindAttributeValue(r, kSoap12NS, BAD_CAST "role");
  if (!value || xmlStrEqual(value, kSoap12Next) || xmlStrEqual(value, kSoap12Ultimate)) return 1;
  return role && xmlStrEqual(value, role) ? 1 : 0;
}
const xmlChar* WSSOAP12StaxEngine::readSOAPHeaderMustUnderstandAttribute(QbxXmlStaxReader* r) {
  return qbxXmlStaxReaderFindAttributeValue(r, kSoap12NS, BAD_CAST "mustUnderstand");
}
// SOAP 1.2 has no root attribute, so each child of the Body counts as a message root, and the
// engine refuses a second one.
int WSSOAP12StaxEngine::readSOAPBodyRootAttribute(QbxXmlStaxReader*) { return 1; }
// The body element chooses; an action naming another operation refuses it.
int WSSOAP12StaxEngine::checkSOAPAction(const WSSoapBinding*, const xmlChar* a, const WSOperation* op) {
  // The binding is not consulted. The cast is needed because the repository's test takes a
  // non-const operation.
  return WSRepository::Soap12ActionFits(const_cast<WSOperation*>(op), a) ? 1 : 0;
}

int WSSOAP12StaxEngine::writeSOAPEnvelopeBegin(QbxXmlStaxWriter* w) { return envelopeStart(w, kSoap12NS); }
int WSSOAP12StaxEngine::writeSOAPEnvelopeEnd(QbxXmlStaxWriter* w) { return ok(qbxXmlStaxWriterEndElement(w)); }
int WSSOAP12StaxEngine::writeSOAPHeaderBegin(QbxXmlStaxWriter* w, const WSSoapBinding* b) {
  // A missing binding counts as one without output headers, so here wsaOutput alone decides; the
  // 1.1 leaf starts a Header in that case.
  if (!wsaOutput && (!b || b->outputHeaders.empty())) return 0;
  return startNS(w, kSoap12NS, "Header");
}
int WSSOAP12StaxEngine::writeSOAPHeaderEnd(QbxXmlStaxWriter* w) { return ok(qbxXmlStaxWriterEndElement(w)); }
int WSSOAP12StaxEngine::writeSOAPBodyBegin(QbxXmlStaxWriter* w) { return startNS(w, kSoap12NS, "Body"); }
int WSSOAP12StaxEngine::writeSOAPBodyEnd(QbxXmlStaxWriter* w) { return ok(qbxXmlStaxWriterEndElement(w)); }

int WSSOAP12StaxEngine::writeSOAPBodyServerFaultContent(QbxXmlStaxWriter* w, const WSError& error) {
  bool mustUnderstand = error._error == WSError::MustUnderstandNotProcessed;
  // With wsaOutput the engine's writeFaultStart has already written a Header, and an envelope may
  // hold only one. Otherwise it is written here, since it must come before the Body.
  if (mustUnderstand && !wsaOutput) {
    // The block not understood; one without namespace is named bare.
    if (startNS(w, kSoap12NS, "Header") != 1 || startNS(w, kSoap12NS, "NotUnderstood") != 1) return -1;
    // A block "Security" in "urn:x" gives qname "ns:Security" with "ns" declared on NotUnderstood;
    // the declaration has to be made while that tag is still open.
    std::string qname = error.nodeName ? reinterpret_cast<const char*>(error.nodeName) : "";
    if (error.nodeNamespace && *error.nodeNamespace) {
      if (!qbxXmlStaxWriterDeclareNamespace(w, BAD_CAST "ns", error.nodeNamespace)) return -1;
      qname = "ns:" + qname;
    }
    if (!qbxXmlStaxWriterAttribute(w, BAD_CAST "qname", BAD_CAST qname.c_str()) || !qbxXmlStaxWriterEndElement(w) ||
        !qbxXmlStaxWriterEndElement(w))
      return -1;
  }
  // A block not understood has its own code in SOAP 1.2 and goes before the question whose fault
  // it was.
  const char* value = mustUnderstand ? "SOAP-ENV:MustUnderstand" : clientFault ? "SOAP-ENV:Sender" : "SOAP-ENV:Receiver";
  if (startNS(w, kSoap12NS, "Body") != 1 || startNS(w, kSoap12NS, "Fault") != 1 ||
      startNS(w, kSoap12NS, "Code") != 1 || textElement(w, kSoap12NS, "Value", BAD_CAST value) != 1)
    return -1;
  // Subcode is a child of Code and follows its Value, so it is written before Code is closed
  // below.
  if (const char* sub = soap12Subcode(error._error)) {
    if (startNS(w, kSoap12NS, "Subcode") != 1 || textElement(w, kSoap12NS, "Value", BAD_CAST sub) != 1 ||
        !qbxXmlStaxWriterEndElement(w))
      return -1;
  }
  // The first end call closes Code; Reason is its sibling.
  if (!qbxXmlStaxWriterEndElement(w) || reasonText(w, kSoap12NS, error.message) != 1) return -1;
  if (action && textElement(w, kSoap12NS, "Role", action) != 1) return -1;
  return ok(qbxXmlStaxWriterEndElement(w) && qbxXmlStaxWriterEndElement(w));
}

int WSSOAP12StaxEngine::writeSOAPBodyFaultContent(QbxXmlStaxWriter* w, const char* code, const char* codeNS,
                                                  const char* reason, const WSFault* fault, const xmlChar* detailNS) {
  if (startNS(w, kSoap12NS, "Body") != 1 || startNS(w, kSoap12NS, "Fault") != 1 || startNS(w, kSoap12NS, "Code") != 1)
    return -1;
  // Same rule as in SOAP 1.1: without both code and namespace the fault is put down to the
  // receiver.
  if (code && codeNS) {
    if (codeElement(w, kSoap12NS, "Value", code, codeNS) != 1) return -1;
  } else if (textElement(w, kSoap12NS, "Value", BAD_CAST "SOAP-ENV:Receiver") != 1) {
    return -1;
  }
  if (!qbxXmlStaxWriterEndElement(w)) return -1;
  if (reason) {
    // Converted once and freed before the result is looked at, so a refusal by the writer does not
    // leak it. If the conversion yields null, reasonText writes an empty Text.
    xmlChar* text = qbxXmlCreateXmlString(reason);
    int r = reasonText(w, kSoap12NS, text);
    if (text) xmlFree(text);
    if (r != 1) return -1;
  }
  if (action && textElement(w, kSoap12NS, "Role", action) != 1) return -1;
  if (fault) {
    // Detail is qualified here, unlike the 1.1 detail, and comes last: SOAP 1.2 fixes the order
    // Code, Reason, Role, Detail.
    if (startNS(w, kSoap12NS, "Detail") != 1) return -1;
    writeFaultDetail(w, fault, detailNS);
    if (!qbxXmlStaxWriterEndElement(w)) return -1;
  }
  return ok(qbxXmlStaxWriterEndElement(w) && qbxXmlStaxWriterEndElement(w));
}

}  // namespace webservice
