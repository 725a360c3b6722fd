// Actions of a dialog: creation (program, predefined, ON KEY and MENU COMMAND
// actions), hot keys and their accelerator names, lookup by name, the
// reaction to an action fired by the user, help, error display and the
// description of a dialog's current event.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myConfig.h"
#include "myKeyLabel.h"
#include "myLog.h"
#include "myMsg.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "ui_internal.h"
#include "qbxlib.h"

// Keeps a dialog's actions and the peers through which they are fired and shown. An action lives
// in the list of the sub-dialog being built, or of the dialog if there is none, and points to a
// peer that holds its name, keys and views; the peer points back through actionModel. Creation
// comes first, then the views found in form, top menu and toolbar are matched to the peers by
// name. A fired peer is resolved to its action, which either becomes the current event or waits in
// pendingAction while the focus moves to the field or sub-dialog it belongs to.
#define ACTION_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog", __LINE__, "%s", #cond))

namespace {

// Lowers byte by byte; a null pointer gives the empty string. The cast to unsigned char matters
// because tolower is undefined for negative values other than EOF.
std::string lower(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

const char* chars(MyString* s) { return s ? s->chars : ""; }

bool isMD(Dialog* d) { return (d->kindFlags & DLG_IS_MD) != 0; }

// The sub-dialog under construction: the current one while a dialog is built.
NGroup* buildingGroup(Dialog* d) { return d->currGroup; }

// Walks the links themselves rather than the nodes, so an empty list needs no special case.
// Appending keeps declaration order, and the lookups return the first match, so the earlier of two
// equal actions is found.
void appendAction(NAction** list, NAction* a) {
  while (*list) list = &(*list)->next;
  *list = a;
}

// Finds or creates the peer for a dotted name such as "grp.accept". An existing peer is reused and
// its actionModel overwritten, so the action created last under that name is the one it fires.
ActionPeer* qualifiedPeer(Dialog* d, const std::string& name, NAction* a) {
  ActionPeer* p = peerByName(d->actionPeers, name.c_str());
  if (!p) p = addActionPeer(d, mystr_getUnique(name.c_str()), 1);
  p->actionModel = a;
  p->flags |= PEER_NAMED;
  return p;
}

// The comparison is case-sensitive, while actionByName passes a lowercased name.
NGroup* groupNamed(Dialog* d, const char* name) {
  for (NGroup* g = d->groups; g; g = g->next)
    if (g->name && std::strcmp(g->name->chars, name) == 0) return g;
  return nullptr;
}

// The newest sub-dialog (classic statements) or the current one (DIALOG blocks).
NGroup* lookupGroup(Dialog* d) { return isMD(d) ? d->currGroup : d->groups; }

// Skips actions bound to a field: they are found only with their column, through
// actionByFieldAndName.
NAction* unboundAction(NAction* list, const char* name) {
  for (NAction* a = list; a; a = a->next)
    if (!a->field && a->name && std::strcmp(a->name->chars, name) == 0) return a;
  return nullptr;
}

int g_keyModifier = 0;
bool g_keyModifierRead = false;

// Returns how many function keys count as unshifted, or a value that turns the Shift and Control
// mapping off. The configuration is read once and cached until dialog_resetKeyModifier clears the
// flag. A missing, zero or non-numeric setting falls back to the UI mode: 12 for "traditional",
// otherwise -1.
int keyModifier() {
  if (!g_keyModifierRead) {
    g_keyModifierRead = true;
    const char* v = config_getValue("gui.key.add_function");
    g_keyModifier = v ? std::atoi(v) : 0;
    if (g_keyModifier == 0) {
      const char* mode = config_getValue("gui.uiMode");
      g_keyModifier = mode && std::strcmp(mode, "traditional") == 0 ? 12 : -1;
    }
  }
  return g_keyModifier;
}

// The attribute name of the n-th accelerator (0 to 3). The table keeps the
// names' addresses: the schema interns the names anew after a clean-up.
MyString* acceleratorSlot(int n) {
  static MyString* const* const slots[] = {&A_acceleratorName, &A_acceleratorName2, &A_acceleratorName3,
                                           &A_acceleratorName4};
  return *slots[n];
}

// Encodes one wide character as multi-byte text.
std::string encodeWide(wchar_t c) {
  // wcrtomb does not terminate the buffer, so the string is built from the returned length. A
  // character the current locale cannot encode gives an empty string.
  char buf[16];
  std::mbstate_t st{};
  size_t n = std::wcrtomb(buf, c, &st);
  if (n == static_cast<size_t>(-1) || n == 0) return std::string();
  return std::string(buf, n);
}

}  // namespace

extern "C" {

// Only drops the cached flag; the configuration is read again at the next addHotKey that needs the
// modifier.
void dialog_resetKeyModifier(void) { g_keyModifierRead = false; }

// ---------------------------------------------------------------- creation

NAction* newAction(Dialog* d, MyString* nameIn, FieldEdit* field, int trigger, int mode) {
  NAction* a = newNAction(nullptr, nullptr, trigger);
  NGroup* g = buildingGroup(d);
  if (g) {
    a->group = g;
    appendAction(&g->actions, a);
  } else {
    appendAction(&d->actions, a);
  }
  std::string name = nameIn ? nameIn->chars : "";
  if (nameIn && (mode == NA_MODE_LOWER || mode == NA_MODE_KEY)) name = lower(name.c_str());
  if (nameIn && mode != NA_MODE_MENU && g) {
    // An unnamed sub-dialog of a DIALOG block needs some name to qualify its actions, so number 2
    // becomes "<2>" and its action accept is reachable as "<2>.accept".
    if (!g->name && isMD(d)) {
      char n[32];
      std::snprintf(n, sizeof n, "<%d>", g->number);
      s_ass(&g->name, mystr_getUnique(n));
    }
    if (g->name) a->groupPeer = qualifiedPeer(d, std::string(g->name->chars) + "." + name, a);
    if (field) {
      std::string col = lower(edit_getColName(field));
      // With sub-dialog "grp", column "Name" and action "zoom" the peer is called "grp.name.zoom";
      // without a sub-dialog name it is "name.zoom".
      std::string q = g->name ? std::string(g->name->chars) + "." + col + "." + name : col + "." + name;
      a->fieldPeer = qualifiedPeer(d, q, a);
    }
  }
  ActionPeer* p = nullptr;
  if (nameIn) {
    MyString* interned = mystr_getUnique(name.c_str());
    s_ass(&a->name, interned);
    // A menu option does not look for an existing peer, so two options with the same text stay
    // separate.
    p = mode == NA_MODE_MENU ? nullptr : peerByName(d->actionPeers, name.c_str());
    if (!p) {
      p = addActionPeer(d, interned, 0);
      p->flags |= PEER_NAMED;
    }
  } else {
    p = addActionPeer(d, nullptr, 0);
    p->flags |= PEER_NAMED;
  }
  a->peer = p;
  a->field = field;
  p->actionModel = a;
  // A default view already set on the peer's node is copied into the action's own override, unless
  // the action has one.
  if (!a->overrides[NACT_DEFAULTVIEW] && p->guiNode)
    if (MyString* v = mydom_getAttr(p->guiNode, A_defaultView)) s_ass(&a->overrides[NACT_DEFAULTVIEW], v);
  return a;
}

// Creates the action for one entry of the predefinedActions table, with trigger -1, and adapts the
// peer's flags, labels and keys. PEER_NAMED, which newAction sets, is taken away again in favour
// of PEER_PREDEFINED.
NAction* newPredefinedAction(Dialog* d, int kind) {
  ACTION_ASSERT(kind > PA_NONE && kind < PA_COUNT);
  const PredefinedAction& r = predefinedActions[kind];
  // Must be asked before newAction, which creates the peer when it is missing; afterwards the
  // answer would always be yes. It keeps default keys from being added to a peer that was there
  // before.
  bool existed = peerByName(d->actionPeers, r.name) != nullptr;
  NAction* a = newAction(d, mystr_getUnique(r.name), nullptr, -1, NA_MODE_PROGRAM);
  ActionPeer* p = a->peer;
  p->flags = static_cast<uint16_t>((p->flags | PEER_PREDEFINED) & ~PEER_NAMED);
  if (kind == PA_CLOSE) {
    p->flags |= PEER_CANCEL | PEER_NO_VIEW;
    a->flags |= NACT_HIDDEN;
    if (p->guiNode) mydom_setAttrI(p->guiNode, A_hidden, 1);
  } else if (kind == PA_HELP) {
    p->flags |= PEER_NO_VIEW;
    a->flags |= NACT_HIDDEN;
  } else if (kind == PA_CANCEL) {
    p->flags |= PEER_CANCEL;
  }
  predefinedAction_applyColumns(p, kind);
  // The range test relies on the order of the PA_ constants from PA_CLOSE to PA_DELETE; a constant
  // inserted between them gets a key label as well.
  bool labelled = kind == PA_ACCEPT || (kind >= PA_CLOSE && kind <= PA_DELETE);
  if (labelled) keyLabelForAction(d->form, p, r.name);
  // Cancel also takes the label settings of "interrupt", and its default key is fixed here instead
  // of coming from the table. A peer that existed before keeps its keys and gets no default one.
  if (kind == PA_CANCEL) {
    keyLabelForAction(d->form, p, "interrupt");
    if (existed) {
      a->predefined = kind;
      return a;
    }
    peer_addKey(p, 2011, 0);
  } else if (!existed && r.key != 0 && p->keyCount < PEER_MAX_KEYS) {
    peer_addKey(p, r.key, 0);
  }
  a->predefined = kind;
  if (kind == PA_DELETE || kind == PA_UPDATE) a->flags |= NACT_ROW_BOUND;
  return a;
}

// Adds one key to the peer and stores its display name in the accelerator attribute with the same
// index. A null key, a full peer or a text that is neither a known key nor exactly one character
// is ignored silently.
void addHotKey(ActionPeer* p, const char* keyIn) {
  if (p->keyCount >= PEER_MAX_KEYS || !keyIn) return;
  std::string key = keyIn;
  if (lower(keyIn) == "space") key = " ";
  int n = qbxKeyNumber(key.c_str());
  std::string accel;
  // Codes 32 to 255 and unknown names are treated as a character, not as a key code. mbrtowc must
  // consume the whole text, so "é" in a multi-byte locale passes while "ab" is rejected.
  if ((n >= 32 && n <= 255) || n <= 0) {
    wchar_t wc;
    std::mbstate_t st{};
    size_t len = std::mbrtowc(&wc, key.c_str(), key.size(), &st);
    if (len == static_cast<size_t>(-1) || len == static_cast<size_t>(-2) || len != key.size() || key.empty())
      return;
    // Stored in upper case, so "a" and "A" give the same key and the same accelerator name.
    wc = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(wc)));
    peer_addKey(p, 0, wc);
    accel = encodeWide(wc);
  } else {
    peer_addKey(p, n, 0);
    // These codes are added as keys but get no accelerator name, so the attribute of their slot is
    // not written here.
    switch (n) {
      case 2005: case 2006: case 2008: case 2011: case 2014: case 2015: case 2016: case 2023: case 2024:
        return;
      default:
        break;
    }
    int c = keyModifier();
    char buf[32];
    // Function keys start at 3000, so code 3000 gives F1. With a modifier of 12, code 3012 is f =
    // 13 and becomes Shift-F1, and code 3024 is f = 25 and becomes Control-F1. Numbers up to 12 or
    // beyond 36 take their name from keyCodeName.
    int f = n - 2999;
    if (n >= 3000 && n < 3255 && c > 0 && f > c && f <= 3 * c) {
      if (f <= 2 * c) std::snprintf(buf, sizeof buf, "Shift-F%d", f - c);
      else std::snprintf(buf, sizeof buf, "Control-F%d", f - 2 * c);
      accel = buf;
    } else {
      const char* name = keyCodeName(n);
      if (!name) return;
      accel = name;
    }
  }
  // The index is taken after peer_addKey has counted the new key, so the first key uses slot 0.
  // acceleratorSlot has four entries and no range check, which limits PEER_MAX_KEYS to 4.
  if (p->guiNode && !accel.empty())
    mydom_setAttrS(p->guiNode, acceleratorSlot(p->keyCount - 1), accel.c_str());
}

