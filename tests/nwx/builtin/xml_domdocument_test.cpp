// The xml.DomDocument class and the class handles of the xml classes, called
// as the interpreter calls them (tests/support/handlercall.h): the value-stack
// pair and the document accounting (run once more with leak detection on, ctest
// entry XmlDomAccounting), the fatal errors, the method table row by row, loads
// and saves through files, aliases, pipes, strings and HTTP (401 repeated,
// tests/nwx/fixtures/xml_put_server.py), verdicts against xmllint, XPath
// argument rules and the features.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NWXLibClass.h"
#include "QbxXmlLib.h"
#include "TransportLib.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "http/AuthenticateManager.h"
#include "myBlob.h"
#include "myConfig.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "net/Configuration.h"
#include "../nwx_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::Handler;

extern "C" {
// Each handler takes the number of values the caller has pushed, the object included. So
// getErrorsCount on a document alone gets 1, and the same call with an extra value ends in the
// argc==1 check tested below.
#define M(name) int _DOMDocument_X_##name(int);
M(validate) M(validateOneElement) M(setFeature) M(getFeature) M(getXmlVersion) M(getXmlEncoding)
M(setXmlEncoding) M(isXmlStandalone) M(setXmlStandalone) M(declareNamespace) M(createDocumentFragment)
M(createDocumentType) M(createNode) M(createElement) M(createElementNS) M(createAttribute)
M(createAttributeNS) M(createTextNode) M(createComment) M(createCDATASection) M(createEntityReference)
M(createProcessingInstruction) M(getDocumentElement) M(importNode) M(clone) M(appendDocumentNode)
M(prependDocumentNode) M(insertBeforeDocumentNode) M(insertAfterDocumentNode) M(removeDocumentNode)
M(getFirstDocumentNode) M(getLastDocumentNode) M(normalize) M(load) M(loadFromString) M(loadFromPipe) M(save)
M(saveToString) M(saveToPipe) M(getErrorDescription) M(getErrorsCount) M(getDocumentNodesCount)
M(getDocumentNodeItem) M(getElementById) M(selectByXPath) M(getElementsByTagName) M(getElementsByTagNameNS)
#undef M
int _DOMDocument_C_Create(int);
// The class methods have no document in front of their arguments: the first value of
// CreateDocument is the root's name, where the methods above expect the object.
int _DOMDocument_C_CreateDocument(int);
int _DOMDocument_C_CreateDocumentNS(int);
}

namespace {

// Live objects are the pool's allocations less its frees, found by walking the linked list of
// pools. A name that matches no pool gives 0 as well, so the name must be spelled exactly as the
// pool's or a check for 0 says nothing.
int liveObjects(const char* pool) {
  for (AllocPool* p = my_allocPools(); p; p = p->next)
    if (std::strcmp(p->name, pool) == 0) return p->allocCount - p->freeCount;
  return 0;
}

void registerClasses() {
  // SetUp runs before every test, but the classes are registered once per process; the static flag
  // turns the later calls into no-ops.
  static bool done = false;
  if (done) return;
  done = true;
#define REGISTER(C) vm_registerClass(&C##__myClass);
  QBX_XML_CLASSES(REGISTER)
#undef REGISTER
}

// Whether a test loaded a profile of its own (useProfile), dropped at its end.
bool profileLoaded = false;

// Fixture of the whole file. SetUp brings up the value stack, the class handles, the XML library
// and the recorders, in that order, and TearDown takes down what a single test needs gone. Objects
// obtained through object() or doc() are released by the fixture; those from qbxtest::callObject
// belong to the test, which has to release them itself or pass them to keep().
class XmlDomBase : public ::testing::Test {
 public:
  std::string dir;
  std::vector<MyObject*> held;  // the test's references, dropped at the end
  qbxtest::ScopedEnv env;
  qbxtest::ScopedCwd cwd;

  void SetUp() override {
    // These are the two variables that tests here change with setenv: QBXPROFILE in useProfile,
    // the other in InitFlagsAndLookups.
    env.keep("QBXPROFILE");
    env.keep("QBXNWXUSEDOMSERIALIZER");
    myStack_init();
    registerClasses();
    // A failure here returns from SetUp and skips the test body. Google Test still runs TearDown
    // then, with held and dir both empty.
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    // The references go before qbxXmlLibTerminate, so that objects for which this is the last
    // reference are freed while the library is still initialized.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    qbxXmlLibTerminate();
    // Only useProfile sets the flag, so the cleanup is left out for tests that loaded no profile.
    // Resetting it keeps the next test of the same process from cleaning up again.
    if (profileLoaded) _myProfile_cleanup();
    profileLoaded = false;
    nwxtest::run("rm -rf '" + dir + "'");
  }
  // Takes over one reference, not the object: every handler call that returns an object hands out
  // a reference of its own, even for a node returned before, so keeping the same pointer twice is
  // balanced by two releases. Null passes through, which lets a call that is expected to fail be
  // wrapped without a check.
  MyObject* keep(MyObject* o) {
    if (o) held.push_back(o);
    return o;
  }
  MyObject* object(Handler h, const std::vector<Arg>& args) { return keep(qbxtest::callObject(h, args)); }
  // A document holding text (parsed with the document's own settings).
  MyObject* doc(const std::string& text = "") {
    // Without text nothing is parsed and the document has no top-level node, the starting point of
    // tests that load later or set features first.
    MyObject* d = object(_DOMDocument_C_Create, {});
    if (!text.empty()) {
      EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, text}).raised, "");
    }
    return d;
  }
  // Reduces the saved text to what the tests compare: the declaration is cut through its closing
  // mark, then line breaks at both ends go. A saved declaration, line break, <r/> and line break
  // become <r/>. Line breaks inside stay, which the pretty-print check relies on.
  static std::string saved(MyObject* d) {
    std::string s = qbxtest::call1(_DOMDocument_X_saveToString, {d});
    // The declaration line is the same for every document here.
    size_t end = s.find("?>");
    // The blank after xml in the prefix matters: a document that starts with a processing
    // instruction such as xml-stylesheet is not mistaken for one with a declaration.
    if (s.rfind("<?xml ", 0) == 0 && end != std::string::npos) s.erase(0, end + 2);
    while (!s.empty() && s[0] == '\n') s.erase(0, 1);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The cast is unchecked: the object must be a non-null node object, not a document or a list.
  // The node is borrowed and lasts as long as its object keeps it.
  static xmlNodePtr nodeOf(MyObject* o) { return reinterpret_cast<_DOMNode*>(o)->node; }
  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    qbxtest::writeFile(path, content);
    return path;
  }
};

// ---- Value stack and accounting (also run with leak detection on).

class XmlDomAccounting : public XmlDomBase {};

// Follows one document's count through the cell: 1 for the fixture's reference, 2 once pushed,
// still 2 after the pop and after pushing the same object again.
TEST_F(XmlDomAccounting, PushKeepsOrDropsTheCellsReference) {
  MyObject* d = doc();
  ASSERT_EQ(d->refCount, 1);
  qbx_push_DOMDocumentP(d);
  EXPECT_EQ(d->refCount, 2);
  void* popped = nullptr;
  // The pop hands out the bare pointer without adding a reference, so a caller who wants to keep
  // the object past the next push into this cell needs one of its own.
  qbx_pop_DOMDocumentP(&popped);
  EXPECT_EQ(popped, d);
  EXPECT_EQ(d->refCount, 2) << "the popped cell keeps its reference";
  EXPECT_EQ(qbx_push_DOMDocumentP(d), d) << "the same object into the same cell";
  EXPECT_EQ(d->refCount, 2);
  mystack_decr();

  // Null into the cell drops the cell's reference; as the last one it frees.
  MyObject* other = qbxtest::callObject(_DOMDocument_C_Create, {});
  EXPECT_EQ(liveObjects("_DOMDocument"), 2);
  qbx_push_DOMDocumentP(other);
  // Lowering the stack leaves the cell's content alone. The cell therefore still counts for the
  // object after the test gives up its own reference, and the next push into it does the freeing.
  mystack_decr();
  myobj_release(other);  // the cell's reference is the last
  // The push returns the object that was in the cell before. The drop has already freed it here,
  // so the pointer is good for comparing only.
  EXPECT_EQ(qbx_push_DOMDocumentP(nullptr), other);
  EXPECT_EQ(liveObjects("_DOMDocument"), 1);
  mystack_decr();
  mystack_release(1);
  qbx_push_DOMDocumentP(nullptr);
  // Starts as a non-null pointer so that the check below shows the pop really writes null and does
  // not just leave the variable as it was.
  void* none = d;
  qbx_pop_DOMDocumentP(&none);
  EXPECT_EQ(none, nullptr);
}

