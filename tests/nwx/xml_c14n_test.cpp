// Canonicalisation: the three modes byte-equal to xmllint on a corpus, the
// routine's own rules as goldens (escaped namespace URIs, URIs with a scheme
// but no host, relative URIs refused), node sets, and the errors.
#include <libxml/c14n.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <string>
#include <vector>

#include "QbxXmlSecApi.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

// Fixture for comparing two canonicalisers on the same bytes: load gives the tree for the routine
// under test, ours runs that routine into a memory buffer, and xmllint writes the text to a file
// and returns what the command prints.
class XmlC14N : public XmlFixture {
 protected:
  // Parsed as xmllint parses for canonicalisation: entities replaced,
  // default attributes added.
  xmlDocPtr load(const std::string& text) {
    // The length is passed explicitly and the bytes reach the parser as they stand, so carriage
    // returns in a test string are normalised by the parser alone. Text that is not well-formed
    // gives null, which the callers assert against.
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), "c14n.xml", nullptr,
                         XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET);
  }
  // Our canonical form, or "ERROR <code>" on failure.
  std::string ours(xmlDocPtr d, int mode, int comments, QbxXmlC14NVisibleCallback cb = nullptr,
                   void* data = nullptr, const char* prefix = nullptr) {
    // No encoder: the routine refuses a buffer that has one, as the Errors test shows, and the
    // UTF-8 bytes stay in memory to be read back.
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    // The inclusive prefix list is an array ended by a null pointer, so one prefix needs two
    // slots. Without a prefix the call gets a null list instead of an empty one.
    xmlChar* prefixes[] = {const_cast<xmlChar*>(X(prefix)), nullptr};
    // Cleared so that a caller reading xmlGetLastError after this sees only what the run below
    // reported, not a leftover from parsing.
    xmlResetLastError();
    int rc = vxm_xmlC14NExecute(d, cb, data, mode, prefix ? prefixes : nullptr, comments, out);
    // The bytes have to be copied out before the close, which frees the buffer. The copy is made
    // by size and not up to a terminator.
    std::string text(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)), xmlOutputBufferGetSize(out));
    xmlOutputBufferClose(out);
    // A failed run may have written part of its output already. That part is dropped, and every
    // negative result compares as the one word.
    if (rc < 0) return "ERROR";
    return text;
  }
  std::string xmllint(const std::string& text, const char* option) {
    // The counter gives each call a file of its own, so several references made in one test do not
    // overwrite each other.
    std::string path = file("ref-" + std::to_string(++counter) + ".xml", text);
    // Messages on stderr are discarded, so a run that fails without output comes back as an empty
    // string; callers check for that before they compare.
    return nwxtest::run(std::string("xmllint --nonet ") + option + " '" + path + "' 2>/dev/null");
  }
};

TEST_F(XmlC14N, ThreeModesEqualXmllint) {
  // The documents cover nodes outside the root, line ends and character references, DTD defaults
  // and entities, unused and rebound prefixes, xml: attributes and escaping. In the second, the
  // literal CR LF after the doc tag becomes a line feed in the parser, while &#x0d; survives
  // parsing and has to come out as &#xD;.
  const std::vector<std::string> corpus = {
      "<?xml version=\"1.0\"?>\n<?pi-before data?>\n<!--before--><doc><e1   /><e2   ></e2>"
      "<e3   name = \"elem3\"   id=\"elem3\"   /></doc>\n<!-- after --><?pi-after?>",
      "<doc>\r\n<text>First line&#x0d;&#10;Second line</text><value>&#x32;</value>"
      "<compute><![CDATA[value>\"0\" && value<\"10\" ?\"valid\":\"error\"]]></compute>"
      "<norm attr=' &apos;   &#x20;&#13;&#xa;&#9;   &apos; '/><!--c\r\nr--></doc>",
      "<!DOCTYPE doc [<!ATTLIST e9 attr CDATA \"default\"><!ENTITY ent \"expanded &amp; text\">]>"
      "<doc xmlns=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\"><e1 xmlns=\"\"><e2 xmlns=\"\"/></e1>"
      "<e3 xmlns:a=\"http://www.w3.org\" w3c:b=\"2\" a:c=\"3\" b=\"1\"><e9 w3c:x=\"&ent;\"/></e3>"
      "<e4 xmlns=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\"><e5 xmlns=\"\"/></e4></doc>",
      "<a:r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns:unused=\"urn:u\"><a:c b:x=\"1\">"
      "<d xmlns:a=\"urn:other\" a:y=\"2\"/><e xmlns=\"urn:d\"><f xmlns=\"urn:d\"/></e></a:c></a:r>",
      "<r xml:lang=\"en\" xml:space=\"preserve\" xml:base=\"http://x.example/a/\">"
      "<c xml:lang=\"fr\" xml:id=\"i1\" xml:base=\"b/\"> text &lt;&gt;&amp;\"'\u00e9\u4e2d</c></r>",
      "<r xmlns:x=\"http://x.example/ns\"><x:e x:a=\"&lt;&quot;&amp;\" z=\"\"/><?p  a\r\nb?></r>",
  };
  struct Mode {
    int mode;
    const char* option;
  } modes[] = {{QBX_C14N_1_0, "--c14n"}, {QBX_C14N_1_1, "--c14n11"}, {QBX_C14N_EXCLUSIVE_1_0, "--exc-c14n"}};
  for (size_t i = 0; i < corpus.size(); ++i) {
    // One tree serves all three modes while xmllint parses its file anew each time, so a mode that
    // altered the tree could make the next comparison differ.
    xmlDocPtr d = load(corpus[i]);
    ASSERT_NE(d, nullptr) << i;
    for (const Mode& m : modes) {
      std::string ref = xmllint(corpus[i], m.option);
      // Separates a tool problem, such as xmllint being absent or not knowing the option, from a
      // real difference in the canonical form.
      ASSERT_FALSE(ref.empty()) << i << " " << m.option;
      // Comments are switched on here because xmllint keeps them in its canonical output.
      EXPECT_EQ(ours(d, m.mode, 1), ref) << "document " << i << " " << m.option;
    }
    xmlFreeDoc(d);
  }
}

