// The xml.StaxReader class, called as the interpreter calls it
// (tests/support/handlercall.h): event sequences against Python's
// xml.dom.pulldom (tests/ref/stax_events.py), the method rows in check order
// on one fixture document, the sources and their failures, the features, the
// string cache, and the lifetime of a walked document (run once more with leak
// detection on, ctest entry XmlStaxLifetime).
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Dictionnary.h"
#include "QbxXmlLib.h"
#include "builtin/xml/StaxReader.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "myBlob.h"
#include "myConfig.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "../nwx_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::Handler;

extern "C" {
// Each declared handler takes the number of arguments on the stack, the reader itself included,
// and returns the number of results it pushed.
#define M(name) int StaxReader_X_##name(int);
M(readFrom) M(readFromDocument) M(readFromText) M(readFromPipe) M(close) M(next) M(nextTag) M(nextSibling)
M(getEventType) M(getBytesRead) M(hasNext) M(hasName) M(hasText) M(isEmptyElement) M(isStartElement)
M(isEndElement) M(isCharacters) M(isStandalone) M(standaloneSet) M(isIgnorableWhitespace) M(getAttributeCount)
M(getNamespaceCount) M(getPrefix) M(getLocalName) M(getNamespace) M(getName) M(getText) M(getPITarget)
M(getPIData) M(getEncoding) M(getVersion) M(getAttributeLocalName) M(getAttributeNamespace) M(getAttributePrefix)
M(getAttributeValue) M(getNamespacePrefix) M(getNamespaceURI) M(findAttributeValue) M(lookupNamespace)
M(lookupPrefix) M(setFeature) M(getFeature)
#undef M
int StaxReader_C_Create(int);
int _DOMDocument_C_Create(int);
int _DOMDocument_X_loadFromString(int);
int _DOMDocument_X_getDocumentElement(int);
int _DOMNode_X_getFirstChild(int);
int _DOMNode_X_getLastChild(int);
int _DOMNode_X_removeChild(int);
int _DOMNode_X_removeAllChildren(int);
}

