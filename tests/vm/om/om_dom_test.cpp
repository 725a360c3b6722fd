// om.DomDocument, om.DomNode and om.NodeList.
#include "Gui.h"
#include "aui.h"
#include "omtest.h"

namespace {

using namespace omtest;

Ref document(const char* tag) { return callO(om_DomDocument_C_create, {tag}); }
Ref root(const Ref& doc) { return callO(om_DomDocument_X_getDocumentElement, {doc}); }
Ref child(const Ref& n, const char* tag) { return callO(om_DomNode_X_createChild, {n, tag}); }
std::string xml(const Ref& n) { return callS(om_DomNode_X_toString, {n}); }

// <r><a x="1"/><b/><c/></r>
struct Abc {
  Ref doc, r, a, b, c;
  // Each initializer uses members set before it, so the members must stay declared in the order
  // doc, r, a, b, c. Creating the children in that order also fixes their order in the tree.
  Abc() : doc(document("r")), r(root(doc)), a(child(r, "a")), b(child(r, "b")), c(child(r, "c")) {
    callV(om_DomNode_X_setAttribute, {a, "x", "1"});
  }
};

// Compares the objects returned for a node with those obtained earlier, so it relies on one object
// standing for a node however it is reached. The inner block drops its Refs before
// expectBalanced() runs.
TEST_F(Om, NavigationAndOneObjectPerNode) {
  {
    Abc t;
    EXPECT_EQ(callI(om_DomNode_X_getChildCount, {t.r}), 3);
    EXPECT_EQ(callO(om_DomNode_X_getFirstChild, {t.r}), t.a);
    EXPECT_EQ(callO(om_DomNode_X_getFirstChild, {t.r}), callO(om_DomNode_X_getFirstChild, {t.r}));
    // Child positions count from 1. With three children, 1 and 3 are the ends, while 0, -1 and 4
    // give NULL.
    EXPECT_EQ(callO(om_DomNode_X_getChildByIndex, {t.r, 1}), t.a);
    EXPECT_EQ(callO(om_DomNode_X_getChildByIndex, {t.r, 3}), t.c);
    for (int i : {0, -1, 4}) EXPECT_EQ(callO(om_DomNode_X_getChildByIndex, {t.r, i}).o, nullptr) << i;
    EXPECT_EQ(callO(om_DomNode_X_getLastChild, {t.r}), t.c);
    EXPECT_EQ(callO(om_DomNode_X_getNext, {t.a}), t.b);
    EXPECT_EQ(callO(om_DomNode_X_getPrevious, {t.b}), t.a);
    EXPECT_EQ(callO(om_DomNode_X_getPrevious, {t.a}).o, nullptr);
    // The root has neither sibling nor parent; the document itself is not returned as its parent.
    EXPECT_EQ(callO(om_DomNode_X_getPrevious, {t.r}).o, nullptr);
    EXPECT_EQ(callO(om_DomNode_X_getParent, {t.b}), t.r);
    EXPECT_EQ(callO(om_DomNode_X_getParent, {t.r}).o, nullptr);
    EXPECT_EQ(callS(om_DomNode_X_getTagName, {t.b}), "b");
    // Nodes of a plain document all answer 0 here; positive ids are seen only in the
    // user-interface document further down.
    EXPECT_EQ(callI(om_DomNode_X_getId, {t.b}), 0);
    EXPECT_EQ(xml(t.r), "<?xml version='1.0' encoding='UTF-8'?>\n<r>\n  <a x=\"1\"/>\n  <b/>\n  <c/>\n</r>\n");
  }
  expectBalanced();
}

TEST_F(Om, Attributes) {
  Abc t;
  callV(om_DomNode_X_setAttribute, {t.a, "y", "z7"});
  callV(om_DomNode_X_setAttribute, {t.a, "n", " -42abc"});
  callV(om_DomNode_X_setAttribute, {t.a, "x", "2"});  // replaced where it stands
  // x was set by Abc, so y and n make three. The second value for x adds no entry and keeps x at
  // position 1.
  EXPECT_EQ(callI(om_DomNode_X_getAttributesCount, {t.a}), 3);
  EXPECT_EQ(callS(om_DomNode_X_getAttributeName, {t.a, 1}), "x");
  EXPECT_EQ(callS(om_DomNode_X_getAttributeValue, {t.a, 1}), "2");
  // Attribute positions also run from 1, so 4 and 0 lie just outside the three entries and give
  // NULL.
  EXPECT_EQ(callS(om_DomNode_X_getAttributeName, {t.a, 4}), "<null>");
  EXPECT_EQ(callS(om_DomNode_X_getAttributeValue, {t.a, 0}), "<null>");
  EXPECT_EQ(callS(om_DomNode_X_getAttribute, {t.a, "y"}), "z7");
  EXPECT_EQ(callS(om_DomNode_X_getAttribute, {t.a, "q"}), "<null>");
  EXPECT_EQ(callS(om_DomNode_X_getAttributeString, {t.a, "q", "dflt"}), "dflt");
  EXPECT_EQ(callS(om_DomNode_X_getAttributeString, {t.a, "y", "dflt"}), "z7");
  // The default 7 is used only for an attribute that is absent. A present one is read as a leading
  // number: "z7" has none and gives 0, " -42abc" skips the blank, stops at the letter and gives
  // -42.
  struct {
    const char* name;
    int expected;
  } ints[] = {{"q", 7}, {"y", 0}, {"n", -42}, {"x", 2}};
  for (auto& c : ints) EXPECT_EQ(callI(om_DomNode_X_getAttributeInteger, {t.a, c.name, 7}), c.expected) << c.name;
  callV(om_DomNode_X_removeAttribute, {t.a, "y"});
  // Removing a name that is not there changes nothing, so the count goes from 3 to 2 and not to 1.
  callV(om_DomNode_X_removeAttribute, {t.a, "absent"});
  EXPECT_EQ(callI(om_DomNode_X_getAttributesCount, {t.a}), 2);
  // A text node takes no other attribute: -8025 in STATUS and raised.
  Ref text = callO(om_DomDocument_X_createChars, {t.doc, "hi"});
  // A text node is an ordinary node with the tag @chars and a single attribute.
  EXPECT_EQ(callI(om_DomNode_X_getAttributesCount, {text}), 1);
  EXPECT_EQ(callS(om_DomNode_X_getTagName, {text}), "@chars");
  qbx_status = 0;
  callV(om_DomNode_X_setAttribute, {text, "x", "1"});
  EXPECT_EQ(qbx_status, -8025);
  // raised() returns the errors since it was last called and starts afresh, which is why later
  // checks list only their own codes.
  EXPECT_EQ(raised(), std::vector<int>{-8025});
}

TEST_F(Om, EditingResultCodes) {
  {
    Abc t;
    Ref other = document("o");
    // Made by the other document and never attached, so the only thing wrong with appending it is
    // its owner.
    Ref foreign = callO(om_DomDocument_X_createElement, {other, "f"});
    Ref text = callO(om_DomDocument_X_createChars, {t.doc, "t"});
    Ref fresh = callO(om_DomDocument_X_createElement, {t.doc, "n"});
    Ref null;
    // One refusal per row, with the receiver first, then the new node, then the reference or
    // replaced child. The last row is allowed: inserting b before itself succeeds and leaves the
    // order alone.
    struct {
      const char* what;
      int (*h)(int);
      std::vector<Ref> args;
      int status;
    } cases[] = {
        {"append foreign", om_DomNode_X_appendChild, {t.r, foreign}, -8001},
        {"append to text", om_DomNode_X_appendChild, {text, fresh}, -8003},
        {"append null", om_DomNode_X_appendChild, {t.r, null}, -8002},
        {"insert before non-child", om_DomNode_X_insertBefore, {t.a, fresh, t.c}, -8000},
        {"insert null ref", om_DomNode_X_insertBefore, {t.r, fresh, null}, -8002},
        {"replace non-child", om_DomNode_X_replaceChild, {t.a, fresh, t.b}, -8000},
        {"append ancestor", om_DomNode_X_appendChild, {t.a, t.r}, -8005},
        {"insert before itself", om_DomNode_X_insertBefore, {t.r, t.b, t.b}, 0},
    };
    for (auto& c : cases) {
      // A value no case expects, so the 0 of the last row proves that a successful edit writes
      // STATUS too.
      qbx_status = 99;
      // The argument count picks the call: two for appendChild, three for insertBefore and
      // replaceChild.
      if (c.args.size() == 2)
        callV(c.h, {c.args[0], c.args[1]});
      else
        callV(c.h, {c.args[0], c.args[1], c.args[2]});
      EXPECT_EQ(qbx_status, c.status) << c.what;
      EXPECT_EQ(raised(), c.status ? std::vector<int>{c.status} : std::vector<int>{}) << c.what;
    }
    // None of the refused edits may leave a trace, so the tree is still the one Abc built.
    EXPECT_EQ(xml(t.r), "<?xml version='1.0' encoding='UTF-8'?>\n<r>\n  <a x=\"1\"/>\n  <b/>\n  <c/>\n</r>\n");
    // Moves: a node with a parent leaves it first.
    callV(om_DomNode_X_insertBefore, {t.r, t.c, t.a});
    // Step by step: c before a gives c, a, b; appending a to b gives c, b(a); replacing c by n
    // gives n, b(a). c is then out of the tree.
    callV(om_DomNode_X_appendChild, {t.b, t.a});
    callV(om_DomNode_X_replaceChild, {t.r, fresh, t.c});
    EXPECT_EQ(xml(t.r), "<?xml version='1.0' encoding='UTF-8'?>\n<r>\n  <n/>\n  <b>\n    <a x=\"1\"/>\n  </b>\n</r>\n");
    // removeChild: a non-child gives -1 and no error; NULL gives -8002 raised.
    qbx_status = 0;
    // a has just moved below b, so it is no longer a child of r.
    callV(om_DomNode_X_removeChild, {t.r, t.a});
    EXPECT_EQ(qbx_status, -1);
    EXPECT_TRUE(raised().empty());
    callV(om_DomNode_X_removeChild, {t.r, null});
    EXPECT_EQ(qbx_status, -8002);
    EXPECT_EQ(raised(), std::vector<int>{-8002});
    // A successful removeChild leaves STATUS as it was, unlike the edits in the table, which set
    // it to 0; the 5 has to survive.
    qbx_status = 5;
    callV(om_DomNode_X_removeChild, {t.b, t.a});
    EXPECT_EQ(qbx_status, 5);
    EXPECT_EQ(callO(om_DomNode_X_getParent, {t.a}).o, nullptr);
    // Takes n out from under r, which leaves b alone there. The NULL in the next call removes
    // nothing.
    callV(om_DomDocument_X_removeElement, {t.doc, fresh});
    callV(om_DomDocument_X_removeElement, {t.doc, null});
    EXPECT_EQ(callI(om_DomNode_X_getChildCount, {t.r}), 1);
    // A text node cannot have children, so no element is returned.
    EXPECT_EQ(callO(om_DomNode_X_createChild, {text, "x"}).o, nullptr);
  }
  expectBalanced();
}

// Each method checks its receiver before doing anything: five calls give five -8083 errors, and
// those that return something return NULL.
TEST_F(Om, NullReceiverRaisesAndGivesNull) {
  Ref null;
  EXPECT_EQ(callS(om_DomNode_X_getTagName, {null}), "<null>");
  EXPECT_EQ(callO(om_DomNode_X_getParent, {null}).o, nullptr);
  callV(om_DomNode_X_setAttribute, {null, "a", "b"});
  EXPECT_EQ(callO(om_DomDocument_X_getDocumentElement, {null}).o, nullptr);
  EXPECT_EQ(callO(om_NodeList_X_item, {null, 1}).o, nullptr);
  EXPECT_EQ(raised(), (std::vector<int>{-8083, -8083, -8083, -8083, -8083}));
}

TEST_F(Om, CopyShallowAndDeepIntoAnotherDocument) {
  {
    Ref src = callO(om_DomDocument_C_createFromString, {"<p k=\"v\" m=\"w\"><q>text</q><q/></p>"});
    ASSERT_NE(src.o, nullptr);
    Ref p = root(src);
    Ref target = document("t");
    // The last argument chooses the depth: 0 copies the node with its attributes and no children,
    // 1 the whole subtree.
    Ref shallow = callO(om_DomDocument_X_copy, {target, p, 0});
    Ref deep = callO(om_DomDocument_X_copy, {target, p, 1});
    EXPECT_EQ(xml(shallow), "<?xml version='1.0' encoding='UTF-8'?>\n<p k=\"v\" m=\"w\"/>\n");
    EXPECT_EQ(xml(deep), xml(p));
    // A copy belongs to the target document from the start but hangs nowhere in it; it has to be
    // appended to become part of the tree.
    EXPECT_EQ(callO(om_DomNode_X_getParent, {deep}).o, nullptr);
    EXPECT_EQ(deep.node()->document, reinterpret_cast<DomDocument*>(target.o));
    // Copying NULL gives NULL.
    EXPECT_EQ(callO(om_DomDocument_X_copy, {target, Ref(), 1}).o, nullptr);
  }
  expectBalanced();
}

TEST_F(Om, LoadingAndParsing) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/ok.xml", "<top a=\"1\"><in/></top>");
  qbxtest::writeFile(dir + "/bad.xml", "<top><in></top>");
  {
    // Set to 5 first so that the 0 below can only come from the successful load, which resets
    // STATUS.
    qbx_status = 5;
    Ref d = callO(om_DomDocument_C_createFromXmlFile, {(dir + "/ok.xml").c_str()});
    EXPECT_EQ(qbx_status, 0);
    EXPECT_EQ(callS(om_DomNode_X_getTagName, {root(d)}), "top");
    // From a file, a missing document and a malformed one give the same -8022; malformed text in a
    // string gives -8050.
    struct {
      int (*h)(int);
      std::string arg;
      int status;
    } failures[] = {{om_DomDocument_C_createFromXmlFile, dir + "/missing.xml", -8022},
                    {om_DomDocument_C_createFromXmlFile, dir + "/bad.xml", -8022},
                    {om_DomDocument_C_createFromString, "<a><b></a>", -8050}};
    for (auto& f : failures) {
      qbx_status = 0;
      // Capturing stderr keeps whatever the failed load writes there out of the test's own output.
      qbxtest::captureStderr([&] { EXPECT_EQ(callO(f.h, {f.arg.c_str()}).o, nullptr) << f.arg; });
      EXPECT_EQ(qbx_status, f.status) << f.arg;
    }
    // Loading failures are told by NULL and STATUS alone; no error is raised.
    EXPECT_TRUE(raised().empty());
    // Under a node: the loaded element becomes its last child.
    Ref r = root(d);
    // The file's root element is put below r as a new child, beside the in element that was there
    // already.
    Ref e = callO(om_DomNode_X_loadXml, {r, (dir + "/ok.xml").c_str()});
    EXPECT_EQ(callO(om_DomNode_X_getLastChild, {r}), e);
    Ref p = callO(om_DomNode_X_parse, {r, "<z/>"});
    EXPECT_EQ(callS(om_DomNode_X_getTagName, {p}), "z");
    qbxtest::captureStderr([&] { EXPECT_EQ(callO(om_DomNode_X_parse, {r, "<z>"}).o, nullptr); });
    EXPECT_EQ(qbx_status, -8050);
    // in, the loaded top and the parsed z make three; the failed parse has added nothing.
    EXPECT_EQ(callI(om_DomNode_X_getChildCount, {r}), 3);
  }
  expectBalanced();
}

