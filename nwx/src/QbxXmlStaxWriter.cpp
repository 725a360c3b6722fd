// The StAX writer.
//
// Design. One event per call; every event first closes a start tag left
// open by the previous one, so attributes and namespace declarations can be
// added until the next event. The same calls write text (to a libxml2
// output buffer) or build nodes (under `current`, or at document level when
// it is none). Namespaces live in a stack of scopes, one list of bindings
// per open element: a binding is a libxml2 namespace record whose private
// word holds where it was declared (0 not yet, a depth, or -1 inherited from
// the target node's ancestors). A binding is written once and counts as in
// force until its scope closes, unless an inner declaration of the same
// prefix (or of the default namespace) rebinds it, in which case it is
// declared again where it is next used; an element without namespace inside
// a default namespace undeclares the default. Declarations given as
// "xmlns" attributes become bindings too, so no start tag carries one twice.
// The first error is kept and blocks every event until the writer is closed
// or aimed again.
//
// Output safety: names are checked against the XML name productions, and
// comment, CDATA and processing-instruction text that cannot be written as
// well-formed XML is refused with the writer's own codes (28-31); CDATA text
// holding "]]>" is split over two sections so it keeps its content. A DTD
// text is parsed (without loading anything) before it is written or added.
#include "QbxXmlStaxWriter.h"

#include <libxml/parser.h>
#include <libxml/xmlIO.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "QbxXmlBuilder.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "QbxXmlOutputGuard.h"
#include "QbxXmlTree.h"
#include "myLog.h"

namespace {

struct StaxName {
  const xmlChar* local;
  const xmlChar* prefix;
};

}  // namespace

struct QbxXmlStaxWriter {
  xmlOutputBufferPtr output;
  xmlDocPtr targetDocument;
  xmlNodePtr current;
  xmlNsPtr* scopes;
  StaxName* names;
  StaxName* attributes;
  uint32_t attributeCount;
  uint32_t attributeCapacity;
  uint32_t depth;
  uint32_t scopeCapacity;
  int32_t state;
  xmlDictPtr dictionary;
  int32_t error;
  int32_t lastStartDepth;
  uint8_t flags;
  bool callerOutput;  // the output's callbacks are the caller's (detached on release)
  QbxXmlOutputGuard* guard;  // around the caller's callbacks, owned
};

