// Key dispatch of the dialogs: one key reported by the front end (or
// re-applied by the state machine after a NOENTRY field) goes through the
// OPTIONS dialog keys, the MENU letters, the type-ahead seek, the action bound
// to it, the current field's editing, and what is left becomes navigation.
// Also the built-in behaviour of the predefined actions fired without a
// program trigger.
//
// The key-name and predefined-action tables of the model are in
// ndialog_keys.cpp; this file only acts on them.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myKeyLabel.h"
#include "myLog.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "qbxlib.h"
#include "uiClasses.h"

namespace {

// The values are the codes that keyCodeName in ndialog_keys.cpp turns into names, such as 2000 for
// "Up" and 2016 for "KEY_accept". A number changed in one place only would break the lookup of
// actions by key.
constexpr int kTab = 9;
constexpr int kReturn = 13;
constexpr int kSlash = 47;
constexpr int kUp = 2000;
constexpr int kDown = 2001;
constexpr int kLeft = 2002;
constexpr int kRight = 2003;
constexpr int kNext = 2005;
constexpr int kPrev = 2006;
constexpr int kHelp = 2008;
constexpr int kInterrupt = 2011;
constexpr int kInsert = 2014;
constexpr int kDelete = 2015;
constexpr int kAccept = 2016;
constexpr int kShiftTab = 2022;
constexpr int kAppend = 2024;

bool textMode() { return ui_type == 0; }
bool isDisplayArray(Dialog* d) { return (d->kindFlags & DLG_IS_DISPLAY_ARRAY) != 0; }
bool isMD(Dialog* d) { return (d->kindFlags & DLG_IS_MD) != 0; }

// A typed character is kept as code 0 with its text, a special key as its code with the text
// freed. useKey hands both values to the field's editing, so the two must change together or an
// old text would go along with a new code.
void setLastKey(int code, const char* text) {
  dialog_lastKeyCode = code;
  if (text && *text)
    s_ass(&dialog_lastKeyText, mystr_create(text));
  else
    s_free(&dialog_lastKeyText);
}

// Keys outside this list, such as Left or Tab, make useKey store 0 in lastNavKey.
bool isNavKey(int n) {
  switch (n) {
    case kUp: case kDown: case kNext: case kPrev: case kInsert: case kDelete: case kAccept: return true;
    default: return false;
  }
}

// Goes to a row through the row change, as a navigation move.
void goToRow(Dialog* d, int row) {
  NArray* ca = d->currArray;
  if (!ca) return;
  // The row goes on unchecked: callers pass currRow - 1 or currRow + 1 even at the ends of the
  // array.
  changeRowEvent(d, row, 1);
  ca->flags2 |= NARR_ROW_CHANGED;
}

// The tab item that holds the array.
NTabItem* itemOfArray(Dialog* d, NArray* na) {
  for (NTabItem* t = d->tabItems; t; t = t->next)
    if (t->type == TI_ARRAY && t->object == na) return t;
  // Null means that no tab item holds the array; tabOut then searches from the current item.
  return nullptr;
}

// Until a group has become current, the first group of the dialog stands in for it.
NGroup* currentGroup(Dialog* d) { return d->currGroup ? d->currGroup : d->groups; }

bool isListAction(ActionPeer* p) {
  NAction* a = p ? p->actionModel : nullptr;
  if (!a) return false;
  if (a->flags & NACT_LIST_ACTION) return true;
  return a->predefined == PA_INSERT || a->predefined == PA_APPEND || a->predefined == PA_DELETE ||
         a->predefined == PA_UPDATE;
}

// nextItem and prevItem take only the dialog, so currItem is switched to the array's own item
// while they search and put back before the event fires. Nothing happens when the search finds no
// item or comes back to the array itself.
void tabOut(Dialog* d, bool backwards) {
  NArray* ca = d->currArray;
  if (!ca) return;
  NTabItem* here = itemOfArray(d, ca);
  NTabItem* saved = d->currItem;
  if (here) d->currItem = here;
  NTabItem* target = backwards ? prevItem(d) : nextItem(d);
  d->currItem = saved;
  if (target && target != here) nextItemEvent(d, target);
}

// Expanding or collapsing renumbers the visual rows, so the current row is remembered as a program
// index and translated back once the tree information is rebuilt. If program row 7 was visual row
// 3 and is visual row 5 afterwards, currRow becomes 5.
void treeExpansion(Dialog* d, bool expand) {
  NArray* ca = d->currArray;
  if (!ca || !ca->tree || !ca->tree->superRoot) return;
  int program = ca->currRow >= 0 ? programIndexOf(ca, ca->currRow) : -1;
  expandAll(ca, ca->tree->superRoot->firstChild, expand ? 1 : 0);
  buildTreeInfo(ca);
  if (program >= 0) {
    int v = visualIndexOf(ca, program);
    if (v >= 0) ca->currRow = v;
  }
  refreshArray(ca);
}

void editCopy(Dialog* d) {
  NArray* ca = d->currArray;
  if (!ca) return;
  StringBuffer* sb = StringBuffer_create();
  myobj_retain(sb);  // the channel writing into it holds and lets go of it too
  MyString* text = nullptr;
  // A result of 0 sends NULL to the front end, while a nonzero result without buffer text sends an
  // empty string.
  s_ass(&text, selectionToString(ca, sb) ? mystr_create(sb->str ? sb->str : "") : mystr_createQbxNull());
  myobj_release(sb);
  Field f{&text, &FT_String};
  ui_frontCall(0, "standard", "cbset", &f, 1, nullptr, 0);
  s_free(&text);
}

void noRoom(Dialog* d) { showError(&d->currField, -1307); }

}  // namespace

