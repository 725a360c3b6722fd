// Canonicalisation (vxm_xmlC14NExecute): Canonical XML 1.0 and 1.1 and
// Exclusive XML Canonicalization 1.0 of a document or a node set.
//
// Design. One run walks the document's children in order with a small
// context. The namespace declarations already written are kept on a stack
// of levels: each visible element saves the stack state, adds the
// declarations in scope that it rendered (or, inclusively, all in scope),
// then shifts so that its children search the level of their nearest
// visible ancestor; the state is restored after the element. Namespace and
// attribute axes are collected into small vectors and sorted by the rules of
// the standards. Output goes through a local buffer that is handed to the
// libxml2 output buffer in large pieces.
//
// The routine's own rules beside the standards: the source must be UTF-8;
// namespace URIs are written as attribute values (escaped, double quotes);
// a namespace URI without a scheme is refused as relative (a URI with a
// scheme, such as mailto: or file:///x, passes); in-scope declarations are
// matched by prefix and URI text; an inclusive prefix without a binding in
// scope is looked up from the node that the document's first child links
// to through its private pointer; every error replaces libxml2's last error.
#include <libxml/globals.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QbxXmlDomApi.h"
#include "QbxXmlSecApi.h"

namespace {

const char* str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
bool same(const xmlChar* a, const xmlChar* b) { return std::strcmp(str(a), str(b)) == 0; }

// Replaces libxml2's last error (domain canonicalisation, level error) and
// hands it to the structured handler when one is installed, with the context
// that handler was installed with.
void raise(int code, const char* extra, const char* format, ...) {
  std::string message;
  if (format == nullptr) {
    message = "No error message provided";
  } else {
    std::vector<char> text(150);
    for (;;) {
      va_list args;
      va_start(args, format);
      int n = std::vsnprintf(text.data(), text.size(), format, args);
      va_end(args);
      if (n >= 0 && static_cast<size_t>(n) < text.size()) break;
      if (text.size() >= 64000) break;
      text.resize(std::min<size_t>(64000, n >= 0 ? static_cast<size_t>(n) + 1 : text.size() * 2));
    }
    message = text.data();
  }
  xmlError error;
  std::memset(&error, 0, sizeof error);
  error.domain = XML_FROM_C14N;
  error.code = code;
  error.level = XML_ERR_ERROR;
  error.message = const_cast<char*>(message.c_str());
  error.str1 = const_cast<char*>(extra);
  xmlError* last = __xmlLastError();
  xmlResetError(last);
  xmlCopyError(&error, last);
  if (xmlStructuredError != nullptr) xmlStructuredError(xmlStructuredErrorContext, last);
}

void internalError(const char* extra) { raise(XML_ERR_INTERNAL_ERROR, extra, "Internal error : %s\n", extra); }

const char* nodeKindName(int type) {
  switch (type) {
    case XML_ATTRIBUTE_NODE: return "XML_ATTRIBUTE_NODE";
    case XML_NAMESPACE_DECL: return "XML_NAMESPACE_DECL";
    case XML_ENTITY_REF_NODE: return "XML_ENTITY_REF_NODE";
    case XML_ENTITY_NODE: return "XML_ENTITY_NODE";
    default: return "UNKNOWN";
  }
}

enum Position { kBefore, kInside, kAfter };

// The namespace declarations rendered so far, in levels (see Design).
struct NsStack {
  struct Entry {
    xmlNsPtr ns;
    xmlNodePtr node;
  };
  struct State {
    size_t curEnd, prevStart, prevEnd;
  };
  std::vector<Entry> entries;
  size_t curEnd = 0, prevStart = 0, prevEnd = 0;

  State save() const { return {curEnd, prevStart, prevEnd}; }
  void restore(const State& s) {
    curEnd = s.curEnd;
    prevStart = s.prevStart;
    prevEnd = s.prevEnd;
  }
  void shift() {
    prevStart = prevEnd;
    prevEnd = curEnd;
  }
  void add(xmlNsPtr ns, xmlNodePtr node) {
    if (entries.capacity() == 0) entries.reserve(16);
    entries.resize(curEnd);
    entries.push_back({ns, node});
    curEnd++;
  }
};

struct Context {
  xmlDocPtr doc;
  QbxXmlC14NVisibleCallback visibleCallback;
  void* userData;
  bool withComments;
  xmlOutputBufferPtr output;
  Position pos = kBefore;
  bool parentIsDoc = true;
  NsStack stack;
  int mode;
  xmlChar** inclusive = nullptr;
  bool failed = false;
  std::string pending;