void addHotKeys(ActionPeer* p, const char* keys) {
  ACTION_ASSERT(keys != NULL);
  for (const std::string& key : uihelp::blankWords(keys)) addHotKey(p, key.c_str());
}

// Handles each key of an ON KEY list separately, all with the same trigger. If an action in the
// list under construction already owns the key, only its trigger is replaced and no second action
// arises, so the later statement wins.
void addKeyActions(Dialog* d, const char* keys, int trigger) {
  for (const std::string& text : uihelp::blankWords(keys)) {
    int n = qbxKeyNumber(text.c_str());
    // Only keys outside the character range 32 to 255 get a name, the lowercased key name. A
    // character key becomes an anonymous action and is therefore marked as having no view.
    bool special = n > 0 && (n < 32 || n > 255);
    NAction* list = buildingGroup(d) ? buildingGroup(d)->actions : d->actions;
    NAction* owner = nullptr;
    if (n > 0)
      for (NAction* a = list; a && !owner; a = a->next)
        for (int k = 0; a->peer && k < a->peer->keyCount; k++)
          if (a->peer->keys[k] == n) {
            owner = a;
            break;
          }
    if (owner) {
      owner->trigger = trigger;
      continue;
    }
    MyString* name = nullptr;
    if (special) {
      const char* kn = qbxKeyName(n);
      name = mystr_getUnique(lower(kn ? kn : text.c_str()).c_str());
    }
    NAction* a = newAction(d, name, nullptr, trigger, NA_MODE_KEY);
    ActionPeer* p = a->peer;
    p->flags = static_cast<uint16_t>((p->flags | PEER_KEY) & ~PEER_NAMED);
    if (!name) p->flags |= PEER_NO_VIEW;
    if (special) keyLabelForAction(d->form, p, text.c_str());
    addHotKey(p, text.c_str());
  }
}

