// The xml.StaxWriter class, called as the interpreter calls it
// (tests/support/handlercall.h): one script written to a file, a command, a
// document and a TEXT value (each output read by xmllint), the argument checks
// in their order, the features, the sticky error, the destinations' refusals
// and what the object's release closes (run once more with leak detection on,
// ctest entry StaxWriterClassLifetime).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QbxXmlLib.h"
#include "builtin/xml/StaxWriter.h"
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
// Each M(name) declares one method handler. C linkage keeps the names unmangled, so they link to
// the symbols the library defines, and the macro is undefined right after the list.
#define M(name) int StaxWriter_X_##name(int);
M(setFeature) M(getFeature) M(writeTo) M(writeToPipe) M(writeToDocument) M(writeToText) M(setPrefix)
M(setDefaultNamespace) M(declareNamespace) M(declareDefaultNamespace) M(startDocument) M(endDocument)
M(startElement) M(startElementNS) M(emptyElement) M(emptyElementNS) M(endElement) M(dtd) M(attribute)
M(attributeNS) M(comment) M(characters) M(cdata) M(entityRef) M(processingInstruction) M(close)
#undef M
int StaxWriter_C_Create(int);
int _DOMDocument_C_Create(int);
int _DOMDocument_X_loadFromString(int);
int _DOMDocument_X_saveToString(int);
}

namespace {

// Walks the linked list of allocation pools and returns allocations minus frees for the one whose
// name matches exactly. An unknown name also gives 0, so a pool not yet created counts as empty
// and a misspelt name would compare equal before and after.
int liveObjects(const char* pool) {
  for (AllocPool* p = my_allocPools(); p; p = p->next)
    if (std::strcmp(p->name, pool) == 0) return p->allocCount - p->freeCount;
  return 0;
}

// SetUp calls this before each test, but the static flag lets the registration happen once per
// process.
void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
// Token pasting turns a class name C into the address of C__myClass, and the class list macro
// applies this to the names it holds.
#define REGISTER(C) vm_registerClass(&C##__myClass);
  QBX_XML_CLASSES(REGISTER)
#undef REGISTER
}

