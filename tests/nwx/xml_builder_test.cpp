// The parser front: well-formedness verdicts against xmllint, the SAX hooks
// (namespaces, automatic IDs, stops), streams with byte-order marks,
// balanced chunks, and hostile documents (entity amplification, external
// entities and DTDs) refused or left unexpanded in bounded time.
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "QbxXmlAttrScan.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlNode.h"
#include "QbxXmlSchema.h"
#include "QbxXmlStaxWriter.h"
#include "QbxXmlTree.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

class XmlBuilder : public XmlFixture {};

TEST_F(XmlBuilder, WellFormednessEqualsXmllint) {
  const char* texts[] = {
      "<r/>", "<r><a></r>", "<r a='1' a='2'/>", "<r>&undefined;</r>", "<p:r xmlns:p='urn:p'/>", "<r>\x01</r>",
      "<?xml version='1.0'?><r/><r/>", "<r><![CDATA[x]]></r>", "<!DOCTYPE r [<!ENTITY e 'v'>]><r>&e;</r>",
      "<r xmlns:p=''/>", "text", "<r>&#0;</r>", "<r a='<'/>", "<r><!-- a -- b --></r>",
  };
  for (const char* t : texts) {
    std::string path = file("wf.xml", t);
    std::string ref = nwxtest::run("xmllint --nonet --noout '" + path + "' >/dev/null 2>&1; echo $?");
    xmlDocPtr d = parse(t);
    EXPECT_EQ(d != nullptr, ref == "0\n") << t;
    qbxXmlDocRelease(d);
  }
}

TEST_F(XmlBuilder, HooksAndStops) {
  // Unbound prefix: libxml2 builds a tree, the hook stops (NULL); the handler saw the error.
  int errors = 0;
  qbxXmlBuilderSetErrorHandler(builder, [](void* u, int, int, const char*) { ++*static_cast<int*>(u); }, &errors);
  EXPECT_EQ(parse("<p:r/>"), nullptr);
  EXPECT_GT(errors, 0);
  errors = 0;
  EXPECT_EQ(parse("<r><a></r>"), nullptr);  // recoverable for libxml2, refused here
  EXPECT_GT(errors, 0);
  EXPECT_NE(qbxXmlBuilderGetFatalErrorCode(builder), 0);
  EXPECT_NE(qbxXmlBuilderGetFatalError(builder), nullptr);
  qbxXmlBuilderSetErrorHandler(builder, nullptr, nullptr);

  // Element namespaces are records of the document's table; declarations interned.
  xmlDocPtr d = parse("<p:r xmlns:p='urn:p'><p:c/><q:c xmlns:q='urn:q'/></p:r>");
  ASSERT_NE(d, nullptr);
  xmlNodePtr r = qbxXmlDocGetRootElement(d);
  EXPECT_EQ(r->ns, _qbxXmlDocNSTableLookup(d, X("p"), X("urn:p")));
  EXPECT_EQ(r->children->ns, r->ns);
  EXPECT_NE(r->ns, r->nsDef);
  qbxXmlDocRelease(d);

  // Automatic IDs: a duplicate stops the parse only with the option on.
  const char* dup = "<r><a ID='x'/><b id='x'/></r>";
  const char* dupNs = "<r xmlns:p='urn:p'><a p:Id='y'/><b p:id='y'/></r>";
  EXPECT_EQ(qbxXmlBuilderSetAutoIDAttributes(builder, 1), 0);
  EXPECT_EQ(parse(dup), nullptr);
  d = parse("<r><a ID='x'/><b id='z'/></r>");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(S(qbxXmlDocGetElementById(d, X("z"))->name), "b");
  qbxXmlDocRelease(d);
  d = parse(dupNs);  // qualified names need the other bit
  EXPECT_NE(d, nullptr);
  qbxXmlDocRelease(d);
  EXPECT_EQ(qbxXmlBuilderSetAutoIDQualifiedAttributes(builder, 1), 0);
  EXPECT_EQ(parse(dupNs), nullptr);
  EXPECT_EQ(qbxXmlBuilderSetAutoIDAttributes(builder, 0), 1);
  EXPECT_EQ(qbxXmlBuilderSetAutoIDQualifiedAttributes(builder, 0), 1);
  d = parse(dup);
  EXPECT_NE(d, nullptr);
  qbxXmlDocRelease(d);

  // An empty attribute value has no child.
  d = parse("<r a=''/>");
  xmlAttrPtr a = qbxXmlDocGetRootElement(d)->properties;
  EXPECT_EQ(a->children, nullptr);
  qbxXmlDocRelease(d);
}