// Trailing blanks are cut before both uses of the text: "Save  " gives the action name "save" and
// the visible text "Save". The tab item added last is what actionEvent later searches to make the
// fired option the current one.
NAction* newMenuCommandAction(Dialog* d, const char* command, int trigger) {
  std::string text = command ? command : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  NAction* a = newAction(d, mystr_getUnique(lower(text.c_str()).c_str()), nullptr, trigger, NA_MODE_MENU);
  ActionPeer* p = a->peer;
  p->flags = static_cast<uint16_t>((p->flags | PEER_MENU_OPTION) & ~PEER_NAMED);
  if (p->guiNode) mydom_setAttrS(p->guiNode, A_text, text.c_str());
  newTabItem(&d->tabItems, p, TI_ACTION);
  return a;
}

// Registers an ON ACTION trigger, optionally bound to a column. Returns 0, or -8106 with the
// column as message argument when the dialog has no such field; nothing is created then.
int addActionTrigger(Dialog* d, const char* name, int trigger, const char* column) {
  NAction* a;
  if (column) {
    FieldEdit* e = fieldByName(d, column);
    if (!e) {
      qbx_setErrMsg(column);
      return -8106;
    }
    a = newAction(d, mystr_getUnique(name), e, trigger, NA_MODE_PROGRAM);
  } else {
    a = actionByName(d, name);
    // An action is reused only if it is unbound and belongs to the sub-dialog being built; its
    // trigger is then replaced. One found in another sub-dialog or at dialog level is left alone
    // and a new action is appended.
    if (a && !a->field && a->group == buildingGroup(d) && a->group) {
      a->trigger = trigger;
    } else {
      a = newAction(d, mystr_getUnique(name), nullptr, trigger, NA_MODE_PROGRAM);
    }
  }
  // Default keys are given only to a peer without any, so keys assigned earlier are kept.
  if (ui_type == 0 && a->peer && a->peer->keyCount == 0) {
    if (std::strcmp(name, "accept") == 0) peer_addKey(a->peer, 2016, 0);
    else if (std::strcmp(name, "cancel") == 0) peer_addKey(a->peer, 2011, 0);
  }
  return 0;
}