  bool visible(void* node, xmlNodePtr parent) const {
    return visibleCallback == nullptr || visibleCallback(userData, static_cast<xmlNodePtr>(node), parent) != 0;
  }
  void put(const char* s, size_t n) {
    pending.append(s, n);
    if (pending.size() >= 1 << 16) drain();
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  void put(const xmlChar* s) { put(str(s)); }
  void drain() {
    if (!pending.empty() && xmlOutputBufferWrite(output, static_cast<int>(pending.size()), pending.data()) < 0)
      failed = true;
    pending.clear();
  }

  // Text of text nodes, attribute values and comment or PI content, each
  // with its own set of escaped characters.
  enum Escape { kText, kAttr, kCrOnly };
  void escaped(const xmlChar* text, Escape kind) {
    const char* s = str(text);
    const char* run = s;
    for (; *s; ++s) {
      const char* rep = nullptr;
      switch (*s) {
        case '&': rep = kind == kCrOnly ? nullptr : "&amp;"; break;
        case '<': rep = kind == kCrOnly ? nullptr : "&lt;"; break;
        case '>': rep = kind == kText ? "&gt;" : nullptr; break;
        case '"': rep = kind == kAttr ? "&quot;" : nullptr; break;
        case '\t': rep = kind == kAttr ? "&#x9;" : nullptr; break;
        case '\n': rep = kind == kAttr ? "&#xA;" : nullptr; break;
        case '\r': rep = "&#xD;"; break;
        default: break;
      }
      if (rep) {
        put(run, s - run);
        put(rep);
        run = s + 1;
      }
    }
    put(run, s - run);
  }
};

bool isXmlNs(const xmlNs* ns) {
  return ns && same(ns->prefix, BAD_CAST "xml") && same(ns->href, XML_XML_NAMESPACE);
}

// A declaration with the empty prefix and the empty URI (xmlns="").
xmlNs emptyDefault() {
  xmlNs ns;
  std::memset(&ns, 0, sizeof ns);
  return ns;
}

// Inclusive search: the nearest rendered declaration of the prefix among the
// current level and the level of the nearest visible ancestor (the whole
// stack for the empty default) decides whether the binding is already out.
bool renderedInclusive(const NsStack& st, const xmlNs* ns) {
  const xmlChar* prefix = ns->prefix;
  const xmlChar* href = ns->href;
  bool emptyDefault = str(prefix)[0] == 0 && str(href)[0] == 0;
  size_t start = emptyDefault ? 0 : st.prevStart;
  for (size_t i = st.curEnd; i-- > start;) {
    const xmlNs* other = st.entries[i].ns;
    if (same(prefix, other->prefix)) return same(href, other->href);
  }
  return emptyDefault;
}

// Exclusive search: the nearest declaration of the prefix on the whole stack,
// which counts only when it is the same binding and visible.
bool renderedExclusive(const Context& ctx, const xmlNs* ns) {
  const NsStack& st = ctx.stack;
  bool emptyDefault = str(ns->prefix)[0] == 0 && str(ns->href)[0] == 0;
  for (size_t i = st.curEnd; i-- > 0;) {
    const xmlNs* other = st.entries[i].ns;
    if (same(ns->prefix, other->prefix)) {
      if (!same(ns->href, other->href)) return false;
      return ctx.visible(const_cast<xmlNs*>(other), st.entries[i].node);
    }
  }
  return emptyDefault;
}

void writeNamespace(Context& ctx, const xmlNs* ns) {
  if (str(ns->prefix)[0]) {
    ctx.put(" xmlns:");
    ctx.put(ns->prefix);
    ctx.put("=\"");
  } else {
    ctx.put(" xmlns=\"");
  }
  ctx.escaped(ns->href, Context::kAttr);
  ctx.put("\"");
}

void writeNamespaces(Context& ctx, std::vector<xmlNsPtr>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](xmlNsPtr a, xmlNsPtr b) { return std::strcmp(str(a->prefix), str(b->prefix)) < 0; });
  for (xmlNsPtr ns : list) writeNamespace(ctx, ns);
}

