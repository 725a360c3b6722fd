// The XML serializer.
//
// One recursive walker serves four callback tables of 18 slots (XML write,
// HTML write, XML normalize, HTML normalize), so writing and normalizing
// follow the same rules. While walking, the writer keeps its own stack of
// namespace scopes and declares every namespace an element or attribute
// uses that is not in force at that point. Whether a binding is in force is
// decided by the innermost binding of the same prefix, so a prefix re-bound
// by an inner element is declared again. The innermost binding of each
// prefix is kept in a table by prefix, and each binding holds the one of
// its prefix it shadows until its element ends, so finding a binding costs
// the same under one declaration in scope as under thousands (a document
// declaring all its prefixes on the root). Text is escaped into the libxml2
// output buffer; comment, CDATA and processing-instruction text is checked
// so that the output is always well-formed XML, and namespace URIs are
// escaped like attribute values.
//
// One exception: the result of an XSLT stylesheet of output method html is
// written as HTML proper, as XSLT processors write it, so a whole HTML
// document under the HTMLDOC option goes to libxml2's HTML serializer (the
// one xsltproc uses); the HTML table of the walker stays the HTML-flavoured
// XML of documents whose program asked for HTML compliancy. Likewise the
// result of output method xml whose document type is XHTML 1.0 goes, under
// the XHTML document mode, to libxml2's XHTML serializer, as xsltproc writes it.
#include "QbxXmlWriter.h"

#include <libxml/HTMLtree.h>
#include <libxml/xmlsave.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/xmlIO.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlOutputGuard.h"
#include "android_log.h"

// Turns a libxml2 tree into markup, or rewrites the tree in place, by sending its nodes through
// the callback table chosen for the run. The public calls pick a table and enter walk, which keeps
// w->current on the node in hand because the indent and newline slots read that rather than their
// node argument. walkElement pushes a scope before the start tag and pops it once the children are
// done, so depth serves both the namespace bindings and the indentation. A negative slot result
// ends the walk; whatever the result, resetScopes then drops the bindings still in scope.
struct QbxXmlWriterTable;

struct QbxXmlWriter {
  const QbxXmlWriterTable* table;
  // Set by runWrite for one write and null again afterwards. Normalizing runs without an output,
  // so its slots must not call the put helpers.
  xmlOutputBufferPtr output;
  // The node walk is at. It is restored after each child, so an element's closing indent and
  // newline see the element itself and not its last child.
  xmlNodePtr current;
  xmlNsPtr* scopes;  // one list of bindings per depth; entry 0 holds the fixed ones
  xmlHashTablePtr byPrefix;  // the innermost binding of each prefix
  xmlNsPtr byDefault;        // the innermost binding without prefix
  // Counts the two fixed bindings of depth 0 as well. inForce picks its way of searching by this
  // number, so makeInnermost and dropBindings have to keep it exact.
  uint32_t bindings;         // how many bindings are in scope
  // Holds the text qbxXmlWriterWriteNode returns; the writer owns it, and later calls on the same
  // writer empty or free it.
  xmlBufferPtr result;
  // The index of the innermost list in scopes and also the indentation level. Element declarations
  // in a document type raise it too, without a scope of their own.
  uint32_t depth;
  uint32_t capacity;
  // The depth of an element that has to carry xmlns="", or 0 for none. Elements sit at depth 1 or
  // more because pushScope raises depth first, so 0 is free to mean none.
  int32_t defaultMark;
  // Bit 0 is set when a binding without prefix is first recorded and then stays set. It only saves
  // work: with the bit set and no such binding in force, byDefault is null and the lookups still
  // come out right.
  uint8_t scopeFlags;
  QbxXmlErrorHandler errorHandler;
  void* userData;
  // The code given to the latest fail. A later successful run does not put it back to 0, so the
  // return value of a call, not this field, tells whether that call worked.
  int32_t lastError;
  uint8_t options;
  uint8_t xhtml;  // the XHTML document mode (qbxXmlWriterSetXhtmlDocumentOutput)
};

// A slot returns 0 or more to go on and a negative value to stop the walk. The meaning of arg
// depends on the slot, as noted in the table.
typedef int (*WriterSlot)(QbxXmlWriter* w, xmlNodePtr node, int arg);
typedef int (*DeclSlot)(void* decl, QbxXmlWriter* w);

struct QbxXmlWriterTable {
  WriterSlot xmlDecl;       // 0
  WriterSlot pi;            // 1
  WriterSlot comment;       // 2
  WriterSlot text;          // 3
  WriterSlot attribute;     // 4
  WriterSlot cdata;         // 5
  WriterSlot entityRef;     // 6
  WriterSlot dtdStart;      // 7 (arg 1: internal-subset form)
  WriterSlot dtdEnd;        // 8
  WriterSlot startTag;      // 9
  WriterSlot startTagClose; // 10 (arg 1: empty element)
  WriterSlot endTag;        // 11
  DeclSlot elementDecl;     // 12
  DeclSlot attributeDecl;   // 13
  DeclSlot entityDecl;      // 14
  DeclSlot notationDecl;    // 15
  WriterSlot indent;        // 16 (arg: kind)
  WriterSlot newline;       // 17 (arg: kind)
};

