// Character value mappers: CHAR, VARCHAR, STRING and TEXT to and from XSD
// string and the string-like XSD types, and STRING values naming a file as
// XOP attachments.
//
// The text passes unchanged both ways (CHAR loses its trailing blanks when
// written); what constrains a text is the type's own facets, applied by the
// callers. The writers and readers of one class all do the same: their names
// only follow the XSD type.
#pragma once

#include "XMLSimpleType.h"

namespace webservice {

// The XSD part of the writer and reader names of VARCHAR and STRING; String
// also serves anySimpleType, anyType and the XSD attribute 1.
#define QBX_XML_STRING_FORMS(X) \
  X(String) X(AnyURI) X(QName) X(NormalizedString) X(Token) X(Language) X(Name) X(NMTOKEN) X(NMTOKENS) X(NCName) \
  X(ID) X(IDREF) X(IDREFS) X(ENTITY) X(ENTITIES)

#define QBX_XML_VARCHAR_DECLARE(F)                                      \
  static bool VarCharToXML##F(const FieldInterface& value, LocaleString* out); \
  static bool XML##F##ToVarChar(const LocaleString* in, FieldInterface& value);
#define QBX_XML_STRING_DECLARE(F)                                      \
  static bool StringToXML##F(const FieldInterface& value, LocaleString* out); \
  static bool XML##F##ToString(const LocaleString* in, FieldInterface& value);

class QBX_API XMLChar : public XMLSimpleType {
 public:
  static constexpr const int* support = XMLSimpleTypeSupport::XMLChar;
  ~XMLChar() override;
  const int* getSupportedXSDType(int& count) const override;
  XSDAttribute getXSDType(const FieldTypeInterface& type) const override;
  FieldInterface createVariable(XSDAttribute xsdType) const override;
  bool convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const override;
  bool convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const override;
  bool checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const override;

  static bool CharToXMLString(const FieldInterface& value, LocaleString* out);
  static bool XMLStringToChar(const LocaleString* in, FieldInterface& value);
};

class QBX_API XMLVarChar : public XMLSimpleType {
 public:
  static constexpr const int* support = XMLSimpleTypeSupport::XMLVarChar;
  ~XMLVarChar() override;
  const int* getSupportedXSDType(int& count) const override;
  XSDAttribute getXSDType(const FieldTypeInterface& type) const override;
  FieldInterface createVariable(XSDAttribute xsdType) const override;
  bool convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const override;
  bool convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const override;
  bool checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const override;

  QBX_XML_STRING_FORMS(QBX_XML_VARCHAR_DECLARE)
};

class QBX_API XMLString : public XMLSimpleType {
 public:
  static constexpr const int* support = XMLSimpleTypeSupport::XMLString;
  ~XMLString() override;
  const int* getSupportedXSDType(int& count) const override;
  XSDAttribute getXSDType(const FieldTypeInterface& type) const override;
  FieldInterface createVariable(XSDAttribute xsdType) const override;
  bool convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const override;
  bool convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const override;
  // A STRING of a type with xmloptimizedcontent names a file whose content
  // travels as the attachment.
  bool convertToXOP(const FieldTypeInterface& type, const FieldInterface& value, LocaleString* out,
                    XOPInterface* xop) const override;
  bool convertFromXOP(const FieldTypeInterface& type, const LocaleString* contentId, FieldInterface& value,
                      XOPInterface* xop) const override;
  bool convertBinaryFromXOP(const FieldTypeInterface& type, const char* text, FieldInterface& value,
                            XOPInterface* xop) const override;
  bool checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const override;

  QBX_XML_STRING_FORMS(QBX_XML_STRING_DECLARE)
};

class QBX_API XMLText : public XMLSimpleType {
 public:
  static constexpr const int* support = XMLSimpleTypeSupport::XMLText;
  ~XMLText() override;
  const int* getSupportedXSDType(int& count) const override;
  XSDAttribute getXSDType(const FieldTypeInterface& type) const override;
  FieldInterface createVariable(XSDAttribute xsdType) const override;
  bool convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const override;
  bool convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const override;
  bool checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const override;

  // An empty TEXT has no text: false.
  static bool TextToXMLString(const FieldInterface& value, LocaleString* out);
  static bool XMLStringToText(const LocaleString* in, FieldInterface& value);
};

#undef QBX_XML_VARCHAR_DECLARE
#undef QBX_XML_STRING_DECLARE

}  // namespace webservice