TEST_F(Om, SelectionsKeepTheirNodesAlive) {
  {
    // The inner block lets go of every Ref but the list and the document, so that afterwards only
    // the list can keep the nodes alive.
    Ref d = callO(om_DomDocument_C_createFromString, {"<a><b n=\"1\"><a/></b><b n=\"2\"/></a>"});
    Ref list;
    {
      Ref r = root(d);
      // The search includes the node it starts from: the root is item 1 and the a inside the first
      // b is item 2.
      list = callO(om_DomNode_X_selectByTagName, {r, "a"});
      EXPECT_EQ(callI(om_NodeList_X_getLength, {list}), 2);
      EXPECT_EQ(callO(om_NodeList_X_item, {list, 1}), r);
      Ref byPath = callO(om_DomNode_X_selectByPath, {r, "//b[@n=\"2\"]"});
      EXPECT_EQ(callI(om_NodeList_X_getLength, {byPath}), 1);
      // Items count from 1, so 0 and 3 fall outside the two found.
      for (int i : {0, 3}) EXPECT_EQ(callO(om_NodeList_X_item, {list, i}).o, nullptr) << i;
      Ref inner = callO(om_NodeList_X_item, {list, 2});
      Ref b = callO(om_DomNode_X_getParent, {inner});
      // Takes a selected node out of the tree. The list is not searched again, so item 2 remains
      // that node.
      callV(om_DomNode_X_removeChild, {b, inner});
      // A malformed path is no raised error: the result is an empty list and a message on stderr
      // with a code starting -805.
      std::string warn = qbxtest::captureStderr([&] {
        Ref bad = callO(om_DomNode_X_selectByPath, {r, "//["});
        EXPECT_EQ(callI(om_NodeList_X_getLength, {bad}), 0);
      });
      EXPECT_NE(warn.find("-805"), std::string::npos) << warn;
    }
    // Drops the last Ref to the document held by the test.
    d = Ref();
    // Document, root and the removed node live on in the list.
    EXPECT_EQ(callS(om_DomNode_X_getTagName, {callO(om_NodeList_X_item, {list, 2})}), "a");
    // The node was detached before, so it has no parent although its former tree still exists.
    EXPECT_EQ(callO(om_DomNode_X_getParent, {callO(om_NodeList_X_item, {list, 2})}).o, nullptr);
  }
  expectBalanced();
}

