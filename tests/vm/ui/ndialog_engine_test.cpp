// The dialog engine's core on real windows and forms: dialogs created with
// detachAll over the "two" form, fields bound by name, front-end events fed
// as protocol lines through the event parser, and the state machine walked
// from BEFORE DIALOG to CLOSED.
#include <map>
#include <string>
#include <vector>

#include "ndialog_engine.h"
#include "windowtest.h"

namespace {

using wintest::S;

class Engine : public wintest::Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    mydialog_init();
    open("w", 1, 1, 20, 60);
    qbxOpenForm(S("two"), S("two"));
    wintest::Lists a({{}});
    ASSERT_EQ(qbxDisplayForm(S("two"), a[0]), 0);
    pools_ = uitest::livePools();
  }
  void TearDown() override {
    while (firstDialog) freeDialog(firstDialog);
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
    FieldEdit** tail = &d->edits;
    for (const char* c : columns) {
      Field target{&values_[used_++], &FT_int};
      FieldEdit* e = edit_create(&target, 0);
      FieldEdit* cursor = e;
      EXPECT_EQ(form_lookupEdit(d->form, &cursor, S(c), 0, 1), 0) << c;
      // The dialog's activation (not part of these tests) marks its fields active.
      e->flags2 |= EDIT_F2_ACTIVE;
      e->dialogState = g;
      *tail = e;
      tail = &e->next;
      newTabItem(&d->tabItems, e, TI_FIELD);
    }
    d->exitStatus = 0;
    d->currGroup = nullptr;
    return d;
  }
  static FieldEdit* field(Dialog* d, int i) {
    FieldEdit* e = d->edits;
    while (i-- > 0) e = e->next;
    return e;
  }
  // One protocol line handed to the dialog as the wait would.
  void feed(Dialog* d, const std::string& line) {
    recording::state().events.push_back(line);
    DomNode* e = gui_waitForEvent();
    ASSERT_NE(e, nullptr) << line;
    parseEvent(d, e);
  }
  static std::string id(FieldEdit* e) { return std::to_string(gui_nodeId(e->formField)); }
  // Steps until a state with a trigger (or INTERACTIVE, CLOSED) and names it.
  static std::string step(Dialog* d) {
    nextState(d);
    std::string s = dialog_stateNames[d->currState];
    if (d->currField && (d->currState == DS_BEFORE_FIELD || d->currState == DS_AFTER_FIELD ||
                         d->currState == DS_ON_CHANGE))
      s += std::string(" ") + edit_getColName(d->currField);
    return s;
  }

  int32_t values_[16] = {};
  int used_ = 0;
  std::map<std::string, int> pools_;
};

TEST_F(Engine, DialogsAreNumberedFromOneAndCloseOnce) {
  int before = dialogCount;
  Dialog* a = input({"name"});
  Dialog* b = input({"qty"});
  EXPECT_EQ(a->id, before + 1);
  EXPECT_EQ(b->id, before + 2);
  EXPECT_EQ(firstDialog, b);
  EXPECT_EQ(b->next, a);
  EXPECT_TRUE(a->activeFlags & DLG_SUSPENDED_SAVED);
  EXPECT_EQ(a->form, window_current->forms);
  EXPECT_EQ(b->guiNode->parent, window_current->guiNode);
  closeDialog(b, 0);
  EXPECT_TRUE(b->flags & DLG_TERMINATED);
  EXPECT_EQ(b->currState, DS_POST_MORTEM);
  EXPECT_EQ(firstDialog, a);
  EXPECT_EQ(b->guiNode, nullptr);
  EXPECT_EQ(mydom_getAttrIDef(ui_document->root, A_focus, -1), 0);
  freeDialog(b);
  // A dialog whose set-up never finished closes without touching fields.
  a->exitStatus = 1;
  closeDialog(a, 0);
  EXPECT_EQ(firstDialog, nullptr);
  freeDialog(a);
}

