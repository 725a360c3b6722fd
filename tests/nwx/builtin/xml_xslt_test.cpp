// The xml.XsltTransformer class, called as the interpreter calls it
// (tests/support/handlercall.h): results compared with xsltproc's after
// canonicalisation, the output settings of xsl:output, parameters, the error
// texts of a failed operation, the security preferences, and the stylesheet
// document dropped by the program (run with leak detection on, ctest entry
// XsltTransformerClass).
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QbxXmlLib.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "../nwx_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;

extern "C" {
// These handlers are declared by hand with C linkage, so each name must match its library symbol
// exactly. A misspelt one compiles and fails only at link time.
int XsltTransformer_C_CreateFromDocument(int);
int XsltTransformer_X_clearParameters(int);
int XsltTransformer_X_setParameter(int);
int XsltTransformer_X_getParameter(int);
int XsltTransformer_X_doTransform(int);
int XsltTransformer_X_getErrorDescription(int);
int XsltTransformer_X_getErrorsCount(int);
int _DOMDocument_C_Create(int);
int _DOMDocument_X_loadFromString(int);
int _DOMDocument_X_saveToString(int);
int _DOMDocument_X_getXmlEncoding(int);
int _DOMDocument_X_getDocumentElement(int);
int _DOMDocument_X_normalize(int);
int _DOMDocument_X_setFeature(int);
int _DOMNode_X_appendChildElement(int);
}

namespace {

// SetUp calls this before each test, but the static flag lets the registration run only once per
// process. The classes therefore stay registered across tests, and TearDown does not undo this
// step.
void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
// QBX_XML_CLASSES applies the macro to the classes it lists, and the token pasting turns a class
// Foo into vm_registerClass(&Foo__myClass).
#define REGISTER(C) vm_registerClass(&C##__myClass);
  QBX_XML_CLASSES(REGISTER)
#undef REGISTER
}

// The numeric n attributes make the factor parameter visible in the result: with factor 3 the two
// e elements get v="3" and v="6". The &amp; in the first item checks that escaping survives the
// transformation and the saving.
const char kSource[] = "<items><item n=\"1\">a&amp;b</item><item n=\"2\">c</item></items>";

// Two parameters with defaults: a string and a number.
const char kStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:param name=\"title\" select=\"'none'\"/><xsl:param name=\"factor\" select=\"1\"/>"
    "<xsl:template match=\"/\"><list title=\"{$title}\">"
    "<xsl:for-each select=\"items/item\"><e v=\"{@n * $factor}\"><xsl:value-of select=\".\"/></e>"
    "</xsl:for-each></list></xsl:template></xsl:stylesheet>";

// Both strings are pasted in unescaped, so they must be well-formed markup. The output argument
// lands at the top level before the template, where xsl:output is allowed; an empty one leaves the
// processor's defaults in force.
std::string stylesheetWithOutput(const std::string& output, const std::string& body) {
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" + output +
         "<xsl:template match=\"/\">" + body + "</xsl:template></xsl:stylesheet>";
}

// Objects made through document, transformer and transform are owned by the fixture and released
// in TearDown, so a test may nest these calls and ignore the temporaries. An object that a test
// releases itself must not go through keep.
class XsltTransformerClass : public ::testing::Test {
 public:
  std::string dir;
  std::vector<MyObject*> held;

  void SetUp() override {
    myStack_init();
    registerClasses();
    // A fatal failure here makes gtest skip the test body but still run TearDown, so the clean-up
    // has to cope with a set-up that stopped at this point.
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    // The objects are released first, while the XML library that made them is still initialised;
    // qbxXmlLibTerminate comes after the last of them is gone.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    qbxXmlLibTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }
  // Takes over one reference, given up in TearDown. A null is passed through but not stored, so
  // the release loop meets only real objects and callers can still test the return value.
  MyObject* keep(MyObject* o) {
    if (o) held.push_back(o);
    return o;
  }
  // A load error is reported with EXPECT because gtest's ASSERT macros need a function returning
  // void. The object is returned even then, so the test goes on with whatever the document holds.
  MyObject* document(const std::string& xml) {
    MyObject* d = keep(qbxtest::callObject(_DOMDocument_C_Create, {}));
    EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, xml}).raised, "");
    return d;
  }
  MyObject* transformer(const std::string& stylesheet) {
    return keep(qbxtest::callObject(XsltTransformer_C_CreateFromDocument, {document(stylesheet)}));
  }
  MyObject* transform(MyObject* t, MyObject* source) {
    return keep(qbxtest::callObject(XsltTransformer_X_doTransform, {t, source}));
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // Canonical form removes differences that carry no meaning, such as the XML declaration,
  // attribute quoting and <a/> against <a></a>. The error output is merged in, so a file that does
  // not parse shows its reason in the failed comparison.
  std::string c14n(const std::string& file) const { return nwxtest::run("xmllint --c14n '" + file + "' 2>&1"); }
  // xsltproc's result for the stylesheet and source, canonical.
  std::string reference(const std::string& stylesheet, const std::string& params) {
    qbxtest::writeFile(path("s.xsl"), stylesheet);
    qbxtest::writeFile(path("in.xml"), kSource);
    // The params text goes into the shell command as it stands, so the caller must quote it for
    // the shell. The input is always kSource, hence only transformations of that source can be
    // compared with this reference.
    nwxtest::run("xsltproc " + params + " -o '" + path("ref.xml") + "' '" + path("s.xsl") + "' '" + path("in.xml") + "'");
    return c14n(path("ref.xml"));
  }
  // The result passes through the library's own writer before xmllint reads it again, so the
  // comparison covers saving as well as transforming.
  std::string canonical(MyObject* result) {
    qbxtest::writeFile(path("out.xml"), qbxtest::call1(_DOMDocument_X_saveToString, {result}));
    return c14n(path("out.xml"));
  }
};

