// ui.ComboBox: the item list of a combo box field, as the Item children of
// its ComboBox node. Every change is a tree operation, so the front end gets
// it at the next refresh.
#include <cstring>

#include "Gui.h"
#include "myStack.h"
#include "qbxlib.h"
#include "uiClasses.h"
#include "ui_internal.h"
#include "vm_exception.h"

// Implements the combo box calls as direct reads and edits of the child nodes below the receiver's
// DOM node. Arguments come off the stack last to first, with the receiver at the end; the work
// then goes through the shared lookup by name or by position, and a result, if there is one, is
// pushed before the function returns its result count. The object keeps only a counted node
// reference and caches no item data, so a lookup sees the tree as it stands. Strings popped here
// are held with s_ass while they are in use and freed afterwards.
#define SRC "ui/ComboBox"

namespace {

QBX_ALLOC_POOL(comboPool, "ComboBox");

// Runs through ComboBox__myClass when the object dies. It gives back the node reference that
// ComboBox_create took, then returns the memory to the same pool it came from.
void releaseCombo(void* o) {
  auto* c = static_cast<ComboBox*>(o);
  if (c->node) mydom_nodeRelease(c->node);
  my_free_x(&comboPool, c);
}

bool isNullString(const MyString* s) { return !s || (s->flags & MYSTR_QBXNULL); }

MyString* popString() {
  MyString* s;
  qbx_popMyStringP(&s);
  return s;
}

// A missing string becomes a NULL string, so callers can pass on the result of a failed lookup and
// still leave one value on the stack.
void pushString(MyString* s) { qbx_pushMyStringP(s ? s : mystr_createQbxNull()); }

// The receiver, popped last; a NULL object raises -8083.
DomNode* popSelf() {
  ComboBox* c = nullptr;
  qbx_popComboBoxP(&c);
  if (!c || !c->node) {
    vm_exception(VM_EXC_ERROR, -8083);
    return nullptr;
  }
  return c->node;
}

// A NULL code matches no item, not even one whose name is empty.
bool sameName(DomNode* item, const MyString* code) {
  MyString* name = mydom_getAttr(item, A_name);
  if (!name || isNullString(code)) return false;
  return mystr_equals(name, code) != 0;
}

// The position counts children of every tag from 1, as itemAt does, so a position found here can
// be used for getItemName. With items "a" and "b", looking for "b" sets it to 2. When nothing
// matches, *position keeps the caller's value.
DomNode* itemNamed(DomNode* node, const MyString* code, int* position) {
  int i = 0;
  for (DomNode* c = node->firstChild; c; c = c->next) {
    i++;
    if (c->tagName == N_Item && sameName(c, code)) {
      if (position) *position = i;
      return c;
    }
  }
  return nullptr;
}

// Index 1 is the first child. Zero and negative numbers are stopped here and never reach the tree
// call.
DomNode* itemAt(DomNode* node, int index) {
  if (index < 1) return nullptr;
  return mydom_getChildByIndex(node, index - 1);
}

// An index outside the list gives NULL and no error; a NULL receiver has already raised -8083 in
// popSelf and gives NULL as well.
int pushItemAttr(MyString* attribute) {
  int index = 0;
  qbx_popInt(&index);
  DomNode* node = popSelf();
  DomNode* item = node ? itemAt(node, index) : nullptr;
  pushString(item ? mydom_getAttr(item, attribute) : nullptr);
  return 1;
}

// The column and table names stand on the field, which is the parent of the combo box node.
int pushParentAttr(MyString* attribute) {
  DomNode* node = popSelf();
  pushString(node && node->parent ? mydom_getAttr(node->parent, attribute) : nullptr);
  return 1;
}

}  // namespace

