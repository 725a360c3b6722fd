// Decoding of a statement's control blocks and ATTRIBUTES, the named dialog
// attributes, and the steps of the DIALOG block built-ins, on dialogs built
// by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gui.h"
#include "GuiLayer.h"
#include "uiClasses.h"
#include "myStack.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "recorders.h"

namespace {

using ndtest::S;

// Gives tests short ways to call the decoders. Values are pushed on the stack and wrapped in a
// list, as a statement passes them, and bind or attrs hands that list to the engine. Results are
// read from the dialog, its group and its array. The exception recorder is installed after the
// base setup and removed before the base teardown, so raised() can report what the engine raised
// in between.
class DialogControls : public ndtest::DialogTest {
 protected:
  void SetUp() override {
    ndtest::DialogTest::SetUp();
    qbxtest::installExceptionRecorder();
  }
  void TearDown() override {
    qbxtest::uninstallRecorders();
    ndtest::DialogTest::TearDown();
  }

  // The values pushed (integers as INTEGER, texts as STRING, nullptr as
  // NULL) as a list walker over them.
  struct Item {
    // Tells a NULL text from an integer, since both have a null s.
    bool isText;
    int i;
    const char* s;
    // The constructors are implicit so that a braced list can mix numbers and texts, as code and
    // value pairs do.
    Item(int v) : isText(false), i(v), s(nullptr) {}
    Item(const char* v) : isText(true), i(0), s(v) {}
  };
  // Pushes the items in order, so the list over the top items.size() stack entries starts with the
  // first one.
  fieldlist list(std::vector<Item> items) {
    for (const Item& it : items) {
      if (!it.isText)
        qbx_pushInt(it.i);
      else if (it.s)
        qbx_pushStr(it.s);
      else
        qbx_pushNull();
    }
    fieldlist l;
    fieldlist_init(&l, static_cast<int>(items.size()));
    return l;
  }

  int bind(Dialog* d, std::vector<Item> items) {
    fieldlist l = list(std::move(items));
    return bindControlBlocks(d, &l);
  }
  void attrs(Dialog* d, std::vector<Item> items) {
    fieldlist l = list(std::move(items));
    setAttr(d, &l);
  }

  // child() makes a new node at each call, so the grid is kept; all nodes of a test then share one
  // container.
  DomNode* grid() {
    if (!grid_) grid_ = child(formNode, N_Grid);
    return grid_;
  }
  DomNode* grid_ = nullptr;

  // Reading also empties the recorder, so each check sees only the exceptions raised since the
  // previous one.
  static std::vector<int> raised() {
    std::vector<int> out;
    for (auto& e : qbxtest::raisedExceptions()) out.push_back(e.status);
    qbxtest::raisedExceptions().clear();
    return out;
  }