namespace {

// Finds the pool by name in the linked list and returns allocations minus frees. A name that is
// not in the list counts as 0, so the lifetime tests take a baseline first and compare
// differences, which also keeps objects of the fixture out of the result.
int liveObjects(const char* pool) {
  for (AllocPool* p = my_allocPools(); p; p = p->next)
    if (std::strcmp(p->name, pool) == 0) return p->allocCount - p->freeCount;
  return 0;
}

void registerClasses() {
  // The fixtures below are aliases of one class and call this for each test, but registration must
  // happen once per process; the flag turns later calls into no-ops.
  static bool done = false;
  if (done) return;
  done = true;
#define REGISTER(C) vm_registerClass(&C##__myClass);
  QBX_XML_CLASSES(REGISTER)
#undef REGISTER
}

// A TEXT value in memory holding `content` (NULL pushes a null locator).
struct Text {
  MyLocator* loc = nullptr;
  explicit Text(const std::string& content) {
    // Creates the locator, places it in memory and writes the content through a blob stream. The
    // stream is deleted before the constructor ends, so a reader opened later does not meet a
    // writer that is still open.
    myloc_create(&loc, 1);
    myloc_locateInMemory(&loc, 0);
    void* out = _qbxXmlOpenBlobStream(loc);
    writeBlob(out, content.data(), static_cast<int>(content.size()));
    deleteBlobStream(out);
  }
  // Gives back only this object's reference. readerOn depends on that: its Text is destroyed on
  // return while the reader goes on reading the value.
  ~Text() { myloc_unref(&loc); }
  Arg arg() const {
    // The lambda captures a copy of the pointer; naming the member would capture this instead. The
    // Text must still outlive the call, because the Arg takes no reference of its own.
    MyLocator* l = loc;
    return Arg(std::function<void()>([l] { qbx_pushMyTextP(l); }));
  }
};

// Pushes a null of type TEXT. Arg::null() would not say which type is meant, and the row that uses
// this is about a TEXT argument that has no value.
Arg nullText() { return Arg(std::function<void()>([] { qbx_pushMyTextP(nullptr); })); }

// The fixture of the method rows; its events, in order:
// 0 START_DOCUMENT, 1 r, 2 COMMENT, 3 PI, 4 e (empty tag), 5 f (start and end
// tags), 6 p:g, 7 CHARACTERS, 8 END p:g, 9 END r, 10 END_DOCUMENT.
const char kDoc[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a=\"1\" p:b=\"2\"><!--c--><?pi data?><e/><f></f>"
    "<p:g x=\"y\">t</p:g></r>";

class XmlStaxBase : public ::testing::Test {
 public:
  std::string dir;
  // References owned by the test and released in TearDown. A test that wants to release an object
  // itself must not pass it to keep, or must take it out of this list first.
  std::vector<MyObject*> held;

  void SetUp() override {
    myStack_init();
    // The classes are registered before any handler can create an object of them, and the library
    // is started before any XML is parsed.
    registerClasses();
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    // Readers are released before the library ends, since a reader that is still open frees its
    // parser and source at that moment.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    qbxXmlLibTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }
  // Takes over the reference and hands the same pointer back, so calls can be nested. Null is not
  // stored and stays visible to the caller.
  MyObject* keep(MyObject* o) {
    if (o) held.push_back(o);
    return o;
  }
  MyObject* reader() { return keep(qbxtest::callObject(StaxReader_C_Create, {})); }
  // A reader opened on `xml` (a TEXT value) and moved `steps` events on.
  MyObject* readerOn(const std::string& xml, int steps = 0) {
    MyObject* r = reader();
    Text t(xml);
    EXPECT_EQ(callOutcome(StaxReader_X_readFromText, {r, t.arg()}).raised, "");
    // The outcome of these steps is deliberately not checked. Rows at step 11 need it so: on the
    // fixture document the tenth step reaches END_DOCUMENT and the eleventh fails, which puts the
    // reader into its error state.
    for (int i = 0; i < steps; i++) callOutcome(StaxReader_X_next, {r});
    return r;
  }
  // Writes into the test's own directory and returns the full path. Using a name again overwrites
  // the earlier content, as the pulldom test does for each document.
  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    qbxtest::writeFile(path, content);
    return path;
  }
  // The events from the current one to END_DOCUMENT, as tests/ref/stax_events.py
  // prints them (COMMENT events left out).
  static std::string trace(MyObject* r) {
    std::string out;
    // Brings values into the one-line form of the reference script: null becomes "-", and a line
    // feed becomes a backslash and an n. The inserted text holds no line feed, so the loop comes
    // to an end.
    auto show = [](std::string v) {
      if (v == "NULL") return std::string("-");
      for (size_t p; (p = v.find('\n')) != std::string::npos;) v.replace(p, 1, "\\n");
      return v;
    };
    // The bound ends the walk even if a reader never reports END_DOCUMENT. A trace cut off this
    // way lacks its last line and fails the comparison instead of hanging the run.
    for (int guard = 0; guard < 10000; guard++) {
      std::string event = qbxtest::call1(StaxReader_X_getEventType, {r});
      std::string name = "-", ns = "-", text = "-";
      // Just the getters that mean something for the event are called; the other columns stay "-".
      // Asking for everything would raise exceptions, for instance when getPITarget is called on
      // an element.
      if (event == "START_ELEMENT" || event == "END_ELEMENT") {
        name = show(qbxtest::call1(StaxReader_X_getName, {r}));
        ns = show(qbxtest::call1(StaxReader_X_getNamespace, {r}));
      } else if (event == "CHARACTERS" || event == "SPACE") {
        name = show(qbxtest::call1(StaxReader_X_getName, {r}));
        text = show(qbxtest::call1(StaxReader_X_getText, {r}));
      } else if (event == "PROCESSING_INSTRUCTION") {
        name = show(qbxtest::call1(StaxReader_X_getPITarget, {r}));
      }
      // The event is recorded before the step, so the trace begins with the event the reader
      // stands on when it is called. Comments are stepped over without a line.
      if (event != "COMMENT") out += event + "|" + name + "|" + ns + "|" + text + "\n";
      if (event == "END_DOCUMENT" || event == "ERROR") break;
      qbxtest::Outcome o = callOutcome(StaxReader_X_next, {r});
      // A failing step is added to the trace as a last line with code and detail, so a mismatch
      // shows what happened and where.
      if (!o.raised.empty()) return out + "raised " + o.raised + " " + o.detail + "\n";
    }
    return out;
  }
};

using XmlStax = XmlStaxBase;
using XmlStaxLifetime = XmlStaxBase;

// ---- The method skeleton.

using XmlStaxDeathTest = XmlStaxBase;

TEST_F(XmlStaxDeathTest, WrongValuesAndArgumentCountsStopTheProgram) {
  // In this style gtest starts the test program anew for each death check instead of only forking,
  // which is the dependable choice when the process may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_DEATH matches its pattern against what the dying child writes to standard error, so the
  // messages must not go to a recorder or log.
  mylogSetRt(nullptr);  // messages on the error output, as without a runtime
  MyObject* r = reader();
  MyObject* d = keep(qbxtest::callObject(_DOMDocument_C_Create, {}));
  // The three 1260 checks cover an object of the wrong class as the receiver, a reader where a
  // document is expected, and a STRING where a TEXT is expected. Each must end the program, not
  // raise an exception that it could catch.
  EXPECT_DEATH(qbxtest::call(StaxReader_X_next, {d}), "1260");
  EXPECT_DEATH(qbxtest::call(StaxReader_X_readFromDocument, {r, r}), "1260");
  EXPECT_DEATH(qbxtest::call(StaxReader_X_readFromText, {r, "<a/>"}), "1260");
  // The receiver counts as an argument: getText with one extra value is called with 2 where the
  // check demands argc==1. Create has no receiver, so a single value already breaks argc==0.
  EXPECT_DEATH(qbxtest::call(StaxReader_X_getText, {r, 1}), "INTERNAL ERROR.*XMLLibrary\\([0-9]+\\).*argc==1");
  EXPECT_DEATH(qbxtest::call(StaxReader_C_Create, {1}), "argc==0");
}

TEST_F(XmlStax, NullObjectRaises8083AndPushesNull) {
  // The two calls differ in what they push. A method with a return value still has to push a null,
  // or the caller would pop something else; close returns nothing, so its result is empty.
  qbxtest::Outcome o = callOutcome(StaxReader_X_getText, {Arg::null()});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.raised, "-8083");
  o = callOutcome(StaxReader_X_close, {Arg::null()});
  EXPECT_EQ(o.result, "");
  EXPECT_EQ(o.raised, "-8083");
}

// ---- Event sequences against xml.dom.pulldom.

TEST_F(XmlStax, EventSequencesMatchPulldom) {
  const char* const docs[] = {
      // Empty elements in both notations, nested, between texts.
      "<r><a/><b></b>x<c><d/></c><e>t</e></r>",
      // Default and prefixed namespaces, redeclared inside.
      "<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\"><a><p:b xmlns=\"urn:e\"><c>1</c></p:b></a><p:d/></p:r>",
      // White space between elements, processing instructions, character references.
      "<?xml version=\"1.0\"?>\n<?top data?>\n<r>\n  <a>x &amp; y &#233;</a>\n  <?pi d?>\n</r>\n",
      // Text around child elements and an empty root's sibling PI.
      "<r>one<i>two</i>three<i/>four</r><?after?>",
  };
  for (const char* xml : docs) {
    std::string path = file("doc.xml", xml);
    // The expected events come from an independent parser and are not written down here, so the
    // documents can be changed without editing expectations.
    std::string expected =
        nwxtest::run("python3 '" + std::string(QBX_TEST_SOURCE_DIR) + "/ref/stax_events.py' '" + path + "'");
    // An empty output means the script did not run. Stopping here names the cause instead of
    // reporting a difference for every source.
    ASSERT_FALSE(expected.empty()) << xml;
    MyObject* r = reader();
    ASSERT_EQ(callOutcome(StaxReader_X_readFrom, {r, path}).raised, "");
    EXPECT_EQ(trace(r), expected) << xml;
    // The same events from the parsed tree, the text and a command's output.
    for (int source = 0; source < 3; source++) {
      // A new reader, text value and document for each round. Source 0 walks a parsed tree, 1
      // reads a TEXT and 2 reads a command's output; all must give the events that reading from
      // the file gave.
      MyObject* again = reader();
      Text t(xml);
      MyObject* d = keep(qbxtest::callObject(_DOMDocument_C_Create, {}));
      if (source == 0) {
        ASSERT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, xml}).raised, "");
        ASSERT_EQ(callOutcome(StaxReader_X_readFromDocument, {again, d}).raised, "");
      } else if (source == 1) {
        ASSERT_EQ(callOutcome(StaxReader_X_readFromText, {again, t.arg()}).raised, "");
      } else {
        ASSERT_EQ(callOutcome(StaxReader_X_readFromPipe, {again, "cat '" + path + "'"}).raised, "");
      }
      // White space and character references are where a tree walk and a streaming parse could
      // easily differ, for instance by splitting a text in two, and the trace would show that as
      // an extra line.
      EXPECT_EQ(trace(again), expected) << xml << " source " << source;
    }
  }
}

