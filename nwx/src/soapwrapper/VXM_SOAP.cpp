// SOAP envelope model of the older RPC SOAP server: wrapper tree, envelope
// building and checking, entries, header attributes, faults, parameters.
#include "soapwrapper/VXM_SOAP.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CoreInterface.h"
#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLDeserializer.h"
#include "XMLExceptions.h"
#include "XMLImplementation.h"
#include "XMLSerializer.h"
#include "android_log.h"

namespace webservice {

namespace {

// Models a SOAP envelope as a tree of wrapper objects laid over the nodes of an XML document. The
// envelope wrapper owns the document, and the other wrappers only point at its nodes and register
// with a parent that deletes them. Style and version are fixed on the envelope and copied down as
// wrappers are made, so they must be set before the first child. The create methods add nodes and
// wrap them; the getFirst and getNext methods walk sibling elements and wrap the first that passes
// its verify function. Failures are thrown as pointers to exceptions.
const char kSoap11Env[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kSoap11Enc[] = "http://schemas.xmlsoap.org/soap/encoding/";
const char kSoap12Env[] = "http://www.w3.org/2003/05/soap-envelope";
const char kSoap12Enc[] = "http://www.w3.org/2003/05/soap-encoding";
const char kXsd[] = "http://www.w3.org/2001/XMLSchema";
const char kXsi[] = "http://www.w3.org/2001/XMLSchema-instance";
const char kNextActor[] = "http://schemas.xmlsoap.org/soap/actor/next";
const char kNextRole[] = "http://www.w3.org/2003/05/soap-envelope/role/next";
const char kEnvPrefix[] = "SOAP-ENV";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Null on either side counts as different, so callers can pass a missing name, namespace or
// attribute without a test of their own.
bool sameText(const xmlChar* a, const char* b) { return a && b && std::strcmp(C(a), b) == 0; }

// The UTF-8 form of a locale text; empty pointer when it does not convert.
struct Utf8 {
  // text is null both for a null input and for a failed conversion; a caller for whom null is
  // allowed must test its own argument too, as buildFault does for the actor.
  explicit Utf8(const char* locale) : text(locale ? qbxXmlCreateXmlString(locale) : nullptr) {}
  ~Utf8() { xmlFree(text); }
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;
  xmlChar* text;
};

// A UTF-8 text in the locale character set, into a 256-byte buffer of the
// caller; null when it does not fit or does not convert.
const char* toLocale(char (&buffer)[256], const xmlChar* text) {
  if (!text) return nullptr;
  return qbxXmlTranscodeXmlString(buffer, text, sizeof buffer) ? buffer : nullptr;
}

void logError(int line, const char* where, const char* message) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "QBX:WS:VXM_SOAP.cpp:%d", line);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s :", where);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s", message ? message : "");
  __android_log_print(ANDROID_LOG_ERROR, tag, "\n");
}

// A member handle of a RECORD, destroyed when it goes out of scope.
struct RecordMember {
  // One handle lives for one turn of a parameter loop, so it is destroyed also when the loop
  // returns early or an exception leaves it.
  RecordMember(const FieldInterface& record, int i) : v(record.createRecordMember(i)) {}
  ~RecordMember() { v.destroy(); }
  RecordMember(const RecordMember&) = delete;
  RecordMember& operator=(const RecordMember&) = delete;
  FieldInterface v;
};

bool isEnvelopeNamespace(const xmlChar* ns) { return sameText(ns, kSoap11Env) || sameText(ns, kSoap12Env); }

const xmlChar* nsOf(xmlNodePtr node) { return node && node->ns ? node->ns->href : nullptr; }

}  // namespace

// ---- Exceptions ----

VXM_SOAPException::VXM_SOAPException(int code, const char* message)
    : code_(code), message_(message ? strdup(message) : nullptr) {}

// Pairs with the strdup in the constructor, which is why free is used and not delete.
VXM_SOAPException::~VXM_SOAPException() { std::free(message_); }

// ---- Wrapper tree ----

VXM_SOAPObject::VXM_SOAPObject(VXM_SOAPObject* parent, xmlNodePtr element)
    : children_(static_cast<VXM_SOAPObject**>(std::calloc(16, sizeof(VXM_SOAPObject*)))),
      parent_(parent),
      element_(element) {
  if (!children_) throw new VXM_SOAPBuildingException(kVXMSoapError, "Out of memory");
  if (parent) {
    // Style and version are copied, not looked up later, so a change on the parent does not reach
    // wrappers that exist already.
    style_ = parent->style_;
    version_ = parent->version_;
    // From here on the parent deletes this object. A caller may also delete it earlier, because
    // the destructor takes it out of the parent's list.
    parent->addChild(this);
  }
}

