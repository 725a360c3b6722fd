// The user-interface document: schema checks, node ids and change tracking
// wrapped around the base DOM operations.
//
// Design. ui_document carries gui_domVMT instead of the base table, so every
// change of the tree (the mydom_ calls, the XML loader, the om classes, the
// dialog code) passes through here first. Each node keeps three words of this
// layer in the DOM's layer fields: its NodeDef (layerEntry), its id
// (layerState) and its change state in the low 16 bits of layerFlags with the
// hidden/excluded flags above them; an attribute keeps its AttrDef, its mark
// and its not-sent bit the same way. A change marks the attribute and walks up
// the ancestors setting them "changed" until one already is, so a chain is
// marked once between two refreshes. Removing a node the front end has seen
// queues it (holding a reference) and turns its subtree back to "new", so
// re-inserting it sends it whole. Ids index a process-wide table; freed ids
// are reused last-freed first. Anything that breaks the schema is fatal.
#include <cstdlib>
#include <cstring>
#include <string>

#include "Gui.h"
#include "GuiDriver.h"
#include "myLog.h"

namespace {

#define GUI_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("gui_dom", __LINE__, "%s", #cond))

// The id table: node per id, the number of ids handed out, freed ids.
struct IdTable {
  DomNode** slots = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t* freeList = nullptr;
  int32_t freeTop = 0;
};
IdTable g_ids;

// Removals of sent nodes since the last refresh.
struct Removals {
  DomNode** nodes = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
Removals g_removals;

inline int stateOf(const DomNode* n) { return n->layerFlags & 0xffff; }
inline void setState(DomNode* n, int s) { n->layerFlags = (n->layerFlags & ~0xffff) | (s & 0xffff); }
inline int flagsOf(const DomNode* n) { return (n->layerFlags >> 16) & 0xff; }
inline void setFlags(DomNode* n, int f) { n->layerFlags = (n->layerFlags & 0xffff) | ((f & 0xff) << 16); }
inline NodeDef* defOf(const DomNode* n) { return static_cast<NodeDef*>(n->layerEntry); }

// Next node of a pre-order walk of the subtree of top, or null at its end.
DomNode* nextInSubtree(DomNode* n, DomNode* top, bool descend = true) {
  if (descend && n->firstChild) return n->firstChild;
  while (n != top) {
    if (n->next) return n->next;
    n = n->parent;
  }
  return nullptr;
}

void growIds() {
  int32_t cap = g_ids.capacity ? g_ids.capacity * 2 : 1000;
  g_ids.slots = static_cast<DomNode**>(std::realloc(g_ids.slots, sizeof(DomNode*) * static_cast<size_t>(cap)));
  g_ids.freeList = static_cast<int32_t*>(std::realloc(g_ids.freeList, sizeof(int32_t) * static_cast<size_t>(cap)));
  if (!g_ids.slots || !g_ids.freeList) msgError(-1320);
  for (int32_t i = g_ids.capacity; i < cap; i++) g_ids.slots[i] = nullptr;
  g_ids.capacity = cap;
}

int takeId() {
  if (g_ids.freeTop > 0) return g_ids.freeList[--g_ids.freeTop];
  if (g_ids.count == g_ids.capacity) growIds();
  return g_ids.count++;
}

void queueRemoval(DomNode* node) {
  gui_setSubtreeState(node, GUI_STATE_NEW);
  if (g_removals.count == g_removals.capacity) {
    int32_t cap = g_removals.capacity ? g_removals.capacity * 2 : 16;
    auto* grown = static_cast<DomNode**>(std::realloc(g_removals.nodes, sizeof(DomNode*) * static_cast<size_t>(cap)));
    if (!grown) msgError(-1320);
    g_removals.nodes = grown;
    g_removals.capacity = cap;
  }
  mydom_nodeRetain(node);
  g_removals.nodes[g_removals.count++] = node;
}

// A node becomes visible again: the front end got empty values and no value
// lists for it while it was hidden, so those are marked to be sent again.
void revalidate(DomNode* top) {
  DomNode* n = top;
  while (n) {
    bool descend = false;
    if (flagsOf(n) & GUI_NODE_HIDDEN) {
      // hidden: skipped with everything below
    } else if (n->tagName == N_ValueList && stateOf(n) != GUI_STATE_CLEAN) {
      gui_markUpward(n->parent);
    } else if (n->tagName == N_FormField) {
      if (DomAttribute* v = mydom_getAttrNode(n, A_value)) {
        gui_setAttrMark(v, GUI_ATTR_CHANGED);
        gui_markUpward(n);
      }
    } else {
      descend = true;
    }
    n = nextInSubtree(n, top, descend);
  }
}

// Child rule: the child's type must be in the parent's own list.
void checkChild(DomNode* parent, DomNode* child) {
  if (!parent || !child) return;
  if (NodeDef* p = defOf(parent))
    for (int i = 0; i < p->childCount; i++)
      if (p->children[i]->uniqueName == child->tagName) return;
  std::string text = std::string("parent.tagName=") + parent->tagName->chars + " child.tagName=" + child->tagName->chars;
  msgError1(-8003, text.c_str());
}

// ---- the operations

DomAttribute* guiSetAttr(DomNode* node, MyString* name, MyString* value) {
  DomAttribute* old = mydom_getAttrNode(node, name);
  if (old && (old->value == value || (old->value && value && old->value->len == 0 && value->len == 0))) return old;
  DomAttribute* a = mydom_baseVMT.setAttr(node, name, value);
  if (!a) return nullptr;
  if (!a->layerEntry) {
    AttrDef* def = getAttrDef(defOf(node), name);
    if (!def) msgError2(-8023, name->chars, node->tagName->chars);
    a->layerEntry = def;
    a->layerFlags = (def->flags & AUI_ATTR_RUNTIME) ? GUI_ATTR_NOTSENT : 0;
    a->layerState = 0;
  }
  if (a->layerFlags & GUI_ATTR_NOTSENT) return a;
  a->layerState = GUI_ATTR_CHANGED;
  gui_markUpward(node);
  if (name == A_hidden) {
    int hidden = std::atoi(value->chars);
    setFlags(node, hidden ? flagsOf(node) | GUI_NODE_HIDDEN : flagsOf(node) & ~GUI_NODE_HIDDEN);
    if (hidden == 0 && node->tagName != N_Form) revalidate(node);
  }
  return a;
}

int guiRemoveAttr(DomNode* node, MyString* name) {
  if (stateOf(node) != GUI_STATE_NEW && mydom_getAttrNode(node, name))
    msgError2(-8026, name->chars, node->tagName->chars);
  return mydom_baseVMT.removeAttr(node, name);
}

int guiInsertBefore(DomNode* parent, DomNode* child, DomNode* ref) {
  checkChild(parent, child);
  int r = mydom_baseVMT.insertBefore(parent, child, ref);
  if (r) return r;
  gui_markUpward(parent);
  return 0;
}

int guiReplaceChild(DomNode* parent, DomNode* child, DomNode* old) {
  checkChild(parent, child);
  int r = mydom_baseVMT.replaceChild(parent, child, old);
  if (r) return r;
  gui_markUpward(parent);
  return 0;
}

// Removal of a node: a node the front end has seen is queued for it. The
// parent is not marked: the queue alone carries removals to the front end.
int removeFrom(DomNode* parent, DomNode* child) {
  mydom_nodeRetain(child);
  int r = mydom_baseVMT.removeChild(parent, child);
  if (r == 0 && gui_nodeId(child) >= 0 && stateOf(child) != GUI_STATE_NEW) queueRemoval(child);
  mydom_nodeRelease(child);
  return r;
}

int guiRemoveChild(DomNode* parent, DomNode* child) {
  if (!parent || !child) return mydom_baseVMT.removeChild(parent, child);
  return removeFrom(parent, child);
}

int guiAppendChild(DomNode* parent, DomNode* child) {
  checkChild(parent, child);
  int r = mydom_baseVMT.appendChild(parent, child);
  if (r) return r;
  setState(child, GUI_STATE_NEW);
  gui_markUpward(parent);
  return 0;
}

DomNode* guiCreateNode(DomDocument* doc, MyString* tag) {
  NodeDef* def = aui_getNodeDef(tag);
  if (!def) msgError1(-8003, tag ? tag->chars : "");
  DomNode* n = mydom_baseVMT.createNode(doc, tag);
  n->layerState = -1;
  setState(n, GUI_STATE_NEW);
  int id = takeId();
  n->layerState = id;
  g_ids.slots[id] = n;
  n->layerEntry = def;
  return n;
}

void guiRemoveElement(DomDocument*, DomNode* node) {
  if (!node || !node->parent) return;
  removeFrom(node->parent, node);
}

DomNode* guiCreateChars(DomDocument*, MyString* text) {
  if (text)
    for (int i = 0; i < text->len; i++)
      if (static_cast<unsigned char>(text->chars[i]) > ' ') msgError(-8024);
  return nullptr;
}

DomNode* guiCreateEntity(DomDocument*, MyString*) { msgError(-8024); }

DomNode* guiGetElementById(DomDocument*, int id) {
  return id >= 0 && id < g_ids.count ? g_ids.slots[id] : nullptr;
}

int guiHasLocalizedStrings(DomDocument*) { return 1; }

void guiFreeNode(DomNode* node) {
  int id = gui_nodeId(node);
  if (id >= 0) {
    if (id >= g_ids.count) msgInternalError("gui_dom", __LINE__, "%s", "x->id < nodec");
    if (node->next) msgInternalError("gui_dom", __LINE__, "%s", "x->next == NULL");
    g_ids.slots[id] = nullptr;
    g_ids.freeList[g_ids.freeTop++] = id;
  }
  mydom_baseVMT.freeNode(node);
}

void guiFreeDocument(DomDocument* doc) {
  // The driver shows this tree: it is disconnected and forgotten, and its
  // current event released.
  if (GuiDriver* d = guiDriver) {
    guiDriver = nullptr;
    d->disconnect();
    if (DomNode* e = d->currentEvent) {
      d->currentEvent = nullptr;
      mydom_nodeRelease(e);
    }
  }
  DomNode* root = doc->root;
  doc->root = nullptr;
  if (root) mydom_nodeRelease(root);
  gui_clearRemovals();
  std::free(g_removals.nodes);
  g_removals = Removals{};
  // Nodes still held elsewhere outlive the table: they forget their ids.
  for (int32_t i = 0; i < g_ids.count; i++)
    if (g_ids.slots[i]) g_ids.slots[i]->layerState = -1;
  std::free(g_ids.slots);
  g_ids.slots = nullptr;
  g_ids.count = g_ids.capacity = 0;
  if (ui_document == doc) ui_document = nullptr;
  mydom_baseVMT.freeDocument(doc);
  std::free(g_ids.freeList);
  g_ids.freeList = nullptr;
  g_ids.freeTop = 0;
}

}  // namespace

extern "C" {

DomDocument* ui_document = nullptr;

const DomOperations gui_domVMT = {
    guiSetAttr,      guiRemoveAttr,   guiInsertBefore,   guiReplaceChild,        guiRemoveChild,
    guiAppendChild,  guiCreateNode,   guiRemoveElement,  guiCreateChars,         guiCreateEntity,
    guiGetElementById, guiHasLocalizedStrings, guiFreeDocument, guiFreeNode,
};

DomDocument* gui_getDoc(void) {
  GUI_ASSERT(ui_document != NULL);
  return ui_document;
}

DomDocument* gui_openDocument(void) {
  GUI_ASSERT(ui_document == NULL);
  DomDocument* doc = DomDocument_create();
  myobj_retain(doc);
  doc->ops = &gui_domVMT;
  ui_document = doc;
  DomNode* root = mydom_createNode(doc, N_UserInterface);
  mydom_nodeRetain(root);
  doc->root = root;
  return doc;
}

void gui_closeDocument(void) {
  if (ui_document) mydom_docRelease(ui_document);
  ui_document = nullptr;
}

NodeDef* gui_nodeDef(const DomNode* node) { return defOf(node); }
int gui_nodeId(const DomNode* node) { return node->ops == &gui_domVMT ? node->layerState : -1; }
int gui_nodeState(const DomNode* node) { return stateOf(node); }
void gui_setNodeState(DomNode* node, int state) { setState(node, state); }
int gui_nodeFlags(const DomNode* node) { return flagsOf(node); }
void gui_setNodeFlags(DomNode* node, int flags) { setFlags(node, flags); }
AttrDef* gui_attrDef(const DomAttribute* attr) { return static_cast<AttrDef*>(attr->layerEntry); }
int gui_attrMark(const DomAttribute* attr) { return attr->layerState; }
void gui_setAttrMark(DomAttribute* attr, int mark) { attr->layerState = mark; }
int gui_attrFlags(const DomAttribute* attr) { return attr->layerFlags; }

void gui_setSubtreeState(DomNode* node, int state) {
  for (DomNode* n = node; n; n = nextInSubtree(n, node)) setState(n, state);
}

void gui_markUpward(DomNode* node) {
  for (DomNode* n = node; n && stateOf(n) == GUI_STATE_CLEAN; n = n->parent) setState(n, GUI_STATE_CHANGED);
}

int gui_removalCount(void) { return g_removals.count; }

DomNode* gui_removalAt(int index) {
  return index >= 0 && index < g_removals.count ? g_removals.nodes[index] : nullptr;
}

void gui_clearRemovals(void) {
  // The count drops first: releasing a node may free it and remove its children.
  int32_t n = g_removals.count;
  g_removals.count = 0;
  for (int32_t i = 0; i < n; i++) mydom_nodeRelease(g_removals.nodes[i]);
}

}  // extern "C"