// The references are dropped by hand in a chosen order, hence callObject and not object(), whose
// references would be released a second time in TearDown. The document outlives its own object
// because the node and the list each count for it, and all three pools must be back at 0 at the
// end.
TEST_F(XmlDomAccounting, DocumentLivesAsLongAsANodeOrAList) {
  // The object goes, the root element's node keeps the document readable.
  MyObject* d = qbxtest::callObject(_DOMDocument_C_CreateDocument, {"root"});
  MyObject* root = qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d});
  // Although the pointer is the same, this call added a second reference. The release below takes
  // back that one and leaves root with the first.
  EXPECT_EQ(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d}), root) << "one object per node";
  myobj_release(root);
  MyObject* list = qbxtest::callObject(_DOMDocument_X_getElementsByTagName, {d, "*"});
  myobj_release(d);
  EXPECT_EQ(liveObjects("_DOMDocument"), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(nodeOf(root)->name), "root");
  // With d given up, the document's record is reached through the user data of the libxml2
  // document. Its vmHeld is 0 while the record itself is still alive for the node and the list.
  EXPECT_EQ(reinterpret_cast<_DOMDocument*>(qbxXmlDocGetUserData(nodeOf(root)->doc, 0))->vmHeld, 0);
  myobj_release(root);
  EXPECT_EQ(liveObjects("_DOMDocument"), 1) << "the list still counts";
  myobj_release(list);
  EXPECT_EQ(liveObjects("_DOMDocument"), 0);
  EXPECT_EQ(liveObjects("_DOMNode"), 0);
  EXPECT_EQ(liveObjects("_DOMNodeList"), 0);
}

TEST_F(XmlDomAccounting, RemovedNodeIsUnlinkedAndFreedByItsObject) {
  MyObject* d = doc("<r><a/></r>");
  MyObject* c = object(_DOMDocument_X_createComment, {d, "note"});
  EXPECT_EQ(callOutcome(_DOMDocument_X_appendDocumentNode, {d, c}).raised, "");
  EXPECT_EQ(saved(d), "<r><a/></r><!--note-->");
  EXPECT_EQ(callOutcome(_DOMDocument_X_removeDocumentNode, {d, c}).raised, "");
  EXPECT_EQ(saved(d), "<r><a/></r>");
  // Removal cuts the node out of the tree but leaves it with its object, so the parent is null and
  // the content is still readable. The memory goes when TearDown releases c, and a node left
  // behind would show only in the run with leak detection.
  EXPECT_EQ(nodeOf(c)->parent, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(nodeOf(c)->content), "note");
  // A new node never linked, and a linked one: both go with their objects.
  object(_DOMDocument_X_createElement, {d, "loose"});
  object(_DOMDocument_X_getDocumentElement, {d});
}

// A load puts a new tree into the same object. A node of the old tree that is still referenced
// moves that tree to a second record, so the count goes from 1 to 2 and back to 1 when the node is
// released. Without such a node there is no second record, as the failed load at the end shows.
TEST_F(XmlDomAccounting, LoadKeepsTheOldDocumentForItsNodes) {
  MyObject* d = qbxtest::callObject(_DOMDocument_C_Create, {});
  callOutcome(_DOMDocument_X_loadFromString, {d, "<old><x/></old>"});
  MyObject* old = qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d});
  EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, "<new/>"}).raised, "");
  EXPECT_EQ(liveObjects("_DOMDocument"), 2) << "the old document has a record of its own";
  EXPECT_STREQ(reinterpret_cast<const char*>(nodeOf(old)->name), "old");
  EXPECT_STREQ(reinterpret_cast<const char*>(nodeOf(old)->children->name), "x");
  EXPECT_EQ(saved(d), "<new/>");
  myobj_release(old);
  EXPECT_EQ(liveObjects("_DOMDocument"), 1);
  // A failed load replaces the document too (by an empty one).
  EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, "<broken>"}).raised, "-15632");
  EXPECT_EQ(qbxtest::call1(_DOMDocument_X_getDocumentNodesCount, {d}), "0");
  myobj_release(d);
  EXPECT_EQ(liveObjects("_DOMDocument"), 0);
}

// Lists that are unusual to build or free: one over a document without a root, one of namespace
// nodes, which libxml2 represents by xmlNs structures and not by xmlNode, and one that finds p:a
// through a prefix of the caller's choice. All are held until TearDown, so the count of 3 proves
// that each call returned a list.
TEST_F(XmlDomAccounting, NodeListOnDocumentWithoutRootAndXPathLists) {
  MyObject* d = doc();
  object(_DOMDocument_X_getElementsByTagName, {d, "a"});
  MyObject* loaded = doc("<r xmlns:p='urn:p'><p:a/><a/></r>");
  object(_DOMDocument_X_selectByXPath, {loaded, "//namespace::*", Arg::null()});
  object(_DOMDocument_X_selectByXPath, {loaded, "//q:a", "q", "urn:p"});
  EXPECT_EQ(liveObjects("_DOMNodeList"), 3);
}

// ---- Fatal errors.

using XmlDomDeathTest = XmlDomBase;

TEST_F(XmlDomDeathTest, WrongValuesAndArgumentCountsStopTheProgram) {
  // In this style the child process starts the test program afresh and runs this test up to its
  // death statement, so SetUp and the lines before the statement are executed again in each child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_DEATH matches its pattern against the child's error output, so the messages have to
  // arrive there.
  mylogSetRt(nullptr);  // messages on the error output, as without a runtime
  MyObject* d = doc();
  MyObject* node = object(_DOMDocument_X_createElement, {d, "e"});
  // A node is an object of the library but of the wrong class, so the object check must compare
  // classes and not just find an object.
  EXPECT_DEATH(qbxtest::call(_DOMDocument_X_getErrorsCount, {node}), "1260");
  MyLocator* text = nullptr;
  myloc_create(&text, 1);
  myloc_locateInMemory(&text, 0);
  // A TEXT value is pushed by a function of its own, which runs at the moment the arguments are
  // pushed. The lambda copies the locator pointer, so the locator has to exist until the last call
  // that uses textValue.
  Arg textValue(std::function<void()>([text] { qbx_pushMyTextP(text); }));
  EXPECT_DEATH(qbxtest::call(_DOMDocument_X_getErrorsCount, {textValue}), "1260");
  // The fatal error happened in a child process; here in the parent the locator is untouched and
  // still has to be released.
  myloc_unref(&text);
  EXPECT_DEATH(qbxtest::call(_DOMDocument_X_getErrorsCount, {3}), "1260");
  EXPECT_DEATH(qbxtest::call(_DOMDocument_X_getErrorsCount, {d, 1}),
               "INTERNAL ERROR.*XMLLibrary\\([0-9]+\\).*argc==1");
  // The check covers the object and the expression only. With both present but no namespace
  // argument the method raises -15639 instead of stopping, as XPathArguments tests.
  EXPECT_DEATH(qbxtest::call(_DOMDocument_X_selectByXPath, {d}), "argc>=2");
}

// A null object is an exception the program can catch, unlike the wrong types above. A method with
// a result still pushes one, null, to keep the stack even; normalize has none and pushes nothing.
TEST_F(XmlDomBase, NullObjectRaises8083AndPushesNull) {
  qbxtest::Outcome o = callOutcome(_DOMDocument_X_saveToString, {Arg::null()});
  EXPECT_EQ(o.result, "NULL");
  EXPECT_EQ(o.raised, "-8083");
  o = callOutcome(_DOMDocument_X_normalize, {Arg::null()});
  EXPECT_EQ(o.result, "");
  EXPECT_EQ(o.raised, "-8083");
}

