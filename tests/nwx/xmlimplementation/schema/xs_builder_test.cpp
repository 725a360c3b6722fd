// Schema builder framework and simple types: prefixes and schemas per
// namespace, dispatch balancing, every simple type to its XSD type, named,
// anonymous and plain forms, the facets in order, the VARCHAR builder, and
// generated schemas compiled by xmllint with values written by the DOM
// serializer validated against them. XSZone.* (per TZ) checks the zone
// designator of DATE facets against Python's zoneinfo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "NWXUtils.h"
#include "XMLSerializer.h"
#include "myDatetime.h"
#include "xs_test_util.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using xmltest::S;
using xstest::U;

namespace {

// A node in one line: local[attributes](children), attributes in document
// order (namespaced ones as prefix:name).
std::string shape(xmlNodePtr n) {
  // Only the local name is taken, so an element's own prefix does not show in a shape.
  std::string r = S(n->name);
  std::string a;
  // libxml2 keeps namespace declarations in nsDef and not in properties, so xmlns declarations
  // never appear in the result.
  for (xmlAttrPtr p = n->properties; p; p = p->next) {
    // xmlNodeGetContent returns an allocated string, which has to be freed here once its text is
    // in the result.
    xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(p));
    a += (a.empty() ? "" : ",") + (p->ns && p->ns->prefix ? S(p->ns->prefix) + ":" : "") + S(p->name) + "=" + S(v);
    xmlFree(v);
  }
  if (!a.empty()) r += "[" + a + "]";
  std::string c;
  // Text and comment nodes are skipped. A named type around a plain restriction thus reads
  // simpleType[name=Id](restriction[base=xsd:int]).
  for (xmlNodePtr k = n->children; k; k = k->next)
    if (k->type == XML_ELEMENT_NODE) c += (c.empty() ? "" : ",") + shape(k);
  if (!c.empty()) r += "(" + c + ")";
  return r;
}

// The form of a result and its node's shape, or the schema error.
std::string form(const XSNode* r) {
  // The order of the tests matters: a declaration is reported as "decl" whatever isNamedType says,
  // and "anon" is what remains when neither flag is set.
  std::string f = r->isDeclaration ? "decl " : r->isNamedType ? "named " : "anon ";
  return f + shape(r->node);
}

class XSBuilderTest : public xstest::SchemaFixture {
 protected:
  // buildXSSimpleType of the type in the schema without namespace; an
  // anonymous result is freed after its shape is read.
  std::string simple(FieldType* type, const char* name = "v") {
    // The builder throws its exceptions as pointers. Turning them into "ERROR ..." text lets a
    // table list a failure as the expected result of a row.
    try {
      const XSNode* r = builder().buildXSSimpleType(noNs(), FieldTypeInterface(type), name, nullptr);
      std::string f = form(r);
      // A node without a parent hangs in no tree, so nothing else would free it. A named type
      // stays, since later calls find and reuse it. The shape must be taken before this line, as
      // r->node dangles afterwards.
      if (!r->isNamedType && !r->node->parent) qbxXmlNodeRelease(r->node);
      return f;
    } catch (XMLException* e) {
      return "ERROR " + xstest::message(e);
    }
  }
  // Drops the builder so that the next use starts with a new one. Schema and result pointers taken
  // from the old builder must not be used afterwards; fetch them again with noNs(). Setting the
  // pointer to null makes a repeated call harmless.
  void renew() {
    delete builder_;
    builder_ = nullptr;
  }
};

