// Tree editing, copies, searches, XPath and DTD validation.
//
// Edits link nodes by hand rather than through xmlAddChild and friends:
// those merge adjacent text nodes and rewrite DTD links, and callers hold
// handles to the nodes they insert. A document fragment is spliced: its
// children move into place in order and the fragment is left empty. An
// insertion that would make a node its own ancestor is refused, so trees
// never hold cycles. A refused call changes nothing.
#include "QbxXmlTree.h"

#include <libxml/hash.h>
#include <libxml/valid.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <vector>

#include "QbxXmlChar.h"
#include "QbxXmlNode.h"

namespace {

// Edits a libxml2 tree, copies nodes and whole documents, and runs searches, XPath and DTD
// validation on them. An edit first passes its arguments through commonChecks and acceptKind and
// only then lets place and linkOne change pointers, so that order must be kept. Copies recurse
// through copyNode, copyElement and copyChildren with one CopyContext, which decides where
// namespace records come from and whether IDs are registered. A copy that fails part-way is freed
// at the level that built it, and null travels up to the caller. The document's namespace table is
// the state shared by copying and XPath.
bool insertable(xmlNodePtr n) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      return true;
    default:
      return false;
  }
}

// Null counts as no container. Documents are excluded too, so the child functions below refuse
// them as parents.
bool isContainer(xmlNodePtr p) { return p && (p->type == XML_ELEMENT_NODE || p->type == XML_DOCUMENT_FRAG_NODE); }

// Looks at the top level of the fragment only, which is the level that would be spliced into the
// new parent.
bool holdsDtd(xmlNodePtr frag) {
  for (xmlNodePtr c = frag->children; c; c = c->next)
    if (c->type == XML_DTD_NODE) return true;
  return false;
}

// True when n is parent or one of its ancestors (the insertion would close a loop).
bool wouldCycle(xmlNodePtr parent, xmlNodePtr n) {
  // The walk starts at parent itself and ends at the top of its tree. Putting a into its own
  // grandchild c visits c, b, a and finds the match.
  for (xmlNodePtr p = parent; p; p = p->parent)
    if (p == n) return true;
  return false;
}

// What newChild may be for parent P: 1 single node, 2 fragment to splice, 0 refused.
int acceptKind(xmlNodePtr P, xmlNodePtr n, bool fragmentIntoFragment) {
  if (n->type == XML_DOCUMENT_FRAG_NODE) {
    // An empty fragment is refused, so the caller gets null and not a successful insertion of
    // nothing.
    if (!n->children) return 0;
    if (P->type == XML_ELEMENT_NODE && holdsDtd(n)) return 0;
    // The caller decides this case: inserting, appending and prepending allow a fragment inside a
    // fragment, while replacing does not.
    if (P->type == XML_DOCUMENT_FRAG_NODE && !fragmentIntoFragment) return 0;
    // Each child is checked before the first one moves. A refusal halfway through a splice would
    // leave the fragment split over two parents.
    for (xmlNodePtr c = n->children; c; c = c->next)
      if (!insertable(c) && c->type != XML_DTD_NODE) return 0;
    return 2;
  }
  if (insertable(n)) return 1;
  // A DTD on its own may go into a fragment but not under an element.
  if (n->type == XML_DTD_NODE && P->type == XML_DOCUMENT_FRAG_NODE) return 1;
  return 0;
}

bool commonChecks(xmlNodePtr parent, xmlNodePtr newChild) {
  if (!parent || !newChild || parent == newChild) return false;
  // The new child must belong to the same document and be detached already. Since it has no
  // parent, it can never be the reference child or the old child, whose parent is checked to be
  // the given one.
  if (newChild->doc != parent->doc || newChild->parent) return false;
  if (newChild->type == XML_ATTRIBUTE_NODE || newChild->type == XML_DOCUMENT_NODE) return false;
  return !wouldCycle(parent, newChild);
}

// Links n into P between prev and next (either may be null).
void linkOne(xmlNodePtr P, xmlNodePtr prev, xmlNodePtr next, xmlNodePtr n) {
  // A null prev makes n the first child and a null next makes it the last, so an empty parent gets
  // both ends set. The old links of n are overwritten, so n must not still be in another list.
  n->parent = P;
  n->prev = prev;
  n->next = next;
  if (prev)
    prev->next = n;
  else
    P->children = n;
  if (next)
    next->prev = n;
  else
    P->last = n;
}