// ---- Results against xsltproc.

TEST_F(XsltTransformerClass, ResultsEqualXsltprocWithTheSameParameters) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;  // setParameter calls in order
    // Clears the parameters after the set calls and before the first transformation.
    bool clearFirst;
    // Has to describe the state left by the set calls, quoted for the shell; it also labels the
    // case in failure messages.
    const char* xsltprocParams;
  };
  // Values are XPath expressions, not plain text: "10 + 5" evaluates to 15 and gives v="15" and
  // v="30", while a string needs its own inner quotes, as in 'none'. The &amp; in the title is
  // five literal characters on both sides, since neither route parses the value as XML.
  const Case cases[] = {
      {{}, false, ""},
      {{{"title", "'Hello &amp; <you>'"}, {"factor", "10 + 5"}}, false,
       "--param title \"'Hello &amp; <you>'\" --param factor '10 + 5'"},
      // Set twice: the last value; then the first pair of calls cleared.
      {{{"factor", "2"}, {"factor", "3"}}, false, "--param factor 3"},
      {{{"factor", "7"}}, true, ""},
  };
  MyObject* source = document(kSource);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xsltprocParams);
    // Each case gets a fresh transformer so that no parameter leaks from the one before, while the
    // source document is shared and has to survive repeated transformations.
    MyObject* t = transformer(kStylesheet);
    ASSERT_NE(t, nullptr);
    for (const auto& p : c.set) EXPECT_EQ(callOutcome(XsltTransformer_X_setParameter, {t, p.first, p.second}).raised, "");
    if (c.clearFirst) {
      EXPECT_EQ(callOutcome(XsltTransformer_X_clearParameters, {t}).status, 0);
      // After clearing, the getter answers NULL and not the stylesheet's default of 1: it knows
      // only values set by the program.
      EXPECT_EQ(callOutcome(XsltTransformer_X_getParameter, {t, "factor"}).result, "NULL");
    }
    MyObject* result = transform(t, source);
    ASSERT_NE(result, nullptr);
    std::string expected = reference(kStylesheet, c.xsltprocParams);
    // Guards the comparison below. If xsltproc or xmllint failed, the reference would be an error
    // text, and this stops the test with that text shown.
    ASSERT_NE(expected.find("<list"), std::string::npos) << expected;
    EXPECT_EQ(canonical(result), expected);
    // Parameters stay set for the next transformation.
    EXPECT_EQ(canonical(transform(t, source)), expected);
  }
}

TEST_F(XsltTransformerClass, ParameterChecksAndValues) {
  MyObject* t = transformer(kStylesheet);
  struct Row {
    qbxtest::Handler method;
    std::vector<Arg> args;
    const char* result;
    const char* raised;
  } rows[] = {
      {XsltTransformer_X_setParameter, {t, "", "1"}, "", "-15621"},
      {XsltTransformer_X_setParameter, {t, Arg::null(), "1"}, "", "-15621"},
      {XsltTransformer_X_setParameter, {t, "factor", ""}, "", "-15623"},
      {XsltTransformer_X_getParameter, {t, ""}, "NULL", "-15621"},
      {XsltTransformer_X_getParameter, {t, "never"}, "NULL", ""},
      {XsltTransformer_X_setParameter, {t, "factor", "2"}, "", ""},
      {XsltTransformer_X_setParameter, {t, "factor", "'x'"}, "", ""},
      {XsltTransformer_X_getParameter, {t, "factor"}, "'x'", ""},
      {XsltTransformer_X_getParameter, {Arg::null(), "factor"}, "NULL", "-8083"},
  };
  // The rows share one transformer and run in order, so later ones depend on earlier ones: factor
  // becomes 2, then 'x', and the getter returns 'x' with its quotes, the expression text
  // unevaluated. An empty or null name raises -15621, an empty value -15623.
  for (const Row& r : rows) {
    qbxtest::Outcome o = callOutcome(r.method, r.args);
    EXPECT_EQ(o.result, r.result);
    EXPECT_EQ(o.raised, r.raised);
    // The status is checked only for rows that expect no error; for the others the raised code is
    // the whole check.
    if (!*r.raised) {
      EXPECT_EQ(o.status, 0);
    }
  }
}

