// om.SaxAttributes, the XML writers made by om.XmlWriter and om.XmlReader.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "myChannel.h"
#include "omtest.h"

namespace {

using namespace omtest;

using Om = omtest::Om;

// Goes through addAttribute, so a name given twice keeps its first place and takes the later
// value.
Ref attrs(std::initializer_list<std::pair<const char*, const char*>> entries) {
  Ref l = callO(om_SaxAttributes_C_create, {});
  for (auto& [n, v] : entries) callV(om_SaxAttributes_X_addAttribute, {l, n, v});
  return l;
}

// Writes the list as name=value; in order of position, counting from 1, so one string comparison
// checks names, values and order. An empty list gives an empty string.
std::string dump(const Ref& l) {
  std::string out;
  int n = callI(om_SaxAttributes_X_getLength, {l});
  for (int i = 1; i <= n; i++)
    out += callS(om_SaxAttributes_X_getName, {l, i}) + "=" + callS(om_SaxAttributes_X_getValueByIndex, {l, i}) + ";";
  return out;
}

TEST_F(Om, AttributeLists) {
  {
    Ref l = attrs({{"a", "1"}, {"2", "named two"}, {"b", "3"}, {"a", "4"}});
    EXPECT_EQ(dump(l), "a=4;2=named two;b=3;");  // a replaced where it stands
    // A key is tried as a name first and then as a position read from its leading number. "2"
    // finds the attribute of that name, " +3" the third entry and "1x" the first, now 4. "x" has
    // no number, and 0, 9 and -1 are no positions.
    struct {
      const char* key;
      const char* value;
    } lookups[] = {{"2", "named two"}, {" +3", "3"}, {"1x", "4"}, {"b", "3"},  {"0", "<null>"},
                   {"x", "<null>"},     {"9", "<null>"}, {"-1", "<null>"}};
    for (auto& c : lookups) EXPECT_EQ(callS(om_SaxAttributes_X_getValue, {l, c.key}), c.value) << c.key;
    Ref named = attrs({{"x", "1"}, {"2", "by name"}, {"0", "zero"}});
    EXPECT_EQ(callS(om_SaxAttributes_X_getValue, {named, "2"}), "by name");  // position 2 holds it too
    // 0 is never a valid position, so this can only be found by name.
    EXPECT_EQ(callS(om_SaxAttributes_X_getValue, {named, "0"}), "zero");
    for (int i : {0, 4}) {
      EXPECT_EQ(callS(om_SaxAttributes_X_getName, {l, i}), "<null>");
      EXPECT_EQ(callS(om_SaxAttributes_X_getValueByIndex, {l, i}), "<null>");
    }
    // The copy has its own entries: removing position 2 from the original leaves it unchanged.
    // Position 7 does not exist, and removing it does nothing.
    Ref copy = callO(om_SaxAttributes_C_copy, {l});
    callV(om_SaxAttributes_X_removeAttribute, {l, 2});
    callV(om_SaxAttributes_X_removeAttribute, {l, 7});
    EXPECT_EQ(dump(l), "a=4;b=3;");
    EXPECT_EQ(dump(copy), "a=4;2=named two;b=3;");
    // Takes a list down to empty and fills it again, the case where the last entry's removal could
    // leave the list in a bad state.
    Ref one = attrs({{"k", "v"}});
    callV(om_SaxAttributes_X_removeAttribute, {one, 1});
    EXPECT_EQ(dump(one), "");
    callV(om_SaxAttributes_X_addAttribute, {one, "m", "n"});
    callV(om_SaxAttributes_X_addAttribute, {one, "o", "p"});
    EXPECT_EQ(dump(one), "m=n;o=p;");
    // Replaces the whole content and does not merge: none of the copy's three old entries remain.
    callV(om_SaxAttributes_X_setAttributes, {copy, one});
    EXPECT_EQ(dump(copy), "m=n;o=p;");
    // Source and target are the same list, so its entries must not be cleared before they have
    // been read.
    callV(om_SaxAttributes_X_setAttributes, {copy, copy});
    EXPECT_EQ(dump(copy), "m=n;o=p;");
    // NULL as the source counts as an empty list, both here and when copying, and raises nothing.
    callV(om_SaxAttributes_X_setAttributes, {copy, Ref()});
    EXPECT_EQ(dump(copy), "");
    EXPECT_EQ(dump(callO(om_SaxAttributes_C_copy, {Ref()})), "");
    callV(om_SaxAttributes_X_clear, {one});
    EXPECT_EQ(dump(one), "");
    EXPECT_EQ(callS(om_SaxAttributes_X_getValue, {Ref(), "a"}), "<null>");
    // The only error of the whole test: unknown keys, positions out of range and NULL sources
    // above raised none, only the NULL receiver did.
    EXPECT_EQ(raised(), std::vector<int>{-8083});
  }
  expectBalanced();
}

// ---- writers

bool xmllintAccepts(const std::string& path) {
  // Needs the xmllint command on the path; without it the shell returns a non-zero status and the
  // checks that use this fail.
  return std::system(("xmllint --noout " + path + " 2>/dev/null").c_str()) == 0;
}

// The events of a small document, indented or not.
void writeSample(const Ref& w, bool indent) {
  // Writers indent unless told otherwise. The switch comes before startDocument because it also
  // decides whether a line break follows the XML declaration.
  if (!indent) callV(om_SaxDocumentHandler_X_setIndent, {w, 0});
  callV(om_SaxDocumentHandler_X_startDocument, {w});
  // Holds each character that needs escaping in an attribute value: &, <, >, both quotes and a
  // line break.
  callV(om_SaxDocumentHandler_X_startElement, {w, "r", attrs({{"a", "1 & <2>"}, {"b", "q\"t'\n"}})});
  callV(om_SaxDocumentHandler_X_startElement, {w, "e", attrs({})});
  callV(om_SaxDocumentHandler_X_endElement, {w, "e"});
  callV(om_SaxDocumentHandler_X_startElement, {w, "t", attrs({})});
  callV(om_SaxDocumentHandler_X_characters, {w, "x<y>&z"});
  callV(om_SaxDocumentHandler_X_endElement, {w, "t"});
  callV(om_SaxDocumentHandler_X_processingInstruction, {w, "pi", "data"});
  callV(om_SaxDocumentHandler_X_startElement, {w, "s", attrs({})});
  // Writes the entity as a reference, so amp appears in the file as &amp;.
  callV(om_SaxDocumentHandler_X_skippedEntity, {w, "amp"});
  callV(om_SaxDocumentHandler_X_endElement, {w, "s"});
  callV(om_SaxDocumentHandler_X_endElement, {w, "r"});
  callV(om_SaxDocumentHandler_X_endDocument, {w});
}

// Children are indented by two blanks, but an element with text or an entity stays on one line.
// The line break in b is written as &#10; because an XML parser would turn a bare one into a
// blank.
const char* const kIndented =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<r a=\"1 &amp; &lt;2&gt;\" b=\"q&quot;t&apos;&#10;\">\n"
    "  <e/>\n"
    "  <t>x&lt;y&gt;&amp;z</t>\n"
    "  <?pi data?>\n"
    "  <s>&amp;</s>\n"
    "</r>\n";

TEST_F(Om, FileWriterGoldens) {
  std::string dir = qbxtest::tempDir();
  {
    Ref w = callO(om_XmlWriter_C_createFileWriter, {(dir + "/i.xml").c_str()});
    ASSERT_NE(w.o, nullptr);
    writeSample(w, true);
    // The writer is still held here, so endDocument itself must have written everything out.
    EXPECT_EQ(qbxtest::readFile(dir + "/i.xml"), kIndented);
    EXPECT_TRUE(xmllintAccepts(dir + "/i.xml"));
    Ref flat = callO(om_XmlWriter_C_createFileWriter, {(dir + "/f.xml").c_str()});
    writeSample(flat, false);
    // Without indentation the only line break left is the one at the very end.
    EXPECT_EQ(qbxtest::readFile(dir + "/f.xml"),
              "<?xml version='1.0' encoding='UTF-8'?>"
              "<r a=\"1 &amp; &lt;2&gt;\" b=\"q&quot;t&apos;&#10;\"><e/><t>x&lt;y&gt;&amp;z</t><?pi data?><s>&amp;</s></r>\n");
    EXPECT_TRUE(xmllintAccepts(dir + "/f.xml"));
    Ref one = callO(om_XmlWriter_C_createFileWriter, {(dir + "/one.xml").c_str()});
    callV(om_SaxDocumentHandler_X_startDocument, {one});
    // A NULL attribute list means an element without attributes.
    callV(om_SaxDocumentHandler_X_startElement, {one, "only", Ref()});
    callV(om_SaxDocumentHandler_X_endElement, {one, "only"});
    callV(om_SaxDocumentHandler_X_endDocument, {one});
    EXPECT_EQ(qbxtest::readFile(dir + "/one.xml"), "<?xml version='1.0' encoding='UTF-8'?>\n<only/>\n");
    EXPECT_TRUE(raised().empty());
    // A file that cannot be created: NULL, the reason in STATUS, no error.
    qbx_status = 0;
    EXPECT_EQ(callO(om_XmlWriter_C_createFileWriter, {(dir + "/no/dir/x.xml").c_str()}).o, nullptr);
    EXPECT_EQ(qbx_status, -6340);
    EXPECT_TRUE(raised().empty());
  }
  expectBalanced();
}

TEST_F(Om, WriterRefusesEventsOutOfOrder) {
  std::string dir = qbxtest::tempDir();
  Ref w = callO(om_XmlWriter_C_createFileWriter, {(dir + "/o.xml").c_str()});
  // The steps share one writer, so their order matters. Before startDocument only setIndent is
  // accepted; before the root element, content and end tags are refused; after endDocument every
  // event is, even a new startDocument. A refused step leaves the state alone, so the next valid
  // one still works.
  struct Step {
    const char* event;
    int status;
  } steps[] = {{"setIndent", 0},        {"characters", -8004}, {"startElement", -8004}, {"endDocument", -8004},
               {"startDocument", 0},    {"characters", -8004}, {"skippedEntity", -8004}, {"endElement", -8004},
               {"pi xml", -8051},       {"startElement", 0},   {"characters", 0},        {"endElement", 0},
               {"endDocument", 0},      {"startElement", -8004}, {"characters", -8004},  {"startDocument", -8004},
               {"endDocument", -8004}};
  for (auto& s : steps) {
    std::string e = s.event;
    // Neither 0 nor an error code, so a 0 afterwards shows that the accepted event set STATUS
    // itself.
    qbx_status = 1;
    if (e == "setIndent") callV(om_SaxDocumentHandler_X_setIndent, {w, 1});
    if (e == "characters") callV(om_SaxDocumentHandler_X_characters, {w, "c"});
    if (e == "startElement") callV(om_SaxDocumentHandler_X_startElement, {w, "x", Ref()});
    if (e == "endElement") callV(om_SaxDocumentHandler_X_endElement, {w, "x"});
    if (e == "skippedEntity") callV(om_SaxDocumentHandler_X_skippedEntity, {w, "amp"});
    if (e == "startDocument") callV(om_SaxDocumentHandler_X_startDocument, {w});
    if (e == "endDocument") callV(om_SaxDocumentHandler_X_endDocument, {w});
    // The target name xml is reserved in any mix of upper and lower case, and has its own code,
    // -8051, apart from the -8004 for wrong order.
    if (e == "pi xml") callV(om_SaxDocumentHandler_X_processingInstruction, {w, "XmL", "v"});
    EXPECT_EQ(qbx_status, s.status) << e;
    EXPECT_EQ(raised(), s.status ? std::vector<int>{s.status} : std::vector<int>{}) << e;
  }
  // Only the accepted events reached the file.
  EXPECT_EQ(qbxtest::readFile(dir + "/o.xml"), "<?xml version='1.0' encoding='UTF-8'?>\n<x>c</x>\n");
  callV(om_SaxDocumentHandler_X_startDocument, {Ref()});
  EXPECT_EQ(raised(), std::vector<int>{-8083});
}

TEST_F(Om, PipeSocketAndChannelWriters) {
  std::string dir = qbxtest::tempDir();
  // Returns nothing because ASSERT_NE needs a void function; on failure it leaves only this
  // lambda, not the test.
  auto oneElement = [](const Ref& w) {
    ASSERT_NE(w.o, nullptr);
    callV(om_SaxDocumentHandler_X_startDocument, {w});
    callV(om_SaxDocumentHandler_X_startElement, {w, "p", attrs({{"k", "v"}})});
    callV(om_SaxDocumentHandler_X_endElement, {w, "p"});
    callV(om_SaxDocumentHandler_X_endDocument, {w});
  };
  const std::string expected = "<?xml version='1.0' encoding='UTF-8'?>\n<p k=\"v\"/>\n";
  // Pipe: endDocument closes it and waits for the command.
  oneElement(callO(om_XmlWriter_C_createPipeWriter, {("cat > " + dir + "/pipe.xml   ").c_str()}));
  EXPECT_EQ(qbxtest::readFile(dir + "/pipe.xml"), expected);
  // Socket: a listener on 127.0.0.1 accepts after the writer has finished.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays 0, so the system picks a free one; getsockname then tells which, for the writer
  // to connect to.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The backlog lets the connection be completed before accept is called. Without it the writer,
  // which runs in this same thread, could not finish first.
  ASSERT_EQ(listen(s, 1), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  // Trailing blanks in the host name are accepted.
  oneElement(callO(om_XmlWriter_C_createSocketWriter, {"127.0.0.1  ", (int)ntohs(a.sin_port)}));
  int c = accept(s, nullptr, nullptr);
  std::string got;
  char buf[256];
  // Ends when read returns 0, which needs the writer to have closed its side; the connection is
  // not kept open after the document.
  for (ssize_t n; (n = read(c, buf, sizeof buf)) > 0;) got.append(buf, (size_t)n);
  close(c);
  close(s);
  EXPECT_EQ(got, expected);
  // Channel: the program's channel stays its own after the writer lets it go.
  {
    // Registers the class only if an earlier test in this process has not done so.
    if (!vm_lookupClass(MyChannel__myClass.name)) vm_registerClass(&MyChannel__myClass);
    MyChannel* ch = MyChannel_create();
    Ref chan(reinterpret_cast<MyObject*>(ch));
    ASSERT_EQ(mychnl_openFile(ch, (dir + "/chan.xml").c_str(), "w", 0), 0);
    oneElement(callO(om_XmlWriter_C_createChannelWriter, {chan}));
    // A result of 0 shows that the channel was still open: the writer finished its document
    // without closing it.
    EXPECT_EQ(mychnl_close(ch), 0);
    EXPECT_EQ(qbxtest::readFile(dir + "/chan.xml"), expected);
  }
  // A NULL channel raises an error, whereas the refused connection below only gives NULL and a
  // STATUS other than 0.
  EXPECT_EQ(callO(om_XmlWriter_C_createChannelWriter, {Ref()}).o, nullptr);
  EXPECT_EQ(raised(), std::vector<int>{-8083});
  qbx_status = 0;
  EXPECT_EQ(callO(om_XmlWriter_C_createSocketWriter, {"127.0.0.1", 1}).o, nullptr);
  EXPECT_NE(qbx_status, 0);
  EXPECT_TRUE(raised().empty());
}

// ---- reader

TEST_F(Om, ReaderEvents) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/one.xml", "<e/>");
  qbxtest::writeFile(dir + "/more.xml",
                     "<?xml version=\"1.0\"?>\n<r a=\"1\" b=\"x&amp;y\"><!-- c --><?go now?>t&unknown;<i k=\"2\"/></r>");
  {
    Ref r = callO(om_XmlReader_C_createFileReader, {(dir + "/one.xml").c_str()});
    std::vector<std::string> events;
    // The empty element e yields a start and an end event, so the document has four; the fifth
    // read, past the end, gives NULL.
    for (int i = 0; i < 5; i++) events.push_back(callS(om_XmlReader_X_read, {r}));
    EXPECT_EQ(events, (std::vector<std::string>{"StartDocument", "StartElement", "EndElement", "EndDocument", "<null>"}));
    Ref m = callO(om_XmlReader_C_createFileReader, {(dir + "/more.xml").c_str()});
    // Keeps the list from the first start tag. getAttributes returns this same object for each
    // element with new content, a=1;b=x&y; and then k=2;, so a program that wants to keep the
    // attributes has to copy them.
    Ref first;
    std::string trace;
    for (std::string e; (e = callS(om_XmlReader_X_read, {m})) != "<null>";) {
      trace += e;
      if (e == "StartElement" || e == "EndElement") trace += " " + callS(om_XmlReader_X_getTagName, {m});
      if (e == "StartElement") {
        Ref atts = callO(om_XmlReader_X_getAttributes, {m});
        if (!first.o) first = atts;
        EXPECT_EQ(atts, first);
        trace += " " + dump(atts);
      }
      if (e == "Characters") trace += " " + callS(om_XmlReader_X_getCharacters, {m});
      // For a processing instruction the tag name is its target and the characters are its data.
      if (e == "ProcessingInstruction")
        trace += " " + callS(om_XmlReader_X_getTagName, {m}) + " " + callS(om_XmlReader_X_getCharacters, {m});
      if (e == "SkippedEntity") trace += " " + callS(om_XmlReader_X_skippedEntity, {m});
      trace += "\n";
    }
    // The predefined &amp; is resolved inside the attribute value, while the undeclared entity
    // splits off from the text as an event of its own. The XML declaration gives no event besides
    // StartDocument.
    EXPECT_EQ(trace,
              "StartDocument\n"
              "StartElement r a=1;b=x&y;\n"
              "Comment\n"
              "ProcessingInstruction go now\n"
              "Characters t\n"
              "SkippedEntity unknown\n"
              "StartElement i k=2;\n"
              "EndElement i\n"
              "EndElement r\n"
              "EndDocument\n");
    // A missing file gives NULL and raises nothing, as with the writers.
    EXPECT_EQ(callO(om_XmlReader_C_createFileReader, {(dir + "/missing.xml").c_str()}).o, nullptr);
    EXPECT_TRUE(raised().empty());
  }
  expectBalanced();
}

}  // namespace