// Links n (or the children of fragment n) between prev and next.
xmlNodePtr place(xmlNodePtr P, xmlNodePtr prev, xmlNodePtr next, xmlNodePtr n, int kind) {
  if (kind == 1) {
    linkOne(P, prev, next, n);
    return n;
  }
  xmlNodePtr c = n->children;
  while (c) {
    // The successor is saved first because linkOne overwrites c->next. With children a, b going
    // between p and q, a is linked between p and q, then b between a and q, giving p a b q.
    xmlNodePtr following = c->next;
    linkOne(P, prev, next, c);
    prev = c;
    c = following;
  }
  // The children now belong to P. Leaving them reachable from the fragment would give them two
  // owners, and freeing the fragment would free them as well. The emptied fragment is what the
  // caller gets back, not the first moved child.
  n->children = n->last = nullptr;
  return n;
}

bool isIdAttribute(xmlAttrPtr a) { return a->atype == XML_ATTRIBUTE_ID; }

// Handed unchanged through the whole recursion, so nested nodes follow the same rules as the top
// one.
struct CopyContext {
  xmlDocPtr target;  // null: copy inside the node's own document
  bool cloneMode;    // register copied ID attributes again
};

// Without a target the copy points to the very same namespace record as the source. With one, the
// record is looked up by prefix and URI in the target document. Callers treat null for a non-null
// ns as failure.
xmlNsPtr mapNs(const CopyContext& cx, xmlNsPtr ns) {
  if (!ns) return nullptr;
  if (!cx.target) return ns;
  return _qbxXmlDocNSTableLookup(cx.target, ns->prefix, ns->href);
}

xmlNodePtr copyNode(const CopyContext& cx, xmlNodePtr src, xmlDocPtr D, bool deep);

// Walks to the end of the list so that attributes keep their source order. The attribute must be
// new and unlinked, as its own next is not reset.
void appendAttr(xmlNodePtr el, xmlAttrPtr a) {
  a->parent = el;
  if (!el->properties) {
    el->properties = a;
    return;
  }
  xmlAttrPtr last = el->properties;
  while (last->next) last = last->next;
  last->next = a;
  a->prev = last;
}

// Until appendAttr runs, a failure frees the attribute here. After that it belongs to the element,
// and freeing it here as well would be a double free.
xmlAttrPtr copyAttr(const CopyContext& cx, xmlAttrPtr src, xmlNodePtr owner, xmlDocPtr D) {
  xmlAttrPtr a = xmlNewDocProp(D, src->name, nullptr);
  if (!a) return nullptr;
  if (src->ns) {
    a->ns = mapNs(cx, src->ns);
    if (!a->ns) {
      xmlFreeProp(a);
      return nullptr;
    }
  }
  if (src->children) {
    a->children = xmlDocCopyNodeList(D, src->children);
    if (!a->children) {
      xmlFreeProp(a);
      return nullptr;
    }
    // The copied value nodes come back without a parent, and the attribute's last pointer is still
    // unset, so both are filled in here.
    for (xmlNodePtr c = a->children; c; c = c->next) {
      c->parent = reinterpret_cast<xmlNodePtr>(a);
      if (!c->next) a->last = c;
    }
  }
  appendAttr(owner, a);
  // IDs are unique within a document, and xmlAddID returns null for a value already taken. A copy
  // that stays beside its original would therefore fail here, which is why only qbxXmlDocClone
  // turns this mode on.
  if (cx.cloneMode && isIdAttribute(src)) {
    xmlChar* value = xmlNodeListGetString(D, a->children, 1);
    xmlIDPtr id = value ? xmlAddID(nullptr, D, value, a) : nullptr;
    // xmlAddID keeps its own copy of the string, so the temporary value is freed on success and
    // failure alike.
    xmlFree(value);
    if (!id) return nullptr;  // the owner is freed by the caller, with a
  }
  return a;
}

// On failure the children copied so far stay linked under dst, and the caller frees them together
// with dst.
bool copyChildren(const CopyContext& cx, xmlNodePtr src, xmlNodePtr dst, xmlDocPtr D) {
  for (xmlNodePtr c = src->children; c; c = c->next) {
    xmlNodePtr k = copyNode(cx, c, D, true);
    if (!k) return false;
    linkOne(dst, dst->last, nullptr, k);
  }
  return true;
}

