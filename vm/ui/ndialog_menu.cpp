// The MENU statement: the built-in that builds a MENU dialog from the
// compiled clause list, the built-ins its clauses call (HIDE/SHOW OPTION,
// NEXT OPTION, the style attribute), the hook a program can set on every new
// menu, and the menu's own key handling (options chosen by their first
// letters, the ring walked with the arrow keys).
//
// Design. A MENU is a Dialog with a Menu node and no form; each option is an
// ActionPeer with a MenuAction node and one tab item, in clause order, so the
// state machine walks the options like any other items. The letters typed on
// the text terminal accumulate in one process-wide buffer, which the console
// driver shows on the line under the menu.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "Gui.h"
#include "GuiLayer.h"
#include "myConv.h"
#include "myKeyLabel.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "qbxlib.h"
#include "ui_internal.h"
#include "vm_exception.h"

// Turns a compiled clause list into a Dialog full of action peers and later steers that dialog
// from key presses. rts_menu pops the arguments, builds the actions with each clause's position as
// their trigger, runs the bound hook and then fills in predefined actions. Hide, show, next-option
// and letter matching all work on the dialog's actionPeers list. Nothing here runs a clause: key
// handling and NEXT OPTION record the chosen peer in currAction or focusAction and leave an event
// code in zz_event.
#define MENU_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_menu", __LINE__, "%s", #cond))

