// Built-ins that query or draw on the current window, change the program
// window, read one key, show an error text, and the built-in behind the
// OPTIONS statement.
#include <cstring>
#include <string>

#include "Gui.h"
#include "GuiLayer.h"
#include "Edit.h"
#include "myConv.h"
#include "myKeyLabel.h"
#include "myRuntime.h"
#include "myStack.h"
#include "myWindow.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "uiClasses.h"
#include "ui_internal.h"
#include "vm_exception.h"

// Pops arguments, connects to the front end where the document has to change, and then acts on the
// current window or on the document's root. Positions are counted from 1 for the program and from
// 0 in the tree, so they are shifted by one on the way in and out. Arguments are popped before
// connecting, so a failed connection still leaves the stack clear of them. The OPTIONS built-in
// walks a list of code and value pairs and spreads them over node attributes and the global dialog
// and window settings.
#define SRC "ui/WindowBuiltins"

extern "C" {
// Holds the value of the last OPTIONS clause with code 23, and 0 until there is one.
int32_t dialog_unbuffered = 0;
}

namespace {

using uihelp::popInt;
using uihelp::popString;
using uihelp::clipped;


// window_connect with STATUS set; false (the error raised) when it failed.
bool connect() {
  int r = window_connect(0);
  // Success also writes STATUS, so a drawing built-in that then finds nothing to draw on leaves 0
  // there.
  qbx_status = r;
  if (r != 0) {
    vm_exception(VM_EXC_ERROR, r);
    return false;
  }
  return true;
}

int pushWindowInt(int (*get)(Window*), int add) {
  Window* w = window_current;
  // The addend turns a position counted from 0 into one counted from 1: column 0 is pushed as 1.
  // Sizes are passed with 0. Without a current window the answer is 0.
  qbx_pushInt(w ? get(w) + add : 0);
  return 1;
}

// The message, prompt, menu, comment, error and form lines of OPTIONS.
MyString* lineAttribute(int code) {
  // Codes other than 0 to 4 fall to the form line, so the caller has to check the range 0 to 5
  // first.
  switch (code) {
    case 0: return A_messageLine;
    case 1: return A_promptLine;
    case 2: return A_menuLine;
    case 3: return A_commentLine;
    case 4: return A_errorLine;
    default: return A_formLine;
  }
}

// Gives the address of the setting to overwrite. A null pointer tells option() that the code is
// not a key, and it goes on to the later branches.
int32_t* dialogKey(int code) {
  switch (code) {
    case 7: return &dialog_insertKey;
    case 8: return &dialog_deleteKey;
    case 9: return &dialog_nextKey;
    case 10: return &dialog_previousKey;
    case 11: return &dialog_acceptKey;
    case 12: return &dialog_helpKey;
    case 24: return &dialog_appendKey;
    default: return nullptr;
  }
}

std::string trimmed(const MyString* s) {
  std::string t = clipped(s);
  // For a text that is empty after clipping no position is found, which gives "" and avoids a
  // substr beyond the end.
  size_t b = t.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : t.substr(b);
}

// One OPTIONS clause; false when connecting failed (raised).
bool option(int code, Field* value, int16_t* inputWord, int16_t* displayWord) {
  // The text clauses are taken first, because the other codes read their value as an integer.
  if (code >= 20 && code <= 22) {
    MyString* text = nullptr;
    s_ass(&text, field_to_string(value));
    if (code == 20) {
      qbxOptionsHelpFile(trimmed(text).c_str());
    } else {
      MyString* t = text ? text : mystr_createQbxNull();
      if (code == 21)
        qbxSetTerminateHandler(t);
      else
        qbxSetCloseHandler(t);
    }
    s_free(&text);
    return true;
  }
  int v = fieldToInt(value);
  if (code >= 0 && code <= 5) {
    if (!connect()) return false;
    mydom_setAttrI(ui_document->root, lineAttribute(code), v - 1);
    if (window_current && window_current->guiNode) mydom_setAttrI(window_current->guiNode, lineAttribute(code), v - 1);
  } else if (int32_t* key = dialogKey(code)) {
    *key = v;
  } else if (code == 13 || code == 15) {
    if (!connect()) return false;
    mydom_setAttrI(ui_document->root, code == 13 ? A_inputWrap : A_fieldOrder, v);
  } else if (code == 14) {
    setSqlInterrupt(v);
  } else if (code == 16 || code == 17) {
    *inputWord = static_cast<int16_t>(*inputWord | v);
    // Attribute clauses of one statement add up: values 1 and 4 leave 5. The words start at 0 in
    // rts_optionsSet, so the first such clause replaces what an earlier statement had set.
    dialog_inputAttr = *inputWord;
  } else if (code == 18 || code == 19) {
    *displayWord = static_cast<int16_t>(*displayWord | v);
    window_displayAttr = *displayWord;
  } else if (code == 23) {
    dialog_unbuffered = v;
  }
  // A code that matches no branch is passed over and does not stop the list.
  return true;
}

// The window's own width and height bound what is drawn in it.
bool fits(Window* w, int posX, int posY, int width, int height) {
  // In a window 80 wide, a width of 10 fits at column 71, since 71 - 1 + 10 is 80, but not at
  // column 72, which gives 81.
  return posX >= 1 && posY >= 1 && width >= 1 && height >= 1 && posX - 1 + width <= window_getWidth(w) &&
         posY - 1 + height <= window_getHeight(w);
}

}  // namespace

