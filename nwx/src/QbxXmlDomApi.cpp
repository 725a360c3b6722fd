// Document model of the XML library.
//
// Design. Handles are libxml2's own documents and nodes. Each document made
// or parsed by the library has its own dictionary and a private record on
// its _private pointer: the caller's user data, the prefix counter, the
// interned namespace table and the release callback. Every namespace an
// element uses is a record of that table (or one of the three shared
// records), never a declaration of the element, so elements with the same
// prefix and URI share one record and declarations stay separate. A node's
// _private pointer holds its user-data cell; the release walk frees the
// cells (and the synthesized declaration attributes) of a subtree, asking
// the document's callback whether a node that a caller still holds must
// survive, in which case it is only unlinked. Checks on arguments that
// program input can reach return the error result instead of stopping.
// The namespace table stays a list (XPath takes its bindings from it); once
// it holds more than a few records an index by (prefix, URI) beside it
// makes each lookup cost the same however many records the document has
// (a document declaring a new default namespace on every element).
#include "QbxXmlDomApi.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/valid.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "QbxXmlBuilder.h"
#include "QbxXmlChar.h"
#include "QbxXmlLib.h"
#include "myHash.h"

namespace {

QbxXmlDocPrivate* priv(xmlDocPtr doc) { return doc ? static_cast<QbxXmlDocPrivate*>(doc->_private) : nullptr; }

bool isShared(xmlNsPtr ns) { return ns && (ns == xml || ns == xmlns || ns == xmlns_unset); }

// ---- Namespace table index

// Up to this many records a lookup walks the list: no index is made.
constexpr int32_t kListedRecords = 16;

// Prefixes and URIs come from the documents read.
using NsIndex = std::unordered_map<std::string, xmlNsPtr, MyKeyedHash>;

// The key of (prefix, URI): whether a prefix is there (an absent prefix and
// an empty one differ, as xmlStrEqual has it), the prefix, NUL, the URI.
void indexKey(std::string& key, const xmlChar* prefix, const xmlChar* uri) {
  key.clear();
  key += prefix ? '1' : '0';
  if (prefix) key += reinterpret_cast<const char*>(prefix);
  key += '\0';
  key += reinterpret_cast<const char*>(uri);
}

// Builds or extends the index; false when memory runs out (the index is
// then dropped and lookups walk the list).
bool indexRecord(QbxXmlDocPrivate* p, xmlNsPtr ns) {
  try {
    std::string key;
    if (!p->nsIndex) {
      auto* index = new NsIndex();
      p->nsIndex = index;
      for (xmlNsPtr n = p->nsTable; n; n = n->next) {
        indexKey(key, n->prefix, n->href);
        index->emplace(key, n);
      }
      return true;
    }
    indexKey(key, ns->prefix, ns->href);
    static_cast<NsIndex*>(p->nsIndex)->emplace(key, ns);
    return true;
  } catch (...) {
    delete static_cast<NsIndex*>(p->nsIndex);
    p->nsIndex = nullptr;
    return false;
  }
}

// The indexed record of (prefix, uri); found false when the index cannot
// answer (none, or no memory for the key).
xmlNsPtr indexedRecord(QbxXmlDocPrivate* p, const xmlChar* prefix, const xmlChar* uri, bool& answered) {
  answered = false;
  if (!p->nsIndex) return nullptr;
  try {
    static std::string key;  // one thread; its capacity is kept across lookups
    indexKey(key, prefix, uri);
    auto* index = static_cast<NsIndex*>(p->nsIndex);
    auto it = index->find(key);
    answered = true;
    return it == index->end() ? nullptr : it->second;
  } catch (...) {
    return nullptr;
  }
}

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool isDeclarationAttribute(xmlNodePtr n) {
  if (!n || n->type != XML_ATTRIBUTE_NODE) return false;
  return (xmlns && n->ns == xmlns) || (!n->ns && xmlStrEqual(n->name, xml_str_xmlns));
}

// The declaration record of the node's parent that owns the synthesized attribute.
xmlNsPtr owningDeclaration(xmlNodePtr attr) {
  if (!attr || !attr->parent || attr->parent->type != XML_ELEMENT_NODE) return nullptr;
  for (xmlNsPtr ns = attr->parent->nsDef; ns; ns = ns->next)
    if (ns->_private == attr) return ns;
  return nullptr;
}

void freeCell(xmlNodePtr node) {
  if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) return;
  std::free(node->_private);
  node->_private = nullptr;
}

