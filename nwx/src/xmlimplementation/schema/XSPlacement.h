// Placement rules shared by the array and record schema builders: the
// declaration of a build result, global declarations made once per schema,
// and the naming of a complex type against one of the same name.
#pragma once

#include <libxml/tree.h>

#include "schema/XSBuilder.h"

namespace webservice {

// The declaration of a result in the schema: the result's own node when it
// is a declaration, else a new xsd:element (or xsd:attribute) referring to
// its named type or holding its anonymous type.
xmlNodePtr XSDeclarationOf(XSSchema* in, const XSNode& r, bool attribute);

// Puts a named global declaration into the schema once: a declaration of
// the same kind and name already there is returned (and g freed) when it
// has the same definition, else the call throws.
xmlNodePtr XSDeclareGlobalOnce(XSSchema* in, xmlNodePtr g);

// Names a complex type built from a type, appends it to the schema and
// enters it there; a type of the same name with the same definition is
// reused (and complex freed). Another definition gets a name made unique,
// except when documents carry the name as xsi:type (use-type-definition on
// and the type has both xstypename and xstypenamespace): then the call
// throws. typeName is a locale text.
const XSNode* XSNameComplexType(XSBuilder* builder, XSSchema* schema, xmlNodePtr complex, const char* typeName,
                                const FieldTypeInterface& type, XSBuilder::ResultSlot slot);

}  // namespace webservice
