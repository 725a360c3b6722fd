// Drag and drop: DragDropEvent lines fed through the recording driver and the
// event intake to dialogs over hand-built tables, the triggers they report,
// the ui.DragDrop methods called through their built-in rows, the trigger
// endings, and the rows and tree nodes the engine moves itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "GuiLayer.h"
#include "myAssign.h"
#include "myPCode.h"
#include "myStack.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "qbxlib.h"
#include "recorders.h"
#include "recording_driver.h"
#include "support.h"
#include "vm_builtins.h"

namespace {

using ndtest::IntRecord;
using ndtest::readInt;
using ndtest::Var;
using ndtest::member;
using ndtest::writeInt;

// The null integer. In the tree tests it is the parent id of a top-level row, both in the rows
// given to tree() and in the parent column read back after a move.
constexpr int32_t N = QBX_NULL_INT;
// Stands for a null string result or a missing attribute, so that a check can tell it from an
// empty string. dndOperation, for example, is empty after a refusal, while dndCanCopy is absent
// until copy is possible.
const char* const kNull = "<null>";

// Values the tests store in na->triggers. They differ from each other, so the number getTrigger
// returns shows which trigger was reported.
enum { T_DRAG_START = 3, T_DRAG_FINISHED = 4, T_DRAG_ENTER = 5, T_DRAG_OVER = 6, T_DROP = 7 };

// One table under test: its DOM node, the display array of the dialog, the column edits and the
// program variable behind the rows. cols keeps the edits reachable after close() has cut them off
// the array, because TearDown frees their buffers through it.
struct Table {
  DomNode* node = nullptr;
  NArray* na = nullptr;
  std::vector<FieldEdit*> cols;
  std::unique_ptr<Var> var;
};

// Fixture for tests that share one global drag, dialog_dragDrop. An event() may leave the dialog
// in a trigger state; the test then plays the trigger's code with call() and ends it with
// endTrigger() before it sends the next event.
class Dnd : public ndtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    qbxtest::installExceptionRecorder();
    recording::install(ui_document);
    // Registers the class only if the lookup does not already yield this very descriptor, so a
    // setup that finds it registered does not add it twice.
    if (vm_lookupClass(DragDrop__myClass.name) != &DragDrop__myClass) vm_registerClass(&DragDrop__myClass);
    qbx_status = 0;
  }
  // The drag goes first, while the document holding its DragDropInfo node still exists, and the
  // base class comes last because the steps before it still use what it set up.
  void TearDown() override {
    releaseDragDrop();
    recording::releaseEvent();
    // The object model node has to be released before the next line overwrites the state, which
    // holds the pointer to it.
    if (recording::state().om) mydom_nodeRelease(recording::state().om);
    recording::state() = recording::State{};
    guiDriver = nullptr;
    qbxtest::uninstallRecorders();
    qbxtest::raisedExceptions().clear();
    mystack_release(64);
    for (auto& t : tables_)
      for (FieldEdit* e : t->cols) StringBuffer_free(e->buffer);
    DialogTest::TearDown();
  }

  // A display array of dialog d over a new Table of n integer columns; the
  // first column holds the given ids, one row each.
  Table& table(Dialog* d, const std::vector<int32_t>& ids, int n = 2, const char* const* names = nullptr,
               bool isTree = false) {
    // Each Table is allocated on its own, so a reference returned earlier stays valid when a later
    // call makes the vector grow.
    tables_.push_back(std::make_unique<Table>());
    Table& t = *tables_.back();
    records_.push_back(std::make_unique<IntRecord>(n));
    t.node = child(child(formNode, N_Grid), N_Table);
    if (isTree) child(t.node, N_TreeInfo);
    t.na = newNArray(d);
    FieldEdit* last = nullptr;
    for (int c = 0; c < n; c++) {
      DomNode* col = child(t.node, N_TableColumn);
      // Without given names the columns are called c0, c1 and so on. tree() passes names because
      // its columns are told apart by them.
      mydom_setAttrS(col, A_colName, names ? names[c] : (std::string("c") + std::to_string(c)).c_str());
      FieldEdit* e = newEdit(col);
      e->buffer = StringBuffer_create();
      e->valueList = child(col, N_ValueList);
      for (int i = 0; i < 10; i++) child(e->valueList, N_Value);
      (last ? last->next : t.na->columns) = e;
      last = e;
      t.cols.push_back(e);
    }
    t.var = std::make_unique<Var>(&records_.back()->array);
    for (size_t i = 0; i < ids.size(); i++) writeInt(member(t.var->at(static_cast<int>(i)), 0), ids[i]);
    t.na->programArray = t.var->f;
    t.na->arrCount = static_cast<int>(ids.size());
    t.na->pageSize = t.na->bufferSize = 10;
    t.na->flags = NARR_READONLY;
    // table and scrollable point at the same node, and each of them gets a reference of its own.
    mydom_nodeRetain(t.node);
    t.na->table = t.node;
    mydom_nodeRetain(t.node);
    t.na->scrollable = t.node;
    // Only the first table of a dialog becomes the current array. This matters for drags, since a
    // dragStart on another array is dropped; a test that drags from a later table has to set
    // currArray itself.
    if (!d->currArray) {
      d->currArray = t.na;
      t.na->currRow = ids.empty() ? -1 : 0;
    }
    d->currState = DS_INTERACTIVE;
    return t;
  }
  // A tree over rows {id, parent id} (name column first), folded open.
  Table& tree(Dialog* d, const std::vector<std::pair<int32_t, int32_t>>& rows) {
    // The order fixes the column numbers used by the tests: 1 is the id, 2 the parent id and 3 the
    // expanded flag. Column 0 shows the id too, as table() fills it.
    static const char* const names[] = {"name", "id", "parentid", "exp"};
    std::vector<int32_t> ids;
    for (auto& r : rows) ids.push_back(r.first);
    Table& t = table(d, ids, 4, names, true);
    mydom_setAttrI(t.node, A_isTree, 1);
    mydom_setAttrS(t.node, A_expandedColumn, "exp");
    for (size_t i = 0; i < rows.size(); i++) {
      Field e = t.var->at(static_cast<int>(i));
      writeInt(member(e, 1), rows[i].first);
      writeInt(member(e, 2), rows[i].second);
      // With every node open each row has a screen line, so without scrolling line i shows row i.
      // The tests rely on this when they aim at a node through value().
      writeInt(member(e, 3), 1);
    }
    // The node tree must exist before the next two calls, which work on na->tree. Tests later take
    // the treeItem of a node from it to name a parent in an event.
    EXPECT_EQ(initializeTree(t.na), 0);
    a2t(t.na, -1, t.na->tree->superRoot);
    buildTreeInfo(t.na);
    return t;
  }
  static int32_t cell(Table& t, int row, int c) { return readInt(member(t.var->at(row), c)); }
  // Reads the rows in program array order, not in the order shown on screen, which differs once a
  // sort index is set.
  static std::vector<int32_t> column(Table& t, int c = 0) {
    std::vector<int32_t> v;
    for (int i = 0; i < t.na->arrCount; i++) v.push_back(cell(t, i, c));
    return v;
  }
  // Writes a sibling list as text with the children in parentheses, calling itself for each level.
  // Node 1 with children 2 and 3, where 3 has child 4, followed by node 5, gives "1(2,3(4)),5".
  static std::string shape(TreeNode* list) {
    std::string s;
    for (TreeNode* n = list; n; n = n->next) {
      if (!s.empty()) s += ",";
      s += n->id ? n->id->chars : "?";
      if (n->firstChild) s += "(" + shape(n->firstChild) + ")";
    }
    return s;
  }
  static std::string id(DomNode* n) { return std::to_string(gui_nodeId(n)); }
  // The Value node of column 0 at screen line line.
  static DomNode* value(Table& t, int line) { return mydom_getChildByIndex(t.cols[0]->valueList, line); }

  // One DragDropEvent line handed to the dialog as the wait would.
  void event(Dialog* d, DomNode* ref, const char* type, const std::string& more = "") {
    // The counter gives each line the next number. The text in more lands inside the attribute
    // list, right after dndEventType, so it must be made of complete {name "value"} groups with a
    // leading space.
    std::string line = "event _om " + std::to_string(++lines_) + " {} {{DragDropEvent 0 {{idRef \"" + id(ref) +
                       "\"} {dndEventType \"" + type + "\"}" + more + "} {}}}";
    recording::state().events.push_back(line);
    DomNode* e = gui_waitForEvent();
    // A failed assertion here leaves only this helper, not the test that called it.
    ASSERT_NE(e, nullptr) << line;
    parseEvent(d, e);
  }
  // What returnFromAction does once the trigger's code returned.
  static void endTrigger(Dialog* d) {
    // Also guards the callers: without a reported trigger there is no array to finish, and the
    // helper stops before it changes the dialog.
    ASSERT_NE(d->dragDropArray, nullptr);
    // Runs while currState still names the trigger that is ending; the state is reset only
    // afterwards. This is where a refused drag start loses its object and where an outside drag
    // ends after its drop.
    finishDragDrop(d);
    d->currState = DS_INTERACTIVE;
    d->dragDropArray = nullptr;
  }

  // A method of ui.DragDrop through its built-in row, on the current object
  // (or on NULL); the result as text, kNull for NULL, "" without result.
  std::string call(const char* method, std::vector<const char*> args = {}, bool nullSelf = false) {
    // The row is found by its full signature, so callers spell out parameter and result types, as
    // in "getOperation()STRING". A misspelt one fails the test instead of calling something else.
    std::string sig = std::string("ui.DragDrop.") + method;
    const UsrFunction* r = nullptr;
    for (int i = 0; i < RTS_FUNCTION_COUNT && !r; i++)
      if (sig == rtsFunctions[i].signature) r = &rtsFunctions[i];
    if (!r) {
      ADD_FAILURE() << "no row " << sig;
      return "";
    }
    // The object goes on the stack before the arguments, as the receiver of the method. A NULL
    // takes its place on request or when no drag exists.
    if (nullSelf || !dialog_dragDrop)
      qbx_pushNull();
    else
      qbx_pushObj(dialog_dragDrop);
    // A null pointer becomes a NULL string, which the methods can treat differently from an empty
    // one.
    for (const char* a : args) qbx_pushMyStringP(a ? mystr_create(a) : mystr_createQbxNull());
    int results = r->handler(r->nPar);
    std::string out;
    if (results) {
      MyString* s = nullptr;
      // Integer results are popped as strings too, so a row number is compared as text, such as
      // "7".
      qbx_popMyStringP(&s);
      out = !s || (s->flags & MYSTR_QBXNULL) ? kNull : std::string(s->chars, static_cast<size_t>(s->len));
    }
    // Clears what a failed call may have left on the stack. The result has been copied into out by
    // then, so it does not depend on the popped string.
    mystack_release(64);
    return out;
  }
  // Reads what the front end would see, from the node of the current drag. The null text comes
  // back when there is no drag, no node or no such attribute; an attribute set to nothing gives
  // "".
  static std::string info(const char* attribute) {
    DomNode* n = dialog_dragDrop ? dialog_dragDrop->node : nullptr;
    const char* v = n ? mydom_getAttrSS(n, attribute) : nullptr;
    return v ? v : kNull;
  }
  // Counts the direct children of the document root. One is expected during a drag and none after
  // it, which shows that the node went away together with the object.
  static int infoNodes() {
    int n = 0;
    for (DomNode* c = ui_document->root->firstChild; c; c = c->next) n += c->tagName == N_DragDropInfo;
    return n;
  }
  // Empties the record as it reads it, so each check sees only the exceptions raised since the
  // previous one.
  static std::vector<int> raised() {
    std::vector<int> out;
    for (auto& e : qbxtest::raisedExceptions()) out.push_back(e.status);
    qbxtest::raisedExceptions().clear();
    return out;
  }

  // Starts a drag out of t's current row whose ON DRAG START sets a MIME
  // type of its own, and enters table to (which has ON DROP).
  void startAndEnter(Dialog* d, Table& from, Table& to) {
    // from has to be the dialog's current array, or the drag is dropped at its start and the
    // assertion below fails. from and to may be the same table, for moves within one array.
    from.na->triggers[NA_ON_DRAG_START] = T_DRAG_START;
    to.na->triggers[NA_ON_DROP] = T_DROP;
    event(d, from.node, "dragStart");
    ASSERT_EQ(d->currState, DS_ON_DRAG_START);
    call("setMimeType(mimeType:STRING)", {"application/x-rows"});
    endTrigger(d);
    event(d, to.node, "dragEnter", " {dndMimeTypes \"application/x-rows\"}");
  }

  // Closes d as EXIT DIALOG does and frees its records; the column edits,
  // the window and the form belong to the test, so d lets go of them first.
  void close(Dialog* d) {
    // The edits are unhooked from the arrays so that closing the dialog does not free them;
    // TearDown still finds them through Table::cols.
    for (NArray* na = d->arrays; na; na = na->next)
      if (ownsEdits(na->columns)) na->columns = nullptr;
    d->window = nullptr;
    d->form = nullptr;
    closeDialog(d, 0);
    dialog_freeRecords(d);
  }

  int lines_ = 0;

 private:
  // The record types outlive the tables' variables.
  std::vector<std::unique_ptr<IntRecord>> records_;
  // Declared after records_ because members are destroyed in reverse order: the variables go
  // first, then the record types they refer to.
  std::vector<std::unique_ptr<Table>> tables_;
};