// The nodes whose release waits for the document's readers hang, unlinked
// from the tree, under one fragment of the document. Being linked there, a
// node still owned by a caller is not freed when that owner goes, and a node
// the program moves back into a tree simply leaves the fragment.
bool deferFree(QbxXmlDocPrivate* p, xmlNodePtr node) {
  auto* holder = static_cast<xmlNodePtr>(p->pendingFrees);
  if (!holder) {
    holder = xmlNewDocFragment(node->doc);
    if (!holder) return false;
    p->pendingFrees = holder;
  }
  if (node->parent == holder) return true;
  if (node->doc->intSubset == reinterpret_cast<xmlDtdPtr>(node)) node->doc->intSubset = nullptr;
  xmlUnlinkNode(node);
  // Linked by hand: xmlAddChild would merge adjacent text nodes and free one.
  node->parent = holder;
  node->prev = holder->last;
  node->next = nullptr;
  if (holder->last)
    holder->last->next = node;
  else
    holder->children = node;
  holder->last = node;
  return true;
}

// Frees the nodes whose release waited, as their release would have then:
// nodes still owned by a caller are kept for that caller.
void flushPendingFrees(xmlDocPtr doc) {
  QbxXmlDocPrivate* p = priv(doc);
  if (!p || !p->pendingFrees) return;
  auto* holder = static_cast<xmlNodePtr>(p->pendingFrees);
  p->pendingFrees = nullptr;
  qbxXmlNodeRelease(holder);
}

// The release walk: 1 when the node may be freed by the caller, 0 when the
// callback kept it (it is then unlinked and nothing below it is touched).
int releaseWalk(xmlNodePtr node, QbxXmlUserDataReleaseCallback cb) {
  if (cb && !cb(node)) {
    xmlUnlinkNode(node);
    return 0;
  }
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      for (xmlAttrPtr a = node->properties; a;) {
        xmlAttrPtr next = a->next;
        if (!cb || cb(reinterpret_cast<xmlNodePtr>(a)))
          freeCell(reinterpret_cast<xmlNodePtr>(a));
        else
          xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
        a = next;
      }
      for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
        auto* a = static_cast<xmlNodePtr>(ns->_private);
        if (!a) continue;
        ns->_private = nullptr;
        if (!cb || cb(a)) {
          freeCell(a);
          a->parent = nullptr;
          xmlFreeProp(reinterpret_cast<xmlAttrPtr>(a));
        } else {
          a->parent = nullptr;
        }
      }
      for (xmlNodePtr c = node->children; c;) {
        xmlNodePtr next = c->next;
        releaseWalk(c, cb);
        c = next;
      }
      break;
    }
    case XML_DOCUMENT_FRAG_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      for (xmlNodePtr c = node->children; c;) {
        xmlNodePtr next = c->next;
        releaseWalk(c, cb);
        c = next;
      }
      break;
    case XML_ATTRIBUTE_NODE:
      if (isDeclarationAttribute(node))
        if (xmlNsPtr ns = owningDeclaration(node)) ns->_private = nullptr;
      break;
    default:
      break;
  }
  freeCell(node);
  return 1;
}

bool topLevelKind(xmlNodePtr n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_PI_NODE || n->type == XML_COMMENT_NODE ||
         n->type == XML_DTD_NODE;
}

int indexOfChild(xmlDocPtr doc, xmlNodePtr n) {
  int i = 0;
  for (xmlNodePtr c = doc->children; c; c = c->next, i++)
    if (c == n) return i;
  return -1;
}

int indexOfKind(xmlDocPtr doc, xmlElementType type) {
  int i = 0;
  for (xmlNodePtr c = doc->children; c; c = c->next, i++)
    if (c->type == type) return i;
  return -1;
}

