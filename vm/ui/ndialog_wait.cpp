// Waiting for the user and returning from triggers (ndialog family): the
// step that brings the tree in line with a dialog, waits for one front-end
// event and lets its owner digest it (nextStateX), and the step that puts a
// dialog back in order when the program returns from a trigger's code.
//
// Design. Only nextStateX waits. It returns when some dialog reached a state
// to report, when the front end is gone (exitStatus, or trigger 32767), or
// when the current field became hidden (zz_next, moved on at the next call).
// An event belongs to the first active dialog that has an item or action
// with the event's node id; a click into a parallel dialog moves that dialog
// to the front of the list.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myLog.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "qbxlib.h"

#define WAIT_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_wait", __LINE__, "%s", #cond))

namespace {

const char* chars(MyString* s) { return s && s->chars ? s->chars : ""; }

bool interactive(Dialog* d) { return d && d->currState == DS_INTERACTIVE; }

DomNode* childOf(DomNode* n, MyString* tag) {
  for (DomNode* c = n ? n->firstChild : nullptr; c; c = c->next)
    if (c->tagName == tag) return c;
  return nullptr;
}

DomNode* formNode(Dialog* d) {
  if (d->form && d->form->guiNode) return d->form->guiNode;
  return window_getCurrentFormNode();
}

void tidyBars(DomNode* n) {
  if (!n) return;
  if (DomNode* tb = childOf(n, N_ToolBar)) hideRedundantSeparators(tb, N_ToolBarSeparator, N_ToolBarItem);
  if (DomNode* tm = childOf(n, N_TopMenu)) {
    for (DomNode* g = tm->firstChild; g; g = g->next)
      if (g->tagName == N_TopMenuGroup) hideRedundantSeparators(g, N_TopMenuSeparator, N_TopMenuCommand);
  }
}

// Hidden by the tree's flags or by a `hidden` attribute on the node or above it in its form.
bool hidden(DomNode* n) {
  if (!n) return false;
  if (gui_nodeIsHidden(n)) return true;
  for (DomNode* x = n; x && x->tagName != N_Form; x = x->parent)
    if (mydom_getAttrIDef(x, A_hidden, 0) != 0) return true;
  return false;
}

// The first row field of a screen record that is no phantom and not hidden.
DomNode* firstShownRowField(NArray* na) {
  for (FieldEdit* e = na->columns; e; e = e->next) {
    DomNode* f = e->formField;
    if (!f || f->tagName == N_PhantomFormField || f->tagName == N_PhantomColumn || f->tagName == N_PhantomMatrix) continue;
    if (!hidden(f)) return f;
  }
  return nullptr;
}

DomNode* firstButtonView(ActionPeer* p) {
  for (int i = 0; i < p->viewCount; i++)
    if (p->views[i]->tagName == N_Button) return p->views[i];
  return nullptr;
}

// The node the focus goes to (0 when none).
int syncFocus(Dialog* d) {
  NArray* ca = d->currArray;
  if (ca && ca->tree && ca->tree->treeInfo) {
    int parentRow = -1;
    if (ca->currRow >= 0 && ca->currRow < rowCount(ca) && ca->tree->nodes) {
      int p = programIndexOf(ca, ca->currRow);
      TreeNode* node = p >= 0 && p < ca->tree->nodeCount ? ca->tree->nodes[p] : nullptr;
      if (node && node->parent && node->parent->parent) parentRow = visualIndexOf(ca, node->parent->programRow);
    }
    mydom_setAttrI(ca->tree->treeInfo, A_currentParentRow, parentRow);
  }
  if (FieldEdit* f = d->currField) {
    edit_syncCursor(f);
    DomNode* field = f->formField;
    DomNode* parent = field ? field->parent : nullptr;
    if (parent && parent->tagName == N_Table) {
      int column = 0;
      for (DomNode* c = parent->firstChild; c && c != field; c = c->next)
        if (c->tagName == N_TableColumn) column++;
      mydom_setAttrI(parent, A_currentColumn, column);
      if (!ca) mydom_setAttrI(parent, A_currentRow, mydom_getAttrIDef(parent, A_offset, 0) + (f->valueIndex < 0 ? 0 : f->valueIndex));
      return gui_nodeId(parent);
    }
    return field ? gui_nodeId(field) : 0;
  }
  if (ca) {
    if (ca->table) return gui_nodeId(ca->table);
    DomNode* f = firstShownRowField(ca);
    return f ? gui_nodeId(f) : 0;
  }
  ActionPeer* a = d->focusAction;
  if (a) {
    if (d->kindFlags & DLG_IS_MENU) {
      ActionPeer* chosen = nullptr;
      if (a->guiNode && !hidden(a->guiNode)) chosen = a;
      for (ActionPeer* p = d->actionPeers; !chosen && p; p = p->next)
        if (p->guiNode && !hidden(p->guiNode) && p->actionModel) chosen = p;
      if (!chosen) chosen = a;
      int id = chosen->guiNode ? gui_nodeId(chosen->guiNode) : 0;
      if (d->guiNode) mydom_setAttrI(d->guiNode, A_selection, id);
      return id;
    }
    if (DomNode* b = firstButtonView(a)) return gui_nodeId(b);
    return a->guiNode ? gui_nodeId(a->guiNode) : 0;
  }
  ActionPeer* first = d->actionPeers;
  return first && first->guiNode ? gui_nodeId(first->guiNode) : 0;
}

// Step 12: the current field, row fields or focus button became hidden.
bool lostItsPlace(Dialog* d) {
  if (FieldEdit* f = d->currField) {
    if (!hidden(f->formField)) return false;
    if (d->inputFlags & DLG_MODIFIED) {
      if (dialog_traceEnabled) std::fprintf(stderr, "*** %s: Input lost:%s\n", "_focusLost", chars(f->colName));
      window_displayError("Input lost", 16);
    }
    if (f->buffer) mystrb_setS(f->buffer, "");
    edit_setTouched(f, 0);
    edit_setValueS(f, "");
    d->inputFlags &= ~DLG_MODIFIED;
    d->zz_event = ZZ_NEXT;
    return true;
  }
  if (NArray* ca = d->currArray) {
    if (firstShownRowField(ca)) return false;
    d->zz_event = ZZ_NEXT;
    return true;
  }
  if (ActionPeer* a = d->focusAction) {
    DomNode* b = firstButtonView(a);
    if (b && hidden(b)) {
      d->zz_event = ZZ_NEXT;
      return true;
    }
  }
  return false;
}

bool closesErrorLine(DomNode* e) {
  if (e->tagName == N_KeyEvent || e->tagName == N_ActionEvent) return true;
  if (e->tagName != N_ConfigureEvent) return false;
  for (MyString* a : {A_currentColumn, A_currentRow, A_value, A_cursor, A_cursor2})
    if (mydom_getAttr(e, a)) return true;
  return false;
}

bool hasItemOrPeer(Dialog* d, int id) {
  if (itemById(d->tabItems, id)) return true;
  for (ActionPeer* p = d->actionPeers; p; p = p->next) {
    if (p->guiNode && gui_nodeId(p->guiNode) == id) return true;
    for (int i = 0; i < p->viewCount; i++)
      if (gui_nodeId(p->views[i]) == id) return true;
  }
  return false;
}

// Step 16: the dialog the event belongs to.
Dialog* ownerOf(Dialog* stepped, DomNode* e) {
  // A KeyEvent names no node: it belongs to the stepped dialog and is not "ignored".
  DomNode* node = e->tagName == N_KeyEvent ? nullptr : refNode(e);
  int id = node ? gui_nodeId(node) : 0;
  if (id <= 0) return stepped;
  Dialog* owner = nullptr;
  for (Dialog* d = firstDialog; d && !owner; d = d->next)
    if (d->guiNode && mydom_getAttrIDef(d->guiNode, A_active, 0) && hasItemOrPeer(d, id)) owner = d;
  if (!owner) return stepped;
  if (owner != stepped) {
    if (dialog_traceEnabled) std::fprintf(stderr, "dialog changed: %d->%d\n", stepped->id, owner->id);
    bool focus = mydom_getAttr(e, A_cursor) || mydom_getAttr(e, A_currentRow);
    if (!focus && e->tagName == N_ActionEvent) {
      for (ActionPeer* p = owner->actionPeers; p; p = p->next)
        if (p->guiNode && gui_nodeId(p->guiNode) == id) focus = p->actionModel && !(p->flags & PEER_IDLE);
    }
    if (focus) {
      if (dialog_traceEnabled) std::fprintf(stderr, "*** implies focus: %s\n", owner->window ? chars(owner->window->name) : "");
      if (owner->window) window_select(owner->window);
      makeFirstDialog(owner);
    }
  }
  return owner;
}

// Step 18: a value change and the cursor move that follows it in one step.
void fixCompleter(Dialog* owner) {
  if (owner->zz_event != ZZ_VALUE_CHANGED || !currentCompleter(owner)) return;
  DomNode* next = gui_havePendingEvent();
  if (!next || next->tagName != N_ConfigureEvent) return;
  if (!mydom_getAttr(next, A_cursor) && !mydom_getAttr(next, A_cursor2)) return;
  DomNode* node = refNode(next);
  if (!owner->currField || node != owner->currField->formField) return;
  DomNode* e = gui_waitForEvent();
  if (e && interactive(owner)) parseEvent(owner, e);
  if (owner->zz_event == ZZ_NONE) owner->zz_event = ZZ_VALUE_CHANGED;
}

// Whether the trigger that ran was a list action (insert, append, delete, update).
bool listAction(Dialog* d) {
  return d->currState == DS_ON_ACTION && d->currAction && d->currAction->actionModel &&
         (d->currAction->actionModel->flags & NACT_LIST_ACTION);
}

}  // namespace

