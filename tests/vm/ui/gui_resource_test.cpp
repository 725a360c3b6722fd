// Resource files loaded into the user-interface tree from the fixtures
// folder, the action defaults the front end may see, and the decorations they
// give to buttons, toolbar items, menu commands and actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "myLog.h"
#include "myRuntime.h"
#include "uitest.h"
#include "logdetail.h"

namespace {

using uitest::refresh;
using uitest::S;
using Lines = std::vector<std::string>;

const std::string kFixtures = QBX_TEST_SOURCE_DIR "/vm/ui/fixtures";

using logdetail::g_detail;
using logdetail::kDetailOnly;

// Points the runtime's search path at the fixtures, behind a folder that does not exist, so every
// successful load also shows that the search goes on past a missing folder.
class Resource : public uitest::UiTree {
 protected:
  void SetUp() override {
    UiTree::SetUp();
    // The path is a global of the runtime, so it is saved before it is overwritten and put back in
    // TearDown.
    s_ass(&saved_, runtime_formPath);
    s_ass(&runtime_formPath, S(("/nonexistent:" + kFixtures).c_str()));
    mylogSetRt(&kDetailOnly);
  }
  void TearDown() override {
    mylogSetRt(nullptr);
    s_ass(&runtime_formPath, saved_);
    // Released before the base TearDown, so that it is not left over when the fixture checks its
    // pool.
    s_free(&saved_);
    UiTree::TearDown();
  }

  // A null parent loads the file directly below the root of the tree.
  int load(DomNode* parent, const char* name, const char* ext, MyString* type) {
    return gui_loadResource(parent, S(name), ext, type);
  }
  static int count(DomNode* n, MyString* type) {
    int k = 0;
    for (DomNode* c = n->firstChild; c; c = c->next) k += c->tagName == type;
    return k;
  }
  // Returns null for a missing attribute, which differs from an empty value. The text belongs to
  // the node, so it is not freed and is used before the attribute changes.
  static const char* attr(DomNode* n, MyString* name) {
    MyString* v = mydom_getAttr(n, name);
    return v ? v->chars : nullptr;
  }
  DomNode* byName(DomNode* top, MyString* type, const char* name) { return findNodeByTypeAndName(top, type, S(name)); }