extern "C" {

int qbx_getwin_x(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return pushWindowInt(window_getPosX, 1);
}

int qbx_getwin_y(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return pushWindowInt(window_getPosY, 1);
}

int qbx_getwin_width(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return pushWindowInt(window_getWidth, 0);
}

int qbx_getwin_height(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return pushWindowInt(window_getHeight, 0);
}

int qbx_setsize(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  int width = popInt();
  int height = popInt();
  if (!connect()) return 0;
  mydom_setAttrI(ui_document->root, A_height, height);
  mydom_setAttrI(ui_document->root, A_width, width);
  // In text mode the global screen size stays as it is, and only the root's attributes change.
  if (ui_type != 0) {
    ui_screenHeight = height;
    ui_screenWidth = width;
  }
  return 0;
}

int qbx_settitle(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  MyString* title = popString();
  // The default title is stored even when no window is open, and no connection is needed for it.
  s_ass(&window_defaultTitle, title);
  if (window_current) window_setTitle(window_current, title);
  return 0;
}

int qbx_scr_size(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  MyString* name = nullptr;
  s_ass(&name, popString());
  Window* w = window_current;
  Form* f = w ? window_getForm(w) : nullptr;
  // Having no window gives NULL without an error, while a window without a form raises -1114. One
  // value is pushed on each path, because the return value 1 promises it.
  if (!w) {
    s_free(&name);
    qbx_pushNull();
    return 1;
  }
  if (!f) {
    s_free(&name);
    vm_exception(VM_EXC_ERROR, -1114);
    qbx_pushNull();
    return 1;
  }
  // A screen record is a record view with links, or a table whose columns are
  // its fields; either way the first field gives the number of rows.
  DomNode* record = form_lookupScreenRecord(f, name);
  DomNode* link = record ? record->firstChild : nullptr;
  bool table = record && record->tagName != N_RecordView;
  while (link && !(link->tagName == N_Link || (table && isFieldPeer(link)))) link = link->next;
  // Reached both for an unknown record name and for a record in which no field was found. The name
  // becomes the error message, so it is copied before it is freed.
  if (!link) {
    qbx_setErrMsg(clipped(name).c_str());
    s_free(&name);
    vm_exception(VM_EXC_ERROR, -1108);
    qbx_pushNull();
    return 1;
  }
  s_free(&name);
  qbx_pushShort(formFieldGetBufferSize(formFieldForLink(f, link)));
  return 1;
}

int qbx_getkey(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  qbx_pushInt(gui_qbx_getkey());
  return 1;
}

// A box in the window's screen area; one that does not fit is not drawn.
int qbx_drawbox(int argc) {
  UI_CHECK_ARGC(argc, 5, SRC);
  // The stack holds height, width, row, column and colour in this order, so the colour comes off
  // first.
  int color = popInt();
  int posX = popInt();
  int posY = popInt();
  int width = popInt();
  int height = popInt();
  if (!connect()) return 0;
  Window* w = window_current;
  if (!w || !fits(w, posX, posY, width, height)) return 0;
  DomNode* screen = window_getRipScreen(w);
  if (!screen) return 0;
  // The node is made in the screen's own document and gets its attributes before it is appended,
  // so it joins the tree complete.
  DomNode* box = mydom_createNode(screen->document, N_Rectangle);
  mydom_setAttrI(box, A_width, width);
  mydom_setAttrI(box, A_height, height);
  mydom_setAttrI(box, A_posX, posX - 1);
  mydom_setAttrI(box, A_posY, posY - 1);
  // A colour outside 0 to 7 leaves the attribute unset; the box is drawn all the same.
  if (color >= 0 && color <= 7) mydom_setAttrS(box, A_color, gui_colorNum2Name(color));
  mydom_appendChild(screen, box);
  return 0;
}

// A horizontal line; the character and colour arguments have no effect.
int qbx_drawline(int argc) {
  UI_CHECK_ARGC(argc, 5, SRC);
  // The two unused arguments still have to be popped, or the width and position below them would
  // be misread.
  popInt();
  qbx_pop();
  int width = popInt();
  int posX = popInt();
  int posY = popInt();
  if (!connect()) return 0;
  Window* w = window_current;
  if (!w || !fits(w, posX, posY, width, 1)) return 0;
  DomNode* screen = window_getRipScreen(w);
  if (!screen) return 0;
  DomNode* line = mydom_createNode(screen->document, N_HLine);
  mydom_setAttrI(line, A_gridWidth, width);
  mydom_setAttrI(line, A_posX, posX - 1);
  mydom_setAttrI(line, A_posY, posY - 1);
  mydom_appendChild(screen, line);
  return 0;
}

int qbx_refresh(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  if (connect()) ui_refresh();
  return 0;
}

int qbx_window_getoption(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  // Trailing blanks are cut but case matters. An unknown option, or no window with a node, gives
  // an empty string and not NULL.
  std::string name = clipped(popString());
  Window* w = window_current;
  std::string out;
  if (w && w->guiNode) {
    if (name == "name")
      out = w->name ? w->name->chars : "";
    else if (name == "x")
      out = std::to_string(window_getPosX(w) + 1);
    else if (name == "y")
      out = std::to_string(window_getPosY(w) + 1);
    else if (name == "width")
      out = std::to_string(window_getWidth(w));
    else if (name == "height")
      out = std::to_string(window_getHeight(w));
  }
  qbx_pushMyStringP(mystr_create(out.c_str()));
  return 1;
}

int err_print(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  int id = popInt();
  // The error number is popped first, and its text is looked up and shown only if the connection
  // stands.
  if (!connect()) return 0;
  char text[4096];
  runtime_err_get(text, sizeof text, id);
  window_displayError(text, 0x10);
  return 0;
}

int rts_optionsSet(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  MyStackCell* before = mystack_top;
  fieldlist list;
  qbx_popArgList(&list);
  MyStackCell* popped = mystack_top;
  mystack_top = before;  // pushes made while the options apply keep off the list
  int16_t inputWord = 0, displayWord = 0;
  for (;;) {
    Field* code = fieldlist_next(&list);
    Field* value = code ? fieldlist_next(&list) : nullptr;
    // A code without a value at the end of the list is ignored: five entries apply two options.
    if (!value) break;
    // A failed connection ends the walk. Options applied before it stay in force and later ones
    // are not reached.
    if (!option(fieldToInt(code), value, &inputWord, &displayWord)) break;
  }
  // Drops the argument cells, which were kept below the top only while the list was being read.
  mystack_top = popped;
  return 0;
}

}  // extern "C"
