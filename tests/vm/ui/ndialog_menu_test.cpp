// The MENU statement through its built-in rows: the clause list compiled
// code hands over, the triggers the wait returns for each clause, the option
// built-ins with their errors, the style attribute, and the menu letters of
// both front-end kinds.
#include "ndialog_rowcall.h"

namespace {

using rowcall::Arg;

// The signature text names the built-in row to run, so the argument lists passed with it must keep
// its parameter order: the dialog variable, the title, then one flat list of clauses.
constexpr const char* kMenu = "rts_menu(id:Object, txt:AnyType, commands:AnyType[])";
constexpr const char* kWait = "rts_dialog_waitOld(id:Object)";

// Each test builds its menu with menu(), feeds events, and reads the trigger that wait() returns.
// Both calls pass id_ by address, so the built-ins work on the variable itself: the statement
// stores the dialog there, and a wait that ends the menu leaves it null.
class Menus : public rowcall::DialogWindows {
 protected:
  void SetUp() override {
    DialogWindows::SetUp();
    // The typed menu letters are kept outside the dialog, so letters left by an earlier test would
    // otherwise join the first one typed here.
    menu_clearPrefix();
    open("w", 1, 1, 20, 60);
  }
  void TearDown() override {
    // The dialog goes before the base class takes the windows down. id_ may already be null here,
    // when the menu ended by itself in a wait.
    if (id_) myobj_release(id_);
    id_ = nullptr;
    menu_clearPrefix();
    DialogWindows::TearDown();
  }


