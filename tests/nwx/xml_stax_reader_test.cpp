// The StAX reader: event lists against Python's namespace-aware xml.sax over
// a corpus, empty elements, errors 10004/10009/10010/10011, namespaces and
// attributes, external entities refused, conversion to DOM, event records
// reused without stale parts, long texts of streams bounded elsewhere.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QbxXmlHead.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlTree.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

class XmlStaxReader : public XmlFixture {
 protected:
  void SetUp() override {
    XmlFixture::SetUp();
    r = qbxXmlStaxReaderCreate();
  }
  void TearDown() override {
    qbxXmlStaxReaderRelease(&r);
    XmlFixture::TearDown();
  }
  // The events of a file in the mapped form of the Python reference.
  std::string events(const std::string& path) {
    std::string out, text;
    auto flush = [&] {
      if (!text.empty()) out += "T " + text + "\n";
      text.clear();
    };
    if (!qbxXmlStaxReaderFromURL(r, path.c_str(), nullptr)) return "open failed";
    for (int e = qbxXmlStaxReaderNext(r); e != 18 && e != -1; e = qbxXmlStaxReaderNext(r)) {
      if (e == 3 || e == 4 || e == 13 || e == 14) {
        text += S(qbxXmlStaxReaderGetText(r));
        continue;
      }
      if (e == 8) continue;  // xml.sax's content handler sees no comments
      flush();
      if (e == 1) out += "S {" + S(qbxXmlStaxReaderGetNamespace(r)) + "}" + S(qbxXmlStaxReaderGetLocalName(r)) + "\n";
      if (e == 15) out += "E {" + S(qbxXmlStaxReaderGetNamespace(r)) + "}" + S(qbxXmlStaxReaderGetLocalName(r)) + "\n";
      if (e == 7) out += "P " + S(qbxXmlStaxReaderGetPITarget(r)) + " " + S(qbxXmlStaxReaderGetPIData(r)) + "\n";
    }
    flush();
    qbxXmlStaxReaderClose(r);
    return out;
  }
  QbxXmlStaxReader* r = nullptr;
};

const char* const kSaxScript = R"PY(
import sys, xml.sax
from xml.sax.handler import feature_namespaces, feature_external_ges
out, text, last = [], [], None
class H(xml.sax.ContentHandler):
    def flush(self):
        if text: out.append("T " + "".join(text)); text.clear()
    def startElementNS(self, name, qname, attrs):
        global last
        self.flush(); out.append("S {%s}%s" % (name[0] or "", name[1])); last = "S"
    def endElementNS(self, name, qname):
        global last
        self.flush()
        # An element with no content between its tags is empty: no end event.
        if last == "S": pass
        else: out.append("E {%s}%s" % (name[0] or "", name[1]))
        last = "E"
    def characters(self, c):
        global last
        text.append(c); last = "T"
    def ignorableWhitespace(self, c): self.characters(c)
    def processingInstruction(self, t, d):
        global last
        self.flush(); out.append("P %s %s" % (t, d)); last = "P"
p = xml.sax.make_parser(); p.setFeature(feature_namespaces, True); p.setFeature(feature_external_ges, False)
p.setContentHandler(H()); p.parse(sys.argv[1])
sys.stdout.write("".join(l + "\n" for l in out))
)PY";

TEST_F(XmlStaxReader, EventsEqualPythonSax) {
  std::string script = file("sax.py", kSaxScript);
  const char* corpus[] = {
      "<a><b/><c></c>t</a>",
      "<p:r xmlns:p='urn:p' xmlns='urn:d'><e k='1'>x<![CDATA[<y>]]>z</e><p:e/><f xmlns=''>  </f></p:r>",
      "<?xml version='1.0'?><!--c--><r><?pi some data?><!--in-->a&amp;b&#x20AC;<s>\n  </s></r>",
      "<!DOCTYPE r [<!ENTITY e 'ent'>]><r>&e; and <q/></r>",
  };
  qbxXmlStaxReaderExpandEntityRef(r, 1);
  for (const char* text : corpus) {
    std::string path = file("c.xml", text);
    EXPECT_EQ(events(path), nwxtest::run("python3 '" + script + "' '" + path + "'")) << text;
  }
}

TEST_F(XmlStaxReader, EmptyElementsAndEnd) {
  ASSERT_EQ(qbxXmlStaxReaderNext(r), -1);
  EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), 10010);
  std::string path = file("e.xml", "<a><b/><c></c>t</a>");
  ASSERT_EQ(qbxXmlStaxReaderFromURL(r, path.c_str(), nullptr), 1);
  EXPECT_EQ(qbxXmlStaxReaderGetEventType(r), 9);
  EXPECT_EQ(qbxXmlStaxReaderFromURL(r, path.c_str(), nullptr), 0);
  EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), 10000);
  struct Step {
    int event;
    const char* name;
    int empty;
    int16_t written;
  } steps[] = {{1, "a", 0, -1}, {1, "b", 1, 1}, {1, "c", 1, 0}, {3, nullptr, 0, -1}, {15, "a", 0, -1}, {18, nullptr, 0, -1}};
  for (const auto& s : steps) {
    EXPECT_EQ(qbxXmlStaxReaderNext(r), s.event);
    if (s.name) {
      EXPECT_EQ(S(qbxXmlStaxReaderGetName(r)), s.name);
    }
    int16_t written = -1;
    EXPECT_EQ(qbxXmlStaxReaderIsEmptyElement(r, &written), s.empty) << s.event;
    EXPECT_EQ(written, s.written);
  }
  EXPECT_EQ(qbxXmlStaxReaderHasNext(r), 0);
  EXPECT_EQ(qbxXmlStaxReaderNext(r), -1);
  EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), 10009);
  EXPECT_STREQ(qbxXmlStaxReaderGetErrorDescription(r), "End of stream");
  EXPECT_EQ(qbxXmlStaxReaderGetLocalName(r), nullptr);
  EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), 10010);
}