TEST_F(XmlBuilder, FeatureSetters) {
  EXPECT_EQ(qbxXmlBuilderGetOptions(builder), 0x488809);
  EXPECT_EQ(qbxXmlBuilderSetKeepIgnorableWhitespace(builder, 0), 0);
  EXPECT_EQ(qbxXmlBuilderSetKeepIgnorableWhitespace(builder, 1), 0x100);
  EXPECT_EQ(qbxXmlBuilderSetExpandEntityRef(builder, 1), 0);
  EXPECT_EQ(qbxXmlBuilderSetExpandEntityRef(builder, 0), 2);
  EXPECT_EQ(qbxXmlBuilderSetNoCDATA(builder, 1), 0);
  EXPECT_EQ(qbxXmlBuilderSetNoCDATA(builder, 0), 0x4000);
  EXPECT_EQ(qbxXmlBuilderGetOptions(builder), 0x488809);
  // Comments dropped, CDATA merged into text.
  EXPECT_EQ(qbxXmlBuilderSetKeepComments(builder, 0), 1);
  EXPECT_EQ(qbxXmlBuilderSetMergeCDataSection(builder, 1), 0);
  xmlDocPtr d = parse("<r><!--c--><![CDATA[a]]></r>");
  xmlNodePtr r = qbxXmlDocGetRootElement(d);
  ASSERT_NE(r->children, nullptr);
  EXPECT_EQ(r->children->type, XML_TEXT_NODE);
  EXPECT_EQ(r->children->next, nullptr);
  qbxXmlDocRelease(d);
  // Each document has its own dictionary.
  xmlDocPtr one = parse("<r/>");
  xmlDocPtr two = parse("<r/>");
  EXPECT_NE(one->dict, two->dict);
  qbxXmlDocRelease(one);
  EXPECT_EQ(S(qbxXmlDocGetRootElement(two)->name), "r");
  qbxXmlDocRelease(two);
}

struct Chunks {
  std::vector<std::string> parts;
  size_t next = 0;
  int closed = 0;
};

int chunkRead(void* u, char* buffer, int length) {
  auto* c = static_cast<Chunks*>(u);
  if (c->next >= c->parts.size()) return 0;
  const std::string& p = c->parts[c->next++];
  int n = std::min(length, static_cast<int>(p.size()));
  std::memcpy(buffer, p.data(), static_cast<size_t>(n));
  return n;
}
int chunkClose(void* u) {
  static_cast<Chunks*>(u)->closed++;
  return 0;
}

TEST_F(XmlBuilder, StreamsWithByteOrderMarks) {
  struct Case {
    std::vector<std::string> parts;
    const char* encoding;
  } cases[] = {
      {{"\xEF\xBB\xBF<r>\xC3\xA9</r>"}, "UTF-8"},
      {{"\xEF\xBB\xBF", "<r>\xC3\xA9</r>"}, "UTF-8"},  // the mark alone in the first read
      {{"<r>\xC3\xA9", "</r>"}, "UTF-8"},
      {{"<r>\xE9</r>"}, "ISO-8859-1"},
  };
  for (int round = 0; round < 2; round++) {  // the same builder again
    for (const auto& c : cases) {
      Chunks in{c.parts};
      xmlDocPtr d = qbxXmlBuilderParseFromStream(builder, &in, c.encoding, chunkRead, chunkClose);
      ASSERT_NE(d, nullptr) << c.parts[0];
      EXPECT_EQ(S(qbxXmlNodeGetFirstChild(qbxXmlDocGetRootElement(d))->content), "\xC3\xA9");
      EXPECT_EQ(in.closed, 1);
      qbxXmlDocRelease(d);
    }
  }
}