// ---- Method rows on the fixture, in check order.

struct Row {
  int steps;  // `next` calls after the open; -1: a reader never opened
  // Called with the reader as first argument, which the loop adds; args holds what follows it,
  // unlike the table in the signature test, where rows name their object.
  Handler method;
  std::vector<Arg> args;  // after the object
  const char* result;
  const char* raised;
  const char* detail;
};

TEST_F(XmlStax, MethodRows) {
  // Three texts share the code -15630, so the rows compare the detail to tell a reader in its
  // error state, one without an open source, and one standing on the wrong kind of node apart.
  const char* invalid = "Invalid reader state";
  const char* notStarted = "Reader not started";
  const char* notStart = "Not a start element node";
  // Arguments are checked in a fixed order, which the findAttributeValue rows pin down: an empty
  // name gives -15601 even with a bad URI, "p:b" with "rel" complains about the URI (-15617), and
  // "p:b" with a good URI about the name (-15614). Attribute and declaration indexes start at 1,
  // and one out of range gives NULL without an exception. The default namespace has a null prefix.
  const Row rows[] = {
      // A new reader.
      {-1, StaxReader_X_getEventType, {}, "ERROR", "", ""},
      {-1, StaxReader_X_hasNext, {}, "0", "", ""},
      {-1, StaxReader_X_next, {}, "", "-15630", invalid},
      {-1, StaxReader_X_getLocalName, {}, "NULL", "-15630", notStarted},
      {-1, StaxReader_X_getEncoding, {}, "NULL", "-15630", notStarted},
      {-1, StaxReader_X_close, {}, "", "", ""},
      // START_DOCUMENT.
      {0, StaxReader_X_getEventType, {}, "START_DOCUMENT", "", ""},
      {0, StaxReader_X_hasNext, {}, "1", "", ""},
      {0, StaxReader_X_getEncoding, {}, "UTF-8", "", ""},
      {0, StaxReader_X_getVersion, {}, "1.0", "", ""},
      {0, StaxReader_X_isStandalone, {}, "1", "", ""},
      {0, StaxReader_X_standaloneSet, {}, "1", "", ""},
      {0, StaxReader_X_getLocalName, {}, "NULL", "", ""},
      {0, StaxReader_X_getName, {}, "NULL", "", ""},
      {0, StaxReader_X_hasName, {}, "0", "", ""},
      {0, StaxReader_X_getAttributeCount, {}, "0", "-15630", notStart},
      // START_ELEMENT r with two attributes and two declarations.
      {1, StaxReader_X_getName, {}, "r", "", ""},
      {1, StaxReader_X_getNamespace, {}, "urn:d", "", ""},
      {1, StaxReader_X_getPrefix, {}, "NULL", "", ""},
      {1, StaxReader_X_hasName, {}, "1", "", ""},
      {1, StaxReader_X_isStartElement, {}, "1", "", ""},
      {1, StaxReader_X_isEmptyElement, {}, "0", "", ""},
      {1, StaxReader_X_hasText, {}, "0", "", ""},
      {1, StaxReader_X_getText, {}, "NULL", "", ""},
      {1, StaxReader_X_getAttributeCount, {}, "2", "", ""},
      {1, StaxReader_X_getNamespaceCount, {}, "2", "", ""},
      {1, StaxReader_X_getAttributeLocalName, {2}, "b", "", ""},
      {1, StaxReader_X_getAttributePrefix, {2}, "p", "", ""},
      {1, StaxReader_X_getAttributeNamespace, {2}, "urn:p", "", ""},
      {1, StaxReader_X_getAttributePrefix, {1}, "NULL", "", ""},
      {1, StaxReader_X_getAttributeValue, {1}, "1", "", ""},
      {1, StaxReader_X_getAttributeValue, {0}, "NULL", "", ""},
      {1, StaxReader_X_getAttributeValue, {3}, "NULL", "", ""},
      {1, StaxReader_X_getNamespacePrefix, {1}, "NULL", "", ""},
      {1, StaxReader_X_getNamespaceURI, {1}, "urn:d", "", ""},
      {1, StaxReader_X_getNamespacePrefix, {2}, "p", "", ""},
      {1, StaxReader_X_getNamespaceURI, {3}, "NULL", "", ""},
      {1, StaxReader_X_findAttributeValue, {"b", "urn:p"}, "2", "", ""},
      {1, StaxReader_X_findAttributeValue, {"a", ""}, "1", "", ""},
      {1, StaxReader_X_findAttributeValue, {"b", ""}, "NULL", "", ""},
      {1, StaxReader_X_findAttributeValue, {"", "rel"}, "NULL", "-15601", ""},
      {1, StaxReader_X_findAttributeValue, {"p:b", "rel"}, "NULL", "-15617", ""},
      {1, StaxReader_X_findAttributeValue, {"p:b", "urn:p"}, "NULL", "-15614", ""},
      {1, StaxReader_X_lookupNamespace, {""}, "urn:d", "", ""},
      {1, StaxReader_X_lookupNamespace, {"p"}, "urn:p", "", ""},
      {1, StaxReader_X_lookupNamespace, {"q"}, "NULL", "", ""},
      {1, StaxReader_X_lookupNamespace, {"1x"}, "NULL", "-15616", ""},
      {1, StaxReader_X_lookupPrefix, {"urn:p"}, "p", "", ""},
      {1, StaxReader_X_lookupPrefix, {"urn:d"}, "NULL", "", ""},
      {1, StaxReader_X_lookupPrefix, {""}, "NULL", "-15602", ""},
      {1, StaxReader_X_lookupPrefix, {"rel"}, "NULL", "-15617", ""},
      {1, StaxReader_X_getPIData, {}, "NULL", "-15630", "Not a processing instruction node"},
      // COMMENT.
      {2, StaxReader_X_getEventType, {}, "COMMENT", "", ""},
      {2, StaxReader_X_getText, {}, "c", "", ""},
      {2, StaxReader_X_getLocalName, {}, "#comment", "", ""},
      {2, StaxReader_X_hasText, {}, "1", "", ""},
      {2, StaxReader_X_getPITarget, {}, "NULL", "-15630", "Not a processing instruction node"},
      {2, StaxReader_X_getAttributeCount, {}, "0", "-15630", notStart},
      {2, StaxReader_X_getAttributeValue, {1}, "NULL", "-15630", notStart},
      {2, StaxReader_X_isEmptyElement, {}, "0", "", ""},
      // PROCESSING_INSTRUCTION.
      {3, StaxReader_X_getEventType, {}, "PROCESSING_INSTRUCTION", "", ""},
      {3, StaxReader_X_getPITarget, {}, "pi", "", ""},
      {3, StaxReader_X_getPIData, {}, "data", "", ""},
      {3, StaxReader_X_hasText, {}, "0", "", ""},
      // Empty elements in both notations: no END_ELEMENT after them.
      {4, StaxReader_X_isEmptyElement, {}, "1", "", ""},
      {4, StaxReader_X_getLocalName, {}, "e", "", ""},
      {5, StaxReader_X_isEmptyElement, {}, "1", "", ""},
      {5, StaxReader_X_getLocalName, {}, "f", "", ""},
      // p:g, in the scope of r's declarations.
      {6, StaxReader_X_getName, {}, "p:g", "", ""},
      {6, StaxReader_X_getPrefix, {}, "p", "", ""},
      {6, StaxReader_X_getNamespace, {}, "urn:p", "", ""},
      {6, StaxReader_X_getNamespaceCount, {}, "0", "", ""},
      {6, StaxReader_X_lookupNamespace, {""}, "urn:d", "", ""},
      {6, StaxReader_X_findAttributeValue, {"x", ""}, "y", "", ""},
      // CHARACTERS.
      {7, StaxReader_X_getEventType, {}, "CHARACTERS", "", ""},
      {7, StaxReader_X_getText, {}, "t", "", ""},
      {7, StaxReader_X_getLocalName, {}, "#text", "", ""},
      {7, StaxReader_X_isCharacters, {}, "1", "", ""},
      {7, StaxReader_X_isIgnorableWhitespace, {}, "0", "", ""},
      {7, StaxReader_X_hasName, {}, "0", "", ""},
      // END_ELEMENT.
      {8, StaxReader_X_getEventType, {}, "END_ELEMENT", "", ""},
      {8, StaxReader_X_isEndElement, {}, "1", "", ""},
      {8, StaxReader_X_getName, {}, "p:g", "", ""},
      {8, StaxReader_X_hasName, {}, "1", "", ""},
      {9, StaxReader_X_getLocalName, {}, "r", "", ""},
      // END_DOCUMENT, then "End of stream" and the error state.
      {10, StaxReader_X_getEventType, {}, "END_DOCUMENT", "", ""},
      {10, StaxReader_X_hasNext, {}, "0", "", ""},
      {10, StaxReader_X_getLocalName, {}, "NULL", "", ""},
      {10, StaxReader_X_getEncoding, {}, "NULL", "-15630", notStarted},
      {10, StaxReader_X_next, {}, "", "-15630", "End of stream"},
      {11, StaxReader_X_getEventType, {}, "ERROR", "", ""},
      {11, StaxReader_X_hasNext, {}, "0", "", ""},
      {11, StaxReader_X_next, {}, "", "-15630", invalid},
      {11, StaxReader_X_nextTag, {}, "", "-15630", invalid},
      {11, StaxReader_X_hasText, {}, "0", "-15630", invalid},
      {11, StaxReader_X_getLocalName, {}, "NULL", "-15630", invalid},
      {11, StaxReader_X_getVersion, {}, "NULL", "-15630", notStarted},
      {11, StaxReader_X_standaloneSet, {}, "0", "-15630", notStarted},
      {11, StaxReader_X_close, {}, "", "", ""},
      // Tag steps.
      {0, StaxReader_X_nextTag, {}, "", "", ""},
      {1, StaxReader_X_nextSibling, {}, "", "", ""},
  };
  for (const Row& row : rows) {
    // Every row gets a reader of its own, opened and moved to its step, so rows do not affect each
    // other and may be reordered or added freely. A step of -1 leaves the reader unopened.
    MyObject* r = row.steps < 0 ? reader() : readerOn(kDoc, row.steps);
    std::vector<Arg> args{r};
    args.insert(args.end(), row.args.begin(), row.args.end());
    qbxtest::Outcome o = callOutcome(row.method, args);
    // Rows carry no label, so the step and the expected result identify the failing one.
    SCOPED_TRACE("row at step " + std::to_string(row.steps) + " expecting " + row.result);
    EXPECT_EQ(o.result, row.result);
    EXPECT_EQ(o.raised, row.raised);
    // The detail is compared only for rows that raise; a successful call has to set STATUS to 0
    // instead.
    if (*row.raised) {
      EXPECT_EQ(o.detail, row.detail);
    } else {
      EXPECT_EQ(o.status, 0);
    }
  }
}

