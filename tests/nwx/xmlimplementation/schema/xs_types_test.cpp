// Type builders reached through the dispatch: CHAR and DECIMAL with the
// engine's size switches, literal arrays (items, names, reuse, other item
// namespaces, static sizes), lists, attribute wildcards and objects, and the
// schema builder of one variable with its root declaration; the generated
// schemas are compiled by xmllint and arrays written by the StAX serializer
// validate against them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "myMultiByte.h"
#include "schema/XSSchemaBuilder.h"
#include "support.h"
#include "../stax_write.h"
#include "xs_test_util.h"
#include "../../../runtime/mbSwitches.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using xmltest::S;
using xstest::U;

namespace {

// A node in one line: local[attributes](children).
std::string outline(xmlNodePtr n) {
  std::string r = S(n->name);
  std::string a;
  // Attributes appear in the order they were written, so the expected strings also fix that order.
  // Namespace declarations are not in this list in libxml2 and do not show up. An element may read
  // element[type=xsd:int,name=n].
  for (xmlAttrPtr p = n->properties; p; p = p->next) {
    // xmlNodeGetContent returns a newly allocated string, which has to be freed once it is copied
    // into the text.
    xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(p));
    a += (a.empty() ? "" : ",") + (p->ns && p->ns->prefix ? S(p->ns->prefix) + ":" : "") + S(p->name) + "=" + S(v);
    xmlFree(v);
  }
  if (!a.empty()) r += "[" + a + "]";
  std::string c;
  // Text and comment nodes are skipped, so only the element structure is compared.
  for (xmlNodePtr k = n->children; k; k = k->next)
    if (k->type == XML_ELEMENT_NODE) c += (c.empty() ? "" : ",") + outline(k);
  if (!c.empty()) r += "(" + c + ")";
  return r;
}

// Fixture for tests that build a type through the dispatch and compare the result as one line of
// text. Within a test the calls share one builder, so a type name entered by one call is seen by
// the next, and several tests depend on that.
class XSTypesTest : public xstest::SchemaFixture {
 protected:
  // The dispatch of the type as member "m" of a record in the schema
  // without namespace: the result's form and outline, or the error.
  std::string member(FieldType* type, const char* name = "m") {
    try {
      const XSNode* r = builder().buildXSType(noNs(), FieldTypeInterface(type), name, nullptr);
      // A declaration is a finished element or attribute node, a named type is entered in a
      // schema, and anything else is an anonymous type that still needs an element around it.
      std::string f = r->isDeclaration ? "decl " : r->isNamedType ? "named " : "anon ";
      f += outline(r->node);
      // A named type belongs to the schema's tree and must stay for later reuse. Other results are
      // released here unless they already hang under a parent.
      if (!r->isNamedType && !r->node->parent) qbxXmlNodeRelease(r->node);
      return f;
    } catch (XMLException* e) {
      return "ERROR " + xstest::message(e);
    }
  }
  // The dispatch as the root of a description (no enclosing step).
  const XSNode* root(FieldType* type, const char* name, XSSchema* s) {
    // Unlike member(), this hands back the raw result and lets exceptions through. The caller must
    // release an anonymous node itself.
    return builder().buildXSType(s, FieldTypeInterface(type), name, nullptr);
  }
  void renew() {
    delete builder_;
    builder_ = nullptr;
  }
  // Makes the dispatch see an enclosing record, as a member's would.
  void insideRecord() { builder().currentKind = XMLImplementation::Kind_Record; }
};