TEST_F(XSBuilderTest, SchemasPerNamespaceArePrefixedInCreationOrder) {
  xstest::DocBuilder& b = builder();
  XSSchema* a = b.schemaForNamespace("urn:a", true);
  XSSchema* c = b.schemaForNamespace("urn:c", false);
  // The second request passes false for a namespace created with true. The same schema comes back,
  // and the check below shows that it keeps the flag of its creation.
  EXPECT_EQ(b.schemaForNamespace("urn:a", false), a);
  EXPECT_EQ(S(a->getPrefix()), "s1");
  EXPECT_EQ(S(c->getPrefix()), "s2");
  EXPECT_TRUE(a->isAttributeQualified());
  EXPECT_FALSE(c->isAttributeQualified());
  // The flag given at creation concerns attributes only: "urn:c" was created with false and its
  // elements are qualified all the same.
  EXPECT_TRUE(c->isElementQualified());
  // Each schema is the root of a document of its own.
  EXPECT_EQ(qbxXmlDocGetRootElement(b.docs[0]), a->getSchemaElement());
  // A null namespace leads to one separate schema without a prefix. It is not in getSchemas(),
  // which is why the size stays at 2.
  XSSchema* none = b.schemaForNamespace(nullptr, false);
  EXPECT_EQ(none, b.getNoNamespaceSchema());
  EXPECT_EQ(none->getPrefix(), nullptr);
  EXPECT_EQ(b.getSchemas().size(), 2u);

  xmlDocPtr wsdl = qbxXmlNewDoc();
  // Called twice on purpose: the shape below holds a single import, so the second call must add
  // none.
  b.emptySchemaImportWSAddressingSchema(wsdl);
  b.emptySchemaImportWSAddressingSchema(wsdl);
  XSSchema* wsa = b.getAddressingSchema();
  ASSERT_NE(wsa, nullptr);
  EXPECT_EQ(shape(wsa->getSchemaElement()),
            "schema(import[namespace=http://www.w3.org/2005/08/addressing,"
            "schemaLocation=http://www.w3.org/2006/03/addressing/ws-addr.xsd])");
  // The reset forgets the schemas per namespace and the one without namespace, and numbering
  // starts over, so "urn:c", formerly "s2", becomes "s1". The addressing schema survives as the
  // same object.
  b.reset();
  EXPECT_TRUE(b.getSchemas().empty());
  EXPECT_EQ(b.getNoNamespaceSchema(), nullptr);
  EXPECT_EQ(b.getAddressingSchema(), wsa);
  EXPECT_EQ(S(b.schemaForNamespace("urn:c", false)->getPrefix()), "s1");
  // The builder still holds the addressing schema made for wsdl, so it is deleted while that
  // document is alive.
  renew();
  qbxXmlDocRelease(wsdl);
}

// A type builder that records the builder's kinds and name path when it
// runs, and builds the members of a record or the element of an array
// through the dispatch.
struct Recorder : XSComplexType {
  // The log is borrowed, not owned, and must outlive the recorder.
  explicit Recorder(std::vector<std::string>* l, bool t = false) : log(l), throws(t) {}
  const XSNode* buildXSComplexType(XSBuilder* b, XSSchema* s, const FieldTypeInterface& type, const char* name,
                                   const char*) const override {
    // An entry reads name:current/parent:path, with "-" for a null name. It is written before any
    // member is built, so the log lists a type ahead of its members.
    log->push_back(std::string(name ? name : "-") + ":" + std::to_string(b->currentKind) + "/" +
                   std::to_string(b->parentKind) + ":" + b->getCurrentName());
    // Throws after logging, so the last entry names the type that failed. Only SMALLINT triggers
    // it, which lets a test choose the depth of the failure.
    if (throws && type.getType() == FieldTypeInterface::TYPE_SMALLINT)
      throw new XMLSchemaException(XMLDriverError, "no");
    // For a record, getDimension() serves as the number of members.
    if (type.getType() == FieldTypeInterface::TYPE_RECORD) {
      MemberInterface m = type.getMemberInterface();
      // The members go back through buildXSType instead of a direct call, because it is the
      // dispatch that sets the kinds and the name path being recorded.
      for (int i = 0; i < type.getDimension(); i++) b->buildXSType(s, m.getTypeInterface(i), m.getName(i), nullptr);
    } else if (type.getType() == FieldTypeInterface::TYPE_DYNAMIC_ARRAY) {
      b->buildXSType(s, type.getArrayInterface().getTypeInterface(), "item", nullptr);
    }
    // The result carries no node, as these tests look only at the log and the builder's state.
    return b->setResult(XSBuilder::Result_Primitive, nullptr, s, true, false, nullptr);
  }
  std::vector<std::string>* log;
  bool throws;
};

