// XML Schema document: the schema element's attributes, imports written
// once and prepended, the form rule of addName, processContents, unique type
// names, root element lookup, and the qualified-name writers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "xs_test_util.h"

using namespace webservice;
using xmltest::S;
using xstest::U;

namespace {

// The tests call XSSchema's methods directly and compare the nodes, or the written text, with the
// expected form. Most of them work on bare schemas that make() creates over one shared document.
// The last test takes its schemas from the fixture's builder instead, because compiles() only
// writes out schemas that the builder holds. A node handed to add() or appended to such a node
// becomes part of the schema's tree. A node that is only created stays with the test, which
// releases it.
class XSSchemaTest : public xstest::SchemaFixture {
 protected:
  void SetUp() override {
    xstest::SchemaFixture::SetUp();
    doc = qbxXmlNewDoc();
  }
  // Teardown runs in the reverse order of SetUp: the schema records point at nodes of the
  // document, so they go first, then the document, and the base fixture last.
  void TearDown() override {
    schemas.clear();
    qbxXmlDocRelease(doc);
    xstest::SchemaFixture::TearDown();
  }
  // The vector owns the schema and the caller borrows the pointer. Each schema is a heap object of
  // its own, so earlier pointers stay valid when the vector grows.
  XSSchema* make(const char* prefix, const char* ns, bool eq = true, bool aq = false) {
    schemas.emplace_back(new XSSchema(doc, prefix, ns, eq, aq, false));
    return schemas.back().get();
  }
  // The children of the schema element as "local@namespace" words.
  static std::string children(XSSchema* s) {
    std::string r;
    // No node is filtered out, and a missing namespace attribute reads as empty text, so an
    // element gives "element@ " and an import of urn:a gives "import@urn:a ".
    for (xmlNodePtr c = s->getSchemaElement()->children; c; c = c->next)
      r += S(c->name) + "@" + xstest::attr(c, "namespace") + " ";
    return r;
  }
  xmlDocPtr doc = nullptr;
  std::vector<std::unique_ptr<XSSchema>> schemas;
};

TEST_F(XSSchemaTest, ConstructorWritesFormDefaultsNamespaceAndPrefixInOrder) {
  struct Row {
    const char* prefix;
    const char* ns;
    bool eq, aq;
    const char* written;
  } rows[] = {
      {"s1", "urn:a", true, true,
       "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:s1=\"urn:a\" elementFormDefault=\"qualified\" "
       "attributeFormDefault=\"qualified\" targetNamespace=\"urn:a\"/>"},
      {"s2", "urn:b", false, false,
       "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:s2=\"urn:b\" targetNamespace=\"urn:b\"/>"},
      // Without target namespace the passed prefix is ignored.
      {"s0", nullptr, true, false,
       "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" elementFormDefault=\"qualified\"/>"},
  };
  for (const Row& r : rows) {
    XSSchema* s = make(r.prefix, r.ns, r.eq, r.aq);
    EXPECT_EQ(write(s->getSchemaElement()), r.written) << r.prefix;
    EXPECT_EQ(S(s->getTargetNamespace()), r.ns ? r.ns : "");
    EXPECT_EQ(S(s->getPrefix()), r.ns ? r.prefix : "");
  }
  // A type of the schema without namespace is referred to by its bare name.
  XSSchema* plain = schemas.back().get();
  // This part depends on the row order: plain is the schema of the last row, without a namespace,
  // and schemas[0] is that of the first row, with prefix s1. The second call replaces the type on
  // the same node, from T to s1:T.
  xmlNodePtr e = plain->createElement();
  plain->addTNSSchemaType(e, U("T"), nullptr);
  EXPECT_EQ(xstest::attr(e, "type"), "T");
  plain->addTNSSchemaType(e, U("T"), schemas[0].get());
  EXPECT_EQ(xstest::attr(e, "type"), "s1:T");
  qbxXmlNodeRelease(e);
}

TEST_F(XSSchemaTest, ImportsAreWrittenOncePrependedLatestFirst) {
  XSSchema* s = make("s1", "urn:s");
  XSSchema* a = make("s2", "urn:a");
  XSSchema* b = make("s3", "urn:b");
  XSSchema* none = make("s0", nullptr);
  // An element goes in first, so the later checks can tell an import that is prepended from one
  // that is appended.
  s->add(s->createElement());
  // Importing the schema into itself or importing a schema without namespace writes nothing.
  s->importSchema(s);
  s->importSchema(none);
  EXPECT_EQ(children(s), "element@ ");
  // Import a gives "a element", b goes in front of it, and the second call for a changes nothing,
  // neither adding an import nor moving the old one.
  s->importSchema(a);
  s->importSchema(b);
  s->importSchema(a);
  EXPECT_EQ(children(s), "import@urn:b import@urn:a element@ ");
  // The import also declares the other schema's prefix on the schema element, which qualified
  // names such as s3:T need.
  EXPECT_EQ(S(qbxXmlNodeLookupNamespaceURI(s->getSchemaElement(), U("s3"))), "urn:b");

  // The second round must add nothing. addSOAPEncoding shows up in no import, so its effect can
  // only be looked for in the written text below.
  for (int i = 0; i < 2; i++) {
    s->importWSAddressing();
    s->importXMLNS();
    s->addSOAPEncoding();
  }
  xmlNodePtr e1 = s->add(s->createElement());
  xmlNodePtr e2 = s->add(s->createElement());
  EXPECT_TRUE(s->addSwaRefSchemaType(e1));
  EXPECT_TRUE(s->addSwaRefSchemaType(e2));
  EXPECT_EQ(xstest::attr(e2, "type"), "swaRef:swaRef");
  EXPECT_EQ(children(s),
            "import@http://ws-i.org/profiles/basic/1.1/xsd import@http://www.w3.org/XML/1998/namespace "
            "import@http://www.w3.org/2005/08/addressing import@urn:b import@urn:a element@ element@ element@ ");
  // The steps along next rely on the order just checked: swaRef was requested last and so stands
  // first, then the xml namespace, then addressing.
  xmlNodePtr swa = s->getSchemaElement()->children;
  EXPECT_EQ(xstest::attr(swa, "schemaLocation"), "http://ws-i.org/profiles/basic/1.1/swaref.xsd");
  EXPECT_EQ(xstest::attr(swa->next, "schemaLocation"), "http://www.w3.org/2001/xml.xsd");
  EXPECT_EQ(xstest::attr(swa->next->next, "schemaLocation"), "http://www.w3.org/2006/03/addressing/ws-addr.xsd");
  std::string text = write(s->getSchemaElement());
  for (const char* decl : {"xmlns:soap-enc=\"http://schemas.xmlsoap.org/soap/encoding/\"",
                           "xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\"",
                           "xmlns:swaRef=\"http://ws-i.org/profiles/basic/1.1/xsd\""}) {
    // A declaration must occur exactly once. If it is missing, at is npos and at + 1 wraps to 0,
    // so the second search covers the whole text and only the first check fails.
    size_t at = text.find(decl);
    EXPECT_NE(at, std::string::npos) << decl;
    EXPECT_EQ(text.find(decl, at + 1), std::string::npos) << decl;
  }
}

TEST_F(XSSchemaTest, AddNameWritesFormOnlyAgainstTheDefault) {
  // An element is measured against eq and an attribute against aq. With eq true a namespace agrees
  // with the default and writes no form, while a null namespace writes unqualified. With aq false
  // an attribute in urn:x writes qualified. A sequence gets its name but no form.
  struct Row {
    bool eq, aq;
    const char* node;
    const char* ns;
    const char* form;
  } rows[] = {
      {true, false, "element", "urn:x", ""},         {true, false, "element", nullptr, "unqualified"},
      {false, false, "element", "urn:x", "qualified"}, {false, false, "element", nullptr, ""},
      {true, false, "attribute", "urn:x", "qualified"}, {true, true, "attribute", nullptr, "unqualified"},
      {true, true, "attribute", "urn:x", ""},        {true, false, "sequence", nullptr, ""},
      {false, false, "sequence", "urn:x", ""},
  };
  for (const Row& r : rows) {
    XSSchema* s = make("s1", "urn:s", r.eq, r.aq);
    std::string kind = r.node;
    xmlNodePtr n = kind == "element" ? s->createElement() : kind == "attribute" ? s->createAttribute() : s->createSequence();
    EXPECT_TRUE(s->addName(n, "m", r.ns));
    EXPECT_EQ(xstest::attr(n, "name"), "m");
    EXPECT_EQ(xstest::attr(n, "form"), r.form) << r.node << " " << r.eq << r.aq << " " << (r.ns ? r.ns : "-");
    qbxXmlNodeRelease(n);
  }
}

TEST_F(XSSchemaTest, WildcardsTakeProcessContentsFromTheBinding) {
  // The index is the numeric value of the setting, and value 0 writes no processContents at all.
  const char* expected[] = {"", "skip", "lax", "strict"};
  XSSchema* s = make("s1", "urn:s");
  for (int pc = 0; pc < 4; pc++) {
    // The schema exists before the setting changes, so the value has to be read when the wildcard
    // is created, not when the schema is.
    settings->setProcessContents(static_cast<XMLImplementation::ProcessContent>(pc));
    xmlNodePtr any = s->createAny(U("##other"));
    xmlNodePtr anyAttr = s->createAnyAttribute(nullptr);
    EXPECT_EQ(xstest::attr(any, "processContents"), expected[pc]);
    EXPECT_EQ(xstest::attr(any, "namespace"), "##other");
    EXPECT_EQ(xstest::attr(anyAttr, "processContents"), expected[pc]);
    // A null namespace must leave the attribute out. Comparing text would not show this, as an
    // empty attribute reads the same as a missing one.
    EXPECT_FALSE(qbxXmlNodeHasAttribute(anyAttr, U("namespace")));
    qbxXmlNodeRelease(any);
    qbxXmlNodeRelease(anyAttr);
  }
}

TEST_F(XSSchemaTest, UniqueTypeNamesShareOneGrowingCounter) {
  XSSchema* s = make("s1", "urn:s");
  // enterType makes a name count as taken; generating a name does not enter it.
  for (const char* n : {"N", "N1", "M"}) s->enterType(s->add(s->createSimpleType(U(n))));
  EXPECT_EQ(S(s->generateUniqueTypeName("Free")), "Free");
  // N is taken, the counter goes to 1 and N1 is taken too, so it moves on to 2.
  EXPECT_EQ(S(s->generateUniqueTypeName("N")), "N2");
  // The counter is shared: the first clash of M continues at 3.
  EXPECT_EQ(S(s->generateUniqueTypeName("M")), "M3");
  s->enterType(s->add(s->createSimpleType(U("N4"))));
  // The counter stood at 3 after M3. It goes to 4, finds N4 entered just above, and stops at 5.
  EXPECT_EQ(S(s->generateUniqueTypeName("N")), "N5");
  // A long name is never cut.
  std::string longName(600, 'L');
  s->enterType(s->add(s->createSimpleType(U(longName.c_str()))));
  EXPECT_EQ(S(s->generateUniqueTypeName(longName.c_str())), longName + "6");
  EXPECT_EQ(s->generateUniqueTypeName(nullptr), nullptr);
}

TEST_F(XSSchemaTest, RootElementLookupSeesTopLevelElementsByExactName) {
  XSSchema* s = make("s1", "urn:s");
  xmlNodePtr top = s->add(s->createElement());
  qbxXmlNodeSetAttribute(top, U("name"), U("Order"));
  xmlNodePtr ct = s->add(s->createComplexType(U("T")));
  xmlNodePtr nested = s->createElement();
  qbxXmlNodeSetAttribute(nested, U("name"), U("line"));
  // The element called line lies inside a complex type, so it is not a child of the schema element
  // and the lookup must miss it.
  qbxXmlNodeAppendChild(ct, nested);
  struct Row {
    const char* name;
    bool found;
  } rows[] = {{"Order", true}, {"order", false}, {"line", false}, {nullptr, false}};
  for (const Row& r : rows) {
    // The probe carries at most a name and is never added to the schema, so it cannot find itself.
    // Without a name it matches nothing.
    xmlNodePtr probe = s->createElement();
    if (r.name) qbxXmlNodeSetAttribute(probe, U("name"), U(r.name));
    EXPECT_EQ(s->checkRootElementNode(probe), r.found) << (r.name ? r.name : "(none)");
    qbxXmlNodeRelease(probe);
  }
}

TEST_F(XSSchemaTest, WritersComposeQualifiedNamesAndTheDocumentCompiles) {
  // The creation order sets the prefixes expected below: s1 for urn:s and s2 for urn:o.
  XSSchema* s = builder().createSchema("urn:s", false);
  XSSchema* other = builder().createSchema("urn:o", false);
  xmlNodePtr ot = other->add(other->createSimpleType(U("Code")));
  qbxXmlNodeAppendChild(ot, other->createRestriction(U("xsd"), U("string")));
  other->enterType(ot);
  s->add(s->createAnnotation("generated for the test"));
  // A global element typed by the other schema's type, a complex type with
  // a reference to the xml:lang attribute, a wildcard and a mime type.
  xmlNodePtr e = s->add(s->createElement());
  qbxXmlNodeSetAttribute(e, U("name"), U("code"));
  // The import brings the prefix s2 into this schema, and the compiler needs it to resolve s2:Code
  // in both the element's type and the extension's base.
  s->importSchema(other);
  s->addTNSSchemaType(e, U("Code"), other);
  xmlNodePtr ct = s->add(s->createComplexType(U("Doc")));
  xmlNodePtr sc = s->createSimpleContent();
  xmlNodePtr ext = s->createExtension();
  s->addBase(ext, U("Code"), other);
  xmlNodePtr lang = s->createAttribute();
  // This import is requested after the one of urn:o, so it becomes the first child, which the
  // schemaLocation change near the end relies on.
  s->importXMLNS();
  s->addXMLRef(lang, "lang");
  qbxXmlNodeAppendChild(ext, lang);
  qbxXmlNodeAppendChild(ext, s->createAnyAttribute(U("##other")));
  qbxXmlNodeAppendChild(sc, ext);
  qbxXmlNodeAppendChild(ct, sc);
  xmlNodePtr bin = s->add(s->createElement());
  qbxXmlNodeSetAttribute(bin, U("name"), U("data"));
  s->addXSDSchemaType(bin, "base64Binary");
  s->addMimeExpectedContentTypes(bin, "image/png");
  xmlNodePtr ref = s->add(s->createElement());
  qbxXmlNodeSetAttribute(ref, U("name"), U("same"));
  xmlNodePtr seqType = s->createComplexType(false);
  xmlNodePtr seq = s->createSequence();
  xmlNodePtr r = s->createElement();
  // A reference to the schema's own global element is qualified with its own prefix as well.
  s->addRef(r, U("code"), s);
  qbxXmlNodeAppendChild(seq, r);
  qbxXmlNodeAppendChild(seqType, seq);
  qbxXmlNodeAppendChild(ref, seqType);

  EXPECT_EQ(xstest::attr(e, "type"), "s2:Code");
  EXPECT_EQ(xstest::attr(ext, "base"), "s2:Code");
  EXPECT_EQ(xstest::attr(lang, "ref"), "xml:lang");
  EXPECT_EQ(xstest::attr(r, "ref"), "s1:code");
  EXPECT_EQ(S(qbxXmlNodeGetAttributeNS(bin, U(xml_ns_xmime), U("expectedContentTypes"))), "image/png");
  // A reference into a schema without namespace is refused.
  EXPECT_FALSE(s->addRef(r, U("code"), builder().createSchema(nullptr, false)));
  // The xml.xsd import has no local copy: only the namespace schemas are
  // compiled, with it pointed at a file of the xml attributes.
  file("xml.xsd",
       "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
       "targetNamespace=\"http://www.w3.org/XML/1998/namespace\"><xsd:attribute name=\"lang\" type=\"xsd:language\"/>"
       "</xsd:schema>");
  xmlNodePtr xmlImport = s->getSchemaElement()->children;
  // writeSchemas redirects only imports of swaRef and of generated namespaces, and xmllint runs
  // with --nonet, so this location has to be set by hand.
  qbxXmlNodeSetAttribute(xmlImport, U("schemaLocation"), U((dir + "/xml.xsd").c_str()));
  EXPECT_EQ(compiles(), "compiles");
}

}  // namespace
