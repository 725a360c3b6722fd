// WSDL schema builder inside a skeleton WSDL document: literal, encoded and
// endpoint-reference parts in their styles and modes, SOAP-encoded arrays
// (ArrayOf names, wsdl:arrayType, items of other namespaces, reuse), and the
// schemas of the types section compiled by xmllint with local copies of the
// SOAP encoding and WS-Addressing schemas.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "XMLHelper.h"
#include "myDatetime.h"
#include "schema/WSDLSchemaBuilder.h"
#include "xs_test_util.h"

using namespace webservice;
using qbxtest::T;
using xmltest::S;
using xstest::U;

namespace {

// Renders an element as name[attributes](child elements), recursively, so that a whole schema
// subtree can be compared with one string. Attributes keep document order and their prefix; text
// nodes and namespace declarations are left out. An element with name=none around an empty
// complexType gives "element[name=none](complexType)".
std::string brief(xmlNodePtr n) {
  std::string r = S(n->name);
  std::string a;
  for (xmlAttrPtr p = n->properties; p; p = p->next) {
    // The content comes back as a fresh allocation, so it is released once its text has been
    // appended.
    xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(p));
    a += (a.empty() ? "" : ",") + (p->ns && p->ns->prefix ? S(p->ns->prefix) + ":" : "") + S(p->name) + "=" + S(v);
    xmlFree(v);
  }
  if (!a.empty()) r += "[" + a + "]";
  std::string c;
  for (xmlNodePtr k = n->children; k; k = k->next)
    if (k->type == XML_ELEMENT_NODE) c += (c.empty() ? "" : ",") + brief(k);
  if (!c.empty()) r += "(" + c + ")";
  return r;
}

// The SOAP 1.1 encoding's Array type and arrayType attribute, as far as the
// generated schemas refer to them.
const char kSoapEnc[] =
    "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "targetNamespace=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<xsd:attribute name=\"arrayType\" type=\"xsd:string\"/>"
    "<xsd:complexType name=\"Array\"><xsd:sequence><xsd:any namespace=\"##any\" minOccurs=\"0\" "
    "maxOccurs=\"unbounded\" processContents=\"lax\"/></xsd:sequence><xsd:attribute ref=\"tns:arrayType\"/>"
    "<xsd:anyAttribute namespace=\"##other\" processContents=\"lax\"/></xsd:complexType></xsd:schema>";
// WS-Addressing's EndpointReferenceType, reduced to what a part refers to.
const char kWsa[] =
    "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"http://www.w3.org/2005/08/addressing\">"
    "<xsd:complexType name=\"EndpointReferenceType\"><xsd:sequence><xsd:any namespace=\"##any\" minOccurs=\"0\" "
    "maxOccurs=\"unbounded\" processContents=\"lax\"/></xsd:sequence></xsd:complexType></xsd:schema>";

