// BYTE value mapper (webservice::XMLByte): BYTE values inline as XSD
// base64Binary (the default) or hexBinary, or as XOP attachments referenced
// by a content id.
#pragma once

#include "XMLSimpleType.h"

namespace webservice {

class QBX_API XMLByte : public XMLSimpleType {
 public:
  static constexpr const int* support = XMLSimpleTypeSupport::XMLByte;
  // The host name after the at sign of BYTE content ids.
  static constexpr const char* kContentIdHost = "qbx.vexmoor.com";

  ~XMLByte() override;
  const int* getSupportedXSDType(int& count) const override;
  XSDAttribute getXSDType(const FieldTypeInterface& type) const override;
  FieldInterface createVariable(XSDAttribute xsdType) const override;
  bool convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const override;
  bool convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const override;
  bool convertToXOP(const FieldTypeInterface& type, const FieldInterface& value, LocaleString* out,
                    XOPInterface* xop) const override;
  bool convertFromXOP(const FieldTypeInterface& type, const LocaleString* contentId, FieldInterface& value,
                      XOPInterface* xop) const override;
  bool checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const override;

  // The writers and readers; false when the value cannot be written or the
  // text read. An empty BYTE has no inline form.
  static bool ByteToXMLBase64Binary(const FieldInterface& value, LocaleString* out);
  static bool ByteToXMLHexBinary(const FieldInterface& value, LocaleString* out);
  static bool XMLBase64BinaryToByte(const LocaleString* in, FieldInterface& value);
  static bool XMLHexBinaryToByte(const LocaleString* in, FieldInterface& value);
};

}  // namespace webservice