VXM_SOAPObject::~VXM_SOAPObject() {
  if (parent_) parent_->removeChild(this);
  // Children forget their parent first so that they leave this list alone.
  for (int i = 0; i < count_; ++i) {
    // With a null parent the child's destructor skips removeChild, which would otherwise shift the
    // array and lower count_ while this loop runs over it.
    children_[i]->parent_ = nullptr;
    delete children_[i];
  }
  std::free(children_);
}

void VXM_SOAPObject::addChild(VXM_SOAPObject* child) {
  // The array grows in steps of 16: with a capacity of 16, the seventeenth child finds count_ at
  // 16 and makes room for 32.
  if (count_ == capacity_) {
    int room = capacity_ + 16;
    auto* grown = static_cast<VXM_SOAPObject**>(std::realloc(children_, sizeof(VXM_SOAPObject*) * room));
    if (!grown) throw new VXM_SOAPBuildingException(kVXMSoapError, "Out of memory");
    // Stored only after the null test, since a failed realloc leaves the old block in place and
    // children_ must go on pointing at it.
    children_ = grown;
    capacity_ = room;
  }
  children_[count_++] = child;
}

bool VXM_SOAPObject::removeChild(VXM_SOAPObject* child) {
  for (int i = 0; i < count_; ++i) {
    if (children_[i] != child) continue;
    // Closes the gap and keeps the order. With five children and i at 1, the three pointers behind
    // it move down one place and count_ becomes 4.
    std::memmove(children_ + i, children_ + i + 1, sizeof(VXM_SOAPObject*) * (count_ - i - 1));
    --count_;
    return true;
  }
  return false;
}

const xmlChar* VXM_SOAPObject::getLocalName() const { return element_ ? element_->name : nullptr; }
const xmlChar* VXM_SOAPObject::getNamespaceURI() const { return nsOf(element_); }

bool VXM_SOAPObject::isLocalName(const char* text) const {
  // The argument is in the locale character set while node names are UTF-8, so it is converted
  // first. A null text, a failed conversion or a wrapper without an element gives false.
  Utf8 u(text);
  return u.text && getLocalName() && xmlStrcmp(u.text, getLocalName()) == 0;
}

bool VXM_SOAPObject::isNamespaceURI(const char* text) const {
  Utf8 u(text);
  return u.text && getNamespaceURI() && xmlStrcmp(u.text, getNamespaceURI()) == 0;
}

// A version other than SOAP12 falls back to the 1.1 namespace.
const char* VXM_SOAPObject::envelopeNamespace() const { return version_ == SOAP12 ? kSoap12Env : kSoap11Env; }
const char* VXM_SOAPObject::encodingNamespace() const { return version_ == SOAP12 ? kSoap12Enc : kSoap11Enc; }

bool VXM_SOAPUtils::VerifyEnvelopeNamespace(xmlNodePtr element) { return isEnvelopeNamespace(nsOf(element)); }

// ---- Envelope ----

VXM_SOAPEnvelope::VXM_SOAPEnvelope(Style style, Version version) : VXM_SOAPObject(nullptr) {
  // Both fields must be set before buildEnvelope, which picks the namespace from version_ and
  // decides by style_ how much it declares.
  style_ = style;
  version_ = version;
  buildEnvelope();
}

VXM_SOAPEnvelope::VXM_SOAPEnvelope(Style style, xmlDocPtr document)
    : VXM_SOAPObject(nullptr, document ? qbxXmlDocGetRootElement(document) : nullptr), document_(document) {
  // The version is not a parameter here, since verifyEnvelope reads it from the root's namespace.
  // The document is taken over even when the check fails, so the caller must not release it. A
  // null document leaves element_ null and is reported as a missing envelope.
  style_ = style;
  try {
    verifyEnvelope();
  } catch (VXM_SOAPException*) {
    // The constructor fails, so no destructor runs: the document taken over
    // is released here.
    if (document_) qbxXmlDocRelease(document_);
    document_ = nullptr;
    throw;
  }
}