TEST_F(Engine, InputOfTwoFieldsWalksFromBeforeDialogToClosed) {
  Dialog* d = input({"name", "qty"});
  d->beforeDialogTrigger = 1;
  field(d, 0)->beforeField = 2;
  field(d, 0)->afterField = 3;
  field(d, 1)->beforeField = 4;
  field(d, 1)->afterField = 5;
  d->afterDialogTrigger = 6;
  EXPECT_EQ(step(d), "BEFORE DIALOG");
  EXPECT_EQ(getTrigger(d), 1);
  EXPECT_EQ(step(d), "BEFORE FIELD name");
  EXPECT_EQ(getTrigger(d), 2);
  EXPECT_EQ(step(d), "INTERACTIVE");
  feed(d, "event _om 1 {} {{ConfigureEvent 0 {{idRef \"" + id(field(d, 0)) + "\"} {value \"42\"}} {}}}");
  EXPECT_TRUE(d->inputFlags & DLG_MODIFIED);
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
  EXPECT_EQ(step(d), "AFTER FIELD qty");
  EXPECT_EQ(step(d), "BEFORE FIELD name");
  EXPECT_EQ(step(d), "INTERACTIVE");
  EXPECT_EQ(accept(d), 0);
  EXPECT_EQ(step(d), "AFTER FIELD name");
  EXPECT_EQ(step(d), "AFTER DIALOG");
  EXPECT_EQ(getTrigger(d), 6);
  EXPECT_EQ(step(d), "CLOSED");
  EXPECT_EQ(getTrigger(d), TRIGGER_FINISHED);
  closeDialog(d, 0);
  EXPECT_EQ(firstDialog, nullptr);
  freeDialog(d);
}

TEST_F(Engine, FieldMadeNoEntryByItsBeforeFieldIsLeftLikeATab) {
  Dialog* d = input({"name", "qty", "code"});
  EXPECT_EQ(step(d), "BEFORE DIALOG");
  EXPECT_EQ(step(d), "BEFORE FIELD name");
  EXPECT_EQ(step(d), "INTERACTIVE");
  tabEvent(d, 0, 0);
  EXPECT_EQ(step(d), "AFTER FIELD name");
  EXPECT_EQ(step(d), "BEFORE FIELD qty");
  // The BEFORE FIELD trigger makes the field NOENTRY.
  mydom_setAttrI(field(d, 1)->formField, A_noEntry, 1);
  EXPECT_EQ(step(d), "AFTER FIELD qty");
  EXPECT_EQ(step(d), "BEFORE FIELD code");
  freeDialog(d);
}

TEST_F(Engine, UpKeyPrefersTheNearerFieldByWeightedDistance) {
  // Three columns to the side on the line above (9 + 16 = 25) beats two
  // lines above in the same column (64).
  Dialog* d = input({"name", "qty", "code"});
  DomNode* views[3];
  for (int i = 0; i < 3; i++) views[i] = field(d, i)->view;
  mydom_setAttrI(views[0], A_posY, 0);
  mydom_setAttrI(views[0], A_posX, 6);
  mydom_setAttrI(views[1], A_posY, 1);
  mydom_setAttrI(views[1], A_posX, 9);
  mydom_setAttrI(views[2], A_posY, 2);
  mydom_setAttrI(views[2], A_posX, 6);
  d->fieldOrder = DLG_ORDER_UNCONSTRAINED;
  EXPECT_EQ(step(d), "BEFORE DIALOG");
  EXPECT_EQ(step(d), "BEFORE FIELD name");
  EXPECT_EQ(step(d), "INTERACTIVE");
  focusField(d, field(d, 2));
  EXPECT_EQ(step(d), "AFTER FIELD name");
  EXPECT_EQ(step(d), "BEFORE FIELD code");
  EXPECT_EQ(step(d), "INTERACTIVE");
  tabEvent(d, 1, 1);
  EXPECT_EQ(step(d), "AFTER FIELD code");
  EXPECT_EQ(step(d), "BEFORE FIELD qty");
  freeDialog(d);
}

}  // namespace