TEST_F(XmlBuilder, BalancedChunks) {
  xmlDocPtr d = parse("<r xmlns:p='urn:p'/>");
  xmlNodePtr one = qbxXmlBuilderParseNode(builder, d, "<a>t</a>");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->type, XML_ELEMENT_NODE);
  EXPECT_EQ(one->parent, nullptr);
  EXPECT_EQ(one->doc, d);
  xmlNodePtr two = qbxXmlBuilderParseNode(builder, d, "<a/><q:b xmlns:q='urn:q'/>");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->type, XML_DOCUMENT_FRAG_NODE);
  ASSERT_EQ(qbxXmlNodeGetChildCount(two), 2);
  EXPECT_EQ(two->last->ns, _qbxXmlDocNSTableLookup(d, X("q"), X("urn:q")));
  EXPECT_EQ(qbxXmlBuilderParseNode(builder, d, "<a><b></a>"), nullptr);
  EXPECT_EQ(qbxXmlBuilderParseNode(builder, d, "<z:a/>"), nullptr);
  xmlNodePtr r = qbxXmlDocGetRootElement(d);
  qbxXmlNodeAppendChild(r, one);
  qbxXmlNodeAppendChild(r, two);
  qbxXmlWriterSetOmitXmlDeclaration(writer, 1);
  EXPECT_EQ(write(r), "<r xmlns:p=\"urn:p\"><a>t</a><a/><q:b xmlns:q=\"urn:q\"/></r>");
  qbxXmlNodeRelease(two);
  qbxXmlDocRelease(d);
}

