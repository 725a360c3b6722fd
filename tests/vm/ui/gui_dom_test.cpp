// The user-interface tree: ids, change states and marks as a refresh sees
// them, removals queued for the front end, and the fatal schema violations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uitest.h"

namespace {

using uitest::refresh;
using uitest::S;
using Lines = std::vector<std::string>;

// Tests compare refresh() with a list of lines: "-id" is a removal, "+id Type" an added subtree
// named by its top node, "~id attr=value" a changed attribute. The order of the lines is part of
// each check.
class Tree : public uitest::UiTree {};

// Reads the id at the moment of the call, so it must not be used on a node that a refresh has
// already freed.
std::string id(DomNode* n) { return std::to_string(gui_nodeId(n)); }

TEST_F(Tree, IdsStartAtZeroAndFreedIdsComeBackLastFirst) {
  EXPECT_EQ(gui_nodeId(root), 0);
  EXPECT_EQ(mydom_getElementById(ui_document, 0), root);
  std::vector<DomNode*> w;
  // The root holds id 0, so w[i] gets id i + 1 and w[6] is 7.
  for (int i = 0; i < 9; i++) w.push_back(child(root, N_Window));
  EXPECT_EQ(gui_nodeId(w[6]), 7);
  mydom_removeChild(root, w[6]);  // new node: freed at once, nothing queued
  EXPECT_EQ(gui_removalCount(), 0);
  EXPECT_EQ(mydom_getElementById(ui_document, 7), nullptr);
  mydom_removeChild(root, w[2]);  // id 3
  mydom_removeChild(root, w[4]);  // id 5
  // Ids were freed in the order 7, 3, 5 and come back as 5, 3, 7. With 0 to 9 in use again, the
  // next window gets the fresh id 10.
  EXPECT_EQ(gui_nodeId(child(root, N_Window)), 5);
  EXPECT_EQ(gui_nodeId(child(root, N_Window)), 3);
  EXPECT_EQ(gui_nodeId(child(root, N_Window)), 7);
  EXPECT_EQ(gui_nodeId(child(root, N_Window)), 10);
  // 11 is the first id never handed out, one above the highest in use; the other two lie outside
  // the range on either side. Each gives null.
  for (int i : {-1, 11, 100000}) EXPECT_EQ(mydom_getElementById(ui_document, i), nullptr) << i;
}

TEST_F(Tree, IdTableGrowsPastItsFirstCapacity) {
  DomNode* w = child(root, N_Window);
  DomNode* f = child(w, N_Form);
  DomNode* last = nullptr;
  // Window and form take ids 1 and 2, so the grids run from 3 and the 2500th gets 2502. The
  // lookups afterwards show that both new and early entries survive the growth.
  for (int i = 0; i < 2500; i++) last = child(f, N_Grid);
  EXPECT_EQ(gui_nodeId(last), 2502);
  EXPECT_EQ(mydom_getElementById(ui_document, 2502), last);
  EXPECT_EQ(mydom_getElementById(ui_document, 1), w);
}

TEST_F(Tree, NewNodesAreSentOnceAndChangesAfterwards) {
  DomNode* w = child(root, N_Window);
  mydom_setAttrS(w, A_text, "a");
  // One line stands for the whole new subtree: neither the window nor its text gets a line of its
  // own.
  EXPECT_EQ(refresh(), (Lines{"+0 UserInterface"}));
  EXPECT_EQ(gui_nodeState(root), GUI_STATE_CLEAN);
  mydom_setAttrS(w, A_text, "b");
  EXPECT_EQ(gui_nodeState(w), GUI_STATE_CHANGED);
  // A change marks the ancestors as well, up to the root.
  EXPECT_EQ(gui_nodeState(root), GUI_STATE_CHANGED);
  DomNode* f = child(w, N_Form);
  // The addition comes first although the text was changed before the form was created.
  EXPECT_EQ(refresh(), (Lines{"+" + id(f) + " Form", "~" + id(w) + " text=b"}));
  EXPECT_EQ(refresh(), Lines{});
}

TEST_F(Tree, WhatMarksNothing) {
  DomNode* w = child(root, N_Window);
  mydom_setAttrS(w, A_text, "a");
  // Gives the window an empty style, so that the null value set below meets an empty one.
  mydom_setAttrS(w, A_style, "");
  DomNode* styles = child(root, N_StyleList);
  refresh();
  // The same value, or an empty value over an empty one.
  mydom_setAttrS(w, A_text, "a");
  mydom_setAttr(w, A_style, mystr_createQbxNull());
  // A runtime-side attribute.
  mydom_setAttrS(styles, A_fileName, "/x/default.4st");
  mydom_setAttrS(root, A_clickedCanvasItemId, "4");
  // Marks travel up to the root, so a clean root shows that neither the window nor the style list
  // was marked.
  EXPECT_EQ(gui_nodeState(root), GUI_STATE_CLEAN);
  EXPECT_EQ(refresh(), Lines{});
  EXPECT_EQ(mydom_getAttrNode(styles, A_fileName)->layerFlags, GUI_ATTR_NOTSENT);
}

TEST_F(Tree, CreatedChangedAndRemovedBetweenRefreshesSendsNothing) {
  DomNode* w = child(root, N_Window);
  refresh();
  // The form is created after the refresh, so the front end has never heard of it and its removal
  // need not be queued.
  DomNode* f = child(w, N_Form);
  mydom_setAttrS(f, A_text, "x");
  mydom_removeChild(w, f);
  EXPECT_EQ(gui_removalCount(), 0);
  EXPECT_EQ(refresh(), Lines{});
}

TEST_F(Tree, MovingASentNodeIsOneRemovalAndOneAddition) {
  DomNode* w1 = child(root, N_Window);
  DomNode* w2 = child(root, N_Window);
  DomNode* f = child(w1, N_Form);
  DomNode* g = child(f, N_Grid);
  refresh();
  // Appending a node that already has a parent moves it; no separate removal call is needed.
  ASSERT_EQ(mydom_appendChild(w2, f), 0);
  EXPECT_EQ(gui_nodeState(g), GUI_STATE_NEW);  // the subtree goes out whole again
  // The form keeps its id through the move, so the same id is first removed and then added. The
  // grid below it travels with the form and has no line.
  EXPECT_EQ(refresh(), (Lines{"-" + id(f), "+" + id(f) + " Form"}));
  // Replacing a sent node queues the old one's removal. The refresh frees
  // the old node, so its id is taken before.
  DomNode* f2 = mydom_createNode(ui_document, N_Form);
  const std::string oldId = id(f);
  ASSERT_EQ(mydom_replaceChild(w2, f2, f), 0);
  EXPECT_EQ(refresh(), (Lines{"-" + oldId, "+" + id(f2) + " Form"}));
  EXPECT_EQ(mydom_getElementById(ui_document, 3), nullptr);  // the old form is gone, and its id free
}

TEST_F(Tree, RuntimeSideTypesAndTheirSubtreesAreNotSent) {
  DomNode* w = child(root, N_Window);
  DomNode* f = child(w, N_Form);
  DomNode* phantom = child(f, N_PhantomFormField);
  child(phantom, N_PhantomEdit);
  refresh();
  mydom_setAttrS(phantom, A_value, "v");  // tracked, but never sent
  // The change still marks the path above the phantom field, so a marked node does not mean that
  // the refresh has something to send.
  EXPECT_EQ(gui_nodeState(f), GUI_STATE_CHANGED);
  EXPECT_EQ(refresh(), Lines{});
}

TEST_F(Tree, BaseErrorsAreReturnedAndMarkNothing) {
  DomNode* w = child(root, N_Window);
  DomNode* f = child(w, N_Form);
  // Created without a parent. The failed insert below does not attach it, so the test still owns
  // it and frees it at the end.
  DomNode* other = mydom_createNode(ui_document, N_Form);
  refresh();
  // The root is no child of the window, so it cannot serve as the position to insert before. In
  // the next call the form is a grandchild of the root, which is not enough for a removal either.
  EXPECT_EQ(mydom_insertBefore(w, other, root), MYDOM_E_NOTCHILD);
  EXPECT_EQ(mydom_removeChild(root, f), MYDOM_E_NOTCHILD);
  EXPECT_EQ(mydom_appendChild(w, nullptr), MYDOM_E_NULL);
  EXPECT_EQ(gui_nodeState(root), GUI_STATE_CLEAN);
  EXPECT_EQ(gui_removalCount(), 0);
  DomNode_free(other);
}

// Plain pointers into the tree, which owns the nodes; they are valid only while the document stays
// open.
struct Fields {
  DomNode *form, *grid, *group, *field, *matrix, *valueList;
};

// Form > Grid > Group > FormField(value) and Matrix > ValueList, all sent.
Fields fieldsUnderGroup(DomNode* root) {
  Fields x{};
  DomNode* w = mydom_createChild(root, N_Window);
  x.form = mydom_createChild(w, N_Form);
  x.grid = mydom_createChild(x.form, N_Grid);
  x.group = mydom_createChild(x.grid, N_Group);
  x.field = mydom_createChild(x.group, N_FormField);
  mydom_setAttrS(x.field, A_value, "42");
  x.matrix = mydom_createChild(x.group, N_Matrix);
  x.valueList = mydom_createChild(x.matrix, N_ValueList);
  // Clears the new state of all these nodes, so that the tests see only the changes they make
  // themselves.
  refresh();
  return x;
}

TEST_F(Tree, ShowingAGroupAgainResendsFieldValuesBelowIt) {
  Fields x = fieldsUnderGroup(root);
  mydom_setAttrS(x.group, A_hidden, "1");
  EXPECT_TRUE(gui_nodeFlags(x.group) & GUI_NODE_HIDDEN);
  refresh();
  gui_setNodeState(x.valueList, GUI_STATE_NEW);  // a value list held back while hidden
  // The hidden flag of the node follows the attribute: "1" sets it and "0" clears it.
  mydom_setAttrS(x.group, A_hidden, "0");
  EXPECT_FALSE(gui_nodeFlags(x.group) & GUI_NODE_HIDDEN);
  // The matrix has no line of its own below; its mark lies on the path to the value list, which
  // goes out as an addition. The field's value has not changed and is sent again only because its
  // group is shown.
  EXPECT_EQ(gui_nodeState(x.matrix), GUI_STATE_CHANGED);
  EXPECT_EQ(refresh(), (Lines{"+" + id(x.valueList) + " ValueList", "~" + id(x.group) + " hidden=0",
                              "~" + id(x.field) + " value=42"}));
}

TEST_F(Tree, ShowingAFormOrAboveAHiddenGroupResendsNothing) {
  Fields x = fieldsUnderGroup(root);
  // The form was never hidden, but the attribute was absent before, so "0" counts as a change. The
  // field's value stays out of the refresh.
  mydom_setAttrS(x.form, A_hidden, "0");
  EXPECT_EQ(refresh(), (Lines{"~" + id(x.form) + " hidden=0"}));
  mydom_setAttrS(x.group, A_hidden, "1");
  // Sends the group's own hidden=1, which would otherwise turn up in the last comparison.
  refresh();
  mydom_setAttrS(x.grid, A_hidden, "0");  // the walk stops at the hidden group
  EXPECT_EQ(refresh(), (Lines{"~" + id(x.grid) + " hidden=0"}));
}

TEST_F(Tree, RemovingAnAttributeOfANewNode) {
  DomNode* w = child(root, N_Window);
  mydom_setAttrS(w, A_text, "a");
  // This must come before the refresh: once the node has been sent, removing an attribute it has
  // ends the program with -8026.
  EXPECT_EQ(mydom_removeAttr(w, A_text), 0);
  EXPECT_EQ(mydom_getAttr(w, A_text), nullptr);
  refresh();
  // An attribute the sent node does not have: nothing to remove.
  EXPECT_EQ(mydom_removeAttr(w, A_style), 0);
}

TEST_F(Tree, WhiteSpaceBetweenLoadedElementsMakesNoNodes) {
  MyString* xml = nullptr;
  s_ass(&xml, S("<Window name=\"w\">\n  <Form>\n\t<Grid/>\n  </Form>\n</Window>\n"));
  DomNode* w = mydom_parse(ui_document, root, xml);
  s_free(&xml);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(mydom_getChildCount(w), 1);
  EXPECT_EQ(mydom_getChildCount(w->firstChild), 1);
  // Two firstChild steps lead from the window to the grid; a node made from the line breaks or
  // tabs would stand in the way. The loaded nodes are registered like created ones: state new, and
  // an id above the root's 0.
  EXPECT_EQ(gui_nodeState(w->firstChild->firstChild), GUI_STATE_NEW);
  EXPECT_GT(gui_nodeId(w->firstChild->firstChild), 0);
}

TEST_F(Tree, NodesOutlivingTheDocumentForgetTheirIds) {
  DomNode* w = child(root, N_Window);
  // The extra reference keeps the window alive when the document closes; the release below gives
  // it back.
  mydom_nodeRetain(w);
  gui_closeDocument();
  EXPECT_EQ(gui_nodeId(w), -1);
  mydom_nodeRelease(w);  // frees it without touching the gone id table
  gui_openDocument();
  // Numbering starts afresh with each document. The new root is read from ui_document and not
  // through the fixture, whose root was taken before the close.
  EXPECT_EQ(gui_nodeId(ui_document->root), 0);
}

TEST_F(Tree, QueuedRemovalsAreReleasedWithTheDocument) {
  DomNode* w = child(root, N_Window);
  child(w, N_Form);
  refresh();
  mydom_removeElement(ui_document, w);
  // One queue entry covers the window together with the form below it.
  EXPECT_EQ(gui_removalCount(), 1);
  // The fixture's pool check shows the queued subtree freed with the document.
}

// ---- fatal violations of the schema, each in a child process

class TreeDeath : public uitest::UiTree {};

// EXPECT_EXIT runs its statement in a child process, so a violation leaves this process's tree as
// it was and the next check goes on with the same nodes.
TEST_F(TreeDeath, SchemaViolationsStopTheProgram) {
  DomNode* w = child(root, N_Window);
  EXPECT_EXIT(mydom_createNode(ui_document, S("Windows")), testing::ExitedWithCode(1),
              "ERROR\\(-8003\\):.*schema refuses the node\\. Windows\n");
  EXPECT_EXIT(child(root, N_Form), testing::ExitedWithCode(1),
              "ERROR\\(-8003\\):.* parent\\.tagName=UserInterface child\\.tagName=Form\n");
  // Screen inherits Layouter's attributes but not its children (Control).
  DomNode* form = child(w, N_Form);
  DomNode* screen = child(form, N_Screen);
  // Accepted, which shows that the attribute is inherited; the refusal that follows is about the
  // child alone.
  mydom_setAttrS(screen, A_posX, "1");
  EXPECT_EXIT(child(screen, N_Control), testing::ExitedWithCode(1),
              "parent\\.tagName=Screen child\\.tagName=Control\n");
  EXPECT_EXIT(mydom_setAttrS(w, A_value, "x"), testing::ExitedWithCode(1),
              "ERROR\\(-8023\\):The attribute 'value' is not allowed on a node of type 'Window'\\.\n");
  EXPECT_EXIT(mydom_setAttrS(w, S("wipx"), "x"), testing::ExitedWithCode(1), "ERROR\\(-8023\\):The attribute 'wipx'");
  // The dot makes the difference: "wipx" was refused just above.
  mydom_setAttrS(w, S("wip.x"), "1");  // accepted everywhere
  // Text with visible characters is fatal, unlike the white space between elements that a load
  // drops.
  EXPECT_EXIT(mydom_createChars(ui_document, S(" text ")), testing::ExitedWithCode(1),
              "ERROR\\(-8024\\):Text content is not allowed in the user-interface tree\\.\n");
  EXPECT_EXIT(mydom_createEntity(ui_document, S("amp")), testing::ExitedWithCode(1), "ERROR\\(-8024\\)");
  // The XML string is made inside the child process, so this process has nothing to free.
  EXPECT_EXIT(
      {
        MyString* xml = nullptr;
        s_ass(&xml, S("<Window><Form>hello</Form></Window>"));
        mydom_parse(ui_document, root, xml);
      },
      testing::ExitedWithCode(1), "ERROR\\(-8024\\)");
  mydom_setAttrS(w, A_text, "t");
  refresh();
  EXPECT_EXIT(mydom_removeAttr(w, A_text), testing::ExitedWithCode(1),
              "ERROR\\(-8026\\):The attribute 'text' of a node of type 'Window' cannot be removed");
  // This style is set after the refresh and has not been sent itself. Its removal is fatal all the
  // same, because what counts is that the node has been sent.
  mydom_setAttrS(w, A_style, "s");
  EXPECT_EXIT(mydom_removeAttr(w, A_style), testing::ExitedWithCode(1), "ERROR\\(-8026\\)");
}

}  // namespace
