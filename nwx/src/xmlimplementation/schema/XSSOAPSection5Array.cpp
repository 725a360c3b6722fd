// Schema builder of SOAP-encoded arrays: ArrayOf type names, the item
// declaration and the wsdl:arrayType value.
#include "schema/XSSOAPSection5Array.h"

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
#include "webservice/WSEngine.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

[[noreturn]] void schemaError(const char* message) { throw new XMLSchemaException(XMLDriverError, message); }

}  // namespace

// The element type is taken from the array interface and the work goes to the static CreateArray,
// which can thus be called for another element type too.
const XSNode* XSSOAPSection5Array::buildXSComplexType(XSBuilder* builder, XSSchema* schema,
                                                      const FieldTypeInterface& type, const char* name,
                                                      const char* ns) const {
  if (type.hasAttribute(F::XML_List)) schemaError("List not supported in encoded");
  return CreateArray(builder, schema, type, type.getArrayInterface().getTypeInterface(), name, ns);
}

// Works with two schemas: A receives the array type, E the item declaration, and they are the same
// unless the item has a namespace of its own. The element is described first, its result is turned
// into the item declaration D, and CreateArrayType then finds or makes the named type T. The
// result is reported as a named type in A.
const XSNode* XSSOAPSection5Array::CreateArray(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& arrayType,
                                               const FieldTypeInterface& elementType, const char*, const char* ns) {
  const char* typeNs = arrayType.getXMLNamedAttribute(F::XS_TypeNamespace, nullptr);
  const char* typeName = arrayType.getXMLNamedAttribute(F::XS_TypeName, nullptr);
  XSSchema* A = typeNs ? builder->schemaForNamespace(typeNs, false) : schema;
  // With a given type name already entered in A the work ends here, before the element is
  // described, so an array type met again adds nothing to the schemas.
  if (typeName) {
    xmlChar* utf8 = qbxXmlCreateXmlString(typeName);
    xmlNodePtr existing = utf8 ? A->findType(utf8) : nullptr;
    qbxXmlReleaseXmlString(utf8);
    if (existing)
      return builder->setResult(XSBuilder::Result_Encoded, existing, A, false, true,
                                qbxXmlNodeGetAttribute(existing, X("name")));
  }
  const char* M;
  // M is the item's namespace. An "any" element takes the array's type namespace, else the
  // caller's. Other elements use their own, and inherit the caller's if the array has no type
  // namespace. With type namespace "urn:t" and no element namespace M is null, so E stays A, the
  // schema of "urn:t".
  if (elementType.getXMLNodeTypeAttribute(builder->encodingMode) == F::Node_Any)
    M = typeNs ? typeNs : ns;
  else
    M = elementType.getXMLNamedAttribute(F::XML_Namespace, typeNs ? nullptr : ns);
  const char* I = elementType.getXMLNamedAttribute(F::XML_Name, "item");
  XSSchema* E = A;
  if (M) {
    if (std::strcmp(M, xml_ns_xmlns) == 0) schemaError("XMLNS namespace not allowed on array");
    E = builder->schemaForNamespace(M, true);
  }
  A->importSchema(E);

  const XSNode* described = builder->buildXSType(E, elementType, I, M);
  if (!described) schemaError("XMLSchema error : no description of the array element");
  // Copied because the steps below change an anonymous type into a named one in this record.
  XSNode R = *described;
  xmlNodePtr D;
  if (R.isDeclaration) {
    D = R.node;
    E->addName(D, I, M);
  } else {
    D = E->createElement();
    E->addName(D, I, M);
    // The type attribute of D can refer to a global type but not to an anonymous one, so such a
    // type is named and added to its schema first.
    if (!R.isNamedType) {
      // An anonymous element type becomes a global type named after the
      // array's context (the item name when there is none).
      std::string context = builder->getCurrentName();
      const xmlChar* unique = R.schema->generateUniqueTypeName(context.empty() ? I : context.c_str());
      if (!unique) {
        qbxXmlNodeRelease(R.node);
        qbxXmlNodeRelease(D);
        schemaError("XMLSchema error : no type name can be made for an array element");
      }
      // The name must be set before enterType, which uses the attribute value as table key.
      // R.typeName is then read back from the node because the generated text lasts just until the
      // next generated name.
      qbxXmlNodeSetAttribute(R.node, X("name"), unique);
      R.schema->add(R.node);
      R.schema->enterType(R.node);
      R.isNamedType = true;
      R.typeName = qbxXmlNodeGetAttribute(R.node, X("name"));
    }
    // The type is written with the prefix of R.schema, which the import on the next line declares
    // in E. When both are the same schema the import does nothing.
    E->addTNSSchemaType(D, R.typeName, R.schema);
    E->importSchema(R.schema);
  }

  bool existed = false;
  xmlNodePtr T;
  try {
    T = CreateArrayType(builder, A, arrayType.getArrayInterface(), D, E, R, typeName, existed);
  } catch (...) {
    // Without a parent D still belongs to this method; once appended to the new type it goes with
    // that tree.
    if (!D->parent) qbxXmlNodeRelease(D);
    throw;
  }
  if (existed) {
    if (!D->parent) qbxXmlNodeRelease(D);
  } else {
    A->enterType(T);
    // In a schema of its own the item is referenced from the array type by name, so D itself must
    // stand as a global declaration in E. With E equal to A, D is already inside the sequence.
    if (E != A) XSDeclareGlobalOnce(E, D);
  }
  return builder->setResult(XSBuilder::Result_Encoded, T, A, false, true, qbxXmlNodeGetAttribute(T, X("name")));
}

