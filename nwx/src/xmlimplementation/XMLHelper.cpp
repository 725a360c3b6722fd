// Helpers of the XML binding: namespace declarations, xsi:type, lookups,
// name tests and SOAP-encoded references shared by the codecs.
#include "XMLHelper.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PooledString.h"
#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "XMLExceptions.h"
#include "XMLQName.h"
#include "myHash.h"

namespace webservice {

// The comparison is exact, so a null text or one that differs by a trailing slash is refused.
bool XMLHelper::HasValidXSDNamespace(const char* ns) {
  return ns && (std::strcmp(ns, "http://www.w3.org/2001/XMLSchema") == 0 ||
                std::strcmp(ns, "http://www.w3.org/2000/XMLSchema") == 0 ||
                std::strcmp(ns, "http://www.w3.org/1999/XMLSchema") == 0);
}

namespace {

// A UTF-8 copy of a locale text, compared and dropped.
struct Utf8 {
  // A null text stays null, and a failed conversion also leaves null, so users that must tell the
  // two apart test the source pointer as well as text.
  explicit Utf8(const char* t) : text(t ? qbxXmlCreateXmlString(t) : nullptr) {}
  ~Utf8() { qbxXmlReleaseXmlString(text); }
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;
  xmlChar* text;
};

// Null on either side counts as different. Two absent namespaces are therefore not the same here,
// and callers settle the absent cases before they call.
bool same(const xmlChar* a, const xmlChar* b) { return a && b && std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0; }

}  // namespace

bool XMLHelper::HandleWildcard(const FieldTypeInterface& type, const xmlChar* nodeNamespace,
                               const char* targetNamespace) {
  // The node type is read with the Literal mode whichever mode the caller is working in.
  FieldTypeInterface::XMLNodeType node = type.getXMLNodeTypeAttribute(Literal);
  if (node != FieldTypeInterface::Node_Any && node != FieldTypeInterface::Node_AnyAttribute) return false;
  const char* wildcard = type.getXMLNamedAttribute(FieldTypeInterface::XML_Namespace, nullptr);
  if (!wildcard || std::strcmp(wildcard, "##any") == 0) return true;
  Utf8 target(targetNamespace);
  // A target namespace that could not be converted counts as absent, like a null one.
  bool nodeAbsent = !nodeNamespace, targetAbsent = !target.text;
  if (std::strcmp(wildcard, "##other") == 0) {
    // With target "urn:a", a node in "urn:b" or in no namespace is accepted and one in "urn:a" is
    // refused. When both sides have no namespace they count as equal, so the node is refused.
    if (nodeAbsent && targetAbsent) return false;
    if (nodeAbsent != targetAbsent) return true;
    return !same(nodeNamespace, target.text);
  }
  if (std::strstr(wildcard, "##targetNamespace"))
    return !nodeAbsent && !targetAbsent && same(nodeNamespace, target.text);
  if (std::strstr(wildcard, "##local")) return nodeAbsent && targetAbsent;
  if (nodeAbsent) return false;
  // A blank-separated list of URIs.
  Utf8 list(wildcard);
  if (!list.text) return false;
  std::string all(reinterpret_cast<const char*>(list.text));
  const std::string node_ns(reinterpret_cast<const char*>(nodeNamespace));
  // For "urn:a urn:b" the pieces are [0,5) and [6,11); p then becomes 12 and the loop ends. The
  // whole piece must equal the node namespace, so "urn:a" does not match a piece "urn:ab".
  size_t p = 0;
  while (p < all.size()) {
    size_t e = all.find(' ', p);
    if (e == std::string::npos) e = all.size();
    if (all.compare(p, e - p, node_ns) == 0 && e - p == node_ns.size()) return true;
    p = e + 1;
  }
  return false;
}

bool XMLHelper::CheckNodeNameAndNamespace(const xmlChar* nodeNamespace, const xmlChar* nodeLocalName, const char* ns,
                                          const char* name) {
  if (!nodeLocalName || !name) return false;
  // Both sides must have a namespace or both must lack one. This comes before the "##any" test, so
  // "##any" takes a node of whatever namespace but not a node without one.
  if ((nodeNamespace == nullptr) != (ns == nullptr)) return false;
  Utf8 n(name);
  if (!same(n.text, nodeLocalName)) return false;
  if (!ns) return true;
  if (std::strcmp(ns, "##any") == 0) return true;
  Utf8 u(ns);
  return same(u.text, nodeNamespace);
}

namespace {

const xmlChar* X(const char* t) { return reinterpret_cast<const xmlChar*>(t); }

// A locale text from UTF-8 (null for null or a failed conversion).
LocaleString* toLocale(const xmlChar* utf8) { return utf8 ? LocaleString::Create(utf8) : nullptr; }

bool isElement(xmlNodePtr n) { return n && n->type == XML_ELEMENT_NODE; }

}  // namespace

bool XMLHelper::CheckNodeNameAndNamespace(xmlNodePtr node, const char* ns, const char* name, bool caseSensitive) {
  if (!node || !name) return false;
  const xmlChar* local = qbxXmlNodeGetLocalName(node);
  const xmlChar* nodeNs = qbxXmlNodeGetNamespaceURI(node);
  if (!local) return false;
  if (ns && !nodeNs) return false;
  if (!ns && nodeNs) return false;
  Utf8 n(name);
  if (!n.text) return false;
  // The case option affects the local name alone; the namespace below is still compared byte for
  // byte.
  bool equal = caseSensitive ? qbxXmlStrcmp(n.text, local) == 0 : qbxXmlStrcasecmp(n.text, local) == 0;
  if (!equal) return false;
  if (!ns || std::strcmp(ns, "##any") == 0) return true;
  Utf8 u(ns);
  return same(u.text, nodeNs);
}

// The prefixes are fixed, unlike the generated ones of DeclareNamespace, and "xsi" is the prefix
// SetType writes its attribute with.
void XMLHelper::DeclareXSIandXSDNamespace(xmlNodePtr element) {
  if (!element) return;
  xmlDocPtr doc = qbxXmlNodeGetOwnerDocument(element);
  qbxXmlDocDeclareNamespace(doc, element, X("xsd"), X(xml_ns_2001_xsd));
  qbxXmlDocDeclareNamespace(doc, element, X("xsi"), X(xml_ns_2001_xsi));
}

bool XMLHelper::ComputeAlias(xmlChar* buffer, size_t size, unsigned number, const char* prefix) {
  if (!buffer || size == 0) return false;
  // Emptied first, so each failure below leaves an empty string rather than old bytes.
  buffer[0] = 0;
  char local[64];
  int n = std::snprintf(local, sizeof local, "%s%u", prefix ? prefix : "", number);
  // snprintf returns the length the full text needs, so 64 or more means local holds a cut-off
  // alias, which must not be used.
  if (n < 0 || static_cast<size_t>(n) >= sizeof local) return false;
  Utf8 u(local);
  if (!u.text) return false;
  size_t len = std::strlen(reinterpret_cast<const char*>(u.text));
  // The terminator counts too. With the 10 bytes of kAliasSize and prefix "vxm", number 999999
  // just fits (9 characters and the terminator), while 1000000 needs 11 bytes and fails.
  if (len + 1 > size) return false;
  std::memcpy(buffer, u.text, len + 1);
  return true;
}

namespace {

// Declares a new generated prefix for the UTF-8 namespace on the element;
// the prefix written into alias (kAliasSize bytes). False when it does not
// fit or the declaration failed.
constexpr size_t kAliasSize = 10;

bool declareAlias(xmlNodePtr element, const xmlChar* ns, xmlChar* alias) {
  xmlDocPtr doc = qbxXmlNodeGetOwnerDocument(element);
  int number = qbxXmlDocGetNextAlias(doc);
  // A negative number is refused before the cast, which would turn it into a huge unsigned one.
  if (number < 0 || !XMLHelper::ComputeAlias(alias, kAliasSize, static_cast<unsigned>(number), "vxm")) return false;
  return qbxXmlDocDeclareNamespace(doc, element, alias, ns) != 0;
}

}  // namespace

// A new alias is made even if the namespace already has a prefix in scope, since nothing is looked
// up here. The result of the declaration is dropped, so a caller is not told of a failure.
void XMLHelper::DeclareNamespace(xmlNodePtr element, const char* ns) {
  if (!element || !ns) return;
  Utf8 u(ns);
  if (!u.text) return;
  xmlChar alias[kAliasSize];
  declareAlias(element, u.text, alias);
}

xmlNodePtr XMLHelper::GetChildElementByName(xmlNodePtr element, const char* ns, const char* name) {
  if (!element || !name) return nullptr;
  Utf8 n(name), u(ns);
  // A namespace that was given but could not be converted must stop the search: going on with a
  // null u.text could not match it, and it must not be mistaken for a member without a namespace.
  if (!n.text || (ns && !u.text)) return nullptr;
  // A member without a namespace matches its name in any namespace (a
  // document with a default xmlns); a child with no namespace is still
  // preferred, so that such a member does not take the element of a
  // namesake member with a namespace when its own element is there.
  xmlNodePtr anyNamespace = nullptr;
  for (xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(element); c; c = qbxXmlNodeHelperGetNextSiblingElement(c)) {
    if (!same(qbxXmlNodeGetLocalName(c), n.text)) continue;
    const xmlChar* cns = qbxXmlNodeGetNamespaceURI(c);
    // With ns the first match ends the search. Without it only a child in no namespace does: for
    // children p:a and then a, the first is remembered and the loop goes on to return the second.
    if (ns ? same(cns, u.text) : cns == nullptr) return c;
    if (!ns && !anyNamespace) anyNamespace = c;
  }
  return anyNamespace;
}

xmlNodePtr XMLHelper::GetAttributeByName(xmlNodePtr element, const char* ns, const char* name) {
  if (!element || !name) return nullptr;
  Utf8 n(name), u(ns);
  if (!n.text) return nullptr;
  xmlNodePtr a = u.text ? qbxXmlNodeGetAttributeNodeNS(element, u.text, n.text) : nullptr;
  // The unqualified lookup also serves as a fallback when ns was given, so an attribute written
  // without a prefix is found for a member that has a namespace.
  if (!a) a = qbxXmlNodeGetAttributeNode(element, n.text);
  return a;
}

// The search starts with node itself, so a caller looking for a further match must pass a later
// node, not the one it already has.
xmlNodePtr XMLHelper::GetSiblingElementByName(xmlNodePtr node, const char* ns, const char* name) {
  for (xmlNodePtr e = node; e; e = qbxXmlNodeHelperGetNextElement(e))
    if (isElement(e) && CheckNodeNameAndNamespace(e, ns, name, true)) return e;
  return nullptr;
}

bool XMLHelper::SetType(xmlNodePtr element, const char* ns, const char* typeName, xmlNodePtr second) {
  if (!element || !ns || !typeName) return false;
  Utf8 u(ns), t(typeName);
  if (!u.text || !t.text) return false;
  const xmlChar* prefix = qbxXmlNodeLookupPrefix(element, u.text);
  // Only the prefix text is borrowed from second; nothing is declared on the element. The value
  // resolves only if the element ends up where that prefix is bound to the same namespace.
  if (!prefix && second) prefix = qbxXmlNodeLookupPrefix(second, u.text);
  xmlChar alias[kAliasSize];
  if (!prefix) {
    // prefix then points into the local alias array, so the value has to be built from it before
    // this function returns.
    if (!declareAlias(element, u.text, alias)) return false;
    prefix = alias;
  }
  // Prefix "vxm1" and type "Order" give the value "vxm1:Order".
  std::string value = reinterpret_cast<const char*>(prefix);
  value += ':';
  value += reinterpret_cast<const char*>(t.text);
  return qbxXmlNodeSetAttributeNS(element, X("xsi"), X(xml_ns_2001_xsi), X("type"), X(value.c_str())) != 0;
}

XMLQName* XMLHelper::GetType(xmlNodePtr element) {
  if (!element) return nullptr;
  const xmlChar* value = nullptr;
  // The newest instance namespace is tried first and the first attribute found wins.
  for (const char* ns : {xml_ns_2001_xsi, xml_ns_2000_xsi, xml_ns_1999_xsi}) {
    value = qbxXmlNodeGetAttributeNS(element, X(ns), X("type"));
    if (value) break;
  }
  if (!value) return nullptr;
  // Used only to name the element in the two error messages.
  const xmlChar* local = qbxXmlNodeGetLocalName(element);
  // For "xsd:int" colon is 3: the prefix is the first 3 bytes and the local part starts at value +
  // 4.
  int colon = qbxXmlLastIndexOf(value, X(":"));
  if (colon < 0)
    throw new XMLDeserializationException(
        XMLDriverError, "Error on XML node '%s': there is no prefix defined for the value of the 'type' attribute",
        local);
  std::string prefix(reinterpret_cast<const char*>(value), static_cast<size_t>(colon));
  // The prefix is resolved from the element that carries the attribute, so declarations on it and
  // on its ancestors count.
  const xmlChar* ns = qbxXmlNodeLookupNamespaceURI(element, X(prefix.c_str()));
  if (!ns)
    throw new XMLDeserializationException(
        XMLDriverError, "Error on XML node '%s': the namespace of the 'type' attribute's value is missing", local);
  return XMLQName::Create(toLocale(ns), toLocale(value + colon + 1));
}

xmlChar* XMLHelper::RetrieveRef(xmlNodePtr element) {
  if (!element) return nullptr;
  const xmlChar* href = qbxXmlNodeGetAttribute(element, X("href"));
  if (!href) return nullptr;
  // Whatever precedes the "#" is ignored: "#id1" and "doc#id1" both give "id1". An href without
  // "#" counts as no reference, while a bare "#" gives an empty string, not null.
  const char* hash = std::strchr(reinterpret_cast<const char*>(href), '#');
  if (!hash) return nullptr;
  return qbxXmlDuplicateXmlString(X(hash + 1));
}

xmlNodePtr XMLHelper::FindId(xmlNodePtr element, const xmlChar* id) {
  if (!element || !id) return nullptr;
  // Nearer scopes win: the element's own children come first, then its siblings and itself as
  // children of the parent, and so on upwards. Only direct children of each scope are tested. The
  // loop ends at the document node, which is not an element, so the root element itself is not a
  // candidate.
  for (xmlNodePtr scope = element; isElement(scope); scope = scope->parent) {
    for (xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(scope); c; c = qbxXmlNodeHelperGetNextSiblingElement(c)) {
      const xmlChar* v = qbxXmlNodeGetAttribute(c, X("id"));
      if (v && qbxXmlStrcmp(v, id) == 0) return c;
    }
  }
  return nullptr;
}

bool XMLHelper::CheckNodeTypeNameAndNamespace(xmlNodePtr element, const char* ns, const char* typeName) {
  if (!element) return false;
  const xmlChar* value = qbxXmlNodeGetAttributeNS(element, X(xml_ns_2001_xsi), X("type"));
  // When no type is expected and none is written, the answer is true whatever ns says.
  if (!value && !typeName) return true;
  if (!value || !typeName) return false;
  const char* v = reinterpret_cast<const char*>(value);
  const char* colon = std::strchr(v, ':');
  std::string prefix = colon ? std::string(v, static_cast<size_t>(colon - v)) : std::string();
  const xmlChar* localPart = colon ? X(colon + 1) : value;
  Utf8 t(typeName);
  if (!same(t.text, localPart)) return false;
  // A value without a prefix is looked up with a null prefix, whereas GetType throws for such a
  // value.
  const xmlChar* typeNs = qbxXmlNodeLookupNamespaceURI(element, colon ? X(prefix.c_str()) : nullptr);
  if (!ns && !typeNs) return true;
  if (!ns || !typeNs) return false;
  Utf8 u(ns);
  return same(u.text, typeNs);
}

int XMLHelper::RetrieveAttributeCount(xmlNodePtr element) {
  static const char* const kSkipped[] = {xml_ns_xml,      xml_ns_soap12_envelope, xml_ns_soap11_envelope,
                                         xml_ns_2001_xsi, xml_ns_2000_xsi,        xml_ns_1999_xsi};
  int n = qbxXmlNodeGetAttributesCount(element), count = 0;
  for (int i = 0; i < n; ++i) {
    xmlNodePtr a = qbxXmlNodeGetAttributeItem(element, i);
    if (!a) continue;
    const xmlChar* ns = qbxXmlNodeGetNamespaceURI(a);
    const xmlChar* local = qbxXmlNodeGetLocalName(a);
    if (!ns) {
      // An attribute without a namespace counts unless it is the default declaration "xmlns". With
      // id, xsi:type and an attribute p:x of some other namespace, the result is 2.
      if (!local || qbxXmlStrcmp(local, X("xmlns")) != 0) ++count;
      continue;
    }
    bool skipped = false;
    for (const char* s : kSkipped) skipped = skipped || qbxXmlStrcmp(ns, X(s)) == 0;
    if (!skipped) ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// SOAP 1.1 encoding attributes

XMLQName* XMLSOAPEncodingHelper::GetArrayType(xmlNodePtr element) {
  // A null element is treated like a missing attribute and throws, whereas GetType returns null
  // for both.
  const xmlChar* value = element ? qbxXmlNodeGetAttributeNS(element, X(xml_ns_soap_encoding), X("arrayType")) : nullptr;
  if (!value) throw new XMLDeserializationException(XMLDriverError, "SOAP-ENC Array: SOAP-ENC:arrayType is missing");
  int colon = qbxXmlLastIndexOf(value, X(":"));
  if (colon < 0) throw new XMLDeserializationException(XMLDriverError, "SOAP-ENC Array type prefix is missing");
  std::string prefix(reinterpret_cast<const char*>(value), static_cast<size_t>(colon));
  // For "xsd:int[2]" the namespace is the one bound to "xsd", and the local part handed on is
  // "int[2]"; the sizes are left for the caller to parse.
  const xmlChar* ns = qbxXmlNodeLookupNamespaceURI(element, X(prefix.c_str()));
  if (!ns) throw new XMLDeserializationException(XMLDriverError, "SOAP-ENC Array type namespace value not found");
  return XMLQName::Create(toLocale(ns), toLocale(value + colon + 1));
}

LocaleString* XMLSOAPEncodingHelper::GetArrayPosition(xmlNodePtr element) {
  if (!element) return nullptr;
  // The text is returned as written, brackets included; a missing attribute passes through
  // toLocale as null.
  return toLocale(qbxXmlNodeGetAttributeNS(element, X(xml_ns_soap_encoding), X("position")));
}

LocaleString* XMLSOAPEncodingHelper::GetArrayOffset(xmlNodePtr element) {
  if (!element) return nullptr;
  return toLocale(qbxXmlNodeGetAttributeNS(element, X(xml_ns_soap_encoding), X("offset")));
}

xmlNodePtr XMLSOAPEncodingHelper::RetrieveHREFSOAPNode(xmlNodePtr element) {
  if (!element) return nullptr;
  xmlChar* ref = XMLHelper::RetrieveRef(element);
  // Returning the element itself keeps "no reference" apart from "reference that leads nowhere",
  // which gives null.
  if (!ref) return element;
  xmlNodePtr target = XMLHelper::FindId(element, ref);
  qbxXmlReleaseXmlString(ref);
  // A reference to the element itself or to one of its ancestors would make
  // the reader of the referenced value come back here for ever.
  for (xmlNodePtr a = element; target && a; a = a->parent)
    if (a == target) return nullptr;
  return target;
}

namespace {

// The text after the first "#" of the unqualified href attribute, or an
// empty view with a null data pointer when there is none.
std::string_view refOf(xmlNodePtr element) {
  // The view points into the attribute's own text in the DOM and is not a copy. A bare "#" gives
  // an empty view with a non-null pointer, which is why callers test data() and not empty().
  const xmlChar* href = qbxXmlNodeGetAttribute(element, X("href"));
  const char* hash = href ? std::strchr(reinterpret_cast<const char*>(href), '#') : nullptr;
  return hash ? std::string_view(hash + 1) : std::string_view();
}

}  // namespace

void XMLHrefTable::clear() {
  // With no document remembered, the next reference followed in a document builds the table anew.
  document = nullptr;
  targets.clear();
}

// One depth-first walk from the root element. On entering an element, the
// first child carrying each id is pushed on that id's stack, marked with
// the depth of the element: the top of an id's stack is then the child of
// the nearest element of the current path (the element itself first) that
// carries it, which is what the search of FindId finds. Leaving the element
// pops what it pushed. A target is an ancestor of the referring element, or
// the element itself, when the path holds it at its depth.
void XMLHrefTable::build(xmlDocPtr doc) {
  clear();
  // Set even when there is no root element, so such a document is not walked again for each
  // reference.
  document = doc;
  xmlNodePtr root = qbxXmlDocGetRootElement(doc);
  if (!root) return;
  struct Def {
    xmlNodePtr node;
    // The depth of the parent whose child this is, with the root at 0; the node itself stands one
    // deeper.
    size_t scopeDepth;
  };
  // Keys are views into the id attributes, so the DOM must stay unchanged during the walk. The map
  // is dropped at the end and only the node pointers in targets remain.
  std::unordered_map<std::string_view, std::vector<Def>, MyKeyedHash> defs;  // ids come from the body
  std::vector<xmlNodePtr> path;
  std::vector<std::string_view> pushed;
  // One entry per element on the path: the size pushed had on entering it, which tells leave how
  // far to unwind.
  std::vector<size_t> marks;
  auto enter = [&](xmlNodePtr e) {
    size_t depth = path.size();
    path.push_back(e);
    marks.push_back(pushed.size());
    // All children are registered before the element's own reference is resolved, because FindId
    // also starts with the element's children.
    for (xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(e); c; c = qbxXmlNodeHelperGetNextSiblingElement(c)) {
      const xmlChar* v = qbxXmlNodeGetAttribute(c, X("id"));
      if (!v) continue;
      std::string_view id(reinterpret_cast<const char*>(v));
      std::vector<Def>& stack = defs[id];
      // A top entry of this depth must come from this same element, since others at that depth
      // were popped when they were left. Skipping the later child keeps the first one, as FindId
      // does.
      if (!stack.empty() && stack.back().scopeDepth == depth) continue;  // an earlier sibling has it
      stack.push_back({c, depth});
      pushed.push_back(id);
    }
    std::string_view ref = refOf(e);
    if (!ref.data()) return;
    xmlNodePtr target = nullptr;
    auto it = defs.find(ref);
    if (it != defs.end() && !it->second.empty()) {
      const Def& t = it->second.back();
      size_t at = t.scopeDepth + 1;
      // A node can stand on the path only at its own depth, so one comparison replaces a climb
      // through the ancestors. For root R with children A (id 1) and B (href "#1"), at B the path
      // is R, B and at is 1; path[1] is B, not A, so the target is A. When the target is a child
      // of the element, at equals path.size() and the bound check applies.
      target = at < path.size() && path[at] == t.node ? nullptr : t.node;
    }
    // Null is stored too, so that resolve can return it without searching again.
    targets[e] = target;
  };
  auto leave = [&] {
    // An element pushes each id at most once and its descendants have already undone theirs, so
    // the last entry of each stack is the one to remove. Emptied stacks stay in the map, hence the
    // empty test in enter.
    for (size_t i = marks.back(); i < pushed.size(); ++i) defs[pushed[i]].pop_back();
    pushed.resize(marks.back());
    marks.pop_back();
    path.pop_back();
  };
  xmlNodePtr e = root;
  enter(e);
  // The walk uses loops and parent pointers instead of recursion, so deeply nested documents do
  // not use up the call stack.
  for (;;) {
    if (xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(e)) {
      enter(c);
      e = c;
      continue;
    }
    for (;;) {
      // The element is left before its sibling is entered; otherwise ids of its children would be
      // visible to the sibling's references.
      leave();
      // Tested before looking for a sibling, so the walk ends with the root.
      if (e == root) return;
      if (xmlNodePtr s = qbxXmlNodeHelperGetNextSiblingElement(e)) {
        enter(s);
        e = s;
        break;
      }
      // The parent is still on the path, so the next round leaves it and then tries its sibling.
      e = e->parent;
    }
  }
}

xmlNodePtr XMLHrefTable::resolve(xmlNodePtr element) {
  if (!element) return nullptr;
  // Elements without a reference return here, so a document without references is not walked at
  // all.
  if (!refOf(element).data()) return element;
  // A null document would compare equal to the cleared state of the table, so such an element is
  // searched for directly.
  if (!element->doc) return XMLSOAPEncodingHelper::RetrieveHREFSOAPNode(element);
  // The table holds one document at a time; a reference from another document replaces it, and
  // alternating between two costs a walk at each change.
  if (element->doc != document) build(element->doc);
  auto it = targets.find(element);
  // An element outside the tree of the root element is searched for itself.
  return it != targets.end() ? it->second : XMLSOAPEncodingHelper::RetrieveHREFSOAPNode(element);
}

}  // namespace webservice