// ---- The methods, one row per case.

struct Row {
  const char* what;
  Handler h;
  // Arguments after the object; given the fixture's document.
  std::function<std::vector<Arg>(XmlDomBase*, MyObject*)> args;
  // The pushed value as text: a number in decimal, NULL for null, the word object for any object,
  // and empty for a method that pushes nothing.
  const char* result;
  // The status of the exception as text, empty when none is expected.
  const char* raised;
  const char* after;  // the document saved afterwards, null: not looked at
};

// One top-level node holding an attribute, a text, a prefixed element and a comment. The count of
// one matters: getDocumentNodeItem accepts 1 and refuses 0 and 2.
const char* kFixture = "<r xmlns:p='urn:p'><a id='i1'>t</a><p:b/><!--c--></r>";

using XmlDomMethods = XmlDomBase;

// Each row gets a freshly loaded document, so rows can change or empty it without touching one
// another and their order has no meaning. The lambdas at the top build the arguments for a row
// only when it runs, since nodes have to be created from that row's document.
TEST_F(XmlDomMethods, Table) {
  auto none = [](XmlDomBase*, MyObject*) { return std::vector<Arg>{}; };
  // Despite the name it also carries numbers and nulls. The list is copied into the lambda,
  // because the temporary it came from is gone by the time the row runs.
  auto texts = [](std::vector<Arg> a) { return [a](XmlDomBase*, MyObject*) { return a; }; };
  // A new node of the document made by a handler.
  auto made = [](Handler h, std::vector<Arg> a) {
    // The handler and its arguments are captured by value for the same reason. When the row runs,
    // the handler is called on the row's document and the new, still unlinked node becomes the
    // row's only argument.
    return [h, a](XmlDomBase* t, MyObject* d) {
      std::vector<Arg> all{d};
      // Handlers take their object first, so createComment with z is called with the document and
      // then z.
      all.insert(all.end(), a.begin(), a.end());
      return std::vector<Arg>{t->keep(qbxtest::callObject(h, all))};
    };
  };
  // A node that is already linked at top level: removing it empties the document, and appending it
  // again is refused with -15626.
  auto root = [](XmlDomBase* t, MyObject* d) {
    return std::vector<Arg>{t->keep(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d}))};
  };
  // A node owned by a second document. Most methods refuse it with -15624; for importNode it is
  // the other way round, as a node of the same document is the one refused.
  auto foreign = [](XmlDomBase* t, MyObject*) {
    MyObject* other = t->keep(qbxtest::callObject(_DOMDocument_C_CreateDocument, {"o"}));
    return std::vector<Arg>{t->keep(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {other}))};
  };
  // How the fixture is saved when nothing changed: the same content with double quotes. Rows for
  // refused calls compare with it to show that the failure left the document alone.
  const char* same = "<r xmlns:p=\"urn:p\"><a id=\"i1\">t</a><p:b/><!--c--></r>";
  // saveToString is compared here as it returns, without the trimming done by saved(), so the
  // declaration belongs to the expected text. It needs a named string because its row keeps only
  // the pointer from c_str(), used later in the loop.
  std::string withDeclaration = std::string("<?xml version=\"1.0\"?>") + same;
  Row rows[] = {
      {"validate without schema", _DOMDocument_X_validate, none, "-1", "-15619", nullptr},
      {"validateOneElement null", _DOMDocument_X_validateOneElement, texts({Arg::null()}), "-1", "-15605", nullptr},
      {"validateOneElement foreign", _DOMDocument_X_validateOneElement, foreign, "-1", "-15624", nullptr},
      {"setFeature pretty", _DOMDocument_X_setFeature, texts({"format-pretty-print", "TRUE"}), "", "", nullptr},
      {"setFeature unknown", _DOMDocument_X_setFeature, texts({"Comments", "true"}), "", "-15622", nullptr},
      {"setFeature null name", _DOMDocument_X_setFeature, texts({"", "true"}), "", "-15621", nullptr},
      {"getFeature never set", _DOMDocument_X_getFeature, texts({"comments"}), "NULL", "", nullptr},
      {"getFeature unknown", _DOMDocument_X_getFeature, texts({"bogus"}), "NULL", "-15622", nullptr},
      {"getXmlVersion", _DOMDocument_X_getXmlVersion, none, "1.0", "", nullptr},
      {"getXmlEncoding", _DOMDocument_X_getXmlEncoding, none, "NULL", "", nullptr},
      {"setXmlEncoding", _DOMDocument_X_setXmlEncoding, texts({"ISO-8859-1"}), "", "", nullptr},
      {"setXmlEncoding unknown", _DOMDocument_X_setXmlEncoding, texts({"no-such-set"}), "", "-15634", nullptr},
      {"isXmlStandalone without declaration", _DOMDocument_X_isXmlStandalone, none, "-1", "", nullptr},
      {"setXmlStandalone", _DOMDocument_X_setXmlStandalone, texts({1}), "", "", nullptr},
      {"declareNamespace", _DOMDocument_X_declareNamespace,
       [](XmlDomBase* t, MyObject* d) {
         // The element comes first, then prefix and URI. Of the rows built this way, urn:q is
         // declared and shows up in the saved root.
         auto r = t->keep(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d}));
         return std::vector<Arg>{r, "q", "urn:q"};
       },
       "", "", "<r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><a id=\"i1\">t</a><p:b/><!--c--></r>"},
      {"declareNamespace relative", _DOMDocument_X_declareNamespace,
       [](XmlDomBase* t, MyObject* d) {
         // rel/x is not an absolute URI, so it raises -15617 and the saved root has no xmlns:q.
         auto r = t->keep(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d}));
         return std::vector<Arg>{r, "q", "rel/x"};
       },
       "", "-15617", same},
      {"declareNamespace prefix without URI", _DOMDocument_X_declareNamespace,
       [](XmlDomBase* t, MyObject* d) {
         auto r = t->keep(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d}));
         return std::vector<Arg>{r, "q", ""};
       },
       "", "-15602", nullptr},
      {"createDocumentFragment", _DOMDocument_X_createDocumentFragment, none, "object", "", same},
      {"createDocumentType public without system", _DOMDocument_X_createDocumentType,
       texts({"r", "-//P//EN", "", ""}), "NULL", "-15635", nullptr},
      {"createDocumentType", _DOMDocument_X_createDocumentType, texts({"r", "", "r.dtd", ""}), "object", "",
       nullptr},
      {"createNode", _DOMDocument_X_createNode, texts({"<x><!--k--><![CDATA[<]]></x>"}), "object", "", same},
      {"createNode not well-formed", _DOMDocument_X_createNode, texts({"<x>"}), "NULL", "-15600", nullptr},
      {"createElement", _DOMDocument_X_createElement, texts({"e"}), "object", "", nullptr},
      {"createElement bad name", _DOMDocument_X_createElement, texts({"1e"}), "NULL", "-15614", nullptr},
      {"createElement null", _DOMDocument_X_createElement, texts({""}), "NULL", "-15601", nullptr},
      {"createElementNS", _DOMDocument_X_createElementNS, texts({"p", "e", "urn:p"}), "object", "", nullptr},
      {"createElementNS no URI", _DOMDocument_X_createElementNS, texts({"p", "e", ""}), "NULL", "-15602", nullptr},
      {"createElementNS bad prefix", _DOMDocument_X_createElementNS, texts({"1p", "e", "urn:p"}), "NULL",
       "-15616", nullptr},
      {"createAttribute", _DOMDocument_X_createAttribute, texts({"at"}), "object", "", nullptr},
      {"createAttribute xml", _DOMDocument_X_createAttribute, texts({"xml"}), "NULL", "-15600", nullptr},
      {"createAttributeNS no prefix", _DOMDocument_X_createAttributeNS, texts({"", "at", "urn:p"}), "NULL",
       "-15603", nullptr},
      {"createAttributeNS", _DOMDocument_X_createAttributeNS, texts({"p", "at", "urn:p"}), "object", "", nullptr},
      {"createTextNode", _DOMDocument_X_createTextNode, texts({"x"}), "object", "", nullptr},
      {"createComment empty", _DOMDocument_X_createComment, texts({""}), "object", "", nullptr},
      {"createCDATASection", _DOMDocument_X_createCDATASection, texts({"x"}), "object", "", nullptr},
      {"createEntityReference", _DOMDocument_X_createEntityReference, texts({"amp"}), "object", "", nullptr},
      {"createEntityReference null", _DOMDocument_X_createEntityReference, texts({""}), "NULL", "-15608",
       nullptr},
      {"createEntityReference bad", _DOMDocument_X_createEntityReference, texts({"a b"}), "NULL", "-15615",
       nullptr},
      {"createProcessingInstruction", _DOMDocument_X_createProcessingInstruction, texts({"pi", ""}), "object", "",
       nullptr},
      {"createProcessingInstruction XML", _DOMDocument_X_createProcessingInstruction, texts({"XmL", "d"}), "NULL",
       "-15614", nullptr},
      {"createProcessingInstruction null", _DOMDocument_X_createProcessingInstruction, texts({"", "d"}), "NULL",
       "-15607", nullptr},
      {"getDocumentElement", _DOMDocument_X_getDocumentElement, none, "object", "", nullptr},
      {"importNode same document", _DOMDocument_X_importNode,
       [&root](XmlDomBase* t, MyObject* d) {
         // The helper lambdas are captured by reference, which works because they are declared
         // before the rows and live until the function ends. The root belongs to the document it
         // would be imported into, hence -15624.
         auto a = root(t, d);
         a.push_back(1);
         return a;
       },
       "NULL", "-15624", nullptr},
      {"importNode", _DOMDocument_X_importNode,
       [&foreign](XmlDomBase* t, MyObject* d) {
         // The accepted counterpart: a node of another document. The result is a new object and
         // the target document is saved unchanged, so importing does not link the node anywhere.
         auto a = foreign(t, d);
         a.push_back(1);
         return a;
       },
       "object", "", same},
      {"importNode null", _DOMDocument_X_importNode, texts({Arg::null(), 0}), "NULL", "-15605", nullptr},
      {"clone", _DOMDocument_X_clone, none, "object", "", same},
      {"appendDocumentNode", _DOMDocument_X_appendDocumentNode, made(_DOMDocument_X_createComment, {"z"}), "", "",
       "<r xmlns:p=\"urn:p\"><a id=\"i1\">t</a><p:b/><!--c--></r><!--z-->"},
      {"appendDocumentNode second root", _DOMDocument_X_appendDocumentNode,
       made(_DOMDocument_X_createElement, {"z"}), "", "-15600", same},
      {"appendDocumentNode linked", _DOMDocument_X_appendDocumentNode, root, "", "-15626", same},
      {"appendDocumentNode foreign", _DOMDocument_X_appendDocumentNode, foreign, "", "-15624", same},
      {"prependDocumentNode", _DOMDocument_X_prependDocumentNode,
       made(_DOMDocument_X_createProcessingInstruction, {"pi", "d"}), "", "",
       "<?pi d?><r xmlns:p=\"urn:p\"><a id=\"i1\">t</a><p:b/><!--c--></r>"},
      {"insertBeforeDocumentNode", _DOMDocument_X_insertBeforeDocumentNode,
       [&made, &root](XmlDomBase* t, MyObject* d) {
         // made(...) returns a builder, and the second pair of parentheses runs it at once. The
         // argument order is the new node, then the reference node, here the root, so the comment
         // lands in front of the root.
         auto a = made(_DOMDocument_X_createComment, {"y"})(t, d);
         auto r = root(t, d);
         a.insert(a.end(), r.begin(), r.end());
         return a;
       },
       "", "", "<!--y--><r xmlns:p=\"urn:p\"><a id=\"i1\">t</a><p:b/><!--c--></r>"},
      {"insertAfterDocumentNode", _DOMDocument_X_insertAfterDocumentNode,
       [&made, &root](XmlDomBase* t, MyObject* d) {
         // The same two arguments as for insertBefore; only the handler decides that the comment
         // follows the root.
         auto a = made(_DOMDocument_X_createComment, {"y"})(t, d);
         auto r = root(t, d);
         a.insert(a.end(), r.begin(), r.end());
         return a;
       },
       "", "", "<r xmlns:p=\"urn:p\"><a id=\"i1\">t</a><p:b/><!--c--></r><!--y-->"},
      {"insertAfterDocumentNode null ref", _DOMDocument_X_insertAfterDocumentNode,
       [&made](XmlDomBase* t, MyObject* d) {
         // A null reference node is refused with -15605 and is not taken as a request to append at
         // the end.
         auto a = made(_DOMDocument_X_createComment, {"y"})(t, d);
         a.push_back(Arg::null());
         return a;
       },
       "", "-15605", same},
      {"removeDocumentNode", _DOMDocument_X_removeDocumentNode, root, "", "", ""},
      {"removeDocumentNode not top-level", _DOMDocument_X_removeDocumentNode,
       made(_DOMDocument_X_createElement, {"z"}), "", "-15600", same},
      {"getFirstDocumentNode", _DOMDocument_X_getFirstDocumentNode, none, "object", "", nullptr},
      {"getLastDocumentNode", _DOMDocument_X_getLastDocumentNode, none, "object", "", nullptr},
      {"normalize", _DOMDocument_X_normalize, none, "", "", same},
      {"load empty", _DOMDocument_X_load, texts({""}), "", "-15610", same},
      {"load unknown alias", _DOMDocument_X_load, texts({"alias://nothing"}), "", "-15610", same},
      {"load bad URL", _DOMDocument_X_load, texts({"ht tp://x y"}), "", "-15644", same},
      {"load missing file", _DOMDocument_X_load, texts({"/nonexistent/x.xml"}), "", "-15632", ""},
      {"loadFromString empty", _DOMDocument_X_loadFromString, texts({""}), "", "-15604", same},
      {"loadFromString", _DOMDocument_X_loadFromString, texts({"<n/>"}), "", "", "<n/>"},
      {"loadFromPipe null", _DOMDocument_X_loadFromPipe, texts({""}), "", "-15601", same},
      {"save empty", _DOMDocument_X_save, texts({""}), "", "-15610", nullptr},
      {"saveToString", _DOMDocument_X_saveToString, none, withDeclaration.c_str(), "", nullptr},
      {"saveToPipe null", _DOMDocument_X_saveToPipe, texts({""}), "", "-15601", nullptr},
      {"getErrorDescription none", _DOMDocument_X_getErrorDescription, texts({1}), "NULL", "-15628", nullptr},
      {"getErrorsCount", _DOMDocument_X_getErrorsCount, none, "0", "", nullptr},
      {"getDocumentNodesCount", _DOMDocument_X_getDocumentNodesCount, none, "1", "", nullptr},
      {"getDocumentNodeItem 0", _DOMDocument_X_getDocumentNodeItem, texts({0}), "NULL", "-15628", nullptr},
      {"getDocumentNodeItem 2", _DOMDocument_X_getDocumentNodeItem, texts({2}), "NULL", "-15628", nullptr},
      {"getDocumentNodeItem 1", _DOMDocument_X_getDocumentNodeItem, texts({1}), "object", "", nullptr},
      {"getElementById unknown", _DOMDocument_X_getElementById, texts({"zz"}), "NULL", "", nullptr},
      {"getElementById null", _DOMDocument_X_getElementById, texts({""}), "NULL", "-15601", nullptr},
      {"getElementsByTagName", _DOMDocument_X_getElementsByTagName, texts({"*"}), "object", "", nullptr},
      {"getElementsByTagName bad", _DOMDocument_X_getElementsByTagName, texts({"a:b"}), "NULL", "-15614",
       nullptr},
      {"getElementsByTagNameNS no URI", _DOMDocument_X_getElementsByTagNameNS, texts({"b", ""}), "NULL", "-15602",
       nullptr},
      {"getElementsByTagNameNS", _DOMDocument_X_getElementsByTagNameNS, texts({"*", "*"}), "object", "", nullptr},
  };
  for (const Row& r : rows) {
    MyObject* d = doc(kFixture);
    std::vector<Arg> args{d};
    // The arguments are built after the load, since many rows create nodes in d or fetch its root.
    // d itself already stands first in the list.
    for (Arg& a : r.args(this, d)) args.push_back(a);
    qbxtest::Outcome o = callOutcome(r.h, args);
    EXPECT_EQ(o.result, r.result) << r.what;
    EXPECT_EQ(o.raised, r.raised) << r.what;
    // The status is pinned only for calls that raise nothing; rows with an exception leave it
    // open.
    if (!*r.raised) {
      EXPECT_EQ(o.status, 0) << r.what;
    }
    // An empty string is a real expectation, unlike null: after a load from a missing file, or
    // after the root is removed, nothing but the declaration may be left.
    if (r.after) {
      EXPECT_EQ(saved(d), r.after) << r.what;
    }
  }
}