struct Stream {
  std::string data;
  size_t at = 0;
};
int streamRead(void* c, char* buffer, int length) {
  auto* s = static_cast<Stream*>(c);
  int n = std::min(length, static_cast<int>(s->data.size() - s->at));
  std::memcpy(buffer, s->data.data() + s->at, static_cast<size_t>(n));
  s->at += static_cast<size_t>(n);
  return n;
}

TEST_F(XmlStaxReader, OpenErrorsAndParseErrors) {
  struct Case {
    const char* data;
    int code;
  } cases[] = {{"", 10011}, {"<?xml version='1.0'?>", 10004}};
  for (const auto& c : cases) {
    Stream s{c.data};
    EXPECT_EQ(qbxXmlStaxReaderFromStream(r, &s, nullptr, streamRead, nullptr), 0) << c.data;
    EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), c.code) << c.data;
    qbxXmlStaxReaderClose(r);
  }
  std::string body = "<r>";
  for (int i = 0; i < 200; i++) body += "<a>text</a>";
  Stream bad{body + "<a>text</b></r>"};
  ASSERT_EQ(qbxXmlStaxReaderFromStream(r, &bad, "UTF-8", streamRead, nullptr), 1);
  // libxml2 parses ahead by chunks, so the failing event comes at or before the error position.
  int e, events = 0;
  while ((e = qbxXmlStaxReaderNext(r)) != -1 && e != 18) events++;
  EXPECT_EQ(e, -1);
  EXPECT_GT(events, 2);
  EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), XML_ERR_TAG_NAME_MISMATCH);
  EXPECT_NE(std::string(qbxXmlStaxReaderGetErrorDescription(r)).find("mismatch"), std::string::npos);
}

// The reader captures each event into one of two records it reuses: nothing
// of a larger earlier event (attributes, declarations, prefix, qualified name,
// a long text) may show through a later, smaller one. The stream hands over a
// few bytes per call, so events and the read-ahead end tag of an empty
// element arrive in different chunks.
TEST_F(XmlStaxReader, EventRecordsReusedWithoutStaleParts) {
  struct Trickle {
    std::string data;
    size_t at = 0;
  };
  auto trickle = [](void* c, char* buffer, int length) {
    auto* t = static_cast<Trickle*>(c);
    int n = std::min({length, 5, static_cast<int>(t->data.size() - t->at)});
    std::memcpy(buffer, t->data.data() + t->at, static_cast<size_t>(n));
    t->at += static_cast<size_t>(n);
    return n;
  };
  std::string longText;
  for (int i = 0; i < 2000; i++) longText += "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E<&>";
  std::string escaped;
  for (char c : longText) escaped += c == '<' ? "&lt;" : c == '&' ? "&amp;" : c == '>' ? "&gt;" : std::string(1, c);
  Trickle doc{"<p:r xmlns:p='urn:p' xmlns:q='urn:q' a='1' p:b='2' c='3'>" + escaped +
              "<y k='v'>ab</y><q:z></q:z><w/>\xC3\xA9</p:r>"};
  ASSERT_EQ(qbxXmlStaxReaderFromStream(r, &doc, nullptr, trickle, nullptr), 1);
  std::string out;
  for (int e = qbxXmlStaxReaderNext(r); e != 18 && e != -1; e = qbxXmlStaxReaderNext(r)) {
    out += std::to_string(e);
    if (e == 1 || e == 15) {
      out += " " + S(qbxXmlStaxReaderGetName(r)) + " prefix=" +
             (qbxXmlStaxReaderGetPrefix(r) ? S(qbxXmlStaxReaderGetPrefix(r)) : "null");
    }
    if (e == 1) {
      out += " empty=" + std::to_string(qbxXmlStaxReaderIsEmptyElement(r, nullptr));
      for (int i = 0; i < qbxXmlStaxReaderGetAttributeCount(r); i++)
        out += " @" + S(qbxXmlStaxReaderGetAttributeLocalName(r, i)) + "=" + S(qbxXmlStaxReaderGetAttributeValue(r, i));
      for (int i = 0; i < qbxXmlStaxReaderGetNamespaceCount(r); i++)
        out += " ns:" + S(qbxXmlStaxReaderGetNamespacePrefix(r, i));
      out += " q->" + (qbxXmlStaxReaderLookupNamespace(r, X("q")) ? S(qbxXmlStaxReaderLookupNamespace(r, X("q"))) : "null");
    }
    if (e == 3) {
      std::string t = S(qbxXmlStaxReaderGetText(r));
      out += t.size() > 20 ? (t == longText ? " long text" : " wrong long text") : " " + t;
    }
    out += "\n";
  }
  EXPECT_EQ(out,
            "1 p:r prefix=p empty=0 @a=1 @b=2 @c=3 ns:p ns:q q->urn:q\n"
            "3 long text\n"
            "1 y prefix=null empty=0 @k=v q->urn:q\n"
            "3 ab\n"
            "15 y prefix=null\n"
            "1 q:z prefix=q empty=1 q->urn:q\n"
            "1 w prefix=null empty=1 q->urn:q\n"
            "3 \xC3\xA9\n"
            "15 p:r prefix=p\n");
  EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), 0);
}