extern "C" {

Dialog* nextStateX(Dialog* d) {
  nextState(d);
  if (interactive(d) && d->pendingAction) {
    d->currAction = d->pendingAction;
    d->currState = DS_ON_ACTION;
    d->pendingAction = nullptr;
  }
  Dialog* s = d;
  while (interactive(s)) {
    bool pending = gui_havePendingEvent() != nullptr;
    WAIT_ASSERT(s->zz_event == ZZ_NONE);
    s->flags |= DLG_WAITING;
    s->flags &= ~DLG_INTERRUPTED;
    s->inputFlags &= ~DLG_BACKWARDS;
    if (s->flags & DLG_SELECTION_PENDING) {
      NArray* changed = nullptr;
      for (NArray* na = s->arrays; na && !changed; na = na->next)
        if ((na->flags2 & NARR_SELECTION_CHANGED) && na->triggers[NA_ON_SELECTION_CHANGE]) changed = na;
      if (changed) {
        changed->flags2 &= ~NARR_SELECTION_CHANGED;
        s->currentSelectionChanged = changed;
        s->currState = DS_ON_SELECTION_CHANGE;
        break;
      }
      s->flags &= ~DLG_SELECTION_PENDING;
    }
    setDialogActive(s, 1);
    qualifyTableActionNames(s);
    if ((s->attachFlags & DLG_STARTED) && interactive(s)) {
      for (Dialog* x = firstDialog; x; x = x->next) syncActions(x);
    } else {
      syncActions(s);
    }
    tidyBars(formNode(s));
    if (ui_document) tidyBars(ui_document->root);
    computeTabOrder(s);
    int focus = syncFocus(s);
    if (s->window && s->window != window_current) {
      if (dialog_traceEnabled)
        std::fprintf(stderr, "*** syncFocus:%d --- current_window:%s\n", __LINE__, chars(s->window->name));
      window_select(s->window);
    }
    if (ui_document && ui_document->root) mydom_setAttrI(ui_document->root, A_focus, focus);
    DomNode* fn = formNode(s);
    if (fn && mydom_getAttrIDef(fn, A_visibleId, 0) > 0) {
      int v = mydom_getAttrI(fn, A_visibleId);
      mydom_setAttrI(fn, A_visibleId, -1);
      ui_refresh();
      mydom_setAttrI(fn, A_visibleId, v);
    }
    if (FieldEdit* f = s->currField) {
      edit_applyPicture(f, 0);
      if (f->widget && f->editWidth > 0) mydom_setAttrI(f->widget, A_maxLength, f->editWidth);
    }
    if (s->form) {
      window_checkMessageCommentConflict();
      if (s->form->displayTime == 0) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        s->form->displayTime = static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
      }
    }
    if (!pending && lostItsPlace(s)) break;
    DomNode* e = gui_waitForEvent();
    if (!e) {
      s->exitStatus = ui_status;
      if (ui_status == 0) s->trigger = 32767;
      return s;
    }
    if (fn && mydom_getAttr(fn, A_visibleId)) mydom_setAttrI(fn, A_visibleId, -1);
    if (!pending && closesErrorLine(e)) window_closeError();
    Dialog* owner = ownerOf(s, e);
    dialogsSwitched = 0;
    if (interactive(owner)) parseEvent(owner, e);
    fixCompleter(owner);
    if (dialogsSwitched) {
      s = firstDialog;
      continue;
    }
    if (owner->zz_event != ZZ_NONE || (owner->inputFlags & DLG_LENGTHS_CHANGED)) nextState(owner);
    if (!(interactive(s) && owner == s)) s = owner;
  }
  if (guiDriver && guiDriver->currentEvent) {
    mydom_nodeRelease(guiDriver->currentEvent);
    guiDriver->currentEvent = nullptr;
  }
  return s;
}

