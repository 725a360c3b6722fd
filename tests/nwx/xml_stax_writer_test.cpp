// The StAX writer: output checked by xmllint (well-formed, canonical form
// equal to the source and to the DOM-built twin), pretty print and smart
// ending, namespace declarations per scope, the error-state table, texts
// that cannot be written as XML, encodings, DTDs and the DOM targets.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QbxXmlNode.h"
#include "QbxXmlStaxWriter.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

struct Sink {
  std::string bytes;
  int writeResult = 0;  // 0: accept; otherwise answered by every write
  int closeResult = 0;
  int closes = 0;
  int writes = 0;
};

// The call is counted before the result is chosen, so a refused write still shows in writes but
// adds nothing to bytes. A nonzero writeResult goes back unchanged, so -1 reads as an I/O error.
// Otherwise the full length n is returned, which tells the writer that the whole block was taken.
int sinkWrite(void* c, const char* b, int n) {
  auto* s = static_cast<Sink*>(c);
  s->writes++;
  if (s->writeResult) return s->writeResult;
  s->bytes.append(b, static_cast<size_t>(n));
  return n;
}
// A failing close is counted too. The bytes stay in place, so a test can read them after the
// writer has closed.
int sinkClose(void* c) {
  auto* s = static_cast<Sink*>(c);
  s->closes++;
  return s->closeResult;
}

// One writer serves a whole test and is aimed at many targets in turn, so each round has to close
// it before the next aim; a second aim while one is open is refused with code 19. The writer is
// handed the address of the member sink, which therefore has to outlive the open stream.
class XmlStaxWriter : public XmlFixture {
 protected:
  void SetUp() override {
    XmlFixture::SetUp();
    sw = qbxXmlStaxWriterCreate(0);
    ASSERT_NE(sw, nullptr);
  }
  // The writer goes first, while the sink and whatever the base fixture owns still exist.
  // OutputFailures arrives here with sw already null, because release clears the caller's pointer.
  void TearDown() override {
    qbxXmlStaxWriterRelease(&sw);
    XmlFixture::TearDown();
  }
  // Starts a round with an empty sink: bytes, counters and configured answers of the previous
  // round are dropped before the writer is aimed. A null encoding asks for no converter. The
  // answer is true only if the writer accepted the stream, so callers can wrap it in ASSERT_TRUE.
  bool toSink(const char* encoding = nullptr) {
    sink = Sink();
    return qbxXmlStaxWriterToStream(sw, &sink, encoding, sinkWrite, sinkClose) == 1;
  }
  // The close has to come before the bytes are read, because the writer may still hold buffered
  // output. It is expected to succeed, so tests of a failing close call qbxXmlStaxWriterClose
  // directly.
  std::string closed() {
    EXPECT_EQ(qbxXmlStaxWriterClose(sw), 1);
    return sink.bytes;
  }
  // xmllint's verdict on a text: "ok" or its messages.
  std::string lint(const std::string& text) {
    std::string path = file("lint-" + std::to_string(++counter) + ".xml", text);
    // xmllint's messages are merged into the captured output, and "ok" is echoed only on exit
    // status 0. A run that succeeds but prints a warning gives more than "ok\n", so it is returned
    // as messages and fails the comparison as well.
    std::string out = nwxtest::run("xmllint --nonet --noout '" + path + "' 2>&1 && echo ok");
    return out == "ok\n" ? "ok" : out;
  }
  QbxXmlStaxWriter* sw = nullptr;
  Sink sink;
};

// Null encoding, null version and standalone -1 give the shortest declaration, <?xml
// version="1.0"?>. Passing "UTF-8", "1.0" and 1 instead adds the encoding and standalone="yes", as
// the pretty print test shows.
int started(QbxXmlStaxWriter* w) { return qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1); }
// Leaves the start tag of r open, so a caller can still add attributes or declarations; the first
// characters or child element end that chance. The answer is 0 if either step fails.
int inRoot(QbxXmlStaxWriter* w) { return started(w) && qbxXmlStaxWriterStartElement(w, X("r")); }

// ---- Text output: the forms the events write

TEST_F(XmlStaxWriter, PrettyPrintAndSmartEnding) {
  ASSERT_TRUE(toSink());
  qbxXmlStaxWriterSetPrettyPrint(sw, 1);
  EXPECT_EQ(qbxXmlStaxWriterStartDocument(sw, nullptr, nullptr, -1), 1);
  EXPECT_EQ(qbxXmlStaxWriterStartElement(sw, X("a")), 1);
  EXPECT_EQ(qbxXmlStaxWriterCharacters(sw, X("x")), 1);
  EXPECT_EQ(qbxXmlStaxWriterEndElement(sw), 1);
  EXPECT_EQ(qbxXmlStaxWriterEndDocument(sw), 1);
  // The whole string is compared, line feeds included: one after the declaration, two at the end,
  // and none around x, because an element that holds text is not broken over lines.
  EXPECT_EQ(closed(), "<?xml version=\"1.0\"?>\n<a>x</a>\n\n");
  // The rows below expect output without line feeds, so pretty print is switched off first. The
  // call answers 1 although no target is open at this point.
  EXPECT_EQ(qbxXmlStaxWriterSetPrettyPrint(sw, 0), 1);

  // Smart ending decides how an element that was started and ended with nothing between is
  // written: <a/> with 1, <a></a> with 0. The element b holds text and comes out the same in both
  // rows. A new writer behaves like 0, as the <p:b ...></p:b> expected in the next test shows.
  struct Row {
    int smart;
    const char* expected;
  } rows[] = {{1, "<?xml version=\"1.0\"?><r><a/><b>t</b></r>"}, {0, "<?xml version=\"1.0\"?><r><a></a><b>t</b></r>"}};
  for (const Row& row : rows) {
    ASSERT_TRUE(toSink());
    qbxXmlStaxWriterSetSmartEndingElements(sw, row.smart);
    qbxXmlStaxWriterStartDocument(sw, nullptr, nullptr, -1);
    qbxXmlStaxWriterStartElement(sw, X("r"));
    qbxXmlStaxWriterStartElement(sw, X("a"));
    qbxXmlStaxWriterEndElement(sw);
    qbxXmlStaxWriterStartElement(sw, X("b"));
    qbxXmlStaxWriterCharacters(sw, X("t"));
    qbxXmlStaxWriterEndElement(sw);
    EXPECT_EQ(qbxXmlStaxWriterEndDocument(sw), 1);
    EXPECT_EQ(closed(), row.expected) << row.smart;
  }

  // Pretty print of nested elements, empty elements, comments and PIs stays well-formed.
  ASSERT_TRUE(toSink());
  qbxXmlStaxWriterSetPrettyPrint(sw, 1);
  qbxXmlStaxWriterStartDocument(sw, "UTF-8", "1.0", 1);
  qbxXmlStaxWriterComment(sw, X(" top "));
  qbxXmlStaxWriterStartElement(sw, X("r"));
  qbxXmlStaxWriterEmptyElement(sw, X("e"));
  qbxXmlStaxWriterAttribute(sw, X("k"), X("v"));
  qbxXmlStaxWriterStartElement(sw, X("s"));
  qbxXmlStaxWriterProcessingInstruction(sw, X("pi"), X("data"));
  qbxXmlStaxWriterCData(sw, X("c"));
  // r and s are still open here. Ending the document writes their end tags, which the
  // well-formedness check below depends on.
  EXPECT_EQ(qbxXmlStaxWriterEndDocument(sw), 1);
  std::string text = closed();
  // rfind with position 0 is a starts-with test. Just the head is pinned down to the character;
  // the layout of s with its PI and CDATA is left to xmllint.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!-- top -->\n<r>\n  <e k=\"v\"/>\n", 0),
            0u)
      << text;
  EXPECT_EQ(lint(text), "ok");
}

