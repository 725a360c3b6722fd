// Schema builder framework (webservice::XSBuilder): one schema per target
// namespace, the dispatch of a 4GL type to its type builder, and the generic
// description of simple types with their facets.
//
// Design. A builder lives for one description. It keeps its namespace
// schemas in creation order (their count numbers the prefixes "s1", "s2",
// ...), the schema without namespace and the schema that only imports
// WS-Addressing; the type builders it dispatches to are shared, stateless
// objects of the XML binding (XMLImplementation), passed in as two borrowed
// tables. The dispatch keeps two words, the kind of builder now running and
// the kind of the enclosing step, and restores both when a step ends, also
// when it throws. Each build step answers with an XSNode record that the
// builder owns, one per result slot, valid until the same slot is used again:
// two builders never share a result.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <utility>
#include <vector>

#include "TypeInterface.h"
#include "TypeNameGenerator.h"
#include "XMLImplementation.h"
#include "qbx_export.h"
#include "schema/XSNode.h"

namespace webservice {

class XSSchema;

class QBX_API XSBuilder : public TypeNameGenerator {
 public:
  // What is being described: a message part (or the root of
  // CreateXMLSchemas), a SOAP header, a SOAP fault.
  enum XSMode : int { Mode_Part = 0, Mode_Header = 1, Mode_Fault = 2 };

  // The result records of the build steps, one per kind of result.
  enum ResultSlot : int {
    Result_SimpleDeclaration,
    Result_SimpleNamed,
    Result_SimpleAnonymous,
    Result_VarCharNamed,
    Result_VarCharAnonymous,
    Result_CharNamed,
    Result_CharAnonymous,
    Result_DecimalNamed,
    Result_DecimalAnonymous,
    Result_Primitive,
    Result_ArrayDeclaration,
    Result_ArrayNamed,
    Result_ArrayAnonymous,
    Result_RecordDeclaration,
    Result_RecordNamed,
    Result_RecordAnonymous,
    Result_RecordGroup,
    Result_Object,
    Result_Encoded,
    Result_Count
  };

  XSBuilder(bool mtom, XSComplexType* const* complexBuilders, XSSimpleType* const* simpleBuilders);
  ~XSBuilder() override;
  XSBuilder(const XSBuilder&) = delete;
  XSBuilder& operator=(const XSBuilder&) = delete;

  // The schema of a new namespace (ns a locale text); with a null ns the
  // schema without namespace.
  virtual XSSchema* createSchema(const char* ns, bool attributeQualified) = 0;
  // The common worker of the implementations.
  XSSchema* createSchema(xmlDocPtr doc, const char* ns, bool attributeQualified, bool ownsDocument);
  // The schema of the namespace, made when there is none yet.
  XSSchema* schemaForNamespace(const char* ns, bool attributeQualified);
  // Forgets the namespace schemas and the schema without namespace.
  void reset();
  void emptySchemaImportWSAddressingSchema(xmlDocPtr doc);

  const XSNode* buildXSType(XSSchema* schema, const FieldTypeInterface& type, const char* name, const char* ns);
  const XSNode* buildXSSimpleType(XSSchema* schema, const FieldTypeInterface& type, const char* name,
                                  const char* ns);
  void buildXSFacets(XSSchema* schema, xmlNodePtr restriction, const FieldTypeInterface& type);

  // Fills the record of a slot and returns it.
  const XSNode* setResult(ResultSlot slot, xmlNodePtr node, XSSchema* schema, bool declaration, bool named,
                          const xmlChar* typeName, bool group = false);

  // The namespace schemas, in creation order (key: the namespace as given).
  const std::vector<std::pair<std::string, XSSchema*>>& getSchemas() const { return schemas; }
  XSSchema* getNoNamespaceSchema() const { return noNamespaceSchema; }
  XSSchema* getAddressingSchema() const { return addressingSchema; }

  WSStyle style = Document;
  EncodingMode encodingMode = Literal;
  XSMode mode = Mode_Part;
  bool mtom;
  int currentKind = XMLImplementation::Kind_Object;
  int parentKind = XMLImplementation::Kind_Object;

 protected:
  std::vector<std::pair<std::string, XSSchema*>> schemas;
  XSSchema* noNamespaceSchema = nullptr;
  XSSchema* addressingSchema = nullptr;
  XSSimpleType* const* simpleBuilders;
  XSComplexType* const* complexBuilders;

 private:
  const xmlChar* xsdTypeName(const FieldTypeInterface& type) const;
  XSNode results[Result_Count];
};

}  // namespace webservice
