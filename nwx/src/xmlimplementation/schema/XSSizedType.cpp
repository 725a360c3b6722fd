// The sized simple-type road shared by XSChar, XSVarChar and XSDecimal.
#include "schema/XSSizedType.h"

#include <string>

#include "QbxXml.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLExceptions.h"
#include "schema/XSHelper.h"
#include "schema/XSSchema.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// A size of 0 is still written: DECIMAL(10,0) passed as totalDigits 10 and fractionDigits 0 yields
// both facets, while -1 yields none.
void appendSize(XSSchema* schema, xmlNodePtr restriction, const char* facet, int value) {
  if (value == -1) return;
  qbxXmlNodeAppendChild(restriction, schema->createFacet(X(facet), X(XSHelper::itoxml(value).c_str())));
}

// xsd:simpleType (named when name is given) restricting the base to the
// sizes, with the builder's facets on the restriction.
xmlNodePtr sizedRestriction(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type, const xmlChar* name,
                            const XSSizedType& sized) {
  xmlNodePtr simple = schema->createSimpleType(name);
  xmlNodePtr restriction = schema->createRestriction(X(xml_str_xsd), X(sized.base));
  qbxXmlNodeAppendChild(simple, restriction);
  appendSize(schema, restriction, "maxLength", sized.maxLength);
  appendSize(schema, restriction, "totalDigits", sized.totalDigits);
  appendSize(schema, restriction, "fractionDigits", sized.fractionDigits);
  try {
    builder->buildXSFacets(schema, restriction, type);
  } catch (...) {
    // The restriction already hangs under simple, which no schema holds yet, so the release starts
    // from this root.
    qbxXmlNodeRelease(simple);
    throw;
  }
  return simple;
}

}  // namespace

// Settles the target schema first, then the name, and finally reuses the type of that name or
// builds and registers a new one. Both null returns come before any node is made, so the schema is
// left untouched.
const XSNode* buildSizedSimpleType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                   const char* name, const XSSizedType& sized) {
  if (type.hasFacetAttributes()) return nullptr;
  int a = type.getXSDAttribute();
  if (a != F::XSD_None && a != sized.acceptedXsd) return nullptr;
  // The lookup, the new definition and the result must all use target, not schema, since a type
  // with its own namespace belongs to another schema.
  XSSchema* target = schema;
  if (const char* tns = type.getXMLNamedAttribute(F::XS_TypeNamespace, nullptr))
    target = builder->schemaForNamespace(tns, false);

  std::string typeName;
  if (const char* n = type.getXMLNamedAttribute(F::XS_TypeName, nullptr)) {
    // An explicit type name wins over the style, so even document style then gets a named type.
    typeName = n;
  } else if (builder->style == Document) {
    xmlNodePtr simple = sizedRestriction(builder, target, type, nullptr, sized);
    // An anonymous type is neither looked up nor registered here, so each use gets its own node.
    return builder->setResult(sized.anonymous, simple, target, false, false, nullptr);
  } else {
    // With current name "Order" and name "code" this gives "Order_code"; a null name leaves
    // "Order".
    typeName = builder->getCurrentName();
    if (name) {
      typeName += '_';
      typeName += name;
    }
  }
  xmlChar* utf8 = qbxXmlCreateXmlString(typeName.c_str());
  if (!utf8 || !*utf8) {
    qbxXmlReleaseXmlString(utf8);
    throw new XMLSchemaException(XMLDriverError, "XMLSchema error : type name '%s' cannot be converted",
                                 typeName.c_str());
  }
  xmlNodePtr existing = target->findType(utf8);
  if (existing) {
    qbxXmlReleaseXmlString(utf8);
    // One name may serve several uses only if base and sizes agree: a second VARCHAR(20) shares
    // the node, a VARCHAR(30) under that name throws.
    if (!XSHelper::CheckSimpleType(existing, X(xml_str_xsd), X(sized.base), sized.maxLength, sized.totalDigits,
                                   sized.fractionDigits))
      throw new XMLSchemaException(XMLDriverError,
                                   "SimpleType name '%s' has already been used in another type definition",
                                   typeName.c_str());
    // The name is read from the node because utf8 is already released.
    return builder->setResult(sized.named, existing, target, false, true, qbxXmlNodeGetAttribute(existing, X("name")));
  }
  xmlNodePtr simple;
  try {
    simple = sizedRestriction(builder, target, type, utf8, sized);
  } catch (...) {
    qbxXmlReleaseXmlString(utf8);
    throw;
  }
  qbxXmlReleaseXmlString(utf8);
  // Reached only once the facets are built, so a failed type never enters the schema.
  target->add(simple);
  target->enterType(simple);
  return builder->setResult(sized.named, simple, target, false, true, qbxXmlNodeGetAttribute(simple, X("name")));
}

}  // namespace webservice
