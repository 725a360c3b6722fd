// Type handles and type attributes: the type-code tables, the interned
// vocabulary, every attribute query on absent, empty and out-of-range input,
// the record-form, nillable/optional and media tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TypeInterface.h"
#include "myArray.h"
#include "myDatetime.h"
#include "typebuilder.h"

using qbxtest::T;
using webservice::EncodingMode;
using webservice::FieldTypeInterface;
using webservice::RunnerInterface;
using FTI = webservice::FieldTypeInterface;

namespace {

// Queries look attributes up through an interned vocabulary that has to exist first, so each test
// on this fixture creates it and releases it afterwards. The default media keyword is static state
// that outlives a test, so teardown sets it back to "json". Tests that read no attributes use
// plain TEST and do without the vocabulary.
class TypeAttributes : public ::testing::Test {
 protected:
  void SetUp() override { RunnerInterface::CreateAttributes(); }
  void TearDown() override {
    RunnerInterface::ReleaseAttributes();
    FTI::setWSDefaultMedia("json");
  }
};

// Takes a raw descriptor, so a builder value T converts on the way in and a test can write
// h(T::Int()) without naming the descriptor.
FTI h(FieldType* t) { return FTI(t); }

// The 117 names in the order the library interns them, written out here
// independently of the library's list.
const char* const kNames[] = {
    "xsdanysimpletype", "xsdanytype", "xsdanyuri", "xsdbase64binary", "xsdboolean", "xsdbyte", "xsddate",
    "xsddatetime", "xsddecimal", "xsddouble", "xsdduration", "xsdentities", "xsdentity", "xsdfloat", "xsdgday",
    "xsdgmonth", "xsdgmonthday", "xsdgyear", "xsdgyearmonth", "xsdhexbinary", "xsdid", "xsdidref", "xsdidrefs",
    "xsdint", "xsdinteger", "xsdlanguage", "xsdlong", "xsdncname", "xsdname", "xsdnegativeinteger", "xsdnmtoken",
    "xsdnmtokens", "xsdnonnegativeinteger", "xsdnonpositiveinteger", "xsdnormalizedstring", "xsdnotation",
    "xsdpositiveinteger", "xsdqname", "xsdshort", "xsdstring", "xsdtime", "xsdtoken", "xsdunsignedbyte",
    "xsdunsignedint", "xsdunsignedlong", "xsdunsignedshort",
    "xmloptional", "xmlnillable", "xmlelementnillable", "xmlelement", "xmlattribute", "xmlbase", "xmlall",
    "xmlchoice", "xmlsequence", "xmlany", "xmlanyattribute", "xmlsimplecontent", "xscomplextype", "xmllist",
    "xmlselector",
    "xmlname", "xmlnamespace", "xmltype", "xmltypenamespace", "xstypename", "xstypenamespace",
    "xmlelementnamespace", "xmlattributenamespace", "xmloptimizedcontent",
    "xsd", "xml", "nested", "inherited",
    "xsdlength", "xsdminlength", "xsdmaxlength", "xsdmininclusive", "xsdmaxinclusive", "xsdminexclusive",
    "xsdmaxexclusive", "xsdtotaldigits", "xsdfractiondigits", "xsdpattern", "xsdwhitespace", "xsdenumeration",
    "w3cendpointreference",
    "wsget", "wsput", "wspost", "wsdelete", "wshead", "wsoptions", "wstrace", "wspatch",
    "wsdescription", "wspath", "wsscope", "wsmedia", "wsversion", "wsversionmode", "wsparam", "wsquery",
    "wsheader", "wscookie", "wscontext", "wsinfo", "wsattachment", "wsname", "json_name", "wsoptional",
    "wsthrows", "wserror", "wsretcode", "jsonschemaoneof", "jsonschemaselector", "json_null"};
// Guards the hand-written list: a forgotten comma would join two neighbouring literals into one
// and shift every later name, which shows here as a count of 116.
static_assert(sizeof kNames / sizeof kNames[0] == 117);

// The two tables are not exact inverses. Runner codes 1, 2 and 3 all give library type 10, while
// type 10 goes back to code 2 alone, so the round trip below starts from the library type and not
// from the code.
TEST(TypeCodes, LibraryTypeOfEveryRunnerCode) {
  // Indexed by runner code; 0 marks a code without a library type.
  const int expected[32] = {12, 10, 10, 10, 8, 9, 14, 11, 13, 1, 2, 7, 3, 4, 5, 6,
                            18, 19, 21, 0, 0, 0, 0, 0, 20, 15, 16, 17, 22, 0, 0, 0};
  for (int code = 0; code < 32; code++)
    EXPECT_EQ(h(T::Code(code, 4)).getType(), expected[code]) << "code " << code;
  // Indexed by library type. Type 0 has no runner code and gives -1, because 0 is itself a valid
  // code, that of type 12.
  const int runner[23] = {-1, 9, 10, 12, 13, 14, 15, 11, 4, 5, 2, 7, 0, 8, 6, 25, 26, 27, 16, 17, 24, 18, 28};
  for (int t = 0; t <= 22; t++)
    EXPECT_EQ(FTI::toRunnerType(static_cast<FTI::TypeInterface>(t)), runner[t]) << "type " << t;
  // Values just outside 0 to 22 on either side, and one far beyond, get the same -1 as type 0.
  for (int t : {-1, 23, 100}) EXPECT_EQ(FTI::toRunnerType(static_cast<FTI::TypeInterface>(t)), -1);
  // Every library type goes to a code and back.
  for (int t = 1; t <= 22; t++)
    EXPECT_EQ(h(T::Code(FTI::toRunnerType(static_cast<FTI::TypeInterface>(t)), 4)).getType(), t);
}

TEST(TypeCodes, DescriptorFields) {
  FTI dec = h(T::Decimal(12, 3)), flt = h(T::Decimal(16, -1));
  EXPECT_EQ(dec.getDecimalTotalPrecision(), 12);
  EXPECT_EQ(dec.getDecimalFractionPrecision(), 3);
  EXPECT_EQ(flt.getDecimalFractionPrecision(), -1);
  // Both precisions share one word: 16 is 0x10 in the high byte, and the fraction -1 is 0xFF in
  // the low byte.
  EXPECT_EQ(flt.getEncoded(), 0x10FF);
  FTI dt = h(T::Datetime(DTU_HOUR, DTU_FRAC2));
  EXPECT_EQ(dt.getDatetimeStart(), DTU_HOUR);
  EXPECT_EQ(dt.getDatetimeEnd(), DTU_FRAC2);
  EXPECT_EQ(dt.getSize(), 24);

  FieldType* rec = T::Record({{"a", T::Smallint()}, {"b", T::Float()}, {"c", T::Char(3)}});
  FTI r = h(rec);
  EXPECT_FALSE(r.isSimpleType());
  EXPECT_EQ(r.getDimension(), 3);
  // Members are counted from 0, so index 2 is the third one, "c".
  EXPECT_STREQ(r.getMemberInterface().getName(2), "c");
  EXPECT_EQ(r.getMemberInterface().getTypeInterface(1).getType(), FTI::TYPE_FLOAT);
  EXPECT_EQ(r.getName(), nullptr);

  // The pointer comparison below works because the builder hands out one descriptor for equal
  // descriptions.
  FieldType* inner = T::DynamicArray(T::Int());
  FTI nested = h(T::DynamicArray(T::DynamicArray(T::Int())));
  EXPECT_EQ(nested.getArrayInterface().getDimension(), 2);
  // For an array of arrays, getTypeInterface goes through all dimensions to the INTEGER, while
  // getTypeInterfaceWithDim takes off a single dimension and stops at the inner array.
  EXPECT_EQ(nested.getArrayInterface().getTypeInterface().getType(), FTI::TYPE_INTEGER);
  EXPECT_EQ(nested.getArrayInterface().getTypeInterfaceWithDim().getFieldType(), inner);
  EXPECT_TRUE(nested.getArrayInterface().isDynamic());
  // Dimensions are numbered from 1, outermost first: 3 for the outer array and 4 for the inner
  // one.
  FTI grid = h(T::Array(3, T::Array(4, T::Int())));
  EXPECT_FALSE(grid.getArrayInterface().isDynamic());
  EXPECT_EQ(grid.getArrayInterface().getNbElements(1), 3);
  EXPECT_EQ(grid.getArrayInterface().getNbElements(2), 4);
  EXPECT_EQ(grid.getArrayInterface().getNbElements(3), 0) << "the element's dimension word";
  EXPECT_EQ(grid.getArrayInterface().getNbElements(4), 0) << "the chain ended";
  // Asking a scalar for its array or dictionary view is allowed. The view is empty, with dimension
  // 0 or a Null element type, so callers can test the answer without checking the type first.
  EXPECT_EQ(h(T::Int()).getArrayInterface().getDimension(), 0);
  EXPECT_TRUE(h(T::Dictionary(T::Int())).isSimpleType());
  EXPECT_EQ(h(T::Dictionary(T::Date())).getDictInterface().getTypeInterface().getType(), FTI::TYPE_DATE);
  EXPECT_EQ(h(T::Int()).getDictInterface().getTypeInterface(), FTI::Null);
  // Dimension 0 is a broken precondition and ends the process, unlike a dimension that is too
  // high, which gives 0. The death test runs the call in a child process, so the remaining checks
  // still run.
  EXPECT_DEATH(grid.getArrayInterface().getNbElements(0), "dim>0");

  FieldType* named = T::Int().named("mod.counter");
  EXPECT_STREQ(h(named).getName(), "mod.counter");
  // The attribute is added after clone(), so it belongs to the clone and the source stays as it
  // was. The second T::Int().named("mod.counter") yields the same descriptor as named, which is
  // why the clone source can be compared by pointer.
  FieldType* cloned = T::Int().named("mod.counter").clone().attr("xmlname", "n");
  EXPECT_EQ(h(cloned).getCloneOf().getFieldType(), named);
  EXPECT_EQ(h(named).getCloneOf(), FTI::Null);
}

// Ties each enum value to its text: the id is the position in the list, so inserting a name in
// only one of the two places shifts everything behind it and fails here with the first wrong
// position.
TEST_F(TypeAttributes, VocabularyInternedInOrder) {
  for (int i = 0; i < webservice::TA_Count; i++) {
    MyString* s = RunnerInterface::AttributeName(static_cast<webservice::TypeAttributeId>(i));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->chars, kNames[i]) << "position " << i;
    // Pointer equality, not text equality: creating a string with the same characters must return
    // the object the vocabulary already holds.
    EXPECT_EQ(s, mystr_create(kNames[i])) << "interned: one object per text";
  }
  // TA_Count is one past the last id and has no name, so the lookup answers null there, as it does
  // for a valid id once the vocabulary is released.
  EXPECT_EQ(RunnerInterface::AttributeName(webservice::TA_Count), nullptr);
  RunnerInterface::ReleaseAttributes();
  EXPECT_EQ(RunnerInterface::AttributeName(webservice::TA_xmlname), nullptr);
  // Before the vocabulary exists the queries find nothing.
  FTI t = h(T::String().attr("xmlname", "x").attr("xmloptional").attr("xsdstring"));
  EXPECT_FALSE(t.hasNamedAttribute(FTI::XML_Name));
  EXPECT_EQ(t.getNillableOrOptionalAttribute(false), FTI::XML_None);
  EXPECT_EQ(t.getXSDAttribute(), FTI::XSD_None);
  // The handle built while no vocabulary existed finds its attribute now, so names are resolved
  // when a query runs and not when the handle is made. This also leaves a vocabulary in place for
  // teardown to release.
  RunnerInterface::CreateAttributes();
  EXPECT_TRUE(t.hasNamedAttribute(FTI::XML_Name));
}