// SetPrefix then two siblings in the namespace: each carries the declaration,
// a child of the first does not repeat it; an element without namespace in
// a default namespace undeclares it.
TEST_F(XmlStaxWriter, NamespaceDeclarationsPerScope) {
  ASSERT_TRUE(toSink());
  qbxXmlStaxWriterStartDocument(sw, nullptr, nullptr, -1);
  qbxXmlStaxWriterStartElement(sw, X("r"));
  // This records the binding without writing anything: r comes out with no declaration. The
  // xmlns:p appears on the first start tag that uses urn:p, which is a, and again on its sibling
  // b.
  EXPECT_EQ(qbxXmlStaxWriterSetPrefix(sw, X("p"), X("urn:p")), 1);
  qbxXmlStaxWriterStartElementNS(sw, X("urn:p"), X("a"));
  qbxXmlStaxWriterEmptyElementNS(sw, X("urn:p"), X("child"));
  // child is an empty element and opens no scope, so the current scope is still that of a and the
  // namespace counts as declared. After the end of a the answer is 0, yet the binding of p to
  // urn:p remains, which is why b can be started without another SetPrefix.
  EXPECT_EQ(qbxXmlStaxWriterHelperIsNamespaceDeclared(sw, X("urn:p")), 1);
  qbxXmlStaxWriterEndElement(sw);
  EXPECT_EQ(qbxXmlStaxWriterHelperIsNamespaceDeclared(sw, X("urn:p")), 0);
  qbxXmlStaxWriterStartElementNS(sw, X("urn:p"), X("b"));
  qbxXmlStaxWriterAttributeNS(sw, X("urn:p"), X("at"), X("1"));
  // The xml prefix is predefined by the XML namespaces standard, so xml:lang is written without a
  // declaration, while p:at relies on the one that b carries.
  qbxXmlStaxWriterAttributeNS(sw, XML_XML_NAMESPACE, X("lang"), X("en"));
  qbxXmlStaxWriterEndElement(sw);
  EXPECT_EQ(qbxXmlStaxWriterSetDefaultNamespace(sw, X("urn:d")), 1);
  qbxXmlStaxWriterStartElementNS(sw, X("urn:d"), X("d"));
  qbxXmlStaxWriterEmptyElement(sw, X("plain"));
  // The xmlns="" on plain ended with that empty element, so urn:d is the default again and again
  // needs no declaration of its own. d and r are then closed by the end of the document.
  qbxXmlStaxWriterEmptyElementNS(sw, X("urn:d"), X("again"));
  EXPECT_EQ(qbxXmlStaxWriterEndDocument(sw), 1);
  std::string text = closed();
  EXPECT_EQ(text,
            "<?xml version=\"1.0\"?><r><p:a xmlns:p=\"urn:p\"><p:child/></p:a>"
            "<p:b xmlns:p=\"urn:p\" p:at=\"1\" xml:lang=\"en\"></p:b>"
            "<d xmlns=\"urn:d\"><plain xmlns=\"\"/><again/></d></r>");
  EXPECT_EQ(lint(text), "ok");
  // Read back: "plain" has no namespace, "again" has urn:d.
  xmlDocPtr doc = parse(text);
  ASSERT_NE(doc, nullptr);
  // d is the last child of r, and its children are plain and then again. Their namespaces are
  // checked after parsing, so the test covers what a reader sees and not just the spelling.
  xmlNodePtr d = xmlDocGetRootElement(doc)->last;
  EXPECT_EQ(d->children->ns, nullptr);
  ASSERT_NE(d->children->next->ns, nullptr);
  EXPECT_EQ(S(d->children->next->ns->href), "urn:d");
  qbxXmlDocRelease(doc);
}

// Declarations given as attributes are bindings: not written twice, and
// usable by the elements and attributes that follow.
TEST_F(XmlStaxWriter, DeclarationAttributesAreBindings) {
  ASSERT_TRUE(toSink());
  qbxXmlStaxWriterStartDocument(sw, nullptr, nullptr, -1);
  qbxXmlStaxWriterSetPrefix(sw, X("s"), X("urn:s"));
  qbxXmlStaxWriterStartElementNS(sw, X("urn:s"), X("Envelope"));
  // Envelope already carries xmlns:s from the binding set above. The same prefix with the same URI
  // is accepted with 1 and adds nothing, since a second xmlns:s on the tag would be a duplicate
  // attribute.
  EXPECT_EQ(qbxXmlStaxWriterAttribute(sw, X("xmlns:s"), X("urn:s")), 1);
  EXPECT_EQ(qbxXmlStaxWriterAttribute(sw, X("xmlns:m"), X("urn:m")), 1);
  EXPECT_EQ(qbxXmlStaxWriterAttribute(sw, X("xmlns"), X("urn:d")), 1);
  // Works because xmlns:m was given on this same tag just before. Without a binding for the URI
  // the call would answer 0 with code 22, as the row "unbound attribute namespace" shows.
  EXPECT_EQ(qbxXmlStaxWriterAttributeNS(sw, X("urn:m"), X("a"), X("1")), 1);
  EXPECT_EQ(qbxXmlStaxWriterEmptyElementNS(sw, X("urn:d"), X("Body")), 1);
  EXPECT_EQ(qbxXmlStaxWriterEndDocument(sw), 1);
  std::string text = closed();
  EXPECT_EQ(text,
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"urn:s\" xmlns:m=\"urn:m\" xmlns=\"urn:d\" m:a=\"1\">"
            "<Body/></s:Envelope>");
  EXPECT_EQ(lint(text), "ok");
  // Another URI for a prefix this tag already declared is refused.
  ASSERT_TRUE(toSink());
  inRoot(sw);
  qbxXmlStaxWriterAttribute(sw, X("xmlns:p"), X("urn:1"));
  EXPECT_EQ(qbxXmlStaxWriterAttribute(sw, X("xmlns:p"), X("urn:2")), 0);
  EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), 22);
  qbxXmlStaxWriterClose(sw);
}

