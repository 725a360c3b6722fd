// SOAP 1.1 and 1.2 envelopes and faults of the DOM road.
//
// Design. Every element of the envelope carries the prefix "SOAP-ENV" bound
// on the Envelope to the version's envelope namespace; a fault message is a
// fresh envelope whose Body holds one Fault, which becomes the message node.
// Fault codes are qualified-name texts: the prefixes they use ("wsa", "err")
// are declared on the Fault element so that the codes resolve for a peer.
// Nothing here throws: unusable input gives a null message.
#include "soap/WSSoapMessage.h"

#include <cstring>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "webservice/WSServerEngines.h"

namespace webservice {

namespace {

const xmlChar kSoap11NS[] = "http://schemas.xmlsoap.org/soap/envelope/";
const xmlChar kSoap12NS[] = "http://www.w3.org/2003/05/soap-envelope";
const xmlChar kSoap11EncodingNS[] = "http://schemas.xmlsoap.org/soap/encoding/";
const xmlChar kWsaNS[] = "http://www.w3.org/2005/08/addressing";
// Fault code texts below spell this prefix out literally, as in "SOAP-ENV:Server". Changing it
// here alone would leave those codes with an undeclared prefix.
const xmlChar kPrefix[] = "SOAP-ENV";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The comparison goes by namespace URI and local name, so a peer may use whatever prefix it likes.
// An element without a namespace never matches.
bool isNamed(const xmlNode* n, const char* local, const xmlChar* ns) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X(local)) && n->ns &&
         xmlStrEqual(n->ns->href, ns);
}

// One row per server error code: the SOAP 1.1 faultcode, the SOAP 1.2 Code
// Value and Subcode Value (null: none).
struct ServerFaultCodes {
  int error;
  const char* soap11;
  const char* soap12;
  const char* subcode;
};
// SOAP 1.2 limits the Code Value to its own fixed set, so a WS-Addressing code moves to the
// Subcode there, while SOAP 1.1 carries it directly as faultcode.
const ServerFaultCodes kServerFaultCodes[] = {
    {-22, "SOAP-ENV:MustUnderstand", "SOAP-ENV:MustUnderstand", nullptr},
    {-26, "wsa:InvalidAddressingHeader", "SOAP-ENV:Receiver", "wsa:InvalidAddressingHeader"},
    {-27, "wsa:AddressingHeaderRequired", "SOAP-ENV:Receiver", "wsa:AddressingHeaderRequired"},
    {-28, "wsa:ActionMismatch", "SOAP-ENV:Receiver", "wsa:ActionMismatch"},
};
const ServerFaultCodes kOtherServerError = {0, "SOAP-ENV:Server", "SOAP-ENV:Receiver", nullptr};

}  // namespace

// Gives null for a version other than the two; CreateVersionMismatchFault tests for that before it
// writes a qname.
const xmlChar* WSSoapMessage::EnvelopeNamespace(int version) {
  return version == SOAP11 ? kSoap11NS : version == SOAP12 ? kSoap12NS : nullptr;
}

WSSoapMessage::WSSoapMessage(WSVersion v) : WSMessage(), version(v) {}

WSSoapMessage::WSSoapMessage(WSVersion v, xmlDoc* document, bool owns) : WSMessage(document, owns), version(v) {}

bool WSSoapMessage::buildEnvelope() {
  document = qbxXmlNewDoc();
  if (!document) return false;
  envelope = xmlNewDocNode(document, nullptr, X("Envelope"), nullptr);
  if (!envelope) return false;
  xmlSetNs(envelope, xmlNewNs(envelope, EnvelopeNamespace(version), kPrefix));
  xmlDocSetRootElement(document, envelope);
  return true;
}

// Body and Header go before the Envelope's first child, so a Header added
// later precedes the Body.
static xmlNode* insertFirst(xmlNode* envelope, xmlNode* node) {
  return envelope->children ? xmlAddPrevSibling(envelope->children, node) : xmlAddChild(envelope, node);
}

void WSSoapMessage::buildBody() {
  body = insertFirst(envelope, xmlNewDocNode(document, envelope->ns, X("Body"), nullptr));
}

