// Numeric value mappers: BOOLEAN, TINYINT, SMALLINT, INTEGER, BIGINT,
// SMALLFLOAT, FLOAT and DECIMAL/MONEY to and from the XSD numeric types and
// boolean.
//
// Design. Every mapper is a list of rows, one per XSD type it serves, the
// first row being its default (the XSD attribute 1). A row names its writer
// and reader (static functions of the class), its lexical form, its range or
// sign rule, the variable createVariable makes for it and whether the value
// facets are checked for it. The row lists below are the one table: the
// classes declare their functions from them and XMLNumeric.cpp builds the
// rows and the functions from the same lists, so a row cannot be declared
// and missing. The slots are common code (XMLNumericMapper) driven by the
// class's rows; no mapper has data members.
#pragma once

#include "XMLSimpleType.h"

namespace webservice {

// Row lists: X(xsd, Writer, Reader, form, pattern, lower, upper, newType,
// newQualifier, facets). form is Boolean, Float, Range (lower and upper
// bound handles, "none" for no bound) or one of the sign-only forms
// Negative, NonNegative, NonPositive, Positive. newType NONE makes no
// variable. DECIMAL qualifiers are precision * 256 + scale, 255 floating.
#define QBX_XML_BOOLEAN_ROWS(X) \
  X(boolean, BooleanToXMLBoolean, XMLBooleanToBoolean, Boolean, none, none, none, BOOLEAN, 0, false)

#define QBX_XML_TINYINT_ROWS(X)                                                                                 \
  X(byte, TinyIntToXMLByte, XMLByteToTinyInt, Range, Signed, minus128, plus127, TINYINT, 0, true)              \
  X(boolean, TinyIntToXMLBoolean, XMLBooleanToTinyInt, Boolean, none, none, none, TINYINT, 0, false)

#define QBX_XML_SMALLINT_ROWS(X)                                                                                    \
  X(short_, SmallIntToXMLShort, XMLShortToSmallInt, Range, Signed, minus32768, plus32767, SMALLINT, 0, true)       \
  X(byte, SmallIntToXMLByte, XMLByteToSmallInt, Range, Signed, minus128, plus127, SMALLINT, 0, true)               \
  X(unsignedByte, SmallIntToXMLUnsignedByte, XMLUnsignedByteToSmallInt, Range, Unsigned, zero, plus255, SMALLINT,  \
    0, true)                                                                                                        \
  X(boolean, SmallIntToXMLBoolean, XMLBooleanToSmallInt, Boolean, none, none, none, SMALLINT, 0, false)

#define QBX_XML_INTEGER_ROWS(X)                                                                                     \
  X(int_, IntegerToXMLInt, XMLIntToInteger, Range, Signed, minus2147483648, plus2147483647, INTEGER, 0, true)      \
  X(unsignedShort, IntegerToXMLUnsignedShort, XMLUnsignedShortToInteger, Range, Unsigned, zero, plus65535,         \
    INTEGER, 0, true)                                                                                               \
  X(boolean, IntegerToXMLBoolean, XMLBooleanToInteger, Boolean, none, none, none, NONE, 0, false)

#define QBX_XML_BIGINT_ROWS(X)                                                                                      \
  X(long_, BigIntToXMLLong, XMLLongToBigInt, Range, Signed, minus9223372036854775808, plus9223372036854775807,      \
    BIGINT, 0, true)                                                                                                \
  X(int_, BigIntToXMLInt, XMLIntToBigInt, Range, Signed, minus2147483648, plus2147483647, BIGINT, 0, true)         \
  X(short_, BigIntToXMLShort, XMLShortToBigInt, Range, Signed, minus32768, plus32767, BIGINT, 0, true)             \
  X(byte, BigIntToXMLByte, XMLByteToBigInt, Range, Signed, minus128, plus127, BIGINT, 0, true)                     \
  X(unsignedInt, BigIntToXMLUnsignedInt, XMLUnsignedIntToBigInt, Range, Unsigned, zero, plus4294967295, BIGINT, 0, \
    true)                                                                                                           \
  X(unsignedShort, BigIntToXMLUnsignedShort, XMLUnsignedShortToBigInt, Range, Unsigned, zero, plus65535, BIGINT,   \
    0, true)                                                                                                        \
  X(unsignedByte, BigIntToXMLUnsignedByte, XMLUnsignedByteToBigInt, Range, Unsigned, zero, plus255, BIGINT, 0,     \
    true)                                                                                                           \
  X(boolean, BigIntToXMLBoolean, XMLBooleanToBigInt, Boolean, none, none, none, BIGINT, 0, false)

#define QBX_XML_SMALLFLOAT_ROWS(X) \
  X(float_, SmallFloatToXMLFloat, XMLFloatToSmallFloat, Float, Float, none, none, SMALLFLOAT, 0, true)

#define QBX_XML_FLOAT_ROWS(X) \
  X(double_, FloatToXMLDouble, XMLDoubleToFloat, Float, Float, none, none, FLOAT, 0, true)

#define QBX_XML_DECIMAL_ROWS(X)                                                                                     \
  X(decimal, DecimalToXMLDecimal, XMLDecimalToDecimal, Range, Decimal, none, none, DECIMAL, 8447, true)            \
  X(integer, DecimalToXMLInteger, XMLIntegerToDecimal, Range, Signed, none, none, DECIMAL, 8192, true)             \
  X(long_, DecimalToXMLLong, XMLLongToDecimal, Range, Signed, minus9223372036854775808, plus9223372036854775807,    \
    DECIMAL, 4864, true)                                                                                            \
  X(negativeInteger, DecimalToXMLNegativeInteger, XMLNegativeIntegerToDecimal, Negative, Negative, none, none,     \
    DECIMAL, 8192, true)                                                                                            \
  X(nonNegativeInteger, DecimalToXMLNonNegativeInteger, XMLNonNegativeIntegerToDecimal, NonNegative, NonNegative,  \
    none, none, DECIMAL, 8192, true)                                                                                \
  X(nonPositiveInteger, DecimalToXMLNonPositiveInteger, XMLNonPositiveIntegerToDecimal, NonPositive, NonPositive,  \
    none, none, DECIMAL, 8192, true)                                                                                \
  X(positiveInteger, DecimalToXMLPositiveInteger, XMLPositiveIntegerToDecimal, Positive, Positive, none, none,     \
    DECIMAL, 8192, true)                                                                                            \
  X(unsignedInt, DecimalToXMLUnsignedInt, XMLUnsignedIntToDecimal, Range, Unsigned, zero, plus4294967295, DECIMAL, \
    2560, true)                                                                                                     \
  X(unsignedLong, DecimalToXMLUnsignedLong, XMLUnsignedLongToDecimal, Range, Unsigned, zero,                       \
    plus18446744073709551615, DECIMAL, 5120, true)

// One row of a numeric mapper.
struct NumericRow {
  enum Form : int { Boolean, Float, Range, Negative, NonNegative, NonPositive, Positive };
  int xsd;
  Form form;
  const char* pattern;
  FieldInterface* lower;
  FieldInterface* upper;
  FieldTypeInterface::TypeInterface newType;
  int newQualifier;
  bool facets;
  bool (*writer)(const FieldInterface&, LocaleString*);
  bool (*reader)(const LocaleString*, FieldInterface&);
};

// When checkFieldFacet looks at the value facets: only for the rows marked
// so (the XSD attribute 1 counting as marked when facetsForNone), or for any
// XSD type, or never.
enum class NumericFacets { ByRow, Always, Never };

// The slots of a numeric mapper, from the class's rows: Self gives kRows,
// kRowCount, kType (the 4GL type of the value-facet working value),
// kFacets, kFacetsForNone and kSupportCount.
template <class Self>
class QBX_API XMLNumericMapper : public XMLSimpleType {
 public:
  const int* getSupportedXSDType(int& count) const override;
  XSDAttribute getXSDType(const FieldTypeInterface& type) const override;
  FieldInterface createVariable(XSDAttribute xsdType) const override;
  bool convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const override;
  bool convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const override;
  bool checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const override;