// Used on error paths only, where the partial copy has no parent yet and can be freed whole.
void freeCopy(xmlNodePtr n) {
  if (n->type == XML_DOCUMENT_FRAG_NODE) {
    for (xmlNodePtr c = n->children; c;) {
      xmlNodePtr next = c->next;
      if (c->type == XML_DTD_NODE) {
        xmlUnlinkNode(c);
        xmlFreeDtd(reinterpret_cast<xmlDtdPtr>(c));
      }
      c = next;
    }
  }
  xmlFreeNode(n);
}

xmlNodePtr copyElement(const CopyContext& cx, xmlNodePtr src, xmlDocPtr D, bool deep) {
  xmlNodePtr el = xmlNewDocNode(D, nullptr, src->name, nullptr);
  if (!el) return nullptr;
  // Declarations keep their order.
  xmlNsPtr* tail = &el->nsDef;
  // Each declaration becomes a new record owned by the new element, separate from the record in
  // the document's table that el->ns points to.
  for (xmlNsPtr d = src->nsDef; d; d = d->next) {
    const xmlChar* href = d->href;
    const xmlChar* prefix = d->prefix;
    if (cx.target && href) {
      xmlNsPtr interned = _qbxXmlDocNSTableLookup(cx.target, prefix, href);
      // A failed lookup is not an error for a declaration: the source strings are used, and they
      // are duplicated below in either case.
      if (interned) {
        href = interned->href;
        prefix = interned->prefix;
      }
    }
    auto* ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
    if (!ns) {
      freeCopy(el);
      return nullptr;
    }
    // Zeroing also sets next to null, which ends the declaration list if this record stays the
    // last one.
    std::memset(ns, 0, sizeof(xmlNs));
    ns->type = XML_NAMESPACE_DECL;
    ns->href = xmlStrdup(href ? href : xml_str_empty);
    ns->prefix = prefix ? xmlStrdup(prefix) : nullptr;
    *tail = ns;
    // tail holds the address of the link to fill next, so the first declaration needs no special
    // case.
    tail = &ns->next;
  }
  if (src->ns) {
    el->ns = mapNs(cx, src->ns);
    // Unlike for the declarations, a missing record is fatal here, since the copy would silently
    // lose its namespace.
    if (!el->ns) {
      freeCopy(el);
      return nullptr;
    }
  }
  for (xmlAttrPtr a = src->properties; a; a = a->next) {
    if (!copyAttr(cx, a, el, D)) {
      freeCopy(el);
      return nullptr;
    }
  }
  // A shallow copy still carries declarations and attributes; only the children are left out.
  if (deep && !copyChildren(cx, src, el, D)) {
    freeCopy(el);
    return nullptr;
  }
  return el;
}

// Null means either a failed allocation or a node type that is not copied, such as an attribute or
// a DTD. One such child makes the whole deep copy fail.
xmlNodePtr copyNode(const CopyContext& cx, xmlNodePtr src, xmlDocPtr D, bool deep) {
  switch (src->type) {
    case XML_ELEMENT_NODE:
      return copyElement(cx, src, D, deep);
    case XML_TEXT_NODE:
      return xmlNewDocText(D, src->content);
    case XML_COMMENT_NODE:
      return xmlNewDocComment(D, src->content);
    case XML_CDATA_SECTION_NODE:
      return xmlNewCDataBlock(D, src->content, xmlStrlen(src->content));
    case XML_ENTITY_REF_NODE:
      // The entity name is resolved against D, so a copied reference follows the declarations of
      // the document it goes to.
      return xmlNewReference(D, src->name);
    case XML_PI_NODE:
      return xmlNewDocPI(D, src->name, src->content);
    case XML_DOCUMENT_FRAG_NODE: {
      xmlNodePtr f = xmlNewDocFragment(D);
      if (f && deep && !copyChildren(cx, src, f, D)) {
        freeCopy(f);
        return nullptr;
      }
      return f;
    }
    default:
      return nullptr;
  }
}