// A null view removes the override. The node's attribute is changed only outside DIALOG blocks,
// and readDefaultView comes last so that it runs on the updated action and node.
void setActionDefaultView(Dialog* d, NAction* a, const char* view) {
  s_ass(&a->overrides[NACT_DEFAULTVIEW], view ? mystr_getUnique(view) : nullptr);
  if (!isMD(d) && a->peer && a->peer->guiNode) {
    if (view) mydom_setAttrS(a->peer->guiNode, A_defaultView, view);
    else mydom_removeAttr(a->peer->guiNode, A_defaultView);
  }
  if (a->peer) readDefaultView(a->peer);
}

// ---------------------------------------------------------------- lookup

NAction* actionByName(Dialog* d, const char* nameIn) {
  if (!d || (d->flags & DLG_TERMINATED) || !nameIn) return nullptr;
  std::string name = lower(nameIn);
  size_t dot = name.find('.');
  if (dot != std::string::npos) {
    // A dialog-level action whose own name contains the dot takes precedence over splitting the
    // name.
    if (NAction* a = unboundAction(d->actions, name.c_str())) return a;
    std::string s = name.substr(0, dot), r = name.substr(dot + 1);
    size_t dot2 = r.find('.');
    if (dot2 != std::string::npos) {
      NGroup* g = groupNamed(d, s.c_str());
      if (!g) return nullptr;
      return actionByFieldAndName(g->actions, r.substr(0, dot2).c_str(), r.substr(dot2 + 1).c_str());
    }
    // In "a.b" the first part is tried as a sub-dialog. Once such a sub-dialog exists the search
    // ends there, even without an action b; only otherwise is a taken as a column.
    if (NGroup* g = groupNamed(d, s.c_str())) return unboundAction(g->actions, r.c_str());
    NGroup* g = lookupGroup(d);
    if (!g) return nullptr;
    return actionByFieldAndName(g->actions, s.c_str(), r.c_str());
  }
  // Goes from the narrowest scope to the widest: the action of the current field, then the
  // sub-dialog's unbound action, then the dialog's.
  if (NGroup* g = lookupGroup(d)) {
    if (d->currField) {
      const char* col = edit_getColName(d->currField);
      if (NAction* a = actionByFieldAndName(g->actions, lower(col).c_str(), name.c_str())) return a;
    }
    if (NAction* a = unboundAction(g->actions, name.c_str())) return a;
  }
  return unboundAction(d->actions, name.c_str());
}