TEST_F(XSTypesTest, CharAndDecimalCarryTheirSizesWhileTheEngineSaysSo) {
  insideRecord();
  // The two flags are the engine's size switches for the row. A pattern takes the place of
  // maxLength, a scale of -1 drops fractionDigits but keeps totalDigits, and a switch that is off
  // turns the restriction into a plain typed element.
  struct Row {
    T type;
    bool stringSize, decimalSize;
    const char* form;
  } rows[] = {
      {T::Char(10), true, true, "anon simpleType(restriction[base=xsd:string](maxLength[value=10]))"},
      {T::Char(10), false, true, "decl element[type=xsd:string]"},
      {T::Char(10).attr("xsdpattern", "[A-Z]+"), true, true,
       "anon simpleType(restriction[base=xsd:string](pattern[value=[A-Z]+]))"},
      {T::Char(10).attr("xsdbase64binary"), true, true, "decl element[type=xsd:base64Binary]"},
      {T::Char(10).attr("xsdstring"), true, true, "anon simpleType(restriction[base=xsd:string](maxLength[value=10]))"},
      {T::Decimal(10, 2), true, true,
       "anon simpleType(restriction[base=xsd:decimal](totalDigits[value=10],fractionDigits[value=2]))"},
      {T::Decimal(10, -1), true, true, "anon simpleType(restriction[base=xsd:decimal](totalDigits[value=10]))"},
      {T::Money(8, 2), true, true,
       "anon simpleType(restriction[base=xsd:decimal](totalDigits[value=8],fractionDigits[value=2]))"},
      {T::Decimal(10, 2), true, false, "decl element[type=xsd:decimal]"},
      {T::Decimal(10, 2).attr("xsddouble"), true, true, "decl element[type=xsd:double]"},
      {T::Decimal(10, 2).attr("xstypename", "Amount"), true, true,
       "named simpleType[name=Amount](restriction[base=xsd:decimal](totalDigits[value=10],fractionDigits[value=2]))"},
      {T::Decimal(10, 2).attr("xstypename", "Amount"), true, true,
       "named simpleType[name=Amount](restriction[base=xsd:decimal](totalDigits[value=10],fractionDigits[value=2]))"},
      {T::Decimal(10, 3).attr("xstypename", "Amount"), true, true,
       "ERROR SimpleType name 'Amount' has already been used in another type definition"},
      {T::Char(4).attr("xstypename", "Amount"), true, true,
       "ERROR SimpleType name 'Amount' has already been used in another type definition"},
  };
  // The rows run in order on one schema. The first Amount row enters the type, the same definition
  // is then reused, and both a scale of 3 and a CHAR under that name are refused.
  for (const Row& r : rows) {
    // Both switches are set before the build because the dispatch consults them there. They live
    // in the engine singleton, which TearDown releases.
    WSEngine::Instance()->wsdlStringSize = r.stringSize;
    WSEngine::Instance()->wsdlDecimalSize = r.decimalSize;
    EXPECT_EQ(member(r.type), r.form);
  }
  // CHAR and VARCHAR carry their declared length under either length
  // semantics (the library start sets character semantics).
  WSEngine::Instance()->wsdlStringSize = true;
  for (int32_t lc : {1, 4}) {
    // The types are created while this object is alive, so they are built under the length
    // semantics of the round. maxLength has to stay 10 in both rounds.
    qbxtest::MbSwitches semantics(lc);
    for (T type : {T::Char(10), T::Varchar(10)})
      EXPECT_EQ(member(type), "anon simpleType(restriction[base=xsd:string](maxLength[value=10]))") << lc;
  }
  // Only Amount was entered: anonymous types, the reuse and the refused definitions add nothing to
  // the count.
  EXPECT_EQ(noNs()->typeCount(), 1u);
  // RPC: the name path, "_" and the member name.
  builder().style = RPC;
  // The path msg, rec and the member name c give the type name msg_rec_c.
  builder().pushTypeName("msg");
  builder().pushTypeName("rec");
  EXPECT_EQ(member(T::Char(3), "c"), "named simpleType[name=msg_rec_c](restriction[base=xsd:string](maxLength[value=3]))");
  // Building the member must leave the name path as it found it, or the names of the following
  // members would be wrong.
  EXPECT_EQ(builder().getCurrentName(), "msg_rec");
}

