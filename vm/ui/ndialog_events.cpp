// Event intake: what the front end reports (keys, actions, new attribute
// values, row selections, drag and drop) turned into requests of the dialog
// that owns the node concerned. The front end is outside the runtime: an
// event naming nothing, or naming a node in a way the runtime cannot
// resolve, is ignored with a message, never a stop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myLog.h"
#include "myWindow.h"
#include "myos.h"
#include "ndialog_engine.h"

extern "C" {
// Raised by configureUserInterface when a currentWindow report brings another active dialog to the
// front; it is never cleared here.
int32_t dialogsSwitched = 0;
}

namespace {

void trace(const char* text) {
  if (dialog_traceEnabled) std::fputs(text, stderr);
}

// One line for the trace and one for standard error: the event goes unused.
void ignored(const char* what) {
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.parseEvent: %s\n", what);
  std::fprintf(stderr, "front-end event ignored: %s\n", what);
}

// Prints whether or not tracing is on, so the caller tests dialog_traceEnabled first. An attribute
// without a value prints as empty text.
void traceEvent(DomNode* e) {
  std::fprintf(stderr, "ndialog.event %s id:%d", e->tagName->chars, gui_nodeId(e));
  for (DomAttribute* a = e->firstAttr; a; a = a->next)
    std::fprintf(stderr, " %s='%s'", a->name->chars, a->value ? a->value->chars : "");
  std::fputc('\n', stderr);
}

// Reads and removes an integer attribute; false when absent.
bool takeInt(DomNode* e, MyString* attr, int* out) {
  // When the attribute is absent, out keeps what the caller put there, which is how callers supply
  // a default. Text that is no number yields 0 and still counts as present.
  MyString* v = mydom_getAttr(e, attr);
  if (!v) return false;
  *out = std::atoi(v->chars);
  // Removal marks the attribute as consumed: later steps given the same event no longer find it.
  mydom_removeAttr(e, attr);
  return true;
}

// Matches only the array's own table or scrollable node, not cells or columns inside it; callers
// climb to the table first where they need to.
NArray* arrayOfNode(Dialog* d, DomNode* n) {
  for (NArray* na = d->arrays; na; na = na->next)
    if (na->table == n || na->scrollable == n) return na;
  return nullptr;
}

NTabItem* itemOfArray(Dialog* d, NArray* na) {
  for (NTabItem* t = d->tabItems; t; t = t->next)
    if (t->type == TI_ARRAY && t->object == na) return t;
  return nullptr;
}

// Requests the action, then records which key stands for it in the last-key globals. A peer
// without an action model is passed over without a message.
void onActionEvent(Dialog* d, DomNode* e, DomNode* node) {
  ActionPeer* p = peerOfNodeId(d->actionPeers, gui_nodeId(node));
  if (!p || !p->actionModel) return;
  actionEvent(d, p);
  // Cleared first so that an action chosen without a key does not keep the code of an earlier key.
  dialog_lastKeyCode = 0;
  if (MyString* k = mydom_getAttr(e, A_keyName)) {
    // Copied because the attribute that holds the text is removed on the next line.
    std::string key = k->chars;
    mydom_removeAttr(e, A_keyName);
    // Only a name of one byte is typed text: "a" becomes the last key text, "F5" leaves it as it
    // was.
    if (key.size() == 1) s_ass(&dialog_lastKeyText, mystr_getUnique(key.c_str()));
    return;
  }
  if (d->kindFlags & DLG_IS_MENU) return;
  // With no key name in the event, the action's first accelerator stands in for the key. A code of
  // 0 together with a wide character means a character accelerator, which is recorded as text
  // instead.
  if (p->keyCount > 0) {
    dialog_lastKeyCode = p->keys[0];
    if (p->keys[0] == 0 && p->accW[0]) {
      char buf[16];
      std::mbstate_t st{};
      size_t n = std::wcrtomb(buf, p->accW[0], &st);
      // wcrtomb returns size_t(-1) for a character the locale cannot encode, and it does not
      // terminate the text, so the result is tested before it serves as the index of the closing
      // zero.
      if (n != static_cast<size_t>(-1) && n > 0) {
        buf[n] = 0;
        s_ass(&dialog_lastKeyText, mystr_getUnique(buf));
      }
    }
  }
}

// Applies a range of visual rows to the selection of a multi-select array. Mode "set" replaces the
// selection, "exset" adds to it, and another or no mode deselects the range.
void onRowSelection(Dialog* d, DomNode* e, DomNode* node) {
  NArray* na = arrayOfNode(d, node);
  if (!na || !(na->flags2 & NARR_MULTI_SELECT)) {
    trace("-> RowSelectionEvent ignored...\n");
    return;
  }
  MyString* mode = mydom_getAttr(e, A_selectionMode);
  int start = mydom_getAttrIDef(e, A_startIndex, 0), end = mydom_getAttrIDef(e, A_endIndex, 0);
  // A range reported upwards, such as 5 to 2, becomes 2 to 5.
  if (start > end) std::swap(start, end);
  bool set = mode && mystr_equalsS(mode, "set");
  bool exset = mode && mystr_equalsS(mode, "exset");
  int visible = visibleCount(na);
  // Clearing runs over program rows up to arrCount, so rows that are not visible lose their
  // selection too. It comes before the range check: a "set" with a range outside the visible rows
  // leaves nothing selected.
  if (set)
    for (int r = 0; r < na->arrCount; r++) setRowSelected(na, r, 0);
  if (start < 0 || end >= visible) return;
  // The range counts visual positions, while selection is kept by program row, so each position is
  // translated; under a sort or filter the two differ.
  for (int v = start; v <= end; v++) setRowSelected(na, programIndexOf(na, v), set || exset ? 1 : 0);
}

// The column of the dialog's arrays whose cells hold this Value node, and the
// node's slot on the page.
FieldEdit* columnOfCell(Dialog* d, DomNode* node, int* slot) {
  // Expects a Value inside a ValueList inside the column's node. For another shape slot is left
  // untouched, so it means something only when a column is returned.
  if (node->tagName != N_Value || !node->parent || node->parent->tagName != N_ValueList || !node->parent->parent)
    return nullptr;
  *slot = 0;
  // Counts the siblings before the node: the third Value gets slot 2. This is a position on the
  // page, and arrOffs must be added to get a row.
  for (DomNode* x = node->parent->firstChild; x && x != node; x = x->next) ++*slot;
  int id = gui_nodeId(node->parent->parent);
  for (NArray* na = d->arrays; na; na = na->next)
    for (FieldEdit* c = na->columns; c; c = c->next)
      if (c->formField && gui_nodeId(c->formField) == id) return c;
  return nullptr;
}

// Refuses a value the front end sent for a node that cannot take it: the node
// shows its value again, so that the front end does not keep a value the
// program never gets. A value equal to the one shown changes nothing.
void refuseValue(DomNode* node, const char* sent, const char* what) {
  const char* v = mydom_getAttrSS(node, "value");
  // Kept as a copy, since the attribute it came from is overwritten below before the text is
  // written back.
  std::string shown = v ? v : "";
  if (shown == sent) {
    trace("--- ndialog.configureField: ignored\n");
    return;
  }
  ignored(what);
  // Passing through another text makes the second call a real change, although the attribute ends
  // with the value it had before.
  mydom_setAttrS(node, A_value, "@");
  mydom_setAttrS(node, A_value, shown.c_str());
}

// The field that takes a value sent for a node that is not the current
// field's. A cell of the current row of the current input array goes to its
// column as a value sent for that column does; a cell of another row has no
// place to go, since only the current row is bound to the columns, and a
// display array takes no values; a field of no dialog being edited (a MENU
// runs inside the INPUT that owns it) takes none either: those are refused.
FieldEdit* cellValueTarget(Dialog* d, DomNode* node, const char* sent) {
  int slot = -1;
  FieldEdit* c = columnOfCell(d, node, &slot);
  if (!c) {
    refuseValue(node, sent, "value for a field no dialog is editing");
    return nullptr;
  }
  NArray* na = static_cast<NArray*>(c->array);
  // The slot must be the one where the current row is displayed: with arrOffs 20 and currRow 23,
  // only slot 3 is accepted.
  if (na && na == d->currArray && !(na->flags & NARR_READONLY) && na->currRow >= 0 &&
      slot == na->currRow - na->arrOffs)
    return c;
  refuseValue(node, sent, "value for a cell outside the current row");
  return nullptr;
}

// A column of an input array whose row is not being edited (another
// sub-dialog has the focus): its fields are bound to no row, so that a value
// sent for the column would be shown in a row and never reach the program.
bool columnWithoutRow(Dialog* d, FieldEdit* f) {
  // A field outside an array gives false, and so does a column of a read-only array.
  NArray* na = static_cast<NArray*>(f->array);
  return na && !(na->flags & NARR_READONLY) && (na != d->currArray || na->currRow < 0);
}

// Handles three independent reports in one event: a value, a cursor position and a changed tab
// order or visibility. The value is stored before the cursor is looked at, because the click may
// move the focus to another field.
void onFieldConfigure(Dialog* d, DomNode* e, DomNode* node) {
  int id = gui_nodeId(node);
  FieldEdit* f = fieldByNodeId(d->arrays, d->edits, id);
  if (MyString* v = mydom_getAttr(e, A_value)) {
    // Only the value is dropped here. A cursor in the same event is still handled below, so a
    // click can bring the focus into that array.
    if (f && columnWithoutRow(d, f)) {
      ignored("value for a column of an array not being edited");
    } else {
      // The node is not known as a field itself: it may be the value node of the current field, or
      // a cell of the current row. The field found here also serves the cursor test below.
      if (!f) {
        FieldEdit* cur = d->currField;
        if (cur && edit_getValueNode(cur) == node) f = cur;
        else f = cellValueTarget(d, node, v->chars);
      }
      if (f) setFieldValueFromEvent(d, f, v->chars);
    }
  }
  if (f && (mydom_getAttr(e, A_cursor) || mydom_getAttr(e, A_cursor2))) {
    NArray* na = static_cast<NArray*>(f->array);
    // A cursor reported on a cell whose column is not the current field is not taken as a click;
    // the cell's value has been stored, but the focus stays where it is.
    bool otherCell = na && f != d->currField && node->tagName == N_Value;
    if (!otherCell) clickOnFieldEvent(d, f, e);
  }
  // The known order is dropped at once, while DLG_TAB_ORDER_CHANGED waits for storedSettingsStep,
  // which runs at the end of parseEvent.
  if (mydom_getAttr(e, A_tabIndex) || mydom_getAttr(e, A_hidden)) {
    d->flags &= ~DLG_TAB_ORDER_KNOWN;
    d->flags |= DLG_TAB_ORDER_CHANGED;
    if (d->currArray && (d->currArray->flags2 & NARR_AGGREGATES)) evalAggregate(d->currArray);
  }
}

// Finds the tree that owns the item, then expands or collapses the node. The event is consumed by
// the first array with a match.
void onTreeItem(Dialog* d, DomNode* e, DomNode* node) {
  int expanded = 0;
  if (!takeInt(e, A_expanded, &expanded)) return;
  for (NArray* na = d->arrays; na; na = na->next) {
    if (!na->tree) continue;
    TreeNode* t = nullptr;
    for (int i = 0; i < na->tree->nodeCount && !t; i++)
      if (na->tree->nodes[i] && na->tree->nodes[i]->treeItem == node) t = na->tree->nodes[i];
    if (!t) continue;
    // A current row beyond the visible part of the tree would give no usable program row below.
    if (na->currRow >= na->tree->treeSize) na->currRow = 0;
    // Nothing to do for a leaf or for a node already in the requested state.
    if (!(t->flags & TN_HAS_CHILDREN) || ((t->flags & TN_EXPANDED) != 0) == (expanded != 0)) return;
    if (d->currState != DS_INTERACTIVE) {
      ignored("expansion while the dialog is not interactive");
      return;
    }
    int row = programIndexOf(na, na->currRow >= 0 ? na->currRow : 0);
    TreeNode* cur = row >= 0 && row < na->tree->nodeCount ? na->tree->nodes[row] : nullptr;
    bool inside = false;
    // The walk starts at the parent, so the current node does not count as lying inside itself.
    for (TreeNode* a = cur ? cur->parent : nullptr; a; a = a->parent)
      if (a == t) inside = true;
    // Collapsing an ancestor would hide the current row. The node is kept in engineWord and a move
    // to its row is requested; the function returns without collapsing it.
    if (inside && !expanded) {
      na->tree->engineWord = t;
      int target = visualIndexOf(na, t->programRow);
      if (na == d->currArray) {
        changeRowEvent(d, target, 0);
      } else {
        d->targetItem = itemOfArray(d, na);
        na->requestedRow = target;
      }
      return;
    }
    setNodeExpanded(na, t, expanded);
    // The node's new state must be set before the tree information is rebuilt from it, and the
    // display is refreshed only after that.
    buildTreeInfo(na);
    // A positive entry means the dialog has a block for this event. The array and node are
    // recorded along with the new state, so that the block can tell what was opened or closed.
    int trig = na->triggers[expanded ? NA_ON_EXPAND : NA_ON_COLLAPSE];
    if (trig > 0) {
      d->treeEventArray = na;
      na->tree->engineWord = t;
      d->currState = expanded ? DS_ON_EXPAND : DS_ON_COLLAPSE;
    }
    refreshArray(na);
    return;
  }
}

// Handles a focus report, then a window report. Several focus cases return early, and then a
// currentWindow in the same event is not looked at.
void configureUserInterface(Dialog* d, DomNode* e) {
  int focus = mydom_getAttrIDef(e, A_focus, 0);
  if (mydom_getAttr(e, A_focus) && focus >= 1) {
    if (ActionPeer* p = peerOfNodeId(d->actionPeers, focus)) {
      if (dialog_traceEnabled)
        std::fprintf(stderr, "ndialog.configureUserInterface: action focus change (id = %d)\n", focus);
      NTabItem* item = nullptr;
      for (NTabItem* t = d->tabItems; t; t = t->next)
        if (t->type == TI_ACTION && t->object == p) item = t;
      // The action's first view has a tab stop of its own, so focus moves there like to any other
      // item.
      if (p->viewCount > 0 && gui_nodeId(p->views[0]) == focus && item) {
        nextItemEvent(d, item);
        return;
      }
      // A menu has no field to leave: it remembers the focused action and writes the focus back to
      // the root node.
      if (d->kindFlags & DLG_IS_MENU) {
        d->focusAction = p;
        mydom_setAttrI(ui_document->root, A_focus, focus);
      } else {
        // Otherwise the action may belong to a folder page: the climb starts at the node itself,
        // and focus goes to the first focusable item inside the page found.
        DomNode* n = mydom_getElementById(ui_document, focus);
        while (n && n->tagName != N_Page) n = n->parent;
        if (n)
          if (NTabItem* t = findFocusableItemIn(d, n->firstChild)) nextItemEvent(d, t);
        return;
      }
    } else if (NArray* na = [&]() -> NArray* {
                 for (NArray* a = d->arrays; a; a = a->next)
                   if ((a->table && gui_nodeId(a->table) == focus) ||
                       (a->scrollable && gui_nodeId(a->scrollable) == focus))
                     return a;
                 return nullptr;
               }()) {
      if (dialog_traceEnabled)
        std::fprintf(stderr, "ndialog.configureUserInterface: array focus change (id = %d)\n", focus);
      // For the array that is already current no move is requested; only the focus on the root
      // node is updated.
      if (na != d->currArray)
        if (NTabItem* t = itemOfArray(d, na)) nextItemEvent(d, t);
      mydom_setAttrI(ui_document->root, A_focus, focus);
    } else {
      if (dialog_traceEnabled)
        std::fprintf(stderr, "--- ndialog.configureUserInterface: focus change ignored! (focus = %d)\n", focus);
      return;
    }
  }
  if (mydom_getAttr(e, A_currentWindow)) {
    DomNode* w = getReferencedNode(e, A_currentWindow);
    Dialog* other = w ? dialogOfWindowNode(gui_nodeId(w)) : nullptr;
    // The window must belong to an active dialog and differ from the current one, so a repeated
    // report does not switch again.
    if (other && (other->activeFlags & DLG_ACTIVE) && other->window != window_current) {
      dialogsSwitched = 1;
      if (dialog_traceEnabled) {
        std::fprintf(stderr, "*** configureUserInterface:%d ", __LINE__);
        std::fprintf(stderr, "+++ current_window:%s\n", other->window && other->window->name ? other->window->name->chars : "");
      }
      window_select(other->window);
      makeFirstDialog(other);
    }
  }
}

// The first field chosen again under a new tab order from the front end.
void storedSettingsStep(Dialog* d) {
  // While another request is pending in zz_event the flag stays raised, and the choice is tried
  // again after a later event. Once settingsSeen is set, a new order no longer moves the focus.
  if (!(d->flags & DLG_TAB_ORDER_CHANGED) || d->zz_event != ZZ_NONE || !d->form || d->form->settingsSeen) return;
  // Lowered before the next test, so each reported change gets one attempt, even one that ends
  // there.
  d->flags &= ~DLG_TAB_ORDER_CHANGED;
  if (!d->currField || d->currField != d->lastEdit) return;
  FieldEdit* chosen = nullptr;
  if (NArray* na = d->currArray) {
    if (d->fieldOrder == DLG_ORDER_FORM) {
      // Here 0 means nothing chosen yet, which works because only positive tabIndex values take
      // part: entry columns with 3, 0 and 2 give the one with 2.
      int best = 0;
      for (FieldEdit* c = na->columns; c; c = c->next) {
        int i = c->formField ? mydom_getAttrIDef(c->formField, A_tabIndex, 0) : 0;
        if (edit_isEntry(c) && i > 0 && (best == 0 || i < best)) {
          best = i;
          chosen = c;
        }
      }
    }
    if (!chosen)
      for (FieldEdit* c = na->columns; c && !chosen; c = c->next)
        if (edit_isEntry(c)) chosen = c;
  } else {
    computeTabOrder(d);
    NTabItem* best = nullptr;
    for (NTabItem* t = d->tabItems; t; t = t->next)
      if (t->tabIndex > 0 && tabItemFocusable(d, t, 0) && (!best || t->tabIndex < best->tabIndex)) best = t;
    if (!best) best = d->tabItems;
    // The object is a FieldEdit only for a TI_FIELD item. When the first item is an action or an
    // array, the focus stays where it is.
    if (best && best->type == TI_FIELD) chosen = static_cast<FieldEdit*>(best->object);
  }
  if (chosen && chosen != d->currField) {
    if (dialog_traceEnabled)
      std::fprintf(stderr, "ndialog.storedSettingsSeen: NEXT FIELD: %s\n", edit_getColName(chosen));
    focusField(d, chosen);
  }
}

}  // namespace