extern "C" {

// Tab, Left and Right move between fields when there is a current field or the dialog is of the MD
// kind, and otherwise step one row. The method calls itself at most once per key: Return hands
// over to Tab and Up to Left, and neither of these calls it again.
void navigateKey(Dialog* d, int code) {
  NArray* ca = d->currArray;
  bool fieldMoves = isMD(d) || d->currField;
  switch (code) {
    case kReturn:
      // In a read-only array Return goes down a row even when a field is current.
      if (ca && (ca->flags & NARR_READONLY)) return goToRow(d, ca->currRow + 1);
      return navigateKey(d, kTab);
    case kTab:
    case kRight:
      if (fieldMoves) return tabEvent(d, 0, 0);
      if (ca) goToRow(d, ca->currRow + 1);
      return;
    case kSlash:
      if (textMode() && ca && (ca->flags & NARR_READONLY)) callQbxfind(ca);
      return;
    case kUp:
      if (ca) return goToRow(d, ca->currRow - 1);
      return navigateKey(d, kLeft);
    case kLeft:
    case kShiftTab:
      if (fieldMoves) return tabEvent(d, 1, 0);
      if (ca) goToRow(d, ca->currRow - 1);
      return;
    case kDown:
      if (ca) return goToRow(d, ca->currRow + 1);
      if (fieldMoves) tabEvent(d, 0, 1);
      return;
    case kNext:
    case kPrev:
      if (ca) changeRowOffsetEvent(d, code == kNext ? 1 : -1);
      return;
    default: return;
  }
}

// Each early return means the key is used up. n is the code that actions are looked up with and c
// the code after the OPTIONS mapping. If F5 (3004) is the next-page key, n is 3004 and c is 2005:
// a display array first tries an action on 3004, and only then, with a current array, does n
// become 2005.
void useKey(Dialog* d, const char* text) {
  if (!d || !text) return;
  // 1. The key code; the interrupt key raises INT_FLAG.
  int n = qbxKeyNumber(text);
  if (n == kInterrupt) qbx_intflag = 1;
  // 2. The code behind the built-in behaviour, after the OPTIONS keys.
  int c = n;
  // Codes of 0 or less are not compared, so an OPTIONS key set to 0 never matches typed text.
  if (n > 0) {
    if (n == dialog_acceptKey) c = kAccept;
    else if (n == dialog_nextKey) c = kNext;
    else if (n == dialog_previousKey) c = kPrev;
    else if (n == dialog_helpKey || n == kHelp) {
      if (showHelpFor(currentGroup(d), d->currField) == 0) return;
      // No help to show: the key behaves as the help key code, so an action bound to it fires.
      c = n = kHelp;
    } else if (n == dialog_deleteKey) c = kDelete;
    else if (n == dialog_insertKey) c = kInsert;
    else if (n == dialog_appendKey) c = kAppend;
    else if (n == dialog_cancelKey) c = kInterrupt;
  }
  // 3. / 4.
  bool printable = n <= 0 || (n >= 32 && n <= 255);
  // A menu gets the code as pressed and leaves here, before the last key or the navigation record
  // changes.
  if (d->kindFlags & DLG_IS_MENU) return menu_useKey(d, n, text);
  if (printable) {
    // 5. One typed character: the type-ahead seek, else the last key and an action of a display array.
    wchar_t wc;
    std::mbstate_t st{};
    size_t len = std::strlen(text);
    // The decoded length must equal the whole text, which lets through exactly one character. A
    // two-byte UTF-8 letter gives 2 of 2 and passes, "ab" gives 1 of 2 and is dropped, and the
    // error results of mbrtowc cannot equal a real length.
    if (len == 0 || std::mbrtowc(&wc, text, len, &st) != len) return;
    // A character used by the seek is not recorded as the last key and is not offered to an
    // action.
    if (seekRow(d, n, text)) return;
    resetSeek();
    setLastKey(0, text);
    if (isDisplayArray(d)) {
      if (ActionPeer* p = activeActionByKey(d, n, text)) {
        actionEvent(d, p);
        return;
      }
    }
  } else {
    // 6. A special key.
    setLastKey(n, nullptr);
    d->lastNavRow = -1;
    d->lastNavKey = isNavKey(n) ? n : 0;
    if (isDisplayArray(d)) {
      if (ActionPeer* p = activeActionByKey(d, n, nullptr)) {
        actionEvent(d, p);
        return;
      }
    }
  }
  // 7. The built-in keys.
  NArray* ca = d->currArray;
  switch (c) {
    case kTab:
    case kShiftTab:
      // Outside text mode these two keys navigate at once, so neither the action lookup of step 8
      // nor the field's editing sees them.
      if (!textMode()) return navigateKey(d, n);
      break;
    case kNext:
    case kPrev:
      if (ca) {
        // The page key replaces the pressed key everywhere, so the last key, the navigation record
        // and the lookup below agree on 2005 or 2006.
        setLastKey(c, nullptr);
        d->lastNavRow = -1;
        d->lastNavKey = c;
        n = c;
      }
      break;
    case kInsert:
    case kDelete:
    case kAppend:
      if (ca) {
        if (isDisplayArray(d)) {
          ActionPeer* p = activeActionByKey(d, c, nullptr);
          // In a display array the mapped code counts only if an active list action is bound to
          // it; otherwise n stays the key that was pressed.
          if (!p || !isListAction(p)) break;
        }
        dialog_lastKeyCode = c;
        n = c;
      }
      break;
    case kInterrupt:
    case kAccept:
      dialog_lastKeyCode = c;
      n = c;
      break;
    default: break;
  }
  // 8. The action bound to the key.
  d->trigger = 0;
  ActionPeer* p = activeActionByKey(d, n, printable ? text : nullptr);
  // In a display array a PEER_KEY action had its turn in step 5 or 6 with the key as pressed. It
  // is passed over here, so it does not fire for a code reached only through the OPTIONS mapping.
  if (p && !(isDisplayArray(d) && (p->flags & PEER_KEY))) {
    actionEvent(d, p);
    return;
  }
  // 9. Navigation when no field takes the key.
  FieldEdit* f = d->currField;
  if (!f || (f->widget && mydom_getAttrIDef(f->widget, A_notEditable, 0) != 0) || edit_isNotEditable(f))
    return navigateKey(d, n);
  // 10. The field's editing.
  int r = edit_useKey(f, dialog_lastKeyCode, dialog_lastKeyText ? dialog_lastKeyText->chars : "");
  // The result decides what follows: 1 passes the key to navigation, 4 marks the input as
  // modified, 0 leaves that mark alone, 2 and 3 end the key, and a negative value is an error
  // number to show.
  switch (r) {
    case 1: return navigateKey(d, n);
    case 4:
      d->inputFlags |= DLG_MODIFIED;
      // The change event takes the place of the auto-next move for this key.
      if (wantsImmediateChange(d, f)) {
        d->zz_event = ZZ_VALUE_CHANGED;
        return;
      }
      [[fallthrough]];
    case 0:
      if (edit_isAutoNextCond(f)) tabEvent(d, 0, 0);
      return;
    case 2:
    case 3: return;
    default:
      if (r < 0) showError(&d->currField, r);
      return;
  }
}

// An inactive action does nothing. Several cases only leave a request in zz_event or trigger, and
// set the last key as if the matching key had been pressed.
void runPredefinedAction(Dialog* d, ActionPeer* a) {
  NAction* model = a ? a->actionModel : nullptr;
  if (!model || !(model->flags & NACT_ACTIVE)) return;
  NArray* ca = d->currArray;
  switch (model->predefined) {
    case PA_ACCEPT:
      d->lastNavRow = -1;
      d->lastNavKey = kAccept;
      setLastKey(kAccept, nullptr);
      dialog_accept(d);
      break;
    case PA_CANCEL:
      qbx_intflag = 1;
      cancelEvent(d);
      break;
    case PA_NEXTROW:
      if (ca) goToRow(d, ca->currRow + 1);
      break;
    case PA_PREVROW:
      if (ca) goToRow(d, ca->currRow - 1);
      break;
    case PA_FIRSTROW:
    case PA_LASTROW: {
      if (!ca) break;
      bool first = model->predefined == PA_FIRSTROW;
      d->lastNavRow = -1;
      // The jump is recorded as Up for the first row and Down for the last, since neither action
      // has a key code of its own.
      d->lastNavKey = first ? kUp : kDown;
      setLastKey(d->lastNavKey, nullptr);
      goToRow(d, first ? 0 : rowCount(ca) - 1);
      break;
    }
    case PA_CLOSE: {
      qbx_intflag = 1;
      if (d->kindFlags & DLG_IS_MENU) {
        ActionPeer* k = activeActionByKey(d, kInterrupt, nullptr);
        if (k && k->actionModel) {
          d->trigger = k->actionModel->trigger;
          break;
        }
      }
      // Closing acts as the cancel action: its trigger runs if it has one, else cancelEvent does.
      // A cancel action whose node is inactive stops both, and one without a node counts as
      // active.
      ActionPeer* cancel = peerByName(d->actionPeers, "cancel");
      if (!cancel || !cancel->actionModel) {
        cancelEvent(d);
      } else if (!cancel->guiNode || mydom_getAttrIDef(cancel->guiNode, A_active, 1)) {
        if (cancel->actionModel->trigger >= 1)
          d->trigger = cancel->actionModel->trigger;
        else
          cancelEvent(d);
      }
      break;
    }
    case PA_HELP:
      showHelpFor(currentGroup(d), d->currField);
      rtsAccu = 0;
      break;
    case PA_INSERT:
      if (!ca || (ca->permissions & NARR_NO_INSERT)) break;
      // A negative maxCount sets no limit. With maxCount 10 and 10 rows the insert is refused with
      // an error, whereas a missing permission above ends it silently.
      if ((ca->flags & NARR_READONLY) || (ca->maxCount >= 0 && ca->arrCount >= ca->maxCount) || !hasRoom(ca)) {
        noRoom(d);
        break;
      }
      setLastKey(kInsert, nullptr);
      d->lastNavKey = kInsert;
      d->lastNavRow = -1;
      if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.insertEvent\n");
      d->zz_event = ZZ_INSERT;
      break;
    case PA_APPEND:
      if (!ca || (ca->permissions & NARR_NO_APPEND)) break;
      if ((ca->flags & NARR_READONLY) || (ca->maxCount >= 0 && ca->arrCount >= ca->maxCount) || !hasRoom(ca)) {
        noRoom(d);
        break;
      }
      d->lastNavKey = 0;
      d->lastNavRow = -1;
      setLastKey(kAppend, nullptr);
      appendEvent(&d->zz_event);
      break;
    case PA_DELETE:
      if (ca && !(ca->permissions & NARR_NO_DELETE)) {
        if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.deleteEvent\n");
        d->zz_event = ZZ_DELETE;
      }
      break;
    case PA_TAB_OUT_NEXT: tabOut(d, false); break;
    case PA_TAB_OUT_PREV: tabOut(d, true); break;
    case PA_EXPANDALL: treeExpansion(d, true); break;
    case PA_COLLAPSEALL: treeExpansion(d, false); break;
    case PA_EDITCOPY: editCopy(d); break;
    case PA_UPDATE: break;
    case PA_FIND:
      if (ca) callQbxfind(ca);
      break;
    case PA_FINDNEXT:
      if (ca) findInArray(ca, 1);
      break;
    case PA_LEFT:
      if (!ca) break;
      // On the first column, or without a field, Left wraps to the last column of the row before,
      // so nextField is set along with the row change.
      if (d->currField && d->currField != firstColumn(ca)) {
        navigateKey(d, kLeft);
      } else {
        changeRowEvent(d, ca->currRow - 1, 0);
        ca->flags2 |= NARR_ROW_CHANGED;
        ca->nextField = lastColumn(ca);
      }
      break;
    case PA_RIGHT: navigateKey(d, kRight); break;
    default: break;
  }
}

}  // extern "C"