TEST_F(XSBuilderTest, DispatchSetsAndRestoresKindsAndTheNamePath) {
  std::vector<std::string> log;
  Recorder plain(&log), throwing(&log, true);
  for (Recorder* r : {&plain, &throwing}) {
    log.clear();
    // The same recorder sits in all four slots, so whichever kind is dispatched, it is the one
    // that runs.
    XSComplexType* table[4] = {r, r, r, r};
    xstest::DocBuilder b(table, nullptr);
    // Nested so that every kind occurs: a record with a simple member, an array of records and an
    // object. The SMALLINT is the innermost type.
    FieldType* t = T::Record({{"id", T::Int()},
                              {"lines", T::DynamicArray(T::Record({{"n", T::Smallint()}}))},
                              {"doc", T::Object("xml.DomDocument")}});
    if (r == &plain) {
      b.buildXSType(b.createSchema(nullptr, false), FieldTypeInterface(t), "Order", nullptr);
      // The log shows 0 for simple types, 1 for arrays, 2 for records and 3 for the object, and 3
      // is also the parent seen at the top. Only records and arrays extend the path: "lines" and
      // its "item" give Order_lines_item, while "n" logs the path of the record around it. "doc"
      // is back at Order, so the path was shortened again after "lines".
      EXPECT_EQ(log, (std::vector<std::string>{"Order:2/3:Order", "id:0/2:Order", "lines:1/2:Order_lines",
                                               "item:2/1:Order_lines_item", "n:0/2:Order_lines_item",
                                               "doc:3/2:Order"}));
    } else {
      // A builder that throws deep inside leaves the builder as it was.
      try {
        // The exception crosses four nested dispatches, for Order, lines, item and n, and each has
        // to undo its own changes on the way out.
        b.buildXSType(b.createSchema(nullptr, false), FieldTypeInterface(t), "Order", nullptr);
        ADD_FAILURE() << "no exception";
      } catch (XMLException* e) {
        EXPECT_EQ(xstest::message(e), "no");
      }
      // "doc" would come next; that it is missing shows the exception ended the walk at "n".
      EXPECT_EQ(log.back(), "n:0/2:Order_lines_item");
    }
    // Checked after both runs: kinds 3/3, an empty path and a count of 0 are the state of a
    // builder that is not building anything.
    EXPECT_EQ(b.currentKind, 3);
    EXPECT_EQ(b.parentKind, 3);
    EXPECT_EQ(b.getCurrentName(), "");
    EXPECT_EQ(b.getCount(), 0u);
  }
}

TEST_F(XSBuilderTest, EverySimpleTypeHasItsXsdType) {
  // With this switch on, VARCHAR(5) would get an anonymous type with a maxLength, as the VARCHAR
  // test below shows, and not the plain xsd:string expected here.
  WSEngine::Instance()->wsdlStringSize = false;
  WSEngine::Instance()->wsdlDecimalSize = false;
  // The rows also fix the order of the rules. An XSD attribute overrides the type's own mapping,
  // so INTEGER with xsdlong is xsd:long. The qualifiers of a DATETIME decide between dateTime
  // (year to second) and time (hour to second). swaRef applies to elements and attributes alike,
  // while another content type changes nothing without MTOM.
  struct Row {
    T type;
    const char* form;
  } rows[] = {
      {T::Smallint(), "decl element[type=xsd:short]"},
      {T::Int(), "decl element[type=xsd:int]"},
      {T::Bigint(), "decl element[type=xsd:long]"},
      {T::Tinyint(), "decl element[type=xsd:byte]"},
      {T::Boolean(), "decl element[type=xsd:boolean]"},
      {T::Smallfloat(), "decl element[type=xsd:float]"},
      {T::Float(), "decl element[type=xsd:double]"},
      {T::Decimal(10, 2), "decl element[type=xsd:decimal]"},
      {T::Money(10, 2), "decl element[type=xsd:decimal]"},
      {T::Date(), "decl element[type=xsd:date]"},
      {T::Datetime(DTU_YEAR, DTU_SECOND), "decl element[type=xsd:dateTime]"},
      {T::Datetime(DTU_HOUR, DTU_SECOND), "decl element[type=xsd:time]"},
      {T::Interval(DTU_DAY, 2, DTU_SECOND), "decl element[type=xsd:duration]"},
      {T::Char(5), "decl element[type=xsd:string]"},
      {T::Varchar(5), "decl element[type=xsd:string]"},
      {T::String(), "decl element[type=xsd:string]"},
      {T::Text(), "decl element[type=xsd:string]"},
      {T::Byte(), "decl element[type=xsd:base64Binary]"},
      {T::Dictionary(T::String()), "decl element[type=xsd:anyType]"},
      {T::Int().attr("xsdlong"), "decl element[type=xsd:long]"},
      {T::String().attr("xsdnotation"), "ERROR XMLSchema error : no default XSD primitive found"},
      {T::Int().attr("xmlattribute"), "decl attribute[type=xsd:int]"},
      {T::Int().attr("xmlbase"), "decl element[type=xsd:int]"},
      {T::String().attr("xmloptimizedcontent", "swaRef"), "decl element[type=swaRef:swaRef]"},
      {T::String().attr("xmlattribute").attr("xmloptimizedcontent", "swaRef"), "decl attribute[type=swaRef:swaRef]"},
      {T::String().attr("xmloptimizedcontent", "text/plain"), "decl element[type=xsd:string]"},
      {T::Int().attr("xmlany"), "ERROR XMLSchema error : unsupported Node type"},
  };
  // On a mismatch the whole schema is printed, since a row may have left something in it that
  // affects a later one.
  for (const Row& r : rows) EXPECT_EQ(simple(r.type), r.form) << shape(noNs()->getSchemaElement());
  // With MTOM an optimized element is base64Binary with its content types;
  // attributes are not optimized.
  renew();
  // The builder used for the rows was made without the flag, so it is dropped first.
  builder(true);
  EXPECT_EQ(simple(T::String().attr("xmloptimizedcontent", "image/png")),
            "decl element[xmime:expectedContentTypes=image/png,type=xsd:base64Binary]");
  EXPECT_EQ(simple(T::Byte().attr("xmloptimizedcontent", "")), "decl element[type=xsd:base64Binary]");
  EXPECT_EQ(simple(T::String().attr("xmlattribute").attr("xmloptimizedcontent", "image/png")),
            "decl attribute[type=xsd:string]");
}

