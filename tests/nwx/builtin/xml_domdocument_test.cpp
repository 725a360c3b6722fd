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
int _DOMDocument_C_CreateDocument(int);
int _DOMDocument_C_CreateDocumentNS(int);
}

namespace {

int liveObjects(const char* pool) {
  for (AllocPool* p = my_allocPools(); p; p = p->next)
    if (std::strcmp(p->name, pool) == 0) return p->allocCount - p->freeCount;
  return 0;
}

void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
#define REGISTER(C) vm_registerClass(&C##__myClass);
  QBX_XML_CLASSES(REGISTER)
#undef REGISTER
}

class XmlDomBase : public ::testing::Test {
 public:
  std::string dir;
  std::vector<MyObject*> held;  // the test's references, dropped at the end

  void SetUp() override {
    myStack_init();
    registerClasses();
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    qbxXmlLibTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }
  MyObject* keep(MyObject* o) {
    if (o) held.push_back(o);
    return o;
  }
  MyObject* object(Handler h, const std::vector<Arg>& args) { return keep(qbxtest::callObject(h, args)); }
  // A document holding text (parsed with the document's own settings).
  MyObject* doc(const std::string& text = "") {
    MyObject* d = object(_DOMDocument_C_Create, {});
    if (!text.empty()) EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, text}).raised, "");
    return d;
  }
  static std::string saved(MyObject* d) {
    std::string s = qbxtest::call1(_DOMDocument_X_saveToString, {d});
    // The declaration line is the same for every document here.
    size_t end = s.find("?>");
    if (s.rfind("<?xml ", 0) == 0 && end != std::string::npos) s.erase(0, end + 2);
    while (!s.empty() && s[0] == '\n') s.erase(0, 1);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  static xmlNodePtr nodeOf(MyObject* o) { return reinterpret_cast<_DOMNode*>(o)->node; }
  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    qbxtest::writeFile(path, content);
    return path;
  }
};

// ---- Value stack and accounting (also run with leak detection on).

class XmlDomAccounting : public XmlDomBase {};

TEST_F(XmlDomAccounting, PushKeepsOrDropsTheCellsReference) {
  MyObject* d = doc();
  ASSERT_EQ(d->refCount, 1);
  qbx_push_DOMDocumentP(d);
  EXPECT_EQ(d->refCount, 2);
  void* popped = nullptr;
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
  mystack_decr();
  myobj_release(other);  // the cell's reference is the last
  EXPECT_EQ(qbx_push_DOMDocumentP(nullptr), other);
  EXPECT_EQ(liveObjects("_DOMDocument"), 1);
  mystack_decr();
  mystack_release(1);
  qbx_push_DOMDocumentP(nullptr);
  void* none = d;
  qbx_pop_DOMDocumentP(&none);
  EXPECT_EQ(none, nullptr);
}

TEST_F(XmlDomAccounting, DocumentLivesAsLongAsANodeOrAList) {
  // The object goes, the root element's node keeps the document readable.
  MyObject* d = qbxtest::callObject(_DOMDocument_C_CreateDocument, {"root"});
  MyObject* root = qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d});
  EXPECT_EQ(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d}), root) << "one object per node";
  myobj_release(root);
  MyObject* list = qbxtest::callObject(_DOMDocument_X_getElementsByTagName, {d, "*"});
  myobj_release(d);
  EXPECT_EQ(liveObjects("_DOMDocument"), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(nodeOf(root)->name), "root");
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
  EXPECT_EQ(nodeOf(c)->parent, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(nodeOf(c)->content), "note");
  // A new node never linked, and a linked one: both go with their objects.
  object(_DOMDocument_X_createElement, {d, "loose"});
  object(_DOMDocument_X_getDocumentElement, {d});
}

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
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  mylogSetRt(nullptr);  // messages on the error output, as without a runtime
  MyObject* d = doc();
  MyObject* node = object(_DOMDocument_X_createElement, {d, "e"});
  EXPECT_DEATH(qbxtest::call(_DOMDocument_X_getErrorsCount, {node}), "1260");
  MyLocator* text = nullptr;
  myloc_create(&text, 1);
  myloc_locateInMemory(&text, 0);
  EXPECT_DEATH(qbxtest::call(_DOMDocument_X_getErrorsCount, {Arg(std::function<void()>([text] { qbx_pushMyTextP(text); }))}), "1260");
  myloc_unref(&text);
  EXPECT_DEATH(qbxtest::call(_DOMDocument_X_getErrorsCount, {3}), "1260");
  EXPECT_DEATH(qbxtest::call(_DOMDocument_X_getErrorsCount, {d, 1}),
               "INTERNAL ERROR.*XMLLibrary\\([0-9]+\\).*argc==1");
  EXPECT_DEATH(qbxtest::call(_DOMDocument_X_selectByXPath, {d}), "argc>=2");
}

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
  const char* result;
  const char* raised;
  const char* after;  // the document saved afterwards, null: not looked at
};