enum Where { kAppend, kPrepend, kBefore, kAfter };

// Inserts at document level under the document rules; null when refused
// (the tree is then unchanged).
xmlNodePtr docInsert(xmlDocPtr doc, xmlNodePtr node, xmlNodePtr ref, Where where) {
  if (!doc || !node || node->doc != doc || node->parent) return nullptr;
  if ((where == kBefore || where == kAfter) && (!ref || ref->parent != reinterpret_cast<xmlNodePtr>(doc))) return nullptr;
  int count = 0;
  for (xmlNodePtr c = doc->children; c; c = c->next) count++;
  int at = where == kAppend ? count : where == kPrepend ? 0 : indexOfChild(doc, ref) + (where == kAfter ? 1 : 0);
  // What goes in, in order.
  int elements = 0, dtds = 0;
  bool dtdAfterElement = false;
  if (node->type == XML_DOCUMENT_FRAG_NODE) {
    if (!node->children) return nullptr;
    for (xmlNodePtr c = node->children; c; c = c->next) {
      if (!topLevelKind(c)) return nullptr;
      if (c->type == XML_ELEMENT_NODE) elements++;
      if (c->type == XML_DTD_NODE) {
        dtds++;
        if (elements) dtdAfterElement = true;
      }
    }
  } else {
    if (!topLevelKind(node)) return nullptr;
    elements = node->type == XML_ELEMENT_NODE;
    dtds = node->type == XML_DTD_NODE;
  }
  int docElement = indexOfKind(doc, XML_ELEMENT_NODE), docDtd = indexOfKind(doc, XML_DTD_NODE);
  if (elements + (docElement >= 0) > 1) return nullptr;
  if (dtds + (docDtd >= 0) > 1) return nullptr;
  if (dtdAfterElement) return nullptr;
  if (elements && docDtd >= 0 && docDtd >= at) return nullptr;
  if (dtds && docElement >= 0 && docElement < at) return nullptr;

  xmlNodePtr anchor = where == kBefore ? ref : where == kAfter ? ref->next : (where == kPrepend ? doc->children : nullptr);
  auto place = [&](xmlNodePtr n) {
    xmlUnlinkNode(n);
    if (anchor) {
      // Linked by hand: xmlAddPrevSibling would merge text and reset DTD links.
      n->parent = reinterpret_cast<xmlNodePtr>(doc);
      n->next = anchor;
      n->prev = anchor->prev;
      if (anchor->prev)
        anchor->prev->next = n;
      else
        doc->children = n;
      anchor->prev = n;
    } else {
      n->parent = reinterpret_cast<xmlNodePtr>(doc);
      n->next = nullptr;
      n->prev = doc->last;
      if (doc->last)
        doc->last->next = n;
      else
        doc->children = n;
      doc->last = n;
    }
    if (n->type == XML_DTD_NODE) doc->intSubset = reinterpret_cast<xmlDtdPtr>(n);
  };
  if (node->type == XML_DOCUMENT_FRAG_NODE) {
    while (node->children) place(node->children);
  } else {
    place(node);
  }
  return node;
}

}  // namespace