namespace {

// The menu-binding hook (one per process) and the typed menu letters.
QbxFunction* g_menuHook = nullptr;
// Grows only while ui_type is 0, in matchLetters. It belongs to no particular dialog, so walking,
// running or choosing an option and a failed match each empty it, or old letters would filter the
// next search.
std::string g_menuPrefix;

using uihelp::raiseStatus;
using uihelp::clearSlot;

using uihelp::rtrim;
using uihelp::textOf;

// A missing or null field reads as 0. For a clause code that selects the before-dialog trigger,
// for a help number it means none.
int intOf(Field* f) {
  int v = 0;
  if (f && !field_is_null(f)) field_to_int(f, &v);
  return v;
}

// The next value of a clause: a missing one is a list the compiler did not write.
Field* nextValue(fieldlist* list) {
  Field* f = fieldlist_next(list);
  MENU_ASSERT(f != NULL);
  return f;
}


Dialog* dialogArg(MyObject* o) {
  if (!o) return nullptr;
  MENU_ASSERT(o->myClass == &Dialog__myClass);
  return reinterpret_cast<Dialog*>(o);
}

bool isSpecialKey(int n) { return n > 0 && (n < 32 || n > 255); }

// Keys of ON KEY that a MENU has no use for.
bool isDialogOnlyKey(int n) {
  switch (n) {
    case 2005: case 2006: case 2008: case 2014: case 2015: case 2016: case 2023: case 2024: return true;
    default: return false;
  }
}

NTabItem* itemOf(Dialog* d, ActionPeer* p) {
  for (NTabItem* t = d->tabItems; t; t = t->next)
    if (t->type == TI_ACTION && t->object == p) return t;
  return nullptr;
}

void setRootFocus(int id) {
  if (ui_document && ui_document->root) mydom_setAttrI(ui_document->root, A_focus, id);
}

// ON KEY of a MENU: one action for the whole key list, named after its last key.
void menuOnKey(Dialog* d, const std::string& keys, int trigger) {
  std::vector<std::string> words = uihelp::blankWords(keys.c_str());
  bool useful = false;
  // One usable key keeps the whole list, the dialog-only keys included. An empty list leaves
  // useful false, so words.back() below is not reached on an empty vector.
  for (const std::string& k : words) useful = useful || !isDialogOnlyKey(qbxKeyNumber(k.c_str()));
  if (!useful) return;
  int last = qbxKeyNumber(words.back().c_str());
  MyString* name = nullptr;
  // Only a special last key names the action. A list ending in a plain character, say code 65,
  // leaves name null, and the peer then gets PEER_NO_VIEW instead of a key label.
  if (isSpecialKey(last)) {
    const char* kn = qbxKeyName(last);
    std::string lower = kn ? kn : words.back();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name = mystr_getUnique(lower.c_str());
  }
  NAction* a = newAction(d, name, nullptr, trigger, NA_MODE_KEY);
  ActionPeer* p = a->peer;
  // PEER_KEY takes the peer out of menuOptionByName, focusable and matchesMenuPrefix, and lets
  // choose run it without moving the focus.
  p->flags = static_cast<uint16_t>((p->flags | PEER_KEY) & ~PEER_NAMED);
  if (name)
    keyLabelForAction(d->form, p, words.back().c_str());
  else
    p->flags |= PEER_NO_VIEW;
  if (p->guiNode) mydom_setAttrI(p->guiNode, A_isHotKey, 1);
  newTabItem(&d->tabItems, p, TI_ACTION);
  for (const std::string& k : words) addHotKey(p, k.c_str());
}

void menuCommand(Dialog* d, fieldlist* clauses, int trigger, bool withKeys) {
  // With keys, the key text precedes name, comment and help number in the list. All of them are
  // read even when there is no node to put them on, so that the next clause code is found in its
  // place.
  std::string keys = withKeys ? textOf(nextValue(clauses)) : std::string();
  std::string name = textOf(nextValue(clauses));
  std::string comment = rtrim(textOf(nextValue(clauses)));
  int help = intOf(nextValue(clauses));
  NAction* a = newMenuCommandAction(d, name.c_str(), trigger);
  ActionPeer* p = a->peer;
  if (p->guiNode) {
    if (!comment.empty()) mydom_setAttrS(p->guiNode, A_comment, comment.c_str());
    if (help > 0) mydom_setAttrI(p->guiNode, A_helpNum, help);
  }
  if (withKeys) addHotKeys(p, keys.c_str());
}

bool anyActionBoundToInterrupt(Dialog* d) {
  for (ActionPeer* p = d->actionPeers; p; p = p->next)
    for (int i = 0; i < p->keyCount; i++)
      if (p->keys[i] == 2011 && p->actionModel) return true;
  return false;
}

bool hasActionNamed(Dialog* d, const char* name) { return peerByName(d->actionPeers, name) != nullptr; }

// An option that may take the focus: a menu command or action, not a key,
// idle or timer action, and not hidden.
bool focusable(ActionPeer* p) {
  if (p->flags & (PEER_KEY | PEER_IDLE)) return false;
  NAction* a = p->actionModel;
  return a && !(a->flags & NACT_HIDDEN);
}

void walkNext(Dialog* d, bool backwards) {
  g_menuPrefix.clear();
  d->zz_event = ZZ_NEXT;
  // inputFlags outlives the event, so a forward walk has to clear the bit a backward walk left.
  if (backwards)
    d->inputFlags |= DLG_BACKWARDS;
  else
    d->inputFlags &= ~DLG_BACKWARDS;
}

void runFocused(Dialog* d) {
  g_menuPrefix.clear();
  d->currAction = d->focusAction;
  if (d->focusAction) d->zz_event = ZZ_ACTION;
}

void choose(Dialog* d, ActionPeer* p) {
  d->currAction = p;
  // A key action runs while the focus stays on the current option; any other action takes the
  // focus and the current tab item first.
  if (!(p->flags & PEER_KEY)) {
    d->focusAction = p;
    d->currItem = itemOf(d, p);
    setRootFocus(0);
  }
  d->zz_event = ZZ_ACTION;
  g_menuPrefix.clear();
}

// The focus goes to an option without running it.
void focusOption(Dialog* d, ActionPeer* p) {
  // currAction and the typed letters are left alone, so on the text terminal a further letter can
  // still narrow the match.
  NTabItem* t = itemOf(d, p);
  d->focusAction = p;
  d->currItem = t;
  d->targetItem = t;
  d->zz_event = ZZ_MENU_OPTION;
}

bool isOneCharacter(const char* text) {
  size_t n = std::strlen(text);
  if (n == 0) return false;
  std::mbstate_t st{};
  wchar_t c;
  // mbrtowc returns the bytes used by the first character, so "ab" gives 1 against a length of 2.
  // Its error results are huge values that cannot equal n.
  return std::mbrtowc(&c, text, n, &st) == n;
}

// Removes the last character (all its bytes) of the menu letters.
void dropLastLetter() {
  size_t end = g_menuPrefix.size();
  while (end > 0) {
    end--;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the loop steps back past them to
    // the lead byte. From 61 C3 A9 it stops at C3 and leaves 61.
    if ((static_cast<unsigned char>(g_menuPrefix[end]) & 0xC0) != 0x80) break;
  }
  g_menuPrefix.erase(end);
}

// Letter matching over the options.
void matchLetters(Dialog* d, const char* text) {
  std::vector<ActionPeer*> matches;
  if (ui_type != 0) {
    // Outside text mode only the current text counts, and the search starts at the focused option
    // and wraps round. With A1, A2, A3 and the focus on A2, typing a collects A2, A3, A1, and the
    // last line of this function moves on to A3.
    ActionPeer* start = d->focusAction;
    bool seen = start == nullptr;
    for (ActionPeer* p = d->actionPeers; p; p = p->next) {
      if (p == start) seen = true;
      if (seen && matchesMenuPrefix(p, text)) matches.push_back(p);
    }
    for (ActionPeer* p = d->actionPeers; p && p != start && start; p = p->next)
      if (matchesMenuPrefix(p, text)) matches.push_back(p);
  } else {
    // In text mode letters add up. With Save and Search, s matches both and only moves the focus;
    // a following e makes se, which matches Search alone and runs it.
    if (isOneCharacter(text)) g_menuPrefix += text;
    for (ActionPeer* p = d->actionPeers; p; p = p->next)
      if (matchesMenuPrefix(p, g_menuPrefix.c_str())) matches.push_back(p);
  }
  if (matches.size() == 1) return choose(d, matches[0]);
  if (matches.empty()) {
    g_menuPrefix.clear();
    return;
  }
  // At least two matches remain here, so matches[1] exists; passing over the focused option makes
  // sure the focus moves.
  focusOption(d, matches[0] == d->focusAction ? matches[1] : matches[0]);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- building

int rts_menu(int argc) {
  if (argc != 3) msgInternalError("ndialog_menu", __LINE__, "%s", "argc==3");
  fieldlist clauses;
  qbx_popArgList(&clauses);
  Field* title = nullptr;
  qbx_popFieldP(&title);
  std::string titleText = title && !field_is_null(title) ? rtrim(textOf(title)) : std::string();
  bool hasTitle = title && !field_is_null(title);
  MyObject** slot = nullptr;
  qbx_popObjectPP(&slot);
  Dialog* d = detachAll(N_Menu, 1);
  if (!d) {
    clearSlot(slot);
    return 0;
  }
  d->kindFlags |= DLG_IS_MENU;
  if (d->guiNode) {
    if (hasTitle) mydom_setAttrS(d->guiNode, A_text, titleText.c_str());
    mydom_setAttrI(d->guiNode, A_posY, d->window ? window_getMenuLine(d->window) : 0);
  }
  // Counts clauses, not values, and becomes the trigger number. In the list 2, Open, comment, 0,
  // 13, 5 the command gets trigger 1 and the idle action trigger 2.
  int number = 0;
  while (Field* c = fieldlist_next(&clauses)) {
    int code = intOf(c);
    number++;
    switch (code) {
      case 0: d->beforeDialogTrigger = number; break;
      case 1: menuOnKey(d, textOf(nextValue(&clauses)), number); break;
      case 2: menuCommand(d, &clauses, number, false); break;
      case 3: menuCommand(d, &clauses, number, true); break;
      case 11: {
        std::string name = rtrim(textOf(nextValue(&clauses)));
        NAction* a = newAction(d, mystr_getUnique(name.c_str()), nullptr, number, NA_MODE_PROGRAM);
        a->peer->flags |= PEER_NAMED;
        if (name == "close") a->peer->flags |= PEER_NO_VIEW;
        newTabItem(&d->tabItems, a->peer, TI_ACTION);
        break;
      }
      case 13: newIdleAction(d, number, dialog_readDecimal(textOf(nextValue(&clauses)).c_str())); break;
      case 29: newTimerAction(d, number, dialog_readDecimal(textOf(nextValue(&clauses)).c_str())); break;
      default: msgInternalError("ndialog_menu", __LINE__, "menu clause code %d", code);
    }
  }
  // The hook runs after every clause is in place, so it sees the program's options, and before the
  // defaults below, which first look for existing names.
  if (g_menuHook && d->guiNode) {
    qbx_pushDomNodeP(d->guiNode);
    if (qbxFunction_invoke(g_menuHook, 1) != 0)
      msgInternalError("ndialog_menu", __LINE__, "%s", "qbxFunction_invoke(bind_new_menu, 1) == 0");
  }
  if (!hasActionNamed(d, "help")) newPredefinedAction(d, PA_HELP);
  // The predefined close is added only when some action holds key 2011 or is named cancel, and no
  // action named close exists yet.
  if (!hasActionNamed(d, "close") && (anyActionBoundToInterrupt(d) || hasActionNamed(d, "cancel")))
    newPredefinedAction(d, PA_CLOSE);
  d->exitStatus = 0;
  clearSlot(slot);
  if (slot) *slot = reinterpret_cast<MyObject*>(d);
  return 0;
}

int qbx_bind_new_menu(int argc) {
  if (argc != 1) msgInternalError("ndialog_menu", __LINE__, "%s", "argc==1");
  MyString* s = nullptr;
  qbx_popMyStringP(&s);
  std::string name = s && !(s->flags & MYSTR_QBXNULL) ? rtrim(std::string(s->chars, static_cast<size_t>(s->len)))
                                                      : std::string();
  QbxFunction* f = name.empty() ? nullptr : qbxFunction_lookupPR(name.c_str(), 1, 0);
  if (!f && !name.empty()) {
    QbxFunction* any = vm_findFunctionLt(name.c_str());
    // The fallback accepts a function only with exactly one parameter, for the menu node. If none
    // fits, f stays null and an earlier hook is removed, just as with a blank name.
    if (any && any->nPar == 1) f = any;
  }
  g_menuHook = f;
  return 0;
}

void prepareMenu(Dialog* d) {
  if (d->guiNode && d->menuTitle.type && !field_is_null(&d->menuTitle))
    mydom_setAttrS(d->guiNode, A_text, rtrim(textOf(&d->menuTitle)).c_str());
  for (ActionPeer* p = d->actionPeers; p; p = p->next) {
    if (!(p->flags & PEER_MENU_OPTION) || !p->label || !p->guiNode) continue;
    mydom_setAttr(p->guiNode, A_text, p->label);
    std::string lower = p->label->chars;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the node's name follows the new label; the peer's own name stays, so peerByName still
    // finds the option under the old one.
    mydom_setAttrS(p->guiNode, A_name, lower.c_str());
  }
  window_checkMessageMenuConflict();
  if (d->guiNode && mydom_getAttrIDef(d->guiNode, A_hidden, 0) != 0) mydom_setAttrI(d->guiNode, A_hidden, 0);
  if (d->exitStatus == 0) assignMenuAccelerators(d);
}

// ---------------------------------------------------------------- options

int matchesMenuPrefix(ActionPeer* p, const char* typed) {
  NAction* a = p->actionModel;
  if (!a || (a->flags & NACT_HIDDEN) || !typed) return 0;
  if (p->flags & (PEER_KEY | PEER_IDLE | PEER_NO_VIEW)) return 0;
  // Options with keys of their own are reached through activeActionByKey in menu_useKey, not by
  // letters.
  if (p->keyCount > 0) return 0;
  if (p->guiNode && mydom_getAttrIDef(p->guiNode, A_hidden, 0) != 0) return 0;
  if (p->flags2 & PEER_VIEW_NO) return 0;
  if ((p->flags2 & PEER_VIEW_AUTO) && (p->flags2 & PEER_REAL_VIEW)) return 0;
  MyString* label = p->guiNode ? mydom_getAttr(p->guiNode, A_text) : nullptr;
  if (!label && p->guiNode) label = mydom_getAttr(p->guiNode, A_name);
  if (!label) return 0;
  size_t n = std::strlen(typed);
  // The length test keeps a label shorter than the typed text from matching. Empty text matches
  // any label that got this far.
  return label->len >= static_cast<int>(n) && strncasecmp(label->chars, typed, n) == 0 ? 1 : 0;
}

// Hides or shows the options named in the list; -1168 after the walk when a name matched none.
static int hideShowOptions(int argc, bool hide) {
  if (argc != 2) msgInternalError("ndialog_menu", __LINE__, "%s", "argc==2");
  fieldlist names;
  qbx_popArgList(&names);
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  Dialog* d = dialogArg(o);
  int status = 0;
  while (Field* f = fieldlist_next(&names)) {
    if (!d) continue;
    ActionPeer* p = menuOptionByName(d, textOf(f).c_str());
    if (!p) {
      status = -1168;
      continue;
    }
    hideOption(p, hide ? 1 : 0);
  }
  raiseStatus(status);
  return 0;
}

int rts_menuHideOption(int argc) { return hideShowOptions(argc, true); }
int rts_menuShowOption(int argc) { return hideShowOptions(argc, false); }

static int hideShowAll(int argc, bool hide) {
  if (argc != 1) msgInternalError("ndialog_menu", __LINE__, "%s", "argc==1");
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  Dialog* d = dialogArg(o);
  for (ActionPeer* p = d ? d->actionPeers : nullptr; p; p = p->next)
    if ((p->flags & PEER_MENU_OPTION) && !(p->flags & PEER_KEY)) hideOption(p, hide ? 1 : 0);
  return 0;
}

int rts_menuHideOptionAll(int argc) { return hideShowAll(argc, true); }
int rts_menuShowOptionAll(int argc) { return hideShowAll(argc, false); }

void menu_setAttribute(Dialog* d, const char* name, const char* value) {
  if (!d || !name) return;
  if (d->guiNode) mydom_setAttrS(d->guiNode, mystr_getUnique(name), value ? value : "");
  if (std::strcmp(name, "style") != 0 || !value) return;
  if (std::strstr(value, "popup")) {
    if (!hasActionNamed(d, "close")) newPredefinedAction(d, PA_CLOSE);
    d->kindFlags |= DLG_CLOSES_AFTER_ACTION;
  }
  if (std::strstr(value, "dialog") || std::strstr(value, "winmsg")) {
    d->kindFlags |= DLG_CLOSES_AFTER_ACTION;
    freeActionViewTable(&d->actionViews, &d->actionViewCount);
    for (ActionPeer* p = d->actionPeers; p; p = p->next) {
      if (p->flags & PEER_IDLE) continue;
      clearPeerViews(p);
      // Clearing PEER_VIEW_NO and PEER_VIEW_AUTO also lifts the view tests that keep an option out
      // of letter matching.
      p->flags2 &= ~(PEER_VIEW_AUTO | PEER_VIEW_NO | PEER_REAL_VIEW);
      if (p->guiNode) mydom_setAttrS(p->guiNode, A_defaultView, "yes");
    }
  }
}

int rts_menuSetAttribute(int argc) {
  if (argc != 3) msgInternalError("ndialog_menu", __LINE__, "%s", "argc==3");
  MyString* value = nullptr;
  qbx_popMyStringP(&value);
  MyString* name = nullptr;
  qbx_popMyStringP(&name);
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  Dialog* d = dialogArg(o);
  std::string n = textOf(name);
  std::string v = textOf(value);
  if (!n.empty()) menu_setAttribute(d, n.c_str(), v.c_str());
  return 0;
}

int menu_nextOption(Dialog* d, const char* name) {
  ActionPeer* p = d ? menuOptionByName(d, name) : nullptr;
  // Both error returns leave the dialog untouched: -1133 for an unknown name, -1140 for an option
  // that cannot take the focus.
  if (!p) return -1133;
  if (!focusable(p)) return -1140;
  d->currAction = p;
  d->focusAction = p;
  d->zz_event = ZZ_MENU_OPTION;
  NTabItem* t = itemOf(d, p);
  d->currItem = t;
  d->targetItem = t;
  setRootFocus(0);
  return 0;
}

int rts_menuNextOption(int argc) {
  if (argc != 2) msgInternalError("ndialog_menu", __LINE__, "%s", "argc==2");
  MyString* name = nullptr;
  qbx_popMyStringP(&name);
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  Dialog* d = dialogArg(o);
  std::string n = textOf(name);
  raiseStatus(menu_nextOption(d, n.c_str()));
  return 0;
}

// The pointer goes into the live buffer and holds only until the letters change.
const char* getMenuCommandPrefix(void) { return g_menuPrefix.c_str(); }

void menu_clearPrefix(void) { g_menuPrefix.clear(); }

// ---------------------------------------------------------------- keys

void menu_useKey(Dialog* d, int n, const char* text) {
  if (!text) text = "";
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.menu_useKey %d '%s'\n", n, text);
  bool printable = n <= 0 || (n >= 32 && n <= 255);
  bool textMode = ui_type == 0;
  // Once letters are pending, printable keys continue the word before accelerators are tried, so a
  // letter bound to a key action cannot interrupt it. A code of 0 or less counts as printable and
  // is judged by its text.
  if (!g_menuPrefix.empty() && printable) {
    if (n == 32) return textMode ? walkNext(d, false) : runFocused(d);
    return matchLetters(d, text);
  }
  if (ActionPeer* p = activeActionByKey(d, n, text)) return choose(d, p);
  switch (n) {
    case 9: case 2001: case 2003: return walkNext(d, false);
    case 16: return;
    case 32: return textMode ? walkNext(d, false) : runFocused(d);
    case 13: return runFocused(d);
    case 2000: case 2022: return walkNext(d, true);
    case 2002: case 2017:
      // With letters pending these keys erase the last one and leave the focus where it is;
      // otherwise they walk backwards.
      if (!g_menuPrefix.empty()) {
        dropLastLetter();
        return;
      }
      return walkNext(d, true);
    default: break;
  }
  if (!printable) {
    g_menuPrefix.clear();
    return;
  }
  matchLetters(d, text);
}

}  // extern "C"
