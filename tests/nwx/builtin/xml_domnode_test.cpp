// The xml.DomNode and xml.DomNodeList classes called as the interpreter calls
// them (tests/support/handlercall.h): node identity and the lifetime of removed
// nodes and of the nodes a list holds (run once more with leak detection on,
// ctest entry XmlNodeAccounting), the method table in check order, the
// status-only codes, XPath from a node, and the namespace lookups against a
// model over Python's xml.dom.minidom.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QbxXmlLib.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "../nwx_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::Handler;

extern "C" {
// The int parameter is the argument count, and it includes the object the method is called on.
// ArgumentCountsAndWrongClassesStopTheProgram relies on this: getNodeType wants argc==1 for a bare
// node, and setAttributeNS wants argc==5 for the node, prefix, name, URI and value.
int _DOMDocument_C_Create(int);
int _DOMDocument_X_loadFromString(int);
int _DOMDocument_X_saveToString(int);
int _DOMDocument_X_selectByXPath(int);
int _DOMDocument_X_createElement(int);
int _DOMDocument_X_createAttribute(int);
int _DOMDocument_X_createAttributeNS(int);
int _DOMDocument_X_getErrorsCount(int);
// Each M(name) expands to one handler declaration, so M(clone) gives int _DOMNode_X_clone(int). A
// method called in these tests has to be in this list, or its handler name is undeclared. The
// macro is undefined again right after the list because of its one-letter name.
#define M(name) int _DOMNode_X_##name(int);
M(addNextSibling) M(addPreviousSibling) M(appendChild) M(appendChildElement) M(appendChildElementNS) M(clone)
M(getAttribute) M(getAttributeNS) M(getAttributeNode) M(getAttributeNodeItem) M(getAttributeNodeNS)
M(getAttributesCount) M(getChildNodeItem) M(getChildrenCount) M(getElementsByTagName) M(getElementsByTagNameNS)
M(getFirstChild) M(getFirstChildElement) M(getLastChild) M(getLastChildElement) M(getLocalName) M(getNamespaceURI)
M(getNextSibling) M(getNextSiblingElement) M(getNodeName) M(getNodeType) M(getNodeValue) M(getOwnerDocument)
M(getParentNode) M(getPrefix) M(getPreviousSibling) M(getPreviousSiblingElement) M(hasAttribute) M(hasAttributeNS)
M(hasAttributes) M(hasChildNodes) M(insertAfterChild) M(insertBeforeChild) M(isAttached) M(isDefaultNamespace)
M(lookupNamespaceURI) M(lookupPrefix) M(prependChild) M(prependChildElement) M(prependChildElementNS)
M(removeAllChildren) M(removeAttribute) M(removeAttributeNS) M(removeChild) M(replaceChild) M(selectByXPath)
M(setAttribute) M(setAttributeNS) M(setAttributeNode) M(setAttributeNodeNS) M(setIdAttribute) M(setIdAttributeNS)
M(setNodeValue) M(setPrefix) M(toString)
#undef M
int _DOMNodeList_X_getCount(int);
// Items are counted from 1, as XPathFromANode checks: in a list of one node both index 0 and index
// 2 raise -15628.
int _DOMNodeList_X_getItem(int);
}

namespace {

const char* const kXmlNs = "http://www.w3.org/XML/1998/namespace";

// Gives the number of objects of one pool that are allocated and not yet freed, by walking the
// linked list of pools. A name that matches no pool also gives 0, so an expectation of 0 is only
// telling when the same name has been seen with a count above 0 or is known to be spelled right.
int liveObjects(const char* pool) {
  for (AllocPool* p = my_allocPools(); p; p = p->next)
    if (std::strcmp(p->name, pool) == 0) return p->allocCount - p->freeCount;
  return 0;
}

// SetUp runs before every test, but the classes are registered once per process, hence the static
// flag. QBX_XML_CLASSES applies REGISTER to each class of the library, and C##__myClass builds the
// name of its class descriptor.
void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
#define REGISTER(C) vm_registerClass(&C##__myClass);
  QBX_XML_CLASSES(REGISTER)
#undef REGISTER
}

// Common fixture of the tests here. It starts and ends the XML library around each test and owns
// the references the test collects, so a test body can nest handler calls without releasing the
// intermediate objects.
class XmlNodeBase : public ::testing::Test {
 public:
  // One entry stands for one reference, not for one object. The identity tests fetch the same node
  // several times, so its pointer may be here several times and is released once per entry.
  std::vector<MyObject*> held;  // the test's references, dropped at the end

  // The stack and the classes have to be there before a handler is called. If the library fails to
  // initialize, the ASSERT is a fatal failure in SetUp, so googletest skips the test body but
  // still runs TearDown.
  void SetUp() override {
    myStack_init();
    registerClasses();
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
  }
  // The objects are released first, while the library is still initialized, and qbxXmlLibTerminate
  // comes last. References go in the order they were collected, so a document made at the start of
  // a test is released before the nodes and lists taken from it.
  void TearDown() override {
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    qbxXmlLibTerminate();
  }
  // Takes over a reference the caller already owns; it does not retain. An object made in another
  // way must be retained first, as StatusOnlyCodes does with its hand-made list. A null is passed
  // through without being recorded, so the result can be compared directly.
  MyObject* keep(MyObject* o) {
    if (o) held.push_back(o);
    return o;
  }
  // Calls a handler and leaves the returned reference to TearDown. Tests that check when an object
  // dies call qbxtest::callObject instead and release the result themselves, because an entry in
  // held would keep it alive.
  MyObject* object(Handler h, const std::vector<Arg>& args) { return keep(qbxtest::callObject(h, args)); }
  // Makes an empty document object and loads the text into it. A load error is reported with
  // EXPECT, so the test goes on and still gets the document object, with whatever the load left in
  // it.
  MyObject* doc(const std::string& text) {
    MyObject* d = object(_DOMDocument_C_Create, {});
    EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, text}).raised, "");
    return d;
  }
  // The first node an XPath expression selects in the document.
  MyObject* at(MyObject* d, const char* xpath) {
    // The trailing null ends the list of prefix and URI pairs, which is empty here. Without it the
    // node's selectByXPath raises -15639, as XPathFromANode shows.
    MyObject* list = object(_DOMDocument_X_selectByXPath, {d, xpath, Arg::null()});
    EXPECT_NE(list, nullptr) << xpath;
    // Item 1 is the first match. Both the list and the node end up in held, so after a call to
    // at() a list also refers to the node until TearDown or until the test clears held.
    return list ? object(_DOMNodeList_X_getItem, {list, 1}) : nullptr;
  }
  // Gives the serialized document without its XML declaration and without newlines at either end,
  // so that expectations can be written as the bare root element. For example a declaration, a
  // newline, <r/> and a newline come out as <r/>.
  static std::string saved(MyObject* d) {
    std::string s = qbxtest::call1(_DOMDocument_X_saveToString, {d});
    size_t end = s.find("?>");
    // The text must really start with a declaration before anything is cut. The fixture holds <?pi
    // data?>, so in a text without a declaration the first "?>" would be the end of that
    // instruction, and everything before it would be lost.
    if (s.rfind("<?xml ", 0) == 0 && end != std::string::npos) s.erase(0, end + 2);
    while (!s.empty() && (s[0] == '\n' || s.back() == '\n')) s.erase(s[0] == '\n' ? 0 : s.size() - 1, 1);
    return s;
  }
  // For methods that take nothing but the node. A null result reads as the text "NULL", which is
  // what the expectations compare with.
  static std::string str(Handler h, MyObject* node) { return qbxtest::call1(h, {node}); }
};

