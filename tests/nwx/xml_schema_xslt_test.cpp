// XML Schema validation and regular expressions against xmllint --schema,
// and the XSLT transformer against xsltproc, compared after c14n.
#include <sys/stat.h>

#include <string>

#include "QbxXml.h"
#include "QbxXmlSchema.h"
#include "QbxXslt.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

class XmlSchema : public XmlFixture {};

// The import names a file that is not created, so the schema depends on the redirection done in
// the test. An order needs a code of two capitals, a hyphen and four digits, followed by t:qty.
const char* const kMain =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:m' xmlns:m='urn:m'"
    " xmlns:t='urn:t' elementFormDefault='qualified'>"
    "<xs:import namespace='urn:t' schemaLocation='missing.xsd'/>"
    "<xs:element name='order'><xs:complexType><xs:sequence>"
    "<xs:element name='code'><xs:simpleType><xs:restriction base='xs:string'>"
    "<xs:pattern value='[A-Z]{2}-\\d{4}'/></xs:restriction></xs:simpleType></xs:element>"
    "<xs:element ref='t:qty'/>"
    "</xs:sequence></xs:complexType></xs:element></xs:schema>";

// positiveInteger starts at 1, which makes a quantity of 0 an invalid instance.
const char* const kTypes =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t'>"
    "<xs:element name='qty' type='xs:positiveInteger'/></xs:schema>";

TEST_F(XmlSchema, VerdictsEqualXmllint) {
  std::string main = file("main.xsd", kMain);
  // Written beside main.xsd, with a space in its name so that the redirection has something to
  // encode.
  file("types dir.xsd", kTypes);
  QbxXmlSchema* s = qbxXmlSchemaCreate();
  int messages = 0;
  // The handler only counts, through a pointer to a local variable that must outlive the schema
  // object.
  qbxXmlSchemaSetErrorHandler(s, [](void* u, int, int, const char*) { ++*static_cast<int*>(u); }, &messages);
  ASSERT_EQ(qbxXmlSchemaLoadSchema(s, X("urn:m"), main.c_str()), 1);
  EXPECT_EQ(qbxXmlSchemaLoadSchema(s, X("urn:m"), main.c_str()), 0);  // loaded once
  EXPECT_EQ(qbxXmlSchemaHasSchema(s), 1);
  // Redirect the import: the existing import is changed, the space encoded.
  ASSERT_EQ(qbxXmlSchemaAddExternalSchema(s, X("urn:t"), "types dir.xsd"), 1);
  // The redirection is made in the schema's own tree, so the test can inspect it there and save it
  // for xmllint.
  xmlNodePtr root = xmlDocGetRootElement(s->schemaDocument);
  // A count of 1 shows that the existing import was changed; a second one for urn:t would give 2.
  int imports = 0;
  for (xmlNodePtr c = root->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X("import"))) imports++;
  EXPECT_EQ(imports, 1);
  // The schema text has no white space between elements, so the first child is the import.
  xmlChar* loc = xmlGetProp(root->children, X("schemaLocation"));
  EXPECT_EQ(S(loc), "types%20dir.xsd");
  xmlFree(loc);
  // Compiled only after the redirection, since the location given at first does not exist.
  ASSERT_EQ(qbxXmlSchemaPreCompile(s), 1);
  // xmllint sees the same redirected schema.
  xmlSaveFile((dir + "/redirected.xsd").c_str(), s->schemaDocument);

  // Only the first and the last are valid. The others break one rule each: lower-case letters, a
  // fifth digit, a quantity of 0, no quantity at all. The last uses other prefixes for the same
  // names, which must make no difference.
  const char* instances[] = {
      "<order xmlns='urn:m' xmlns:t='urn:t'><code>AB-1234</code><t:qty>3</t:qty></order>",
      "<order xmlns='urn:m' xmlns:t='urn:t'><code>ab-1234</code><t:qty>3</t:qty></order>",
      "<order xmlns='urn:m' xmlns:t='urn:t'><code>AB-12345</code><t:qty>3</t:qty></order>",
      "<order xmlns='urn:m' xmlns:t='urn:t'><code>AB-1234</code><t:qty>0</t:qty></order>",
      "<order xmlns='urn:m'><code>AB-1234</code></order>",
      "<m:order xmlns:m='urn:m'><m:code>XY-0000</m:code><qty xmlns='urn:t'>12</qty></m:order>",
  };
  for (const char* text : instances) {
    xmlDocPtr d = parse(text);
    ASSERT_NE(d, nullptr) << text;
    // The same file is overwritten in each round.
    std::string path = file("i.xml", text);
    // Only the exit status is printed, and 0 means valid. The messages are discarded.
    std::string ref = nwxtest::run("xmllint --nonet --noout --schema '" + dir + "/redirected.xsd' '" + path +
                                   "' >/dev/null 2>&1; echo $?");
    messages = 0;
    int ours = qbxXmlSchemaValidateDoc(s, d);
    EXPECT_EQ(ours, ref == "0\n" ? 1 : 0) << text;
    // Messages must come exactly when the document is invalid, which is why the counter is set to
    // 0 before each validation.
    EXPECT_EQ(messages > 0, ours == 0) << text;
    // Checking the root element alone must give the same verdict. It runs after the message check
    // because it can report errors again.
    EXPECT_EQ(qbxXmlSchemaValidateOneElement(s, qbxXmlDocGetRootElement(d)), ours) << text;
    qbxXmlDocRelease(d);
  }
  // An absolute URL is stored unchanged; a new namespace gets a new import first.
  ASSERT_EQ(qbxXmlSchemaAddExternalSchema(s, X("urn:x"), "http://example.invalid/a b.xsd"), 1);
  // The first child is now the import for urn:x, placed ahead of the one for urn:t.
  loc = xmlGetProp(root->children, X("schemaLocation"));
  EXPECT_EQ(S(loc), "http://example.invalid/a b.xsd");
  xmlFree(loc);
  // The network is not reached while compiling: the import is simply not found.
  messages = 0;
  // The result is not checked: this step only has to come back without reaching for the address.
  qbxXmlSchemaPreCompile(s);
  qbxXmlSchemaRelease(&s);
  EXPECT_EQ(s, nullptr);
}

