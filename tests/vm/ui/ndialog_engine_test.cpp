// The dialog engine's core on real windows and forms: dialogs created with
// detachAll over the "two" form, fields bound by name, front-end events fed
// as protocol lines through the event parser, and the state machine walked
// from BEFORE DIALOG to CLOSED.
#include <map>
#include <string>
#include <vector>

#include "myConfig.h"
#include "myPCode.h"
#include "ndialog_engine.h"
#include "qbxasm.h"
#include "support.h"
#include "windowtest.h"

namespace {

using wintest::S;

// Tests build dialogs with input(), put front-end events into them with feed(), and move the state
// machine on with step() or steps(), which return state names to compare. The window and form are
// the same for each test. A test may leave its dialogs open, because TearDown frees whatever is
// still on the firstDialog list and then checks that no engine object has leaked.
class Engine : public wintest::Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    mydialog_init();
    open("w", 1, 1, 20, 60);
    show("two");
    // The counts are taken once the window and form exist, so a difference in TearDown comes from
    // what the test itself created and did not free.
    pools_ = uitest::livePools();
  }
  // The loop ends only because freeDialog takes the dialog off the firstDialog list. The pools
  // must be compared after it and before Windows::TearDown, while the window and form counted in
  // SetUp are still there. A pool name missing from pools_ reads as 0.
  void TearDown() override {
    while (firstDialog) freeDialog(firstDialog);
    // The last key is kept in globals that outlive the dialog, so it is cleared here to keep one
    // test's key out of the next.
    s_free(&dialog_lastKeyText);
    dialog_lastKeyCode = 0;
    auto now = uitest::livePools();
    for (const char* k : {"Dialog", "NGroup", "NTabItem", "NAction", "ActionPeer", "FieldEdit"})
      EXPECT_EQ(now[k], pools_[k]) << k;
    Windows::TearDown();
  }

  // An INPUT over the named fields of the form, each bound to an INTEGER.
  Dialog* input(std::vector<const char*> columns) {
    Dialog* d = detachAll(N_Dialog, 1);
    NGroup* g = newGroup(d);
    // tail points at the link to be filled next, so the fields are chained in the order given and
    // the first needs no special case: name, qty gives edits -> name -> qty.
    FieldEdit** tail = &d->edits;
    for (const char* c : columns) {
      // Each field takes the next slot of values_, and slots are not reused within a test. All
      // input() calls of one test together may bind at most 16 fields; the tab order test comes
      // close with 5 dialogs of 3 fields, 15 slots.
      Field target{&values_[used_++], &FT_int};
      FieldEdit* e = edit_create(&target, 0);
      // The lookup gets the address of a copy, so e still points at the new field whatever happens
      // to the cursor.
      FieldEdit* cursor = e;
      EXPECT_EQ(form_lookupEdit(d->form, &cursor, S(c), 0, 1), 0) << c;
      // The dialog's activation (not part of these tests) marks its fields active.
      e->flags2 |= EDIT_F2_ACTIVE;
      e->dialogState = g;
      *tail = e;
      tail = &e->next;
      // Tab items are created in field order. Tests rely on this when they take d->tabItems as the
      // first field and its next as the second.
      newTabItem(&d->tabItems, e, TI_FIELD);
    }
    // Zero marks the set-up as finished. With a nonzero status closeDialog takes the short path
    // that leaves the fields alone, which the first test uses on purpose.
    d->exitStatus = 0;
    return d;
  }
  static FieldEdit* field(Dialog* d, int i) {
    // There is no bounds check: i must be below the number of fields given to input().
    FieldEdit* e = d->edits;
    while (i-- > 0) e = e->next;
    return e;
  }
  // One protocol line handed to the dialog as the wait would (the lines are
  // numbered here, as a front end numbers them).
  void feed(Dialog* d, std::string line) {
    // The number written in a test's line is replaced by the running count, so a third line fed as
    // "event _om 1 {} ..." goes out as "event _om 3 {} ...". Tests can therefore feed the same
    // text repeatedly.
    size_t at = line.find("_om ") + 4;
    line.replace(at, line.find(' ', at) - at, std::to_string(++lines_));
    recording::state().events.push_back(line);
    DomNode* e = gui_waitForEvent();
    // ASSERT_NE returns from feed alone. After a failure here the calling test goes on with a
    // dialog that has not seen the event.
    ASSERT_NE(e, nullptr) << line;
    parseEvent(d, e);
  }
  static std::string id(FieldEdit* e) { return std::to_string(gui_nodeId(e->formField)); }
  // Steps until a state with a trigger (or INTERACTIVE, CLOSED) and names it.
  static std::string step(Dialog* d) {
    // nextState is called exactly once and the state it stops in is named, even one without a
    // trigger: "BEFORE" is reported while getTrigger gives 0.
    nextState(d);
    std::string s = dialog_stateNames[d->currState];
    // The column name is added for the three field states only, so INTERACTIVE stays bare although
    // a field is current there.
    if (d->currField && (d->currState == DS_BEFORE_FIELD || d->currState == DS_AFTER_FIELD ||
                         d->currState == DS_ON_CHANGE))
      s += std::string(" ") + edit_getColName(d->currField);
    return s;
  }
  static std::string steps(Dialog* d, int n) {
    std::string all;
    for (int i = 0; i < n; i++) all += (i ? "|" : "") + step(d);
    return all;
  }

  int32_t values_[16] = {};
  int lines_ = 0;
  int used_ = 0;
  std::map<std::string, int> pools_;
};

