// XML pull reader event sequences, attribute lists, sd_parse, and the XML
// writer (exact text, misuse, and output accepted by xmllint).
#include "mySax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ioTestSupport.h"
#include "myCharset.h"
#include "qbxlib.h"
#include "support.h"

namespace {

using Events = std::vector<std::string>;

// Strings held for the length of a test: callers of the handlers hold what they pass.
struct Held {
  std::vector<MyString*> all;
  MyString* operator()(const char* text) {
    MyString* s = nullptr;
    // Assigning through s_ass takes a reference, which the destructor gives back. The pointer
    // returned is good for as long as this object lives.
    s_ass(&s, mystr_create(text));
    all.push_back(s);
    return s;
  }
  ~Held() {
    for (MyString*& s : all) s_free(&s);
  }
};

// One line per event: code letters and the event's data.
std::string describe(XmlReader* r, int ev) {
  // Uses the stored length, so the whole string is shown, and prints a null string as a word of
  // its own.
  auto str = [](MyString* s) { return s ? std::string(s->chars, s->len) : std::string("(null)"); };
  switch (ev) {
    case XR_START_DOCUMENT: return "SD";
    case XR_END_DOCUMENT: return "ED";
    case XR_START_ELEMENT: {
      std::string s = "SE " + str(r->tagName);
      for (int i = 0; i < sa_getLength(r->attributes); i++)
        s += " " + str(sa_getName(r->attributes, i)) + "=" + str(sa_getValueAt(r->attributes, i));
      return s;
    }
    case XR_END_ELEMENT: return "EE " + str(r->tagName);
    case XR_CHARACTERS: return "C " + str(r->chars);
    // The text is not part of the event description. A document type declaration is reported by
    // this event too.
    case XR_COMMENT: return "CM";
    case XR_PROCESSING_INSTRUCTION: return "PI " + str(r->tagName) + " " + str(r->chars);
    case XR_ERROR: return "ER";
    case XR_SKIPPED_ENTITY: return "SK " + str(r->entityName);
    default: return "?";
  }
}

Events eventsOf(XmlReader* r, std::vector<int>* lines = nullptr) {
  Events out;
  // The guard keeps a reader that never reaches its end from hanging the test.
  for (int ev, guard = 0; (ev = xr_read(r)) != XR_NONE && guard < 1000000; guard++) {
    out.push_back(describe(r, ev));
    if (lines) lines->push_back(xr_getLineNumber(r));
  }
  // Reading past the end must go on giving XR_NONE, with no event name left behind.
  EXPECT_EQ(xr_read(r), XR_NONE);
  EXPECT_EQ(r->event, nullptr);
  return out;
}

Events eventsOfText(const std::string& text, std::string* err = nullptr) {
  qbxtest::startText();
  // The text goes in as a C string and would end at a zero byte, so cases must not contain one.
  XmlReader* r = XmlReader_createStringReader(mystr_create(text.c_str()));
  Events e;
  // Errors are printed as well as reported as events, so standard error is caught around the whole
  // read.
  std::string printed = qbxtest::captureStderr([&] { e = eventsOf(r); });
  if (err) *err = printed;
  XmlReader_free(r);
  return e;
}

// Blank text counts only between a start tag and its own end tag: "<a>  </a>" reports it, while
// the indentation around other tags is dropped. A reference to an unknown entity splits the text
// around it, whereas character references and the predefined entities are merged into it.
TEST(XmlReader, EventSequences) {
  // The XML declaration gives no event, other processing instructions do. A comment ends at "-->"
  // only, so "-- >" and "<x>" belong to it. In the CDATA case the last "]]>" closes the section,
  // and the two brackets before it stay in the text. A repeated attribute keeps its last value.
  struct Case {
    std::string text;
    Events events;
  } cases[] = {
      {"", {"SD", "ED"}},
      {"<a>  </a>", {"SD", "SE a", "C   ", "EE a", "ED"}},
      {"<r>\n  <a/>\n  <b x='1' y=\"2\"/>\n</r>\n", {"SD", "SE r", "SE a", "EE a", "SE b x=1 y=2", "EE b", "EE r", "ED"}},
      {"<a>x &lt; y</a>", {"SD", "SE a", "C x < y", "EE a", "ED"}},
      {"<a>one &nbsp; two</a>", {"SD", "SE a", "C one ", "SK nbsp", "C  two", "EE a", "ED"}},
      {"<a>&nbsp;x</a>", {"SD", "SE a", "SK nbsp", "C x", "EE a", "ED"}},
      {"<a>&#65;&#x42;&#x63;&amp;&apos;&quot;&gt;</a>", {"SD", "SE a", "C ABc&'\">", "EE a", "ED"}},
      {"<a>&#233;&#x20AC;&#0;</a>", {"SD", "SE a", "C \xC3\xA9\xE2\x82\xAC?", "EE a", "ED"}},
      {"<?xml version='1.0'?><?xml-stylesheet href='s.css'?><a/>",
       {"SD", "PI xml-stylesheet href='s.css'", "SE a", "EE a", "ED"}},
      {"<a><!-- c -- ><x> --><![CDATA[<b>&amp;]]]]></a>", {"SD", "SE a", "CM", "C <b>&amp;]]", "EE a", "ED"}},
      {"<!DOCTYPE a SYSTEM 'http://example.invalid/x.dtd'><a/>", {"SD", "CM", "SE a", "EE a", "ED"}},
      // An internal subset is skipped whole, '>' inside its declarations, texts and comments included.
      {"<!DOCTYPE foo [ <!ELEMENT foo (#PCDATA)> ]><foo>x</foo>", {"SD", "CM", "SE foo", "C x", "EE foo", "ED"}},
      {"<!DOCTYPE a [<!ATTLIST a t CDATA \"]>\"><!-- it's ]> -->]><a/>", {"SD", "CM", "SE a", "EE a", "ED"}},
      {"<a x='1' x='2' ns:y='&lt;'/>", {"SD", "SE a x=2 ns:y=<", "EE a", "ED"}},
      {"<a>text", {"SD", "SE a", "ED"}},  // unclosed element and pending text are not reported here
      {"<p:a xmlns:p='urn:x'><p:b/></p:a>", {"SD", "SE p:a xmlns:p=urn:x", "SE p:b", "EE p:b", "EE p:a", "ED"}},
  };
  for (const Case& c : cases) EXPECT_EQ(eventsOfText(c.text), c.events) << c.text;
}

TEST(XmlReader, ErrorsAreReportedAndReadingGoesOn) {
  // After an error the reader goes on from the character it had reached. In "<a .x='1'/><b/>" that
  // is the x, so "x='1'/>" comes out as text, and it is reported only because the next "<" ends
  // it.
  struct Case {
    std::string text;
    Events events;
    std::string message;
  } cases[] = {
      {"<a>\x01</a>", {"SD", "SE a", "ER", "EE a", "ED"}, "XML parse exception (1):PCDATA invalid Char value 1."},
      {"<a x=1/>", {"SD", "ER", "ED"}, "Value must be quoted."},  // the rest reads as text, dropped at the end
      {"<a x/>", {"SD", "ER", "ED"}, "Next character must be \"=\" after attribute name \"x\"."},
      {"<a x='<'/>", {"SD", "ER", "ED"}, "Use \"&lt;\" for \"<\" in attribute values."},
      {"<a x='1'", {"SD", "ER", "ED"}, "Next character must be \">\" terminating element \"a\"."},
      {"<a x='1", {"SD", "ER", "ED"}, "End of input exception."},
      {"<a .x='1'/><b/>", {"SD", "ER", "C x='1'/>", "SE b", "EE b", "ED"}, "Attribute names must not start with \".\" characters."},
      {"<a>&#xZ;</a>", {"SD", "SE a", "ER", "C Z;", "EE a", "ED"}, "Illegal hexadecimal character reference."},
      {"<a>&#X41;</a>", {"SD", "SE a", "ER", "C X41;", "EE a", "ED"}, "Illegal decimal character reference."},
      {"<a>& b</a>", {"SD", "SE a", "ER", "C  b", "EE a", "ED"}, "Illegal character or entity reference syntax."},
      {"<a>&amp b</a>", {"SD", "SE a", "ER", "C  b", "EE a", "ED"},
       "XML parse exception (1):XML parse exception (1):Next character must be \";\" terminating reference to "
       "entity \"amp\"."},
      {"<a><![CDATA[x</a>", {"SD", "SE a", "ER", "ED"}, "End of input exception."},
      {"<? x?><a/>", {"SD", "ER", "C  x?>", "SE a", "EE a", "ED"}, "Processing instruction target is missing."},
      {"<?pi data", {"SD", "ER", "ED"}, "End of input inside processing instruction."},
      {"<a>< b ></b></a>", {"SD", "SE a", "SE b", "EE b", "EE a", "ED"}, ""},  // blanks are skipped between tokens
      {"<a><=</a>", {"SD", "SE a", "ER", "EE a", "ED"}, "XML parse exception (1):=\n"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(eventsOfText(c.text, &err), c.events) << c.text;
    // The message is searched for anywhere in the output, so an empty one leaves only the events
    // to be checked.
    EXPECT_NE(err.find(c.message), std::string::npos) << c.text << " printed " << err;
  }
}

TEST(XmlReader, LineNumbersAreTheSameForAllLineEnds) {
  std::vector<int> lf, crlf, cr;
  const std::string doc = "<r>\n<a\n x='1'>\ntext\n</a>\n<b/>\n</r>\n";
  // Reads through a file and not a string, using the same path for each form of the document.
  auto linesOf = [](std::string text, std::vector<int>* lines) {
    std::string path = qbxtest::tempDir() + "/doc.xml";
    qbxtest::writeFile(path, text);
    XmlReader* r = XmlReader_createFileReader(mystr_create(path.c_str()));
    EXPECT_NE(r, nullptr);
    Events e = eventsOf(r, lines);
    XmlReader_free(r);
    return e;
  };
  std::string crlfDoc, crDoc;
  // The same document with each line feed turned into a carriage return and line feed, and into a
  // carriage return alone.
  for (char ch : doc) {
    crlfDoc += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    crDoc += ch == '\n' ? '\r' : ch;
  }
  Events a = linesOf(doc, &lf);
  // Equal events mean that a CR LF pair reaches the text as a single line feed.
  EXPECT_EQ(linesOf(crlfDoc, &crlf), a);
  EXPECT_EQ(lf, crlf);
  EXPECT_EQ(lf, (std::vector<int>{1, 1, 3, 5, 5, 6, 6, 7, 8}));  // text is reported at the "<" that ends it
  // Carriage-return-only line ends: nothing is lost, even a CR ending a name inside markup.
  Events c = linesOf(crDoc, &cr);
  // A carriage return alone stays in the text as it is, and inside the tag it separates the name a
  // from its attribute.
  EXPECT_EQ(c, (Events{"SD", "SE r", "SE a x=1", "C \rtext\r", "EE a", "SE b", "EE b", "EE r", "ED"}));
  // A file that cannot be opened gives a null reader and does not end the process.
  EXPECT_EQ(XmlReader_createFileReader(mystr_create("/no/such/file.xml")), nullptr);
}

TEST(XmlReader, UntrustedInputStaysSmallAndLocal) {
  // Entity definitions are never expanded: a document type that declares
  // entities (the "billion laughs") is refused with an error that says so.
  std::string laughs = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  // Adds the names lolB to lolJ, so the reference in the document is to the last one declared.
  for (int i = 1; i < 10; i++)
    laughs += "<!ENTITY lol" + std::string(1, static_cast<char>('A' + i)) + " \"" + std::string(10, '&') + "lol;\">";
  laughs += "]><lolz>&lolJ;</lolz>";
  std::string err;
  Events e = eventsOfText(laughs, &err);
  EXPECT_NE(std::find(e.begin(), e.end(), "ER"), e.end());
  std::string all;
  for (auto& s : e) all += s + "\n";
  // The limit covers the text of all events together and would be far exceeded if the entities
  // were expanded.
  EXPECT_LT(all.size(), 2000u);
  EXPECT_NE(err.find("declares entities"), std::string::npos) << err;

  // An external entity names a file; its content never shows up.
  std::string secret = qbxtest::tempDir() + "/secret";
  qbxtest::writeFile(secret, "TOPSECRET");
  // The file exists and is readable, so its content stays out because the reader does not follow
  // the reference, not because opening it failed.
  Events x = eventsOfText("<!DOCTYPE a [<!ENTITY xxe SYSTEM \"file://" + secret + "\">]><a>&xxe;</a>", &err);
  for (auto& s : x) EXPECT_EQ(s.find("TOPSECRET"), std::string::npos);
  EXPECT_NE(std::find(x.begin(), x.end(), "ER"), x.end());

  // Deep nesting is a flat stream of events here.
  std::string deep;
  for (int i = 0; i < 100000; i++) deep += "<d>";
  // One start event for each of the 100000 tags, plus start and end of the document. The elements
  // are never closed, so there are no end events.
  EXPECT_EQ(eventsOfText(deep).size(), 100002u);
}

TEST(SaxAttributes, OrderedUniqueNames) {
  SaxAttributes* l = SaxAttributes_create();
  MyString* a = mystr_create("a");
  MyString* b = mystr_create("b");
  sa_addAttributeS(l, a, "1");
  sa_addAttributeInt(l, b, 2);
  // The name exists already, so its value is replaced and it keeps the first place. The null name
  // on the next line is ignored, which leaves a length of 2.
  sa_addAttributeS(l, a, "3");
  sa_addAttribute(l, nullptr, a);
  EXPECT_EQ(sa_getLength(l), 2);
  EXPECT_STREQ(sa_getValue(l, a)->chars, "3");
  EXPECT_STREQ(sa_getName(l, 1)->chars, "b");
  EXPECT_STREQ(sa_getValueAt(l, 1)->chars, "2");
  // An index past the end and a null list both give null.
  EXPECT_EQ(sa_getValueAt(l, 2), nullptr);
  EXPECT_EQ(sa_getValue(nullptr, a), nullptr);
  SaxAttributes* copy = SaxAttributes_create();
  // The list is copied: the removals from l that follow leave both entries in the copy.
  sa_setAttributes(copy, l);
  sa_removeAttribute(l, 0);
  // An index outside the list changes nothing.
  sa_removeAttribute(l, 5);
  EXPECT_EQ(sa_getLength(l), 1);
  EXPECT_STREQ(sa_getName(l, 0)->chars, "b");
  sa_addAttributeS(l, a, "4");  // appended after the removal
  EXPECT_STREQ(sa_getName(l, 1)->chars, "a");
  EXPECT_EQ(sa_getLength(copy), 2);
  // Setting from a null list empties the target.
  sa_setAttributes(copy, nullptr);
  EXPECT_EQ(sa_getLength(copy), 0);
  SaxAttributes_free(l);
  SaxAttributes_free(copy);
}

// Past the length where names are found through an index: a name added again
// changes in place, a removed one comes back at the end, a cleared list starts
// from nothing; a long tag read by the pull reader follows the same rules (a
// repeated name keeps its first place and takes the last value).
TEST(SaxAttributes, ManyNamesKeepTheirOrderThroughTheNameIndex) {
  Held h;
  SaxAttributes* l = SaxAttributes_create();
  for (int i = 0; i < 60; i++) sa_addAttributeInt(l, h(("n" + std::to_string(i)).c_str()), i);
  sa_addAttributeS(l, h("n30"), "x");
  EXPECT_EQ(sa_getLength(l), 60);
  EXPECT_STREQ(sa_getName(l, 30)->chars, "n30");
  EXPECT_STREQ(sa_getValue(l, h("n30"))->chars, "x");
  // The last entry and then the first are removed. The second removal moves all the others down by
  // one, so the positions behind the name index change as well.
  sa_removeAttribute(l, 59);
  sa_removeAttribute(l, 0);
  EXPECT_EQ(sa_getValue(l, h("n0")), nullptr);
  EXPECT_EQ(sa_getValue(l, h("n59")), nullptr);
  // 60 names less 2 are 58, and n0 is added back at the end: n58 is now at 57 and n0 at 58.
  sa_addAttributeS(l, h("n0"), "back");
  EXPECT_EQ(sa_getLength(l), 59);
  EXPECT_STREQ(sa_getName(l, 57)->chars, "n58");
  EXPECT_STREQ(sa_getName(l, 58)->chars, "n0");
  sa_clear(l);
  sa_addAttributeS(l, h("n5"), "only");
  EXPECT_EQ(sa_getLength(l), 1);
  // A name from before the clear must not be found through the index any more.
  EXPECT_EQ(sa_getValue(l, h("n6")), nullptr);
  SaxAttributes_free(l);

  std::string tag = "<e", want = "SE e";
  for (int i = 0; i < 40; i++) {
    tag += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    want += " a" + std::to_string(i) + "=" + (i == 3 ? "last" : std::to_string(i));
  }
  Events e = eventsOfText(tag + " a3='last'/>");
  // The first event is the start of the document, so the tag is the second. There a3 stands in
  // fourth place with the value given at the end of the tag.
  ASSERT_GE(e.size(), 2u);
  EXPECT_EQ(e[1], want);
}

// A handler recording its calls; it asks to stop after a given number of events.
struct Recorder {
  SaxDocumentHandler h{};
  Events calls;
  int stopAfter = -1;
  // Sets stop from inside a callback once the wanted number of events is recorded. With -1 the
  // size never matches, so everything is read.
  void note(const std::string& s) {
    calls.push_back(s);
    if (static_cast<int>(calls.size()) == stopAfter) h.stop = 1;
  }
  Recorder() {
    // The callbacks are plain function pointers and capture nothing; they find their recorder
    // through this pointer. A Recorder must therefore stay where it was built and not be copied.
    h.userData = this;
    // The comma expression records the call and then returns 0, the result for success.
    h.startDocument = [](void* u) { return static_cast<Recorder*>(u)->note("SD"), 0; };
    h.endDocument = [](void* u) { return static_cast<Recorder*>(u)->note("ED"), 0; };
    h.startElement = [](void* u, MyString* t, SaxAttributes* a) {
      return static_cast<Recorder*>(u)->note("SE " + std::string(t->chars) + " " + std::to_string(sa_getLength(a))), 0;
    };
    h.endElement = [](void* u, MyString* t) { return static_cast<Recorder*>(u)->note("EE " + std::string(t->chars)), 0; };
    h.characters = [](void* u, MyString* t) { return static_cast<Recorder*>(u)->note("C " + std::string(t->chars)), 0; };
    h.processingInstruction = [](void* u, MyString* t, MyString* d) {
      return static_cast<Recorder*>(u)->note("PI " + std::string(t->chars) + " " + d->chars), 0;
    };
    h.skippedEntity = [](void* u, MyString* n) { return static_cast<Recorder*>(u)->note("SK " + std::string(n->chars)), 0; };
  }
};

TEST(SaxDocumentHandler, ParseDrivesTheHandler) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/ok.xml", "<?p d?><a k='v'>t&e;<b/></a>");
  qbxtest::writeFile(dir + "/bad.xml", "<a>\x02</a>");
  Recorder r;
  EXPECT_EQ(sd_parse(&r.h, mystr_create((dir + "/ok.xml").c_str())), 0);
  EXPECT_EQ(r.calls, (Events{"SD", "PI p d", "SE a 1", "C t", "SK e", "SE b 0", "EE b", "EE a", "ED"}));
  Recorder stopper;
  // The start of the document and the processing instruction are still delivered, then the parse
  // ends. Stopping on request counts as success.
  stopper.stopAfter = 2;
  EXPECT_EQ(sd_parse(&stopper.h, mystr_create((dir + "/ok.xml").c_str())), 0);
  EXPECT_EQ(stopper.calls.size(), 2u);
  Recorder bad;
  // Text that is not well formed and a file that cannot be opened give different codes, and
  // neither ends the process.
  qbxtest::captureStderr([&] { EXPECT_EQ(sd_parse(&bad.h, mystr_create((dir + "/bad.xml").c_str())), SAX_E_NOTWELLFORMED); });
  EXPECT_EQ(sd_parse(&bad.h, mystr_create((dir + "/none.xml").c_str())), SAX_E_OPEN);
}

// The writer's declaration names the character set, which the started library knows.
void startLibrary() {
  qbxtest::startText();
  // Anything printed while the library starts is caught, which keeps it out of the test output.
  qbxtest::captureStderr([] { qbxlib_init(1), mycodesetname(); });
}

// Runs fn on a string writer and returns the text written.
template <class Fn>
std::string written(Fn&& fn) {
  StringBuffer* b = StringBuffer_create();
  // The writer's own hold on the buffer ends when its handler is freed; this reference keeps the
  // text readable after that.
  myobj_retain(b);
  XmlWriter* w = XmlWriter_createStringBufferWriter(b);
  fn(&w->handler, w);
  // Frees the writer along with its handler, so w must not be used from here on.
  SaxDocumentHandler_free(&w->handler);
  std::string s(b->str, b->len);
  myobj_release(b);
  return s;
}

TEST(XmlWriter, WritesOneTagPerLineWithEscapes) {
  Held H;
  startLibrary();
  MyString* r = H("r");
  MyString* e = H("e");
  MyString* t = H("t");
  std::string text = written([&](SaxDocumentHandler* h, void* u) {
    SaxAttributes* a = SaxAttributes_create();
    // In attribute values both kinds of quotes and the tab, line feed and carriage return are
    // written as references; a control character that XML does not allow is dropped. In text below
    // only "&", "<" and ">" are replaced, and the tab stays.
    sa_addAttributeS(a, H("q"), "\"&'<>\t\n\r\x01x");
    // Calls out of order return an error and write nothing: the expected text holds no trace of
    // them.
    EXPECT_EQ(h->characters(u, t), XMLW_E_STATE);
    EXPECT_EQ(h->startDocument(u), 0);
    EXPECT_EQ(h->startDocument(u), XMLW_E_STATE);
    // The target "xml" is reserved in any mix of upper and lower case.
    EXPECT_EQ(h->processingInstruction(u, H("XmL"), nullptr), XMLW_E_XMLTARGET);
    EXPECT_EQ(h->processingInstruction(u, H("pi"), H("data")), 0);
    EXPECT_EQ(h->startElement(u, r, a), 0);
    EXPECT_EQ(h->startElement(u, e, nullptr), 0);
    // No content came between start and end, so the element is written in the short form "<e/>".
    EXPECT_EQ(h->endElement(u, e), 0);
    EXPECT_EQ(h->startElement(u, t, nullptr), 0);
    EXPECT_EQ(h->characters(u, H("a<b>&\"c\x02\td")), 0);
    EXPECT_EQ(h->skippedEntity(u, H("nbsp")), 0);
    EXPECT_EQ(h->endElement(u, t), 0);
    EXPECT_EQ(h->endElement(u, r), 0);
    EXPECT_EQ(h->endDocument(u), 0);
    EXPECT_EQ(h->endDocument(u), XMLW_E_STATE);
    SaxAttributes_free(a);
  });
  // Each level is indented by two blanks. The element t has text, so its end tag stays on the same
  // line; a line break there would become part of the content.
  EXPECT_EQ(text, "<?xml version='1.0' encoding='" + std::string(mycodesetname()) +
                      "'?>\n<?pi data?>\n<r q=\"&quot;&amp;&apos;&lt;&gt;&#9;&#10;&#13;x\">\n  <e/>\n"
                      "  <t>a&lt;b&gt;&amp;\"c\td&nbsp;</t>\n</r>\n");
  // Without indenting everything stays on one line.
  std::string flat = written([&](SaxDocumentHandler* h, void* u) {
    h->setIndent(u, 0);
    h->startDocument(u);
    h->startElement(u, r, nullptr);
    h->startElement(u, e, nullptr);
    h->endElement(u, e);
    h->endElement(u, r);
    h->endDocument(u);
  });
  // The declaration is cut off, as it depends on the character set. One line feed still ends the
  // document.
  EXPECT_EQ(flat.substr(flat.find("?>") + 2), "<r><e/></r>\n");
}

TEST(XmlWriter, OutputIsWellFormedForXmllint) {
  Held H;
  startLibrary();
  std::string path = qbxtest::tempDir() + "/w.xml";
  XmlWriter* w = XmlWriter_createFileWriter(path.c_str());
  ASSERT_NE(w, nullptr);
  void* u = w->handler.userData;
  SaxAttributes* a = SaxAttributes_create();
  SaxAttributes* ns = SaxAttributes_create();
  // The prefix used by the child is declared on the root element, so that xmllint knows the
  // namespace.
  sa_addAttributeS(ns, H("xmlns:ns"), "urn:test");
  sa_addAttributeS(a, H("v"), "it's \"quoted\" <&>\ttab");
  w->handler.startDocument(u);
  w->handler.startElement(u, H("root"), ns);
  // The control character must be left out of the output, as XML 1.0 does not allow it even as a
  // reference.
  w->handler.characters(u, H("x < y && z > \"w\" \x01"));
  w->handler.startElement(u, H("ns:child"), a);
  w->handler.endElement(u, H("ns:child"));
  w->handler.processingInstruction(u, H("target"), H("some data"));
  w->handler.endElement(u, H("root"));
  w->handler.endDocument(u);
  // The writer has to be closed before xmllint reads the file, or buffered output could still be
  // outstanding.
  SaxDocumentHandler_free(&w->handler);
  SaxAttributes_free(a);
  SaxAttributes_free(ns);
  EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0) << qbxtest::readFile(path);
  EXPECT_EQ(XmlWriter_createFileWriter("/no/such/dir/x.xml"), nullptr);
}

TEST(XmlWriter, PipeWriterFeedsXmllint) {
  Held H;
  startLibrary();
  std::string out = qbxtest::tempDir() + "/lint.out";
  // Canonical XML has no declaration and no line feed after the root element, so the result does
  // not depend on the character set.
  XmlWriter* w = XmlWriter_createPipeWriter(("xmllint --c14n - > " + out).c_str());
  ASSERT_NE(w, nullptr);
  void* u = w->handler.userData;
  // Line breaks and blanks from indenting would be kept as content by xmllint and show up in the
  // result.
  w->handler.setIndent(u, 0);
  w->handler.startDocument(u);
  w->handler.startElement(u, H("a"), nullptr);
  w->handler.characters(u, H("1 & 2"));
  w->handler.endElement(u, H("a"));
  w->handler.endDocument(u);
  // The output file is read on the next line, so freeing the writer has to close the pipe and wait
  // until the command has ended.
  SaxDocumentHandler_free(&w->handler);
  EXPECT_EQ(qbxtest::readFile(out), "<a>1 &amp; 2</a>");
}

}  // namespace
