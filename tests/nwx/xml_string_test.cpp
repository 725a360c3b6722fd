// XML string layer: conversions against the iconv command, the escape
// routines against xmllint reading what they wrote, and the edge cases of
// counting, searching, validation, facets and tokens.
#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QbxXmlChar.h"
#include "QbxXmlLib.h"
#include "nwx_test_util.h"
#include "support.h"

namespace {

// The cast converts nothing, so the bytes of a literal reach the library as written, and every
// non-ASCII xmlChar literal here has to spell out its UTF-8 bytes.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// A null pointer becomes a visible marker, because building a std::string from null is undefined;
// a comparison with a null result then fails readably instead of crashing.
std::string S(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : "<null>"; }

// The library started with a Latin-1 locale, so that conversions change bytes.
class XmlStrings : public testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so no test runs its conversions on a
  // library that did not start.
  void SetUp() override { ASSERT_EQ(qbxXmlLibInitialize("ISO-8859-1", nullptr, nullptr, nullptr, nullptr, nullptr), 1); }
  void TearDown() override { qbxXmlLibTerminate(); }
};

TEST_F(XmlStrings, ConversionsMatchIconv) {
  std::string latin;
  // Each byte from 0x80 up takes two bytes in UTF-8, so the 223 input bytes (95 ASCII, 128 high)
  // should become 351.
  for (int c = 0x20; c < 0x100; c++)
    if (c != 0x7f) latin += static_cast<char>(c);
  xmlChar* u = qbxXmlCreateXmlString(latin.c_str());
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(S(u), nwxtest::run("iconv -f ISO-8859-1 -t UTF-8", latin));
  char* back = qbxXmlCreateString(u);
  EXPECT_EQ(std::string(back), latin);
  qbxXmlReleaseString(back);
  qbxXmlReleaseXmlString(u);
  EXPECT_STREQ(qbxXmlGetLocaleCodePage(), "ISO-8859-1");
  xmlChar* q = qbxXmlCreateQuotedXMLString("caf\xe9");
  EXPECT_EQ(S(q), "'caf\xc3\xa9'");
  qbxXmlReleaseXmlString(q);
  EXPECT_EQ(qbxXmlCreateNoEmptyXmlString(""), nullptr);
  // UTF-8 that Latin-1 cannot hold: the text before it, with the error flag.
  char err = 0;
  // The literal is split after \xac because a hex escape takes every hex digit that follows, and
  // "cd" would be read as part of it.
  char* partial = qbxXmlCreateStringErr(X("ab\xe2\x82\xac" "cd"), &err);
  EXPECT_STREQ(partial, "ab");
  EXPECT_EQ(err, 1);
  qbxXmlReleaseString(partial);
  // With no convertible text before the bad character the result is null, not an empty string, so
  // callers have to test for it.
  EXPECT_EQ(qbxXmlCreateStringErr(X("\xe2\x82\xac"), &err), nullptr);
  EXPECT_EQ(qbxXmlCreateNoEmptyStringErr(X(""), &err), nullptr);
  // The flag read 1 after the partial conversion above, so a 0 here means that it has been written
  // again since and not merely left alone.
  EXPECT_EQ(err, 0);
  char* qn = qbxXmlCreateQString(X("p"), X("n\xc3\xa9"));
  EXPECT_STREQ(qn, "p:n\xe9");
  qbxXmlReleaseString(qn);
  char small[4];
  // The size counts the terminator: "abc" needs exactly 4 bytes and fits, while "abcd" needs 5 and
  // gives 0.
  EXPECT_EQ(qbxXmlTranscodeXmlString(small, X("abc"), 4), 1);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(qbxXmlTranscodeXmlString(small, X("abcd"), 4), 0);
  EXPECT_EQ(qbxXmlParseInt(X("42abc")), 42);
  EXPECT_EQ(qbxXmlParseInt(nullptr), 0);
  EXPECT_EQ(qbxXmlSupportEncoding("UTF-16"), 1);
  EXPECT_EQ(qbxXmlSupportEncoding("NO-SUCH"), 0);
}