// Each query on a type without a list, with a list of unrelated names, and
// with enumeration values out of range, gives its "nothing found" answer.
TEST_F(TypeAttributes, QueriesOnAbsentEmptyAndOutOfRangeInput) {
  // An attribute list is an array of pointers closed by a null entry, so this one has no
  // attributes at all.
  QbxAttribute* none[1] = {nullptr};
  // A copy, because writing ftAttr into the shared FT_String descriptor would change it for every
  // other user.
  FieldType emptyList = FT_String;  // a list that holds only its terminator
  emptyList.ftAttr = none;
  for (FieldType* t : {T::String().type(), &emptyList, T::String().attr("unrelated", "v").attr("xsdfoo").type()}) {
    FTI x = h(t);
    for (int a = 0; a <= 7; a++) EXPECT_FALSE(x.hasAttribute(static_cast<FTI::XMLAttribute>(a))) << a;
    EXPECT_EQ(x.getNillableOrOptionalAttribute(false), FTI::XML_None);
    // The argument is the caller's default: true makes a type with neither attribute count as
    // nillable.
    EXPECT_EQ(x.getNillableOrOptionalAttribute(true), FTI::XML_Nillable);
    for (int a = 0; a <= 8; a++) {
      EXPECT_FALSE(x.hasNamedAttribute(static_cast<FTI::XMLNamedAttribute>(a)));
      // For a valid attribute that is absent, the caller's own default comes back. Compare the
      // out-of-range calls further down, which give null and ignore the default.
      EXPECT_STREQ(x.getXMLNamedAttribute(static_cast<FTI::XMLNamedAttribute>(a), "dflt"), "dflt");
    }
    EXPECT_FALSE(x.hasSwaRefAttribute());
    EXPECT_FALSE(x.isList());
    EXPECT_FALSE(x.isNested());
    EXPECT_EQ(x.getXSDAttribute(), FTI::XSD_None);
    EXPECT_EQ(x.getXMLNodeTypeAttribute(webservice::Literal), FTI::Node_Element);
    EXPECT_EQ(x.getXSNodeTypeAttribute(webservice::Literal), webservice::XS_None) << "not a RECORD";
    EXPECT_FALSE(x.hasFacetAttributes());
    for (int a = 0; a <= 11; a++)
      EXPECT_STREQ(x.getXSFacetAttribute(static_cast<FTI::XSFacetAttribute>(a), "d"), "d");
    for (int a = 0; a <= 6; a++) EXPECT_FALSE(x.hasWSParamAttribute(static_cast<FTI::WSParamAttribute>(a)));
    for (int a = 0; a <= 9; a++)
      EXPECT_EQ(x.getWSNamedParamAttribute(static_cast<FTI::WSNamedParamAttribute>(a)), nullptr);
    EXPECT_FALSE(x.hasJSONSchemaAttribute(FTI::JSON_SchemaOneOf));
  }
  // Out of range, on a type carrying every attribute the ranges could reach.
  FTI all = h(T::DynamicArray(T::Int())
                  .attr("xmloptional").attr("xmllist").attr("xmlname", "n").attr("xsdpattern", "p")
                  .attr("wsparam").attr("wsmedia", "m").attr("jsonschemaoneof"));
  for (int a : {-1, 7, 99}) EXPECT_FALSE(all.hasAttribute(static_cast<FTI::XMLAttribute>(a))) << a;
  for (int a : {-1, 9}) {
    EXPECT_FALSE(all.hasNamedAttribute(static_cast<FTI::XMLNamedAttribute>(a)));
    // An unknown attribute number yields null even though a default was passed, so a default alone
    // does not protect a caller from a null result.
    EXPECT_EQ(all.getXMLNamedAttribute(static_cast<FTI::XMLNamedAttribute>(a), "d"), nullptr);
  }
  for (int a : {-1, 12}) EXPECT_EQ(all.getXSFacetAttribute(static_cast<FTI::XSFacetAttribute>(a), "d"), nullptr);
  for (int a : {-1, 7}) EXPECT_FALSE(all.hasWSParamAttribute(static_cast<FTI::WSParamAttribute>(a)));
  for (int a : {-1, 10}) EXPECT_EQ(all.getWSNamedParamAttribute(static_cast<FTI::WSNamedParamAttribute>(a)), nullptr);
  for (int a : {-1, 2}) EXPECT_FALSE(all.hasJSONSchemaAttribute(static_cast<FTI::JSONSchemaAttribute>(a)));
  // In range they are found.
  EXPECT_TRUE(all.hasAttribute(FTI::XML_Optional));
  // Found because the type is a dynamic array; the same attribute on a STRING is not reported by
  // hasAttribute.
  EXPECT_TRUE(all.hasAttribute(FTI::XML_List));
  EXPECT_STREQ(all.getXSFacetAttribute(FTI::XSD_Pattern, "d"), "p");
  EXPECT_TRUE(all.hasWSParamAttribute(FTI::WS_Param));
  EXPECT_STREQ(all.getWSNamedParamAttribute(FTI::WS_Media), "m");
}

