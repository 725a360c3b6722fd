// Predefined actions and key names (ndialog family): the table of actions
// every dialog offers, the names of key codes as accelerator names, the
// lookup of an action by key or typed character, menu letters, key labels
// and the defaultView rules of an action.
//
// Key codes are those of the runtime's key-name service (qbxKeyNumber,
// qbxKeyName): keyCodeName names exactly the codes qbxKeyName names, in the
// spelling front ends use for accelerator names ("Control-a", "F5", "Up").
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <initializer_list>
#include <string>
#include <vector>

#include "Gui.h"
#include "myKeyLabel.h"
#include "myMultiByte.h"
#include "myWindow.h"
#include "ndialog.h"

namespace {

// Names built for control and function keys share this buffer, so the next such name overwrites
// the last; a caller that keeps one must copy it.
char g_keyName[16];

struct KeyName {
  int code;
  const char* name;
};

// Holds only the names keyCodeName cannot build from a range. Tab (9) and Return (13) are here
// because they are left out of the Control- range.
const KeyName kKeyNames[] = {
    {9, "Tab"},           {13, "Return"},         {27, "Escape"},       {32, "Space"},
    {2000, "Up"},         {2001, "Down"},         {2002, "Left"},       {2003, "Right"},
    {2005, "Next"},       {2006, "Prev"},         {2008, "KEY_help"},   {2011, "KEY_interrupt"},
    {2014, "KEY_insert"}, {2015, "KEY_delete"},   {2016, "KEY_accept"}, {2017, "BackSpace"},
    {2018, "KEY_autonext"}, {2020, "Home"},       {2021, "End"},        {2022, "Shift-Tab"},
    {2023, "KEY_idle"},   {2024, "KEY_append"},   {4003, "Delete"},
};

// The slots are filled on every call, not by an initializer, so they hold what the A_ names refer
// to at the time of the call.
MyString* const* acceleratorAttributes() {
  static MyString* names[4];
  names[0] = A_acceleratorName;
  names[1] = A_acceleratorName2;
  names[2] = A_acceleratorName3;
  names[3] = A_acceleratorName4;
  return names;
}

bool isAcceleratorAttribute(MyString* name) {
  MyString* const* a = acceleratorAttributes();
  // Names are compared by pointer, which relies on equal attribute names being one shared
  // MyString.
  return name == a[0] || name == a[1] || name == a[2] || name == a[3];
}

// The first character of a text, decoded; 0 for an empty or invalid text.
wchar_t firstChar(const char* text, int* bytes) {
  *bytes = 0;
  if (!text || !*text) return 0;
  if (!myUTF8) {
    *bytes = 1;
    // The cast keeps bytes above 127 positive: 0xE9 becomes 233, not a negative number.
    return static_cast<unsigned char>(*text);
  }
  wchar_t c = 0;
  int n = my_utf8ToWc(&c, text, static_cast<int>(std::strlen(text)));
  if (n <= 0) return 0;
  *bytes = n;
  return c;
}

// The character of a text made of exactly one character, else 0.
wchar_t onlyChar(const char* text) {
  int n;
  wchar_t c = firstChar(text, &n);
  // Anything after the first character rejects the text, so "a" gives its letter and "F5" gives 0.
  if (!c || text[n] != 0) return 0;
  return c;
}

// Codes below 1 count as characters too, so such a key can be identified only by its text.
bool isCharKey(int code) { return (code >= 32 && code <= 255) || code < 1; }

std::string trimmed(const char* s) {
  std::string t = s ? s : "";
  size_t b = t.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = t.find_last_not_of(' ');
  return t.substr(b, e - b + 1);
}

void setFlag(ActionPeer* p, int flag, bool on) {
  if (on)
    p->flags |= flag;
  else
    p->flags &= ~flag;
}

}  // namespace

