// Console driver: the user-interface tree drawn on a pseudo-terminal through
// the driver layer (QBXGUI=0), and keys typed there turned into events.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ConsoleUi.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myConsole.h"
#include "ptytest.h"
#include "qbxlib.h"
#include "support.h"

namespace {

class ConsoleDriver : public ::testing::Test {
 protected:
  ptytest::Pty pty;
  // The front end's connection names this process in _QBX_PPID for the
  // programs it starts: given back at the end.
  qbxtest::ScopedEnv env;
  DomNode* root = nullptr;

  void SetUp() override {
    pty.open();
    std::string file = ptytest::fixtures() + "termcap";
    env.set("TERM", "qbxansi80");
    env.set("TERMCAP", file.c_str());
    env.set("QBXGUI", "0");
    env.set("ESCDELAY", "100");
    env.keep("_QBX_PPID");
    aui_init();
    ui_setTty(pty.slave.c_str());
    Gui_init();
    ASSERT_EQ(gui_connect(), 0);
    root = ui_document->root;
  }

  void TearDown() override {
    Gui_cleanup();
    EXPECT_EQ(guiDriver, nullptr);
    ui_setTty(nullptr);
    pty.close();
  }

  ConsolePanel* screen() { return consoleUi_getScreen()->virt; }

  // The text of a screen row, trailing blanks cut; line-drawing cells show
  // their piece code.
  std::string row(int r) {
    std::string out;
    for (int c = 0; c < screen()->dimX; c++) {
      const ConsoleCell* cell = console_getCell(screen(), r, c);
      if (cell->continuation) continue;
      char buf[8] = {};
      int n = my_wcToUtf8(buf, cell->character ? cell->character : ' ');
      out.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
  }

  CellAttr attrAt(int r, int c) { return console_getCell(screen(), r, c)->attributes; }

  DomNode* child(DomNode* parent, MyString* tag) { return mydom_createChild(parent, tag); }

  DomNode* window(int x, int y, int w, int h, int border = 0) {
    DomNode* n = child(root, N_Window);
    mydom_setAttrI(n, A_posX, x);
    mydom_setAttrI(n, A_posY, y);
    mydom_setAttrI(n, A_width, w);
    mydom_setAttrI(n, A_height, h);
    if (border) mydom_setAttrI(n, A_border, 1);
    mydom_setAttrI(root, A_currentWindow, gui_nodeId(n));
    return n;
  }

  DomNode* field(DomNode* parent, MyString* widgetTag, int x, int y, int width, const char* value) {
    DomNode* f = child(parent, N_FormField);
    mydom_setAttrS(f, A_value, value);
    DomNode* w = child(f, widgetTag);
    mydom_setAttrI(w, A_posX, x);
    mydom_setAttrI(w, A_posY, y);
    mydom_setAttrI(w, A_width, width);
    return f;
  }

  DomNode* screenOf(DomNode* win) { return child(child(win, N_Form), N_Screen); }

  int cursorRow() { return screen()->cursorY; }
  int cursorCol() { return screen()->cursorX; }

  std::string keyName(DomNode* e) {
    const char* k = e ? mydom_getAttrSS(e, "keyName") : nullptr;
    return k ? k : "";
  }
};

TEST_F(ConsoleDriver, WindowsBordersAndScreenEdges) {
  // A bordered window at column 0 moves to column 1 so that its frame fits;
  // one wider than the screen is cut to the columns left.
  DomNode* w = window(0, 3, 100, 2, 1);
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(2), "G" + std::string(78, '-') + "D");
  EXPECT_EQ(row(3), "I" + std::string(78, ' ') + "I");
  EXPECT_EQ(row(5), "F" + std::string(78, '-') + "E");
  EXPECT_TRUE(attrAt(2, 0) & CELL_LINEDRAW);
  // The frame went to the terminal as "+", "-" and "|" (no gb in the entry).
  std::string out = pty.drain();
  EXPECT_NE(out.find("+---"), std::string::npos);
  EXPECT_NE(out.find("|"), std::string::npos);
  // The cursor is in the current window's content.
  EXPECT_EQ(cursorRow(), 3);
  EXPECT_EQ(cursorCol(), 1);
  // Removing the window erases it.
  mydom_removeChild(root, w);
  mydom_setAttrI(root, A_currentWindow, 0);
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "");
}