TEST_F(XmlStaxWriter, NamespaceHelpersAndRebinding) {
  ASSERT_TRUE(toSink());
  qbxXmlStaxWriterStartDocument(sw, nullptr, nullptr, -1);
  qbxXmlStaxWriterSetPrefix(sw, X("p"), X("urn:a"));
  qbxXmlStaxWriterStartElementNS(sw, X("urn:a"), X("r"));
  EXPECT_EQ(S(qbxXmlStaxWriterHelperFindPrefix(sw, X("urn:a"))), "p");
  // xml is known in both directions without being declared, while an unknown URI or prefix gives
  // null and not an empty string.
  EXPECT_EQ(S(qbxXmlStaxWriterHelperFindPrefix(sw, XML_XML_NAMESPACE)), "xml");
  EXPECT_EQ(qbxXmlStaxWriterHelperFindPrefix(sw, X("urn:none")), nullptr);
  EXPECT_EQ(S(qbxXmlStaxWriterHelperFindNamespace(sw, X("xml"))), S(XML_XML_NAMESPACE));
  EXPECT_EQ(qbxXmlStaxWriterHelperFindNamespace(sw, X("q")), nullptr);
  EXPECT_EQ(qbxXmlStaxWriterHelperIsNamespaceDeclared(sw, XML_XML_NAMESPACE), 1);
  // p rebound to urn:b inside, then an element of urn:a again: p is declared anew.
  qbxXmlStaxWriterDeclareNamespace(sw, X("q"), X("urn:q"));
  qbxXmlStaxWriterSetPrefix(sw, X("p"), X("urn:b"));
  qbxXmlStaxWriterStartElementNS(sw, X("urn:b"), X("inner"));
  // The lookup follows the innermost scope: p meant urn:a on r and means urn:b inside inner.
  EXPECT_EQ(S(qbxXmlStaxWriterHelperFindNamespace(sw, X("p"))), "urn:b");
  qbxXmlStaxWriterEmptyElementNS(sw, X("urn:a"), X("back"));
  qbxXmlStaxWriterEmptyElementNS(sw, X("urn:q"), X("q"));
  EXPECT_EQ(qbxXmlStaxWriterEndDocument(sw), 1);
  std::string text = closed();
  EXPECT_EQ(lint(text), "ok");
  xmlDocPtr doc = parse(text);
  ASSERT_NE(doc, nullptr);
  // The path is r, then inner, then back, whose next sibling is q. The URIs are compared and not
  // the prefixes, so the test holds for whichever prefix the writer picks, as long as it resolves
  // correctly.
  xmlNodePtr back = xmlDocGetRootElement(doc)->children->children;
  EXPECT_EQ(S(back->ns->href), "urn:a") << text;
  EXPECT_EQ(S(back->next->ns->href), "urn:q") << text;
  qbxXmlDocRelease(doc);
}

// ---- The error-state table

struct ErrorRow {
  const char* name;
  // The events are chained with &&, so an earlier event that fails ends the chain with 0 as well.
  // The result alone could hide that; the expected code tells the intended failure from a
  // premature one.
  std::function<int(QbxXmlStaxWriter*)> events;  // the result of the last event
  int result;
  // 0 means that the event is refused without an error code. The checks for a lasting error state
  // are skipped for such rows.
  int code;
  bool textOnly = false;  // the DOM target replaces a repeated attribute
};