TEST_F(Engine, DialogsAreNumberedFromOneAndCloseOnce) {
  // Ids continue from dialogCount, which earlier tests in the same process may have raised, so the
  // expected ids are relative to it.
  int before = dialogCount;
  Dialog* a = input({"name"});
  Dialog* b = input({"qty"});
  EXPECT_EQ(a->id, before + 1);
  EXPECT_EQ(b->id, before + 2);
  // A new dialog goes to the head of the list, so the innermost statement is found first and the
  // outer one follows through next.
  EXPECT_EQ(firstDialog, b);
  EXPECT_EQ(b->next, a);
  EXPECT_TRUE(a->activeFlags & DLG_SUSPENDED_SAVED);
  EXPECT_EQ(a->form, window_current->forms);
  EXPECT_EQ(b->guiNode->parent, window_current->guiNode);
  // Closing unlinks the dialog and drops its GUI node but keeps the record, which is why b can
  // still be read, and closed again, until freeDialog.
  closeDialog(b, 0);
  EXPECT_TRUE(b->flags & DLG_TERMINATED);
  EXPECT_EQ(b->currState, DS_POST_MORTEM);
  EXPECT_EQ(firstDialog, a);
  EXPECT_EQ(b->guiNode, nullptr);
  EXPECT_EQ(mydom_getAttrIDef(ui_document->root, A_focus, -1), 0);
  closeDialog(b, 0);  // a second close does nothing
  EXPECT_EQ(firstDialog, a);
  EXPECT_EQ(a->next, nullptr);
  freeDialog(b);
  // A dialog whose set-up never finished closes without touching fields.
  a->exitStatus = 1;
  closeDialog(a, 0);
  EXPECT_EQ(firstDialog, nullptr);
  freeDialog(a);
}

TEST_F(Engine, InnerStatementsPutTheFieldTextsBackUnlessDisplayArray) {
  struct {
    const char* what;
    int mode;
    bool displayArray;
    const char* after;
  } cases[] = {{"INPUT inside INPUT", 1, false, "abc"}, {"DISPLAY ARRAY inside INPUT", 2, true, "zzz"}};
  // Both cases write "abc" in the outer field and "zzz" while the inner dialog is open.
  // DLG_SUSPENDED on the outer dialog depends on the mode given to detachAll, since setting
  // kindFlags on the inner one cannot change the outer. In mode 1 closing brings "abc" back; in
  // mode 2 "zzz" stays.
  for (auto& c : cases) {
    Dialog* outer = input({"name"});
    FieldEdit* e = field(outer, 0);
    edit_setValueS(e, "abc");
    Dialog* inner = detachAll(N_Dialog, c.mode);
    inner->exitStatus = 0;
    if (c.displayArray) inner->kindFlags |= DLG_IS_DISPLAY_ARRAY;
    EXPECT_EQ(bool(outer->activeFlags & DLG_SUSPENDED), c.displayArray) << c.what;
    edit_setValueS(e, "zzz");  // the inner statement shows other texts in the field
    closeDialog(inner, 0);
    freeDialog(inner);
    EXPECT_EQ(wintest::attr(e->formField, "value"), c.after) << c.what;
    freeDialog(outer);
  }
}