TEST_F(XSBuilderTest, NamedSimpleTypesAreReusedComparedAndPlacedInTheirNamespace) {
  XSSchema* s = noNs();
  T code = T::Int().attr("xstypename", "Code").attr("xsdmaxinclusive", "10");
  EXPECT_EQ(simple(code), "named simpleType[name=Code](restriction[base=xsd:int](maxInclusive[value=10]))");
  // The member name differs ("w" instead of "v") and the count stays at 1, so the type is found by
  // its own name and definition and not by the member that uses it.
  const XSNode* first = builder().buildXSSimpleType(s, FieldTypeInterface(code), "w", nullptr);
  EXPECT_EQ(s->typeCount(), 1u);
  EXPECT_EQ(S(first->typeName), "Code");
  // Same base, other facets: a type of its own instead of a silent reuse.
  EXPECT_EQ(simple(T::Int().attr("xstypename", "Code").attr("xsdmaxinclusive", "20")),
            "named simpleType[name=Code1](restriction[base=xsd:int](maxInclusive[value=20]))");
  // ... and a third use of either definition finds it again.
  EXPECT_EQ(simple(T::Int().attr("xstypename", "Code").attr("xsdmaxinclusive", "20")),
            "named simpleType[name=Code1](restriction[base=xsd:int](maxInclusive[value=20]))");
  // Code and Code1: the repeated requests entered nothing new.
  EXPECT_EQ(s->typeCount(), 2u);
  // Here the base differs, string against int. That is an error and gets no numbered name, unlike
  // a mere difference in facets.
  EXPECT_EQ(simple(T::String().attr("xstypename", "Code")),
            "ERROR SimpleType name 'Code' has already been used in another type definition");
  // XML Schema keeps simple and complex types in one symbol space, so a complexType entered under
  // the name must block a simple type of that name too.
  xmlNodePtr ct = s->add(s->createComplexType(U("Cx")));
  s->enterType(ct);
  EXPECT_EQ(simple(T::Int().attr("xstypename", "Cx")),
            "ERROR SimpleType name 'Cx' has already been used in another type definition");
  // The type's own namespace holds it.
  const XSNode* r = builder().buildXSSimpleType(
      s, FieldTypeInterface(T::Int().attr("xstypename", "Id").attr("xstypenamespace", "urn:t")), "v", nullptr);
  // The call passes the schema without namespace, but xstypenamespace decides where the type goes.
  // The prefix is "s1" because the schema without namespace uses up no number.
  EXPECT_EQ(S(r->schema->getTargetNamespace()), "urn:t");
  EXPECT_EQ(S(r->schema->getPrefix()), "s1");
  // Even without facets a named type is written as a restriction of its base, here an empty one.
  EXPECT_EQ(shape(r->schema->getSchemaElement()), "schema[elementFormDefault=qualified,targetNamespace=urn:t]"
                                                   "(simpleType[name=Id](restriction[base=xsd:int]))");
  // MTOM: a named optimized type restricts base64Binary and gets no facets.
  renew();
  // From here on s and first belong to the deleted builder and must not be used.
  builder(true);
  EXPECT_EQ(simple(T::String().attr("xstypename", "Pic").attr("xmloptimizedcontent", "image/png").attr("xsdmaxlength", "9")),
            "named simpleType[name=Pic,xmime:expectedContentTypes=image/png](restriction[base=xsd:base64Binary])");
}