TEST_F(XmlStaxWriter, ErrorStateTable) {
  // Each row runs against a newly aimed writer, so rows don't depend on each other or on their
  // order. A new row has to bring the writer into its state itself, usually through started() or
  // inRoot().
  const ErrorRow rows[] = {
      {"namespace outside a start tag", [](auto w) { return inRoot(w) && qbxXmlStaxWriterCharacters(w, X("t")) &&
                                                            qbxXmlStaxWriterDeclareNamespace(w, X("p"), X("urn:p")); },
       0, 2},
      {"start document twice", [](auto w) { return started(w) && started(w); }, 0, 13},
      {"DTD twice", [](auto w) { return started(w) && qbxXmlStaxWriterDTD(w, X("r")) && qbxXmlStaxWriterDTD(w, X("r")); },
       0, 4},
      {"DTD in an element", [](auto w) { return inRoot(w) && qbxXmlStaxWriterDTD(w, X("r")); }, 0, 5},
      {"DTD after the root", [](auto w) { return started(w) && qbxXmlStaxWriterEmptyElement(w, X("r")) &&
                                                 qbxXmlStaxWriterDTD(w, X("r")); },
       0, 5},
      {"PI without target", [](auto w) { return inRoot(w) && qbxXmlStaxWriterProcessingInstruction(w, nullptr, X("d")); },
       0, 6},
      {"comment before the document", [](auto w) { return qbxXmlStaxWriterComment(w, X("c")); }, 0, 7},
      {"PI before the document", [](auto w) { return qbxXmlStaxWriterProcessingInstruction(w, X("t"), nullptr); }, 0, 8},
      {"CDATA at document level", [](auto w) { return started(w) && qbxXmlStaxWriterCData(w, X("c")); }, 0, 9},
      {"characters at document level", [](auto w) { return started(w) && qbxXmlStaxWriterCharacters(w, X("t")); }, 0,
       10},
      {"entity at document level", [](auto w) { return started(w) && qbxXmlStaxWriterEntityRef(w, X("amp")); }, 0, 11},
      {"element before the document", [](auto w) { return qbxXmlStaxWriterStartElement(w, X("r")); }, 0, 12},
      {"second root, no code", [](auto w) { return started(w) && qbxXmlStaxWriterEmptyElement(w, X("a")) &&
                                                   qbxXmlStaxWriterEmptyElement(w, X("b")); },
       0, 0},
      {"end element before the document", [](auto w) { return qbxXmlStaxWriterEndElement(w); }, 0, 14},
      {"end element at depth 0", [](auto w) { return started(w) && qbxXmlStaxWriterEndElement(w); }, 0, 15},
      {"end of an empty root", [](auto w) { return started(w) && qbxXmlStaxWriterEmptyElement(w, X("r")) &&
                                                   qbxXmlStaxWriterEndElement(w); },
       0, 15},
      {"end document before the document", [](auto w) { return qbxXmlStaxWriterEndDocument(w); }, 0, 16},
      {"attribute without name", [](auto w) { return inRoot(w) && qbxXmlStaxWriterAttribute(w, nullptr, X("v")); }, 0,
       17},
      {"attribute in content", [](auto w) { return inRoot(w) && qbxXmlStaxWriterCharacters(w, X("t")) &&
                                                   qbxXmlStaxWriterAttribute(w, X("a"), X("v")); },
       0, 18},
      {"second default namespace on a tag",
       [](auto w) { return started(w) && qbxXmlStaxWriterSetDefaultNamespace(w, X("urn:a")) &&
                           qbxXmlStaxWriterStartElementNS(w, X("urn:a"), X("r")) &&
                           qbxXmlStaxWriterDeclareDefaultNamespace(w, X("urn:b")); },
       0, 21},
      {"unbound namespace", [](auto w) { return inRoot(w) && qbxXmlStaxWriterStartElementNS(w, X("urn:x"), X("e")); },
       0, 22},
      {"unbound attribute namespace",
       [](auto w) { return inRoot(w) && qbxXmlStaxWriterAttributeNS(w, X("urn:x"), X("a"), X("v")); }, 0, 22},
      {"duplicate attribute", [](auto w) { return inRoot(w) && qbxXmlStaxWriterAttribute(w, X("a"), X("1")) &&
                                                  qbxXmlStaxWriterAttribute(w, X("a"), X("2")); },
       0, 23, true},
      {"plain and namespaced attribute of one name",
       [](auto w) { return inRoot(w) && qbxXmlStaxWriterDeclareNamespace(w, X("p"), X("urn:p")) &&
                           qbxXmlStaxWriterAttribute(w, X("p:a"), X("1")) &&
                           qbxXmlStaxWriterAttributeNS(w, X("urn:p"), X("a"), X("2")); },
       0, 23, true},
      {"prefix bound twice on one tag",
       [](auto w) { return started(w) && qbxXmlStaxWriterSetPrefix(w, X("p"), X("urn:a")) &&
                           qbxXmlStaxWriterStartElementNS(w, X("urn:a"), X("r")) &&
                           qbxXmlStaxWriterSetPrefix(w, X("p"), X("urn:b")) &&
                           qbxXmlStaxWriterAttributeNS(w, X("urn:b"), X("a"), X("v")); },
       0, 22},
      {"attribute value with U+0001",
       [](auto w) { return inRoot(w) && qbxXmlStaxWriterAttribute(w, X("a"), X("x\x01")); }, 0, 24},
      {"attribute value with bad UTF-8",
       [](auto w) { return inRoot(w) && qbxXmlStaxWriterAttribute(w, X("a"), X("\xc3(")); }, 0, 24},
      {"malformed DTD", [](auto w) { return started(w) && qbxXmlStaxWriterDTD(w, X("r [<!ELEMENT r")); }, 0, 27},
      {"DTD closing itself early", [](auto w) { return started(w) && qbxXmlStaxWriterDTD(w, X("r><evil/")); }, 0, 27},
      {"comment with --", [](auto w) { return inRoot(w) && qbxXmlStaxWriterComment(w, X("a -- b")); }, 0, 28},
      {"comment ending in -", [](auto w) { return inRoot(w) && qbxXmlStaxWriterComment(w, X("a-")); }, 0, 28},
      {"CDATA with U+0001", [](auto w) { return inRoot(w) && qbxXmlStaxWriterCData(w, X("\x01")); }, 0, 29},
      {"PI data with ?>", [](auto w) { return inRoot(w) && qbxXmlStaxWriterProcessingInstruction(w, X("t"), X("a?>b")); },
       0, 30},
      {"PI target xml", [](auto w) { return inRoot(w) && qbxXmlStaxWriterProcessingInstruction(w, X("XmL"), X("d")); },
       0, 30},
      {"element name with markup", [](auto w) { return inRoot(w) && qbxXmlStaxWriterStartElement(w, X("a><b")); }, 0,
       31},
      {"attribute name with a quote",
       [](auto w) { return inRoot(w) && qbxXmlStaxWriterAttribute(w, X("a=\"1\" b"), X("v")); }, 0, 31},
      {"entity name with markup", [](auto w) { return inRoot(w) && qbxXmlStaxWriterEntityRef(w, X("a;<b")); }, 0, 31},
      {"prefix xmlns", [](auto w) { return qbxXmlStaxWriterSetPrefix(w, X("xmlns"), X("urn:x")); }, 0, 31},
      {"characters with U+0001, no code",
       [](auto w) { return inRoot(w) && qbxXmlStaxWriterCharacters(w, X("\x01")); }, 0, 0},
      {"entity without name, no code", [](auto w) { return inRoot(w) && qbxXmlStaxWriterEntityRef(w, nullptr); }, 0, 0},
  };
  // The DOM target follows the same table.
  for (const ErrorRow& row : rows) {
    if (row.textOnly) continue;
    xmlDocPtr doc = qbxXmlNewDoc();
    // The document stays the caller's: the writer fills it, and it is read and released here after
    // the close. Releasing it earlier would leave the writer pointing at freed memory.
    ASSERT_EQ(qbxXmlStaxWriterToDocument(sw, doc), 1) << row.name;
    EXPECT_EQ(row.events(sw), row.result) << row.name << " (DOM)";
    EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), row.code) << row.name << " (DOM)";
    EXPECT_EQ(qbxXmlStaxWriterClose(sw), 1) << row.name;
    std::string text = write(reinterpret_cast<xmlNodePtr>(doc));
    // The word comes from the row "DTD closing itself early". A refused declaration must leave no
    // part of itself in the tree.
    EXPECT_EQ(text.find("evil"), std::string::npos) << row.name;
    qbxXmlDocRelease(doc);
  }
  for (const ErrorRow& row : rows) {
    ASSERT_TRUE(toSink()) << row.name;
    EXPECT_EQ(row.events(sw), row.result) << row.name;
    EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), row.code) << row.name;
    if (row.code) {
      EXPECT_NE(qbxXmlStaxWriterGetErrorDescription(sw), nullptr) << row.name;
      // Sticky: every event answers 0 and the code stays.
      EXPECT_EQ(qbxXmlStaxWriterComment(sw, X("c")), 0) << row.name;
      EXPECT_EQ(qbxXmlStaxWriterEndDocument(sw), 0) << row.name;
      EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), row.code) << row.name;
    }
    // Closing answers 1 even after a failed event and sets the code back to 0. That is what lets
    // one writer run through all the rows.
    EXPECT_EQ(qbxXmlStaxWriterClose(sw), 1) << row.name;
    EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), 0) << row.name;
    // Whatever was written before the failure is still well-formed as far as it goes.
    EXPECT_EQ(sink.bytes.find("evil"), std::string::npos) << row.name;
    // Rows such as "a><b" and "a;<b" would put this text into the output if a name were written
    // before it is checked. The refused second root, named b, is caught by the same search.
    EXPECT_EQ(sink.bytes.find("<b"), std::string::npos) << row.name;
  }
  // EXPECT_STREQ against nullptr passes only for a null pointer, so an empty description would
  // fail here.
  EXPECT_STREQ(qbxXmlStaxWriterGetErrorDescription(sw), nullptr);

  // Idle writer, aimed twice, and aimed again after a close.
  EXPECT_EQ(qbxXmlStaxWriterStartElement(sw, X("r")), 0);
  // An event with no target open sets code 3, but that does not keep the writer from being aimed:
  // the next toSink() succeeds.
  EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), 3);
  ASSERT_TRUE(toSink());
  // The second aim is refused, yet the first stream stays attached, and the close below still
  // succeeds on it.
  EXPECT_EQ(qbxXmlStaxWriterToStream(sw, &sink, nullptr, sinkWrite, sinkClose), 0);
  EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), 19);
  EXPECT_STREQ(qbxXmlStaxWriterGetErrorDescription(sw), "Writer already started");
  EXPECT_EQ(qbxXmlStaxWriterClose(sw), 1);
  ASSERT_TRUE(toSink());
  EXPECT_TRUE(inRoot(sw) && qbxXmlStaxWriterEndDocument(sw));
  EXPECT_EQ(closed(), "<?xml version=\"1.0\"?><r></r>");
}