// ---- Identity and lifetime (also run with leak detection on).

class XmlNodeAccounting : public XmlNodeBase {};

// Compares object pointers, not contents: whichever way a node is reached, the handlers must give
// back the one object that already stands for it. Parent, child index, sibling, tag list and XPath
// are each used as a second way.
TEST_F(XmlNodeAccounting, TheSameNodeComesBackAsTheSameObject) {
  MyObject* d = doc("<r><a><b/></a><c/></r>");
  MyObject* a = at(d, "/r/a");
  MyObject* b = object(_DOMNode_X_getFirstChild, {a});
  EXPECT_EQ(object(_DOMNode_X_getParentNode, {b}), a);
  // The parent of a is r, and child 1 of r is a again, so the path leaves the node and returns to
  // it through an object that was not fetched before.
  EXPECT_EQ(object(_DOMNode_X_getChildNodeItem, {object(_DOMNode_X_getParentNode, {a}), 1}), a);
  EXPECT_EQ(object(_DOMNode_X_getPreviousSiblingElement, {at(d, "/r/c")}), a);
  MyObject* list = object(_DOMNode_X_getElementsByTagName, {a, "*"});
  // The list for "*" starts with the element it was asked of, so a is item 1 and its child b is
  // item 2.
  EXPECT_EQ(object(_DOMNodeList_X_getItem, {list, 2}), b);
  // A namespace node of an XPath result is the declaration's cached attribute object.
  MyObject* scoped = doc("<s xmlns:p='urn:p'/>");
  MyObject* declarations = object(_DOMDocument_X_selectByXPath, {scoped, "/s/namespace::p", Arg::null()});
  MyObject* declaration = object(_DOMNodeList_X_getItem, {declarations, 1});
  EXPECT_EQ(object(_DOMNode_X_getAttributeNodeNS, {at(scoped, "/s"), "p", kXmlNs}), declaration);
  EXPECT_EQ(str(_DOMNode_X_getNodeValue, declaration), "urn:p");
  // The owner document is the document's own object, and one again after it went.
  EXPECT_EQ(object(_DOMNode_X_getOwnerDocument, {a}), d);
  // Not put in held, so that the release below drops the only reference the test has to this
  // document object.
  MyObject* lone = qbxtest::callObject(_DOMDocument_C_Create, {});
  callOutcome(_DOMDocument_X_loadFromString, {lone, "<x><y/></x>"});
  MyObject* y = at(lone, "//y");
  // After this the node y still refers to the tree. getOwnerDocument then has to supply a document
  // object for it, and the saved text shows that the whole tree is still there, not just y.
  myobj_release(lone);
  MyObject* again = object(_DOMNode_X_getOwnerDocument, {y});
  EXPECT_EQ(saved(again), "<x><y/></x>");
  EXPECT_EQ(qbxtest::call1(_DOMDocument_X_getErrorsCount, {again}), "0");
}

// A list keeps the nodes it lists: removed from the tree and released by the
// program (removeChild, removeAllChildren), they stay readable through the
// list and go with it. Under ASan a freed node read here would be reported.
TEST_F(XmlNodeAccounting, AListKeptAfterItsNodesAreRemoved) {
  // The document, the list and the first child are fetched with callObject because this test
  // decides itself when each is released. What at() fetches goes into held and is released midway.
  MyObject* d = qbxtest::callObject(_DOMDocument_C_Create, {});
  callOutcome(_DOMDocument_X_loadFromString, {d, "<r><a>1</a><a>2</a><s><a>3</a></s></r>"});
  // Three a elements and their three text nodes make six items. They are listed in document order,
  // so each element is followed by its own text, which gives the alternating order of the texts
  // expected below.
  MyObject* list = qbxtest::callObject(_DOMDocument_X_selectByXPath, {d, "//a | //a/text()", Arg::null()});
  ASSERT_EQ(qbxtest::call1(_DOMNodeList_X_getCount, {list}), "6");
  MyObject* r = at(d, "/r");
  MyObject* first = qbxtest::callObject(_DOMNode_X_getFirstChild, {r});
  EXPECT_EQ(callOutcome(_DOMNode_X_removeChild, {r, first}).raised, "");
  // The node is out of the tree and the test's reference to it is gone. From here on the list is
  // what keeps it and its text node readable.
  myobj_release(first);
  // The children of s are removed before those of r, so the third a is detached by itself and not
  // as part of the subtree under s.
  MyObject* s = at(d, "/r/s");
  EXPECT_EQ(callOutcome(_DOMNode_X_removeAllChildren, {s}).raised, "");
  EXPECT_EQ(callOutcome(_DOMNode_X_removeAllChildren, {r}).raised, "");
  for (MyObject* o : held) myobj_release(o);  // r, s and the lists that found them
  held.clear();
  // Drops the test's own reference to the document. The count of 1 after the loop shows that the
  // document object nevertheless lives on for as long as the list does.
  myobj_release(d);
  // Everything but the list's nodes is gone from the tree; the items still read.
  std::vector<std::string> texts;
  for (int i = 1; i <= 6; i++) {
    // Each item is fetched twice, first for the error code and then as an object. Neither fetch
    // may leave a reference behind, otherwise the counts after the release of the list would not
    // be 0.
    qbxtest::Outcome o = callOutcome(_DOMNodeList_X_getItem, {list, i});
    EXPECT_EQ(o.raised, "");
    MyObject* item = qbxtest::callObject(_DOMNodeList_X_getItem, {list, i});
    texts.push_back(str(_DOMNode_X_toString, item));
    myobj_release(item);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"<a>1</a>", "1", "<a>2</a>", "2", "<a>3</a>", "3"}));
  EXPECT_EQ(liveObjects("_DOMDocument"), 1);
  // The list was the last holder, so this one release must take the document, the nodes and the
  // list itself down to no live objects.
  myobj_release(list);
  EXPECT_EQ(liveObjects("_DOMDocument"), 0);
  EXPECT_EQ(liveObjects("_DOMNode"), 0);
  EXPECT_EQ(liveObjects("_DOMNodeList"), 0);
}

