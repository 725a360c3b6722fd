// The common road of the sized simple-type builders (CHAR, VARCHAR, DECIMAL
// and MONEY): an xsd restriction carrying the declared size, named by the
// type's xstypename or the RPC name path, or anonymous in document style.
#pragma once

#include <initializer_list>
#include <utility>

#include "schema/XSBuilder.h"

namespace webservice {

struct XSSizedType {
  int acceptedXsd;      // the XSDAttribute taken besides "none"
  const char* base;     // local name of the restricted XSD type
  XSBuilder::ResultSlot named, anonymous;
  // The size facets in order; -1 leaves a facet out.
  int maxLength, totalDigits, fractionDigits;
};

// Null when the type carries facet attributes or another XSD type (the
// engine's switch is the caller's to test).
const XSNode* buildSizedSimpleType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                   const char* name, const XSSizedType& sized);

}  // namespace webservice