// The document copy: properties, own dictionary and private record, every
// top-level node deep; a DTD becomes the copy's DTD.
xmlDocPtr copyDocument(xmlDocPtr src, bool cloneMode) {
  // The zero asks for a copy without children; the loop below adds them, so that their namespaces
  // go through the new document's table.
  xmlDocPtr doc = xmlCopyDoc(src, 0);
  if (!doc) return nullptr;
  // Cleared first so that the test after _qbxXmlInitDocHandler can tell from _private whether the
  // private record was made.
  doc->_private = nullptr;
  if (doc->dict) xmlDictFree(doc->dict);
  doc->dict = xmlDictCreate();
  _qbxXmlInitDocHandler(doc);
  if (!doc->dict || !doc->_private) {
    qbxXmlDocRelease(doc);
    return nullptr;
  }
  // xmlDoc starts with the same link fields as xmlNode, so linkOne can treat the document as a
  // parent.
  xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
  for (xmlNodePtr c = src->children; c; c = c->next) {
    xmlNodePtr k;
    if (c->type == XML_DTD_NODE) {
      xmlDtdPtr dtd = xmlCopyDtd(reinterpret_cast<xmlDtdPtr>(c));
      if (!dtd) {
        qbxXmlDocRelease(doc);
        return nullptr;
      }
      // xmlCopyDtd returns a DTD tied to no document, so it is assigned to the new one before
      // being linked.
      xmlSetTreeDoc(reinterpret_cast<xmlNodePtr>(dtd), doc);
      // The DTD precedes the root element among the children, so entity references copied later
      // can already find their declarations through intSubset.
      doc->intSubset = dtd;
      k = reinterpret_cast<xmlNodePtr>(dtd);
    } else {
      // Namespace records of the copy are interned in its own table.
      CopyContext into{doc, cloneMode};
      // The target is set, so the copy does not point to namespace records of the source and can
      // outlive it.
      k = copyNode(into, c, doc, true);
    }
    if (!k) {
      qbxXmlDocRelease(doc);
      return nullptr;
    }
    linkOne(top, doc->last, nullptr, k);
  }
  return doc;
}

// Keeps libxml2 from printing XPath errors. The cause is still read from ctx->lastError after the
// evaluation.
void silentError(void*, xmlErrorPtr) {}

}  // namespace