TEST_F(XmlDomMethods, ClassMethods) {
  struct {
    Handler h;
    std::vector<Arg> args;
    const char* raised;
    // Null means that no object may come back. An empty string means an object whose document has
    // no content, as for Create.
    const char* after;
  } rows[] = {
      {_DOMDocument_C_Create, {}, "", ""},
      {_DOMDocument_C_CreateDocument, {"r"}, "", "<r/>"},
      {_DOMDocument_C_CreateDocument, {""}, "-15601", nullptr},
      {_DOMDocument_C_CreateDocument, {"a:b"}, "-15614", nullptr},
      {_DOMDocument_C_CreateDocumentNS, {"p", "r", "urn:x"}, "", "<p:r xmlns:p=\"urn:x\"/>"},
      {_DOMDocument_C_CreateDocumentNS, {"", "r", "urn:x"}, "", "<r xmlns=\"urn:x\"/>"},
      {_DOMDocument_C_CreateDocumentNS, {"p", "r", ""}, "-15602", nullptr},
      {_DOMDocument_C_CreateDocumentNS, {"p", "r", "x"}, "-15617", nullptr},
      {_DOMDocument_C_CreateDocumentNS, {"p:", "r", "urn:x"}, "-15616", nullptr},
  };
  for (auto& r : rows) {
    // The recorder gathers exceptions across calls, so the ones of the previous row have to go
    // first.
    qbxtest::raisedExceptions().clear();
    MyObject* d = object(r.h, r.args);
    std::string raised;
    // Joining all statuses makes a second exception visible: -15601 raised twice would read
    // -15601-15601 and fail the comparison.
    for (auto& e : qbxtest::raisedExceptions()) raised += std::to_string(e.status);
    EXPECT_EQ(raised, r.raised);
    EXPECT_EQ(d != nullptr, r.after != nullptr);
    if (d && r.after) {
      EXPECT_EQ(saved(d), r.after);
    }
  }
}