const char* kFixture = "<r xmlns:p='urn:p'><a id='i1'>t</a><p:b/><!--c--></r>";

using XmlDomMethods = XmlDomBase;

TEST_F(XmlDomMethods, Table) {
  auto none = [](XmlDomBase*, MyObject*) { return std::vector<Arg>{}; };
  auto texts = [](std::vector<Arg> a) { return [a](XmlDomBase*, MyObject*) { return a; }; };
  // A new node of the document made by a handler.
  auto made = [](Handler h, std::vector<Arg> a) {
    return [h, a](XmlDomBase* t, MyObject* d) {
      std::vector<Arg> all{d};
      all.insert(all.end(), a.begin(), a.end());
      return std::vector<Arg>{t->keep(qbxtest::callObject(h, all))};
    };
  };
  auto root = [](XmlDomBase* t, MyObject* d) {
    return std::vector<Arg>{t->keep(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d}))};
  };
  auto foreign = [](XmlDomBase* t, MyObject*) {
    MyObject* other = t->keep(qbxtest::callObject(_DOMDocument_C_CreateDocument, {"o"}));
    return std::vector<Arg>{t->keep(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {other}))};
  };
  const char* same = "<r xmlns:p=\"urn:p\"><a id=\"i1\">t</a><p:b/><!--c--></r>";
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
         auto r = t->keep(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d}));
         return std::vector<Arg>{r, "q", "urn:q"};
       },
       "", "", "<r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><a id=\"i1\">t</a><p:b/><!--c--></r>"},
      {"declareNamespace relative", _DOMDocument_X_declareNamespace,
       [](XmlDomBase* t, MyObject* d) {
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
         auto a = root(t, d);
         a.push_back(1);
         return a;
       },
       "NULL", "-15624", nullptr},
      {"importNode", _DOMDocument_X_importNode,
       [&foreign](XmlDomBase* t, MyObject* d) {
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
         auto a = made(_DOMDocument_X_createComment, {"y"})(t, d);
         auto r = root(t, d);
         a.insert(a.end(), r.begin(), r.end());
         return a;
       },
       "", "", "<!--y--><r xmlns:p=\"urn:p\"><a id=\"i1\">t</a><p:b/><!--c--></r>"},
      {"insertAfterDocumentNode", _DOMDocument_X_insertAfterDocumentNode,
       [&made, &root](XmlDomBase* t, MyObject* d) {
         auto a = made(_DOMDocument_X_createComment, {"y"})(t, d);
         auto r = root(t, d);
         a.insert(a.end(), r.begin(), r.end());
         return a;
       },
       "", "", "<r xmlns:p=\"urn:p\"><a id=\"i1\">t</a><p:b/><!--c--></r><!--y-->"},
      {"insertAfterDocumentNode null ref", _DOMDocument_X_insertAfterDocumentNode,
       [&made](XmlDomBase* t, MyObject* d) {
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
    for (Arg& a : r.args(this, d)) args.push_back(a);
    qbxtest::Outcome o = callOutcome(r.h, args);
    EXPECT_EQ(o.result, r.result) << r.what;
    EXPECT_EQ(o.raised, r.raised) << r.what;
    if (!*r.raised) EXPECT_EQ(o.status, 0) << r.what;
    if (r.after) EXPECT_EQ(saved(d), r.after) << r.what;
  }
}

TEST_F(XmlDomMethods, ClassMethods) {
  struct {
    Handler h;
    std::vector<Arg> args;
    const char* raised;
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
    qbxtest::raisedExceptions().clear();
    MyObject* d = object(r.h, r.args);
    std::string raised;
    for (auto& e : qbxtest::raisedExceptions()) raised += std::to_string(e.status);
    EXPECT_EQ(raised, r.raised);
    EXPECT_EQ(d != nullptr, r.after != nullptr);
    if (d && r.after) EXPECT_EQ(saved(d), r.after);
  }
}

TEST_F(XmlDomMethods, ParseErrorsAreCollectedWithTheirPosition) {
  MyObject* d = doc();
  std::string path = file("bad.xml", "<r>\n<a></b>\n</r>\n");
  qbxtest::Outcome o = callOutcome(_DOMDocument_X_load, {d, path});
  EXPECT_EQ(o.raised, "-15632");
  EXPECT_EQ(o.detail, "Unable to load document");
  int n = std::stoi(qbxtest::call1(_DOMDocument_X_getErrorsCount, {d}));
  ASSERT_GE(n, 1);
  std::string first = qbxtest::call1(_DOMDocument_X_getErrorDescription, {d, 1});
  EXPECT_EQ(first.rfind("FILE '" + path + "', LINE 2, COL ", 0), 0u) << first;
  EXPECT_NE(first.find(": "), std::string::npos);
  EXPECT_EQ(first.find('\n'), std::string::npos);
  EXPECT_EQ(qbxtest::call1(_DOMDocument_X_getErrorDescription, {d, n + 1}), "NULL");
}

}  // namespace
