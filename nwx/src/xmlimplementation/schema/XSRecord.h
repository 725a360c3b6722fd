// Record schema builder (webservice::XSRecord): a RECORD as an
// xsd:complexType of its XML form (or a bare model group for the nested
// forms), one declaration per member.
//
// Design. The skeleton of the form gives two holders, one for the member
// particles and one for the attributes; each member is described through
// the builder dispatch in the schema of its namespace and placed in the
// holder of its node kind, directly or, for another namespace, as a
// reference to a global declaration there (declared once: a second one of
// the same name must have the same definition). A named record is compared
// with a type of the same name already in its schema: the same definition
// is reused, another gets a name of its own, unless the documents carry the
// name (use-type-definition with a type namespace), which is refused.
#pragma once

#include "qbx_export.h"
#include "schema/XSNode.h"

namespace webservice {

class QBX_API XSRecord : public XSComplexType {
 public:
  ~XSRecord() override = default;
  const XSNode* buildXSComplexType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                   const char* name, const char* ns) const override;
};

}  // namespace webservice