TEST_F(XmlStrings, CountingSearchingAndNames) {
  EXPECT_EQ(qbxXmlStrEqual(nullptr, nullptr), 1);
  EXPECT_EQ(qbxXmlStrEqual(nullptr, X("")), 0);
  EXPECT_EQ(qbxXmlLastIndexOf(X("a:b:c"), X(":")), 3);
  // Positions count characters, not bytes: the colon is at byte 2 but is character 1, since the
  // letter before it takes two bytes.
  EXPECT_EQ(qbxXmlIndexOf(X("\xc3\xa9:x"), X(":")), 1);
  EXPECT_EQ(qbxXmlNbCharacters(X("\xc3\xa9t\xe2\x82\xac")), 3);
  EXPECT_EQ(qbxXmlCharSize(X("\xe2\x82\xac")), 3);
  // 0xC3 opens a two-byte sequence and "(" cannot continue one, so the size is -1.
  EXPECT_EQ(qbxXmlCharSize(X("\xc3(")), -1);
  // Only a whole item matches; "b" is refused below although it begins "bc".
  EXPECT_EQ(qbxXmlIsInList(X("a bc d"), X("bc")), 1);
  EXPECT_EQ(qbxXmlIsInList(X("a bc d"), X("b")), 0);
  EXPECT_EQ(qbxXmlIsInList(X(""), X("a")), 0);
  EXPECT_EQ(S(qbxXmlExtractNameFromQName(X("p:n"))), "n");
  EXPECT_EQ(S(qbxXmlExtractNameFromQName(X("n"))), "n");
  std::string longPrefix;
  for (int i = 0; i < 20; i++) longPrefix += "\xc3\xa9";
  // The prefix is 20 characters in 40 bytes, so a mix-up of the two counts would return a
  // shortened one. The temporary string lives until the end of the full expression, long enough
  // for S to copy the result.
  EXPECT_EQ(S(qbxXmlExtractPrefixFromQName(X((longPrefix + ":n").c_str()))), longPrefix);
  EXPECT_EQ(qbxXmlExtractPrefixFromQName(X("n")), nullptr);
  xmlChar* qn = qbxXmlCreateXmlQName(nullptr, X("n"));
  EXPECT_EQ(S(qn), "n");
  qbxXmlReleaseXmlString(qn);
  qn = qbxXmlCreateXmlQName(X("p"), X("n"));
  EXPECT_EQ(S(qn), "p:n");
  qbxXmlReleaseXmlString(qn);
  // One text with the expected answer of each validator. The colon in "a:b" rules out only an
  // NCName, and the leading digit of "1a" leaves only a name token, which has no rule for its
  // first character.
  struct Name {
    const char* text;
    int qname, ncname, name, nmtoken;
  } names[] = {{"a:b", 1, 0, 1, 1}, {"ab", 1, 1, 1, 1}, {"1a", 0, 0, 0, 1}, {"a b", 0, 0, 0, 0}, {"\xc3\xa9t\xc3\xa9", 1, 1, 1, 1}};
  for (const auto& n : names) {
    EXPECT_EQ(qbxXmlValidateQName(X(n.text)), n.qname) << n.text;
    EXPECT_EQ(qbxXmlValidateNCName(X(n.text)), n.ncname) << n.text;
    EXPECT_EQ(qbxXmlValidateName(X(n.text)), n.name) << n.text;
    EXPECT_EQ(qbxXmlValidateNMToken(X(n.text)), n.nmtoken) << n.text;
  }
  // A text without a scheme passes here, whereas qbxXmlValidateAbsoluteURI refuses a relative
  // path.
  EXPECT_EQ(qbxXmlValidateURL(X("abc")), 1);
  EXPECT_EQ(qbxXmlValidateURL(X("://x")), 0);
  EXPECT_EQ(qbxXmlValidateURL(X("http://h/p?q")), 1);
  EXPECT_EQ(qbxXmlValidateURL(nullptr), 0);
  EXPECT_EQ(qbxXmlValidateAbsoluteURI(X("rel/path")), 0);
  EXPECT_EQ(qbxXmlValidateXMLString(X("ok\t\xe2\x82\xac")), 1);
  EXPECT_EQ(qbxXmlValidateXMLString(X("bad\x01")), 0);
  EXPECT_EQ(qbxXmlValidateXMLString(X("\xed\xa0\x80")), 0);  // a surrogate
  EXPECT_EQ(qbxXmlIgnorableWhitespace(X("")), 1);
  EXPECT_EQ(qbxXmlIgnorableWhitespace(nullptr), 0);
  // Starts at a value that is neither 0 nor 1, so the check below fails if the call leaves it
  // untouched.
  char blank = 9;
  EXPECT_EQ(qbxXmlValidateXMLStringAndIsIgnorableWhitespace(X(" \n"), &blank), 1);
  EXPECT_EQ(blank, 1);
}

