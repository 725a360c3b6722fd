// Schema builder for one variable (webservice::XSSchemaBuilder): the schema
// documents that describe a variable's type, one per target namespace plus
// one for what has no namespace, each schema the root of a document of its
// own. The documents belong to the caller; the builder is used once.
#pragma once

#include "CoreInterface.h"
#include "qbx_export.h"
#include "schema/XSBuilder.h"

namespace webservice {

class QBX_API XSSchemaBuilder : public XSBuilder {
 public:
  XSSchemaBuilder(bool optimizedContent, XSComplexType* const* complexBuilders, XSSimpleType* const* simpleBuilders);
  ~XSSchemaBuilder() override = default;

  XSSchema* createSchema(const char* ns, bool attributeQualified) override;
  // Builds the schemas of the variable's type; the number of schemas made.
  int createSchemas(const FieldInterface& variable);
};

}  // namespace webservice