// ---------------------------------------------------------------- firing

int actionEvent(Dialog* d, ActionPeer* p) {
  NAction* a = p ? p->actionModel : nullptr;
  if (!a || !(a->flags & NACT_ACTIVE)) return 0;
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.actionEvent %s\n", chars(p->name));
  // In unbuffered mode the current field is validated before anything is changed, so on an error
  // the focus and the current action stay as they were. Cancel and actions whose node has
  // validate="no" skip this, so that a bad value cannot block them.
  if ((d->options & DLG_UNBUFFERED) && d->currField && a->predefined != PA_CANCEL &&
      !(p->guiNode && mydom_testAttributeS(p->guiNode, A_validate, "no"))) {
    if (int e = validateCurrentField(d)) return e;
  }
  // A field's action runs with the cursor in that field, so the focus moves there first and the
  // action waits.
  if (a->field && a->field != d->currField) {
    changeField0(d, a->field);
    resetCursor(a->field);
    d->pendingAction = p;
    d->currState = DS_INTERACTIVE;
    return 0;
  }
  if (a->group && !(p->flags & PEER_IDLE)) {
    // The action belongs to another sub-dialog: enter it by its first enterable field or, if it
    // has none, by its array. With neither, the action is still left pending, but the state is not
    // changed.
    if (d->currGroup && d->currGroup != a->group) {
      FieldEdit* target = nullptr;
      for (FieldEdit* e = d->edits; e && !target; e = e->next)
        if (e->dialogState == a->group && edit_isEntry(e)) target = e;
      NArray* array = nullptr;
      for (NArray* na = d->arrays; na && !array; na = na->next)
        if (na->group == a->group) array = na;
      if (target) {
        changeField0(d, target);
        resetCursor(target);
        d->currState = DS_INTERACTIVE;
      } else if (array) {
        for (NTabItem* t = d->tabItems; t; t = t->next)
          if (t->type == TI_ARRAY && t->object == array) nextItemEvent(d, t);
        d->currState = DS_INTERACTIVE;
      }
      d->pendingAction = p;
      return 0;
    }
    // The sub-dialog is already current but its array has not been entered. The array is entered
    // first so that the action finds a current array.
    if (!d->currArray) {
      for (NArray* na = d->arrays; na; na = na->next) {
        if (na->group != a->group) continue;
        for (NTabItem* t = d->tabItems; t; t = t->next)
          if (t->type == TI_ARRAY && t->object == na) nextItemEvent(d, t);
        d->currState = DS_INTERACTIVE;
        d->pendingAction = p;
        return 0;
      }
    }
  }
  d->currAction = p;
  d->zz_event = ZZ_ACTION;
  // In a menu the fired option also becomes the current item, provided it passes actionTabTest.
  // Elsewhere only a menu option or an action with a view takes the focus.
  if (d->kindFlags & DLG_IS_MENU) {
    if (actionTabTest(p)) {
      d->focusAction = p;
      for (NTabItem* t = d->tabItems; t; t = t->next)
        if (t->type == TI_ACTION && t->object == p) d->currItem = t;
    }
  } else if ((p->flags & PEER_MENU_OPTION) || p->viewCount > 0) {
    d->focusAction = p;
  }
  return 0;
}

// ---------------------------------------------------------------- action views