  // Idle and timer nodes under the dialog's node, in order: (timeout, isTimer).
  static std::vector<std::pair<int, int>> idleNodes(Dialog* d) {
    std::vector<std::pair<int, int>> out;
    // A missing timeout reads as -1, which can't be confused with the valid timeout 0 of a timer.
    for (DomNode* c = d->guiNode->firstChild; c; c = c->next)
      if (c->tagName == N_IdleAction)
        out.push_back({mydom_getAttrIDef(c, A_timeout, -1), mydom_getAttrIDef(c, A_isTimer, 0)});
    return out;
  }
  // Returns the trigger number of the n-th idle peer, counted from 0, or -1 if there are fewer. n
  // goes down only on idle peers, because the flag is tested first.
  static int idleTrigger(Dialog* d, int n) {
    for (ActionPeer* p = d->actionPeers; p; p = p->next)
      if ((p->flags & PEER_IDLE) && n-- == 0) return p->actionModel->trigger;
    return -1;
  }
};

// A DISPLAY ARRAY's blocks take the numbers of their positions, wherever the
// state machine looks for them; the values of a block are not counted.
TEST_F(DialogControls, BlocksAreNumberedByPosition) {
  Dialog* d = newDialog();
  NArray* na = newNArray(d);
  na->flags |= NARR_READONLY;
  na->pageSize = 10;
  // The count is not known yet; the fill block below has to turn it into a usable one.
  na->arrCount = -1;
  ActionPeer* print = addActionPeer(d, S("print"), 0);
  print->actionModel = newNAction(nullptr, S("print"), 0);
  // Text and hidden state are put on the node and not on the peer, so that binding has something
  // to fetch back.
  mydom_setAttrS(print->guiNode, A_text, "Print it");
  mydom_setAttrI(print->guiNode, A_hidden, 1);
  // Numbers go to blocks only: 3 gets 1, 4 gets 2, 13 with "10" gets 3, 29 with "0" gets 4, 13
  // with "3" gets 5, then 9, 30, 12, 7 and 8 get 6 to 10. If the values were counted too, each
  // trigger after the first idle block would be too high.
  ASSERT_EQ(bind(d, {3, 4, 13, "10", 29, "0", 13, "3", 9, 30, 12, 7, 8}), 0);
  EXPECT_EQ(d->beforeDialogTrigger, 1);
  EXPECT_EQ(na->triggers[NA_BEFORE_ROW], 2);
  EXPECT_EQ(na->triggers[NA_AFTER_ROW], 6);
  EXPECT_EQ(na->triggers[NA_ON_SORT], 7);
  EXPECT_EQ(na->triggers[NA_ON_FILL_BUFFER], 8);
  EXPECT_EQ(na->triggers[NA_AFTER_DELETE], 9);
  EXPECT_EQ(d->afterDialogTrigger, 10);
  // Two ON IDLE clauses and ON TIMER 0: one node each, with its own timeout.
  EXPECT_EQ(idleNodes(d), (std::vector<std::pair<int, int>>{{10, 0}, {0, 1}, {3, 0}}));
  EXPECT_EQ(idleTrigger(d, 0), 3);
  EXPECT_EQ(idleTrigger(d, 1), 4);
  EXPECT_EQ(idleTrigger(d, 2), 5);
  // ON FILL BUFFER makes the array paged with a first page to fill.
  EXPECT_TRUE(na->flags & NARR_FILL_BUFFER);
  // The unknown count becomes two pages of 10, so there is a next page to scroll to before the
  // real total is known.
  EXPECT_EQ(na->arrCount, 20);
  EXPECT_TRUE(d->inputFlags & DLG_LENGTHS_CHANGED);
  // Each peer takes its text and hidden state back from its node.
  ASSERT_NE(print->label, nullptr);
  EXPECT_STREQ(print->label->chars, "Print it");
  EXPECT_TRUE(print->actionModel->flags & NACT_HIDDEN);
  // The action was made without a group, so the test releases it itself.
  freeNAction(print->actionModel);
}

TEST_F(DialogControls, FillBufferOnATreeStopsTheDecoding) {
  Dialog* d = newDialog();
  NArray* na = newNArray(d);
  na->tree = newTree(na, nullptr);
  // Code 4 is decoded and keeps number 1, code 12 is refused because the array has a tree, and
  // code 9 is never reached, so its trigger stays 0.
  EXPECT_EQ(bind(d, {4, 12, 9}), -8098);
  EXPECT_EQ(na->triggers[NA_BEFORE_ROW], 1);
  EXPECT_EQ(na->triggers[NA_ON_FILL_BUFFER], 0);
  EXPECT_EQ(na->triggers[NA_AFTER_ROW], 0);
}

TEST_F(DialogControls, CodesOutsideTheTablesAreInternalErrors) {
  Dialog* d = newDialog();
  // GoogleTest runs each death statement in a child process, so the same dialog can be used again
  // for the next one.
  EXPECT_DEATH(bind(d, {31}), "control block code 31");
  // A row block needs an array, and this dialog has none.
  EXPECT_DEATH(bind(d, {4}), "na != NULL");
  EXPECT_DEATH(attrs(d, {39, 1}), "attribute code 39");
}

TEST_F(DialogControls, Attributes) {
  // Twenty INTEGER elements of 4 bytes each; the row limit is what MAXCOUNT is checked against.
  static FieldType rows20{T_Array, 80, 20, &FT_int, nullptr, nullptr, 4, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr};
  Dialog* d = newDialog();
  d->ttyAttr = GUI_NOATTR;
  NGroup* g = newGroup(d);
  NArray* na = newNArray(d);
  na->programArray.type = &rows20;
  d->currArray = na;
  DomNode* table = child(grid(), N_Table);
  na->table = table;
  // The array record keeps its own reference to the table besides the one of the tree, so one is
  // taken when the pointer is set by hand.
  mydom_nodeRetain(table);

  attrs(d, {18, 50});
  // 50 is more than the 20 rows, so the value is ignored and the initial -1 stays; 15 is taken,
  // and a negative value becomes 0.
  EXPECT_EQ(na->maxCount, -1) << "MAXCOUNT beyond a static array of 20 rows";
  attrs(d, {18, 15});
  EXPECT_EQ(na->maxCount, 15);
  attrs(d, {18, -3});
  EXPECT_EQ(na->maxCount, 0);

  attrs(d, {5, 12, 16, 1, 17, 7, 19, 0, 21, 0, 27, 1, 28, 2, 29, 1, 31, 0, 32, 0, 33, 0, 34, "Sr_Orders  ",
            35, "select", 4, 99, 36, 1});
  EXPECT_EQ(g->help, 12);
  EXPECT_TRUE(g->groupFlags & GROUP_WITHOUT_DEFAULTS);
  EXPECT_EQ(na->arrCount, 7);
  // Compared as a whole, so no other permission bit may be set. A 0 for codes 19 and 21 sets a
  // refusal bit, while the 1 for code 27 sets its bit directly.
  EXPECT_EQ(na->permissions, NARR_NO_INSERT | NARR_NO_DELETE | NARR_KEEP_CURRENT_ROW);
  EXPECT_EQ(d->options, DLG_UNBUFFERED | DLG_NO_ACCEPT_ACTION | DLG_NO_CANCEL_ACTION);
  EXPECT_EQ(d->fieldOrder, DLG_ORDER_FORM);
  ASSERT_NE(g->name, nullptr);
  // The name is stored in lower case and without its trailing blanks, so later lookups can ignore
  // both.
  EXPECT_STREQ(g->name->chars, "sr_orders");
  EXPECT_STREQ(mydom_getAttr(table, A_doubleClick)->chars, "select");

  // A NULL value skips its pair; the others still apply.
  attrs(d, {17, static_cast<const char*>(nullptr), 19, 1});
  EXPECT_EQ(na->arrCount, 7);
  EXPECT_FALSE(na->permissions & NARR_NO_INSERT);
}

TEST_F(DialogControls, DisplayAttributesAreOred) {
  Dialog* d = newDialog();
  d->ttyAttr = GUI_NOATTR;
  FieldEdit* e = newEdit(child(grid(), N_FormField));
  e->view = child(e->formField, N_Edit);
  d->edits = e;
  // The two values come in separate calls and are combined, 0x10 | 0x20 = 0x30; the second doesn't
  // replace the first.
  attrs(d, {3, 0x10});
  attrs(d, {3, 0x20});
  EXPECT_EQ(d->ttyAttr, 0x30);
  // A second edit node gets the expected attributes directly and serves as reference, so the test
  // doesn't depend on how they are stored on a node.
  DomNode* expected = child(child(grid(), N_FormField), N_Edit);
  gui_setCRUH(expected, 0x30);
  EXPECT_EQ(gui_getCRUH(e->view), gui_getCRUH(expected));
}

TEST_F(DialogControls, PromptAttributesGoToTheFirstField) {
  Dialog* d = newDialog();
  FieldEdit* e = newEdit(child(grid(), N_FormField));
  e->widget = child(e->formField, N_Edit);
  d->edits = e;
  // These codes act on the first edit of the dialog and write to its widget. The century loses its
  // trailing blanks, and the shift also sets a flag on the edit besides the attribute.
  attrs(d, {22, "R  ", 24, "dd/mm/yyyy", 25, "###", 26, "up"});
  EXPECT_STREQ(mydom_getAttr(e->widget, A_century)->chars, "R");
  EXPECT_STREQ(mydom_getAttr(e->widget, A_format)->chars, "dd/mm/yyyy");
  EXPECT_STREQ(mydom_getAttr(e->widget, A_picture)->chars, "###");
  EXPECT_STREQ(mydom_getAttr(e->widget, A_shift)->chars, "up");
  EXPECT_TRUE(e->flags & EDIT_F_UPSHIFT);
}

// Leading blanks and one sign are accepted, and reading stops at the first character that isn't a
// digit: "+7x" gives 7 and "1 2" gives 1. Without digits, or for a null text, the result is 0.
// Values too large for an int stop at its limits and don't wrap around.
TEST_F(DialogControls, ReadDecimal) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"12", 12},      {"  -3", -3}, {"+7x", 7},  {"1 2", 1},     {"", 0},
               {"abc", 0},      {"-", 0},     {nullptr, 0}, {"99999999999", 2147483647},
               {"-99999999999", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(dialog_readDecimal(c.text), c.value) << (c.text ? c.text : "NULL");
}