TEST_F(ConsoleDriver, FormFieldsLabelsAndDelimiters) {
  DomNode* w = window(0, 0, 80, 20);
  DomNode* scr = screenOf(w);
  DomNode* label = child(scr, N_Label);
  mydom_setAttrS(label, A_text, "Name:");
  mydom_setAttrI(label, A_posX, 0);
  mydom_setAttrI(label, A_posY, 1);
  DomNode* name = field(scr, N_Edit, 7, 1, 5, "Bob");
  DomNode* pw = field(scr, N_Edit, 7, 2, 6, "secret");
  mydom_setAttrI(pw->firstChild, A_isPassword, 1);
  mydom_setAttrI(pw->firstChild, A_reverse, 1);
  DomNode* text = field(scr, N_TextEdit, 20, 1, 5, "one two three");
  mydom_setAttrI(text->firstChild, A_height, 3);
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(1), "Name: [Bob  ]      [one  ]");
  EXPECT_EQ(row(2), "      [      ]     [two  ]");
  EXPECT_EQ(row(3), "                   [three]");
  EXPECT_TRUE(attrAt(2, 7) & CELL_REVERSE);
  EXPECT_FALSE(attrAt(2, 6) & CELL_REVERSE);  // delimiters take the form's attributes

  // Changes redraw; other delimiters; the cursor goes to the focused field.
  mydom_setAttrS(name, A_value, "Alice");
  mydom_setAttrI(name, A_cursor, 2);
  mydom_setAttrI(root, A_focus, gui_nodeId(name));
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(1), "Name: [Alice]      [one  ]");
  EXPECT_EQ(cursorRow(), 1);
  EXPECT_EQ(cursorCol(), 9);
  // In a multi-line field the cursor follows the wrapped text.
  mydom_setAttrI(text, A_cursor, 6);
  mydom_setAttrI(root, A_focus, gui_nodeId(text));
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(cursorRow(), 2);
  EXPECT_EQ(cursorCol(), 22);
}

TEST_F(ConsoleDriver, HiddenFormIsNotDrawnButItsCursorIsPlaced) {
  DomNode* w = window(0, 0, 80, 10);
  DomNode* form = child(w, N_Form);
  mydom_setAttrI(form, A_hidden, 1);
  mydom_setAttrS(form, A_delimiters, "");
  DomNode* f = field(child(form, N_Screen), N_Edit, 4, 2, 5, "xyz");
  mydom_setAttrI(f, A_cursor, 1);
  mydom_setAttrI(root, A_focus, gui_nodeId(f));
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(cursorRow(), 2);
  EXPECT_EQ(cursorCol(), 5);
}

TEST_F(ConsoleDriver, ScreenArrayValues) {
  DomNode* w = window(0, 0, 80, 10);
  DomNode* m = child(screenOf(w), N_Matrix);
  mydom_setAttrI(m, A_pageSize, 3);
  DomNode* widget = child(m, N_Edit);
  mydom_setAttrI(widget, A_posX, 2);
  mydom_setAttrI(widget, A_posY, 4);
  mydom_setAttrI(widget, A_width, 4);
  DomNode* list = child(m, N_ValueList);
  DomNode* v1 = child(list, N_Value);
  mydom_setAttrS(v1, A_value, "a1");
  DomNode* v2 = child(list, N_Value);
  mydom_setAttrS(v2, A_value, "b2");
  mydom_setAttrI(v2, A_bold, 1);
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(4), " [a1  ]");
  EXPECT_EQ(row(5), " [b2  ]");
  EXPECT_EQ(row(6), " [    ]");
  EXPECT_TRUE(attrAt(5, 2) & CELL_BOLD);
  mydom_setAttrS(v1, A_value, "zz");
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(4), " [zz  ]");
}

TEST_F(ConsoleDriver, MessageLineAndErrorBellOncePerCount) {
  DomNode* w = window(0, 0, 80, 24);
  DomNode* msg = child(w, N_Message);
  mydom_setAttrS(msg, A_text, "Hello");
  mydom_setAttrI(msg, A_posY, 22);
  DomNode* err = child(w, N_Message);
  mydom_setAttrS(err, A_type, "error");
  mydom_setAttrS(err, A_text, "Bad value");
  mydom_setAttrI(err, A_posY, 23);
  mydom_setAttrI(err, A_count, 1);
  pty.drain();
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(22), "Hello");
  EXPECT_EQ(row(23), "Bad value");
  EXPECT_TRUE(attrAt(23, 0) & CELL_REVERSE);
  // No focus: the cursor ends after the message.
  EXPECT_EQ(cursorRow(), 22);
  EXPECT_EQ(cursorCol(), 5);
  std::string out = pty.drain();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
  // The same error shown again stays silent; a new count rings again.
  ASSERT_EQ(ui_update(), 0);
  out = pty.drain();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 0);
  mydom_setAttrI(err, A_count, 2);
  ASSERT_EQ(ui_update(), 0);
  out = pty.drain();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
  // Removing the message clears its row; the error goes with its node.
  mydom_removeChild(w, msg);
  mydom_removeChild(w, err);
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(22), "");
  EXPECT_EQ(row(23), "");
  // An error goes away with its window too.
  DomNode* w2 = window(0, 0, 80, 24);
  err = child(w2, N_Message);
  mydom_setAttrS(err, A_type, "error");
  mydom_setAttrS(err, A_text, "Gone soon");
  mydom_setAttrI(err, A_posY, 23);
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(23), "Gone soon");
  mydom_removeChild(root, w2);
  mydom_setAttrI(root, A_currentWindow, gui_nodeId(w));
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(23), "");
}