// The current row is the one with ids 22 and 5, and its text form is the cells joined by a tab and
// closed by a newline: "22\t5\n".
TEST_F(Dnd, DragWithoutDragStartTriggerIsAcceptedAsMoveOfTheSelectionAsText) {
  Dialog* d = newDialog();
  Table& t = table(d, {11, 22, 33});
  writeInt(member(t.var->at(1), 1), 5);
  t.na->currRow = 1;
  event(d, value(t, 1), "dragStart");
  EXPECT_EQ(d->currState, DS_INTERACTIVE);  // no trigger to report
  ASSERT_NE(dialog_dragDrop, nullptr);
  EXPECT_EQ(dialog_dragDrop->sourceArray, t.na);
  EXPECT_EQ(call("getOperation()STRING"), "move");
  EXPECT_EQ(info("dndOperation"), "move");
  EXPECT_EQ(info("dndCanMove"), "1");
  EXPECT_EQ(info("dndCanCopy"), kNull);
  EXPECT_EQ(info("dndAccepted"), "1");
  EXPECT_EQ(info("dndMimeTypes"), "text/plain");
  EXPECT_EQ(info("dndBuffer"), "22\t5\n");
  EXPECT_EQ(call("getBuffer()STRING"), "22\t5\n");
  EXPECT_EQ(infoNodes(), 1);
  // A start on another array than the current one drops the drag.
  Table& other = table(d, {1});
  // other was added second, so t is still the current array. The refused start also removes the
  // drag begun before.
  event(d, other.node, "dragStart");
  EXPECT_EQ(dialog_dragDrop, nullptr);
  EXPECT_EQ(infoNodes(), 0);
}