TEST_F(XmlStax, TagStepsAndSiblings) {
  // nextTag skips texts, comments and PIs; nextSibling skips the content.
  MyObject* r = readerOn("<r><a><x>1</x><!--c--><y/></a> <?p?> <b/><c>t</c></r>", 1);
  // Makes one step and describes where it ended as event and local name. The name is "NULL" at
  // END_DOCUMENT, which has none.
  auto tagAfter = [&](Handler h) {
    EXPECT_EQ(callOutcome(h, {r}).raised, "");
    return qbxtest::call1(StaxReader_X_getEventType, {r}) + " " + qbxtest::call1(StaxReader_X_getLocalName, {r});
  };
  // From r the first tag is a. nextSibling then passes over x, the comment and y as well as a's
  // end, and the text and the instruction between the siblings, to stop at b.
  EXPECT_EQ(tagAfter(StaxReader_X_nextTag), "START_ELEMENT a");
  EXPECT_EQ(tagAfter(StaxReader_X_nextSibling), "START_ELEMENT b");  // past a's content and end
  EXPECT_EQ(tagAfter(StaxReader_X_nextSibling), "START_ELEMENT c");  // b is empty
  // c is the last child, so there is no sibling to find and the step ends on the parent's
  // END_ELEMENT. The next tag step reaches END_DOCUMENT, and only the one after that fails.
  EXPECT_EQ(tagAfter(StaxReader_X_nextSibling), "END_ELEMENT r");
  EXPECT_EQ(tagAfter(StaxReader_X_nextTag), "END_DOCUMENT NULL");
  EXPECT_EQ(callOutcome(StaxReader_X_nextTag, {r}).detail, "End of stream");
}