// The mismatched end tag stands on the second line of the file. The parser may report follow-up
// errors, so the test asks for at least one and checks the first.
TEST_F(XmlDomMethods, ParseErrorsAreCollectedWithTheirPosition) {
  MyObject* d = doc();
  std::string path = file("bad.xml", "<r>\n<a></b>\n</r>\n");
  qbxtest::Outcome o = callOutcome(_DOMDocument_X_load, {d, path});
  EXPECT_EQ(o.raised, "-15632");
  int n = std::stoi(qbxtest::call1(_DOMDocument_X_getErrorsCount, {d}));
  ASSERT_GE(n, 1);
  std::string first = qbxtest::call1(_DOMDocument_X_getErrorDescription, {d, 1});
  // The detail of the error names the first of them.
  EXPECT_EQ(o.detail, "Unable to load document: " + first);
  // File and line are fixed by the input; the column is left open, and a colon with the parser's
  // message has to follow.
  EXPECT_EQ(first.rfind("FILE '" + path + "', LINE 2, COL ", 0), 0u) << first;
  EXPECT_NE(first.find(": "), std::string::npos);
  // libxml2 ends its messages with a line break, which must be gone from the description.
  EXPECT_EQ(first.find('\n'), std::string::npos);
  // Descriptions are numbered from 1 to n, so n + 1 is the first number past the end and gives
  // null.
  EXPECT_EQ(qbxtest::call1(_DOMDocument_X_getErrorDescription, {d, n + 1}), "NULL");
}


// ---- Loads and saves.

// Profile entries of the process for the rest of the test.
void useProfile(const std::string& dir, const std::string& text) {
  static bool started = false;
  // qbxlib_init is called once per process, at the first profile, however many tests load one.
  if (!started) {
    qbxlib_init(1);
    started = true;
  }
  std::string path = dir + "/profile";
  qbxtest::writeFile(path, text);
  // Entries of an earlier profile are dropped first, so that only the text given here is in force.
  // The variable has to be set before config_loadQbxprofile, and the flag tells TearDown to clean
  // up after this test too.
  _myProfile_cleanup();
  setenv("QBXPROFILE", path.c_str(), 1);
  config_loadQbxprofile("prog");
  profileLoaded = true;
}

using XmlDomIO = XmlDomBase;

TEST_F(XmlDomIO, FilesAliasesPipesAndStrings) {
  useProfile(dir, "ws.out.url = \"" + dir + "/alias.xml\"\n");
  MyObject* d = doc("<r><a x='1'>t</a><!--c--><![CDATA[<>]]></r>");
  const std::string expected = "<r><a x=\"1\">t</a><!--c--><![CDATA[<>]]></r>";
  struct {
    const char* saveTo;
    const char* loadFrom;
    Handler save;
    Handler load;
  } rows[] = {
      {"plain.xml", "plain.xml", _DOMDocument_X_save, _DOMDocument_X_load},
      {"alias://out", "alias.xml", _DOMDocument_X_save, _DOMDocument_X_load},
      {"cat > piped.xml", "cat piped.xml", _DOMDocument_X_saveToPipe, _DOMDocument_X_loadFromPipe},
  };
  // The shell commands of the pipe row use relative names, so cat > piped.xml has to run inside
  // the scratch directory.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  for (auto& r : rows) {
    std::string to = r.saveTo, from = r.loadFrom;
    // Plain file names are made absolute; an alias must be passed as it stands, since it is
    // recognized by its beginning.
    if (r.save == _DOMDocument_X_save && to.rfind("alias://", 0) != 0) to = dir + "/" + to;
    if (r.load == _DOMDocument_X_load) from = dir + "/" + from;
    EXPECT_EQ(callOutcome(r.save, {d, to}).raised, "") << to;
    MyObject* back = doc();
    qbxtest::Outcome o = callOutcome(r.load, {back, from});
    EXPECT_EQ(o.raised, "") << from;
    EXPECT_EQ(o.status, 0) << from;
    EXPECT_EQ(saved(back), expected) << from;
    // The canonical form xmllint reads from the same file.
    if (r.load == _DOMDocument_X_load) {
      // Canonical XML drops the declaration and writes CDATA as plain text, so the two outputs can
      // be compared byte for byte. The pipe row is left out because its source is a command and
      // not a file name.
      EXPECT_EQ(nwxtest::run("xmllint --c14n '" + from + "'"), nwxtest::run("xmllint --c14n -", expected)) << from;
    }
  }
  EXPECT_EQ(callOutcome(_DOMDocument_X_load, {d, "alias://nothing"}).raised, "-15610");
}

TEST_F(XmlDomIO, FailingCommandsAreFailedLoadsAndSaves) {
  MyObject* d = doc("<keep/>");
  // The command writes a well-formed document and then ends with status 3. The load fails all the
  // same, so the exit status counts and not just the output, and the document is left empty.
  qbxtest::Outcome o = callOutcome(_DOMDocument_X_loadFromPipe, {d, "printf '<a/>'; exit 3"});
  EXPECT_EQ(o.raised, "-15632");
  EXPECT_EQ(o.detail, "Unable to load document");
  EXPECT_EQ(qbxtest::call1(_DOMDocument_X_getDocumentNodesCount, {d}), "0");
  // The failed load emptied the document, so it is filled again to have something to save.
  callOutcome(_DOMDocument_X_loadFromString, {d, "<keep/>"});
  o = callOutcome(_DOMDocument_X_saveToPipe, {d, "cat > /dev/null; exit 4"});
  EXPECT_EQ(o.raised, "-15633");
  EXPECT_EQ(o.detail, "Unable to save document");
  // The same command without the exit succeeds, which shows that the status 4 alone made the save
  // above fail.
  EXPECT_EQ(callOutcome(_DOMDocument_X_saveToPipe, {d, "cat > /dev/null"}).raised, "");
}