TEST_F(Dnd, DragStartRefusedBySetOperationNullFreesTheObject) {
  Dialog* d = newDialog();
  Table& t = table(d, {1, 2});
  t.na->triggers[NA_ON_DRAG_START] = T_DRAG_START;
  event(d, t.node, "dragStart");
  ASSERT_EQ(d->currState, DS_ON_DRAG_START);
  EXPECT_EQ(getTrigger(d), T_DRAG_START);
  EXPECT_EQ(d->dragDropArray, t.na);
  EXPECT_EQ(call("getOperation()STRING"), "move");
  // An operation the program sets replaces the default move, both in the object and in the
  // attribute sent to the front end.
  call("setOperation(operation:STRING)", {"copy"});
  EXPECT_EQ(call("getOperation()STRING"), "copy");
  EXPECT_EQ(info("dndOperation"), "copy");
  call("setOperation(operation:STRING)", {nullptr});
  EXPECT_EQ(call("getOperation()STRING"), kNull);
  EXPECT_EQ(info("dndOperation"), "");
  // The program keeps its reference beyond the trigger.
  DragDrop* held = dialog_dragDrop;
  // Ending the refused trigger gives up the engine's reference. The extra one keeps the object
  // alive past that, so the test shows that the global and the node go away even while the program
  // still holds the object.
  myobj_retain(held);
  endTrigger(d);
  EXPECT_EQ(dialog_dragDrop, nullptr);
  EXPECT_EQ(infoNodes(), 0);
  EXPECT_EQ(d->currState, DS_INTERACTIVE);
  myobj_release(held);  // the last reference frees it (pool counted at teardown)
}