 private:
  MyString* saved_ = nullptr;
};

TEST_F(Resource, NamesGetTheKindsExtensionOnce) {
  // All cases load into the same tree, and what one has loaded stays there. The failing ones
  // therefore use types that no other case loads, or the check for an absent node would not hold.
  struct Case {
    const char* name;
    const char* ext;
    MyString* type;
    int result;
  } cases[] = {
      {"default", ".4st", N_StyleList, 0},
      {"default.4st", ".4st", N_StyleList, 0},  // no second extension
      {"default.4st", ".4ad", N_ActionDefaultList, -8014},
      {"missing", ".4tb", N_ToolBar, -8014},
      {"main", ".4sm", N_StartMenu, 0},
      {"main", ".4tm", N_TopMenu, 0},
  };
  for (const Case& c : cases) {
    // Clears the message of an earlier failure, so that the text checked below comes from this
    // load. It is the name as given, without path or added extension.
    qbx_setErrMsg("");
    EXPECT_EQ(load(nullptr, c.name, c.ext, c.type), c.result) << c.name << c.ext;
    DomNode* loaded = findNodeByType(root, c.type);
    if (c.result) {
      EXPECT_STREQ(qbx_getErrMsg(), c.name);
      EXPECT_EQ(loaded, nullptr) << c.name << c.ext;
      continue;
    }
    ASSERT_NE(loaded, nullptr) << c.name << c.ext;
    // Cuts the name at its first dot: "default.4st" gives "default", and with c.ext again
    // "default.4st", the same file as for the bare name.
    std::string base = std::string(c.name).substr(0, std::string(c.name).find('.'));
    EXPECT_EQ(std::string(attr(loaded, A_fileName)), kFixtures + "/" + base + c.ext);
  }
  // The start menu's command keeps its runtime-side attributes, never sent.
  DomNode* cmd = findNodeByType(root, S("StartMenuCommand"));
  ASSERT_NE(cmd, nullptr);
  // The exec attribute stays readable in the tree but is kept from the front end, while the text
  // of the same command is sent.
  EXPECT_TRUE(gui_attrFlags(mydom_getAttrNode(cmd, A_exec)) & GUI_ATTR_NOTSENT);
  EXPECT_FALSE(gui_attrFlags(mydom_getAttrNode(cmd, A_text)) & GUI_ATTR_NOTSENT);
}

TEST_F(Resource, FailedLoadsLeaveNothing) {
  ASSERT_EQ(load(nullptr, "main", ".4tb", N_ToolBar), 0);
  refresh();
  // Taken as a number now, because the failed load removes this toolbar.
  int old = gui_nodeId(findNodeByType(root, N_ToolBar));
  // Keeps the error output of the two loads out of the test's own output.
  testing::internal::CaptureStderr();
  EXPECT_EQ(load(nullptr, "broken", ".4tb", N_ToolBar), -8055);
  EXPECT_EQ(load(nullptr, "wrongroot", ".4tb", N_ToolBar), -8055);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(qbx_getErrMsg(), "wrongroot");
  // Neither the old toolbar nor any part of the refused files is left below the root.
  EXPECT_EQ(mydom_getChildCount(root), 0);
  // The old toolbar was removed before the search: the front end hears of it.
  EXPECT_EQ(refresh(), (Lines{"-" + std::to_string(old)}));
}

TEST_F(Resource, AToolbarLoadedTwiceIsReplaced) {
  ASSERT_EQ(load(nullptr, "main", ".4tb", N_ToolBar), 0);
  refresh();
  int old = gui_nodeId(findNodeByType(root, N_ToolBar));
  // Both spellings of the name lead to the same file. The new toolbar takes the place of the one
  // already there instead of joining it.
  ASSERT_EQ(load(nullptr, "main.4tb", ".4tb", N_ToolBar), 0);
  EXPECT_EQ(count(root, N_ToolBar), 1);
  DomNode* now = findNodeByType(root, N_ToolBar);
  EXPECT_EQ(refresh(), (Lines{"-" + std::to_string(old), "+" + std::to_string(gui_nodeId(now)) + " ToolBar"}));
}

TEST_F(Resource, OnlyTheFrontEndsOwnActionDefaultsAreSent) {
  ASSERT_EQ(load(nullptr, "actions", ".4ad", N_ActionDefaultList), 0);
  for (const char* name : {"accept", "save", "open"})
    EXPECT_TRUE(gui_nodeFlags(byName(root, N_ActionDefault, name)) & GUI_NODE_EXCLUDED) << name;
  EXPECT_FALSE(gui_nodeFlags(byName(root, N_ActionDefault, "editcopy")) & GUI_NODE_EXCLUDED);
}

TEST_F(Resource, DecorationPrecedence) {
  ASSERT_EQ(load(nullptr, "actions", ".4ad", N_ActionDefaultList), 0);
  DomNode* form = child(child(root, N_Window), N_Form);
  // The second list hangs below the form and the first below the root. Where both have an entry,
  // its attributes are merged one by one, the form's going first.
  ASSERT_EQ(load(form, "formactions", ".4ad", N_ActionDefaultList), 0);
  ASSERT_EQ(load(form, "main", ".4tb", N_ToolBar), 0);
  ASSERT_EQ(load(form, "main", ".4tm", N_TopMenu), 0);
  DomNode* grid = child(form, N_Grid);
  DomNode* save = child(grid, N_Button);
  // A button with a dotted name takes the defaults of its last part, here those of "save".
  mydom_setAttrS(save, A_name, "group1.save");
  DomNode* own = child(grid, N_Button);
  mydom_setAttrS(own, A_name, "save");
  mydom_setAttrS(own, A_text, "Mine");
  DomNode* folder = child(grid, N_Folder);
  DomNode* page = child(folder, N_Page);
  // The page has no name; its defaults are found through its action, again by the part after the
  // dot.
  mydom_setAttrS(page, A_action, "tabs.save");
  // Called once all names, actions and own texts are set, since these decide which defaults a node
  // takes.
  gui_decorateNewNodes(root);

  // A null in expect means that the attribute must be absent, not empty.
  struct Case {
    DomNode* node;
    MyString* attr;
    const char* expect;
  } cases[] = {
      {save, A_text, "Store"},          // form entry over global entry
      {save, A_image, "save.png"},      // form entry lacks it: the global one comes through
      {save, A_comment, "Store the record"},
      {own, A_text, "Mine"},            // the node's own value wins
      {byName(form, N_ToolBarItem, "save"), A_image, "save.png"},
      {byName(form, N_ToolBarItem, "file.open"), A_text, "Open file"},
      {byName(form, N_TopMenuCommand, "open"), A_acceleratorName, "Control-O"},
      {byName(form, N_TopMenuCommand, "open"), A_text, "Open"},
      {byName(form, N_TopMenuCommand, "file.open"), A_acceleratorName, nullptr},  // dotted: no accelerator
      {byName(form, N_TopMenuCommand, "file.open"), A_text, "Open"},
      {page, A_image, "save.png"},
      {page, A_text, nullptr},          // pages take only the image
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.node, nullptr);
    const char* v = attr(c.node, c.attr);
    // Labels a failure with the node's name, or with its type where it has none, as for the page.
    std::string where = std::string(attr(c.node, A_name) ? attr(c.node, A_name) : c.node->tagName->chars) + "." + c.attr->chars;
    if (c.expect)
      EXPECT_STREQ(v, c.expect) << where;
    else
      EXPECT_EQ(v, nullptr) << where;
  }
}