TEST_F(XSBuilderTest, FacetTypesAreAnonymousAndFacetsComeInFixedOrder) {
  EXPECT_EQ(simple(T::Int().attr("xsdmininclusive", "1")),
            "anon simpleType(restriction[base=xsd:int](minInclusive[value=1]))");
  // Anonymous types are not entered in the schema, so there is nothing to find or to clash with
  // later.
  EXPECT_EQ(noNs()->typeCount(), 0u);
  // The attributes in reverse order; the facets in the schema's order.
  T all = T::String()
              .attr("xsdenumeration", "a|b||c")
              .attr("xsdwhitespace", "collapse")
              .attr("xsdpattern", "[a-c|]+")
              .attr("xsdfractiondigits", "1")
              .attr("xsdtotaldigits", "2")
              .attr("xsdmaxexclusive", "z")
              .attr("xsdminexclusive", "a")
              .attr("xsdmaxinclusive", "y")
              .attr("xsdmininclusive", "b")
              .attr("xsdmaxlength", "9")
              .attr("xsdminlength", "1")
              .attr("xsdlength", "3");
  // A single "|" separates enumeration values and a doubled one stands for the character itself,
  // so "a|b||c" gives "a" and "b|c". In the pattern "|" is left alone. Such a mix of facets is not
  // valid for xsd:string; only the shape is compared here and nothing is compiled.
  EXPECT_EQ(simple(all),
            "anon simpleType(restriction[base=xsd:string](length[value=3],minLength[value=1],maxLength[value=9],"
            "minInclusive[value=b],maxInclusive[value=y],minExclusive[value=a],maxExclusive[value=z],"
            "totalDigits[value=2],fractionDigits[value=1],pattern[value=[a-c|]+],whiteSpace[value=collapse],"
            "enumeration[value=a],enumeration[value=b|c]))");
  // Range facets of DATETIME and INTERVAL types in their XML Schema forms.
  EXPECT_EQ(simple(T::Datetime(DTU_YEAR, DTU_SECOND).attr("xsdmaxinclusive", "2024-12-31 23:59:59+00:00")),
            "anon simpleType(restriction[base=xsd:dateTime](maxInclusive[value=2024-12-31T23:59:59+00:00]))");
  // The value has one day and 02:03:04, and its sign moves in front of the P: "-1 02:03:04"
  // becomes -P1DT02H03M04S.
  EXPECT_EQ(simple(T::Interval(DTU_DAY, 2, DTU_SECOND).attr("xsdminexclusive", "-1 02:03:04")),
            "anon simpleType(restriction[base=xsd:duration](minExclusive[value=-P1DT02H03M04S]))");
  // A day-to-second value lacks the year and month that xsd:dateTime requires. The builder reports
  // this instead of writing the text unchanged into the schema.
  EXPECT_EQ(simple(T::Datetime(DTU_DAY, DTU_SECOND).attr("xsdmininclusive", "15 10:00:00Z").attr("xsddatetime")),
            "ERROR XMLSchema error : facet value '15 10:00:00Z' has no XML Schema form");
  // Outside the range facets, DATE values stay as written.
  EXPECT_EQ(simple(T::Date().attr("xsdpattern", "2024-.*")),
            "anon simpleType(restriction[base=xsd:date](pattern[value=2024-.*]))");
  // The type's xmlnamespace decides the schema of the anonymous type.
  const XSNode* r = builder().buildXSSimpleType(
      noNs(), FieldTypeInterface(T::Int().attr("xmlnamespace", "urn:e").attr("xsdmaxinclusive", "3")), "v", nullptr);
  EXPECT_EQ(S(r->schema->getTargetNamespace()), "urn:e");
  // This result did not go through simple(), so its anonymous node is freed here.
  qbxXmlNodeRelease(r->node);
}