TEST_F(Om, WriteXmlAndToString) {
  std::string dir = qbxtest::tempDir();
  Abc t;
  callV(om_DomNode_X_appendChild, {t.b, callO(om_DomDocument_X_createChars, {t.doc, "1 < 2 & \"q\""})});
  callV(om_DomNode_X_appendChild, {t.c, callO(om_DomDocument_X_createEntity, {t.doc, "nbsp"})});
  std::string path = dir + "/out.xml";
  qbx_status = 0;
  // Trailing blanks are cut from the file name; the file is read back below under the name without
  // them.
  callV(om_DomNode_X_writeXml, {t.r, (path + "   ").c_str()});
  EXPECT_EQ(qbx_status, 0);
  // In text, < and & are escaped while double quotes stay as they are, and an entity node is
  // written as its reference. Elements holding text or an entity are kept on one line.
  std::string expected =
      "<?xml version='1.0' encoding='UTF-8'?>\n<r>\n  <a x=\"1\"/>\n  <b>1 &lt; 2 &amp; \"q\"</b>\n  <c>&nbsp;</c>\n</r>\n";
  EXPECT_EQ(qbxtest::readFile(path), expected);
  EXPECT_EQ(xml(t.r), expected);
  // A file that cannot be created: nothing written, the reason in STATUS, no error.
  callV(om_DomNode_X_writeXml, {t.r, (dir + "/no/such/dir/x.xml").c_str()});
  // The same code the file writer in the SAX tests gives for a path it cannot create.
  EXPECT_EQ(qbx_status, -6340);
  EXPECT_TRUE(raised().empty());
  // No handler: -8002.
  callV(om_DomNode_X_write, {t.r, Ref()});
  EXPECT_EQ(raised(), std::vector<int>{-8002});
}