// Covers the ways a node can be without a parent: removed, copied, created, or replaced by
// another. Each of them must be freed with its object if it is not linked again, which is what
// leak detection looks at.
TEST_F(XmlNodeAccounting, RemovedNodeIsAppendedAgainAndNewNodesGoWithTheirObjects) {
  MyObject* d = doc("<r><a/><b/></r>");
  MyObject* r = at(d, "/r");
  MyObject* a = at(d, "/r/a");
  EXPECT_EQ(callOutcome(_DOMNode_X_removeChild, {r, a}).raised, "");
  EXPECT_EQ(str(_DOMNode_X_getParentNode, a), "NULL");
  // Allowed because removeChild unlinked the node; a node that still has a place in the tree is
  // refused with -15626. It comes back as the last child, so the order changes from a, b to b, a.
  EXPECT_EQ(callOutcome(_DOMNode_X_appendChild, {r, a}).raised, "");
  EXPECT_EQ(saved(d), "<r><b/><a/></r>");
  // A copy, a created element and a replaced child, never linked or unlinked.
  object(_DOMNode_X_clone, {r, 1});
  MyObject* c = object(_DOMNode_X_appendChildElement, {r, "c"});
  MyObject* n = object(_DOMDocument_X_createElement, {d, "n"});
  // The new node comes before the old one in the arguments. n takes the place of c, and c stays
  // usable through its own object but is no longer attached.
  EXPECT_EQ(callOutcome(_DOMNode_X_replaceChild, {r, n, c}).raised, "");
  EXPECT_EQ(saved(d), "<r><b/><a/><n/></r>");
  EXPECT_EQ(str(_DOMNode_X_isAttached, c), "0");
  // A list kept after its document object went keeps it readable.
  MyObject* list = object(_DOMNode_X_selectByXPath, {r, "*", Arg::null()});
  // The three children are b, a and n. The document's reference is the first in held and the
  // list's is the last, so TearDown lets the document object go while the list still exists.
  EXPECT_EQ(qbxtest::call1(_DOMNodeList_X_getCount, {list}), "3");
}

// ---- Fatal errors.

using XmlNodeDeathTest = XmlNodeBase;

// A wrong argument count or an object of the wrong class is not a catchable error: it ends the
// process, so each call has to run in a child process of its own.
TEST_F(XmlNodeDeathTest, ArgumentCountsAndWrongClassesStopTheProgram) {
  // In this style the child starts the test program anew and runs this test from its beginning up
  // to the death statement. SetUp and the lines before the statement therefore run again in each
  // child and must work there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  mylogSetRt(nullptr);
  MyObject* d = doc("<r/>");
  MyObject* r = at(d, "/r");
  // The pattern is matched against the error output of the child. The node counts as an argument,
  // so {r, 1} is a count of two where getNodeType wants one.
  EXPECT_DEATH(qbxtest::call(_DOMNode_X_getNodeType, {r, 1}), "INTERNAL ERROR.*argc==1");
  // Node, prefix, name and URI make four arguments; the value that would be the fifth is left out.
  EXPECT_DEATH(qbxtest::call(_DOMNode_X_setAttributeNS, {r, "p", "a", "urn:p"}), "argc==5");
  EXPECT_DEATH(qbxtest::call(_DOMNode_X_selectByXPath, {r}), "argc>=2");
  // The count is right here, but the object is a document where a node is expected. The next line
  // does the same with a node in place of a list.
  EXPECT_DEATH(qbxtest::call(_DOMNode_X_getNodeType, {d}), "1260");
  EXPECT_DEATH(qbxtest::call(_DOMNodeList_X_getCount, {r}), "1260");
}

// ---- The methods, one row per case, in check order.

// The fixture: default and prefixed declarations, two attributes, mixed content.
const char* kFixture =
    "<r xmlns='urn:d' xmlns:p='urn:p' a1='1' p:a2='2'>"
    "<p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c><e id='i1'/><e><f/></e></r>";

// One call and what it must lead to. Several rows pass input that is wrong in more than one way,
// and the expected code then fixes which check comes first: setAttributeNS with prefix "1q" and
// name "1k" must give -15614 for the name, not -15616 for the prefix.
struct Row {
  const char* what;
  Handler h;
  const char* self;  // XPath of the node the method is called on
  // Arguments after the node; given the fixture's test and document.
  std::function<std::vector<Arg>(XmlNodeBase*, MyObject*)> args;
  // The outcome as text: "object" for any returned object, "NULL" for a null and "" for a method
  // without a result. Which object came back is not checked here but in ResultsReadBack.
  const char* result;
  // The error code as text, or "" when nothing may be raised. In that case the status must be 0 as
  // well.
  const char* raised;
  // Rows that give the unchanged text here also prove that a refused call left the tree alone.
  const char* after;  // the document saved afterwards, null: not looked at
};

using XmlNodeMethods = XmlNodeBase;