void insertUnique(std::vector<xmlNsPtr>& list, xmlNsPtr ns) {
  for (xmlNsPtr n : list)
    if (same(n->prefix, ns->prefix)) return;
  list.push_back(ns);
}

// Namespace axis of Canonical XML 1.0 and 1.1.
void inclusiveNamespaces(Context& ctx, xmlNodePtr cur, bool visible) {
  std::vector<xmlNsPtr> list;
  bool hasEmpty = false;
  for (xmlNodePtr n = cur; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) {
    for (xmlNsPtr ns = n->nsDef; ns != nullptr; ns = ns->next) {
      xmlNsPtr bound = xmlSearchNs(cur->doc, cur, ns->prefix);
      if (bound == nullptr || !same(bound->prefix, ns->prefix) || !same(bound->href, ns->href)) continue;
      if (isXmlNs(ns) || !ctx.visible(ns, cur)) continue;
      bool rendered = renderedInclusive(ctx.stack, ns);
      if (visible) ctx.stack.add(ns, cur);
      if (!rendered) insertUnique(list, ns);
      if (str(ns->prefix)[0] == 0) hasEmpty = true;
    }
  }
  if (visible && !hasEmpty) {
    xmlNs none = emptyDefault();
    if (!renderedInclusive(ctx.stack, &none)) writeNamespace(ctx, &none);
  }
  writeNamespaces(ctx, list);
}

// The binding of an inclusive prefix: in scope of the element, else from the
// node of another document that the first child's private link designates.
xmlNsPtr inclusiveBinding(Context& ctx, xmlNodePtr cur, const xmlChar* prefix) {
  xmlNsPtr ns = xmlSearchNs(cur->doc, cur, prefix);
  // The private pointer of a node is a user-data cell once the document
  // has handed one out: then it is no link.
  auto* record = static_cast<const QbxXmlDocPrivate*>(ctx.doc->_private);
  bool cells = record != nullptr && (record->flags & 1) != 0;
  if (ns == nullptr && !cells && ctx.doc->children != nullptr && ctx.doc->children->_private != nullptr) {
    xmlNodePtr linked = static_cast<xmlNodePtr>(ctx.doc->children->_private);
    ns = xmlSearchNs(linked->doc, linked, prefix);
  }
  return ns;
}

// Namespace axis of Exclusive XML Canonicalization.
void exclusiveNamespaces(Context& ctx, xmlNodePtr cur, bool visible) {
  std::vector<xmlNsPtr> list;
  bool hasEmpty = false, emptyUsed = false, emptyListed = false;
  for (xmlChar** p = ctx.inclusive; p != nullptr && *p != nullptr; ++p) {
    const xmlChar* prefix = *p;
    if (same(prefix, BAD_CAST "#default") || str(prefix)[0] == 0) {
      prefix = nullptr;
      emptyListed = true;
    }
    xmlNsPtr ns = inclusiveBinding(ctx, cur, prefix);
    if (ns == nullptr || isXmlNs(ns) || !ctx.visible(ns, cur)) continue;
    bool rendered = renderedInclusive(ctx.stack, ns);
    if (visible) ctx.stack.add(ns, cur);
    if (!rendered) insertUnique(list, ns);
    if (str(ns->prefix)[0] == 0) hasEmpty = true;
  }
  xmlNsPtr ns = cur->ns;
  if (ns == nullptr) {
    ns = xmlSearchNs(cur->doc, cur, nullptr);
    emptyUsed = true;
  }
  if (ns != nullptr && !isXmlNs(ns)) {
    if (visible && ctx.visible(ns, cur) && !renderedExclusive(ctx, ns)) insertUnique(list, ns);
    if (visible) ctx.stack.add(ns, cur);
    if (str(ns->prefix)[0] == 0) hasEmpty = true;
  }
  for (xmlAttrPtr attr = cur->properties; attr != nullptr; attr = attr->next) {
    xmlNsPtr ans = attr->ns;
    if (ans != nullptr && !isXmlNs(ans) && ctx.visible(attr, cur)) {
      bool rendered = renderedExclusive(ctx, ans);
      ctx.stack.add(ans, cur);
      if (!rendered && visible) insertUnique(list, ans);
      if (str(ans->prefix)[0] == 0) hasEmpty = true;
    } else if (ans != nullptr && str(ans->prefix)[0] == 0 && str(ans->href)[0] == 0) {
      emptyUsed = true;
    }
  }
  xmlNs none = emptyDefault();
  if (visible && emptyUsed && !hasEmpty && !emptyListed) {
    if (!renderedExclusive(ctx, &none)) writeNamespace(ctx, &none);
  } else if (visible && !hasEmpty && emptyListed) {
    if (!renderedInclusive(ctx.stack, &none)) writeNamespace(ctx, &none);
  }
  writeNamespaces(ctx, list);
}