// The three families treat a missing or empty value differently. A named attribute with an empty
// value gives null, and one without a value gives the default. An empty facet gives the default. A
// parameter attribute without a value gives an empty string, which sets it apart from an absent
// one, where the answer is null.
TEST_F(TypeAttributes, ValuesOfNamedFacetAndParameterAttributes) {
  FTI t = h(T::String()
                .attr("xmlname", "Root").attr("xmlnamespace", "").attr("xmltype")
                .attr("xmlname", "Second")
                .attr("xsdmaxlength", "").attr("xsdminlength", "2")
                .attr("wsname").attr("wsdescription", "d"));
  EXPECT_STREQ(t.getXMLNamedAttribute(FTI::XML_Name, "dflt"), "Root") << "the first entry decides";
  EXPECT_EQ(t.getXMLNamedAttribute(FTI::XML_Namespace, "dflt"), nullptr) << "present, empty value";
  EXPECT_STREQ(t.getXMLNamedAttribute(FTI::XML_Type, "dflt"), "dflt") << "present without a value";
  EXPECT_STREQ(t.getXMLNamedAttribute(FTI::XML_TypeNamespace, "dflt"), "dflt") << "absent";
  EXPECT_TRUE(t.hasNamedAttribute(FTI::XML_Type));
  EXPECT_TRUE(t.hasFacetAttributes());
  EXPECT_STREQ(t.getXSFacetAttribute(FTI::XSD_MaxLength, "d"), "d") << "an empty facet gives the default";
  EXPECT_STREQ(t.getXSFacetAttribute(FTI::XSD_MinLength, "d"), "2");
  EXPECT_STREQ(t.getWSNamedParamAttribute(FTI::WS_Name), "") << "present without a value";
  EXPECT_STREQ(t.getWSNamedParamAttribute(FTI::WS_Description), "d");
}