// A TEXT value in memory (or never located), read back whole.
struct Text {
  // Owned by this object and given up in the destructor. A copied Text would share the pointer and
  // unref it twice, so hand out arg() instead.
  MyLocator* loc = nullptr;
  // With located false the locator exists but has no storage behind it, which is the case
  // writeToText refuses with -15604.
  explicit Text(bool located = true) {
    myloc_create(&loc, 1);
    if (located) myloc_locateInMemory(&loc, 0);
  }
  ~Text() { myloc_unref(&loc); }
  // The function captures the bare locator pointer and takes no reference by doing so. The Text
  // must therefore outlive the Arg and the calls made with it.
  Arg arg() const {
    MyLocator* l = loc;
    return Arg(std::function<void()>([l] { qbx_pushMyTextP(l); }));
  }
  std::string content() const {
    void* in = _qbxXmlOpenBlobStream(loc);
    std::string out;
    char buffer[4096];
    // Reads in blocks of up to 4096 bytes until readBlob returns 0 or less, so a read error ends
    // the loop like the end of the data. Appending by length keeps zero bytes in the result.
    for (int n; (n = readBlob(in, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    deleteBlobStream(in);
    return out;
  }
};

// One call without its object: run() puts the writer in front of args, so the same steps can be
// played on different writers or again on one.
struct Step {
  Handler method;
  std::vector<Arg> args;  // after the object
};

// The script of the destination test: a DTD with an entity, default and
// prefixed namespaces, escaped attribute and character texts, a comment, a
// PI, an empty prefixed element, an element leaving the default namespace,
// CDATA holding "]]>", an entity reference; endDocument closes the root.
const std::vector<Step>& script() {
  // Built on the first call and then shared. run() takes its arguments by value, so playing the
  // script leaves these steps unchanged for the next destination.
  static const std::vector<Step> steps = {
      {StaxWriter_X_startDocument, {"", "", -1}},
      {StaxWriter_X_dtd, {"r [<!ENTITY e \"v\">]"}},
      {StaxWriter_X_setDefaultNamespace, {"urn:d"}},
      {StaxWriter_X_startElementNS, {"r", "urn:d"}},
      {StaxWriter_X_declareNamespace, {"p", "urn:p"}},
      {StaxWriter_X_attribute, {"a", "x<&\"y"}},
      {StaxWriter_X_attributeNS, {"b", "urn:p", "2"}},
      {StaxWriter_X_comment, {"c"}},
      {StaxWriter_X_processingInstruction, {"pi", "data"}},
      {StaxWriter_X_emptyElementNS, {"e", "urn:p"}},
      {StaxWriter_X_startElement, {"f"}},
      {StaxWriter_X_characters, {"a<b & c>"}},
      {StaxWriter_X_cdata, {"x]]>y"}},
      {StaxWriter_X_entityRef, {"e"}},
      {StaxWriter_X_endElement, {}},
      {StaxWriter_X_endDocument, {}},
  };
  return steps;
}

// The CDATA text x]]>y cannot stand in one section, so it is split inside the terminator: the
// first section holds x]] and the second >y. The element f has no namespace, so it carries
// xmlns="" to leave urn:d. emptyElementNS finds the prefix p from urn:p alone. The text has no
// newline at its end.
const char kScriptOutput[] =
    "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"v\">]>\n<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" "
    "a=\"x&lt;&amp;&quot;y\" p:b=\"2\"><!--c--><?pi data?><p:e/><f xmlns=\"\">a&lt;b &amp; c&gt;"
    "<![CDATA[x]]]]><![CDATA[>y]]>&e;</f></r>";

class StaxWriterClassBase : public ::testing::Test {
 public:
  std::string dir;
  // Objects that TearDown releases. A test that releases an object itself must create it with
  // callObject and not through keep(), or it would be released twice.
  std::vector<MyObject*> held;

  void SetUp() override {
    myStack_init();
    registerClasses();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without the
    // XML library.
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    // Releasing a writer can still close a file or a command, so this comes before the library is
    // terminated and before the folder is removed.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    qbxXmlLibTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }
  // Passes a null object through without holding it, so a failed creation shows up in the test and
  // TearDown never releases null.
  MyObject* keep(MyObject* o) {
    if (o) held.push_back(o);
    return o;
  }
  MyObject* writer() { return keep(qbxtest::callObject(StaxWriter_C_Create, {})); }
  // Without xml the document stays empty, as writeToDocument needs it; one with a root element is
  // refused.
  MyObject* document(const char* xml = nullptr) {
    MyObject* d = keep(qbxtest::callObject(_DOMDocument_C_Create, {}));
    if (xml) {
      // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in
      // functions returning void.
      EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, xml}).raised, "");
    }
    return d;
  }
  // Gives "" when nothing was raised, otherwise the code, one space and the detail. The space is
  // there even when the detail is empty, so a refusal without a text reads "-15629 " in the
  // comparisons.
  static std::string run(MyObject* w, Handler h, std::vector<Arg> args = {}) {
    args.insert(args.begin(), Arg(w));
    qbxtest::Outcome o = callOutcome(h, args);
    return o.raised.empty() ? "" : o.raised + " " + o.detail;
  }
  // Plays the steps in order and stops at the first one that raises, naming its index from 0. The
  // ASSERT leaves play() but not the calling test, which goes on with its next statement.
  static void play(MyObject* w, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); i++) ASSERT_EQ(run(w, steps[i].method, steps[i].args), "") << "step " << i;
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // xmllint's verdict on a file: "" when well-formed.
  static std::string lint(const std::string& file) { return nwxtest::run("xmllint --noout '" + file + "' 2>&1"); }
};

using StaxWriterClass = StaxWriterClassBase;
using StaxWriterClassLifetime = StaxWriterClassBase;
using StaxWriterClassDeathTest = StaxWriterClassBase;

// ---- The method skeleton.

TEST_F(StaxWriterClassDeathTest, WrongValuesAndArgumentCountsStopTheProgram) {
  // In this style the child process starts the test binary again and reruns this test up to the
  // death statement, so SetUp runs there too instead of inheriting a forked state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  mylogSetRt(nullptr);
  MyObject* w = writer();
  MyObject* d = document();
  // A document where the writer should stand. The next check passes the right object but a writer
  // where the document argument should be; both end with 1260.
  EXPECT_DEATH(qbxtest::call(StaxWriter_X_endElement, {d}), "1260");
  EXPECT_DEATH(qbxtest::call(StaxWriter_X_writeToDocument, {w, w}), "1260");
  // The count includes the object: startElement expects the writer and a name, hence argc==2, and
  // gets the writer alone.
  EXPECT_DEATH(qbxtest::call(StaxWriter_X_startElement, {w}), "INTERNAL ERROR.*XMLLibrary\\([0-9]+\\).*argc==2");
}