namespace {

const char* const kErrorTexts[] = {nullptr,
                                   "Unknown error",
                                   "Namespace can only be declared on Start Element nodes",
                                   "Writer is not started",
                                   "Only one DTD allowed",
                                   "DTD only allowed in Document nodes",
                                   "PI target is missing",
                                   "Comment only allowed in Document or Element nodes",
                                   "PI only allowed in Document or Element nodes",
                                   "CData only allowed in Document or Element nodes",
                                   "Characters only allowed in Element nodes",
                                   "Entity Reference only allowed in Document or Element nodes",
                                   "Element only allowed in Document or Element nodes",
                                   "Only one Document node allowed",
                                   "End element node only allowed in Document or Element nodes",
                                   "End without matching open Element",
                                   "End without matching open Document",
                                   "Attribute name is mandatory",
                                   "Attribute only allowed on opened Element nodes",
                                   "Writer already started",
                                   "Unable to start Stax Writer",
                                   "Default namespace already exist",
                                   "Namespace declaration not found",
                                   "Attribute already exist",
                                   "Invalid attribute value",
                                   "Failed to close stream",
                                   "Underlying write error",
                                   "DTD is malformed",
                                   "Invalid XML Comment content",
                                   "Invalid XML CDataSection content",
                                   "Invalid XML Processing Instruction content",
                                   "Invalid XML name"};
constexpr int kErrorCount = static_cast<int>(sizeof kErrorTexts / sizeof kErrorTexts[0]);
static_assert(kErrorCount == QBX_STAXW_BAD_NAME + 1, "one text per error code");

enum : int32_t { kIdle = 0, kOutputSet = 1, kDocLevel = 2, kStartTag = 3, kContent = 4 };
enum : uint8_t {
  kFlagDtd = 0x01,
  kFlagRoot = 0x02,
  kFlagPlainStart = 0x04,
  kFlagCharacters = 0x08,
  kFlagPretty = 0x10,
  kFlagSmart = 0x20
};
constexpr uint32_t kGrowth = 32;
constexpr intptr_t kInherited = -1;
constexpr const char* kSource = "src/QbxXmlStaxWriter";
constexpr const char* kDtdMarker = "qbxStaxDtdEnd";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Preconditions: a missing argument is a programming error of the caller.
#define STAX_REQUIRE(arg) ((arg) ? (void)0 : msgInternalError(kSource, __LINE__, "%s", #arg "!=NULL"))

int fail(QbxXmlStaxWriter* w, int code) {
  if (!w->error) w->error = code;
  return 0;
}

bool textMode(const QbxXmlStaxWriter* w) { return w->output != nullptr; }
bool pretty(const QbxXmlStaxWriter* w) { return w->flags & kFlagPretty; }
bool isXmlNs(const xmlChar* uri) { return xmlStrEqual(uri, XML_XML_NAMESPACE); }

intptr_t markOf(xmlNsPtr b) { return reinterpret_cast<intptr_t>(b->_private); }
void setMark(xmlNsPtr b, intptr_t m) { b->_private = reinterpret_cast<void*>(m); }

// ---- Strings of the stacks (interned when the writer has a dictionary)

const xmlChar* keep(QbxXmlStaxWriter* w, const xmlChar* s) {
  if (!s) return nullptr;
  return w->dictionary ? xmlDictLookup(w->dictionary, s, -1) : xmlStrdup(s);
}
void drop(QbxXmlStaxWriter* w, const xmlChar* s) {
  if (s && !w->dictionary) xmlFree(const_cast<xmlChar*>(s));
}

void clearAttributes(QbxXmlStaxWriter* w) {
  for (uint32_t i = 0; i < w->attributeCount; i++) {
    drop(w, w->attributes[i].local);
    drop(w, w->attributes[i].prefix);
  }
  w->attributeCount = 0;
}

// ---- Output

int put(QbxXmlStaxWriter* w, const char* s, int len = -1) {
  if (!s) return 1;
  if (len < 0) len = static_cast<int>(std::strlen(s));
  if (len == 0) return 1;
  int r = xmlOutputBufferWrite(w->output, len, s);
  if (w->guard) w->guard->rethrow();
  return r < 0 ? fail(w, 26) : 1;
}
int put(QbxXmlStaxWriter* w, const xmlChar* s) { return put(w, C(s)); }

typedef int (*EscapeFn)(unsigned char*, int*, const unsigned char*, int*);

// Writes text through an escape routine; the text was checked before, so a
// failure here is one of the output.
int putEscaped(QbxXmlStaxWriter* w, const xmlChar* text, EscapeFn fn, int escapeError) {
  if (!text) return 1;
  int remaining = xmlStrlen(text);
  unsigned char area[4096];
  while (remaining > 0) {
    int inLen = remaining, outLen = static_cast<int>(sizeof area);
    if (fn(area, &outLen, text, &inLen) < 0 || inLen <= 0) return fail(w, escapeError);
    if (outLen > 0 && !put(w, reinterpret_cast<const char*>(area), outLen)) return 0;
    text += inLen;
    remaining -= inLen;
  }
  return 1;
}

xmlCharEncodingHandlerPtr converterFor(const char* name) {
  if (!name) return nullptr;
  xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(name);
  if (h && !xmlStrcasecmp(X(h->name), X("UTF-8"))) {
    xmlCharEncCloseFunc(h);
    return nullptr;
  }
  return h;
}

bool isUtf8Name(const char* name) {
  if (!name) return false;
  xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(name);
  if (!h) return false;
  bool utf8 = !xmlStrcasecmp(X(h->name), X("UTF-8"));
  xmlCharEncCloseFunc(h);
  return utf8;
}

// ---- DOM output

xmlNodePtr parentOf(xmlNodePtr n) {
  xmlNodePtr p = n ? n->parent : nullptr;
  return (p && p->type != XML_DOCUMENT_NODE && p->type != XML_HTML_DOCUMENT_NODE) ? p : nullptr;
}

// Adds a new node under `current`, or at document level.
int append(QbxXmlStaxWriter* w, xmlNodePtr n) {
  if (!n) return fail(w, 1);
  xmlNodePtr placed = w->current ? qbxXmlNodeAppendChild(w->current, n) : qbxXmlDocAppendNode(w->targetDocument, n);
  if (!placed) {
    xmlFreeNode(n);
    return fail(w, 1);
  }
  return 1;
}

// Pretty-print whitespace. Whitespace at document level is not kept in the
// tree (a document holds no text nodes).
int whitespace(QbxXmlStaxWriter* w, const char* text) {
  if (textMode(w)) return put(w, text);
  if (!w->current || !*text) return 1;
  return append(w, qbxXmlNewDocText(w->targetDocument, X(text)));
}

int indent(QbxXmlStaxWriter* w, uint32_t levels) {
  if (!pretty(w) || levels == 0) return 1;
  std::string spaces(2 * static_cast<size_t>(levels), ' ');
  return whitespace(w, spaces.c_str());
}

int newline(QbxXmlStaxWriter* w) { return pretty(w) ? whitespace(w, "\n") : 1; }

// ---- Namespace scopes

bool growScopes(QbxXmlStaxWriter* w) {
  if (w->depth + 1 < w->scopeCapacity) return true;
  uint32_t n = w->scopeCapacity + kGrowth;
  auto* s = static_cast<xmlNsPtr*>(std::realloc(w->scopes, n * sizeof(xmlNsPtr)));
  if (!s) return false;
  w->scopes = s;
  auto* names = static_cast<StaxName*>(std::realloc(w->names, n * sizeof(StaxName)));
  if (!names) return false;
  w->names = names;
  for (uint32_t i = w->scopeCapacity; i < n; i++) {
    w->scopes[i] = nullptr;
    w->names[i] = StaxName{nullptr, nullptr};
  }
  w->scopeCapacity = n;
  return true;
}

bool pushScope(QbxXmlStaxWriter* w, const xmlChar* local, const xmlChar* prefix) {
  if (!growScopes(w)) return false;
  w->depth++;
  w->scopes[w->depth] = nullptr;
  w->names[w->depth] = StaxName{keep(w, local), keep(w, prefix)};
  return true;
}

void popScope(QbxXmlStaxWriter* w) {
  if (w->depth == 0) return;
  uint32_t d = w->depth;
  xmlFreeNsList(w->scopes[d]);
  w->scopes[d] = nullptr;
  drop(w, w->names[d].local);
  drop(w, w->names[d].prefix);
  w->names[d] = StaxName{nullptr, nullptr};
  // Declarations written at this depth end with it: written again when next used.
  for (uint32_t i = 0; i < d; i++)
    for (xmlNsPtr b = w->scopes[i]; b; b = b->next)
      if (markOf(b) == static_cast<intptr_t>(d)) setMark(b, 0);
  w->depth--;
}

// Inserts a binding into a scope list: an unprefixed binding stays first,
// and a second one is refused.
bool insertBinding(xmlNsPtr* list, xmlNsPtr b) {
  xmlNsPtr head = *list;
  if (head && !head->prefix) {
    if (!b->prefix) return false;
    b->next = head->next;
    head->next = b;
    return true;
  }
  b->next = head;
  *list = b;
  return true;
}

uint32_t bindingScope(const QbxXmlStaxWriter* w) {
  uint32_t d = w->depth;
  if (d > 0 && !w->names[d].local) d--;
  return d;
}

// Adds a binding for the following elements. A scope whose default binding
// is not in force for them (never written, or written only on an empty
// element still open) takes the new default URI instead of refusing it, so
// siblings can use different default namespaces.
xmlNsPtr addBinding(QbxXmlStaxWriter* w, const xmlChar* prefix, const xmlChar* uri) {
  if (!uri || isXmlNs(uri)) return nullptr;
  uint32_t d = bindingScope(w);
  xmlNsPtr* list = &w->scopes[d];
  if (!prefix && *list && !(*list)->prefix) {
    xmlNsPtr head = *list;
    intptr_t mark = markOf(head);
    if (mark != 0 && mark <= static_cast<intptr_t>(d)) return nullptr;
    setMark(head, 0);
    xmlChar* copy = xmlStrdup(uri);
    if (!copy) return nullptr;
    xmlFree(const_cast<xmlChar*>(head->href));
    head->href = copy;
    return head;
  }
  xmlNsPtr b = xmlNewNs(nullptr, uri, prefix);
  if (!b) return nullptr;
  b->_private = nullptr;
  if (!insertBinding(list, b)) {
    xmlFreeNs(b);
    return nullptr;
  }
  return b;
}

xmlNsPtr lookupByURI(QbxXmlStaxWriter* w, const xmlChar* uri, bool prefixed) {
  if (isXmlNs(uri)) return xml;
  for (int64_t d = w->depth; d >= 0; d--)
    for (xmlNsPtr b = w->scopes[d]; b; b = b->next)
      if (xmlStrEqual(b->href, uri) && (!prefixed || b->prefix)) return b;
  return nullptr;
}

xmlNsPtr lookupByPrefixURI(QbxXmlStaxWriter* w, const xmlChar* prefix, const xmlChar* uri) {
  for (int64_t d = w->depth; d >= 0; d--) {
    if (!prefix) {
      xmlNsPtr b = w->scopes[d];
      if (b && !b->prefix && xmlStrEqual(b->href, uri)) return b;
      continue;
    }
    for (xmlNsPtr b = w->scopes[d]; b; b = b->next)
      if (xmlStrEqual(b->prefix, prefix) && xmlStrEqual(b->href, uri)) return b;
  }
  return nullptr;
}

bool written(const QbxXmlStaxWriter* w, intptr_t mark) {
  return mark == kInherited || (mark > 0 && mark <= static_cast<intptr_t>(w->depth));
}

// The written binding of the same prefix, with another URI, that is the
// innermost one deeper than `mark` (none: nullptr).
xmlNsPtr rebinding(QbxXmlStaxWriter* w, xmlNsPtr b, intptr_t mark) {
  xmlNsPtr found = nullptr;
  intptr_t best = mark;
  for (uint32_t d = 0; d <= w->depth; d++)
    for (xmlNsPtr x = w->scopes[d]; x; x = x->next) {
      intptr_t m = markOf(x);
      if (x == b || !written(w, m) || m <= best) continue;
      if (xmlStrEqual(x->prefix, b->prefix) && !xmlStrEqual(x->href, b->href)) {
        found = x;
        best = m;
      }
    }
  return found;
}

bool inForce(QbxXmlStaxWriter* w, xmlNsPtr b) {
  intptr_t m = markOf(b);
  return written(w, m) && !rebinding(w, b, m);
}

// Declares a binding on the open start tag unless it is in force: 1 done,
// 0 on an output error (code set), -1 when this start tag already binds the
// prefix to another URI.
int declare(QbxXmlStaxWriter* w, xmlNsPtr b) {
  if (b == xml || markOf(b) == kInherited || inForce(w, b)) return 1;
  xmlNsPtr other = rebinding(w, b, 0);
  if (other && markOf(other) == static_cast<intptr_t>(w->depth)) return -1;
  setMark(b, static_cast<intptr_t>(w->depth));
  if (!textMode(w)) {
    qbxXmlDocDeclareNamespace(w->targetDocument, w->current, b->prefix, b->href);
    return 1;
  }
  if (!put(w, " xmlns")) return 0;
  if (b->prefix && (!put(w, ":") || !put(w, b->prefix))) return 0;
  if (!put(w, "=\"") || !putEscaped(w, b->href, _qbxXmlOuputWriterEscapeAttr, 24)) return 0;
  return put(w, "\"");
}

// The default namespace in force at this point (none: nullptr).
xmlNsPtr defaultInForce(QbxXmlStaxWriter* w) {
  xmlNsPtr found = nullptr;
  intptr_t best = 0;
  for (uint32_t d = 0; d <= w->depth; d++)
    for (xmlNsPtr x = w->scopes[d]; x; x = x->next) {
      intptr_t m = markOf(x);
      if (x->prefix || !written(w, m)) continue;
      if (!found || m > best) {
        found = x;
        best = m;
      }
    }
  return found;
}

// Namespace URIs and attribute values: UTF-8 XML characters.
bool validText(const xmlChar* s) { return !s || qbxXmlValidateXMLString(s); }

// Prefix of a binding: an NCName; "xmlns" never, "xml" only for its own namespace.
bool validPrefix(const xmlChar* prefix, const xmlChar* uri) {
  if (!prefix) return true;
  if (!qbxXmlValidateNCName(prefix) || xmlStrEqual(prefix, X("xmlns"))) return false;
  return !xmlStrEqual(prefix, X("xml")) || isXmlNs(uri);
}

// ---- Closing the open start tag

int closeStartTag(QbxXmlStaxWriter* w, bool contentFollows) {
  if (w->state != kStartTag) return 1;
  const StaxName& n = w->names[w->depth];
  if (n.local) {
    if (textMode(w) && !put(w, ">")) return 0;
  } else {
    if (textMode(w) && !put(w, "/>")) return 0;
    if (!textMode(w)) w->current = parentOf(w->current);
    popScope(w);
  }
  clearAttributes(w);
  w->state = w->depth > 0 ? kContent : kDocLevel;
  if (!contentFollows && !newline(w)) return 0;
  return 1;
}

// ---- DTD

// Parses "<!DOCTYPE text>" as the prolog of a small document, without
// loading any external subset or entity, under the parser front's bound on
// entity references (nested parameter entities would keep it running). The
// result holds exactly the declaration and the marker element, or nothing.
xmlDocPtr parseDoctype(const xmlChar* text) {
  std::string s = "<!DOCTYPE ";
  s += C(text);
  s += ">\n<";
  s += kDtdMarker;
  s += "/>";
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return nullptr;
  _qbxXmlLibGuardEntities(ctxt->sax);
  void* saved = _qbxXmlLibRefuseExternalEntities(nullptr);
  xmlDocPtr d = xmlCtxtReadMemory(ctxt, s.data(), static_cast<int>(s.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  _qbxXmlLibRestoreExternalEntities(saved);
  xmlFreeParserCtxt(ctxt);
  if (!d) return nullptr;
  xmlNodePtr dtd = reinterpret_cast<xmlNodePtr>(d->intSubset);
  xmlNodePtr root = dtd ? dtd->next : nullptr;
  bool ok = dtd && d->children == dtd && root && root->type == XML_ELEMENT_NODE && !root->next &&
            xmlStrEqual(root->name, X(kDtdMarker)) && !root->children && !root->properties && !root->nsDef;
  if (!ok) {
    xmlFreeDoc(d);
    return nullptr;
  }
  return d;
}

// ---- Start tags

int startElement(QbxXmlStaxWriter* w, const xmlChar* uri, const xmlChar* local, bool ns, bool empty) {
  if (w->error) return 0;
  if (!closeStartTag(w, false)) return 0;
  if (w->state == kDocLevel) {
    if (w->flags & kFlagRoot) return 0;
    w->flags |= kFlagRoot;
  } else if (w->state != kContent) {
    return fail(w, w->state == kIdle ? 3 : 12);
  }
  if (!ns && w->depth == 0 && (w->flags & kFlagPlainStart)) return fail(w, 12);
  if (!(ns ? qbxXmlValidateNCName(local) : qbxXmlValidateName(local))) return fail(w, QBX_STAXW_BAD_NAME);
  xmlNsPtr b = nullptr;
  if (ns) {
    b = lookupByURI(w, uri, false);
    if (!b) return fail(w, 22);
  }
  const xmlChar* prefix = b ? b->prefix : nullptr;
  if (!indent(w, w->depth)) return 0;
  if (textMode(w)) {
    if (!put(w, "<")) return 0;
    if (prefix && (!put(w, prefix) || !put(w, ":"))) return 0;
    if (!put(w, local)) return 0;
  } else {
    xmlNodePtr el = b ? qbxXmlNewDocElementNS(w->targetDocument, prefix, b->href, local)
                      : qbxXmlNewDocElement(w->targetDocument, local);
    if (!append(w, el)) return 0;
    w->current = el;
  }
  if (!(empty ? pushScope(w, nullptr, nullptr) : pushScope(w, local, prefix))) return fail(w, 1);
  w->state = kStartTag;
  clearAttributes(w);
  w->lastStartDepth = empty ? 0 : static_cast<int32_t>(w->depth);
  w->flags &= static_cast<uint8_t>(~kFlagCharacters);
  if (!ns) w->flags |= kFlagPlainStart;
  if (b) {
    int r = declare(w, b);
    if (r < 0) return fail(w, 22);
    return r;
  }
  // An element without namespace inside a default namespace undeclares it,
  // so that it is read back without namespace.
  if (textMode(w)) {
    xmlNsPtr d = defaultInForce(w);
    if (d && d->href && *d->href) {
      xmlNsPtr undeclared = xmlNewNs(nullptr, X(""), nullptr);
      if (!undeclared) return fail(w, 1);
      setMark(undeclared, static_cast<intptr_t>(w->depth));
      insertBinding(&w->scopes[w->depth], undeclared);
      return put(w, " xmlns=\"\"");
    }
  }
  return 1;
}

// Whether a written attribute has the same qualified name; a plain
// attribute's name may hold a prefix itself.
bool sameName(const StaxName& a, const xmlChar* local, const xmlChar* prefix) {
  if (a.prefix && prefix) return xmlStrEqual(a.prefix, prefix) && xmlStrEqual(a.local, local);
  if (a.prefix) return xmlStrQEqual(a.prefix, a.local, local);
  return xmlStrQEqual(prefix, local, a.local);
}

int attribute(QbxXmlStaxWriter* w, const xmlChar* uri, const xmlChar* name, const xmlChar* value, bool ns) {
  if (w->error) return 0;
  if (w->state == kIdle) return fail(w, 3);
  if (w->state == kStartTag && !name) return fail(w, 17);
  if (w->state != kStartTag) return fail(w, 18);
  if (uri && !*uri) uri = nullptr;
  if (!uri) ns = false;
  if (!(ns ? qbxXmlValidateNCName(name) : qbxXmlValidateName(name))) return fail(w, QBX_STAXW_BAD_NAME);
  if (!validText(value)) return fail(w, 24);
  if (!value) value = xml_str_empty;
  // A namespace declaration given as an attribute goes through the bindings:
  // written once per tag, and known to the lookups that follow.
  if (!ns && !xmlStrncmp(name, X("xmlns"), 5) && (name[5] == 0 || name[5] == ':'))
    return name[5] ? qbxXmlStaxWriterDeclareNamespace(w, name + 6, value)
                   : qbxXmlStaxWriterDeclareDefaultNamespace(w, value);
  xmlNsPtr b = nullptr;
  if (ns) {
    b = lookupByURI(w, uri, true);
    if (!b) return fail(w, 22);
    int r = declare(w, b);
    if (r < 0) return fail(w, 22);
    if (!r) return 0;
  }
  const xmlChar* prefix = b ? b->prefix : nullptr;
  if (!textMode(w)) {
    int ok = b ? qbxXmlNodeSetAttributeNS(w->current, prefix, b->href, name, value)
               : qbxXmlNodeSetAttribute(w->current, name, value);
    return ok ? 1 : fail(w, 24);
  }
  for (uint32_t i = 0; i < w->attributeCount; i++)
    if (sameName(w->attributes[i], name, prefix)) return fail(w, 23);
  if (w->attributeCount == w->attributeCapacity) {
    uint32_t n = w->attributeCapacity + kGrowth;
    auto* a = static_cast<StaxName*>(std::realloc(w->attributes, n * sizeof(StaxName)));
    if (!a) return fail(w, 1);
    w->attributes = a;
    w->attributeCapacity = n;
  }
  w->attributes[w->attributeCount++] = StaxName{keep(w, name), keep(w, prefix)};
  if (!put(w, " ")) return 0;
  if (prefix && (!put(w, prefix) || !put(w, ":"))) return 0;
  if (!put(w, name) || !put(w, "=\"") || !putEscaped(w, value, _qbxXmlOuputWriterEscapeAttr, 24)) return 0;
  return put(w, "\"");
}

// Comment text: XML characters, no "--", not ending in "-".
bool commentOk(const xmlChar* text) {
  if (!text) return true;
  if (!qbxXmlValidateXMLString(text) || std::strstr(C(text), "--")) return false;
  size_t n = std::strlen(C(text));
  return n == 0 || text[n - 1] != '-';
}

bool piTargetOk(const xmlChar* target) {
  return qbxXmlValidateNCName(target) && xmlStrcasecmp(target, X("xml")) != 0;
}

// Closes the open start tag and checks the state of an event allowed in
// element content (and at document level when `docLevel`).
int enterContent(QbxXmlStaxWriter* w, bool contentFollows, bool docLevel, int wrongState) {
  if (w->error) return 0;
  if (!closeStartTag(w, contentFollows)) return 0;
  if (w->state == kIdle) return fail(w, 3);
  if (w->state == kContent || (docLevel && w->state == kDocLevel)) return 1;
  return fail(w, wrongState);
}

int replay(QbxXmlStaxWriter* w, xmlNodePtr n, QbxXmlStaxConvertCallback callback, void* data, bool top);

int replayChildren(QbxXmlStaxWriter* w, xmlNodePtr parent) {
  for (xmlNodePtr c = parent->children; c; c = c->next)
    if (!replay(w, c, nullptr, nullptr, false)) return 0;
  return 1;
}

int bindFor(QbxXmlStaxWriter* w, xmlNsPtr ns) {
  if (!ns || !ns->href) return 1;
  return ns->prefix ? qbxXmlStaxWriterSetPrefix(w, ns->prefix, ns->href) : qbxXmlStaxWriterSetDefaultNamespace(w, ns->href);
}

int replay(QbxXmlStaxWriter* w, xmlNodePtr n, QbxXmlStaxConvertCallback callback, void* data, bool top) {
  switch (n->type) {
    case XML_ELEMENT_NODE: {
      bool children = n->children != nullptr;
      int r;
      if (n->ns && n->ns->href) {
        if (!bindFor(w, n->ns)) return 0;
        r = children ? qbxXmlStaxWriterStartElementNS(w, n->ns->href, n->name)
                     : qbxXmlStaxWriterEmptyElementNS(w, n->ns->href, n->name);
      } else {
        r = children ? qbxXmlStaxWriterStartElement(w, n->name) : qbxXmlStaxWriterEmptyElement(w, n->name);
      }
      if (!r) return 0;
      for (xmlNsPtr d = n->nsDef; d; d = d->next) {
        r = d->prefix ? qbxXmlStaxWriterDeclareNamespace(w, d->prefix, d->href ? d->href : xml_str_empty)
                      : qbxXmlStaxWriterDeclareDefaultNamespace(w, d->href ? d->href : xml_str_empty);
        if (!r) return 0;
      }
      for (xmlAttrPtr a = n->properties; a; a = a->next)
        if (!replay(w, reinterpret_cast<xmlNodePtr>(a), nullptr, nullptr, false)) return 0;
      if (top && callback && !callback(w, data)) return 0;
      if (!children) return 1;
      return replayChildren(w, n) && qbxXmlStaxWriterEndElement(w);
    }
    case XML_ATTRIBUTE_NODE: {
      const xmlChar* value = n->children && n->children->content ? n->children->content : xml_str_empty;
      if (!n->ns || !n->ns->href) return qbxXmlStaxWriterAttribute(w, n->name, value);
      if (!isXmlNs(n->ns->href) && !bindFor(w, n->ns)) return 0;
      return qbxXmlStaxWriterAttributeNS(w, n->ns->href, n->name, value);
    }
    case XML_TEXT_NODE:
      return qbxXmlStaxWriterCharacters(w, n->content);
    case XML_CDATA_SECTION_NODE:
      return qbxXmlStaxWriterCData(w, n->content);
    case XML_ENTITY_REF_NODE:
      return qbxXmlStaxWriterEntityRef(w, n->name);
    case XML_PI_NODE:
      return qbxXmlStaxWriterProcessingInstruction(w, n->name, n->content);
    case XML_COMMENT_NODE:
      return qbxXmlStaxWriterComment(w, n->content);
    case XML_DOCUMENT_NODE: {
      auto* doc = reinterpret_cast<xmlDocPtr>(n);
      if (!qbxXmlStaxWriterStartDocument(w, C(doc->encoding), C(doc->version), qbxXmlDocGetStandalone(doc))) return 0;
      return replayChildren(w, n) && qbxXmlStaxWriterEndDocument(w);
    }
    default:
      return 0;
  }
}

// Aiming the writer: the error is reset, and the writer must be idle with
// no output or target left from an ended document.
int aim(QbxXmlStaxWriter* w) {
  w->error = 0;
  if (w->state != kIdle || w->output || w->targetDocument) return fail(w, 19);
  return 1;
}

void closeDown(QbxXmlStaxWriter* w) {
  while (w->depth > 0) popScope(w);
  clearAttributes(w);
  xmlFreeNsList(w->scopes[0]);
  w->scopes[0] = nullptr;
  w->targetDocument = nullptr;
  w->current = nullptr;
  w->flags &= static_cast<uint8_t>(~(kFlagDtd | kFlagRoot | kFlagPlainStart | kFlagCharacters));
  w->state = kIdle;
  w->lastStartDepth = 0;
}

}  // namespace

extern "C" {

// ---- Life cycle and targets

QbxXmlStaxWriter* qbxXmlStaxWriterCreate(int useDictionary) {
  auto* w = static_cast<QbxXmlStaxWriter*>(std::calloc(1, sizeof(QbxXmlStaxWriter)));
  if (!w) return nullptr;
  w->scopeCapacity = kGrowth;
  w->attributeCapacity = kGrowth;
  w->scopes = static_cast<xmlNsPtr*>(std::calloc(kGrowth, sizeof(xmlNsPtr)));
  w->names = static_cast<StaxName*>(std::calloc(kGrowth, sizeof(StaxName)));
  w->attributes = static_cast<StaxName*>(std::calloc(kGrowth, sizeof(StaxName)));
  if (useDictionary) w->dictionary = xmlDictCreate();
  if (!w->scopes || !w->names || !w->attributes || (useDictionary && !w->dictionary)) {
    qbxXmlStaxWriterRelease(&w);
    return nullptr;
  }
  return w;
}

int qbxXmlStaxWriterToURL(QbxXmlStaxWriter* w, const char* url, const char* encoding) {
  if (!w) return 0;
  if (!aim(w)) return 0;
  if (!url) return fail(w, 20);
  xmlCharEncodingHandlerPtr conv = converterFor(encoding);
  w->output = xmlOutputBufferCreateFilename(url, conv, 0);
  if (!w->output) {
    if (conv) xmlCharEncCloseFunc(conv);
    return fail(w, 20);
  }
  w->callerOutput = false;
  w->state = kOutputSet;
  return 1;
}

int qbxXmlStaxWriterToStream(QbxXmlStaxWriter* w, void* context, const char* encoding, QbxXmlStaxOutWrite write,
                             QbxXmlStaxOutClose close) {
  if (!w) return 0;
  if (!aim(w)) return 0;
  if (!write) return fail(w, 20);
  xmlCharEncodingHandlerPtr conv = converterFor(encoding);
  delete w->guard;
  w->guard = new (std::nothrow) QbxXmlOutputGuard{write, close, context, nullptr};
  w->output = w->guard ? xmlOutputBufferCreateIO(QbxXmlOutputGuard::Write, QbxXmlOutputGuard::Close, w->guard, conv)
                       : nullptr;
  if (!w->output) {
    if (conv) xmlCharEncCloseFunc(conv);
    return fail(w, 20);
  }
  w->callerOutput = true;
  w->state = kOutputSet;
  return 1;
}

int qbxXmlStaxWriterToDocument(QbxXmlStaxWriter* w, xmlDocPtr doc) {
  if (!w) return 0;
  if (!aim(w)) return 0;
  if (!doc || qbxXmlDocGetFirstNode(doc)) return fail(w, 20);
  w->targetDocument = doc;
  w->current = nullptr;
  w->state = kOutputSet;
  return 1;
}

int qbxXmlStaxWriterToNode(QbxXmlStaxWriter* w, xmlNodePtr node) {
  if (!w) return 0;
  if (!aim(w)) return 0;
  if (!node || !node->doc || (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_FRAG_NODE))
    return fail(w, 20);
  w->targetDocument = node->doc;
  w->current = node;
  // The declarations in force at the node are inherited, never written: the
  // innermost declaration of each prefix wins.
  for (xmlNodePtr e = node; e && e->type == XML_ELEMENT_NODE; e = e->parent)
    for (xmlNsPtr d = e->nsDef; d; d = d->next) {
      if (!d->prefix || !d->href) continue;
      bool taken = false;
      for (xmlNsPtr b = w->scopes[0]; b; b = b->next)
        if (xmlStrEqual(b->prefix, d->prefix)) taken = true;
      if (taken) continue;
      xmlNsPtr b = xmlNewNs(nullptr, d->href, d->prefix);
      if (!b) return fail(w, 1);
      setMark(b, kInherited);
      insertBinding(&w->scopes[0], b);
    }
  w->state = kOutputSet;
  return 1;
}

int qbxXmlStaxWriterClose(QbxXmlStaxWriter* w) {
  if (!w) return 0;
  int result = 1;
  closeDown(w);
  w->error = 0;
  if (w->output) {
    int r = xmlOutputBufferClose(w->output);
    w->output = nullptr;
    if (w->guard) {
      QbxXmlOutputGuard* guard = w->guard;
      w->guard = nullptr;
      std::exception_ptr failure = guard->failure;
      delete guard;
      if (failure) std::rethrow_exception(failure);
    }
    if (r == -2) {
      w->error = 25;
      result = -2;
    } else if (r < 0) {
      w->error = 25;
      result = 0;
    }
  }
  if (w->dictionary) {
    xmlDictFree(w->dictionary);
    w->dictionary = xmlDictCreate();
  }
  return result;
}

int qbxXmlStaxWriterIsStarted(QbxXmlStaxWriter* w) {
  return w && (w->state != kIdle || w->output || w->targetDocument) ? 1 : 0;
}

void qbxXmlStaxWriterRelease(QbxXmlStaxWriter** handle) {
  if (!handle || !*handle) return;
  QbxXmlStaxWriter* w = *handle;
  if (w->output) {
    // Nothing more reaches a caller's callbacks; a file is still flushed and closed.
    if (w->callerOutput) {
      w->output->writecallback = nullptr;
      w->output->closecallback = nullptr;
    }
    xmlOutputBufferClose(w->output);
    w->output = nullptr;
  }
  delete w->guard;  // a held exception is dropped with the writer
  w->guard = nullptr;
  if (w->scopes) closeDown(w);
  if (w->dictionary) xmlDictFree(w->dictionary);
  std::free(w->scopes);
  std::free(w->names);
  std::free(w->attributes);
  std::free(w);
  *handle = nullptr;
}

static int setFlag(QbxXmlStaxWriter* w, uint8_t bit, int on) {
  if (!w) return 0;
  int previous = (w->flags & bit) ? 1 : 0;
  if (on)
    w->flags |= bit;
  else
    w->flags &= static_cast<uint8_t>(~bit);
  return previous;
}

int qbxXmlStaxWriterSetPrettyPrint(QbxXmlStaxWriter* w, int on) { return setFlag(w, kFlagPretty, on); }
int qbxXmlStaxWriterSetSmartEndingElements(QbxXmlStaxWriter* w, int on) { return setFlag(w, kFlagSmart, on); }
int qbxXmlStaxWriterGetErrorCode(QbxXmlStaxWriter* w) { return w ? w->error : 0; }

const char* qbxXmlStaxWriterGetErrorDescription(QbxXmlStaxWriter* w) {
  if (!w || w->error <= 0) return nullptr;
  return w->error < kErrorCount ? kErrorTexts[w->error] : kErrorTexts[1];
}

// ---- Namespaces

int qbxXmlStaxWriterSetPrefix(QbxXmlStaxWriter* w, const xmlChar* prefix, const xmlChar* uri) {
  STAX_REQUIRE(prefix);
  STAX_REQUIRE(uri);
  if (!w || w->error) return 0;
  if (!validPrefix(prefix, uri)) return fail(w, QBX_STAXW_BAD_NAME);
  if (isXmlNs(uri)) return 1;
  if (!*uri || !validText(uri)) return fail(w, 24);
  if (lookupByPrefixURI(w, prefix, uri)) return 1;
  return addBinding(w, prefix, uri) ? 1 : fail(w, 1);
}

int qbxXmlStaxWriterSetDefaultNamespace(QbxXmlStaxWriter* w, const xmlChar* uri) {
  STAX_REQUIRE(uri);
  if (!w || w->error) return 0;
  if (isXmlNs(uri)) return 1;
  if (!validText(uri)) return fail(w, 24);
  for (uint32_t d = 0; d <= w->depth; d++) {
    xmlNsPtr b = w->scopes[d];
    if (b && !b->prefix && xmlStrEqual(b->href, uri)) return 1;
  }
  return addBinding(w, nullptr, uri) ? 1 : 0;
}

int qbxXmlStaxWriterDeclareNamespace(QbxXmlStaxWriter* w, const xmlChar* prefix, const xmlChar* uri) {
  STAX_REQUIRE(prefix);
  STAX_REQUIRE(uri);
  if (!w || w->error) return 0;
  if (w->state != kStartTag) return fail(w, w->state == kIdle ? 3 : 2);
  if (!validPrefix(prefix, uri)) return fail(w, QBX_STAXW_BAD_NAME);
  if (isXmlNs(uri)) return 1;
  if (!*uri || !validText(uri)) return fail(w, 24);
  xmlNsPtr b = lookupByPrefixURI(w, prefix, uri);
  if (!b) b = addBinding(w, prefix, uri);
  if (!b) return fail(w, 1);
  int r = declare(w, b);
  return r < 0 ? fail(w, 22) : r;
}

int qbxXmlStaxWriterDeclareDefaultNamespace(QbxXmlStaxWriter* w, const xmlChar* uri) {
  STAX_REQUIRE(uri);
  if (!w || w->error) return 0;
  if (w->state != kStartTag) return fail(w, w->state == kIdle ? 3 : 2);
  if (isXmlNs(uri)) return 1;
  if (!validText(uri)) return fail(w, 24);
  xmlNsPtr b = lookupByPrefixURI(w, nullptr, uri);
  if (!b) b = addBinding(w, nullptr, uri);
  if (!b) return fail(w, 21);
  int r = declare(w, b);
  return r < 0 ? fail(w, 21) : r;
}

const xmlChar* qbxXmlStaxWriterHelperFindPrefix(QbxXmlStaxWriter* w, const xmlChar* uri) {
  if (!w || !uri) return nullptr;
  if (isXmlNs(uri)) return xml_str_xml;
  xmlNsPtr b = lookupByURI(w, uri, true);
  return b ? b->prefix : nullptr;
}

const xmlChar* qbxXmlStaxWriterHelperFindNamespace(QbxXmlStaxWriter* w, const xmlChar* prefix) {
  if (!w || !prefix) return nullptr;
  if (xmlStrEqual(prefix, xml_str_xml)) return XML_XML_NAMESPACE;
  for (int64_t d = w->depth; d >= 0; d--)
    for (xmlNsPtr b = w->scopes[d]; b; b = b->next)
      if (xmlStrEqual(b->prefix, prefix)) return b->href;
  return nullptr;
}

int qbxXmlStaxWriterHelperIsNamespaceDeclared(QbxXmlStaxWriter* w, const xmlChar* uri) {
  if (!w || !uri) return 0;
  if (isXmlNs(uri)) return 1;
  for (uint32_t d = 0; d <= w->depth; d++)
    for (xmlNsPtr b = w->scopes[d]; b; b = b->next)
      if (b->prefix && xmlStrEqual(b->href, uri) && written(w, markOf(b))) return 1;
  return 0;
}

// ---- Events

int qbxXmlStaxWriterStartDocument(QbxXmlStaxWriter* w, const char* encoding, const char* version, int standalone) {
  if (!w || w->error) return 0;
  if (w->state != kOutputSet) return fail(w, w->state == kIdle ? 3 : 13);
  // The declaration's values are written between quotes: they must be what
  // the XML declaration allows (VersionNum, EncName).
  if (version && (std::strncmp(version, "1.", 2) != 0 || !version[2] ||
                  std::strspn(version + 2, "0123456789") != std::strlen(version + 2)))
    return fail(w, 20);
  if (encoding && (!std::isalpha(static_cast<unsigned char>(encoding[0])) ||
                   std::strspn(encoding, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") !=
                       std::strlen(encoding)))
    return fail(w, 20);
  if (!textMode(w)) {
    if (!w->current) {
      qbxXmlDocSetVersion(w->targetDocument, X(version ? version : "1.0"));
      if (encoding) qbxXmlDocSetEncoding(w->targetDocument, X(encoding));
      if (standalone == 0 || standalone == 1) qbxXmlDocSetStandalone(w->targetDocument, standalone);
    }
    w->state = kDocLevel;
    return 1;
  }
  if (encoding && !w->output->encoder) {
    // Nothing is written before the declaration, so the output can be made
    // again over the same callbacks with the named converter.
    if (xmlCharEncodingHandlerPtr conv = converterFor(encoding)) {
      xmlOutputBufferPtr old = w->output;
      xmlOutputBufferPtr again = xmlOutputBufferCreateIO(old->writecallback, old->closecallback, old->context, conv);
      if (!again) {
        xmlCharEncCloseFunc(conv);
        return fail(w, 20);
      }
      old->writecallback = nullptr;
      old->closecallback = nullptr;
      old->context = nullptr;
      xmlOutputBufferClose(old);
      w->output = again;
    }
  }
  // The declared encoding is the one the bytes are in.
  std::string declared;
  if (w->output->encoder) {
    xmlCharEncodingHandlerPtr named = encoding ? xmlFindCharEncodingHandler(encoding) : nullptr;
    bool same = named && !xmlStrcasecmp(X(named->name), X(w->output->encoder->name));
    if (named) xmlCharEncCloseFunc(named);
    declared = same ? encoding : w->output->encoder->name;
  } else if (encoding) {
    declared = isUtf8Name(encoding) ? encoding : "UTF-8";
  }
  if (!put(w, "<?xml version=\"") || !put(w, version ? version : "1.0") || !put(w, "\"")) return 0;
  if (!declared.empty() && (!put(w, " encoding=\"") || !put(w, declared.c_str()) || !put(w, "\""))) return 0;
  if (standalone == 0 && !put(w, " standalone=\"no\"")) return 0;
  if (standalone == 1 && !put(w, " standalone=\"yes\"")) return 0;
  if (!put(w, pretty(w) ? "?>\n" : "?>")) return 0;
  w->state = kDocLevel;
  return 1;
}

int qbxXmlStaxWriterDTD(QbxXmlStaxWriter* w, const xmlChar* text) {
  if (!w || w->error) return 0;
  if (w->state != kDocLevel) return fail(w, w->state == kIdle ? 3 : 5);
  if (w->flags & kFlagDtd) return fail(w, 4);
  // A document type declaration comes before the root element.
  if (w->flags & kFlagRoot) return fail(w, 5);
  if (!text || !validText(text)) return fail(w, 27);
  xmlDocPtr parsed = parseDoctype(text);
  if (!parsed) return fail(w, 27);
  int ok = 1;
  if (textMode(w)) {
    ok = put(w, "<!DOCTYPE ") && put(w, text) && put(w, ">\n");
  } else if (!w->current) {
    xmlDtdPtr copy = xmlCopyDtd(parsed->intSubset);
    if (copy) xmlSetTreeDoc(reinterpret_cast<xmlNodePtr>(copy), w->targetDocument);
    if (!copy || !qbxXmlDocAppendNode(w->targetDocument, reinterpret_cast<xmlNodePtr>(copy))) {
      if (copy) xmlFreeDtd(copy);
      ok = fail(w, 27);
    }
  }
  xmlFreeDoc(parsed);
  if (ok) w->flags |= kFlagDtd;
  return ok;
}

int qbxXmlStaxWriterStartElement(QbxXmlStaxWriter* w, const xmlChar* localname) {
  STAX_REQUIRE(localname);
  return w ? startElement(w, nullptr, localname, false, false) : 0;
}

int qbxXmlStaxWriterStartElementNS(QbxXmlStaxWriter* w, const xmlChar* uri, const xmlChar* localname) {
  STAX_REQUIRE(uri);
  STAX_REQUIRE(localname);
  return w ? startElement(w, uri, localname, true, false) : 0;
}

int qbxXmlStaxWriterEmptyElement(QbxXmlStaxWriter* w, const xmlChar* localname) {
  STAX_REQUIRE(localname);
  return w ? startElement(w, nullptr, localname, false, true) : 0;
}

int qbxXmlStaxWriterEmptyElementNS(QbxXmlStaxWriter* w, const xmlChar* uri, const xmlChar* localname) {
  STAX_REQUIRE(uri);
  STAX_REQUIRE(localname);
  return w ? startElement(w, uri, localname, true, true) : 0;
}

int qbxXmlStaxWriterAttribute(QbxXmlStaxWriter* w, const xmlChar* name, const xmlChar* value) {
  return w ? attribute(w, nullptr, name, value, false) : 0;
}

int qbxXmlStaxWriterAttributeNS(QbxXmlStaxWriter* w, const xmlChar* uri, const xmlChar* name, const xmlChar* value) {
  return w ? attribute(w, uri, name, value, true) : 0;
}

int qbxXmlStaxWriterCharacters(QbxXmlStaxWriter* w, const xmlChar* text) {
  if (!w || !enterContent(w, true, false, 10)) return 0;
  w->flags |= kFlagCharacters;
  w->lastStartDepth = 0;
  if (!text || !*text) return 1;
  if (!qbxXmlValidateXMLString(text)) return 0;
  if (!textMode(w)) return append(w, qbxXmlNewDocText(w->targetDocument, text));
  return putEscaped(w, text, _qbxXmlOuputWriterEscape, 24);
}

int qbxXmlStaxWriterEntityRef(QbxXmlStaxWriter* w, const xmlChar* name) {
  if (!w || !enterContent(w, true, false, 11)) return 0;
  if (!name) return 0;
  if (!qbxXmlValidateName(name)) return fail(w, QBX_STAXW_BAD_NAME);
  w->flags |= kFlagCharacters;
  w->lastStartDepth = 0;
  if (!textMode(w)) return append(w, qbxXmlNewDocEntityRef(w->targetDocument, name));
  return put(w, "&") && put(w, name) && put(w, ";");
}

int qbxXmlStaxWriterCData(QbxXmlStaxWriter* w, const xmlChar* text) {
  if (!w || !enterContent(w, false, false, 9)) return 0;
  if (!validText(text)) return fail(w, QBX_STAXW_BAD_CDATA);
  w->lastStartDepth = 0;
  if (!indent(w, w->depth)) return 0;
  // "]]>" cannot stand in a section: the text is split after "]]", and the
  // rest goes into the next section.
  std::string rest = text ? C(text) : "";
  size_t start = 0;
  do {
    size_t cut = rest.find("]]>", start);
    std::string section = rest.substr(start, cut == std::string::npos ? std::string::npos : cut + 2 - start);
    start = cut == std::string::npos ? rest.size() : cut + 2;
    if (textMode(w)) {
      // A failed write is recorded; the event itself counts as made.
      if (!put(w, "<![CDATA[") || !put(w, section.c_str()) || !put(w, "]]>")) return 1;
    } else if (!append(w, qbxXmlNewDocCData(w->targetDocument, X(section.c_str())))) {
      return 0;
    }
  } while (start < rest.size());
  newline(w);
  return 1;
}

int qbxXmlStaxWriterComment(QbxXmlStaxWriter* w, const xmlChar* text) {
  if (!w || !enterContent(w, false, true, 7)) return 0;
  if (!commentOk(text)) return fail(w, QBX_STAXW_BAD_COMMENT);
  w->lastStartDepth = 0;
  if (!indent(w, w->depth)) return 0;
  if (textMode(w)) {
    if (!put(w, "<!--") || !put(w, text) || !put(w, "-->")) return 0;
  } else if (!append(w, qbxXmlNewDocComment(w->targetDocument, text ? text : xml_str_empty))) {
    return 0;
  }
  return newline(w);
}

int qbxXmlStaxWriterProcessingInstruction(QbxXmlStaxWriter* w, const xmlChar* target, const xmlChar* data) {
  if (!w || !enterContent(w, false, true, 8)) return 0;
  if (!target) return fail(w, 6);
  if (!piTargetOk(target) || !validText(data) || (data && std::strstr(C(data), "?>")))
    return fail(w, QBX_STAXW_BAD_PI);
  w->lastStartDepth = 0;
  if (!indent(w, w->depth)) return 0;
  if (textMode(w)) {
    if (!put(w, "<?") || !put(w, target)) return 0;
    if (data && (!put(w, " ") || !put(w, data))) return 0;
    if (!put(w, "?>")) return 0;
  } else if (!append(w, qbxXmlNewDocPI(w->targetDocument, target, data))) {
    return 0;
  }
  return newline(w);
}

int qbxXmlStaxWriterEndElement(QbxXmlStaxWriter* w) {
  if (!w || w->error) return 0;
  bool closedEmpty = false;
  if (w->state == kStartTag) {
    const StaxName& n = w->names[w->depth];
    if (n.local && (w->flags & kFlagSmart) && static_cast<int32_t>(w->depth) == w->lastStartDepth) {
      if (textMode(w) && !put(w, "/>")) return 0;
      if (!textMode(w)) w->current = parentOf(w->current);
      clearAttributes(w);
      closedEmpty = true;
      w->state = kContent;
      if (!newline(w)) return 0;
    } else if (!closeStartTag(w, false)) {
      return 0;
    }
  }
  if (!closedEmpty) {
    if (w->state == kIdle) return fail(w, 3);
    // At document level no element is open: the more precise of the two codes.
    if (w->state == kDocLevel) return fail(w, 15);
    if (w->state != kContent) return fail(w, 14);
    if (!(w->flags & kFlagCharacters) && w->depth > 1 && !indent(w, w->depth - 1)) return 0;
    if (textMode(w)) {
      const StaxName& n = w->names[w->depth];
      if (!put(w, "</")) return 0;
      if (n.prefix && (!put(w, n.prefix) || !put(w, ":"))) return 0;
      if (!put(w, n.local) || !put(w, ">")) return 0;
    } else {
      w->current = parentOf(w->current);
    }
    if (!newline(w)) return 0;
  }
  popScope(w);
  w->lastStartDepth = 0;
  w->flags &= static_cast<uint8_t>(~kFlagCharacters);
  w->state = w->depth > 0 ? kContent : kDocLevel;
  return 1;
}

int qbxXmlStaxWriterEndDocument(QbxXmlStaxWriter* w) {
  if (!w || w->error) return 0;
  if (!closeStartTag(w, false)) return 0;
  if (w->state == kContent) {
    while (w->depth > 0)
      if (!qbxXmlStaxWriterEndElement(w)) return 0;
  } else if (w->state != kDocLevel) {
    return fail(w, w->state == kIdle ? 3 : 16);
  }
  if (!newline(w)) return 0;
  if (textMode(w)) {
    int r = xmlOutputBufferFlush(w->output);
    if (w->guard) w->guard->rethrow();
    if (r < 0) return fail(w, 26);
  }
  w->state = kIdle;
  return 1;
}

int qbxXmlStaxWriterHelperConvertFromDOM(QbxXmlStaxWriter* w, xmlNodePtr node, QbxXmlStaxConvertCallback callback,
                                         void* callbackData) {
  if (!w || !node || w->error) return 0;
  return replay(w, node, callback, callbackData, true);
}

}  // extern "C"
