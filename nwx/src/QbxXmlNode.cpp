// Operations on single nodes of the XML library's documents.
//
// Namespace declarations are libxml2 declaration records on an element, not
// attributes; where the DOM expects them as attributes, each declaration
// gets one synthesized attribute node, made on first request and kept in the
// record's private pointer (namespace xmlns and name p for a prefixed
// declaration, no namespace and name "xmlns" for the default one). It points
// at the element as parent without being in its attribute list.
#include "QbxXmlNode.h"

#include <libxml/entities.h>
#include <libxml/valid.h>

#include <cstring>
#include <vector>

#include "QbxXmlChar.h"
#include "QbxXmlLib.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
bool isElement(xmlNodePtr n) { return n && n->type == XML_ELEMENT_NODE; }
// This one URI stands for both the xml prefix and xmlns declarations in this file, so the NS calls
// that get it try the element's declarations first. A null URI does not match.
bool isXmlNsUri(const xmlChar* uri) { return xmlStrEqual(uri, XML_XML_NAMESPACE); }

// Kinds at which a walk towards the root gives up. The walks test XML_DOCUMENT_NODE separately;
// text and other kinds not listed are stepped over to their parent.
bool endsWalk(xmlNodePtr n) {
  switch (n->type) {
    case XML_ENTITY_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_NOTATION_NODE:
    case XML_ENTITY_DECL:
      return true;
    default:
      return false;
  }
}

// Reads the first child only and copies nothing: the pointer belongs to the tree and lasts until
// the value changes. An attribute without children gives null, not an empty string, so callers
// that need text substitute xml_str_empty.
const xmlChar* attrValue(xmlAttrPtr a) { return a && a->children ? a->children->content : nullptr; }

// The test of xmlns itself matters while the shared record is null: without it, every attribute
// with no namespace would compare equal to it.
bool isDeclAttr(xmlNodePtr n) {
  return n && n->type == XML_ATTRIBUTE_NODE && ((xmlns && n->ns == xmlns) || (!n->ns && xmlStrEqual(n->name, xml_str_xmlns)));
}

// Looks at the element's own declarations, not its ancestors'. A null prefix finds the default
// declaration, since xmlStrEqual takes two nulls as equal.
xmlNsPtr findDecl(xmlNodePtr el, const xmlChar* prefix) {
  for (xmlNsPtr ns = el->nsDef; ns; ns = ns->next)
    if (xmlStrEqual(ns->prefix, prefix)) return ns;
  return nullptr;
}

// The synthesized attribute of a declaration, made on first request.
xmlNodePtr declAttr(xmlNodePtr el, xmlNsPtr ns) {
  // Repeated requests must give the same node, because qbxXmlNodeSetNodeValue finds the record by
  // comparing this pointer.
  if (ns->_private) return static_cast<xmlNodePtr>(ns->_private);
  xmlAttrPtr a = xmlNewDocProp(el->doc, ns->prefix ? ns->prefix : xml_str_xmlns, nullptr);
  if (!a) return nullptr;
  // The href goes in as a plain text node, so an ampersand in a URI is not read as the start of an
  // entity reference. A record without href still gets a child, and its value reads as empty
  // instead of null.
  xmlNodePtr text = xmlNewDocText(el->doc, ns->href ? ns->href : xml_str_empty);
  if (text) {
    a->children = a->last = text;
    text->parent = reinterpret_cast<xmlNodePtr>(a);
  }
  // For xmlns:p="u" this gives name p, namespace xmlns and text u; for xmlns="u" name xmlns and no
  // namespace. isDeclAttr recognises exactly these two shapes.
  a->ns = ns->prefix ? xmlns : nullptr;
  a->parent = el;
  ns->_private = a;
  // The release walk frees synthesized attributes with their element.
  _qbxXmlInitDocHandler(el->doc);
  // An element with no document, or a document with no private record, goes unmarked.
  if (auto* p = static_cast<QbxXmlDocPrivate*>(el->doc ? el->doc->_private : nullptr)) p->flags |= 1;
  return reinterpret_cast<xmlNodePtr>(a);
}

}  // namespace

// May create the attribute node and mark the document, so even a caller that only reads can change
// the tree's private data.
extern "C" xmlNodePtr _qbxXmlNodeDeclarationAttribute(xmlNodePtr el, xmlNsPtr ns) {
  return el && ns ? declAttr(el, ns) : nullptr;
}

