// Placement rules shared by the array and record schema builders.
#include "schema/XSPlacement.h"

#include <string>

#include "QbxXml.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLExceptions.h"
#include "schema/XSHelper.h"
#include "schema/XSSchema.h"

namespace webservice {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

}  // namespace

// A result that is already a declaration comes back unchanged, whatever the attribute flag says. A
// new declaration has no name yet; the caller adds it.
xmlNodePtr XSDeclarationOf(XSSchema* in, const XSNode& r, bool attribute) {
  if (r.isDeclaration) return r.node;
  xmlNodePtr d = attribute ? in->createAttribute() : in->createElement();
  if (r.isNamedType) {
    // The named type may live in another schema, so that schema is imported along with the
    // reference to the type.
    in->importSchema(r.schema);
    in->addTNSSchemaType(d, r.typeName, r.schema);
  } else {
    // The anonymous type now belongs to the declaration and is freed with it.
    qbxXmlNodeAppendChild(d, r.node);
  }
  return d;
}

// Takes over g on each path: it is added to the schema, or freed in favour of an equal
// declaration, or freed before the throw. Callers go on with the returned node only.
xmlNodePtr XSDeclareGlobalOnce(XSSchema* in, xmlNodePtr g) {
  const xmlChar* name = qbxXmlNodeGetAttribute(g, X("name"));
  for (xmlNodePtr c = in->getSchemaElement()->children; c; c = c->next) {
    // The kind is compared as well as the name, so an element and an attribute called "id" can
    // stand side by side.
    if (c->type != XML_ELEMENT_NODE || !xmlStrEqual(c->name, g->name) ||
        !xmlStrEqual(qbxXmlNodeGetAttribute(c, X("name")), name))
      continue;
    if (!XSHelper::SameDefinition(c, g)) {
      // The name points into g, so it is copied before g is released.
      std::string n = name ? reinterpret_cast<const char*>(name) : "";
      qbxXmlNodeRelease(g);
      throw new XMLSchemaException(XMLDriverError, "Element name '%s' has already been used in another declaration",
                                   n.c_str());
    }
    qbxXmlNodeRelease(g);
    return c;
  }
  in->add(g);
  return g;
}

const XSNode* XSNameComplexType(XSBuilder* builder, XSSchema* schema, xmlNodePtr complex, const char* typeName,
                                const FieldTypeInterface& type, XSBuilder::ResultSlot slot) {
  xmlChar* utf8 = qbxXmlCreateXmlString(typeName);
  // A text that cannot be converted and an empty name are both refused, and the complex type is
  // freed first because the caller has given it up.
  if (!utf8 || !*utf8) {
    qbxXmlReleaseXmlString(utf8);
    qbxXmlNodeRelease(complex);
    throw new XMLSchemaException(XMLDriverError, "XMLSchema error : type name '%s' cannot be converted", typeName);
  }
  qbxXmlNodeSetAttribute(complex, X("name"), utf8);
  xmlNodePtr existing = schema->findType(utf8);
  qbxXmlReleaseXmlString(utf8);
  if (existing) {
    if (XSHelper::SameDefinition(existing, complex)) {
      qbxXmlNodeRelease(complex);
      // The name in the result is read from the node that stays in the schema, not from the
      // converted text, which is already freed.
      return builder->setResult(slot, existing, schema, false, true, qbxXmlNodeGetAttribute(existing, X("name")));
    }
    bool forced = XMLImplementation::GetInstance()->useType &&
                  type.getXMLNamedAttribute(FieldTypeInterface::XS_TypeName, nullptr) &&
                  type.getXMLNamedAttribute(FieldTypeInterface::XS_TypeNamespace, nullptr);
    // If "Row" is taken by another definition, a type that is not forced gets a unique name made
    // from "Row". A forced one leaves unique null and takes the error path below.
    const xmlChar* unique = forced ? nullptr : schema->generateUniqueTypeName(typeName);
    if (!unique) {
      std::string n = typeName;
      qbxXmlNodeRelease(complex);
      throw new XMLSchemaException(XMLDriverError,
                                   "ComplexType name '%s' has already been used in another type definition", n.c_str());
    }
    qbxXmlNodeSetAttribute(complex, X("name"), unique);
  }
  schema->add(complex);
  schema->enterType(complex);
  return builder->setResult(slot, complex, schema, false, true, qbxXmlNodeGetAttribute(complex, X("name")));
}

}  // namespace webservice