TEST_F(Engine, InputOfTwoFieldsWalksFromBeforeDialogToClosed) {
  Dialog* d = input({"name", "qty"});
  // Each trigger gets its own number, so getTrigger shows exactly which block the engine would run
  // in a state.
  d->beforeDialogTrigger = 1;
  field(d, 0)->beforeField = 2;
  field(d, 0)->afterField = 3;
  field(d, 1)->beforeField = 4;
  field(d, 1)->afterField = 5;
  d->afterDialogTrigger = 6;
  EXPECT_EQ(step(d), "BEFORE DIALOG");
  EXPECT_EQ(getTrigger(d), 1);
  EXPECT_EQ(step(d), "BEFORE");  // BEFORE INPUT is the dialog's own: nothing to report here
  EXPECT_EQ(getTrigger(d), 0);
  EXPECT_EQ(step(d), "BEFORE FIELD name");
  EXPECT_EQ(getTrigger(d), 2);
  EXPECT_EQ(step(d), "INTERACTIVE");
  feed(d, "event _om 1 {} {{ConfigureEvent 0 {{idRef \"" + id(field(d, 0)) + "\"} {value \"42\"}} {}}}");
  EXPECT_TRUE(d->inputFlags & DLG_MODIFIED);
  // The tab is only recorded here; the next steps carry it out. Because the text was changed, ON
  // CHANGE comes before AFTER FIELD, even though the field has no ON CHANGE trigger set. By AFTER
  // FIELD the variable holds 42.
  tabEvent(d, 0, 0);
  EXPECT_EQ(step(d), "ON CHANGE name");
  EXPECT_EQ(step(d), "AFTER FIELD name");
  EXPECT_EQ(getTrigger(d), 3);
  EXPECT_EQ(values_[0], 42);
  EXPECT_EQ(step(d), "BEFORE FIELD qty");
  EXPECT_EQ(step(d), "INTERACTIVE");
  // A click on the first field goes back there.
  feed(d, "event _om 2 {} {{ConfigureEvent 0 {{idRef \"" + id(field(d, 0)) + "\"} {cursor \"1\"}} {}}}");
  EXPECT_EQ(d->zz_event, ZZ_TARGET);
  // qty was entered but not edited, so its exit goes straight to AFTER FIELD without ON CHANGE.
  EXPECT_EQ(step(d), "AFTER FIELD qty");
  EXPECT_EQ(step(d), "BEFORE FIELD name");
  EXPECT_EQ(step(d), "INTERACTIVE");
  EXPECT_EQ(dialog_accept(d), 0);
  EXPECT_EQ(step(d), "AFTER FIELD name");
  EXPECT_EQ(step(d), "AFTER DIALOG");
  EXPECT_EQ(getTrigger(d), 6);
  // Coming back from AFTER INPUT without leaving it (CONTINUE INPUT) returns
  // to the field; without AFTER INPUT the accept ends the dialog.
  EXPECT_EQ(step(d), "INTERACTIVE");
  EXPECT_EQ(d->currField, field(d, 0));
  // With no trigger for it, AFTER DIALOG is no longer a stop: the accept still runs the current
  // field's AFTER FIELD and then reaches CLOSED.
  d->afterDialogTrigger = 0;
  EXPECT_EQ(dialog_accept(d), 0);
  EXPECT_EQ(steps(d, 2), "AFTER FIELD name|CLOSED");
  // A closed dialog reports TRIGGER_FINISHED rather than 0, which keeps the end apart from a state
  // that merely has no trigger.
  EXPECT_EQ(getTrigger(d), TRIGGER_FINISHED);
  closeDialog(d, 0);
  EXPECT_EQ(firstDialog, nullptr);
  freeDialog(d);
}

TEST_F(Engine, FieldMadeNoEntryByItsBeforeFieldIsLeftLikeATab) {
  Dialog* d = input({"name", "qty", "code"});
  EXPECT_EQ(steps(d, 4), "BEFORE DIALOG|BEFORE|BEFORE FIELD name|INTERACTIVE");
  tabEvent(d, 0, 0);
  EXPECT_EQ(steps(d, 2), "AFTER FIELD name|BEFORE FIELD qty");
  // The BEFORE FIELD trigger makes the field NOENTRY.
  mydom_setAttrI(field(d, 1)->formField, A_noEntry, 1);
  // The attribute is looked at after BEFORE FIELD: INTERACTIVE is skipped, yet AFTER FIELD of qty
  // is still passed, and the move goes on forward to code.
  EXPECT_EQ(step(d), "AFTER FIELD qty");
  EXPECT_EQ(step(d), "BEFORE FIELD code");
  freeDialog(d);
}