namespace {

// Changes the record and its synthesized attribute together. The old href is freed before the copy
// is made, so value must not point into it. Null is stored as an empty string.
void setDeclValue(xmlNsPtr ns, const xmlChar* value) {
  if (ns->href) xmlFree(const_cast<xmlChar*>(ns->href));
  ns->href = xmlStrdup(value ? value : xml_str_empty);
  if (auto* a = static_cast<xmlNodePtr>(ns->_private)) xmlNodeSetContent(a, ns->href);
}

// Adds a declaration in front of the element's declarations.
xmlNsPtr addDeclInFront(xmlNodePtr el, const xmlChar* prefix, const xmlChar* uri) {
  // Allocated with xmlMalloc because removeDecl hands the record to xmlFreeNs. No search for an
  // equal prefix is made here: callers run findDecl first, which keeps one declaration per prefix.
  auto* ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
  if (!ns) return nullptr;
  // The private pointer must start as null, since declAttr takes any other value for an attribute
  // already made.
  std::memset(ns, 0, sizeof(xmlNs));
  ns->type = XML_LOCAL_NAMESPACE;
  ns->href = xmlStrdup(uri ? uri : xml_str_empty);
  ns->prefix = prefix ? xmlStrdup(prefix) : nullptr;
  ns->next = el->nsDef;
  el->nsDef = ns;
  return ns;
}

// Removes and frees a declaration; its synthesized attribute survives, detached.
void removeDecl(xmlNodePtr el, xmlNsPtr target) {
  // Walking the links rather than the records lets the first declaration be removed the same way
  // as a later one. A target not in the list changes nothing.
  for (xmlNsPtr* link = &el->nsDef; *link; link = &(*link)->next) {
    if (*link != target) continue;
    *link = target->next;
    // A program may still hold this node. Without a parent, qbxXmlNodeSetNodeValue treats it as a
    // plain attribute instead of searching an element for its record.
    if (auto* a = static_cast<xmlNodePtr>(target->_private)) a->parent = nullptr;
    target->_private = nullptr;
    target->next = nullptr;
    xmlFreeNs(target);
    return;
  }
}

// With wantNs false the uri is ignored and only attributes without a namespace match; with true
// the attribute needs a namespace whose URI equals uri. On an element with p:a="1" and a="2",
// asking for a without namespace gives the second.
xmlAttrPtr findAttr(xmlNodePtr el, const xmlChar* uri, const xmlChar* localName, bool wantNs) {
  for (xmlAttrPtr a = el->properties; a; a = a->next) {
    if (!xmlStrEqual(a->name, localName)) continue;
    if (!wantNs && !a->ns) return a;
    if (wantNs && a->ns && xmlStrEqual(a->ns->href, uri)) return a;
  }
  return nullptr;
}

// Where a lookup starts: an element, the parent of anything else, the root
// element of a document; null when the walk ends at once.
xmlNodePtr lookupStart(xmlNodePtr n) {
  // A node that is neither document nor null is returned as it is, even when not an element; the
  // walking loops then skip it and climb to its parent. A document without a root element gives
  // null, so the loops do not run.
  if (!n) return nullptr;
  if (n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE)
    return xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(n));
  return n;
}

// Gathers matches in document order, the parent before its children, and tests n itself too.
// Recursion goes one level deeper for each level of element nesting.
template <class Match>
void collect(xmlNodePtr n, std::vector<xmlNodePtr>& out, Match m) {
  if (isElement(n) && m(n)) out.push_back(n);
  for (xmlNodePtr c = n->children; c; c = c->next)
    if (isElement(c)) collect(c, out, m);
}

// The list refers to the tree's own nodes and copies none. Null means the list could not be made,
// not that nothing was found.
QbxXmlNodeList* toList(const std::vector<xmlNodePtr>& v) {
  QbxXmlNodeList* l = qbxXmlNodeListCreate(static_cast<int>(v.size()));
  if (l)
    for (size_t i = 0; i < v.size(); i++) l->nodeTab[i] = v[i];
  return l;
}

// Clears the link of a declaration attribute from the record that owned it.
void detachFromOwner(xmlNodePtr attr) {
  // An ordinary attribute, or one without a parent, passes through unchanged. A record that loses
  // its attribute here gets a fresh one from declAttr at the next request.
  if (!attr->parent || attr->parent->type != XML_ELEMENT_NODE) return;
  for (xmlNsPtr ns = attr->parent->nsDef; ns; ns = ns->next)
    if (ns->_private == attr) ns->_private = nullptr;
}

// Makes attr the declaration attribute of d (the previous one is released).
xmlNodePtr adoptAsDeclaration(xmlNodePtr el, xmlNsPtr d, xmlNodePtr attr, const xmlChar* value) {
  auto* old = static_cast<xmlNodePtr>(d->_private);
  if (old && old != attr) {
    // Both links are cut before the release, so neither the record nor the old attribute refers to
    // the other when it goes.
    d->_private = nullptr;
    old->parent = nullptr;
    qbxXmlNodeRelease(old);
  }
  // Must come before setDeclValue. The callers pass a value that points into attr's own text; if
  // attr were still the record's private attribute, setDeclValue would rewrite that text. With the
  // link cleared it only copies the value into the href.
  detachFromOwner(attr);
  setDeclValue(d, value);
  d->_private = attr;
  attr->parent = el;
  _qbxXmlInitDocHandler(el->doc);
  if (auto* p = static_cast<QbxXmlDocPrivate*>(el->doc ? el->doc->_private : nullptr)) p->flags |= 1;
  return attr;
}

// Puts attr in the attribute list in old's place (old released), or at the end.
xmlNodePtr placeAttribute(xmlNodePtr el, xmlAttrPtr attr, xmlAttrPtr old) {
  // Expects attr to be in no attribute list, which both callers ensure by refusing one that has a
  // parent; old, when given, must be in el's list.
  attr->parent = el;
  if (old) {
    // Taking over both neighbours keeps the attribute order: replacing b in a, b, c leaves a, the
    // new b, c.
    attr->prev = old->prev;
    attr->next = old->next;
    if (old->prev)
      old->prev->next = attr;
    else
      el->properties = attr;
    if (old->next) old->next->prev = attr;
    // The old attribute is fully unlinked before its release, because its neighbours now belong to
    // attr.
    old->prev = old->next = nullptr;
    old->parent = nullptr;
    qbxXmlNodeRelease(reinterpret_cast<xmlNodePtr>(old));
  } else {
    attr->next = nullptr;
    attr->prev = nullptr;
    if (!el->properties) {
      el->properties = attr;
    } else {
      xmlAttrPtr last = el->properties;
      while (last->next) last = last->next;
      last->next = attr;
      attr->prev = last;
    }
  }
  // Gives back the attribute just placed, also when it replaced another; the replaced one is
  // already released.
  return reinterpret_cast<xmlNodePtr>(attr);
}

}  // namespace

