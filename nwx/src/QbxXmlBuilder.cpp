// The XML parser front.
//
// A builder wraps one libxml2 parser context (XML or HTML). Two SAX hooks
// give every parsed document its private record and put element namespaces
// into the document's interned namespace table; they also register ID
// attributes on request and stop the parse on an unbound prefix (201) or a
// duplicate ID (539). A document comes back only when it is well-formed.
//
// Untrusted input: libxml2's size, depth and entity-amplification limits
// stay on unless the builder is told the input is trusted, and during a
// parse no external entity or external DTD subset is loaded (only the file
// the program asked for is opened), so a DOCTYPE cannot make the parser read
// local files or reach the network. Internal entities still expand under
// libxml2's amplification limits, and entity references met in the document
// type pass a bound of the builder's own, with or without the trusted-input
// setting (see amplified()). A builder told that no document type may come
// (a SOAP request) stops at the DOCTYPE, before its internal subset is read.
#include "QbxXmlBuilder.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "QbxXmlAttrScan.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlHead.h"
#include "QbxXmlNode.h"
#include "myHash.h"

namespace {

constexpr int kXmlOptions = 0x488809;
constexpr int kHtmlOptions = 0x825;
constexpr int kStopDuplicateId = 539;
constexpr int kStopDoctype = QBX_XML_STOP_DOCTYPE;
constexpr int kStopUnboundPrefix = 201;
constexpr unsigned long kEntityReferences = 10000;  // references in a document type before the ratio applies
constexpr unsigned long kReferencesPerByte = 10;
constexpr const char* kAmplifiedText = "Entity references in the document type amplify the document past the bound";
constexpr const char* kDoctypeText = "DOCTYPE is not allowed";
constexpr const char* kDefaultedText =
    "Attribute defaults of the document type amplify the document past the bound (xml.parser.maxdefaultsmemory)";
constexpr const char* kNoMemoryText = "Memory allocation failed: the document is not read";

// ---- External entities

// The refusal nests (a parse inside a parse callback): each refusal saves
// the state it replaces and its restore puts it back. The allowed document's
// name is the caller's own text, which outlives the refusal it was given to
// (the refusal ends before the parse call returns), so a state is a few
// words and saving one costs no allocation: the StAX reader saves and
// restores it around every node it reads.
struct LoaderState {
  bool active = false;
  bool mainOpened = false;
  const char* main = nullptr;
  xmlExternalEntityLoader previous = nullptr;
};
LoaderState gLoader;
// Saved states by nesting depth; deeper nesting than this (never seen: a
// parse inside a parse callback inside another) takes states from the heap.
constexpr int kSavedStates = 8;
LoaderState gSaved[kSavedStates];
int gSavedDepth = 0;

xmlParserInputPtr refusingLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  if (!gLoader.active) return gLoader.previous ? gLoader.previous(url, id, ctxt) : nullptr;
  if (url && !gLoader.mainOpened && gLoader.main && *gLoader.main && std::strcmp(gLoader.main, url) == 0) {
    gLoader.mainOpened = true;
    return gLoader.previous(url, id, ctxt);
  }
  return nullptr;
}

// The target document of a balanced-chunk parse (libxml2 parses it in a
// scratch document; namespaces and IDs belong to the target).
xmlDocPtr gChunkDoc = nullptr;

uintptr_t idBits(xmlParserCtxtPtr ctxt) { return reinterpret_cast<uintptr_t>(ctxt->sax->_private); }

void stopParse(xmlParserCtxtPtr ctxt, int code) {
  if (code == XML_ERR_NO_MEMORY) _qbxXmlLibReportMemoryFailure();
  _qbxXmlLibRequestStop(ctxt, code);
}

// libxml2 counts the entity references of a parse. Past 10,000 met in the
// document type, more than 10 for each byte of the document read means the
// document type expands faster than its text: parameter entities nested four
// deep, ten references each, in a 428-byte internal subset. libxml2's own check of that ratio
// (without XML_PARSE_HUGE) marks the parse ended but leaves its input in
// place, and its internal-subset loop then never ends; with
// XML_PARSE_HUGE nothing checks and the expansion is exponential. This check
// runs in the entity lookups, before libxml2's (every reference is looked
// up before libxml2 counts it against its ratio), and stops the parser for
// good. Only the document's own input counts as read, so the check fires
// wherever libxml2's would.
// The bytes of the document's own input read so far.
unsigned long documentRead(xmlParserCtxtPtr ctxt) {
  xmlParserInputPtr in = ctxt->inputNr > 0 ? ctxt->inputTab[0] : ctxt->input;
  return in ? in->consumed + static_cast<unsigned long>(in->cur - in->base) : 0;
}

bool amplified(xmlParserCtxtPtr ctxt) {
  if (ctxt->instate != XML_PARSER_DTD || ctxt->nbentities <= kEntityReferences) return false;
  return ctxt->nbentities > documentRead(ctxt) * kReferencesPerByte;
}

void refuse(xmlParserCtxtPtr ctxt, int code, const char* text) {
  _qbxXmlLibReportParseRefusal(code, text);
  stopParse(ctxt, code);
}

// A stopped parse looks up no entity: libxml2 may still meet a reference
// (in the text of an entity value it decodes) and would read the entity in.
// Nor does one whose stop waits for its entities to end; the first lookup
// outside them makes the stop.
xmlEntityPtr hookGetParameterEntity(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (ctxt->instate == XML_PARSER_EOF || _qbxXmlLibFinishStop(ctxt)) return nullptr;
  if (amplified(ctxt)) {
    refuse(ctxt, XML_ERR_ENTITY_LOOP, kAmplifiedText);
    return nullptr;
  }
  return xmlSAX2GetParameterEntity(ctx, name);
}

xmlEntityPtr hookGetEntity(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (ctxt->instate == XML_PARSER_EOF || _qbxXmlLibFinishStop(ctxt)) return nullptr;
  if (amplified(ctxt)) {
    refuse(ctxt, XML_ERR_ENTITY_LOOP, kAmplifiedText);
    return nullptr;
  }
  return xmlSAX2GetEntity(ctx, name);
}

constexpr uintptr_t kRefuseDoctypeBit = 8;

constexpr uintptr_t kMarkEmptyTagsBit = 16;

// libxml2 reports the DOCTYPE's name and identifiers before it reads the
// internal subset: a builder refusing document types stops there.
void hookInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (idBits(ctxt) & kRefuseDoctypeBit) {
    refuse(ctxt, kStopDoctype, kDoctypeText);
    return;
  }
  xmlSAX2InternalSubset(ctx, name, externalId, systemId);
}

// What the ATTLIST declarations of a parse's document type default, by
// element (its name as declared, from the parser's dictionary), and the
// bytes the defaults gave the elements so far (see "Attribute defaults").
struct DefaultsCount {
  struct Element {
    std::unordered_set<const xmlChar*> names;     // attributes and declarations defaulted, each once
    std::unordered_set<const xmlChar*> prefixes;  // prefixes of the namespace declarations among them
    bool defaultNamespace = false;                // "xmlns" among them
  };
  std::unordered_map<const xmlChar*, Element> elements;
  bool namespaces = false;  // some element is given a namespace declaration
  unsigned long added = 0;
  // The document's own parser, whose bytes read let the bound grow (an
  // entity's content is parsed by a parser of its own).
  xmlParserCtxtPtr main = nullptr;
  // A parser that keeps nothing behind it (libxml2's text reader): what one
  // element receives is bounded as the whole document is elsewhere, and the
  // whole document only by the time its defaults take (see streamedBound);
  // the defaults in the copies that references to entities make, each
  // freed once read, count by copy, as one element's do, and with the
  // elements' against that time (copied).
  bool perElement = false;
  unsigned long copied = 0;
  // What the copies of entities take beside their defaults (see countCopy).
  unsigned long expanded = 0;
  // The namespace declarations of each open element, and their sum.
  std::vector<uint32_t> scopes;
  unsigned long inScope = 0;
  // What one copy of an entity's content takes in the tree, by entity:
  // its defaulted attributes and declarations, and the rest.
  struct CopyCost {
    unsigned long defaulted = 0, own = 0;
  };
  std::unordered_map<const void*, CopyCost> copies;
  // The '|' separators the parameter entities referenced since the last
  // declaration brought, and the comparisons of the names they brought
  // over the whole document (see groupNamesPassed).
  unsigned long separators = 0;
  unsigned long groupComparisons = 0;
};

void closeElement(DefaultsCount& c);

// The byte scan counts the names of each group in the text of the internal
// subset, but a declaration read from a parameter entity may join other
// parameter entities into one group ("(%a;|%b;|...)", its '%' written as a
// character reference), each under the bound, and libxml2 checks each name
// of an enumerated type against all those before it. The separators every
// reference brings are counted from the last '(' (no enumerated type holds
// one) or the last declaration: false when a group passes the bound. As in
// the byte scan, only a '|' between the names of a group counts: those of
// the literals, comments and processing instructions an entity's text
// holds (whole declarations) do not, nor an entity referenced inside an
// entity's value, whose text becomes part of that literal.
// One entity may also bring a whole group under the bound again at each
// reference (a declaration of 999 names referenced 8,000 times in 29 KB):
// the names brought count over the whole document, each by the names
// before it in its group (the comparisons libxml2 makes), so such a body
// is refused after a few references, in time linear in its bytes.
const xmlChar* skipPast(const xmlChar* p, const char* end) {
  const char* at = std::strstr(reinterpret_cast<const char*>(p), end);
  return at ? reinterpret_cast<const xmlChar*>(at + std::strlen(end)) : nullptr;
}

