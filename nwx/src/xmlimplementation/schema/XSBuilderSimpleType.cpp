// Generic simple-type builder of XSBuilder: a simple 4GL type as a typed
// declaration, an anonymous restriction or a named simple type, and the
// facets of its xsd* attributes.
#include <cstdio>
#include <cstring>
#include <string>

#include "NWXUtils.h"
#include "QbxXml.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLExceptions.h"
#include "XMLSimpleType.h"
#include "XSDManager.h"
#include "schema/XSBuilder.h"
#include "schema/XSHelper.h"
#include "schema/XSSchema.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

struct Utf8 {
  explicit Utf8(const char* t) : text(t ? qbxXmlCreateXmlString(t) : nullptr) {}
  ~Utf8() { qbxXmlReleaseXmlString(text); }
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;
  xmlChar* text;
};

// The facet elements, in the order they are written, by XSFacetAttribute.
const char* const kFacetNames[] = {"length",       "minLength",    "maxLength",    "minInclusive",
                                   "maxInclusive", "minExclusive", "maxExclusive", "totalDigits",
                                   "fractionDigits", "pattern",    "whiteSpace",   "enumeration"};
static_assert(sizeof kFacetNames / sizeof kFacetNames[0] == F::XSD_Enumeration + 1, "one name per facet");

bool isRangeFacet(int f) { return f >= F::XSD_MinInclusive && f <= F::XSD_MaxExclusive; }

[[noreturn]] void schemaError(const char* message, const char* text = nullptr) {
  if (text) throw new XMLSchemaException(XMLDriverError, message, text);
  throw new XMLSchemaException(XMLDriverError, message);
}

// Appends one facet element with a locale value.
void appendFacet(XSSchema* schema, xmlNodePtr restriction, const char* facet, const std::string& value) {
  Utf8 u(value.c_str());
  if (!u.text) schemaError("XMLSchema error : facet value '%s' cannot be converted", value.c_str());
  xmlNodePtr n = schema->createFacet(X(facet), u.text);
  if (n) qbxXmlNodeAppendChild(restriction, n);
}

// The value of a range facet of a DATE, DATETIME or INTERVAL type in its
// XML Schema form; other types' values as they are.
std::string rangeValue(const FieldTypeInterface& type, const char* value) {
  switch (type.getType()) {
    case F::TYPE_DATETIME: {
      std::string out;
      if (!XSHelper::Convert4GLtoXMLDateTime(type.getDimension(), value, out))
        schemaError("XMLSchema error : facet value '%s' has no XML Schema form", value);
      return out;
    }
    case F::TYPE_INTERVAL: {
      std::string out;
      if (!XSHelper::Convert4GLtoXMLDuration(type.getDimension(), value, out))
        schemaError("XMLSchema error : facet value '%s' has no XML Schema form", value);
      return out;
    }
    case F::TYPE_DATE: {
      if (XMLImplementation::GetInstance()->ignoreTimezone) return value;
      int y, m, d;
      bool summer = std::sscanf(value, "%d-%d-%d", &y, &m, &d) == 3 &&
                    NWXUtils_IsLocalTimeInSummerTimeExtended(y, m, d, -1, -1, -1);
      return std::string(value) + (summer ? NWXUtils_GetSummerTimeZone() : NWXUtils_GetWinterTimeZone());
    }
    default:
      return value;
  }
}

}  // namespace

void XSBuilder::buildXSFacets(XSSchema* schema, xmlNodePtr restriction, const FieldTypeInterface& type) {
  for (int f = F::XSD_Length; f <= F::XSD_Enumeration; f++) {
    const char* value = type.getXSFacetAttribute(static_cast<F::XSFacetAttribute>(f), nullptr);
    if (!value) continue;
    if (f == F::XSD_Enumeration) {
      // A split of the call's own: no tokenizer state shared with anybody.
      for (const std::string& v : XSHelper::SplitEnumeration(value)) appendFacet(schema, restriction, "enumeration", v);
    } else if (isRangeFacet(f)) {
      appendFacet(schema, restriction, kFacetNames[f], rangeValue(type, value));
    } else {
      appendFacet(schema, restriction, kFacetNames[f], value);
    }
  }
}

// The XSD built-in type name of a simple type: its xsd* attribute, else the
// default of its value mapper; anyType for the codes without mapper.
const xmlChar* XSBuilder::xsdTypeName(const FieldTypeInterface& type) const {
  int a = type.getXSDAttribute();
  if (a == F::XSD_None) {
    int code = type.getType();
    if (code < F::TYPE_SMALLINT || code > F::TYPE_BIGINT) return X("anyType");
    XMLSimpleType* mapper = XMLImplementation::GetInstance()->getSimpleType(code);
    a = mapper ? mapper->getXSDType(type) : 0;
  }
  const char* name = a == xsd::NOTATION ? nullptr : XSDManager::XSDName(a);
  if (!name) schemaError("XMLSchema error : no default XSD primitive found");
  return X(name);
}