extern "C" {

// ---- Names and values

xmlDocPtr qbxXmlNodeGetOwnerDocument(xmlNodePtr node) { return node ? node->doc : nullptr; }

// Kinds without a name of their own get a fixed string that the caller must not free; other
// results are borrowed from the node.
const xmlChar* qbxXmlNodeGetLocalName(xmlNodePtr node) {
  if (!node) return nullptr;
  switch (node->type) {
    case XML_TEXT_NODE:
      return X("#text");
    case XML_CDATA_SECTION_NODE:
      return X("#cdata-section");
    case XML_COMMENT_NODE:
      return X("#comment");
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return X("#document");
    case XML_DOCUMENT_FRAG_NODE:
      return X("#document-fragment");
    // A declaration record shares only the position of its type field with a node, so it must be
    // cast before anything else is read. The default declaration gives null.
    case XML_NAMESPACE_DECL:
      return reinterpret_cast<xmlNsPtr>(node)->prefix;
    default:
      return node->name;
  }
}

const xmlChar* qbxXmlNodeGetPrefix(xmlNodePtr node) {
  if (!node) return nullptr;
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      return node->ns ? node->ns->prefix : nullptr;
    case XML_ELEMENT_DECL:
      return reinterpret_cast<xmlElementPtr>(node)->prefix;
    case XML_ATTRIBUTE_DECL:
      return reinterpret_cast<xmlAttributePtr>(node)->prefix;
    case XML_NAMESPACE_DECL:
      return reinterpret_cast<xmlNsPtr>(node)->prefix;
    default:
      return nullptr;
  }
}

const xmlChar* qbxXmlNodeGetNamespaceURI(xmlNodePtr node) {
  if (!node) return nullptr;
  if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) return node->ns ? node->ns->href : nullptr;
  // This is the namespace the declaration itself counts as being in, not the URI it declares.
  if (node->type == XML_NAMESPACE_DECL) return XML_XML_NAMESPACE;
  return nullptr;
}

// Changes the prefix by pointing the node at another namespace record with the same URI. The
// current record is not edited, since other nodes may use it, and no declaration is added to the
// element.
int qbxXmlNodeSetPrefix(xmlNodePtr node, const xmlChar* prefix) {
  if (!node || (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE)) return 0;
  if (!node->ns || node->ns == xml || node->ns == xmlns) return 0;
  // An attribute without a prefix is in no namespace, so dropping the prefix would contradict the
  // URI it keeps.
  if (node->type == XML_ATTRIBUTE_NODE && !prefix) return 0;
  xmlNsPtr ns = _qbxXmlDocNSTableLookup(node->doc, prefix, node->ns->href);
  if (!ns || ns == xml || ns == xmlns) return 0;
  node->ns = ns;
  return 1;
}

const xmlChar* qbxXmlNodeGetNodeValue(xmlNodePtr node) {
  if (!node) return nullptr;
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      return node->content;
    case XML_ENTITY_DECL:
      return reinterpret_cast<xmlEntityPtr>(node)->content;
    case XML_ATTRIBUTE_NODE:
      return attrValue(reinterpret_cast<xmlAttrPtr>(node));
    case XML_ENTITY_REF_NODE: {
      // A reference holds no text of its own: its entity is looked up by name in the document, and
      // the first child's content is the answer. An undeclared entity, or one without children,
      // gives null.
      xmlEntityPtr e = node->doc ? xmlGetDocEntity(node->doc, node->name) : nullptr;
      return e && e->children ? e->children->content : nullptr;
    }
    default:
      return nullptr;
  }
}

int qbxXmlNodeSetNodeValue(xmlNodePtr node, const xmlChar* value) {
  if (!node) return 0;
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      xmlNodeSetContent(node, value);
      return 1;
    case XML_ATTRIBUTE_NODE: {
      // A linked declaration attribute only mirrors its record, so the change goes through
      // setDeclValue, which updates both. After removeDecl the node has no parent and is handled
      // as a plain attribute below.
      if (isDeclAttr(node) && node->parent) {
        if (!qbxXmlValidateAbsoluteURI(value)) return 0;
        for (xmlNsPtr ns = node->parent->nsDef; ns; ns = ns->next) {
          // The record is found by identity, not by name. If no record of the parent owns the
          // node, the call answers 0 and changes nothing.
          if (ns->_private == node) {
            setDeclValue(ns, value);
            return 1;
          }
        }
        return 0;
      }
      auto* a = reinterpret_cast<xmlAttrPtr>(node);
      bool isXmlId = node->ns == xml && xmlStrEqual(node->name, X("id"));
      // The ID table is keyed by the value, so the entry has to be removed while the old text is
      // still in place.
      if (isXmlId && node->doc) xmlRemoveID(node->doc, a);
      if (node->children) {
        // The old text is freed before the new one is copied, so value must not point into it.
        xmlFreeNodeList(node->children);
        node->children = node->last = nullptr;
      }
      // Null leaves the attribute without children, and its value then reads as null; an empty
      // string leaves an empty text node. The text is taken literally, so an ampersand needs no
      // escaping.
      if (value) {
        xmlNodePtr t = xmlNewDocText(node->doc, value);
        if (t) {
          node->children = node->last = t;
          t->parent = node;
        }
      }
      // For xml:id the result tells whether the ID was registered; the new text is already in
      // place by then.
      if (isXmlId && value && node->doc) return xmlAddID(nullptr, node->doc, value, a) ? 1 : 0;
      return 1;
    }
    default:
      return 0;
  }
}

