// Windows against the recording driver: the first connection, OPEN WINDOW
// attributes and geometry, line resolution, CURRENT, CLEAR and CLOSE WINDOW,
// media attributes and the ui.Window methods.
#include <algorithm>
#include <string>
#include <vector>

#include "ui_window.h"
#include "windowtest.h"

namespace {

using wintest::attr;
using wintest::Lists;
using wintest::S;
using wintest::V;

// Windows are opened, selected, cleared and closed through the runtime's built-ins, and the
// outcome is read back from the window_current chain, the DOM attributes and the recorded error
// numbers. Calls to the front end are compared after ui_refresh, because tree changes are sent by
// a refresh, so tests clear the recorded calls first to see just what follows. raised() empties
// the error record, so a check covers the errors since the previous raised(), not those of one
// call. The ui.Window tests pass arguments and take results over the VM stack.
class WindowStack : public wintest::Windows {};

TEST_F(WindowStack, FirstOpenWindowMakesScreenAndTheWindowOnTop) {
  EXPECT_EQ(ui_isConnected(), 0);
  // This refresh runs while no front end is connected. Its recorded calls are dropped so that the
  // searches at the end see what came after the open.
  ui_refresh();
  recording::state().calls.clear();
  open("w", 3, 4, 5, 20);
  EXPECT_EQ(raised(), std::vector<int>{});
  EXPECT_EQ(qbx_status, 0);
  ASSERT_NE(window_current, nullptr);
  EXPECT_STREQ(window_current->name->chars, "w");
  // A new window is linked in front of the others, so the screen window made by the same call is
  // found as its next.
  ASSERT_NE(window_current->next, nullptr);
  DomNode* screen = window_current->next->guiNode;
  DomNode* w = window_current->guiNode;
  EXPECT_EQ(attr(screen, "name"), "screen");
  EXPECT_EQ(attr(screen, "width"), "80");
  EXPECT_EQ(attr(screen, "height"), "25");
  EXPECT_EQ(attr(screen, "style"), "main");
  EXPECT_EQ(attr(screen, "commentLine"), "-2");
  EXPECT_EQ(attr(root, "currentWindow"), std::to_string(id(w)));
  EXPECT_EQ(attr(root, "formLine"), "2");
  EXPECT_EQ(attr(root, "errorLine"), "-1");
  EXPECT_EQ(attr(w, "parent"), std::to_string(id(screen)));
  EXPECT_EQ(attr(w, "posY"), "2");
  EXPECT_EQ(attr(w, "posX"), "3");
  EXPECT_EQ(attr(w, "height"), "5");
  EXPECT_EQ(attr(w, "width"), "20");
  // Line attributes come from the root.
  EXPECT_EQ(attr(w, "formLine"), "2");
  EXPECT_EQ(attr(w, "messageLine"), "1");
  // Both windows reach the front end with the next refresh.
  ui_refresh();
  auto& calls = recording::state().calls;
  // The recorded text for a new node is a plus sign, the node id and the tag name. The order of
  // the two entries is left open.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "+" + std::to_string(id(screen)) + " Window"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "+" + std::to_string(id(w)) + " Window"), calls.end());
}

TEST_F(WindowStack, OpenWindowAttributesAndLines) {
  // The attributes form a flat list of code and value pairs. {1, 4, 6, 5, 4, 7} sets the prompt
  // line to 4, the message line to 5 and the error line to 7, stored from 0 as 3, 4 and 6. The
  // marker for an unchecked line can't be 0, which is a real result for the menu in a window of
  // one row.
  struct Case {
    const char* what;
    int line, column, rows, columns;
    std::vector<V> attributes;
    std::vector<std::pair<const char*, std::string>> expect;
    int formLine, menuLine, commentLine;  // resolved, -9 not checked
  };
  const std::vector<Case> cases = {
      {"border shifts", 1, 1, 5, 20, {8, 1}, {{"posX", "1"}, {"posY", "1"}, {"height", "5"}, {"border", "1"}}, -9, -9, -9},
      {"border shrinks", 1, 1, 30, 20, {8, 1}, {{"height", "23"}}, -9, -9, -9},
      {"no border", 1, 1, 30, 20, {}, {{"posX", "0"}, {"posY", "0"}, {"height", "25"}}, -9, -9, -9},
      {"form line 0", 1, 1, 10, 20, {5, 0}, {{"formLine", "2"}}, 2, -9, -9},
      {"form line 4", 1, 1, 10, 20, {5, 4}, {{"formLine", "3"}}, 3, -9, -9},
      {"form line beyond", 1, 1, 10, 20, {5, 40}, {{"formLine", "39"}}, 9, -9, -9},
      {"comment line off", 1, 1, 10, 20, {3, nullptr}, {{"commentLineHidden", "1"}, {"commentLine", "-1"}}, -9, -9, 9},
      {"comment line 3", 1, 1, 10, 20, {3, 3}, {{"commentLineHidden", "0"}, {"commentLine", "2"}}, -9, -9, 2},
      {"menu last of 10", 1, 1, 10, 20, {2, 10}, {{"menuLine", "9"}}, -9, 8, -9},
      {"menu last of 1", 1, 1, 1, 20, {2, 1}, {{"menuLine", "0"}}, -9, 0, -9},
      {"menu from bottom", 1, 1, 10, 20, {2, -1}, {{"menuLine", "-2"}}, -9, 8, -9},
      {"prompt, message, error", 1, 1, 10, 20, {1, 4, 6, 5, 4, 7},
       {{"promptLine", "3"}, {"messageLine", "4"}, {"errorLine", "6"}}, -9, -9, -9},
      {"reverse red", 1, 1, 10, 20, {7, 0x10, 9, 3}, {{"reverse", "1"}, {"color", "red"}}, -9, -9, -9},
      {"texts", 1, 1, 10, 20, {10, "dialog", 11, "Title", 12, "popup", 99, 1},
       {{"style", "dialog"}, {"text", "Title"}, {"windowType", "popup"}}, -9, -9, -9},
  };
  for (const Case& c : cases) {
    open("w", c.line, c.column, c.rows, c.columns, c.attributes);
    // An error from closing the previous case's window would also show up here, under this case's
    // name.
    ASSERT_EQ(raised(), std::vector<int>{}) << c.what;
    Window* w = window_current;
    for (auto& [name, value] : c.expect) EXPECT_EQ(attr(w->guiNode, name), value) << c.what << " " << name;
    if (c.formLine != -9) {
      EXPECT_EQ(window_getFormLine(w), c.formLine) << c.what;
    }
    if (c.menuLine != -9) {
      EXPECT_EQ(window_getMenuLine(w), c.menuLine) << c.what;
    }
    if (c.commentLine != -9) {
      EXPECT_EQ(window_getCommentLine(w), c.commentLine) << c.what;
    }
    if (std::string(c.what) == "reverse red") {
      // The reverse bit 0x10 and color number 3 are combined in one value.
      EXPECT_EQ(w->attributes, 0x13);
    }
    // All cases use the name "w", and opening a name that is still open raises -1143, so the
    // window has to go before the next round.
    qbxCloseWindow(S("w"));
  }
}

TEST_F(WindowStack, CurrentWindowSelectsAndTheCurrentOneChangesNothing) {
  open("a", 1, 1, 5, 10);
  open("b", 1, 1, 5, 10);
  // The changes made by the two opens are sent and forgotten here, otherwise they would appear in
  // the comparison after the next refresh.
  ui_refresh();
  recording::state().calls.clear();
  qbxCurrentWindow(S("b"));
  ui_refresh();
  EXPECT_EQ(recording::state().calls, std::vector<std::string>{}) << "nothing changed, not even focus";
  qbxCurrentWindow(S("a"));
  EXPECT_STREQ(window_current->name->chars, "a");
  // Selecting a window moves it to the front of the chain, and the former current window follows
  // it.
  EXPECT_STREQ(window_current->next->name->chars, "b");
  EXPECT_EQ(attr(root, "currentWindow"), std::to_string(id(windowNode("a"))));
  qbxCurrentWindow(S("nope"));
  // The record has not been read since the test began, so this also shows that the opens and the
  // two valid selections raised nothing.
  EXPECT_EQ(raised(), std::vector<int>{-1147});
  EXPECT_EQ(qbx_status, -1147);
  EXPECT_STREQ(window_current->name->chars, "a");
}

TEST_F(WindowStack, CloseWindowErrorsAndTheNextBecomesCurrent) {
  open("a", 1, 1, 5, 10);
  open("b", 1, 1, 5, 10);
  open("a", 1, 1, 5, 10);
  EXPECT_EQ(raised(), std::vector<int>{-1143});
  // The refused second open of "a" left "b" current, so it is "b" that gets locked. A locked
  // window can't be closed: -1141 is raised and its node stays.
  window_lock(window_current);
  qbxCloseWindow(S("b"));
  EXPECT_EQ(raised(), std::vector<int>{-1141});
  EXPECT_NE(windowNode("b"), nullptr);
  window_unlock(window_current);
  DomNode* b = windowNode("b");
  ui_refresh();
  recording::state().calls.clear();
  qbxCloseWindow(S("b"));
  EXPECT_EQ(raised(), std::vector<int>{});
  EXPECT_STREQ(window_current->name->chars, "a");
  EXPECT_EQ(attr(root, "currentWindow"), std::to_string(id(windowNode("a"))));
  EXPECT_EQ(lookupWindow(S("b")), nullptr);
  (void)b;
  qbxCloseWindow(S("b"));
  qbxClearWindow(S("b"));
  EXPECT_EQ(raised(), (std::vector<int>{-1147, -1147}));
  // "screen" closes like any other; CLEAR SCREEN then has nothing to clear.
  qbxCloseWindow(S("screen"));
  qbxClearScreen();
  qbxClearWindowScreen();
  EXPECT_EQ(raised(), (std::vector<int>{-1147, -1147}));
  // A null name is accepted without an error, unlike an unknown name, which raises -1147.
  qbxClearWindow(mystr_createQbxNull());
  EXPECT_EQ(raised(), std::vector<int>{});
  qbxCloseWindow(S("a"));
  // With the last window gone there is no current one, and the root shows this as "0" rather than
  // keeping the old id.
  EXPECT_EQ(window_current, nullptr);
  EXPECT_EQ(attr(root, "currentWindow"), "0");
}

TEST_F(WindowStack, ConnectionErrorIsRaisedAndNothingIsMade) {
  // The result has to be set before the open, since the first open is what connects.
  recording::state().connectResult = -6302;
  open("w", 1, 1, 5, 10);
  EXPECT_EQ(raised(), std::vector<int>{-6302});
  EXPECT_EQ(qbx_status, -6302);
  EXPECT_EQ(window_current, nullptr);
  // Not even the screen window may be left behind by a failed connection.
  EXPECT_EQ(root->firstChild, nullptr);
  EXPECT_EQ(ui_isConnected(), 0);
}

TEST_F(WindowStack, ClearWindowDropsFormsAndTheMessage) {
  open("w", 1, 1, 20, 40);
  Lists l({{"hello"}, {}});
  qbxMessage(l[0], l[1]);
  Window* w = window_current;
  ASSERT_NE(w->messageNode, nullptr);
  qbxOpenForm(S("f"), S("two"));
  Lists a({{}});
  qbxDisplayForm(S("f"), a[0]);
  ASSERT_EQ(raised(), std::vector<int>{});
  Form* held = nullptr;
  // The lock makes the first clear hide the form instead of removing it, while the message goes at
  // once. The second clear, after the unlock, removes the form.
  window_lockForm(w, &held);
  qbxClearWindow(S("w"));
  EXPECT_EQ(w->messageNode, nullptr);
  ASSERT_EQ(w->forms, held) << "a locked form stays, hidden";
  EXPECT_EQ(attr(held->guiNode, "hidden"), "1");
  window_unlockForm(held);
  qbxClearWindow(S("w"));
  EXPECT_EQ(w->forms, nullptr);
  int messages = 0;
  // Message and form nodes are counted together, so one zero shows that the tree, and not just the
  // Window fields, has dropped both.
  for (DomNode* c = w->guiNode->firstChild; c; c = c->next) messages += c->tagName == N_Message || c->tagName == N_Form;
  EXPECT_EQ(messages, 0);
}

TEST_F(WindowStack, TextModeClearRemovesMessagesAndHidesMenus) {
  // The fixture sets ui_type to 1, so text mode has to be chosen here, before the window is
  // opened.
  ui_type = 0;
  open("w", 1, 1, 20, 40);
  DomNode* menu = mydom_createChild(window_current->guiNode, N_Menu);
  Lists l({{"hello"}, {}});
  qbxMessage(l[0], l[1]);
  qbxClearWindow(S("w"));
  // The menu node is hidden and made inactive but not removed, which is why it can still be read
  // through the pointer.
  EXPECT_EQ(attr(menu, "hidden"), "1");
  EXPECT_EQ(attr(menu, "active"), "0");
  for (DomNode* c = window_current->guiNode->firstChild; c; c = c->next) EXPECT_NE(c->tagName, N_Message);
}

TEST_F(WindowStack, MediaAttributesOfTheCurrentMedia) {
  open("w", 1, 1, 20, 40);
  // The media is chosen before the form is displayed, so the first attributes read are already
  // those for "small".
  s_ass(&ui_media, S("small"));
  qbxOpenForm(S("m"), S("media"));
  Lists a({{}});
  qbxDisplayForm(S("m"), a[0]);
  ASSERT_EQ(raised(), std::vector<int>{});
  DomNode* grid = window_current->forms->guiNode->firstChild;
  EXPECT_EQ(attr(grid, "width"), "5");
  EXPECT_EQ(attr(grid, "text"), "tiny");
  EXPECT_EQ(attr(grid, "hidden"), "4");
  DomNode* a1 = grid->firstChild;
  EXPECT_EQ(attr(a1, "hidden"), "0");
  EXPECT_EQ(attr(a1, "style"), "<none>") << "non-scalar entries are ignored";
  // __qbx_simulate_media switches the whole tree to another media.
  qbx_pushMyStringP(S("large"));
  qbx_simulate_media(1);
  EXPECT_EQ(attr(root, "media"), "large");
  // This is the same grid node as before: its width goes from 5 to 20 in place, without displaying
  // the form again.
  EXPECT_EQ(attr(grid, "width"), "20");
}

// ---- ui.Window methods ------------------------------------------------------

MyObject* popObject() {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  return o;
}

std::string popText() {
  Field* f;
  qbx_popFieldP(&f);
  // Null is turned into a fixed text before the data is read as a string, so callers can compare
  // null and text results alike.
  if (field_is_null(f)) return "<null>";
  return mystr_create(static_cast<MyString*>(*static_cast<MyString**>(f->data))->chars)->chars;
}

TEST_F(WindowStack, WindowMethods) {
  // The argument is the number of values pushed for the call, and the result is the number left on
  // the stack, here one null object.
  EXPECT_EQ(ui_Window_C_getCurrent(0), 1);
  EXPECT_EQ(popObject(), nullptr) << "not connected yet";
  open("orders", 1, 1, 10, 40);
  open("Mixed", 1, 1, 10, 40);
  // The name asked for is lowered before the search, but window names are compared as they were
  // opened. "ORDERS" therefore finds "orders", while a window opened as "Mixed" is found under
  // neither spelling.
  struct {
    const char* asked;
    const char* found;
  } names[] = {{"ORDERS", "orders"}, {"orders", "orders"}, {"Mixed", nullptr}, {"mixed", nullptr}};
  for (auto& n : names) {
    qbx_pushMyStringP(S(n.asked));
    ui_Window_C_forName(1);
    auto* w = reinterpret_cast<Window*>(popObject());
    if (n.found) {
      ASSERT_NE(w, nullptr) << n.asked;
      EXPECT_STREQ(w->name->chars, n.found);
    } else {
      EXPECT_EQ(w, nullptr) << n.asked;
    }
  }
  Window* w = lookupWindow(S("orders"));
  // This reference keeps the Window object usable after it is closed below. It is released at the
  // end, before the fixture compares the pool counts.
  myobj_retain(w);
  qbxCurrentWindow(S("orders"));
  Form* f = window_createForm(w, S("empty"));
  ASSERT_NE(f, nullptr);
  // The receiver is pushed first and counts as an argument, so setText is called with 2.
  qbx_pushObj(w);
  qbx_pushMyStringP(S("Orders"));
  ui_Window_X_setText(2);
  EXPECT_EQ(attr(w->guiNode, "text"), "Orders");
  // Setting the window's text also sets it on the form node inside.
  EXPECT_EQ(attr(f->guiNode, "text"), "Orders");
  qbx_pushObj(w);
  ui_Window_X_getText(1);
  EXPECT_EQ(popText(), "Orders");
  qbx_pushObj(w);
  qbx_pushMyStringP(S("Form"));
  qbx_pushMyStringP(S("empty"));
  ui_Window_X_findNode(3);
  auto* proxy = reinterpret_cast<NodeProxy*>(popObject());
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->node, f->guiNode);
  qbx_pushObj(w);
  ui_Window_X_getForm(1);
  EXPECT_EQ(popObject(), &f->hdr);
  qbxCloseWindow(S("orders"));
  qbx_pushObj(w);
  ui_Window_X_getNode(1);
  EXPECT_EQ(popObject(), nullptr) << "closed: no node";
  qbx_pushObj(w);
  ui_Window_X_getText(1);
  EXPECT_EQ(popText(), "<null>");
  qbx_pushNull();
  ui_Window_X_getImage(1);
  EXPECT_EQ(popText(), "<null>");
  // This covers the whole test: the null receiver raises -8083, while the getters called on the
  // closed window return null without an error.
  EXPECT_EQ(raised(), std::vector<int>{-8083});
  myobj_release(w);
}

}  // namespace
