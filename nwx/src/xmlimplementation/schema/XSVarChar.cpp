// VARCHAR simple-type builder: the declared length as a maxLength facet,
// when the engine's string-size switch is on and the type has no facets.
#include "schema/XSVarChar.h"

#include <string>

#include "QbxXml.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLSimpleType.h"
#include "webservice/WSEngine.h"
#include "XMLExceptions.h"
#include "schema/XSBuilder.h"
#include "schema/XSHelper.h"
#include "schema/XSSchema.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// xsd:simpleType (named when name is given) restricting xsd:string to the
// length, with the builder's facets on the restriction.
xmlNodePtr lengthRestriction(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                             const xmlChar* name, int length) {
  xmlNodePtr simple = schema->createSimpleType(name);
  xmlNodePtr restriction = schema->createRestriction(X(xml_str_xsd), X("string"));
  qbxXmlNodeAppendChild(simple, restriction);
  qbxXmlNodeAppendChild(restriction, schema->createFacet(X("maxLength"), X(XSHelper::itoxml(length).c_str())));
  try {
    builder->buildXSFacets(schema, restriction, type);
  } catch (...) {
    qbxXmlNodeRelease(simple);
    throw;
  }
  return simple;
}

}  // namespace

const XSNode* XSVarChar::buildXSSimpleType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                           const char* name, const char*) const {
  if (!WSEngine::Instance()->wsdlStringSize || type.hasFacetAttributes()) return nullptr;
  int a = type.getXSDAttribute();
  if (a != F::XSD_None && a != xsd::string) return nullptr;
  XSSchema* target = schema;
  if (const char* tns = type.getXMLNamedAttribute(F::XS_TypeNamespace, nullptr))
    target = builder->schemaForNamespace(tns, false);
  // The storage size counts the terminating byte.
  int length = type.getSize() - 1;

  std::string typeName;
  if (const char* n = type.getXMLNamedAttribute(F::XS_TypeName, nullptr)) {
    typeName = n;
  } else if (builder->style == Document) {
    xmlNodePtr simple = lengthRestriction(builder, target, type, nullptr, length);
    return builder->setResult(XSBuilder::Result_VarCharAnonymous, simple, target, false, false, nullptr);
  } else {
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
    if (!XSHelper::CheckSimpleType(existing, X(xml_str_xsd), X("string"), length, -1, -1))
      throw new XMLSchemaException(XMLDriverError,
                                   "SimpleType name '%s' has already been used in another type definition",
                                   typeName.c_str());
    return builder->setResult(XSBuilder::Result_VarCharNamed, existing, target, false, true,
                              qbxXmlNodeGetAttribute(existing, X("name")));
  }
  xmlNodePtr simple;
  try {
    simple = lengthRestriction(builder, target, type, utf8, length);
  } catch (...) {
    qbxXmlReleaseXmlString(utf8);
    throw;
  }
  qbxXmlReleaseXmlString(utf8);
  target->add(simple);
  target->enterType(simple);
  return builder->setResult(XSBuilder::Result_VarCharNamed, simple, target, false, true,
                            qbxXmlNodeGetAttribute(simple, X("name")));
}

}  // namespace webservice
