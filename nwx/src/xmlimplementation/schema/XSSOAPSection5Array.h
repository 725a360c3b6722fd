// Schema builder of SOAP-encoded arrays (webservice::XSSOAPSection5Array): a
// named xsd:complexType restricting soap-enc:Array, its item element and the
// wsdl:arrayType of the SOAP 1.1 section-5 encoding, up to three dimensions.
#pragma once

#include <libxml/tree.h>

#include "qbx_export.h"
#include "schema/XSList.h"

namespace webservice {

class ArrayInterface;

class QBX_API XSSOAPSection5Array : public XSList, public XSComplexType {
 public:
  ~XSSOAPSection5Array() override = default;
  const XSNode* buildXSComplexType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                   const char* name, const char* ns) const override;
  static const XSNode* CreateArray(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& arrayType,
                                   const FieldTypeInterface& elementType, const char* name, const char* ns);
  // The array type of that item declaration, or the type of the same name
  // already in the array's schema (existed set); the item declaration is
  // not placed when the type existed.
  static xmlNodePtr CreateArrayType(XSBuilder* builder, XSSchema* arraySchema, const ArrayInterface& array,
                                    xmlNodePtr item, XSSchema* elementSchema, const XSNode& element,
                                    const char* typeName, bool& existed);
};

}  // namespace webservice