extern "C" {

FieldType* ComboBox__fieldType = nullptr;
const MyClass ComboBox__myClass = {"ui.ComboBox", releaseCombo, &ComboBox__fieldType, 0};

ComboBox* ComboBox_create(DomNode* node) {
  auto* c = static_cast<ComboBox*>(my_malloc_x(&comboPool, sizeof(ComboBox)));
  std::memset(c, 0, sizeof *c);
  c->hdr.myClass = &ComboBox__myClass;
  if (node) mydom_nodeRetain(node);
  c->node = node;
  return c;
}

void qbx_pushComboBoxP(ComboBox* combo) {
  if (combo) {
    qbx_pushObj(combo);
    return;
  }
  // Without a combo box a typed NULL object is pushed, so the value keeps its class. This needs
  // the registered field type; before that is set, a plain NULL has to do.
  if (!ComboBox__fieldType) {
    qbx_pushNull();
    return;
  }
  MyObject* none = nullptr;
  Field f = {&none, ComboBox__fieldType};
  qbx_pushFieldP(&f);
}

void qbx_popComboBoxP(ComboBox** combo) {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  // Checks the class before the cast below, because the stack can hand over an object of another
  // class. A NULL object passes the check.
  if (o && o->myClass != &ComboBox__myClass) msgError(-1260);
  *combo = reinterpret_cast<ComboBox*>(o);
}

int ComboBox_C_forName(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  MyString* name = nullptr;
  s_ass(&name, popString());
  ComboBox* c = findComboBox(name);
  s_free(&name);
  qbx_pushComboBoxP(c);
  return 1;
}

int ComboBox_C_setDefaultInitializer(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  MyString* name = nullptr;
  s_ass(&name, popString());
  setComboBoxInitializer(name);
  s_free(&name);
  return 0;
}

int ComboBox_getTag(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  DomNode* node = popSelf();
  pushString(node ? mydom_getAttr(node, A_tag) : nullptr);
  return 1;
}

int ComboBox_getColumnName(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  return pushParentAttr(A_colName);
}

int ComboBox_getTableName(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  return pushParentAttr(A_sqlTabName);
}

int ComboBox_clear(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  DomNode* node = popSelf();
  if (!node) return 0;
  for (DomNode* c = node->firstChild; c;) {
    // The successor is read before the removal, since c may no longer be linked or alive
    // afterwards.
    DomNode* next = c->next;
    if (c->tagName == N_Item) mydom_removeChild(node, c);
    c = next;
  }
  return 0;
}

// A NULL or empty text shows the code.
int ComboBox_addItem(int argc) {
  UI_CHECK_ARGC(argc, 3, SRC);
  MyString* text = nullptr;
  s_ass(&text, popString());
  MyString* code = nullptr;
  s_ass(&code, popString());
  if (DomNode* node = popSelf()) {
    // A NULL code is stored as an empty name. Code "1" with a NULL text gives an item with name
    // "1" and text "1". A code that is already in the list is not looked for, so it is added a
    // second time.
    MyString* name = isNullString(code) ? mystr_create("") : code;
    DomNode* item = mydom_createChild(node, N_Item);
    mydom_setAttr(item, A_name, name);
    mydom_setAttr(item, A_text, isNullString(text) || text->len == 0 ? name : text);
  }
  s_free(&text);
  s_free(&code);
  return 0;
}

int ComboBox_removeItem(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  MyString* code = nullptr;
  s_ass(&code, popString());
  if (DomNode* node = popSelf())
    if (DomNode* item = itemNamed(node, code, nullptr)) mydom_removeChild(node, item);
  s_free(&code);
  return 0;
}

int ComboBox_getItemCount(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  DomNode* node = popSelf();
  if (!node) {
    qbx_pushNull();
    return 1;
  }
  // Counts the children with the same numbering that itemAt uses, so the count is also the highest
  // valid index.
  qbx_pushInt(mydom_getChildCount(node));
  return 1;
}

int ComboBox_getItemName(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  return pushItemAttr(A_name);
}

int ComboBox_getItemText(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  return pushItemAttr(A_text);
}

int ComboBox_getIndexOf(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  MyString* code = nullptr;
  s_ass(&code, popString());
  DomNode* node = popSelf();
  if (!node) {
    s_free(&code);
    qbx_pushNull();
    return 1;
  }
  // Stays 0 when no item has the code, which tells "not found" apart from the first position, 1.
  int position = 0;
  itemNamed(node, code, &position);
  s_free(&code);
  qbx_pushInt(position);
  return 1;
}

int ComboBox_getTextOf(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  MyString* code = nullptr;
  s_ass(&code, popString());
  DomNode* node = popSelf();
  DomNode* item = node ? itemNamed(node, code, nullptr) : nullptr;
  s_free(&code);
  pushString(item ? mydom_getAttr(item, A_text) : nullptr);
  return 1;
}

}  // extern "C"