bool groupNamesPassed(DefaultsCount& c, xmlParserCtxtPtr ctxt, xmlEntityPtr ent) {
  if (!ent || !ent->content || ctxt->instate == XML_PARSER_ENTITY_VALUE) return true;
  for (const xmlChar* p = ent->content; p && *p;) {
    if (*p == '"' || *p == '\'') {
      const xmlChar* close = xmlStrchr(p + 1, *p);
      p = close ? close + 1 : nullptr;
    } else if (p[0] == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-') {
      p = skipPast(p + 4, "-->");
    } else if (p[0] == '<' && p[1] == '?') {
      p = skipPast(p + 2, "?>");
    } else {
      if (*p == '(') c.separators = 0;
      if (*p == '|') {
        if (qbxXmlAttrScanCheckGroupSeparators(static_cast<long>(++c.separators)) != 0) return false;
        c.groupComparisons += c.separators;
      }
      p++;
    }
  }
  unsigned long read = c.main ? documentRead(c.main) : 0;
  return qbxXmlAttrScanCheckGroupComparisons(c.groupComparisons, read) == 0;
}

// ---- Namespaces of attributes

// libxml2's tree builder finds the declaration of each prefixed attribute
// by walking the declarations of the element and of each ancestor in turn
// (xmlSearchNs): under thousands of prefixes declared on the root, every
// attribute costs thousands of comparisons. In a document without a DTD
// (no attribute is declared there, so a prefix decides nothing but the
// namespace) the builder hands libxml2 those attributes without their
// prefix and gives each the declaration in scope itself, from the
// declarations kept by prefix as the elements open and close. The
// attributes of the xml prefix and those of an unbound prefix stay with
// libxml2. The record lives for one parse, on the context's private word.
struct AttributeScopes {
  // The declarations in scope by prefix (the parser's interned text), innermost last.
  std::unordered_map<const xmlChar*, std::vector<xmlNsPtr>> bindings;
  std::vector<const xmlChar*> declared;  // the prefixes the open elements declared, in order
  std::vector<uint32_t> counts;          // how many of them each open element declared
  std::vector<const xmlChar*> given;     // the attribute array handed to libxml2
  DefaultsCount defaults;
};

AttributeScopes* attributeScopes(xmlParserCtxtPtr ctxt) {
  auto* s = static_cast<AttributeScopes*>(ctxt->_private);
  return s && !gChunkDoc && ctxt->myDoc && !ctxt->myDoc->intSubset && !ctxt->myDoc->extSubset ? s : nullptr;
}

bool strippable(xmlParserCtxtPtr ctxt, const xmlChar** attribute) {
  return attribute[1] && attribute[2] && attribute[1] != ctxt->str_xml;
}

// The attribute array libxml2 builds the element from: the caller's, or a
// copy without the prefixes the scopes resolve.
const xmlChar** attributesToBuild(xmlParserCtxtPtr ctxt, AttributeScopes* s, int n, const xmlChar** attributes) {
  int j = 0;
  while (j < n && !strippable(ctxt, attributes + 5 * j)) j++;
  if (j == n) return attributes;
  s->given.assign(attributes, attributes + 5 * n);
  for (; j < n; j++)
    if (strippable(ctxt, attributes + 5 * j)) s->given[5 * j + 1] = nullptr;
  return s->given.data();
}

// Puts the element's declarations in scope and gives its stripped
// attributes their declarations; false (the parse stopped) when memory ran
// out or libxml2 built other attributes than it was given.
bool bindAttributes(xmlParserCtxtPtr ctxt, AttributeScopes* s, xmlNodePtr el, int n, const xmlChar** attributes,
                    bool stripped) {
  try {
    for (xmlNsPtr d = el->nsDef; d; d = d->next) {
      if (!d->prefix) continue;
      const xmlChar* key = xmlDictLookup(ctxt->dict, d->prefix, -1);
      if (!key) throw std::bad_alloc();
      s->bindings[key].push_back(d);
      s->declared.push_back(key);
      s->counts.back()++;
    }
  } catch (...) {
    stopParse(ctxt, XML_ERR_NO_MEMORY);
    return false;
  }
  if (!stripped) return true;
  xmlAttrPtr a = el->properties;
  for (int j = 0; j < n; j++, a = a->next) {
    const xmlChar** attribute = attributes + 5 * j;
    bool own = a && (!strippable(ctxt, attribute) || xmlStrEqual(a->name, attribute[0]));
    if (!own) {
      stopParse(ctxt, XML_ERR_NO_MEMORY);
      return false;
    }
    if (!strippable(ctxt, attribute)) continue;
    auto it = s->bindings.find(attribute[1]);
    if (it == s->bindings.end() || it->second.empty()) {  // the parser bound it: never seen
      stopParse(ctxt, kStopUnboundPrefix);
      return false;
    }
    a->ns = it->second.back();
  }
  return true;
}

void hookEndElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (auto* all = gChunkDoc ? nullptr : static_cast<AttributeScopes*>(ctxt->_private)) closeElement(all->defaults);
  AttributeScopes* s = attributeScopes(ctxt);
  if (s && !s->counts.empty()) {
    for (uint32_t n = s->counts.back(); n > 0; n--) {
      s->bindings[s->declared.back()].pop_back();
      s->declared.pop_back();
    }
    s->counts.pop_back();
  }
  xmlSAX2EndElementNs(ctx, localname, prefix, uri);
}

// ---- Attribute defaults
//
// libxml2 gives every element the attributes and namespace declarations
// its ATTLIST declarations default, each a copy in the tree: a long default
// on an element written "<e/>" a hundred thousand times multiplies a body
// thousands of times. Defaulted attributes count toward the attribute bound
// with the written ones, and what the defaults add to the elements is
// counted as the memory it takes (each attribute's record and text node,
// each declaration's record, their values; a declaration written on the
// element adds nothing, libxml2 does not apply the default there): past
// the bound (xml.parser.maxdefaultsmemory, or 32 times the bytes of the
// document read so far when that is more, about what a tree of small
// elements takes by itself) the parse is refused. An XHTML table whose
// 70,000 cells take rowspan and colspan from the DTD adds about 35 MB to
// 1.3 MB, a topic of 130,000 paragraphs with a class default about 34 MB
// to 9 MB. With entity expansion on, each reference to an entity whose
// content was parsed before is a copy of that content's tree that no
// callback sees: the defaults in the copy count the same way, the rest
// against a bound of its own (see countCopy).
//
// libxml2 files the defaults of each element in a table whose lookups
// grow with the number of elements filed (20,000 cost it 1.3 s, 40,000
// over 13 s), so an internal subset giving defaults to tens of thousands
// of distinct elements costs time in their square:
// past xml.parser.maxdefaultedelements elements the declaration is
// refused, before libxml2 files its default. Its parser also looks up the
// namespace of every element through all the declarations in scope:
// past xml.parser.maxnamespaces of them an element is refused.
//
// libxml2 copies an element's defaults into its attribute array checking
// each against those before it, and the tree builder appends each to the
// end of the element's list: both cost time in the square of the defaults
// an element gets. An ATTLIST that defaults more attributes and namespace
// declarations for one element than xml.parser.maxdefaultedattributes is
// refused where it is declared, before any element gets them (DocBook, DITA
// and XHTML default at most a few hundred per element). At that bound the
// elements the memory bound lets through cost a few tenths of a second.

long gDefaultsMemory = QBX_XML_DEFAULT_MAX_DEFAULTS_MEMORY;
long gDefaultedPerElement = QBX_XML_DEFAULT_MAX_DEFAULTED;
long gNamespacesInScope = QBX_XML_DEFAULT_MAX_NAMESPACES;
long gDefaultedElements = QBX_XML_DEFAULT_MAX_DEFAULTED_ELEMENTS;
long gExpansionMemory = QBX_XML_DEFAULT_MAX_EXPANSION_MEMORY;
constexpr const char* kExpandedText =
    "Entity expansion amplifies the document past the bound (xml.parser.maxexpansionmemory)";
char gDefaultedMessage[128];
char gScopeMessage[128];

const char* namespacesMessage() {
  std::snprintf(gScopeMessage, sizeof gScopeMessage,
                "More than %ld namespace declarations in scope refused (xml.parser.maxnamespaces)", gNamespacesInScope);
  return gScopeMessage;
}

const char* defaultedElementsMessage() {
  std::snprintf(gScopeMessage, sizeof gScopeMessage,
                "Attribute defaults for more than %ld elements refused (xml.parser.maxdefaultedelements)",
                gDefaultedElements);
  return gScopeMessage;
}