TEST_F(XSTypesTest, ArraysHoldOneRepeatedItem) {
  insideRecord();
  // An item is called element unless xmlname says otherwise. A facet on the item moves its type
  // into an inline simpleType, so the type attribute disappears. As a list, the array becomes one
  // element of the item type without maxOccurs. Nested arrays are refused both as lists and as
  // attribute wildcards.
  struct Row {
    T type;
    const char* form;
  } rows[] = {
      {T::DynamicArray(T::Int()),
       "anon complexType(sequence(element[type=xsd:int,name=element,form=unqualified,maxOccurs=unbounded]))"},
      {T::DynamicArray(T::Int().attr("xmlname", "item").attr("xmloptional")),
       "anon complexType(sequence(element[type=xsd:int,name=item,form=unqualified,maxOccurs=unbounded,minOccurs=0]))"},
      {T::DynamicArray(T::String().attr("xmlnillable")),
       "anon complexType(sequence(element[type=xsd:string,name=element,form=unqualified,nillable=true,"
       "maxOccurs=unbounded]))"},
      // A static array holds at most its size.
      {T::Array(3, T::Int()), "anon complexType(sequence(element[type=xsd:int,name=element,form=unqualified,maxOccurs=3]))"},
      {T::DynamicArray(T::Int().attr("xsdmaxinclusive", "9")),
       "anon complexType(sequence(element[name=element,form=unqualified,maxOccurs=unbounded](simpleType(restriction["
       "base=xsd:int](maxInclusive[value=9])))))"},
      {T::DynamicArray(T::Int()).attr("xmllist"), "decl element[type=xsd:int]"},
      {T::DynamicArray(T::Int().attr("xmlname", "n")).attr("xmllist"), "decl element[type=xsd:int]"},
      {T::Array(2, T::Array(2, T::Int())).attr("xmllist"),
       "ERROR Multi-dimentional arrays cannot be serialized as lists"},
      {T::Array(2, T::Array(2, T::Int())).attr("xmlanyattribute"),
       "ERROR Multi-dimentional arrays cannot be serialized as anyAttribute"},
      {T::DynamicArray(T::String()).attr("xmlanyattribute").attr("xmlnamespace", "##other"),
       "decl anyAttribute[namespace=##other,processContents=lax]"},
      {T::DynamicArray(T::Int().attr("xmlnamespace", "http://www.w3.org/XML/1998/namespace")),
       "ERROR XMLNS namespace not allowed on arrays"},
      {T::Object("xml.DomDocument").attr("xmlany").attr("xmlnamespace", "##other"),
       "decl any[namespace=##other,processContents=lax]"},
      {T::Object("xml.DomDocument"), "decl element[name=m,form=unqualified]"},
      {T::Object("xml.DomDocument").attr("xmlname", "doc").attr("xmlnamespace", "urn:d"), "decl element[name=doc]"},
  };
  // (An OBJECT type reads as element or any only, so the object builder's
  // refusal of other node kinds cannot be reached through a type.)
  settings->setProcessContents(XMLImplementation::PC_Lax);
  for (const Row& r : rows) EXPECT_EQ(member(r.type), r.form);
}