// The named attributes: where each applies, what it changes, and -8112
// (with nothing changed) where it does not apply.
TEST_F(DialogControls, NamedAttributes) {
  // OTHER_GROUP means the dialog has an array, but not one of the group being set, which must
  // count as having none.
  enum ArrayKind { NONE, DISPLAY, INPUT, OTHER_GROUP };
  struct Case {
    const char* name;
    const char* value;
    ArrayKind array;
    bool refused;
  } cases[] = {
      {"INSERT ROW", "1", DISPLAY, true},   {"INSERT ROW", "1", NONE, true},
      {"APPEND ROW", "0", DISPLAY, true},   {"DELETE ROW", "0", OTHER_GROUP, true},
      {"AUTO APPEND", "1", DISPLAY, true},  {"KEEP CURRENT ROW", "1", NONE, true},
      {"KEEP CURRENT ROW", "1", DISPLAY, false}, {"COUNT", "4", OTHER_GROUP, true},
      {"MAXCOUNT", "5", DISPLAY, true},     {"MAXCOUNT", " -3", INPUT, false},
      {"DOUBLECLICK", "pick", INPUT, true}, {"DOUBLECLICK", "pick", DISPLAY, false},
      {"FOCUSONFIELD", "1", INPUT, true},   {"FOCUSONFIELD", "1", NONE, true},
      {"FIELD ORDER", "FORM", NONE, false}, {"FIELD ORDER", "ANY", NONE, true},
      {"UNBUFFERED", "1", NONE, false},     {"DETAILACTION", "x", NONE, false},
      {"ACCESSORYTYPE", "x", NONE, false},  {"WITHOUT DEFAULTS", "1", NONE, false},
      {"NAME", "Cust", NONE, false},        {"COUNT", "4", INPUT, false},
  };
  for (const Case& c : cases) {
    Dialog* d = newDialog();
    // A starting order that no accepted case asks for, so a refused call that changed it anyway
    // would be noticed.
    d->fieldOrder = DLG_ORDER_UNCONSTRAINED;
    NGroup* g = newGroup(d);
    NArray* na = nullptr;
    if (c.array != NONE) {
      na = newNArray(d);
      na->group = c.array == OTHER_GROUP ? nullptr : g;
      if (c.array == DISPLAY) na->flags |= NARR_READONLY;
      na->table = child(grid(), N_Table);
      mydom_nodeRetain(na->table);
    }
    // Taken before the call, so a refused attribute can be shown to leave the permissions as they
    // were.
    uint8_t permissions = na ? na->permissions : 0;
    setDialogAttribute(d, c.name, c.value);
    std::string what = std::string(c.name) + " " + c.value;
    if (c.refused) {
      EXPECT_EQ(raised(), std::vector<int>{-8112}) << what;
      EXPECT_EQ(d->fieldOrder, DLG_ORDER_UNCONSTRAINED) << what;
      if (na) {
        EXPECT_EQ(na->permissions, permissions) << what;
        EXPECT_EQ(na->maxCount, -1) << what;
        EXPECT_EQ(na->arrCount, 0) << what;
      }
    } else {
      EXPECT_TRUE(raised().empty()) << what;
    }
    // Each case starts from a fresh dialog, so settings can't add up over the table.
    freeRecords(d);
  }
}

