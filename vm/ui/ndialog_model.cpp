// Dialog model records (ndialog family): the dialog list, the trigger of a
// state, groups, tab items, action peers and actions, the event setters and
// drag and drop.
//
// Design. The records are plain zero-filled pool records; the dialog engine
// links them and this file only builds, finds and frees them. getTrigger and
// triggerOwner are pure reads of the current state except for the one-shot
// skip bit of BEFORE FIELD. Every consistency failure is an internal error
// naming this file, the line and the condition.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myLog.h"
#include "myWindow.h"
#include "ndialog.h"
#include "ndialog_engine.h"

// Allocates, links, finds and frees the records that hang off a Dialog. A dialog owns its arrays,
// tab items, peers, groups and the actions that have no group, while each group owns its own
// actions; tab items, and the links between an action and its peer, only point. getTrigger,
// triggerGroup and triggerOwner answer, for the state in currState, which program clause is due
// and whose it is. The event setters run nothing: they store an event code and the direction flags
// or target that go with it.
#define NDIALOG_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_model", __LINE__, "%s", #cond))

namespace {

QBX_ALLOC_POOL(g_dialogPool, "Dialog");
QBX_ALLOC_POOL(g_groupPool, "NGroup");
QBX_ALLOC_POOL(g_tabItemPool, "NTabItem");
QBX_ALLOC_POOL(g_actionPool, "NAction");
QBX_ALLOC_POOL(g_peerPool, "ActionPeer");
QBX_ALLOC_POOL(g_dragDropPool, "DragDrop");

void trace(const char* text) {
  if (dialog_traceEnabled) std::fputs(text, stderr);
}

void release(DomNode** slot) {
  if (*slot) mydom_nodeRelease(*slot);
  *slot = nullptr;
}

void retainInto(DomNode** slot, DomNode* node) {
  // The new node is retained before the old one is released, so storing the node a slot already
  // holds cannot free it.
  if (node) mydom_nodeRetain(node);
  release(slot);
  *slot = node;
}

const char* chars(MyString* s) { return s ? s->chars : ""; }

// The column name of an edit, as traces show it.
const char* colName(FieldEdit* e) {
  if (!e || !e->formField) return "";
  MyString* v = mydom_getAttr(e->formField, A_colName);
  return v ? v->chars : "";
}

NGroup* fieldGroup(FieldEdit* e) { return e ? static_cast<NGroup*>(e->dialogState) : nullptr; }

void* groupOwner(NGroup* g) { return g ? g->owner : nullptr; }

bool isParallel(Dialog* d) { return (d->attachFlags & DLG_STARTED) != 0; }

}  // namespace

