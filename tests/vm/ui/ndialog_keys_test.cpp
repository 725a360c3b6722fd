// Predefined actions and key names: key-code names, the lookup of an action
// by key, typed character or accelerator name, automatic menu letters, key
// labels and the defaultView of an action.
#include <gtest/gtest.h>

#include <string>

#include "myKeyLabel.h"
#include "myMultiByte.h"
#include "ndialog_fixture.h"

namespace {

using ndtest::S;

// Function keys count up from 3000, so Fn is 2999 + n: F5 is 3004 and F255, the last, is 3254.
// Codes 1 to 26 are the control letters, but 9 and 13 go by Tab and Return. A printable character
// such as 65 has no name, while the space does.
TEST(KeyCodeName, NamesAndGaps) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {{9, "Tab"},       {1, "Control-a"},  {26, "Control-z"}, {13, "Return"},      {27, "Escape"},
               {32, "Space"},    {3000, "F1"},      {3004, "F5"},      {3254, "F255"},       {3255, nullptr},
               {2019, nullptr},  {2004, nullptr},   {2006, "Prev"},    {2011, "KEY_interrupt"}, {4003, "Delete"},
               {0, nullptr},     {65, nullptr}};
  for (const Case& c : cases) {
    const char* n = keyCodeName(c.code);
    if (c.name)
      EXPECT_STREQ(n, c.name) << c.code;
    else
      EXPECT_EQ(n, nullptr) << c.code;
  }
}

// The names are the front end's spelling, but name the same keys as the
// runtime's key-name service.
TEST(KeyCodeName, NamesTheCodesTheKeyServiceNames) {
  // The range starts below zero and runs past the last named codes, so gaps are compared as well
  // as names. The three codes excluded below must be named by both services, but their names need
  // not convert back to the same code.
  for (int code = -1; code < 5000; code++) {
    bool named = keyCodeName(code) != nullptr;
    EXPECT_EQ(named, qbxKeyName(code) != nullptr) << code;
    if (named && code != 2006 && code != 2018 && code != 4003) {
      EXPECT_EQ(qbxKeyNumber(keyCodeName(code)), code) << keyCodeName(code);
    }
  }
}

TEST(PredefinedActions, KeysAgreeWithTheKeyNames) {
  // The table is indexed by the PA_ constants, and slot 0 is a nameless placeholder, which is why
  // the loop below starts at 1.
  EXPECT_EQ(predefinedActions[PA_NONE].name, nullptr);
  struct Case {
    int row;
    const char* key;
  } cases[] = {{PA_ACCEPT, "accept"}, {PA_CANCEL, "interrupt"}, {PA_NEXTROW, "down"}, {PA_PREVROW, "up"},
               {PA_HELP, "help"},     {PA_INSERT, "insert"},    {PA_APPEND, "append"}, {PA_DELETE, "delete"},
               {PA_UPDATE, "return"}, {PA_LEFT, "left"},        {PA_RIGHT, "right"}};
  for (const Case& c : cases) EXPECT_EQ(predefinedActions[c.row].key, qbxKeyNumber(c.key)) << c.key;
  // Actions missing from the cases must have key 0, so giving another action a key means adding a
  // row above.
  for (int i = 1; i < PA_COUNT; i++) {
    const PredefinedAction& a = predefinedActions[i];
    bool keyed = false;
    for (const Case& c : cases) keyed = keyed || c.row == i;
    if (!keyed) {
      EXPECT_EQ(a.key, 0) << a.name;
    }
  }
}

// Peers are added to hand-built dialogs and looked up directly, so no key event or running dialog
// is involved.
class KeyLookup : public ndtest::DialogTest {};