// A schema file whose document type nests parameter entities is refused in
// a child whose CPU time is bounded.
TEST_F(XmlSchema, NestedParameterEntitiesAreRefused) {
  std::string path = file("nested.xsd", nestedParameterEntities());
  // The work runs in a child process, so the verdict has to come back as the return value: true
  // means that the load was refused.
  EXPECT_TRUE(endsWithinCpu(60, [&] {
    QbxXmlSchema* s = qbxXmlSchemaCreate();
    int loaded = qbxXmlSchemaLoadSchema(s, X("urn:m"), path.c_str());
    qbxXmlSchemaRelease(&s);
    return loaded == 0;
  }));
}

TEST_F(XmlSchema, RegexTableFollowsXsdPatterns) {
  // The table is checked twice, against QbxXmlRegEx and against xmllint, so a wrong expectation
  // shows up as well. Patterns and texts are pasted into XML: a new row with an ampersand, a
  // less-than sign or, in a pattern, a single quote would need escaping first.
  struct Case {
    const char* pattern;
    const char* text;
    int match;
  } cases[] = {
      {"\\d{4}", "2024", 1}, {"\\d{4}", "202", 0}, {"\\d{4}", "20245", 0},  // whole-text matching
      {"^a$", "^a$", 1},      {"^a$", "a", 0},                            // ^ and $ are ordinary characters
      {"[a-z-[aeiou]]+", "xyz", 1}, {"[a-z-[aeiou]]+", "xaz", 0},          // class subtraction
      {"\\p{Lu}\\p{Ll}*", "\xC3\x89t\xC3\xA9", 1}, {"\\p{Lu}\\p{Ll}*", "\xC3\xA9t\xC3\xA9", 0},
      {"\\i\\c*", "_x-1.y", 1}, {"\\i\\c*", "1x", 0},
      {"(ab|cd)+", "abcdab", 1}, {"(ab|cd)+", "", 0}, {"a?", "", 1},
      {".", "\n", 0}, {"\\s*", " \t\n", 1},
  };
  for (const auto& c : cases) {
    QbxXmlRegEx* re = qbxXmlRegExCreate(X(c.pattern));
    ASSERT_NE(re, nullptr) << c.pattern;
    EXPECT_EQ(qbxXmlRegExValidate(re, X(c.text)), c.match) << c.pattern << " / " << c.text;
    // The same verdict from a pattern facet checked by xmllint.
    std::string xsd = file("p.xsd", std::string("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                                "<xs:element name='v'><xs:simpleType><xs:restriction base='xs:string'>"
                                                "<xs:pattern value='") + c.pattern +
                                        "'/></xs:restriction></xs:simpleType></xs:element></xs:schema>");
    std::string value = c.text;
    std::string escaped;
    // Newline and tab are written as numeric character references. The text of blank, tab and
    // newline thus becomes the blank followed by the references 9 and 10.
    for (char ch : value) escaped += ch == '\n' ? std::string("&#10;") : ch == '\t' ? std::string("&#9;") : std::string(1, ch);
    std::string inst = file("p.xml", "<v>" + escaped + "</v>");
    std::string ref = nwxtest::run("xmllint --nonet --noout --schema '" + xsd + "' '" + inst + "' >/dev/null 2>&1; echo $?");
    // Compares xmllint with the table, not with the result above, so a failure tells which of the
    // two engines disagrees.
    EXPECT_EQ(c.match, ref == "0\n" ? 1 : 0) << c.pattern << " / " << c.text;
    qbxXmlRegExRelease(&re);
    EXPECT_EQ(re, nullptr);
  }
  // A pattern that does not compile gives no object, and neither does a null one.
  EXPECT_EQ(qbxXmlRegExCreate(X("(unclosed")), nullptr);
  EXPECT_EQ(qbxXmlRegExCreate(nullptr), nullptr);
  QbxXmlRegEx* re = qbxXmlRegExCreate(X("a"));
  // A null text does not match and is not an error of its own.
  EXPECT_EQ(qbxXmlRegExValidate(re, nullptr), 0);
  qbxXmlRegExRelease(&re);
  qbxXmlRegExRelease(&re);  // nothing when already none
}