TEST_F(XmlStaxWriter, OutputFailures) {
  // A write that fails (at the flush of a large text) and a close that fails or asks for a repeat.
  ASSERT_TRUE(toSink());
  sink.writeResult = -1;
  inRoot(sw);
  // The results of these events are not checked, because the call that first meets the failing
  // write depends on how much the writer buffers. By the end of the document the failure has to be
  // visible.
  qbxXmlStaxWriterCharacters(sw, X(std::string(20000, 'x').c_str()));
  EXPECT_EQ(qbxXmlStaxWriterEndDocument(sw), 0);
  EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), 26);
  // After a failed write the close fails too, and its code 25 replaces the 26 of the write. This
  // differs from the table above, where a close after a refused event answers 1 and clears the
  // code.
  EXPECT_EQ(qbxXmlStaxWriterClose(sw), 0);
  EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), 25);

  for (int answer : {-1, -2}) {
    ASSERT_TRUE(toSink());
    sink.closeResult = answer;
    EXPECT_TRUE(inRoot(sw) && qbxXmlStaxWriterEndDocument(sw));
    // The callback's -2, the request for a repeat, is passed on to the caller unchanged, while -1
    // becomes the plain failure 0. Both leave code 25, and in both cases the bytes are complete
    // because they were written before the close callback ran.
    EXPECT_EQ(qbxXmlStaxWriterClose(sw), answer == -2 ? -2 : 0);
    EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), 25);
    EXPECT_EQ(sink.bytes, "<?xml version=\"1.0\"?><r></r>");
  }

  // A URL that cannot be opened.
  std::string blocker = file("blocker", "x");
  // blocker is a regular file, so no directory can exist below it and the open has to fail
  // whatever rights the test runs with. A null document, tried next, gives the same code 20.
  EXPECT_EQ(qbxXmlStaxWriterToURL(sw, (blocker + "/sub/out.xml").c_str(), "windows-1252"), 0);
  EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), 20);
  EXPECT_EQ(qbxXmlStaxWriterToDocument(sw, nullptr), 0);
  EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), 20);

  // Release with an open stream: nothing more reaches the caller's callbacks.
  ASSERT_TRUE(toSink());
  inRoot(sw);
  qbxXmlStaxWriterCharacters(sw, X("pending"));
  // The count is taken just before the release, since the text may still sit in the writer's
  // buffer. Releasing must drop it: the caller's context may be gone by then, so neither the write
  // nor the close callback may run.
  int writes = sink.writes;
  qbxXmlStaxWriterRelease(&sw);
  EXPECT_EQ(sw, nullptr);
  EXPECT_EQ(sink.writes, writes);
  EXPECT_EQ(sink.closes, 0);
}

// ---- Texts that need care: escapes, CDATA splitting, entities

