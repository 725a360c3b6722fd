// The serializer: round trips (our parse, our write) canonically equal to
// the source by xmllint, namespace declarations, content checks and error
// codes, pretty print and the HTML table, normalization.
#include <string>

#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

class XmlWriter : public XmlFixture {};

TEST_F(XmlWriter, RoundTripIsCanonicallyEqual) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"namespaces",
       "<a:r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><e a:k=\"1\"><a:e xmlns:a=\"urn:a2\" a:k=\"2\"/></e>"
       "<x:e xmlns:x=\"urn:x\" xmlns:y=\"urn:y\" y:k=\"&lt;&amp;&quot;\"/></a:r>"},
      {"default namespace undeclared", "<r xmlns=\"urn:d\"><e xmlns=\"\"><f/><g xmlns=\"urn:g\"><h/></g></e><e/></r>"},
      {"DTD with entities",
       "<!DOCTYPE r [<!ENTITY e \"ent &amp; value\"><!ENTITY f \"<x>in</x>\"><!ELEMENT r ANY>"
       "<!ATTLIST r k CDATA 'dflt'>]><r>&e; and &f;<!--c--><?pi data?><![CDATA[<cdata>]]></r>"},
      {"text and attribute escapes", "<r a=\"&#9;&#10;&#13;'&quot;&lt;&gt;&amp;\">&lt;&gt;&amp;\u00e9\u4e2d</r>"},
      {"xml namespace", "<r xml:lang=\"en\" xml:space=\"preserve\"> <e xml:lang=\"fr\"/> </r>"},
  };
  for (const auto& c : cases) {
    xmlDocPtr d = parse(c.text);
    ASSERT_NE(d, nullptr) << c.name;
    std::string out = write(reinterpret_cast<xmlNodePtr>(d));
    EXPECT_EQ(c14n(out), c14n(c.text)) << c.name << "\n" << out;
    qbxXmlDocRelease(d);
  }
}