// The roots whose views can show the dialog's actions: its form, the top
// menu and, unless the window's style puts it nowhere, the toolbar.
static int viewSources(Dialog* d, DomNode** out) {
  // Writes at most three roots, so the caller's array needs three entries. The order form, top
  // menu, toolbar must stay fixed: dialogActionViewsChanged compares a new walk with the table
  // built in this order.
  int n = 0;
  DomNode* form = d->form ? d->form->guiNode : nullptr;
  // A dialog without a form of its own uses the first form of its window.
  if (!form && d->window && d->window->forms) form = d->window->forms->guiNode;
  if (form) out[n++] = form;
  DomNode* root = ui_document ? ui_document->root : nullptr;
  if (!root) return n;
  DomNode* topMenu = nullptr;
  DomNode* toolBar = nullptr;
  DomNode* styles = nullptr;
  for (DomNode* c = root->firstChild; c; c = c->next) {
    if (c->tagName == N_TopMenu && !topMenu) topMenu = c;
    if (c->tagName == N_ToolBar && !toolBar) toolBar = c;
    if (c->tagName == N_StyleList && !styles) styles = c;
  }
  if (topMenu) out[n++] = topMenu;
  const char* style = d->window && d->window->guiNode ? mydom_getAttrSS(d->window->guiNode, "style") : nullptr;
  if (toolBar && style && styles) {
    // A window style "main" is looked up as the style entry "Window.main"; a toolBarPosition of
    // "none" there drops the toolbar.
    std::string wanted = std::string("Window.") + style;
    for (DomNode* st = styles->firstChild; st; st = st->next) {
      const char* name = mydom_getAttrSS(st, "name");
      if (std::strcmp(st->tagName->chars, "Style") != 0 || !name || wanted != name) continue;
      for (DomNode* a = st->firstChild; a; a = a->next) {
        const char* an = mydom_getAttrSS(a, "name");
        const char* av = mydom_getAttrSS(a, "value");
        if (a->tagName == N_StyleAttribute && an && std::strcmp(an, "toolBarPosition") == 0 && av &&
            std::strcmp(av, "none") == 0)
          toolBar = nullptr;
      }
    }
  }
  if (toolBar) out[n++] = toolBar;
  return n;
}

// Rebuilds the table of action views and attaches the views to the peers. The order counts: names
// in tables and button edits are qualified first, because the peers are then matched by the exact
// final name.
void qualifyTableActionNames(Dialog* d) {
  freeActionViewTable(&d->actionViews, &d->actionViewCount);
  DomNode* sources[3];
  int n = viewSources(d, sources);
  int count = 0;
  // The first walk, without a table, only counts; the second fills the table allocated from that
  // count. Both must visit the same roots in the same order.
  for (int i = 0; i < n; i++) count = collectActionViews(sources[i], nullptr, count);
  if (count > 0) {
    d->actionViews = static_cast<ActionView*>(myMallocZero(sizeof(ActionView) * count));
    int at = 0;
    for (int i = 0; i < n; i++) at = collectActionViews(sources[i], d->actionViews, at);
    d->actionViewCount = at;
  }
  for (NArray* na = d->arrays; na; na = na->next) {
    if (!na->scrollable) continue;
    for (int i = 0; i < d->actionViewCount; i++) {
      ActionView* v = &d->actionViews[i];
      if (!v->name || v->table != na->scrollable) continue;
      // Implicit views of a table are considered only when its array is read-only.
      if ((v->flags & AV_IMPLICIT) && !(na->flags & NARR_READONLY)) continue;
      // Clearing the flag releases the view for matching, even if no action of the sub-dialog fits
      // and its name stays as it is. For a match only the part after the last dot counts:
      // "x.append" fits the action append and is then qualified with the sub-dialog's name.
      v->flags &= ~AV_QUALIFY;
      const char* dot = std::strrchr(v->name->chars, '.');
      std::string last = dot ? dot + 1 : v->name->chars;
      if (!na->group || !na->group->name) continue;
      for (NAction* a = na->group->actions; a; a = a->next)
        if (a->name && last == a->name->chars) {
          qualifyViewName(v, na->group->name->chars);
          break;
        }
    }
  }
  auto buttonEdits = [&](FieldEdit* list) {
    for (FieldEdit* e = list; e; e = e->next) {
      if (!e->widget || e->widget->tagName != N_ButtonEdit) continue;
      NGroup* g = static_cast<NGroup*>(e->dialogState);
      qualifyButtonEditActionName(d, g ? g->actions : nullptr, g && g->name ? g->name->chars : nullptr, e->widget);
    }
  };
  for (NArray* na = d->arrays; na; na = na->next) buttonEdits(na->columns);
  buttonEdits(d->edits);
  for (ActionPeer* p = d->actionPeers; p; p = p->next) {
    if (p->flags & PEER_IDLE) continue;
    clearPeerViews(p);
    if (!p->name) continue;
    for (int i = 0; i < d->actionViewCount; i++) {
      ActionView* v = &d->actionViews[i];
      // Views still marked AV_QUALIFY belong to no peer yet and are passed over. One view can be
      // attached to several peers of the same name, as menu options may have.
      if (!v->name || (v->flags & AV_QUALIFY) || std::strcmp(v->name->chars, p->name->chars) != 0) continue;
      peer_addView(p, v->node);
      if (!(v->flags & AV_IMPLICIT)) p->flags2 |= PEER_REAL_VIEW;
    }
  }
  for (int i = 0; i < d->actionViewCount; i++)
    if (d->actionViews[i].flags & AV_AUTOHIDE) gui_nodeSetHidden(d->actionViews[i].node, 8, 1);
}