TEST_F(XmlStaxWriter, TextsAreEscapedAndCDataIsSplit) {
  // A reader turns a raw tab or line break in an attribute value into a space, so these characters
  // have to be written as character references to come back unchanged. The python check below
  // compares them one by one.
  const char* value = "q\"a'<&>\t\n\r end";
  const char* text = "t <&> ]]> \"'\r\n caf\xc3\xa9";
  const char* cdata = "a]]>b]]]]>c<&";
  ASSERT_TRUE(toSink());
  inRoot(sw);
  qbxXmlStaxWriterAttribute(sw, X("v"), X(value));
  qbxXmlStaxWriterStartElement(sw, X("t"));
  qbxXmlStaxWriterCharacters(sw, X(text));
  qbxXmlStaxWriterEndElement(sw);
  qbxXmlStaxWriterStartElement(sw, X("c"));
  EXPECT_EQ(qbxXmlStaxWriterCData(sw, X(cdata)), 1);
  qbxXmlStaxWriterEndElement(sw);
  qbxXmlStaxWriterStartElement(sw, X("e"));
  qbxXmlStaxWriterEntityRef(sw, X("lt"));
  qbxXmlStaxWriterEndElement(sw);
  // A single hyphen, markup characters, and a ? apart from a > are all legal here and are written
  // without escaping. Just the sequences that would end or break the construct are refused, with
  // codes 28 and 30 in the table.
  qbxXmlStaxWriterComment(sw, X(" a - b <&> "));
  qbxXmlStaxWriterProcessingInstruction(sw, X("app"), X("x > y ? z"));
  EXPECT_EQ(qbxXmlStaxWriterEndDocument(sw), 1);
  std::string out = closed();
  // The text is cut inside each ]]>, after the two brackets: "a]]>b]]]]>c<&" becomes the pieces
  // "a]]", ">b]]]]" and ">c<&". No piece contains the end mark, and joined together they give the
  // original text.
  EXPECT_NE(out.find("<![CDATA[a]]]]><![CDATA[>b]]]]]]><![CDATA[>c<&]]>"), std::string::npos) << out;
  EXPECT_EQ(lint(out), "ok") << out;
  // The reader's values are the ones written (python's minidom as the reference).
  std::string path = file("texts.xml", out);
  // The children of the root are t, c, e, the comment and the PI, hence the indices 0, 1, 3 and 4.
  // The split CDATA arrives as several nodes and has to be joined. repr makes tabs and line breaks
  // visible in the comparison.
  std::string py = nwxtest::run(
      "python3 -c \"import sys,xml.dom.minidom as m;d=m.parse(sys.argv[1]).documentElement;"
      "sys.stdout.write(repr(d.getAttribute('v'))+'|'+repr(d.childNodes[0].firstChild.data)+'|'+"
      "repr(''.join(n.data for n in d.childNodes[1].childNodes))+'|'+repr(d.childNodes[3].data)+'|'+"
      "repr(d.childNodes[4].data))\" '" + path + "'");
  // The text escape writes a carriage return and line feed as one line feed.
  EXPECT_EQ(py, "'q\"a\\'<&>\\t\\n\\r end'|'t <&> ]]> \"\\'\\n café'|'a]]>b]]]]>c<&'|' a - b <&> '|'x > y ? z'");
}

// ---- Encodings

TEST_F(XmlStaxWriter, Encodings) {
  const char* word = "caf\xc3\xa9 \xe2\x82\xac";  // café €
  // outputEncoding is given when the stream is opened, declared when the document is started. The
  // two can differ or be null, and the rows below go through the combinations with the same
  // content.
  auto writeDoc = [&](const char* outputEncoding, const char* declared) {
    EXPECT_TRUE(toSink(outputEncoding));
    qbxXmlStaxWriterStartDocument(sw, declared, nullptr, -1);
    qbxXmlStaxWriterStartElement(sw, X("r"));
    qbxXmlStaxWriterAttribute(sw, X("a"), X(word));
    qbxXmlStaxWriterCharacters(sw, X(word));
    qbxXmlStaxWriterEndDocument(sw);
    std::string out = closed();
    EXPECT_EQ(sink.closes, 1);  // also when the declaration made the output again
    return out;
  };
  std::string utf8 = writeDoc(nullptr, nullptr);
  // Canonical XML is UTF-8 and has no XML declaration, so one reference serves all the rows
  // whatever bytes they produced.
  std::string reference = c14n(utf8);
  ASSERT_NE(reference.find(word), std::string::npos);
  struct Row {
    const char* output;
    const char* declared;
    const char* expectedDeclaration;
  } rows[] = {
      {"ISO-8859-1", nullptr, "encoding=\"ISO-8859-1\""},  // the output's converter is declared
      {"ISO-8859-1", "ISO-8859-1", "encoding=\"ISO-8859-1\""},
      {nullptr, "ISO-8859-1", "encoding=\"ISO-8859-1\""},  // converter attached by the declaration
      {nullptr, "UTF-16", "encoding=\"UTF-16\""},
      {nullptr, "utf-8", "encoding=\"utf-8\""},
      {nullptr, "no-such-encoding", "encoding=\"UTF-8\""},  // the bytes are UTF-8
  };
  for (const Row& row : rows) {
    std::string out = writeDoc(row.output, row.declared);
    std::string id = std::string(row.output ? row.output : "-") + "/" + (row.declared ? row.declared : "-");
    EXPECT_EQ(lint(out), "ok") << id;
    EXPECT_EQ(c14n(out), reference) << id;
    std::string head = out;
    // UTF-16 output cannot be searched with a plain byte string, so it is transcoded first. iconv
    // changes the bytes and not the text, so the declaration still names UTF-16 afterwards.
    if (row.declared && std::string(row.declared) == "UTF-16") {
      std::string path = file("u16.xml", out);
      head = nwxtest::run("iconv -f UTF-16 -t UTF-8 '" + path + "'");
    }
    EXPECT_NE(head.find(row.expectedDeclaration), std::string::npos) << id << ": " << head.substr(0, 60);
    if (row.output && std::string(row.output) == "ISO-8859-1") {
      // Latin-1 bytes (é as one byte, € as a character reference), the same text after iconv.
      EXPECT_NE(out.find("caf\xe9 &#8364;"), std::string::npos) << id;
      std::string path = file("latin1.xml", out);
      EXPECT_NE(nwxtest::run("iconv -f ISO-8859-1 -t UTF-8 '" + path + "'").find("caf\xc3\xa9"), std::string::npos);
    }
  }
}

// ---- Files, DTDs and the DOM targets

