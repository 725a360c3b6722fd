// DECIMAL and MONEY simple-type builder (webservice::XSDecimal): an
// xsd:decimal restriction with the declared precision and scale.
#pragma once

#include "qbx_export.h"
#include "schema/XSNode.h"

namespace webservice {

class QBX_API XSDecimal : public XSSimpleType {
 public:
  const XSNode* buildXSSimpleType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                  const char* name, const char* ns) const override;
  ~XSDecimal() override = default;
};

}  // namespace webservice