// Does nothing when a Header exists already, so a message never gets a second one this way.
void WSSoapMessage::addHeader() {
  if (header || !envelope) return;
  header = insertFirst(envelope, xmlNewDocNode(document, envelope->ns, X("Header"), nullptr));
}

// The result is an Envelope with an empty Body, no Header and no message node. The version is
// checked first because an unknown one has no envelope namespace to declare.
WSSoapMessage* WSSoapMessage::Create(WSVersion v) {
  if (v != SOAP11 && v != SOAP12) return nullptr;
  auto* m = new WSSoapMessage(v);
  if (!m->buildEnvelope()) {
    delete m;
    return nullptr;
  }
  m->buildBody();
  return m;
}

// The version must fit too: a SOAP 1.2 envelope parsed as SOAP11 fails here, and Parse then
// returns null.
bool WSSoapMessage::validateEnvelope() const {
  return isNamed(envelope, "Envelope", EnvelopeNamespace(version));
}

// Accepts exactly two shapes: Body alone, or Header followed by Body. It records both nodes in the
// members while it checks, so it needs a non-null envelope and members still null; a second run
// would take the recorded Body for a duplicate. Text and comments between the elements are
// skipped.
bool WSSoapMessage::validateHeaderAndBody() {
  const xmlChar* ns = EnvelopeNamespace(version);
  int count = 0;
  xmlNode *first = nullptr, *second = nullptr;
  for (xmlNode* n = envelope->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (xmlStrEqual(n->name, X("Body"))) {
      // A Body in a foreign namespace refuses the whole envelope instead of being passed over as
      // an unknown element.
      if (!isNamed(n, "Body", ns) || body) return false;
      body = n;
    } else if (xmlStrEqual(n->name, X("Header"))) {
      if (!isNamed(n, "Header", ns) || header || body) return false;
      header = n;
    }
    // Elements with other names are counted as well, which is what refuses them: Body plus one
    // extra element gives count 2 with first not equal to header. An empty Envelope ends with
    // count 0 and is refused too.
    if (count == 0) first = n;
    if (count == 1) second = n;
    count++;
  }
  if (count == 1) return first == body;
  if (count == 2) return first == header && second == body && header;
  return false;
}

WSSoapMessage* WSSoapMessage::Parse(WSVersion v, xmlDoc* document, bool owns) {
  if (!document) return nullptr;
  if (v != SOAP11 && v != SOAP12) {
    // A document handed over is released on every refusal, not only on a failed check.
    if (owns) qbxXmlDocRelease(document);
    return nullptr;
  }
  auto* m = new WSSoapMessage(v, document, owns);
  m->envelope = xmlDocGetRootElement(document);
  // The order matters: validateEnvelope also rejects a null root, which validateHeaderAndBody
  // would dereference.
  if (!m->validateEnvelope() || !m->validateHeaderAndBody()) {
    delete m;
    return nullptr;
  }
  // An empty Body is no parse failure: the message is returned with a null messageNode, so callers
  // have to test for it.
  m->messageNode = v == SOAP11 ? ExtractSOAP11Message(m->body) : ExtractSOAP12Message(m->body);
  return m;
}

// Picks the first child element that is not marked root="0". With A root="0" followed by B without
// the attribute, the answer is B; if A stands alone, it is null. Any value other than "0" or "1"
// ends the search with null, even if later elements would qualify.
xmlNode* WSSoapMessage::ExtractSOAP11Message(xmlNode* body) {
  if (!body) return nullptr;
  for (xmlNode* n = body->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    xmlChar* root = xmlGetNsProp(n, X("root"), kSoap11EncodingNS);
    if (!root) return n;
    bool one = xmlStrEqual(root, X("1")), zero = xmlStrEqual(root, X("0"));
    // xmlGetNsProp returns an allocated copy, so both comparisons are made before it is freed and
    // ahead of every return.
    xmlFree(root);
    if (one) return n;
    if (!zero) return nullptr;  // neither a root nor an independent element
  }
  return nullptr;
}

xmlNode* WSSoapMessage::ExtractSOAP12Message(xmlNode* body) {
  if (!body) return nullptr;
  for (xmlNode* n = body->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) return n;
  return nullptr;
}

// The match is exact, so anything but "1.1" or "1.2", null included, gives 0.
int WSSoapMessage::GetVersionFromSOAPName(const char* name) {
  if (!name) return 0;
  if (std::strcmp(name, "1.1") == 0) return SOAP11;
  if (std::strcmp(name, "1.2") == 0) return SOAP12;
  return 0;
}

