// Action views and action-state synchronisation: the view table of a form,
// the qualification of view names, separators around hidden menu items, the
// row context of array actions, the owner of each peer and the attributes
// written to the tree before a wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiLayer.h"
#include "myLog.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "vm_exception.h"

namespace {

using ndtest::S;

// A reference, not a copy: codes that land in the fixture's vector while a test runs can be read
// here directly, as the unknown-action check does at the end of HideOptionAndUnknownAction.
std::vector<int>& g_raised = ndtest::raised();

// Saves two process-wide switches, ui_isMobile and ui_v3, around each test, so a test may set
// either one without affecting the next. RowActions derives from this class and gets the same
// protection.
class ActionViews : public ndtest::RaisingDialogTest {
 protected:
  // The base runs first, so the values saved are the ones in force once the base fixture is ready.
  void SetUp() override {
    ndtest::RaisingDialogTest::SetUp();
    savedMobile_ = ui_isMobile;
    savedV3_ = ui_v3;
  }
  // Undoes SetUp in reverse order: the switches go back before the base fixture is torn down.
  void TearDown() override {
    ui_isMobile = savedMobile_;
    ui_v3 = savedV3_;
    ndtest::RaisingDialogTest::TearDown();
  }

  // A null value leaves the attribute unset, which is not the same as setting an empty string.
  DomNode* named(DomNode* parent, MyString* tag, MyString* attr, const char* value) {
    DomNode* n = child(parent, tag);
    if (value) mydom_setAttrS(n, attr, value);
    return n;
  }

  // The hidden attribute is read as a bit set and counts as 0 when absent. The tests check bit 8
  // for automatic hiding (autohide items, redundant separators, empty groups) and the value 1 for
  // an action that is itself hidden.
  static int hiddenBits(DomNode* n) { return mydom_getAttrIDef(n, A_hidden, 0); }
  // The default of -1 keeps a node that was never given the attribute apart from one set to 0, so
  // a check for 0 proves that something was written.
  static int active(DomNode* n) { return mydom_getAttrIDef(n, A_active, -1); }
  static std::string text(DomNode* n) {
    MyString* t = mydom_getAttr(n, A_text);
    return t ? t->chars : "<none>";
  }

