// DECIMAL and MONEY simple-type builder: totalDigits and, unless the DECIMAL
// is floating, fractionDigits, when the engine's decimal-size switch is on.
#include "schema/XSDecimal.h"

#include "XMLSimpleType.h"
#include "schema/XSSizedType.h"
#include "webservice/WSEngine.h"

namespace webservice {

const XSNode* XSDecimal::buildXSSimpleType(XSBuilder* builder, XSSchema* schema, const FieldTypeInterface& type,
                                           const char* name, const char*) const {
  if (!WSEngine::Instance()->wsdlDecimalSize) return nullptr;
  XSSizedType sized{xsd::decimal, "decimal", XSBuilder::Result_DecimalNamed, XSBuilder::Result_DecimalAnonymous, -1,
                    type.getDecimalTotalPrecision(), type.getDecimalFractionPrecision()};
  return buildSizedSimpleType(builder, schema, type, name, sized);
}

}  // namespace webservice