TEST_F(XmlC14N, OwnRulesAndComments) {
  // Modes are plain numbers here: 0 is inclusive 1.0, 1 is exclusive and 2 is 1.1, the numbering
  // libxml2 uses. The prefix field holds a single inclusive prefix or null, and an expected text
  // of ERROR stands for a negative return.
  struct Case {
    const char* name;
    std::string text;
    int mode;
    int comments;
    const char* prefix;
    std::string expected;
  } cases[] = {
      // A namespace URI is written as an attribute value (an "&" escaped);
      // one that is no URI at all (a double quote) fails.
      {"ampersand in URI", "<r xmlns:q='urn:a?b=1&amp;c=2'/>", 0, 0, nullptr,
       "<r xmlns:q=\"urn:a?b=1&amp;c=2\"></r>"},
      {"quote in URI", "<r xmlns:q='urn:a\"b'/>", 0, 0, nullptr, "ERROR"},
      // URIs with a scheme and without a host are not relative references.
      {"mailto and file", "<r xmlns:m=\"mailto:a@b.example\"><e xmlns=\"file:///x\"/></r>", 0, 0, nullptr,
       "<r xmlns:m=\"mailto:a@b.example\"><e xmlns=\"file:///x\"></e></r>"},
      {"relative", "<r xmlns:m=\"just-a-word\"/>", 0, 0, nullptr, "ERROR"},
      {"relative path", "<r><e xmlns=\"../dir/ns\"/></r>", 2, 0, nullptr, "ERROR"},
      {"comments off", "<!--a--><r><!--b-->x</r><!--c-->", 0, 0, nullptr, "<r>x</r>"},
      {"comments on", "<!--a--><r><!--b-->x</r><!--c-->", 0, 1, nullptr, "<!--a-->\n<r><!--b-->x</r>\n<!--c-->"},
      {"exclusive drops unused", "<r xmlns=\"urn:d\" xmlns:u=\"urn:u\"><e/></r>", 1, 0, nullptr,
       "<r xmlns=\"urn:d\"><e></e></r>"},
      {"exclusive #default", "<p:r xmlns=\"urn:d\" xmlns:p=\"urn:p\"/>", 1, 0, "#default",
       "<p:r xmlns=\"urn:d\" xmlns:p=\"urn:p\"></p:r>"},
      {"exclusive without #default", "<p:r xmlns=\"urn:d\" xmlns:p=\"urn:p\"/>", 1, 0, nullptr,
       "<p:r xmlns:p=\"urn:p\"></p:r>"},
  };
  for (const auto& c : cases) {
    xmlDocPtr d = load(c.text);
    // The parse has to succeed even for the cases that expect ERROR: a relative or malformed
    // namespace URI does not stop the parser, so the refusal is the canonicaliser's own.
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(ours(d, c.mode, c.comments, nullptr, nullptr, c.prefix), c.expected) << c.name;
    xmlFreeDoc(d);
  }
  // The relative URI is reported with its code in the canonicalisation domain
  // to the structured handler; the run ends with the internal error.
  struct Seen {
    std::vector<int> codes;
  } seen;
  // The handler is installed before the load, so the parser's own remarks on the namespace URI can
  // arrive as well; the domain test keeps them out of the list. The lambda captures nothing, as a
  // C callback requires, and gets the list through its context pointer.
  xmlSetStructuredErrorFunc(&seen, [](void* ctx, xmlErrorPtr e) {
    if (e->domain == XML_FROM_C14N) static_cast<Seen*>(ctx)->codes.push_back(e->code);
  });
  xmlDocPtr d = load("<r xmlns:m=\"just-a-word\"/>");
  EXPECT_EQ(ours(d, 0, 0), "ERROR");
  // The handler holds the address of a local, so it is removed before that local goes out of
  // scope.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  // One fault gives three reports in order: first the specific code for the relative URI, then two
  // with the general code 1 as the failure passes up through the callers.
  EXPECT_EQ(seen.codes, (std::vector<int>{QBX_C14N_ERR_RELATIVE_NAMESPACE, 1, 1}));
  // Each report replaces the last error, so what remains is the outermost message and not the one
  // that names the relative URI.
  const xmlError* last = xmlGetLastError();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->domain, XML_FROM_C14N);
  EXPECT_STREQ(last->message, "Internal error : processing docs children list\n");
  xmlFreeDoc(d);
}

