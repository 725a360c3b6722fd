// VARCHAR simple-type builder (webservice::XSVarChar): a VARCHAR(n) as an
// xsd:string restriction with its maxLength, named or anonymous.
#pragma once

#include "qbx_export.h"
#include "schema/XSNode.h"

namespace webservice {

class QBX_API XSVarChar : public XSSimpleType {
 public:
  const XSNode* buildXSSimpleType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                  const char* name, const char* ns) const override;
  ~XSVarChar() override = default;
};

}  // namespace webservice