TEST_F(XmlDomIO, Base64Strings) {
  MyObject* d = doc("<r>\xC3\xA9t\xC3\xA9</r>");
  EXPECT_EQ(callOutcome(_DOMDocument_X_setFeature, {d, "load-save-base64-string", "1"}).raised, "");
  std::string encoded = qbxtest::call1(_DOMDocument_X_saveToString, {d});
  // An independent tool decodes the result: the markup must appear in plain form after exactly one
  // decoding.
  EXPECT_NE(nwxtest::run("base64 -d", encoded).find("<r>"), std::string::npos) << encoded;
  MyObject* back = doc();
  callOutcome(_DOMDocument_X_setFeature, {back, "load-save-base64-string", "true"});
  EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {back, encoded}).raised, "");
  // The decoded bytes are compared and not the encoded texts, so the place of line breaks in the
  // Base64 does not matter.
  EXPECT_EQ(nwxtest::run("base64 -d", qbxtest::call1(_DOMDocument_X_saveToString, {back})),
            nwxtest::run("base64 -d", encoded));
  // Text that cannot be decoded is a failed load like any other, with -15632 and an emptied
  // document, but its detail names the encoding and not a parser error.
  qbxtest::Outcome o = callOutcome(_DOMDocument_X_loadFromString, {back, "!!not base64"});
  EXPECT_EQ(o.raised, "-15632");
  EXPECT_EQ(o.detail, "Invalid Base64 string");
  EXPECT_EQ(qbxtest::call1(_DOMDocument_X_getDocumentNodesCount, {back}), "0");
}

TEST_F(XmlDomIO, EntitySubstitutionPullsNoFileIn) {
  std::string secret = file("secret.txt", "SECRET");
  MyObject* d = doc();
  EXPECT_EQ(callOutcome(_DOMDocument_X_setFeature, {d, "expand-entity-references", "true"}).raised, "");
  // One external entity that points at the file and one internal entity, both used in the root, so
  // a single document shows which kind is replaced.
  std::string text = "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + "\"><!ENTITY i \"inner\">]><r>&e;&i;</r>";
  callOutcome(_DOMDocument_X_loadFromString, {d, text});
  std::string out = qbxtest::call1(_DOMDocument_X_saveToString, {d});
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
  std::string path = file("doc.xml", text);
  callOutcome(_DOMDocument_X_load, {d, path});
  out = qbxtest::call1(_DOMDocument_X_saveToString, {d});
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
  // Without this check the missing file text would prove little, as it would also be missing if no
  // entity were replaced at all.
  EXPECT_NE(out.find("inner"), std::string::npos) << "internal entities are substituted: " << out;
}

// Documents whose empty elements take their attributes from the DTD load
// from a string and from a file with the defaults applied: an XHTML-like
// table of 17,000 cells (85 KB) and a DITA-like topic of 60,000 paragraphs
// (240 KB). A long default on 50,000 elements is still refused, and the
// next document loads.
TEST_F(XmlDomIO, DocumentTypeDefaultsOfLargeDocumentsApply) {
  struct Case {
    std::string text;
    const char *attribute, *value;
  } cases[] = {
      {"<!DOCTYPE table [<!ATTLIST td rowspan CDATA '1' colspan CDATA '1'>]><table>", "colspan", "1"},
      {"<!DOCTYPE topic [<!ATTLIST p class CDATA '- topic/p '>]><topic>", "class", "- topic/p "},
  };
  for (int i = 0; i < 17000; i++) cases[0].text += "<td/>";
  cases[0].text += "</table>";
  for (int i = 0; i < 60000; i++) cases[1].text += "<p/>";
  cases[1].text += "</topic>";
  for (const Case& c : cases) {
    std::string path = file("defaults.xml", c.text);
    // Both ways of loading are tried with the same text, since each hands the parser its input in
    // a different manner.
    for (bool fromFile : {false, true}) {
      MyObject* d = doc();
      qbxtest::Outcome o = fromFile ? callOutcome(_DOMDocument_X_load, {d, path})
                                    : callOutcome(_DOMDocument_X_loadFromString, {d, c.text});
      EXPECT_EQ(o.raised, "") << c.attribute << " " << o.detail;
      MyObject* root = object(_DOMDocument_X_getDocumentElement, {d});
      ASSERT_NE(root, nullptr) << c.attribute;
      // The last child is the 17,000th cell or the 60,000th paragraph, so the parser has to have
      // gone through the whole document. xmlGetProp returns a copy, which is freed below.
      xmlChar* v = xmlGetProp(nodeOf(root)->last, BAD_CAST c.attribute);
      EXPECT_STREQ(reinterpret_cast<const char*>(v), c.value);
      xmlFree(v);
    }
  }
  // Each of the 50,000 elements would receive a value of 10,000 characters: about 500 MB from an
  // input of roughly 210 KB, over 2,000 times its size. The parser's limit on such growth makes
  // the load fail.
  std::string amplifying = "<!DOCTYPE r [<!ATTLIST e a CDATA '" + std::string(10000, 'x') + "'>]><r>";
  for (int i = 0; i < 50000; i++) amplifying += "<e/>";
  MyObject* d = doc();
  EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, amplifying + "</r>"}).raised, "-15632");
  // The refusal must not stick to the object: the same document takes a small text right after it.
  EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, "<r a='1'/>"}).raised, "");
  EXPECT_EQ(saved(d), "<r a=\"1\"/>");
}

// ---- Validation against xmllint's verdicts.

TEST_F(XmlDomIO, VerdictsEqualXmllint) {
  std::string xsd = file("s.xsd",
                         "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element name='r'><xs:complexType>"
                         "<xs:sequence><xs:element name='n' type='xs:positiveInteger' maxOccurs='2'/></xs:sequence>"
                         "</xs:complexType></xs:element></xs:schema>");
  const char* dtd = "<!DOCTYPE r [<!ELEMENT r (n+)><!ELEMENT n (#PCDATA)><!ATTLIST n k CDATA #REQUIRED>]>";
  struct {
    bool dtd;
    std::string text;
  } rows[] = {
      {false, "<r><n>1</n></r>"}, {false, "<r><n>0</n></r>"}, {false, "<r><n>1</n><n>2</n><n>3</n></r>"},
      {false, "<r/>"},            {true, std::string(dtd) + "<r><n k='1'>x</n></r>"},
      {true, std::string(dtd) + "<r><n>x</n></r>"}, {true, std::string(dtd) + "<r><m/></r>"},
  };
  int i = 0;
  for (auto& r : rows) {
    std::string path = file("i" + std::to_string(i++) + ".xml", r.text);
    MyObject* d = doc();
    // Validation by DTD is chosen through the validation type. The other rows name the schema file
    // for documents without a namespace before they load.
    if (r.dtd)
      callOutcome(_DOMDocument_X_setFeature, {d, "validation-type", "dtd"});
    else
      EXPECT_EQ(callOutcome(_DOMDocument_X_setFeature, {d, "external-noNamespaceSchemaLocation", xsd}).raised, "");
    callOutcome(_DOMDocument_X_load, {d, path});
    qbxtest::Outcome o = callOutcome(_DOMDocument_X_validate, {d});
    // The word valid is printed only when xmllint exits with 0. Its messages go to /dev/null and
    // --noout suppresses the document, so the output is either that word or nothing.
    std::string cmd = "xmllint --noout " + (r.dtd ? std::string("--valid ") : "--schema '" + xsd + "' ") + "'" +
                      path + "' 2>/dev/null && echo valid";
    bool xmllintValid = nwxtest::run(cmd) == "valid\n";
    // validate returns the number of errors found, so 0 is the valid verdict, and the next check
    // ties the number to getErrorsCount.
    EXPECT_EQ(o.result == "0", xmllintValid) << r.text << " -> " << o.result;
    EXPECT_EQ(o.result, qbxtest::call1(_DOMDocument_X_getErrorsCount, {d})) << r.text;
  }
}

