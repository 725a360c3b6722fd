// Simple-type mapper interface: the defaults of the base class.
#include "XMLSimpleType.h"

namespace webservice {

XMLSimpleType::~XMLSimpleType() = default;

bool XMLSimpleType::convertToXOP(const FieldTypeInterface&, const FieldInterface&, LocaleString*, XOPInterface*) const {
  return false;
}

bool XMLSimpleType::convertFromXOP(const FieldTypeInterface&, const LocaleString*, FieldInterface&,
                                   XOPInterface*) const {
  return false;
}

bool XMLSimpleType::convertBinaryFromXOP(const FieldTypeInterface&, const char*, FieldInterface&, XOPInterface*) const {
  return false;
}

bool XMLSimpleType::Serves(const int* support, int count, int xsdType) {
  if (xsdType == FieldTypeInterface::XSD_None) return true;
  for (int i = 0; i < count; i++)
    if (support[i] == xsdType) return true;
  return false;
}

}  // namespace webservice