TEST_F(DialogControls, NamedAttributeEffects) {
  Dialog* d = newDialog();
  NGroup* g = newGroup(d);
  NArray* na = newNArray(d);
  na->group = g;
  setDialogAttribute(d, "FIELD ORDER", "FORM");
  EXPECT_EQ(d->fieldOrder, DLG_ORDER_FORM);
  setDialogAttribute(d, "FIELD ORDER", "CONSTRAINED");
  EXPECT_EQ(d->fieldOrder, DLG_ORDER_CONSTRAINED);
  setDialogAttribute(d, "UNBUFFERED", "1");
  EXPECT_TRUE(d->options & DLG_UNBUFFERED);
  setDialogAttribute(d, "UNBUFFERED", "0");
  EXPECT_FALSE(d->options & DLG_UNBUFFERED);
  // The text is read as by dialog_readDecimal, so the blank is skipped; the negative number then
  // becomes 0, as with the coded attribute.
  setDialogAttribute(d, "MAXCOUNT", " -3");
  EXPECT_EQ(na->maxCount, 0);
  setDialogAttribute(d, "COUNT", "+12 rows");
  EXPECT_EQ(na->arrCount, 12);
  setDialogAttribute(d, "NAME", "Orders");
  EXPECT_STREQ(g->name->chars, "orders");
  setDialogAttribute(d, "AUTO APPEND", "0");
  setDialogAttribute(d, "KEEP CURRENT ROW", "1");
  // AUTO APPEND "0" leaves its bit off, so only the bit for the current row remains.
  EXPECT_EQ(na->permissions, NARR_KEEP_CURRENT_ROW);
  EXPECT_TRUE(raised().empty());
}