TEST_F(XSTypesTest, NamedArraysAreReusedOnlyWithTheSameDefinition) {
  insideRecord();
  // Without a type namespace, Ints is entered in this schema, so its type count shows whether a
  // build reused the type or added one.
  XSSchema* s = noNs();
  T ints = T::DynamicArray(T::Int()).attr("xstypename", "Ints");
  EXPECT_EQ(member(ints), "named complexType[name=Ints](sequence(element[type=xsd:int,name=element,form=unqualified,"
                          "maxOccurs=unbounded]))");
  EXPECT_EQ(member(ints), member(ints));
  // Three builds of the same definition have left a single entry, so the type was reused and not
  // written again under the same name.
  EXPECT_EQ(s->typeCount(), 1u);
  // Another definition under the same name gets a name of its own ...
  EXPECT_EQ(member(T::DynamicArray(T::String()).attr("xstypename", "Ints")),
            "named complexType[name=Ints1](sequence(element[type=xsd:string,name=element,form=unqualified,"
            "maxOccurs=unbounded]))");
  // ... unless documents carry the name as xsi:type.
  settings->useType = true;
  T typed = T::DynamicArray(T::Int()).attr("xstypename", "Typed").attr("xstypenamespace", "urn:t");
  // Only the form is checked here. The point of this build is to enter Typed, so that the next one
  // clashes with it.
  EXPECT_EQ(member(typed).substr(0, 5), "named");
  EXPECT_EQ(member(T::DynamicArray(T::String()).attr("xstypename", "Typed").attr("xstypenamespace", "urn:t")),
            "ERROR ComplexType name 'Typed' has already been used in another type definition");
  // The switch goes back off, so the names below may be made unique again.
  settings->useType = false;
  // Names made from the name path of RPC roots become unique instead.
  builder().style = RPC;
  // The kind replaces the record set by insideRecord(), so the dispatch now treats the array as a
  // root and takes its type name from the path.
  builder().currentKind = XMLImplementation::Kind_Object;
  // The same array built twice keeps the name list, because its definition matches the entered
  // one. The SMALLINT array differs and needs a new name.
  EXPECT_EQ(S(root(T::DynamicArray(T::Int()), "list", s)->typeName), "list");
  EXPECT_EQ(S(root(T::DynamicArray(T::Int()), "list", s)->typeName), "list");
  // The schema's counter is shared: Ints1 took 1.
  EXPECT_EQ(S(root(T::DynamicArray(T::Smallint()), "list", s)->typeName), "list2");
  // In document style a root array stays anonymous.
  builder().style = Document;
  const XSNode* r = root(T::DynamicArray(T::Int()), "list", s);
  EXPECT_FALSE(r->isNamedType);
  // The anonymous type was never attached to a tree and root() does not free it.
  qbxXmlNodeRelease(r->node);
}

TEST_F(XSTypesTest, ItemsOfAnotherNamespaceAreGlobalElementsThere) {
  insideRecord();
  // This schema is created first and gets prefix s1. The item namespace follows when the array is
  // built and gets s2, hence the reference s2:n.
  XSSchema* s = builder().schemaForNamespace("urn:a", false);
  T items = T::DynamicArray(T::Int().attr("xmlname", "n").attr("xmlnamespace", "urn:i").attr("xmlnillable"));
  // The second round must refer to the global element n that the first one declared, not declare
  // it again.
  for (int i = 0; i < 2; i++) {
    const XSNode* r = builder().buildXSType(s, FieldTypeInterface(items), "m", "urn:a");
    // The reference carries only the occurrence. The type and nillable belong to the global
    // declaration in urn:i.
    EXPECT_EQ(outline(r->node), "complexType(sequence(element[ref=s2:n,maxOccurs=unbounded]))");
    // Placing the anonymous type under a global element gives the node an owner and makes it part
    // of what is compiled below.
    declare(r, i ? "second" : "first", s);
  }
  // This returns the schema that the item build already created. Its outline holds a single n
  // although two arrays use it.
  XSSchema* itemSchema = builder().schemaForNamespace("urn:i", true);
  EXPECT_EQ(outline(itemSchema->getSchemaElement()),
            "schema[elementFormDefault=qualified,attributeFormDefault=qualified,targetNamespace=urn:i]"
            "(element[type=xsd:int,name=n,nillable=true])");
  // The import has to be the first child, ahead of the elements that declare() added.
  EXPECT_EQ(xstest::attr(s->getSchemaElement()->children, "namespace"), "urn:i");
  // The same item name with another type cannot be declared twice.
  EXPECT_EQ(member(T::DynamicArray(T::String().attr("xmlname", "n").attr("xmlnamespace", "urn:i"))),
            "ERROR Element name 'n' has already been used in another declaration");
  // The refused build ran on the schema without namespace, so that one is compiled too, and the
  // failure must not have left anything broken in urn:i.
  EXPECT_EQ(compiles(), "compiles");
}