TEST_F(XmlDomIO, FeatureValuesAndRefusals) {
  MyObject* d = doc();
  auto set = [&](const char* name, const char* value) {
    return callOutcome(_DOMDocument_X_setFeature, {d, name, value}).raised;
  };
  auto get = [&](const char* name) { return qbxtest::call1(_DOMDocument_X_getFeature, {d, name}); };
  // The value comes back as it was given, in capitals, although the type is accepted in lower case
  // as well. Feature names are strict: Format-pretty-print with a capital F is unknown.
  EXPECT_EQ(set("validation-type", "DTD"), "");
  EXPECT_EQ(set("validation-type", "relaxng"), "-15623");
  EXPECT_EQ(get("validation-type"), "DTD") << "the refused value is not stored";
  EXPECT_EQ(callOutcome(_DOMDocument_X_validate, {d}).raised, "-15618");
  EXPECT_EQ(set("enable-html-compliancy", "false"), "");
  EXPECT_EQ(get("enable-html-compliancy"), "false");
  EXPECT_EQ(set("Format-pretty-print", "true"), "-15622");
  struct {
    const char* value;
    const char* raised;
  } recovery[] = {{"", ""},
                  {"   ", "-15623"},
                  {"urn:a", "-15623"},
                  {"rel /x.xsd", "-15617"},
                  {"http://a/s.xsd /x.xsd http://a/s.xsd /y.xsd", "-15623"},
                  {"http://a/s.xsd /x.xsd", ""}};
  // The value is a list of pairs, a URI and then its location, separated by blanks. A single item
  // or the same URI twice gives -15623, a URI that is not absolute gives -15617. The accepted pair
  // has to come last, since the next check looks up what is stored.
  for (auto& r : recovery) EXPECT_EQ(set("schema-uriRecovery", r.value), r.raised) << r.value;
  EXPECT_STREQ(recoverSchemaURI(reinterpret_cast<_DOMDocument*>(d), "http://a/s.xsd"), "/x.xsd");
  // The schema file is looked for as soon as the feature is set, not at validation, and the detail
  // of the exception is the path that could not be used.
  qbxtest::Outcome o =
      callOutcome(_DOMDocument_X_setFeature, {d, "external-schemaLocation", "urn:n " + dir + "/none.xsd"});
  EXPECT_EQ(o.raised, "-15642");
  EXPECT_EQ(o.detail, dir + "/none.xsd");
  EXPECT_EQ(set("external-noNamespaceSchemaLocation", "   "), "-15623");
  // IDs registered while parsing.
  EXPECT_EQ(set("auto-id-attribute", "true"), "");
  // The text has no DTD that would declare ID as an identifier. The element is found by x1 only
  // because the feature registers such attributes during the parse, so it has to be set before the
  // load.
  callOutcome(_DOMDocument_X_loadFromString, {d, "<r><a ID='x1'/></r>"});
  MyObject* byId = object(_DOMDocument_X_getElementById, {d, "x1"});
  ASSERT_NE(byId, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(nodeOf(byId)->name), "a");
  // Comments dropped by the builder; kept by save whatever the writer says.
  EXPECT_EQ(set("comments", "0"), "");
  callOutcome(_DOMDocument_X_loadFromString, {d, "<r><!--c--><a/></r>"});
  EXPECT_EQ(saved(d), "<r><a/></r>");
  // Only the writer changes here: the document is not loaded again, and the same tree now comes
  // out with each level indented by two blanks.
  EXPECT_EQ(set("format-pretty-print", "TRUE"), "");
  EXPECT_EQ(saved(d), "<r>\n  <a/>\n</r>");
}

// ---- XPath arguments.

TEST_F(XmlDomIO, XPathArguments) {
  // After the expression come pairs of prefix and URI, or a single null for none. With null the
  // document's own prefix p still works and //p:a finds 2. An incomplete pair gives -15638, a null
  // or a number inside a pair -15641, and a prefix bound nowhere -15636.
  MyObject* d = doc("<r xmlns:p='urn:p'><p:a/><p:a/><a/></r>");
  auto count = [](MyObject* list) {
    // Null is mapped to -1 so that it stays apart from a list with no nodes, which would count 0.
    // An expression whose result is a number, such as count(//a), gives null without an exception.
    return list ? qbxXmlNodeListGetCount(reinterpret_cast<_DOMNodeList*>(list)->list) : -1;
  };
  std::function<void()> nullInt = [] { qbx_pushNull(); };
  struct {
    std::vector<Arg> args;
    const char* raised;
    int count;  // -1: NULL pushed
  } rows[] = {
      {{"//a"}, "-15639", -1},
      {{"//a", Arg::null()}, "", 1},
      {{"//p:a", Arg::null()}, "", 2},
      {{"//q:a", "q", "urn:p"}, "", 2},
      {{"//q:a", "q", "urn:p", "z"}, "-15638", -1},
      {{"//a", "x"}, "-15641", -1},
      {{"//q:a", "q", Arg::null()}, "-15641", -1},
      {{"//a", 1, "urn:p"}, "-15641", -1},
      {{"//z:a", Arg::null()}, "-15636", -1},
      {{"//[", Arg::null()}, "-15637", -1},
      {{"count(//a)", Arg::null()}, "", -1},
      {{"", Arg::null()}, "-15609", -1},
  };
  for (auto& r : rows) {
    std::vector<Arg> args{d};
    args.insert(args.end(), r.args.begin(), r.args.end());
    qbxtest::raisedExceptions().clear();
    MyObject* list = object(_DOMDocument_X_selectByXPath, args);
    std::string raised;
    for (auto& e : qbxtest::raisedExceptions()) raised += std::to_string(e.status);
    EXPECT_EQ(raised, r.raised) << r.args[0].text << " with " << r.args.size() - 1;
    EXPECT_EQ(count(list), r.count) << r.args[0].text << " with " << r.args.size() - 1;
  }
}

// ---- Save over HTTP: a 401 answered by writing the document again.

class DocumentServer {
 public:
  // Starts the Python server as a child process and waits until it has told its port. Any failure
  // on the way leaves port_ at 0, which the test checks before it goes on.
  DocumentServer() {
    char dir[] = "/tmp/nwxdomXXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    log_ = dir_ + "/server.log";
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child's output goes into the pipe, where the port is announced, and its error output
      // into the log file that puts() counts in.
      dup2(out[1], 1);
      close(out[0]);
      std::FILE* err = std::fopen(log_.c_str(), "w");
      if (err) dup2(fileno(err), 2);
      std::string script = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/xml_put_server.py";
      // timeout ends the server after 300 seconds even if the test program dies without running
      // the destructor.
      execlp("timeout", "timeout", "300", "python3", script.c_str(), static_cast<char*>(nullptr));
      // Reached only when execlp fails. _exit leaves without running the exit handlers or flushing
      // the buffers copied from the test program.
      _exit(127);
    }
    // The parent has to close its own writing end: otherwise, if the server died before printing
    // anything, fscanf would wait forever instead of meeting the end of the pipe.
    close(out[1]);
    std::FILE* f = fdopen(out[0], "r");
    if (!f || std::fscanf(f, "port %d", &port_) != 1) port_ = 0;
    if (f) std::fclose(f);
  }
  ~DocumentServer() {
    // The test for a positive number covers a failed fork: kill with -1 would signal every process
    // the user may reach. timeout passes SIGTERM on to the server, and waitpid collects the child
    // before its directory is removed.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) nwxtest::run("rm -rf '" + dir_ + "'");
  }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  int puts(const std::string& path) const {
    std::ifstream in(log_);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
      if (line.rfind("put " + path + " ", 0) == 0) n++;
    return n;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_, log_;
};