extern "C" {

// Rows are found by PA_ number, so their order must follow those constants, and the empty first
// row stands for PA_NONE. The columns are name, key code (0 for none), accelerator name, default
// view and validate; a null column leaves the node's attribute alone.
const PredefinedAction predefinedActions[PA_COUNT] = {
    {nullptr, 0, nullptr, nullptr, nullptr},
    {"accept", 2016, nullptr, nullptr, nullptr},
    {"cancel", 2011, nullptr, nullptr, "no"},
    {"nextrow", 2001, nullptr, "auto", nullptr},
    {"prevrow", 2000, nullptr, "auto", nullptr},
    {"firstrow", 0, nullptr, "no", nullptr},
    {"lastrow", 0, nullptr, "no", nullptr},
    {"close", 0, nullptr, nullptr, "no"},
    {"help", 2008, nullptr, nullptr, "no"},
    {"insert", 2014, nullptr, nullptr, nullptr},
    {"append", 2024, nullptr, nullptr, nullptr},
    {"delete", 2015, nullptr, nullptr, "no"},
    {"+tab_out_next", 0, "control-tab", "no", nullptr},
    {"+tab_out_prev", 0, "shift-control-tab", "no", nullptr},
    {"expandall", 0, nullptr, "no", nullptr},
    {"collapseall", 0, nullptr, "no", nullptr},
    {"editcopy", 0, nullptr, "no", nullptr},
    {"update", 13, nullptr, nullptr, nullptr},
    {"find", 0, nullptr, "no", nullptr},
    {"findnext", 0, nullptr, "no", nullptr},
    {"left", 2002, "Left", "no", nullptr},
    {"right", 2003, "Right", "no", nullptr},
};

const char* keyCodeName(int code) {
  // Code 1 gives "Control-a" and code 3 "Control-c".
  if (code >= 1 && code <= 26 && code != 9 && code != 13) {
    std::snprintf(g_keyName, sizeof g_keyName, "Control-%c", 'a' + code - 1);
    return g_keyName;
  }
  // Code 3000 gives "F1" and 3254 gives "F255".
  if (code >= 3000 && code <= 3254) {
    std::snprintf(g_keyName, sizeof g_keyName, "F%d", code - 2999);
    return g_keyName;
  }
  for (const KeyName& k : kKeyNames)
    if (k.code == code) return k.name;
  return nullptr;
}

// A character key needs a text of exactly one character and is compared in upper case, so "p" and
// "P" find the same action and accW must hold upper case. A special key is compared by code and by
// accelerator name. The first peer in list order wins.
ActionPeer* actionByKey(ActionPeer* peers, int code, const char* text) {
  wchar_t wantChar = 0;
  if (isCharKey(code)) {
    wchar_t c = onlyChar(text);
    if (!c) return nullptr;
    wantChar = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  } else {
    // The caller's text is replaced for a special key; a code without a name gives null and skips
    // the attribute test.
    text = keyCodeName(code);
  }
  for (ActionPeer* p = peers; p; p = p->next) {
    if (p->flags & PEER_NO_KEY_LOOKUP) continue;
    // Code 0 never matches a keys slot, so a character reported as 0 is found through accW or the
    // attributes.
    for (int i = 0; i < p->keyCount; i++)
      if ((code != 0 && p->keys[i] == code) || (wantChar && p->accW[i] == wantChar)) return p;
    // Named actions also match through the accelerator attributes on their node, ignoring case.
    if ((p->flags & PEER_NAMED) && text && p->guiNode)
      for (DomAttribute* a = p->guiNode->firstAttr; a; a = a->next)
        if (isAcceleratorAttribute(a->name) && a->value && strcasecmp(a->value->chars, text) == 0) return p;
  }
  return nullptr;
}

// Only the first match counts: when it is inactive or has no node the result is null, and later
// peers are not tried.
ActionPeer* activeActionByKey(Dialog* d, int code, const char* text) {
  ActionPeer* p = actionByKey(d->actionPeers, code, text);
  if (!p || !p->guiNode || mydom_getAttrI(p->guiNode, A_active) == 0) return nullptr;
  return p;
}

ActionPeer* keyActionByAcceleratorName(ActionPeer* peers, const char* text) {
  int code = qbxKeyNumber(text);
  if (isCharKey(code)) return nullptr;
  for (ActionPeer* p = peers; p; p = p->next) {
    if (p->keyCount == 0) continue;
    // The first peer bound to the code decides the result; if it is neither predefined nor a key
    // action, the answer is null.
    for (int i = 0; i < p->keyCount; i++)
      if (p->keys[i] == code) return (p->flags & (PEER_PREDEFINED | PEER_KEY)) ? p : nullptr;
  }
  return nullptr;
}

wchar_t singleCharAccelerator(DomNode* node, MyString* attribute) {
  MyString* v = node ? mydom_getAttr(node, attribute) : nullptr;
  // Control characters up to 31 do not count as letters. The result keeps its case, so callers
  // convert it before comparing.
  if (!v || v->len == 0 || static_cast<unsigned char>(v->chars[0]) <= 31) return 0;
  return onlyChar(v->chars);
}

// Works in three passes: collect the letters set explicitly, give options without an accelerator
// their first letter, then withdraw the letters that clash. The passes cannot be merged, since a
// clash may come from an option later in the list.
void assignMenuAccelerators(Dialog* menu) {
  std::vector<wchar_t> explicitLetters;
  MyString* const* names = acceleratorAttributes();
  for (ActionPeer* p = menu->actionPeers; p; p = p->next)
    for (int i = 0; i < 4; i++)
      if (wchar_t c = singleCharAccelerator(p->guiNode, names[i]))
        explicitLetters.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))));
  for (ActionPeer* p = menu->actionPeers; p; p = p->next) {
    if (!p->guiNode || !(p->flags & (PEER_NAMED | PEER_MENU_OPTION))) continue;
    bool has = false;
    // Any accelerator attribute, even a longer name such as "F5", keeps the option from getting an
    // automatic letter.
    for (int i = 0; i < 4; i++) has = has || mydom_getAttrNode(p->guiNode, names[i]) != nullptr;
    if (has) continue;
    MyString* t = mydom_getAttr(p->guiNode, A_text);
    if (!t) t = mydom_getAttr(p->guiNode, A_name);
    int n;
    wchar_t c = t ? firstChar(t->chars, &n) : 0;
    if (!c) continue;
    p->accW[0] = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    p->flags2 |= PEER_AUTO_ACCELERATOR;
  }
  for (ActionPeer* p = menu->actionPeers; p; p = p->next) {
    if (!(p->flags2 & PEER_AUTO_ACCELERATOR)) continue;
    wchar_t c = p->accW[0];
    bool lose = false;
    for (wchar_t e : explicitLetters) lose = lose || e == c;
    for (ActionPeer* q = menu->actionPeers; q && !lose; q = q->next)
      lose = q != p && q->keyCount == 0 && q->accW[0] == c;
    // Only the flag is cleared and accW[0] stays, so later comparisons still see the letter. With
    // "Open" and "Order" both lose their O, whichever comes first.
    if (lose) p->flags2 &= ~PEER_AUTO_ACCELERATOR;
  }
}

