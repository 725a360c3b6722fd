// Record schema builder: forms and holders, member names, namespaces,
// optionality and nillability, lists, the XML namespace, simple content with
// its base, naming and reuse of record types; every schema compiled by
// xmllint.
#include <gtest/gtest.h>

#include <string>

#include "xs_test_util.h"

using namespace webservice;
using qbxtest::T;
using xmltest::S;
using xstest::U;

namespace {

// A node in one line: local[attributes](children).
std::string sketch(xmlNodePtr n) {
  // The prefix of an element is left out while that of an attribute is kept, so xsd:element with
  // type and name reads "element[type=xsd:int,name=a]". Attributes appear in the order they were
  // set, so the expected texts also pin down that order. Namespace declarations do not appear, as
  // libxml2 keeps them apart from the attributes.
  std::string r = S(n->name);
  std::string a;
  for (xmlAttrPtr p = n->properties; p; p = p->next) {
    // The library returns a copy that the caller owns, so it is freed once it has been added to
    // the text.
    xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(p));
    a += (a.empty() ? "" : ",") + (p->ns && p->ns->prefix ? S(p->ns->prefix) + ":" : "") + S(p->name) + "=" + S(v);
    xmlFree(v);
  }
  if (!a.empty()) r += "[" + a + "]";
  std::string c;
  // Text and comment nodes are skipped, so indentation has no influence on the sketch.
  for (xmlNodePtr k = n->children; k; k = k->next)
    if (k->type == XML_ELEMENT_NODE) c += (c.empty() ? "" : ",") + sketch(k);
  if (!c.empty()) r += "(" + c + ")";
  return r;
}

class XSRecordTest : public xstest::SchemaFixture {
 protected:
  void SetUp() override {
    xstest::SchemaFixture::SetUp();
    // A minimal schema for the XML namespace with the one attribute the tests refer to. It lets
    // xmllint resolve xml:lang from the test's own directory.
    file("xml.xsd",
         "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "targetNamespace=\"http://www.w3.org/XML/1998/namespace\"><xsd:attribute name=\"lang\" type=\"xsd:language\"/>"
         "</xsd:schema>");
  }
  // The record described as a member (an enclosing record is running) in
  // the schema of ns (none: the schema without namespace), declared as the
  // global element "r" there; the result's form and sketch, or the error.
  std::string record(FieldType* type, const char* ns = nullptr, const char* name = "r") {
    XSSchema* s = ns ? builder().schemaForNamespace(ns, false) : noNs();
    builder().currentKind = XMLImplementation::Kind_Record;
    try {
      const XSNode* r = builder().buildXSType(s, FieldTypeInterface(type), name, ns);
      // The first flag that is set decides the word, so a group is reported as such whatever the
      // other flags say.
      std::string f = r->isGroup ? "group " : r->isDeclaration ? "decl " : r->isNamedType ? "named " : "anon ";
      f += sketch(r->node);
      if (r->isGroup) {
        // A bare sequence, choice or all group cannot be the type of an element, so it is wrapped
        // in a complex type before it is declared. The sketch was taken above and so shows the
        // group without this wrapper.
        xmlNodePtr ct = s->createComplexType(false);
        qbxXmlNodeAppendChild(ct, r->node);
        // Lives on the stack and serves the declare call alone; the complex type node itself ends
        // up in the schema's tree.
        XSNode wrapped;
        wrapped.node = ct;
        wrapped.schema = r->schema;
        declare(&wrapped, name, s);
      } else {
        declare(r, name, s);
      }
      return f;
    } catch (XMLException* e) {
      // Turns the exception into text, so that a table can list errors next to successful forms.
      return "ERROR " + xstest::message(e);
    }
  }
  // The xml.xsd import pointed at the local copy before compiling.
  std::string compileAll() {
    // Visits just the schema without a namespace, which may be null when the test did not ask for
    // one. The location has to be set before compiles() runs, so call this after the last record
    // is described.
    for (XSSchema* s : {builder().getNoNamespaceSchema()})
      if (s)
        for (xmlNodePtr c = s->getSchemaElement()->children; c; c = c->next)
          if (xstest::attr(c, "namespace") == xml_ns_xmlns)
            qbxXmlNodeSetAttribute(c, U("schemaLocation"), U((dir + "/xml.xsd").c_str()));
    return compiles();
  }
  // Drops the schemas, names and style gathered so far; the pointer is cleared so that the next
  // use of builder() starts with a new one.
  void renew() {
    delete builder_;
    builder_ = nullptr;
  }
};