// Node set of everything but the document element: its xml: attributes are
// inherited by the visible children (1.0 all, 1.1 lang and space with the
// base resolved), and the namespaces in scope are rendered on them.
TEST_F(XmlC14N, NodeSetWithoutDocumentElement) {
  xmlDocPtr d = load("<r xmlns:a=\"urn:a\" xml:lang=\"en\" xml:id=\"r\" xml:base=\"http://h.example/d/\">"
                     "<a:c xml:base=\"s/\">t</a:c></r>");
  ASSERT_NE(d, nullptr);
  xmlNodePtr root = xmlDocGetRootElement(d);
  // A callback without captures, so the root travels through the data pointer. The parent comes as
  // an argument of its own because a namespace node is really an xmlNs record, which has no parent
  // field to follow.
  auto notRoot = [](void* data, xmlNodePtr node, xmlNodePtr parent) -> int {
    xmlNodePtr r = static_cast<xmlNodePtr>(data);
    if (node == r) return 0;
    // Attributes and namespaces of the root are outside the set too.
    return parent == r && (node->type == XML_ATTRIBUTE_NODE || node->type == XML_NAMESPACE_DECL) ? 0 : 1;
  };
  // In 1.0 the child takes over xml:id and xml:lang from the omitted root, but its own xml:base
  // "s/" wins and is written unresolved. The declaration of a, made on the root, has to be
  // repeated here.
  EXPECT_EQ(ours(d, QBX_C14N_1_0, 0, notRoot, root),
            "<a:c xmlns:a=\"urn:a\" xml:base=\"s/\" xml:id=\"r\" xml:lang=\"en\">t</a:c>");
  EXPECT_EQ(ours(d, QBX_C14N_1_1, 0, notRoot, root),
            "<a:c xmlns:a=\"urn:a\" xml:base=\"http://h.example/d/s/\" xml:lang=\"en\">t</a:c>");
  xmlFreeDoc(d);
}

