// Windows: the window stack mirrored by Window nodes under the root of the
// user-interface tree, the first connection (which makes the window
// "screen"), the window statements, line attributes and media attributes.
#include "myWindow.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Gui.h"
#include "GuiLayer.h"
#include "myLog.h"
#include "myPCode.h"
#include "qbxlib.h"
#include "extensions/util/util_json.h"
#include "myConv.h"
#include "windowInternal.h"

extern "C" {
// Top of the window stack; each window's next field points to the one below it. The stack owns the
// reference a window is created with, and the links themselves are not counted, so moving a window
// within the stack changes no counts.
Window* window_current = nullptr;
MyString* window_defaultTitle = nullptr;
// Set to 1 whenever a window is created, selected or closed here.
int32_t currentWindowIs_seen = 0;
int32_t window_displayAttr = GUI_NOATTR;
int32_t dialog_inputAttr = GUI_NOATTR;
FieldType* Window__fieldType = nullptr;
}

namespace {

QBX_ALLOC_POOL(windowPool, "Window");

bool g_connected = false;
// Cached on first use and kept until myWindow_cleanup, so lookups of the first window compare
// against the same string object.
MyString* g_screenName = nullptr;

void releaseWindow(void* o) { Window_free(static_cast<Window*>(o)); }

MyString* screenName() {
  if (!g_screenName) s_ass(&g_screenName, mystr_create("screen"));
  return g_screenName;
}

DomNode* root() { return gui_getDoc()->root; }

// Publishes the top window to the tree as a node id, with 0 when there is no window or it has lost
// its node. The focus is reset too, because it belonged to the previously current window.
void setCurrentOnRoot(Window* w) {
  mydom_setAttrI(root(), A_currentWindow, w && w->guiNode ? gui_nodeId(w->guiNode) : 0);
  mydom_setAttrI(root(), A_focus, 0);
}

// Window creation shared by every way of opening one.
Window* createWindow(MyString* name) {
  auto* w = static_cast<Window*>(my_malloc_x(&windowPool, sizeof(Window)));
  std::memset(w, 0, sizeof *w);
  // This single reference belongs to the stack; window_close gives it up.
  w->hdr.refCount = 1;
  w->hdr.myClass = &Window__myClass;
  s_ass(&w->name, name);
  w->attributes = GUI_NOATTR;
  w->next = window_current;
  window_current = w;
  DomNode* r = root();
  DomNode* node = mydom_createNode(r->document, N_Window);
  // The window keeps its own count on the node, since window_close detaches the node from the tree
  // before releasing it.
  mydom_nodeRetain(node);
  w->guiNode = node;
  mydom_setAttr(node, A_name, name);
  mydom_appendChild(r, node);
  // Line defaults are copied from the root at creation, so later changes on the root do not reach
  // this window. Attributes missing on the root stay unset here, and values written afterwards by
  // the caller override the copies.
  for (MyString* a : {A_commentLine, A_commentLineHidden, A_formLine, A_messageLine, A_menuLine, A_promptLine,
                      A_errorLine})
    if (mydom_getAttr(r, a)) mydom_setAttrI(node, a, mydom_getAttrI(r, a));
  currentWindowIs_seen = 1;
  setCurrentOnRoot(w);
  if (w->next && w->next->guiNode) mydom_setAttrI(node, A_parent, gui_nodeId(w->next->guiNode));
  return w;
}

// Takes zero-based positions and stores them. The border is read from the node, so window
// attributes must be applied first. A border reserves one cell: x 0 becomes 1. With a screen
// height of 24, a border and posY 5, at most 18 rows remain, so a height of 20 is stored as 18. A
// width or height below 1 leaves that attribute untouched; width is not limited.
void applyGeometry(Window* w, int y, int x, int h, int width) {
  DomNode* n = w->guiNode;
  int b = mydom_getAttrIDef(n, A_border, 0) != 0 ? 1 : 0;
  int posX = x > b ? x : b;
  int posY = y > b ? y : b;
  mydom_setAttrI(n, A_posX, posX);
  mydom_setAttrI(n, A_posY, posY);
  if (width > 0) mydom_setAttrI(n, A_width, width);
  if (h >= 1) {
    int most = ui_screenHeight - b - posY;
    mydom_setAttrI(n, A_height, h < most ? h : most);
  }
}

MyString* fieldText(Field* f) {
  if (field_is_null(f)) return mystr_create("");
  MyString* s = field_to_string(f);
  return s ? s : mystr_create("");
}

int fieldInt(Field* f) {
  // A null value reads as 0, which the line attributes then turn into -1, the last line.
  int v = 0;
  if (!field_is_null(f)) field_to_int(f, &v);
  return v;
}

// Takes the window off the stack without touching its reference count; a window that is not on the
// stack only gets its next link cleared.
void unlink(Window* w) {
  for (Window** p = &window_current; *p; p = &(*p)->next)
    if (*p == w) {
      *p = w->next;
      break;
    }
  w->next = nullptr;
}

// Removes every Message child of the window node and hides its menus (text mode).
void clearTextLines(Window* w) {
  DomNode* n = w->guiNode;
  for (DomNode* c = n->firstChild; c;) {
    // Fetched before the child may be removed, as removal breaks the sibling chain.
    DomNode* next = c->next;
    if (c->tagName == N_Message) {
      // The window's counted pointer is dropped along with the node, so that it never refers to a
      // message no longer in the tree.
      if (c == w->messageNode) {
        mydom_nodeRelease(w->messageNode);
        w->messageNode = nullptr;
      }
      mydom_removeChild(n, c);
    } else if (c->tagName == N_Menu) {
      mydom_setAttrI(c, A_hidden, 1);
      mydom_setAttrI(c, A_active, 0);
    }
    c = next;
  }
}

// Drops the unlocked forms and hides the locked ones, then removes message output. In text mode
// all Message children go and menus are hidden; otherwise only the one reusable message node is
// removed.
void clearWindow(Window* w) {
  winternal::dropForms(w, nullptr, 0, 0);
  if (ui_type == 0) {
    clearTextLines(w);
    winternal::refreshConsole();
  } else if (w->messageNode) {
    if (w->messageNode->parent) mydom_removeChild(w->messageNode->parent, w->messageNode);
    mydom_nodeRelease(w->messageNode);
    w->messageNode = nullptr;
  }
}

// Turns a stored line into a zero-based row of a window of height h. Negative values count from
// the bottom: with h 24, -1 gives 23 and -30 is held at 0. Values past the end stop at the last
// row, so 30 also gives 23.
int resolveLine(int v, int h) {
  if (v < 0) return h + v > 0 ? h + v : 0;
  return v < h - 1 ? v : h - 1;
}

// Walks the subtree and, on each node with a mediaAttribute, copies the entry for the given medium
// onto the node as ordinary attributes. A node whose object has no such entry is left as it is, so
// values written for an earlier medium stay. Malformed input is reported and skipped, and the
// children are still visited.
void applyMedia(DomNode* node, MyString* media) {
  if (MyString* text = mydom_getAttr(node, A_mediaAttribute)) {
    JSONObject* o = JSONObject_parse(text->chars);
    if (!o) {
      std::fprintf(stderr, "mediaAttribute ignored (not a JSON object): %s\n", text->chars);
    } else {
      myobj_retain(o);
      JSONProperty* entry = JSONObject_getProperty(o, media);
      if (entry && entry->value.type != JT_OBJECT) {
        std::fprintf(stderr, "mediaAttribute ignored (entry %s is not an object)\n", media->chars);
      } else if (entry) {
        for (JSONProperty* p = entry->value.u.o->first; p; p = p->next) {
          const JSONValue& v = p->value;
          if (v.type == JT_NUMBER) {
            // Fractions are cut off: 12.9 is stored as 12.
            mydom_setAttrI(node, p->name, static_cast<int>(v.u.d));
          } else if (v.type == JT_STRING) {
            mydom_setAttr(node, p->name, v.u.s);
          } else if (v.type == JT_BOOLEAN) {
            // Names compare by identity. Hiding by medium uses its own bit, 4, so switching it off
            // does not reveal a node hidden for another reason.
            if (p->name == A_hidden)
              gui_nodeSetHidden(node, 4, v.u.b);
            else
              mydom_setAttrB(node, p->name, v.u.b);
          } else {
            std::fprintf(stderr, "mediaAttribute entry %s ignored (not a scalar)\n", p->name->chars);
          }
        }
      }
      myobj_release(o);
    }
  }
  for (DomNode* c = node->firstChild; c; c = c->next) applyMedia(c, media);
}

}  // namespace