// A DTD written into a document is parsed under the parser front's bound
// on entity references: nested parameter entities are refused (27) in a
// child whose CPU time is bounded; small ones are taken.
TEST_F(XmlStaxWriter, DtdWithNestedParameterEntitiesIsRefused) {
  std::string nested = nestedParameterEntities();
  // The writer's DTD call takes what stands between "<!DOCTYPE " and the last ">". For "<!DOCTYPE
  // r [x]>" the start is 10 and the last ">" is at 15, so 5 characters remain: "r [x]".
  nested = nested.substr(std::strlen("<!DOCTYPE "), nested.rfind('>') - std::strlen("<!DOCTYPE "));
  xmlDocPtr doc = qbxXmlNewDoc();
  ASSERT_EQ(qbxXmlStaxWriterToDocument(sw, doc), 1);
  EXPECT_TRUE(endsWithinCpu(60, [&] {
    return started(sw) && qbxXmlStaxWriterDTD(sw, X(nested.c_str())) == 0 && qbxXmlStaxWriterGetErrorCode(sw) == 27;
  }));
  // This writer was never closed and is still aimed at doc, so it is released before the document
  // it points to.
  qbxXmlStaxWriterRelease(&sw);
  qbxXmlDocRelease(doc);
  sw = qbxXmlStaxWriterCreate(0);
  doc = qbxXmlNewDoc();
  ASSERT_EQ(qbxXmlStaxWriterToDocument(sw, doc), 1);
  ASSERT_EQ(started(sw), 1);
  // &#37; is the percent sign. Written directly, %d; would not be allowed inside a declaration in
  // the internal subset. When n is declared its value becomes "%d;", so %n; leads to d and d to
  // the declaration of e: two levels, well under the bound.
  EXPECT_EQ(qbxXmlStaxWriterDTD(sw, X("r [<!ENTITY % d \"<!ENTITY e 'v'>\"><!ENTITY % n \"&#37;d;\"> %n;]")), 1);
  EXPECT_EQ(qbxXmlStaxWriterClose(sw), 1);
  EXPECT_NE(qbxXmlDocGetDocumentTypeNode(doc), nullptr);
  qbxXmlDocRelease(doc);
}

TEST_F(XmlStaxWriter, ToUrlWithDtdAndEntity) {
  std::string path = dir + "/out/sub/doc.xml";
  ASSERT_EQ(qbxXmlStaxWriterToURL(sw, path.c_str(), nullptr), 1);
  qbxXmlStaxWriterStartDocument(sw, nullptr, nullptr, -1);
  EXPECT_EQ(qbxXmlStaxWriterDTD(sw, X("r [<!ENTITY e \"entity text\"><!ELEMENT r (#PCDATA)>]")), 1);
  qbxXmlStaxWriterStartElement(sw, X("r"));
  qbxXmlStaxWriterEntityRef(sw, X("e"));
  qbxXmlStaxWriterEndDocument(sw);
  ASSERT_EQ(qbxXmlStaxWriterClose(sw), 1);
  // --valid needs the declaration of r, and --noent needs that of e, so this passes only if the
  // whole DTD reached the file. The next line checks that the reference is replaced by the
  // entity's text.
  EXPECT_EQ(nwxtest::run("xmllint --nonet --valid --noent --noout '" + path + "' 2>&1 && echo ok"), "ok\n");
  EXPECT_NE(nwxtest::run("xmllint --nonet --noent '" + path + "'").find("<r>entity text</r>"), std::string::npos);

  // DOM target: the declaration is parsed into the document (nothing external is loaded).
  xmlDocPtr doc = qbxXmlNewDoc();
  ASSERT_EQ(qbxXmlStaxWriterToDocument(sw, doc), 1);
  qbxXmlStaxWriterStartDocument(sw, nullptr, nullptr, -1);
  EXPECT_EQ(qbxXmlStaxWriterDTD(sw, X("r SYSTEM \"file:///etc/passwd\" [<!ENTITY e \"v\">]")), 1);
  qbxXmlStaxWriterStartElement(sw, X("r"));
  qbxXmlStaxWriterEntityRef(sw, X("e"));
  EXPECT_EQ(qbxXmlStaxWriterEndDocument(sw), 1);
  EXPECT_EQ(qbxXmlStaxWriterClose(sw), 1);
  ASSERT_NE(doc->intSubset, nullptr);
  // The external identifier is kept as data on the DTD node. The search for "root:" below, the
  // usual start of that file, shows that its content was not read into the document.
  EXPECT_EQ(S(doc->intSubset->SystemID), "file:///etc/passwd");
  std::string text = write(reinterpret_cast<xmlNodePtr>(doc));
  EXPECT_EQ(lint(text), "ok") << text;
  EXPECT_EQ(text.find("root:"), std::string::npos);
  qbxXmlDocRelease(doc);

  // A document that is not empty is refused; a document with a DTD does not replay.
  doc = parse("<!DOCTYPE r><r/>");
  EXPECT_EQ(qbxXmlStaxWriterToDocument(sw, doc), 0);
  EXPECT_EQ(qbxXmlStaxWriterGetErrorCode(sw), 20);
  ASSERT_TRUE(toSink());
  EXPECT_EQ(qbxXmlStaxWriterHelperConvertFromDOM(sw, reinterpret_cast<xmlNodePtr>(doc), nullptr, nullptr), 0);
  qbxXmlStaxWriterClose(sw);
  qbxXmlDocRelease(doc);
}

// A writer aimed at a node whose ancestor declares p writes p's elements
// without a new declaration.
TEST_F(XmlStaxWriter, ToNodeInheritsDeclarations) {
  xmlDocPtr doc = parse("<r xmlns:p=\"urn:p\"><p:holder/></r>");
  ASSERT_NE(doc, nullptr);
  xmlNodePtr holder = xmlDocGetRootElement(doc)->children;
  ASSERT_EQ(qbxXmlStaxWriterToNode(sw, holder), 1);
  // Already true before the first event, since the lookup includes the declarations on the
  // target's ancestors, here the one on r.
  EXPECT_EQ(qbxXmlStaxWriterHelperIsNamespaceDeclared(sw, X("urn:p")), 1);
  qbxXmlStaxWriterStartDocument(sw, nullptr, nullptr, -1);
  EXPECT_EQ(qbxXmlStaxWriterStartElementNS(sw, X("urn:p"), X("child")), 1);
  qbxXmlStaxWriterAttributeNS(sw, X("urn:p"), X("a"), X("1"));
  qbxXmlStaxWriterCharacters(sw, X("x"));
  EXPECT_EQ(qbxXmlStaxWriterEndDocument(sw), 1);
  EXPECT_EQ(qbxXmlStaxWriterClose(sw), 1);
  xmlNodePtr child = holder->children;
  ASSERT_NE(child, nullptr);
  // nsDef lists the declarations an element carries itself. Null here, together with a set ns,
  // means that the child uses the declaration inherited from r.
  EXPECT_EQ(child->nsDef, nullptr);
  EXPECT_EQ(S(child->ns->href), "urn:p");
  EXPECT_EQ(c14n(write(reinterpret_cast<xmlNodePtr>(doc))),
            "<r xmlns:p=\"urn:p\"><p:holder><p:child p:a=\"1\">x</p:child></p:holder></r>");
  qbxXmlDocRelease(doc);
}