TEST_F(TypeAttributes, FlagsListsAndSwaRef) {
  // The columns list and isList differ on purpose: hasAttribute(XML_List) also needs an array
  // type, whereas isList looks at the attribute alone. So a STRING with xmllist gives false and
  // true. The swaRef column needs a STRING and the value swaref in any case; a VARCHAR with the
  // same value is refused.
  struct Row {
    FieldType* type;
    bool list, anyAttribute, isList, swaRef;
  } rows[] = {
      {T::String().attr("xmllist").attr("xmlanyattribute"), false, false, true, false},
      {T::DynamicArray(T::String()).attr("xmllist").attr("xmlanyattribute"), true, true, true, false},
      {T::Array(2, T::String()).attr("xmllist"), true, false, true, false},
      {T::String().attr("xmloptimizedcontent", "SWAREF"), false, false, false, true},
      {T::String().attr("xmloptimizedcontent", "swaRef"), false, false, false, true},
      {T::Varchar(9).attr("xmloptimizedcontent", "SWAREF"), false, false, false, false},
      {T::String().attr("xmloptimizedcontent", "mtom"), false, false, false, false},
      {T::String().attr("xmloptimizedcontent", ""), false, false, false, false},
  };
  for (const Row& r : rows) {
    FTI t = h(r.type);
    EXPECT_EQ(t.hasAttribute(FTI::XML_List), r.list);
    EXPECT_EQ(t.hasAttribute(FTI::XML_AnyAttribute), r.anyAttribute);
    EXPECT_EQ(t.isList(), r.isList);
    EXPECT_EQ(t.hasSwaRefAttribute(), r.swaRef);
  }
  // These flags do not depend on an array type, so a plain INTEGER reports them.
  FTI flags = h(T::Int().attr("xmlselector").attr("xmlelementnillable").attr("xmlnillable"));
  EXPECT_TRUE(flags.hasAttribute(FTI::XML_Selector));
  EXPECT_TRUE(flags.hasAttribute(FTI::XML_ElementNillable));
  EXPECT_TRUE(flags.hasAttribute(FTI::XML_Nillable));
  EXPECT_FALSE(flags.hasAttribute(FTI::XML_Optional));
}