// ---------------------------------------------------------------------------
// The schema builder of one variable

class XSSchemaBuilderTest : public XSTypesTest {
 protected:
  // createSchemas of a variable of the type: the outlines of the documents
  // (no-namespace first), or the error; the documents are freed.
  std::string schemas(FieldType* type, int* count = nullptr) {
    XSSchemaBuilder* b = settings->createXMLSchemaBuilder();
    Var v(type);
    std::string out;
    try {
      // count is written only when createSchemas returns. After an exception the caller keeps its
      // own value.
      int n = b->createSchemas(FieldInterface(v, false));
      if (count) *count = n;
    } catch (XMLException* e) {
      // The text goes on with the outlines of any schemas still in the builder. An error row
      // compares the whole text and so also demands that none are left.
      out = "ERROR " + xstest::message(e) + " ";
    }
    // The documents are collected while the builder's schema records still exist. They outlive the
    // builder and are outlined and released after it.
    std::vector<xmlDocPtr> docs;
    if (b->getNoNamespaceSchema()) docs.push_back(b->getNoNamespaceSchema()->getDocument());
    for (auto& e : b->getSchemas()) docs.push_back(e.second->getDocument());
    delete b;
    for (xmlDocPtr d : docs) {
      out += outline(qbxXmlDocGetRootElement(d)) + " ";
      qbxXmlDocRelease(d);
    }
    // Each part ends with a space as separator, and the last one is dropped.
    return out.empty() ? out : out.substr(0, out.size() - 1);
  }
};

TEST_F(XSSchemaBuilderTest, RootDeclarationsByNamespaceKindAndResult) {
  // A root without xmlname is called root. xmlnillable is dropped on an attribute, which cannot be
  // nil. A type in a namespace of its own makes a second schema that the first one imports, so
  // that row counts 2.
  struct Row {
    T type;
    int count;
    const char* result;
  } rows[] = {
      {T::Int(), 1, "schema(element[type=xsd:int,name=root])"},
      {T::Int().attr("xmlname", "Qty").attr("xmlnillable"), 1, "schema(element[type=xsd:int,name=Qty,nillable=true])"},
      {T::Int().attr("xmlnamespace", "urn:r"), 1,
       "schema[elementFormDefault=qualified,attributeFormDefault=qualified,targetNamespace=urn:r]"
       "(element[type=xsd:int,name=root])"},
      {T::Int().attr("xmlattribute").attr("xmlnillable"), 1, "schema(attribute[type=xsd:int,name=root])"},
      {T::Int().attr("xstypename", "Id").attr("xstypenamespace", "urn:t").attr("xmlattribute").attr("xmlnillable"), 2,
       "schema(import[namespace=urn:t],attribute[name=root,type=s1:Id]) schema[elementFormDefault=qualified,"
       "targetNamespace=urn:t](simpleType[name=Id](restriction[base=xsd:int]))"},
      {T::Varchar(5), 1,
       "schema(element[name=root](simpleType(restriction[base=xsd:string](maxLength[value=5]))))"},
      {T::DynamicArray(T::Int()).attr("xmlname", "list"), 1,
       "schema(element[name=list](complexType(sequence(element[type=xsd:int,name=element,maxOccurs=unbounded]))))"},
      {T::DynamicArray(T::Int()).attr("xmllist"), 0, "ERROR Schema's root variable cannot be a list"},
      {T::Int().attr("xmlbase").attr("xsdmaxinclusive", "3"), 1,
       "ERROR Schema's root must be an element or attribute node schema"},
      {T::Object("xml.DomDocument").attr("xmlany"), 1,
       "ERROR Schema's root must be an element or attribute node schema"},
  };
  for (const Row& r : rows) {
    int count = 0;
    EXPECT_EQ(schemas(r.type, &count), r.result);
    // For a refused root the count was never set, so the number in an error row is not compared.
    if (std::string(r.result).rfind("ERROR", 0) != 0) {
      EXPECT_EQ(count, r.count) << r.result;
    }
  }
}

