// Display statements: MESSAGE, ERROR, DISPLAY AT, DISPLAY TO, CLEAR FORM,
// CLEAR field list, CLEAR SCREEN ARRAY and SCROLL, the attribute lists of these
// statements and the display attributes of fields.
#include <cstring>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myConcat.h"
#include "myConv.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myPCode.h"
#include "qbxlib.h"
#include "vm_interp.h"
#include "windowInternal.h"

namespace {

// Node of the ERROR message now shown, or null. showError keeps a reference of its own on it,
// which window_closeError gives back before it clears the pointer.
DomNode* g_errorNode = nullptr;

// The index is the colour number in the low three bits of a display word, so "red" is 3.
// gui_getCRUH and wordOfText both depend on this order.
const char* const kColors[] = {"white", "yellow", "magenta", "red", "cyan", "green", "blue", "black"};

// A null field counts as 0, so a null attribute value adds no bits to a display word.
int fieldInt(Field* f) {
  int v = 0;
  if (!field_is_null(f)) field_to_int(f, &v);
  return v;
}

// These kinds keep one value node per row in a value list, while other fields hold their value on
// the field node itself. Clearing, scrolling and colouring all branch on this.
bool isArrayField(DomNode* n) {
  return n->tagName == N_Matrix || n->tagName == N_PhantomMatrix || n->tagName == N_TableColumn ||
         n->tagName == N_PhantomColumn;
}

bool isField(DomNode* n) { return isArrayField(n) || n->tagName == N_FormField; }

// Returns the first Message child whose posY equals the line, or null. A message without posY
// counts as line -1.
DomNode* messageOnLine(DomNode* window, int line) {
  for (DomNode* c = window->firstChild; c; c = c->next)
    if (c->tagName == N_Message && mydom_getAttrIDef(c, A_posY, -1) == line) return c;
  return nullptr;
}

// Takes a message out of the tree. When it is the window's own message node, the window's
// reference is given back and the pointer cleared first, so that messageNode does not go on naming
// a removed node.
void removeNode(Window* w, DomNode* n) {
  if (w && n == w->messageNode) {
    mydom_nodeRelease(w->messageNode);
    w->messageNode = nullptr;
  }
  if (n->parent) mydom_removeChild(n->parent, n);
}

// Stores the view's own word in ttyAttr the first time its attributes change.
void keepOwnWord(DomNode* view) {
  // The test on ttyAttr makes this a one-time copy: once stored, the word stays what the view had
  // at first, whatever colours are set later. GUI_NOATTR is stored too. setTtyAttr falls back on
  // this word, so the call has to come before any change of the view's attributes.
  if (view && !mydom_getAttr(view, A_ttyAttr)) mydom_setAttrI(view, A_ttyAttr, gui_getCRUH(view));
}

// Resets only the attributes the node already has and adds no new ones. A node with reverse=1 ends
// with reverse=0, which gui_getCRUH still reports as word 0 and not as GUI_NOATTR.
void clearAttributes(DomNode* n) {
  if (!n) return;
  if (mydom_getAttr(n, A_color)) mydom_setAttrS(n, A_color, "");
  for (MyString* a : {A_reverse, A_underline, A_blink, A_bold})
    if (mydom_getAttr(n, a)) mydom_setAttrI(n, a, 0);
}

void clearViewAttributes(DomNode* field) {
  DomNode* view = field->firstChild;
  // Has to run before the clearing; afterwards the word saved as the view's own would be the
  // emptied one.
  keepOwnWord(view);
  clearAttributes(view);
}

// Clears one field of a form (CLEAR FORM and CLEAR SCREEN ARRAY).
void clearField(DomNode* field) {
  if (!isArrayField(field)) {
    if (mydom_getAttr(field, A_value)) mydom_setAttrS(field, A_value, "");
    clearViewAttributes(field);
    return;
  }
  clearViewAttributes(field);
  // The value nodes stay in the list and only their contents go, so the number of rows in the
  // buffer does not change.
  if (DomNode* list = formField_getValueList(field))
    for (DomNode* v = list->firstChild; v; v = v->next) {
      mydom_setAttrS(v, A_value, "");
      clearAttributes(v);
    }
  if (mydom_getAttr(field, A_aggregateValue)) {
    mydom_setAttrS(field, A_aggregateValue, "");
    if (field->parent) mydom_setAttrI(field->parent, A_size, 0);
  }
  // A Matrix carries size, offset and current row itself, besides those of an enclosing
  // ScrollGrid. growContainer writes the size to both, so both have to be reset.
  if (field->tagName == N_Matrix) {
    mydom_setAttrI(field, A_size, 0);
    mydom_setAttrI(field, A_offset, 0);
    mydom_setAttrI(field, A_currentRow, -1);
  }
}

// Puts a row container back to no rows, offset 0 and current row -1. The values in its columns are
// left to clearField.
void resetContainer(DomNode* n) {
  mydom_setAttrI(n, A_currentRow, -1);
  mydom_setAttrI(n, A_offset, 0);
  mydom_setAttrI(n, A_size, 0);
  // In a tree table the rows live below a TreeInfo node, which walkInitializers inserts as the
  // first child. Its children are removed one at a time from the front, and the TreeInfo node
  // itself stays in place.
  if (n->tagName == N_Table && n->firstChild && n->firstChild->tagName == N_TreeInfo)
    while (DomNode* c = n->firstChild->firstChild) mydom_removeChild(n->firstChild, c);
}

// Recursive walk that stops at fields, because clearField deals with the view and the values below
// them. A Matrix is both container and field and goes through both resets.
void clearWalk(DomNode* n) {
  for (DomNode* c = n->firstChild; c; c = c->next) {
    if (c->tagName == N_Matrix || c->tagName == N_Table || c->tagName == N_ScrollGrid) resetContainer(c);
    if (isField(c))
      clearField(c);
    else
      clearWalk(c);
  }
}

// The search begins at the parent, so n itself is never the answer. A null n or a missing ancestor
// gives null.
DomNode* enclosing(DomNode* n, MyString* tag) {
  for (DomNode* p = n ? n->parent : nullptr; p; p = p->parent)
    if (p->tagName == tag) return p;
  return nullptr;
}

// Clears a field on one screen line (CLEAR field list).
void clearFieldOnLine(DomNode* field, int line) {
  // Marks the field touched even when the line turns out to have no value node.
  mydom_setAttrI(field, A_touched, 1);
  if (isArrayField(field)) {
    DomNode* list = formField_getValueList(field);
    DomNode* v = list ? mydom_getChildByIndex(list, line) : nullptr;
    if (v) {
      mydom_setAttrS(v, A_value, "");
      clearAttributes(v);
    }
  } else if (line == 0) {
    if (mydom_getAttr(field, A_value)) mydom_setAttrS(field, A_value, "");
    clearViewAttributes(field);
  }
}

// Splits a field reference into a name and a zero-based row. Only a T_ScrFld reference carries a
// row; other references are converted to a string and mean row 0.
void screenRef(Field* ref, MyString** name, int* line) {
  *line = 0;
  if (ref->type->ftType == T_ScrFld) {
    // Must match the layout of the data behind a T_ScrFld field. form_lookupEditList declares the
    // same structure and has to be changed along with this one.
    struct ScreenFieldRef {
      const char* name;
      int32_t row;
    };
    auto* sf = static_cast<ScreenFieldRef*>(ref->data);
    *name = mystr_create(sf->name ? sf->name : "");
    *line = sf->row;
  } else {
    *name = field_is_null(ref) ? mystr_create("") : field_to_string(ref);
  }
}

// Cuts trailing blanks, so that a blank-padded name such as "rec.*  " still ends in '*' when the
// callers test its last character.
std::string clipped(MyString* s) {
  std::string t(s->chars, static_cast<size_t>(s->len));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Copies value, image and display attributes from one value node to another.
void copyValueNode(DomNode* view, DomNode* dst, DomNode* src) {
  // Without a source node the target gets an empty value. That is how the rows uncovered by a
  // scroll become blank.
  MyString* empty = mystr_create("");
  MyString* v = src ? mydom_getAttr(src, A_value) : nullptr;
  mydom_setAttr(dst, A_value, v ? v : empty);
  MyString* i = src ? mydom_getAttr(src, A_image) : nullptr;
  // The image is written only if one of the two nodes has one, so rows without images do not gain
  // the attribute.
  if (i || mydom_getAttr(dst, A_image)) mydom_setAttr(dst, A_image, i ? i : empty);
  MyString* const attrs[] = {A_color, A_reverse, A_underline, A_blink, A_bold, A_dim};
  bool srcHas = false, dstHas = false;
  for (MyString* a : attrs) {
    srcHas = srcHas || (src && mydom_getAttr(src, a));
    dstHas = dstHas || mydom_getAttr(dst, a);
  }
  // Attributes come from the source row if it has any. If only the target has some, the view's are
  // taken instead, so a coloured row overwritten by a plain one loses its old colour. If neither
  // has any, nothing needs to change.
  DomNode* from = srcHas ? src : (dstHas ? view : nullptr);
  if (!from) return;
  // Attributes missing in the chosen node are removed from the target, not just left alone;
  // otherwise an old reverse would be mixed with the new colour.
  for (MyString* a : attrs) {
    MyString* x = mydom_getAttr(from, a);
    if (x)
      mydom_setAttr(dst, a, x);
    else if (mydom_getAttr(dst, a))
      mydom_removeAttr(dst, a);
  }
}

// Moves the contents of the value nodes by n rows; the nodes themselves stay where they are.
// Fields without a value list are left alone, and the result is 0 in every case.
int scrollField(DomNode* field, int n, bool up) {
  DomNode* list = isArrayField(field) ? formField_getValueList(field) : nullptr;
  if (!list) return 0;
  int count = mydom_getChildCount(list);
  DomNode* view = field->firstChild;
  if (up) {
    // Going from the first row on, each source row is read before it is overwritten. With 5 rows
    // and n = 2, row 0 takes row 2, row 2 takes row 4, and rows 3 and 4 become empty.
    for (int i = 0; i < count; i++)
      copyValueNode(view, mydom_getChildByIndex(list, i), i + n < count ? mydom_getChildByIndex(list, i + n) : nullptr);
  } else {
    // The opposite direction for the same reason: with 5 rows and n = 2, row 4 takes row 2 first,
    // and rows 1 and 0 are emptied last.
    for (int i = count - 1; i >= 0; i--)
      copyValueNode(view, mydom_getChildByIndex(list, i), i - n >= 0 ? mydom_getChildByIndex(list, i - n) : nullptr);
  }
  return 0;
}

// Common part of both SCROLL directions. Names are looked up as they are reached, so fields before
// an unknown name have already been scrolled when the error is raised.
void scroll(int count, fieldlist* fields, bool up) {
  if (count == 0) {
    QbxFunction* f = vm_currentFunction();
    const char* version = f && f->module && f->module->buildNo ? f->module->buildNo : nullptr;
    // A count of 0 depends on the build number of the calling module, compared as text. With
    // "4.00.04" or a later one, or with none, nothing is scrolled; with "3.10.00" the count
    // becomes 1.
    if (!version || std::strcmp(version, "4.00.04") >= 0) {
      qbx_status = 0;
      return;
    }
    count = 1;
  }
  while (Field* ref = fieldlist_next(fields)) {
    Form* form = window_getForm(window_current);
    if (!form) return winternal::raise(-1114);
    MyString* name;
    int line;
    screenRef(ref, &name, &line);
    std::string n = clipped(name);
    // A name ending in '*' stands for the fields of a screen record. In the error message only the
    // part before the dot is used, so "rec.*" is reported as "rec".
    if (!n.empty() && n.back() == '*') {
      DomNode* record = form_lookupScreenRecord(form, name);
      if (!record) {
        qbx_setErrMsg(n.substr(0, n.find('.')).c_str());
        return winternal::raise(-1108);
      }
      for (DomNode* c = record->firstChild; c; c = c->next)
        if (isFieldPeer(c)) scrollField(formFieldForLink(form, c), count, up);
    } else {
      DomNode* field = form_lookupFormField(form, name);
      if (!field) {
        qbx_setErrMsg(n.c_str());
        return winternal::raise(-1102);
      }
      scrollField(field, count, up);
    }
  }
  qbx_status = 0;
}

// Grows the row count of an edit's container so that its row exists.
void growContainer(FieldEdit* e) {
  DomNode* field = e->formField;
  int index = e->valueIndex;
  if (field->tagName == N_TableColumn) {
    DomNode* table = field->parent;
    if (!table || table->tagName != N_Table) return;
    int offset = mydom_getAttrIDef(table, A_offset, 0);
    int size = mydom_getAttrIDef(table, A_size, 0);
    // The index is a row on the page and the offset is the row at the top of the page. With offset
    // 10, index 2 and size 11, row 12 does not exist yet, so the size becomes 13. Rows beyond the
    // page size do not grow the table.
    if (index < mydom_getAttrIDef(table, A_pageSize, 0) && offset + index >= size)
      mydom_setAttrI(table, A_size, offset + index + 1);
  } else if (field->tagName == N_Matrix) {
    // A Matrix has its row count kept by the ScrollGrid around it. Without such a grid there is
    // nothing to grow.
    DomNode* grid = enclosing(field, N_ScrollGrid);
    if (!grid) return;
    int offset = mydom_getAttrIDef(grid, A_offset, 0);
    int size = mydom_getAttrIDef(grid, A_size, 0);
    if (index < mydom_getAttrIDef(grid, A_pageSize, 0) && offset + index >= size) {
      int grown = offset + index + 1;
      mydom_setAttrI(grid, A_size, grown);
      // Walks all nodes below the grid without recursion, so that the matrices in it get the same
      // size as the grid. The climb back up ends the loop when it reaches the grid.
      for (DomNode* n = grid->firstChild; n;) {
        if (n->tagName == N_Matrix) mydom_setAttrI(n, A_size, grown);
        if (n->firstChild) {
          n = n->firstChild;
          continue;
        }
        while (n != grid && !n->next) n = n->parent;
        n = n == grid ? nullptr : n->next;
      }
    }
  }
}

// Shows edits that have already been bound to fields by form_lookupEdit or form_lookupEditList. It
// relies on formField being set in each edit it does not skip.
void displayEdits(FieldEdit* edits, int word) {
  for (FieldEdit* e = edits; e; e = e->next) {
    // registerEdit sets -1 when the requested line lies outside the field's buffer. Such a value
    // is passed over without an error.
    if (e->valueIndex == -1) continue;
    // The row is made to exist in the container before the value is loaded into it.
    growContainer(e);
    e->flags2 |= EDIT_F2_DISPLAYED;
    setTtyAttr(e, word, 1, window_current);
    edit_setTouched(e, 1);
    edit_loadTarget(e);
    // Reset after the value has been loaded, so that the field is not left marked dirty by the
    // display itself.
    mydom_setAttrI(e->formField, A_dirty, 0);
    mydialog_notifyDisplayTo(e->formField);
  }
}

// Turns words such as "Reverse red" into a display word, here 0x10 | 3 = 0x13. Case is ignored and
// unknown words add nothing. Null or empty text gives GUI_NOATTR, which lets setTtyAttr use its
// defaults, whereas text without a known word gives 0, which setTtyAttr takes as a request for
// plain display.
int wordOfText(MyString* words) {
  if (!words || (words->flags & MYSTR_QBXNULL) || words->len == 0) return GUI_NOATTR;
  int word = 0;
  std::string t(words->chars, static_cast<size_t>(words->len));
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && t[i] == ' ') i++;
    size_t j = t.find(' ', i);
    if (j == std::string::npos) j = t.size();
    std::string w = t.substr(i, j - i);
    i = j;
    if (w == "reverse") word |= 0x10;
    else if (w == "underline") word |= 0x20;
    else if (w == "blink") word |= 0x08;
    else if (w == "bold") word |= 0x40;
    else
      for (int k = 0; k < 8; k++)
        if (w == kColors[k]) word |= k;
  }
  return word;
}

}  // namespace