// The order of the checks differs between methods, so it must not be unified without changing
// rows. On a text node with an empty name, getElementsByTagName gives -15601 for the name, while
// getAttribute gives -15600 for the node.
TEST_F(XmlNodeMethods, Table) {
  auto none = [](XmlNodeBase*, MyObject*) { return std::vector<Arg>{}; };
  auto texts = [](std::vector<Arg> a) { return [a](XmlNodeBase*, MyObject*) { return a; }; };
  // Nodes found by XPath in the document, other arguments as given.
  auto nodes = [](std::vector<const char*> paths, std::vector<Arg> rest = {}) {
    // The captures are copies because the function is stored in a Row and called after nodes() has
    // returned. The paths are looked up at that time in the row's own document, so the arguments
    // and the node called on belong to the same tree.
    return [paths, rest](XmlNodeBase* t, MyObject* d) {
      std::vector<Arg> a;
      // A null path stands for a null argument. The row for insertBeforeChild uses this to pass a
      // linked node and no reference node.
      for (const char* p : paths) a.push_back(p ? Arg(t->at(d, p)) : Arg::null());
      a.insert(a.end(), rest.begin(), rest.end());
      return a;
    };
  };
  // Builds the argument by calling a creating method on the row's document. The result belongs to
  // that document but is not linked, so the checks for foreign and for linked nodes do not apply
  // to it.
  auto made = [](Handler h, std::vector<Arg> a) {
    return [h, a](XmlNodeBase* t, MyObject* d) {
      std::vector<Arg> all{d};
      all.insert(all.end(), a.begin(), a.end());
      return std::vector<Arg>{t->object(h, all)};
    };
  };
  // A node of a second document. It is the linked root there, yet the row expects -15624 and not
  // the -15626 of a linked node, so the owner is checked first.
  auto foreign = [](XmlNodeBase* t, MyObject*) {
    MyObject* other = t->doc("<o/>");
    return std::vector<Arg>{t->at(other, "/o")};
  };
  // The paths go by position because the fixture has a default namespace: in XPath 1.0 an
  // unprefixed name such as /r matches only elements without a namespace. R is the root, C is p:c,
  // E1 is the e with the id, E2 is the e that contains f, and TEXT is the first text in p:c.
  const char* R = "/*";
  const char* C = "/*/*[1]";
  const char* E1 = "/*/*[2]";
  const char* E2 = "/*/*[3]";
  const char* TEXT = "/*/*[1]/text()";
  // The fixture as saved() gives it back, with double quotes for the single ones of the source. It
  // is the expected text of refused calls and of calls that only read.
  const char* same =
      "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c>"
      "<e id=\"i1\"/><e><f/></e></r>";
  Row rows[] = {
      // Type, names, value.
      {"getNodeType element", _DOMNode_X_getNodeType, R, none, "ELEMENT_NODE", "", nullptr},
      {"getNodeType CDATA", _DOMNode_X_getNodeType, "/*/*[1]/node()[2]", none, "CDATA_SECTION_NODE", "", nullptr},
      {"getNodeType PI", _DOMNode_X_getNodeType, "/*/*[1]/node()[4]", none, "PROCESSING_INSTRUCTION_NODE", "",
       nullptr},
      {"getLocalName text", _DOMNode_X_getLocalName, TEXT, none, "#text", "", nullptr},
      {"getLocalName CDATA", _DOMNode_X_getLocalName, "/*/*[1]/node()[2]", none, "#cdata-section", "", nullptr},
      {"getLocalName comment", _DOMNode_X_getLocalName, "/*/*[1]/comment()", none, "#comment", "", nullptr},
      {"getLocalName PI target", _DOMNode_X_getLocalName, "/*/*[1]/node()[4]", none, "pi", "", nullptr},
      {"getNodeName prefixed", _DOMNode_X_getNodeName, C, none, "p:c", "", nullptr},
      {"getNodeName attribute", _DOMNode_X_getNodeName, "/*/@*[2]", none, "p:a2", "", nullptr},
      {"getNamespaceURI default", _DOMNode_X_getNamespaceURI, E1, none, "urn:d", "", nullptr},
      {"getNamespaceURI text", _DOMNode_X_getNamespaceURI, TEXT, none, "NULL", "", nullptr},
      {"getPrefix", _DOMNode_X_getPrefix, C, none, "p", "", nullptr},
      {"getPrefix none", _DOMNode_X_getPrefix, E1, none, "NULL", "", nullptr},
      {"setPrefix refused on text", _DOMNode_X_setPrefix, TEXT, texts({"q"}), "", "-15600", same},
      {"getNodeValue element", _DOMNode_X_getNodeValue, R, none, "NULL", "", nullptr},
      {"getNodeValue text", _DOMNode_X_getNodeValue, TEXT, none, "text", "", nullptr},
      {"getNodeValue attribute", _DOMNode_X_getNodeValue, "/*/@a1", none, "1", "", nullptr},
      {"setNodeValue text", _DOMNode_X_setNodeValue, "/*/*[1]/comment()", texts({"new"}), "", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c>text<![CDATA[<x>]]><!--new--><?pi data?></p:c>"
       "<e id=\"i1\"/><e><f/></e></r>"},
      {"setNodeValue element", _DOMNode_X_setNodeValue, R, texts({"x"}), "", "-15600", same},
      // Navigation.
      {"getParentNode of the root", _DOMNode_X_getParentNode, R, none, "NULL", "", nullptr},
      {"getParentNode of an attribute", _DOMNode_X_getParentNode, "/*/@a1", none, "NULL", "", nullptr},
      {"getParentNode", _DOMNode_X_getParentNode, TEXT, none, "object", "", nullptr},
      {"getFirstChild of text", _DOMNode_X_getFirstChild, TEXT, none, "NULL", "", nullptr},
      {"getLastChild", _DOMNode_X_getLastChild, C, none, "object", "", nullptr},
      {"getFirstChildElement of c", _DOMNode_X_getFirstChildElement, C, none, "NULL", "", nullptr},
      {"getLastChildElement", _DOMNode_X_getLastChildElement, R, none, "object", "", nullptr},
      {"getNextSibling of an attribute", _DOMNode_X_getNextSibling, "/*/@a1", none, "NULL", "", nullptr},
      {"getPreviousSibling of the first", _DOMNode_X_getPreviousSibling, C, none, "NULL", "", nullptr},
      {"getNextSiblingElement of the last", _DOMNode_X_getNextSiblingElement, E2, none, "NULL", "", nullptr},
      // Scope and serialization.
      {"isAttached", _DOMNode_X_isAttached, TEXT, none, "1", "", nullptr},
      {"lookupNamespaceURI bad prefix", _DOMNode_X_lookupNamespaceURI, E1, texts({"1p"}), "NULL", "-15616",
       nullptr},
      {"lookupNamespaceURI default", _DOMNode_X_lookupNamespaceURI, E1, texts({""}), "urn:d", "", nullptr},
      {"lookupPrefix empty", _DOMNode_X_lookupPrefix, E1, texts({""}), "NULL", "-15602", nullptr},
      {"lookupPrefix relative", _DOMNode_X_lookupPrefix, E1, texts({"rel/p"}), "NULL", "-15617", nullptr},
      {"lookupPrefix of the default", _DOMNode_X_lookupPrefix, E1, texts({"urn:d"}), "NULL", "", nullptr},
      {"isDefaultNamespace empty", _DOMNode_X_isDefaultNamespace, E1, texts({""}), "0", "-15602", nullptr},
      {"isDefaultNamespace relative", _DOMNode_X_isDefaultNamespace, E1, texts({"d"}), "0", "-15617", nullptr},
      {"toString keeps CDATA, no indentation", _DOMNode_X_toString, C, none,
       "<p:c xmlns:p=\"urn:p\">text<![CDATA[<x>]]><!--note--><?pi data?></p:c>", "", same},
      {"toString of an attribute", _DOMNode_X_toString, "/*/@p:a2", none, "p:a2=\"2\"", "", nullptr},
      {"clone shallow", _DOMNode_X_clone, E2, texts({0}), "object", "", same},
      // Element lists and creation.
      {"getElementsByTagName empty", _DOMNode_X_getElementsByTagName, TEXT, texts({""}), "NULL", "-15601", nullptr},
      {"getElementsByTagName on text", _DOMNode_X_getElementsByTagName, TEXT, texts({"e"}), "NULL", "-15600",
       nullptr},
      {"getElementsByTagName bad name", _DOMNode_X_getElementsByTagName, R, texts({"1e"}), "NULL", "-15614",
       nullptr},
      {"getElementsByTagNameNS empty URI", _DOMNode_X_getElementsByTagNameNS, TEXT, texts({"e", ""}), "NULL",
       "-15602", nullptr},
      {"getElementsByTagNameNS on text", _DOMNode_X_getElementsByTagNameNS, TEXT, texts({"e", "urn:d"}), "NULL",
       "-15600", nullptr},
      {"getElementsByTagNameNS bad name", _DOMNode_X_getElementsByTagNameNS, R, texts({"1e", "x"}), "NULL",
       "-15614", nullptr},
      {"getElementsByTagNameNS relative", _DOMNode_X_getElementsByTagNameNS, R, texts({"*", "x"}), "NULL",
       "-15617", nullptr},
      {"appendChildElement empty on text", _DOMNode_X_appendChildElement, TEXT, texts({""}), "NULL", "-15601",
       nullptr},
      {"appendChildElement on text", _DOMNode_X_appendChildElement, TEXT, texts({"n"}), "NULL", "-15600", same},
      {"appendChildElement bad name", _DOMNode_X_appendChildElement, E1, texts({"a b"}), "NULL", "-15614", same},
      {"prependChildElement", _DOMNode_X_prependChildElement, E2, texts({"n"}), "object", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c>"
       "<e id=\"i1\"/><e><n xmlns=\"\"/><f/></e></r>"},
      {"appendChildElementNS on text", _DOMNode_X_appendChildElementNS, TEXT, texts({"", "", ""}), "NULL", "-15600",
       nullptr},
      {"appendChildElementNS empty name", _DOMNode_X_appendChildElementNS, E1, texts({"q", "", ""}), "NULL",
       "-15601", nullptr},
      {"appendChildElementNS empty URI", _DOMNode_X_appendChildElementNS, E1, texts({"q", "n", ""}), "NULL",
       "-15602", nullptr},
      {"appendChildElementNS relative URI", _DOMNode_X_appendChildElementNS, E1, texts({"q", "1n", "q"}), "NULL",
       "-15617", nullptr},
      {"appendChildElementNS bad name", _DOMNode_X_appendChildElementNS, E1, texts({"1q", "1n", "urn:q"}), "NULL",
       "-15614", nullptr},
      {"appendChildElementNS bad prefix", _DOMNode_X_appendChildElementNS, E1, texts({"1q", "n", "urn:q"}), "NULL",
       "-15616", same},
      {"appendChildElementNS", _DOMNode_X_appendChildElementNS, E1, texts({"q", "n", "urn:q"}), "object", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c>"
       "<e id=\"i1\"><q:n xmlns:q=\"urn:q\"/></e><e><f/></e></r>"},
      // Tree changes.
      {"appendChild null", _DOMNode_X_appendChild, E1, texts({Arg::null()}), "", "-15605", same},
      {"appendChild itself", _DOMNode_X_appendChild, E1, nodes({E1}), "", "-15627", same},
      {"appendChild foreign", _DOMNode_X_appendChild, E1, foreign, "", "-15624", same},
      {"appendChild linked", _DOMNode_X_appendChild, E1, nodes({C}), "", "-15626", same},
      {"appendChild attribute", _DOMNode_X_appendChild, E1, made(_DOMDocument_X_createAttribute, {"x"}), "",
       "-15600", same},
      {"appendChild under text", _DOMNode_X_appendChild, TEXT, made(_DOMDocument_X_createElement, {"x"}), "",
       "-15600", same},
      {"addNextSibling", _DOMNode_X_addNextSibling, C, made(_DOMDocument_X_createElement, {"x"}), "", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c>"
       "<x xmlns=\"\"/><e id=\"i1\"/><e><f/></e></r>"},
      {"addPreviousSibling linked", _DOMNode_X_addPreviousSibling, C, nodes({E1}), "", "-15626", same},
      {"insertBeforeChild null reference", _DOMNode_X_insertBeforeChild, R, nodes({E1, nullptr}), "", "-15605",
       same},
      {"insertBeforeChild itself", _DOMNode_X_insertBeforeChild, R, nodes({R, C}), "", "-15627", same},
      {"insertBeforeChild grandchild reference", _DOMNode_X_insertBeforeChild, R,
       [](XmlNodeBase* t, MyObject* d) {
         // The reference node is f, which lies inside the third child of the root and so is not a
         // child of the root itself. The new element is unlinked, which leaves the reference as
         // the one thing wrong.
         return std::vector<Arg>{t->object(_DOMDocument_X_createElement, {d, "x"}), t->at(d, "/*/*[3]/*")};
       },
       "", "-15625", same},
      {"insertBeforeChild linked", _DOMNode_X_insertBeforeChild, R, nodes({E2, C}), "", "-15626", same},
      {"insertAfterChild", _DOMNode_X_insertAfterChild, R,
       [](XmlNodeBase* t, MyObject* d) {
         // The reference is the last child, so the new element has to become the end of the list.
         return std::vector<Arg>{t->object(_DOMDocument_X_createElement, {d, "x"}), t->at(d, "/*/*[3]")};
       },
       "", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c>"
       "<e id=\"i1\"/><e><f/></e><x xmlns=\"\"/></r>"},
      {"replaceChild old not a child", _DOMNode_X_replaceChild, E1,
       [](XmlNodeBase* t, MyObject* d) {
         // The node to be replaced is p:c, a sibling of the e the method is called on and not its
         // child.
         return std::vector<Arg>{t->object(_DOMDocument_X_createElement, {d, "x"}), t->at(d, "/*/*[1]")};
       },
       "", "-15625", same},
      {"removeChild not a child", _DOMNode_X_removeChild, R, nodes({"/*/*[3]/*"}), "", "-15625", same},
      {"removeChild", _DOMNode_X_removeChild, E2, nodes({"/*/*[3]/*"}), "", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c>"
       "<e id=\"i1\"/><e/></r>"},
      {"removeAllChildren of text", _DOMNode_X_removeAllChildren, TEXT, none, "", "-15600", same},
      {"removeAllChildren", _DOMNode_X_removeAllChildren, C, none, "", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c/><e id=\"i1\"/><e><f/></e></r>"},
      // Attributes.
      {"getAttribute on text", _DOMNode_X_getAttribute, TEXT, texts({""}), "NULL", "-15600", nullptr},
      {"getAttribute empty", _DOMNode_X_getAttribute, R, texts({""}), "NULL", "-15601", nullptr},
      {"getAttribute bad name", _DOMNode_X_getAttribute, R, texts({"p:a2"}), "NULL", "-15614", nullptr},
      {"getAttribute", _DOMNode_X_getAttribute, R, texts({"a1"}), "1", "", nullptr},
      {"getAttribute default declaration", _DOMNode_X_getAttribute, R, texts({"xmlns"}), "urn:d", "", nullptr},
      {"getAttribute absent", _DOMNode_X_getAttribute, R, texts({"a2"}), "NULL", "", nullptr},
      {"getAttributeNS empty URI", _DOMNode_X_getAttributeNS, R, texts({"a2", ""}), "NULL", "-15602", nullptr},
      {"getAttributeNS relative", _DOMNode_X_getAttributeNS, R, texts({"a2", "p"}), "NULL", "-15617", nullptr},
      {"getAttributeNS", _DOMNode_X_getAttributeNS, R, texts({"a2", "urn:p"}), "2", "", nullptr},
      {"getAttributeNS declaration", _DOMNode_X_getAttributeNS, R, texts({"p", kXmlNs}), "urn:p", "", nullptr},
      {"getAttributeNode bad name", _DOMNode_X_getAttributeNode, R, texts({"-"}), "NULL", "-15614", nullptr},
      {"getAttributeNodeNS declaration", _DOMNode_X_getAttributeNodeNS, R, texts({"p", kXmlNs}), "object", "",
       nullptr},
      {"hasAttribute bad name", _DOMNode_X_hasAttribute, R, texts({"1"}), "0", "-15614", nullptr},
      {"hasAttribute declaration", _DOMNode_X_hasAttribute, R, texts({"xmlns"}), "1", "", nullptr},
      {"hasAttributeNS relative", _DOMNode_X_hasAttributeNS, R, texts({"a2", "p"}), "0", "-15617", nullptr},
      {"hasAttributeNS", _DOMNode_X_hasAttributeNS, R, texts({"a2", "urn:p"}), "1", "", nullptr},
      {"setAttribute on text", _DOMNode_X_setAttribute, TEXT, texts({"a", "v"}), "", "-15600", same},
      {"setAttribute bad name", _DOMNode_X_setAttribute, R, texts({"a b", "v"}), "", "-15614", same},
      {"setAttribute", _DOMNode_X_setAttribute, E2, texts({"k", "v"}), "", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c>"
       "<e id=\"i1\"/><e k=\"v\"><f/></e></r>"},
      {"setAttributeNS empty prefix", _DOMNode_X_setAttributeNS, E2, texts({"", "", "", "v"}), "", "-15603", same},
      {"setAttributeNS empty name", _DOMNode_X_setAttributeNS, E2, texts({"q", "", "", "v"}), "", "-15601", same},
      {"setAttributeNS no scheme", _DOMNode_X_setAttributeNS, E2, texts({"q", "k", "q/k", "v"}), "", "-15617",
       same},
      {"setAttributeNS bad name", _DOMNode_X_setAttributeNS, E2, texts({"1q", "1k", "urn:q", "v"}), "", "-15614",
       same},
      {"setAttributeNS bad prefix", _DOMNode_X_setAttributeNS, E2, texts({"1q", "k", "urn:q", "v"}), "", "-15616",
       same},
      {"setAttributeNS xml:lang", _DOMNode_X_setAttributeNS, E2, texts({"xml", "lang", kXmlNs, "en"}), "", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c>"
       "<e id=\"i1\"/><e xml:lang=\"en\"><f/></e></r>"},
      {"setAttributeNS xml:other refused", _DOMNode_X_setAttributeNS, E2, texts({"xml", "other", kXmlNs, "x"}), "",
       "-15600", same},
      {"setAttributeNode null", _DOMNode_X_setAttributeNode, E2, texts({Arg::null()}), "", "-15605", same},
      {"setAttributeNode element", _DOMNode_X_setAttributeNode, E2, nodes({C}), "", "-15600", same},
      {"setAttributeNode linked", _DOMNode_X_setAttributeNode, E2, nodes({"/*/@a1"}), "", "-15626", same},
      {"setAttributeNode with namespace", _DOMNode_X_setAttributeNode, E2,
       made(_DOMDocument_X_createAttributeNS, {"q", "k", "urn:q"}), "", "-15600", same},
      {"setAttributeNodeNS", _DOMNode_X_setAttributeNodeNS, E2,
       made(_DOMDocument_X_createAttributeNS, {"q", "k", "urn:q"}), "", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c>"
       "<e id=\"i1\"/><e xmlns:q=\"urn:q\" q:k=\"\"><f/></e></r>"},
      {"removeAttribute on text", _DOMNode_X_removeAttribute, TEXT, texts({""}), "", "-15600", same},
      {"removeAttribute bad name", _DOMNode_X_removeAttribute, R, texts({"1"}), "", "-15614", same},
      {"removeAttribute absent", _DOMNode_X_removeAttribute, R, texts({"zz"}), "", "-15600", same},
      {"removeAttribute", _DOMNode_X_removeAttribute, E1, texts({"id"}), "", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\" p:a2=\"2\"><p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c>"
       "<e/><e><f/></e></r>"},
      {"removeAttributeNS relative", _DOMNode_X_removeAttributeNS, R, texts({"a2", "p"}), "", "-15617", same},
      {"removeAttributeNS", _DOMNode_X_removeAttributeNS, R, texts({"a2", "urn:p"}), "", "",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a1=\"1\"><p:c>text<![CDATA[<x>]]><!--note--><?pi data?></p:c>"
       "<e id=\"i1\"/><e><f/></e></r>"},
      {"setIdAttribute absent", _DOMNode_X_setIdAttribute, E2, texts({"id", 1}), "", "-15600", same},
      {"setIdAttribute", _DOMNode_X_setIdAttribute, E1, texts({"id", 1}), "", "", same},
      {"setIdAttributeNS empty URI", _DOMNode_X_setIdAttributeNS, R, texts({"a2", "", 1}), "", "-15602", same},
      {"setIdAttributeNS", _DOMNode_X_setIdAttributeNS, R, texts({"a2", "urn:p", 1}), "", "", same},
      {"hasAttributes with declarations only", _DOMNode_X_hasAttributes, C, none, "0", "", nullptr},
      {"getAttributesCount on text", _DOMNode_X_getAttributesCount, TEXT, none, "0", "-15600", nullptr},
      {"getAttributesCount with declarations", _DOMNode_X_getAttributesCount, R, none, "4", "", nullptr},
      {"getAttributeNodeItem 0", _DOMNode_X_getAttributeNodeItem, R, texts({0}), "NULL", "-15628", nullptr},
      {"getAttributeNodeItem past the count", _DOMNode_X_getAttributeNodeItem, R, texts({5}), "NULL", "-15628",
       nullptr},
      {"getAttributeNodeItem on text", _DOMNode_X_getAttributeNodeItem, TEXT, texts({1}), "NULL", "-15600",
       nullptr},
      // Children.
      {"hasChildNodes", _DOMNode_X_hasChildNodes, E1, none, "0", "", nullptr},
      {"getChildrenCount of text", _DOMNode_X_getChildrenCount, TEXT, none, "0", "", nullptr},
      {"getChildrenCount", _DOMNode_X_getChildrenCount, C, none, "4", "", nullptr},
      {"getChildNodeItem 0", _DOMNode_X_getChildNodeItem, C, texts({0}), "NULL", "-15628", nullptr},
      {"getChildNodeItem past the count", _DOMNode_X_getChildNodeItem, C, texts({5}), "NULL", "-15628", nullptr},
  };
  // Every row loads its own document, so the change made by one row is not seen by the next and
  // rows can be added or moved freely. The references of all rows stay in held until TearDown.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MyObject* d = doc(kFixture);
    MyObject* self = at(d, row.self);
    // A path that finds nothing is a mistake in the row. This ASSERT leaves the test, so the rows
    // after it are not run.
    ASSERT_NE(self, nullptr);
    // The node itself is the first argument, followed by those the row supplies.
    std::vector<Arg> args{self};
    for (Arg& a : row.args(this, d)) args.push_back(a);
    qbxtest::Outcome o = callOutcome(row.h, args);
    EXPECT_EQ(o.result, row.result);
    EXPECT_EQ(o.raised, row.raised);
    // The status is compared only for calls that raise nothing. Codes that appear in the status
    // without being raised are the subject of StatusOnlyCodes.
    if (!*row.raised) {
      EXPECT_EQ(o.status, 0);
    }
    if (row.after) {
      EXPECT_EQ(saved(d), row.after);
    }
  }
}