TEST_F(Engine, UpKeyPrefersTheNearerFieldByWeightedDistance) {
  // From code, three columns to the side on the line above (qty: 9 + 16 = 25)
  // beats two lines above in the same column (name: 64), though name comes
  // before code in the tab order.
  Dialog* d = input({"name", "code", "qty"});
  // Column and line of name, code and qty, in the order given to input(). The distance is the
  // squared column difference plus 16 times the squared line difference: 3*3 + 16*1 for qty, 0 +
  // 16*4 for name.
  struct {
    int x, y;
  } at[] = {{6, 0}, {6, 2}, {9, 1}};
  // The positions are set on the view of each field, not on the form field node that holds the
  // value.
  for (int i = 0; i < 3; i++) {
    mydom_setAttrI(field(d, i)->view, A_posX, at[i].x);
    mydom_setAttrI(field(d, i)->view, A_posY, at[i].y);
  }
  d->fieldOrder = DLG_ORDER_UNCONSTRAINED;
  EXPECT_EQ(steps(d, 4), "BEFORE DIALOG|BEFORE|BEFORE FIELD name|INTERACTIVE");
  tabEvent(d, 0, 0);
  EXPECT_EQ(steps(d, 3), "AFTER FIELD name|BEFORE FIELD code|INTERACTIVE");
  // The arguments 1, 1 ask for the up key where 0, 0 is a plain tab. A step back in tab order
  // would give name, so reaching qty shows that the positions decided.
  tabEvent(d, 1, 1);
  EXPECT_EQ(steps(d, 2), "AFTER FIELD code|BEFORE FIELD qty");
  freeDialog(d);
}

// ---------------------------------------------------------------- tab order

TEST_F(Engine, TabOrderOfFieldsByOrderAndWrap) {
  // With FORM order a field whose tab index is 0 is left out of the walk: 3, 1, 0 for name, qty,
  // code gives qty and then name. Unconstrained order does not look at the indexes, so the same
  // numbers give name, qty, code.
  struct Case {
    const char* what;
    int order;
    int wrap;
    std::vector<int> tabIndexes;   // of name, qty, code (-1: attribute absent)
    std::vector<const char*> walk; // firstItem, then nextItem until none (at most four)
  } cases[] = {
      {"FORM order 3, 1, 0", DLG_ORDER_FORM, 0, {3, 1, 0}, {"qty", "name"}},
      {"FORM order wraps with INPUT WRAP", DLG_ORDER_FORM, 1, {3, 1, 0}, {"qty", "name", "qty", "name"}},
      {"ties keep the order of addition", DLG_ORDER_FORM, 0, {2, 2, 1}, {"code", "name"}},
      {"unconstrained: order of addition", DLG_ORDER_UNCONSTRAINED, 0, {3, 1, 0}, {"name", "qty", "code"}},
      {"unconstrained wraps with INPUT WRAP", DLG_ORDER_UNCONSTRAINED, 1, {-1, -1, -1},
       {"name", "qty", "code", "name"}},
  };
  for (const Case& c : cases) {
    Dialog* d = input({"name", "qty", "code"});
    d->fieldOrder = c.order;
    // The wrap setting sits on the document root and not on the dialog, so each case sets its own
    // value and the test puts it back to 0 at the end.
    mydom_setAttrI(ui_document->root, A_inputWrap, c.wrap);
    for (int i = 0; i < 3; i++)
      if (c.tabIndexes[i] >= 0) mydom_setAttrI(field(d, i)->formField, A_tabIndex, c.tabIndexes[i]);
    std::vector<std::string> walk;
    NTabItem* t = firstItem(d, 0);
    // The limit of four stops the wrapping cases, which would otherwise go round without end:
    // name, qty, code and name again.
    while (t && walk.size() < 4) {
      walk.push_back(edit_getColName(static_cast<FieldEdit*>(t->object)));
      // nextItem starts from currItem, so the test must move it by hand; otherwise each call would
      // return the same item.
      d->currItem = t;
      t = nextItem(d);
    }
    EXPECT_EQ(walk, std::vector<std::string>(c.walk.begin(), c.walk.end())) << c.what;
    freeDialog(d);
  }
  mydom_setAttrI(ui_document->root, A_inputWrap, 0);
}