// "0" on an input array refuses the row operation and removes its action:
// the action, its qualified peer and that peer's node go.
TEST_F(DialogControls, InsertRowZeroRemovesTheAction) {
  Dialog* d = newDialog();
  NGroup* g = newGroup(d);
  NArray* na = newNArray(d);
  na->group = g;
  NAction* insert = newNAction(g, S("insert"), 0);
  ActionPeer* plain = addActionPeer(d, S("insert"), 0);
  ActionPeer* qualified = addActionPeer(d, S("orders.insert"), 0);
  // Action and peers point at each other, and the removal has to undo both directions. The links
  // are set by hand because no statement was decoded here.
  insert->peer = plain, plain->actionModel = insert;
  insert->groupPeer = qualified, qualified->actionModel = insert;
  // Kept because the peer is gone after the removal. The pointer is only compared later, never
  // followed.
  DomNode* node = qualified->guiNode;
  na->rowActions[RA_INSERT] = insert;

  setDialogAttribute(d, "INSERT ROW", "1");
  // "1" allows the operation and must leave the existing action in place.
  EXPECT_EQ(na->rowActions[RA_INSERT], insert);
  setDialogAttribute(d, "INSERT ROW", "0");
  EXPECT_TRUE(raised().empty());
  EXPECT_EQ(na->rowActions[RA_INSERT], nullptr);
  EXPECT_TRUE(na->permissions & NARR_NO_INSERT);
  EXPECT_EQ(g->actions, nullptr);
  EXPECT_EQ(peerByName(d->actionPeers, "orders.insert"), nullptr);
  // The unqualified peer stays in the dialog, since other groups may use that name; it only loses
  // its link to the removed action.
  EXPECT_EQ(plain->actionModel, nullptr);
  for (DomNode* c = d->guiNode->firstChild; c; c = c->next) EXPECT_NE(c, node);
}

TEST_F(DialogControls, UnknownNamedAttributeEndsTheProgram) {
  Dialog* d = newDialog();
  EXPECT_DEATH(setDialogAttribute(d, "NO SUCH THING", "1"), "8088");
}