TEST_F(XSBuilderTest, VarcharGetsItsLengthNamedAnonymousOrByRpcPath) {
  XSSchema* s = noNs();
  // Document style without a name: an anonymous type each time, none entered.
  EXPECT_EQ(simple(T::Varchar(10)), "anon simpleType(restriction[base=xsd:string](maxLength[value=10]))");
  EXPECT_EQ(simple(T::Varchar(10).attr("xsdstring")), "anon simpleType(restriction[base=xsd:string](maxLength[value=10]))");
  // Two anonymous VARCHAR types were built and neither was entered.
  EXPECT_EQ(s->typeCount(), 0u);
  // One named type for equal lengths; another length clashes.
  T name10 = T::Varchar(10).attr("xstypename", "Name");
  EXPECT_EQ(simple(name10), "named simpleType[name=Name](restriction[base=xsd:string](maxLength[value=10]))");
  const XSNode* again = builder().buildXSSimpleType(s, FieldTypeInterface(name10), "w", nullptr);
  // The lookup gives the very node of the second result, so the type was reused and not built
  // again as an equal copy.
  EXPECT_EQ(s->findType(U("Name")), again->node);
  EXPECT_EQ(s->typeCount(), 1u);
  // Stricter than for the facets of an INTEGER: another length under the same name is refused and
  // does not become Name1.
  EXPECT_EQ(simple(T::Varchar(20).attr("xstypename", "Name")),
            "ERROR SimpleType name 'Name' has already been used in another type definition");
  // RPC style: the current type name, "_" and the member name.
  builder().style = RPC;
  // With "P" on the name path, member "m" gives P_m, and a null member name leaves just P.
  builder().pushTypeName("P");
  EXPECT_EQ(simple(T::Varchar(4), "m"), "named simpleType[name=P_m](restriction[base=xsd:string](maxLength[value=4]))");
  EXPECT_EQ(simple(T::Varchar(4), nullptr), "named simpleType[name=P](restriction[base=xsd:string](maxLength[value=4]))");
  // The pop matches the push above, and the style is set back as well, because the calls below use
  // the same builder and expect document style.
  builder().popTypeName();
  builder().style = Document;
  // The type's namespace holds the named type.
  const XSNode* r = builder().buildXSSimpleType(
      s, FieldTypeInterface(T::Varchar(3).attr("xstypename", "Short").attr("xstypenamespace", "urn:v")), "v", nullptr);
  // The first schema with a namespace in this builder, hence "s1".
  EXPECT_EQ(S(r->schema->getPrefix()), "s1");
  EXPECT_TRUE(r->isNamedType);
  // Left to the generic rules: facet attributes, another XSD type, the
  // engine's switch off.
  EXPECT_EQ(simple(T::Varchar(10).attr("xsdmaxlength", "4")),
            "anon simpleType(restriction[base=xsd:string](maxLength[value=4]))");
  // With another XSD type the declared length is dropped: no type with maxLength 10 is made, only
  // a plain declaration.
  EXPECT_EQ(simple(T::Varchar(10).attr("xsdtoken")), "decl element[type=xsd:token]");
  WSEngine::Instance()->wsdlStringSize = false;
  EXPECT_EQ(simple(T::Varchar(10)), "decl element[type=xsd:string]");
}

// ---------------------------------------------------------------------------
// Generated schemas against xmllint, with values written by the DOM serializer