TEST_F(Resource, ActionsTakeDefaultsWithoutAGlobalList) {
  DomNode* w = child(root, N_Window);
  DomNode* form = child(w, N_Form);
  ASSERT_EQ(load(form, "formactions", ".4ad", N_ActionDefaultList), 0);
  DomNode* dialog = child(w, N_Dialog);
  DomNode* action = child(dialog, N_Action);
  mydom_setAttrS(action, A_name, "save");
  // The action sits in a dialog beside the form, not below it, so the form whose list applies is
  // passed in.
  gui_applyActionDefaults(action, form);
  EXPECT_STREQ(attr(action, A_text), "Store");
  // The form's entry has no image, and no global list is loaded yet that could supply one.
  EXPECT_EQ(attr(action, A_image), nullptr);

  // With the global list: full names only, runtime-side validate marks nothing.
  ASSERT_EQ(load(nullptr, "actions", ".4ad", N_ActionDefaultList), 0);
  DomNode* menu = child(w, N_Menu);
  DomNode* open = child(menu, N_MenuAction);
  mydom_setAttrS(open, A_name, "open");
  DomNode* dotted = child(menu, N_MenuAction);
  mydom_setAttrS(dotted, A_name, "x.open");
  // Clears the marks, so that those checked below can only come from the defaults.
  refresh();
  gui_applyActionDefaults(open, nullptr);
  gui_applyActionDefaults(dotted, nullptr);
  EXPECT_STREQ(attr(open, A_acceleratorName), "Control-O");
  EXPECT_STREQ(attr(open, A_defaultView), "yes");
  EXPECT_STREQ(attr(open, A_validate), "no");
  // The default is stored and can be read, yet the attribute has no mark, while the text set by
  // the same call is marked as changed.
  EXPECT_EQ(gui_attrMark(mydom_getAttrNode(open, A_validate)), 0);
  EXPECT_EQ(gui_attrMark(mydom_getAttrNode(open, A_text)), GUI_ATTR_CHANGED);
  // Action names are not cut at the dot: "x.open" does not match the entry "open", so no default
  // was added.
  EXPECT_EQ(dotted->firstAttr->next, nullptr);  // only its name
}

TEST_F(Resource, FilesBreakingTheSchemaStopTheProgram) {
  // The patterns below expect the ERROR(number) heading, so the log hook from SetUp is taken off
  // first.
  mylogSetRt(nullptr);
  EXPECT_EXIT(load(nullptr, "badattr", ".4ad", N_ActionDefaultList), testing::ExitedWithCode(1),
              "ERROR\\(-8023\\):The attribute 'colour' is not allowed on a node of type 'ActionDefault'");
  EXPECT_EXIT(load(nullptr, "text", ".4st", N_StyleList), testing::ExitedWithCode(1), "ERROR\\(-8024\\)");
}

}  // namespace