TEST_F(Engine, PreviousItemAndPromptNeverWraps) {
  Dialog* d = input({"name", "qty"});
  mydom_setAttrI(ui_document->root, A_inputWrap, 1);
  // This test neither steps the dialog nor calls firstItem, so the order is computed explicitly
  // before neighbours are asked for.
  computeTabOrder(d);
  d->currItem = d->tabItems;
  d->currState = DS_INTERACTIVE;
  // Wrap is on, so going back from the first of two items gives the second. The PROMPT flag
  // overrides this in both directions: back from the first stays on it, forward from the last
  // gives null.
  EXPECT_EQ(prevItem(d), d->tabItems->next) << "wraps to the last";
  d->kindFlags |= DLG_IS_PROMPT;
  EXPECT_EQ(prevItem(d), d->tabItems) << "a PROMPT stays";
  d->currItem = d->tabItems->next;
  EXPECT_EQ(nextItem(d), nullptr);
  mydom_setAttrI(ui_document->root, A_inputWrap, 0);
  freeDialog(d);
}

TEST_F(Engine, ConstrainedClickWalksBackThroughTheFieldBetween) {
  Dialog* d = input({"name", "qty", "code"});
  d->fieldOrder = DLG_ORDER_CONSTRAINED;
  // The click is constrained through the dialog's own order together with this global. The global
  // outlives the dialog and must be reset at the end.
  dialog_constrainedOrder = 1;
  EXPECT_EQ(steps(d, 4), "BEFORE DIALOG|BEFORE|BEFORE FIELD name|INTERACTIVE");
  tabEvent(d, 0, 0);
  EXPECT_EQ(steps(d, 3), "AFTER FIELD name|BEFORE FIELD qty|INTERACTIVE");
  tabEvent(d, 0, 0);
  EXPECT_EQ(steps(d, 3), "AFTER FIELD qty|BEFORE FIELD code|INTERACTIVE");
  // A click on the first field walks back through qty.
  feed(d, "event _om 1 {} {{ConfigureEvent 0 {{idRef \"" + id(field(d, 0)) + "\"} {cursor \"0\"}} {}}}");
  // qty is passed with both its BEFORE FIELD and AFTER FIELD but without INTERACTIVE, so its
  // blocks would run although the user never stops there.
  EXPECT_EQ(steps(d, 5), "AFTER FIELD code|BEFORE FIELD qty|AFTER FIELD qty|BEFORE FIELD name|INTERACTIVE");
  dialog_constrainedOrder = 0;
  freeDialog(d);
}

TEST_F(Engine, FieldBufferOfUnknownFieldIsEmpty) {
  Dialog* d = input({"name"});
  edit_setValueS(field(d, 0), "ab  ");
  // Trailing blanks are cut from the text. An unknown name gives an empty string, while a null
  // dialog gives a null pointer, so callers have to tell the two apart.
  EXPECT_STREQ(getFieldBuffer(d, "name"), "ab");
  EXPECT_STREQ(getFieldBuffer(d, "nosuch"), "");
  EXPECT_EQ(getFieldBuffer(nullptr, "name"), nullptr);
  freeDialog(d);
}

// ---------------------------------------------------------------- actions

TEST_F(Engine, PredefinedCancelIsKeyedOnlyWhenNotDeclared) {
  Dialog* plain = input({"name"});
  newGroup(plain);
  NAction* c = newPredefinedAction(plain, PA_CANCEL);
  EXPECT_EQ(c->peer->keyCount, 1);
  EXPECT_EQ(c->peer->keys[0], 2011);
  EXPECT_TRUE(c->peer->flags & PEER_CANCEL);
  Dialog* declared = input({"qty"});
  newGroup(declared);
  // The program's own cancel must be registered first: the predefined one then brings no key, but
  // the action is still marked PA_CANCEL.
  ASSERT_EQ(addActionTrigger(declared, "cancel", 5, nullptr), 0);
  NAction* d = newPredefinedAction(declared, PA_CANCEL);
  EXPECT_EQ(d->peer->keyCount, 0);
  EXPECT_EQ(d->predefined, PA_CANCEL);
  NAction* close = newPredefinedAction(declared, PA_CLOSE);
  EXPECT_TRUE(close->flags & NACT_HIDDEN);
  EXPECT_EQ(mydom_getAttrIDef(close->peer->guiNode, A_hidden, 0), 1);
}