TEST_F(StaxWriterClass, NullObjectRaises8083) {
  // getFeature returns a value, so besides the raised code its result on a null object is checked
  // to be NULL.
  EXPECT_EQ(callOutcome(StaxWriter_X_getFeature, {Arg::null(), "format-pretty-print"}).result, "NULL");
  EXPECT_EQ(callOutcome(StaxWriter_X_getFeature, {Arg::null(), "format-pretty-print"}).raised, "-8083");
  EXPECT_EQ(callOutcome(StaxWriter_X_startElement, {Arg::null(), "a"}).raised, "-8083");
}

// ---- One script to the four destinations.

TEST_F(StaxWriterClass, OneScriptToEveryDestination) {
  // A file.
  MyObject* w = writer();
  ASSERT_EQ(run(w, StaxWriter_X_writeTo, {path("file.xml")}), "");
  play(w, script());
  ASSERT_EQ(run(w, StaxWriter_X_close), "");
  // Read after close, since the writer may hold back output until then.
  EXPECT_EQ(qbxtest::readFile(path("file.xml")), kScriptOutput);
  EXPECT_EQ(lint(path("file.xml")), "");
  // A command's input; the same writer once closed.
  ASSERT_EQ(run(w, StaxWriter_X_writeToPipe, {"sh -c 'cat > \"" + path("pipe.xml") + "\"'"}), "");
  play(w, script());
  ASSERT_EQ(run(w, StaxWriter_X_close), "");
  // close waits for the command, whose exit status it reports, so cat has finished writing the
  // file by now.
  EXPECT_EQ(qbxtest::readFile(path("pipe.xml")), kScriptOutput);
  // A TEXT value.
  Text t;
  ASSERT_EQ(run(w, StaxWriter_X_writeToText, {t.arg()}), "");
  play(w, script());
  ASSERT_EQ(run(w, StaxWriter_X_close), "");
  EXPECT_EQ(t.content(), kScriptOutput);
  // An empty document: the same tree as the file's (canonical forms equal).
  MyObject* d = document();
  ASSERT_EQ(run(w, StaxWriter_X_writeToDocument, {d}), "");
  play(w, script());
  ASSERT_EQ(run(w, StaxWriter_X_close), "");
  qbxtest::writeFile(path("doc.xml"), qbxtest::call1(_DOMDocument_X_saveToString, {d}));
  // Both files have passed lint before the comparison below, so equal canonical forms cannot come
  // from two failed runs.
  EXPECT_EQ(lint(path("doc.xml")), "");
  // The document's own serialization may differ from the file in form. Canonical XML evens out
  // such differences: it expands entity references, turns CDATA into text and writes empty
  // elements as a start and an end tag.
  EXPECT_EQ(nwxtest::run("xmllint --c14n '" + path("doc.xml") + "'"),
            nwxtest::run("xmllint --c14n '" + path("file.xml") + "'"));
}