// ---- Navigation

xmlNodePtr qbxXmlNodeGetFirstChild(xmlNodePtr n) {
  // Documents get null here, although hasChildKind accepts them: from a document, use
  // qbxXmlNodeGetChildItem or the root element.
  return n && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE) ? n->children : nullptr;
}
xmlNodePtr qbxXmlNodeGetLastChild(xmlNodePtr n) {
  return n && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE) ? n->last : nullptr;
}

// Attributes and entity references also use the children pointer in libxml2, for value text and
// the entity; leaving them out keeps those from showing up as child nodes.
static bool hasChildKind(xmlNodePtr n) {
  return n && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE ||
               n->type == XML_HTML_DOCUMENT_NODE);
}
// Attributes are left out because their next and prev run through the attribute list, which the
// DOM does not count as siblings.
static bool siblingKind(xmlNodePtr n) {
  if (!n) return false;
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE:
      return true;
    default:
      return false;
  }
}

int qbxXmlNodeHasChildNodes(xmlNodePtr n) { return hasChildKind(n) && n->children ? 1 : 0; }
int qbxXmlNodeGetChildCount(xmlNodePtr n) {
  int c = 0;
  if (hasChildKind(n))
    for (xmlNodePtr k = n->children; k; k = k->next) c++;
  return c;
}
// Counts from 0: for children a, b, c, index 2 steps twice and gives c, and index 3 runs off the
// end to null. Each call starts from the first child, so a loop over all indexes costs quadratic
// time.
xmlNodePtr qbxXmlNodeGetChildItem(xmlNodePtr n, int i) {
  if (!hasChildKind(n) || i < 0) return nullptr;
  xmlNodePtr k = n->children;
  while (k && i-- > 0) k = k->next;
  return k;
}
xmlNodePtr qbxXmlNodeGetNextSibling(xmlNodePtr n) { return siblingKind(n) ? n->next : nullptr; }
xmlNodePtr qbxXmlNodeGetPreviousSibling(xmlNodePtr n) { return siblingKind(n) ? n->prev : nullptr; }
xmlNodePtr qbxXmlNodeGetParentNode(xmlNodePtr n) {
  // An attribute gets null too, through siblingKind, although its parent field names the element.
  // XML_DTD_NODE does answer with its parent.
  return siblingKind(n) && n->type != XML_DOCUMENT_TYPE_NODE ? n->parent : nullptr;
}

xmlNodePtr qbxXmlNodeHelperGetNextElement(xmlNodePtr n) {
  for (xmlNodePtr k = n ? n->next : nullptr; k; k = k->next)
    if (isElement(k)) return k;
  return nullptr;
}
xmlNodePtr qbxXmlNodeHelperGetPreviousElement(xmlNodePtr n) {
  for (xmlNodePtr k = n ? n->prev : nullptr; k; k = k->prev)
    if (isElement(k)) return k;
  return nullptr;
}
// Only plain text counts: a CDATA section is passed over, while white space between elements is
// found.
xmlNodePtr qbxXmlNodeHelperGetNextText(xmlNodePtr n) {
  for (xmlNodePtr k = n ? n->next : nullptr; k; k = k->next)
    if (k->type == XML_TEXT_NODE) return k;
  return nullptr;
}
xmlNodePtr qbxXmlNodeHelperGetFirstChildElement(xmlNodePtr n) {
  if (!isElement(n)) return nullptr;
  for (xmlNodePtr k = n->children; k; k = k->next)
    if (isElement(k)) return k;
  return nullptr;
}
xmlNodePtr qbxXmlNodeHelperGetLastChildElement(xmlNodePtr n) {
  if (!isElement(n)) return nullptr;
  for (xmlNodePtr k = n->last; k; k = k->prev)
    if (isElement(k)) return k;
  return nullptr;
}
// The kind is tested before any link is read, so an attribute or a document answers null at once.
xmlNodePtr qbxXmlNodeHelperGetNextSiblingElement(xmlNodePtr n) { return siblingKind(n) ? qbxXmlNodeHelperGetNextElement(n) : nullptr; }
xmlNodePtr qbxXmlNodeHelperGetPreviousSiblingElement(xmlNodePtr n) {
  return siblingKind(n) ? qbxXmlNodeHelperGetPreviousElement(n) : nullptr;
}
// Fragments and HTML documents count as 0. For an element holding text, b, a comment and d the
// answer is 2, where qbxXmlNodeGetChildCount gives 4.
int qbxXmlNodeHelperGetChildElementCount(xmlNodePtr n) {
  int c = 0;
  if (n && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE))
    for (xmlNodePtr k = n->children; k; k = k->next) c += isElement(k);
  return c;
}
xmlNodePtr qbxXmlNodeHelperGetFirstChildText(xmlNodePtr n) {
  if (!n || (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE)) return nullptr;
  for (xmlNodePtr k = n->children; k; k = k->next)
    if (k->type == XML_TEXT_NODE) return k;
  return nullptr;
}
xmlNodePtr qbxXmlNodeHelperGetChildElementByName(xmlNodePtr n, const xmlChar* name) {
  if (!isElement(n)) return nullptr;
  // Matches only children in no namespace: a child that has one, even through a default
  // declaration, needs the NS variant below.
  for (xmlNodePtr k = n->children; k; k = k->next)
    if (isElement(k) && !k->ns && xmlStrEqual(k->name, name)) return k;
  return nullptr;
}
xmlNodePtr qbxXmlNodeHelperGetChildElementByNameNS(xmlNodePtr n, const xmlChar* uri, const xmlChar* localName) {
  if (!isElement(n)) return nullptr;
  for (xmlNodePtr k = n->children; k; k = k->next)
    if (isElement(k) && k->ns && xmlStrEqual(k->ns->href, uri) && xmlStrEqual(k->name, localName)) return k;
  return nullptr;
}

