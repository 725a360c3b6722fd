// WSDL schema builder: the literal, encoded and endpoint-reference entry
// points and the root declaration of a part.
#include "schema/WSDLSchemaBuilder.h"

#include <string>

#include "QbxXml.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "schema/XSHelper.h"
#include "schema/XSSchema.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The exception is thrown as a pointer, so a handler has to catch XMLSchemaException*. Being
// noreturn, the function can serve as a guard: code after the call may rely on the tested
// condition.
[[noreturn]] void schemaError(const char* message) { throw new XMLSchemaException(XMLDriverError, message); }

// Names an anonymous root type in its schema: a type of that name with the
// same definition is reused (the part described twice), another one makes
// the name unique; the type is entered in the named-type table.
const xmlChar* nameRootType(XSSchema* schema, xmlNodePtr node, const std::string& name) {
  // Takes over the node: it is released when an equal type exists or no name can be made, and
  // otherwise goes into the schema. Callers must use the returned name, which can differ from the
  // one they asked for, and must not touch the node again.
  xmlChar* utf8 = qbxXmlCreateXmlString(name.c_str());
  xmlNodePtr existing = utf8 ? schema->findType(utf8) : nullptr;
  qbxXmlReleaseXmlString(utf8);
  if (existing && XSHelper::SameDefinition(existing, node)) {
    qbxXmlNodeRelease(node);
    return qbxXmlNodeGetAttribute(existing, X("name"));
  }
  const xmlChar* unique = schema->generateUniqueTypeName(name.c_str());
  if (!unique) {
    qbxXmlNodeRelease(node);
    schemaError("XMLSchema error : no type name can be made for a root type");
  }
  // The name is set before the type is added and entered, so that a later findType can meet it
  // under its final name.
  qbxXmlNodeSetAttribute(node, X("name"), unique);
  schema->add(node);
  schema->enterType(node);
  return qbxXmlNodeGetAttribute(node, X("name"));
}

// Appends a document-style root once per schema. A global declaration is
// qualified by its schema whatever the form default: it carries no form.
void placeGlobal(XSSchema* S, xmlNodePtr d, XSSchema* typeSchema) {
  // A root that the schema already has is not added again, and its type's schema is not imported a
  // second time. Otherwise the import comes first, so that the declaration can refer to a type of
  // another schema.
  if (S->checkRootElementNode(d)) return;
  qbxXmlNodeRemoveAttribute(d, X("form"));
  S->importSchema(typeSchema);
  S->add(d);
}

}  // namespace

WSDLSchemaBuilder* XMLImplementation::createWSDLSchemaBuilder(xmlDocPtr& doc, bool mtom) {
  return new WSDLSchemaBuilder(mtom, doc, schemaComplexTypes[Encoded], schemaComplexTypes[Literal], schemaSimpleTypes);
}

// The base class gets no complex-type table here, since the choice between the two depends on the
// encoding of each part and is made in start.
WSDLSchemaBuilder::WSDLSchemaBuilder(bool m, xmlDocPtr doc, XSComplexType* const* encoded,
                                     XSComplexType* const* literal, XSSimpleType* const* simple)
    : XSBuilder(m, nullptr, simple), document(doc), encodedBuilders(encoded), literalBuilders(literal) {}

XSSchema* WSDLSchemaBuilder::createSchema(const char* ns, bool attributeQualified) {
  return XSBuilder::createSchema(document, ns, attributeQualified, false);
}

void WSDLSchemaBuilder::createEmptySchemaWithWSAddressingSchemaImport() { emptySchemaImportWSAddressingSchema(document); }

// Every entry point calls this before it describes a type, because it selects the builder table
// and resets the name path. Headers begin with an empty path and faults with "Fault"; only the
// other modes use the caller's root name.
void WSDLSchemaBuilder::start(const xmlChar* typeNameRoot, WSStyle s, XSMode m, EncodingMode encoding) {
  style = s;
  mode = m;
  encodingMode = encoding;
  complexBuilders = encoding == Literal ? literalBuilders : encodedBuilders;
  initTypeNameGenerator(m == Mode_Header ? X("") : m == Mode_Fault ? X("Fault") : typeNameRoot);
}