bool isXmlAttr(const xmlAttr* a) { return a->ns != nullptr && isXmlNs(a->ns); }

// Attribute order: unqualified first, then by namespace URI and local name.
int compareAttrs(const xmlAttr* a, const xmlAttr* b) {
  if (a->ns == nullptr && b->ns == nullptr) return std::strcmp(str(a->name), str(b->name));
  if (a->ns == nullptr) return -1;
  if (b->ns == nullptr) return 1;
  int c = std::strcmp(str(a->ns->href), str(b->ns->href));
  return c != 0 ? c : std::strcmp(str(a->name), str(b->name));
}

bool listed(const std::vector<xmlAttrPtr>& list, const xmlAttr* a) {
  for (const xmlAttr* x : list)
    if (compareAttrs(x, a) == 0) return true;
  return false;
}

// The nearest xml:<name> on the chain of omitted ancestors starting at cur.
xmlAttrPtr hiddenAncestorAttr(Context& ctx, xmlNodePtr cur, const char* name) {
  for (; cur != nullptr && cur->type == XML_ELEMENT_NODE && !ctx.visible(cur, cur->parent); cur = cur->parent) {
    xmlAttrPtr a = xmlHasNsProp(cur, BAD_CAST name, XML_XML_NAMESPACE);
    if (a != nullptr) return a;
  }
  return nullptr;
}

std::string attrValue(xmlDocPtr doc, const xmlAttr* a) {
  xmlChar* v = xmlNodeListGetString(doc, a->children, 1);
  std::string s = str(v);
  xmlFree(v);
  return s;
}

// xml:base of Canonical XML 1.1: the element's value resolved against the
// xml:base values of the omitted ancestors up to the nearest visible one.
std::string fixedBase(Context& ctx, xmlAttrPtr base) {
  std::string result = attrValue(ctx.doc, base);
  for (xmlNodePtr cur = base->parent ? base->parent->parent : nullptr;
       cur != nullptr && cur->type == XML_ELEMENT_NODE && !ctx.visible(cur, cur->parent); cur = cur->parent) {
    xmlAttrPtr a = xmlHasNsProp(cur, BAD_CAST "base", XML_XML_NAMESPACE);
    if (a == nullptr) continue;
    std::string outer = attrValue(ctx.doc, a);
    // A base ending in "." or ".." names a folder: keep resolution going up.
    if (outer.size() > 1 && outer[outer.size() - 2] == '.') outer += "/";
    xmlChar* joined = xmlBuildURI(BAD_CAST result.c_str(), BAD_CAST outer.c_str());
    if (joined == nullptr) return {};
    result = str(joined);
    xmlFree(joined);
  }
  return result;
}

void writeAttr(Context& ctx, const xmlAttr* a, const std::string* value) {
  ctx.put(" ");
  if (a->ns != nullptr && str(a->ns->prefix)[0]) {
    ctx.put(a->ns->prefix);
    ctx.put(":");
  }
  ctx.put(a->name);
  ctx.put("=\"");
  if (value) {
    ctx.escaped(BAD_CAST value->c_str(), Context::kAttr);
  } else {
    xmlChar* v = xmlNodeListGetString(ctx.doc, a->children, 1);
    ctx.escaped(v, Context::kAttr);
    xmlFree(v);
  }
  ctx.put("\"");
}

