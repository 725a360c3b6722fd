// Schema builder for one variable: a new document per schema and the root
// declaration of the variable.
#include "schema/XSSchemaBuilder.h"

#include <cstring>

#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLExceptions.h"
#include "schema/XSSchema.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// In libxml2 the node name is the local name, so the prefix plays no part.
bool isNamed(xmlNodePtr n, const char* localName) { return n && xmlStrEqual(n->name, X(localName)); }

}  // namespace

// The caller owns the new builder, which borrows the type builder tables for literal encoding.
XSSchemaBuilder* XMLImplementation::createXMLSchemaBuilder() {
  return new XSSchemaBuilder(false, schemaComplexTypes[Literal], schemaSimpleTypes);
}

XSSchemaBuilder::XSSchemaBuilder(bool optimizedContent, XSComplexType* const* complex, XSSimpleType* const* simple)
    : XSBuilder(optimizedContent, complex, simple) {}

// Gives a new schema a document of its own. Once the schema without namespace exists, a request
// for no namespace gets that one, so it is not made twice.
XSSchema* XSSchemaBuilder::createSchema(const char* ns, bool attributeQualified) {
  if (!ns && noNamespaceSchema) return noNamespaceSchema;
  xmlDocPtr doc = qbxXmlNewDoc();
  if (!doc) throw new XMLSchemaException(XMLDriverError, "XMLSchema error : no document for a schema");
  return XSBuilder::createSchema(doc, ns, attributeQualified, false);
}

// Chooses the schema of the root's namespace, has the variable's type described there, and turns
// the result into a global element or attribute. Returns the number of schemas the builder then
// holds.
int XSSchemaBuilder::createSchemas(const FieldInterface& variable) {
  style = Document;
  // Must be set before a type is described: the type builders read the mode from the builder, as
  // the SOAP array one does.
  encodingMode = Literal;
  mode = Mode_Part;
  F type = variable.getTypeInterface();
  const char* name = type.getXMLNamedAttribute(F::XML_Name, "root");
  const char* ns = type.getXMLNamedAttribute(F::XML_Namespace, nullptr);
  F::XMLNodeType kind = type.getXMLNodeTypeAttribute(Literal);
  if (type.hasAttribute(F::XML_List))
    throw new XMLSchemaException(XMLDriverError, "Schema's root variable cannot be a list");

  XSSchema* root;
  if (ns) {
    root = createSchema(ns, true);
  } else {
    if (!noNamespaceSchema) {
      xmlDocPtr doc = qbxXmlNewDoc();
      if (!doc) throw new XMLSchemaException(XMLDriverError, "XMLSchema error : no document for a schema");
      noNamespaceSchema = new XSSchema(doc, nullptr, nullptr, false, false, false);
      // The XSSchema constructor leaves its element unattached, so it is put into the document
      // here.
      qbxXmlDocAppendNode(doc, noNamespaceSchema->getSchemaElement());
    }
    root = noNamespaceSchema;
  }
  bool nillable = type.hasAttribute(F::XML_Nillable);

  const XSNode* r = buildXSType(root, type, name, ns);
  if (!r) throw new XMLSchemaException(XMLDriverError, "XMLSchema error : no description of the root");
  XSNode result = *r;
  xmlNodePtr d;
  if (result.isDeclaration) {
    d = result.node;
    // Only an element or an attribute can stand at the top of a schema.
    if (!isNamed(d, "element") && !isNamed(d, "attribute")) {
      if (!d->parent) qbxXmlNodeRelease(d);
      throw new XMLSchemaException(XMLDriverError, "Schema's root must be an element or attribute node");
    }
    root->addName(d, name, ns);
    // XML Schema knows nillable on elements, not on attributes.
    if (nillable && isNamed(d, "element")) qbxXmlNodeSetAttribute(d, X("nillable"), X("true"));
  } else {
    if (kind == F::Node_Element) {
      d = root->createElement();
      if (nillable) qbxXmlNodeSetAttribute(d, X("nillable"), X("true"));
    } else if (kind == F::Node_Attribute) {
      d = root->createAttribute();
    } else {
      // An anonymous type without a parent belongs to nobody yet and is released before the throw;
      // a named type stays with its schema.
      if (!result.isNamedType && !result.node->parent) qbxXmlNodeRelease(result.node);
      throw new XMLSchemaException(XMLDriverError, "Schema's root must be an element or attribute node");
    }
    root->addName(d, name, ns);
    // A named type is referred to by the type attribute, an anonymous one becomes a child of the
    // declaration.
    if (result.isNamedType)
      root->addTNSSchemaType(d, result.typeName, result.schema);
    else
      qbxXmlNodeAppendChild(d, result.node);
  }
  // Declares the prefix just used in the type attribute when the type lies in another schema; for
  // the root's own schema it does nothing.
  root->importSchema(result.schema);
  root->add(d);
  // The schema without namespace is counted apart: two namespaces in the table plus that one give
  // 3.
  return static_cast<int>(schemas.size()) + (noNamespaceSchema ? 1 : 0);
}

}  // namespace webservice