extern "C" {

// ---- Editing

xmlNodePtr qbxXmlNodeInsertBeforeChild(xmlNodePtr parent, xmlNodePtr newChild, xmlNodePtr refChild) {
  if (!commonChecks(parent, newChild) || !isContainer(parent) || !refChild) return nullptr;
  // An attribute also has the element as its parent but lives in the properties list, so linking
  // next to it would mix the two lists.
  if (refChild->type == XML_ATTRIBUTE_NODE || refChild->parent != parent) return nullptr;
  int kind = acceptKind(parent, newChild, true);
  if (!kind) return nullptr;
  // If refChild is the first child, its prev is null and newChild becomes the new head of the
  // list.
  return place(parent, refChild->prev, refChild, newChild, kind);
}

xmlNodePtr qbxXmlNodeInsertAfterChild(xmlNodePtr parent, xmlNodePtr newChild, xmlNodePtr refChild) {
  if (!commonChecks(parent, newChild) || !isContainer(parent) || !refChild) return nullptr;
  if (refChild->type == XML_ATTRIBUTE_NODE || refChild->parent != parent) return nullptr;
  int kind = acceptKind(parent, newChild, true);
  if (!kind) return nullptr;
  return place(parent, refChild, refChild->next, newChild, kind);
}

static xmlNodePtr addSibling(xmlNodePtr node, xmlNodePtr newNode, bool after) {
  if (!node || !newNode || !node->parent || node == newNode) return nullptr;
  xmlNodePtr P = node->parent;
  // A document as parent has its own insertion functions, so the request is passed on to them and
  // their rules apply.
  if (P->type == XML_DOCUMENT_NODE || P->type == XML_HTML_DOCUMENT_NODE) {
    xmlDocPtr doc = reinterpret_cast<xmlDocPtr>(P);
    return after ? qbxXmlDocInsertAfterNode(doc, newNode, node) : qbxXmlDocInsertBeforeNode(doc, newNode, node);
  }
  // Beyond documents only an element parent is accepted, so this way of adding a sibling is
  // refused inside a fragment.
  if (P->type != XML_ELEMENT_NODE || !commonChecks(P, newNode)) return nullptr;
  int kind = acceptKind(P, newNode, false);
  if (!kind) return nullptr;
  return after ? place(P, node, node->next, newNode, kind) : place(P, node->prev, node, newNode, kind);
}

xmlNodePtr qbxXmlNodeAddPreviousSibling(xmlNodePtr node, xmlNodePtr newNode) { return addSibling(node, newNode, false); }
xmlNodePtr qbxXmlNodeAddNextSibling(xmlNodePtr node, xmlNodePtr newNode) { return addSibling(node, newNode, true); }

xmlNodePtr qbxXmlNodePrependChild(xmlNodePtr parent, xmlNodePtr newChild) {
  if (!commonChecks(parent, newChild) || !isContainer(parent)) return nullptr;
  int kind = acceptKind(parent, newChild, true);
  if (!kind) return nullptr;
  // With no children yet, parent->children is null, so the new node becomes both first and last.
  return place(parent, nullptr, parent->children, newChild, kind);
}

xmlNodePtr qbxXmlNodeAppendChild(xmlNodePtr parent, xmlNodePtr newChild) {
  if (!commonChecks(parent, newChild) || !isContainer(parent)) return nullptr;
  int kind = acceptKind(parent, newChild, true);
  if (!kind) return nullptr;
  return place(parent, parent->last, nullptr, newChild, kind);
}

xmlNodePtr qbxXmlNodeReplaceChild(xmlNodePtr parent, xmlNodePtr newChild, xmlNodePtr oldChild) {
  if (!commonChecks(parent, newChild) || !isContainer(parent) || !oldChild) return nullptr;
  if (oldChild->type == XML_ATTRIBUTE_NODE || oldChild->parent != parent) return nullptr;
  // Decided before oldChild is unlinked, so a refusal leaves the old child in its place.
  int kind = acceptKind(parent, newChild, false);
  if (!kind) return nullptr;
  // The neighbours mark the gap to fill. Replacing x by n in a x b first closes the list to a b
  // and then links n between them.
  xmlNodePtr prev = oldChild->prev, next = oldChild->next;
  if (prev)
    prev->next = next;
  else
    parent->children = next;
  if (next)
    next->prev = prev;
  else
    parent->last = prev;
  // The old child is detached but not freed; it passes to the caller, who must keep the pointer,
  // since the function returns newChild.
  oldChild->parent = oldChild->prev = oldChild->next = nullptr;
  return place(parent, prev, next, newChild, kind);
}

xmlNodePtr qbxXmlNodeRemoveChild(xmlNodePtr parent, xmlNodePtr oldChild) {
  // An attribute passes the parent test as well, so it needs its own check.
  if (!parent || !oldChild || oldChild->parent != parent || oldChild->type == XML_ATTRIBUTE_NODE) return nullptr;
  if (parent->type == XML_ELEMENT_NODE) {
    if (oldChild->type == XML_DTD_NODE) return nullptr;
  } else if (parent->type != XML_DOCUMENT_FRAG_NODE) {
    return nullptr;
  }
  xmlUnlinkNode(oldChild);
  return oldChild;
}

xmlNodePtr qbxXmlNodeRemoveAllChildren(xmlNodePtr parent) {
  if (!isContainer(parent)) return nullptr;
  for (xmlNodePtr c = parent->children; c;) {
    // Read before the release, because c must not be used afterwards. The loop does not reset
    // parent->children or last, so that is left to the release call.
    xmlNodePtr next = c->next;
    qbxXmlNodeRelease(c);
    c = next;
  }
  return parent;
}

xmlNodePtr qbxXmlNodeClone(xmlNodePtr node, int deep) {
  if (!node) return nullptr;
  // A document is copied in full whatever deep says, and without registering its ID attributes.
  if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE)
    return reinterpret_cast<xmlNodePtr>(copyDocument(reinterpret_cast<xmlDocPtr>(node), false));
  // The copy stays in the same document, so it can share the namespace records of the source.
  CopyContext cx{nullptr, false};
  return copyNode(cx, node, node->doc, deep != 0);
}

// ---- Copies

