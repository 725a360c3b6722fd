// Numeric value mappers: rows, writers, readers and value facets.
//
// Writers format the value in the runtime's plain number form (never
// localized), test the row's lexical pattern and its range or sign rule.
// Readers test the pattern, convert the text into a working copy of the
// target's type and check the range there; only a text that passes every
// test reaches the target, so a failed read leaves the target as it was.
#include "XMLNumeric.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "NWXUtils.h"

namespace webservice {

namespace {

// The lexical forms, in the pattern language of NWXUtils_CheckFormat.
namespace patterns {
constexpr const char* none = nullptr;
constexpr const char* Signed = "[+|-]?[0-9]*";
constexpr const char* Unsigned = "[0-9]*";
constexpr const char* Negative = "-[0-9]*";
constexpr const char* NonNegative = "+?[0-9]*";
constexpr const char* NonPositive = "{0||-[0-9]*}";
constexpr const char* Positive = "+?0*[1-9][0-9]*";
constexpr const char* Decimal = "[+|-]?[0-9]*(.[0-9]*)";
constexpr const char* Float = "[+|-]?[0-9]+(.[0-9]+)([E|e][+|-]?[0-9]+)";
}  // namespace patterns

// The range limits: the runtime's DECIMAL(32,0) statics.
namespace bounds {
FieldInterface* const none = nullptr;
FieldInterface* const minus128 = &FieldInterface::minus128;
FieldInterface* const plus127 = &FieldInterface::plus127;
FieldInterface* const plus255 = &FieldInterface::plus255;
FieldInterface* const minus32768 = &FieldInterface::minus32768;
FieldInterface* const plus32767 = &FieldInterface::plus32767;
FieldInterface* const plus65535 = &FieldInterface::plus65535;
FieldInterface* const minus2147483648 = &FieldInterface::minus2147483648;
FieldInterface* const plus2147483647 = &FieldInterface::plus2147483647;
FieldInterface* const plus4294967295 = &FieldInterface::plus4294967295;
FieldInterface* const minus9223372036854775808 = &FieldInterface::minus9223372036854775808;
FieldInterface* const plus9223372036854775807 = &FieldInterface::plus9223372036854775807;
FieldInterface* const plus18446744073709551615 = &FieldInterface::plus18446744073709551615;
FieldInterface* const zero = &FieldInterface::zero;
}  // namespace bounds

// Room for any number the runtime writes, floating DECIMAL(32) included.
constexpr int kNumberRoom = 192;

// The value of a SMALLINT, INTEGER or BIGINT variable that is not NULL.
bool integerOf(const FieldInterface& v, long long& out) {
  const Field* f = v.getField();
  if (!f || !f->type || !f->data) return false;
  switch (f->type->ftType) {
    case T_short: {
      int16_t x;
      std::memcpy(&x, f->data, sizeof x);
      out = x;
      return x != QBX_NULL_SHORT;
    }
    case T_int: {
      int32_t x;
      std::memcpy(&x, f->data, sizeof x);
      out = x;
      return x != QBX_NULL_INT;
    }
    case T_bigint: {
      int64_t x;
      std::memcpy(&x, f->data, sizeof x);
      out = x;
      return x != QBX_NULL_BIGINT;
    }
    default: return false;
  }
}

// The number a range limit stands for, as far as a 64-bit integer can be
// above it (the two largest limits read as the largest such integer);
// false for a limit not in the list.
bool limitOf(const FieldInterface* b, long long& out) {
  static const struct {
    const FieldInterface* limit;
    long long value;
  } kLimits[] = {{bounds::minus128, -128},
                 {bounds::plus127, 127},
                 {bounds::plus255, 255},
                 {bounds::minus32768, -32768},
                 {bounds::plus32767, 32767},
                 {bounds::plus65535, 65535},
                 {bounds::minus2147483648, INT32_MIN},
                 {bounds::plus2147483647, INT32_MAX},
                 {bounds::plus4294967295, UINT32_MAX},
                 {bounds::minus9223372036854775808, INT64_MIN},
                 {bounds::plus9223372036854775807, INT64_MAX},
                 {bounds::plus18446744073709551615, INT64_MAX}};
  for (const auto& l : kLimits)
    if (l.limit == b) {
      out = l.value;
      return true;
    }
  return false;
}

// An integer variable is compared with the limits as a number, any other
// value by the runtime's comparison.
bool withinRange(const NumericRow& row, const FieldInterface& v) {
  long long n, upper = INT64_MAX, lower = INT64_MIN;
  if (integerOf(v, n) && (!row.upper || limitOf(row.upper, upper)) && (!row.lower || limitOf(row.lower, lower)))
    return n <= upper && n >= lower;
  if (row.upper && v > *row.upper) return false;
  if (row.lower && v < *row.lower) return false;
  return true;
}

// The range or sign rule of a row. A limit that is not set up (the range
// statics exist between CreateGlobalFields and ReleaseGlobalFields) fails
// the test rather than being read.
bool withinRow(const NumericRow& row, const FieldInterface& v) {
  const FieldInterface& zero = FieldInterface::zero;
  switch (row.form) {
    case NumericRow::Range:
      if ((row.upper && !row.upper->getField()) || (row.lower && !row.lower->getField())) return false;
      return withinRange(row, v);
    case NumericRow::Negative: return zero.getField() && !(v >= zero);
    case NumericRow::NonNegative: return zero.getField() && !(v < zero);
    case NumericRow::NonPositive: return zero.getField() && !(v > zero);
    case NumericRow::Positive: return zero.getField() && !(v <= zero);
    default: return true;
  }
}

// The text has the row's lexical form. The two plain integer forms (every
// INTEGER-like target reads one) are tested here directly, the same test
// the pattern makes, without interpreting the pattern at each value.
bool hasForm(const NumericRow& row, const char* text) {
  bool sign = row.pattern == patterns::Signed;
  if (!sign && row.pattern != patterns::Unsigned) return NWXUtils_CheckFormat(row.pattern, text);
  const char* p = text;
  if (sign && (*p == '+' || *p == '-')) p++;
  while (*p >= '0' && *p <= '9') p++;
  return *p == '\0';
}

bool writeNumber(const NumericRow& row, const FieldInterface& value, LocaleString* out) {
  char text[kNumberRoom];
  if (!value.toString(text, sizeof text)) return false;
  if (!hasForm(row, text) || !withinRow(row, value)) return false;
  return XMLSimpleType::WriteText(out, text);
}

// The text reaches the target only through a working copy that passed.
// Integer and float targets hold their value in place: the working copy
// is a local value of the target's own type, so no heap variable is made
// per number.
bool readNumber(const NumericRow& row, const char* text, FieldInterface& value) {
  if (!hasForm(row, text)) return false;
  const Field* target = value.getField();
  if (target && target->type) {
    switch (target->type->ftType) {
      case T_tinyint:
      case T_short:
      case T_int:
      case T_bigint:
      case T_float:
      case T_double: {
        alignas(16) unsigned char storage[16] = {};
        Field local{storage, target->type};
        FieldInterface work(&local, false);
        return work.assignString(text) && withinRow(row, work) && value.assign(work);
      }
      default: break;
    }
  }
  FieldInterface work = FieldInterface::CreateField(value.getTypeInterface());
  if (!work.getField()) return false;
  bool ok = work.assignString(text) && withinRow(row, work) && value.assign(work);
  work.destroy();
  return ok;
}

// Non-zero when the integer at the start of the text (an optional sign and
// digits) is not 0.
bool leadingIntegerIsNonZero(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') p++;
  for (; *p >= '0' && *p <= '9'; p++)
    if (*p != '0') return true;
  return false;
}

bool writeBoolean(const FieldInterface& value, LocaleString* out) {
  char text[64];
  if (!value.toString(text, sizeof text)) return false;
  const char* pattern = value.getTypeInterface().getXSFacetAttribute(FieldTypeInterface::XSD_Pattern, nullptr);
  if (leadingIntegerIsNonZero(text))
    return XMLSimpleType::WriteText(out, pattern && std::strchr(pattern, '1') ? "1" : "true");
  return XMLSimpleType::WriteText(out, pattern && std::strchr(pattern, '0') ? "0" : "false");
}

bool readBoolean(const char* text, FieldInterface& value) {
  if (strcasecmp(text, "true") == 0 || std::strcmp(text, "1") == 0) return value.assignString("1");
  if (strcasecmp(text, "false") == 0 || std::strcmp(text, "0") == 0) return value.assignString("0");
  return false;
}

// A NULL float is written NaN, the one XSD float text without a number.
bool writeFloat(const NumericRow& row, const FieldInterface& value, LocaleString* out) {
  if (value.isNull()) return XMLSimpleType::WriteText(out, "NaN");
  return writeNumber(row, value, out);
}

// NaN is read as NULL. INF and -INF are conversion failures: no 4GL float
// holds them, and reading them as NULL would lose the value unnoticed.
bool readFloat(const NumericRow& row, const char* text, FieldInterface& value) {
  if (std::strcmp(text, "NaN") == 0) {
    value.setNull();
    return true;
  }
  if (std::strcmp(text, "INF") == 0 || std::strcmp(text, "-INF") == 0) return false;
  return readNumber(row, text, value);
}

bool writeRow(const NumericRow* row, const FieldInterface& value, LocaleString* out) {
  if (!row || !out) return false;
  switch (row->form) {
    case NumericRow::Boolean: return writeBoolean(value, out);
    case NumericRow::Float: return writeFloat(*row, value, out);
    default: return writeNumber(*row, value, out);
  }
}

bool readRow(const NumericRow* row, const LocaleString* in, FieldInterface& value) {
  if (!row || !in || !in->getText()) return false;
  switch (row->form) {
    case NumericRow::Boolean: return readBoolean(in->getText(), value);
    case NumericRow::Float: return readFloat(*row, in->getText(), value);
    default: return readNumber(*row, in->getText(), value);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The slots

template <class Self>
const NumericRow* XMLNumericMapper<Self>::Row(int xsdType) {
  if (xsdType == FieldTypeInterface::XSD_None) return &Self::kRows[0];
  for (int i = 0; i < Self::kRowCount; i++)
    if (Self::kRows[i].xsd == xsdType) return &Self::kRows[i];
  return nullptr;
}

template <class Self>
const int* XMLNumericMapper<Self>::getSupportedXSDType(int& count) const {
  count = Self::kSupportCount;
  return Self::support;
}

template <class Self>
XMLSimpleType::XSDAttribute XMLNumericMapper<Self>::getXSDType(const FieldTypeInterface&) const {
  return static_cast<XSDAttribute>(Self::kRows[0].xsd);
}

template <class Self>
FieldInterface XMLNumericMapper<Self>::createVariable(XSDAttribute xsdType) const {
  const NumericRow* row = Row(xsdType);
  if (!row || row->newType == FieldTypeInterface::TYPE_NONE) return FieldInterface::Null;
  return FieldInterface::createField(row->newType, row->newQualifier);
}

template <class Self>
bool XMLNumericMapper<Self>::convertToXML(XSDAttribute xsdType, const FieldInterface& value,
                                         LocaleString* out) const {
  const NumericRow* row = Row(xsdType);
  return row && row->writer(value, out);
}

template <class Self>
bool XMLNumericMapper<Self>::convertFromXML(XSDAttribute xsdType, const LocaleString* in,
                                           FieldInterface& value) const {
  const NumericRow* row = Row(xsdType);
  return row && in && in->getText() && row->reader(in, value);
}

template <class Self>
bool XMLNumericMapper<Self>::checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const {
  if (Self::kFacets == NumericFacets::Never) return true;
  int x = type.getXSDAttribute();
  if (Self::kFacets == NumericFacets::ByRow) {
    const NumericRow* row = Row(x);
    bool checked = x == FieldTypeInterface::XSD_None ? Self::kFacetsForNone : row && row->facets;
    if (!checked) return true;
  }
  return CheckValueFacets(type, value, [&](const char* text) {
    FieldInterface bound;
    if constexpr (std::is_same_v<Self, XMLDecimal>) {
      // The bounds of a long are read into DECIMAL(19,0), and so on; an XSD
      // type the mapper does not serve reads them as its default.
      bound = createVariable(static_cast<XSDAttribute>(x));
      if (!bound.getField()) bound = createVariable(static_cast<XSDAttribute>(FieldTypeInterface::XSD_None));
    } else {
      bound = FieldInterface::createField(Self::kType, 0);
    }
    if (bound.getField() && !bound.assignString(text)) bound.destroy();
    return bound;
  });
}

// ---------------------------------------------------------------------------
// The rows and the named writers and readers of each class

#define QBX_XML_NUMERIC_ROW(x, Writer, Reader, form, pattern, lower, upper, newType, qualifier, facets)         \
  {xsd::x,        NumericRow::form, patterns::pattern,        bounds::lower, bounds::upper,                     \
   FieldTypeInterface::TYPE_##newType, qualifier, facets, &QBX_CLASS::Writer, &QBX_CLASS::Reader},

#define QBX_XML_NUMERIC_FUNCS(x, Writer, Reader, ...)                                        \
  bool QBX_CLASS::Writer(const FieldInterface& value, LocaleString* out) {                   \
    return writeRow(Row(xsd::x), value, out);                                                \
  }                                                                                          \
  bool QBX_CLASS::Reader(const LocaleString* in, FieldInterface& value) { return readRow(Row(xsd::x), in, value); }

#define QBX_XML_NUMERIC_DEFINE(ROWS)                                            \
  const NumericRow QBX_CLASS::kRows[] = {ROWS(QBX_XML_NUMERIC_ROW)};            \
  const int QBX_CLASS::kRowCount = static_cast<int>(std::size(QBX_CLASS::kRows)); \
  QBX_CLASS::~QBX_CLASS() = default;                                            \
  template class XMLNumericMapper<QBX_CLASS>;                                   \
  ROWS(QBX_XML_NUMERIC_FUNCS)

#define QBX_CLASS XMLBoolean
QBX_XML_NUMERIC_DEFINE(QBX_XML_BOOLEAN_ROWS)
#undef QBX_CLASS
#define QBX_CLASS XMLTinyint
QBX_XML_NUMERIC_DEFINE(QBX_XML_TINYINT_ROWS)
#undef QBX_CLASS
#define QBX_CLASS XMLSmallint
QBX_XML_NUMERIC_DEFINE(QBX_XML_SMALLINT_ROWS)
#undef QBX_CLASS
#define QBX_CLASS XMLInteger
QBX_XML_NUMERIC_DEFINE(QBX_XML_INTEGER_ROWS)
#undef QBX_CLASS
#define QBX_CLASS XMLBigint
QBX_XML_NUMERIC_DEFINE(QBX_XML_BIGINT_ROWS)
#undef QBX_CLASS
#define QBX_CLASS XMLSmallfloat
QBX_XML_NUMERIC_DEFINE(QBX_XML_SMALLFLOAT_ROWS)
#undef QBX_CLASS
#define QBX_CLASS XMLFloat
QBX_XML_NUMERIC_DEFINE(QBX_XML_FLOAT_ROWS)
#undef QBX_CLASS
#define QBX_CLASS XMLDecimal
QBX_XML_NUMERIC_DEFINE(QBX_XML_DECIMAL_ROWS)
#undef QBX_CLASS

}  // namespace webservice
