// Value lists of arrays, the display attribute word applied to a node, and
// predicates and searches over the user-interface tree.
#include <cstring>

#include "Gui.h"
#include "myLog.h"

namespace {

#define GUI_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("gui_query", __LINE__, "%s", #cond))

bool isMatrix(const DomNode* n) { return n->tagName == N_Matrix || n->tagName == N_PhantomMatrix; }
bool isColumn(const DomNode* n) { return n->tagName == N_TableColumn || n->tagName == N_PhantomColumn; }

// Next node of a pre-order walk below top (top itself is where it starts).
DomNode* nextBelow(DomNode* n, DomNode* top) {
  if (n->firstChild) return n->firstChild;
  // Climbs until a node with a sibling turns up. Stopping at top keeps the walk out of top's own
  // siblings, so it ends with null once the subtree is exhausted.
  while (n != top) {
    if (n->next) return n->next;
    n = n->parent;
  }
  return nullptr;
}

// Compares by content, unlike the pointer comparison used for tag names, since equal attribute
// values may be separate strings. Two null strings match; a null and a non-null one do not.
bool sameText(const MyString* a, const MyString* b) {
  return a == b || (a && b && a->len == b->len && std::memcmp(a->chars, b->chars, static_cast<size_t>(a->len)) == 0);
}

DomNode* firstChildOfType(DomNode* node, MyString* type) {
  for (DomNode* c = node->firstChild; c; c = c->next)
    if (c->tagName == type) return c;
  return nullptr;
}

// Appends children of a type until the node has count of them; never removes.
void extendTo(DomNode* list, MyString* type, int count, bool withValue) {
  int have = 0;
  // Counts children whatever their type, so the list should hold only one type. Counting stops at
  // count: with 3 children and a count of 5, two are appended; with 8, nothing changes.
  for (DomNode* c = list->firstChild; c && have < count; c = c->next) have++;
  for (; have < count; have++) {
    DomNode* c = mydom_createChild(list, type);
    if (withValue) mydom_setAttr(c, A_value, mystr_getBlank());
  }
}

void extendValueList(DomNode* array, int count) {
  GUI_ASSERT(gui_nodeIsArray(array));
  DomNode* list = firstChildOfType(array, N_ValueList);
  // An existing list is reused, so a later call with a larger count extends it instead of adding a
  // second one.
  if (!list) list = mydom_createChild(array, N_ValueList);
  extendTo(list, N_Value, count, true);
}

// The matrices of a scroll grid, found through nested containers.
void sizeGridMatrices(DomNode* node, int bufferSize, int pageSize) {
  for (DomNode* c = node->firstChild; c; c = c->next) {
    if (isMatrix(c)) {
      // A page size of 0 leaves the matrix's own A_pageSize untouched, while the buffer size is
      // written regardless.
      if (pageSize > 0) mydom_setAttrI(c, A_pageSize, pageSize);
      mydom_setAttrI(c, A_bufferSize, bufferSize);
      extendValueList(c, bufferSize);
    } else {
      sizeGridMatrices(c, bufferSize, pageSize);
    }
  }
}

// Indexed by the low three bits of the display attribute word, so the order must not change.
const char* const kColorNames[8] = {"white", "yellow", "magenta", "red", "cyan", "green", "blue", "black"};

}  // namespace