TEST_F(XmlStax, OtherEventsAndTexts) {
  // CDATA, an internal entity kept as a reference, the DTD, significant white space.
  const char* xml = "<!DOCTYPE r [<!ENTITY i \"in\">]><r><![CDATA[<c>]]>&i;<s>  </s></r>";
  MyObject* r = readerOn(xml, 1);
  std::string seen;
  // The loop has no counter; it ends at END_DOCUMENT, and the ASSERT leaves the test as soon as a
  // step fails, so a reader in the error state cannot keep it spinning.
  for (;;) {
    std::string event = qbxtest::call1(StaxReader_X_getEventType, {r});
    seen += event + "=" + qbxtest::call1(StaxReader_X_getText, {r}) + ";";
    if (event == "END_DOCUMENT") break;
    ASSERT_EQ(callOutcome(StaxReader_X_next, {r}).raised, "") << seen;
  }
  // The DTD event's text is the internal subset without the DOCTYPE around it, and the entity
  // reference gives its replacement text "in". The two blanks inside s come as SPACE, not
  // CHARACTERS.
  EXPECT_EQ(seen,
            "DTD=<!ENTITY i \"in\">;START_ELEMENT=NULL;CDATA=<c>;ENTITY_REFERENCE=in;START_ELEMENT=NULL;"
            "SPACE=  ;END_ELEMENT=NULL;END_ELEMENT=NULL;END_DOCUMENT=NULL;");
  // Texts in the locale set: "é" given back; a cached name is the same STRING.
  MyObject* u = readerOn("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xe9\">\xe9</r>", 1);
  // The declared encoding is reported as written, while the values are converted: the single byte
  // E9 of the attribute comes back as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(qbxtest::call1(StaxReader_X_getEncoding, {u}), "ISO-8859-1");
  EXPECT_EQ(qbxtest::call1(StaxReader_X_getAttributeValue, {u, 1}), "\xc3\xa9");
}

TEST_F(XmlStax, NamesComeFromTheStringCache) {
  // Both elements are called "a", so two different nodes ask for the same text.
  MyObject* r = readerOn("<a><a/></a>", 1);
  auto name = [&]() {
    qbx_pushObj(r);
    // Calls the handler directly, because the usual helpers return a copy as std::string and the
    // identity of the STRING would be lost. One argument goes in and one result comes out.
    EXPECT_EQ(StaxReader_X_getLocalName(1), 1);
    MyString* s = nullptr;
    qbx_popMyStringP(&s);
    mystack_release(1);
    // The pointer is returned after the stack entry was released, so callers should compare
    // addresses only. It stays meaningful as long as the reader's cache holds the STRING.
    return s;
  };
  MyString* first = name();
  ASSERT_EQ(callOutcome(StaxReader_X_next, {r}).raised, "");
  EXPECT_EQ(name(), first) << "the same text gives the same STRING";
  // The cache is emptied by close: a new open converts again.
  auto* record = reinterpret_cast<StaxReader*>(r);
  EXPECT_GT(record->strings->getCount(), 0u);
  ASSERT_EQ(callOutcome(StaxReader_X_close, {r}).raised, "");
  // An empty cache after close shows that the names do not pile up in a reader that is used for
  // many documents.
  EXPECT_EQ(record->strings->getCount(), 0u);
}

// ---- Sources.

