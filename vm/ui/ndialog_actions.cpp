// Action views and the synchronisation of action states (ndialog family):
// the action-view table of a form, top menu and toolbar, the qualification of
// view names inside arrays and button edits, the separators that hide around
// hidden menu and toolbar items, and the per-wait pass that decides which
// action model owns each peer and writes the resulting attributes.
//
// Design. The view table holds plain node pointers (the nodes belong to the
// tree and the table is rebuilt whenever actionViewsChanged says the tree
// moved) and counted names. syncActions works in four passes (row context,
// ownership, attributes, labels) so that a later pass sees the result of the
// earlier ones; every attribute write goes through the tree, so only real
// changes reach the front end.
#include <cstring>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "ndialog_engine.h"
#include "vm_exception.h"

// The whole check is one expression that evaluates cond once; on failure the text of the condition
// goes to msgInternalError with the source line.
#define NDIALOG_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_actions", __LINE__, "%s", #cond))

namespace {

// Tags are compared by pointer, so this relies on tagName holding the same string objects as the
// N_ names. The collecting walk and the change check both use this test, and their indexes agree
// only because of that.
bool isViewType(MyString* t) {
  return t == N_Button || t == N_TopMenuCommand || t == N_ToolBarItem || t == N_ButtonEdit || t == N_Page ||
         t == N_Image || t == N_XEdit || t == N_Table || t == N_ScrollGrid;
}

// The action name a view triggers (borrowed).
MyString* viewName(DomNode* n) {
  MyString* t = n->tagName;
  if (t == N_Button || t == N_TopMenuCommand || t == N_ToolBarItem) return mydom_getAttr(n, A_name);
  // A table without a doubleClick attribute still triggers an action: "accept", or "no" on mobile.
  // fillView marks that case with AV_IMPLICIT.
  if (t == N_Table || t == N_ScrollGrid) {
    if (MyString* v = mydom_getAttr(n, A_doubleClick)) return v;
    return mystr_create(ui_isMobile ? "no" : "accept");
  }
  return mydom_getAttr(n, A_action);
}

// The slot is overwritten, not released, so a name still held in it would be lost. Pass a fresh
// slot or one emptied by freeActionViewTable.
void fillView(ActionView* v, DomNode* n) {
  *v = ActionView{};
  v->node = n;
  MyString* t = n->tagName;
  if (t == N_Table || t == N_ScrollGrid) {
    v->table = n;
    v->flags |= AV_QUALIFY;
    if (!mydom_getAttr(n, A_doubleClick)) v->flags |= AV_IMPLICIT;
  } else if (t == N_Image) {
    // An image counts as a table view only when its grandparent is the Table, that is, with
    // exactly one node between them; any other image keeps its plain name.
    DomNode* table = n->parent ? n->parent->parent : nullptr;
    if (table && table->tagName == N_Table) {
      v->table = table;
      v->flags |= AV_QUALIFY;
    }
  } else if (t == N_ButtonEdit) {
    v->buttonEdit = n;
    v->flags |= AV_QUALIFY;
  } else if ((t == N_TopMenuCommand || t == N_ToolBarItem) && mydom_getAttrIDef(n, A_autohide, 0)) {
    v->flags |= AV_AUTOHIDE;
  }
  s_ass(&v->name, viewName(n));
}

bool skipsChildren(DomNode* n) { return n->tagName == N_ValueList || n->tagName == N_TreeInfo; }

// Walks the tree in the order in which collectActionViews filled the table and stops at the first
// view that differs from the entry at *i. Views missing at the end are not reported by the result:
// with 5 entries and only the first 4 still in the tree it returns false and leaves *i at 4, so
// the caller has to compare the index with the count. Table entries are only compared, never
// followed, so nodes that no longer exist do no harm here.
bool viewsChangedWalk(DomNode* n, ActionView* table, int count, int* i) {
  if (isViewType(n->tagName)) {
    if (*i >= count || table[*i].node != n) return true;
    ++*i;
  }
  if (skipsChildren(n)) return false;
  for (DomNode* c = n->firstChild; c; c = c->next)
    if (viewsChangedWalk(c, table, count, i)) return true;
  return false;
}

// context := on: the context bit, and the effective bit recomputed from it.
void setContext(NAction* a, bool on) {
  // Row action slots may be empty, so callers pass them without a test.
  if (!a) return;
  if (on)
    a->flags |= NACT_CONTEXT_ON;
  else
    a->flags &= ~NACT_CONTEXT_ON;
  // An action the program switched off stays off whatever the context: with only NACT_CONTEXT_ON
  // set, NACT_ACTIVE is cleared. It comes on again only when both bits are set.
  if ((a->flags & NACT_PROGRAM_ON) && (a->flags & NACT_CONTEXT_ON))
    a->flags |= NACT_ACTIVE;
  else
    a->flags &= ~NACT_ACTIVE;
}

bool isRowSlot(NArray* na, NAction* a) {
  for (NAction* r : na->rowActions)
    if (r == a) return true;
  return false;
}

// The row actions a program gave the array's group (ON ACTION with rowBound),
// apart from the predefined row-action slots that have their own rules.
void setGroupRowActions(NArray* na, bool on) {
  if (!na->group) return;
  for (NAction* a = na->group->actions; a; a = a->next)
    if ((a->flags & NACT_ROW_BOUND) && !isRowSlot(na, a)) setContext(a, on);
}

bool rowExists(NArray* na) {
  if (na->arrCount <= 0) return false;
  if (na->currRow >= 0) return true;
  // While the filter hides the current row, currRow is -1 and filterRow remembers the row, so
  // row-bound actions stay available.
  return na->currRow == -1 && (na->flags2 & NARR_FILTER_ACTIVE) && na->filterRow >= 0;
}

bool currentTreeNodeHasChildren(NArray* na) {
  NTree* t = na->tree;
  if (na->currRow < 0) return false;
  // The nodes table is indexed by program row, so the visual row is translated first; a result
  // outside the table counts as no children. The caller must have checked that the array has a
  // tree.
  int p = programIndexOf(na, na->currRow);
  TreeNode* n = p >= 0 && p < t->nodeCount ? t->nodes[p] : nullptr;
  return n && (n->flags & TN_HAS_CHILDREN);
}

void syncRowActions(NArray* na) {
  NAction** ra = na->rowActions;
  // In a tree, rows under collapsed nodes are not on display, so the limit is the number of
  // visible nodes.
  int n = na->tree ? na->tree->treeSize : visibleCount(na);
  // Row 0 and "no row" (-1) both fail the test, so neither offers a way back.
  setContext(ra[RA_FIRSTROW], na->currRow > 0);
  setContext(ra[RA_PREVROW], na->currRow > 0);
  // With 5 rows, current row 3 still has a next row and row 4 does not. With rows but no current
  // row, -1 passes the test and both actions are on.
  if (na->arrCount > 0 && na->currRow < n - 1) {
    setContext(ra[RA_NEXTROW], true);
    setContext(ra[RA_LASTROW], true);
  } else {
    if (ra[RA_LASTROW]) ra[RA_LASTROW]->flags &= ~(NACT_CONTEXT_ON | NACT_ACTIVE);
    // On the last row nextrow depends on whether a new row could be appended.
    setContext(ra[RA_NEXTROW], canAppendRow(na) != 0);
  }
  bool input = !(na->flags & NARR_READONLY);
  // Leaving here keeps the context bits of the insert, append, delete and group row actions as
  // they were.
  if (input && ui_type == 0) return;
  bool row = rowExists(na);
  bool mayDelete = !(na->permissions & NARR_NO_DELETE);
  if (input) {
    setContext(ra[RA_DELETE], row && mayDelete);
    setContext(ra[RA_INSERT], canInsertRow(na) != 0);
    setContext(ra[RA_APPEND], canAppendRow(na) != 0);
    setGroupRowActions(na, row);
    return;
  }
  // A non-negative maxCount is a hard limit: with 10, an array of 9 rows has room and one of 10
  // has not. Otherwise hasRoom decides.
  bool room = na->maxCount >= 0 ? na->arrCount < na->maxCount : hasRoom(na) != 0;
  bool append = room;
  // When the tree has an isNode column, the current node's TN_HAS_CHILDREN flag replaces the room
  // test for append, while insert still follows room.
  if (append && na->tree && na->tree->isNodeColumn >= 0) append = currentTreeNodeHasChildren(na);
  setContext(ra[RA_INSERT], room);
  setContext(ra[RA_APPEND], append);
  setContext(ra[RA_DELETE], row && mayDelete);
  setContext(ra[RA_UPDATE], row);
  setGroupRowActions(na, row);
}

void take(ActionPeer* p, NAction* a) {
  if (p) p->actionModel = a;
}

// An earlier claim stands, whereas take replaces it. Both accept a null peer, since an action need
// not have a group or field peer.
void takeIfFree(ActionPeer* p, NAction* a) {
  if (p && !p->actionModel) p->actionModel = a;
}

bool active(NAction* a) { return (a->flags & NACT_ACTIVE) != 0; }

// Recomputes every owner from nothing, from the general to the specific, so that later claims win:
// dialog actions, then groups, then fields. If "find" exists in the dialog and in the current
// group, the group's action owns the peer while it is active; once it is inactive, the dialog's
// action keeps the peer.
void assignOwners(Dialog* d) {
  for (ActionPeer* p = d->actionPeers; p; p = p->next) p->actionModel = nullptr;
  for (NAction* a = d->actions; a; a = a->next) take(a->peer, a);
  for (NGroup* g = d->groups; g; g = g->next)
    for (NAction* a = g->actions; a; a = a->next) {
      // Field actions wait for the second loop; handled here, they could be overridden by a group
      // that comes later in the list.
      if (a->field) continue;
      bool current = g == d->currGroup;
      if (active(a)) {
        // The plain name follows the current group, but a name qualified by its group is
        // unambiguous and can be active from anywhere in the dialog.
        if (current) take(a->peer, a);
        take(a->groupPeer, a);
      } else if (current) {
        // An inactive action takes only an unowned peer. The peer then has a model whose hidden
        // flag and texts can be shown, instead of being hidden for want of one.
        takeIfFree(a->peer, a);
      }
    }
  for (NGroup* g = d->groups; g; g = g->next)
    for (NAction* a = g->actions; a; a = a->next) {
      if (!a->field) continue;
      if (a->peer && (a->peer->flags & PEER_IDLE)) continue;
      if (!edit_isEntry(a->field)) continue;
      bool current = a->field == d->currField;
      if (active(a)) {
        if (current) {
          take(a->peer, a);
          // Several fields of one group may define the same action name, so the group-qualified
          // peer goes to the current field's action. The field-qualified peer below needs no such
          // test.
          take(a->groupPeer, a);
        }
        take(a->fieldPeer, a);
      } else if (current) {
        takeIfFree(a->peer, a);
      }
    }
}

// Writes a string attribute, or removes it for the NULL string (a saved
// value of a node that had no such attribute).
void writeStringAttr(DomNode* node, MyString* name, MyString* v) {
  if (v->flags & MYSTR_QBXNULL)
    mydom_removeAttr(node, name);
  else
    mydom_setAttr(node, name, v);
}

// The most specific answer wins: a row-bound action of a sub-dialog reports "row", and "subdialog"
// is left for the other group actions of a multiple dialog.
const char* contextOf(Dialog* d, NAction* a) {
  if (a->field) return "field";
  if (a->flags & NACT_ROW_BOUND) return "row";
  if (!a->group) return "dialog";
  if (d->kindFlags & DLG_IS_MD) return "subdialog";
  return "dialog";
}

void writeAttributes(Dialog* d, ActionPeer* p) {
  NAction* m = p->actionModel;
  // A peer that no action claimed counts as inactive and, further down, as hidden.
  bool a = m && active(m);
  if (p->flags & PEER_IDLE) {
    if (p->guiNode) mydom_setAttrB(p->guiNode, A_active, a);
    return;
  }
  for (int i = 0; i < p->viewCount; i++) {
    DomNode* v = p->views[i];
    mydom_setAttrI(v, A_actionActive, a);
    if (!p->guiNode) continue;
    if (ui_v3) mydom_setAttrI(v, A_actionIdRef, a ? gui_nodeId(p->guiNode) : 0);
    if (mydom_getAttrIDef(v, A_autohide, 0)) gui_nodeSetHidden(v, 8, !a);
  }
  DomNode* n = p->guiNode;
  if (!n) return;
  mydom_setAttrB(n, A_active, a);
  bool hidden = !m || (m->flags & NACT_HIDDEN) || (p->flags & PEER_NO_VIEW);
  mydom_setAttrI(n, A_hidden, hidden ? 1 : 0);
  // A model can own up to three peers. Only the one with the plain name gets the remaining
  // attributes; the qualified ones stop after active and hidden.
  if (!m || m->peer != p) return;
  MyString* view = m->overrides[NACT_DEFAULTVIEW];
  if ((d->kindFlags & DLG_IS_MD) && view) {
    if (mystr_equalsS(view, "auto"))
      applyAutoDefaultView(p);
    else
      mydom_setAttr(n, A_defaultView, view);
  } else if (p->flags2 & PEER_VIEW_AUTO) {
    applyAutoDefaultView(p);
  }
  if ((p->flags2 & PEER_AUTO_ACCELERATOR) && mydom_testAttributeS(n, A_defaultView, "no")) {
    char utf8[8] = {};
    int len = my_wcToUtf8(utf8, p->accW[0]);
    // The length must leave room for the terminating zero, so at most 7 of the 8 bytes are used.
    if (len > 0 && len < static_cast<int>(sizeof utf8)) {
      utf8[len] = 0;
      mydom_setAttrS(n, A_acceleratorName, utf8);
    }
    // The flag is cleared even if the letter could not be converted, so later passes do not try
    // again.
    p->flags2 &= ~PEER_AUTO_ACCELERATOR;
  }
  // The table is static and holds the addresses of the A_ names, so each pass reads their current
  // values.
  static const struct {
    int override;
    int saved;
    MyString* const* name;
  } kAttrs[] = {{NACT_TEXT, PEER_SAVED_TEXT, &A_text},
                {NACT_IMAGE, PEER_SAVED_IMAGE, &A_image},
                {NACT_COMMENT, PEER_SAVED_COMMENT, &A_comment},
                {NACT_VALIDATE, PEER_SAVED_VALIDATE, &A_validate},
                {NACT_CONTEXTMENU, PEER_SAVED_CONTEXTMENU, &A_contextMenu},
                {NACT_ACCELERATOR, PEER_SAVED_ACCELERATOR, &A_acceleratorName}};
  // The owner's override comes first, then the value saved before the first override. If one group
  // sets the text "Find item" over "Find", moving to a group without an override writes "Find"
  // back. With neither, the node is left alone.
  for (const auto& k : kAttrs) {
    if (MyString* v = m->overrides[k.override])
      writeStringAttr(n, *k.name, v);
    else if (MyString* s = p->saved[k.saved])
      writeStringAttr(n, *k.name, s);
  }
  mydom_setAttrS(n, A_context, contextOf(d, m));
}

// First puts back the default labels that an earlier pass replaced, then applies those of the
// current field. In the other order the field's labels would be lost at once.
void writeKeyLabels(Dialog* d) {
  for (ActionPeer* p = d->actionPeers; p; p = p->next) {
    if (!(p->flags & (PEER_PREDEFINED | PEER_KEY)) || (p->flags & PEER_NO_VIEW)) continue;
    if (!p->label || !(p->flags2 & PEER_LABEL_CHANGED) || !p->guiNode) continue;
    mydom_setAttr(p->guiNode, A_text, p->label);
    p->flags2 &= ~PEER_LABEL_CHANGED;
  }
  FieldEdit* f = d->currField;
  if (!f || !f->config) return;
  for (DomNode* c = f->config->firstChild; c; c = c->next) {
    if (c->tagName != N_Action) continue;
    MyString* acc = mydom_getAttr(c, A_acceleratorName);
    if (!acc) continue;
    ActionPeer* p = keyActionByAcceleratorName(d->actionPeers, acc->chars);
    if (!p || !p->guiNode) continue;
    MyString* text = mydom_getAttr(c, A_text);
    mydom_setAttr(p->guiNode, A_text, text ? text : mystr_getBlank());
    mydom_setAttrI(p->guiNode, A_hidden, mydom_getAttrIDef(c, A_hidden, 0));
    // Marks the label so that the next pass restores it. The hidden attribute needs no mark,
    // because writeAttributes sets it anew in each pass.
    p->flags2 |= PEER_LABEL_CHANGED;
  }
}

void syncMobileRows(Dialog* d) {
  for (NArray* na = d->arrays; na; na = na->next) {
    if (na->group)
      for (NAction* a = na->group->actions; a; a = a->next) {
        if (!a->rowNode) continue;
        mydom_setAttrB(a->rowNode, A_active, (a->flags & NACT_ACTIVE) != 0);
        mydom_setAttrI(a->rowNode, A_hidden, (a->flags & NACT_HIDDEN) ? 1 : 0);
      }
    DomNode* t = na->table;
    if (!t) continue;
    if (t->tagName == N_ScrollGrid && mydom_getAttrIDef(t, A_wantFixedPageSize, 0)) continue;
    if (t->tagName != N_Table && t->tagName != N_ScrollGrid) continue;
    // Null and empty filter text both count as no filter.
    mydom_setAttrB(t, A_noFilter, !na->filterText || na->filterText->len == 0);
  }
}

}  // namespace