// ---- Faults

xmlNode* WSSoapMessage::newChild(xmlNode* parent, const char* name, const xmlChar* text) {
  // SOAP 1.1 fault children are unqualified; everything else is in the envelope namespace.
  // (xmlNewTextChild would give an element without namespace the parent's.)
  bool unqualified = version == SOAP11 && parent != body && parent != envelope;
  xmlNode* child = xmlNewDocNode(document, unqualified ? nullptr : envelope->ns, X(name), nullptr);
  // xmlNodeAddContent takes raw text, so an ampersand or angle bracket in a fault message is
  // escaped on output. The content argument of xmlNewDocNode would expect text that is escaped
  // already.
  if (text) xmlNodeAddContent(child, text);
  return xmlAddChild(parent, child);
}

// Moves the node into the fault. Every refusal comes before the unlinking, so on false the node is
// still where it was and remains the caller's; on true it belongs to this message's tree. The
// message node must be a Fault of this version.
bool WSSoapMessage::addDetail(xmlNode* node) {
  if (!messageNode || !node || !isNamed(messageNode, "Fault", EnvelopeNamespace(version))) return false;
  xmlNode* detail;
  if (version == SOAP11)
    detail = xmlNewDocNode(document, nullptr, X("detail"), nullptr);
  else if (version == SOAP12)
    detail = xmlNewDocNode(document, envelope->ns, X("Detail"), nullptr);
  else
    return false;
  xmlUnlinkNode(node);
  // A node from another document is adopted before it is linked in, so that its document pointers
  // and namespace references no longer lean on the tree it came from.
  if (node->doc != document) xmlDOMWrapAdoptNode(nullptr, node->doc, node, document, detail, 0);
  xmlAddChild(detail, node);
  xmlAddChild(messageNode, detail);
  return true;
}

// Declares wsa on the Fault when a code text uses it.
static void declareWsa(xmlNode* fault, const xmlChar* code) {
  // The search for an existing declaration lets BuildFault call this for both code and subcode
  // without declaring the prefix twice.
  if (code && xmlStrncmp(code, X("wsa:"), 4) == 0 && !xmlSearchNs(fault->doc, fault, X("wsa")))
    xmlNewNs(fault, kWsaNS, X("wsa"));
}

// The one place where fault elements are laid out; the public factories differ in the codes and
// text they pass. The subcode is written only for SOAP 1.2, and a null actor leaves out faultactor
// or Role. The strings are copied into the tree, so the caller may release them afterwards.
WSSoapMessage* WSSoapMessage::BuildFault(WSVersion v, const xmlChar* code, const xmlChar* subcode,
                                         const xmlChar* text, const xmlChar* actor) {
  WSSoapMessage* m = Create(v);
  if (!m) return nullptr;
  xmlNode* fault = xmlNewChild(m->body, m->envelope->ns, X("Fault"), nullptr);
  m->messageNode = fault;
  declareWsa(fault, code);
  declareWsa(fault, subcode);
  if (v == SOAP11) {
    // CreateFault reaches the code through the first child, so faultcode here, and Code with its
    // Value below, must stay first.
    m->newChild(fault, "faultcode", code);
    m->newChild(fault, "faultstring", text);
    if (actor) m->newChild(fault, "faultactor", actor);
  } else {
    xmlNode* c = m->newChild(fault, "Code", nullptr);
    m->newChild(c, "Value", code);
    if (subcode) m->newChild(m->newChild(c, "Subcode", nullptr), "Value", subcode);
    xmlNode* reason = m->newChild(fault, "Reason", nullptr);
    xmlNodeSetLang(m->newChild(reason, "Text", text), X("en-US"));
    if (actor) m->newChild(fault, "Role", actor);
  }
  return m;
}