// Returns the declaration of the part. In Document style it is also placed in the schema, while
// for RPC it is handed back without being added, unless the type is null.
xmlNodePtr WSDLSchemaBuilder::createLiteralSchema(const xmlChar* typeNameRoot, const FieldTypeInterface& type,
                                                  const char* elementName, const char* ns, const char* elementNs,
                                                  WSStyle s, XSMode m) {
  start(typeNameRoot, s, m, Literal);
  XSSchema* S;
  if (ns) {
    S = schemaForNamespace(ns, false);
  } else {
    // All parts without a namespace share one schema, created and appended to the document at the
    // first such part.
    if (!noNamespaceSchema) {
      noNamespaceSchema = new XSSchema(document, nullptr, nullptr, false, false, false);
      qbxXmlDocAppendNode(document, noNamespaceSchema->getSchemaElement());
    }
    S = noNamespaceSchema;
  }
  // A null type is described as an element with an empty complex type and is added whatever the
  // style.
  if (type == FieldTypeInterface::Null) {
    xmlNodePtr d = S->createElement();
    qbxXmlNodeAppendChild(d, S->createComplexType(false));
    S->addName(d, elementName, elementNs);
    S->add(d);
    return d;
  }
  if (type.hasAttribute(F::XML_List)) schemaError("XMLList not allowed on root node");
  // The variable's own XML name and namespace win over the ones passed in, which serve as
  // defaults.
  const char* N = type.getXMLNamedAttribute(F::XML_Name, elementName);
  const char* Q = type.getXMLNamedAttribute(F::XML_Namespace, elementNs);
  const XSNode* described = buildXSType(S, type, N, Q);
  if (!described) schemaError("XMLSchema error : no description of the part");
  // The result is const, so a copy is taken; its type name is filled in below for an anonymous
  // type.
  XSNode R = *described;
  F::XMLNodeType t = type.getXMLNodeTypeAttribute(Literal);
  xmlNodePtr d;
  // The builder delivers either a finished declaration, which only needs its name, or a type, for
  // which an element or attribute has to be made.
  if (R.isDeclaration) {
    d = R.node;
    S->addName(d, N, Q);
  } else {
    if (t != F::Node_Element && t != F::Node_Attribute) {
      // An anonymous type is not yet held by a schema, so it is freed before the throw. A named
      // one is left alone.
      if (!R.isNamedType) qbxXmlNodeRelease(R.node);
      schemaError("Schema's root variable cannot be a list");
    }
    d = t == F::Node_Element ? S->createElement() : S->createAttribute();
    S->addName(d, N, Q);
    if (!R.isNamedType) {
      // The name path, "_" and the part's name; unique in its schema.
      std::string name = getCurrentName();
      if (N) name += std::string("_") + N;
      R.typeName = nameRootType(R.schema, R.node, name);
    }
    S->addTNSSchemaType(d, R.typeName, R.schema);
  }
  // XML Schema allows nillable on elements only, so attributes are passed over. The parts of an
  // RPC message do not get it either.
  if (t == F::Node_Element && !(m == Mode_Part && s == RPC) && type.hasAttribute(F::XML_Nillable))
    qbxXmlNodeSetAttribute(d, X("nillable"), X("true"));
  if (s == Document) placeGlobal(S, d, R.schema);
  return d;
}