namespace winternal {

// The status is set before the exception is raised, so handlers can read it. A code of 0 only
// resets the status.
void raise(int r) {
  qbx_status = r;
  if (r != 0) vm_exception(kErrorClass, r);
}

void refreshConsole() {
  if (ui_type == 0 && guiDriver) ui_refresh();
}

int getI(DomNode* n, MyString* a, int def) { return n ? mydom_getAttrIDef(n, a, def) : def; }

// Drops the forms of a window: locked ones are hidden and stay, others are
// unlinked, their nodes removed and released. With a keep form, that form is
// left alone; with overlap set (text mode), only forms whose line range meets
// [line, line + height) are dropped.
void dropForms(Window* w, Form* keep, int overlap, int line, int height) {
  // Points at the link rather than the form, so removing the first form and removing a later one
  // are the same operation.
  Form** p = &w->forms;
  while (*p) {
    Form* f = *p;
    if (f == keep) {
      p = &f->next;
      continue;
    }
    if (overlap) {
      int h = getI(f->guiNode, A_formLine, 0);
      int l = getI(f->guiNode, A_height, 0);
      // An older form (form line h, height l) overlaps the new one (e, g) when h < g - 1 and e < l - 1.
      if (!(h < height - 1 && line < l - 1)) {
        p = &f->next;
        continue;
      }
    }
    // A locked form is still in use by its holder, so it keeps its node and its place in the list.
    if (f->lockCount > 0) {
      mydom_setAttrI(f->guiNode, A_hidden, 1);
      p = &f->next;
      continue;
    }
    *p = f->next;
    // The list has taken over the link to the next form; clearing it here keeps the release below
    // from reaching the remaining forms.
    f->next = nullptr;
    if (f->guiNode && f->guiNode->parent) mydom_removeChild(f->guiNode->parent, f->guiNode);
    myobj_release(f);
  }
}

// Shorthand for calls without a height; with overlap 0 neither line nor height is read.
void dropForms(Window* w, Form* keep, int overlap, int line) { dropForms(w, keep, overlap, line, 0); }

}  // namespace winternal