// ---- Replay: text and DOM output equal to the source and to each other

const char* const kCorpus[] = {
    "<r/>",
    "<r a=\"1\" b=\"&lt;&amp;&quot;\">text &amp; more<e/><!--c--><?pi data?><![CDATA[x]]]]><![CDATA[>y]]></r>",
    ("<s:Envelope xmlns:s=\"urn:s\" xmlns=\"urn:d\"><s:Header><h xmlns=\"\" s:mustUnderstand=\"1\"/></s:Header>"
     "<s:Body><m:op xmlns:m=\"urn:m\"><item xml:lang=\"en\">v</item></m:op><d/></s:Body></s:Envelope>"),
    "<a xmlns=\"urn:A\"><b xmlns=\"urn:B\"><c xmlns=\"urn:A\"/><d/></b><e/><f xmlns=\"urn:C\"/><g xmlns=\"urn:D\"/></a>",
    "<p:a xmlns:p=\"urn:A\"><p:b xmlns:p=\"urn:B\"><p:c xmlns:p=\"urn:A\" p:x=\"1\"/></p:b><p:d/></p:a>",
    "<r xmlns:q=\"urn:q\"><x q:a=\"1\" a=\"2\"/><q:y><z>t\xc3\xa9</z></q:y></r>",
};

// Shared by the callback and the replay test, so it has to be set to 0 before each use.
int callbackCalls = 0;
// Adding an attribute works only while the start tag is open. The callback therefore also proves
// that it runs after the top element was started and before its first child is written.
int addMarker(QbxXmlStaxWriter* w, void*) {
  callbackCalls++;
  return qbxXmlStaxWriterAttribute(w, X("marked"), X("yes"));
}

TEST_F(XmlStaxWriter, ReplayMatchesSourceAndDomTwin) {
  for (int dictionary : {0, 1}) {
    // The fixture's writer is replaced so that the whole corpus runs once with each value of the
    // create argument. The writer of the last round is left in sw, where TearDown releases it.
    qbxXmlStaxWriterRelease(&sw);
    sw = qbxXmlStaxWriterCreate(dictionary);
    for (const char* source : kCorpus) {
      SCOPED_TRACE(std::string(source) + (dictionary ? " (dictionary)" : ""));
      xmlDocPtr doc = parse(source);
      ASSERT_NE(doc, nullptr);
      // Taken from the source text and not from the parsed tree, so the reference does not pass
      // through the code under test.
      std::string reference = c14n(source);
      ASSERT_FALSE(reference.empty());

      ASSERT_TRUE(toSink());
      // Replaying a document node needs no start document call from here. Replaying a single
      // element does, as the callback case below shows with started().
      EXPECT_EQ(qbxXmlStaxWriterHelperConvertFromDOM(sw, reinterpret_cast<xmlNodePtr>(doc), nullptr, nullptr), 1);
      std::string text = closed();
      EXPECT_EQ(lint(text), "ok") << text;
      EXPECT_EQ(c14n(text), reference) << text;

      xmlDocPtr twin = qbxXmlNewDoc();
      ASSERT_EQ(qbxXmlStaxWriterToDocument(sw, twin), 1);
      EXPECT_EQ(qbxXmlStaxWriterHelperConvertFromDOM(sw, reinterpret_cast<xmlNodePtr>(doc), nullptr, nullptr), 1);
      EXPECT_EQ(qbxXmlStaxWriterClose(sw), 1);
      std::string twinText = write(reinterpret_cast<xmlNodePtr>(twin));
      EXPECT_EQ(c14n(twinText), reference) << twinText;
      qbxXmlDocRelease(twin);
      qbxXmlDocRelease(doc);
    }
  }

  // The callback runs once, for the top node, before its children.
  xmlDocPtr doc = parse("<r><a><b/></a></r>");
  ASSERT_TRUE(toSink());
  started(sw);
  callbackCalls = 0;
  // The start node is a, not r, so r does not appear in the output. b is replayed as well, but the
  // callback is not called for it, and it comes out as <b/> although this writer never had smart
  // ending switched on.
  EXPECT_EQ(qbxXmlStaxWriterHelperConvertFromDOM(sw, xmlDocGetRootElement(doc)->children, addMarker, nullptr), 1);
  qbxXmlStaxWriterEndDocument(sw);
  EXPECT_EQ(closed(), "<?xml version=\"1.0\"?><a marked=\"yes\"><b/></a>");
  EXPECT_EQ(callbackCalls, 1);
  qbxXmlDocRelease(doc);
}

// Pretty print into a DOM: indentation text nodes inside elements, none at
// document level; the tree serializes to the same canonical form as the text.
TEST_F(XmlStaxWriter, PrettyDomEqualsPrettyText) {
  // One sequence of events feeds both targets, so a difference in the results can come only from
  // the target. b holds text, while r and a hold children and get indentation.
  auto events = [](QbxXmlStaxWriter* w) {
    qbxXmlStaxWriterSetPrettyPrint(w, 1);
    qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1);
    qbxXmlStaxWriterStartElement(w, X("r"));
    qbxXmlStaxWriterStartElement(w, X("a"));
    qbxXmlStaxWriterStartElement(w, X("b"));
    qbxXmlStaxWriterCharacters(w, X("t"));
    qbxXmlStaxWriterEndElement(w);
    qbxXmlStaxWriterEmptyElement(w, X("c"));
    qbxXmlStaxWriterComment(w, X("k"));
    qbxXmlStaxWriterEndElement(w);
    return qbxXmlStaxWriterEndDocument(w);
  };
  ASSERT_TRUE(toSink());
  ASSERT_EQ(events(sw), 1);
  std::string text = closed();
  xmlDocPtr doc = qbxXmlNewDoc();
  ASSERT_EQ(qbxXmlStaxWriterToDocument(sw, doc), 1);
  ASSERT_EQ(events(sw), 1);
  qbxXmlStaxWriterClose(sw);
  // Canonical form keeps whitespace inside the root and drops it at document level. The
  // indentation in r and a must therefore match exactly, while the line feeds that the text output
  // has outside the root do not count.
  EXPECT_EQ(c14n(write(reinterpret_cast<xmlNodePtr>(doc))), c14n(text)) << text;
  qbxXmlDocRelease(doc);
}

}  // namespace