// Visible attributes of an element outside the node set are written too,
// as the standards' processing model says (such node sets give output that
// is not well-formed); xml: attributes are inherited only by visible ones.
void attributes(Context& ctx, xmlNodePtr cur, bool visible) {
  std::vector<xmlAttrPtr> list;
  xmlAttrPtr base = nullptr;
  std::string baseValue;
  bool hiddenParent = cur->parent != nullptr && cur->parent->type == XML_ELEMENT_NODE &&
                      !ctx.visible(cur->parent, cur->parent->parent);
  if (ctx.mode == QBX_C14N_1_1 && visible) {
    xmlAttrPtr lang = nullptr, space = nullptr;
    for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) {
      if (isXmlAttr(a) && same(a->name, BAD_CAST "lang") && !lang)
        lang = a;
      else if (isXmlAttr(a) && same(a->name, BAD_CAST "space") && !space)
        space = a;
      else if (isXmlAttr(a) && same(a->name, BAD_CAST "base") && !base)
        base = a;
      else if (ctx.visible(a, cur))
        list.push_back(a);
    }
    // Simple inheritable attributes come from omitted ancestors when the
    // element has none; its own are written whatever the node set says.
    if (!lang) lang = hiddenAncestorAttr(ctx, cur->parent, "lang");
    if (!space) space = hiddenAncestorAttr(ctx, cur->parent, "space");
    if (!base) base = hiddenAncestorAttr(ctx, cur->parent, "base");
    if (lang) list.push_back(lang);
    if (space) list.push_back(space);
    if (base) {
      baseValue = fixedBase(ctx, base);
      if (baseValue.empty())
        base = nullptr;
      else
        list.push_back(base);
    }
  } else {
    for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next)
      if (ctx.visible(a, cur)) list.push_back(a);
    // Canonical XML 1.0 inherits every xml: attribute of omitted ancestors.
    if (ctx.mode == QBX_C14N_1_0 && visible && hiddenParent) {
      for (xmlNodePtr n = cur->parent; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
          if (isXmlAttr(a) && !listed(list, a)) list.push_back(a);
    }
  }
  std::stable_sort(list.begin(), list.end(), [](xmlAttrPtr a, xmlAttrPtr b) { return compareAttrs(a, b) < 0; });
  for (xmlAttrPtr a : list) writeAttr(ctx, a, a == base ? &baseValue : nullptr);
}

// Namespace URIs of the element's declarations must not be relative
// references: a URI without a scheme is refused.
bool checkRelative(xmlNodePtr cur) {
  for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) {
    if (str(ns->href)[0] == 0) continue;
    xmlURIPtr uri = xmlParseURI(str(ns->href));
    if (uri == nullptr) {
      internalError("parsing namespace uri");
      return false;
    }
    bool relative = uri->scheme == nullptr || uri->scheme[0] == 0;
    xmlFreeURI(uri);
    if (relative) {
      raise(QBX_C14N_ERR_RELATIVE_NAMESPACE, str(ns->href), "Relative namespace UR is invalid here : %s\n",
            str(ns->href));
      return false;
    }
  }
  return true;
}

bool processList(Context& ctx, xmlNodePtr cur);

void writeName(Context& ctx, xmlNodePtr cur) {
  if (cur->ns != nullptr && str(cur->ns->prefix)[0]) {
    ctx.put(cur->ns->prefix);
    ctx.put(":");
  }
  ctx.put(cur->name);
}

bool processElement(Context& ctx, xmlNodePtr cur, bool visible) {
  if (!checkRelative(cur)) {
    internalError("checking for relative namespaces");
    return false;
  }
  NsStack::State state = ctx.stack.save();
  bool wasDocChild = false;
  if (visible) {
    if (ctx.parentIsDoc) {
      wasDocChild = true;
      ctx.parentIsDoc = false;
      ctx.pos = kInside;
    }
    ctx.put("<");
    writeName(ctx, cur);
  }
  if (ctx.mode == QBX_C14N_EXCLUSIVE_1_0)
    exclusiveNamespaces(ctx, cur, visible);
  else
    inclusiveNamespaces(ctx, cur, visible);
  if (visible) ctx.stack.shift();
  attributes(ctx, cur, visible);
  if (visible) ctx.put(">");
  if (cur->children != nullptr && !processList(ctx, cur->children)) return false;
  if (visible) {
    ctx.put("</");
    writeName(ctx, cur);
    ctx.put(">");
  }
  if (wasDocChild) {
    ctx.parentIsDoc = true;
    ctx.pos = kAfter;
  }
  ctx.stack.restore(state);
  return true;
}

// Comments and processing instructions outside the document element take a
// line feed on the side that faces it.
void outside(Context& ctx, const char* open, const xmlChar* name, const xmlChar* content, const char* close) {
  if (ctx.pos == kAfter) ctx.put("\n");
  ctx.put(open);
  if (name) {
    ctx.put(name);
    if (content && content[0]) ctx.put(" ");
  }
  if (content) ctx.escaped(content, Context::kCrOnly);
  ctx.put(close);
  if (ctx.pos == kBefore) ctx.put("\n");
}