extern "C" {

// ---- Namespace table

xmlNsPtr _qbxXmlDocNSTableLookup(xmlDocPtr doc, const xmlChar* prefix, const xmlChar* uri) {
  if (!doc || !uri) return nullptr;
  if (!*uri) return prefix ? nullptr : xmlns_unset;
  if (xmlStrEqual(uri, XML_XML_NAMESPACE)) {
    if (xmlStrEqual(prefix, xml_str_xmlns)) return xmlns;
    if (xmlStrEqual(prefix, xml_str_xml)) return xml;
    return nullptr;
  }
  // The prefixes xml and xmlns cannot be bound to another namespace.
  if (xmlStrEqual(prefix, xml_str_xml) || xmlStrEqual(prefix, xml_str_xmlns)) return nullptr;
  QbxXmlDocPrivate* p = priv(doc);
  if (!p) {
    _qbxXmlInitDocHandler(doc);
    p = priv(doc);
    if (!p) return nullptr;
  }
  bool answered;
  if (xmlNsPtr found = indexedRecord(p, prefix, uri, answered)) return found;
  if (!answered) {
    for (xmlNsPtr ns = p->nsTable; ns; ns = ns->next)
      if (xmlStrEqual(ns->href, uri) && xmlStrEqual(ns->prefix, prefix)) return ns;
  }
  xmlNsPtr ns = xmlNewNs(nullptr, uri, prefix);
  if (!ns) return nullptr;
  ns->next = p->nsTable;
  p->nsTable = ns;
  p->nsCount++;
  if (p->nsIndex || p->nsCount > kListedRecords) indexRecord(p, ns);
  return ns;
}

int _qbxXmlNsCompatible(xmlNodePtr element, const xmlChar* prefix, const xmlChar* value) {
  if (!element || !value) return 0;
  xmlNsPtr own = element->ns;
  bool noValue = value == xml_str_empty;
  if (!prefix && !own && !noValue && *value) return 0;
  if (!prefix && own && (noValue || !*value)) return 0;
  if (own && xmlStrEqual(own->prefix, prefix) && (noValue || !xmlStrEqual(own->href, value))) return 0;
  return 1;
}

int qbxXmlDocDeclareNamespace(xmlDocPtr doc, xmlNodePtr element, const xmlChar* prefix, const xmlChar* uri) {
  if (!doc || !element || element->type != XML_ELEMENT_NODE) return 0;
  if (!_qbxXmlNsCompatible(element, prefix, uri)) return 0;
  xmlNsPtr ns = _qbxXmlDocNSTableLookup(doc, prefix, uri);
  if (!ns || ns == xmlns || ns == xml) return 0;
  for (xmlNsPtr d = element->nsDef; d; d = d->next)
    if (xmlStrEqual(d->prefix, prefix)) return 0;
  return xmlNewNs(element, ns->href, ns->prefix) ? 1 : 0;
}

// ---- Documents

void _qbxXmlInitDocHandler(xmlDocPtr doc) {
  if (!doc || doc->_private) return;
  auto* p = static_cast<QbxXmlDocPrivate*>(std::calloc(1, sizeof(QbxXmlDocPrivate)));
  if (!p) return;
  p->nextAlias = 1;
  doc->_private = p;
}

xmlDocPtr qbxXmlNewDoc(void) {
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  if (!doc) return nullptr;
  doc->standalone = 0;
  doc->encoding = xmlStrdup(xml_str_UTF8);
  if (doc->dict) xmlDictFree(doc->dict);
  doc->dict = xmlDictCreate();
  _qbxXmlInitDocHandler(doc);
  if (!doc->dict || !doc->_private) {
    qbxXmlDocRelease(doc);
    return nullptr;
  }
  return doc;
}

xmlDocPtr qbxXmlNewDocNS(const xmlChar* prefix, const xmlChar* uri, const xmlChar* name) {
  if (!name) return nullptr;
  xmlDocPtr doc = qbxXmlNewDoc();
  if (!doc) return nullptr;
  xmlNsPtr ns = _qbxXmlDocNSTableLookup(doc, prefix, uri);
  if (!ns || isShared(ns)) {
    qbxXmlDocRelease(doc);
    return nullptr;
  }
  xmlNodePtr root = xmlNewDocNode(doc, ns, name, nullptr);
  if (!root) {
    qbxXmlDocRelease(doc);
    return nullptr;
  }
  xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), root);
  return doc;
}

void qbxXmlDocRelease(xmlDocPtr doc) {
  if (!doc) return;
  QbxXmlDocPrivate* p = priv(doc);
  if (!p) {
    xmlFreeDoc(doc);
    return;
  }
  p->freeHolds = 0;
  flushPendingFrees(doc);
  if (p->flags & 1) releaseWalk(reinterpret_cast<xmlNodePtr>(doc), nullptr);
  doc->_private = nullptr;
  xmlFreeDoc(doc);
  if (p->nsTable) xmlFreeNsList(p->nsTable);
  delete static_cast<NsIndex*>(p->nsIndex);
  std::free(p);
}

