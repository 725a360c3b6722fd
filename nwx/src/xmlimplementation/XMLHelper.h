// Helpers of the XML binding shared by its codecs (webservice::XMLHelper):
// namespace declarations with generated prefixes, xsi:type reading and
// writing, child, sibling and attribute lookup, name and namespace tests,
// SOAP-encoded reference lookup and the wildcard namespace rule.
//
// Names and namespaces handed in by the codecs are in the locale character
// set and are converted to UTF-8 before they meet the DOM; node names and
// namespaces read from the DOM are UTF-8.
#pragma once

#include <libxml/tree.h>

#include <string_view>
#include <unordered_map>

#include "TypeInterface.h"
#include "qbx_export.h"

namespace webservice {

// The namespaces the codecs write and test.
inline constexpr char xml_ns_2001_xsd[] = "http://www.w3.org/2001/XMLSchema";
inline constexpr char xml_ns_2001_xsi[] = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr char xml_ns_xop[] = "http://www.w3.org/2004/08/xop/include";
inline constexpr char xml_ns_wsa[] = "http://www.w3.org/2005/08/addressing";
inline constexpr char xml_ns_2000_xsi[] = "http://www.w3.org/2000/XMLSchema-instance";
inline constexpr char xml_ns_1999_xsi[] = "http://www.w3.org/1999/XMLSchema-instance";
inline constexpr char xml_ns_soap_encoding[] = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr char xml_ns_soap11_envelope[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char xml_ns_soap12_envelope[] = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr char xml_ns_xml[] = "http://www.w3.org/XML/1998/namespace";

class XMLQName;
class LocaleString;

class QBX_API XMLHelper {
 public:
  // The XML Schema namespace of 2001, or its 1999 or 2000 draft.
  static bool HasValidXSDNamespace(const char* ns);
  // Whether a node namespace (UTF-8, null: none) is accepted by the type's
  // xmlnamespace wildcard; targetNamespace (locale text) is the namespace
  // of the enclosing record, never the wildcard text: the writers and the
  // readers of both serializers pass the same one, so what is written under
  // a declaration reads back under it. False unless the type is any or
  // anyAttribute.
  static bool HandleWildcard(const FieldTypeInterface& type, const xmlChar* nodeNamespace,
                             const char* targetNamespace);
  // Whether a node (UTF-8 names) has the expected name and namespace
  // (locale texts); an expected namespace "##any" accepts every namespace.
  static bool CheckNodeNameAndNamespace(const xmlChar* nodeNamespace, const xmlChar* nodeLocalName, const char* ns,
                                        const char* name);
  // The same on a node; names compared byte for byte or ignoring ASCII case.
  static bool CheckNodeNameAndNamespace(xmlNodePtr node, const char* ns, const char* name, bool caseSensitive);

  // Declares "xsd" and "xsi" (2001) on the element.
  static void DeclareXSIandXSDNamespace(xmlNodePtr element);
  // "<prefix><number>" in UTF-8 into buffer (size bytes); false, with an
  // empty buffer, when it does not fit with its terminator.
  static bool ComputeAlias(xmlChar* buffer, size_t size, unsigned number, const char* prefix);
  // Declares a new "vxm<n>" prefix for the namespace (locale text) on the
  // element; nothing for a null namespace or an alias that does not fit.
  static void DeclareNamespace(xmlNodePtr element, const char* ns);
  // The first child element with the local name (locale text) in the
  // namespace ns; without ns, a child in any namespace: one without a
  // namespace first, else the first of that name in document order.
  static xmlNodePtr GetChildElementByName(xmlNodePtr element, const char* ns, const char* name);
  static xmlNodePtr GetAttributeByName(xmlNodePtr element, const char* ns, const char* name);
  static xmlNodePtr GetSiblingElementByName(xmlNodePtr node, const char* ns, const char* name);
  // Writes xsi:type = prefix:typeName; the prefix is the one bound to ns in
  // scope of the element, else of second, else a new alias declared on the
  // element. False when no prefix could be had.
  static bool SetType(xmlNodePtr element, const char* ns, const char* typeName, xmlNodePtr second);
  // The element's xsi:type (2001, 2000 or 1999 instance namespace), or
  // null; throws XMLDeserializationException -15599 for a value without
  // prefix or with an unbound one. The caller releases the pair.
  static XMLQName* GetType(xmlNodePtr element);
  // The text after the first "#" of the unqualified href attribute, as a
  // new UTF-8 string (qbxXmlReleaseXmlString), or null.
  static xmlChar* RetrieveRef(xmlNodePtr element);
  // The first child element of the element, or of one of its ancestor
  // elements, whose unqualified id equals id byte for byte; null when none.
  static xmlNodePtr FindId(xmlNodePtr element, const xmlChar* id);
  static bool CheckNodeTypeNameAndNamespace(xmlNodePtr element, const char* ns, const char* typeName);
  // Attributes that are neither namespace declarations nor in the XML,
  // SOAP envelope or schema instance namespaces.
  static int RetrieveAttributeCount(xmlNodePtr element);
};

// Readers of the SOAP 1.1 encoding attributes.
class QBX_API XMLSOAPEncodingHelper {
 public:
  // SOAP-ENC:arrayType as (namespace, local part with its sizes); throws
  // XMLDeserializationException -15599 when missing or unresolvable.
  static XMLQName* GetArrayType(xmlNodePtr element);
  // SOAP-ENC:position / offset in the locale character set (released by
  // the caller), or null.
  static LocaleString* GetArrayPosition(xmlNodePtr element);
  static LocaleString* GetArrayOffset(xmlNodePtr element);
  // The element a href="#id" designates (the element itself without a
  // reference); null when no element has that id, or when the reference
  // designates the element itself or one of its ancestors (following it
  // would never end).
  static xmlNodePtr RetrieveHREFSOAPNode(xmlNodePtr element);
};

// The targets of the href="#id" references of one document, found in one
// walk of the document the first time a reference of it is followed: a
// message of n references then costs one walk and n look-ups, where a
// search of the siblings of every ancestor for each reference costs n times
// the width of the message. resolve gives what RetrieveHREFSOAPNode gives.
// The table keeps node pointers: clear it before its document changes or is
// freed.
class QBX_API XMLHrefTable {
 public:
  xmlNodePtr resolve(xmlNodePtr element);
  void clear();

 private:
  void build(xmlDocPtr doc);

  xmlDocPtr document = nullptr;
  // Each referring element of the document under its root element, with its
  // target (null: none, or the element itself or one of its ancestors).
  std::unordered_map<xmlNodePtr, xmlNodePtr> targets;
};

}  // namespace webservice