// ---- State

int qbxXmlNodeIsLinked(xmlNodePtr n) { return n && n->parent ? 1 : 0; }
// A declaration attribute has a parent without being in its attribute list, and the
// SetAttributeNode calls can move it to another element, so it does not count as taken.
int qbxXmlNodeBelongsToAnotherNode(xmlNodePtr n) { return isDeclAttr(n) ? 0 : qbxXmlNodeIsLinked(n); }
// The nearest fragment or document above decides, and a subtree whose top has no parent is not
// attached. The node itself is not examined, so a document answers 0.
int qbxXmlNodeIsAttached(xmlNodePtr n) {
  for (xmlNodePtr p = n ? n->parent : nullptr; p; p = p->parent) {
    if (p->type == XML_DOCUMENT_FRAG_NODE) return 0;
    if (p->type == XML_DOCUMENT_NODE || p->type == XML_HTML_DOCUMENT_NODE) return 1;
  }
  return 0;
}

// ---- Attributes

int qbxXmlNodeHasAttributes(xmlNodePtr n) { return isElement(n) && (n->properties || n->nsDef) ? 1 : 0; }

int qbxXmlNodeHelperGetAttributesCountWithoutNamespaceDeclaration(xmlNodePtr n) {
  int c = 0;
  if (isElement(n))
    for (xmlAttrPtr a = n->properties; a; a = a->next) c++;
  return c;
}

int qbxXmlNodeGetAttributesCount(xmlNodePtr n) {
  int c = qbxXmlNodeHelperGetAttributesCountWithoutNamespaceDeclaration(n);
  if (isElement(n))
    for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) c++;
  return c;
}

// Ordinary attributes come first, then declarations, the same set qbxXmlNodeGetAttributesCount
// counts. The index runs on through both loops: with a="1" and xmlns="u", 0 is a, 1 is the
// declaration's synthesized attribute and 2 is null.
xmlNodePtr qbxXmlNodeGetAttributeItem(xmlNodePtr n, int i) {
  if (!isElement(n) || i < 0) return nullptr;
  for (xmlAttrPtr a = n->properties; a; a = a->next)
    if (i-- == 0) return reinterpret_cast<xmlNodePtr>(a);
  for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next)
    if (i-- == 0) return declAttr(n, ns);
  return nullptr;
}

// The name xmlns asks for the default declaration, which is not in the attribute list.
int qbxXmlNodeHasAttribute(xmlNodePtr n, const xmlChar* name) {
  if (!isElement(n) || !name) return 0;
  if (xmlStrEqual(name, xml_str_xmlns)) return findDecl(n, nullptr) ? 1 : 0;
  return findAttr(n, nullptr, name, false) ? 1 : 0;
}

// Takes localName before uri, the reverse of the other NS calls here; both have the same type, so
// the compiler does not notice a swap.
int qbxXmlNodeHasAttributeNS(xmlNodePtr n, const xmlChar* localName, const xmlChar* uri) {
  if (!isElement(n) || !localName) return 0;
  if (isXmlNsUri(uri) && findDecl(n, localName)) return 1;
  return findAttr(n, uri, localName, true) ? 1 : 0;
}

// Null can mean a missing attribute or one without a text child; qbxXmlNodeHasAttribute tells them
// apart. The result is borrowed from the tree.
const xmlChar* qbxXmlNodeGetAttribute(xmlNodePtr n, const xmlChar* name) {
  if (!isElement(n) || !name) return nullptr;
  if (xmlStrEqual(name, xml_str_xmlns)) {
    xmlNsPtr d = findDecl(n, nullptr);
    return d ? d->href : nullptr;
  }
  return attrValue(findAttr(n, nullptr, name, false));
}

const xmlChar* qbxXmlNodeGetAttributeNS(xmlNodePtr n, const xmlChar* uri, const xmlChar* localName) {
  if (!isElement(n) || !localName) return nullptr;
  // Under this URI a local name is first taken as a declared prefix: with xmlns:p="u", asking for
  // p gives u. Only then are real attributes such as xml:lang searched.
  if (isXmlNsUri(uri))
    if (xmlNsPtr d = findDecl(n, localName)) return d->href;
  return attrValue(findAttr(n, uri, localName, true));
}

xmlNodePtr qbxXmlNodeGetAttributeNode(xmlNodePtr n, const xmlChar* name) {
  if (!isElement(n) || !name) return nullptr;
  if (xmlStrEqual(name, xml_str_xmlns)) {
    xmlNsPtr d = findDecl(n, nullptr);
    // Unlike reading the value, asking for the node creates the synthesized attribute if there is
    // none yet.
    return d ? declAttr(n, d) : nullptr;
  }
  return reinterpret_cast<xmlNodePtr>(findAttr(n, nullptr, name, false));
}

xmlNodePtr qbxXmlNodeGetAttributeNodeNS(xmlNodePtr n, const xmlChar* uri, const xmlChar* localName) {
  if (!isElement(n) || !localName) return nullptr;
  if (isXmlNsUri(uri))
    if (xmlNsPtr d = findDecl(n, localName)) return declAttr(n, d);
  return reinterpret_cast<xmlNodePtr>(findAttr(n, uri, localName, true));
}