TEST_F(XmlStaxReader, NamesAttributesNamespaces) {
  std::string path = file("n.xml", "<p:x xmlns:p='urn:p' a='1' p:b='2'><y xmlns:q='urn:q'/></p:x>");
  ASSERT_EQ(qbxXmlStaxReaderFromURL(r, path.c_str(), nullptr), 1);
  ASSERT_EQ(qbxXmlStaxReaderNext(r), 1);
  EXPECT_EQ(S(qbxXmlStaxReaderGetName(r)), "p:x");
  EXPECT_EQ(qbxXmlStaxReaderGetAttributeCount(r), 2);
  EXPECT_EQ(S(qbxXmlStaxReaderGetAttributeValue(r, 1)), "2");
  EXPECT_EQ(S(qbxXmlStaxReaderGetAttributePrefix(r, 1)), "p");
  EXPECT_EQ(qbxXmlStaxReaderGetAttributeValue(r, 2), nullptr);
  EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), 0);
  EXPECT_EQ(S(qbxXmlStaxReaderFindAttributeValue(r, X("urn:p"), X("b"))), "2");
  EXPECT_EQ(S(qbxXmlStaxReaderFindAttributeValue(r, nullptr, X("a"))), "1");
  EXPECT_EQ(qbxXmlStaxReaderGetNamespaceCount(r), 1);
  EXPECT_EQ(S(qbxXmlStaxReaderGetNamespaceURI(r, 0)), "urn:p");
  EXPECT_EQ(qbxXmlStaxReaderGetPITarget(r), nullptr);
  EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), 10007);
  ASSERT_EQ(qbxXmlStaxReaderNext(r), 1);  // y, empty
  EXPECT_EQ(S(qbxXmlStaxReaderLookupNamespace(r, X("q"))), "urn:q");
  EXPECT_EQ(S(qbxXmlStaxReaderLookupPrefix(r, X("urn:p"))), "p");
  ASSERT_EQ(qbxXmlStaxReaderNext(r), 15);
  EXPECT_EQ(qbxXmlStaxReaderLookupNamespace(r, X("q")), nullptr);
  EXPECT_EQ(qbxXmlStaxReaderGetAttributeCount(r), 0);
  EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), 10008);
  EXPECT_STREQ(qbxXmlStaxReaderHelperEventToString(14), "SPACE");
  EXPECT_STREQ(qbxXmlStaxReaderHelperEventToString(99), "UNKNOWN");
}

// Declarations come into scope with their element and leave with it (an
// empty element's at the next event), the innermost first, and a sibling
// that reuses the place of a closed element's declarations sees none of them.
TEST_F(XmlStaxReader, NamespaceLookupsFollowTheOpenElements) {
  std::string path = file("scopes.xml",
                          "<a xmlns:p='urn:1' xmlns:q='urn:1'><b xmlns:p='urn:2'><c/></b>"
                          "<d xmlns:r='urn:3' xmlns:s='urn:4'/><e xmlns='urn:d'/></a>");
  ASSERT_EQ(qbxXmlStaxReaderFromURL(r, path.c_str(), nullptr), 1);
  auto ns = [&](const char* prefix) { return S(qbxXmlStaxReaderLookupNamespace(r, prefix ? X(prefix) : nullptr)); };
  std::string seen;
  for (int e = qbxXmlStaxReaderNext(r); e == 1 || e == 15; e = qbxXmlStaxReaderNext(r)) {
    seen += (e == 1 ? "<" : "</") + S(qbxXmlStaxReaderGetLocalName(r)) + " p=" + ns("p") + " r=" + ns("r") +
            " s=" + ns("s") + " default=" + ns(nullptr) + " urn:1=" + S(qbxXmlStaxReaderLookupPrefix(r, X("urn:1"))) +
            "\n";
  }
  EXPECT_EQ(seen,
            "<a p=urn:1 r= s= default= urn:1=p\n"
            "<b p=urn:2 r= s= default= urn:1=p\n"
            "<c p=urn:2 r= s= default= urn:1=p\n"
            "</b p=urn:1 r= s= default= urn:1=p\n"
            "<d p=urn:1 r=urn:3 s=urn:4 default= urn:1=p\n"
            "<e p=urn:1 r= s= default=urn:d urn:1=p\n"
            "</a p= r= s= default= urn:1=\n");
}

TEST_F(XmlStaxReader, ExternalEntitiesYieldNoFileContent) {
  std::string secret = file("secret.txt", "TOPSECRET");
  std::string dtd = file("ext.dtd", "<!ENTITY leak SYSTEM 'file://" + secret + "'>");
  std::string filler;
  for (int i = 0; i < 5000; i++) filler += "<f>filler text</f>";
  const std::string docs[] = {
      "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + secret + "'>]><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><r>&x;</r>",
      "<!DOCTYPE r SYSTEM '" + dtd + "'><r>&leak;</r>",
      // The reference far past the root element, in a later chunk of the
      // parse than the document type: still refused.
      "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + secret + "'>]><r>" + filler + "&x;</r>",
      "<!DOCTYPE r SYSTEM '" + dtd + "'><r>" + filler + "&leak;</r>",
  };
  for (int expand = 0; expand < 2; expand++) {
    qbxXmlStaxReaderExpandEntityRef(r, expand);
    for (const auto& d : docs) {
      Stream s{d};
      std::string seen;
      if (qbxXmlStaxReaderFromStream(r, &s, nullptr, streamRead, nullptr)) {
        for (int e = qbxXmlStaxReaderNext(r); e != 18 && e != -1; e = qbxXmlStaxReaderNext(r))
          seen += S(qbxXmlStaxReaderGetText(r));
      }
      EXPECT_EQ(seen.find("TOPSECRET"), std::string::npos) << d;
      EXPECT_EQ(seen.find("root:"), std::string::npos) << d;
      qbxXmlStaxReaderClose(r);
    }
  }
}