TEST_F(TypeAttributes, XSDTypeAttribute) {
  // The first 46 names are the XSD types, and their codes start at 2. For example xsdint stands at
  // position 23 and gives 25, and xsdstring at 39 gives 41.
  for (int i = 0; i < 46; i++)
    EXPECT_EQ(h(T::String().attr(kNames[i])).getXSDAttribute(), 2 + i) << kNames[i];
  EXPECT_EQ(h(T::String().attr("xsdmaxlength", "5").attr("xsdstring")).getXSDAttribute(), 41) << "facet skipped";
  EXPECT_EQ(h(T::String().attr("xsdint").attr("xsdstring")).getXSDAttribute(), 25) << "the first decides";
  // Only attribute names count: "xsdstring" as the value of xmlname is ignored, and the bare
  // prefix "xsd" names no type.
  EXPECT_EQ(h(T::String().attr("xmlname", "xsdstring").attr("xsd")).getXSDAttribute(), FTI::XSD_None);
}

TEST_F(TypeAttributes, NodeTypeByCodeAndMode) {
  // Read from the rows, xmlattribute gives 0, xmlbase 1, xmlelement 2, xmlany 3 and
  // xmlanyattribute 4, with 2 when nothing applies. For a scalar in literal mode the first such
  // entry decides, so xmlbase before xmlattribute gives 1; in encoded mode a scalar is 2 whatever
  // it carries. Arrays ignore xmlattribute but honour xmlanyattribute, and objects honour xmlany,
  // in both modes.
  struct Row {
    FieldType* type;
    int literal, encoded;
  } rows[] = {
      {T::Object("tn.Thing"), 2, 2},
      {T::Object("tn.Thing").attr("xmlany"), 3, 3},
      {T::Array(2, T::Int()).attr("xmlattribute"), 2, 2},
      {T::DynamicArray(T::Int()).attr("xmlanyattribute"), 4, 4},
      {T::DynamicArray(T::Int()).attr("xmlattribute"), 2, 2},
      {T::Int().attr("xmlattribute"), 0, 2},
      {T::Int().attr("xmlbase").attr("xmlattribute"), 1, 2},
      {T::Int().attr("xmlname", "a").attr("xmlelement").attr("xmlbase"), 2, 2},
      {T::Int().attr("xmlany"), 3, 2},
      {T::Int(), 2, 2},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(h(r.type).getXMLNodeTypeAttribute(webservice::Literal), r.literal);
    EXPECT_EQ(h(r.type).getXMLNodeTypeAttribute(webservice::Encoded), r.encoded);
  }
}