// The item a node-returning row gives, read through further methods.
TEST_F(XmlNodeMethods, ResultsReadBack) {
  // Checks what the table can only call "object": which node came back and what it contains.
  MyObject* d = doc(kFixture);
  MyObject* r = at(d, "/*");
  // The declaration of p as an attribute node.
  MyObject* decl = object(_DOMNode_X_getAttributeNodeItem, {r, 4});
  // The indexes run over the attributes first and the namespace declarations after them: a1 is 1,
  // p:a2 is 2, xmlns is 3 and xmlns:p is 4. This is the count of 4 that getAttributesCount gives
  // in the table.
  EXPECT_EQ(object(_DOMNode_X_getAttributeNodeNS, {r, "p", kXmlNs}), decl) << "the same cached node";
  EXPECT_EQ(str(_DOMNode_X_getNodeType, decl), "ATTRIBUTE_NODE");
  EXPECT_EQ(str(_DOMNode_X_getNodeName, decl), "xmlns:p");
  EXPECT_EQ(str(_DOMNode_X_getNamespaceURI, decl), kXmlNs);
  EXPECT_EQ(str(_DOMNode_X_getNodeValue, decl), "urn:p");
  MyObject* dflt = object(_DOMNode_X_getAttributeNodeItem, {r, 3});
  EXPECT_EQ(str(_DOMNode_X_getNodeName, dflt), "xmlns");
  // The two kinds of declaration differ here: the one with a prefix reports a namespace URI, and
  // the default one reports none.
  EXPECT_EQ(str(_DOMNode_X_getNamespaceURI, dflt), "NULL");
  EXPECT_EQ(str(_DOMNode_X_getNodeName, object(_DOMNode_X_getAttributeNodeItem, {r, 1})), "a1");
  EXPECT_EQ(str(_DOMNode_X_getNodeName, object(_DOMNode_X_getAttributeNodeItem, {r, 2})), "p:a2");
  // Children by index: the count gives the last.
  MyObject* c = at(d, "/*/*[1]");
  // The four children of p:c are the text, the CDATA section, the comment and the processing
  // instruction.
  EXPECT_EQ(object(_DOMNode_X_getChildNodeItem, {c, 4}), object(_DOMNode_X_getLastChild, {c}));
  // A shallow copy keeps attributes, drops children, has no parent.
  MyObject* copy = object(_DOMNode_X_clone, {at(d, "/*/*[3]"), 0});
  // In the document this e takes its namespace from the declaration on r. The copy has no parent
  // to take it from, so it carries a declaration of its own.
  EXPECT_EQ(str(_DOMNode_X_toString, copy), "<e xmlns=\"urn:d\"/>");
  EXPECT_EQ(str(_DOMNode_X_getParentNode, copy), "NULL");
  EXPECT_EQ(str(_DOMNode_X_isAttached, copy), "0");
  EXPECT_EQ(str(_DOMNode_X_toString, object(_DOMNode_X_clone, {at(d, "/*/*[3]"), 1})),
            "<e xmlns=\"urn:d\"><f/></e>");
  // "*" lists: the element itself first when it matches.
  MyObject* all = object(_DOMNode_X_getElementsByTagNameNS, {r, "*", "*"});
  // The five are r, p:c, the two e elements and f.
  EXPECT_EQ(qbxtest::call1(_DOMNodeList_X_getCount, {all}), "5");
  EXPECT_EQ(object(_DOMNodeList_X_getItem, {all, 1}), r);
  // Without a namespace argument "*" matches just the elements that have no namespace. The fixture
  // has none, and in the small document below a counts while b, which is in urn:b, does not.
  EXPECT_EQ(qbxtest::call1(_DOMNodeList_X_getCount, {object(_DOMNode_X_getElementsByTagName, {r, "*"})}), "0")
      << "every element has a namespace";
  MyObject* plain = doc("<a><b xmlns='urn:b'/></a>");
  EXPECT_EQ(qbxtest::call1(_DOMNodeList_X_getCount,
                           {object(_DOMNode_X_getElementsByTagName, {at(plain, "/a"), "*"})}),
            "1");
  // A setAttributeNS with the prefix xmlns declares a namespace.
  MyObject* e = at(d, "/*/*[2]");
  // The arguments are prefix, name, URI and value, so this has the effect of writing
  // xmlns:z="urn:z" on e. The new declaration is serialized with the inherited one, before the
  // attribute id.
  EXPECT_EQ(callOutcome(_DOMNode_X_setAttributeNS, {e, "xmlns", "z", kXmlNs, "urn:z"}).raised, "");
  EXPECT_EQ(str(_DOMNode_X_toString, e), "<e xmlns=\"urn:d\" xmlns:z=\"urn:z\" id=\"i1\"/>");
  // setIdAttribute registers the value: a second one with the same value is refused.
  EXPECT_EQ(callOutcome(_DOMNode_X_setIdAttribute, {e, "id", 1}).raised, "");
  MyObject* e2 = at(d, "/*/*[3]");
  callOutcome(_DOMNode_X_setAttribute, {e2, "id", "i1"});
  // Setting the equal value with setAttribute is accepted. The refusal comes when the attribute is
  // to be made an ID, since i1 is already registered for the other element.
  EXPECT_EQ(callOutcome(_DOMNode_X_setIdAttribute, {e2, "id", 1}).raised, "-15600");
}

