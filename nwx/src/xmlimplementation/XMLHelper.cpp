// Helpers of the XML binding: namespace tests shared by the codecs.
#include "XMLHelper.h"

#include <cstring>
#include <string>

#include "QbxXml.h"

namespace webservice {

bool XMLHelper::HasValidXSDNamespace(const char* ns) {
  return ns && (std::strcmp(ns, "http://www.w3.org/2001/XMLSchema") == 0 ||
                std::strcmp(ns, "http://www.w3.org/2000/XMLSchema") == 0 ||
                std::strcmp(ns, "http://www.w3.org/1999/XMLSchema") == 0);
}

namespace {

// A UTF-8 copy of a locale text, compared and dropped.
struct Utf8 {
  explicit Utf8(const char* t) : text(t ? qbxXmlCreateXmlString(t) : nullptr) {}
  ~Utf8() { qbxXmlReleaseXmlString(text); }
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;
  xmlChar* text;
};

bool same(const xmlChar* a, const xmlChar* b) { return a && b && std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0; }

}  // namespace

bool XMLHelper::HandleWildcard(const FieldTypeInterface& type, const xmlChar* nodeNamespace,
                               const char* targetNamespace) {
  FieldTypeInterface::XMLNodeType node = type.getXMLNodeTypeAttribute(Literal);
  if (node != FieldTypeInterface::Node_Any && node != FieldTypeInterface::Node_AnyAttribute) return false;
  const char* wildcard = type.getXMLNamedAttribute(FieldTypeInterface::XML_Namespace, nullptr);
  if (!wildcard || std::strcmp(wildcard, "##any") == 0) return true;
  Utf8 target(targetNamespace);
  bool nodeAbsent = !nodeNamespace, targetAbsent = !target.text;
  if (std::strcmp(wildcard, "##other") == 0) {
    if (nodeAbsent && targetAbsent) return false;
    if (nodeAbsent != targetAbsent) return true;
    return !same(nodeNamespace, target.text);
  }
  if (std::strstr(wildcard, "##targetNamespace") && !nodeAbsent && !targetAbsent && same(nodeNamespace, target.text))
    return true;
  if (std::strstr(wildcard, "##local") && nodeAbsent && targetAbsent) return true;
  if (std::strstr(wildcard, "##targetNamespace") || std::strstr(wildcard, "##local")) return false;
  if (nodeAbsent) return false;
  // A blank-separated list of URIs.
  Utf8 list(wildcard);
  if (!list.text) return false;
  std::string all(reinterpret_cast<const char*>(list.text));
  const std::string node_ns(reinterpret_cast<const char*>(nodeNamespace));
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
  if ((nodeNamespace == nullptr) != (ns == nullptr)) return false;
  Utf8 n(name);
  if (!same(n.text, nodeLocalName)) return false;
  if (!ns) return true;
  if (std::strcmp(ns, "##any") == 0) return true;
  Utf8 u(ns);
  return same(u.text, nodeNamespace);
}

}  // namespace webservice