// ---- xsl:output settings carried by the result's writer.

TEST_F(XsltTransformerClass, OutputSettingsOfTheStylesheet) {
  MyObject* source = document(kSource);
  // HTML: written without the XML declaration the same body gets as XML.
  const char* body = "<html><body><p>x</p></body></html>";
  MyObject* html = transformer(stylesheetWithOutput("<xsl:output method=\"html\"/>", body));
  MyObject* xml = transformer(stylesheetWithOutput("<xsl:output method=\"xml\"/>", body));
  std::string text = qbxtest::call1(_DOMDocument_X_saveToString, {transform(html, source)});
  EXPECT_EQ(text.find("<?xml"), std::string::npos) << text;
  EXPECT_NE(text.find("<p>x</p>"), std::string::npos) << text;
  text = qbxtest::call1(_DOMDocument_X_saveToString, {transform(xml, source)});
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with the declaration. The checks below use the same idiom.
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
  // Declaration omitted.
  MyObject* omit = transformer(stylesheetWithOutput("<xsl:output omit-xml-declaration=\"yes\"/>", "<r><a/></r>"));
  text = qbxtest::call1(_DOMDocument_X_saveToString, {transform(omit, source)});
  // Starting directly with <r> also rules out a blank line left where the declaration would have
  // been.
  EXPECT_EQ(text.rfind("<r>", 0), 0u) << text;
  // Indentation: a child on its own line.
  MyObject* indent = transformer(stylesheetWithOutput("<xsl:output indent=\"yes\"/>", "<r><a/></r>"));
  text = qbxtest::call1(_DOMDocument_X_saveToString, {transform(indent, source)});
  EXPECT_NE(text.find("\n  <a/>"), std::string::npos) << text;
  // The output encoding becomes the document's.
  MyObject* latin = transformer(stylesheetWithOutput("<xsl:output encoding=\"ISO-8859-1\"/>", "<r/>"));
  EXPECT_EQ(qbxtest::call1(_DOMDocument_X_getXmlEncoding, {transform(latin, source)}), "ISO-8859-1");
}

// The HTML output belongs to the result document: elements the program adds
// and a normalization keep it; a document loaded into the object, or the
// program switching HTML compliancy off, goes back to the writer's own rules.
TEST_F(XsltTransformerClass, HtmlResultKeepsItsOutputAcrossChanges) {
  // XSLT 1.0 indents HTML output by default, so indent="no" is needed for the exact string
  // comparison below.
  MyObject* t = transformer(stylesheetWithOutput("<xsl:output method=\"html\" indent=\"no\"/>", "<p><br/></p>"));
  MyObject* result = transform(t, document(kSource));
  ASSERT_NE(result, nullptr);
  MyObject* p = keep(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {result}));
  keep(qbxtest::callObject(_DOMNode_X_appendChildElement, {p, "img"}));
  EXPECT_EQ(callOutcome(_DOMDocument_X_normalize, {result}).raised, "");
  // br and img are void elements, which HTML writes without an end tag or slash. The added img
  // shows that the HTML rules also apply to nodes created after the transformation.
  EXPECT_EQ(qbxtest::call1(_DOMDocument_X_saveToString, {result}), "<p><br><img></p>\n");
  EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {result, "<a><br/></a>"}).raised, "");
  // The self-closed br shows that loading replaced the HTML rules along with the tree, although
  // the object is the same.
  EXPECT_EQ(qbxtest::call1(_DOMDocument_X_saveToString, {result}), "<a><br/></a>");

  // The variable is reused for a second result; the first one stays in held and is still released
  // in TearDown.
  result = transform(t, document(kSource));
  EXPECT_EQ(callOutcome(_DOMDocument_X_setFeature, {result, "enable-html-compliancy", "false"}).raised, "");
  std::string text = qbxtest::call1(_DOMDocument_X_saveToString, {result});
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
  // Matching "?>" directly against <p> checks that nothing, not even a line break, separates the
  // declaration from the root.
  EXPECT_NE(text.find("?><p><br/></p>"), std::string::npos) << text;
}

// ---- Failures.