VXM_SOAPEnvelope::~VXM_SOAPEnvelope() {
  // The document goes before the child wrappers, which the base destructor deletes afterwards.
  // That order holds only while wrapper destructors do not touch element_.
  if (document_) qbxXmlDocRelease(document_);
}

void VXM_SOAPEnvelope::buildEnvelope() {
  document_ = qbxXmlNewDocNS(X(kEnvPrefix), X(envelopeNamespace()), X("Envelope"));
  if (!document_) throw new VXM_SOAPBuildingException(kVXMSoapError, "Envelope cannot be created");
  element_ = qbxXmlDocGetRootElement(document_);
  // DocStyle keeps the bare Envelope; the schema and encoding declarations below are added for the
  // other style only.
  if (style_ == DocStyle) return;
  qbxXmlDocDeclareNamespace(document_, element_, X("xsd"), X(kXsd));
  qbxXmlDocDeclareNamespace(document_, element_, X("xsi"), X(kXsi));
  qbxXmlDocDeclareNamespace(document_, element_, X("SOAP-ENC"), X(encodingNamespace()));
  qbxXmlNodeSetAttributeNS(element_, X(kEnvPrefix), X(envelopeNamespace()), X("encodingStyle"),
                           X(encodingNamespace()));
}

void VXM_SOAPEnvelope::verifyEnvelope() {
  // The local name is tested first and then the namespace, which also sets version_. Wrappers made
  // later copy that version, so this must run before any child is created.
  if (!element_ || !sameText(element_->name, "Envelope"))
    throw new VXM_SOAPParsingException(kVXMSoapError, "No SOAP envelope found");
  const xmlChar* ns = nsOf(element_);
  if (sameText(ns, kSoap11Env))
    version_ = SOAP11;
  else if (sameText(ns, kSoap12Env))
    version_ = SOAP12;
  else
    throw new VXM_SOAPParsingException(kVXMSoapError, "No SOAP namespace found");
}

VXM_SOAPHeader* VXM_SOAPEnvelope::createHeader() {
  xmlNodePtr header = qbxXmlNewDocElementNS(document_, X(kEnvPrefix), X(envelopeNamespace()), X("Header"));
  if (!header) throw new VXM_SOAPBuildingException(kVXMSoapError, "Header cannot be created");
  xmlNodePtr body = nullptr;
  // SOAP wants the Header in front of the Body, so an existing Body is looked up first. After
  // createBody and then createHeader the envelope holds Header, Body; without a Body the header is
  // simply appended.
  for (xmlNodePtr c = element_->children; c && !body; c = c->next)
    if (c->type == XML_ELEMENT_NODE && sameText(c->name, "Body")) body = c;
  if (body)
    qbxXmlNodeInsertBeforeChild(element_, header, body);
  else
    qbxXmlNodeAppendChild(element_, header);
  return new VXM_SOAPHeader(this, header);
}

VXM_SOAPBody* VXM_SOAPEnvelope::createBody() {
  xmlNodePtr body = qbxXmlNewDocElementNS(document_, X(kEnvPrefix), X(envelopeNamespace()), X("Body"));
  if (!body) throw new VXM_SOAPBuildingException(kVXMSoapError, "Body cannot be created");
  // Appends without looking for an existing Body, so a second call adds a second one. The returned
  // wrapper belongs to the envelope's child list.
  qbxXmlNodeAppendChild(element_, body);
  return new VXM_SOAPBody(this, body);
}

VXM_SOAPHeader* VXM_SOAPEnvelope::getFirstHeader() {
  // Each successful call makes a new wrapper for the same node, and it stays in the envelope's
  // list until it or the envelope is deleted. Null means that no Header was found.
  for (xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(element_); c; c = qbxXmlNodeHelperGetNextElement(c))
    if (VXM_SOAPHeader::verifyHeader(c)) return new VXM_SOAPHeader(this, c);
  return nullptr;
}

VXM_SOAPBody* VXM_SOAPEnvelope::getFirstBody() {
  for (xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(element_); c; c = qbxXmlNodeHelperGetNextElement(c))
    if (VXM_SOAPBody::verifyBody(c)) return new VXM_SOAPBody(this, c);
  return nullptr;
}