// Record forms in both modes, with zero, one and two base members.
TEST_F(TypeAttributes, RecordFormTruthTable) {
  // Kept as builder values rather than descriptors, so that each row can add its own form
  // attribute to them.
  T plain = T::Record({{"a", T::Int()}});
  T oneBase = T::Record({{"v", T::String().attr("xmlbase")}, {"a", T::Int().attr("xmlattribute")}});
  T twoBases = T::Record({{"v", T::String().attr("xmlbase")}, {"w", T::Int().attr("xmlbase")}});
  // With one base member in literal mode, only xmlsimplecontent (10) and w3cendpointreference (13)
  // keep a form; the others become 0. Without a base member, xmlsimplecontent is the one that
  // gives 0. A record with no form attribute counts as a sequence, 3, and so does
  // w3cendpointreference in encoded mode.
  struct Row {
    const char* name;
    const char* value;  // null: no value
    int plainLiteral, oneBaseLiteral, encoded;
  } rows[] = {
      {nullptr, nullptr, 3, 0, 3},
      {"xmlall", nullptr, 1, 0, 1},
      {"xmlall", "nested", 4, 0, 4},
      {"xscomplextype", nullptr, 11, 0, 11},
      {"xmlchoice", nullptr, 2, 0, 2},
      {"xmlchoice", "nested", 5, 0, 5},
      {"xmlchoice", "inherited", 12, 0, 12},
      {"xmlsequence", nullptr, 3, 0, 3},
      {"xmlsequence", "nested", 6, 0, 6},
      {"xmlsequence", "inherited", 3, 0, 3},
      {"xmlsimplecontent", nullptr, 0, 10, 0},
      {"w3cendpointreference", nullptr, 13, 13, 3},
  };
  for (const Row& r : rows) {
    // Adding an attribute returns a new type and leaves the receiver alone, so rows do not pile up
    // on one another. A null value selects the one-argument call, since an attribute without a
    // value is a different input from one with an empty value.
    auto with = [&](const T& t) { return !r.name ? t : r.value ? t.attr(r.name, r.value) : t.attr(r.name); };
    std::string what = r.name ? std::string(r.name) + "=" + (r.value ? r.value : "") : "no form";
    EXPECT_EQ(h(with(plain)).getXSNodeTypeAttribute(webservice::Literal), r.plainLiteral) << what;
    EXPECT_EQ(h(with(oneBase)).getXSNodeTypeAttribute(webservice::Literal), r.oneBaseLiteral) << what;
    // Two base members rule out every form in the table, including the endpoint reference that one
    // base member still allows.
    EXPECT_EQ(h(with(twoBases)).getXSNodeTypeAttribute(webservice::Literal), 0) << what;
    EXPECT_EQ(h(with(plain)).getXSNodeTypeAttribute(webservice::Encoded), r.encoded) << what;
  }
  // The first form attribute in list order decides.
  EXPECT_EQ(h(plain.attr("xmlname", "r").attr("xmlchoice").attr("xmlall")).getXSNodeTypeAttribute(webservice::Literal),
            2);
}