TEST_F(Engine, KeyActionsAndHotKeys) {
  Dialog* d = input({"name"});
  newGroup(d);
  ASSERT_EQ(addActionTrigger(d, "print", 3, nullptr), 0);
  ActionPeer* print = peerByName(d->actionPeers, "print");
  addHotKey(print, "F5");
  EXPECT_EQ(wintest::attr(print->guiNode, "acceleratorName"), "F5");
  int peers = 0;
  for (ActionPeer* p = d->actionPeers; p; p = p->next) peers++;
  addKeyActions(d, "F5", 7);
  int after = 0;
  for (ActionPeer* p = d->actionPeers; p; p = p->next) after++;
  EXPECT_EQ(after, peers) << "ON KEY (F5) goes to print";
  // No new peer is made because print already owns F5. Its action takes the new trigger, 7 in
  // place of the 3 it was registered with.
  EXPECT_EQ(print->actionModel->trigger, 7);
  // ON KEY ('a'): an anonymous hidden action with hot character A.
  addKeyActions(d, "a", 8);
  ActionPeer* a = nullptr;
  // The loop leaves a on the last peer, which is the new one because peers are appended to the
  // list.
  for (ActionPeer* p = d->actionPeers; p; p = p->next) a = p;
  EXPECT_EQ(a->name, nullptr);
  EXPECT_TRUE(a->flags & PEER_NO_VIEW);
  EXPECT_EQ(a->accW[0], L'A');
  EXPECT_EQ(a->keys[0], 0);
  EXPECT_EQ(wintest::attr(a->guiNode, "acceleratorName"), "A");
  EXPECT_EQ(a->actionModel->trigger, 8);
  // At most four keys; accept is matched without an accelerator name.
  ActionPeer* many = newAction(d, S("many"), nullptr, 9, NA_MODE_PROGRAM)->peer;
  addHotKeys(many, "accept F1 control-b F3 F4");
  EXPECT_EQ(many->keyCount, 4);
  EXPECT_EQ(many->keys[0], 2016);
  EXPECT_EQ(wintest::attr(many->guiNode, "acceleratorName"), "<none>");
  EXPECT_EQ(wintest::attr(many->guiNode, "acceleratorName2"), "F1");
  EXPECT_EQ(wintest::attr(many->guiNode, "acceleratorName3"), "Control-b");
  EXPECT_EQ(wintest::attr(many->guiNode, "acceleratorName4"), "F3");
}

// Function keys F13 and above are named with Shift- and Control- under the
// "traditional" user-interface mode (12 keys per modifier). Runs in a child
// process that loads its own profile.
[[noreturn]] void traditionalKeys(Dialog* d) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/profile", "gui.uiMode = \"traditional\"\n");
  setenv("QBXPROFILE", (dir + "/profile").c_str(), 1);
  // Only the profile is reloaded: a full library restart would drop the
  // interned strings the set-up still holds.
  _myProfile_cleanup();
  config_loadQbxprofile("keys");
  // This has to come after the profile is loaded and before the first addHotKey, so that the names
  // are worked out under the new mode.
  dialog_resetKeyModifier();
  // F13 is 12 + 1 and becomes Shift-F1, F25 is 24 + 1 and becomes Control-F1, F36 is 24 + 12 and
  // becomes Control-F12. F37 lies past both modifiers and keeps its name.
  struct {
    const char* key;
    const char* name;
  } cases[] = {{"F12", "F12"},        {"F13", "Shift-F1"},     {"F24", "Shift-F12"},
               {"F25", "Control-F1"}, {"F36", "Control-F12"}, {"F37", "F37"}};
  int bad = 0;
  for (auto& c : cases) {
    ActionPeer* p = newAction(d, S(c.key), nullptr, 1, NA_MODE_LOWER)->peer;
    addHotKey(p, c.key);
    std::string got = wintest::attr(p->guiNode, "acceleratorName");
    if (got != c.name) {
      // The parent sees just the exit status, so each mismatch is printed to stderr and remembered
      // in the exit code.
      std::fprintf(stderr, "%s -> %s\n", c.key, got.c_str());
      bad = 1;
    }
  }
  std::exit(bad);
}

TEST_F(Engine, FunctionKeysUnderTraditionalMode) {
  Dialog* d = input({"name"});
  EXPECT_EXIT(traditionalKeys(d), testing::ExitedWithCode(0), "");
}