// The rows show how a member's settings reach the schema. Required attributes get use=required and
// optional ones no use at all, while optional elements get minOccurs=0. A nillable setting on the
// record reaches the required members but not the optional one. A selector member leaves no trace,
// and the wildcard attribute comes last.
TEST_F(XSRecordTest, FormsMembersAndHolders) {
  struct Row {
    T type;
    // Null selects the schema without a namespace, where the local elements carry
    // form=unqualified; in urn:n the first row expects them without a form.
    const char* ns;
    const char* form;
  } rows[] = {
      {T::Record({{"a", T::Int()}, {"b", T::String()}}), "urn:n",
       "anon complexType(sequence(element[type=xsd:int,name=a],element[type=xsd:string,name=b]))"},
      {T::Record({{"a", T::Int()}}), nullptr,
       "anon complexType(sequence(element[type=xsd:int,name=a,form=unqualified]))"},
      {T::Record({{"a", T::Int().attr("xmlname", "A").attr("xmloptional")},
                  {"x", T::Int().attr("xmlattribute")},
                  {"y", T::Int().attr("xmlattribute").attr("xmloptional")}}),
       nullptr,
       "anon complexType(sequence(element[type=xsd:int,name=A,form=unqualified,minOccurs=0]),"
       "attribute[type=xsd:int,use=required,name=x],attribute[type=xsd:int,name=y])"},
      // Only attributes: no particle.
      {T::Record({{"x", T::Int().attr("xmlattribute")}, {"y", T::String().attr("xmlattribute")}}), nullptr,
       "anon complexType(attribute[type=xsd:int,use=required,name=x],attribute[type=xsd:string,use=required,name=y])"},
      {T::Record({{"a", T::Int()}, {"b", T::Int().attr("xmloptional")}, {"c", T::Int().attr("xmlnillable")}})
           .attr("xmlelementnillable"),
       nullptr,
       "anon complexType(sequence(element[type=xsd:int,name=a,form=unqualified,nillable=true],"
       "element[type=xsd:int,name=b,form=unqualified,minOccurs=0],"
       "element[type=xsd:int,name=c,form=unqualified,nillable=true]))"},
      {T::Record({{"n", T::DynamicArray(T::Int()).attr("xmllist")}}), nullptr,
       "anon complexType(sequence(element[type=xsd:int,name=n,form=unqualified,maxOccurs=unbounded,minOccurs=0]))"},
      {T::Record({{"a", T::Int()}}).attr("xmlall"), nullptr,
       "anon complexType(all(element[type=xsd:int,name=a,form=unqualified]))"},
      {T::Record({{"a", T::Int()}, {"b", T::String()}}).attr("xmlchoice"), nullptr,
       "anon complexType(choice(element[type=xsd:int,name=a,form=unqualified],"
       "element[type=xsd:string,name=b,form=unqualified]))"},
      {T::Record({{"a", T::Int()}}).attr("xmlsequence", "nested"), nullptr,
       "group sequence(element[type=xsd:int,name=a,form=unqualified])"},
      {T::Record({{"a", T::Int()}}).attr("xmlchoice", "inherited"), nullptr,
       "ERROR Inherited choice record schema generation not supported"},
      {T::Record({{"a", T::Int().attr("xmlattribute")}}).attr("xmlsequence", "nested"), nullptr,
       "ERROR Unsupported record schema"},
      {T::Record({{"v", T::String().attr("xmlbase")}, {"unit", T::String().attr("xmlattribute")}})
           .attr("xmlsimplecontent"),
       nullptr,
       "anon complexType(simpleContent(extension[base=xsd:string](attribute[type=xsd:string,use=required,"
       "name=unit])))"},
      {T::Record({{"v", T::String().attr("xmlbase")}, {"w", T::String().attr("xmlbase")}}).attr("xmlsimplecontent"),
       nullptr, "ERROR Unsupported record schema"},
      {T::Record({{"lang", T::String().attr("xmlattribute").attr("xmlnamespace",
                                                                   "http://www.w3.org/XML/1998/namespace")},
                  {"sel", T::Int().attr("xmlselector")},
                  {"any", T::Object("xml.DomDocument").attr("xmlany").attr("xmloptional")},
                  {"extra", T::DynamicArray(T::String()).attr("xmlanyattribute")}}),
       nullptr,
       "anon complexType(sequence(any[minOccurs=0]),attribute[ref=xml:lang],anyAttribute)"},
  };
  for (const Row& r : rows) {
    // Each successful row declares a global element "r", so a builder kept from the row before
    // would hold two of that name.
    renew();
    EXPECT_EQ(record(r.type, r.ns), r.form);
    // Rows that expect an error leave no finished record behind, so there is nothing to compile.
    if (std::string(r.form).rfind("ERROR", 0) != 0) {
      EXPECT_EQ(compileAll(), "compiles") << r.form;
    }
  }
}