bool processNode(Context& ctx, xmlNodePtr cur) {
  switch (cur->type) {
    case XML_ELEMENT_NODE:
      return processElement(ctx, cur, ctx.visible(cur, cur->parent));
    case XML_CDATA_SECTION_NODE:
    case XML_TEXT_NODE:
      if (ctx.visible(cur, cur->parent) && cur->content) ctx.escaped(cur->content, Context::kText);
      return true;
    case XML_PI_NODE:
      if (ctx.visible(cur, cur->parent)) outside(ctx, "<?", cur->name, cur->content, "?>");
      return true;
    case XML_COMMENT_NODE:
      if (ctx.withComments && ctx.visible(cur, cur->parent)) outside(ctx, "<!--", nullptr, cur->content, "-->");
      return true;
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return cur->children == nullptr || processList(ctx, cur->children);
    case XML_ATTRIBUTE_NODE:
    case XML_NAMESPACE_DECL:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
      raise(QBX_C14N_ERR_INVALID_NODE, "processing node", "Node %s is invalid here : %s\n", nodeKindName(cur->type),
            "processing node");
      return false;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_NOTATION_NODE:
    case XML_DTD_NODE:
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
      return true;
    default:
      raise(QBX_C14N_ERR_UNKNOW_NODE, "processing node", "Unknown node type %d found : %s\n",
            static_cast<int>(cur->type), "processing node");
      return false;
  }
}

bool processList(Context& ctx, xmlNodePtr cur) {
  for (; cur != nullptr; cur = cur->next)
    if (!processNode(ctx, cur) || ctx.failed) return false;
  return true;
}

}  // namespace

namespace {

int execute(xmlDocPtr doc, QbxXmlC14NVisibleCallback visible, void* userData, int mode, xmlChar** inclusivePrefixes,
            int withComments, xmlOutputBufferPtr output) {
  if (output == nullptr || doc == nullptr) {
    raise(XML_ERR_INTERNAL_ERROR, "executing c14n", "Invalid parameter : %s\n", "executing c14n");
    return -1;
  }
  if (mode < 0 || mode > 2) {
    raise(XML_ERR_INTERNAL_ERROR, "invalid mode for executing c14n", "Invalid parameter : %s\n",
          "invalid mode for executing c14n");
    return -1;
  }
  if (output->encoder != nullptr) {
    raise(QBX_C14N_ERR_REQUIRES_UTF8, nullptr,
          "xmlC14NExecute: output buffer encoder != NULL but C14N requires UTF8 output\n");
    return -1;
  }
  if (doc->charset != XML_CHAR_ENCODING_UTF8) {
    raise(QBX_C14N_ERR_REQUIRES_UTF8, nullptr, "xmlC14NNewCtx: source document not in UTF8\n");
    raise(QBX_C14N_ERR_CREATE_CTXT, nullptr, "xmlC14NExecute: unable to create C14N context\n");
    return -1;
  }
  Context ctx;
  ctx.doc = doc;
  ctx.visibleCallback = visible;
  ctx.userData = userData;
  ctx.withComments = withComments != 0;
  ctx.output = output;
  ctx.mode = mode;
  if (mode == QBX_C14N_EXCLUSIVE_1_0) ctx.inclusive = inclusivePrefixes;
  if (doc->children != nullptr && !processList(ctx, doc->children)) {
    ctx.drain();
    internalError("processing docs children list");
    return -1;
  }
  ctx.drain();
  int flushed = ctx.failed ? -1 : xmlOutputBufferFlush(output);
  if (flushed < 0) {
    internalError("flushing output buffer");
    return -1;
  }
  return flushed;
}

}  // namespace

// Run by xmlsec's transforms (C frames): no exception (no memory for the
// namespace lists) may leave.
extern "C" int vxm_xmlC14NExecute(xmlDocPtr doc, QbxXmlC14NVisibleCallback visible, void* userData, int mode,
                                  xmlChar** inclusivePrefixes, int withComments, xmlOutputBufferPtr output) {
  try {
    return execute(doc, visible, userData, mode, inclusivePrefixes, withComments, output);
  } catch (...) {
    return -1;
  }
}