namespace {

// Indexed by the code passed to fail, so the order is part of the interface.
// qbxXmlWriterGetFatalError checks against the last index, 7, and has to change when a text is
// added.
const char* const kErrorTexts[] = {"No error",
                                   "Unable to open resource for writing",
                                   "Failed to save resource",
                                   "Invalid XML Comment content",
                                   "Invalid XML CDataSection content",
                                   "Invalid XML Text content",
                                   "Invalid XML Processing Instruction data content",
                                   "Invalid XML value in attribute"};

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Records the code, tells the handler if there is one, and returns -1 so that a slot can report
// and stop the walk in one return statement. The handler runs while the walk is still in progress.
int fail(QbxXmlWriter* w, int code) {
  w->lastError = code;
  if (w->errorHandler) w->errorHandler(w->userData, 3, code, kErrorTexts[code]);
  return -1;
}

bool pretty(QbxXmlWriter* w) { return w->options & QBX_XMLWRITER_PRETTY; }

// ---- Output helpers

int put(QbxXmlWriter* w, const char* s) {
  // A null or empty string counts as written, so callers can pass optional parts such as a null
  // comment content without testing them.
  if (!s || !*s) return 0;
  return xmlOutputBufferWriteString(w->output, s) < 0 ? -1 : 0;
}
int put(QbxXmlWriter* w, const xmlChar* s) { return put(w, C(s)); }

typedef int (*EscapeFn)(unsigned char*, int*, const unsigned char*, int*);

// Escapes text in pieces through a fixed area. The function gets the room and the input left, and
// sets both lengths to what it produced and consumed; text longer than one piece goes on where the
// last call stopped.
int putEscaped(QbxXmlWriter* w, const xmlChar* text, EscapeFn fn) {
  if (!text) return 0;
  int remaining = xmlStrlen(text);
  unsigned char area[4096];
  while (remaining > 0) {
    int inLen = remaining, outLen = static_cast<int>(sizeof area);
    // A call that consumes nothing has to be an error, since remaining would not shrink and the
    // loop would not end.
    if (fn(area, &outLen, text, &inLen) < 0 || inLen <= 0) return -1;
    if (outLen > 0 && xmlOutputBufferWrite(w->output, outLen, reinterpret_cast<const char*>(area)) < 0) return -1;
    text += inLen;
    remaining -= inLen;
  }
  return 0;
}

// Valid UTF-8 XML characters without the forbidden sequence.
bool contentOk(const xmlChar* text, const char* forbidden) {
  if (!text) return true;
  if (!qbxXmlValidateXMLString(text)) return false;
  return std::strstr(C(text), forbidden) == nullptr;
}

bool commentOk(const xmlChar* text) {
  if (!contentOk(text, "--")) return false;
  // A comment ending in "-" would close as "--->", which is not XML.
  size_t n = text ? std::strlen(C(text)) : 0;
  return n == 0 || text[n - 1] != '-';
}

// ---- Namespace scopes
//
// A binding's _private word holds the binding of the same prefix it
// shadows (null when it shadows none).

// The binding of prefix in force, or null. A few bindings in scope are
// looked through at less cost than the table's hash.
xmlNsPtr inForce(QbxXmlWriter* w, const xmlChar* prefix) {
  // Bindings without prefix live in byDefault and not in the hash table, which is keyed by prefix.
  if (!prefix) return w->byDefault;
  if (w->bindings > 8) return static_cast<xmlNsPtr>(xmlHashLookup(w->byPrefix, prefix));
  // Going from the current depth outwards, and through each list from its newest entry, makes the
  // first match the innermost binding.
  for (int64_t d = w->depth; d >= 0; d--)
    for (xmlNsPtr ns = w->scopes[d]; ns; ns = ns->next)
      if (xmlStrEqual(ns->prefix, prefix)) return ns;
  return nullptr;
}

// Makes ns the innermost binding of its prefix.
bool makeInnermost(QbxXmlWriter* w, xmlNsPtr ns) {
  // Has to run before ns is linked into scopes: the scan in inForce would otherwise find ns
  // itself, and it would then be recorded as shadowing itself.
  ns->_private = inForce(w, ns->prefix);
  if (!ns->prefix)
    w->byDefault = ns;
  else if (xmlHashUpdateEntry(w->byPrefix, ns->prefix, ns, nullptr) != 0)
    return false;
  w->bindings++;
  return true;
}

// Frees the bindings of one depth, the newest first, each prefix going
// back to the binding it shadowed. Depths are dropped from the innermost
// out, so each binding dropped is the innermost of its prefix.
void dropBindings(QbxXmlWriter* w, uint32_t depth) {
  xmlNsPtr list = w->scopes[depth];
  w->scopes[depth] = nullptr;
  while (list) {
    xmlNsPtr next = list->next;
    auto* shadowed = static_cast<xmlNsPtr>(list->_private);
    // With p bound to u1 on an outer element and to u2 here, dropping this depth puts u1 back
    // under p; without an outer binding, the entry for p goes away altogether.
    if (!list->prefix)
      w->byDefault = shadowed;
    else if (shadowed)
      xmlHashUpdateEntry(w->byPrefix, list->prefix, shadowed, nullptr);  // an entry of the table: no allocation
    else
      xmlHashRemoveEntry(w->byPrefix, list->prefix, nullptr);
    // Comes after the table update, which still needs list->prefix as its key.
    xmlFreeNs(list);
    w->bindings--;
    list = next;
  }
}

// A binding record of the writer alone (xmlNewNs refuses the prefix "xml").
xmlNsPtr newBinding(const xmlChar* prefix, const xmlChar* uri) {
  auto* ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
  if (!ns) return nullptr;
  std::memset(ns, 0, sizeof(xmlNs));
  ns->type = XML_NAMESPACE_DECL;
  ns->href = xmlStrdup(uri ? uri : X(""));
  ns->prefix = prefix ? xmlStrdup(prefix) : nullptr;
  return ns;
}

// Adds a binding to the current depth, at the front of its list, so that dropBindings meets the
// newest first. It writes nothing; the caller puts out the declaration or adds it to the tree.
bool record(QbxXmlWriter* w, const xmlChar* prefix, const xmlChar* uri) {
  xmlNsPtr ns = newBinding(prefix, uri);
  if (!ns) return false;
  if (!makeInnermost(w, ns)) {
    xmlFreeNs(ns);
    return false;
  }
  ns->next = w->scopes[w->depth];
  w->scopes[w->depth] = ns;
  if (!prefix) w->scopeFlags |= 1;
  return true;
}

// Tells whether prefix means uri at this point. If p is bound to u1 on the root and to u2 on a
// child, asking for p and u1 inside the child gives false, because only the innermost p is
// compared.
bool declared(QbxXmlWriter* w, const xmlChar* prefix, const xmlChar* uri) {
  if (!uri) return false;
  if (!prefix && !(w->scopeFlags & 1)) return false;
  xmlNsPtr ns = inForce(w, prefix);
  return ns && xmlStrEqual(ns->href, uri);
}

// Opens a scope for one element, growing the array when the next index would fall outside it. With
// capacity 32, going from depth 30 to 31 uses the last entry, and going on from 31 first grows the
// array to 64.
bool pushScope(QbxXmlWriter* w) {
  if (w->depth + 1 >= w->capacity) {
    uint32_t cap = w->capacity + 32;
    auto* s = static_cast<xmlNsPtr*>(std::realloc(w->scopes, sizeof(xmlNsPtr) * cap));
    if (!s) return false;
    // realloc leaves the new part unset, and the lists must start out null because inForce and
    // dropBindings follow them.
    for (uint32_t i = w->capacity; i < cap; i++) s[i] = nullptr;
    // Assigned after the check, so on failure the writer still owns the old array with its
    // bindings.
    w->scopes = s;
    w->capacity = cap;
  }
  w->depth++;
  w->scopes[w->depth] = nullptr;
  return true;
}

// Has to be called with the same element pushScope was called for, before its depth is used again.
// An element without namespace takes back the mark it set, so that its next sibling is judged
// afresh.
void popScope(QbxXmlWriter* w, xmlNodePtr el) {
  if (!el->ns && static_cast<int32_t>(w->depth) == w->defaultMark) w->defaultMark = 0;
  dropBindings(w, w->depth);
  if (w->depth) w->depth--;
}

// ---- Write slots

int putDeclaration(QbxXmlWriter* w, const xmlChar* prefix, const xmlChar* uri) {
  if (put(w, " xmlns") < 0) return -1;
  if (prefix && (put(w, ":") < 0 || put(w, prefix) < 0)) return -1;
  if (put(w, "=\"") < 0) return -1;
  if (uri && putEscaped(w, uri, _qbxXmlOuputWriterEscapeAttr) < 0) return fail(w, 7);
  return put(w, "\"");
}

// Whether an encoding's name, as a document spells it, names the encoding
// libxml2 calls `name`.
bool namesEncoding(const xmlChar* spelled, const xmlChar* name) {
  if (!xmlStrcasecmp(spelled, name)) return true;
  // Catches aliases by asking libxml2 for the spelled encoding's handler and comparing that
  // handler's own name. The lookup may return an allocated handler, so it is closed here.
  xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(C(spelled));
  bool same = h && !xmlStrcasecmp(X(h->name), name);
  if (h) xmlCharEncCloseFunc(h);
  return same;
}

// Gets the document itself cast to a node, as walkNode and writeXhtml pass it.
int wXmlDecl(QbxXmlWriter* w, xmlNodePtr node, int) {
  auto* doc = reinterpret_cast<xmlDocPtr>(node);
  if (put(w, "<?xml version=") < 0) return -1;
  if (doc->version) {
    if (put(w, "\"") < 0 || put(w, doc->version) < 0 || put(w, "\"") < 0) return -1;
  } else if (put(w, "\"1.0\"") < 0) {
    return -1;
  }
  // The encoding the output is written in (UTF-8 when libxml2 has no converter).
  const xmlChar* enc = w->output->encoder ? X(w->output->encoder->name) : doc->encoding ? X("UTF-8") : nullptr;
  // An XSLT result names it as its stylesheet spelled it ("utf-8"), as xsltproc writes it.
  if (enc && w->xhtml && doc->encoding && namesEncoding(doc->encoding, enc)) enc = doc->encoding;
  if (enc && (put(w, " encoding=\"") < 0 || put(w, enc) < 0 || put(w, "\"") < 0)) return -1;
  // libxml2 uses negative values when the document gave no standalone setting; neither test
  // matches them, so nothing is written.
  if (doc->standalone == 0 && put(w, " standalone=\"no\"") < 0) return -1;
  if (doc->standalone == 1 && put(w, " standalone=\"yes\"") < 0) return -1;
  return put(w, "?>");
}
int hNothing(QbxXmlWriter*, xmlNodePtr, int) { return 0; }

int wPI(QbxXmlWriter* w, xmlNodePtr n, int) {
  // Checked before the first byte goes out. Text containing "?>" would end the instruction early
  // and turn the rest into document content.
  if (!contentOk(n->content, "?>")) return fail(w, 6);
  if (put(w, "<?") < 0 || put(w, n->name) < 0) return -1;
  if (n->content && *n->content && (put(w, " ") < 0 || put(w, n->content) < 0)) return -1;
  return put(w, "?>");
}

// A comment that the options leave out is not checked, so bad content in it does not fail the
// write. Null content gives the empty comment <!---->.
int wComment(QbxXmlWriter* w, xmlNodePtr n, int) {
  if (!(w->options & QBX_XMLWRITER_KEEPCOMMENTS)) return 0;
  if (!commentOk(n->content)) return fail(w, 3);
  if (put(w, "<!--") < 0 || put(w, n->content) < 0) return -1;
  return put(w, "-->");
}

// Without the KEEPWS option, text that qbxXmlIgnorableWhitespace accepts is left out and still
// counts as success. CDATA sections also arrive here when the NOCDATA option is set.
int wText(QbxXmlWriter* w, xmlNodePtr n, int) {
  if (!n->content) return 0;
  if (!(w->options & QBX_XMLWRITER_KEEPWS) && qbxXmlIgnorableWhitespace(n->content)) return 0;
  if (putEscaped(w, n->content, _qbxXmlOuputWriterEscape) < 0) return fail(w, 5);
  return 0;
}

int wHtmlText(QbxXmlWriter* w, xmlNodePtr n, int) {
  if (!n->content) return 0;
  if (!(w->options & QBX_XMLWRITER_KEEPWS) && qbxXmlIgnorableWhitespace(n->content)) return 0;
  // libxml2 and libxslt give this name to text whose escaping is switched off, so its content goes
  // out as it stands.
  if (xmlStrEqual(n->name, X("textnoenc"))) return put(w, n->content);
  if (putEscaped(w, n->content, _qbxXmlOuputWriterHTMLEscape) < 0) return fail(w, 5);
  return 0;
}

// Shared by the XML and HTML slots, which differ in the escape function. A namespace not in force
// is declared just before the attribute inside the same start tag, so p:a with an undeclared p
// comes out as xmlns:p="u" p:a="v".
int writeAttribute(QbxXmlWriter* w, xmlNodePtr n, EscapeFn fn) {
  auto* a = reinterpret_cast<xmlAttrPtr>(n);
  if (a->ns && a->ns->href && !declared(w, a->ns->prefix, a->ns->href)) {
    // Recording it also keeps a second attribute of the same element with the same namespace from
    // declaring it again, which would repeat an attribute in one tag.
    if (!record(w, a->ns->prefix, a->ns->href)) return -1;
    if (putDeclaration(w, a->ns->prefix, a->ns->href) < 0) return -1;
  }
  const xmlChar* prefix = a->ns ? a->ns->prefix : nullptr;
  // An attribute without a name is written under its prefix, as a namespace declaration can look;
  // with neither there is nothing to write.
  if (!a->name && !prefix) return -1;
  if (put(w, " ") < 0) return -1;
  if (a->name && prefix && (put(w, prefix) < 0 || put(w, ":") < 0)) return -1;
  if (put(w, a->name ? a->name : prefix) < 0 || put(w, "=\"") < 0) return -1;
  // Every value node is written: text escaped, entity references as references.
  for (xmlNodePtr c = a->children; c; c = c->next) {
    if (c->type == XML_ENTITY_REF_NODE) {
      if (put(w, "&") < 0 || put(w, c->name) < 0 || put(w, ";") < 0) return -1;
    } else if (c->content && putEscaped(w, c->content, fn) < 0) {
      return fail(w, 7);
    }
  }
  return put(w, "\"");
}
int wAttribute(QbxXmlWriter* w, xmlNodePtr n, int) { return writeAttribute(w, n, _qbxXmlOuputWriterEscapeAttr); }
int wHtmlAttribute(QbxXmlWriter* w, xmlNodePtr n, int) { return writeAttribute(w, n, _qbxXmlOuputWriterHTMLEscape); }

int wCData(QbxXmlWriter* w, xmlNodePtr n, int) {
  if (!contentOk(n->content, "]]>")) return fail(w, 4);
  if (put(w, "<![CDATA[") < 0 || put(w, n->content) < 0) return -1;
  return put(w, "]]>");
}

// HTML has no CDATA sections outside foreign content, so the text is written bare inside script
// and style, where markup characters stand for themselves. Elsewhere the write fails with code 4,
// unless NOCDATA has sent the node to the text slot.
int wHtmlCData(QbxXmlWriter* w, xmlNodePtr n, int) {
  xmlNodePtr p = n->parent;
  if (p && p->type == XML_ELEMENT_NODE && n->content &&
      (xmlStrEqual(p->name, X("script")) || xmlStrEqual(p->name, X("style"))))
    return put(w, n->content);
  return fail(w, 4);
}

int wEntityRef(QbxXmlWriter* w, xmlNodePtr n, int) {
  if (put(w, "&") < 0 || put(w, n->name) < 0) return -1;
  return put(w, ";");
}

int putQuoted(QbxXmlWriter* w, const xmlChar* s) {
  if (put(w, "\"") < 0 || putEscaped(w, s, _qbxXmlOuputWriterEscapeAttr) < 0) return -1;
  return put(w, "\"");
}

// Writes a public identifier with an optional system identifier, or a system identifier alone, or
// nothing when both are null.
int putIds(QbxXmlWriter* w, const xmlChar* publicId, const xmlChar* systemId) {
  if (publicId) {
    if (put(w, " PUBLIC ") < 0 || putQuoted(w, publicId) < 0) return -1;
    if (systemId && (put(w, " ") < 0 || putQuoted(w, systemId) < 0)) return -1;
  } else if (systemId) {
    if (put(w, " SYSTEM ") < 0 || putQuoted(w, systemId) < 0) return -1;
  }
  return 0;
}

// With internal set, the bracket stays open for the declarations and wDtdEnd closes it; otherwise
// the declaration is complete here and walkDtd does not call dtdEnd.
int wDtdStart(QbxXmlWriter* w, xmlNodePtr n, int internal) {
  auto* dtd = reinterpret_cast<xmlDtdPtr>(n);
  if (put(w, "<!DOCTYPE ") < 0 || put(w, dtd->name) < 0) return -1;
  if (putIds(w, dtd->ExternalID, dtd->SystemID) < 0) return -1;
  return put(w, internal ? " [" : ">");
}
int wDtdEnd(QbxXmlWriter* w, xmlNodePtr, int) { return put(w, " ]>"); }

// Expects the element's own scope to be pushed already, because the bindings it records belong to
// that depth. The tag is left open for the attributes, and startTagClose ends it.
int wStartTag(QbxXmlWriter* w, xmlNodePtr el, int) {
  xmlNsPtr own = el->ns;
  if (put(w, "<") < 0) return -1;
  if (own && own->prefix && (put(w, own->prefix) < 0 || put(w, ":") < 0)) return -1;
  if (put(w, el->name) < 0) return -1;
  bool wroteOwn = false;
  // The element's own namespace goes first, whether or not the tree declares it, so a node moved
  // away from its declaration still gets a bound prefix.
  if (own && own->href && !declared(w, own->prefix, own->href)) {
    if (!record(w, own->prefix, own->href) || putDeclaration(w, own->prefix, own->href) < 0) return -1;
    wroteOwn = true;
  } else if (!own && static_cast<int32_t>(w->depth) == w->defaultMark) {
    if (!record(w, nullptr, X("")) || putDeclaration(w, nullptr, X("")) < 0) return -1;
  }
  for (xmlNsPtr d = el->nsDef; d; d = d->next) {
    // The same declaration may also stand in nsDef; writing it twice would repeat an attribute in
    // one start tag, which is not well-formed.
    if (wroteOwn && xmlStrEqual(d->prefix, own->prefix) && xmlStrEqual(d->href, own->href)) continue;
    // xmlns="" has been written for this element, and a second default declaration in the same tag
    // would repeat the attribute.
    if (!own && static_cast<int32_t>(w->depth) == w->defaultMark && !d->prefix) continue;
    const xmlChar* prefix = d->prefix;
    if (xmlStrEqual(prefix, X("xmlns"))) prefix = nullptr;  // a default declaration
    if (!prefix && (!d->href || !*d->href)) w->defaultMark = static_cast<int32_t>(w->depth);
    if (!record(w, prefix, d->href) || putDeclaration(w, prefix, d->href) < 0) return -1;
  }
  return 0;
}

int wStartTagClose(QbxXmlWriter* w, xmlNodePtr, int empty) { return put(w, empty ? "/>" : ">"); }

// Needs the element's name and prefix but not the scopes, so walkElement can call it after
// popScope.
int wEndTag(QbxXmlWriter* w, xmlNodePtr el, int) {
  if (put(w, "</") < 0) return -1;
  if (el->ns && el->ns->prefix && (put(w, el->ns->prefix) < 0 || put(w, ":") < 0)) return -1;
  if (put(w, el->name) < 0) return -1;
  return put(w, ">");
}

bool isGroup(xmlElementContentPtr c) {
  return c && (c->type == XML_ELEMENT_CONTENT_SEQ || c->type == XML_ELEMENT_CONTENT_OR);
}

// A content model item; paren puts it in parentheses, its occurrence after them.
int putContent(QbxXmlWriter* w, xmlElementContentPtr c, bool paren) {
  if (!c) return 0;
  if (paren && put(w, "(") < 0) return -1;
  switch (c->type) {
    case XML_ELEMENT_CONTENT_PCDATA:
      if (put(w, "#PCDATA") < 0) return -1;
      break;
    case XML_ELEMENT_CONTENT_ELEMENT:
      if (c->prefix && (put(w, c->prefix) < 0 || put(w, ":") < 0)) return -1;
      if (put(w, c->name) < 0) return -1;
      break;
    case XML_ELEMENT_CONTENT_SEQ:
    case XML_ELEMENT_CONTENT_OR: {
      if (putContent(w, c->c1, isGroup(c->c1)) < 0) return -1;
      if (put(w, c->type == XML_ELEMENT_CONTENT_SEQ ? " , " : " | ") < 0) return -1;
      xmlElementContentPtr r = c->c2;
      bool rightParen = isGroup(r) && (r->type != c->type || r->ocur != XML_ELEMENT_CONTENT_ONCE);
      if (putContent(w, r, rightParen) < 0) return -1;
      break;
    }
  }
  if (paren && put(w, ")") < 0) return -1;
  switch (c->ocur) {
    case XML_ELEMENT_CONTENT_OPT:
      return put(w, "?");
    case XML_ELEMENT_CONTENT_MULT:
      return put(w, "*");
    case XML_ELEMENT_CONTENT_PLUS:
      return put(w, "+");
    default:
      return 0;
  }
}

int wElementDecl(void* decl, QbxXmlWriter* w) {
  auto* e = static_cast<xmlElementPtr>(decl);
  // No content model is known for such an element, so there is nothing to declare.
  if (e->etype == XML_ELEMENT_TYPE_UNDEFINED) return 0;
  if (put(w, "<!ELEMENT ") < 0) return -1;
  if (e->prefix && (put(w, e->prefix) < 0 || put(w, ":") < 0)) return -1;
  if (put(w, e->name) < 0) return -1;
  if (e->etype == XML_ELEMENT_TYPE_EMPTY) return put(w, " EMPTY>");
  if (e->etype == XML_ELEMENT_TYPE_ANY) return put(w, " ANY>");
  // Passing true gives the outer parentheses the syntax requires even for a single item: an
  // element model holding just b comes out as (b), and b with a star as (b)*.
  if (put(w, " ") < 0 || putContent(w, e->content, true) < 0) return -1;
  return put(w, ">");
}

int wAttributeDecl(void* decl, QbxXmlWriter* w) {
  auto* a = static_cast<xmlAttributePtr>(decl);
  if (put(w, "<!ATTLIST ") < 0 || put(w, a->elem) < 0 || put(w, " ") < 0) return -1;
  if (a->prefix && (put(w, a->prefix) < 0 || put(w, ":") < 0)) return -1;
  if (put(w, a->name) < 0) return -1;
  // Indexed by libxml2's attribute type, whose values run from CDATA at 1 to NMTOKENS at 8. Entry
  // 0 only fills the gap and the range test keeps it from being read.
  static const char* const kTypes[] = {nullptr,   " CDATA",    " ID",       " IDREF",    " IDREFS",
                                       " ENTITY", " ENTITIES", " NMTOKEN",  " NMTOKENS"};
  if (a->atype >= XML_ATTRIBUTE_CDATA && a->atype <= XML_ATTRIBUTE_NMTOKENS) {
    if (put(w, kTypes[a->atype]) < 0) return -1;
  } else {
    // What is left are the types that list their values: an enumeration gives (x | y) and a
    // notation type NOTATION (x | y).
    if (put(w, a->atype == XML_ATTRIBUTE_NOTATION ? " NOTATION (" : " (") < 0) return -1;
    for (xmlEnumerationPtr v = a->tree; v; v = v->next) {
      if (put(w, v->name) < 0) return -1;
      if (v->next && put(w, " | ") < 0) return -1;
    }
    if (put(w, ")") < 0) return -1;
  }
  if (a->def == XML_ATTRIBUTE_IMPLIED && put(w, " #IMPLIED") < 0) return -1;
  if (a->def == XML_ATTRIBUTE_FIXED && put(w, " #FIXED") < 0) return -1;
  if (a->def == XML_ATTRIBUTE_REQUIRED && put(w, " #REQUIRED") < 0) return -1;
  // Follows the keyword, so a fixed attribute reads #FIXED "v" and a plain default is just the
  // quoted value.
  if (a->defaultValue && (put(w, " ") < 0 || putQuoted(w, a->defaultValue) < 0)) return -1;
  return put(w, ">");
}

// Entity text in double quotes: '"' as a character reference, '%' as "&#x25;"
// when the text is the replacement (the unexpanded text keeps its references).
int putEntityText(QbxXmlWriter* w, const xmlChar* s, bool replacement) {
  if (put(w, "\"") < 0) return -1;
  for (const xmlChar* p = s; p && *p; p++) {
    const char* r = nullptr;
    if (*p == '"') r = "&quot;";
    // A bare percent sign in an entity value would start a parameter entity reference. In the
    // original text such references are intended and have to stay.
    if (*p == '%' && replacement) r = "&#x25;";
    if (r ? put(w, r) < 0 : xmlOutputBufferWrite(w->output, 1, reinterpret_cast<const char*>(p)) < 0) return -1;
  }
  return put(w, "\"");
}

int wEntityDecl(void* decl, QbxXmlWriter* w) {
  auto* e = static_cast<xmlEntityPtr>(decl);
  switch (e->etype) {
    case XML_INTERNAL_GENERAL_ENTITY:
    case XML_INTERNAL_PARAMETER_ENTITY:
      if (put(w, e->etype == XML_INTERNAL_PARAMETER_ENTITY ? "<!ENTITY % " : "<!ENTITY ") < 0) return -1;
      if (put(w, e->name) < 0 || put(w, " ") < 0) return -1;
      // orig is the value as the document type spelled it and is preferred; without it, the
      // content is written as replacement text.
      if (putEntityText(w, e->orig ? e->orig : e->content, !e->orig) < 0) return -1;
      return put(w, ">");
    case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
    case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
    case XML_EXTERNAL_PARAMETER_ENTITY:
      if (put(w, e->etype == XML_EXTERNAL_PARAMETER_ENTITY ? "<!ENTITY % " : "<!ENTITY ") < 0) return -1;
      if (put(w, e->name) < 0) return -1;
      // An external entity always has a system identifier in XML, so after PUBLIC a second literal
      // follows, and after SYSTEM the only one.
      if (e->ExternalID) {
        if (put(w, " PUBLIC ") < 0 || putQuoted(w, e->ExternalID) < 0 || put(w, " ") < 0) return -1;
      } else if (put(w, " SYSTEM ") < 0) {
        return -1;
      }
      if (putQuoted(w, e->SystemID) < 0) return -1;
      // For an unparsed entity, content holds the name of its notation.
      if (e->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY && e->content &&
          (put(w, " NDATA ") < 0 || put(w, e->content) < 0))
        return -1;
      return put(w, ">");
    default:
      return 0;  // predefined entities
  }
}

int wNotationDecl(void* decl, QbxXmlWriter* w) {
  auto* n = static_cast<xmlNotationPtr>(decl);
  if (put(w, "<!NOTATION ") < 0 || put(w, n->name) < 0) return -1;
  if (putIds(w, n->PublicID, n->SystemID) < 0) return -1;
  return put(w, " >");
}
int dNothing(void*, QbxXmlWriter*) { return 0; }

bool prevIsText(xmlNodePtr n) { return n && n->prev && n->prev->type == XML_TEXT_NODE; }
bool nextIsText(xmlNodePtr n) { return n && n->next && n->next->type == XML_TEXT_NODE; }

// Writes two spaces per level unless text is adjacent, where added space would become part of the
// content. Kinds 0, 2 and 3 stand before a node and look at the previous sibling; kind 1 stands
// before an end tag and looks at the last child.
int wIndent(QbxXmlWriter* w, xmlNodePtr, int kind) {
  xmlNodePtr n = w->current;
  if ((kind == 0 || kind == 2 || kind == 3) && prevIsText(n)) return 0;
  if (kind == 1 && n && n->last && n->last->type == XML_TEXT_NODE) return 0;
  for (uint32_t i = 0; i < w->depth; i++)
    if (put(w, "  ") < 0) return -1;
  return 0;
}

// Kind 0 follows a start tag or the XML declaration and is dropped when the first child is text,
// so <a>x</a> stays on one line. Kinds 2 and 4 follow an empty element or a leaf node and are
// dropped when text comes next.
int wNewline(QbxXmlWriter* w, xmlNodePtr, int kind) {
  xmlNodePtr n = w->current;
  if (kind == 0 && n && n->children && n->children->type == XML_TEXT_NODE) return 0;
  if ((kind == 2 || kind == 4) && nextIsText(n)) return 0;
  return put(w, "\n");
}

// ---- Normalize slots

int nPI(QbxXmlWriter* w, xmlNodePtr n, int) { return contentOk(n->content, "?>") ? 0 : fail(w, 6); }

// Normalizing takes the comment out of the tree instead of leaving it out of the output. The walk
// stays intact because walkChildren has read the next sibling beforehand.
int nComment(QbxXmlWriter* w, xmlNodePtr n, int) {
  if (!(w->options & QBX_XMLWRITER_KEEPCOMMENTS)) {
    qbxXmlNodeRelease(n);
    return 0;
  }
  return commentOk(n->content) ? 0 : fail(w, 3);
}

// Validates, drops, converts or merges one text node. With both text "ab" and a following CDATA
// "cd" under NOCDATA, the XML table makes the second a text node and then joins it to the first,
// leaving one node "abcd"; the HTML table leaves the CDATA node as it is.
int normalizeText(QbxXmlWriter* w, xmlNodePtr n, bool xmlTable) {
  if (n->content && !qbxXmlValidateXMLString(n->content)) return fail(w, 5);
  // Empty text is dropped even when whitespace is kept.
  bool keep = n->content && *n->content &&
              ((w->options & QBX_XMLWRITER_KEEPWS) || !qbxXmlIgnorableWhitespace(n->content));
  if (!keep) {
    qbxXmlNodeRelease(n);
    return 0;
  }
  if (xmlTable && n->type == XML_CDATA_SECTION_NODE) {
    xmlNodePtr t = xmlNewDocText(n->doc, n->content);
    if (!t) return -1;
    // The replacement takes n's place before n is released, so that the merge below sees the right
    // previous sibling.
    xmlReplaceNode(n, t);
    qbxXmlNodeRelease(n);
    n = t;
  }
  if (n->prev && n->prev->type == XML_TEXT_NODE && n->type == XML_TEXT_NODE) {
    xmlNodeAddContent(n->prev, n->content);
    qbxXmlNodeRelease(n);
  }
  return 0;
}
int nText(QbxXmlWriter* w, xmlNodePtr n, int) { return normalizeText(w, n, true); }
int nHtmlText(QbxXmlWriter* w, xmlNodePtr n, int) { return normalizeText(w, n, false); }

// Makes the tree itself carry a declaration that writing would have to add. The binding is
// recorded as well, so later nodes in this scope are judged as they would be in a write.
int nAttribute(QbxXmlWriter* w, xmlNodePtr n, int) {
  auto* a = reinterpret_cast<xmlAttrPtr>(n);
  if (!a->ns || !a->ns->href || declared(w, a->ns->prefix, a->ns->href)) return 0;
  xmlNodePtr owner = a->parent;
  bool ownerDeclares = false;
  for (xmlNsPtr d = owner ? owner->nsDef : nullptr; d; d = d->next)
    if (xmlStrEqual(d->prefix, a->ns->prefix)) ownerDeclares = true;
  // xmlNewNs returns null for a prefix the element already declares, which would look like a
  // failure here, hence the search first.
  if (!ownerDeclares && owner && !xmlNewNs(owner, a->ns->href, a->ns->prefix)) return -1;
  return record(w, a->ns->prefix, a->ns->href) ? 0 : -1;
}

int nCData(QbxXmlWriter* w, xmlNodePtr n, int) { return contentOk(n->content, "]]>") ? 0 : fail(w, 4); }
int nHtmlCData(QbxXmlWriter* w, xmlNodePtr n, int) { return n->content ? 0 : fail(w, 4); }

// Adds a declaration in front of the element's own declarations.
bool frontDeclaration(xmlNodePtr el, const xmlChar* prefix, const xmlChar* uri) {
  for (xmlNsPtr d = el->nsDef; d; d = d->next)
    if (xmlStrEqual(d->prefix, prefix) && xmlStrEqual(d->href, uri)) return true;
  auto* ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
  if (!ns) return false;
  std::memset(ns, 0, sizeof(xmlNs));
  ns->type = XML_NAMESPACE_DECL;
  ns->href = xmlStrdup(uri);
  ns->prefix = prefix ? xmlStrdup(prefix) : nullptr;
  ns->next = el->nsDef;
  el->nsDef = ns;
  return true;
}

// The counterpart of wStartTag that edits nsDef instead of writing. It also has to record what the
// element declares, or the children would get declarations they do not need.
int nStartTag(QbxXmlWriter* w, xmlNodePtr el, int) {
  xmlNsPtr own = el->ns;
  bool gotEmpty = false;
  if (own && own->href && !declared(w, own->prefix, own->href)) {
    if (!frontDeclaration(el, own->prefix, own->href) || !record(w, own->prefix, own->href)) return -1;
  } else if (!own && static_cast<int32_t>(w->depth) == w->defaultMark) {
    if (!frontDeclaration(el, nullptr, X("")) || !record(w, nullptr, X(""))) return -1;
    gotEmpty = true;
  }
  for (xmlNsPtr d = el->nsDef; d; d = d->next) {
    // This also skips the declaration just put at the front, which has been recorded already.
    if (own && xmlStrEqual(d->prefix, own->prefix) && xmlStrEqual(d->href, own->href)) continue;
    if (gotEmpty && !d->prefix) continue;
    const xmlChar* prefix = d->prefix;
    if (xmlStrEqual(prefix, X("xmlns"))) prefix = nullptr;
    if (!prefix && (!d->href || !*d->href) && !gotEmpty) w->defaultMark = static_cast<int32_t>(w->depth);
    if (!record(w, prefix, d->href)) return -1;
  }
  return 0;
}

// A text node before n (its previous sibling when that is text, else a new one).
xmlNodePtr textBefore(xmlNodePtr n) {
  if (n->prev && n->prev->type == XML_TEXT_NODE) return n->prev;
  xmlNodePtr t = xmlNewDocText(n->doc, X(""));
  if (t && !xmlAddPrevSibling(n, t)) {
    xmlFreeNode(t);
    return nullptr;
  }
  return t;
}

// Takes the result of textBefore or newTextAfter directly, so a null from a failed allocation
// turns into -1 here.
int addSpaces(xmlNodePtr t, uint32_t depth) {
  if (!t) return -1;
  for (uint32_t i = 0; i < depth; i++) xmlNodeAddContent(t, X("  "));
  return 0;
}

// Links a new text node by hand (xmlAddChild and friends would merge it).
xmlNodePtr newTextAfter(xmlNodePtr parent, xmlNodePtr prev, const char* text) {
  xmlNodePtr t = xmlNewDocText(parent->doc, X(text));
  if (!t) return nullptr;
  t->parent = parent;
  t->prev = prev;
  t->next = prev ? prev->next : parent->children;
  if (t->next)
    t->next->prev = t;
  else
    parent->last = t;
  if (prev)
    prev->next = t;
  else
    parent->children = t;
  return t;
}

// Puts the indentation into the tree as text. For <a><b/></a>, the newline after a's start tag
// adds "\n", b's indent makes it "\n" and two spaces, and the newline after b adds a last "\n"
// before the end tag.
int nIndent(QbxXmlWriter* w, xmlNodePtr, int kind) {
  xmlNodePtr n = w->current;
  if (!w->depth || !n) return 0;
  if (kind == 0 || kind == 2 || kind == 3) return n->parent ? addSpaces(textBefore(n), w->depth) : 0;
  if (kind == 1) {
    xmlNodePtr t = n->last && n->last->type == XML_TEXT_NODE ? n->last : newTextAfter(n, n->last, "");
    return addSpaces(t, w->depth);
  }
  if (kind == 4) return newTextAfter(n, n->last, "") ? 0 : -1;
  return 0;
}

// Kind 5 comes from document type declarations, which get no whitespace nodes in the tree.
int nNewline(QbxXmlWriter* w, xmlNodePtr, int kind) {
  xmlNodePtr n = w->current;
  if (!n || kind == 5) return 0;
  if (kind == 0) {
    if (n->type == XML_DOCUMENT_NODE) return 0;
    if (n->children && n->children->type == XML_TEXT_NODE) {
      xmlNodeAddContent(n->children, X("\n"));
      return 0;
    }
    return newTextAfter(n, nullptr, "\n") ? 0 : -1;
  }
  // Text is not allowed at the top level of a document, so nodes directly under it get no line
  // end.
  if (!n->parent || n->parent->type == XML_DOCUMENT_NODE) return 0;
  if (n->next && n->next->type == XML_TEXT_NODE) {
    xmlNodeAddContent(n->next, X("\n"));
    return 0;
  }
  return newTextAfter(n->parent, n, "\n") ? 0 : -1;
}

// The initialisers are positional, slots 0 to 17 in the order of the struct. Most slots have the
// same type, so two swapped entries would compile without complaint.
const QbxXmlWriterTable kXmlWrite = {wXmlDecl, wPI, wComment, wText, wAttribute, wCData, wEntityRef, wDtdStart,
                                     wDtdEnd, wStartTag, wStartTagClose, wEndTag, wElementDecl, wAttributeDecl,
                                     wEntityDecl, wNotationDecl, wIndent, wNewline};
const QbxXmlWriterTable kHtmlWrite = {hNothing, wPI, wComment, wHtmlText, wHtmlAttribute, wHtmlCData, wEntityRef,
                                      wDtdStart, wDtdEnd, wStartTag, wStartTagClose, wEndTag, wElementDecl,
                                      wAttributeDecl, wEntityDecl, wNotationDecl, wIndent, wNewline};
// Nothing is put out when normalizing, so tag ends, declarations and references do nothing, while
// the indent and newline slots add text nodes.
const QbxXmlWriterTable kXmlNormalize = {hNothing, nPI, nComment, nText, nAttribute, nCData, hNothing, hNothing,
                                         hNothing, nStartTag, hNothing, hNothing, dNothing, dNothing, dNothing,
                                         dNothing, nIndent, nNewline};
const QbxXmlWriterTable kHtmlNormalize = {hNothing, nPI, nComment, nHtmlText, nAttribute, nHtmlCData, hNothing,
                                          hNothing, hNothing, nStartTag, hNothing, hNothing, dNothing, dNothing,
                                          dNothing, dNothing, nIndent, nNewline};

// ---- The walker

int walk(QbxXmlWriter* w, xmlNodePtr n);

int walkChildren(QbxXmlWriter* w, xmlNodePtr n) {
  for (xmlNodePtr c = n->children; c;) {
    // Text that the newline slot links directly after c is also passed over, because next was read
    // before it existed.
    xmlNodePtr next = c->next;  // a child may remove or replace itself
    if (walk(w, c) < 0) return -1;
    c = next;
  }
  return 0;
}

// xmlHashScan cannot be stopped from its callback, so the first failure is kept in the pair and
// the remaining notations are skipped.
void scanNotation(void* payload, void* data, const xmlChar*) {
  auto* st = static_cast<std::pair<QbxXmlWriter*, int>*>(data);
  if (st->second < 0) return;
  if (st->first->table->notationDecl(payload, st->first) < 0) st->second = -1;
}

int walkElement(QbxXmlWriter* w, xmlNodePtr el) {
  const QbxXmlWriterTable* t = w->table;
  bool p = pretty(w);
  // Comes before pushScope, so depth is still the number of open ancestors: none for the root, two
  // spaces for its child. The indent before the end tag follows popScope and therefore gets the
  // same width.
  if (p && t->indent(w, el, el->children ? 0 : 2) < 0) return -1;
  if (!pushScope(w)) return -1;
  if (!el->ns && (w->scopeFlags & 1)) {
    // An element without namespace inside a default namespace undeclares it.
    xmlNsPtr d = inForce(w, nullptr);
    // In <a xmlns="u"><b/></a> with b in no namespace, u is in force at depth 2, so the mark
    // becomes 2 and the start tag adds xmlns="". Below b the binding in force is the empty one,
    // and no further mark is set.
    if (d && d->href && *d->href) w->defaultMark = static_cast<int32_t>(w->depth);
  }
  if (t->startTag(w, el, 0) < 0) return -1;
  for (xmlAttrPtr a = el->properties; a;) {
    xmlAttrPtr next = a->next;
    xmlNodePtr saved = w->current;
    w->current = reinterpret_cast<xmlNodePtr>(a);
    int r = t->attribute(w, reinterpret_cast<xmlNodePtr>(a), 0);
    w->current = saved;
    if (r < 0) return -1;
    a = next;
  }
  // Decided by the tree and not by what gets written: an element whose only child is whitespace
  // that the options leave out comes out as <a></a> and not as <a/>.
  if (el->children) {
    if (t->startTagClose(w, el, 0) < 0) return -1;
    if (p && t->newline(w, el, 0) < 0) return -1;
    if (walkChildren(w, el) < 0) return -1;
    popScope(w, el);
    if (p && t->indent(w, el, 1) < 0) return -1;
    if (t->endTag(w, el, 0) < 0) return -1;
    if (p && t->newline(w, el, 1) < 0) return -1;
  } else {
    if (t->startTagClose(w, el, 1) < 0) return -1;
    popScope(w, el);
    if (p && t->newline(w, el, 2) < 0) return -1;
  }
  return 0;
}

int walkDtd(QbxXmlWriter* w, xmlDtdPtr dtd) {
  const QbxXmlWriterTable* t = w->table;
  bool p = pretty(w);
  auto* n = reinterpret_cast<xmlNodePtr>(dtd);
  // Any of these tables means there are declarations to write between brackets; without them the
  // document type is a single tag.
  bool internal = dtd->entities || dtd->elements || dtd->attributes || dtd->notations || dtd->pentities;
  int r = 0;
  if (internal) {
    if (t->dtdStart(w, n, 1) < 0) return -1;
    // libxml2 keeps notations in this table and not among the children, so walkChildren would miss
    // them. They are written ahead of the other declarations, and just for the document's internal
    // subset.
    if (dtd->notations && (!dtd->doc || dtd->doc->intSubset == dtd)) {
      std::pair<QbxXmlWriter*, int> st{w, 0};
      xmlHashScan(static_cast<xmlHashTablePtr>(dtd->notations), scanNotation, &st);
      if (st.second < 0) return -1;
      if (p && t->newline(w, n, 5) < 0) return -1;
    }
    r = walkChildren(w, n);
    if (r >= 0 && t->dtdEnd(w, n, 0) < 0) r = -1;
    if (r >= 0 && p && t->newline(w, n, 5) < 0) r = -1;
  } else {
    r = t->dtdStart(w, n, 0);
  }
  // Undoes what the element declarations added to depth, so that the root element after the
  // document type starts without indentation and its bindings go to depth 1.
  w->depth = 0;
  return r;
}

int walkNode(QbxXmlWriter* w, xmlNodePtr n) {
  const QbxXmlWriterTable* t = w->table;
  bool p = pretty(w);
  switch (n->type) {
    case XML_ELEMENT_NODE:
      return walkElement(w, n);
    case XML_ATTRIBUTE_NODE:
      return t->attribute(w, n, 0);
    case XML_TEXT_NODE:
      return t->text(w, n, 0);
    case XML_CDATA_SECTION_NODE:
      // The text slot then decides: writing gives escaped text, and normalizing turns the section
      // into a text node in the XML table. No indentation is added, since that would change the
      // text around it.
      if (w->options & QBX_XMLWRITER_NOCDATA) return t->text(w, n, 0);
      if (p && t->indent(w, n, 3) < 0) return -1;
      if (t->cdata(w, n, 0) < 0) return -1;
      return p ? t->newline(w, n, 4) : 0;
    case XML_ENTITY_REF_NODE:
      return t->entityRef(w, n, 0);
    case XML_PI_NODE:
      if (p && t->indent(w, n, 3) < 0) return -1;
      if (t->pi(w, n, 0) < 0) return -1;
      return p ? t->newline(w, n, 4) : 0;
    case XML_COMMENT_NODE: {
      // When comments are dropped, the normalize slot releases the node, so besides leaving no
      // blank line in the output this keeps the newline slot from reading a released node.
      bool frame = p && (w->options & QBX_XMLWRITER_KEEPCOMMENTS);
      if (frame && t->indent(w, n, 3) < 0) return -1;
      if (t->comment(w, n, 0) < 0) return -1;
      return frame ? t->newline(w, n, 4) : 0;
    }
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      if (!(w->options & QBX_XMLWRITER_OMITDECL)) {
        if (p && t->indent(w, n, 0) < 0) return -1;
        if (t->xmlDecl(w, n, 0) < 0) return -1;
        if (p && t->newline(w, n, 0) < 0) return -1;
      }
      return walkChildren(w, n);
    case XML_DOCUMENT_FRAG_NODE:
      return walkChildren(w, n);
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE:
      return walkDtd(w, reinterpret_cast<xmlDtdPtr>(n));
    case XML_ELEMENT_DECL:
      w->depth++;
      if (p && t->indent(w, n, 5) < 0) return -1;
      if (t->elementDecl(n, w) < 0) return -1;
      return p ? t->newline(w, n, 5) : 0;
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
      if (p && t->indent(w, n, 5) < 0) return -1;
      if ((n->type == XML_ATTRIBUTE_DECL ? t->attributeDecl(n, w) : t->entityDecl(n, w)) < 0) return -1;
      return p ? t->newline(w, n, 5) : 0;
    case XML_NOTATION_NODE:
      // Notations are handled through the table in walkDtd, so one met as a node is an error.
      return -1;
    default:
      return 0;
  }
}

// Restores current on the failure path as well, so the caller's view does not depend on how the
// child ended.
int walk(QbxXmlWriter* w, xmlNodePtr n) {
  xmlNodePtr saved = w->current;
  w->current = n;
  int r = walkNode(w, n);
  w->current = saved;
  return r;
}

void resetScopes(QbxXmlWriter* w) {
  // Depth can be at or beyond capacity when a walk stops inside a document type, because element
  // declarations raise it without growing the array; hence the start is limited to the last entry.
  // Depth 0 keeps the fixed bindings for the next run.
  for (uint32_t d = w->depth < w->capacity ? w->depth : w->capacity - 1; d >= 1; d--) dropBindings(w, d);
  w->depth = 0;
}

// Keeps a small buffer for reuse and frees one holding more than 64 bytes. The pointer handed out
// by qbxXmlWriterWriteNode is gone after that.
void trimResult(QbxXmlWriter* w) {
  if (w->result && xmlBufferLength(w->result) > 64) {
    xmlBufferFree(w->result);
    w->result = nullptr;
  }
}

// The caller's name wins over the document's encoding. Null means the output stays in UTF-8,
// libxml2's internal form, which covers UTF-8 itself, no name at all and a name libxml2 does not
// know.
xmlCharEncodingHandlerPtr encoderFor(const char* name, xmlDocPtr doc) {
  const char* use = name;
  if (!use && doc) use = C(doc->encoding);
  if (!use) return nullptr;
  xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(use);
  if (h && !xmlStrcasecmp(X(h->name), X("UTF-8"))) {
    // No conversion is needed, and since the handler is not passed on to an output buffer it has
    // to be closed here.
    xmlCharEncCloseFunc(h);
    return nullptr;
  }
  return h;
}

// An HTML document under the HTMLDOC option goes to the XML library's HTML
// serializer instead of the walk.
bool htmlDocumentOutput(const QbxXmlWriter* w, xmlNodePtr node) {
  // Both bits are required, so HTMLDOC alone has no effect on an XML writer.
  const uint8_t both = QBX_XMLWRITER_HTML | QBX_XMLWRITER_HTMLDOC;
  return (w->options & both) == both && node->type == XML_HTML_DOCUMENT_NODE;
}

// An XML document whose document type is XHTML 1.0 in the XHTML document
// mode goes to the XML library's XHTML serializer instead of the walk.
bool xhtmlDocumentOutput(const QbxXmlWriter* w, xmlNodePtr node) {
  if (!w->xhtml || (w->options & QBX_XMLWRITER_HTML) || node->type != XML_DOCUMENT_NODE)
    return false;
  // Only the internal subset's identifiers count. xmlIsXHTML can also return a negative value, so
  // the result is compared with 1.
  xmlDtdPtr dtd = reinterpret_cast<xmlDocPtr>(node)->intSubset;
  return dtd && xmlIsXHTML(dtd->SystemID, dtd->ExternalID) == 1;
}

// Writes an XHTML document as xsltproc does: the declaration and a line
// end, then each top-level node by libxml2 (which takes the XHTML form for
// a document of that type), in mode 2 a line end after the document type,
// after a comment followed by more and at the end. The meta element
// libxml2 adds to the head names the document's encoding, as the HTML
// serializer's does.
int writeXhtml(QbxXmlWriter* w, xmlDocPtr doc) {
  if (!(w->options & QBX_XMLWRITER_OMITDECL) && (wXmlDecl(w, reinterpret_cast<xmlNodePtr>(doc), 0) < 0 || put(w, "\n") < 0))
    return -1;
  const char* encoding = doc->encoding ? C(doc->encoding) : w->output->encoder ? w->output->encoder->name : nullptr;
  // In mode 2, a document type, a comment and the html element give a line end after each of the
  // first two and one at the end. A comment that comes last gets just the final one.
  for (xmlNodePtr child = doc->children; child; child = child->next) {
    xmlNodeDumpOutput(w->output, doc, child, 0, pretty(w) ? 1 : 0, encoding);
    bool after = child->type == XML_DTD_NODE || (child->type == XML_COMMENT_NODE && child->next);
    if (w->xhtml == 2 && after && put(w, "\n") < 0) return -1;
  }
  if (w->xhtml == 2 && put(w, "\n") < 0) return -1;
  // xmlNodeDumpOutput returns nothing, so a failure during the dump shows only in the buffer's
  // error field.
  return w->output->error ? -1 : 0;
}

// Runs the write walk over an opened output and closes it: 1, 0 or the
// close step's -2.
int runWrite(QbxXmlWriter* w, xmlNodePtr node, xmlOutputBufferPtr out, bool attributeAlone) {
  w->output = out;
  w->table = (w->options & QBX_XMLWRITER_HTML) ? &kHtmlWrite : &kXmlWrite;
  int r;
  if (htmlDocumentOutput(w, node)) {
    // An empty result (nothing, or its document type alone) writes nothing,
    // as xsltproc's; the serializer would write a line feed.
    auto* doc = reinterpret_cast<xmlDocPtr>(node);
    const xmlNode* first = doc->children;
    if (first && (first->type != XML_DTD_NODE || first->next))
      htmlDocContentDumpFormatOutput(out, doc, C(doc->encoding), pretty(w) ? 1 : 0);
    r = 0;
  } else if (xhtmlDocumentOutput(w, node)) {
    r = writeXhtml(w, reinterpret_cast<xmlDocPtr>(node));
  } else if (attributeAlone) {
    // An attribute written by itself has no start tag around it, so there is no leading space and
    // no namespace declaration, just the name, with its prefix if it has one, and the first value
    // node.
    auto* a = reinterpret_cast<xmlAttrPtr>(node);
    const xmlChar* prefix = a->ns ? a->ns->prefix : nullptr;
    r = (!a->name && !prefix) ? -1 : 0;
    if (r == 0 && a->name && prefix && (put(w, prefix) < 0 || put(w, ":") < 0)) r = -1;
    if (r == 0 && (put(w, a->name ? a->name : prefix) < 0 || put(w, "=\"") < 0)) r = -1;
    if (r == 0 && a->children && put(w, a->children->content) < 0) r = -1;
    if (r == 0 && put(w, "\"") < 0) r = -1;
  } else {
    r = walk(w, node);
  }
  resetScopes(w);
  // Read before the close, which frees the buffer.
  bool outputError = out->error != 0;
  w->output = nullptr;
  // Closing flushes what is still buffered, so a write error may first appear here, after a walk
  // that succeeded.
  int closed = xmlOutputBufferClose(out);
  if (r < 0) return 0;
  if (closed == -2) return -2;
  if (closed < 0 || outputError) {
    fail(w, 2);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

// Returns null when an allocation fails, after freeing what was made. The caller owns the writer
// and gives it back through qbxXmlWriterRelease.
QbxXmlWriter* qbxXmlWriterCreate(void) {
  auto* w = static_cast<QbxXmlWriter*>(std::calloc(1, sizeof(QbxXmlWriter)));
  if (!w) return nullptr;
  w->capacity = 32;
  w->scopes = static_cast<xmlNsPtr*>(std::calloc(w->capacity, sizeof(xmlNsPtr)));
  w->byPrefix = xmlHashCreate(0);
  xmlNsPtr a = newBinding(X("xmlns"), XML_XML_NAMESPACE);
  // With xml bound at depth 0, an attribute such as xml:lang counts as declared and gets no
  // xmlns:xml.
  xmlNsPtr b = newBinding(X("xml"), XML_XML_NAMESPACE);
  if (!w->scopes || !w->byPrefix || !a || !b || !makeInnermost(w, b) || !makeInnermost(w, a)) {
    // Neither binding is linked into scopes yet, so each is freed directly. The table holds plain
    // pointers and frees no bindings itself.
    if (a) xmlFreeNs(a);
    if (b) xmlFreeNs(b);
    if (w->byPrefix) xmlHashFree(w->byPrefix, nullptr);
    std::free(w->scopes);
    std::free(w);
    return nullptr;
  }
  a->next = b;
  w->scopes[0] = a;
  // By default nothing is dropped from the document; pretty printing and the other options start
  // switched off.
  w->options = QBX_XMLWRITER_KEEPWS | QBX_XMLWRITER_KEEPCOMMENTS;
  return w;
}

// Accepts null and an already released writer, since the caller's pointer is set to null at the
// end.
void qbxXmlWriterRelease(QbxXmlWriter** writer) {
  if (!writer || !*writer) return;
  QbxXmlWriter* w = *writer;
  if (w->result) xmlBufferFree(w->result);
  resetScopes(w);
  // Needs byPrefix, so the table is freed afterwards. resetScopes has left depth 0 to this call,
  // and the inner depths had to go first.
  dropBindings(w, 0);
  xmlHashFree(w->byPrefix, nullptr);
  std::free(w->scopes);
  std::free(w);
  *writer = nullptr;
}

static int setOption(QbxXmlWriter* w, uint8_t bit, int on) {
  if (!w) return 0;
  int previous = (w->options & bit) ? 1 : 0;
  // Only the lowest bit of on counts: 1 switches the option on, while 0 and 2 switch it off. The
  // return value is the earlier state, which lets a caller restore it.
  if (on & 1)
    w->options |= bit;
  else
    w->options &= static_cast<uint8_t>(~bit);
  return previous;
}

int qbxXmlWriterSetPrettyPrint(QbxXmlWriter* w, int on) { return setOption(w, QBX_XMLWRITER_PRETTY, on); }
int qbxXmlWriterSetNoCDATA(QbxXmlWriter* w, int on) { return setOption(w, QBX_XMLWRITER_NOCDATA, on); }
int qbxXmlWriterSetKeepIgnorableWhitespace(QbxXmlWriter* w, int on) { return setOption(w, QBX_XMLWRITER_KEEPWS, on); }
int qbxXmlWriterSetKeepComments(QbxXmlWriter* w, int on) { return setOption(w, QBX_XMLWRITER_KEEPCOMMENTS, on); }
int qbxXmlWriterSetOmitXmlDeclaration(QbxXmlWriter* w, int on) { return setOption(w, QBX_XMLWRITER_OMITDECL, on); }

QbxXmlWriter* qbxXmlWriterSetHtmlCompliancy(QbxXmlWriter* w) {
  if (w) w->options |= QBX_XMLWRITER_HTML;
  return w;
}
QbxXmlWriter* qbxXmlWriterUnsetHtmlCompliancy(QbxXmlWriter* w) {
  // HTMLDOC goes too, so switching HTML compliancy on again later starts with the walker and not
  // with libxml2's HTML serializer.
  if (w) w->options &= static_cast<uint8_t>(~(QBX_XMLWRITER_HTML | QBX_XMLWRITER_HTMLDOC));
  return w;
}
int qbxXmlWriterSetHtmlDocumentOutput(QbxXmlWriter* w, int on) { return setOption(w, QBX_XMLWRITER_HTMLDOC, on); }
int qbxXmlWriterSetXhtmlDocumentOutput(QbxXmlWriter* w, int mode) {
  if (!w) return 0;
  int previous = w->xhtml;
  // Any value other than 1 or 2 switches the mode off. The mode has no effect while HTML
  // compliancy is on.
  w->xhtml = static_cast<uint8_t>(mode == 1 || mode == 2 ? mode : 0);
  return previous;
}

QbxXmlWriter* qbxXmlWriterSetErrorHandler(QbxXmlWriter* w, QbxXmlErrorHandler handler, void* userData) {
  if (w) {
    w->errorHandler = handler;
    w->userData = userData;
  }
  return w;
}

const char* qbxXmlWriterGetFatalError(QbxXmlWriter* w) {
  if (!w) return nullptr;
  trimResult(w);
  // Null when no failure has been recorded. The text is a constant and outlives the writer.
  return w->lastError > 0 && w->lastError <= 7 ? kErrorTexts[w->lastError] : nullptr;
}

int qbxXmlWriterGetFatalErrorCode(QbxXmlWriter* w) { return w ? w->lastError : 0; }

// Changes the document in place and returns 1, or 0 for a null argument or a failed walk. The walk
// stops at the first failure, and changes made up to there remain in the tree.
int qbxXmlWriterNormalize(QbxXmlWriter* w, xmlDocPtr doc) {
  if (!w || !doc) return 0;
  trimResult(w);
  w->output = nullptr;
  w->table = (w->options & QBX_XMLWRITER_HTML) ? &kHtmlNormalize : &kXmlNormalize;
  uint8_t saved = w->options;
  // Pretty printing adds whitespace nodes that the walk then meets as text; without KEEPWS the
  // text slot would take them out again, so it is suspended for this run.
  if (!(w->options & QBX_XMLWRITER_KEEPWS)) w->options &= static_cast<uint8_t>(~QBX_XMLWRITER_PRETTY);
  int r = walk(w, reinterpret_cast<xmlNodePtr>(doc));
  w->options = static_cast<uint8_t>((w->options & ~QBX_XMLWRITER_PRETTY) | (saved & QBX_XMLWRITER_PRETTY));
  resetScopes(w);
  return r < 0 ? 0 : 1;
}

// Returns 1 on success, 0 on failure, and can pass on the -2 of the close step, so callers should
// compare with 1 and not just test for nonzero.
int qbxXmlWriterWriteToURL(QbxXmlWriter* w, xmlDocPtr doc, const char* uri, const char* encoding) {
  if (!w || !doc || !uri) return 0;
  trimResult(w);
  xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(uri, encoderFor(encoding, doc), 0);
  if (!out) {
    fail(w, 1);
    return 0;
  }
  return runWrite(w, reinterpret_cast<xmlNodePtr>(doc), out, false);
}

int qbxXmlWriterWriteNodeToStream(QbxXmlWriter* w, xmlNodePtr node, void* context, const char* encoding,
                                  QbxXmlWriterWriteCallback write, QbxXmlWriterCloseCallback close) {
  // The close callback may be null, but write is required.
  if (!w || !node || !write) return 0;
  trimResult(w);
  xmlDocPtr doc = node->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDocPtr>(node) : node->doc;
  // libxml2 gets a pointer to this local object, so the buffer must be closed before the function
  // returns; runWrite sees to that.
  QbxXmlOutputGuard guard{write, close, context, nullptr};
  xmlOutputBufferPtr out =
      xmlOutputBufferCreateIO(QbxXmlOutputGuard::Write, QbxXmlOutputGuard::Close, &guard, encoderFor(encoding, doc));
  if (!out) {
    fail(w, 1);
    return 0;
  }
  int r = runWrite(w, node, out, node->type == XML_ATTRIBUTE_NODE);
  guard.rethrow();  // the buffer is closed: the caller's exception goes on
  return r == 1 ? 1 : 0;
}

int qbxXmlWriterWriteToStream(QbxXmlWriter* w, xmlDocPtr doc, void* context, const char* encoding,
                              QbxXmlWriterWriteCallback write, QbxXmlWriterCloseCallback close) {
  return qbxXmlWriterWriteNodeToStream(w, reinterpret_cast<xmlNodePtr>(doc), context, encoding, write, close);
}

// Returns the markup as a string owned by the writer, or null on failure. Copy it before using the
// writer again: the next call here empties the buffer, and other calls may free it.
const xmlChar* qbxXmlWriterWriteNode(QbxXmlWriter* w, xmlNodePtr node, const char* encoding) {
  if (!w || !node) return nullptr;
  if (w->result) {
    xmlBufferEmpty(w->result);
  } else {
    w->result = xmlBufferCreateSize(64);
    if (!w->result) {
      fail(w, 1);
      return nullptr;
    }
  }
  xmlDocPtr doc = node->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDocPtr>(node) : node->doc;
  xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(w->result, encoderFor(encoding, doc));
  if (!out) {
    fail(w, 1);
    return nullptr;
  }
  if (runWrite(w, node, out, node->type == XML_ATTRIBUTE_NODE) != 1) return nullptr;
  return xmlBufferContent(w->result);
}

void _qbxXmlWriterDebugNode(const char* label, xmlNodePtr node) {
  QbxXmlWriter* w = qbxXmlWriterCreate();
  if (!w) return;
  char text[256];
  std::snprintf(text, sizeof text, "Debug Node (%s) Begin\n", label ? label : "");
  __android_log_write(ANDROID_LOG_ERROR, "QBX:WS:src/QbxXmlDomWriter:1722", text);
  const xmlChar* s = node ? qbxXmlWriterWriteNode(w, node, qbxXmlGetLocaleCodePage()) : nullptr;
  if (s) {
    // The extra 32 bytes hold the closing line: "\nDebug Node End\n" takes 16 and the terminator
    // one.
    size_t n = std::strlen(C(s)) + 32;
    char* area = static_cast<char*>(std::malloc(n));
    if (area) {
      std::snprintf(area, n, "%s\nDebug Node End\n", C(s));
      __android_log_write(ANDROID_LOG_ERROR, "QBX:WS:src/QbxXmlDomWriter:1728", area);
      std::free(area);
    }
  } else {
    std::snprintf(text, sizeof text, "Debug Node Error (%s)\n",
                  qbxXmlWriterGetFatalError(w) ? qbxXmlWriterGetFatalError(w) : "");
    __android_log_write(ANDROID_LOG_ERROR, "QBX:WS:src/QbxXmlDomWriter:1726", text);
  }
  // Comes last because s points into the writer's result buffer.
  qbxXmlWriterRelease(&w);
}

}  // extern "C"