// ---- the user-interface document: the same methods, checked by its table

class OmUi : public Om {
 protected:
  // The base fixture comes first and the document last; TearDown undoes this in reverse, closing
  // the document while the base set-up still stands.
  void SetUp() override {
    Om::SetUp();
    aui_init();
    gui_openDocument();
  }
  void TearDown() override {
    gui_closeDocument();
    Om::TearDown();
  }
  // Passing the document over the VM stack gives it in the object form that the om methods take.
  Ref uiRoot() {
    qbx_pushDomDocumentP(ui_document);
    MyObject* o;
    qbx_popObjectP(&o);
    Ref doc(o);
    return root(doc);
  }
};

TEST_F(OmUi, EditsGoThroughTheSchemaChecks) {
  Ref r = uiRoot();
  // Window is allowed below the root, so the node is created; Form, tried below, is not.
  Ref w = child(r, "Window");
  ASSERT_NE(w.o, nullptr);
  // Created nodes of this document get positive ids that getElementById can find; the root has 0.
  EXPECT_GT(callI(om_DomNode_X_getId, {w}), 0);
  EXPECT_EQ(callI(om_DomNode_X_getId, {r}), 0);
  Ref doc;
  {
    qbx_pushDomDocumentP(ui_document);
    MyObject* o;
    qbx_popObjectP(&o);
    doc = Ref(o);
  }
  EXPECT_EQ(callO(om_DomDocument_X_getElementById, {doc, callI(om_DomNode_X_getId, {w})}), w);
  callV(om_DomNode_X_setAttribute, {w, "name", "w1"});
  EXPECT_EQ(callS(om_DomNode_X_getAttribute, {w, "name"}), "w1");
  // In this document a breach of the schema ends the program with status 1. EXPECT_EXIT runs each
  // such call in a child process, so the document here is untouched by it.
  EXPECT_EXIT(child(r, "Form"), testing::ExitedWithCode(1), "ERROR\\(-8003\\):.*child\\.tagName=Form");
  EXPECT_EXIT(callV(om_DomNode_X_setAttribute, {w, "value", "x"}), testing::ExitedWithCode(1), "ERROR\\(-8023\\)");
  Ref plain = document("x");
  // The schema applies to copies as well: the tag x is fine in its own document but refused on the
  // way into this one.
  EXPECT_EXIT(callO(om_DomDocument_X_copy, {doc, root(plain), 0}), testing::ExitedWithCode(1), "ERROR\\(-8003\\)");
}

}  // namespace