extern "C" {

// Accepts two notations: plain digits are a node id, anything else is a path that must select
// exactly one node. Null means unresolved, and callers drop the event.
DomNode* getReferencedNode(DomNode* node, MyString* attribute) {
  if (!ui_document || !ui_document->root) return nullptr;
  MyString* v = mydom_getAttr(node, attribute);
  if (!v || v->len == 0) return nullptr;
  const char* p = v->chars;
  const char* digits = *p == '-' ? p + 1 : p;
  bool number = *digits != 0;
  for (const char* q = digits; *q; q++)
    if (*q < '0' || *q > '9') number = false;
  if (number) {
    // Negative ids are refused, and so are those longer than nine digits: 999999999 still fits a
    // 32-bit int, while ten digits might not.
    if (*p == '-' || std::strlen(p) > 9) return nullptr;
    DomNode* n = mydom_getElementById(ui_document, std::atoi(p));
    // The id must belong to a node still attached below the root; a detached one counts as
    // unresolved.
    for (DomNode* a = n; a; a = a->parent)
      if (a == ui_document->root) return n;
    return nullptr;
  }
  myvector* found = mydom_selectByPath(ui_document->root, p);
  DomNode* result = nullptr;
  if (found && found->theSize == 1) {
    result = static_cast<DomNode*>(found->elements[0]);
  } else {
    if (dialog_traceEnabled) std::fprintf(stderr, "%s:%d path:%s\n", "ndialog", __LINE__, p);
    std::fprintf(stderr, "%s='%s' names %d nodes, not one: event ignored\n", attribute->chars, p,
                 found ? found->theSize : 0);
  }
  // The node pointer is taken out first, since the vector is released here.
  if (found) mydom_freeSelection(found);
  return result;
}

DomNode* refNode(DomNode* event) {
  if (!mydom_getAttr(event, A_idRef)) {
    ignored("no idRef");
    return nullptr;
  }
  return getReferencedNode(event, A_idRef);
}

// Returns a 1-based program row for a drop. Slot 3 with arrOffs 20 is visual row 23, which is
// program row 24 when nothing is reordered. A place that is no cell, or lies below the last row,
// gives arrCount + 1, the position after the end.
int event_getLocationRow(NArray* na, DomNode* event) {
  DomNode* value = refNode(event);
  if (!value || value->tagName != N_Value || !value->parent || value->parent->tagName != N_ValueList) {
    ignored("drop location is no cell");
    return na->arrCount + 1;
  }
  int pos = 0;
  for (DomNode* x = value->parent->firstChild; x && x != value; x = x->next) pos++;
  int v = pos + na->arrOffs;
  int rows = na->tree ? na->tree->treeSize : visibleCount(na);
  return v < rows ? programIndexOf(na, v) + 1 : na->arrCount + 1;
}

// Works through sort, filter, row or offset, column and size in that order, removing most
// attributes as it uses them. Row and column are joined at the end, because a click can change
// both at once.
void sortEvent(Dialog* d, DomNode* event) {
  DomNode* node = refNode(event);
  if (!node) return;
  NArray* na = arrayOfNode(d, node);
  if (mydom_getAttr(event, A_sortColumn) || mydom_getAttr(event, A_sortType)) {
    if (node->tagName != N_Table) {
      ignored("sort request for a node that is no table");
    } else {
      // The column already set on the table is the default, so an event with only a sortType
      // changes the direction of the present sort.
      int column = mydom_getAttrIDef(node, A_sortColumn, -1);
      takeInt(event, A_sortColumn, &column);
      MyString* type = mydom_getAttr(event, A_sortType);
      bool desc = type && mystr_equalsS(type, "desc");
      if (type) mydom_removeAttr(event, A_sortType);
      DomNode* col = column >= 0 ? mydom_getChildByIndex(node, column) : nullptr;
      bool unsortable = mydom_getAttrIDef(node, A_unsortableColumns, 0) != 0 ||
                        (col && mydom_getAttrIDef(col, A_unsortable, 0) != 0);
      if (!unsortable) {
        setSortAttributes(node, column, desc ? 1 : 0);
        // An array filled through a buffer is not sorted here; it still gets the sort attributes
        // and its sort trigger.
        if (na && !(na->flags & NARR_FILL_BUFFER)) {
          sort(na, column, desc ? 1 : 0);
          // Until settingsSeen is set, the list goes back to the top, then scrolls only as far as
          // the current row needs.
          if (!(d->form && d->form->settingsSeen)) {
            setOffset(na, 0);
            ensureCurrentRowVisible(na);
          }
        }
        if (na && na->triggers[NA_ON_SORT] > 0 && d->currState == DS_INTERACTIVE) {
          d->sortArray = na;
          d->currState = DS_ON_SORT;
        }
      }
    }
  }
  if (na)
    if (MyString* f = mydom_getAttr(event, A_filter)) setFilter(na, f);
  FieldEdit* selected = nullptr;
  int row = 0;
  // A grid that belongs to no array shows single fields, so the request can only be a click on one
  // of them.
  if (!na) {
    int column = 0;
    if (takeInt(event, A_currentColumn, &column)) {
      DomNode* c = mydom_getChildByIndex(node, column);
      selected = c ? fieldByNodeId(nullptr, d->edits, gui_nodeId(c)) : nullptr;
    } else if (mydom_getAttr(event, A_currentRow)) {
      selected = fieldByNodeId(nullptr, d->edits, gui_nodeId(node));
    }
    if (!selected) return;
    if ((node->tagName == N_Table || node->tagName == N_ScrollGrid) && takeInt(event, A_currentRow, &row)) {
      int offset = mydom_getAttrIDef(node, A_offset, 0);
      // Such a grid shows one record, at its offset: with offset 5 only row 5 is a click on the
      // fields.
      if (row != offset) return;
    }
    clickOnFieldEvent(d, selected, event);
    return;
  }
  bool rowChanged = false;
  if (takeInt(event, A_currentRow, &row)) {
    if (na == d->currArray) {
      if (row != na->currRow) {
        // Direction and navigation data are recorded while currRow still holds the old row, before
        // the change is requested.
        setRowChangeDirection(d, na->currRow, row);
        d->lastNavKey = dialog_lastKeyCode;
        d->lastNavRow = row;
        rowChanged = true;
      }
      // Rows count from 0: with arrCount 5, row 5 is the one after the last and asks for a new row
      // if appending is allowed.
      if (row >= na->arrCount && (na->permissions & NARR_AUTO_APPEND) && mayAppendRow(na)) {
        appendEvent(&d->zz_event);
      } else {
        if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.changeRowEvent row:%d\n", row);
        changeRowEvent(d, row, 0);
      }
    } else {
      // The row cannot be entered until the focus reaches this array, so it waits in requestedRow
      // while ZZ_TARGET sends the dialog there.
      d->targetItem = itemOfArray(d, na);
      d->zz_event = ZZ_TARGET;
      na->requestedRow = row;
      dialog_lastKeyCode = 0;
    }
  } else if (takeInt(event, A_offset, &row)) {
    if ((na->flags & NARR_PLAIN_FIELDS) && row >= na->arrCount) {
      // past the end: nothing to show
    } else if ((na->flags & NARR_PLAIN_FIELDS) && na == d->currArray) {
      // For plain fields of the current array, scrolling to a row means making it the current one.
      setRowChangeDirection(d, na->currRow, row);
      d->lastNavKey = dialog_lastKeyCode;
      d->lastNavRow = row;
      changeRowEvent(d, row, 0);
    } else {
      setOffset(na, row);
    }
  }
  if (node->tagName == N_Table || node->tagName == N_ScrollGrid) {
    int column = 0;
    if (takeInt(event, A_currentColumn, &column)) selected = editByColno(node, na->columns, column);
    int size = 0;
    bool sized = takeInt(event, A_bufferSize, &size);
    // takeInt stands first so that pageSize is consumed even when bufferSize was present; the
    // other way round, the short circuit would leave it in the event.
    sized = takeInt(event, A_pageSize, &size) || sized;
    if (sized) {
      resizeArray(d, na);
      if (!(d->form && d->form->settingsSeen)) {
        setOffset(na, 0);
        ensureCurrentRowVisible(na);
      }
    }
  }
  if (selected && (na->flags & NARR_INPUT)) {
    // An empty array that cannot grow has no cell to enter, so a field still waiting in nextField
    // is dropped as well.
    if (na->arrCount == 0 && !((na->permissions & NARR_AUTO_APPEND) && mayAppendRow(na))) {
      na->nextField = nullptr;
      return;
    }
    // The row change is only requested so far, so the column is left in nextField for the new row.
    // Without a row change the click can be handled directly.
    if (rowChanged) {
      if (edit_isEntry(selected)) na->nextField = selected;
    } else if (selected != d->currField) {
      clickOnColumnEvent(d, selected);
    }
  }
}

void parseEvent(Dialog* d, DomNode* e) {
  if (!e) return;
  if (dialog_traceEnabled) traceEvent(e);
  // Reports arriving soon after the form is displayed count as stored settings; the first event
  // more than 1.0 on the clock later ends that phase for good.
  if (d->form && !d->form->settingsSeen && d->form->displayTime > 0 && myos_getClock() - d->form->displayTime > 1.0)
    d->form->settingsSeen = 1;
  // Tags are compared by address, so this relies on equal names sharing one MyString.
  MyString* tag = e->tagName;
  if (tag == N_KeyEvent) {
    MyString* k = mydom_getAttr(e, A_keyName);
    if (k) useKey(d, k->chars);
  } else if (tag == N_ActionEvent) {
    DomNode* node = refNode(e);
    if (node) onActionEvent(d, e, node);
  } else if (tag == N_DragDropEvent) {
    DomNode* node = refNode(e);
    MyString* type = mydom_getAttr(e, A_dndEventType);
    static const char* const types[] = {"dragStart", "dragEnter", "dragOver", "drop", "dragLeave", "dragFinished"};
    bool known = false;
    for (const char* t : types) known = known || (type && mystr_equalsS(type, t));
    // A known type also proves that type is not null, which the dndEvent call below relies on.
    if (!known) {
      if (dialog_traceEnabled)
        std::fprintf(stderr, "FIXME: invalid DragDropEvent.dndEventType=%s\n", type ? type->chars : "");
      ignored("unknown dndEventType");
    } else if (node) {
      DomNode* table = node;
      // From a cell the climb goes over ValueList and TableColumn to the table, since arrayOfNode
      // knows only the table.
      if (table->tagName == N_Value && table->parent && table->parent->parent &&
          table->parent->parent->tagName == N_TableColumn)
        table = table->parent->parent->parent;
      NArray* na = table && table->tagName == N_Table ? arrayOfNode(d, table) : nullptr;
      if (na) dndEvent(d, na, e, type->chars);
    }
  } else if (tag == N_RowSelectionEvent) {
    if (DomNode* node = refNode(e)) onRowSelection(d, e, node);
  } else if (tag == N_ConfigureEvent) {
    DomNode* node = refNode(e);
    if (node) {
      MyString* t = node->tagName;
      if (t == N_Table || t == N_Matrix || t == N_ScrollGrid || t == N_ScrollArea) sortEvent(d, e);
      else if (t == N_FormField || t == N_Value || t == N_TableColumn) onFieldConfigure(d, e, node);
      else if (t == N_TreeItem) onTreeItem(d, e, node);
      else if (gui_nodeId(node) == 0) configureUserInterface(d, e);
      else ignored("ConfigureEvent for an unexpected node");
    }
  }
  // Runs after the handlers, so a tab order changed by this very event is seen, and a request they
  // left in zz_event takes precedence.
  storedSettingsStep(d);
}

}  // extern "C"