TEST_F(XmlBuilder, HostileDocuments) {
  std::string secret = file("secret.txt", "TOPSECRET");
  std::string dtd = file("ext.dtd", "<!ENTITY leak SYSTEM 'file://" + secret + "'><!ATTLIST r k CDATA 'DTDREAD'>");
  std::string laughs = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY a0 'laugh'>";
  for (int i = 1; i <= 10; i++)
    laughs += "<!ENTITY a" + std::to_string(i) + " '" + [&] {
      std::string s;
      for (int k = 0; k < 10; k++) s += "&a" + std::to_string(i - 1) + ";";
      return s;
    }() + "'>";
  laughs += "]><r>&a10;</r>";
  const std::string hostile[] = {
      laughs,
      "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + secret + "'>]><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><r>&x;</r>",
      "<!DOCTYPE r SYSTEM '" + dtd + "'><r>&leak;</r>",
      "<!DOCTYPE r SYSTEM '" + dtd + "'><r/>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + dtd + "'>%p;]><r>&leak;</r>",
  };
  for (int expand = 0; expand < 2; expand++) {
    qbxXmlBuilderSetExpandEntityRef(builder, expand);
    for (const auto& t : hostile) {
      xmlDocPtr d = parse(t);
      if (d) {
        qbxXmlWriterSetOmitXmlDeclaration(writer, 1);
        std::string out = write(reinterpret_cast<xmlNodePtr>(d));
        EXPECT_EQ(out.find("TOPSECRET"), std::string::npos) << t;
        EXPECT_EQ(out.find("root:"), std::string::npos) << t;
        EXPECT_EQ(out.find("DTDREAD"), std::string::npos) << t;
        EXPECT_LT(out.size(), 100000u) << t.substr(0, 60);
        qbxXmlDocRelease(d);
      }
    }
  }
  // The file itself is read when the program names it.
  std::string ok = file("ok.xml", "<r>fine</r>");
  xmlDocPtr d = qbxXmlBuilderParseFromFile(builder, ok.c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  qbxXmlDocRelease(d);
}

// Namespaces of documents declaring many: one new default namespace per
// element, prefixes redeclared below and undeclared with xmlns='', each
// element's namespace the table record of what is in scope, one record per
// (prefix, URI) pair however often it is declared, each prefixed attribute
// the declaration in scope (the element's own, an ancestor's, the xml
// namespace; an unbound prefix stays in the name), and lookups through the
// document's table after it grew (an absent prefix and an empty one differ).
TEST_F(XmlBuilder, NamespacesOfManyDeclarationsResolveInScope) {
  constexpr int kElements = 300;
  std::string text = "<root xmlns:p='urn:p'>";
  for (int i = 0; i < kElements; i++)
    text += "<e xmlns='urn:d" + std::to_string(i) + "'><p:c xmlns:p='urn:q" + std::to_string(i % 3) +
            "' p:a='1'><p:g p:a='2' a='3'/></p:c><f p:a='4' xml:lang='en'/><p:h/></e>";
  text += "<p:last/><plain xmlns=''><p:in/></plain></root>";
  xmlDocPtr d = parse(text);
  ASSERT_NE(d, nullptr);
  xmlNodePtr root = xmlDocGetRootElement(d);
  xmlNsPtr q[3] = {};
  int i = 0;
  for (xmlNodePtr e = root->children; e && i < kElements; e = e->next, i++) {
    SCOPED_TRACE(i);
    std::string d_i = "urn:d" + std::to_string(i), q_i = "urn:q" + std::to_string(i % 3);
    ASSERT_NE(e->ns, nullptr);
    EXPECT_EQ(S(e->ns->href), d_i);
    EXPECT_EQ(e->ns->prefix, nullptr);
    EXPECT_EQ(e->ns, _qbxXmlDocNSTableLookup(d, nullptr, X(d_i.c_str())));
    xmlNodePtr c = e->children, f = c->next, h = f->next;
    EXPECT_EQ(S(c->ns->href), q_i);
    EXPECT_EQ(c->children->ns, c->ns);  // p:g under the redeclaration
    if (!q[i % 3]) q[i % 3] = c->ns;
    EXPECT_EQ(c->ns, q[i % 3]);  // one record per pair
    EXPECT_EQ(f->ns, e->ns);
    EXPECT_EQ(S(h->ns->href), "urn:p");  // the redeclaration ended with p:c
    EXPECT_EQ(c->properties->ns, c->nsDef);
    EXPECT_EQ(c->children->properties->ns, c->nsDef);
    EXPECT_EQ(c->children->properties->next->ns, nullptr);
    EXPECT_EQ(f->properties->ns, root->nsDef);
    ASSERT_NE(f->properties->next->ns, nullptr);
    EXPECT_EQ(S(f->properties->next->ns->href), S(XML_XML_NAMESPACE));
  }
  xmlNodePtr last = xmlLastElementChild(root), in = last->children;
  EXPECT_EQ(last->ns, nullptr);
  EXPECT_EQ(S(in->ns->href), "urn:p");
  EXPECT_EQ(S(xmlPreviousElementSibling(last)->ns->href), "urn:p");
  auto* p = static_cast<QbxXmlDocPrivate*>(d->_private);
  EXPECT_EQ(p->nsCount, 1 + kElements + 3);
  xmlNsPtr empty = _qbxXmlDocNSTableLookup(d, X(""), X("urn:d7"));
  EXPECT_NE(empty, _qbxXmlDocNSTableLookup(d, nullptr, X("urn:d7")));
  EXPECT_EQ(empty, _qbxXmlDocNSTableLookup(d, X(""), X("urn:d7")));
  EXPECT_EQ(_qbxXmlDocNSTableLookup(d, X("p"), X("urn:q1")), q[1]);
  EXPECT_EQ(p->nsCount, 1 + kElements + 3 + 1);
  int listed = 0;
  for (xmlNsPtr n = p->nsTable; n; n = n->next) listed++;
  EXPECT_EQ(listed, p->nsCount);
  qbxXmlDocRelease(d);

  // An unbound attribute prefix keeps its name; in a document with a DTD a
  // qualified attribute it declares an ID is one.
  d = parse("<r u:a='1'/>");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(S(xmlDocGetRootElement(d)->properties->name), "u:a");
  EXPECT_EQ(xmlDocGetRootElement(d)->properties->ns, nullptr);
  qbxXmlDocRelease(d);
  d = parse("<!DOCTYPE r [<!ATTLIST r p:k ID #IMPLIED>]><r xmlns:p='urn:p' p:k='x'/>");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(qbxXmlDocGetElementById(d, X("x")), xmlDocGetRootElement(d));
  EXPECT_EQ(xmlDocGetRootElement(d)->properties->ns, xmlDocGetRootElement(d)->nsDef);
  qbxXmlDocRelease(d);
}

// Namespace declarations count with attributes against the attribute bound,
// as the parser decoded them (a document in UTF-16, which no byte scan of
// UTF-8 reads).
TEST_F(XmlBuilder, NamespaceDeclarationsCountAsAttributes) {
  qbxXmlAttrScanSetLimit(3);
  struct Case {
    const char* element;
    bool loads;
  } cases[] = {{"<r xmlns='urn:a' xmlns:p='urn:p' a='1'/>", true},
               {"<r xmlns='urn:a' xmlns:p='urn:p' xmlns:q='urn:q' a='1'/>", false},
               {"<r xmlns:a='urn:a' xmlns:b='urn:b' xmlns:c='urn:c' xmlns:d='urn:d'/>", false}};
  for (const Case& c : cases) {
    std::string utf16 = "\xFF\xFE";
    for (const char* ch = c.element; *ch; ch++) utf16 += std::string(1, *ch) + '\0';
    size_t at = 0;
    struct Source {
      const std::string* text;
      size_t* at;
    } source{&utf16, &at};
    xmlDocPtr d = qbxXmlBuilderParseFromStream(
        builder, &source, nullptr,
        [](void* u, char* buffer, int length) {
          auto* s = static_cast<Source*>(u);
          int n = static_cast<int>(std::min(static_cast<size_t>(length), s->text->size() - *s->at));
          std::memcpy(buffer, s->text->data() + *s->at, static_cast<size_t>(n));
          *s->at += static_cast<size_t>(n);
          return n;
        },
        nullptr);
    EXPECT_EQ(d != nullptr, c.loads) << c.element;
    if (!c.loads) {
      ASSERT_NE(qbxXmlBuilderGetFatalError(builder), nullptr);
      EXPECT_NE(std::string(qbxXmlBuilderGetFatalError(builder)).find("more than 3 attributes"), std::string::npos);
    }
    if (d) qbxXmlDocRelease(d);
  }
  qbxXmlAttrScanSetLimit(0);
}

// Parameter entities nested in a few hundred bytes stop at the bound of
// entity references (with and without libxml2's own limits lifted), in a
// child whose CPU time is bounded, since the parse would otherwise never
// end; a document type whose parameter entities stay small still loads, and
// the next parse of the builder succeeds.
TEST_F(XmlBuilder, NestedParameterEntitiesStopAtTheBound) {
  ASSERT_EQ(nestedParameterEntities().size(), 428u);
  struct Case {
    int levels;
    bool declare;
    int huge;
  } cases[] = {{4, false, 0}, {4, true, 0}, {5, false, 0}, {9, false, 1}, {9, true, 1}};
  for (const Case& c : cases) {
    std::string text = nestedParameterEntities(c.levels, c.declare);
    SCOPED_TRACE(text.substr(0, 20) + " levels " + std::to_string(c.levels) + (c.declare ? " in a value" : ""));
    EXPECT_TRUE(endsWithinCpu(60, [&] {
      qbxXmlBuilderSetAllowHuge(builder, c.huge);
      xmlDocPtr d = parse(text);
      if (d) qbxXmlDocRelease(d);
      const char* error = qbxXmlBuilderGetFatalError(builder);
      // In an entity value of the internal subset libxml2 refuses the reference itself.
      bool refused = !d && (c.declare || (qbxXmlBuilderGetFatalErrorCode(builder) == XML_ERR_ENTITY_LOOP && error &&
                                          std::string(error).find("amplify") != std::string::npos));
      xmlDocPtr next = parse("<r/>");
      if (next) qbxXmlDocRelease(next);
      return refused && next;
    }));
  }
  const char* ordinary =
      "<!DOCTYPE r [<!ENTITY % decl \"<!ENTITY e 'v'>\"> %decl;"
      "<!ENTITY % att \"<!ATTLIST r a CDATA 'd'>\"> %att; <!ENTITY % inner \"<!ENTITY g 'w'>\">"
      "<!ENTITY % outer \"&#37;inner;\"> %outer;]><r>&e;&g;</r>";
  qbxXmlBuilderSetExpandEntityRef(builder, 1);
  xmlDocPtr d = parse(ordinary);
  ASSERT_NE(d, nullptr);
  xmlNodePtr r = xmlDocGetRootElement(d);
  xmlChar* content = xmlNodeGetContent(r);
  EXPECT_EQ(S(content), "vw");
  xmlFree(content);
  EXPECT_EQ(S(qbxXmlNodeGetAttribute(r, X("a"))), "d");
  qbxXmlDocRelease(d);

  // A document type node made from an internal subset is parsed under the same bound.
  std::string subset = nestedParameterEntities();
  subset = subset.substr(subset.find('[') + 1, subset.rfind(']') - subset.find('[') - 1);
  xmlDocPtr doc = qbxXmlNewDoc();
  EXPECT_TRUE(endsWithinCpu(60, [&] {
    return qbxXmlNewDocDocumentType(doc, X("r"), nullptr, nullptr, X(subset.c_str())) == nullptr;
  }));
  xmlNodePtr dtd = qbxXmlNewDocDocumentType(doc, X("r"), nullptr, nullptr,
                                            X("<!ENTITY % d \"<!ENTITY e 'v'>\"><!ENTITY % n \"&#37;d;\"> %n;"));
  ASSERT_NE(dtd, nullptr);
  ASSERT_EQ(qbxXmlDocAppendNode(doc, dtd), dtd);
  EXPECT_NE(qbxXmlNodeGetEntity(dtd, X("e")), nullptr);
  qbxXmlDocRelease(doc);
}

// Parameter entities nested five deep around a literal holding markup
// (the 3,260-byte subset, its neighbours, unclosed literals) are refused on
// every road that reads a document type under the bound: the tree builder
// (with and without libxml2's limits), a plain guarded read (the fuzz
// targets'), the StAX writer's DTD, a schema file and a document type made
// by the program. The bound fires with entity inputs open: the parse is
// ended without libxml2 reading the inputs a stop would free (each road runs
// in a child, so a crash fails the case; the sanitizer build sees the reads).
TEST_F(XmlBuilder, NestedMarkupEntitiesAreRefusedOnEveryRoad) {
  ASSERT_EQ(nestedMarkupEntities(3260).size(), 3260u + std::strlen("<!DOCTYPE r []><r/>"));
  static const std::string kAmplified = "Entity references in the document type amplify the document past the bound";
  // libxml2 meets a fault deep inside the entities (a declaration it cannot
  // finish, an unclosed literal) or the bound on references refuses them:
  // either way the parse stops there, and where the library names a refusal
  // it is the amplification, with its own text.
  struct Case {
    size_t subset;
    const char* markup;
  } cases[] = {{3260, "<!ELEMENT e ANY>"},        {3259, "<!ELEMENT e ANY>"},
               {3261, "<!ELEMENT e ANY>"},        {3260, "<!ENTITY x 'y'>"},
               {3260, "<!ATTLIST r a CDATA 'x'>"}, {3260, "<!-- c -->"},
               {0, "<!ELEMENT e ANY>"},           {3260, "<!ATTLIST r a CDATA 'x"},
               {3260, "<!ENTITY x 'y"}};
  for (const Case& c : cases) {
    std::string text = nestedMarkupEntities(c.subset, c.markup);
    std::string subset = text.substr(text.find('[') + 1, text.rfind(']') - text.find('[') - 1);
    std::string path = file("nested.xsd", text);
    SCOPED_TRACE(std::to_string(c.subset) + " " + c.markup);
    auto refusedRight = [] {
      const char* why = nullptr;
      int code = _qbxXmlLibTakeParseRefusal(&why);
      return code == 0 || (code == XML_ERR_ENTITY_LOOP && why && kAmplified == why);
    };
    for (int huge : {0, 1}) {
      EXPECT_TRUE(endsWithinCpu(30, [&] {
        qbxXmlBuilderSetAllowHuge(builder, huge);
        xmlDocPtr d = parse(text);
        if (d) qbxXmlDocRelease(d);
        const char* fatal = qbxXmlBuilderGetFatalError(builder);
        bool told = fatal && (qbxXmlBuilderGetFatalErrorCode(builder) != XML_ERR_ENTITY_LOOP || kAmplified == fatal);
        xmlDocPtr next = parse("<r/>");
        if (next) qbxXmlDocRelease(next);
        return !d && told && next;
      })) << "builder, huge " << huge;
    }
    EXPECT_TRUE(endsWithinCpu(30, [&] {
      _qbxXmlLibTakeParseRefusal(nullptr);
      xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
      _qbxXmlLibGuardEntities(ctxt->sax);
      xmlDocPtr d = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOENT);
      xmlFreeParserCtxt(ctxt);
      if (d) xmlFreeDoc(d);
      return d == nullptr && refusedRight();
    })) << "guarded read";
    EXPECT_TRUE(endsWithinCpu(30, [&] {
      _qbxXmlLibTakeParseRefusal(nullptr);
      QbxXmlStaxWriter* sw = qbxXmlStaxWriterCreate(0);
      xmlDocPtr doc = qbxXmlNewDoc();
      bool refused = qbxXmlStaxWriterToDocument(sw, doc) == 1 && qbxXmlStaxWriterStartDocument(sw, "UTF-8", nullptr, -1) &&
                     qbxXmlStaxWriterDTD(sw, X(text.substr(10, text.rfind('>') - 10).c_str())) == 0 &&
                     qbxXmlStaxWriterGetErrorCode(sw) == 27;
      qbxXmlStaxWriterRelease(&sw);
      qbxXmlDocRelease(doc);
      return refused && refusedRight();
    })) << "StAX writer";
    EXPECT_TRUE(endsWithinCpu(30, [&] {
      _qbxXmlLibTakeParseRefusal(nullptr);
      QbxXmlSchema* s = qbxXmlSchemaCreate();
      int loaded = qbxXmlSchemaLoadSchema(s, X("urn:m"), path.c_str());
      qbxXmlSchemaRelease(&s);
      return loaded == 0 && refusedRight();
    })) << "schema";
    EXPECT_TRUE(endsWithinCpu(30, [&] {
      _qbxXmlLibTakeParseRefusal(nullptr);
      xmlDocPtr doc = qbxXmlNewDoc();
      xmlNodePtr dtd = qbxXmlNewDocDocumentType(doc, X("r"), nullptr, nullptr, X(subset.c_str()));
      if (dtd) qbxXmlNodeRelease(dtd);
      qbxXmlDocRelease(doc);
      return dtd == nullptr && refusedRight();
    })) << "document type";
  }
}