// Parameter entities nested in a 428-byte document type end the open (which
// reads the first event) or the read at libxml2's entity-loop error (its own check, which alone would leave the
// subset loop running for ever), streamed with and without large text and
// from a file, in a child whose CPU time is bounded; the next document reads.
TEST_F(XmlStaxReader, NestedParameterEntitiesEndTheRead) {
  std::string path = file("pe.xml", nestedParameterEntities());
  for (int mode = 0; mode < 3; mode++) {
    EXPECT_TRUE(endsWithinCpu(60, [&] {
      Stream s{nestedParameterEntities()};
      qbxXmlStaxReaderSetLargeText(r, mode == 1);
      int opened = mode == 2 ? qbxXmlStaxReaderFromURL(r, path.c_str(), nullptr)
                             : qbxXmlStaxReaderFromStream(r, &s, nullptr, streamRead, nullptr);
      int e = -1;
      if (opened)
        for (e = qbxXmlStaxReaderNext(r); e != 18 && e != -1;) e = qbxXmlStaxReaderNext(r);
      // The reader reads its first event as it opens: the error comes there (10004).
      int code = qbxXmlStaxReaderGetErrorCode(r);
      bool refused = e == -1 && (opened ? code == XML_ERR_ENTITY_LOOP : code == 10004);
      qbxXmlStaxReaderClose(r);
      Stream next{"<r><a/></r>"};
      bool read = qbxXmlStaxReaderFromStream(r, &next, nullptr, streamRead, nullptr) &&
                  qbxXmlStaxReaderNextTag(r) == 1 && qbxXmlStaxReaderNextTag(r) == 1;
      qbxXmlStaxReaderClose(r);
      return refused && read;
    })) << "mode " << mode;
  }
}

TEST_F(XmlStaxReader, ConvertToDom) {
  const char* text = "<r xmlns:p='urn:p'><!--c--><?pi d?><p:a k='v' p:k='w'>t<b/><![CDATA[x]]></p:a><z/></r>";
  std::string path = file("d.xml", text);
  ASSERT_EQ(qbxXmlStaxReaderFromURL(r, path.c_str(), nullptr), 1);
  xmlDocPtr d = qbxXmlNewDoc();
  ASSERT_EQ(qbxXmlStaxReaderHelperConvertToDOM(r, d), 1);
  qbxXmlWriterSetOmitXmlDeclaration(writer, 1);
  EXPECT_EQ(c14n(write(reinterpret_cast<xmlNodePtr>(d))), c14n(text));
  qbxXmlDocRelease(d);
  qbxXmlStaxReaderClose(r);
  // From a start element: that element only.
  ASSERT_EQ(qbxXmlStaxReaderFromURL(r, path.c_str(), nullptr), 1);
  int e;
  while ((e = qbxXmlStaxReaderNext(r)) != 1 || S(qbxXmlStaxReaderGetLocalName(r)) != "a") ASSERT_NE(e, -1);
  d = qbxXmlNewDoc();
  ASSERT_EQ(qbxXmlStaxReaderHelperConvertToDOM(r, d), 1);
  EXPECT_EQ(write(reinterpret_cast<xmlNodePtr>(d)), "<p:a xmlns:p=\"urn:p\" k=\"v\" p:k=\"w\">t<b/><![CDATA[x]]></p:a>");
  EXPECT_EQ(qbxXmlStaxReaderNext(r), 1);  // z follows
  EXPECT_EQ(S(qbxXmlStaxReaderGetLocalName(r)), "z");
  qbxXmlDocRelease(d);
  // Over an in-memory document.
  xmlDocPtr src = parse(text);
  qbxXmlStaxReaderClose(r);
  ASSERT_EQ(qbxXmlStaxReaderFromDocument(r, src), 1);
  d = qbxXmlNewDoc();
  ASSERT_EQ(qbxXmlStaxReaderHelperConvertToDOM(r, d), 1);
  EXPECT_EQ(c14n(write(reinterpret_cast<xmlNodePtr>(d))), c14n(text));
  qbxXmlDocRelease(d);
  qbxXmlStaxReaderClose(r);
  qbxXmlDocRelease(src);
}