TEST_F(XSBuilderTest, ValuesWrittenByTheMappersValidateAgainstRestrictedTypes) {
  // A value inside the facets is written by the mapper and valid; one
  // outside is refused by the mapper's facet check, and its lexical form
  // (given) is refused by the schema too.
  struct Row {
    T type;
    // The text that is set in the variable, in the form of its SQL type and not in that of XML:
    // "11 00:00:00" here corresponds to P11DT00H00M00S in the next field.
    const char* value;
    const char* outside;  // null: the value is inside the facets
  } rows[] = {
      {T::Int().attr("xsdmininclusive", "1").attr("xsdmaxinclusive", "10"), "5", nullptr},
      {T::Int().attr("xsdmininclusive", "1").attr("xsdmaxinclusive", "10"), "11", "11"},
      {T::Varchar(5), "abcde", nullptr},
      {T::Varchar(8).attr("xstypename", "Code"), "abc", nullptr},
      {T::String().attr("xsdmaxlength", "3"), "abcd", "abcd"},
      {T::String().attr("xsdenumeration", "a|b||c"), "b|c", nullptr},
      {T::String().attr("xsdenumeration", "a|b||c"), "b", "b"},
      {T::Decimal(5, 2).attr("xsdtotaldigits", "5").attr("xsdfractiondigits", "2"), "123.45", nullptr},
      {T::Smallint().attr("xsdpattern", "[0-9]{2}"), "42", nullptr},
      {T::Smallint().attr("xsdpattern", "[0-9]{2}"), "7", "7"},
      {T::Date().attr("xsdmininclusive", "2024-01-01"), "2024-06-01", nullptr},
      {T::Date().attr("xsdmininclusive", "2024-01-01"), "2023-06-01", "2023-06-01"},
      {T::Datetime(DTU_YEAR, DTU_SECOND).attr("xsdmaxinclusive", "2024-12-31 23:59:59"), "2024-06-01 10:00:00", nullptr},
      {T::Datetime(DTU_YEAR, DTU_SECOND).attr("xsdmaxinclusive", "2024-12-31 23:59:59"), "2025-06-01 10:00:00",
       "2025-06-01T10:00:00"},
      {T::Datetime(DTU_YEAR, DTU_DAY).attr("xsdmininclusive", "2024-01-01"), "2024-02-01", nullptr},
      {T::Interval(DTU_DAY, 2, DTU_SECOND).attr("xsdmaxinclusive", "10 00:00:00"), "5 10:20:30", nullptr},
      {T::Interval(DTU_DAY, 2, DTU_SECOND).attr("xsdmaxinclusive", "10 00:00:00"), "11 00:00:00", "P11DT00H00M00S"},
      {T::Interval(DTU_YEAR, 4, DTU_MONTH).attr("xsdmininclusive", "1-06"), "2-00", nullptr},
      {T::String().attr("xstypename", "Word").attr("xstypenamespace", "urn:w").attr("xsdpattern", "[a-z]+"), "abc",
       nullptr},
  };
  for (const Row& r : rows) {
    // Every row declares an element "v", so each needs a schema of its own. s is fetched after the
    // renewal because the old schema is gone.
    renew();
    XSSchema* s = noNs();
    const XSNode* node = builder().buildXSSimpleType(s, FieldTypeInterface(r.type), "v", nullptr);
    declare(node, "v", s);
    // Stops the test when the schema itself is broken, since "invalid" would then say nothing
    // about the value.
    ASSERT_EQ(compiles(), "compiles") << r.value;
    Var v(r.type);
    ASSERT_EQ(v.set(r.value), 0) << r.value;
    XMLSerializer* w = settings->getXMLSerializer(Literal, nullptr, nullptr);
    std::string instance;
    try {
      // Name and namespace have to match the declaration made above: "v" without a namespace.
      xmlDocPtr doc = w->serializeDoc("v", nullptr, FieldInterface(v, false), Document, nullptr);
      ASSERT_NE(doc, nullptr);
      instance = write(qbxXmlDocGetRootElement(doc));
      // The document belongs to the caller and is released once its text has been taken.
      qbxXmlDocRelease(doc);
    } catch (XMLException* e) {
      // A refusal is kept as text in place of the instance. If the value should have been
      // accepted, the validation below fails and prints the reason.
      instance = "refused: " + xstest::message(e);
    }
    if (!r.outside) {
      EXPECT_EQ(validates(instance), "valid") << r.value << " " << instance;
    } else {
      // rfind with position 0 finds the prefix only at the very start, so it serves as a "starts
      // with" test.
      EXPECT_EQ(instance.rfind("refused", 0), 0u) << r.value << " " << instance;
      // The mapper wrote nothing for this value, so the instance is put together by hand. For
      // "a|b||c" the allowed values are "a" and "b|c", which makes "b" one that both sides must
      // refuse.
      std::string verdict = validates(std::string("<v>") + r.outside + "</v>");
      EXPECT_EQ(verdict.rfind("invalid", 0), 0u) << r.outside << " " << verdict;
    }
  }
}