// What the defaults and the copies of entities may add so far: the bound,
// or more as the document's bytes are read (a tree takes about 30 times the
// bytes of small elements by itself).
unsigned long defaultsBound(const DefaultsCount& c) {
  unsigned long grown = c.main ? documentRead(c.main) * QBX_XML_DEFAULTS_PER_BYTE : 0;
  return std::max(grown, static_cast<unsigned long>(gDefaultsMemory));
}

// What a parser that keeps nothing may be given over the whole document:
// its defaults are made and freed, at a cost in time that this keeps within
// a constant of reading the bytes.
constexpr unsigned long kStreamedPerByte = 8 * QBX_XML_DEFAULTS_PER_BYTE;
unsigned long streamedBound(const DefaultsCount& c) {
  unsigned long grown = c.main ? documentRead(c.main) * kStreamedPerByte : 0;
  return std::max(grown, static_cast<unsigned long>(gDefaultsMemory));
}

// What the copies of entities may take beside their defaults: the bound,
// or more as the document's bytes are read. A parser that keeps nothing
// frees each copy once read: there the copies cost time, within a constant
// of reading the bytes.
unsigned long expansionBound(const DefaultsCount& c) {
  unsigned long perByte = c.perElement ? 8 * QBX_XML_EXPANSION_PER_BYTE : QBX_XML_EXPANSION_PER_BYTE;
  unsigned long grown = c.main ? documentRead(c.main) * perByte : 0;
  return std::max(grown, static_cast<unsigned long>(gExpansionMemory));
}

const char* defaultedMessage() {
  std::snprintf(gDefaultedMessage, sizeof gDefaultedMessage,
                "More than %ld attribute defaults for one element refused (xml.parser.maxdefaultedattributes)",
                gDefaultedPerElement);
  return gDefaultedMessage;
}

// What an attribute or a declaration takes in the tree beside its value:
// its record, an attribute's text node, the allocator's words. Names come
// from the parser's dictionary.
constexpr unsigned long kAttributeCost = sizeof(xmlAttr) + sizeof(xmlNode) + 32;
constexpr unsigned long kDeclarationCost = sizeof(xmlNs) + 32;

bool isDeclaration(const char* name) { return std::strncmp(name, "xmlns", 5) == 0 && (!name[5] || name[5] == ':'); }

// Records one default of an ATTLIST declaration. Returns the refusal's
// text once the element has more defaults than the bound, else null;
// throws std::bad_alloc.
const char* declareDefault(DefaultsCount& c, xmlParserCtxtPtr ctxt, const xmlChar* elem, const xmlChar* fullname) {
  const xmlChar* element = xmlDictLookup(ctxt->dict, elem, -1);
  const xmlChar* name = xmlDictLookup(ctxt->dict, fullname, -1);
  if (!element || !name) throw std::bad_alloc();
  DefaultsCount::Element& e = c.elements[element];
  if (static_cast<long>(c.elements.size()) > gDefaultedElements) return defaultedElementsMessage();
  e.names.insert(name);
  const char* text = reinterpret_cast<const char*>(fullname);
  if (isDeclaration(text)) {
    c.namespaces = true;
    if (!text[5]) {
      e.defaultNamespace = true;
    } else {
      const xmlChar* prefix = xmlDictLookup(ctxt->dict, fullname + 6, -1);
      if (!prefix) throw std::bad_alloc();
      e.prefixes.insert(prefix);
    }
  }
  return static_cast<long>(e.names.size()) > gDefaultedPerElement ? defaultedMessage() : nullptr;
}

size_t length(const xmlChar* text) { return text ? std::strlen(reinterpret_cast<const char*>(text)) : 0; }

// The prefixes of the namespace declarations written in the start tag the
// parser just reported (it reports the start before it reads past the
// tag's end, and the whole tag is still in its input; no '<' is allowed in
// an attribute value, so the tag begins at the last one). "" stands for
// the default namespace. False when the tag is not found.
bool writtenDeclarations(xmlParserCtxtPtr ctxt, std::unordered_set<std::string, MyKeyedHash>& out) {
  xmlParserInputPtr in = ctxt->input;
  if (!in || !in->cur || !in->base) return false;
  const xmlChar* start = in->cur;
  while (start > in->base && *start != '<') start--;
  if (*start != '<') return false;
  const xmlChar* end = in->cur;
  for (const xmlChar* p = start + 1; p < end; p++) {
    if (*p == '"' || *p == '\'') {
      const xmlChar* close = p + 1;
      while (close < end && *close != *p) close++;
      p = close;
      continue;
    }
    bool blank = *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r';
    if (!blank || end - p < 6 || std::memcmp(p + 1, "xmlns", 5) != 0) continue;
    const xmlChar* n = p + 6;
    if (*n == ':') {
      const xmlChar* from = ++n;
      while (n < end && *n != '=' && *n != ' ' && *n != '\t' && *n != '\n' && *n != '\r') n++;
      out.emplace(reinterpret_cast<const char*>(from), static_cast<size_t>(n - from));
    } else if (n < end && (*n == '=' || *n == ' ' || *n == '\t' || *n == '\n' || *n == '\r')) {
      out.emplace();
    }
  }
  return true;
}

// Counts what the defaults give an element, before libxml2 builds it: the
// refusal's text past a bound, else null. The declarations among the
// element's are looked up by prefix, once each.
const char* countDefaults(DefaultsCount& c, xmlParserCtxtPtr ctxt, const xmlChar* localname, const xmlChar* prefix,
                          int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                          const xmlChar** attributes) {
  if (nbDefaulted <= 0 && (!c.namespaces || nbNamespaces <= 0)) return nullptr;
  long given = 0;
  unsigned long added = 0;
  for (int j = nbAttributes - nbDefaulted; j < nbAttributes; j++) {
    const xmlChar** a = attributes + 5 * j;
    given++;
    added += kAttributeCost + static_cast<unsigned long>(a[4] - a[3]) + 1;
  }
  if (c.namespaces && nbNamespaces > 0) {
    const xmlChar* name = prefix ? xmlDictQLookup(ctxt->dict, prefix, localname) : localname;
    auto it = name ? c.elements.find(name) : c.elements.end();
    if (it != c.elements.end() && (it->second.defaultNamespace || !it->second.prefixes.empty())) {
      // The parser hands written and defaulted declarations alike: those
      // written in the tag add nothing (the default is not applied there).
      const DefaultsCount::Element& e = it->second;
      std::unordered_set<std::string, MyKeyedHash> written;  // prefixes the document chose
      bool read = false, found = false;
      for (int j = 0; j < nbNamespaces; j++) {
        const xmlChar* p = namespaces[2 * j];
        if (p ? e.prefixes.count(p) == 0 : !e.defaultNamespace) continue;
        if (!read) {
          read = true;
          try {
            found = writtenDeclarations(ctxt, written);
          } catch (...) {
            found = false;
          }
        }
        if (found && written.count(p ? reinterpret_cast<const char*>(p) : "")) continue;
        given++;
        added += kDeclarationCost + length(p) + length(namespaces[2 * j + 1]) + 2;
      }
    }
  }
  if (given > gDefaultedPerElement) return defaultedMessage();
  c.added += added;
  if (c.perElement)
    return added > defaultsBound(c) || c.added + c.copied > streamedBound(c) ? kDefaultedText : nullptr;
  return c.added > defaultsBound(c) ? kDefaultedText : nullptr;
}

// Opens an element for the bounds on what it receives: the namespace
// declarations in scope with its own, the defaults it gets. The refusal's
// text past a bound, else null (the element then counted until its end).
const char* openElement(DefaultsCount& c, xmlParserCtxtPtr ctxt, const xmlChar* localname, const xmlChar* prefix,
                        int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                        const xmlChar** attributes) {
  unsigned long inScope = c.inScope + static_cast<unsigned long>(nbNamespaces > 0 ? nbNamespaces : 0);
  if (inScope > static_cast<unsigned long>(gNamespacesInScope)) return namespacesMessage();
  if (const char* refusal = countDefaults(c, ctxt, localname, prefix, nbNamespaces, namespaces, nbAttributes,
                                          nbDefaulted, attributes))
    return refusal;
  c.scopes.push_back(static_cast<uint32_t>(inScope - c.inScope));  // throws std::bad_alloc
  c.inScope = inScope;
  return nullptr;
}

void closeElement(DefaultsCount& c) {
  if (c.scopes.empty()) return;
  c.inScope -= c.scopes.back();
  c.scopes.pop_back();
}

// Whether an element's attribute or namespace declaration (its name as
// written, "xmlns" or "xmlns:p" for a declaration) is one the ATTLIST
// declarations default for it. One written in the entity's text with the
// same name counts as defaulted too: it takes the same room.
bool defaulted(const DefaultsCount& c, xmlParserCtxtPtr ctxt, xmlNodePtr element, const xmlChar* prefix,
               const xmlChar* name) {
  const xmlChar* elementName = element->ns && element->ns->prefix
                                   ? xmlDictQLookup(ctxt->dict, element->ns->prefix, element->name)
                                   : xmlDictLookup(ctxt->dict, element->name, -1);
  const xmlChar* attributeName = prefix ? xmlDictQLookup(ctxt->dict, prefix, name) : xmlDictLookup(ctxt->dict, name, -1);
  if (!elementName || !attributeName) throw std::bad_alloc();
  auto it = c.elements.find(elementName);
  return it != c.elements.end() && it->second.names.count(attributeName) > 0;
}