TEST_F(Dnd, DropRowsFromTheValueUnderThePointer) {
  Dialog* d = newDialog();
  Table& from = table(d, {1, 2, 3});
  Table& to = table(d, {7, 8, 9, 10, 11, 12});
  to.na->triggers[NA_ON_DRAG_OVER] = T_DRAG_OVER;
  startAndEnter(d, from, to);
  EXPECT_EQ(d->currState, DS_INTERACTIVE);
  EXPECT_EQ(info("dndAccepted"), "1");
  EXPECT_EQ(call("getOperation()STRING"), "move");
  struct Case {
    int line, offset, expected;
  } cases[] = {{0, 0, 1}, {3, 0, 4}, {5, 0, 6}, {6, 0, 7}, {9, 0, 7}, {1, 2, 4}, {4, 2, 7}};
  for (const Case& c : cases) {
    to.na->arrOffs = c.offset;
    event(d, value(to, c.line), "dragOver");
    ASSERT_EQ(d->currState, DS_ON_DRAG_OVER) << c.line;
    EXPECT_EQ(call("getLocationRow()INTEGER"), std::to_string(c.expected)) << c.line << "+" << c.offset;
    EXPECT_EQ(info("dndIdRef"), id(value(to, c.line)));
    // An unknown operation refuses the place just as NULL does. The refusal holds for that place
    // only: the next drag over in the loop reports its trigger again.
    call("setOperation(operation:STRING)", {"bogus"});
    endTrigger(d);
    EXPECT_EQ(info("dndAccepted"), "0");
    EXPECT_EQ(info("dndOperation"), "");
  }
  to.na->arrOffs = 0;
  // The drop takes the operation left by the last drag over: none, so no ON DROP.
  event(d, value(to, 8), "drop", " {dndBuffer \"x\"}");
  EXPECT_EQ(d->currState, DS_INTERACTIVE);
  // The trigger's code leaves the operation alone, so the copy named by the event stands and the
  // drop that follows reports ON DROP.
  event(d, value(to, 8), "dragOver", " {dndOperation \"copy\"}");
  endTrigger(d);
  event(d, value(to, 8), "drop", " {dndBuffer \"rows 1-2\"}");
  ASSERT_EQ(d->currState, DS_ON_DROP);
  EXPECT_EQ(getTrigger(d), T_DROP);
  EXPECT_EQ(call("getLocationRow()INTEGER"), "7");  // below the last row: count + 1
  EXPECT_EQ(call("getBuffer()STRING"), "rows 1-2");
  EXPECT_EQ(call("getOperation()STRING"), "copy");
  endTrigger(d);
  ASSERT_NE(dialog_dragDrop, nullptr);  // a drag of the program's own rows waits for its end
  from.na->triggers[NA_ON_DRAG_FINISHED] = T_DRAG_FINISHED;
  // The front end names the operation that was carried out, and the object takes it over: it reads
  // move here although the drop was a copy.
  event(d, from.node, "dragFinished", " {dndOperation \"move\"}");
  ASSERT_EQ(d->currState, DS_ON_DRAG_FINISHED);
  EXPECT_EQ(call("getOperation()STRING"), "move");
  endTrigger(d);
  EXPECT_EQ(dialog_dragDrop, nullptr);
  EXPECT_EQ(infoNodes(), 0);
}