int qbxXmlNodeSetAttribute(xmlNodePtr n, const xmlChar* name, const xmlChar* value) {
  if (!isElement(n) || !name || xmlStrEqual(name, xml_str_xml)) return 0;
  if (xmlStrEqual(name, xml_str_xmlns)) {
    const xmlChar* v = value ? value : xml_str_empty;
    // Checked before anything changes, so a refused declaration leaves the element as it was. A
    // null value is checked, and later stored, as an empty string.
    if (!_qbxXmlNsCompatible(n, nullptr, v)) return 0;
    if (xmlNsPtr d = findDecl(n, nullptr)) {
      setDeclValue(d, value);
      return 1;
    }
    return addDeclInFront(n, nullptr, value) ? 1 : 0;
  }
  return xmlSetNsProp(n, nullptr, name, value) ? 1 : 0;
}

// The prefix picks one of three paths: xmlns sets a declaration, xml sets one of four known
// attributes, and the rest set an ordinary attribute. The first two also demand the reserved URI.
int qbxXmlNodeSetAttributeNS(xmlNodePtr n, const xmlChar* prefix, const xmlChar* uri, const xmlChar* localName,
                             const xmlChar* value) {
  if (!isElement(n) || !localName) return 0;
  if (xmlStrEqual(prefix, xml_str_xmlns)) {
    if (!isXmlNsUri(uri) || !_qbxXmlNsCompatible(n, localName, value)) return 0;
    if (xmlNsPtr d = findDecl(n, localName)) {
      setDeclValue(d, value);
      return 1;
    }
    // The result only decides whether the pair is acceptable. The element gets its own record from
    // addDeclInFront, so removing the declaration later does not free the looked-up one.
    xmlNsPtr interned = _qbxXmlDocNSTableLookup(n->doc, localName, value);
    if (!interned || interned == xml || interned == xmlns) return 0;
    return addDeclInFront(n, localName, value) ? 1 : 0;
  }
  if (xmlStrEqual(prefix, xml_str_xml)) {
    if (!isXmlNsUri(uri)) return 0;
    bool id = xmlStrEqual(localName, X("id"));
    if (!id && !xmlStrEqual(localName, X("lang")) && !xmlStrEqual(localName, X("base")) &&
        !xmlStrEqual(localName, X("space")))
      return 0;
    // The checks for an ID run before any change: it needs a value and a document, and a value
    // already held by another element is refused. Setting the same ID on the same element again is
    // allowed.
    if (id) {
      if (!value || !n->doc) return 0;
      xmlAttrPtr other = xmlGetID(n->doc, value);
      if (other && other->parent != n) return 0;
      // The old entry is found by the attribute's current text, so it has to go before
      // xmlSetNsProp overwrites that text.
      if (xmlAttrPtr old = findAttr(n, XML_XML_NAMESPACE, localName, true)) xmlRemoveID(n->doc, old);
    }
    xmlAttrPtr a = xmlSetNsProp(n, xml, localName, value);
    if (!a) return 0;
    // xmlSetNsProp may already have registered the xml:id, and adding the same value a second time
    // would count as a duplicate.
    if (id && !xmlGetID(n->doc, value)) xmlAddID(nullptr, n->doc, value, a);
    return 1;
  }
  // With null turned into an empty string, the table lookup and findAttr below compare the same
  // value.
  if (!uri) uri = xml_str_empty;
  xmlNsPtr ns = _qbxXmlDocNSTableLookup(n->doc, prefix, uri);
  if (!ns || ns == xml || ns == xmlns) return 0;
  if (ns == xmlns_unset) return xmlSetNsProp(n, nullptr, localName, value) ? 1 : 0;
  if (xmlAttrPtr old = findAttr(n, uri, localName, true)) {
    // Gives the existing attribute the new prefix first; xmlSetNsProp then finds it by URI and
    // replaces its value. With p:a="1", setting q:a to 2 under the same URI leaves the single
    // attribute q:a="2".
    old->ns = ns;
    return xmlSetNsProp(n, ns, localName, value) ? 1 : 0;
  }
  return xmlSetNsProp(n, ns, localName, value) ? 1 : 0;
}

// Accepts only an attribute without namespace from the same document. One named xmlns becomes the
// default declaration's attribute, another goes into the attribute list; on success the result is
// the attribute passed in.
xmlNodePtr qbxXmlNodeSetAttributeNode(xmlNodePtr n, xmlNodePtr attribute) {
  if (!isElement(n) || !attribute || attribute->type != XML_ATTRIBUTE_NODE || attribute->ns || attribute->doc != n->doc)
    return nullptr;
  if (xmlStrEqual(attribute->name, xml_str_xmlns)) {
    const xmlChar* value = attrValue(reinterpret_cast<xmlAttrPtr>(attribute));
    if (!_qbxXmlNsCompatible(n, nullptr, value ? value : xml_str_empty)) return nullptr;
    xmlNsPtr d = findDecl(n, nullptr);
    if (!d && !(d = addDeclInFront(n, nullptr, value))) return nullptr;
    return adoptAsDeclaration(n, d, attribute, value);
  }
  // Only this path insists on an attribute without a parent: a declaration attribute may come from
  // another element, as adoptAsDeclaration detaches it from its old record.
  if (xmlStrEqual(attribute->name, xml_str_xml) || attribute->parent) return nullptr;
  return placeAttribute(n, reinterpret_cast<xmlAttrPtr>(attribute), findAttr(n, nullptr, attribute->name, false));
}

