// CHAR simple-type builder (webservice::XSChar): a CHAR(n) as an xsd:string
// restriction with its maxLength, named or anonymous.
#pragma once

#include "qbx_export.h"
#include "schema/XSNode.h"

namespace webservice {

class QBX_API XSChar : public XSSimpleType {
 public:
  const XSNode* buildXSSimpleType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                  const char* name, const char* ns) const override;
  ~XSChar() override = default;
};

}  // namespace webservice