// Holds a skeleton WSDL document with the target namespace urn:svc and a builder working on it.
// Tests build parts through b, look at the schemas that result, and mostly end with
// compileTypes(), which moves those schemas into the document and compiles them.
class WSDLSchemaBuilderTest : public xstest::SchemaFixture {
 protected:
  void SetUp() override {
    xstest::SchemaFixture::SetUp();
    wsdl = parse(
        "<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" targetNamespace=\"urn:svc\">"
        "<wsdl:types/></wsdl:definitions>");
    ASSERT_NE(wsdl, nullptr);
    b = settings->createWSDLSchemaBuilder(wsdl, false);
  }
  // The schema elements are attached to the document first, so that they are part of its tree when
  // it is released. The builder is deleted while the document it was created with still exists.
  void TearDown() override {
    moveSchemas();
    delete b;
    qbxXmlDocRelease(wsdl);
    xstest::SchemaFixture::TearDown();
  }
  // As the generator does: the schema elements go into wsdl:types.
  void moveSchemas() {
    // Takes the root's first child as wsdl:types. This holds because the skeleton text has no
    // white space between its tags; a line break there would make a text node the first child.
    xmlNodePtr types = qbxXmlDocGetRootElement(wsdl)->children;
    std::vector<XSSchema*> all;
    for (auto& e : b->getSchemas()) all.push_back(e.second);
    // The schema without namespace and the addressing schema are not among those of getSchemas()
    // and may be null, so each is tested and added by hand.
    if (b->getNoNamespaceSchema()) all.push_back(b->getNoNamespaceSchema());
    if (b->getAddressingSchema()) all.push_back(b->getAddressingSchema());
    // An element that already has a parent is passed over. This makes the move repeatable:
    // compileTypes() and TearDown() both call it, and a schema created between two calls is still
    // picked up by the later one.
    for (XSSchema* s : all)
      if (!s->getSchemaElement()->parent) qbxXmlNodeAppendChild(types, s->getSchemaElement());
  }
  XSSchema* svc() { return b->schemaForNamespace("urn:svc", false); }
  // Returns the message of the XMLException that f throws, which is thrown as a pointer. A call
  // that does not throw gives "no error", so the comparison in the test fails and shows it.
  std::string error(std::function<void()> f) {
    try {
      f();
    } catch (XMLException* e) {
      return xstest::message(e);
    }
    return "no error";
  }
  // Every schema of the types section compiled, its imports pointed at the
  // other schemas and at the local standard copies.
  std::string compileTypes() {
    moveSchemas();
    std::vector<xmlNodePtr> schemas;
    for (xmlNodePtr c = qbxXmlDocGetRootElement(wsdl)->children->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) schemas.push_back(c);
    // Maps a namespace to the file that holds its schema. It starts with the two standard copies;
    // a generated schema of the same namespace would replace the entry.
    std::map<std::string, std::string> where = {{xml_ns_soap_enc, file("soapenc.xsd", kSoapEnc)},
                                                {xml_ns_wsa, file("wsa.xsd", kWsa)}};
    // The paths of all schemas are fixed before the first one is written, because schema 0 may
    // import schema 1, whose file does not exist yet.
    for (size_t i = 0; i < schemas.size(); i++)
      where[xstest::attr(schemas[i], "targetNamespace")] = dir + "/types" + std::to_string(i) + ".xsd";
    std::string none = file("none.xml", "<none/>");
    std::vector<std::string> paths;
    for (size_t i = 0; i < schemas.size(); i++) {
      // The import and the schemaLocation values are put on a clone, so the schemas in the WSDL
      // document stay as the builder made them and can still be compared afterwards.
      xmlNodePtr copy = qbxXmlNodeClone(schemas[i], 1);
      // The SOAP encoding is declared, not imported: the copy imports it.
      if (qbxXmlNodeLookupPrefix(schemas[i], U(xml_ns_soap_enc))) {
        xmlNodePtr import = qbxXmlNewDocElementNS(wsdl, U("xsd"), U("http://www.w3.org/2001/XMLSchema"), U("import"));
        qbxXmlNodeSetAttribute(import, U("namespace"), U(xml_ns_soap_enc));
        // XML Schema wants imports ahead of the type and element declarations, hence the insertion
        // as first child.
        qbxXmlNodePrependChild(copy, import);
      }
      // Also visits the import just prepended, which gets its schemaLocation here like the others.
      // An import whose namespace is not in the map keeps what it has.
      for (xmlNodePtr c = copy->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, U("import"))) {
          auto f = where.find(xstest::attr(c, "namespace"));
          if (f != where.end()) qbxXmlNodeSetAttribute(c, U("schemaLocation"), U(f->second.c_str()));
        }
      paths.push_back(file("types" + std::to_string(i) + ".xsd", write(copy)));
      qbxXmlNodeRelease(copy);
    }
    // Compiling starts after every file is written, since the schemas refer to each other. On the
    // first compile error the text of the schema is appended, so that the failed comparison shows
    // what was generated.
    for (const std::string& path : paths) {
      std::string v = xmllint(path, none);
      if (v.rfind("compile error", 0) == 0) return v + nwxtest::run("cat '" + path + "'");
    }
    return "compiles";
  }

  // Created in SetUp() and released by TearDown() after the builder; from moveSchemas() on it also
  // holds the generated schema elements.
  xmlDocPtr wsdl = nullptr;
  WSDLSchemaBuilder* b = nullptr;
};

