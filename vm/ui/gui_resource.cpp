// Resource files (styles, action defaults, toolbars, top menus, start menus)
// loaded into the user-interface tree, and the action defaults that decorate
// actions, buttons, toolbar items and menu commands.
//
// Design. A resource is one subtree under the root or under a Form: loading
// removes the subtree of the same type first (the removal is queued for the
// front end like any other), then reads the file through the tree's own
// operations, so the schema checks every node and the new nodes get ids. Of
// the action defaults only those the front end performs itself are sent; the
// others stay in the tree, excluded, for the runtime's own decoration lookup:
// a node's own value wins over its form's default, which wins over the global
// one, and a form entry lacking the attribute lets the global one through.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Gui.h"
#include "myFileName.h"
#include "myLog.h"
#include "myRuntime.h"

namespace {

DomNode* firstChildOfType(DomNode* node, MyString* type) {
  if (!node) return nullptr;
  for (DomNode* c = node->firstChild; c; c = c->next)
    if (c->tagName == type) return c;
  return nullptr;
}

DomNode* rootNode() { return ui_document ? ui_document->root : nullptr; }

// The action-default list of the nearest Form at or above node.
DomNode* formListOf(DomNode* node) {
  for (DomNode* n = node; n; n = n->parent)
    if (n->tagName == N_Form) return firstChildOfType(n, N_ActionDefaultList);
  return nullptr;
}

DomNode* findDefault(DomNode* list, MyString* actionName) {
  if (!list) return nullptr;
  for (DomNode* d = list->firstChild; d; d = d->next)
    if (d->tagName == N_ActionDefault && mydom_getAttr(d, A_name) == actionName) return d;
  return nullptr;
}

// Gives node the attribute from the action defaults unless it has it.
void decorate(DomNode* node, MyString* actionName, MyString* attribute, DomNode* globalList, DomNode* formList) {
  if (!actionName || mydom_getAttr(node, attribute)) return;
  if (DomNode* d = findDefault(formList, actionName)) {
    if (MyString* v = mydom_getAttr(d, attribute)) {
      mydom_setAttr(node, attribute, v);
      return;
    }
  }
  if (DomNode* d = findDefault(globalList, actionName))
    if (MyString* v = mydom_getAttr(d, attribute)) mydom_setAttr(node, attribute, v);
}

// The part of a text after its last ".", or the whole text; null stays null.
MyString* afterLastDot(MyString* s) {
  if (!s) return nullptr;
  int dot = mystr_getLastIndexOf(s, '.');
  return dot < 0 ? s : mystr_subString(s, dot + 1, s->len - 1);
}

void decorateNode(DomNode* n, DomNode* globalList) {
  MyString* const texts[] = {A_text, A_image, A_comment};
  if (n->tagName == N_Button || n->tagName == N_ToolBarItem || n->tagName == N_TopMenuCommand) {
    MyString* full = mydom_getAttr(n, A_name);
    MyString* action = afterLastDot(full);
    DomNode* formList = formListOf(n);
    for (MyString* a : texts) decorate(n, action, a, globalList, formList);
    if (n->tagName == N_TopMenuCommand && full && mystr_getIndexOf(full, '.', 0) < 0)
      decorate(n, full, A_acceleratorName, globalList, formList);
  } else if (n->tagName == N_Page || n->tagName == N_ButtonEdit) {
    decorate(n, afterLastDot(mydom_getAttr(n, A_action)), A_image, globalList, formListOf(n));
  }
}

}  // namespace

extern "C" {

int gui_loadResource(DomNode* parent, MyString* name, const char* extension, MyString* rootType) {
  DomDocument* doc = gui_getDoc();
  if (!parent) parent = doc->root;
  for (DomNode* c = parent->firstChild; c;) {
    DomNode* next = c->next;
    if (c->tagName == rootType) mydom_removeChild(parent, c);
    c = next;
  }
  int result = 0;
  MyString* path = nullptr;
  s_ass(&path, fn_searchE(name, runtime_formPath ? runtime_formPath->chars : nullptr, extension));
  if (!path) {
    qbx_setErrMsg(name ? name->chars : "");
    result = -8014;
  } else if (DomNode* loaded = mydom_loadXML(doc, parent, path); !loaded) {
    qbx_setErrMsg(name->chars);
    result = -8055;
  } else if (loaded->tagName != rootType) {
    mydom_removeChild(parent, loaded);
    qbx_setErrMsg(name->chars);
    result = -8055;
  } else {
    char resolved[PATH_MAX];
    mydom_setAttrS(loaded, A_fileName, realpath(path->chars, resolved) ? resolved : path->chars);
  }
  s_free(&path);
  if (rootType == N_ActionDefaultList) gui_fixActionDefaults(parent);
  return result;
}

void gui_fixActionDefaults(DomNode* parent) {
  DomNode* list = firstChildOfType(parent ? parent : rootNode(), N_ActionDefaultList);
  if (!list) return;
  MyString* const local[] = {V_editcopy, V_editcut,  V_editpaste, V_nextfield, V_prevfield,
                             V_nextpage, V_prevpage, V_nexttab,   V_prevtab,   V_interrupt};
  for (DomNode* d = list->firstChild; d; d = d->next) {
    MyString* name = mydom_getAttr(d, A_name);
    bool sent = false;
    for (MyString* l : local) sent = sent || (name && name == l);
    if (!sent) gui_setNodeFlags(d, gui_nodeFlags(d) | GUI_NODE_EXCLUDED);
  }
}

void gui_applyActionDefaults(DomNode* action, DomNode* form) {
  if (!action || (action->tagName != N_Action && action->tagName != N_MenuAction)) return;
  MyString* name = mydom_getAttr(action, A_name);
  DomNode* globalList = firstChildOfType(rootNode(), N_ActionDefaultList);
  DomNode* formList = firstChildOfType(form, N_ActionDefaultList);
  MyString* const attrs[] = {A_text,           A_image,          A_comment,     A_acceleratorName,
                             A_acceleratorName2, A_acceleratorName3, A_acceleratorName4, A_defaultView,
                             A_validate,       A_contextMenu,    A_disclosureIndicator};
  for (MyString* a : attrs) decorate(action, name, a, globalList, formList);
}

void gui_decorateNewNodes(DomNode* node) {
  if (!node) return;
  DomNode* globalList = firstChildOfType(rootNode(), N_ActionDefaultList);
  for (DomNode* n = node; n;) {
    decorateNode(n, globalList);
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n != node && !n->next) n = n->parent;
    n = n == node ? nullptr : n->next;
  }
}

}  // extern "C"