xmlNodePtr qbxXmlDocImportNode(xmlDocPtr doc, xmlNodePtr node, int deep) {
  // A node already in doc is refused; qbxXmlNodeClone covers that case.
  if (!doc || !node || node->doc == doc) return nullptr;
  CopyContext cx{doc, false};
  return copyNode(cx, node, doc, deep != 0);
}

xmlDocPtr qbxXmlDocClone(xmlDocPtr doc) { return doc ? copyDocument(doc, true) : nullptr; }

// ---- Searches

QbxXmlNodeList* qbxXmlDocGetElementsByTagName(xmlDocPtr doc, const xmlChar* name) {
  xmlNodePtr root = qbxXmlDocGetRootElement(doc);
  // A document without a root gives null and not an empty list, unlike the XPath search, where no
  // match gives an empty list.
  return root ? qbxXmlNodeGetElementsByTagName(root, name) : nullptr;
}

QbxXmlNodeList* qbxXmlDocGetElementsByTagNameNS(xmlDocPtr doc, const xmlChar* uri, const xmlChar* localName) {
  xmlNodePtr root = qbxXmlDocGetRootElement(doc);
  return root ? qbxXmlNodeGetElementsByTagNameNS(root, uri, localName) : nullptr;
}

// ---- XPath

QbxXmlNodeList* qbxXmlDocSelectByXPath(xmlDocPtr doc, xmlNodePtr contextNode, const xmlChar* expression,
                                       QbxXmlXpathNSResolver* resolver, int* code) {
  int dummy;
  // Lets a caller pass null for code, so the rest of the function can write to it without checks.
  if (!code) code = &dummy;
  *code = 0;
  if (!doc || !expression) {
    *code = 5;
    return nullptr;
  }
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  if (!ctx) {
    *code = 5;
    return nullptr;
  }
  ctx->error = silentError;
  if (contextNode) ctx->node = contextNode;
  // bindings is what the context sees, while owned lists the records made here. Records from the
  // document's table go into bindings only, since freeing them would break the document.
  std::vector<xmlNsPtr> owned, bindings;
  if (resolver && resolver->entries && resolver->size > 0) {
    // Reverse order: libxml2 takes the first match, the later pair wins.
    for (int i = resolver->size - 1; i >= 0; i--) {
      // entries is a flat array of pairs. With size 2, i = 1 reads indexes 2 and 3, then i = 0
      // reads 0 and 1.
      const xmlChar* prefix = resolver->entries[2 * i];
      const xmlChar* uri = resolver->entries[2 * i + 1];
      if (!prefix || !uri) continue;
      auto* ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
      if (!ns) continue;
      std::memset(ns, 0, sizeof(xmlNs));
      ns->type = XML_NAMESPACE_DECL;
      ns->prefix = xmlStrdup(prefix);
      ns->href = xmlStrdup(uri);
      owned.push_back(ns);
      bindings.push_back(ns);
    }
  } else if (xmlStrchr(expression, ':')) {
    // Without resolver pairs, the prefixes known to the document are offered. The colon test also
    // matches axes such as child::a, which costs only an unneeded list. Records without a prefix
    // are skipped because an XPath 1.0 name test cannot refer to them.
    auto* p = static_cast<QbxXmlDocPrivate*>(doc->_private);
    for (xmlNsPtr ns = p ? p->nsTable : nullptr; ns; ns = ns->next)
      if (ns->prefix) bindings.push_back(ns);
  }
  bindings.push_back(nullptr);
  ctx->namespaces = bindings.data();
  // The closing null is not counted: two bindings make a vector of three and nsNr 2. Nothing may
  // be added to bindings from here on, as growth could move the array the context points to.
  ctx->nsNr = static_cast<int>(bindings.size()) - 1;

  xmlXPathObjectPtr result = xmlXPathEvalExpression(expression, ctx);
  // Stays null with code 0 when the expression is valid but yields no node set, as count(//a)
  // does, so callers must look at code to tell this from an error.
  QbxXmlNodeList* list = nullptr;
  if (!result) {
    switch (ctx->lastError.code) {
      case XML_XPATH_UNDEF_PREFIX_ERROR:
        *code = 1;
        break;
      case XML_XPATH_EXPR_ERROR:
        *code = 2;
        break;
      case 5030:
        *code = 3;
        break;
      default:
        *code = 5;
        break;
    }
  } else if (result->type == XPATH_NODESET) {
    xmlNodeSetPtr set = result->nodesetval;
    // The set is taken out of the result, so that freeing the result leaves it alive for the
    // caller.
    result->nodesetval = nullptr;
    if (!set) set = xmlXPathNodeSetCreate(nullptr);
    if (set) {
      // The set is compacted in place; out never passes i. From document, a, b the slots become a,
      // b and nodeNr becomes 2.
      int out = 0;
      for (int i = 0; i < set->nodeNr; i++) {
        xmlNodePtr n = set->nodeTab[i];
        // Documents are dropped from the list, so the expression / gives an empty list and no
        // error.
        if (n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE) continue;
        if (n->type == XML_NAMESPACE_DECL) {
          // A namespace node: the declaration attribute of the declaration on
          // the element that carries it, or a free-standing attribute for an
          // inherited binding (owned by the list).
          auto* nsNode = reinterpret_cast<xmlNsPtr>(n);
          // In a namespace node made by XPath, libxml2 stores the element it was found on in the
          // next field.
          auto* owner = reinterpret_cast<xmlNodePtr>(nsNode->next);
          xmlNodePtr replacement = nullptr;
          if (owner && owner->type == XML_ELEMENT_NODE) {
            // The set holds a duplicate of the declaration, so it is matched by prefix and URI;
            // comparing pointers would never succeed.
            for (xmlNsPtr d = owner->nsDef; d; d = d->next)
              if (xmlStrEqual(d->prefix, nsNode->prefix) && xmlStrEqual(d->href, nsNode->href)) {
                replacement = _qbxXmlNodeDeclarationAttribute(owner, d);
                break;
              }
          }
          if (!replacement) {
            xmlAttrPtr a = xmlNewDocProp(doc, nsNode->prefix ? nsNode->prefix : xml_str_xmlns, nsNode->href);
            if (a) {
              a->ns = nsNode->prefix ? xmlns : nullptr;
              replacement = reinterpret_cast<xmlNodePtr>(a);
            }
          }
          // Freed only now because the replacement was built from its prefix and URI. If there is
          // no replacement, the entry is dropped so that no freed pointer stays in the list.
          xmlXPathNodeSetFreeNs(nsNode);
          if (!replacement) continue;
          n = replacement;
        }
        set->nodeTab[out++] = n;
      }
      set->nodeNr = out;
    }
    list = set;
  }
  if (result) xmlXPathFreeObject(result);
  // The array belongs to the vector, so the context gives it up before being freed.
  ctx->namespaces = nullptr;
  ctx->nsNr = 0;
  xmlXPathFreeContext(ctx);
  // The records go last, once nothing refers to them any more.
  for (xmlNsPtr ns : owned) xmlFreeNs(ns);
  return list;
}