void VXM_SOAPEnvelope::createRPCSOAPFault(FaultCode code, const char* string, const char* actor, Version) {
  // The last parameter is unnamed and has no effect: the fault takes its version from the envelope
  // through the body wrapper.
  VXM_SOAPBody* body = createBody();
  try {
    // Only the wrapper is deleted. The Fault element stays in the document, and so does the Body
    // element when its wrapper is deleted below.
    delete body->createFault(code, string, actor);
  } catch (VXM_SOAPException*) {
    delete body;
    throw;
  }
  delete body;
}

// ---- Header and Body ----

VXM_SOAPFault* VXM_SOAPContent::createFault(FaultCode code, const char* string, const char* actor) {
  return new VXM_SOAPFault(code, string, actor, this);
}

VXM_SOAPEntry* VXM_SOAPContent::getFirstEntry() {
  // Entries can be walked only outside DocStyle; type_ picks the message here and the kind of
  // wrapper below. A Fault element is passed over by verifyEntry, so getFirstFault is the way to
  // reach it.
  if (style_ == DocStyle)
    throw new VXM_WSStyleException(kVXMSoapError,
                                   type_ == HeaderContent ? "No method allowed in DocStyle" : "DocStyle not supported");
  for (xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(element_); c; c = qbxXmlNodeHelperGetNextElement(c)) {
    if (!VXM_SOAPEntry::verifyEntry(c)) continue;
    if (type_ == HeaderContent) return new VXM_SOAPHeaderEntry(this, c);
    return new VXM_SOAPBodyEntry(this, c);
  }
  return nullptr;
}

VXM_SOAPFault* VXM_SOAPContent::getFirstFault() {
  if (style_ == DocStyle) throw new VXM_WSStyleException(kVXMSoapError, "No fault allowed in DocStyle");
  for (xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(element_); c; c = qbxXmlNodeHelperGetNextElement(c))
    if (VXM_SOAPFault::verifyFault(c)) return new VXM_SOAPFault(this, c);
  return nullptr;
}

VXM_SOAPEntry* VXM_SOAPHeader::createEntry(const char* ns, const char* name) {
  // The wrapper is made without an element and is in the parent's list before buildEntry runs. If
  // that throws, deleting the wrapper also takes it off the list.
  auto* entry = new VXM_SOAPHeaderEntry(this, nullptr);
  try {
    entry->buildEntry(ns, name);
  } catch (VXM_SOAPException*) {
    delete entry;
    throw;
  }
  return entry;
}

VXM_SOAPEntry* VXM_SOAPBody::createEntry(const char* ns, const char* name) {
  // Works in the same order as the header's createEntry, so a failed build leaves no wrapper
  // behind in the body's list.
  auto* entry = new VXM_SOAPBodyEntry(this, nullptr);
  try {
    entry->buildEntry(ns, name);
  } catch (VXM_SOAPException*) {
    delete entry;
    throw;
  }
  return entry;
}

VXM_SOAPHeader* VXM_SOAPHeader::getNextHeader() {
  // The new wrapper is a sibling, not a child: it registers with parent_, the envelope, so it
  // outlives a deletion of this one.
  for (xmlNodePtr c = qbxXmlNodeHelperGetNextElement(element_); c; c = qbxXmlNodeHelperGetNextElement(c))
    if (verifyHeader(c)) return new VXM_SOAPHeader(parent_, c);
  return nullptr;
}

VXM_SOAPBody* VXM_SOAPBody::getNextBody() {
  for (xmlNodePtr c = qbxXmlNodeHelperGetNextElement(element_); c; c = qbxXmlNodeHelperGetNextElement(c))
    if (verifyBody(c)) return new VXM_SOAPBody(parent_, c);
  return nullptr;
}

bool VXM_SOAPHeader::verifyHeader(xmlNodePtr node) {
  // VerifyEnvelopeNamespace accepts the 1.1 and the 1.2 namespace alike; version_ of the envelope
  // is not compared.
  return node && sameText(node->name, "Header") && VXM_SOAPUtils::VerifyEnvelopeNamespace(node);
}

bool VXM_SOAPBody::verifyBody(xmlNodePtr node) {
  return node && sameText(node->name, "Body") && VXM_SOAPUtils::VerifyEnvelopeNamespace(node);
}

// ---- Entries ----