TEST_F(XmlC14N, Errors) {
  xmlDocPtr d = load("<r/>");
  ASSERT_NE(d, nullptr);
  // The codes field lists every report in order, while message is compared with the last one only.
  // The case that is not UTF-8 therefore expects two codes but the text of the second.
  struct Case {
    const char* name;
    int mode;
    bool encoder;
    int charset;
    std::vector<int> codes;
    const char* message;
  } cases[] = {
      {"mode 3", 3, false, XML_CHAR_ENCODING_UTF8, {1}, "Invalid parameter : invalid mode for executing c14n\n"},
      {"encoder", 0, true, XML_CHAR_ENCODING_UTF8, {1951},
       "xmlC14NExecute: output buffer encoder != NULL but C14N requires UTF8 output\n"},
      {"not UTF-8", 0, false, XML_CHAR_ENCODING_8859_1, {1951, 1950},
       "xmlC14NExecute: unable to create C14N context\n"},
  };
  for (const auto& c : cases) {
    struct Seen {
      std::vector<int> codes;
    } seen;
    // No domain filter is needed, as the document was parsed before the handler went in.
    xmlSetStructuredErrorFunc(&seen, [](void* ctx, xmlErrorPtr e) { static_cast<Seen*>(ctx)->codes.push_back(e->code); });
    // Set on every pass because the same document is reused; otherwise the charset of one case
    // would carry over into the next.
    d->charset = c.charset;
    xmlOutputBufferPtr out =
        xmlAllocOutputBuffer(c.encoder ? xmlFindCharEncodingHandler("ISO-8859-1") : nullptr);
    EXPECT_EQ(vxm_xmlC14NExecute(d, nullptr, nullptr, c.mode, nullptr, 0, out), -1) << c.name;
    // The buffer stays with the caller after a failed run too, so it is closed here on every pass.
    xmlOutputBufferClose(out);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    EXPECT_EQ(seen.codes, c.codes) << c.name;
    ASSERT_NE(xmlGetLastError(), nullptr);
    EXPECT_EQ(xmlGetLastError()->domain, XML_FROM_C14N) << c.name;
    EXPECT_STREQ(xmlGetLastError()->message, c.message) << c.name;
  }
  // The last case left the document marked as ISO-8859-1. With that undone, the calls below can
  // fail only for their null arguments.
  d->charset = XML_CHAR_ENCODING_UTF8;
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  EXPECT_EQ(vxm_xmlC14NExecute(nullptr, nullptr, nullptr, 0, nullptr, 0, out), -1);
  EXPECT_STREQ(xmlGetLastError()->message, "Invalid parameter : executing c14n\n");
  EXPECT_EQ(vxm_xmlC14NExecute(d, nullptr, nullptr, 0, nullptr, 0, nullptr), -1);
  xmlOutputBufferClose(out);
  xmlFreeDoc(d);
}

// A document parsed from ISO-8859-1 text holds UTF-8 and canonicalises.
TEST_F(XmlC14N, Latin1SourceIsUtf8Inside) {
  std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r k=\"\xe9\">caf\xe9</r>";
  xmlDocPtr d = load(latin);
  ASSERT_NE(d, nullptr);
  // The single byte E9 becomes the pair C3 A9 in both the attribute and the text, and the XML
  // declaration with its encoding name is not written.
  EXPECT_EQ(ours(d, QBX_C14N_1_0, 0), "<r k=\"\xc3\xa9\">caf\xc3\xa9</r>");
  EXPECT_EQ(ours(d, QBX_C14N_1_0, 1), xmllint(latin, "--c14n"));
  xmlFreeDoc(d);
}