class XmlXslt : public XmlFixture {};

// Without parameters the output has greeting "nobody" and n of 2, twice the default 1. The items
// are sorted by k and one message is sent per run.
const char* const kStyle =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' xmlns:m='urn:m'>"
    "<xsl:output method='xml' encoding='ISO-8859-1' indent='yes'/>"
    "<xsl:param name='who' select=\"'nobody'\"/><xsl:param name='n' select='1'/>"
    "<xsl:template match='/'><out greeting='{$who}' n='{$n * 2}'>"
    "<xsl:for-each select='//m:item'><xsl:sort select='@k'/><i><xsl:value-of select='@k'/>:<xsl:value-of select='.'/></i>"
    "</xsl:for-each><xsl:message>done &amp; dusted</xsl:message></out></xsl:template></xsl:stylesheet>";

// The items stand in the order b, a, so a correct result must have them swapped.
const char* const kInput = "<m:list xmlns:m='urn:m'><m:item k='b'>2</m:item><m:item k='a'>1 &amp; 1</m:item></m:list>";

TEST_F(XmlXslt, ResultsEqualXsltproc) {
  xmlDocPtr style = parse(kStyle);
  xmlDocPtr input = parse(kInput);
  ASSERT_NE(style, nullptr);
  ASSERT_NE(input, nullptr);
  QbxXslt* x = qbxXsltCreate();
  std::string messages;
  // Text from xsl:message arrives at level 2 with code 0. Each text is put in brackets, so that a
  // repeated or split message would change the collected string.
  qbxXsltSetErrorHandler(x, [](void* u, int level, int code, const char* text) {
    EXPECT_EQ(level, 2);
    EXPECT_EQ(code, 0);
    *static_cast<std::string*>(u) += std::string("[") + text + "]";
  }, &messages);
  ASSERT_EQ(qbxXsltLoadStyleSheetFromDocument(x, style), 1);
  EXPECT_EQ(S(qbxXsltOutputGetMethod(x)), "xml");
  EXPECT_EQ(S(qbxXsltOutputGetEncoding(x)), "ISO-8859-1");
  EXPECT_EQ(qbxXsltOutputGetIndent(x), 1);
  // The stylesheet does not state this property, and -1 tells that apart from an explicit yes or
  // no.
  EXPECT_EQ(qbxXsltOutputGetOmitXmlDeclaration(x), -1);
  // Results are written with the output properties the stylesheet declares.
  qbxXmlWriterSetPrettyPrint(writer, qbxXsltOutputGetIndent(x) == 1);
  std::string stylePath = file("s.xsl", kStyle);
  std::string inputPath = file("in.xml", kInput);
  // The numbers expected for n are 2 for the default, 42 for 21 and 1 for 0.5.
  struct Case {
    const char* who;  // none: parameter not set
    const char* n;
  } cases[] = {{nullptr, nullptr}, {"ann", "21"}, {"bob &amp; co", "0.5"}};
  for (const auto& c : cases) {
    // Parameters stay set from one run to the next, so each case starts by dropping those of the
    // case before.
    qbxXsltClearParameters(x);
    std::string params;
    if (c.who) {
      qbxXsltSetParameter(x, "who", "'ignored'");
      // The value is an XPath expression, so a string brings its own quotes, while a number such
      // as n goes without. Setting the name again replaces the first value. The entity reference
      // in the third name is plain text to XPath, just as it is for --stringparam.
      qbxXsltSetParameter(x, "who", (std::string("'") + c.who + "'").c_str());
      qbxXsltSetParameter(x, "n", c.n);
      EXPECT_EQ(S(qbxXsltGetParameter(x, "n")), c.n);
      params = std::string(" --stringparam who '") + c.who + "' --param n " + c.n;
    }
    EXPECT_EQ(qbxXsltGetParameter(x, "never"), nullptr);
    messages.clear();
    xmlDocPtr result = qbxXsltApplyStyleSheet(x, input);
    ASSERT_NE(result, nullptr);
    // The text has its entity resolved and appears once, as the string is emptied before each run.
    EXPECT_EQ(messages, "[done & dusted]");
    // Canonical form evens out the XML declaration, the encoding and the quoting, so only the
    // content is compared.
    std::string ours = c14n(write(reinterpret_cast<xmlNodePtr>(result)));
    std::string ref = nwxtest::run("xsltproc --nonet" + params + " '" + stylePath + "' '" + inputPath +
                                   "' 2>/dev/null | xmllint --nonet --c14n -");
    EXPECT_EQ(ours, ref) << (c.who ? c.who : "-");
    // Two failed runs would both give an empty string and compare equal; this check rules that
    // out.
    EXPECT_FALSE(ours.empty());
    qbxXmlDocRelease(result);
  }
  qbxXsltRelease(x);
  qbxXmlDocRelease(input);
  // Loading the stylesheet does not hand over the document: the test releases it itself, after the
  // transformer.
  qbxXmlDocRelease(style);
}