extern "C" {

// Indexed directly by currState, so the order has to follow the DS_ constants.
const char* const dialog_stateNames[DS_COUNT] = {
    "INIT", "BEFORE DIALOG", "ON FILL BUFFER", "ON SORT", "ON EXPAND", "ON COLLAPSE", "NO_ROW", "BEFORE ROW",
    "BEFORE FIELD", "INTERACTIVE", "ON ACTION", "ON CHANGE", "AFTER FIELD", "AFTER ROW", "BEFORE DELETE",
    "AFTER DELETE", "BEFORE INSERT", "AFTER INSERT", "ON ROW CHANGE", "ON SELECTION CHANGE", "AFTER DIALOG",
    "BEFORE", "AFTER", "CANCEL", "CLOSED", "ON_DRAG_START", "ON_DRAG_FINISHED", "ON_DRAG_ENTER", "ON_DROP",
    "ON_DRAG_OVER", "POST_MORTEM"};
const char* const dialog_beforeNames[4] = {"BEFORE DIALOG", "BEFORE INPUT", "BEFORE DISPLAY", "BEFORE CONSTRUCT"};
const char* const dialog_afterNames[4] = {"AFTER DIALOG", "AFTER INPUT", "AFTER DISPLAY", "AFTER CONSTRUCT"};

Dialog* firstDialog = nullptr;
int32_t dialog_lastKeyCode = 0;
MyString* dialog_lastKeyText = nullptr;
int32_t dialog_arrCurr = 0;
int32_t dialog_arrCount = 0;
DragDrop* dialog_dragDrop = nullptr;
int32_t dialog_constrainedOrder = 0;

// ---------------------------------------------------------------- records

Dialog* dialog_allocRecord(void) {
  Dialog* d = static_cast<Dialog*>(my_malloc_x(&g_dialogPool, sizeof(Dialog)));
  // The pool returns zeroed memory, so only fields whose unset value is not zero are filled in.
  // The record is not in the firstDialog list yet; makeFirstDialog puts it there.
  d->ttyAttr = -32768;
  d->lastNavRow = -1;
  return d;
}

void freeNGroup(NGroup* g) {
  while (NAction* a = g->actions) {
    g->actions = a->next;
    freeNAction(a);
  }
  s_free(&g->name);
  my_free_x(&g_groupPool, g);
}

void dialog_freeRecords(Dialog* d) {
  if (!d) return;
  // The dialog leaves the list before anything it owns is freed, so a walk over firstDialog cannot
  // meet a half-freed record. A dialog that is not in the list is simply not found.
  if (firstDialog == d) {
    firstDialog = d->next;
  } else {
    for (Dialog* p = firstDialog; p; p = p->next)
      if (p->next == d) {
        p->next = d->next;
        break;
      }
  }
  dialog_freeCompanions(d);
  // The node is taken out of its parent while this record still holds its reference; after the
  // release it may no longer exist.
  if (d->guiNode && d->guiNode->parent) mydom_removeChild(d->guiNode->parent, d->guiNode);
  release(&d->guiNode);
  myFree(d->qualifiedActions);
  my_free_x(&g_dialogPool, d);
}

// Each list is emptied through its head, so a second call, such as the one dialog_freeRecords
// makes, finds the lists empty.
void dialog_freeCompanions(Dialog* d) {
  while (NArray* na = d->arrays) {
    d->arrays = na->next;
    freeArrayCompanions(na);
    freeNArray(na);
  }
  while (NTabItem* t = d->tabItems) {
    d->tabItems = t->next;
    my_free_x(&g_tabItemPool, t);
  }
  // An action must sit either in this list or in a group's, not in both, because freeNGroup frees
  // the grouped ones below.
  while (NAction* a = d->actions) {
    d->actions = a->next;
    freeNAction(a);
  }
  while (ActionPeer* p = d->actionPeers) {
    d->actionPeers = p->next;
    freeActionPeer(p);
  }
  while (NGroup* g = d->groups) {
    d->groups = g->next;
    freeNGroup(g);
  }
  d->currGroup = nullptr;
  freeActionViewTable(&d->actionViews, &d->actionViewCount);
}

NAction* newNAction(NGroup* group, MyString* name, int trigger) {
  NAction* a = static_cast<NAction*>(my_malloc_x(&g_actionPool, sizeof(NAction)));
  a->flags = NACT_INITIAL;
  a->trigger = trigger;
  a->group = group;
  s_ass(&a->name, name);
  // A grouped action goes to the head of its group's list, so the list runs from newest to oldest.
  // Without a group the action is returned unlinked and the caller must put it in a list.
  if (group) {
    a->next = group->actions;
    group->actions = a;
  }
  return a;
}

void freeNAction(NAction* a) {
  s_free(&a->name);
  for (MyString*& s : a->overrides) s_free(&s);
  release(&a->rowNode);
  my_free_x(&g_actionPool, a);
}

void freeActionPeer(ActionPeer* p) {
  s_free(&p->label);
  s_free(&p->optionText);
  release(&p->guiNode);
  for (int i = 0; i < p->viewCount; i++) mydom_nodeRelease(p->views[i]);
  myFree(p->views);
  s_free(&p->name);
  for (MyString*& s : p->saved) s_free(&s);
  my_free_x(&g_peerPool, p);
}

void peer_addView(ActionPeer* p, DomNode* view) {
  // A new peer has both counts at 0, so the first view already allocates; capacity then runs 4, 8,
  // 16.
  if (p->viewCount == p->viewCapacity) {
    p->viewCapacity = p->viewCapacity ? p->viewCapacity * 2 : 4;
    p->views = static_cast<DomNode**>(myRealloc(p->views, sizeof(DomNode*) * p->viewCapacity));
  }
  mydom_nodeRetain(view);
  p->views[p->viewCount++] = view;
}

void peer_addKey(ActionPeer* p, int code, wchar_t character) {
  // keys and accW are filled at the same index, so entry i of one belongs to entry i of the other.
  // An overfull peer is an internal error rather than an overwrite.
  NDIALOG_ASSERT(p->keyCount < PEER_MAX_KEYS);
  p->keys[p->keyCount] = code;
  p->accW[p->keyCount] = character;
  p->keyCount++;
}

// ---------------------------------------------------------------- triggers

int getTrigger(Dialog* d) {
  // The result is the clause number for the current state, with 0 meaning that there is nothing to
  // run. Ask once for each entry into BEFORE FIELD, since the skip bit is used up by the first
  // call.
  NArray* na = d->currArray;
  switch (d->currState) {
    case DS_ON_FILL_BUFFER:
      return d->fillBufferArray ? d->fillBufferArray->triggers[NA_ON_FILL_BUFFER] : 0;
    case DS_ON_SORT:
      return d->sortArray ? d->sortArray->triggers[NA_ON_SORT] : 0;
    case DS_ON_EXPAND:
    case DS_ON_COLLAPSE:
      if (!d->treeEventArray) return 0;
      return d->treeEventArray->triggers[d->currState == DS_ON_EXPAND ? NA_ON_EXPAND : NA_ON_COLLAPSE];
    case DS_BEFORE_ROW:
      NDIALOG_ASSERT(na != NULL);
      return na->currRow < 0 ? 0 : na->triggers[NA_BEFORE_ROW];
    case DS_AFTER_ROW:
      NDIALOG_ASSERT(na != NULL);
      // AFTER ROW also fires for row -1 while a filter is active and filterRow is 0 or more; any
      // other negative row gives 0.
      if (na->currRow >= 0) return na->triggers[NA_AFTER_ROW];
      if (na->currRow == -1 && (na->flags2 & NARR_FILTER_ACTIVE) && na->filterRow >= 0)
        return na->triggers[NA_AFTER_ROW];
      return 0;
    case DS_BEFORE_DELETE:
    case DS_AFTER_DELETE:
    case DS_BEFORE_INSERT:
    case DS_AFTER_INSERT:
    case DS_ON_ROW_CHANGE: {
      NDIALOG_ASSERT(na != NULL);
      // The table relies on the five states having consecutive values in this order.
      // DS_BEFORE_INSERT is offset 2 and so picks NA_BEFORE_INSERT.
      static const int slot[] = {NA_BEFORE_DELETE, NA_AFTER_DELETE, NA_BEFORE_INSERT, NA_AFTER_INSERT,
                                 NA_ON_ROW_CHANGE};
      return na->triggers[slot[d->currState - DS_BEFORE_DELETE]];
    }
    case DS_ON_SELECTION_CHANGE:
      NDIALOG_ASSERT(d->currentSelectionChanged != NULL);
      return d->currentSelectionChanged->triggers[NA_ON_SELECTION_CHANGE];
    case DS_ON_DRAG_START:
    case DS_ON_DRAG_FINISHED:
    case DS_ON_DRAG_ENTER:
    case DS_ON_DROP:
    case DS_ON_DRAG_OVER: {
      if (!d->dragDropArray) return 0;
      static const int slot[] = {NA_ON_DRAG_START, NA_ON_DRAG_FINISHED, NA_ON_DRAG_ENTER, NA_ON_DROP,
                                 NA_ON_DRAG_OVER};
      return d->dragDropArray->triggers[slot[d->currState - DS_ON_DRAG_START]];
    }
    case DS_CLOSED:
    case DS_POST_MORTEM:
      return TRIGGER_FINISHED;
    case DS_BEFORE_DIALOG:
      return d->beforeDialogTrigger;
    case DS_AFTER_DIALOG:
      return d->afterDialogTrigger;
    case DS_BEFORE_FIELD: {
      if (!d->currField) return 0;
      bool skip = (d->inputFlags & DLG_SKIP_BEFORE_FIELD) != 0;
      // Cleared whether or not it was set, so one skip covers one entry. Without a current field
      // the bit survives for the next entry.
      d->inputFlags &= ~DLG_SKIP_BEFORE_FIELD;
      return skip ? 0 : d->currField->beforeField;
    }
    case DS_ON_ACTION:
      return d->currAction && d->currAction->actionModel ? d->currAction->actionModel->trigger : 0;
    case DS_ON_CHANGE:
      return d->currField ? d->currField->onChange : 0;
    case DS_AFTER_FIELD:
      return d->currField ? d->currField->afterField : 0;
    case DS_BEFORE:
      return d->currGroup ? d->currGroup->beforeTrigger : 0;
    case DS_AFTER:
      return d->currGroup ? d->currGroup->afterTrigger : 0;
    default:
      return 0;
  }
}

// Has to pick the same array, field or action as getTrigger for each state, or a trigger would be
// credited to the wrong owner.
NGroup* triggerGroup(Dialog* d) {
  auto arrayGroup = [](NArray* na) { return na ? na->group : nullptr; };
  switch (d->currState) {
    case DS_ON_FILL_BUFFER: return arrayGroup(d->fillBufferArray);
    case DS_ON_SORT: return arrayGroup(d->sortArray);
    case DS_ON_EXPAND:
    case DS_ON_COLLAPSE: return arrayGroup(d->treeEventArray);
    case DS_ON_SELECTION_CHANGE: return arrayGroup(d->currentSelectionChanged);
    case DS_ON_DRAG_START:
    case DS_ON_DRAG_FINISHED:
    case DS_ON_DRAG_ENTER:
    case DS_ON_DROP:
    case DS_ON_DRAG_OVER: return arrayGroup(d->dragDropArray);
    case DS_BEFORE_ROW:
    case DS_AFTER_ROW:
    case DS_BEFORE_DELETE:
    case DS_AFTER_DELETE:
    case DS_BEFORE_INSERT:
    case DS_AFTER_INSERT:
    case DS_ON_ROW_CHANGE: return arrayGroup(d->currArray);
    case DS_BEFORE_FIELD:
    case DS_ON_CHANGE:
    case DS_AFTER_FIELD: return fieldGroup(d->currField);
    case DS_BEFORE:
    case DS_AFTER: return d->currGroup;
    case DS_ON_ACTION: {
      NAction* a = d->currAction ? d->currAction->actionModel : nullptr;
      return a ? a->group : nullptr;
    }
    default: return nullptr;
  }
}

// An action outside any group, or BEFORE DIALOG while there are no groups, belongs to the dialog's
// own owner, provided the dialog has been started. States that triggerGroup does not list give
// null.
void* triggerOwner(Dialog* d) {
  switch (d->currState) {
    case DS_ON_ACTION: {
      NAction* a = d->currAction ? d->currAction->actionModel : nullptr;
      if (a && a->group) return a->group->owner;
      return isParallel(d) ? d->owner : nullptr;
    }
    case DS_BEFORE_DIALOG:
      return isParallel(d) && !d->groups ? d->owner : nullptr;
    default:
      return groupOwner(triggerGroup(d));
  }
}

// ---------------------------------------------------------------- list and trace

Dialog* dialogOfWindowNode(int id) {
  for (Dialog* d = firstDialog; d; d = d->next) {
    // Several dialogs may share a window; those not started, covered, terminated or closed are
    // passed over. The first that fits wins, which is the one nearest the front of the list.
    if (!isParallel(d) || d->coveringDialog || (d->flags & DLG_TERMINATED) || d->currState == DS_CLOSED) continue;
    if (d->window && d->window->guiNode && gui_nodeId(d->window->guiNode) == id) return d;
  }
  return nullptr;
}

void makeFirstDialog(Dialog* d) {
  if (firstDialog == d) return;
  // Unlinks the dialog if it is already listed. A new one is not found, and the two lines after
  // the loop simply insert it.
  for (Dialog** p = &firstDialog; *p; p = &(*p)->next)
    if (*p == d) {
      *p = d->next;
      break;
    }
  d->next = firstDialog;
  firstDialog = d;
}

void traceDialogState(Dialog* d) {
  int state = d->currState;
  std::fprintf(stderr, "ndialog %d %s", d->id, state >= 0 && state < DS_COUNT ? dialog_stateNames[state] : "?");
  NArray* na = nullptr;
  switch (state) {
    case DS_ON_FILL_BUFFER:
      na = d->fillBufferArray;
      break;
    case DS_BEFORE_ROW:
    case DS_AFTER_ROW:
    case DS_BEFORE_INSERT:
    case DS_AFTER_INSERT:
    case DS_ON_ROW_CHANGE:
      na = d->currArray;
      break;
    case DS_ON_SELECTION_CHANGE:
      na = d->currentSelectionChanged;
      break;
    case DS_BEFORE_FIELD:
    case DS_ON_CHANGE:
    case DS_AFTER_FIELD:
      std::fprintf(stderr, "\t%s", colName(d->currField));
      break;
    case DS_ON_ACTION:
      std::fprintf(stderr, "\t%s", d->currAction ? chars(d->currAction->name) : "");
      break;
    case DS_BEFORE:
    case DS_AFTER: {
      const char* what = "INPUT";
      if (d->currArray && (d->currArray->flags & NARR_READONLY))
        what = "DISPLAY";
      else if (d->currGroup && d->currGroup->queryVariable.data)
        what = "CONSTRUCT";
      std::fprintf(stderr, " %s\t%s", what, d->currGroup ? chars(d->currGroup->name) : "");
      break;
    }
    default:
      break;
  }
  if (na) std::fprintf(stderr, "\t%s\t%d\t%d", chars(na->name), dialog_arrCurr, dialog_arrCount);
  std::fputc('\n', stderr);
}

// ---------------------------------------------------------------- groups and tab items

NGroup* newGroup(Dialog* d) {
  NGroup* g = static_cast<NGroup*>(my_malloc_x(&g_groupPool, sizeof(NGroup)));
  // New groups go to the head, so the newest holds the highest number: 0, then 1, then 2. newIdle,
  // which reads d->groups, therefore attaches to the latest group.
  g->number = d->groups ? d->groups->number + 1 : 0;
  g->next = d->groups;
  g->owner = d->owner;
  g->function = d->boundFunction;
  d->groups = g;
  d->currGroup = g;
  return g;
}

// Appends at the tail, which keeps the items in the order of creation. The item does not own the
// object; freeing it leaves the object alone.
NTabItem* newTabItem(NTabItem** list, void* object, int kind) {
  NTabItem* t = static_cast<NTabItem*>(my_malloc_x(&g_tabItemPool, sizeof(NTabItem)));
  t->tabIndex = -1;
  t->type = kind;
  t->object = object;
  while (*list) list = &(*list)->next;
  *list = t;
  return t;
}

NTabItem* tabItemOfEdit(NTabItem* list, FieldEdit* e) {
  NDIALOG_ASSERT(e != NULL);
  for (NTabItem* t = list; t; t = t->next) {
    if (t->type == TI_FIELD && t->object == e) return t;
    // A column is not looked for as an item of its own here; the item of its array stands for it.
    if (t->type == TI_ARRAY)
      for (FieldEdit* c = static_cast<NArray*>(t->object)->columns; c; c = c->next)
        if (c == e) return t;
  }
  msgInternalError("ndialog_model", __LINE__, "%s", "0");
}

// ---------------------------------------------------------------- peers and actions

ActionPeer* addActionPeer(Dialog* d, MyString* name, int keyOnly) {
  ActionPeer* p = static_cast<ActionPeer*>(my_malloc_x(&g_peerPool, sizeof(ActionPeer)));
  Form* form = d->form;
  // With DLG_IS_MD the form defaults come from the first form of the window, not from d->form.
  if (d->kindFlags & DLG_IS_MD) form = d->window ? d->window->forms : nullptr;
  // A key-only peer gets a node only when ui_v3 is set, so every later use of guiNode has to test
  // it.
  if ((!keyOnly || ui_v3) && d->guiNode) {
    MyString* tag = d->guiNode->tagName == N_Menu ? N_MenuAction : N_Action;
    DomNode* n = mydom_createNode(d->guiNode->document, tag);
    mydom_appendChild(d->guiNode, n);
    retainInto(&p->guiNode, n);
  }
  if (!keyOnly) {
    if (name) {
      s_ass(&p->name, name);
      if (p->guiNode) {
        mydom_setAttr(p->guiNode, A_name, name);
        gui_applyActionDefaults(p->guiNode, form ? form->guiNode : nullptr);
      }
    }
    readDefaultView(p);
  } else {
    NDIALOG_ASSERT(name != NULL);
    s_ass(&p->name, name);
    if (p->guiNode) mydom_setAttr(p->guiNode, A_name, name);
    p->flags |= PEER_NO_KEY_LOOKUP | PEER_NO_VIEW;
    if (p->guiNode) mydom_setAttrS(p->guiNode, A_defaultView, "no");
  }
  // Peers stay in creation order, which decides which of two equal names or option texts is found
  // first.
  ActionPeer** tail = &d->actionPeers;
  while (*tail) tail = &(*tail)->next;
  *tail = p;
  return p;
}

static NAction* newIdle(Dialog* d, int trigger, int seconds, bool timer) {
  NAction* a = static_cast<NAction*>(my_malloc_x(&g_actionPool, sizeof(NAction)));
  // The action starts switched on. NACT_HIDDEN keeps focusable and matchesMenuPrefix from offering
  // it as an option.
  a->flags = NACT_ACTIVE | NACT_PROGRAM_ON | NACT_CONTEXT_ON | NACT_HIDDEN;
  a->trigger = trigger;
  if (NGroup* g = d->groups) {
    a->group = g;
    a->next = g->actions;
    g->actions = a;
  } else {
    a->next = d->actions;
    d->actions = a;
  }
  // Built without addActionPeer, so the peer has no name and name lookups pass it by.
  ActionPeer* p = static_cast<ActionPeer*>(my_malloc_x(&g_peerPool, sizeof(ActionPeer)));
  p->flags = PEER_IDLE;
  if (d->guiNode) {
    DomNode* n = mydom_createNode(d->guiNode->document, N_IdleAction);
    mydom_appendChild(d->guiNode, n);
    retainInto(&p->guiNode, n);
    mydom_setAttrI(n, A_timeout, seconds);
    if (timer) mydom_setAttrI(n, A_isTimer, 1);
  }
  ActionPeer** tail = &d->actionPeers;
  while (*tail) tail = &(*tail)->next;
  *tail = p;
  a->peer = p;
  p->actionModel = a;
  return a;
}

NAction* newIdleAction(Dialog* d, int trigger, int seconds) { return newIdle(d, trigger, seconds, false); }

NAction* newTimerAction(Dialog* d, int trigger, int seconds) { return newIdle(d, trigger, seconds, true); }

ActionPeer* peerByName(ActionPeer* peers, const char* name) {
  if (!name) return nullptr;
  // Names are compared by pointer, so this finds only peers whose name is an interned lower-case
  // string.
  MyString* key = mystr_toLowerCase(mystr_getUnique(name));
  for (ActionPeer* p = peers; p; p = p->next)
    if (p->name == key) return p;
  return nullptr;
}

static std::string rtrim(const char* s) {
  std::string t = s ? s : "";
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

ActionPeer* menuOptionByName(Dialog* menu, const char* text) {
  std::string want = rtrim(text);
  for (ActionPeer* p = menu->actionPeers; p; p = p->next) {
    if (p->flags & PEER_KEY) continue;
    // optionText takes precedence over the node's name. Trailing blanks are dropped on both sides
    // and case is ignored, so "Open  " finds "open".
    const char* option = p->optionText ? p->optionText->chars : nullptr;
    if (!option && p->guiNode) {
      MyString* n = mydom_getAttr(p->guiNode, A_name);
      option = n ? n->chars : nullptr;
    }
    if (!option) continue;
    std::string have = rtrim(option);
    if (have.size() == want.size() && strncasecmp(have.c_str(), want.c_str(), have.size()) == 0) return p;
  }
  return nullptr;
}

ActionPeer* peerOfNodeId(ActionPeer* peers, int id) {
  for (ActionPeer* p = peers; p; p = p->next) {
    if (p->guiNode && gui_nodeId(p->guiNode) == id) return p;
    // A view or the action's row node answers for the action as well, so an id from any of them
    // leads to the same peer.
    for (int i = 0; i < p->viewCount; i++)
      if (gui_nodeId(p->views[i]) == id) return p;
    if (p->actionModel && p->actionModel->rowNode && gui_nodeId(p->actionModel->rowNode) == id) return p;
  }
  return nullptr;
}

void removeAction(Dialog* d, NAction** slot) {
  NAction* a = *slot;
  if (!a) return;
  // groupPeer is unlinked and freed along with the action. a->peer stays, as it is owned by the
  // dialog, and only loses its actionModel, for which getTrigger then returns 0.
  if (ActionPeer* gp = a->groupPeer) {
    for (ActionPeer** p = &d->actionPeers; *p; p = &(*p)->next)
      if (*p == gp) {
        *p = gp->next;
        break;
      }
    if (gp->guiNode && d->guiNode && gp->guiNode->parent == d->guiNode) mydom_removeChild(d->guiNode, gp->guiNode);
    if (gp->actionModel == a) gp->actionModel = nullptr;
    freeActionPeer(gp);
  }
  if (a->peer && a->peer->actionModel == a) a->peer->actionModel = nullptr;
  if (NGroup* g = d->groups) {
    for (NAction** p = &g->actions; *p; p = &(*p)->next)
      if (*p == a) {
        *p = a->next;
        break;
      }
  }
  freeNAction(a);
  *slot = nullptr;
}

// ---------------------------------------------------------------- event setters

void tabEvent(Dialog* d, int backward, int vertical) {
  trace("ndialog.tabEvent\n");
  NArray* na = d->currArray;
  // In an editable array without a current row the request is dropped and any earlier event stays.
  if (na && !(na->flags & NARR_READONLY) && na->currRow < 0) return;
  // Both bits are rewritten from the arguments, so the direction of an earlier move cannot leak
  // in.
  d->inputFlags = static_cast<uint8_t>((d->inputFlags & ~(DLG_BACKWARDS | DLG_VERTICAL)) |
                                       (backward ? DLG_BACKWARDS : 0) | (vertical ? DLG_VERTICAL : 0));
  d->zz_event = ZZ_TAB;
}

void cancelEvent(Dialog* d) {
  trace("ndialog.cancelEvent\n");
  d->flags |= DLG_INTERRUPTED;
  d->zz_event = ZZ_CANCEL;
}

// Writes to the slot the caller names rather than to a dialog's zz_event, unlike the two setters
// above.
void appendEvent(int32_t* slot) {
  trace("ndialog.appendEvent\n");
  *slot = ZZ_APPEND;
}

// Position of e in a list of edits, -1 when absent.
static int positionOf(FieldEdit* list, FieldEdit* e) {
  int i = 0;
  for (FieldEdit* c = list; c; c = c->next, i++)
    if (c == e) return i;
  return -1;
}

void fieldMoveDirection(Dialog* d, FieldEdit* e) {
  FieldEdit* cur = d->currField;
  NDIALOG_ASSERT(cur != NULL);
  int a, b;
  if (d->fieldOrder == DLG_ORDER_FORM) {
    a = cur->formField ? mydom_getAttrI(cur->formField, A_tabIndex) : 0;
    b = e->formField ? mydom_getAttrI(e->formField, A_tabIndex) : 0;
  } else {
    FieldEdit* list = d->currArray ? d->currArray->columns : d->edits;
    a = positionOf(list, cur);
    b = positionOf(list, e);
  }
  // Equal positions leave the old key code. An edit missing from the list has position -1 and so
  // counts as lying before every listed one.
  if (b < a) dialog_lastKeyCode = 2002;
  else if (b > a) dialog_lastKeyCode = 2003;
}

void clickOnColumnEvent(Dialog* d, FieldEdit* e) {
  NArray* na = d->currArray;
  NDIALOG_ASSERT(e != NULL && na != NULL);
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.clickOnColumnEvent %s\n", colName(e));
  if (!edit_isEntry(e)) return;
  if (d->currField) fieldMoveDirection(d, e);
  d->zz_event = ZZ_COLUMN_CLICK;
  na->nextField = e;
  bool both = (na->flags & NARR_READONLY) && (na->flags & NARR_INPUT);
  // In constrained order the click asks for a walk towards nextField instead of a direct move.
  // From column 3 to column 1 the position is smaller, so the walk goes backwards.
  bool constrained = !(d->kindFlags & DLG_IS_MD) && d->fieldOrder == DLG_ORDER_CONSTRAINED &&
                     dialog_constrainedOrder && !both;
  if (constrained) {
    d->navFlags |= DLG_NAV_WALK_TO_TARGET;
    if (d->currField && positionOf(na->columns, e) < positionOf(na->columns, d->currField))
      d->inputFlags |= DLG_BACKWARDS;
    d->inputFlags &= ~DLG_VERTICAL;
  } else {
    d->navFlags &= ~DLG_NAV_WALK_TO_TARGET;
  }
}

void setRowChangeDirection(Dialog* d, int oldRow, int newRow) {
  s_free(&dialog_lastKeyText);
  // From row 5 to row 3 the code is 2000, from 3 to 5 it is 2001. An unchanged row gives 0, and
  // rowChangeKey and rowChangeTarget keep their old values.
  int key = newRow < oldRow ? 2000 : newRow > oldRow ? 2001 : 0;
  dialog_lastKeyCode = key;
  if (key == 0) return;
  d->rowChangeKey = key;
  d->rowChangeTarget = newRow;
}

void dropPendingEvents(void) {
  while (gui_havePendingEvent()) {
    DomNode* e = gui_waitForEvent();
    // A null event ends the loop even if more were reported pending, which keeps it from spinning.
    if (!e) break;
    if (dialog_traceEnabled) {
      std::fprintf(stderr, "ndialog.%s %s", "dropPendingEvents", e->tagName->chars);
      for (DomAttribute* a = e->firstAttr; a; a = a->next)
        std::fprintf(stderr, " %s='%s'", a->name->chars, a->value ? a->value->chars : "");
      std::fputc('\n', stderr);
    }
  }
}

// ---------------------------------------------------------------- drag and drop

DragDrop* dragDrop_create(DomNode* node) {
  DragDrop* dd = static_cast<DragDrop*>(my_malloc_x(&g_dragDropPool, sizeof(DragDrop)));
  // The first reference goes to the caller, who has to store the record in dialog_dragDrop for
  // releaseDragDrop to find it.
  dd->refCount = 1;
  retainInto(&dd->node, node);
  return dd;
}

void releaseDragDrop(void) {
  DragDrop* dd = dialog_dragDrop;
  if (!dd) return;
  // The global is cleared and the node detached at the first release, whatever the count. The
  // record and its strings last until refCount reaches 0.
  dialog_dragDrop = nullptr;
  if (dd->node) {
    if (ui_document && dd->node->parent == ui_document->root) mydom_removeChild(ui_document->root, dd->node);
    release(&dd->node);
  }
  if (--dd->refCount > 0) return;
  s_free(&dd->operation);
  s_free(&dd->mimeType);
  s_free(&dd->buffer);
  my_free_x(&g_dragDropPool, dd);
}

void setDndOperation(DomNode* node, const char* operation) {
  // Anything but move or copy, null included, counts as no operation: the stored string is freed
  // and the node gets an empty value.
  bool known = operation && (std::strcmp(operation, "move") == 0 || std::strcmp(operation, "copy") == 0);
  if (dialog_dragDrop) {
    if (known)
      s_ass(&dialog_dragDrop->operation, mystr_getUnique(operation));
    else
      s_free(&dialog_dragDrop->operation);
  }
  if (node) mydom_setAttrS(node, A_dndOperation, known ? operation : "");
}

}  // extern "C"
