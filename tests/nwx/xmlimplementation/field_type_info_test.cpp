// Resolved type mappings: every answer of a FieldTypeInfo equals the query
// it stands for, over types whose attributes take the tricky paths (present
// but empty or valueless names, optional with nillable, arrays, nested
// records, base members); members and elements link to their own entries,
// and a call's scope empties the cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FieldTypeInfo.h"
#include "TypeInterface.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::T;

namespace {

using F = FieldTypeInterface;

// gtest runs TearDown after the test body has returned, so the caches, which are locals of the
// bodies, are gone before the attributes are released. Keep it that way when adding a test.
class FieldTypeInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { RunnerInterface::CreateAttributes(); }
  void TearDown() override { RunnerInterface::ReleaseAttributes(); }
};

// Compares every cached answer with the direct query, for the default texts
// the codecs pass (null and a sentinel).
void expectSameAnswers(const FieldTypeInfo& info, const F& t, const std::string& what) {
  // The cases share the assertions below, so the trace is what tells which case a failure belongs
  // to.
  SCOPED_TRACE(what);
  static const char kDefault[] = "default";
  EXPECT_EQ(info.type, t);
  EXPECT_EQ(info.code, t.getType());
  EXPECT_EQ(info.xsd, t.getXSDAttribute());
  EXPECT_EQ(info.swaRef, t.hasSwaRefAttribute());
  EXPECT_EQ(info.facets, t.hasFacetAttributes());
  EXPECT_EQ(info.dimension, t.getDimension());
  // The loop walks the enumerators as integers and so relies on their order: a name placed after
  // XML_OptimizedContent would not be compared.
  for (int a = F::XML_Name; a <= F::XML_OptimizedContent; a++) {
    auto n = static_cast<F::XMLNamedAttribute>(a);
    // Two defaults are needed. With a null default an absent name and an empty one both read as
    // null. With the sentinel the absent one gives "default" while the empty one still gives null.
    EXPECT_EQ(info.named(n, nullptr), t.getXMLNamedAttribute(n, nullptr)) << "named " << a;
    EXPECT_EQ(info.named(n, kDefault), t.getXMLNamedAttribute(n, kDefault)) << "named " << a;
  }
  // Starts at XML_None, so the answer for "no attribute" is compared too; as above, only the range
  // between the two ends is covered.
  for (int a = F::XML_None; a <= F::XML_ElementNillable; a++)
    EXPECT_EQ(info.has(static_cast<F::XMLAttribute>(a)), t.hasAttribute(static_cast<F::XMLAttribute>(a))) << a;
  EXPECT_EQ(info.nillableOrOptional(false), t.getNillableOrOptionalAttribute(false));
  EXPECT_EQ(info.nillableOrOptional(true), t.getNillableOrOptionalAttribute(true));
  for (EncodingMode m : {Encoded, Literal}) {
    EXPECT_EQ(info.nodeType(m), t.getXMLNodeTypeAttribute(m)) << m;
    EXPECT_EQ(info.recordForm(m), t.getXSNodeTypeAttribute(m)) << m;
  }
}

TEST_F(FieldTypeInfoTest, AnswersEqualTheQueries) {
  const std::vector<std::pair<std::string, T>> cases = {
      {"plain INTEGER", T::Int()},
      {"names and namespaces", T::String()
                                   .attr("xmlname", "n")
                                   .attr("xmlnamespace", "urn:a")
                                   .attr("xmltype", "t")
                                   .attr("xmltypenamespace", "urn:t")
                                   .attr("xstypename", "x")
                                   .attr("xstypenamespace", "urn:x")},
      // Present without a value reads as absent, present and empty as null.
      {"valueless and empty names", T::String().attr("xmlname").attr("xmlnamespace", "")},
      {"attribute, optional then nillable", T::Int().attr("xmlattribute").attr("xmloptional").attr("xmlnillable")},
      {"valued nillable wins", T::Int().attr("xmlnillable", "true").attr("xmloptional")},
      {"base with facets", T::Varchar(10).attr("xmlbase").attr("xsdwhitespace", "collapse").attr("xsdmaxlength", "4")},
      {"xsd type and swaRef", T::String().attr("xsdanyuri").attr("xmloptimizedcontent", "swaRef")},
      {"element nillable any", T::String().attr("xmlany").attr("xmlelementnillable")},
      {"list", T::DynamicArray(T::Int()).attr("xmllist")},
      {"attribute wildcard", T::DynamicArray(T::Record({{"ns", T::String()}, {"n", T::String()}, {"v", T::String()}}))
                                 .attr("xmlanyattribute")},
      {"static array", T::Array(3, T::Int().attr("xmlname", "item"))},
      {"nested choice",
       T::Record({{"s", T::Int().attr("xmlselector")}, {"a", T::Int()}}).attr("xmlchoice", "nested")},
      {"simpleContent", T::Record({{"v", T::Int().attr("xmlbase")}, {"a", T::Int().attr("xmlattribute")}})
                            .attr("xmlsimplecontent")
                            .attr("xmlelementnamespace", "urn:e")
                            .attr("xmlattributenamespace", "urn:at")},
      {"two bases", T::Record({{"v", T::Int().attr("xmlbase")}, {"w", T::Int().attr("xmlbase")}})},
  };
  for (const auto& [what, t] : cases) {
    // A cache per case keeps an entry of an earlier case from answering for this one.
    FieldTypeInfoCache cache;
    F type(t.type());
    expectSameAnswers(cache.get(type), type, what);
  }
}

TEST_F(FieldTypeInfoTest, MembersAndElementsAreOneEntryPerTypeForOneCall) {
  T item = T::Int().attr("xmlname", "item");
  // Three distinct types in all: the record, the item and the array of items. The item is reached
  // three ways, as member 0, as member 2 and as the element of member 1.
  T rec = T::Record({{"a", item}, {"b", T::DynamicArray(item)}, {"c", item}});
  FieldTypeInfoCache cache;
  F type(rec.type());
  {
    // The inner block ends the scope before the last check. The references r, a and b are used
    // only inside it, because the entries are dropped when it closes.
    FieldTypeInfoCache::Scope call(cache);
    const FieldTypeInfo& r = cache.get(type);
    // Addresses are compared, not contents, so an equal copy would fail. As r and a are used again
    // after further entries were added, entries must keep their place while the cache grows.
    EXPECT_EQ(&cache.get(type), &r);
    const FieldTypeInfo& a = cache.member(r, 0);
    expectSameAnswers(a, type.getMemberInterface().getTypeInterface(0), "member a");
    // Equal member types are one descriptor, hence one entry.
    EXPECT_EQ(&cache.member(r, 2), &a);
    const FieldTypeInfo& b = cache.member(r, 1);
    // Going through the array leads back to the entry made for member 0.
    EXPECT_EQ(&cache.element(b), &a);
    expectSameAnswers(b, type.getMemberInterface().getTypeInterface(1), "member b");
    // Record, item and array make 3; the repeated lookups added nothing.
    EXPECT_EQ(cache.size(), 3u);
  }
  EXPECT_EQ(cache.size(), 0u) << "the call's scope empties the cache";
}

}  // namespace