void VXM_SOAPEntry::buildEntry(const char* ns, const char* name) {
  // Tested apart from the conversion because Utf8 gives null for a null input too, and the two
  // cases carry different messages.
  if (!ns) throw new VXM_SOAPBuildingException(kVXMSoapError, "Entry contains no namespace");
  Utf8 uns(ns), uname(name);
  if (!uns.text || !uname.text || !*uname.text)
    throw new VXM_SOAPBuildingException(kVXMSoapError, "Entry name or namespace cannot be converted");
  xmlDocPtr doc = parent_ ? parent_->getDocument() : nullptr;
  if (!doc) throw new VXM_SOAPBuildingException(kVXMSoapError, "Entry has no document");
  // The number comes from the document, so an alias of 3 gives the prefix vxm3 for this entry's
  // namespace.
  std::string prefix = "vxm" + std::to_string(qbxXmlDocGetNextAlias(doc));
  element_ = qbxXmlNewDocElementNS(doc, X(prefix.c_str()), uns.text, uname.text);
  if (!element_) throw new VXM_SOAPBuildingException(kVXMSoapError, "Entry cannot be created");
  // element_ is already set here, and the node is linked below the parent's element, so the
  // document owns it and deleting the wrapper does not remove it.
  qbxXmlNodeAppendChild(parent_->getElement(), element_);
}

bool VXM_SOAPEntry::verifyEntry(xmlNodePtr node) {
  // Faults have their own wrapper and never count as entries.
  if (VXM_SOAPFault::verifyFault(node)) return false;
  // SOAP encoding marks elements that are not serialisation roots with root="0", and such elements
  // are skipped. A missing attribute or the value 1 makes an entry; other values do not. The 1.2
  // attribute is read only when the 1.1 one is absent.
  const xmlChar* root = qbxXmlNodeGetAttributeNS(node, X(kSoap11Enc), X("root"));
  if (!root) root = qbxXmlNodeGetAttributeNS(node, X(kSoap12Enc), X("root"));
  return !root || sameText(root, "1");
}

const char* VXM_SOAPEntry::getEntryName() const {
  // One buffer serves all entries: the next call on any entry overwrites the text, so a caller
  // that keeps it must copy it. A name that does not fit gives null.
  static char buffer[256];
  return toLocale(buffer, getLocalName());
}

int VXM_SOAPEntry::getNbParameters() const { return element_ ? qbxXmlNodeHelperGetChildElementCount(element_) : 0; }

// getNextEntry relies on this to wrap the following sibling in the same kind of entry as the
// current one.
bool VXM_SOAPEntry::isHeaderEntry() const { return dynamic_cast<const VXM_SOAPHeaderEntry*>(this) != nullptr; }

VXM_SOAPEntry* VXM_SOAPEntry::getNextEntry() {
  if (style_ == DocStyle) throw new VXM_WSStyleException(kVXMSoapError, "DocStyle not supported");
  for (xmlNodePtr c = qbxXmlNodeHelperGetNextElement(element_); c; c = qbxXmlNodeHelperGetNextElement(c)) {
    if (!verifyEntry(c)) continue;
    if (isHeaderEntry()) return new VXM_SOAPHeaderEntry(parent_, c);
    return new VXM_SOAPBodyEntry(parent_, c);
  }
  return nullptr;
}

bool VXM_SOAPEntry::serializeParameters(const FieldInterface& record, FieldTypeCompatibilityHelper* compatibility,
                                        const char* ns) {
  try {
    XMLSerializer* s = XMLImplementation::GetInstance()->getXMLSerializer(Encoded, kSoap11Env, compatibility);
    // A null record means that there are no parameters, which counts as success. The serializer is
    // fetched before this test, so its exceptions can come even then.
    if (record == FieldInterface::Null) return true;
    FieldTypeInterface type = record.getTypeInterface();
    MemberInterface members = type.getMemberInterface();
    for (int i = 0, n = type.getDimension(); i < n; ++i) {
      RecordMember member(record, i);
      // Members are written in record order under their own names. The first failure ends the
      // loop, and elements written for earlier members are not taken back.
      if (!s->deprecatedSerialize(element_, ns, members.getName(i), member.v)) return false;
    }
    return true;
  } catch (XMLException* e) {
    logError(__LINE__, "VXM_SOAPEntry::serializeParameters", e->getMessage());
    // The new exception keeps the code and message, and it is built before e is deleted because it
    // reads both from e.
    auto* r = new VXM_SOAPBuildingException(e->getCode(), e->getMessage());
    delete e;
    throw r;
  }
}