// Composes the type name N, returns a type of that name if A has one, and otherwise builds
// complexType, complexContent and a restriction of soap-enc:Array with the item sequence and the
// arrayType attribute. The new type is added to A here, but the caller enters it in the type
// table.
xmlNodePtr XSSOAPSection5Array::CreateArrayType(XSBuilder*, XSSchema* A, const ArrayInterface& array, xmlNodePtr D,
                                                XSSchema* E, const XSNode& R, const char* typeName, bool& existed) {
  A->addSOAPEncoding();
  std::string item = C(qbxXmlNodeGetAttribute(D, X("name")));
  int n = array.getDimension();
  const xmlChar* declaredType = qbxXmlNodeGetAttribute(D, X("type"));

  std::string N;
  if (typeName) {
    xmlChar* utf8 = qbxXmlCreateXmlString(typeName);
    if (!utf8) schemaError("XMLSchema error : type name cannot be converted");
    N = C(utf8);
    qbxXmlReleaseXmlString(utf8);
  } else {
    // For type "xsd:int" and item "item", a dynamic array gives "ArrayOfint" with one dimension
    // and "ArrayOfint_2D" with two. Item "line" gives "ArrayOfint_1D_line". A fixed 3 by 4 array
    // gives "ArrayOfint_3_4".
    N = "ArrayOf";
    if (R.isNamedType && R.typeName) {
      N += C(R.typeName);
    } else if (declaredType) {
      const char* colon = std::strchr(C(declaredType), ':');
      N += colon ? colon + 1 : C(declaredType);
    } else {
      schemaError("Typename is missing for SOAPSec5 arrays");
    }
    if (array.isDynamic()) {
      if (n == 2) N += "_2D";
      if (n == 3) N += "_3D";
      if (item != "item") {
        if (n == 1) N += "_1D";
        N += "_" + item;
      }
    } else {
      for (int d = 1; d <= n && d <= 3; d++) N += "_" + XSHelper::itoxml(array.getNbElements(d));
    }
  }
  if (xmlNodePtr existing = A->findType(X(N.c_str()))) {
    existed = true;
    return existing;
  }

  xmlNodePtr complex = A->createComplexType(X(N.c_str()));
  xmlNodePtr attribute = A->createAttribute();
  qbxXmlNodeSetAttribute(attribute, X("ref"), X("soap-enc:arrayType"));
  // V is the element type followed by the bounds. The import comes before the prefix is used, so
  // that the prefix is declared in A; a type text read from the declaration already carries its
  // own prefix.
  std::string V;
  if (R.isNamedType && R.typeName) {
    A->importSchema(R.schema);
    if (R.schema->getPrefix()) V = std::string(C(R.schema->getPrefix())) + ":";
    V += C(R.typeName);
  } else {
    V = declaredType ? C(declaredType) : "";
  }
  V += "[";
  if (array.isDynamic() || !WSEngine::Instance()->wsdlArraySize) {
    // Open bounds are shown by commas alone: one dimension gives "[]", three give "[,,]". Fixed
    // bounds, written when wsdlArraySize is set, give for example "[3,4]".
    V.append(static_cast<size_t>(n > 0 ? n - 1 : 0), ',');
  } else {
    for (int d = 1; d <= n; d++) V += (d > 1 ? "," : "") + XSHelper::itoxml(array.getNbElements(d));
  }
  V += "]";
  qbxXmlNodeSetAttributeNS(attribute, X("wsdl"), X(xml_ns_wsdl), X("arrayType"), X(V.c_str()));

  xmlNodePtr content = A->createComplexContent();
  xmlNodePtr restriction = A->createRestriction(X("soap-enc"), X("Array"));
  xmlNodePtr sequence = A->createSequence();
  qbxXmlNodeAppendChild(complex, content);
  qbxXmlNodeAppendChild(content, restriction);
  qbxXmlNodeAppendChild(restriction, sequence);
  xmlNodePtr P = D;
  if (E != A) {
    P = A->createElement();
    A->addRef(P, X(item.c_str()), E);
    A->importSchema(E);
  }
  qbxXmlNodeAppendChild(sequence, P);
  // The occurrence limits go on P, the particle in the sequence. When P is a reference, the global
  // D stays without them, as XML Schema does not allow them on a global declaration.
  qbxXmlNodeSetAttribute(P, X("maxOccurs"), X("unbounded"));
  qbxXmlNodeSetAttribute(P, X("minOccurs"), X("0"));
  // XML Schema wants the attributes of a restriction after its model group, so this append must
  // follow that of the sequence.
  qbxXmlNodeAppendChild(restriction, attribute);
  A->add(complex);
  return complex;
}

}  // namespace webservice