TEST_F(XmlStax, Sources) {
  std::string path = file("s.xml", "<s>1</s>");
  file("empty.txt", "");
  struct Case {
    Handler method;
    Arg arg;
    const char* raised;
    const char* detail;
  };
  // Declared before the table and alive to the end of the test, because the row's Arg holds just a
  // copied pointer to the locator.
  Text located("<t/>");
  // A missing or unresolved name (-15610), a malformed URL (-15644) and a source that cannot be
  // read (-15630 with a detail) are told apart. A command without output and one that prints an
  // empty file both end as "Empty document", since the parser sees no byte either way.
  const Case cases[] = {
      {StaxReader_X_readFrom, "", "-15610", ""},
      {StaxReader_X_readFrom, "alias://undefinedname", "-15610", ""},
      {StaxReader_X_readFrom, "://nothing", "-15644", ""},
      {StaxReader_X_readFrom, dir + "/missing.xml", "-15630", "Unable to read from URL"},
      {StaxReader_X_readFrom, "file://" + path, "", ""},
      {StaxReader_X_readFrom, path, "", ""},
      {StaxReader_X_readFromText, nullText(), "-15604", ""},
      {StaxReader_X_readFromText, located.arg(), "", ""},
      {StaxReader_X_readFromPipe, "", "-15601", ""},
      {StaxReader_X_readFromPipe, "true", "-15630", "Empty document"},
      {StaxReader_X_readFromPipe, "cat '" + dir + "/empty.txt'", "-15630", "Empty document"},
      // The reader's text, then the parser's reason.
      {StaxReader_X_readFromPipe, "printf '<p>'", "-15630",
       "Invalid XML document: Extra content at the end of the document"},
      {StaxReader_X_readFromPipe, "printf '<p/>'", "", ""},
      {StaxReader_X_readFromDocument, Arg::null(), "-15611", ""},
  };
  for (const Case& c : cases) {
    // A new reader for each case, so the state checks below concern this one open and nothing
    // before it.
    MyObject* r = reader();
    qbxtest::Outcome o = callOutcome(c.method, {r, c.arg});
    SCOPED_TRACE(c.arg.text);
    EXPECT_EQ(o.raised, c.raised);
    EXPECT_EQ(o.detail, c.detail);
    // A failed open leaves the reader idle: the next open succeeds.
    if (!*c.raised) {
      EXPECT_EQ(o.status, 0);
    } else {
      // After a failed open the reader must be back in its idle state: it reports ERROR like a new
      // one, yet accepts the next source without a close in between.
      EXPECT_EQ(qbxtest::call1(StaxReader_X_getEventType, {r}), "ERROR");
      EXPECT_EQ(callOutcome(StaxReader_X_readFrom, {r, path}).raised, "");
    }
    // Holds on both paths, as by now the reader stands at the start of a document, opened either
    // by the case itself or by the second attempt.
    EXPECT_EQ(qbxtest::call1(StaxReader_X_hasNext, {r}), "1");
  }
}

TEST_F(XmlStax, OpenReaderRefusesAnotherSourceUntilClosed) {
  std::string path = file("s.xml", "<s>1</s>");
  std::string marker = dir + "/ran";
  // Moved one step, so the reader stands on "o". That gives the checks after the refusals a
  // position that would be lost if an attempt had replaced the source.
  MyObject* r = readerOn("<o><x/></o>", 1);
  Text t("<t/>");
  std::vector<std::pair<Handler, Arg>> opens{{StaxReader_X_readFrom, path},
                                             {StaxReader_X_readFromText, t.arg()},
                                             {StaxReader_X_readFromPipe, "touch '" + marker + "'"}};
  for (const auto& call : opens) {
    qbxtest::Outcome o = callOutcome(call.first, {r, call.second});
    EXPECT_EQ(o.raised, "-15630");
    // The three ways to open share this rule: while a source is open another is refused, whatever
    // its kind, and the program has to call close first.
    EXPECT_EQ(o.detail, "Reader is not initialized");
  }
  EXPECT_EQ(qbxtest::readFile(marker), "") << "the refused command must not run";
  // The source stays as it was, and the refusal does not stick to later calls.
  EXPECT_EQ(qbxtest::call1(StaxReader_X_getLocalName, {r}), "o");
  // getVersion reads from the open source and gives "1.0" although the document has no XML
  // declaration. An error remembered from the refusals would make it raise instead.
  qbxtest::Outcome enc = callOutcome(StaxReader_X_getVersion, {r});
  EXPECT_EQ(enc.raised, "");
  EXPECT_EQ(enc.result, "1.0");
  ASSERT_EQ(callOutcome(StaxReader_X_close, {r}).raised, "");
  EXPECT_EQ(callOutcome(StaxReader_X_readFrom, {r, path}).raised, "");
  EXPECT_EQ(callOutcome(StaxReader_X_next, {r}).raised, "");
  // After close the same reader takes the new source, and the name "s" shows that nothing of the
  // old document is left over.
  EXPECT_EQ(qbxtest::call1(StaxReader_X_getLocalName, {r}), "s");
}

TEST_F(XmlStax, ParseErrorsAndBytesRead) {
  // The error lies beyond the parser's first chunk, so the open succeeds.
  std::string xml = "<a>";
  // 2000 elements of 8 bytes make about 16000 bytes before the wrong end tag. A short document
  // would be parsed whole during the open, which would then fail itself.
  for (int i = 0; i < 2000; i++) xml += "<c>y</c>";
  MyObject* r = readerOn(xml + "</x>");
  qbxtest::Outcome o;
  // Each c gives three events, start, text and end, so a complete walk stays near 6000. The limit
  // of 10000 lies above that and is there to stop a reader that never reports the error.
  int events = 0;
  while ((o = callOutcome(StaxReader_X_next, {r})).raised.empty() && events < 10000) events++;
  EXPECT_GT(events, 1000);
  EXPECT_EQ(o.raised, "-15630");
  EXPECT_NE(o.detail.find("mismatch"), std::string::npos) << o.detail;  // the parser's own message
  EXPECT_EQ(qbxtest::call1(StaxReader_X_getEventType, {r}), "ERROR");
  // getBytesRead keeps the failing STATUS.
  qbx_status = -15630;
  // The count is checked loosely: the parser reads in chunks, so it depends on the chunk size, but
  // to meet the error it must have taken in most of the 16000 bytes.
  EXPECT_GT(std::atoi(qbxtest::call1(StaxReader_X_getBytesRead, {r}).c_str()), 10000);
  EXPECT_EQ(qbx_status, -15630);
}

// ---- Features.