bool VXM_SOAPEntry::deserializeParameters(const FieldInterface& record, FieldTypeCompatibilityHelper* compatibility,
                                          const char* ns, bool firstByPosition) {
  try {
    XMLDeserializer* d = XMLImplementation::GetInstance()->getXMLDeserializer(Encoded, compatibility);
    if (record == FieldInterface::Null) return true;
    FieldTypeInterface type = record.getTypeInterface();
    MemberInterface members = type.getMemberInterface();
    for (int i = 0, n = type.getDimension(); i < n; ++i) {
      RecordMember member(record, i);
      // Only the first member can be matched by position. With three members and firstByPosition
      // true, the flag passed is true, false, false.
      if (!d->deprecatedDeserialize(element_, ns, members.getName(i), member.v, firstByPosition && i == 0))
        return false;
    }
    return true;
  } catch (XMLException* e) {
    logError(__LINE__, "VXM_SOAPEntry::deserializeParameters", e->getMessage());
    // Reading reports a parsing exception where writing reports a building one, so callers can
    // tell the direction by type.
    auto* r = new VXM_SOAPParsingException(e->getCode(), e->getMessage());
    delete e;
    throw r;
  }
}

// ---- Header entries ----

void VXM_SOAPHeaderEntry::setMustUnderstand(bool flag) {
  // The two versions spell the flag differently: true gives "true" in SOAP 1.2 and "1" in 1.1.
  const char* value = version_ == SOAP12 ? (flag ? "true" : "false") : (flag ? "1" : "0");
  qbxXmlNodeSetAttributeNS(element_, X(kEnvPrefix), X(envelopeNamespace()), X("mustUnderstand"), X(value));
}

bool VXM_SOAPHeaderEntry::hasMustUnderstand() const {
  // A missing attribute means false. The two accepted words are those setMustUnderstand writes for
  // the same version, and any other text throws.
  const xmlChar* v = qbxXmlNodeGetAttributeNS(element_, X(envelopeNamespace()), X("mustUnderstand"));
  if (!v) return false;
  const char* no = version_ == SOAP12 ? "false" : "0";
  const char* yes = version_ == SOAP12 ? "true" : "1";
  if (sameText(v, no)) return false;
  if (sameText(v, yes)) return true;
  throw new VXM_SOAPParsingException(kVXMSoapError, "Bad value for the 'mustUnderstand' attribute");
}

void VXM_SOAPHeaderEntry::setActor(const char* uri) {
  Utf8 u(uri);
  // A null uri ends here as well, because Utf8 holds null for it; there is no call that removes
  // the actor.
  if (!u.text) throw new VXM_SOAPBuildingException(kVXMSoapError, "Actor cannot be converted");
  qbxXmlNodeSetAttributeNS(element_, X(kEnvPrefix), X(envelopeNamespace()),
                           X(version_ == SOAP12 ? "role" : "actor"), u.text);
}

void VXM_SOAPHeaderEntry::setNextActor() {
  // SOAP 1.2 renamed the actor attribute to role and gave the next node another URI, so name and
  // value must switch together.
  qbxXmlNodeSetAttributeNS(element_, X(kEnvPrefix), X(envelopeNamespace()),
                           X(version_ == SOAP12 ? "role" : "actor"), X(version_ == SOAP12 ? kNextRole : kNextActor));
}

const xmlChar* VXM_SOAPHeaderEntry::getActor() const {
  // The result is the attribute's own UTF-8 text and not a locale string, and null when the
  // attribute is absent; hasNextActor turns that null into false.
  return qbxXmlNodeGetAttributeNS(element_, X(envelopeNamespace()), X(version_ == SOAP12 ? "role" : "actor"));
}

bool VXM_SOAPHeaderEntry::hasNextActor() const {
  return sameText(getActor(), version_ == SOAP12 ? kNextRole : kNextActor);
}

// ---- Faults ----

const char* VXM_SOAPFault::CodeText(FaultCode code, Version version) {
  // The returned text holds a qualified name, so its prefix must stay equal to kEnvPrefix, which
  // buildFault puts on the Fault element.
  bool v12 = version == SOAP12;
  switch (code) {
    case ServerFault: return v12 ? "SOAP-ENV:Receiver" : "SOAP-ENV:Server";
    case ClientFault: return v12 ? "SOAP-ENV:Sender" : "SOAP-ENV:Client";
    case VersionMismatchFault: return "SOAP-ENV:VersionMismatch";
    case MustUnderstandFault: return "SOAP-ENV:MustUnderstand";
  }
  // Reached for a value outside the enum; the fault then gets a faultcode element without text.
  return "";
}

