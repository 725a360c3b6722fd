// Schema builders of literal arrays, lists and attribute wildcards.
#include "schema/XSList.h"

#include <cstring>
#include <string>

#include "QbxXml.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLExceptions.h"
#include "schema/XSBuilder.h"
#include "schema/XSHelper.h"
#include "schema/XSPlacement.h"
#include "schema/XSSchema.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The exception is thrown as a pointer, so a handler has to catch XMLSchemaException* and not a
// reference. The optional text fills the %s of the message.
[[noreturn]] void schemaError(const char* message, const char* text = nullptr) {
  if (text) throw new XMLSchemaException(XMLDriverError, message, text);
  throw new XMLSchemaException(XMLDriverError, message);
}

bool isXMLNamespace(const char* ns) { return ns && std::strcmp(ns, xml_ns_xmlns) == 0; }

// The schema of an item namespace (null: the given one).
XSSchema* itemSchemaFor(XSBuilder* builder, XSSchema* schema, const char* itemNs) {
  // Null means that neither the item nor its context names a namespace, and the item then stays in
  // the schema of its array.
  if (!itemNs) return schema;
  if (isXMLNamespace(itemNs)) schemaError("XMLNS namespace not allowed on arrays");
  return builder->schemaForNamespace(itemNs, true);
}

// A mandatory item gets no minOccurs, as XML Schema takes 1 for a missing one. With maxOccurs "10"
// an optional item becomes minOccurs="0" maxOccurs="10", a mandatory one only maxOccurs="10".
void setOccurs(xmlNodePtr particle, const std::string& maxOccurs, bool optional) {
  qbxXmlNodeSetAttribute(particle, X("maxOccurs"), X(maxOccurs.c_str()));
  if (optional) qbxXmlNodeSetAttribute(particle, X("minOccurs"), X("0"));
}

}  // namespace

// Without an xmlnamespace the constraint stays null and is passed on as such. The conversion is
// checked before the node is made, so a failure leaves no node to free.
xmlNodePtr XSList::CreateWildcard(XSSchema* schema, const FieldTypeInterface& type, bool attribute) {
  const char* ns = type.getXMLNamedAttribute(F::XML_Namespace, nullptr);
  xmlChar* constraint = ns ? qbxXmlCreateXmlString(ns) : nullptr;
  if (ns && !constraint) schemaError("XMLSchema error : namespace '%s' cannot be converted", ns);
  xmlNodePtr n = attribute ? schema->createAnyAttribute(constraint) : schema->createAny(constraint);
  qbxXmlReleaseXmlString(constraint);
  return n;
}

// Makes no wrapper type: what comes back is the description of a single item, and the caller
// repeats it in its own record. XSRecord does so by setting maxOccurs on the declaration it
// places.
const XSNode* XSList::CreateList(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& listType,
                                 const FieldTypeInterface& itemType, const char* name, const char* ns) {
  if (listType.getArrayInterface().getDimension() != 1)
    schemaError("Multi-dimentional arrays cannot be serialized as lists");
  // The item's own name and namespace win; those handed down by the caller are the fallback.
  const char* itemNs = itemType.getXMLNamedAttribute(F::XML_Namespace, ns);
  const char* itemName = itemType.getXMLNamedAttribute(F::XML_Name, name);
  XSSchema* target = itemSchemaFor(builder, schema, itemNs);
  return builder->buildXSType(target, itemType, itemName, itemNs);
}

const XSNode* XSList::CreateAnyAttribute(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& listType) {
  if (listType.getArrayInterface().getDimension() != 1)
    schemaError("Multi-dimentional arrays cannot be serialized as anyAttribute");
  xmlNodePtr any = CreateWildcard(schema, listType, true);
  // The wildcard is reported as a declaration, so the caller inserts the node as it is and gives
  // it no name.
  return builder->setResult(XSBuilder::Result_ArrayDeclaration, any, schema, true, false, nullptr);
}

const XSNode* XSArray::buildXSComplexType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                          const char* name, const char* ns) const {
  FieldTypeInterface item = type.getArrayInterface().getTypeInterface();
  // The list form is tested first, so it wins over anyAttribute when a type has both attributes.
  // CreateArray handles what remains.
  if (type.hasAttribute(F::XML_List)) return CreateList(builder, schema, type, item, name, ns);
  if (type.hasAttribute(F::XML_AnyAttribute)) return CreateAnyAttribute(builder, schema, type);
  return CreateArray(builder, schema, type, item, name, ns);
}