TEST_F(XmlStaxReader, SiblingsNodesAndDeclaration) {
  const char* text = "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><r><a><x/><y>t</y></a>  <b k='1'/></r>";
  std::string path = file("s.xml", text);
  EXPECT_EQ(qbxXmlStaxReaderGetVersion(r), nullptr);
  EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), 10006);
  ASSERT_EQ(qbxXmlStaxReaderFromURL(r, path.c_str(), nullptr), 1);
  EXPECT_EQ(S(qbxXmlStaxReaderGetVersion(r)), "1.0");
  EXPECT_EQ(qbxXmlStaxReaderIsStandalone(r), 1);
  EXPECT_EQ(qbxXmlStaxReaderStandaloneSet(r), 1);
  ASSERT_EQ(qbxXmlStaxReaderNextTag(r), 1);  // r
  ASSERT_EQ(qbxXmlStaxReaderNextTag(r), 1);  // a
  // Skipping a with its subtree lands on b; the blank text between is ignorable.
  ASSERT_EQ(qbxXmlStaxReaderNextSibling(r), 1);
  EXPECT_EQ(S(qbxXmlStaxReaderGetLocalName(r)), "b");
  EXPECT_EQ(qbxXmlStaxReaderNextSibling(r), 15);  // b is empty: the next tag is the end of r
  EXPECT_GT(qbxXmlStaxReaderGetBytesRead(r), 0);
  qbxXmlStaxReaderClose(r);
  // Positioned on a node of an in-memory document.
  xmlDocPtr d = parse(text);
  xmlNodePtr y = qbxXmlDocGetRootElement(d)->children->children->next;
  ASSERT_EQ(qbxXmlStaxReaderFromNode(r, y), 1);
  EXPECT_EQ(S(qbxXmlStaxReaderGetLocalName(r)), "y");
  EXPECT_EQ(qbxXmlStaxReaderNext(r), 3);
  qbxXmlStaxReaderClose(r);
  xmlNodePtr stray = qbxXmlNewDocElement(d, X("stray"));
  EXPECT_EQ(qbxXmlStaxReaderFromNode(r, stray), 0);
  EXPECT_EQ(qbxXmlStaxReaderGetErrorCode(r), 10005);
  qbxXmlStaxReaderClose(r);
  qbxXmlNodeRelease(stray);
  qbxXmlDocRelease(d);
  // A DTD event carries its declarations; the conversion copies the XML declaration.
  std::string dtd = file("d.xml", "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?>"
                                  "<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e 'v'>]><r/>");
  ASSERT_EQ(qbxXmlStaxReaderFromURL(r, dtd.c_str(), nullptr), 1);
  xmlDocPtr made = qbxXmlNewDoc();
  EXPECT_EQ(qbxXmlStaxReaderGetEventType(r), 9);
  ASSERT_EQ(qbxXmlStaxReaderHelperConvertToDOM(r, made), 1);
  EXPECT_EQ(S(qbxXmlDocGetEncoding(made)), "ISO-8859-1");
  EXPECT_EQ(qbxXmlDocGetStandalone(made), 1);
  qbxXmlDocRelease(made);
  qbxXmlStaxReaderClose(r);
  ASSERT_EQ(qbxXmlStaxReaderFromURL(r, dtd.c_str(), nullptr), 1);
  ASSERT_EQ(qbxXmlStaxReaderNext(r), 10);
  EXPECT_EQ(S(qbxXmlStaxReaderGetText(r)), "<!ELEMENT r ANY><!ENTITY e \"v\">");
  qbxXmlStaxReaderClose(r);
  std::string ws = file("w.xml", "<r>  <a/></r>");
  ASSERT_EQ(qbxXmlStaxReaderFromURL(r, ws.c_str(), nullptr), 1);
  qbxXmlStaxReaderNext(r);
  EXPECT_NE(qbxXmlStaxReaderNext(r), 1);
  EXPECT_EQ(qbxXmlStaxReaderIsIgnorableWhitespace(r), 1);
}

// A stream bounded elsewhere lifts libxml2's text bound; the entity
// amplification bound must hold all the same. The body declares entities
// that grow 100 bytes into 200,000 and hides its document type from the
// look at the first bytes where an encoding lets it: a UTF-7 comment whose
// "-->" is partly base64, an ISO-2022-JP processing instruction whose "?>"
// and "<a" are two-byte characters. In a Latin code page a text past
// libxml2's own bound still comes whole.
TEST_F(XmlStaxReader, LargeTextKeepsTheEntityBoundInEveryEncoding) {
  const std::string dtd = "<!DOCTYPE r [<!ENTITY a '" + std::string(100, 'x') +
                          "'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
                          "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>]><r>&d;&d;</r>";
  struct Case {
    const char* label;
    std::string doc;
    const char* charset;
  } hostile[] = {
      {"plain", dtd, nullptr},
      {"UTF-7 declared", "<?xml version='1.0' encoding='UTF-7'?><!--+ACE--><a-->" + dtd, nullptr},
      {"UTF-7 named", "<!--+ACE--><a-->" + dtd, "utf-7"},
      {"ISO-2022-JP declared", "<?xml version='1.0' encoding='ISO-2022-JP'?><?x \x1b$B?><a\x1b(B?>" + dtd, nullptr},
  };
  qbxXmlStaxReaderSetLargeText(r, 1);
  for (const Case& c : hostile) {
    Stream s{c.doc};
    size_t text = 0;
    int e = -1;
    if (qbxXmlStaxReaderFromStream(r, &s, c.charset, streamRead, nullptr)) {
      for (e = qbxXmlStaxReaderGetEventType(r); e != 18 && e != -1; e = qbxXmlStaxReaderNext(r))
        if (const xmlChar* t = qbxXmlStaxReaderGetText(r)) text += std::strlen(reinterpret_cast<const char*>(t));
    }
    EXPECT_EQ(e, -1) << c.label;
    EXPECT_LT(text, 1000u) << c.label;
    qbxXmlStaxReaderClose(r);
  }
  const std::string big(10000100, 'x');
  Stream s{"<?xml version='1.0' encoding='ISO-8859-1'?><r>" + big + "</r>"};
  ASSERT_EQ(qbxXmlStaxReaderFromStream(r, &s, "iso-8859-1", streamRead, nullptr), 1);
  EXPECT_EQ(qbxXmlStaxReaderNext(r), 1);
  EXPECT_EQ(qbxXmlStaxReaderNext(r), 3);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(qbxXmlStaxReaderGetText(r))), big.size());
}