TEST_F(Engine, ActionByNameWithSubDialogsAndColumns) {
  Dialog* d = input({"name", "qty"});
  d->kindFlags |= DLG_IS_MD;
  NGroup* g = d->groups;
  s_ass(&g->name, S("g1"));
  // Triggers are registered in the current sub-dialog. It is set for the two zoom actions and
  // cleared for a.b, which then belongs to the dialog itself.
  d->currGroup = g;
  ASSERT_EQ(addActionTrigger(d, "zoom", 1, nullptr), 0);
  ASSERT_EQ(addActionTrigger(d, "zoom", 2, "qty"), 0);
  EXPECT_EQ(addActionTrigger(d, "zoom", 3, "nosuch"), -8106);
  d->currGroup = nullptr;
  NAction* top = newAction(d, S("a.b"), nullptr, 4, NA_MODE_PROGRAM);
  d->currGroup = g;
  // A name may be qualified by sub-dialog, by field or by both, and case is ignored. "a.b" is
  // found as a whole although it looks qualified. An unknown qualifier gives nothing: g2.zoom does
  // not fall back to the plain zoom.
  struct {
    const char* name;
    int trigger;  // 0: none found
  } cases[] = {{"g1.zoom", 1}, {"G1.ZOOM", 1}, {"g1.qty.zoom", 2}, {"qty.zoom", 2}, {"zoom", 1},
               {"a.b", 4},     {"g2.zoom", 0}, {"g1.code.zoom", 0}};
  for (auto& c : cases) {
    NAction* a = actionByName(d, c.name);
    EXPECT_EQ(a ? a->trigger : 0, c.trigger) << c.name;
  }
  // With the focus in qty, its INFIELD action comes first.
  d->currField = field(d, 1);
  EXPECT_EQ(actionByName(d, "zoom")->trigger, 2);
  d->currField = nullptr;
  EXPECT_EQ(top->peer, peerByName(d->actionPeers, "a.b"));
  d->flags |= DLG_TERMINATED;
  EXPECT_EQ(actionByName(d, "zoom"), nullptr);
  d->flags &= ~DLG_TERMINATED;
}

// ---------------------------------------------------------------- events

TEST_F(Engine, ReferencedNodes) {
  Dialog* d = input({"name"});
  DomNode* f = field(d, 0)->formField;
  // A reference is either a node number, with 0 for the root, or a path. A path counts only if it
  // matches exactly one node.
  struct {
    std::string value;
    DomNode* node;
  } cases[] = {
      {std::to_string(gui_nodeId(f)), f},
      {"0", ui_document->root},
      {"-3", nullptr},
      {"99999", nullptr},
      {"//FormField[@colName=\"name\"]", f},
      {"//FormField", nullptr},          // several
      {"//FormField[@colName=\"x\"]", nullptr},  // none
  };
  for (auto& c : cases) {
    DomNode* e = mydom_createNode(ui_document, N_ConfigureEvent);
    mydom_setAttrS(e, A_idRef, c.value.c_str());
    EXPECT_EQ(getReferencedNode(e, A_idRef), c.node) << c.value;
    DomNode_free(e);
  }
}

TEST_F(Engine, ActionEventsRecordTheLastKey) {
  Dialog* d = input({"name"});
  newGroup(d);
  ASSERT_EQ(addActionTrigger(d, "print", 3, nullptr), 0);
  ActionPeer* print = peerByName(d->actionPeers, "print");
  addHotKey(print, "F5");
  d->currState = DS_INTERACTIVE;
  std::string ref = std::to_string(gui_nodeId(print->guiNode));
  // The order of the cases matters because the text carries over. An event without a key name sets
  // code 3004 and leaves "x"; "q" replaces the text and clears the code; "F5" clears the code but
  // leaves "q" standing.
  struct {
    const char* keyName;  // nullptr: none
    int code;
    const char* text;
  } cases[] = {{nullptr, 3004, "x"}, {"q", 0, "q"}, {"F5", 0, "q"}};
  s_ass(&dialog_lastKeyText, S("x"));
  for (auto& c : cases) {
    std::string attrs = "{idRef \"" + ref + "\"}";
    if (c.keyName) attrs += std::string(" {keyName \"") + c.keyName + "\"}";
    d->zz_event = ZZ_NONE;
    feed(d, "event _om 1 {} {{ActionEvent 0 {" + attrs + "} {}}}");
    EXPECT_EQ(d->zz_event, ZZ_ACTION);
    EXPECT_EQ(d->currAction, print);
    EXPECT_EQ(dialog_lastKeyCode, c.code) << (c.keyName ? c.keyName : "none");
    EXPECT_STREQ(dialog_lastKeyText ? dialog_lastKeyText->chars : "", c.text) << (c.keyName ? c.keyName : "none");
  }
}

