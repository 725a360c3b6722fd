// Schema builders of simple values and objects (webservice::XSPrimitive,
// webservice::XSObject).
#pragma once

#include "qbx_export.h"
#include "schema/XSNode.h"

namespace webservice {

// Every simple 4GL type: the builder's simple-type rules.
class QBX_API XSPrimitive : public XSComplexType {
 public:
  ~XSPrimitive() override = default;
  const XSNode* buildXSComplexType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                   const char* name, const char* ns) const override;
};

// OBJECT values: an xsd:any wildcard (xmlany) or an untyped element.
class QBX_API XSObject : public XSComplexType {
 public:
  ~XSObject() override = default;
  const XSNode* buildXSComplexType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                   const char* name, const char* ns) const override;
};

}  // namespace webservice