extern "C" {

const MyClass Window__myClass = {"ui.Window", releaseWindow, &Window__fieldType, 0};

// Releases what the window counts: name, nodes and forms. The window below is not released, since
// next is an uncounted link.
void Window_free(Window* w) {
  if (!w) return;
  s_free(&w->name);
  if (w->guiNode) mydom_nodeRelease(w->guiNode);
  if (w->messageNode) mydom_nodeRelease(w->messageNode);
  if (w->forms) myobj_release(w->forms);
  my_free_x(&windowPool, w);
}

int ui_isConnected(void) { return g_connected ? 1 : 0; }

// Every window statement calls this first. Later calls return 0 at once; a failed connection
// leaves the flag unset, so the next statement tries again.
int window_connect(int) {
  ui_isWindowMode = 1;
  if (g_connected) return 0;
  int r = gui_connect();
  if (r != 0) return r;
  g_connected = true;
  DomNode* r0 = root();
  // These defaults must be on the root before the first window is created, because createWindow
  // copies the line settings from there. Values are zero-based, with negatives counted from the
  // bottom.
  mydom_setAttrI(r0, A_errorLine, -1);
  mydom_setAttrI(r0, A_commentLine, -1);
  mydom_setAttrI(r0, A_formLine, 2);
  mydom_setAttrI(r0, A_messageLine, 1);
  mydom_setAttrI(r0, A_menuLine, 0);
  mydom_setAttrI(r0, A_promptLine, 0);
  mydom_setAttrI(r0, A_inputWrap, 0);
  mydom_setAttrI(r0, A_fieldOrder, 1);
  Window* w = createWindow(screenName());
  applyGeometry(w, 0, 0, ui_screenHeight, 80);
  // Applies to the first window only; later windows inherit -1 from the root. With 24 rows the
  // comment line is row 22 here and the last row of the window elsewhere.
  mydom_setAttrI(w->guiNode, A_commentLine, -2);
  mydom_setAttrS(w->guiNode, A_style, "main");
  if (window_defaultTitle) mydom_setAttr(w->guiNode, A_text, window_defaultTitle);
  return 0;
}

// Searches from the top down by string identity, so with several windows of one name, as
// window_openDummy can produce, the topmost is found.
Window* lookupWindow(MyString* name) {
  for (Window* w = window_current; w; w = w->next)
    if (w->name == name) return w;
  return nullptr;
}

// Unlike the statement version, this neither connects nor checks for a duplicate name, and it
// takes zero-based coordinates.
Window* window_open(MyString* name, int line, int column, int height, int width) {
  Window* w = createWindow(name);
  applyGeometry(w, line, column, height, width);
  return w;
}

Window* window_openDummy(void) { return createWindow(screenName()); }

Window* winternal_createWindow(MyString* name) { return createWindow(name); }

void winternal_applyGeometry(Window* w, int line, int column, int height, int width) {
  applyGeometry(w, line, column, height, width);
}

// Applies the OPEN WINDOW attribute list to a new window.
void winternal_applyWindowAttributes(Window* w, fieldlist* attributes) {
  DomNode* n = w->guiNode;
  int word = 0;
  while (attributes) {
    Field* codeField = fieldlist_next(attributes);
    if (!codeField) break;
    Field* value = fieldlist_next(attributes);
    if (!value) break;
    switch (fieldInt(codeField)) {
      case 1: mydom_setAttrI(n, A_promptLine, fieldInt(value) - 1); break;
      case 2: mydom_setAttrI(n, A_menuLine, fieldInt(value) - 1); break;
      case 3:
        // A null value means the comment line is switched off; the line itself is then stored as
        // -1.
        mydom_setAttrI(n, A_commentLineHidden, field_is_null(value) ? 1 : 0);
        mydom_setAttrI(n, A_commentLine, fieldInt(value) - 1);
        break;
      case 4: mydom_setAttrI(n, A_errorLine, fieldInt(value) - 1); break;
      case 5: {
        int v = fieldInt(value);
        // Only positive form lines are taken over: 3 is stored as 2, while 0 and negative values
        // fall back to the default of 2.
        mydom_setAttrI(n, A_formLine, v > 0 ? v - 1 : 2);
        break;
      }
      case 6: mydom_setAttrI(n, A_messageLine, fieldInt(value) - 1); break;
      case 7:
      // Both codes contribute bits to one attribute word, which is written once after the loop.
      case 9: word |= fieldInt(value); break;
      case 8: mydom_setAttrI(n, A_border, 1); break;
      case 10: mydom_setAttr(n, A_style, fieldText(value)); break;
      case 11: mydom_setAttr(n, A_text, fieldText(value)); break;
      case 12: mydom_setAttr(n, A_windowType, fieldText(value)); break;
      default: break;
    }
  }
  // Without any bits the window keeps GUI_NOATTR from createWindow, which is distinct from a word
  // of 0.
  if (word != 0) {
    gui_setCRUH(n, word);
    w->attributes = word;
  }
}

void qbxOpenWindow(MyString* name, int line, int column, int rows, int16_t columns, fieldlist* attributes) {
  int r = window_connect(0);
  if (r != 0) return winternal::raise(r);
  if (lookupWindow(name)) return winternal::raise(-1143);
  Window* w = createWindow(name);
  // Set before the attribute list, so that a text given there replaces the default title.
  if (window_defaultTitle) mydom_setAttr(w->guiNode, A_text, window_defaultTitle);
  winternal_applyWindowAttributes(w, attributes);
  // Comes after the attributes because a border changes position and height. The statement's
  // one-based coordinates become zero-based here.
  applyGeometry(w, line - 1, column - 1, rows, columns);
  qbx_status = 0;
}

// Moves the window to the top and keeps the order of the others. Null or the already current
// window changes nothing, not even the focus.
void window_select(Window* w) {
  if (!w || w == window_current) return;
  unlink(w);
  w->next = window_current;
  window_current = w;
  currentWindowIs_seen = 1;
  setCurrentOnRoot(w);
}

void qbxCurrentWindow(MyString* name) {
  int r = window_connect(0);
  if (r != 0) return winternal::raise(r);
  Window* w = lookupWindow(name);
  if (!w) return winternal::raise(-1147);
  if (w != window_current) {
    window_select(w);
    if (ui_type == 0 || ui_tradidional) ui_refresh();
  }
  qbx_status = 0;
}

void qbxClearWindow(MyString* name) {
  int r = window_connect(0);
  if (r != 0) return winternal::raise(r);
  // A null name is accepted and does nothing, unlike an unknown name, which raises -1147.
  if (!name || (name->flags & MYSTR_QBXNULL)) {
    qbx_status = 0;
    return;
  }
  Window* w = lookupWindow(name);
  if (!w) return winternal::raise(-1147);
  clearWindow(w);
  qbx_status = 0;
}

void qbxClearWindowScreen(void) {
  int r = window_connect(0);
  if (r != 0) return winternal::raise(r);
  Window* w = lookupWindow(screenName());
  if (!w) return winternal::raise(-1147);
  clearWindow(w);
  qbx_status = 0;
}

// Differs from qbxClearWindowScreen in that the first window also becomes current.
void qbxClearScreen(void) {
  int r = window_connect(0);
  if (r != 0) return winternal::raise(r);
  Window* w = lookupWindow(screenName());
  if (!w) return winternal::raise(-1147);
  window_select(w);
  clearWindow(w);
  qbx_status = 0;
}

// Tears a window down in dependency order: forms, node, message node, then the stack entry. It
// does not look at lockCount; qbxCloseWindow does that before calling.
void window_close(Window* w) {
  if (w->forms) {
    winternal::dropForms(w, nullptr, 0, 0);
    // Locked forms stay with their holders but leave the window.
    Form* f = w->forms;
    w->forms = nullptr;
    // After dropForms only locked forms are left. The window gives up its reference to the head of
    // that list, and a lock holder's own reference keeps its form alive.
    if (f) myobj_release(f);
  }
  if (w->guiNode) {
    if (w->guiNode->parent) mydom_removeChild(w->guiNode->parent, w->guiNode);
    mydom_nodeRelease(w->guiNode);
    w->guiNode = nullptr;
  }
  if (w->messageNode) {
    mydom_nodeRelease(w->messageNode);
    w->messageNode = nullptr;
  }
  bool onStack = false;
  // Must be determined before unlink, which does not report whether it found the window. Only a
  // window on the stack gives up the stack's reference, so closing one that was already taken off
  // does not release it twice.
  for (Window* s = window_current; s; s = s->next) onStack = onStack || s == w;
  unlink(w);
  currentWindowIs_seen = 1;
  setCurrentOnRoot(window_current);
  // Last step, because this may free the window.
  if (onStack) myobj_release(w);
}

void qbxCloseWindow(MyString* name) {
  int r = window_connect(0);
  if (r != 0) return winternal::raise(r);
  Window* w = lookupWindow(name);
  if (!w) return winternal::raise(-1147);
  // A window in which a dialog is running cannot be closed.
  if (w->lockCount > 0) return winternal::raise(-1141);
  window_close(w);
  qbx_status = 0;
}

void window_lock(Window* w) { w->lockCount++; }
void window_unlock(Window* w) { w->lockCount--; }

Form* window_getForm(Window* w) { return w ? w->forms : nullptr; }

DomNode* window_getCurrentFormNode(void) {
  Form* f = window_getForm(window_current);
  return f ? f->guiNode : nullptr;
}

// Returns 0 when the current window has a form with a node, otherwise the error code -1114.
int window_checkCurrentForm(void) { return window_getCurrentFormNode() ? 0 : -1114; }

int window_getWidth(Window* w) { return winternal::getI(w->guiNode, A_width, 0); }
int window_getHeight(Window* w) { return winternal::getI(w->guiNode, A_height, 0); }
int window_getPosX(Window* w) { return winternal::getI(w->guiNode, A_posX, 0); }
int window_getPosY(Window* w) { return winternal::getI(w->guiNode, A_posY, 0); }

int window_getFormLine(Window* w) { return resolveLine(winternal::getI(w->guiNode, A_formLine, 0), window_getHeight(w)); }
int window_getMessageLine(Window* w) {
  return resolveLine(winternal::getI(w->guiNode, A_messageLine, 0), window_getHeight(w));
}
int window_getPromptLine(Window* w) {
  return resolveLine(winternal::getI(w->guiNode, A_promptLine, 0), window_getHeight(w));
}
int window_getCommentLine(Window* w) {
  return resolveLine(winternal::getI(w->guiNode, A_commentLine, 0), window_getHeight(w));
}

// Resolves like the other lines, but never returns the last row unless the window has a single
// row, which keeps one row free below the menu. With height 24, both -1 and 23 give 22.
int window_getMenuLine(Window* w) {
  int h = window_getHeight(w);
  int v = winternal::getI(w->guiNode, A_menuLine, 0);
  int r = v < 0 ? h + v : (v < h - 1 ? v : h - 1);
  if (r == h - 1 && r > 0) return h - 2;
  return r < 0 ? 0 : r;
}

int window_isInputWrap(void) { return winternal::getI(root(), A_inputWrap, 0); }
int window_getFieldOrder(void) { return winternal::getI(root(), A_fieldOrder, 0); }

void window_setTitle(Window* w, MyString* title) {
  if (!w || !w->guiNode) return;
  mydom_setAttr(w->guiNode, A_text, title);
  // The current form's node carries the title too, so both are kept equal; window_getTitle reads
  // only the window's node.
  if (w->forms && w->forms->guiNode) mydom_setAttr(w->forms->guiNode, A_text, title);
}

MyString* window_getTitle(Window* w) { return w && w->guiNode ? mydom_getAttr(w->guiNode, A_text) : nullptr; }

void window_setImage(Window* w, MyString* image) {
  if (w && w->guiNode) mydom_setAttr(w->guiNode, A_image, image);
}

MyString* window_getImage(Window* w) { return w && w->guiNode ? mydom_getAttr(w->guiNode, A_image) : nullptr; }

// Finds the Screen node for output that needs no opened form. A visible current form is used as it
// is, and null is returned if it has no Screen child. With no form, or a hidden one, an implicit
// form of the window's size is created.
DomNode* window_getRipScreen(Window* w) {
  if (!w || !w->guiNode) return nullptr;
  Form* f = w->forms;
  if (f && f->guiNode && mydom_getAttrIDef(f->guiNode, A_hidden, 0) == 0) {
    for (DomNode* c = f->guiNode->firstChild; c; c = c->next)
      if (c->tagName == N_Screen) return c;
    return nullptr;
  }
  DomNode* form = mydom_createNode(w->guiNode->document, N_Form);
  mydom_setAttrI(form, A_width, window_getWidth(w));
  mydom_setAttrI(form, A_height, window_getHeight(w));
  mydom_appendChild(w->guiNode, form);
  DomNode* screen = mydom_createChild(form, N_Screen);
  Form* record = winternal::newForm(mystr_create(""), form);
  // The new record goes to the front of the list and becomes the current form, so the next call
  // finds it instead of creating another.
  record->next = w->forms;
  w->forms = record;
  return screen;
}

// Treats hidden as a set of bits, one for each reason. From 1, setting bit 4 gives 5, and clearing
// it returns to 1, so the node remains hidden. The attribute is written only on a change or when
// missing, so it exists afterwards even if 0.
void gui_nodeSetHidden(DomNode* node, int how, int hidden) {
  int h = mydom_getAttrIDef(node, A_hidden, 0);
  int v = hidden ? (h | how) : (h & ~how);
  if (v != h || !mydom_getAttr(node, A_hidden)) mydom_setAttrI(node, A_hidden, v);
}

void gui_applyMediaAttributesTo(DomNode* node) {
  if (!node) return;
  // Without a medium set, the entry named large is used.
  MyString* media = ui_media ? ui_media : mystr_create("large");
  applyMedia(node, media);
}

void gui_applyMediaAttributes(void) {
  if (ui_document) gui_applyMediaAttributesTo(ui_document->root);
}

// Returns the module to its unconnected state, so that a later window_connect builds a new first
// window. Windows are closed from the top down, including locked ones, as window_close takes each
// off the stack.
void myWindow_cleanup(void) {
  if (g_connected) {
    while (window_current) window_close(window_current);
    window_closeError();
    s_free(&window_defaultTitle);
    window_current = nullptr;
    if (ui_document) setCurrentOnRoot(nullptr);
  }
  g_connected = false;
  s_free(&g_screenName);
  ui_isWindowMode = 0;
  winternal::forgetFormFiles();
}

void qbx_pushWindowP(Window* w) {
  if (w) {
    qbx_pushObj(w);
    return;
  }
  // A null window is pushed with the window type when that type is registered, otherwise as an
  // untyped null.
  if (!Window__fieldType) {
    qbx_pushNull();
    return;
  }
  MyObject* none = nullptr;
  Field f = {&none, Window__fieldType};
  qbx_pushFieldP(&f);
}

void qbx_popWindowP(Window** out) {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  // A null object passes the check and yields a null window; an object of another class raises
  // -1260.
  if (o && o->myClass != &Window__myClass) msgError(-1260);
  *out = reinterpret_cast<Window*>(o);
}

}  // extern "C"
