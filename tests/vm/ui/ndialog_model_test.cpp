// Dialog model records: the trigger of each state, trigger owners, the
// dialog list, groups and tab items, action peers and their lookups, idle
// actions, the event setters, traces and drag and drop.
#include <gtest/gtest.h>

#include <string>

#include "ndialog_fixture.h"

namespace {

using ndtest::S;

// Builds dialog records by hand and calls the model functions on them directly, with no event loop
// in between. A typical test links arrays, groups, edits, actions and peers to a Dialog, sets a
// state or flag, and compares the returned trigger, owner or record. Creation order matters: a new
// group becomes the dialog's current group, and actions made afterwards attach to it. Some
// functions also work through globals such as firstDialog, ui_v3 and dialog_dragDrop, so a test
// that changes ui_v3 must put it back.
class DialogModel : public ndtest::DialogTest {
 protected:
  // An array whose trigger of slot i is base + i.
  NArray* arrayWithTriggers(Dialog* d, int base) {
    NArray* na = newNArray(d);
    // A different base per array makes each result reveal both its array and its slot. 300 +
    // NA_ON_SORT, for example, shows that the sort array was read and not the current array at
    // base 100.
    for (int i = 0; i < NA_TRIGGERS; i++) na->triggers[i] = base + i;
    return na;
  }
};

TEST_F(DialogModel, TriggerOfEachState) {
  Dialog* d = newDialog();
  d->currArray = arrayWithTriggers(d, 100);
  // BEFORE ROW needs a current row as well as an array; the end of this test takes the row away
  // and gets 0.
  d->currArray->currRow = 2;
  d->fillBufferArray = arrayWithTriggers(d, 200);
  d->sortArray = arrayWithTriggers(d, 300);
  d->treeEventArray = arrayWithTriggers(d, 400);
  d->currentSelectionChanged = arrayWithTriggers(d, 500);
  d->dragDropArray = arrayWithTriggers(d, 600);
  d->beforeDialogTrigger = 1;
  d->afterDialogTrigger = 2;
  FieldEdit* e = newEdit(nullptr);
  e->beforeField = 31, e->onChange = 32, e->afterField = 33;
  d->currField = e;
  // newGroup also makes the group current, which is why d->currGroup is not set here although
  // DS_BEFORE and DS_AFTER expect 41 and 42.
  NGroup* g = newGroup(d);
  g->beforeTrigger = 41, g->afterTrigger = 42;
  ActionPeer* p = addActionPeer(d, S("print"), 0);
  // The trigger of ON ACTION is reached through the peer's actionModel, so the expected 51 comes
  // from this action and not from the peer.
  p->actionModel = newNAction(g, S("print"), 51);
  d->currAction = p;
  // A result of 0 means that the state has nothing to run, while DS_CLOSED and DS_POST_MORTEM must
  // give TRIGGER_FINISHED, so a caller can tell the two apart.
  struct Case {
    int state, trigger;
  } cases[] = {
      {DS_INIT, 0}, {DS_BEFORE_DIALOG, 1}, {DS_ON_FILL_BUFFER, 200 + NA_ON_FILL_BUFFER},
      {DS_ON_SORT, 300 + NA_ON_SORT}, {DS_ON_EXPAND, 400 + NA_ON_EXPAND}, {DS_ON_COLLAPSE, 400 + NA_ON_COLLAPSE},
      {DS_NO_ROW, 0}, {DS_BEFORE_ROW, 100 + NA_BEFORE_ROW}, {DS_BEFORE_FIELD, 31}, {DS_INTERACTIVE, 0},
      {DS_ON_ACTION, 51}, {DS_ON_CHANGE, 32}, {DS_AFTER_FIELD, 33}, {DS_AFTER_ROW, 100 + NA_AFTER_ROW},
      {DS_BEFORE_DELETE, 100 + NA_BEFORE_DELETE}, {DS_AFTER_DELETE, 100 + NA_AFTER_DELETE},
      {DS_BEFORE_INSERT, 100 + NA_BEFORE_INSERT}, {DS_AFTER_INSERT, 100 + NA_AFTER_INSERT},
      {DS_ON_ROW_CHANGE, 100 + NA_ON_ROW_CHANGE}, {DS_ON_SELECTION_CHANGE, 500 + NA_ON_SELECTION_CHANGE},
      {DS_AFTER_DIALOG, 2}, {DS_BEFORE, 41}, {DS_AFTER, 42}, {DS_CANCEL, 0}, {DS_CLOSED, TRIGGER_FINISHED},
      {DS_ON_DRAG_START, 600 + NA_ON_DRAG_START}, {DS_ON_DRAG_FINISHED, 600 + NA_ON_DRAG_FINISHED},
      {DS_ON_DRAG_ENTER, 600 + NA_ON_DRAG_ENTER}, {DS_ON_DROP, 600 + NA_ON_DROP},
      {DS_ON_DRAG_OVER, 600 + NA_ON_DRAG_OVER}, {DS_POST_MORTEM, TRIGGER_FINISHED},
  };
  for (const Case& c : cases) {
    d->currState = c.state;
    EXPECT_EQ(getTrigger(d), c.trigger) << dialog_stateNames[c.state];
  }
  // Without the records a state needs, there is no trigger.
  d->currField = nullptr;
  d->currGroup = nullptr;
  d->fillBufferArray = nullptr;
  // The array and its trigger slots stay in place. BEFORE ROW gives 0 below just because the row
  // is negative.
  d->currArray->currRow = -1;
  for (int s : {DS_BEFORE_FIELD, DS_ON_CHANGE, DS_AFTER_FIELD, DS_BEFORE, DS_AFTER, DS_ON_FILL_BUFFER,
                DS_BEFORE_ROW}) {
    d->currState = s;
    EXPECT_EQ(getTrigger(d), 0) << dialog_stateNames[s];
  }
}

TEST_F(DialogModel, SkipBitSilencesBeforeFieldOnce) {
  Dialog* d = newDialog();
  FieldEdit* e = newEdit(nullptr);
  e->beforeField = 7;
  d->currField = e;
  d->currState = DS_BEFORE_FIELD;
  // The second flag is there to show that clearing the skip bit leaves the other input flags
  // alone.
  d->inputFlags = DLG_SKIP_BEFORE_FIELD | DLG_BACKWARDS;
  // getTrigger has a side effect here: this call answers 0 and uses up the skip bit, so the same
  // call in the same state gives 7 next time. Calling it an extra time, for a trace say, would
  // lose the skip.
  EXPECT_EQ(getTrigger(d), 0);
  EXPECT_EQ(d->inputFlags, DLG_BACKWARDS);
  EXPECT_EQ(getTrigger(d), 7);
  EXPECT_EQ(getTrigger(d), 7);
}

TEST_F(DialogModel, AfterRowUsesTheFilteredRowWhenTheFilterHidesTheCurrentOne) {
  // Row 0 counts as a real row. The filtered row stands in just for currRow -1 with the filter
  // active: {-1, true, 0} gives 9, but {-1, true, -1} has no filtered row and {-2, true, 3} is not
  // the hidden-row case, so both give 0.
  struct Case {
    int currRow;
    bool filter;
    int filterRow;
    int trigger;
  } cases[] = {
      {0, false, -1, 9}, {-1, false, 3, 0}, {-1, true, 3, 9}, {-1, true, 0, 9}, {-1, true, -1, 0}, {-2, true, 3, 0},
  };
  Dialog* d = newDialog();
  NArray* na = newNArray(d);
  na->triggers[NA_AFTER_ROW] = 9;
  d->currArray = na;
  d->currState = DS_AFTER_ROW;
  for (const Case& c : cases) {
    na->currRow = c.currRow;
    na->flags2 = c.filter ? NARR_FILTER_ACTIVE : 0;
    na->filterRow = c.filterRow;
    EXPECT_EQ(getTrigger(d), c.trigger) << c.currRow << " " << c.filter << " " << c.filterRow;
  }
}

TEST_F(DialogModel, TriggerOwnerComesFromTheGroupOfTheTrigger) {
  // The values are never read. Four separate variables give four distinct addresses, which tell
  // the owners apart.
  int dialogOwner = 0, arrayOwner = 0, fieldOwner = 0, actionOwner = 0;
  Dialog* d = newDialog();
  d->owner = &dialogOwner;
  d->attachFlags = DLG_STARTED;
  EXPECT_EQ(triggerOwner(d), nullptr);  // INIT
  d->currState = DS_BEFORE_DIALOG;
  EXPECT_EQ(triggerOwner(d), &dialogOwner);  // parallel, no group yet
  NGroup* ga = newGroup(d);
  // A new group starts with the dialog's owner, so each group gets its own here; otherwise the
  // cases below could not tell a group's owner from the dialog's.
  ga->owner = &arrayOwner;
  EXPECT_EQ(triggerOwner(d), nullptr);  // parallel with groups
  NGroup* gf = newGroup(d);
  gf->owner = &fieldOwner;
  // Made last, this is the current group, so DS_BEFORE answers with its owner in the table below.
  NGroup* gx = newGroup(d);
  gx->owner = &actionOwner;
  NArray* na = newNArray(d);
  na->group = ga;
  d->currArray = na;
  FieldEdit* e = newEdit(nullptr);
  e->dialogState = gf;
  d->currField = e;
  // The peer has no action model yet. ON ACTION therefore falls back to the dialog's owner in the
  // table, and changes to the group's owner once an action of gx is set.
  ActionPeer* p = addActionPeer(d, S("go"), 0);
  d->currAction = p;
  struct Case {
    int state;
    void* owner;
  } cases[] = {{DS_BEFORE_ROW, &arrayOwner}, {DS_ON_ROW_CHANGE, &arrayOwner}, {DS_BEFORE_FIELD, &fieldOwner},
               {DS_AFTER_FIELD, &fieldOwner}, {DS_BEFORE, &actionOwner}, {DS_INTERACTIVE, nullptr},
               {DS_ON_ACTION, &dialogOwner}, {DS_ON_SORT, nullptr}};
  for (const Case& c : cases) {
    d->currState = c.state;
    EXPECT_EQ(triggerOwner(d), c.owner) << dialog_stateNames[c.state];
  }
  // An action of a group answers with the group's owner; outside parallel dialogs none.
  p->actionModel = newNAction(gx, S("go"), 3);
  d->currState = DS_ON_ACTION;
  EXPECT_EQ(triggerOwner(d), &actionOwner);
  // This action has no group, so the test frees it itself below and then clears the peer's
  // pointer, leaving nothing that leads to the freed record.
  p->actionModel = newNAction(nullptr, S("go"), 3);
  d->attachFlags = 0;
  EXPECT_EQ(triggerOwner(d), nullptr);
  freeNAction(p->actionModel);
  p->actionModel = nullptr;
}

TEST_F(DialogModel, CoveredParallelDialogIsNotTheWindowsDialog) {
  Dialog* older = newDialog();
  older->attachFlags = DLG_STARTED;
  int windowId = gui_nodeId(windowNode);
  EXPECT_EQ(dialogOfWindowNode(windowId), older);
  Dialog* newer = newDialog();
  newer->attachFlags = DLG_STARTED;
  // The two links are set by hand and must agree: the older dialog points to the one covering it,
  // the newer to the one it covers.
  older->coveringDialog = newer;
  newer->coveredDialog = older;
  EXPECT_EQ(dialogOfWindowNode(windowId), newer);
  makeFirstDialog(older);  // list order does not uncover it
  EXPECT_EQ(firstDialog, older);
  EXPECT_EQ(older->next, newer);
  EXPECT_EQ(newer->next, nullptr);
  EXPECT_EQ(dialogOfWindowNode(windowId), newer);
  // Each pass sets all three fields, so one condition at a time rules the newer dialog out: not
  // started, terminated, or closed. The answer is then null and not the older dialog, because that
  // one is still marked as covered.
  for (int how : {0, 1, 2}) {
    newer->attachFlags = how == 0 ? 0 : DLG_STARTED;
    newer->flags = how == 1 ? DLG_TERMINATED : 0;
    newer->currState = how == 2 ? DS_CLOSED : DS_INTERACTIVE;
    EXPECT_EQ(dialogOfWindowNode(windowId), nullptr) << how;
  }
  EXPECT_EQ(dialogOfWindowNode(windowId + 1000), nullptr);
}

TEST_F(DialogModel, GroupsAndTabItems) {
  int owner = 0;
  Dialog* d = newDialog();
  d->owner = &owner;
  NGroup* a = newGroup(d);
  NGroup* b = newGroup(d);
  EXPECT_EQ(a->number, 0);
  EXPECT_EQ(b->number, 1);
  // Groups are put at the head of the list while their numbers count up, so walking from d->groups
  // meets number 1 before number 0.
  EXPECT_EQ(d->groups, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(d->currGroup, b);
  EXPECT_EQ(b->owner, &owner);

  FieldEdit* f1 = newEdit(nullptr);
  FieldEdit* c1 = newEdit(nullptr);
  FieldEdit* c2 = newEdit(nullptr);
  c1->next = c2;
  NArray* na = newNArray(d);
  na->columns = c1;
  NTabItem* t1 = newTabItem(&d->tabItems, f1, TI_FIELD);
  NTabItem* t2 = newTabItem(&d->tabItems, na, TI_ARRAY);
  // Unlike groups, tab items are appended, which keeps the tab order equal to the order of
  // creation.
  EXPECT_EQ(d->tabItems, t1);
  EXPECT_EQ(t1->next, t2);
  EXPECT_EQ(t2->tabIndex, -1);
  EXPECT_EQ(tabItemOfEdit(d->tabItems, f1), t1);
  // c2 belongs to no tab item directly. The lookup finds it by following the array's columns from
  // c1 to c2 and answers with the array's item.
  EXPECT_EQ(tabItemOfEdit(d->tabItems, c2), t2);
  c1->next = nullptr;  // the fixture frees its edits itself
}

TEST_F(DialogModel, UnknownEditOfTheTabOrderIsAnInternalError) {
  Dialog* d = newDialog();
  FieldEdit* e = newEdit(nullptr);
  // EXPECT_DEATH runs the call in a child process, so the dialog and the edit are still usable
  // here for the next check.
  EXPECT_DEATH(tabItemOfEdit(d->tabItems, e), "ndialog_model.*0");
  EXPECT_DEATH(tabItemOfEdit(d->tabItems, nullptr), "e != NULL");
}

TEST_F(DialogModel, ActionPeersWithAndWithoutNodes) {
  struct Case {
    int v3, keyOnly;
    bool node;
  } cases[] = {{0, 0, true}, {0, 1, false}, {1, 1, true}, {1, 0, true}};
  for (const Case& c : cases) {
    // The mode must be set before the peer is added, since it decides about the node: a key-only
    // peer goes without one when ui_v3 is 0 but gets one, with defaultView "no", when it is 1.
    ui_v3 = c.v3;
    Dialog* d = newDialog();
    ActionPeer* p = addActionPeer(d, S("zoom"), c.keyOnly);
    EXPECT_EQ(p->guiNode != nullptr, c.node) << c.v3 << c.keyOnly;
    EXPECT_STREQ(p->name->chars, "zoom");
    if (p->guiNode) {
      EXPECT_EQ(p->guiNode->parent, d->guiNode);
      EXPECT_EQ(p->guiNode->tagName, N_Action);
      EXPECT_STREQ(mydom_getAttrSS(p->guiNode, "name"), "zoom");
    }
    if (c.keyOnly) {
      EXPECT_EQ(p->flags, PEER_NO_KEY_LOOKUP | PEER_NO_VIEW);
      if (p->guiNode) {
        EXPECT_STREQ(mydom_getAttrSS(p->guiNode, "defaultView"), "no");
      }
    } else {
      EXPECT_EQ(p->flags2, PEER_VIEW_AUTO);  // no defaultView yet
    }
    freeRecords(d);
  }
  ui_v3 = 0;
  // A menu gets MenuAction nodes; an anonymous peer is appended like any other.
  Dialog* m = newDialog(N_Menu);
  ActionPeer* first = addActionPeer(m, S("open"), 0);
  ActionPeer* anon = addActionPeer(m, nullptr, 0);
  EXPECT_EQ(first->guiNode->tagName, N_MenuAction);
  EXPECT_EQ(anon->name, nullptr);
  EXPECT_EQ(first->next, anon);
  // A key-only peer must have a name; the anonymous one above was accepted because its last
  // argument was 0.
  EXPECT_DEATH(addActionPeer(m, nullptr, 1), "name != NULL");
}

TEST_F(DialogModel, PeerLookups) {
  Dialog* d = newDialog(N_Menu);
  ActionPeer* open = addActionPeer(d, S("open"), 0);
  ActionPeer* save = addActionPeer(d, S("save"), 0);
  ActionPeer* key = addActionPeer(d, S("f5"), 0);
  key->flags |= PEER_KEY;
  // The trailing blanks are deliberate: "save all" must still match, so menu lookups ignore both
  // case and padding at the end.
  s_ass(&save->optionText, S("Save All  "));
  EXPECT_EQ(peerByName(d->actionPeers, "SAVE"), save);
  // Names must match in full; a beginning such as "sav" finds nothing.
  EXPECT_EQ(peerByName(d->actionPeers, "sav"), nullptr);
  EXPECT_EQ(menuOptionByName(d, "save all"), save);
  EXPECT_EQ(menuOptionByName(d, "save"), nullptr);    // the option text wins over the name
  EXPECT_EQ(menuOptionByName(d, "OPEN   "), open);  // no option text: the node's name
  EXPECT_EQ(menuOptionByName(d, "f5"), nullptr);      // key actions are no options

  DomNode* button = mydom_createChild(child(formNode, N_Grid), N_Button);
  // A peer can be found by the id of a view in the form as well as by that of its own node, so the
  // button leads to save.
  peer_addView(save, button);
  EXPECT_EQ(peerOfNodeId(d->actionPeers, gui_nodeId(open->guiNode)), open);
  EXPECT_EQ(peerOfNodeId(d->actionPeers, gui_nodeId(button)), save);
  EXPECT_EQ(peerOfNodeId(d->actionPeers, 99999), nullptr);
}

TEST_F(DialogModel, IdleAndTimerActions) {
  Dialog* d = newDialog();
  NAction* idle = newIdleAction(d, 5, 30);  // no group yet: a dialog action
  EXPECT_EQ(d->actions, idle);
  EXPECT_EQ(idle->group, nullptr);
  NGroup* g = newGroup(d);
  // The group made just before is current, so the timer goes into its list, while the idle action
  // made earlier stays in the dialog's.
  NAction* timer = newTimerAction(d, 6, 2);
  EXPECT_EQ(g->actions, timer);
  EXPECT_EQ(timer->group, g);
  for (NAction* a : {idle, timer}) {
    EXPECT_EQ(a->flags, 0x3C);
    EXPECT_EQ(a->peer->actionModel, a);
    EXPECT_EQ(a->peer->flags, PEER_IDLE);
    EXPECT_EQ(a->peer->guiNode->tagName, N_IdleAction);
    EXPECT_EQ(a->peer->guiNode->parent, d->guiNode);
  }
  EXPECT_STREQ(mydom_getAttrSS(idle->peer->guiNode, "timeout"), "30");
  EXPECT_EQ(mydom_getAttrSS(idle->peer->guiNode, "isTimer"), nullptr);
  EXPECT_STREQ(mydom_getAttrSS(timer->peer->guiNode, "isTimer"), "1");
  EXPECT_EQ(d->actionPeers, idle->peer);
  // Both peers hang in the dialog's single peer list in creation order, even though their actions
  // are in different lists.
  EXPECT_EQ(idle->peer->next, timer->peer);
}

TEST_F(DialogModel, RemovingAnActionDropsItsGroupPeerOnly) {
  Dialog* d = newDialog();
  NGroup* g = newGroup(d);
  ActionPeer* primary = addActionPeer(d, S("print"), 0);
  ActionPeer* qualified = addActionPeer(d, S("grp.print"), 0);
  // Kept aside because the qualified peer must not be read after the removal; later this pointer
  // is compared and never followed.
  DomNode* qualifiedNode = qualified->guiNode;
  NAction* a = newNAction(g, S("print"), 4);
  a->peer = primary;
  a->groupPeer = qualified;
  primary->actionModel = a;
  // removeAction takes the address of the caller's pointer and sets it to null, so a separate
  // variable is passed.
  NAction* slot = a;
  removeAction(d, &slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(g->actions, nullptr);
  EXPECT_EQ(d->actionPeers, primary);
  EXPECT_EQ(primary->next, nullptr);
  // The primary peer outlives the action, so its link must be cleared or it would point to a
  // removed record.
  EXPECT_EQ(primary->actionModel, nullptr);
  EXPECT_EQ(mydom_getChildCount(d->guiNode), 1);
  EXPECT_NE(qualifiedNode, d->guiNode->firstChild);
}

TEST_F(DialogModel, EventSetters) {
  Dialog* d = newDialog();
  tabEvent(d, 1, 1);  // no array
  EXPECT_EQ(d->zz_event, ZZ_TAB);
  EXPECT_EQ(d->inputFlags, DLG_BACKWARDS | DLG_VERTICAL);
  NArray* na = newNArray(d);
  d->currArray = na;
  // The event is cleared but the input flags are left, so that the ignored call below can be seen
  // to change neither.
  d->zz_event = 0;
  tabEvent(d, 0, 0);  // an input array without a current row: nothing
  EXPECT_EQ(d->zz_event, 0);
  EXPECT_EQ(d->inputFlags, DLG_BACKWARDS | DLG_VERTICAL);
  // A read-only array accepts the tab even without a current row.
  na->flags = NARR_READONLY;
  tabEvent(d, 0, 1);
  EXPECT_EQ(d->zz_event, ZZ_TAB);
  // The flags follow the arguments in both directions: passing 0 for backwards also removes the
  // bit left by the first call.
  EXPECT_EQ(d->inputFlags, DLG_VERTICAL);

  cancelEvent(d);
  EXPECT_EQ(d->zz_event, ZZ_CANCEL);
  EXPECT_TRUE(d->flags & DLG_INTERRUPTED);
  // Takes the address of the event field, not the dialog, and replaces the pending ZZ_CANCEL.
  appendEvent(&d->zz_event);
  EXPECT_EQ(d->zz_event, ZZ_APPEND);
}

TEST_F(DialogModel, RowChangeDirection) {
  struct Case {
    int from, to, key, dialogKey, target;
  } cases[] = {{3, 1, 2000, 2000, 1}, {1, 4, 2001, 2001, 4}, {4, 4, 0, 2001, 4}};
  // The cases share one dialog and depend on their order. Moving from 1 to 4 leaves 2001 in
  // rowChangeKey; 4 to 4 then sets the last key code to 0 but keeps that 2001.
  Dialog* d = newDialog();
  for (const Case& c : cases) {
    // A text is set before each call so that its removal by setRowChangeDirection can be seen.
    s_ass(&dialog_lastKeyText, S("x"));
    setRowChangeDirection(d, c.from, c.to);
    EXPECT_EQ(dialog_lastKeyCode, c.key);
    EXPECT_EQ(dialog_lastKeyText, nullptr);
    EXPECT_EQ(d->rowChangeKey, c.dialogKey);
    EXPECT_EQ(d->rowChangeTarget, c.target);
  }
}

TEST_F(DialogModel, TraceLines) {
  Dialog* d = newDialog();
  d->id = 3;
  NArray* na = newNArray(d);
  s_ass(&na->name, S("sa"));
  d->currArray = na;
  // The row and the count in the trace come from these globals, not from the array record: 2 and 5
  // give "sa\t2\t5" for BEFORE ROW.
  dialog_arrCurr = 2;
  dialog_arrCount = 5;
  NGroup* g = newGroup(d);
  s_ass(&g->name, S("grp"));
  DomNode* column = mydom_createChild(mydom_createChild(child(formNode, N_Grid), N_Table), N_TableColumn);
  // The field name in the AFTER FIELD line is taken from this attribute of the edit's node.
  mydom_setAttrS(column, A_colName, "price");
  d->currField = newEdit(column);
  d->currAction = addActionPeer(d, S("zoom"), 0);
  struct Case {
    int state;
    uint16_t arrayFlags;
    const char* line;
  } cases[] = {
      {DS_BEFORE_ROW, 0, "ndialog 3 BEFORE ROW\tsa\t2\t5\n"},
      {DS_AFTER_FIELD, 0, "ndialog 3 AFTER FIELD\tprice\n"},
      {DS_ON_ACTION, 0, "ndialog 3 ON ACTION\tzoom\n"},
      {DS_BEFORE, 0, "ndialog 3 BEFORE INPUT\tgrp\n"},
      {DS_AFTER, NARR_READONLY, "ndialog 3 AFTER DISPLAY\tgrp\n"},
      {DS_INTERACTIVE, 0, "ndialog 3 INTERACTIVE\n"},
  };
  for (const Case& c : cases) {
    d->currState = c.state;
    // The array's flags choose the wording of the group lines: without NARR_READONLY it is "BEFORE
    // INPUT", with it "AFTER DISPLAY".
    na->flags = c.arrayFlags;
    testing::internal::CaptureStderr();
    traceDialogState(d);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST_F(DialogModel, DragAndDropOperation) {
  DomNode* info = child(root, N_DragDropInfo);
  dialog_dragDrop = dragDrop_create(info);
  struct Case {
    const char* op;
    const char* stored;
    const char* attribute;
  } cases[] = {{"move", "move", "move"}, {"copy", "copy", "copy"}, {"none", nullptr, ""}, {nullptr, nullptr, ""}};
  // The order counts: "none" follows "copy", which shows that it drops a stored operation and
  // empties the attribute. A null operation gives the same result.
  for (const Case& c : cases) {
    setDndOperation(info, c.op);
    if (c.stored)
      EXPECT_STREQ(dialog_dragDrop->operation->chars, c.stored);
    else
      EXPECT_EQ(dialog_dragDrop->operation, nullptr);
    EXPECT_STREQ(mydom_getAttrSS(info, "dndOperation"), c.attribute);
  }
  // An operation is stored again so that the release happens with one still held.
  setDndOperation(info, "copy");
  releaseDragDrop();
  EXPECT_EQ(dialog_dragDrop, nullptr);
  // Releasing also takes the info node out of the tree, not just the record behind
  // dialog_dragDrop.
  EXPECT_EQ(mydom_getChildCount(root), 1);  // only the window is left
  releaseDragDrop();  // nothing left to release
}

}  // namespace