TEST_F(TypeAttributes, NestedRecords) {
  T rec = T::Record({{"a", T::Int()}});
  // "inherited" makes a choice nested but not a sequence or an xmlall. The row with xmlsequence
  // "other" shows that the search goes on past a form whose value does not fit and finds the later
  // xmlall "nested".
  struct Row {
    T type;
    bool nested;
  } rows[] = {
      {rec.attr("xscomplextype"), true},
      {rec.attr("xmlchoice", "nested"), true},
      {rec.attr("xmlchoice", "inherited"), true},
      {rec.attr("xmlsequence", "nested"), true},
      {rec.attr("xmlall", "nested"), true},
      {rec.attr("xmlsequence", "inherited"), false},
      {rec.attr("xmlall", "inherited"), false},
      {rec.attr("xmlchoice"), false},
      {rec.attr("xmlsequence", "other").attr("xmlall", "nested"), true},
      {rec, false},
  };
  for (const Row& r : rows) EXPECT_EQ(h(r.type).isNested(), r.nested);
}

TEST_F(TypeAttributes, NillableOrOptionalTruthTable) {
  // 0 is neither, 1 optional, 5 nillable. The default argument matters only in the first row,
  // where no attribute is present. When both are present, xmlnillable wins if it has a non-empty
  // value, in either order; without one, xmloptional wins. The text itself is not interpreted, so
  // xmlnillable "false" still gives 5.
  struct Row {
    T type;
    int withFalse, withTrue;
  } rows[] = {
      {T::Int(), 0, 5},
      {T::Int().attr("xmloptional"), 1, 1},
      {T::Int().attr("xmlnillable"), 5, 5},
      {T::Int().attr("xmlnillable", "false"), 5, 5},
      {T::Int().attr("xmloptional").attr("xmlnillable", "false"), 5, 5},
      {T::Int().attr("xmloptional").attr("xmlnillable"), 1, 1},
      {T::Int().attr("xmloptional").attr("xmlnillable", ""), 1, 1},
      {T::Int().attr("xmlnillable").attr("xmloptional"), 1, 1},
      {T::Int().attr("xmlnillable", "true").attr("xmloptional"), 5, 5},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    EXPECT_EQ(h(rows[i].type).getNillableOrOptionalAttribute(false), rows[i].withFalse) << "row " << i;
    EXPECT_EQ(h(rows[i].type).getNillableOrOptionalAttribute(true), rows[i].withTrue) << "row " << i;
  }
}