namespace {

// The type of that name, or of a name made unique from it (the name
// followed by digits), that has the same definition; null when none has.
xmlNodePtr sameNamedDefinition(XSSchema* schema, const xmlChar* name, xmlNodePtr definition) {
  size_t n = std::strlen(reinterpret_cast<const char*>(name));
  for (auto it = schema->types().begin(); !it.atEnd(); ++it) {
    const char* key = reinterpret_cast<const char*>(it.key());
    if (std::strncmp(key, reinterpret_cast<const char*>(name), n) != 0) continue;
    const char* rest = key + n;
    while (*rest >= '0' && *rest <= '9') rest++;
    if (*rest) continue;
    if (XSHelper::SameDefinition(it.value(), definition)) return it.value();
  }
  return nullptr;
}

}  // namespace

const XSNode* XSBuilder::buildXSSimpleType(XSSchema* schema, const FieldTypeInterface& type, const char* name,
                                           const char* ns) {
  F::XMLNodeType k = type.getXMLNodeTypeAttribute(encodingMode);
  int code = type.getType();
  if (code < F::TYPE_RECORD && code >= 0 && simpleBuilders && simpleBuilders[code])
    if (const XSNode* r = simpleBuilders[code]->buildXSSimpleType(this, schema, type, name, ns)) return r;

  const xmlChar* t = xsdTypeName(type);
  bool optimized = mtom && type.hasNamedAttribute(F::XML_OptimizedContent);
  const char* contentTypes = optimized ? type.getXMLNamedAttribute(F::XML_OptimizedContent, nullptr) : nullptr;
  if (contentTypes && !*contentTypes) contentTypes = nullptr;

  if (const char* typeName = type.getXMLNamedAttribute(F::XS_TypeName, nullptr)) {
    if (const char* tns = type.getXMLNamedAttribute(F::XS_TypeNamespace, nullptr))
      schema = schemaForNamespace(tns, false);
    if (optimized) t = X("base64Binary");
    Utf8 u(typeName);
    if (!u.text) schemaError("XMLSchema error : type name '%s' cannot be converted", typeName);
    // The definition this type asks for, compared with one of the same name.
    xmlNodePtr simple = schema->createSimpleType(u.text);
    xmlNodePtr restriction = schema->createRestriction(X(xml_str_xsd), t);
    qbxXmlNodeAppendChild(simple, restriction);
    try {
      if (optimized) {
        if (contentTypes) schema->addMimeExpectedContentTypes(simple, contentTypes);
      } else {
        buildXSFacets(schema, restriction, type);
      }
    } catch (...) {
      qbxXmlNodeRelease(simple);
      throw;
    }
    if (xmlNodePtr existing = schema->findType(u.text)) {
      if (!XSHelper::CheckSimpleType(existing, X(xml_str_xsd), t, -1, -1, -1)) {
        qbxXmlNodeRelease(simple);
        schemaError("SimpleType name '%s' has already been used in another type definition", typeName);
      }
      if (xmlNodePtr same = sameNamedDefinition(schema, u.text, simple)) {
        qbxXmlNodeRelease(simple);
        return setResult(Result_SimpleNamed, same, schema, false, true, qbxXmlNodeGetAttribute(same, X("name")));
      }
      // Same base, other facets: the second type gets a name of its own, so
      // that neither use loses its restriction.
      const xmlChar* unique = schema->generateUniqueTypeName(typeName);
      if (!unique) {
        qbxXmlNodeRelease(simple);
        schemaError("XMLSchema error : no unique type name can be made from '%s'", typeName);
      }
      qbxXmlNodeSetAttribute(simple, X("name"), unique);
    }
    schema->add(simple);
    schema->enterType(simple);
    return setResult(Result_SimpleNamed, simple, schema, false, true, qbxXmlNodeGetAttribute(simple, X("name")));
  }

  if (const char* xns = type.getXMLNamedAttribute(F::XML_Namespace, nullptr)) schema = schemaForNamespace(xns, false);

  if (type.hasFacetAttributes()) {
    xmlNodePtr simple = schema->createSimpleType(nullptr);
    xmlNodePtr restriction = schema->createRestriction(X(xml_str_xsd), t);
    qbxXmlNodeAppendChild(simple, restriction);
    try {
      buildXSFacets(schema, restriction, type);
    } catch (...) {
      qbxXmlNodeRelease(simple);
      throw;
    }
    return setResult(Result_SimpleAnonymous, simple, schema, false, false, nullptr);
  }

  xmlNodePtr declaration;
  switch (k) {
    case F::Node_Base:
      declaration = schema->createElement();
      schema->addXSDSchemaType(declaration, reinterpret_cast<const char*>(t));
      break;
    case F::Node_Element:
    case F::Node_Attribute:
      declaration = k == F::Node_Element ? schema->createElement() : schema->createAttribute();
      if (k == F::Node_Element && optimized) {
        if (contentTypes) schema->addMimeExpectedContentTypes(declaration, contentTypes);
        t = X("base64Binary");
      }
      if (type.hasSwaRefAttribute())
        schema->addSwaRefSchemaType(declaration);
      else
        schema->addXSDSchemaType(declaration, reinterpret_cast<const char*>(t));
      break;
    default:
      schemaError("XMLSchema error : unsupported Node type");
  }
  return setResult(Result_SimpleDeclaration, declaration, schema, true, false, nullptr);
}

}  // namespace webservice