// The conversion into a kept area gives what qbxXmlCreateXmlString gives,
// whatever the area held before, in a Latin-1 and a UTF-8 locale: texts
// longer and shorter than the area, several-byte results, a bad sequence
// after some text (kept up to it) and at the start (null).
TEST(XmlStringsArea, ConversionIntoAKeptAreaEqualsTheCreatedString) {
  // The codeset decides which texts are bad: "\xff\xfe" is two letters in Latin-1 but is refused
  // at its first byte in UTF-8.
  const std::vector<std::string> texts = {"caf\xe9 \xe9t\xe9 " + std::string(300, 'x'), "", "a", "\xe9\xe9\xe9\xe9",
                                          "ok \xc3\xa9 then bad \xc3", "\xff\xfe", "plain ascii text"};
  for (const char* codeset : {"ISO-8859-1", "UTF-8"}) {
    SCOPED_TRACE(codeset);
    ASSERT_EQ(qbxXmlLibInitialize(codeset, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // The area starts as null with capacity 0, and both are passed by address so that the
    // converter can allocate and enlarge it; they must stay paired from call to call.
    xmlChar* area = nullptr;
    size_t capacity = 0;
    // The second pass begins with an area already sized and filled by the first, so the long text
    // also meets a used buffer.
    for (int pass = 0; pass < 2; pass++)
      for (const std::string& text : texts) {
        xmlChar* created = qbxXmlCreateXmlString(text.c_str());
        const xmlChar* into = qbxXmlConvertXmlString(text.c_str(), &area, &capacity);
        EXPECT_EQ(S(into), S(created)) << text;
        if (into) {
          // The result is the area itself and not a new allocation, so the loop releases only the
          // created string and the area is released once, after both passes.
          EXPECT_EQ(into, area);
        }
        qbxXmlReleaseXmlString(created);
      }
    qbxXmlReleaseXmlString(area);
    qbxXmlLibTerminate();
  }
}

// The locale form into a kept area gives what qbxXmlCreateString gives: in
// a UTF-8 locale a well-formed text is the text itself (no copy), a bad one
// is cut at its first bad sequence as the created string is.
TEST(XmlStringsArea, LocaleFormIntoAKeptAreaEqualsTheCreatedString) {
  // Offsets matter here: in "0123456\xc3\xa9" the letter occupies bytes 7 and 8, across an
  // eight-byte boundary, and in the surrogate text the bad sequence starts right at byte 8.
  const std::vector<std::string> texts = {"caf\xc3\xa9 \xe2\x82\xac " + std::string(300, 'x'), "", "a",
                                          "ok \xc3\xa9 then bad \xc3", "\xff\xfe", "0123456\xc3\xa9",
                                          "eight ch\xed\xa0\x80 surrogate", "plain ascii text of some length"};
  for (const char* codeset : {"ISO-8859-1", "UTF-8"}) {
    SCOPED_TRACE(codeset);
    ASSERT_EQ(qbxXmlLibInitialize(codeset, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    char* area = nullptr;
    size_t capacity = 0;
    for (int pass = 0; pass < 2; pass++)
      for (const std::string& text : texts) {
        const xmlChar* x = reinterpret_cast<const xmlChar*>(text.c_str());
        char* created = qbxXmlCreateString(x);
        const char* into = qbxXmlConvertString(x, &area, &capacity);
        EXPECT_EQ(into ? std::string(into) : "(null)", created ? std::string(created) : "(null)") << text;
        // True only when the created string holds the whole text. A text cut at a bad sequence
        // compares unequal, so its result is expected in the area.
        bool unchanged = created && std::strcmp(codeset, "UTF-8") == 0 && text == created;
        if (into) {
          // EXPECT_EQ on char pointers compares addresses, so this checks where the result lives;
          // the contents were compared above.
          EXPECT_EQ(into, unchanged ? text.c_str() : area) << text;
        }
        qbxXmlReleaseString(created);
      }
    std::free(area);
    qbxXmlLibTerminate();
  }
}

TEST_F(XmlStrings, FacetsAndTokens) {
  // The facet functions take a non-const xmlChar pointer, so the tests pass writable arrays and
  // not literals.
  char text[] = "  a \t\n b  ";
  EXPECT_EQ(S(qbxXmlWhiteSpaceCollapse(reinterpret_cast<xmlChar*>(text), 0)), "a b");
  char spaces[] = "   ";
  EXPECT_EQ(S(qbxXmlWhiteSpaceCollapse(reinterpret_cast<xmlChar*>(spaces), 0)), "");
  char rep[] = "a\tb\r\n";
  // Replacing keeps the length: tab, CR and LF each become one space, so CR LF leaves two, where
  // collapsing would leave none at the end.
  EXPECT_EQ(S(qbxXmlWhiteSpaceReplace(reinterpret_cast<xmlChar*>(rep), 0)), "a b  ");
  std::vector<std::string> tokens;
  // The first call passes the text and later ones pass null to go on from the last position, so
  // the library keeps state between calls and two scans must not be interleaved.
  for (xmlChar* t = qbxXmlStrtok(X("  one  two three "), nullptr); t; t = qbxXmlStrtok(nullptr, nullptr)) tokens.push_back(S(t));
  EXPECT_EQ(tokens, (std::vector<std::string>{"one", "two", "three"}));
  const xmlChar* delims[] = {X(","), X("\xc2\xa7"), X("")};
  tokens.clear();
  // A delimiter may be several bytes long, as the section sign is. Adjacent and trailing commas
  // produce no empty tokens.
  for (xmlChar* t = qbxXmlStrtok(X("a\xc2\xa7" "b,,c,"), delims); t; t = qbxXmlStrtok(nullptr, delims)) tokens.push_back(S(t));
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
}

// Runs an escape routine over the whole input. Both lengths work in two directions: outLen goes in
// as room and comes back as bytes written, which is where the result is cut. Eight bytes per input
// byte leaves ample room for replacements such as the six of &quot;.
std::string escapeAll(int (*fn)(unsigned char*, int*, const unsigned char*, int*), const std::string& in, int* rc) {
  std::string out(in.size() * 8 + 16, '\0');
  int outLen = static_cast<int>(out.size()), inLen = static_cast<int>(in.size());
  *rc = fn(reinterpret_cast<unsigned char*>(out.data()), &outLen, reinterpret_cast<const unsigned char*>(in.data()), &inLen);
  return out.substr(0, static_cast<size_t>(outLen));
}

TEST_F(XmlStrings, EscapesReadBackByXmllint) {
  const std::string value = "tab\there \"q\" 'a' <&> \xc3\xa9\r\nend";
  const std::string text = "line1\r\nline2\rline3 <&> \"q\" \xe2\x82\xac";
  int rc;
  std::string attr = escapeAll(_qbxXmlOuputWriterEscapeAttr, value, &rc);
  EXPECT_EQ(rc, 0);
  // A parser turns a literal tab in an attribute value into a space, so only a character reference
  // brings it back.
  EXPECT_NE(attr.find("&#x9;"), std::string::npos);
  EXPECT_NE(attr.find("&quot;"), std::string::npos);
  EXPECT_NE(attr.find("&lt;"), std::string::npos);
  std::string body = escapeAll(_qbxXmlOuputWriterEscape, text, &rc);
  EXPECT_EQ(rc, 0);
  std::string dir = qbxtest::tempDir();
  std::string file = dir + "/doc.xml";
  qbxtest::writeFile(file, "<r a=\"" + attr + "\">" + body + "</r>");
  // The output is exactly "ok" only if xmllint exits with 0 and prints no diagnostics, since
  // stderr is captured too.
  EXPECT_EQ(nwxtest::run("xmllint --noout " + file + " 2>&1 && echo ok"), "ok\n");
  // The attribute value and the text come back as written (line ends normalised).
  std::string py = nwxtest::run(
      "python3 -c 'import sys,xml.dom.minidom as m; d=m.parse(sys.argv[1]).documentElement; "
      "sys.stdout.buffer.write(d.getAttribute(\"a\").encode()+b\"|\"+d.firstChild.data.encode())' " + file);
  // The attribute keeps its CR LF because it was written as references; the text had raw line
  // ends, which parsing reduces to LF.
  EXPECT_EQ(py, value + "|line1\nline2\nline3 <&> \"q\" \xe2\x82\xac");
  std::string c14n = nwxtest::run("xmllint --c14n " + file);
  EXPECT_EQ(c14n, "<r a=\"tab&#x9;here &quot;q&quot; 'a' &lt;&amp;> \xc3\xa9&#xD;&#xA;end\">line1\nline2\nline3 &lt;&amp;&gt; \"q\" \xe2\x82\xac</r>");
  // U+0001 is no XML character: refused.
  escapeAll(_qbxXmlOuputWriterEscape, "a\x01", &rc);
  EXPECT_EQ(rc, -1);
  // The input ends inside a two-byte sequence, which is an error and not a request for more input.
  escapeAll(_qbxXmlOuputWriterEscapeAttr, "\xc3", &rc);
  EXPECT_EQ(rc, -1);
  std::string html = escapeAll(_qbxXmlOuputWriterHTMLEscape, "<\xc3\xa9>'", &rc);
  EXPECT_EQ(html, "&lt;&eacute;&gt;'");
  // Output room for only some of a replacement: it is not cut; a run of
  // plain characters is cut at the room.
  const struct {
    // Worked case: "ab<cd" with room 5 writes "ab", and the 3 bytes left cannot hold the 4 of
    // &lt;, so 2 input bytes are used; with room 6 it fits exactly and 3 are used.
    const char* in;
    int room;
    int inUsed;
    const char* out;
  } cuts[] = {{"a&", 5, 1, "a"}, {"abcdef", 3, 3, "abc"}, {"ab<cd", 5, 2, "ab"}, {"ab<cd", 6, 3, "ab&lt;"},
              {"ab\xc3\xa9", 3, 2, "ab"}, {"abc", 0, 0, ""}};
  for (const auto& c : cuts) {
    unsigned char out[16];
    int outLen = c.room, inLen = static_cast<int>(std::strlen(c.in));
    // Stopping for lack of room still returns 0, so a caller has to compare inLen with what it
    // passed to learn whether input remains.
    EXPECT_EQ(_qbxXmlOuputWriterEscape(out, &outLen, X(c.in), &inLen), 0) << c.in;
    EXPECT_EQ(inLen, c.inUsed) << c.in << " room " << c.room;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(outLen)), c.out) << c.in << " " << c.room;
  }
  char* esc = qbxXmlCreateEscapedString(X("<a \"b\">"));
  EXPECT_STREQ(esc, "&lt;a &quot;b&quot;&gt;");
  qbxXmlReleaseString(esc);
  EXPECT_EQ(qbxXmlCreateEscapedString(X("")), nullptr);
  EXPECT_EQ(xml_str_empty[0], 0);
  // Compares addresses, not contents: the two constants must be distinct objects.
  EXPECT_NE(static_cast<const void*>(xml_str_empty), static_cast<const void*>(xml_char_Null));
}

}  // namespace