// A variable's value as the StAX serializer writes it under the name "root".
std::string staxWrite(XMLImplementation* x, const Var& v) {
  // A serializer error becomes an empty text, which the caller's ASSERT_FALSE on empty() catches
  // before xmllint runs.
  std::string out = staxtest::write(x->staxSerializer, FieldInterface(v, false), "root");
  return out.rfind("ERROR", 0) == 0 ? "" : out;
}

TEST_F(XSSchemaBuilderTest, ArraysWrittenByTheStaxSerializerValidate) {
  struct Row {
    T type;
    std::vector<const char*> items;
    bool valid;
  } rows[] = {
      {T::DynamicArray(T::Int()), {"1", "2", "3"}, true},
      {T::DynamicArray(T::Varchar(4).attr("xmlname", "code")), {"ab", "abcd"}, true},
      {T::Array(3, T::Smallint().attr("xsdmininclusive", "0")), {"1", "2", "3"}, true},
      {T::DynamicArray(T::Decimal(5, 2).attr("xmlname", "amount").attr("xmlnamespace", "urn:amounts")),
       {"1.5", "123.45"}, true},
  };
  for (const Row& r : rows) {
    XSSchemaBuilder* b = settings->createXMLSchemaBuilder();
    Var v(r.type);
    // The elements are filled by index from 0. The static array of three gets exactly three
    // values, as many as its maxOccurs allows.
    for (size_t i = 0; i < r.items.size(); i++) {
      Field e = v.element(static_cast<int>(i));
      // A value that cannot be stored stops the test here, before a half filled array is compared
      // with its schema.
      ASSERT_EQ(qbxtest::setText(&e, r.items[i]), 0);
    }
    b->createSchemas(FieldInterface(v, false));
    // The documents written with every import pointed at its file.
    std::vector<XSSchema*> all;
    // The schema without namespace goes first because paths[0] is handed to xmllint: it declares
    // root and imports the others, such as urn:amounts in the last row.
    if (b->getNoNamespaceSchema()) all.push_back(b->getNoNamespaceSchema());
    for (auto& e : b->getSchemas()) all.push_back(e.second);
    std::vector<std::string> paths;
    // All paths are fixed before the first file is written, since a schema may import one that
    // comes later in the list.
    for (size_t i = 0; i < all.size(); i++) paths.push_back(dir + "/one" + std::to_string(i) + ".xsd");
    for (size_t i = 0; i < all.size(); i++) {
      // Imports are recognised by their namespace attribute. A schema without target namespace
      // must be passed over: its empty text would equal the missing attribute of ordinary
      // elements, and those would get a schemaLocation.
      for (xmlNodePtr c = all[i]->getSchemaElement()->children; c; c = c->next)
        for (size_t j = 0; j < all.size(); j++)
          if (c->type == XML_ELEMENT_NODE && all[j]->getTargetNamespace() &&
              xstest::attr(c, "namespace") == S(all[j]->getTargetNamespace()))
            qbxXmlNodeSetAttribute(c, U("schemaLocation"), U(paths[j].c_str()));
      file("one" + std::to_string(i) + ".xsd", write(all[i]->getSchemaElement()));
    }
    // The document pointers are read from the schema records before delete b takes those away. The
    // files are already written, so the documents can go as well.
    std::vector<xmlDocPtr> docs;
    for (XSSchema* s : all) docs.push_back(s->getDocument());
    delete b;
    for (xmlDocPtr d : docs) qbxXmlDocRelease(d);
    // The value is written from the same variable that the schemas were built from, so the
    // serializer and the schema builder must agree on names, namespaces and number format.
    std::string instance = staxWrite(settings, v);
    ASSERT_FALSE(instance.empty());
    EXPECT_EQ(xmllint(paths[0], file("value.xml", instance)), "valid") << instance;
  }
}

}  // namespace