// What a node list takes in the tree: each node's record and text, each
// attribute's and declaration's; those the ATTLIST declarations default
// apart. Throws std::bad_alloc.
DefaultsCount::CopyCost copyCost(const DefaultsCount& c, xmlParserCtxtPtr ctxt, xmlNodePtr first) {
  DefaultsCount::CopyCost cost;
  std::vector<xmlNodePtr> pending;
  for (xmlNodePtr n = first; n; n = n->next) pending.push_back(n);
  while (!pending.empty()) {
    xmlNodePtr n = pending.back();
    pending.pop_back();
    cost.own += sizeof(xmlNode) + 32 + length(n->content);
    if (n->type != XML_ELEMENT_NODE) continue;
    bool defaults = !c.elements.empty();
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
      unsigned long one = kAttributeCost;
      for (xmlNodePtr t = a->children; t; t = t->next) one += length(t->content);
      bool given = defaults && defaulted(c, ctxt, n, a->ns ? a->ns->prefix : nullptr, a->name);
      (given ? cost.defaulted : cost.own) += one;
    }
    for (xmlNsPtr d = n->nsDef; d; d = d->next) {
      unsigned long one = kDeclarationCost + length(d->prefix) + length(d->href);
      bool given = c.namespaces && (d->prefix ? defaulted(c, ctxt, n, reinterpret_cast<const xmlChar*>("xmlns"), d->prefix)
                                              : defaulted(c, ctxt, n, nullptr, reinterpret_cast<const xmlChar*>("xmlns")));
      (given ? cost.defaulted : cost.own) += one;
    }
    for (xmlNodePtr k = n->children; k; k = k->next) pending.push_back(k);
  }
  return cost;
}

// A reference to an entity whose content was parsed before, met with
// entity expansion on: libxml2 puts a copy of the content's tree there
// (its defaults included), which no parser callback sees. What the
// defaults give the copy counts as the defaults do; the rest of it
// against the bound on entity expansion (xml.parser.maxexpansionmemory,
// or QBX_XML_EXPANSION_PER_BYTE times the bytes of the document read so
// far when that is more): a table whose 40,000 cells each hold a copy of
// an image element (about 900 bytes in the tree, 36 MB in all) reads, a
// quadratic blowup (a long text copied thousands of times) is refused.
// A reference to an entity whose content has no tree (in an attribute
// value, where libxml2 copies the entity's text and no tree is made, or the
// first one in content, whose parse makes the tree) counts the entity's
// text against the same bound: a long text copied into the attribute
// values of thousands of elements is the same quadratic blowup; the
// references inside that text are counted as they are looked up.
// The refusal's text past a bound, else null; throws std::bad_alloc.
const char* countCopy(DefaultsCount& c, xmlParserCtxtPtr ctxt, xmlEntityPtr ent) {
  if (!ctxt->replaceEntities || !ent || ent->etype != XML_INTERNAL_GENERAL_ENTITY || ctxt->instate == XML_PARSER_DTD)
    return nullptr;
  if (!ent->children) {
    c.expanded += ent->length > 0 ? static_cast<unsigned long>(ent->length) : 0;
    return c.expanded > expansionBound(c) ? kExpandedText : nullptr;
  }
  auto it = c.copies.find(ent);
  if (it == c.copies.end()) it = c.copies.emplace(ent, copyCost(c, ctxt, ent->children)).first;
  if (c.perElement) {
    // Each copy is freed once read: its defaults count while it is held,
    // as one element's do, and over the document against the time bound.
    c.copied += it->second.defaulted;
    if (it->second.defaulted > defaultsBound(c) || c.copied + c.added > streamedBound(c)) return kDefaultedText;
  } else {
    c.added += it->second.defaulted;
    if (c.added > defaultsBound(c)) return kDefaultedText;
  }
  c.expanded += it->second.own;
  return c.expanded > expansionBound(c) ? kExpandedText : nullptr;
}

// Counts the default an ATTLIST declaration gives: false, with the
// declaration's enumeration freed and the parse stopped (through
// `refused` past the bound), when it may not be declared.
bool defaultDeclared(DefaultsCount& c, xmlParserCtxtPtr ctxt, const xmlChar* elem, const xmlChar* fullname, int def,
                     const xmlChar* defaultValue, xmlEnumerationPtr tree,
                     void (*refused)(xmlParserCtxtPtr, const char*)) {
  if (!elem || !fullname || !defaultValue || def == XML_ATTRIBUTE_IMPLIED || def == XML_ATTRIBUTE_REQUIRED) return true;
  const char* refusal = nullptr;
  try {
    refusal = declareDefault(c, ctxt, elem, fullname);
  } catch (...) {
    xmlFreeEnumeration(tree);
    stopParse(ctxt, XML_ERR_NO_MEMORY);
    return false;
  }
  if (!refusal) return true;
  xmlFreeEnumeration(tree);
  refused(ctxt, refusal);
  return false;
}

void hookAttributeDecl(void* ctx, const xmlChar* elem, const xmlChar* fullname, int type, int def,
                       const xmlChar* defaultValue, xmlEnumerationPtr tree) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  auto* s = gChunkDoc ? nullptr : static_cast<AttributeScopes*>(ctxt->_private);
  auto refused = [](xmlParserCtxtPtr c, const char* text) { refuse(c, XML_ERR_USER_STOP, text); };
  if (s) s->defaults.separators = 0;
  if (s && !defaultDeclared(s->defaults, ctxt, elem, fullname, def, defaultValue, tree, refused)) return;
  xmlSAX2AttributeDecl(ctx, elem, fullname, type, def, defaultValue, tree);
}

// libxml2 goes on after a failed allocation outside its parser (a node of
// a copy): the parse stops at its next reference or element instead.
bool memoryFailed(xmlParserCtxtPtr ctxt) {
  if (!_qbxXmlLibTakeMemoryFailure()) return false;
  stopParse(ctxt, XML_ERR_NO_MEMORY);
  return true;
}

xmlEntityPtr hookCountedParameterEntity(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  xmlEntityPtr ent = hookGetParameterEntity(ctx, name);
  auto* s = gChunkDoc ? nullptr : static_cast<AttributeScopes*>(ctxt->_private);
  if (!s || groupNamesPassed(s->defaults, ctxt, ent)) return ent;
  _qbxXmlLibReportAttributeRefusal();
  stopParse(ctxt, XML_ERR_USER_STOP);
  return nullptr;
}

void hookElementDecl(void* ctx, const xmlChar* name, int type, xmlElementContentPtr content) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (auto* s = gChunkDoc ? nullptr : static_cast<AttributeScopes*>(ctxt->_private)) s->defaults.separators = 0;
  xmlSAX2ElementDecl(ctx, name, type, content);
}

xmlEntityPtr hookCountedEntity(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (memoryFailed(ctxt)) return nullptr;
  xmlEntityPtr ent = hookGetEntity(ctx, name);
  auto* s = gChunkDoc ? nullptr : static_cast<AttributeScopes*>(ctxt->_private);
  if (!s || !ent) return ent;
  const char* refusal;
  try {
    refusal = countCopy(s->defaults, ctxt, ent);
  } catch (...) {
    stopParse(ctxt, XML_ERR_NO_MEMORY);
    return nullptr;
  }
  if (!refusal) return ent;
  refuse(ctxt, XML_ERR_USER_STOP, refusal);
  return nullptr;
}

void hookStartDocument(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  xmlSAX2StartDocument(ctx);
  if (ctxt->myDoc) _qbxXmlInitDocHandler(ctxt->myDoc);
}

void hookStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                        int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                        const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (memoryFailed(ctxt)) return;
  // The tree builder walks the attribute list for each attribute it adds,
  // and the declaration list for each declaration: an element past the
  // bound that the byte scan did not see (a document in UTF-16, an element
  // from an entity) is refused here, its namespace declarations counted
  // with its attributes as the parser decoded them.
  if (qbxXmlAttrScanCheckElement(static_cast<long>(nbAttributes) + nbNamespaces) != 0) {
    _qbxXmlLibReportAttributeRefusal();
    stopParse(ctxt, XML_ERR_USER_STOP);
    return;
  }
  if (auto* s = gChunkDoc ? nullptr : static_cast<AttributeScopes*>(ctxt->_private)) {
    const char* refusal;
    try {
      refusal = openElement(s->defaults, ctxt, localname, prefix, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                            attributes);
    } catch (...) {
      stopParse(ctxt, XML_ERR_NO_MEMORY);
      return;
    }
    if (refusal) {
      refuse(ctxt, XML_ERR_USER_STOP, refusal);
      return;
    }
  }
  AttributeScopes* scopes = attributeScopes(ctxt);
  const xmlChar** built = attributes;
  if (scopes) {
    try {
      scopes->counts.push_back(0);  // taken off by the element's end, which libxml2 reports whatever happens here
      built = attributesToBuild(ctxt, scopes, nbAttributes, attributes);
    } catch (...) {
      stopParse(ctxt, XML_ERR_NO_MEMORY);
      return;
    }
  }
  xmlSAX2StartElementNs(ctx, localname, nullptr, nullptr, nbNamespaces, namespaces, nbAttributes, nbDefaulted, built);
  xmlNodePtr el = ctxt->node;
  if (!el || el->type != XML_ELEMENT_NODE || !ctxt->wellFormed) return;
  // The parser reports the start before it reads past the tag's end.
  const xmlChar* end = ctxt->input ? ctxt->input->cur : nullptr;
  if ((idBits(ctxt) & kMarkEmptyTagsBit) && end && end[0] == '/' && end[1] == '>') el->extra |= QBX_XML_EMPTY_TAG;
  if (scopes && !bindAttributes(ctxt, scopes, el, nbAttributes, attributes, built != attributes)) return;
  xmlDocPtr doc = gChunkDoc ? gChunkDoc : el->doc;
  uintptr_t bits = idBits(ctxt);
  for (xmlAttrPtr a = el->properties; a; a = a->next) {
    xmlNodePtr first = a->children;
    if (first && first->type == XML_TEXT_NODE && !first->next && (!first->content || !*first->content)) {
      a->children = a->last = nullptr;
      xmlFreeNode(first);
      continue;
    }
    if (a->atype == XML_ATTRIBUTE_ID) continue;
    bool plain = !a->ns && (bits & 1);
    bool qualified = a->ns && (bits & 2) && !xmlStrEqual(a->ns->href, XML_XML_NAMESPACE);
    if ((plain || qualified) && !xmlStrcasecmp(a->name, reinterpret_cast<const xmlChar*>("ID"))) {
      xmlChar* value = xmlNodeListGetString(el->doc, a->children, 1);
      xmlIDPtr id = value ? xmlAddID(&ctxt->vctxt, doc, value, a) : nullptr;
      xmlFree(value);
      if (!id) {
        stopParse(ctxt, kStopDuplicateId);
        return;
      }
    }
  }
  for (xmlNsPtr d = el->nsDef; d; d = d->next)
    if (d->href) _qbxXmlDocNSTableLookup(doc, d->prefix, d->href);
  if (!prefix && !uri) return;
  if (prefix && !uri) {
    uri = qbxXmlNodeLookupNamespaceURI(el, prefix);
    if (!uri) {
      stopParse(ctxt, kStopUnboundPrefix);
      return;
    }
  }
  el->ns = _qbxXmlDocNSTableLookup(doc, prefix, uri);
}

// An internal entity's text (character references already expanded) is
// parsed wherever it is referenced, after the byte scan: its start tags
// pass the attribute bound at the declaration, before libxml2 checks their
// attributes for duplicates pair by pair.
void hookEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                    xmlChar* content) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  const char* text = reinterpret_cast<const char*>(content);
  if (auto* s = gChunkDoc ? nullptr : static_cast<AttributeScopes*>(ctxt->_private)) s->defaults.separators = 0;
  if (type == XML_INTERNAL_GENERAL_ENTITY && text && qbxXmlAttrScanText(text, std::strlen(text)) != 0) {
    _qbxXmlLibReportAttributeRefusal();
    stopParse(ctxt, XML_ERR_USER_STOP);
    return;
  }
  xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

constexpr uintptr_t kLargeTextBit = 4;

// libxml2 refuses a text node past 10,000,000 bytes unless the whole parse
// runs with XML_PARSE_HUGE, which would also lift its depth, name and
// entity-amplification bounds. A builder told its input is bounded
// elsewhere lifts only the text bound, for the one call that adds text.
void hookCharacters(void* ctx, const xmlChar* ch, int len) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (!(idBits(ctxt) & kLargeTextBit)) {
    xmlSAX2Characters(ctx, ch, len);
    return;
  }
  int saved = ctxt->options;
  ctxt->options |= XML_PARSE_HUGE;
  xmlSAX2Characters(ctx, ch, len);
  ctxt->options = saved;
}

void adjustSax(QbxXmlBuilder* b) {
  xmlSAXHandlerPtr sax = b->context->sax;
  sax->warning = nullptr;
  sax->error = nullptr;
  sax->fatalError = nullptr;
  sax->startDocument = hookStartDocument;
  if (!b->html) {
    sax->characters = hookCharacters;
    sax->startElementNs = hookStartElementNs;
    sax->endElementNs = hookEndElementNs;
    sax->entityDecl = hookEntityDecl;
    sax->attributeDecl = hookAttributeDecl;
    _qbxXmlLibGuardEntities(sax);
    sax->getEntity = hookCountedEntity;
    sax->getParameterEntity = hookCountedParameterEntity;
    sax->elementDecl = hookElementDecl;
    sax->internalSubset = hookInternalSubset;
  }
  sax->_private = nullptr;
}

void freeContext(QbxXmlBuilder* b) {
  if (!b->context) return;
  if (b->html)
    htmlFreeParserCtxt(b->context);
  else
    xmlFreeParserCtxt(b->context);
  b->context = nullptr;
}

int effectiveOptions(QbxXmlBuilder* b) {
  int o = b->options;
  if (!b->html && !b->allowHuge) o &= ~XML_PARSE_HUGE;
  return o;
}

void recordFatal(QbxXmlBuilder* b) {
  std::free(b->fatalMessage);
  b->fatalMessage = nullptr;
  b->fatalCode = 0;
  if (_qbxXmlLibTakeAttributeRefusal()) {
    b->fatalCode = XML_ERR_USER_STOP;
    b->fatalMessage = strdup(qbxXmlAttrScanMessage());
    b->context->wellFormed = 0;
    return;
  }
  const char* text;
  if (int code = _qbxXmlLibTakeParseRefusal(&text)) {
    b->fatalCode = code;
    b->fatalMessage = strdup(text);
    b->context->wellFormed = 0;
    return;
  }
  if (_qbxXmlLibTakeMemoryFailure()) {
    b->fatalCode = XML_ERR_NO_MEMORY;
    b->fatalMessage = strdup(kNoMemoryText);
    b->context->wellFormed = 0;
    return;
  }
  xmlErrorPtr e = &b->context->lastError;
  if (e->level == XML_ERR_FATAL) {
    b->fatalCode = e->code;
    if (e->message) b->fatalMessage = strdup(e->message);
  }
}

// A parse call between the library-wide settings of one operation.
struct ParseScope {
  QbxXmlBuilder* b;
  void* loader;
  int fatalCount;
  AttributeScopes scopes;
  explicit ParseScope(QbxXmlBuilder* builder, const char* main) : b(builder) {
    scopes.defaults.main = b->context;
    b->context->_private = &scopes;
    _qbxXmlLibTakeMemoryFailure();  // a failure of an earlier read is not this parse's
    // libxml2 keeps this option on the context once a parse set it: each
    // parse sets it again when its own document asks for it.
    b->context->options &= ~XML_PARSE_IGNORE_ENC;
    _qbxXmlLibTakeAttributeRefusal();  // a refusal of an earlier read is not this parse's
    _qbxXmlLibTakeParseRefusal(nullptr);
    if (b->errorHandler) _qbxXmlLibSetErrorFunction(b->errorHandler, b->errorData);
    if (b->mapping) _qbxXmlLibSetURIRecovery(b->mapping, b->mappingData);
    loader = _qbxXmlLibRefuseExternalEntities(main);
    fatalCount = _qbxXmlLibStartFatalCount();
  }
  ~ParseScope() {
    _qbxXmlLibEndFatalCount(fatalCount);
    b->context->_private = nullptr;
    _qbxXmlLibRestoreExternalEntities(loader);
    _qbxXmlLibResetURIRecovery();
    _qbxXmlLibResetErrorFunction();
  }
};

// Steps after libxml2 returned: the well-formedness verdict, the fresh
// dictionary for the context, the document type for HTML.
xmlDocPtr finish(QbxXmlBuilder* b, xmlDocPtr doc) {
  xmlParserCtxtPtr ctxt = b->context;
  recordFatal(b);
  bool wellFormed = ctxt->wellFormed != 0;
  if (b->html)
    htmlCtxtReset(ctxt);
  else
    xmlCtxtReset(ctxt);
  if (doc && !doc->dict && ctxt->dict) {
    doc->dict = ctxt->dict;
    xmlDictReference(doc->dict);
  }
  if (ctxt->dict && doc && doc->dict == ctxt->dict) {
    xmlDictPtr fresh = xmlDictCreate();
    if (fresh) {
      xmlDictFree(ctxt->dict);
      ctxt->dict = fresh;
    }
  }
  if (!doc) return nullptr;
  if (!wellFormed) {
    qbxXmlDocRelease(doc);
    return nullptr;
  }
  if (doc->type == XML_HTML_DOCUMENT_NODE) doc->type = XML_DOCUMENT_NODE;
  _qbxXmlInitDocHandler(doc);
  return doc;
}