// Builds one RPC/encoded part per row and looks at the named type it leaves in the urn:svc schema.
// The name is made from the item type and the dimensions, so equal arrays can share a type.
TEST_F(WSDLSchemaBuilderTest, EncodedArraysAreNamedByTheirItemsAndSizes) {
  struct Row {
    T type;
    // Copied to the engine's wsdlArraySize. It decides whether wsdl:arrayType carries static
    // sizes: true gives xsd:string[3,4] for 3 by 4, false gives xsd:int[,] for 2 by 5. The type
    // name has the sizes in both cases, as in ArrayOfint_2_5.
    bool arraySize;
    const char* name;
    const char* arrayType;
  } rows[] = {
      {T::DynamicArray(T::String()), true, "ArrayOfstring", "xsd:string[]"},
      {T::DynamicArray(T::DynamicArray(T::String())), true, "ArrayOfstring_2D", "xsd:string[,]"},
      {T::Array(3, T::Array(4, T::String())), true, "ArrayOfstring_3_4", "xsd:string[3,4]"},
      {T::Array(2, T::Array(5, T::Int())), false, "ArrayOfint_2_5", "xsd:int[,]"},
      {T::DynamicArray(T::String().attr("xmlname", "line")), true, "ArrayOfstring_1D_line", "xsd:string[]"},
      {T::DynamicArray(T::Int()).attr("xstypename", "Numbers"), true, "Numbers", "xsd:int[]"},
  };
  for (const Row& r : rows) {
    // The setting belongs to the engine singleton, so it has to be set before each row's schema is
    // built, or the row would run with the previous one's value.
    WSEngine::Instance()->wsdlArraySize = r.arraySize;
    xmlNodePtr d = b->createEncodedSchema(U("op"), FieldTypeInterface(r.type), "list", "urn:svc", nullptr, RPC,
                                          XSBuilder::Mode_Part);
    EXPECT_EQ(xstest::attr(d, "type"), std::string("s1:") + r.name);
    xmlNodePtr t = svc()->findType(U(r.name));
    ASSERT_NE(t, nullptr) << r.name;
    // Walks complexType, complexContent, restriction and sequence; the attribute is the sequence's
    // next sibling. The fixed path works because the generated tree has no text nodes in between.
    xmlNodePtr attribute = t->children->children->children->next;
    EXPECT_EQ(S(qbxXmlNodeGetAttributeNS(attribute, U(xml_ns_wsdl), U("arrayType"))), r.arrayType) << r.name;
    qbxXmlNodeRelease(d);
  }
  EXPECT_EQ(brief(svc()->findType(U("ArrayOfstring"))),
            "complexType[name=ArrayOfstring](complexContent(restriction[base=soap-enc:Array](sequence(element["
            "type=xsd:string,name=item,form=unqualified,maxOccurs=unbounded,minOccurs=0]),attribute[ref=soap-enc:"
            "arrayType,wsdl:arrayType=xsd:string[]])))");
  // The same array again: one type.
  unsigned types = svc()->typeCount();
  // The part is named "again" and its element is released at once: what counts is that the type
  // count stays the same, as ArrayOfstring is found and used again.
  qbxXmlNodeRelease(b->createEncodedSchema(U("op"), FieldTypeInterface(T::DynamicArray(T::String())), "again",
                                           "urn:svc", nullptr, RPC, XSBuilder::Mode_Part));
  EXPECT_EQ(svc()->typeCount(), types);
  // An encoded list is refused at two levels with different messages: here as the part itself,
  // below as a member of a record part.
  EXPECT_EQ(error([&] {
              b->createEncodedSchema(U("op"), FieldTypeInterface(T::DynamicArray(T::Int()).attr("xmllist").attr(
                                                  "xmlname", "x")),
                                     "l", "urn:svc", nullptr, Document, XSBuilder::Mode_Header);
            }),
            "Schema's root variable cannot be a list");
  EXPECT_EQ(error([&] {
              b->createEncodedSchema(U("op"),
                                     FieldTypeInterface(T::Record({{"l", T::DynamicArray(T::Int()).attr("xmllist")}})),
                                     "r", "urn:svc", nullptr, Document, XSBuilder::Mode_Header);
            }),
            "List not supported in encoded");
  EXPECT_EQ(error([&] {
              b->createEncodedSchema(
                  U("op"),
                  FieldTypeInterface(T::DynamicArray(T::Int().attr("xmlnamespace", "http://www.w3.org/XML/1998/namespace"))),
                  "x", "urn:svc", nullptr, RPC, XSBuilder::Mode_Part);
            }),
            "XMLNS namespace not allowed on array");
  EXPECT_EQ(compileTypes(), "compiles");
}