TEST_F(Engine, ValueIntoNonEditableFieldIsRejected) {
  // A column of a display array with FOCUSONFIELD takes no typed value.
  Dialog* d = input({"name"});
  NArray* na = newNArray(d);
  na->dialog = d;
  na->flags |= NARR_READONLY | NARR_INPUT;
  FieldEdit* e = field(d, 0);
  e->array = na;
  edit_setValueS(e, "old");
  // Node and buffer both start as "old", so neither differs before the event arrives.
  mystrb_setS(e->buffer, "old");
  d->currState = DS_INTERACTIVE;
  feed(d, "event _om 1 {} {{ConfigureEvent 0 {{idRef \"" + id(e) + "\"} {value \"new\"}} {}}}");
  EXPECT_EQ(wintest::attr(e->formField, "value"), "old");
  EXPECT_FALSE(d->inputFlags & DLG_MODIFIED);
  EXPECT_FALSE(edit_getTouched(e));
  e->array = nullptr;
}

TEST_F(Engine, MalformedEventsAreIgnored) {
  Dialog* d = input({"name"});
  d->currState = DS_INTERACTIVE;
  std::string form = std::to_string(gui_nodeId(d->form->guiNode));
  // In turn: no reference at all, a path with several matches, a path with none, and an unknown
  // drag type. The line fed afterwards names an existing node, the form, that is not a field.
  const char* lines[] = {
      "event _om 1 {} {{ActionEvent 0 {} {}}}",
      "event _om 2 {} {{ConfigureEvent 0 {{idRef \"//FormField\"} {value \"x\"}} {}}}",
      "event _om 3 {} {{ConfigureEvent 0 {{idRef \"//Nothing\"}} {}}}",
      "event _om 4 {} {{DragDropEvent 0 {{idRef \"0\"} {dndEventType \"fly\"}} {}}}",
  };
  for (const char* l : lines) feed(d, l);
  feed(d, std::string("event _om 5 {} {{ConfigureEvent 0 {{idRef \"") + form + "\"}} {}}}");
  EXPECT_EQ(d->zz_event, ZZ_NONE);
  EXPECT_EQ(d->currState, DS_INTERACTIVE);
}

TEST_F(Engine, RowSelectionWithSwappedIndexes) {
  Dialog* d = input({"name"});
  NArray* na = newNArray(d);
  na->dialog = d;
  na->table = mydom_createChild(mydom_createChild(d->form->guiNode, N_Grid), N_Table);
  mydom_nodeRetain(na->table);
  na->arrCount = 5;
  na->flags2 |= NARR_MULTI_SELECT;
  std::string ref = std::to_string(gui_nodeId(na->table));
  feed(d, "event _om 1 {} {{RowSelectionEvent 0 {{idRef \"" + ref +
              "\"} {selectionMode \"set\"} {startIndex \"3\"} {endIndex \"1\"}} {}}}");
  std::string sel;
  // Rows count from 0. Start 3 and end 1 are taken as the range 1 to 3, hence "01110". A selection
  // that was never allocated reads as all zeros instead of being followed.
  for (int r = 0; r < 5; r++) sel += na->selection && na->selection[r] ? '1' : '0';
  EXPECT_EQ(sel, "01110");
}

TEST_F(Engine, HelpGoesThroughTheHelpModule) {
  std::string dir = qbxtest::tempDir();
  std::string text = qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/ui/fixtures/qbxhelp.qasm");
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(dir + "/qbxhelp.42m", std::string(b.begin(), b.end()));
  MyString* saved = nullptr;
  s_ass(&saved, vm_program.modulePath);
  s_ass(&vm_program.modulePath, S(dir.c_str()));
  // The interpreter calls are recorded and not run, so the argument is still on the stack
  // afterwards and can be popped as 7.
  qbxtest::installInterpreterRecorder();
  NGroup g{};
  EXPECT_EQ(showHelpFor(&g, nullptr), -1) << "no help number";
  EXPECT_EQ(showHelpFor(nullptr, nullptr), -1);
  g.help = 7;
  EXPECT_EQ(showHelpFor(&g, nullptr), 0);
  EXPECT_EQ(qbxtest::interpretedCalls(), std::vector<std::string>{"qbxhelp.showHelp/1"});
  int n = 0;
  qbx_popInt(&n);
  EXPECT_EQ(n, 7);
  s_ass(&vm_program.modulePath, saved);
  s_free(&saved);
  qbxtest::installExceptionRecorder();
}

}  // namespace