  // The row of an XSD attribute (1: the default row), or null.
  static const NumericRow* Row(int xsdType);
};

#define QBX_XML_NUMERIC_DECLARE(xsd, Writer, Reader, ...)        \
  static bool Writer(const FieldInterface& value, LocaleString* out); \
  static bool Reader(const LocaleString* in, FieldInterface& value);

#define QBX_XML_NUMERIC_CLASS(Class, ROWS, Type, Facets, ForNone)                      \
  class QBX_API Class : public XMLNumericMapper<Class> {                              \
   public:                                                                             \
    static constexpr const int* support = XMLSimpleTypeSupport::Class;                 \
    static constexpr int kSupportCount = sizeof XMLSimpleTypeSupport::Class / sizeof(int); \
    static constexpr FieldTypeInterface::TypeInterface kType = FieldTypeInterface::Type; \
    static constexpr NumericFacets kFacets = NumericFacets::Facets;                    \
    static constexpr bool kFacetsForNone = ForNone;                                    \
    static const NumericRow kRows[];                                                   \
    static const int kRowCount;                                                        \
    ~Class() override;                                                                 \
    ROWS(QBX_XML_NUMERIC_DECLARE)                                                      \
  };

QBX_XML_NUMERIC_CLASS(XMLBoolean, QBX_XML_BOOLEAN_ROWS, TYPE_BOOLEAN, Never, false)
QBX_XML_NUMERIC_CLASS(XMLTinyint, QBX_XML_TINYINT_ROWS, TYPE_TINYINT, ByRow, true)
QBX_XML_NUMERIC_CLASS(XMLSmallint, QBX_XML_SMALLINT_ROWS, TYPE_SMALLINT, ByRow, true)
QBX_XML_NUMERIC_CLASS(XMLInteger, QBX_XML_INTEGER_ROWS, TYPE_INTEGER, ByRow, true)
QBX_XML_NUMERIC_CLASS(XMLBigint, QBX_XML_BIGINT_ROWS, TYPE_BIGINT, ByRow, false)
QBX_XML_NUMERIC_CLASS(XMLSmallfloat, QBX_XML_SMALLFLOAT_ROWS, TYPE_SMALLFLOAT, Always, true)
QBX_XML_NUMERIC_CLASS(XMLFloat, QBX_XML_FLOAT_ROWS, TYPE_FLOAT, Always, true)
QBX_XML_NUMERIC_CLASS(XMLDecimal, QBX_XML_DECIMAL_ROWS, TYPE_DECIMAL, Always, true)

#undef QBX_XML_NUMERIC_CLASS

extern template class XMLNumericMapper<XMLBoolean>;
extern template class XMLNumericMapper<XMLTinyint>;
extern template class XMLNumericMapper<XMLSmallint>;
extern template class XMLNumericMapper<XMLInteger>;
extern template class XMLNumericMapper<XMLBigint>;
extern template class XMLNumericMapper<XMLSmallfloat>;
extern template class XMLNumericMapper<XMLFloat>;
extern template class XMLNumericMapper<XMLDecimal>;

}  // namespace webservice