TEST_F(XmlDomIO, SaveOverHttpIsRepeatedAfterA401) {
  useProfile(dir, "");
  ASSERT_EQ(webservice::NWXLib::Initialize(), 1);
  DocumentServer server;
  ASSERT_GT(server.port(), 0);
  transport::TransportLib* lib = transport::TransportLib::GetInstance();
  // The credentials, the configuration for the URL and the link between the two must all exist
  // before the save, as the save itself names only the URL.
  lib->authenticateManager->createAuthenticate("domcredential", "Basic", "u", "p", nullptr, nullptr);
  lib->configurationManager->createConfiguration("domsave", server.url("/auth").c_str());
  lib->configurationManager->setAuthenticate("domsave", "domcredential");
  MyObject* d = doc("<doc>sent</doc>");
  qbxtest::Outcome o = callOutcome(_DOMDocument_X_save, {d, server.url("/auth")});
  EXPECT_EQ(o.raised, "");
  EXPECT_EQ(o.status, 0);
  // The document is written twice in full: the body of the refused request is used up, so the
  // answer to the 401 has to serialize it again.
  EXPECT_EQ(server.puts("/auth"), 2) << "refused once, then written again with the credentials";
  MyObject* back = doc();
  EXPECT_EQ(callOutcome(_DOMDocument_X_load, {back, server.url("/last")}).raised, "");
  EXPECT_EQ(saved(back), "<doc>sent</doc>");
  // A second load through the same builder opens its URL as the first did.
  EXPECT_EQ(callOutcome(_DOMDocument_X_load, {back, server.url("/doc")}).raised, "");
  EXPECT_EQ(saved(back), "<doc accept=\"text/xml\">hello</doc>");
  // An HTML builder reads a local page ...
  MyObject* html = doc();
  EXPECT_EQ(callOutcome(_DOMDocument_X_setFeature, {html, "enable-html-compliancy", "true"}).raised, "");
  // The br element is not closed, which an XML parser would refuse. The load succeeds only if the
  // feature really switched to the HTML parser.
  std::string page = file("page.html", "<html><body><p>one<br>two</body></html>");
  EXPECT_EQ(callOutcome(_DOMDocument_X_load, {html, page}).raised, "")
      << qbxtest::call1(_DOMDocument_X_getErrorDescription, {html, 1});
  // Over HTTP it asks for, and accepts, text/html during its load only.
  EXPECT_EQ(callOutcome(_DOMDocument_X_load, {html, server.url("/page")}).raised, "")
      << qbxtest::call1(_DOMDocument_X_getErrorDescription, {html, 1});
  // The page repeats the Accept value it was asked with, so finding one p with text/html shows
  // which type the request named.
  MyObject* list = object(_DOMDocument_X_selectByXPath, {html, "//p[.='text/html']", Arg::null()});
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(qbxXmlNodeListGetCount(reinterpret_cast<_DOMNodeList*>(list)->list), 1) << saved(html);
  EXPECT_EQ(callOutcome(_DOMDocument_X_load, {back, server.url("/doc")}).raised, "") << "text/xml again";
  EXPECT_EQ(callOutcome(_DOMDocument_X_save, {d, server.url("/never")}).raised, "-15633");
  // The objects are released while the transport library is still up, and the list is cleared so
  // that TearDown does not release them a second time.
  for (MyObject* h : held) myobj_release(h);
  held.clear();
  webservice::NWXLib::Terminate();
}

// ---- createNode's fixed settings, TEXT stream callbacks.

TEST_F(XmlDomIO, CreateNodeKeepsWhatTheFeaturesDrop) {
  // Both features would drop parts of a loaded text, yet createNode has to bring comments, CDATA
  // and the blank through. The document is empty, so the new x can be appended as its root.
  MyObject* d = doc();
  callOutcome(_DOMDocument_X_setFeature, {d, "comments", "false"});
  callOutcome(_DOMDocument_X_setFeature, {d, "cdata-sections", "false"});
  MyObject* n = object(_DOMDocument_X_createNode, {d, "<x><!--k--><![CDATA[<c>]]> </x>"});
  EXPECT_EQ(callOutcome(_DOMDocument_X_appendDocumentNode, {d, n}).raised, "");
  EXPECT_EQ(qbxtest::call1(_DOMDocument_X_getErrorsCount, {d}), "0");
  // save keeps comments, CDATA and white space whatever the writer's settings.
  std::string path = dir + "/node.xml";
  EXPECT_EQ(callOutcome(_DOMDocument_X_save, {d, path}).raised, "");
  std::string text = qbxtest::readFile(path);
  EXPECT_NE(text.find("<x><!--k--><![CDATA[<c>]]> </x>"), std::string::npos) << text;
  // Two top-level nodes come back as the children of a fragment.
  MyObject* two = object(_DOMDocument_X_createNode, {d, "<a/><b/>"});
  EXPECT_EQ(nodeOf(two)->type, XML_DOCUMENT_FRAG_NODE);
  // Unlike a failed load, a failed createNode leaves the document and its error list alone: the
  // count stays 0.
  EXPECT_EQ(callOutcome(_DOMDocument_X_createNode, {d, "<a>"}).raised, "-15600");
  EXPECT_EQ(qbxtest::call1(_DOMDocument_X_getErrorsCount, {d}), "0") << "not collected";
}

TEST_F(XmlDomBase, TextStreamCallbacks) {
  MyLocator* text = nullptr;
  myloc_create(&text, 1);
  myloc_locateInMemory(&text, 0);
  // The TEXT is written through one stream and read through another. The writing stream is closed
  // first, and the second starts at the beginning of the same locator.
  void* out = _qbxXmlOpenBlobStream(text);
  EXPECT_EQ(writeBlob(out, "<a>", 3), 3);
  EXPECT_EQ(writeBlob(out, "1</a>", 5), 5);
  EXPECT_EQ(deleteBlobStream(out), 1);
  void* in = _qbxXmlOpenBlobStream(text);
  char buffer[5];
  std::string back;
  // The buffer of 5 is smaller than the 8 bytes stored, so the text has to be put together from
  // more than one read. Zero or a negative number ends the loop.
  for (int n; (n = readBlob(in, buffer, sizeof buffer)) > 0;) back.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(back, "<a>1</a>");
  EXPECT_EQ(deleteBlobStream(in), 1);
  myloc_unref(&text);
}

// ---- Start flags and profile lookups.

TEST_F(XmlDomBase, InitFlagsAndLookups) {
  // Once set, the flag stays set for the life of the process, as the end of this block shows. The
  // check therefore needs a process in which no earlier start has seen the variable.
  EXPECT_EQ(_qbxXmlUseDomSerializer(), 0);
  setenv("QBXNWXUSEDOMSERIALIZER", "", 1);
  int started = QbxXML_Init();  // apart: the order of a macro's arguments is unspecified
  EXPECT_EQ(started, _qbxXmlCryptoAvailable());
  EXPECT_EQ(_qbxXmlUseDomSerializer(), 1) << "set, even empty";
  unsetenv("QBXNWXUSEDOMSERIALIZER");
  QbxXML_Init();
  EXPECT_EQ(_qbxXmlUseDomSerializer(), 1) << "never cleared";

  // The entry for this name is in the profile, so the null at the end comes from the length of the
  // name and not from a missing entry.
  std::string longName(2000, 'k');
  useProfile(dir, "ws.svc.url = \"http://127.0.0.1:1/x\"\nxml.k1.key = \"/keys/k1.pem\"\nxml.c1.x509 = \"/c1.crt\"\n"
                  "xml." + longName + ".key = \"/long\"\n");
  EXPECT_STREQ(resolveAliasLocation("alias://svc"), "http://127.0.0.1:1/x");
  EXPECT_EQ(resolveAliasLocation("alias://other"), nullptr);
  // The alias prefix counts only at the very beginning. Any other location is returned as it is,
  // while an alias without an entry gives null.
  EXPECT_STREQ(resolveAliasLocation("file:///a/alias://svc"), "file:///a/alias://svc");
  EXPECT_EQ(resolveAliasLocation(nullptr), nullptr);
  // The lookups build the entry name around the given one: k1 becomes xml.k1.key, and c1 becomes
  // xml.c1.x509 for the certificate.
  EXPECT_STREQ(getKeyResource("k1"), "/keys/k1.pem");
  EXPECT_STREQ(getX509Resource("c1"), "/c1.crt");
  EXPECT_EQ(getKeyResource(nullptr), nullptr);
  EXPECT_EQ(getKeyResource(longName.c_str()), nullptr) << "longer than the key buffer: refused";
}

}  // namespace
