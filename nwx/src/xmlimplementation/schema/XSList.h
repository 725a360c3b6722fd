// Schema builders of literal arrays (webservice::XSList, webservice::XSArray):
// a wrapper type with one repeated item, the xmllist form repeated in the
// enclosing record, and the xmlanyattribute form.
//
// Design. An array's complex type is built first and then compared with a
// type of the same name already in its schema: the same definition is
// reused, another one gets a name of its own when the name was generated
// from the name path, and is refused when the program gave it (xstypename).
// A static array's items are bounded by its declared size, as its values
// are written and read.
#pragma once

#include <libxml/tree.h>

#include "qbx_export.h"
#include "schema/XSNode.h"

namespace webservice {

class QBX_API XSList {
 public:
  virtual ~XSList() = default;
  static const XSNode* CreateList(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& listType,
                                  const FieldTypeInterface& itemType, const char* name, const char* ns);
  static const XSNode* CreateAnyAttribute(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& listType);
  // An xsd:any (or xsd:anyAttribute) whose namespace constraint is the
  // type's xmlnamespace.
  static xmlNodePtr CreateWildcard(XSSchema* schema, const FieldTypeInterface& type, bool attribute);
};

class QBX_API XSArray : public XSList, public XSComplexType {
 public:
  ~XSArray() override = default;
  const XSNode* buildXSComplexType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                   const char* name, const char* ns) const override;
  static const XSNode* CreateArray(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& arrayType,
                                   const FieldTypeInterface& itemType, const char* name, const char* ns);
};

}  // namespace webservice
