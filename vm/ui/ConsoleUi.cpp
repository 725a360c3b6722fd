// Console user-interface driver: the user-interface tree drawn on the text
// terminal, keys turned into the document's event nodes.
//
// Design. Every `Window` node owns a ConsoleWindow: a panel of cells and its
// place on the screen. Refresh calls draw nodes into the panel of their
// window as they are added or changed; the window table maps a node id to
// the window it was drawn in, so a removed node (no longer in the tree) can
// still be erased. endRefresh places the cursor for the focused node, draws
// the comment and message lines and the pop-ups (error line, completion
// list), composes all windows, bottom first, into the virtual screen and lets
// the terminal layer send the difference. The key loop reads keys from the
// terminal and makes `KeyEvent` and `ActionEvent` nodes of them.
#include "ConsoleUi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myKeyLabel.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myString.h"
#include "vm_pending.h"

namespace {

// A window on the screen. row and column are the screen position of its inner area, and width and
// height exclude the frame, which drawFrame puts one cell outside. next links the stack from the
// top window down. The window owns its panel, so whoever deletes it closes the panel first. A
// temporary window is skipped when screenRefresh looks for the cursor.
struct ConsoleWindow {
  ConsoleWindow* next;
  ConsolePanel* panel;
  CellAttr attributes;
  int border;
  int width;
  int height;
  int column;
  int row;
  int temporary;
};

// Where the comment line of one Dialog was drawn. shown stays false until endRefresh really uses
// the line, so removing the Dialog erases a row only when something was put there. windowDestroy
// sets window to null when the window goes first.
struct CommentEntry {
  bool shown;
  int row;
  ConsoleWindow* window;
};

// The completion list of one field. value is the field's own text, taken when the list was opened,
// and is what the field shows while index is -1. selected is the item last drawn as chosen, and
// offset is the first item visible in the list.
struct Completion {
  DomNode* field = nullptr;  // held
  std::string value;
  std::string selected;
  int index = -1;
  bool active = false;
  int offset = 0;
  DomNode* valueNode = nullptr;
};

// Everything the driver remembers between calls. The DomNode pointers marked as held are counted
// references and must be changed through hold, since a plain assignment would leak or drop a
// reference.
struct State {
  // The top window comes first. Drawing walks the list backwards so that the top window is painted
  // last.
  ConsoleWindow* stack = nullptr;
  ConsoleScreen* screen = nullptr;
  bool shown = false;
  int refreshStatus = 0;
  DomNode* currentMessage = nullptr;  // held
  // 0 means that no construct line is in use. beginRefresh relies on this to decide whether there
  // is a row to erase.
  int constructLine = 0;
  ConsoleWindow* constructWindow = nullptr;
  // Indexed by node id. Many ids can lead to the same window, because forms, labels, menus,
  // messages and dialogs are entered next to the Window node itself.
  std::vector<ConsoleWindow*> table;
  int currentWindowId = 0;
  int focusId = 0;
  int commentLineHidden = 0;
  DomNode* pendingError = nullptr;  // held
  // The count of the error for which the bell last rang. It starts at -1 so that even an error
  // with the default count of 0 rings once.
  int rungCount = -1;
  Completion completion;
  ConsoleWindow* completionWindow = nullptr;
  // One entry per open Dialog, newest last; it grows with the nesting.
  std::vector<CommentEntry> comments;
  bool connected = false;
  bool readErrorReported = false;
};

State s;
GuiDriver g_driver;

// ---- Node helpers ---------------------------------------------------------

int attrI(DomNode* n, MyString* a, int def) { return mydom_getAttrIDef(n, a, def); }

// The text still belongs to the node's attribute, as no copy is made here. Null means that the
// attribute is absent, which callers tell apart from an empty text.
const char* attrS(DomNode* n, MyString* a) {
  MyString* v = mydom_getAttr(n, a);
  return v ? v->chars : nullptr;
}

// The search starts at the parent, so n itself is not a candidate, and a null n gives null. Tags
// are compared as pointers, so tag has to be the same string object the nodes carry, as the N_
// names are.
DomNode* ancestor(DomNode* n, MyString* tag) {
  for (n = n ? n->parent : nullptr; n; n = n->parent)
    if (n->tagName == tag) return n;
  return nullptr;
}

DomNode* windowNodeOf(DomNode* n) { return n->tagName == N_Window ? n : ancestor(n, N_Window); }

bool flagSet(DomNode* n, MyString* a) {
  const char* v = attrS(n, a);
  return v && std::atoi(v) != 0;
}

// Presence counts here, not the value: a node with reverse set to 0 still has display attributes
// and so stops inheritance from its form and window.
bool hasDisplayAttributes(DomNode* n) {
  for (MyString* a : {A_color, A_reverse, A_underline, A_blink, A_bold, A_dim})
    if (mydom_getAttr(n, a)) return true;
  return false;
}

// Builds the cell attributes from this node alone. The index of the colour name goes into the bits
// from 8 up, so "red", index 3, gives 0x300. An unknown name adds nothing and so looks the same as
// "white".
CellAttr ownAttributes(DomNode* n) {
  static const char* const colours[] = {"white", "yellow", "magenta", "red", "cyan", "green", "blue", "black"};
  CellAttr a = 0;
  if (const char* c = attrS(n, A_color))
    for (int i = 0; i < 8; i++)
      if (std::strcmp(c, colours[i]) == 0) a |= static_cast<CellAttr>(i) << 8;
  if (flagSet(n, A_reverse)) a |= CELL_REVERSE;
  if (flagSet(n, A_underline)) a |= CELL_UNDERLINE;
  if (flagSet(n, A_blink)) a |= CELL_BLINK;
  if (flagSet(n, A_bold)) a |= CELL_BOLD;
  if (flagSet(n, A_dim)) a |= CELL_DIM;
  return a;
}

// The nearest of node, form and window that has display attributes decides alone, with no mixing:
// a label with only reverse set inside a red form comes out reversed in colour 0, not red. A node
// outside any form gets def without a look at its window.
CellAttr inheritedAttributes(DomNode* n, CellAttr def) {
  if (hasDisplayAttributes(n)) return ownAttributes(n);
  DomNode* form = ancestor(n, N_Form);
  if (!form) return def;
  if (hasDisplayAttributes(form)) return ownAttributes(form);
  DomNode* w = ancestor(form, N_Window);
  if (w && hasDisplayAttributes(w)) return ownAttributes(w);
  return def;
}

// Tells whether the node still hangs in the current document. Held nodes stay alive after removal,
// so endRefresh asks this before it draws a held message or error.
bool inDocument(DomNode* n) {
  while (n->parent) n = n->parent;
  return ui_document && n == ui_document->root;
}

bool inHiddenForm(DomNode* n) {
  DomNode* form = n->tagName == N_Form ? n : ancestor(n, N_Form);
  return form && attrI(form, A_hidden, 0) != 0;
}

// ---- Console windows ------------------------------------------------------

ConsoleWindow* windowCreate(int h, int w, int r, int c, int border, CellAttr a) {
  // A border needs one free cell on each side, so position and size are limited to what remains.
  // On a screen 80 wide, a bordered window asked for at column 0 moves to column 1 and can be at
  // most 78 wide. The size is kept at 1 or more even when nothing is left.
  int e = border ? 1 : 0;
  if (c < e || c >= console_width - e) c = e;
  int maxW = console_width - c - e;
  if (w > maxW) w = maxW;
  if (w < 1) w = 1;
  if (r < e || r >= console_height - e) r = e;
  int maxH = console_height - r - e;
  if (h > maxH) h = maxH;
  if (h < 1) h = 1;
  // The new window goes on top of the stack. Callers that want it elsewhere, such as
  // completionDraw, unlink it again.
  ConsoleWindow* win = new ConsoleWindow{s.stack, console_openPanel(h, w), a, border ? 1 : 0, w, h, c, r, 0};
  s.stack = win;
  return win;
}

// Takes the window off the stack without freeing it. Walking over the link pointers lets the first
// window be removed like any other, and a window that is not on the stack leaves the list
// unchanged.
void windowUnlink(ConsoleWindow* win) {
  for (ConsoleWindow** p = &s.stack; *p; p = &(*p)->next)
    if (*p == win) {
      *p = win->next;
      return;
    }
}

// Clears every place in the state that may still point to the window, apart from the completion
// pop-up's own pointer, before the panel and the window are freed. A new pointer to a window kept
// in the state must be cleared here too.
void windowDestroy(ConsoleWindow* win) {
  if (!win) return;
  windowUnlink(win);
  // The whole table is searched because the nodes drawn inside the window have entries of their
  // own for it.
  for (ConsoleWindow*& t : s.table)
    if (t == win) t = nullptr;
  if (s.constructWindow == win) {
    s.constructWindow = nullptr;
    s.constructLine = 0;
  }
  for (CommentEntry& c : s.comments)
    if (c.window == win) c.window = nullptr;
  console_closePanel(win->panel);
  delete win;
}

// Negative ids are ignored. The table starts with 1000 slots and doubles until the id fits, so id
// 2500 takes it from 1000 to 2000 to 4000.
void tableEnter(int id, ConsoleWindow* win) {
  if (id < 0) return;
  if (s.table.empty()) s.table.resize(1000, nullptr);
  while (static_cast<size_t>(id) >= s.table.size()) s.table.resize(s.table.size() * 2, nullptr);
  s.table[id] = win;
}

// Null for an id out of range as well as for one that was not entered, so removal code can ask
// about a node that was not drawn.
ConsoleWindow* tableGet(int id) {
  return id >= 0 && static_cast<size_t>(id) < s.table.size() ? s.table[id] : nullptr;
}

void tableForget(int id) {
  if (id >= 0 && static_cast<size_t>(id) < s.table.size()) s.table[id] = nullptr;
}

// The window a node is drawn in: its Window ancestor's.
ConsoleWindow* windowOf(DomNode* n) {
  // The Window node must already have its table entry. nodeAdded ensures this by handling a node
  // before its children.
  DomNode* w = windowNodeOf(n);
  if (!w) msgInternalError("ConsoleUi", __LINE__, "no Window above %s", n->tagName->chars);
  ConsoleWindow* win = tableGet(gui_nodeId(w));
  if (!win) msgInternalError("ConsoleUi", __LINE__, "window %d is not in the window table", gui_nodeId(w));
  return win;
}

// Length and columns of the character at p (an invalid byte counts as one).
int charLen(const char* p, int* width) {
  if (!mymb_ismb || static_cast<unsigned char>(*p) < 0x80) {
    *width = 1;
    return 1;
  }
  int len = my_utf8Len(p, 6);
  if (len < 1) {
    *width = 1;
    return 1;
  }
  *width = mymbc_width(p);
  // A character reported as narrower than one column still takes a cell, so the column in drawText
  // moves on with each character.
  if (*width < 1) *width = 1;
  return len;
}

// Writes text into exactly n columns, cut at the window's right edge, and fills the rest with
// blanks. The filling is what erases older, longer text: n = 5 with "abc" writes three letters and
// two blanks. A null text blanks the whole stretch. A starting point outside the window draws
// nothing.
void drawText(ConsoleWindow* w, int row, int col, int n, CellAttr a, const char* text) {
  if (!w || row < 0 || row >= w->height || col < 0 || col >= w->width || n < 1) return;
  int end = col + n > w->width ? w->width : col + n;
  // Only bits 8 to 16 of the caller's attributes pass, which hold the colour and the display flags
  // that callers hand in.
  a &= 0x1FF00;
  int x = col;
  for (const char* p = text ? text : ""; *p;) {
    int cw;
    int len = charLen(p, &cw);
    // A wide character that would stick out over the end is left out whole, and the loop below
    // fills its first column with a blank.
    if (x + cw > end) break;
    char one[8] = {};
    std::memcpy(one, p, static_cast<size_t>(len));
    console_setCell(w->panel, row, x, one, a);
    x += cw;
    p += len;
  }
  for (; x < end; x++) console_setCell(w->panel, row, x, " ", a);
}

// Rows below the window are ignored, so callers pass the window's height as count to mean "down to
// the bottom". The cells are reset to blanks without attributes, whatever the window's own
// attributes are.
void clearRows(ConsoleWindow* w, int row, int count) {
  if (!w) return;
  if (row < 0) row = 0;
  for (int r = row; r < row + count && r < w->height; r++)
    for (int c = 0; c < w->width; c++) *console_getCell(w->panel, r, c) = ConsoleCell{' ', 0, 1, 0};
}

void putPiece(ConsoleWindow* w, int row, int col, char piece, CellAttr a) {
  if (!w || row < 0 || row >= w->height || col < 0 || col >= w->width) return;
  char t[2] = {piece, 0};
  console_setCell(w->panel, row, col, t, (a & 0x1FF00) | CELL_LINEDRAW);
}

// A negative line counts from the bottom, and the result is then forced into the window. With a
// height of 24, -1 gives row 23, 99 also gives 23, and -30 gives 0.
int lineOf(ConsoleWindow* w, DomNode* windowNode, MyString* attr, int def) {
  int v = attrI(windowNode, attr, def);
  if (v < 0) v += w->height;
  if (v >= w->height) v = w->height - 1;
  if (v < 0) v = 0;
  return v;
}

int commentLineOf(ConsoleWindow* w, DomNode* windowNode) { return lineOf(w, windowNode, A_commentLine, -1); }

// ---- Fields ---------------------------------------------------------------

DomNode* widgetOf(DomNode* field) { return field->firstChild; }

// The delimiters stand just outside the field: at column 5 with width 10 they go to columns 4 and
// 15. A field in column 0 gets no left one. A delimiters text shorter than two characters turns
// them off, while a missing one means "[]".
void drawDelimiters(ConsoleWindow* w, DomNode* form, int row, int col, int width) {
  const char* d = form ? attrS(form, A_delimiters) : nullptr;
  if (!d) d = "[]";
  if (std::strlen(d) < 2) return;
  CellAttr a = form && hasDisplayAttributes(form) ? ownAttributes(form) : w->attributes;
  char l[2] = {d[0], 0}, r[2] = {d[1], 0};
  if (col - 1 >= 0) drawText(w, row, col - 1, 1, a, l);
  drawText(w, row, col + width, 1, a, r);
}

// Takes the value as a parameter, not from the node, so that the completion list can show a chosen
// item in the field without changing the document.
void drawFieldValue(DomNode* field, const char* value) {
  DomNode* widget = widgetOf(field);
  if (!widget) return;
  ConsoleWindow* w = windowOf(field);
  DomNode* form = ancestor(field, N_Form);
  int x = attrI(widget, A_posX, 0), y = attrI(widget, A_posY, 0), width = attrI(widget, A_width, 0);
  CellAttr a = inheritedAttributes(widget, 0);
  // A password field is drawn as blanks, so that not even the length of the value shows.
  if (flagSet(widget, A_isPassword)) value = "";
  if (widget->tagName != N_TextEdit) {
    drawDelimiters(w, form, y, x, width);
    drawText(w, y, x, width, a, value);
    return;
  }
  int height = attrI(widget, A_height, 1);
  if (height == 0) height = 1;
  const char* p = value ? value : "";
  for (int line = 0; line < height; line++) {
    int bytes, columns;
    // bytes is the part of the text to show on this line, while used is how far to move on in the
    // value. The two are kept apart because a line break may consume characters that are not
    // shown.
    int used = gui_ww(p, width, &bytes, &columns);
    std::string text(p, static_cast<size_t>(bytes));
    drawDelimiters(w, form, y + line, x, width);
    drawText(w, y + line, x, width, a, text.c_str());
    p += used;
  }
}

void drawField(DomNode* field) {
  if (inHiddenForm(field)) return;
  drawFieldValue(field, attrS(field, A_value));
}

DomNode* valueListOf(DomNode* matrix) {
  for (DomNode* c = matrix->firstChild; c; c = c->next)
    if (c->tagName == N_ValueList) return c;
  return nullptr;
}

// Draws the whole page of a matrix, also when only one Value changed. The ValueList holds just the
// visible rows: its first child belongs to the first place on the page.
void drawMatrix(DomNode* matrix) {
  if (inHiddenForm(matrix)) return;
  DomNode* widget = widgetOf(matrix);
  if (!widget) return;
  ConsoleWindow* w = windowOf(matrix);
  DomNode* form = ancestor(matrix, N_Form);
  int x0 = attrI(widget, A_posX, 0), y0 = attrI(widget, A_posY, 0), width = attrI(widget, A_width, 0);
  int pageSize = attrI(matrix, A_pageSize, 0);
  int stepX = attrI(matrix, A_stepX, 0), stepY = attrI(matrix, A_stepY, 1);
  int columns = attrI(matrix, A_columnCount, 1);
  if (columns < 1) columns = 1;
  DomNode* list = valueListOf(matrix);
  DomNode* value = list ? list->firstChild : nullptr;
  bool password = flagSet(widget, A_isPassword);
  for (int i = 0; i < pageSize; i++) {
    // Places are filled row by row. With two columns, stepX 20 and stepY 1, place 3 lies 20
    // columns right of the first place and one row below it. The defaults, one column and stepY 1,
    // give a plain list.
    int x = x0 + stepX * (i % columns), y = y0 + stepY * (i / columns);
    drawDelimiters(w, form, y, x, width);
    // With fewer values than places, the remaining places get their delimiters only.
    if (value) {
      CellAttr a = hasDisplayAttributes(value) ? ownAttributes(value) : inheritedAttributes(widget, 0);
      drawText(w, y, x, width, a, password ? "" : attrS(value, A_value));
      value = value->next;
    }
  }
}

// ---- Lines, boxes, labels -------------------------------------------------

void drawLabel(DomNode* label) {
  if (inHiddenForm(label)) return;
  ConsoleWindow* w = windowOf(label);
  tableEnter(gui_nodeId(label), w);
  const char* text = attrS(label, A_text);
  if (!text) text = "";
  drawText(w, attrI(label, A_posY, 0), attrI(label, A_posX, 0), mymbs_width(text),
           inheritedAttributes(label, w->attributes), text);
}

void drawHLine(DomNode* n) {
  if (inHiddenForm(n)) return;
  ConsoleWindow* w = windowOf(n);
  int x = attrI(n, A_posX, 0), y = attrI(n, A_posY, 0), count = attrI(n, A_gridWidth, 0);
  for (int i = 0; i < count && x + i < w->width; i++) putPiece(w, y, x + i, '-', 0);
}

void drawRipGraphic(DomNode* n) {
  if (inHiddenForm(n)) return;
  ConsoleWindow* w = windowOf(n);
  const char* type = attrS(n, A_type);
  if (!type) return;
  // Maps the type names to the same piece letters that drawRectangle and drawFrame use. A type
  // that is not listed draws nothing.
  static const struct {
    const char* type;
    char piece;
  } pieces[] = {{"ul", 'G'}, {"ur", 'D'}, {"br", 'E'}, {"bl", 'F'}, {"ve", 'I'}, {"ho", '-'}};
  for (const auto& p : pieces)
    if (std::strcmp(type, p.type) == 0) putPiece(w, attrI(n, A_posY, 0), attrI(n, A_posX, 0), p.piece, 0);
}

void drawRectangle(DomNode* n) {
  if (inHiddenForm(n)) return;
  ConsoleWindow* w = windowOf(n);
  int x = attrI(n, A_posX, 0), y = attrI(n, A_posY, 0);
  int width = attrI(n, A_width, 0), height = attrI(n, A_height, 0);
  CellAttr a = inheritedAttributes(n, 0);
  // The far corner is inclusive: x = 2 and width = 5 put corners in columns 2 and 6 and strokes in
  // 3 to 5. The sides are drawn only when there is room between the corners, and putPiece drops
  // whatever lies outside the window.
  int x2 = x + width - 1, y2 = y + height - 1;
  putPiece(w, y, x, 'G', a);
  putPiece(w, y, x2, 'D', a);
  putPiece(w, y2, x, 'F', a);
  putPiece(w, y2, x2, 'E', a);
  if (width > 2)
    for (int i = x + 1; i < x2; i++) {
      putPiece(w, y, i, '-', a);
      putPiece(w, y2, i, '-', a);
    }
  if (height >= 3)
    for (int j = y + 1; j < y2; j++) {
      putPiece(w, j, x, 'I', a);
      putPiece(w, j, x2, 'I', a);
    }
}

// ---- Message line ---------------------------------------------------------

void hold(DomNode** slot, DomNode* n) {
  // The new node is retained before the old one is released. Storing the node that is already in
  // the slot would otherwise risk freeing it. A null n just empties the slot.
  if (n) mydom_nodeRetain(n);
  if (*slot) mydom_nodeRelease(*slot);
  *slot = n;
}

// An error is only remembered here. endRefresh draws it in a window of its own once everything
// else is in place. Other messages go straight into their window.
void drawMessage(DomNode* msg) {
  const char* type = attrS(msg, A_type);
  if (type && std::strcmp(type, "error") == 0) {
    hold(&s.pendingError, msg);
    return;
  }
  ConsoleWindow* w = windowOf(msg);
  tableEnter(gui_nodeId(msg), w);
  const char* text = attrS(msg, A_text);
  if (!text || flagSet(msg, A_isPassword)) text = "";
  int row = attrI(msg, A_posY, 0);
  drawText(w, row, 0, 80, inheritedAttributes(msg, 0), text);
  // The last message drawn is remembered so that endRefresh can paint it again over a comment line
  // that uses the same row.
  hold(&s.currentMessage, msg);
  // With no focused node nothing else would place the cursor, so it goes behind the message text,
  // or to the last column if the text is longer than the window.
  if (s.focusId <= 0) {
    int col = static_cast<int>(std::strlen(text));
    if (col > w->width - 1) col = w->width - 1;
    w->panel->cursorY = row;
    w->panel->cursorX = col;
  }
}

// ---- Ring menus -----------------------------------------------------------

std::string optionText(DomNode* option) {
  const char* t = attrS(option, A_text);
  if (!t) t = attrS(option, A_name);
  return t ? t : "";
}

// Leaves out what the ring does not show: idle actions, hidden options and hot keys. The fit
// calculation, the drawing and the prefix matches all use this one list, so they agree.
std::vector<DomNode*> menuOptions(DomNode* menu) {
  std::vector<DomNode*> out;
  for (DomNode* c = menu->firstChild; c; c = c->next) {
    if (c->tagName == N_IdleAction || attrI(c, A_hidden, 0) != 0 || attrI(c, A_isHotKey, 0) != 0) continue;
    out.push_back(c);
  }
  return out;
}

// Tells whether a Message occupies the row. drawMenu then leaves its comment row alone, so the
// message stays readable.
bool messageOnRow(DomNode* windowNode, int row) {
  for (DomNode* c = windowNode ? windowNode->firstChild : nullptr; c; c = c->next)
    if (c->tagName == N_Message && attrI(c, A_posY, -1) == row) return true;
  return false;
}

bool startsWithIgnoreCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// A menu uses two rows: the ring with its title, and below it the comment of the selected option.
// With focus set, it also places the cursor and shows the options matching a typed prefix.
// endRefresh asks for that on the focused menu.
void drawMenu(DomNode* menu, bool focus) {
  ConsoleWindow* w = windowOf(menu);
  tableEnter(gui_nodeId(menu), w);
  const char* title = attrS(menu, A_text);
  int m = attrI(menu, A_posY, 0);
  if (!title) return;
  if (attrI(menu, A_hidden, 0) != 0) {
    clearRows(w, m, 2);
    return;
  }
  int W = w->width;
  CellAttr a = w->attributes & 0x1FF00;
  std::vector<DomNode*> options = menuOptions(menu);
  int selection = attrI(menu, A_selection, -1);
  int chosen = -1;
  for (size_t i = 0; i < options.size(); i++)
    if (gui_nodeId(options[i]) == selection) chosen = static_cast<int>(i);
  int titleLen = static_cast<int>(std::strlen(title));
  // Room for the title, the colon and a gap. Each option is drawn with a blank on both sides,
  // which is why its length counts with 2 added.
  int start = titleLen + 3;
  // Does the whole line fit?
  int total = start;
  for (DomNode* o : options) total += static_cast<int>(optionText(o).size()) + 2;
  // If not everything fits, seven columns are kept back so that the " ... " after the last option
  // has room. With W = 80 and a total of 95, options end by column 73.
  int usable = total > W ? W - 7 : W;
  int first = 0;
  DomNode* windowNode = windowNodeOf(menu);
  // Each pass draws one page and starts the next at the option that did not fit, until the
  // selected one is on the page. With title "M", width 21 and options Alpha, Beta, Gamma, of which
  // Gamma is selected, 14 columns are usable: the first page holds Alpha, the second Beta, the
  // third Gamma. As first grows with each restart, the number of options bounds the passes.
  for (int attempt = 0; attempt <= static_cast<int>(options.size()); attempt++) {
    clearRows(w, m, 1);
    drawText(w, m, 0, titleLen + 1, a, (std::string(title) + ":").c_str());
    int col = start;
    // An " ... " on the left shows that options before this page were skipped, and the first
    // option moves right to make room for it.
    if (first > 0) {
      drawText(w, m, titleLen + 1, 5, a, " ... ");
      col = titleLen + 6;
    }
    bool wroteChosen = false;
    int restart = -1;
    for (int i = first; i < static_cast<int>(options.size()); i++) {
      std::string text = optionText(options[i]);
      int len = static_cast<int>(text.size());
      if (col + len + 2 > usable) {
        drawText(w, m, col, 5, a, " ... ");
        // The page is final once the selected option is on it, or when no option is selected.
        if (wroteChosen || chosen < 0) break;
        // The selected option is already the first of the page and still too wide, so another
        // restart would not help. The status is handed to the caller by endRefresh.
        if (i == chosen && i == first) {
          s.refreshStatus = -1150;
          return;
        }
        restart = i;
        break;
      }
      CellAttr oa = a;
      if (i == chosen) {
        oa ^= CELL_REVERSE;
        wroteChosen = true;
        if (!messageOnRow(windowNode, m + 1)) {
          const char* comment = attrS(options[i], A_comment);
          if (comment) drawText(w, m + 1, 0, W, a, comment);
          else clearRows(w, m + 1, 1);
        }
      }
      drawText(w, m, col, len + 2, oa, (" " + text + " ").c_str());
      col += len + 2;
    }
    if (restart < 0) break;
    first = restart;
  }
  if (!focus) return;
  // Without a typed prefix the cursor rests just behind the title's colon.
  int cx = titleLen > 0 ? titleLen + 1 : 0;
  if (cx > W - 1) cx = W - 1;
  w->panel->cursorY = m;
  w->panel->cursorX = cx;
  std::string prefix = getMenuCommandPrefix();
  if (!prefix.empty()) {
    std::string line = "Select: " + prefix + " ";
    // The index of the blank behind the prefix: "Select: ab " is 11 long, so the cursor goes to
    // column 10. It is taken before the matching options are added to the line.
    int after = static_cast<int>(line.size()) - 1;
    for (DomNode* o : options) {
      std::string text = optionText(o);
      if (!startsWithIgnoreCase(text, prefix)) continue;
      if (static_cast<int>(line.size() + text.size()) + 1 > W) {
        line += " ... ";
        break;
      }
      line += " " + text;
    }
    drawText(w, m + 1, 0, W, a, line.c_str());
    w->panel->cursorY = m + 1;
    w->panel->cursorX = after < W - 1 ? after : W - 1;
  }
}

DomNode* focusNode() {
  if (s.focusId <= 0 || !ui_document) return nullptr;
  return mydom_getElementById(ui_document, s.focusId);
}

// ---- Completion list ------------------------------------------------------

DomNode* completerOf(DomNode* field) {
  DomNode* widget = widgetOf(field);
  DomNode* c = widget ? widget->firstChild : nullptr;
  // A Completer with size 0 or no size counts as none, which switches the list off for the field.
  return c && c->tagName == N_Completer && attrI(c, A_size, 0) != 0 ? c : nullptr;
}

std::vector<std::string> completionItems(DomNode* completer) {
  std::vector<std::string> items;
  for (DomNode* c = completer->firstChild; c; c = c->next) {
    const char* t = attrS(c, A_text);
    items.push_back(t ? t : "");
  }
  return items;
}

// Moves the selection through the items and through one more state, "none", where index is -1.
// With three items, Down goes 0, 1, 2, none, 0 and so on, and Up from none starts at the last
// item.
void completionMove(int delta) {
  Completion& c = s.completion;
  DomNode* completer = c.field ? completerOf(c.field) : nullptr;
  int n = completer ? static_cast<int>(completionItems(completer).size()) : 0;
  if (n == 0) return;
  if (c.index < 0) c.index = delta > 0 ? 0 : n - 1;
  else c.index += delta;
  if (c.index < 0 || c.index >= n) {
    // Past either end: no selection, the field shows its own value.
    if (c.index >= n) c.offset = n > 0 ? n - 1 : 0;
    c.index = -1;
  }
  c.active = c.index >= 0;
}

// Builds the pop-up below the field from scratch on each call, then shows the selected item, or
// the field's own value, in the field. The new window lasts only until the screen has been
// composed, when the caller frees it.
void completionDraw() {
  Completion& c = s.completion;
  if (!c.field) return;
  DomNode* completer = completerOf(c.field);
  DomNode* widget = widgetOf(c.field);
  if (!completer || !widget) return;
  ConsoleWindow* fw = windowOf(c.field);
  std::vector<std::string> items = completionItems(completer);
  int size = attrI(completer, A_size, 0);
  int y = attrI(widget, A_posY, 0), x = attrI(widget, A_posX, 0), width = attrI(widget, A_width, 0);
  int screenRow = fw->row + y + 1;
  int rows = size;
  // Limits the list to the screen space below the field. On 25 rows with the field on screen row
  // 20, the list starts at row 21 and gets at most 3 rows, but at least one.
  if (rows > console_height - screenRow - 1) rows = console_height - screenRow - 1;
  if (rows < 1) rows = 1;
  if (s.completionWindow) {
    windowUnlink(s.completionWindow);
    console_closePanel(s.completionWindow->panel);
    delete s.completionWindow;
    s.completionWindow = nullptr;
  }
  // The window starts one column left of the field and is two wider, because items are drawn with
  // a leading blank. Their text thus lines up with the text in the field.
  ConsoleWindow* w = windowCreate(rows, width + 2, screenRow, fw->column + x - 1, 0, 0);
  // The pop-up is kept off the stack, so it cannot become the current window or supply the cursor.
  // screenRefresh paints it separately, over all the others.
  windowUnlink(w);
  w->temporary = 1;
  s.completionWindow = w;
  // Scrolls just far enough to keep the selected item visible: with three rows and offset 0, index
  // 3 moves the offset to 1.
  if (c.index >= 0) {
    if (c.index < c.offset) c.offset = c.index;
    if (c.index >= c.offset + rows) c.offset = c.index - rows + 1;
  }
  if (c.offset > static_cast<int>(items.size()) - rows) c.offset = static_cast<int>(items.size()) - rows;
  if (c.offset < 0) c.offset = 0;
  for (int r = 0; r < rows && c.offset + r < static_cast<int>(items.size()); r++) {
    int i = c.offset + r;
    drawText(w, r, 0, width + 2, i == c.index ? CELL_REVERSE : 0, (" " + items[i]).c_str());
  }
  // Kept for waitForEvent, which sends this text when the user accepts the item.
  c.selected = c.index >= 0 ? items[c.index] : "";
  drawFieldValue(c.field, c.index >= 0 ? c.selected.c_str() : c.value.c_str());
}

// Ends the completion. redrawField puts the field's own value back where a chosen item may be
// showing; pass false when the field will be redrawn anyway or its window is already gone.
void completionClose(bool redrawField) {
  Completion& c = s.completion;
  if (c.field && redrawField && !inHiddenForm(c.field)) drawFieldValue(c.field, c.value.c_str());
  // The reference has to be released before the next line resets the structure, as the assignment
  // alone would only forget the pointer.
  hold(&c.field, nullptr);
  c = Completion{};
}

// ---- Screen ---------------------------------------------------------------

void drawFrame(ConsoleWindow* w) {
  // The frame goes directly onto the virtual screen because it lies outside the window's panel. It
  // is cut at the screen edges by put.
  ConsolePanel* v = s.screen->virt;
  CellAttr a = w->attributes | CELL_LINEDRAW;
  auto put = [&](int row, int col, char piece) {
    if (row < 0 || row >= v->dimY || col < 0 || col >= v->dimX) return;
    char t[2] = {piece, 0};
    console_setCell(v, row, col, t, a);
  };
  int top = w->row - 1, bottom = w->row + w->height, left = w->column - 1, right = w->column + w->width;
  put(top, left, 'G');
  put(top, right, 'D');
  put(bottom, left, 'F');
  put(bottom, right, 'E');
  for (int c = w->column; c < right; c++) {
    put(top, c, '-');
    put(bottom, c, '-');
  }
  for (int r = w->row; r < bottom; r++) {
    put(r, left, 'I');
    put(r, right, 'I');
  }
}

// Paints one window over what is already on the virtual screen. Cells outside the screen are
// skipped, and wide characters need care so that no half of one remains.
void copyWindow(ConsoleWindow* w) {
  ConsolePanel* v = s.screen->virt;
  if (w->border) drawFrame(w);
  for (int r = 0; r < w->height; r++) {
    int row = w->row + r;
    if (row < 0 || row >= v->dimY) continue;
    for (int c = 0; c < w->width; c++) {
      int col = w->column + c;
      if (col < 0 || col >= v->dimX) continue;
      ConsoleCell cell = *console_getCell(w->panel, r, c);
      // The second half of a wide character is copied only if its first half lies in this window
      // too. At the window's left edge, or when a wide character would cross the right screen
      // edge, a blank takes its place.
      if (cell.continuation || (cell.width > 1 && col + cell.width > v->dimX)) {
        ConsoleCell* dst = console_getCell(v, row, col);
        if (cell.continuation && c > 0) *dst = cell;
        else *dst = ConsoleCell{' ', 0, 1, cell.attributes};
        continue;
      }
      *console_getCell(v, row, col) = cell;
      // The narrow cell just written may have covered the first half of a wide character from a
      // lower window. Its second half, in the next column, is then blanked.
      if (col + 1 < v->dimX && console_getCell(v, row, col + 1)->continuation && cell.width < 2)
        *console_getCell(v, row, col + 1) = ConsoleCell{' ', 0, 1, cell.attributes};
    }
  }
}

// Composes the whole screen anew: stack windows from the bottom up, then the completion pop-up.
// The cursor comes from the topmost window that is not temporary, so an error line does not take
// it away from the field.
void screenRefresh() {
  console_setFormMode(1);
  s.shown = true;
  console_clearPanel(s.screen->virt);
  std::vector<ConsoleWindow*> order;
  for (ConsoleWindow* w = s.stack; w; w = w->next) order.push_back(w);
  for (auto it = order.rbegin(); it != order.rend(); ++it) copyWindow(*it);
  if (s.completionWindow) copyWindow(s.completionWindow);
  int row = 0, col = 0;
  for (ConsoleWindow* w = s.stack; w; w = w->next)
    if (!w->temporary) {
      row = w->row + w->panel->cursorY;
      col = w->column + w->panel->cursorX;
      break;
    }
  console_setCursor(s.screen, row, col);
  console_refresh(s.screen);
}

// ---- Refresh slots --------------------------------------------------------

void nodeAdded(DomNode* n);

// The common routine for new and changed nodes. added marks a new node, whose children nodeAdded
// visits itself. For a change, the node alone is reported, so anything drawn as part of a bigger
// item redraws that item: a widget its field, a Value its matrix, a MenuAction its menu.
void drawNode(DomNode* n, bool added) {
  MyString* t = n->tagName;
  if (t == N_UserInterface) {
    // The current window and the focus are only noted here. endRefresh applies them after the
    // other nodes have been drawn.
    s.currentWindowId = attrI(n, A_currentWindow, 0);
    s.focusId = attrI(n, A_focus, 0);
    if (added) s.commentLineHidden = attrI(n, A_commentLineHidden, 0);
  } else if (t == N_Window) {
    // Changing a Window node neither moves nor resizes its window; only adding it creates one.
    if (!added) return;
    ConsoleWindow* w = windowCreate(attrI(n, A_height, 1), attrI(n, A_width, 1), attrI(n, A_posY, 0),
                                    attrI(n, A_posX, 0), attrI(n, A_border, 0), ownAttributes(n));
    tableEnter(gui_nodeId(n), w);
  } else if (t == N_Form) {
    // A new form first clears its area, from the form line to the bottom of the window, and its
    // children are drawn afterwards by nodeAdded. A changed form has to walk its descendants here,
    // since nodeUpdated does not.
    if (added) {
      ConsoleWindow* w = windowOf(n);
      tableEnter(gui_nodeId(n), w);
      int from = lineOf(w, windowNodeOf(n), A_formLine, 0);
      clearRows(w, from, w->height);
    } else if (!inHiddenForm(n)) {
      // Every descendant, in document order.
      for (DomNode* d = n->firstChild; d;) {
        drawNode(d, false);
        // The contents of a PhantomMatrix are not drawn, here or in nodeAdded.
        if (d->firstChild && d->tagName != N_PhantomMatrix) {
          d = d->firstChild;
          continue;
        }
        while (d != n && !d->next) d = d->parent;
        d = d == n ? nullptr : d->next;
      }
    }
  } else if (t == N_Label && !(n->parent && (n->parent->tagName == N_FormField || n->parent->tagName == N_Matrix))) {
    drawLabel(n);
  } else if (t == N_FormField) {
    drawField(n);
  } else if (n->parent && n->parent->tagName == N_FormField && !added) {
    // A change of the field's widget redraws the field.
    drawField(n->parent);
  } else if (t == N_Matrix) {
    drawMatrix(n);
  } else if (t == N_Value) {
    DomNode* matrix = ancestor(n, N_Matrix);
    if (matrix) drawMatrix(matrix);
  } else if (t == N_HLine) {
    drawHLine(n);
  } else if (t == N_RipGraphic) {
    drawRipGraphic(n);
  } else if (t == N_Rectangle) {
    drawRectangle(n);
  } else if (t == N_Message) {
    drawMessage(n);
  } else if (t == N_Menu) {
    drawMenu(n, false);
  } else if (t == N_MenuAction) {
    if (!added && n->parent && n->parent->tagName == N_Menu) drawMenu(n->parent, false);
  } else if (t == N_Dialog) {
    if (!added) return;
    ConsoleWindow* w = windowOf(n);
    tableEnter(gui_nodeId(n), w);
    s.comments.push_back(CommentEntry{false, commentLineOf(w, windowNodeOf(n)), w});
  }
}

// Parents come before children. The order matters, because a Window must be in the table, and a
// form's area cleared, before the nodes inside are drawn.
void nodeAdded(DomNode* n) {
  drawNode(n, true);
  if (n->tagName == N_PhantomMatrix) return;
  for (DomNode* c = n->firstChild; c; c = c->next) nodeAdded(c);
}

void nodeUpdated(DomNode* n) { drawNode(n, false); }

// Erases a node that has already left the tree. Its window therefore comes from the table by id,
// not from windowOf, which needs the ancestors. A null result means the window was destroyed
// before, and there is nothing left to erase.
void nodeRemoved(DomNode* n) {
  MyString* t = n->tagName;
  int id = gui_nodeId(n);
  if (t == N_Window) {
    windowDestroy(tableGet(id));
    tableForget(id);
  } else if (t == N_Form) {
    ConsoleWindow* w = tableGet(id);
    // A removed form may no longer have a Window above it. In that case the whole window is
    // cleared, as its form line is unknown.
    DomNode* wn = windowNodeOf(n);
    if (w) clearRows(w, wn ? lineOf(w, wn, A_formLine, 0) : 0, w->height);
    tableForget(id);
  } else if (t == N_Label) {
    ConsoleWindow* w = tableGet(id);
    if (w) drawText(w, attrI(n, A_posY, 0), attrI(n, A_posX, 0), attrI(n, A_width, 0), 0, "");
    tableForget(id);
  } else if (t == N_Message) {
    const char* type = attrS(n, A_type);
    if (type && std::strcmp(type, "error") == 0) {
      if (s.pendingError == n) hold(&s.pendingError, nullptr);
    } else if (ConsoleWindow* w = tableGet(id)) {
      clearRows(w, attrI(n, A_posY, 0), 1);
    }
    if (s.currentMessage == n) hold(&s.currentMessage, nullptr);
    tableForget(id);
  } else if (t == N_Menu) {
    ConsoleWindow* w = tableGet(id);
    if (w) clearRows(w, attrI(n, A_posY, 0), 2);
    tableForget(id);
  } else if (t == N_Dialog) {
    if (!s.comments.empty()) {
      // The newest entry is dropped whichever Dialog is removed, so dialogs have to be removed in
      // the reverse order of their adding.
      CommentEntry e = s.comments.back();
      s.comments.pop_back();
      if (e.shown && e.window) clearRows(e.window, e.row, 1);
    }
  }
}

// Starts a refresh: node calls follow, then endRefresh. It drops what endRefresh works out anew,
// namely the idle action, the status, the current message and the construct line, so nothing stale
// survives when the focus has moved.
void beginRefresh() {
  console_idleAction = -1;
  console_idleTimeout = 0;
  s.refreshStatus = 0;
  hold(&s.currentMessage, nullptr);
  if (s.constructLine && s.constructWindow) clearRows(s.constructWindow, s.constructLine, 1);
  s.constructLine = 0;
  s.constructWindow = nullptr;
}

// Puts the cursor of w's panel at the field's edit position. On the way it may draw the construct
// line or open the completion list, as both depend on the focused field.
void placeFieldCursor(ConsoleWindow* w, DomNode* field, DomNode* windowNode) {
  DomNode* widget = widgetOf(field);
  if (!widget) return;
  const char* value = attrS(field, A_value);
  if (!value) value = "";
  int x = attrI(widget, A_posX, 0), y = attrI(widget, A_posY, 0), width = attrI(widget, A_width, 0);
  int cursor = attrI(field, A_cursor, 0);
  if (cursor < 0) cursor = 0;
  int len = static_cast<int>(std::strlen(value));
  int charCount = mymbs_charIndex(value, len);
  // The cursor attribute counts characters, while byte is a byte position. Past the end each
  // further step counts as one byte: "abc" with cursor 5 gives byte 5, and below that becomes
  // column 3 + 2 = 5.
  int byte = cursor <= charCount ? mymbs_byteIndex(value, cursor) : len + (cursor - charCount);
  if (widget->tagName == N_TextEdit) {
    int height = attrI(widget, A_height, 1);
    if (height < 1) height = 1;
    int col = 0, line = 0;
    consoleUi_getWordwrapCursor(value, byte, width, height, &col, &line);
    // A position below the last visible line is pinned to the end of that line, in the column of
    // the right delimiter.
    if (line > height - 1) {
      line = height - 1;
      col = width;
    }
    w->panel->cursorY = y + line;
    w->panel->cursorX = x + col;
    return;
  }
  int col = byte <= len ? mymbs_indexToX(value, byte) : mymbs_width(value) + (byte - len);
  const char* type = attrS(field, A_dialogType);
  // A Construct value too long for its field is shown on the comment line instead. The bracket is
  // in column 1, so the value starts in column 2 and the cursor goes to 2 + col.
  if (type && std::strcmp(type, "Construct") == 0 && (mymbs_width(value) > width || col >= width)) {
    int row = commentLineOf(w, windowNode);
    std::string text = std::string("[") + value + "]";
    drawText(w, row, 1, w->width - 2, w->attributes, text.c_str());
    s.constructLine = row;
    s.constructWindow = w;
    w->panel->cursorY = row;
    w->panel->cursorX = 2 + col;
    return;
  }
  if (!type || std::strcmp(type, "Construct") != 0) {
    if (completerOf(field)) {
      // Only a change of field starts a new completion. On a further refresh of the same field the
      // selection and the saved value are kept.
      if (s.completion.field != field) {
        completionClose(false);
        hold(&s.completion.field, field);
        s.completion.value = value;
      }
      completionDraw();
    }
  }
  w->panel->cursorY = y;
  w->panel->cursorX = x + col;
}

// Finishes a refresh and returns its status. The steps build on each other: the cursor step may
// use the comment row, the message is painted over the comment, and all of this must be in the
// panels before the screen is composed.
int endRefresh() {
  // 1. The current window on top.
  if (ConsoleWindow* cur = tableGet(s.currentWindowId)) {
    if (s.stack != cur) {
      windowUnlink(cur);
      cur->next = s.stack;
      s.stack = cur;
    }
  }
  // 2. The cursor of the focused node.
  bool commentDone = false;
  DomNode* focus = focusNode();
  DomNode* focusWindow = focus ? windowNodeOf(focus) : nullptr;
  ConsoleWindow* fw = focusWindow ? tableGet(gui_nodeId(focusWindow)) : nullptr;
  if (fw) {
    if (focus->tagName == N_FormField) {
      placeFieldCursor(fw, focus, focusWindow);
      // The construct line occupies the comment row, so the comment step must not overwrite it.
      commentDone = s.constructLine != 0;
    } else if (focus->tagName == N_Matrix) {
      DomNode* widget = widgetOf(focus);
      if (widget) {
        // Turns the absolute row into a place on the visible page, then into coordinates the way
        // drawMatrix does. With currentRow 12, offset 10 and two columns, the place is 2: first
        // column, second row.
        int row = attrI(focus, A_currentRow, 0) - attrI(focus, A_offset, 0);
        int columns = attrI(focus, A_columnCount, 1);
        if (columns < 1) columns = 1;
        int x = attrI(widget, A_posX, 0) + attrI(focus, A_stepX, 0) * (row % columns);
        int y = attrI(widget, A_posY, 0) + attrI(focus, A_stepY, 1) * (row / columns);
        DomNode* list = valueListOf(focus);
        DomNode* v = list ? mydom_getChildByIndex(list, row) : nullptr;
        const char* value = v ? attrS(v, A_value) : nullptr;
        int cursor = attrI(focus, A_cursor, 0);
        int col = value ? mymbs_indexToX(value, mymbs_byteIndex(value, cursor)) : 0;
        if (col >= attrI(widget, A_width, 0)) col = 0;
        fw->panel->cursorY = y;
        fw->panel->cursorX = x + col;
      }
    } else if (focus->tagName == N_MenuAction && focus->parent && focus->parent->tagName == N_Menu) {
      if (attrI(focus->parent, A_hidden, 0) == 0) drawMenu(focus->parent, true);
    }
    // A cursor position may lie just behind the last column, for example after a full line of
    // text, and is pulled back into the window.
    if (fw->panel->cursorX > fw->width - 1) fw->panel->cursorX = fw->width - 1;
  }
  // 3. The comment line.
  if (fw && !commentDone && fw->height > 1 && !s.comments.empty()) {
    // The window's own setting wins. The value from the UserInterface node is only the default.
    int hidden = attrI(focusWindow, A_commentLineHidden, s.commentLineHidden);
    const char* type = focus->tagName == N_FormField || focus->tagName == N_Matrix ? attrS(focus, A_dialogType) : nullptr;
    if (!hidden && type &&
        (!std::strcmp(type, "Input") || !std::strcmp(type, "InputArray") || !std::strcmp(type, "Dialog") ||
         !std::strcmp(type, "Construct"))) {
      CommentEntry& e = s.comments.back();
      // The entry is updated to the row and window used now, which is what nodeRemoved erases when
      // the Dialog ends.
      e.shown = true;
      e.window = fw;
      e.row = commentLineOf(fw, focusWindow);
      DomNode* widget = focus->tagName == N_FormField ? widgetOf(focus) : focus;
      const char* comment = widget ? attrS(widget, A_comment) : nullptr;
      if (comment) drawText(fw, e.row, 0, 80, fw->attributes, comment);
      else clearRows(fw, e.row, 1);
    }
  }
  // 4. The current message again.
  if (s.currentMessage && inDocument(s.currentMessage)) {
    DomNode* m = s.currentMessage;
    mydom_nodeRetain(m);
    drawMessage(m);
    mydom_nodeRelease(m);
  }
  // 5. The error line, or the plain refresh. An error whose window went
  // away with it is forgotten.
  if (s.pendingError && !inDocument(s.pendingError)) hold(&s.pendingError, nullptr);
  if (s.pendingError) {
    DomNode* e = s.pendingError;
    ConsoleWindow* tw = nullptr;
    if (const char* text = attrS(e, A_text)) {
      // The error gets its own one-row window at the top of the stack, so it covers all stack
      // windows without touching their cells. It is reversed unless it has attributes of its own.
      tw = windowCreate(1, 80, attrI(e, A_posY, 0), 0, 0, 0);
      tw->temporary = 1;
      drawText(tw, 0, 0, 80, inheritedAttributes(e, CELL_REVERSE), text);
    }
    int count = attrI(e, A_count, 0);
    // The bell rings once for each new count. Refreshing the screen with the same error still
    // pending stays silent.
    if (count != s.rungCount) {
      console_doBell();
      s.rungCount = count;
    }
    screenRefresh();
    // The line is already on the virtual screen, so the window can go. The next refresh draws it
    // again if the error is still pending.
    if (tw) windowDestroy(tw);
  } else {
    screenRefresh();
  }
  // 6. The idle action.
  if (DomNode* wn = mydom_getElementById(ui_document, s.currentWindowId)) {
    for (DomNode* d = wn->firstChild; d; d = d->next) {
      // Only the first active Dialog or Menu directly under the current window counts, and of it
      // only the first IdleAction. Without one, the values set by beginRefresh stay.
      if ((d->tagName != N_Dialog && d->tagName != N_Menu) || attrI(d, A_active, 0) != 1) continue;
      for (DomNode* c = d->firstChild; c; c = c->next)
        if (c->tagName == N_IdleAction) {
          console_idleAction = gui_nodeId(c);
          console_idleTimeout = attrI(c, A_timeout, 0);
          break;
        }
      break;
    }
  }
  // 7. The completion pop-up lives within one refresh.
  if (s.completionWindow) {
    console_closePanel(s.completionWindow->panel);
    delete s.completionWindow;
    s.completionWindow = nullptr;
  }
  return s.refreshStatus;
}

// ---- Screen dump ----------------------------------------------------------

char dumpCharacter(const ConsoleCell& c, char* buf) {
  // Returns the character to write, with two special results: 1 means that the text is in buf,
  // because it takes several bytes, and 0 stands for the second half of a wide character. Strokes
  // become '+', '|' and '-', so the dump is readable as plain text.
  if (c.attributes & CELL_LINEDRAW) {
    switch (c.character) {
      case 'G': case 'D': case 'F': case 'E': return '+';
      case 'I': return '|';
      case 0: return '-';
      default: break;
    }
  }
  if (c.continuation) return 0;
  int n = mymb_ismb ? myuctomb(buf, static_cast<uint32_t>(c.character)) : 0;
  if (n > 1) return 1;
  return static_cast<char>(c.character);
}

// Appends the virtual screen to a file, one line per screen row. A null or empty path, a missing
// screen or a file that cannot be opened leaves everything as it is.
void appendDump(const char* path, bool withAttributes) {
  if (!path || !*path || !s.screen) return;
  FILE* f = std::fopen(path, "a");
  if (!f) return;
  ConsolePanel* v = s.screen->virt;
  for (int r = 0; r < v->dimY; r++) {
    for (int c = 0; c < v->dimX; c++) {
      const ConsoleCell& cell = *console_getCell(v, r, c);
      if (cell.continuation) continue;
      if (withAttributes) {
        CellAttr a = cell.attributes;
        // The attribute byte precedes each character: the colour index in the low bits, the flags
        // above it. A red, reversed and underlined cell gives 3 + 8 + 16 = 27.
        int b = static_cast<int>((a & CELL_COLOR_MASK) >> 8);
        if (a & CELL_REVERSE) b |= 8;
        if (a & CELL_UNDERLINE) b |= 16;
        if (a & CELL_BOLD) b |= 32;
        if (a & CELL_BLINK) b |= 64;
        if (a & CELL_DIM) b |= 128;
        std::fputc(b, f);
      }
      char buf[8] = {};
      char ch = dumpCharacter(cell, buf);
      if (ch == 1) std::fputs(buf, f);
      else std::fputc(ch, f);
    }
    std::fputc('\n', f);
  }
  std::fclose(f);
}

// ---- Key loop -------------------------------------------------------------

DomNode* makeEvent(MyString* tag) {
  // The driver keeps the reference. The event returned to the caller stays valid until the next
  // waitForEvent or disconnect releases it, so a caller that needs it longer must retain it.
  DomNode* e = mydom_createNode(g_driver.document, tag);
  mydom_nodeRetain(e);
  g_driver.currentEvent = e;
  return e;
}

// Reads keys until one makes an event. Keys that only concern the driver, such as moving in the
// completion list or repainting, are handled here and the loop goes on. Null is returned for an
// interrupt while qdb_isEnabled is set, and for the first read error.
DomNode* waitForEvent() {
  if (g_driver.currentEvent) {
    mydom_nodeRelease(g_driver.currentEvent);
    g_driver.currentEvent = nullptr;
  }
  for (;;) {
    if (!s.screen) {
      s.screen = console_open();
      if (!s.screen) msgInternalError("ConsoleUi", __LINE__, "%s", "the terminal cannot be opened");
    }
    char buf[16];
    int key = console_inkey(buf);
    if (key == QBXKEY_INTERRUPT && qdb_isEnabled) return nullptr;
    if (key < 0) {
      // The first failure is handed to the caller as a null event; any later one is reported
      // through msgError. disconnect resets the flag.
      if (!s.readErrorReported) {
        s.readErrorReported = true;
        return nullptr;
      }
      msgError(key);
    }
    // From here on, a key has either a key code or a character: ch is -1 for a special key, and
    // key is 0 for a character, whose bytes are in buf.
    int ch = key == 0 ? static_cast<unsigned char>(buf[0]) : -1;
    // Only single-byte input is translated. Some control characters stand for arrow keys and
    // backspace, and once translated they are treated as if the special key had been pressed.
    if (key == 0 && buf[1] == 0) {
      switch (ch) {
        case 8: key = QBXKEY_LEFT; break;
        case 10: key = QBXKEY_DOWN; break;
        case 11: key = QBXKEY_UP; break;
        case 12: key = QBXKEY_RIGHT; break;
        case 127: key = QBXKEY_BACKSPACE; break;
        // Repaints the whole terminal from scratch, but only while a form is on display, and makes
        // no event.
        case 18:
          if (s.shown) {
            console_setFormMode(1);
            console_clear(s.screen);
            console_refresh(s.screen);
          }
          continue;
        // The key is not used up by the dump: key remains 0, so a KeyEvent follows as for other
        // characters.
        case 16: consoleUi_dumpScreen(); break;
        default: break;
      }
      if (key != 0) ch = -1;
    }
    Completion& c = s.completion;
    if (c.field) {
      // Up and Down stay within the list and are not reported. The screen is composed at once
      // because no refresh from the caller follows, and the pop-up can be freed as soon as it has
      // been painted.
      if (key == QBXKEY_UP || key == QBXKEY_DOWN) {
        completionMove(key == QBXKEY_DOWN ? 1 : -1);
        completionDraw();
        screenRefresh();
        if (s.completionWindow) {
          console_closePanel(s.completionWindow->panel);
          delete s.completionWindow;
          s.completionWindow = nullptr;
        }
        continue;
      }
      if ((ch == 9 || ch == 13) && c.active && c.index >= 0) {
        // Tab and Return arrive as characters: with an item selected they
        // accept it.
        DomNode* e = makeEvent(N_ConfigureEvent);
        mydom_setAttrI(e, A_idRef, gui_nodeId(c.field));
        mydom_setAttrS(e, A_value, c.selected.c_str());
        completionClose(false);
        return e;
      }
      // Any other key, an idle timeout included, ends the completion, restores the field's own
      // value and is then handled normally.
      completionClose(true);
    }
    if (key == QBXKEY_IDLE) {
      DomNode* e = makeEvent(N_ActionEvent);
      mydom_setAttrI(e, A_idRef, console_idleAction);
      return e;
    }
    DomNode* e = makeEvent(N_KeyEvent);
    // Special keys and the control characters 1 to 26 are sent by name. Other characters, and keys
    // without a name, are sent as the bytes in buf.
    const char* name = key > 0 ? qbxKeyName(key) : (ch >= 1 && ch <= 26 ? qbxKeyName(ch) : nullptr);
    mydom_setAttrS(e, A_keyName, name ? name : buf);
    return e;
  }
}

DomNode* pendingEvent() { return nullptr; }

// Leaves form mode for line output. Clearing shown keeps the repaint key from bringing the form
// back before the next screenRefresh.
int setLineMode(int mode) {
  if (s.screen) console_setFormMode(0);
  s.shown = false;
  return mode;
}

// Calling it again while connected does nothing. A screen already opened by waitForEvent is
// reused, and -1170 reports that the terminal could not be opened.
int connect() {
  if (s.connected) return 0;
  if (!s.screen) {
    s.screen = console_open();
    if (!s.screen) return -1170;
  }
  g_driver.screenWidth = console_width;
  g_driver.screenHeight = console_height;
  s.connected = true;
  return 0;
}

// Returns the driver to its unconnected state, so that connect can be called again. Windows and
// pop-up go first, while the screen is still open. The document stays retained, as it belongs to
// consoleUi_getDriver.
void disconnect() {
  while (s.stack) windowDestroy(s.stack);
  if (s.completionWindow) {
    console_closePanel(s.completionWindow->panel);
    delete s.completionWindow;
    s.completionWindow = nullptr;
  }
  // No redraw here: the windows are already destroyed, so the field has nothing to be drawn in.
  completionClose(false);
  s.table.clear();
  s.table.shrink_to_fit();
  s.comments.clear();
  if (s.screen) {
    console_setFormMode(0);
    console_close(s.screen);
    s.screen = nullptr;
  }
  hold(&s.pendingError, nullptr);
  hold(&s.currentMessage, nullptr);
  s.shown = false;
  s.connected = false;
  s.readErrorReported = false;
  s.rungCount = -1;
  if (g_driver.currentEvent) {
    mydom_nodeRelease(g_driver.currentEvent);
    g_driver.currentEvent = nullptr;
  }
  Console_cleanup();
}

void exitDriver(DomNode*, int) { Console_exit(); }

}  // namespace