// Two codes only set STATUS: no exception, so WHENEVER does not see them.
TEST_F(XmlNodeMethods, StatusOnlyCodes) {
  // Both codes are read from the status while raised stays empty, so a program that does not look
  // at STATUS after the call gets no sign of them.
  MyObject* d = doc(kFixture);
  MyObject* c = at(d, "/*/*[1]");
  qbxtest::Outcome o = callOutcome(_DOMNode_X_setPrefix, {c, "1q"});
  EXPECT_EQ(o.raised, "");
  EXPECT_EQ(o.status, -15616);
  o = callOutcome(_DOMNode_X_removeAttribute, {at(d, "/*"), ""});
  EXPECT_EQ(o.raised, "");
  EXPECT_EQ(o.status, -15601);
  // A null name is handled like an empty one and gives the same status.
  o = callOutcome(_DOMNode_X_removeAttribute, {at(d, "/*"), Arg::null()});
  EXPECT_EQ(o.status, -15601);
  // None of the three refused calls may have changed the tree. A freshly loaded fixture serves as
  // the comparison, so no text has to be repeated here.
  EXPECT_EQ(saved(d), saved(doc(kFixture)));
  // getCount of a list without list leaves STATUS alone.
  auto* empty = reinterpret_cast<MyObject*>(_DOMNodeList__New(nullptr, reinterpret_cast<_DOMNode*>(c)->node->doc));
  // keep() takes over a reference without adding one, so the reference that TearDown will drop is
  // acquired here.
  myobj_retain(empty);
  keep(empty);
  o = callOutcome(_DOMNodeList_X_getCount, {empty});
  EXPECT_EQ(o.result, "0");
  // Successful calls in the table end with status 0. The 1 found here shows that getCount did not
  // write a status at all.
  EXPECT_EQ(o.status, 1);
  // With no items even index 1 is past the end.
  EXPECT_EQ(callOutcome(_DOMNodeList_X_getItem, {empty, 1}).raised, "-15628");
}