// The name parameter is ignored: a wrapper type is named by xstypename or from the name path, and
// the element around it is named by the caller.
const XSNode* XSArray::CreateArray(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& arrayType,
                                   const FieldTypeInterface& itemType, const char*, const char* ns) {
  const char* typeName = arrayType.getXMLNamedAttribute(F::XS_TypeName, nullptr);
  const char* typeNs = arrayType.getXMLNamedAttribute(F::XS_TypeNamespace, nullptr);
  // From here on schema is that of the type's own namespace. The wrapper is built there, and an
  // item without a namespace follows it there through the next line.
  if (typeNs) schema = builder->schemaForNamespace(typeNs, false);
  const char* itemNs = itemType.getXMLNamedAttribute(F::XML_Namespace, typeNs ? typeNs : ns);
  const char* itemName = itemType.getXMLNamedAttribute(F::XML_Name, "element");

  // A name made from the name path.
  std::string generated;
  // The text is kept in a string declared outside this block because typeName points into it until
  // the function returns.
  if (!typeName && builder->style == RPC &&
      (builder->encodingMode == Encoded || builder->parentKind == XMLImplementation::Kind_Object)) {
    generated = builder->getCurrentName();
    typeName = generated.c_str();
  }

  XSSchema* itemSchema = itemSchemaFor(builder, schema, itemNs);
  schema->importSchema(itemSchema);
  const XSNode* r = builder->buildXSType(itemSchema, itemType, itemName, itemNs);
  if (!r) schemaError("XMLSchema error : no description of the array item");
  // The result record is reused by the next build: take what is needed now.
  XSNode item = *r;

  bool optional = itemType.hasAttribute(F::XML_Optional);
  ArrayInterface array = arrayType.getArrayInterface();
  // A one-dimensional static array holds at most its declared size.
  std::string maxOccurs = "unbounded";
  // A static array of 10 elements gives "10". Dynamic arrays and static ones of several dimensions
  // stay "unbounded".
  if (!array.isDynamic() && array.getDimension() == 1) maxOccurs = XSHelper::itoxml(array.getNbElements(1));

  xmlNodePtr complex = schema->createComplexType(false);
  // A nested record group has no name or type to declare. It goes straight under the complex type,
  // without a sequence around it, and carries the occurrence bounds itself.
  if (item.isGroup) {
    qbxXmlNodeAppendChild(complex, item.node);
    setOccurs(item.node, maxOccurs, optional);
  } else {
    xmlNodePtr sequence = schema->createSequence();
    qbxXmlNodeAppendChild(complex, sequence);
    itemSchema->importSchema(item.schema);
    bool nillable = itemType.hasAttribute(F::XML_Nillable);
    xmlNodePtr d;
    // In the same schema the item is a local element, named and typed in place inside the
    // sequence.
    if (itemSchema == schema) {
      d = XSDeclarationOf(schema, item, false);
      schema->addName(d, itemName, itemNs);
      if (nillable) qbxXmlNodeSetAttribute(d, X("nillable"), X("true"));
    } else {
      // The item is a global element of its own namespace, declared once.
      xmlNodePtr g = XSDeclarationOf(itemSchema, item, false);
      itemSchema->addName(g, itemName, itemNs);
      // Set before the global declaration is compared, since SameDefinition looks at attributes
      // too. The same element name used once with and once without nillable therefore counts as
      // two definitions.
      if (nillable) qbxXmlNodeSetAttribute(g, X("nillable"), X("true"));
      try {
        // The call may free the node it is given and return an older equal one, hence the
        // assignment. When it throws it has already freed that node, so the handler frees just the
        // wrapper, which takes the attached sequence with it.
        g = XSDeclareGlobalOnce(itemSchema, g);
      } catch (...) {
        qbxXmlNodeRelease(complex);
        throw;
      }
      d = schema->createElement();
      schema->addRef(d, qbxXmlNodeGetAttribute(g, X("name")), itemSchema);
      schema->importSchema(item.schema);
    }
    // The bounds go on the local element or on the reference, because XML Schema allows no
    // minOccurs or maxOccurs on a global element.
    setOccurs(d, maxOccurs, optional);
    qbxXmlNodeAppendChild(sequence, d);
  }

  // Without a type name the wrapper is returned unattached, and the caller has to append it under
  // its own declaration. Otherwise XSNameComplexType takes it over and also frees it on its error
  // paths.
  if (!typeName) return builder->setResult(XSBuilder::Result_ArrayAnonymous, complex, schema, false, false, nullptr);
  return XSNameComplexType(builder, schema, complex, typeName, arrayType, XSBuilder::Result_ArrayNamed);
}

}  // namespace webservice