xmlNodePtr qbxXmlDocGetFirstNode(xmlDocPtr doc) { return doc ? doc->children : nullptr; }
xmlNodePtr qbxXmlDocGetLastNode(xmlDocPtr doc) { return doc ? doc->last : nullptr; }
xmlNodePtr qbxXmlDocGetRootElement(xmlDocPtr doc) { return doc ? xmlDocGetRootElement(doc) : nullptr; }
xmlNodePtr qbxXmlDocGetDocumentTypeNode(xmlDocPtr doc) { return doc ? reinterpret_cast<xmlNodePtr>(doc->intSubset) : nullptr; }
xmlNodePtr qbxXmlDocGetDocumentNode(xmlDocPtr doc) { return reinterpret_cast<xmlNodePtr>(doc); }

void qbxXmlDocSetVersion(xmlDocPtr doc, const xmlChar* version) {
  if (!doc || doc->version == version) return;
  xmlChar* copy = version ? xmlStrdup(version) : nullptr;
  if (doc->version && !(doc->dict && xmlDictOwns(doc->dict, doc->version))) xmlFree(const_cast<xmlChar*>(doc->version));
  doc->version = copy;
}
const xmlChar* qbxXmlDocGetVersion(xmlDocPtr doc) { return doc ? doc->version : nullptr; }

int qbxXmlDocSetEncoding(xmlDocPtr doc, const xmlChar* name) {
  if (!doc) return 0;
  if (doc->encoding == name) return 1;
  if (name && !qbxXmlSupportEncoding(reinterpret_cast<const char*>(name))) return 0;
  xmlChar* copy = name ? xmlStrdup(name) : nullptr;
  if (doc->encoding && !(doc->dict && xmlDictOwns(doc->dict, doc->encoding))) xmlFree(const_cast<xmlChar*>(doc->encoding));
  doc->encoding = copy;
  return 1;
}
const xmlChar* qbxXmlDocGetEncoding(xmlDocPtr doc) { return doc ? doc->encoding : nullptr; }

void qbxXmlDocSetStandalone(xmlDocPtr doc, int value) {
  if (doc) doc->standalone = value;
}
int qbxXmlDocGetStandalone(xmlDocPtr doc) { return doc ? doc->standalone : -1; }

void qbxXmlDocSetUserData(xmlDocPtr doc, int key, void* pointer) {
  if (QbxXmlDocPrivate* p = priv(doc))
    if (key == 0) p->userData = pointer;
}
void* qbxXmlDocGetUserData(xmlDocPtr doc, int key) {
  QbxXmlDocPrivate* p = priv(doc);
  return p && key == 0 ? p->userData : nullptr;
}
void qbxXmlDocUserDataCallback(xmlDocPtr doc, QbxXmlUserDataReleaseCallback callback) {
  if (QbxXmlDocPrivate* p = priv(doc)) p->releaseCallback = callback;
}

void qbxXmlDocHoldFrees(xmlDocPtr doc) {
  _qbxXmlInitDocHandler(doc);
  if (QbxXmlDocPrivate* p = priv(doc)) p->freeHolds++;
}

void qbxXmlDocAllowFrees(xmlDocPtr doc) {
  QbxXmlDocPrivate* p = priv(doc);
  if (!p || p->freeHolds <= 0 || --p->freeHolds > 0) return;
  flushPendingFrees(doc);
}

int qbxXmlDocGetNextAlias(xmlDocPtr doc) {
  QbxXmlDocPrivate* p = priv(doc);
  return p ? p->nextAlias++ : 0;
}
void qbxXmlDocResetAlias(xmlDocPtr doc) {
  if (QbxXmlDocPrivate* p = priv(doc)) p->nextAlias = 1;
}

xmlNodePtr qbxXmlDocGetElementById(xmlDocPtr doc, const xmlChar* value) {
  if (!doc || !value) return nullptr;
  xmlAttrPtr a = xmlGetID(doc, value);
  return a ? a->parent : nullptr;
}