extern "C" {

// Meant for two runs: with a null table it only counts, then it fills a table of that size.
// Starting at 0 with 3 views, both runs return 3 and the second fills slots 0 to 2.
int collectActionViews(DomNode* node, ActionView* table, int i) {
  if (!node) return i;
  if (isViewType(node->tagName)) {
    if (table) fillView(&table[i], node);
    i++;
  }
  if (skipsChildren(node)) return i;
  for (DomNode* c = node->firstChild; c; c = c->next) i = collectActionViews(c, table, i);
  return i;
}

int actionViewsChanged(DomNode* root, ActionView* table, int count, int* index) {
  return root && viewsChangedWalk(root, table, count, index) ? 1 : 0;
}

// Replaces any qualifier already there, so repeating the call is harmless: "a.find" with prefix
// "b" becomes "b.find". The prefix must not be null. The new name is complete before the
// assignment because old points into the current one.
void qualifyViewName(ActionView* v, const char* prefix) {
  const char* old = v->name ? v->name->chars : "";
  const char* dot = std::strrchr(old, '.');
  std::string q = std::string(prefix) + "." + (dot ? dot + 1 : old);
  s_ass(&v->name, mystr_create(q.c_str()));
}

void qualifyButtonEditActionName(Dialog* d, NAction* actions, const char* prefix, DomNode* be) {
  ActionView* v = nullptr;
  for (int i = 0; i < d->actionViewCount && !v; i++)
    if (d->actionViews[i].buttonEdit == be) v = &d->actionViews[i];
  NDIALOG_ASSERT(v != NULL);
  if (!v->name) return;
  const char* dot = std::strrchr(v->name->chars, '.');
  // A copy, since the assignment to v->name below may free the characters dot points into.
  std::string name = dot ? dot + 1 : v->name->chars;
  bool unbound = false, bound = false;
  const char* column = nullptr;
  for (NAction* a = actions; a; a = a->next) {
    if (!a->name || name != a->name->chars) continue;
    if (!a->field) {
      // Keep looking: an action bound to this very field is more specific and adds the column to
      // the name.
      unbound = true;
      continue;
    }
    FieldEdit* f = a->field;
    if (f->widget == be) {
      bound = true;
      column = f->formField ? mydom_getAttrSS(f->formField, "colName") : nullptr;
      break;
    }
  }
  // With prefix "cust", name "zoom" and column "city", a bound action gives "cust.city.zoom" and
  // an unbound one "cust.zoom".
  if (bound || unbound) {
    std::string q;
    if (prefix && *prefix) q = std::string(prefix) + ".";
    if (column && *column) q += std::string(column) + ".";
    q += name;
    s_ass(&v->name, mystr_create(q.c_str()));
    v->flags &= ~AV_QUALIFY;
    return;
  }
  // A dialog-level action matches by plain name, so the view keeps its name and only loses the
  // mark. With no match at all AV_QUALIFY stays set.
  for (NAction* a = d->actions; a; a = a->next)
    if (a->name && name == a->name->chars) {
      v->flags &= ~AV_QUALIFY;
      return;
    }
}

// Gives back the count held on each view and leaves an empty list, with pointer, count and
// capacity reset together so that views can be added again.
void clearPeerViews(ActionPeer* peer) {
  for (int i = 0; i < peer->viewCount; i++) mydom_nodeRelease(peer->views[i]);
  myFree(peer->views);
  peer->views = nullptr;
  peer->flags2 &= ~PEER_REAL_VIEW;
  peer->viewCount = 0;
  peer->viewCapacity = 0;
}

void freeActionViewTable(ActionView** table, int32_t* count) {
  if (*table)
    for (int i = 0; i < *count; i++) s_free(&(*table)[i].name);
  myFree(*table);
  *table = nullptr;
  *count = 0;
}

// Keeps one separator between visible items and none at either end. A separator stays pending
// until a visible item follows: in A, S1, S2, B, S1 is hidden when S2 arrives and S2 is shown when
// B does. A leading separator is hidden at once, a trailing one after the loop.
void hideRedundantSeparators(DomNode* container, MyString* separatorType, MyString* itemType) {
  bool visibleSince = false, containerVisible = false;
  DomNode* pending = nullptr;
  for (DomNode* c = container->firstChild; c; c = c->next) {
    MyString* t = c->tagName;
    // The recursion ends by showing or hiding the group itself, so it must run before the group's
    // visibility is tested.
    if (t == N_TopMenuGroup) hideRedundantSeparators(c, separatorType, itemType);
    if (t == itemType || t == N_TopMenuAutoCommands || t == N_ToolBarAutoItems || t == N_TopMenuGroup) {
      if (mydom_getAttrIDef(c, A_hidden, 0) == 0 && !visibleSince) {
        if (pending) gui_nodeSetHidden(pending, 8, 0);
        pending = nullptr;
        visibleSince = containerVisible = true;
      }
    } else if (t == separatorType) {
      if (pending) {
        gui_nodeSetHidden(pending, 8, 1);
        pending = c;
      } else if (visibleSince) {
        pending = c;
      } else {
        gui_nodeSetHidden(c, 8, 1);
      }
      visibleSince = false;
    }
  }
  if (pending) gui_nodeSetHidden(pending, 8, 1);
  if (container->tagName == N_TopMenuGroup) gui_nodeSetHidden(container, 8, !containerVisible);
}

// Needs a peer that already has an owner. The program and context bits are untouched, so a later
// setContext on this action derives NACT_ACTIVE from them again.
void hideOption(ActionPeer* ap, int hidden) {
  NDIALOG_ASSERT(ap->actionModel != NULL);
  NAction* m = ap->actionModel;
  if (hidden)
    m->flags = static_cast<uint8_t>((m->flags | NACT_HIDDEN) & ~NACT_ACTIVE);
  else
    m->flags = static_cast<uint8_t>((m->flags & ~NACT_HIDDEN) | NACT_ACTIVE);
  if (ap->guiNode) {
    mydom_setAttrI(ap->guiNode, A_hidden, hidden ? 1 : 0);
    mydom_setAttrB(ap->guiNode, A_active, !hidden);
  }
}

void setActionAttribute(Dialog* d, ActionPeer* peer, MyString* value, MyString* attribute, MyString** overrideSlot,
                        MyString** savedSlot) {
  MyString* v = value ? value : mystr_createQbxNull();
  // Outside a multiple dialog the node is written at once and both slots are ignored. In a
  // multiple dialog the value is only stored, and the node changes when syncActions next runs.
  if (!(d->kindFlags & DLG_IS_MD)) {
    if (peer->guiNode) writeStringAttr(peer->guiNode, attribute, v);
    return;
  }
  NDIALOG_ASSERT(overrideSlot != NULL);
  s_ass(overrideSlot, v);
  // Only the first override saves the node's value; a later save could record an override as if it
  // were the original.
  if (savedSlot && !*savedSlot) {
    MyString* cur = peer->guiNode ? mydom_getAttr(peer->guiNode, attribute) : nullptr;
    s_ass(savedSlot, cur ? cur : mystr_createQbxNull());
  }
}

void syncActions(Dialog* d) {
  // Must come first, because assignOwners picks owners by the active bit set here.
  for (NArray* na = d->arrays; na; na = na->next) syncRowActions(na);
  assignOwners(d);
  for (ActionPeer* p = d->actionPeers; p; p = p->next) writeAttributes(d, p);
  // Runs after the attributes because it overwrites text and hidden on the same nodes.
  if (!(d->kindFlags & (DLG_IS_MENU | DLG_IS_MD))) writeKeyLabels(d);
  if (ui_isMobile) syncMobileRows(d);
}

void actionNotFound(const char* name) {
  // The message is set before the exception is raised, and it is set even when no vm_exception
  // handler is installed.
  qbx_setErrMsg(name ? name : "");
  if (vm_exception) vm_exception(VM_EXC_ERROR, -8089);
}

}  // extern "C"
