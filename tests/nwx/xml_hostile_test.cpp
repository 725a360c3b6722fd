// Hostile input to the XML library: the attribute scan over raw bytes (the
// markup it skips, chunk boundaries, encodings it leaves alone), elements
// past the attribute bound refused by the builder (text, stream, chunk) and
// the StAX reader, the bounded error lists, the XSLT bounds (nodes made,
// template depth) with the transformer usable afterwards, and callers'
// callbacks that throw (a lost connection) reaching the caller from the
// library's own frames, the object usable afterwards; callbacks whose C++
// allocations fail (operator new made to fail) answer a failure instead of
// throwing through the C library.
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "QbxXmlAttrScan.h"
#include "QbxXmlSecApi.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "QbxXslt.h"
#include "builtin/xml/XMLLibrary.h"
#include "myString.h"
#include "xml_fixture.h"

// While set, every operator new of the test program and its libraries
// throws. The sanitizers own operator new (and match it with their delete):
// there the replacement and its test are left out.
#if defined(__SANITIZE_ADDRESS__)
#define QBX_TEST_OWN_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QBX_TEST_OWN_NEW 0
#endif
#endif
#ifndef QBX_TEST_OWN_NEW
#define QBX_TEST_OWN_NEW 1
#endif
static bool g_failAllocations = false;