TEST_F(WSDLSchemaBuilderTest, EncodedItemsOfRecordsAndOtherNamespaces) {
  // An anonymous record item becomes a named type of the array's context
  // (the name path with the array's name), made unique.
  T lines = T::DynamicArray(T::Record({{"n", T::Int()}}));
  // In Document style the record item takes the path of operation and part, op_lines, and the
  // array type is named after it: ArrayOfop_lines.
  xmlNodePtr d = b->createEncodedSchema(U("op"), FieldTypeInterface(lines), "lines", "urn:svc", nullptr, Document,
                                        XSBuilder::Mode_Part);
  EXPECT_EQ(brief(d), "element[name=lines,type=s1:ArrayOfop_lines]");
  EXPECT_NE(svc()->findType(U("op_lines")), nullptr);
  // The same part name with another record type. The RPC item has its own step in the path,
  // op_lines_item, so it does not collide with op_lines above.
  xmlNodePtr d2 = b->createEncodedSchema(U("op"), FieldTypeInterface(T::DynamicArray(T::Record({{"k", T::String()}}))),
                                         "lines", "urn:svc", nullptr, RPC, XSBuilder::Mode_Part);
  // In RPC/encoded the record item names itself from the name path.
  EXPECT_EQ(brief(d2), "element[name=lines,form=unqualified,type=s1:ArrayOfop_lines_item]");
  EXPECT_NE(svc()->findType(U("op_lines_item")), nullptr);
  qbxXmlNodeRelease(d2);
  // Items of another namespace are global elements there.
  T coded = T::DynamicArray(T::String().attr("xmlname", "code").attr("xmlnamespace", "urn:codes"));
  // The returned element is not looked at; the test is about the schema of urn:codes that the
  // item's namespace brings into being.
  b->createEncodedSchema(U("op"), FieldTypeInterface(coded), "codes", "urn:svc", nullptr, Document,
                         XSBuilder::Mode_Header);
  XSSchema* codes = b->schemaForNamespace("urn:codes", true);
  EXPECT_EQ(brief(codes->getSchemaElement()),
            "schema[elementFormDefault=qualified,attributeFormDefault=qualified,targetNamespace=urn:codes]"
            "(element[type=xsd:string,name=code])");
  // The array in urn:svc refers to the foreign element by ref, under the prefix s2, in place of
  // declaring an item itself.
  EXPECT_NE(brief(svc()->findType(U("ArrayOfstring_1D_code"))).find("element[ref=s2:code"), std::string::npos)
      << brief(svc()->getSchemaElement());
  EXPECT_EQ(compileTypes(), "compiles");
}

TEST_F(WSDLSchemaBuilderTest, LiteralPartsByStyleAndMode) {
  T order = T::Record({{"id", T::Int()}, {"note", T::String().attr("xmloptional")}}).attr("xmlnillable");
  xmlNodePtr d = b->createLiteralSchema(U("Buy"), FieldTypeInterface(order), "order", "urn:svc", "urn:svc", Document,
                                        XSBuilder::Mode_Part);
  EXPECT_EQ(brief(d), "element[name=order,type=s1:Buy_order,nillable=true]");
  EXPECT_EQ(d->parent, svc()->getSchemaElement());
  // The same part again: its global element and type once.
  xmlNodePtr again = b->createLiteralSchema(U("Buy"), FieldTypeInterface(order), "order", "urn:svc", "urn:svc",
                                            Document, XSBuilder::Mode_Part);
  // The global element exists already, so the second result is left without a parent. Nothing else
  // holds it, and the test has to release it.
  EXPECT_EQ(again->parent, nullptr);
  qbxXmlNodeRelease(again);
  EXPECT_EQ(svc()->typeCount(), 1u);
  // Another type under the generated name gets a name of its own.
  xmlNodePtr other = b->createLiteralSchema(U("Buy"), FieldTypeInterface(T::Record({{"x", T::Int()}})), "order2",
                                            "urn:svc", "urn:svc", Document, XSBuilder::Mode_Part);
  EXPECT_EQ(xstest::attr(other, "type"), "s1:Buy_order2");
  // Headers start their names with "_"; RPC members stay out of the schema
  // and are never nillable.
  xmlNodePtr h = b->createLiteralSchema(U("Buy"), FieldTypeInterface(T::Record({{"token", T::String()}})), "auth",
                                        "urn:svc", "urn:svc", Document, XSBuilder::Mode_Header);
  // A header's type name has no operation in it: "_auth" and not "Buy_auth", although "Buy" is
  // passed here too.
  EXPECT_EQ(xstest::attr(h, "type"), "s1:_auth");
  xmlNodePtr m = b->createLiteralSchema(U("Buy"), FieldTypeInterface(T::Int().attr("xmlnillable")), "qty", "urn:svc",
                                        nullptr, RPC, XSBuilder::Mode_Part);
  EXPECT_EQ(brief(m), "element[type=xsd:int,name=qty,form=unqualified]");
  EXPECT_EQ(m->parent, nullptr);
  qbxXmlNodeRelease(m);
  // A fault in Document style keeps nillable, unlike the RPC member before it, which had the same
  // attribute and lost it.
  xmlNodePtr f = b->createLiteralSchema(U("Buy"), FieldTypeInterface(T::String().attr("xmlnillable")), "fault",
                                        "urn:svc", "urn:svc", Document, XSBuilder::Mode_Fault);
  EXPECT_EQ(brief(f), "element[type=xsd:string,name=fault,nillable=true]");
  // Without namespace: the schema without target namespace; lists refused.
  xmlNodePtr plain = b->createLiteralSchema(U("Buy"), FieldTypeInterface(T::Int()), "n", nullptr, nullptr, Document,
                                            XSBuilder::Mode_Part);
  EXPECT_EQ(plain->parent, b->getNoNamespaceSchema()->getSchemaElement());
  EXPECT_EQ(error([&] {
              b->createLiteralSchema(U("Buy"), FieldTypeInterface(T::DynamicArray(T::Int()).attr("xmllist")), "l",
                                     "urn:svc", nullptr, Document, XSBuilder::Mode_Part);
            }),
            "XMLList not allowed on root node");
  // A part with the Null type still gets an element, whose complexType is empty and so allows no
  // content.
  xmlNodePtr empty = b->createLiteralSchema(U("Buy"), FieldTypeInterface::Null, "none", "urn:svc", "urn:svc", Document,
                                            XSBuilder::Mode_Part);
  EXPECT_EQ(brief(empty), "element[name=none](complexType)");
  EXPECT_EQ(compileTypes(), "compiles");
}