extern "C" {

// Fills in the one driver object and returns it, so a second call changes the document of the same
// driver and does not create another.
GuiDriver* consoleUi_getDriver(DomDocument* document) {
  g_driver.beginRefresh = beginRefresh;
  g_driver.nodeAdded = nodeAdded;
  g_driver.nodeUpdated = nodeUpdated;
  g_driver.nodeRemoved = nodeRemoved;
  g_driver.endRefresh = endRefresh;
  g_driver.waitForEvent = waitForEvent;
  g_driver.pendingEvent = pendingEvent;
  g_driver.setLineMode = setLineMode;
  g_driver.connect = connect;
  g_driver.disconnect = disconnect;
  g_driver.exit = exitDriver;
  // Retaining the new document before releasing the old one keeps it alive when both are the same.
  if (document) myobj_retain(document);
  if (g_driver.document) mydom_docRelease(g_driver.document);
  g_driver.document = document;
  s_ass(&g_driver.name, mystr_create("Console"));
  // A provisional size for callers that ask before connect, which replaces it with the terminal's
  // real size.
  if (g_driver.screenWidth == 0) {
    g_driver.screenWidth = 80;
    g_driver.screenHeight = 25;
  }
  return &g_driver;
}

ConsoleScreen* consoleUi_getScreen(void) { return s.screen; }

// The two files are chosen by environment variables and are independent: one gets the characters
// alone, the other an attribute byte before each character. With a variable unset, its dump is
// skipped.
void consoleUi_dumpScreen(void) {
  appendDump(std::getenv("DBSCREENOUT"), false);
  appendDump(std::getenv("DBSCREENDUMP"), true);
}

}  // extern "C"