TEST_F(XmlXslt, WritingAndNetworkAreRefused) {
  std::string target = dir + "/written.xml";
  // exsl:document asks the processor to write a second output file, named here by an absolute
  // path.
  std::string styleText =
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'"
      " xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'>"
      "<xsl:template match='/'><r><exsl:document href='" + target + "'><x/></exsl:document></r></xsl:template>"
      "</xsl:stylesheet>";
  // Reads a file made by this test through document(), the counterpart that must keep working.
  std::string readText =
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:template match='/'><r><xsl:copy-of select=\"document('" + file("own.xml", "<own>mine</own>") +
      "')\"/></r></xsl:template></xsl:stylesheet>";
  std::string netText =
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:template match='/'><r><xsl:copy-of select=\"document('http://127.0.0.1:9/x.xml')\"/></r></xsl:template>"
      "</xsl:stylesheet>";
  xmlDocPtr input = parse("<in/>");
  xmlDocPtr writeStyle = parse(styleText);
  xmlDocPtr readStyle = parse(readText);
  ASSERT_NE(writeStyle, nullptr);
  QbxXslt* x = qbxXsltCreate();
  int messages = 0;
  qbxXsltSetErrorHandler(x, [](void* u, int, int, const char*) { ++*static_cast<int*>(u); }, &messages);
  ASSERT_EQ(qbxXsltLoadStyleSheetFromDocument(x, writeStyle), 1);
  // The refused write makes the whole run fail: there is no result, and at least one message is
  // sent.
  EXPECT_EQ(qbxXsltApplyStyleSheet(x, input), nullptr);
  EXPECT_GT(messages, 0);
  struct stat st;
  // A nonzero return from stat means that the target does not exist.
  EXPECT_NE(stat(target.c_str(), &st), 0);  // no file written
  // Reading the program's own file stays allowed; the network does not answer.
  ASSERT_EQ(qbxXsltLoadStyleSheetFromDocument(x, readStyle), 1);
  xmlDocPtr result = qbxXsltApplyStyleSheet(x, input);
  ASSERT_NE(result, nullptr);
  // The declaration is left out, so the result can be compared as one exact string.
  qbxXmlWriterSetOmitXmlDeclaration(writer, 1);
  EXPECT_EQ(write(reinterpret_cast<xmlNodePtr>(result)), "<r><own>mine</own></r>");
  qbxXmlDocRelease(result);
  xmlDocPtr netStyle = parse(netText);
  ASSERT_EQ(qbxXsltLoadStyleSheetFromDocument(x, netStyle), 1);
  // Messages from the refused write are still counted, so the counter starts again before this
  // run.
  messages = 0;
  result = qbxXsltApplyStyleSheet(x, input);
  EXPECT_GT(messages, 0);
  // Both outcomes are accepted: no result at all, or one in which the network document added
  // nothing.
  if (result) {
    EXPECT_EQ(write(reinterpret_cast<xmlNodePtr>(result)), "<r/>");
  }
  qbxXmlDocRelease(result);
  qbxXmlDocRelease(netStyle);
  // A stylesheet that does not compile.
  xmlDocPtr bad = parse("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                        "<xsl:template match='/'><xsl:value-of/></xsl:template></xsl:stylesheet>");
  EXPECT_EQ(qbxXsltLoadStyleSheetFromDocument(x, bad), 0);
  // The failed load leaves nothing to apply, not even the stylesheet loaded before it.
  EXPECT_EQ(qbxXsltApplyStyleSheet(x, input), nullptr);
  // The transformer is released before the stylesheet documents it was loaded from.
  qbxXsltRelease(x);
  qbxXmlDocRelease(bad);
  qbxXmlDocRelease(readStyle);
  qbxXmlDocRelease(writeStyle);
  qbxXmlDocRelease(input);
}

}  // namespace