xmlNodePtr qbxXmlNodeSetAttributeNodeNS(xmlNodePtr n, xmlNodePtr attribute) {
  if (!isElement(n) || !attribute || attribute->type != XML_ATTRIBUTE_NODE || !attribute->ns || attribute->doc != n->doc)
    return nullptr;
  if (attribute->ns == xmlns) {
    const xmlChar* value = attrValue(reinterpret_cast<xmlAttrPtr>(attribute));
    // A missing value is refused here, whereas the default declaration takes it as an empty
    // string.
    if (!value || !_qbxXmlNsCompatible(n, attribute->name, value)) return nullptr;
    xmlNsPtr d = findDecl(n, attribute->name);
    if (!d) {
      xmlNsPtr interned = _qbxXmlDocNSTableLookup(n->doc, attribute->name, value);
      if (!interned || interned == xml || interned == xmlns) return nullptr;
      if (!(d = addDeclInFront(n, attribute->name, value))) return nullptr;
    }
    return adoptAsDeclaration(n, d, attribute, value);
  }
  if (attribute->parent) return nullptr;
  // The attribute to replace is matched by URI and local name, so one with another prefix for the
  // same URI is replaced too.
  return placeAttribute(n, reinterpret_cast<xmlAttrPtr>(attribute), findAttr(n, attribute->ns->href, attribute->name, true));
}

int qbxXmlNodeSetIdAttributeNode(xmlNodePtr attribute, int isId) {
  if (!attribute || attribute->type != XML_ATTRIBUTE_NODE || !attribute->doc) return 0;
  auto* a = reinterpret_cast<xmlAttrPtr>(attribute);
  if (!isId) {
    // Clearing answers 1 whether or not the attribute was registered as an ID.
    xmlRemoveID(attribute->doc, a);
    return 1;
  }
  const xmlChar* value = attrValue(a);
  // The value is the key of the ID table, so an attribute without text cannot become an ID.
  if (!value) return 0;
  return xmlAddID(nullptr, attribute->doc, value, a) ? 1 : 0;
}

int qbxXmlNodeSetIdAttribute(xmlNodePtr n, const xmlChar* name, int isId) {
  // A missing attribute arrives as null and gives 0.
  return qbxXmlNodeSetIdAttributeNode(qbxXmlNodeGetAttributeNode(n, name), isId);
}

int qbxXmlNodeSetIdAttributeNS(xmlNodePtr n, const xmlChar* uri, const xmlChar* localName, int isId) {
  return qbxXmlNodeSetIdAttributeNode(qbxXmlNodeGetAttributeNodeNS(n, uri, localName), isId);
}

int qbxXmlNodeRemoveAttribute(xmlNodePtr n, const xmlChar* name) {
  if (!isElement(n) || !name) return 0;
  if (xmlStrEqual(name, xml_str_xmlns)) {
    xmlNsPtr d = findDecl(n, nullptr);
    if (!d) return 0;
    removeDecl(n, d);
    return 1;
  }
  xmlAttrPtr a = findAttr(n, nullptr, name, false);
  if (!a) return 0;
  qbxXmlNodeRelease(reinterpret_cast<xmlNodePtr>(a));
  return 1;
}

// Under the reserved URI a declaration with this prefix goes first, and an xml attribute of that
// name is removed only if there is none. One call removes at most one of them.
int qbxXmlNodeRemoveAttributeNS(xmlNodePtr n, const xmlChar* uri, const xmlChar* localName) {
  if (!isElement(n) || !localName) return 0;
  if (isXmlNsUri(uri)) {
    if (xmlNsPtr d = findDecl(n, localName)) {
      removeDecl(n, d);
      return 1;
    }
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
      if (a->ns && isXmlNsUri(a->ns->href) && xmlStrEqual(a->name, localName)) {
        // The ID entry refers to the attribute, so it is dropped before the attribute is released.
        if (xmlStrEqual(localName, X("id")) && n->doc) xmlRemoveID(n->doc, a);
        qbxXmlNodeRelease(reinterpret_cast<xmlNodePtr>(a));
        return 1;
      }
    }
    return 0;
  }
  xmlAttrPtr a = findAttr(n, uri, localName, true);
  if (!a) return 0;
  qbxXmlNodeRelease(reinterpret_cast<xmlNodePtr>(a));
  return 1;
}

// Starts at the node itself and climbs; the nearest element that has the attribute decides, even
// when its value reads as null.
const xmlChar* qbxXmlNodeHelperLookupAttributeValue(xmlNodePtr n, const xmlChar* name) {
  for (xmlNodePtr e = lookupStart(n); e; e = e->parent) {
    if (endsWalk(e) || e->type == XML_DOCUMENT_NODE) return nullptr;
    if (isElement(e))
      if (xmlAttrPtr a = findAttr(e, nullptr, name, false)) return attrValue(a);
  }
  return nullptr;
}

const xmlChar* qbxXmlNodeHelperLookupAttributeNSValue(xmlNodePtr n, const xmlChar* uri, const xmlChar* localName) {
  for (xmlNodePtr e = lookupStart(n); e; e = e->parent) {
    if (endsWalk(e) || e->type == XML_DOCUMENT_NODE) return nullptr;
    if (isElement(e))
      if (xmlAttrPtr a = findAttr(e, uri, localName, true)) return attrValue(a);
  }
  return nullptr;
}

// ---- Namespace lookups