TEST_F(XsltTransformerClass, CompileAndTransformFailures) {
  MyObject* source = document(kSource);
  // Not a stylesheet, a stylesheet with an expression that does not compile, no document.
  for (const char* bad : {"<notxsl/>",
                          "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          "<xsl:template match=\"/\"><xsl:value-of select=\"((\"/></xsl:template></xsl:stylesheet>"}) {
    // Both texts are well-formed XML, so document() loads them without error and the failure comes
    // from compiling the stylesheet. Both causes give the same code and detail text.
    SCOPED_TRACE(bad);
    qbxtest::Outcome o = callOutcome(XsltTransformer_C_CreateFromDocument, {document(bad)});
    EXPECT_EQ(o.result, "NULL");
    EXPECT_EQ(o.raised, "-15632");
    EXPECT_EQ(o.detail, "Unable to load stylesheet");
  }
  qbxtest::Outcome o = callOutcome(XsltTransformer_C_CreateFromDocument, {Arg::null()});
  // Joining the two strings checks them at once: "NULL-15611" is the result NULL followed by the
  // raised code -15611.
  EXPECT_EQ(o.result + o.raised, "NULL-15611");

  // A run-time failure keeps its texts until the next transformation.
  MyObject* t = transformer(stylesheetWithOutput(
      "", "<xsl:message terminate=\"yes\">stopped here</xsl:message>"));
  o = callOutcome(XsltTransformer_X_doTransform, {t, source});
  EXPECT_EQ(o.result + o.raised, "NULL-15600");
  std::string count = qbxtest::call1(XsltTransformer_X_getErrorsCount, {t});
  // Must be fatal: with no errors recorded, the loop below would have nothing to collect.
  ASSERT_NE(count, "0");
  std::string all;
  // Error indices start at 1. The message may be in any of the entries, so the texts are joined
  // before searching.
  for (int i = 1; i <= std::stoi(count); i++) all += qbxtest::call1(XsltTransformer_X_getErrorDescription, {t, i});
  EXPECT_NE(all.find("stopped here"), std::string::npos) << all;
  // These are the indices just outside both ends; with 2 errors they would be 0 and 3.
  for (int index : {0, std::stoi(count) + 1}) {
    o = callOutcome(XsltTransformer_X_getErrorDescription, {t, index});
    EXPECT_EQ(o.result + o.raised, "NULL-15628");
  }
  // A NULL source clears them first.
  o = callOutcome(XsltTransformer_X_doTransform, {t, Arg::null()});
  EXPECT_EQ(o.result + o.raised, "NULL-15611");
  EXPECT_EQ(qbxtest::call1(XsltTransformer_X_getErrorsCount, {t}), "0");
}

// ---- Safety and lifetime.

TEST_F(XsltTransformerClass, StylesheetsCannotWriteFiles) {
  std::string target = path("written.xml");
  MyObject* t = transformer(
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
      "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
      "<xsl:template match=\"/\"><exsl:document href=\"" + target + "\"><x/></exsl:document><r/>"
      "</xsl:template></xsl:stylesheet>");
  // Compiling a stylesheet that contains exsl:document succeeds; the write is refused only when
  // the transformation runs.
  ASSERT_NE(t, nullptr);
  qbxtest::Outcome o = callOutcome(XsltTransformer_X_doTransform, {t, document(kSource)});
  EXPECT_EQ(o.raised, "-15600");
  EXPECT_NE(qbxtest::call1(XsltTransformer_X_getErrorsCount, {t}), "0");
  // access returns 0 for an existing file, so a non-zero value means that nothing was created at
  // the target. The raised error alone would not prove that.
  EXPECT_NE(access(target.c_str(), F_OK), 0);
}

// The transformer works from its own copy: the program may reload or drop
// the stylesheet document (ASan sees any use of the freed tree).
TEST_F(XsltTransformerClass, StylesheetDocumentMayGoAway) {
  // Not passed to keep, because the test drops this reference itself and TearDown would release it
  // a second time.
  MyObject* sheet = qbxtest::callObject(_DOMDocument_C_Create, {});
  ASSERT_EQ(callOutcome(_DOMDocument_X_loadFromString, {sheet, kStylesheet}).raised, "");
  MyObject* t = keep(qbxtest::callObject(XsltTransformer_C_CreateFromDocument, {sheet}));
  // Reloading replaces the tree inside a living object, and the release then drops the object.
  // Both happen before the first transformation, so a transformer still pointing into the old tree
  // would be caught there.
  ASSERT_EQ(callOutcome(_DOMDocument_X_loadFromString, {sheet, "<other/>"}).raised, "");
  myobj_release(sheet);
  MyObject* result = transform(t, document(kSource));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(canonical(result), reference(kStylesheet, ""));
}

}  // namespace