extern "C" {

int gui_nodeIsArray(DomNode* node) { return node && (isMatrix(node) || isColumn(node)) ? 1 : 0; }

int gui_nodeIsHidden(DomNode* node) {
  // An ancestor's flag hides the node too. The climb ends before the form and before the
  // parentless root, so a hidden form does not make its fields count as hidden.
  for (DomNode* n = node; n && n->parent && n->tagName != N_Form; n = n->parent)
    if (gui_nodeFlags(n) & GUI_NODE_HIDDEN) return 1;
  return 0;
}

DomNode* findNodeByType(DomNode* node, MyString* type) {
  if (!node) return nullptr;
  for (DomNode* n = node->firstChild ? nextBelow(node, node) : nullptr; n; n = nextBelow(n, node))
    if (n->tagName == type) return n;
  return nullptr;
}

// The first match in document order wins, and node itself is not tested. A null name matches a
// node that has no A_name.
DomNode* findNodeByTypeAndName(DomNode* node, MyString* type, MyString* name) {
  if (!node) return nullptr;
  for (DomNode* n = node->firstChild ? nextBelow(node, node) : nullptr; n; n = nextBelow(n, node))
    if (n->tagName == type && sameText(mydom_getAttr(n, A_name), name)) return n;
  return nullptr;
}

DomNode* findNodeByAttribute(DomNode* node, MyString* attribute, const char* text) {
  if (!node || !attribute || !text) return nullptr;
  for (DomNode* n = node->firstChild ? nextBelow(node, node) : nullptr; n; n = nextBelow(n, node)) {
    MyString* v = mydom_getAttr(n, attribute);
    if (v && std::strcmp(v->chars, text) == 0) return n;
  }
  return nullptr;
}

const char* gui_colorNum2Name(int index) { return index >= 0 && index < 8 ? kColorNames[index] : nullptr; }

// Turns the word into separate attributes: 0x41 gives color "yellow" and bold on. Attributes being
// switched off are overwritten with "white" or false, not removed, because removing one from a
// node that is no longer new is fatal in gui_dom.cpp.
void gui_setCRUH(DomNode* node, int word) {
  MyString* const display[] = {A_color, A_reverse, A_underline, A_blink, A_bold, A_dim, A_isPassword};
  bool had = false;
  for (MyString* a : display) had = had || mydom_getAttr(node, a);
  // Read before any write below, so that a color set by this call is not mistaken for an earlier
  // one and reset to white.
  bool hadColor = mydom_getAttr(node, A_color) != nullptr;
  bool given = word != GUI_NOATTR;
  int color = given ? word & 7 : 0;
  if (given) {
    // A word of 0 on a node without display attributes still records an explicit white; GUI_NOATTR
    // on such a node writes nothing.
    if (word == 0 && !had) mydom_setAttrS(node, A_color, "white");
    if (color != 0) mydom_setAttrS(node, A_color, kColorNames[color]);
  }
  if ((!given || color == 0) && hadColor) mydom_setAttrS(node, A_color, "white");
  const struct {
    MyString* name;
    int bit;
  } bits[] = {{A_reverse, 0x10}, {A_underline, 0x20}, {A_dim, 0x80}, {A_bold, 0x40}, {A_blink, 0x8}, {A_isPassword, 0x100}};
  for (const auto& b : bits) {
    bool on = given && (word & b.bit);
    // Switching off touches only attributes already present, so plain nodes do not collect false
    // values.
    if (on || mydom_getAttr(node, b.name)) mydom_setAttrB(node, b.name, on);
  }
}

void gui_createValueNodes(DomNode* node, int bufferSize, int pageSize) {
  // Columns of a table must be sized through the table, which keeps their value lists and the row
  // info list at the same length.
  GUI_ASSERT(!node->parent || node->parent->tagName != N_Table);
  if (node->tagName == N_Table) {
    mydom_setAttrI(node, A_bufferSize, bufferSize);
    for (DomNode* c = node->firstChild; c; c = c->next) {
      if (isColumn(c))
        extendValueList(c, bufferSize);
      else if (c->tagName == N_RowInfoList)
        gui_extendRowInfoList(c, bufferSize);
    }
    return;
  }
  if (node->tagName == N_ScrollGrid) {
    mydom_setAttrI(node, A_bufferSize, bufferSize);
    sizeGridMatrices(node, bufferSize, pageSize);
    return;
  }
  if (!isMatrix(node)) msgInternalError("gui_query", __LINE__, "%s", "ISMATRIX(n)");
  mydom_setAttrI(node, A_bufferSize, bufferSize);
  extendValueList(node, bufferSize);
}

// Returns the list, creating it on first use with the page size as buffer size. An existing list
// is returned at its current length. For a column the whole table is sized, so its sibling columns
// get lists as well.
DomNode* formField_getValueList(DomNode* node) {
  GUI_ASSERT(node && (isColumn(node) || isMatrix(node)));
  if (DomNode* list = firstChildOfType(node, N_ValueList)) return list;
  DomNode* parent = node->parent;
  if (parent && parent->tagName == N_Table)
    gui_createValueNodes(parent, mydom_getAttrI(parent, A_pageSize), 0);
  else
    gui_createValueNodes(node, mydom_getAttrI(node, A_pageSize), 0);
  return firstChildOfType(node, N_ValueList);
}

void gui_extendRowInfoList(DomNode* rowInfoList, int count) { extendTo(rowInfoList, N_RowInfo, count, false); }

}  // extern "C"
