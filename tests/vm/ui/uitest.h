// Shared fixture of the user-interface tree tests: a fresh schema and document
// per test, balanced node pools at the end, and a recording refresh that plays
// the front end's part (what a refresh would send, as short lines).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Gui.h"
#include "myAlloc.h"

namespace uitest {

inline MyString* S(const char* t) { return mystr_create(t); }

inline std::map<std::string, int> livePools() {
  std::map<std::string, int> m;
  for (AllocPool* p = my_allocPools(); p; p = p->next) m[p->name] += p->allocCount - p->freeCount;
  return m;
}

// What one refresh sends: "-id" per queued removal, "+id Tag" per new subtree
// (its top node), "~id attr=value" per changed attribute; runtime-side types,
// excluded nodes and not-sent attributes are left out. Sent nodes end clean.
inline void resetSent(DomNode* top) {
  for (DomNode* n = top; n;) {
    gui_setNodeState(n, GUI_STATE_CLEAN);
    for (DomAttribute* a = n->firstAttr; a; a = a->next) gui_setAttrMark(a, 0);
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n != top && !n->next) n = n->parent;
    n = n == top ? nullptr : n->next;
  }
}

inline bool skipped(DomNode* n) {
  NodeDef* d = gui_nodeDef(n);
  return (d && (d->flags & AUI_NODE_RUNTIME)) || (gui_nodeFlags(n) & GUI_NODE_EXCLUDED);
}

inline void addWalk(DomNode* n, std::vector<std::string>& out) {
  if (skipped(n)) return;
  if (gui_nodeState(n) == GUI_STATE_NEW) {
    out.push_back("+" + std::to_string(gui_nodeId(n)) + " " + n->tagName->chars);
    resetSent(n);
    return;
  }
  if (gui_nodeState(n) == GUI_STATE_CHANGED)
    for (DomNode* c = n->firstChild; c; c = c->next)
      if (gui_nodeState(c) != GUI_STATE_CLEAN) addWalk(c, out);
}

inline void updateWalk(DomNode* n, std::vector<std::string>& out) {
  if (gui_nodeState(n) != GUI_STATE_CHANGED || skipped(n)) return;
  gui_setNodeState(n, GUI_STATE_CLEAN);
  for (DomAttribute* a = n->firstAttr; a; a = a->next) {
    if (gui_attrMark(a) == GUI_ATTR_CHANGED && !(gui_attrFlags(a) & GUI_ATTR_NOTSENT))
      out.push_back("~" + std::to_string(gui_nodeId(n)) + " " + a->name->chars + "=" + a->value->chars);
    gui_setAttrMark(a, 0);
  }
  for (DomNode* c = n->firstChild; c; c = c->next) updateWalk(c, out);
}

inline std::vector<std::string> refresh() {
  std::vector<std::string> out;
  for (int i = 0; i < gui_removalCount(); i++) out.push_back("-" + std::to_string(gui_nodeId(gui_removalAt(i))));
  gui_clearRemovals();
  DomNode* root = ui_document->root;
  addWalk(root, out);
  updateWalk(root, out);
  return out;
}

class UiTree : public testing::Test {
 protected:
  void SetUp() override {
    before_ = livePools();
    aui_init();
    gui_openDocument();
    root = ui_document->root;
  }
  void TearDown() override {
    gui_closeDocument();
    auto after = livePools();
    for (const char* pool : {"DomDocument", "DomNode", "DomAttribute"}) EXPECT_EQ(after[pool], before_[pool]) << pool;
  }

  DomNode* child(DomNode* parent, MyString* tag) { return mydom_createChild(parent, tag); }

  DomNode* root = nullptr;

 private:
  std::map<std::string, int> before_;
};

}  // namespace uitest
