// WSDL schema builder (webservice::WSDLSchemaBuilder): the schemas of a SOAP
// service's message parts, headers and faults, built inside the WSDL
// document, literal or SOAP-encoded, and the endpoint-reference parts.
//
// Design. Every schema is created in the WSDL document; the generator moves
// the schema elements into its types element. Each entry point describes
// one root variable and returns its root declaration, a global declaration
// of its schema in document style. Type names made for anonymous root types
// are entered in the named-type table and made unique, so two parts never
// declare one global type twice.
#pragma once

#include "qbx_export.h"
#include "schema/XSBuilder.h"

namespace webservice {

class QBX_API WSDLSchemaBuilder : public XSBuilder {
 public:
  WSDLSchemaBuilder(bool mtom, xmlDocPtr document, XSComplexType* const* encodedBuilders,
                    XSComplexType* const* literalBuilders, XSSimpleType* const* simpleBuilders);
  ~WSDLSchemaBuilder() override = default;

  XSSchema* createSchema(const char* ns, bool attributeQualified) override;
  xmlNodePtr createLiteralSchema(const xmlChar* typeNameRoot, const FieldTypeInterface& type, const char* elementName,
                                 const char* ns, const char* elementNs, WSStyle style, XSMode mode);
  xmlNodePtr createEncodedSchema(const xmlChar* typeNameRoot, const FieldTypeInterface& type, const char* elementName,
                                 const char* ns, const char* elementNs, WSStyle style, XSMode mode);
  xmlNodePtr createWSAEndpointReferenceSchema(const xmlChar* typeNameRoot, const char* elementName, const char* ns,
                                              WSStyle style);
  void createEmptySchemaWithWSAddressingSchemaImport();

 private:
  void start(const xmlChar* typeNameRoot, WSStyle style, XSMode mode, EncodingMode encoding);

  xmlDocPtr document;
  XSComplexType* const* encodedBuilders;
  XSComplexType* const* literalBuilders;
};

}  // namespace webservice