// Node sets: the same visibility callbacks given to libxml2's own routine on
// the same tree give the same bytes (no namespace URI here needs escaping).
TEST_F(XmlC14N, NodeSetsEqualLibxml2) {
  // The prefixes a and b are bound again to other URIs further down, the default namespace is
  // switched off twice, and xml:lang changes at several depths. Hiding an element thus forces
  // declarations and xml: attributes to be worked out anew for its visible descendants.
  const char* text =
      "<r xmlns=\"urn:d\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xml:lang=\"en\" xml:space=\"preserve\" k=\"1\">"
      "<a:c a:k=\"2\" b:k=\"3\" z=\"4\"><hide xmlns=\"\" xml:lang=\"fr\"><d xmlns:b=\"urn:b2\" b:x=\"5\">t1</d>"
      "<!--c1--></hide><e xmlns=\"urn:e\"><f xmlns=\"\">t2</f></e></a:c><hide><b:g k=\"6\">t3<?pi x?></b:g></hide>"
      "<a:h xmlns:a=\"urn:a2\" xml:lang=\"de\"><i>t4</i></a:h></r>";
  xmlDocPtr d = load(text);
  ASSERT_NE(d, nullptr);
  struct Case {
    const char* name;
    QbxXmlC14NVisibleCallback visible;
  } cases[] = {
      {"without the document element",
       [](void* data, xmlNodePtr node, xmlNodePtr) -> int { return node != static_cast<xmlNodePtr>(data); }},
      {"without the hide elements",
       [](void*, xmlNodePtr node, xmlNodePtr parent) -> int {
         // Looks one level up at most: the hide element, its attributes, namespaces and direct
         // comment are out, but the d inside it is an element of another name and stays visible
         // along with its text.
         xmlNodePtr e = node->type == XML_ELEMENT_NODE ? node : parent;
         return !(e && e->type == XML_ELEMENT_NODE && xmlStrEqual(e->name, BAD_CAST "hide"));
       }},
      {"inside the hide elements only",
       [](void*, xmlNodePtr node, xmlNodePtr parent) -> int {
         // Climbs through all ancestors instead, so everything below a hide element is in the set.
         // The walk stops at the document node, which is not an element.
         for (xmlNodePtr e = node->type == XML_ELEMENT_NODE ? node : parent; e && e->type == XML_ELEMENT_NODE;
              e = e->parent)
           if (xmlStrEqual(e->name, BAD_CAST "hide")) return 1;
         return 0;
       }},
      {"without k attributes and b namespaces",
       [](void*, xmlNodePtr node, xmlNodePtr) -> int {
         // The name field is the local name, so a:k and b:k are hidden together with the plain k,
         // while z stays.
         if (node->type == XML_ATTRIBUTE_NODE) return !xmlStrEqual(node->name, BAD_CAST "k");
         // A namespace record arrives cast to a node pointer and has to be cast back before its
         // prefix is read. The default namespace has a null prefix, which compares unequal to b
         // and so stays visible.
         if (node->type == XML_NAMESPACE_DECL) return !xmlStrEqual(reinterpret_cast<xmlNsPtr>(node)->prefix, BAD_CAST "b");
         return 1;
       }},
      {"without texts and comments",
       [](void*, xmlNodePtr node, xmlNodePtr) -> int {
         return node->type != XML_TEXT_NODE && node->type != XML_COMMENT_NODE;
       }},
  };
  xmlNodePtr root = xmlDocGetRootElement(d);
  for (const auto& c : cases) {
    for (int mode = 0; mode < 3; ++mode) {
      for (const char* prefix : {static_cast<const char*>(nullptr), "#default", "b"}) {
        // A prefix list has meaning in exclusive mode only. That makes five runs for each
        // callback: one for each inclusive mode and three for the exclusive one.
        if (prefix && mode != QBX_C14N_EXCLUSIVE_1_0) continue;
        xmlChar* prefixes[] = {const_cast<xmlChar*>(X(prefix)), nullptr};
        xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
        // The reference run has to succeed, or there would be nothing to compare with. Both
        // routines get the root as data, though only the first callback reads it.
        ASSERT_GE(xmlC14NExecute(d, c.visible, root, mode, prefix ? prefixes : nullptr, 1, out), 0) << c.name;
        std::string ref(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)), xmlOutputBufferGetSize(out));
        xmlOutputBufferClose(out);
        EXPECT_EQ(ours(d, mode, 1, c.visible, root, prefix), ref)
            << c.name << ", mode " << mode << ", prefix " << (prefix ? prefix : "none");
      }
    }
  }
  xmlFreeDoc(d);
}

// Exclusive mode: an inclusive prefix unbound in the document is looked up
// from the node that the first child's private link designates; a document
// that handed out user-data cells has no such links.
TEST_F(XmlC14N, InclusivePrefixThroughPrivateLink) {
  xmlDocPtr target = parse("<t xmlns:p=\"urn:p\"><u/></t>");
  xmlDocPtr sig = parse("<s><k/></s>");
  ASSERT_NE(target, nullptr);
  ASSERT_NE(sig, nullptr);
  // The starting point: p is bound nowhere in this document, and listing it is neither an error
  // nor visible in the output.
  EXPECT_EQ(ours(sig, QBX_C14N_EXCLUSIVE_1_0, 0, nullptr, nullptr, "p"), "<s><k></k></s>");
  xmlNodePtr first = sig->children;
  // Points at the u element of the other document. The search for p starts there and finds the
  // declaration on its parent t, so urn:p appears on s.
  first->_private = xmlDocGetRootElement(target)->children;
  EXPECT_EQ(ours(sig, QBX_C14N_EXCLUSIVE_1_0, 0, nullptr, nullptr, "p"), "<s xmlns:p=\"urn:p\"><k></k></s>");
  first->_private = nullptr;
  // With a user-data cell on the first child its private pointer is no link.
  int cell = 7;
  // The cell occupies the same private field as the link did. Taken for a node, it would send the
  // prefix search into unrelated memory.
  ASSERT_NE(qbxXmlNodeSetUserData(first, 1, &cell), nullptr);
  EXPECT_EQ(ours(sig, QBX_C14N_EXCLUSIVE_1_0, 0, nullptr, nullptr, "p"), "<s><k></k></s>");
  qbxXmlDocRelease(sig);
  qbxXmlDocRelease(target);
}

}  // namespace
