// Numeric value mappers: every row of the mapper table written and read at
// its range bounds and one past them, the boolean forms, NaN and INF, the
// value facets; written texts checked with libxml2's XML Schema types, and
// the readers' accept/reject verdicts compared with libxml2's.
#include <gtest/gtest.h>
#include <libxml/xmlschemastypes.h>

#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CoreInterface.h"
#include "PooledString.h"
#include "XMLImplementation.h"
#include "XMLNumeric.h"
#include "mapper_test_util.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::libxmlAccepts;
using qbxtest::T;
using qbxtest::Var;
using qbxtest::xsdAttr;
using XSD = FieldTypeInterface::XSDAttribute;

namespace {

// The numeric mappers, with the runtime's global fields beside its attributes.
class NumericMappers : public qbxtest::MapperTest {
 protected:
  NumericMappers() : MapperTest(true) {}

  // Reads the text as the XSD type into a variable holding "keep"; the
  // variable's text afterwards, with "<false>: " before it on failure.
  static std::string read(const XMLSimpleType& m, FieldType* type, int x, const char* text, const char* keep = "3") {
    // The default kept value of 3 fits the numeric targets and shows with their scale after a
    // refusal: 3 for integers, 3.00 for DECIMAL(10,2) and 3.0 for floats.
    Var v(type);
    EXPECT_EQ(v.set(keep), 0);
    FieldInterface f(v, false);
    bool ok = readInto(m, x, text, f);
    // NULL is tested first because a float text of NaN is accepted and leaves the variable NULL,
    // which has to be told apart from a number.
    std::string now = f.isNull() ? "<null>" : v.text();
    return ok ? now : "<false>: " + now;
  }

