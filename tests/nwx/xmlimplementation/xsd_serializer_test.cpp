// Scalar codec and mapper registry: XSD type names, the polymorphic table,
// whitespace and lexical facets, the pattern cache, polymorphic reads and
// the codec's working buffer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "CoreInterface.h"
#include "PooledString.h"
#include "QbxXml.h"
#include "XMLImplementation.h"
#include "XMLNumeric.h"
#include "XMLCharacter.h"
#include "XMLDateTime.h"
#include "XMLInterval.h"
#include "XMLByte.h"
#include "XSDManager.h"
#include "XSDSerializer.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;

namespace {

using UC = const unsigned char*;
// Only the pointer type changes and no text is copied, so the result is valid just as long as the
// string passed in.
UC u(const char* s) { return reinterpret_cast<UC>(s); }

// The string's own size is passed, so an empty name arrives as a non-null pointer with length 0.
int lookupName(const std::string& s) { return XSDManager::in_word_set(s.c_str(), static_cast<unsigned>(s.size())); }

// Each test builds the library state anew and tears it down again, so a compile count or buffer
// capacity left by one test can't reach the next.
class ScalarCodec : public ::testing::Test {
 protected:
  // The library comes up first, then the attributes and global fields, and the singleton last. A
  // failed ASSERT here skips the test body, but googletest still runs TearDown.
  void SetUp() override {
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
    x = XMLImplementation::GetInstance();
    ASSERT_NE(x->xsdSerializer, nullptr);
    ASSERT_NE(x->xsdDeserializer, nullptr);
  }
  // Releases in the reverse order of SetUp: the singleton goes while the fields, attributes and
  // library it was created after still exist.
  void TearDown() override {
    XMLImplementation::ReleaseSingleton();
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
    qbxXmlLibTerminate();
  }
  // A null text stays null on its way to checkFacet. The enumeration and digit cases below give it
  // alongside an empty string, as the two are separate inputs.
  bool facet(FieldType* type, const char* text) {
    return x->xsdSerializer->checkFacet(FieldTypeInterface(type), text ? u(text) : nullptr);
  }
  // Borrowed from the singleton: the fixture doesn't delete it, and it must not be used after
  // ReleaseSingleton.
  XMLImplementation* x = nullptr;
};

// Takes each code to its name and back in three spellings, then tries names that come close to a
// real one without being one.
TEST(XSDTypeNames, EveryNameInAnyCaseAndTheNegatives) {
  // Codes 2 to 47 make 46 names. The checks on 1 and 48 at the end show that both neighbours of
  // the range have no name.
  for (int t = 2; t <= 47; t++) {
    std::string name = XSDManager::XSDName(t);
    std::string upper = name, lower = name;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lookupName(name), t) << name;
    EXPECT_EQ(lookupName(upper), t) << upper;
    EXPECT_EQ(lookupName(lower), t) << lower;
  }
  // The zeros cover a namespace prefix, a single letter, one character too few or too many, and a
  // trailing blank. In "dateTim\xe5" the last byte is 'e' (0x65) with its top bit set, so case
  // folding must not mask that bit away.
  struct Case {
    const char* name;
    int expected;
  } cases[] = {
      {"dateTime", 9},     {"DATETIME", 9},      {"datetime", 9}, {"Notation", 37}, {"NOTATION", 37},
      {"INT", 25},         {"int", 25},          {"ID", 22},      {"xs:int", 0},    {"xsd:int", 0},
      {"integers", 0},     {"i", 0},             {"", 0},         {"strin", 0},     {"stringg", 0},
      {"anySimpleTypeX", 0}, {"nonPositiveIntegerX", 0}, {"dateTim\xe5", 0}, {"Int ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(lookupName(c.name), c.expected) << c.name;
  // A null name gives 0 even when the length claims three characters.
  EXPECT_EQ(XSDManager::in_word_set(nullptr, 3), 0);
  // The length given counts, not the NUL.
  EXPECT_EQ(XSDManager::in_word_set("integer", 3), 25);
  EXPECT_EQ(XSDManager::XSDName(1), nullptr);
  EXPECT_EQ(XSDManager::XSDName(48), nullptr);
  // Lookup ignores case, but XSDName returns one fixed spelling, here in capitals.
  EXPECT_STREQ(XSDManager::XSDName(37), "NOTATION");
}

// Checks which mapper each type name leads to once registration is done. Mappers are compared by
// address, so a second mapper of the same kind would not pass.
TEST_F(ScalarCodec, PolymorphicTableAfterRegistration) {
  using F = FieldTypeInterface;
  XMLSimpleType* smallint = x->getSimpleType(F::TYPE_SMALLINT);
  XMLSimpleType* integer = x->getSimpleType(F::TYPE_INTEGER);
  XMLSimpleType* str = x->getSimpleType(F::TYPE_STRING);
  XMLSimpleType* dec = x->getSimpleType(F::TYPE_DECIMAL);
  XMLSimpleType* dt = x->getSimpleType(F::TYPE_DATETIME);
  // Names are separated by single blanks and share one expected mapper per row.
  struct Row {
    const char* names;
    XMLSimpleType* mapper;
  } rows[] = {
      {"boolean byte unsignedByte short", smallint},
      {"int unsignedShort", integer},
      {"float", x->getSimpleType(F::TYPE_SMALLFLOAT)},
      {"double", x->getSimpleType(F::TYPE_FLOAT)},
      {"string anySimpleType anyType anyURI QName normalizedString token language Name NMTOKEN NMTOKENS NCName "
       "ID IDREF IDREFS ENTITY ENTITIES",
       str},
      {"date", x->getSimpleType(F::TYPE_DATE)},
      {"dateTime time gYear gYearMonth gMonth gMonthDay gDay", dt},
      {"duration", x->getSimpleType(F::TYPE_INTERVAL)},
      {"decimal long integer nonPositiveInteger negativeInteger nonNegativeInteger positiveInteger unsignedLong "
       "unsignedInt",
       dec},
      {"base64Binary hexBinary", x->getSimpleType(F::TYPE_BYTE)},
  };
  int seen = 0;
  for (const Row& r : rows) {
    std::string names = r.names;
    size_t p = 0;
    while (p < names.size()) {
      // The last name has no blank after it, so its end is the string's size. For "int
      // unsignedShort" the ends are 3 and then 17; p becomes 18, past the size, and the loop
      // stops.
      size_t e = names.find(' ', p);
      if (e == std::string::npos) e = names.size();
      std::string n = names.substr(p, e - p);
      int t = lookupName(n);
      // Stops at a misspelt name in the table, since code 0 would otherwise be used to index the
      // manager.
      ASSERT_NE(t, 0) << n;
      EXPECT_EQ(x->xsdManager.get(t), r.mapper) << n;
      seen++;
      p = e + 1;
    }
  }
  // Guards the table itself: of the 46 names, all but NOTATION must appear. Dropping a name from a
  // row would otherwise go unnoticed.
  EXPECT_EQ(seen, 45);
  // NOTATION has a code but no mapper. The conversion tests below use it as the case of a known
  // name that still can't be converted.
  EXPECT_EQ(x->xsdManager.get(xsd::NOTATION), nullptr);
  // Decimal and money have separate mappers, so the long decimal row really tells the two apart.
  EXPECT_NE(dec, x->getSimpleType(F::TYPE_MONEY));
}

// Covers both the resulting text and where it is stored. "replace" swaps each whitespace character
// for one blank, so "\ta\r\nb " keeps its six characters. "collapse" also merges runs and trims
// the ends. The mode is matched with case, so "COLLAPSE" does nothing, like an unknown mode.
TEST_F(ScalarCodec, WhiteSpaceFacet) {
  struct Case {
    const char* mode;  // null: no facet
    const char* text;
    const char* expected;
    bool buffer;  // the working buffer comes back, not the argument
  } cases[] = {
      {"collapse", "\ta  b", "a b", true},
      {"collapse", " \r\n x \t y\n ", "x y", true},
      {"COLLAPSE", "\ta  b", "\ta  b", false},
      {"replace", "\ta\r\nb ", " a  b ", true},
      {"preserve", "\ta  b", "\ta  b", false},
      {nullptr, "\ta  b", "\ta  b", false},
      {"other", " a ", " a ", false},
  };
  XSDSerializer* s = x->xsdSerializer;
  for (const Case& c : cases) {
    // With a null mode the type carries no xsdwhitespace attribute at all, which differs from an
    // attribute with an unknown value.
    T t = c.mode ? T::String().attr("xsdwhitespace", c.mode) : T::String();
    FieldTypeInterface type(t);
    UC in = u(c.text);
    UC out = s->handleWhiteSpaceFacet(type, in);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(out), c.expected) << (c.mode ? c.mode : "none");
    // Comparing the addresses shows whether the text was copied: when no mode applies, the
    // argument itself comes back.
    EXPECT_EQ(out != in, c.buffer) << (c.mode ? c.mode : "none");
    // Null text gives null in every mode, including those that would write to the buffer.
    EXPECT_EQ(s->handleWhiteSpaceFacet(type, nullptr), nullptr);
  }
}

TEST_F(ScalarCodec, LexicalFacets) {
  // Length counts decoded bytes, two hex digits each: "0a0B0c" is 3 bytes, and "0a0B0c0d" is 4 and
  // fails.
  T hex = T::Byte().attr("xsdhexbinary").attr("xsdlength", "3");
  // Length is worked out from the characters, three bytes for every four. "QUJDRA==" has eight
  // characters, counts as 6 and fails, padding or not.
  T b64 = T::Byte().attr("xsdbase64binary").attr("xsdlength", "3");
  // A doubled bar stands for a bar inside a value, so this list holds two values, "a" and "b|c".
  // That is why "b" and "c" alone are refused.
  T enumeration = T::String().attr("xsdenumeration", "a|b||c");
  // Leading zeros and trailing fraction zeros don't count: "-0012.30" has the three digits 1, 2
  // and 3 and passes, while "12.34" has four and fails.
  T total = T::Decimal(10, 4).attr("xsdtotaldigits", "3");
  // A trailing zero is dropped before counting, so "2.50" has one fraction digit and "2.55" has
  // two.
  T fraction = T::Decimal(10, 4).attr("xsdfractiondigits", "1");
  // Limits of 9 are wide enough that only the form of the number decides: empty text, null and
  // "+.5" pass, "--1" does not.
  T both = T::Decimal(10, 4).attr("xsdtotaldigits", "9").attr("xsdfractiondigits", "9");
  struct Case {
    FieldType* type;
    const char* text;  // null: a null text
    bool ok;
  } cases[] = {
      {hex, "0a0B0c", true},
      {hex, "0a0B0", false},  // 2 bytes (rounded down)
      {hex, "0a0B0c0d", false},
      {b64, "QUJD", true},
      {b64, "QQ==", true},  // four characters always count 3 bytes
      {b64, "QUJDRA==", false},
      {T::String().attr("xsdlength", "2"), "\xc3\xa9\xc3\xa9", true},  // characters, not bytes
      {T::String().attr("xsdmaxlength", "2"), "abc", false},
      {T::String().attr("xsdmaxlength", "2"), "ab", true},
      {T::String().attr("xsdminlength", "1"), nullptr, false},
      {T::String().attr("xsdminlength", "1"), "a", true},
      {enumeration, "a", true},
      {enumeration, "b|c", true},
      {enumeration, "b", false},
      {enumeration, "c", false},
      {enumeration, "", false},
      {enumeration, nullptr, false},
      {T::String().attr("xsdenumeration", "x"), "x", true},
      {total, "123", true},
      {total, "-0012.30", true},
      {total, "0.001", true},
      {total, "1234", false},
      {total, "12.34", false},
      {fraction, "2.50", true},
      {fraction, "2.55", false},
      {total, "1e5", false},
      {fraction, "1e5", false},
      {total, "1.", false},
      {fraction, "1.", false},
      {total, " 1", false},
      {fraction, " 1", false},
      {both, "", true},
      {both, nullptr, true},
      {both, "+.5", true},
      {both, "--1", false},
      {T::String().attr("xsdpattern", "[a-c]+"), "abca", true},
      {T::String().attr("xsdpattern", "[a-c]+"), "abcd", false},  // the whole text must match
      {T::String().attr("xsdpattern", "[a-c]+"), nullptr, false},
      // First failing facet wins: length before pattern.
      {T::String().attr("xsdpattern", "[a-c]+").attr("xsdmaxlength", "2"), "abc", false},
      {T::String(), nullptr, true},
  };
  for (const Case& c : cases) EXPECT_EQ(facet(c.type, c.text), c.ok) << (c.text ? c.text : "(null)");
}

// The cache must remember failures as well as successes, or an invalid pattern would be compiled
// again for every value checked.
TEST_F(ScalarCodec, PatternsCompiledOnceEvenWhenInvalid) {
  // The character class is never closed, so this pattern can't compile.
  T bad = T::String().attr("xsdpattern", "[a-");
  T good = T::String().attr("xsdpattern", "x{2}");
  // Only the difference from this count is tested, so patterns compiled earlier don't matter.
  unsigned before = x->patternManager.compileCount();
  for (int i = 0; i < 20; i++) {
    // A pattern that doesn't compile refuses every text tried, the empty one included, instead of
    // being ignored.
    EXPECT_FALSE(facet(bad, "a"));
    EXPECT_FALSE(facet(bad, ""));
    EXPECT_TRUE(facet(good, "xx"));
    EXPECT_FALSE(facet(good, "x"));
  }
  // Eighty checks over two patterns cost two compilations, one of them a failed one.
  EXPECT_EQ(x->patternManager.compileCount() - before, 2u);
  // Asking for the failed pattern gives null from the cache; the unchanged count below proves that
  // neither lookup compiled again.
  EXPECT_EQ(x->patternManager.findRegularExpression("[a-"), nullptr);
  EXPECT_NE(x->patternManager.findRegularExpression("x{2}"), nullptr);
  EXPECT_EQ(x->patternManager.compileCount() - before, 2u);
}

// Reads text by the XSD type named in the message and assigns the outcome to a target of another
// type. "12.0" read as decimal becomes 12 in an integer, and "2.5" read as double becomes 2.50 in
// a DECIMAL(10,2).
TEST_F(ScalarCodec, PolymorphicReads) {
  struct Case {
    T target;
    const char* initial;  // null: a TEXT or BYTE left as it is
    const char* name;
    const char* text;
    // 1 means the text was converted and assigned, -1 that it is not valid for the named type, and
    // 0 that no polymorphic read took place. After -1 or 0 the old value must still be there.
    int result;
    const char* value;  // the target's text afterwards
  } cases[] = {
      {T::String(), "old", "int", "42", 1, "42"},
      {T::String(), "old", "int", "abc", -1, "old"},
      {T::String(), "old", "string", "zz", 0, "old"},        // the target's own mapper
      {T::String(), "old", "base64Binary", "QQ==", 0, "old"},  // no working variable
      {T::String(), "old", "NOTATION", "a", 0, "old"},       // no mapper
      {T::String(), "old", "xsd:int", "1", 0, "old"},        // no XSD type name
      {T::String(), "old", nullptr, "1", 0, "old"},
      {T::Int(), "7", "boolean", "true", 1, "1"},
      {T::Int(), "7", "BOOLEAN", "false", 1, "0"},
      {T::Int(), "7", "boolean", "maybe", -1, "7"},
      {T::Int(), "7", "decimal", "12.0", 1, "12"},
      {T::Decimal(10, 2), "7", "double", "2.5", 1, "2.50"},
      {T::Varchar(10), "old", "gYear", "2024", 1, "2024"},
      {T::Smallint(), "7", "int", "70000", 1, nullptr},  // the assignment decides, not the result
      {T::Text(), nullptr, "int", "1", 0, nullptr},
      {T::Byte(), nullptr, "int", "1", 0, nullptr},
  };
  for (const Case& c : cases) {
    Var v(c.target);
    FieldInterface f(v, false);
    // A TEXT or BYTE target gets no starting value, and its content is not compared afterwards
    // either.
    if (c.initial) {
      ASSERT_EQ(v.set(c.initial), 0);
    }
    int r = x->xsdDeserializer->polymorphicConvertFromXML(c.name, FieldTypeInterface(c.target), c.text, f);
    EXPECT_EQ(r, c.result) << (c.name ? c.name : "(null)") << " " << c.text;
    // For 70000 into a SMALLINT, which ends at 32767, only the result code is checked, not what
    // the target holds.
    if (c.value) {
      EXPECT_STREQ(f.getString(), c.value) << (c.name ? c.name : "(null)");
    }
  }
}

// Runs the same conversions with the mapper chosen by the field's type and then by an XSD name, in
// both directions.
TEST_F(ScalarCodec, ConversionsByTypeAndByName) {
  XSDSerializer* s = x->xsdSerializer;
  Var i(T::Int());
  ASSERT_EQ(i.set("12"), 0);
  FieldInterface fi(i, false);
  // The caller owns the returned text and must release it, as is done after each successful call.
  LocaleString* t = s->convertToXML(FieldTypeInterface(T::Int()), fi);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->getText(), "12");
  t->release();
  // With a name given, the null type is enough: the name alone picks the mapper.
  t = s->convertToXML("decimal", FieldTypeInterface::Null, fi);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->getText(), "12");
  t->release();
  // A known name without a mapper, an unknown name and a null name all end the same way, with
  // null.
  EXPECT_EQ(s->convertToXML("NOTATION", FieldTypeInterface::Null, fi), nullptr);
  EXPECT_EQ(s->convertToXML("nothing", FieldTypeInterface::Null, fi), nullptr);
  EXPECT_EQ(s->convertToXML(nullptr, FieldTypeInterface::Null, fi), nullptr);
  // No mapper for a record; no facet to fail either.
  T rec = T::Record({{"a", T::Int()}});
  Var r(rec);
  EXPECT_EQ(s->convertToXML(FieldTypeInterface(rec), FieldInterface(r, false)), nullptr);
  EXPECT_TRUE(s->checkFieldFacet(FieldTypeInterface(rec), FieldInterface(r, false)));
  // A value facet goes to the mapper.
  T bounded = T::Int().attr("xsdmaxinclusive", "10");
  // The field still holds 12, above the limit of 10.
  EXPECT_FALSE(s->checkFieldFacet(FieldTypeInterface(bounded), fi));

  XSDDeserializer* d = x->xsdDeserializer;
  Var j(T::Int());
  FieldInterface fj(j, false);
  EXPECT_TRUE(d->convertFromXML(FieldTypeInterface(T::Int()), "34", fj));
  EXPECT_STREQ(fj.getString(), "34");
  // "short" is read by the smallint mapper, yet the value lands in an INTEGER variable.
  EXPECT_TRUE(d->convertFromXML("short", "-5", fj));
  EXPECT_STREQ(fj.getString(), "-5");
  EXPECT_FALSE(d->convertFromXML("short", "x", fj));
  EXPECT_FALSE(d->convertFromXML("NOTATION", "1", fj));
  EXPECT_FALSE(d->convertFromXML(nullptr, "1", fj));
  EXPECT_FALSE(d->convertFromXML(FieldTypeInterface(rec), "1", fj));
}