// A builder refusing document types stops at the DOCTYPE, before its
// internal subset: no entity of it is declared, the fatal error says why,
// and a document without one parses after it.
TEST_F(XmlBuilder, RefusedDocumentTypeStopsBeforeItsSubset) {
  std::vector<std::string> errors;
  qbxXmlBuilderSetErrorHandler(
      builder, [](void* u, int, int, const char* m) { static_cast<std::vector<std::string>*>(u)->push_back(m); },
      &errors);
  EXPECT_EQ(qbxXmlBuilderSetRefuseDoctype(builder, 1), 0);
  for (const std::string& text : {nestedParameterEntities(9), std::string("<!DOCTYPE r><r/>"),
                                  std::string("<?xml version='1.0'?><!-- c --><!DOCTYPE r SYSTEM 'x.dtd'><r/>")}) {
    errors.clear();
    EXPECT_TRUE(endsWithinCpu(60, [&] { return parse(text) == nullptr; })) << text;
    EXPECT_EQ(parse(text), nullptr);
    EXPECT_EQ(qbxXmlBuilderGetFatalErrorCode(builder), QBX_XML_STOP_DOCTYPE);
    EXPECT_STREQ(qbxXmlBuilderGetFatalError(builder), "DOCTYPE is not allowed");
    ASSERT_EQ(errors.size(), 1u) << text;
    EXPECT_EQ(errors[0], "DOCTYPE is not allowed");
  }
  xmlDocPtr d = parse("<r/>");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(qbxXmlBuilderGetFatalErrorCode(builder), 0);
  qbxXmlDocRelease(d);
  EXPECT_EQ(qbxXmlBuilderSetRefuseDoctype(builder, 0), 1);
  d = parse("<!DOCTYPE r><r/>");
  ASSERT_NE(d, nullptr);
  qbxXmlDocRelease(d);
}