// A drag that enters without a dragStart has no source array. No dragFinished will follow for it,
// so the object has to go at the drop or when the pointer leaves.
TEST_F(Dnd, DragsFromOutsideEndWithLeaveOrDrop) {
  Dialog* d = newDialog();
  Table& t = table(d, {1, 2});
  Table& noDrop = table(d, {5});
  t.na->triggers[NA_ON_DROP] = T_DROP;
  t.na->triggers[NA_ON_DRAG_ENTER] = T_DRAG_ENTER;
  event(d, t.node, "dragEnter", " {dndOperation \"copy\"} {dndMimeTypes \"text/uri-list\"}");
  ASSERT_EQ(d->currState, DS_ON_DRAG_ENTER);
  EXPECT_EQ(dialog_dragDrop->sourceArray, nullptr);
  EXPECT_EQ(call("getOperation()STRING"), "copy");
  EXPECT_EQ(call("selectMimeType(mimeType:STRING)INTEGER", {"text/uri-list"}), "1");
  endTrigger(d);
  EXPECT_EQ(info("dndAccepted"), "1");
  event(d, value(t, 0), "drop", " {dndBuffer \"file:///a\"}");
  ASSERT_EQ(d->currState, DS_ON_DROP);
  EXPECT_EQ(call("getBuffer()STRING"), "file:///a");
  endTrigger(d);
  EXPECT_EQ(dialog_dragDrop, nullptr);  // an outside drag ends with its drop
  // Entering a table without ON DROP refuses; leaving ends the outside drag.
  event(d, noDrop.node, "dragEnter", " {dndOperation \"copy\"}");
  ASSERT_NE(dialog_dragDrop, nullptr);
  EXPECT_EQ(info("dndAccepted"), "0");
  EXPECT_EQ(info("dndOperation"), "");
  // A drop on the refusing table reports no trigger but still ends the outside drag.
  event(d, value(noDrop, 0), "drop");
  EXPECT_EQ(dialog_dragDrop, nullptr);
  event(d, t.node, "dragEnter");
  EXPECT_EQ(d->currState, DS_ON_DRAG_ENTER);
  call("setOperation(operation:STRING)", {nullptr});
  endTrigger(d);
  EXPECT_EQ(info("dndAccepted"), "0");
  // This table has no ON DRAG OVER trigger, so the event is handled without leaving the
  // interactive state.
  event(d, value(t, 1), "dragOver");
  EXPECT_EQ(d->currState, DS_INTERACTIVE);
  event(d, t.node, "dragLeave");
  EXPECT_EQ(dialog_dragDrop, nullptr);
  EXPECT_EQ(infoNodes(), 0);
}

