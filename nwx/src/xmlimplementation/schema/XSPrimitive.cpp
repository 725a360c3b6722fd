// Schema builders of simple values and objects.
#include "schema/XSPrimitive.h"

#include "XMLExceptions.h"
#include "schema/XSBuilder.h"
#include "schema/XSList.h"
#include "schema/XSSchema.h"

namespace webservice {

using F = FieldTypeInterface;

// Simple types need no structure of their own here, so the builder's result is passed on as it is.
const XSNode* XSPrimitive::buildXSComplexType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                              const char* name, const char* ns) const {
  return builder->buildXSSimpleType(schema, type, name, ns);
}

const XSNode* XSObject::buildXSComplexType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                           const char* name, const char* ns) const {
  // The node kind is asked for the literal encoding, whatever encoding mode the builder is in.
  switch (type.getXMLNodeTypeAttribute(Literal)) {
    case F::Node_Any: {
      // A wildcard has no name, so name and ns go unused here; its namespace constraint comes from
      // the type alone.
      xmlNodePtr any = XSList::CreateWildcard(schema, type, false);
      return builder->setResult(XSBuilder::Result_Object, any, schema, true, false, nullptr);
    }
    case F::Node_Element: {
      // No type is set on the element, and XML Schema reads an element without a type as
      // xsd:anyType. The object's own name and namespace win over those passed in.
      xmlNodePtr element = schema->createElement();
      schema->addName(element, type.getXMLNamedAttribute(F::XML_Name, name),
                      type.getXMLNamedAttribute(F::XML_Namespace, ns));
      return builder->setResult(XSBuilder::Result_Object, element, schema, true, false, nullptr);
    }
    default:
      throw new XMLSchemaException(XMLDriverError, "Object supports only XMLAny or XSDanyType");
  }
}

}  // namespace webservice