xmlNodePtr qbxXmlDocRenameNode(xmlDocPtr doc, xmlNodePtr node, const xmlChar* prefix, const xmlChar* uri,
                               const xmlChar* name) {
  if (!doc || !node || !name) return nullptr;
  if (uri) {
    if (xmlStrEqual(uri, XML_XML_NAMESPACE)) return nullptr;
    xmlNsPtr ns = _qbxXmlDocNSTableLookup(doc, prefix, uri);
    if (!ns || isShared(ns)) return nullptr;
    node->ns = ns;
  } else {
    node->ns = nullptr;
  }
  xmlNodeSetName(node, name);
  return node;
}

// ---- Node creation

xmlNodePtr qbxXmlNewDocComment(xmlDocPtr doc, const xmlChar* text) { return doc ? xmlNewDocComment(doc, text) : nullptr; }
xmlNodePtr qbxXmlNewDocText(xmlDocPtr doc, const xmlChar* text) { return doc ? xmlNewDocText(doc, text) : nullptr; }
xmlNodePtr qbxXmlNewDocCData(xmlDocPtr doc, const xmlChar* text) {
  if (!doc) return nullptr;
  if (!text) text = xml_str_empty;
  return xmlNewCDataBlock(doc, text, xmlStrlen(text));
}
xmlNodePtr qbxXmlNewDocEntityRef(xmlDocPtr doc, const xmlChar* name) {
  return doc && name ? xmlNewCharRef(doc, name) : nullptr;
}
xmlNodePtr qbxXmlNewDocPI(xmlDocPtr doc, const xmlChar* target, const xmlChar* data) {
  return doc && target ? xmlNewDocPI(doc, target, data) : nullptr;
}
xmlNodePtr qbxXmlNewDocElement(xmlDocPtr doc, const xmlChar* name) {
  return doc && name ? xmlNewDocNode(doc, nullptr, name, nullptr) : nullptr;
}
xmlNodePtr qbxXmlNewDocElementNS(xmlDocPtr doc, const xmlChar* prefix, const xmlChar* uri, const xmlChar* name) {
  if (!doc || !name) return nullptr;
  xmlNsPtr ns = _qbxXmlDocNSTableLookup(doc, prefix, uri);
  if (!ns || isShared(ns)) return nullptr;
  return xmlNewDocNode(doc, ns, name, nullptr);
}
xmlNodePtr qbxXmlNewDocFragment(xmlDocPtr doc) { return doc ? xmlNewDocFragment(doc) : nullptr; }

xmlNodePtr qbxXmlNewDocDocumentType(xmlDocPtr doc, const xmlChar* name, const xmlChar* publicId,
                                    const xmlChar* systemId, const xmlChar* internalSubset) {
  if (!doc || !name) return nullptr;
  xmlDtdPtr dtd;
  if (!internalSubset) {
    // libxml2 also records the node as the document's external subset; the
    // record is dropped at once, so the node is the document's DTD only
    // while it is attached, and can be freed on its own.
    xmlDtdPtr saved = doc->extSubset;
    doc->extSubset = nullptr;
    dtd = xmlNewDtd(doc, name, publicId, systemId);
    doc->extSubset = saved;
    return reinterpret_cast<xmlNodePtr>(dtd);
  }
  xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(reinterpret_cast<const char*>(internalSubset),
                                                             xmlStrlen(internalSubset), XML_CHAR_ENCODING_UTF8);
  if (!in) return nullptr;
  // libxml2's handler, with the parser front's bound on entity references
  // (nested parameter entities would otherwise keep the parse running).
  xmlSAXHandler sax;
  xmlSAXVersion(&sax, 2);
  _qbxXmlLibGuardEntities(&sax);
  dtd = xmlIOParseDTD(&sax, in, XML_CHAR_ENCODING_UTF8);
  if (!dtd) return nullptr;
  auto replace = [](const xmlChar*& field, const xmlChar* value) {
    if (field) xmlFree(const_cast<xmlChar*>(field));
    field = value ? xmlStrdup(value) : nullptr;
  };
  replace(dtd->name, name);
  replace(dtd->ExternalID, publicId);
  replace(dtd->SystemID, systemId);
  xmlSetTreeDoc(reinterpret_cast<xmlNodePtr>(dtd), doc);
  return reinterpret_cast<xmlNodePtr>(dtd);
}