const xmlChar* qbxXmlNodeLookupNamespaceURI(xmlNodePtr n, const xmlChar* prefix) {
  for (xmlNodePtr e = lookupStart(n); e; e = e->parent) {
    if (endsWalk(e) || e->type == XML_DOCUMENT_NODE) return nullptr;
    if (!isElement(e)) continue;
    // The element's own namespace is asked before its declarations, since a namespace can be set
    // on a node without a declaration beside it. A null prefix asks for the default namespace, and
    // xmlns="" is answered with an empty string rather than null.
    if (e->ns && xmlStrEqual(e->ns->prefix, prefix)) return e->ns->href;
    if (xmlNsPtr d = findDecl(e, prefix)) return d->href;
  }
  return nullptr;
}

// Reports only real prefixes: a URI bound solely as default namespace gives null here, and
// qbxXmlNodeIsDefaultNamespace answers for that case.
const xmlChar* qbxXmlNodeLookupPrefix(xmlNodePtr n, const xmlChar* uri) {
  if (!uri) return nullptr;
  for (xmlNodePtr e = lookupStart(n); e; e = e->parent) {
    if (endsWalk(e) || e->type == XML_DOCUMENT_NODE) return nullptr;
    if (!isElement(e)) continue;
    if (e->ns && e->ns->prefix && xmlStrEqual(e->ns->href, uri)) return e->ns->prefix;
    for (xmlNsPtr d = e->nsDef; d; d = d->next)
      if (d->prefix && xmlStrEqual(d->href, uri)) return d->prefix;
  }
  return nullptr;
}

int qbxXmlNodeIsDefaultNamespace(xmlNodePtr n, const xmlChar* uri) {
  if (!uri) return 0;
  for (xmlNodePtr e = lookupStart(n); e; e = e->parent) {
    if (endsWalk(e) || e->type == XML_DOCUMENT_NODE) return 0;
    if (!isElement(e)) continue;
    if (e->ns && !e->ns->prefix && xmlStrEqual(e->ns->href, uri)) return 1;
    // The nearest default declaration settles the answer either way. With xmlns="u" on the root
    // and xmlns="" on a child without namespace, asking the child about u gives 0 and never
    // reaches the root.
    if (xmlNsPtr d = findDecl(e, nullptr)) return xmlStrEqual(d->href, uri) ? 1 : 0;
  }
  return 0;
}

// The search starts at n itself, so a matching n is its own result. A null uri asks for an element
// in no namespace, not in any.
xmlNodePtr qbxXmlNodeHelperLookupParentNode(xmlNodePtr n, const xmlChar* uri, const xmlChar* localName) {
  for (xmlNodePtr e = lookupStart(n); e; e = e->parent) {
    if (endsWalk(e) || e->type == XML_DOCUMENT_NODE) return nullptr;
    if (!isElement(e) || !xmlStrEqual(e->name, localName)) continue;
    if (!uri ? !e->ns : (e->ns && xmlStrEqual(e->ns->href, uri))) return e;
  }
  return nullptr;
}

// ---- Element lists

QbxXmlNodeList* qbxXmlNodeGetElementsByTagName(xmlNodePtr n, const xmlChar* name) {
  if (!isElement(n)) return nullptr;
  std::vector<xmlNodePtr> found;
  // Only elements in no namespace are listed, n itself included; a null name accepts every such
  // element.
  collect(n, found, [&](xmlNodePtr e) { return !e->ns && (!name || xmlStrEqual(e->name, name)); });
  return toList(found);
}

QbxXmlNodeList* qbxXmlNodeGetElementsByTagNameNS(xmlNodePtr n, const xmlChar* uri, const xmlChar* localName) {
  if (!isElement(n)) return nullptr;
  std::vector<xmlNodePtr> found;
  collect(n, found, [&](xmlNodePtr e) {
    // Null for uri or localName accepts any value, but the element must have a namespace, so those
    // without one are not listed even when both are null.
    return e->ns && (!localName || xmlStrEqual(e->name, localName)) && (!uri || xmlStrEqual(e->ns->href, uri));
  });
  return toList(found);
}

// ---- Entities and document types

xmlEntityPtr qbxXmlNodeGetEntity(xmlNodePtr dtdNode, const xmlChar* name) {
  // The DTD node only leads to its document: xmlGetDocEntity searches the document's entities, not
  // just those of the given DTD.
  if (!dtdNode || dtdNode->type != XML_DTD_NODE || !dtdNode->doc || !name) return nullptr;
  return xmlGetDocEntity(dtdNode->doc, name);
}

const xmlChar* qbxXmlNodeGetPublicID(xmlNodePtr n) {
  if (!n) return nullptr;
  // DTDs and entities keep their identifiers in their own structures, so the type must be settled
  // before the cast. Other kinds answer null.
  if (n->type == XML_DTD_NODE) return reinterpret_cast<xmlDtdPtr>(n)->ExternalID;
  if (n->type == XML_ENTITY_DECL || n->type == XML_ENTITY_NODE) return reinterpret_cast<xmlEntityPtr>(n)->ExternalID;
  return nullptr;
}

const xmlChar* qbxXmlNodeGetSystemID(xmlNodePtr n) {
  if (!n) return nullptr;
  if (n->type == XML_DTD_NODE) return reinterpret_cast<xmlDtdPtr>(n)->SystemID;
  if (n->type == XML_ENTITY_DECL || n->type == XML_ENTITY_NODE) return reinterpret_cast<xmlEntityPtr>(n)->SystemID;
  return nullptr;
}

}  // extern "C"