TEST_F(Dnd, TreeNodeIsNeverDroppedIntoItsOwnSubtree) {
  Dialog* d = newDialog();
  // 1(2, 3(4)), 5
  Table& t = tree(d, {{1, N}, {2, 1}, {3, 1}, {4, 3}, {5, N}});
  ASSERT_EQ(shape(t.na->tree->superRoot->firstChild), "1(2,3(4)),5");
  t.na->triggers[NA_ON_DRAG_OVER] = T_DRAG_OVER;
  // startAndEnter drags the current row, here row 2, and its subtree goes along.
  t.na->currRow = 2;  // node 3 with its child 4
  startAndEnter(d, t, t);
  for (int line : {3}) {  // node 4, inside the dragged subtree
    event(d, value(t, line), "dragOver");
    EXPECT_EQ(d->currState, DS_INTERACTIVE) << line;
    event(d, value(t, line), "drop");
    EXPECT_EQ(d->currState, DS_INTERACTIVE) << line;
  }
  // Arguments are the row to move, the row to put it before and the row of the new parent, -1
  // meaning top level. The result is the number of rows moved, 0 if nothing was.
  EXPECT_EQ(moveNode(t.na, 2, 3, 2), 0);  // into its own subtree: nothing moves
  EXPECT_EQ(shape(t.na->tree->superRoot->firstChild), "1(2,3(4)),5");
  // Onto node 5 itself: it becomes 5's last child.
  std::string parent = " {dndParentIdRef \"" + id(t.na->tree->nodes[4]->treeItem) + "\"}";
  // Without the parent reference the pointer position alone would not say that the node goes under
  // 5. The reference names the tree item of row 4, which is node 5.
  event(d, value(t, 4), "dragOver", parent);
  ASSERT_EQ(d->currState, DS_ON_DRAG_OVER);
  EXPECT_EQ(call("getLocationRow()INTEGER"), "5");
  EXPECT_EQ(call("getLocationParent()INTEGER"), "5");
  endTrigger(d);
  event(d, value(t, 4), "drop");  // the parent of the last drag over holds
  ASSERT_EQ(d->currState, DS_ON_DROP);
  EXPECT_EQ(call("getLocationParent()INTEGER"), "5");
  call("dropInternal()");
  EXPECT_EQ(qbx_status, 0);
  EXPECT_EQ(shape(t.na->tree->superRoot->firstChild), "1(2),5(3(4))");
  // The rows follow the tree from top to bottom, parents before children, so node 3 and its child
  // 4 now come after 5. In the parent column only the moved node changes, from 1 to 5; node 4
  // still names 3.
  EXPECT_EQ(column(t, 1), (std::vector<int32_t>{1, 2, 5, 3, 4}));
  EXPECT_EQ(column(t, 2), (std::vector<int32_t>{N, 1, N, 5, 3}));
  // The node array is indexed by row and must be reordered along with the rows: row 3 now holds
  // node 3.
  EXPECT_EQ(t.na->tree->nodes[3]->id->chars, std::string("3"));
  endTrigger(d);
  // Before a top-level sibling, from the other end of the tree.
  EXPECT_EQ(moveNode(t.na, 2, 0, -1), 3);
  EXPECT_EQ(shape(t.na->tree->superRoot->firstChild), "5(3(4)),1(2)");
  EXPECT_EQ(column(t, 1), (std::vector<int32_t>{5, 3, 4, 1, 2}));
  EXPECT_EQ(programIndexOf(t.na, t.na->currRow), 0);  // the current row follows the node
  // A place whose node has another parent than the one named moves nothing.
  testing::internal::CaptureStderr();
  // Row 1 is node 3, whose parent is 5, while -1 asks for the top level. The two contradict each
  // other, so the call is rejected.
  EXPECT_EQ(moveNode(t.na, 3, 1, -1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "moveNode: invalid arguments\n");
}

// A selected node inside another selected one moves with its ancestor and keeps its parent: 4
// stays under 3, while 2, 3 and 5 become children of 6. This drop has no drag over before it, so
// the drop event itself carries the parent.
TEST_F(Dnd, DropInternalMovesSelectedTreeNodesTogether) {
  Dialog* d = newDialog();
  // 1(2, 3(4)), 5, 6; nodes 2, 3 and 4 (inside 3) and 5 selected, dropped onto 6
  Table& t = tree(d, {{1, N}, {2, 1}, {3, 1}, {4, 3}, {5, N}, {6, N}});
  ASSERT_EQ(setMultiRowSelection(t.na, 1), 0);
  for (int r : {1, 2, 3, 4}) setRowSelected(t.na, r, 1);
  startAndEnter(d, t, t);
  std::string parent = " {dndParentIdRef \"" + id(t.na->tree->nodes[5]->treeItem) + "\"}";
  event(d, value(t, 5), "drop", parent);
  ASSERT_EQ(d->currState, DS_ON_DROP);
  call("dropInternal()");
  EXPECT_EQ(qbx_status, 0);
  EXPECT_EQ(shape(t.na->tree->superRoot->firstChild), "1,6(2,3(4),5)");
  EXPECT_EQ(column(t, 1), (std::vector<int32_t>{1, 6, 2, 3, 4, 5}));
  EXPECT_EQ(column(t, 2), (std::vector<int32_t>{N, N, 6, 6, 3, 6}));
  std::vector<int> selected;
  // The selection marks travel with the rows, from rows 1 to 4 to rows 2 to 5.
  for (int r = 0; r < t.na->arrCount; r++)
    if (isRowSelected(t.na, r)) selected.push_back(r);
  EXPECT_EQ(selected, (std::vector<int>{2, 3, 4, 5}));
  endTrigger(d);
}

TEST_F(Dnd, DropInternalKeepsSelectedRowsTogetherInOrder) {
  Dialog* d = newDialog();
  Table& t = table(d, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ASSERT_EQ(setMultiRowSelection(t.na, 1), 0);
  for (int r : {1, 4, 6}) setRowSelected(t.na, r, 1);
  startAndEnter(d, t, t);
  // Outside ON DROP, and on a NULL object.
  call("dropInternal()");
  // dropInternal is valid only inside ON DROP; elsewhere it raises an exception and sets the
  // status, and the later drop works regardless.
  EXPECT_EQ(raised(), std::vector<int>{-8094});
  EXPECT_EQ(qbx_status, -8094);
  call("dropInternal()", {}, true);
  EXPECT_EQ(raised(), std::vector<int>{-8083});
  EXPECT_EQ(call("getLocationRow()INTEGER", {}, true), kNull);
  EXPECT_EQ(raised(), std::vector<int>{-8083});
  event(d, value(t, 3), "drop");
  ASSERT_EQ(d->currState, DS_ON_DROP);
  call("dropInternal()");
  EXPECT_EQ(qbx_status, 0);
  // Rows 1, 4 and 6 hold ids 2, 5 and 7. They are put before row 3, which holds id 4, in their old
  // order. Taking id 2 out above the target shifts it up by one, so the block starts at row 2.
  EXPECT_EQ(column(t), (std::vector<int32_t>{1, 3, 2, 5, 7, 4, 6, 8, 9, 10}));
  std::vector<int> selected;
  for (int r = 0; r < t.na->arrCount; r++)
    if (isRowSelected(t.na, r)) selected.push_back(r);
  EXPECT_EQ(selected, (std::vector<int>{2, 3, 4}));
  endTrigger(d);
}

// The target is the row to insert before, counted while the moved row is still in place. The cases
// build on each other, so each expected list starts from the one before.
TEST_F(Dnd, MovingOneFlatRow) {
  Dialog* d = newDialog();
  Table& t = table(d, {1, 2, 3, 4});
  struct Case {
    int from, to;
    std::vector<int32_t> ids;
  } cases[] = {{0, 2, {2, 1, 3, 4}}, {3, 0, {4, 2, 1, 3}}, {1, 4, {4, 1, 3, 2}}, {2, 2, {4, 1, 3, 2}},
               {2, 3, {4, 1, 3, 2}}, {0, 5, {4, 1, 3, 2}}, {0, -1, {4, 1, 3, 2}}};
  for (const Case& c : cases) {
    // A target equal to the row itself or to the one after it changes nothing, as with 2 to 2 and
    // 2 to 3. Targets outside 0 to the row count, here 5 and -1, are ignored.
    moveRow(t.na, c.from, c.to);
    EXPECT_EQ(column(t), c.ids) << c.from << "->" << c.to;
  }
  // With a sort index the row keeps its place in the visual order's terms.
  resetSortIndex(t.na);
  // s2f maps a visual row to its program row, so visual row 0 shows program row 3.
  for (int v = 0; v < 4; v++) t.na->s2f[v] = 3 - v;  // shown in reverse
  moveRow(t.na, 0, 4);                                // row 4 goes last in the program array
  EXPECT_EQ(column(t), (std::vector<int32_t>{1, 3, 2, 4}));
  // The current row is a visual position and has to be mapped back before it is compared; it
  // points at the moved row, now last.
  EXPECT_EQ(programIndexOf(t.na, t.na->currRow), 3);
  std::vector<int> order(t.na->s2f, t.na->s2f + 4);
  // The move rewrites the index. Sorted, it must still be 0 to 3, or some row would be shown twice
  // and another not at all.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Dnd, FeedbackAndPossibleOperations) {
  Dialog* d = newDialog();
  Table& a = table(d, {1});
  Table& b = table(d, {2});
  startAndEnter(d, a, b);
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {{"insert", "insert"}, {"select", "select"}, {"insert_after", "insert_after"}, {"all", "all"},
               {"ALL", "insert"},    {"bogus", "insert"},  {"", "insert"},                    {nullptr, "insert"}};
  for (const Case& c : cases) {
    // Unknown text falls back to insert rather than keeping the earlier value: "ALL" comes right
    // after "all" and still gives insert, so the comparison is also case-sensitive.
    call("setFeedback(feedback:STRING)", {c.text});
    EXPECT_EQ(info("dndFeedback"), c.expected) << (c.text ? c.text : "NULL");
  }
  EXPECT_EQ(info("dndCanMove"), "1");  // accepted as a move
  EXPECT_EQ(info("dndCanCopy"), kNull);
  // Only known operations count: link leaves the possible ones as they were, and copy is added
  // beside move.
  call("addPossibleOperation(operation:STRING)", {"link"});
  EXPECT_EQ(info("dndCanCopy"), kNull);
  call("addPossibleOperation(operation:STRING)", {"copy"});
  EXPECT_EQ(info("dndCanCopy"), "1");
  call("setBuffer(buffer:STRING)", {"b"});
  EXPECT_EQ(info("dndBuffer"), "b");
  EXPECT_EQ(call("getBuffer()STRING"), "b");
}

// A type matches only as one complete line of the list, in the same case. "text" is just a prefix,
// and "text/plain\ntext/html" spans two lines, so neither is found. A failed call returns 0 and
// keeps the earlier selection.
TEST_F(Dnd, SelectMimeTypeMatchesWholeLinesOnly) {
  Dialog* d = newDialog();
  Table& a = table(d, {1});
  Table& b = table(d, {2});
  startAndEnter(d, a, b);
  call("setMimeType(mimeType:STRING)", {"text/plain\ntext/html\napplication/json"});
  EXPECT_EQ(info("dndMimeTypes"), "text/plain\ntext/html\napplication/json");
  EXPECT_EQ(call("getSelectedMimeType()STRING"), kNull);
  struct Case {
    const char* wanted;
    const char* found;
    const char* selected;
  } cases[] = {{"text/html", "1", "text/html"},
               {"text", "0", "text/html"},
               {"text/plain\ntext/html", "0", "text/html"},
               {"plain", "0", "text/html"},
               {"application/json", "1", "application/json"},
               {"Text/Plain", "0", "application/json"},
               {"", "0", "application/json"},
               {nullptr, "0", "application/json"},
               {"text/plain", "1", "text/plain"}};
  for (const Case& c : cases) {
    EXPECT_EQ(call("selectMimeType(mimeType:STRING)INTEGER", {c.wanted}), c.found) << (c.wanted ? c.wanted : "NULL");
    EXPECT_EQ(call("getSelectedMimeType()STRING"), c.selected);
  }
}

TEST_F(Dnd, MalformedEventsAreIgnored) {
  Dialog* d = newDialog();
  Table& t = tree(d, {{1, N}, {2, 1}});
  Table& flat = table(d, {1, 2});
  flat.na->triggers[NA_ON_DRAG_OVER] = T_DRAG_OVER;
  t.na->triggers[NA_ON_DRAG_OVER] = T_DRAG_OVER;
  // The tree was created first and is the current array, so the flat table must take its place
  // before a drag can start from it.
  d->currArray = flat.na;
  startAndEnter(d, flat, flat);
  struct Case {
    DomNode* ref;
    const char* type;
    std::string more;
    const char* message;
  } cases[] = {
      {flat.node, "dragOver", "", "drag-and-drop location is no cell of a table"},
      {flat.node, "drop", "", "drag-and-drop location is no cell of a table"},
      {value(flat, 0), "dragSideways", "", "unknown dndEventType"},
      {value(t, 0), "dragOver", " {dndParentIdRef \"99999\"}", "dndParentIdRef names no tree node"},
  };
  // A marker no event here would compute. If it survives, the event was rejected before the
  // location was changed.
  dialog_dragDrop->locationRow = 42;
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    event(d, c.ref, c.type, c.more);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d->currState, DS_INTERACTIVE) << c.type << c.more;
    // The table node is a valid reference but no cell, so no row follows from it; the other cases
    // fail on the event type and on the parent reference.
    EXPECT_NE(err.find(std::string("front-end event ignored: ") + c.message), std::string::npos) << err;
    ASSERT_NE(dialog_dragDrop, nullptr);
    EXPECT_EQ(dialog_dragDrop->locationRow, 42) << c.type << c.more;
  }
}