// The first source that answers wins: the form's default actions, then the label set for the key,
// then the text already on the node. With none of these, a key action that is not predefined is
// hidden.
void keyLabelForAction(Form* form, ActionPeer* peer, const char* name) {
  DomNode* formNode = form ? form->guiNode : window_getCurrentFormNode();
  DomNode* node = peer->guiNode;
  if (formNode && name) {
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (DomNode* da = formNode->firstChild; da; da = da->next) {
      if (da->tagName != N_DefaultActions) continue;
      for (DomNode* ad = da->firstChild; ad; ad = ad->next) {
        // The form file keeps its action defaults here as Action nodes.
        bool entry = ad->tagName == N_ActionDefault || ad->tagName == N_Action;
        if (!entry || !mydom_testAttributeS(ad, A_acceleratorName, lower.c_str())) continue;
        s_ass(&peer->label, mydom_getAttr(ad, A_text));
        setFlag(peer, PEER_NO_VIEW, mydom_getAttrI(ad, A_hidden) != 0);
        if (peer->label && node) mydom_setAttr(node, A_text, peer->label);
        return;
      }
      // Only the first DefaultActions node of the form is searched.
      break;
    }
  }
  const char* keyLabel = name ? qbxGetKeyLabel(qbxKeyNumber(name)) : nullptr;
  if (keyLabel) {
    std::string t = trimmed(keyLabel);
    s_ass(&peer->label, mystr_getUnique(t.c_str()));
    // A label of blanks only is trimmed to an empty text, which hides the action.
    setFlag(peer, PEER_NO_VIEW, t.empty());
    if (node) mydom_setAttr(node, A_text, peer->label);
    return;
  }
  MyString* own = node ? mydom_getAttr(node, A_text) : nullptr;
  if (own) {
    s_ass(&peer->label, own);
  } else if (!(peer->flags & PEER_PREDEFINED)) {
    setFlag(peer, PEER_NO_VIEW, (peer->flags & PEER_KEY) != 0);
  }
  if (peer->label && node) mydom_setAttr(node, A_text, peer->label);
}

void predefinedAction_applyColumns(ActionPeer* peer, int row) {
  if (row <= PA_NONE || row >= PA_COUNT || !peer->guiNode) return;
  const PredefinedAction& a = predefinedActions[row];
  DomNode* node = peer->guiNode;
  // The accelerator name replaces what the node has, while view and validate are filled in only
  // where the node has none.
  if (a.acceleratorName) mydom_setAttrS(node, A_acceleratorName, a.acceleratorName);
  // An action default may already have given the node its own view and validation.
  if (a.defaultView && !mydom_getAttrNode(node, A_defaultView)) {
    mydom_setAttrS(node, A_defaultView, a.defaultView);
    // The view flags are derived from the attribute, so they must be read again after it changes.
    readDefaultView(peer);
  }
  if (a.validate && !mydom_getAttrNode(node, A_validate)) mydom_setAttrS(node, A_validate, a.validate);
}

void readDefaultView(ActionPeer* peer) {
  MyString* v = peer->guiNode ? mydom_getAttr(peer->guiNode, A_defaultView) : nullptr;
  peer->flags2 &= ~(PEER_VIEW_AUTO | PEER_VIEW_NO);
  // A missing attribute counts as "auto"; a value other than "auto" and "no" leaves both flags
  // cleared.
  if (!v) {
    peer->flags2 |= PEER_VIEW_AUTO;
    return;
  }
  if (mystr_equalsS(v, "auto")) peer->flags2 |= PEER_VIEW_AUTO;
  if (mystr_equalsS(v, "no")) peer->flags2 |= PEER_VIEW_NO;
}

// Turns "auto" into a fixed answer: "no" if this peer has a real view, or if one of the model's
// two peers has a real view and a view count above 0, else "yes".
void applyAutoDefaultView(ActionPeer* peer) {
  bool no = (peer->flags2 & PEER_REAL_VIEW) != 0;
  if (NAction* a = peer->actionModel) {
    for (ActionPeer* q : {a->peer, a->groupPeer})
      no = no || (q && q->viewCount > 0 && (q->flags2 & PEER_REAL_VIEW));
  }
  if (peer->guiNode) mydom_setAttrS(peer->guiNode, A_defaultView, no ? "no" : "yes");
}

}  // extern "C"