TEST_F(ConsoleDriver, RingMenuPages) {
  DomNode* w = window(0, 0, 30, 5);
  DomNode* menu = child(w, N_Menu);
  mydom_setAttrS(menu, A_text, "Main");
  DomNode* echo = nullptr;
  for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"}) {
    DomNode* o = child(menu, N_MenuAction);
    mydom_setAttrS(o, A_name, name);
    if (std::strcmp(name, "Echo") == 0) echo = o;
  }
  mydom_setAttrS(echo, A_comment, "The fifth");
  DomNode* hot = child(menu, N_MenuAction);
  mydom_setAttrS(hot, A_name, "Hot");
  mydom_setAttrI(hot, A_isHotKey, 1);
  // The first page, with the first option chosen.
  mydom_setAttrS(menu, A_selection, std::to_string(gui_nodeId(menu->firstChild)).c_str());
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(0), "Main:   Alpha  Bravo  ...");
  EXPECT_TRUE(attrAt(0, 8) & CELL_REVERSE);
  // An option on a later page: " ... " after the title.
  mydom_setAttrS(menu, A_selection, std::to_string(gui_nodeId(echo)).c_str());
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(0), "Main: ...  Delta  Echo  ...");
  EXPECT_TRUE(attrAt(0, 19) & CELL_REVERSE);
  EXPECT_FALSE(attrAt(0, 12) & CELL_REVERSE);
  EXPECT_EQ(row(1), "The fifth");
  EXPECT_EQ(row(0).find("Hot"), std::string::npos);
  // With the focus on an option, the cursor goes after the title.
  mydom_setAttrI(root, A_focus, gui_nodeId(echo));
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(cursorRow(), 0);
  EXPECT_EQ(cursorCol(), 5);
  // A chosen option that fits on no page.
  DomNode* wide = child(menu, N_MenuAction);
  mydom_setAttrS(wide, A_text, std::string(40, 'W').c_str());
  mydom_setAttrS(menu, A_selection, std::to_string(gui_nodeId(wide)).c_str());
  EXPECT_EQ(ui_update(), -1150);
  // Removing the menu clears its two rows.
  mydom_removeChild(w, menu);
  mydom_setAttrI(root, A_focus, 0);
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(1), "");
}

TEST_F(ConsoleDriver, KeysBecomeKeyEvents) {
  window(0, 0, 80, 5);
  struct Case {
    std::string input;
    std::string name;
  } cases[] = {
      {"\033[A", "up"},     {"\033OP", "f1"},        {"a", "a"},         {"é", "é"},
      {"\x01", "control-a"}, {"\t", "tab"},          {"\r", "return"},   {"\x7f", "backspace"},
      {"\b", "left"},       {"\n", "down"},          {"\x0b", "up"},     {"\x0c", "right"},
      {"\x12q", "q"},  // control-r redraws and reads on
      {"\x10", "control-p"},
  };
  for (const Case& c : cases) {
    pty.send(c.input);
    DomNode* e = gui_waitForEvent();
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_STREQ(e->tagName->chars, "KeyEvent");
    EXPECT_EQ(keyName(e), c.name);
  }
}

