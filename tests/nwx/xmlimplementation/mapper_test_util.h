// Helpers of the value mapper tests: XSD type numbers as attributes,
// libxml2's verdict on a text of an XML Schema built-in type, and the
// fixture that gives each test the runtime's attributes and an output string.
#pragma once

#include <gtest/gtest.h>
#include <libxml/xmlschemastypes.h>

#include <string>

#include "CoreInterface.h"
#include "PooledString.h"
#include "XMLImplementation.h"
#include "XMLSimpleType.h"
#include "typebuilder.h"

namespace qbxtest {

inline webservice::FieldTypeInterface::XSDAttribute xsdAttr(int v) {
  return static_cast<webservice::FieldTypeInterface::XSDAttribute>(v);
}

// libxml2's type of an XSD type number, XML_SCHEMAS_UNKNOWN for the types
// the mapper tests do not check.
inline xmlSchemaValType libxmlTypeOf(int x) {
  namespace xsd = webservice::xsd;
  switch (x) {
    case xsd::boolean: return XML_SCHEMAS_BOOLEAN;
    case xsd::byte: return XML_SCHEMAS_BYTE;
    case xsd::short_: return XML_SCHEMAS_SHORT;
    case xsd::int_: return XML_SCHEMAS_INT;
    case xsd::long_: return XML_SCHEMAS_LONG;
    case xsd::unsignedByte: return XML_SCHEMAS_UBYTE;
    case xsd::unsignedShort: return XML_SCHEMAS_USHORT;
    case xsd::unsignedInt: return XML_SCHEMAS_UINT;
    case xsd::unsignedLong: return XML_SCHEMAS_ULONG;
    case xsd::float_: return XML_SCHEMAS_FLOAT;
    case xsd::double_: return XML_SCHEMAS_DOUBLE;
    case xsd::decimal: return XML_SCHEMAS_DECIMAL;
    case xsd::integer: return XML_SCHEMAS_INTEGER;
    case xsd::negativeInteger: return XML_SCHEMAS_NINTEGER;
    case xsd::nonNegativeInteger: return XML_SCHEMAS_NNINTEGER;
    case xsd::nonPositiveInteger: return XML_SCHEMAS_NPINTEGER;
    case xsd::positiveInteger: return XML_SCHEMAS_PINTEGER;
    case xsd::date: return XML_SCHEMAS_DATE;
    case xsd::dateTime: return XML_SCHEMAS_DATETIME;
    case xsd::time: return XML_SCHEMAS_TIME;
    case xsd::gYear: return XML_SCHEMAS_GYEAR;
    case xsd::gYearMonth: return XML_SCHEMAS_GYEARMONTH;
    case xsd::gMonth: return XML_SCHEMAS_GMONTH;
    case xsd::gMonthDay: return XML_SCHEMAS_GMONTHDAY;
    case xsd::gDay: return XML_SCHEMAS_GDAY;
    case xsd::duration: return XML_SCHEMAS_DURATION;
    case xsd::base64Binary: return XML_SCHEMAS_BASE64BINARY;
    case xsd::hexBinary: return XML_SCHEMAS_HEXBINARY;
    default: return XML_SCHEMAS_UNKNOWN;
  }
}

// True when libxml2's XML Schema types take the text as a value of the type.
inline bool libxmlAccepts(xmlSchemaValType type, const char* text) {
  return xmlSchemaValidatePredefinedType(xmlSchemaGetBuiltInType(type), reinterpret_cast<const xmlChar*>(text),
                                         nullptr) == 0;
}
inline bool libxmlAccepts(int x, const char* text) { return libxmlAccepts(libxmlTypeOf(x), text); }

// The runtime's attributes (and its global fields, when asked) for the
// test, the mapper settings released after it, and an output string made
// without the string pool: its zone is exactly as large as its text, so a
// mapper must make room for what it writes.
class MapperTest : public ::testing::Test {
 protected:
  explicit MapperTest(bool globalFields = false) : globalFields_(globalFields) {}
  void SetUp() override {
    webservice::RunnerInterface::CreateAttributes();
    if (globalFields_) webservice::RunnerInterface::CreateGlobalFields();
    out = webservice::LocaleString::Create();
    ASSERT_NE(out, nullptr);
  }
  void TearDown() override {
    out->release();
    webservice::XMLImplementation::ReleaseSingleton();
    if (globalFields_) webservice::RunnerInterface::ReleaseGlobalFields();
    webservice::RunnerInterface::ReleaseAttributes();
  }

  // Writes a variable of the type holding the value (a text, null for NULL)
  // as the XSD type; the written text, or "<false>".
  std::string write(const webservice::XMLSimpleType& m, FieldType* type, const char* value, int x) {
    Var v(type);
    if (value) {
      EXPECT_EQ(v.set(value), 0) << value;
    }
    if (!m.convertToXML(xsdAttr(x), webservice::FieldInterface(v, false), out)) return "<false>";
    return out->getText();
  }
  // Reads the text as the XSD type into the value; whether it was read.
  static bool readInto(const webservice::XMLSimpleType& m, int x, const char* text, webservice::FieldInterface& f) {
    webservice::LocaleString* in = webservice::LocaleString::Create(text);
    bool ok = m.convertFromXML(xsdAttr(x), in, f);
    in->release();
    return ok;
  }

  webservice::LocaleString* out = nullptr;

 private:
  bool globalFields_;
};

}  // namespace qbxtest