TEST_F(XmlWriter, Iso88591DocumentFromFile) {
  std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r k=\"\xe9\">caf\xe9 \xff</r>";
  std::string path = file("latin.xml", latin);
  xmlDocPtr d = qbxXmlBuilderParseFromFile(builder, path.c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  std::string out = dir + "/out.xml";
  ASSERT_EQ(qbxXmlWriterWriteToURL(writer, d, out.c_str(), nullptr), 1);
  std::string written = nwxtest::run("cat '" + out + "'");
  EXPECT_NE(written.find("encoding=\"ISO-8859-1\""), std::string::npos);
  EXPECT_NE(written.find("caf\xe9"), std::string::npos);  // written in the document's encoding
  EXPECT_EQ(nwxtest::run("xmllint --nonet --c14n '" + out + "'"), nwxtest::run("xmllint --nonet --c14n '" + path + "'"));
  // An unwritable place gives error 1.
  EXPECT_EQ(qbxXmlWriterWriteToURL(writer, d, (path + "/below-a-file.xml").c_str(), nullptr), 0);
  EXPECT_STREQ(qbxXmlWriterGetFatalError(writer), "Unable to open resource for writing");
  qbxXmlDocRelease(d);
}

TEST_F(XmlWriter, HtmlPage) {
  const char* page = "<html><head><title>T</title><script>if (a < b && c) x();</script></head>"
                     "<body><p class=\"c\">caf&eacute; &amp; more<br></p></body></html>";
  ASSERT_EQ(qbxXmlBuildHtmlParser(builder), 1);
  xmlDocPtr d = parse(page);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(qbxXmlNodeGetNodeType(reinterpret_cast<xmlNodePtr>(d)), 9);
  // Written as XML, it is canonically what xmllint makes of the page.
  std::string path = file("page.html", page);
  std::string ref = nwxtest::run("xmllint --nonet --html --xmlout '" + path + "' 2>/dev/null | xmllint --nonet --c14n - 2>/dev/null");
  EXPECT_EQ(c14n(write(reinterpret_cast<xmlNodePtr>(d))), ref);
  // HTML rules: no declaration, entity names, script text raw.
  qbxXmlWriterSetHtmlCompliancy(writer);
  std::string html = write(reinterpret_cast<xmlNodePtr>(d));
  EXPECT_EQ(html.rfind("<html>", 0), 0u) << html;
  EXPECT_NE(html.find("caf&eacute; &amp; more"), std::string::npos) << html;
  qbxXmlDocRelease(d);
  d = qbxXmlNewDoc();
  xmlNodePtr root = qbxXmlNewDocElement(d, X("script"));
  qbxXmlDocAppendNode(d, root);
  qbxXmlNodeAppendChild(root, qbxXmlNewDocCData(d, X("a < b")));
  EXPECT_EQ(write(root), "<script>a < b</script>");
  xmlNodePtr other = qbxXmlNewDocElement(d, X("div"));
  qbxXmlNodeAppendChild(root, other);
  qbxXmlNodeAppendChild(other, qbxXmlNewDocCData(d, X("x")));
  EXPECT_EQ(qbxXmlWriterWriteNode(writer, root, nullptr), nullptr);
  EXPECT_EQ(qbxXmlWriterGetFatalErrorCode(writer), 4);
  qbxXmlDocRelease(d);
}

TEST_F(XmlWriter, NamespaceDeclarations) {
  xmlDocPtr d = qbxXmlNewDoc();
  // a declares a default namespace; b has none and no children.
  xmlNodePtr a = qbxXmlNewDocElementNS(d, nullptr, X("urn:d"), X("a"));
  qbxXmlDocAppendNode(d, a);
  ASSERT_EQ(qbxXmlDocDeclareNamespace(d, a, nullptr, X("urn:d")), 1);
  qbxXmlNodeAppendChild(a, qbxXmlNewDocElement(d, X("b")));
  EXPECT_EQ(write(a), "<a xmlns=\"urn:d\"><b xmlns=\"\"/></a>");
  qbxXmlDocRelease(d);

  // A binding nobody declared is declared on the element, not on its children
  // using it; an attribute's namespace just before the attribute.
  d = qbxXmlNewDoc();
  xmlNodePtr r = qbxXmlNewDocElementNS(d, X("p"), X("urn:p"), X("r"));
  qbxXmlDocAppendNode(d, r);
  qbxXmlNodeAppendChild(r, qbxXmlNewDocElementNS(d, X("p"), X("urn:p"), X("c")));
  qbxXmlNodeSetAttributeNS(r, X("q"), X("urn:q"), X("k"), X("v"));
  EXPECT_EQ(write(r), "<p:r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" q:k=\"v\"><p:c/></p:r>");

  // A prefix re-bound by an inner element is declared again where the outer binding is used.
  xmlNodePtr inner = qbxXmlNewDocElement(d, X("i"));
  qbxXmlNodeAppendChild(r, inner);
  ASSERT_EQ(qbxXmlDocDeclareNamespace(d, inner, X("p"), X("urn:other")), 1);
  xmlNodePtr deep = qbxXmlNewDocElementNS(d, X("p"), X("urn:p"), X("deep"));
  qbxXmlNodeAppendChild(inner, deep);
  std::string out = write(r);
  std::string path = file("rebind.xml", out);
  EXPECT_EQ(nwxtest::run("xmllint --xpath \"namespace-uri(//*[local-name()='deep'])\" '" + path + "'"), "urn:p\n") << out;

  // Namespace URIs are escaped like attribute values.
  xmlNodePtr odd = qbxXmlNewDocElementNS(d, X("o"), X("urn:a\"b&c<"), X("odd"));
  qbxXmlNodeAppendChild(r, odd);
  out = write(r);
  EXPECT_NE(out.find("xmlns:o=\"urn:a&quot;b&amp;c&lt;\""), std::string::npos) << out;
  path = file("odd.xml", out);
  EXPECT_EQ(nwxtest::run("xmllint --noout '" + path + "' 2>/dev/null; echo $?"), "0\n");
  qbxXmlDocRelease(d);
}

// The declarations the writer adds follow the binding of each prefix in
// scope: redeclared and shadowed prefixes, xmlns="", a default and a prefix
// bound to the same URI, attributes that need a prefix declared, the xml
// prefix. Each document is written, and normalized (the stored declarations
// as libxml2 writes them): the same text both ways.
TEST_F(XmlWriter, DeclarationsFollowTheBindingsInScope) {
  auto built = [](xmlDocPtr d) {
    // p:r holds i, which binds p to another URI; p:deep under i uses the outer p.
    xmlNodePtr r = qbxXmlNewDocElementNS(d, X("p"), X("urn:p"), X("r"));
    qbxXmlDocAppendNode(d, r);
    qbxXmlNodeSetAttributeNS(r, X("q"), X("urn:q"), X("k"), X("1"));
    qbxXmlNodeSetAttributeNS(r, X("xml"), XML_XML_NAMESPACE, X("lang"), X("en"));
    xmlNodePtr i = qbxXmlNewDocElement(d, X("i"));
    qbxXmlNodeAppendChild(r, i);
    qbxXmlDocDeclareNamespace(d, i, X("p"), X("urn:other"));
    qbxXmlDocDeclareNamespace(d, i, nullptr, X("urn:d"));
    xmlNodePtr deep = qbxXmlNewDocElementNS(d, X("p"), X("urn:p"), X("deep"));
    qbxXmlNodeAppendChild(i, deep);
    qbxXmlNodeSetAttributeNS(deep, X("p"), X("urn:p"), X("a"), X("2"));
    qbxXmlNodeSetAttributeNS(deep, X("q"), X("urn:q"), X("b"), X("3"));
    qbxXmlNodeAppendChild(deep, qbxXmlNewDocElement(d, X("plain")));
    qbxXmlNodeAppendChild(i, qbxXmlNewDocElementNS(d, nullptr, X("urn:d"), X("dflt")));
    qbxXmlNodeAppendChild(i, qbxXmlNewDocElementNS(d, nullptr, X("urn:e"), X("other")));
    qbxXmlNodeAppendChild(r, qbxXmlNewDocElementNS(d, X("p"), X("urn:other"), X("after")));
  };
  struct Case {
    const char* name;
    const char* text;  // parsed, or null for the built document
    const char* written;  // also what normalizing stores
  } cases[] = {
      {"redeclared prefix",
       "<a:r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><a:e xmlns:a=\"urn:a2\" a:k=\"2\"><a:f/></a:e><a:g a:k=\"1\"/><e/></a:r>",
       "<a:r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><a:e xmlns:a=\"urn:a2\" a:k=\"2\"><a:f/></a:e><a:g a:k=\"1\"/><e/></a:r>"},
      {"xmlns=''", "<r xmlns=\"urn:d\"><e xmlns=\"\"><f/><g xmlns=\"urn:g\"><h/></g></e><e/></r>",
       "<r xmlns=\"urn:d\"><e xmlns=\"\"><f/><g xmlns=\"urn:g\"><h/></g></e><e/></r>"},
      {"default and prefix on one URI", "<r xmlns=\"urn:x\" xmlns:x=\"urn:x\"><x:e/><e x:k=\"1\"/><y:e xmlns:y=\"urn:x\"/></r>",
       "<r xmlns=\"urn:x\" xmlns:x=\"urn:x\"><x:e/><e x:k=\"1\"/><y:e xmlns:y=\"urn:x\"/></r>"},
      {"xml prefix", "<r xml:lang=\"en\"><e xml:space=\"preserve\" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/></r>",
       "<r xml:lang=\"en\"><e xml:space=\"preserve\"/></r>"},
      {"built", nullptr,
       "<p:r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" q:k=\"1\" xml:lang=\"en\"><i xmlns:p=\"urn:other\">"
       "<p:deep xmlns:p=\"urn:p\" p:a=\"2\" q:b=\"3\"><plain/></p:deep><dflt xmlns=\"urn:d\"/><other xmlns=\"urn:e\"/></i>"
       "<p:after xmlns:p=\"urn:other\"/></p:r>"},
  };
  for (const Case& c : cases) {
    xmlDocPtr d = c.text ? parse(c.text) : qbxXmlNewDoc();
    ASSERT_NE(d, nullptr) << c.name;
    if (!c.text) built(d);
    xmlNodePtr root = qbxXmlDocGetRootElement(d);
    EXPECT_EQ(write(root), c.written) << c.name;
    ASSERT_EQ(qbxXmlWriterNormalize(writer, d), 1) << c.name;
    xmlBufferPtr b = xmlBufferCreate();
    xmlNodeDump(b, d, root, 0, 0);
    EXPECT_EQ(S(xmlBufferContent(b)), c.written) << c.name;
    xmlBufferFree(b);
    qbxXmlDocRelease(d);
  }
}

// 40,000 prefixes declared on the root over 50,000 children whose name and
// attribute use the first one declared: each binding is found by its prefix,
// so the document is written in well under a second, where a walk over the
// declarations in scope for every name makes 4,000,000,000 comparisons.
// Built and written in a child under a CPU bound.
TEST_F(XmlWriter, ManyDeclarationsInScopeAreFoundByPrefix) {
  EXPECT_TRUE(endsWithinCpu(10, [&] {
    xmlDocPtr d = xmlNewDoc(X("1.0"));
    xmlNodePtr r = xmlNewDocNode(d, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(d, r);
    xmlNsPtr last = nullptr;
    for (int i = 0; i < 40000; i++) {  // linked by hand: xmlNewNs on the element compares with each one before
      std::string n = std::to_string(i);
      xmlNsPtr ns = xmlNewNs(nullptr, X(("urn:" + n).c_str()), X(("p" + n).c_str()));
      (last ? last->next : r->nsDef) = ns;
      last = ns;
    }
    for (int i = 0; i < 50000; i++) {
      xmlNodePtr c = xmlNewDocNode(d, r->nsDef, X("c"), nullptr);
      xmlNewNsProp(c, r->nsDef, X("a"), X("1"));
      xmlAddChild(r, c);
    }
    std::string out;
    auto append = [](void* c, const char* b, int n) {
      static_cast<std::string*>(c)->append(b, static_cast<size_t>(n));
      return n;
    };
    if (qbxXmlWriterWriteNodeToStream(writer, r, &out, nullptr, append, nullptr) != 1) return false;
    xmlFreeDoc(d);
    const std::string child = "<p0:c p0:a=\"1\"/>";
    return out.size() > 50000 * child.size() && out.find(" xmlns:p0=\"urn:0\" ") != std::string::npos &&
           out.compare(out.size() - child.size() - 4, child.size() + 4, child + "</r>") == 0 &&
           out.find("xmlns", out.find(child)) == std::string::npos;
  }));
}

TEST_F(XmlWriter, ContentChecksAndErrorCodes) {
  EXPECT_EQ(qbxXmlWriterGetFatalError(writer), nullptr);
  int seen = 0;
  qbxXmlWriterSetErrorHandler(writer, [](void* u, int level, int code, const char*) {
    EXPECT_EQ(level, 3);
    *static_cast<int*>(u) = code;
  }, &seen);
  struct Case {
    const char* name;
    xmlNodePtr (*make)(xmlDocPtr);
    int code;  // 0: written
    const char* text;
  } cases[] = {
      {"comment --", [](xmlDocPtr d) { return qbxXmlNewDocComment(d, X("a--b")); }, 3, "Invalid XML Comment content"},
      {"comment ending -", [](xmlDocPtr d) { return qbxXmlNewDocComment(d, X("a-")); }, 3, nullptr},
      {"comment ok", [](xmlDocPtr d) { return qbxXmlNewDocComment(d, X("a - b")); }, 0, "<!--a - b-->"},
      {"cdata ]]>", [](xmlDocPtr d) { return qbxXmlNewDocCData(d, X("x]]>y")); }, 4, "Invalid XML CDataSection content"},
      {"pi ?>", [](xmlDocPtr d) { return qbxXmlNewDocPI(d, X("t"), X("a?>b")); }, 6,
       "Invalid XML Processing Instruction data content"},
      {"text U+0001", [](xmlDocPtr d) { return qbxXmlNewDocText(d, X("a\x01")); }, 5, "Invalid XML Text content"},
      {"attribute bad UTF-8", [](xmlDocPtr d) {
         xmlNodePtr e = qbxXmlNewDocElement(d, X("e"));
         qbxXmlNodeSetAttribute(e, X("k"), X("\xff"));
         return e; }, 7, "Invalid XML value in attribute"},
      {"attribute escapes", [](xmlDocPtr d) {
         xmlNodePtr e = qbxXmlNewDocElement(d, X("e"));
         qbxXmlNodeSetAttribute(e, X("k"), X("\t\n\"<&'"));
         return e; }, 0, "<e k=\"&#x9;&#xa;&quot;&lt;&amp;&apos;\"/>"},
  };
  for (const auto& c : cases) {
    xmlDocPtr d = qbxXmlNewDoc();
    xmlNodePtr n = c.make(d);
    seen = 0;
    const xmlChar* out = qbxXmlWriterWriteNode(writer, n, nullptr);
    if (c.code) {
      EXPECT_EQ(out, nullptr) << c.name;
      EXPECT_EQ(seen, c.code) << c.name;
      EXPECT_EQ(qbxXmlWriterGetFatalErrorCode(writer), c.code) << c.name;
      if (c.text) {
        EXPECT_STREQ(qbxXmlWriterGetFatalError(writer), c.text) << c.name;
      }
    } else {
      EXPECT_EQ(S(out), c.text) << c.name;
    }
    qbxXmlNodeRelease(n);
    qbxXmlDocRelease(d);
  }
}

TEST_F(XmlWriter, DeclarationAndOptions) {
  xmlDocPtr d = parse("<r><![CDATA[a<b]]><!--c--><e/></r>");
  qbxXmlDocSetVersion(d, nullptr);
  qbxXmlDocSetStandalone(d, 1);
  qbxXmlDocSetEncoding(d, X("ISO-8859-1"));
  EXPECT_EQ(write(reinterpret_cast<xmlNodePtr>(d)),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?><r><![CDATA[a<b]]><!--c--><e/></r>");
  EXPECT_EQ(qbxXmlWriterSetOmitXmlDeclaration(writer, 1), 0);
  EXPECT_EQ(qbxXmlWriterSetNoCDATA(writer, 1), 0);
  EXPECT_EQ(qbxXmlWriterSetKeepComments(writer, 0), 1);
  EXPECT_EQ(write(reinterpret_cast<xmlNodePtr>(d)), "<r>a&lt;b<e/></r>");
  // An attribute alone: name and stored value.
  xmlNodePtr e = qbxXmlDocGetRootElement(d)->last;
  qbxXmlNodeSetAttribute(e, X("k"), X("v"));
  EXPECT_EQ(write(qbxXmlNodeGetAttributeNode(e, X("k"))), "k=\"v\"");
  qbxXmlDocRelease(d);
}

TEST_F(XmlWriter, PrettyPrintGoldens) {
  qbxXmlWriterSetPrettyPrint(writer, 1);
  qbxXmlWriterSetOmitXmlDeclaration(writer, 1);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<a><b><c/></b><d>t</d></a>", "<a>\n  <b>\n    <c/>\n  </b>\n  <d>t</d>\n</a>\n"},
      // Text beside elements: no indentation before b, no line feed after <a>.
      {"<a>x<b/></a>", "<a>x<b/>\n</a>\n"},
      {"<a><!--c--><?p d?><b/></a>", "<a>\n  <!--c-->\n  <?p d?>\n  <b/>\n</a>\n"},
  };
  for (const auto& c : cases) {
    xmlDocPtr d = parse(c.in);
    EXPECT_EQ(write(reinterpret_cast<xmlNodePtr>(d)), c.out) << c.in;
    qbxXmlDocRelease(d);
  }
  qbxXmlWriterSetOmitXmlDeclaration(writer, 0);
  xmlDocPtr d = parse("<!DOCTYPE a [<!ELEMENT a (b, (c | d)*)?><!ELEMENT b (#PCDATA)><!ATTLIST a k (x|y) 'x'>"
                      "<!ENTITY e SYSTEM 'e.txt'><!NOTATION n SYSTEM 'n'>]><a/>");
  ASSERT_NE(d, nullptr);
  std::string out = write(reinterpret_cast<xmlNodePtr>(d));
  EXPECT_NE(out.find("<!ELEMENT a (b , (c | d)*)?>"), std::string::npos) << out;
  EXPECT_NE(out.find("<!ATTLIST a k (x | y) \"x\">"), std::string::npos) << out;
  EXPECT_NE(out.find("<!ENTITY e SYSTEM \"e.txt\">"), std::string::npos) << out;
  EXPECT_NE(out.find("<!NOTATION n SYSTEM \"n\" >"), std::string::npos) << out;
  std::string path = file("dtd.xml", out);
  EXPECT_EQ(nwxtest::run("xmllint --nonet --noout '" + path + "' 2>&1; echo $?"), "0\n") << out;
  qbxXmlDocRelease(d);
}

TEST_F(XmlWriter, Normalize) {
  xmlDocPtr d = parse("<r xmlns:p=\"urn:p\"><!--c-->a<![CDATA[b]]>  <e/></r>");
  xmlNodePtr r = qbxXmlDocGetRootElement(d);
  // Adjacent text is merged, comments go without keep-comments, CDATA becomes text.
  qbxXmlWriterSetKeepComments(writer, 0);
  qbxXmlWriterSetNoCDATA(writer, 1);
  ASSERT_EQ(qbxXmlWriterNormalize(writer, d), 1);
  ASSERT_NE(r->children, nullptr);
  EXPECT_EQ(r->children->type, XML_TEXT_NODE);
  EXPECT_EQ(S(r->children->content), "ab  ");
  EXPECT_EQ(r->children->next->type, XML_ELEMENT_NODE);
  // An element whose namespace nobody declares gets the declaration stored.
  xmlNodePtr e = qbxXmlNewDocElementNS(d, X("q"), X("urn:q"), X("n"));
  qbxXmlNodeAppendChild(r, e);
  ASSERT_EQ(qbxXmlWriterNormalize(writer, d), 1);
  ASSERT_NE(e->nsDef, nullptr);
  EXPECT_EQ(S(e->nsDef->href), "urn:q");
  // A bad comment fails with keep-comments on.
  qbxXmlWriterSetKeepComments(writer, 1);
  qbxXmlNodeAppendChild(r, qbxXmlNewDocComment(d, X("x--y")));
  EXPECT_EQ(qbxXmlWriterNormalize(writer, d), 0);
  EXPECT_EQ(qbxXmlWriterGetFatalErrorCode(writer), 3);
  qbxXmlDocRelease(d);
}

TEST_F(XmlWriter, StreamOutput) {
  xmlDocPtr d = parse("<r>x</r>");
  std::string sink;
  int closed = 0;
  struct Ctx {
    std::string* sink;
    int* closed;
  } ctx{&sink, &closed};
  auto writeFn = [](void* c, const char* b, int n) {
    static_cast<Ctx*>(c)->sink->append(b, static_cast<size_t>(n));
    return n;
  };
  auto closeFn = [](void* c) {
    ++*static_cast<Ctx*>(c)->closed;
    return 0;
  };
  EXPECT_EQ(qbxXmlWriterWriteToStream(writer, d, &ctx, nullptr, writeFn, closeFn), 1);
  EXPECT_EQ(sink, "<?xml version=\"1.0\"?><r>x</r>");
  EXPECT_EQ(closed, 1);
  // A close step that fails gives error 2.
  auto failingClose = [](void*) { return -1; };
  EXPECT_EQ(qbxXmlWriterWriteToStream(writer, d, &ctx, nullptr, writeFn, failingClose), 0);
  EXPECT_EQ(qbxXmlWriterGetFatalErrorCode(writer), 2);
  qbxXmlDocRelease(d);
}

}  // namespace