TEST_F(TypeAttributes, DefaultMediaAndMediaTable) {
  qbxtest::testClass("xml.DomDocument");
  qbxtest::testClass("util.JSONObject");
  // json and both hold the media expected under the default keyword of that name. Scalars,
  // attachments, BYTE, XML documents and JSON objects have a fixed answer; records, arrays,
  // dictionaries and other objects follow the keyword, and a function has no media under either.
  struct Row {
    FieldType* type;
    const char* json;
    const char* both;
  } rows[] = {
      {T::Code(T_Function, 8), nullptr, nullptr},
      {T::String(), "text/plain", "text/plain"},
      {T::String().attr("wsattachment"), "*/*", "*/*"},
      {T::Byte(), "*/*", "*/*"},
      {T::Text(), "text/plain", "text/plain"},
      {T::Int(), "text/plain", "text/plain"},
      {T::Record({{"a", T::Int()}}), "application/json", "application/json,application/xml"},
      {T::DynamicArray(T::Int()), "application/json", "application/json,application/xml"},
      {T::Array(2, T::Int()), "application/json", "application/json,application/xml"},
      {T::Dictionary(T::Int()), "application/json", "application/json,application/xml"},
      {T::Object("xml.DomDocument"), "application/xml", "application/xml"},
      {T::Object("util.JSONObject"), "application/json", "application/json"},
      {T::Object("tm.Other"), "application/json", "application/json,application/xml"},
  };
  EXPECT_STREQ(FTI::getWSDefaultMedia(), "json");
  for (const Row& r : rows) {
    EXPECT_STREQ(h(r.type).getWSDefaultConsumeMedia(), r.json);
    EXPECT_STREQ(h(r.type).getWSDefaultProduceMedia(), r.json);
  }
  // The keyword is matched without regard to case and read back in lower case.
  EXPECT_TRUE(FTI::setWSDefaultMedia("BOTH"));
  EXPECT_STREQ(FTI::getWSDefaultMedia(), "both");
  for (const Row& r : rows) EXPECT_STREQ(h(r.type).getWSDefaultProduceMedia(), r.both);
  EXPECT_FALSE(FTI::setWSDefaultMedia("yaml"));
  EXPECT_FALSE(FTI::setWSDefaultMedia(nullptr));
  EXPECT_STREQ(FTI::getWSDefaultMedia(), "both") << "a refused keyword changes nothing";
  EXPECT_TRUE(FTI::setWSDefaultMedia("Xml"));
  EXPECT_STREQ(FTI::getWSDefaultMedia(), "xml");
  EXPECT_STREQ(h(T::DynamicArray(T::Int())).getWSDefaultConsumeMedia(), "application/xml");
}

TEST_F(TypeAttributes, JSONSchemaAttributeFollowsTheCloneSource) {
  // The attribute sits on the named base, and the clone itself is given only xmlname, so the true
  // answer below is reached through the clone source. The second type shows the other direction:
  // the attribute is on the clone and not on its source.
  T base = T::Record({{"a", T::Int()}}).attr("jsonschemaoneof").named("tj.Choice");
  FTI clone = h(base.clone().attr("xmlname", "c"));
  EXPECT_TRUE(clone.hasJSONSchemaAttribute(FTI::JSON_SchemaOneOf));
  EXPECT_FALSE(clone.hasJSONSchemaAttribute(FTI::JSON_SchemaSelector));
  FTI own = h(T::Int().named("tj.Sel").clone().attr("jsonschemaselector"));
  EXPECT_TRUE(own.hasJSONSchemaAttribute(FTI::JSON_SchemaSelector));
}

TEST(TypeBuilder, RecordsAreLaidOutAndFiledLikeLoadedTypes) {
  FieldType* rec = T::Record({{"c", T::Char(1)}, {"d", T::Float()}, {"s", T::Smallint()}});
  // The FLOAT needs a multiple of 8, so it moves from just after the CHAR at 8 up to 16 and ends
  // at 24. The SMALLINT ends at 26, and the size is rounded up to 32 so that records in an array
  // stay aligned.
  EXPECT_EQ(rec->ftMemberList[0].offset, 8) << "after the weak-reference slot";
  EXPECT_EQ(rec->ftMemberList[1].offset, 16);
  EXPECT_EQ(rec->ftMemberList[2].offset, 24);
  EXPECT_EQ(rec->ftSize, 32);
  EXPECT_EQ(rec->ftAlign, 8);
  EXPECT_EQ(T::Record({{"c", T::Char(1)}, {"d", T::Float()}, {"s", T::Smallint()}}).type(), rec)
      << "one descriptor for equal descriptions";
  T base = T::Int().attr("a", "1");
  // Two types grown from the same base must not share a list, or the second attribute would show
  // up in both. The base still has its null terminator at index 1.
  FieldType* one = base.attr("b");
  FieldType* two = base.attr("c");
  EXPECT_NE(one, two);
  EXPECT_EQ(base.type()->ftAttr[1], nullptr) << "the receiver keeps its own list";
  EXPECT_EQ(one->ftAttr[1]->value, nullptr);
  EXPECT_STREQ(two->ftAttr[0]->value->chars, "1");
  qbxtest::Var v(T::DynamicArray(T::Record({{"n", T::Int()}})));
  // Elements count from 0 and asking for a missing one extends the array, so element 1 leaves a
  // length of 2.
  Field e = v.element(1);
  Field n;
  field_get_member(&e, 0, &n);
  EXPECT_EQ(qbxtest::setText(&n, "42"), 0);
  EXPECT_EQ(qbxArray_getLength(v), 2);
}

}  // namespace