// Returns 1 if the nodes no longer agree with the stored table. The index runs on across all
// roots, so an end value different from the table's size reveals views that have gone.
int dialogActionViewsChanged(Dialog* d) {
  DomNode* sources[3];
  int n = viewSources(d, sources);
  int index = 0;
  for (int i = 0; i < n; i++)
    if (actionViewsChanged(sources[i], d->actionViews, d->actionViewCount, &index)) return 1;
  return index != d->actionViewCount ? 1 : 0;
}

// ---------------------------------------------------------------- help and errors

int showHelpFor(NGroup* g, FieldEdit* e) {
  int help = 0;
  if (e) help = e->formField ? mydom_getAttrIDef(e->formField, A_helpNum, 0) : 0;
  else if (g) help = g->help;
  if (help == 0) return -1;
  Module* m = vm_moduleByName("qbxhelp");
  // The help module is imported and linked only when help is first asked for and it is not loaded
  // yet.
  if (!m) {
    m = vm_importModule("qbxhelp", nullptr);
    if (m) vm_linkModule(m, 1);
  }
  QbxFunction* f = m ? qbxModule_lookupFunction(m, "showhelp") : nullptr;
  if (f) {
    qbx_pushInt(help);
    if (vm_interprete(f, 1) != 0) msgInternalError("ndialog", __LINE__, "%s", "showHelp");
  }
  if (firstDialog) setDialogActive(firstDialog, 1);
  return 0;
}

void showError(FieldEdit** currentField, int error) {
  char text[4096];
  msgFormat(text, sizeof text, mymsg_getEntS(error));
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.showError: %s\n", text);
  window_displayError(text, 16);
  if (currentField && *currentField) {
    // Error -8138 leaves the text unselected. Pending events are dropped for every error with a
    // current field, so that input typed ahead is not applied after the message.
    if (error != -8138) edit_selectAllText(*currentField);
    dropPendingEvents();
  }
}

int fieldInputStatus(FieldEdit* e) {
  // A value the front end sent for a field other than the current one was
  // never converted: its conversion error would be lost when storing, which
  // leaves the variable as it was.
  if (int status = edit_checkInput(e)) return status;
  edit_unloadTarget(e);
  NGroup* g = static_cast<NGroup*>(e->dialogState);
  return edit_getInputStatus(e, g && (g->groupFlags & GROUP_WITHOUT_DEFAULTS) ? 0 : 1);
}