TEST_F(XSBuilderTest, SchemasOfEveryFormCompile) {
  XSSchema* s = noNs();
  struct Row {
    // Also the name of the global element, so it must be unique among the rows.
    const char* name;
    T type;
  } rows[] = {
      {"a", T::Int()},
      {"b", T::String().attr("xmloptimizedcontent", "swaRef")},
      {"c", T::Varchar(7).attr("xstypename", "V7")},
      {"d", T::Varchar(7).attr("xstypename", "V7")},
      {"e", T::Int().attr("xstypename", "Lim").attr("xsdmaxinclusive", "10")},
      {"f", T::Int().attr("xstypename", "Lim").attr("xsdmaxinclusive", "20")},
      {"g", T::Int().attr("xstypename", "Id").attr("xstypenamespace", "urn:ids")},
      {"h", T::Date().attr("xsdmaxexclusive", "2030-01-01")},
      {"i", T::Dictionary(T::Int())},
      {"j", T::Bigint().attr("xsdenumeration", "1|2|3")},
      {"k", T::Interval(DTU_HOUR, 2, DTU_FRAC3).attr("xsdmaxinclusive", "10:00:00.000")},
      {"l", T::Datetime(DTU_MONTH, DTU_DAY).attr("xsdgmonthday").attr("xsdmaxinclusive", "12-24")},
  };
  // All rows share one builder, so the forms have to work side by side: c and d use the one type
  // V7, e and f share the name Lim with different limits and need two types, and g refers to a
  // type in another namespace.
  for (const Row& r : rows) declare(builder().buildXSSimpleType(s, FieldTypeInterface(r.type), r.name, nullptr), r.name, s);
  EXPECT_EQ(compiles(), "compiles");
}

// ---------------------------------------------------------------------------
// Zones, run by CTest once per TZ in its own process.

class XSZoneFacets : public XSBuilderTest {};

TEST_F(XSZoneFacets, DateRangeFacetsGetTheLocalDesignatorOfTheirDay) {
  const char* zone = std::getenv("TZ");
  // Without TZ there is no zone to compare with, so a plain run of the binary skips the test
  // instead of failing.
  if (!zone || !*zone) GTEST_SKIP() << "run by CTest with TZ set";
  // Python computes the expected offsets independently of the code under test. Noon keeps clear of
  // clock changes at night. The sign is split off before dividing because // rounds down: -210
  // minutes must give -03:30, while -210 // 60 would be -4.
  std::string py = nwxtest::run(
      "python3 -c 'import os\n"
      "from datetime import datetime\n"
      "from zoneinfo import ZoneInfo\n"
      "z = ZoneInfo(os.environ[\"TZ\"])\n"
      "for t in [\"2024-07-14 12:00:00\", \"2024-01-14 12:00:00\"]:\n"
      "  o = int(datetime.fromisoformat(t).replace(tzinfo=z).utcoffset().total_seconds()) // 60\n"
      "  print(\"%s%02d:%02d\" % (\"+\" if o >= 0 else \"-\", abs(o) // 60, abs(o) % 60))'");
  // One line per date in the order of the Python list, July first.
  std::istringstream in(py);
  std::string july, january;
  std::getline(in, july);
  std::getline(in, january);
  // The offset is that of the facet's own day, not of the day the test runs. In a zone with summer
  // time the July and January facets therefore end differently, such as +02:00 and +01:00 for
  // Europe/Berlin.
  EXPECT_EQ(simple(T::Date().attr("xsdmininclusive", "2024-07-14")),
            "anon simpleType(restriction[base=xsd:date](minInclusive[value=2024-07-14" + july + "]))");
  EXPECT_EQ(simple(T::Date().attr("xsdmaxexclusive", "2024-01-14")),
            "anon simpleType(restriction[base=xsd:date](maxExclusive[value=2024-01-14" + january + "]))");
  // This text is not in year-month-day form. It is kept as written and gets the winter offset,
  // although the day it names lies in July.
  EXPECT_EQ(simple(T::Date().attr("xsdmaxinclusive", "14.07.2024")),
            std::string("anon simpleType(restriction[base=xsd:date](maxInclusive[value=14.07.2024") +
                NWXUtils_GetWinterTimeZone() + "]))");
  // The builder is not renewed, so the setting must take effect on the next call: the same facet
  // as at the start now has no designator.
  settings->ignoreTimezone = true;
  EXPECT_EQ(simple(T::Date().attr("xsdmininclusive", "2024-07-14")),
            "anon simpleType(restriction[base=xsd:date](minInclusive[value=2024-07-14]))");
}

}  // namespace