TEST_F(KeyLookup, KeysCharactersAndAcceleratorNames) {
  Dialog* d = newDialog();
  ActionPeer* skipped = addActionPeer(d, S("hidden"), 1);  // key-only: passed over
  // This peer holds the same keys as f5 and byChar below. The lookups for 3004 and "x" therefore
  // fail if key-only peers are not passed over.
  peer_addKey(skipped, 3004, 0);
  peer_addKey(skipped, 'x', L'X');
  ActionPeer* byChar = addActionPeer(d, S("x"), 0);
  byChar->flags |= PEER_KEY;
  peer_addKey(byChar, 0, L'X');
  ActionPeer* byCode = addActionPeer(d, S("y"), 0);
  peer_addKey(byCode, 'y', 0);
  ActionPeer* f5 = addActionPeer(d, S("refresh"), 0);
  peer_addKey(f5, 3004, 0);
  ActionPeer* named = addActionPeer(d, S("zoom"), 0);
  // The accelerator attributes are consulted only for peers with this flag, and the third name
  // counts as well as the first.
  named->flags |= PEER_NAMED;
  mydom_setAttrS(named->guiNode, A_acceleratorName3, "f6");
  ActionPeer* plain = addActionPeer(d, S("plain"), 0);  // not a named action: its names are not looked at
  mydom_setAttrS(plain->guiNode, A_acceleratorName, "F7");
  struct Case {
    int code;
    const char* text;
    // A typed character matches the stored capital, with or without a code, but "xy" is not a
    // single character and finds nothing. A code is also turned into its name: 3005 is F6, which
    // matches "f6" in any case. The text "F6" without a code is not tried as a name.
    ActionPeer* found;
  } cases[] = {
      {'x', "x", byChar},  {0, "x", byChar},   {'y', "y", byCode},   {0, "y", nullptr}, {'x', "xy", nullptr},
      {3004, nullptr, f5}, {3005, nullptr, named}, {0, "F6", nullptr}, {3006, nullptr, nullptr}, {0, "", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(actionByKey(d->actionPeers, c.code, c.text), c.found) << c.code << " " << (c.text ? c.text : "");

  // F5 found through an acceleratorName instead of a key, in any case.
  f5->keyCount = 0;
  // With no keys counted, only the accelerator attribute can still lead to this peer.
  f5->flags |= PEER_NAMED;
  mydom_setAttrS(f5->guiNode, A_acceleratorName, "f5");
  EXPECT_EQ(actionByKey(d->actionPeers, 3004, nullptr), f5);
  mydom_setAttrS(f5->guiNode, A_acceleratorName, "F5");
  EXPECT_EQ(actionByKey(d->actionPeers, 3004, nullptr), f5);

  // The active lookup stops at the first peer found, active or not.
  mydom_setAttrI(byChar->guiNode, A_active, 0);
  EXPECT_EQ(activeActionByKey(d, 'x', "x"), nullptr);
  mydom_setAttrI(byChar->guiNode, A_active, 1);
  EXPECT_EQ(activeActionByKey(d, 'x', "x"), byChar);
}

TEST_F(KeyLookup, KeyActionByAcceleratorName) {
  Dialog* d = newDialog();
  ActionPeer* program = addActionPeer(d, S("mine"), 0);  // neither predefined nor a key action
  // Holds F2 (3001), yet the search for "f2" must fail, because only key actions and predefined
  // actions take part.
  peer_addKey(program, 3001, 0);
  ActionPeer* key = addActionPeer(d, S("f3"), 0);
  key->flags |= PEER_KEY;
  peer_addKey(key, 3002, 0);
  ActionPeer* accept = addActionPeer(d, S("accept"), 0);
  accept->flags |= PEER_PREDEFINED;
  peer_addKey(accept, 2016, 0);
  struct Case {
    const char* text;
    // Case is ignored, so "F3" finds the action f3, but the whole name has to match: "a" does not
    // find accept.
    ActionPeer* found;
  } cases[] = {{"F3", key}, {"accept", accept}, {"f2", nullptr}, {"a", nullptr}, {"f9", nullptr}, {"", nullptr}};
  for (const Case& c : cases) EXPECT_EQ(keyActionByAcceleratorName(d->actionPeers, c.text), c.found) << c.text;
}

TEST_F(KeyLookup, AutomaticMenuLetters) {
  Dialog* m = newDialog(N_Menu);
  // The candidate letter is the capital first letter of the text, or of the name when the node has
  // no text.
  auto option = [&](const char* name, const char* text) {
    ActionPeer* p = addActionPeer(m, S(name), 0);
    p->flags |= PEER_MENU_OPTION;
    if (text) mydom_setAttrS(p->guiNode, A_text, text);
    return p;
  };
  ActionPeer* print = option("print", "Print");
  ActionPeer* preview = option("preview", "preview");  // shares P with print: neither keeps it
  ActionPeer* edit = option("edit", nullptr);          // unique first letter of the name
  ActionPeer* delete_ = option("delete", "Delete");    // D is another option's explicit letter
  ActionPeer* quit = option("quit", "Quit");
  // An explicit letter in any numbered accelerator attribute takes D away from delete. It stays in
  // the attribute and is not copied to the peer, so quit ends with letter 0.
  mydom_setAttrS(quit->guiNode, A_acceleratorName2, "d");
  ActionPeer* keyed = option("save", "Save");  // holds S but has keys: no collision
  keyed->keyCount = 1;
  keyed->keys[0] = 3000;
  keyed->accW[0] = L'S';
  ActionPeer* s = option("store", "store");
  assignMenuAccelerators(m);
  struct Case {
    ActionPeer* p;
    bool automatic;
    // The candidate letter stays in accW even when it was refused, as P does for both print and
    // preview. Only the flag tells whether the letter is in effect.
    wchar_t letter;
  } cases[] = {{print, false, L'P'}, {preview, false, L'P'}, {edit, true, L'E'}, {delete_, false, L'D'},
               {quit, false, 0},     {s, true, L'S'}};
  for (const Case& c : cases) {
    EXPECT_EQ((c.p->flags2 & PEER_AUTO_ACCELERATOR) != 0, c.automatic) << c.p->name->chars;
    EXPECT_EQ(c.p->accW[0], c.letter) << c.p->name->chars;
  }
}

TEST_F(KeyLookup, SingleCharacterAccelerators) {
  DomNode* a = child(child(windowNode, N_Menu), N_MenuAction);
  int utf8 = myUTF8;
  // The second case is two bytes but one character in UTF-8, so the result depends on this global
  // mode, which is put back at the end.
  myUTF8 = 1;
  struct Case {
    const char* value;
    wchar_t c;
  } cases[] = {{"q", L'q'}, {"\xc3\xa9", L'\u00e9'}, {"qq", 0}, {"", 0}, {"\x01", 0}};
  for (const Case& c : cases) {
    mydom_setAttrS(a, A_acceleratorName, c.value);
    EXPECT_EQ(singleCharAccelerator(a, A_acceleratorName), c.c) << c.value;
  }
  EXPECT_EQ(singleCharAccelerator(a, A_acceleratorName4), 0);
  myUTF8 = utf8;
}

TEST_F(KeyLookup, KeyLabelPrecedence) {
  Dialog* d = newDialog();
  // The label is sought first in the form's default action whose accelerator names the key,
  // ignoring case, then in the key's own label, then in the text of the action's node.
  DomNode* defaults = child(formNode, N_DefaultActions);
  DomNode* def = child(defaults, N_Action);
  mydom_setAttrS(def, A_acceleratorName, "f9");
  mydom_setAttrS(def, A_text, "From form");
  // A hidden default still supplies its text, but the action loses its view.
  mydom_setAttrI(def, A_hidden, 1);
  // Key labels are global and set by code: 3009 is F10 and 3010 is F11. They are removed at the
  // end so that other tests do not see them.
  qbxSetKeyLabel(3009, "  From key  ");
  qbxSetKeyLabel(3010, "   ");

  ActionPeer* p = addActionPeer(d, S("x"), 0);
  keyLabelForAction(form.get(), p, "F9");  // the form's default wins over the key label
  EXPECT_STREQ(p->label->chars, "From form");
  EXPECT_TRUE(p->flags & PEER_NO_VIEW);
  EXPECT_STREQ(mydom_getAttrSS(p->guiNode, "text"), "From form");

  ActionPeer* k = addActionPeer(d, S("y"), 0);
  keyLabelForAction(form.get(), k, "F10");  // the key's label, trimmed
  EXPECT_STREQ(k->label->chars, "From key");
  EXPECT_FALSE(k->flags & PEER_NO_VIEW);
  EXPECT_STREQ(mydom_getAttrSS(k->guiNode, "text"), "From key");

  ActionPeer* blank = addActionPeer(d, S("z"), 0);
  keyLabelForAction(form.get(), blank, "F11");  // a blank label hides the action
  EXPECT_STREQ(blank->label->chars, "");
  EXPECT_TRUE(blank->flags & PEER_NO_VIEW);

  ActionPeer* own = addActionPeer(d, S("w"), 0);
  mydom_setAttrS(own->guiNode, A_text, "Own");
  keyLabelForAction(form.get(), own, "F12");  // no default, no label: the node's text
  EXPECT_STREQ(own->label->chars, "Own");

  ActionPeer* key = addActionPeer(d, S("v"), 0);
  key->flags |= PEER_KEY;
  keyLabelForAction(form.get(), key, "F13");  // a key action without any label has no view
  EXPECT_EQ(key->label, nullptr);
  EXPECT_TRUE(key->flags & PEER_NO_VIEW);
  // The flag is set beforehand because the question is whether the call clears it.
  key->flags = PEER_KEY | PEER_PREDEFINED | PEER_NO_VIEW;
  keyLabelForAction(form.get(), key, "F13");  // predefined ones keep their flag
  EXPECT_TRUE(key->flags & PEER_NO_VIEW);

  qbxSetKeyLabel(3009, nullptr);
  qbxSetKeyLabel(3010, nullptr);
}

TEST_F(KeyLookup, DefaultViewFlags) {
  Dialog* d = newDialog();
  ActionPeer* p = addActionPeer(d, S("nextrow"), 0);
  struct Case {
    const char* value;
    int flags;
  } cases[] = {{nullptr, PEER_VIEW_AUTO}, {"auto", PEER_VIEW_AUTO}, {"no", PEER_VIEW_NO}, {"yes", 0}};
  for (const Case& c : cases) {
    if (c.value)
      mydom_setAttrS(p->guiNode, A_defaultView, c.value);
    else
      mydom_removeAttr(p->guiNode, A_defaultView);
    // Starting with a stale "no" flag shows that the old choice is replaced, while the unrelated
    // real-view flag survives. A missing attribute counts as "auto", and "yes" is stored as
    // neither flag.
    p->flags2 = PEER_REAL_VIEW | PEER_VIEW_NO;
    readDefaultView(p);
    EXPECT_EQ(p->flags2, PEER_REAL_VIEW | c.flags) << (c.value ? c.value : "(none)");
  }

  // "auto": yes unless the action already shows somewhere.
  ActionPeer* q = addActionPeer(d, S("grp.nextrow"), 0);
  // The model links the action's own peer p to q, the peer of the group-qualified name, so a view
  // found on q also counts for p.
  NAction* a = newNAction(nullptr, S("nextrow"), 1);
  a->peer = p;
  a->groupPeer = q;
  p->actionModel = a;
  p->flags2 = 0;
  applyAutoDefaultView(p);
  EXPECT_STREQ(mydom_getAttrSS(p->guiNode, "defaultView"), "yes");
  DomNode* button = child(child(formNode, N_Grid), N_Button);
  peer_addView(q, button);
  applyAutoDefaultView(p);
  EXPECT_STREQ(mydom_getAttrSS(p->guiNode, "defaultView"), "yes");  // a view, but not a real one
  q->flags2 |= PEER_REAL_VIEW;
  applyAutoDefaultView(p);
  EXPECT_STREQ(mydom_getAttrSS(p->guiNode, "defaultView"), "no");
  // Without a model only the peer's own real-view flag can count. This also drops p's pointer to
  // the model before the model is freed below.
  p->actionModel = nullptr;
  p->flags2 = PEER_REAL_VIEW;
  applyAutoDefaultView(p);
  EXPECT_STREQ(mydom_getAttrSS(p->guiNode, "defaultView"), "no");
  // The model was made by this test and belongs to no dialog, so it is freed here; the fixture
  // checks that the NAction pool is back to its starting count.
  freeNAction(a);
}

TEST_F(KeyLookup, PredefinedColumnsKeepWhatActionDefaultsSet) {
  Dialog* d = newDialog();
  ActionPeer* kept = addActionPeer(d, S("nextrow"), 0);
  mydom_setAttrS(kept->guiNode, A_defaultView, "yes");  // as an action default would
  mydom_setAttrS(kept->guiNode, A_acceleratorName, "F4");
  // Brings the flags in line with the attribute first; "yes" leaves both view flags off, and
  // applying the table must not turn one on.
  readDefaultView(kept);
  predefinedAction_applyColumns(kept, PA_NEXTROW);
  EXPECT_STREQ(mydom_getAttrSS(kept->guiNode, "defaultView"), "yes");
  EXPECT_EQ(kept->flags2 & (PEER_VIEW_AUTO | PEER_VIEW_NO), 0);

  ActionPeer* fresh = addActionPeer(d, S("right"), 0);
  // With no attributes set, the table's columns are written to the node, and the flag follows the
  // default view it supplied.
  predefinedAction_applyColumns(fresh, PA_RIGHT);
  EXPECT_STREQ(mydom_getAttrSS(fresh->guiNode, "defaultView"), "no");
  EXPECT_EQ(fresh->flags2 & (PEER_VIEW_AUTO | PEER_VIEW_NO), PEER_VIEW_NO);
  EXPECT_STREQ(mydom_getAttrSS(fresh->guiNode, "acceleratorName"), "Right");

  ActionPeer* cancel = addActionPeer(d, S("cancel"), 0);
  mydom_setAttrS(cancel->guiNode, A_acceleratorName, "Escape");
  predefinedAction_applyColumns(cancel, PA_CANCEL);
  // Columns are applied one by one: validate is filled in from the table although the accelerator
  // was set beforehand and stays as it is.
  EXPECT_STREQ(mydom_getAttrSS(cancel->guiNode, "validate"), "no");
  EXPECT_STREQ(mydom_getAttrSS(cancel->guiNode, "acceleratorName"), "Escape");  // no accelerator column
}

}  // namespace
