// WS-MetadataExchange messages: parsing a GetMetadata body and writing the
// Metadata element of the response.
#include "webservice/WSMetadataExchange.h"

#include <libxml/xmlstring.h>

#include <algorithm>
#include <string>

#include "QbxXmlDomApi.h"

namespace webservice {

// Turns a GetMetadata request body into an input message and collects the sections of the answer,
// which serialize writes through a StAX writer. Parse moves tag by tag with ToTag and NextTag,
// checks each element with IsMexStart and takes its value with SimpleText, so each helper relies
// on where the previous one left the reader. On the output side the add methods fill the section
// list in answer order, and each section's kind decides how serialize writes it. Messages own
// their strings and documents and free them on destruction.
const xmlChar* const kWSMetadataExchangeNamespace = BAD_CAST "http://schemas.xmlsoap.org/ws/2004/09/mex";
const xmlChar* const kWSMetadataExchangeGetMetadataRequestAction =
    BAD_CAST "http://schemas.xmlsoap.org/ws/2004/09/mex/GetMetadata/Request";
const xmlChar* const kWSMetadataExchangeGetMetadataResponseAction =
    BAD_CAST "http://schemas.xmlsoap.org/ws/2004/09/mex/GetMetadata/Response";
const xmlChar* const kWSTransferGetAction = BAD_CAST "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get";
const xmlChar* const kWSTransferGetResponseAction =
    BAD_CAST "http://schemas.xmlsoap.org/ws/2004/09/transfer/GetResponse";

namespace {

enum StaxEvent : int { StartElement = 1, Text = 3, CData = 4, EntityRef = 5, Space = 13, Blank = 14, EndElement = 15 };

bool IsEmpty(QbxXmlStaxReader* r) {
  int16_t written = 0;
  return qbxXmlStaxReaderIsEmptyElement(r, &written) != 0;
}

// Skips to the next start or end tag from the current event (included).
int ToTag(QbxXmlStaxReader* r) {
  // Zero, a negative value or 18 also ends the loop, so callers must compare the result with the
  // tag they need.
  int e = qbxXmlStaxReaderGetEventType(r);
  while (e > 0 && e != 18 && e != StartElement && e != EndElement) e = qbxXmlStaxReaderNext(r);
  return e;
}

int NextTag(QbxXmlStaxReader* r) {
  // Stepping first matters: ToTag accepts the current event and would report the same tag again.
  qbxXmlStaxReaderNext(r);
  return ToTag(r);
}

bool IsMexStart(QbxXmlStaxReader* r, const char* localName) {
  const xmlChar* ns = qbxXmlStaxReaderGetNamespace(r);
  // Matching by namespace and local name accepts any prefix; an element without a namespace fails.
  return qbxXmlStaxReaderGetEventType(r) == StartElement && ns && xmlStrEqual(ns, kWSMetadataExchangeNamespace) &&
         xmlStrEqual(qbxXmlStaxReaderGetLocalName(r), BAD_CAST localName);
}

// The text of a simple element; false when it holds an element. The reader
// is left on the element's last event.
bool SimpleText(QbxXmlStaxReader* r, xmlChar*& out) {
  std::string text;
  if (!IsEmpty(r)) {
    for (;;) {
      int e = qbxXmlStaxReaderNext(r);
      if (e == EndElement) break;
      if (e == Text || e == CData || e == EntityRef || e == Space || e == Blank) {
        // Other event kinds are passed over, so text split around them is joined into one value.
        if (const xmlChar* t = qbxXmlStaxReaderGetText(r)) text += reinterpret_cast<const char*>(t);
      } else if (e == StartElement || e <= 0 || e == 18) {
        return false;
      }
    }
  }
  // An empty element yields an empty string, not null. The copy comes from libxml's allocator
  // because the message destructor frees it with xmlFree.
  out = xmlStrdup(BAD_CAST text.c_str());
  return out != nullptr;
}

}  // namespace

WSMetadataExchangeInputMessage::~WSMetadataExchangeInputMessage() {
  if (dialect) xmlFree(dialect);
  if (identifier) xmlFree(identifier);
}

// Returns null for a body that is not a well-formed GetMetadata; otherwise the caller owns the
// result and the reader stands on the tag after the request.
WSMetadataExchangeInputMessage* WSMetadataExchangeInputMessage::Parse(QbxXmlStaxReader* r) {
  if (!r) return nullptr;
  int e = ToTag(r);
  // An end tag here means the body has no element at all, which is a valid request and is marked
  // by the true flag.
  if (e == EndElement) return new WSMetadataExchangeInputMessage(true);
  if (!IsMexStart(r, "GetMetadata")) return nullptr;
  auto* m = new WSMetadataExchangeInputMessage(false);
  // An empty element is treated as a single event without an end tag, so one step leaves it.
  if (IsEmpty(r)) {
    NextTag(r);
    return m;
  }
  if (NextTag(r) == EndElement) {
    NextTag(r);
    return m;
  }
  // Dialect must come first and Identifier is optional: Identifier alone, or a third child, gives
  // null.
  bool ok = IsMexStart(r, "Dialect") && SimpleText(r, m->dialect);
  if (ok && NextTag(r) == StartElement) {
    ok = IsMexStart(r, "Identifier") && SimpleText(r, m->identifier) && NextTag(r) == EndElement;
  }
  ok = ok && qbxXmlStaxReaderGetEventType(r) == EndElement;
  if (!ok) {
    // Also frees a Dialect already read when Identifier fails.
    delete m;
    return nullptr;
  }
  NextTag(r);
  return m;
}

const xmlChar* WSMetadataExchangeOutputMessage::DialectNamespace(DialectType d) {
  switch (d) {
    case XMLSchema: return BAD_CAST "http://www.w3.org/2001/XMLSchema";
    case WSDL11: return BAD_CAST "http://schemas.xmlsoap.org/wsdl/";
    case WSPolicy: return BAD_CAST "http://www.w3.org/ns/ws-policy";
    case MetadataExchange: return kWSMetadataExchangeNamespace;
  }
  return nullptr;
}

bool WSMetadataExchangeOutputMessage::DialectOf(const xmlChar* ns, DialectType& d) {
  if (!ns) return false;
  auto blank = [](xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  int from = 0, to = xmlStrlen(ns);
  while (from < to && blank(ns[from])) from++;
  while (to > from && blank(ns[to - 1])) to--;
  // Comparing lengths first keeps a longer name from matching by its beginning. The 32-character
  // WSDL namespace with a space on each side gives from 1 and to 33, so 32 characters are
  // compared. On false, d is unchanged.
  for (DialectType each : {XMLSchema, WSDL11, WSPolicy, MetadataExchange}) {
    const xmlChar* name = DialectNamespace(each);
    if (xmlStrlen(name) == to - from && xmlStrncmp(name, ns + from, to - from) == 0) {
      d = each;
      return true;
    }
  }
  return false;
}

WSMetadataExchangeOutputMessage::~WSMetadataExchangeOutputMessage() {
  for (Section& s : sections) {
    if (s.identifier) xmlFree(s.identifier);
    if (s.document) qbxXmlDocRelease(s.document);
    if (s.location) xmlFree(s.location);
  }
}

void WSMetadataExchangeOutputMessage::add(const Section& s) {
  // Grows by at least 16 slots, from 16 to 32 for example.
  if (sections.size() == sections.capacity())
    sections.reserve(std::max(sections.capacity() + 16, sections.size() + 1));
  sections.push_back(s);
}

// Takes over doc, which the destructor releases; the identifier is copied.
void WSMetadataExchangeOutputMessage::addSpecificElement(DialectType d, const xmlChar* id, xmlDoc* doc) {
  add({d, id ? xmlStrdup(id) : nullptr, 2, doc, nullptr});
}

void WSMetadataExchangeOutputMessage::addLocation(DialectType d, const xmlChar* id, const xmlChar* location) {
  add({d, id ? xmlStrdup(id) : nullptr, 1, nullptr, location ? xmlStrdup(location) : nullptr});
}

void WSMetadataExchangeOutputMessage::addMetadataReference(DialectType d, const xmlChar* id, xmlDoc* doc) {
  add({d, id ? xmlStrdup(id) : nullptr, 0, doc, nullptr});
}

// Every section names its dialect, WS-Policy too. A metadata reference is
// an endpoint reference: the MetadataReference element carries the
// children of the section document's root (its Address and the rest).
int WSMetadataExchangeOutputMessage::serialize(QbxXmlStaxWriter* w) const {
  const xmlChar* mex = kWSMetadataExchangeNamespace;
  // Binds "mex" only when the namespace has no prefix yet.
  if (!qbxXmlStaxWriterHelperFindPrefix(w, mex)) qbxXmlStaxWriterSetPrefix(w, BAD_CAST "mex", mex);
  qbxXmlStaxWriterStartElementNS(w, mex, BAD_CAST "Metadata");
  for (const Section& s : sections) {
    qbxXmlStaxWriterStartElementNS(w, mex, BAD_CAST "MetadataSection");
    // Attributes must precede the section's content, since a start tag is closed once content
    // follows.
    if (const xmlChar* d = DialectNamespace(s.dialect)) qbxXmlStaxWriterAttribute(w, BAD_CAST "Dialect", d);
    if (s.identifier) qbxXmlStaxWriterAttribute(w, BAD_CAST "Identifier", s.identifier);
    xmlNode* root = s.document ? xmlDocGetRootElement(s.document) : nullptr;
    if (s.kind == 1) {
      qbxXmlStaxWriterStartElementNS(w, mex, BAD_CAST "Location");
      if (s.location) qbxXmlStaxWriterCharacters(w, s.location);
      qbxXmlStaxWriterEndElement(w);
    } else if (s.kind == 0) {
      qbxXmlStaxWriterStartElementNS(w, mex, BAD_CAST "MetadataReference");
      for (xmlNode* c = root ? root->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) qbxXmlStaxWriterHelperConvertFromDOM(w, c, nullptr, nullptr);
      qbxXmlStaxWriterEndElement(w);
    } else if (root) {
      // A section of the remaining kind embeds the whole document root; without a root it stays
      // empty.
      qbxXmlStaxWriterHelperConvertFromDOM(w, root, nullptr, nullptr);
    }
    qbxXmlStaxWriterEndElement(w);
  }
  qbxXmlStaxWriterEndElement(w);
  return 1;
}

}  // namespace webservice