// ---- DTD validation

int qbxXmlDocDTDValidate(xmlDocPtr doc, QbxXmlErrorHandler handler, void* userData) {
  if (!doc) return 0;
  xmlValidCtxtPtr v = xmlNewValidCtxt();
  if (!v) return 0;
  // With no callbacks of its own, the context reports through libxml2's global error functions.
  v->error = nullptr;
  v->warning = nullptr;
  if (handler) _qbxXmlLibSetErrorFunction(handler, userData);
  int ok = xmlValidateDocument(v, doc);
  // Must run on each path after the handler was set, or later errors would still reach this
  // caller's handler and userData.
  if (handler) _qbxXmlLibResetErrorFunction();
  xmlFreeValidCtxt(v);
  // 0 means invalid, but also a null document or a context that could not be made.
  return ok ? 1 : 0;
}

int qbxXmlDocDTDValidateOneElement(xmlDocPtr doc, xmlNodePtr element, QbxXmlErrorHandler handler, void* userData) {
  if (!doc || !element) return 0;
  xmlValidCtxtPtr v = xmlNewValidCtxt();
  if (!v) return 0;
  v->error = nullptr;
  v->warning = nullptr;
  if (handler) _qbxXmlLibSetErrorFunction(handler, userData);
  // Checks this element's own attributes and content against the DTD, without descending to
  // validate its child elements.
  int ok = xmlValidateOneElement(v, doc, element);
  if (handler) _qbxXmlLibResetErrorFunction();
  xmlFreeValidCtxt(v);
  return ok ? 1 : 0;
}

}  // extern "C"