TEST_F(XmlNodeMethods, XPathFromANode) {
  // Three b elements in all, two in the first p:a and one in the second. A relative path from the
  // second therefore finds 1, and //b finds 3 from any node.
  MyObject* d = doc("<r xmlns:p='urn:p'><p:a><b/><b/></p:a><p:a><b/></p:a></r>");
  MyObject* a = at(d, "/r/*[2]");
  // Folds an outcome into one string so that a case needs a single expectation: the raised code,
  // or the result with its status when no list came back, or the number of items. The query runs a
  // second time to get the list as an object that held can own.
  auto count = [&](std::vector<Arg> args) {
    qbxtest::Outcome o = callOutcome(_DOMNode_X_selectByXPath, args);
    if (!o.raised.empty()) return o.raised;
    if (o.result != "object") return o.result + " status " + std::to_string(o.status);
    MyObject* list = object(_DOMNode_X_selectByXPath, args);
    return "count " + qbxtest::call1(_DOMNodeList_X_getCount, {list});
  };
  // After the expression come pairs of prefix and URI, and a null ends them. The cases leave out
  // the null, break a pair in the middle or give a number for a URI, and each has its own expected
  // code. An expression whose value is not a node set, such as count(b), gives a null without an
  // error.
  struct Case {
    std::vector<Arg> args;
    const char* expected;
  } cases[] = {
      {{a, "b", Arg::null()}, "count 1"},  // relative to the node
      {{a, "//b", Arg::null()}, "count 3"},
      {{a, "", Arg::null()}, "-15609"},
      {{a, "b"}, "-15639"},
      {{a, "b", "x"}, "-15641"},
      {{a, "b", "q", "urn:p", "z"}, "-15638"},
      {{a, "b", "q", Arg::null()}, "-15641"},
      {{a, "b", "q", 7}, "-15641"},
      {{a, "//p:a", Arg::null()}, "count 2"},  // the document's declarations
      {{a, "//z:a", Arg::null()}, "-15636"},
      {{a, "//q:a", "q", "urn:none", "q", "urn:p"}, "count 2"},  // the last pair wins
      {{a, "//q:a", "q", "urn:p", "q", "urn:none"}, "count 0"},
      {{a, "count(b)", Arg::null()}, "NULL status 0"},
      {{a, "/", Arg::null()}, "count 0"},  // the document node is left out
      {{a, "b[", Arg::null()}, "-15637"},
  };
  // The captured node a is shared by all cases, which is possible because selecting does not
  // change the tree.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(count(c.args), c.expected);
  }
  MyObject* list = object(_DOMNode_X_selectByXPath, {a, "b", Arg::null()});
  EXPECT_EQ(callOutcome(_DOMNodeList_X_getItem, {list, 0}).raised, "-15628");
  EXPECT_EQ(callOutcome(_DOMNodeList_X_getItem, {list, 2}).raised, "-15628");
}

