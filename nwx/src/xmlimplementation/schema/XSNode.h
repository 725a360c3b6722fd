// Results and interfaces of the schema builders: the record one build step
// returns (webservice::XSNode) and the two kinds of type builders
// (webservice::XSComplexType, webservice::XSSimpleType).
#pragma once

#include <libxml/tree.h>

#include "TypeInterface.h"
#include "qbx_export.h"

namespace webservice {

class XSBuilder;
class XSSchema;

// The result of one build step. A declaration is a complete particle the
// caller names and inserts; a named type is a global type already in its
// schema, referred to by typeName; anything else is an anonymous type the
// caller appends under its own declaration.
class QBX_API XSNode {
 public:
  XSNode() = default;
  XSNode(bool declaration, bool named, bool group = false)
      : isDeclaration(declaration), isNamedType(named), isGroup(group) {}
  virtual ~XSNode() = default;

  xmlNodePtr node = nullptr;
  XSSchema* schema = nullptr;
  bool isDeclaration = false;
  bool isNamedType = false;
  bool isGroup = false;
  // The node's own name attribute value for a named type, else null.
  const xmlChar* typeName = nullptr;
};

// Builder of one kind of 4GL type (primitive, array, record, object). The
// instances hold no data and are shared by every schema builder.
class QBX_API XSComplexType {
 public:
  virtual ~XSComplexType() = default;
  // Never null: a failure is thrown as an XMLSchemaException.
  virtual const XSNode* buildXSComplexType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                           const char* name, const char* ns) const = 0;
};

// Specialised builder of one simple 4GL type; null declines the type and
// leaves it to the generic rules of XSBuilder::buildXSSimpleType.
class QBX_API XSSimpleType {
 public:
  virtual const XSNode* buildXSSimpleType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                          const char* name, const char* ns) const = 0;
  virtual ~XSSimpleType() = default;
};

}  // namespace webservice