// Differs from the literal form in that a namespace is required, the root must be an element, and
// nillable is not written.
xmlNodePtr WSDLSchemaBuilder::createEncodedSchema(const xmlChar* typeNameRoot, const FieldTypeInterface& type,
                                                  const char* elementName, const char* ns, const char* elementNs,
                                                  WSStyle s, XSMode m) {
  start(typeNameRoot, s, m, Encoded);
  if (!ns || !*ns) schemaError("Namespace must be defined");
  XSSchema* S = schemaForNamespace(ns, false);
  if (type == FieldTypeInterface::Null) {
    xmlNodePtr d = S->createElement();
    S->addName(d, elementName, elementNs);
    S->add(d);
    return d;
  }
  if (type.hasAttribute(F::XML_List)) schemaError("Schema's root variable cannot be a list");
  const char* N = type.getXMLNamedAttribute(F::XML_Name, elementName);
  // For a message part the default namespace is dropped, and one set on the variable itself is
  // refused by the next check. Q is therefore null for every part that passes, while the other
  // modes keep elementNs as default.
  const char* Q = type.getXMLNamedAttribute(F::XML_Namespace, m == Mode_Part ? nullptr : elementNs);
  if (m == Mode_Part && type.getXMLNamedAttribute(F::XML_Namespace, nullptr))
    schemaError("Soap RPC-Encoded doesn't support namespace qualified parameters");
  const XSNode* described = buildXSType(S, type, N, Q);
  if (!described) schemaError("XMLSchema error : no description of the part");
  XSNode R = *described;
  xmlNodePtr d;
  if (R.isDeclaration) {
    d = R.node;
    S->addName(d, N, Q);
  } else {
    if (type.getXMLNodeTypeAttribute(Encoded) != F::Node_Element) {
      if (!R.isNamedType) qbxXmlNodeRelease(R.node);
      schemaError("Schema's root must be an element or attribute node");
    }
    d = S->createElement();
    S->addName(d, N, Q);
    if (!R.isNamedType) {
      // The part's name joins the path only while the type name is read, and the pop restores the
      // path. The literal form appends the name with "_" instead.
      pushTypeName(N);
      std::string name = getCurrentName();
      popTypeName();
      R.typeName = nameRootType(R.schema, R.node, name);
    }
    S->addTNSSchemaType(d, R.typeName, R.schema);
  }
  // As in the literal form, only Document style places the declaration; otherwise the caller gets
  // it unattached.
  if (s == Document) placeGlobal(S, d, R.schema);
  return d;
}

// Describes a part that returns an endpoint reference: a complex type whose sequence holds one
// "return" element, and a global element of that type. Unlike in the other two entry points, the
// element is added whatever the style.
xmlNodePtr WSDLSchemaBuilder::createWSAEndpointReferenceSchema(const xmlChar* typeNameRoot, const char* elementName,
                                                               const char* ns, WSStyle s) {
  start(typeNameRoot, s, Mode_Part, Literal);
  mode = Mode_Part;
  initTypeNameGenerator(typeNameRoot);
  if (!ns || !*ns) schemaError("Namespace must be defined");
  XSSchema* S = schemaForNamespace(ns, false);
  S->importWSAddressing();
  // The type attribute below is the plain text "wsa:EndpointReferenceType", so the prefix has to
  // be bound on the schema element for it to resolve.
  if (!qbxXmlNodeLookupPrefix(S->getSchemaElement(), X(xml_ns_wsa)))
    qbxXmlDocDeclareNamespace(document, S->getSchemaElement(), X("wsa"), X(xml_ns_wsa));
  std::string name = getCurrentName();
  if (elementName) name += std::string("_") + elementName;
  xmlChar* utf8 = qbxXmlCreateXmlString(name.c_str());
  if (!utf8) schemaError("XMLSchema error : type name cannot be converted");
  // The name is copied so that the converted string can be released at once, before any later step
  // can leave the function.
  std::string typeName = reinterpret_cast<const char*>(utf8);
  qbxXmlReleaseXmlString(utf8);
  // A type already entered under this name is reused, so describing the same part twice adds it
  // once.
  if (!S->findType(X(typeName.c_str()))) {
    xmlNodePtr complex = S->createComplexType(X(typeName.c_str()));
    xmlNodePtr sequence = S->createSequence();
    xmlNodePtr ret = S->createElement();
    S->addName(ret, "return", ns);
    qbxXmlNodeSetAttribute(ret, X("type"), X("wsa:EndpointReferenceType"));
    qbxXmlNodeAppendChild(sequence, ret);
    qbxXmlNodeAppendChild(complex, sequence);
    S->add(complex);
    // Entered, so that no other part declares the same global type.
    S->enterType(complex);
  }
  xmlNodePtr d = S->createElement();
  S->addName(d, elementName, ns);
  S->addTNSSchemaType(d, X(typeName.c_str()), S);
  if (S->checkRootElementNode(d)) {
    // One global element per name: a second part of the same name refers
    // to the same declaration.
    qbxXmlNodeRelease(d);
    // The new element was never added, so it can be dropped, and the declaration in place is
    // looked up by name among the schema's direct children. Without an element name nothing
    // matches and the result is null.
    for (xmlNodePtr c = S->getSchemaElement()->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X("element")) && elementName &&
          xmlStrEqual(qbxXmlNodeGetAttribute(c, X("name")), X(elementName)))
        return c;
    return nullptr;
  }
  S->add(d);
  return d;
}

}  // namespace webservice