  // MENU "Main" with the clauses given (each a code followed by its values).
  Dialog* menu(std::vector<Arg> clauses, const char* title = "Main   ") {
    // Field pairs the address of id_ with the object type, which is how the new dialog reaches
    // id_. The default title ends in blanks on purpose: the menu's text is expected to be "Main"
    // without them.
    Field id{&id_, &objectType_};
    calls_.call(kMenu, {Arg::var(&id), Arg::text(title), Arg::list(std::move(clauses))});
    return static_cast<Dialog*>(id_);
  }
  int wait() {
    Field id{&id_, &objectType_};
    return calls_.call(kWait, {Arg::var(&id)});
  }
  // COMMAND name (no comment, no help).
  static std::vector<Arg> cmd(const char* name, const char* comment = "", int help = 0) {
    // The list is code 2 and its three values. An empty comment or a help number of 0 stands for a
    // clause without one.
    return {Arg::integer(2), Arg::text(name), Arg::text(comment), Arg::integer(help)};
  }
  // Flattening loses nothing, because a clause's code tells how many values follow. A command (4
  // entries) joined with a COMMAND KEY clause (5 entries) gives 9 entries but still two clauses,
  // with triggers 1 and 2.
  static std::vector<Arg> join(std::initializer_list<std::vector<Arg>> parts) {
    std::vector<Arg> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  // A missing option is reported but does not stop the test, and callers mostly dereference the
  // result at once, so ask only for names the menu has. Tests look options up in lower case: "Add"
  // is found as "add".
  ActionPeer* option(Dialog* d, const char* name) {
    ActionPeer* p = peerByName(d->actionPeers, name);
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  // The dialog as an argument (a ui.Dialog variable holding it).
  Arg dialogArg(Dialog* d) {
    // The argument refers to slotField_, which refers to slot_, so both are members and outlive
    // this call. A second call overwrites them. The pointer is only borrowed: TearDown releases
    // id_, not slot_.
    slot_ = d;
    slotField_ = Field{&slot_, &objectType_};
    return Arg::var(&slotField_);
  }
  void pick(Dialog* d, const char* name) { rowcall::actionEvent(option(d, name)->guiNode); }

  rowcall::Caller calls_;
  void* id_ = nullptr;
  void* slot_ = nullptr;
  Field slotField_{};
};

// BEFORE MENU, two COMMANDs, ON ACTION, ON KEY (F5, CONTROL-X), COMMAND "exit".
std::vector<Arg> mainClauses() {
  // Triggers count clauses from 1, not list entries: BEFORE MENU 1, Add 2, Alter 3, go 4, the keys
  // 5, exit 6.
  std::vector<Arg> c = {Arg::integer(0)};
  // Add carries a comment with trailing blanks and a help number, Alter neither, so one menu
  // covers both forms.
  for (const char* n : {"Add", "Alter"}) {
    c.push_back(Arg::integer(2));
    c.push_back(Arg::text(n));
    c.push_back(Arg::text(std::string(n) == "Add" ? "Add a row   " : ""));
    c.push_back(Arg::integer(std::string(n) == "Add" ? 12 : 0));
  }
  for (Arg a : {Arg::integer(11), Arg::text("go"), Arg::integer(1), Arg::text("F5 CONTROL-X"), Arg::integer(2),
                Arg::text("exit"), Arg::text(""), Arg::integer(0)})
    c.push_back(a);
  return c;
}

TEST_F(Menus, ClausesBecomeOptionsWithTheirClauseNumbers) {
  Dialog* d = menu(mainClauses());
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->kindFlags & DLG_IS_MENU);
  EXPECT_EQ(d->guiNode->tagName, N_Menu);
  EXPECT_EQ(wintest::attr(d->guiNode, "text"), "Main");
  EXPECT_EQ(d->beforeDialogTrigger, 1);
  ActionPeer* add = option(d, "add");
  EXPECT_EQ(add->actionModel->trigger, 2);
  EXPECT_EQ(add->guiNode->tagName, N_MenuAction);
  EXPECT_EQ(wintest::attr(add->guiNode, "text"), "Add");
  EXPECT_EQ(wintest::attr(add->guiNode, "comment"), "Add a row");
  EXPECT_EQ(wintest::attr(add->guiNode, "helpNum"), "12");
  EXPECT_EQ(wintest::attr(option(d, "alter")->guiNode, "comment"), "<none>");
  EXPECT_EQ(option(d, "go")->actionModel->trigger, 4);
  // Both keys of the clause share one action, which goes by the name of the last key, while keys[]
  // keeps the order written: F5 first, then CONTROL-X as control code 24.
  ActionPeer* key = option(d, "control-x");
  EXPECT_EQ(key->actionModel->trigger, 5);
  EXPECT_TRUE(key->flags & PEER_KEY);
  ASSERT_EQ(key->keyCount, 2);
  EXPECT_EQ(key->keys[0], 3004);
  EXPECT_EQ(key->keys[1], 24);
  EXPECT_EQ(wintest::attr(key->guiNode, "isHotKey"), "1");
  EXPECT_EQ(option(d, "exit")->actionModel->trigger, 6);
  // No clause asks for help; the menu adds this action itself, and it is not among the tab items
  // counted below.
  EXPECT_NE(peerByName(d->actionPeers, "help"), nullptr);
  EXPECT_EQ(peerByName(d->actionPeers, "close"), nullptr);  // neither cancel nor an interrupt key
  int items = 0;
  for (NTabItem* t = d->tabItems; t; t = t->next) items++;
  EXPECT_EQ(items, 5);  // two commands, the action, the key action, exit
}

TEST_F(Menus, EachClauseComesBackAsItsTrigger) {
  Dialog* d = menu(mainClauses());
  ASSERT_NE(d, nullptr);
  // BEFORE MENU is returned without any event and has to be taken first; after it, each wait
  // answers the one event fed before it.
  EXPECT_EQ(wait(), 1);  // BEFORE MENU
  pick(d, "alter");
  EXPECT_EQ(wait(), 3);
  pick(d, "go");
  EXPECT_EQ(wait(), 4);
  rowcall::keyEvent("F5");
  EXPECT_EQ(wait(), 5);
  rowcall::keyEvent("control-x");
  EXPECT_EQ(wait(), 5);
  pick(d, "add");
  EXPECT_EQ(wait(), 2);
  // Running an option also gives it the focus, and the menu node's selection names it to the front
  // end by node id.
  EXPECT_EQ(d->focusAction, option(d, "add"));
  EXPECT_EQ(mydom_getAttrIDef(d->guiNode, A_selection, 0), gui_nodeId(option(d, "add")->guiNode));
}

TEST_F(Menus, CommandKeyRunsItsOptionByKeyOrLetter) {
  // Code 3 takes the keys first, then name, comment and help number. With no BEFORE MENU clause,
  // Add is trigger 1 and Quit 2.
  Dialog* d = menu(join({cmd("Add"), {Arg::integer(3), Arg::text("F6 x"), Arg::text("Quit"), Arg::text("Leave"),
                                      Arg::integer(0)}}));
  ASSERT_NE(d, nullptr);
  ActionPeer* quit = option(d, "quit");
  EXPECT_EQ(quit->actionModel->trigger, 2);
  EXPECT_EQ(wintest::attr(quit->guiNode, "acceleratorName"), "F6");
  EXPECT_EQ(wintest::attr(quit->guiNode, "comment"), "Leave");
  rowcall::keyEvent("F6");
  EXPECT_EQ(wait(), 2);
  // Quit does not begin with "x", so this match comes from the clause's key list, not from the
  // option's name.
  rowcall::keyEvent("x");
  EXPECT_EQ(wait(), 2);
  rowcall::keyEvent("Return");  // the option run last keeps the focus
  EXPECT_EQ(wait(), 2);
}

TEST_F(Menus, KeyClausesAndTheCloseAction) {
  struct Case {
    std::vector<Arg> clauses;
    bool keyAction;
    bool close;
  };
  // ACCEPT alone makes no key action. Adding interrupt makes one and brings the close action,
  // which an option named Cancel also brings, without any key action.
  std::vector<Case> cases;
  cases.push_back({join({{Arg::integer(1), Arg::text("ACCEPT")}, cmd("Ok")}), false, false});
  cases.push_back({join({{Arg::integer(1), Arg::text("accept interrupt")}, cmd("Ok")}), true, true});
  cases.push_back({join({cmd("Ok"), cmd("Cancel")}), false, true});
  for (Case& c : cases) {
    Dialog* d = menu(c.clauses);
    ASSERT_NE(d, nullptr);
    bool key = false;
    for (ActionPeer* p = d->actionPeers; p; p = p->next) key = key || (p->flags & PEER_KEY);
    EXPECT_EQ(key, c.keyAction);
    EXPECT_EQ(peerByName(d->actionPeers, "close") != nullptr, c.close);
    // The menus share id_, so each is destroyed before the next one is stored there.
    Field id{&id_, &objectType_};
    calls_.call("rts_dialog_destroy(id:Object)", {Arg::var(&id)});
  }
}

TEST_F(Menus, CloseRunsTheInterruptClause) {
  Dialog* d = menu(join({cmd("Ok"), {Arg::integer(1), Arg::text("INTERRUPT")}}));
  ASSERT_NE(d, nullptr);
  // The interrupt flag is global: it is cleared first so that the 1 seen below comes from this
  // close, and cleared again at the end for later tests.
  qbx_intflag = 0;
  pick(d, "close");
  EXPECT_EQ(wait(), 2);
  EXPECT_EQ(qbx_intflag, 1);
  qbx_intflag = 0;
}

TEST_F(Menus, HideShowAndNextOption) {
  Dialog* d = menu(join({cmd("Add"), cmd("Alter"), cmd("Browse"), {Arg::integer(1), Arg::text("F5")}}));
  ASSERT_NE(d, nullptr);
  const char* hide = "rts_menuHideOption(menu:ui.Dialog, fList:AnyType[])";
  const char* show = "rts_menuShowOption(menu:ui.Dialog, fList:AnyType[])";
  const char* next = "rts_menuNextOption(menu:ui.Dialog, name:STRING)";
  ActionPeer* alter = option(d, "alter");
  // Names match regardless of case and trailing blanks. The unknown name comes second, which shows
  // that options before it in the list stay hidden when the call fails.
  calls_.call(hide, {dialogArg(d), Arg::list({Arg::text("ALTER  "), Arg::text("nosuch")})});
  EXPECT_EQ(qbx_status, -1168);
  EXPECT_EQ(raised(), std::vector<int>{-1168});
  EXPECT_TRUE(alter->actionModel->flags & NACT_HIDDEN);  // hidden before the error
  EXPECT_EQ(wintest::attr(alter->guiNode, "hidden"), "1");
  EXPECT_EQ(wintest::attr(alter->guiNode, "active"), "0");
  // NEXT OPTION: unknown, hidden, key action; then a usable one.
  d->focusAction = option(d, "add");
  // A key action answers the same status as an unknown name, since it is no option to move to; a
  // hidden option has a status of its own. The usable name comes last because its effect is
  // checked after the loop.
  struct Case {
    const char* name;
    int status;
  } cases[] = {{"nosuch", -1133}, {"alter", -1140}, {"f5", -1133}, {"Browse", 0}};
  for (const Case& c : cases) {
    calls_.call(next, {dialogArg(d), Arg::text(c.name)});
    EXPECT_EQ(qbx_status, c.status) << c.name;
    raised();
  }
  EXPECT_EQ(d->focusAction, option(d, "browse"));
  EXPECT_EQ(d->currAction, option(d, "browse"));
  EXPECT_EQ(d->zz_event, ZZ_MENU_OPTION);
  // No wait runs here to consume the event NEXT OPTION left, so it is cleared by hand.
  d->zz_event = ZZ_NONE;
  calls_.call(show, {dialogArg(d), Arg::list({Arg::text("alter")})});
  EXPECT_EQ(qbx_status, 0);
  EXPECT_FALSE(alter->actionModel->flags & NACT_HIDDEN);
  calls_.call("rts_menuHideOptionAll(menu:ui.Dialog)", {dialogArg(d)});
  for (const char* n : {"add", "alter", "browse"}) EXPECT_TRUE(option(d, n)->actionModel->flags & NACT_HIDDEN) << n;
  // Hiding all options covers the commands only; the F5 key action stays usable.
  EXPECT_FALSE(option(d, "f5")->actionModel->flags & NACT_HIDDEN);
  calls_.call("rts_menuShowOptionAll(menu:ui.Dialog)", {dialogArg(d)});
  for (const char* n : {"add", "alter", "browse"}) EXPECT_FALSE(option(d, n)->actionModel->flags & NACT_HIDDEN) << n;
}

TEST_F(Menus, HiddenOptionIsSkippedByTheWait) {
  Dialog* d = menu(join({{Arg::integer(0)}, cmd("Add"), cmd("Alter")}));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(wait(), 1);
  calls_.call("rts_menuHideOption(menu:ui.Dialog, fList:AnyType[])", {dialogArg(d), Arg::list({Arg::text("add")})});
  // Return runs the focused option. With Add hidden that is Alter, the third clause after BEFORE
  // MENU and Add.
  rowcall::keyEvent("Return");
  EXPECT_EQ(wait(), 3);  // the focus went to the first usable option
}

TEST_F(Menus, StyleDialogMakesEveryOptionAButtonAndEndsAfterOne) {
  Dialog* d = menu(join({cmd("Yes"), cmd("No"), {Arg::integer(13), Arg::text("10")}}));
  ASSERT_NE(d, nullptr);
  calls_.call("rts_menuSetAttribute(menu:ui.Dialog, name:STRING, value:STRING)",
              {dialogArg(d), Arg::text("style"), Arg::text("dialog")});
  EXPECT_EQ(wintest::attr(d->guiNode, "style"), "dialog");
  EXPECT_TRUE(d->kindFlags & DLG_CLOSES_AFTER_ACTION);
  for (ActionPeer* p = d->actionPeers; p; p = p->next) {
    // The idle clause has an entry in the action list too, but gets no button.
    if (p->flags & PEER_IDLE)
      EXPECT_EQ(wintest::attr(p->guiNode, "defaultView"), "<none>");
    else
      EXPECT_EQ(wintest::attr(p->guiNode, "defaultView"), "yes") << (p->name ? p->name->chars : "");
  }
  pick(d, "no");
  EXPECT_EQ(wait(), 2);
  // One action ends a dialog-style menu: the next wait answers -1 without an event and clears id_.
  EXPECT_EQ(wait(), -1);
  EXPECT_EQ(id_, nullptr);
}

TEST_F(Menus, LettersOnTheTextTerminal) {
  Dialog* d = menu(join({cmd("Add"), cmd("Alter"), cmd("Browse")}));
  ASSERT_NE(d, nullptr);
  // This global must be 1 again at the end. The checks in between are EXPECTs, which carry on
  // after a failure, so the closing assignment is still reached.
  ui_type = 0;
  // Starting on Browse makes the move to Add, the first of the two matches, visible.
  d->focusAction = option(d, "browse");
  menu_useKey(d, 'a', "a");  // two options begin with it: the focus moves, nothing runs
  EXPECT_STREQ(getMenuCommandPrefix(), "a");
  EXPECT_EQ(d->zz_event, ZZ_MENU_OPTION);
  EXPECT_EQ(d->focusAction, option(d, "add"));
  d->zz_event = ZZ_NONE;
  menu_useKey(d, 2017, "");  // BackSpace removes the letter
  EXPECT_STREQ(getMenuCommandPrefix(), "");
  EXPECT_EQ(d->zz_event, ZZ_NONE);
  // Letter case does not matter: "A" and then "l" act as "al", which leaves only Alter.
  menu_useKey(d, 'A', "A");
  d->zz_event = ZZ_NONE;
  menu_useKey(d, 'l', "l");  // "al": one option
  EXPECT_EQ(d->zz_event, ZZ_ACTION);
  EXPECT_EQ(d->currAction, option(d, "alter"));
  EXPECT_STREQ(getMenuCommandPrefix(), "");
  d->zz_event = ZZ_NONE;
  menu_useKey(d, 'x', "x");  // matches nothing: forgotten
  EXPECT_STREQ(getMenuCommandPrefix(), "");
  EXPECT_EQ(d->zz_event, ZZ_NONE);
  // The prefix is empty again, so "b" is matched alone; had "x" been kept, "xb" would match
  // nothing.
  menu_useKey(d, 'b', "b");
  EXPECT_EQ(d->currAction, option(d, "browse"));
  ui_type = 1;
}

TEST_F(Menus, KeysOfAGraphicalFrontEnd) {
  Dialog* d = menu(join({cmd("Add"), cmd("Alter"), cmd("Browse")}));
  ASSERT_NE(d, nullptr);
  ActionPeer* add = option(d, "add");
  d->focusAction = add;
  // The last three members are what the key must leave behind: the event, whether the direction is
  // backwards, and the focused option.
  struct Case {
    int code;
    const char* text;
    int event;
    bool backwards;
    const char* focus;
  } cases[] = {
      {'a', "a", ZZ_MENU_OPTION, false, "alter"},  // the focused option itself is passed over
      {'b', "b", ZZ_ACTION, false, "browse"},      // one match runs it
      {9, "", ZZ_NEXT, false, "add"},
      {2001, "", ZZ_NEXT, false, "add"},
      {2000, "", ZZ_NEXT, true, "add"},
      {2002, "", ZZ_NEXT, true, "add"},
      {13, "", ZZ_ACTION, false, "add"},
      {32, " ", ZZ_ACTION, false, "add"},
      {16, "", ZZ_NONE, false, "add"},
      {3010, "", ZZ_NONE, false, "add"},
  };
  for (const Case& c : cases) {
    // Event, focus and flags are reset for each key so that no case builds on the one before.
    // Letters do not add up here: "b" runs Browse although "a" was typed just before. For ZZ_NEXT
    // only the direction is recorded, and the focus stays on Add.
    d->zz_event = ZZ_NONE;
    d->focusAction = add;
    d->inputFlags = 0;
    menu_useKey(d, c.code, c.text);
    EXPECT_EQ(d->zz_event, c.event) << c.code;
    EXPECT_EQ((d->inputFlags & DLG_BACKWARDS) != 0, c.backwards) << c.code;
    EXPECT_EQ(d->focusAction, option(d, c.focus)) << c.code;
  }
}

}  // namespace