xmlAttrPtr qbxXmlNewDocAttribute(xmlDocPtr doc, const xmlChar* name) {
  if (!doc || !name || xmlStrEqual(name, xml_str_xml)) return nullptr;
  return xmlNewDocProp(doc, name, nullptr);
}

xmlAttrPtr qbxXmlNewDocAttributeNS(xmlDocPtr doc, const xmlChar* prefix, const xmlChar* uri, const xmlChar* name) {
  if (!doc || !prefix || !uri || !name) return nullptr;
  xmlNsPtr ns;
  if (xmlStrEqual(prefix, xml_str_xmlns)) {
    if (!xmlStrEqual(uri, XML_XML_NAMESPACE)) return nullptr;
    ns = xmlns;
  } else if (xmlStrEqual(prefix, xml_str_xml)) {
    static const char* const allowed[] = {"id", "lang", "base", "space"};
    bool ok = xmlStrEqual(uri, XML_XML_NAMESPACE);
    bool known = false;
    for (const char* a : allowed) known = known || xmlStrEqual(name, X(a));
    if (!ok || !known) return nullptr;
    ns = xml;
  } else {
    ns = _qbxXmlDocNSTableLookup(doc, prefix, uri);
    if (!ns || isShared(ns)) return nullptr;
  }
  xmlAttrPtr a = xmlNewDocProp(doc, name, nullptr);
  if (a) a->ns = ns;
  return a;
}

// ---- Document-level editing

xmlNodePtr qbxXmlDocAppendNode(xmlDocPtr doc, xmlNodePtr n) { return docInsert(doc, n, nullptr, kAppend); }
xmlNodePtr qbxXmlDocPrependNode(xmlDocPtr doc, xmlNodePtr n) { return docInsert(doc, n, nullptr, kPrepend); }
xmlNodePtr qbxXmlDocInsertBeforeNode(xmlDocPtr doc, xmlNodePtr n, xmlNodePtr ref) { return docInsert(doc, n, ref, kBefore); }
xmlNodePtr qbxXmlDocInsertAfterNode(xmlDocPtr doc, xmlNodePtr n, xmlNodePtr ref) { return docInsert(doc, n, ref, kAfter); }

xmlNodePtr qbxXmlDocRemoveNode(xmlDocPtr doc, xmlNodePtr old) {
  if (!doc || !old || old->doc != doc || old->parent != reinterpret_cast<xmlNodePtr>(doc) || !topLevelKind(old))
    return nullptr;
  if (doc->intSubset == reinterpret_cast<xmlDtdPtr>(old)) doc->intSubset = nullptr;
  if (doc->extSubset == reinterpret_cast<xmlDtdPtr>(old)) doc->extSubset = nullptr;
  xmlUnlinkNode(old);
  return old;
}

// ---- Node lists

QbxXmlNodeList* qbxXmlNodeListCreate(int n) {
  if (n < 0) return nullptr;
  auto* l = static_cast<QbxXmlNodeList*>(xmlMalloc(sizeof(QbxXmlNodeList)));
  if (!l) return nullptr;
  l->nodeNr = l->nodeMax = n;
  l->nodeTab = nullptr;
  if (n) {
    l->nodeTab = static_cast<xmlNodePtr*>(xmlMalloc(sizeof(xmlNodePtr) * static_cast<size_t>(n)));
    if (!l->nodeTab) {
      xmlFree(l);
      return nullptr;
    }
    std::memset(l->nodeTab, 0, sizeof(xmlNodePtr) * static_cast<size_t>(n));
  }
  return l;
}