// Checks the fields in list order and stops at the first failure, so the user sees one message at
// a time. Returns the failing field, or null if all enterable fields are in order.
FieldEdit* checkEntryFields(Dialog* d, FieldEdit* fields) {
  (void)d;
  for (FieldEdit* e = fields; e; e = e->next) {
    if (!edit_isEntry(e)) continue;
    int status = fieldInputStatus(e);
    if (status != 0) {
      FieldEdit* cur = e;
      showError(&cur, status);
      return e;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- event description

void _eventName(Dialog* d, char* out, int qualify) {
  out[0] = 0;
  if (!d || (d->flags & DLG_TERMINATED)) return;
  static const char* const kinds[] = {"DIALOG", "INPUT", "DISPLAY", "CONSTRUCT"};
  int kind = d->kind >= 0 && d->kind < 4 ? d->kind : 0;
  std::string base, suffix;
  bool md = isMD(d);
  NArray* na = nullptr;
  switch (d->currState) {
    case DS_BEFORE_DIALOG:
      std::snprintf(out, 256, "BEFORE %s", kinds[kind]);
      return;
    case DS_AFTER_DIALOG:
      std::snprintf(out, 256, "AFTER %s", kinds[kind]);
      return;
    case DS_CLOSED:
    case DS_POST_MORTEM:
      return;
    case DS_BEFORE:
    case DS_AFTER: {
      // Kind 0 or a value out of range means the sub-dialog does not tell its kind; with a current
      // array the text then says DISPLAY.
      int gk = d->currGroup && d->currGroup->kind > 0 && d->currGroup->kind < 4 ? d->currGroup->kind : 0;
      if (gk == 0 && d->currArray) gk = 2;
      base = std::string(d->currState == DS_BEFORE ? "BEFORE " : "AFTER ") + kinds[gk];
      if (md) suffix = d->currArray ? chars(d->currArray->name) : d->currGroup ? chars(d->currGroup->name) : "";
      break;
    }
    case DS_ON_ACTION: {
      ActionPeer* p = d->currAction;
      NAction* a = p ? p->actionModel : nullptr;
      // List actions are named by their own word: an action "append" in sub-dialog "sr" of a
      // DIALOG block gives "ON APPEND sr".
      if (a && (a->flags & NACT_LIST_ACTION)) {
        std::string n = a->name ? a->name->chars : "";
        for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        base = "ON " + n;
        if (md && a->group) base += std::string(" ") + chars(a->group->name);
        std::snprintf(out, 256, "%s", base.c_str());
        return;
      }
      if (p && (p->flags & PEER_IDLE) && p->guiNode) {
        std::snprintf(out, 256, "ON %s %d", mydom_getAttrIDef(p->guiNode, A_isTimer, 0) ? "TIMER" : "IDLE",
                      mydom_getAttrIDef(p->guiNode, A_timeout, 0));
        return;
      }
      base = "ON ACTION";
      if (p) {
        if (md && a && a->group && a->group->name) suffix = std::string(a->group->name->chars) + "." + chars(a->name);
        else suffix = a && a->name ? a->name->chars : chars(p->name);
      }
      break;
    }
    case DS_ON_FILL_BUFFER:
      na = d->fillBufferArray;
      [[fallthrough]];
    case DS_ON_SORT:
      // The state is tested again because ON FILL BUFFER falls through to here: without a fill
      // array it must go on to the current array, not take the sort array.
      if (!na && d->currState == DS_ON_SORT) na = d->sortArray;
      [[fallthrough]];
    case DS_BEFORE_ROW:
    case DS_AFTER_ROW:
    case DS_BEFORE_DELETE:
    case DS_AFTER_DELETE:
    case DS_BEFORE_INSERT:
    case DS_AFTER_INSERT:
      if (!na) na = d->currArray;
      base = dialog_stateNames[d->currState];
      if (md && na) suffix = chars(na->name);
      break;
    case DS_BEFORE_FIELD:
    case DS_ON_CHANGE:
    case DS_AFTER_FIELD: {
      base = dialog_stateNames[d->currState];
      FieldEdit* e = d->currField;
      const char* col = e && e->formField ? mydom_getAttrSS(e->formField, "colName") : nullptr;
      if (qualify) {
        DomNode* rec = nullptr;
        // The table name comes from the field itself, and from the array's table only if the field
        // has none. With neither, the column stands alone.
        if (e && e->array) rec = static_cast<NArray*>(e->array)->table;
        const char* tab = e ? edit_getTabName(e) : nullptr;
        if (rec && !tab) tab = mydom_getAttrSS(rec, "tabName");
        char buf[256];
        if (tab && *tab) std::snprintf(buf, sizeof buf, "%s.%s", tab, col ? col : "");
        else std::snprintf(buf, sizeof buf, "%s", col ? col : "");
        suffix = buf;
      } else {
        suffix = col ? col : "";
      }
      break;
    }
    default:
      // The range test protects the name table from a state outside it, which gives an empty
      // description.
      base = d->currState >= 0 && d->currState < DS_COUNT ? dialog_stateNames[d->currState] : "";
      break;
  }
  if (suffix.empty()) std::snprintf(out, 256, "%s", base.c_str());
  else std::snprintf(out, 256, "%s %s", base.c_str(), suffix.c_str());
}

}  // extern "C"