#if QBX_TEST_OWN_NEW
void* operator new(std::size_t size) {
  if (g_failAllocations) throw std::bad_alloc();
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
#endif

namespace {

using namespace xmltest;

std::string element(int attributes) {
  std::string t = "<r";
  for (int i = 0; i < attributes; i++) t += " a" + std::to_string(i) + "='1'";
  return t + "/>";
}

// Feeds text whole and byte by byte: both verdicts must agree.
bool scanAccepts(const std::string& text, int (*feed)(QbxXmlAttrScan*, const char*, int) = qbxXmlAttrScanFeed) {
  QbxXmlAttrScan whole, bytes;
  qbxXmlAttrScanInit(&whole);
  qbxXmlAttrScanInit(&bytes);
  bool a = feed(&whole, text.data(), static_cast<int>(text.size())) == 0;
  bool b = true;
  for (char c : text) b = feed(&bytes, &c, 1) == 0 && b;
  EXPECT_EQ(a, b) << text;
  return a;
}

class XmlHostile : public XmlFixture {
 protected:
  void SetUp() override {
    XmlFixture::SetUp();
    qbxXmlAttrScanSetLimit(3);
  }
  void TearDown() override {
    qbxXmlAttrScanSetLimit(0);
    qbxXmlAttrScanSetGroupLimit(0);
    qbxXmlBuilderSetDefaultsBounds(0, 0);
    qbxXmlBuilderSetScopeBounds(0, 0);
    qbxXmlBuilderSetExpansionBound(0);
    qbxXsltSetLimits(0, 0, 0, 0);
    XmlFixture::TearDown();
  }
};

TEST_F(XmlHostile, AttributeScanCountsStartTagsOnly) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {element(3), true},
      {element(4), false},
      {"<a x='1'><b y='2' z='3' w='4'/></a>", true},
      {"<a x='1' y='2' z='3'><b y='2' z='3' w='4' v='5'/></a>", false},
      // '=' inside values, end tags, comments, CDATA, PIs and a DOCTYPE do not count.
      {"<r a='=====' b=\"x=y>z\"/>", true},
      {"<r><!-- <x a=1 b=2 c=3 d=4> --><![CDATA[<x a=1 b=2 c=3 d=4>]]><?pi a=1 b=2 c=3 d=4?></r>", true},
      {"<!DOCTYPE r [<!ENTITY e '<x a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>'><!-- it's a=b=c=d -->"
       "<!ATTLIST r a CDATA '=' b CDATA '='>]><r/>",
       true},
      {"<!DOCTYPE r [<!-- ']' -->]><r a='1' b='2' c='3' d='4'/>", false},
      // A processing instruction in the internal subset is no literal: a
      // quote in it does not hide the start tags that follow.
      {"<!DOCTYPE r [<?p it's?>]><r a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>", false},
      {"<r>a = b = c = d = e</r>", true},
      {"<r/><!--->--><s a='1' b='2' c='3' d='4'/>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scanAccepts(c.text), c.accepted) << c.text;
  // UTF-16 is not scanned (the tree builder's check refuses the element there).
  std::string utf16;
  for (char ch : element(5)) {
    utf16 += ch;
    utf16 += '\0';
  }
  EXPECT_TRUE(scanAccepts(utf16));
}

// Text as UTF-16 or UCS-4 code units of the given width, little- or
// big-endian, after an optional byte-order mark.
std::string units(const std::u16string& text, int width, bool big, bool mark) {
  std::string out;
  auto put = [&](char16_t u) {
    for (int i = 0; i < width; i++) {
      int shift = 8 * (big ? width - 1 - i : i);
      out += static_cast<char>(shift < 16 ? (u >> shift) & 0xFF : 0);
    }
  };
  if (mark) put(0xFEFF);
  for (char16_t u : text) put(u);
  return out;
}

int feedLiterals(QbxXmlAttrScan* s, const char* data, int length) {
  if (s->seen == 0 && !s->literals) qbxXmlAttrScanInitLiterals(s);
  return qbxXmlAttrScanFeed(s, data, length);
}

TEST_F(XmlHostile, LiteralsScanCountsTheStartTagsOfEntityValues) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"<!DOCTYPE r [<!ENTITY e '<x a=\"1\" b=\"2\" c=\"3\"/>'>]><r>&e;</r>", true},
      {"<!DOCTYPE r [<!ENTITY e '<x a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>'>]><r/>", false},
      // Character references the parser expands in the declaration.
      {"<!DOCTYPE r [<!ENTITY e \"&#60;x a&#61;'1' b&#x3d;'2' c&#x3D;'3' d=&#39;4&#39;/>\">]><r/>", false},
      {"<!DOCTYPE r [<!ENTITY e \"&#60;x a='&#62;=' b='&amp;=' c='&#34;'>&#60;/x>\">]><r/>", true},
      // A literal's states end with it; the document's go on.
      {"<!DOCTYPE r [<!ENTITY e '<x a=\"1\" b=\"2'><!ENTITY f '\" c=\"3\" d=\"4\"/>'>]><r/>", true},
      {"<!DOCTYPE r SYSTEM 'r.dtd' [<!ATTLIST r a CDATA '= = = ='>]><r a='1' b='2' c='3' d='4'/>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scanAccepts(c.text, feedLiterals), c.accepted) << c.text;
}

TEST_F(XmlHostile, WideAttributeScanReadsCodeUnits) {
  std::u16string four = u"<r a='1' b='2' c='3' d='4'/>";
  // U+223D and U+3C22 hold the bytes of '"', '=' and '<'.
  std::u16string three = u"<r a='\u223D' b=\"\u3C22\" c='='/>";
  struct Case {
    int width;
    bool big, mark;
  } forms[] = {{2, false, false}, {2, false, true}, {2, true, false}, {2, true, true}, {4, false, true}, {4, true, false}};
  for (const Case& f : forms) {
    EXPECT_FALSE(scanAccepts(units(four, f.width, f.big, f.mark), qbxXmlAttrScanFeedWide)) << f.width << f.big << f.mark;
    EXPECT_TRUE(scanAccepts(units(three, f.width, f.big, f.mark), qbxXmlAttrScanFeedWide)) << f.width << f.big << f.mark;
  }
  // A document in UTF-8 is the byte feed's.
  EXPECT_TRUE(scanAccepts(element(5), qbxXmlAttrScanFeedWide));
  EXPECT_TRUE(scanAccepts("\xEF\xBB\xBF" + element(5), qbxXmlAttrScanFeedWide));
}

struct HostileChunks {
  std::string text;
  size_t at = 0;
};

int hostileRead(void* c, char* buffer, int length) {
  auto* in = static_cast<HostileChunks*>(c);
  size_t n = std::min<size_t>(static_cast<size_t>(length), std::min<size_t>(7, in->text.size() - in->at));
  std::memcpy(buffer, in->text.data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

TEST_F(XmlHostile, ElementPastTheBoundRefusedByEveryParserEntry) {
  std::vector<std::string> errors;
  qbxXmlBuilderSetErrorHandler(
      builder, [](void* u, int, int, const char* m) { static_cast<std::vector<std::string>*>(u)->push_back(m); },
      &errors);
  const std::string refusal = "Element with more than 3 attributes refused (xml.parser.maxattributes)";
  auto refused = [&](xmlDocPtr d, const char* how) {
    EXPECT_EQ(d, nullptr) << how;
    EXPECT_NE(std::find(errors.begin(), errors.end(), refusal), errors.end()) << how;
    EXPECT_STREQ(qbxXmlBuilderGetFatalError(builder), refusal.c_str()) << how;
    qbxXmlDocRelease(d);
    errors.clear();
  };
  std::string hostile = "<doc>" + element(4) + "</doc>";
  refused(parse(hostile), "text");
  refused(qbxXmlBuilderParseFromFile(builder, file("many.xml", hostile).c_str(), nullptr), "file");
  HostileChunks in{hostile};
  refused(qbxXmlBuilderParseFromStream(builder, &in, nullptr, hostileRead, nullptr), "stream");
  // UTF-16: the tree builder's check.
  std::string utf16 = "\xFF\xFE";
  for (char ch : hostile) {
    utf16 += ch;
    utf16 += '\0';
  }
  refused(qbxXmlBuilderParseFromFile(builder, file("many16.xml", utf16).c_str(), nullptr), "UTF-16 file");
  // An element declared in an entity (here with character references the
  // parser expands in the declaration) is refused at the declaration, before
  // libxml2's duplicate check of its attributes runs on a reference: even
  // with no reference at all.
  std::string declared = element(4);
  for (size_t at; (at = declared.find('=')) != std::string::npos;) declared.replace(at, 1, "&#61;");
  for (const char* body : {"<doc>&e;</doc>", "<doc/>"})
    refused(parse("<!DOCTYPE doc [<!ENTITY e \"&#60;" + declared.substr(1) + "\">]>" + body), body);
  // A document at the bound parses; a later parse does not inherit a refusal.
  xmlDocPtr d = parse("<doc>" + element(3) + "</doc>");
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(qbxXmlBuilderGetFatalError(builder), nullptr);
  qbxXmlDocRelease(d);

  // The StAX reader (the SOAP engine's reader of request bodies), which has
  // no tree builder's checks behind the scan: in UTF-8, in UTF-16 and in an
  // entity's value.
  std::string body = "<Envelope><Body>" + element(50) + "</Body></Envelope>";
  std::string body16 = "\xFF\xFE";
  for (char ch : body) {
    body16 += ch;
    body16 += '\0';
  }
  // A refusal names itself, met by the reader's first read or a later one.
  for (const std::string& text : {body, body16, "<!DOCTYPE E [<!ENTITY e \"" + element(50) + "\">]><E>&e;</E>"}) {
    QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
    HostileChunks in{text};
    int events = 0;
    if (qbxXmlStaxReaderFromStream(r, &in, nullptr, hostileRead, nullptr)) {
      while (qbxXmlStaxReaderHasNext(r) && qbxXmlStaxReaderNext(r) > 0 && events < 100) events++;
    }
    EXPECT_LT(events, 3) << text.size();
    EXPECT_STREQ(qbxXmlStaxReaderGetErrorDescription(r), refusal.c_str()) << text.size();
    qbxXmlStaxReaderRelease(&r);
  }
}

// Text in another encoding, by iconv.
std::string encoded(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
  std::string out(utf8.size() * 8 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* o = out.data();
  size_t inLeft = utf8.size(), outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1)) << to;
  iconv(cd, nullptr, nullptr, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// Encodings whose bytes hide the markup from a byte scan: EBCDIC, UTF-7
// (each '=' written "+AD0-"), ISO-2022-JP (names with U+5516, whose JIS
// bytes hold '"'), UTF-16 either order, with UTF-8 as the control.
struct HidingEncoding {
  const char* label;
  const char* iconvName;  // the text's bytes
  const char* declared;   // the declaration's name (null: no declaration)
  const char* mark;       // a byte-order mark before the text
  const char* name;       // the names' first characters
};
const HidingEncoding kHidingEncodings[] = {
    {"EBCDIC", "IBM037", "IBM037", "", "a"},
    {"UTF-7", "UTF-7", "UTF-7", "", "a"},
    {"ISO-2022-JP", "ISO-2022-JP", "ISO-2022-JP", "", "\xE5\x94\x96"},
    {"UTF-16LE with a mark", "UTF-16LE", nullptr, "\xFF\xFE", "a"},
    {"UTF-16BE declared", "UTF-16BE", "UTF-16", "", "a"},
    {"UTF-8", "UTF-8", "UTF-8", "", "a"},
};

// A document whose element r has count attributes (or namespace
// declarations), in encoding e.
std::string elementIn(const HidingEncoding& e, bool declarations, int count) {
  std::string items;
  for (int i = 0; i < count; i++) {
    std::string n = e.name + std::to_string(i);
    items += declarations ? " xmlns:" + n + "='urn:" + std::to_string(i) + "'" : " " + n + "='v'";
  }
  std::string prolog = e.declared ? std::string("<?xml version=\"1.0\" encoding=\"") + e.declared + "\"?>" : "";
  std::string rest = "<doc><r" + items + "/></doc>";
  if (std::strcmp(e.iconvName, "UTF-7") != 0) return std::string(e.mark) + encoded(prolog + rest, e.iconvName);
  std::string text = prolog;
  for (char c : encoded(rest, "UTF-7")) c == '=' ? text += "+AD0-" : text += c;
  return text;
}

// Attributes or namespace declarations on one element in the hiding
// encodings. One past the bound is refused by the tree builder (stream and
// string), by the StAX reader on a stream and by its reader of request
// bodies; at the bound each reads the element with its names decoded.
TEST_F(XmlHostile, BoundHoldsInEveryEncoding) {
  const std::string refusal = "Element with more than 3 attributes refused (xml.parser.maxattributes)";
  for (const HidingEncoding& e : kHidingEncodings) {
    for (bool declarations : {false, true}) {
      for (int count : {3, 4}) {
        std::string text = elementIn(e, declarations, count);
        std::string label = std::string(e.label) + (declarations ? " declarations " : " attributes ") +
                            std::to_string(count);
        bool read = count == 3;

        HostileChunks in{text};
        xmlDocPtr d = qbxXmlBuilderParseFromStream(builder, &in, nullptr, hostileRead, nullptr);
        EXPECT_EQ(d != nullptr, read) << label << " (tree builder, stream)";
        if (!read) {
          EXPECT_STREQ(qbxXmlBuilderGetFatalError(builder), refusal.c_str()) << label;
        }
        if (d) {
          xmlNodePtr r = xmlDocGetRootElement(d)->children;
          std::string first = declarations ? reinterpret_cast<const char*>(r->nsDef->prefix)
                                           : reinterpret_cast<const char*>(r->properties->name);
          EXPECT_EQ(first, e.name + std::string("0")) << label;
        }
        qbxXmlDocRelease(d);
        if (text.find('\0') == std::string::npos) {
          d = parse(text);
          EXPECT_EQ(d != nullptr, read) << label << " (tree builder, string)";
          qbxXmlDocRelease(d);
        }

        for (bool body : {false, true}) {
          QbxXmlStaxReader* s = qbxXmlStaxReaderCreate();
          qbxXmlStaxReaderSetLargeText(s, body ? 1 : 0);
          HostileChunks chunks{text};
          int e2 = -1, found = -1;
          std::string first;
          if (qbxXmlStaxReaderFromStream(s, &chunks, nullptr, hostileRead, nullptr)) {
            while ((e2 = qbxXmlStaxReaderNext(s)) > 0 && e2 != 18) {
              if (e2 == 1 && xmlStrEqual(qbxXmlStaxReaderGetLocalName(s), BAD_CAST "r")) {
                found = declarations ? qbxXmlStaxReaderGetNamespaceCount(s) : qbxXmlStaxReaderGetAttributeCount(s);
                const xmlChar* n = declarations ? qbxXmlStaxReaderGetNamespacePrefix(s, 0)
                                                : qbxXmlStaxReaderGetAttributeLocalName(s, 0);
                first = n ? reinterpret_cast<const char*>(n) : "";
              }
            }
          }
          const char* road = body ? " (StAX reader, request body)" : " (StAX reader, stream)";
          if (read) {
            EXPECT_EQ(e2, 18) << label << road << ": " << qbxXmlStaxReaderGetErrorDescription(s);
            EXPECT_EQ(found, 3) << label << road;
            EXPECT_EQ(first, e.name + std::string("0")) << label << road;
          } else {
            EXPECT_EQ(found, -1) << label << road;
            EXPECT_NE(e2, 18) << label << road;
            if (!body) {
              EXPECT_STREQ(qbxXmlStaxReaderGetErrorDescription(s), refusal.c_str()) << label << road;
            }
          }
          qbxXmlStaxReaderRelease(&s);
        }
      }
    }
  }
}

TEST_F(XmlHostile, ErrorListsKeepTheFirstTextsAndCountTheRest) {
  void* list = xmlErrorList_create();
  for (int i = 0; i < 250; i++) xmlErrorList_add(list, ("error " + std::to_string(i)).c_str());
  ASSERT_EQ(xmlErrorList_count(list), QBX_XML_ERRORS_KEPT + 1);
  EXPECT_STREQ(xmlErrorList_at(list, 0)->chars, "error 0");
  EXPECT_STREQ(xmlErrorList_at(list, QBX_XML_ERRORS_KEPT - 1)->chars, "error 99");
  EXPECT_STREQ(xmlErrorList_at(list, QBX_XML_ERRORS_KEPT)->chars, "150 more errors not kept");
  xmlErrorList_add(list, "one more");
  EXPECT_STREQ(xmlErrorList_at(list, QBX_XML_ERRORS_KEPT)->chars, "151 more errors not kept");
  EXPECT_EQ(xmlErrorList_at(list, QBX_XML_ERRORS_KEPT + 1), nullptr);
  xmlErrorList_clear(list);
  EXPECT_EQ(xmlErrorList_count(list), 0);
  xmlErrorList_add(list, nullptr);
  EXPECT_STREQ(xmlErrorList_at(list, 0)->chars, "");
  xmlErrorList_release(list);
}

// A stylesheet doubling a node set 30 times (a billion nodes) stops past the
// node bound with the reason, one doubling a string 40 times at the memory
// bound; endless recursion stops at the depth bound; the transformer then
// applies a sound stylesheet as before.
TEST_F(XmlHostile, XsltBoundsStopTheTransformation) {
  qbxXsltSetLimits(100, 0, 5000, 16 << 20);
  auto stylesheet = [](const std::string& body) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" + body +
           "</xsl:stylesheet>";
  };
  std::string doubling = "<xsl:variable name='v0'><n/></xsl:variable>";
  for (int i = 1; i <= 30; i++)
    doubling += "<xsl:variable name='v" + std::to_string(i) + "'><xsl:copy-of select='$v" + std::to_string(i - 1) +
                "'/><xsl:copy-of select='$v" + std::to_string(i - 1) + "'/></xsl:variable>";
  doubling += "<xsl:template match='/'><r><xsl:copy-of select='$v30'/></r></xsl:template>";
  const std::string recursion =
      "<xsl:template match='/'><xsl:call-template name='t'/></xsl:template>"
      "<xsl:template name='t'><a><xsl:call-template name='t'/></a></xsl:template>";
  // A string doubled 40 times (a terabyte) inside XPath expressions: no node made.
  std::string strings = "<xsl:variable name='s0' select=\"'0123456789abcdef'\"/>";
  for (int i = 1; i <= 40; i++)
    strings += "<xsl:variable name='s" + std::to_string(i) + "' select='concat($s" + std::to_string(i - 1) + ", $s" +
               std::to_string(i - 1) + ")'/>";
  strings += "<xsl:template match='/'><r><xsl:value-of select='string-length($s40)'/></r></xsl:template>";
  struct Case {
    std::string body;
    const char* reason;
  } cases[] = {{doubling, "more than 5000 nodes made (xml.xslt.maxnodes)"},
               {strings, "more than 16777216 bytes used (xml.xslt.maxmemory)"},
               {recursion, "infinite template recursion"}};
  xmlDocPtr source = parse("<in/>");
  ASSERT_NE(source, nullptr);
  for (const Case& c : cases) {
    xmlDocPtr sheet = parse(stylesheet(c.body));
    ASSERT_NE(sheet, nullptr);
    QbxXslt* x = qbxXsltCreate();
    std::vector<std::string> errors;
    qbxXsltSetErrorHandler(
        x, [](void* u, int, int, const char* m) { static_cast<std::vector<std::string>*>(u)->push_back(m); },
        &errors);
    ASSERT_EQ(qbxXsltLoadStyleSheetFromDocument(x, sheet), 1);
    EXPECT_EQ(qbxXsltApplyStyleSheet(x, source), nullptr);
    bool found = false;
    for (const std::string& e : errors) found = found || e.find(c.reason) != std::string::npos;
    EXPECT_TRUE(found) << c.reason << ": " << (errors.empty() ? "" : errors.front());
    xmlDocPtr sound = parse(stylesheet("<xsl:template match='/'><out/></xsl:template>"));
    ASSERT_EQ(qbxXsltLoadStyleSheetFromDocument(x, sound), 1);
    xmlDocPtr result = qbxXsltApplyStyleSheet(x, source);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(write(xmlDocGetRootElement(result)), "<out/>");
    qbxXmlDocRelease(result);
    qbxXsltRelease(x);
    qbxXmlDocRelease(sound);
    qbxXmlDocRelease(sheet);
  }
  qbxXmlDocRelease(source);
}

struct LostConnection {};

int throwingWrite(void*, const char*, int) { throw LostConnection(); }
int throwingRead(void*, char*, int) { throw LostConnection(); }
int collect(void* out, const char* data, int length) {
  static_cast<std::string*>(out)->append(data, static_cast<size_t>(length));
  return length;
}

TEST_F(XmlHostile, ThrowingCallbacksReachTheCallerAndLeaveTheObjectsUsable) {
  xmlDocPtr d = parse("<doc>" + std::string(9000, 'x') + "</doc>");
  ASSERT_NE(d, nullptr);
  std::string out;
  EXPECT_THROW(qbxXmlWriterWriteToStream(writer, d, nullptr, nullptr, throwingWrite, nullptr), LostConnection);
  EXPECT_EQ(qbxXmlWriterWriteToStream(writer, d, &out, nullptr, collect, nullptr), 1);
  EXPECT_NE(out.find("<doc>xxx"), std::string::npos);

  // The StAX writer's buffer passes the caller's write when it fills (4000 bytes) and at the end.
  QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(0);
  ASSERT_EQ(qbxXmlStaxWriterToStream(w, nullptr, nullptr, throwingWrite, nullptr), 1);
  EXPECT_THROW(
      {
        qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1);
        qbxXmlStaxWriterStartElement(w, X("doc"));
        for (int i = 0; i < 10; i++) qbxXmlStaxWriterCharacters(w, X(std::string(1000, 'y').c_str()));
        qbxXmlStaxWriterEndDocument(w);
        qbxXmlStaxWriterClose(w);
      },
      LostConnection);
  qbxXmlStaxWriterClose(w);
  out.clear();
  ASSERT_EQ(qbxXmlStaxWriterToStream(w, &out, nullptr, collect, nullptr), 1);
  EXPECT_EQ(qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1), 1);
  EXPECT_EQ(qbxXmlStaxWriterStartElement(w, X("r")), 1);
  EXPECT_EQ(qbxXmlStaxWriterEndDocument(w), 1);
  EXPECT_EQ(qbxXmlStaxWriterClose(w), 1);
  EXPECT_NE(out.find("<r></r>"), std::string::npos) << out;
  qbxXmlStaxWriterRelease(&w);

  QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
  EXPECT_THROW(qbxXmlStaxReaderFromStream(r, nullptr, nullptr, throwingRead, nullptr), LostConnection);
  qbxXmlStaxReaderRelease(&r);
  qbxXmlDocRelease(d);
}

// Each callback handed to libxml2 or xmlsec that allocates with operator new,
// its allocations failing: none throws.
TEST_F(XmlHostile, CallbacksWhoseAllocationsFailDoNotThrow) {
  if (!QBX_TEST_OWN_NEW) GTEST_SKIP() << "operator new belongs to the sanitizer";
  _DOMDocument record{};
  record.errors = xmlErrorList_create();
  auto* uris = new std::map<std::string, std::string>{{"http://example.com/a/long/schema/location.xsd", "local.xsd"}};
  record.uriRecoveryMap = uris;
  xmlDocPtr d = parse("<p:r xmlns:p='urn:p' xmlns:q='urn:q'><q:c a='1'/></p:r>");
  ASSERT_NE(d, nullptr);
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  ASSERT_NE(out, nullptr);
  bool thrown = false;
  const char* recovered = "";
  int c14n = 0;
  g_failAllocations = true;
  try {
    collectXmlError(&record, 2, 0, "an error whose text needs memory of its own");
    recovered = recoverSchemaURI(&record, "http://example.com/a/long/schema/location.xsd");
    c14n = vxm_xmlC14NExecute(d, nullptr, nullptr, QBX_C14N_1_0, nullptr, 0, out);
  } catch (...) {
    thrown = true;
  }
  g_failAllocations = false;
  EXPECT_FALSE(thrown);
  EXPECT_EQ(recovered, nullptr);
  EXPECT_EQ(c14n, -1);
  EXPECT_EQ(xmlErrorList_count(record.errors), 1);  // counted, its text not kept
  xmlOutputBufferClose(out);
  qbxXmlDocRelease(d);
  delete uris;
  xmlErrorList_release(record.errors);
}

// Hands out at most `size` bytes a read (0: as many as asked), as a
// chunked request body or a decoder's small output does.
struct SplitBody {
  std::string text;
  size_t size = 0;
  size_t at = 0;
};

int splitRead(void* c, char* buffer, int length) {
  auto* in = static_cast<SplitBody*>(c);
  size_t n = std::min(static_cast<size_t>(length), in->text.size() - in->at);
  if (in->size) n = std::min(n, in->size);
  std::memcpy(buffer, in->text.data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

// The events of an opened reader, one line each (type, name, text,
// attributes), then the reader's error if it stopped on one.
std::string walk(QbxXmlStaxReader* s) {
  std::string out;
  int e;
  while ((e = qbxXmlStaxReaderNext(s)) > 0 && e != 18) {
    out += std::to_string(e);
    if (e == 7) out += " " + S(qbxXmlStaxReaderGetPITarget(s)) + " " + S(qbxXmlStaxReaderGetPIData(s));
    if (e != 7 && qbxXmlStaxReaderHasName(s))
      out += " {" + S(qbxXmlStaxReaderGetNamespace(s)) + "}" + S(qbxXmlStaxReaderGetLocalName(s));
    if (e != 7 && qbxXmlStaxReaderHasText(s)) out += " '" + S(qbxXmlStaxReaderGetText(s)) + "'";
    for (int i = 0; e == 1 && i < qbxXmlStaxReaderGetAttributeCount(s); i++)
      out += " " + S(qbxXmlStaxReaderGetAttributeLocalName(s, i)) + "=" + S(qbxXmlStaxReaderGetAttributeValue(s, i));
    for (int i = 0; e == 1 && i < qbxXmlStaxReaderGetNamespaceCount(s); i++)
      out += " xmlns:" + S(qbxXmlStaxReaderGetNamespacePrefix(s, i)) + "=" + S(qbxXmlStaxReaderGetNamespaceURI(s, i));
    out += "\n";
  }
  if (e != 18) out += "error: " + S(X(qbxXmlStaxReaderGetErrorDescription(s)));
  return out;
}

std::string walkDocument(xmlDocPtr d) {
  if (!d) return "no document";
  QbxXmlStaxReader* s = qbxXmlStaxReaderCreate();
  std::string out = qbxXmlStaxReaderFromDocument(s, d) ? walk(s) : "not opened";
  qbxXmlStaxReaderRelease(&s);
  return out;
}

// A body reads to the same tree however it was split: read sizes 1, 2, 3,
// 7 and whole, documents with a character reference after a start tag, a
// comment, processing instructions and empty-element tags with attributes,
// in UTF-8, UTF-16 and UTF-32, on the tree builder's stream, the StAX
// reader's stream and its reader of request bodies.
TEST_F(XmlHostile, BodiesReadTheSameHoweverTheyAreSplit) {
  const char* documents[] = {
      "<p><x>&#50;</x><!--c--><y>3</y></p>",
      "<r><e a=\"1\"/><e xmlns:q='urn:q' q:b='2' c=\"&#x20AC;\"/></r>",
      "<?pi lead?><r><?pi data?>t<?q?></r><?pi tail?>",
      "<!--lead--><r>a<!-- - -->b<!---->c</r><!--tail-->",
      "<r>&#x20AC;&#65;&lt;&amp;x&#10;<s>&#x10437;</s></r>",
  };
  struct Encoding {
    const char* label;
    int width;  // 0: UTF-8
    bool big;
    const char* declared;
  } encodings[] = {
      {"UTF-8", 0, false, nullptr},
      {"UTF-8 declared", 0, false, "UTF-8"},
      {"UTF-16LE", 2, false, nullptr},
      {"UTF-16BE declared", 2, true, "UTF-16"},
      {"UTF-32LE", 4, false, nullptr},
      {"UTF-32BE", 4, true, nullptr},
  };
  for (const char* document : documents) {
    xmlDocPtr reference = parse(document);
    ASSERT_NE(reference, nullptr) << document;
    std::string expected = walkDocument(reference);
    qbxXmlDocRelease(reference);
    for (const Encoding& e : encodings) {
      std::string text = e.declared ? std::string("<?xml version=\"1.0\" encoding=\"") + e.declared + "\"?>" : "";
      text += document;
      if (e.width) text = units(std::u16string(text.begin(), text.end()), e.width, e.big, true);
      for (size_t size : {1, 2, 3, 7, 0}) {
        std::string label = std::string(e.label) + " in reads of " + std::to_string(size) + ": " + document;
        SplitBody in{text, size};
        xmlDocPtr d = qbxXmlBuilderParseFromStream(builder, &in, nullptr, splitRead, nullptr);
        EXPECT_EQ(walkDocument(d), expected) << label << " (tree builder) " << S(X(qbxXmlBuilderGetFatalError(builder)));
        qbxXmlDocRelease(d);
        for (bool body : {false, true}) {
          QbxXmlStaxReader* s = qbxXmlStaxReaderCreate();
          qbxXmlStaxReaderSetLargeText(s, body ? 1 : 0);
          SplitBody chunks{text, size};
          std::string got = qbxXmlStaxReaderFromStream(s, &chunks, nullptr, splitRead, nullptr)
                                ? walk(s)
                                : "not opened: " + S(X(qbxXmlStaxReaderGetErrorDescription(s)));
          EXPECT_EQ(got, expected) << label << (body ? " (StAX reader, request body)" : " (StAX reader, stream)");
          qbxXmlStaxReaderRelease(&s);
        }
      }
    }
  }
}

// A file read by the tree builder or the StAX reader is decoded and bounded
// as a stream is: 100,000 attributes or namespace declarations on one
// element in an encoding that hides the markup from a byte scan are refused
// at the first chunk, as in UTF-8, where reading the start tag first costs
// libxml2 seconds (a CPU limit of 2 s in a child). At the bound each file
// reads with its names decoded.
TEST_F(XmlHostile, FilesAreBoundedAsStreamsAre) {
  const std::string refusal = "Element with more than 3 attributes refused (xml.parser.maxattributes)";
  for (const HidingEncoding& e : kHidingEncodings) {
    for (bool declarations : {false, true}) {
      std::string label = std::string(e.label) + (declarations ? " declarations" : " attributes");
      std::string many = file("many.xml", elementIn(e, declarations, 100000));
      bool refused = endsWithinCpu(2, [&] {
        xmlDocPtr d = qbxXmlBuilderParseFromFile(builder, many.c_str(), nullptr);
        bool tree = !d && qbxXmlBuilderGetFatalError(builder) && refusal == qbxXmlBuilderGetFatalError(builder);
        QbxXmlStaxReader* s = qbxXmlStaxReaderCreate();
        std::string events = qbxXmlStaxReaderFromURL(s, many.c_str(), nullptr) ? walk(s) : "";
        bool stax = qbxXmlStaxReaderGetErrorDescription(s) && refusal == qbxXmlStaxReaderGetErrorDescription(s);
        return tree && stax && events.find("{}r") == std::string::npos;
      });
      EXPECT_TRUE(refused) << label;

      std::string three = file("three.xml", elementIn(e, declarations, 3));
      xmlDocPtr d = qbxXmlBuilderParseFromFile(builder, three.c_str(), nullptr);
      ASSERT_NE(d, nullptr) << label << ": " << S(X(qbxXmlBuilderGetFatalError(builder)));
      xmlNodePtr r = xmlDocGetRootElement(d)->children;
      EXPECT_EQ(S(declarations ? r->nsDef->prefix : r->properties->name), e.name + std::string("0")) << label;
      EXPECT_EQ(S(d->URL), three) << label;
      qbxXmlDocRelease(d);
      QbxXmlStaxReader* s = qbxXmlStaxReaderCreate();
      ASSERT_TRUE(qbxXmlStaxReaderFromURL(s, three.c_str(), nullptr)) << label;
      std::string events = walk(s);
      std::string first = declarations ? " xmlns:" : " ";
      EXPECT_NE(events.find("{}r" + first + e.name + "0="), std::string::npos) << label << ": " << events;
      qbxXmlStaxReaderRelease(&s);
    }
  }
}

}  // namespace

// A text handed on in reads of at most `size` bytes.
struct Pieces {
  std::string text;
  size_t size;
  size_t at = 0;
};

int piecesRead(void* c, char* buffer, int length) {
  auto* in = static_cast<Pieces*>(c);
  size_t n = std::min({static_cast<size_t>(length), in->size, in->text.size() - in->at});
  std::memcpy(buffer, in->text.data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

// Attribute defaults of an internal subset: those an element gets count
// toward the attribute bound with its written ones, and the memory defaults
// add is bounded for the whole document. Bodies of 410 KB whose 100,000
// "<e/>" each get a 10,000-byte default (an attribute or a namespace
// declaration), or 400 empty ones, are refused on every builder
// entry and by the StAX text reader; in a child whose address space leaves 96 MB beside what
// the test holds (the same body without its ATTLIST needs about 12 MB),
// each is refused within it and the body without defaults reads. Defaults
// of an ordinary size are applied.
TEST_F(XmlHostile, DefaultedAttributesCountTowardTheBounds) {
  std::string many;
  for (int i = 0; i < 100000; i++) many += "<e/>";
  std::string empties;
  for (int i = 0; i < 400; i++) empties += " a" + std::to_string(i) + " CDATA ''";
  const std::string refusal =
      "Attribute defaults of the document type amplify the document past the bound (xml.parser.maxdefaultsmemory)";
  const std::string hostile[] = {
      "<!DOCTYPE r [<!ATTLIST e a CDATA '" + std::string(10000, 'x') + "'>]><r>" + many + "</r>",
      "<!DOCTYPE r [<!ATTLIST e xmlns:p CDATA 'urn:" + std::string(10000, 'x') + "'>]><r>" + many + "</r>",
      "<!DOCTYPE r [<!ATTLIST e" + empties + ">]><r>" + many + "</r>",
  };
  const std::string plain = "<r>" + many + "</r>";
  qbxXmlAttrScanSetLimit(0);
  for (const std::string& text : hostile) {
    xmlDocPtr d = parse(text);
    EXPECT_EQ(d, nullptr);
    EXPECT_STREQ(qbxXmlBuilderGetFatalError(builder), refusal.c_str()) << "string";
    qbxXmlDocRelease(d);
    for (size_t size : {size_t{7}, text.size()}) {
      Pieces in{text, size};
      d = qbxXmlBuilderParseFromStream(builder, &in, nullptr, piecesRead, nullptr);
      EXPECT_EQ(d, nullptr);
      EXPECT_STREQ(qbxXmlBuilderGetFatalError(builder), refusal.c_str()) << "stream " << size;
      qbxXmlDocRelease(d);
    }
    d = qbxXmlBuilderParseFromFile(builder, file("defaults.xml", text).c_str(), nullptr);
    EXPECT_EQ(d, nullptr);
    EXPECT_STREQ(qbxXmlBuilderGetFatalError(builder), refusal.c_str()) << "file";
    qbxXmlDocRelease(d);
    // The StAX text reader streams the elements (it frees each it passed)
    // and refuses the same document: what the defaults add is counted over
    // the whole document.
    QbxXmlStaxReader* s = qbxXmlStaxReaderCreate();
    Pieces in{text, 4096};
    int e = qbxXmlStaxReaderFromStream(s, &in, nullptr, piecesRead, nullptr) ? 0 : -1;
    while (e == 0 || (e > 0 && e != 18)) e = qbxXmlStaxReaderNext(s);
    EXPECT_EQ(e, -1);
    EXPECT_STREQ(qbxXmlStaxReaderGetErrorDescription(s), refusal.c_str()) << "StAX text reader";
    qbxXmlStaxReaderRelease(&s);
  }
#if QBX_TEST_OWN_NEW  // the sanitizers' shadow memory takes more address space than any useful bound
  std::string status = nwxtest::run("grep VmSize /proc/" + std::to_string(getpid()) + "/status");
  rlim_t held = std::strtoull(status.c_str() + status.find_first_of("0123456789"), nullptr, 10) * 1024;
  auto within = [&](const std::string& text, bool read) {
    return endsWithinLimit(RLIMIT_AS, held + (96u << 20), [&] {
      xmlDocPtr doc = parse(text);
      const char* error = qbxXmlBuilderGetFatalError(builder);
      bool ok = read ? doc != nullptr : !doc && error && error == refusal;
      qbxXmlDocRelease(doc);
      return ok;
    });
  };
  EXPECT_TRUE(within(plain, true));
  for (const std::string& text : hostile) EXPECT_TRUE(within(text, false)) << text.substr(0, 40);
#endif
  // Ordinary defaults are applied, and count toward the attribute bound.
  xmlDocPtr d = parse("<!DOCTYPE r [<!ATTLIST e a CDATA 'left' xmlns:p CDATA 'urn:p'>]><r>" + many.substr(0, 4000) +
                      "</r>");
  ASSERT_NE(d, nullptr);
  xmlNodePtr e = xmlDocGetRootElement(d)->children;
  xmlChar* value = xmlGetProp(e, BAD_CAST "a");
  EXPECT_EQ(xmltest::S(value), "left");
  xmlFree(value);
  ASSERT_NE(e->nsDef, nullptr);
  EXPECT_EQ(xmltest::S(e->nsDef->href), "urn:p");
  qbxXmlDocRelease(d);
  qbxXmlAttrScanSetLimit(3);
  d = parse("<!DOCTYPE r [<!ATTLIST e a CDATA '1' b CDATA '2'>]><r><e c='3'/><e c='3' d='4'/></r>");
  EXPECT_EQ(d, nullptr);
  EXPECT_STREQ(qbxXmlBuilderGetFatalError(builder),
               "Element with more than 3 attributes refused (xml.parser.maxattributes)");
  qbxXmlDocRelease(d);
  d = parse("<r><e a='1'/></r>");
  EXPECT_NE(d, nullptr);
  qbxXmlDocRelease(d);
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; i++) out += text;
  return out;
}

// What every parser entry made of a document with attribute defaults: the
// number of elements named `element` whose attribute `attribute` holds
// `value`, or the refusal's text, one line an entry: the builder on the
// text, on a stream in reads of 7 bytes and on a file; the StAX text
// reader on a stream and on the file (as xml.StaxReader.readFrom reads
// one); the StAX reader of request bodies.
std::string readEverywhere(QbxXmlBuilder* b, const std::string& path, const std::string& text, const char* element,
                           const char* attribute, const char* value) {
  auto tree = [&](xmlDocPtr d) {
    if (!d) return std::string(qbxXmlBuilderGetFatalError(b) ? qbxXmlBuilderGetFatalError(b) : "not read") + "\n";
    int n = 0;
    for (xmlNodePtr e = xmlDocGetRootElement(d)->children; e; e = e->next) {
      xmlChar* v = e->type == XML_ELEMENT_NODE && xmltest::S(e->name) == element ? xmlGetProp(e, BAD_CAST attribute)
                                                                                 : nullptr;
      n += v && xmltest::S(v) == value;
      xmlFree(v);
    }
    qbxXmlDocRelease(d);
    return std::to_string(n) + "\n";
  };
  auto stax = [&](QbxXmlStaxReader* s, bool opened) {
    int n = 0, e = -1;
    if (opened) {
      while ((e = qbxXmlStaxReaderNext(s)) > 0 && e != 18) {
        if (e != 1 || xmltest::S(qbxXmlStaxReaderGetLocalName(s)) != element) continue;
        for (int i = 0; i < qbxXmlStaxReaderGetAttributeCount(s); i++)
          if (xmltest::S(qbxXmlStaxReaderGetAttributeLocalName(s, i)) == attribute)
            n += xmltest::S(qbxXmlStaxReaderGetAttributeValue(s, i)) == value;
      }
    }
    const char* error = qbxXmlStaxReaderGetErrorDescription(s);
    std::string out = e == 18 ? std::to_string(n) + "\n" : std::string(error ? error : "not read") + "\n";
    qbxXmlStaxReaderRelease(&s);
    return out;
  };
  std::string out = tree(qbxXmlBuilderParseFromString(b, text.c_str(), nullptr));
  Pieces in{text, 7};
  out += tree(qbxXmlBuilderParseFromStream(b, &in, nullptr, piecesRead, nullptr));
  out += tree(qbxXmlBuilderParseFromFile(b, path.c_str(), nullptr));
  for (int road = 0; road < 3; road++) {
    QbxXmlStaxReader* s = qbxXmlStaxReaderCreate();
    qbxXmlStaxReaderSetLargeText(s, road == 2);
    Pieces chunks{text, 4096};
    out += stax(s, road == 1 ? qbxXmlStaxReaderFromURL(s, path.c_str(), nullptr)
                             : qbxXmlStaxReaderFromStream(s, &chunks, nullptr, piecesRead, nullptr));
  }
  return out;
}

std::string sixTimes(const std::string& line) { return repeated(line + "\n", 6); }

// Documents whose empty elements take their attributes from the DTD read
// on every entry with the defaults applied, as libxml2 reads them: an
// XHTML-like table of 17,000 cells with rowspan and colspan defaults
// (85 KB; its defaults take about 8.5 MB) and a DITA-like topic of 60,000
// paragraphs with a class default (240 KB; about 16 MB).
TEST_F(XmlHostile, DefaultsOfOrdinaryDocumentTypesAreApplied) {
  qbxXmlAttrScanSetLimit(0);
  struct Case {
    std::string text;
    const char *element, *attribute, *value;
    int count;
  } cases[] = {
      {"<!DOCTYPE table [<!ATTLIST td rowspan CDATA '1' colspan CDATA '1'>]><table>" + repeated("<td/>", 17000) +
           "</table>",
       "td", "colspan", "1", 17000},
      {"<!DOCTYPE topic [<!ATTLIST p class CDATA '- topic/p '>]><topic>" + repeated("<p/>", 60000) + "</topic>", "p",
       "class", "- topic/p ", 60000},
  };
  for (const Case& c : cases) {
    std::string path = file("ordinary.xml", c.text);
    EXPECT_EQ(readEverywhere(builder, path, c.text, c.element, c.attribute, c.value),
              sixTimes(std::to_string(c.count)))
        << c.element;
    std::string lint = nwxtest::run("xmllint --nonet --dtdattr --xpath 'count(//" + std::string(c.element) + "[@" +
                                    c.attribute + "])' '" + path + "' 2>&1 | tr -d '\\n'");
    EXPECT_EQ(lint, std::to_string(c.count)) << "xmllint";
  }
}

// Defaults whose cost grows with the square of their number on one
// element, refused on all six entries together within a CPU bound of 3 s
// in a child (each entry took 8 to 40 s before): 9,999 namespace
// declarations or attributes defaulted for "e", then "<e/>" repeated to
// 1 MB and 837 KB, refused at their declaration; and 498 written
// attributes and 3 defaulted on one element, refused by the attribute
// bound, by the StAX text reader as by the builder (the reader took the
// element before).
TEST_F(XmlHostile, CostlyDefaultsRefusedOnEveryEntryWithinACpuBound) {
  qbxXmlAttrScanSetLimit(0);
  std::string declarations, attributes, written;
  for (int i = 0; i < 9999; i++) {
    declarations += "<!ATTLIST e xmlns:p" + std::to_string(i) + " CDATA #FIXED 'u'>";
    attributes += "<!ATTLIST e a" + std::to_string(i) + " CDATA 'v'>";
  }
  for (int i = 0; i < 498; i++) written += " w" + std::to_string(i) + "='1'";
  const std::string cap = "More than 1000 attribute defaults for one element refused (xml.parser.maxdefaultedattributes)";
  struct Case {
    const char* label;
    std::string text, refusal;
  } cases[] = {
      {"namespace declarations", "<!DOCTYPE r [" + declarations + "]><r>" + repeated("<e/>", 160000) + "</r>", cap},
      {"attributes", "<!DOCTYPE r [" + attributes + "]><r>" + repeated("<e/>", 160000) + "</r>", cap},
      {"written and defaulted attributes", "<!DOCTYPE r [<!ATTLIST r x CDATA '1' y CDATA '2' z CDATA '3'>]><r" +
           written + "/>",
       "Element with more than 500 attributes refused (xml.parser.maxattributes)"},
  };
  for (const Case& c : cases) {
    std::string path = file("costly.xml", c.text);
    EXPECT_TRUE(endsWithinCpu(3, [&] {
      std::string got = readEverywhere(builder, path, c.text, "e", "a0", "");
      EXPECT_EQ(got, sixTimes(c.refusal)) << c.label;
      return got == sixTimes(c.refusal);
    })) << c.label;
  }
}

// What one road made of a document: its root's name and text and the
// encoding it was labelled with, or the refusal's text.
struct Reading {
  bool read = false;
  std::string root, text, encoding, error;
};

Reading readTree(QbxXmlBuilder* b, xmlDocPtr d) {
  Reading r;
  r.read = d != nullptr;
  if (d) {
    xmlNodePtr root = xmlDocGetRootElement(d);
    r.root = xmltest::S(root->name);
    xmlChar* text = xmlNodeGetContent(root);
    r.text = xmltest::S(text);
    xmlFree(text);
    r.encoding = xmltest::S(d->encoding);
  } else if (qbxXmlBuilderGetFatalError(b)) {
    r.error = qbxXmlBuilderGetFatalError(b);
  }
  qbxXmlDocRelease(d);
  return r;
}

// The StAX reader on a stream in reads of `size` bytes: the text reader,
// or (body) the reader of request bodies, which walks the tree builder's
// document.
// A path instead of a text: the reader opens the file itself.
Reading readStax(const std::string& text, const char* charset, size_t size, bool body, const char* path = nullptr) {
  Reading out;
  QbxXmlStaxReader* s = qbxXmlStaxReaderCreate();
  qbxXmlStaxReaderSetLargeText(s, body ? 1 : 0);
  Pieces in{text, size};
  int e = -1;
  if (path ? qbxXmlStaxReaderFromURL(s, path, charset)
           : qbxXmlStaxReaderFromStream(s, &in, charset, piecesRead, nullptr)) {
    while ((e = qbxXmlStaxReaderNext(s)) > 0 && e != 18) {
      if (e == 1 && out.root.empty()) out.root = xmltest::S(qbxXmlStaxReaderGetLocalName(s));
      if (e == 3 || e == 4 || e == 5) out.text += xmltest::S(qbxXmlStaxReaderGetText(s));
    }
  }
  out.read = e == 18;
  if (!out.read && qbxXmlStaxReaderGetErrorDescription(s)) out.error = qbxXmlStaxReaderGetErrorDescription(s);
  qbxXmlStaxReaderRelease(&s);
  return out;
}

// The encoding head: only "<?xml" and a blank opens a declaration (a first
// "<?xml-stylesheet ... encoding=...?>" names nothing); a byte-order mark
// wins over a charset naming another encoding; a charset named by the
// sender wins over a declaration naming another ASCII-compatible encoding,
// whether the document comes whole or in pieces; UTF-16 with a mark and no
// declaration names no encoding, as libxml2 alone leaves it; a sequence the
// encoding does not hold is refused naming the encoding and its offset. An
// EBCDIC declaration is read to its end past the first 256 bytes (IBM500
// is not read as IBM037, whose brackets and bars differ); a declaration
// that does not end within the look ahead is refused, never read in its
// family's default. A UTF-8 byte-order mark decides over the declaration
// as over a charset (libxml2 alone reads by the declaration: "é" as "Ã©",
// and refuses a declared UTF-16). Every case on the tree builder (string,
// stream in 1- and 7-byte reads and whole) and the StAX reader (text
// reader and request bodies, which name the same refusal), each followed
// by an ordinary document.
TEST_F(XmlHostile, EncodingHeadDecidesAlikeOnEveryRoad) {
  const std::string stylesheet = "<?xml-stylesheet href=\"s\" encoding=\"UTF-7\"?>";
  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>";
  const std::string utf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?><r>+AGE-\x80</r>";
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("<r>ok</r>")) utf16 += std::string(1, c) + '\0';
  const std::string utf7Refusal =
      "Input is not valid UTF-7: invalid byte sequence at offset " + std::to_string(utf7.find('\x80'));
  const std::string blanks(300, ' ');
  const std::string ibm500 =
      encoded("<?xml version=\"1.0\"" + blanks + "encoding=\"IBM500\"?><r>[x]!|^</r>", "IBM500");
  const std::string unended = encoded("<?xml version=\"1.0\"" + std::string(5000, ' ') + "?><r>x</r>", "IBM500");
  const std::string unendedAscii = "<?xml version=\"1.0\"" + std::string(5000, ' ') + "encoding=\"UTF-7\"?><r>x</r>";
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* label;
    std::string text;
    const char* charset;
    bool read;
    const char* root;
    const char* content;
    const char* encoding;  // of the tree builder's document
    std::string error;     // the refusal's text (empty: not checked)
  } cases[] = {
      {"stylesheet PI naming UTF-7", stylesheet + "<r>x+AGE-y 1+AD0-2</r>", nullptr, true, "r", "x+AGE-y 1+AD0-2", "",
       ""},
      {"stylesheet PI, root no name", stylesheet + "<rx+AGE-y/>", nullptr, false, "", "", "", ""},
      {"stylesheet PI naming IBM037", "<?xml-stylesheet href=\"s\" encoding=\"IBM037\"?><r>ok</r>", nullptr, true,
       "r", "ok", "", ""},
      {"UTF-8 mark, charset ISO-8859-1", "\xEF\xBB\xBF<r>\xC3\xA9\xE4\xB8\xAD</r>", "iso-8859-1", true, "r",
       "\xC3\xA9\xE4\xB8\xAD", "UTF-8", ""},
      {"UTF-16LE mark, charset UTF-8", utf16, "utf-8", true, "r", "ok", "UTF-16LE", ""},
      {"Latin-1 declared, charset utf-8", latin, "utf-8", false, "", "", "", ""},
      {"Latin-1 declared, charset ISO-8859-1", latin, "ISO-8859-1", true, "r", "caf\xC3\xA9", "ISO-8859-1", ""},
      {"Latin-1 declared, no charset", latin, nullptr, true, "r", "caf\xC3\xA9", "ISO-8859-1", ""},
      {"UTF-16LE mark, no declaration", utf16, nullptr, true, "r", "ok", "", ""},
      {"UTF-7 with a byte it does not hold", utf7, nullptr, false, "", "", "", utf7Refusal},
      {"IBM500 declaration ending past byte 256", ibm500, nullptr, true, "r", "[x]!|^", "IBM500", ""},
      {"EBCDIC declaration past the look ahead", unended, nullptr, false, "", "", "",
       "XML declaration not ended within the first 4096 bytes"},
      {"declaration past the look ahead", unendedAscii, nullptr, false, "", "", "",
       "XML declaration not ended within the first 4096 bytes"},
      {"UTF-8 mark, ISO-8859-1 declared", bom + "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xC3\xA9</r>",
       nullptr, true, "r", "\xC3\xA9", "", ""},
      {"UTF-8 mark, UTF-16 declared", bom + "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\xC3\xA9</r>", nullptr,
       true, "r", "\xC3\xA9", "", ""},
      {"UTF-8 mark, UTF-7 declared", bom + "<?xml version='1.0' encoding='UTF-7'?><r>+AGE-</r>", nullptr, true, "r",
       "+AGE-", "", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, Reading>> roads;
    if (c.text.find('\0') == std::string::npos)
      roads.emplace_back("string", readTree(builder, qbxXmlBuilderParseFromString(builder, c.text.c_str(), c.charset)));
    for (size_t size : {size_t{1}, size_t{7}, c.text.size()}) {
      Pieces in{c.text, size};
      roads.emplace_back("stream " + std::to_string(size),
                         readTree(builder, qbxXmlBuilderParseFromStream(builder, &in, c.charset, piecesRead, nullptr)));
      roads.emplace_back("StAX " + std::to_string(size), readStax(c.text, c.charset, size, false));
      roads.emplace_back("StAX body " + std::to_string(size), readStax(c.text, c.charset, size, true));
    }
    std::string path = file("head.xml", c.text);
    roads.emplace_back("file", readTree(builder, qbxXmlBuilderParseFromFile(builder, path.c_str(), c.charset)));
    roads.emplace_back("StAX file", readStax("", c.charset, 0, false, path.c_str()));
    for (const auto& [road, r] : roads) {
      std::string at = std::string(c.label) + " (" + road + ")";
      EXPECT_EQ(r.read, c.read) << at << ": " << r.error;
      if (c.read) {
        EXPECT_EQ(r.root, c.root) << at;
        EXPECT_EQ(r.text, c.content) << at;
      }
      if (!c.error.empty()) {
        EXPECT_EQ(r.error, c.error) << at;
      }
      if (road.rfind("StAX", 0) != 0 && c.encoding) {
        EXPECT_EQ(r.encoding, c.encoding) << at;
      }
    }
    Reading after = readTree(builder, parse("<r>ok</r>"));
    EXPECT_TRUE(after.read) << c.label;
  }
  // libxml2 alone names no encoding for UTF-16 with a mark and no declaration.
  xmlDocPtr alone = xmlReadMemory(utf16.data(), static_cast<int>(utf16.size()), nullptr, nullptr, 0);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(alone->encoding, nullptr);
  xmlFreeDoc(alone);
}

// Documents libxml2 reads, among them some on which it raises a report at
// error level and reads on: an ID or xml:id given twice, an xml:id that is
// no name (the validity domain, which no road validates), a namespace name
// its URI parser does not take (an IRI, a blank or a bar in a URN, a
// relative reference). Every road reads each as "xmllint --stream" does,
// to the tree's text: the tree builder (string, stream whole and in 7-byte
// reads, file), the text reader (stream, file) and the reader of request
// bodies (whole and in 7-byte reads), each followed by a document the
// readers refuse and an ordinary one.
std::string pipes(int n) { return std::string(static_cast<size_t>(n), '|'); }

std::string alternatives(int n) {
  std::string t = "^(w0";
  for (int i = 1; i < n; i++) t += "|w" + std::to_string(i);
  return t + ")$";
}

std::string countryCodes() {
  std::string t;
  for (char a = 'A'; a <= 'J'; a++)
    for (char b = 'A'; b <= 'Y'; b++) t += std::string(t.empty() ? "" : "|") + a + b;
  return t;
}

TEST_F(XmlHostile, LegitimateDocumentsReadOnEveryRoadAsXmllintReadsThem) {
  const std::string table[] = {
      "<r><a xml:id=\"x\"/><b xml:id=\"x\">t</b></r>",
      "<r xml:id=\"1\">t</r>",
      "<!DOCTYPE r [<!ATTLIST a i ID #IMPLIED>]><r><a i=\"x\"/><a i=\"x\">t</a></r>",
      "<r xmlns=\"urn:a b\">t</r>",
      "<r xmlns=\"http://example.com/\xC3\xBC/ns\">t</r>",
      "<r xmlns=\"urn:a|b\">t</r>",
      "<r xmlns:p=\"a b\"><p:e>t</p:e></r>",
      "<r xmlns=\"rel\">t</r>",
      "<?xml version='1.0'?><!--c--><?pi d?><r><![CDATA[x]]>&amp;<e></e><f/></r><!--after-->",
      "<!DOCTYPE r [<!ENTITY e 'v'><!ATTLIST r a CDATA 'd' xmlns:q CDATA #FIXED 'urn:q'>]><r>&e;<q:e/></r>",
      "<p:r xmlns:p='urn:p'><p:e xmlns='urn:d'>t</p:e></p:r>",
      "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><r>\xC3\xA9</r>",
      ("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"
       "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body><p>a&nbsp;b</p></body></html>"),
      // Five enumerated attributes of 250 names each in one declaration, and
      // the same group brought by a parameter entity into each of them.
      "<!DOCTYPE r [<!ATTLIST r from (" + countryCodes() + ") #IMPLIED to (" + countryCodes() + ") #IMPLIED via (" +
          countryCodes() + ") #IMPLIED origin (" + countryCodes() + ") #IMPLIED home (" + countryCodes() +
          ") #IMPLIED>]><r from='AB' home='JY'>t</r>",
      "<!DOCTYPE r [<!ENTITY % c '" + countryCodes() + "'><!ENTITY % d \"<!ATTLIST r from (&#37;c;) #IMPLIED to " +
          "(&#37;c;) #IMPLIED via (&#37;c;) #IMPLIED origin (&#37;c;) #IMPLIED home (&#37;c;) #IMPLIED>\">%d;]>" +
          "<r from='AB'>t</r>",
      // A '|' outside the groups of the internal subset is no separator:
      // in an entity's value (a rule of 1,000 bars), in an attribute's
      // default (a regular expression of 1,100 alternatives), in a comment
      // or a processing instruction, in the literals of declarations a
      // parameter entity brings, in a parameter entity referenced inside an
      // entity's value; an enumerated type after them counts its own names.
      "<!DOCTYPE r [<!ENTITY rule \"" + pipes(1000) + "\">]><r>&rule;</r>",
      "<!DOCTYPE r [<!ATTLIST r pattern CDATA '" + alternatives(1100) + "'>]><r/>",
      "<!DOCTYPE r [<!-- " + pipes(1100) + " --><?p " + pipes(1100) + "?><!ENTITY e \"it's " + pipes(1100) +
          "\"><!ATTLIST r a (x|y) 'x' b CDATA \"" + pipes(1100) + "\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY % d \"<!-- don't " + pipes(1100) + " --><!ENTITY rule '" + pipes(1100) +
          "'><!ATTLIST r p CDATA '" + alternatives(1100) + "'>\">%d;]><r>&rule;</r>",
      "<!DOCTYPE r [<!ENTITY % bars '" + pipes(1100) + "'><!ENTITY % d \"<!ENTITY rule '&#37;bars;'>\">%d;]>" +
          "<r>&rule;</r>",
  };
  for (const std::string& text : table) {
    const char* doc = text.c_str();
    std::string path = file("legit.xml", text);
    EXPECT_EQ(nwxtest::run("xmllint --stream --nonet --noout '" + path + "' >/dev/null 2>&1; echo $?"), "0\n") << doc;
    Reading tree = readTree(builder, qbxXmlBuilderParseFromString(builder, doc, nullptr));
    ASSERT_TRUE(tree.read) << doc << ": " << tree.error;
    std::vector<std::pair<std::string, Reading>> roads;
    for (size_t size : {size_t{7}, text.size()}) {
      Pieces in{text, size};
      roads.emplace_back("stream " + std::to_string(size),
                         readTree(builder, qbxXmlBuilderParseFromStream(builder, &in, nullptr, piecesRead, nullptr)));
      roads.emplace_back("StAX body " + std::to_string(size), readStax(text, nullptr, size, true));
    }
    roads.emplace_back("StAX", readStax(text, nullptr, text.size(), false));
    roads.emplace_back("file", readTree(builder, qbxXmlBuilderParseFromFile(builder, path.c_str(), nullptr)));
    roads.emplace_back("StAX file", readStax("", nullptr, 0, false, path.c_str()));
    for (const auto& [road, r] : roads) {
      EXPECT_TRUE(r.read) << doc << " (" << road << "): " << r.error;
      EXPECT_EQ(r.root, tree.root) << doc << " (" << road << ")";
      EXPECT_EQ(r.text, tree.text) << doc << " (" << road << ")";
    }
    EXPECT_FALSE(readStax("<r><p:e/></r>", nullptr, 13, true).read) << doc;
    EXPECT_TRUE(readStax("<r>ok</r>", nullptr, 9, true).read) << doc;
  }
}

// The roads a received or loaded document takes: the tree builder on a
// text, a stream (4 KB reads) and a file; the StAX text reader; the StAX
// reader of request bodies. With entity expansion on or off. What the
// road made of the document: read, or the refusal's text.
enum class Road { String, Stream, File, Stax, Body };
const std::pair<Road, const char*> kRoads[] = {{Road::String, "tree, text"},
                                               {Road::Stream, "tree, stream"},
                                               {Road::File, "tree, file"},
                                               {Road::Stax, "StAX text reader"},
                                               {Road::Body, "StAX request body"}};

Reading readOn(Road road, QbxXmlBuilder* b, const std::string& text, const std::string& path, bool expand,
               size_t pieces = 4096) {
  if (road == Road::Stax || road == Road::Body) {
    Reading out;
    QbxXmlStaxReader* s = qbxXmlStaxReaderCreate();
    qbxXmlStaxReaderSetLargeText(s, road == Road::Body);
    qbxXmlStaxReaderExpandEntityRef(s, expand);
    Pieces in{text, pieces};
    int e = -1;
    if (qbxXmlStaxReaderFromStream(s, &in, nullptr, piecesRead, nullptr)) {
      while ((e = qbxXmlStaxReaderNext(s)) > 0 && e != 18) {
      }
    }
    out.read = e == 18;
    if (!out.read && qbxXmlStaxReaderGetErrorDescription(s)) out.error = qbxXmlStaxReaderGetErrorDescription(s);
    qbxXmlStaxReaderRelease(&s);
    return out;
  }
  qbxXmlBuilderSetExpandEntityRef(b, expand);
  Pieces in{text, pieces};
  xmlDocPtr d = road == Road::String   ? qbxXmlBuilderParseFromString(b, text.c_str(), nullptr)
                : road == Road::Stream ? qbxXmlBuilderParseFromStream(b, &in, nullptr, piecesRead, nullptr)
                                       : qbxXmlBuilderParseFromFile(b, path.c_str(), nullptr);
  Reading r = readTree(b, d);
  qbxXmlBuilderSetExpandEntityRef(b, 0);
  return r;
}

// The shapes on which libxml2 works in more than linear time, each at two
// sizes, read on every road in a child under a CPU limit of 3 s (each
// took seconds to minutes at the larger size before; bounded, both sizes
// take a few hundredths): a cost that grows faster than the body is
// stopped by the limit wherever it appears. Each gives the same answer at
// both sizes (read, or refused naming its setting), and the road then
// reads an ordinary document. A shape is a row: to add one, give its text
// at a size, the two sizes and the answer.
std::string attributes(int count, const char* name = "a") {
  std::string t;
  for (int i = 0; i < count; i++) t += " " + std::string(name) + std::to_string(i) + "=''";
  return t;
}

std::string nestedDeclarations(int levels, int each, int elements) {
  std::string t;
  for (int l = 0; l < levels; l++) {
    t += "<d";
    for (int i = 0; i < each; i++) t += " xmlns:p" + std::to_string(l) + "_" + std::to_string(i) + "='u'";
    t += ">";
  }
  t += repeated("<e/>", elements);
  for (int l = 0; l < levels; l++) t += "</d>";
  return t;
}

// An internal subset that references `references` times one parameter
// entity declaring an enumerated type of `names` names.
std::string enumerationReferences(int names, int references) {
  std::string t = "<!DOCTYPE r [<!ENTITY % a \"<!ATTLIST e a (n0";
  for (int i = 1; i < names; i++) t += "|n" + std::to_string(i);
  return t + ") 'n0'>\">" + repeated("%a;", references) + "]><r/>";
}

// `count` comments of 1,000 hyphens, none closed.
std::string hyphenComments(int count) { return "<r>" + repeated("<!--" + std::string(1000, '-'), count) + "</r>"; }

struct GrowthShape {
  const char* name;
  std::string (*make)(int size);
  int small, large;
  bool expand;           // entity expansion on
  std::string answer;    // the refusal's text; empty: read
};

const GrowthShape kGrowthShapes[] = {
    {"elements of 10,000 attributes", [](int n) { return "<r>" + repeated("<e" + attributes(10000) + "/>", n) + "</r>"; },
     2, 11, false, "Element with more than 500 attributes refused (xml.parser.maxattributes)"},
    {"elements of 500 attributes", [](int n) { return "<r>" + repeated("<e" + attributes(500) + "/>", n) + "</r>"; },
     8, 60, false, ""},
    {"8 levels of 250 namespace declarations", [](int n) { return nestedDeclarations(8, 250, n); }, 5000, 50000,
     false, "More than 1024 namespace declarations in scope refused (xml.parser.maxnamespaces)"},
    {"1024 namespace declarations in scope", [](int n) { return nestedDeclarations(4, 256, n); }, 10000, 80000, false,
     ""},
    {"defaults for distinct elements",
     [](int n) {
       std::string t = "<!DOCTYPE r [";
       for (int i = 0; i < n; i++) t += "<!ATTLIST e" + std::to_string(i) + " a CDATA 'v'>";
       return t + "]><r/>";
     },
     5000, 40000, false, "Attribute defaults for more than 2000 elements refused (xml.parser.maxdefaultedelements)"},
    {"names of one enumerated type",
     [](int n) {
       std::string t = "<!DOCTYPE r [<!ATTLIST r a (t0";
       for (int i = 1; i < n; i++) t += "|t" + std::to_string(i);
       return t + ") #IMPLIED>]><r/>";
     },
     20000, 100000, false, "Declaration with more than 1000 names in its groups refused (xml.parser.maxgroupnames)"},
    // One parameter entity holding a declaration of 999 names, referenced
    // again and again (8,000 times in 29 KB took 10 s): the names brought
    // count over the whole document.
    {"one parameter entity of 999 names referenced again and again",
     [](int n) { return enumerationReferences(999, n); }, 200, 8000, false,
     "Declaration with more than 1000 names in its groups refused (xml.parser.maxgroupnames)"},
    {"parameter entities of 900 names joined in one enumerated type",
     [](int n) {
       std::string t = "<!DOCTYPE r [", group;
       for (int k = 0; k < n; k++) {
         t += "<!ENTITY % g" + std::to_string(k) + " \"";
         for (int i = 0; i < 900; i++) t += (i ? "|n" : "n") + std::to_string(k) + "_" + std::to_string(i);
         t += "\">";
         group += (k ? "|&#37;g" : "&#37;g") + std::to_string(k) + ";";
       }
       return t + "<!ENTITY % d \"<!ATTLIST r a (" + group + ") #IMPLIED>\">%d;]><r/>";
     },
     5, 60, false, "Declaration with more than 1000 names in its groups refused (xml.parser.maxgroupnames)"},
    // A table whose cells each hold a copy of an image element (about 900
    // bytes in the tree) reads, as xmllint --noent reads it; the copies
    // take more than the defaults bound, which they counted against before.
    {"copies of an image element in table cells",
     [](int n) {
       return "<!DOCTYPE table [<!ENTITY yes \"<img src='yes.png' alt='yes' class='icon'/>\"><!ENTITY no "
              "\"<img src='no.png' alt='no' class='icon'/>\">]><table>" +
              repeated("<tr><td>&yes;</td><td>&no;</td></tr>", n / 2) + "</table>";
     },
     2000, 6000, true, ""},
    // An entity of 200 elements in 800 bytes, copied thousands of times.
    {"copies of an entity of 200 empty elements",
     [](int n) { return "<!DOCTYPE r [<!ENTITY e '" + repeated("<i/>", 200) + "'>]><r>" + repeated("&e;", n) + "</r>"; },
     3000, 15000, true, "Entity expansion amplifies the document past the bound (xml.parser.maxexpansionmemory)"},
    {"entity of defaulted elements referenced",
     [](int n) {
       return "<!DOCTYPE r [<!ATTLIST p a CDATA '" + std::string(10000, 'x') + "'><!ENTITY e '" +
              repeated("<p/>", 10) + "'>]><r>" + repeated("&e;", n) + "</r>";
     },
     1500, 7500, true,
     "Attribute defaults of the document type amplify the document past the bound (xml.parser.maxdefaultsmemory)"},
};

TEST_F(XmlHostile, CostsGrowWithTheBodyOnEveryRoad) {
  qbxXmlAttrScanSetLimit(0);
  qbxXmlBuilderSetDefaultsBounds(4 << 20, 0);  // the copies refused sooner, as at the default in a larger body
  qbxXmlBuilderSetExpansionBound(8 << 20);
  for (const GrowthShape& shape : kGrowthShapes) {
    const std::string texts[] = {shape.make(shape.small), shape.make(shape.large)};
    const std::string paths[] = {file("small.xml", texts[0]), file("large.xml", texts[1])};
    for (const auto& entry : kRoads) {
      Road road = entry.first;
      const char* label = entry.second;
      std::string at = std::string(shape.name) + " (" + label + ")";
      EXPECT_TRUE(endsWithinCpu(3, [&] {
        bool ok = true;
        for (int i = 0; i < 2; i++) {
          Reading r = readOn(road, builder, texts[i], paths[i], shape.expand);
          ok = r.read == shape.answer.empty() && r.error == shape.answer && ok;
          if (!ok) std::fprintf(stderr, "%s, size %d: %s\n", at.c_str(), i ? shape.large : shape.small, r.error.c_str());
        }
        return readOn(road, builder, "<r>ok</r>", file("ok.xml", "<r>ok</r>"), shape.expand).read && ok;
      })) << at;
    }
  }
}

// A read in which an allocation failed is refused with that reason on every
// road, never a document missing what could not be copied: entity
// expansion on, the defaults bound lifted, in a child whose address space
// leaves 64 MB beside what the test holds. Before, the tree came back
// (a status of 0, 283,416 of 400,000 children) and the text reader ended
// with "End of stream".
TEST_F(XmlHostile, AFailedAllocationRefusesTheRead) {
#if QBX_TEST_OWN_NEW  // the sanitizers' shadow memory takes more address space than any useful bound
  qbxXmlAttrScanSetLimit(0);
  const std::string text = "<!DOCTYPE r [<!ATTLIST p a CDATA '" + std::string(10000, 'x') + "'><!ENTITY e '" +
                           repeated("<p/>", 10) + "'>]><r>" + repeated("&e;", 40000) + "</r>";
  const std::string path = file("copies.xml", text);
  std::string status = nwxtest::run("grep VmSize /proc/" + std::to_string(getpid()) + "/status");
  rlim_t held = std::strtoull(status.c_str() + status.find_first_of("0123456789"), nullptr, 10) * 1024;
  for (const auto& entry : kRoads) {
    Road road = entry.first;
    const char* label = entry.second;
    EXPECT_TRUE(endsWithinLimit(RLIMIT_AS, held + (64u << 20), [&] {
      qbxXmlBuilderSetDefaultsBounds(1L << 50, 0);
      Reading r = readOn(road, builder, text, path, true);
      bool refused = !r.read && r.error.find("Memory allocation failed") != std::string::npos;
      if (!refused) std::fprintf(stderr, "%s: %s\n", label, r.read ? "read" : r.error.c_str());
      return refused && readOn(road, builder, "<r>ok</r>", file("ok.xml", "<r>ok</r>"), true).read;
    })) << label;
  }
#else
  GTEST_SKIP() << "the sanitizers' shadow memory takes the address space";
#endif
}

// Documents whose defaults add more than the bound's floor (lowered here to
// 256 KiB, as the 32 MiB default is to documents 128 times larger) read on every
// road: what defaults may add grows with the bytes read (a DITA-like topic
// of paragraphs with a class default, an XHTML table whose cells take
// rowspan and colspan), and a namespace declaration written on the element
// its #FIXED default names adds nothing. The StAX text reader, which keeps
// nothing, bounds what one element receives: a table of empty cells whose
// defaults take 100 times its bytes is refused by the tree roads and read
// by it. Before, each was refused on every road.
TEST_F(XmlHostile, DefaultsBoundGrowsWithTheDocument) {
  qbxXmlAttrScanSetLimit(0);
  qbxXmlBuilderSetDefaultsBounds(256 << 10, 0);
  struct Case {
    std::string text;
    const char *element, *attribute, *value;
    int count;
  } cases[] = {
      {"<!DOCTYPE topic [<!ATTLIST p class CDATA '- topic/p '>]><topic>" +
           repeated("<p>A paragraph of the topic, with its text.</p>", 1500) + "</topic>",
       "p", "class", "- topic/p ", 1500},
      {"<!DOCTYPE table [<!ATTLIST td rowspan CDATA '1' colspan CDATA '1'>]><table>" +
           repeated("<td>cell 1234</td>", 1000) + "</table>",
       "td", "colspan", "1", 1000},
      {"<!DOCTYPE r [<!ATTLIST e xmlns:p CDATA #FIXED 'urn:p' a CDATA #IMPLIED>]><r>" +
           repeated("<e xmlns:p=\"urn:p\"/>", 5000) + "</r>",
       "e", "a", "", 0},
  };
  for (const Case& c : cases) {
    std::string path = file("grown.xml", c.text);
    EXPECT_EQ(readEverywhere(builder, path, c.text, c.element, c.attribute, c.value),
              sixTimes(std::to_string(c.count)))
        << c.element;
  }
  // The declarations of the last case are kept, one on each element.
  xmlDocPtr d = parse(cases[2].text);
  ASSERT_NE(d, nullptr);
  xmlNodePtr e = xmlDocGetRootElement(d)->children;
  ASSERT_NE(e->nsDef, nullptr);
  EXPECT_EQ(e->nsDef->next, nullptr);
  EXPECT_EQ(xmltest::S(e->nsDef->href), "urn:p");
  qbxXmlDocRelease(d);

  const std::string empties = "<!DOCTYPE table [<!ATTLIST td rowspan CDATA '1' colspan CDATA '1'>]><table>" +
                              repeated("<td/>", 1000) + "</table>";
  const std::string refusal =
      "Attribute defaults of the document type amplify the document past the bound (xml.parser.maxdefaultsmemory)";
  for (const auto& entry : kRoads) {
    Road road = entry.first;
    const char* label = entry.second;
    Reading r = readOn(road, builder, empties, file("empties.xml", empties), false);
    EXPECT_EQ(r.read, road == Road::Stax) << label << ": " << r.error;
    if (road != Road::Stax) {
      EXPECT_EQ(r.error, refusal) << label;
    }
  }
}

// The copies entity expansion makes count against their own bound, which
// grows with the document (64 times its bytes, lowered here to a floor of
// 1 MiB): a table of 4,000 cells each holding a copy of an image element
// (140 KB, 3.6 MB of copies) reads on every road; the same copies written
// one after the other (20 KB) are refused naming the setting, except by
// the StAX text reader, which frees each copy once read (512 times the
// bytes). Before, the copies counted as attribute defaults, 40,000 of them
// refused at the 32 MiB of xml.parser.maxdefaultsmemory with the defaults'
// text though the document declared none.
TEST_F(XmlHostile, EntityCopiesCountAgainstTheirOwnBound) {
  qbxXmlAttrScanSetLimit(0);
  qbxXmlBuilderSetExpansionBound(1 << 20);
  const std::string entities =
      "<!DOCTYPE table [<!ENTITY yes \"<img src='yes.png' alt='yes' class='icon'/>\">]>";
  const std::string table = entities + "<table>" + repeated("<tr><td>&yes;</td><td>Yes</td></tr>", 4000) + "</table>";
  const std::string dense = entities + "<table>" + repeated("&yes;", 4000) + "</table>";
  // A text of 10,000 bytes copied into the attribute values of 400
  // elements, directly or through an entity of references to it (libxml2
  // copies the text, no tree): 22 MB from 16 KB, refused on every road.
  // Before, such copies were not counted at all: 2,000 elements of the
  // second made 1 GB.
  const std::string valued = "<!DOCTYPE r [<!ENTITY b '" + std::string(10000, 'x') + "'><!ENTITY t '" +
                             repeated("&b;", 10) + "'>]><r>" + repeated("<e a='&b;'/>", 200) +
                             repeated("<e a='&t;'/>", 200) + "</r>";
  const std::string refusal = "Entity expansion amplifies the document past the bound (xml.parser.maxexpansionmemory)";
  for (const auto& entry : kRoads) {
    Road road = entry.first;
    const char* label = entry.second;
    Reading r = readOn(road, builder, table, file("table.xml", table), true);
    EXPECT_TRUE(r.read) << label << ": " << r.error;
    r = readOn(road, builder, dense, file("dense.xml", dense), true);
    EXPECT_EQ(r.read, road == Road::Stax) << label << ": " << r.error;
    if (road != Road::Stax) {
      EXPECT_EQ(r.error, refusal) << label;
    }
    r = readOn(road, builder, valued, file("valued.xml", valued), true);
    EXPECT_EQ(r.error, refusal) << label;
    // Without expansion nothing is copied.
    EXPECT_TRUE(readOn(road, builder, dense, file("dense.xml", dense), false).read) << label;
  }
  // The copies of the table are in the tree.
  qbxXmlBuilderSetExpandEntityRef(builder, 1);
  xmlDocPtr d = parse(table);
  qbxXmlBuilderSetExpandEntityRef(builder, 0);
  ASSERT_NE(d, nullptr);
  xmlNodePtr img = xmlDocGetRootElement(d)->children->children->children;
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(xmltest::S(img->name), "img");
  qbxXmlDocRelease(d);
}


// Rows read on every road in pieces of 1 to 5 bytes, each answer read or
// refused naming its setting:
// - the body of references to one parameter entity of 999 names (a CPU
//   limit of 5 s for the five reads of each row on each road; before, each
//   read of this one took 10 s);
// - the expansion bound at its ratio of the bytes read so far (64 times on
//   the tree roads, 512 on the StAX text reader, whose copies are freed
//   once read): a text copied into the attribute values of elements at
//   a ratio of the whole document just under the bound reads, just over
//   it is refused;
// - a table whose cells come from an entity and take rowspan and colspan
//   from the DTD, as xmllint --noent --dtdattr reads it: the tree roads
//   refuse its defaults naming the setting; the StAX text reader, which
//   frees each copy once read, counts the defaults of a copy while it is
//   held and reads it (before, it was refused there with a text naming no
//   setting).
// The floors of the bounds are lowered (64 KiB of copies where the ratio
// is shown, 256 KiB of defaults) so that the ratios decide in small
// documents.
// Lines of eight references to one text in an attribute value, the text
// as long as makes the copies `ratio` times the bytes of the whole
// document: the copies grow faster than the bytes read, and pass the ratio
// only at the end when it is over the bound.
std::string copiedIntoAttributes(double ratio, int lines) {
  const std::string head = "<!DOCTYPE r [<!ENTITY t '", body = "'>]><r>", tail = "</r>";
  const std::string line = "<e a='&t;&t;&t;&t;&t;&t;&t;&t;'/>";
  double fixed = static_cast<double>(head.size() + body.size() + tail.size() + line.size() * lines);
  auto length = static_cast<size_t>(ratio * fixed / (8.0 * lines - ratio));
  return head + std::string(length, 'x') + body + repeated(line, lines) + tail;
}

TEST_F(XmlHostile, BoundsHoldAtTheirRatiosInSmallPiecesOnEveryRoad) {
  qbxXmlAttrScanSetLimit(0);
  qbxXmlBuilderSetDefaultsBounds(256 << 10, 0);
  const std::string groups = "Declaration with more than 1000 names in its groups refused (xml.parser.maxgroupnames)";
  const std::string expanded = "Entity expansion amplifies the document past the bound (xml.parser.maxexpansionmemory)";
  const std::string defaulted =
      "Attribute defaults of the document type amplify the document past the bound (xml.parser.maxdefaultsmemory)";
  const std::string table = "<!DOCTYPE table [<!ATTLIST td rowspan CDATA '1' colspan CDATA '1'><!ENTITY y "
                            "\"<td class='y'>yes</td>\">]><table>" +
                            repeated("<tr>&y;&y;&y;&y;</tr>\n", 1000) + "</table>";
  EXPECT_EQ(nwxtest::run("xmllint --noent --dtdattr --nonet --noout '" + file("table.xml", table) +
                         "' >/dev/null 2>&1; echo $?"),
            "0\n");
  struct Row {
    const char* name;
    std::string text;
    bool expand;
    std::string tree, stax;  // the answer of the tree roads and of the StAX text reader; empty: read
    long expansionFloor;
  } rows[] = {
      {"references to one parameter entity of 999 names", enumerationReferences(999, 8000), false, groups, groups, 0},
      {"copies 63 times the bytes", copiedIntoAttributes(63, 300), true, "", "", 64 << 10},
      {"copies 66 times the bytes", copiedIntoAttributes(66, 300), true, expanded, "", 64 << 10},
      {"copies 505 times the bytes", copiedIntoAttributes(505, 300), true, expanded, "", 64 << 10},
      {"copies 525 times the bytes", copiedIntoAttributes(525, 300), true, expanded, expanded, 64 << 10},
      {"table of cells from an entity with defaults", table, true, defaulted, "", 0},
  };
  for (const Row& row : rows) {
    qbxXmlBuilderSetExpansionBound(row.expansionFloor);
    std::string path = file("row.xml", row.text);
    for (const auto& entry : kRoads) {
      Road road = entry.first;
      const std::string& answer = road == Road::Stax ? row.stax : row.tree;
      std::string at = std::string(row.name) + " (" + entry.second + ")";
      EXPECT_TRUE(endsWithinCpu(5, [&] {
        bool ok = true;
        for (size_t pieces = 1; pieces <= 5; pieces++) {
          Reading r = readOn(road, builder, row.text, path, row.expand, pieces);
          if (r.read == answer.empty() && r.error == answer) continue;
          std::fprintf(stderr, "%s in pieces of %zu: %s\n", at.c_str(), pieces, r.read ? "read" : r.error.c_str());
          ok = false;
        }
        return ok;
      })) << at;
    }
  }
}

// Comments of hyphens never closed: libxml2 raised one error per hyphen,
// each copying the comment read so far (0.5 MB took 2 minutes of CPU). The
// read stops at its first fatal error (the tree builder, which lists a
// document's errors, at the 101st): 200 KB is refused on every road, in
// pieces of 1-5 bytes, well inside a CPU guard the square would pass, and
// the road then reads an ordinary document.
TEST_F(XmlHostile, CommentsOfHyphensStopAtTheFirstErrorsOnEveryRoad) {
  const std::string text = hyphenComments(200), path = file("hyphens.xml", text);
  for (const auto& entry : kRoads) {
    Road road = entry.first;
    EXPECT_TRUE(endsWithinCpu(3, [&] {
      bool ok = true;
      for (size_t pieces = 1; pieces <= 5; pieces++) {
        Reading r = readOn(road, builder, text, path, false, pieces);
        if (r.read || r.error.empty()) ok = false;
      }
      return readOn(road, builder, "<r>ok</r>", file("ok.xml", "<r>ok</r>"), false).read && ok;
    })) << entry.second;
  }
}