TEST_F(DialogControls, BlockTriggersCountOnFromTheDialog) {
  Dialog* d = newDialog();
  NGroup* g = newGroup(d);
  NArray* na = newNArray(d);
  // Four blocks exist already, so the first one added here gets 5. The eight triggers take 5 to 12
  // and the two idle blocks 13 and 14.
  d->triggerCount = 4;
  struct Case {
    const char* trigger;
    int* slot;
  } cases[] = {
      {"BEFORE_DIALOG", &d->beforeDialogTrigger}, {"BEFORE_INPUT", &g->beforeTrigger},
      {"BEFORE_ROW", &na->triggers[NA_BEFORE_ROW]}, {"ON_DRAG_OVER", &na->triggers[NA_ON_DRAG_OVER]},
      {"ON_COLLAPSE", &na->triggers[NA_ON_COLLAPSE]}, {"AFTER_INPUT", &g->afterTrigger},
      {"AFTER_DIALOG", &d->afterDialogTrigger}, {"BEFORE_MENU", &d->beforeDialogTrigger},
  };
  int n = 5;
  for (const Case& c : cases) {
    EXPECT_EQ(dialog_blockTrigger(d, c.trigger, ""), 0) << c.trigger;
    // Checked right after each call, because BEFORE_MENU uses the same slot as BEFORE_DIALOG and
    // overwrites its 5 with 12.
    EXPECT_EQ(*c.slot, n++) << c.trigger;
  }
  dialog_blockIdle(d, 30, 0);
  dialog_blockIdle(d, 5, 1);
  EXPECT_EQ(idleNodes(d), (std::vector<std::pair<int, int>>{{30, 0}, {5, 1}}));
  EXPECT_EQ(idleTrigger(d, 0), 13);
  EXPECT_EQ(idleTrigger(d, 1), 14);
  // New actions go to the front of the group's list, so the head is the last idle block.
  EXPECT_EQ(g->actions->trigger, 14) << "idle actions belong to the sub-dialog being built";
  EXPECT_EQ(d->triggerCount, 14);
  na->tree = newTree(na, nullptr);
  EXPECT_EQ(dialog_blockTrigger(d, "ON_FILL_BUFFER", ""), -8098);
  EXPECT_DEATH(dialog_blockTrigger(d, "ON_NOTHING", ""), "unknown trigger 'ON_NOTHING'");
}

// ON ACTION cancel of a DIALOG block also answers close, unless the block
// declared close before.
TEST_F(DialogControls, CancelAlsoAnswersClose) {
  Dialog* d = newDialog();
  d->kindFlags |= DLG_IS_MD;
  newGroup(d);
  EXPECT_EQ(dialog_blockAction(d, "cancel", nullptr), 0);
  ActionPeer* close = peerByName(d->actionPeers, "close");
  ASSERT_NE(close, nullptr);
  ASSERT_NE(close->actionModel, nullptr);
  // Both names lead to the same block, number 1; close doesn't use up a number of its own.
  EXPECT_EQ(close->actionModel->trigger, 1);
  EXPECT_EQ(peerByName(d->actionPeers, "cancel")->actionModel->trigger, 1);

  Dialog* own = newDialog();
  own->kindFlags |= DLG_IS_MD;
  newGroup(own);
  // Declared first, close takes number 1, and the later cancel gets 2 without redirecting it.
  EXPECT_EQ(dialog_blockAction(own, "close", nullptr), 0);
  EXPECT_EQ(dialog_blockAction(own, "cancel", nullptr), 0);
  EXPECT_EQ(peerByName(own->actionPeers, "close")->actionModel->trigger, 1);
  EXPECT_EQ(peerByName(own->actionPeers, "cancel")->actionModel->trigger, 2);
}

TEST_F(DialogControls, OnlyFormChangesTheFieldOrder) {
  Dialog* d = newDialog();
  d->fieldOrder = DLG_ORDER_UNCONSTRAINED;
  // Unlike the named attribute, this call ignores "CONSTRAINED". The comparison respects case, so
  // "form" is ignored as well, while trailing blanks after "FORM" do no harm.
  for (const char* mode : {"CONSTRAINED", "UNCONSTRAINED", "form", ""}) {
    dialog_blockFieldOrder(d, mode);
    EXPECT_EQ(d->fieldOrder, DLG_ORDER_UNCONSTRAINED) << mode;
  }
  dialog_blockFieldOrder(d, "FORM  ");
  EXPECT_EQ(d->fieldOrder, DLG_ORDER_FORM);
}