TEST_F(XSRecordTest, MembersOfOtherNamespacesAreGlobalOnce) {
  // Both members belong to urn:ids while the records live in urn:a, so the records can only refer
  // to them, and the declarations go to the other schema.
  T first = T::Record({{"id", T::Int().attr("xmlnamespace", "urn:ids").attr("xmlnillable")},
                       {"at", T::Int().attr("xmlattribute").attr("xmlnamespace", "urn:ids")}});
  T second = T::Record({{"id", T::Int().attr("xmlnamespace", "urn:ids").attr("xmlnillable")}});
  EXPECT_EQ(record(first, "urn:a", "first"),
            "anon complexType(sequence(element[ref=s2:id]),attribute[ref=s2:at])");
  // The same element with the same type is described a second time and must lead to the same
  // reference, not to a second declaration.
  EXPECT_EQ(record(second, "urn:a", "second"), "anon complexType(sequence(element[ref=s2:id]))");
  // Despite two references to the element there is one declaration of it. The nillable flag stands
  // on that declaration, as a reference carries nothing but its ref.
  EXPECT_EQ(sketch(builder().schemaForNamespace("urn:ids", true)->getSchemaElement()),
            "schema[elementFormDefault=qualified,attributeFormDefault=qualified,targetNamespace=urn:ids]"
            "(element[type=xsd:int,name=id,nillable=true],attribute[type=xsd:int,name=at])");
  EXPECT_EQ(compileAll(), "compiles");
  // The name is now asked for with STRING although it stands for an INT. A global element can have
  // just one type, so the builder reports the clash.
  EXPECT_EQ(record(T::Record({{"id", T::String().attr("xmlnamespace", "urn:ids")}}), "urn:a", "third"),
            "ERROR Element name 'id' has already been used in another declaration");
}