  // GoogleTest builds a new fixture object for each test, so the tables may hold the addresses of
  // these members for the whole test body.
  XMLBoolean boolMap;
  XMLTinyint tinyMap;
  XMLSmallint smallMap;
  XMLInteger intMap;
  XMLBigint bigMap;
  XMLSmallfloat sfloatMap;
  XMLFloat floatMap;
  XMLDecimal decMap;
};

// The writer rows of the mapper table, at their bounds and one past them.
TEST_F(NumericMappers, WritersRowByRow) {
  using namespace xsd;
  // The x column is the XSD type asked for; XSD_None leaves the choice to the mapper. A wide 4GL
  // type written as a narrower XSD type is checked against the XSD range: SMALLINT 200 is refused
  // as byte, whose top is 127, but written as unsignedByte, whose top is 255. DECIMAL 1.5 is
  // refused as integer, while 2.000 is written as 2.
  struct Case {
    const XMLSimpleType* mapper;
    T type;
    const char* value;
    int x;
    const char* expected;
  } cases[] = {
      {&tinyMap, T::Tinyint(), "127", byte, "127"},
      {&tinyMap, T::Tinyint(), "-128", FieldTypeInterface::XSD_None, "-128"},
      {&smallMap, T::Smallint(), "32767", short_, "32767"},
      {&smallMap, T::Smallint(), "-32767", FieldTypeInterface::XSD_None, "-32767"},
      {&smallMap, T::Smallint(), "127", byte, "127"},
      {&smallMap, T::Smallint(), "128", byte, "<false>"},
      {&smallMap, T::Smallint(), "-128", byte, "-128"},
      {&smallMap, T::Smallint(), "-129", byte, "<false>"},
      {&smallMap, T::Smallint(), "200", byte, "<false>"},
      {&smallMap, T::Smallint(), "200", unsignedByte, "200"},
      {&smallMap, T::Smallint(), "255", unsignedByte, "255"},
      {&smallMap, T::Smallint(), "256", unsignedByte, "<false>"},
      {&smallMap, T::Smallint(), "0", unsignedByte, "0"},
      {&smallMap, T::Smallint(), "-1", unsignedByte, "<false>"},
      {&intMap, T::Int(), "2147483647", int_, "2147483647"},
      {&intMap, T::Int(), "-2147483647", FieldTypeInterface::XSD_None, "-2147483647"},
      {&intMap, T::Int(), "65535", unsignedShort, "65535"},
      {&intMap, T::Int(), "65536", unsignedShort, "<false>"},
      {&intMap, T::Int(), "-1", unsignedShort, "<false>"},
      {&bigMap, T::Bigint(), "9223372036854775807", long_, "9223372036854775807"},
      {&bigMap, T::Bigint(), "-9223372036854775807", FieldTypeInterface::XSD_None, "-9223372036854775807"},
      {&bigMap, T::Bigint(), "2147483647", int_, "2147483647"},
      {&bigMap, T::Bigint(), "2147483648", int_, "<false>"},
      {&bigMap, T::Bigint(), "-2147483649", int_, "<false>"},
      {&bigMap, T::Bigint(), "-32768", short_, "-32768"},
      {&bigMap, T::Bigint(), "32768", short_, "<false>"},
      {&bigMap, T::Bigint(), "-129", byte, "<false>"},
      {&bigMap, T::Bigint(), "4294967295", unsignedInt, "4294967295"},
      {&bigMap, T::Bigint(), "4294967296", unsignedInt, "<false>"},
      {&bigMap, T::Bigint(), "65536", unsignedShort, "<false>"},
      {&bigMap, T::Bigint(), "255", unsignedByte, "255"},
      {&bigMap, T::Bigint(), "256", unsignedByte, "<false>"},
      {&decMap, T::Decimal(10, 2), "1.5", decimal, "1.50"},
      {&decMap, T::Decimal(10, 2), "1.5", integer, "<false>"},
      {&decMap, T::Decimal(32, -1), "2.000", FieldTypeInterface::XSD_None, "2"},
      {&decMap, T::Decimal(32, -1), "2.000", integer, "2"},
      {&decMap, T::Money(10, 2), "3.5", decimal, "3.50"},
      {&decMap, T::Decimal(20, 0), "9223372036854775807", long_, "9223372036854775807"},
      {&decMap, T::Decimal(20, 0), "9223372036854775808", long_, "<false>"},
      {&decMap, T::Decimal(20, 0), "-9223372036854775808", long_, "-9223372036854775808"},
      {&decMap, T::Decimal(20, 0), "-9223372036854775809", long_, "<false>"},
      {&decMap, T::Decimal(10, 0), "-1", negativeInteger, "-1"},
      {&decMap, T::Decimal(10, 0), "0", negativeInteger, "<false>"},
      {&decMap, T::Decimal(10, 0), "0", nonNegativeInteger, "0"},
      {&decMap, T::Decimal(10, 0), "-1", nonNegativeInteger, "<false>"},
      {&decMap, T::Decimal(10, 0), "0", nonPositiveInteger, "0"},
      {&decMap, T::Decimal(10, 0), "1", nonPositiveInteger, "<false>"},
      {&decMap, T::Decimal(10, 0), "1", positiveInteger, "1"},
      {&decMap, T::Decimal(10, 0), "0", positiveInteger, "<false>"},
      {&decMap, T::Decimal(20, 0), "4294967295", unsignedInt, "4294967295"},
      {&decMap, T::Decimal(20, 0), "4294967296", unsignedInt, "<false>"},
      {&decMap, T::Decimal(32, 0), "18446744073709551615", unsignedLong, "18446744073709551615"},
      {&decMap, T::Decimal(32, 0), "18446744073709551616", unsignedLong, "<false>"},
      {&decMap, T::Decimal(32, 0), "-1", unsignedLong, "<false>"},
      {&floatMap, T::Float(), "1.5", double_, "1.5"},
      {&floatMap, T::Float(), "-2e-3", FieldTypeInterface::XSD_None, "-0.002"},
      {&floatMap, T::Float(), nullptr, double_, "NaN"},
      {&sfloatMap, T::Smallfloat(), "0.25", float_, "0.25"},
      {&sfloatMap, T::Smallfloat(), nullptr, FieldTypeInterface::XSD_None, "NaN"},
      {&boolMap, T::Boolean(), "1", boolean, "true"},
      {&boolMap, T::Boolean(), "0", FieldTypeInterface::XSD_None, "false"},
      {&smallMap, T::Smallint(), "5", boolean, "true"},
      {&smallMap, T::Smallint(), "0", boolean, "false"},
      {&tinyMap, T::Tinyint(), "-1", boolean, "true"},
      {&intMap, T::Int(), "7", boolean, "true"},
      {&bigMap, T::Bigint(), "0", boolean, "false"},
      // XSD types the mapper does not serve.
      {&smallMap, T::Smallint(), "1", int_, "<false>"},
      {&decMap, T::Decimal(10, 0), "1", double_, "<false>"},
      {&boolMap, T::Boolean(), "1", byte, "<false>"},
  };
  for (const Case& c : cases) {
    std::string got = write(*c.mapper, c.type, c.value, c.x);
    EXPECT_EQ(got, c.expected) << (c.value ? c.value : "NULL") << " as " << c.x;
    // Refused rows produced no text, so there is nothing for libxml2 to judge.
    if (got != "<false>") {
      // XSD_None is no schema type that libxml2 could check against, so the mapper is asked for
      // the type it picks itself; for T::Int that is int_.
      int x = c.x == FieldTypeInterface::XSD_None ? c.mapper->getXSDType(FieldTypeInterface(c.type)) : c.x;
      // This second check guards the expected column as well: a text that matches it must also be
      // a valid literal of the schema type.
      EXPECT_TRUE(libxmlAccepts(x, got.c_str())) << got << " as " << x;
    }
  }
}

// The boolean forms follow the digits of the type's xsdpattern facet.
TEST_F(NumericMappers, BooleanFormsFollowThePattern) {
  // A digit is used only if the pattern contains it. With 1|true the true value becomes 1, but
  // false stays a word because the pattern has no 0; with 0|true it is the other way round.
  struct Case {
    const char* pattern;
    const char* forTrue;
    const char* forFalse;
  } cases[] = {{nullptr, "true", "false"}, {"[01]", "1", "0"}, {"1|true", "1", "false"}, {"0|true", "true", "0"}};
  for (const Case& c : cases) {
    // The row with a null pattern must build a type without the attribute at all, as that is the
    // case in which both values are written as words.
    T type = c.pattern ? T::Boolean().attr("xsdpattern", c.pattern) : T::Boolean();
    EXPECT_EQ(write(boolMap, type, "1", xsd::boolean), c.forTrue) << (c.pattern ? c.pattern : "none");
    EXPECT_EQ(write(boolMap, type, "0", xsd::boolean), c.forFalse);
    T small = c.pattern ? T::Smallint().attr("xsdpattern", c.pattern) : T::Smallint();
    // A nonzero number counts as true whatever its sign, so -4 takes the same form as a boolean 1
    // and follows the same pattern.
    EXPECT_EQ(write(smallMap, small, "-4", xsd::boolean), c.forTrue);
  }
}

// The reader rows: the previous value stays when a text is refused.
TEST_F(NumericMappers, ReadersRowByRow) {
  using namespace xsd;
  // A refusal can come from the form, the XSD range or the target. A plus sign passes for int_ but
  // not for unsignedShort, 65536 is one past the unsignedShort range, and 12345 is a good integer
  // that does not fit DECIMAL(3,0). Leading zeros are accepted and dropped, so 007 gives 7.
  struct Case {
    const XMLSimpleType* mapper;
    T type;
    int x;
    const char* text;
    const char* expected;
  } cases[] = {
      {&tinyMap, T::Tinyint(), byte, "127", "127"},
      {&tinyMap, T::Tinyint(), byte, "-128", "-128"},
      {&tinyMap, T::Tinyint(), byte, "128", "<false>: 3"},
      {&smallMap, T::Smallint(), byte, "200", "<false>: 3"},
      {&smallMap, T::Smallint(), byte, "-129", "<false>: 3"},
      {&smallMap, T::Smallint(), unsignedByte, "255", "255"},
      {&smallMap, T::Smallint(), unsignedByte, "-1", "<false>: 3"},
      {&smallMap, T::Smallint(), short_, "32768", "<false>: 3"},
      {&intMap, T::Int(), int_, "+5", "5"},
      {&intMap, T::Int(), unsignedShort, "+5", "<false>: 3"},
      {&intMap, T::Int(), int_, " 5", "<false>: 3"},
      {&intMap, T::Int(), unsignedShort, "65536", "<false>: 3"},
      {&intMap, T::Int(), FieldTypeInterface::XSD_None, "-2147483647", "-2147483647"},
      // The lowest number of each 4GL integer type is its NULL: not a value.
      {&intMap, T::Int(), FieldTypeInterface::XSD_None, "-2147483648", "<false>: 3"},
      {&smallMap, T::Smallint(), short_, "-32768", "<false>: 3"},
      {&bigMap, T::Bigint(), unsignedInt, "4294967295", "4294967295"},
      {&bigMap, T::Bigint(), unsignedInt, "4294967296", "<false>: 3"},
      {&bigMap, T::Bigint(), long_, "9223372036854775807", "9223372036854775807"},
      {&bigMap, T::Bigint(), long_, "9223372036854775808", "<false>: 3"},
      {&decMap, T::Decimal(32, 0), positiveInteger, "007", "7"},
      {&decMap, T::Decimal(32, 0), positiveInteger, "0", "<false>: 3"},
      {&decMap, T::Decimal(32, 0), negativeInteger, "-0", "<false>: 3"},
      {&decMap, T::Decimal(32, 0), nonPositiveInteger, "0", "0"},
      {&decMap, T::Decimal(32, 0), nonPositiveInteger, "-12", "-12"},
      {&decMap, T::Decimal(32, 0), nonNegativeInteger, "+12", "12"},
      {&decMap, T::Decimal(32, 0), unsignedLong, "18446744073709551616", "<false>: 3"},
      {&decMap, T::Decimal(10, 2), decimal, "-1.25", "-1.25"},
      {&decMap, T::Decimal(10, 2), decimal, "1.2.3", "<false>: 3.00"},
      {&decMap, T::Decimal(10, 2), integer, "1.5", "<false>: 3.00"},
      {&decMap, T::Decimal(3, 0), integer, "12345", "<false>: 3"},
      {&boolMap, T::Boolean(), boolean, "TRUE", "1"},
      {&boolMap, T::Boolean(), boolean, "True", "1"},
      {&boolMap, T::Boolean(), boolean, "false", "0"},
      {&boolMap, T::Boolean(), boolean, "0", "0"},
      {&boolMap, T::Boolean(), boolean, "yes", "<false>: 1"},
      {&boolMap, T::Boolean(), boolean, " 1", "<false>: 1"},
      {&smallMap, T::Smallint(), boolean, "true", "1"},
      {&floatMap, T::Float(), double_, "1.5E10", "15000000000.0"},
      {&floatMap, T::Float(), double_, "-2e-3", "-0.002"},
      {&floatMap, T::Float(), double_, "NaN", "<null>"},
      {&sfloatMap, T::Smallfloat(), float_, "NaN", "<null>"},
      // INF and -INF have no 4GL float: refused, not read as NULL.
      {&floatMap, T::Float(), double_, "INF", "<false>: 3.0"},
      {&floatMap, T::Float(), double_, "-INF", "<false>: 3.0"},
      {&sfloatMap, T::Smallfloat(), float_, "INF", "<false>: 3.0"},
      {&floatMap, T::Float(), double_, "+INF", "<false>: 3.0"},
      {&floatMap, T::Float(), double_, "inf", "<false>: 3.0"},
      {&floatMap, T::Float(), double_, "NaNx", "<false>: 3.0"},
      {&floatMap, T::Float(), double_, ".5", "<false>: 3.0"},
      {&floatMap, T::Float(), double_, "5.", "<false>: 3.0"},
  };
  for (const Case& c : cases) {
    // The boolean rows start from 1. For TRUE the result equals that start value, so it is the
    // absence of the refusal mark that shows the text was read.
    const char* keep = c.mapper == &boolMap ? "1" : "3";
    // The quotes in the message make blanks visible, which matters for texts such as the 5 with a
    // blank before it.
    EXPECT_EQ(read(*c.mapper, c.type, c.x, c.text, keep), c.expected) << "'" << c.text << "' as " << c.x;
  }
  Var v(T::Int());
  FieldInterface f(v, false);
  // A null text is refused even though the target variable is valid.
  EXPECT_FALSE(intMap.convertFromXML(xsdAttr(xsd::int_), nullptr, f));
}

// The readers' verdict against libxml2's for the same texts. Where they
// differ, the difference is intended and listed: the empty text and a lone
// sign pass the integer patterns and read as NULL; a decimal dot needs no
// digits on either side; floats need digits on both sides of the dot and
// take no INF and always need exponent digits; the 4GL types refuse what
// they cannot hold. Whitespace is removed by the scalar codec before a
// mapper sees the text, so a text with blanks is always refused here.
TEST_F(NumericMappers, ReaderVerdictsAgainstLibxml2) {
  using namespace xsd;
  // The long numbers lie at or just past the XSD bounds: 256 is one past unsignedByte, 65536 past
  // unsignedShort, 4294967296 past unsignedInt, 9223372036854775808 past long, and
  // 18446744073709551615 is the highest unsignedLong with its successor beside it.
  const char* texts[] = {"",     "0",   "-0",   "+0",     "7",    "+7",   "-7",      "007",  "1.",  ".5",  "1.5",
                         ".",    "-",   "+",    "1e3",    "1E-3", "INF",  "-INF",    "NaN",  " 1",  "1 ",  "0x1",
                         "true", "1.0", "-1.5", "255",    "256",  "-129", "65536",   "1.5e", "e5",  "--1", "4294967296",
                         "9223372036854775808", "18446744073709551615", "18446744073709551616"};
  // The 14 rows are crossed with the 36 texts, which gives 504 pairs. DECIMAL(32,0) is wide enough
  // for the 20 digits of the largest unsignedLong, so there the XSD range decides and not the size
  // of the variable.
  struct Row {
    const XMLSimpleType* mapper;
    T type;
    int x;
  } rows[] = {{&smallMap, T::Smallint(), byte},      {&smallMap, T::Smallint(), unsignedByte},
              {&intMap, T::Int(), int_},             {&intMap, T::Int(), unsignedShort},
              {&bigMap, T::Bigint(), long_},          {&bigMap, T::Bigint(), unsignedInt},
              {&decMap, T::Decimal(32, -1), decimal}, {&decMap, T::Decimal(32, 0), integer},
              {&decMap, T::Decimal(32, 0), negativeInteger}, {&decMap, T::Decimal(32, 0), positiveInteger},
              {&decMap, T::Decimal(32, 0), nonPositiveInteger}, {&decMap, T::Decimal(32, 0), unsignedLong},
              {&floatMap, T::Float(), double_},       {&boolMap, T::Boolean(), boolean}};
  // Intended differences: (xsd, text) -> the mapper's verdict.
  std::set<std::pair<int, std::string>> lenient = {
      // Empty texts and lone signs: NULL.
      {byte, ""},   {byte, "-"},   {byte, "+"},   {unsignedByte, ""},   {int_, ""},   {int_, "-"},   {int_, "+"},
      {unsignedShort, ""},   {long_, ""},   {long_, "-"},   {long_, "+"},   {unsignedInt, ""},   {decimal, ""},
      {decimal, "-"},   {decimal, "+"},   {decimal, "."},   {integer, ""},   {integer, "-"},   {integer, "+"},
      {unsignedLong, ""},   {nonPositiveInteger, "-"},
  };
  // These are texts that libxml2 may accept while the mapper refuses them. Keeping them apart from
  // the other set fixes the direction of the difference, so a mapper that starts to accept what it
  // should refuse is not excused by an entry here.
  std::set<std::pair<int, std::string>> strict = {
      // Floats: digits around the dot, no infinity.
      {double_, "1."}, {double_, ".5"}, {double_, "INF"}, {double_, "-INF"}, {double_, "1.5e"},
      // Unsigned forms take no plus sign; -0 is no negative integer here.
      {unsignedByte, "+0"}, {unsignedByte, "+7"}, {unsignedShort, "+0"}, {unsignedShort, "+7"},
      {unsignedInt, "+0"}, {unsignedInt, "+7"}, {unsignedLong, "+0"}, {unsignedLong, "+7"},
      {unsignedByte, "-0"}, {unsignedShort, "-0"}, {unsignedInt, "-0"}, {unsignedLong, "-0"},
      {nonNegativeInteger, "-0"}, {nonPositiveInteger, "+0"}, {nonPositiveInteger, "-0"},
  };
  for (const Row& r : rows) {
    for (const char* text : texts) {
      // Only the refusal mark at the start of the result is looked at; the value that was read is
      // covered by the row tables above.
      bool ours = read(*r.mapper, r.type, r.x, text).rfind("<false>", 0) != 0;
      // Texts with blanks must be refused, and the continue keeps them out of the comparison, so
      // they need no entries in the sets.
      if (std::strchr(text, ' ')) {
        EXPECT_FALSE(ours) << "'" << text << "' as " << r.x;
        continue;
      }
      // Both sides judge the same text against the same XSD type, with the 4GL type of the row as
      // the further limit on the mapper's side.
      bool theirs = libxmlAccepts(r.x, text);
      if (ours == theirs) continue;
      // Reaching this point means the verdicts differ. The +0 text shows why the type belongs in
      // the key: it is excused for unsignedByte but would be an error for int_.
      auto key = std::make_pair(r.x, std::string(text));
      if (ours)
        EXPECT_TRUE(lenient.count(key)) << "accepted '" << text << "' as " << r.x << ", libxml2 refuses";
      else
        EXPECT_TRUE(strict.count(key)) << "refused '" << text << "' as " << r.x << ", libxml2 accepts";
    }
  }
}

TEST_F(NumericMappers, Slots) {
  // The count is an out parameter that each call overwrites.
  int n = 0;
  // The result is a pointer to an array without an end mark, so it is usable only together with
  // the count. The test does not free it.
  const int* s = bigMap.getSupportedXSDType(n);
  EXPECT_EQ(n, 8);
  // Comparing vectors checks the order of the supported types as well as their presence.
  EXPECT_EQ(std::vector<int>(s, s + n), std::vector<int>(std::begin(XMLSimpleTypeSupport::XMLBigint),
                                                        std::end(XMLSimpleTypeSupport::XMLBigint)));
  // Only the count matters here, so the returned pointer is dropped.
  decMap.getSupportedXSDType(n);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(sfloatMap.getXSDType(FieldTypeInterface(T::Smallfloat())), xsd::float_);
  EXPECT_EQ(floatMap.getXSDType(FieldTypeInterface(T::Float())), xsd::double_);
  // MONEY has no XSD type of its own and maps to decimal as DECIMAL does.
  EXPECT_EQ(decMap.getXSDType(FieldTypeInterface(T::Money(8, 2))), xsd::decimal);
  EXPECT_EQ(intMap.getXSDType(FieldTypeInterface(T::Int())), xsd::int_);
  // createVariable: the 4GL type and qualifier of each row.
  struct Made {
    // The qualifier is compared for decimals only; the zeros in the other rows are not checked.
    // For decimals it varies with the XSD type, so that long_, unsignedInt and unsignedLong each
    // get a working variable of their own size.
    const XMLSimpleType* mapper;
    int x;
    int runnerType;
    int qualifier;
  } made[] = {{&decMap, xsd::decimal, T_decimal, 8447},      {&decMap, FieldTypeInterface::XSD_None, T_decimal, 8447},
              {&decMap, xsd::integer, T_decimal, 8192},      {&decMap, xsd::long_, T_decimal, 4864},
              {&decMap, xsd::unsignedInt, T_decimal, 2560},  {&decMap, xsd::unsignedLong, T_decimal, 5120},
              {&tinyMap, xsd::boolean, T_tinyint, 0},         {&bigMap, xsd::byte, T_bigint, 0},
              {&boolMap, FieldTypeInterface::XSD_None, T_boolean, 0}, {&floatMap, xsd::double_, T_double, 0}};
  for (const Made& m : made) {
    FieldInterface v = m.mapper->createVariable(xsdAttr(m.x));
    // The field pointer is followed on the next line, so the test has to stop here if no variable
    // was made.
    ASSERT_NE(v.getField(), nullptr) << m.x;
    EXPECT_EQ(v.getField()->type->ftType, m.runnerType) << m.x;
    if (m.runnerType == T_decimal) {
      EXPECT_EQ(v.getField()->type->ftDim, m.qualifier) << m.x;
    }
    // Each row makes a new variable that belongs to the test, so it is destroyed before the next
    // turn.
    v.destroy();
  }
  // Writing and working variables are separate abilities: the writer table turns an INTEGER 7 into
  // true as boolean, yet the same mapper makes no working variable for boolean.
  EXPECT_EQ(intMap.createVariable(xsdAttr(xsd::boolean)), FieldInterface::Null);
  // The refusal is a Null handle and not an exception, so callers have to compare the result
  // before they use it.
  EXPECT_EQ(smallMap.createVariable(xsdAttr(xsd::long_)), FieldInterface::Null);
  Var v(T::Int());
  FieldInterface f(v, false);
  // An integer has no attachment form; the call must answer false, here with a null last argument.
  EXPECT_FALSE(intMap.convertToXOP(FieldTypeInterface(T::Int()), f, out, nullptr));
}

// Value facets: bounds read into the mapper's working type, in order.
TEST_F(NumericMappers, ValueFacets) {
  // Pairs on either side of a bound tell the facets apart: with a bound of 10, the inclusive
  // minimum refuses 9 and takes 10, the exclusive one refuses 10 and takes 11. A bound that is no
  // number, such as ten, fails the check for a value that is otherwise good. A BIGINT without
  // xsdlong is not held to its bound, so 6 passes a maximum of 5; with xsdlong it fails.
  struct Case {
    const XMLSimpleType* mapper;
    T type;
    const char* value;
    bool ok;
  } cases[] = {
      {&smallMap, T::Smallint().attr("xsdmininclusive", "10"), "9", false},
      {&smallMap, T::Smallint().attr("xsdmininclusive", "10"), "10", true},
      {&smallMap, T::Smallint().attr("xsdminexclusive", "10"), "10", false},
      {&smallMap, T::Smallint().attr("xsdminexclusive", "10"), "11", true},
      {&smallMap, T::Smallint().attr("xsdmaxexclusive", "10"), "10", false},
      {&smallMap, T::Smallint().attr("xsdmininclusive", "ten"), "10", false},
      {&bigMap, T::Bigint().attr("xsdmaxinclusive", "5"), "6", true},
      {&bigMap, T::Bigint().attr("xsdlong").attr("xsdmaxinclusive", "5"), "6", false},
      {&bigMap, T::Bigint().attr("xsdlong").attr("xsdmaxinclusive", "5"), "5", true},
      {&bigMap, T::Bigint().attr("xsdboolean").attr("xsdmaxinclusive", "5"), "6", true},
      {&tinyMap, T::Tinyint().attr("xsdmaxinclusive", "5"), "6", false},
      {&intMap, T::Int().attr("xsdunsignedshort").attr("xsdmaxinclusive", "5"), "6", false},
      {&floatMap, T::Float().attr("xsdmaxexclusive", "1.5"), "1.5", false},
      {&floatMap, T::Float().attr("xsdmaxexclusive", "1.5"), "1.25", true},
      {&sfloatMap, T::Smallfloat().attr("xsdmininclusive", "-1"), "-1.5", false},
      {&decMap, T::Decimal(10, 2).attr("xsdmininclusive", "0.5").attr("xsdmaxinclusive", "2.5"), "2.5", true},
      {&decMap, T::Decimal(10, 2).attr("xsdmininclusive", "0.5").attr("xsdmaxinclusive", "2.5"), "2.51", false},
      {&decMap, T::Decimal(10, 2).attr("xsdmininclusive", "0.5"), "0.49", false},
      // The bound of a long is read into DECIMAL(19,0): 0.5 becomes 1.
      {&decMap, T::Decimal(10, 2).attr("xsdlong").attr("xsdmininclusive", "0.5"), "0.75", false},
      {&boolMap, T::Boolean().attr("xsdmaxinclusive", "0"), "1", true},
  };
  for (const Case& c : cases) {
    // The variable and the type handle below are made from the same type, so the facets belong to
    // the value being checked.
    Var v(c.type);
    ASSERT_EQ(v.set(c.value), 0);
    // The rounding row traced: the bound 0.5 becomes 1 in the working type, and 0.75 is below 1,
    // so it is refused although it is above the bound as written.
    EXPECT_EQ(c.mapper->checkFieldFacet(FieldTypeInterface(c.type), FieldInterface(v, false)), c.ok) << c.value;
  }
}

}  // namespace