TEST_F(WSDLSchemaBuilderTest, EncodedRootsAndEndpointReferences) {
  // The encoded builder refuses an empty namespace, and the endpoint reference below a null one,
  // with the same message.
  EXPECT_EQ(error([&] {
              b->createEncodedSchema(U("op"), FieldTypeInterface(T::Int()), "n", "", nullptr, RPC, XSBuilder::Mode_Part);
            }),
            "Namespace must be defined");
  EXPECT_EQ(error([&] { b->createWSAEndpointReferenceSchema(U("op"), "epr", nullptr, Document); }),
            "Namespace must be defined");
  EXPECT_EQ(error([&] {
              b->createEncodedSchema(U("op"), FieldTypeInterface(T::Int().attr("xmlnamespace", "urn:q")), "n",
                                     "urn:svc", nullptr, RPC, XSBuilder::Mode_Part);
            }),
            "Soap RPC-Encoded doesn't support namespace qualified parameters");
  // A namespace on the type is accepted for a header in Document style. It equals the target
  // namespace here, and the element is declared under the part's name.
  xmlNodePtr h = b->createEncodedSchema(U("op"), FieldTypeInterface(T::Int().attr("xmlnamespace", "urn:svc")), "hdr",
                                        "urn:svc", "urn:svc", Document, XSBuilder::Mode_Header);
  EXPECT_EQ(brief(h), "element[type=xsd:int,name=hdr]");
  // Encoded root records: the name path with the part's name, unique.
  xmlNodePtr r1 = b->createEncodedSchema(U("op"), FieldTypeInterface(T::Record({{"a", T::Int()}})), "in", "urn:svc",
                                         nullptr, RPC, XSBuilder::Mode_Part);
  xmlNodePtr r2 = b->createEncodedSchema(U("op"), FieldTypeInterface(T::Record({{"b", T::Int()}})), "in", "urn:svc",
                                         nullptr, RPC, XSBuilder::Mode_Part);
  EXPECT_EQ(xstest::attr(r1, "type"), "s1:op_in");
  EXPECT_EQ(xstest::attr(r2, "type"), "s1:op_in1");
  qbxXmlNodeRelease(r1);
  qbxXmlNodeRelease(r2);
  // The endpoint reference: a named type with one return element, declared
  // once, and the WS-Addressing import.
  for (int i = 0; i < 2; i++) {
    // The second pass must find op_epr again. Had it been declared anew under a unique name, the
    // type in the comparison would differ.
    xmlNodePtr e = b->createWSAEndpointReferenceSchema(U("op"), "epr", "urn:svc", Document);
    EXPECT_EQ(brief(e), "element[name=epr,type=s1:op_epr]");
  }
  EXPECT_EQ(brief(svc()->findType(U("op_epr"))),
            "complexType[name=op_epr](sequence(element[name=return,type=wsa:EndpointReferenceType]))");
  // The import is expected as the schema's very first child, ahead of the type that uses the wsa
  // prefix.
  EXPECT_EQ(xstest::attr(svc()->getSchemaElement()->children, "namespace"), xml_ns_wsa);
  // After this call there is an addressing schema, which moveSchemas() adds to the types section,
  // so that it is compiled with the rest.
  b->createEmptySchemaWithWSAddressingSchemaImport();
  ASSERT_NE(b->getAddressingSchema(), nullptr);
  EXPECT_EQ(compileTypes(), "compiles");
}

}  // namespace
