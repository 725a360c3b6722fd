// Helpers of the XML binding shared by its codecs (webservice::XMLHelper):
// namespace tests of element names, wildcards and xsi:type namespaces.
#pragma once

#include <libxml/tree.h>

#include "TypeInterface.h"
#include "qbx_export.h"

namespace webservice {

// The namespaces the codecs write and test.
inline constexpr char xml_ns_2001_xsd[] = "http://www.w3.org/2001/XMLSchema";
inline constexpr char xml_ns_2001_xsi[] = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr char xml_ns_xop[] = "http://www.w3.org/2004/08/xop/include";
inline constexpr char xml_ns_wsa[] = "http://www.w3.org/2005/08/addressing";

class QBX_API XMLHelper {
 public:
  // The XML Schema namespace of 2001, or its 1999 or 2000 draft.
  static bool HasValidXSDNamespace(const char* ns);
  // Whether a node namespace (UTF-8, null: none) is accepted by the type's
  // xmlnamespace wildcard; targetNamespace (locale text) is the namespace
  // of the enclosing schema. False unless the type is any or anyAttribute.
  static bool HandleWildcard(const FieldTypeInterface& type, const xmlChar* nodeNamespace,
                             const char* targetNamespace);
  // Whether a node (UTF-8 names) has the expected name and namespace
  // (locale texts); an expected namespace "##any" accepts every namespace.
  static bool CheckNodeNameAndNamespace(const xmlChar* nodeNamespace, const xmlChar* nodeLocalName, const char* ns,
                                        const char* name);
};

}  // namespace webservice