// Lookups on every element of a document with default and prefixed
// declarations (redeclared, undeclared, on attributes), against a model of the
// DOM Level 3 lookups over the declarations Python's xml.dom.minidom parsed.
TEST_F(XmlNodeMethods, NamespaceLookupsEqualMinidom) {
  // The attributes use single quotes because the whole text is put between double quotes on the
  // command line further down. It must also stay free of characters the shell expands there, such
  // as a dollar sign.
  const std::string text =
      "<r xmlns='urn:d' xmlns:p='urn:p'><p:a xmlns:q='urn:q'><b xmlns=''><q:c xmlns:p='urn:p2'/></b></p:a>"
      "<d xmlns='urn:d2' xmlns:s='urn:p'><s:e/></d></r>";
  // The empty prefix asks for the default namespace, and x is declared nowhere, as is urn:x among
  // the URIs, so the NULL answers are covered too.
  const std::vector<std::string> prefixes = {"", "p", "q", "s", "x"};
  const std::vector<std::string> uris = {"urn:d", "urn:p", "urn:q", "urn:p2", "urn:d2", "urn:x"};
  // The model walks from the element up through its ancestors, and the nearest match wins. At d,
  // urn:p gives s, declared on d itself, and not p from the root. At q:c, urn:p still gives p
  // through the ancestor p:a, although p is bound to urn:p2 on q:c. An empty declaration such as
  // xmlns='' ends the search and counts as no namespace.
  std::string script = R"PY(
import sys, xml.dom.minidom as m
XMLNS = "http://www.w3.org/2000/xmlns/"
doc = m.parseString(sys.argv[1])
prefixes = sys.argv[2].split(",")
uris = sys.argv[3].split(",")
def decls(e):
    for i in range(e.attributes.length):
        a = e.attributes.item(i)
        if a.namespaceURI == XMLNS:
            yield (None if a.name == "xmlns" else a.localName), a.value
def ancestors(e):
    while e is not None and e.nodeType == e.ELEMENT_NODE:
        yield e
        e = e.parentNode
def lookup_uri(e, p):
    for x in ancestors(e):
        if x.namespaceURI and x.prefix == p: return x.namespaceURI
        for dp, v in decls(x):
            if dp == p: return v or None
    return None
def lookup_prefix(e, u):
    for x in ancestors(e):
        if x.prefix and x.namespaceURI == u: return x.prefix
        for dp, v in decls(x):
            if dp and v == u: return dp
    return None
def is_default(e, u):
    for x in ancestors(e):
        if x.namespaceURI and not x.prefix: return x.namespaceURI == u
        for dp, v in decls(x):
            if dp is None: return v == u
    return False
for i, e in enumerate(doc.getElementsByTagName("*")):
    for p in prefixes:
        print(i, "uri", p, lookup_uri(e, p or None) or "NULL")
    for u in uris:
        print(i, "prefix", u, lookup_prefix(e, u) or "NULL")
        print(i, "default", u, int(is_default(e, u)))
)PY";
  // The prefixes become ",p,q,s,x", and the script's split(",") turns the leading comma back into
  // the empty first prefix. No entry may contain a comma itself.
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); i++) s += (i ? "," : "") + v[i];
    return s;
  };
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/lookups.py", script);
  // The text, the prefixes and the URIs arrive in the script as sys.argv[1] to sys.argv[3].
  std::string expected = nwxtest::run("python3 '" + dir + "/lookups.py' \"" + text + "\" '" + join(prefixes) +
                                      "' '" + join(uris) + "'");
  // The directory is removed before the output is checked, because a failing ASSERT leaves the
  // test at once.
  nwxtest::run("rm -rf '" + dir + "'");
  // Stops here if the script printed nothing, for instance because python3 could not be started.
  // Otherwise each element contributes 17 lines, 5 for the prefixes and 2 for each of the 6 URIs,
  // which makes 102 for the document.
  ASSERT_FALSE(expected.empty());

  MyObject* d = doc(text);
  // XPath gives the elements in document order, the same order as getElementsByTagName("*") in the
  // script, so equal numbers mean equal elements.
  MyObject* list = object(_DOMDocument_X_selectByXPath, {d, "//*", Arg::null()});
  int n = std::stoi(qbxtest::call1(_DOMNodeList_X_getCount, {list}));
  // The elements are r, p:a, b, q:c, d and s:e.
  ASSERT_EQ(n, 6);
  std::string got;
  for (int i = 0; i < n; i++) {
    // List items count from 1, while the script's enumerate counts from 0; k keeps the number from
    // 0 for the output.
    MyObject* e = object(_DOMNodeList_X_getItem, {list, i + 1});
    std::string k = std::to_string(i);
    for (const std::string& p : prefixes)
      got += k + " uri " + p + " " + qbxtest::call1(_DOMNode_X_lookupNamespaceURI, {e, p}) + "\n";
    // The prefix and default lines alternate for each URI as they do in the script. A change to
    // the format or order of the lines has to be made in both places.
    for (const std::string& u : uris) {
      got += k + " prefix " + u + " " + qbxtest::call1(_DOMNode_X_lookupPrefix, {e, u}) + "\n";
      got += k + " default " + u + " " + qbxtest::call1(_DOMNode_X_isDefaultNamespace, {e, u}) + "\n";
    }
  }
  // The two texts are compared whole, including the newline after the last line that both print.
  EXPECT_EQ(got, expected);
}

}  // namespace