 private:
  int32_t savedMobile_ = 0, savedV3_ = 0;
};

// The view table of a form: which nodes are views, the name each triggers and
// its flags.
TEST_F(ActionViews, CollectsTheViewsOfAForm) {
  // The table has no double-click action, yet a view is expected for it. The column, the form
  // field and the ValueList with its Value add none, which leaves four views plus "open" and
  // "save", six in all.
  DomNode* grid = child(formNode, N_Grid);
  named(grid, N_Button, A_name, "print");
  DomNode* table = child(grid, N_Table);
  DomNode* column = named(table, N_TableColumn, A_colName, "photo");
  named(column, N_Image, A_action, "zoom");
  child(child(column, N_ValueList), N_Value);
  DomNode* field = named(grid, N_FormField, A_colName, "city");
  named(field, N_ButtonEdit, A_action, "lookup");
  DomNode* grid2 = named(grid, N_ScrollGrid, A_doubleClick, "open");
  DomNode* tb = child(formNode, N_ToolBar);
  DomNode* item = named(tb, N_ToolBarItem, A_name, "save");
  mydom_setAttrI(item, A_autohide, 1);

  // The front-end type changes only the name of the table's implicit view: "no" on mobile,
  // "accept" otherwise. Everything else must come out the same in both passes.
  for (int mobile : {0, 1}) {
    ui_isMobile = mobile;
    // With a null table the walk only counts. It takes a start index and returns the next free
    // one, so two subtrees can be chained into one numbering: the grid gives 0 to 4 and the
    // toolbar continues with 5.
    int n = collectActionViews(grid, nullptr, 0);
    n = collectActionViews(tb, nullptr, n);
    ASSERT_EQ(n, 6);
    int count = n;
    // The counting pass gives the exact size. The filling pass below must walk the same roots in
    // the same order, or entries would land at other indexes than counted.
    ActionView* views = static_cast<ActionView*>(myMallocZero(sizeof(ActionView) * n));
    int filled = collectActionViews(grid, views, 0);
    EXPECT_EQ(collectActionViews(tb, views, filled), n);
    struct Want {
      const char* name;
      DomNode* table;
      bool buttonEdit;
      // Expected flags: AV_QUALIFY marks names still to be given a prefix, here those from the
      // table, the column, the form field and the scroll grid. The plain button and the toolbar
      // item do without it.
      int flags;
    } want[] = {{"print", nullptr, false, 0},
                {mobile ? "no" : "accept", table, false, AV_QUALIFY | AV_IMPLICIT},
                {"zoom", table, false, AV_QUALIFY},
                {"lookup", nullptr, true, AV_QUALIFY},
                {"open", grid2, false, AV_QUALIFY},
                {"save", nullptr, false, AV_AUTOHIDE}};
    for (int i = 0; i < n; i++) {
      EXPECT_STREQ(views[i].name->chars, want[i].name) << i;
      EXPECT_EQ(views[i].table, want[i].table) << i;
      EXPECT_EQ(views[i].buttonEdit != nullptr, want[i].buttonEdit) << i;
      EXPECT_EQ(views[i].flags, want[i].flags) << i;
    }
    // The index runs on across both calls, as in the collecting walk. Reaching n shows that every
    // entry was compared, not just that no difference turned up.
    int at = 0;
    EXPECT_FALSE(actionViewsChanged(grid, views, n, &at));
    EXPECT_FALSE(actionViewsChanged(tb, views, n, &at));
    EXPECT_EQ(at, n);
    // Takes both addresses so that it can clear pointer and count together. The table is rebuilt
    // in the second pass of the loop.
    freeActionViewTable(&views, &count);
    EXPECT_EQ(views, nullptr);
    EXPECT_EQ(count, 0);
  }
}

TEST_F(ActionViews, ViewsChangedWhenTheTreeMoves) {
  DomNode* grid = child(formNode, N_Grid);
  named(grid, N_Button, A_name, "a");
  DomNode* b = named(grid, N_Button, A_name, "b");
  Dialog* d = newDialog();
  // Same two steps as for a loose table: count with a null table, allocate, then fill. The dialog
  // keeps the result as the snapshot that later walks are compared with.
  d->actionViewCount = collectActionViews(formNode, nullptr, 0);
  d->actionViews = static_cast<ActionView*>(myMallocZero(sizeof(ActionView) * d->actionViewCount));
  collectActionViews(formNode, d->actionViews, 0);
  int at = 0;
  EXPECT_FALSE(actionViewsChanged(formNode, d->actionViews, d->actionViewCount, &at));
  // The snapshot holds two entries, so the walk meets a third view that has no counterpart.
  named(grid, N_Button, A_name, "c");  // one view more
  at = 0;
  EXPECT_TRUE(actionViewsChanged(formNode, d->actionViews, d->actionViewCount, &at));
  // This is the third button, "c". With "b" removed as well, only "a" is left, and it still
  // matches entry 0. The function therefore reports no change, while the index stops at 1 against
  // a stored count of 2.
  mydom_removeChild(grid, grid->firstChild->next->next);
  mydom_removeChild(grid, b);  // one view less
  at = 0;
  EXPECT_FALSE(actionViewsChanged(formNode, d->actionViews, d->actionViewCount, &at));
  EXPECT_EQ(at, 1);  // the walk ended before the table did: the caller compares the index
}

TEST_F(ActionViews, QualifiedNames) {
  ActionView v{};
  struct Case {
    const char* name;
    const char* prefix;
    const char* want;
  } cases[] = {{"accept", "sr", "sr.accept"}, {"old.sr.zoom", "arr", "arr.zoom"}};
  // Whatever prefix the name has is replaced, not extended: "old.sr.zoom" loses everything up to
  // its last dot and becomes "arr.zoom". A name without a dot just gets the prefix.
  for (const Case& c : cases) {
    s_ass(&v.name, S(c.name));
    qualifyViewName(&v, c.prefix);
    EXPECT_STREQ(v.name->chars, c.want);
  }
  // The view lives on the stack, outside any dialog's table, so its string has to be freed by
  // hand.
  s_free(&v.name);

  // A button edit: bound through an INFIELD action of its column, through an
  // unbound action of the group, or left alone for a dialog-level action.
  DomNode* grid = child(formNode, N_Grid);
  DomNode* ff = named(grid, N_FormField, A_colName, "city");
  // The name carries a prefix from the form. The lookup still finds the action called "lookup", so
  // matching goes by the part after the dot.
  DomNode* be = named(ff, N_ButtonEdit, A_action, "x.lookup");
  Dialog* d = newDialog();
  d->actionViewCount = collectActionViews(formNode, nullptr, 0);
  d->actionViews = static_cast<ActionView*>(myMallocZero(sizeof(ActionView) * d->actionViewCount));
  collectActionViews(formNode, d->actionViews, 0);
  // Links the button edit to its column: the view is found through the widget, the bound action
  // through the field edit.
  FieldEdit* e = newEdit(ff);
  e->widget = be;
  NGroup* g = newGroup(d);
  NAction* bound = newNAction(g, S("lookup"), 1);
  bound->field = e;
  // The action is bound to this very field, so the name gets the group prefix and the column:
  // "input1" + "city" + "lookup". Clearing AV_QUALIFY marks the name as settled.
  qualifyButtonEditActionName(d, g->actions, "input1", be);
  EXPECT_STREQ(d->actionViews[0].name->chars, "input1.city.lookup");
  EXPECT_EQ(d->actionViews[0].flags & AV_QUALIFY, 0);

  // Puts name and flag back by hand, since the previous call has already settled this view.
  s_ass(&d->actionViews[0].name, S("lookup"));
  d->actionViews[0].flags |= AV_QUALIFY;
  // Without a field the action belongs to the group as a whole. The name stays plain, but the flag
  // is still cleared, because an action was found.
  bound->field = nullptr;  // now unbound
  qualifyButtonEditActionName(d, g->actions, nullptr, be);
  EXPECT_STREQ(d->actionViews[0].name->chars, "lookup");
  EXPECT_EQ(d->actionViews[0].flags & AV_QUALIFY, 0);

  d->actionViews[0].flags |= AV_QUALIFY;
  // With no match in the group or in the dialog, the flag stays set and the view is still open to
  // qualification.
  qualifyButtonEditActionName(d, nullptr, "input1", be);  // no such action anywhere
  EXPECT_EQ(d->actionViews[0].flags & AV_QUALIFY, AV_QUALIFY);
  // Now the dialog itself has the action. The name stays "lookup" although a prefix was passed, as
  // a dialog-level action has no sub-dialog to be named after.
  d->actions = newNAction(nullptr, S("lookup"), 2);
  qualifyButtonEditActionName(d, nullptr, "input1", be);
  EXPECT_STREQ(d->actionViews[0].name->chars, "lookup");
  EXPECT_EQ(d->actionViews[0].flags & AV_QUALIFY, 0);
}

// A, B and C separated by two separators, in a group and on a toolbar.
TEST_F(ActionViews, RedundantSeparatorsHide) {
  // The row is A, separator 0, B, separator 1, C. Hiding B makes the two separators adjacent and
  // the first one goes; hiding A makes separator 0 a leading one; hiding B and C leaves both
  // trailing. With nothing visible the group itself is hidden too.
  struct Case {
    std::vector<int> hiddenItems;  // of A, B, C
    std::vector<int> shownSeparators;
    bool groupHidden;
  } cases[] = {{{}, {0, 1}, false},
               {{1}, {1}, false},
               {{1, 2}, {}, false},
               {{0}, {1}, false},
               {{0, 1, 2}, {}, true}};
  for (const Case& c : cases) {
    DomNode* menu = child(formNode, N_TopMenu);
    DomNode* group = child(menu, N_TopMenuGroup);
    DomNode* bar = child(formNode, N_ToolBar);
    struct Container {
      DomNode* node;
      MyString* item;
      MyString* sep;
    } containers[] = {{group, N_TopMenuCommand, N_TopMenuSeparator}, {bar, N_ToolBarItem, N_ToolBarSeparator}};
    // The same children are built in a menu group and directly on a toolbar, so one expectation
    // covers a nested and a flat container.
    for (const Container& k : containers) {
      std::vector<DomNode*> items, seps;
      for (int i = 0; i < 3; i++) {
        items.push_back(child(k.node, k.item));
        if (i < 2) seps.push_back(child(k.node, k.sep));
      }
      for (int h : c.hiddenItems) mydom_setAttrI(items[h], A_hidden, 1);
    }
    // The call gets the top menu, not the group, so the function has to descend into the groups
    // itself.
    hideRedundantSeparators(menu, N_TopMenuSeparator, N_TopMenuCommand);
    hideRedundantSeparators(bar, N_ToolBarSeparator, N_ToolBarItem);
    for (const Container& k : containers) {
      std::vector<int> shown;
      int i = 0;
      for (DomNode* n = k.node->firstChild; n; n = n->next)
        if (n->tagName == k.sep) {
          // Separators are numbered in tree order whether shown or not, so the list holds
          // positions, not a count.
          if (!(hiddenBits(n) & 8)) shown.push_back(i);
          i++;
        }
      EXPECT_EQ(shown, c.shownSeparators) << c.hiddenItems.size() << " " << k.item->chars;
    }
    EXPECT_EQ((hiddenBits(group) & 8) != 0, c.groupHidden);
    // Both containers go before the next case, which builds its own with no hidden bits left over.
    mydom_removeChild(formNode, menu);
    mydom_removeChild(formNode, bar);
  }
}

// Row context of the array actions on INPUT and DISPLAY ARRAY.
class RowActions : public ActionViews {
 protected:
  // Builds an array with its own group, one action for each row operation and one extra row-bound
  // action, which is left in rowBound. Each call overwrites rowBound, so it belongs to the latest
  // array. A maxCount of -1 means no limit.
  NArray* array(Dialog* d, bool display, int count, int row) {
    NGroup* g = newGroup(d);
    NArray* na = newNArray(d);
    na->group = g;
    na->flags = display ? NARR_READONLY : NARR_INPUT;
    na->arrCount = count;
    na->currRow = row;
    na->maxCount = -1;
    static const char* names[] = {"firstrow", "prevrow", "nextrow", "lastrow", "insert", "append", "delete",
                                  "update"};
    // The name table is indexed by the RA_ value, so its order must follow the enumeration.
    for (int i = RA_FIRSTROW; i <= RA_UPDATE; i++) na->rowActions[i] = newNAction(g, S(names[i]), 0);
    rowBound = newNAction(g, S("details"), 9);
    rowBound->flags |= NACT_ROW_BOUND;
    return na;
  }
  // Looks at the action record, not at a node: these tests need no peer or view to see what
  // syncActions decided.
  static bool on(NAction* a) { return (a->flags & NACT_ACTIVE) != 0; }
  NAction* rowBound = nullptr;
};

TEST_F(RowActions, NextRowOnTheLastInputRow) {
  ui_type = 1;
  struct Case {
    int row;
    int permissions;
    bool next, last, prev;
  } cases[] = {{2, 0, true, false, true},
               {2, NARR_NO_APPEND, false, false, true},
               {1, NARR_NO_APPEND, true, true, true},
               {0, 0, true, true, false}};
  // Three rows. On row 2 "nextrow" stays on because moving down may append a row; NARR_NO_APPEND
  // takes that away. "lastrow" goes by position alone, and "firstrow" follows "prevrow".
  for (const Case& c : cases) {
    Dialog* d = newDialog();
    NArray* na = array(d, false, 3, c.row);
    na->permissions = static_cast<uint8_t>(c.permissions);
    syncActions(d);
    EXPECT_EQ(on(na->rowActions[RA_NEXTROW]), c.next) << c.row << " " << c.permissions;
    EXPECT_EQ(on(na->rowActions[RA_LASTROW]), c.last) << c.row;
    EXPECT_EQ(on(na->rowActions[RA_PREVROW]), c.prev) << c.row;
    EXPECT_EQ(on(na->rowActions[RA_FIRSTROW]), c.prev) << c.row;
    EXPECT_TRUE(on(na->rowActions[RA_DELETE]));
    EXPECT_TRUE(on(rowBound));
    freeRecords(d);
  }
}

TEST_F(RowActions, InputArrayWithoutRowsAndDeleteForbidden) {
  ui_type = 1;
  Dialog* d = newDialog();
  // No rows and no current row: whatever needs a row goes off, whatever can create one stays on.
  NArray* na = array(d, false, 0, -1);
  syncActions(d);
  EXPECT_FALSE(on(na->rowActions[RA_DELETE]));
  EXPECT_FALSE(on(rowBound));
  EXPECT_TRUE(on(na->rowActions[RA_INSERT]));
  EXPECT_TRUE(on(na->rowActions[RA_APPEND]));
  EXPECT_TRUE(on(na->rowActions[RA_NEXTROW]));  // appends into the empty array

  na->arrCount = 2;
  na->currRow = 0;
  // Forbidding deletion switches off "delete" alone. Row 0 exists, so the row-bound action comes
  // on.
  na->permissions = NARR_NO_DELETE;
  syncActions(d);
  EXPECT_FALSE(on(na->rowActions[RA_DELETE]));
  EXPECT_TRUE(on(rowBound));
}

TEST_F(RowActions, DisplayArrayWithoutCurrentRow) {
  ui_type = 1;
  for (int row : {-1, 1}) {
    Dialog* d = newDialog();
    NArray* na = array(d, true, 3, row);
    syncActions(d);
    // Having a current row decides over delete, update and the row-bound action. Insert and append
    // stay on either way, since the array has no maximum.
    bool has = row >= 0;
    EXPECT_EQ(on(na->rowActions[RA_DELETE]), has) << row;
    EXPECT_EQ(on(na->rowActions[RA_UPDATE]), has) << row;
    EXPECT_EQ(on(rowBound), has) << row;
    EXPECT_TRUE(on(na->rowActions[RA_INSERT])) << row;
    EXPECT_TRUE(on(na->rowActions[RA_APPEND])) << row;
    freeRecords(d);
  }
}

// The filtered-out current row still counts as a row; a full static array leaves no room.
TEST_F(RowActions, FilteredRowAndFullDisplayArray) {
  ui_type = 1;
  Dialog* d = newDialog();
  NArray* na = array(d, true, 3, -1);
  // currRow is -1, but with the filter active filterRow names the row the user was on, and that is
  // enough for delete and update.
  na->flags2 |= NARR_FILTER_ACTIVE;
  na->filterRow = 2;
  // The count of 3 equals the maximum, so neither insert nor append has room.
  na->maxCount = 3;
  syncActions(d);
  EXPECT_TRUE(on(na->rowActions[RA_DELETE]));
  EXPECT_TRUE(on(na->rowActions[RA_UPDATE]));
  EXPECT_FALSE(on(na->rowActions[RA_INSERT]));
  EXPECT_FALSE(on(na->rowActions[RA_APPEND]));
}

// Two actions of one name in two sub-dialogs: the current one decides the
// plain name; each keeps its qualified name.
TEST_F(ActionViews, TwoGroupsShareAName) {
  ui_type = 1;
  ui_v3 = 1;
  Dialog* d = newDialog();
  d->kindFlags |= DLG_IS_MD;
  ActionPeer* plain = addActionPeer(d, S("zoom"), 0);
  ActionPeer* q1 = addActionPeer(d, S("g1.zoom"), 0);
  ActionPeer* q2 = addActionPeer(d, S("g2.zoom"), 0);
  DomNode* tb = child(formNode, N_ToolBar);
  DomNode* item = named(tb, N_ToolBarItem, A_name, "zoom");
  // An autohide item disappears while its action is inactive, so bit 8 of this item shows the
  // state of the plain peer.
  mydom_setAttrI(item, A_autohide, 1);
  peer_addView(plain, item);
  NGroup* g1 = newGroup(d);
  NAction* a1 = newNAction(g1, S("zoom"), 1);
  NGroup* g2 = newGroup(d);
  NAction* a2 = newNAction(g2, S("zoom"), 2);
  // Both actions share the plain peer and compete for it, while each has a qualified peer of its
  // own.
  a1->peer = a2->peer = plain;
  a1->groupPeer = q1;
  a2->groupPeer = q2;
  // Clears the program's switch along with the computed state; a2 has to stay off through both
  // syncs below.
  a2->flags &= ~(NACT_PROGRAM_ON | NACT_ACTIVE);  // switched off by the program

  // The current group's action owns the plain peer even when it is off: a2 wins over the active
  // a1, and the toolbar item goes dark with it. q1 stays active for a1, while q2 is left hidden
  // and without a model.
  d->currGroup = g2;
  syncActions(d);
  EXPECT_EQ(plain->actionModel, a2);
  EXPECT_EQ(active(plain->guiNode), 0);
  EXPECT_EQ(mydom_getAttrIDef(item, A_actionActive, -1), 0);
  EXPECT_EQ(mydom_getAttrIDef(item, A_actionIdRef, -1), 0);
  EXPECT_EQ(hiddenBits(item) & 8, 8);
  EXPECT_EQ(active(q1->guiNode), 1);
  EXPECT_EQ(hiddenBits(q1->guiNode), 0);
  EXPECT_EQ(q2->actionModel, nullptr);
  EXPECT_EQ(active(q2->guiNode), 0);
  EXPECT_EQ(hiddenBits(q2->guiNode), 1);
  EXPECT_STREQ(mydom_getAttrSS(plain->guiNode, "context"), "subdialog");

  // Only the current group changes, yet the plain peer moves to a1, and the item now refers to the
  // peer's node by id instead of 0.
  d->currGroup = g1;
  syncActions(d);
  EXPECT_EQ(plain->actionModel, a1);
  EXPECT_EQ(active(plain->guiNode), 1);
  EXPECT_EQ(mydom_getAttrIDef(item, A_actionActive, -1), 1);
  EXPECT_EQ(mydom_getAttrIDef(item, A_actionIdRef, -1), gui_nodeId(plain->guiNode));
  EXPECT_EQ(hiddenBits(item) & 8, 0);
}

// In a multiple dialog a text set for one sub-dialog shows while its action
// owns the peer; the node's own text comes back otherwise. Outside a multiple
// dialog the text goes straight to the node.
TEST_F(ActionViews, OverriddenTextInAMultipleDialog) {
  ui_type = 1;
  Dialog* d = newDialog();
  d->kindFlags |= DLG_IS_MD;
  ActionPeer* p = addActionPeer(d, S("print"), 0);
  mydom_setAttrS(p->guiNode, A_text, "Print");
  NGroup* g1 = newGroup(d);
  NAction* a1 = newNAction(g1, S("print"), 1);
  NGroup* g2 = newGroup(d);
  NAction* a2 = newNAction(g2, S("print"), 2);
  a1->peer = a2->peer = p;
  // In a multiple dialog the new value goes into the action's override slot and the peer gets a
  // slot for the node's own value. Nothing reaches the tree before the next sync.
  setActionAttribute(d, p, S("Print orders"), A_text, &a1->overrides[NACT_TEXT], &p->saved[PEER_SAVED_TEXT]);
  setActionAttribute(d, p, S("orders.png"), A_image, &a1->overrides[NACT_IMAGE], &p->saved[PEER_SAVED_IMAGE]);
  EXPECT_EQ(text(p->guiNode), "Print");  // nothing written yet

  const char* expect[][2] = {{"Print orders", "orders.png"}, {"Print", ""}, {"Print orders", "orders.png"}};
  // The return to g1 proves that the override survives a spell in which a2 owned the peer.
  NGroup* order[] = {g1, g2, g1};
  for (int i = 0; i < 3; i++) {
    d->currGroup = order[i];
    syncActions(d);
    EXPECT_EQ(text(p->guiNode), expect[i][0]) << i;
    // The node had no image: a blank one comes back (a sent node keeps its attributes).
    EXPECT_STREQ(mydom_getAttrSS(p->guiNode, "image"), expect[i][1]) << i;
  }

  Dialog* single = newDialog();
  ActionPeer* sp = addActionPeer(single, S("print"), 0);
  // A single dialog needs no slots, so null is accepted for both and the text is written at once.
  setActionAttribute(single, sp, S("Now"), A_text, nullptr, nullptr);
  EXPECT_EQ(text(sp->guiNode), "Now");
}

// Key labels of a plain dialog, and the Action children of the current
// field's Config node relabelling the key action of their accelerator.
TEST_F(ActionViews, KeyLabelsAndFieldConfig) {
  ui_type = 1;
  Dialog* d = newDialog();
  ActionPeer* f5 = addActionPeer(d, S("f5"), 0);
  f5->flags |= PEER_KEY;
  peer_addKey(f5, 3004, 0);
  s_ass(&f5->label, S("Refresh"));
  // Marks the label as not yet sent. The sync writes it to the node and clears the mark.
  f5->flags2 |= PEER_LABEL_CHANGED;
  ActionPeer* f6 = addActionPeer(d, S("f6"), 0);
  f6->flags |= PEER_KEY;
  peer_addKey(f6, 3005, 0);
  d->actions = newNAction(nullptr, S("f5"), 1);
  d->actions->peer = f5;

  DomNode* ff = child(child(formNode, N_Grid), N_FormField);
  FieldEdit* e = newEdit(ff);
  e->config = child(ff, N_Config);
  DomNode* a = child(e->config, N_Action);
  // The accelerator is written "F6" and the peer is named "f6", so the match must not depend on
  // case.
  mydom_setAttrS(a, A_acceleratorName, "F6");
  mydom_setAttrS(a, A_text, "Zoom");
  mydom_setAttrI(a, A_hidden, 0);
  // The Config node counts because its field is the current one.
  d->currField = e;

  syncActions(d);
  EXPECT_EQ(text(f5->guiNode), "Refresh");
  EXPECT_EQ(f5->flags2 & PEER_LABEL_CHANGED, 0);
  EXPECT_EQ(text(f6->guiNode), "Zoom");
  EXPECT_EQ(hiddenBits(f6->guiNode), 0);  // the Config action shows it, though it has no model
  // Unlike f5, this peer ends with the mark set: its node shows the Config text, not the peer's
  // own label.
  EXPECT_EQ(f6->flags2 & PEER_LABEL_CHANGED, PEER_LABEL_CHANGED);
  EXPECT_STREQ(mydom_getAttrSS(f5->guiNode, "context"), "dialog");
}

// On a mobile front end the row actions' TableAction nodes follow their
// model and the table learns whether a filter is set.
TEST_F(ActionViews, MobileRowNodesAndFilter) {
  ui_type = 1;
  ui_isMobile = 1;
  Dialog* d = newDialog();
  NGroup* g = newGroup(d);
  NArray* na = newNArray(d);
  na->group = g;
  na->flags = NARR_READONLY;
  na->maxCount = -1;
  na->currRow = -1;
  na->table = child(child(formNode, N_Grid), N_Table);
  // The pointer is stored by hand, so the reference that goes with it is taken by hand too. The
  // same holds for rowNode below.
  mydom_nodeRetain(na->table);
  NAction* details = newNAction(g, S("details"), 3);
  details->flags |= NACT_ROW_BOUND | NACT_HIDDEN;
  details->rowNode = child(child(na->table, N_TableActions), N_TableAction);
  mydom_nodeRetain(details->rowNode);
  syncActions(d);
  // No current row makes the row-bound action inactive; its own NACT_HIDDEN flag makes the node
  // hidden.
  EXPECT_EQ(active(details->rowNode), 0);
  EXPECT_EQ(hiddenBits(details->rowNode), 1);
  EXPECT_EQ(mydom_getAttrIDef(na->table, A_noFilter, -1), 1);
  // Any filter text turns noFilter from 1 to 0 at the next sync.
  s_ass(&na->filterText, S("abc"));
  na->arrCount = 1;
  na->currRow = 0;
  details->flags &= ~NACT_HIDDEN;
  syncActions(d);
  EXPECT_EQ(active(details->rowNode), 1);
  EXPECT_EQ(hiddenBits(details->rowNode), 0);
  EXPECT_EQ(mydom_getAttrIDef(na->table, A_noFilter, -1), 0);
}

TEST_F(ActionViews, HideOptionAndUnknownAction) {
  Dialog* d = newDialog(N_Menu);
  d->kindFlags |= DLG_IS_MENU;
  ActionPeer* p = addActionPeer(d, S("quit"), 0);
  d->actions = newNAction(nullptr, S("quit"), 1);
  // No sync runs in this test, so the peer is given its model directly. hideOption reaches the
  // action through it.
  p->actionModel = d->actions;
  // Hiding also deactivates and showing also activates, in the action's flags and on the node
  // alike.
  hideOption(p, 1);
  EXPECT_EQ(d->actions->flags & (NACT_HIDDEN | NACT_ACTIVE), NACT_HIDDEN);
  EXPECT_EQ(hiddenBits(p->guiNode), 1);
  EXPECT_EQ(active(p->guiNode), 0);
  hideOption(p, 0);
  EXPECT_EQ(d->actions->flags & (NACT_HIDDEN | NACT_ACTIVE), NACT_ACTIVE);
  EXPECT_EQ(hiddenBits(p->guiNode), 0);
  EXPECT_EQ(active(p->guiNode), 1);

  actionNotFound("nosuch");
  // Comparing the whole list also proves that nothing else was raised earlier in the test.
  EXPECT_EQ(g_raised, std::vector<int>{-8089});
  EXPECT_STREQ(qbx_getErrMsg(), "nosuch");
}

TEST_F(ActionViews, ClearPeerViewsReleasesThem) {
  Dialog* d = newDialog();
  ActionPeer* p = addActionPeer(d, S("print"), 0);
  DomNode* grid = child(formNode, N_Grid);
  for (int i = 0; i < 3; i++) peer_addView(p, named(grid, N_Button, A_name, "print"));
  // Set by hand, so that the check below can see it cleared.
  p->flags2 |= PEER_REAL_VIEW;
  // Pointer, count and capacity must be reset together: a capacity left above 0 would promise room
  // in an array that is gone.
  clearPeerViews(p);
  EXPECT_EQ(p->viewCount, 0);
  EXPECT_EQ(p->viewCapacity, 0);
  EXPECT_EQ(p->views, nullptr);
  EXPECT_EQ(p->flags2 & PEER_REAL_VIEW, 0);
}

}  // namespace