// A dialog closed inside a drag-and-drop trigger (EXIT DIALOG in ON DRAG
// FINISHED, or in ON DRAG ENTER of a drag from outside) takes its drag with
// it; a drag that started in another dialog stays for that dialog.
TEST_F(Dnd, ClosingTheDialogFreesItsDrag) {
  Dialog* d = newDialog();
  Table& t = table(d, {1, 2});
  t.na->triggers[NA_ON_DRAG_FINISHED] = T_DRAG_FINISHED;
  event(d, t.node, "dragStart");
  event(d, t.node, "dragFinished", " {dndOperation \"move\"}");
  ASSERT_EQ(d->currState, DS_ON_DRAG_FINISHED);
  // The dialog closes with the trigger still open; endTrigger is not called, so closing alone has
  // to free the drag.
  close(d);
  EXPECT_EQ(dialog_dragDrop, nullptr);
  EXPECT_EQ(infoNodes(), 0);

  Dialog* outside = newDialog();
  Table& o = table(outside, {3});
  o.na->triggers[NA_ON_DROP] = T_DROP;
  o.na->triggers[NA_ON_DRAG_ENTER] = T_DRAG_ENTER;
  event(outside, o.node, "dragEnter", " {dndOperation \"copy\"}");
  ASSERT_EQ(outside->currState, DS_ON_DRAG_ENTER);
  close(outside);
  EXPECT_EQ(dialog_dragDrop, nullptr);
  EXPECT_EQ(infoNodes(), 0);

  // The drag belongs to the source dialog while the drop runs in the target. Closing the target
  // only clears dropDialog; the object remains until the source closes.
  Dialog* source = newDialog();
  Table& a = table(source, {4});
  Dialog* target = newDialog();
  Table& b = table(target, {5});
  b.na->triggers[NA_ON_DROP] = T_DROP;
  event(source, a.node, "dragStart");
  event(target, b.node, "dragEnter");
  event(target, value(b, 0), "drop");
  ASSERT_EQ(target->currState, DS_ON_DROP);
  close(target);
  ASSERT_NE(dialog_dragDrop, nullptr);
  EXPECT_EQ(dialog_dragDrop->dropDialog, nullptr);
  close(source);
  EXPECT_EQ(dialog_dragDrop, nullptr);
}

TEST_F(Dnd, ObjectPushedAndPoppedAsUiDragDrop) {
  Dialog* d = newDialog();
  Table& a = table(d, {1});
  Table& b = table(d, {2});
  startAndEnter(d, a, b);
  // The object passes through the stack by identity: the same pointer comes back, and a null
  // pointer comes back as null, overwriting the earlier value of out.
  qbx_pushDragDropP(dialog_dragDrop);
  DragDrop* out = nullptr;
  qbx_popDragDropP(&out);
  EXPECT_EQ(out, dialog_dragDrop);
  qbx_pushDragDropP(nullptr);
  qbx_popDragDropP(&out);
  EXPECT_EQ(out, nullptr);
  mystack_release(64);
}

}  // namespace