TEST_F(ConsoleDriver, ControlPWritesTheScreenDumps) {
  DomNode* w = window(2, 1, 6, 1, 1);
  DomNode* msg = child(w, N_Message);
  mydom_setAttrS(msg, A_text, "hi");
  mydom_setAttrI(msg, A_reverse, 1);
  char out[] = "/tmp/qbxdumpXXXXXX";
  char dump[] = "/tmp/qbxdumpXXXXXX";
  ::close(mkstemp(out));
  ::close(mkstemp(dump));
  qbxtest::ScopedEnv dumps{{"DBSCREENOUT", out}, {"DBSCREENDUMP", dump}};
  pty.send("\x10");
  DomNode* e = gui_waitForEvent();
  EXPECT_EQ(keyName(e), "control-p");
  std::ifstream text(out);
  std::string line, rows[4];
  for (std::string& r : rows) std::getline(text, r);
  EXPECT_EQ(rows[0].substr(0, 10), " +------+ ");
  EXPECT_EQ(rows[1].substr(0, 10), " |hi    | ");
  EXPECT_EQ(rows[0].size(), 80u);
  std::ifstream bin(dump, std::ios::binary);
  std::stringstream all;
  all << bin.rdbuf();
  std::string b = all.str();
  ASSERT_GE(b.size(), 162u + 8u);
  // Row 1: attribute byte and character per cell; "h" in reverse (8).
  EXPECT_EQ(b.substr(161, 8), std::string("\0 \0|\bh\bi", 8));
  std::remove(out);
  std::remove(dump);
}

TEST_F(ConsoleDriver, CompletionListAcceptsTheSelectedItem) {
  DomNode* w = window(0, 0, 80, 10);
  DomNode* f = field(screenOf(w), N_Edit, 2, 1, 8, "ap");
  mydom_setAttrS(f, A_dialogType, "Input");
  DomNode* completer = child(f->firstChild, N_Completer);
  mydom_setAttrI(completer, A_size, 3);
  for (const char* item : {"apple", "apricot", "apex"}) mydom_setAttrS(child(completer, N_Item), A_text, item);
  mydom_setAttrI(root, A_focus, gui_nodeId(f));
  ASSERT_EQ(ui_update(), 0);
  // The list is drawn below the field, nothing selected.
  EXPECT_EQ(row(2), "  apple");
  EXPECT_EQ(row(4), "  apex");
  struct Case {
    std::string keys;
    const char* tag;
    const char* value;  // the ConfigureEvent's value, or the key name
    const char* shown;  // the field row afterwards
  } cases[] = {
      {"\033[B\t", "ConfigureEvent", "apple", nullptr},
      {"\033[B\033[B\r", "ConfigureEvent", "apricot", nullptr},
      {"\033[A\t", "ConfigureEvent", "apex", nullptr},
      // Down past the last item: no selection, the field shows its own value.
      {"\033[B\033[B\033[B\033[B\t", "KeyEvent", "tab", " [ap      ]"},
  };
  for (const Case& c : cases) {
    pty.send(c.keys);
    DomNode* e = gui_waitForEvent();
    ASSERT_NE(e, nullptr) << c.keys;
    EXPECT_STREQ(e->tagName->chars, c.tag) << c.value;
    if (std::strcmp(c.tag, "ConfigureEvent") == 0) {
      EXPECT_STREQ(mydom_getAttrSS(e, "value"), c.value);
      EXPECT_EQ(mydom_getAttrIDef(e, A_idRef, -1), gui_nodeId(f));
    } else {
      EXPECT_EQ(keyName(e), c.value);
      EXPECT_EQ(row(1), c.shown);
    }
  }
}

TEST_F(ConsoleDriver, ManyNestedDialogs) {
  // Each open dialog keeps a comment-line entry; 25 at once are as good as 2.
  DomNode* w = window(0, 0, 80, 10);
  mydom_setAttrI(w, A_commentLine, -1);
  DomNode* scr = screenOf(w);
  DomNode* f = field(scr, N_Edit, 1, 1, 4, "x");
  mydom_setAttrS(f, A_dialogType, "Input");
  mydom_setAttrS(f->firstChild, A_comment, "Type a letter");
  mydom_setAttrI(root, A_focus, gui_nodeId(f));
  std::vector<DomNode*> dialogs;
  for (int i = 0; i < 25; i++) dialogs.push_back(child(w, N_Dialog));
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(9), "Type a letter");
  for (DomNode* d : dialogs) mydom_removeChild(w, d);
  mydom_setAttrI(root, A_focus, 0);
  ASSERT_EQ(ui_update(), 0);
  EXPECT_EQ(row(9), "");
}

TEST_F(ConsoleDriver, ReadFailureGivesNoEventThenStops) {
  window(0, 0, 80, 5);
  ::close(pty.master);
  pty.master = -1;
  EXPECT_EQ(gui_waitForEvent(), nullptr);
  EXPECT_EXIT(gui_waitForEvent(), testing::ExitedWithCode(1), "8104");
}

}  // namespace