namespace winternal {

// Uses up the value list and returns its values as one text. The flag concerns the last value only
// and is set if that is a null of type T_String; qbxDisplayAt then blanks a longer part of the
// line. Callers that do not need it pass null.
std::string joinValues(fieldlist* values, bool* lastIsNullString) {
  ConcatBuffer buffer;
  initConcatBuffer(&buffer, 2, 0);
  bool lastNull = false;
  while (Field* f = fieldlist_next(values)) {
    lastNull = f->type->ftType == T_String && field_is_null(f);
    appendFieldToConcatBuffer(&buffer, f);
  }
  // The text has to be copied before the buffer is deleted.
  std::string text = buffer.text ? buffer.text : "";
  deleteConcatBuffer(&buffer);
  if (lastIsNullString) *lastIsNullString = lastNull;
  return text;
}

}  // namespace winternal

extern "C" {

// Reads a node's attributes back as a display word: color="red" with reverse="1" gives 0x13. An
// attribute that is present but "0" sets no bit, yet makes the result 0 instead of GUI_NOATTR, so
// "explicitly plain" and "nothing said" stay distinct.
int gui_getCRUH(DomNode* node) {
  bool any = false;
  int word = 0;
  if (MyString* c = mydom_getAttr(node, A_color)) {
    any = true;
    for (int k = 0; k < 8; k++)
      if (std::strcmp(c->chars, kColors[k]) == 0) word |= k;
  }
  const struct {
    MyString* name;
    int bit;
  } bits[] = {{A_reverse, 0x10}, {A_underline, 0x20}, {A_blink, 0x08}, {A_bold, 0x40}, {A_isPassword, 0x100}};
  for (const auto& b : bits)
    if (MyString* v = mydom_getAttr(node, b.name)) {
      any = true;
      if (std::atoi(v->chars) != 0) word |= b.bit;
    }
  return any ? word : GUI_NOATTR;
}

int form_argList2ttyAttr(fieldlist* attributes, int def) {
  int word = def;
  MyString* style = nullptr;
  form_argList2MsgAttr(attributes, def, &word, &style);
  return word;
}

// The list holds pairs of a code and a value: code 3 adds display bits and code 6 names a style. A
// code without a value ends the reading, and a null list leaves the default word and no style.
void form_argList2MsgAttr(fieldlist* attributes, int def, int* word, MyString** style) {
  bool started = false;
  *word = def;
  *style = nullptr;
  while (attributes) {
    Field* code = fieldlist_next(attributes);
    if (!code) break;
    Field* value = fieldlist_next(attributes);
    if (!value) break;
    int c = fieldInt(code);
    if (c == 3) {
      // The first code 3 discards the default and later ones are added to it. With default 0x10, a
      // single value 3 gives 3, not 0x13, while the values 0x10 and 3 together give 0x13.
      if (!started) *word = 0;
      started = true;
      *word |= fieldInt(value);
    } else if (c == 6) {
      *style = field_is_null(value) ? nullptr : field_to_string(value);
    }
  }
}

// Chooses the display word of a field and writes it to its view or, for DISPLAY on an array field,
// to the value node of the one row, so that the other rows keep their look. If no level supplies a
// word, the target is not changed.
void setTtyAttr(FieldEdit* edit, int word, int displayFlag, Window* w) {
  DomNode* view = edit->view;
  if (!view) return;
  keepOwnWord(view);
  DomNode* target = view;
  if (displayFlag && isArrayField(edit->formField)) {
    if (DomNode* v = edit_getValueNode(edit)) target = v;
  }
  if (word != GUI_NOATTR) {
    // Word 0 asks for plain display, but bit 0x100, the password bit in gui_getCRUH, is carried
    // over from the view's own word.
    if (word == 0) word = mydom_getAttrIDef(view, A_ttyAttr, 0) & 0x100;
    gui_setCRUH(target, word);
    return;
  }
  // Without a word from the statement, the first one found wins: the view's original word, the
  // DISPLAY or INPUT default, the current form's, then the window's. A form's 0 means unset,
  // because newForm zeroes the structure.
  int own = mydom_getAttrIDef(view, A_ttyAttr, GUI_NOATTR);
  int global = displayFlag ? window_displayAttr : dialog_inputAttr;
  Form* f = w ? w->forms : nullptr;
  if (own != GUI_NOATTR)
    gui_setCRUH(target, own);
  else if (global != GUI_NOATTR)
    gui_setCRUH(target, global);
  else if (f && f->attributes != 0)
    gui_setCRUH(target, f->attributes);
  else if (w && w->attributes != 0 && w->attributes != GUI_NOATTR)
    gui_setCRUH(target, w->attributes);
}

int qbxMessage(fieldlist* values, fieldlist* attributes) {
  int r = window_connect(0);
  if (r != 0) return r;
  Window* w = window_current;
  if (!w || !w->guiNode) return 0;
  std::string text = winternal::joinValues(values, nullptr);
  int word;
  MyString* style;
  form_argList2MsgAttr(attributes, GUI_NOATTR, &word, &style);
  int line = window_getMessageLine(w);
  DomNode* m;
  // With ui_type 0 a message belongs to a line and the node on that line is used again. Otherwise
  // each window has one message node, remembered in messageNode.
  if (ui_type == 0) {
    m = messageOnLine(w->guiNode, line);
    if (m) {
      mydom_setAttrI(m, A_isPassword, 0);
    } else {
      m = mydom_createNode(w->guiNode->document, N_Message);
      mydom_setAttrI(m, A_posY, line);
      mydom_appendChild(w->guiNode, m);
    }
    winternal::refreshConsole();
    mydom_setAttrI(gui_getDoc()->root, A_focus, 0);
  } else {
    m = w->messageNode;
    if (!m) {
      m = mydom_createNode(w->guiNode->document, N_Message);
      // The window holds its own reference besides the tree's; removeNode gives it back.
      mydom_nodeRetain(m);
      w->messageNode = m;
      mydom_setAttrI(m, A_posY, line);
      mydom_appendChild(w->guiNode, m);
    }
  }
  mydom_setAttrS(m, A_text, text.c_str());
  // The counter changes with every MESSAGE, so repeating the same text still leaves a change in
  // the node.
  mydom_setAttrI(m, A_count, mydom_getAttrIDef(m, A_count, 0) + 1);
  // The node may have been used before, so a style left by an earlier message has to be removed
  // when this one has none.
  if (style)
    mydom_setAttr(m, A_style, style);
  else if (mydom_getAttr(m, A_style))
    mydom_removeAttr(m, A_style);
  gui_setCRUH(m, word);
  winternal::refreshConsole();
  return 0;
}

// Shows at most one error at a time: the former one is closed first, even if there is then no
// window to show the new one for. The node hangs below the document root, not below the window.
static int showError(const std::string& text, int word, MyString* style) {
  window_closeError();
  Window* w = window_current;
  if (!w || !w->guiNode) return 0;
  std::string t = text;
  // Only one trailing newline is cut, and an empty text is shown without any attributes.
  if (!t.empty() && t.back() == '\n') t.pop_back();
  if (text.empty()) word = GUI_NOATTR;
  DomNode* root = gui_getDoc()->root;
  DomNode* m = mydom_createNode(root->document, N_Message);
  mydom_nodeRetain(m);
  g_errorNode = m;
  mydom_appendChild(root, m);
  int H = ui_screenHeight;
  int e = mydom_getAttrIDef(w->guiNode, A_errorLine, -1);
  // A negative error line counts from the bottom and a line too large is held at the last one.
  // With a screen height of 25, -1 gives 24, 5 stays 5 and 30 becomes 24.
  mydom_setAttrI(m, A_posY, e < 0 ? H + e : (e < H - 1 ? e : H - 1));
  mydom_setAttrS(m, A_type, "error");
  if (style) mydom_setAttr(m, A_style, style);
  mydom_setAttrS(m, A_text, t.c_str());
  gui_setCRUH(m, word);
  if (ui_type == 0) mydom_setAttrI(m, A_count, mydom_getAttrIDef(m, A_count, 0) + 1);
  return 0;
}

int qbxError(fieldlist* values, fieldlist* attributes) {
  int r = window_connect(0);
  if (r != 0) return r;
  std::string text = winternal::joinValues(values, nullptr);
  int word;
  MyString* style;
  // 0x10 is the reverse bit, so an ERROR without attributes of its own appears in reverse.
  form_argList2MsgAttr(attributes, 0x10, &word, &style);
  return showError(text, word, style);
}

int window_displayError(const char* text, int word) {
  int r = window_connect(0);
  if (r != 0) return r;
  return showError(text ? text : "", word, nullptr);
}

// Does nothing when no error is shown. The node leaves the tree before the reference held by
// g_errorNode is given back.
void window_closeError(void) {
  if (!g_errorNode) return;
  if (g_errorNode->parent) mydom_removeChild(g_errorNode->parent, g_errorNode);
  mydom_nodeRelease(g_errorNode);
  g_errorNode = nullptr;
}

int qbxDisplayAt(fieldlist* values, int16_t line16, int16_t column16, fieldlist* attributes) {
  int r = window_connect(0);
  if (r != 0) return r;
  Window* w = window_current;
  if (!w) return -6311;
  // Line and column arrive counted from 1, while posX and posY count from 0.
  int l = line16 - 1, c = column16 - 1;
  int word = form_argList2ttyAttr(attributes, GUI_NOATTR);
  bool lastNull = false;
  std::string text = winternal::joinValues(values, &lastNull);
  DomNode* screen = window_getRipScreen(w);
  if (!screen) return 0;
  int width = mymbs_width(text.c_str());
  // E is the first column after the area to be overwritten. A null string as last value stretches
  // the area to 80 columns from c, although the new label is only as wide as the text.
  int E = lastNull ? c + 80 : c + width;
  for (DomNode* m = w->guiNode->firstChild; m; m = m->next) {
    if (m->tagName != N_Menu) continue;
    int y = mydom_getAttrIDef(m, A_posY, -100);
    // A menu covers its own line and the one after it, so a text on either line hides and
    // deactivates it.
    if (y == l || y == l - 1) {
      mydom_setAttrI(m, A_hidden, 1);
      mydom_setAttrI(m, A_active, 0);
    }
  }
  if (ui_type == 0 || ui_tradidional)
    if (DomNode* m = messageOnLine(w->guiNode, l)) removeNode(w, m);
  for (DomNode* n = screen->firstChild; n;) {
    // Read in advance, because n may be removed from the screen below.
    DomNode* next = n->next;
    // A field of the screen shows through its Edit view.
    DomNode* edit = n->tagName == N_Edit ? n : nullptr;
    if (n->tagName == N_FormField && n->firstChild && n->firstChild->tagName == N_Edit) edit = n->firstChild;
    int y = mydom_getAttrIDef(edit ? edit : n, A_posY, -1);
    if (y == l && n->tagName == N_Label) {
      int x = mydom_getAttrIDef(n, A_posX, 0);
      int lw = mydom_getAttrIDef(n, A_gridWidth, 0);
      if (lw == 0) lw = mydom_getAttrIDef(n, A_width, 0);
      MyString* lt = mydom_getAttr(n, A_text);
      const char* ltext = lt ? lt->chars : "";
      int ownWord = gui_getCRUH(n);
      bool made = false;
      // The text cuts a label it falls into. For "ABCDEFGH" at column 10 and a text of width 3 at
      // column 12, E is 15: the left part is "AB" at 10 with width 2, the right part "FGH" at 15
      // with width 3. Both take over the label's own attributes.
      if (x < c && x + lw > c) {
        // Column differences are turned into byte offsets so that multibyte
        // labels are cut between characters.
        int bytes = mymbs_xToIndex(ltext, c - x);
        DomNode* left = mydom_createNode(screen->document, N_Label);
        mydom_setAttrI(left, A_posY, l);
        mydom_setAttrI(left, A_posX, x);
        mydom_setAttrI(left, A_width, c - x);
        mydom_setAttrI(left, A_gridWidth, c - x);
        mydom_setAttr(left, A_text, mystr_createN(ltext, bytes));
        if (ownWord != GUI_NOATTR) gui_setCRUH(left, ownWord);
        mydom_insertBefore(screen, left, n);
        made = true;
      }
      if (x + lw > E) {
        int from = E - x;
        int bytes = from > 0 ? mymbs_xToIndex(ltext, from) : 0;
        DomNode* right = mydom_createNode(screen->document, N_Label);
        mydom_setAttrI(right, A_posY, l);
        mydom_setAttrI(right, A_posX, E);
        mydom_setAttrI(right, A_width, x + lw - E);
        mydom_setAttrI(right, A_gridWidth, x + lw - E);
        mydom_setAttrS(right, A_text, ltext + (bytes <= static_cast<int>(std::strlen(ltext)) ? bytes : 0));
        if (ownWord != GUI_NOATTR) gui_setCRUH(right, ownWord);
        mydom_insertBefore(screen, right, n);
        made = true;
      }
      // The original goes if parts of it were made or if it lies wholly inside the overwritten
      // columns.
      if (made || (x >= c && x + lw <= E)) mydom_removeChild(screen, n);
    } else if (y == l && edit) {
      int x = mydom_getAttrIDef(edit, A_posX, 0);
      int ew = mydom_getAttrIDef(edit, A_width, 0);
      // Ranges exclude their end column. An Edit at column 10 with width 5 is hit by a text
      // starting at 14 but not by one starting at 15. A text that hits an Edit is not shown.
      bool overlaps = x > c ? x < c + width : c < x + ew;
      if (overlaps) return 0;
    }
    n = next;
  }
  // A text without width adds no label, so the statement then only clears. The label's attributes
  // come from the statement, else the DISPLAY default, else the window.
  if (width > 0) {
    int use = word;
    if (use == GUI_NOATTR) use = window_displayAttr;
    if (use == GUI_NOATTR) use = w->attributes;
    DomNode* label = mydom_createNode(screen->document, N_Label);
    mydom_setAttrI(label, A_posY, l);
    mydom_setAttrI(label, A_posX, c);
    mydom_setAttrI(label, A_width, width);
    mydom_setAttrI(label, A_gridWidth, width);
    mydom_setAttrS(label, A_text, text.c_str());
    if (use != GUI_NOATTR) gui_setCRUH(label, use);
    mydom_appendChild(screen, label);
  }
  winternal::refreshConsole();
  return 0;
}

void qbxDisplayTo(fieldlist* values, fieldlist* fields, fieldlist* attributes) {
  int word = form_argList2ttyAttr(attributes, GUI_NOATTR);
  Form* f = window_getForm(window_current);
  if (!f) return winternal::raise(-1114);
  FieldEdit* edits = form_createEditList(values, 0);
  // All fields are bound before any value is shown, so an unknown name or a wrong number of values
  // leaves the form's values as they were. The edits live only for this statement and are freed on
  // both paths.
  int r = form_lookupEditList(f, edits, fields);
  if (r != 0) {
    edit_free(edits);
    return winternal::raise(r);
  }
  displayEdits(edits, word);
  edit_free(edits);
  winternal::refreshConsole();
  qbx_status = 0;
}

// Variant of DISPLAY TO for one value and one field name, with attributes given as words. The line
// counts from 1, and 0 or less means the first row.
void Form_C_displayTo(Field* value, MyString* fieldName, int line, MyString* words) {
  Form* f = window_getForm(window_current);
  if (!f) return winternal::raise(-1114);
  FieldEdit* edits = nullptr;
  FieldEdit** tail = &edits;
  // A record is spread into one edit per member, in the order of its member list, so that "rec.*"
  // can bind them one after another. Each member field points into the record's own data at the
  // member's offset.
  if (value->type->ftType == T_Struct) {
    FieldType* t = value->type;
    for (int i = 0; i < t->ftDim; i++) {
      FieldMember* m = &t->ftMemberList[i];
      Field member = {static_cast<char*>(value->data) + m->offset, m->type};
      *tail = edit_create(&member, 0);
      tail = &(*tail)->next;
    }
  } else {
    *tail = edit_create(value, 0);
  }
  FieldEdit* cursor = edits;
  int r = form_lookupEdit(f, &cursor, fieldName, line > 0 ? line - 1 : 0, 1);
  // An edit left over means more values than fields; too few values are already reported by
  // form_lookupEdit with the same -1109.
  if (r == 0 && cursor) r = -1109;
  if (r != 0) {
    edit_free(edits);
    return winternal::raise(r);
  }
  displayEdits(edits, wordOfText(words));
  edit_free(edits);
  winternal::refreshConsole();
  qbx_status = 0;
}

void qbxClearForm(void) {
  DomNode* form = window_getCurrentFormNode();
  if (!form) return winternal::raise(-1114);
  clearWalk(form);
  winternal::refreshConsole();
}

void qbxClearFormField(fieldlist* fields) {
  Form* f = window_getForm(window_current);
  if (!f) return winternal::raise(-1114);
  while (Field* ref = fieldlist_next(fields)) {
    MyString* name;
    int line;
    screenRef(ref, &name, &line);
    std::string n = clipped(name);
    if (!n.empty() && n.back() == '*') {
      DomNode* record = form_lookupScreenRecord(f, name);
      if (!record) {
        qbx_setErrMsg(n.substr(0, n.find('.')).c_str());
        return winternal::raise(-1108);
      }
      // A record's children may be links to fields placed elsewhere in the form. Links that lead
      // to no field are skipped.
      for (DomNode* c = record->firstChild; c; c = c->next)
        if (isFieldPeer(c))
          if (DomNode* field = formFieldForLink(f, c)) clearFieldOnLine(field, line);
    } else {
      DomNode* field = form_lookupFormField(f, name);
      if (!field) {
        qbx_setErrMsg(n.c_str());
        return winternal::raise(-1102);
      }
      clearFieldOnLine(field, line);
    }
  }
  winternal::refreshConsole();
  qbx_status = 0;
}

void qbxClearScreenArray(MyString* name) {
  Form* f = window_getForm(window_current);
  if (!f) return winternal::raise(-1114);
  DomNode* record = form_lookupScreenRecord(f, name);
  if (!record) {
    qbx_setErrMsg(clipped(name).c_str());
    return winternal::raise(-1108);
  }
  // The record node may be the table itself, and then its row count has to be reset along with the
  // values of its columns.
  if (record->tagName == N_Table) resetContainer(record);
  for (DomNode* c = record->firstChild; c; c = c->next) {
    if (!isFieldPeer(c)) continue;
    DomNode* field = formFieldForLink(f, c);
    if (!field) continue;
    mydom_setAttrI(field, A_touched, 1);
    clearField(field);
    // The grid around a Matrix is found from the field and not from the record, since the record
    // may only hold links to it.
    if (field->tagName == N_Matrix)
      if (DomNode* grid = enclosing(field, N_ScrollGrid)) mydom_setAttrI(grid, A_size, 0);
  }
  winternal::refreshConsole();
  qbx_status = 0;
}

void qbxScrollUp(int count, fieldlist* fields) { scroll(count, fields, true); }
void qbxScrollDown(int count, fieldlist* fields) { scroll(count, fields, false); }

void window_checkMessageMenuConflict(void) {
  Window* w = window_current;
  if (ui_type != 0 || !w || !w->guiNode) return;
  // The line after the menu line also belongs to the menu, so a message there has to give way.
  if (DomNode* m = messageOnLine(w->guiNode, window_getMenuLine(w) + 1)) removeNode(w, m);
}

void window_checkMessageCommentConflict(void) {
  Window* w = window_current;
  if (ui_type != 0 || !w || !w->guiNode) return;
  // A hidden comment line takes up no space and cannot collide with a message.
  if (mydom_getAttrIDef(w->guiNode, A_commentLineHidden, 0) != 0) return;
  if (DomNode* m = messageOnLine(w->guiNode, window_getCommentLine(w))) removeNode(w, m);
}

}  // extern "C"