// A document the decoder brought to UTF-8 keeps the name of the encoding
// it was written in, as a parse that decoded it itself names it.
// A document in UTF-16 or UCS-4 without a declaration names none.
xmlDocPtr labelled(xmlDocPtr doc, const QbxXmlAttrScanDecoder& decoder) {
  if (!doc || !decoder.decoding()) return doc;
  xmlChar* name = nullptr;
  if (*decoder.label() && !(name = xmlStrdup(reinterpret_cast<const xmlChar*>(decoder.label())))) return doc;
  xmlFree(const_cast<xmlChar*>(doc->encoding));
  doc->encoding = name;
  return doc;
}

// Ends a parse at a sequence the decoder could not decode, with its text.
bool undecodable(const QbxXmlAttrScanDecoder& decoder) {
  if (!decoder.failure()) return false;
  _qbxXmlLibReportParseRefusal(XML_I18N_CONV_FAILED, decoder.failure());
  return true;
}

// libxml2 reads the stream here: the first bytes read ahead come first.
// Each read fills libxml2's buffer until it is full or the stream ends:
// libxml2's parser of a whole document looks a few bytes past what one
// read gave it (a comment's "<!--", a character reference) without asking
// for more, so a body that arrives in a few bytes at a time (a chunked
// request, a decoder's small output) would otherwise be refused by where
// it was split. A failure ends the parse, with what was read before it.
int streamRead(void* ctx, char* buffer, int len) {
  auto* b = static_cast<QbxXmlBuilder*>(ctx);
  int filled = 0;
  if (b->headOffset < b->headLength) {
    filled = std::min(len, b->headLength - b->headOffset);
    std::memcpy(buffer, b->head + b->headOffset, static_cast<size_t>(filled));
    b->headOffset += filled;
  }
  while (filled < len) {
    int n = b->streamRead(b->streamData, buffer + filled, len - filled);
    if (n < 0) return -1;
    if (n == 0) break;
    filled += n;
  }
  return filled;
}

int streamClose(void* ctx) {
  auto* b = static_cast<QbxXmlBuilder*>(ctx);
  return b->streamClose ? b->streamClose(b->streamData) : 0;
}

// A caller's read or close function that throws (the HTTP body reader does
// on a cut or oversized body) must not unwind through libxml2, which would
// leave its half-built document behind: the exception is held, libxml2 sees
// a failed read and ends the parse, and the exception goes on once the
// document is released.
// The bytes read also pass the attribute scan, decoded to UTF-8 first when
// the document's encoding asks for it.
struct GuardedStream {
  QbxXmlStreamRead read = nullptr;
  QbxXmlStreamClose close = nullptr;
  void* data = nullptr;
  std::exception_ptr failure;
  QbxXmlAttrScan scan{};
  QbxXmlAttrScanDecoder decoder;
  std::string decoded;  // decoded text not yet handed to the parser, from at on
  size_t at = 0;
  bool ended = false;
  bool refused = false;  // by the scan of the first bytes, read ahead
  bool sourceEnded = false;
  int sourceEnd = 0;  // what the caller's function answered at the end
};

// The caller's bytes as they come. Once the caller's function has ended
// the stream (0) or failed (-1), it is not called again: the first bytes
// are read ahead, and a stream that timed out there keeps its own error.
int rawRead(GuardedStream* g, char* buffer, int len) {
  if (g->failure) return -1;
  if (g->sourceEnded) return g->sourceEnd;
  int n;
  try {
    n = g->read(g->data, buffer, len);
  } catch (...) {
    g->failure = std::current_exception();
    return -1;
  }
  if (n <= 0) {
    g->sourceEnded = true;
    g->sourceEnd = n < 0 ? -1 : 0;
  }
  return n;
}

bool scanRefuses(GuardedStream* g, const char* data, size_t n) {
  for (size_t done = 0; done < n;) {
    int piece = n - done > (1u << 30) ? (1 << 30) : static_cast<int>(n - done);
    if (qbxXmlAttrScanFeed(&g->scan, data + done, piece) != 0) {
      _qbxXmlLibReportAttributeRefusal();
      return true;
    }
    done += static_cast<size_t>(piece);
  }
  return false;
}

int guardedRead(void* ctx, char* buffer, int len) {
  auto* g = static_cast<GuardedStream*>(ctx);
  if (g->refused) return -1;
  if (!g->decoder.decoding()) {
    int n = rawRead(g, buffer, len);
    return n > 0 && scanRefuses(g, buffer, static_cast<size_t>(n)) ? -1 : n;
  }
  while (g->at == g->decoded.size() && !g->ended && !g->decoder.failure()) {
    char raw[16384];
    int n = rawRead(g, raw, sizeof raw);
    if (n < 0) return -1;
    g->decoded.clear();
    g->at = 0;
    g->ended = n == 0;
    g->decoder.decode(raw, static_cast<size_t>(n), g->ended, g->decoded);
    if (scanRefuses(g, g->decoded.data(), g->decoded.size())) return -1;
  }
  if (g->at == g->decoded.size() && undecodable(g->decoder)) return -1;
  size_t n = std::min(static_cast<size_t>(len), g->decoded.size() - g->at);
  std::memcpy(buffer, g->decoded.data() + g->at, n);
  g->at += n;
  return static_cast<int>(n);
}

// A text parsed in one piece passes the scan first: false (the refusal
// reported) when an element has too many attributes.
bool scanText(const char* text, size_t n) {
  if (qbxXmlAttrScanText(text, n) == 0) return true;
  _qbxXmlLibReportAttributeRefusal();
  return false;
}

int guardedClose(void* ctx) {
  auto* g = static_cast<GuardedStream*>(ctx);
  try {
    return g->close(g->data);
  } catch (...) {
    if (!g->failure) g->failure = std::current_exception();
    return -1;
  }
}

int previousBit(int word, int bit) { return word & bit; }

}  // namespace

// The element bounds on a parser the builder does not hold: its SAX
// handler (the parser's own copy) keeps the guard on its private word and
// calls the functions it replaced once an element or declaration passed.
struct QbxXmlElementGuard {
  DefaultsCount defaults;
  attributeDeclSAXFunc attributeDecl = nullptr;
  startElementNsSAX2Func startElementNs = nullptr;
  endElementNsSAX2Func endElementNs = nullptr;
  getEntitySAXFunc getEntity = nullptr;
  getParameterEntitySAXFunc getParameterEntity = nullptr;
  elementDeclSAXFunc elementDecl = nullptr;
  entityDeclSAXFunc entityDecl = nullptr;
  QbxXmlRefusal refused = nullptr;
  void* data = nullptr;
};

namespace {

QbxXmlElementGuard* guardOf(xmlParserCtxtPtr ctxt) { return static_cast<QbxXmlElementGuard*>(ctxt->sax->_private); }

void guardRefuse(xmlParserCtxtPtr ctxt, QbxXmlElementGuard* g, const char* text) {
  g->refused(g->data, XML_ERR_USER_STOP, text);
  stopParse(ctxt, XML_ERR_USER_STOP);
}

void guardedAttributeDecl(void* ctx, const xmlChar* elem, const xmlChar* fullname, int type, int def,
                          const xmlChar* defaultValue, xmlEnumerationPtr tree) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  QbxXmlElementGuard* g = guardOf(ctxt);
  auto refused = [](xmlParserCtxtPtr c, const char* text) { guardRefuse(c, guardOf(c), text); };
  g->defaults.separators = 0;
  if (!defaultDeclared(g->defaults, ctxt, elem, fullname, def, defaultValue, tree, refused)) return;
  if (g->attributeDecl)
    g->attributeDecl(ctx, elem, fullname, type, def, defaultValue, tree);
  else
    xmlFreeEnumeration(tree);
}

void guardedStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                           int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                           const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  QbxXmlElementGuard* g = guardOf(ctxt);
  if (qbxXmlAttrScanCheckElement(static_cast<long>(nbAttributes) + nbNamespaces) != 0) {
    guardRefuse(ctxt, g, qbxXmlAttrScanMessage());
    return;
  }
  const char* refusal;
  try {
    refusal = openElement(g->defaults, ctxt, localname, prefix, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                          attributes);
  } catch (...) {
    refusal = kNoMemoryText;
  }
  if (refusal) {
    guardRefuse(ctxt, g, refusal);
    return;
  }
  if (g->startElementNs)
    g->startElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
}

void guardedEndElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  QbxXmlElementGuard* g = guardOf(ctxt);
  closeElement(g->defaults);
  if (g->endElementNs) g->endElementNs(ctx, localname, prefix, uri);
}

xmlEntityPtr guardedGetParameterEntity(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  QbxXmlElementGuard* g = guardOf(ctxt);
  xmlEntityPtr ent = g->getParameterEntity ? g->getParameterEntity(ctx, name) : nullptr;
  if (groupNamesPassed(g->defaults, ctxt, ent)) return ent;
  guardRefuse(ctxt, g, qbxXmlAttrScanMessage());
  return nullptr;
}

void guardedElementDecl(void* ctx, const xmlChar* name, int type, xmlElementContentPtr content) {
  QbxXmlElementGuard* g = guardOf(static_cast<xmlParserCtxtPtr>(ctx));
  g->defaults.separators = 0;
  if (g->elementDecl) g->elementDecl(ctx, name, type, content);
}

void guardedEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                       xmlChar* content) {
  QbxXmlElementGuard* g = guardOf(static_cast<xmlParserCtxtPtr>(ctx));
  g->defaults.separators = 0;
  if (g->entityDecl) g->entityDecl(ctx, name, type, publicId, systemId, content);
}

xmlEntityPtr guardedGetEntity(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  QbxXmlElementGuard* g = guardOf(ctxt);
  if (memoryFailed(ctxt)) return nullptr;
  xmlEntityPtr ent = g->getEntity ? g->getEntity(ctx, name) : nullptr;
  const char* refusal;
  try {
    refusal = countCopy(g->defaults, ctxt, ent);
  } catch (...) {
    refusal = kNoMemoryText;
  }
  if (!refusal) return ent;
  guardRefuse(ctxt, g, refusal);
  return nullptr;
}

}  // namespace

extern "C" {

void* _qbxXmlLibRefuseExternalEntities(const char* allowedMain) {
  LoaderState* saved = gSavedDepth < kSavedStates ? &gSaved[gSavedDepth] : new LoaderState();
  gSavedDepth++;
  *saved = gLoader;
  if (!gLoader.active) {
    gLoader.previous = xmlGetExternalEntityLoader();
    if (gLoader.previous == refusingLoader) gLoader.previous = xmlNoNetExternalEntityLoader;
    xmlSetExternalEntityLoader(refusingLoader);
  }
  gLoader.active = true;
  gLoader.main = allowedMain;
  gLoader.mainOpened = false;
  return saved;
}

void _qbxXmlLibRestoreExternalEntities(void* previous) {
  auto* saved = static_cast<LoaderState*>(previous);
  if (!saved) return;
  if (!saved->active) xmlSetExternalEntityLoader(gLoader.previous);
  gLoader = *saved;
  // Restores come in the reverse order of the refusals (every caller
  // pairs them in one scope): the depth tells where the state came from.
  if (--gSavedDepth >= kSavedStates) delete saved;
}

QbxXmlBuilder* qbxXmlBuilderCreate(void) {
  auto* b = static_cast<QbxXmlBuilder*>(std::calloc(1, sizeof(QbxXmlBuilder)));
  if (!b) return nullptr;
  b->options = kXmlOptions;
  if (!qbxXmlBuildXmlParser(b)) {
    std::free(b);
    return nullptr;
  }
  return b;
}

int qbxXmlBuildXmlParser(QbxXmlBuilder* b) {
  if (!b) return 0;
  freeContext(b);
  b->html = 0;
  b->context = xmlNewParserCtxt();
  if (!b->context) return 0;
  adjustSax(b);
  return 1;
}

int qbxXmlBuildHtmlParser(QbxXmlBuilder* b) {
  if (!b) return 0;
  freeContext(b);
  b->options = kHtmlOptions;
  b->html = 1;
  b->context = htmlNewParserCtxt();
  if (!b->context) return 0;
  adjustSax(b);
  return 1;
}

int qbxXmlGetHtmlCompliance(QbxXmlBuilder* b) { return b ? b->html : 0; }

int qbxXmlBuilderSetKeepIgnorableWhitespace(QbxXmlBuilder* b, int keep) {
  int previous = previousBit(b->options, XML_PARSE_NOBLANKS);
  if (keep)
    b->options &= ~XML_PARSE_NOBLANKS;
  else
    b->options |= XML_PARSE_NOBLANKS;
  return previous;
}

int qbxXmlBuilderSetExpandEntityRef(QbxXmlBuilder* b, int expand) {
  int previous = previousBit(b->options, XML_PARSE_NOENT);
  if (expand)
    b->options |= XML_PARSE_NOENT;
  else
    b->options &= ~XML_PARSE_NOENT;
  return previous;
}

int qbxXmlBuilderSetNoCDATA(QbxXmlBuilder* b, int on) {
  int previous = previousBit(b->options, XML_PARSE_NOCDATA);
  if (on)
    b->options |= XML_PARSE_NOCDATA;
  else
    b->options &= ~XML_PARSE_NOCDATA;
  return previous;
}

int qbxXmlBuilderSetMergeCDataSection(QbxXmlBuilder* b, int merge) {
  xmlSAXHandlerPtr sax = b->context->sax;
  int previous = sax->cdataBlock == xmlSAX2CDataBlock ? 0 : 1;
  sax->cdataBlock = merge ? (b->html ? xmlSAX2Characters : hookCharacters) : xmlSAX2CDataBlock;
  return previous;
}

int qbxXmlBuilderSetKeepComments(QbxXmlBuilder* b, int keep) {
  xmlSAXHandlerPtr sax = b->context->sax;
  int previous = sax->comment ? 1 : 0;
  sax->comment = keep ? xmlSAX2Comment : nullptr;
  return previous;
}

static int setIdBit(QbxXmlBuilder* b, uintptr_t bit, int on) {
  uintptr_t bits = idBits(b->context);
  int previous = (bits & bit) ? 1 : 0;
  bits = on ? (bits | bit) : (bits & ~bit);
  b->context->sax->_private = reinterpret_cast<void*>(bits);
  return previous;
}

int qbxXmlBuilderSetAutoIDAttributes(QbxXmlBuilder* b, int on) { return setIdBit(b, 1, on); }
int qbxXmlBuilderSetAutoIDQualifiedAttributes(QbxXmlBuilder* b, int on) { return setIdBit(b, 2, on); }

int qbxXmlBuilderSetAllowHuge(QbxXmlBuilder* b, int on) {
  int previous = b->allowHuge;
  b->allowHuge = on ? 1 : 0;
  return previous;
}

int qbxXmlBuilderSetLargeText(QbxXmlBuilder* b, int on) { return setIdBit(b, kLargeTextBit, on); }
int qbxXmlBuilderSetRefuseDoctype(QbxXmlBuilder* b, int on) { return setIdBit(b, kRefuseDoctypeBit, on); }
int qbxXmlBuilderSetMarkEmptyTags(QbxXmlBuilder* b, int on) { return setIdBit(b, kMarkEmptyTagsBit, on); }

QbxXmlElementGuard* _qbxXmlLibGuardElements(xmlParserCtxtPtr ctxt, QbxXmlRefusal refused, void* data) {
  if (!ctxt || !ctxt->sax || !refused) return nullptr;
  auto* g = new (std::nothrow) QbxXmlElementGuard();
  if (!g) return nullptr;
  g->refused = refused;
  g->data = data;
  g->defaults.main = ctxt;
  g->defaults.perElement = true;
  g->attributeDecl = ctxt->sax->attributeDecl;
  g->startElementNs = ctxt->sax->startElementNs;
  g->endElementNs = ctxt->sax->endElementNs;
  g->getEntity = ctxt->sax->getEntity;
  g->getParameterEntity = ctxt->sax->getParameterEntity;
  g->elementDecl = ctxt->sax->elementDecl;
  g->entityDecl = ctxt->sax->entityDecl;
  ctxt->sax->attributeDecl = guardedAttributeDecl;
  ctxt->sax->startElementNs = guardedStartElementNs;
  ctxt->sax->endElementNs = guardedEndElementNs;
  ctxt->sax->getEntity = guardedGetEntity;
  ctxt->sax->getParameterEntity = guardedGetParameterEntity;
  ctxt->sax->elementDecl = guardedElementDecl;
  ctxt->sax->entityDecl = guardedEntityDecl;
  ctxt->sax->_private = g;
  return g;
}

void _qbxXmlLibReleaseElementGuard(QbxXmlElementGuard* guard) { delete guard; }

void qbxXmlBuilderSetDefaultsBounds(long memory, long perElement) {
  gDefaultsMemory = memory > 0 ? memory : QBX_XML_DEFAULT_MAX_DEFAULTS_MEMORY;
  gDefaultedPerElement = perElement > 0 ? perElement : QBX_XML_DEFAULT_MAX_DEFAULTED;
}

void qbxXmlBuilderSetExpansionBound(long memory) {
  gExpansionMemory = memory > 0 ? memory : QBX_XML_DEFAULT_MAX_EXPANSION_MEMORY;
}

void qbxXmlBuilderSetScopeBounds(long namespaces, long defaultedElements) {
  gNamespacesInScope = namespaces > 0 ? namespaces : QBX_XML_DEFAULT_MAX_NAMESPACES;
  gDefaultedElements = defaultedElements > 0 ? defaultedElements : QBX_XML_DEFAULT_MAX_DEFAULTED_ELEMENTS;
}

void _qbxXmlLibGuardEntities(xmlSAXHandlerPtr sax) {
  sax->getParameterEntity = hookGetParameterEntity;
  sax->getEntity = hookGetEntity;
}

void _qbxXmlLibStopEntityLoop(xmlErrorPtr e) {
  if (!e || e->domain != XML_FROM_PARSER || e->code != XML_ERR_ENTITY_LOOP || !e->ctxt) return;
  auto* ctxt = static_cast<xmlParserCtxtPtr>(e->ctxt);
  if (ctxt->instate == XML_PARSER_DTD) xmlStopParser(ctxt);
}

int qbxXmlBuilderGetOptions(QbxXmlBuilder* b) { return b ? b->options : 0; }

QbxXmlBuilder* qbxXmlBuilderSetErrorHandler(QbxXmlBuilder* b, QbxXmlErrorHandler handler, void* userData) {
  if (b) {
    b->errorHandler = handler;
    b->errorData = handler ? userData : nullptr;
  }
  return b;
}

QbxXmlBuilder* qbxXmlBuilderSetURIRecovery(QbxXmlBuilder* b, QbxXmlURIMappingCallback mapping, void* userData) {
  if (b) {
    b->mapping = mapping;
    b->mappingData = mapping ? userData : nullptr;
  }
  return b;
}

xmlDocPtr qbxXmlBuilderParseFromString(QbxXmlBuilder* b, const char* text, const char* encoding) {
  if (!b || !b->context || !text) return nullptr;
  xmlDocPtr doc;
  QbxXmlAttrScanDecoder decoder;
  {
    ParseScope scope(b, nullptr);
    size_t n = std::strlen(text);
    std::string decoded;
    size_t skip = 0;
    int options = effectiveOptions(b);
    if (!b->html && decoder.open(encoding, text, std::min(n, QbxXmlAttrScanDecoder::kHeadBound), &skip)) {
      decoder.decode(text + skip, n - skip, true, decoded);
      text = decoded.c_str();
      n = decoded.size();
      encoding = "UTF-8";
      options |= XML_PARSE_IGNORE_ENC;
    } else if (decoder.passOver()) {
      encoding = qbxXmlHeadEncoding(encoding, reinterpret_cast<const unsigned char*>(text), n, &skip);
      text += skip;
      n -= skip;
      options |= XML_PARSE_IGNORE_ENC;
    }
    if (n > INT_MAX || undecodable(decoder) || !scanText(text, n)) {
      recordFatal(b);
      return nullptr;
    }
    int length = static_cast<int>(n);
    doc = b->html ? htmlCtxtReadMemory(b->context, text, length, nullptr, encoding, options)
                  : xmlCtxtReadMemory(b->context, text, length, nullptr, encoding, options);
  }
  return labelled(finish(b, doc), decoder);
}

// A stream's parse; url names the document (its base and the file of its
// errors) when it came from a location.
static xmlDocPtr parseStream(QbxXmlBuilder* b, void* userData, const char* encoding, QbxXmlStreamRead read,
                             QbxXmlStreamClose close, const char* url) {
  GuardedStream guard;
  guard.read = read;
  guard.close = close;
  guard.data = userData;
  qbxXmlAttrScanInit(&guard.scan);
  b->streamRead = guardedRead;
  b->streamClose = close ? guardedClose : nullptr;
  b->streamData = &guard;
  b->headLength = b->headOffset = 0;
  // An XML stream's first bytes, read ahead: they settle whether it is
  // decoded to UTF-8 before the scan and the parse, and in a named charset
  // the byte order of UTF-16 and a byte-order mark the parser must not see.
  const char* effective = encoding;
  int options = effectiveOptions(b);
  if (!b->html) {
    constexpr int kHead = static_cast<int>(QbxXmlAttrScanDecoder::kHeadBound);
    static_assert(sizeof b->head >= kHead, "the builder holds the whole look ahead");
    while (!QbxXmlAttrScanDecoder::headComplete(reinterpret_cast<const char*>(b->head),
                                                static_cast<size_t>(b->headLength))) {
      int n = rawRead(&guard, reinterpret_cast<char*>(b->head) + b->headLength, kHead - b->headLength);
      if (n <= 0) break;
      b->headLength += n;
    }
    const char* head = reinterpret_cast<const char*>(b->head);
    size_t skip = 0;
    if (guard.decoder.open(encoding, head, static_cast<size_t>(b->headLength), &skip)) {
      guard.decoder.decode(head + skip, static_cast<size_t>(b->headLength) - skip, false, guard.decoded);
      b->headLength = 0;
      guard.refused = scanRefuses(&guard, guard.decoded.data(), guard.decoded.size());
      effective = "UTF-8";
      options |= XML_PARSE_IGNORE_ENC;
    } else {
      if (encoding) effective = qbxXmlHeadEncoding(encoding, b->head, static_cast<size_t>(b->headLength), &skip);
      if (guard.decoder.passOver()) options |= XML_PARSE_IGNORE_ENC;
      b->headOffset = static_cast<int32_t>(skip);
      guard.refused = scanRefuses(&guard, head, static_cast<size_t>(b->headLength));
    }
    if (guard.refused) b->headLength = 0;
  }
  xmlDocPtr doc = nullptr;
  {
    ParseScope scope(b, nullptr);
    if (guard.refused) _qbxXmlLibReportAttributeRefusal();  // the scope took the report made before it
    doc = b->html ? htmlCtxtReadIO(b->context, streamRead, streamClose, b, url, effective, options)
                  : xmlCtxtReadIO(b->context, streamRead, streamClose, b, url, effective, options);
  }
  // The reset in finish frees the input, which calls the close function.
  doc = labelled(finish(b, doc), guard.decoder);
  b->streamRead = nullptr;
  b->streamClose = nullptr;
  b->streamData = nullptr;
  if (guard.failure) {
    if (doc) qbxXmlDocRelease(doc);
    std::rethrow_exception(guard.failure);
  }
  return doc;
}

xmlDocPtr qbxXmlBuilderParseFromStream(QbxXmlBuilder* b, void* userData, const char* encoding, QbxXmlStreamRead read,
                                       QbxXmlStreamClose close) {
  if (!b || !b->context || !read) return nullptr;
  return parseStream(b, userData, encoding, read, close, nullptr);
}

// An XML file or URL is opened as libxml2 opens it (the external-entity
// loader, which lets this one location through, and the input callbacks)
// and then read as a stream is: decoded and bounded alike, whatever its
// encoding. HTML is left to libxml2's own reader.
xmlDocPtr qbxXmlBuilderParseFromFile(QbxXmlBuilder* b, const char* name, const char* encoding) {
  if (!b || !b->context || !name) return nullptr;
  xmlDocPtr doc;
  xmlParserInputPtr input = nullptr;
  {
    ParseScope scope(b, name);
    // libxml2 opens the location before it applies this parse's options, so
    // the no-network bit a previous parse left on the context would refuse a
    // URL that the first parse of the builder opened: every parse opens its
    // location alike (entities stay behind the refusing loader).
    b->context->options &= ~XML_PARSE_NONET;
    if (!b->html) {
      xmlCtxtReset(b->context);
      input = xmlLoadExternalEntity(name, nullptr, b->context);
      if (!input) return finish(b, nullptr);
      doc = nullptr;
    } else {
      doc = htmlCtxtReadFile(b->context, name, encoding, effectiveOptions(b));
    }
  }
  if (b->html) return finish(b, doc);
  std::string url = input->filename ? input->filename : name;
  QbxXmlSource source;
  int taken = _qbxXmlLibTakeSource(input->buf, &source);
  input->buf = nullptr;
  xmlFreeInputStream(input);
  if (!taken) return finish(b, nullptr);
  try {
    doc = parseStream(b, &source, encoding, _qbxXmlLibSourceRead, _qbxXmlLibSourceClose, url.c_str());
  } catch (...) {
    _qbxXmlLibSourceClose(&source);
    throw;
  }
  _qbxXmlLibSourceClose(&source);
  return doc;
}

xmlNodePtr qbxXmlBuilderParseNode(QbxXmlBuilder* b, xmlDocPtr doc, const char* text) {
  if (!b || !b->context || !doc || !text) return nullptr;
  _qbxXmlInitDocHandler(doc);
  xmlNodePtr list = nullptr;
  int r;
  {
    ParseScope scope(b, nullptr);
    if (!scanText(text, std::strlen(text))) {
      _qbxXmlLibTakeAttributeRefusal();
      return nullptr;
    }
    gChunkDoc = doc;
    r = xmlParseBalancedChunkMemory(doc, b->context->sax, nullptr, 0, reinterpret_cast<const xmlChar*>(text), &list);
    gChunkDoc = nullptr;
  }
  if (r != 0 || !list) {
    if (list) xmlFreeNodeList(list);
    return nullptr;
  }
  for (xmlNodePtr c = list; c; c = c->next) c->parent = nullptr;
  if (!list->next) return list;
  xmlNodePtr frag = xmlNewDocFragment(doc);
  if (!frag) {
    xmlFreeNodeList(list);
    return nullptr;
  }
  frag->children = list;
  for (xmlNodePtr c = list; c; c = c->next) {
    c->parent = frag;
    if (!c->next) frag->last = c;
  }
  return frag;
}

int qbxXmlBuilderGetFatalErrorCode(QbxXmlBuilder* b) { return b ? b->fatalCode : 0; }
const char* qbxXmlBuilderGetFatalError(QbxXmlBuilder* b) { return b && b->fatalCode ? b->fatalMessage : nullptr; }

void qbxXmlBuilderRelease(QbxXmlBuilder** builder) {
  if (!builder || !*builder) return;
  QbxXmlBuilder* b = *builder;
  freeContext(b);
  std::free(b->fatalMessage);
  std::free(b);
}

}  // extern "C"