// Refusals nest deeper than the states the library keeps at hand: at every
// level only the document allowed at that level is opened (once), and each
// restore gives back the level before it, down to libxml2's own loader.
TEST_F(XmlBuilder, NestedRefusalsRestoreEachLevel) {
  std::string main = file("main.xml", "<r/>");
  std::string other = file("other.xml", "<r/>");
  xmlExternalEntityLoader original = xmlGetExternalEntityLoader();
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  ASSERT_NE(ctxt, nullptr);
  auto opens = [&](const std::string& url) {
    xmlParserInputPtr in = xmlGetExternalEntityLoader()(url.c_str(), nullptr, ctxt);
    if (in) xmlFreeInputStream(in);
    return in != nullptr;
  };
  constexpr int kLevels = 12;
  void* saved[kLevels];
  std::string names[kLevels];
  for (int i = 0; i < kLevels; i++) {
    // Odd levels allow the main document, through a copy of the name owned by the level.
    names[i] = i % 2 ? main : "";
    saved[i] = _qbxXmlLibRefuseExternalEntities(i % 2 ? names[i].c_str() : nullptr);
    EXPECT_NE(xmlGetExternalEntityLoader(), original);
  }
  for (int i = kLevels - 1; i >= 0; i--) {
    SCOPED_TRACE("level " + std::to_string(i));
    EXPECT_FALSE(opens(other));
    EXPECT_EQ(opens(main), i % 2 == 1);
    EXPECT_FALSE(opens(main)) << "opened twice";
    _qbxXmlLibRestoreExternalEntities(saved[i]);
  }
  EXPECT_EQ(xmlGetExternalEntityLoader(), original);
  EXPECT_TRUE(opens(other));
  xmlFreeParserCtxt(ctxt);
}

TEST_F(XmlBuilder, HtmlAndBackToXml) {
  ASSERT_EQ(qbxXmlBuildHtmlParser(builder), 1);
  EXPECT_EQ(qbxXmlGetHtmlCompliance(builder), 1);
  EXPECT_EQ(qbxXmlBuilderGetOptions(builder), 0x825);
  xmlDocPtr d = parse("<html><body><p>x</p></body></html>");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, XML_DOCUMENT_NODE);
  qbxXmlDocRelease(d);
  ASSERT_EQ(qbxXmlBuildXmlParser(builder), 1);
  EXPECT_EQ(qbxXmlGetHtmlCompliance(builder), 0);
  d = parse("<p:r xmlns:p='urn:p'/>");
  ASSERT_NE(d, nullptr);
  EXPECT_NE(qbxXmlDocGetRootElement(d)->ns, nullptr);
  qbxXmlDocRelease(d);
}

}  // namespace