VXM_SOAPFault::VXM_SOAPFault(FaultCode code, const char* string, const char* actor, VXM_SOAPObject* parent)
    : VXM_SOAPEntry(parent, nullptr) {
  try {
    // Building inside the constructor means that a finished fault wrapper has its element already,
    // unlike an entry, which gets it from buildEntry.
    buildFault(code, string, actor);
  } catch (VXM_SOAPException*) {
    // Leave the parent's list before the exception leaves the constructor.
    if (parent_) parent_->removeChild(this);
    parent_ = nullptr;
    throw;
  }
}

void VXM_SOAPFault::buildFault(FaultCode code, const char* string, const char* actor) {
  // parent_ is used without a test, so a fault built this way needs a parent that belongs to a
  // document.
  xmlDocPtr doc = parent_->getDocument();
  // A null string is replaced by an empty text, while a null actor stays null. The test below
  // therefore counts a null actor text as a failure only when an actor was given.
  Utf8 ustring(string ? string : ""), uactor(actor);
  if (!ustring.text || (actor && !uactor.text))
    throw new VXM_SOAPBuildingException(kVXMSoapError, "Fault text cannot be converted");
  element_ = qbxXmlNewDocElementNS(doc, X(kEnvPrefix), X(envelopeNamespace()), X("Fault"));
  if (!element_) throw new VXM_SOAPBuildingException(kVXMSoapError, "Fault cannot be created");
  qbxXmlNodeAppendChild(parent_->getElement(), element_);
  auto child = [&](const char* name, const xmlChar* text) {
    xmlNodePtr e = qbxXmlNewDocElement(doc, X(name));
    qbxXmlNodeAppendChild(element_, e);
    // A null or empty text leaves the element without a text node; the reader faultChildText then
    // returns null for it.
    if (text && *text) qbxXmlNodeAppendChild(e, qbxXmlNewDocText(doc, text));
  };
  child("faultcode", X(CodeText(code, version_)));
  child("faultstring", ustring.text);
  // The faultactor element is left out when no actor was given, whereas faultcode and faultstring
  // are written for every fault.
  if (actor) child("faultactor", uactor.text);
}

bool VXM_SOAPFault::verifyFault(xmlNodePtr node) {
  return node && sameText(node->name, "Fault") && VXM_SOAPUtils::VerifyEnvelopeNamespace(node);
}

VXM_SOAPEntry* VXM_SOAPFault::getNextEntry() {
  // Replaces the entry walk: siblings that are not faults are passed over, and the style is not
  // tested here, only in getFirstFault.
  for (xmlNodePtr c = qbxXmlNodeHelperGetNextElement(element_); c; c = qbxXmlNodeHelperGetNextElement(c))
    if (verifyFault(c)) return new VXM_SOAPFault(parent_, c);
  return nullptr;
}

namespace {
// The text child of the first child element of the fault with that local name.
const xmlChar* faultChildText(xmlNodePtr fault, const char* name) {
  for (xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(fault); c; c = qbxXmlNodeHelperGetNextElement(c)) {
    // Only the local name is compared, so the child matches with or without a namespace.
    if (!sameText(c->name, name)) continue;
    xmlNodePtr t = c->children;
    // The first match decides, and only its first node is looked at. An empty element or one that
    // starts with something other than text gives null, even if a later child has the same name.
    return t && t->type == XML_TEXT_NODE ? t->content : nullptr;
  }
  return nullptr;
}
}  // namespace

const char* VXM_SOAPFault::getCode() const {
  // getCode, getString and getActor each have their own buffer, so their results can be held side
  // by side. A second call of the same getter, on any fault, overwrites the earlier text.
  static char buffer[256];
  return toLocale(buffer, faultChildText(element_, "faultcode"));
}

const char* VXM_SOAPFault::getString() const {
  static char buffer[256];
  // A fault string whose locale form does not fit the 256 bytes comes back as null, not shortened,
  // so null does not prove that the element is missing.
  return toLocale(buffer, faultChildText(element_, "faultstring"));
}

const char* VXM_SOAPFault::getActor() const {
  static char buffer[256];
  // Null is the normal result for a fault that buildFault made without an actor.
  return toLocale(buffer, faultChildText(element_, "faultactor"));
}

}  // namespace webservice
