// VARCHAR simple-type builder: the declared length as a maxLength facet,
// when the engine's string-size switch is on and the type has no facets.
#include "schema/XSVarChar.h"

#include "XMLSimpleType.h"
#include "schema/XSSizedType.h"
#include "webservice/WSEngine.h"

namespace webservice {

const XSNode* XSVarChar::buildXSSimpleType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                           const char* name, const char*) const {
  if (!WSEngine::Instance()->wsdlStringSize) return nullptr;
  XSSizedType sized{xsd::string, "string", XSBuilder::Result_VarCharNamed, XSBuilder::Result_VarCharAnonymous,
                    type.getCharLength(), -1, -1};
  return buildSizedSimpleType(builder, schema, type, name, sized);
}

}  // namespace webservice