// Additions outside an attached function give the dialog's own count back.
TEST_F(DialogControls, AttachEndsWithTheNextOuterAddition) {
  Dialog* d = newDialog();
  // A count other than 0 shows that the old value is restored and not just reset.
  d->triggerCount = 3;
  EXPECT_EQ(testAttach(d), 0);
  EXPECT_EQ(d->triggerCount, 3);
  // With an attach pending, the addition expects to be inside a dialog function and stops on the
  // assertion. The flag is set in the child process, so the dialog here keeps its own flags.
  EXPECT_DEATH(
      {
        d->attachFlags |= DLG_ATTACH_PENDING;
        testAttach(d);
      },
      "f->functionI->isDialog");
}

// The sort state and row mappings ui.Dialog reports for a screen record.
TEST_F(DialogControls, SortStateAndRowMappings) {
  Dialog* d = newDialog();
  NArray* na = newNArray(d);
  s_ass(&na->name, S("sr_orders"));
  na->table = child(grid(), N_Table);
  mydom_nodeRetain(na->table);
  for (const char* c : {"a", "b", "c"}) mydom_setAttrS(child(na->table, N_TableColumn), A_colName, c);
  // The lookup ignores case and trailing blanks. An unknown name gives null and raises -1108.
  EXPECT_EQ(dialog_arrayNamed(d, "SR_Orders  "), na);
  EXPECT_EQ(dialog_arrayNamed(d, "nope"), nullptr);
  EXPECT_EQ(raised(), std::vector<int>{-1108});

  EXPECT_EQ(dialog_sortKey(na), nullptr);
  // The column index counts from 0, so 1 is "b" and 2 is "c"; 3 is past the last column and gives
  // no key.
  setSortAttributes(na->table, 1, 1);
  EXPECT_EQ(dialog_sortReverse(na), 1);
  ASSERT_NE(dialog_sortKey(na), nullptr);
  EXPECT_STREQ(dialog_sortKey(na)->chars, "b");
  setSortAttributes(na->table, 2, 0);
  EXPECT_EQ(dialog_sortReverse(na), 0);
  EXPECT_STREQ(dialog_sortKey(na)->chars, "c");
  setSortAttributes(na->table, 3, 1);
  EXPECT_EQ(dialog_sortKey(na), nullptr) << "past the columns";

  na->arrCount = 3;
  EXPECT_EQ(dialog_arrayToVisual(na, 2), 2) << "without a sort index the rows are in program order";
  resetSortIndex(na);
  // s2f maps a visible position to a program row, both from 0: the first visible row is program
  // row 2. The functions count from 1, so visual 1 gives array 3, and array 3 gives visual 1.
  na->s2f[0] = 2, na->s2f[1] = 0, na->s2f[2] = 1;
  struct Case {
    int index, toVisual, toArray;
  } cases[] = {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}, {9, 0, 9}};
  for (const Case& c : cases) {
    EXPECT_EQ(dialog_arrayToVisual(na, c.index), c.toVisual) << c.index;
    EXPECT_EQ(dialog_visualToArray(na, c.index), c.toArray) << c.index;
  }
}

TEST_F(DialogControls, InitResetsTheSettings) {
  // Starting values that differ from the defaults show that each setting is really written.
  dialog_insertKey = dialog_acceptKey = dialog_appendKey = 99;
  dialog_arrCount = dialog_arrCurr = 5;
  dialog_unbuffered = 1;
  mydialog_init();
  EXPECT_EQ(dialog_insertKey, 3000);
  EXPECT_EQ(dialog_deleteKey, 3001);
  EXPECT_EQ(dialog_nextKey, 3002);
  EXPECT_EQ(dialog_previousKey, 3003);
  EXPECT_EQ(dialog_acceptKey, 27);
  EXPECT_EQ(dialog_helpKey, 23);
  EXPECT_EQ(dialog_cancelKey, 3);
  EXPECT_EQ(dialog_appendKey, 0);
  EXPECT_EQ(dialog_arrCount, 0);
  EXPECT_EQ(dialog_arrCurr, 0);
  EXPECT_EQ(dialog_unbuffered, 1) << "the default UNBUFFERED mode survives a reset";
  // Since the reset keeps this mode, it has to be cleared by hand, or dialogs of later tests would
  // start unbuffered.
  dialog_unbuffered = 0;
}

}  // namespace