// Error -27 gives faultcode wsa:AddressingHeaderRequired in SOAP 1.1, but Value SOAP-ENV:Receiver
// with that code as Subcode in SOAP 1.2. A code outside the table keeps the initial row:
// SOAP-ENV:Server or SOAP-ENV:Receiver, without a Subcode.
WSSoapMessage* WSSoapMessage::CreateServerFault(WSVersion v, const WSError& error, const xmlChar* actor) {
  const ServerFaultCodes* row = &kOtherServerError;
  for (const auto& r : kServerFaultCodes)
    if (r.error == error._error) row = &r;
  // An error without a message still yields a fault, with empty text, whereas the overloads that
  // take a message return null for a null one.
  const xmlChar* text = error.message ? error.message : X("");
  return BuildFault(v, X(v == SOAP11 ? row->soap11 : row->soap12), v == SOAP12 ? X(row->subcode) : nullptr, text,
                    actor);
}

WSSoapMessage* WSSoapMessage::CreateServerFault(WSVersion v, const xmlChar* message, const xmlChar* actor) {
  if (!message) return nullptr;
  return BuildFault(v, X(v == SOAP11 ? kOtherServerError.soap11 : kOtherServerError.soap12), nullptr, message,
                    actor);
}

WSSoapMessage* WSSoapMessage::CreateServerFault(WSVersion v, const char* message, const xmlChar* actor) {
  if (!message) return nullptr;
  xmlChar* utf8 = qbxXmlCreateXmlString(message);
  WSSoapMessage* m = CreateServerFault(v, static_cast<const xmlChar*>(utf8), actor);
  if (utf8) qbxXmlReleaseXmlString(utf8);
  return m;
}

WSSoapMessage* WSSoapMessage::CreateVersionMismatchFault(WSVersion v, const xmlChar* actor, int supported) {
  WSSoapMessage* m = BuildFault(v, X("SOAP-ENV:VersionMismatch"), nullptr, X("Version Mismatch"), actor);
  if (!m || v != SOAP12 || supported == 3) return m;
  // Create has already placed the Body, and addHeader inserts the Header in front of it.
  m->addHeader();
  xmlNode* upgrade = xmlNewChild(m->header, m->envelope->ns, X("Upgrade"), nullptr);
  xmlNode* env = xmlNewChild(upgrade, m->envelope->ns, X("SupportedEnvelope"), nullptr);
  if (const xmlChar* ns = EnvelopeNamespace(supported)) {
    // The qname attribute holds a qualified name as text, so its prefix has to be declared on the
    // element for the peer to resolve it.
    xmlNewNs(env, ns, X("ns"));
    xmlSetProp(env, X("qname"), X("ns:Envelope"));
  }
  return m;
}

WSSoapMessage* WSSoapMessage::CreateFault(WSVersion v, const char* code, const char* codeNS, const char* description,
                                          const xmlChar* actor) {
  if (!code || !codeNS || !description || (v != SOAP11 && v != SOAP12)) return nullptr;
  xmlChar* text = qbxXmlCreateXmlString(description);
  xmlChar* local = qbxXmlCreateXmlString(code);
  xmlChar* ns = qbxXmlCreateXmlString(codeNS);
  WSSoapMessage* m = nullptr;
  // Built with an empty code at first, because the prefix for codeNS can be looked up only once
  // the tree exists. If one of the three strings could not be made, m stays null and the loop at
  // the end releases the others.
  if (text && local && ns) m = BuildFault(v, X(""), nullptr, text, actor);
  if (m) {
    xmlNode* fault = m->messageNode;
    // The element that holds the code text: faultcode, or Code/Value.
    xmlNode* holder = fault->children;
    if (v == SOAP12) holder = holder->children;
    // A prefix found for the namespace is reused; otherwise "err" is declared on the Fault, so a
    // code "Limit" becomes "err:Limit".
    const xmlChar* prefix = qbxXmlNodeLookupPrefix(holder, ns);
    if (!prefix) {
      xmlNewNs(fault, ns, X("err"));
      prefix = X("err");
    }
    // xmlStrcat reallocates its first argument, so it must work on a heap copy and not on the
    // literal or on a string of the tree.
    xmlChar* qname = xmlStrdup(prefix);
    qname = xmlStrcat(qname, X(":"));
    qname = xmlStrcat(qname, local);
    xmlNodeSetContent(holder, nullptr);
    xmlNodeAddContent(holder, qname);
    xmlFree(qname);
  }
  for (xmlChar* t : {text, local, ns})
    if (t) qbxXmlReleaseXmlString(t);
  return m;
}

}  // namespace webservice