void returnFromAction(Dialog* d) {
  if (dialog_traceEnabled) std::fprintf(stderr, "*** returnFromAction:%d \n", __LINE__);
  if (d->window) window_reactivateForm(d->window, d->form);
  if (!(d->flags & DLG_INITIALIZED)) return;
  if (d->activeFlags & (DLG_SUSPENDED_SAVED | DLG_SUSPENDED)) {
    d->activeFlags &= ~DLG_SUSPENDED;
    d->flags &= ~DLG_TAB_ORDER_KNOWN;
  }
  bool loadChildren = d->currState == DS_ON_EXPAND && expandedNodeUnloaded(d->treeEventArray);
  reloadChangedTrees(d);
  bool unbuffered = (d->options & DLG_UNBUFFERED) != 0;
  bool refresh = unbuffered || (d->flags & DLG_REFRESH_PENDING);
  if (d->activeFlags & DLG_SUSPENDED_SAVED) {
    bool closed = false;
    for (Dialog* x = firstDialog; x && x != d;) {
      Dialog* next = x->next;
      if (!(x->attachFlags & DLG_STARTED) && !(x->flags & DLG_TERMINATED)) {
        closeDialog(x, 1);
        closed = true;
      }
      x = next;
    }
    if (closed && d->window) window_reactivateForm(d->window, d->form);
    if (refresh) {
      d->flags &= ~DLG_REFRESH_PENDING;
      if (d->exitStatus == 0) reloadDialog(d);
    } else {
      // Buffered: the current field shows again what the user typed, and so
      // does a field whose value the front end sent while the focus was in
      // another one (not stored yet); the others show their variables.
      for (FieldEdit* e = d->edits; e; e = e->next) {
        bool typed = e == d->currField && (d->inputFlags & DLG_IN_FIELD) && !(d->inputFlags & DLG_RELOAD_FIELD);
        if (e != d->currField && (e->flags2 & EDIT_F2_PENDING)) typed = true;
        if (typed && e->buffer)
          edit_setValueS(e, e->buffer->str ? e->buffer->str : "");
        else
          edit_loadTarget(e);
      }
      for (NArray* na = d->arrays; na; na = na->next) {
        if (na->columns) {
          na->pageSize = edit_getPageSize(na->columns);
          na->bufferSize = edit_getBufferSize(na->columns);
        }
        syncArrayRows(na);
        if (na->flags & NARR_READONLY) {
          setArrayAttribute(na, A_size, rowCount(na));
          setArrayAttribute(na, A_offset, na->arrOffs);
          setArrayAttribute(na, A_currentRow, na->currRow);
        } else {
          refreshArray(na);
        }
      }
    }
  } else if (refresh) {
    d->flags &= ~DLG_REFRESH_PENDING;
    if (d->exitStatus == 0) reloadDialog(d);
  } else if (!listAction(d)) {
    // Buffered: the fields keep their texts, but the row count follows the
    // program array, so that no row the trigger removed is shown, bound or
    // handed back (a list action's own ending below adjusts the count).
    // When an action moved another record under the current row, the texts
    // typed for the record that was there have no place in this one: the row
    // is entered again and shows the record now at that row.
    for (NArray* na = d->arrays; na; na = na->next) {
      bool moved = d->currState == DS_ON_ACTION && na == d->currArray && boundRecordMoved(na);
      syncArrayLength(na);
      if (moved && na->currRow >= 0) {
        bindCurrentRow(na);
        restartArrayInput(d, na);
      }
    }
  }
  d->activeFlags &= ~DLG_SUSPENDED_SAVED;
  if (d->currState == DS_ON_EXPAND || d->currState == DS_ON_COLLAPSE) {
    if (NArray* na = d->treeEventArray) {
      if (!unbuffered) {
        syncArrayRows(na);
        refreshArray(na);
      }
      if (loadChildren) showLoadedChildren(na);
    }
    d->currState = DS_INTERACTIVE;
    d->treeEventArray = nullptr;
  }
  if (d->dragDropArray) {
    WAIT_ASSERT(dialog_dragDrop != NULL);
    finishDragDrop(d);
    d->currState = DS_INTERACTIVE;
    d->dragDropArray = nullptr;
  }
  if (d->inputFlags & DLG_RELOAD_FIELD) {
    FieldEdit* f = d->currField;
    if ((d->inputFlags & DLG_IN_FIELD) && f && !(f->flags2 & EDIT_F2_NOWRITE)) edit_loadTarget(f);
    d->inputFlags &= ~DLG_RELOAD_FIELD;
  }
  switch (d->currState) {
    case DS_ON_SELECTION_CHANGE:
      if (d->currentSelectionChanged) d->currentSelectionChanged->flags2 &= ~NARR_SELECTION_CHANGED;
      d->currentSelectionChanged = nullptr;
      break;
    case DS_ON_SORT:
      if (d->sortArray && (d->sortArray->triggers[NA_ON_FILL_BUFFER] || (d->sortArray->flags & NARR_FILL_BUFFER))) {
        d->sortArray->flags |= NARR_FILL_DUE;
        d->inputFlags |= DLG_LENGTHS_CHANGED;
      }
      d->currState = DS_INTERACTIVE;
      d->sortArray = nullptr;
      break;
    case DS_ON_ACTION:
      if (d->currAction && d->currAction->actionModel && (d->currAction->actionModel->flags & NACT_LIST_ACTION))
        endListAction(d);
      break;
    default: break;
  }
}

}  // extern "C"