// Follows the capacity through a long, a middling and a short text. It grows to fit and falls back
// to 256 only when the new text fits in that.
TEST_F(ScalarCodec, WorkingBufferGrowsAndShrinksBack) {
  XSDSerializer* s = x->xsdSerializer;
  EXPECT_EQ(s->bufferCapacity(), 256u);
  std::string big(5000, 'a'), mid(300, 'b'), small(10, 'c');
  EXPECT_STREQ(reinterpret_cast<const char*>(s->reallocBuffer(u(big.c_str()))), big.c_str());
  EXPECT_EQ(s->bufferCapacity(), 5000u);
  EXPECT_STREQ(reinterpret_cast<const char*>(s->reallocBuffer(u(mid.c_str()))), mid.c_str());
  // 300 characters don't fit in 256, so the larger buffer is kept rather than cut down to 300.
  EXPECT_EQ(s->bufferCapacity(), 5000u);
  EXPECT_STREQ(reinterpret_cast<const char*>(s->reallocBuffer(u(small.c_str()))), small.c_str());
  EXPECT_EQ(s->bufferCapacity(), 256u);
  // The whitespace step works on the same buffer.
  FieldTypeInterface type(T::String().attr("xsdwhitespace", "collapse"));
  EXPECT_STREQ(reinterpret_cast<const char*>(s->handleWhiteSpaceFacet(type, u((" " + big).c_str()))), big.c_str());
  // The size comes from the input, one blank plus 5000 letters, and not from the 5000 characters
  // left after collapsing.
  EXPECT_EQ(s->bufferCapacity(), 5001u);
}

}  // namespace