TEST_F(XmlStax, Features) {
  const std::string name = "expand-entity-references";
  MyObject* r = reader();
  // A feature that was never set reads as NULL and not as "false", and asking for it is no error:
  // STATUS is 0.
  qbxtest::Outcome fresh = callOutcome(StaxReader_X_getFeature, {r, name});
  EXPECT_EQ(fresh.result, "NULL");
  EXPECT_EQ(fresh.status, 0);
  struct Case {
    std::vector<Arg> args;
    const char* raised;
  };
  // The name is matched exactly, so capitals make it unknown (-15622), while the value is accepted
  // in any case and also as a digit. An empty name (-15621) and an empty or unknown value (-15623)
  // have codes of their own.
  const Case sets[] = {{{"", "true"}, "-15621"},         {{"Expand-Entity-References", "true"}, "-15622"},
                       {{name, ""}, "-15623"},           {{name, "yes"}, "-15623"},
                       {{name, "0"}, ""},                {{name, "False"}, ""},
                       {{name, "TRUE"}, ""}};
  // All cases act on the same reader, so the value read back below is the one from the last
  // accepted row. It comes back in the writing of the caller, "TRUE", not in a normalized form.
  for (const Case& c : sets) {
    std::vector<Arg> args{r};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(callOutcome(StaxReader_X_setFeature, args).raised, c.raised) << c.args[1].text;
  }
  EXPECT_EQ(qbxtest::call1(StaxReader_X_getFeature, {r, name}), "TRUE");  // as written
  EXPECT_EQ(callOutcome(StaxReader_X_getFeature, {r, ""}).raised, "-15621");
  EXPECT_EQ(callOutcome(StaxReader_X_getFeature, {r, "cdata"}).raised, "-15622");
}

TEST_F(XmlStax, ExpandedEntitiesNeverPullAFileIn) {
  std::string secret = file("secret.txt", "TOPSECRET");
  // Entity i is internal and may be expanded; x names a local file through a SYSTEM identifier.
  // The test wants the first resolved and the second left unread, whatever the feature says.
  std::string xml = "<!DOCTYPE r [<!ENTITY i \"inner\"><!ENTITY x SYSTEM \"file://" + secret +
                    "\">]><r>a&i;b&x;c</r>";
  for (const char* flag : {"false", "true"}) {
    MyObject* r = reader();
    // The feature is set before the open, so that it is in place when the parser is created for
    // the text.
    ASSERT_EQ(callOutcome(StaxReader_X_setFeature, {r, "expand-entity-references", flag}).raised, "");
    Text t(xml);
    ASSERT_EQ(callOutcome(StaxReader_X_readFromText, {r, t.arg()}).raised, "");
    std::string texts;
    for (int i = 0; i < 20; i++) {
      // Ends the walk at END_DOCUMENT; the bound of 20 and the break on a failing step cover a
      // reader that rejects x or stays where it is.
      if (qbxtest::call1(StaxReader_X_getEventType, {r}) == "END_DOCUMENT") break;
      std::string text = qbxtest::call1(StaxReader_X_getText, {r});
      // The slash after every text makes event borders visible: an expanded entity melts into
      // "ainnerb", while a kept reference stands alone as "/inner/".
      if (text != "NULL") texts += text + "/";
      if (!callOutcome(StaxReader_X_next, {r}).raised.empty()) break;
    }
    // Searches for the file's content and not its name, because the DTD event's text repeats the
    // entity declaration and so contains the path.
    EXPECT_EQ(texts.find("TOPSECRET"), std::string::npos) << texts;
    if (std::strcmp(flag, "true") == 0) {
      EXPECT_NE(texts.find("ainnerb"), std::string::npos) << texts;  // substituted into the text
    } else {
      EXPECT_NE(texts.find("/inner/"), std::string::npos) << texts;  // an ENTITY_REFERENCE event
    }
  }
}

// ---- Lifetime of a walked document (also with leak detection on).

TEST_F(XmlStaxLifetime, ReaderHoldsItsDocumentUntilClose) {
  int documents = liveObjects("_DOMDocument");
  // Not passed to keep, since the test gives up this reference itself further down; a second
  // release in TearDown would be one too many.
  MyObject* d = qbxtest::callObject(_DOMDocument_C_Create, {});
  ASSERT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, "<a><b>x</b><c/></a>"}).raised, "");
  MyObject* r = reader();
  ASSERT_EQ(callOutcome(StaxReader_X_readFromDocument, {r, d}).raised, "");
  ASSERT_EQ(callOutcome(StaxReader_X_next, {r}).raised, "");
  myobj_release(d);  // the program drops its document while the reader walks it
  // The reader has to own a reference to the document, otherwise this release would free the tree
  // it is walking.
  EXPECT_EQ(liveObjects("_DOMDocument"), documents + 1);
  // The walk starts at a, the event reached before the release. The empty c has a start line and
  // no end line, as with parsed text.
  EXPECT_EQ(trace(r),
            "START_ELEMENT|a|-|-\nSTART_ELEMENT|b|-|-\nCHARACTERS|#text|-|x\nEND_ELEMENT|b|-|-\n"
            "START_ELEMENT|c|-|-\nEND_ELEMENT|a|-|-\nEND_DOCUMENT|-|-|-\n");
  EXPECT_EQ(callOutcome(StaxReader_X_next, {r}).detail, "End of stream");
  ASSERT_EQ(callOutcome(StaxReader_X_close, {r}).raised, "");
  // Back to the baseline: the reader's reference was the last one, and close gives it up without
  // waiting for the reader's own release.
  EXPECT_EQ(liveObjects("_DOMDocument"), documents) << "freed with the reader's close";
  qbxtest::Outcome o = callOutcome(StaxReader_X_next, {r});
  // After close the step methods and the value methods refuse with the same code but different
  // details, like a reader that was never opened.
  EXPECT_EQ(o.raised, "-15630");
  EXPECT_EQ(o.detail, "Invalid reader state");
  EXPECT_EQ(callOutcome(StaxReader_X_getText, {r}).detail, "Reader not started");
}

TEST_F(XmlStaxLifetime, LoadIntoTheWalkedDocumentKeepsTheOldTree) {
  int documents = liveObjects("_DOMDocument");
  MyObject* d = keep(qbxtest::callObject(_DOMDocument_C_Create, {}));
  ASSERT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, "<old><x/></old>"}).raised, "");
  MyObject* r = reader();
  ASSERT_EQ(callOutcome(StaxReader_X_readFromDocument, {r, d}).raised, "");
  ASSERT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, "<new/>"}).raised, "");
  // The program's document now holds the new tree, and the old one has moved to a second record
  // that the reader keeps alive, hence two above the baseline.
  EXPECT_EQ(liveObjects("_DOMDocument"), documents + 2) << "the old tree detached to a record of its own";
  // Reading goes on in the tree that was open: the names are "old" and "x", and nothing of "new"
  // appears.
  ASSERT_EQ(callOutcome(StaxReader_X_next, {r}).raised, "");
  EXPECT_EQ(qbxtest::call1(StaxReader_X_getLocalName, {r}), "old");
  ASSERT_EQ(callOutcome(StaxReader_X_nextTag, {r}).raised, "");
  EXPECT_EQ(qbxtest::call1(StaxReader_X_getLocalName, {r}), "x");
  // Releasing the reader without close frees the old tree too.
  held.erase(held.end() - 1);
  myobj_release(r);
  // One above the baseline is the program's document, which stays in the list until TearDown; the
  // old tree went with the reader.
  EXPECT_EQ(liveObjects("_DOMDocument"), documents + 1);
}