void qbxXmlNodeListSetItem(QbxXmlNodeList* list, int i, xmlNodePtr node) {
  if (list && i >= 0 && i < list->nodeNr) list->nodeTab[i] = node;
}
int qbxXmlNodeListGetCount(QbxXmlNodeList* list) { return list ? list->nodeNr : 0; }
xmlNodePtr qbxXmlNodeListGetItem(QbxXmlNodeList* list, int i) {
  return list && i >= 0 && i < list->nodeNr ? list->nodeTab[i] : nullptr;
}

void qbxXmlNodeListRelease(QbxXmlNodeList** list) {
  if (!list || !*list) return;
  QbxXmlNodeList* l = *list;
  for (int i = 0; i < l->nodeNr; i++) {
    xmlNodePtr n = l->nodeTab[i];
    if (!n || n->parent || !isDeclarationAttribute(n)) continue;
    QbxXmlDocPrivate* p = priv(n->doc);
    if (p && (p->flags & 1) && !releaseWalk(n, p->releaseCallback)) continue;
    freeCell(n);
    xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
  }
  if (l->nodeTab) xmlFree(l->nodeTab);
  xmlFree(l);
  *list = nullptr;
}

// ---- Node operations the model relies on

int qbxXmlNodeGetNodeType(xmlNodePtr node) {
  if (!node) return 0;
  switch (node->type) {
    case XML_NAMESPACE_DECL:
      return 2;
    case XML_DTD_NODE:
      return 10;
    case XML_ENTITY_DECL:
      return 6;
    default:
      return static_cast<int>(node->type);
  }
}

QbxXmlNodeUserData* qbxXmlNodeSetUserData(xmlNodePtr node, int key, void* pointer) {
  if (!node || node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) return nullptr;
  auto* cell = static_cast<QbxXmlNodeUserData*>(node->_private);
  if (!cell) {
    cell = static_cast<QbxXmlNodeUserData*>(std::calloc(1, sizeof(QbxXmlNodeUserData)));
    if (!cell) return nullptr;
    node->_private = cell;
    _qbxXmlInitDocHandler(node->doc);
    if (QbxXmlDocPrivate* p = priv(node->doc)) p->flags |= 1;
  }
  if (key == 0) cell->userData = pointer;
  return cell;
}

void* qbxXmlNodeGetUserData(xmlNodePtr node, int key) {
  if (!node || key != 0 || node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) return nullptr;
  auto* cell = static_cast<QbxXmlNodeUserData*>(node->_private);
  return cell ? cell->userData : nullptr;
}

void qbxXmlNodeRelease(xmlNodePtr node) {
  if (!node || node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) return;
  QbxXmlDocPrivate* p = priv(node->doc);
  // A reader may stand on this node or below it: unlink now, free later.
  // Attributes are not deferred: a reader never rests on one between reads.
  if (p && p->freeHolds > 0 && node->type != XML_ATTRIBUTE_NODE && deferFree(p, node)) return;
  if (p && (p->flags & 1)) {
    if (!releaseWalk(node, p->releaseCallback)) return;
  } else if (isDeclarationAttribute(node)) {
    if (xmlNsPtr ns = owningDeclaration(node)) ns->_private = nullptr;
  }
  if (node->doc && node->doc->intSubset == reinterpret_cast<xmlDtdPtr>(node)) node->doc->intSubset = nullptr;
  if (isDeclarationAttribute(node) && node->parent && !owningDeclaration(node)) {
    // A declaration attribute is not in its element's attribute list.
    node->parent = nullptr;
  }
  xmlUnlinkNode(node);
  if (node->type == XML_DOCUMENT_FRAG_NODE) {
    // libxml2 leaves document type nodes out when it frees a node list.
    for (xmlNodePtr c = node->children; c;) {
      xmlNodePtr next = c->next;
      if (c->type == XML_DTD_NODE) {
        xmlUnlinkNode(c);
        xmlFreeDtd(reinterpret_cast<xmlDtdPtr>(c));
      }
      c = next;
    }
  }
  if (node->type == XML_ATTRIBUTE_NODE)
    xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node));
  else if (node->type == XML_DTD_NODE)
    xmlFreeDtd(reinterpret_cast<xmlDtdPtr>(node));
  else
    xmlFreeNode(node);
}

}  // extern "C"