// A body bounded elsewhere is read in one pass: a token of 9,500,000 bytes
// holding '>' every 100 bytes (an attribute value, a comment) costs the
// reader well under a second, where a parser handed the body in 512-byte
// chunks looks at the whole token again at each one (minutes). Each read
// runs in a child under a CPU bound of 60 seconds.
TEST_F(XmlStaxReader, LongTokensOfABodyReadInOnePass) {
  std::string token(9500000, 'x');
  for (size_t i = 0; i < token.size(); i += 100) token[i] = '>';
  for (const std::string& doc : {"<r v=\"" + token + "\"/>", "<r><!--" + token + "--></r>"}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit cpu{60, 60};
      setrlimit(RLIMIT_CPU, &cpu);
      QbxXmlStaxReader* body = qbxXmlStaxReaderCreate();
      qbxXmlStaxReaderSetLargeText(body, 1);
      Stream s{doc};
      size_t longest = 0;
      int e = -1;
      if (qbxXmlStaxReaderFromStream(body, &s, nullptr, streamRead, nullptr)) {
        for (e = qbxXmlStaxReaderGetEventType(body); e != 18 && e != -1; e = qbxXmlStaxReaderNext(body)) {
          const xmlChar* t = e == 1 ? qbxXmlStaxReaderGetAttributeValue(body, 0) : qbxXmlStaxReaderGetText(body);
          if (t) longest = std::max(longest, std::strlen(reinterpret_cast<const char*>(t)));
        }
      }
      _exit(e == 18 && longest == token.size() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << doc.substr(0, 8) << ": status " << status;
  }
}

// The events of a stream read to its end, one line each (names with their
// namespace, the empty-element flag with its written form, attributes,
// declarations and text), then "end"; or "refused". The text reader parses
// ahead, so the events before a refusal are not compared.
std::string eventsOf(QbxXmlStaxReader* r, const std::string& doc, bool body) {
  Stream s{doc};
  qbxXmlStaxReaderSetLargeText(r, body);
  std::string out;
  int e = -1;
  if (qbxXmlStaxReaderFromStream(r, &s, nullptr, streamRead, nullptr)) {
    for (e = qbxXmlStaxReaderNext(r); e != 18 && e != -1; e = qbxXmlStaxReaderNext(r)) {
      out += std::to_string(e);
      if (e == 1 || e == 15)
        out += " " + S(qbxXmlStaxReaderGetName(r)) + " {" + S(qbxXmlStaxReaderGetNamespace(r)) + "}";
      if (e == 1) {
        int16_t written = -1;
        int empty = qbxXmlStaxReaderIsEmptyElement(r, &written);
        out += " empty " + std::to_string(empty) + "/" + std::to_string(written);
        for (int i = 0; i < qbxXmlStaxReaderGetAttributeCount(r); i++)
          out += " " + S(qbxXmlStaxReaderGetAttributeLocalName(r, i)) + "=" + S(qbxXmlStaxReaderGetAttributeValue(r, i));
        for (int i = 0; i < qbxXmlStaxReaderGetNamespaceCount(r); i++)
          out += " ns " + S(qbxXmlStaxReaderGetNamespacePrefix(r, i)) + "=" + S(qbxXmlStaxReaderGetNamespaceURI(r, i));
      }
      if (e == 7) out += " " + S(qbxXmlStaxReaderGetPITarget(r)) + " " + S(qbxXmlStaxReaderGetPIData(r));
      if (const xmlChar* t = qbxXmlStaxReaderGetText(r)) out += " '" + S(t) + "'";
      out += "\n";
    }
  }
  qbxXmlStaxReaderClose(r);
  return e == 18 ? out + "end\n" : "refused\n";
}

// A document of random content: elements written "<e/>" or "<e></e>" or
// holding content, with attributes and declarations, text, references,
// CDATA sections, comments and processing instructions.
std::string randomDocument(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string doc;
  auto element = [&](auto& self, int depth) -> void {
    std::string name = pick(3) ? "e" : "p:e";
    doc += "<" + name;
    if (name == "p:e" || !pick(4)) doc += " xmlns:p='urn:p" + std::to_string(pick(3)) + "'";
    if (!pick(3)) doc += " a='v&amp;w'";
    if (!pick(6)) doc += " xmlns='urn:d'";
    int form = pick(depth < 4 ? 4 : 2);
    if (form == 0) {
      doc += "/>";
      return;
    }
    doc += ">";
    if (form >= 2) {
      for (int n = pick(4); n > 0; n--) {
        switch (pick(7)) {
          case 0: doc += "text"; break;
          case 1: doc += " \n "; break;
          case 2: doc += "a&lt;b&#x20AC;"; break;
          case 3: doc += "<![CDATA[c<d]]>"; break;
          case 4: doc += "<!--note-->"; break;
          case 5: doc += "<?pi data?>"; break;
          default: self(self, depth + 1); break;
        }
      }
    }
    doc += "</" + name + ">";
  };
  element(element, 0);
  return doc;
}

// A body read by the walk of its tree reports what the text reader reports
// for the same document: the same events, "<e></e>" empty but not written
// as an empty tag, and the same verdict: an error of well-formedness the
// parser goes on after (the xml namespace bound as the default) refused on
// both; an undeclared entity under an external document type, which is not
// loaded (XML 1.0, 4.1), and a namespace name libxml2's URI parser does not
// take read on both. The table, then 300 random documents.
TEST_F(XmlStaxReader, BodyWalkReportsWhatTheTextReaderReports) {
  const char* table[] = {
      "<e></e>",
      "<e/>",
      "<r><e></e><f/><g a='1'></g><h> </h></r>",
      "<p:r xmlns:p='urn:p'><p:e></p:e><e xmlns='urn:d'/></p:r>",
      "<!DOCTYPE r SYSTEM \"x.dtd\"><r>&undeclared;</r>",
      "<!DOCTYPE r [<!ENTITY e 'v'>]><r>&e;<s></s></r>",
      "<r>&undeclared;</r>",
      "<r xmlns:p='a b'/>",
      "<r xmlns='http://www.w3.org/XML/1998/namespace'/>",
      "<r><e></e>",
      "<?xml version='1.0'?><!--c--><?pi d?><r><![CDATA[x]]></r><!--after-->",
  };
  std::vector<std::string> docs(std::begin(table), std::end(table));
  std::mt19937 rng(20240611);
  for (int i = 0; i < 300; i++) docs.push_back(randomDocument(rng));
  int refused = 0;
  for (const std::string& doc : docs) {
    std::string text = eventsOf(r, doc, false);
    EXPECT_EQ(eventsOf(r, doc, true), text) << doc;
    refused += text == "refused\n";
  }
  EXPECT_EQ(eventsOf(r, "<e></e>", true), "1 e {} empty 1/0\nend\n");
  EXPECT_EQ(eventsOf(r, "<e/>", true), "1 e {} empty 1/1\nend\n");
  // The undeclared entity without a document type, the xml namespace as the default and the cut document.
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(eventsOf(r, "<!DOCTYPE r SYSTEM \"x.dtd\"><r>&undeclared;</r>", true),
            "10 ''\n1 r {} empty 0/-1\n5 ''\n15 r {}\nend\n");  // the reference, of empty text
  // In an attribute value libxml2 drops the reference and reads on: the
  // text reader reads as xmllint does, a body is refused rather than give a
  // value without its text.
  const std::string inAttribute = "<!DOCTYPE r SYSTEM \"x.dtd\"><r a='x&undeclared;y'/>";
  EXPECT_EQ(eventsOf(r, inAttribute, false), "10 ''\n1 r {} empty 1/1 a=xy\nend\n");
  EXPECT_EQ(eventsOf(r, inAttribute, true), "refused\n");
  // A body read after a refused one reads.
  EXPECT_EQ(eventsOf(r, "<r>&undeclared;</r>", true), "refused\n");
  EXPECT_EQ(eventsOf(r, "<r><e></e></r>", true), "1 r {} empty 0/-1\n1 e {} empty 1/0\n15 r {}\nend\n");
}

// The encodings under which the first bytes are read as ASCII: named, or
// named by the XML declaration.
TEST(XmlHead, RootFoundOnlyWhereTheBytesReadAsAscii) {
  struct Case {
    const char* encoding;
    const char* head;
    int root;
  } cases[] = {
      {nullptr, "<?xml version='1.0'?><!-- c --><a/>", 1},
      {nullptr, "<?xml version=\"1.0\" encoding = \"ISO-8859-15\"?><a/>", 1},
      {nullptr, "<?xml version='1.0' encoding='Shift_JIS'?><a/>", 0},
      {nullptr, "<?xml version='1.0' encoding='UTF-7'?><a/>", 0},
      {nullptr, "<?xml version='1.0' encoding='UTF-8", -1},
      {nullptr, "<!DOCTYPE a><a/>", 0},
      {"UTF-8", "\xEF\xBB\xBF<a/>", 1},
      {"us-ascii", "<a/>", 1},
      {"iso-8859-1", "<a/>", 1},
      {"CP1252", "<a/>", 1},
      {"windows-12520", "<a/>", 0},
      {"UTF-7", "<a/>", 0},
      {"ISO-2022-JP", "<a/>", 0},
      {"UTF-16BE", "<a/>", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qbxXmlHeadRootWithoutDoctype(c.encoding, c.head, std::strlen(c.head)), c.root)
        << (c.encoding ? c.encoding : "(none)") << " " << c.head;
}

}  // namespace

// An XHTML page with its public DOCTYPE, whose external subset is not read,
// and &nbsp;: the text reader (a stream and the file by its name) and a
// body's walk report the reference as an ENTITY_REFERENCE event named
// nbsp, of empty text, between the two texts, as xmllint reads the page;
// without a document type the same reference refuses the read, and an
// ordinary document follows.
TEST_F(XmlStaxReader, UndeclaredEntityUnderAnUnreadSubsetIsAReference) {
  const std::string page =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>a&nbsp;b</p></body></html>";
  const std::string path = file("page.xhtml", page);
  auto walk = [&](int road) {
    Stream s{page};
    qbxXmlStaxReaderSetLargeText(r, road == 2);
    std::string out;
    int opened = road == 1 ? qbxXmlStaxReaderFromURL(r, path.c_str(), nullptr)
                           : qbxXmlStaxReaderFromStream(r, &s, nullptr, streamRead, nullptr);
    int e = -1;
    if (opened) {
      for (e = qbxXmlStaxReaderNext(r); e != 18 && e != -1; e = qbxXmlStaxReaderNext(r)) {
        if (e == 3) out += S(qbxXmlStaxReaderGetText(r));
        if (e == 5)
          out += "[" + S(qbxXmlStaxReaderGetName(r)) + " " + std::to_string(qbxXmlStaxReaderIsUndeclaredEntity(r)) +
                 " '" + S(qbxXmlStaxReaderGetText(r)) + "']";
      }
    }
    qbxXmlStaxReaderClose(r);
    return e == 18 ? out : "refused";
  };
  for (int road : {0, 1, 2}) {
    EXPECT_EQ(walk(road), "a[nbsp 1 '']b") << "road " << road;
    EXPECT_EQ(eventsOf(r, "<r>a&nbsp;b</r>", road == 2), "refused\n") << "road " << road;
    EXPECT_EQ(eventsOf(r, "<r>ok</r>", road == 2), "1 r {} empty 0/-1\n3 'ok'\n15 r {}\nend\n") << "road " << road;
  }
}

namespace {

// A stream handing its bytes in reads of 1 to 7 bytes, in turn.
struct SmallReads {
  std::string data;
  size_t at = 0;
  int next = 1;
};
int smallRead(void* c, char* buffer, int length) {
  auto* s = static_cast<SmallReads*>(c);
  int n = std::min({length, s->next, static_cast<int>(s->data.size() - s->at)});
  s->next = s->next % 7 + 1;
  std::memcpy(buffer, s->data.data() + s->at, static_cast<size_t>(n));
  s->at += static_cast<size_t>(n);
  return n;
}

// Events as xmllint --stream --debug lists them: the type, the name of an
// element or reference, a text's value (adjacent texts joined); "refused"
// when the read stops on an error.
std::string xmllintEvents(const std::string& path) {
  std::string out = nwxtest::run("xmllint --nonet --stream --debug '" + path + "' 2>/dev/null; echo \"rc $?\"");
  std::string list, line, text;
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
    line = out.substr(at, nl - at);
    if (line.rfind("rc ", 0) == 0) return line == "rc 0" ? list : "refused";
    int depth, type, empty, has;
    char name[256] = "";
    int used = 0;
    if (std::sscanf(line.c_str(), "%d %d %255s %d %d%n", &depth, &type, name, &empty, &has, &used) < 5) continue;
    if (type == 10) continue;
    if (type == 3 || type == 14) {
      text += line.substr(std::min(line.size(), static_cast<size_t>(used) + 1));
      continue;
    }
    if (!text.empty()) list += "T " + text + "\n";
    text.clear();
    list += std::to_string(type) + " " + name + "\n";
  }
  return "no status";
}

}  // namespace