// Edits through xml.DomNode while a reader walks the tree: the node the reader
// stands on (and the one it looked ahead to) is released by the edit, and the
// reader reads on from memory that is still there; the nodes are freed at
// close (the leak-detecting run checks that).
TEST_F(XmlStaxLifetime, NodesReleasedUnderTheReaderWaitForItsClose) {
  struct Edit {
    const char* name;
    // Receives the element b and removes its content. Both ways take c out from under the reader;
    // they differ in whether the program ever held c as an object.
    std::function<void(MyObject* b)> apply;
  };
  const Edit edits[] = {
      {"removeAllChildren", [](MyObject* b) { ASSERT_EQ(callOutcome(_DOMNode_X_removeAllChildren, {b}).raised, ""); }},
      {"removeChild, object dropped",
       [](MyObject* b) {
         // The test owns this reference and drops it after the removal. From then on neither the
         // tree nor the program holds c, only the reader does.
         MyObject* c = qbxtest::callObject(_DOMNode_X_getFirstChild, {b});
         ASSERT_NE(c, nullptr);
         ASSERT_EQ(callOutcome(_DOMNode_X_removeChild, {b, c}).raised, "");
         myobj_release(c);
       }},
  };
  // Texts longer than libxml2 keeps inside the node, so a freed node's text is
  // freed memory the reader would copy.
  const std::string first = "the first text of element c", second = "the second text of element c";
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    // Taken anew for each edit and before any node object exists, so the comparison after close
    // covers exactly what this round created.
    int nodes = liveObjects("_DOMNode");
    MyObject* d = keep(qbxtest::callObject(_DOMDocument_C_Create, {}));
    ASSERT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, "<a><b><c>" + first + "<i/>" + second + "</c></b><e/></a>"}).raised, "");
    MyObject* r = reader();
    ASSERT_EQ(callOutcome(StaxReader_X_readFromDocument, {r, d}).raised, "");
    // Three tag steps lead from the start of the document through a and b to c, so the reader
    // stands inside the part that is about to be removed.
    for (int i = 0; i < 3; i++) ASSERT_EQ(callOutcome(StaxReader_X_nextTag, {r}).raised, "");
    ASSERT_EQ(qbxtest::call1(StaxReader_X_getLocalName, {r}), "c");
    MyObject* a = qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d});
    MyObject* b = qbxtest::callObject(_DOMNode_X_getFirstChild, {a});
    edit.apply(b);
    // The objects for a and b are released before reading goes on, so that they neither keep nodes
    // alive for the reader nor count in the check after close.
    myobj_release(b);
    myobj_release(a);
    std::string rest = trace(r);
    // The reader still delivers both texts and the element between them, followed by c's end. The
    // long texts make a read from freed memory visible, since their content lies outside the node.
    EXPECT_NE(rest.find("CHARACTERS|#text|-|" + first + "\nSTART_ELEMENT|i|-|-"), std::string::npos) << rest;
    EXPECT_NE(rest.find("CHARACTERS|#text|-|" + second + "\nEND_ELEMENT|c|-|-"), std::string::npos) << rest;
    ASSERT_EQ(callOutcome(StaxReader_X_close, {r}).raised, "");
    // The removed nodes waited for the reader, and close is the moment they are freed; a count
    // above the baseline would mean that one was forgotten.
    EXPECT_EQ(liveObjects("_DOMNode"), nodes);
    // The edit holds after close: b is empty.
    ASSERT_EQ(callOutcome(StaxReader_X_readFromDocument, {r, d}).raised, "");
    // The same document opened again shows the edited tree. A trace line for c would contain
    // "|c|", so its absence proves that the removal was delayed for the reader but not undone.
    EXPECT_EQ(trace(r).find("|c|"), std::string::npos);
    ASSERT_EQ(callOutcome(StaxReader_X_close, {r}).raised, "");
  }
}

// Releasing readers that were never closed closes their sources (a pipe's
// FILE and a TEXT stream would show as leaks in the leak-detecting run).
TEST_F(XmlStaxLifetime, ReleaseClosesThePipeAndTheText) {
  int readers = liveObjects("StaxReader");
  // The three readers are created without keep, because releasing them is what this test is about.
  MyObject* p = qbxtest::callObject(StaxReader_C_Create, {});
  ASSERT_EQ(callOutcome(StaxReader_X_readFromPipe, {p, "printf '<a><b/></a>'"}).raised, "");
  // One step makes sure that the pipe is in use and not just opened when the reader is dropped.
  // The TEXT reader is released right after its open.
  ASSERT_EQ(callOutcome(StaxReader_X_next, {p}).raised, "");
  Text t("<t>1</t>");
  MyObject* x = qbxtest::callObject(StaxReader_C_Create, {});
  ASSERT_EQ(callOutcome(StaxReader_X_readFromText, {x, t.arg()}).raised, "");
  // The third reader has no source at all but holds a feature value, so its release must free that
  // string without trying to close anything.
  MyObject* e = qbxtest::callObject(StaxReader_C_Create, {});
  ASSERT_EQ(callOutcome(StaxReader_X_setFeature, {e, "expand-entity-references", "1"}).raised, "");
  myobj_release(p);
  myobj_release(x);
  myobj_release(e);
  // All three records are gone. This count cannot show whether the pipe and the stream were closed
  // too; that part is left to the run with leak detection.
  EXPECT_EQ(liveObjects("StaxReader"), readers);
}

}  // namespace