TEST_F(StaxWriterClass, EncodingFeaturesAndStandalone) {
  struct Case {
    const char* pretty;
    const char* smart;
    // The arguments of startDocument: encoding, version, standalone. An empty version still gives
    // version="1.0". Standalone 1 writes yes, 0 writes no, and another number such as 7 or -1
    // leaves the attribute out.
    std::vector<Arg> start;
    const char* expected;
  };
  // The UTF-8 bytes c3 a9 go in each time. Without an encoding or with UTF-8 they come out
  // unchanged; with ISO-8859-1 they become the single byte e9. Smart ending turns the empty
  // element from <e></e> into <e/>. Pretty print indents by two spaces, keeps the text of t on its
  // line and ends the output with two newlines.
  const Case cases[] = {
      {"0", "false", {"", "1.0", 1}, "<?xml version=\"1.0\" standalone=\"yes\"?><r><e></e><t>\xc3\xa9</t></r>"},
      {"FALSE", "TRUE", {"UTF-8", "", 0},
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><r><e/><t>\xc3\xa9</t></r>"},
      {"true", "1", {"ISO-8859-1", "", 7},
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\n  <e/>\n  <t>\xe9</t>\n</r>\n\n"},
  };
  for (const Case& c : cases) {
    // Features belong to the object, so a fresh writer keeps one case's settings out of the next.
    // The file is the same each time and writeTo replaces its content.
    MyObject* w = writer();
    ASSERT_EQ(run(w, StaxWriter_X_setFeature, {"format-pretty-print", c.pretty}), "");
    ASSERT_EQ(run(w, StaxWriter_X_setFeature, {"smart-ending-elements", c.smart}), "");
    EXPECT_EQ(qbxtest::call1(StaxWriter_X_getFeature, {w, "smart-ending-elements"}), c.smart);
    ASSERT_EQ(run(w, StaxWriter_X_writeTo, {path("f.xml")}), "");
    ASSERT_EQ(run(w, StaxWriter_X_startDocument, c.start), "");
    // t and r are still open at the last step; endDocument closes both.
    play(w, {{StaxWriter_X_startElement, {"r"}},
             {StaxWriter_X_startElement, {"e"}},
             {StaxWriter_X_endElement, {}},
             {StaxWriter_X_startElement, {"t"}},
             {StaxWriter_X_characters, {"\xc3\xa9"}},
             {StaxWriter_X_endDocument, {}}});
    ASSERT_EQ(run(w, StaxWriter_X_close), "");
    EXPECT_EQ(qbxtest::readFile(path("f.xml")), c.expected) << c.pretty << c.smart;
    EXPECT_EQ(lint(path("f.xml")), "");
  }
}

// ---- Argument checks in their order, features.

struct Row {
  Handler method;
  std::vector<Arg> args;  // after the object
  // The string "NULL" for getFeature, and "" for the methods that return nothing.
  const char* result;
  const char* raised;
};

TEST_F(StaxWriterClass, ArgumentRows) {
  Text never(false);
  // Rows with several bad arguments fix the order of the checks. For attributeNS it is empty name
  // (-15601), empty namespace (-15602), empty value (-15604), relative namespace (-15617), then
  // malformed name (-15614): {"1a", "rel", "v"} has two faults and reports the namespace. Feature
  // names are case-sensitive, and a prefixed name such as p:e is refused where a plain one is
  // expected.
  const Row rows[] = {
      {StaxWriter_X_setFeature, {"", "1"}, "", "-15621"},
      {StaxWriter_X_setFeature, {"comments", "1"}, "", "-15622"},
      {StaxWriter_X_setFeature, {"format-pretty-print", ""}, "", "-15623"},
      {StaxWriter_X_setFeature, {"format-pretty-print", "yes"}, "", "-15623"},
      {StaxWriter_X_setFeature, {"Format-Pretty-Print", "1"}, "", "-15622"},
      {StaxWriter_X_getFeature, {""}, "NULL", "-15621"},
      {StaxWriter_X_getFeature, {"comments"}, "NULL", "-15622"},
      {StaxWriter_X_getFeature, {"format-pretty-print"}, "NULL", ""},
      {StaxWriter_X_writeTo, {""}, "", "-15610"},
      {StaxWriter_X_writeTo, {"alias://nowhere"}, "", "-15610"},
      {StaxWriter_X_writeTo, {"ht tp://x"}, "", "-15644"},
      {StaxWriter_X_writeToPipe, {""}, "", "-15601"},
      {StaxWriter_X_writeToDocument, {Arg::null()}, "", "-15611"},
      {StaxWriter_X_writeToText, {never.arg()}, "", "-15604"},
      {StaxWriter_X_setPrefix, {"", ""}, "", "-15603"},
      {StaxWriter_X_setPrefix, {"p", ""}, "", "-15602"},
      {StaxWriter_X_setPrefix, {"1p", "rel"}, "", "-15617"},
      {StaxWriter_X_setPrefix, {"1p", "urn:p"}, "", "-15616"},
      {StaxWriter_X_declareNamespace, {"p:q", "urn:p"}, "", "-15616"},
      {StaxWriter_X_setDefaultNamespace, {""}, "", "-15602"},
      {StaxWriter_X_declareDefaultNamespace, {"rel/x"}, "", "-15617"},
      {StaxWriter_X_startElement, {""}, "", "-15601"},
      {StaxWriter_X_startElement, {"p:e"}, "", "-15614"},
      {StaxWriter_X_emptyElement, {"1e"}, "", "-15614"},
      {StaxWriter_X_startElementNS, {"", ""}, "", "-15601"},
      {StaxWriter_X_startElementNS, {"1e", ""}, "", "-15602"},
      {StaxWriter_X_emptyElementNS, {"1e", "rel"}, "", "-15617"},
      {StaxWriter_X_emptyElementNS, {"1e", "urn:a"}, "", "-15614"},
      {StaxWriter_X_dtd, {""}, "", "-15612"},
      {StaxWriter_X_attribute, {"", "v"}, "", "-15601"},
      {StaxWriter_X_attribute, {"a b", "v"}, "", "-15614"},
      {StaxWriter_X_attributeNS, {"", "", ""}, "", "-15601"},
      {StaxWriter_X_attributeNS, {"1a", "", ""}, "", "-15602"},
      {StaxWriter_X_attributeNS, {"1a", "rel", ""}, "", "-15604"},
      {StaxWriter_X_attributeNS, {"1a", "rel", "v"}, "", "-15617"},
      {StaxWriter_X_attributeNS, {"1a", "urn:a", "v"}, "", "-15614"},
      {StaxWriter_X_entityRef, {""}, "", "-15601"},
      {StaxWriter_X_processingInstruction, {"", "d"}, "", "-15601"},
  };
  for (const Row& row : rows) {
    // A new writer without a destination. The codes expected here therefore also show that
    // arguments are checked before the writer's state, which would raise -15629.
    MyObject* w = writer();
    std::vector<Arg> args{w};
    args.insert(args.end(), row.args.begin(), row.args.end());
    qbxtest::Outcome o = callOutcome(row.method, args);
    // row is a reference into the array, so the pointer difference is its index from 0. A loop
    // over copies would break this.
    SCOPED_TRACE("row " + std::to_string(&row - rows));
    EXPECT_EQ(o.result, row.result);
    EXPECT_EQ(o.raised, row.raised);
    // True for the row that reads a feature never set: NULL is then a valid answer, with STATUS 0.
    if (!*row.raised) {
      EXPECT_EQ(o.status, 0);
    }
  }
}

TEST_F(StaxWriterClass, FeatureValueKeptAsWrittenAndNotAfterARefusal) {
  MyObject* w = writer();
  ASSERT_EQ(run(w, StaxWriter_X_setFeature, {"smart-ending-elements", "True"}), "");
  // The refusal must leave the stored "True" as it was. The expected text ends in a space because
  // no detail comes with this code.
  EXPECT_EQ(run(w, StaxWriter_X_setFeature, {"smart-ending-elements", "maybe"}), "-15623 ");
  EXPECT_EQ(qbxtest::call1(StaxWriter_X_getFeature, {w, "smart-ending-elements"}), "True");
  // Setting one feature leaves the other unset.
  EXPECT_EQ(qbxtest::call1(StaxWriter_X_getFeature, {w, "format-pretty-print"}), "NULL");
}

// ---- Writer states and the sticky error.

TEST_F(StaxWriterClass, RefusalsAndTheStickyError) {
  MyObject* w = writer();
  EXPECT_EQ(run(w, StaxWriter_X_startElement, {"a"}), "-15629 Writer is not started");
  // characters with NULL writes nothing and leaves STATUS alone, even here.
  qbxtest::Outcome o = callOutcome(StaxWriter_X_characters, {w, ""});
  EXPECT_EQ(o.raised, "");
  // Still the 1 left by the refused startElement; a call that set STATUS itself would have changed
  // it.
  EXPECT_EQ(o.status, 1);

  ASSERT_EQ(run(w, StaxWriter_X_writeTo, {path("a.xml")}), "");
  // The second destination is refused without disturbing the first, which then closes normally.
  EXPECT_EQ(run(w, StaxWriter_X_writeTo, {path("b.xml")}), "-15629 Writer already started");
  ASSERT_EQ(run(w, StaxWriter_X_close), "");
  // An unknown encoding writes nothing.
  ASSERT_EQ(run(w, StaxWriter_X_writeTo, {path("a.xml")}), "");
  // This refusal does not stick: the next startDocument on the same writer succeeds, and the file
  // read further down holds a single declaration.
  EXPECT_EQ(run(w, StaxWriter_X_startDocument, {"no-such-set", "", 1}), "-15629 encoding doesn't exist");
  // Characters outside an element fail the writer; it refuses every event with
  // the same text until close.
  ASSERT_EQ(run(w, StaxWriter_X_startDocument, {"", "", -1}), "");
  ASSERT_EQ(run(w, StaxWriter_X_startElement, {"r"}), "");
  ASSERT_EQ(run(w, StaxWriter_X_endElement), "");
  EXPECT_EQ(run(w, StaxWriter_X_characters, {"x"}), "-15629 Characters only allowed in Element nodes");
  // A comment after the root is allowed, as the end of this test shows, so this refusal comes from
  // the earlier error and repeats its text.
  EXPECT_EQ(run(w, StaxWriter_X_comment, {"ok"}), "-15629 Characters only allowed in Element nodes");
  EXPECT_EQ(run(w, StaxWriter_X_endDocument), "-15629 Characters only allowed in Element nodes");
  // close succeeds despite the error and clears it, so the writer can take a new destination. What
  // was written before the failure stays in the file.
  ASSERT_EQ(run(w, StaxWriter_X_close), "");
  EXPECT_EQ(qbxtest::readFile(path("a.xml")), "<?xml version=\"1.0\"?><r></r>");
  // Text the writer cannot write as well-formed XML; a second root, refused
  // without a text and without failing the writer.
  ASSERT_EQ(run(w, StaxWriter_X_writeTo, {path("a.xml")}), "");
  ASSERT_EQ(run(w, StaxWriter_X_startDocument, {"", "", -1}), "");
  ASSERT_EQ(run(w, StaxWriter_X_startElement, {"r"}), "");
  // XML forbids two hyphens in a row inside a comment.
  EXPECT_EQ(run(w, StaxWriter_X_comment, {"a--b"}), "-15629 Invalid XML Comment content");
  ASSERT_EQ(run(w, StaxWriter_X_close), "");
  ASSERT_EQ(run(w, StaxWriter_X_writeTo, {path("a.xml")}), "");
  ASSERT_EQ(run(w, StaxWriter_X_startDocument, {"", "", -1}), "");
  ASSERT_EQ(run(w, StaxWriter_X_emptyElement, {"a"}), "");
  EXPECT_EQ(run(w, StaxWriter_X_emptyElement, {"b"}), "-15629 ");
  // Accepted, which shows that the refused second root did not fail the writer. The file below has
  // no trace of b.
  ASSERT_EQ(run(w, StaxWriter_X_comment, {"after"}), "");
  ASSERT_EQ(run(w, StaxWriter_X_close), "");
  EXPECT_EQ(qbxtest::readFile(path("a.xml")), "<?xml version=\"1.0\"?><a/><!--after-->");
}

TEST_F(StaxWriterClass, DestinationRefusals) {
  MyObject* w = writer();
  // A document that already has a root element.
  EXPECT_EQ(run(w, StaxWriter_X_writeToDocument, {document("<r/>")}), "-15629 Unable to start Stax Writer");
  // A started writer never starts the command of a second destination.
  ASSERT_EQ(run(w, StaxWriter_X_writeTo, {path("a.xml")}), "");
  // The command would leave a file named ran behind; its absence, checked after close, shows that
  // the command was not run.
  EXPECT_EQ(run(w, StaxWriter_X_writeToPipe, {"touch '" + path("ran") + "'"}), "-15629 Writer already started");
  Text t;
  EXPECT_EQ(run(w, StaxWriter_X_writeToText, {t.arg()}), "-15629 Writer already started");
  ASSERT_EQ(run(w, StaxWriter_X_close), "");
  EXPECT_NE(access(path("ran").c_str(), F_OK), 0);
  // A file that cannot be made (a file stands where its folder would be).
  EXPECT_EQ(run(w, StaxWriter_X_writeTo, {path("a.xml/b.xml")}), "-15629 Unable to start Stax Writer");
  // A command that fails: its exit status fails the close.
  ASSERT_EQ(run(w, StaxWriter_X_writeToPipe, {"cat > /dev/null; exit 3"}), "");
  ASSERT_EQ(run(w, StaxWriter_X_startDocument, {"", "", -1}), "");
  ASSERT_EQ(run(w, StaxWriter_X_emptyElement, {"a"}), "");
  EXPECT_EQ(run(w, StaxWriter_X_close), "-15629 Failed to close stream");
  // The writer takes a destination again afterwards.
  ASSERT_EQ(run(w, StaxWriter_X_writeToPipe, {"cat > /dev/null"}), "");
  ASSERT_EQ(run(w, StaxWriter_X_startDocument, {"", "", -1}), "");
  ASSERT_EQ(run(w, StaxWriter_X_emptyElement, {"a"}), "");
  EXPECT_EQ(run(w, StaxWriter_X_close), "");
}

// ---- Lifetime (also with leak detection on).

TEST_F(StaxWriterClassLifetime, ReleaseClosesTheObjectsStreams) {
  // The baseline that the count must return to once both writers below are gone.
  int before = liveObjects("StaxWriter");
  {
    // A command: released mid-document, the command sees the end of its input
    // (and is waited for); what the writer still held is not written.
    MyObject* w = qbxtest::callObject(StaxWriter_C_Create, {});
    ASSERT_EQ(run(w, StaxWriter_X_writeToPipe, {"cat > '" + path("p.xml") + "'"}), "");
    ASSERT_EQ(run(w, StaxWriter_X_startDocument, {"", "", -1}), "");
    ASSERT_EQ(run(w, StaxWriter_X_startElement, {"r"}), "");
    ASSERT_EQ(run(w, StaxWriter_X_characters, {"t"}), "");
    myobj_release(w);
    // The file exists this soon because the release waited for the command. Its content is left
    // unchecked, as the unfinished document may not have reached it.
    EXPECT_EQ(access(path("p.xml").c_str(), F_OK), 0);
  }
  {
    // Declared before the writer and destroyed at the end of the block, so the locator is still
    // valid when the release closes the stream on it.
    Text t;
    MyObject* w = qbxtest::callObject(StaxWriter_C_Create, {});
    ASSERT_EQ(run(w, StaxWriter_X_writeToText, {t.arg()}), "");
    ASSERT_EQ(run(w, StaxWriter_X_startDocument, {"", "", -1}), "");
    ASSERT_EQ(run(w, StaxWriter_X_emptyElement, {"r"}), "");
    myobj_release(w);
  }
  EXPECT_EQ(liveObjects("StaxWriter"), before);
}

TEST_F(StaxWriterClassLifetime, WriterHoldsItsDocumentUntilClose) {
  // Documents are counted rather than writers, so the writer kept until TearDown does not affect
  // the result.
  int documents = liveObjects("_DOMDocument");
  MyObject* w = writer();
  MyObject* d = qbxtest::callObject(_DOMDocument_C_Create, {});
  ASSERT_EQ(run(w, StaxWriter_X_writeToDocument, {d}), "");
  // From here on the writer's own reference keeps the document alive through the following events.
  myobj_release(d);  // the program lets go of the document mid-write
  ASSERT_EQ(run(w, StaxWriter_X_startDocument, {"", "", -1}), "");
  ASSERT_EQ(run(w, StaxWriter_X_startElement, {"r"}), "");
  ASSERT_EQ(run(w, StaxWriter_X_characters, {"t"}), "");
  ASSERT_EQ(run(w, StaxWriter_X_endDocument), "");
  ASSERT_EQ(run(w, StaxWriter_X_close), "");
  // close gave up the last reference, so the document is freed although the writer itself lives
  // on.
  EXPECT_EQ(liveObjects("_DOMDocument"), documents);
  // Released without close, with a document still held.
  MyObject* again = qbxtest::callObject(StaxWriter_C_Create, {});
  d = qbxtest::callObject(_DOMDocument_C_Create, {});
  ASSERT_EQ(run(again, StaxWriter_X_writeToDocument, {d}), "");
  ASSERT_EQ(run(again, StaxWriter_X_startDocument, {"", "", -1}), "");
  ASSERT_EQ(run(again, StaxWriter_X_startElement, {"r"}), "");
  // The test lets go first, so the release of the writer has to drop the last reference to the
  // document.
  myobj_release(d);
  myobj_release(again);
  EXPECT_EQ(liveObjects("_DOMDocument"), documents);
}

}  // namespace