// Covers three ways to settle a name: reuse when the definition is the same, a numbered name when
// it differs, and an error when useType is on. The later checks build on the types left by the
// earlier ones, so their order matters.
TEST_F(XSRecordTest, NamedRecordsAndGeneratedNames) {
  XSSchema* s = noNs();
  T order = T::Record({{"id", T::Int()}}).attr("xstypename", "Order");
  EXPECT_EQ(record(order, nullptr, "a"), "named complexType[name=Order](sequence(element[type=xsd:int,name=id,"
                                         "form=unqualified]))");
  // Two more elements use the same type and give the same sketch; the count on the next line shows
  // that no further type was added.
  EXPECT_EQ(record(order, nullptr, "b"), record(order, nullptr, "c"));
  EXPECT_EQ(s->typeCount(), 1u);
  // Two records with one name and other members: both described, the
  // second under a name of its own, and the schema compiles.
  EXPECT_EQ(record(T::Record({{"code", T::String()}}).attr("xstypename", "Order"), nullptr, "d"),
            "named complexType[name=Order1](sequence(element[type=xsd:string,name=code,form=unqualified]))");
  EXPECT_EQ(compileAll(), "compiles");
  // With this setting the given name is binding. The first Order in urn:o is free and is taken as
  // it stands; the second has another member, and instead of becoming Order1 it is refused.
  settings->useType = true;
  EXPECT_EQ(record(T::Record({{"code", T::String()}}).attr("xstypename", "Order").attr("xstypenamespace", "urn:o"),
                   nullptr, "e")
                .substr(0, 5),
            "named");
  EXPECT_EQ(record(T::Record({{"id", T::Int()}}).attr("xstypename", "Order").attr("xstypenamespace", "urn:o"), nullptr,
                   "f"),
            "ERROR ComplexType name 'Order' has already been used in another type definition");
  // Switched back before the part below, which expects names to be made unique.
  settings->useType = false;

  // RPC roots are named from the name path, made unique on a clash.
  renew();
  // A renewed builder does not carry the style over, so it is set before the first type is built.
  builder().style = RPC;
  XSSchema* rpc = noNs();
  const XSNode* r1 = builder().buildXSType(rpc, FieldTypeInterface(T::Record({{"a", T::Int()}})), "msg", nullptr);
  EXPECT_EQ(S(r1->typeName), "msg");
  // The same name with another member: the first type keeps "msg" and this one becomes "msg1".
  const XSNode* r2 = builder().buildXSType(rpc, FieldTypeInterface(T::Record({{"b", T::Int()}})), "msg", nullptr);
  EXPECT_EQ(S(r2->typeName), "msg1");
  // A member record of an RPC root in literal mode stays anonymous.
  const XSNode* r3 =
      builder().buildXSType(rpc, FieldTypeInterface(T::Record({{"in", T::Record({{"x", T::Int()}})}})), "m2", nullptr);
  // The outer complex type has the name m2, while the one inside the element "in" shows no name
  // attribute.
  EXPECT_EQ(sketch(r3->node), "complexType[name=m2](sequence(element[name=in,form=unqualified](complexType(sequence("
                              "element[type=xsd:int,name=x,form=unqualified])))))");
}

TEST_F(XSRecordTest, SimpleContentWithARestrictedBaseNamesItsBaseType) {
  // Starts the name path, to which the record adds its own name "p"; with the ending for the base
  // type this gives "Price_p_BaseType".
  builder().pushTypeName("Price");
  T price = T::Record({{"v", T::Decimal(8, 2).attr("xmlbase").attr("xsdmininclusive", "0")},
                       {"cur", T::String().attr("xmlattribute")}})
                .attr("xmlsimplecontent");
  // An extension names its base by reference and cannot hold the base's facets itself, so the
  // restricted decimal has to become a named type of its own.
  EXPECT_EQ(record(price, nullptr, "p"),
            "anon complexType(simpleContent(extension[base=Price_p_BaseType](attribute[type=xsd:string,"
            "use=required,name=cur])))");
  EXPECT_EQ(sketch(noNs()->findType(U("Price_p_BaseType"))),
            "simpleType[name=Price_p_BaseType](restriction[base=xsd:decimal](minInclusive[value=0]))");
  // Two descriptions under one name path give two distinct base types.
  renew();
  builder().style = RPC;
  XSSchema* s = noNs();
  // Nothing was pushed on this builder's path, so the names start at "Price". The second pass
  // finds "Price_BaseType" taken and gets "Price_BaseType1".
  for (int i = 0; i < 2; i++) builder().buildXSType(s, FieldTypeInterface(price), "Price", nullptr);
  EXPECT_NE(s->findType(U("Price_BaseType")), nullptr);
  EXPECT_NE(s->findType(U("Price_BaseType1")), nullptr);
  // Compiling also proves that the extensions refer to base types that exist in the schema.
  EXPECT_EQ(compileAll(), "compiles");
}

}  // namespace
