// Protocol lines of the remote driver: refresh records in both syntaxes, value
// quoting, and event lines from an untrusted front end.
#include <gtest/gtest.h>

#include "RemoteUi.h"
#include "uitest.h"

using uitest::S;

namespace {

// Adds nothing to UiTree, which supplies the document and its root; the name only groups the
// tests.
class RemoteProtocol : public uitest::UiTree {};

TEST_F(RemoteProtocol, EmptyRefreshInBothSyntaxes) {
  RemoteLine plain, json;
  // The second argument is the number the line carries, the third chooses JSON. endLine closes the
  // list and adds the newline, so a refresh without records is still a complete line.
  remoteUi_beginLine(plain, 0, false);
  remoteUi_endLine(plain);
  remoteUi_beginLine(json, 7, true);
  remoteUi_endLine(json);
  EXPECT_EQ(plain.text, "om 0 {}\n");
  EXPECT_EQ(json.text, "[\"om\",7,[]]\n");
}

TEST_F(RemoteProtocol, QuoteValueTable) {
  AttrDef* width = getAttrDef(aui_getNodeDef(N_Window), A_width);  // S
  AttrDef* posX = getAttrDef(aui_getNodeDef(N_Window), A_posX);    // I
  AttrDef* border = getAttrDef(aui_getNodeDef(N_Window), A_border);  // B
  struct Case {
    const AttrDef* def;
    const char* value;  // null: no value
    bool json;
    const char* want;
  } cases[] = {
      {width, "a\"b\\c\nd", false, "\"a\\\"b\\\\c\\nd\""},
      {width, "a\"b\\c\nd", true, "\"a\\\"b\\\\c\\nd\""},
      {width, nullptr, false, "\"\""},
      {posX, "12", false, "\"12\""},
      {posX, "12", true, "12"},
      {posX, "-3", true, "-3"},
      {posX, "1 ]", true, "\"1 ]\""},  // not a number: quoted, the line stays JSON
      {border, nullptr, true, "null"},
      {border, "", true, "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    remoteUi_quoteValue(out, c.def, c.value ? S(c.value) : nullptr, c.json);
    EXPECT_EQ(out, c.want) << (c.value ? c.value : "(none)") << " json=" << c.json;
  }
}

TEST_F(RemoteProtocol, AddedSubtreeLeavesOutRuntimeSideParts) {
  DomNode* w = child(root, N_Window);
  mydom_setAttrS(w, A_text, "main");
  mydom_setAttrS(w, A_posX, "3");
  mydom_setAttrS(root, A_clickedCanvasItemId, "5");  // runtime-side attribute
  DomNode* m = child(w, N_Menu);
  // The excluded Menu must be missing from both outputs, which leaves Message as the only child
  // listed.
  gui_setNodeFlags(m, gui_nodeFlags(m) | GUI_NODE_EXCLUDED);
  child(w, N_Message);

  RemoteLine plain;
  remoteUi_beginLine(plain, 1, false);
  remoteUi_addNode(plain, w);
  // Writes a record with just the id and leaves the node in the tree, which is why the same window
  // can be added again to the JSON line below. Records stand in the line in the order of the
  // calls.
  remoteUi_removeNode(plain, w);
  remoteUi_endLine(plain);
  int wid = gui_nodeId(w), mid = gui_nodeId(w->lastChild);
  EXPECT_EQ(plain.text, "om 1 {{an 0 Window " + std::to_string(wid) + " {{text \"main\"} {posX \"3\"}} {{Message " +
                            std::to_string(mid) + " {} {}}}} {rn " + std::to_string(wid) + "}}\n");

  RemoteLine json;
  remoteUi_beginLine(json, 2, true);
  remoteUi_addNode(json, root->firstChild);
  remoteUi_endLine(json);
  // The same content as the plain line, but posX is the bare number 3 here and "3" in quotes
  // there.
  EXPECT_EQ(json.text, "[\"om\",2,[[\"a\",0,\"Window\"," + std::to_string(wid) +
                           ",{\"text\":\"main\",\"posX\":3},[[\"Message\"," + std::to_string(mid) + ",{},[]]]]]]\n");
}

TEST_F(RemoteProtocol, UpdateCarriesOnlyChangedAttributesAndClearsMarks) {
  DomNode* w = child(root, N_Window);
  mydom_setAttrS(w, A_text, "a");
  mydom_setAttrS(w, A_posX, "1");
  // Sends everything once and so clears the change marks. Without it the text "a" would still
  // count as changed and appear in the update.
  uitest::refresh();
  mydom_setAttrS(w, A_posX, "2");
  RemoteLine line;
  remoteUi_beginLine(line, 3, false);
  remoteUi_updateNode(line, w);
  remoteUi_updateNode(line, w);  // marks were cleared: nothing the second time
  remoteUi_endLine(line);
  std::string id = std::to_string(gui_nodeId(w));
  // The second record is still written, with an empty attribute list.
  EXPECT_EQ(line.text, "om 3 {{un " + id + " {{posX \"2\"}}} {un " + id + " {}}}\n");
}

TEST_F(RemoteProtocol, HiddenFormFieldSendsNoValue) {
  DomNode* w = child(root, N_Window);
  DomNode* f = child(child(child(w, N_Form), N_Grid), N_FormField);
  mydom_setAttrS(f, A_value, "secret");
  mydom_setAttrS(f, A_hidden, "1");
  child(f, N_Edit);
  RemoteLine line;
  remoteUi_beginLine(line, 0, false);
  // The value stays on the node and only its sent form is blanked, so both checks are needed: an
  // empty value is present, and the text appears nowhere in the line. The line is only searched,
  // so it is not ended.
  remoteUi_addNode(line, f);
  EXPECT_NE(line.text.find("{value \"\"}"), std::string::npos) << line.text;
  EXPECT_EQ(line.text.find("secret"), std::string::npos);
}

// ---- event lines

struct Parsed {
  DomNode* om = nullptr;
  // The nodes that idRef attributes point to, not copies. Each comes with a reference of its own
  // that must be given back, as must the one on om.
  std::vector<DomNode*> refs;
  // Tells a refused line from an ignored one: both give a null om, but only a refused line sets a
  // message.
  std::string error;
  ~Parsed() {
    for (DomNode* n : refs) mydom_nodeRelease(n);
    if (om) mydom_nodeRelease(om);
  }
};

TEST_F(RemoteProtocol, EventLineWithTwoEvents) {
  DomNode* w = child(root, N_Window);
  std::string wid = std::to_string(gui_nodeId(w));
  Parsed p;
  // After the number come the attributes of _om and then its children. An event is written the
  // same way, and its own child list may be left out, as in the KeyEvent here.
  p.om = remoteUi_parseEventLine(ui_document,
                                 ("event _om 4 {} {{ActionEvent 0 {{idRef \"" + wid +
                                  "\"}} {}} {KeyEvent 1 {{keyName \"F1\"} {idRef 0}}}}")
                                     .c_str(),
                                 &p.refs, &p.error);
  ASSERT_NE(p.om, nullptr) << p.error;
  ASSERT_EQ(mydom_getChildCount(p.om), 2);
  EXPECT_EQ(p.om->firstChild->tagName, N_ActionEvent);
  EXPECT_STREQ(mydom_getAttrSS(p.om->firstChild, "idRef"), wid.c_str());
  EXPECT_EQ(p.om->lastChild->tagName, N_KeyEvent);
  EXPECT_STREQ(mydom_getAttrSS(p.om->lastChild, "keyName"), "F1");
  ASSERT_EQ(p.refs.size(), 1u);  // idRef 0 references nothing
  EXPECT_EQ(p.refs[0], w);
}

TEST_F(RemoteProtocol, EventLineWithoutChildrenIsTheOmItself) {
  Parsed p;
  p.om = remoteUi_parseEventLine(ui_document, "event _om 9 {}", &p.refs, &p.error);
  ASSERT_NE(p.om, nullptr) << p.error;
  EXPECT_STREQ(p.om->tagName->chars, "_om");
  EXPECT_EQ(p.om->firstChild, nullptr);
}

TEST_F(RemoteProtocol, ReferencesOnlyForExistingPositiveIds) {
  Parsed p;
  // An id that finds no node is not an error: both events are built and keep their idRef text, but
  // no reference is taken.
  p.om = remoteUi_parseEventLine(
      ui_document, "event _om 1 {} {{ActionEvent 0 {{idRef \"-1\"}}} {ActionEvent 1 {{idRef \"999\"}}}}", &p.refs,
      &p.error);
  ASSERT_NE(p.om, nullptr) << p.error;
  EXPECT_TRUE(p.refs.empty());
  EXPECT_STREQ(mydom_getAttrSS(p.om->firstChild, "idRef"), "-1");
}

// Front-end input is untrusted: nothing here may stop the program or leave
// nodes behind (the fixture checks the pools).
TEST_F(RemoteProtocol, MalformedOrRefusedEventLinesBuildNothing) {
  // Gives the last line below a real node to refer to.
  DomNode* w = child(root, N_Window);
  std::string wid = std::to_string(gui_nodeId(w));
  const char* lines[] = {
      "event",
      "event Window 1 {}",                                  // top must be _om
      "event _om {}",                                       // number missing
      "event _om 1 {{idRef}}",                              // value missing
      "event _om 1 {} {{ActionEvent 0 {{idRef \"1\"}",      // cut short
      "event _om 1 {} {{Bogus 0 {} {}}}",                   // unknown type
      "event _om 1 {} {{Window 0 {} {}}}",                  // type not allowed below _om
      "event _om 1 {} {{ActionEvent 0 {{nope \"1\"}} {}}}",  // attribute refused
      "event _om 1 {} {} trailing",
      "event _om 1 {\"unterminated",
  };
  for (const char* line : lines) {
    // A new Parsed for each line, so that no message or reference from the line before can hide a
    // failure.
    Parsed p;
    p.om = remoteUi_parseEventLine(ui_document, line, &p.refs, &p.error);
    EXPECT_EQ(p.om, nullptr) << line;
    EXPECT_FALSE(p.error.empty()) << line;
  }
  // A reference taken before the failure is dropped with the rest.
  Parsed p;
  // The ActionEvent is good and takes a reference to the window before Bogus is refused. The count
  // must be back at 1 afterwards, and refs must be empty too, or the destructor of Parsed would
  // release the window a second time.
  p.om = remoteUi_parseEventLine(
      ui_document, ("event _om 1 {} {{ActionEvent 0 {{idRef \"" + wid + "\"}} {}} {Bogus 1}}").c_str(), &p.refs,
      &p.error);
  EXPECT_EQ(p.om, nullptr);
  EXPECT_TRUE(p.refs.empty());
  EXPECT_EQ(w->refCount, 1);
}

TEST_F(RemoteProtocol, LinesNotBeginningWithEventAreIgnored) {
  Parsed p;
  p.om = remoteUi_parseEventLine(ui_document, "interrupt", &p.refs, &p.error);
  EXPECT_EQ(p.om, nullptr);
  // An empty message is what sets this case apart from the malformed lines above.
  EXPECT_TRUE(p.error.empty());
}

}  // namespace