// Legitimate pages with entities their external subset declares (XHTML 1.0
// Strict and Transitional, in text and in attributes; an internal subset
// beside the external one, whose entities still expand), read in whole and
// in reads of 1 to 7 bytes, list the events xmllint --stream lists; an
// undeclared entity in a document declared standalone, or without a
// document type, stops the read on every reading, as on xmllint's.
TEST_F(XmlStaxReader, EntitiesUnderAnUnreadSubsetReadAsXmllintStreamReadsThem) {
  const std::string strict = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                             "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";
  const std::string transitional = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE html PUBLIC "
                                   "\"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                   "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
  const std::string html = "<html xmlns=\"http://www.w3.org/1999/xhtml\">";
  const struct {
    std::string doc;
    bool refused;
  } table[] = {
      {strict + html + "<body><p>Caf&eacute;&nbsp;&copy; 2026 &amp; &#233;</p></body></html>", false},
      {transitional + html + "<body><p title=\"&copy;&nbsp;2026\">x&nbsp;<b>&eacute;</b></p></body></html>", false},
      {"<!DOCTYPE b SYSTEM \"b.dtd\" [<!ENTITY i \"INT\">]><b t=\"&i;\">c&i;&u;d</b>", false},
      {"<!DOCTYPE b [<!ENTITY % p \"<!ENTITY q 'Q'>\"> %p;]><b>c&q;&u;d</b>", false},
      {"<?xml version=\"1.0\" standalone=\"yes\"?><!DOCTYPE b SYSTEM \"b.dtd\"><b>c&u;d</b>", true},
      {"<b>c&nbsp;d</b>", true},
      {"<!DOCTYPE b [<!ENTITY i \"INT\">]><b>c&u;d</b>", true},
  };
  for (const auto& c : table) {
    const std::string path = file("page.xml", c.doc);
    const std::string expected = xmllintEvents(path);
    EXPECT_EQ(expected == "refused", c.refused) << c.doc << "\n" << expected;
    for (int reads : {0, 1}) {
      SmallReads s{c.doc};
      if (!reads) s.next = 1 << 30;
      std::string out, text;
      int e = -1;
      if (qbxXmlStaxReaderFromStream(r, &s, nullptr, smallRead, nullptr)) {
        for (e = qbxXmlStaxReaderNext(r); e != 18 && e != -1; e = qbxXmlStaxReaderNext(r)) {
          if (e == 3 || e == 14) {
            text += S(qbxXmlStaxReaderGetText(r));
            continue;
          }
          if (!text.empty()) out += "T " + text + "\n";
          text.clear();
          if (e == 1 || e == 5 || e == 15) out += std::to_string(e) + " " + S(qbxXmlStaxReaderGetName(r)) + "\n";
        }
      }
      qbxXmlStaxReaderClose(r);
      EXPECT_EQ(e == 18 ? out : "refused", expected) << c.doc << (reads ? " in small reads" : " whole");
    }
  }
  EXPECT_EQ(eventsOf(r, "<r>ok</r>", false), "1 r {} empty 0/-1\n3 'ok'\n15 r {}\nend\n");
}
